// The second-generation side of the stand-in host.
#pragma once

#include <ostream>
#include <string>

namespace hxhost {

// Prints what a host can learn of a second-generation library. Returns false,
// with the reason in *error, when the library is not one.
bool DescribeSecondGeneration(const std::string& path, std::ostream& out, std::string* error);

}  // namespace hxhost

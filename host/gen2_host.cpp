#include "gen2_host.h"

namespace hxhost {

bool DescribeSecondGeneration(const std::string& path, std::ostream&, std::string* error) {
  if (error) *error = path + " is not a second-generation module library";
  return false;
}

}  // namespace hxhost

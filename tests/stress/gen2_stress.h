// Randomised host runs of a second-generation library: objects created through
// its factory for every identifier it answers, driven with event lists, odd
// block lengths and host answers, and checked after every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gen2_host.h"
#include "stress_support.h"

namespace stress {

struct Gen2Library {
  std::string name;
  std::unique_ptr<hxhost::gen2::Library> library;
  gmpi::IMpFactory* factory = nullptr;
  std::vector<std::wstring> ids;  // identifiers the factory creates a DSP object for
  std::string error;
};
std::unique_ptr<Gen2Library> LoadGen2(const std::string& name);

struct Gen2Action {
  enum Kind : uint8_t {
    kCreate,  // identifier a, subtype b & 0xFF, host interface offered (b >> 8) & 1,
              // block size (b >> 16), rate bits
    kRelease,
    kProcess,     // a samples, events from seed b
    kSetRate,     // the host's answer: bits
    kSetBlock,    // the host's answer: a
    kQueryFails,  // rate query fails: a & 1, block-size query fails: a & 2
    kMessage,     // DeliverMessage(a, b, null)
    kActivate,
  };
  Kind kind;
  int32_t target = 0;
  int64_t a = 0;
  int64_t b = 0;
  uint32_t bits = 0;
  std::string Describe(const Gen2Library& lib) const;
};

std::vector<Gen2Action> SimplerGen2(const Gen2Action& a);
void NumberGen2(std::vector<Gen2Action>& actions);

std::vector<Gen2Action> MakeGen2Actions(const Gen2Library& lib, bool sane, uint64_t seed,
                                        int64_t sampleBudget);
void PlayGen2(const Gen2Library& lib, bool sane, const std::vector<Gen2Action>& actions);

}  // namespace stress

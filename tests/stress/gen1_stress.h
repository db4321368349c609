// Randomised host runs of a first-generation library: a list of host actions
// generated from a seed and the library's own descriptions, and an interpreter
// that plays them through the stand-in host and checks every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin.h"
#include "stress_support.h"

namespace stress {

// An input that the run treats apart, named by deliverable and pin label.
struct Exemption {
  enum Kind {
    // Values inside the stated range let the output grow without bound by design. While
    // the input is outside [safeLo, safeHi] (or streams) the module's outputs are not
    // checked for NaN and infinities; at the end of a run the input is set back inside
    // and the outputs must be finite again after `recoverySamples`, and after at least
    // `recoveryBlocks` blocks (memory that clears a call at a time).
    kGrowsWithoutBound,
    // The value is an address another module publishes: the run sends only 0.
    kCarriesAddress,
  };
  const char* deliverable;
  const char* pin;
  Kind kind;
  double safeLo;  // pin units: volts for sample pins
  double safeHi;
  int32_t recoverySamples;
  const char* reason;
  int32_t recoveryBlocks = 0;
};

// What the run knows of one pin description.
struct PinInfo {
  int32_t description = 0;
  int32_t datatype = 0;
  int32_t direction = 0;
  int32_t flags = 0;
  std::string label;
  bool dsp = true;
  double lo = -1.0, hi = 1.0;    // range in the pin's own units (samples: 1.0 = 10 V)
  std::vector<int32_t> choices;  // enum values
  // Neighbouring enum values with room between them, as (lower, upper).
  std::vector<std::pair<int32_t, int32_t>> gaps;
  const Exemption* exemption = nullptr;
  bool Input() const { return direction != 1; }
  bool Gui() const { return (flags & 0x400) != 0; }
};

// The library under test, loaded once in the test process.
struct Gen1Library {
  std::string name;
  std::unique_ptr<hxhost::Plugin> plugin;
  std::vector<PinInfo> pins;     // by description number
  std::vector<int32_t> dspPins;  // description number of each described pin object
  bool repeatsLastPin = false;
  std::string error;  // why it could not be loaded
};
std::unique_ptr<Gen1Library> LoadGen1(const std::string& name,
                                      const std::vector<Exemption>& exemptions);

struct HostSetting {
  float rate;
  int32_t block;
  bool honourSleep;
  uint32_t startClock = 0;  // some hosts start a few blocks before the clock wraps
};

struct Gen1Config {
  bool sane = true;  // every value finite and within a few orders of magnitude of its range
  std::vector<HostSetting> hosts;
  std::string Describe() const;
};

struct Gen1Action {
  enum Kind : uint8_t {
    kAddObject,  // target host, a extra pin objects, b seed of the set-up opcodes
    kClose,
    kStatic,     // sample input holds FromBits(bits) from the clock at offset `at`
    kStream,     // sample input streams: a signal kind, bits amplitude, b seed and period
    kValue,      // enum, int, float or bool value written at its event
    kRawBool,    // a bool byte other than 0 and 1, written before the next block
    kStatus,     // a status event a with no change of value
    kMidi,       // message bits, extra b
    kSplit,      // an event no module handles: the host splits its process call there
    kWake,       // DISPATCH_WAKE with index a
    kLateRate,   // DISPATCH_SAMPLE_RATE after open, FromBits(bits)
    kLateBlock,  // DISPATCH_BLOCK_SIZE after open, a
    kDispatch,   // another opcode a with index b
    kRun,        // host `target` runs a blocks
    kGuiAdd,
    kGuiClose,
    kGuiValue,  // the host's value of a GUI pin
    kGuiUpdate,
    kGuiPoll,
    kGuiStart,   // flag a
    kGuiOpcode,  // opcode a with words from b
    kCtrl,       // Ctrl held: a
    kTick,       // the millisecond tick: bits
  };
  Kind kind;
  int32_t target = 0;
  int32_t pin = 0;
  uint32_t at = 0;
  int64_t a = 0;
  int64_t b = 0;
  uint32_t bits = 0;
  std::string Describe(const Gen1Library& lib) const;
};

// Opens one object at a usual rate and block size in this process and closes it, so
// that what a library builds once per process is built before the runs fork and every
// child inherits it instead of building it again.
void WarmUpGen1(const Gen1Library& lib);

// The configuration and actions of one seed.
Gen1Config MakeGen1Config(uint64_t seed);
std::vector<Gen1Action> MakeGen1Actions(const Gen1Library& lib, const Gen1Config& config,
                                        uint64_t seed, int64_t sampleBudget);

// Simpler forms of an action, for shrinking: fewer blocks, no offset, no extra pins.
std::vector<Gen1Action> SimplerGen1(const Gen1Action& a);
// Object numbers as the player resolves them (an index past those created wraps).
void NumberGen1(std::vector<Gen1Action>& actions);

// Plays the actions; a failed check ends the run through Fail().
void PlayGen1(const Gen1Library& lib, const Gen1Config& config,
              const std::vector<Gen1Action>& actions);

// Value pools of a pin with range [lo, hi]: sane ones, and wild ones besides.
std::vector<float> ValuePool(double lo, double hi, bool sane);
bool SaneValue(double v, double lo, double hi);

}  // namespace stress

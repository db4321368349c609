#include "gen1_stress.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "host.h"
#include "hx_clock.h"

namespace stress {
namespace {

// Queued by kSplit actions at a chosen clock, on any open object, whatever its pins.
constexpr int32_t kSplitKind = 0x7FFF;  // an event kind no module handles
const float kNaN = FromBits(0x7FC00000u);

// Rates for hosts and late-rate actions, including values one away from common rates.
const std::vector<float> kRates = {8000.0f,  8001.0f,   11025.0f,  12345.0f, 16000.0f, 22050.0f,
                                   32000.0f, 37800.0f,  44099.0f,  44100.0f, 48000.0f, 88200.0f,
                                   96000.0f, 176400.0f, 191999.0f, 192000.0f};
// Block sizes for hosts and late-block actions, from a single sample up to 4096, including a size
// that is not a power of two.
const std::vector<int32_t> kBlocks = {1, 7, 64, 1024, 4096};
// Rates that a module must refuse or survive: zeros of both signs, kNaN and another bit pattern,
// infinities, and negatives.
const std::vector<float> kBadRates = {0.0f,     -0.0f,     kNaN,      FromBits(0xFFC00000u),
                                      INFINITY, -INFINITY, -44100.0f, -1e-30f};
// Held as int64_t to share Pick with kBlocks; the uses cast each to int32_t, where every entry
// fits.
const std::vector<int64_t> kBadBlocks = {0, -1, -64, INT32_MIN};

// Needs four comma-separated numbers but keeps only the first two as the range, swapped if given
// high first: "10,-10,0,0" gives lo -10 and hi 10. On a failed scan lo and hi are left untouched,
// which the DT_FLOAT branch of LoadGen1 relies on for its ±100 default.
bool ParseRange(const std::string& text, double* lo, double* hi) {
  double v[4];
  if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
  *hi = std::max(v[0], v[1]);
  *lo = std::min(v[0], v[1]);
  // False only when a NaN makes both comparisons fail, and lo and hi have already been overwritten
  // by then.
  return *hi > *lo || *hi == *lo;
}

// Each comma-separated item takes the next integer, and an item with "name=value" restarts the
// count at value: "a,b=5,c" gives 0, 5, 6. A value that atoi cannot read counts as 0.
std::vector<int32_t> ParseChoices(const std::string& text) {
  std::vector<int32_t> values;
  // Empty text and "{AUTO}" give no choices; RandomValue then falls back to 0..16 as the range.
  if (text.empty() || text == "{AUTO}") return values;
  int32_t next = 0;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos) next = std::atoi(item.c_str() + eq + 1);
    values.push_back(next++);
  }
  return values;
}

// Neighbouring values of a list with room for others between them.
std::vector<std::pair<int32_t, int32_t>> ChoiceGaps(std::vector<int32_t> choices) {
  // Sorts its own copy, so the pin's choice list keeps its described order.
  std::sort(choices.begin(), choices.end());
  std::vector<std::pair<int32_t, int32_t>> gaps;
  for (size_t i = 1; i < choices.size(); ++i)
    if (int64_t{choices[i]} - choices[i - 1] >= 2) gaps.push_back({choices[i - 1], choices[i]});
  return gaps;
}

// Packs a message as status in the low byte, first data byte in bits 8–15 and second in bits
// 16–23. Cases 0–1 weigh note messages double, a fifth of them with a zero second byte; the
// default case returns 32 random bits.
uint32_t RandomMidi(Rng& r) {
  const uint32_t ch = r.Below(16);
  const uint32_t d1 = r.Below(128), d2 = r.Below(128);
  static const uint32_t kVoice[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
  static const uint32_t kControllers[] = {120, 121, 123, 64, 1, 7, 0, 127};
  switch (r.Below(9)) {
    case 0:
    case 1:
      return (r.Chance(0.5) ? 0x90 : 0x80) | ch | (d1 << 8) | ((r.Chance(0.2) ? 0 : d2) << 16);
    case 2:
      return kVoice[r.Below(7)] | ch | (d1 << 8) | (d2 << 16);
    case 3:
      return 0xB0 | ch | (kControllers[r.Below(8)] << 8) | (d2 << 16);
    case 4:
      return 0x7BB0 + ch;  // all notes off
    case 5:
      return r.Chance(0.5) ? d1 : d1 | (d2 << 8);  // running status: data bytes only
    case 6:
      return (0xF0 + r.Below(16)) | (d1 << 8) | (d2 << 16);  // system messages
    case 7:
      // Both data bytes get their top bit set, which valid data bytes never have.
      return kVoice[r.Below(7)] | ch | ((0x80 + d1) << 8) | ((0x80 + d2) << 16);
    default:
      return r.Bits();
  }
}

// A stream's signal kinds.
enum Signal { kSine, kSquare, kPoolValues, kPulses, kSaw, kSignalCount };
// Indexed by Signal, so the order must match the enum.
const char* const kSignalNames[] = {"sine", "square", "values", "pulses", "saw"};

}  // namespace

// ---------------------------------------------------------------- values

std::vector<float> ValuePool(double lo, double hi, bool sane) {
  // A width of at least 1 keeps a narrow range's offsets apart: lo -1, hi 1 gives w 2, so hi + 10
  // w is 21 and lo − 99 w is −199.
  const double w = std::max(hi - lo, 1.0);
  std::vector<double> v = {0.0,
                           lo,
                           hi,
                           (lo + hi) / 2,
                           lo + 0.25 * w,
                           hi - 0.1 * w,
                           hi + 1e-3 * w,
                           lo - 1e-3 * w,
                           hi + 10 * w,
                           lo - 10 * w,
                           hi + 99 * w,
                           lo - 99 * w,
                           1e-20,
                           -1e-20,
                           1e-7,
                           -1e-7};
  std::vector<float> pool;
  // Narrowed to float, the form the module receives.
  for (double d : v) pool.push_back(static_cast<float>(d));
  for (uint32_t bits :
       {0x80000000u, 0x00000001u, 0x80000001u, 0x00800000u, 0x000FFFFFu, 0x807FFFFFu})
    pool.push_back(FromBits(bits));  // -0, subnormals, the smallest normal
  // Only unrestricted runs add the non-finite and near-overflow values.
  if (!sane) {
    for (uint32_t bits : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u,
                          0xFFFFFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu})
      pool.push_back(FromBits(bits));  // infinities, NaNs, the largest finite values
    for (float f : {1e30f, -1e30f, 1e20f, -3e38f}) pool.push_back(f);
  }
  return pool;
}

// Finite and within 100 widths of the range: lo 0, hi 1 gives w 1, so −100 through 101 pass.
bool SaneValue(double v, double lo, double hi) {
  const double w = std::max(hi - lo, 1.0);
  return std::isfinite(v) && v >= lo - 100 * w && v <= hi + 100 * w;
}

// ---------------------------------------------------------------- library

std::unique_ptr<Gen1Library> LoadGen1(const std::string& name,
                                      const std::vector<Exemption>& exemptions) {
  // A library is returned even when the plugin fails to open; plugin is then null and error holds
  // the reason, so callers must test plugin.
  std::unique_ptr<Gen1Library> lib(new Gen1Library);
  lib->name = name;
  lib->plugin = hxhost::Plugin::Open(LibraryPath(name), &lib->error);
  if (!lib->plugin) return lib;
  for (const hxhost::PinDescription& d : lib->plugin->Describe()) {
    PinInfo p;
    p.description = d.number;
    p.datatype = d.props.datatype;
    p.direction = d.props.direction;
    p.flags = d.props.flags;
    p.label = d.name;
    p.dsp = d.dsp;
    // Sample ranges are divided by 10, as signals carry 10 V as 1.0 (AddObject and Recover scale
    // the same way): "-10,10,..." becomes −1..1.
    if (p.datatype == DT_FSAMPLE) {
      if (ParseRange(d.extraText, &p.lo, &p.hi)) {
        p.lo /= 10.0;
        p.hi /= 10.0;
      }
    } else if (p.datatype == DT_FLOAT) {
      p.lo = -100.0;
      p.hi = 100.0;
      ParseRange(d.extraText, &p.lo, &p.hi);
    } else if (p.datatype == DT_ENUM) {
      p.choices = ParseChoices(d.extraText);
      p.gaps = ChoiceGaps(p.choices);
    }
    // The last matching exemption wins, and p keeps a pointer into exemptions, which must outlive
    // the library.
    for (const Exemption& e : exemptions)
      if (name == e.deliverable && p.label == e.pin) p.exemption = &e;
    // dspPins maps a pin object number to its description number; pins stays in description order.
    if (p.dsp) lib->dspPins.push_back(p.description);
    lib->pins.push_back(p);
  }
  // Only a repeating last DSP pin lets objects take extra pin objects (up to 6 in
  // MakeGen1Actions).
  lib->repeatsLastPin =
      !lib->pins.empty() && lib->pins.back().dsp && (lib->pins.back().flags & IO_REPEATING) != 0;
  return lib;
}

// Creates one instance at 44100 Hz with 64-sample blocks, opens and closes it, then discards the
// host.
void WarmUpGen1(const Gen1Library& lib) {
  if (!lib.plugin) return;
  hxhost::Host host(44100.0f, 64);
  hxhost::Instance& m = host.Add(*lib.plugin);
  if (!m.Valid()) return;
  m.Open();
  m.Close();
}

// ---------------------------------------------------------------- configuration

std::string Gen1Config::Describe() const {
  std::ostringstream s;
  s << (sane ? "sane values only" : "wild values (NaN, infinities, huge)") << "; hosts:";
  for (size_t i = 0; i < hosts.size(); ++i) {
    // Hosts are numbered from 0, the numbers that kRun and kAddObject actions use as targets.
    s << (i ? "," : "") << " #" << i << " " << hosts[i].rate << " Hz, block " << hosts[i].block
      << (hosts[i].honourSleep ? "" : ", sleep not honoured");
    if (hosts[i].startClock != 0) s << ", clock from " << hosts[i].startClock;
  }
  return s.str();
}

Gen1Config MakeGen1Config(uint64_t seed) {
  // Stream 1 draws the hosts; the start clocks come from stream 2, so those extra draws leave the
  // host draws unchanged.
  Rng r(Mix(seed, 1));
  Gen1Config c;
  c.sane = r.Chance(0.5);
  const int32_t n = r.Between(1, 3);
  for (int32_t i = 0; i < n; ++i)
    c.hosts.push_back(HostSetting{r.Pick(kRates), r.Pick(kBlocks), r.Chance(0.8)});
  // A host that has run for hours: its clock wraps past 2^32 within a few blocks.
  Rng w(Mix(seed, 2));
  for (HostSetting& h : c.hosts) {
    if (!w.Chance(0.35)) continue;
    const uint32_t block = static_cast<uint32_t>(h.block);
    // Unsigned arithmetic wraps to 2^32 minus some whole blocks minus a part block: block 64, 3
    // blocks and 10 samples gives 2^32 − 202, crossing zero during the fourth block.
    h.startClock = 0u - block * static_cast<uint32_t>(w.Between(1, 8)) - w.Below(block);
  }
  return c;
}

// ---------------------------------------------------------------- actions

std::string Gen1Action::Describe(const Gen1Library& lib) const {
  std::ostringstream s;
  // Indexes past the described DSP pins are clamped to the last one, since extra repeating pin
  // objects share its label.
  auto pinText = [&](int32_t pinObject) {
    std::string label = "?";
    if (pinObject >= 0 && !lib.dspPins.empty()) {
      const size_t k = std::min<size_t>(pinObject, lib.dspPins.size() - 1);
      label = lib.pins[lib.dspPins[k]].label;
    }
    return "pin " + std::to_string(pinObject) + " \"" + label + "\"";
  };
  auto guiPinText = [&](int32_t d) {
    // GUI pins are numbered by description, not by pin object, so pins is indexed directly.
    const bool known = d >= 0 && d < static_cast<int32_t>(lib.pins.size());
    return "GUI pin " + std::to_string(d) + (known ? " \"" + lib.pins[d].label + "\"" : "");
  };
  const std::string obj = "object " + std::to_string(target) + ": ";
  const std::string when = " at clock +" + std::to_string(at);
  switch (kind) {
    case kAddObject:
      s << "add an object to host #" << target << " with " << a
        << " extra pin objects (set-up seed " << b << "), open it, defaults on every input";
      break;
    case kClose:
      s << obj << "close";
      break;
    case kStatic:
      s << obj << pinText(pin) << " holds " << FloatText(FromBits(bits)) << when;
      break;
    case kStream:
      s << obj << pinText(pin) << " streams " << kSignalNames[a % kSignalCount] << " of "
        << FloatText(FromBits(bits)) << " (seed " << b << ")" << when;
      break;
    case kValue:
      // The action does not record the pin's type, so the bits are shown as an integer and as a
      // float.
      s << obj << pinText(pin) << " value " << static_cast<int32_t>(bits) << " (bits 0x" << std::hex
        << bits << std::dec << ", as float " << FloatText(FromBits(bits)) << ")" << when;
      break;
    case kRawBool:
      s << obj << pinText(pin) << " bool byte " << (bits & 0xFF) << " at the next block";
      break;
    case kStatus:
      s << obj << pinText(pin) << " status event " << a << when;
      break;
    case kMidi:
      s << obj << pinText(pin) << " MIDI 0x" << std::hex << bits << " extra 0x" << b << std::dec
        << when;
      break;
    case kSplit:
      s << obj << "event of an unhandled kind" << when;
      break;
    case kWake:
      s << obj << "wake, index " << a;
      break;
    case kLateRate:
      s << obj << "sample rate " << FloatText(FromBits(bits)) << " after open";
      break;
    case kLateBlock:
      s << obj << "block size " << a << " after open";
      break;
    case kDispatch:
      s << obj << "opcode " << a << " index " << b;
      break;
    case kRun:
      s << "host #" << target << " runs " << a << " blocks";
      break;
    case kGuiAdd:
      s << "add a GUI object";
      break;
    case kGuiClose:
      s << "GUI object " << target << ": close";
      break;
    case kGuiValue:
      s << "GUI object " << target << ": host value of " << guiPinText(pin) << " = "
        << static_cast<int32_t>(bits) << " (as float " << FloatText(FromBits(bits)) << ")";
      break;
    case kGuiUpdate:
      s << "GUI object " << target << ": " << guiPinText(pin) << " updated";
      break;
    case kGuiPoll:
      s << "GUI object " << target << ": poll";
      break;
    case kGuiStart:
      s << "GUI object " << target << ": start " << a;
      break;
    case kGuiOpcode:
      s << "GUI object " << target << ": opcode " << a << " words " << static_cast<int16_t>(b)
        << ", " << static_cast<int16_t>(b >> 16) << ", " << FloatText(FromBits(bits));
      break;
    case kCtrl:
      s << "Ctrl " << (a ? "held" : "released");
      break;
    case kTick:
      s << "millisecond tick " << bits;
      break;
  }
  return s.str();
}

namespace {

// A value for an input pin, as bits, from the pin's pools.
uint32_t RandomValue(Rng& r, const PinInfo& p, bool sane) {
  // Pins exempt for carrying an address are always given 0.
  if (p.exemption != nullptr && p.exemption->kind == Exemption::kCarriesAddress) return 0;
  switch (p.datatype) {
    case DT_ENUM: {
      // Between the items of a list with gaps: what a volt-to-index converter sends over a
      // wire (an octave range of 6 between 0 and 12, a harmonic count between 64 and 96).
      if (!p.gaps.empty() && r.Chance(0.3)) {
        const std::pair<int32_t, int32_t> g = r.Pick(p.gaps);
        return static_cast<uint32_t>(r.Between(g.first + 1, g.second - 1));
      }
      if (!p.choices.empty() && r.Chance(0.75)) return static_cast<uint32_t>(r.Pick(p.choices));
      const int32_t hi =
          p.choices.empty() ? 16 : *std::max_element(p.choices.begin(), p.choices.end());
      const int32_t lo =
          p.choices.empty() ? 0 : *std::min_element(p.choices.begin(), p.choices.end());
      // Just outside the listed range, 16-bit extremes and large values; the other fifth is any
      // 16-bit value, sign-extended.
      const std::vector<int32_t> odd = {-1, hi + 1, lo - 1, 32767, -32768, 255, 1000};
      return static_cast<uint32_t>(r.Chance(0.8) ? r.Pick(odd) : static_cast<int16_t>(r.Bits()));
    }
    case DT_INT: {
      const std::vector<int32_t> odd = {0, 1, -1, 2, 100, INT32_MIN, INT32_MAX, 65536};
      return static_cast<uint32_t>(r.Chance(0.7) ? r.Pick(odd) : static_cast<int32_t>(r.Bits()));
    }
    case DT_BOOL:
      return r.Below(2);
    default: {  // sample and float values
      // Three in five draws come from the pool; the rest are uniform over the range widened by a
      // tenth of its width on each side.
      if (r.Chance(0.6)) return ToBits(r.Pick(ValuePool(p.lo, p.hi, sane)));
      const double w = std::max(p.hi - p.lo, 1.0);
      return ToBits(static_cast<float>(r.Uniform(p.lo - 0.1 * w, p.hi + 0.1 * w)));
    }
  }
}

}  // namespace

// Draws actions until the sampleBudget of host samples is spent or 2000 actions exist, counting
// the extra actions some choices push. It ends with a run of every host, so late events still take
// effect.
std::vector<Gen1Action> MakeGen1Actions(const Gen1Library& lib, const Gen1Config& config,
                                        uint64_t seed, int64_t sampleBudget) {
  Rng r(Mix(seed, 2));
  std::vector<Gen1Action> out;
  const bool sane = config.sane;

  // Pin objects by what may be done to them (extra repeating pins share the last one's type).
  std::vector<int32_t> sampleIn, valueIn, enumIn, boolIn, midiIn, anyIn, guiPins;
  // Lists hold pin object numbers k, not description numbers; only input pins are taken.
  for (size_t k = 0; k < lib.dspPins.size(); ++k) {
    const PinInfo& p = lib.pins[lib.dspPins[k]];
    if (!p.Input()) continue;
    const int32_t i = static_cast<int32_t>(k);
    anyIn.push_back(i);
    if (p.datatype == DT_FSAMPLE) sampleIn.push_back(i);
    if (p.datatype == DT_ENUM || p.datatype == DT_INT || p.datatype == DT_FLOAT ||
        p.datatype == DT_BOOL)
      valueIn.push_back(i);
    if (p.datatype == DT_ENUM) enumIn.push_back(i);
    if (p.datatype == DT_BOOL) boolIn.push_back(i);
    if (p.datatype == DT_MIDI) midiIn.push_back(i);
  }
  // guiPins holds description numbers, the numbering GUI actions use.
  for (const PinInfo& p : lib.pins)
    if (p.Gui()) guiPins.push_back(p.description);
  const int32_t extraMax = lib.repeatsLastPin ? 6 : 0;

  // index is the creation number that object actions target; host is the host the object was added
  // to.
  struct Alive {
    int32_t index;
    int32_t host;
  };
  std::vector<Alive> alive;
  int32_t created = 0, guis = 0;
  std::vector<int32_t> liveGuis;
  // Three times in ten the tick starts within 3000 of the 32-bit limit, so the increments below
  // soon wrap it.
  uint32_t tick = r.Chance(0.3) ? 0xFFFFFFFFu - r.Below(3000) : r.Bits();

  // Objects are numbered by creation; a closed object's number is never reused.
  auto addObject = [&](int32_t host) {
    Gen1Action a{Gen1Action::kAddObject};
    a.target = host;
    a.a = extraMax ? r.Between(0, extraMax) : 0;
    a.b = r.Bits();
    out.push_back(a);
    alive.push_back({created++, host});
  };
  // Every host gets one object, and half the time one host gets a second.
  for (size_t h = 0; h < config.hosts.size(); ++h) addObject(static_cast<int32_t>(h));
  if (r.Chance(0.5)) addObject(r.Below(static_cast<uint32_t>(config.hosts.size())));

  // One key held alone part of the time, since walks through held notes differ with a
  // single key: an all-notes-off clears what other notes left, the key goes down, and a
  // later draw lets it up, each on every channel, so that whichever one a module listens
  // to holds that key alone.
  std::map<int32_t, int32_t> heldKey;  // by object; absent while no key is held

  int64_t spent = 0;
  // How far ahead events go: within the next two blocks of the object's host.
  auto offset = [&](int32_t host) {
    const int32_t block = config.hosts[host].block;
    return r.Chance(0.2) ? 0u : r.Below(static_cast<uint32_t>(2 * block));
  };
  enum Choice {
    cRun,
    cStatic,
    cStream,
    cValue,
    cRawBool,
    cStatus,
    cMidi,
    cSplit,
    cWake,
    cLateRate,
    cLateBlock,
    cDispatch,
    cAdd,
    cClose,
    cGuiAdd,
    cGuiClose,
    cGuiValue,
    cGuiUpdate,
    cGuiPoll,
    cGuiStart,
    cGuiOpcode,
    cCtrl,
    cTick,
    cCount
  };
  const bool gui = !guiPins.empty();
  // One weight per Choice, in enum order. A zero weight rules out an action whose pin list is
  // empty, so Pick is never called on an empty list; GUI actions keep weight 1 without GUI pins.
  const int weights[cCount] = {24,
                               sampleIn.empty() ? 0 : 10,
                               sampleIn.empty() ? 0 : 6,
                               valueIn.empty() ? 0 : 8,
                               boolIn.empty() ? 0 : 2,
                               anyIn.empty() ? 0 : 5,
                               midiIn.empty() ? 0 : 10,
                               6,
                               3,
                               2,
                               2,
                               2,
                               3,
                               2,
                               1,
                               1,
                               gui ? 8 : 1,
                               gui ? 10 : 1,
                               gui ? 4 : 1,
                               gui ? 2 : 1,
                               1,
                               gui ? 3 : 1,
                               gui ? 5 : 1};
  int total = 0;
  for (int w : weights) total += w;

  while (spent < sampleBudget && out.size() < 2000) {
    int pick = static_cast<int>(r.Below(static_cast<uint32_t>(total)));
    int choice = 0;
    while (pick >= weights[choice]) pick -= weights[choice++];
    if (alive.empty() && choice < cGuiAdd) choice = cAdd;  // DSP actions need an object
    // The placeholder is only used by GUI choices, because every DSP choice was turned into cAdd
    // above.
    const Alive o =
        alive.empty() ? Alive{0, 0} : alive[r.Below(static_cast<uint32_t>(alive.size()))];
    Gen1Action a{Gen1Action::kRun};
    a.target = o.index;
    auto pinOf = [&](const std::vector<int32_t>& from) { return r.Pick(from); };
    switch (choice) {
      case cRun: {
        const int32_t h = r.Below(static_cast<uint32_t>(config.hosts.size()));
        const int32_t block = config.hosts[h].block;
        a.target = h;
        // At most 64 blocks and about 3000 samples per run. The cost is blocks × block × objects
        // on that host: block 1024 allows 1 or 2 blocks, and 2 blocks with 3 objects spend 6144.
        a.a = r.Between(1, std::max(1, std::min(64, 3000 / block)));
        int64_t objects = 0;
        for (const Alive& x : alive) objects += x.host == h ? 1 : 0;
        spent += a.a * block * std::max<int64_t>(objects, 1);
        break;
      }
      case cStatic:
        a.kind = Gen1Action::kStatic;
        a.pin = pinOf(sampleIn);
        a.at = offset(o.host);
        a.bits = RandomValue(r, lib.pins[lib.dspPins[a.pin]], sane);
        break;
      case cStream:
        a.kind = Gen1Action::kStream;
        a.pin = pinOf(sampleIn);
        a.at = offset(o.host);
        a.a = r.Below(kSignalCount);
        a.bits = RandomValue(r, lib.pins[lib.dspPins[a.pin]], sane);
        a.b = r.Bits();
        break;
      case cValue:
        a.kind = Gen1Action::kValue;
        a.pin = pinOf(valueIn);
        a.at = offset(o.host);
        // Now and then every enum input at once, as a preset sets them: some faults need
        // two choices together (a mode that turns with an octave range between items).
        if (enumIn.size() > 1 && r.Chance(0.2)) {
          // Every enum input but the last becomes its own action with its own value; the last one
          // is set below as this draw's action.
          for (size_t k = 0; k + 1 < enumIn.size(); ++k) {
            a.pin = enumIn[k];
            a.bits = RandomValue(r, lib.pins[lib.dspPins[a.pin]], sane);
            out.push_back(a);
          }
          a.pin = enumIn.back();
        }
        a.bits = RandomValue(r, lib.pins[lib.dspPins[a.pin]], sane);
        break;
      case cRawBool: {
        a.kind = Gen1Action::kRawBool;
        a.pin = pinOf(boolIn);
        // Byte values other than 0 and 1, written straight into a bool pin's variable.
        const uint32_t bytes[] = {2, 0x7F, 0x80, 0xFF, 0x55};
        a.bits = bytes[r.Below(5)];
        break;
      }
      case cStatus:
        a.kind = Gen1Action::kStatus;
        a.pin = pinOf(anyIn);
        a.at = offset(o.host);
        a.a = r.Below(3);
        break;
      case cMidi: {
        a.kind = Gen1Action::kMidi;
        a.pin = pinOf(midiIn);
        a.at = offset(o.host);
        // Keys are held per object. Holding nothing, 40% of draws press a key on all 16 channels,
        // each press after an all-notes-off; holding one, 15% release it the same way.
        const auto held = heldKey.find(o.index);
        const bool down = held != heldKey.end();
        if (r.Chance(down ? 0.15 : 0.4)) {
          uint32_t key = 0;
          if (down) {
            key = static_cast<uint32_t>(held->second);
          } else {
            const uint32_t keys[] = {0, 60, 127, r.Below(128)};
            key = keys[r.Below(4)];
          }
          const uint32_t status = down ? 0x80 : 0x90;
          const uint32_t velocity = 1 + r.Below(127);
          for (uint32_t ch = 0; ch < 16; ++ch) {
            if (!down) {
              Gen1Action clear = a;
              clear.bits = 0x7BB0 | ch;
              out.push_back(clear);
            }
            a.bits = status | ch | (key << 8) | (velocity << 16);
            // Channel 15's message is left in a and pushed after the switch.
            if (ch < 15) out.push_back(a);  // the last one is this draw's action
          }
          if (down)
            heldKey.erase(held);
          else
            heldKey[o.index] = static_cast<int32_t>(key);
        } else {
          a.bits = RandomMidi(r);
        }
        // The extra word is zero seven times in ten and random otherwise.
        a.b = r.Chance(0.7) ? 0 : static_cast<int32_t>(r.Bits());
        break;
      }
      case cSplit:
        a.kind = Gen1Action::kSplit;
        a.at = offset(o.host);
        break;
      case cWake: {
        a.kind = Gen1Action::kWake;
        const int64_t counts[] = {0, 0, 1, 3, -1, INT32_MIN, INT32_MAX};
        a.a = counts[r.Below(7)];
        break;
      }
      case cLateRate:
        a.kind = Gen1Action::kLateRate;
        // Half the late rates are usable, half from kBadRates.
        a.bits = ToBits(r.Chance(0.5) ? r.Pick(kRates) : r.Pick(kBadRates));
        break;
      case cLateBlock:
        a.kind = Gen1Action::kLateBlock;
        a.a = r.Chance(0.5) ? r.Pick(kBlocks) : r.Pick(kBadBlocks);
        break;
      case cDispatch: {
        a.kind = Gen1Action::kDispatch;
        const int64_t opcodes[] = {DISPATCH_DESCRIBE_PIN,
                                   DISPATCH_PROCESS_INFO,
                                   DISPATCH_MESSAGE,
                                   4,
                                   5,
                                   7,
                                   9,
                                   10,
                                   11,
                                   99,
                                   -1};
        a.a = opcodes[r.Below(11)];
        // Includes one past the last described pin and large and negative indexes.
        const int64_t indexes[] = {0,    1,        -1, static_cast<int64_t>(lib.pins.size()),
                                   1000, INT32_MIN};
        a.b = indexes[r.Below(6)];
        break;
      }
      case cAdd:
        // No more than 6 objects are alive at once. addObject pushes its own action, so continue
        // skips the push below.
        if (alive.size() < 6) addObject(r.Below(static_cast<uint32_t>(config.hosts.size())));
        continue;
      case cClose:
        if (alive.empty()) continue;
        a.kind = Gen1Action::kClose;
        // The closed object leaves alive, so no later draw aims at it.
        alive.erase(std::find_if(alive.begin(), alive.end(),
                                 [&](const Alive& x) { return x.index == o.index; }));
        break;
      case cGuiAdd:
        a.kind = Gen1Action::kGuiAdd;
        liveGuis.push_back(guis++);
        break;
      case cGuiClose:
        if (liveGuis.empty()) continue;
        a.kind = Gen1Action::kGuiClose;
        a.target = liveGuis[r.Below(static_cast<uint32_t>(liveGuis.size()))];
        liveGuis.erase(std::find(liveGuis.begin(), liveGuis.end(), a.target));
        break;
      default: {  // the other GUI actions
        // Ctrl and tick actions need no GUI object; the tick advances at every such draw and both
        // kinds carry it, though only kTick uses it.
        if (choice == cCtrl || choice == cTick) {
          a.kind = choice == cCtrl ? Gen1Action::kCtrl : Gen1Action::kTick;
          a.a = r.Below(2);
          tick += r.Chance(0.3) ? r.Below(20) : r.Below(600);
          a.bits = tick;
          break;
        }
        // A GUI action drawn with no GUI object alive becomes a GUI add.
        if (liveGuis.empty()) {
          a.kind = Gen1Action::kGuiAdd;
          liveGuis.push_back(guis++);
          break;
        }
        a.target = liveGuis[r.Below(static_cast<uint32_t>(liveGuis.size()))];
        const int32_t described = static_cast<int32_t>(lib.pins.size());
        // Nine times in ten a GUI pin; otherwise −1, the description count, 1000, 0 or the last
        // description number.
        const int32_t anyPin =
            r.Chance(0.9) && gui
                ? r.Pick(guiPins)
                : r.Pick(std::vector<int32_t>{-1, described, 1000, 0, described - 1});
        if (choice == cGuiValue) {
          a.kind = Gen1Action::kGuiValue;
          a.pin = gui ? r.Pick(guiPins) : 0;
          // A copy, because its datatype is changed below. Any type but DT_FLOAT is drawn as
          // DT_INT, and without GUI pins pin 0 is used.
          PinInfo p = a.pin < described ? lib.pins[a.pin] : PinInfo{};
          if (p.datatype == DT_BOOL) {
            const int32_t v[] = {0, 1, 0, 1, 2, -1, 255};
            a.bits = static_cast<uint32_t>(v[r.Below(7)]);
          } else {
            if (p.datatype != DT_FLOAT) p.datatype = DT_INT;
            a.bits = RandomValue(r, p, sane);
          }
        } else if (choice == cGuiUpdate) {
          a.kind = Gen1Action::kGuiUpdate;
          a.pin = anyPin;
        } else if (choice == cGuiPoll) {
          a.kind = Gen1Action::kGuiPoll;
        } else if (choice == cGuiStart) {
          a.kind = Gen1Action::kGuiStart;
          a.a = r.Below(3);
        } else {
          a.kind = Gen1Action::kGuiOpcode;
          const int64_t opcodes[] = {2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 20, -1};
          a.a = opcodes[r.Below(12)];
          a.b = static_cast<int32_t>(r.Bits());
          a.bits = ToBits(static_cast<float>(r.Uniform(-100, 100)));
        }
        break;
      }
    }
    out.push_back(a);
  }
  // Let every host run on after the last event.
  for (size_t h = 0; h < config.hosts.size(); ++h) {
    Gen1Action a{Gen1Action::kRun};
    a.target = static_cast<int32_t>(h);
    // At least two blocks and at least 2048 samples: block 7 gives 292 blocks, block 4096 gives 2.
    a.a = std::max(2, 2048 / config.hosts[h].block);
    out.push_back(a);
  }
  return out;
}

// Smaller forms of one action, each to be tried in its place: a run of 1 block or half as many, an
// object without extra pins, and an event at offset 0. It is empty when none apply.
std::vector<Gen1Action> SimplerGen1(const Gen1Action& a) {
  std::vector<Gen1Action> forms;
  if (a.kind == Gen1Action::kRun && a.a > 1) {
    for (int64_t n : {int64_t{1}, a.a / 2}) {
      Gen1Action f = a;
      f.a = n;
      forms.push_back(f);
    }
  }
  if (a.kind == Gen1Action::kAddObject && a.a > 0) {
    Gen1Action f = a;
    f.a = 0;
    forms.push_back(f);
  }
  if (a.at > 0 && a.kind != Gen1Action::kAddObject && a.kind != Gen1Action::kRun) {
    Gen1Action f = a;
    f.at = 0;
    forms.push_back(f);
  }
  return forms;
}

// Replaces each target with its value modulo the objects or GUI objects created by the earlier
// actions: with 2 objects, target 3 becomes 1. A target that comes before any creation is left as
// it is.
void NumberGen1(std::vector<Gen1Action>& actions) {
  int32_t objects = 0, guis = 0;
  for (Gen1Action& a : actions) {
    if (a.kind == Gen1Action::kAddObject) {
      ++objects;
    } else if (a.kind == Gen1Action::kGuiAdd) {
      ++guis;
    } else if (a.kind >= Gen1Action::kGuiClose && a.kind <= Gen1Action::kGuiOpcode) {
      if (guis > 0) a.target %= guis;
    } else if (a.kind != Gen1Action::kRun && a.kind != Gen1Action::kCtrl &&
               a.kind != Gen1Action::kTick) {
      if (objects > 0) a.target %= objects;
    }
  }
}

// ---------------------------------------------------------------- the player

namespace {

// Replays actions against real instances. It owns the hosts, the objects with their guarded
// buffers and input schedules, and the GUI objects; each action is followed by the checks of its
// object or GUI object.
class Player {
 public:
  Player(const Gen1Library& lib, const Gen1Config& config) : m_lib(lib), m_config(config) {
    // One pool per described pin, indexed by description number, for kPoolValues streams.
    for (const PinInfo& p : lib.pins) m_pools.push_back(ValuePool(p.lo, p.hi, config.sane));
    for (const HostSetting& h : config.hosts) {
      m_hosts.emplace_back(new hxhost::Host(h.rate, h.block));
      m_hosts.back()->StartClock(h.startClock);
      m_hosts.back()->honourSleep = h.honourSleep;
    }
    // Ctrl and the millisecond count are shared by the whole process, so every replay resets them.
    hxhost::SetCtrlHeld(false);
    hxhost::SetMilliseconds(0);
  }

  void Play(const std::vector<Gen1Action>& actions) {
    for (size_t i = 0; i < actions.size(); ++i) {
      // Numbered from 1, the number that Step shows in failure messages.
      m_step = i + 1;
      Do(actions[i]);
    }
    Recover();
  }

 private:
  struct Segment {
    uint32_t from;
    // From kSignalCount and up the saw is used, the default case of InputAt.
    int32_t signal;  // -1: a static value
    float value;     // the static value, or the amplitude
    uint32_t seed;
    uint32_t bits;  // the static value's bits
  };
  struct Object {
    int32_t host = 0;
    hxhost::Instance* inst = nullptr;
    // Data handed to the instance for its sample pins, so out-of-bounds writes are caught by
    // Intact in Check.
    std::vector<std::unique_ptr<GuardedBuffer>> buffers;  // per pin object; null unless sample
    std::vector<std::vector<Segment>> inputs;             // per pin object
    // Copies of the input buffers as filled for the current block; Check compares them bit for bit
    // to find writes into inputs.
    std::vector<std::vector<float>> expected;             // what the host wrote this block
    // Bytes to write into bool pin variables just before the next block; cleared once written.
    std::vector<std::pair<int32_t, uint8_t>> rawBools;
    // The process entry last seen, so Check can detect a change without a REQUEST_PROCESS_CHANGED.
    HXProcessEntry entry = nullptr;
    // Once set, finiteness checks are skipped for this object until Recover brings the exempt
    // inputs back into range.
    bool unsafe = false;  // an exempt input has left its safe range
    bool Open() const { return inst != nullptr && inst->Valid(); }
  };

  static Segment StaticSegment(uint32_t from, uint32_t bits) {
    return Segment{from, -1, FromBits(bits), 0, bits};
  }

  const PinInfo& Info(const Object& o, int32_t pin) const {
    return m_lib.pins[o.inst->Pin(pin).description];
  }
  bool ValidPin(const Object& o, int32_t pin) const {
    return pin >= 0 && pin < o.inst->PinCount() && o.inst->Pin(pin).description >= 0;
  }
  // Objects and GUI objects by creation order; an index beyond those created wraps,
  // so that dropping an earlier creation while shrinking keeps later actions aimed.
  Object* Obj(int32_t k) {
    if (k < 0 || m_objects.empty()) return nullptr;
    // Modulo wrapping: with 3 objects, k 4 is object 1. A closed object yields null, so actions
    // aimed at it are dropped.
    Object* o = m_objects[k % m_objects.size()].get();
    return o->Open() ? o : nullptr;
  }
  hxhost::GuiInstance* Gui(int32_t k) {
    if (k < 0 || m_guis.empty()) return nullptr;
    hxhost::GuiInstance* g = m_guis[k % m_guis.size()].get();
    return g->Valid() ? g : nullptr;
  }
  hxhost::Host& HostOf(const Object& o) { return *m_hosts[o.host]; }

  std::string Where(const Object& o, int32_t pin) const {
    std::string s = "pin " + std::to_string(pin);
    if (pin >= 0 && pin < o.inst->PinCount() && o.inst->Pin(pin).description >= 0)
      s += " \"" + Info(o, pin).label + "\"";
    return s;
  }
  std::string Step() const { return " (after action " + std::to_string(m_step) + ")"; }

  // As bits: a float returned through the x87 stack would lose signalling NaNs. Segments
  // are ordered by the host's time, which does not wrap where the clock does.
  uint32_t InputAt(const Object& o, int32_t pin, uint32_t clock) const {
    const std::vector<Segment>& segs = o.inputs[pin];
    const hxhost::Host& host = *m_hosts[o.host];
    const Segment* s = nullptr;
    for (const Segment& x : segs) {
      // Takes the last segment that starts no later than clock; clock samples before the first
      // segment read as 0.
      if (host.TimeOf(x.from) > host.TimeOf(clock)) break;
      s = &x;
    }
    if (s == nullptr) return 0;
    // Static values are returned as stored bits, so NaN patterns survive exactly.
    if (s->signal < 0) return s->bits;
    const PinInfo& p = Info(o, pin);
    const uint32_t t = clock - s->from;
    // Each segment has a period of 2 to 4001 samples, set by its seed.
    const uint32_t period = 2 + s->seed % 4000;
    double v = 0.0;
    switch (s->signal) {
      case kSine:
        v = s->value * std::sin(6.283185307179586 * t / period + (s->seed >> 20));
        break;
      case kSquare:
        // Alternates every period/2 + 1 samples, starting at −value: period 10 gives runs of 6.
        v = (t / (period / 2 + 1)) % 2 ? s->value : -s->value;
        break;
      case kPoolValues: {
        const std::vector<float>& pool = m_pools[p.description];
        const uint64_t h = Mix(s->seed, clock);
        // One sample in three comes from the pool, the rest are spread evenly over lo..hi; each
        // depends only on seed and clock.
        v = h % 3 == 0 ? pool[(h >> 8) % pool.size()]
                       : p.lo + (p.hi - p.lo) * static_cast<double>((h >> 16) & 0xFFFF) / 65535.0;
        break;
      }
      case kPulses:
        // Each period is either at the amplitude or at 0, by a hashed bit.
        v = (Mix(s->seed, t / period) & 1) ? s->value : 0.0;
        break;
      default:
        // A saw rising from −value towards value across each period.
        v = s->value * (2.0 * (t % period) / period - 1.0);
        break;
    }
    if (m_config.sane) {
      const double w = std::max(p.hi - p.lo, 1.0);
      // With sane values, only the range is clamped, to 100 widths around it, the bound SaneValue
      // uses.
      v = std::min(std::max(v, p.lo - 100 * w), p.hi + 100 * w);
    }
    return ToBits(static_cast<float>(v));
  }

  void Schedule(Object& o, int32_t pin, const Segment& s) {
    std::vector<Segment>& segs = o.inputs[pin];
    segs.push_back(s);
    const hxhost::Host& host = HostOf(o);
    // A stable sort keeps insertion order for equal start times, so of two segments starting
    // together InputAt uses the later one.
    std::stable_sort(segs.begin(), segs.end(), [&](const Segment& a, const Segment& b) {
      return host.TimeOf(a.from) < host.TimeOf(b.from);
    });
    const Exemption* e = Info(o, pin).exemption;
    // Streams always make an exempt input unsafe, and a static value does when its volts lie
    // outside the safe range; a NaN fails both comparisons, so it counts as outside.
    if (e != nullptr && e->kind == Exemption::kGrowsWithoutBound &&
        (s.signal >= 0 || !(s.value * 10.0 >= e->safeLo && s.value * 10.0 <= e->safeHi)))
      o.unsafe = true;
    // Announces a stream or a change at the segment's start clock.
    HostOf(o).SendStatus(*o.inst, pin, s.signal >= 0 ? STATUS_STREAMING : STATUS_CHANGED, s.from);
  }

  void SetValue(Object& o, int32_t pin, uint32_t bits, uint32_t clock) {
    const PinInfo& p = Info(o, pin);
    const Exemption* e = p.exemption;
    if (e != nullptr && e->kind == Exemption::kGrowsWithoutBound) {
      // Float pins are judged as floats and every other type as a signed integer.
      const double v = p.datatype == DT_FLOAT ? FromBits(bits) : static_cast<int32_t>(bits);
      if (!(v >= e->safeLo && v <= e->safeHi)) o.unsafe = true;
    }
    HostOf(o).SetValue(*o.inst, pin, static_cast<int32_t>(bits), clock);
  }

  void AddObject(const Gen1Action& a) {
    // A target past the hosts is ignored.
    if (a.target < 0 || a.target >= static_cast<int32_t>(m_hosts.size())) return;
    hxhost::Host& host = *m_hosts[a.target];
    const int32_t described = static_cast<int32_t>(m_lib.dspPins.size());
    m_objects.emplace_back(new Object);
    Object& o = *m_objects.back();
    o.host = a.target;
    // The described DSP pins plus the action's extra repeating pin objects.
    o.inst = &host.Add(*m_lib.plugin, described + static_cast<int32_t>(a.a));
    if (!o.inst->Valid()) Fail("create", "makeModule(0, 1, ...) returned null" + Step());
    const int32_t n = o.inst->PinCount();
    o.buffers.resize(n);
    o.inputs.resize(n);
    o.expected.resize(n);
    for (int32_t i = 0; i < n; ++i) {
      hxhost::PinSlot& s = o.inst->Pin(i);
      if (s.datatype != DT_FSAMPLE) continue;
      // The host's buffers for this object: guarded, and fed by this player, not the host.
      o.buffers[i].reset(new GuardedBuffer(host.BlockSize()));
      s.bufferPtr = o.buffers[i]->data();
      if (s.variable != nullptr) *static_cast<float**>(s.variable) = s.bufferPtr;
    }
    // Set-up: unusable rates and block sizes around the host's own, and a few
    // description and information requests, in an order of the seed's choosing.
    Rng r(static_cast<uint64_t>(a.b));
    std::vector<std::function<void()>> ops;
    // The host's real rate and block size are always sent; the bad values are shuffled in among
    // them.
    ops.push_back(
        [&] { o.inst->Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, host.SampleRate()); });
    ops.push_back([&] { o.inst->Dispatch(DISPATCH_BLOCK_SIZE, 0, host.BlockSize()); });
    // Up to four requests with bad rates, bad block sizes, odd pin indexes, or process
    // information.
    const int32_t extra = r.Below(5);
    for (int32_t k = 0; k < extra; ++k) {
      const float rate = r.Pick(kBadRates);
      const int32_t size = static_cast<int32_t>(r.Pick(kBadBlocks));
      const int32_t index = r.Pick(std::vector<int32_t>{-1, 0, 1000, INT32_MIN, described});
      switch (r.Below(4)) {
        case 0:
          ops.push_back(
              [&o, rate] { o.inst->Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, rate); });
          break;
        case 1:
          ops.push_back([&o, size] { o.inst->Dispatch(DISPATCH_BLOCK_SIZE, 0, size); });
          break;
        case 2:
          ops.push_back([&o, index] {
            HXPinProperties props{};
            o.inst->Dispatch(DISPATCH_DESCRIBE_PIN, index, 0, &props);
          });
          break;
        default:
          ops.push_back([&o] { o.inst->Dispatch(DISPATCH_PROCESS_INFO); });
          break;
      }
    }
    // Fisher–Yates shuffle: each position k − 1 swaps with an index drawn below k.
    for (size_t k = ops.size(); k > 1; --k)
      std::swap(ops[k - 1], ops[r.Below(static_cast<uint32_t>(k))]);
    for (auto& op : ops) op();
    o.inst->Open();
    // Recorded after Open, so Check judges changes from this point.
    o.entry = o.inst->Record()->process_entry;
    // What a host does at insertion: every input takes its described default.
    const uint32_t now = host.Clock();
    for (int32_t i = 0; i < n; ++i) {
      const hxhost::PinSlot& s = o.inst->Pin(i);
      if (s.description < 0 || s.direction == DR_OUT) continue;
      const PinInfo& p = Info(o, i);
      const std::string& text = o.inst->Descriptions()[s.description].defaultText;
      // An empty default text counts as 0; sample defaults are in volts and divided by 10 below.
      const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
      const bool address = p.exemption && p.exemption->kind == Exemption::kCarriesAddress;
      switch (s.datatype) {
        case DT_FSAMPLE:
          Schedule(o, i, StaticSegment(now, ToBits(static_cast<float>(v / 10.0))));
          break;
        case DT_FLOAT:
          SetValue(o, i, ToBits(static_cast<float>(v)), now);
          break;
        case DT_ENUM:
        case DT_INT:
        case DT_BOOL:
          SetValue(o, i, address ? 0 : static_cast<uint32_t>(static_cast<int32_t>(v)), now);
          break;
        default:
          break;
      }
    }
    // Checks the state after the set-up, the opening and the defaults.
    Check(o, "open");
  }

  // Feeds, runs and checks host h for the given number of blocks; objects on other hosts are left
  // alone.
  void RunHost(int32_t h, int64_t blocks) {
    if (h < 0 || h >= static_cast<int32_t>(m_hosts.size())) return;
    hxhost::Host& host = *m_hosts[h];
    const int32_t block = host.BlockSize();
    for (int64_t b = 0; b < blocks; ++b) {
      const uint32_t clock = host.Clock();
      for (auto& op : m_objects) {
        Object& o = *op;
        if (o.host != h || !o.Open()) continue;
        for (int32_t i = 0; i < o.inst->PinCount(); ++i) {
          if (!o.buffers[i] || o.inst->Pin(i).direction == DR_OUT) continue;
          float* buf = o.buffers[i]->data();
          for (int32_t k = 0; k < block; ++k) {
            // Each sample is written as bits through memcpy so NaN payloads reach the buffer as
            // generated.
            const uint32_t bits = InputAt(o, i, clock + k);
            std::memcpy(buf + k, &bits, sizeof bits);
          }
          // Output buffers are neither filled nor copied; only inputs are compared after the
          // block.
          o.expected[i].assign(buf, buf + block);
        }
        for (const auto& rb : o.rawBools) {
          // Written only when the pin has a variable.
          void* v = o.inst->Pin(rb.first).variable;
          if (v != nullptr) *static_cast<uint8_t*>(v) = rb.second;
        }
        o.rawBools.clear();
      }
      host.RunBlock();
      for (auto& op : m_objects)  // a closed object was checked once when it closed
        if (op->host == h && op->Open()) Check(*op, "a block");
    }
  }

  // Every check of one object after an action or a block.
  void Check(Object& o, const char* after) {
    const int32_t n = o.inst->PinCount();
    for (int32_t i = 0; i < n; ++i) {
      if (!o.buffers[i]) continue;
      int32_t bad = 0;
      // bad receives the index of the write outside the buffer.
      if (!o.buffers[i]->Intact(&bad))
        Fail("write outside a buffer", "after " + std::string(after) + ": " + Where(o, i) +
                                           " buffer written at index " + std::to_string(bad) +
                                           " (block " + std::to_string(o.buffers[i]->size()) + ")" +
                                           Step());
      // Outputs, and inputs not yet filled for a block, are not compared.
      if (o.inst->Pin(i).direction == DR_OUT || o.expected[i].empty()) continue;
      const float* buf = o.buffers[i]->data();
      for (size_t k = 0; k < o.expected[i].size(); ++k) {
        if (ToBits(buf[k]) != ToBits(o.expected[i][k]))
          Fail("write into an input buffer",
               "after " + std::string(after) + ": " + Where(o, i) + " sample " + std::to_string(k) +
                   " was " + FloatText(o.expected[i][k]) + ", found " + FloatText(buf[k]) + Step());
      }
    }
    bool processChanged = false;
    // Requests made since the last check. Pin status and MIDI requests must name a described
    // output pin, and MIDI must come from a MIDI output.
    for (const hxhost::Request& q : o.inst->log) {
      if (q.opcode == REQUEST_PROCESS_CHANGED) processChanged = true;
      if (q.opcode != REQUEST_PIN_STATUS && q.opcode != REQUEST_MIDI_OUT) continue;
      const bool midi = q.opcode == REQUEST_MIDI_OUT;
      const char* what = midi ? "MIDI" : "status announcement";
      const bool known = q.index >= 0 && q.index < n && o.inst->Pin(q.index).description >= 0;
      if (!known || o.inst->Pin(q.index).direction != DR_OUT ||
          (midi && o.inst->Pin(q.index).datatype != DT_MIDI))
        Fail(midi ? "MIDI on a pin that is not a MIDI output"
                  : "announcement on a pin that is not an output",
             std::string(what) + " on " +
                 (known ? Where(o, q.index) : "pin " + std::to_string(q.index)) + " at clock " +
                 std::to_string(q.ptr) + Step());
      // The stamp carried in q.ptr must not come before q.clock by ClockDifference.
      if (hx::ClockDifference(q.ptr, q.clock) < 0)
        Fail("stamp earlier than the clock", std::string(what) + " on " + Where(o, q.index) +
                                                 " stamped " + std::to_string(q.ptr) +
                                                 " at clock " + std::to_string(q.clock) + Step());
      if (!midi && (q.value < STATUS_STATIC || q.value > STATUS_STREAMING))
        Fail("announcement of an unknown status",
             "status " + std::to_string(q.value) + " on " + Where(o, q.index) + Step());
    }
    // Cleared so each request is judged once.
    o.inst->log.clear();
    if (o.inst->Valid()) {
      const HXProcessEntry now = o.inst->Record()->process_entry;
      // A new entry is accepted only with a REQUEST_PROCESS_CHANGED logged since the last check.
      if (now != o.entry && !processChanged)
        Fail("process entry changed without REQUEST_PROCESS_CHANGED",
             "after " + std::string(after) + Step());
      o.entry = now;
    }
    // Output finiteness is demanded only with sane values and while no exempt input has left its
    // safe range.
    if (m_config.sane && !o.unsafe && o.inst->Valid()) CheckFinite(o, after);
  }

  // Checks whole sample output buffers, and float outputs through their variables; other outputs
  // are not checked.
  void CheckFinite(Object& o, const char* after,
                   const char* key = "NaN or infinity from sane inputs") {
    for (int32_t i = 0; i < o.inst->PinCount(); ++i) {
      const hxhost::PinSlot& s = o.inst->Pin(i);
      if (s.direction != DR_OUT) continue;
      if (o.buffers[i]) {
        const float* buf = o.buffers[i]->data();
        for (int32_t k = 0; k < o.buffers[i]->size(); ++k)
          if (!std::isfinite(buf[k]))
            Fail(key, "after " + std::string(after) + ": " + Where(o, i) + " sample " +
                          std::to_string(k) + " of the block at clock " +
                          std::to_string(HostOf(o).Clock() - HostOf(o).BlockSize()) + " is " +
                          FloatText(buf[k]) + Step());
      } else if (s.datatype == DT_FLOAT && s.variable != nullptr) {
        const float v = *static_cast<const float*>(s.variable);
        if (!std::isfinite(v))
          Fail(key, "after " + std::string(after) + ": " + Where(o, i) + " holds " + FloatText(v) +
                        Step());
      }
    }
  }

  void CheckGui(hxhost::GuiInstance& g, const char* after) {
    const int32_t described = static_cast<int32_t>(m_lib.pins.size());
    for (const hxhost::Request& q : g.log) {
      // Only requests naming a pin are checked; each must name a described pin.
      const bool pinRequest = q.opcode == GUI_WRITE_PIN_TEXT || q.opcode == GUI_READ_PIN_TEXT ||
                              q.opcode == GUI_READ_PIN_VALUE || q.opcode == GUI_WRITE_PIN_VALUE ||
                              q.opcode == GUI_READ_PIN_WIDE_TEXT;
      if (!pinRequest) continue;
      if (q.index < 0 || q.index >= described)
        Fail("GUI request on a pin that is not described",
             "after " + std::string(after) + ": request " + std::to_string(q.opcode) + " on pin " +
                 std::to_string(q.index) + Step());
      // With sane values, a float written to a GUI pin must be finite.
      if (m_config.sane && q.opcode == GUI_WRITE_PIN_VALUE &&
          m_lib.pins[q.index].datatype == DT_FLOAT && !std::isfinite(q.opt))
        Fail("NaN or infinity from sane inputs",
             "after " + std::string(after) + ": GUI pin " + std::to_string(q.index) + " \"" +
                 m_lib.pins[q.index].label + "\" written " + FloatText(q.opt) + Step());
    }
    g.log.clear();
  }

  // Object-free actions come first, then GUI actions, then actions on an object. An action whose
  // target is gone, whose pin is invalid or an output, or whose type does not fit does nothing;
  // the object is still checked.
  void Do(const Gen1Action& a) {
    switch (a.kind) {
      case Gen1Action::kAddObject:
        AddObject(a);
        return;
      case Gen1Action::kRun:
        RunHost(a.target, a.a);
        return;
      case Gen1Action::kGuiAdd:
        m_guis.emplace_back(new hxhost::GuiInstance(*m_lib.plugin));
        if (!m_guis.back()->Valid()) Fail("create", "makeModule(0, 2, ...) returned null" + Step());
        CheckGui(*m_guis.back(), "creating a GUI object");
        return;
      case Gen1Action::kCtrl:
        hxhost::SetCtrlHeld(a.a != 0);
        return;
      case Gen1Action::kTick:
        hxhost::SetMilliseconds(a.bits);
        return;
      default:
        break;
    }
    // Kinds from kGuiClose on are GUI actions, as in NumberGen1; kGuiAdd, kCtrl and kTick have
    // returned above.
    if (a.kind >= Gen1Action::kGuiClose) {
      hxhost::GuiInstance* g = Gui(a.target);
      if (g == nullptr) return;
      const PinInfo* p = a.pin >= 0 && a.pin < static_cast<int32_t>(m_lib.pins.size())
                             ? &m_lib.pins[a.pin]
                             : nullptr;
      switch (a.kind) {
        case Gen1Action::kGuiClose:
          g->Close();
          CheckGui(*g, "closing a GUI object");
          return;
        case Gen1Action::kGuiValue:
          // The value goes out as a float only for a described float pin; any other pin, even one
          // out of range, gets an integer.
          if (p != nullptr && p->datatype == DT_FLOAT)
            g->SetFloat(a.pin, FromBits(a.bits));
          else
            g->SetInt(a.pin, static_cast<int32_t>(a.bits));
          // A host value write is not followed by CheckGui.
          return;
        case Gen1Action::kGuiUpdate:
          g->PinUpdated(a.pin);
          break;
        case Gen1Action::kGuiPoll:
          g->Poll();
          break;
        case Gen1Action::kGuiStart:
          g->Dispatch(GUI_DISPATCH_START, static_cast<int32_t>(a.a));
          break;
        default:
          g->Dispatch(static_cast<int32_t>(a.a), static_cast<int16_t>(a.b),
                      static_cast<int16_t>(a.b >> 16), nullptr, FromBits(a.bits));
          break;
      }
      CheckGui(*g, "a GUI call");
      return;
    }

    Object* o = Obj(a.target);
    if (o == nullptr) return;
    hxhost::Host& host = HostOf(*o);
    // Events land at the object's host clock plus the action's offset; the clock is unsigned and
    // may wrap.
    const uint32_t clock = host.Clock() + a.at;
    const bool pinOk = ValidPin(*o, a.pin) && o->inst->Pin(a.pin).direction != DR_OUT;
    const int32_t type = pinOk ? o->inst->Pin(a.pin).datatype : -1;
    switch (a.kind) {
      case Gen1Action::kClose:
        o->inst->Close();
        break;
      case Gen1Action::kStatic:
        if (type == DT_FSAMPLE) Schedule(*o, a.pin, StaticSegment(clock, a.bits));
        break;
      case Gen1Action::kStream:
        if (type == DT_FSAMPLE)
          Schedule(*o, a.pin,
                   Segment{clock, static_cast<int32_t>(a.a % kSignalCount), FromBits(a.bits),
                           static_cast<uint32_t>(a.b), a.bits});
        break;
      case Gen1Action::kValue:
        if (type == DT_ENUM || type == DT_INT || type == DT_FLOAT || type == DT_BOOL)
          SetValue(*o, a.pin, a.bits, clock);
        break;
      case Gen1Action::kRawBool:
        if (type == DT_BOOL) {
          o->rawBools.push_back({a.pin, static_cast<uint8_t>(a.bits)});
          // The raw byte is announced at the current clock, since it is written at the start of
          // the next block.
          host.SendStatus(*o->inst, a.pin, STATUS_CHANGED, host.Clock());
        }
        break;
      case Gen1Action::kStatus:
        if (pinOk) host.SendStatus(*o->inst, a.pin, static_cast<int32_t>(a.a), clock);
        break;
      case Gen1Action::kMidi:
        if (type == DT_MIDI)
          host.Queue(*o->inst, HXTimedEvent{clock, EVENT_MIDI, static_cast<int32_t>(a.bits),
                                            static_cast<int32_t>(a.b), a.pin, 0});
        break;
      case Gen1Action::kSplit:
        // Sent whatever the object's pins, with no pin and zero data.
        host.Queue(*o->inst, HXTimedEvent{clock, kSplitKind, 0, 0, 0, 0});
        break;
      case Gen1Action::kWake:
        o->inst->Wake(static_cast<int32_t>(a.a));
        break;
      case Gen1Action::kLateRate:
        o->inst->Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, FromBits(a.bits));
        break;
      case Gen1Action::kLateBlock:
        o->inst->Dispatch(DISPATCH_BLOCK_SIZE, 0, static_cast<int32_t>(a.a));
        break;
      case Gen1Action::kDispatch: {
        HXPinProperties props{};
        o->inst->Dispatch(static_cast<int32_t>(a.a), static_cast<int32_t>(a.b), 0,
                          a.a == DISPATCH_DESCRIBE_PIN ? &props : nullptr);
        break;
      }
      default:
        break;
    }
    Check(*o, "an action");
  }

  // Exempt inputs go back inside their safe range; the outputs must be finite again.
  void Recover() {
    if (!m_config.sane) return;
    for (size_t k = 0; k < m_objects.size(); ++k) {
      Object& o = *m_objects[k];
      if (!o.Open() || !o.unsafe) continue;
      int32_t samples = 0, blocks = 0;
      hxhost::Host& host = HostOf(o);
      // Events are queued at most two blocks ahead: let them land first, so that none
      // of them undoes a safe value set below.
      RunHost(o.host, 2);
      if (!o.Open()) continue;
      for (int32_t i = 0; i < o.inst->PinCount(); ++i) {
        if (!ValidPin(o, i) || o.inst->Pin(i).direction == DR_OUT) continue;
        const Exemption* e = Info(o, i).exemption;
        if (e == nullptr || e->kind != Exemption::kGrowsWithoutBound) continue;
        samples = std::max(samples, e->recoverySamples);
        blocks = std::max(blocks, e->recoveryBlocks);
        // The midpoint of the safe range, in volts for sample pins and divided by 10 as other
        // defaults are.
        const double safe = (e->safeLo + e->safeHi) / 2;
        if (o.inst->Pin(i).datatype == DT_FSAMPLE)
          Schedule(o, i, StaticSegment(host.Clock(), ToBits(static_cast<float>(safe / 10.0))));
        else
          host.SetValue(*o.inst, i,
                        static_cast<int32_t>(o.inst->Pin(i).datatype == DT_FLOAT
                                                 ? ToBits(static_cast<float>(safe))
                                                 : static_cast<uint32_t>(safe)),
                        host.Clock());
      }
      // Blocks enough for the longest recovery: 1000 samples with block 64 need 16 blocks, unless
      // an exemption asks for more.
      RunHost(o.host, std::max(blocks, (samples + host.BlockSize() - 1) / host.BlockSize()));
      if (!o.Open()) continue;
      o.unsafe = false;
      // Cleared first so the Check calls made by the runs to come compare outputs again.
      CheckFinite(o, "the exempt inputs were back in their safe range for the recovery time",
                  "no return to finite output");
    }
  }

  // Held by reference, so the library and the configuration must outlive the player.
  const Gen1Library& m_lib;
  const Gen1Config& m_config;
  std::vector<std::vector<float>> m_pools;         // by description number
  // Members are destroyed in reverse order of declaration, so m_hosts, declared below, goes before
  // these objects and their buffers.
  std::vector<std::unique_ptr<Object>> m_objects;  // outlive the hosts that use their buffers
  std::vector<std::unique_ptr<hxhost::Host>> m_hosts;
  std::vector<std::unique_ptr<hxhost::GuiInstance>> m_guis;
  size_t m_step = 0;
};

}  // namespace

// Builds a player for the library and configuration and replays every action, ending with
// recovery.
void PlayGen1(const Gen1Library& lib, const Gen1Config& config,
              const std::vector<Gen1Action>& actions) {
  Player player(lib, config);
  player.Play(actions);
}

}  // namespace stress

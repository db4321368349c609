/*
 * Builds, describes, shrinks and replays random action lists against a second-generation library's
 * factory. MakeGen2Actions draws the list from a seed and tracks which creations should yield live
 * objects. NumberGen2 and SimplerGen2 keep a shrunk list playable. PlayGen2 hands the list to
 * Gen2Player, which gives each created object its own host record and guarded buffers on every pin
 * that takes one. After each call that reaches a plugin, the player checks those buffers, the
 * values sent, reserved host calls and reference counts.
 */
#include "gen2_stress.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>

#include "gen1_stress.h"

namespace stress {
namespace {

// Finite, positive rates, always used in sane runs and otherwise with some probability.
const std::vector<float> kRates = {8000.0f,  11025.0f, 12345.0f,  44100.0f,
                                   48000.0f, 96000.0f, 191999.0f, 192000.0f};
// Raw bit patterns handed over as rates, used only when the run is not sane or the chance draw
// fails.
const std::vector<uint32_t> kBadRates = {0x00000000u, 0x80000000u, 0x7FC00000u, 0xFFC00000u,
                                         0x7F800000u, 0xFF800000u, 0xC72C4400u /* -44100 */};
// Block sizes include 1 and 7, which are not powers of two.
const std::vector<int32_t> kBlocks = {1, 7, 64, 1024, 4096};
constexpr int32_t kPinProbe = 64;  // pin ids asked for a buffer

// Keeps printable ASCII 0x20..0x7E and turns every other wide character into '?', so L"a\tb"
// becomes "a?b".
std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

// Always returns an object; on failure `library` or `factory` stays null and `error` says why, so
// callers must test those before use.
std::unique_ptr<Gen2Library> LoadGen2(const std::string& name) {
  std::unique_ptr<Gen2Library> lib(new Gen2Library);
  lib->name = name;
  lib->library = hxhost::gen2::Library::Open(LibraryPath(name), &lib->error);
  if (!lib->library) return lib;
  lib->factory = lib->library->Factory();
  if (lib->factory == nullptr) {
    lib->error = "MP_GetFactory gives no factory";
    return lib;
  }
  lib->ids = hxhost::gen2::ModuleIdentifiers(LibraryPath(name), lib->factory, 0);
  return lib;
}

std::string Gen2Action::Describe(const Gen2Library& lib) const {
  std::ostringstream s;
  const std::string obj = "object " + std::to_string(target) + ": ";
  switch (kind) {
    case kCreate: {
      const bool known = a >= 0 && a < static_cast<int64_t>(lib.ids.size());
      // The subtype is the low byte sign-extended (0xFF prints -1), bit 8 says whether the host
      // interface was offered, and the block size sits from bit 16 up.
      s << "create \"" << (known ? Narrow(lib.ids[a]) : "no such module") << "\" subtype "
        << static_cast<int32_t>(static_cast<int8_t>(b & 0xFF))
        << ((b >> 8) & 1 ? "" : " from an object that is no host") << ", block " << (b >> 16)
        << ", rate " << FloatText(FromBits(bits));
      break;
    }
    case kRelease:
      s << obj << "release";
      break;
    case kProcess:
      s << obj << "ProcessBlock of " << a << " samples, events of seed " << b;
      break;
    case kSetRate:
      s << obj << "host answers rate " << FloatText(FromBits(bits));
      break;
    case kSetBlock:
      s << obj << "host answers block size " << a;
      break;
    case kQueryFails:
      s << obj << "rate query " << (a & 1 ? "fails" : "works") << ", block-size query "
        << (a & 2 ? "fails" : "works");
      break;
    case kMessage:
      s << obj << "DeliverMessage(" << a << ", " << b << ", null)";
      break;
    case kActivate:
      s << obj << "Activate";
      break;
  }
  return s.str();
}

// Starts with two creations, then draws until `sampleBudget` samples of ProcessBlock are spent or
// 2000 actions exist. `alive` holds creation indices; these match the player's object list,
// because the player stores refused creations too.
std::vector<Gen2Action> MakeGen2Actions(const Gen2Library& lib, bool sane, uint64_t seed,
                                        int64_t sampleBudget) {
  Rng r(Mix(seed, 3));
  std::vector<Gen2Action> out;
  struct Alive {
    int32_t index;
    int32_t block;
  };
  std::vector<Alive> alive;
  int32_t created = 0;
  const int64_t ids = static_cast<int64_t>(lib.ids.size());
  auto create = [&] {
    Gen2Action a{Gen2Action::kCreate};
    // In one case out of ten the index equals the identifier count, which names no module.
    a.a = r.Chance(0.9) ? r.Below(static_cast<uint32_t>(ids)) : ids;
    const int32_t subtype = r.Chance(0.85) ? 0 : r.Pick(std::vector<int32_t>{1, 2, -1});
    const bool host = r.Chance(0.95);
    const int32_t block = r.Pick(kBlocks);
    // Subtype -1, host offered and block 64 pack to 0xFF | 0x100 | 64 << 16 = 0x4001FF.
    a.b = (subtype & 0xFF) | (host ? 0x100 : 0) | (static_cast<int64_t>(block) << 16);
    a.bits = sane || r.Chance(0.6) ? ToBits(r.Pick(kRates)) : r.Pick(kBadRates);
    out.push_back(a);
    // Only creations the player requires to succeed become targets, by the same test the player
    // applies.
    if (a.a < ids && subtype == 0 && host) alive.push_back({created, block});
    ++created;
  };
  create();
  create();
  int64_t spent = 0;
  while (spent < sampleBudget && out.size() < 2000) {
    if (alive.empty() || r.Chance(0.04)) {
      create();
      continue;
    }
    // Copied, since a release below erases it from `alive`.
    const Alive o = alive[r.Below(static_cast<uint32_t>(alive.size()))];
    Gen2Action a{Gen2Action::kProcess};
    a.target = o.index;
    const uint32_t c = r.Below(100);
    if (c < 60) {
      // Seventy percent are full blocks; `spent` counts only processed samples, so the budget
      // bounds audio work rather than action count.
      a.a = r.Chance(0.7) ? o.block : r.Between(1, o.block);
      a.b = r.Bits();
      spent += a.a;
    } else if (c < 70) {
      a.kind = Gen2Action::kSetRate;
      a.bits = sane || r.Chance(0.5) ? ToBits(r.Pick(kRates)) : r.Pick(kBadRates);
    } else if (c < 76) {
      a.kind = Gen2Action::kSetBlock;
      // The host answers include 0, -1 and INT32_MIN, besides sizes that differ from the buffers'
      // length.
      a.a = r.Pick(std::vector<int64_t>{o.block, o.block / 2 + 1, 0, -1, INT32_MIN});
    } else if (c < 82) {
      a.kind = Gen2Action::kQueryFails;
      a.a = r.Below(4);
    } else if (c < 86) {
      a.kind = Gen2Action::kMessage;
      a.a = static_cast<int32_t>(r.Bits());
      a.b = static_cast<int32_t>(r.Bits());
    } else if (c < 90) {
      a.kind = Gen2Action::kActivate;
    } else if (c < 94) {
      a.kind = Gen2Action::kRelease;
      // `o` came from `alive`, so find_if always finds it.
      alive.erase(std::find_if(alive.begin(), alive.end(),
                               [&](const Alive& x) { return x.index == o.index; }));
    } else {
      // The last 6% adds an object while fewer than six are alive and emits nothing otherwise.
      if (alive.size() < 6) create();
      continue;
    }
    out.push_back(a);
  }
  return out;
}

// Only a ProcessBlock of more than one sample has a simpler form: the same action with one sample.
std::vector<Gen2Action> SimplerGen2(const Gen2Action& a) {
  std::vector<Gen2Action> forms;
  if (a.kind == Gen2Action::kProcess && a.a > 1) {
    Gen2Action f = a;
    f.a = 1;
    forms.push_back(f);
  }
  return forms;
}

// After shrinking removes actions, each target is reduced modulo the number of creations so far.
// For example, target 5 after three creations becomes 2. Actions that come before any creation
// keep their target.
void NumberGen2(std::vector<Gen2Action>& actions) {
  int32_t objects = 0;
  for (Gen2Action& a : actions) {
    if (a.kind == Gen2Action::kCreate)
      ++objects;
    else if (objects > 0)
      a.target %= objects;
  }
}

namespace {

class Gen2Player {
 public:
  Gen2Player(const Gen2Library& lib, bool sane) : m_lib(lib), m_sane(sane) {}

  // `m_step` is 1-based for failure text. Objects still held at the end are released, so their
  // reference counts are checked too.
  void Play(const std::vector<Gen2Action>& actions) {
    for (size_t i = 0; i < actions.size(); ++i) {
      m_step = i + 1;
      Do(actions[i]);
    }
    for (auto& o : m_objects) Release(*o);
  }

 private:
  struct Object {
    std::unique_ptr<hxhost::gen2::HostAccess> host;
    hxhost::gen2::PluginPtr plugin;
    int32_t block = 64;
    std::vector<int32_t> pins;
    std::vector<std::unique_ptr<GuardedBuffer>> buffers;  // by position in pins
    size_t seen = 0;                                      // values of host->sent checked
  };

  std::string Step() const { return " (after action " + std::to_string(m_step) + ")"; }

  // With `count` 0 only negative stamps fail. Values are read from `seen` on, so each is checked
  // once. A non-finite 4-byte value fails only in sane runs.
  void Check(Object& o, int32_t count) {
    for (size_t k = 0; k < o.buffers.size(); ++k) {
      int32_t bad = 0;
      if (!o.buffers[k]->Intact(&bad))
        Fail("write outside a buffer", "buffer of pin " + std::to_string(o.pins[k]) +
                                           " written at index " + std::to_string(bad) + Step());
    }
    for (; o.seen < o.host->sent.size(); ++o.seen) {
      const auto& v = o.host->sent[o.seen];
      if (std::find(o.pins.begin(), o.pins.end(), v.pinId) == o.pins.end())
        Fail("announcement on a pin that is not an output",
             "value sent on pin " + std::to_string(v.pinId) + ", which the module does not have" +
                 Step());
      if (v.time < 0 || (count > 0 && v.time >= count))
        Fail("stamp earlier than the clock",
             "value on pin " + std::to_string(v.pinId) + " sent at time " + std::to_string(v.time) +
                 " in a block of " + std::to_string(count) + Step());
      if (m_sane && v.bytes.size() == sizeof(float) && !std::isfinite(v.AsFloat()))
        Fail("NaN or infinity from sane inputs",
             "pin " + std::to_string(v.pinId) + " sent " + FloatText(v.AsFloat()) + Step());
    }
    if (o.host->reservedCalls != 0)
      Fail("reserved host operation", "a module called host operation 4 or 6" + Step());
  }

  // Check runs after the reset so values sent during teardown are checked. The host record must
  // then hold only its owner's reference.
  void Release(Object& o) {
    if (!o.plugin) return;
    o.plugin.reset();
    Check(o, 0);
    if (o.host->references != 1)
      Fail("reference count", "after the last release the host object holds " +
                                  std::to_string(o.host->references) +
                                  " references, not its owner's one" + Step());
  }

  void Do(const Gen2Action& a) {
    if (a.kind == Gen2Action::kCreate) {
      // Stored before creation is tried, so indices keep creation order even when the factory
      // refuses.
      m_objects.emplace_back(new Object);
      Object& o = *m_objects.back();
      o.host.reset(new hxhost::gen2::HostAccess);
      o.block = static_cast<int32_t>(a.b >> 16);
      o.host->blockSize = o.block;
      o.host->sampleRate = FromBits(a.bits);
      o.host->offerHostInterface = ((a.b >> 8) & 1) != 0;
      const bool known = a.a >= 0 && a.a < static_cast<int64_t>(m_lib.ids.size());
      const std::wstring id = known ? m_lib.ids[a.a] : L"HX no such module";
      int32_t result = 0;
      o.plugin = hxhost::gen2::CreatePlugin(m_lib.factory, id.c_str(), *o.host,
                                            static_cast<int8_t>(a.b & 0xFF), &result);
      // Same condition the generator uses to mark an object alive.
      const bool expected = known && (a.b & 0xFF) == 0 && o.host->offerHostInterface;
      if (expected && !o.plugin)
        Fail("create",
             "CreateModule refused a known identifier, result " + std::to_string(result) + Step());
      if (!o.plugin) {
        if (o.host->references != 1)
          Fail("reference count", "a refused creation left " + std::to_string(o.host->references) +
                                      " references on the host object" + Step());
        return;
      }
      // Pins -2 to kPinProbe - 1 are probed. A buffer of `o.block` floats is kept only where
      // AttachBuffer succeeds, and `pins` and `buffers` stay index-aligned for Check.
      for (int32_t pin = -2; pin < kPinProbe; ++pin) {
        std::unique_ptr<GuardedBuffer> b(new GuardedBuffer(o.block));
        if (o.plugin->AttachBuffer(pin, b->data()) != gmpi::MP_RESULT_SUCCESS) continue;
        o.pins.push_back(pin);
        o.buffers.push_back(std::move(b));
      }
      o.plugin->Activate();
      Check(o, 0);
      return;
    }
    if (a.target < 0 || m_objects.empty()) return;
    Object& o = *m_objects[a.target % m_objects.size()];  // wraps, as shrinking drops creations
    if (!o.plugin) return;
    switch (a.kind) {
      case Gen2Action::kRelease:
        Release(o);
        return;
      case Gen2Action::kProcess:
        // Clamped to `o.block` because the buffers hold that many samples, whatever block size the
        // host now answers.
        Process(o, static_cast<int32_t>(std::min<int64_t>(a.a, o.block)), a.b);
        return;
      case Gen2Action::kSetRate:
        o.host->sampleRate = FromBits(a.bits);
        break;
      case Gen2Action::kSetBlock:
        // Only the host's answer changes; the attached buffers keep their length.
        o.host->blockSize = static_cast<int32_t>(a.a);
        break;
      case Gen2Action::kQueryFails:
        o.host->rateQueryFails = (a.a & 1) != 0;
        o.host->blockSizeQueryFails = (a.a & 2) != 0;
        break;
      case Gen2Action::kMessage:
        o.plugin->DeliverMessage(static_cast<int32_t>(a.a), static_cast<int32_t>(a.b), nullptr);
        break;
      // Reached only by kActivate, since kCreate returned above.
      default:
        o.plugin->Activate();
        break;
    }
    Check(o, 0);
  }

  // Seeded from the action's `b`, so a replay repeats the same inputs and events. Every attached
  // buffer, outputs included, is refilled. Up to eight events get sorted stamps in [0, count).
  void Process(Object& o, int32_t count, int64_t seed) {
    Rng r(static_cast<uint64_t>(seed));
    const std::vector<float> pool = ValuePool(-1.0, 1.0, m_sane);
    for (auto& b : o.buffers)
      for (int32_t k = 0; k < o.block; ++k) b->data()[k] = r.Pick(pool);
    hxhost::gen2::EventList events;
    const int32_t n = r.Below(9);
    std::vector<int32_t> times;
    for (int32_t k = 0; k < n; ++k) times.push_back(r.Below(static_cast<uint32_t>(count)));
    std::sort(times.begin(), times.end());
    for (int32_t t : times) {
      // Otherwise one of three fixed ids, which may not be among the module's pins.
      const int32_t pin = !o.pins.empty() && r.Chance(0.8)
                              ? r.Pick(o.pins)
                              : r.Pick(std::vector<int32_t>{-1, kPinProbe, 1000});
      switch (r.Below(5)) {
        case 0:
        case 1: {
          // Four bytes is weighted most. The vector is at least 4 bytes so the float copy fits,
          // but the declared size passed on may be 0 to 3.
          const int32_t size = r.Pick(std::vector<int32_t>{4, 4, 4, 0, 1, 2, 3, 5, 8, 64});
          std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 4)));
          const uint32_t bits = ToBits(r.Pick(pool));
          std::memcpy(bytes.data(), &bits, 4);
          for (size_t k = 4; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(r.Bits());
          events.Value(t, pin, bytes.data(), size);
          break;
        }
        case 2:
          events.Refresh(t);
          break;
        case 3:
          // Event kinds 101 to 103, addressed to the drawn pin.
          events.Add(t, 101 + static_cast<int32_t>(r.Below(3)), pin);
          break;
        default:
          // Other kind numbers, including 0 and -1, addressed to the same pin.
          events.Add(t, r.Pick(std::vector<int32_t>{0, 1, 99, 105, 200, -1}), pin);
          break;
      }
    }
    o.plugin->ProcessBlock(count, events.Head());
    Check(o, count);
  }

  const Gen2Library& m_lib;
  bool m_sane;
  std::vector<std::unique_ptr<Object>> m_objects;
  size_t m_step = 0;
};

}  // namespace

void PlayGen2(const Gen2Library& lib, bool sane, const std::vector<Gen2Action>& actions) {
  Gen2Player player(lib, sane);
  player.Play(actions);
}

}  // namespace stress

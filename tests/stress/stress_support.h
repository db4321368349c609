// What the stress runs of both generations share: a seeded generator that does
// not depend on the standard library's distributions, host-owned buffers with
// guard zones, runs in a child process with a time bound, the shrinking of a
// failing list of host actions, and the discovery of the built libraries.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace stress {

// splitmix64: the same numbers from the same seed on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : m_state(seed) {}
  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Bits() { return static_cast<uint32_t>(Next() >> 32); }
  // 0 .. n-1; 0 when n is 0.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>((Next() >> 32) % n); }
  int32_t Between(int32_t lo, int32_t hi) {  // lo .. hi inclusive
    return lo + static_cast<int32_t>(Below(static_cast<uint32_t>(hi - lo + 1)));
  }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  bool Chance(double p) { return Unit() < p; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(static_cast<uint32_t>(v.size()))];
  }

 private:
  uint64_t m_state;
};

// A stateless hash of several words, for signals that are pure functions of the clock.
inline uint64_t Mix(uint64_t a, uint64_t b = 0, uint64_t c = 0) {
  Rng r(a * 0x100000001B3ull ^ (b + 0x9E3779B97F4A7C15ull) ^ (c << 17));
  r.Next();
  return r.Next();
}

inline float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline uint32_t ToBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
// A float as text that tells every value apart (NaN payloads, -0, subnormals).
std::string FloatText(float f);

// A block buffer owned by the host, between two guard zones of canary words.
// Every word of every buffer's zones differs from the others, so a value copied
// from another buffer's zone is caught too. Under AddressSanitizer the zones are
// also poisoned, so any access to them stops the run at once with a report.
class GuardedBuffer {
 public:
  static constexpr int32_t kGuard = 32;

  explicit GuardedBuffer(int32_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  float* data() { return m_storage.data() + kGuard; }
  int32_t size() const { return m_size; }
  // True when both zones hold; else *firstBad is the index of the first overwritten
  // word, counted from the buffer's start (negative before it).
  bool Intact(int32_t* firstBad) const;

 private:
  void Poison(bool on);
  uint32_t m_canary[2 * kGuard];
  int32_t m_size;
  std::vector<float> m_storage;
};

// How one isolated run ended.
struct Outcome {
  enum Kind { kPass, kCheck, kCrash, kHang };
  Kind kind = kPass;
  std::string key;      // the kind of failure, which shrinking keeps
  std::string message;  // the check's message, or the end of what the run printed
  bool Failed() const { return kind != kPass; }
};

// Ends a run in a child process with a failed check; in-process it prints and aborts.
[[noreturn]] void Fail(const std::string& key, const std::string& message);

// Runs body in a child process that must end within `seconds`.
Outcome RunIsolated(const std::function<void()>& body, double seconds);

// Removes actions while the run still fails with the same key (delta debugging),
// then tries simpler forms of each remaining action (`simpler` lists them), within
// a budget of wall-clock time. Returns the shortest list found.
template <class Action>
std::vector<Action> Shrink(std::vector<Action> actions,
                           const std::function<Outcome(const std::vector<Action>&)>& run,
                           const std::string& key, double budgetSeconds,
                           const std::function<std::vector<Action>(const Action&)>& simpler) {
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  size_t chunks = 2;
  while (actions.size() > 1 && elapsed() < budgetSeconds) {
    const size_t n = actions.size();
    const size_t size = (n + chunks - 1) / chunks;
    bool removed = false;
    for (size_t from = 0; from < actions.size() && elapsed() < budgetSeconds;) {
      std::vector<Action> candidate(actions.begin(), actions.begin() + from);
      const size_t to = std::min(actions.size(), from + size);
      candidate.insert(candidate.end(), actions.begin() + to, actions.end());
      const Outcome o = run(candidate);
      if (o.Failed() && o.key == key) {
        actions = candidate;
        removed = true;
      } else {
        from = to;
      }
    }
    if (removed) {
      chunks = std::max<size_t>(chunks - 1, 2);
    } else {
      if (size == 1) break;
      chunks = std::min(actions.size(), chunks * 2);
    }
  }
  for (size_t k = 0; k < actions.size() && elapsed() < budgetSeconds; ++k) {
    for (const Action& form : simpler(actions[k])) {
      std::vector<Action> candidate = actions;
      candidate[k] = form;
      const Outcome o = run(candidate);
      if (o.Failed() && o.key == key) {
        actions = candidate;
        break;
      }
    }
  }
  return actions;
}

// Settings of a stress run from the environment and the command line.
struct Settings {
  int32_t seeds = 8;      // seeds 1..seeds per library
  int32_t onlySeed = 0;   // when non-zero, just this seed
  double timeout = 60.0;  // seconds one run may take
  double shrinkBudget = 240.0;
  int64_t sampleBudget = 120000;  // samples processed per run, summed over objects
  bool inProcess = false;         // run in the test process (for a debugger)
  bool verbose = false;           // print each seed's run
};
Settings& GetSettings();
// Reads HX_STRESS_SEEDS, HX_STRESS_SEED, HX_STRESS_TIMEOUT, HX_STRESS_SAMPLES,
// HX_STRESS_INPROCESS, HX_STRESS_VERBOSE and the --seeds N / --seed S options, removing those from
// argv.
void ReadSettings(int* argc, char** argv);

// The libraries in the plug-in folder: every .so, sorted by name.
std::string PluginDir();
std::vector<std::string> LibraryNames();
std::string LibraryPath(const std::string& name);

}  // namespace stress

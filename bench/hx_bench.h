// Benchmarks of modules through the stand-in host, each case beside a bare loop
// of the same arithmetic.
//
// A case builds a Host with the block size under test, adds and opens the module,
// fills its input buffers (Instance::Buffer), sends the status events that make
// them stream, and hands one block's work to Measure. Its bare loop does the same
// arithmetic over plain arrays in a function of its own, marked HX_BARE_LOOP so that
// it is not folded into the harness and runs exactly as often as Measure says.
// Both are registered at once:
//
//   HX_BENCH_CASE("SoftLimiter/static_limit", StaticLimit, BareStaticLimit)->Arg(64)->Arg(1024);
//
// Rig holds the host and the linked module of a case; MeasureProcess measures an
// instance's process calls block by block.
//
// Run directly, a benchmark binary times its cases: time per sample and the multiple
// of real time at the host's rate (named "emulated_..." where the build runs under
// qemu-i386, whose times swing from run to run). scripts/bench runs the same cases
// under an instruction counter instead: Measure then runs a fixed number of
// iterations between count marks and the script reports instructions per sample.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

// Keeps a bare loop out of the harness's loop, so it runs once per iteration.
#define HX_BARE_LOOP __attribute__((noinline))

namespace hxbench {

using CaseFunction = void (*)(benchmark::State&);

// A module case and its bare loop, registered as "<name>" and "<name>/bare" with the
// same arguments.
class CasePair {
 public:
  CasePair(const char* name, CaseFunction module, CaseFunction bare);
  CasePair* Arg(int64_t a);
  CasePair* Args(const std::vector<int64_t>& args);
  // Every combination of one value from each list, the first list varying slowest.
  CasePair* ArgsProduct(const std::vector<std::vector<int64_t>>& lists);
  CasePair* ArgNames(const std::vector<std::string>& names);

 private:
  std::string Label(const benchmark::State& state) const;
  std::string m_name;
  std::vector<std::string> m_argNames;
  size_t m_argCount = 0;
  benchmark::internal::Benchmark* m_module;
  benchmark::internal::Benchmark* m_bare;
};

#define HX_BENCH_CONCAT2(a, b) a##b
#define HX_BENCH_CONCAT(a, b) HX_BENCH_CONCAT2(a, b)
#define HX_BENCH_CASE(name, module, bare)                                       \
  static ::hxbench::CasePair* const HX_BENCH_CONCAT(hx_bench_case_, __LINE__) = \
      (new ::hxbench::CasePair(name, module, bare))

// True when the binary runs under an instruction counter (scripts/bench).
bool Counting();
// Counting: opens the counted window and says how many iterations to run in it;
// EndCounted closes it.
int64_t BeginCounted(int64_t itemsPerIteration);
void EndCounted(int64_t itemsPerIteration, int64_t iterations);
void ReportPerSample(benchmark::State& state, int64_t samplesPerIteration, double sampleRate);

// Runs `body` (one block's work, `itemsPerIteration` samples, or one event) once per
// iteration: timed by Google Benchmark, or, when counting, a fixed number of times
// between two count marks after a short warm-up.
template <class Body>
void Measure(benchmark::State& state, int64_t itemsPerIteration, Body&& body,
             double sampleRate = 44100.0) {
  if (Counting()) {
    for (int i = 0; i < 2; ++i) body();  // lazy binding and first-call paths stay outside
    const int64_t iterations = BeginCounted(itemsPerIteration);
    for (int64_t i = 0; i < iterations; ++i) body();
    EndCounted(itemsPerIteration, iterations);
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) body();
  ReportPerSample(state, itemsPerIteration, sampleRate);
}

// The rate every case runs at.
constexpr double kRate = 44100.0;

// The block size of a case: its first argument.
inline int32_t BlockOf(const benchmark::State& state) {
  return static_cast<int32_t>(state.range(0));
}

// The stand-in host around the module linked into the benchmark: blocks of `block`
// samples at kRate, every block processed (sleep requests are only logged).
class Rig {
 public:
  Rig(hxhost::EntryPoints module, int32_t block)
      : plugin(module), host(static_cast<float>(kRate), block) {
    host.honourSleep = false;
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A new instance, not yet opened (so that it can be wired first).
  hxhost::Instance& Add(int32_t pinCount = -1) { return host.Add(plugin, pinCount); }
  // A new instance, opened.
  hxhost::Instance& Open(int32_t pinCount = -1) {
    hxhost::Instance& m = Add(pinCount);
    m.Open();
    return m;
  }

  hxhost::Plugin plugin;
  hxhost::Host host;
};

// Measures m's process call over whole blocks; `out`, one of its outputs, is kept
// from being optimised away.
inline void MeasureProcess(benchmark::State& state, hxhost::Instance& m, int32_t block,
                           const float* out) {
  Measure(state, block, [&] {
    m.Process(0, block);
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

// A deterministic test signal: a sine of `cycles` cycles over n samples.
inline void FillSine(float* out, int32_t n, double cycles, double amplitude) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * cycles * i / n));
}

}  // namespace hxbench

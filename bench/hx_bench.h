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

// A deterministic test signal: a sine of `cycles` cycles over n samples.
inline void FillSine(float* out, int32_t n, double cycles, double amplitude) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * cycles * i / n));
}

}  // namespace hxbench

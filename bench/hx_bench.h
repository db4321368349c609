// Helpers for measuring a module's process calls through the stand-in host.
//
// A benchmark builds a Host with the block size under test, adds and opens the
// module, fills its input buffers once (Instance::Buffer), sends the status
// events that make the inputs stream, and then times Instance::Process(0, block)
// in the loop. ReportPerSample turns the timing into ns per sample and the
// multiple of real time at the host's rate.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "host.h"

namespace hxbench {

inline void ReportPerSample(benchmark::State& state, int64_t samplesPerIteration,
                            double sampleRate) {
  const double samples = static_cast<double>(samplesPerIteration) * state.iterations();
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Rates are inverted by the report: ns per sample, and seconds of audio per second of CPU.
  state.counters["ns_per_sample"] =
      benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] =
      benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate);
}

// A deterministic test signal: a sine of `cycles` cycles over n samples.
inline void FillSine(float* out, int32_t n, double cycles, double amplitude) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * cycles * i / n));
}

}  // namespace hxbench

// The limiter through the stand-in host beside bare loops of the same knee, with
// the limit held static and streamed.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "soft_limiter.h"

namespace {

// Bare counterpart of ProcessLimit's static branch: one double limit for the whole block.
HX_BARE_LOOP void KneeStatic(const float* in, double limit, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = SoftLimit(in[i], limit);
}

// Bare counterpart of the streaming branch: each float limit widens to double in the call.
HX_BARE_LOOP void KneeStreaming(const float* in, const float* limit, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = SoftLimit(in[i], limit[i]);
}

void LimiterThroughHost(benchmark::State& state, bool streamingLimit) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
  hxbench::FillSine(m.Buffer(Module::kSignalIn), block, 3.0, 1.5);
  hxbench::FillSine(m.Buffer(Module::kLimit), block, 1.0, 0.4);
  host.SendStatus(m, Module::kSignalIn, STATUS_STREAMING, 0);
  // A streaming limit makes ProcessLimit read m_limitBuffer sample by sample; the static 0.5 is
  // read once per call.
  if (streamingLimit) {
    host.SendStatus(m, Module::kLimit, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, Module::kLimit, 0.5f, 0);
  }
  // 2 is kModeLimit in Module's Mode enum; only a Mode event selects a process function, so
  // without it nothing would be limited.
  host.SetValue(m, Module::kMode, 2, 0);
  host.RunBlock();  // delivers the events
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kOut));
}

void StaticLimit(benchmark::State& s) {
  LimiterThroughHost(s, false);
}
void StreamingLimit(benchmark::State& s) {
  LimiterThroughHost(s, true);
}

void BareStaticLimit(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  std::vector<float> in(block), out(block);
  hxbench::FillSine(in.data(), block, 3.0, 1.5);
  hxbench::Measure(state, block, [&] {
    KneeStatic(in.data(), 0.5, out.data(), block);
    // Keeping the last output alive stops the compiler dropping the loop's stores.
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

void BareStreamingLimit(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  std::vector<float> in(block), limit(block), out(block);
  hxbench::FillSine(in.data(), block, 3.0, 1.5);
  hxbench::FillSine(limit.data(), block, 1.0, 0.4);
  hxbench::Measure(state, block, [&] {
    KneeStreaming(in.data(), limit.data(), out.data(), block);
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

// Each case pairs the host-driven function with its bare loop, at block sizes 64 and 1024.
HX_BENCH_CASE("SoftLimiter/static_limit", StaticLimit, BareStaticLimit)->Arg(64)->Arg(1024);
HX_BENCH_CASE("SoftLimiter/streaming_limit", StreamingLimit, BareStreamingLimit)
    ->Arg(64)
    ->Arg(1024);

}  // namespace

/*
 * Registers each module case beside its bare loop, remembers every benchmark so a counting run can
 * fix them to one iteration, and reports per-sample and real-time rates when timing. Each
 * registered lambda stores its case's label in g_label before running the case, so that EndCounted
 * can tag the counted window with that label. main calls PrepareRun before handing the arguments
 * to Google Benchmark.
 */
#include "hx_bench.h"

#include <algorithm>

#include "hx_count.h"

namespace hxbench {
namespace {

// Samples each counted case processes: enough that per-call costs are read per
// sample, few enough that a run under the emulator takes seconds.
constexpr int64_t kCountedItems = 1 << 16;

// A function-local static is built on first use, so HX_BENCH_CASE initializers in other files can
// register before this file's globals are initialized.
std::vector<benchmark::internal::Benchmark*>& Registered() {
  static std::vector<benchmark::internal::Benchmark*> all;
  return all;
}

// Label of the case now running; set by CasePair's lambdas and read by EndCounted.
std::string g_label;

}  // namespace

CasePair::CasePair(const char* name, CaseFunction module, CaseFunction bare) : m_name(name) {
  // Capturing this is valid because HX_BENCH_CASE allocates each pair with new and nothing here
  // deletes it.
  m_module = benchmark::RegisterBenchmark(name, [this, module](benchmark::State& s) {
    g_label = "module " + Label(s);
    module(s);
  });
  m_bare =
      benchmark::RegisterBenchmark((m_name + "/bare").c_str(), [this, bare](benchmark::State& s) {
        g_label = "bare " + Label(s);
        bare(s);
      });
  Registered().push_back(m_module);
  Registered().push_back(m_bare);
}

CasePair* CasePair::Arg(int64_t a) {
  return Args({a});
}

CasePair* CasePair::Args(const std::vector<int64_t>& args) {
  // Only the last call's size is kept, so Label assumes every argument set of a pair has the same
  // length.
  m_argCount = args.size();
  m_module->Args(args);
  m_bare->Args(args);
  return this;
}

// For example, lists {{64, 1024}, {0, 1}} register (64,0), (64,1), (1024,0), (1024,1).
CasePair* CasePair::ArgsProduct(const std::vector<std::vector<int64_t>>& lists) {
  std::vector<int64_t> args(lists.size());
  // The lambda takes itself as self, since a lambda cannot name itself in order to recurse.
  auto fill = [&](auto& self, size_t i) -> void {
    if (i == lists.size()) {
      Args(args);
      return;
    }
    for (int64_t v : lists[i]) {
      args[i] = v;
      self(self, i + 1);
    }
  };
  fill(fill, 0);
  return this;
}

CasePair* CasePair::ArgNames(const std::vector<std::string>& names) {
  m_argNames = names;
  m_module->ArgNames(names);
  m_bare->ArgNames(names);
  return this;
}

std::string CasePair::Label(const benchmark::State& state) const {
  std::string label = m_name;
  for (size_t i = 0; i < m_argCount; ++i) {
    label += "/";
    // A missing or empty name leaves the bare value, as in "Envelope/block:64/contour:1".
    if (i < m_argNames.size() && !m_argNames[i].empty()) label += m_argNames[i] + ":";
    label += std::to_string(state.range(i));
  }
  return label;
}

bool Counting() {
  return hxcount::Enabled();
}

int64_t BeginCounted(int64_t itemsPerIteration) {
  hxcount::Begin();
  // Ceiling division: a block of 1024 gives 64 iterations, one event per iteration gives 65536.
  return std::max<int64_t>(1, (kCountedItems + itemsPerIteration - 1) / itemsPerIteration);
}

void EndCounted(int64_t itemsPerIteration, int64_t iterations) {
  // The item total lets the script divide the window's instructions into per-sample figures.
  hxcount::End(g_label, iterations * itemsPerIteration);
}

#ifdef HX_EMULATED
constexpr const char* kPerSampleName = "emulated_per_sample";
constexpr const char* kRealtimeName = "emulated_x_realtime";
#else
constexpr const char* kPerSampleName = "per_sample";
constexpr const char* kRealtimeName = "x_realtime";
#endif

void ReportPerSample(benchmark::State& state, int64_t samplesPerIteration, double sampleRate) {
  const double samples = static_cast<double>(samplesPerIteration) * state.iterations();
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Time per sample (an inverted rate), and seconds of audio per second of CPU.
  state.counters[kPerSampleName] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters[kRealtimeName] =
      benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate);
}

void PrepareRun() {
  // Counting, Measure runs its own fixed loop; the benchmark's own loop runs once.
  if (Counting())
    for (auto* b : Registered()) b->Iterations(1);
#ifdef HX_EMULATED
  benchmark::AddCustomContext("timing",
                              "emulated under qemu-i386: times swing from run to run; compare "
                              "instructions per sample (scripts/bench)");
#else
  benchmark::AddCustomContext("timing", "native");
#endif
}

}  // namespace hxbench

int main(int argc, char** argv) {
  hxbench::PrepareRun();
  // Counting, cases registered without HX_BENCH_CASE have nothing to count: one short
  // round each rather than their timed runs.
  std::vector<char*> args(argv, argv + argc + 1);  // with argv's closing null
  // A writable array, since argv holds char* and a string literal cannot be stored there.
  char shortRuns[] = "--benchmark_min_time=0.000000001";
  if (hxbench::Counting()) args.insert(args.begin() + 1, shortRuns);
  // The closing null is not counted.
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

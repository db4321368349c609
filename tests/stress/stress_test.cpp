// Every library in the plug-in folder under randomised host runs, one CTest
// test per library. A failing run prints its seed and the shortest list of
// host actions found that still fails the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "gen1_stress.h"
#include "gen2_stress.h"
#include "stress_support.h"

namespace {

using stress::Exemption;

// Inputs the runs treat apart, one row per deliverable and pin label.
//
// kGrowsWithoutBound: values inside the input's stated range make the output grow
// without bound by design (a loop gain above 1, coefficients of an unstable filter).
// While such an input is outside [safe lo, safe hi] (volts for sample pins) its
// module's outputs are not checked for NaN and infinities; at the end of the run the
// input goes back to the middle of the safe range and the outputs must be finite
// again within the recovery time (samples, and at least the blocks given last).
//
// kCarriesAddress: the pin carries an address published by another module; the runs
// send it only 0.
//
//   {deliverable, pin label, kind, safe lo, safe hi, recovery samples, reason[, blocks]}
const std::vector<Exemption> kExemptions = {
    // The engine runs whatever coefficients it is given: poles outside the unit circle
    // grow within a call until they overflow (b1 at -210 V with b2 at 0 V gives -inf in
    // one block). Inside these boxes every stage is stable (|b1| < 1 + b2, |b2| < 1) and
    // eight stages of gain stay far from overflow. Each stage's output memory is limited
    // between calls, but its input memory is what the stage before gave: stage n is
    // finite again n - 1 calls after the first, so recovery allows eight blocks.
    {"biquad_engine", "a0 (*)", Exemption::kGrowsWithoutBound, -20.0, 20.0, 0,
     "a huge input coefficient overflows eight stages of gain", 8},
    {"biquad_engine", "a1", Exemption::kGrowsWithoutBound, -20.0, 20.0, 0,
     "a huge input coefficient overflows eight stages of gain", 8},
    {"biquad_engine", "a2", Exemption::kGrowsWithoutBound, -20.0, 20.0, 0,
     "a huge input coefficient overflows eight stages of gain", 8},
    {"biquad_engine", "b1", Exemption::kGrowsWithoutBound, -5.0, 5.0, 0,
     "an output coefficient outside the stability triangle grows without bound", 8},
    {"biquad_engine", "b2", Exemption::kGrowsWithoutBound, -4.0, 9.0, 0,
     "an output coefficient outside the stability triangle grows without bound", 8},
    // In Coeff mode the rates are the coefficients themselves: above 1 (10 V) the distance
    // to the input grows geometrically by that factor every sample.
    {"tracking_capacitor", "Charge", Exemption::kGrowsWithoutBound, -10.0, 10.0, 4096,
     "a Coeff-mode charge coefficient above 1 grows geometrically"},
    {"tracking_capacitor", "Discharge", Exemption::kGrowsWithoutBound, -10.0, 10.0, 4096,
     "a Coeff-mode discharge coefficient above 1 grows geometrically"},
    // The echo's loop gain is feedback times the damper's gain (1 for damping in [0, 1),
    // up to (1 - d) / (1 + d) below 0) times, in the Output modes, the tap's volume.
    // Above 1 the echoes grow to the edge of the float range (the line keeps 0 in place
    // of an overflow), where any gain above 1 on the way out overflows.
    {"stereo_echo", "Feedback +/-10", Exemption::kGrowsWithoutBound, -9.9, 9.9, 4096,
     "a feedback of 1 (10 V) or more is a loop gain of 1 or more"},
    {"stereo_echo", "Damping +10", Exemption::kGrowsWithoutBound, 0.0, 9.9, 4096,
     "a damping outside [0, 1) makes the damper gain more than 1 at some frequency"},
    {"stereo_echo", "1 Volume 10=100%", Exemption::kGrowsWithoutBound, -10.0, 10.0, 4096,
     "in the Output modes a volume above 1 (10 V) raises the loop gain above the feedback"},
};

uint64_t NameHash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return h;
}

std::vector<int32_t> Seeds() {
  const stress::Settings& s = stress::GetSettings();
  std::vector<int32_t> seeds;
  if (s.onlySeed != 0) return {s.onlySeed};
  for (int32_t k = 1; k <= s.seeds; ++k) seeds.push_back(k);
  return seeds;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs the seeds; on the first failure shrinks it and reports.
template <class Action>
struct Driver {
  std::function<std::vector<Action>(uint64_t)> make;
  std::function<void(const std::vector<Action>&, uint64_t)> play;
  std::function<std::string(uint64_t)> describeRun;
  std::function<std::string(const Action&)> describe;
  std::function<std::vector<Action>(const Action&)> simpler;
  std::function<void(std::vector<Action>&)> number;
};

template <class Action>
void RunSeeds(const std::string& library, const Driver<Action>& d) {
  const stress::Settings& s = stress::GetSettings();
  const auto start = std::chrono::steady_clock::now();
  int32_t runs = 0;
  for (int32_t seed : Seeds()) {
    const uint64_t mixed = stress::Mix(static_cast<uint64_t>(seed), NameHash(library));
    const std::vector<Action> actions = d.make(mixed);
    const std::function<stress::Outcome(const std::vector<Action>&)> run =
        [&](const std::vector<Action>& list) {
          return stress::RunIsolated([&] { d.play(list, mixed); }, s.timeout);
        };
    const auto runStart = std::chrono::steady_clock::now();
    const stress::Outcome first = run(actions);
    ++runs;
    if (s.verbose)
      std::printf("[ stress   ] %s seed %d: %zu actions, %.2f s; %s\n", library.c_str(), seed,
                  actions.size(), Seconds(runStart), d.describeRun(mixed).c_str());
    if (!first.Failed()) continue;

    std::vector<Action> shrunk =
        stress::Shrink<Action>(actions, run, first.key, s.shrinkBudget, d.simpler);
    d.number(shrunk);
    stress::Outcome last = run(shrunk);
    if (!last.Failed() || last.key != first.key) last = first;
    const bool whole = shrunk.size() == actions.size();
    std::ostringstream report;
    report << library << ": seed " << seed << " fails: " << last.key << "\n"
           << "  " << d.describeRun(mixed) << "\n"
           << "  " << last.message << "\n"
           << "  reproduced by these " << shrunk.size() << " host actions"
           << (whole ? "" : " (shrunk from " + std::to_string(actions.size()) + ")") << ":\n";
    for (size_t k = 0; k < shrunk.size(); ++k)
      report << "    " << (k + 1) << ". " << d.describe(shrunk[k]) << "\n";
    report << "  again: HX_STRESS_SEED=" << seed << " "
           << "stress_test --gtest_filter='Stress/*/" << library << "'\n";
    ADD_FAILURE() << report.str();
    return;
  }
  std::printf("[ stress   ] %s: %d seeded runs, %.1f s\n", library.c_str(), runs, Seconds(start));
}

class StressTest : public ::testing::TestWithParam<std::string> {};

TEST_P(StressTest, RandomisedHostRuns) {
  const std::string name = GetParam();
  const stress::Settings& s = stress::GetSettings();

  std::unique_ptr<stress::Gen1Library> gen1 = stress::LoadGen1(name, kExemptions);
  if (gen1->plugin) {
    stress::WarmUpGen1(*gen1);
    Driver<stress::Gen1Action> d;
    d.make = [&](uint64_t seed) {
      return stress::MakeGen1Actions(*gen1, stress::MakeGen1Config(seed), seed, s.sampleBudget);
    };
    d.play = [&](const std::vector<stress::Gen1Action>& list, uint64_t seed) {
      stress::PlayGen1(*gen1, stress::MakeGen1Config(seed), list);
    };
    d.describeRun = [](uint64_t seed) { return stress::MakeGen1Config(seed).Describe(); };
    d.describe = [&](const stress::Gen1Action& a) { return a.Describe(*gen1); };
    d.simpler = stress::SimplerGen1;
    d.number = stress::NumberGen1;
    RunSeeds(name, d);
    return;
  }
  std::unique_ptr<stress::Gen2Library> gen2 = stress::LoadGen2(name);
  if (gen2->factory != nullptr) {
    ASSERT_FALSE(gen2->ids.empty()) << name << ": the factory creates no module we can find";
    auto sane = [](uint64_t seed) { return (seed & 1) == 0; };
    Driver<stress::Gen2Action> d;
    d.make = [&](uint64_t seed) {
      return stress::MakeGen2Actions(*gen2, sane(seed), seed, s.sampleBudget);
    };
    d.play = [&](const std::vector<stress::Gen2Action>& list, uint64_t seed) {
      stress::PlayGen2(*gen2, sane(seed), list);
    };
    d.describeRun = [&](uint64_t seed) {
      return std::string(sane(seed) ? "sane host answers only"
                                    : "wild host answers (NaN, 0 and negative rates)");
    };
    d.describe = [&](const stress::Gen2Action& a) { return a.Describe(*gen2); };
    d.simpler = stress::SimplerGen2;
    d.number = stress::NumberGen2;
    RunSeeds(name, d);
    return;
  }
  FAIL() << name << " is no module library: " << gen1->error << "; " << gen2->error;
}

INSTANTIATE_TEST_SUITE_P(Stress, StressTest, ::testing::ValuesIn(stress::LibraryNames()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StressTest);

// Every deliverable the build declares is in the folder the runs scan.
TEST(StressCoverage, EveryDeliverableIsInThePluginFolder) {
  const std::vector<std::string> found = stress::LibraryNames();
  std::stringstream declared(HX_STRESS_DELIVERABLES);
  std::string name;
  while (std::getline(declared, name, ',')) {
    if (name.empty()) continue;
    EXPECT_NE(std::find(found.begin(), found.end(), name), found.end())
        << name << ".so is missing from " << stress::PluginDir();
  }
}

}  // namespace

int main(int argc, char** argv) {
  stress::ReadSettings(&argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

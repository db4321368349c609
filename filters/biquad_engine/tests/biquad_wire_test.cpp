// The coefficient generator wired to the engine, both loaded from their built
// libraries: the five coefficient signals and the filter function reach the engine,
// the filters sound as their transfer functions say, and the lowest cutoffs settle.
#include "biquad_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Pin numbers, in description order.
enum GeneratorPin {
  kPitch = 0,
  kRes = 1,
  kGain = 2,
  kFilterType = 3,
  kGenQuality = 4,
  kGenActive = 5,
  kCoef0 = 6,  // a0, a1, a2, b1, b2 at 6 to 10
  kGenFunction = 11,
  kPitchMode = 12,
  kOutputToEngine = 13,
  kGenCascade = 14,
  kResBalancing = 15,
};
enum EnginePin {
  kAudioIn = 0,
  kEngCoef0 = 1,  // a0 to b2 at 1 to 5
  kOut = 6,
  kEngCascade = 7,
  kEngFunction = 8,
  kEngQuality = 9,
  kCoeffInputs = 11,
};
enum Type : int16_t {
  OFF,
  BYPASS,
  LPF_A,
  LPF_B,
  LPF_C,
  LPF_D,
  LPF_E,
  HPF_A,
  HPF_B,
  HPF_C,
  HPF_D,
  HPF_E,
  BPF,
  BPF_PEAK,
  NOTCH,
  NOTCH_2,
  PARAMETRIC,
  ALLPASS,
};
const char* const kTypeNames[] = {"Off",   "Bypass",   "LPF A", "LPF B",   "LPF C",      "LPF D",
                                  "LPF E", "HPF A",    "HPF B", "HPF C",   "HPF D",      "HPF E",
                                  "BPF",   "BPF Peak", "Notch", "Notch 2", "Parametric", "Allpass"};
constexpr int16_t kOct = 0, kKhz = 1;

const hxhost::Plugin& Library(const char* name) {
  static std::unique_ptr<hxhost::Plugin> generator, engine;
  std::unique_ptr<hxhost::Plugin>& lib =
      std::string(name) == "biquad_coefficients" ? generator : engine;
  if (!lib) {
    std::string error;
    lib = hxhost::Plugin::Open(hxtest::LibraryPath(name), &error);
    if (!lib) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
  }
  return *lib;
}

using Set = std::array<double, 5>;

// A generator added before the engine, its five coefficients and its filter function
// wired to the engine's inputs.
struct Patch {
  explicit Patch(float rate = 44100.0f, int32_t block = 64) : host(rate, block) {
    gen.Open();
    eng.Open();
    for (int p = 0; p < 5; ++p) host.Connect(gen, kCoef0 + p, eng, kEngCoef0 + p);
    host.Connect(gen, kGenFunction, eng, kEngFunction);
    host.ApplyDefaults(gen);
    host.ApplyDefaults(eng);
  }
  void Generator(int16_t type, int16_t mode, float P, float R = 0.5f, float G = 0.5f) {
    const uint32_t t = host.Clock();
    host.SetValue(gen, kPitchMode, mode, t);
    host.SetValue(gen, kFilterType, type, t);
    host.SetStatic(gen, kPitch, P, t);
    host.SetStatic(gen, kRes, R, t);
    host.SetStatic(gen, kGain, G, t);
  }
  Set Coefficients(int32_t i = 0) {
    Set s;
    for (int p = 0; p < 5; ++p) s[p] = gen.Buffer(kCoef0 + p)[i];
    return s;
  }
  // Renders `samples` of the engine's output, with the coefficient set the engine saw
  // at each sample (index i when it reads per sample, the call's first index otherwise;
  // the calls here are whole blocks).
  std::vector<float> Render(uint32_t samples, bool perSample, std::vector<Set>* sets = nullptr) {
    std::vector<float> out;
    while (out.size() < samples) {
      host.RunBlock();
      for (int32_t i = 0; i < host.BlockSize(); ++i) {
        out.push_back(eng.Buffer(kOut)[i]);
        if (sets) sets->push_back(Coefficients(perSample ? i : 0));
      }
    }
    out.resize(samples);
    if (sets) sets->resize(samples);
    return out;
  }

  hxhost::Host host;
  hxhost::Instance& gen = host.Add(Library("biquad_coefficients"));
  hxhost::Instance& eng = host.Add(Library("biquad_engine"));
};

// One stage as written: y = a0·x + a1·x1 + a2·x2 − b1·y1 − (b2·y2 + 1e-18).
struct Stage {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  float Step(float in, const Set& c) {
    const double x = in;
    const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - (c[4] * y2 + 1e-18f);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
  }
};

float Input(uint32_t c) {
  return static_cast<float>(0.5 * std::sin(0.3 * c) + 0.2 * std::sin(2.1 * c));
}

// ------------------------------------------------------------------ the wire

TEST(BiquadWire, CoefficientsAndFilterFunctionReachTheEngine) {
  enum Expect { kSilence, kCopy, kFilter };
  struct Row {
    const char* what;
    int16_t type;
    bool sweep;  // the cutoff streams
    int16_t quality;
    int16_t yes;  // "Output to VA_Zoravo_Durizo?" and "RZ_Filter_Coeff Inputs?": 0 Yes, 1 No
    Expect expect;
    bool perSample;
    int16_t function;
  };
  const Row rows[] = {
      {"Off", OFF, false, 0, 1, kSilence, false, biquad::FILTER_OFF},
      {"Bypass", BYPASS, false, 0, 1, kCopy, false, biquad::FILTER_BYPASS},
      {"LPF B, static", LPF_B, false, 0, 1, kFilter, false, biquad::FILTER_IIR},
      {"LPF B, sweep, Realtime", LPF_B, true, 0, 1, kFilter, true, biquad::FILTER_IIR},
      {"Notch, sweep, Realtime", NOTCH, true, 0, 0, kFilter, true, biquad::FILTER_IIR},
      {"LPF B, sweep, Economy, No", LPF_B, true, 1, 1, kFilter, false, biquad::FILTER_IIR},
      {"HPF D, sweep, Economy, Yes", HPF_D, true, 1, 0, kFilter, false, biquad::FILTER_IIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Patch patch;
    patch.Generator(row.type, kOct, 0.4f, 0.7f);
    if (row.sweep)
      patch.host.SetStreaming(
          patch.gen, kPitch, [](uint32_t c) { return 0.2f + 0.3f * std::sin(0.01f * c); }, 0);
    patch.host.SetValue(patch.gen, kGenQuality, row.quality, 0);
    patch.host.SetValue(patch.eng, kEngQuality, row.quality, 0);
    patch.host.SetValue(patch.gen, kOutputToEngine, row.yes, 0);
    patch.host.SetValue(patch.eng, kCoeffInputs, row.yes, 0);
    patch.host.SetValue(patch.eng, kEngCascade, 1, 0);
    patch.host.SetStreaming(patch.eng, kAudioIn, Input, 0);
    std::vector<Set> sets;
    const std::vector<float> out = patch.Render(512, row.perSample, &sets);
    EXPECT_EQ(*static_cast<int16_t*>(patch.eng.Pin(kEngFunction).variable), row.function);
    Stage first, second;
    for (uint32_t i = 0; i < out.size(); ++i) {
      const float expected = row.expect == kSilence ? 0.0f
                             : row.expect == kCopy
                                 ? Input(i)
                                 : second.Step(first.Step(Input(i), sets[i]), sets[i]);
      ASSERT_EQ(out[i], expected) << i;
    }
    if (row.sweep && row.expect == kFilter) {
      EXPECT_NE(sets.front(), sets.back()) << "the coefficients moved";
    }
  }
}

// Switching the generator to Off reaches the engine as a Filter Function event: silence,
// and the stages start from cleared memory when the filter returns.
TEST(BiquadWire, FunctionChangesClearTheEngine) {
  Patch patch;
  patch.Generator(LPF_D, kKhz, 0.1f, 0.9f);
  patch.host.SetStreaming(patch.eng, kAudioIn, Input, 0);
  patch.Render(256, false);
  patch.host.SetValue(patch.gen, kFilterType, OFF, patch.host.Clock());
  EXPECT_EQ(patch.Render(64, false), std::vector<float>(64, 0.0f));
  const uint32_t back = patch.host.Clock();
  patch.host.SetValue(patch.gen, kFilterType, LPF_D, back);
  std::vector<Set> sets;
  const std::vector<float> out = patch.Render(128, false, &sets);
  Stage stage;
  for (uint32_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], stage.Step(Input(back + i), sets[i])) << i;
}

// ------------------------------------------------------------------ as a user hears it

Complex Transfer(const Set& c, double f, double fs) {
  const Complex z1 = std::polar(1.0, -2 * kPi * f / fs);
  return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
}

// The DFT of a measured impulse response at one frequency.
Complex Measured(const std::vector<float>& h, double f, double fs) {
  Complex sum = 0;
  for (size_t n = 0; n < h.size(); ++n)
    sum += static_cast<double>(h[n]) * std::polar(1.0, -2 * kPi * f * static_cast<double>(n) / fs);
  return sum;
}

// Renders the engine's impulse response until it has died away.
std::vector<float> ImpulseResponse(Patch& patch) {
  std::vector<float> h;
  float peak = 0;
  for (;;) {
    const std::vector<float> chunk = patch.Render(4096, false);
    float tail = 0;
    for (float v : chunk) tail = std::max(tail, std::fabs(v));
    peak = std::max(peak, tail);
    h.insert(h.end(), chunk.begin(), chunk.end());
    if (tail < 1e-10f * peak || h.size() >= (1u << 18)) return h;
  }
}

// Analog prototypes through the bilinear transform, Ω = tan(πf/fs)/tan(πfc/fs).
struct Textbook {
  double fc, fs;
  double Omega(double f) const { return std::tan(kPi * f / fs) / std::tan(kPi * fc / fs); }
  // Two-pole low- and high-pass with damping d (1/Q).
  double LowPass(double f, double d) const {
    const double w = Omega(f);
    return 1.0 / std::abs(Complex(1 - w * w, d * w));
  }
  double HighPass(double f, double d) const { return Omega(f) * Omega(f) * LowPass(f, d); }
  double Notch(double f, double d) const {
    const double w = Omega(f);
    return std::fabs(1 - w * w) * LowPass(f, d);
  }
  // Peak: (1 − Ω² + jΩ·boost) / (1 − Ω² + jΩ·cut).
  double Peak(double f, double boost, double cut) const {
    const double w = Omega(f);
    return std::abs(Complex(1 - w * w, boost * w)) / std::abs(Complex(1 - w * w, cut * w));
  }
};

// The textbook magnitude of the types that are textbook designs, from the formulas'
// resonance terms (k = 1); NaN for the others.
double TextbookMagnitude(int16_t type, const Textbook& t, double f, double R, double G) {
  const double rA = 1.5 * (1.01f - R), gainA = 0.5 * (1.01f - R) + 0.5;
  const double rB_low = 1.5 * (1.001f - R), rB_high = 1.5 * (1.01f - R);
  const double qC = std::pow(0.9f + R, 4), qD = std::pow(0.45f + (0.5 + (R - 0.5)), 8);
  const double qE = std::pow(1 + R * R, 8) / 2;
  switch (type) {
    case LPF_A:
      return gainA * t.LowPass(f, rA);  // carries a pass-band gain
    case LPF_B:
      return t.LowPass(f, rB_low);
    case LPF_C:
      return t.LowPass(f, 1 / qC);
    case LPF_D:
      return t.LowPass(f, 1 / qD);
    case LPF_E:
      return t.LowPass(f, 1 / qE);
    case HPF_A:
      return gainA * t.HighPass(f, rA);
    case HPF_B:
      return t.HighPass(f, rB_high);
    case HPF_C:
      return t.HighPass(f, 1 / qC);
    case HPF_D:
      return t.HighPass(f, 1 / qD);
    case HPF_E:
      return t.HighPass(f, 1 / qE);  // with inverted polarity
    case NOTCH_2:
      return t.Notch(f, 2 / (std::pow(2 * (1 - R), 6) + 0.001f));
    case PARAMETRIC: {
      const double b = 1 / (10 * (std::pow(R, 4) + 0.001f));
      return t.Peak(f, G * b, (1.001f - G) * b);
    }
    case ALLPASS:
      return 1.0;
    default:
      return std::nan("");  // BPF and BPF Peak are resonators, Notch normalises one side
  }
}

// An impulse through generator and engine: the measured magnitude follows each type's
// own transfer function (raised to the number of stages); the textbook designs match
// their prototypes at the cutoff, in the pass band and in the stop band.
TEST(BiquadResponse, ImpulseResponseMatchesTheTransferFunction) {
  struct Setting {
    int16_t mode;
    float P;
    double fc;  // the cutoff the position stands for
    float R, G;
    int16_t cascade;
  };
  const Setting settings[] = {
      {kKhz, 0.1f, 1000.0, 0.5f, 0.8f, 0},
      {kKhz, 0.1f, 1000.0, 0.8f, 0.3f, 1},
      {kOct, 0.5f, 440.0, 0.3f, 0.5f, 0},
      {kOct, 0.8f, 440.0 * 8, 0.6f, 0.6f, 2},
  };
  const double fs = 44100.0;
  double worstOwn = 0, worstTextbook = 0;
  for (const Setting& s : settings) {
    for (int16_t type = LPF_A; type <= ALLPASS; ++type) {
      SCOPED_TRACE(std::string(kTypeNames[type]) + " fc " + std::to_string(s.fc) + " R " +
                   std::to_string(s.R) + " cascade " + std::to_string(s.cascade + 1));
      Patch patch;
      patch.Generator(type, s.mode, s.P, s.R, s.G);
      patch.host.SetValue(patch.eng, kEngCascade, s.cascade, 0);
      const uint32_t start = 64;
      patch.host.SetStreaming(
          patch.eng, kAudioIn, [](uint32_t c) { return c == 64 ? 1.0f : 0.0f; }, 0);
      patch.Render(start, false);
      const std::vector<float> h = ImpulseResponse(patch);
      ASSERT_LT(h.size(), 1u << 18) << "the response has died away";
      const Set c = patch.Coefficients();
      const Textbook book{s.fc, fs};
      for (double ratio : {0.1, 0.5, 1.0, 2.0, 4.0}) {
        const double f = s.fc * ratio;
        const Complex own = std::pow(Transfer(c, f, fs), s.cascade + 1);
        const double measured = std::abs(Measured(h, f, fs));
        // Float outputs carry rounding noise of about 1e-7 of the signal.
        EXPECT_NEAR(measured, std::abs(own), 1e-6 + 1e-5 * std::abs(own)) << "at " << f << " Hz";
        if (std::abs(own) > 1e-2)
          worstOwn = std::max(worstOwn, std::fabs(measured / std::abs(own) - 1));
        const double textbook = std::pow(TextbookMagnitude(type, book, f, s.R, s.G), s.cascade + 1);
        if (std::isnan(textbook)) continue;
        if (textbook < 1e-3) {  // at a notch
          EXPECT_NEAR(std::abs(own), textbook, 1e-4) << "at " << f << " Hz against the textbook";
          continue;
        }
        const double db = 20 * std::log10(std::abs(own) / textbook);
        EXPECT_LT(std::fabs(db), 0.01) << "at " << f << " Hz against the textbook";
        worstTextbook = std::max(worstTextbook, std::fabs(db));
      }
      // What sets the types apart from the textbook, by design.
      if (type == HPF_E) {
        EXPECT_LT(Transfer(c, fs / 2, fs).real(), 0) << "inverted polarity";
      }
      if (type == HPF_B) {
        EXPECT_GT(Transfer(c, fs / 2, fs).real(), 0);
      }
      if (type == ALLPASS) {
        EXPECT_NEAR(Transfer(c, s.fc, fs).real(), -1.0, 1e-3) << "half a turn at the cutoff";
      }
      if (type == NOTCH) {
        EXPECT_LT(std::abs(Transfer(c, s.fc, fs)), 1e-3) << "zeros on the cutoff";
        EXPECT_NEAR(std::abs(Transfer(c, fs / 2, fs)), 1.0, 1e-5) << "the far side is unity";
        EXPECT_GT(std::fabs(std::abs(Transfer(c, 0, fs)) - 1.0), 1e-3) << "the near side is not";
      }
      if (type == BPF || type == BPF_PEAK) {  // poles at the cutoff's angle
        EXPECT_NEAR(std::acos(-c[3] / (2 * std::sqrt(c[4]))), 2 * kPi * s.fc / fs, 1e-4);
      }
    }
  }
  std::printf(
      "[ response ] worst deviation from the own transfer function %.2e (relative, "
      "where |H| > 0.01), from the textbook %.4f dB\n",
      worstOwn, worstTextbook);
}

// ------------------------------------------------------------------ the lowest cutoffs

// A static input through every type at the lowest pitch settles, at every rate: the
// engine finds a flat block and holds its DC response instead of running to ±10. (At
// R = 0 the D variants' Q of 0.45⁸ leaves a pole so close to 1 that settling takes
// millions of samples: sluggish by design, not unstable.)
TEST(BiquadResponse, LowestCutoffSettlesAtEveryRate) {
  struct Case {
    float rate, R;
  };
  const Case cases[] = {{22050, 0.5f}, {44100, 0.5f}, {48000, 0.5f}, {96000, 0.5f}, {192000, 0.5f}};
  for (const Case& k : cases) {
    for (int16_t type = LPF_A; type <= ALLPASS; ++type) {
      SCOPED_TRACE(std::string(kTypeNames[type]) + " rate " + std::to_string(k.rate) + " R " +
                   std::to_string(k.R));
      Patch patch(k.rate, 512);
      patch.Generator(type, kOct, -1.0f, k.R);
      patch.host.SetStatic(patch.eng, kAudioIn, 0.5f, 0);
      bool settled = false;
      for (int block = 0; block < 4000 && !settled; ++block) {
        patch.host.RunBlock();
        const hxtest::Anns out = hxtest::Announcements(patch.eng, kOut);
        settled = !out.empty() && out.back().status == STATUS_CHANGED;
      }
      EXPECT_TRUE(settled);
      if (!settled) continue;
      patch.host.RunBlock();
      const Set c = patch.Coefficients();
      const double dc = 0.5 * std::abs(Transfer(c, 0, k.rate));
      EXPECT_NEAR(std::fabs(patch.eng.Buffer(kOut)[0]), dc, 1e-4 + 1e-3 * dc);
    }
  }
}

}  // namespace

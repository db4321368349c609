// The wavetable generator through the stand-in host. Opening one builds 84 MB of
// tables (seconds under emulation), so everything that needs open objects runs
// in one test on the built library.
#include "wavetable_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hx_test.h"
#include "linked_module.h"

namespace {

using osc::WAVETABLE_STRIDE;

const char kList[] =
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
    "48=47,64=63,96=95,128=127,256=255,512=511,1024=1023";

int16_t EnumValue(hxhost::Instance& m, int32_t pin) {
  return *static_cast<const int16_t*>(m.Pin(pin).variable);
}
int32_t IntValue(hxhost::Instance& m, int32_t pin) {
  return *static_cast<const int32_t*>(m.Pin(pin).variable);
}

// Point j of table t of a set whose series is a_h = sign * 1/h (saw or ramp),
// tapered and normalised, from the sines directly.
double SawPoint(double sign, int32_t t, int32_t j) {
  std::vector<long double> a(1024);
  long double norm = 0.0L;
  for (int32_t h = 1; h <= 1024; ++h) {
    const double taper = h >= 897 ? 1.0 - (h - 897) / 128.0 : 1.0;
    a[h - 1] = static_cast<float>(static_cast<float>(sign / h) * taper);
    norm += std::fabs(a[h - 1]) / h;
  }
  long double sum = 0.0L;
  for (int32_t h = 1; h <= t + 1; ++h) {
    const float s = static_cast<float>(0.5 * std::sin(2.0 * M_PI * ((h * j) % 2048) / 2048.0));
    sum += s * static_cast<long double>(static_cast<float>(a[h - 1] / norm));
  }
  return static_cast<double>(sum);
}

// Table t, point j of the square: odd harmonics 1/h, tapered from 897 on.
double SquarePoint(int32_t t, int32_t j) {
  auto amplitude = [](int32_t h) {
    const double taper = h >= 897 ? 1.0 - (h - 897) / 128.0 : 1.0;
    return static_cast<long double>(static_cast<float>(static_cast<float>(1.0 / h) * taper));
  };
  long double norm = 0.0L;
  for (int32_t h = 1; h <= 1024; h += 2) norm += amplitude(h) / h;
  long double sum = 0.0L;
  for (int32_t h = 1; h <= t + 1; h += 2)
    sum += 0.5L * std::sin(2.0L * M_PI * ((h * j) % 2048) / 2048.0L) * amplitude(h) / norm;
  return static_cast<double>(sum);
}

TEST(WavetableGenerator, DescribesItselfBuildsOncePublishesAndRelays) {
  std::vector<std::string> names;
  for (int32_t n = 1; n <= 32; ++n) names.push_back("Harmonics " + std::to_string(n));
  std::vector<hxtest::PinRow> rows = {{"*RZ_Osc_Link_2z1024", DT_INT, DR_OUT}};
  for (int32_t n = 1; n <= 32; ++n) {
    rows.push_back({names[n - 1].c_str(), DT_ENUM, DR_IN, "1023", kList});
    rows.push_back({names[n - 1].c_str(), DT_ENUM, DR_OUT, "1023", kList});
  }
  auto lib = hxtest::ExpectLibrary(
      "wavetable_generator",
      {"RZ_Extended_DorEZ_2z1024", "OscWaveTable_Extended_2z1024h_RZ2010",
       "RZ_Osc WaveTable Generator\nVer:2.90\n\nCreates 'Replacement' wavetables which remove the "
       "'ringing' sound in low frequencies <40hz",
       2240},
      rows);
  ASSERT_TRUE(lib);

  hxhost::Host host(44100.0f, 32);
  host.Run(64);  // the first object opens at clock 64
  auto& gen = host.Add(*lib);
  gen.Open();
  EXPECT_EQ(hxtest::Announcements(gen, Module::kLink), (hxtest::Anns{{64, STATUS_CHANGED}}));
  EXPECT_EQ(hxtest::Count(gen, REQUEST_PROCESS_CHANGED), 0u);  // no process function selected

  // The link: the sine table, ten sets in order, the same ten again.
  const int32_t linkValue = IntValue(gen, Module::kLink);
  ASSERT_NE(linkValue, 0);
  const osc::WavetableLink* link = osc::LinkFromPinValue(linkValue);
  for (int32_t w = 1; w <= 10; ++w) {
    EXPECT_EQ(link->entry[w + 10], link->entry[w]) << w;
    if (w > 1) {
      EXPECT_EQ(link->entry[w] - link->entry[w - 1], osc::TABLESET_FLOATS) << w;
    }
  }
  const float* sine = link->entry[osc::WAVE_SINE];
  EXPECT_EQ(sine[512], 0.5f);
  EXPECT_EQ(sine[0], 0.0f);
  EXPECT_EQ(sine[2049], 0.0f);

  // A few points of several sets against the sums of sines.
  const float* saw = link->entry[osc::WAVE_SAW];
  const float* ramp = link->entry[osc::WAVE_RAMP];
  const float* square = link->entry[osc::WAVE_SQUARE];
  struct Point {
    int32_t table, point;
  };
  for (const Point& p : {Point{0, 512}, Point{1, 300}, Point{44, 100}, Point{255, 1000},
                         Point{1023, 5}, Point{1023, 2047}}) {
    SCOPED_TRACE("table " + std::to_string(p.table) + " point " + std::to_string(p.point));
    EXPECT_NEAR(saw[p.table * WAVETABLE_STRIDE + p.point], SawPoint(-1.0, p.table, p.point), 1e-6);
    EXPECT_NEAR(ramp[p.table * WAVETABLE_STRIDE + p.point], SawPoint(1.0, p.table, p.point), 1e-6);
    EXPECT_NEAR(square[p.table * WAVETABLE_STRIDE + p.point], SquarePoint(p.table, p.point), 1e-6);
  }
  EXPECT_LT(saw[512], 0.0f);
  EXPECT_GT(ramp[512], 0.0f);
  for (int32_t w = 1; w <= 10; ++w)
    for (int32_t t : {0, 1, 500, 1023}) {
      const float* table = link->entry[w] + t * WAVETABLE_STRIDE;
      EXPECT_EQ(table[0], 0.0f);
      EXPECT_EQ(table[2048], 0.0f);
      EXPECT_EQ(table[2049] + table[2050] + table[2051], 0.0f);
    }
  const float* top = saw + 1023 * WAVETABLE_STRIDE;
  float peak = 0.0f;
  for (int32_t j = 0; j < 2048; ++j) peak = std::max(peak, std::fabs(top[j]));
  EXPECT_GT(peak, 0.5f);  // the top table is not bounded by the sine's +-0.5

  // A second object announces the same link at its own opening clock and builds nothing:
  // a point changed by hand survives its open.
  float* poked = const_cast<float*>(saw) + 7;
  const float kept = *poked;
  *poked = 99.0f;
  host.RunBlock();
  auto& second = host.Add(*lib);
  second.Open();
  EXPECT_EQ(IntValue(second, Module::kLink), linkValue);
  EXPECT_EQ(hxtest::Announcements(second, Module::kLink), (hxtest::Anns{{96, STATUS_CHANGED}}));
  EXPECT_EQ(*poked, 99.0f);
  *poked = kept;

  // Relays: the input's value appears on its output with a CHANGED announcement at the
  // event's clock; any value passes, and events on other pins are ignored.
  const uint32_t now = host.Clock();
  host.SetValue(gen, Module::HarmonicsIn(5), 511, now + 3);
  host.SetValue(gen, Module::HarmonicsIn(32), 5000, now + 7);
  host.SendStatus(gen, Module::HarmonicsOut(1), STATUS_CHANGED, now + 9);
  host.SendStatus(gen, Module::kLink, STATUS_CHANGED, now + 9);
  host.RunBlock();
  EXPECT_EQ(hxtest::Announcements(gen, Module::HarmonicsOut(5)),
            (hxtest::Anns{{now + 3, STATUS_CHANGED}}));
  EXPECT_EQ(EnumValue(gen, 10), 511);
  EXPECT_EQ(hxtest::Announcements(gen, Module::HarmonicsOut(32)),
            (hxtest::Anns{{now + 7, STATUS_CHANGED}}));
  EXPECT_EQ(EnumValue(gen, 64), 5000);
  EXPECT_EQ(hxtest::Announcements(gen, 2).size(), 0u);
  EXPECT_EQ(hxtest::Count(gen, REQUEST_PIN_STATUS), 3u);  // the link and the two relays
  EXPECT_EQ(EnumValue(second, 10), 0);                    // each object relays its own values
  EXPECT_EQ(hxtest::Count(gen, REQUEST_SLEEP), 0u);
}

// Describing the module needs no open object, so it builds no tables.
TEST(WavetableGenerator, PinNumbering) {
  hxhost::Plugin plugin(hxhost::LinkedModule());
  const auto pins = plugin.Describe();
  ASSERT_EQ(pins.size(), 65u);
  EXPECT_EQ(Module::HarmonicsIn(5), 9);
  EXPECT_EQ(Module::HarmonicsOut(5), 10);
  EXPECT_EQ(pins[9].name, "Harmonics 5");
  EXPECT_EQ(pins[10].name, "Harmonics 5");
  EXPECT_EQ(pins[9].props.direction, DR_IN);
  EXPECT_EQ(pins[10].props.direction, DR_OUT);
  EXPECT_EQ(pins[64].name, "Harmonics 32");
  // An input and its output share one variable.
  EXPECT_EQ(pins[9].props.variable, pins[10].props.variable);
  EXPECT_NE(pins[9].props.variable, pins[11].props.variable);
}

}  // namespace

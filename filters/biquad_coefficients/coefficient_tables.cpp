#include "coefficient_tables.h"

#include "hx_runtime.h"

namespace biquad {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void CoefficientTables::Open(float samplingRate) {
  staticSamplingRate = samplingRate;
  halfSamplingRate = samplingRate * 0.5f;
  clampFrequency = static_cast<float>(halfSamplingRate * 0.995);
  khzIndexScale = static_cast<float>(2048.0 / (samplingRate * 0.0001 * 0.5));
  hzIndexScale = static_cast<float>(khzIndexScale * 0.001);
  // A rate with a fraction never equals the stored integer: such rates rebuild at every open.
  if (static_cast<double>(samplingRate) != tableSamplingRate) {
    tableSamplingRate = hx::TruncToInt(samplingRate);
    Build();
  }
}

void CoefficientTables::Build() {
  for (int32_t i = 0; i < kTablePoints; ++i) {
    const double x = (i == 0 ? 1 : i) / 4096.0;
    const double t = std::tan(kPi * x);
    linearTan[i] = static_cast<float>(t);
    linearCot[i] = static_cast<float>(1.0 / t);
    linearSin[i] = static_cast<float>(std::sin(2.0 * kPi * x));
    linearCos[i] = static_cast<float>(std::cos(2.0 * kPi * x));
  }
  // Below fs/20000 the float coefficients of most types put a pole on or outside the
  // unit circle, so a static input would run away; the lowest points hold that floor.
  const double floorFrequency = staticSamplingRate / 20000.0;
  for (int32_t i = 0; i < kTablePoints; ++i) {
    double f = OctavePointFrequency(i);
    if (f >= halfSamplingRate)
      f = clampFrequency;
    else if (f < floorFrequency)
      f = floorFrequency;
    const double beta = kPi * f / staticSamplingRate;
    const double t = std::tan(beta);
    octaveTan[i] = static_cast<float>(t);
    octaveCot[i] = static_cast<float>(1.0 / t);
    octaveSin[i] = static_cast<float>(std::sin(2.0 * beta));
    octaveCos[i] = static_cast<float>(std::cos(2.0 * beta));
  }
}

}  // namespace biquad

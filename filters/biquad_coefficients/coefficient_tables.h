// The eight trigonometric tables the coefficient formulas read, the rate values
// beside them, and the table position of a "Pitch/Freq" sample in each mode.
// No trigonometric function runs while processing: every read is an
// interpolated lookup.
#pragma once

#include <cmath>
#include <cstdint>

namespace biquad {

constexpr int32_t kTablePoints = 2049;
constexpr int32_t kLastPoint = kTablePoints - 1;

// 2048/3 and 2048/30 as single-precision constants: points per 10 V and per volt.
constexpr double kOctavePointsPerUnit = 682.6667f;
constexpr double kOctavePointsPerVolt = 68.26667f;
// Linear positions stop at 0.995 of Nyquist, where the octave tables clamp too; the
// last linear points hold tangents near 1e16 that put the poles on the unit circle.
constexpr double kLinearPositionLimit = 0.995 * kLastPoint;

// Library-wide: one instance per library, zero until the first open builds it.
// Linear point i stands for i·fs/4096 (point 0 for fs/4096, so the cotangent stays
// finite); octave point i for 13.75·2^(i/68.26667 − 10) Hz, limited to fs/20000 below
// and to 0.995·fs/2 at and above Nyquist.
struct CoefficientTables {
  float linearTan[kTablePoints];
  float linearCot[kTablePoints];
  float linearSin[kTablePoints];
  float linearCos[kTablePoints];
  float octaveTan[kTablePoints];
  float octaveCot[kTablePoints];
  float octaveSin[kTablePoints];
  float octaveCos[kTablePoints];
  int32_t tableSamplingRate;  // integer rate the tables were built for
  float staticSamplingRate;
  float halfSamplingRate;
  float clampFrequency;
  float khzIndexScale;  // positions per unit of "Pitch/Freq" in the Khz mode
  float hzIndexScale;

  // At every open: the rate values, and the tables when the integer rate changed.
  void Open(float samplingRate);
  void Build();
};

// Octave frequency of point i before the limits, in Hz.
inline double OctavePointFrequency(int32_t i) {
  return 13.75 * std::exp2(i / kOctavePointsPerVolt - 10.0);
}

// Oct: 1 V per octave, −10 V at position 0, +20 V at the last point; below −10 V the
// position mirrors. Beyond the last point, and for NaN, it reads the last point.
inline double OctavePosition(float pitch) {
  const double w = std::fabs(1.0 + pitch) * kOctavePointsPerUnit;
  return w < kLastPoint ? w : kLastPoint;
}

// Khz and Hz: the magnitude of the pitch times the mode's scale, up to 0.995 of Nyquist
// (NaN reads that point too).
inline double LinearPosition(float pitch, float scale) {
  const double w = std::fabs(static_cast<double>(pitch)) * scale;
  return w < kLinearPositionLimit ? w : kLinearPositionLimit;
}

// A position in [0, 2048] as a point and the fraction towards the next one; the
// last point is read as the end of the segment before it.
struct TablePoint {
  int32_t index;
  double fraction;
};
inline TablePoint PointAt(double position) {
  int32_t a = static_cast<int32_t>(position);
  if (a > kLastPoint - 1) a = kLastPoint - 1;
  return {a, position - a};
}
inline double Read(const float* table, TablePoint p) {
  const double low = table[p.index];
  return low + p.fraction * (table[p.index + 1] - low);
}

// The two table families: where the position comes from and which tables it reads.
struct OctaveFamily {
  static double Position(float pitch, float /*scale*/) { return OctavePosition(pitch); }
  static const float* Tan(const CoefficientTables& t) { return t.octaveTan; }
  static const float* Cot(const CoefficientTables& t) { return t.octaveCot; }
  static const float* Sin(const CoefficientTables& t) { return t.octaveSin; }
  static const float* Cos(const CoefficientTables& t) { return t.octaveCos; }
};
struct LinearFamily {
  static double Position(float pitch, float scale) { return LinearPosition(pitch, scale); }
  static const float* Tan(const CoefficientTables& t) { return t.linearTan; }
  static const float* Cot(const CoefficientTables& t) { return t.linearCot; }
  static const float* Sin(const CoefficientTables& t) { return t.linearSin; }
  static const float* Cos(const CoefficientTables& t) { return t.linearCos; }
};

// The trigonometric values of one cutoff, read only when a formula asks for them:
// K = tan(π·f/fs), C = 1/K, s = sin(2π·f/fs), c = cos(2π·f/fs).
template <class Family>
class TableTrig {
 public:
  TableTrig(const CoefficientTables& tables, double position)
      : m_tables(tables), m_point(PointAt(position)) {}
  double Tan() const { return Read(Family::Tan(m_tables), m_point); }
  double Cot() const { return Read(Family::Cot(m_tables), m_point); }
  double Sin() const { return Read(Family::Sin(m_tables), m_point); }
  double Cos() const { return Read(Family::Cos(m_tables), m_point); }

 private:
  const CoefficientTables& m_tables;
  TablePoint m_point;
};

}  // namespace biquad

// The envelope's thirteen output contours: the curve c that bends a level x in every
// stage but the attack, the attack's curve cA, and the level conversions at the
// attack's edges. Free of the frame so that they are tested on their own.
#pragma once

#include <cmath>
#include <cstdint>

// Values of "Output Contour", in list order.
enum OutputContour : int16_t {
  CONTOUR_LINEAR = 0,
  CONTOUR_EXP = 1,
  CONTOUR_INV_EXP = 2,
  CONTOUR_EXP2 = 3,
  CONTOUR_ROOT = 4,
  CONTOUR_INV_ROOT = 5,
  CONTOUR_EXP_ROOT = 6,
  CONTOUR_S_CURVE = 7,
  CONTOUR_INV_S_CURVE = 8,
  CONTOUR_S_CURVE2 = 9,
  CONTOUR_LIN_EXP = 10,
  CONTOUR_EXP2_EXP = 11,
  CONTOUR_INV_EXP_EXP = 12,
  CONTOUR_COUNT = 13,
};

namespace contour {

// Square roots of levels outside 0..1 (sustain beyond its range) give 0 rather
// than NaN, so the output and the level stay numbers.
inline double Root0(double x) {
  return x > 0.0 ? std::sqrt(x) : 0.0;
}

inline double Linear(double x) {
  return x;
}
inline double Square(double x) {
  return x * x;
}
inline double InvSquare(double x) {
  return 1.0 - (1.0 - x) * (1.0 - x);
}
inline double Fourth(double x) {
  return (x * x) * (x * x);
}
inline double Root(double x) {
  return 1.0 - Root0(1.0 - x);
}
inline double InvRoot(double x) {
  return Root0(x);
}
inline double ExpRoot(double x) {
  const double r = 1.0 - Root0(1.0 - x);
  return r * r;
}
inline double SCurve(double x) {
  const double d = x - 0.5;
  return 2.0 * d * std::fabs(d) + 0.5;
}
inline double InvSCurve(double x) {
  const double d = x - 0.5;
  return d - 2.0 * d * std::fabs(d) + x;
}
inline double SCurve2(double x) {
  const double d = x - 0.5;
  return 4.0 * d * std::fabs(d) * std::fabs(d) + 0.5;
}

// Level conversions of the split contours, into and out of the attack's domain,
// chosen so that the output does not jump at either edge of the attack.
inline double LinExpIn(double x) {
  return x * x;
}
inline double LinExpOut(double x) {
  return Root0(x);
}
inline double Exp2ExpIn(double x) {
  return Root0(x);
}
inline double Exp2ExpOut(double x) {
  return x * x;
}
inline double InvExpExpIn(double x) {
  return 1.0 - Root0(1.0 - x * x);
}
inline double InvExpExpOut(double x) {
  return Root0(1.0 - (1.0 - x) * (1.0 - x));
}

// One curve in every stage; the level needs no conversion.
template <double (*Curve)(double)>
struct Plain {
  static constexpr bool kSplit = false;
  static double Out(double x) { return Curve(x); }
  static double Attack(double x) { return Curve(x); }
  static double IntoAttack(double x) { return x; }
  static double OutOfAttack(double x) { return x; }
};

// The attack uses its own curve; every other stage the square.
template <double (*AttackCurve)(double), double (*Into)(double), double (*OutOf)(double)>
struct Split {
  static constexpr bool kSplit = true;
  static double Out(double x) { return Square(x); }
  static double Attack(double x) { return AttackCurve(x); }
  static double IntoAttack(double x) { return Into(x); }
  static double OutOfAttack(double x) { return OutOf(x); }
};

// The contour of each "Output Contour" value.
template <int16_t Value>
struct Of;
template <>
struct Of<CONTOUR_LINEAR> : Plain<Linear> {};
template <>
struct Of<CONTOUR_EXP> : Plain<Square> {};
template <>
struct Of<CONTOUR_INV_EXP> : Plain<InvSquare> {};
template <>
struct Of<CONTOUR_EXP2> : Plain<Fourth> {};
template <>
struct Of<CONTOUR_ROOT> : Plain<Root> {};
template <>
struct Of<CONTOUR_INV_ROOT> : Plain<InvRoot> {};
template <>
struct Of<CONTOUR_EXP_ROOT> : Plain<ExpRoot> {};
template <>
struct Of<CONTOUR_S_CURVE> : Plain<SCurve> {};
template <>
struct Of<CONTOUR_INV_S_CURVE> : Plain<InvSCurve> {};
template <>
struct Of<CONTOUR_S_CURVE2> : Plain<SCurve2> {};
template <>
struct Of<CONTOUR_LIN_EXP> : Split<Linear, LinExpIn, LinExpOut> {};
template <>
struct Of<CONTOUR_EXP2_EXP> : Split<Fourth, Exp2ExpIn, Exp2ExpOut> {};
template <>
struct Of<CONTOUR_INV_EXP_EXP> : Split<InvSquare, InvExpExpIn, InvExpExpOut> {};

}  // namespace contour

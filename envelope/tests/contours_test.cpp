// The thirteen output contours on their own, against their formulas written out here.
#include "contours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Curve = double (*)(double);

// The formulas of the contour table, d = x − 0.5, in the forms the table also gives.
double Lin(double x) {
  return x;
}
double Exp(double x) {
  return x * x;
}
double InvExp(double x) {
  return 1 - (1 - x) * (1 - x);
}
double Exp2(double x) {
  return std::pow(x, 4);
}
double Root(double x) {
  // Example: at 0.75, 1 − √0.25 = 0.5.
  return 1 - std::sqrt(1 - x);
}
double InvRoot(double x) {
  return std::sqrt(x);
}
double ExpRoot(double x) {
  return std::pow(1 - std::sqrt(1 - x), 2);
}
double SCrv(double x) {
  // Example: at x = 0.25, d = −0.25, so 2 × (−0.25) × 0.25 + 0.5 = 0.375.
  const double d = x - 0.5;
  return 2 * d * std::fabs(d) + 0.5;
}
double InvSCrv(double x) {
  // At 0.25 this gives 0.5 − 0.375 = 0.125, the S curve reflected about the line y = x.
  return 2 * x - SCrv(x);
}
double SCrv2(double x) {
  // At 0.25 this gives 4 × (−0.015625) + 0.5 = 0.4375.
  const double d = x - 0.5;
  return 4 * d * d * d + 0.5;
}

// One contour as the header gives it.
struct Kernel {
  bool split;
  Curve out, attack, into, outOf;
};
template <int16_t Value>
Kernel Of() {
  using C = contour::Of<Value>;
  // Taking the addresses needs Out, Attack, IntoAttack and OutOfAttack to be static functions of
  // type double(double).
  return {C::kSplit, &C::Out, &C::Attack, &C::IntoAttack, &C::OutOfAttack};
}

struct Contour {
  const char* label;
  Kernel kernel;
  Curve c, cA;  // every stage but the attack; the attack
};
// The rows are in CONTOUR_ order, because the tests below index this array by contour value.
const Contour kContours[] = {
    {"Linear", Of<CONTOUR_LINEAR>(), Lin, Lin},
    {"Exp", Of<CONTOUR_EXP>(), Exp, Exp},
    {"Inv.Exp", Of<CONTOUR_INV_EXP>(), InvExp, InvExp},
    {"Exp2", Of<CONTOUR_EXP2>(), Exp2, Exp2},
    {"Root", Of<CONTOUR_ROOT>(), Root, Root},
    {"Inv.Root", Of<CONTOUR_INV_ROOT>(), InvRoot, InvRoot},
    {"Exp.Root", Of<CONTOUR_EXP_ROOT>(), ExpRoot, ExpRoot},
    {"S_Crv", Of<CONTOUR_S_CURVE>(), SCrv, SCrv},
    {"Inv.S_Crv", Of<CONTOUR_INV_S_CURVE>(), InvSCrv, InvSCrv},
    {"S_Crv2", Of<CONTOUR_S_CURVE2>(), SCrv2, SCrv2},
    {"Lin+Exp", Of<CONTOUR_LIN_EXP>(), Exp, Lin},
    {"Exp2+Exp", Of<CONTOUR_EXP2_EXP>(), Exp, Exp2},
    {"I.Exp+Exp", Of<CONTOUR_INV_EXP_EXP>(), Exp, InvExp},
};
static_assert(sizeof kContours / sizeof kContours[0] == CONTOUR_COUNT, "one row per contour");

// 65 even steps from 0 to 1 with both ends included, plus points off that grid.
std::vector<double> Levels() {
  std::vector<double> x;
  for (int i = 0; i <= 64; ++i) x.push_back(i / 64.0);
  for (double v : {0.1, 0.3, 0.6, 0.7, 0.9, 0.999}) x.push_back(v);
  return x;
}

TEST(Contours, EveryCurveFollowsItsFormula) {
  for (const Contour& k : kContours) {
    SCOPED_TRACE(k.label);
    // A contour counts as split exactly when its attack curve differs from the others.
    EXPECT_EQ(k.kernel.split, k.c != k.cA);
    EXPECT_EQ(k.kernel.out(0.0), 0.0);  // the ramps meet the held levels at both ends
    EXPECT_EQ(k.kernel.out(1.0), 1.0);
    EXPECT_EQ(k.kernel.attack(0.0), 0.0);
    EXPECT_EQ(k.kernel.attack(1.0), 1.0);
    for (double x : Levels()) {
      SCOPED_TRACE("x " + std::to_string(x));
      EXPECT_NEAR(k.kernel.out(x), k.c(x), 1e-12);
      EXPECT_NEAR(k.kernel.attack(x), k.cA(x), 1e-12);
      if (!k.kernel.split) {
        // Non-split contours must pass the level through both attack edges unchanged.
        EXPECT_EQ(k.kernel.into(x), x);
        EXPECT_EQ(k.kernel.outOf(x), x);
      }
    }
  }
}

// The reference values of c at 0.25, 0.5 and 0.75, to the digits given.
TEST(Contours, ReferenceValues) {
  struct Case {
    int16_t value;
    double at25, at50, at75;
  };
  const Case cases[] = {
      {CONTOUR_LINEAR, 0.25, 0.5, 0.75},
      {CONTOUR_EXP, 0.0625, 0.25, 0.5625},
      {CONTOUR_INV_EXP, 0.4375, 0.75, 0.9375},
      {CONTOUR_EXP2, 0.00390625, 0.0625, 0.31640625},
      {CONTOUR_ROOT, 0.1339746, 0.2928932, 0.5},
      {CONTOUR_INV_ROOT, 0.5, 0.7071068, 0.8660254},
      {CONTOUR_EXP_ROOT, 0.0179492, 0.0857864, 0.25},
      {CONTOUR_S_CURVE, 0.375, 0.5, 0.625},
      {CONTOUR_INV_S_CURVE, 0.125, 0.5, 0.875},
      {CONTOUR_S_CURVE2, 0.4375, 0.5, 0.5625},
      {CONTOUR_LIN_EXP, 0.0625, 0.25, 0.5625},
      {CONTOUR_EXP2_EXP, 0.0625, 0.25, 0.5625},
      {CONTOUR_INV_EXP_EXP, 0.0625, 0.25, 0.5625},
  };
  for (const Case& c : cases) {
    const Kernel& k = kContours[c.value].kernel;
    SCOPED_TRACE(kContours[c.value].label);
    // The reference values carry seven decimals, hence the 5e-8 tolerance.
    EXPECT_NEAR(k.out(0.25), c.at25, 5e-8);
    EXPECT_NEAR(k.out(0.5), c.at50, 5e-8);
    EXPECT_NEAR(k.out(0.75), c.at75, 5e-8);
  }
}

// The split contours convert the level at the attack's edges so that the output
// continues: cA(into(x)) = c(x) on entry, c(outOf(x)) = cA(x) on the way out.
TEST(Contours, SplitConversionsKeepTheOutput) {
  for (const Contour& k : kContours) {
    if (!k.kernel.split) continue;
    SCOPED_TRACE(k.label);
    for (double x : Levels()) {
      SCOPED_TRACE("x " + std::to_string(x));
      EXPECT_NEAR(k.cA(k.kernel.into(x)), k.c(x), 1e-12);
      EXPECT_NEAR(k.c(k.kernel.outOf(x)), k.cA(x), 1e-12);
    }
  }
  struct Case {
    const char* what;
    int16_t value;
    bool intoAttack;
    double x, expected;
  };
  // Worked values: for Lin+Exp, entry from 0.6 needs a level of 0.6² = 0.36, and leaving from 0.49
  // needs the square root, 0.7. For I.Exp+Exp, 1 − (1 − y)² = 0.36 gives y = 0.2. For Exp2+Exp, y⁴
  // = 0.25² gives y = 0.5.
  const Case cases[] = {
      {"Lin+Exp, PickUp from 0.6", CONTOUR_LIN_EXP, true, 0.6, 0.36},
      {"Lin+Exp, release from an attack at 0.49", CONTOUR_LIN_EXP, false, 0.49, 0.7},
      {"I.Exp+Exp, attack entry from 0.6", CONTOUR_INV_EXP_EXP, true, 0.6, 0.2},
      {"Exp2+Exp, hold at 0.25", CONTOUR_EXP2_EXP, true, 0.25, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Kernel& k = kContours[c.value].kernel;
    EXPECT_NEAR(c.intoAttack ? k.into(c.x) : k.outOf(c.x), c.expected, 1e-12);
  }
}

// A sustain outside 0 V to 10 V: the polynomial contours are evaluated as written;
// a square root of a negative number reads as 0, so levels stay numbers.
TEST(Contours, LevelsOutsideTheirRange) {
  struct Case {
    const char* what;
    double got, expected;
  };
  const Kernel exp = Of<CONTOUR_EXP>(), invExp = Of<CONTOUR_INV_EXP>(),
               invSCrv = Of<CONTOUR_INV_S_CURVE>(), root = Of<CONTOUR_ROOT>(),
               invRoot = Of<CONTOUR_INV_ROOT>(), expRoot = Of<CONTOUR_EXP_ROOT>(),
               exp2Exp = Of<CONTOUR_EXP2_EXP>(), invExpExp = Of<CONTOUR_INV_EXP_EXP>();
  // The polynomial cases follow from the formulas: 1.2² = 1.44 and 1 − (−0.2)² = 0.96. Root at 1.2
  // takes √(−0.2) as 0 and gives 1. I.Exp+Exp entry at ±1.5 squares to 2.25, so 1 − √(1 − 2.25)
  // reads as 1.
  const Case cases[] = {
      {"Exp at 1.2", exp.out(1.2), 1.44},
      {"Inv.Exp at 1.2", invExp.out(1.2), 0.96},
      {"Inv.S_Crv at 1.2", invSCrv.out(1.2), 0.92},
      {"Exp at -0.5", exp.out(-0.5), 0.25},
      {"Root at 1.2", root.out(1.2), 1.0},
      {"Exp.Root at 1.2", expRoot.out(1.2), 1.0},
      {"Inv.Root at -0.2", invRoot.out(-0.2), 0.0},
      {"Exp2+Exp attack entry at -0.2", exp2Exp.into(-0.2), 0.0},
      {"I.Exp+Exp attack entry at 1.5", invExpExp.into(1.5), 1.0},
      {"I.Exp+Exp attack entry at -1.5", invExpExp.into(-1.5), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.got, c.expected, 1e-12);
  }
}

}  // namespace

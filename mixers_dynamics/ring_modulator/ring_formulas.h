// The 25 ring-modulation formulas of A and B, one small struct each so that a
// sample loop is instantiated per formula; every one works in double and shares
// c = 0.5. x1/x2 pairs are one formula with A and B exchanged.
#pragma once

#include <cmath>
#include <cstdint>

namespace ring {

constexpr double kC = 0.5f;

// Values of "DuzoVaz Type", in list order.
enum DuzoVazType : int16_t {
  TYPE_OFF = 0,
  TYPE_A,
  TYPE_B1,
  TYPE_B2,
  TYPE_C1,
  TYPE_C2,
  TYPE_D1,
  TYPE_D2,
  TYPE_E1,
  TYPE_E2,
  TYPE_F1,
  TYPE_F2,
  TYPE_G1,
  TYPE_G2,
  TYPE_H1,
  TYPE_H2,
  TYPE_I1,
  TYPE_I2,
  TYPE_J,
  TYPE_K,
  TYPE_L,
  TYPE_2A,
  TYPE_SUM,
  TYPE_DIFF,
  TYPE_PASS_A,
  TYPE_PASS_B,
  TYPE_COUNT,
};

struct FormulaA {
  static double F(double a, double b) { return a * b; }
};
struct FormulaB1 {
  static double F(double a, double b) { return a * std::fabs(b); }
};
struct FormulaB2 {
  static double F(double a, double b) { return FormulaB1::F(b, a); }
};
struct FormulaC1 {
  static double F(double a, double b) { return a * (b + kC); }
};
struct FormulaC2 {
  static double F(double a, double b) { return FormulaC1::F(b, a); }
};
struct FormulaD1 {
  static double F(double a, double b) { return a * (b + std::fabs(b)); }
};
struct FormulaD2 {
  static double F(double a, double b) { return FormulaD1::F(b, a); }
};
struct FormulaE1 {
  static double F(double a, double b) { return a * (b + std::fabs(b) + kC); }
};
struct FormulaE2 {
  static double F(double a, double b) { return FormulaE1::F(b, a); }
};
struct FormulaF1 {
  static double F(double a, double b) { return a * (b + kC + std::fabs(a)); }
};
struct FormulaF2 {
  static double F(double a, double b) { return FormulaF1::F(b, a); }
};
struct FormulaG1 {
  static double F(double a, double b) { return 2.0 * a * (a * b); }
};
struct FormulaG2 {
  static double F(double a, double b) { return FormulaG1::F(b, a); }
};
struct FormulaH1 {
  static double F(double a, double b) { return 2.0 * a * (std::fabs(a) * b); }
};
struct FormulaH2 {
  static double F(double a, double b) { return FormulaH1::F(b, a); }
};
struct FormulaI1 {
  static double F(double a, double b) { return 2.0 * a * std::fabs(a) * (b + kC); }
};
struct FormulaI2 {
  static double F(double a, double b) { return FormulaI1::F(b, a); }
};
struct FormulaJ {
  static double F(double a, double b) { return (a + kC) * (b + kC) - kC; }
};
struct FormulaK {
  static double F(double a, double b) { return (a + b) * (a + kC) * (b + kC); }
};
struct FormulaL {
  static double F(double a, double b) { return kC * (a - b) + a * b; }
};
struct Formula2A {
  static double F(double a, double b) { return 2.0 * a * b; }
};
struct FormulaSum {
  static double F(double a, double b) { return a + b; }
};
struct FormulaDiff {
  static double F(double a, double b) { return a - b; }
};

// The two pass-through types: at unity gain they copy their input bit for bit.
struct Passthrough {};
struct FormulaPassA : Passthrough {
  static double F(double a, double) { return a; }
  static const float* Source(const float* a, const float*) { return a; }
};
struct FormulaPassB : Passthrough {
  static double F(double, double b) { return b; }
  static const float* Source(const float*, const float* b) { return b; }
};

// The formulas in "DuzoVaz Type" order, from TYPE_A to TYPE_PASS_B.
template <class... F>
struct FormulaList {};
using Formulas =
    FormulaList<FormulaA, FormulaB1, FormulaB2, FormulaC1, FormulaC2, FormulaD1, FormulaD2,
                FormulaE1, FormulaE2, FormulaF1, FormulaF2, FormulaG1, FormulaG2, FormulaH1,
                FormulaH2, FormulaI1, FormulaI2, FormulaJ, FormulaK, FormulaL, Formula2A,
                FormulaSum, FormulaDiff, FormulaPassA, FormulaPassB>;

}  // namespace ring

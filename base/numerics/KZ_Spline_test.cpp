/*
 * Checks the one- and two-dimensional cubic splines against hand-worked values and against
 * reference tables read from test data files (values computed with scipy). Each table block gives
 * the knots, the end slopes, the expected second derivatives and points with expected values; the
 * 1-D table is also replayed on abscissae scaled far beyond 1e±100.
 */
#include "base/numerics/KZ_Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/numerics/TestTables.h"

// Traced: natural ends give y2[0] = u[0] = 0; at i = 1, sig = 0.5, p = 2, y2[1] = -0.25 and u[1] =
// (6 * -2 / 2) / 2 = -3; back substitution gives y2[1] = -3. At 0.5, a = b = 0.5: 0.5 + (-0.375 *
// -3) / 6 = 0.6875.
TEST(Spline, ThreePointNaturalExample) {
  const double x[] = {0, 1, 2}, y[] = {0, 1, 0};
  double y2[3];
  KZ_Spline(x, y, 3, 1e30, 1e30, y2);
  EXPECT_NEAR(y2[0], 0, 1e-15);
  EXPECT_NEAR(y2[1], -3, 1e-15);
  EXPECT_NEAR(y2[2], 0, 1e-15);
  double v;
  KZ_SplineEval(x, y, y2, 3, 0.5, &v);
  EXPECT_NEAR(v, 0.6875, 1e-15);
  KZ_SplineEval(x, y, y2, 3, 1.0, &v);
  // At a knot b = 1 and a = 0, so both cubic terms vanish and the value is exact.
  EXPECT_EQ(v, 1.0);
}

// 9.9e29 is not above the natural-end mark, so it is taken as a real slope and y2[0] starts from
// -0.5.
TEST(Spline, EndSlopeAtTheThresholdIsClamped) {
  const double x[] = {0, 1, 2}, y[] = {0, 1, 0};
  double natural[3], clamped[3];
  KZ_Spline(x, y, 3, 1e30, 1e30, natural);
  KZ_Spline(x, y, 3, 9.9e29, 1e30, clamped);
  EXPECT_NE(clamped[0], natural[0]);
}

// No inner knots and natural ends leave both second derivatives at 0; 4.0 lies past the table and
// follows the last interval's line, 2 + 2 * (4 - 1) = 8.
TEST(Spline, TwoPointsGiveTheLine) {
  const double x[] = {1, 3}, y[] = {2, 6};
  double y2[2];
  KZ_Spline(x, y, 2, 1e30, 1e30, y2);
  EXPECT_EQ(y2[0], 0.0);
  EXPECT_EQ(y2[1], 0.0);
  double v;
  KZ_SplineEval(x, y, y2, 2, 2.5, &v);
  EXPECT_DOUBLE_EQ(v, 5.0);
  KZ_SplineEval(x, y, y2, 2, 4.0, &v);
  EXPECT_DOUBLE_EQ(v, 8.0);
}

TEST(Spline, AgainstScipyCubicSpline) {
  tv_test::Table t("base/numerics/testdata/spline1d.txt");
  int blocks = 0;
  while (!t.done()) {
    ASSERT_EQ(t.word(), "spline");
    const int n = t.integer();
    const double yp1 = t.num(), ypn = t.num();
    const int k = t.integer();
    std::vector<double> x(n), y(n), y2expect(n), y2(n);
    for (int i = 0; i < n; ++i) x[i] = t.num(), y[i] = t.num(), y2expect[i] = t.num();
    KZ_Spline(x.data(), y.data(), n, yp1, ypn, y2.data());
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(y2[i], y2expect[i], 1e-10) << "block " << blocks << " knot " << i;
    for (int i = 0; i < k; ++i) {
      const double at = t.num(), expect = t.num();
      double v;
      KZ_SplineEval(x.data(), y.data(), y2.data(), n, at, &v);
      EXPECT_NEAR(v, expect, 1e-11) << "block " << blocks << " x " << at;
    }
    ++blocks;
  }
  // The data file holds four blocks; a different count means it was read out of step.
  EXPECT_EQ(blocks, 4);
}

// The same splines on abscissae scaled by 1e-160 and 1e160 (and powers of two near them):
// the values at the scaled points are scipy's. At knot spacings of 1e-154 and below or
// 1e154 and above every value was NaN.
TEST(Spline, AgainstScipyAtExtremeAbscissaScales) {
  for (double scale : {1e-160, 0x1p-600, 1e-300, 1e160, 0x1p+600, 1e290}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    tv_test::Table t("base/numerics/testdata/spline1d.txt");
    while (!t.done()) {
      ASSERT_EQ(t.word(), "spline");
      const int n = t.integer();
      double yp1 = t.num(), ypn = t.num();
      const int k = t.integer();
      std::vector<double> x(n), y(n), y2(n);
      for (int i = 0; i < n; ++i) {
        x[i] = t.num() * scale;
        y[i] = t.num();
        // The expected second derivatives are read and dropped: on rescaled abscissae y2 is per
        // unit of the scaled abscissa.
        t.num();
      }
      // Slopes per unit of the scaled abscissa; one that reaches the natural-end mark
      // (1e30 and more, on tiny abscissae) cannot be given, and its block is passed over.
      bool expressible = true;
      // A slope scales as 1 / scale; on tiny abscissae a finite slope can grow past 9.9e29 and
      // would be read as a natural end.
      for (double* slope : {&yp1, &ypn})
        if (*slope < 9.9e29) {
          *slope /= scale;
          expressible &= std::fabs(*slope) < 9.9e29;
        }
      KZ_Spline(x.data(), y.data(), n, yp1, ypn, y2.data());
      for (int i = 0; i < k; ++i) {
        const double at = t.num() * scale, expect = t.num();
        if (!expressible) continue;
        // NaN to start with, so a call that writes nothing fails the check.
        double v = NAN;
        KZ_SplineEval(x.data(), y.data(), y2.data(), n, at, &v);
        EXPECT_NEAR(v, expect, 1e-10 * std::max(1.0, std::fabs(expect))) << "x " << at;
      }
    }
  }
}

TEST(Spline, SurfaceAgainstScipy) {
  tv_test::Table t("base/numerics/testdata/spline2d.txt");
  ASSERT_EQ(t.word(), "grid");
  const int m = t.integer(), n = t.integer();
  const auto x1 = t.nums(m);
  const auto x2 = t.nums(n);
  std::vector<std::vector<double>> grid(m), second(m, std::vector<double>(n));
  std::vector<double*> ya(m), y2a(m);
  for (int j = 0; j < m; ++j) {
    grid[j] = t.nums(n);
    ya[j] = grid[j].data();
    y2a[j] = second[j].data();
  }
  // Second derivatives along x2 for every row come first; each KZ_SplineEval2D call then builds
  // the spline across the rows.
  KZ_SplineRows(x1.data(), x2.data(), ya.data(), m, n, y2a.data());
  ASSERT_EQ(t.word(), "points");
  const int k = t.integer();
  for (int i = 0; i < k; ++i) {
    const double p1 = t.num(), p2 = t.num(), expect = t.num();
    double v = 0;
    KZ_SplineEval2D(x1.data(), x2.data(), ya.data(), y2a.data(), m, n, p1, p2, &v);
    EXPECT_NEAR(v, expect, 1e-11) << p1 << ", " << p2;
  }
}

// The symmetric eigen-decomposition against analytic eigenpairs, and the orthonormal
// basis it must give a repeated eigenvalue.
#include "numerics/nml_eig_sym.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

// Max |V^T V - I| over the n x n row-ordered vectors.
double OrthonormalityError(const std::vector<double>& v, int n) {
  double worst = 0;
  for (int k = 0; k < n; ++k)
    for (int l = 0; l < n; ++l) {
      double dot = 0;
      for (int i = 0; i < n; ++i) dot += v[i * n + k] * v[i * n + l];
      worst = std::max(worst, std::fabs(dot - (k == l ? 1 : 0)));
    }
  return worst;
}

// The second-difference matrix tridiag(-1, 2, -1) of order n has the eigenvalues
// 2 - 2 cos(j pi / (n + 1)) with the vectors sin(i j pi / (n + 1)), at any scale; given
// with a row stride beyond n and a scale near both ends of the range.
TEST(SymmetricEigen, SecondDifferenceMatrixHasItsAnalyticEigenpairs) {
  const int n = 12, lda = 15;
  for (double scale : {1.0, 1e-300, 1e300}) {
    SCOPED_TRACE(scale);
    std::vector<double> a(n * lda, std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) a[i * lda + j] = scale * (i == j ? 2 : (i == j + 1 ? -1 : 0));
    std::vector<double> val(n), vec(n * n);
    ASSERT_TRUE(nml::SymmetricEigen(n, a.data(), lda, val.data(), vec.data()));
    for (int k = 0; k < n; ++k) {
      const int j = n - k;  // non-increasing order
      EXPECT_NEAR(val[k] / scale, 2 - 2 * std::cos(j * kPi / (n + 1)), 1e-14) << k;
      double norm = 0, dot = 0;
      for (int i = 0; i < n; ++i) {
        const double s = std::sin((i + 1) * j * kPi / (n + 1));
        norm += s * s;
        dot += s * vec[i * n + k];
      }
      EXPECT_NEAR(std::fabs(dot) / std::sqrt(norm), 1, 1e-13) << k;
    }
    EXPECT_LT(OrthonormalityError(vec, n), 1e-14);
  }
}

// I + u u^T has 1 + |u|^2 once and 1 n - 1 times: the vectors of the repeated value are
// an orthonormal basis of the plane orthogonal to u, each with its largest component
// positive; a zero matrix gives the unit vectors.
TEST(SymmetricEigen, RepeatedEigenvaluesGetAnOrthonormalBasis) {
  const int n = 6;
  const double u[n] = {1, -2, 0.5, 3, 0, 1};
  std::vector<double> a(n * n), val(n), vec(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = (i == j) + u[i] * u[j];
  ASSERT_TRUE(nml::SymmetricEigen(n, a.data(), n, val.data(), vec.data()));
  EXPECT_NEAR(val[0], 1 + 15.25, 1e-13);
  for (int k = 1; k < n; ++k) {
    EXPECT_NEAR(val[k], 1, 1e-14) << k;
    double along = 0, top = 0, topAbs = 0;
    for (int i = 0; i < n; ++i) {
      along += u[i] * vec[i * n + k];
      if (std::fabs(vec[i * n + k]) > topAbs + 1e-12) {
        topAbs = std::fabs(vec[i * n + k]);
        top = vec[i * n + k];
      }
    }
    EXPECT_NEAR(along, 0, 1e-13) << k;
    EXPECT_GT(top, 0) << k;
  }
  EXPECT_LT(OrthonormalityError(vec, n), 1e-14);

  std::vector<double> zero(n * n, 0.0);
  ASSERT_TRUE(nml::SymmetricEigen(n, zero.data(), n, val.data(), vec.data()));
  for (int k = 0; k < n; ++k) EXPECT_EQ(val[k], 0);
  EXPECT_EQ(OrthonormalityError(vec, n), 0);
}

TEST(SymmetricEigen, UnusableInputLeavesTheResultsAlone) {
  double a[4] = {1, 0, std::numeric_limits<double>::infinity(), 1}, val[2] = {7, 7}, vec[4] = {7};
  EXPECT_FALSE(nml::SymmetricEigen(2, a, 2, val, vec));
  a[2] = std::nan("");
  EXPECT_FALSE(nml::SymmetricEigen(2, a, 2, val, vec));
  EXPECT_FALSE(nml::SymmetricEigen(0, a, 2, val, vec));
  EXPECT_FALSE(nml::SymmetricEigen(2, a, 1, val, vec));
  EXPECT_EQ(val[0], 7);
  EXPECT_EQ(vec[0], 7);
}

}  // namespace

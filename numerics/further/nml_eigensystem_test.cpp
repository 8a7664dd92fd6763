// The double-precision eigensystem against scipy.linalg.eig (tables by
// tools/numerics_further/gen_eigen_roots_fits_tables.py), residuals and normalisation
// checked against the matrix itself, the small worked cases, options and errors.
#include "numerics/further/nml_eigensystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "numerics/further/eigen_roots_fits_support.h"
#include "numerics/nml_test_util.h"

using furthertest::Case;
using Cx = std::complex<double>;

namespace {

class EigenSystem : public testing::Test {
 protected:
  void SetUp() override { nmltest::FreshRuntime(); }
  nmltest::StdErrCapture err_;
};

Cx C(nml_d_complex z) { return {z.re, z.im}; }

// Largest column sum of |a| over the n x n part of a row-ordered matrix of row length ld.
double Norm1(const std::vector<double>& a, int n, int ld) {
  double best = 0;
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::fabs(a[i * ld + j]);
    best = std::max(best, s);
  }
  return best;
}

// Every computed eigenvalue matched to its own nearest reference value.
void ExpectSameMultiset(const std::vector<Cx>& got, std::vector<Cx> want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (const Cx& g : got) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < want.size(); ++k)
      if (std::abs(want[k] - g) < std::abs(want[best] - g)) best = k;
    EXPECT_LE(std::abs(want[best] - g), tol) << g;
    want.erase(want.begin() + best);
  }
}

// Non-increasing modulus; the member of a conjugate pair with positive imaginary part first.
void ExpectOrdered(const std::vector<Cx>& e) {
  for (std::size_t k = 0; k + 1 < e.size(); ++k) EXPECT_GE(std::abs(e[k]), std::abs(e[k + 1])) << k;
  for (std::size_t k = 0; k + 1 < e.size(); ++k) {
    if (e[k].imag() != 0 && e[k + 1] == std::conj(e[k])) {
      EXPECT_GT(e[k].imag(), 0) << k;
      ++k;
    }
  }
}

}  // namespace

TEST_F(EigenSystem, ReferenceMatricesMatchScipyWithUnitVectorsAndTheMatrixUntouched) {
  const auto cases = furthertest::EigenRootsFitsCases("eig");
  ASSERT_GT(cases.size(), 20u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.Int("n"), ld = c.Int("col_dim");
    std::vector<double> a = c["a"];
    const std::vector<double> before = a;
    std::vector<Cx> want;
    for (int k = 0; k < n; ++k) want.push_back({c["re"][k], c["im"][k]});
    const double anorm = Norm1(a, n, ld);

    // Eigenvalues alone.
    nml_d_complex* e = nml_d_eig_gen(n, a.data(), NML_A_COL_DIM, ld, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(nml_error_code(1), 0);
    std::vector<Cx> vals;
    for (int k = 0; k < n; ++k) vals.push_back(C(e[k]));
    std::free(e);
    ExpectSameMultiset(vals, want, 1e-10 * anorm);
    ExpectOrdered(vals);
    EXPECT_EQ(std::memcmp(a.data(), before.data(), a.size() * sizeof(double)), 0);

    // With vectors, into a new array and into the caller's array with a longer row.
    nml_d_complex* v = nullptr;
    const int vld = n + 2;
    std::vector<nml_d_complex> mine(static_cast<std::size_t>(n) * vld, nml_d_complex{-7, -7});
    e = nml_d_eig_gen(n, a.data(), NML_A_COL_DIM, ld, NML_EIGENVECTORS, &v, NML_VECTORS_USER,
                      mine.data(), NML_EVECU_COL_DIM, vld, 0);
    ASSERT_TRUE(e && v);
    EXPECT_EQ(std::memcmp(a.data(), before.data(), a.size() * sizeof(double)), 0);
    vals.clear();
    for (int k = 0; k < n; ++k) vals.push_back(C(e[k]));
    ExpectSameMultiset(vals, want, 1e-10 * anorm);
    ExpectOrdered(vals);
    for (int k = 0; k < n; ++k) {
      std::vector<Cx> x(n);
      double len = 0;
      int big = 0;
      for (int i = 0; i < n; ++i) {
        x[i] = C(v[i * n + k]);
        EXPECT_EQ(x[i], C(mine[i * vld + k])) << "both outputs hold the same vectors";
        len += std::norm(x[i]);
        if (std::norm(x[i]) > std::norm(x[big])) big = i;
      }
      EXPECT_NEAR(std::sqrt(len), 1.0, 1e-14) << k;
      EXPECT_EQ(x[big].imag(), 0.0) << k;
      EXPECT_GT(x[big].real(), 0.0) << k;
      double res = 0;
      for (int i = 0; i < n; ++i) {
        Cx s = 0;
        for (int j = 0; j < n; ++j) s += before[i * ld + j] * x[j];
        res += std::norm(s - vals[k] * x[i]);
      }
      EXPECT_LE(std::sqrt(res), 1e-12 * n * anorm) << k;
      if (k + 1 < n && vals[k].imag() > 0 && vals[k + 1] == std::conj(vals[k])) {
        for (int i = 0; i < n; ++i) EXPECT_EQ(C(v[i * n + k + 1]), std::conj(x[i])) << k;
      }
    }
    for (int i = 0; i < n; ++i)
      for (int j = n; j < vld; ++j) EXPECT_EQ(mine[i * vld + j].re, -7) << "beyond the row";
    std::free(e);
    std::free(v);
  }
}

// Matrices of entries near 1e-110 .. 1e-150, whose QR shift vectors are products of two
// entries: eigenvalues and unit eigenvectors as numpy.linalg.eig has them.
TEST_F(EigenSystem, TinyEntriesGiveNumpysEigenpairs) {
  int seen = 0;
  for (const Case& c : furthertest::EigenRootsFitsCases("eig")) {
    if (!c.Has("vre")) continue;
    ++seen;
    SCOPED_TRACE(c.name);
    const int n = c.Int("n");
    std::vector<double> a = c["a"];
    const double anorm = Norm1(a, n, n);
    nml_d_complex* v = nullptr;
    nml_d_complex* e = nml_d_eig_gen(n, a.data(), NML_EIGENVECTORS, &v, 0);
    ASSERT_TRUE(e && v);
    EXPECT_EQ(nml_error_type(1), 0);
    for (int r = 0; r < n; ++r) {
      const Cx want(c["re"][r], c["im"][r]);
      int k = 0;
      for (int j = 1; j < n; ++j)
        if (std::abs(C(e[j]) - want) < std::abs(C(e[k]) - want)) k = j;
      EXPECT_LE(std::abs(C(e[k]) - want), 1e-12 * anorm) << "eigenvalue " << r;
      double dist = 0;
      for (int i = 0; i < n; ++i)
        dist += std::norm(C(v[i * n + k]) - Cx(c["vre"][i * n + r], c["vim"][i * n + r]));
      EXPECT_LE(std::sqrt(dist), 1e-10) << "vector of eigenvalue " << r;
    }
    std::free(e);
    std::free(v);
  }
  EXPECT_EQ(seen, 6);
}

// A 4 x 4 matrix scaled towards both ends of the range, eigenvalues only (n >= 3 takes the
// double-shift iteration): they scale with it (numpy's, of the unscaled matrix). The shift
// vector multiplied two entries unscaled: from 1e-165 down they underflowed and the
// eigenvalues came out wrong, mostly without an error.
TEST_F(EigenSystem, EigenvaluesOfAMatrixScaledToTheEndsOfTheRange) {
  const double m[16] = {9, -9, -6, 3, 6, -5, 3, 9, -6, -6, -5, -3, 2, 9, 6, 0};
  const auto want = nmltest::EdgeReference("eig_4x4");
  ASSERT_EQ(want.size(), 4u);
  for (double s : {1e-300, 1e-250, 1e-200, 1e-165, 1.0, 1e150, 1e250, 1e300}) {
    SCOPED_TRACE(testing::Message() << "scale " << s);
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = m[i] * s;
    nml_d_complex* e = nml_d_eig_gen(4, a, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(nml_error_type(1), 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(e[k].re / s, want[k][1], 1e-13 * 10.6) << k;
      EXPECT_NEAR(e[k].im / s, want[k][2], 1e-13 * 10.6) << k;
    }
    std::free(e);
  }
}

// The same matrix scaled towards both ends of the range, with its eigenvectors: the
// eigenvalues scale with it (numpy's, of the unscaled matrix) and the unit eigenvectors do
// not change, and at every scale they satisfy (A - lambda) v = 0. With the vectors the
// iteration formed products of two entries unscaled and ended in the non-convergence error
// (FATAL 2009) above 1e19 and below 1e-20 in float, 1e154 and 1e-160 in double.
TEST_F(EigenSystem, EigenpairsOfAMatrixScaledToTheEndsOfTheRange) {
  const double m[16] = {9, -9, -6, 3, 6, -5, 3, 9, -6, -6, -5, -3, 2, 9, 6, 0};
  const auto want = nmltest::EdgeReference("eig_4x4");
  ASSERT_EQ(want.size(), 4u);
  std::vector<std::complex<double>> unit;  // the vectors at scale 1
  for (double s : {1e-300, 1e-250, 1e-161, 1.0, 1e154, 1e250, 1e300}) {
    SCOPED_TRACE(testing::Message() << "scale " << s);
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = m[i] * s;
    nml_d_complex* v = nullptr;
    nml_d_complex* e = nml_d_eig_gen(4, a, NML_EIGENVECTORS, &v, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(nml_error_type(1), 0);
    std::vector<std::complex<double>> vec(16);
    for (int i = 0; i < 16; ++i) vec[i] = {v[i].re, v[i].im};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(e[k].re / s, want[k][1], 1e-13 * 10.6) << k;
      EXPECT_NEAR(e[k].im / s, want[k][2], 1e-13 * 10.6) << k;
      const std::complex<double> mu(want[k][1], want[k][2]);
      double norm = 0, residual = 0;
      for (int i = 0; i < 4; ++i) {
        std::complex<double> r = -mu * vec[i * 4 + k];
        for (int j = 0; j < 4; ++j) r += static_cast<double>(m[i * 4 + j]) * vec[j * 4 + k];
        residual += std::norm(r);
        norm += std::norm(vec[i * 4 + k]);
      }
      EXPECT_NEAR(norm, 1, 1e-13) << k;
      EXPECT_LT(std::sqrt(residual), 10 * 1e-13 * 10.6) << k;
    }
    if (s == 1) unit = vec;
    for (std::size_t i = 0; i < unit.size(); ++i) EXPECT_LT(std::abs(vec[i] - unit[i]), 10 * 1e-13) << i;
    std::free(e);
    std::free(v);
  }
}

TEST_F(EigenSystem, SmallCasesHaveTheirExactAnswers) {
  double one[1] = {-2.5};
  nml_d_complex* v = nullptr;
  nml_d_complex* e = nml_d_eig_gen(1, one, NML_EIGENVECTORS, &v, 0);
  ASSERT_TRUE(e && v);
  EXPECT_EQ(C(e[0]), Cx(-2.5, 0));
  EXPECT_EQ(C(v[0]), Cx(1, 0));
  std::free(e);
  std::free(v);

  double rot[4] = {0, -1, 1, 0};
  nml_d_complex mine[2];
  EXPECT_EQ(nml_d_eig_gen(2, rot, NML_RETURN_USER, mine, 0), mine);
  EXPECT_NEAR(mine[0].re, 0, 1e-15);
  EXPECT_DOUBLE_EQ(mine[0].im, 1);
  EXPECT_NEAR(mine[1].re, 0, 1e-15);
  EXPECT_DOUBLE_EQ(mine[1].im, -1);

  // Equal moduli of opposite sign: both appear.
  double flip[4] = {0, 3, 3, 0};
  e = nml_d_eig_gen(2, flip, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_DOUBLE_EQ(std::max(e[0].re, e[1].re), 3);
  EXPECT_DOUBLE_EQ(std::min(e[0].re, e[1].re), -3);
  std::free(e);
}

// s [[1, 1], [2, 3]] has the eigenvalues s (2 +- sqrt 3) at every scale, and s [[0, -1],
// [1, 0]] has +-i s. The 2 x 2 block gave s and 3 s below 1e-170 (p^2 and bc underflowed)
// and infinities and NaN above 1e154, with and without the vectors. A vector of the first
// must still satisfy ([[1, 1], [2, 3]] - mu) v = 0 with mu = 2 +- sqrt 3.
TEST_F(EigenSystem, TwoByTwoBlocksGiveTheirRootsAtEveryScale) {
  const double mu[2] = {2 + std::sqrt(3.0), 2 - std::sqrt(3.0)};
  for (double s : {1e-300, 1e-200, 1e-170, 1.0, 1e154, 1e200, 1e300}) {
    for (bool vectors : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << s << (vectors ? " with vectors" : ""));
      double a[4] = {s, s, 2 * s, 3 * s}, rot[4] = {0, -s, s, 0};
      nml_d_complex* v = nullptr;
      nml_d_complex* e =
          vectors ? nml_d_eig_gen(2, a, NML_EIGENVECTORS, &v, 0) : nml_d_eig_gen(2, a, 0);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(nml_error_type(1), 0);
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(e[k].re / s, mu[k], 1e-14) << k;
        EXPECT_EQ(e[k].im, 0.0) << k;
        if (!vectors) continue;
        const Cx v0 = C(v[k]), v1 = C(v[2 + k]);
        EXPECT_NEAR(std::abs(v0 + v1 - mu[k] * v0) + std::abs(2.0 * v0 + 3.0 * v1 - mu[k] * v1), 0,
                    1e-14)
            << k;
        EXPECT_NEAR(std::norm(v0) + std::norm(v1), 1, 1e-14) << k;
      }
      std::free(e);
      std::free(v);
      e = nml_d_eig_gen(2, rot, 0);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(C(e[0]) / s, Cx(0, 1));
      EXPECT_EQ(C(e[1]) / s, Cx(0, -1));
      std::free(e);
    }
  }
  // Diagonal elements far apart beside a small product of the off-diagonal ones: the
  // smaller root (-6.25e-11 = det / the larger root) cancelled in d + zz to no digit.
  double apart[4] = {0, 1, -1.5, -2.4e10};
  nml_d_complex* e = nml_d_eig_gen(2, apart, 0);
  ASSERT_NE(e, nullptr);
  const double big = -1.2e10 - std::sqrt(1.44e20 - 1.5);
  EXPECT_NEAR(e[0].re / big, 1, 1e-15);
  EXPECT_NEAR(e[1].re / (1.5 / big), 1, 1e-14);
  std::free(e);
}

// Graded matrices, whose entries span more than the number range while the balanced
// matrix is of one size. Scaled to the largest entry before balancing, the small entries
// became 0: [[0, 1e200], [1e-200, 0]] gave 0 and 0 (truth +-1), [[1, 1e200], [-1e-200, 1]]
// 1 and 1 (truth 1 +- i), D M D^-1 with D from 1e-80 to 1e80 eigenvalues 1e-3 off and, with
// the vectors, FATAL 2009. The eigenvector of D M D^-1 is D times that of M: D^-1 v, made
// unit, must be numpy's vector of M.
TEST_F(EigenSystem, GradedMatricesAreBalancedBeforeTheyAreScaled) {
  for (double b : {1e100, 1e200, 1e300, 1e308}) {
    for (bool vectors : {false, true}) {
      SCOPED_TRACE(testing::Message() << "b " << b << (vectors ? " with vectors" : ""));
      double swap[4] = {0, b, 1 / b, 0}, rot[4] = {1, b, -1 / b, 1};
      nml_d_complex* v = nullptr;
      nml_d_complex* e =
          vectors ? nml_d_eig_gen(2, swap, NML_EIGENVECTORS, &v, 0) : nml_d_eig_gen(2, swap, 0);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(nml_error_type(1), 0);
      // +-1 (of equal modulus, in either order), whose vectors are (b, +-1) made unit:
      // (1, +-1/b).
      for (int k = 0; k < 2; ++k) {
        const double sign = e[k].re > 0 ? 1 : -1;
        EXPECT_NEAR(e[k].re, sign, 1e-15) << k;
        EXPECT_NEAR(e[0].re + e[1].re, 0, 1e-15);
        if (!vectors) continue;
        EXPECT_NEAR(v[k].re, 1, 1e-15) << k;
        EXPECT_NEAR(v[2 + k].re * b, sign, 1e-15) << k;
      }
      std::free(e);
      std::free(v);
      v = nullptr;
      e = vectors ? nml_d_eig_gen(2, rot, NML_EIGENVECTORS, &v, 0) : nml_d_eig_gen(2, rot, 0);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(nml_error_type(1), 0);
      // 1 +- i, the vector of 1 + i being (1, i / b).
      EXPECT_NEAR(std::abs(C(e[0]) - Cx(1, 1)), 0, 1e-15);
      EXPECT_NEAR(std::abs(C(e[1]) - Cx(1, -1)), 0, 1e-15);
      if (vectors) {
        EXPECT_NEAR(std::abs(C(v[0]) - 1.0), 0, 1e-15);
        EXPECT_NEAR(std::abs(C(v[2]) * b - Cx(0, 1)), 0, 1e-15);
      }
      std::free(e);
      std::free(v);
    }
  }

  const int m[25] = {4, 1, -2, 0, 3, 2, -3, 1, 5, 0, 0, 2, 6, -1, 1,
                     1, 0, -2, 3, 2, -3, 1, 0, 2, -5};
  const auto values = nmltest::EdgeReference("eig_graded_5x5");
  const auto comps = nmltest::EdgeReference("eig_graded_5x5_vec");
  ASSERT_EQ(values.size(), 5u);
  ASSERT_EQ(comps.size(), 25u);
  double d[5];
  for (int i = 0; i < 5; ++i) d[i] = std::pow(10.0, 40 * (i - 2));
  double a[25];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) a[i * 5 + j] = m[i * 5 + j] * (d[i] / d[j]);
  nml_d_complex* v = nullptr;
  nml_d_complex* e = nml_d_eig_gen(5, a, NML_EIGENVECTORS, &v, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(nml_error_type(1), 0);
  nml_d_complex* only = nml_d_eig_gen(5, a, 0);
  ASSERT_NE(only, nullptr);
  for (int k = 0; k < 5; ++k) {
    const Cx want(values[k][1], values[k][2]);
    EXPECT_NEAR(std::abs(C(e[k]) - want), 0, 1e-12 * std::abs(want)) << k;
    EXPECT_NEAR(std::abs(C(only[k]) - want), 0, 1e-12 * std::abs(want)) << k;
    std::vector<Cx> w(5);
    double norm = 0;
    for (int i = 0; i < 5; ++i) {
      w[i] = C(v[i * 5 + k]) / d[i];
      norm += std::norm(w[i]);
    }
    int top = 0;
    for (int i = 1; i < 5; ++i)
      if (std::abs(w[i]) > std::abs(w[top])) top = i;
    const Cx phase = std::conj(w[top]) / std::abs(w[top]) / std::sqrt(norm);
    for (int i = 0; i < 5; ++i) {
      const std::vector<double>& r = comps[k * 5 + i];
      EXPECT_NEAR(std::abs(w[i] * phase - Cx(r[2], r[3])), 0, 1e-10) << k << ", " << i;
    }
  }
  std::free(e);
  std::free(v);
  std::free(only);
}

// A chain-graded matrix, [[1, g, 0], [1/g, 1, g], [0, 1/g, 1]] = D B D^-1 with D =
// diag(g^2, g, 1) and B the tridiagonal of ones, has B's eigenvalues 1 + sqrt 2, 1, 1 - sqrt 2
// and the vectors D b, made unit: (1, +-sqrt 2 / g, 1 / g^2) and (1, 0, -1 / g^2). The
// balancing factors of its rows compound to g^2, beyond the range for g = 1e250 and 1e300,
// and every vector came back NaN with no error.
TEST_F(EigenSystem, ChainGradedMatricesGiveFiniteVectors) {
  for (double g : {1e100, 1e250, 1e300}) {
    SCOPED_TRACE(testing::Message() << "g " << g);
    double a[9] = {1, g, 0, 1 / g, 1, g, 0, 1 / g, 1};
    nml_d_complex* v = nullptr;
    nml_d_complex* e = nml_d_eig_gen(3, a, NML_EIGENVECTORS, &v, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(nml_error_type(1), 0);
    const double r2 = std::sqrt(2.0);
    const double lambda[3] = {1 + r2, 1, 1 - r2}, second[3] = {r2, 0, -r2};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(e[k].re, lambda[k], 1e-14) << k;
      EXPECT_EQ(e[k].im, 0) << k;
      // Row-major: column k is the vector of eigenvalue k.
      EXPECT_NEAR(v[k].re, 1, 1e-14) << k;
      EXPECT_NEAR(v[3 + k].re * g, second[k], 1e-13) << k;
      EXPECT_TRUE(std::isfinite(v[6 + k].re)) << k;
      EXPECT_LE(std::abs(v[6 + k].re), 1e-13 / g) << k;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(v[3 * i + k].im, 0) << i << " " << k;
    }
    std::free(e);
    std::free(v);
  }
}

TEST_F(EigenSystem, ArgumentErrorsAreTerminalAndReturnNull) {
  nmltest::ExitTrap noExit;  // a failure returns; it never ends the program
  double a[4] = {1, 2, 3, 4};
  static nml_d_complex vecs[4];
  struct Bad {
    const char* what;
    int code;
    nml_d_complex* (*call)(double*);
  };
  const Bad bad[] = {
      {"n = 0", 1010, [](double* a) { return nml_d_eig_gen(0, a, 0); }},
      {"n above the row length", 1014,
       [](double* a) { return nml_d_eig_gen(2, a, NML_A_COL_DIM, 1, 0); }},
      {"null matrix", 6002, [](double*) { return nml_d_eig_gen(2, nullptr, 0); }},
      {"null caller's vectors", 104,
       [](double* a) {
         return nml_d_eig_gen(2, a, NML_VECTORS_USER, static_cast<nml_d_complex*>(nullptr), 0);
       }},
      {"unknown option first", 103, [](double* a) { return nml_d_eig_gen(2, a, 10097, 0); }},
      {"caller's row length below n", 2003,
       [](double* a) {
         return nml_d_eig_gen(2, a, NML_VECTORS_USER, vecs, NML_EVECU_COL_DIM, 1, 0);
       }},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(b.call(a), nullptr) << b.what;
    EXPECT_EQ(nml_error_code(1), b.code) << b.what;
    EXPECT_EQ(nml_error_type(1), NML_TERMINAL) << b.what;
  }
  const double same[4] = {1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(a, same, sizeof a), 0);
}

TEST_F(EigenSystem, AStalledIterationGivesNaNsOrAFailureNeverUnsetValues) {
  nmltest::ExitTrap noExit;
  // Row 4 is isolated by the balancing (eigenvalue 5); a NaN in the block of rows 1..3
  // keeps every subdiagonal element from becoming negligible.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> a = {1, 2, 0, 7, 3, nan, 1, 7, 0.5, 1, 2, 7, 0, 0, 0, 5};
  nml_d_complex mine[4] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  ASSERT_EQ(nml_d_eig_gen(4, a.data(), NML_RETURN_USER, mine, 0), mine);
  EXPECT_EQ(nml_error_type(1), NML_WARNING);
  EXPECT_EQ(nml_error_code(1), 2009);
  EXPECT_EQ(C(mine[0]), Cx(5, 0));
  for (int k = 1; k < 4; ++k) EXPECT_TRUE(std::isnan(mine[k].re) && std::isnan(mine[k].im)) << k;

  nml_d_complex sentinel{};
  nml_d_complex* v = &sentinel;
  EXPECT_EQ(nml_d_eig_gen(4, a.data(), NML_EIGENVECTORS, &v, 0), nullptr);
  EXPECT_EQ(v, nullptr) << "the new vector array is released, not handed out";
  EXPECT_EQ(nml_error_type(1), NML_FATAL);
  EXPECT_EQ(nml_error_code(1), 2009);
}

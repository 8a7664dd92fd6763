// Distribution functions and the float error functions against scipy.stats and
// scipy.special (tables by tools/numerics_further/gen_further_tables.py), with the worked
// cases and error codes of their definitions.
#include "numerics/further/nml_distributions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/further/further_test_support.h"
#include "numerics/nml_test_util.h"

using furthertest::Case;
using furthertest::Cases;

namespace {

class Distributions : public testing::Test {
 protected:
  void SetUp() override { nmltest::FreshRuntime(); }
  nmltest::StdErrCapture err_;
};

const Case& Table(const char* kind) {
  static std::map<std::string, Case> cache;
  auto it = cache.find(kind);
  if (it == cache.end()) it = cache.emplace(kind, Cases(kind).at(0)).first;
  return it->second;
}

}  // namespace

TEST_F(Distributions, PoissonAgreesWithScipyAlsoWhereTheFirstTermUnderflows) {
  const Case& c = Table("poisson");
  for (std::size_t i = 0; i < c["k"].size(); ++i) {
    const double want = c["p"][i];
    // 1e-12 but for (2000, 1000), whose terms near the peak come from the upper end: they
    // carry the log-gamma error of its start, 1.0e-12 measured.
    EXPECT_NEAR(nml_d_poisson_cdf(static_cast<int>(c["k"][i]), c["theta"][i]), want, 1.5e-12 * want)
        << c["k"][i] << ", " << c["theta"][i];
  }
  EXPECT_DOUBLE_EQ(nml_d_poisson_cdf(0, 2.5), std::exp(-2.5));
  EXPECT_EQ(nml_d_poisson_cdf(-1, 2), 0.0);
  EXPECT_EQ(nml_error_code(1), 9054);
  EXPECT_TRUE(std::isnan(nml_d_poisson_cdf(3, 0)));
  EXPECT_EQ(nml_error_type(1), NML_TERMINAL);
  EXPECT_EQ(nml_error_code(1), 9064);
  EXPECT_TRUE(std::isnan(nml_d_poisson_cdf(3, NAN)));
  EXPECT_EQ(nml_error_type(1), 0);
}

// A small denominator's degrees of freedom (mpmath): the cdf lies within about dfd / 2 of
// 0, and as 1 minus the lower tail of 1 - x it lost the digits below that (F(1; 5, 1e-14)
// was 2 % off, with no word; with dfn 1e10, F(1; 1e10, 1e-14) 1-3 % off and F(1; 1e10,
// 1e-300) wrong by orders). Every value to its own size; in float as the double value at
// the same arguments.
TEST_F(Distributions, FWithASmallDenominatorKeepsItsDigits) {
  const auto rows = nmltest::EdgeReference("F_cdf_small_dfd", "beta_small_parameter.txt");
  ASSERT_GE(rows.size(), 50u);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "F(" << r[0] << "; " << r[1] << ", " << r[2] << ")");
    EXPECT_NEAR(nml_d_F_cdf(r[0], r[1], r[2]), r[3], 1e-12 * r[3]);
    EXPECT_EQ(nml_error_type(1), 0);
    const float f = static_cast<float>(r[0]), n = static_cast<float>(r[1]),
                d = static_cast<float>(r[2]);
    if (!(d > 0.0f)) continue;  // a dfd of 1e-300 is 0 in float
    const double twin = nml_d_F_cdf(f, n, d);
    if (twin < 1e-30) continue;  // below the float range
    EXPECT_NEAR(nml_f_F_cdf(f, n, d), twin, 2e-5 * twin);
  }
}

// The lower tail with a large numerator's degrees of freedom (mpmath), to its own size: it
// was 1 minus the upper tail there, noise below 1e-16 and wrong by orders further out.
// Measured 1.1e-13 of the value (dfn 2e7, a value of 1e-125), where the rounding of log x is
// taken up by the exponent (dfn / 2) |log x| + (dfd / 2) |log(1 - x)|, as for the
// incomplete beta function itself.
TEST_F(Distributions, FLowerTailWithALargeNumeratorKeepsItsDigits) {
  const auto rows = nmltest::EdgeReference("F_cdf_lower", "beta_small_parameter.txt");
  ASSERT_GE(rows.size(), 100u);
  for (const auto& r : rows) {
    const double f = r[0], n = r[1], d = r[2];
    SCOPED_TRACE(testing::Message() << "F(" << f << "; " << n << ", " << d << ")");
    const double x = n * f / (d + n * f);
    const double exponent = n / 2 * std::fabs(std::log(x)) + d / 2 * std::fabs(std::log1p(-x));
    EXPECT_NEAR(nml_d_F_cdf(f, n, d), r[3], (2e-13 + 4.4e-16 * exponent) * r[3]);
    EXPECT_EQ(nml_error_type(1), 0);
    const double twin =
        nml_d_F_cdf(static_cast<float>(f), static_cast<float>(n), static_cast<float>(d));
    if (twin < 1e-30) continue;  // below the float range
    EXPECT_NEAR(nml_f_F_cdf(static_cast<float>(f), static_cast<float>(n), static_cast<float>(d)),
                twin, 2e-5 * twin);
  }
}

TEST_F(Distributions, FAndChiSquaredAgreeWithScipy) {
  const Case& f = Table("fcdf");
  for (std::size_t i = 0; i < f["f"].size(); ++i) {
    EXPECT_NEAR(nml_d_F_cdf(f["f"][i], f["dfn"][i], f["dfd"][i]), f["p"][i], 1e-12) << i;
    EXPECT_NEAR(nml_f_F_cdf(static_cast<float>(f["f"][i]), static_cast<float>(f["dfn"][i]),
                            static_cast<float>(f["dfd"][i])),
                f["p"][i], 1e-5)
        << i;
  }
  // A huge denominator's degrees of freedom: 1 - x lost every digit (the cdf was 0 from
  // 1e20 on, for 0.608); the limit, chi-squared, for an infinite one. At 1e6 the
  // incomplete beta function's continued fraction adds its rounding (2.7e-11 measured).
  const auto large = nmltest::EdgeReference("F_cdf_large_dfd");
  ASSERT_GE(large.size(), 20u);
  for (const auto& r : large) {
    EXPECT_NEAR(nml_d_F_cdf(r[0], r[1], r[2]), r[3], 5e-11) << r[0] << ", " << r[1] << ", " << r[2];
    EXPECT_EQ(nml_error_type(1), 0);
    EXPECT_NEAR(nml_f_F_cdf(static_cast<float>(r[0]), static_cast<float>(r[1]),
                            static_cast<float>(std::min(r[2], 3e38))),
                r[3], 1e-6)
        << r[0] << ", " << r[1] << ", " << r[2];
  }
  // Degrees of freedom where the incomplete beta function's distribution is narrower than
  // its parameters' product resolves (it was a 0/1 step at the mean), and so large that
  // dfd + dfn f overflows (x was inf / inf or 0, where the symmetric case is 1/2 exactly).
  const auto narrow = nmltest::EdgeReference("F_cdf_narrow");
  ASSERT_GE(narrow.size(), 3u);
  for (const auto& r : narrow) {
    EXPECT_NEAR(nml_d_F_cdf(r[0], r[1], r[2]), r[3], 1e-10) << r[0] << ", " << r[1] << ", " << r[2];
    EXPECT_EQ(nml_error_type(1), 0);
  }
  EXPECT_EQ(nml_d_F_cdf(1, 1.5e308, 1.5e308), 0.5);
  EXPECT_EQ(nml_d_F_cdf(1 + 0x1p-40, 1.5e308, 1.5e308), 1.0);
  EXPECT_EQ(nml_d_F_cdf(1 - 0x1p-40, 1.5e308, 1.5e308), 0.0);
  EXPECT_EQ(nml_error_type(1), 0);
  EXPECT_EQ(nml_d_F_cdf(1e300, 3, 5), 1.0);
  EXPECT_FLOAT_EQ(nml_f_F_cdf(1, 1, 1), 0.5f);
  EXPECT_EQ(nml_f_F_cdf(0, 2, 3), 0.0f);
  EXPECT_EQ(nml_error_code(1), 9050);
  EXPECT_TRUE(std::isnan(nml_d_F_cdf(1, 0, 3)));
  EXPECT_EQ(nml_error_code(1), 9048);
  EXPECT_TRUE(std::isnan(nml_f_F_cdf(NAN, 2, 3)));
  EXPECT_TRUE(std::isnan(nml_d_F_cdf(2, 3, NAN)));
  // NaN stays NaN on the limit laws' path too (it took the gamma law's value there).
  EXPECT_TRUE(std::isnan(nml_d_F_cdf(NAN, 3, INFINITY)));
  EXPECT_TRUE(std::isnan(nml_d_F_cdf(NAN, INFINITY, 3)));
  EXPECT_TRUE(std::isnan(nml_f_F_cdf(NAN, INFINITY, INFINITY)));
  EXPECT_TRUE(std::isnan(nml_d_F_cdf(2, NAN, INFINITY)));
  EXPECT_EQ(nml_error_type(1), 0);

  // 2e-6 but at (60, 65), where the complement's asymptotic series meets x near df/2 at the
  // edge of its branch: 2.17e-6 measured.
  const Case& c = Table("chi2");
  for (std::size_t i = 0; i < c["x"].size(); ++i)
    EXPECT_NEAR(
        nml_f_chi_squared_cdf(static_cast<float>(c["x"][i]), static_cast<float>(c["df"][i])),
        c["p"][i], c["df"][i] >= 65 ? 2.5e-6 : 2e-6)
        << c["x"][i] << ", " << c["df"][i];
  // Above 65 degrees of freedom the law itself, as below (the normal approximation that
  // stood there was 3e-4 off).
  const Case& big = Table("chi2big");
  for (std::size_t i = 0; i < big["x"].size(); ++i) {
    const float got =
        nml_f_chi_squared_cdf(static_cast<float>(big["x"][i]), static_cast<float>(big["df"][i]));
    EXPECT_NEAR(got, big["p"][i], 2e-6) << i;
  }
  EXPECT_NEAR(nml_f_chi_squared_cdf(2, 2), 1 - std::exp(-1.0), 1e-6);
  EXPECT_NEAR(nml_f_chi_squared_cdf(30, 2), 1 - std::exp(-15.0), 1e-6);
  EXPECT_EQ(nml_f_chi_squared_cdf(200.5f, 10), 1.0f);
  EXPECT_EQ(nml_f_chi_squared_cdf(-1, 3), 0.0f);
  EXPECT_EQ(nml_error_code(1), 9055);
  EXPECT_TRUE(std::isnan(nml_f_chi_squared_cdf(1, 0.4f)));
  EXPECT_EQ(nml_error_code(1), 9051);
}

// Both degrees of freedom large and unequal, at f within a few standard deviations of 1
// (sqrt(2 / dfn + 2 / dfd)), against mpmath's quadrature of the density of log F
// (tools/numerics_further/gen_f_cdf_huge_df.py). x = dfd / (dfd + dfn f) formed in double
// rounds by more than a standard deviation once both pass some 1e31: F(1; 1e308, 1e300) was
// 0, F(1; 1e200, 1e100) 1, F(1; 1e33, 1e32) 0.699, all 1/2.
TEST_F(Distributions, FWithHugeUnequalDegreesOfFreedomFollowsLogF) {
  std::ifstream in(TV_SOURCE_DIR "/numerics/further/testdata/F_cdf_huge_df.txt");
  ASSERT_TRUE(in) << "reference table missing";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    double dfn = 0, dfd = 0, f = 0, want = 0;
    ASSERT_TRUE(row >> dfn >> dfd >> f >> want) << line;
    ++rows;
    // Below 2e12 the incomplete beta function's continued fraction adds its rounding
    // (8.7e-11 measured at 1e12 and 1e11).
    EXPECT_NEAR(nml_d_F_cdf(f, dfn, dfd), want, std::min(dfn, dfd) >= 2e12 ? 1e-12 : 1.5e-10)
        << line;
    EXPECT_EQ(nml_error_type(1), 0) << line;
    // Float degrees of freedom end at 3e38; f then reaches 1 only to 6e-8.
    if (dfn < 3e38 && dfd < 3e38 && static_cast<double>(static_cast<float>(f)) == f) {
      EXPECT_NEAR(nml_f_F_cdf(static_cast<float>(f), static_cast<float>(dfn),
                              static_cast<float>(dfd)),
                  want, 1e-6)
          << line;
    }
  }
  EXPECT_GE(rows, 50);
}

// An infinite (or practically infinite) numerator's degrees of freedom: F = 1 / (chi2_d / d),
// so P(F <= f) = Q(d/2, d/(2f)), the upper regularised gamma function, which is closed for
// these d: e^-x (d = 2), e^-x (1 + x) (d = 4), erfc(sqrt x) + 2 sqrt(x/pi) e^-x (d = 3). The
// cdf was 1 for an infinite numerator (F(1; inf, 3) = 0.3916).
TEST_F(Distributions, FWithAnInfiniteNumeratorDfIsItsLimit) {
  const auto Q = [](double d, double x) {
    if (d == 2) return std::exp(-x);
    if (d == 4) return std::exp(-x) * (1 + x);
    return std::erfc(std::sqrt(x)) + 2 * std::sqrt(x / M_PI) * std::exp(-x);
  };
  EXPECT_NEAR(Q(3, 1.5), 0.3916, 5e-5);
  for (double d : {2.0, 3.0, 4.0}) {
    for (double f : {0.3, 1.0, 2.5, 40.0}) {
      const double want = Q(d, d / (2 * f));
      for (double dfn : {HUGE_VAL, 1e300, 1e20}) {
        EXPECT_NEAR(nml_d_F_cdf(f, dfn, d), want, 1e-12) << f << ", " << dfn << ", " << d;
        EXPECT_EQ(nml_error_type(1), 0);
      }
      EXPECT_NEAR(nml_f_F_cdf(static_cast<float>(f), HUGE_VALF, static_cast<float>(d)), want, 1e-6)
          << f << ", inf, " << d;
      EXPECT_NEAR(nml_f_F_cdf(static_cast<float>(f), 3e38f, static_cast<float>(d)), want, 1e-6)
          << f << ", 3e38, " << d;
    }
  }
}

// An infinite degree of freedom is the limit law itself, against scipy.special's gamma
// functions of the chi-squared limits (tools/numerics_further/gen_f_cdf_infinite_df.py),
// far into both tails: each tail keeps its digits (1 - P lost every one of them below
// 1e-16, F(0.02; inf, 4) gave 0 for 3.7e-42).
TEST_F(Distributions, FWithAnInfiniteDegreeOfFreedomIsTheChiSquaredLimit) {
  std::ifstream in(TV_SOURCE_DIR "/numerics/further/testdata/F_cdf_infinite_df.txt");
  ASSERT_TRUE(in) << "reference table missing";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string field[4];
    ASSERT_TRUE(row >> field[0] >> field[1] >> field[2] >> field[3]) << line;
    const double dfn = std::strtod(field[0].c_str(), nullptr);
    const double dfd = std::strtod(field[1].c_str(), nullptr);
    const double f = std::strtod(field[2].c_str(), nullptr);
    const double want = std::strtod(field[3].c_str(), nullptr);
    ASSERT_TRUE(std::isinf(dfn) != std::isinf(dfd)) << line;
    ++rows;
    const double got = nml_d_F_cdf(f, dfn, dfd);
    EXPECT_EQ(nml_error_type(1), 0) << line;
    // Relative to the smaller tail, which each side keeps to its last digits; from 1e8
    // degrees of freedom on within 2e-12 of the cdf: the reference takes the point as the
    // rounded a f, which moves the cdf by up to 0.4 sqrt(a) 2^-53 (1.7e-12 at 3e9).
    const double tail = std::min(want, 1 - want);
    const double df = std::isinf(dfn) ? dfd : dfn;
    EXPECT_NEAR(got, want, 2e-12 * tail + (df >= 1e8 ? 2e-12 : 0) + (want < 1e-300 ? 1e-300 : 0))
        << line;
    if (static_cast<double>(static_cast<float>(f)) == f) {
      EXPECT_NEAR(nml_f_F_cdf(static_cast<float>(f), static_cast<float>(dfn),
                              static_cast<float>(dfd)),
                  want, 1e-6)
          << line;
    }
  }
  EXPECT_GE(rows, 150);
  // Both infinite: F is 1 for certain; at 1 itself the 1/2 of every equal finite pair.
  EXPECT_EQ(nml_d_F_cdf(0.999, HUGE_VAL, HUGE_VAL), 0.0);
  EXPECT_EQ(nml_d_F_cdf(1.0, HUGE_VAL, HUGE_VAL), 0.5);
  EXPECT_EQ(nml_d_F_cdf(1.001, HUGE_VAL, HUGE_VAL), 1.0);
  EXPECT_EQ(nml_error_type(1), 0);
  EXPECT_EQ(nml_d_F_cdf(HUGE_VAL, 3, HUGE_VAL), 1.0);
  EXPECT_EQ(nml_d_F_cdf(HUGE_VAL, HUGE_VAL, 3), 1.0);
  EXPECT_EQ(nml_f_F_cdf(1.0f, HUGE_VALF, HUGE_VALF), 0.5f);
}

// Where the float cdf's two series meet, at 26 to 65 degrees of freedom: the cdf rises with
// chi2 across the lower tail and the middle, and on both sides of chi2 = df / 2 and df it is
// within 1e-5 of SciPy's (scipy.stats.chi2.cdf at the float arguments). Its series met at
// chi2 = df / 2 above 52 degrees of freedom, where it jumped by up to 1.5 % and then fell.
TEST_F(Distributions, ChiSquaredCdfIsSmoothAndRisingWhereItsSeriesMeet) {
  for (float df = 26.5f; df <= 65.0f; df += 0.75f) {
    float before = 0;
    for (float chi2 = 0.3f * df; chi2 <= 1.3f * df; chi2 *= 1.0005f) {
      const float f = nml_f_chi_squared_cdf(chi2, df);
      ASSERT_GE(f, before) << "chi2 " << chi2 << ", df " << df;
      before = f;
    }
  }
  const struct {
    float chi2, df;
    double exact;
  } cases[] = {
      {26.4734993f, 53.0f, 0.0008575178929765774},  {26.5265007f, 53.0f, 0.0008820268526351599},
      {52.9469986f, 53.0f, 0.523789120393487},      {53.0530014f, 53.0f, 0.5278836789546651},
      {29.0958748f, 58.25f, 0.000494449969792396}, {29.1541252f, 58.25f, 0.0005099295683479526},
      {58.1917496f, 58.25f, 0.5224972738058853},  {58.3082504f, 58.25f, 0.5267909736644205},
      {32.4674988f, 65.0f, 0.00024478975951833595}, {32.5325012f, 65.0f, 0.00025331309415068954},
      {64.9349976f, 65.0f, 0.5210603757279157},     {65.0650024f, 65.0f, 0.5255975170365963},
      {19.9799995f, 40.0f, 0.0034171870650708163},  {20.0200005f, 40.0f, 0.00349183279744558},
      {39.9599991f, 40.0f, 0.5279651030909306},     {40.0400009f, 40.0f, 0.5315185864568281},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(nml_f_chi_squared_cdf(c.chi2, c.df), c.exact, 1e-5 * c.exact)
        << "chi2 " << c.chi2 << ", df " << c.df;
}

// The upper tail, where P nears 1: the cdf never falls as chi2 rises (on a grid of 400,001
// points from 0 to 40 at half a degree of freedom it fell 12,254 times, by up to 14 float
// steps, wherever its float series summed to nearly 1), and 1 - P lies within two float
// steps of mpmath's complement (tools/numerics_further/gen_chi2_upper_tail.py), where it was
// 41 % off. The quantiles of p near 1 follow: within two float steps of p, turned into x by
// the density, and the search's own tolerance (they were 1.8 % off at p >= 0.99999).
TEST_F(Distributions, ChiSquaredUpperTailRisesAndHoldsItsComplement) {
  for (const float df : {0.5f, 1.0f, 3.0f, 7.3f, 20.0f, 65.0f}) {
    const int steps = df == 0.5f ? 400000 : 60000;
    const float top = 40 + 2 * df;
    float before = 0;
    for (int i = 0; i <= steps; ++i) {
      const float chi2 = top * static_cast<float>(i) / steps;
      const float f = nml_f_chi_squared_cdf(chi2, df);
      ASSERT_GE(f, before) << "chi2 " << chi2 << ", df " << df;
      before = f;
    }
  }
  std::ifstream in(TV_SOURCE_DIR "/numerics/further/testdata/chi2_upper_tail.txt");
  ASSERT_TRUE(in) << "chi2_upper_tail.txt";
  int cdfs = 0, quantiles = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string kind;
    double u, dfd, v, w;
    ASSERT_TRUE(row >> kind >> u >> dfd >> v >> w) << line;
    const float df = static_cast<float>(dfd);
    if (kind == "cdf") {
      ++cdfs;
      // v = P, w = Q; the spacing of the floats at P.
      const float p = nml_f_chi_squared_cdf(static_cast<float>(u), df);
      const float at = static_cast<float>(v);
      const double step = std::nextafter(at, 2.0f) - at;
      EXPECT_LE(std::fabs((1.0 - p) - w), 2 * step) << "chi2 " << u << ", df " << df << ": 1 - P "
                                                    << 1.0 - p << " vs " << w;
    } else {
      ++quantiles;
      // v = x, w = its density.
      const float p = static_cast<float>(u);
      const float x = nml_f_chi_squared_inverse_cdf(p, df);
      EXPECT_EQ(nml_error_code(1), 0) << line;
      const double step = std::nextafter(p, 1.0f) - p;
      EXPECT_NEAR(x, v, 2 * step / w + 2e-6 * v) << "p " << p << ", df " << df;
    }
  }
  EXPECT_GT(cdfs, 1000);
  EXPECT_GT(quantiles, 90);
}

TEST_F(Distributions, ChiSquaredInverse) {
  const Case& c = Table("chi2inv");
  for (std::size_t i = 0; i < c["p"].size(); ++i) {
    const float p = static_cast<float>(c["p"][i]), df = static_cast<float>(c["df"][i]);
    const float x = nml_f_chi_squared_inverse_cdf(p, df);
    EXPECT_EQ(nml_error_code(1), 0) << i;
    EXPECT_NEAR(nml_f_chi_squared_cdf(x, df), p, 1e-5) << i;
    EXPECT_NEAR(x, c["x"][i], 1e-3 * (1 + c["x"][i])) << i;
  }
  EXPECT_NEAR(nml_f_chi_squared_inverse_cdf(0.5f, 2), 1.3862944f, 2e-5);
  for (float p : {0.0f, 1.0f}) {
    EXPECT_TRUE(std::isnan(nml_f_chi_squared_inverse_cdf(p, 3)));
    EXPECT_EQ(nml_error_code(1), 9043);
  }
}

// Near p = 1 against mpmath (the chiinvu rows of tools/numerics/gen_quantile_reference.py),
// within a unit of the float's last place: the search on cdf - p in float kept only the
// cdf's rounding there (52.56 for 51.90 at p = 1 - 1.2e-7, df 10).
TEST_F(Distributions, ChiSquaredInverseNearOneHoldsTheLastPlace) {
  std::ifstream in(TV_SOURCE_DIR "/numerics/testdata/quantile_reference.txt");
  ASSERT_TRUE(in);
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string kind;
    double p = 0, df = 0, want = 0;
    if (!(row >> kind) || kind != "chiinvu") continue;
    ASSERT_TRUE(row >> p >> df >> want) << line;
    ++rows;
    const float got = nml_f_chi_squared_inverse_cdf(static_cast<float>(p), static_cast<float>(df));
    EXPECT_EQ(nml_error_code(1), 0) << line;
    const float wantF = static_cast<float>(want);
    EXPECT_LE(std::fabs(got - want), std::nextafter(wantF, INFINITY) - wantF) << line << ": " << got;
  }
  EXPECT_GT(rows, 5);
}

// The float inverse over a grid of p reaching into both tails and of degrees of freedom from
// 0.5 to 1e6 (tools/numerics_further/gen_chi2_inverse_grid.py, SciPy), against the exact law
// at every degree of freedom: off by no more than the float distribution function's
// rounding allows, 4e-6 in p or, in a tail below 1e-4, 1e-5 of the tail plus the spacing of
// the floats near p, turned into x by the density, and the search's stopping width. The
// double inverse solves the same law
// (above 65 degrees of freedom both once solved the Wilson-Hilferty form, 1.6e-3 off).
TEST_F(Distributions, ChiSquaredInverseIsANumberAcrossTailsAndDegreesOfFreedom) {
  std::ifstream in(TV_SOURCE_DIR "/numerics/further/testdata/chi2_inverse_grid.txt");
  ASSERT_TRUE(in) << "chi2_inverse_grid.txt";
  std::string line;
  int rows = 0, underflows = 0;
  double worstExact = 0, worstDouble = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    double pd, dfd, ref, pdf;
    ASSERT_TRUE(row >> pd >> dfd >> ref >> pdf) << line;
    const float p = static_cast<float>(pd), df = static_cast<float>(dfd);
    ++rows;
    const float x = nml_f_chi_squared_inverse_cdf(p, df);
    ASSERT_TRUE(std::isfinite(x)) << p << ", " << df << ": error " << nml_error_code(1);
    if (ref < FLT_MIN) {
      // The quantile lies below the smallest float: the answer is a float next to 0.
      ++underflows;
      EXPECT_GE(x, 0.0f) << p << ", " << df;
      EXPECT_LT(x, 1e-30f) << p << ", " << df;
      continue;
    }
    EXPECT_EQ(nml_error_code(1), 0) << p << ", " << df;
    const double ulpX = std::nextafter(static_cast<float>(ref), INFINITY) - static_cast<float>(ref);
    {
      const double q = std::min(pd, 1 - pd);
      const double ulpP = std::nextafter(p, 1.0f) - p;
      const double dp = q < 1e-4 ? 1e-5 * q + 8 * ulpP : 4e-6;
      // and the search's own stopping width, 10 float steps of x.
      const double err = std::fabs(x - ref) / (dp / pdf + 4 * ulpX + 5 * FLT_EPSILON * ref);
      worstExact = std::max(worstExact, err);
      EXPECT_LE(err, 1.0) << p << ", " << df << ": " << x << " vs " << ref;
    }
    // The double inverse solves the same law: within 1e-11 of x or, where p nears 1, the
    // spacing of the doubles near p turned into x by the density (it solves P = p, whose
    // steps there are 1e-16 of a density of 1e-8), in every tail (its search once found no
    // bracket below p = 1e-38 or so).
    {
      const double xd = nml_d_chi_squared_inverse_cdf(pd, dfd);
      const double ulpPd = std::nextafter(pd, 1.0) - pd;
      const double err = std::fabs(xd - ref) / (1e-11 * ref + 4 * ulpPd / pdf);
      worstDouble = std::max(worstDouble, err);
      EXPECT_LE(err, 1.0) << p << ", " << df << ": " << xd << " vs " << ref;
    }
  }
  std::printf("worst: %.3g of the bound from the exact law, %.3g of the double's bound\n",
              worstExact, worstDouble);
  EXPECT_GT(rows, 500);
  EXPECT_GT(underflows, 0);
}

// Infinite degrees of freedom: the law runs off to infinity and has no quantile. Each
// inverse refuses once, by name (the float one printed about a hundred refusals of NaN
// arguments from its search).
TEST_F(Distributions, ChiSquaredInverseRefusesInfiniteDegreesOfFreedomOnce) {
  err_.clear();
  EXPECT_TRUE(std::isnan(nml_f_chi_squared_inverse_cdf(0.5f, INFINITY)));
  EXPECT_EQ(nml_error_code(1), 9057);
  EXPECT_TRUE(std::isnan(nml_d_chi_squared_inverse_cdf(0.5, INFINITY)));
  EXPECT_EQ(nml_error_code(1), 9057);
  const std::string text = err_.text();
  std::size_t headers = 0;
  for (std::size_t at = text.find("\n*** "); at != std::string::npos; at = text.find("\n*** ", at + 1))
    ++headers;
  EXPECT_EQ(headers, 2u) << text;
}

TEST_F(Distributions, FloatErrorFunctions) {
  const Case& c = Table("erf");
  for (std::size_t i = 0; i < c["x"].size(); ++i) {
    const float x = static_cast<float>(c["x"][i]);
    for (auto [got, want] : {std::pair<float, double>{nml_f_erf(x), c["erf"][i]},
                             std::pair<float, double>{nml_f_erfc(x), c["erfc"][i]}}) {
      const float w = static_cast<float>(want);
      EXPECT_LE(std::fabs(got - w), 4 * (std::nextafter(std::fabs(w), INFINITY) - std::fabs(w)))
          << x << ": " << got << " vs " << want;
    }
  }
  const Case& t = Table("erfctail");
  for (std::size_t i = 0; i < t["x"].size(); ++i)
    EXPECT_NEAR(nml_f_erfc(static_cast<float>(t["x"][i])), t["erfc"][i], 1e-5 * t["erfc"][i]) << i;
  EXPECT_EQ(nml_f_erf(0), 0.0f);
  EXPECT_EQ(nml_f_erf(-0.7f), -nml_f_erf(0.7f));
  EXPECT_EQ(nml_f_erf(5), 1.0f);
  EXPECT_EQ(nml_f_erfc(-5), 2.0f);
  EXPECT_EQ(nml_f_erfc(10), 0.0f);
  EXPECT_EQ(nml_error_type(1), NML_ALERT);
  EXPECT_EQ(nml_error_code(1), 9015);
  EXPECT_EQ(nml_f_normal_cdf(0), 0.5f);
  EXPECT_EQ(nml_f_normal_cdf(-20), 0.0f);
  EXPECT_EQ(nml_error_code(1), 0) << "the lower tail underflows quietly";
  EXPECT_EQ(nml_f_normal_cdf(10), 1.0f);
}

namespace chebyshev {
#include "numerics/nml_chebyshev.inc"
}

TEST_F(Distributions, FloatSeriesUseTheTermsTheirPrecisionNeeds) {
  const float eta = 0.1f * nml_amach(3);
  auto terms = [&](const double* cs, int n) {
    std::vector<float> f(cs, cs + n);
    return nml_inits(f.data(), n, eta);
  };
  EXPECT_EQ(terms(chebyshev::kERFCS, chebyshev::kERFCSTerms), 7);
  EXPECT_EQ(terms(chebyshev::kERC2CS, chebyshev::kERC2CSTerms), 10);
  EXPECT_EQ(terms(chebyshev::kERFCCS, chebyshev::kERFCCSTerms), 9);
  EXPECT_FLOAT_EQ(static_cast<float>(chebyshev::kERFCS[0]), -0.049046121537685394f);
  EXPECT_FLOAT_EQ(static_cast<float>(chebyshev::kERC2CS[0]), -0.06960134953260422f);
  EXPECT_FLOAT_EQ(static_cast<float>(chebyshev::kERFCCS[0]), 0.0715179294347763f);
}

// The float cdf against mpmath (tools/numerics/gen_chi2_cdf_reference.py) from 0.5 to 3e7
// degrees of freedom and from the far lower to the far upper tail, where 1 - P is held to
// mpmath's own upper tail: rounded once, within half a float step of P (above 65 degrees
// of freedom 1 - P was 0 where it is 2e-7, and 19 % off at df = 66, chi2 = 140). Then
// dense sweeps in chi2 and in df, across 65 and into both tails: P never falls as chi2
// rises and never rises with df.
TEST_F(Distributions, ChiSquaredCdfIsTheRoundedLawAtEveryDegreeOfFreedom) {
  std::ifstream in(TV_SOURCE_DIR "/numerics/testdata/chi2_cdf_reference.txt");
  ASSERT_TRUE(in) << "chi2_cdf_reference.txt";
  int rows = 0;
  double worst = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string kind;
    double x, df, P, Q;
    if (!(row >> kind) || kind != "cdf") continue;
    ASSERT_TRUE(row >> x >> df >> P >> Q) << line;
    ++rows;
    const float got = nml_f_chi_squared_cdf(static_cast<float>(x), static_cast<float>(df));
    EXPECT_EQ(nml_error_type(1), 0) << line;
    // The error in units of the float spacing at the reference, the upper tail from Q.
    const float at = static_cast<float>(P);
    const double ulp = at < FLT_MIN ? std::numeric_limits<float>::denorm_min()
                                    : std::nextafter(at, 2.0f) - at;
    const double err = P <= 0.5 ? std::fabs(got - P) / ulp : std::fabs((1.0 - got) - Q) / ulp;
    worst = std::max(worst, err);
    EXPECT_LE(err, 0.5 + 1e-9) << line << ": " << got;
  }
  std::printf("worst %.3f float steps\n", worst);
  EXPECT_GT(rows, 1000);
  for (const float df : {0.5f, 3.0f, 64.9f, 65.0f, 65.001f, 66.0f, 80.0f, 1000.0f, 1e6f}) {
    float before = 0;
    const float top = df + 40 * std::sqrt(2 * df) + 60;
    for (int i = 1; i <= 40000; ++i) {
      const float chi2 = top * static_cast<float>(i) / 40000;
      const float f = nml_f_chi_squared_cdf(chi2, df);
      ASSERT_GE(f, before) << "chi2 " << chi2 << ", df " << df;
      before = f;
    }
  }
  for (const float chi2 : {0.001f, 26.0004f, 33.6f, 65.0f, 120.0f, 140.0f, 200.0f}) {
    float before = 1;
    for (float df = 0.5f; df <= 200; df *= 1.0001f) {
      const float f = nml_f_chi_squared_cdf(chi2, df);
      ASSERT_LE(f, before) << "chi2 " << chi2 << ", df " << df;
      before = f;
    }
  }
  // A NaN is refused by name; the limit of the degrees of freedom is said as it is.
  for (const auto& call : {+[] { return nml_f_chi_squared_inverse_cdf(NAN, 3); },
                           +[] { return nml_f_chi_squared_cdf(NAN, 3); },
                           +[] { return nml_f_chi_squared_cdf(3, NAN); }}) {
    err_.clear();
    EXPECT_TRUE(std::isnan(call()));
    EXPECT_EQ(nml_error_code(1), 9056);
  }
  err_.clear();
  EXPECT_TRUE(std::isnan(nml_f_chi_squared_inverse_cdf(0.5f, 0.4999f)));
  EXPECT_EQ(nml_error_code(1), 9051);
}

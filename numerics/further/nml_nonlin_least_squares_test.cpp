// The double-precision nonlinear fits against scipy.optimize.least_squares (tables by
// tools/numerics_further/gen_eigen_roots_fits_tables.py), the NIST certified problems
// from their start values, the worked cases of the stopping rules, the options and the
// errors; and the bounded fit against scipy's bounded solver.
#include "numerics/further/nml_nonlin_least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/further/eigen_roots_fits_support.h"
#include "numerics/nml_nlsq_bound_starts.h"
#include "numerics/nml_test_util.h"

using furthertest::Case;
using Vec = std::vector<double>;

namespace {

// The problem the residual functions below evaluate: its name and data.
struct Problem {
  std::string name;
  Vec t, y;
  int calls = 0;
};
Problem g_p;

void Residuals(int m, int /*n*/, double x[], double f[]) {
  ++g_p.calls;
  const std::string& k = g_p.name;
  const Vec& t = g_p.t;
  const Vec& y = g_p.y;
  if (k == "expdecay" || k == "expdecay_jac" || k == "box_expdecay" || k == "box_outside") {
    for (int i = 0; i < m; ++i) f[i] = x[0] * std::exp(-x[1] * t[i]) + x[2] - y[i];
  } else if (k == "rosenbrock" || k == "box_rosenbrock3") {
    f[0] = 10 * (x[1] - x[0] * x[0]);
    f[1] = 1 - x[0];
  } else if (k == "powell") {
    f[0] = x[0] + 10 * x[1];
    f[1] = std::sqrt(5.0) * (x[2] - x[3]);
    f[2] = (x[1] - 2 * x[2]) * (x[1] - 2 * x[2]);
    f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
  } else if (k == "rankdef") {
    for (int i = 0; i < m; ++i) f[i] = (x[0] + x[1]) * t[i] + x[2] - y[i];
  } else if (k == "box_growth1") {
    for (int i = 0; i < m; ++i) f[i] = x[0] * std::exp(x[1] * t[i]) - y[i];
  } else if (k == "box_neg2") {
    f[0] = x[0] - 1;
    f[1] = x[1] + 2;
    f[2] = 0.5 * x[0] * x[1] + 1;
  } else if (k == "Misra1a") {
    for (int i = 0; i < m; ++i) f[i] = x[0] * (1 - std::exp(-x[1] * t[i])) - y[i];
  } else if (k == "MGH17") {
    for (int i = 0; i < m; ++i)
      f[i] = x[0] + x[1] * std::exp(-t[i] * x[3]) + x[2] * std::exp(-t[i] * x[4]) - y[i];
  } else if (k == "Bennett5") {
    for (int i = 0; i < m; ++i) f[i] = x[0] * std::pow(x[1] + t[i], -1 / x[2]) - y[i];
  }
}

void DecayJacobian(int m, int /*n*/, double x[], double fjac[], int ld) {
  for (int i = 0; i < m; ++i) {
    const double e = std::exp(-x[1] * g_p.t[i]);
    fjac[i * ld + 0] = e;
    fjac[i * ld + 1] = -x[0] * g_p.t[i] * e;
    fjac[i * ld + 2] = 1;
  }
}

// Analytic Jacobians of the NIST models.
void NistJacobian(int m, int /*n*/, double x[], double fjac[], int ld) {
  const std::string& k = g_p.name;
  for (int i = 0; i < m; ++i) {
    const double t = g_p.t[i];
    double* row = fjac + i * ld;
    if (k == "Misra1a") {
      const double e = std::exp(-x[1] * t);
      row[0] = 1 - e;
      row[1] = x[0] * t * e;
    } else if (k == "MGH17") {
      const double e3 = std::exp(-t * x[3]), e4 = std::exp(-t * x[4]);
      row[0] = 1;
      row[1] = e3;
      row[2] = e4;
      row[3] = -t * x[1] * e3;
      row[4] = -t * x[2] * e4;
    } else {
      const double p = std::pow(x[1] + t, -1 / x[2]);
      row[0] = p;
      row[1] = -x[0] * p / (x[2] * (x[1] + t));
      row[2] = x[0] * p * std::log(x[1] + t) / (x[2] * x[2]);
    }
  }
}

class Fit : public testing::Test {
 protected:
  void SetUp() override {
    nmltest::FreshRuntime();
    g_p = Problem{};
  }
  void TearDown() override { l_d_nlsq_set_standard_forms(false); }
  nmltest::StdErrCapture err_;
};

Vec Take(double* p, int n) {
  if (!p) return {};
  Vec v(p, p + n);
  std::free(p);
  return v;
}

void Use(const Case& c) { g_p = Problem{c.name, c["t"], c["y"]}; }

// Log relative error: the number of correct digits.
double Lre(double value, double certified) {
  const double rel = std::fabs(value - certified) / std::fabs(certified);
  return rel == 0 ? 16 : -std::log10(rel);
}

struct Nist {
  Vec start1, start2, cert;
  Vec x, y;
};

Nist LoadNist(const std::string& name) {
  Nist d;
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/numerics/testdata/nist/" + name + ".dat");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  int nobs = 0;
  for (const auto& l : lines) {
    const auto q = l.find_first_not_of(' ');
    if (q != std::string::npos && l[q] == 'b' && q + 1 < l.size() && std::isdigit(l[q + 1]) &&
        l.find(" = ") != std::string::npos) {
      std::istringstream ss(l.substr(l.find('=') + 1));
      double a, b, c;
      if (ss >> a >> b >> c) {
        d.start1.push_back(a);
        d.start2.push_back(b);
        d.cert.push_back(c);
      }
    }
    if (l.rfind("Number of Observations:", 0) == 0) nobs = std::atoi(l.substr(23).c_str());
  }
  for (int i = 0; i < nobs; ++i) {  // observations from line 61 as "y x"
    std::istringstream ss(lines.at(60 + i));
    double y, x;
    ss >> y >> x;
    d.x.push_back(x);
    d.y.push_back(y);
  }
  return d;
}

}  // namespace

TEST_F(Fit, ReferenceProblemsMatchScipyWithRankAndInverse) {
  const auto cases = furthertest::EigenRootsFitsCases("fit");
  ASSERT_EQ(cases.size(), 5u);
  for (bool standard : {false, true}) {
    l_d_nlsq_set_standard_forms(standard);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (standard ? " standard forms" : ""));
      Use(c);
      const int n = c.Int("n"), m = c.Int("m");
      Vec x0 = c["x0"];
      int rank = -1;
      double* jtj = nullptr;
      double* x =
          c.name == "expdecay_jac"
              ? nml_d_nonlin_least_squares(Residuals, m, n, NML_INITIAL_GUESS, x0.data(),
                                           NML_JACOBIAN_FCN, DecayJacobian, NML_JACOBIAN_RANK,
                                           &rank, NML_JTJ_INVERSE, &jtj, 0)
              : nml_d_nonlin_least_squares(Residuals, m, n, NML_INITIAL_GUESS, x0.data(),
                                           NML_MAX_ITERATIONS, 1000, NML_MAX_FCN_EVALS, 20000,
                                           NML_ABS_FCN_TOLERANCE, c.name == "powell" ? 0.0 : 1e-10,
                                           NML_JACOBIAN_RANK, &rank, NML_JTJ_INVERSE, &jtj, 0);
      ASSERT_NE(x, nullptr) << nml_error_code(1);
      EXPECT_LE(nml_error_type(1), NML_WARNING) << nml_error_code(1);
      const Vec got = Take(x, n);
      const Vec inv = Take(jtj, n * n);
      const Vec& want = c["x"];
      if (c.name == "powell") {
        // A singular Jacobian at the solution: convergence is linear, and x is only
        // determined to about the square root of the residual's resolution.
        for (int j = 0; j < n; ++j) EXPECT_NEAR(got[j], want[j], 1e-4) << j;
        continue;
      }
      EXPECT_EQ(rank, c.Int("rank"));
      if (c.name == "rankdef") {
        // Only x0 + x1 is determined.
        EXPECT_NEAR(got[0] + got[1], want[0] + want[1], 1e-7 * std::fabs(want[0] + want[1]));
        EXPECT_NEAR(got[2], want[2], 1e-7 * std::fabs(want[2]));
        EXPECT_EQ(inv[1 * n + 1], 0.0) << "the dropped parameter has no variance";
      } else {
        for (int j = 0; j < n; ++j) EXPECT_NEAR(got[j], want[j], 1e-7 * std::fabs(want[j])) << j;
      }
      for (int i = 0; i < n * n; ++i)
        EXPECT_NEAR(inv[i], c["jtj_inv"][i], 1e-6 * std::fabs(c["jtj_inv"][i]) + 1e-12) << i;
    }
  }
}

TEST_F(Fit, NistProblemsReachTheirCertifiedValues) {
  // Correct digits of every parameter from each NIST start, with forward differences and
  // with the analytic Jacobian, and with the library's own forms of the predicted
  // reduction and of phi'(0) as well as the standard forms. The difference Jacobian's
  // error of about 1e-8 bounds how closely the minimum of a problem with large residuals
  // is found; with the analytic one the fit goes to the certified values' precision.
  struct Expect {
    const char* name;
    int start;
    double differences, analytic;  // least digits expected
  };
  // Measured (least digits over both forms): Misra1a 7.1 / 9.2, MGH17 6.3 / 8.1,
  // Bennett5 5.3 / 11.0. MGH17 from start 1 is not reached: its exp(-x b5) column is
  // nearly zero there and the iteration stops at a far point, as the single-precision fit.
  const Expect cases[] = {
      {"Misra1a", 1, 7, 9},     {"Misra1a", 2, 7, 9},     {"MGH17", 2, 6, 8},
      {"Bennett5", 1, 5, 10.5}, {"Bennett5", 2, 5, 10.5},
  };
  for (bool standard : {false, true}) {
    l_d_nlsq_set_standard_forms(standard);
    for (const auto& e : cases) {
      for (bool analytic : {false, true}) {
        SCOPED_TRACE(std::string(e.name) + " start " + std::to_string(e.start) +
                     (analytic ? " analytic" : " differences") +
                     (standard ? " standard forms" : ""));
        const Nist d = LoadNist(e.name);
        g_p = Problem{e.name, d.x, d.y};
        const int n = static_cast<int>(d.cert.size()), m = static_cast<int>(d.x.size());
        Vec x0 = e.start == 1 ? d.start1 : d.start2;
        // Tolerances far below the defaults: the fit goes on until the steps stop changing x.
        const auto opts =
            nml_opts(NML_INITIAL_GUESS, x0.data(), NML_MAX_ITERATIONS, 1000, NML_MAX_FCN_EVALS,
                     20000, NML_MAX_JACOBIAN_EVALS, 20000, NML_GRADIENT_TOLERANCE, 1e-15,
                     NML_REL_FCN_TOLERANCE, 1e-20, NML_STEP_TOLERANCE, 1e-15);
        nml_options o = opts;
        if (analytic) {
          o.add(NML_JACOBIAN_FCN);
          o.add(NistJacobian);
        }
        const Vec x = Take(nml_d_nonlin_least_squares(Residuals, m, n, o), n);
        ASSERT_EQ(x.size(), static_cast<std::size_t>(n)) << nml_error_code(1);
        double worst = 16;
        for (int j = 0; j < n; ++j) worst = std::min(worst, Lre(x[j], d.cert[j]));
        std::printf("%s start %d%s%s: %.1f digits (code %d)\n", e.name, e.start,
                    analytic ? " analytic" : "", standard ? " standard" : "", worst,
                    nml_error_code(1));
        EXPECT_GE(worst, analytic ? e.analytic : e.differences);
      }
    }
  }
}

TEST_F(Fit, BoundedProblemsMatchScipyWithTheSameActiveSet) {
  const auto cases = furthertest::EigenRootsFitsCases("box");
  ASSERT_EQ(cases.size(), 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c);
    const int n = c.Int("n"), m = c.Int("m"), ibtype = c.Int("ibtype");
    Vec x0 = c["x0"], lo = c["lower"], hi = c["upper"], jac(m * n);
    const Vec x = Take(
        nml_d_bounded_least_squares(Residuals, m, n, ibtype, lo.data(), hi.data(),
                                    NML_INITIAL_GUESS, x0.data(), NML_MAX_ITERATIONS, 1000,
                                    NML_MAX_FCN_EVALS, 20000, NML_JACOBIAN_USER, jac.data(), 0),
        n);
    ASSERT_EQ(x.size(), static_cast<std::size_t>(n)) << nml_error_code(1);
    EXPECT_LE(nml_error_type(1), NML_WARNING) << nml_error_code(1);
    for (int j = 0; j < n; ++j) {
      const double want = c["x"][j];
      const int active = static_cast<int>(c["active"][j]);
      // The bounds the routine used are in the arrays now.
      if (active != 0) {
        EXPECT_NEAR(x[j], active < 0 ? lo[j] : hi[j], 1e-8) << j;
        EXPECT_NEAR(x[j], want, 1e-8) << j;
      } else {
        EXPECT_GT(x[j], lo[j]) << j;
        EXPECT_LT(x[j], hi[j]) << j;
        EXPECT_NEAR(x[j], want, 1e-6 * std::fabs(want)) << j;
      }
    }
    if (c.name == "box_expdecay" || c.name == "box_outside") {
      // The Jacobian output is the (difference) Jacobian at the solution.
      for (int i = 0; i < m; ++i) {
        const double e = std::exp(-x[1] * g_p.t[i]);
        EXPECT_NEAR(jac[i * n + 0], e, 1e-6) << i;
        EXPECT_NEAR(jac[i * n + 1], -x[0] * g_p.t[i] * e, 1e-6) << i;
        EXPECT_NEAR(jac[i * n + 2], 1, 1e-6) << i;
      }
    }
    Vec wantLo = c["lower"], wantHi = c["upper"];
    if (ibtype == 1) wantLo = Vec(n, 0.0), wantHi = Vec(n, 1e20);
    if (ibtype == 2) wantLo = Vec(n, -1e20), wantHi = Vec(n, 0.0);
    if (ibtype == 3) wantLo = Vec(n, c["lower"][0]), wantHi = Vec(n, c["upper"][0]);
    EXPECT_EQ(lo, wantLo);
    EXPECT_EQ(hi, wantHi);
  }
}

// From starts on the bounds and inside, the bounded fit ends at scipy's optimum: a
// variable on a bound whose gradient points into the box comes off it.
// Also with the data scaled down: the release must not depend on the gradient's scale.
// The second table's fits free a variable near b = 0, where a and c are nearly collinear
// and the first step after the release must still reach the optimum.
TEST_F(Fit, BoundedFitsFromStartsOnTheBoundsReachTheOptimum) {
  std::vector<nmltest::BoundStartsCase> cases;
  for (const char* table : {"nlsq_bound_starts.txt", "nlsq_bound_release.txt"})
    for (const auto& c : nmltest::LoadBoundStarts(table))
      for (double scale : {1.0, 1e-6}) cases.push_back(nmltest::Scaled(c, scale));
  ASSERT_EQ(cases.size(), 10u);
  for (const auto& c : cases) {
    g_p = Problem{"box_expdecay", c.t, c.y};
    const int m = static_cast<int>(c.t.size());
    for (const Vec& s : c.starts) {
      Vec lo = c.lower, hi = c.upper, x0 = s, res(m);
      // No stop on the objective's size: the scaled data's whole sum of squares is below
      // the default absolute tolerance.
      const Vec x = Take(nml_d_bounded_least_squares(Residuals, m, 3, 0, lo.data(), hi.data(),
                                                     NML_INITIAL_GUESS, x0.data(),
                                                     NML_RESIDUALS_USER, res.data(),
                                                     NML_ABSOLUTE_FUNCTION_TOLERANCE, 1e-60, 0),
                         3);
      ASSERT_EQ(x.size(), 3u) << c.name << " code " << nml_error_code(1);
      double rss = 0.0;
      for (double r : res) rss += r * r;
      EXPECT_TRUE(nmltest::AtBoundStartsOptimum(c, x.data(), rss, 1e-6, 1e-5))
          << c.name << " (y scaled to " << c.y[0] << ") from (" << s[0] << ", " << s[1] << ", "
          << s[2] << ") ends at (" << x[0] << ", " << x[1] << ", " << x[2] << "), RSS " << rss
          << " against " << c.rss;
    }
  }
}

// A free step of exactly 0 (nmltest::ZeroStepResiduals) under a step tolerance of 0: the
// fit still ends, at the start (it shrank the radius of the zero step for ever).
TEST_F(Fit, BoundedFitWithAZeroFreeStepEndsUnderAZeroStepTolerance) {
  Vec lo = {-5, -5}, hi = {5, 0}, x0 = {0, 0};
  const Vec x = Take(
      nml_d_bounded_least_squares(nmltest::ZeroStepResiduals<double>, 2, 2, 0, lo.data(), hi.data(),
                                  NML_INITIAL_GUESS, x0.data(), NML_JACOBIAN_FUNCTION,
                                  nmltest::ZeroStepJacobian<double>, NML_STEP_TOLERANCE, 0.0, 0),
      2);
  ASSERT_EQ(x, (Vec{0, 0})) << nml_error_code(1);
}

// A start outside the box is moved onto the nearest bound before fcn sees it.
Vec g_first_point;
void RecordFirst(int m, int n, double x[], double f[]) {
  if (g_first_point.empty()) g_first_point.assign(x, x + n);
  for (int i = 0; i < m; ++i) f[i] = x[i % n] - 0.5 * (i + 1);
}

TEST_F(Fit, BoundedStartIsProjectedAndFullyBoundStartsEndAtOnce) {
  g_first_point.clear();
  double lo[2] = {0, 0}, hi[2] = {1, 1};
  double start[2] = {-3, 7};
  const Vec x = Take(
      nml_d_bounded_least_squares(RecordFirst, 3, 2, 0, lo, hi, NML_INITIAL_GUESS, start, 0), 2);
  EXPECT_EQ(g_first_point, Vec({0, 1}));
  ASSERT_EQ(x.size(), 2u);

  // Every variable on a bound with its gradient pointing out of the box: the run ends in
  // its first iteration with x unchanged and no message. F = x - 5 and x <= 1.
  g_p = Problem{"box_neg2", {}, {}};
  auto pushOut = [](int m, int, double x[], double f[]) {
    ++g_p.calls;
    for (int i = 0; i < m; ++i) f[i] = x[i] - 5;
  };
  double lo2[2] = {0, 0}, hi2[2] = {1, 1};
  double at[2] = {1, 1};
  const Vec y =
      Take(nml_d_bounded_least_squares(pushOut, 2, 2, 0, lo2, hi2, NML_INITIAL_GUESS, at, 0), 2);
  EXPECT_EQ(y, Vec({1, 1}));
  EXPECT_EQ(nml_error_code(1), 0);
  EXPECT_EQ(g_p.calls, 3) << "residuals once, two difference columns";
}

void Linear(int m, int n, double x[], double f[]) {
  ++g_p.calls;
  for (int i = 0; i < m; ++i) f[i] = x[i % n] * (1 + i) - (i + 2.0);
}

TEST_F(Fit, StoppingRulesOfTheWorkedCases) {
  // An exact fit at the start: residuals and the difference Jacobian once, no message.
  auto exact = [](int m, int, double x[], double f[]) {
    ++g_p.calls;
    for (int i = 0; i < m; ++i) f[i] = x[0] - 2;
  };
  double start[1] = {2};
  const Vec x = Take(nml_d_nonlin_least_squares(exact, 3, 1, NML_INITIAL_GUESS, start, 0), 1);
  EXPECT_EQ(x, Vec({2}));
  EXPECT_EQ(nml_error_code(1), 0);
  EXPECT_EQ(g_p.calls, 2);

  // Five steps of maximum length end the fit with a warning and the last point.
  g_p = Problem{"rosenbrock", {}, {}};
  double far[2] = {-30, 40};
  const Vec y = Take(
      nml_d_nonlin_least_squares(Residuals, 2, 2, NML_INITIAL_GUESS, far, NML_MAX_STEP, 0.01, 0),
      2);
  EXPECT_EQ(y.size(), 2u);
  EXPECT_EQ(nml_error_type(1), NML_WARNING);
  EXPECT_EQ(nml_error_code(1), 8032);

  // The iteration limit is a warning with the last point.
  far[0] = -1.2;
  far[1] = 1;
  EXPECT_EQ(Take(nml_d_nonlin_least_squares(Residuals, 2, 2, NML_INITIAL_GUESS, far,
                                            NML_MAX_ITERATIONS, 2, 0),
                 2)
                .size(),
            2u);
  EXPECT_EQ(nml_error_code(1), 8017);

  // m = n is allowed.
  g_p = Problem{};
  EXPECT_EQ(Take(nml_d_nonlin_least_squares(Linear, 2, 2, 0), 2).size(), 2u);
  EXPECT_LE(nml_error_type(1), NML_WARNING);
}

TEST_F(Fit, ScalesAndOutputsThroughTheOptions) {
  // A zero in the parameter scale is replaced by ones with an immediate warning, and the
  // fit goes on; the outputs describe the solution.
  const Case c = furthertest::EigenRootsFitsCases("fit").at(0);  // exponential decay
  Use(c);
  const int n = 3, m = c.Int("m");
  Vec x0 = c["x0"], xscale = {1, 0, 1}, mine(n), res(m), jac(m * 4, -1.0);
  double* resOut = nullptr;
  double* jacOut = nullptr;
  double* r = nml_d_nonlin_least_squares(
      Residuals, m, n, NML_INITIAL_GUESS, x0.data(), NML_X_SCALE, xscale.data(), NML_RETURN_USER,
      mine.data(), NML_RESIDUALS_USER, res.data(), NML_RESIDUALS, &resOut, NML_JACOBIAN_USER,
      jac.data(), NML_JACOBIAN_COL_DIM, 4, NML_JACOBIAN, &jacOut, 0);
  ASSERT_EQ(r, mine.data());
  EXPECT_EQ(resOut, res.data()) << "the caller's residual array is handed back";
  EXPECT_NE(err_.text().find("8066"), std::string::npos);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(mine[j], c["x"][j], 1e-7 * std::fabs(c["x"][j])) << j;
  Vec f(m);
  Residuals(m, n, mine.data(), f.data());
  for (int i = 0; i < m; ++i) EXPECT_DOUBLE_EQ(res[i], f[i]) << i;
  for (int i = 0; i < m; ++i) {
    const double e = std::exp(-mine[1] * g_p.t[i]);
    EXPECT_NEAR(jac[i * 4 + 0], e, 1e-6) << i;
    EXPECT_NEAR(jac[i * 4 + 1], -mine[0] * g_p.t[i] * e, 1e-6) << i;
    EXPECT_EQ(jac[i * 4 + 3], -1.0) << "beyond the row";
    for (int j = 0; j < n; ++j) EXPECT_EQ(jacOut[i * 4 + j], jac[i * 4 + j]);
  }
  std::free(jacOut);

  // Internal scaling never warns about the parameter scale.
  err_.clear();
  Vec x1 = c["x0"];
  Take(nml_d_nonlin_least_squares(Residuals, m, n, NML_INITIAL_GUESS, x1.data(), NML_X_SCALE,
                                  xscale.data(), NML_INTERNAL_SCALING, 0),
       n);
  EXPECT_EQ(err_.text().find("8066"), std::string::npos);
}

TEST_F(Fit, ArgumentErrorsAreTerminalAndCallNothing) {
  nmltest::ExitTrap noExit;  // a failure returns; it never ends the program
  double lo[2] = {0, 0}, hi[2] = {1, 1}, bad_lo[2] = {0, 2};
  int rank = 0;
  double* inv = nullptr;
  struct Bad {
    const char* what;
    int code;
    std::function<double*()> call;
  };
  const Bad bad[] = {
      {"m < n", 8057, [&] { return nml_d_nonlin_least_squares(Linear, 1, 2, 0); }},
      {"bounded m = 0", 8054,
       [&] { return nml_d_bounded_least_squares(Linear, 0, 2, 0, lo, hi, 0); }},
      {"n = 0", 8020, [&] { return nml_d_nonlin_least_squares(Linear, 2, 0, 0); }},
      {"unknown option", 103, [&] { return nml_d_nonlin_least_squares(Linear, 2, 2, 10094, 0); }},
      {"bounded m < n", 8057,
       [&] { return nml_d_bounded_least_squares(Linear, 1, 2, 0, lo, hi, 0); }},
      {"bound type 4", 8022,
       [&] { return nml_d_bounded_least_squares(Linear, 2, 2, 4, lo, hi, 0); }},
      {"rank option on the bounded fit", 103,
       [&] {
         return nml_d_bounded_least_squares(Linear, 2, 2, 0, lo, hi, NML_JACOBIAN_RANK, &rank, 0);
       }},
      {"inverse option on the bounded fit", 103,
       [&] {
         return nml_d_bounded_least_squares(Linear, 2, 2, 0, lo, hi, NML_JTJ_INVERSE, &inv, 0);
       }},
      {"lower bound above upper", 8023,
       [&] { return nml_d_bounded_least_squares(Linear, 2, 2, 0, bad_lo, hi, 0); }},
  };
  for (const auto& b : bad) {
    g_p.calls = 0;
    EXPECT_EQ(b.call(), nullptr) << b.what;
    EXPECT_EQ(nml_error_type(1), NML_TERMINAL) << b.what;
    EXPECT_EQ(nml_error_code(1), b.code) << b.what;
    EXPECT_EQ(g_p.calls, 0) << b.what;
  }
}

// The points the residual function sees, to read the difference steps off.
std::vector<Vec> g_points;
void Record(int m, int n, double x[], double f[]) {
  g_points.emplace_back(x, x + n);
  for (int i = 0; i < m; ++i) f[i] = x[i % n] * x[i % n] + i + 1;
}

TEST_F(Fit, DifferenceStepsFollowTheGoodDigitsAndTheScale) {
  // step = sqrt(max(10^-digits, eps)) * max(|x_j|, 1/xscale_j), negated for x_j < 0.
  struct Step {
    int digits;
    double xscale1;
    double h0, h1;
  };
  const Step steps[] = {
      {15, 1, std::sqrt(1e-15), -4 * std::sqrt(1e-15)},
      {8, 1, 1e-4, -4e-4},
      {15, 0.01, std::sqrt(1e-15), -100 * std::sqrt(1e-15)},
  };
  for (const auto& s : steps) {
    g_points.clear();
    double start[2] = {0, -4}, scale[2] = {1, s.xscale1};
    Take(nml_d_nonlin_least_squares(Record, 3, 2, NML_INITIAL_GUESS, start, NML_GOOD_DIGITS,
                                    s.digits, NML_X_SCALE, scale, NML_MAX_ITERATIONS, 1, 0),
         2);
    ASSERT_GE(g_points.size(), 3u);
    EXPECT_EQ(g_points[0], Vec({0, -4}));
    EXPECT_DOUBLE_EQ(g_points[1][0], s.h0) << s.digits;
    EXPECT_EQ(g_points[1][1], -4);
    EXPECT_EQ(g_points[2][0], 0);
    EXPECT_DOUBLE_EQ(g_points[2][1], -4 + s.h1) << s.digits;
  }
}

// Residuals that are NaN for x0 < 1 (a logarithm), zero at x = (1 + e^-3, 0): the steps
// that land there are rejected as no decrease, and both fits reach the solution.
void LogResiduals(int m, int, double x[], double f[]) {
  for (int i = 0; i < m; ++i) f[i] = (std::log(x[0] - 1) + 3) * (i + 1) + x[1] * i;
}

TEST_F(Fit, TrialPointsWithNaNResidualsAreRejectedNotAccepted) {
  for (bool bounded : {false, true}) {
    SCOPED_TRACE(bounded);
    double start[2] = {5, 1}, lo[2] = {0, -10}, hi[2] = {10, 10};
    const Vec x =
        Take(bounded ? nml_d_bounded_least_squares(LogResiduals, 3, 2, 0, lo, hi, NML_INITIAL_GUESS,
                                                   start, 0)
                     : nml_d_nonlin_least_squares(LogResiduals, 3, 2, NML_INITIAL_GUESS, start, 0),
             2);
    ASSERT_EQ(x.size(), 2u) << nml_error_code(1);
    EXPECT_NEAR(x[0], 1 + std::exp(-3.0), 1e-7);
    EXPECT_NEAR(x[1], 0, 1e-7);
  }
}

TEST_F(Fit, ANaNJacobianEndsTheStepSearchWithAFailure) {
  // The bounded fit's step search has no pass limit; a Jacobian entry that is NaN must
  // still end it, as a failure.
  auto f = [](int m, int, double x[], double r[]) {
    for (int i = 0; i < m; ++i) r[i] = x[0] * (i + 1) + x[1] * x[1] - 3 * i;
  };
  auto jac = [](int m, int, double x[], double fj[], int ld) {
    for (int i = 0; i < m; ++i) {
      fj[i * ld] = i + 1;
      fj[i * ld + 1] = i == 1 ? std::nan("") : 2 * x[1];
    }
  };
  nmltest::ExitTrap noExit;
  for (bool bounded : {false, true}) {
    double start[2] = {5, 1}, lo[2] = {-10, -10}, hi[2] = {10, 10};
    double* x = bounded ? nml_d_bounded_least_squares(f, 3, 2, 0, lo, hi, NML_INITIAL_GUESS, start,
                                                      NML_JACOBIAN_FCN, +jac, 0)
                        : nml_d_nonlin_least_squares(f, 3, 2, NML_INITIAL_GUESS, start,
                                                     NML_JACOBIAN_FCN, +jac, 0);
    EXPECT_EQ(x, nullptr) << bounded;
    EXPECT_EQ(nml_error_type(1), NML_FATAL) << bounded;
    EXPECT_EQ(nml_error_code(1), 12115) << bounded;
  }
}

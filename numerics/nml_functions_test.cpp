#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/nml.h"
#include "numerics/nml_test_util.h"

namespace {

struct Case {
  std::string fn;
  std::vector<double> args;
  double value;
};

std::vector<Case> LoadReference() {
  std::ifstream in(TV_SOURCE_DIR "/numerics/testdata/function_reference.txt");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Case c;
    s >> c.fn;
    std::vector<double> v;
    std::string tok;
    while (s >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
    c.value = v.back();
    v.pop_back();
    c.args = v;
    cases.push_back(c);
  }
  return cases;
}

using Args = const std::vector<double>&;

struct Routine {
  std::function<double(Args)> eval;
  bool relative;                        // relative error, else absolute
  std::function<double(Args)> tolerance;
  bool single;  // single precision: cases outside the float range are skipped
};

std::function<double(Args)> Tol(double t) {
  return [t](Args) { return t; };
}

// Each tolerance was set from the largest error measured over the reference table (the
// figure in the comment), with a small margin, and the reason for its size.
std::map<std::string, Routine> Routines() {
  auto f = [](double x) { return static_cast<float>(x); };
  return {
      // Chebyshev series summed to 0.1 eps: rounding level (1.5e-16).
      {"erf", {[](Args a) { return nml_d_erf(a[0]); }, true, Tol(4e-16), false}},
      // exp(-x^2) and the series (5.3e-16).
      {"erfc", {[](Args a) { return nml_d_erfc(a[0]); }, true, Tol(1e-15), false}},
      {"normal_cdf", {[](Args a) { return nml_d_normal_cdf(a[0]); }, false, Tol(4e-16), false}},
      // The rational forms carry 7-digit constants (1.3e-7 at p = 1e-100); the G/H form of
      // the far tail degrades further out (5.5e-6 at p = 1e-300).
      {"normal_inverse",
       {[](Args a) { return nml_d_normal_inverse_cdf(a[0]); }, true,
        [](Args a) { return a[0] < 1e-200 ? 1e-5 : 1.5e-7; }, false}},
      {"f:normal_inverse",
       {[f](Args a) { return nml_f_normal_inverse_cdf(f(a[0])); }, true, Tol(2e-7), true}},
      // exp((y - 1/2) log y - y ...) amplifies rounding by y log y near the overflow limit
      // (1.1e-13 at 171.5).
      {"gamma", {[](Args a) { return nml_d_gamma(a[0]); }, true, Tol(2e-13), false}},
      // float: a few float roundings through products and exp (2.3e-6).
      {"f:gamma", {[f](Args a) { return nml_f_gamma(f(a[0])); }, true, Tol(5e-6), true}},
      {"log_gamma", {[](Args a) { return nml_d_log_gamma(a[0]); }, true, Tol(1e-15), false}},
      {"f:log_gamma", {[f](Args a) { return nml_f_log_gamma(f(a[0])); }, true, Tol(1e-6), true}},
      {"log_beta", {[](Args a) { return nml_d_log_beta(a[0], a[1]); }, true, Tol(1e-15), false}},
      {"f:log_beta",
       {[f](Args a) { return nml_f_log_beta(f(a[0]), f(a[1])); }, true, Tol(5e-7), true}},
      // Term sums; 1 - sum near x = 1 (6.7e-15).
      {"beta_incomplete",
       {[](Args a) { return nml_d_beta_incomplete(a[0], a[1], a[2]); }, false, Tol(2e-14), false}},
      {"f:beta_incomplete",
       {[f](Args a) { return nml_f_beta_incomplete(f(a[0]), f(a[1]), f(a[2])); }, false, Tol(1e-6),
        true}},
      // Thousands of terms, and logarithms of size 1e4 in the leading factor (5e-13 at
      // a = b = 1e4); in float the same logarithms cost 9.9e-5 there.
      {"beta_incomplete_large",
       {[](Args a) { return nml_d_beta_incomplete(a[0], a[1], a[2]); }, false, Tol(2e-12), false}},
      {"f:beta_incomplete_large",
       {[f](Args a) { return nml_f_beta_incomplete(f(a[0]), f(a[1]), f(a[2])); }, false, Tol(2e-4),
        true}},
      // Parameters of millions and beyond 2^31: the continued fraction, whose terms near the
      // mean number a few times sqrt(b) and add their rounding (1.1e-11); in float the
      // same computed in double and rounded (2.1e-8).
      {"beta_incomplete_huge",
       {[](Args a) { return nml_d_beta_incomplete(a[0], a[1], a[2]); }, false, Tol(1e-10), false}},
      {"f:beta_incomplete_huge",
       {[f](Args a) { return nml_f_beta_incomplete(f(a[0]), f(a[1]), f(a[2])); }, false, Tol(2e-7),
        true}},
      // The root of the incomplete beta function itself, as good as that function is: a
      // tail of 1e-6 taken as 1 minus the other side (1.0e-10 at a = 1000, b = 0.3), the
      // spacing of the numbers near 1 when the answer is 1 - r (2.9e-12 at x = 1e-4); in
      // float a root where I grows as x^(1/16) (1.2e-6).
      {"betin", {[](Args a) { return nml_dbetin(a[0], a[1], a[2]); }, true, Tol(2e-10), false}},
      {"f:betin",
       {[f](Args a) { return nml_betin(f(a[0]), f(a[1]), f(a[2])); }, true, Tol(2e-6), true}},
      // Hill's approximation with the 7-digit HALFPI (2.9e-5); below 2 degrees of freedom
      // the beta inverse's accuracy.
      {"t_inverse", {[](Args a) { return nml_d_t_inverse(a[0], a[1]); }, true, Tol(3e-5), false}},
      {"f:t_inverse",
       {[f](Args a) { return nml_f_t_inverse(f(a[0]), f(a[1])); }, true, Tol(3e-5), true}},
      // The law itself at every degree of freedom (to the last place of a double: the ulp
      // test against mpmath holds it there); the table's reference carries about 1e-14.
      {"chi_squared_cdf",
       {[](Args a) { return nml_d_chi_squared_cdf(a[0], a[1]); }, false,
        [](Args) { return 1e-13; }, false}},
      {"chi_squared_inverse",
       {[](Args a) { return nml_d_chi_squared_inverse_cdf(a[0], a[1]); }, true,
        [](Args) { return 1e-12; }, false}},
  };
}

double ErrorOf(const Routine& r, double got, double want) {
  if (std::isinf(want) || std::isinf(got)) return got == want ? 0 : INFINITY;
  const double d = std::fabs(got - want);
  // Quantiles at the centre are 0 up to the reference's own rounding.
  return r.relative ? d / std::max(std::fabs(want), 1e-10) : d;
}

TEST(NmlSpecialFunctions, MatchIndependentReferenceValues) {
  nmltest::FreshRuntime();
  nmltest::StdErrCapture err;
  const std::vector<Case> cases = LoadReference();
  ASSERT_GT(cases.size(), 500u);
  const auto routines = Routines();
  // The worst error of each routine is printed so that tolerances can be re-measured.
  std::map<std::string, double> worst;
  std::map<std::string, int> counted;
  for (const auto& [name, r] : routines) {
    const std::string fn = name.rfind("f:", 0) == 0 ? name.substr(2) : name;
    for (const Case& c : cases) {
      if (c.fn != fn) continue;
      if (r.single) {
        bool inRange = std::fabs(c.value) < 1e37 && (c.value == 0 || std::fabs(c.value) > 1e-30);
        for (double a : c.args) inRange = inRange && (a == 0 || (std::fabs(a) > 1e-30 && std::fabs(a) < 1e37));
        // Arguments must be exact in float for a fair comparison of quantiles near 1.
        for (double a : c.args) inRange = inRange && static_cast<double>(static_cast<float>(a)) == a;
        if (!inRange) continue;
      }
      const double got = r.eval(c.args);
      const double e = ErrorOf(r, got, c.value);
      // In-domain arguments: nothing worse than a silent note or alert.
      EXPECT_LT(nml_error_type(1), NML_WARNING) << name << " " << nml_error_code(1);
      ++counted[name];
      worst[name] = std::max(worst[name], std::isnan(e) ? INFINITY : e);
      std::ostringstream where;
      for (double a : c.args) where << a << " ";
      EXPECT_LE(e, r.tolerance(c.args)) << name << "(" << where.str() << ") = " << got << ", want "
                                << c.value;
    }
  }
  for (const auto& [name, w] : worst)
    std::printf("%-22s %4d cases  worst error %.3g\n", name.c_str(), counted[name], w);
}

}  // namespace

namespace {

class NmlSpecialEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    nmltest::FreshRuntime();
    nmltest::StdErrCapture quiet;  // the one report of the missing message file
    nml_error_message_text(1);
  }
  void TearDown() override { nmltest::FreshRuntime(); }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSqrtPi = 1.7724538509055160273;

struct Edge {
  const char* what;
  std::function<double()> call;
  double want;  // NaN: the result must be NaN
  int type;     // of the call (nml_error_type(1) after it returns)
  int code;
  double tol = 0;  // relative
};

TEST_F(NmlSpecialEdges, ValuesAndErrorsAtTheEdges) {
  const double xbig = 6.0136873569177505;
  const std::vector<Edge> table = {
      {"erf(0)", [] { return nml_d_erf(0); }, 0, 0, 0},
      {"erf(NaN)", [] { return nml_d_erf(kNaN); }, kNaN, 0, 0},
      {"float erf(NaN)", [] { return nml_f_erf(NAN); }, kNaN, 0, 0},
      {"erf tiny", [] { return nml_d_erf(1e-9); }, 2e-9 / kSqrtPi, 0, 0, 1e-16},
      {"erf beyond xbig", [=] { return nml_d_erf(std::nextafter(xbig, 10.0)); }, 1, 0, 0},
      {"erf below -xbig", [=] { return nml_d_erf(-6.1); }, -1, 0, 0},
      {"erfc(-7)", [] { return nml_d_erfc(-7); }, 2, 0, 0},
      {"erfc(27) underflows", [] { return nml_d_erfc(27); }, 0, NML_ALERT, 9015},
      {"normal cdf far tail", [] { return nml_d_normal_cdf(-40); }, 0, 0, 0},
      {"normal inverse 0.5", [] { return nml_d_normal_inverse_cdf(0.5); }, 0, 0, 0},
      {"normal inverse 0.975", [] { return nml_d_normal_inverse_cdf(0.975); }, 1.959964, 0, 0, 1e-6},
      {"normal inverse 0", [] { return nml_d_normal_inverse_cdf(0); }, kNaN, NML_TERMINAL, 9041},
      {"normal inverse 1 (float)", [] { return nml_f_normal_inverse_cdf(1); }, kNaN, NML_TERMINAL, 9041},
      {"gamma(5)", [] { return nml_d_gamma(5); }, 24, 0, 0, 1e-15},
      {"gamma(0.5)", [] { return nml_d_gamma(0.5); }, kSqrtPi, 0, 0, 1e-15},
      {"gamma(-0.5)", [] { return nml_d_gamma(-0.5); }, -2 * kSqrtPi, 0, 0, 1e-15},
      {"gamma(0)", [] { return nml_d_gamma(0); }, kNaN, NML_TERMINAL, 9024},
      {"gamma(-3)", [] { return nml_d_gamma(-3); }, kNaN, NML_TERMINAL, 9006},
      {"gamma(172)", [] { return nml_d_gamma(172); }, kNaN, NML_FATAL, 9009},
      {"gamma(-171) underflows", [] { return nml_d_gamma(-171.5); }, 0, NML_ALERT, 9014},
      {"gamma near -4", [] { return nml_d_gamma(-4 + 1e-10); }, std::tgamma(-4 + 1e-10), NML_WARNING, 9020, 1e-5},
      {"gamma tiny", [] { return nml_d_gamma(1e-310); }, kNaN, NML_FATAL, 9011},
      {"float gamma(36)", [] { return nml_f_gamma(36); }, kNaN, NML_FATAL, 9009},
      {"log gamma 1e306", [] { return nml_d_log_gamma(1e306); }, kNaN, NML_FATAL, 9013},
      {"log gamma -20.5", [] { return nml_d_log_gamma(-20.5); }, std::lgamma(-20.5), 0, 0, 1e-14},
      {"log gamma -30", [] { return nml_d_log_gamma(-30); }, kNaN, NML_FATAL, 9006},
      {"gamma -30", [] { return nml_d_gamma(-30); }, kNaN, NML_FATAL, 9021},
      {"log beta(1, 1)", [] { return nml_d_log_beta(1, 1); }, 0, 0, 0},
      {"log beta(0, 2)", [] { return nml_d_log_beta(0, 2); }, kNaN, NML_TERMINAL, 9038},
      {"alnrel(-1)", [] { return l_alnrel(-1.0); }, kNaN, NML_TERMINAL, 9039},
      {"alnrel(0.2)", [] { return l_alnrel(0.2); }, std::log1p(0.2), 0, 0, 1e-15},
      {"alnrel near -1", [] { return l_alnrel(-1 + 1e-10); }, std::log1p(-1 + 1e-10), NML_WARNING, 9040, 1e-6},
      {"r9lgmc below 10", [] { return nml_r9lgmc(9.0); }, kNaN, NML_FATAL, 60002},
      {"beta incomplete x = 1.5", [] { return nml_d_beta_incomplete(1.5, 2, 3); }, kNaN, NML_TERMINAL, 120},
      {"beta incomplete b = 0", [] { return nml_d_beta_incomplete(0.5, 2, 0); }, kNaN, NML_TERMINAL, 9031},
      {"beta incomplete NaN x", [] { return nml_d_beta_incomplete(kNaN, 2, 3); }, kNaN, 0, 0},
      {"beta incomplete NaN b", [] { return nml_f_beta_incomplete(0.5f, 2, NAN); }, kNaN, 0, 0},
      {"betin(0.5, 1, 1)", [] { return nml_dbetin(0.5, 1, 1); }, 0.5, 0, 0, 1e-12},
      {"betin NaN p", [] { return nml_dbetin(kNaN, 2, 3); }, kNaN, 0, 0},
      // The tail 1e-10 lies where the incomplete beta function has only its absolute
      // accuracy (it is 1 minus the other side): the answer cannot be checked.
      {"betin unverifiable", [] { return nml_dbetin(1e-10, 1000, 0.3); }, 0.98038144,
       NML_WARNING, 9047, 1e-5},
      {"betin a <= 0", [] { return nml_dbetin(0.5, 0, 1); }, kNaN, NML_TERMINAL, 9044},
      {"betin b <= 0", [] { return nml_dbetin(0.5, 1, -1); }, kNaN, NML_TERMINAL, 9045},
      {"betin p = 1", [] { return nml_dbetin(1, 1, 1); }, kNaN, NML_TERMINAL, 9046},
      {"betin underflow", [] { return nml_betin(1e-30f, 0.75f, 0.5f); }, 0, 0, 0},
      {"t(0.95, 1)", [] { return nml_f_t_inverse(0.95f, 1); }, 6.313753, 0, 0, 1e-6},
      {"t(0.95, 2)", [] { return nml_f_t_inverse(0.95f, 2); }, 2.919986, 0, 0, 1e-6},
      {"t(0.95, 10)", [] { return nml_f_t_inverse(0.95f, 10); }, 1.812461, 0, 0, 3e-5},
      {"t(0.95, 30)", [] { return nml_f_t_inverse(0.95f, 30); }, 1.697261, 0, 0, 3e-5},
      {"t(0.975, 10)", [] { return nml_d_t_inverse(0.975, 10); }, 2.228139, 0, 0, 3e-5},
      {"t(0.05, 10)", [] { return nml_d_t_inverse(0.05, 10); }, -1.812461, 0, 0, 3e-5},
      {"t(0.5, 7)", [] { return nml_d_t_inverse(0.5, 7); }, 0, 0, 0},
      {"t(0.975, 1.5)", [] { return nml_d_t_inverse(0.975, 1.5); }, 6.0167, 0, 0, 1e-4},
      {"t df 0.5", [] { return nml_f_t_inverse(0.95f, 0.5f); }, kNaN, NML_TERMINAL, 9042},
      {"t p = 1", [] { return nml_f_t_inverse(1, 5); }, kNaN, NML_TERMINAL, 9043},
      // -1 / (pi p) beyond the largest float and double; -5.2e19 at df 1.5 came out +infinity.
      {"t overflows (float)", [] { return nml_f_t_inverse(1e-40f, 1); }, -INFINITY, NML_FATAL, 9008},
      {"t overflows", [] { return nml_d_t_inverse(1e-310, 1); }, -INFINITY, NML_FATAL, 9008},
      {"chi2 cdf 0.95", [] { return nml_d_chi_squared_cdf(3.841458820694124, 1); }, 0.95, 0, 0, 1e-12},
      {"chi2 cdf x < 0", [] { return nml_d_chi_squared_cdf(-1, 3); }, 0, NML_NOTE, 9055},
      // Only 0 itself has probability 0 (mpmath): a cdf held at 0 up to x = 1e-12 jumped there.
      {"chi2 cdf tiny x", [] { return nml_d_chi_squared_cdf(1e-13, 0.5); }, 5.21700697506633967e-4, 0, 0, 1e-15},
      {"chi2 cdf df 0.4", [] { return nml_d_chi_squared_cdf(1, 0.4); }, kNaN, NML_TERMINAL, 9051},
      {"chi2 cdf deep lower tail", [] { return nml_d_chi_squared_cdf(2.5, 1000); }, 0, 0, 0},
      {"chi2 cdf NaN df", [] { return nml_d_chi_squared_cdf(2.5, NAN); }, kNaN, NML_TERMINAL, 9056},
      {"chi2 inverse NaN p", [] { return nml_d_chi_squared_inverse_cdf(NAN, 3); }, kNaN, NML_TERMINAL, 9056},
      {"t NaN p", [] { return nml_d_t_inverse(NAN, 5); }, kNaN, NML_TERMINAL, 9056},
      {"t NaN df (float)", [] { return nml_f_t_inverse(0.9f, NAN); }, kNaN, NML_TERMINAL, 9056},
      {"normal inverse NaN", [] { return nml_d_normal_inverse_cdf(NAN); }, kNaN, NML_TERMINAL, 9056},
      {"normal inverse NaN (float)", [] { return nml_f_normal_inverse_cdf(NAN); }, kNaN, NML_TERMINAL, 9056},
      {"chi2 inverse(0.95, 1)", [] { return nml_d_chi_squared_inverse_cdf(0.95, 1); }, 3.8414588, 0, 0, 1e-7},
      {"chi2 inverse(0.95, 2)", [] { return nml_d_chi_squared_inverse_cdf(0.95, 2); }, 5.9914645, 0, 0, 1e-7},
      {"chi2 inverse(0.05, 10)", [] { return nml_d_chi_squared_inverse_cdf(0.05, 10); }, 3.9402991, 0, 0, 1e-7},
      {"chi2 inverse p = 0", [] { return nml_d_chi_squared_inverse_cdf(0, 10); }, kNaN, NML_TERMINAL, 9043},
      {"chi2 inverse df 0.1", [] { return nml_d_chi_squared_inverse_cdf(0.5, 0.1); }, kNaN, NML_TERMINAL, 9051},
  };
  for (const Edge& e : table) {
    SCOPED_TRACE(e.what);
    nmltest::StdErrCapture err;
    const double got = e.call();
    if (std::isnan(e.want)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else if (e.tol > 0) {
      EXPECT_NEAR(got, e.want, e.tol * std::fabs(e.want)) << got;
    } else {
      EXPECT_EQ(got, e.want);
    }
    EXPECT_EQ(nml_error_type(1), e.type);
    EXPECT_EQ(nml_error_code(1), e.code);
    EXPECT_EQ(nml::Runtime::Math().Depth(), 0);
    // Notes and alerts are silent; everything from a warning up is printed once.
    if (e.type >= NML_WARNING) {
      EXPECT_NE(err.text().find("Error code " + std::to_string(e.code) + "."), std::string::npos)
          << err.text();
    } else {
      EXPECT_EQ(err.text(), "");
    }
  }
}

TEST_F(NmlSpecialEdges, SeriesRoutines) {
  const double cs[3] = {2.0, 0.5, 0.25};  // 1 + 0.5 x + 0.25 (2x^2 - 1)
  nmltest::StdErrCapture err;
  nml_error_push_name("caller");
  EXPECT_DOUBLE_EQ(nml_csevl(0.5, cs, 3), 1 + 0.25 + 0.25 * (-0.5));
  EXPECT_EQ(nml_error_type(0), 0);
  // Outside [-1.1, 1.1]: a warning, and the series all the same.
  EXPECT_DOUBLE_EQ(nml_csevl(1.2, cs, 3), 1 + 0.6 + 0.25 * (2 * 1.44 - 1));
  EXPECT_EQ(nml_error_code(0), 9003);
  EXPECT_TRUE(std::isnan(nml_csevl(0.0, cs, 0)));
  EXPECT_EQ(nml_error_code(0), 9001);
  EXPECT_TRUE(std::isnan(nml_csevl(0.0, cs, 1001)));
  EXPECT_EQ(nml_error_code(0), 9002);
  EXPECT_EQ(nml_initds(cs, 0, 0.1f), 0);
  EXPECT_EQ(nml_error_code(0), 9004);
  EXPECT_EQ(nml_initds(cs, 3, 0.3f), 2);  // 0.25 stays below, 0.25 + 0.5 exceeds
  EXPECT_EQ(nml_initds(cs, 3, 0.1f), 0);  // even the last term alone exceeds the accuracy
  EXPECT_EQ(nml_error_code(0), 9005);
  EXPECT_EQ(nml_initds(cs, 3, 10.0f), 1);
  const float fcs[3] = {2.0f, 0.5f, 0.25f};
  EXPECT_FLOAT_EQ(nml_csevl(0.5f, fcs, 3), 1.125f);
  EXPECT_EQ(nml_inits(fcs, 3, 0.3f), 2);
  nml_e1mes(0, 0, " ");
  nml_error_pop_name("caller");
}

TEST_F(NmlSpecialEdges, IncompleteBetaIdentities) {
  for (double x : {0.0, 0.1, 0.37, 0.5, 0.81, 0.99, 1.0}) {
    EXPECT_NEAR(nml_d_beta_incomplete(x, 1, 1), x, 1e-15) << x;
    for (double a : {0.3, 2.0, 7.5}) EXPECT_NEAR(nml_d_beta_incomplete(x, a, 1), std::pow(x, a), 1e-14);
  }
  for (double a : {0.2, 1.0, 3.0, 40.0}) EXPECT_NEAR(nml_d_beta_incomplete(0.5, a, a), 0.5, 1e-14);
  // The inverse inverts the function: bisection (a, b > 1 and comparable) and iteration.
  for (const auto& ab : {std::pair{2.0, 3.0}, std::pair{0.75, 0.5}, std::pair{4.0, 30.0}}) {
    for (double p : {0.05, 0.5, 0.9}) {
      const double x = nml_dbetin(p, ab.first, ab.second);
      EXPECT_NEAR(nml_d_beta_incomplete(x, ab.first, ab.second), p, 1e-14);
    }
  }
  EXPECT_EQ(nml_error_type(1), 0);
}

// Parameters at the ends of the range (mpmath). Parameters of 1e26 and more ran for minutes
// (the continued fraction's pass limit grew with sqrt(max(a, b)) and a + 2m could no longer
// be told from a); a parameter of 1e-300 beside 1e10 gave NaN with no error.
TEST_F(NmlSpecialEdges, IncompleteBetaAtExtremeParameters) {
  const auto rows = nmltest::EdgeReference("beta_incomplete_extreme");
  ASSERT_GE(rows.size(), 20u);
  for (const auto& r : rows) {
    EXPECT_NEAR(nml_d_beta_incomplete(r[0], r[1], r[2]), r[3], 2e-10)
        << r[0] << ", " << r[1] << ", " << r[2];
    EXPECT_EQ(nml_error_type(1), 0);
  }
  // Infinite parameters: the limits, all mass at 1 or at 0; both infinite is undefined.
  const double inf = HUGE_VAL;
  EXPECT_EQ(nml_d_beta_incomplete(0.3, inf, 2), 0.0);
  EXPECT_EQ(nml_d_beta_incomplete(1.0, inf, 2), 1.0);
  EXPECT_EQ(nml_d_beta_incomplete(0.3, 2, inf), 1.0);
  EXPECT_EQ(nml_d_beta_incomplete(0.0, 2, inf), 0.0);
  EXPECT_EQ(nml_f_beta_incomplete(0.3f, 2, HUGE_VALF), 1.0f);
  EXPECT_EQ(nml_f_beta_incomplete(0.5f, 1e30f, 1e30f), 0.5f);
  EXPECT_EQ(nml_error_type(1), 0);
  EXPECT_TRUE(std::isnan(nml_d_beta_incomplete(0.3, inf, inf)));
  EXPECT_EQ(nml_error_type(1), NML_TERMINAL);
  EXPECT_EQ(nml_error_code(1), 9049);
}

// A small second parameter near x = 1 (mpmath): I_x(a, b) lies within about b of 0 there,
// and formed as 1 - I_(1-x)(b, a) it lost the digits below b: I_0.999(2, 1e-14) was 3.3 %
// off, with no word. Every value to its own size, in double; in float as the double value
// at the same (float) arguments.
TEST_F(NmlSpecialEdges, IncompleteBetaWithASmallParameterKeepsItsDigits) {
  const auto rows = nmltest::EdgeReference("beta_incomplete_small_b", "beta_small_parameter.txt");
  ASSERT_GE(rows.size(), 400u);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "I_" << r[0] << "(" << r[1] << ", " << r[2] << ")");
    const double v = nml_d_beta_incomplete(r[0], r[1], r[2]);
    // Below some 1e-292 the series gives 0 (its terms are cut there). A first parameter of
    // 1e6 and more beside the small one (where 1 - I kept no digit below b: I_(1-1e-9)(1e6,
    // 1e-14) was 10 % off) goes through the continued fraction, whose rounding there is some
    // 3e-11.
    // Below the normal range a double holds its value only to the spacing there.
    if (!(r[3] < 1e-290 && v == 0)) {
      EXPECT_NEAR(v, r[3], std::max((r[1] >= 1e6 ? 1e-10 : 1e-12) * r[3], 1e-320));
    }
    EXPECT_EQ(nml_error_type(1), 0);
    const float x = static_cast<float>(r[0]), a = static_cast<float>(r[1]),
                b = static_cast<float>(r[2]);
    const double d = nml_d_beta_incomplete(x, a, b);
    if (!(b > 0) || d < 1e-30) continue;  // below the float range
    EXPECT_NEAR(nml_f_beta_incomplete(x, a, b), d, 2e-5 * d);
    EXPECT_EQ(nml_error_type(1), 0);
  }
}

// The lower tail to its own size (mpmath), with a first parameter from 1 to 1e7 beside a
// second from 1e-300 to 1e3 and x on both sides of the mean: formed as 1 minus the other
// side it kept no digit (I_0.9(1000, 1) = 0.9^1000 = 1.7e-46 came out 5.5e-14), the sums
// cut it to 0 below 1e-292 and were wrong by orders at a = 1e5, b = 0.5, and a of 1e5 to
// 1e7 near the mean kept 9-11 digits. Measured: 1e-13 of the value for x near its mean, up
// to 2.8e-13 far out, where the rounding of log x is taken up by an exponent L = a |log x|
// + b |log(1 - x)| of some hundreds (about 2 eps L); alike through the continued fraction
// and the gamma series (a from 1e3 and 100 b). Also I_x(a, 1) = x^a, exactly.
TEST_F(NmlSpecialEdges, IncompleteBetaKeepsItsDigitsInTheLowerTail) {
  const auto tolerance = [](double x, double a, double b) {
    return 2e-13 + 4.4e-16 * (a * std::fabs(std::log(x)) + b * std::fabs(std::log1p(-x)));
  };
  const auto rows = nmltest::EdgeReference("beta_incomplete_tail", "beta_small_parameter.txt");
  ASSERT_GE(rows.size(), 600u);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "I_" << r[0] << "(" << r[1] << ", " << r[2] << ")");
    EXPECT_NEAR(nml_d_beta_incomplete(r[0], r[1], r[2]), r[3], tolerance(r[0], r[1], r[2]) * r[3]);
    EXPECT_EQ(nml_error_type(1), 0);
  }
  for (double a : {1e3, 1e5, 1e7}) {
    for (double L : {1.0, 100.0, 690.0}) {
      const double x = std::exp(-L / a), want = std::pow(x, a);
      EXPECT_NEAR(nml_d_beta_incomplete(x, a, 1), want, tolerance(x, a, 1) * want)
          << x << ", " << a;
    }
  }
  EXPECT_NEAR(nml_d_beta_incomplete(0.9, 1000, 1), std::pow(0.9, 1000),
              2e-13 * std::pow(0.9, 1000));
  // In float as the double value at the same (float) arguments: on the far side of the mean
  // the sums in float (5e-6 at a = 30, b = 0.1).
  for (const auto& r : rows) {
    const float x = static_cast<float>(r[0]), a = static_cast<float>(r[1]),
                b = static_cast<float>(r[2]);
    const double d = nml_d_beta_incomplete(x, a, b);
    if (!(b > 0) || !(x > 0) || d < 1e-30) continue;  // below the float range
    EXPECT_NEAR(nml_f_beta_incomplete(x, a, b), d, 2e-5 * d) << x << ", " << a << ", " << b;
  }
}

// Parameters whose product overflows (a b above 1.8e308), where the answer is exact: a
// symmetric distribution holds half its mass below 1/2, one this narrow (a standard
// deviation of 1e-100) half below its mean, and none or all of it a hair away from there.
// The kurtosis term formed a b and gave inf / inf = NaN.
TEST_F(NmlSpecialEdges, IncompleteBetaWhereTheParametersProductOverflows) {
  const double big = std::ldexp(1.0, 660);  // 3 big * big overflows as well
  const struct {
    double x, a, b, want;
  } cases[] = {
      {0.5, 1e200, 1e200, 0.5},           {0.5, 1e300, 1e300, 0.5},
      {0.25, big, 3 * big, 0.5},          {0.75, 3 * big, big, 0.5},
      {0.5 + 0x1p-40, 1e200, 1e200, 1.0}, {0.5 - 0x1p-40, 1e200, 1e200, 0.0},
      {0.25 - 0x1p-40, big, 3 * big, 0.0},
      // a + b itself overflows: it gave NaN with no error.
      {0.5, 1e308, 1e308, 0.5},           {0.5 + 0x1p-40, 1e308, 1e308, 1.0},
      {0.5 - 0x1p-40, 1e308, 1e308, 0.0}, {0.25, 0x1p1022, 0x1.8p1023, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(nml_d_beta_incomplete(c.x, c.a, c.b), c.want, 1e-15)
        << c.x << ", " << c.a << ", " << c.b;
    EXPECT_EQ(nml_error_type(1), 0);
  }
}

// One parameter so far above the other that b^2 / a passes the largest number: the
// standard deviation, formed as one root of a b / (s^2 (s + 1)), underflowed to 0 and the
// function became a step at its mean (1 where mpmath has 0.841 one deviation above it).
TEST_F(NmlSpecialEdges, IncompleteBetaOfADistributionNarrowerThanItsParametersProduct) {
  const auto rows = nmltest::EdgeReference("beta_incomplete_narrow");
  ASSERT_GE(rows.size(), 13u);
  for (const auto& r : rows) {
    EXPECT_NEAR(nml_d_beta_incomplete(r[0], r[1], r[2]), r[3], 1e-10)
        << r[0] << ", " << r[1] << ", " << r[2];
    EXPECT_EQ(nml_error_type(1), 0);
  }
}

// An infinite number of degrees of freedom is the normal distribution, and the t quantile
// of a huge number differs from the normal one below the precision: Hill's terms overflowed
// and gave NaN, with no error (scipy's t.ppf up to 1e10, mpmath's normal quantile above).
TEST_F(NmlSpecialEdges, TInverseForHugeDegreesOfFreedomIsTheNormalQuantile) {
  const auto rows = nmltest::EdgeReference("t_inverse_large_df");
  ASSERT_GE(rows.size(), 24u);
  for (const auto& r : rows) {
    const double p = r[0], df = r[1], want = r[2];
    SCOPED_TRACE(testing::Message() << "p " << p << ", df " << df);
    // Hill's approximation below 1e14 (float) and 1e31 (double) keeps its own error, the
    // normal quantile above it its own (1.5e-8).
    EXPECT_NEAR(nml_d_t_inverse(p, df), want, (df < 1e31 ? 3e-5 : 1e-7) * std::fabs(want));
    EXPECT_EQ(nml_error_type(1), 0);
    const float pf = static_cast<float>(p), dff = static_cast<float>(std::min(df, 3e38));
    if (static_cast<double>(pf) != p) continue;  // not the same question in float
    EXPECT_NEAR(nml_f_t_inverse(pf, dff), want, 3e-5 * std::fabs(want));
    EXPECT_EQ(nml_error_type(1), 0);
  }
  EXPECT_FLOAT_EQ(nml_f_t_inverse(0.975f, HUGE_VALF), 1.959964f);
}

TEST_F(NmlSpecialEdges, FailuresEndTheProcessWithTheirTypeWhenStopFlagsAreOn) {
  struct Case {
    const char* what;
    std::function<void()> call;
    int status;
  };
  const std::vector<Case> table = {
      {"TERMINAL 9042 from the t inverse", [] { nml_f_t_inverse(0.95f, 0); }, 5},
      {"FATAL 9009 from gamma", [] { nml_d_gamma(200); }, 4},
      {"FATAL 9008 from the t inverse", [] { nml_f_t_inverse(1e-40f, 1); }, 4},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    nmltest::FreshRuntime();
    nml_error_set_stop_fatal(1);
    nmltest::StdErrCapture err;
    nmltest::ExitTrap trap;
    int status = -1;
    try {
      c.call();
    } catch (const nmltest::ExitCalled& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.status);
  }
  // A warning never stops: the routine's value is used.
  nmltest::FreshRuntime();
  nml_error_set_stop_fatal(1);
  nmltest::StdErrCapture err;
  nmltest::ExitTrap trap;
  EXPECT_NO_THROW(nml_d_gamma(-4 + 1e-10));
}

// ---------------------------------------------------------------------------------------
// Statistics side

TEST_F(NmlSpecialEdges, SeedSetterStoresSeedsAndFallsBackToTheClock) {
  EXPECT_EQ(nmls_clock_value(13, 5, 9), 130510);
  EXPECT_EQ(nmls_clock_value(0, 0, 0), 123457);
  nmls_random_seed_set(1700000000);
  const nmls_random_block* b = nmls_random_block_get();
  EXPECT_EQ(b->iseed, 1700000000);
  EXPECT_EQ(b->seed, 1700000000.0);
  EXPECT_EQ(b->seeded, 1);
  EXPECT_EQ(b->modulus, 2147483647.0);
  EXPECT_EQ(b->scale, std::nextafter(std::ldexp(1.0f, -31), 0.0f));
  // Out of range once seeded: nothing changes.
  nmls_random_seed_set(-5);
  EXPECT_EQ(b->iseed, 1700000000);
  // 0 takes the clock value: hhmmss + 1 of the local time.
  nmls_random_seed_set(0);
  EXPECT_GE(b->iseed, 1);
  EXPECT_LE(b->iseed, 235960);
  EXPECT_EQ(b->seed, static_cast<double>(b->iseed));
}

TEST_F(NmlSpecialEdges, StatisticsSideIsIndependentOfTheMathematicsSide) {
  nmltest::StdErrCapture err;
  nml_error_options(NML_SET_PRINT, NML_NOTE, 1, 0);
  int print = -1;
  nmls_error_options(NMLS_GET_PRINT, NML_NOTE, &print, 0);
  EXPECT_EQ(print, 0);
  nmls_error_options(nml_opts(NMLS_SET_PRINT, NML_ALERT, 1));
  nml_error_options(NML_GET_PRINT, NML_ALERT, &print, 0);
  EXPECT_EQ(print, 0);
  // An error of the statistics side is not seen by the mathematics side.
  nmls_amach(0);
  EXPECT_EQ(nml_error_code(1), 0);
  EXPECT_EQ(nml::Runtime::Stats().Code(1), 12009);
  // (its first error looks for its own message file)
  EXPECT_EQ(err.text(),
            "Error in reading nmls_e.bin\nFile not found.\n"
            "\n*** TERMINAL Error from nmls_amach.  Error code 12009.\n\n");
  err.clear();
  nmls_error_options(99, 0);
  EXPECT_EQ(nml::Runtime::Stats().Code(1), 103);
  int kind = 0;
  nmls_error_options(NMLS_SET_PRINTER_KIND, 1, NMLS_GET_PRINTER_KIND, &kind, 0);
  EXPECT_EQ(kind, 50020);
  // Its traceback carries its own prefix.
  err.clear();
  nml::Runtime::Stats().PushName("nmls_r");
  nml::Runtime::Stats().Post(NML_ALERT, 4);
  nml::Runtime::Stats().Traceback();
  nml::Runtime::Stats().PopName("nmls_r");
  EXPECT_NE(err.text().find("  NMLS_ALERT       4                         nmls_r\n"), std::string::npos)
      << err.text();
}

}  // namespace

// The double chi-squared cdf and the double normal quantile against mpmath
// (tools/numerics/gen_chi2_cdf_reference.py): the cdf within a unit of the last place of P
// from 0.5 to 3e7 degrees of freedom and from the far lower to the far upper tail, 1 - P
// held to mpmath's own upper tail (1 - P jumped by 4.7 % between df 65 and 65.001 at x =
// 120, was 0 where it is 2e-7 and 3.8 % off at df 80; it erred 4.4e-7 at df 65, x = 33.6),
// and the quantile within two units of the last place of x down to p = 1e-300 (it held some
// 6e-8 of x). Then dense sweeps in x (through x = 26, where it stepped back by 1e-8) and in
// df across 65: P never falls as x rises and never rises with df.
TEST(NmlChiSquared, CdfAndNormalQuantileHoldTheLastPlace) {
  nmltest::FreshRuntime();
  std::ifstream in(TV_SOURCE_DIR "/numerics/testdata/chi2_cdf_reference.txt");
  ASSERT_TRUE(in) << "chi2_cdf_reference.txt";
  int cdfs = 0, quantiles = 0;
  double worstCdf = 0, worstQuantile = 0;
  const auto ulp = [](double v) {
    return v < DBL_MIN ? std::numeric_limits<double>::denorm_min()
                       : std::nextafter(v, INFINITY) - v;
  };
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string kind;
    if (!(row >> kind) || kind[0] == '#') continue;
    if (kind == "cdf") {
      double x, df, P, Q;
      ASSERT_TRUE(row >> x >> df >> P >> Q) << line;
      ++cdfs;
      const double got = nml_d_chi_squared_cdf(x, df);
      EXPECT_EQ(nml_error_type(1), 0) << line;
      const double err = P <= 0.5 ? std::fabs(got - P) / ulp(P) : std::fabs((1 - got) - Q) / ulp(P);
      worstCdf = std::max(worstCdf, err);
      EXPECT_LE(err, 1.0) << line << ": " << got;
    } else {
      double p, x;
      ASSERT_TRUE(row >> p >> x) << line;
      ++quantiles;
      const double got = nml_d_normal_inverse_cdf(p);
      const double err = std::fabs(got - x) / ulp(std::fabs(x));
      worstQuantile = std::max(worstQuantile, err);
      EXPECT_LE(err, 2.0) << line << ": " << got;
    }
  }
  std::printf("worst: cdf %.2f, normal quantile %.2f units of the last place\n", worstCdf,
              worstQuantile);
  EXPECT_GT(cdfs, 1000);
  EXPECT_GT(quantiles, 100);
  for (const double df : {0.5, 1.0, 3.0, 64.9, 65.0, 65.001, 66.0, 80.0, 1000.0, 1e6}) {
    double before = 0;
    const double top = df + 40 * std::sqrt(2 * df) + 60;
    for (int i = 1; i <= 50000; ++i) {
      const double x = top * i / 50000;
      const double f = nml_d_chi_squared_cdf(x, df);
      ASSERT_GE(f, before) << "x " << x << ", df " << df;
      before = f;
    }
  }
  // Steps of a few units of x's last place across x = 26, where the old branches met.
  for (const double df : {0.5, 1.0, 2.0, 3.0}) {
    double before = 0, x = 25.9996;
    for (int i = 0; i < 20000; ++i, x = std::nextafter(x + 4e-8, INFINITY)) {
      const double f = nml_d_chi_squared_cdf(x, df);
      ASSERT_GE(f, before) << "x " << x << ", df " << df;
      before = f;
    }
  }
  for (const double x : {1e-3, 26.0004, 33.6, 65.0, 120.0, 140.0, 200.0}) {
    double before = 1;
    for (double df = 0.5; df <= 200; df *= 1.0001) {
      const double f = nml_d_chi_squared_cdf(x, df);
      ASSERT_LE(f, before) << "x " << x << ", df " << df;
      before = f;
    }
  }
}

// The quantiles against mpmath (tools/numerics/gen_quantile_reference.py): the t quantile
// at whole and fractional degrees of freedom from 1 to 1e8, within a few units of the last
// place in double and within one in float (Hill's approximation alone held some 1e-3 of t
// at fractional df, the float form up to 1.5e4 units off); the chi-squared quantile from p
// = 1e-20 down to the smallest double (no bracket was found from 1e-40 down), a root below
// the smallest double rounding to 0; the normal quantile of the subnormal p (it held some
// 6e-8 of x there).
TEST(NmlQuantiles, HoldTheLastPlaceAgainstMpmath) {
  nmltest::FreshRuntime();
  std::ifstream in(TV_SOURCE_DIR "/numerics/testdata/quantile_reference.txt");
  ASSERT_TRUE(in) << "quantile_reference.txt";
  // Subnormal p and x are read by strtod: a stream refuses them.
  const auto number = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
  const auto ulp = [](double v) {
    v = std::fabs(v);
    return v < DBL_MIN ? std::numeric_limits<double>::denorm_min()
                       : std::nextafter(v, INFINITY) - v;
  };
  std::map<std::string, double> worst;
  std::map<std::string, int> count;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string kind, a, b, c;
    if (!(row >> kind) || kind[0] == '#') continue;
    ++count[kind];
    if (kind == "tinv") {
      ASSERT_TRUE(row >> a >> b >> c) << line;
      const double p = number(a), df = number(b), want = number(c);
      const double got = nml_d_t_inverse(p, df);
      EXPECT_EQ(nml_error_type(1), 0) << line;
      const double err = std::fabs(got - want) / ulp(want);
      worst["t double"] = std::max(worst["t double"], err);
      // Beyond a million degrees of freedom the root of the double incomplete beta function,
      // a few units more.
      EXPECT_LE(err, df <= 1e6 ? 4.0 : 16.0) << line << ": " << got;
      const float gotF = nml_f_t_inverse(static_cast<float>(p), static_cast<float>(df));
      const float wantF = static_cast<float>(want);
      const double errF = std::fabs(static_cast<double>(gotF) - want) /
                          (std::nextafter(std::fabs(wantF), INFINITY) - std::fabs(wantF));
      worst["t float"] = std::max(worst["t float"], errF);
      EXPECT_LE(errF, 1.0) << line << ": " << gotF;
    } else if (kind == "tinvd") {
      // Deep in the tail, in double only: beyond the double range of the tail at large df,
      // quantiles up to 1e161 and more at small df.
      ASSERT_TRUE(row >> a >> b >> c) << line;
      const double p = number(a), df = number(b), want = number(c);
      const double got = nml_d_t_inverse(p, df);
      EXPECT_EQ(nml_error_type(1), 0) << line;
      const double err = std::fabs(got - want) / ulp(want);
      worst["t double far"] = std::max(worst["t double far"], err);
      EXPECT_LE(err, 4.0) << line << ": " << got;
    } else if (kind == "chiinvu") {
      // Near p = 1, from the upper tail (the float routine is held to these rows too).
      ASSERT_TRUE(row >> a >> b >> c) << line;
      const double p = number(a), df = number(b), want = number(c);
      const double got = nml_d_chi_squared_inverse_cdf(p, df);
      EXPECT_EQ(nml_error_type(1), 0) << line;
      const double err = std::fabs(got - want) / ulp(want);
      worst["chi-squared upper"] = std::max(worst["chi-squared upper"], err);
      EXPECT_LE(err, 4.0) << line << ": " << got;
    } else if (kind == "chiinv") {
      ASSERT_TRUE(row >> a >> b >> c) << line;
      const double p = number(a), df = number(b), want = number(c);
      const double got = nml_d_chi_squared_inverse_cdf(p, df);
      EXPECT_EQ(nml_error_type(1), 0) << line;
      const double err = std::fabs(got - want) / ulp(want);
      worst["chi-squared"] = std::max(worst["chi-squared"], err);
      EXPECT_LE(err, 4.0) << line << ": " << got;
    } else {
      ASSERT_TRUE(row >> a >> b) << line;
      const double p = number(a), want = number(b);
      const double got = nml_d_normal_inverse_cdf(p);
      const double err = std::fabs(got - want) / ulp(want);
      worst["normal"] = std::max(worst["normal"], err);
      EXPECT_LE(err, 2.0) << line << ": " << got;
    }
  }
  for (const auto& [name, w] : worst) std::printf("worst %s: %.2f units of the last place\n", name.c_str(), w);
  EXPECT_GT(count["tinv"], 300);
  EXPECT_GT(count["chiinv"], 60);
  EXPECT_GT(count["ninv"], 5);
  EXPECT_GT(count["tinvd"], 10);
  EXPECT_GT(count["chiinvu"], 5);
}

// The t quantile rises with p and, below the middle, with df, down to the smallest p, in
// both precisions and without a word where the answer fits the precision: beyond the
// double range of the tail (df 100 and more below p of some 1e-100) the first answer stood
// unchecked, up to a factor 2 off and falling back as p fell.
TEST(NmlQuantiles, TQuantileIsMonotoneDownToTheSmallestP) {
  nmltest::FreshRuntime();
  const std::vector<double> dfs = {1, 1.1, 1.5, 2, 2.5, 10, 66, 100, 1e3, 1e4, 1e5, 1e6, 1.5e6, 1e8};
  std::vector<double> previousRow;
  for (const double df : dfs) {
    SCOPED_TRACE(df);
    std::vector<double> row;
    double before = -INFINITY;
    // p = 10^-k / 3 from 0.4 down to the smallest double; the quantiles fall with it.
    for (double p = 0.4; p > 0; p = p > 1e-320 ? p / 3 : p / 2) {
      const double t = nml_d_t_inverse(p, df);
      if (nml_error_type(1) == NML_FATAL) {
        EXPECT_EQ(nml_error_code(1), 9008) << p;  // beyond the largest double
        EXPECT_EQ(t, -INFINITY) << p;
        break;
      }
      EXPECT_EQ(nml_error_type(1), 0) << p;
      ASSERT_TRUE(std::isfinite(t)) << p;
      // Walking down in p, t walks down: it never rises again.
      if (before != -INFINITY) {
        EXPECT_LE(t, before) << p;
      }
      before = t;
      row.push_back(t);
    }
    // Across df at the same p: a thinner tail, a quantile nearer the middle.
    for (size_t i = 0; i < std::min(row.size(), previousRow.size()); ++i) {
      EXPECT_GE(row[i], previousRow[i]) << i;
    }
    previousRow = row;
    float beforeF = -INFINITY;
    for (float p = 0.4f; p > 0; p = p > 1e-44f ? p / 3 : p / 2) {
      const float t = nml_f_t_inverse(p, static_cast<float>(df));
      if (nml_error_type(1) == NML_FATAL) {
        EXPECT_EQ(nml_error_code(1), 9008) << p;
        break;
      }
      EXPECT_EQ(nml_error_type(1), 0) << p;
      ASSERT_TRUE(std::isfinite(t) && t < 0) << p << ": " << t;
      if (beforeF != -INFINITY) {
        EXPECT_LE(t, beforeF) << p;
      }
      beforeF = t;
    }
  }
}

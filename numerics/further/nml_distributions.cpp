// Poisson, F and chi-squared distribution functions and the inverse of the chi-squared one.
#include "numerics/further/nml_distributions.h"
#include "numerics/nml_beta_normal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

void SetOwn(int k, double v) { nml_error_set_double(k, v); }
void SetOwn(int k, float v) { nml_error_set_float(k, v); }
inline float Mach(float, int i) { return nml_amach(i); }
inline double Mach(double, int i) { return nml_dmach(i); }

// Two-ended summation: the smaller end's term is added first; each end's term is a mantissa
// with a count of factors `small`, so that terms below the double range still steer the
// order and reach the sum once they grow into range.
void l_poisson_cdf(int k, double theta, double* result) {
  nml::NameScope scope("l_poisson_cdf");
  *result = nml_dmach(6);
  if (std::isnan(theta)) return;  // NaN passes through (the sums would make it 0)
  if (theta <= 0) {
    nml_error_set_double(1, theta);
    nml_error_post(NML_TERMINAL, 9064);
    return;
  }
  if (k < 0) {
    nml_error_set_int(1, k);
    nml_error_post(NML_NOTE, 9054);
    *result = 0;
    return;
  }
  const double eps = nml_dmach(4);
  const double small = 2 * nml_dmach(1);
  const double ls = std::log(small);
  if (theta <= eps) {
    *result = 1;
    return;
  }
  long n0 = static_cast<long>(-theta / ls);
  double m0 = std::exp(-theta - n0 * ls);
  const double upper = -theta + k * std::log(theta) - nml_d_log_gamma(k + 1.0);
  long nk = static_cast<long>(upper / ls);
  double mk = std::exp(upper - nk * ls);
  const double u0 = n0 == 0 ? 1 - m0 : 1;
  const double uk = nk == 0 ? 1 - mk : 1;
  long j = 1, top = static_cast<long>(k) + 1;
  double i = 1.0, fk = k, sum = 0;
  for (;;) {
    const bool lower = n0 > nk || (n0 == nk && mk >= m0);
    if (lower) {
      if (n0 == 0) sum += m0;
      if (j == top) break;
      m0 = m0 * theta / i;
      if (m0 >= uk && m0 * small != 0) {
        m0 *= small;
        --n0;
      }
      ++j;
      i += 1;
    } else {
      if (nk == 0) sum += mk;
      if (j == top) break;
      mk = mk * fk / theta;
      if (mk >= u0 && mk * small != 0) {
        mk *= small;
        --nk;
      }
      --top;
      fk -= 1;
    }
  }
  *result = std::min(sum, 1.0);
}

// The gamma law's P(X <= x) (upper = false) or P(X > x) (upper = true) for shape a, given
// x and its offset d = (x - a) / a from the mean, which the caller forms without the
// rounding of x. Beyond a = 1e9 the law is normal to within its skewness 2 / sqrt(a) and
// excess kurtosis 6 / a, whose Edgeworth terms leave an error of order a^-3/2; below, the
// series or the continued fraction, whose terms grow as sqrt(a).
double GammaTail(double a, double x, double d, bool upper) {
  if (a < 1e9) {
    double p = 0, q = 0;
    nml::GammaRegularised(a, x, &p, &q);
    return upper ? q : p;
  }
  constexpr double kSqrt2Pi = 2.5066282746310002;
  const double z = d * std::sqrt(a);
  if (std::fabs(z) > 40) return (z > 0) != upper ? 1.0 : 0.0;
  const double skew = 2 / std::sqrt(a), kurt = 6 / a, z2 = z * z;
  const double correction = std::exp(-0.5 * z2) / kSqrt2Pi *
                            (skew / 6 * (z2 - 1) + kurt / 24 * z * (z2 - 3) +
                             skew * skew / 72 * z * (z2 * z2 - 10 * z2 + 15));
  // P = Phi(z) - correction and Q = Phi(-z) + correction, each tail from its own side.
  const double v = upper ? 0.5 * std::erfc(z / std::sqrt(2.0)) + correction
                         : 0.5 * std::erfc(-z / std::sqrt(2.0)) - correction;
  return std::clamp(v, 0.0, 1.0);
}

// P(F <= f) where a degree of freedom is infinite. F is chi2_n / n over chi2_d / d: with
// an infinite d it is chi2_n / n, so P(chi2_n <= n f), the gamma law of shape n / 2 at
// n f / 2; with an infinite n it is d / chi2_d, so P(chi2_d >= d / f); with both infinite
// it is 1 for certain, and the cdf a step there, 1/2 at f = 1 itself as every finite pair
// of equal degrees of freedom gives it.
double FLimitCdf(double f, double dfn, double dfd) {
  const bool n = std::isinf(dfn), d = std::isinf(dfd);
  if (n && d) return f < 1 ? 0.0 : f > 1 ? 1.0 : 0.5;
  if (std::isinf(f)) return 1.0;
  if (d) {
    const double a = dfn / 2;
    return GammaTail(a, a * f, f - 1, false);
  }
  const double a = dfd / 2;
  return GammaTail(a, a / f, (1 - f) / f, true);
}

template <class T>
void l_F_cdf(T f, T dfn, T dfd, T* result) {
  nml::NameScope scope("l_F_cdf");
  *result = Mach(T(), 6);
  // NaN in, NaN out, without a word; the limit laws below would make a number of it.
  if (std::isnan(f) || std::isnan(dfn) || std::isnan(dfd)) return;
  if (dfn <= 0 || dfd <= 0) {
    SetOwn(1, dfn);
    SetOwn(2, dfd);
    nml_error_post(NML_TERMINAL, 9048);
    return;
  }
  if (f <= 0) {
    SetOwn(1, f);
    nml_error_post(NML_NOTE, 9050);
    *result = 0;
    return;
  }
  // Infinite degrees of freedom: the limit distribution itself. Taken as it stands, an
  // infinite numerator made dfn f infinite and the cdf 1.
  if (std::isinf(static_cast<double>(dfn)) || std::isinf(static_cast<double>(dfd))) {
    *result = static_cast<T>(
        FLimitCdf(static_cast<double>(f), static_cast<double>(dfn), static_cast<double>(dfd)));
    return;
  }
  const double dd = static_cast<double>(dfd), dn = static_cast<double>(dfn);
  if (std::min(dn, dd) / 2 >= 1e12) {
    // Both degrees of freedom huge: x = dn f / (dd + dn f) is not formed, its rounding is
    // more than a standard deviation once both pass some 1e31 (the cdf stepped to 0 or 1
    // where it is 1/2). Its offset from the mean p = dn / (dn + dd) is
    // p q (f - 1) / (q + p f), exact to its last digits for f near 1.
    const double fd = static_cast<double>(f);
    const double p = 1 / (1 + dd / dn), q = 1 / (1 + dn / dd);
    const double ratio = fd <= 2 ? (fd - 1) / (q + p * fd) : (1 - 1 / fd) / (q / fd + p);
    *result = static_cast<T>(nml::BetaIncompleteNormalAbout(p * q * ratio, dn / 2, dd / 2));
    return;
  }
  // dfn f and dfd + dfn f in a type of wider range: with degrees of freedom near the
  // largest number they overflowed (x = inf / inf, or 0, where the cdf is 1/2).
  using L = long double;
  const L g = static_cast<L>(dn) * static_cast<L>(f), sum = static_cast<L>(dd) + g;
  if (g <= dd) {
    // The upper tail of x = dfd / (dfd + dfn f) is taken as the lower tail of 1 - x, formed
    // without the cancellation: 1 - x is 1 (and the cdf 0) for dfd of 1e20 and more.
    *result = static_cast<T>(nml_d_beta_incomplete(static_cast<double>(g / sum), dn / 2, dd / 2));
  } else {
    // The complement of the lower tail of 1 - x, formed from 1 - x itself: for a small dfd
    // the lower tail lies within dfd / 2 of 1 (F(1; 5, 1e-14) was 2 % off).
    *result = static_cast<T>(nml::BetaIncompleteUpper(dd / sum, dd / 2, dn / 2));
  }
}

// A NaN argument has no answer: refused by name (TERMINAL, the result stays NaN). A NaN p
// passed the inverse's range test and its search ended in a message about a large x.
bool RefuseNaN(float v, const char* name) {
  if (!std::isnan(v)) return false;
  nml_error_set_string(1, name);
  nml_error_post(NML_TERMINAL, 9056);
  return true;
}

void l_chi_squared_cdf(float chi2, float df, float* result) {
  nml::NameScope scope("l_chi_squared_cdf");
  *result = nml_amach(6);
  if (RefuseNaN(chi2, "chi2") || RefuseNaN(df, "df")) return;
  if (chi2 < 0) {
    nml_error_set_float(1, chi2);
    nml_error_set_string(1, "chi_squared");
    nml_error_post(NML_NOTE, 9055);
    *result = 0;
    return;
  }
  if (df < 0.5f) {
    nml_error_set_float(1, df);
    nml_error_post(NML_TERMINAL, 9051);
    return;
  }
  // The gamma law of shape df / 2 at chi2 / 2, in the wider precision and rounded once to
  // float, at every degree of freedom: the Wilson-Hilferty approximation that took over
  // above 65 made the cdf jump there (1 - P by 4.7 % at chi2 = 120), held it at 1 where the
  // tail is 2e-7 and was 19 % off in that tail at 66. Only 0 itself has probability 0: the
  // inverse needs the digits of the smallest arguments for a tail p far below 1e-6 at a few
  // degrees of freedom (x = 1e-12 holds p = 8e-7 at df = 1).
  long double p = 0, q = 0;
  if (!nml::GammaTailsWide(0.5L * df, 0.5L * chi2, &p, &q)) nml_error_post(NML_WARNING, 9035);
  *result = static_cast<float>(p);
}

void l_chi_squared_inverse_cdf(float p, float df, float* result) {
  nml::NameScope scope("l_chi_squared_inverse_cdf");
  *result = nml_amach(6);
  if (RefuseNaN(p, "p") || RefuseNaN(df, "df")) return;
  if (p <= 0 || p >= 1) {
    nml_error_set_float(1, p);
    nml_error_post(NML_TERMINAL, 9043);
  }
  if (df < 0.5f) {
    nml_error_set_float(1, df);
    nml_error_post(NML_TERMINAL, 9051);
  }
  if (nml_error_code(0) != 0) return;
  // Infinite degrees of freedom: the law runs off to infinity and has no quantile. Taken as
  // it stands, the start was infinite and every step of the search a NaN, each refused
  // aloud by the distribution function.
  if (std::isinf(df)) {
    nml_error_set_float(1, df);
    nml_error_post(NML_TERMINAL, 9057);
    return;
  }
  // Solved in double and rounded once: the float search solved cdf - p, which near p = 1
  // kept only the rounding of the cdf (52.56 for 51.90 at 1 - p = 1.2e-7, df 10), where the
  // double one solves the upper tail 1 - p itself, exact for a float p.
  double x = 0;
  if (!nml::ChiSquaredQuantile(p, df, &x)) nml_error_post(NML_WARNING, 9053);
  if (!(x <= std::numeric_limits<float>::max())) {
    *result = std::numeric_limits<float>::infinity();
    nml_error_post(NML_FATAL, 9008);
    return;
  }
  *result = static_cast<float>(x);
}

}  // namespace

double nml_d_poisson_cdf(int k, double theta) {
  double r = nml_dmach(6);
  nml_public("nml_d_poisson_cdf", [&] { l_poisson_cdf(k, theta, &r); });
  return r;
}

float nml_f_F_cdf(float f, float dfn, float dfd) {
  float r = nml_amach(6);
  nml_public("nml_f_F_cdf", [&] { l_F_cdf(f, dfn, dfd, &r); });
  return r;
}

double nml_d_F_cdf(double f, double dfn, double dfd) {
  double r = nml_dmach(6);
  nml_public("nml_d_F_cdf", [&] { l_F_cdf(f, dfn, dfd, &r); });
  return r;
}

float nml_f_chi_squared_cdf(float chi2, float df) {
  float r = nml_amach(6);
  nml_public("nml_f_chi_squared_cdf", [&] { l_chi_squared_cdf(chi2, df, &r); });
  return r;
}

float nml_f_chi_squared_inverse_cdf(float p, float df) {
  float r = nml_amach(6);
  nml_public("nml_f_chi_squared_inverse_cdf", [&] { l_chi_squared_inverse_cdf(p, df, &r); });
  return r;
}

// Both tails of the gamma law in the wider precision, for distribution functions that round
// one accurate value to their own precision (the chi-squared cdf in float and double), and
// both sides of Student's t law, for its quantile.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "numerics/nml_beta_normal.h"

namespace {

using L = long double;

constexpr L kLnSqrt2PiL = 0.918938533204672741780329736405617639861L;
// Half a unit in the last place of the wider type, where the sums stop.
constexpr L kHalfUlp = LDBL_EPSILON / 2;

// Stirling's rest log Gamma(a) - ((a - 1/2) log a - a + log sqrt(2 pi)) for a >= 20, by its
// asymptotic series: its tenth term is below 3e-25 there. Formed as lgamma less the rest it
// cancelled the digits of two numbers of size a log a.
L StirlingRestL(L a) {
  static constexpr L kC[] = {1.0L / 12,          -1.0L / 360,         1.0L / 1260,
                             -1.0L / 1680,       1.0L / 1188,         -691.0L / 360360,
                             1.0L / 156,         -3617.0L / 122400,   43867.0L / 244188,
                             -174611.0L / 125400};
  const L r = 1 / a, r2 = r * r;
  L sum = 0, power = r;
  for (const L c : kC) {
    sum += c * power;
    power *= r2;
  }
  return sum;
}

// log(1 + d) - d for d > -1. With s = d / (2 + d), log(1 + d) = 2 atanh s and d - 2 s =
// 2 s^2 / (1 - s), so for |s| up to 1/3 the difference is -2 s^2 / (1 - s) + 2 (s^3 / 3 +
// s^5 / 5 + ...), terms that do not cancel; log1p(d) - d lost a tenth of its digits at d
// near 1/4, and a times that is the exponent of the whole result.
L LogOnePlusLessLinearL(L d) {
  if (d < -0.5L || d > 1) return std::log1p(d) - d;
  const L s = d / (2 + d), s2 = s * s;
  L term = s * s2, odd = 0;
  for (int k = 3; k < 200; k += 2) {
    const L add = term / k;
    odd += add;
    if (std::fabs(add) <= kHalfUlp * std::fabs(odd)) break;
    term *= s2;
  }
  return -2 * s2 / (1 - s) + 2 * odd;
}

// log(x^a e^-x / Gamma(a)), the factor that both tails carry. From a = 20 up it is formed
// about the mean, a (log(1 + d) - d) + log sqrt(a / (2 pi)) - rest(a) with d = (x - a) / a,
// whose parts are of the size of the answer; a log x - x - log Gamma(a) cancelled digits of
// numbers of size a log a.
L LogFactor(L a, L x) {
  if (a < 20) return a * std::log(x) - x - std::lgamma(a);
  const L d = (x - a) / a;
  // Below half the mean log(1 + d) is log(x / a) itself: from d, 1 + d kept only the
  // digits of d's rounding where x is far below a (the cdf at x = 4e-9, df = 40 was 2e-8
  // off).
  const L spread = d < -0.5L ? a * (std::log(x) - std::log(a)) - (x - a) : a * LogOnePlusLessLinearL(d);
  return spread + 0.5L * std::log(a) - kLnSqrt2PiL - StirlingRestL(a);
}

#include "numerics/nml_gamma_temme.inc"

// From this shape up, within |eta| <= 1 of the mean, Temme's uniform expansion: its terms
// fall by a factor a each, and the seven kept leave less than 1e-21 of the tail; the
// series and the fraction there need some sqrt(90 a) terms (a billion at a = 1e16).
constexpr L kTemmeShape = 200;

// Q(a, x) and P(a, x) by Temme's expansion, given d = (x - a) / a and g = log(1 + d) - d:
// eta = sign(d) sqrt(-2 g), a eta^2 / 2 = -a g.
void TemmeTails(L a, L d, L g, L* lower, L* upper) {
  const L eta = std::copysign(std::sqrt(-2 * g), d);
  L sum = 0;
  for (int k = kTemmeTerms - 1; k >= 0; --k) {
    L c = 0;
    for (int n = kTemmeOrder - 1; n >= 0; --n) c = c * eta + kTemme[k][n];
    sum = sum / a + c;
  }
  const L r = std::exp(a * g - kLnSqrt2PiL - 0.5L * std::log(a)) * sum;
  const L arg = eta * std::sqrt(a / 2);
  *upper = std::erfc(arg) / 2 + r;
  *lower = std::erfc(-arg) / 2 - r;
}

// log(Gamma(a + 1/2) / Gamma(a)). From a = 20 up by Stirling's series on both, the leading
// terms gathered as a log(1 + 1/(2a)) - 1/2 + log(a) / 2: lgamma(a + 1/2) - lgamma(a) lost
// the digits of two numbers of size a log a.
L LogGammaHalfRatio(L a) {
  if (a < 20) return std::lgamma(a + 0.5L) - std::lgamma(a);
  return a * std::log1p(0.5L / a) - 0.5L + 0.5L * std::log(a) + StirlingRestL(a + 0.5L) -
         StirlingRestL(a);
}

// The continued fraction of I_x(a, b) / (x^a (1 - x)^b / (a B(a, b))) (modified Lentz), which
// settles within some sqrt(max(a, b)) terms for x below (a + 1) / (a + b + 2).
L BetaFractionL(L a, L b, L x, bool* settled) {
  const L tiny = LDBL_MIN / LDBL_EPSILON;
  const auto guard = [&](L v) { return std::fabs(v) < tiny ? tiny : v; };
  L c = 1, d = 1 / guard(1 - (a + b) * x / (a + 1)), h = d;
  *settled = false;
  for (long m = 1; m < 10000000L; ++m) {
    const L m2 = 2.0L * m;
    L step = m * (b - m) * x / ((a - 1 + m2) * (a + m2));
    d = 1 / guard(1 + step * d);
    c = guard(1 + step / c);
    h *= d * c;
    step = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1 + m2));
    d = 1 / guard(1 + step * d);
    c = guard(1 + step / c);
    const L ratio = d * c;
    h *= ratio;
    if (std::fabs(ratio - 1) <= kHalfUlp) {
      *settled = true;
      break;
    }
  }
  return h;
}

}  // namespace

bool nml::StudentTailsWide(long double df, long double t, long double* tail, long double* centre) {
  // x = df / (df + t^2) and y = t^2 / (df + t^2) = 1 - x, each formed on its own.
  const L a = df / 2, t2 = t * t, sum = df + t2;
  // log x as -log(1 + t^2 / df): near x = 1 the log of df / sum kept an absolute error of
  // its rounding, which a = df / 2 multiplies.
  const L logX = -std::log1p(t2 / df), logY = std::log(t2 / sum);
  // log B(a, 1/2) = log Gamma(1/2) + log Gamma(a) - log Gamma(a + 1/2)
  constexpr L kLogSqrtPi = 0.572364942924700087071713675676529355824L;
  const L logBeta = kLogSqrtPi - LogGammaHalfRatio(a);
  // x^a y^(1/2) / B(a, 1/2), the factor of both sides
  const L factor = std::exp(a * logX + 0.5L * logY - logBeta);
  bool settled = false;
  if (df / sum < (a + 1) / (a + 2.5L)) {
    // The tail I_x(a, 1/2) directly.
    *tail = factor / a * BetaFractionL(a, 0.5L, df / sum, &settled);
    *tail = std::clamp(*tail, L(0), L(1));
    *centre = 1 - *tail;
  } else {
    // The centre I_y(1/2, a) directly.
    *centre = factor / 0.5L * BetaFractionL(0.5L, a, t2 / sum, &settled);
    *centre = std::clamp(*centre, L(0), L(1));
    *tail = 1 - *centre;
  }
  return settled;
}

bool nml::GammaTailsWide(long double a, long double x, long double* p, long double* q) {
  const auto give = [&](L lower, L upper) {
    *p = std::clamp(lower, L(0), L(1));
    *q = std::clamp(upper, L(0), L(1));
  };
  if (!(x > 0)) {
    give(0, 1);
    return true;
  }
  if (std::isinf(x)) {
    give(1, 0);
    return true;
  }
  if (std::isinf(a)) {
    give(0, 1);
    return true;
  }
  if (a >= kTemmeShape) {
    const L d = (x - a) / a, g = LogOnePlusLessLinearL(d);
    // |eta| <= 1: -2 g <= 1.
    if (g >= -0.5L) {
      L lower = 0, upper = 0;
      TemmeTails(a, d, g, &lower, &upper);
      give(lower, upper);
      return true;
    }
  }
  const L logFactor = LogFactor(a, x);
  if (x < a + 1) {
    // The series of P: x^n / (a (a + 1) ... (a + n)), whose terms fall from the first here.
    L term = 1 / a, sum = term;
    bool settled = false;
    for (long n = 1; n < 100000000L; ++n) {
      term *= x / (a + n);
      sum += term;
      if (term <= kHalfUlp * sum) {
        settled = true;
        break;
      }
    }
    const L lower = std::exp(logFactor + std::log(sum));
    give(lower, 1 - lower);
    return settled;
  }
  // Q by Legendre's continued fraction (modified Lentz), which settles within a few dozen
  // terms beyond x = a + 1 and within some sqrt(a) near it.
  const L tiny = LDBL_MIN / LDBL_EPSILON;
  const auto guard = [&](L v) { return std::fabs(v) < tiny ? tiny : v; };
  L b = x + 1 - a, c = 1 / tiny, dd = 1 / b, h = dd;
  bool settled = false;
  for (long i = 1; i < 100000000L; ++i) {
    const L an = -i * (i - a);
    b += 2;
    dd = 1 / guard(an * dd + b);
    c = guard(b + an / c);
    const L step = dd * c;
    h *= step;
    if (std::fabs(step - 1) <= kHalfUlp) {
      settled = true;
      break;
    }
  }
  const L upper = std::exp(logFactor + std::log(h));
  give(1 - upper, upper);
  return settled;
}

// Chebyshev series, the error function, the normal distribution, gamma and beta functions.
// Single- and double-precision members share one template; each calls the public routines
// and machine constants of its own precision.
#include <algorithm>
#include <cfloat>
#include <array>
#include <cmath>
#include <cstdlib>

#include "numerics/nml.h"
#include "numerics/nml_beta_normal.h"

namespace {

#include "numerics/nml_chebyshev.inc"

template <std::size_t N>
constexpr std::array<float, N> ToFloat(const double (&d)[N]) {
  std::array<float, N> f{};
  for (std::size_t i = 0; i < N; ++i) f[i] = static_cast<float>(d[i]);
  return f;
}

constexpr auto kGAMCSf = ToFloat(kGAMCS);
constexpr auto kALGMCSf = ToFloat(kALGMCS);
constexpr auto kALNRCSf = ToFloat(kALNRCS);

constexpr double kSqrtPi = 1.772453850905516;
constexpr double kLnSqrt2Pi = 0.91893853320467274;
constexpr double kLnSqrtPiOver2 = 0.22579135264472744;
constexpr double kPi = 3.14159265358979323846;

template <class T>
T Mach(int i);
template <>
double Mach<double>(int i) {
  return nml_dmach(i);
}
template <>
float Mach<float>(int i) {
  return nml_amach(i);
}

// The public routines of each precision.
double Gamma(double x) { return nml_d_gamma(x); }
float Gamma(float x) { return nml_f_gamma(x); }
double LogGamma(double x) { return nml_d_log_gamma(x); }
float LogGamma(float x) { return nml_f_log_gamma(x); }
double LogBeta(double a, double b) { return nml_d_log_beta(a, b); }
float LogBeta(float a, float b) { return nml_f_log_beta(a, b); }
double BetaInc(double x, double a, double b) { return nml_d_beta_incomplete(x, a, b); }
float BetaInc(float x, float a, float b) { return nml_f_beta_incomplete(x, a, b); }
double NormalInverse(double p) { return nml_d_normal_inverse_cdf(p); }
double Min(double a, double b) { return nml_d_min(a, b); }
float Min(float a, float b) { return nml_f_min(a, b); }
double Max(double a, double b) { return nml_d_max(a, b); }
float Max(float a, float b) { return nml_f_max(a, b); }

// Coefficient tables of each precision.
struct Tables {
  static const double* Gam(double) { return kGAMCS; }
  static const float* Gam(float) { return kGAMCSf.data(); }
  static const double* Algm(double) { return kALGMCS; }
  static const float* Algm(float) { return kALGMCSf.data(); }
  static const double* Alnr(double) { return kALNRCS; }
  static const float* Alnr(float) { return kALNRCSf.data(); }
  static int AlnrTerms(double) { return kALNRCSTerms; }
  static int AlnrTerms(float) { return kALNRCSFloatTerms; }
};

int Terms(const double* cs, int n, float eta) { return nml_initds(cs, n, eta); }
int Terms(const float* cs, int n, float eta) { return nml_inits(cs, n, eta); }

void SetReal(int k, double v) { nml_error_set_double(k, v); }

// A NaN argument has no answer: refused by name (TERMINAL, the result stays NaN). Without
// it a NaN p passed every range test and came back as a number, or as NaN without a word.
template <class T>
bool RefuseNaN(T v, const char* name) {
  if (!std::isnan(v)) return false;
  nml_error_set_string(1, name);
  nml_error_post(NML_TERMINAL, 9056);
  return true;
}
// A message argument of the routine's own precision.
void SetOwn(int k, double v) { nml_error_set_double(k, v); }
void SetOwn(int k, float v) { nml_error_set_float(k, v); }

// sign(a, b): |a| with the sign of b (b >= 0 counts as positive).
template <class T>
T Sign(T a, T b) {
  return b >= 0 ? std::fabs(a) : -std::fabs(a);
}

// ---------------------------------------------------------------------------------------
// Chebyshev series

template <class T>
T Csevl(T x, const T* cs, int n) {
  nml_error_push_name("nml_csevl");
  T result = Mach<T>(6);
  if (n < 1) {
    nml_error_set_int(1, n);
    nml_error_post(NML_TERMINAL, 9001);
  } else if (n > 1000) {
    nml_error_set_int(1, n);
    nml_error_post(NML_TERMINAL, 9002);
  } else {
    if (x < T(-1.1) || x > T(1.1)) {
      SetReal(1, x);
      nml_error_post(NML_WARNING, 9003);
    }
    T b0 = 0, b1 = 0, b2 = 0;
    const T twox = 2 * x;
    for (int i = 1; i <= n; ++i) {
      b2 = b1;
      b1 = b0;
      b0 = twox * b1 - b2 + cs[n - i];
    }
    result = T(0.5) * (b0 - b2);
  }
  nml_error_pop_name("nml_csevl");
  return result;
}

template <class T>
int InitTerms(const char* name, const T* cs, int n, float eta) {
  nml_error_push_name(name);
  int result = 0;
  if (n < 1) {
    nml_error_set_int(1, n);
    nml_error_post(NML_TERMINAL, 9004);
  } else {
    float err = 0.0f;
    int i = n;
    for (int ii = 1; ii <= n; ++ii) {
      i = n + 1 - ii;
      err += std::fabs(static_cast<float>(cs[i - 1]));
      if (err > eta) break;
    }
    if (i == n) {
      nml_error_post(NML_TERMINAL, 9005);
    } else {
      result = i;
    }
  }
  nml_error_pop_name(name);
  return result;
}

// ---------------------------------------------------------------------------------------
// Error function

constexpr auto kERFCSf = ToFloat(kERFCS);
constexpr auto kERC2CSf = ToFloat(kERC2CS);
constexpr auto kERFCCSf = ToFloat(kERFCCS);

// The number of series terms each precision uses, computed once on first use and kept
// under a storage key of its own.
struct ErfCounts {
  int erf;     // ERFCS terms of erf
  int erfc;    // ERFCS terms of erfc
  int erfccs;  // ERFCCS terms
  int erc2cs;  // ERC2CS terms
};

// The series and public routines of one precision.
template <class T>
struct ErfSide;
template <>
struct ErfSide<double> {
  static constexpr double kSqrtPiT = kSqrtPi;
  static const double* Erfcs() { return kERFCS; }
  static const double* Erc2cs() { return kERC2CS; }
  static const double* Erfccs() { return kERFCCS; }
  static double Erfc(double x) { return nml_d_erfc(x); }
  static inline int once = 0, key = 0;
};
template <>
struct ErfSide<float> {
  static constexpr float kSqrtPiT = 1.7724539f;
  static const float* Erfcs() { return kERFCSf.data(); }
  static const float* Erc2cs() { return kERC2CSf.data(); }
  static const float* Erfccs() { return kERFCCSf.data(); }
  static float Erfc(float x) { return nml_f_erfc(x); }
  static inline int once = 0, key = 0;
};

template <class T>
ErfCounts* ErfState() {
  using S = ErfSide<T>;
  nml_once(&S::once, [] { nml_key_create(&S::key, std::free); });
  auto* s = static_cast<ErfCounts*>(nml_key_get(S::key));
  if (!s) {
    s = static_cast<ErfCounts*>(std::calloc(1, sizeof(ErfCounts)));
    if (!s || nml_key_set(S::key, s) != 0) {
      std::free(s);
      nml_error_post(NML_TERMINAL, 200);
      return nullptr;
    }
  }
  return s;
}

template <class T>
void l_erf(T x, T* result) {
  using S = ErfSide<T>;
  const T eps = Mach<T>(3);
  const T xbig = std::sqrt(-std::log(S::kSqrtPiT * eps));
  const T sqeps = std::sqrt(2 * eps);
  nml_error_push_name("l_erf");
  *result = Mach<T>(6);
  ErfCounts* st = ErfState<T>();
  // NaN passes through; the branches below would give it a sign of -1.
  if (st && !std::isnan(x)) {
    if (st->erf == 0) st->erf = Terms(S::Erfcs(), kERFCSTerms, static_cast<float>(0.1 * eps));
    const T y = std::fabs(x);
    if (y <= 1) {
      *result = y <= sqeps ? 2 * x / S::kSqrtPiT
                           : x * (1 + nml_csevl(2 * x * x - 1, S::Erfcs(), st->erf));
    } else {
      *result = y <= xbig ? Sign(T(1) - S::Erfc(y), x) : Sign(T(1), x);
    }
  }
  nml_error_pop_name("l_erf");
}

template <class T>
void l_erfc(T x, T* result) {
  using S = ErfSide<T>;
  const T eps = Mach<T>(3);
  const T xsml = -std::sqrt(-std::log(S::kSqrtPiT * eps));
  const T txmax = std::sqrt(-std::log(S::kSqrtPiT * Mach<T>(1)));
  const T xmax = txmax - T(0.5) * std::log(txmax) / txmax - T(0.01);
  const T sqeps = std::sqrt(2 * eps);
  nml_error_push_name("l_erfc");
  *result = Mach<T>(6);
  ErfCounts* st = ErfState<T>();
  if (st) {
    if (st->erfc == 0) {
      const float eta = static_cast<float>(0.1 * eps);
      st->erfc = Terms(S::Erfcs(), kERFCSTerms, eta);
      st->erfccs = Terms(S::Erfccs(), kERFCCSTerms, eta);
      st->erc2cs = Terms(S::Erc2cs(), kERC2CSTerms, eta);
    }
    const T y = std::fabs(x);
    if (x <= xsml) {
      *result = 2;
    } else if (x > xmax) {
      SetOwn(1, x);
      SetOwn(2, xmax);
      nml_error_post(NML_ALERT, 9015);
      *result = 0;
    } else if (y <= 1) {
      *result = y < sqeps ? 1 - 2 * x / S::kSqrtPiT
                          : 1 - x * (1 + nml_csevl(2 * x * x - 1, S::Erfcs(), st->erfc));
    } else {
      const T y2 = y * y;
      T v;
      if (y2 <= 4) {
        v = std::exp(-y2) / std::fabs(x) *
            (T(0.5) + nml_csevl((8 / y2 - 5) / 3, S::Erc2cs(), st->erc2cs));
      } else {
        v = std::exp(-y2) / std::fabs(x) *
            (T(0.5) + nml_csevl(8 / y2 - 1, S::Erfccs(), st->erfccs));
      }
      if (x < 0) v = 2 - v;
      *result = v;
    }
  }
  nml_error_pop_name("l_erfc");
}

template <class T>
void l_normal_cdf(T x, T* result) {
  nml_error_push_name("l_normal_cdf");
  *result = T(0.5) * ErfSide<T>::Erfc(-x * T(0.7071067811865476));
  // A far lower tail underflows quietly to 0.
  if (nml_error_type(0) == NML_ALERT) nml_e1mes(0, 0, " ");
  nml_error_pop_name("l_normal_cdf");
}

// Halley steps on Phi(x) = p from the rational approximations' answer, which holds some
// 6e-8 of x in the middle and less in the far tails: each step cubes the error, and what
// remains is the rounding of the distribution function, a unit or two of x's last place.
// Phi(x) - p is formed without cancellation: about the middle from erf and p - 1/2 (exact
// there), elsewhere on the side of the smaller tail, whose 1 - p is exact. Beyond
// |x| = 37.5, where erfc underflows, p is itself below the normal doubles and the answer
// stands.
double RefineNormalQuantile(double p, double x) {
  constexpr double kInvSqrt2 = 0.70710678118654752;
  const bool lower = p < 0.5;
  const double tail = lower ? p : 1 - p;
  for (int step = 0; step < 4 && std::fabs(x) < 37.5; ++step) {
    double e = 0;
    if (p >= 0.25 && p <= 0.75) {
      e = 0.5 * nml_d_erf(x * kInvSqrt2) - (p - 0.5);
    } else {
      const double own = 0.5 * nml_d_erfc((lower ? -x : x) * kInvSqrt2);
      if (!(own > 0)) break;
      e = lower ? own - tail : tail - own;
    }
    if (e == 0) break;
    // e / phi(x), with phi(x) = exp(-x^2 / 2) / sqrt(2 pi) taken through the tail's
    // logarithm so that neither factor leaves the double range.
    const double u = (e / tail) * std::exp(std::log(tail) + 0.5 * x * x + kLnSqrt2Pi);
    const double next = x - u / (1 + 0.5 * x * u);
    const bool settled = std::fabs(next - x) <= 0x1p-52 * std::fabs(x);
    x = next;
    if (settled) break;
  }
  return x;
}

// Below p = 1e-300 (x under -37) the tail that the steps above compare with p underflows:
// there the quantile solves log Phi(x) = log p by Newton steps in the wider precision, with
// Phi(x) = phi(x) / |x| (1 - 1/x^2 + 3/x^4 - ...), whose terms fall by a factor of some
// 1000 a step at these x. The subnormal p down to the smallest double keep their digits:
// the rational form alone held some 6e-8 of x there.
double TailNormalQuantile(double p, double x) {
  using L = long double;
  constexpr L kLnSqrt2PiL = 0.918938533204672741780329736405617639861L;
  const L logp = std::log(static_cast<L>(p));
  L u = x;
  for (int it = 0; it < 10; ++it) {
    const L r = 1 / (u * u);
    L term = 1, sum = 1;
    for (int k = 1; k < 40; ++k) {
      term *= -(2 * k - 1) * r;
      sum += term;
      if (std::fabs(term) < 1e-22L) break;
    }
    const L logPhi = -u * u / 2 - std::log(-u) - kLnSqrt2PiL + std::log(sum);
    // d log Phi / dx = phi(x) / Phi(x) = |x| / sum
    const L step = (logPhi - logp) * sum / -u;
    u -= step;
    if (std::fabs(step) <= 1e-19L * std::fabs(u)) break;
  }
  return static_cast<double>(u);
}

template <class T>
void l_normal_inverse_cdf(T p, T* result) {
  const T A1 = T(-0.5751703), A2 = T(-1.896513), A3 = T(-0.05496261);
  const T B0 = T(-0.113773), B1 = T(-3.293474), B2 = T(-2.374996), B3 = T(-1.187515);
  const T C0 = T(-0.1146666), C1 = T(-0.1314774), C2 = T(-0.2368201), C3 = T(0.05073975);
  const T D0 = T(-44.27977), D1 = T(21.98546), D2 = T(-7.586103);
  const T E0 = T(-0.05668422), E1 = T(0.3937021), E2 = T(-0.3166501), E3 = T(0.06208963);
  const T F0 = T(-6.266786), F1 = T(4.666263), F2 = T(-2.962883);
  const T G0 = T(0.0001851159), G1 = T(-0.002028152), G2 = T(-0.1498384), G3 = T(0.01078639);
  const T H0 = T(0.09952975), H1 = T(0.5211733), H2 = T(-0.06888301);
  const T sqrt2 = T(1.4142135623730951);
  *result = Mach<T>(6);
  const T eps = Mach<T>(4);
  if (std::isnan(p) || p <= 0 || p >= 1) {
    nml_error_push_name("l_normal_inverse_cdf");
    if (!RefuseNaN(p, "p")) {
      SetReal(1, p);
      nml_error_post(NML_TERMINAL, 9041);
    }
    nml_error_pop_name("l_normal_inverse_cdf");
    return;
  }
  T f, w;
  bool gh = false;
  if (p <= eps || p >= 1 - 3 * eps) {
    const T a = p < T(0.5) ? 2 * p : 2 * (1 - p);
    w = std::sqrt(-std::log(a * (2 - a)));
    gh = true;
  } else {
    const T s = std::fabs(1 - 2 * p);
    if (s <= T(0.85)) {
      const T z = s * s;
      f = s + s * (B0 + A1 * z / (B1 + z + A2 / (B2 + z + A3 / (B3 + z))));
    } else {
      // 1 - s is the two-sided tail 2 min(p, 1 - p); taken from p itself it keeps the
      // digits that 1 - |1 - 2p| would cancel for small p.
      const T a = p < T(0.5) ? 2 * p : 2 * (1 - p);
      w = std::sqrt(-std::log(a * (2 - a)));
      if (w < T(2.5)) {
        f = w + w * (C0 + ((C3 * w + C2) * w + C1) * w / (((w + D2) * w + D1) * w + D0));
      } else if (w < 4) {
        f = w + w * (E0 + ((E3 * w + E2) * w + E1) * w / (((w + F2) * w + F1) * w + F0));
      } else {
        gh = true;
      }
    }
  }
  if (gh) {
    const T v = 1 / w;
    f = w + w * (G0 + ((G3 * v + G2) * v + G1) * v / (((v + H2) * v + H1) * v + H0));
  }
  *result = p >= T(0.5) ? sqrt2 * f : -sqrt2 * f;
  if constexpr (sizeof(T) == sizeof(double)) {
    *result = p < 1e-300 ? TailNormalQuantile(p, *result) : RefineNormalQuantile(p, *result);
  }
}

// ---------------------------------------------------------------------------------------
// Gamma family

template <class T>
struct GammaRange {
  int once = 0;
  T xmin = 0;
  T xmax = 0;
};
GammaRange<double> g_rangeD;
GammaRange<float> g_rangeF;
GammaRange<double>& Range(double) { return g_rangeD; }
GammaRange<float>& Range(float) { return g_rangeF; }

template <class T>
void R9gaml(T* xmin, T* xmax) {
  nml_error_push_name("l_r9gaml");
  *xmin = *xmax = Mach<T>(6);
  const T alnsml = std::log(Mach<T>(1));
  T x = -alnsml;
  bool found = false;
  for (int i = 0; i < 10; ++i) {
    const T xold = x;
    const T xln = std::log(x);
    x = x - x * ((x + T(0.5)) * xln - x - T(0.2258) + alnsml) / (x * xln + T(0.5));
    if (std::fabs(x - xold) < T(0.005)) {
      found = true;
      break;
    }
  }
  if (!found) {
    nml_error_post(NML_FATAL, 9022);
    nml_error_pop_name("l_r9gaml");
    return;
  }
  *xmin = -x + T(0.01);
  const T alnbig = std::log(Mach<T>(2));
  x = alnbig;
  found = false;
  for (int i = 0; i < 10; ++i) {
    const T xold = x;
    const T xln = std::log(x);
    x = x - x * ((x - T(0.5)) * xln - x + T(0.9189) - alnbig) / (x * xln - T(0.5));
    if (std::fabs(x - xold) < T(0.005)) {
      found = true;
      break;
    }
  }
  if (!found) {
    nml_error_post(NML_FATAL, 9023);
    nml_error_pop_name("l_r9gaml");
    return;
  }
  *xmax = x - T(0.01);
  *xmin = std::max(*xmin, -*xmax + 1);
  nml_error_pop_name("l_r9gaml");
}

template <class T>
void GammaInit() {
  GammaRange<T>& r = Range(T());
  R9gaml(&r.xmin, &r.xmax);
}

template <class T>
T R9lgmc(T x) {
  const T eps = Mach<T>(3);
  const T huge = Mach<T>(2), tiny = Mach<T>(1);
  const int nalgm = Terms(Tables::Algm(T()), kALGMCSTerms, static_cast<float>(eps));
  const T xbig = 1 / std::sqrt(eps);
  const T xmax = std::exp(std::min(std::log(huge / 12), -std::log(12 * tiny)));
  nml_error_push_name("nml_r9lgmc");
  T result = Mach<T>(6);
  if (x < 10) {
    SetReal(1, x);
    SetReal(2, 10);
    nml_error_post(NML_FATAL, 60002);
  } else if (x >= xmax) {
    result = 0;
    SetReal(1, x);
    SetReal(2, xmax);
    nml_error_post(NML_ALERT, 9015);
  } else if (x < xbig) {
    result = nml_csevl(static_cast<T>(2 * std::pow(10 / x, 2) - 1), Tables::Algm(T()), nalgm) / x;
  } else {
    result = 1 / (12 * x);
  }
  nml_error_pop_name("nml_r9lgmc");
  return result;
}

// x within dxrel of a negative integer: fewer than half the digits are good.
template <class T>
void NearNegativeInteger(T x, T scale, T dxrel) {
  if (std::fabs((x - std::trunc(x - T(0.5))) * scale / x) < dxrel) {
    SetReal(1, x);
    nml_error_post(NML_WARNING, 9020);
  }
}

template <class T>
void l_gamma(T x, T* result) {
  const T eps = Mach<T>(3);
  const int ngam = Terms(Tables::Gam(T()), kGAMCSTerms, static_cast<float>(0.1 * eps));
  const T dxrel = std::sqrt(Mach<T>(4));
  const T xsml = std::exp(std::max(std::log(Mach<T>(1)), -std::log(Mach<T>(2))) + T(0.01));
  nml_error_push_name("l_gamma");
  *result = Mach<T>(6);
  GammaRange<T>& range = Range(T());
  nml_once(&range.once, GammaInit<T>);
  T y = std::fabs(x);
  if (y <= 10) {
    int n = static_cast<int>(x);
    if (x < 0) --n;
    y = x - n;
    --n;
    T g = T(0.9375) + nml_csevl(2 * y - 1, Tables::Gam(T()), ngam);
    if (n == 0) {
      *result = g;
    } else if (n < 0) {
      n = -n;
      if (x == 0) {
        nml_error_post(NML_TERMINAL, 9024);
      } else if (std::fabs(x) < xsml) {
        SetReal(1, x);
        nml_error_post(NML_FATAL, 9011);
      } else if (x < 0 && x + static_cast<T>(n - 2) == 0) {
        SetReal(1, x);
        nml_error_post(NML_TERMINAL, 9006);
      } else {
        if (x < T(-0.5)) NearNegativeInteger(x, T(1), dxrel);
        // x + (i - 1), not (x + i) - 1: the latter rounds away digits of a small x.
        for (int i = 1; i <= n; ++i) g /= (x + static_cast<T>(i - 1));
        *result = g;
      }
    } else {
      for (int i = 1; i <= n; ++i) g *= (y + i);
      *result = g;
    }
  } else if (x > range.xmax) {
    SetReal(1, x);
    SetReal(2, range.xmax);
    nml_error_post(NML_FATAL, 9009);
  } else if (x < range.xmin) {
    SetReal(1, x);
    SetReal(2, range.xmin);
    nml_error_post(NML_ALERT, 9014);
    *result = 0;
  } else {
    const T g = std::exp((y - T(0.5)) * std::log(y) - y + T(kLnSqrt2Pi) + nml_r9lgmc(y));
    if (x > 0) {
      *result = g;
    } else {
      NearNegativeInteger(x, T(1), dxrel);
      const T s = std::sin(T(kPi) * y);
      // sin(pi y) of an integer y is not exactly 0 in floating point; the pole is tested
      // on y itself.
      if (s == 0 || y == std::trunc(y)) {
        SetReal(1, x);
        nml_error_post(NML_FATAL, 9021);
      } else {
        *result = -T(kPi) / (y * s * g);
      }
    }
  }
  nml_error_pop_name("l_gamma");
}

template <class T>
void l_log_gamma(T x, T* result) {
  const T xmax = Mach<T>(2) / std::log(Mach<T>(2));
  const T dxrel = std::sqrt(Mach<T>(4));
  nml_error_push_name("l_log_gamma");
  *result = Mach<T>(6);
  const T y = std::fabs(x);
  if (y <= 10) {
    *result = std::log(std::fabs(Gamma(x)));
  } else if (y > xmax) {
    SetReal(1, x);
    SetReal(2, xmax);
    nml_error_post(NML_FATAL, 9013);
  } else if (x > 0) {
    *result = T(kLnSqrt2Pi) + (x - T(0.5)) * std::log(x) - x + nml_r9lgmc(y);
  } else {
    const T s = std::fabs(std::sin(T(kPi) * y));
    if (s == 0 || y == std::trunc(y)) {
      SetReal(1, x);
      nml_error_post(NML_FATAL, 9006);
    } else {
      const T r = T(kLnSqrtPiOver2) + (x - T(0.5)) * std::log(y) - x - std::log(s) - nml_r9lgmc(y);
      NearNegativeInteger(x, r, dxrel);
      *result = r;
    }
  }
  nml_error_pop_name("l_log_gamma");
}

template <class T>
void l_log_beta(T a, T b, T* result) {
  nml_error_push_name("l_log_beta");
  *result = Mach<T>(6);
  const T p = Min(a, b);
  const T q = Max(a, b);
  if (p <= 0) {
    nml_error_post(NML_TERMINAL, 9038);
  } else if (p >= 10) {
    const T corr = nml_r9lgmc(p) + nml_r9lgmc(q) - nml_r9lgmc(p + q);
    *result = T(-0.5) * std::log(q) + T(kLnSqrt2Pi) + corr + (p - T(0.5)) * std::log(p / (p + q)) +
              q * l_alnrel(-p / (p + q));
  } else if (q >= 10) {
    const T corr = nml_r9lgmc(q) - nml_r9lgmc(p + q);
    *result = LogGamma(p) + corr + p - p * std::log(p + q) + (q - T(0.5)) * l_alnrel(-p / (p + q));
  } else {
    *result = std::log(Gamma(p) * (Gamma(q) / Gamma(p + q)));
  }
  nml_error_pop_name("l_log_beta");
}

template <class T>
T Alnrel(T x) {
  const T xmin = -1 + std::sqrt(Mach<T>(4));
  const int nlnrel =
      Terms(Tables::Alnr(T()), Tables::AlnrTerms(T()), static_cast<float>(0.1 * Mach<T>(3)));
  nml_error_push_name("l_alnrel");
  T result = Mach<T>(6);
  if (x <= -1) {
    SetReal(1, x);
    nml_error_post(NML_TERMINAL, 9039);
  } else {
    result = std::fabs(x) <= T(0.375)
                 ? x * (1 - x * nml_csevl(static_cast<T>(x / T(0.375)), Tables::Alnr(T()), nlnrel))
                 : std::log(1 + x);
    if (x < xmin) {
      SetReal(1, x);
      SetReal(2, xmin);
      nml_error_post(NML_WARNING, 9040);
    }
  }
  nml_error_pop_name("l_alnrel");
  return result;
}

template <class T>
T Public(const char* name, void (*body)(T, T*), T x) {
  T result = Mach<T>(6);
  nml_public(name, [&] { body(x, &result); });
  return result;
}

}  // namespace

double nml_csevl(double x, const double* cs, int n) { return Csevl(x, cs, n); }
float nml_csevl(float x, const float* cs, int n) { return Csevl(x, cs, n); }
int nml_initds(const double* cs, int n, float eta) { return InitTerms("nml_initds", cs, n, eta); }
int nml_inits(const float* cs, int n, float eta) { return InitTerms("nml_inits", cs, n, eta); }

double nml_d_erf(double x) { return Public("nml_d_erf", l_erf<double>, x); }
double nml_d_erfc(double x) { return Public("nml_d_erfc", l_erfc<double>, x); }
double nml_d_normal_cdf(double x) { return Public("nml_d_normal_cdf", l_normal_cdf<double>, x); }
float nml_f_erf(float x) { return Public("nml_f_erf", l_erf<float>, x); }
float nml_f_erfc(float x) { return Public("nml_f_erfc", l_erfc<float>, x); }
float nml_f_normal_cdf(float x) { return Public("nml_f_normal_cdf", l_normal_cdf<float>, x); }
float nml_f_normal_inverse_cdf(float p) {
  return Public("nml_f_normal_inverse_cdf", l_normal_inverse_cdf<float>, p);
}
double nml_d_normal_inverse_cdf(double p) {
  return Public("nml_d_normal_inverse_cdf", l_normal_inverse_cdf<double>, p);
}

float nml_f_gamma(float x) { return Public("nml_f_gamma", l_gamma<float>, x); }
double nml_d_gamma(double x) { return Public("nml_d_gamma", l_gamma<double>, x); }
float nml_f_log_gamma(float x) { return Public("nml_f_log_gamma", l_log_gamma<float>, x); }
double nml_d_log_gamma(double x) { return Public("nml_d_log_gamma", l_log_gamma<double>, x); }

float nml_f_log_beta(float a, float b) {
  float result = nml_amach(6);
  nml_public("nml_f_log_beta", [&] { l_log_beta(a, b, &result); });
  return result;
}
double nml_d_log_beta(double a, double b) {
  double result = nml_dmach(6);
  nml_public("nml_d_log_beta", [&] { l_log_beta(a, b, &result); });
  return result;
}

float l_alnrel(float x) { return Alnrel(x); }
double l_alnrel(double x) { return Alnrel(x); }
void l_r9gaml(float* xmin, float* xmax) { R9gaml(xmin, xmax); }
void l_r9gaml(double* xmin, double* xmax) { R9gaml(xmin, xmax); }
float nml_r9lgmc(float x) { return R9lgmc(x); }
double nml_r9lgmc(double x) { return R9lgmc(x); }

void l_d_gamma_init() { GammaInit<double>(); }
void l_f_gamma_init() { GammaInit<float>(); }
void l_gamma_range(double* xmin, double* xmax) {
  nml_once(&g_rangeD.once, l_d_gamma_init);
  *xmin = g_rangeD.xmin;
  *xmax = g_rangeD.xmax;
}
void l_gamma_range(float* xmin, float* xmax) {
  nml_once(&g_rangeF.once, l_f_gamma_init);
  *xmin = g_rangeF.xmin;
  *xmax = g_rangeF.xmax;
}

// ---------------------------------------------------------------------------------------
// Incomplete beta function and its inverse, Student's t and chi-squared distributions

namespace {

// Parameters from here up go to the continued fraction: the finite sum below runs up to b
// terms (and counted them in an int, which gave 0 above 2^31).
constexpr double kBetaLargeParameter = 1e6;
// Both parameters from here up: the normal limit with its Edgeworth terms, exact to about
// 1 / min(a, b)^1.5; the continued fraction would need some sqrt(max(a, b)) terms (minutes
// at 1e26, where a + 2m can no longer be told from a and it never settled).
constexpr double kBetaNormalParameter = 1e12;
// The continued fraction's pass limit: a few times sqrt(max(a, b)) terms, up to the size
// where the normal limit takes over.
constexpr double kBetaFractionLimit = 100 + 20 * 1e6;
// A parameter from here up: on the far side of the mean too, the fraction for I_y(b, a) with
// its factor, not the sums, which formed that factor from logarithms of the parameters' size
// (I_0.51(1000, 1000) was 4.6e-13 off).
constexpr double kBetaFractionParameter = 100;
// A first parameter from here up, at least 100 times the second: the gamma series
// (BetaIncompleteGammaSeries) where it settles; near the mean the fraction needs some
// sqrt(a) terms and adds their rounding (6e-13 at a = 5800, b = 0.16).
constexpr double kBetaSeriesParameter = 1e3;
// One parameter this many times the other (and 1) or more: the incomplete gamma limit.
constexpr double kBetaGammaRatio = 1e7;
// A parameter below this, on the side that the series would take as 1 - I: the complement
// is formed directly (BetaComplementSmallFirst), as 1 - I it lost the digits that the
// parameter's smallness puts below 1.
constexpr double kBetaSmallParameter = 0.1;

// log Gamma(z) less its Stirling form (z - 1/2) log z - z + log sqrt(2 pi).
template <class T>
T StirlingRest(T z) {
  return z >= 10 ? R9lgmc(z) : LogGamma(z) - ((z - T(0.5)) * std::log(z) - z + T(kLnSqrt2Pi));
}

// log(1 + d) - d, without the cancellation of the two for small d.
template <class T>
T LogOnePlusLessLinear(T d) {
  if (std::fabs(d) > T(0.1)) return std::log1p(d) - d;
  T term = d, sum = 0;  // d^k (-1)^(k+1), from k = 1
  for (int k = 2; k < 60; ++k) {
    term *= -d;
    const T add = term / k;
    sum += add;
    if (std::fabs(add) <= Mach<T>(4) * std::fabs(sum)) break;
  }
  return sum;
}

// I_x(a, b) for a and b both of kBetaNormalParameter or more: the distribution is normal
// about a / (a + b) to within its skewness (of order 1 / sqrt(min(a, b))); the Edgeworth
// terms of the skewness, the excess kurtosis and the squared skewness correct it.
double BetaIncompleteNormalAbout(double offset, double a, double b);

double BetaIncompleteNormal(double x, double a, double b) {
  // Sums of the parameters are formed halved: a + b overflows from 9e307 each on (a = b =
  // 1e308 gave NaN). hs = s / 2 with s = a + b.
  const double hs = a / 2 + b / 2;
  // x - a / (a + b) = (x a + x b - a) / (a + b), with the products' and the sums' rounding
  // errors kept: a standard deviation is some 1e-13 of the mean here, and the mean's own
  // rounding (1e-17) moved z by a thousandth.
  auto twoSum = [](double u, double v, double* err) {
    const double t = u + v, w = t - u;
    *err = (u - (t - w)) + (v - w);
    return t;
  };
  const double xa = x * a, ea = std::fma(x, a, -xa);
  const double xb = x * b, eb = std::fma(x, b, -xb);
  double r1 = 0, r2 = 0;
  const double t1 = twoSum(xb, -a, &r1);
  const double t2 = twoSum(t1, xa, &r2);
  const double excess = t2 + (r1 + r2 + ea + eb);
  return BetaIncompleteNormalAbout(excess / 2 / hs, a, b);
}

// The same distribution at x = a / (a + b) + offset, for callers that know the offset
// better than x itself: x's own rounding (1e-16) is more than a standard deviation once
// a and b pass 1e31 or so.
double BetaIncompleteNormalAbout(double offset, double a, double b) {
  const double hs = a / 2 + b / 2;
  const double pa = a / 2 / hs, pb = b / 2 / hs;  // a / s and b / s
  // sqrt(a b / (s^2 (s + 1))) in factors: the product under one root underflowed to 0 once
  // b^2 / a passed the largest number (I_x(1e12, 1e300) became a 0/1 step at its mean).
  const double sd = std::sqrt(pa) * std::sqrt(pb) / (std::sqrt(2.0) * std::sqrt(hs + 0.5));
  // Formed without the product a b, which overflows once a and b pass 1e154 (inf / inf gave
  // NaN): (s + 1) / (a b) as ((s + 1) / s) / (s (a / s) (b / s)), and the kurtosis's ratio
  // divided through by a b (s + 2).
  const double skew = (b - a) / (hs + 1) * std::sqrt((hs + 0.5) / hs / pa / pb / hs / 2);
  const double kurt =
      3 * ((a - b) / a * ((a - b) / b) * ((hs + 0.5) / (hs + 1)) - 1) / (hs + 1.5);
  const double z = offset / sd;
  // Far out in a tail the density is 0 and the corrections' powers of z overflow (0 * inf).
  if (std::fabs(z) > 40) return z > 0 ? 1.0 : 0.0;
  const double phi = std::exp(-0.5 * z * z) / std::sqrt(2 * kPi);
  const double cdf = 0.5 * std::erfc(-z / std::sqrt(2.0));
  const double z2 = z * z;
  const double v = cdf - phi * (skew / 6 * (z2 - 1) + kurt / 24 * z * (z2 - 3) +
                                skew * skew / 72 * z * (z2 * z2 - 10 * z2 + 15));
  return std::max(std::min(v, 1.0), 0.0);
}

// log Gamma(q + p) - log Gamma(q) for q > 0 and p >= 0, without the cancellation of the two
// logarithms: a p of 1e-14 beside a q of 2 is a difference in the 14th digit of each.
// Shifted up to z >= 20 by log Gamma(z + 1 + p) - log Gamma(z + 1) = the same at z +
// log(1 + p / z); there Stirling's form, each of its terms differenced on its own.
double LogGammaRise(double q, double p) {
  double shifts = 0;
  double z = q;
  for (; z < 20; z += 1) shifts += std::log1p(p / z);
  const double rel = std::log1p(p / z);
  // Stirling's rest 1/(12 z) - 1/(360 z^3) + ... : c_k z^-(2k-1), each as
  // c_k z^-(2k-1) (exp(-(2k-1) log(1 + p/z)) - 1).
  static constexpr double kStirling[] = {1.0 / 12,          -1.0 / 360,     1.0 / 1260,
                                         -1.0 / 1680,       1.0 / 1188,     -691.0 / 360360,
                                         1.0 / 156,         -3617.0 / 122400};
  double rest = 0, power = 1 / z;
  for (int k = 0; k < 8; ++k) {
    rest += kStirling[k] * power * std::expm1(-(2 * k + 1) * rel);
    power /= z * z;
  }
  return (z - 0.5) * rel + p * (std::log(z + p) - 1) + rest - shifts;
}

// Q(a, xi) for a below kBetaSmallParameter and xi below a + 1, from log xi (so that an xi
// below the smallest double, as the F distribution's cdf forms it for dfd of 1e-300, keeps
// its digits). There P lies within about a of 1 and 1 - P loses the digits of Q. With
// g = xi^a / Gamma(1 + a):
//   Q = (1 - g) + g a S,  S = sum over n >= 1 of (-1)^(n+1) xi^n / (n! (a + n)),
// the first from a logarithm, the series alternating with terms below 2^n / n!. False when
// the series did not settle.
bool GammaUpperSmallShape(double a, double logXi, double* upper) {
  const double eps = Mach<double>(4), xi = std::exp(logXi);
  const double lg = a * logXi - LogGammaRise(1, a);
  double term = 1, S = 0;
  bool settled = xi == 0;
  for (int n = 1; n < 200 && !settled; ++n) {
    term *= -xi / n;
    const double add = -term / (a + n);
    S += add;
    settled = std::fabs(add) <= eps * std::fabs(S);
  }
  *upper = std::max(std::min(-std::expm1(lg) + std::exp(lg) * a * S, 1.0), 0.0);
  return settled;
}

// The regularised incomplete gamma function P(a, xi) and its complement Q(a, xi), by the
// series of P below a + 1 and the continued fraction of Q above, with the factor
// xi^a e^-xi / Gamma(a) formed about xi = a as in LogBetaPowers. The side that is
// summed keeps its digits in its tail; the other is 1 minus it. False when the terms did
// not settle.
bool GammaRegularised(double a, double xi, double* p, double* q = nullptr) {
  const auto give = [&](double lower, double upper) {
    *p = lower;
    if (q) *q = upper;
  };
  if (!(xi > 0)) {
    give(0, 1);
    return true;
  }
  if (std::isinf(xi)) {
    give(1, 0);
    return true;
  }
  const double d = (xi - a) / a;
  const double spread = std::fabs(d) <= 0.5 ? a * LogOnePlusLessLinear(d)
                                              : a * (std::log(xi) - std::log(a)) - (xi - a);
  const double factor =
      std::exp(spread + 0.5 * std::log(a) - kLnSqrt2Pi - StirlingRest(a));
  const double eps = Mach<double>(4), fpmin = Mach<double>(1) / eps;
  if (xi < a + 1 && a < kBetaSmallParameter) {
    double upper = 0;
    const bool settled = GammaUpperSmallShape(a, std::log(xi), &upper);
    give(1 - upper, upper);
    return settled;
  }
  if (xi < a + 1) {
    double term = 1 / a, sum = term;
    for (double n = 1; n <= kBetaFractionLimit; ++n) {
      term *= xi / (a + n);
      sum += term;
      if (std::fabs(term) <= eps * std::fabs(sum)) {
        const double lower = std::min(factor * sum, 1.0);
        give(lower, 1 - lower);
        return true;
      }
    }
    const double lower = std::min(factor * sum, 1.0);
    give(lower, 1 - lower);
    return false;
  }
  auto guard = [&](double v) { return std::fabs(v) < fpmin ? fpmin : v; };
  double b = xi + 1 - a, c = 1 / fpmin, dd = 1 / b, h = dd;
  for (double i = 1; i <= kBetaFractionLimit; ++i) {
    const double an = -i * (i - a);
    b += 2;
    dd = 1 / guard(an * dd + b);
    c = guard(b + an / c);
    const double del = dd * c;
    h *= del;
    if (std::fabs(del - 1) <= eps) {
      const double upper = std::min(factor * h, 1.0);
      give(1 - upper, upper);
      return true;
    }
  }
  const double upper = std::min(factor * h, 1.0);
  give(1 - upper, upper);
  return false;
}

// I_x(a, b) for b at least kBetaGammaRatio times a (and 1): P(a, xi) with
// xi = -(b + (a - 1) / 2) log(1 - x), exact to about (a / b)^2. The continued fraction
// needed 1 - x near 1 to more digits than a double holds there (the F distribution's cdf
// for dfd of 1e20 was 0), and a parameter of 1e-300 beside 1e10 gave NaN. 1 - x is the
// caller's y, exact when x is the complement of a small number. With `upper`, 1 - I_x(a, b)
// as Q(a, xi), with its own digits where it is small (a small a near x = 1).
bool BetaIncompleteGammaLimit(double x, double y, double a, double b, double* value,
                              bool upper = false) {
  const double xi = -(b + (a - 1) / 2) * (x <= 0.5 ? std::log1p(-x) : std::log(y));
  double p = 0, q = 0;
  const bool settled = GammaRegularised(a, xi, &p, &q);
  *value = upper ? q : p;
  return settled;
}

// 1 - I_y(a, b) for a small a and y at most (a + 1) / (a + b + 2), where I_y(a, b) is near 1
// and its complement formed as 1 - I loses its digits (I_0.999(2, 1e-14) was 3.3 % off). With
// E = log Gamma(1 + a) + log Gamma(b) - log Gamma(a + b), so that B(a, b) = e^E / a:
//   1 - I_y(a, b) = e^-E (1 - y^a + (e^E - 1) - a y^a T),
//   T = sum over j >= 1 of (1 - b)_j / j! y^j / (a + j),
// which is the integral of t^(a-1) (1-t)^(b-1) from y to 1 split into that of t^(a-1) and
// the rest; every term is of the size of the result where y (b + 1) stays below about 1.
double BetaComplementSmallFirst(double y, double a, double b) {
  const double E = LogGammaRise(1, a) - LogGammaRise(b, a);
  const double eps = Mach<double>(4);
  double coef = 1, T = 0;
  for (int j = 1; j < 2000; ++j) {
    coef *= (j - b) / j;
    coef *= y;
    const double term = coef / (a + j);
    T += term;
    if (std::fabs(term) <= eps * std::fabs(T) || coef == 0) break;
  }
  const double ya = std::exp(a * std::log(y));
  const double v = std::exp(-E) * (-std::expm1(a * std::log(y)) + std::expm1(E) - a * ya * T);
  return std::max(std::min(v, 1.0), 0.0);
}

// log(x^a y^b / B(a, b)) for y = 1 - x, with each of x and y as exact as the caller has it
// (the one of them above 1/2 is the rounded one). Its size is that of the answer's
// logarithm, while its parts are each of size a or b: formed as their sum, it kept none of
// its digits at a = b = 1e10 and some 1e-10 of them at a = 1e7, b = 100.
//  - Both parameters of 10 or more: about the mean x0 = a / s (s = a + b),
//      a r(d1) + b r(d2) + log sqrt(a b / (2 pi s)) - mu(a) - mu(b) + mu(s),
//    with r(d) = log(1 + d) - d, mu Stirling's rest, d1 = x / x0 - 1 = (x s - a) / a and
//    d2 = y / (1 - x0) - 1 = (a - x s) / b (a d1 + b d2 = 0, which is why the linear terms
//    drop out). x s - a is formed from the smaller of x and y alone: from x0 = a / s it
//    carried that quotient's rounding times s into d2 (1e-10 of the answer at s = 1e6).
//  - Otherwise a log x + b log y - log B(a, b), with log B = log Gamma(p) - (log Gamma(q + p)
//    - log Gamma(q)) for p = min(a, b), q = max(a, b): the difference of the two large
//    logarithms without their cancellation, which for a parameter of 1e7 beside one of 1e-4
//    left 10 digits of the answer.
double LogBetaPowers(double x, double y, double a, double b) {
  const double logX = x <= 0.5 ? std::log(x) : std::log1p(-y);
  const double logY = y <= 0.5 ? std::log(y) : std::log1p(-x);
  if (std::min(a, b) >= 10) {
    const double s = a + b;
    const double excess = x <= y ? std::fma(x, a, -a) + x * b : -(std::fma(y, b, -b) + y * a);
    // p r(d) for 1 + d = u s / p: far below the mean 1 + d is formed from u itself, as 1 + d it
    // kept only the digits of d's rounding (I_1e-11(30, 100) was 3e-5 off).
    const auto spread = [](double d, double logU, double p, double other) {
      return d >= -0.5 ? p * LogOnePlusLessLinear(d) : p * (logU + std::log1p(other / p)) - p * d;
    };
    return spread(excess / a, logX, a, b) + spread(-excess / b, logY, b, a) +
           0.5 * (std::log(a) + std::log(b) - std::log(s)) - kLnSqrt2Pi - StirlingRest(a) -
           StirlingRest(b) + StirlingRest(s);
  }
  const double p = std::min(a, b), q = std::max(a, b);
  return a * logX + b * logY - (LogGamma(p) - LogGammaRise(q, p));
}

// True where the continued fraction of I_x(a, b) converges quickly: x at most
// (a + 1) / (a + b + 2), a little above the mean.
bool BetaFractionSide(double x, double a, double b) { return x * (a + b + 2) <= a + 1; }

// I_x(a, b) on its fraction's side (BetaFractionSide; y = 1 - x as exact as the caller has
// it): the continued fraction (modified Lentz) times x^a y^b / (a B(a, b)), each with its
// own relative accuracy, so that a value far out in the tail keeps its digits (I_0.9(1000, 1)
// = 0.9^1000 came out 5.5e-14 as 1 minus the other side, and values below 1e-292 as 0).
// False (the value as far as it got) when the fraction did not settle within its pass limit.
bool BetaLowerByFraction(double x, double y, double a, double b, double* value) {
  const double s = a + b;
  const double eps = Mach<double>(4), fpmin = Mach<double>(1) / eps;
  auto guard = [&](double v) { return std::fabs(v) < fpmin ? fpmin : v; };
  double c = 1, d = 1 / guard(1 - s * x / (a + 1)), h = d;
  // Near the mean the fraction needs a few times sqrt(max(a, b)) terms.
  const double limit = std::min(100 + 20 * std::sqrt(std::max(a, b)), kBetaFractionLimit);
  bool settled = false;
  for (double m = 1; m <= limit; ++m) {
    const double m2 = 2 * m;
    double aa = m * (b - m) * x / ((a - 1 + m2) * (a + m2));
    d = 1 / guard(1 + aa * d);
    c = guard(1 + aa / c);
    h *= d * c;
    aa = -(a + m) * (s + m) * x / ((a + m2) * (a + 1 + m2));
    d = 1 / guard(1 + aa * d);
    c = guard(1 + aa / c);
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) <= eps) {
      settled = true;
      break;
    }
  }
  *value = std::exp(LogBetaPowers(x, y, a, b) - std::log(a)) * h;
  return settled || *value == 0;
}

// I_x(a, b) for a first parameter far above the second, x within e^-1 of 1: near the mean
// the continued fraction takes some sqrt(a) terms and adds their rounding (I at a = 1e7,
// b = 7.5 kept 10 digits). With t = e^-u and nu = a + (b - 1) / 2,
//   B(a, b) I_x(a, b) = integral from u0 = -log x to infinity of e^(-nu u) u^(b-1) g(u) du,
//   g(u) = (sinh(u / 2) / (u / 2))^(b-1) = sum over k of d_k u^(2k),
// an even function (the shift to nu takes up the odd part of (1 - e^-u)^(b-1)), so that
//   I_x(a, b) = Gamma(a + b) / (Gamma(a) nu^b) sum over k of d_k (b)_2k nu^-2k Q(b + 2k, nu u0),
// with (b)_2k = Gamma(b + 2k) / Gamma(b). log g = (b - 1) sum over n of B_2n u^2n / (2n (2n)!)
// (Bernoulli numbers), whose exponential gives d_k. Q(c + 1, z) = Q(c, z) + z^c e^-z /
// Gamma(c + 1) adds terms of one sign, so each Q keeps its own digits in the far tail. The
// terms fall as (b / 24) (max(b, nu u0) / nu)^2 each: false (nothing set) where they do not
// settle within the table, and the caller takes the fraction.
bool BetaIncompleteGammaSeries(double x, double y, double a, double b, double* value) {
  constexpr int kTerms = 15;
  static constexpr double kBernoulli[kTerms] = {1.0 / 6,
                                                -1.0 / 30,
                                                1.0 / 42,
                                                -1.0 / 30,
                                                5.0 / 66,
                                                -691.0 / 2730,
                                                7.0 / 6,
                                                -3617.0 / 510,
                                                43867.0 / 798,
                                                -174611.0 / 330,
                                                854513.0 / 138,
                                                -236364091.0 / 2730,
                                                8553103.0 / 6,
                                                -23749461029.0 / 870,
                                                8615841276005.0 / 14322};
  const double nu = a + (b - 1) / 2;
  const double u0 = x <= 0.5 ? -std::log(x) : -std::log1p(-y);
  const double z = nu * u0;
  if (!(u0 < 1) || !(z > 0)) return false;
  double e[kTerms + 1] = {}, d[kTerms + 1] = {1};
  double factorial = 1;  // (2n)!
  for (int n = 1; n <= kTerms; ++n) {
    factorial *= (2.0 * n - 1) * (2.0 * n);
    e[n] = (b - 1) * kBernoulli[n - 1] / (2 * n * factorial);
  }
  for (int k = 1; k <= kTerms; ++k) {
    double sum = 0;
    for (int j = 1; j <= k; ++j) sum += j * e[j] * d[k - j];
    d[k] = sum / k;
  }
  double lower = 0, upper = 0;
  if (!GammaRegularised(b, z, &lower, &upper)) return false;
  // z^b e^-z / Gamma(b + 1), about its peak z = b for a large b (as a sum of logarithms of
  // size b it lost digits there).
  const double logTerm = b >= 10 ? b * LogOnePlusLessLinear((z - b) / b) -
                                       0.5 * std::log(2 * kPi * b) - StirlingRest(b)
                                 : b * std::log(z) - z - LogGammaRise(1, b);
  double term = std::exp(logTerm), c = b, rise = 1, sum = upper;
  const double eps = Mach<double>(4);
  bool settled = false;
  for (int k = 1; k <= kTerms && !settled; ++k) {
    upper += term;
    term *= z / (c + 1);
    upper += term;
    term *= z / (c + 2);
    rise *= c / nu * ((c + 1) / nu);
    c += 2;
    const double add = d[k] * rise * upper;
    sum += add;
    settled = std::fabs(add) <= eps * std::fabs(sum);
  }
  if (!settled) return false;
  // log(Gamma(a + b) / (Gamma(a) nu^b)) from Stirling's form, its terms of size b log a
  // cancelled in closed form: a r(b / a) - log(1 + b / a) / 2 + b log(1 + (b + 1) / (2 nu)) +
  // mu(a + b) - mu(a), with r(d) = log(1 + d) - d.
  const double logFront = a * LogOnePlusLessLinear(b / a) - 0.5 * std::log1p(b / a) +
                          b * std::log1p((b + 1) / (2 * nu)) + StirlingRest(a + b) -
                          StirlingRest(a);
  *value = std::exp(logFront) * sum;
  return true;
}

// I_x(a, b) from both of x and y = 1 - x: on the fraction's side directly, on the other as
// 1 - I_y(b, a); for a first parameter far above the second, the gamma series where it
// settles. Returns false when the fraction did not settle within its pass limit.
bool BetaIncompleteLarge(double x, double y, double a, double b, double* value) {
  if (a >= kBetaSeriesParameter && b * 100 <= a && BetaIncompleteGammaSeries(x, y, a, b, value)) {
    return true;
  }
  if (BetaFractionSide(x, a, b)) return BetaLowerByFraction(x, y, a, b, value);
  const bool ok = BetaLowerByFraction(y, x, b, a, value);
  *value = 1 - *value;
  return ok;
}

// 1 - I_y(a, b) for a below kBetaSmallParameter (and b below kBetaGammaRatio), from y
// itself: by BetaComplementSmallFirst up to y = (a + 1) / (a + b + 2), above it as
// I_(1-y)(b, a) by the continued fraction, which converges on that side. False when the
// fraction did not settle.
bool BetaUpperSmallFirst(double y, double a, double b, double* value) {
  if (y <= (a + 1) / (a + b + 2)) {
    *value = BetaComplementSmallFirst(y, a, b);
    return true;
  }
  return BetaIncompleteLarge(1 - y, y, b, a, value);
}

template <class T>
void l_beta_incomplete(T x, T a, T b, T* result) {
  const T eps = Mach<T>(3);
  const T alneps = std::log(eps);
  const T sml = Mach<T>(1);
  const T alnsml = T(0.95) * std::log(sml);
  nml_error_push_name("l_beta_incomplete");
  *result = Mach<T>(6);
  if (std::isnan(x) || std::isnan(a) || std::isnan(b)) {
    nml_error_pop_name("l_beta_incomplete");
    return;
  }
  if (x < 0 || x > 1) {
    nml_error_set_string(1, "x");
    SetReal(1, 0);
    SetReal(2, 1);
    SetReal(3, x);
    nml_error_post(NML_TERMINAL, 120);
  }
  if (a <= 0 || b <= 0) {
    SetReal(1, a);
    SetReal(2, b);
    nml_error_post(NML_TERMINAL, 9031);
  }
  if (nml_error_type(0) == NML_TERMINAL) {
    nml_error_pop_name("l_beta_incomplete");
    return;
  }
  // Infinite parameters: the limits, all mass at 1 (a infinite) or at 0 (b infinite).
  if (std::isinf(a) || std::isinf(b)) {
    if (std::isinf(a) && std::isinf(b)) {
      SetReal(1, a);
      SetReal(2, b);
      nml_error_post(NML_TERMINAL, 9049);
    } else if (std::isinf(a)) {
      *result = x < 1 ? T(0) : T(1);
    } else {
      *result = x > 0 ? T(1) : T(0);
    }
    nml_error_pop_name("l_beta_incomplete");
    return;
  }
  if (std::max(a, b) >= T(kBetaLargeParameter) && x > 0 && x < 1) {
    // In double for both precisions: float cannot tell a + 2m from a at these sizes.
    const double xd = x, ad = a, bd = b;
    double v = 0;
    bool settled = true;
    if (std::min(ad, bd) >= kBetaNormalParameter) {
      v = BetaIncompleteNormal(xd, ad, bd);
    } else if (bd >= kBetaGammaRatio * std::max(ad, 1.0)) {
      settled = BetaIncompleteGammaLimit(xd, 1 - xd, ad, bd, &v);
    } else if (ad >= kBetaGammaRatio * std::max(bd, 1.0)) {
      // I_x(a, b) = 1 - I_(1-x)(b, a); the complement of 1 - x is x itself. Taken as the
      // gamma law's upper tail, not 1 minus its lower one: for a small b it lies within
      // about b of 0 near x = 1 (I_(1-1e-12)(5e9, 5e-15) kept no digit).
      // The limit leaves out the terms of order (b - 1) log(x)^2 / 24 that the gamma series
      // keeps (the lower tail at a = 1e7, b = 1e-4 was 4e-11 off).
      if (!BetaIncompleteGammaSeries(xd, 1 - xd, ad, bd, &v)) {
        settled = BetaIncompleteGammaLimit(1 - xd, xd, bd, ad, &v, true);
      }
    } else if (bd < kBetaSmallParameter) {
      // The same complement with a b too small and an a too large for the gamma limit, from
      // 1 - x itself: the continued fraction's 1 - I kept no digit below b
      // (I_(1-1e-9)(1e6, 1e-14) was 10 % off).
      settled = BetaUpperSmallFirst(1 - xd, bd, ad, &v);
    } else {
      settled = BetaIncompleteLarge(xd, 1 - xd, ad, bd, &v);
    }
    if (!settled) nml_error_post(NML_WARNING, 9035);
    *result = static_cast<T>(std::max(std::min(v, 1.0), 0.0));
    nml_error_pop_name("l_beta_incomplete");
    return;
  }
  T y = x, p = a, q = b;
  bool swapped = false;
  if (!((q <= p && x < T(0.8)) || x < T(0.2))) {
    y = 1 - y;
    p = b;
    q = a;
    swapped = true;
  }
  // I_x(a, b) = 1 - I_y(b, a) with a small b: I_y(b, a) lies within about b of 1, and the
  // complement is taken from y itself (in double for both precisions).
  if (swapped && p < T(kBetaSmallParameter) && y > 0) {
    double v = 0;
    if (!BetaUpperSmallFirst(y, p, q, &v)) nml_error_post(NML_WARNING, 9035);
    *result = static_cast<T>(v);
    nml_error_pop_name("l_beta_incomplete");
    return;
  }
  // On the fraction's side of the mean (and on both sides for a parameter of
  // kBetaFractionParameter and more), the fraction with its factor, in double for both
  // precisions: the sums below reach a value there as 1 minus the other side where x is
  // above 0.2 (I_0.9(1000, 1) = 1.7e-46 came out 5.5e-14), form their factor from
  // logarithms of the parameters' size, and cut their terms below some 1e-292.
  if (x > 0 && x < 1 &&
      (BetaFractionSide(x, a, b) || std::max(a, b) >= T(kBetaFractionParameter))) {
    const double xd = x;
    double v = 0;
    if (!BetaIncompleteLarge(xd, 1 - xd, a, b, &v)) nml_error_post(NML_WARNING, 9035);
    *result = static_cast<T>(std::max(std::min(v, 1.0), 0.0));
    nml_error_pop_name("l_beta_incomplete");
    return;
  }
  T r;
  if ((p + q) * y / (p + 1) < eps) {
    r = 0;
    const T xb = p * std::log(std::max(y, sml)) - std::log(p) - LogBeta(p, q);
    if (xb > alnsml && y != 0) r = std::exp(xb);
    if (swapped) r = 1 - r;
    *result = r;
    nml_error_pop_name("l_beta_incomplete");
    return;
  }
  // Infinite sum
  T ps = q - std::trunc(q);
  if (ps == 0) ps = 1;
  T xb = p * std::log(y) - LogBeta(ps, p) - std::log(p);
  r = 0;
  if (xb >= alnsml) {
    r = std::exp(xb);
    T term = r * p;
    if (ps != 1) {
      const int n = static_cast<int>(std::max(alneps / std::log(y), T(4)));
      for (int i = 1; i <= n; ++i) {
        term = term * (i - ps) * y / i;
        r += term / (p + i);
      }
    }
  }
  // Finite sum
  if (q > 1) {
    xb = p * std::log(y) + q * std::log(1 - y) - LogBeta(p, q) - std::log(q);
    int ib = static_cast<int>(std::max(xb / alnsml, T(0)));
    T term = std::exp(xb - ib * alnsml);
    // The terms are carried as term * unit^ib; a rescaling takes one unit off, the same
    // unit that ib counts (alnsml is 0.95 log sml, so the unit is not sml itself).
    const T unit = std::exp(alnsml);
    const T c = 1 / (1 - y);
    const T p1 = q * c / (p + q - 1);
    T finsum = 0;
    int n = static_cast<int>(q);
    if (q == static_cast<T>(n)) --n;
    for (int i = 1; i <= n; ++i) {
      if (p1 <= 1 && term / eps <= finsum) break;
      term = (q - i + 1) * c * term / (p + q - i);
      if (term > 1 && ib > 0) {
        --ib;
        term *= unit;
      }
      if (ib == 0) finsum += term;
    }
    r += finsum;
  }
  if (swapped) r = 1 - r;
  *result = std::max(std::min(r, T(1)), T(0));
  nml_error_pop_name("l_beta_incomplete");
}

// Solves I_r(a, b) = pp for r in (0, 1), starting from *r: Newton steps on the incomplete
// beta function itself, kept inside the bracket that every evaluation narrows. A step that
// leaves the bracket is replaced by the power law that I follows near 0 (r^a) or near 1
// ((1 - r)^b), or by the middle of the bracket. Returns false when it did not settle.
template <class T>
bool SolveIncompleteBeta(T pp, T a, T b, T* r) {
  const T eps = Mach<T>(4);
  const T logB = LogBeta(a, b);
  T lo = 0, hi = 1;
  T x = *r > 0 && *r < 1 ? *r : T(0.5);
  bool settled = false;
  for (int it = 0; it < 100 && !settled; ++it) {
    const T value = BetaInc(x, a, b);
    const T g = value - pp;
    settled = g == 0;
    if (settled) break;
    (g < 0 ? lo : hi) = x;
    const T slope = std::exp((a - 1) * std::log(x) + (b - 1) * std::log1p(-x) - logB);
    T next = x - g / slope;
    auto inside = [&](T v) { return v > lo && v < hi; };
    if (!inside(next) && lo == 0) next = x * std::pow(pp / value, 1 / a);
    if (!inside(next) && hi == 1) next = 1 - (1 - x) * std::pow((1 - pp) / (1 - value), 1 / b);
    if (!inside(next)) next = (lo + hi) / 2;
    // Near 1 the spacing of the numbers, not the size of 1 - r, limits the resolution; a
    // bracket without a number inside has reached it.
    settled = !inside(next);
    if (settled) break;
    settled = std::fabs(next - x) <= 4 * eps * std::min(x, T(0.5));
    x = next;
  }
  *r = x;
  return settled;
}

template <class T>
T BetaInverse(const char* name, T p, T a, T b) {
  nml_error_push_name(name);
  T result = Mach<T>(6);
  auto done = [&] {
    nml_error_pop_name(name);
    return result;
  };
  if (std::isnan(p) || std::isnan(a) || std::isnan(b)) return done();
  if (a <= 0) {
    SetReal(1, a);
    nml_error_post(NML_TERMINAL, 9044);
    return done();
  }
  if (b <= 0) {
    SetReal(1, b);
    nml_error_post(NML_TERMINAL, 9045);
    return done();
  }
  if (p <= 0 || p >= 1) {
    SetReal(1, p);
    nml_error_post(NML_TERMINAL, 9046);
    return done();
  }
  const T eps = Mach<T>(4);
  const T alnsml10 = std::log(Mach<T>(1)) + 10;
  // The smaller tail: I_r(aa, bb) = pp with pp <= 1/2, and x = r or 1 - r.
  const bool upper = p > T(0.5);
  const T pp = upper ? 1 - p : p;
  const T aa = upper ? b : a, bb = upper ? a : b;
  T r = -1;  // the first answer, from the bisection or from the iteration
  const T lo0 = std::min(a, b), hi0 = std::max(a, b);
  if (lo0 > 1 && hi0 < 10 * lo0) {
    T lo = 0, hi = 1, flo = -p;
    for (int it = 0; it < 31; ++it) {
      const T mid = (lo + hi) / 2;
      const T f = BetaInc(mid, a, b) - p;
      if (f * flo > 0) {
        lo = mid;
        flo = f;
      } else {
        hi = mid;
      }
      if (hi - lo <= eps && std::fabs(f) <= eps) {
        r = upper ? 1 - mid : mid;
        break;
      }
    }
  }
  if (r < 0) {
    const T lp = std::log(pp);
    r = aa / (aa + bb);
    const T s = aa + bb;
    const T c = LogGamma(s) - LogGamma(aa) - LogGamma(bb) - s * std::log(s) +
                (aa - T(0.5)) * std::log(aa) + (bb - T(0.5)) * std::log(bb) +
                T(0.5) * std::log(bb / aa) + aa * std::log(1 + bb / aa) +
                bb * std::log(1 + aa / bb);
    T previousStep = 1;
    for (int it = 0; it < 100; ++it) {
      // Continued fraction at r
      const T m = std::max(s * r - aa, T(0)) + T(0.7) * std::pow(std::log(aa + 15 + bb), 2);
      const T q = aa + 2 * m;
      int k = static_cast<int>(m) + 1;
      const T u = 1 - s * r / q;
      T cf = 2 / (u + std::sqrt(u * u - 4 * m * (m - bb) * r / (q * q)));
      for (k = k - 1; k >= 1; --k) {
        const T q2 = aa + 2 * k;
        cf = (q2 - 2) * ((q2 - 1) - (k - bb) * k * r * cf / q2);
        const T g = aa + k - 1;
        cf = 1 / (1 - (g + bb) * g * r / cf);
      }
      const T lr = std::log(r);
      if (lr <= alnsml10) {
        result = upper ? 1 : 0;
        return done();
      }
      const T f = aa * lr + c + bb * std::log(1 - r) + std::log(cf);
      T d = (lp - f) * (1 - r) * cf / aa;
      d = std::max(d, T(-0.99));
      d = std::min(d, T(0.5) / r - T(0.5));
      r = (1 + d) * r;
      // The Newton steps shrink quadratically until the rounding of f (a sum of
      // logarithms) stops them, often a few times above eps: a small step that no longer
      // shrinks has reached that floor.
      const bool floor = std::fabs(d) < std::sqrt(eps) && std::fabs(d) >= std::fabs(previousStep);
      previousStep = d;
      if (std::fabs(d) < eps || floor) break;
    }
  }
  // Neither the bisection (whose test is absolute) nor the iteration (which solves an
  // approximation of the tail, and whose step limit can push it against 1) checks its answer
  // against the tail itself: the answer is the root of I_r(aa, bb) = pp, sought from theirs.
  // Where the incomplete beta function takes the tail as 1 minus the other side, it is good
  // only to some hundred eps absolute, which cannot settle a tail below about sqrt(eps):
  // the first answer stands there, unchecked.
  const T first = r;
  bool verified = SolveIncompleteBeta(pp, aa, bb, &r);
  const bool direct = (bb <= aa && r < T(0.8)) || r < T(0.2);
  if (verified && !direct && pp < std::sqrt(eps)) {
    r = first;
    verified = false;
  }
  result = upper ? 1 - r : r;
  // For p above 1/2 the answer came as 1 - r, which near r = 1 keeps only the rounding of
  // r (2e-48 came out as 1.1e-16): the answer is then sought in its own tail, from there.
  // Sought in double for both precisions, so that an answer below the smallest float
  // rounds to 0 instead of standing at 1 - r.
  if (upper && r > T(0.5)) {
    double x = result;
    if (SolveIncompleteBeta(static_cast<double>(p), static_cast<double>(a), static_cast<double>(b),
                            &x)) {
      result = static_cast<T>(x);
      verified = true;
    }
  }
  if (!verified) {
    SetReal(1, p);
    SetReal(2, result);
    nml_error_post(NML_WARNING, 9047);
  }
  return done();
}

// The t law's two-sided tail P(|T| > t) and its centre P(|T| <= t) for t > 0, each from the
// incomplete beta function at the argument on its own side, formed from t^2 without
// cancellation: df / (df + t^2) where t^2 >= df, t^2 / (df + t^2) where it is smaller (there
// 1 minus the other argument kept only the rounding of 1, and with it the tail).
double TTwoSided(double t, double df, bool centre) {
  using L = long double;
  const L t2 = static_cast<L>(t) * t, sum = static_cast<L>(df) + t2;
  const bool far = t2 >= df;
  const double x = static_cast<double>(far ? df / sum : t2 / sum);
  if (far != centre) return nml_d_beta_incomplete(x, far ? df / 2 : 0.5, far ? 0.5 : df / 2);
  return nml::BetaIncompleteUpper(x, far ? df / 2 : 0.5, far ? 0.5 : df / 2);
}

// The t law's two-sided tail P(|T| > t) (or its centre P(|T| <= t)) at t > 0, as its
// logarithm in the wider precision: deep in the tail it lies far below the smallest double
// (2e-308 at df 1e5 is reached near t = 38, 5e-324 at df 10 near 5e32) and its root is
// sought there. Up to kStudentWideDf the t law's own continued fraction in long double,
// which leaves a unit or two of t's last place; beyond, where the fraction needs thousands
// of terms, the double incomplete beta function, a few units more. False where the side
// is 0 or not a number.
constexpr double kStudentWideDf = 1e6;
bool LogTSide(long double t, double df, bool centre, long double* logSide) {
  long double w = 0;
  if (df > kStudentWideDf && t <= DBL_MAX) {
    w = TTwoSided(static_cast<double>(t), df, centre);
  }
  // A tail near or below the smallest normal double keeps few of its digits there (8e-8 of
  // t at p = 1e-320, df 1.5e6): the fraction then, whose terms are few so far out.
  if (df <= kStudentWideDf || !(w >= 0x1p-960)) {
    long double tail = 0, middle = 0;
    nml::StudentTailsWide(df, t, &tail, &middle);
    w = centre ? middle : tail;
  }
  if (!(w > 0) || !std::isfinite(w)) return false;
  *logSide = std::log(w);
  return true;
}

// The quantile t > 0 of the two-sided tail pp: Newton steps in log t on the logarithm of
// the tail where pp <= 1/2, of the centre 1 - pp (exact there) above, so that neither a
// small tail nor a small quantile is taken as a difference near 1, and the tail never
// leaves the range of its precision. Each step is kept inside a bracket that every
// evaluation narrows. The density of |T| lies below its power-law limit
// 2 df^(df/2) t^(-df-1) / B(df/2, 1/2) everywhere, so the tail lies below that limit's tail,
// and the t where the limit's tail is pp, tAbove, bounds the root from above. Returns false
// unless the side at the answer agrees with its target (a first answer that no step checked
// came out a factor 2 off beyond the double range of the tail).
bool RefineTQuantile(double pp, double df, long double start, long double tAbove,
                     long double* root) {
  using L = long double;
  const bool centre = pp > 0.5;
  const L logTarget = std::log(centre ? static_cast<L>(1 - pp) : static_cast<L>(pp));
  // log of the density of |T| less log t: log 2 - log B(df/2, 1/2) - log(df) / 2
  const L logScale = std::log(2.0L) - nml_d_log_beta(df / 2, 0.5) - 0.5L * std::log(L(df));
  L lo = 0, hi = tAbove * (1 + 1e-12L);
  L t = start > 0 && start < hi ? start : tAbove;
  L previous = HUGE_VALL, h = HUGE_VALL;
  for (int it = 0; it < 300; ++it) {
    L logSide = 0, next = 0;
    if (LogTSide(t, df, centre, &logSide)) {
      h = logSide - logTarget;
      if (h == 0) break;
      // The side rises with t as the centre, falls as the tail.
      ((h < 0) == centre ? lo : hi) = t;
      const L t2 = t * t;
      const L logDensity = logScale - (df + 1) / 2 * std::log1p(t2 / df);
      const L slope = std::exp(std::log(t) + logDensity - logSide) * (centre ? 1 : -1);
      const L step = std::clamp(-h / slope, L(-8), L(8));
      next = t + t * std::expm1(step);
      // A step below the last place of t, or one that no longer shrinks once small: what is
      // left is the rounding of the side.
      if (std::fabs(step) <= 0x1p-60L ||
          (std::fabs(step) < 1e-8L && std::fabs(step) >= std::fabs(previous))) {
        t = next > lo && next < hi ? next : t;
        break;
      }
      previous = step;
    } else {
      // The side is 0: the tail lies beyond the root, the centre before it.
      h = HUGE_VALL;
      (centre ? lo : hi) = t;
    }
    if (!(next > lo && next < hi)) {
      next = lo > 0 ? std::sqrt(lo) * std::sqrt(hi) : hi / 256;
    }
    if (next == t || (lo > 0 && hi / lo - 1 <= 0x1p-62L)) {
      t = next;
      break;
    }
    t = next;
  }
  *root = t;
  // The side's own rounding, and its slope against log t (up to t^2 far out), set what is
  // left of h at the root; 1e-10 of the side is far beyond both, and far below a wrong root.
  return std::fabs(h) <= 1e-10L;
}

// The t quantile in double for both precisions (the float routine rounds it once): the
// float forms lost the tail below the smallest float and gave +infinity for a quantile of
// -5e19. Where the quantile lies beyond the largest double, that is said.
void TQuantile(double p, double df, long double* t, bool* verified) {
  const double pp = p < 0.5 ? 2 * p : 2 * (1 - p);
  *verified = true;
  constexpr long double kPi = 3.141592653589793238462643383279502884L;
  if (df == 2) {
    // The exact quantile, (1 - pp) sqrt(2 / (pp (2 - pp))): without the cancellation of
    // sqrt(2 / (pp (2 - pp)) - 2) for pp near 1, and in the wider range, where 2 / pp of a
    // subnormal pp overflowed a double.
    const long double e = 1 - static_cast<long double>(pp);
    *t = e * std::sqrt(2 / (static_cast<long double>(pp) * (2 - static_cast<long double>(pp))));
    return;
  }
  if (df == 1) {
    // The Cauchy quantile cot(pi pp / 2), near the middle as tan(pi (1 - pp) / 2), 1 - pp
    // being exact there; in the wider range, where a subnormal pp keeps its digits.
    const long double q = pp;
    *t = q <= 0.5L ? 1 / std::tan(kPi * q / 2) : std::tan(kPi * (1 - q) / 2);
    return;
  }
  if (!(df < 1 / (DBL_EPSILON * DBL_EPSILON))) {
    // The normal quantile, from which the t quantile differs by about z^3 / (4 df), below
    // the precision here; an infinite df is the normal distribution itself. Hill's terms
    // overflowed (48 df^2) and gave NaN.
    *t = -NormalInverse(pp / 2);
    return;
  }
  // The bound from above, from the power-law limit of the density.
  const double logAbove = (std::log(2.0) + (df / 2 - 1) * std::log(df) -
                           nml_d_log_beta(df / 2, 0.5) - std::log(pp)) / df;
  const long double tAbove = std::exp(static_cast<long double>(logAbove));
  double start = 0;
  if (df >= 2) {
    // Hill's approximation (algorithm 396 of the Communications of the ACM)
    const double halfpi = 1.5707963267948966;
    const double a = 1 / (df - 0.5);
    const double b = 48 / (a * a);
    double c = ((20700 * a / b - 98) * a - 16) * a + 96.36;
    const double d = ((94.5 / (b + c) - 3) / b + 1) * std::sqrt(a * halfpi) * df;
    double x = d * pp;
    double y = std::pow(x, 2 / df);
    if (y > 0.05 + a) {
      x = NormalInverse(pp / 2);
      y = x * x;
      if (df < 5) c = c + 0.3 * (df - 4.5) * (x + 0.6);
      c = (((0.05 * d * x - 5) * x - 7) * x - 2) * x + b + c;
      y = (((((0.4 * y + 6.3) * y + 36) * y + 94.5) / c - y - 3) / b + 1) * x;
      y = a * y * y;
      y = y > 0.002 ? std::exp(y) - 1 : 0.5 * y * y + y;
    } else {
      y = ((1 / (((df + 6) / (df * y) - 0.089 * d - 0.822) * (df + 2) * 3) + 0.5 / (df + 4)) *
               y -
           1) *
              (df + 1) / (df + 2) +
          1 / y;
    }
    start = std::sqrt(df * y);
  }
  // Below 2 degrees of freedom the bound itself starts the search: the root of the beta
  // function's inverse underflowed for a tail below some 1e-200 at df 1.5.
  *verified = RefineTQuantile(pp, df, start, tAbove, t);
}

template <class T>
void l_t_inverse_cdf(T p, T df, T* result) {
  nml_error_push_name("l_t_inverse_cdf");
  *result = Mach<T>(6);
  const T eps = Mach<T>(4);
  auto done = [] { nml_error_pop_name("l_t_inverse_cdf"); };
  if (RefuseNaN(p, "p") || RefuseNaN(df, "df")) return done();
  if (df < 1) {
    SetReal(1, df);
    nml_error_post(NML_TERMINAL, 9042);
    return done();
  }
  if (p <= 0 || p >= 1) {
    SetReal(1, p);
    nml_error_post(NML_TERMINAL, 9043);
    return done();
  }
  if (p > T(0.5) - eps && p < T(0.5) + eps) {
    *result = 0;
    return done();
  }
  long double t = 0;
  bool verified = true;
  TQuantile(static_cast<double>(p), static_cast<double>(df), &t, &verified);
  if (!(t <= std::numeric_limits<T>::max())) {
    // Beyond the largest number of the precision (below p of some 1e-309 at df 1 in double).
    *result = std::copysign(std::numeric_limits<T>::infinity(), p - T(0.5));
    nml_error_post(NML_FATAL, 9008);
    return done();
  }
  *result = static_cast<T>(p < T(0.5) ? -t : t);
  if (!verified) nml_error_post(NML_WARNING, 9053);
  done();
}

void l_chi_squared_cdf(double x, double df, double* result) {
  nml_error_push_name("l_chi_squared_cdf");
  *result = nml_dmach(6);
  auto done = [] { nml_error_pop_name("l_chi_squared_cdf"); };
  if (RefuseNaN(x, "x") || RefuseNaN(df, "df")) return done();
  if (x < 0) {
    SetReal(1, x);
    nml_error_set_string(1, "chi_squared");
    nml_error_post(NML_NOTE, 9055);
    *result = 0;
  }
  if (df < 0.5) {
    SetReal(1, df);
    nml_error_post(NML_TERMINAL, 9051);
    *result = nml_dmach(6);
    return done();
  }
  if (x < 0) return done();
  // The gamma law of shape df / 2 at x / 2 (both halvings exact), in the wider precision and
  // rounded once: at every degree of freedom and in both tails within a unit or two of the
  // last place. The switch to the Wilson-Hilferty approximation above 65 degrees of freedom
  // made the cdf jump there (1 - P by 4.7 % at x = 120) and 0 for a tail of 2e-7, and the
  // series below met the asymptotic complement with a step backwards.
  long double p = 0, q = 0;
  if (!nml::GammaTailsWide(0.5L * df, 0.5L * x, &p, &q)) nml_error_post(NML_WARNING, 9035);
  *result = static_cast<double>(p);
  done();
}

// The chi-squared quantile as the root of one tail of the gamma law of shape df / 2, found
// in the wider precision: the lower tail P for p <= 1/2, the upper tail 1 - p (exact there)
// above. Newton steps on log(tail) against log x, which is concave and monotone, so that the
// steps settle from either side, and p down to the smallest double is reached without the
// tail leaving the range: the root of the cube-root start with doublings of a step p / slope
// lay beyond any bracket for p of 1e-40 and below. Deep in the lower tail the series' first
// term bounds the cdf from above, P(x) <= (x / 2)^(df / 2) / Gamma(df / 2 + 1), so
// 2 (p Gamma(df / 2 + 1))^(2 / df) lies at or below the root, and close to it where the root
// is small. A root below the smallest double rounds to 0. Returns false when it did not
// settle.
bool ChiSquaredQuantileWide(double p, double df, double start, long double* root) {
  using L = long double;
  const L a = 0.5L * df;
  const bool upper = p > 0.5;
  const L logTarget = std::log(upper ? static_cast<L>(1 - p) : static_cast<L>(p));
  const L logGammaA = std::lgamma(a);
  // h rises with x: log P - log p, or log q - log Q; dh is its slope against log x.
  const auto eval = [&](L x, L* h, L* dh) {
    L lower = 0, up = 0;
    nml::GammaTailsWide(a, x / 2, &lower, &up);
    const L tail = upper ? up : lower;
    if (!(tail > 0)) return false;
    const L z = x / 2, logTail = std::log(tail);
    *h = upper ? logTarget - logTail : logTail - logTarget;
    *dh = std::exp(a * std::log(z) - z - logGammaA - logTail);
    return true;
  };
  L x = start;
  if (!upper) {
    const L bound = 2 * std::exp((logTarget + std::lgamma(a + 1)) / a);
    if (!(x > bound)) x = bound;
  }
  if (!(x > 0) || !std::isfinite(x)) x = 2 * a;
  L lo = 0, hi = HUGE_VALL;
  for (int it = 0; it < 400; ++it) {
    L h = 0, dh = 0, next = 0;
    if (eval(x, &h, &dh)) {
      if (h == 0) {
        *root = x;
        return true;
      }
      (h < 0 ? lo : hi) = x;
      const L step = -h / dh;
      next = x * std::exp(step);
      // A step of a fraction of the double's last place: what is left is the tail's rounding.
      if (std::fabs(step) <= 0x1p-56L) {
        *root = next;
        return true;
      }
    } else {
      // The tail underflowed: far below the root (lower tail) or far above it (upper).
      (upper ? hi : lo) = x;
    }
    if (!(next > lo && next < hi)) {
      next = std::isinf(hi) ? 16 * x : lo > 0 ? std::sqrt(lo) * std::sqrt(hi) : hi / 16;
    }
    x = next;
    if (lo > 0 && hi / lo - 1 <= 0x1p-56L) {
      *root = x;
      return true;
    }
  }
  *root = x;
  return false;
}

void l_chi_squared_inverse_cdf(double p, double df, double* result) {
  nml_error_push_name("l_chi_squared_inverse_cdf");
  *result = nml_dmach(6);
  auto done = [] { nml_error_pop_name("l_chi_squared_inverse_cdf"); };
  if (RefuseNaN(p, "p") || RefuseNaN(df, "df")) return done();
  if (p <= 0 || p >= 1) {
    SetReal(1, p);
    nml_error_post(NML_TERMINAL, 9043);
  }
  if (df < 0.5) {
    SetReal(1, df);
    nml_error_post(NML_TERMINAL, 9051);
  }
  if (nml_error_type(0) == NML_TERMINAL) return done();
  // Infinite degrees of freedom: the law runs off to infinity and has no quantile. Taken as
  // it stands, the search met NaN at its first step.
  if (std::isinf(df)) {
    SetReal(1, df);
    nml_error_post(NML_TERMINAL, 9057);
    return done();
  }
  if (!nml::ChiSquaredQuantile(p, df, result)) nml_error_post(NML_WARNING, 9053);
  done();
}

}  // namespace

bool nml::ChiSquaredQuantile(double p, double df, double* root) {
  // The cube-root start of Wilson and Hilferty, 0 where it falls below 0.
  const double z = nml_d_normal_inverse_cdf(p);
  const double c = 2 / (9 * df);
  const double x0 = std::max(df * std::pow(1 - c + z * std::sqrt(c), 3), 0.0);
  long double wide = 0;
  const bool settled = ChiSquaredQuantileWide(p, df, x0, &wide);
  *root = static_cast<double>(wide);
  return settled;
}

double nml::BetaIncompleteNormalAbout(double offset, double a, double b) {
  return ::BetaIncompleteNormalAbout(offset, a, b);
}

double nml::BetaIncompleteUpper(long double y, double a, double b) {
  // A y below the smallest normal double (dfd 1e-300 beside dfn f of 1e18 makes it 1e-318)
  // keeps only a few of its digits as a double: where the gamma law's upper tail is taken,
  // its argument xi = (b + (a - 1) / 2) (-log(1 - y)) is formed from y as given.
  if (a < kBetaSmallParameter && y > 0 && y <= 0.5L && std::isfinite(b) &&
      b >= kBetaGammaRatio * std::max(a, 1.0)) {
    const long double xi = (static_cast<long double>(b) + (a - 1) / 2.0L) * -std::log1p(-y);
    double v = 0, lower = 0;
    const bool settled = xi < a + 1
                             ? GammaUpperSmallShape(a, static_cast<double>(std::log(xi)), &v)
                             : GammaRegularised(a, static_cast<double>(xi), &lower, &v);
    if (!settled) nml_error_post(NML_WARNING, 9035);
    return std::max(std::min(v, 1.0), 0.0);
  }
  return BetaIncompleteUpper(static_cast<double>(y), a, b);
}

double nml::BetaIncompleteUpper(double y, double a, double b) {
  // Outside the domain the errors of the function itself; beside a normal limit or a b far
  // below a (the gamma limit of I_y(a, b)) the complement is not small.
  if (!(y > 0 && y < 1 && std::isfinite(a) && std::isfinite(b) && a > 0 && b > 0) ||
      std::min(a, b) >= kBetaNormalParameter || a >= kBetaGammaRatio * std::max(b, 1.0)) {
    return 1 - nml_d_beta_incomplete(y, a, b);
  }
  // The complement is I_x(b, a) at x = 1 - y, formed as that itself: as 1 - I_y(a, b) it
  // kept no digit below I_y's rounding (the F distribution's cdf in its lower tail with a
  // large numerator's degrees of freedom was noise).
  double v = 0;
  bool settled = true;
  if (b >= kBetaGammaRatio * std::max(a, 1.0)) {
    // A b of kBetaGammaRatio and more: the gamma series, or the gamma law's upper tail
    // where that does not settle (the F distribution's cdf with dfn 1e10 and dfd 1e-14 was
    // 1-3 % off as 1 - I, and with dfd 1e-300 wrong by orders).
    if (!BetaIncompleteGammaSeries(1 - y, y, b, a, &v)) {
      settled = BetaIncompleteGammaLimit(y, 1 - y, a, b, &v, true);
    }
  } else if (a < kBetaSmallParameter) {
    settled = BetaUpperSmallFirst(y, a, b, &v);
  } else {
    settled = BetaIncompleteLarge(1 - y, y, b, a, &v);
  }
  if (!settled) nml_error_post(NML_WARNING, 9035);
  return std::max(std::min(v, 1.0), 0.0);
}

bool nml::GammaRegularised(double a, double xi, double* p, double* q) {
  return ::GammaRegularised(a, xi, p, q);
}

float nml_f_beta_incomplete(float x, float a, float b) {
  float result = nml_amach(6);
  nml_public("nml_f_beta_incomplete", [&] { l_beta_incomplete(x, a, b, &result); });
  return result;
}
double nml_d_beta_incomplete(double x, double a, double b) {
  double result = nml_dmach(6);
  nml_public("nml_d_beta_incomplete", [&] { l_beta_incomplete(x, a, b, &result); });
  return result;
}
float nml_betin(float p, float a, float b) { return BetaInverse("nml_betin", p, a, b); }
double nml_dbetin(double p, double a, double b) { return BetaInverse("nml_dbetin", p, a, b); }

float nml_f_t_inverse(float p, float df) {
  float result = nml_amach(6);
  nml_public("nml_f_t_inverse", [&] { l_t_inverse_cdf(p, df, &result); });
  return result;
}
double nml_d_t_inverse(double p, double df) {
  double result = nml_dmach(6);
  nml_public("nml_d_t_inverse", [&] { l_t_inverse_cdf(p, df, &result); });
  return result;
}
double nml_d_chi_squared_cdf(double x, double df) {
  double result = nml_dmach(6);
  nml_public("nml_d_chi_squared_cdf", [&] { l_chi_squared_cdf(x, df, &result); });
  return result;
}
double nml_d_chi_squared_inverse_cdf(double p, double df) {
  double result = nml_dmach(6);
  nml_public("nml_d_chi_squared_inverse_cdf", [&] { l_chi_squared_inverse_cdf(p, df, &result); });
  return result;
}

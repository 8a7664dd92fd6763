// Univariate summary statistics in one design for both precisions: one pass of updating
// central moments per variable, then the derived statistics, confidence limits, and on
// request medians and scales. K supplies the routines of its precision: Mach(i),
// SafeDiv(a, b, q), TInverse(p, df), ChiSquaredInverse(p, df), NormalInverse(p), and
// kRefuseLevel100: whether a confidence level of exactly 100 % is refused (the float routine)
// or answered with NaN limits (the double routine).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <vector>

#include "numerics/nml.h"
#include "numerics/nml_stat.h"

namespace nml {

inline void SetStatArg(int k, double v) { nml_error_set_double(k, v); }
inline void SetStatArg(int k, float v) { nml_error_set_float(k, v); }

// Reads the frequency and weight of 1-based row i from 1-based columns ifrq and iwt; a column
// number of 0 leaves the value at 1. On return, status 0 means the row is accepted, 1 a zero
// frequency, 2 a NaN frequency or weight (nrmiss moved by sign), and 3 a negative value that has
// been posted as an error. frequency and weight are written only on status 0, with the frequency
// negated when sign is -1.
template <class T>
void ObsWeight(int ido, int counter, const T* x, int ldx, int i, int sign, int ifrq, int iwt,
               int* nrmiss, T* frequency, T* weight, int* status) {
  *status = 0;
  T fr = T(1), wt = T(1);
  // Column-major access: column c and row i sit at (c-1)*ldx + (i-1); for example ifrq=2, ldx=10
  // and i=3 give index 13.
  if (ifrq > 0) fr = x[(size_t)(ifrq - 1) * ldx + (i - 1)];
  if (iwt > 0) wt = x[(size_t)(iwt - 1) * ldx + (i - 1)];
  if (std::isnan(fr) || std::isnan(wt)) {
    *nrmiss += sign;
    *status = 2;
    return;
  }
  // The frequency is tested before the weight, so a row with both values negative reports only its
  // frequency.
  if (fr < T(0)) {
    nml_error_set_int(1, i);
    SetStatArg(1, fr);
    if (ido >= 1) {
      nml_error_set_int(2, counter);
      nml_error_post(4, 11054);
    } else {
      nml_error_post(4, 11055);
    }
    *status = 3;
    return;
  }
  if (wt < T(0)) {
    nml_error_set_int(1, i);
    SetStatArg(1, wt);
    if (ido >= 1) {
      nml_error_set_int(2, counter);
      nml_error_post(4, 11056);
    } else {
      nml_error_post(4, 11057);
    }
    *status = 3;
    return;
  }
  // This test comes after the negative tests, so status 1 is given only for a frequency of exactly
  // zero.
  if (fr == T(0)) {
    *status = 1;
    return;
  }
  *frequency = sign == -1 ? -fr : fr;
  *weight = wt;
}

// calls is raised on each U2sta call and handed to ObsWeight as the counter that its messages
// carry when ido is at least 1.
struct u2sta_state {
  int unused;
  int calls;
};

// Kernel: statistics column-ordered, statistic r of variable j at stat[j*ldstat + r].
template <class T, class K>
void U2sta(int ido, int nrow, int nvar, const T* x, int ldx, int ifrq, int iwt, T conprm, T conprv,
           int iprint, T* stat, int ldstat, int* nrmiss, T* wk, u2sta_state* state) {
  static const char* const name = "l_u2sta";
  nml_error_push_name(name);
  state->calls += 1;
  int count = 1;
  nml_check_range(ido, "ido", 0, 3, &count);
  nml_check_range(nvar, "nvar", 1, -1, &count);
  nml_check_range(ifrq, "ifrq", 0, -1, &count);
  nml_check_range(iwt, "iwt", 0, -1, &count);
  nml_check_range(iprint, "iprint", 0, 2, &count);
  // An error from any range check ends the call before stat or nrmiss is touched.
  if (nml_error_type(0) != 0) {
    nml_error_pop_name(name);
    return;
  }
  const T nan = K::Mach(6);
  auto S = [&](int r, int j) -> T& { return stat[(size_t)j * ldstat + r]; };
  T* first = wk;
  T* differs = wk + nvar;
  // Rows 5 and 6 become the minimum and maximum, and start at nan so that the first value taken
  // sets both. first[j] stays nan until a value is seen, and differs[j] becomes 1 once a value
  // unlike the first appears.
  for (int j = 0; j < nvar; ++j) {
    for (int r : {0, 1, 2, 3, 4, 8, 9}) S(r, j) = T(0.0);
    S(5, j) = S(6, j) = nan;
    first[j] = nan;
    differs[j] = T(0.0);
    // Rows of a level that is not computed hold NaN rather than whatever was there.
    if (conprm <= T(0.0)) S(10, j) = S(11, j) = nan;
    if (conprv <= T(0.0)) S(12, j) = S(13, j) = nan;
  }
  *nrmiss = 0;
  // The levels are checked after stat is initialised, so a refused level leaves the initial values
  // in stat.
  if (conprm > T(100) || (K::kRefuseLevel100 && conprm == T(100))) {
    SetStatArg(1, conprm);
    nml_error_post(5, 11064);
    nml_error_pop_name(name);
    return;
  }
  if (conprv > T(100) || (K::kRefuseLevel100 && conprv == T(100))) {
    SetStatArg(1, conprv);
    nml_error_post(5, 11065);
    nml_error_pop_name(name);
    return;
  }

  // Each variable's moments are taken of its values divided by a power of two near its
  // largest magnitude, so that squares and fourth powers of large values do not overflow
  // (in float from about 1e10 for the fourth, 1e19 for the second power); the scaling is
  // exact, and the scale is put back into the statistics that carry a unit.
  std::vector<T> unit(nvar, T(1.0));
  for (int i = 1; i <= nrow; ++i) {
    // The rows that the accumulation below takes (a positive frequency, a weight not below
    // 0, no value missing).
    bool used = true;
    if (ifrq > 0) used = x[(size_t)(ifrq - 1) * ldx + (i - 1)] > T(0.0);
    if (iwt > 0) used = used && x[(size_t)(iwt - 1) * ldx + (i - 1)] >= T(0.0);
    for (int j = 0; j < nvar && used; ++j) used = !std::isnan(x[(size_t)j * ldx + (i - 1)]);
    if (!used) continue;
    for (int j = 0; j < nvar; ++j) {
      const T a = std::fabs(x[(size_t)j * ldx + (i - 1)]);
      if (a > unit[j] && a <= std::numeric_limits<T>::max()) unit[j] = a;
    }
  }
  // Rounds each scale down to a power of two: a largest magnitude of 1500 has ilogb 10, which
  // gives 1024. A column whose magnitudes all stay below 1 keeps the scale 1.
  for (T& u : unit) u = std::ldexp(T(1.0), std::ilogb(u));

  int N = 0;
  for (int i = 1; i <= nrow; ++i) {
    T fr = T(1.0), wt = T(1.0);
    int st = 0;
    // Only st is used from this call; each accepted row adds exactly one to N.
    ObsWeight(ido, state->calls, x, ldx, i, 1, ifrq, iwt, nrmiss, &fr, &wt, &st);
    if (st == 3) {
      nml_error_pop_name(name);
      return;
    }
    // A status of 1 or 2 skips the row, and a status of 2 has already been counted in nrmiss by
    // ObsWeight.
    if (st != 0) continue;
    bool missing = false;
    for (int j = 0; j < nvar && !missing; ++j) missing = std::isnan(x[(size_t)j * ldx + (i - 1)]);
    // A row missing in any variable is dropped for every variable and counted once.
    if (missing) {
      *nrmiss += 1;
      continue;
    }
    ++N;
    // With q = 1/N and c = (N-1)/N, each new deviation d from the old mean updates the sums. For
    // the values 2 then 4: the first row gives mean 2 and M2 0; the second gives d=2, M2 += 0.5*4
    // = 2 and mean 3, which matches the squared deviations 1+1 about 3.
    const T q = T(1.0) / N, b = T(1.0) - q, c = b;
    for (int j = 0; j < nvar; ++j) {
      const T v = x[(size_t)j * ldx + (i - 1)];
      if (std::isnan(first[j])) {
        S(5, j) = S(6, j) = first[j] = v;
      } else {
        if (v < S(5, j)) S(5, j) = v;
        if (v > S(6, j)) S(6, j) = v;
        if (v != first[j]) differs[j] = T(1.0);
      }
      T& mean = S(0, j);
      T& M2 = S(1, j);
      T& M3 = S(3, j);
      T& M4 = S(4, j);
      const T d = v / unit[j] - mean, e = q * d, d2 = d * d;
      // M4 is updated before M3, and M3 before M2, because each formula needs the old lower sums;
      // a different order would mix new and old values.
      M4 = M4 + (T(1.0) - T(3.0) * q * b) * c * d2 * d2 + T(6.0) * e * e * M2 - T(4.0) * e * M3;
      M3 = M3 + (T(1.0) - T(2.0) * q) * c * d2 * d - T(3.0) * e * M2;
      M2 = M2 + c * d2;
      mean = mean + e;
    }
  }
  // Only the mean is rescaled here. M2, M3 and M4 stay in scaled units until the derivation below.
  for (int j = 0; j < nvar; ++j) {
    S(9, j) = N;
    S(0, j) *= unit[j];
  }

  auto conf_nan = [&](int j) {
    if (conprm > T(0.0)) S(10, j) = S(11, j) = nan;
    if (conprv > T(0.0)) S(12, j) = S(13, j) = nan;
  };
  auto range_of = [&](int j) {
    S(7, j) = (!std::isnan(S(5, j)) && !std::isnan(S(6, j))) ? S(6, j) - S(5, j) : T(0.0);
  };
  const T small = K::Mach(1);
  // With one row or none there is no spread, so only the mean, count, extremes and range remain.
  if (N <= 1) {
    for (int j = 0; j < nvar; ++j) {
      for (int r : {1, 2, 3, 4, 8}) S(r, j) = nan;
      conf_nan(j);
      range_of(j);
    }
    nml_error_post(6, 11067);
    nml_error_pop_name(name);
    return;
  }
  for (int j = 0; j < nvar; ++j) range_of(j);
  int jmax = 0;
  for (int j = 1; j < nvar; ++j)
    if (S(7, j) > S(7, jmax)) jmax = j;
  // If the range chosen as largest is NaN, this test fails and every variable's spread rows become
  // nan.
  if (!(S(7, jmax) >= T(0.0))) {
    for (int j = 0; j < nvar; ++j) {
      for (int r : {1, 2, 3, 4, 7, 8}) S(r, j) = nan;
      conf_nan(j);
    }
    nml_error_post(6, 11070);
    nml_error_pop_name(name);
    return;
  }
  // Each range threshold uses the root that matches its power. Below the square root of small the
  // variance is zeroed, below the cube root the skewness is nan, and below the fourth root the
  // kurtosis is nan.
  const T cube = std::cbrt(small), fourth = std::sqrt(std::sqrt(small));
  const T lnsmall = std::log(small);
  for (int j = 0; j < nvar; ++j) {
    const T range = S(7, j);
    if (std::isnan(range)) continue;
    auto warn = [&](int code) {
      nml_error_set_int(1, j + 1);
      nml_error_post(6, code);
    };
    const T cnt = S(9, j);
    if (cnt <= T(1.0)) {
      for (int r : {1, 2, 3, 4, 8}) S(r, j) = nan;
      conf_nan(j);
      warn(11072);
      continue;
    }
    // The moment sums of the values in units of unit[j].
    const T u = unit[j];
    const T M2 = S(1, j), M3 = S(3, j), M4 = S(4, j);
    // If no value differed from the first, the spread is exactly zero, whatever rounding left in
    // M2.
    if (differs[j] == T(0.0)) {
      S(1, j) = S(2, j) = S(3, j) = S(4, j) = T(0.0);
      warn(11076);
    } else if (!(M2 > T(0.0))) {
      if (!std::isnan(M2)) {
        S(1, j) = M2 * u * u;
        S(3, j) = M3 * u * u * u;
        S(4, j) = M4 * u * u * u * u;
        S(2, j) = S(1, j);
        warn(11077);
      }
    } else {
      // m2 is the biased second moment in scaled units. The skewness is M3/(N s³) and the excess
      // kurtosis M4/(N m2²) - 3; the scale cancels in these ratios. For the values 1, 2 and 3, M2
      // is 2 and M3 is 0, which gives variance 1 and skewness 0.
      const T m2 = M2 / N, s = std::sqrt(m2);
      if (range < std::sqrt(small)) {
        S(1, j) = S(2, j) = T(0.0);
        S(3, j) = S(4, j) = nan;
        warn(11073);
      } else {
        // The variance may leave the range where the deviation does not.
        S(1, j) = M2 / (N - 1) * u * u;
        S(2, j) = std::sqrt(M2 / (N - 1)) * u;
        if (range >= cube) {
          // When s³ would fall below small, the division is made one factor at a time so that no
          // intermediate underflows.
          S(3, j) =
              T(3.0) * std::log(s) >= lnsmall ? M3 / (s * s * s * N) : ((M3 / (N * s)) / s) / s;
        } else {
          S(3, j) = S(4, j) = nan;
          warn(11074);
        }
        if (range >= fourth) {
          S(4, j) = T(2.0) * std::log(m2) >= lnsmall ? M4 / (m2 * m2 * N) - T(3.0)
                                                     : (M4 / (N * m2)) / m2 - T(3.0);
        } else {
          S(4, j) = nan;
          warn(11075);
        }
      }
    }
    const T mean = S(0, j), dev = S(2, j), var = S(1, j);
    // The coefficient of variation, dev/mean, is left nan when the mean's magnitude is below
    // K::Mach(4).
    if (std::isnan(mean) || std::fabs(mean) < K::Mach(4))
      S(8, j) = nan;
    else
      K::SafeDiv(dev, mean, &S(8, j));
    if (std::isnan(S(8, j))) warn(11078);

    // The t quantile is taken at (1 + conprm/100)/2, which is 0.975 for 95. With N=4 and dev=2, t
    // is about 3.182, so the half width is 3.182*2/2 = 3.182.
    const T df = N - 1;
    if (conprm > T(0.0)) {
      if (dev >= T(0.0)) {
        const T t = K::TInverse(conprm / 200 + T(0.5), df);
        // The error type read right after the inverse decides whether its result is used.
        if (nml_error_type(1) < 5) {
          const T h = t * dev / std::sqrt((T)N);
          S(10, j) = mean - h;
          S(11, j) = mean + h;
        } else {
          nml_error_post(6, 11080);
          S(10, j) = S(11, j) = nan;
        }
      } else {
        warn(11079);
        S(10, j) = S(11, j) = nan;
      }
    }
    if (conprv > T(0.0)) {
      // a is 0.025 for a level of 95. Row 12 divides by the upper quantile and row 13 by the lower
      // one. With var=1 and df=4 the quantiles are about 11.14 and 0.484, giving limits of about
      // 0.359 and 8.26.
      const T a = (T(1.0) - conprv / T(100.0)) * T(0.5);
      if (var >= T(0.0) && !std::isnan(var)) {
        const T hi = K::ChiSquaredInverse(1 - a, df);
        if (nml_error_type(1) >= 4) {
          nml_error_post(6, 11082);
          S(12, j) = nan;
        } else {
          S(12, j) = var * df / hi;
        }
        const T lo = K::ChiSquaredInverse(a, df);
        if (nml_error_type(1) >= 4) {
          nml_error_post(6, 11082);
          S(13, j) = nan;
        } else {
          S(13, j) = var * df / lo;
        }
      } else {
        warn(11081);
        S(12, j) = S(13, j) = nan;
      }
    }
  }
  nml_error_pop_name(name);
}

template <class T>
T median_of_sorted(const std::vector<T>& v) {
  const size_t n = v.size();
  // For n=5 this returns v[2]; for n=4 it returns the mean of v[1] and v[2]. v must not be empty.
  return n % 2 ? v[n / 2] : T(0.5) * (v[n / 2 - 1] + v[n / 2]);
}

// Ascending sort through the library's sort with permutation.
template <class T>
void sort_with_perm(std::vector<T>& v, std::vector<int>& perm) {
  // perm is refilled with 1..n before each sort; v is sorted in place, and perm's content
  // afterwards is not read here.
  std::iota(perm.begin(), perm.end(), 1);
  nml_svrgp((int)v.size(), v.data(), v.data(), perm.data());
}

// Decides whether the kernel's run counts as failed, for keeping or freeing the result.
inline bool failed(int type) { return type == 4 || type == 5 || type == 7 || type == 8; }

template <class T, class K>
T* SimpleStatistics(int nobs, int nvar, T* x, nml::OptionReader& r) {
  int sx = nvar, ss = nvar;
  T cm = T(95.0), cv = T(95.0);
  int median = 0;  // 1: median, 2: median and scale
  bool conflict = false;
  T* user = nullptr;
  // Reads option codes until NextCode returns 0. Later values of the same option replace earlier
  // ones.
  for (int code; (code = r.NextCode()) != 0;) {
    switch (code) {
      case NML_X_ROW_STRIDE:
        sx = r.Int();
        break;
      case NML_STAT_ROW_STRIDE:
        ss = r.Int();
        break;
      case NML_MEANS_CONFIDENCE:
        cm = static_cast<T>(r.Real());
        break;
      case NML_VARIANCES_CONFIDENCE:
        cv = static_cast<T>(r.Real());
        break;
      case NML_MEANS_CONFIDENCE_ADR:
        cm = *r.Pointer<T>();
        break;
      case NML_VARIANCES_CONFIDENCE_ADR:
        cv = *r.Pointer<T>();
        break;
      case NML_MEDIAN:
      case NML_MEDIAN_AND_SCALE:
        // A second median option, even the same one repeated, marks a conflict. The last option
        // still sets median, but the conflict is posted after the loop.
        if (median != 0) conflict = true;
        median = code == NML_MEDIAN ? 1 : 2;
        break;
      case NML_RETURN_USER:
        user = r.Pointer<T>();
        break;
      default:
        // The words after an unknown code cannot be read safely: the walk ends here.
        nml_error_set_int(1, code);
        nml_error_set_int(2, r.Position());
        nml_error_post(NML_TERMINAL, 11001);
        return nullptr;
    }
  }
  if (nml_error_type(0) != 0) return nullptr;
  int count = 1;
  nml_check_range(nvar, "n_variables", 1, -1, &count);
  nml_check_range(nobs, "n_observations", 1, -1, &count);
  // Shorter rows than variables would read past the data or write past the result.
  nml_check_le(nvar, "n_variables", sx, "x_col_dim", &count);
  nml_check_le(nvar, "n_variables", ss, "stat_col_dim", &count);
  if (conflict) {
    nml_error_set_string(1, "NML_MEDIAN and NML_MEDIAN_AND_SCALE");
    nml_error_post(5, 11117);
  }
  if (nml_error_type(0) != 0) return nullptr;

  // Rows 0 to 13 hold the kernel's statistics, row 14 the median, row 15 the median absolute
  // deviation, and row 16 that deviation scaled.
  const int rows = median == 0 ? 14 : (median == 1 ? 15 : 17);
  std::vector<T> wk(2 * (size_t)nvar);
  std::vector<T> mwork(median ? nobs : 0);
  std::vector<int> mperm(median ? nobs : 0);
  T* result = user;
  if (!result) {
    result = (T*)std::malloc(sizeof(T) * (size_t)rows * ss);
    if (!result) {
      nml_error_set_int(1, nobs);
      nml_error_set_int(2, nvar);
      nml_error_set_string(1, "n_variables");
      nml_error_set_string(2, "n_observations");
      nml_error_post(5, 202);
      return nullptr;
    }
    // columns beyond nvar (a wider row stride) are not statistics
    std::fill(result, result + (size_t)rows * ss, K::Mach(6));
  }

  M1RAN_F(nobs, sx, x, x);
  u2sta_state state{0, 0};
  int nrmiss = 0;
  // U2sta reads x with a leading dimension of nobs, so each variable's values are contiguous. It
  // writes one column of rows statistics per variable, at j*rows + r.
  U2sta<T, K>(0, nobs, nvar, x, nobs, 0, 0, cm, cv, 0, result, rows, &nrmiss, wk.data(), &state);
  // The type is read before the missing-value warning is posted, so that warning cannot change the
  // outcome of failed(ktype).
  const int ktype = nml_error_type(1);
  if (nrmiss > 0) nml_error_post(6, 11062);
  // A caller's buffer keeps whatever the kernel wrote, even after a failure; an allocated buffer
  // is freed on failure.
  if (!failed(ktype) || user) {
    M1RAN_F(ss, rows, result, result);
    auto R = [&](int r, int j) -> T& { return result[(size_t)r * ss + j]; };
    if (median) {
      const T nan = K::Mach(6);
      // NormalInverse(0.75) is about 0.6745, so row 16 is the median absolute deviation divided by
      // it.
      const T c = median == 2 ? K::NormalInverse(T(T(0.75))) : T(1.0);
      for (int j = 0; j < nvar; ++j) {
        // Every variable shares the same count, so a single dropped row leaves all medians nan.
        const bool complete = (int)R(9, j) == nobs;
        if (!complete) {
          R(14, j) = nan;
          if (median == 2) R(15, j) = R(16, j) = nan;
          continue;
        }
        std::copy(x + (size_t)j * nobs, x + (size_t)(j + 1) * nobs, mwork.begin());
        sort_with_perm(mwork, mperm);
        const T med = median_of_sorted(mwork);
        R(14, j) = med;
        if (median == 2) {
          for (int i = 0; i < nobs; ++i) mwork[i] = std::fabs(x[(size_t)j * nobs + i] - med);
          sort_with_perm(mwork, mperm);
          R(15, j) = median_of_sorted(mwork);
          R(16, j) = R(15, j) / c;
        }
      }
    }
  } else if (!user) {
    std::free(result);
    result = nullptr;
  }
  // This call uses the dimensions in the reverse order of the call made before the kernel.
  M1RAN_F(sx, nobs, x, x);

  // An error posted in any step, the median part included, ends with nullptr. The buffer is freed
  // only if it was allocated here.
  if (result && failed(nml_error_type(0))) {
    if (result != user) std::free(result);
    return nullptr;
  }
  return result;
}

}  // namespace nml

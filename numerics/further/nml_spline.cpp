// B-spline structure, interpolation, evaluation and fixed-knot least squares (de Boor's
// BSPLVB, SPLINT, BVALUE, INTERV, BSPLPP, PPVALU and L2APPR schemes), one template for
// float and double.
#include "numerics/further/nml_spline.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "numerics/further/nml_band.h"
#include "numerics/further/nml_further_kernels.h"

namespace {

// Each overload picks nml_amach or nml_dmach from the type of its first argument, so template code
// can call one name; the value of that argument is never read.
inline float Mach(float, int i) { return nml_amach(i); }
inline double Mach(double, int i) { return nml_dmach(i); }
// Posts a real message parameter in the precision of the value, so the templates below need not
// branch on T.
inline void SetReal(int k, float v) { nml_error_set_float(k, v); }
inline void SetReal(int k, double v) { nml_error_set_double(k, v); }
// Unit-stride inner product of n elements through SDOT or DDOT; B3cpp uses it to combine B-spline
// values with derivative coefficients.
inline float Dot(int n, const float* x, const float* y) { return SDOT(n, x, 1, y, 1); }
inline double Dot(int n, const double* x, const double* y) { return DDOT(n, x, 1, y, 1); }

// Maps the element type to its public spline struct, so Create and the public bodies are written
// once for both precisions.
template <class T>
struct SplineOf;
template <>
struct SplineOf<float> {
  using type = nml_f_spline;
};
template <>
struct SplineOf<double> {
  using type = nml_d_spline;
};

// Chooses the float or the double routine name at compile time; the chosen name is the one
// nml_public reports.
template <class T>
const char* Name(const char* f, const char* d) {
  return std::is_same_v<T, float> ? f : d;
}

// Pushes the routine name, posts, then pops the same name, so the name stack is the same before
// and after the call.
void PostOwn(const char* name, int type, int code) {
  nml_error_push_name(name);
  nml_error_post(type, code);
  nml_error_pop_name(name);
}

// The run test of a knot sequence t(1..n+k). kname is null for the plain knot check (its
// messages name only "X"). Returns false after posting 3028 or 3029.
template <class T>
bool KnotRuns(int k, const T* t, int n, const char* xname, const char* kname,
              const char* pushName) {
  // count is the length of the current run of equal knots. With k = 2 and t = 0, 0, 0, 1 the run
  // reaches 3 at i = 3, so 3028 reports the zero-based first and last knot of the run, 0 and 2,
  // with the value 0.
  int count = 1;
  // i is 1-based over all n + k knots, and each step compares the pair t(i-1), t(i).
  for (int i = 2; i <= n + k; ++i) {
    const T prev = t[i - 2], cur = t[i - 1];
    if (prev == cur) {
      if (++count > k) {
        nml_error_set_int(1, i - count);
        nml_error_set_int(2, i - 1);
        SetReal(1, cur);
        nml_error_set_int(3, k);
        nml_error_set_string(1, xname);
        if (kname) nml_error_set_string(2, kname);
        if (pushName) nml_error_push_name(pushName);
        nml_error_post(NML_FATAL, 3028);
        if (pushName) nml_error_pop_name(pushName);
        return false;
      }
    } else if (cur < prev) {
      nml_error_set_int(1, i - 2);
      nml_error_set_int(2, i - 1);
      SetReal(1, prev);
      SetReal(2, cur);
      nml_error_set_string(1, xname);
      if (pushName) nml_error_push_name(pushName);
      nml_error_post(NML_FATAL, 3029);
      if (pushName) nml_error_pop_name(pushName);
      return false;
    } else {
      // A strict increase ends the run, so only consecutive equal knots count toward the limit k.
      count = 1;
    }
  }
  return true;
}

template <class T>
bool B3int(int k, const T* t, int n) {
  static const char* kName = "NML_B3INT ";
  // The order is checked first, and B3int returns at the first failure, so each call posts at most
  // one error.
  if (k < 1) {
    nml_error_set_int(1, k);
    PostOwn(kName, NML_TERMINAL, 3031);
    return false;
  }
  if (n < k) {
    nml_error_set_int(1, n);
    nml_error_set_int(2, k);
    PostOwn(kName, NML_TERMINAL, 3035);
    return false;
  }
  return KnotRuns(k, t, n, "X", nullptr, kName);
}

// Fills biatx with the k B-splines of order k that can be nonzero at x, using knots t[left-k+1 ..
// left+k-2]. Each order j+1 is built from order j, and biatx[i-1] holds the i-th of them. With k =
// 2, t = 0, 1, left = 1 and x = 0.5: deltar = 0.5, deltal = 0.5, term = 1, giving biatx = 0.5,
// 0.5.
template <class T>
void Bsplvb(const T* t, int k, T x, int left, T* biatx, T* deltar, T* deltal) {
  biatx[0] = 1;
  for (int j = 1; j <= k - 1; ++j) {
    deltar[j - 1] = t[left + j - 1] - x;
    deltal[j - 1] = x - t[left - j];
    // saved carries the right-hand share of each old value into its neighbour. The last share
    // becomes the new highest entry biatx[j].
    T saved = 0;
    for (int i = 1; i <= j; ++i) {
      const T term = biatx[i - 1] / (deltar[i - 1] + deltal[j - i]);
      biatx[i - 1] = saved + deltar[i - 1] * term;
      saved = deltal[j - i] * term;
    }
    biatx[j] = saved;
  }
}

// Checks the order, the count, the knot runs, and that the sorted data interlace with the knots so
// that every datum lies in the support of its own B-spline. Each failure posts its own code and
// returns false.
template <class T>
bool KnotDataCheck(const char* xname, const char* kname, int n, const T* data, int k, const T* t) {
  // Parameter name used in message 3100. It is "NDATA" when kname is "KORDER". Otherwise it is N,
  // the first letter of xname, then DATA: xname "Y" gives "NYDATA", and an empty xname gives "N
  // DATA".
  const std::string count = std::strcmp(kname, "KORDER") == 0
                                ? std::string("NDATA")
                                : std::string("N") + (xname[0] ? xname[0] : ' ') + "DATA";
  if (k < 1) {
    nml_error_set_int(1, k);
    nml_error_set_string(1, xname);
    nml_error_set_string(2, kname);
    nml_error_post(NML_TERMINAL, 3099);
    return false;
  }
  if (n < k) {
    nml_error_set_int(1, n);
    nml_error_set_int(2, k);
    nml_error_set_string(1, xname);
    nml_error_set_string(2, kname);
    nml_error_set_string(3, count.c_str());
    nml_error_post(NML_TERMINAL, 3100);
    return false;
  }
  if (!KnotRuns(k, t, n, xname, kname, nullptr)) return false;
  // Schoenberg-Whitney: every datum inside the support of "its" B-spline.
  if (!(t[0] <= data[0] && data[0] < t[k])) {
    nml_error_set_string(1, xname);
    nml_error_set_string(2, kname);
    nml_error_set_int(2, k + 1);
    SetReal(1, data[0]);
    SetReal(2, t[0]);
    SetReal(3, t[k]);
    nml_error_post(NML_FATAL, 3103);
    return false;
  }
  // Each interior datum i (1-based) needs t(i) <= x(i) < t(i+k).
  for (int i = 2; i <= n - 1; ++i) {
    if (!(t[i - 1] <= data[i - 1] && data[i - 1] < t[i + k - 1])) {
      nml_error_set_int(1, i - 1);
      nml_error_set_int(2, k - 1 + i);
      SetReal(1, data[i - 1]);
      SetReal(2, t[i - 1]);
      SetReal(3, t[i + k - 1]);
      nml_error_post(NML_FATAL, 3101);
      return false;
    }
  }
  // The last datum uses a closed right end, t(n) < x(n) <= t(n+k), so a datum equal to the last
  // knot is accepted. With n == 1 the first check has already covered it.
  if (n >= 2 && !(t[n - 1] < data[n - 1] && data[n - 1] <= t[n + k - 1])) {
    SetReal(1, data[n - 1]);
    SetReal(2, t[n - 1]);
    SetReal(3, t[n + k - 1]);
    nml_error_post(NML_FATAL, 3102);
    return false;
  }
  return true;
}

// Builds the n-by-n collocation matrix in band storage with lda rows and k-1 diagonals on each
// side, then solves it through NML_L2LRB. bscoef first serves as the buffer for the B-spline
// values of one row, and the solve then writes the coefficients into it. scratch first holds
// deltar and deltal (2k), then wk and fac for the solve.
template <class T>
void Splint(int n, const T* x, const T* f, int k, const T* t, T* bscoef, T* q, int lda, T* scratch,
            int* iperm) {
  // The whole band is cleared because each row writes only its k nonzero entries.
  std::fill(q, q + static_cast<std::size_t>(lda) * n, T(0));
  T* deltar = scratch;
  T* deltal = scratch + k;
  int left = k;
  for (int i = 1; i <= n; ++i) {
    const T xi = x[i - 1];
    // left starts at no less than i and moves right while t[left] <= xi. It is capped at min(i+k,
    // n+1) - 1, so row i's k columns stay inside 1..n.
    left = nml_i_max(left, i);
    while (t[left] <= xi) {
      ++left;
      if (left >= nml_i_min(i + k, n + 1)) {
        --left;
        break;
      }
    }
    Bsplvb(t, k, xi, left, bscoef, deltar, deltal);
    // Column c (1-based) takes the value at band row k+i-c-1 (0-based), which puts the diagonal at
    // row k-1. For k = 4 and i = c, that is row 3.
    for (int j = 1; j <= k; ++j) {
      const int c = left - k + j;
      q[static_cast<std::size_t>(c - 1) * lda + (k + i - c - 1)] = bscoef[j - 1];
    }
  }
  // The band has equal lower and upper widths of k-1.
  const int lower = k - 1, path = 1;
  T* wk = scratch;
  T* fac = scratch + n;
  NML_L2LRB(&n, q, &lda, &lower, &lower, f, &path, bscoef, fac, iperm, wk);
}

// The remembered index of an interval search, one per thread and search.
template <class T, int Which>
int& RememberedIndex() {
  thread_local int ilo = 1;
  return ilo;
}

// Finds left with t(left) <= x < t(left+1) in the 1-based array t(1..lxt). mflag is -1 below t(1),
// 1 above t(lxt), and 0 otherwise. The search starts from the remembered ilo, gallops outward with
// doubling steps, then bisects, so nearby successive x are found in few steps.
template <class T>
void Interv(const T* t, int lxt, T x, int* left, int* mflag) {
  int& ilo = RememberedIndex<T, 0>();
  auto at = [t](int i) { return t[i - 1]; };
  // A remembered index below 1 falls back to the first knot.
  if (ilo < 1) ilo = 1;
  int ihi = ilo + 1;
  int istep = 1;
  // When the bracket would start at or past the end, x is either at or beyond the last knot, or
  // the bracket becomes the last pair.
  if (ihi >= lxt) {
    if (x >= at(lxt)) goto right_end;
    if (lxt < 2) {
      *left = 1;
      *mflag = -1;
      return;
    }
    ilo = lxt - 1;
    ihi = lxt;
  }
  // x lies at or right of t(ihi): the bracket moves right with steps 1, 2, 4, … until t(ihi)
  // exceeds x or the end is reached.
  if (x >= at(ihi)) {
    for (;;) {
      ilo = ihi;
      ihi = ilo + istep;
      if (ihi >= lxt) break;
      if (x < at(ihi)) goto bisect;
      istep *= 2;
    }
    // The bracket hit the end, so x is either at or beyond the last knot or bracketed by ilo and
    // lxt.
    if (x >= at(lxt)) goto right_end;
    ihi = lxt;
  } else {
    // x already lies in [t(ilo), t(ihi)), which is answered without a search.
    if (x >= at(ilo)) {
      *left = ilo;
      *mflag = 0;
      return;
    }
    // Gallop left with doubling steps until t(ilo) <= x or the first knot is reached.
    for (;;) {
      ihi = ilo;
      ilo = ihi - istep;
      if (ilo <= 1) break;
      if (x >= at(ilo)) goto bisect;
      istep *= 2;
    }
    ilo = 1;
    if (x < at(1)) {
      *left = 1;
      *mflag = -1;
      return;
    }
  }
// Invariant t(ilo) <= x < t(ihi). The bracket halves until the two ends are adjacent, and ilo is
// then also remembered for the next call.
bisect:
  for (;;) {
    const int middle = (ilo + ihi) / 2;
    if (middle == ilo) {
      *left = ilo;
      *mflag = 0;
      return;
    }
    if (x >= at(middle))
      ilo = middle;
    else
      ihi = middle;
  }
// x >= t(lxt). An x equal to the last knot counts as inside: left steps back over equal end knots
// to the last interval of positive length. For t = 0, 0, 1, 1 and x = 1 this gives left = 2 with
// mflag 0.
right_end:
  *left = lxt;
  if (x == at(lxt)) {
    *mflag = 0;
    while (*left > 1 && at(*left) == x) --*left;
    return;
  }
  *mflag = 1;
}

// Returns the piece left in 1..l with brk(left) <= x < brk(left+1). Points below brk(1) get piece
// 1, and points at or above brk(l) get piece l, so the end pieces extend beyond the breaks.
template <class T>
void IntervBreak(int l, const T* brk, T x, int* left) {
  int& ilo = RememberedIndex<T, 1>();
  auto at = [brk](int i) { return brk[i - 1]; };
  if (l <= 1 || x < at(1)) {
    *left = 1;
    return;
  }
  if (x >= at(l)) {
    *left = l;
    return;
  }
  // at(1) <= x < at(l): bracket from the remembered index, then bisect.
  if (ilo < 1 || ilo >= l) ilo = 1;
  int lo = ilo, hi = ilo + 1, istep = 1;
  // Gallop right, capped at l, or gallop left, floored at 1. Since brk(1) <= x here, the left
  // gallop always ends.
  if (x >= at(hi)) {
    while (hi < l && x >= at(hi)) {
      lo = hi;
      hi = std::min(l, lo + istep);
      istep *= 2;
    }
  } else {
    while (x < at(lo)) {
      hi = lo;
      lo = std::max(1, hi - istep);
      istep *= 2;
    }
  }
  // Bisect until hi = lo + 1; then brk(lo) <= x < brk(hi).
  while (hi - lo > 1) {
    const int middle = (lo + hi) / 2;
    if (x >= at(middle))
      lo = middle;
    else
      hi = middle;
  }
  // The found piece becomes the start of the next search.
  ilo = lo;
  *left = lo;
}

// Value or derivative ideriv at x of the spline with coefficients a(1..n) and knots t(1..n+k). The
// result is 0 when ideriv >= k or when Interv puts x outside [t(1), t(n+k)]. The k active
// coefficients go into aj, are differenced ideriv times, and are then combined convexly down to
// one value.
template <class T>
T Bvalue(int ideriv, T x, int k, const T* t, int n, const T* a, T* aj, T* dl, T* dr) {
  if (ideriv >= k) return 0;
  int i = 0, mflag = 0;
  Interv(t, n + k, x, &i, &mflag);
  if (mflag != 0) return 0;
  // Order 1 is piecewise constant, so the value is the coefficient of the interval.
  if (k == 1) return a[i - 1];
  const int km1 = k - 1;
  int jcmin = 1;
  const int imk = i - k;
  // For i < k there are fewer than k coefficients to the left. The missing aj entries are zeroed,
  // and dl is padded with its last valid distance so that no knot before t(1) is read.
  if (imk < 0) {
    jcmin = 1 - imk;
    for (int j = 1; j <= i; ++j) dl[j - 1] = x - t[i - j];
    for (int j = i; j <= km1; ++j) {
      aj[k - j - 1] = 0;
      dl[j - 1] = dl[i - 1];
    }
  } else {
    for (int j = 1; j <= km1; ++j) dl[j - 1] = x - t[i - j];
  }
  int jcmax = k;
  const int nmi = n - i;
  // For i > n the same padding applies on the right, with jcmax = k + n - i coefficients
  // available.
  if (nmi < 0) {
    jcmax = k + nmi;
    for (int j = 1; j <= jcmax; ++j) dr[j - 1] = t[i + j - 1] - x;
    for (int j = jcmax; j <= km1; ++j) {
      aj[j] = 0;
      dr[j - 1] = dr[jcmax - 1];
    }
  } else {
    for (int j = 1; j <= km1; ++j) dr[j - 1] = t[i + j - 1] - x;
  }
  // Loads only the coefficients that exist, a(i-k+jc) for jc in jcmin..jcmax.
  for (int jc = jcmin; jc <= jcmax; ++jc) aj[jc - 1] = a[imk + jc - 1];
  // After j passes, aj holds the k-j coefficients of the j-th derivative, each scaled by (k-j)
  // over its knot span.
  for (int j = 1; j <= ideriv; ++j) {
    const int kmj = k - j;
    const T fkmj = static_cast<T>(kmj);
    for (int jj = 1; jj <= kmj; ++jj)
      aj[jj - 1] = (aj[jj] - aj[jj - 1]) / (dl[kmj - jj] + dr[jj - 1]) * fkmj;
  }
  // Each pass blends neighbours with weights dr and dl over their sum. This lowers the count by
  // one until aj[0] holds the value.
  for (int j = ideriv + 1; j <= km1; ++j) {
    const int kmj = k - j;
    for (int jj = 1; jj <= kmj; ++jj)
      aj[jj - 1] = (aj[jj - 1] * dr[jj - 1] + aj[jj] * dl[kmj - jj]) / (dl[kmj - jj] + dr[jj - 1]);
  }
  return aj[0];
}

// Validated entry to Bvalue: order, derivative, n >= k, and the knot runs are checked in that
// order. The function returns 0 after any failure, so callers must read the error state to tell
// that 0 apart from a true value.
template <class T>
T B2der(int ideriv, T x, int k, const T* t, int n, const T* a, T* w1, T* w2, T* w3) {
  static const char* kName = "NML_B2DER";
  if (k < 1) {
    nml_error_set_int(1, k);
    PostOwn(kName, NML_TERMINAL, 3031);
    return 0;
  }
  if (ideriv < 0) {
    nml_error_set_int(1, ideriv);
    PostOwn(kName, NML_TERMINAL, 3033);
    return 0;
  }
  if (n < k) {
    nml_error_set_int(1, n);
    nml_error_set_int(2, k);
    PostOwn(kName, NML_TERMINAL, 3032);
    return 0;
  }
  if (!B3int(k, t, n)) return 0;
  return Bvalue(ideriv, x, k, t, n, a, w1, w2, w3);
}

// Converts the B-spline form to piecewise polynomial form. brk(1) is t(k), and each interval of
// positive length adds its right end as the next break. Column lp of pp holds the derivatives of
// orders 0..k-1 at the left end of piece lp, so brk needs l+1 entries and pp needs k*l.
template <class T>
void B3cpp(int k, const T* t, int n, const T* a, int* l, T* brk, T* pp, T* scratch, T* biatx,
           T* deltal, T* deltar) {
  nml::NameScope scope("NML_B3CPP");
  auto sc = [scratch, k](int i, int j) -> T& { return scratch[(j - 1) * k + (i - 1)]; };
  auto ppm = [pp, k](int m, int j) -> T& { return pp[(j - 1) * k + (m - 1)]; };
  brk[0] = t[k - 1];
  int lp = 0;
  for (int left = k; left <= n; ++left) {
    // Repeated knots give empty intervals, which produce no piece.
    if (t[left - 1] == t[left]) continue;
    ++lp;
    brk[lp] = t[left];
    if (k == 1) {
      ppm(1, lp) = a[left - 1];
      continue;
    }
    // sc column 1 takes the k active coefficients. Column j+1 then holds the coefficients of the
    // j-th derivative, divided only by positive knot spans.
    for (int i = 1; i <= k; ++i) sc(i, 1) = a[left - k + i - 1];
    for (int j = 1; j <= k - 1; ++j) {
      for (int i = 1; i <= k - j; ++i) {
        const T diff = t[left + i - 1] - t[left + i - (k - j) - 1];
        if (diff > 0) sc(i, j + 1) = (sc(i + 1, j) - sc(i, j)) / diff * static_cast<T>(k - j);
      }
    }
    // The same recurrence as Bsplvb, taken at x = t(left). After step j, biatx holds the order j+1
    // B-splines, which are dotted with derivative column k-j to give the Taylor coefficient of
    // that order.
    biatx[0] = 1;
    ppm(k, lp) = sc(1, k);
    for (int j = 1; j <= k - 1; ++j) {
      deltar[j - 1] = t[left + j - 1] - t[left - 1];
      deltal[j - 1] = t[left - 1] - t[left - j];
      T saved = 0;
      for (int i = 1; i <= j; ++i) {
        const T term = biatx[i - 1] / (deltar[i - 1] + deltal[j - i]);
        biatx[i - 1] = saved + deltar[i - 1] * term;
        saved = deltal[j - i] * term;
      }
      biatx[j] = saved;
      ppm(k - j, lp) = Dot(j + 1, biatx, &sc(1, k - j));
    }
  }
  *l = lp;
}

// Checks the order, the count, and the knot runs before B3cpp. work must hold k*(k+3) values:
// biatx, deltal and deltar (k each) come first, followed by the k*k scratch table.
template <class T>
void B2cpp(int k, const T* t, int n, const T* a, int* l, T* brk, T* pp, T* work) {
  nml::NameScope scope("NML_B2CPP");
  if (k < 1) {
    nml_error_set_int(1, k);
    nml_error_post(NML_TERMINAL, 3031);
    return;
  }
  if (n < k) {
    nml_error_set_int(1, n);
    nml_error_set_int(2, k);
    nml_error_post(NML_TERMINAL, 3032);
    return;
  }
  if (!B3int(k, t, n)) return;
  B3cpp(k, t, n, a, l, brk, pp, work + 3 * k, work, work + k, work + 2 * k);
}

// Nested multiplication of one piece: derivative ideriv at distance h from its left end.
template <class T>
T PieceValue(int ideriv, T h, int k, const T* column) {
  // Nested multiplication with column[m-1] as the (m-1)-th derivative gives the Taylor sum with
  // factorials. For k = 2, column = 3, 2 and h = 0.5 at ideriv 0: value = 2, then 2/1*0.5 + 3 = 4.
  T value = 0;
  T fk = static_cast<T>(k - ideriv);
  for (int m = k; m >= ideriv + 1; --m) {
    value = value / fk * h + column[m - 1];
    fk -= 1;
  }
  return value;
}

// Evaluates derivative ideriv at npts strictly increasing points. Every argument check posts
// without returning, so one call can report several errors; the function then gives up if any were
// posted. Otherwise the spline is converted to pp form once, and each point is evaluated through
// IntervBreak and PieceValue.
template <class T>
bool B21gd(int ideriv, int npts, const T* points, int k, const T* t, int n, const T* a, T* results,
           T* pp, T* brk, int* leftidx, T* diff, T* /*temp*/, T* work) {
  nml::NameScope scope("B21GD");
  if (npts < 1) {
    nml_error_set_int(1, npts);
    nml_error_post(NML_TERMINAL, 3123);
  }
  if (ideriv < 0) {
    nml_error_set_int(1, ideriv);
    nml_error_post(NML_TERMINAL, 3108);
  }
  if (k < 1) {
    nml_error_set_int(1, k);
    nml_error_post(NML_TERMINAL, 3031);
  }
  for (int i = 2; i <= npts; ++i) {
    if (points[i - 1] <= points[i - 2]) {
      nml_error_set_int(1, i - 2);
      nml_error_set_int(2, i - 1);
      SetReal(1, points[i - 2]);
      SetReal(2, points[i - 1]);
      nml_error_post(NML_FATAL, 3122);
    }
  }
  if (n < k) {
    nml_error_set_int(1, n);
    nml_error_set_int(2, k);
    nml_error_post(NML_TERMINAL, 3032);
  }
  if (nml_error_code(0) != 0) return false;
  int l = 0;
  B2cpp(k, t, n, a, &l, brk, pp, work);
  // B2cpp posts under its own name scope, so its failure is read from the error type it left.
  if (nml_error_type(1) >= NML_FATAL) return false;
  // The first pass stores each point's piece and its offset from the left break, and the second
  // pass evaluates them.
  for (int i = 0; i < npts; ++i) {
    IntervBreak(l, brk, points[i], &leftidx[i]);
    diff[i] = points[i] - brk[leftidx[i] - 1];
  }
  for (int i = 0; i < npts; ++i) {
    // A polynomial of order k has a zero derivative of order k or higher, so those results are 0
    // without evaluation.
    results[i] = ideriv >= k ? T(0)
                             : PieceValue(ideriv, diff[i], k,
                                          pp + static_cast<std::size_t>(leftidx[i] - 1) * k);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Creation

template <class T>
typename SplineOf<T>::type* Create(int d, int m, const int* orders, const int* ncoefs,
                                   T* const* knots, T* const* coefs) {
  using S = typename SplineOf<T>::type;
  // Sizes that cannot describe a spline are refused as the allocation failure they would
  // become, never handed to the allocator as wrapped-around byte counts.
  std::uint64_t sumKnots = 0, prod = 1;
  // Dimensions are limited to 1..65536 inputs and 0..65536 outputs, and both size arrays must be
  // given. Any order or coefficient count below 1 refuses the spline.
  bool ok = d >= 1 && m >= 0 && d <= (1 << 16) && m <= (1 << 16) && orders && ncoefs;
  for (int i = 0; ok && i < d; ++i) {
    if (orders[i] < 1 || ncoefs[i] < 1) {
      ok = false;
      break;
    }
    // sumKnots totals order + ncoef over all dimensions, and prod is the coefficient count of each
    // output component. For orders 4, 4 and ncoefs 10, 8 that is 26 knots and 80 coefficients.
    sumKnots += static_cast<std::uint64_t>(orders[i]) + ncoefs[i];
    prod *= static_cast<std::uint64_t>(ncoefs[i]);
    if (prod > (std::uint64_t(1) << 40)) ok = false;
  }
  S* sp = nullptr;
  std::uint64_t bytes = 0;
  if (ok) {
    // One block holds the struct, d knot pointers, m coefficient pointers, all knot and
    // coefficient values, and then 3d ints. A single free releases the whole spline.
    const std::uint64_t elems = sumKnots + static_cast<std::uint64_t>(m) * prod;
    bytes = sizeof(S) + (static_cast<std::uint64_t>(d) + m) * sizeof(T*) + elems * sizeof(T) +
            3ull * d * sizeof(int);
    if (elems > (std::uint64_t(1) << 44)) ok = false;
  }
  if (ok) sp = static_cast<S*>(std::malloc(static_cast<std::size_t>(bytes)));
  // Both a refused size and a failed allocation post 202 with the two dimensions and return null.
  if (!sp) {
    nml_error_set_string(1, "domain_dim");
    nml_error_set_int(1, d);
    nml_error_set_string(2, "target_dim");
    nml_error_set_int(2, m);
    nml_error_post(NML_FATAL, 202);
    return nullptr;
  }
  // Carves the block in a fixed order: the pointer tables, the knot arrays one after another, m
  // coefficient arrays of prod values each, then order, num_coef and num_knots.
  char* p = reinterpret_cast<char*>(sp) + sizeof(S);
  sp->knots = reinterpret_cast<T**>(p);
  p += sizeof(T*) * d;
  sp->coef = reinterpret_cast<T**>(p);
  p += sizeof(T*) * m;
  T* data = reinterpret_cast<T*>(p);
  for (int i = 0; i < d; ++i) {
    sp->knots[i] = data;
    data += orders[i] + ncoefs[i];
  }
  for (int j = 0; j < m; ++j) {
    sp->coef[j] = data;
    data += prod;
  }
  int* ints = reinterpret_cast<int*>(data);
  sp->order = ints;
  sp->num_coef = ints + d;
  sp->num_knots = ints + 2 * d;
  sp->domain_dim = d;
  sp->target_dim = m;
  for (int i = 0; i < d; ++i) {
    sp->order[i] = orders[i];
    sp->num_coef[i] = ncoefs[i];
    sp->num_knots[i] = orders[i] + ncoefs[i];
  }
  // Unset arrays hold zeros rather than indeterminate bits.
  std::memset(sp->knots[0], 0, static_cast<std::size_t>(sumKnots + m * prod) * sizeof(T));
  // Knots and coefficients are copied only when given; otherwise they stay zero for the caller to
  // fill.
  if (knots)
    for (int i = 0; i < d; ++i) std::memcpy(sp->knots[i], knots[i], sizeof(T) * sp->num_knots[i]);
  if (coefs)
    for (int j = 0; j < m; ++j) std::memcpy(sp->coef[j], coefs[j], sizeof(T) * prod);
  return sp;
}

// Reads the KNOTS and COEFFICIENTS options, each a table of arrays for the knots or the
// coefficients. Unknown codes go to r.Unknown, and any posted error stops the call before
// allocation.
template <class T>
typename SplineOf<T>::type* CreatePublic(int d, int m, const int* orders, const int* ncoefs,
                                         nml::OptionReader& r) {
  typename SplineOf<T>::type* result = nullptr;
  nml_public(Name<T>("nml_f_spline_create", "nml_d_spline_create"), [&] {
    T** knots = nullptr;
    T** coefs = nullptr;
    for (int code; (code = r.NextCode()) != 0;) {
      switch (code) {
        case NML_COEFFICIENTS:
          coefs = r.Pointer<T*>();
          break;
        case NML_KNOTS:
          knots = r.Pointer<T*>();
          break;
        default:
          r.Unknown();
      }
    }
    if (nml_error_code(0) != 0) return;
    result = Create<T>(d, m, orders, ncoefs, knots, coefs);
  });
  return result;
}

// ---------------------------------------------------------------------------------------
// Evaluation

template <class T>
T ValuePublic(T x, const typename SplineOf<T>::type* sp, nml::OptionReader& r) {
  // Result kept when the body returns early or fails.
  const T nan = Mach(T(), 6);
  T result = nan;
  // Reads only the first domain dimension and the first output. Without a grid option the result
  // is the value at x. NML_GRID returns a newly allocated array through its pointer, and
  // NML_GRID_USER fills the caller's array.
  nml_public(Name<T>("nml_f_spline_value", "nml_d_spline_value"), [&] {
    int ideriv = 0, npts = 0;
    const T* points = nullptr;
    T** newResults = nullptr;
    T* userResults = nullptr;
    bool grid = false;
    for (int code; (code = r.NextCode()) != 0;) {
      switch (code) {
        case NML_DERIV:
          ideriv = r.Int();
          break;
        case NML_GRID:
          npts = r.Int();
          points = r.Pointer<T>();
          newResults = r.Pointer<T*>();
          grid = true;
          break;
        case NML_GRID_USER:
          npts = r.Int();
          points = r.Pointer<T>();
          userResults = r.Pointer<T>();
          grid = true;
          break;
        default:
          r.Unknown();
      }
    }
    if (nml_error_code(0) != 0) return;
    const int k = sp->order[0], n = sp->num_coef[0];
    const T* t = sp->knots[0];
    const T* a = sp->coef[0];
    if (k < 1) {
      nml_error_set_int(1, k);
      nml_error_post(NML_TERMINAL, 3031);
      return;
    }
    if (!grid) {
      std::vector<T> work(3 * static_cast<std::size_t>(k));
      const T v = B2der(ideriv, x, k, t, n, a, work.data(), work.data() + k, work.data() + 2 * k);
      // B2der returns 0 on failure, so the fatal check at either error level turns that 0 into
      // NaN.
      result = nml_error_type(1) >= NML_FATAL || nml_error_type(0) >= NML_FATAL ? nan : v;
      return;
    }
    // There are at most n-k+1 nonempty intervals between t(k) and t(n+1), hence the sizes of pp
    // and brk. work matches the k*(k+3) layout that B2cpp expects.
    const std::size_t m = npts > 0 ? static_cast<std::size_t>(npts) : 0;
    const std::size_t pieces = n >= k ? static_cast<std::size_t>(n - k + 1) : 1;
    std::vector<T> pp(static_cast<std::size_t>(k) * pieces), brk(pieces + 1), diff(m), temp(m),
        work(static_cast<std::size_t>(k) * (k + 3));
    std::vector<int> leftidx(m);
    T* out = nullptr;
    if (newResults) {
      // At least one element is requested, so a null return can only mean the allocation failed,
      // even for zero points.
      out = static_cast<T*>(std::malloc(sizeof(T) * (m ? m : 1)));
      if (!out) {
        nml_error_set_string(1, "order");
        nml_error_set_string(2, "length");
        nml_error_set_int(1, k);
        nml_error_set_int(2, npts);
        nml_error_post(NML_TERMINAL, 202);
        return;
      }
      *newResults = out;
    }
    // Both grid options share the points; the new array, when asked for, is filled and
    // copied to the caller's.
    T* dst = out ? out : userResults;
    // Without any destination there is nothing to write.
    if (!dst) return;
    const bool ok = B21gd(ideriv, npts, points, k, t, n, a, dst, pp.data(), brk.data(),
                          leftidx.data(), diff.data(), temp.data(), work.data());
    // On failure every requested point reads NaN rather than a partial result.
    if (!ok || nml_error_type(0) >= NML_FATAL)
      for (std::size_t i = 0; i < m; ++i) dst[i] = nan;
    if (out && userResults)
      for (std::size_t i = 0; i < m; ++i) userResults[i] = out[i];
  });
  return result;
}

// ---------------------------------------------------------------------------------------
// Least squares

template <class T>
bool LsqCheck(int ndata, int k, const T* t, const T* w, int n) {
  // Checks the order, n >= k, at least n data, the knot runs, and the weights. Any negative weight
  // posts 3046, and all-zero weights, such as 0, 0, post 3050.
  if (k < 1) {
    nml_error_set_int(1, k);
    nml_error_post(NML_TERMINAL, 3031);
    return false;
  }
  if (n < k) {
    nml_error_set_int(1, n);
    nml_error_set_int(2, k);
    nml_error_post(NML_TERMINAL, 3032);
    return false;
  }
  if (ndata < n) {
    nml_error_set_int(1, n);
    nml_error_set_int(2, ndata);
    nml_error_post(NML_TERMINAL, 3051);
    return false;
  }
  if (!KnotRuns(k, t, n, "X", nullptr, nullptr)) return false;
  bool any = false;
  for (int i = 0; i < ndata; ++i) {
    if (w[i] < 0) {
      nml_error_set_int(1, i);
      SetReal(1, w[i]);
      nml_error_post(NML_FATAL, 3046);
      return false;
    }
    if (w[i] != 0) any = true;
  }
  if (!any) {
    nml_error_post(NML_FATAL, 3050);
    return false;
  }
  return true;
}

// In-place factorization of a symmetric banded matrix stored as Q(1,j) = diagonal and Q(i+1,j) =
// element (j+i, j). Each pivot above tiny is replaced by its reciprocal and its subdiagonal by
// multipliers. A pivot at or below tiny zeroes its whole column, so that unknown is dropped.
template <class T>
void Bchfac(T* q, int nbands, int nrow) {
  auto Q = [q, nbands](int i, int j) -> T& { return q[(j - 1) * nbands + (i - 1)]; };
  if (nrow == 1) {
    if (Q(1, 1) > 0) Q(1, 1) = 1 / Q(1, 1);
    return;
  }
  // tiny is the reciprocal of Mach(T(), 2).
  const T tiny = 1 / Mach(T(), 2);
  for (int nn = 1; nn <= nrow; ++nn) {
    if (Q(1, nn) > tiny) {
      Q(1, nn) = 1 / Q(1, nn);
      const int imax = nml_i_min(nbands - 1, nrow - nn);
      int jmax = imax;
      for (int i = 1; i <= imax; ++i) {
        const T ratio = Q(i + 1, nn) * Q(1, nn);
        for (int j = 1; j <= jmax; ++j) Q(j, nn + i) -= Q(j + i, nn) * ratio;
        --jmax;
        Q(i + 1, nn) = ratio;
      }
    } else {
      for (int j = 1; j <= nbands; ++j) Q(j, nn) = 0;
    }
  }
}

// Forward substitution with the stored multipliers, then back substitution with the reciprocal
// pivots, overwriting b. Columns zeroed by Bchfac make their components 0.
template <class T>
void Bchslv(const T* q, int nbands, int nrow, T* b) {
  auto Q = [q, nbands](int i, int j) { return q[(j - 1) * nbands + (i - 1)]; };
  if (nrow == 1) {
    b[0] *= Q(1, 1);
    return;
  }
  for (int nn = 1; nn <= nrow; ++nn) {
    const int jmax = nml_i_min(nbands - 1, nrow - nn);
    for (int j = 1; j <= jmax; ++j) b[j + nn - 1] -= Q(j + 1, nn) * b[nn - 1];
  }
  for (int nn = nrow; nn >= 1; --nn) {
    b[nn - 1] *= Q(1, nn);
    const int jmax = nml_i_min(nbands - 1, nrow - nn);
    for (int j = 1; j <= jmax; ++j) b[nn - 1] -= Q(j + 1, nn) * b[j + nn - 1];
  }
}

// Forms the weighted normal equations of the least-squares fit and solves them. xs must be sorted
// and lie within [t(k), t(n+1)]. q gets k bands over n columns, and scratch holds biatx, deltar
// and deltal (k each).
template <class T>
void B4lsq(int ndata, const T* xs, const T* fs, const T* ws, int k, const T* t, int n, T* bscoef,
           T* q, T* scratch) {
  nml::NameScope scope("NML_B4LSQ ");
  if (xs[0] < t[k - 1]) {
    SetReal(1, xs[0]);
    SetReal(2, t[k - 1]);
    nml_error_post(NML_FATAL, 3053);
    return;
  }
  if (xs[ndata - 1] > t[n]) {
    SetReal(1, xs[ndata - 1]);
    SetReal(2, t[n]);
    nml_error_post(NML_FATAL, 3052);
    return;
  }
  // Both q and the right side accumulate with +=, so both start at zero.
  std::fill(q, q + static_cast<std::size_t>(k) * n, T(0));
  std::fill(bscoef, bscoef + n, T(0));
  T* biatx = scratch;
  T* deltar = scratch + k;
  T* deltal = scratch + 2 * k;
  int left = k;
  for (int i = 0; i < ndata; ++i) {
    while (left < n && t[left] <= xs[i]) ++left;
    Bsplvb(t, k, xs[i], left, biatx, deltar, deltal);
    for (int mm = 1; mm <= k; ++mm) {
      const T dw = biatx[mm - 1] * ws[i];
      const int j = left - k + mm;
      bscoef[j - 1] += dw * fs[i];
      // Column j stores the lower band of row j: entry ll-mm adds w * B_j * B_(j+ll-mm). Its right
      // side adds w * B_j * f.
      for (int ll = mm; ll <= k; ++ll)
        q[static_cast<std::size_t>(j - 1) * k + (ll - mm)] += dw * biatx[ll - 1];
    }
  }
  Bchfac(q, k, n);
  Bchslv(q, k, n, bscoef);
}

// Validates the inputs, sorts x into xs with the permutation iperm, reorders f and w to match, and
// fits. work must hold k*n band entries plus 3k scratch values.
template <class T>
void B2lsq(int ndata, const T* x, const T* f, const T* w, int k, const T* t, int n, T* bscoef,
           T* work, T* xs, T* fs, T* ws, int* iperm) {
  nml::NameScope scope("NML_B2LSQ ");
  if (!LsqCheck(ndata, k, t, w, n)) return;
  // iperm starts as the identity 1..ndata, so after the sort it maps each sorted position to its
  // 1-based source index.
  for (int i = 0; i < ndata; ++i) iperm[i] = i + 1;
  nml_svrgp(ndata, x, xs, iperm);
  for (int i = 0; i < ndata; ++i) {
    fs[i] = f[iperm[i] - 1];
    ws[i] = w[iperm[i] - 1];
  }
  B4lsq(ndata, xs, fs, ws, k, t, n, bscoef, work, work + static_cast<std::size_t>(k) * n);
}

// Fits a spline with nspace coefficients, order 4 unless NML_ORDER says otherwise. Without
// NML_KNOTS the knots are spaced evenly over the data. NML_OPTIMIZE passes those knots as a start
// to NML_B2VLS, which replaces t; otherwise B2lsq fits with fixed knots. The caller owns the
// result, and on failure the spline is freed.
template <class T>
typename SplineOf<T>::type* LeastSquaresPublic(int ndata, const T* xdata, const T* fdata,
                                               int nspace, nml::OptionReader& r) {
  using S = typename SplineOf<T>::type;
  S* result = nullptr;
  nml_public(Name<T>("nml_f_spline_least_squares", "nml_d_spline_least_squares"), [&] {
    int k = 4;
    const T* knots = nullptr;
    const T* weights = nullptr;
    T* sse = nullptr;
    bool optimize = false;
    for (int code; (code = r.NextCode()) != 0;) {
      switch (code) {
        case NML_ORDER:
          k = r.Int();
          break;
        case NML_KNOTS:
          knots = r.Pointer<T>();
          break;
        case NML_WEIGHTS:
          weights = r.Pointer<T>();
          break;
        case NML_SSE:
          sse = r.Pointer<T>();
          break;
        case NML_OPTIMIZE:
          optimize = true;
          break;
        default:
          r.Unknown();
      }
    }
    if (nml_error_code(0) != 0) return;
    const int n = nspace;
    if (k < 1) {
      nml_error_set_int(1, k);
      nml_error_post(NML_TERMINAL, 3031);
      return;
    }
    if (n < k) {
      nml_error_set_int(1, n);
      nml_error_set_int(2, k);
      nml_error_post(NML_TERMINAL, 3032);
      return;
    }
    if (ndata < n) {
      nml_error_set_int(1, n);
      nml_error_set_int(2, ndata);
      nml_error_post(NML_TERMINAL, 3051);
      return;
    }
    // ones keeps the default unit weights alive for the rest of the body.
    std::vector<T> ones;
    if (!weights) {
      ones.assign(static_cast<std::size_t>(ndata), T(1));
      weights = ones.data();
    }
    T* knotArrays[1] = {const_cast<T*>(knots)};
    S* sp = Create<T>(1, 1, &k, &n, knots ? knotArrays : nullptr, nullptr);
    if (!sp) {
      nml_e1mes(0, 0, " ");
      nml_error_set_string(1, "ndata");
      nml_error_set_int(1, ndata);
      nml_error_post(NML_TERMINAL, 201);
      return;
    }
    T* t = sp->knots[0];
    if (!knots) {
      // Worked case: k = 4, n = 6 and data in [0, 3] give 3 intervals with t(4..7) = 0, 1, 2, 3.
      // The shift then makes t(7) = 3.001, and the end loops repeat 0 and 3.001 to fill all 10
      // knots.
      T xmin = xdata[0], xmax = xdata[0];
      for (int i = 1; i < ndata; ++i) {
        xmin = std::min(xmin, xdata[i]);
        xmax = std::max(xmax, xdata[i]);
      }
      const T range = std::fabs(xmax - xmin);
      for (int j = 0; j <= n - k + 1; ++j)
        t[k - 1 + j] = xmin + static_cast<T>(j) * range / static_cast<T>(n - k + 1);
      // An absolute shift puts the largest abscissa inside the last interval; never more
      // than the data's range, where 0.001 stretched the last interval so far beyond the
      // data (spans of 1e-80 and less) that its B-splines underflowed and the fit went wrong.
      t[n] += range > 0 ? std::min(static_cast<T>(0.001), range) : static_cast<T>(0.001);
      // End knots repeat k times, which is the multiplicity that KnotRuns allows.
      for (int i = 0; i < k - 1; ++i) t[i] = t[k - 1];
      for (int i = n + 1; i < n + k; ++i) t[i] = t[n];
    }
    const std::size_t nd = static_cast<std::size_t>(ndata);
    if (optimize) {
      std::vector<T> start(t, t + n + k);
      std::vector<int> iwork(nd);
      std::vector<T> work(static_cast<std::size_t>(2 * k + 6) * n + (7 - k) * k + 3 + 3 * nd);
      T ssq = 0;
      NML_B2VLS(&ndata, xdata, fdata, weights, &k, &n, start.data(), t, sp->coef[0], &ssq,
                iwork.data(), work.data());
      if (nml_error_type(1) >= NML_FATAL || nml_error_type(0) >= NML_FATAL) {
        std::free(sp);
        return;
      }
      if (sse) *sse = ssq * ssq;
      result = sp;
      return;
    }
    std::vector<T> work(static_cast<std::size_t>(k) * (n + 3)), xs(nd), fs(nd), ws(nd);
    std::vector<int> iperm(nd);
    B2lsq(ndata, xdata, fdata, weights, k, t, n, sp->coef[0], work.data(), xs.data(), fs.data(),
          ws.data(), iperm.data());
    if (nml_error_type(1) >= NML_FATAL || nml_error_type(0) >= NML_FATAL) {
      std::free(sp);
      return;
    }
    // The sum of squared residuals is taken at the original data without weights, using the fitted
    // coefficients.
    if (sse) {
      std::vector<T> w3(3 * static_cast<std::size_t>(k));
      T sum = 0;
      for (int i = 0; i < ndata; ++i) {
        const T e =
            B2der(0, xdata[i], k, t, n, sp->coef[0], w3.data(), w3.data() + k, w3.data() + 2 * k) -
            fdata[i];
        sum += e * e;
      }
      *sse = sum;
    }
    result = sp;
  });
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Kernels

template <class T>
void NML_B3INT(const int* korder, const T* knots, const int* ncoef) {
  // Each kernel below dereferences its pointer arguments and forwards them to the matching
  // template in the anonymous namespace.
  B3int(*korder, knots, *ncoef);
}

template <class T>
void nml_bsplvb(const T* t, const int* k, const T* x, const int* left, T* biatx, T* deltar,
                T* deltal) {
  Bsplvb(t, *k, *x, *left, biatx, deltar, deltal);
}

template <class T>
void NML_B2INT(const int* ndata, const T* xdata, const T* fdata, const int* korder, const T* knots,
               T* bscoef, T* work, T* xsorted, T* fsorted, int* iwork) {
  // For interpolation the coefficient count equals the data count, so B3int checks the knots
  // against ndata.
  const int n = *ndata, k = *korder;
  if (!B3int(k, knots, n)) return;
  // iwork first holds the sort permutation, and Splint later reuses it once fsorted is built.
  for (int i = 0; i < n; ++i) iwork[i] = i + 1;
  nml_svrgp(n, xdata, xsorted, iwork);
  for (int i = 0; i < n; ++i) fsorted[i] = fdata[iwork[i] - 1];
  // Equal abscissae cannot be interpolated. 3034 reports the zero-based source indices of the
  // pair.
  for (int i = 1; i < n; ++i) {
    if (xsorted[i] == xsorted[i - 1]) {
      nml_error_set_int(1, iwork[i - 1] - 1);
      nml_error_set_int(2, iwork[i] - 1);
      SetReal(1, xsorted[i]);
      PostOwn("NML_B2INT", NML_FATAL, 3034);
      return;
    }
  }
  if (!KnotDataCheck("X", "KORDER", n, xsorted, k, knots)) return;
  // The band needs k-1 diagonals on each side plus the main one. For k = 4 that is lda = 7,
  // followed by scratch at work + 7n.
  const int lda = 2 * k - 1;
  Splint(n, xsorted, fsorted, k, knots, bscoef, work, lda, work + static_cast<std::size_t>(lda) * n,
         iwork);
}

template <class T>
void nml_knot_data_check(const char* xname, const char* kname, const int* ndata, const T* data,
                         const int* korder, const T* knots) {
  KnotDataCheck(xname, kname, *ndata, data, *korder, knots);
}

template <class T>
void nml_splint(const int* ndata, const T* x, const T* f, const int* k, const T* t, T* bscoef, T* q,
                const int* lda, T* scratch, int* iperm) {
  Splint(*ndata, x, f, *k, t, bscoef, q, *lda, scratch, iperm);
}

template <class T>
T NML_B2DER(const int* ideriv, const T* x, const int* k, const T* t, const int* n, const T* a,
            T* work1, T* work2, T* work3) {
  return B2der(*ideriv, *x, *k, t, *n, a, work1, work2, work3);
}

template <class T>
T nml_bvalue(const int* ideriv, const T* x, const int* k, const T* t, const int* n, const T* a,
             T* work1, T* work2, T* work3) {
  return Bvalue(*ideriv, *x, *k, t, *n, a, work1, work2, work3);
}

template <class T>
void nml_interv(const T* t, const int* lxt, const T* x, int* left, int* mflag) {
  Interv(t, *lxt, *x, left, mflag);
}

template <class T>
void B21GD(const int* ideriv, const int* npts, const T* points, const int* k, const T* t,
           const int* n, const T* a, T* results, T* pp, T* brk, int* leftidx, T* diff, T* temp,
           T* work) {
  B21gd(*ideriv, *npts, points, *k, t, *n, a, results, pp, brk, leftidx, diff, temp, work);
}

template <class T>
void NML_B2CPP(const int* k, const T* t, const int* n, const T* a, int* l, T* brk, T* pp, T* work) {
  B2cpp(*k, t, *n, a, l, brk, pp, work);
}

template <class T>
void NML_B3CPP(const int* k, const T* t, const int* n, const T* a, int* l, T* brk, T* pp,
               T* scratch, T* biatx, T* deltal, T* deltar) {
  B3cpp(*k, t, *n, a, l, brk, pp, scratch, biatx, deltal, deltar);
}

// Evaluates the pp form from B3cpp directly. Every argument check posts without returning, and any
// error, or ideriv >= k, yields 0.
template <class T>
T NML_PPDER(int ideriv, T x, int k, int l, const T* brk, const T* pp) {
  nml::NameScope scope("NML_PPDER");
  if (l < 1) {
    nml_error_set_int(1, l);
    nml_error_post(NML_TERMINAL, 3109);
  }
  if (ideriv < 0) {
    nml_error_set_int(1, ideriv);
    nml_error_post(NML_TERMINAL, 3108);
  }
  if (k < 1) {
    nml_error_set_int(1, k);
    nml_error_post(NML_TERMINAL, 3110);
  }
  if (nml_error_code(0) != 0 || ideriv >= k) return 0;
  int piece = 1;
  IntervBreak(l, brk, x, &piece);
  return PieceValue(ideriv, x - brk[piece - 1], k, pp + static_cast<std::size_t>(piece - 1) * k);
}

template <class T>
void nml_interv_break(int /*k*/, int l, const T* brk, T x, int* left) {
  IntervBreak(l, brk, x, left);
}

template <class T>
void NML_B2LSQ(const int* ndata, const T* x, const T* f, const T* w, const int* k, const T* t,
               const int* n, T* bscoef, T* work, T* xs, T* fs, T* ws, int* iperm) {
  B2lsq(*ndata, x, f, w, *k, t, *n, bscoef, work, xs, fs, ws, iperm);
}

template <class T>
void NML_B4LSQ(const int* ndata, const T* xs, const T* fs, const T* ws, const int* k, const T* t,
               const int* n, T* bscoef, T* q, T* scratch) {
  B4lsq(*ndata, xs, fs, ws, *k, t, *n, bscoef, q, scratch);
}

template <class T>
void nml_lsq_check(const int* ndata, const int* k, const T* t, const T* w, const int* n) {
  LsqCheck(*ndata, *k, t, w, *n);
}

template <class T>
void nml_bchfac(T* q, const int* nbands, const int* nrow) {
  Bchfac(q, *nbands, *nrow);
}

template <class T>
void nml_bchslv(const T* q, const int* nbands, const int* nrow, T* b) {
  Bchslv(q, *nbands, *nrow, b);
}

template <class T>
bool nml_knot_runs(const int* k, const T* t, const int* n, const char* xname) {
  return KnotRuns(*k, t, *n, xname, nullptr, nullptr);
}

// Explicit instantiations for float and double, so callers in other files can link against these
// template kernels.
#define NML_SPLINE_KERNELS(T)                                                                      \
  template void NML_B3INT<T>(const int*, const T*, const int*);                                    \
  template void nml_bsplvb<T>(const T*, const int*, const T*, const int*, T*, T*, T*);             \
  template void NML_B2INT<T>(const int*, const T*, const T*, const int*, const T*, T*, T*, T*, T*, \
                             int*);                                                                \
  template void nml_knot_data_check<T>(const char*, const char*, const int*, const T*, const int*, \
                                       const T*);                                                  \
  template void nml_splint<T>(const int*, const T*, const T*, const int*, const T*, T*, T*,        \
                              const int*, T*, int*);                                               \
  template T NML_B2DER<T>(const int*, const T*, const int*, const T*, const int*, const T*, T*,    \
                          T*, T*);                                                                 \
  template T nml_bvalue<T>(const int*, const T*, const int*, const T*, const int*, const T*, T*,   \
                           T*, T*);                                                                \
  template void nml_interv<T>(const T*, const int*, const T*, int*, int*);                         \
  template void B21GD<T>(const int*, const int*, const T*, const int*, const T*, const int*,       \
                         const T*, T*, T*, T*, int*, T*, T*, T*);                                  \
  template void NML_B2CPP<T>(const int*, const T*, const int*, const T*, int*, T*, T*, T*);        \
  template void NML_B3CPP<T>(const int*, const T*, const int*, const T*, int*, T*, T*, T*, T*, T*, \
                             T*);                                                                  \
  template T NML_PPDER<T>(int, T, int, int, const T*, const T*);                                   \
  template void nml_interv_break<T>(int, int, const T*, T, int*);                                  \
  template void NML_B2LSQ<T>(const int*, const T*, const T*, const T*, const int*, const T*,       \
                             const int*, T*, T*, T*, T*, T*, int*);                                \
  template void NML_B4LSQ<T>(const int*, const T*, const T*, const T*, const int*, const T*,       \
                             const int*, T*, T*, T*);                                              \
  template void nml_lsq_check<T>(const int*, const int*, const T*, const T*, const int*);          \
  template void nml_bchfac<T>(T*, const int*, const int*);                                         \
  template void nml_bchslv<T>(const T*, const int*, const int*, T*);                               \
  template bool nml_knot_runs<T>(const int*, const T*, const int*, const char*);

NML_SPLINE_KERNELS(float)
NML_SPLINE_KERNELS(double)
#undef NML_SPLINE_KERNELS

// ---------------------------------------------------------------------------------------
// Public routines: the variadic and the typed option list over one body.

nml_f_spline* nml_f_spline_create(int d, int m, const int orders[], const int ncoefs[], ...) {
  // The variadic and the typed overloads share one body through an OptionReader. The va_list stays
  // open until the body has read every option.
  va_list ap;
  va_start(ap, ncoefs);
  nml::VaListOptionReader r(nml::Runtime::Math(), 4, ap);
  nml_f_spline* res = CreatePublic<float>(d, m, orders, ncoefs, r);
  va_end(ap);
  return res;
}
nml_f_spline* nml_f_spline_create(int d, int m, const int orders[], const int ncoefs[],
                                  const nml_options& o) {
  nml::TypedOptionReader r(nml::Runtime::Math(), 4, o);
  return CreatePublic<float>(d, m, orders, ncoefs, r);
}
nml_d_spline* nml_d_spline_create(int d, int m, const int orders[], const int ncoefs[], ...) {
  va_list ap;
  va_start(ap, ncoefs);
  nml::VaListOptionReader r(nml::Runtime::Math(), 4, ap);
  nml_d_spline* res = CreatePublic<double>(d, m, orders, ncoefs, r);
  va_end(ap);
  return res;
}
nml_d_spline* nml_d_spline_create(int d, int m, const int orders[], const int ncoefs[],
                                  const nml_options& o) {
  nml::TypedOptionReader r(nml::Runtime::Math(), 4, o);
  return CreatePublic<double>(d, m, orders, ncoefs, r);
}

// Same pattern for evaluation: the reader is built over the trailing options, and the body returns
// NaN on failure.
float nml_f_spline_value(float x, const nml_f_spline* sp, ...) {
  va_list ap;
  va_start(ap, sp);
  nml::VaListOptionReader r(nml::Runtime::Math(), 2, ap);
  const float res = ValuePublic<float>(x, sp, r);
  va_end(ap);
  return res;
}
float nml_f_spline_value(float x, const nml_f_spline* sp, const nml_options& o) {
  nml::TypedOptionReader r(nml::Runtime::Math(), 2, o);
  return ValuePublic<float>(x, sp, r);
}
double nml_d_spline_value(double x, const nml_d_spline* sp, ...) {
  va_list ap;
  va_start(ap, sp);
  nml::VaListOptionReader r(nml::Runtime::Math(), 2, ap);
  const double res = ValuePublic<double>(x, sp, r);
  va_end(ap);
  return res;
}
double nml_d_spline_value(double x, const nml_d_spline* sp, const nml_options& o) {
  nml::TypedOptionReader r(nml::Runtime::Math(), 2, o);
  return ValuePublic<double>(x, sp, r);
}

// Same pattern for least squares. A null result means the fit failed and nothing needs freeing.
nml_f_spline* nml_f_spline_least_squares(int ndata, const float x[], const float f[], int n, ...) {
  va_list ap;
  va_start(ap, n);
  nml::VaListOptionReader r(nml::Runtime::Math(), 4, ap);
  nml_f_spline* res = LeastSquaresPublic<float>(ndata, x, f, n, r);
  va_end(ap);
  return res;
}
nml_f_spline* nml_f_spline_least_squares(int ndata, const float x[], const float f[], int n,
                                         const nml_options& o) {
  nml::TypedOptionReader r(nml::Runtime::Math(), 4, o);
  return LeastSquaresPublic<float>(ndata, x, f, n, r);
}
nml_d_spline* nml_d_spline_least_squares(int ndata, const double x[], const double f[], int n,
                                         ...) {
  va_list ap;
  va_start(ap, n);
  nml::VaListOptionReader r(nml::Runtime::Math(), 4, ap);
  nml_d_spline* res = LeastSquaresPublic<double>(ndata, x, f, n, r);
  va_end(ap);
  return res;
}
nml_d_spline* nml_d_spline_least_squares(int ndata, const double x[], const double f[], int n,
                                         const nml_options& o) {
  nml::TypedOptionReader r(nml::Runtime::Math(), 4, o);
  return LeastSquaresPublic<double>(ndata, x, f, n, r);
}

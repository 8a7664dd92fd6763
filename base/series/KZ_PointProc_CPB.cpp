#include "base/series/KZ_PointProc_CPB.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "base/numerics/KZ_ModelFunctions.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "base/numerics/KZ_Rand.h"
#include "base/numerics/KZ_Stati.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/types/KZ_Range.h"
#include "platform/CrtRand.h"
#include "platform/Strings.h"


namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fits from a start vector; a failed fit keeps the start values, and its half-widths and
// residual variance become not-a-number so that they never pass for a result. Without a
// Jacobian the library steps with differences.
double RunFit(const double* x, const double* y, int m, nml_nlsq_fcn model, double* p,
              const double* start, int n, nml_nlsq_jac jacobian = nullptr) {
  for (int j = 0; j < n; ++j) {
    p[j] = start[j];
    p[n + j] = kNaN;
  }
  const double v = KZ_Stati::NonlinFit(x, y, m, model, p, n, nullptr, nullptr, jacobian);
  return v < 0.0 ? kNaN : v;
}

double Eval(KZ_ModelFunction f, double x, const double* p, int n) {
  double v[8];
  v[0] = x;
  for (int j = 0; j < n; ++j) v[j + 1] = p[j];
  return f(v);
}

// Ro, Fai and their errors from a fitted (a, b) with half-widths (sa, sb).
void Polar(double a, double b, double sa, double sb, double* ro, double* ero, double* fai,
           double* efai) {
  *ro = std::sqrt(a * a + b * b);
  *ero = std::sqrt(sa * sa + sb * sb);
  // Without log-periodic terms (a = b = 0) there is no phase: it is shown as 0.
  *fai = a == 0.0 && b == 0.0 ? 0.0 : std::atan(a / b);
  // The phase's change when a and b move by their errors: a half-width, never below 0.
  *efai = a == 0.0 && b == 0.0 ? 0.0 : std::fabs(std::atan((sa + a) / (b - sb)) - *fai);
}

int FirstAtOrAfter(const double T[], int n, double Tk) {
  int k = 0;
  while (k < n && T[k] < Tk) ++k;
  return k >= n ? n - 1 : k;
}

// The first of the k rows before Tk where the rate fits begin. Before the window's first
// event nothing has been released: the relative rate dE/dt/E is not defined there (infinite
// where E = 0 and dE/dt > 0), and at the first row with energy the slope, a difference with
// the row before, still holds the jump from nothing. The fits begin after both.
int FirstWithEnergy(const double E[], int k) {
  int i = 0;
  while (i < k && !(E[i] > 0.0)) ++i;
  return i > 0 && i < k ? i + 1 : i;
}

// dE/dt / E, and 0 where nothing has been released yet (E = 0).
double RelativeRate(double dE, double E) { return E > 0.0 ? dE / E : 0.0; }

// Time, E, dE/dt (column 2) and dE/dt/E by the two-point mean of E (column 3) as the
// Monte-Carlo operations set them up; extension rows follow when `extend`.
void RateColumns(KZ_MultiVarObj* t, const double T[], const double E[], int n, bool extend,
                 const std::string& timeUnit) {
  double** c = t->m_ppData.data();
  for (int i = 0; i < n; ++i) {
    c[0][i] = T[i];
    c[1][i] = E[i];
  }
  if (extend)
    for (int i = 0; i <= n - 2; ++i) {
      c[0][n + i] = 2.0 * T[n - 1] - T[n - 2 - i];
      c[1][n + i] = E[n - 1];
    }
  t->m_Columns[0].SetAll(n, 0.0, T[n - 1], "Time", timeUnit, KZ_AXIS_X);
  t->m_Columns[1].SetAll(n, 0.0, E[n - 1], "E(t)", "", KZ_AXIS_Y);
  t->m_nColumns = 2;
  t->AddDerivativeColumn(1);
  for (int i = 0; i + 1 < n; ++i) c[3][i] = RelativeRate(2.0 * c[2][i], c[1][i] + c[1][i + 1]);
  c[3][n - 1] = c[3][n - 2];
  t->m_Columns[2].SetAll(n, 0.0, c[2][n - 1], "dE/dt", "", 0);
  t->m_Columns[3].SetAll(n, 0.0, c[3][n - 1], "dE/dt/E", "", 0);
  t->m_nColumns = 4;
  t->m_Columns[3].UpdateRange();
}

// The energy counted may lack a constant: a test whose early part was quiet, or a window
// that begins after the release began, counts from its first event, and every value then
// lacks what the law released before it. The law holds for E - E0, not for E: the rate the
// data show is dE/dt / E = r (E - E0)/E, r the law's rate. Where the offset is fitted it is
// one more parameter, w = (Eref - E0)/Eref, the share of the reference energy Eref (that
// of the last fitted row) that the law accounts for: w = 1 without offset, above 1 where
// energy went uncounted. The rate then is r (1 - (1 - w) q_i) with q_i = Eref/E_i, which
// tl_energyShare holds for the running fit's rows; null while the offset is not fitted.
thread_local const double* tl_energyShare = nullptr;

bool OffsetFitted() { return tl_energyShare != nullptr; }
int LawParams() { return OffsetFitted() ? 7 : 6; }
int PowerParams() { return OffsetFitted() ? 4 : 3; }

class OffsetScope {
 public:
  explicit OffsetScope(const double* q) : before_(tl_energyShare) { tl_energyShare = q; }
  ~OffsetScope() { tl_energyShare = before_; }
  OffsetScope(const OffsetScope&) = delete;
  OffsetScope& operator=(const OffsetScope&) = delete;

 private:
  const double* before_;
};

// The offset's range: energy missing from the count (E0 <= 0), up to 100 times the
// reference. An offset of the other sign would be energy counted that the law never
// released; the law then bends to fit what is no part of it (a window that runs past the
// failure put tc within its last minutes, 195 s off, with an interval of 1 s).
constexpr double kLowestShare = 1.0, kHighestShare = 100.0;

// The exponent alfa's bounds in the power-law fits. At the lower one the law is the
// degenerate valley where c grows without bound; at the upper one, 1, the rate
// -c alfa s^(alfa - 1)/tc no longer grows towards tc: the law is a plain exponential, whose
// tc only scales c and is no failure time.
constexpr float kLowestAlfa = 1e-3f, kHighestAlfa = 1.0f;

const double kRateStart[6] = {0.02, 0.1, -6.0, 0.8, 3.0, 0.0};

// The grid of the rate fit's start (below) over the k points x before Tk: for each of its
// failure times the normalised times s_i, the powers s_i^0.05 and 1/s_i^2 from which the
// exponents' terms grow, and the sums of their squares. None of this depends on the rates,
// so the Monte-Carlo samples, whose rates differ only by their noise, share one grid.
struct RateGrid {
  static constexpr int kTimes = 61;  // failure times
  static constexpr int kAlphas = 19;  // exponents 0.05 .. 0.95
  int k = 0;
  bool usable = false;
  double tc[kTimes] = {};
  double uu[kTimes][kAlphas + 1] = {};
  std::vector<double> si, step, w0;  // [g * k + i]

  RateGrid(const double* x, int points) : k(points) {
    if (k < 6) return;
    const double last = x[k - 1], span = last - x[0];
    if (!(span > 0.0) || !(last > 0.0)) return;
    usable = true;
    si.resize(static_cast<std::size_t>(kTimes) * k);
    step.resize(si.size());
    w0.resize(si.size());
    for (int g = 0; g < kTimes; ++g) {
      // Margins beyond the last point from 1e-3 to 3 times the span, evenly in the log.
      tc[g] = last + span * 1e-3 * std::pow(3000.0, g / 60.0);
      for (int i = 0; i < k; ++i) {
        const std::size_t at = static_cast<std::size_t>(g) * k + i;
        si[at] = (tc[g] - x[i]) / tc[g];
        step[at] = std::pow(si[at], 0.05);
        w0[at] = 1.0 / (si[at] * si[at]);
        double w = w0[at];
        for (int a = 1; a <= kAlphas; ++a) {
          w *= step[at];
          const double u = 0.05 * a * w;
          uu[g][a] += u * u;
        }
      }
    }
  }
};

// The sums of the power law's rate fit at failure time g of the grid, for its 19 exponents
// in one pass over the points (s^(alfa - 2) for alfa = 0.05 a as s^-2 times the a-th power
// of s^0.05): v the data's rate, u the law's for c = 1, q the energy shares where the
// offset is fitted (its sums stay 0 without).
struct GridSums {
  double uv[RateGrid::kAlphas + 1] = {}, vv = 0.0;
  double uqu[RateGrid::kAlphas + 1] = {}, uqv[RateGrid::kAlphas + 1] = {},
         qq[RateGrid::kAlphas + 1] = {};
};

GridSums SumsAt(const RateGrid& grid, int g, const double* y, const double* q) {
  constexpr int A = RateGrid::kAlphas;
  const int k = grid.k;
  const double tc = grid.tc[g];
  GridSums m;
  const double* si = grid.si.data() + static_cast<std::size_t>(g) * k;
  const double* step = grid.step.data() + static_cast<std::size_t>(g) * k;
  const double* w0 = grid.w0.data() + static_cast<std::size_t>(g) * k;
  for (int i = 0; i < k; ++i) {
    const double v = y[i] * tc / si[i];
    double w = w0[i];
    for (int a = 1; a <= A; ++a) {
      w *= step[i];
      const double u = 0.05 * a * w;
      m.uv[a] += u * v;
      if (q) {
        const double uq = u * q[i];
        m.uqu[a] += uq * u;
        m.uqv[a] += uq * v;
        m.qq[a] += uq * uq;
      }
    }
    m.vv += v * v;
  }
  return m;
}

// |v + c u - d u q|^2 over c and d at exponent a (uu the law's own sum): c, the share
// w = 1 - d / c (NaN where c is not negative or the system is singular) and the sum.
struct OffsetCell {
  double c = kNaN, w = kNaN, rss = kNaN;
};

OffsetCell WithOffset(const GridSums& m, double uu, int a) {
  OffsetCell o;
  const double det = uu * m.qq[a] - m.uqu[a] * m.uqu[a];
  if (!(det > 0.0)) return o;
  const double c2 = (m.uqu[a] * m.uqv[a] - m.qq[a] * m.uv[a]) / det,
               d2 = (uu * m.uqv[a] - m.uqu[a] * m.uv[a]) / det;
  o.c = c2;
  o.w = c2 < 0.0 ? 1.0 - d2 / c2 : kNaN;
  o.rss = m.vv + c2 * m.uv[a] - d2 * m.uqv[a];
  return o;
}

// Starts of the rate fit over the k points (x, y) before Tk. The fixed vector (tc = 1.2 Tk)
// lies far from most series: from it the fit ends at a degenerate point, or finds nothing,
// and with Tk near the failure its tc lies after the failure. The log-periodic terms keep
// their fixed start; c, alfa and tc are taken from the pure power-law rate
// y = -c alfa s^(alfa - 1) / tc (a = b = 0) fitted to the data on the grid of exponents and
// of failure times beyond the last point, c by linear least squares in the fit's own
// residual (y tc + c alfa s^(alfa - 1)) / s. The sum of squares over that grid has several
// valleys, and the lowest is not always the one in which the whole law's lowest minimum
// lies: every grid point that no neighbour beats starts a fit, the lowest first, at most
// kMaxRateStarts of them. With too few points no start is found. Where the offset is
// fitted, the rate c u (1 - (1 - w) q) is linear in c and d = c (1 - w) as well, and each
// grid point gives both (w within its bounds, else w = 1); the start's element 6 is w.
constexpr int kMaxRateStarts = 3;

std::vector<std::array<double, 7>> RateStarts(const RateGrid& grid, const double* y) {
  std::vector<std::array<double, 7>> starts;
  if (!grid.usable) return starts;
  constexpr int G = RateGrid::kTimes, A = RateGrid::kAlphas;
  const double inf = std::numeric_limits<double>::infinity();
  const double* q = tl_energyShare;
  const double lowest = kLowestShare;
  double rss[G][A + 1], cs[G][A + 1], ws[G][A + 1];
  for (int g = 0; g < G; ++g) {
    const GridSums m = SumsAt(grid, g, y, q);
    rss[g][0] = inf;
    for (int a = 1; a <= A; ++a) {
      const double uu = grid.uu[g][a];
      rss[g][a] = inf;
      if (!(uu > 0.0)) continue;
      double c = -m.uv[a] / uu, r = m.vv - m.uv[a] * m.uv[a] / uu, w = 1.0;
      if (q) {
        const OffsetCell o = WithOffset(m, uu, a);
        if (o.w > lowest && o.w < kHighestShare) {
          c = o.c;
          w = o.w;
          r = o.rss;
        }
      }
      if (c < 0.0 && std::isfinite(r)) {
        rss[g][a] = r;
        cs[g][a] = c;
        ws[g][a] = w;
      }
    }
  }
  struct Cell {
    double rss;
    int g, a;
  };
  std::vector<Cell> minima;
  for (int g = 0; g < G; ++g)
    for (int a = 1; a <= A; ++a) {
      const double r = rss[g][a];
      if (!std::isfinite(r)) continue;
      bool dominated = false;
      for (int dg = -1; dg <= 1 && !dominated; ++dg)
        for (int da = -1; da <= 1 && !dominated; ++da) {
          const int h = g + dg, b = a + da;
          if ((dg == 0 && da == 0) || h < 0 || h >= G || b < 1 || b > A) continue;
          // Ties go to the earlier cell, so that a flat valley starts one fit.
          dominated = rss[h][b] < r || (rss[h][b] == r && (h < g || (h == g && b < a)));
        }
      if (!dominated) minima.push_back({r, g, a});
    }
  std::sort(minima.begin(), minima.end(),
            [](const Cell& l, const Cell& r) { return l.rss < r.rss; });
  for (const Cell& m : minima) {
    if (static_cast<int>(starts.size()) >= kMaxRateStarts) break;
    std::array<double, 7> st;
    std::copy(kRateStart, kRateStart + 6, st.begin());
    st[2] = cs[m.g][m.a];
    st[3] = 0.05 * m.a;
    st[5] = grid.tc[m.g];
    st[6] = ws[m.g][m.a];
    starts.push_back(st);
  }
  return starts;
}

// How much the offset lowers the lowest sum of squares over the start grid of RateStarts
// (the power law's rate with its c, or c and the offset, by linear least squares at each
// failure time and exponent), in residual variances of the lower: a cheap look at whether
// the series shows an offset at all before the law is fitted with it.
double OffsetGainOnGrid(const RateGrid& grid, const double* y, const double* q) {
  if (!grid.usable || !q) return 0.0;
  const int k = grid.k;
  constexpr int G = RateGrid::kTimes, A = RateGrid::kAlphas;
  const double inf = std::numeric_limits<double>::infinity();
  double best0 = inf, best1 = inf;
  for (int g = 0; g < G; ++g) {
    const GridSums m = SumsAt(grid, g, y, q);
    for (int a = 1; a <= A; ++a) {
      const double uu = grid.uu[g][a];
      if (!(uu > 0.0)) continue;
      const double c = -m.uv[a] / uu, r0 = m.vv - m.uv[a] * m.uv[a] / uu;
      if (c < 0.0 && std::isfinite(r0)) best0 = std::min(best0, r0);
      const OffsetCell o = WithOffset(m, uu, a);
      if (o.w > kLowestShare && o.w < kHighestShare && std::isfinite(o.rss))
        best1 = std::min(best1, o.rss);
    }
  }
  if (!std::isfinite(best1)) return 0.0;
  if (!std::isfinite(best0)) return inf;
  const double v1 = best1 / std::max(k - 4, 1);
  return v1 > 0.0 ? (best0 - best1) / v1 : inf;
}

// Starts of the whole law. For small a and b the law's rate is, to first order,
// y tc = -c s^(alfa - 1) (alfa + (alfa a - b omega) cos(omega ln s) - (alfa b + a omega)
// sin(omega ln s)): for given tc, alfa and omega it is linear in its three coefficients, which
// linear least squares (in the fit's residual, divided by s) find on a grid of the three.
// Every grid point that no neighbour beats gives c, a and b from its coefficients and
// starts a fit, the lowest first, at most kMaxPeriodicStarts of them. Without this the
// oscillation's frequency and phase come only from the fixed start, and a history whose
// omega lies elsewhere ends in a minimum of the wrong tc.
//  The first-order law ranks the grid's points poorly where c (a + i b) is not small: the
// law's cos(c s^alfa e^A sin B) then bends the rate by as much as the oscillation itself,
// and the grid's lowest valley may lie at another omega, alfa and tc than the law's. A
// noise-free history of the law with c = -6.3, Ro = 0.11, alfa = 0.82, omega = 3.6 had a
// single valley on the grid, at omega 1.5 and alfa 0.2, from which the fit ended at
// alfa = 0.19, omega = 0.87 and a tc 14 s early with an interval of 1 s, while fits from
// the lowest point of every other omega up to 5.5 found the law itself, 700 times lower in
// the sum of squares. So each omega of the grid starts a fit from its own lowest point as
// well (its tc and alfa lie where that frequency fits best), after the valleys' starts;
// *valleys receives the count of the valleys' starts, which come first.
constexpr int kMaxPeriodicStarts = 6;
constexpr double kOmegas[] = {1.5, 2.0, 2.5, 3.0, 3.5, 4.5, 5.5, 7.0, 9.0, 11.0};
constexpr int kPeriodicOmegas = static_cast<int>(std::size(kOmegas));
constexpr int kPeriodicAlphas = 9;  // 0.1 .. 0.9

std::vector<std::array<double, 6>> PeriodicStarts(const RateGrid& grid, const double* y,
                                                  int* valleys) {
  std::vector<std::array<double, 6>> starts;
  *valleys = 0;
  if (!grid.usable) return starts;
  const int k = grid.k;
  constexpr int G = RateGrid::kTimes, W = static_cast<int>(std::size(kOmegas)),
                A = kPeriodicAlphas;
  struct Cell {
    double rss = std::numeric_limits<double>::infinity(), h[3] = {};
  };
  std::vector<Cell> cells(static_cast<std::size_t>(G) * W * A);
  auto at = [&cells](int g, int w, int a) -> Cell& {
    return cells[(static_cast<std::size_t>(g) * kPeriodicOmegas + w) * kPeriodicAlphas + a];
  };
  std::vector<double> sums(static_cast<std::size_t>(W) * A * 9);
  for (int g = 0; g < G; ++g) {
    const double tc = grid.tc[g];
    std::fill(sums.begin(), sums.end(), 0.0);
    double vv = 0.0;
    const double* si = grid.si.data() + static_cast<std::size_t>(g) * k;
    const double* step = grid.step.data() + static_cast<std::size_t>(g) * k;
    const double* w0 = grid.w0.data() + static_cast<std::size_t>(g) * k;
    for (int i = 0; i < k; ++i) {
      const double v = y[i] * tc / si[i], ls = std::log(si[i]);
      vv += v * v;
      const double step2 = step[i] * step[i];  // s^0.1
      double cw[W], sw[W];
      for (int w = 0; w < W; ++w) {
        cw[w] = std::cos(kOmegas[w] * ls);
        sw[w] = std::sin(kOmegas[w] * ls);
      }
      double base = w0[i];  // s^(alfa - 2) for alfa = 0.1 (a + 1)
      for (int a = 0; a < A; ++a) {
        base *= step2;
        for (int w = 0; w < W; ++w) {
          const double f0 = base, f1 = base * cw[w], f2 = base * sw[w];
          double* S = &sums[(static_cast<std::size_t>(w) * A + a) * 9];
          S[0] += f0 * f0;
          S[1] += f0 * f1;
          S[2] += f0 * f2;
          S[3] += f1 * f1;
          S[4] += f1 * f2;
          S[5] += f2 * f2;
          S[6] += f0 * v;
          S[7] += f1 * v;
          S[8] += f2 * v;
        }
      }
    }
    for (int w = 0; w < W; ++w)
      for (int a = 0; a < A; ++a) {
        const double* S = &sums[(static_cast<std::size_t>(w) * A + a) * 9];
        // The 3 x 3 normal equations by Cramer's rule.
        const double m00 = S[0], m01 = S[1], m02 = S[2], m11 = S[3], m12 = S[4], m22 = S[5];
        const double c00 = m11 * m22 - m12 * m12, c01 = m02 * m12 - m01 * m22,
                     c02 = m01 * m12 - m02 * m11;
        const double det = m00 * c00 + m01 * c01 + m02 * c02;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) continue;
        const double c11 = m00 * m22 - m02 * m02, c12 = m01 * m02 - m00 * m12,
                     c22 = m00 * m11 - m01 * m01;
        Cell& cell = at(g, w, a);
        cell.h[0] = (c00 * S[6] + c01 * S[7] + c02 * S[8]) / det;
        cell.h[1] = (c01 * S[6] + c11 * S[7] + c12 * S[8]) / det;
        cell.h[2] = (c02 * S[6] + c12 * S[7] + c22 * S[8]) / det;
        const double r = vv - (cell.h[0] * S[6] + cell.h[1] * S[7] + cell.h[2] * S[8]);
        // v = -c (alfa, ...): an accelerating rate (c < 0) needs h0 > 0.
        if (cell.h[0] > 0.0 && std::isfinite(r)) cell.rss = r;
      }
  }
  struct Minimum {
    double rss;
    int g, w, a;
  };
  std::vector<Minimum> minima;
  for (int g = 0; g < G; ++g)
    for (int w = 0; w < W; ++w)
      for (int a = 0; a < A; ++a) {
        const double r = at(g, w, a).rss;
        if (!std::isfinite(r)) continue;
        bool dominated = false;
        for (int dg = -1; dg <= 1 && !dominated; ++dg)
          for (int dw = -1; dw <= 1 && !dominated; ++dw)
            for (int da = -1; da <= 1 && !dominated; ++da) {
              const int h = g + dg, o = w + dw, b = a + da;
              if ((dg == 0 && dw == 0 && da == 0) || h < 0 || h >= G || o < 0 || o >= W || b < 0 ||
                  b >= A)
                continue;
              const double q = at(h, o, b).rss;
              dominated = q < r || (q == r && std::make_tuple(h, o, b) < std::make_tuple(g, w, a));
            }
        if (!dominated) minima.push_back({r, g, w, a});
      }
  const auto lower = [](const Minimum& l, const Minimum& r) { return l.rss < r.rss; };
  std::sort(minima.begin(), minima.end(), lower);
  if (minima.size() > static_cast<std::size_t>(kMaxPeriodicStarts))
    minima.resize(kMaxPeriodicStarts);
  *valleys = static_cast<int>(minima.size());
  // The lowest point of each omega not started from already, the lowest of them first.
  std::vector<Minimum> perOmega;
  for (int w = 0; w < W; ++w) {
    Minimum b{std::numeric_limits<double>::infinity(), -1, w, -1};
    for (int g = 0; g < G; ++g)
      for (int a = 0; a < A; ++a)
        if (at(g, w, a).rss < b.rss) b = {at(g, w, a).rss, g, w, a};
    const bool started = std::any_of(minima.begin(), minima.end(), [&b](const Minimum& m) {
      return m.g == b.g && m.w == b.w && m.a == b.a;
    });
    if (b.g >= 0 && !started) perOmega.push_back(b);
  }
  std::sort(perOmega.begin(), perOmega.end(), lower);
  minima.insert(minima.end(), perOmega.begin(), perOmega.end());
  for (const Minimum& m : minima) {
    const Cell& cell = at(m.g, m.w, m.a);
    const double alpha = 0.1 * (m.a + 1), omega = kOmegas[m.w];
    const double c = -cell.h[0] / alpha;
    const double q1 = -cell.h[1] / c, q2 = -cell.h[2] / c;
    const double D = -(alpha * alpha + omega * omega);
    const std::array<double, 6> st = {(-alpha * q1 + omega * q2) / D, (alpha * q2 + omega * q1) / D,
                                      c, alpha, omega, grid.tc[m.g]};
    starts.push_back(st);
  }
  return starts;
}

// Weights of the rate fits' points. The scatter of dE/dt/E is a share of the rate itself
// (each energy increment is off by a share of its own size), and the rate grows many times
// towards the failure: unweighted, the last few points, with the largest scatter, decide the
// fit, and a noisy rise there is fitted by a failure time just after the data. Each point is
// weighed by the inverse of the rate about it (a local straight line through its neighbours'
// rates, so that the weights follow the trend, not each point's own noise), scaled so that
// the median weight is 1. The weights depend on the data only, never on the parameters.
thread_local const double* tl_rateWeights = nullptr;

inline double RateWeight(int i) { return tl_rateWeights ? tl_rateWeights[i] : 1.0; }

class RateWeights {
 public:
  RateWeights(const double* y, int k) : before_(tl_rateWeights) {
    if (k < 6) return;
    const int h = std::max(3, k / 40);
    std::vector<double> sy(static_cast<std::size_t>(k) + 1, 0.0), sjy(sy.size(), 0.0);
    for (int j = 0; j < k; ++j) {
      const double v = std::isfinite(y[j]) ? y[j] : 0.0;
      sy[j + 1] = sy[j] + v;
      sjy[j + 1] = sjy[j] + j * v;
    }
    std::vector<double> level(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) {
      const int l = std::max(0, i - h), r = std::min(k - 1, i + h);
      const double n = r - l + 1, s1 = (l + r) * n / 2.0;
      double s2 = 0.0;
      for (int j = l; j <= r; ++j) s2 += static_cast<double>(j) * j;
      const double t0 = sy[r + 1] - sy[l], t1 = sjy[r + 1] - sjy[l], den = n * s2 - s1 * s1;
      const double b = den > 0.0 ? (n * t1 - s1 * t0) / den : 0.0, a = (t0 - b * s1) / n;
      level[i] = std::fabs(a + b * i);
    }
    std::vector<double> sorted(level);
    std::nth_element(sorted.begin(), sorted.begin() + k / 2, sorted.end());
    const double median = sorted[k / 2];
    if (!(median > 0.0) || !std::isfinite(median)) return;
    // Stretches without a rate (no energy released) keep a weight of at most 100.
    w_.resize(level.size());
    for (int i = 0; i < k; ++i) w_[i] = median / std::max(level[i], 0.01 * median);
    tl_rateWeights = w_.data();
  }
  ~RateWeights() { tl_rateWeights = before_; }
  RateWeights(const RateWeights&) = delete;
  RateWeights& operator=(const RateWeights&) = delete;

 private:
  const double* before_;
  std::vector<double> w_;
};

// The residuals f0 = wt (Y - r) of the law without offset turned into wt (Y - r g) with
// g = 1 - (1 - w) q: f0 + (1 - w) q (wt Y - f0).
void WithOffset(int m, double w, float f[]) {
  for (int i = 0; i < m; ++i) {
    if (f[i] == 1e10f) continue;  // at or after tc
    const double wy = RateWeight(i) * KZ_FitY[i], f0 = f[i];
    f[i] = static_cast<float>(f0 + (1.0 - w) * tl_energyShare[i] * (wy - f0));
  }
}

// The Jacobian of the law without offset (np columns, f0 its residuals) turned into that of
// WithOffset, with w's column np: each row times g, and -q (wt Y - f0) for w.
void JacWithOffset(int m, int np, double w, const float f0[], float fjac[], int ldfjac) {
  for (int i = 0; i < m; ++i) {
    float* row = fjac + static_cast<std::size_t>(i) * ldfjac;
    if (f0[i] == 1e10f) {
      row[np] = 0.0f;
      continue;
    }
    const double q = tl_energyShare[i], g = 1.0 - (1.0 - w) * q;
    for (int j = 0; j < np; ++j) row[j] = static_cast<float>(row[j] * g);
    row[np] = static_cast<float>(-q * (RateWeight(i) * KZ_FitY[i] - f0[i]));
  }
}

// The power-law part of the rate law alone (a = b = 0): the rate -c alfa s^(alfa - 1) / tc,
// s = (tc - t)/tc, for p = (c, alfa, tc), as observation minus model.
void ResPowerRate(int m, int, float p[], float f[]) {
  const double c = p[0], alpha = p[1], tc = p[2];
  const double* ls = KZ_FitLogTimesToFailure(m, tc);
  for (int i = 0; i < m; ++i)
    f[i] = std::isnan(ls[i])
               ? 1e10f
               : static_cast<float>(RateWeight(i) * (KZ_FitY[i] + c * alpha *
                                                           std::exp((alpha - 1.0) * ls[i]) / tc));
}

// Its Jacobian in closed form: with E = s^(alfa - 1), the model term is c alfa E / tc, and tc
// moves ln s by x / (tc^2 s).
void JacPowerRate(int m, int, float p[], float fjac[], int ldfjac) {
  const double c = p[0], alpha = p[1], tc = p[2];
  const double* ls = KZ_FitLogTimesToFailure(m, tc);
  for (int i = 0; i < m; ++i) {
    float* row = fjac + static_cast<std::size_t>(i) * ldfjac;
    if (std::isnan(ls[i])) {  // the residual is a constant there
      std::fill(row, row + 3, 0.0f);
      continue;
    }
    const double s = (tc - KZ_FitX[i]) / tc, du = KZ_FitX[i] / (tc * tc * s);
    const double e = RateWeight(i) * std::exp((alpha - 1.0) * ls[i]) / tc;
    row[0] = static_cast<float>(alpha * e);
    row[1] = static_cast<float>(c * e * (1.0 + alpha * ls[i]));
    row[2] = static_cast<float>(c * alpha * e * ((alpha - 1.0) * du - 1.0 / tc));
  }
}

// The power-law rate's best c for given alfa and tc by linear least squares over the points
// that have a time to failure (ln s is a number), kept to c <= 0 (a positive c is no
// accelerating rate), and with f given the residuals at that c. Where the offset is fitted,
// c and d = c (1 - w) together (the rate c G (1 - (1 - w) q) is linear in both), kept to
// w within its bounds (else w = 1); *share receives w.
template <typename Y>
double ProfileC(int m, double alpha, double tc, const double* ls, const Y* y, float* f,
                double* share = nullptr) {
  thread_local std::vector<double> g;  // the rate per unit of c
  g.resize(static_cast<std::size_t>(m));
  const double* q = tl_energyShare;
  double gy = 0.0, gg = 0.0, hy = 0.0, gh = 0.0, hh = 0.0;
  for (int i = 0; i < m; ++i) {
    if (std::isnan(ls[i])) continue;
    const double w = RateWeight(i);
    g[i] = w * alpha * std::exp((alpha - 1.0) * ls[i]) / tc;
    gy += g[i] * w * y[i];
    gg += g[i] * g[i];
    if (q) {
      const double h = -g[i] * q[i];
      hy += h * w * y[i];
      gh += g[i] * h;
      hh += h * h;
    }
  }
  double c = gg > 0.0 ? std::min(0.0, -gy / gg) : 0.0, d = 0.0;
  if (q) {
    const double det = gg * hh - gh * gh;
    if (det > 0.0) {
      const double c2 = (-gy * hh + hy * gh) / det, d2 = (-hy * gg + gy * gh) / det;
      const double w = c2 < 0.0 ? 1.0 - d2 / c2 : kNaN;
      if (w > kLowestShare && w < kHighestShare) {
        c = c2;
        d = d2;
      }
    }
  }
  if (share) *share = c < 0.0 ? 1.0 - d / c : 1.0;
  if (f)
    for (int i = 0; i < m; ++i)
      f[i] = std::isnan(ls[i]) ? 1e10f
                               : static_cast<float>(RateWeight(i) * y[i] + c * g[i] -
                                                    (q ? d * g[i] * q[i] : 0.0));
  return c;
}

// The power-law rate with c (and the offset) eliminated, p = (alfa, tc). c and alfa trade
// against each other along a long curved valley in which the fit over all three creeps for
// hundreds of evaluations; over alfa and tc alone the same minimum is reached in a few steps.
void ResPowerRateProfile(int m, int, float p[], float f[]) {
  ProfileC(m, p[0], p[1], KZ_FitLogTimesToFailure(m, p[1]), KZ_FitY, f);
}

// The power-law rate with the offset's w as p[3].
void ResPowerRateOffset(int m, int, float p[], float f[]) {
  ResPowerRate(m, 3, p, f);
  WithOffset(m, p[3], f);
}

void JacPowerRateOffset(int m, int, float p[], float fjac[], int ldfjac) {
  JacPowerRate(m, 3, p, fjac, ldfjac);
  thread_local std::vector<float> f0;
  f0.resize(static_cast<std::size_t>(m));
  ResPowerRate(m, 3, p, f0.data());
  JacWithOffset(m, 3, p[3], f0.data(), fjac, ldfjac);
}

// The whole law's rate residual in the rate's own units: the observed dE/dt/E minus the law's
// rate -F'(s)/(F(s) tc). The library's form of it, (Y tc + F'(s)/F(s))/s, is this times
// tc/s: a weight that grows with tc (tc^2/(tc - t)) for every point in the later half of the
// series, so that on noisy data a later tc lowers the sum of squares by shrinking the noise's
// weight rather than by fitting, and the fit drifts to a later minimum; its sums of squares
// could not be compared with the power law's either. The rate's own units give every tc the
// same scale of noise.
void ResRate(int m, int, float p[], float f[]) {
  KZ_ResLogPeriodicRate(m, 6, p, f);
  const double tc = p[5];
  for (int i = 0; i < m; ++i) {
    if (f[i] == 1e10f) continue;  // at or after tc
    f[i] = static_cast<float>(f[i] * (RateWeight(i) * (tc - KZ_FitX[i]) / (tc * tc)));
  }
}

void JacRate(int m, int, float p[], float fjac[], int ldfjac) {
  KZ_JacLogPeriodicRate(m, 6, p, fjac, ldfjac);
  thread_local std::vector<float> f;
  f.resize(static_cast<std::size_t>(m));
  KZ_ResLogPeriodicRate(m, 6, p, f.data());
  const double tc = p[5];
  for (int i = 0; i < m; ++i) {
    float* row = fjac + static_cast<std::size_t>(i) * ldfjac;
    if (f[i] == 1e10f) continue;  // a constant there: the library's row is 0
    const double x = KZ_FitX[i], w = RateWeight(i);
    const double g = w * (tc - x) / (tc * tc), dg = w * (2.0 * x - tc) / (tc * tc * tc);
    for (int j = 0; j < 5; ++j) row[j] = static_cast<float>(row[j] * g);
    row[5] = static_cast<float>(row[5] * g + f[i] * dg);
  }
}

// The whole law with the offset's w as p[6].
void ResRateOffset(int m, int, float p[], float f[]) {
  ResRate(m, 6, p, f);
  WithOffset(m, p[6], f);
}

void JacRateOffset(int m, int, float p[], float fjac[], int ldfjac) {
  JacRate(m, 6, p, fjac, ldfjac);
  thread_local std::vector<float> f0;
  f0.resize(static_cast<std::size_t>(m));
  ResRate(m, 6, p, f0.data());
  JacWithOffset(m, 6, p[6], f0.data(), fjac, ldfjac);
}

// The power-law rate fit over (c, alfa, tc) from pl[0..2] (and w from pl[3] where the offset
// is fitted), kept to c <= 0, 0 < alfa <= 1 and tc after the last point, so that it cannot
// run off along the valley where c grows without bound while alfa goes to zero; pl receives
// the parameters in pl[0..3] (w = 1 without offset) and their half-widths in pl[4..7], and
// *v the residual variance. False when it does not stand (no fit, or c = 0: no rate at all).
bool PowerRateFit(const double* x, const double* y, int k, double pl[8], double* v) {
  const double last = x[k - 1], span = last - x[0];
  const float lo[4] = {-1e6f, kLowestAlfa, static_cast<float>(last + 1e-6 * span),
                       static_cast<float>(kLowestShare)};
  const float hi[4] = {0.0f, kHighestAlfa, static_cast<float>(last + 10.0 * span),
                       static_cast<float>(kHighestShare)};
  const int np = PowerParams();
  double p[8];
  std::copy(pl, pl + np, p);
  std::fill(p + np, p + 2 * np, kNaN);
  *v = KZ_Stati::NonlinFit(x, y, k, OffsetFitted() ? ResPowerRateOffset : ResPowerRate, p, np,
                           lo, hi, OffsetFitted() ? JacPowerRateOffset : JacPowerRate);
  if (np == 3) {  // the half-widths move up one place for w = 1
    std::copy_backward(p + 3, p + 6, p + 7);
    p[3] = 1.0;
    p[7] = 0.0;
  }
  std::copy(p, p + 8, pl);
  return *v >= 0.0 && pl[0] < 0.0;
}

// A minimum of the rate fit: the six parameters and their half-widths, the offset's w (1
// where it is not fitted) and its half-width, and the residual variance on the whole law's
// degrees of freedom (so that the two laws compare).
struct Found {
  double p[12] = {};
  double w = 1.0, wHalf = 0.0;
  double s2 = kNaN;
};

// The power-law result as a whole-law minimum (a = b = 0, omega 0, their half-widths 0).
Found PowerAsLaw(const double pl[8], double vp, int k) {
  Found f;
  const double w[12] = {0, 0, pl[0], pl[1], 0, pl[2], 0, 0, pl[4], pl[5], 0, pl[6]};
  std::copy(w, w + 12, f.p);
  f.w = pl[3];
  f.wHalf = pl[7];
  const int np = PowerParams(), nl = LawParams();
  f.s2 = vp * (k - np) / std::max(k - nl, 1);
  return f;
}

bool IsPowerLaw(const double* p) { return p[0] == 0.0 && p[1] == 0.0 && p[4] == 0.0; }

// Whether a fit measured an oscillation: the whole law stands and its amplitude Ro =
// sqrt(a^2 + b^2) lies beyond twice its half-width sqrt(sa^2 + sb^2). An amplitude not
// parted from 0 so leaves omega and the phase without meaning (with a = b = 0 they have no
// effect), however narrow their own half-widths: noisy histories of the power law showed
// "Ro=0.00(0.00)" beside an omega of 16.08(0.15), as if measured. The half-widths take the
// rates' residuals as independent, where the running sum of the energy correlates them, and
// come out about half the spread the data allow (see OffsetJackknifeHalfWidth); those
// histories fitted amplitudes of 0.8 to 1.2 half-widths, the law's own oscillations 3 and
// more. Ro and its half-width are the same in the fit's time and the caller's.
constexpr double kOscillationWidths = 2.0;

bool OscillationMeasured(const double* p) {
  if (IsPowerLaw(p)) return false;
  const double ro = std::hypot(p[0], p[1]), half = std::hypot(p[6], p[7]);
  return std::isfinite(half) && ro > kOscillationWidths * half;
}

// A parameter and its half-width (or standard deviation) as the result tables' header lines
// give them, "%.2f(%.2f)"; "-(-)" for a parameter that was not fitted. Where the power law
// stands for the whole law the log-periodic a, b and omega are held as 0 with a half-width of
// 0, which read as "no oscillation, to within 0"; the data said nothing of them. (A parameter
// that was fitted but not determined shows its infinite half-width.)
std::string Shown(double v, double half, bool fitted = true) {
  return fitted ? plat::Format("%.2f(%.2f)", v, half) : std::string("-(-)");
}

// The whole law's fit from start (and w, where the offset is fitted) into *f: its residual
// variance, or not-a-number where it found none, or one that predicts no failure (alfa
// outside 0..1, tc not after the last point) or an offset outside its range.
double LawFit(const double* x, const double* y, int k, const double start[6], double w,
              Found* f) {
  double v;
  if (!OffsetFitted()) {
    v = RunFit(x, y, k, ResRate, f->p, start, 6, JacRate);
    f->w = 1.0;
    f->wHalf = 0.0;
  } else {
    double st[7], p[14];
    std::copy(start, start + 6, st);
    st[6] = w;
    v = RunFit(x, y, k, ResRateOffset, p, st, 7, JacRateOffset);
    std::copy(p, p + 6, f->p);
    std::copy(p + 7, p + 13, f->p + 6);
    f->w = p[6];
    f->wHalf = p[13];
    if (!(f->w >= kLowestShare) || !(f->w < kHighestShare)) v = kNaN;
  }
  if (!(f->p[3] > 0.0 && f->p[3] <= 1.0 && f->p[5] > x[k - 1])) v = kNaN;
  // A parameter the data do not determine (no finite half-width: omega where the series
  // has no oscillation, a and b at 0) leaves the whole law unfitted; the power law stands.
  for (int j = 6; j < 12; ++j)
    if (!std::isfinite(f->p[j])) v = kNaN;
  f->s2 = v;
  return v;
}

// The rate fit over rows 0..k-1 from one start, in stages: the power-law part (c, alfa, tc),
// then the whole law from there. A series without log-periodic oscillation does not
// determine a, b and omega (with a = b = 0 omega has no effect), so the whole fit is refused
// on it, and a whole fit that leaves 0 < alfa <= 1 or puts tc before the last point
// predicts no failure: the power-law fit then stands for the law with a = b = 0. *whole
// receives the whole law's minimum (or the power law standing for it) and *power the power
// law's own minimum (s2 not-a-number when it does not stand); false when neither stands.
// *w: the offset's start, and where the power law stands, its w.
bool RateFitFrom(const double* x, const double* y, int k, double start[6], double* w,
                 Found* whole, Found* power) {
  bool ok = false;
  double pl[8], vp = kNaN;
  const double last = x[k - 1], span = last - x[0];
  const double pls[4] = {start[2], start[3], start[5], *w};
  const float lo[3] = {-1e6f, kLowestAlfa, static_cast<float>(last + 1e-6 * span)};
  const float hi[3] = {0.0f, kHighestAlfa, static_cast<float>(last + 10.0 * span)};
  std::copy(pls, pls + 4, pl);
  std::fill(pl + 4, pl + 8, kNaN);
  // alfa and tc with c eliminated first. When their minimum lies on alfa's lower bound the
  // power law is the degenerate valley itself (c without bound, alfa to zero): it predicts
  // nothing and does not stand; the fit over all three would only creep towards it.
  // Otherwise the fit over all three starts at that minimum, where it confirms it and
  // gives the half-widths.
  double pp[4] = {pl[1], pl[2], kNaN, kNaN};
  bool degenerate = false;
  if (KZ_Stati::NonlinFit(x, y, k, ResPowerRateProfile, pp, 2, lo + 1, hi + 1) >= 0.0) {
    degenerate = pp[0] <= lo[1] * (1.0 + 1e-6);
    std::vector<double> ls(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) ls[i] = KZ_LogTimeToFailure(x[i], pp[1]);
    double share = 1.0;
    const double c = ProfileC(k, pp[0], pp[1], ls.data(), y, nullptr, &share);
    if (c < 0.0) {
      pl[0] = c;
      pl[1] = pp[0];
      pl[2] = pp[1];
      pl[3] = share;
    }
  }
  // c = 0 (its bound) is no rate at all, and from it the whole law has no slope in a, b,
  // alfa and omega: the library would stop the run on its singular factor.
  const bool stands = !degenerate && PowerRateFit(x, y, k, pl, &vp);
  *power = Found();
  if (stands) {
    *power = PowerAsLaw(pl, vp, k);
    start[2] = pl[0];
    start[3] = pl[1];
    start[5] = pl[2];
    *w = pl[3];
  }
  if (!std::isnan(LawFit(x, y, k, start, *w, whole))) {
    ok = true;
  } else if (stands) {
    *whole = *power;
    ok = true;
  }
  return ok;
}

// The fit's verdict. Minima whose sums of squares differ by less than the noise (four times
// the residual variance, about the 95 % level of one parameter) fit the data equally well:
// when one of them puts tc elsewhere, beyond both intervals, the data do not decide the
// failure time (kRateAmbiguous). A failure time within the data's last sampling step is no
// prediction either (kRateAtEnd): the fit has only found that the series ends. Nor is one
// whose interval reaches back to the data (kRateOnEdge, see OnTheEdge).
// An exponent on either of its bounds predicts nothing either (kRateOnBound, see
// ExponentOnBound).
enum RateOutcome {
  kRateFailed = 0,
  kRateFitted,
  kRateAmbiguous,
  kRateAtEnd,
  kRateOnEdge,
  kRateOnBound
};

struct RateFitResult {
  RateOutcome outcome = kRateFailed;
  double p[12] = {};  // the lowest minimum's parameters and half-widths (the fit's time)
  double w = 1.0, wHalf = 0.0;  // the offset's share (1: none) and its half-width
  bool offset = false;  // whether the offset was fitted
  // Where it was: the failure time's half-width by the block jackknife (see
  // OffsetJackknifeHalfWidth), not-a-number where it was not measured.
  double jackHalf = kNaN;
  double s2 = kNaN;
  double otherTc = kNaN, otherHalfWidth = kNaN;  // an equally good minimum elsewhere
  bool unbounded = false;  // failed: the lowest minimum gave tc no half-width
  // Another minimum that noise of the data's own size could make the lowest: the
  // Monte-Carlo samples start from it as well as from the lowest.
  bool hasRival = false;
  Found rival;
  // The power law's own lowest minimum where the whole law's was weighed against it.
  bool hasPower = false;
  Found power;
  // How far the failure time may lie off for a law that the history does not follow (see
  // MisfitError), in the caller's time; not-a-number where it was not measured. `misfit`:
  // failed because no fit without the last stretch of its rows finds a failure time.
  double misfitError = kNaN;
  bool misfit = false;
  // How far the failure time moves when the classic law is fitted instead (see
  // ClassicLawError), in the caller's time; not-a-number where it was not measured.
  double lawError = kNaN;
};

// Minima farther apart in the sum of squares than this many residual variances are no
// rivals for a Monte-Carlo sample whose noise is the data's own: a perturbation of that
// size moves the difference by a few times its square root.
constexpr double kRivalVariances = 36.0;

// Whether a minimum's exponent lies on one of its bounds (kLowestAlfa, kHighestAlfa), where
// the law found predicts no failure time. The power-law fit stops on a bound; the whole
// law's fit, which has none, is taken only up to 1, and started from the power law's
// exponent on it ends there or just below (0.998 +- 0.002). Within kAlfaNearOne of 1 the
// law's rate grows by less than 2.4 % while s falls a hundredfold (0.01^-0.005 = 1.023): no
// acceleration a failure time could be read from. Noisy exponentials were given failure
// times at alfa=1.00(0.00) (tc = 1085.69 +- 43.38 for data ending at 1028.37).
constexpr double kAlfaNearOne = 0.005;

bool ExponentOnBound(const double* p) {
  return p[3] <= kLowestAlfa * (1.0 + 1e-6) || p[3] >= kHighestAlfa - kAlfaNearOne;
}

// The lowest of `found` and the verdict on it, over the k points x of the fit.
RateOutcome Decide(const std::vector<Found>& found, const double* x, int k, RateFitResult* r) {
  r->outcome = kRateFailed;
  r->otherTc = r->otherHalfWidth = kNaN;
  r->hasRival = false;
  r->unbounded = false;
  if (found.empty()) return r->outcome;
  const auto best = std::min_element(found.begin(), found.end(),
                                     [](const Found& a, const Found& b) { return a.s2 < b.s2; });
  std::copy(best->p, best->p + 12, r->p);
  r->w = best->w;
  r->wHalf = best->wHalf;
  r->offset = OffsetFitted();
  r->s2 = best->s2;
  r->outcome = kRateFitted;
  const double dof = std::max(k - LawParams(), 1);
  for (const Found& f : found) {
    if (&f == &*best) continue;
    const double apart = std::fabs(f.p[5] - best->p[5]);
    if (!(apart > f.p[11] + best->p[11]) || !(apart > 1e-6 * std::fabs(best->p[5]))) continue;
    const double excess = (f.s2 - best->s2) * dof;
    if (excess < kRivalVariances * best->s2 && (!r->hasRival || f.s2 < r->rival.s2)) {
      r->hasRival = true;
      r->rival = f;
    }
    if (!(excess < 4.0 * best->s2)) continue;
    r->outcome = kRateAmbiguous;
    r->otherTc = f.p[5];
    r->otherHalfWidth = f.p[11];
  }
  // A failure time within the data's last step is said as such first: a fit stopped there
  // (tc on its lower bound, alfa at 1 with it) is a history that may well fail, not one
  // whose law fails nowhere. Past the data, an exponent on its bound is the reason.
  if (r->outcome == kRateFitted && k >= 2 && r->p[5] - x[k - 1] < x[k - 1] - x[k - 2])
    r->outcome = kRateAtEnd;
  if (r->outcome == kRateFitted && ExponentOnBound(r->p)) r->outcome = kRateOnBound;
  // A minimum that leaves tc without a half-width while the data scatter (a fit stopped on a
  // bound, tc pinned where the search ended) has not measured the failure time: hours off
  // with an interval of 0 s is no prediction.
  if (r->outcome == kRateFitted && r->s2 > 0.0 && !(r->p[11] > 0.0 && std::isfinite(r->p[11]))) {
    r->outcome = kRateFailed;
    r->unbounded = true;
  }
  return r->outcome;
}

// The whole law's extra terms (a, b, omega) must earn their place: where they lower the sum
// of squares of the power law's best minimum by less than kNestedF residual variances each
// (an F test of the nested laws at about the 95 % level), the power law stands. Without this
// a noise-free power-law series could end in a log-periodic minimum with a slow omega that
// bends the curve towards another tc (118 for 100) and fits it nearly as well.
constexpr double kNestedF = 3.0;

// Whether the whole law's sum of squares (s2 its residual variance) lies below the power
// law's (sp, on the same degrees of freedom) by more than kNestedF variances per extra term.
bool WholeEarnsItsPlace(double sp, double s2, int k) {
  return (sp - s2) * std::max(k - LawParams(), 1) / 3.0 > kNestedF * s2;
}

// Whether the data over the k points x span at least half a period of the whole law's
// oscillation in log(tc - t), the phase omega * log((tc - x0) / (tc - x_last)) reaching pi.
// A slower term does not oscillate over the data: it bends the power law's curve, which
// the grid's omegas (1.5 and up) were not meant to fit. On the sample's window ending at
// failure a start from an omega's lowest point slid to omega 0.75, a third of a period over
// the data, 35 % lower in the sum of squares than the power law (the running sum's
// residuals are correlated), and its bend moved tc from 5404(7) s to 5509(311) s for a true
// 5400. The noise-free law cut at 65 % of tc, which those starts are for, spans 0.59 periods.
bool HalfAPeriodSpanned(const double* p, const double* x, int k) {
  const double tc = p[5];
  if (!(tc > x[k - 1])) return false;
  return std::fabs(p[4]) * (std::log(tc - x[0]) - std::log(tc - x[k - 1])) >= std::numbers::pi;
}

// The rate fit over the k points (x, y) in the fit's time (see RateFitFrom) from every start
// of RateStarts and PeriodicStarts; the lowest minimum stands (see Decide). The fixed start
// is the last resort.
RateOutcome RateFit(const RateGrid& grid, const double* x, const double* y,
                    const double fixedStart[6], RateFitResult* r) {
  const int k = grid.k;
  const RateWeights weights(y, k);
  std::vector<Found> found, powers;
  if (k >= 6) {  // fewer points than the law's parameters give no prediction
    // The periodic starts take the offset of the lowest power-law start.
    double share = 1.0;
    bool first = true;
    for (auto st : RateStarts(grid, y)) {
      Found f, pw;
      double w = st[6];
      if (first) share = w;
      first = false;
      if (RateFitFrom(x, y, k, st.data(), &w, &f, &pw)) found.push_back(f);
      if (!std::isnan(pw.s2)) powers.push_back(pw);
    }
    int valleys = 0;
    const auto starts = PeriodicStarts(grid, y, &valleys);
    // The starts of each omega's lowest point look for minima at other failure times than
    // the valleys' starts found: one at a failure time already found (within both
    // half-widths) adds nothing to the failure time, and on a noise-free history of another
    // law it fitted an oscillation of 1e-4 that the data do not show, which the valleys' starts
    // had left out. Nor does one whose omega is too slow to oscillate over the data (see
    // HalfAPeriodSpanned): its term only bends the power law's curve.
    std::vector<Found> others;
    for (int i = 0; i < static_cast<int>(starts.size()); ++i) {
      Found f;
      if (std::isnan(LawFit(x, y, k, starts[i].data(), share, &f))) continue;
      (i < valleys ? found : others).push_back(f);
    }
    const bool fromValleys = !found.empty() || !powers.empty();
    std::sort(others.begin(), others.end(),
              [](const Found& a, const Found& b) { return a.s2 < b.s2; });
    for (const Found& f : others) {
      const auto sameTc = [&f](const Found& g) {
        return !(std::fabs(f.p[5] - g.p[5]) > f.p[11] + g.p[11]);
      };
      if (!fromValleys || (HalfAPeriodSpanned(f.p, x, k) &&
                           std::none_of(found.begin(), found.end(), sameTc) &&
                           std::none_of(powers.begin(), powers.end(), sameTc)))
        found.push_back(f);
    }
  }
  if (found.empty()) {
    double start[6];
    std::copy(fixedStart, fixedStart + 6, start);
    Found f;
    f.s2 = OffsetFitted() ? LawFit(x, y, k, start, 1.0, &f)
                          : RunFit(x, y, k, ResRate, f.p, start, 6, JacRate);
    if (!std::isnan(f.s2)) found.push_back(f);
    return Decide(found, x, k, r);
  }
  if (!powers.empty()) {
    const auto lowest = [](const std::vector<Found>& v) {
      return *std::min_element(v.begin(), v.end(),
                               [](const Found& a, const Found& b) { return a.s2 < b.s2; });
    };
    const Found w = lowest(found), pw = lowest(powers);
    // Sums of squares on the same degrees of freedom: the gain per extra term in variances.
    const RateOutcome o =
        !IsPowerLaw(w.p) && !WholeEarnsItsPlace(pw.s2, w.s2, k) ? Decide(powers, x, k, r)
                                                                 : Decide(found, x, k, r);
    r->hasPower = true;
    r->power = pw;
    return o;
  }
  return Decide(found, x, k, r);
}

// A Monte-Carlo sample's rate fit: its data differ from the series' own by noise, so its
// minimum lies near the series' own, and near the rival minimum when there is one; it starts
// from those (a power-law minimum by the power-law fit) instead of the whole grid of starts.
// Where neither start gives a minimum the sample has the full fit.
RateOutcome RateFitNear(const RateGrid& grid, const double* x, const double* y,
                        const double fixedStart[6], const RateFitResult& own, RateFitResult* r) {
  const int k = grid.k;
  const RateWeights weights(y, k);
  std::vector<Found> found;
  for (int which = 0; which < (own.hasRival ? 2 : 1); ++which) {
    const double* start = which == 0 ? own.p : own.rival.p;
    const double w = which == 0 ? own.w : own.rival.w;
    Found f;
    if (IsPowerLaw(start)) {
      double pl[8] = {start[2], start[3], start[5], w};
      double vp;
      if (PowerRateFit(x, y, k, pl, &vp)) found.push_back(PowerAsLaw(pl, vp, k));
      continue;
    }
    if (!std::isnan(LawFit(x, y, k, start, w, &f))) found.push_back(f);
  }
  if (found.empty()) return RateFit(grid, x, y, fixedStart, r);
  return Decide(found, x, k, r);
}

// The offset must earn its place as the law's extra terms must (an F test of the nested
// laws for one parameter): where it lowers the sum of squares by less than this many
// residual variances, the law without offset stands. Neighbouring rates share an energy
// increment (the slope is the mean of the two about a row), so their residuals are
// correlated and the sum of squares falls by about twice what independent points would
// give: nine variances, not the four of the 95 % level.
constexpr double kOffsetF = 9.0;
constexpr double kOffsetWidths = 2.0;

// The offset's fit must show that its interval holds. The energy the offset is measured
// against is a running sum, so each value carries the noise of every increment before it:
// the rates' residuals are correlated over long stretches, and the fit's own half-widths,
// which take them as independent, came out about half the spread of the failure time over
// noisy copies of one history. The failure time is refitted with each of kJackBlocks
// stretches of rows left out in turn (a block jackknife, which keeps the correlation
// within each stretch); the spread of those fits gives the half-width (Student's t for
// kJackBlocks - 1 degrees of freedom at 95 %). Where a fit without one stretch finds no
// failure time, the offset's answer rests on that stretch alone and does not stand.
constexpr int kJackBlocks = 8;
constexpr double kJackT = 2.365;

double OffsetJackknifeHalfWidth(const double* x, const double* y, int k, const double* q,
                                const RateFitResult& with) {
  std::vector<double> wts(static_cast<std::size_t>(k));
  {
    const RateWeights weights(y, k);
    for (int i = 0; i < k; ++i) wts[i] = RateWeight(i);
  }
  const OffsetScope scope(q);
  const double* before = tl_rateWeights;
  double tcs[kJackBlocks];
  std::vector<double> wb(wts.size());
  for (int g = 0; g < kJackBlocks; ++g) {
    wb = wts;
    const int lo = g * k / kJackBlocks, hi = (g + 1) * k / kJackBlocks;
    std::fill(wb.begin() + lo, wb.begin() + hi, 0.0);
    tl_rateWeights = wb.data();
    double tc = kNaN;
    if (IsPowerLaw(with.p)) {
      double pl[8] = {with.p[2], with.p[3], with.p[5], with.w};
      double vp;
      if (PowerRateFit(x, y, k, pl, &vp)) tc = pl[2];
    } else {
      Found f;
      if (!std::isnan(LawFit(x, y, k, with.p, with.w, &f))) {
        tc = f.p[5];
      } else {
        // Without the stretch the oscillation may not be determined (a power law fitted
        // by the whole law): the power law from the same point measures tc then.
        double pl[8] = {with.p[2], with.p[3], with.p[5], with.w};
        double vp;
        if (PowerRateFit(x, y, k, pl, &vp)) tc = pl[2];
      }
    }
    if (!std::isfinite(tc) && q) {
      // From the answer itself the refit may stop on a degenerate step (a power law with
      // its offset, fitted by the whole law, whose oscillation is then undetermined); the
      // staged fit (the power law with c eliminated first, then the whole law) starts
      // afresh. Without the offset a refit that fails keeps the fit's own half-width.
      double start[6];
      std::copy(with.p, with.p + 6, start);
      double w = with.w;
      Found whole, power;
      if (RateFitFrom(x, y, k, start, &w, &whole, &power)) tc = whole.p[5];
    }
    tl_rateWeights = before;
    if (!std::isfinite(tc)) return kNaN;
    tcs[g] = tc;
  }
  double mean = 0.0, ss = 0.0;
  for (const double t : tcs) mean += t / kJackBlocks;
  for (const double t : tcs) ss += (t - mean) * (t - mean);
  const double se = std::sqrt(ss * (kJackBlocks - 1) / kJackBlocks);
  return std::max(kJackT * se, with.p[11]);
}

// The rate fit without offset and, where the energies' shares q are given, with it (see
// tl_energyShare); the fit with offset stands where it gives a prediction, its offset is
// measured, either the fit without gives none or the offset earns its place, and its
// failure time keeps a half-width when stretches of the data are left out (the jackknife's
// half-width then replaces the fit's own where it is wider). Where the offset does not
// earn its place on the start grid already, the law is not fitted with it at all: the
// whole fit with every start costs as much again as the fit without.
RateOutcome RateFitWithOffset(const RateGrid& grid, const double* x, const double* y,
                              const double* q, const double fixedStart[6], RateFitResult* r) {
  const RateOutcome without = RateFit(grid, x, y, fixedStart, r);
  if (!q || grid.k < 8) return without;
  if (!(OffsetGainOnGrid(grid, y, q) > kOffsetF)) return without;
  RateFitResult with;
  RateOutcome o;
  {
    const OffsetScope scope(q);
    o = RateFit(grid, x, y, fixedStart, &with);
  }
  // An offset that its own interval does not part from 0 by twice its half-width is not
  // measured: the fit has bent the law to something else (a window that runs past the
  // failure gave E0 = -4255(4100) with tc in its last minutes).
  if (o != kRateFitted || !(std::fabs(with.w - 1.0) > kOffsetWidths * with.wHalf)) return without;
  const int k = grid.k;
  const double rss0 = r->s2 * (k - 6), rss1 = with.s2 * (k - 7);
  const bool earns = rss0 - rss1 > kOffsetF * with.s2;
  if (without == kRateFitted && !earns) return without;
  with.jackHalf = OffsetJackknifeHalfWidth(x, y, k, q, with);
  if (std::isnan(with.jackHalf)) return without;
  with.p[11] = with.jackHalf;
  *r = with;
  return o;
}

// The rate fits run in a time of their own, u = (t - t0) / span over the fitted rows (0 at
// the first, 1 at the last), on the rate per unit of u (dE/dt/E times span). In u the law is
// the same function of time with other c, a and b (ToTimeUnits), so a history gives the same
// failure time whatever its unit and origin; on seconds since an experiment's start
// (thousands) the single-precision fit had lost the digits that part its last points from tc.
struct TimeScale {
  double t0 = 0.0, span = 1.0;
  double U(double t) const { return (t - t0) / span; }
  double T(double u) const { return t0 + span * u; }
};

// The law of the fit's time in the caller's: s = (tc - t)/tc is r = (tc - t0)/tc times the
// fit's own s, so c takes r^-alfa and (a + i b) the turn e^(-i omega ln r). With tc <= 0 the
// caller's s is no time to failure, and c, a and b stay those of the fit's time.
void ToTimeUnits(const double pu[12], const TimeScale& ts, double p[12]) {
  std::copy(pu, pu + 12, p);
  p[5] = ts.T(pu[5]);
  p[11] = ts.span * pu[11];
  const double r = ts.span * pu[5] / p[5];
  if (!(p[5] > 0.0) || !(r > 0.0) || !std::isfinite(r)) return;
  const double lr = std::log(r), turn = -pu[4] * lr, cs = std::cos(turn), sn = std::sin(turn);
  p[0] = pu[0] * cs - pu[1] * sn;
  p[1] = pu[0] * sn + pu[1] * cs;
  p[2] = pu[2] * std::exp(-pu[3] * lr);
  p[6] = std::hypot(cs * pu[6], sn * pu[7]);
  p[7] = std::hypot(sn * pu[6], cs * pu[7]);
  p[8] = pu[8] * std::exp(-pu[3] * lr);
}

// The fixed start vector (tc = 1.2 Tk) in the fit's time: the reverse of ToTimeUnits.
void FixedStart(double Tk, const TimeScale& ts, double start[6]) {
  std::copy(kRateStart, kRateStart + 6, start);
  const double tc = 1.2 * Tk, r = (tc - ts.t0) / tc;
  start[5] = ts.U(tc);
  if (!(tc > 0.0) || !(r > 0.0) || !std::isfinite(r)) return;
  const double lr = std::log(r), turn = start[4] * lr, cs = std::cos(turn), sn = std::sin(turn);
  const double a = start[0], b = start[1];
  start[0] = a * cs - b * sn;
  start[1] = a * sn + b * cs;
  start[2] *= std::exp(start[3] * lr);
}

// The rows before Tk that the rate fits use, in the fit's time: x = u, y = rate times span.
struct FitRows {
  int first = 0, k = 0;  // rows first..k-1 of the table
  TimeScale ts;
  std::vector<double> x, y;
  // The energies' shares q_i = Eref/E_i (Eref: the last fitted row's energy) of the offset.
  double eref = 0.0;
  std::vector<double> q;
  FitRows(const double* T, const double E[], int n, double Tk) {
    k = FirstAtOrAfter(T, n, Tk);
    first = FirstWithEnergy(E, k);
    const int m = std::max(k - first, 0);
    if (m >= 2 && T[k - 1] > T[first]) ts = {T[first], T[k - 1] - T[first]};
    x.resize(static_cast<std::size_t>(m));
    y.resize(x.size());
    for (int i = 0; i < m; ++i) x[i] = ts.U(T[first + i]);
    if (m > 0) eref = E[first + m - 1];
    Shares(E, &q);
  }
  int m() const { return static_cast<int>(x.size()); }
  // The shares of energies e (of all rows) into *out; empty where a fitted row has none.
  void Shares(const double* e, std::vector<double>* out) const {
    out->resize(x.size());
    for (int i = 0; i < m(); ++i) {
      (*out)[i] = eref / e[first + i];
      if (!(e[first + i] > 0.0) || !std::isfinite((*out)[i])) {
        out->clear();
        return;
      }
    }
  }
  // The energy offset E0 of a fit's share w.
  double Offset(double w) const { return eref * (1.0 - w); }
  void Rates(const double* rate) {
    for (int i = 0; i < m(); ++i) y[i] = rate[first + i] * ts.span;
  }
};

// The rate of the data is a difference quotient (the mean of the slopes on either side, one
// side at the ends, as the table's derivative column), the law's rate an instant one: near
// the failure, where the rate bends fast, the two differ by a small share that noise-free or
// densely sampled data resolve, and the fit then put tc beside the truth with an interval of
// nothing (99.98(0.00) for 100). The law found is turned into the data's difference quotient
// at the fitted rows, and its difference from the instant rate is taken off the data before
// the fit is repeated from there; empty where the law has no value at every row it needs.
// With an offset, the data's rates are the law's times g = 1 - (1 - w) q, and so is the bias.
std::vector<double> QuotientBias(const FitRows& rows, const double* T, int n, const double* p,
                                 double w) {
  const int m = rows.m();
  const double tcu = p[5];
  std::vector<double> d(static_cast<std::size_t>(m), 0.0);
  if (!(tcu > 0.0)) return {};
  auto F = [&](int j, double* value) {
    const double s = (tcu - rows.ts.U(T[j])) / tcu;
    if (!(s > 0.0)) return false;
    *value = Eval(KZ_LogPeriodicModelC, s, p, 5);
    return std::isfinite(*value) && *value != 0.0;
  };
  for (int i = 0; i < m; ++i) {
    const int j = rows.first + i;
    double f0, fb = kNaN, fa = kNaN;
    if (!F(j, &f0) || (j > 0 && !F(j - 1, &fb)) || (j + 1 < n && !F(j + 1, &fa))) return {};
    const double u = rows.ts.U(T[j]);
    const double back = j > 0 ? (f0 - fb) / (u - rows.ts.U(T[j - 1])) : kNaN,
                 ahead = j + 1 < n ? (fa - f0) / (rows.ts.U(T[j + 1]) - u) : kNaN;
    const double slope = j == 0 ? ahead : j + 1 >= n ? back : (back + ahead) / 2;
    const double s = (tcu - u) / tcu;
    const double instant = -Eval(KZ_LogPeriodicModel2, s, p, 5) / (f0 * tcu);
    d[i] = slope / f0 - instant;
    if (w != 1.0 && !rows.q.empty()) d[i] *= 1.0 - (1.0 - w) * rows.q[i];
    if (!std::isfinite(d[i])) return {};
  }
  return d;
}

// Before the difference quotient's bias is taken off, the whole law's extra terms can earn
// their place by fitting that bias alone: a slow oscillation bends the law along the smooth
// departure of the quotient from the instant rate (on a noise-free power law counted from its
// first event, tc 0.4 % late with an interval of a tenth of that). The power law's own
// minimum is therefore weighed against the whole law's once more on the rates with each
// law's bias taken off, both fitted to the power law's corrected rates; where the extra
// terms no longer earn their place the power law stands, and *r and *bias receive it.
// Where the offset is fitted the power law keeps it, measured by the block jackknife again.
bool PowerStandsWithoutBias(const FitRows& rows, const double* T, int n,
                            const double* y, const Found& power, RateFitResult* r,
                            std::vector<double>* bias) {
  const int k = rows.m();
  std::vector<double> d = QuotientBias(rows, T, n, power.p, r->offset ? power.w : 1.0);
  if (d.empty()) return false;
  std::vector<double> yc(y, y + k);
  for (int i = 0; i < k; ++i) yc[i] -= d[i];
  const RateWeights weights(yc.data(), k);
  double pl[8] = {power.p[2], power.p[3], power.p[5], power.w};
  double vp;
  if (!PowerRateFit(rows.x.data(), yc.data(), k, pl, &vp)) return false;
  const Found pf = PowerAsLaw(pl, vp, k);
  Found wf;
  if (!std::isnan(LawFit(rows.x.data(), yc.data(), k, r->p, r->w, &wf)) &&
      WholeEarnsItsPlace(pf.s2, wf.s2, k))
    return false;
  RateFitResult pr;
  if (Decide({pf}, rows.x.data(), k, &pr) != kRateFitted) return false;
  if (pr.offset) {
    pr.jackHalf = OffsetJackknifeHalfWidth(rows.x.data(), yc.data(), k, rows.q.data(), pr);
    if (!std::isfinite(pr.jackHalf)) return false;
    pr.p[11] = std::max(pr.p[11], pr.jackHalf);
  }
  *r = pr;
  bias->swap(d);
  return true;
}

// The fit of `y` repeated with the difference quotient's bias (QuotientBias of the law of *r)
// taken off; *r and `bias` receive the repeated fit and the bias where it stands.
RateOutcome WithoutQuotientBias(const RateGrid& grid, const FitRows& rows, const double* T, int n,
                                const double* y, const double fixed[6], RateOutcome outcome,
                                RateFitResult* r, std::vector<double>* bias) {
  bias->clear();
  if (outcome == kRateFailed && !r->unbounded) return outcome;
  std::vector<double> d = QuotientBias(rows, T, n, r->p, r->offset ? r->w : 1.0);
  if (d.empty()) return outcome;
  std::vector<double> yc(y, y + rows.m());
  for (int i = 0; i < rows.m(); ++i) yc[i] -= d[i];
  RateFitResult again;
  const OffsetScope scope(r->offset && !rows.q.empty() ? rows.q.data() : nullptr);
  const RateOutcome o = RateFitNear(grid, rows.x.data(), yc.data(), fixed, *r, &again);
  if (o == kRateFailed && !again.unbounded) return outcome;
  // The offset's half-width of the failure time measured before holds for the repeated fit.
  again.jackHalf = r->jackHalf;
  if (again.offset && std::isfinite(again.jackHalf))
    again.p[11] = std::max(again.p[11], again.jackHalf);
  // Where the power law stands after all, again and d receive it.
  if (o == kRateFitted && r->hasPower && !IsPowerLaw(again.p))
    PowerStandsWithoutBias(rows, T, n, y, r->power, &again, &d);
  // The bias taken off is that of the law found before, not the truth's: what remains of it
  // is unknown, and the interval holds the whole move the correction made (noise-free, a law
  // sampled at 250 points lay 12 half-widths off without it).
  if (o == kRateFitted && std::isfinite(r->p[5]) && std::isfinite(again.p[5]))
    again.p[11] = std::hypot(again.p[11], again.p[5] - r->p[5]);
  *r = again;
  bias->swap(d);
  return o;
}

// The running sum makes the rates' residuals correlated whether or not the offset is
// fitted: each energy carries the noise of every increment before it, a smooth departure
// that the law's exponent and failure time take up. The fit's own half-width, which takes
// the residuals as independent, then states a failure time 2 % early as within 1 %. The
// block jackknife that measures the offset's fit (OffsetJackknifeHalfWidth) measures the
// fit without it too, on the rates the fit stood on (the difference quotient's bias taken
// off); where it is wider it replaces the fit's own. On noise-free data of the law the
// stretches left out move tc by nothing, and the fit's own half-width stands. A
// log-periodic fit is measured so as well: a stretch left out takes with it part of what
// fixes the oscillation's phase, and the refits' tc moves with it, but the same move is
// what the fit's answer owes to each stretch. Left to its own half-width it stated
// 104.66 +- 3.41 and 99.59 +- 0.31 for a true 100 after a quiet start with 3 % noise, and
// on a history of another law (the classic E = A - B (tc - t)^alpha, noise-free), whose
// slow oscillation bent the law towards it, 106.02 +- 0.12.
void JackknifeWithoutOffset(const FitRows& rows, const std::vector<double>& bias,
                            RateOutcome outcome, RateFitResult* r) {
  const int k = rows.m();
  if (outcome != kRateFitted || r->offset || k < 8) return;
  std::vector<double> y(rows.y);
  if (static_cast<int>(bias.size()) == k)
    for (int i = 0; i < k; ++i) y[i] -= bias[i];
  const double half = OffsetJackknifeHalfWidth(rows.x.data(), y.data(), k, nullptr, *r);
  if (!std::isfinite(half)) return;
  r->jackHalf = half;
  r->p[11] = std::max(r->p[11], half);
}

// The series' own fit before Tk: the rate fit with and without the energy's offset, repeated
// without the difference quotient's bias, its half-width measured by the block jackknife.
RateOutcome OwnFit(const FitRows& rows, const double* T, int n, const double fixed[6],
                   RateFitResult* r, std::vector<double>* bias) {
  const RateGrid grid(rows.x.data(), rows.m());
  const RateOutcome outcome = WithoutQuotientBias(
      grid, rows, T, n, rows.y.data(), fixed,
      RateFitWithOffset(grid, rows.x.data(), rows.y.data(),
                        rows.q.empty() ? nullptr : rows.q.data(), fixed, r),
      r, bias);
  JackknifeWithoutOffset(rows, *bias, outcome, r);
  return outcome;
}

// The shares of the fitted rows left out at their end to see whether the law holds, and
// the fewest rows with which that is tried.
constexpr double kMisfitCuts[2] = {0.2, 0.4};
constexpr int kMisfitRows = 20;
// A move of the failure time within this share of the fitted span is what a
// single-precision fit resolves, no move.
constexpr double kMisfitResolved = 1e-3;
// A shorter fit that finds no failure time but one within this share of its fitted span
// after its own data's end found only that its data end there.
constexpr double kMisfitAtEnd = 0.05;

// Whether a shorter fit that found no failure time ended at its own data's end: after a
// quiet start, with an offset fitted, the rows left may be too few to fix the law, which
// says nothing of the longer fit.
bool AtItsEnd(RateOutcome oc, const RateFitResult& r, const FitRows& rows, const double* T) {
  if (oc == kRateAtEnd) return true;
  double p[12];
  ToTimeUnits(r.p, rows.ts, p);
  const double end = T[rows.k - 1], span = end - T[rows.first];
  return std::isfinite(p[5]) && p[5] - end < kMisfitAtEnd * span;
}

// Where the failure time tc1 of a fit to the rows up to end1 lies before this fit's tc0
// (rows up to end0): it moved by a share kappa of the time the data's end moved by, and a
// failure time that keeps moving so lies kappa (tc0 - end0) / (1 - kappa) off. A share of
// one or more bounds nothing: the move itself is taken. 0 where tc did not move earlier.
double Drift(double tc0, double end0, double tc1, double end1) {
  if (!(tc1 < tc0) || !(end0 > end1)) return 0.0;
  const double kappa = (tc0 - tc1) / (end0 - end1);
  return kappa < 1.0 ? kappa * (tc0 - end0) / (1.0 - kappa) : tc0 - tc1;
}

// The fit to the rows of `shorter` (the first rows of `rows`) for MisfitError, which reads
// only its failure time and verdict. The whole grid of starts and the refit without the
// difference quotient's bias (each as costly as the fit itself) made these fits two thirds
// of all the time spent on a prediction; they start instead from the longer fit `own` and
// from the lowest start of the shorter rows' grid, on rates whose bias is taken off with
// own's law. Both fits share their first row, so the law's s, and with it a, b, c, alfa and
// omega, are the same in either fit's time; only tc (a time) and the offset's share (of
// another reference energy) are carried over. The jackknife's half-width is not measured.
RateOutcome ShorterFit(const FitRows& shorter, const double* T, int n, const double fixed[6],
                       const FitRows& rows, const RateFitResult& own,
                       RateFitResult* r) {
  const RateGrid grid(shorter.x.data(), shorter.m());
  const int k = shorter.m();
  std::vector<double> bias;
  const auto searched = [&] {
    const RateOutcome o = RateFitWithOffset(grid, shorter.x.data(), shorter.y.data(),
                                            shorter.q.empty() ? nullptr : shorter.q.data(),
                                            fixed, r);
    return WithoutQuotientBias(grid, shorter, T, n, shorter.y.data(), fixed, o, r, &bias);
  };
  if (shorter.first != rows.first || !(shorter.ts.span > 0.0) || !(shorter.eref > 0.0) ||
      k < 6)
    return searched();
  const double scale = rows.ts.span / shorter.ts.span;
  const auto carried = [&](const double* p, double w, double out[6], double* wOut) {
    std::copy(p, p + 6, out);
    out[5] *= scale;
    *wOut = 1.0 - (1.0 - w) * rows.eref / shorter.eref;
  };
  double whole[6], w;
  carried(own.p, own.w, whole, &w);
  const bool offset =
      own.offset && !shorter.q.empty() && w >= kLowestShare && w < kHighestShare;
  if (!offset) w = 1.0;
  RateOutcome o = kRateFailed;
  bool none = false;
  {
    const OffsetScope scope(offset ? shorter.q.data() : nullptr);
    // The difference quotient's bias is taken off the rates with the longer fit's law (as
    // WithoutQuotientBias does with the law each fit finds, at the cost of a second fit).
    std::vector<double> yc(shorter.y);
    const std::vector<double> d = QuotientBias(shorter, T, n, whole, offset ? w : 1.0);
    if (static_cast<int>(d.size()) == k)
      for (int i = 0; i < k; ++i) yc[i] -= d[i];
    const RateWeights weights(yc.data(), k);
    const double* x = shorter.x.data();
    const double* y = yc.data();
    // Two starts: the longer fit's minimum (the whole law and its power law), and the lowest
    // start of the grid of the shorter rows, from which a failure time that follows the
    // data's end is found; with fewer rows the extra terms must earn their place again, as
    // in RateFit.
    std::vector<Found> found, powers;
    double pw[6], pwW;
    carried(own.hasPower ? own.power.p : own.p, own.hasPower ? own.power.w : own.w, pw, &pwW);
    double pl[8] = {pw[2], pw[3], pw[5], offset ? pwW : 1.0};
    if (!(pl[3] >= kLowestShare && pl[3] < kHighestShare)) pl[3] = 1.0;
    double vp;
    if (PowerRateFit(x, y, k, pl, &vp)) powers.push_back(PowerAsLaw(pl, vp, k));
    Found f;
    if (!IsPowerLaw(own.p) && !std::isnan(LawFit(x, y, k, whole, w, &f)))
      found.push_back(f);
    else if (!powers.empty())
      found.push_back(powers.back());
    const auto starts = RateStarts(grid, y);
    if (!starts.empty()) {
      auto st = starts.front();
      double sw = st[6];
      Found sf, sp;
      if (RateFitFrom(x, y, k, st.data(), &sw, &sf, &sp)) found.push_back(sf);
      if (!std::isnan(sp.s2)) powers.push_back(sp);
    }
    if (found.empty()) {
      none = true;
    } else if (!powers.empty()) {
      const auto lowest = [](const std::vector<Found>& v) {
        return *std::min_element(v.begin(), v.end(),
                                 [](const Found& a, const Found& b) { return a.s2 < b.s2; });
      };
      const Found lw = lowest(found), lp = lowest(powers);
      o = !IsPowerLaw(lw.p) && !WholeEarnsItsPlace(lp.s2, lw.s2, k) ? Decide(powers, x, k, r)
                                                                     : Decide(found, x, k, r);
      r->hasPower = true;
      r->power = lp;
    } else {
      o = Decide(found, x, k, r);
    }
  }
  // Where neither start bounds the failure time, where it lies is what the evidence is
  // (MisfitError): the whole grid of starts decides it, as for the longer fit.
  if (none || o == kRateFailed) return searched();
  return o;
}

// Whether the law holds for the history, and how far off its failure time may lie where it
// does not. Every interval of the fit assumes the law: its own half-width and the jackknife
// measure the noise about the law, the simulations perturb the fitted curve. A history that
// follows another law (the field's classic E = A - B (tc - t)^alpha, which the fit's law
// approaches only in a limit, with a quiet start) is fitted by a law that bends away from
// it, and the failure time found moves with the data's end: tc 93.1 +- 3.3 and 90.5 +- 0.9
// for a true 100 were stated. The fit is repeated without the last fifth and the last two
// fifths of its rows, and the interval must hold the larger Drift of the two.
//  - A shorter fit bounded with a failure time after this one's, or earlier by a share of
//    one or more, is no evidence: with fewer rows the log-periodic terms may settle on
//    another minimum (4310 for a noise-free 5400 on an experiment's clock).
//  - One whose failure time it could not bound is evidence where that time lies earlier:
//    a history of the classic law fitted as 129.85 +- 0.60 for 100 had its shorter fits
//    end, unbounded, at 93.9 and 75.2.
//  - One that found only its own data's end says nothing.
// For a history of the law itself the fits differ by the noise, and little is added. Where
// every shorter fit tried found nothing, the failure time rests on the data's last stretch
// alone and nothing is predicted (false). *error receives the error in the caller's time
// (0 where too few rows are fitted to cut).
bool MisfitError(const double* T, const double* E, int n, double Tk, const double* rate,
                 const FitRows& rows, const RateFitResult& own, double* error) {
  *error = 0.0;
  const int m = rows.m();
  if (m < kMisfitRows) return true;
  double p0[12];
  ToTimeUnits(own.p, rows.ts, p0);
  const double end0 = T[rows.k - 1];
  int tried = 0, found = 0;
  for (const double share : kMisfitCuts) {
    const int cut = rows.first + static_cast<int>(std::lround((1.0 - share) * m));
    FitRows shorter(T, E, n, T[cut]);
    if (shorter.m() < kMisfitRows / 2) continue;
    shorter.Rates(rate);
    double fixed[6];
    FixedStart(Tk, shorter.ts, fixed);
    RateFitResult r;
    const RateOutcome outcome = ShorterFit(shorter, T, n, fixed, rows, own, &r);
    if (outcome != kRateFitted && AtItsEnd(outcome, r, shorter, T)) continue;
    ++tried;
    double p1[12];
    ToTimeUnits(r.p, shorter.ts, p1);
    const double end1 = T[shorter.k - 1];
    if (outcome != kRateFitted) {
      if (!r.unbounded || !std::isfinite(p1[5]) || !(p1[5] < p0[5])) continue;
      ++found;
      *error = std::max(*error, Drift(p0[5], end0, p1[5], end1));
      continue;
    }
    ++found;
    if (!(std::fabs(p0[5] - p1[5]) > kMisfitResolved * (end0 - T[rows.first]))) continue;
    if (!(p1[5] < p0[5]) || !((p0[5] - p1[5]) < end0 - end1)) continue;
    *error = std::max(*error, Drift(p0[5], end0, p1[5], end1));
  }
  return std::isfinite(*error) && (tried == 0 || found > 0);
}

// The fit's half-width widened by twice the misfit's error (the failure time's drift grows
// as the data near the failure, so the linear estimate understates it), in the fit's time;
// a failed check makes the fit fail.
RateOutcome WithMisfit(const double* T, const double* E, int n, double Tk, const double* rate,
                       const FitRows& rows, RateOutcome outcome, RateFitResult* r) {
  if (outcome != kRateFitted) return outcome;
  double error = 0.0;
  if (!MisfitError(T, E, n, Tk, rate, rows, *r, &error)) {
    r->misfit = true;
    return kRateFailed;
  }
  if (!(error > 0.0)) return outcome;
  r->misfitError = error;
  r->p[11] = std::hypot(r->p[11], 2.0 * error / rows.ts.span);
  return outcome;
}

// The sum of squares of y about its least-squares line a + b x over m points, from the
// deviations about the means (sums of raw squares cancel to nothing, or below it, on
// energies of thousands); not-a-number where x does not vary.
double LineSumOfSquares(const double* x, const double* y, int m) {
  double mx = 0.0, my = 0.0;
  for (int i = 0; i < m; ++i) mx += x[i] / m, my += y[i] / m;
  double vx = 0.0, cxy = 0.0, vy = 0.0;
  for (int i = 0; i < m; ++i) {
    const double dx = x[i] - mx, dy = y[i] - my;
    vx += dx * dx, cxy += dx * dy, vy += dy * dy;
  }
  return vx > 0.0 ? std::max(vy - cxy * cxy / vx, 0.0) : kNaN;
}

// The field's classic law of accelerating release, E = A - B (tc - t)^alpha, fitted to the
// energies of the fitted rows by least squares: for each exponent and failure time A and B
// follow linearly, so the sum of squares is searched over a grid of the two (tc from 1e-4 to
// 10 fitted spans after the last row, alpha 0.02 to 1.5) and refined from its lowest point.
// The failure time in the caller's time; not-a-number where the lowest point lies on the
// grid's far edge (no acceleration that the data show) or too few rows are fitted.
double ClassicLawFailureTime(const FitRows& rows, const double* T, const double* E,
                             double* sumOfSquares) {
  const int first = rows.first, k = rows.k, m = k - first;
  if (m < 8 || !(rows.ts.span > 0.0)) return kNaN;
  const double end = T[k - 1], span = rows.ts.span;
  std::vector<double> lx(static_cast<std::size_t>(m)), xs(lx.size());
  double lastD = kNaN;
  auto rss = [&](double d, double a) {
    // ln((tc - t)/span) of each row, kept while d stays the same.
    if (d != lastD) {
      for (int i = 0; i < m; ++i) lx[i] = std::log((end - T[first + i]) / span + d);
      lastD = d;
    }
    for (int i = 0; i < m; ++i) xs[i] = std::exp(a * lx[i]);
    const double v = LineSumOfSquares(xs.data(), E + first, m);
    return std::isfinite(v) ? v : std::numeric_limits<double>::infinity();
  };
  constexpr double kNear = 1e-4, kFar = 10.0, kLowAlfa = 0.02, kHighAlfa = 1.5;
  constexpr int kSteps = 40, kAlfas = 20;
  double best = std::numeric_limits<double>::infinity(), bd = kNaN, ba = kNaN;
  for (int i = 0; i <= kSteps; ++i) {
    const double d = kNear * std::pow(kFar / kNear, static_cast<double>(i) / kSteps);
    for (int j = 0; j <= kAlfas; ++j) {
      const double a = kLowAlfa + (kHighAlfa - kLowAlfa) * j / kAlfas;
      const double v = rss(d, a);
      if (v < best) best = v, bd = d, ba = a;
    }
  }
  if (!std::isfinite(best)) return kNaN;
  // A pattern search from there, its steps halved where no neighbour is lower.
  double sd = std::log(kFar / kNear) / kSteps, sa = (kHighAlfa - kLowAlfa) / kAlfas;
  for (int it = 0; it < 60 && sd > 1e-9; ++it) {
    bool moved = false;
    for (int dd = -1; dd <= 1; ++dd)
      for (int da = -1; da <= 1; ++da) {
        const double d = bd * std::exp(sd * dd), a = ba + sa * da;
        if ((dd == 0 && da == 0) || !(a > 0.0)) continue;
        const double v = rss(d, a);
        if (v < best) best = v, bd = d, ba = a, moved = true;
      }
    if (!moved) sd /= 2.0, sa /= 2.0;
  }
  *sumOfSquares = best;
  return bd < kFar / 2.0 ? end + span * bd : kNaN;
}

// The least-squares sum of squares of the energies of the fitted rows about a + b F, F the
// fit's law (in the fit's time) at each row, a and b chosen freely as the classic law's A
// and B are; not-a-number where the law has no value at a row.
double LawSumOfSquares(const FitRows& rows, const double* E, const double* p) {
  const int m = rows.m();
  const double tcu = p[5];
  std::vector<double> xs(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    const double s = (tcu - rows.x[i]) / tcu;
    xs[i] = s > 0.0 ? Eval(KZ_LogPeriodicModelC, s, p, 5) : kNaN;
    if (!std::isfinite(xs[i])) return kNaN;
  }
  return LineSumOfSquares(xs.data(), E + rows.first, m);
}

// The fit's law and the field's classic law are both laws of accelerating release, and the
// data seldom tell them apart; where the history follows neither, or the classic one, the
// fit's failure time lies off by what the choice of law makes, which no interval about the
// fit's own law holds. A history of the classic law after a quiet start, counted from its
// first event, was fitted as 3745.55 +- 103.90 for a true 4072.21, and one of the field's
// log-periodic power law as 22290.12 +- 120.58 for 21814.76, each beside a classic-law
// failure time far from the fit's. The interval holds twice that move (as it holds twice
// the misfit's drift); where both laws follow the history, the two agree and little is
// added.
//  Where the fit's law follows the energies so much more closely than the classic law
// (kLawsApart times, in the sum of squares about each) that only noise-free data of the
// fit's own law show it, the data have told the two apart and nothing is added: there the
// classic law's failure time lay 20 % of the span off an exact answer. Histories of the
// field's log-periodic law with 3 % noise come within 60 to 250 times, and are widened.
constexpr double kLawsApart = 1000.0;

RateOutcome WithClassicLaw(const FitRows& rows, const double* T, const double* E,
                           RateOutcome outcome, RateFitResult* r) {
  if (outcome != kRateFitted) return outcome;
  double classicSS = kNaN;
  const double classic = ClassicLawFailureTime(rows, T, E, &classicSS);
  if (!std::isfinite(classic)) return outcome;
  const double ownSS = LawSumOfSquares(rows, E, r->p);
  if (std::isfinite(ownSS) && classicSS > kLawsApart * ownSS) return outcome;
  double p[12];
  ToTimeUnits(r->p, rows.ts, p);
  r->lawError = std::fabs(p[5] - classic);
  r->p[11] = std::hypot(r->p[11], 2.0 * r->lawError / rows.ts.span);
  return outcome;
}

// The series had not failed when its last fitted row was recorded: tc after that row is a
// constraint of the fit, not something the data show. A failure time whose interval reaches
// back to that row allows that the specimen has failed already, which the data deny: the
// interval is cut by the edge of what the fit may find, and the answer is where the
// constraint put it, however far after the data it lies. On histories of the classic law
// every interval just after the data that left the truth out was one such (90.74 +- 4.10
// and 90.41 +- 2.53 for a true 100 with data up to 90, 76.05 +- 2.99 with data up to 75);
// farther off, so was every false alarm on histories in which nothing fails: a steady
// Poisson catalogue given 95.94 +- 356.17 and noisy exponentials 95.10 +- 62.76 and
// 102.95 +- 126.97, each with data up to 89.70. Such a fit predicts nothing; it says that
// the law is not yet determined.
bool ReachesBack(double tc, double half, double end) { return !(tc - half > end); }

// `within`: the share of the fitted span after the last fitted row within which the rule
// looks. The simulations state an interval of their own (two SD of their samples), which
// decides at any distance; they follow the series' own fit only where its failure time
// lies just after the data (within kMisfitAtEnd), pressed against the constraint, where
// samples perturbed about it are pressed there too. Farther off, its half-width holds what
// the samples measure (noise, the stretches left out, the choice of law) more than once.
RateOutcome OnTheEdge(const FitRows& rows, RateOutcome outcome, const RateFitResult& r,
                      double within = std::numeric_limits<double>::infinity()) {
  if (outcome != kRateFitted || rows.m() < 1) return outcome;
  const double end = rows.x.back(), span = end - rows.x.front();
  return r.p[5] - end < within * span && ReachesBack(r.p[5], r.p[11], end) ? kRateOnEdge
                                                                            : outcome;
}

// Why a failure time whose interval (`interval`: what the number in brackets is, and how
// many of it the interval spans) reaches back to the last fitted time is no prediction,
// with the failure time, that number and the last fitted time, in the caller's time.
// The numbers of these reasons are printed to seven significant digits: with two decimals a
// history timed in hours showed its failure time and the data's end as 0.03 and its interval
// as 0.00.
std::string OnTheEdgeReason(double tc, double half, double end,
                            const char* interval = "the fit's 95 % half-width") {
  return plat::Format(
      "the failure time's interval reaches back into the data: tc=%.7g(%.7g, %s) allows a "
      "failure before the last fitted time %.7g, when the series had not failed; the law is "
      "not yet determined",
      tc, half, interval, end);
}

// Why the series' own fit stands for no prediction (its outcome is not kRateFitted), with
// the fit's answer in the caller's time; T and k as FitRows read them.
std::string NoPredictionReason(RateOutcome outcome, const RateFitResult& r, const FitRows& rows,
                               const double* T, int k) {
  double p[12];
  ToTimeUnits(r.p, rows.ts, p);
  if (outcome == kRateFailed && r.misfit)
    return plat::Format(
        "the failure time %.7g rests on the data's last stretch alone: without the last "
        "fifth or two fifths of the rows the fit finds none (the law does not hold for this "
        "history)",
        p[5]);
  if (outcome == kRateFailed && r.unbounded)
    return plat::Format("the fit ended at tc=%.7g without an interval for it", p[5]);
  // Rows that share one time have no rate to fit (their time scale is no span at all).
  if (outcome == kRateFailed && rows.m() >= 2 && !(T[rows.first + rows.m() - 1] > T[rows.first]))
    return plat::Format(
        "the %d fitted rows all have the time %.7g: with no spread in time there is no rate "
        "to fit a failure time to",
        rows.m(), T[rows.first]);
  if (outcome == kRateFailed) return "the fit did not converge";
  // The fixed start's fit, the last resort where no other start found a minimum, has no
  // bounds: its exponent may lie beyond them, which is then said as it is (an exponential
  // history's fit ended at alfa=1.266452, which was said to lie on the bound 1).
  if (outcome == kRateOnBound && p[3] <= kLowestAlfa * (1.0 + 1e-6))
    return plat::Format("the exponent alfa=%.7g lies %s its lower bound, where the law has no "
                        "finite c and tc=%.7g is no failure time",
                        p[3], p[3] < kLowestAlfa * (1.0 - 1e-6) ? "below" : "on", p[5]);
  if (outcome == kRateOnBound && p[3] > kHighestAlfa)
    return plat::Format("the exponent alfa=%.7g lies above its upper bound 1, where the law's "
                        "rate no longer grows towards tc and tc=%.7g is no failure time",
                        p[3], p[5]);
  if (outcome == kRateOnBound)
    return plat::Format("the exponent alfa=%.7g lies on its upper bound 1, where the law is a "
                        "plain exponential and tc=%.7g is no failure time",
                        p[3], p[5]);
  if (outcome == kRateOnEdge) return OnTheEdgeReason(p[5], p[11], T[std::max(k - 1, 0)]);
  if (outcome == kRateAmbiguous)
    return plat::Format("failure times %.7g(%.7g) and %.7g(%.7g) fit the data equally well",
                        p[5], p[11], rows.ts.T(r.otherTc), rows.ts.span * r.otherHalfWidth);
  return plat::Format(
      "the fitted failure time %.7g lies within the last sampling step of the data (%.7g)", p[5],
      T[std::max(k - 1, 0)]);
}

// What an interval of the fit `r` holds beyond the noise about its law, for the header and
// the status bar; `tc` names the failure time moved.
std::string Widenings(const RateFitResult& r, const char* tc) {
  const bool drift = r.misfitError > 0.0, law = r.lawError > 0.0;
  if (!drift && !law) return std::string();
  std::string text = ", widened by how far ";
  text += tc;
  if (drift) text += " moves without the last fifths of the rows";
  if (drift && law) text += " and";
  if (law) text += " moves when the classic law E = A - B (tc - t)^alpha is fitted instead";
  return text;
}

// Whether `good` of `fits` rate fits are enough to stand for a prediction: the one fit of
// FitNGS, or at least two and at least half of the Monte-Carlo fits.
bool EnoughConverged(int fits, int good) {
  return fits == 1 ? good == 1 : good >= 2 && 2 * good >= fits;
}

// The Monte-Carlo samples of FitRGS and FitLogPeriodic. The series' own rate is fitted once
// with every start; each sample's fit starts from that minimum (and its rival). With the
// default perturbation (err < 0) a sample is made the way the data's own scatter enters:
// each energy increment of the fitted law's curve plus the data's own departure from it at
// that increment, its sign drawn at random (a wild bootstrap), summed into the energy and
// turned into dE/dt/E as the data's rate is. The spread of the samples' tc then measures the
// data's own scatter, point by point, with what it does to E itself (which every later rate
// divides by). Noise of a fixed size on the rate measures only itself.
struct RateSimulation {
  FitRows rows;
  RateGrid grid;
  double fixed[6];
  RateFitResult own;
  bool residuals = false;
  double rms = 0.0;  // of the increments' residuals, relative to the curve's increments
  std::vector<double> T, E, rate, inc, dev, signs, e, y, q;
  std::vector<double> bias;  // of the difference quotient at the fitted rows (may be empty)
  int base = 0, top = 0;  // the energies perturbed: rows base..top

  // `r`: dE/dt/E of the n rows.
  RateSimulation(const double* t, const double* en, int n, double Tk, const double* r,
                 bool fromResiduals)
      : rows(t, en, n, Tk), grid(rows.x.data(), rows.m()), T(t, t + n), E(en, en + n),
        rate(r, r + n) {
    FixedStart(Tk, rows.ts, fixed);
    rows.Rates(rate.data());
    own.outcome = OwnFit(rows, t, n, fixed, &own, &bias);
    own.outcome = OnTheEdge(
        rows,
        WithClassicLaw(rows, t, en, WithMisfit(t, en, n, Tk, r, rows, own.outcome, &own), &own),
        own, kMisfitAtEnd);
    if (!fromResiduals || own.outcome == kRateFailed || rows.m() < 2) return;
    base = std::max(rows.first - 1, 0);
    top = std::min(rows.k, n - 1);
    // The law's curve at each row (in the fit's time), scaled to the increments by least
    // squares; rows at or after tc keep their own increment.
    const double tcu = own.p[5];
    std::vector<double> g(static_cast<std::size_t>(n), kNaN);
    for (int i = base; i <= top; ++i) {
      const double s = (tcu - rows.ts.U(T[i])) / tcu;
      if (s > 0.0) g[i] = Eval(KZ_LogPeriodicModelC, s, own.p, 5);
    }
    double dg = 0.0, gg = 0.0;
    for (int i = base + 1; i <= top; ++i) {
      const double d = g[i] - g[i - 1];
      if (!std::isfinite(d)) continue;
      dg += d * (E[i] - E[i - 1]);
      gg += d * d;
    }
    const double scale = gg > 0.0 ? dg / gg : kNaN;
    if (!std::isfinite(scale)) return;
    inc.assign(static_cast<std::size_t>(n), 0.0);
    dev.assign(inc.size(), 0.0);
    int counted = 0;
    for (int i = base + 1; i <= top; ++i) {
      const double d = E[i] - E[i - 1], m = scale * (g[i] - g[i - 1]);
      inc[i] = std::isfinite(m) ? m : d;
      dev[i] = d - inc[i];
      if (std::isfinite(m) && m != 0.0) {
        rms += (dev[i] / m) * (dev[i] / m);
        ++counted;
      }
    }
    rms = counted > 0 ? std::sqrt(rms / counted) : 0.0;
    residuals = true;
    signs.resize(inc.size());
    e.resize(inc.size());
  }

  // One sample: its perturbation of the rate (in the caller's units) into noiseColumn's n
  // rows and its fit into *r.
  RateOutcome Sample(KZ_Rand_Uni& noise, double* noiseColumn, int n, RateFitResult* r) {
    const int m = rows.m(), first = rows.first;
    y.resize(static_cast<std::size_t>(m));
    if (residuals) {
      std::fill(noiseColumn, noiseColumn + n, 0.0);
      noise.Fill(signs.data(), top - base + 1);
      e[base] = E[base];
      for (int i = base + 1; i <= top; ++i)
        e[i] = e[i - 1] + inc[i] + (signs[i - base] < 0.0 ? -dev[i] : dev[i]);
      // The slope as the data's (the mean of the two differences, one at the ends).
      for (int i = first; i < first + m; ++i) {
        const double back = i > 0 ? (e[i] - e[i - 1]) / (T[i] - T[i - 1]) : kNaN,
                     ahead = i + 1 < n ? (e[i + 1] - e[i]) / (T[i + 1] - T[i]) : kNaN;
        const double slope = i == 0 ? ahead : i + 1 >= n ? back : (back + ahead) / 2;
        const double rt = RelativeRate(slope, e[i]);
        noiseColumn[i] = rt - rate[i];
        y[i - first] = rt * rows.ts.span;
      }
    } else {
      noise.Fill(noiseColumn, n);
      for (int i = 0; i < m; ++i) y[i] = (rate[first + i] + noiseColumn[first + i]) * rows.ts.span;
    }
    if (!bias.empty())
      for (int i = 0; i < m; ++i) y[i] -= bias[i];
    // The energies' shares of this sample's own energies.
    if (residuals)
      rows.Shares(e.data(), &q);
    else
      q = rows.q;
    // Where the series' own fit gives no prediction, its samples give none either: the
    // samples are the data's scatter about that fit, and their mean would state a failure
    // time that the data themselves do not (a history the law does not hold for, a fit
    // without an interval, two equally good failure times, one at the data's end). Fitted
    // afresh, such samples stated 31.58 +- 0.52 for a true 36.81 where the series' own fit
    // had ended without an interval, and 28.65 +- 0.97 for 31.61 where it had found two.
    if (own.outcome != kRateFitted) return own.outcome;
    if (own.offset && q.empty()) return kRateFailed;
    const OffsetScope scope(own.offset ? q.data() : nullptr);
    return RateFitNear(grid, rows.x.data(), y.data(), fixed, own, r);
  }

  // Why the series' own fit stands for no prediction, whatever its samples give; empty
  // where it does.
  std::string Reason() const;

  // Why the samples' failure time tc with the SD shown is no prediction: two SD reach back
  // to the last fitted time (see OnTheEdge); empty where they do not.
  std::string ReachesBackReason(double tc, double sd) const {
    const double end = T[std::max(rows.k - 1, 0)];
    return ReachesBack(tc, 2.0 * sd, end) ? OnTheEdgeReason(tc, sd, end, "SD, two of them")
                                          : std::string();
  }

  // Why too few samples converged where noise of a fixed size (+-err on dE/dt/E) was added
  // to rates smaller than it (their median over the fitted rows): the noise, not the data,
  // decided the fits, and the same experiment timed in other units would get another answer.
  // Empty where the noise is not larger than the rates. `unit`: the time's unit, if known.
  std::string NoiseReason(double err, int good, int fits, const std::string& unit) const {
    if (residuals || !(err > 0.0) || rows.k - rows.first < 1) return std::string();
    std::vector<double> r;
    for (int i = rows.first; i < rows.k; ++i)
      if (std::isfinite(rate[i])) r.push_back(std::fabs(rate[i]));
    if (r.empty()) return std::string();
    const double median = KZ_MedianD(r.data(), static_cast<int>(r.size()));
    if (!(err > median)) return std::string();
    const std::string per = unit.empty() ? std::string() : " per " + unit;
    return plat::Format(
        "only %d of %d fits converged: the noise e=%.4g%s added to dE/dt/E is larger than the "
        "rates it is added to (median %.4g%s over the fitted rows); e=-1 scales the "
        "perturbation to the fit's own residuals",
        good, fits, err, per.c_str(), median, per.c_str());
  }

  // Whether the block jackknife measured the series' own fit (OffsetJackknifeHalfWidth):
  // the samples' spread misses the running sum's correlated noise, which the jackknife
  // measured. Where the offset was fitted it always bounds the SD shown; without it, under
  // the default perturbation, where it is the wider (raised_, set by Spread).
  bool OffsetSpread() const { return own.offset && std::isfinite(own.jackHalf); }

  // The SD of the samples' tc shown: at least half the jackknife's 95 % half-width, so that
  // two SD span that interval.
  double Spread(double sd) {
    // The error of a law the history may not follow (MisfitError), within two SD.
    if (std::isfinite(own.misfitError) && own.misfitError > 0.0)
      sd = std::hypot(sd, own.misfitError);
    // And the move to the classic law's failure time (WithClassicLaw), within two SD too.
    if (std::isfinite(own.lawError) && own.lawError > 0.0) sd = std::hypot(sd, own.lawError);
    // Noise of a fixed size on the rate measures only itself (0 gives 0).
    if (!std::isfinite(own.jackHalf) || (!own.offset && !residuals)) return sd;
    const double half = rows.ts.span * own.jackHalf / 2.0;
    raised_ = half > sd;
    return std::max(sd, half);
  }

  // What the spread of the samples' tc is, for the header and the status bar.
  std::string Interval(int fits, double err) const {
    const std::string jack =
        OffsetSpread() ? ", the SD at least half the 95 % half-width of the series' own fit "
                         "with stretches of the data left out in turn (the energy's offset "
                         "fitted)"
        : raised_ ? ", the SD raised to half the 95 % half-width of the series' own fit with "
                    "stretches of the data left out in turn"
                  : "";
    const std::string misfit = Widenings(own, "the series' own tc");
    return (residuals ? plat::Format("tc(SD): mean and SD of %d fits, each to the fitted curve "
                                     "with the data's own scatter about it (energy increments "
                                     "off by %.2g of the curve's, RMS) under random signs",
                                     fits, rms)
                      : plat::Format("tc(SD): mean and SD of %d fits, each to the rate plus "
                                     "uniform noise of +-%.4g",
                                     fits, err)) +
           jack + misfit;
  }

 private:
  bool raised_ = false;
};

std::string RateSimulation::Reason() const {
  return own.outcome == kRateFitted ? std::string()
                                    : NoPredictionReason(own.outcome, own, rows, T.data(), rows.k);
}

// Why the simulations stand for no prediction (m_strNoPrediction): the series' own fit's
// reason; with enough samples, that two SD of their failure time tc reach back into the
// data; with too few, that the noise was larger than the rates. Empty where they predict,
// or where the only reason is that too few fits converged. `good` of `fits` converged.
std::string SimulationsReason(const RateSimulation& sim, int fits, int good, double tc,
                              double sd, double err, const std::string& unit) {
  const std::string own = sim.Reason();
  if (!own.empty()) return own;
  if (EnoughConverged(fits, good)) return sim.ReachesBackReason(tc, sd);
  return sim.NoiseReason(err, good, fits, unit);
}

// The noise of the simulations is drawn from a generator seeded alike on every call, so that
// the same data give the same answer every time they are fitted.
constexpr unsigned kNoiseSeed = 20261210u;

void SeedNoise() { plat::CrtSrand(kNoiseSeed); }

// Row `row` of the samples table: the number j of the Monte-Carlo sample and its result.
void SampleRow(KZ_MultiVarObj* s, int row, int j, const double* p) {
  double ro, ero, fai, efai;
  Polar(p[0], p[1], 0.0, 0.0, &ro, &ero, &fai, &efai);
  const double v[7] = {static_cast<double>(j), ro, fai, p[2], p[3], p[4], p[5]};
  for (int col = 0; col < 7; ++col) s->m_ppData[col][row] = v[col];
}

// The samples table holds the `rows` fits that converged out of nMC.
void TitleSamples(KZ_MultiVarObj* s, int rows, int nMC) {
  static const char* const kTitles[7] = {"k", "Ro", "Fai", "c", "Alf", "Omg", "tc"};
  static const double kLo[7] = {0, 0, -5, -10, 0, 0, 0};
  static const double kHi[7] = {0, 5, 5, 10, 1, 5, 5};
  for (int col = 0; col < 7; ++col)
    s->m_Columns[col].SetAll(rows, kLo[col], col == 0 ? nMC : kHi[col], kTitles[col], "",
                             col == 0 ? KZ_AXIS_X : KZ_AXIS_Y);
  s->m_nColumns = 7;
}

// The header line that counts the failed fits, written only when some failed; `ambiguous`
// of them found two failure times that fit equally well, `atEnd` one within the data's last
// sampling step.
void FailedFitsLine(KZ_MultiVarObj* t, int line, int failed, int fits, int ambiguous, int atEnd) {
  if (failed <= 0) return;
  t->m_strHeader[line] = plat::Format("Failed fits: %d of %d, left out", failed, fits);
  if (ambiguous > 0)
    t->m_strHeader[line] +=
        plat::Format(" (%d with two failure times that fit equally well)", ambiguous);
  if (atEnd > 0)
    t->m_strHeader[line] += plat::Format(
        " (%d with the failure time within the last sampling step of the data)", atEnd);
  t->m_nHeaders = line + 1;
}

}  // namespace

KZ_PointProc_CPB::~KZ_PointProc_CPB() {
  delete[] m_pBuf1;
  delete[] m_pBuf2;
  delete[] m_pBuf3;
}

int KZ_PointProc_CPB::NormalizedCurves(double T[], double E[], int n, double t0, double tc,
                                       double E0, double Ec, const char* rangeText,
                                       KZ_MultiVarObj* out) {
  if (!out) return 0;
  KZ_Range range(rangeText ? rangeText : "", 0);
  const int c = std::max(range.m_nCount, 0);
  out->SetSize(8, c + 10);
  for (int j = 0; j < n; ++j) {
    T[j] = (tc - T[j]) / (tc - t0);
    E[j] = (E[j] - E0) / (Ec - E0);
  }
  double** col = out->m_ppData.data();
  for (int i = 0; i < c; ++i) {
    const double r = range.m_pValues[i];
    col[0][i] = r;
    col[1][i] = 0.0;
    for (int j = 0; j < n; ++j)
      if (T[j] - 1e-8 <= r) {
        col[1][i] = E[j];
        break;
      }
  }
  for (int i = c - 2; i >= 0; --i) col[1][i] = std::max(col[1][i], col[1][i + 1]);
  out->m_Columns[0].SetAll(c, 1.0, 0.0, "(tc-t)/tc", "", KZ_AXIS_X);
  out->m_Columns[1].SetAll(c, 0.0, 1.0, "E(t)/E(tc)", "", KZ_AXIS_Y);
  out->m_nColumns = 2;
  FitCurves(out);
  out->m_strHeader[0] = plat::Format("T(%.2f, %.2f)", t0, tc);
  return out->m_nColumns;
}

int KZ_PointProc_CPB::FitCurves(KZ_MultiVarObj* out) {
  if (!out || out->m_nColumnCapacity < 8) return 0;
  const int m = std::min(out->m_Columns[0].m_nCount, out->m_nRowCapacity);
  double** c = out->m_ppData.data();
  const double *x = c[0], *y = c[1];

  static const double kAMR[3] = {1.0, -1.0, 0.3};
  static const double kRGS[5] = {-0.971, 0.05, 2.36, 0.3, 3.0};
  static const double kNGS[5] = {0.02, 0.1, -6.0, 0.8, 3.0};
  double pa[6], pr[10], pn[10];
  const double va = RunFit(x, y, m, KZ_ResPowerLaw, pa, kAMR, 3);
  for (int i = 0; i < m; ++i) c[2][i] = Eval(KZ_PowerLawModel, x[i], pa, 3);
  out->m_strHeader[1] =
      std::isnan(va) ? "AMR: no fit found"
                     : plat::Format("AMR: A=%.2f(%.2f), B=%.2f(%.2f), m=%.2f(%.2f), BIC=%.2f",
                                    pa[0], pa[3], pa[1], pa[4], pa[2], pa[5], va);
  const double vr = RunFit(x, y, m, KZ_ResLogPeriodic, pr, kRGS, 5);
  for (int i = 0; i < m; ++i) c[3][i] = Eval(KZ_LogPeriodicModel, x[i], pr, 5);
  out->m_strHeader[2] = std::isnan(vr) ? "RGS: no fit found"
                                       : plat::Format(
                                             "RGS: a1=%.2f(%.2f), a2=%.2f(%.2f), fai=%.2f(%.2f), "
                                             "alfa=%.2f(%.2f), omg=%.2f(%.2f), "
                                             "BIC=%.2f",
                                             pr[0], pr[5], pr[1], pr[6], pr[2], pr[7], pr[3], pr[8],
                                             pr[4], pr[9], vr);
  const double vn = RunFit(x, y, m, KZ_ResLogPeriodicC, pn, kNGS, 5);
  for (int i = 0; i < m; ++i) c[4][i] = Eval(KZ_LogPeriodicModelC, x[i], pn, 5);
  out->m_strHeader[3] =
      std::isnan(vn)
          ? "Self-similar extrapolation of NGS: no fit found"
          : plat::Format(
                "Self-similar extrapolation of NGS: a=%.2f(%.2f), b=%.2f(%.2f), c=%.2f(%.2f), "
                "alfa=%.2f(%.2f), omg=%.2f(%.2f), BIC=%.2f",
                pn[0], pn[5], pn[1], pn[6], pn[2], pn[7], pn[3], pn[8], pn[4], pn[9], vn);
  double ro, ero, fai, efai;
  Polar(pn[0], pn[1], pn[5], pn[6], &ro, &ero, &fai, &efai);
  out->m_strHeader[4] =
      std::isnan(vn) ? "" : plat::Format(" Ro=%.2f(%.2f), Fai=%.2f(%.2f)", ro, ero, fai, efai);
  out->m_nHeaders = 5;

  out->m_nColumns = 5;
  out->m_Columns[0].SetAll(m, 1.0, 0.0, "(tc-t)/tc", "", KZ_AXIS_X);
  static const char* const kTitles[4] = {"E(t)/E(tc)", "AMR", "NGS", "SM_NGS"};
  for (int k = 1; k <= 4; ++k) out->m_Columns[k].SetAll(m, 0.0, 1.0, kTitles[k - 1], "", KZ_AXIS_Y);
  out->AddDerivativeColumn(1);
  out->AddDerivativeColumn(4);
  for (int i = 0; i < m; ++i) c[7][i] = Eval(KZ_LogPeriodicModel2, x[i], pn, 5);
  out->m_Columns[7].SetAll(m, 0.0, 1.0, "df/dx", "", KZ_AXIS_Y);
  out->m_nColumns = 8;
  float mx = 0.0f;
  for (int k = 5; k <= 7; ++k)
    for (int i = 0; i < m; ++i) {
      c[k][i] = -c[k][i];
      if (k == 5 || (k == 6 && !std::isnan(vn))) mx = std::max(mx, static_cast<float>(c[k][i]));
    }
  mx = KZ_NiceCeilF(mx);
  for (int k = 5; k <= 7; ++k) {
    out->m_Columns[k].SetRange(0.0, mx);
    out->m_Columns[k].m_fPlotMin = 0.0f;
    out->m_Columns[k].m_fPlotMax = mx;
  }
  out->m_Columns[5].m_nAxisFlags = KZ_AXIS_Y;
  out->m_Columns[6].m_nAxisFlags = KZ_AXIS_Y;
  // A refused fit left only its start values: its curve and the columns derived from it are
  // not shown.
  auto hide = [out](int k) {
    out->m_Columns[k].m_nCount = 0;
    out->m_Columns[k].m_nAxisFlags = 0;
  };
  if (std::isnan(va)) hide(2);
  if (std::isnan(vr)) hide(3);
  if (std::isnan(vn))
    for (int k : {4, 6, 7}) hide(k);
  return 8;
}

int KZ_PointProc_CPB::FitNGS(double T[], double E[], int n, double Tk, KZ_MultiVarObj* out) {
  ResetResult();
  if (!out || n < 2) return 0;
  out->SetSize(8, n + 10);
  double** c = out->m_ppData.data();
  for (int i = 0; i < n; ++i) {
    c[0][i] = T[i];
    c[1][i] = E[i];
  }
  out->m_Columns[0].SetAll(n, 0.0, T[n - 1], "t", "", KZ_AXIS_X);
  out->m_Columns[1].SetAll(n, 0.0, E[n - 1], "E(t)", "", KZ_AXIS_Y);
  out->m_nColumns = 2;
  out->AddDerivativeColumn(1);
  // dE/dt / E as the Monte-Carlo operations take it, with nothing added to E: any constant
  // would be an energy in the caller's units, and after a quiet start counted from its first
  // event, where the first energies are tiny, it bends the early rates into a departure that
  // a slow oscillation of the law takes up.
  for (int i = 0; i < n; ++i) c[3][i] = RelativeRate(c[2][i], c[1][i]);
  out->m_nColumns = 4;
  out->m_Columns[3].m_nCount = n;
  out->m_Columns[3].UpdateRange();
  out->m_Columns[2].SetAll(n, 0.0, c[2][n - 1], "dE/dt", "", KZ_AXIS_Y);
  out->m_Columns[3].SetAll(n, 0.0, c[3][n - 1], "dE/dt/E", "", KZ_AXIS_Y);

  const int k = FirstAtOrAfter(T, n, Tk);
  FitRows rows(c[0], E, n, Tk);
  rows.Rates(c[3]);
  double fixed[6];
  FixedStart(Tk, rows.ts, fixed);
  RateFitResult r;
  std::vector<double> bias;
  const RateOutcome outcome = OnTheEdge(
      rows,
      WithClassicLaw(
          rows, c[0], E,
          WithMisfit(c[0], E, n, Tk, c[3], rows, OwnFit(rows, c[0], n, fixed, &r, &bias), &r),
          &r),
      r);
  double p[12];
  ToTimeUnits(r.p, rows.ts, p);
  m_nFits = 1;
  m_nFailedFits = outcome == kRateFitted ? 0 : 1;
  m_nAmbiguousFits = outcome == kRateAmbiguous ? 1 : 0;
  m_nFitsAtEnd = outcome == kRateAtEnd ? 1 : 0;
  out->m_strHeader[0] = plat::Format("Tk=%.2f", Tk);
  if (outcome != kRateFitted) {
    // The start values, one of two equally good answers, or a failure time at the end of
    // the data are no result: no extrapolation and no parameters are shown.
    out->m_Columns[4].SetAll(0, 0.0, E[n - 1], "E.P.", "", 0);
    out->m_Columns[5].SetAll(0, -1.0, 1.0, "Eerr", "", 0);
    out->m_nColumns = 6;
    m_strNoPrediction = NoPredictionReason(outcome, r, rows, T, k);
    out->m_strHeader[1] = "Self-similar extrapolation of NGS: no prediction, " + m_strNoPrediction;
    out->m_nHeaders = 2;
    return 6;
  }
  m_fTc = p[5];
  m_fTcError = p[11];
  m_strInterval = "tc(error): the fit's 95 % half-width" + Widenings(r, "tc");
  // The curve in the fit's own time (the same function of t), and the residual
  // c3 tc + F'(s)/F(s) of the caller's s = r s' (r = (tc - t0)/tc): (c3 (tc - t0) +
  // F'(s')/F(s')) / r. With an offset E0 the law holds for E - E0: the curve is E0 plus the
  // law, and the data's rate relative to the law's energy is c3 E/(E - E0).
  const double tcu = r.p[5], tc = p[5];
  const double e0 = r.offset ? rows.Offset(r.w) : 0.0;
  const double r0 = rows.ts.span * tcu / tc, toCaller = r0 > 0.0 && std::isfinite(r0) ? r0 : 1.0;
  for (int i = 0; i < n; ++i) {
    const double s = (tcu - std::min(rows.ts.U(T[i]), tcu - 1e-8)) / tcu;
    const double F = Eval(KZ_LogPeriodicModelC, s, r.p, 5);
    const double share = E[i] > e0 && e0 != 0.0 ? E[i] / (E[i] - e0) : 1.0;
    c[4][i] = F;
    c[5][i] = (c[3][i] * share * rows.ts.span * tcu + Eval(KZ_LogPeriodicModel2, s, r.p, 5) / F) /
              toCaller;
  }
  const double scale = (E[k] - e0) / c[4][k];
  for (int i = 0; i < n; ++i) c[4][i] = e0 + scale * c[4][i];
  out->m_Columns[4].SetAll(n, 0.0, E[n - 1], "E.P.", "", KZ_AXIS_Y);
  out->m_Columns[5].SetAll(n, -1.0, 1.0, "Eerr", "", KZ_AXIS_Y);
  out->m_Columns[5].UpdateRange();
  out->m_nColumns = 6;
  // Where the power law stands for the whole law, its a, b and omega (and Ro, Fai) were not
  // fitted: "-(-)", not the zeros that stand in for them; nor were they measured where the
  // amplitude is not told apart from 0 (OscillationMeasured).
  const bool oscillates = OscillationMeasured(r.p);
  out->m_strHeader[1] = "Self-similar extrapolation of NGS: a=" + Shown(p[0], p[6], oscillates) +
                        ", b=" + Shown(p[1], p[7], oscillates) + ", c=" + Shown(p[2], p[8]) +
                        ", alfa=" + Shown(p[3], p[9]) + ", omg=" + Shown(p[4], p[10], oscillates) +
                        ", tc=" + Shown(p[5], p[11]);
  double ro, ero, fai, efai;
  Polar(p[0], p[1], p[6], p[7], &ro, &ero, &fai, &efai);
  out->m_strHeader[2] =
      " Ro=" + Shown(ro, ero, oscillates) + ", Fai=" + Shown(fai, efai, oscillates);
  // The energy the count lacks (negative E0), or holds beyond the law, where it was fitted.
  if (r.offset)
    out->m_strHeader[2] +=
        plat::Format(", E0=%.4g(%.2g)", e0, std::fabs(rows.eref) * r.wHalf);
  out->m_nHeaders = 3;
  return 6;
}

int KZ_PointProc_CPB::FitRGS(double T[], double E[], int n, double Tk, KZ_MultiVarObj* out, int nMC,
                             float err) {
  ResetResult();
  if (!out || n < 2) return 0;
  nMC = std::max(nMC, 0);
  out->SetSize(nMC + 8, 2 * n);
  RateColumns(out, T, E, n, true, m_strTimeUnit);
  double** c = out->m_ppData.data();
  std::vector<double> rate(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) rate[i] = RelativeRate(c[2][i], c[1][i]);
  RateSimulation sim(T, E, n, Tk, rate.data(), err < 0.0f);
  // Without a fit of the series itself there are no residuals: the default is then noise of
  // 5 % of the median rate.
  if (err < 0.0f && !sim.residuals) {
    std::vector<double> rates(c[3], c[3] + n);
    err = static_cast<float>(0.05 * KZ_MedianD(rates.data(), n));
  }
  const double shown = sim.residuals ? sim.rms : err;
  KZ_Rand_Uni noise(sim.residuals ? -1.0 : -err, sim.residuals ? 1.0 : err);
  SeedNoise();
  out->m_Columns[4].SetAll(n, -shown, shown, "Err", "", 0);
  if (!out->m_pSubTable) out->m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  KZ_MultiVarObj* s = out->m_pSubTable.get();
  s->SetSize(8, nMC + 4);

  const int k = sim.rows.k;
  const TimeScale& ts = sim.rows.ts;
  int longest = 0, good = 0;
  std::vector<int> oscillating;  // the samples' rows that fitted the log-periodic part
  for (int j = 0; j < nMC; ++j) {
    RateFitResult r;
    const RateOutcome outcome = sim.Sample(noise, c[4], n, &r);
    if (outcome != kRateFitted) {
      // A failed fit, one with two equally good failure times or one that puts tc at the
      // end of the data draws no curve and gives no sample.
      if (outcome == kRateAmbiguous) ++m_nAmbiguousFits;
      if (outcome == kRateAtEnd) ++m_nFitsAtEnd;
      out->m_Columns[5 + j].SetAll(0, 0.0, 1.0, "E.P.", "", 0);
      continue;
    }
    double p[12];
    ToTimeUnits(r.p, ts, p);
    const double tc = p[5], tcu = r.p[5];
    int rows = 0;
    for (int i = 0; i <= 2 * n - 2 && tc - c[0][i] >= 1e-5; ++i, ++rows)
      c[5 + j][i] = Eval(KZ_LogPeriodicModelC, (tcu - ts.U(c[0][i])) / tcu, r.p, 5);
    // In the energy's units, through the data at the fit's last row, as the single fit's
    // curve is: the measured energy and every extrapolation then share one axis (E0 plus
    // the law, where an offset was fitted).
    const int at = std::min(k, rows - 1);
    const double e0 = r.offset ? sim.rows.Offset(r.w) : 0.0;
    const double scale = at >= 0 && c[5 + j][at] != 0.0 ? (E[at] - e0) / c[5 + j][at] : 0.0;
    if (std::isfinite(scale) && scale != 0.0)
      for (int i = 0; i < rows; ++i) c[5 + j][i] = e0 + scale * c[5 + j][i];
    out->m_Columns[5 + j].SetAll(rows, 0.0, E[n - 1], "E.P.", "", KZ_AXIS_Y);
    longest = std::max(longest, rows);
    if (OscillationMeasured(r.p)) oscillating.push_back(good);
    SampleRow(s, good++, j, p);
  }
  m_nFits = nMC;
  m_nFailedFits = nMC - good;
  out->m_nColumns = 5 + nMC;
  if (longest > n) out->m_Columns[0].m_nCount = longest;
  for (int i = 0; i < n; ++i) c[3][i] = rate[i];

  // Ro, Fai and omega are those of the samples that measured an oscillation; where too few
  // did to state a mean and spread (the rule a failure time follows), they are shown as not
  // fitted.
  const int nOsc = static_cast<int>(oscillating.size());
  const bool oscillates = EnoughConverged(nMC, nOsc);
  double mean[7] = {0}, sd[7] = {0};
  for (int col = 1; col <= 6; ++col) {
    const bool lp = col == 1 || col == 2 || col == 5;
    std::vector<double> v;
    for (int i = 0; i < good; ++i)
      if (!lp || std::binary_search(oscillating.begin(), oscillating.end(), i))
        v.push_back(s->m_ppData[col][i]);
    KZ_StatRecord st;
    KZ_Stati::FitStatistics(&st, v.data(), static_cast<int>(v.size()));
    mean[col] = st.m_fMean;
    sd[col] = st.m_fStdDev;
  }
  sd[6] = sim.Spread(sd[6]);
  m_strNoPrediction = SimulationsReason(sim, nMC, good, mean[6], sd[6], err, m_strTimeUnit);
  if (EnoughFits()) {
    m_fTc = mean[6];
    m_fTcError = sd[6];
    m_strInterval = sim.Interval(good, err);
  }
  out->m_strHeader[0] =
      plat::Format(sim.residuals ? "Tk=%.2f, nMC=%d, Err=%.4g" : "Tk=%.2f, nMC=%d, Err=%.4f", Tk,
                   nMC, shown) +
      "; " + sim.Interval(good, err);
  out->m_strHeader[1] =
      EnoughFits()
          ? "Self-similar extrapolation of RGS: Ro=" + Shown(mean[1], sd[1], oscillates) +
                ", Fai=" + Shown(mean[2], sd[2], oscillates) + ", c=" + Shown(mean[3], sd[3]) +
                ", alfa=" + Shown(mean[4], sd[4]) + ", omg=" + Shown(mean[5], sd[5], oscillates) +
                ", tc=" + Shown(mean[6], sd[6])
          : !m_strNoPrediction.empty()
          ? "Self-similar extrapolation of RGS: no prediction, " + m_strNoPrediction
          : plat::Format(
                "Self-similar extrapolation of RGS: no prediction, only %d of %d fits converged",
                good, nMC);
  out->m_nHeaders = 2;
  FailedFitsLine(out, 2, m_nFailedFits, nMC, m_nAmbiguousFits, m_nFitsAtEnd);
  TitleSamples(s, good, nMC);
  return out->m_nColumns;
}

int KZ_PointProc_CPB::FitLogPeriodic(double T[], double E[], int n, double Tk,
                                     KZ_MultiVarObj* samples, int nMC, float err) {
  ResetResult();
  if (!samples || n < 2) return 0;
  nMC = std::max(nMC, 0);
  KZ_MultiVarObj t;
  t.SetSize(8, n + 10);
  RateColumns(&t, T, E, n, false, m_strTimeUnit);
  std::vector<double> rate(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) rate[i] = RelativeRate(t.m_ppData[2][i], t.m_ppData[1][i]);
  RateSimulation sim(T, E, n, Tk, rate.data(), err < 0.0f);
  // A negative err is the default perturbation (the fit's residuals) here as in FitRGS;
  // noise of -err to err would be no noise of the data's size at all.
  if (err < 0.0f && !sim.residuals) {
    std::vector<double> rates(t.m_ppData[3], t.m_ppData[3] + n);
    err = static_cast<float>(0.05 * KZ_MedianD(rates.data(), n));
  }
  const double shown = sim.residuals ? sim.rms : err;
  KZ_Rand_Uni noise(sim.residuals ? -1.0 : -err, sim.residuals ? 1.0 : err);
  SeedNoise();
  t.m_Columns[4].SetAll(n, -shown, shown, "Err", "", 0);
  samples->SetSize(8, nMC + 4);
  int good = 0;
  std::vector<double> tcs;
  for (int j = 0; j < nMC; ++j) {
    RateFitResult r;
    const RateOutcome outcome = sim.Sample(noise, t.m_ppData[4], n, &r);
    if (outcome == kRateAmbiguous) ++m_nAmbiguousFits;
    if (outcome == kRateAtEnd) ++m_nFitsAtEnd;
    if (outcome != kRateFitted) continue;
    double p[12];
    ToTimeUnits(r.p, sim.rows.ts, p);
    SampleRow(samples, good++, j, p);
    tcs.push_back(p[5]);
  }
  m_nFits = nMC;
  m_nFailedFits = nMC - good;
  KZ_StatRecord st;
  if (good > 0) KZ_Stati::FitStatistics(&st, tcs.data(), good);
  const double sd = good > 0 ? sim.Spread(st.m_fStdDev) : kNaN;
  const double tc = good > 0 ? st.m_fMean : kNaN;
  m_strNoPrediction = SimulationsReason(sim, nMC, good, tc, sd, err, m_strTimeUnit);
  if (EnoughFits()) {
    m_fTc = tc;
    m_fTcError = sd;
    m_strInterval = sim.Interval(good, err);
  }
  TitleSamples(samples, good, nMC);
  samples->m_strHeader[0] =
      plat::Format(sim.residuals ? "Tk=%.2f, nMC=%d, Err=%.4g" : "Tk=%.2f, nMC=%d, Err=%.4f", Tk,
                   nMC, shown) +
      "; " + sim.Interval(good, err);
  samples->m_nHeaders = 1;
  FailedFitsLine(samples, 1, m_nFailedFits, nMC, m_nAmbiguousFits, m_nFitsAtEnd);
  return 7;
}

void KZ_PointProc_CPB::ResetResult() {
  m_nFits = m_nFailedFits = m_nAmbiguousFits = m_nFitsAtEnd = 0;
  m_fTc = m_fTcError = kNaN;
  m_strInterval.clear();
  m_strNoPrediction.clear();
}

bool KZ_PointProc_CPB::EnoughFits() const {
  return EnoughConverged(m_nFits, m_nFits - m_nFailedFits) && m_strNoPrediction.empty();
}

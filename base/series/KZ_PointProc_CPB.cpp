#include "base/series/KZ_PointProc_CPB.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <iterator>
#include <memory>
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
  *efai = a == 0.0 && b == 0.0 ? 0.0 : std::atan((sa + a) / (b - sb)) - *fai;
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

// Starts of the rate fit over the k points (x, y) before Tk. The fixed vector (tc = 1.2 Tk)
// lies far from most series: from it the fit ends at a degenerate point, or finds nothing,
// and with Tk near the failure its tc lies after the failure. The log-periodic terms keep
// their fixed start; c, alfa and tc are taken from the pure power-law rate
// y = -c alfa s^(alfa - 1) / tc (a = b = 0) fitted to the data on the grid of exponents and
// of failure times beyond the last point, c by linear least squares in the fit's own
// residual (y tc + c alfa s^(alfa - 1)) / s. The sum of squares over that grid has several
// valleys, and the lowest is not always the one in which the whole law's lowest minimum
// lies: every grid point that no neighbour beats starts a fit, the lowest first, at most
// kMaxRateStarts of them. With too few points no start is found.
constexpr int kMaxRateStarts = 3;

std::vector<std::array<double, 6>> RateStarts(const RateGrid& grid, const double* y) {
  std::vector<std::array<double, 6>> starts;
  if (!grid.usable) return starts;
  const int k = grid.k;
  constexpr int G = RateGrid::kTimes, A = RateGrid::kAlphas;
  const double inf = std::numeric_limits<double>::infinity();
  double rss[G][A + 1], cs[G][A + 1];
  for (int g = 0; g < G; ++g) {
    const double tc = grid.tc[g];
    // The 19 exponents' sums in one pass over the points: s^(alfa - 2) for alfa = 0.05 a
    // as s^-2 times the a-th power of s^0.05.
    double uv[A + 1] = {}, vv = 0.0;
    const double* si = grid.si.data() + static_cast<std::size_t>(g) * k;
    const double* step = grid.step.data() + static_cast<std::size_t>(g) * k;
    const double* w0 = grid.w0.data() + static_cast<std::size_t>(g) * k;
    for (int i = 0; i < k; ++i) {
      const double v = y[i] * tc / si[i];
      double w = w0[i];
      for (int a = 1; a <= A; ++a) {
        w *= step[i];
        uv[a] += 0.05 * a * w * v;
      }
      vv += v * v;
    }
    rss[g][0] = inf;
    for (int a = 1; a <= A; ++a) {
      const double uu = grid.uu[g][a];
      rss[g][a] = inf;
      if (!(uu > 0.0)) continue;
      const double c = -uv[a] / uu, r = vv - uv[a] * uv[a] / uu;
      if (c < 0.0 && std::isfinite(r)) {
        rss[g][a] = r;
        cs[g][a] = c;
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
    std::array<double, 6> st;
    std::copy(kRateStart, kRateStart + 6, st.begin());
    st[2] = cs[m.g][m.a];
    st[3] = 0.05 * m.a;
    st[5] = grid.tc[m.g];
    starts.push_back(st);
  }
  return starts;
}

// Starts of the whole law. For small a and b the law's rate is, to first order,
// y tc = -c s^(alfa - 1) (alfa + (alfa a - b omega) cos(omega ln s) - (alfa b + a omega)
// sin(omega ln s)): for given tc, alfa and omega it is linear in its three coefficients, which
// linear least squares (in the fit's residual, divided by s) find on a grid of the three.
// Every grid point that no neighbour beats gives c, a and b from its coefficients and
// starts a fit, the lowest first, at most kMaxPeriodicStarts of them. Without this the
// oscillation's frequency and phase come only from the fixed start, and a history whose
// omega lies elsewhere ends in a minimum of the wrong tc.
constexpr int kMaxPeriodicStarts = 6;
constexpr double kOmegas[] = {1.5, 2.0, 2.5, 3.0, 3.5, 4.5, 5.5, 7.0, 9.0, 11.0};
constexpr int kPeriodicOmegas = static_cast<int>(std::size(kOmegas));
constexpr int kPeriodicAlphas = 9;  // 0.1 .. 0.9

std::vector<std::array<double, 6>> PeriodicStarts(const RateGrid& grid, const double* y) {
  std::vector<std::array<double, 6>> starts;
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
  std::sort(minima.begin(), minima.end(),
            [](const Minimum& l, const Minimum& r) { return l.rss < r.rss; });
  for (const Minimum& m : minima) {
    if (static_cast<int>(starts.size()) >= kMaxPeriodicStarts) break;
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

// The power-law part of the rate law alone (a = b = 0): the rate -c alfa s^(alfa - 1) / tc,
// s = (tc - t)/tc, for p = (c, alfa, tc), as observation minus model.
void ResPowerRate(int m, int, float p[], float f[]) {
  const double c = p[0], alpha = p[1], tc = p[2];
  const double* ls = KZ_FitLogTimesToFailure(m, tc);
  for (int i = 0; i < m; ++i)
    f[i] = std::isnan(ls[i])
               ? 1e10f
               : static_cast<float>(KZ_FitY[i] + c * alpha * std::exp((alpha - 1.0) * ls[i]) / tc);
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
    const double e = std::exp((alpha - 1.0) * ls[i]) / tc;
    row[0] = static_cast<float>(alpha * e);
    row[1] = static_cast<float>(c * e * (1.0 + alpha * ls[i]));
    row[2] = static_cast<float>(c * alpha * e * ((alpha - 1.0) * du - 1.0 / tc));
  }
}

// The power-law rate's best c for given alfa and tc by linear least squares over the points
// that have a time to failure (ln s is a number), kept to c <= 0 (a positive c is no
// accelerating rate), and with f given the residuals at that c.
template <typename Y>
double ProfileC(int m, double alpha, double tc, const double* ls, const Y* y, float* f) {
  thread_local std::vector<double> g;  // the rate per unit of c
  g.resize(static_cast<std::size_t>(m));
  double gy = 0.0, gg = 0.0;
  for (int i = 0; i < m; ++i) {
    if (std::isnan(ls[i])) continue;
    g[i] = alpha * std::exp((alpha - 1.0) * ls[i]) / tc;
    gy += g[i] * y[i];
    gg += g[i] * g[i];
  }
  const double c = gg > 0.0 ? std::min(0.0, -gy / gg) : 0.0;
  if (f)
    for (int i = 0; i < m; ++i)
      f[i] = std::isnan(ls[i]) ? 1e10f : static_cast<float>(y[i] + c * g[i]);
  return c;
}

// The power-law rate with c eliminated, p = (alfa, tc). c and alfa trade against each other
// along a long curved valley in which the fit over all three creeps for hundreds of
// evaluations; over alfa and tc alone the same minimum is reached in a few steps.
void ResPowerRateProfile(int m, int, float p[], float f[]) {
  ProfileC(m, p[0], p[1], KZ_FitLogTimesToFailure(m, p[1]), KZ_FitY, f);
}

// The rate fit over rows 0..k-1 from one start, in stages: the power-law part (c, alfa, tc),
// then the whole law from there. A series without log-periodic oscillation does not
// determine a, b and omega (with a = b = 0 omega has no effect), so the whole fit is refused
// on it, and a whole fit that leaves 0 < alfa <= 1 or puts tc before the last point
// predicts no failure: the power-law fit then stands for the law with a = b = 0 (omega 0,
// its half-widths and those of a and b 0). p receives the six parameters and their
// half-widths and *s2 the residual variance; false when neither stage stands.
bool RateFitFrom(const double* x, const double* y, int k, double start[6], double* p,
                 double* s2) {
  // An accelerating rate with a finite E at failure needs 0 < alfa <= 1 and c < 0, and tc
  // lies after the last point; the power-law fit keeps to these, so that it cannot run off
  // along the valley where c grows without bound while alfa goes to zero.
  bool power = false;
  double pl[6], vp = kNaN;
  const double last = x[k - 1], span = last - x[0];
  const double pls[3] = {start[2], start[3], start[5]};
  const float lo[3] = {-1e6f, 1e-3f, static_cast<float>(last + 1e-6 * span)};
  const float hi[3] = {0.0f, 1.0f, static_cast<float>(last + 10.0 * span)};
  std::copy(pls, pls + 3, pl);
  std::fill(pl + 3, pl + 6, kNaN);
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
    const double c = ProfileC(k, pp[0], pp[1], ls.data(), y, nullptr);
    if (c < 0.0) {
      pl[0] = c;
      pl[1] = pp[0];
      pl[2] = pp[1];
    }
  }
  // c = 0 (its bound) is no rate at all, and from it the whole law has no slope in a, b,
  // alfa and omega: the library would stop the run on its singular factor.
  if (!degenerate) {
    vp = KZ_Stati::NonlinFit(x, y, k, ResPowerRate, pl, 3, lo, hi, JacPowerRate);
    power = vp >= 0.0 && pl[0] < 0.0;
  }
  if (power) {
    start[2] = pl[0];
    start[3] = pl[1];
    start[5] = pl[2];
  }
  const double v = RunFit(x, y, k, KZ_ResLogPeriodicRate, p, start, 6, KZ_JacLogPeriodicRate);
  if (!std::isnan(v) && p[3] > 0.0 && p[3] <= 1.0 && p[5] > last) {
    *s2 = v;
    return true;
  }
  if (!power) return false;
  const double w[12] = {0, 0, pl[0], pl[1], 0, pl[2], 0, 0, pl[3], pl[4], 0, pl[5]};
  std::copy(w, w + 12, p);
  // On the whole law's degrees of freedom, so that it compares with the whole fits.
  *s2 = vp * (k - 3) / std::max(k - 6, 1);
  return true;
}

// The rate fit over rows 0..k-1 (see RateFitFrom) from every start of RateStarts; the lowest
// minimum stands. Minima whose sums of squares differ by less than the noise (four times
// the residual variance, about the 95 % level of one parameter) fit the data equally well:
// when one of them puts tc elsewhere, beyond both intervals, the data do not decide the
// failure time, and the fit says so (kRateAmbiguous, with the other tc) instead of reporting
// one of them with its narrow interval. The fixed start is the last resort.
enum RateOutcome { kRateFailed = 0, kRateFitted, kRateAmbiguous };

struct RateFitResult {
  RateOutcome outcome = kRateFailed;
  double p[12] = {};  // the lowest minimum's parameters and half-widths
  double otherTc = kNaN, otherHalfWidth = kNaN;  // an equally good minimum elsewhere
};

RateOutcome RateFit(const RateGrid& grid, const double* x, const double* y, double Tk,
                    RateFitResult* r) {
  const int k = grid.k;
  struct Found {
    double p[12], s2;
  };
  std::vector<Found> found;
  if (k >= 6) {  // fewer points than the law's parameters give no prediction
    for (auto st : RateStarts(grid, y)) {
      Found f;
      if (RateFitFrom(x, y, k, st.data(), f.p, &f.s2)) found.push_back(f);
    }
    for (const auto& st : PeriodicStarts(grid, y)) {
      Found f;
      const double v = RunFit(x, y, k, KZ_ResLogPeriodicRate, f.p, st.data(), 6,
                              KZ_JacLogPeriodicRate);
      if (!std::isnan(v) && f.p[3] > 0.0 && f.p[3] <= 1.0 && f.p[5] > x[k - 1]) {
        f.s2 = v;
        found.push_back(f);
      }
    }
  }
  r->outcome = kRateFailed;
  r->otherTc = r->otherHalfWidth = kNaN;
  if (found.empty()) {
    double start[6];
    std::copy(kRateStart, kRateStart + 6, start);
    start[5] = 1.2 * Tk;
    const bool ok =
        !std::isnan(RunFit(x, y, k, KZ_ResLogPeriodicRate, r->p, start, 6, KZ_JacLogPeriodicRate));
    r->outcome = ok ? kRateFitted : kRateFailed;
    return r->outcome;
  }
  const auto best = std::min_element(found.begin(), found.end(),
                                     [](const Found& a, const Found& b) { return a.s2 < b.s2; });
  std::copy(best->p, best->p + 12, r->p);
  r->outcome = kRateFitted;
  const double dof = std::max(k - 6, 1);
  for (const Found& f : found) {
    if (&f == &*best || !((f.s2 - best->s2) * dof < 4.0 * best->s2)) continue;
    const double apart = std::fabs(f.p[5] - best->p[5]);
    if (!(apart > f.p[11] + best->p[11]) || !(apart > 1e-6 * std::fabs(best->p[5]))) continue;
    r->outcome = kRateAmbiguous;
    r->otherTc = f.p[5];
    r->otherHalfWidth = f.p[11];
  }
  return r->outcome;
}

// One noisy rate fit (steps shared by FitRGS and FitLogPeriodic).
RateOutcome NoisyRateFit(KZ_MultiVarObj* t, KZ_Rand_Uni& noise, int n, const RateGrid& grid,
                         int first, double Tk, RateFitResult* r) {
  double** c = t->m_ppData.data();
  noise.Fill(c[4], n);
  for (int i = 0; i < n; ++i) c[3][i] = RelativeRate(c[2][i], c[1][i]) + c[4][i];
  return RateFit(grid, c[0] + first, c[3] + first, Tk, r);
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
// of them found two failure times that fit equally well.
void FailedFitsLine(KZ_MultiVarObj* t, int line, int failed, int fits, int ambiguous) {
  if (failed <= 0) return;
  t->m_strHeader[line] = plat::Format("Failed fits: %d of %d, left out", failed, fits);
  if (ambiguous > 0)
    t->m_strHeader[line] +=
        plat::Format(" (%d with two failure times that fit equally well)", ambiguous);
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
  for (int i = 0; i < n; ++i) c[3][i] = c[1][i] > 0.0 ? c[2][i] / (c[1][i] + 1e-8) : 0.0;
  out->m_nColumns = 4;
  out->m_Columns[3].m_nCount = n;
  out->m_Columns[3].UpdateRange();
  out->m_Columns[2].SetAll(n, 0.0, c[2][n - 1], "dE/dt", "", KZ_AXIS_Y);
  out->m_Columns[3].SetAll(n, 0.0, c[3][n - 1], "dE/dt/E", "", KZ_AXIS_Y);

  const int k = FirstAtOrAfter(T, n, Tk);
  const int first = FirstWithEnergy(E, k);
  RateFitResult r;
  const RateOutcome outcome =
      RateFit(RateGrid(c[0] + first, k - first), c[0] + first, c[3] + first, Tk, &r);
  const double* p = r.p;
  m_nFits = 1;
  m_nFailedFits = outcome == kRateFitted ? 0 : 1;
  m_nAmbiguousFits = outcome == kRateAmbiguous ? 1 : 0;
  out->m_strHeader[0] = plat::Format("Tk=%.2f", Tk);
  if (outcome != kRateFitted) {
    // The start values, or one of two equally good answers, are no result: no
    // extrapolation and no parameters are shown.
    out->m_Columns[4].SetAll(0, 0.0, E[n - 1], "E.P.", "", 0);
    out->m_Columns[5].SetAll(0, -1.0, 1.0, "Eerr", "", 0);
    out->m_nColumns = 6;
    out->m_strHeader[1] =
        outcome == kRateFailed
            ? "Self-similar extrapolation of NGS: no prediction, the fit did not converge"
            : plat::Format("Self-similar extrapolation of NGS: no prediction, failure times "
                           "%.2f(%.2f) and %.2f(%.2f) fit the data equally well",
                           p[5], p[11], r.otherTc, r.otherHalfWidth);
    out->m_nHeaders = 2;
    return 6;
  }
  m_fTc = p[5];
  m_fTcError = p[11];
  const double tc = p[5];
  for (int i = 0; i < n; ++i) {
    const double s = (tc - std::min(T[i], tc - 1e-8)) / tc;
    const double F = Eval(KZ_LogPeriodicModelC, s, p, 5);
    c[4][i] = F;
    c[5][i] = c[3][i] * tc + Eval(KZ_LogPeriodicModel2, s, p, 5) / F;
  }
  const double scale = E[k] / c[4][k];
  for (int i = 0; i < n; ++i) c[4][i] *= scale;
  out->m_Columns[4].SetAll(n, 0.0, E[n - 1], "E.P.", "", KZ_AXIS_Y);
  out->m_Columns[5].SetAll(n, -1.0, 1.0, "Eerr", "", KZ_AXIS_Y);
  out->m_Columns[5].UpdateRange();
  out->m_nColumns = 6;
  out->m_strHeader[1] = plat::Format(
      "Self-similar extrapolation of NGS: a=%.2f(%.2f), b=%.2f(%.2f), c=%.2f(%.2f), "
      "alfa=%.2f(%.2f), omg=%.2f(%.2f), tc=%.2f(%.2f)",
      p[0], p[6], p[1], p[7], p[2], p[8], p[3], p[9], p[4], p[10], p[5], p[11]);
  double ro, ero, fai, efai;
  Polar(p[0], p[1], p[6], p[7], &ro, &ero, &fai, &efai);
  out->m_strHeader[2] = plat::Format(" Ro=%.2f(%.2f), Fai=%.2f(%.2f)", ro, ero, fai, efai);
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
  if (err < 0.0f) {
    std::vector<double> rates(c[3], c[3] + n);
    err = static_cast<float>(0.05 * KZ_MedianD(rates.data(), n));
  }
  KZ_Rand_Uni noise(-err, err);
  SeedNoise();
  out->m_Columns[4].SetAll(n, -err, err, "Err", "", 0);
  if (!out->m_pSubTable) out->m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  KZ_MultiVarObj* s = out->m_pSubTable.get();
  s->SetSize(8, nMC + 4);

  const int k = FirstAtOrAfter(T, n, Tk);
  const int first = FirstWithEnergy(E, k);
  const RateGrid grid(c[0] + first, k - first);  // the same for every sample
  int longest = 0, good = 0;
  for (int j = 0; j < nMC; ++j) {
    RateFitResult r;
    const RateOutcome outcome = NoisyRateFit(out, noise, n, grid, first, Tk, &r);
    if (outcome != kRateFitted) {
      // A failed fit, or one with two equally good failure times, draws no curve and gives
      // no sample.
      if (outcome == kRateAmbiguous) ++m_nAmbiguousFits;
      out->m_Columns[5 + j].SetAll(0, 0.0, 1.0, "E.P.", "", 0);
      continue;
    }
    const double* p = r.p;
    const double tc = p[5];
    int rows = 0;
    for (int i = 0; i <= 2 * n - 2 && tc - c[0][i] >= 1e-5; ++i, ++rows)
      c[5 + j][i] = Eval(KZ_LogPeriodicModelC, (tc - c[0][i]) / tc, p, 5);
    // In the energy's units, through the data at the fit's last row, as the single fit's
    // curve is: the measured energy and every extrapolation then share one axis.
    const int at = std::min(k, rows - 1);
    const double scale = at >= 0 && c[5 + j][at] != 0.0 ? E[at] / c[5 + j][at] : 0.0;
    if (std::isfinite(scale) && scale != 0.0)
      for (int i = 0; i < rows; ++i) c[5 + j][i] *= scale;
    out->m_Columns[5 + j].SetAll(rows, 0.0, E[n - 1], "E.P.", "", KZ_AXIS_Y);
    longest = std::max(longest, rows);
    SampleRow(s, good++, j, p);
  }
  m_nFits = nMC;
  m_nFailedFits = nMC - good;
  out->m_nColumns = 5 + nMC;
  if (longest > n) out->m_Columns[0].m_nCount = longest;
  for (int i = 0; i < n; ++i) c[3][i] = RelativeRate(c[2][i], c[1][i]);

  double mean[7] = {0}, sd[7] = {0};
  for (int col = 1; col <= 6; ++col) {
    KZ_StatRecord st;
    KZ_Stati::FitStatistics(&st, s->m_ppData[col], good);
    mean[col] = st.m_fMean;
    sd[col] = st.m_fStdDev;
  }
  if (EnoughFits()) {
    m_fTc = mean[6];
    m_fTcError = sd[6];
  }
  out->m_strHeader[0] = plat::Format("Tk=%.2f, nMC=%d, Err=%.4f", Tk, nMC, err);
  out->m_strHeader[1] =
      EnoughFits()
          ? plat::Format(
                "Self-similar extrapolation of RGS: Ro=%.2f(%.2f), Fai=%.2f(%.2f), c=%.2f(%.2f), "
                "alfa=%.2f(%.2f), omg=%.2f(%.2f), tc=%.2f(%.2f)",
                mean[1], sd[1], mean[2], sd[2], mean[3], sd[3], mean[4], sd[4], mean[5], sd[5],
                mean[6], sd[6])
          : plat::Format(
                "Self-similar extrapolation of RGS: no prediction, only %d of %d fits converged",
                good, nMC);
  out->m_nHeaders = 2;
  FailedFitsLine(out, 2, m_nFailedFits, nMC, m_nAmbiguousFits);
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
  KZ_Rand_Uni noise(-err, err);
  SeedNoise();
  t.m_Columns[4].SetAll(n, -err, err, "Err", "", 0);
  samples->SetSize(8, nMC + 4);
  const int k = FirstAtOrAfter(T, n, Tk);
  const int first = FirstWithEnergy(E, k);
  const RateGrid grid(t.m_ppData[0] + first, k - first);  // the same for every sample
  int good = 0;
  std::vector<double> tcs;
  for (int j = 0; j < nMC; ++j) {
    RateFitResult r;
    const RateOutcome outcome = NoisyRateFit(&t, noise, n, grid, first, Tk, &r);
    if (outcome == kRateAmbiguous) ++m_nAmbiguousFits;
    if (outcome != kRateFitted) continue;
    SampleRow(samples, good++, j, r.p);
    tcs.push_back(r.p[5]);
  }
  m_nFits = nMC;
  m_nFailedFits = nMC - good;
  if (EnoughFits()) {
    KZ_StatRecord st;
    KZ_Stati::FitStatistics(&st, tcs.data(), good);
    m_fTc = st.m_fMean;
    m_fTcError = st.m_fStdDev;
  }
  TitleSamples(samples, good, nMC);
  samples->m_strHeader[0] = plat::Format("Tk=%.2f, nMC=%d, Err=%.4f", Tk, nMC, err);
  samples->m_nHeaders = 1;
  FailedFitsLine(samples, 1, m_nFailedFits, nMC, m_nAmbiguousFits);
  return 7;
}

void KZ_PointProc_CPB::ResetResult() {
  m_nFits = m_nFailedFits = m_nAmbiguousFits = 0;
  m_fTc = m_fTcError = kNaN;
}

bool KZ_PointProc_CPB::EnoughFits() const {
  const int good = m_nFits - m_nFailedFits;
  return m_nFits == 1 ? good == 1 : good >= 2 && 2 * good >= m_nFits;
}

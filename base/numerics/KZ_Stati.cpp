#include "base/numerics/KZ_Stati.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "numerics/nml.h"
#include "numerics/nml_stat.h"

thread_local const float* KZ_FitX = nullptr;
thread_local const float* KZ_FitY = nullptr;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Time-to-failure model functions on (x, p0, p1, ...), evaluated in double precision.
double PowerLawModel(double x, const float* p) {
  return p[0] + p[1] * std::pow(x, static_cast<double>(p[2]));
}

double LogPeriodicModel(double x, const float* p) {
  const double xa = std::pow(x, static_cast<double>(p[3]));
  return 1.0 + p[0] * xa + p[1] * xa * std::cos(p[4] * std::log(x) + p[2]);
}

// The complex form F(x) = Re exp(c x^alpha exp((a + i b) e^(i omega ln x))); p = (a, b, c,
// alpha, omega).
double LogPeriodicModelC(double x, const float* p) {
  const double a = p[0], b = p[1], c = p[2], alpha = p[3], omega = p[4];
  const double w = omega * std::log(x);
  const double A = a * std::cos(w) - b * std::sin(w);
  const double B = a * std::sin(w) + b * std::cos(w);
  const double K = c * std::pow(x, alpha) * std::exp(A);
  return std::exp(K * std::cos(B)) * std::cos(K * std::sin(B));
}

// dF/F of the complex form above at x, the relative slope the rate fits need, from
// lx = ln x and the cosine and sine of omega ln x, in fewer function calls: the factor e^U
// common to F and dF cancels, and c x^alpha e^A is one exponential of alpha ln x + A.
double LogPeriodicRelativeSlope(double x, double lx, double cw, double sw, const float* p) {
  const double a = p[0], b = p[1], c = p[2], alpha = p[3], omega = p[4];
  const double A = a * cw - b * sw, B = a * sw + b * cw;
  const double K = c * std::exp(alpha * lx + A);
  const double cB = std::cos(B), sB = std::sin(B), V = K * sB;
  const double Up = K * ((alpha - omega * B) / x * cB - omega * A / x * sB);
  const double Vp = K * ((alpha - omega * B) / x * sB + omega * A / x * cB);
  return (Up * std::cos(V) - Vp * std::sin(V)) / std::cos(V);
}

// The numerical library ends the process on a FATAL or TERMINAL error while the stop
// flags of those types are set (its defaults). A fit that meets one (a singular factor, a
// failed step search) is refused and its caller reports it: the library runs with both
// flags off for as long as this lives, whatever the process set, and they are put back
// afterwards. The library still prints its message.
class LibraryErrorsReturn {
 public:
  LibraryErrorsReturn() {
    nml_error_options(NML_GET_STOP, NML_FATAL, &fatal_, NML_GET_STOP, NML_TERMINAL, &terminal_,
                      0);
    if (fatal_ || terminal_)
      nml_error_options(NML_SET_STOP, NML_FATAL, 0, NML_SET_STOP, NML_TERMINAL, 0, 0);
  }
  ~LibraryErrorsReturn() {
    if (fatal_ || terminal_)
      nml_error_options(NML_SET_STOP, NML_FATAL, fatal_, NML_SET_STOP, NML_TERMINAL, terminal_,
                        0);
  }
  LibraryErrorsReturn(const LibraryErrorsReturn&) = delete;
  LibraryErrorsReturn& operator=(const LibraryErrorsReturn&) = delete;

 private:
  int fatal_ = 0, terminal_ = 0;
};

// The fit driver stops and restarts the library's runs on purpose (the iteration limit,
// the relative function test and the small-step stop end fits that creep along a valley):
// those warnings are expected and not printed while the driver runs. Whether the fit
// stands is the driver's answer, which its callers report; errors more serious than
// warnings still print. The summary statistics hold their warnings the same way.
class LibraryWarningsHeld {
 public:
  LibraryWarningsHeld() {
    for (int k = 0; k < 2; ++k) {
      nml_error_options(NML_GET_PRINT, kTypes[k], &print_[k], 0);
      if (print_[k]) nml_error_options(NML_SET_PRINT, kTypes[k], 0, 0);
    }
  }
  ~LibraryWarningsHeld() {
    for (int k = 0; k < 2; ++k)
      if (print_[k]) nml_error_options(NML_SET_PRINT, kTypes[k], print_[k], 0);
  }
  LibraryWarningsHeld(const LibraryWarningsHeld&) = delete;
  LibraryWarningsHeld& operator=(const LibraryWarningsHeld&) = delete;

 private:
  static constexpr int kTypes[2] = {NML_WARNING, NML_WARNING_IMMEDIATE};
  int print_[2] = {0, 0};
};

double Factorial(int i) {
  double f = 1.0;
  for (int k = 2; k <= i; ++k) f *= k;
  return f;
}

double Binomial(int m, int i) {
  if (i < 0 || i > m) return 0.0;
  double c = 1.0;
  for (int k = 1; k <= i; ++k) c = c * (m - i + k) / k;
  return c;
}

template <class T>
int FitLineT(const T x[], const T y[], int n, const double sig[], double* a, double* b,
             double* siga, double* sigb, double* r2, double* chi2, double* q) {
  if (n < 2) return 0;
  double S = 0.0, Sx = 0.0, Sy = 0.0;
  if (sig) {
    for (int i = 0; i < n; ++i) {
      const double w = 1.0 / (sig[i] * sig[i]);
      S += w;
      Sx += x[i] * w;
      Sy += y[i] * w;
    }
  } else {
    S = n;
    for (int i = 0; i < n; ++i) {
      Sx += x[i];
      Sy += y[i];
    }
  }
  const double sxoss = Sx / S;
  double st2 = 0.0, bb = 0.0;
  for (int i = 0; i < n; ++i) {
    const double s = sig ? sig[i] : 1.0;
    const double t = (x[i] - sxoss) / s;
    st2 += t * t;
    bb += t * y[i] / s;
  }
  if (!(st2 > 0.0)) return 0;
  bb /= st2;
  const double aa = (Sy - Sx * bb) / S;
  double ea = std::sqrt((1.0 + Sx * Sx / (S * st2)) / S);
  double eb = std::sqrt(1.0 / st2);
  double c2 = 0.0, sst = 0.0;
  const double ybar = Sy / S;
  for (int i = 0; i < n; ++i) {
    const double s = sig ? sig[i] : 1.0;
    const double r = (y[i] - aa - bb * x[i]) / s;
    const double d = (y[i] - ybar) / s;
    c2 += r * r;
    sst += d * d;
  }
  double qq = 1.0;
  int result = 1;
  if (n == 2) {
    // A line through two points: no degrees of freedom are left for its uncertainty.
    result = 0;
    if (!sig) ea = eb = 0.0;
  } else if (!sig) {
    const double scale = std::sqrt(c2 / (n - 2));
    ea *= scale;
    eb *= scale;
  } else {
    const double ga = 0.5 * (n - 2), gx = 0.5 * c2;
    double gln = 0.0, v = 0.0;
    bool ok;
    if (gx < ga + 1.0) {
      ok = KZ_Stati::GammaSeries(&v, ga, gx, &gln) == 1;
      v = 1.0 - v;
    } else {
      ok = KZ_Stati::GammaContFrac(&v, ga, gx, &gln) == 1;
    }
    // Large degrees of freedom need more terms than the short expansions allow; the
    // library's chi-squared distribution gives the same probability then.
    qq = ok ? v : 1.0 - nml_d_chi_squared_cdf(c2, n - 2);
  }
  // A value that is not a number leaves the line without meaning: no fit, and no R2 of 1.
  if (!std::isfinite(aa) || !std::isfinite(bb)) result = 0;
  *a = aa;
  *b = bb;
  *siga = ea;
  *sigb = eb;
  if (r2)
    *r2 = sst > 0.0    ? 1.0 - c2 / sst
          : sst == 0.0 ? 1.0  // every y the same: the flat line through them is exact
                       : std::numeric_limits<double>::quiet_NaN();
  if (chi2) *chi2 = c2;
  if (q) *q = qq;
  return result;
}

// Each fit's buffers get a number of their own, so that what is kept for one fit's data
// is never taken for another's.
thread_local std::uint64_t g_fitCount = 0, g_fitId = 0;

// Restores the outer fit's buffer (and number) when a fit ends, however it ends.
struct FitBufferScope {
  const float* x;
  const float* y;
  std::uint64_t id;
  FitBufferScope(const float* nx, const float* ny) : x(KZ_FitX), y(KZ_FitY), id(g_fitId) {
    KZ_FitX = nx;
    KZ_FitY = ny;
    g_fitId = ++g_fitCount;
  }
  ~FitBufferScope() {
    KZ_FitX = x;
    KZ_FitY = y;
    g_fitId = id;
  }
};

// Directions of the parameter space that the data, as float arithmetic resolves them, do
// not determine. With the Jacobian's columns scaled to unit length, its singular values
// say how well each combination of the parameters is fixed, whatever their units; below
// kResolvedSingular the float model and its differences (relative precision about 1e-5 of
// each column) cannot tell the direction from none, and the variance along it is unknown,
// however small the library's inverse of J'J makes it (a rank it judged deficient gives a
// zero row: NIST's Bennett5 in float came out b3 = 0.932 +- 0 where the certified
// half-width is 0.040). A parameter whose variance such a direction could move by more than
// kUnresolvedShare of what the resolved ones give has no finite interval.
constexpr double kResolvedSingular = 1e-4;
constexpr double kUnresolvedShare = 1e-2;

// The length of column j of J (column after column, m rows).
double ColumnNorm(const std::vector<double>& J, int m, int j) {
  double s = 0.0;
  for (int i = 0; i < m; ++i)
    s += J[static_cast<std::size_t>(j) * m + i] * J[static_cast<std::size_t>(j) * m + i];
  return std::sqrt(s);
}

// Eigenvalues (in lam, in no particular order) and eigenvectors (columns of V, n x n row-major) of
// the symmetric n x n matrix A by cyclic Jacobi rotations, in double.
void SymmetricEigen(std::vector<double> A, int n, std::vector<double>* lam,
                    std::vector<double>* V) {
  V->assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) (*V)[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < n; ++i) {
      diag += A[i * n + i] * A[i * n + i];
      for (int j = i + 1; j < n; ++j) off += A[i * n + j] * A[i * n + j];
    }
    if (off <= 1e-30 * diag) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = A[p * n + q];
        if (apq == 0.0) continue;
        const double theta = (A[q * n + q] - A[p * n + p]) / (2.0 * apq);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                         (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = A[k * n + p], akq = A[k * n + q];
          A[k * n + p] = c * akp - sn * akq;
          A[k * n + q] = sn * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = A[p * n + k], aqk = A[q * n + k];
          A[p * n + k] = c * apk - sn * aqk;
          A[q * n + k] = sn * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = (*V)[k * n + p], vkq = (*V)[k * n + q];
          (*V)[k * n + p] = c * vkp - sn * vkq;
          (*V)[k * n + q] = sn * vkp + c * vkq;
        }
      }
  }
  lam->resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) (*lam)[i] = A[i * n + i];
}

// The parameters' standard errors (over sqrt of the residual variance) from the Jacobian J
// (column after column, m rows) where its scaled singular values resolve them, +infinity
// for a parameter an unresolved direction reaches (see kResolvedSingular). Returns how many
// directions are unresolved (the rank deficiency).
// A column whose change over the parameter's own size (`sizes`) stays within `level`, the
// float rounding of the residuals, does not move the model at all (omega where a and b are
// 0 to within their rounding): it counts as zero, and `flat` says so.
int ScaledStandardErrors(const std::vector<double>& J, int m, int n, const double* sizes,
                         double level, std::vector<double>* se, std::vector<bool>* flat) {
  std::vector<double> norm(static_cast<std::size_t>(n), 0.0);
  flat->assign(static_cast<std::size_t>(n), false);
  for (int j = 0; j < n; ++j) {
    norm[j] = ColumnNorm(J, m, j);
    if (!(norm[j] * sizes[j] > level)) {
      norm[j] = 0.0;
      (*flat)[j] = true;
    }
  }
  std::vector<double> G(static_cast<std::size_t>(n) * n, 0.0);
  for (int a = 0; a < n; ++a)
    for (int b = a; b < n; ++b) {
      double d = 0.0;
      if (norm[a] > 0.0 && norm[b] > 0.0) {
        for (int i = 0; i < m; ++i)
          d += J[static_cast<std::size_t>(a) * m + i] * J[static_cast<std::size_t>(b) * m + i];
        d /= norm[a] * norm[b];
      }
      G[a * n + b] = G[b * n + a] = d;
    }
  std::vector<double> lam, V;
  SymmetricEigen(G, n, &lam, &V);
  // The rank tolerance is relative to the columns' length (1 here), as numerical libraries
  // take it relative to the largest singular value: max(m, n) float epsilons, when that is
  // above kResolvedSingular.
  const double rel =
      std::max(kResolvedSingular, std::max(m, n) * static_cast<double>(nml_amach(4)));
  const double floor = rel * rel;
  int unresolved = 0;
  for (int j = 0; j < n; ++j)
    if (!(lam[j] > floor && std::isfinite(lam[j]))) ++unresolved;
  se->assign(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < n; ++k) {
    double resolved = 0.0, open = 0.0;
    for (int j = 0; j < n; ++j) {
      const double v2 = V[k * n + j] * V[k * n + j];
      if (lam[j] > floor && std::isfinite(lam[j]))
        resolved += v2 / lam[j];
      else
        open += v2 / floor;
    }
    if (!(norm[k] > 0.0) || !std::isfinite(norm[k]) || open > kUnresolvedShare * resolved) {
      (*se)[k] = std::numeric_limits<double>::infinity();
    } else {
      (*se)[k] = std::sqrt(resolved) / norm[k];
    }
  }
  return unresolved;
}

// Whether a fit ended at a minimum. Relative gradient in the Gauss-Newton metric: the
// share of the residual sum of squares that a Gauss-Newton step from the returned point
// would still remove, ||P_J F||^2 / ||F||^2, with J from the model's Jacobian (JacobianAt). It
// does not depend on how the parameters are scaled, and it is small at a minimum however
// the iteration stopped, which the library's stopping notes cannot tell. Parameters on a
// bound are left out (the gradient need not vanish there). What float arithmetic cannot
// resolve counts as zero: per point the rounding of the observation and of the model
// value, and the change of the model when each parameter moves by its own float spacing
// (parameters are floats, so a minimum is only found to that spacing; with small noise
// this dominates the RSS). Measured on NIST problems and decay models from both start
// values: fits at their minimum end with a share below 1e-6, stalled ones at 0.07 and above.
constexpr double kGradientShare = 1e-3;
// Runs of the library after the first, from the point the previous one returned, and the
// relative fall of the RSS that makes a further run worth its cost.
constexpr int kRestarts = 8;
constexpr double kRestartGain = 1e-5;
// A fit that removes less than this share of the data's sum of squares, about zero or
// about the mean, explains nothing: a model stranded where it is flat over the data (a
// peak far off the data, an amplitude of about zero) stands still there with a vanishing
// gradient and huge standard errors.
constexpr double kExplainedShare = 1e-2;
// Standard errors this many times the parameter (or its start, when larger) mean that the
// data do not determine the fit.
constexpr double kErrorRatio = 1e4;

// Column j of the Jacobian of the residuals at x by differences in double: central, or
// one-sided where the residuals on one side are not finite (zero where neither is). The
// step is a cube root of the float spacing times the larger of the parameter and its
// start. A parameter at 0 that started at 0 has no size to take the step from: where a
// unit's step does not move the float model at all (an intercept under data of 1e12), steps
// a thousand times larger are tried in turn, so that its column is not taken for a zero
// one. p, fp and fm are work arrays of n and m floats.
void DiffColumn(nml_nlsq_fcn model, int m, int n, const float* x, const float* x0,
                const float* fres, int j, std::vector<float>* p, std::vector<float>* fp,
                std::vector<float>* fm, double* col) {
  const double h0 = std::cbrt(static_cast<double>(nml_amach(4)));
  const float size = std::max(std::fabs(x[j]), std::fabs(x0[j]));
  float h = static_cast<float>(h0 * (size > 0.0f ? size : 1.0f));
  std::copy(x, x + n, p->begin());
  double hp = 0.0, hm = 0.0;
  bool up = true, down = true;
  for (;;) {
    (*p)[j] = x[j] + h;
    hp = (*p)[j] - x[j];
    model(m, n, p->data(), fp->data());
    (*p)[j] = x[j] - h;
    hm = x[j] - (*p)[j];
    model(m, n, p->data(), fm->data());
    (*p)[j] = x[j];
    up = down = true;
    for (int i = 0; i < m; ++i) {
      up = up && std::isfinite((*fp)[i]);
      down = down && std::isfinite((*fm)[i]);
    }
    if (size > 0.0f || !up || !down || !(h < 1e30f) ||
        !std::equal(fp->begin(), fp->begin() + m, fm->begin()))
      break;
    h *= 1e3f;
  }
  for (int i = 0; i < m; ++i) {
    if (up && down)
      col[i] = (static_cast<double>((*fp)[i]) - (*fm)[i]) / (hp + hm);
    else if (up)
      col[i] = (static_cast<double>((*fp)[i]) - fres[i]) / hp;
    else if (down)
      col[i] = (static_cast<double>(fres[i]) - (*fm)[i]) / hm;
    else
      col[i] = 0.0;
  }
}

// The Jacobian at x, column after column (J[j * m + i]): from the model's own Jacobian
// function when it has one, by DiffColumn otherwise.
void JacobianAt(nml_nlsq_fcn model, nml_nlsq_jac jacobian, int m, int n, const float* x,
                const float* x0, const float* fres, std::vector<float>* p, std::vector<float>* fp,
                std::vector<float>* fm, double* J) {
  if (jacobian) {
    std::copy(x, x + n, p->begin());
    std::vector<float> rows(static_cast<std::size_t>(m) * n);
    jacobian(m, n, p->data(), rows.data(), n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        J[static_cast<std::size_t>(j) * m + i] = rows[static_cast<std::size_t>(i) * n + j];
    return;
  }
  for (int j = 0; j < n; ++j)
    DiffColumn(model, m, n, x, x0, fres, j, p, fp, fm, &J[static_cast<std::size_t>(j) * m]);
}

// Gauss-Newton steps in double from where the library stopped, each kept only when the
// float parameters it rounds to lower the RSS. The library works in float and stops once
// its steps fall below its tolerances; where the noise is small the RSS still falls by
// several per cent over the last few float spacings of the parameters.
void Polish(nml_nlsq_fcn model, nml_nlsq_jac jacobian, int m, int n, float* x, const float* x0,
            std::vector<float>* f, double* rss) {
  std::vector<float> p(x, x + n), fp(static_cast<std::size_t>(m)), fm(fp.size());
  std::vector<double> J(static_cast<std::size_t>(m) * n);
  for (int iter = 0; iter < 6; ++iter) {
    JacobianAt(model, jacobian, m, n, x, x0, f->data(), &p, &fp, &fm, J.data());
    // Normal equations with the columns scaled to unit length, solved by Cholesky.
    double A[10][10], g[10], scale[10];
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int i = 0; i < m; ++i)
        s += J[static_cast<std::size_t>(j) * m + i] * J[static_cast<std::size_t>(j) * m + i];
      scale[j] = s > 0.0 && std::isfinite(s) ? 1.0 / std::sqrt(s) : 0.0;
    }
    for (int j = 0; j < n; ++j) {
      g[j] = 0.0;
      for (int i = 0; i < m; ++i)
        g[j] -= J[static_cast<std::size_t>(j) * m + i] * (*f)[i] * scale[j];
      for (int k = 0; k <= j; ++k) {
        double s = 0.0;
        for (int i = 0; i < m; ++i)
          s += J[static_cast<std::size_t>(j) * m + i] * J[static_cast<std::size_t>(k) * m + i];
        A[j][k] = A[k][j] = s * scale[j] * scale[k];
      }
      A[j][j] += 1e-12;
    }
    bool ok = true;
    for (int j = 0; j < n && ok; ++j) {
      for (int k = 0; k < j; ++k) A[j][j] -= A[j][k] * A[j][k];
      if (!(A[j][j] > 0.0)) {
        ok = false;
        break;
      }
      A[j][j] = std::sqrt(A[j][j]);
      for (int i = j + 1; i < n; ++i) {
        for (int k = 0; k < j; ++k) A[i][j] -= A[i][k] * A[j][k];
        A[i][j] /= A[j][j];
      }
    }
    if (!ok) return;
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < j; ++k) g[j] -= A[j][k] * g[k];
      g[j] /= A[j][j];
    }
    for (int j = n - 1; j >= 0; --j) {
      for (int k = j + 1; k < n; ++k) g[j] -= A[k][j] * g[k];
      g[j] /= A[j][j];
    }
    bool better = false;
    for (double step = 1.0; step > 0.1 && !better; step *= 0.5) {
      bool moved = false;
      for (int j = 0; j < n; ++j) {
        p[j] = static_cast<float>(x[j] + step * g[j] * scale[j]);
        moved = moved || p[j] != x[j];
      }
      if (!moved) return;
      model(m, n, p.data(), fp.data());
      double r = 0.0;
      for (int i = 0; i < m; ++i) r += static_cast<double>(fp[i]) * fp[i];
      if (r < *rss) {
        better = true;
        std::copy(p.begin(), p.end(), x);
        f->assign(fp.begin(), fp.end());
        *rss = r;
      }
    }
    if (!better) return;
  }
}

bool Converged(nml_nlsq_fcn model, nml_nlsq_jac jacobian, int m, int n, const float* x,
               const float* x0, const float* y, const float* fres, const float lower[],
               const float upper[]) {
  const double eps = nml_amach(4);
  double rss = 0.0;
  std::vector<double> level(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    if (!std::isfinite(fres[i])) return false;
    rss += static_cast<double>(fres[i]) * fres[i];
    level[i] = eps * std::max(std::fabs(y[i]), std::fabs(y[i] - fres[i]));
  }
  std::vector<float> p(x, x + n), fp(static_cast<std::size_t>(m)), fm(fp.size());
  std::vector<double> J;                           // free columns, column after column
  std::vector<double> spacing(level.size(), 0.0);  // model change over one float spacing
  std::vector<double> all(static_cast<std::size_t>(m) * n);
  JacobianAt(model, jacobian, m, n, x, x0, fres, &p, &fp, &fm, all.data());
  for (int j = 0; j < n; ++j) {
    bool onBound = false;
    if (lower && upper) {
      const float tol = static_cast<float>(eps) * std::max(1.0f, std::fabs(x[j]));
      onBound = std::fabs(x[j] - lower[j]) <= tol || std::fabs(x[j] - upper[j]) <= tol;
    }
    const double* col = &all[static_cast<std::size_t>(j) * m];
    const double ulp = eps * std::fabs(x[j]);
    for (int i = 0; i < m; ++i) spacing[i] += std::fabs(col[i]) * ulp;
    if (!onBound) J.insert(J.end(), col, col + m);
  }
  double floor = 0.0;
  for (int i = 0; i < m; ++i) floor += level[i] * level[i] + spacing[i] * spacing[i];
  if (rss <= floor) return true;
  // Project F on the span of J's columns by modified Gram-Schmidt (twice per column);
  // columns that are (nearly) combinations of earlier ones add nothing.
  const int cols = static_cast<int>(J.size()) / std::max(m, 1);
  std::vector<double> r(fres, fres + m);
  double pred = 0.0;
  for (int j = 0; j < cols; ++j) {
    double* q = &J[static_cast<std::size_t>(j) * m];
    double norm0 = 0.0;
    for (int i = 0; i < m; ++i) norm0 += q[i] * q[i];
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 0; k < j; ++k) {
        const double* qk = &J[static_cast<std::size_t>(k) * m];
        double d = 0.0;
        for (int i = 0; i < m; ++i) d += qk[i] * q[i];
        for (int i = 0; i < m; ++i) q[i] -= d * qk[i];
      }
    double norm = 0.0;
    for (int i = 0; i < m; ++i) norm += q[i] * q[i];
    if (!(norm > 1e-10 * norm0) || !std::isfinite(norm)) {
      std::fill(q, q + m, 0.0);
      continue;
    }
    norm = std::sqrt(norm);
    double d = 0.0;
    for (int i = 0; i < m; ++i) {
      q[i] /= norm;
      d += q[i] * r[i];
    }
    pred += d * d;
  }
  return pred <= kGradientShare * rss + floor;
}

// Whether the model explains the data at all. Only for residuals of the form y - model:
// the residual of the rate model is not, and its sums of squares cannot be compared.
bool ExplainsData(nml_nlsq_fcn model, int m, const float* y, double rss) {
  if (model == KZ_ResLogPeriodicRate) return true;
  double mean = 0.0;
  for (int i = 0; i < m; ++i) mean += y[i];
  mean /= m;
  double about0 = 0.0, aboutMean = 0.0;
  for (int i = 0; i < m; ++i) {
    about0 += static_cast<double>(y[i]) * y[i];
    aboutMean += (y[i] - mean) * (y[i] - mean);
  }
  const double total = std::min(about0, aboutMean);
  return total == 0.0 || rss <= (1.0 - kExplainedShare) * total;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Residual models

void KZ_ResPowerLaw(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i) f[i] = static_cast<float>(KZ_FitY[i] - PowerLawModel(KZ_FitX[i], p));
}

void KZ_ResLogPeriodic(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i)
    f[i] = static_cast<float>(KZ_FitY[i] - LogPeriodicModel(KZ_FitX[i], p));
}

void KZ_ResLogPeriodicC(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i)
    f[i] = static_cast<float>(KZ_FitY[i] - LogPeriodicModelC(KZ_FitX[i], p));
}

const double* KZ_FitLogTimesToFailure(int m, double tc) {
  thread_local struct {
    std::uint64_t fit = 0;
    double tc = 0.0;
    std::vector<double> logs;
  } kept;
  // Outside a fit (a model called on buffers set by hand) nothing is kept.
  if (g_fitId == 0 || kept.fit != g_fitId || kept.tc != tc ||
      kept.logs.size() != static_cast<std::size_t>(m)) {
    kept.logs.resize(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) kept.logs[i] = KZ_LogTimeToFailure(KZ_FitX[i], tc);
    kept.fit = g_fitId;
    kept.tc = tc;
  }
  return kept.logs.data();
}

void KZ_ResLogPeriodicRate(int m, int, float p[], float f[]) {
  const double tc = p[5], omega = p[4];
  const double* ls = KZ_FitLogTimesToFailure(m, tc);
  // cos and sin of omega ln s, kept like the logarithms while tc and omega stay (the
  // differences in a, b, c and alfa).
  thread_local struct {
    std::uint64_t fit = 0;
    double tc = 0.0, omega = 0.0;
    std::vector<double> cw, sw;
  } kept;
  if (g_fitId == 0 || kept.fit != g_fitId || kept.tc != tc || kept.omega != omega ||
      kept.cw.size() != static_cast<std::size_t>(m)) {
    kept.cw.resize(static_cast<std::size_t>(m));
    kept.sw.resize(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
      const double w = omega * ls[i];
      kept.cw[i] = std::cos(w);
      kept.sw[i] = std::sin(w);
    }
    kept.fit = g_fitId;
    kept.tc = tc;
    kept.omega = omega;
  }
  for (int i = 0; i < m; ++i) {
    const double s = (tc - KZ_FitX[i]) / tc;
    // A failure time at or before time zero has no normalised time to failure: with it the
    // fit could zero every residual by shrinking tc (the rate term) instead of fitting.
    if (!std::isnan(ls[i])) {
      f[i] = static_cast<float>(
          (KZ_FitY[i] * tc + LogPeriodicRelativeSlope(s, ls[i], kept.cw[i], kept.sw[i], p)) / s);
    } else {
      f[i] = 1e10f;
    }
  }
}

// The Jacobian of KZ_ResLogPeriodicRate in closed form. With u = ln s and
// P = (a + i b) e^(i omega u), the complex form's exponent is Z = c e^(alpha u + P) = U + i V
// and its slope in s is W = Z M / s with M = alpha + i omega P; the residual's rate term is
// R = Re W - Im W tan V. Each parameter moves ln Z and M by simple factors, so one pass
// gives all six columns for about the cost of one evaluation of the residuals, where
// differences would take six.
void KZ_JacLogPeriodicRate(int m, int, float p[], float fjac[], int ldfjac) {
  using C = std::complex<double>;
  const double a = p[0], b = p[1], c = p[2], alpha = p[3], omega = p[4], tc = p[5];
  const double* ls = KZ_FitLogTimesToFailure(m, tc);
  const C I(0.0, 1.0), ab(a, b);
  for (int i = 0; i < m; ++i) {
    float* row = fjac + static_cast<std::size_t>(i) * ldfjac;
    if (std::isnan(ls[i])) {  // the residual is a constant there
      std::fill(row, row + 6, 0.0f);
      continue;
    }
    const double x = KZ_FitX[i], s = (tc - x) / tc, u = ls[i];
    const C e = std::polar(1.0, omega * u), P = ab * e;
    const C Z0 = std::exp(alpha * u + P), Z = c * Z0, M = alpha + I * omega * P;
    const C W = Z * M / s;
    const double t = std::tan(Z.imag()), sec2 = 1.0 + t * t;
    const double R = W.real() - W.imag() * t;
    // The change of R for changes dZ of Z and dW of W.
    auto dR = [&](C dZ, C dW) { return dW.real() - dW.imag() * t - W.imag() * sec2 * dZ.imag(); };
    // d(ln Z) and dM for a, b, alpha and omega; c scales Z alone.
    const C dlnZ[4] = {e, I * e, C(u), I * u * P};
    const C dM[4] = {I * omega * e, -omega * e, C(1.0), I * P - omega * u * P};
    const int col[4] = {0, 1, 3, 4};
    for (int k = 0; k < 4; ++k)
      row[col[k]] = static_cast<float>(dR(Z * dlnZ[k], Z * (dlnZ[k] * M + dM[k]) / s) / s);
    row[2] = static_cast<float>(dR(Z0, Z0 * M / s) / s);
    // tc moves s (ds = x / tc^2) and with it u (du = ds / s); dM/du = -omega^2 P.
    const double ds = x / (tc * tc), du = ds / s, y = KZ_FitY[i];
    const C dZ = Z * M * du, dW = Z * (M * M - omega * omega * P) * du / s - W * ds / s;
    const double f = (y * tc + R) / s;
    row[5] = static_cast<float>((y + dR(dZ, dW) - f * ds) / s);
  }
}

void KZ_ResSine(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i)
    f[i] =
        KZ_FitY[i] - static_cast<float>(p[0] * std::sin((KZ_FitX[i] + p[1]) * kPi / 180.0) + p[2]);
}

void KZ_ResBinomial(int m, int, float p[], float f[]) {
  const double pp = static_cast<double>(p[0]) / m, qq = 1.0 - pp;
  for (int i = 0; i < m; ++i)
    f[i] = KZ_FitY[i] -
           static_cast<float>(Binomial(m, i) * std::pow(pp, static_cast<double>(KZ_FitX[i])) *
                              std::pow(qq, m - i));
}

void KZ_ResNormalPdf(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i) {
    const double d = KZ_FitX[i] - p[0];
    f[i] = KZ_FitY[i] -
           static_cast<float>(std::exp(-d * d / (2.0 * p[1])) / std::sqrt(2.0 * kPi * p[1]));
  }
}

void KZ_ResNormalCdf(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i)
    f[i] = KZ_FitY[i] -
           static_cast<float>(0.5 * (1.0 + nml_d_erf((KZ_FitX[i] - p[0]) / std::sqrt(2.0 * p[1]))));
}

void KZ_ResWeibullPdf(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i) {
    const double x = KZ_FitX[i];
    if (x < 0.0) {
      f[i] = KZ_FitY[i];
      continue;
    }
    const double r = x / p[0];
    f[i] = KZ_FitY[i] - static_cast<float>((p[1] / p[0]) * std::pow(r, p[1] - 1.0) *
                                           std::exp(-std::pow(r, static_cast<double>(p[1]))));
  }
}

void KZ_ResWeibullCdf(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i) {
    const double x = KZ_FitX[i];
    f[i] = x < 0.0
               ? KZ_FitY[i]
               : KZ_FitY[i] - static_cast<float>(
                                  1.0 - std::exp(-std::pow(x / p[0], static_cast<double>(p[1]))));
  }
}

void KZ_ResPoisson(int m, int, float p[], float f[]) {
  for (int i = 0; i < m; ++i) {
    const double lam = p[0], x = KZ_FitX[i];
    double v = std::pow(lam, x) * std::exp(-lam) / Factorial(i);
    // Beyond 170! (or lambda^x) the plain product overflows: form the term in logarithms.
    if (!std::isfinite(v) || i > 170) v = std::exp(x * std::log(lam) - lam - std::lgamma(i + 1.0));
    f[i] = KZ_FitY[i] - static_cast<float>(v);
  }
}

void KZ_ResPower(int m, int n, float p[], float f[]) {
  for (int i = 0; i < m; ++i) {
    if (n == 2) {
      f[i] = KZ_FitY[i] - p[0] * std::pow(KZ_FitX[i], p[1]);
    } else {
      const float d = KZ_FitX[i] - p[2];
      const float pw = std::pow(d, p[1]);
      f[i] = KZ_FitY[i] - p[0] * pw;
    }
  }
}

void KZ_ResPowerFixedOffset(int m, int, float p[], float f[]) {
  const float c = KZ_FitX[m];
  for (int i = 0; i < m; ++i) {
    const float d = KZ_FitX[i] - c;
    const float pw = std::pow(d, p[1]);
    f[i] = KZ_FitY[i] - p[0] * pw;
  }
}

void KZ_ResCorey(int m, int, float p[], float f[]) {
  const float D = 1.0f - p[1] * p[1] - p[0] * p[0];
  for (int i = 0; i < m; ++i) {
    const float u = (1.0f - KZ_FitX[i] - p[0] * p[0]) / D;
    f[i] = KZ_FitY[i] - (1.0f - u) * (1.0f - u) * (1.0f - u * u);
  }
}

// ---------------------------------------------------------------------------------------

int KZ_Stati::FitLine(const double x[], const double y[], int n, const double sig[], double* a,
                      double* b, double* siga, double* sigb, double* r2, double* chi2, double* q) {
  return FitLineT(x, y, n, sig, a, b, siga, sigb, r2, chi2, q);
}

int KZ_Stati::FitLineF(const float x[], const float y[], int n, const double sig[], double* a,
                       double* b, double* siga, double* sigb, double* r2, double* chi2, double* q) {
  return FitLineT(x, y, n, sig, a, b, siga, sigb, r2, chi2, q);
}

int KZ_Stati::FitPowerLaw(const float x[], const float y[], float x0, float y0, int n,
                          const double sig[], double* A, double* b, double* sigb, double* siga,
                          double* r2, double* chi2, double* q) {
  std::vector<float> lx(static_cast<std::size_t>(std::max(n, 0)));
  std::vector<float> ly(lx.size());
  for (int i = 0; i < n; ++i) {
    lx[i] = x[i] > x0 ? std::log10(x[i] - x0) : -30.0f;
    ly[i] = y[i] > y0 ? std::log10(y[i] - y0) : -30.0f;
  }
  double a = 0.0;
  const int r = FitLineF(lx.data(), ly.data(), n, sig, &a, b, siga, sigb, r2, chi2, q);
  if (r || n == 2) *A = std::pow(10.0, a);
  return r;
}

double KZ_Stati::LogGamma(double x) {
  static const double c[6] = {76.18009173,  -86.50532033,   24.01409822,
                              -1.231739516, 0.120858003e-2, -0.536382e-5};
  const double t = x - 1.0;
  const double s = t + 5.5;
  double ser = 1.0;
  for (int j = 0; j < 6; ++j) ser += c[j] / (t + j + 1.0);
  return (t + 0.5) * std::log(s) - s + std::log(2.50662827465 * ser);
}

int KZ_Stati::GammaSeries(double* out, double a, double x, double* gln) {
  *gln = LogGamma(a);
  if (x <= 0.0) {
    *out = 0.0;
    return 1;
  }
  double ap = a, sum = 1.0 / a, del = sum;
  for (int n = 1; n <= 100; ++n) {
    ap += 1.0;
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * 3e-7) {
      *out = sum * std::exp(-x + a * std::log(x) - *gln);
      return 1;
    }
  }
  return 0;
}

int KZ_Stati::GammaContFrac(double* out, double a, double x, double* gln) {
  *gln = LogGamma(a);
  double gold = 0.0, g = 0.0, a0 = 1.0, a1 = x, b0 = 0.0, b1 = 1.0, fac = 1.0;
  for (int n = 1; n <= 100; ++n) {
    const double ana = n - a;
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    const double anf = n * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    if (a1 != 0.0) {
      fac = 1.0 / a1;
      g = b1 * fac;
      if (std::fabs((g - gold) / g) < 3e-7) {
        *out = std::exp(-x + a * std::log(x) - *gln) * g;
        return 1;
      }
      gold = g;
    }
  }
  return 0;
}

double KZ_Stati::NonlinFit(const double X[], const double Y[], int m, nml_nlsq_fcn model,
                           double params[], int n, const float lower[], const float upper[],
                           nml_nlsq_jac jacobian) {
  // The library refuses these arguments; answering here keeps them from reaching it.
  if (m < 1 || n < 1 || n > 10 || m < n || !model) return -1.0;
  std::vector<float> fx(static_cast<std::size_t>(m) + 1), fy(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    fx[i] = static_cast<float>(X[i]);
    fy[i] = static_cast<float>(Y[i]);
  }
  if (model == KZ_ResPowerFixedOffset) fx[m] = static_cast<float>(X[m]);
  const FitBufferScope scope(fx.data(), fy.data());
  const LibraryErrorsReturn noStop;
  const LibraryWarningsHeld quiet;

  float xguess[10], xscale[10];
  for (int k = 0; k < n; ++k) xguess[k] = static_cast<float>(params[k]);
  // Stop on the function value only when the residuals are down to the rounding of the
  // observations to float (half an ulp each): the library's default (2.4e-5 on half the
  // RSS) ends fits of small residuals long before their minimum.
  const double eps = nml_amach(4);
  double yy = 0.0;
  for (int i = 0; i < m; ++i) yy += static_cast<double>(fy[i]) * fy[i];
  const double aftol = std::max(0.125 * eps * eps * yy, static_cast<double>(nml_amach(1)));
  // One run of the library from `start`; the residuals of the run that is kept are those of
  // the returned point. The library's rank and inverse of J'J are not asked for: it forms
  // them in float with a tolerance of its own, so a parameter the data hardly move came out
  // +- 0 with the others' half-widths shrunk, and a fit of data near 1e12 failed on a
  // singular factor. The half-widths come from the Jacobian in double (see below).
  using Solution = std::unique_ptr<float, decltype(&std::free)>;
  auto run = [&](float* start, std::vector<float>* res) {
    nml_options opts = nml_opts(NML_INITIAL_GUESS, start, NML_RESIDUALS_USER, res->data(),
                                NML_X_SCALE, xscale, NML_ABSOLUTE_FUNCTION_TOLERANCE, aftol);
    if (jacobian) {
      opts.add(NML_JACOBIAN_FUNCTION);
      opts.add(jacobian);
    }
    opts.add(0);
    float* sol = nullptr;
    if (lower && upper) {
      std::vector<float> lo(lower, lower + n), hi(upper, upper + n);
      sol = nml_f_bounded_least_squares(model, m, n, 0, lo.data(), hi.data(), opts);
    } else {
      sol = nml_f_nonlin_least_squares(model, m, n, opts);
    }
    return Solution(sol, &std::free);
  };
  auto sumOfSquares = [m](const std::vector<float>& r) {
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += static_cast<double>(r[i]) * r[i];
    return s;
  };
  // A fit with the library's parameter scales set to `relative` (steps and step tests
  // relative to each parameter's start) or to one. The library's stops (a small step, the
  // relative function test, the iteration or evaluation limit) also end fits that creep
  // along a curved valley well short of its minimum: starting again from the returned
  // point gives the iteration fresh limits and a fresh trust region; it is repeated while
  // that lowers the RSS noticeably.
  struct Attempt {
    Solution x{nullptr, &std::free};
    std::vector<float> f;
    double rss = 0.0;
    // The verdict on the returned point: the parameters' standard errors over sqrt(s2)
    // (infinite where the data do not determine them), the rank and the residual variance.
    std::vector<double> se;
    int rank = 0;
    double s2 = 0.0;
  };
  auto attempt = [&](bool relative) {
    for (int k = 0; k < n; ++k)
      xscale[k] = relative && xguess[k] != 0.0f ? 1.0f / std::fabs(xguess[k]) : 1.0f;
    Attempt a;
    a.f.assign(static_cast<std::size_t>(m), 0.0f);
    a.x = run(xguess, &a.f);
    if (!a.x) return a;
    a.rss = sumOfSquares(a.f);
    for (int again = 0; again < kRestarts && std::isfinite(a.rss) && a.rss > 0.0; ++again) {
      std::vector<float> f2(a.f.size());
      std::vector<float> start(a.x.get(), a.x.get() + n);
      Solution x2 = run(start.data(), &f2);
      if (!x2) break;
      const double rss2 = sumOfSquares(f2);
      if (!(rss2 < a.rss)) break;
      const bool progress = rss2 < a.rss * (1.0 - kRestartGain);
      a.x = std::move(x2);
      a.f.swap(f2);
      a.rss = rss2;
      if (!progress) break;
    }
    if (a.x && std::isfinite(a.rss) && !(lower && upper))
      Polish(model, jacobian, m, n, a.x.get(), xguess, &a.f, &a.rss);
    return a;
  };
  // The standard errors come from the Jacobian at the returned point with its columns scaled
  // to unit length, in double, and `level`, the float rounding of the residuals within which
  // a column's change over its parameter's own size does not move the model at all. A
  // parameter the data do not determine has no finite half-width and takes no degree of
  // freedom. False when the fit stalled on a plateau (below).
  std::vector<double> J(static_cast<std::size_t>(m) * n);
  std::vector<float> p(static_cast<std::size_t>(n)), fp(static_cast<std::size_t>(m)),
      fm(static_cast<std::size_t>(m));
  std::vector<double> sizes(static_cast<std::size_t>(n));
  auto judge = [&](Attempt* a) {
    const float* x = a->x.get();
    JacobianAt(model, jacobian, m, n, x, xguess, a->f.data(), &p, &fp, &fm, J.data());
    double level = 0.0;
    for (int i = 0; i < m; ++i) {
      const double e = eps * std::max(std::fabs(fy[i]), std::fabs(fy[i] - a->f[i]));
      level += e * e;
    }
    level = std::sqrt(level);
    // A parameter at 0 that started at 0 has no size of its own: it takes the change that
    // would move the model by as much as the data (a unit would be nothing for data of
    // 1e12 and everything for data of 1e-12).
    double data = 0.0;
    for (int i = 0; i < m; ++i) data += static_cast<double>(fy[i]) * fy[i];
    data = std::sqrt(data);
    for (int k = 0; k < n; ++k) {
      sizes[k] = std::max(std::fabs(x[k]), std::fabs(xguess[k]));
      if (sizes[k] > 0.0) continue;
      const double norm = ColumnNorm(J, m, k);
      sizes[k] = norm > 0.0 && data > 0.0 && std::isfinite(data / norm) ? data / norm : 1.0;
    }
    std::vector<bool> flat;
    a->rank = n - ScaledStandardErrors(J, m, n, sizes.data(), level, &a->se, &flat);
    // A parameter that no longer moves the model where the fit ended, but would again if it
    // alone went back to its start (a decay rate carried so high that its term vanishes on
    // the data), was carried onto a plateau: the fit stalled there, it did not learn that
    // the data leave it open. (One that stays flat there, such as the frequency of an
    // oscillation whose amplitude the fit took to 0, is left open by the data.)
    std::vector<double> Jk(J.size());
    std::vector<float> back(x, x + n), fk(static_cast<std::size_t>(m));
    for (int k = 0; k < n; ++k) {
      if (!flat[k] || xguess[k] == x[k]) continue;
      back[k] = xguess[k];
      std::copy(back.begin(), back.end(), p.begin());
      model(m, n, p.data(), fk.data());
      JacobianAt(model, jacobian, m, n, back.data(), xguess, fk.data(), &p, &fp, &fm, Jk.data());
      back[k] = x[k];
      if (ColumnNorm(Jk, m, k) * sizes[k] > level) return false;
    }
    return true;
  };
  // However the last run stopped, the fit is good when it stands at a stationary point,
  // its model explains the data and the data determine its parameters (or say plainly that
  // they do not determine some).
  auto good = [&](Attempt* a) {
    if (!a->x || !std::isfinite(a->rss)) return false;
    const float* x = a->x.get();
    if (!Converged(model, jacobian, m, n, x, xguess, fy.data(), a->f.data(), lower, upper) ||
        !ExplainsData(model, m, fy.data(), a->rss))
      return false;
    if (!judge(a) || m - a->rank <= 0) return false;
    a->s2 = a->rss / (m - a->rank);
    for (int k = 0; k < n; ++k) {
      const double se = std::sqrt(a->s2) * a->se[k];
      if (std::isnan(se) || (std::isfinite(se) && se > kErrorRatio * sizes[k])) return false;
    }
    return true;
  };
  Attempt fit = attempt(true);
  if (!good(&fit)) {
    // Scales taken from the start can hold the library at its start (a start far below the
    // answer makes its first steps tiny): the same fit with unit scales.
    fit = attempt(false);
    if (!good(&fit)) return -1.0;
  }
  // 95 % two-sided: the t quantile that leaves 2.5 % in each tail.
  const double t = nml_f_t_inverse(0.975f, static_cast<float>(m - fit.rank));
  for (int k = 0; k < n; ++k) {
    params[k] = fit.x.get()[k];
    params[n + k] = t * std::sqrt(fit.s2) * fit.se[k];
  }
  return fit.s2;
}

KZ_StatRecord* KZ_Stati::FitStatistics(KZ_StatRecord* out, const double x[], int nobs) {
  *out = KZ_StatRecord{};
  if (nobs < 1) return out;
  std::vector<double> data(x, x + nobs);
  // Equal values (a fixed parameter of every sample) give variance 0 and no coefficient of
  // variation: the record says so, the library's warnings about it are not printed.
  const LibraryWarningsHeld quiet;
  double* s = nml_d_simple_statistics(nobs, 1, data.data(), 0);
  if (!s) return out;
  out->m_fMin = s[NML_STAT_MINIMUM];
  out->m_fMax = s[NML_STAT_MAXIMUM];
  out->m_fMean = s[NML_STAT_MEAN];
  out->m_fRange = s[NML_STAT_RANGE];
  out->m_fVariance = s[NML_STAT_VARIANCE];
  out->m_fStdDev = s[NML_STAT_STD_DEV];
  out->m_fCoefVar = s[NML_STAT_COEF_VARIATION];
  out->m_fSkewness = s[NML_STAT_SKEWNESS];
  out->m_fKurtosis = s[NML_STAT_KURTOSIS];
  out->m_fMeanLo = s[NML_STAT_MEAN_LOWER];
  out->m_fMeanHi = s[NML_STAT_MEAN_UPPER];
  out->m_fVarLo = s[NML_STAT_VARIANCE_LOWER];
  out->m_fVarHi = s[NML_STAT_VARIANCE_UPPER];
  out->m_nCount = static_cast<std::int32_t>(s[NML_STAT_COUNT]);
  std::free(s);
  return out;
}

double KZ_Stati::FitBinomial(const double X[], const double Y[], int m, double params[]) {
  return NonlinFit(X, Y, m, KZ_ResBinomial, params, 1, nullptr, nullptr);
}

double KZ_Stati::FitNormal(const double X[], const double Y[], int m, double params[], int cdf) {
  return NonlinFit(X, Y, m, cdf == 0 ? KZ_ResNormalPdf : KZ_ResNormalCdf, params, 2, nullptr,
                   nullptr);
}

double KZ_Stati::FitPoisson(const double X[], const double Y[], int m, double params[]) {
  return NonlinFit(X, Y, m, KZ_ResPoisson, params, 1, nullptr, nullptr);
}

double KZ_Stati::FitWeibull(const double X[], const double Y[], int m, double params[], int cdf) {
  return NonlinFit(X, Y, m, cdf == 0 ? KZ_ResWeibullPdf : KZ_ResWeibullCdf, params, 2, nullptr,
                   nullptr);
}

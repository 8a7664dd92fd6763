// Times one fit of the NIST problem MGH17 (start 2, 33 observations, 5 parameters) with
// forward-difference Jacobians: nml_f_nonlin_least_squares against cminpack's lmdif on the
// same single-precision residual function, and prints the ratio of the two times. Both fits
// are checked to reach the certified minimum (RSS within 1e-3 of it). A small fit (NIST
// Misra1a, 14 observations, 2 parameters, start 1) is timed the same way against lmdif
// (goal: under 2 times lmdif's time; every page and sheet fit of the program is this
// small, and pays what the library spends around the iteration), and with the library's
// signal trap on and off (goal: the trap costs under 30 %). A goal is met only when the
// fits behind it reached the certified minimum; the program exits 0 exactly when every
// check passed and every goal is met.
#include <benchmark/benchmark.h>
#include <cminpack-1/cminpack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/RatioReporter.h"
#include "numerics/nml_nlsq.h"

namespace {

std::vector<float> g_x, g_y;
const float kStart[5] = {0.5f, 1.5f, -1.0f, 0.01f, 0.02f};

// The observations (y, x) of a NIST problem file, which start on line 61.
void LoadNist(const char* name, std::vector<float>* xs, std::vector<float>* ys) {
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/numerics/testdata/nist/" + name);
  std::string line;
  for (int i = 1; std::getline(in, line); ++i) {
    if (i < 61 || line.size() < 3) continue;
    std::istringstream ss(line);
    float y, x;
    if (ss >> y >> x) {
      ys->push_back(y);
      xs->push_back(x);
    }
  }
}

// A residual function as nml_f_nonlin_least_squares calls it: m residuals of n parameters.
using Residual = void (*)(int m, int n, float b[], float f[]);

// The largest problem lmdif and the RSS are given (MGH17's).
constexpr int kMaxParams = 5, kMaxPoints = 64;

// lmdif's view of a single-precision residual function.
template <Residual residual>
int LmdifAdapter(void*, int m, int n, const double* x, double* fvec, int) {
  float b[kMaxParams], f[kMaxPoints];
  for (int j = 0; j < n; ++j) b[j] = (float)x[j];
  residual(m, n, b, f);
  for (int i = 0; i < m; ++i) fvec[i] = f[i];
  return 0;
}

// lmdif on `residual` (m points, n parameters) from `start`, with tolerances at single
// precision and difference steps of the float residuals' size. Returns the number of
// residual evaluations, 0 for a problem larger than the work arrays.
template <Residual residual>
int FitLmdif(int m, int n, const double* start, float* result) {
  if (m > kMaxPoints || n > kMaxParams) return 0;
  double x[kMaxParams], fvec[kMaxPoints], diag[kMaxParams], fjac[kMaxPoints * kMaxParams],
      qtf[kMaxParams], wa1[kMaxParams], wa2[kMaxParams], wa3[kMaxParams], wa4[kMaxPoints];
  int ipvt[kMaxParams], nfev = 0;
  std::copy(start, start + n, x);
  lmdif(LmdifAdapter<residual>, nullptr, m, n, x, fvec, 1e-6, 1e-6, 0.0, 2000, 1.1920929e-7, diag,
        1, 100.0, 0, &nfev, fjac, m, ipvt, qtf, wa1, wa2, wa3, wa4);
  for (int j = 0; j < n; ++j) result[j] = (float)x[j];
  return nfev;
}

// The residual sum of squares of `residual` (m points, n parameters) at b.
double Rss(Residual residual, int m, int n, const float* b) {
  if (m > kMaxPoints || n > kMaxParams) return HUGE_VAL;
  float bb[kMaxParams], f[kMaxPoints];
  std::copy(b, b + n, bb);
  residual(m, n, bb, f);
  double s = 0.0;
  for (int i = 0; i < m; ++i) s += (double)f[i] * f[i];
  return s;
}

int g_calls = 0;

// The residual function both solvers see.
void mgh17(int m, int, float b[], float f[]) {
  ++g_calls;
  for (int i = 0; i < m; ++i)
    f[i] = g_y[i] - (b[0] + b[1] * std::exp(-g_x[i] * b[3]) + b[2] * std::exp(-g_x[i] * b[4]));
}

std::vector<float> g_mx, g_my;

void misra1a(int m, int, float b[], float f[]) {
  for (int i = 0; i < m; ++i) f[i] = g_my[i] - b[0] * (1.0f - std::exp(-b[1] * g_mx[i]));
}

// Start 1 of the problem, with the variables scaled by the Jacobian's column norms as lmdif
// scales them (its mode 1): without scaling, b2 (1e-4) moves by less than the step
// tolerance relative to 1, and the fit stops at once with an RSS of 19.7 (the certified
// minimum is 0.125).
void FitMisra(float result[2]) {
  float start[2] = {500.0f, 1e-4f};
  benchmark::DoNotOptimize(nml_f_nonlin_least_squares(misra1a, (int)g_mx.size(), 2,
                                                      NML_INTERNAL_SCALING, NML_INITIAL_GUESS,
                                                      start, NML_RETURN_USER, result, 0));
}

// lmdif on Misra1a from the same start, with the same tolerances as on MGH17.
void FitMisraLmdif(float result[2]) {
  const double start[2] = {500.0, 1e-4};
  FitLmdif<misra1a>((int)g_mx.size(), 2, start, result);
}

void BM_misra1a_nml(benchmark::State& state) {
  float result[2];
  for (auto _ : state) FitMisra(result);
}
void BM_misra1a_lmdif(benchmark::State& state) {
  float result[2];
  for (auto _ : state) {
    FitMisraLmdif(result);
    benchmark::DoNotOptimize(result[0]);
  }
}
BENCHMARK(BM_misra1a_nml);
BENCHMARK(BM_misra1a_lmdif);

void MisraWithTrap(benchmark::State& state, int trap) {
  nml_error_options(NML_SIGNAL_TRAPPING, trap, 0);
  float result[2];
  for (auto _ : state) FitMisra(result);
  nml_error_options(NML_SIGNAL_TRAPPING, 1, 0);
}
void BM_misra1a_trap_on(benchmark::State& state) { MisraWithTrap(state, 1); }
void BM_misra1a_trap_off(benchmark::State& state) { MisraWithTrap(state, 0); }
// Both sides run the same fit, and the trap costs well under 1 %: the ratio shows mostly
// how the machine's load fell on each side. Many short repetitions, interleaved with each
// other, give the load less room to fall on one side than three long ones.
BENCHMARK(BM_misra1a_trap_on)->Repetitions(15)->MinTime(0.1);
BENCHMARK(BM_misra1a_trap_off)->Repetitions(15)->MinTime(0.1);

int g_calls_nml = 0, g_calls_lmdif = 0;

void FitNml(float result[5]) {
  float start[5];
  std::copy(kStart, kStart + 5, start);
  benchmark::DoNotOptimize(nml_f_nonlin_least_squares(mgh17, (int)g_x.size(), 5,
                                                      NML_INTERNAL_SCALING, NML_INITIAL_GUESS,
                                                      start, NML_RETURN_USER, result, 0));
}

int FitMgh17Lmdif(float result[5]) {
  const double start[5] = {kStart[0], kStart[1], kStart[2], kStart[3], kStart[4]};
  return FitLmdif<mgh17>((int)g_x.size(), 5, start, result);
}

void BM_nml_nonlin_least_squares(benchmark::State& state) {
  float result[5];
  for (auto _ : state) FitNml(result);
}
BENCHMARK(BM_nml_nonlin_least_squares);

void BM_cminpack_lmdif(benchmark::State& state) {
  float result[5];
  for (auto _ : state) benchmark::DoNotOptimize(FitMgh17Lmdif(result));
}
BENCHMARK(BM_cminpack_lmdif);

}  // namespace

int main(int argc, char** argv) {
  LoadNist("MGH17.dat", &g_x, &g_y);
  LoadNist("Misra1a.dat", &g_mx, &g_my);
  nml_error_set_stop_fatal(0);
  tv_bench::Initialize(&argc, argv);
  const double certified = 5.4648946975e-05;
  float b[5];
  g_calls = 0;
  FitNml(b);
  g_calls_nml = g_calls;
  const double rssNml = Rss(mgh17, (int)g_x.size(), 5, b);
  g_calls_lmdif = FitMgh17Lmdif(b);
  const double rssLmdif = Rss(mgh17, (int)g_x.size(), 5, b);
  char detail[160];
  std::snprintf(detail, sizeof detail, "nml %.10g, lmdif %.10g, certified %.10g, limit 1e-3 above",
                rssNml, rssLmdif, certified);
  const bool mgh17 =
      g_x.size() == 33 && rssNml <= certified * (1 + 1e-3) && rssLmdif <= certified * (1 + 1e-3);
  tv_bench::Check(mgh17, "both fits reach the certified RSS", detail);
  std::printf("residual evaluations per fit: nml %d, lmdif %d\n", g_calls_nml, g_calls_lmdif);

  const double misraCertified = 1.2455138894e-01;
  float bm[2];
  FitMisra(bm);
  const double misraNml = Rss(misra1a, (int)g_mx.size(), 2, bm);
  FitMisraLmdif(bm);
  const double misraLmdif = Rss(misra1a, (int)g_mx.size(), 2, bm);
  std::snprintf(detail, sizeof detail, "nml %.10g, lmdif %.10g, certified %.10g, limit 1e-3 above",
                misraNml, misraLmdif, misraCertified);
  const bool misra = g_mx.size() == 14 && misraNml <= misraCertified * (1 + 1e-3) &&
                     misraLmdif <= misraCertified * (1 + 1e-3);
  tv_bench::Check(misra, "both Misra1a fits reach the certified RSS", detail);

  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("MGH17 fit, nml_f_nonlin_least_squares against lmdif",
                      "BM_nml_nonlin_least_squares", "BM_cminpack_lmdif");
  tv_bench::RatioGoal("Misra1a fit, nml_f_nonlin_least_squares against lmdif",
                      reporter.PrintRatio("Misra1a fit, nml_f_nonlin_least_squares against lmdif",
                                          "BM_misra1a_nml", "BM_misra1a_lmdif"),
                      2.0, misra);
  tv_bench::RatioGoal("Misra1a fit, signal trap on against off",
                      reporter.PrintRatio("Misra1a fit, signal trap on against off",
                                          "BM_misra1a_trap_on", "BM_misra1a_trap_off"),
                      1.3, misra);
  benchmark::Shutdown();
  return tv_bench::ExitCode();
}

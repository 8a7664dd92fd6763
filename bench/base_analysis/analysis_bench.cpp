// Times of the singular spectrum analysis of 4000 samples with window 100 (goal: under
// 0.2 s) and of the Monte-Carlo time-to-failure fit with 100 runs on 1000 points with 3 %
// scatter and the default perturbation (goal: under 1.5 s), on one core. Before timing, both are checked on series of known content:
// the SSA of a sinusoid in noise, and the fit of a curve made from known parameters. A
// goal is met only when the checks of its analysis passed; the program exits 0 exactly
// when every check passed and every goal is met.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/numerics/KZ_ModelFunctions.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/series/KZ_PointProc_CPB.h"
#include "base/series/KZ_SSA.h"
#include "common/RatioReporter.h"

namespace {

std::vector<float> Series(int n) {
  std::vector<float> x(n);
  unsigned s = 12345;
  for (int i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    const double noise = ((s >> 16) & 0x7fff) / 32768.0 - 0.5;
    x[i] = static_cast<float>(2.0 + std::sin(0.05 * i) + 0.5 * std::sin(0.31 * i) + 0.2 * noise);
  }
  return x;
}

void BM_SSA(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> x = Series(n);
  for (auto _ : state) {
    KZ_SSA ssa;
    KZ_MultiVarObj table;
    int m = 100;
    ssa.Analyse(x.data(), n, &m, &table, 0);  // with the weighted correlations
    benchmark::DoNotOptimize(table.m_ppData[2][0]);
  }
}

// The curve of CheckFitRGS with scatter of its own, as a real experiment's: each energy
// increment times exp(s N(0,1) - s^2/2) with s = 3 %, so that the default simulations
// (drawn from the data's own residuals) have noise to fit.
void BM_FitRGS(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> T(n), E(n), clean(n);
  double p[6] = {0, 0.03, 0.12, -5.5, 0.75, 3.2};
  std::mt19937 rng(7);
  std::normal_distribution<double> N(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    T[i] = 95.0 * i / (n - 1);
    p[0] = (100.0 - T[i]) / 100.0;
    clean[i] = KZ_LogPeriodicModelC(p);
    E[i] = i == 0 ? clean[0] : E[i - 1] + (clean[i] - clean[i - 1]) * std::exp(0.03 * N(rng) - 0.00045);
  }
  for (auto _ : state) {
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    benchmark::DoNotOptimize(cpb.FitRGS(T.data(), E.data(), n, 90.0, &out, 100, -1.0f));
  }
}

// A sinusoid of amplitude 1 and period 25 samples in white noise of standard deviation
// 0.3 (4000 samples, window 100). The window's lag products of the sinusoid form a pair
// of eigenvalues that carry its variance (1/2 against 0.09 of the noise); each noise
// eigenvalue is near K times the noise variance. The two leading components together
// rebuild the clean sinusoid, and all components together the series itself.
bool CheckSSA() {
  const int n = 4000;
  const double sigma = 0.3, kTwoPi = 6.283185307179586;
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<float> x(n);
  std::vector<double> clean(n);
  for (int i = 0; i < n; ++i) {
    clean[i] = std::sin(kTwoPi * i / 25.0);
    x[i] = static_cast<float>(clean[i] + noise(rng));
  }
  KZ_SSA ssa;
  KZ_MultiVarObj table;
  int m = 100;
  ssa.Analyse(x.data(), n, &m, &table, 0);
  if (!ssa.m_pEigVal || m != 100 || table.m_nColumns != m + 2) {
    tv_bench::Check(false, "SSA of a sinusoid in noise", "no analysis");
    return false;
  }
  const int K = n - m;
  // The trace of X X^T for the m x K trajectory matrix X[i][j] = x[i + j].
  double trace = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < K; ++j) trace += static_cast<double>(x[i + j]) * x[i + j];
  double sum = 0.0;
  bool ordered = true;
  for (int k = 0; k < m; ++k) {
    sum += ssa.m_pEigVal[k].re;
    if (k > 0 && ssa.m_pEigVal[k].re > ssa.m_pEigVal[k - 1].re * (1 + 1e-5)) ordered = false;
  }
  char detail[200];
  std::snprintf(detail, sizeof detail, "sum %.6g, trace %.6g", sum, trace);
  bool ok = ordered && std::abs(sum - trace) < 1e-4 * trace;
  tv_bench::Check(ok, "SSA eigenvalues descend and sum to the trajectory matrix's trace", detail);

  const double l1 = ssa.m_pEigVal[0].re, l2 = ssa.m_pEigVal[1].re, l3 = ssa.m_pEigVal[2].re;
  const double share = (l1 + l2) / trace, expected = 0.5 / (0.5 + sigma * sigma);
  std::snprintf(detail, sizeof detail, "share %.4f (expected %.4f), l2/l1 %.3f, l3 %.4g K sigma^2",
                share, expected, l2 / l1, l3 / (K * sigma * sigma));
  const bool pair = std::abs(share - expected) < 0.01 && l2 > 0.9 * l1 &&
                    l3 < 2.0 * K * sigma * sigma && l3 > 0.5 * K * sigma * sigma;
  tv_bench::Check(pair, "SSA puts the sinusoid's pair first with its share of the variance",
                  detail);
  ok = ok && pair;

  double err2 = 0.0, rest = 0.0;
  for (int i = 0; i < n; ++i) {
    const double pair = table.m_ppData[2][i] + table.m_ppData[3][i];
    err2 += (pair - clean[i]) * (pair - clean[i]);
    double all = 0.0;
    for (int k = 0; k < m; ++k) all += table.m_ppData[k + 2][i];
    rest = std::max(rest, std::abs(all - x[i]));
  }
  const double rms = std::sqrt(err2 / n);
  std::snprintf(detail, sizeof detail,
                "rms of the pair against the clean sinusoid %.4f (noise %.2f), "
                "largest |sum of components - series| %.2g",
                rms, sigma, rest);
  tv_bench::Check(rms < 0.05 && rest < 1e-3, "SSA components rebuild the sinusoid and the series",
                  detail);
  return ok && rms < 0.05 && rest < 1e-3;
}

// The complex-form log-periodic law written out on its own: F(s) = e^(K cos B) cos(K sin B)
// with K = c s^alpha e^A, A = a cos(w ln s) - b sin(w ln s), B = a sin(w ln s) + b cos(w ln s).
double LogPeriodic(double s, double a, double b, double c, double alpha, double omega) {
  const double w = omega * std::log(s);
  const double A = a * std::cos(w) - b * std::sin(w), B = a * std::sin(w) + b * std::cos(w);
  const double K = c * std::pow(s, alpha) * std::exp(A);
  return std::exp(K * std::cos(B)) * std::cos(K * std::sin(B));
}

// The Monte-Carlo rate fit of a curve made from known parameters (tc = 100, a = 0.03,
// b = 0.12, c = -5.5, alpha = 0.75, omega = 3.2; sampled up to t = 95, fitted before
// Tk = 90): the fit without noise must find them, and the mean of the noisy fits must stay
// close to them.
bool CheckFitRGS() {
  bool ok = true;
  const int n = 1000;
  const double tc = 100, a = 0.03, b = 0.12, c = -5.5, alpha = 0.75, omega = 3.2;
  const double Ro = std::hypot(a, b), Fai = std::atan(a / b);
  std::vector<double> T(n), E(n);
  for (int i = 0; i < n; ++i) {
    T[i] = 95.0 * i / (n - 1);
    E[i] = LogPeriodic((tc - T[i]) / tc, a, b, c, alpha, omega);
  }
  // Allowed deviations of the mean of the samples from the true parameters; a negative
  // one is not checked. Noise of 5e-4 is a hundredth of the median rate (0.052), 2.6e-3
  // five hundredths: there the estimates of alpha, c and Fai move with the noise (by about
  // 0.1, 0.3 and 0.2), while tc and omega stay close. The default (-1) draws from the
  // curve's own residuals, which are those of the rate's differences alone.
  struct Case {
    float err;
    int nMC;
    double tc, Ro, Fai, c, alpha, omega;
    const char* what;
  };
  const Case cases[] = {
      {0.0f, 2, 0.01, 0.001, 0.005, 0.02, 0.002, 0.005, "without noise"},
      {0.0005f, 20, 0.3, 0.005, 0.05, 0.1, 0.02, 0.05, "with noise of 1 % of the rate"},
      {0.0026f, 20, 2.5, -1, -1, -1, -1, 0.15, "with noise of 5 % of the rate (tc, omega)"},
      {-1.0f, 20, 0.05, 0.002, 0.01, 0.05, 0.005, 0.01,
       "with the default perturbation, the fit's own residuals"},
  };
  for (const Case& k : cases) {
    std::vector<double> t = T, e = E;
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    cpb.FitRGS(t.data(), e.data(), n, 90.0, &out, k.nMC, k.err);
    const KZ_MultiVarObj* s = out.m_pSubTable.get();
    double mean[7] = {};
    if (s && s->m_nColumns == 7)
      for (int col = 1; col < 7; ++col) {
        for (int j = 0; j < k.nMC; ++j) mean[col] += s->m_ppData[col][j] / k.nMC;
      }
    char detail[400];
    std::snprintf(detail, sizeof detail,
                  "%s; mean of %d fits: tc %.3f, Ro %.4f, Fai %.3f, c %.3f, alpha %.4f, omega %.3f "
                  "(true %.0f, %.4f, %.3f, %.1f, %.2f, %.1f)",
                  out.m_strHeader[0].c_str(), k.nMC, mean[6], mean[1], mean[2], mean[3], mean[4],
                  mean[5], tc, Ro, Fai, c, alpha, omega);
    auto near = [](double got, double want, double tol) {
      return tol < 0 || std::abs(got - want) < tol;
    };
    const bool found = s && near(mean[6], tc, k.tc) && near(mean[1], Ro, k.Ro) &&
                       near(mean[2], Fai, k.Fai) && near(mean[3], c, k.c) &&
                       near(mean[4], alpha, k.alpha) && near(mean[5], omega, k.omega);
    tv_bench::Check(found, std::string("FitRGS recovers the parameters of the curve ") + k.what,
                    detail);
    ok = ok && found;
  }
  return ok;
}

}  // namespace

BENCHMARK(BM_SSA)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitRGS)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  const bool ssaOk = CheckSSA();
  const bool rgsOk = CheckFitRGS();
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ssa = reporter.Seconds("BM_SSA/4000"), rgs = reporter.Seconds("BM_FitRGS/1000");
  tv_bench::Goal("SSA of 4000 samples, M = 100, under 0.2 s", ssa, 0.2, ssaOk);
  tv_bench::Goal("FitRGS with nMC = 100 on 1000 points under 1.5 s", rgs, 1.5, rgsOk);
  benchmark::Shutdown();
  return tv_bench::ExitCode();
}

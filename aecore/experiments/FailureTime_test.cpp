// The failure-time prediction on histories unlike the tests' own: the whole log-periodic law
// with random amplitude, phase, exponent and frequency, on an experiment's clock (seconds
// from 3000 to a failure at 5400), with scatter of its own on every energy increment. The
// generating tc is the truth the simulations' interval is measured against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "base/numerics/KZ_ModelFunctions.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/series/KZ_PointProc_CPB.h"

namespace {

// E(t) of the complex-form law at x = (tc - t)/(tc - t0), sampled at n points from x = 1 to
// 0.05; each increment times exp(s N(0,1) - s^2/2). Empty when the law's oscillation makes
// E fall somewhere (no energy history).
struct History {
  std::vector<double> T, E;
  History(const std::vector<double>& law, double t0, double tc, int n, double s,
          std::mt19937& rng) {
    std::vector<double> clean;
    for (int i = 0; i < n; ++i) {
      const double x = 1.0 - 0.95 * i / (n - 1);
      double p[6] = {x, law[0], law[1], law[2], law[3], law[4]};
      T.push_back(t0 + (tc - t0) * (1.0 - x));
      clean.push_back(KZ_LogPeriodicModelC(p));
    }
    if (std::adjacent_find(clean.begin(), clean.end(), std::greater_equal<double>()) !=
        clean.end()) {
      T.clear();
      return;
    }
    std::normal_distribution<double> N(0.0, 1.0);
    E = clean;
    for (int i = 1; i < n; ++i)
      E[i] = E[i - 1] + (clean[i] - clean[i - 1]) * std::exp(s * N(rng) - s * s / 2);
  }
};

}  // namespace

// With the default perturbation (the data's own scatter), the simulations give the same
// failure time and spread, in units of the window, on the experiment's clock as on 0..100,
// where the base library's tests measure how often tc +- 2 SD holds the truth: the same
// noisy histories, drawn from the same seeds, on both clocks. Nearly all predict, and the
// truth lies within a few of their standard deviations.
TEST(FailureTimeExperiments, NoisyHistoriesPredictAlikeOnAnExperimentsClock) {
  const struct {
    double t0, tc;
  } clocks[] = {{0.0, 100.0}, {3000.0, 5400.0}};
  std::mt19937 draw(29);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  int histories = 0, predicted = 0;
  while (histories < 10) {
    const double ro = 0.02 + 0.1 * U(draw), phase = 6.283185307179586 * U(draw);
    const std::vector<double> law = {ro * std::cos(phase), ro * std::sin(phase),
                                     -12.0 + 10.0 * U(draw), 0.2 + 0.7 * U(draw),
                                     2.5 + 5.0 * U(draw)};
    const double xk = 0.05 + 0.15 * U(draw);
    const unsigned seed = static_cast<unsigned>(1000 * U(draw));
    double tc[2], sd[2];
    bool ok[2];
    bool history = true;
    for (int k = 0; k < 2 && history; ++k) {
      std::mt19937 rng(seed);
      const double t0 = clocks[k].t0, span = clocks[k].tc - t0;
      History h(law, t0, clocks[k].tc, 300, 0.10, rng);
      history = !h.T.empty();
      if (!history) break;
      KZ_PointProc_CPB cpb;
      cpb.m_strTimeUnit = "sec";
      KZ_MultiVarObj out;
      cpb.FitRGS(h.T.data(), h.E.data(), 300, t0 + span * (1.0 - xk), &out, 10, -1.0f);
      ok[k] = cpb.EnoughFits();
      tc[k] = (cpb.m_fTc - t0) / span;
      sd[k] = cpb.m_fTcError / span;
    }
    if (!history) continue;
    ++histories;
    SCOPED_TRACE(testing::Message() << "history " << histories);
    ASSERT_EQ(ok[0], ok[1]);
    if (!ok[0]) continue;
    ++predicted;
    EXPECT_NEAR(tc[1], tc[0], 1e-4);
    EXPECT_NEAR(sd[1], sd[0], 1e-4 + 0.01 * sd[0]);
    EXPECT_LT(std::fabs(tc[0] - 1.0), std::max(4.0 * sd[0], 0.01));
  }
  EXPECT_GE(predicted, 9);
}

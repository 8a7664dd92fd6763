// The failure-time prediction on histories unlike the tests' own: the whole log-periodic law
// with random amplitude, phase, exponent and frequency, on an experiment's clock (seconds
// from 3000 to a failure at 5400), with scatter of its own on every energy increment. The
// generating tc is the truth the simulations' interval is measured against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/numerics/KZ_ModelFunctions.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/series/KZ_PointProc_CPB.h"
#include "platform/Strings.h"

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
// noisy histories, drawn from the same seeds, on both clocks. Both clocks predict, or both
// refuse (two SD reaching back into the data); most predict, and the truth lies within a few
// of their standard deviations.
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
  EXPECT_GE(predicted, 5);
}

namespace {

// A history on 0..100 with the failure at tc = 100, sampled at 300 times up to t = 90 and
// fitted up to there, of the power law (a = b = 0) or the whole log-periodic law. `quiet`:
// nothing is released before t = 35; `fromFirst` counts the energy from the first event
// there (the window's energy of a test whose earlier part was quiet), else the first event
// brings what the law had released until then. `s`: each increment times exp(s N(0,1) -
// s^2/2).
struct QuietHistory {
  std::vector<double> T, E;
  QuietHistory(const std::vector<double>& law, bool quiet, bool fromFirst, double s,
               unsigned seed) {
    const auto F = [&law](double t) {
      double p[6] = {(100.0 - t) / 100.0, law[0], law[1], law[2], law[3], law[4]};
      return KZ_LogPeriodicModelC(p);
    };
    std::mt19937 rng(seed);
    std::normal_distribution<double> N(0.0, 1.0);
    const double tq = quiet ? 35.0 : 0.0;
    // The law's energy already counted: none, or (counted from the first event) all
    // released before it.
    double counted = quiet && fromFirst ? F(tq) : 0.0, e = 0.0;
    for (int i = 0; i < 300; ++i) {
      const double t = 90.0 * i / 299;
      T.push_back(t);
      if (t >= tq) {
        const double now = F(t);
        e += (now - counted) * (counted > 0.0 ? std::exp(s * N(rng) - s * s / 2) : 1.0);
        counted = now;
      }
      E.push_back(e);
    }
  }
};

}  // namespace

// Power-law (exponents 0.3 to 0.75) and log-periodic histories with tc = 100 fitted up to
// t = 90, with and without a quiet start, noise-free and with 3 % noise on every increment.
// Noise-free, every fit predicts, within its interval or within what a single-precision fit
// resolves (2e-4 of the window); the rate's difference quotient put tc beside the truth with
// an interval of nothing (99.98(0.00)), or gave no prediction. With noise, the truth lies
// within two standard deviations of the simulations in at least three quarters of the
// histories, and a confident wrong answer is rare: after a quiet start, with the shorter
// record, the power law's own half-width (which takes the rates' residuals as independent,
// while every energy carries the noise of the increments before it) put tc 2 % early as
// within 1 %; its interval is now at least the spread of fits with stretches of the data
// left out. A quiet start whose energy is counted
// from its first event (the law's energy before it missing from every later value) has
// that constant fitted: noise-free, every fit predicts within its interval (a stretch left
// out that stopped one refit on a degenerate step dropped the answer; the single fit's rate
// held an absolute 1e-8 added to the tiny first energies, which a slow oscillation took up,
// 100.39(0.10); the simulations kept such an oscillation that only fitted the difference
// quotient's bias, 99.97(0.001)). With noise the constant trades against the exponent and
// the failure time, and the energy it is measured against carries the noise of every
// increment before it: fewer predict, and those that do state an interval wide enough to
// hold the truth. Each kind's covered and confident wrong answers are bounded by those the
// fits reach; an interval that reaches back into the data is no prediction (noise-free, one
// log-periodic law's, 105.19 +- 38.25 with data up to 89.70), and fewer are covered.
TEST(FailureTimeExperiments, QuietStartsAndNoiseFreeHistories) {
  std::vector<std::vector<double>> laws;
  for (const double alfa : {0.3, 0.45, 0.6, 0.75})
    for (const double c : {-4.0, -8.0}) laws.push_back({0.0, 0.0, c, alfa, 3.0});
  laws.push_back({0.02, 0.02, -8.0, 0.3, 3.2});
  laws.push_back({0.03, -0.02, -6.0, 0.55, 5.0});
  laws.push_back({-0.02, 0.04, -9.0, 0.45, 3.5});
  laws.push_back({0.05, 0.01, -3.5, 0.7, 6.5});
  // Of 24 answers per kind (12 histories, one fit and 10 simulations each): at least
  // `covered` within their interval, at most `wrong` confident and wrong.
  const struct {
    bool quiet, fromFirst;
    double s;
    int covered, wrong;
  } kinds[] = {{false, false, 0.0, 22, 0}, {true, false, 0.0, 24, 0},
               {false, false, 0.03, 16, 0}, {true, false, 0.03, 9, 1},
               {true, true, 0.0, 24, 0},    {true, true, 0.03, 4, 0}};
  for (const auto& kind : kinds) {
    int histories = 0, covered = 0, wrong = 0;
    for (std::size_t j = 0; j < laws.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "quiet " << kind.quiet << " from first " << kind.fromFirst
                                      << " s=" << kind.s << " law " << j);
      QuietHistory h(laws[j], kind.quiet, kind.fromFirst, kind.s, 40 + static_cast<unsigned>(j));
      ASSERT_TRUE(std::is_sorted(h.E.begin(), h.E.end()));
      for (const int nMC : {1, 10}) {
        KZ_PointProc_CPB cpb;
        KZ_MultiVarObj out;
        if (nMC == 1)
          cpb.FitNGS(h.T.data(), h.E.data(), 300, 90.0, &out);
        else
          cpb.FitRGS(h.T.data(), h.E.data(), 300, 90.0, &out, nMC, -1.0f);
        ++histories;
        const double k = nMC == 1 ? 1.0 : 2.0;  // the half-width, or two SD
        const bool ok = cpb.EnoughFits(),
                   in = ok && std::fabs(cpb.m_fTc - 100.0) <= std::max(k * cpb.m_fTcError, 0.02);
        if (in) ++covered;
        if (ok && !in) ++wrong;
        if (kind.s == 0.0 && !kind.fromFirst) {
          EXPECT_TRUE(in || !ok) << nMC << ": " << cpb.m_fTc << " (" << cpb.m_fTcError << ") "
                                 << out.m_strHeader[1];
        }
        if (!ok) {
          EXPECT_NE(out.m_strHeader[1].find("no prediction, "), std::string::npos)
              << out.m_strHeader[1];
        }
      }
    }
    SCOPED_TRACE(testing::Message() << "quiet " << kind.quiet << " from first " << kind.fromFirst
                                    << " s=" << kind.s);
    EXPECT_EQ(histories, 24);
    EXPECT_LE(wrong, kind.wrong) << wrong << " confident wrong of " << histories;
    EXPECT_GE(covered, kind.covered) << covered << " of " << histories;
  }
}

// A quiet start counted from its first event: every energy lacks the constant F(35) that the
// law released before it. The fit measures that constant as the offset E0 = -F(35) along
// with the failure time, and the extrapolated curve, E0 plus the law, runs through the data.
TEST(FailureTimeExperiments, EnergyCountedFromTheFirstEventHasItsOffsetFitted) {
  const std::vector<std::vector<double>> laws = {{0.0, 0.0, -4.0, 0.3, 3.0},
                                                 {0.0, 0.0, -8.0, 0.6, 3.0},
                                                 {0.03, -0.02, -6.0, 0.55, 5.0},
                                                 {0.05, 0.01, -3.5, 0.7, 6.5}};
  for (const auto& law : laws) {
    SCOPED_TRACE(testing::Message() << "c=" << law[2] << " alfa=" << law[3]);
    const QuietHistory h(law, true, true, 0.0, 1);
    double at35[6] = {0.65, law[0], law[1], law[2], law[3], law[4]};
    const double missing = KZ_LogPeriodicModelC(at35);
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    std::vector<double> T = h.T, E = h.E;
    cpb.FitNGS(T.data(), E.data(), 300, 90.0, &out);
    ASSERT_TRUE(cpb.EnoughFits()) << out.m_strHeader[1];
    EXPECT_LE(std::fabs(cpb.m_fTc - 100.0), std::max(cpb.m_fTcError, 0.02)) << out.m_strHeader[1];
    const std::string& line = out.m_strHeader[2];
    const std::size_t at = line.find("E0=");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NEAR(std::atof(line.c_str() + at + 3), -missing, 2e-3 * missing) << line;
    ASSERT_EQ(out.m_Columns[4].m_nCount, 300);
    double worst = 0.0;
    for (int i = 0; i < 300 && h.T[i] < 90.0; ++i)
      if (h.E[i] > 0.0) worst = std::max(worst, std::fabs(out.m_ppData[4][i] - h.E[i]));
    EXPECT_LT(worst, 1e-3 * h.E[299]);
  }
}


// The energy's unit is the caller's (aJ, J, counts): the single fit of one history in units a
// million times smaller or larger gives the same failure time and half-width, and the truth
// lies within it; or each refuses alike, the interval reaching back into the data (its
// numbers given to two decimals). A constant added to every energy in the rate made tiny
// energies' rates depart from the law: 117.70(22.66) in millionths, or no prediction at all.
TEST(FailureTimeExperiments, TheSingleFitDoesNotDependOnTheEnergysUnit) {
  const std::vector<std::vector<double>> laws = {{0.0, 0.0, -8.0, 0.75, 3.0},
                                                 {0.0, 0.0, -4.0, 0.45, 3.0},
                                                 {0.03, -0.02, -6.0, 0.55, 5.0}};
  for (const auto& law : laws)
    for (const bool quiet : {false, true}) {
      const QuietHistory h(law, quiet, quiet, 0.0, 1);
      double tc[3], half[3];
      bool ok[3];
      const double units[3] = {1.0, 1e-6, 1e6};
      const std::string said = "the failure time's interval reaches back into the data: tc=";
      for (int u = 0; u < 3; ++u) {
        SCOPED_TRACE(testing::Message() << "c=" << law[2] << " alfa=" << law[3] << " quiet "
                                        << quiet << " unit " << units[u]);
        std::vector<double> T = h.T, E = h.E;
        for (double& e : E) e *= units[u];
        KZ_PointProc_CPB cpb;
        KZ_MultiVarObj out;
        cpb.FitNGS(T.data(), E.data(), 300, 90.0, &out);
        ok[u] = cpb.EnoughFits();
        ASSERT_EQ(ok[u], ok[0]) << out.m_strHeader[1];
        tc[u] = cpb.m_fTc;
        half[u] = cpb.m_fTcError;
        if (!ok[u]) {  // the failure time and interval the refusal gives
          const std::string& why = cpb.m_strNoPrediction;
          ASSERT_EQ(why.rfind(said, 0), 0u) << why;
          tc[u] = std::atof(why.c_str() + said.size());
          half[u] = std::atof(why.c_str() + why.find('(', said.size()) + 1);
        }
        EXPECT_NEAR(tc[u], tc[0], 1e-4 * tc[0]) << out.m_strHeader[1];
        // The half-width holds how far the difference quotient's correction moved tc, a
        // difference of two failure times, each known to what the fit resolves.
        EXPECT_NEAR(half[u], half[0], 1e-3 * half[0] + 2e-5 * tc[0] + 0.005)
            << out.m_strHeader[1];
      }
      EXPECT_LE(std::fabs(tc[0] - 100.0), std::max(half[0], 0.02));
    }
}

namespace {

// A history of the field's classic law E(t) = A - B (tc - t)^alpha (here A = 1, tc = 100,
// B = r 100^-alpha), which the fit's law does not make, sampled at 300 times up to t = 90.
// `quiet`: nothing is released before tq, and the first event brings all the law released
// until then (or, `fromFirst`, the energy is counted from it, the earlier release missing
// from every value). `s`: each later increment times exp(s N(0,1) - s^2/2).
std::vector<double> ClassicHistory(double alfa, double r, double tq, bool quiet, bool fromFirst,
                                   double s, unsigned seed) {
  const auto F = [&](double t) { return 1.0 - r * std::pow((100.0 - t) / 100.0, alfa); };
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  double counted = quiet && fromFirst ? F(tq) : 0.0, e = 0.0;
  bool started = false;
  std::vector<double> E;
  for (int i = 0; i < 300; ++i) {
    const double t = 90.0 * i / 299;
    if (!quiet || t >= tq) {
      const double now = F(t);
      e += (now - counted) * (started ? std::exp(s * N(rng) - s * s / 2) : 1.0);
      started = true;
      counted = now;
    }
    E.push_back(e);
  }
  return E;
}

}  // namespace

// Histories the fit's law did not make: the classic law with exponents 0.3 to 0.75, whole
// or after a quiet start of 30 to 40 % of the span (the first event bringing the earlier
// release, or the energy counted from it), noise-free and with 3 % noise, fitted up to 10 %
// of tc before the failure. The fit's law bends away from them and its failure time moves
// with the data's end; every interval stated must hold the truth, and a history the law
// cannot follow gives no prediction, with the reason. 24 of 80 predictions lay outside their
// interval (93.08 +- 3.33 and 90.45 +- 0.93 for a true 100, 113.24 +- 0.25 after a quiet
// start).
TEST(FailureTimeExperiments, TheClassicLawsHistoriesGetAnIntervalThatHoldsOrNone) {
  const struct {
    bool quiet, fromFirst;
    double s;
  } kinds[] = {{false, false, 0.0}, {false, false, 0.03}, {true, false, 0.0},
               {true, false, 0.03}, {true, true, 0.0},    {true, true, 0.03}};
  std::mt19937 draw(5);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::vector<double> T;
  for (int i = 0; i < 300; ++i) T.push_back(90.0 * i / 299);
  const std::string reachesBack = "the failure time's interval reaches back into the data";
  int predictions = 0, outside = 0;
  for (const auto& kind : kinds)
    for (int j = 0; j < 4; ++j) {
      const double alfa = 0.3 + 0.45 * U(draw), r = 0.5 + 0.45 * U(draw), tq = 30 + 10 * U(draw);
      SCOPED_TRACE(testing::Message() << "quiet " << kind.quiet << " from first "
                                      << kind.fromFirst << " s=" << kind.s << " alfa=" << alfa
                                      << " r=" << r << " tq=" << tq);
      std::vector<double> E =
          ClassicHistory(alfa, r, tq, kind.quiet, kind.fromFirst, kind.s, 60u + j);
      std::vector<double> t = T;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj out;
      cpb.FitNGS(t.data(), E.data(), 300, 90.0, &out);
      if (!cpb.EnoughFits()) {
        EXPECT_NE(out.m_strHeader[1].find("no prediction, "), std::string::npos)
            << out.m_strHeader[1];
        // Nor do the simulations, which perturb the data about that fit, and they say why
        // as it does: fitted afresh, their samples stated 31.58 +- 0.52 for a true 36.81
        // where the series' own fit had ended without an interval.
        // Where that fit's interval reaches back into the data farther after them, the
        // simulations are judged by their own interval.
        if (kind.s == 0.0) continue;
        KZ_PointProc_CPB sims;
        KZ_MultiVarObj table;
        sims.FitRGS(t.data(), E.data(), 300, 90.0, &table, 4, -1.0f);
        if (cpb.m_strNoPrediction.rfind(reachesBack, 0) != 0) {
          EXPECT_FALSE(sims.EnoughFits()) << sims.m_fTc << " (" << sims.m_fTcError << ")";
          EXPECT_EQ(sims.m_strNoPrediction, cpb.m_strNoPrediction);
          continue;
        }
        if (!sims.EnoughFits()) {
          EXPECT_NE(table.m_strHeader[1].find("no prediction, "), std::string::npos)
              << table.m_strHeader[1];
          continue;
        }
        ++predictions;
        const bool held = std::fabs(sims.m_fTc - 100.0) <= 2.0 * sims.m_fTcError;
        if (!held) ++outside;
        EXPECT_TRUE(held) << sims.m_fTc << " (" << sims.m_fTcError << ") " << table.m_strHeader[1];
        continue;
      }
      ++predictions;
      const bool in = std::fabs(cpb.m_fTc - 100.0) <= cpb.m_fTcError;
      if (!in) ++outside;
      EXPECT_TRUE(in) << cpb.m_fTc << " (" << cpb.m_fTcError << ") " << out.m_strHeader[1];
      // The simulations of a noisy history: tc +- 2 SD, or none.
      if (kind.s == 0.0) continue;
      KZ_PointProc_CPB sims;
      KZ_MultiVarObj table;
      sims.FitRGS(t.data(), E.data(), 300, 90.0, &table, 4, -1.0f);
      if (!sims.EnoughFits()) continue;
      ++predictions;
      const bool held = std::fabs(sims.m_fTc - 100.0) <= 2.0 * sims.m_fTcError;
      if (!held) ++outside;
      EXPECT_TRUE(held) << sims.m_fTc << " (" << sims.m_fTcError << ") " << table.m_strHeader[1];
    }
  std::printf("classic law: %d predictions, %d outside their interval\n", predictions, outside);
}

// The series has not failed when its data end, so the fit's failure time lies after its last
// fitted row by construction. Noise-free histories of the classic law whose fit is pressed
// against that edge stated intervals that left the truth out: 76.11 +- 3.23 for a true 100
// (whole, data up to 75) and 90.41 +- 2.53 (a quiet start, data up to 90); both refuse, the
// single fit and the simulations alike, and say why, with the numbers. Farther after the
// data an interval that reaches back into them stood: 106.57 +- 17.69 with data up to 89.70
// allowed a failure 0.8 before the data's end; it refuses too. Its simulations are judged
// by their own interval (two SD), which holds the truth clear of the data. A history of the
// fit's own law whose failure time lies well after the data's end, its interval clear of
// them, keeps its prediction.
TEST(FailureTimeExperiments, AFailureTimeOnTheEdgeOfTheDataIsNoPrediction) {
  const struct {
    double alfa, r, tq, end;
    bool near;  // within 5 % of the span after the data's end, where the simulations follow
  } cases[] = {{0.5210019067790721, 0.51861037543774235, 0.0, 75.0, true},
               {0.63463269573261105, 0.55659188186121633, 36.442812706005029, 90.0, true},
               {0.325, 0.699, 0.0, 90.0, false}};
  const std::string said = "the failure time's interval reaches back into the data: tc=";
  // The failure time, the number in brackets and the last fitted time of such a reason.
  const auto numbers = [&said](const std::string& why, double* tc, double* half) {
    *tc = std::atof(why.c_str() + said.size());
    *half = std::atof(why.c_str() + why.find('(', said.size()) + 1);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "alfa=" << c.alfa << " r=" << c.r << " tq=" << c.tq
                                    << " end " << c.end);
    std::vector<double> T, E;
    const auto F = [&](double t) { return 1.0 - c.r * std::pow((100.0 - t) / 100.0, c.alfa); };
    for (int i = 0; i < 300; ++i) {
      T.push_back(c.end * i / 299);
      E.push_back(T.back() < c.tq ? 0.0 : F(T.back()));
    }
    const int last = static_cast<int>(std::lower_bound(T.begin(), T.end(), c.end) - T.begin()) - 1;
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    std::vector<double> t = T, e = E;
    cpb.FitNGS(t.data(), e.data(), 300, c.end, &out);
    EXPECT_FALSE(cpb.EnoughFits());
    EXPECT_TRUE(std::isnan(cpb.m_fTc));
    EXPECT_EQ(cpb.m_nFitsAtEnd, 0);  // not within the last sampling step
    ASSERT_EQ(cpb.m_strNoPrediction.rfind(said, 0), 0u) << cpb.m_strNoPrediction;
    // The fit's answer and its interval, which reaches back to the last fitted time.
    double tc, half;
    numbers(cpb.m_strNoPrediction, &tc, &half);
    EXPECT_GT(tc, T[last]);
    EXPECT_EQ(tc - T[last] < 0.05 * T[last], c.near) << cpb.m_strNoPrediction;
    EXPECT_LE(tc - half, T[last] + 0.005) << cpb.m_strNoPrediction;
    EXPECT_NE(cpb.m_strNoPrediction.find(plat::Format("the last fitted time %.7g", T[last])),
              std::string::npos)
        << cpb.m_strNoPrediction;
    EXPECT_EQ(out.m_strHeader[1],
              "Self-similar extrapolation of NGS: no prediction, " + cpb.m_strNoPrediction);
    EXPECT_EQ(out.m_Columns[4].m_nCount, 0);  // no extrapolation

    KZ_PointProc_CPB sims;
    KZ_MultiVarObj table;
    sims.FitRGS(t.data(), e.data(), 300, c.end, &table, 4, -1.0f);
    if (c.near) {
      EXPECT_FALSE(sims.EnoughFits());
      EXPECT_TRUE(std::isnan(sims.m_fTc));
      EXPECT_EQ(sims.m_strNoPrediction, cpb.m_strNoPrediction);
      EXPECT_EQ(table.m_strHeader[1],
                "Self-similar extrapolation of RGS: no prediction, " + cpb.m_strNoPrediction);
      continue;
    }
    // Farther off the simulations are judged by their own interval, two SD of the samples'
    // failure time: clear of the data and holding the truth, or no prediction.
    if (sims.EnoughFits()) {
      EXPECT_GT(sims.m_fTc - 2.0 * sims.m_fTcError, T[last]) << table.m_strHeader[1];
      EXPECT_LE(std::fabs(sims.m_fTc - 100.0), 2.0 * sims.m_fTcError) << table.m_strHeader[1];
    } else {
      EXPECT_EQ(sims.m_strNoPrediction.rfind(said, 0), 0u) << sims.m_strNoPrediction;
    }
  }
  // The fit's own law (a power law, noise-free), fitted 10 % of tc before the failure.
  const QuietHistory own({0.0, 0.0, -8.0, 0.6, 3.0}, false, false, 0.0, 1);
  std::vector<double> t = own.T, e = own.E;
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj out;
  cpb.FitNGS(t.data(), e.data(), 300, 90.0, &out);
  ASSERT_TRUE(cpb.EnoughFits()) << out.m_strHeader[1];
  EXPECT_GT(cpb.m_fTc - cpb.m_fTcError, own.T[298]) << out.m_strHeader[1];
  EXPECT_LE(std::fabs(cpb.m_fTc - 100.0), std::max(cpb.m_fTcError, 0.02)) << out.m_strHeader[1];
}

// Histories of the complex log-periodic law itself with random amplitude, phase, exponent and
// frequency, after a quiet start of 30 to 40 % of the span (the first event bringing what the
// law released until then): with 3 % noise on every increment at 300 times, and noise-free at
// 250 times, where the rate's difference quotient is coarser. Each stated interval (the single
// fit's half-width, the simulations' two SD) holds the truth, or there is no prediction: 9 of
// 72 single fits and 6 of 72 simulation runs lay outside with noise, and one noise-free law was
// 12 half-widths off.
TEST(FailureTimeExperiments, LogPeriodicQuietStartsGetAnIntervalThatHolds) {
  std::mt19937 draw(17);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  int predictions = 0, outside = 0, histories = 0;
  while (histories < 16) {
    const double ro = 0.02 + 0.06 * U(draw), phase = 6.283185307179586 * U(draw);
    const std::vector<double> law = {ro * std::cos(phase), ro * std::sin(phase),
                                     -10.0 + 7.0 * U(draw), 0.3 + 0.45 * U(draw),
                                     3.0 + 4.0 * U(draw)};
    const double tq = 30.0 + 10.0 * U(draw);
    const bool noisy = histories % 2 == 0;
    const int n = noisy ? 300 : 250;
    const auto F = [&law](double t) {
      double p[6] = {(100.0 - t) / 100.0, law[0], law[1], law[2], law[3], law[4]};
      return KZ_LogPeriodicModelC(p);
    };
    std::vector<double> T, E, clean;
    for (int i = 0; i < n; ++i) {
      T.push_back(90.0 * i / (n - 1));
      clean.push_back(T.back() < tq ? 0.0 : F(T.back()));
    }
    if (std::adjacent_find(clean.begin() + 1, clean.end(), std::greater<double>()) !=
        clean.end())
      continue;  // the oscillation makes E fall: no energy history
    ++histories;
    std::mt19937 rng(90u + histories);
    std::normal_distribution<double> N(0.0, 1.0);
    const double s = noisy ? 0.03 : 0.0;
    E = clean;
    for (int i = 1; i < n; ++i)
      if (clean[i - 1] > 0.0)
        E[i] = E[i - 1] + (clean[i] - clean[i - 1]) * std::exp(s * N(rng) - s * s / 2);
    SCOPED_TRACE(testing::Message() << "law " << law[0] << " " << law[1] << " " << law[2] << " "
                                    << law[3] << " " << law[4] << " tq=" << tq << " n=" << n);
    for (const int nMC : {1, 10}) {
      if (nMC > 1 && !noisy) continue;
      std::vector<double> t = T, e = E;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj out;
      if (nMC == 1)
        cpb.FitNGS(t.data(), e.data(), n, 90.0, &out);
      else
        cpb.FitRGS(t.data(), e.data(), n, 90.0, &out, nMC, -1.0f);
      if (!cpb.EnoughFits()) {
        EXPECT_NE(out.m_strHeader[1].find("no prediction"), std::string::npos)
            << out.m_strHeader[1];
        continue;
      }
      ++predictions;
      const double k = nMC == 1 ? 1.0 : 2.0;
      const bool in = std::fabs(cpb.m_fTc - 100.0) <= std::max(k * cpb.m_fTcError, 0.02);
      if (!in) ++outside;
      EXPECT_TRUE(in) << nMC << ": " << cpb.m_fTc << " (" << cpb.m_fTcError << ") "
                      << out.m_strHeader[1];
    }
  }
  std::printf("log-periodic quiet starts: %d predictions, %d outside their interval\n",
              predictions, outside);
  EXPECT_GE(predictions, 12);
}

namespace {

// A history with the failure at tc = 100, sampled at n times from 0 to 90, drawn from a seed:
// the classic law 1 - r ((100 - t)/100)^alfa (alfa 0.3-0.75, r 0.5-0.95), whole or after a
// quiet start (tq 30-40) whose first event brings what the law released before it; or the
// complex log-periodic law with random amplitude, phase, c, alfa and omega after such a quiet
// start (none where its oscillation makes E fall). `s`: each increment after the first
// times exp(s N(0,1) - s^2/2).
struct DrawnHistory {
  std::vector<double> T, E;
  std::string what;
};

DrawnHistory DrawClassic(unsigned seed, bool quiet, double s) {
  std::mt19937 draw(seed * 7919u + 13u);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const double alfa = 0.3 + 0.45 * U(draw), r = 0.5 + 0.45 * U(draw), tq = 30 + 10 * U(draw);
  DrawnHistory h;
  for (int i = 0; i < 300; ++i) h.T.push_back(90.0 * i / 299);
  h.E = ClassicHistory(alfa, r, tq, quiet, false, s, seed);
  h.what = testing::PrintToString(std::vector<double>{alfa, r, quiet ? tq : 0.0});
  return h;
}

DrawnHistory DrawLogPeriodic(unsigned seed, int n, double s) {
  std::mt19937 draw(seed * 104729u + 7u);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  DrawnHistory h;
  for (int tries = 0; tries < 50; ++tries) {
    const double ro = 0.02 + 0.06 * U(draw), phase = 6.283185307179586 * U(draw);
    const double law[5] = {ro * std::cos(phase), ro * std::sin(phase), -10.0 + 7.0 * U(draw),
                           0.3 + 0.45 * U(draw), 3.0 + 4.0 * U(draw)};
    const double tq = 30.0 + 10.0 * U(draw);
    std::vector<double> clean;
    h.T.clear();
    for (int i = 0; i < n; ++i) {
      h.T.push_back(90.0 * i / (n - 1));
      double p[6] = {(100.0 - h.T.back()) / 100.0, law[0], law[1], law[2], law[3], law[4]};
      clean.push_back(h.T.back() < tq ? 0.0 : KZ_LogPeriodicModelC(p));
    }
    if (std::adjacent_find(clean.begin() + 1, clean.end(), std::greater<double>()) !=
        clean.end())
      continue;
    std::mt19937 rng(seed);
    std::normal_distribution<double> N(0.0, 1.0);
    h.E = clean;
    for (int i = 1; i < n; ++i)
      if (clean[i - 1] > 0.0)
        h.E[i] = h.E[i - 1] + (clean[i] - clean[i - 1]) * std::exp(s * N(rng) - s * s / 2);
    h.what = testing::PrintToString(std::vector<double>(law, law + 5)) + " tq " +
             std::to_string(tq);
    return h;
  }
  h.T.clear();
  return h;
}

}  // namespace

// Histories whose one fit stated an interval that left the truth out: the classic law's
// (106.02 +- 0.12, 106.32 +- 0.12 and 110.65 +- 0.19 noise-free, 90.49 +- 7.45 and
// 97.25 +- 1.07 with 3 % noise), the log-periodic law's after a quiet start with 3 % noise
// (104.66 +- 3.41, 90.10 +- 1.70, 99.59 +- 0.31: its own half-width takes the rates'
// residuals as independent, while every energy carries the noise of all increments before
// it) and noise-free at 250 times (100.000 +- 0.000 up to 15 half-widths off: the interval
// left out the difference quotient's bias, corrected only by the law found). Each now gives
// an interval that holds the truth, with no allowance, or no prediction with its reason.
TEST(FailureTimeExperiments, HeldOutHistoriesGetAnIntervalThatHoldsOrNone) {
  const struct {
    int family;  // 0 classic, 1 classic after a quiet start, 2 log-periodic after one
    double s;
    int n;
    unsigned seed;
  } cases[] = {{0, 0.0, 300, 7},   {0, 0.0, 300, 11},  {1, 0.0, 300, 2},  {0, 0.03, 300, 7},
               {1, 0.03, 300, 1},  {2, 0.03, 300, 1},  {2, 0.03, 300, 7}, {2, 0.03, 300, 12},
               {2, 0.0, 250, 0},   {2, 0.0, 250, 5},   {2, 0.0, 250, 6}};
  for (const auto& c : cases) {
    const DrawnHistory h = c.family == 2 ? DrawLogPeriodic(c.seed, c.n, c.s)
                                         : DrawClassic(c.seed, c.family == 1, c.s);
    SCOPED_TRACE(testing::Message() << "family " << c.family << " s=" << c.s << " seed "
                                    << c.seed << " " << h.what);
    ASSERT_EQ(static_cast<int>(h.T.size()), c.n);
    std::vector<double> T = h.T, E = h.E;
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    cpb.FitNGS(T.data(), E.data(), c.n, 90.0, &out);
    if (!cpb.EnoughFits()) {
      EXPECT_NE(out.m_strHeader[1].find("no prediction, "), std::string::npos)
          << out.m_strHeader[1];
      EXPECT_NE(out.m_strHeader[1].find(cpb.m_strNoPrediction), std::string::npos);
      EXPECT_FALSE(cpb.m_strNoPrediction.empty()) << out.m_strHeader[1];
      continue;
    }
    EXPECT_LE(std::fabs(cpb.m_fTc - 100.0), cpb.m_fTcError)
        << cpb.m_fTc << " (" << cpb.m_fTcError << ") " << out.m_strHeader[1];
  }
}

namespace {

// A history with the failure at tc = 100 of a law the fit's does not make, 250 times up to
// `end` (80-92), 3 % noise on every increment after the first, drawn from a seed: the
// classic law E = 1 - s^alpha (s = (100 - t)/100) after a quiet start (tq 30-45) with the
// energy counted from its first event (`field` false), or the field's log-periodic power
// law E = 1 - s^alpha (1 + C cos(omega ln s + phi)) after a quiet start whose first event
// brings the earlier release (true). Empty where the oscillation makes E fall.
DrawnHistory DrawAnotherLaw(unsigned seed, bool field, double* end) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::normal_distribution<double> N(0.0, 1.0);
  const double alfa = 0.3 + 0.45 * U(g), tq = 30.0 + 15.0 * U(g);
  *end = 80.0 + 12.0 * U(g);
  const double C = 0.05 + 0.15 * U(g), omega = 4.0 + 8.0 * U(g), phi = 6.283185307179586 * U(g);
  const auto F = [&](double t) {
    const double s = (100.0 - t) / 100.0;
    return 1.0 - std::pow(s, alfa) * (field ? 1.0 + C * std::cos(omega * std::log(s) + phi) : 1.0);
  };
  DrawnHistory h;
  double e = 0.0, counted = field ? 0.0 : F(tq), before = -1e300;
  bool started = false;
  for (int i = 0; i < 250; ++i) {
    const double t = *end * i / 249;
    h.T.push_back(t);
    if (t >= tq) {
      const double now = F(t);
      if (now < before) return DrawnHistory{};
      before = now;
      e += (now - counted) * (started ? std::exp(0.03 * N(g) - 0.00045) : 1.0);
      counted = now;
      started = true;
    }
    h.E.push_back(e);
  }
  h.what = testing::PrintToString(std::vector<double>{alfa, tq, *end, C, omega, phi});
  return h;
}

}  // namespace

// The fit's law and the classic law both accelerate towards the failure, and a history of
// neither is fitted by the fit's law with a failure time that its noise does not account
// for: 87.02 +- 8.14, 93.02 +- 5.03 and 84.68 +- 1.75 for a true 100 on the classic law
// counted from the first event, 103.38 +- 0.72 and 107.23 +- 2.89 on the field's
// log-periodic law (with one in eighteen of all such histories outside its interval). The
// interval now holds how far the failure time moves when the classic law is fitted instead,
// and says so; where it then reaches back into the data, there is no prediction (all five
// of these, fitted 8 to 20 % of tc before the failure; the sample's one fit, in the window's
// tests, says how it was widened).
TEST(FailureTimeExperiments, HistoriesOfAnotherLawHoldTheTruthWithinTheChoiceOfLaw) {
  const struct {
    bool field;
    unsigned seed;
  } cases[] = {{false, 9}, {false, 30}, {false, 148}, {true, 186}, {true, 94}};
  int predicted = 0;
  for (const auto& c : cases) {
    double end = 0.0;
    const DrawnHistory h = DrawAnotherLaw(c.seed, c.field, &end);
    SCOPED_TRACE(testing::Message() << (c.field ? "field law " : "classic law ") << c.seed << " "
                                    << h.what);
    ASSERT_EQ(h.T.size(), 250u);
    std::vector<double> T = h.T, E = h.E;
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    cpb.FitNGS(T.data(), E.data(), 250, end, &out);
    if (!cpb.EnoughFits()) {
      EXPECT_EQ(cpb.m_strNoPrediction.rfind("the failure time's interval reaches back", 0), 0u)
          << cpb.m_strNoPrediction;
      continue;
    }
    ++predicted;
    EXPECT_LE(std::fabs(cpb.m_fTc - 100.0), cpb.m_fTcError) << out.m_strHeader[1];
    EXPECT_NE(cpb.m_strInterval.find("when the classic law E = A - B (tc - t)^alpha is fitted"),
              std::string::npos)
        << cpb.m_strInterval;
  }
  std::printf("another law: %d of 5 predict\n", predicted);  // each one held its truth
}

namespace {

// Histories in which nothing fails, 300 rows up to t = 90: a steady Poisson catalogue (event
// times drawn at a constant rate, each event of energy 1, or Pareto energies of exponent
// `p`), a ramp whose energy rate grows at a constant acceleration (E = v t + p t^2 / 2) and
// an exponential E = exp(t / p); the ramp and the exponential with 3 % noise on every
// increment.
enum NoFailure { kSteadyCatalogue, kRamp, kExponential };

void DrawNoFailure(NoFailure kind, double p, double v, unsigned seed, std::vector<double>* T,
                   std::vector<double>* E) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::normal_distribution<double> N(0.0, 1.0);
  T->clear();
  E->clear();
  if (kind == kSteadyCatalogue) {
    for (int i = 0; i < 300; ++i) T->push_back(90.0 * U(rng));
    std::sort(T->begin(), T->end());
    double e = 0.0;
    for (int i = 0; i < 300; ++i) {
      e += p > 0.0 ? std::pow(1.0 - U(rng), -1.0 / p) : 1.0;
      E->push_back(e);
    }
    return;
  }
  const auto g = [&](double t) { return kind == kRamp ? v * t + p * t * t / 2 : std::exp(t / p); };
  for (int i = 0; i < 300; ++i) {
    T->push_back(90.0 * i / 299);
    E->push_back(i == 0 ? g(0.0)
                        : E->back() + (g(T->back()) - g((*T)[i - 1])) *
                                          std::exp(0.03 * N(rng) - 0.00045));
  }
}

}  // namespace

// Nothing fails in these histories, and nothing may be predicted: a prediction whose interval
// reaches back into the data allows that the specimen has failed already, which the data
// deny, and beyond 5 % of the span after the data's end such intervals stood. A steady
// Poisson catalogue of Pareto energies was given 95.94 +- 356.17, exponentials 95.10 +-
// 62.76, 353.17 +- 5628.33, 102.95 +- 126.97 and 98.31 +- 242.29. The single fit and the
// simulations each refuse, and where the reason is the interval, it gives the numbers.
TEST(FailureTimeExperiments, HistoriesWithNoFailureGiveNoPrediction) {
  const struct {
    NoFailure kind;
    double p, v;
    unsigned seed;
  } cases[] = {{kSteadyCatalogue, 0.0, 0.0, 3},   {kSteadyCatalogue, 1.03, 0.0, 507},
               {kSteadyCatalogue, 0.67, 0.0, 11}, {kRamp, 0.3, 0.0, 4},
               {kRamp, 0.1, 1.0, 5},              {kExponential, 71.22, 0.0, 505},
               {kExponential, 68.89, 0.0, 507},   {kExponential, 87.29, 0.0, 514},
               {kExponential, 61.27, 0.0, 516},   {kExponential, 20.0, 0.0, 8}};
  const std::string said = "the failure time's interval reaches back into the data: tc=";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " p=" << c.p << " v=" << c.v
                                    << " seed " << c.seed);
    std::vector<double> T, E;
    DrawNoFailure(c.kind, c.p, c.v, c.seed, &T, &E);
    const double last = T[298];  // the last row before Tk = 90 (or after every time)
    for (const int nMC : {1, 4}) {
      std::vector<double> t = T, e = E;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj out;
      if (nMC == 1)
        cpb.FitNGS(t.data(), e.data(), 300, 90.0, &out);
      else
        cpb.FitRGS(t.data(), e.data(), 300, 90.0, &out, nMC, -1.0f);
      EXPECT_FALSE(cpb.EnoughFits()) << nMC << ": " << cpb.m_fTc << " (" << cpb.m_fTcError
                                     << ") " << out.m_strHeader[1];
      EXPECT_TRUE(std::isnan(cpb.m_fTc)) << nMC;
      EXPECT_NE(out.m_strHeader[1].find("no prediction, "), std::string::npos)
          << nMC << ": " << out.m_strHeader[1];
      const std::string& why = cpb.m_strNoPrediction;
      if (why.rfind(said, 0) != 0) continue;
      // The failure time and its interval, which reaches back to the last fitted time.
      const double tc = std::atof(why.c_str() + said.size());
      const double half = std::atof(why.c_str() + why.find('(', said.size()) + 1);
      EXPECT_LE(tc - (nMC == 1 ? 1.0 : 2.0) * half, last + 0.005) << why;
      EXPECT_NE(why.find(plat::Format("the last fitted time %.7g", last)), std::string::npos)
          << why;
    }
  }
}

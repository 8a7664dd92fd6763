#include "base/series/KZ_PointProc_CPB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/numerics/KZ_ModelFunctions.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/types/KZ_Range.h"
#include "numerics/nml_runtime.h"

namespace {

double Law(KZ_ModelFunction f, double x, std::vector<double> p) {
  p.insert(p.begin(), x);
  return f(p.data());
}

// Samples at normalised times 1, 0.995, ..., 0.005 of a curve from t0 = 0 to tc = 100, so
// that every value of the grid "0.01,1,0.01" is a sample.
struct Curve {
  std::vector<double> T, E;
  Curve(KZ_ModelFunction f, const std::vector<double>& p) {
    for (int j = 0; j < 200; ++j) {
      const double x = 1.0 - 0.005 * j;
      T.push_back(100.0 * (1.0 - x));
      E.push_back(2.0 + 3.0 * Law(f, x, p));  // E0 = 2, Ec = 5
    }
  }
};

// The numbers after "name=" in a result line.
double After(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(name + "=");
  EXPECT_NE(at, std::string::npos) << name << " in " << line;
  return at == std::string::npos ? NAN : std::atof(line.c_str() + at + name.size() + 1);
}

TEST(TimeToFailure, NormalisedCurvesRecoverEachLaw) {
  const struct {
    KZ_ModelFunction f;
    std::vector<double> p;
    int column, line;
    std::vector<const char*> names;
  } cases[] = {
      {KZ_PowerLawModel, {1.0, -0.9, 0.35}, 2, 1, {"A", "B", "m"}},
      {KZ_LogPeriodicModel,
       {-0.95, 0.04, 2.3, 0.32, 3.1},
       3,
       2,
       {"a1", "a2", "fai", "alfa", "omg"}},
      {KZ_LogPeriodicModelC, {0.03, 0.12, -5.5, 0.75, 3.2}, 4, 3, {"a", "b", "c", "alfa", "omg"}},
  };
  for (const auto& c : cases) {
    Curve cv(c.f, c.p);
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    ASSERT_EQ(cpb.NormalizedCurves(cv.T.data(), cv.E.data(), 200, 0.0, 100.0, 2.0, 5.0,
                                   "0.01,1,0.01", &out),
              8);
    EXPECT_DOUBLE_EQ(cv.T[1], 0.995);  // normalised in place
    EXPECT_EQ(out.m_nHeaders, 5);
    EXPECT_EQ(out.m_strHeader[0], "T(0.00, 100.00)");
    const int m = out.m_Columns[0].m_nCount;
    ASSERT_EQ(m, 100);
    for (int i = 0; i < m; ++i) {
      const double x = out.m_ppData[0][i];
      EXPECT_NEAR(out.m_ppData[1][i], Law(c.f, x, c.p), 1e-12) << i;
      // The fitted law reproduces the noise-free curve.
      EXPECT_NEAR(out.m_ppData[c.column][i], Law(c.f, x, c.p), 1e-4) << c.column << " " << i;
    }
    const std::string& line = out.m_strHeader[c.line];
    for (std::size_t j = 0; j < c.p.size(); ++j)
      EXPECT_NEAR(After(line, c.names[j]), c.p[j], 0.0051) << line;
    EXPECT_EQ(line.find("nan"), std::string::npos) << line;
  }
}

TEST(TimeToFailure, CurveColumnsAndDerivatives) {
  Curve cv(KZ_PowerLawModel, {1.0, -0.9, 0.35});
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj out;
  cpb.NormalizedCurves(cv.T.data(), cv.E.data(), 200, 0.0, 100.0, 2.0, 5.0, "0.01,1,0.01", &out);
  const char* titles[8] = {"(tc-t)/tc", "E(t)/E(tc)", "AMR",   "NGS",
                           "SM_NGS",    nullptr,      nullptr, "df/dx"};
  for (int k = 0; k < 8; ++k) {
    if (titles[k]) {
      EXPECT_EQ(out.m_Columns[k].m_strTitle, titles[k]) << k;
    }
  }
  EXPECT_EQ(out.m_Columns[0].m_dMin, 1.0);  // the axis runs from 1 down to 0
  EXPECT_EQ(out.m_Columns[0].m_dMax, 0.0);
  EXPECT_EQ(out.m_strHeader[3].find("b=", out.m_strHeader[3].find("b=") + 1), std::string::npos)
      << "the NGS line names its third parameter c";
  // Columns 5 and 6 are the negated slopes of columns 1 and 4; column 7 the negated F'.
  const double* x = out.m_ppData[0];
  for (int i = 1; i + 1 < 100; ++i) {
    const double d = ((out.m_ppData[1][i + 1] - out.m_ppData[1][i]) / (x[i + 1] - x[i]) +
                      (out.m_ppData[1][i] - out.m_ppData[1][i - 1]) / (x[i] - x[i - 1])) /
                     2;
    EXPECT_NEAR(out.m_ppData[5][i], -d, 1e-9) << i;
  }
  float mx = 0;
  for (int k = 5; k <= 6; ++k)
    for (int i = 0; i < 100; ++i) mx = std::max(mx, static_cast<float>(out.m_ppData[k][i]));
  EXPECT_EQ(out.m_Columns[5].m_dMax, KZ_NiceCeilF(mx));
  EXPECT_EQ(out.m_Columns[6].m_nAxisFlags, KZ_AXIS_Y);
}

// A law whose fit is refused shows no fitted curve, no derived column and no start values
// with empty half-widths: its line says that no fit was found.
TEST(TimeToFailure, RefusedCurveFitsSayNoFitFound) {
  Curve cv(KZ_PowerLawModel, {1.0, -0.9, 0.35});
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj out;
  // Three grid values: no degrees of freedom for any of the three laws.
  cpb.NormalizedCurves(cv.T.data(), cv.E.data(), 200, 0.0, 100.0, 2.0, 5.0, "0.4,1,0.3", &out);
  ASSERT_EQ(out.m_Columns[1].m_nCount, 3);
  EXPECT_EQ(out.m_nHeaders, 5);
  EXPECT_EQ(out.m_strHeader[1], "AMR: no fit found");
  EXPECT_EQ(out.m_strHeader[2], "RGS: no fit found");
  EXPECT_EQ(out.m_strHeader[3], "Self-similar extrapolation of NGS: no fit found");
  EXPECT_EQ(out.m_strHeader[4], "");
  EXPECT_EQ(out.m_nColumns, 8);
  EXPECT_EQ(out.m_Columns[5].m_nCount, 3);  // the data's own slope stays
  for (int k : {2, 3, 4, 6, 7}) {
    EXPECT_EQ(out.m_Columns[k].m_nCount, 0) << k;
    EXPECT_EQ(out.m_Columns[k].m_nAxisFlags, 0) << k;
  }

  // The laws that fit keep their results beside one that is refused.
  KZ_MultiVarObj good;
  Curve pw(KZ_PowerLawModel, {1.0, -0.9, 0.35});
  cpb.NormalizedCurves(pw.T.data(), pw.E.data(), 200, 0.0, 100.0, 2.0, 5.0, "0.01,1,0.01", &good);
  EXPECT_NEAR(After(good.m_strHeader[1], "m"), 0.35, 0.01) << good.m_strHeader[1];
  for (int line = 1; line <= 4; ++line)
    EXPECT_EQ(good.m_strHeader[line].find("nan"), std::string::npos) << good.m_strHeader[line];
}

// E(t) = F((tc - t)/tc) of the complex form, sampled every 0.1 up to t = 95.
struct RateCurve {
  std::vector<double> T, E;
  static constexpr double kTc = 100.0;
  explicit RateCurve(int n = 951) {
    const std::vector<double> p = {0.03, 0.12, -5.5, 0.75, 3.2};
    for (int i = 0; i < n; ++i) {
      T.push_back(0.1 * i);
      E.push_back(Law(KZ_LogPeriodicModelC, (kTc - T.back()) / kTc, p));
    }
  }
};

TEST(TimeToFailure, RateFitFindsTheFailureTime) {
  RateCurve rc;
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj out;
  ASSERT_EQ(cpb.FitNGS(rc.T.data(), rc.E.data(), 951, 90.0, &out), 6);
  EXPECT_EQ(out.m_nColumns, 6);
  EXPECT_EQ(out.m_strHeader[0], "Tk=90.00");
  const double tc = After(out.m_strHeader[1], "tc");
  EXPECT_NEAR(tc, RateCurve::kTc, 0.01 * RateCurve::kTc) << out.m_strHeader[1];
  EXPECT_NEAR(After(out.m_strHeader[1], "alfa"), 0.75, 0.02) << out.m_strHeader[1];
  EXPECT_NEAR(After(out.m_strHeader[1], "omg"), 3.2, 0.05) << out.m_strHeader[1];
  // The extrapolation passes through the data at row k (t = 90) and follows it.
  EXPECT_NEAR(out.m_ppData[4][900], rc.E[900], 1e-12);
  for (int i : {500, 800, 950}) EXPECT_NEAR(out.m_ppData[4][i], rc.E[i], 1e-3 * rc.E[950]) << i;
  EXPECT_EQ(out.m_Columns[4].m_strTitle, "E.P.");
  EXPECT_EQ(out.m_Columns[5].m_strTitle, "Eerr");
}

TEST(TimeToFailure, MonteCarloWithoutNoiseRepeatsOneFit) {
  RateCurve rc;
  KZ_PointProc_CPB cpb;
  cpb.m_strTimeUnit = "s";
  KZ_MultiVarObj out;
  const int cols = cpb.FitRGS(rc.T.data(), rc.E.data(), 951, 90.0, &out, 3, 0.0f);
  EXPECT_EQ(cols, 8);
  EXPECT_EQ(out.m_Columns[0].m_strUnit, "s");
  // The header says what the spread is.
  EXPECT_EQ(out.m_strHeader[0],
            "Tk=90.00, nMC=3, Err=0.0000; tc(SD): mean and SD of 3 fits, each to the rate plus "
            "uniform noise of +-0");
  EXPECT_EQ(cpb.m_strInterval, out.m_strHeader[0].substr(out.m_strHeader[0].find("tc(SD)")));
  const std::string& line = out.m_strHeader[1];
  EXPECT_NEAR(After(line, "tc"), RateCurve::kTc, 1.0) << line;
  EXPECT_NE(line.find("tc=" + std::string(line.substr(line.find("tc=") + 3, 6)) + "(0.00)"),
            std::string::npos)
      << line;
  KZ_MultiVarObj* s = out.m_pSubTable.get();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nColumns, 7);
  EXPECT_EQ(s->m_Columns[6].m_strTitle, "tc");
  EXPECT_EQ(s->m_ppData[6][0], s->m_ppData[6][2]);
  // Each extrapolated column stops 1e-5 before its own tc, in the extension rows.
  const double tc = s->m_ppData[6][0];
  const int len = out.m_Columns[5].m_nCount;
  ASSERT_GT(len, 951);
  EXPECT_GE(tc - out.m_ppData[0][len - 1], 1e-5);
  EXPECT_LT(tc - out.m_ppData[0][len], 1e-5);
  EXPECT_EQ(out.m_Columns[0].m_nCount, len);
  EXPECT_DOUBLE_EQ(out.m_ppData[0][951], 2 * 95.0 - rc.T[949]);
  // Each extrapolation is an energy, on the measured energy's range: it passes through
  // the data at row k (t = 90) and follows the law the data were made from.
  for (int col = 5; col < 8; ++col) {
    SCOPED_TRACE(col);
    EXPECT_EQ(out.m_Columns[col].m_strTitle, "E.P.");
    EXPECT_DOUBLE_EQ(out.m_Columns[col].m_dMax, rc.E[950]);
    EXPECT_NEAR(out.m_ppData[col][900], rc.E[900], 1e-12 * rc.E[950]);
    for (int i : {500, 800, 950})
      EXPECT_NEAR(out.m_ppData[col][i], rc.E[i], 1e-3 * rc.E[950]) << i;
  }

  // err < 0: the fit's own residuals; noise-free data have almost none (the rate's
  // differences alone), and the header and the interval text say what was drawn.
  KZ_MultiVarObj out2;
  cpb.FitRGS(rc.T.data(), rc.E.data(), 951, 90.0, &out2, 2, -1.0f);
  EXPECT_EQ(out2.m_strHeader[0].rfind("Tk=90.00, nMC=2, Err=", 0), 0u) << out2.m_strHeader[0];
  EXPECT_LT(std::atof(out2.m_strHeader[0].c_str() + 21), 1e-3) << out2.m_strHeader[0];
  EXPECT_NE(out2.m_strHeader[0].find("the data's own scatter"), std::string::npos)
      << out2.m_strHeader[0];
  EXPECT_NE(cpb.m_strInterval.find("mean and SD of 2 fits"), std::string::npos);
}

TEST(TimeToFailure, SamplesAloneAndShortData) {
  RateCurve rc;
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj samples;
  EXPECT_EQ(cpb.FitLogPeriodic(rc.T.data(), rc.E.data(), 951, 90.0, &samples, 2, 0.0f), 7);
  EXPECT_EQ(samples.m_nColumns, 7);
  EXPECT_EQ(samples.m_nHeaders, 1);
  EXPECT_NEAR(samples.m_ppData[6][1], RateCurve::kTc, 1.0);

  // Tk after every sample: k = n - 1 (the rows before t = 90, as with Tk = 90 above).
  KZ_MultiVarObj out;
  ASSERT_EQ(cpb.FitNGS(rc.T.data(), rc.E.data(), 901, 500.0, &out), 6);
  EXPECT_EQ(out.m_strHeader[0], "Tk=500.00");
  EXPECT_EQ(cpb.m_nFits, 1);

  KZ_MultiVarObj kept;
  kept.m_strHeader[0] = "kept";
  EXPECT_EQ(cpb.FitNGS(rc.T.data(), rc.E.data(), 1, 90.0, &kept), 0);
  EXPECT_EQ(cpb.FitRGS(rc.T.data(), rc.E.data(), 1, 90.0, &kept, 2, 0.0f), 0);
  EXPECT_EQ(kept.m_strHeader[0], "kept");
}

// An accelerating series on the time scale of an experiment: the rate dE/dt/E grows as
// K (tc - t)^-0.6 towards tc = 5400 s (E = exp(-K (tc - t)^0.4 / 0.4)), from about 1e-4 /s
// at t = 0, sampled every 10 s up to 5000 s. The failure time is found however far from the
// fixed start vector the series lies.
struct PowerRateCurve {
  std::vector<double> T, E;
  static constexpr double kTc = 5400.0;
  PowerRateCurve() {
    const double K = 1e-4 * std::pow(kTc, 0.6);
    for (int i = 0; i <= 500; ++i) {
      T.push_back(10.0 * i);
      E.push_back(std::exp(-K * std::pow(kTc - T.back(), 0.4) / 0.4));
    }
  }
};

TEST(TimeToFailure, AcceleratingSeriesPredictsItsFailureTime) {
  PowerRateCurve pc;
  const int n = static_cast<int>(pc.T.size());
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj one;
  ASSERT_EQ(cpb.FitNGS(pc.T.data(), pc.E.data(), n, 5000.0, &one), 6);
  ASSERT_TRUE(cpb.EnoughFits()) << one.m_strHeader[1];
  EXPECT_NEAR(After(one.m_strHeader[1], "tc"), PowerRateCurve::kTc, 0.02 * PowerRateCurve::kTc)
      << one.m_strHeader[1];
  for (int line = 1; line <= 2; ++line)
    EXPECT_EQ(one.m_strHeader[line].find("nan"), std::string::npos) << one.m_strHeader[line];

  // Monte-Carlo with the default perturbation and with noise of 5 % of the median rate: the
  // truth lies within two standard deviations of the mean, and the spread is small against
  // tc.
  for (int run = 0; run < 2; ++run) {
    KZ_MultiVarObj out;
    if (run == 0)
      cpb.FitRGS(pc.T.data(), pc.E.data(), n, 5000.0, &out, 20, -1.0f);
    else
      cpb.FitLogPeriodic(pc.T.data(), pc.E.data(), n, 5000.0, &out, 20,
                         static_cast<float>(0.05 * 1e-4 * std::pow(5400.0 / 2700.0, 0.6)));
    ASSERT_TRUE(cpb.EnoughFits()) << run << ": " << out.m_strHeader[1];
    EXPECT_GE(cpb.m_nFits - cpb.m_nFailedFits, 18) << run;
    KZ_MultiVarObj* s = run == 0 ? out.m_pSubTable.get() : &out;
    const int good = s->m_Columns[6].m_nCount;
    double mean = 0.0, var = 0.0;
    for (int j = 0; j < good; ++j) mean += s->m_ppData[6][j] / good;
    for (int j = 0; j < good; ++j) var += std::pow(s->m_ppData[6][j] - mean, 2) / (good - 1);
    const double sd = std::sqrt(var);
    // The default perturbation draws from the fit's residuals, which on this noise-free
    // series are only the rate's differences: the spread is small, and the mean is held to
    // 0.1 % of tc as well.
    EXPECT_LT(std::fabs(mean - PowerRateCurve::kTc),
              std::max(2.0 * sd, run == 0 ? 1e-3 * PowerRateCurve::kTc : 0.0) + 1e-9)
        << run << " " << mean;
    EXPECT_LT(sd, 0.05 * PowerRateCurve::kTc) << run;
    if (run == 0) {
      EXPECT_NEAR(After(out.m_strHeader[1], "tc"), mean, 0.01) << out.m_strHeader[1];
    }
  }
}

// The sheet's default noise, e=0.01 added to dE/dt/E in 1/s, is about seventy times the
// rates of a history that fails after 5400 s (1e-4 to 1e-3 /s): no simulation finds the
// failure time.
// The refusal says why, with both numbers, and names e=-1, which scales the perturbation to
// the fit's own residuals; it said only that too few fits converged. The median of the
// rates over the fitted rows is that of K (tc - t)^-0.6 at the middle time, 2495 s.
TEST(TimeToFailure, NoiseLargerThanTheRatesSaysSoAndNamesTheFitsOwnResiduals) {
  PowerRateCurve pc;
  const int n = static_cast<int>(pc.T.size());
  const double K = 1e-4 * std::pow(PowerRateCurve::kTc, 0.6);
  const double median = K * std::pow(PowerRateCurve::kTc - 2495.0, -0.6);
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "FitLogPeriodic" : "FitRGS");
    KZ_PointProc_CPB cpb;
    cpb.m_strTimeUnit = "sec";
    KZ_MultiVarObj out;
    if (alone)
      cpb.FitLogPeriodic(pc.T.data(), pc.E.data(), n, 5000.0, &out, 2, 0.01f);
    else
      cpb.FitRGS(pc.T.data(), pc.E.data(), n, 5000.0, &out, 2, 0.01f);
    EXPECT_FALSE(cpb.EnoughFits());
    EXPECT_TRUE(std::isnan(cpb.m_fTc));
    const std::string& why = cpb.m_strNoPrediction;
    EXPECT_NE(why.find("the noise e=0.01 per sec added to dE/dt/E is larger than the rates"),
              std::string::npos)
        << why;
    const std::size_t at = why.find("(median ");
    ASSERT_NE(at, std::string::npos) << why;
    EXPECT_NEAR(std::atof(why.c_str() + at + 8), median, 0.01 * median) << why;
    EXPECT_NE(why.find("e=-1"), std::string::npos) << why;
    if (!alone) {
      EXPECT_EQ(out.m_strHeader[1], "Self-similar extrapolation of RGS: no prediction, " + why);
    }
  }
}

// A window that begins before its first event holds no energy at its first times, where
// dE/dt/E is not defined (infinite): the rate fits begin at the first time with energy, so
// the series predicts its failure as well as without the empty start, and the rate column
// stays finite.
TEST(TimeToFailure, TimesBeforeTheFirstEventAreLeftOutOfTheRateFits) {
  PowerRateCurve pc;
  const int n = static_cast<int>(pc.T.size());
  for (int i = 0; i < 3; ++i) pc.E[i] = 0.0;
  KZ_PointProc_CPB cpb;
  for (int run = 0; run < 2; ++run) {
    KZ_MultiVarObj out;
    if (run == 0)
      cpb.FitNGS(pc.T.data(), pc.E.data(), n, 5000.0, &out);
    else
      cpb.FitRGS(pc.T.data(), pc.E.data(), n, 5000.0, &out, 5, -1.0f);
    ASSERT_TRUE(cpb.EnoughFits()) << run << ": " << out.m_strHeader[1];
    // The simulations' mean is held to twice the spread they report (several times the
    // mean's own error) as well.
    const std::string& h = out.m_strHeader[1];
    const double spread = run == 0 ? 0.0 : std::atof(h.c_str() + h.find('(', h.find("tc=")) + 1);
    EXPECT_NEAR(After(h, "tc"), PowerRateCurve::kTc,
                std::max(0.02 * PowerRateCurve::kTc, 2.0 * spread))
        << run << ": " << h;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(out.m_ppData[3][i])) << run << " " << i;
  }
}

// A fit that fails is no result: its start values never pass for a prediction, a curve
// or a Monte-Carlo sample, and the header says how many fits failed.
TEST(TimeToFailure, FailedFitsAreLeftOutAndCounted) {
  RateCurve rc;
  KZ_PointProc_CPB cpb;
  // Tk = 0.35 leaves k = 4 rate points for six parameters: every fit fails.
  KZ_MultiVarObj out;
  ASSERT_EQ(cpb.FitNGS(rc.T.data(), rc.E.data(), 951, 0.35, &out), 6);
  EXPECT_EQ(cpb.m_nFits, 1);
  EXPECT_EQ(cpb.m_nFailedFits, 1);
  EXPECT_FALSE(cpb.EnoughFits());
  EXPECT_EQ(out.m_strHeader[1],
            "Self-similar extrapolation of NGS: no prediction, the fit did not converge");
  EXPECT_EQ(out.m_Columns[4].m_nCount, 0);  // no extrapolation from the start values
  EXPECT_EQ(out.m_Columns[1].m_nCount, 951);

  // The simulations perturb the data about the series' own fit: without one they give no
  // prediction either, and say the single fit's reason.
  ASSERT_EQ(cpb.FitRGS(rc.T.data(), rc.E.data(), 951, 0.35, &out, 5, 0.0f), 10);
  EXPECT_EQ(cpb.m_nFailedFits, 5);
  EXPECT_EQ(out.m_strHeader[1],
            "Self-similar extrapolation of RGS: no prediction, the fit did not converge");
  EXPECT_EQ(out.m_nHeaders, 3);
  EXPECT_EQ(out.m_strHeader[2], "Failed fits: 5 of 5, left out");
  for (int j = 0; j < 5; ++j) EXPECT_EQ(out.m_Columns[5 + j].m_nCount, 0) << j;
  ASSERT_NE(out.m_pSubTable, nullptr);
  EXPECT_EQ(out.m_pSubTable->m_Columns[6].m_nCount, 0);

  KZ_MultiVarObj samples;
  ASSERT_EQ(cpb.FitLogPeriodic(rc.T.data(), rc.E.data(), 951, 0.35, &samples, 4, 0.0f), 7);
  EXPECT_EQ(cpb.m_nFailedFits, 4);
  EXPECT_EQ(samples.m_Columns[0].m_nCount, 0);
  EXPECT_EQ(samples.m_nHeaders, 2);
  EXPECT_EQ(samples.m_strHeader[1], "Failed fits: 4 of 4, left out");

  // Fits that all converge: no count line, and the statistics stand.
  ASSERT_EQ(cpb.FitRGS(rc.T.data(), rc.E.data(), 951, 90.0, &out, 2, 0.0f), 7);
  EXPECT_EQ(cpb.m_nFits, 2);
  EXPECT_EQ(cpb.m_nFailedFits, 0);
  EXPECT_TRUE(cpb.EnoughFits());
  EXPECT_EQ(out.m_nHeaders, 2);
  EXPECT_EQ(out.m_pSubTable->m_Columns[6].m_nCount, 2);
}

}  // namespace

namespace {

// E(t) of the complex log-periodic law with tc = 100, sampled every 0.1 up to t = 95.
struct LogPeriodicHistory {
  std::vector<double> T, E;
  LogPeriodicHistory(double a, double b, double c, double alfa, double omega) {
    for (int i = 0; i < 951; ++i) {
      T.push_back(0.1 * i);
      E.push_back(Law(KZ_LogPeriodicModelC, (100.0 - T.back()) / 100.0, {a, b, c, alfa, omega}));
    }
  }
};

}  // namespace

// Noise-free histories of the log-periodic law with tc = 100 and of its pure power-law case
// (a = b = 0): each fit either finds the failure time within its interval (and 1 %) or says
// that it makes no prediction; none reports a wrong tc with a narrow interval. The laws'
// parameters vary around those of the issue's case (a = b = 0.02, c = -8, alfa = 0.3,
// omega = 3.2, Tk = 92), which must be found.
TEST(TimeToFailure, NoiseFreeHistoriesGiveTheirFailureTimeOrNone) {
  const struct {
    double a, b, c, alfa, omega, Tk;
    bool mustPredict;
  } cases[] = {
      {0.02, 0.02, -8.0, 0.3, 3.2, 92.0, true}, {0.0, 0.0, -8.0, 0.3, 3.2, 92.0, true},
      {0.03, 0.12, -5.5, 0.75, 3.2, 90.0, true}, {0.05, -0.03, -4.0, 0.5, 4.5, 92.0, false},
      {-0.04, 0.02, -10.0, 0.4, 2.5, 88.0, false}, {0.02, 0.06, -6.0, 0.6, 6.0, 92.0, false},
      {0.08, 0.0, -3.0, 0.8, 3.8, 90.0, false},  {0.0, 0.0, -2.0, 0.9, 3.0, 85.0, true},
  };
  int predicted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.alfa << " "
                                    << c.omega << " Tk=" << c.Tk);
    LogPeriodicHistory h(c.a, c.b, c.c, c.alfa, c.omega);
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    ASSERT_EQ(cpb.FitNGS(h.T.data(), h.E.data(), 951, c.Tk, &out), 6);
    if (!cpb.EnoughFits()) {
      EXPECT_FALSE(c.mustPredict) << out.m_strHeader[1];
      EXPECT_NE(out.m_strHeader[1].find("no prediction"), std::string::npos);
      EXPECT_TRUE(std::isnan(cpb.m_fTc));
      continue;
    }
    ++predicted;
    EXPECT_NEAR(cpb.m_fTc, 100.0, std::max(cpb.m_fTcError, 1.0)) << out.m_strHeader[1];
    EXPECT_NEAR(After(out.m_strHeader[1], "tc"), cpb.m_fTc, 0.006);
  }
  EXPECT_GE(predicted, 4);
}

// Where the power law stands for the whole law (a history without oscillation), the
// log-periodic a, b and omega were not fitted, nor Ro and Fai: the header shows them as "-(-)"
// and keeps its fields in their order, where it showed "a=0.00(0.00)" and "Ro=0.00(0.00)", no
// oscillation to within 0. The histories: the law's own power-law case (a = b = 0), and the
// classic law E = A - (100 - t)^0.3 (A = 3 * 100^0.3), which no parameter of the program's law
// makes; a history with an oscillation shows its numbers. One fit, then 12 simulations.
TEST(TimeToFailure, ParametersOfALawNotFittedAreShownAsNotFitted) {
  std::vector<double> T, E;
  for (int i = 0; i < 951; ++i) {
    T.push_back(0.1 * i);
    E.push_back(3.0 * std::pow(100.0, 0.3) - std::pow(100.0 - T.back(), 0.3));
  }
  const LogPeriodicHistory power(0.0, 0.0, -8.0, 0.3, 3.2), oscillating(0.02, 0.02, -8.0, 0.3, 3.2);
  const struct {
    const char* what;
    const std::vector<double>& T;
    const std::vector<double>& E;
    bool oscillates;
  } cases[] = {{"power-law case", power.T, power.E, false},
               {"classic law", T, E, false},
               {"log-periodic", oscillating.T, oscillating.E, true}};
  // "name=" followed by "%.2f(%.2f)": a number, a bracket, a number, a bracket.
  const auto number = [](const std::string& line, const std::string& name) {
    const std::size_t at = line.find(name + "=");
    if (at == std::string::npos) return std::string("missing");
    const std::string v = line.substr(at + name.size() + 1, line.find(')', at) - at - name.size());
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '(') return v;
    const char* half = end + 1;
    std::strtod(half, &end);
    return end != half && *end == ')' ? std::string("number") : v;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int nMC : {1, 12}) {
      SCOPED_TRACE(nMC);
      std::vector<double> t = c.T, e = c.E;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj out;
      if (nMC == 1) {
        cpb.FitNGS(t.data(), e.data(), 951, 92.0, &out);
      } else {
        cpb.FitRGS(t.data(), e.data(), 951, 92.0, &out, nMC, -1.0f);
      }
      ASSERT_TRUE(cpb.EnoughFits()) << out.m_strHeader[1];
      EXPECT_NEAR(cpb.m_fTc, 100.0, std::max(2.0 * cpb.m_fTcError, 1.0)) << out.m_strHeader[1];
      // Both header lines of the single fit, the one line of the simulations.
      const std::string line = out.m_strHeader[1] + (nMC == 1 ? out.m_strHeader[2] : "");
      const std::string lp = c.oscillates ? "number" : "-(-)";
      for (const char* name : {"Ro", "Fai", "omg"}) EXPECT_EQ(number(line, name), lp) << line;
      if (nMC == 1) {
        for (const char* name : {"a", "b"}) EXPECT_EQ(number(line, name), lp) << line;
      }
      for (const char* name : {"c", "alfa", "tc"}) EXPECT_EQ(number(line, name), "number") << line;
      // The fields in their order.
      const char* order[] = {" a=", " b=", " c=", " alfa=", " omg=", " tc=", " Ro=", " Fai="};
      const char* orderMC[] = {" Ro=", " Fai=", " c=", " alfa=", " omg=", " tc="};
      std::size_t at = 0;
      for (const char* name : nMC == 1 ? std::vector<const char*>(order, order + 8)
                                       : std::vector<const char*>(orderMC, orderMC + 6)) {
        const std::size_t next = line.find(name, at);
        ASSERT_NE(next, std::string::npos) << name << " in " << line;
        at = next;
      }
    }
  }
}

// Noisy rates: the simulations' failure time holds the truth within two of their standard
// deviations, for the log-periodic law and its power-law case; the same data give the same
// answer on every call (the noise is drawn from one seed).
TEST(TimeToFailure, NoisyHistoriesAndRepeatedCalls) {
  for (const double ab : {0.02, 0.0}) {
    SCOPED_TRACE(ab);
    LogPeriodicHistory h(ab, ab, -8.0, 0.3, 3.2);
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out, again;
    // The fit driver's restarts are expected: the library's warnings about the stops it
    // restarts from are not printed, and its printing is as before afterwards.
    int printBefore = -1, printAfter = -2;
    nml_error_options(NML_GET_PRINT, NML_WARNING, &printBefore, 0);
    testing::internal::CaptureStderr();
    cpb.FitRGS(h.T.data(), h.E.data(), 951, 92.0, &out, 12, -1.0f);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed.substr(0, 300);
    nml_error_options(NML_GET_PRINT, NML_WARNING, &printAfter, 0);
    EXPECT_EQ(printAfter, printBefore);
    ASSERT_TRUE(cpb.EnoughFits()) << out.m_strHeader[1] << " " << out.m_strHeader[2];
    const double tc = cpb.m_fTc, sd = cpb.m_fTcError;
    EXPECT_LT(std::fabs(tc - 100.0), std::max(2.0 * sd, 0.5)) << out.m_strHeader[1];
    EXPECT_LT(sd, 5.0);
    cpb.FitRGS(h.T.data(), h.E.data(), 951, 92.0, &again, 12, -1.0f);
    EXPECT_EQ(again.m_strHeader[1], out.m_strHeader[1]);
    EXPECT_EQ(cpb.m_fTc, tc);
  }
}

namespace {

// A history of the complex log-periodic law given in normalised time x = (tc - t)/(tc - t0),
// sampled at n points from x = 1 down to 0.05 on a clock from t0 to tc (t0 = 0, tc = 100, or
// an experiment's seconds), fitted before x = xk; with `noise` s, each increment of E is
// multiplied by exp(s N(0,1) - s^2/2).
struct ClockHistory {
  std::vector<double> T, E;
  double Tk;
  ClockHistory(const std::vector<double>& law, double xk, double t0, double tc, int n = 951,
               double noise = 0.0, std::mt19937* rng = nullptr) {
    for (int i = 0; i < n; ++i) {
      const double x = 1.0 - 0.95 * i / (n - 1);
      T.push_back(t0 + (tc - t0) * (1.0 - x));
      E.push_back(Law(KZ_LogPeriodicModelC, x, law));
    }
    if (noise > 0.0) {
      std::normal_distribution<double> N(0.0, 1.0);
      std::vector<double> clean = E;
      for (int i = 1; i < n; ++i)
        E[i] = E[i - 1] + (clean[i] - clean[i - 1]) * std::exp(noise * N(*rng) - noise * noise / 2);
    }
    Tk = t0 + (tc - t0) * (1.0 - xk);
  }
};

}  // namespace

// The same history gives the same failure time on any clock: in 0..100 and in seconds from
// 3000 to a failure at 5400. Among them two noise-free power-law histories that ended in a
// log-periodic minimum with a slow omega bending the curve towards another tc (108.06 and
// 115.60 for 100, with intervals of a tenth): the power law now stands where the whole
// law's extra terms gain nothing.
TEST(TimeToFailure, TheFailureTimeDoesNotDependOnTheClock) {
  const struct {
    std::vector<double> law;  // a, b, c, alfa, omega
    double xk;
  } cases[] = {
      {{0.0, 0.0, -8.46, 0.34, 3.0}, 0.113},   {{0.0, 0.0, -11.05, 0.46, 2.53}, 0.122},
      {{0.02, 0.02, -8.0, 0.3, 3.2}, 0.08},    {{0.03, 0.12, -5.5, 0.75, 3.2}, 0.10},
      {{-0.011, 0.017, -2.52, 0.79, 4.22}, 0.102}, {{0.0, 0.0, -2.0, 0.6, 3.0}, 0.15},
  };
  const struct {
    double t0, tc;
  } clocks[] = {{0.0, 100.0}, {3000.0, 5400.0}, {0.0, 5400.0}, {-50.0, 0.05}};
  for (const auto& c : cases) {
    for (const auto& k : clocks) {
      SCOPED_TRACE(testing::Message() << "c=" << c.law[2] << " alfa=" << c.law[3] << " xk=" << c.xk
                                      << " clock " << k.t0 << ".." << k.tc);
      ClockHistory h(c.law, c.xk, k.t0, k.tc);
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj out;
      cpb.FitNGS(h.T.data(), h.E.data(), 951, h.Tk, &out);
      ASSERT_TRUE(cpb.EnoughFits()) << out.m_strHeader[1];
      const double span = k.tc - k.t0;
      EXPECT_NEAR((cpb.m_fTc - k.t0) / span, 1.0, 1e-3) << out.m_strHeader[1];
      EXPECT_LT(cpb.m_fTcError, 1e-2 * span) << out.m_strHeader[1];
      // alfa and omega do not depend on the clock; c, a and b are those of the law in the
      // caller's s = (tc - t)/tc (on 0..100 the generating ones).
      EXPECT_NEAR(After(out.m_strHeader[1], "alfa"), c.law[3], 0.01) << out.m_strHeader[1];
      if (k.t0 == 0.0) {
        EXPECT_NEAR(After(out.m_strHeader[1], "c"), c.law[2], 0.02 * std::fabs(c.law[2]))
            << out.m_strHeader[1];
      }
    }
  }
}

// A refusal gives its numbers to their significant digits on any clock: the history of
// the last-sampling-step case timed in hours (the last fitted row at 0.025 h, tc near
// 0.0256 h) was refused with "0.03 ... (0.03)". A history whose times are all one says so,
// with that time, where it said only that the fit did not converge.
TEST(TimeToFailure, RefusalsSayTheirNumbersOnAnyClock) {
  std::vector<double> T, E;
  for (int i = 0; i <= 80; ++i) T.push_back(i / 3600.0);
  T.push_back(90.0 / 3600.0);
  T.push_back(91.0 / 3600.0);
  const double tcTrue = 92.0 / 3600.0;
  for (const double t : T)
    E.push_back(Law(KZ_LogPeriodicModelC, (tcTrue - t) / tcTrue, {0.0, 0.0, -3.0, 0.5, 3.0}));
  const int n = static_cast<int>(T.size());
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj out;
  cpb.FitNGS(T.data(), E.data(), n, 91.0 / 3600.0, &out);
  ASSERT_EQ(cpb.m_nFitsAtEnd, 1) << out.m_strHeader[1];
  const std::string& why = cpb.m_strNoPrediction;
  const std::string said = "the fitted failure time ";
  ASSERT_EQ(why.rfind(said, 0), 0u) << why;
  const double tc = std::atof(why.c_str() + said.size());
  EXPECT_GT(tc, 90.0 / 3600.0) << why;
  EXPECT_LT(tc, 100.0 / 3600.0) << why;
  const std::size_t at = why.rfind('(');
  ASSERT_NE(at, std::string::npos) << why;
  EXPECT_NEAR(std::atof(why.c_str() + at + 1), 90.0 / 3600.0, 1e-6 * 90.0 / 3600.0) << why;

  const std::vector<double> same(300, 4.5);
  std::vector<double> e;
  for (int i = 0; i < 300; ++i) e.push_back(1.0 + i);
  for (const bool sim : {false, true}) {
    std::vector<double> t = same, en = e;
    KZ_PointProc_CPB c;
    KZ_MultiVarObj o;
    if (sim)
      c.FitRGS(t.data(), en.data(), 300, 90.0, &o, 3, -1.0f);
    else
      c.FitNGS(t.data(), en.data(), 300, 90.0, &o);
    EXPECT_FALSE(c.EnoughFits());
    EXPECT_NE(c.m_strNoPrediction.find("fitted rows all have the time 4.5: with no spread in "
                                       "time there is no rate to fit a failure time to"),
              std::string::npos)
        << sim << ": " << o.m_strHeader[1];
  }
}

// A failure time within the data's last sampling step is no prediction: the fit has found
// only that the series ends there, and says so. A power-law history failing at tc = 92,
// sampled every 1 up to t = 80 and then at 90 (the last row before Tk, a step of 10) and
// 91; the same history sampled every 1 and fitted up to t = 85 puts tc seven steps after
// its last fitted row, which is a prediction.
TEST(TimeToFailure, AFailureTimeWithinTheLastSamplingStepIsNoPrediction) {
  const auto history = [](const std::vector<double>& T) {
    std::vector<double> E;
    for (const double t : T) E.push_back(Law(KZ_LogPeriodicModelC, (92.0 - t) / 92.0,
                                             {0.0, 0.0, -3.0, 0.5, 3.0}));
    return E;
  };
  std::vector<double> even;
  for (int i = 0; i <= 91; ++i) even.push_back(i);
  std::vector<double> gap(even.begin(), even.begin() + 81);
  gap.push_back(90.0);
  gap.push_back(91.0);
  {
    std::vector<double> T = even, E = history(T);
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    cpb.FitNGS(T.data(), E.data(), static_cast<int>(T.size()), 86.0, &out);
    ASSERT_TRUE(cpb.EnoughFits()) << out.m_strHeader[1];
    EXPECT_NEAR(cpb.m_fTc, 92.0, 0.2) << out.m_strHeader[1];
    EXPECT_EQ(cpb.m_nFitsAtEnd, 0);
  }
  std::vector<double> T = gap, E = history(T);
  const int n = static_cast<int>(T.size());
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj one;
  cpb.FitNGS(T.data(), E.data(), n, 91.0, &one);
  EXPECT_FALSE(cpb.EnoughFits());
  EXPECT_EQ(cpb.m_nFitsAtEnd, 1);
  EXPECT_EQ(cpb.m_nFailedFits, 1);
  EXPECT_TRUE(std::isnan(cpb.m_fTc));
  EXPECT_TRUE(cpb.m_strInterval.empty());
  const std::string& line = one.m_strHeader[1];
  const std::string said =
      "Self-similar extrapolation of NGS: no prediction, the fitted failure time ";
  ASSERT_EQ(line.rfind(said, 0), 0u) << line;
  const double tc = std::atof(line.c_str() + said.size());
  EXPECT_GT(tc, 90.0) << line;
  EXPECT_LT(tc, 100.0) << line;
  EXPECT_EQ(line.substr(line.find(" lies")),
            " lies within the last sampling step of the data (90)");
  EXPECT_EQ(one.m_Columns[4].m_nCount, 0);  // no extrapolation

  // The simulations leave such fits out, count them and say why, as the single fit does.
  KZ_MultiVarObj out;
  cpb.FitRGS(T.data(), E.data(), n, 91.0, &out, 3, 0.0f);
  EXPECT_FALSE(cpb.EnoughFits());
  EXPECT_EQ(cpb.m_nFitsAtEnd, 3);
  EXPECT_TRUE(std::isnan(cpb.m_fTc));
  EXPECT_EQ(out.m_strHeader[1], "Self-similar extrapolation of RGS: no prediction, " +
                                    line.substr(line.find("the fitted failure time ")));
  EXPECT_EQ(out.m_strHeader[2],
            "Failed fits: 3 of 3, left out (3 with the failure time within the last sampling "
            "step of the data)");
}

// Noise on the data themselves: each increment of E times exp(s N(0,1) - s^2/2), on 50
// seeded histories at s = 3 % and at 10 %, of the power law (a = b = 0) and of the whole
// log-periodic law with random amplitude, phase, exponent and frequency, fitted 5 to 20 % of
// tc before the failure. With the default perturbation the simulations' tc +- 2 SD holds the
// generating tc in at least 85 % of those that predict. With noise of a fixed size on the
// rate it held it in about a third of the power-law histories; with the rate's residual
// scaled by tc/s the log-periodic fits drifted to later minima (tc 110-135 for 100) and it
// held it in about half of them at 3 % and a third at 10 %. Where 2 SD reach back into the
// data there is no prediction (about two in five at 3 %, most at 10 %), with its reason:
// such an interval allows a failure the data deny.
TEST(TimeToFailure, SimulationIntervalsCoverTheTruthOnNoisyHistories) {
  for (const bool periodic : {false, true}) {
    for (const double s : {0.03, 0.10}) {
      SCOPED_TRACE(testing::Message() << (periodic ? "log-periodic" : "power law") << " s=" << s);
      std::mt19937 rng(11);
      std::uniform_real_distribution<double> U(0.0, 1.0);
      int predicted = 0, covered = 0;
      for (int h = 0; h < 50;) {
        std::vector<double> law;
        if (periodic) {
          const double ro = 0.02 + 0.1 * U(rng), phase = 6.283185307179586 * U(rng);
          law = {ro * std::cos(phase), ro * std::sin(phase), -12.0 + 10.0 * U(rng),
                 0.2 + 0.7 * U(rng), 2.5 + 5.0 * U(rng)};
        } else {
          law = {0.0, 0.0, -12.0 + 11.5 * U(rng), 0.1 + 0.8 * U(rng), 3.0};
        }
        const double xk = 0.05 + 0.15 * U(rng);
        // A law whose oscillation makes E fall somewhere is no energy history.
        const ClockHistory clean(law, xk, 0.0, 100.0, 300);
        if (std::adjacent_find(clean.E.begin(), clean.E.end(), std::greater_equal<double>()) !=
            clean.E.end())
          continue;
        ++h;
        ClockHistory hist(law, xk, 0.0, 100.0, 300, s, &rng);
        KZ_PointProc_CPB cpb;
        KZ_MultiVarObj out;
        cpb.FitRGS(hist.T.data(), hist.E.data(), 300, hist.Tk, &out, 10, -1.0f);
        if (!cpb.EnoughFits()) {
          EXPECT_NE(out.m_strHeader[1].find("no prediction, "), std::string::npos)
              << out.m_strHeader[1];
          continue;
        }
        ++predicted;
        if (std::fabs(cpb.m_fTc - 100.0) <= 2.0 * cpb.m_fTcError) ++covered;
      }
      if (s < 0.05) {
        EXPECT_GE(predicted, 20);
      }
      EXPECT_GE(covered, 0.85 * predicted) << covered << " of " << predicted;
    }
  }
}

namespace {

// Histories drawn one after another from one seeded generator, as the failure-time sweeps draw
// them: the exponential E = 100 (exp(k t / T) - 1) (k 2-8, T 500-1500, 300 times up to T,
// fitted up to 0.75-1 T), which never fails, and the law's power-law case (a = b = 0, tc =
// 100, fitted 5-20 % of tc before the failure), which has no oscillation; each increment of E
// is multiplied by exp(s N(0,1) - s^2/2), s 0.5-2 % for the exponentials, 3 or 10 % for the
// law.
struct DrawnHistories {
  std::mt19937 rng;
  std::uniform_real_distribution<double> U{0.0, 1.0};
  std::normal_distribution<double> N{0.0, 1.0};
  std::vector<double> T, E;
  double Tk = 0.0;
  explicit DrawnHistories(unsigned seed) : rng(seed) {}

  void Exponential() {
    const double k = 2 + 6 * U(rng), s = 0.005 + 0.015 * U(rng), span = 500 + 1000 * U(rng);
    T.clear();
    std::vector<double> clean;
    for (int i = 0; i < 300; ++i) {
      T.push_back(span * i / 299);
      clean.push_back(100.0 * (std::exp(k * T.back() / span) - 1.0));
    }
    Tk = span * (0.75 + 0.25 * U(rng));
    Noise(clean, s);
  }

  void PowerLaw() {
    for (;;) {
      const std::vector<double> law = {0.0, 0.0, -12.0 + 11.5 * U(rng), 0.1 + 0.8 * U(rng), 3.0};
      const double xk = 0.05 + 0.15 * U(rng), s = U(rng) < 0.5 ? 0.03 : 0.10;
      T.clear();
      std::vector<double> clean;
      for (int i = 0; i < 300; ++i) {
        const double x = 1.0 - 0.95 * i / 299;
        T.push_back(100.0 * (1.0 - x));
        clean.push_back(Law(KZ_LogPeriodicModelC, x, law));
      }
      if (std::adjacent_find(clean.begin(), clean.end(), std::greater_equal<double>()) !=
          clean.end())
        continue;
      Tk = 100.0 * (1.0 - xk);
      Noise(clean, s);
      return;
    }
  }

  void Noise(const std::vector<double>& clean, double s) {
    E = clean;
    for (std::size_t i = 1; i < E.size(); ++i)
      E[i] = E[i - 1] + (clean[i] - clean[i - 1]) * std::exp(s * N(rng) - s * s / 2);
  }
};

}  // namespace

// Histories that never fail get no failure time, from one fit or from the simulations: noisy
// exponentials fitted with the exponent on its upper bound, where the law is a plain
// exponential, were given tc = 953.27 +- 8.28 and 403.05 +- 17.80 with "alfa=1.00(0.00)" (the
// 28th history of seed 21 and the 46th of seed 24); they now say why there is none. Six more
// histories of another seed predict nothing either.
TEST(TimeToFailure, AnExponentOnItsBoundIsNoPredictionAndExponentialsGetNone) {
  const struct {
    unsigned seed;
    int index;  // from 1
  } fixtures[] = {{21, 28}, {24, 46}};
  for (const auto& f : fixtures) {
    SCOPED_TRACE(testing::Message() << "seed " << f.seed << " history " << f.index);
    DrawnHistories h(f.seed);
    for (int i = 0; i < f.index; ++i) h.Exponential();
    for (const int nMC : {1, 20}) {
      std::vector<double> T = h.T, E = h.E;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj out;
      if (nMC == 1)
        cpb.FitNGS(T.data(), E.data(), 300, h.Tk, &out);
      else
        cpb.FitRGS(T.data(), E.data(), 300, h.Tk, &out, nMC, -1.0f);
      EXPECT_FALSE(cpb.EnoughFits()) << out.m_strHeader[1];
      EXPECT_TRUE(std::isnan(cpb.m_fTc));
      // The reason is the exponent on its bound, unless the fit also stopped with tc in the
      // data's last step, which is then said first.
      const bool atEnd =
          out.m_strHeader[1].find("lies within the last sampling step") != std::string::npos;
      if (!atEnd) {
        EXPECT_NE(out.m_strHeader[1].find("no prediction, the exponent alfa="), std::string::npos)
            << out.m_strHeader[1];
        EXPECT_NE(cpb.m_strNoPrediction.find(" lies on its upper bound 1, where the law is a "
                                             "plain exponential and tc="),
                  std::string::npos)
            << cpb.m_strNoPrediction;
      }
    }
  }
  DrawnHistories h(7);
  for (int i = 0; i < 6; ++i) {
    h.Exponential();
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    cpb.FitNGS(h.T.data(), h.E.data(), 300, h.Tk, &out);
    EXPECT_FALSE(cpb.EnoughFits()) << i << ": " << out.m_strHeader[1];
  }
}

// A law fitted without any oscillation shows no frequency or phase: where the amplitude Ro is
// not parted from 0 (beyond twice its half-width), a, b, omega, Ro and Fai read "-(-)" as they
// do where the power law stands, and the failure time is the law's. Noisy histories of the
// law's power-law case (the 2nd, 8th, 24th and 38th of seed 11) showed "Ro=0.00(0.00)" beside
// an omega such as 11.09(1.40), one fit and 12 simulations alike.
TEST(TimeToFailure, AnOscillationNotMeasuredShowsNoFrequencyOrPhase) {
  DrawnHistories h(11);
  int drawn = 0;
  for (const int index : {2, 8, 24, 38}) {
    while (drawn < index) h.PowerLaw(), ++drawn;
    SCOPED_TRACE(testing::Message() << "history " << index);
    for (const int nMC : {1, 12}) {
      SCOPED_TRACE(nMC);
      std::vector<double> T = h.T, E = h.E;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj out;
      if (nMC == 1)
        cpb.FitNGS(T.data(), E.data(), 300, h.Tk, &out);
      else
        cpb.FitRGS(T.data(), E.data(), 300, h.Tk, &out, nMC, -1.0f);
      if (nMC == 1) {
        ASSERT_TRUE(cpb.EnoughFits()) << out.m_strHeader[1];
      } else if (!cpb.EnoughFits()) {
        continue;  // the simulations may refuse what one fit states; nothing is shown then
      }
      EXPECT_NEAR(cpb.m_fTc, 100.0, (nMC == 1 ? 1.0 : 2.0) * cpb.m_fTcError) << out.m_strHeader[1];
      const std::string line = out.m_strHeader[1] + (nMC == 1 ? out.m_strHeader[2] : "");
      for (const char* name : {"Ro", "Fai", "omg"})
        EXPECT_NE(line.find(std::string(" ") + name + "=-(-)"), std::string::npos) << line;
      if (nMC == 1) {
        for (const char* name : {" a=-(-)", " b=-(-)"})
          EXPECT_NE(line.find(name), std::string::npos) << line;
      }
    }
  }
}

namespace {

// A noise-free history of the law `law` (a, b, c, alfa, omega) failing at tc, recorded up to
// `share` of tc: at the working sheet's rows (its default range of times to failure
// "0.001,1,*=1.02", 350 values x, at the times (1 - x) T of a window of length T, sparse at
// the start and dense at the end) or at as many evenly spaced rows.
struct CutHistory {
  std::vector<double> T, E;
  double end = 0.0;
  CutHistory(const std::vector<double>& law, double tc, double share, bool sheetRows) {
    const KZ_Range range("0.001,1,*=1.02", 10000);
    const int n = range.m_nCount;
    end = share * tc;
    for (int j = 0; j < n; ++j) {
      T.push_back(sheetRows ? (1.0 - range.m_pValues[n - 1 - j]) * end : end * j / (n - 1));
      E.push_back(Law(KZ_LogPeriodicModelC, (tc - T.back()) / tc, law));
    }
  }
};

}  // namespace

// Noise-free histories of the law itself are fitted by the law: a failure time within its
// interval of the law's own, or no prediction; never a narrow interval about another tc. A
// history with c = -6.265, Ro = 0.11, alfa = 0.822, omega = 3.628, tc = 47.0894, recorded at
// the working sheet's 350 rows up to 65.2 % of tc, was given "tc=33.24(1.14)" with
// alfa = 0.19 and omega = 0.87 by one fit and 33.11 (SD 1.12) by the simulations: the start
// grid's one valley lay at another omega, and the law's own minimum, 700 times lower in the
// sum of squares, was never started from. Cut at 64 % and 68 % (the sheet's rows and even
// ones) it was given 32.16(0.93) and 33.38(1.28). The same law at other cuts and three other
// laws of the family must hold their truth too, and most of them predict.
TEST(TimeToFailure, NoiseFreeHistoriesOfTheLawAreFittedByTheLaw) {
  const std::vector<double> issue = {-0.0621, 0.0916, -6.265, 0.822, 3.628};
  const struct {
    std::vector<double> law;
    double tc, share;
    bool sheetRows;
  } cases[] = {
      {issue, 47.0894, 0.652, true},
      {issue, 47.0894, 0.64, true},
      {issue, 47.0894, 0.68, false},
      {issue, 47.0894, 0.652, false},
      {issue, 47.0894, 0.8, true},
      {{0.05, -0.06, -4.5, 0.6, 6.5}, 25.0, 0.652, true},
      {{-0.1, 0.03, -8.0, 0.45, 2.8}, 80.0, 0.8, false},
      {{0.02, 0.09, -3.5, 0.75, 4.2}, 12.5, 0.9, true},
  };
  int predicted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tc " << c.tc << " cut at " << c.share
                                    << (c.sheetRows ? ", sheet's rows" : ", even rows"));
    CutHistory h(c.law, c.tc, c.share, c.sheetRows);
    const int n = static_cast<int>(h.T.size());
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    cpb.FitNGS(h.T.data(), h.E.data(), n, h.end, &out);
    if (!cpb.EnoughFits()) {
      EXPECT_FALSE(cpb.m_strNoPrediction.empty()) << out.m_strHeader[1];
      continue;
    }
    ++predicted;
    EXPECT_NEAR(cpb.m_fTc, c.tc, cpb.m_fTcError) << out.m_strHeader[1];
  }
  EXPECT_GE(predicted, 6);
  // The simulations of the history first named, each sample started from the series' own
  // minimum: the law's tc within two SD, or no prediction.
  CutHistory h(issue, 47.0894, 0.652, true);
  KZ_PointProc_CPB cpb;
  KZ_MultiVarObj out;
  cpb.FitRGS(h.T.data(), h.E.data(), static_cast<int>(h.T.size()), h.end, &out, 5, -1.0f);
  if (cpb.EnoughFits())
    EXPECT_NEAR(cpb.m_fTc, 47.0894, 2.0 * cpb.m_fTcError) << out.m_strHeader[1];
  else
    EXPECT_FALSE(cpb.m_strNoPrediction.empty()) << out.m_strHeader[1];
}

// A refusal for the exponent names the exponent of the fit it refuses and says where it lies
// as it is: the fixed start's fit (the last resort, without bounds) of a noisy exponential
// ended at alfa = 1.266452, and the refusal said that it "lies on its upper bound 1". Noisy
// exponentials E = exp(t / tau) (3 % on every increment) up to t = 90.
TEST(TimeToFailure, AnExponentRefusalSaysWhereItsExponentLies) {
  int refused = 0;
  for (const auto& [tau, seed] : {std::pair{68.889648533249058, 507u},
                                  std::pair{17.181660543517104, 503u},
                                  std::pair{20.699277212689047, 506u}}) {
    SCOPED_TRACE(testing::Message() << "tau " << tau);
    std::vector<double> T, E;
    std::mt19937 rng(seed);
    std::normal_distribution<double> N(0.0, 1.0);
    for (int i = 0; i < 300; ++i) {
      T.push_back(90.0 * i / 299);
      const double g = std::exp(T.back() / tau);
      E.push_back(i == 0 ? g
                         : E.back() + (g - std::exp(T[i - 1] / tau)) *
                                          std::exp(0.03 * N(rng) - 0.03 * 0.03 / 2));
    }
    KZ_PointProc_CPB cpb;
    KZ_MultiVarObj out;
    cpb.FitNGS(T.data(), E.data(), 300, 90.0, &out);
    EXPECT_FALSE(cpb.EnoughFits()) << out.m_strHeader[1];
    const std::string& why = cpb.m_strNoPrediction;
    const std::string said = "the exponent alfa=";
    if (why.rfind(said, 0) != 0) continue;
    ++refused;
    const double alfa = std::atof(why.c_str() + said.size());
    if (why.find(" lies on its upper bound 1, ") != std::string::npos) {
      EXPECT_GE(alfa, 0.99) << why;
      EXPECT_LE(alfa, 1.0) << why;
    } else if (why.find(" lies above its upper bound 1, ") != std::string::npos) {
      EXPECT_GT(alfa, 1.0) << why;
    } else if (why.find(" lies on its lower bound, ") != std::string::npos) {
      EXPECT_NEAR(alfa, 1e-3, 1e-6) << why;
    } else {
      EXPECT_NE(why.find(" lies below its lower bound, "), std::string::npos) << why;
      EXPECT_LT(alfa, 1e-3) << why;
    }
  }
  EXPECT_GE(refused, 2);
}

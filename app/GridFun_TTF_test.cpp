// The "AE DP" tab's prediction on the sample experiment's own peak record. With the
// document's time window ending at the failure, as a researcher sets it on the "TS" page
// (Property...: begin 10:00:00, length 5400 s), the fit of the window's peak energies puts
// the failure within 1 % of the window of the generator's 11:30 (5400 s after 10:00), and
// the data sheet and the graph show the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "aecore/document/AEPeak.h"
#include "aecore/document/TremviaDoc.h"
#include "app/GridViewData.h"
#include "app/WorkingSheet_testkit.h"
#include "base/series/KZ_MultiVarObj.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthCube.h"
#include "views/graph/GraphView.h"
#include "views/timeseries/TSView.h"
#include "views/timeseries/TSView_testkit.h"

namespace fs = std::filesystem;
using wstest::Session;
using plat::testing::ScriptedUi;
using wstest::Use;

namespace {

Session& OpenSample() {
  static Session* s = [] {
    const fs::path dir = fs::path(TV_TEST_TMPDIR) / "GridFunTTF";
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
    return new Session((dir / "FAULT.00/000000.WAV").string(), (dir / "Fault.pad").string());
  }();
  return *s;
}

// The failure time of header line 1 ("... tc=%.2f(%.2f)"), or NaN when it has none.
double PredictedTc(const KZ_MultiVarObj& t) {
  const std::string& line = t.m_strHeader[1];
  const std::size_t at = line.rfind("tc=");
  return at == std::string::npos ? std::nan("") : std::atof(line.c_str() + at + 3);
}

TEST(WorkingSheetTTF, PredictsTheSamplesFailureFromAWindowEndingAtIt) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  ASSERT_TRUE(doc.m_pPeak[0] && doc.m_pPeak[0]->m_nCount > 1000);
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = synthcube::kLabFailure;
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "6: Prediction");
  ASSERT_EQ(use.Text(1, 2), "t=0.001,1,*=1.02");  // the sheet's own time grid
  // One fit of the whole window, then the simulations that perturb the fitted curve with the
  // data's own scatter (e=-1), and those with the sheet's noise of 0.01 per second on the
  // rate. Only the one fit predicts: two SD of the first simulations reach back into the
  // data (a failure before the data's end, which they deny), and the sheet's noise is ten
  // times the rates it is added to, which the refusal says with both numbers.
  const struct {
    const char* nmc;
    const char* e;
    const char* refusal;  // what the reason says, or null for a prediction
  } cases[] = {{"nMC=1", "e=0.01", nullptr},
               {"nMC=20", "e=-1", "the failure time's interval reaches back into the data: tc="},
               {"nMC=20", "e=0.01",
                " fits converged: the noise e=0.01 per sec added to dE/dt/E is larger than the "
                "rates it is added to (median "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.nmc) + " " + c.e);
    use.Grid().SetCellText(1, 4, c.nmc);
    use.Grid().SetCellText(2, 4, c.e);
    use.Grid().SetCellText(3, 4, "x=0");
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string status = ui.PaneTexts().back().text;
    if (c.refusal) {
      // No prediction: the table's header and the status bar give the reason and its numbers.
      const std::string said = "Self-similar extrapolation of RGS: no prediction, ";
      ASSERT_EQ(t.m_strHeader[1].rfind(said, 0), 0u) << t.m_strHeader[1];
      const std::string why = t.m_strHeader[1].substr(said.size());
      ASSERT_NE(why.find(c.refusal), std::string::npos) << why;
      EXPECT_NE(status.find(", no prediction: " + why), std::string::npos) << status;
      EXPECT_EQ(status.find(", tc="), std::string::npos) << status;
      if (std::string(c.e) == "e=-1") {
        const double tc = std::atof(why.c_str() + why.find("tc=") + 3);
        const double sd = std::atof(why.c_str() + why.find('(') + 1);
        const double last = std::atof(why.c_str() + why.find("last fitted time ") + 17);
        EXPECT_NEAR(tc, synthcube::kLabFailure, 0.01 * doc.m_fTimeSpan) << why;
        EXPECT_LE(tc - 2.0 * sd, last) << why;
        EXPECT_LT(last, synthcube::kLabFailure) << why;
      } else {
        const double median = std::atof(why.c_str() + why.find("(median ") + 8);
        EXPECT_GT(median, 0.0) << why;
        EXPECT_LT(median, 0.01) << why;
        EXPECT_NE(why.find("e=-1"), std::string::npos) << why;
      }
      continue;
    }
    EXPECT_NEAR(PredictedTc(t), synthcube::kLabFailure, 0.01 * doc.m_fTimeSpan)
        << t.m_strHeader[1];
    // The sample's history has no oscillation: the power law stands for the law, and the
    // log-periodic parameters it did not fit are shown as not fitted, not as 0.00(0.00).
    EXPECT_NE(t.m_strHeader[1].find(": a=-(-), b=-(-), c="), std::string::npos)
        << t.m_strHeader[1];
    EXPECT_NE(t.m_strHeader[1].find(", omg=-(-), tc="), std::string::npos) << t.m_strHeader[1];
    EXPECT_EQ(t.m_strHeader[2].rfind(" Ro=-(-), Fai=-(-)", 0), 0u) << t.m_strHeader[2];
    // The window shows the failure time: the status bar gives it with its error and the
    // clock time it stands for.
    const std::size_t at = status.find(", tc=");
    ASSERT_NE(at, std::string::npos) << status;
    EXPECT_NEAR(std::atof(status.c_str() + at + 5), PredictedTc(t), 0.006) << status;
    // The clock time of the predicted tc (which lies within 1 % of the window of 11:30:00,
    // on either side of it): the window begins at 10:00:00.
    const int after = static_cast<int>(std::floor(PredictedTc(t)));
    char clock[40];
    std::snprintf(clock, sizeof clock, "(2026/12/10 %02d:%02d:", 10 + after / 3600,
                  after / 60 % 60);
    EXPECT_NE(status.find(clock), std::string::npos) << status;
    // and says what the error is: the fit's half-width, widened by how far the failure time
    // moves when the classic law is fitted instead.
    EXPECT_NE(status.find("the fit's 95 % half-width, widened by how far tc moves when the "
                          "classic law E = A - B (tc - t)^alpha is fitted instead"),
              std::string::npos)
        << status;
    // The saved table's first header line is the data's, and it too says what the error is.
    EXPECT_NE(t.m_strHeader[0].find("Data: "), std::string::npos) << t.m_strHeader[0];
    EXPECT_NE(t.m_strHeader[0].find("the fit's 95 % half-width"), std::string::npos)
        << t.m_strHeader[0];
    // The same data give the same answer on the next click.
    const std::string first = t.m_strHeader[1];
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    EXPECT_EQ(t.m_strHeader[1], first);
    // The result is shown: the data sheet and the graph hold the table with its rows.
    EXPECT_GE(t.m_nRows, t.m_Columns[0].m_nCount);
    EXPECT_GT(t.m_nRows, 0);
    EXPECT_EQ(s.frame->GetGraphView(FALSE)->GetData(), &t);
    EXPECT_EQ(s.frame->GetGridDataView(FALSE)->GetData(), &t);
  }
}

// Windows that end before the failure, or after it: one fit either makes no prediction or
// gives a failure time with an interval, which holds the true one when the fit uses the
// whole window. A fit that stopped on a bound gave tc hours off with a half-width of 0.00 s.
TEST(WorkingSheetTTF, OneFitOfAnyWindowIsNoConfidentWrongAnswer) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "6: Prediction");
  use.Grid().SetCellText(1, 4, "nMC=1");
  use.Grid().SetCellText(2, 4, "e=0.01");
  for (const double length : {4800.0, 5000.0, 5200.0, 5600.0}) {
    for (const char* x : {"x=0", "x=0.2"}) {
      SCOPED_TRACE(std::to_string(length) + " " + x);
      doc.m_fTimeStart = 0.0;
      doc.m_fTimeSpan = length;
      use.Grid().SetCellText(3, 4, x);
      ScriptedUi ui;
      use.Notify(0, 1, SGN_BUTTON_CLICK);
      const std::string& line = t.m_strHeader[1];
      // Every half-width the table shows is a width: none below 0.
      for (int h = 1; h < t.m_nHeaders; ++h)
        for (std::size_t o = t.m_strHeader[h].find('('); o != std::string::npos;
             o = t.m_strHeader[h].find('(', o + 1)) {
          EXPECT_GE(std::atof(t.m_strHeader[h].c_str() + o + 1), 0.0) << t.m_strHeader[h];
        }
      if (line.find("no prediction") != std::string::npos) continue;
      const std::size_t at = line.rfind("tc=");
      ASSERT_NE(at, std::string::npos) << line;
      const double tc = std::atof(line.c_str() + at + 3);
      const double err = std::atof(line.c_str() + line.find('(', at) + 1);
      EXPECT_GE(err, 0.01) << line;
      // Ending 18 minutes before the failure the data hold too little of the acceleration:
      // such a fit may be wrong, but never without its interval.
      if (std::string(x) == "x=0") {
        EXPECT_LE(std::fabs(tc - synthcube::kLabFailure), 2.0 * err + 0.01 * length) << line;
      }
    }
  }
  doc.m_fTimeSpan = synthcube::kLabFailure;
}

// "3: Test Fitting" and "4: Fitting" say on the status bar what each law gave, so that no
// earlier text stays under their result.
TEST(WorkingSheetTTF, CurveFitsSayTheirResultOnTheStatusBar) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = synthcube::kLabFailure;
  Use use(s);
  for (const char* item : {"3: Test Fitting", "4: Fitting"}) {
    SCOPED_TRACE(item);
    use.Choose(1, 1, item, CGridFun::kTTF);
    use.Grid().SetCellText(1, 1, item);
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().pane, 0);
    const std::string status = ui.PaneTexts().back().text;
    const std::string want = std::string(item).substr(3) + ": AMR";
    EXPECT_EQ(status.rfind(want, 0), 0u) << status;
    EXPECT_NE(status.find("RGS"), std::string::npos) << status;
    EXPECT_NE(status.find("NGS"), std::string::npos) << status;
  }
}

// A prediction whose every fit failed, after one whose samples were looked at on
// "Sheet-2": the Output sheet shows the new table in front, and no sample titles of the
// run before over rows that no fit filled.
TEST(WorkingSheetTTF, APredictionWithEveryFitFailedShowsNoSamplesOfTheRunBefore) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = synthcube::kLabFailure;
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  KZ_GridData& grid = s.frame->GetGridDataView(FALSE)->Grid();
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "6: Prediction");
  use.Grid().SetCellText(1, 4, "nMC=5");
  use.Grid().SetCellText(2, 4, "e=-1");
  // The window up to the failure: the fits converge and give samples.
  use.Grid().SetCellText(3, 4, "x=0");
  {
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
  }
  ASSERT_NE(t.m_pSubTable, nullptr);
  ASSERT_GT(t.m_pSubTable->m_Columns[6].m_nCount, 0);
  grid.SetCurrentSheet(1, 0);  // the user looks at the samples
  ASSERT_GT(grid.GetColumnCount(), 0);
  // A fit that stops 99.9 % of the window before its end has too few rates: every fit fails.
  use.Grid().SetCellText(3, 4, "x=0.999");
  {
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
  }
  ASSERT_EQ(t.m_pSubTable->m_Columns[6].m_nCount, 0) << t.m_strHeader[1];
  EXPECT_EQ(grid.GetCurrentSheet(), 0);
  EXPECT_EQ(grid.Table(0), &t);
  EXPECT_EQ(std::string(grid.GetCellText(1, 0)), t.m_Columns[1].m_strTitle);
  // The fits' columns are empty, and say why: no range ("0" and "1." were shown) and
  // "no fit" as their unit; the data's columns keep theirs.
  const auto text = [&grid](int c, long r) {
    const char* cell = grid.GetCellText(c, r);
    return std::string(cell ? cell : "");
  };
  int empty = 0;
  for (int c = 0; c < std::min(t.m_nColumns, grid.GetColumnCount()); ++c) {
    SCOPED_TRACE(t.m_Columns[c].m_strTitle);
    if (t.m_Columns[c].m_nCount > 0) {
      EXPECT_NE(text(c, 2), "");
      EXPECT_NE(text(c, 1), "no fit");
      continue;
    }
    ++empty;
    EXPECT_EQ(text(c, 1), "no fit");
    EXPECT_EQ(text(c, 2), "");
    EXPECT_EQ(text(c, 3), "");
    EXPECT_EQ(text(c, 4), "");
  }
  EXPECT_GT(empty, 0);
  grid.SetCurrentSheet(1, 0);
  EXPECT_EQ(grid.GetColumnCount(), 0);  // no sample titles over blank rows
  grid.SetCurrentSheet(0, 0);
}

// "7: Prediction_UC" whose every simulation failed computed nothing: the table keeps the
// samples of the run before, the Output sheet still shows them, and the status bar says
// so under the item's own name.
TEST(WorkingSheetTTF, APredictionUCWithEveryFitFailedKeepsTheTableItHeld) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = synthcube::kLabFailure;
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  KZ_GridData& grid = s.frame->GetGridDataView(FALSE)->Grid();
  use.Choose(1, 1, "7: Prediction_UC", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "7: Prediction_UC");
  use.Grid().SetCellText(1, 4, "nMC=5");
  use.Grid().SetCellText(2, 4, "e=-1");
  use.Grid().SetCellText(3, 4, "x=0");
  {
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
  }
  ASSERT_GE(t.m_nColumns, 7);
  ASSERT_GT(t.m_Columns[6].m_nCount, 0) << t.m_strHeader[1];
  const std::vector<double> tcs(t.m_ppData[6], t.m_ppData[6] + t.m_Columns[6].m_nCount);
  const std::string header = t.m_strHeader[0];
  const std::string shown = grid.GetCellText(6, KZ_GridData::kHeadRows);
  // Ending 99.9 % of the window before its end leaves too few rates: every fit fails.
  use.Grid().SetCellText(3, 4, "x=0.999");
  ScriptedUi ui;
  use.Notify(0, 1, SGN_BUTTON_CLICK);
  EXPECT_EQ(std::vector<double>(t.m_ppData[6], t.m_ppData[6] + t.m_Columns[6].m_nCount), tcs);
  EXPECT_EQ(t.m_strHeader[0], header);
  EXPECT_EQ(grid.Table(0), &t);
  EXPECT_EQ(std::string(grid.GetCellText(6, KZ_GridData::kHeadRows)), shown);
  ASSERT_FALSE(ui.PaneTexts().empty());
  const std::string status = ui.PaneTexts().back().text;
  EXPECT_EQ(status.rfind("Prediction_UC: 5 of 5 fits failed", 0), 0u) << status;
  EXPECT_NE(status.find("the table keeps what it held"), std::string::npos) << status;
}

// "4: Fitting" over the sample's first hour, where the rate ratio d[1]/d[0] comes out as
// zeros with a minus sign: the table holds 0 there, and the Output sheet shows 0.
TEST(WorkingSheetTTF, TheFittingTableHoldsAndShowsNoNegativeZero) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = 3600.0;
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  KZ_GridData& grid = s.frame->GetGridDataView(FALSE)->Grid();
  use.Choose(1, 1, "4: Fitting", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "4: Fitting");
  {
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
  }
  ASSERT_EQ(grid.Table(0), &t);
  ASSERT_EQ(grid.GetCurrentSheet(), 0);
  int zeros = 0, negative = 0, shown = 0;
  for (int c = 0; c < std::min(t.m_nColumns, grid.GetColumnCount()); ++c) {
    const KZ_Var1D& v = t.m_Columns[c];
    for (int r = 0; r < v.m_nCount; ++r) {
      zeros += v.m_pData[r] == 0.0;
      negative += v.m_pData[r] == 0.0 && std::signbit(v.m_pData[r]);
    }
    for (long row = 2; row < KZ_GridData::kHeadRows + grid.ShownRows(); ++row) {
      const char* text = grid.GetCellText(c, row);
      shown += text && std::string(text) == "-0";
    }
  }
  EXPECT_GT(zeros, 0);
  EXPECT_EQ(negative, 0);
  EXPECT_EQ(shown, 0);
  doc.m_fTimeSpan = synthcube::kLabFailure;
}

// Every line of "Do.." lays out rows 3 and 4 with notes in column E that name what the
// row holds, whichever line was chosen before.
TEST(WorkingSheetTTF, TheNotesNameWhatTheRowsHold) {
  Session& s = OpenSample();
  Use use(s);
  using Row = std::vector<std::string>;  // title, then the notes
  const struct {
    const char* line;
    Row row3, row4;
  } lines[] = {
      {"0: Test AMR", {"a,b", "a,b of the model"}, {"m", "m of the model"}},
      {"1: Test Normalization-group solution",
       {"a1,a2,fai", "a1,a2,fai of the model"},
       {"alf, omg", "Alfa and Omg of the model"}},
      {"3: Test Fitting", {"a,b,c", "a,b,c of the model"}, {"alf, omg", "Alfa and Omg of the model"}},
      // The fits of the window's peaks name the energy exponent they take (the sample's
      // parameter file has no AE_OPT: q 0.5).
      {"7: Prediction_UC",
       {" ", "Peak energies 10^(q*M), q=0.50 of AE_OPT"},
       {" ", "MC simulation"}},
  };
  for (const char* before : {"1: Test Normalization-group solution", "4: Fitting"}) {
    for (const auto& l : lines) {
      SCOPED_TRACE(std::string(before) + " then " + l.line);
      use.Choose(1, 1, before, CGridFun::kTTF);
      use.Choose(1, 1, l.line, CGridFun::kTTF);
      EXPECT_EQ((Row{use.Text(0, 3), use.Text(4, 3)}), l.row3);
      EXPECT_EQ((Row{use.Text(0, 4), use.Text(4, 4)}), l.row4);
    }
  }
}

}  // namespace

// OK on the "TS" page's Property sheet, its display exponent q (0.75) left as shown, leaves
// the prediction as it was: the fit takes its energies with the parameter file's q (0.5
// here, AE_OPT absent), which the prediction's row shows. OK had stored the page's q as the
// fit's, and the prediction moved (SD about 5 s to 25 s).
TEST(WorkingSheetTTF, TheTSPagesPropertySheetLeavesThePredictionAsItWas) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = synthcube::kLabFailure;
  const float q = doc.m_pHypo->m_fAEOptQ;
  ASSERT_EQ(q, 0.5f);
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "6: Prediction");
  EXPECT_NE(use.Text(4, 3).find("q=0.50 of AE_OPT"), std::string::npos) << use.Text(4, 3);
  use.Grid().SetCellText(1, 4, "nMC=1");
  use.Grid().SetCellText(2, 4, "e=0.01");
  use.Grid().SetCellText(3, 4, "x=0");
  ScriptedUi ui;
  use.Notify(0, 1, SGN_BUTTON_CLICK);
  const std::string before = t.m_strHeader[1];
  ASSERT_FALSE(std::isnan(PredictedTc(t))) << before;

  CTSView* ts = nullptr;
  CWCTabViewContainer& pane = s.frame->m_tabBottomLeft;
  for (int i = 0; i < pane.GetPageCount() && !ts; ++i) ts = dynamic_cast<CTSView*>(pane.GetPage(i));
  ASSERT_NE(ts, nullptr);
  bool shown = false;
  tstest::OnNextDialog([&](QDialog* dlg) {
    shown = true;
    tstest::Click(dlg, "1");
  });
  ts->OnCmdMsg(CTSView::ID_TS_PROPERTY, nullptr);
  ASSERT_TRUE(shown);
  EXPECT_EQ(doc.m_pHypo->m_fAEOptQ, q);
  EXPECT_EQ(doc.m_pHypo->m_fReleaseQ, 0.75f);
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "6: Prediction");
  EXPECT_NE(use.Text(4, 3).find("q=0.50 of AE_OPT"), std::string::npos) << use.Text(4, 3);
  use.Grid().SetCellText(1, 4, "nMC=1");
  use.Grid().SetCellText(2, 4, "e=0.01");
  use.Grid().SetCellText(3, 4, "x=0");
  use.Notify(0, 1, SGN_BUTTON_CLICK);
  EXPECT_EQ(t.m_strHeader[1], before);
}

// The range cell's numbers, as the cell took them, are the rows the commands tabulate and fit.
// Typed without its label ("0.001,1,*=1.02", which the cell takes), the commands read only
// what followed the first "=", the step 1.02: one row, no fit, and "too few converged". A
// range of more values than the tables hold was cut at 10,000 without a word: with
// "*=1.0005" the fit saw only the last 15 % of the window, and the prediction turned into a
// refusal. The rows are checked against the range's own values, x_k = 0.001 * q^k up to 1.
TEST(WorkingSheetTTF, TheRangeTheCellTookIsTheRangeFitted) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = synthcube::kLabFailure;
  const double T = doc.m_fTimeSpan;
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  // How many values the range from 0.001 up to 1 in steps of *q holds: 0.001 q^k for k up to
  // the first that reaches 1, which is cut to 1.
  const auto count = [](double q) {
    return static_cast<int>(std::ceil(std::log(1000.0) / std::log(q))) + 1;
  };
  const auto x = [&](double q, int k, int n) {
    return k == n - 1 ? 1.0 : 0.001 * std::pow(q, k);
  };
  // The prediction of the README's road, with and without the cell's label: the same rows,
  // the same failure time.
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "6: Prediction");
  use.Grid().SetCellText(1, 4, "nMC=1");
  use.Grid().SetCellText(2, 4, "e=0.01");
  use.Grid().SetCellText(3, 4, "x=0");
  std::string labelled;
  for (const char* typed : {"t=0.001,1,*=1.02", "0.001,1,*=1.02"}) {
    SCOPED_TRACE(typed);
    use.Type(CGridFun::kTTF, 1, 2, typed);
    ASSERT_EQ(use.Text(1, 2), typed);  // the cell took it
    t.m_strHeader[1].clear();
    t.m_Columns[0].m_nCount = 0;
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find(", tc="), std::string::npos)
        << ui.PaneTexts().back().text;
    const int n = count(1.02);
    ASSERT_EQ(t.m_Columns[0].m_nCount, n);
    for (int j = 0; j < n; ++j)
      ASSERT_NEAR(t.m_ppData[0][j], (1.0 - x(1.02, n - 1 - j, n)) * T, 1e-9 * T) << j;
    if (labelled.empty()) labelled = t.m_strHeader[1];
    EXPECT_EQ(t.m_strHeader[1], labelled);
  }
  EXPECT_NEAR(PredictedTc(t), synthcube::kLabFailure, 0.01 * T) << t.m_strHeader[1];

  // The test curve of the power law over a range near the limit, with and without its label:
  // every value of the range, 1 - x^0.3 beside it.
  use.Choose(1, 1, "0: Test AMR", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "0: Test AMR");
  for (const char* typed : {"t=0.001,1,*=1.0007", "0.001,1,*=1.0007"}) {
    SCOPED_TRACE(typed);
    use.Type(CGridFun::kTTF, 1, 2, typed);
    ASSERT_EQ(use.Text(1, 2), typed);
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    const int n = count(1.0007);
    ASSERT_LE(n, 10000);
    ASSERT_EQ(t.m_Columns[0].m_nCount, n);
    for (int k = 0; k < n; k += 97) {
      ASSERT_NEAR(t.m_ppData[0][k], x(1.0007, k, n), 1e-12) << k;
      // The cells' parameters are held as floats: m is 0.3f.
      ASSERT_NEAR(t.m_ppData[1][k], 1.0 - std::pow(x(1.0007, k, n), double{0.3f}), 1e-12) << k;
    }
    EXPECT_TRUE(ui.MessageTexts().empty());
  }

  // More values than the tables hold: refused naming the limit, for the test curve and the
  // prediction alike, and the table keeps what it held.
  for (const char* item : {"0: Test AMR", "6: Prediction"}) {
    SCOPED_TRACE(item);
    use.Choose(1, 1, item, CGridFun::kTTF);
    use.Grid().SetCellText(1, 1, item);
    use.Grid().SetCellText(1, 4, "nMC=1");
    use.Grid().SetCellText(3, 4, "x=0");
    use.Type(CGridFun::kTTF, 1, 2, "t=0.001,1,*=1.0005");
    ASSERT_EQ(use.Text(1, 2), "t=0.001,1,*=1.0005");
    const std::string header = t.m_strHeader[1];
    const int rows = t.m_Columns[0].m_nCount;
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string status = ui.PaneTexts().back().text;
    EXPECT_NE(status.find("\"t=0.001,1,*=1.0005\" gives more than 10000 values"),
              std::string::npos)
        << status;
    EXPECT_EQ(status.rfind(std::string(item).substr(3) + ": ", 0), 0u) << status;
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("more than 10000 values"), std::string::npos);
    EXPECT_EQ(t.m_strHeader[1], header);
    EXPECT_EQ(t.m_Columns[0].m_nCount, rows);
  }

  // A first value below the range reader's least for a factor step (1e-15), which the cell
  // takes: every item refuses it naming that least, where it said only that the range
  // "cannot be held as typed".
  for (const char* item : {"0: Test AMR", "1: Test Normalization-group solution",
                           "2: Test Self-similar extrapolation", "3: Test Fitting", "4: Fitting",
                           "5: Test Prediction", "6: Prediction", "7: Prediction_UC"}) {
    SCOPED_TRACE(item);
    use.Choose(1, 1, item, CGridFun::kTTF);
    use.Grid().SetCellText(1, 1, item);
    use.Type(CGridFun::kTTF, 1, 2, "t=5e-16,1,*=1.5");
    if (use.Text(1, 2) != "t=5e-16,1,*=1.5") continue;  // the cell refused it
    const int rows = t.m_Columns[0].m_nCount;
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find(
                  "\"t=5e-16,1,*=1.5\" starts below 1e-15, the least first value of a range "
                  "stepped by a factor"),
              std::string::npos)
        << ui.PaneTexts().back().text;
    EXPECT_EQ(t.m_Columns[0].m_nCount, rows);
  }
  use.Type(CGridFun::kTTF, 1, 2, "t=0.001,1,*=1.02");
}

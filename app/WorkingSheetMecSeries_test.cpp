// The "Mec" tab's rows of the loading machine's series in the program started in-process:
// a series loaded from the time-series page, smoothed and thinned with the tab's buttons,
// and another experiment opened from the File menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/MainFrm.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/Runtime.h"
#include "platform/testing/ScriptedUi.h"
#include "views/timeseries/TSView.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

std::string Cell(CGridFun& g, int col, long row) {
  const char* t = g.GetCellText(col, row);
  return t ? t : "";
}

// The sheet's tab clicked in its tab strip.
void ClickTab(CGridFun& g, int sheet) {
  QWidget* strip = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < strip->width() && g.m_CUGTab->HitTab(x) != sheet) ++x;
  ASSERT_LT(x, strip->width());
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x + 2, strip->height() / 2));
  QApplication::processEvents();
  ASSERT_EQ(g.GetCurrentSheet(), sheet);
}

// A mouse click on the button in column 0 of a row of the sheet in front.
void ClickButton(CDlgOper& dlg, long row) {
  CGridFun& g = dlg.m_Grid;
  if (!dlg.isActiveWindow()) {
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  }
  wstest::ClickRowButton(g, row);
}

// A hand-made series of 200 rows, 0.1 s apart, starting at the catalogue's reference
// time: a load rising 0.5 MPa a row and an AE count that jumps about.
struct HandSeries {
  std::vector<double> load, count;
  fs::path Write(const CAEHypo& h) const {
    const fs::path path = fs::path(TV_TEST_TMPDIR) / "MecSeries" / "hand.kv0";
    fs::create_directories(path.parent_path());
    const std::tm& t = h.m_tmRef;
    std::ofstream out(path);
    out << "KVDATA01 hand-made\n";
    char line[128];
    std::snprintf(line, sizeof line, "START_TIME: %04d/%02d/%02d %02d:%02d:%02d\n",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    out << line << "SAMPLES " << load.size() << "\nTime A.Stress,MPa AE#1\n";
    for (std::size_t i = 0; i < load.size(); ++i) {
      std::snprintf(line, sizeof line, "%.1f %.1f %.0f\n", 0.1 * static_cast<double>(i), load[i],
                    count[i]);
      out << line;
    }
    return path;
  }
  HandSeries() {
    for (int i = 0; i < 200; ++i) {
      load.push_back(0.5 * i);
      count.push_back(static_cast<double>((i * 37 + (i * i) % 23) % 101));
    }
  }
};

}  // namespace

// A series loaded from the time-series page after the sheet was made left the tab without
// its rows; another experiment opened left the former series' rows, whose buttons then did
// nothing and said nothing. Smoothing and resampling said nothing of what they did, and
// "Nsel" read 1 with every sample inside the window.
TEST(WorkingSheetMecSeries, TheRowsFollowTheSeriesAndEveryButtonSaysWhatItDid) {
  CMainFrame& f = apptest::Frame();
  auto* document = dynamic_cast<CTremviaDocument*>(f.GetDoc());
  ASSERT_NE(document, nullptr);
  CTremviaDoc& doc = *document;
  const std::string previous = document->GetPathName();
  const std::string previousPar = doc.m_pHypo->m_strParFile;
  f.show();
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  CGridFun& g = dlg->m_Grid;
  ClickTab(g, CGridFun::kMec);
  ASSERT_FALSE(doc.m_pTS);
  EXPECT_EQ(Cell(g, 0, 12), "");

  // "Load SS data" on the time-series page.
  const HandSeries hand;
  const fs::path kv0 = hand.Write(*doc.m_pHypo);
  auto* tsView = dynamic_cast<CTSView*>(f.m_tabBottomLeft.GetPage(0));
  ASSERT_NE(tsView, nullptr);
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "", kv0.string());
    tsView->OnCmdMsg(CTSView::ID_TS_LOADSS, nullptr);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  ASSERT_TRUE(doc.m_pTS);
  ASSERT_EQ(doc.m_pTS->m_nSamples, 200);
  EXPECT_EQ(Cell(g, 0, 12), "Smoothing..");
  EXPECT_EQ(Cell(g, 0, 13), "Resampling..");
  EXPECT_EQ(Cell(g, 0, 16), "Do..");
  EXPECT_EQ(Cell(g, 1, 11), "Ntot=200");
  EXPECT_EQ(Cell(g, 2, 11), "Nsel=200");  // the window (whole hours) holds every sample

  // "Nsel" counts the samples inside the window: 0 .. 10 s holds the rows 0 .. 100.
  const double span = doc.m_fTimeSpan;
  doc.m_fTimeSpan = 10.0;
  doc.m_Host.UpdateAllViews(nullptr, HINT_TS);
  EXPECT_EQ(Cell(g, 2, 11), "Nsel=101");
  doc.m_fTimeSpan = span;
  doc.m_Host.UpdateAllViews(nullptr, HINT_TS);

  // Smoothing (nW=10): the AE counts become the moving mean over 21 rows, the first and
  // last 10 rows and the load untouched.
  {
    ScriptedUi ui;
    ClickButton(*dlg, 12);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "Smoothed 1 channel(s) of the TS data (AE#1), 200 samples: moving mean over 21 "
              "samples (nW=10)");
  }
  const KZ_TSdata& ts = *doc.m_pTS;
  for (int i = 0; i < 200; ++i) {
    double want = hand.count[static_cast<std::size_t>(i)];
    if (i >= 10 && i < 190) {
      want = 0;
      for (int k = i - 10; k <= i + 10; ++k) want += hand.count[static_cast<std::size_t>(k)];
      want /= 21;
    }
    ASSERT_NEAR(ts.Value(1, i, false), want, 1.1e-4) << i;
    ASSERT_NEAR(ts.Value(0, i, false), hand.load[static_cast<std::size_t>(i)], 1e-4) << i;
  }

  // Resampling (dT_min=1000, Sens=50): the load changes less than 50 MPa within a second,
  // so one row a second stays.
  {
    ScriptedUi ui;
    ClickButton(*dlg, 13);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "Resampled the TS data: 20 of 200 samples kept (dT_min=1000 ms, Sens=50)");
  }
  ASSERT_EQ(ts.m_nSamples, 20);
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(ts.m_pTime[i], 1000.0 * i);
  EXPECT_EQ(Cell(g, 1, 11), "Ntot=20");
  EXPECT_EQ(Cell(g, 2, 11), "Nsel=20");

  // A series without strain gauges gives no mean-strain table, and the button says why.
  {
    ScriptedUi ui;
    ClickButton(*dlg, 16);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text.rfind("Mean strain: no table, the TS data have no "
                                               "strain-gauge pair",
                                               0),
              0u)
        << ui.PaneTexts().back().text;
  }

  // Another experiment opened from the File menu: its series is none, and so are the rows;
  // the option rows show its own mechanism options.
  const fs::path other = fs::path(TV_TEST_TMPDIR) / "MecSeries_other";
  fs::remove_all(other);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", other, fs::copy_options::recursive);
  {
    std::ifstream in(other / "Cube.pad");
    std::string pad((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = pad.rfind("END\n");
    ASSERT_NE(end, std::string::npos);
    pad.insert(end,
               "<MEC_OPT\nN_SENSOR=10\nN_UP_SHEAR=4\nN_DN_SHEAR=3\nMEC_RA_CRI=0.3\n</MEC_OPT>\n");
    std::ofstream(other / "Cube.pad") << pad;
  }
  const std::vector<std::string> shownBefore = {Cell(g, 1, 1), Cell(g, 2, 1), Cell(g, 1, 2),
                                                Cell(g, 2, 2)};
  apptest::OpenByFileMenu(f, (other / "Cube.pad").string());
  ASSERT_EQ(f.GetDoc()->m_pHypo->m_strParFile, (other / "Cube.pad").string());
  EXPECT_FALSE(f.GetDoc()->m_pTS);
  EXPECT_EQ(g.GetCurrentSheet(), CGridFun::kMec);
  for (long row : {11L, 12L, 13L, 16L})
    for (int col = 0; col < 3; ++col) EXPECT_EQ(Cell(g, col, row), "") << col << "," << row;
  EXPECT_FALSE(g.IsCellEditable(1, 12));
  EXPECT_EQ(Cell(g, 0, 5), "Do..");  // the mechanism rows stay
  EXPECT_EQ((std::vector<std::string>{Cell(g, 1, 1), Cell(g, 2, 1), Cell(g, 1, 2), Cell(g, 2, 2)}),
            (std::vector<std::string>{"nP=10", "Acri=0.30", "nU=4", "nD=3"}));
  dlg->grab().save(QString(TV_TEST_TMPDIR) + "/working-sheet-mec-after-open.png");

  // The experiment the other tests use, opened again.
  {
    ScriptedUi ui;
    if (fs::path(previous).extension() != ".pad")
      ui.ExpectFileDialog(Prompt::OpenFile, "", previousPar);
    ASSERT_NE(apptest::App().OpenDocumentFile(previous), nullptr);
  }
  EXPECT_EQ((std::vector<std::string>{Cell(g, 1, 1), Cell(g, 2, 1), Cell(g, 1, 2), Cell(g, 2, 2)}),
            shownBefore);
  dlg->hide();
}

// Rows left behind by a series that went without a word (no update of the pages): a click
// on one of their buttons says that there is no series, and the rows go.
TEST(WorkingSheetMecSeries, AButtonOfASeriesThatIsGoneSaysSoAndTheRowsGo) {
  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();
  f.show();
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  CGridFun& g = dlg->m_Grid;
  ClickTab(g, CGridFun::kMec);
  const HandSeries hand;
  ASSERT_TRUE(doc.LoadTS(hand.Write(*doc.m_pHypo).string()));
  doc.m_Host.UpdateAllViews(nullptr, 120);
  ASSERT_EQ(Cell(g, 0, 12), "Smoothing..");
  // An additional series loaded: its rows come, and what was typed into the main series'
  // rows stays.
  g.SetCellText(1, 12, "nW=3");
  ASSERT_TRUE(doc.LoadAddTS(hand.Write(*doc.m_pHypo).string(), 0));
  doc.m_Host.UpdateAllViews(nullptr, HINT_TS);
  EXPECT_EQ(Cell(g, 0, 22), "Smoothing..");
  EXPECT_EQ(Cell(g, 1, 21), "Ntot=200");
  EXPECT_EQ(Cell(g, 1, 12), "nW=3");
  doc.ClearAddTS();
  doc.m_Host.UpdateAllViews(nullptr, HINT_TS);
  EXPECT_EQ(Cell(g, 0, 22), "");
  EXPECT_EQ(Cell(g, 1, 12), "nW=3");

  for (long row : {12L, 13L, 16L}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(doc.LoadTS(hand.Write(*doc.m_pHypo).string()));
    doc.m_Host.UpdateAllViews(nullptr, 120);
    ASSERT_NE(Cell(g, 0, row), "");
    doc.m_pTS.reset();
    ScriptedUi ui;
    ClickButton(*dlg, row);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "No TS data: load it with \"Load SS data\" on the TS page first");
    EXPECT_EQ(Cell(g, 0, row), "");
    EXPECT_EQ(Cell(g, 1, 11), "");
  }
  dlg->hide();
}

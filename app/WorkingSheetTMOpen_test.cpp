// The working sheet's "T-M" tab and File > Open chosen from the main window's menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/MainFrm.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "tools/synth/SynthCube.h"
#include "platform/qt/Resources.h"
#include "platform/testing/ScriptedUi.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

std::string Slash(const fs::path& p) { return p.string() + "/"; }

std::string Cell(CGridFun& g, int col, long row) {
  const char* t = g.GetCellText(col, row);
  return t ? t : "";
}

}  // namespace

// With the "T-M" tab in front, another experiment opened from the main window's File menu
// left the tab showing the former experiment's folders (and a run started from them there)
// until the user clicked another tab and back. The tab shows the open experiment's
// folders at once.
TEST(WorkingSheetTMOpen, TheTabShowsTheFoldersOfAnExperimentOpenedFromTheFileMenu) {
  CMainFrame& f = apptest::Frame();
  auto* document = dynamic_cast<CTremviaDocument*>(f.GetDoc());
  ASSERT_NE(document, nullptr);
  const std::string previous = document->GetPathName();
  const std::string previousPar = document->m_pHypo->m_strParFile;
  const fs::path other = fs::path(TV_TEST_TMPDIR) / "TMOpen_other";
  fs::remove_all(other);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", other, fs::copy_options::recursive);

  f.show();
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  CGridFun& g = dlg->m_Grid;
  // The "T-M" tab clicked in the sheet's tab strip.
  QWidget* strip = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < strip->width() && g.m_CUGTab->HitTab(x) != CGridFun::kTM) ++x;
  ASSERT_LT(x, strip->width());
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x + 2, strip->height() / 2));
  QApplication::processEvents();
  ASSERT_EQ(g.GetCurrentSheet(), CGridFun::kTM);
  const fs::path first = fs::path(previousPar).parent_path();
  EXPECT_EQ(Cell(g, 1, 9), Slash(first));

  apptest::OpenByFileMenu(f, (other / "Cube.pad").string());
  ASSERT_EQ(f.GetDoc()->m_pHypo->m_strParFile, (other / "Cube.pad").string());
  // Nothing else touched: the sheet in front is still "T-M", and it shows the new folders.
  EXPECT_EQ(g.GetCurrentSheet(), CGridFun::kTM);
  EXPECT_EQ(Cell(g, 1, 8), Slash(other / "Templates"));
  EXPECT_EQ(Cell(g, 1, 9), Slash(other));
  EXPECT_EQ(Cell(g, 1, 10), Slash(other / "ML"));
  EXPECT_EQ(g.m_TMPars.m_strWavePath, Slash(other));
  dlg->grab().save(QString(TV_TEST_TMPDIR) + "/working-sheet-tm-after-open.png");

  // The experiment the other tests use, opened again.
  {
    ScriptedUi ui;
    if (fs::path(previous).extension() != ".pad")
      ui.ExpectFileDialog(Prompt::OpenFile, "", previousPar);
    ASSERT_NE(apptest::App().OpenDocumentFile(previous), nullptr);
  }
  EXPECT_EQ(Cell(g, 1, 9), Slash(first));
  dlg->hide();
}

// The "File" tab's utility chosen with the mouse and keys; another experiment opened from
// the main window's File menu put the tab back on "0: AEF --> Seg2", and "Do.." would then
// have run that command instead of the one chosen. The choice stays.
TEST(WorkingSheetTMOpen, TheFileTabKeepsTheUtilityChosenAcrossFileOpen) {
  CMainFrame& f = apptest::Frame();
  auto* document = dynamic_cast<CTremviaDocument*>(f.GetDoc());
  ASSERT_NE(document, nullptr);
  const std::string previous = document->GetPathName();
  const std::string previousPar = document->m_pHypo->m_strParFile;
  const fs::path other = fs::path(TV_TEST_TMPDIR) / "FileTabOpen_other";
  fs::remove_all(other);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", other, fs::copy_options::recursive);

  f.show();
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
  CGridFun& g = dlg->m_Grid;
  // A tab clicked in the sheet's tab strip.
  const auto clickTab = [&g](int sheet) {
    QWidget* strip = SGWidgetOf(*g.m_CUGTab);
    int x = 0;
    while (x < strip->width() && g.m_CUGTab->HitTab(x) != sheet) ++x;
    ASSERT_LT(x, strip->width());
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x + 2, strip->height() / 2));
    QApplication::processEvents();
    ASSERT_EQ(g.GetCurrentSheet(), sheet);
  };
  // A drop-list cell clicked, its list opened with Enter, the line `downs` below the
  // present one taken with the arrow keys and Enter. The cell is scrolled into view first:
  // a tab that an earlier test left scrolled down hides the cell, and a click at its
  // place then lands on another cell.
  const auto chooseLine = [&g, dlg](int col, long row, int downs) {
    QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
    g.GotoCell(col, row);
    QApplication::processEvents();
    RECT r{};
    g.GetCellRect(col, row, &r);
    ASSERT_GT(r.bottom, r.top);
    QTest::mouseClick(cells, Qt::LeftButton, {}, QPoint(r.left + 5, (r.top + r.bottom) / 2));
    QApplication::processEvents();
    ASSERT_EQ(g.GetCurrentColumn(), col);
    ASSERT_EQ(g.GetCurrentRow(), row);
    QTest::keyClick(cells, Qt::Key_Return);
    QApplication::processEvents();
    // The list opened for the cell has the keyboard, in the sheet's window.
    auto* list = qobject_cast<QListWidget*>(QApplication::focusWidget());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->window(), dlg);
    for (int i = 0; i < downs; ++i) QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  // The mechanism's amplitude data chosen for this experiment (whose parameter file names
  // none): the next experiment's file names none either, so it has the default.
  clickTab(CGridFun::kMec);
  ASSERT_EQ(Cell(g, 1, 3), "0: S/N ration");
  chooseLine(1, 3, 1);
  ASSERT_EQ(Cell(g, 1, 3), "1: Amplitude");
  ASSERT_EQ(document->m_pHypo->m_nMecData, 1);
  clickTab(CGridFun::kFile);
  ASSERT_EQ(Cell(g, 1, 1), "0: AEF --> Seg2");
  chooseLine(1, 1, 3);
  ASSERT_EQ(Cell(g, 1, 1), "3: Reset Flag(0)");

  apptest::OpenByFileMenu(f, (other / "Cube.pad").string());
  ASSERT_EQ(f.GetDoc()->m_pHypo->m_strParFile, (other / "Cube.pad").string());
  EXPECT_EQ(g.GetCurrentSheet(), CGridFun::kFile);
  EXPECT_EQ(Cell(g, 1, 1), "3: Reset Flag(0)");
  EXPECT_EQ(f.GetDoc()->m_pHypo->m_nMecData, 0);
  clickTab(CGridFun::kMec);
  EXPECT_EQ(Cell(g, 1, 3), "0: S/N ration");
  clickTab(CGridFun::kFile);

  {
    ScriptedUi ui;
    if (fs::path(previous).extension() != ".pad")
      ui.ExpectFileDialog(Prompt::OpenFile, "", previousPar);
    ASSERT_NE(apptest::App().OpenDocumentFile(previous), nullptr);
  }
  EXPECT_EQ(Cell(g, 1, 1), "3: Reset Flag(0)");
  // The sheet as the other tests expect it.
  g.SetCurrentSheet(CGridFun::kFile, 0);
  g.SetCellText(1, 1, "0: AEF --> Seg2");
  g.SetCurrentSheet(CGridFun::kDrawOpt);
  dlg->hide();
}

// The sheet made on one experiment, another opened with File > Open from the main window:
// every tab shows the open experiment's values at once. The "File" tab listed the former
// experiment's sensors, "Draw Opt." kept its fault length (and "Redraw.." then drew the
// new specimen with it), and the "T-M" scan range stayed the former experiment's events.
// The scan range runs from the event opened over the next 50 of the experiment's events,
// never past its last: a 4-event experiment did read 950..1000.
TEST(WorkingSheetTMOpen, EveryTabShowsTheExperimentOpenedFromTheFileMenu) {
  CMainFrame& f = apptest::Frame();
  auto* document = dynamic_cast<CTremviaDocument*>(f.GetDoc());
  ASSERT_NE(document, nullptr);
  const std::string previous = document->GetPathName();
  const std::string previousPar = document->m_pHypo->m_strParFile;
  // A cylinder 100 mm tall with 24 sensors, its events numbered from 950.
  synthcube::Options o;
  o.folder = (fs::path(TV_TEST_TMPDIR) / "SheetFollowsCylinder").string();
  fs::remove_all(o.folder);
  o.name = "Cyl";
  o.events = 4;
  o.height = 100;
  o.sensors = 24;
  o.rate = 4;
  o.first = 950;
  std::string error;
  ASSERT_GT(synthcube::Write(o, &error), 0) << error;

  f.show();
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  CGridFun& g = dlg->m_Grid;
  g.SetCurrentSheet(CGridFun::kDrawOpt);
  ASSERT_EQ(document->m_pHypo->m_nSensors, 16);

  auto open = [&](const std::string& event, const std::string& pad) {
    apptest::OpenByFileMenu(f, event, pad);
  };
  // The sheet's values of an experiment of `sensors` sensors, fault length `length`, the
  // event `first` opened and `last` its last event, and the matching's band-pass `lo`..`hi`
  // (MHz) that its rate takes.
  auto expectSheet = [&](int sensors, const char* length, int first, int last, const char* lo,
                         const char* hi) {
    // The sensor table: one row per sensor of the open experiment (from row 3), its last
    // row the last sensor's place, and nothing below it.
    g.SetCurrentSheet(CGridFun::kFile);
    const CAEHypo& h = *f.GetDoc()->m_pHypo;
    char x[32];
    std::snprintf(x, sizeof x, "%.2f", h.m_pSensorXYZ[sensors - 1].x);
    EXPECT_EQ(Cell(g, 1, 2 + sensors), x);
    EXPECT_EQ(Cell(g, 0, 3 + sensors), "");
    EXPECT_EQ(Cell(g, 1, 3 + sensors), "");
    g.SetCurrentSheet(CGridFun::kDrawOpt);
    EXPECT_EQ(Cell(g, 2, 9), length);
    g.SetCurrentSheet(CGridFun::kTM);
    EXPECT_EQ(Cell(g, 1, 11), std::to_string(first));
    EXPECT_EQ(Cell(g, 2, 11), std::to_string(last));
    EXPECT_EQ(Cell(g, 1, 3), lo);
    EXPECT_EQ(Cell(g, 2, 3), hi);
  };
  open(o.EventPath(0), o.PadPath());
  ASSERT_EQ(f.GetDoc()->m_pHypo->m_nSensors, 24);
  ASSERT_EQ(f.GetDoc()->m_pWave->m_nEvent, 950);
  // Recorded at 4 MHz: the default band 0.1-3 MHz passes Nyquist (2 MHz) and the matching
  // would refuse it; scaled to end at 80 % of Nyquist, as the band-pass design proposes.
  ASSERT_EQ(f.GetDoc()->m_pWave->m_pHeader->nRate, 4);
  expectSheet(24, "L=50.0", 950, 953, "0.05", "1.60");
  dlg->grab().save(QString(TV_TEST_TMPDIR) + "/working-sheet-after-open-cylinder.png");

  // The sample's event, whose experiment has fewer sensors: no row of the cylinder's stays.
  const fs::path sample = fs::path(apptest::SamplePad()).parent_path();
  open((sample / "CUBE.00" / "000003.WAV").string(), apptest::SamplePad());
  ASSERT_EQ(f.GetDoc()->m_pWave->m_nEvent, 3);
  // The sample's 20 events (as many lines as its generator's truth holds).
  int events = 0;
  {
    std::ifstream truth(sample / "truth.txt");
    for (std::string line; std::getline(truth, line);)
      if (!line.empty() && line[0] != '#') ++events;
  }
  ASSERT_EQ(events, 20);
  ASSERT_EQ(f.GetDoc()->m_pWave->m_pHeader->nRate, 10);
  expectSheet(16, "L=25.0", 3, events - 1, "0.10", "3.00");

  // The experiment the other tests use, opened again.
  {
    ScriptedUi ui;
    if (fs::path(previous).extension() != ".pad")
      ui.ExpectFileDialog(Prompt::OpenFile, "", previousPar);
    ASSERT_NE(apptest::App().OpenDocumentFile(previous), nullptr);
  }
  g.SetCurrentSheet(CGridFun::kDrawOpt);
  dlg->hide();
}

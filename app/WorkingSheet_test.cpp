// The working sheet in-process on a copy of the synthetic sample experiment: the dialog
// made by Utilities > Working sheet, the immediate write-back of edited option cells,
// and the "Draw Opt." tab's lists, "Redraw.." button and hints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DlgOper.h"
#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/ScriptedUi.h"
#include "views/graph/GraphView.h"
#include "views/hypo/LocView.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using wstest::HintRecorder;
using wstest::Session;
using wstest::Use;

namespace {

// A copy of the sample experiment of its own, so that nothing written reaches the repo.
fs::path Experiment() {
  static const fs::path dir = wstest::CopyExperiment("WorkingSheet");
  return dir;
}

Session& WithEvent() {
  static Session* s = new Session((Experiment() / "CUBE.00/000000.WAV").string(),
                                  (Experiment() / "Cube.pad").string());
  return *s;
}

Session& ParameterFileOnly() {
  static Session* s = new Session((Experiment() / "Cube.pad").string(), "");
  return *s;
}

TEST(WorkingSheet, AParameterFileAloneLeavesTheDrawingTabEmptyAndTheDialogIsMadeOnce) {
  Session& s = ParameterFileOnly();
  ASSERT_NE(s.frame, nullptr);
  EXPECT_EQ(s.frame->m_pDlgOper, nullptr);
  // The document keeps an empty waveform object after a parameter file; the tab asks
  // for one that exists, as after an event file.
  s.host->m_pWave.reset();
  Use use(s);
  CDlgOper* dlg = s.frame->m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->windowTitle(), "Options and Utilities");
  CGridFun& g = use.Grid();
  EXPECT_EQ(g.GetSheetCount(), 6);
  const CSGTab& tabs = *g.m_CUGTab;
  ASSERT_EQ(tabs.GetTabCount(), 6);
  const char* labels[] = {"Draw Opt.", "File", "VM, reLoc", "Mec", "T-M", "AE DP"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs.m_tabLabels[i], labels[i]);
  // The grid fills the client area, also after the dialog is resized.
  EXPECT_EQ(SGWidgetOf(g)->geometry(), dlg->rect());
  dlg->resize(dlg->width() + 120, dlg->height() + 80);
  QApplication::processEvents();
  EXPECT_EQ(SGWidgetOf(g)->geometry(), dlg->rect());
  // Sheet 0 is current, laid out but without rows of options.
  EXPECT_EQ(g.GetCurrentSheet(), 0);
  EXPECT_EQ(g.GetRowCount(), 75);
  EXPECT_EQ(g.GetColumnWidth(1), 100);
  for (long r = 0; r < 17; ++r) EXPECT_EQ(use.Text(0, r), "") << r;

  // A click on a sheet tab shows that sheet.
  QWidget* tabWidget = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < tabWidget->width() && tabs.HitTab(x) != CGridFun::kMec) ++x;
  ASSERT_LT(x, tabWidget->width());
  QTest::mouseClick(tabWidget, Qt::LeftButton, Qt::NoModifier,
                    QPoint(x + 2, tabWidget->height() / 2));
  EXPECT_EQ(g.GetCurrentSheet(), CGridFun::kMec);
  EXPECT_EQ(g.GetRowCount(), 40);
  g.OnSheetTabClicked(CGridFun::kDrawOpt);

  // Closing hides it; the next use shows the same dialog with the same cells.
  g.SetCellText(1, 30, "kept");
  dlg->close();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(s.frame->SendCommand(ID_WORKING_SHEET));
  EXPECT_EQ(s.frame->m_pDlgOper.get(), dlg);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(use.Text(1, 30), "kept");
  dlg->hide();
}

TEST(WorkingSheet, DrawOptShowsTheOpenExperimentsOptions) {
  Use use(WithEvent());
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  EXPECT_EQ(use.Text(0, 0), "Selection options");
  EXPECT_EQ(use.Text(0, 3), "Redraw..");
  CSGCell list;
  g.GetCell(1, 3, &list);
  EXPECT_EQ(g.OptionLine(list.GetLabel(), 15), "15: C(r)-r");
  EXPECT_EQ(KZ_ParseLeadingInt(use.Text(1, 3).c_str()), h.m_nPlotType);
  EXPECT_EQ(KZ_ParseLeadingInt(use.Text(0, 7).c_str()), h.m_nSizeMode);
  EXPECT_EQ(KZ_ParseLeadingInt(use.Text(2, 7).c_str()), h.m_nColorMode);
  EXPECT_EQ(use.Text(3, 9), "Az,Ad=0,60 deg");
  EXPECT_EQ(use.Text(0, 15), "1");  // "Diffusive front" starts ticked
  EXPECT_EQ(use.Text(0, 16), h.m_bSolidCircles ? "1" : "0");
  // Option cells are chosen from their lists, values typed, labels fixed.
  EXPECT_TRUE(g.IsCellEditable(2, 1));
  EXPECT_FALSE(g.IsCellEditable(2, 2));  // "-"
  EXPECT_FALSE(g.IsCellEditable(1, 3));
  EXPECT_FALSE(g.IsCellEditable(4, 1));
  // The tab as the user sees it, kept beside the test's other files.
  use.Dialog()->resize(900, 560);
  QApplication::processEvents();
  use.Dialog()->grab().save(QString(TV_TEST_TMPDIR) + "/working-sheet-draw-opt.png");
}

TEST(WorkingSheet, EditedOptionCellsAreWrittenAtOnce) {
  Use use(WithEvent());
  CAEHypo& h = use.Hypo();
  struct Case {
    int sheet, col;
    long row;
    const char* typed;
    double want;
    int CAEHypo::*i;
    float CAEHypo::*f;
    bool refused = false;
  } cases[] = {
      {0, 1, 1, "F=9", 9, &CAEHypo::m_nClassMask, nullptr},
      {0, 2, 1, "Ns=5", 5, &CAEHypo::m_nMinArrivals, nullptr},
      {0, 3, 1, "CC>=0.75", 0.75, nullptr, &CAEHypo::m_fMinCC},
      {0, 1, 2, "Air=0.2", 0.2, nullptr, &CAEHypo::m_fAirMargin},
      {0, 1, 5, "1.5", 1.5, nullptr, &CAEHypo::m_fSampleScale},
      {0, 2, 5, "33", 33, nullptr, &CAEHypo::m_fHypoScale},
      {2, 1, 11, "x=1.25", 1.25, nullptr, &CAEHypo::m_fFixX},
      {2, 1, 12, "y=-2", -2, nullptr, &CAEHypo::m_fFixY},
      {2, 1, 13, "z=30.5", 30.5, nullptr, &CAEHypo::m_fFixZ},
      {2, 1, 14, "miSN=3.5", 3.5, nullptr, &CAEHypo::m_fMinSN},
      {2, 2, 14, "mxRes=0.4", 0.4, nullptr, &CAEHypo::m_fMaxRes},
      {2, 1, 15, "200", 200, &CAEHypo::m_nPickStart, nullptr},
      {2, 2, 15, "2048", 2048, &CAEHypo::m_nPickLength, nullptr},
      {2, 1, 17, "tW=12.5", 12.5, nullptr, &CAEHypo::m_fMwFcWindow},
      {3, 1, 1, "nP=11", 11, &CAEHypo::m_nMecMinFM, nullptr},
      {3, 2, 1, "Acri=0.3", 0.3, nullptr, &CAEHypo::m_fMecAcri},
      {3, 1, 2, "nU=4", 4, &CAEHypo::m_nMecMinUp, nullptr},
      {3, 2, 2, "nD=6", 6, &CAEHypo::m_nMecMinDown, nullptr},
      // What an integer option cannot hold (a fraction, a count below 0, a value past its
      // reader's range) and no finite number at all: refused, the option keeps the value
      // typed before, the status bar says why. The fraction and the out-of-range values
      // were stored truncated or clamped while the cell showed the typed text.
      {0, 2, 1, "Ns=5.9", 5, &CAEHypo::m_nMinArrivals, nullptr, true},
      {2, 2, 15, "2048.7", 2048, &CAEHypo::m_nPickLength, nullptr, true},
      {3, 2, 2, "nD=-6.8", 6, &CAEHypo::m_nMecMinDown, nullptr, true},
      {2, 2, 15, "99999", 2048, &CAEHypo::m_nPickLength, nullptr, true},
      {0, 2, 1, "Ns=1e30", 5, &CAEHypo::m_nMinArrivals, nullptr, true},
      {0, 3, 1, "CC>=nan", 0.75, nullptr, &CAEHypo::m_fMinCC, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sheet " << c.sheet << " " << c.typed);
    plat::testing::ScriptedUi ui;
    use.Type(c.sheet, c.col, c.row, c.typed);
    if (c.i) {
      EXPECT_EQ(h.*c.i, static_cast<int>(c.want));
    } else {
      EXPECT_NEAR(h.*c.f, c.want, 1e-6);
    }
    const bool noted = !ui.PaneTexts().empty();
    EXPECT_EQ(noted, c.refused);
    EXPECT_EQ(use.Text(c.col, c.row) == c.typed, !c.refused);
  }
  // A cancelled edit and cells that are read only by "Redraw.." store nothing.
  const int ns = h.m_nMinArrivals;
  use.Grid().SetCurrentSheet(0);
  use.Grid().OnEditFinish(2, 1, nullptr, "Ns=3", 1);
  EXPECT_EQ(h.m_nMinArrivals, ns);
  const float x = h.m_fFaultX, az = h.m_fFaultAzimuth;
  use.Type(0, 1, 9, "x,y,z=7,8,9");
  use.Type(0, 3, 9, "Az,Ad=45,10");
  use.Type(0, 1, 10, "Az,Ad=5,6");
  EXPECT_EQ(h.m_fFaultX, x);
  EXPECT_EQ(h.m_fFaultAzimuth, az);
  EXPECT_TRUE(use.recorder.hints.empty());  // no page is told
}

TEST(WorkingSheet, RealTypingAndPastingReachTheOptionBlock) {
  Use use(WithEvent());
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  g.SetCurrentSheet(CGridFun::kDrawOpt);
  CDlgOper* dlg = use.Dialog();
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  RECT r{};
  g.GetCellRect(2, 1, &r);
  QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier,
                    QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  ASSERT_EQ(std::make_pair(g.GetCurrentColumn(), g.GetCurrentRow()), std::make_pair(2, 1L));
  QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier,
                     QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_TRUE(g.m_editInProgress);
  QWidget* editor = SGWidgetOf(g.m_defEditCtrl);
  QTest::keyClicks(editor, "Ns=6");
  QTest::keyClick(editor, Qt::Key_Return);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(use.Text(2, 1), "Ns=6");
  EXPECT_EQ(h.m_nMinArrivals, 6);
  // A key typed on the cell opens the editor and is the edit's first character.
  g.GotoCell(2, 1);
  QTest::keyClick(cells, 'N');
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_TRUE(g.m_editInProgress);
  QTest::keyClicks(editor, "s=7");
  QTest::keyClick(editor, Qt::Key_Return);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(use.Text(2, 1), "Ns=7");
  EXPECT_EQ(h.m_nMinArrivals, 7);

  // Pasting over a handled cell stores the first number of what was pasted.
  g.GotoCell(2, 1);
  g.CopyTextToClipboard("Ns=12");
  g.OnPopupCommand(2, 1, 1, KZ_GridFit::kMenuPaste);
  EXPECT_EQ(h.m_nMinArrivals, 12);
}

// "abc" typed with the keys into a number cell of each tab, the tab chosen with a click on
// its label, and Return: the editor stays on the cell with "abc" (the sheet does not move on
// and does not close), the status bar names the cell and says why, and Escape then ends the
// edit with the cell keeping its number and the option its value. A number typed next is
// taken and clears the refusal. A paste that a number cell cannot take is refused in one box
// before any cell changes. The "Draw Opt." tab stored 0 without a word (or, for the cells
// "Redraw.." reads, kept "abc" until the button stored 0), and so did the other tabs.
// The sheet's own events, handled a few rounds, as a user's pause would let them.
void SettleSheet() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The tab of `sheet` clicked in the sheet's tab strip `tabs`.
void ClickSheetTab(CGridFun& g, QWidget* tabs, int sheet) {
  int x = 0;
  while (x < tabs->width() && g.m_CUGTab->HitTab(x) != sheet) ++x;
  ASSERT_LT(x, tabs->width()) << sheet;
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, tabs->height() / 2));
  SettleSheet();
  ASSERT_EQ(g.GetCurrentSheet(), sheet);
}

// The working sheet shown and active at a size its tabs' cells fit, and the widgets that
// clicks and keys go to.
struct SheetInput {
  bool active = false;
  QWidget* cells = nullptr;
  QWidget* tabs = nullptr;
  QWidget* editor = nullptr;
};
SheetInput ShowSheetForInput(Use& use) {
  CGridFun& g = use.Grid();
  CDlgOper* dlg = use.Dialog();
  dlg->resize(900, 560);
  dlg->show();
  dlg->activateWindow();
  return {QTest::qWaitForWindowActive(dlg), SGWidgetOf(*g.m_CUGGrid), SGWidgetOf(*g.m_CUGTab),
          SGWidgetOf(g.m_defEditCtrl)};
}

// The centre of a cell, scrolled into view first.
QPoint CellCentre(CGridFun& g, int col, long row) {
  g.GotoCell(col, row);
  SettleSheet();
  RECT r{};
  g.GetCellRect(col, row, &r);
  return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(WorkingSheet, EveryTabsNumberCellsRefuseATextThatIsNoNumber) {
  Use use(WithEvent());
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  CDlgOper* dlg = use.Dialog();
  const SheetInput in = ShowSheetForInput(use);
  ASSERT_TRUE(in.active);
  QWidget* cells = in.cells;
  QWidget* tabs = in.tabs;
  QWidget* editor = in.editor;
  const auto settle = SettleSheet;
  const auto showSheet = [&](int sheet) { ClickSheetTab(g, tabs, sheet); };
  const auto centre = [&](int col, long row) { return CellCentre(g, col, row); };
  // Types `text` into the cell. A text to be refused is ended with Return and then left
  // with Escape; one to be taken is ended with a click on the cell (Return would open the
  // cell below).
  const auto type = [&](int col, long row, const std::string& text, bool refused) {
    const QPoint at = centre(col, row);
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    // A key typed on the cell opens the editor with it; an empty text is one taken back.
    QTest::keyClick(cells, text.empty() ? 'x' : text[0]);
    settle();
    ASSERT_TRUE(g.m_editInProgress);
    if (text.empty())
      QTest::keyClick(editor, Qt::Key_Backspace);
    else
      QTest::keyClicks(editor, QString::fromStdString(text.substr(1)));
    if (refused) {
      QTest::keyClick(editor, Qt::Key_Return);
      settle();
      ASSERT_TRUE(g.m_editInProgress);
      EXPECT_EQ(g.m_editCol, col);
      EXPECT_EQ(g.m_editRow, row);
      EXPECT_TRUE(editor->hasFocus());
      EXPECT_EQ(g.m_defEditCtrl.GetText(), text);
      QTest::keyClick(editor, Qt::Key_Escape);
    } else {
      QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    }
    settle();
    EXPECT_FALSE(g.m_editInProgress);
    ASSERT_TRUE(dlg->isVisible());
  };
  plat::testing::ScriptedUi ui;
  const auto lastPane = [&ui] {
    for (auto it = ui.PaneTexts().rbegin(); it != ui.PaneTexts().rend(); ++it)
      if (it->pane == 0) return it->text;
    return std::string();
  };
  const struct Case {
    int sheet, col;
    long row;
    const char* good;
    int CAEHypo::*i;  // the option the cell writes at once, if any
    float CAEHypo::*f;
    double want;
  } cases[] = {
      {CGridFun::kDrawOpt, 2, 1, "Ns=4", &CAEHypo::m_nMinArrivals, nullptr, 4},
      {CGridFun::kDrawOpt, 1, 5, "1.75", nullptr, &CAEHypo::m_fSampleScale, 1.75},
      {CGridFun::kDrawOpt, 2, 10, "H=12.5", nullptr, nullptr, 0},  // read by "Redraw.."
      {CGridFun::kDrawOpt, 1, 9, "x,y,z=1,2,3", nullptr, nullptr, 0},
      {CGridFun::kVMReloc, 1, 11, "x=1.5", nullptr, &CAEHypo::m_fFixX, 1.5},
      {CGridFun::kVMReloc, 2, 15, "2047", &CAEHypo::m_nPickLength, nullptr, 2047},
      {CGridFun::kMec, 2, 1, "Acri=0.35", nullptr, &CAEHypo::m_fMecAcri, 0.35},
      {CGridFun::kTM, 1, 7, "nTemp=900", nullptr, nullptr, 0},  // read by the tab's runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sheet " << c.sheet << " " << c.good);
    showSheet(c.sheet);
    const std::string before = use.Text(c.col, c.row);
    ASSERT_TRUE(g.IsCellEditable(c.col, c.row)) << before;
    const int i0 = c.i ? h.*c.i : 0;
    const float f0 = c.f ? h.*c.f : 0.0f;
    type(c.col, c.row, "abc", true);
    EXPECT_EQ(use.Text(c.col, c.row), before);
    if (c.i) {
      EXPECT_EQ(h.*c.i, i0);
    }
    if (c.f) {
      EXPECT_EQ(h.*c.f, f0);
    }
    const std::string said = lastPane();
    EXPECT_EQ(said.rfind("Not taken: row " + std::to_string(c.row) + ", column " +
                             std::to_string(c.col),
                         0),
              0u)
        << said;
    EXPECT_NE(said.find("\"abc\" is not one"), std::string::npos) << said;
    // Left empty, as a number cell cannot be.
    type(c.col, c.row, "", true);
    EXPECT_EQ(use.Text(c.col, c.row), before);
    EXPECT_NE(lastPane().find("cannot be left empty"), std::string::npos) << lastPane();
    // The cell's own text typed again is kept: the refusal's note goes.
    type(c.col, c.row, before, false);
    EXPECT_EQ(use.Text(c.col, c.row), before);
    EXPECT_EQ(lastPane(), "Ready");
    type(c.col, c.row, "abc", true);
    type(c.col, c.row, c.good, false);
    EXPECT_EQ(use.Text(c.col, c.row), c.good);
    if (c.i) {
      EXPECT_EQ(h.*c.i, static_cast<int>(c.want));
    }
    if (c.f) {
      EXPECT_NEAR(h.*c.f, c.want, 1e-6);
    }
    EXPECT_EQ(lastPane(), "Ready");
  }

  // A folder cell is no number cell, whatever digits an edit left in it: a folder typed
  // after "123" is taken.
  showSheet(CGridFun::kTM);
  const std::string folder = use.Text(1, 8);
  type(1, 8, "123", false);
  EXPECT_EQ(use.Text(1, 8), "123");
  type(1, 8, folder, false);
  EXPECT_EQ(use.Text(1, 8), folder);
  EXPECT_EQ(lastPane().find("Not taken"), std::string::npos) << lastPane();

  // A paste through the cell's popup menu.
  showSheet(CGridFun::kDrawOpt);
  g.GotoCell(2, 1);
  g.CopyTextToClipboard("Ns=6");
  g.OnPopupCommand(2, 1, 1, KZ_GridFit::kMenuPaste);
  ASSERT_EQ(lastPane().rfind("Pasted", 0), 0u) << lastPane();
  const std::string ns = use.Text(2, 1), cc = use.Text(3, 1);
  const int minArrivals = h.m_nMinArrivals;
  const QPoint at = centre(2, 1);
  QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
  for (const char* pasted : {"junk", "Ns=6\tjunk"}) {
    SCOPED_TRACE(pasted);
    g.CopyTextToClipboard(pasted);
    bool chosen = false;
    QTimer::singleShot(0, [&chosen] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (QAction* a : menu->actions()) {
        if (a->text() != "Paste") continue;
        chosen = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
      menu->close();
    });
    const std::size_t boxes = ui.MessageTexts().size();
    QTest::mouseClick(cells, Qt::RightButton, {}, at);
    settle();
    EXPECT_TRUE(chosen);
    ASSERT_EQ(ui.MessageTexts().size(), boxes + 1);
    const std::string box = ui.MessageTexts().back();
    EXPECT_EQ(box.rfind("Paste: row 1, column ", 0), 0u) << box;
    EXPECT_NE(box.find("\"junk\" is not one: nothing was pasted."), std::string::npos) << box;
    // The box is the last word: the earlier paste's note does not stay under it.
    EXPECT_EQ(lastPane().find("Pasted"), std::string::npos) << lastPane();
    EXPECT_EQ(use.Text(2, 1), ns);
    EXPECT_EQ(use.Text(3, 1), cc);
    EXPECT_EQ(h.m_nMinArrivals, minArrivals);
  }
}

// What a number cell takes, typed with the keys: every number of it, '.' the decimal
// point, a whole number within what its reader holds. "1,5" was taken as 1, "2.5" in a
// count as 2 and 20000 as a picking length clamped to 16396 (each cell still showing the
// typed text), and a list was checked on its first number only. Blanks typed after a number
// are dropped from what the cell shows.
TEST(WorkingSheet, NumberCellsTakeOnlyWhatTheyCanHoldAndShowIt) {
  Use use(WithEvent());
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  const SheetInput in = ShowSheetForInput(use);
  ASSERT_TRUE(in.active);
  QWidget* cells = in.cells;
  QWidget* tabs = in.tabs;
  QWidget* editor = in.editor;
  plat::testing::ScriptedUi ui;
  // Types `text` into the cell and ends it with Return; answers whether the editor stayed
  // (the text refused); a refused text is then taken back with Escape.
  const auto typeRefused = [&](int col, long row, const std::string& text) {
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, CellCentre(g, col, row));
    SettleSheet();
    QTest::keyClick(cells, text[0]);
    SettleSheet();
    EXPECT_TRUE(g.m_editInProgress);
    QTest::keyClicks(editor, QString::fromStdString(text.substr(1)));
    QTest::keyClick(editor, Qt::Key_Return);
    SettleSheet();
    const bool stayed = g.m_editInProgress && g.m_editCol == col && g.m_editRow == row;
    if (stayed) QTest::keyClick(editor, Qt::Key_Escape);
    SettleSheet();
    return stayed;
  };
  const auto lastPane = [&ui] {
    for (auto it = ui.PaneTexts().rbegin(); it != ui.PaneTexts().rend(); ++it)
      if (it->pane == 0) return it->text;
    return std::string();
  };
  const struct Case {
    int sheet, col;
    long row;
    const char* text;
    const char* said;  // part of the refusal
  } refused[] = {
      {CGridFun::kDrawOpt, 1, 5, "1,5", "\"1,5\" is not one (the decimal point is '.')"},
      {CGridFun::kDrawOpt, 1, 5, "2.5 4", "takes one number, and \"2.5 4\""},
      {CGridFun::kDrawOpt, 1, 5, "2.5x", "\"2.5x\" is not one"},
      {CGridFun::kDrawOpt, 1, 9, "x,y,z=1,abc,3", "\"abc\" in \"x,y,z=1,abc,3\""},
      {CGridFun::kDrawOpt, 1, 9, "1,2,nan", "\"nan\" in \"1,2,nan\" is not one"},
      // A list takes its label's count of comma-separated numbers, as "Redraw.." reads it.
      {CGridFun::kDrawOpt, 1, 9, "x,y,z=1,,3", "field 2 (y) of \"x,y,z=1,,3\" is empty"},
      {CGridFun::kDrawOpt, 1, 9, "x,y,z=1,2", "takes 3 numbers (x,y,z) separated by ',', and \"x,y,z=1,2\" holds 2"},
      {CGridFun::kDrawOpt, 1, 9, "x,y,z=1,2,3,4", "\"x,y,z=1,2,3,4\" holds 4"},
      {CGridFun::kDrawOpt, 1, 9, "x,y,z=1 ,2,", "field 3 (z) of \"x,y,z=1 ,2,\" is empty"},
      {CGridFun::kDrawOpt, 1, 10, "Az,Ad=45 30", "\"45 30\" in \"Az,Ad=45 30\" is not one number"},
      {CGridFun::kDrawOpt, 3, 9, "Az,Ad=10,7O deg", "\"7O\" in \"Az,Ad=10,7O deg\" is not one"},
      {CGridFun::kDrawOpt, 3, 9, "Az,Ad=10 deg,7", "\"deg\" in \"Az,Ad=10 deg,7\" is not one"},
      {CGridFun::kVMReloc, 2, 15, "2.5", "takes a whole number from 0 to 16396"},
      {CGridFun::kVMReloc, 2, 15, "20000", "takes a whole number from 0 to 16396"},
      {CGridFun::kMec, 1, 1, "-1", "takes a whole number from 0 to"},
      {CGridFun::kTM, 1, 7, "nTemp=2.5", "takes a whole number from 0 to"},
      // The failure-time range: two comma-separated numbers and a step, as its reader reads
      // them (each of these was taken with "Ready").
      {CGridFun::kTTF, 1, 2, "t=0.001", "\"t=0.001\" holds 1 fields"},
      {CGridFun::kTTF, 1, 2, "t=0.001,1,5,*=1.02", "holds 4 fields"},
      {CGridFun::kTTF, 1, 2, "t=0.001 1,*=1.02", "is not one number (a blank does not separate"},
      {CGridFun::kTTF, 1, 2, "t=0.001,,*=1.02", "field 2 (#2) of \"t=0.001,,*=1.02\" is empty"},
      {CGridFun::kTTF, 1, 2, "t=0.001,1a,*=1.02", "\"1a\" in"},
      {CGridFun::kTTF, 1, 2, "t=0.001,1,*=abc", "\"*=abc\" in \"t=0.001,1,*=abc\" is no step"},
      {CGridFun::kTTF, 1, 2, "t=0.001,1,*=", "is no step"},
      // Steps that cannot walk the range gave one row without a word.
      {CGridFun::kTTF, 1, 2, "t=0.001,1,*=1", "takes a step that walks"},
      {CGridFun::kTTF, 1, 2, "t=0.001,1,*=0.5", "takes a step that walks"},
      {CGridFun::kTTF, 1, 2, "t=0,1,*=1.02", "takes a step that walks"},
      {CGridFun::kTTF, 1, 2, "t=0.001,1,+=0", "takes a step that walks"},
      {CGridFun::kTTF, 1, 2, "t=0.001,1,+=-0.25", "takes a step that walks"},
      {CGridFun::kTTF, 1, 2, "t=1,0.001,*=1.02", "from a smaller number to a larger one"},
  };
  const float scale = h.m_fSampleScale;
  const int length = h.m_nPickLength, minFM = h.m_nMecMinFM;
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    ClickSheetTab(g, tabs, c.sheet);
    const std::string before = use.Text(c.col, c.row);
    EXPECT_TRUE(typeRefused(c.col, c.row, c.text));
    EXPECT_EQ(use.Text(c.col, c.row), before);
    EXPECT_NE(lastPane().find(c.said), std::string::npos) << lastPane();
  }
  EXPECT_EQ(h.m_fSampleScale, scale);
  EXPECT_EQ(h.m_nPickLength, length);
  EXPECT_EQ(h.m_nMecMinFM, minFM);

  // Taken: the cell shows the number without the blanks after it, and the option holds it.
  ClickSheetTab(g, tabs, CGridFun::kDrawOpt);
  EXPECT_FALSE(typeRefused(1, 5, "7  "));
  EXPECT_EQ(use.Text(1, 5), "7");
  EXPECT_EQ(h.m_fSampleScale, 7.0f);
  ClickSheetTab(g, tabs, CGridFun::kVMReloc);
  EXPECT_FALSE(typeRefused(2, 15, "16396"));
  EXPECT_EQ(h.m_nPickLength, 16396);
  // A list shows its numbers as its reader reads them; a unit stays where the cell held one.
  ClickSheetTab(g, tabs, CGridFun::kDrawOpt);
  EXPECT_FALSE(typeRefused(1, 9, "x,y,z=1 , 2,+3"));
  EXPECT_EQ(use.Text(1, 9), "x,y,z=1,2,+3");
  EXPECT_FALSE(typeRefused(3, 9, "Az,Ad=10, 7  deg"));
  EXPECT_EQ(use.Text(3, 9), "Az,Ad=10,7 deg");
  ClickSheetTab(g, tabs, CGridFun::kTTF);
  EXPECT_FALSE(typeRefused(1, 2, "t=0.002, 2,*=1.05"));
  EXPECT_EQ(use.Text(1, 2), "t=0.002,2,*=1.05");
  ClickSheetTab(g, tabs, CGridFun::kDrawOpt);
  float v[3] = {};
  g.GetRange(1, 9, &v[0], &v[1], &v[2], nullptr, nullptr);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 3.0f);
  g.GetRange(3, 9, &v[0], &v[1], &v[2], nullptr, nullptr);
  EXPECT_EQ(v[0], 10.0f);
  EXPECT_EQ(v[1], 7.0f);
}

// A paste writes every option it lands on, and lands only on cells the user may edit: one
// that would reach a label or a note is refused whole, in one box. Before, the fields
// beside the target went into greyed cells and notes, and only the target's option was
// written.
TEST(WorkingSheet, APasteWritesEveryOptionAndOnlyEditableCells) {
  Use use(WithEvent());
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  plat::testing::ScriptedUi ui;
  g.SetCurrentSheet(CGridFun::kDrawOpt);
  const std::string notes = use.Text(4, 1), label = use.Text(0, 2);
  const int ns = h.m_nMinArrivals;
  const float cc = h.m_fMinCC;
  for (const char* text : {"Ns=9\tCC>=0.25\tnote", "Ns=9\nx"}) {
    SCOPED_TRACE(text);
    g.GotoCell(2, 1);
    g.CopyTextToClipboard(text);
    g.OnPopupCommand(2, 1, 1, KZ_GridFit::kMenuPaste);
    ASSERT_FALSE(ui.MessageTexts().empty());
    EXPECT_NE(ui.MessageTexts().back().find("cannot be changed: nothing was pasted."),
              std::string::npos)
        << ui.MessageTexts().back();
    EXPECT_EQ(use.Text(4, 1), notes);
    EXPECT_EQ(use.Text(0, 2), label);
    EXPECT_EQ(h.m_nMinArrivals, ns);
  }
  const std::size_t boxes = ui.MessageTexts().size();
  g.GotoCell(2, 1);
  g.CopyTextToClipboard("Ns=9\t CC>=0.25 ");
  g.OnPopupCommand(2, 1, 1, KZ_GridFit::kMenuPaste);
  EXPECT_EQ(ui.MessageTexts().size(), boxes);
  EXPECT_EQ(h.m_nMinArrivals, 9);
  EXPECT_FLOAT_EQ(h.m_fMinCC, 0.25f);
  EXPECT_NE(h.m_fMinCC, cc);
  EXPECT_EQ(use.Text(3, 1), "CC>=0.25");
}

TEST(WorkingSheet, RedrawReadsEveryDrawingOptionFromItsCell) {
  Session& s = WithEvent();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CLocView* view = s.frame->GetLocView(FALSE);
  ASSERT_NE(view, nullptr);
  CGridFun& g = use.Grid();
  g.SetCurrentSheet(0);
  const int ns = h.m_nMinArrivals, mask = h.m_nClassMask;
  struct Cell {
    int col;
    long row;
    const char* text;
  } cells[] = {
      {1, 5, "2.5"},
      {2, 5, "44"},
      {0, 7, "2: Sized by crack size"},
      {2, 7, "3: Color br U/D"},
      {1, 9, "x,y,z=10,20,30"},
      {2, 9, "L=62.5"},
      {3, 9, "Az,Ad=0,60 deg"},
      {1, 10, "Az,Ad=-90,30"},
      {2, 10, "H=12.5"},
      {3, 10, "Z0=40"},
      {1, 11, "Deyes=55"},
      {2, 11, "Dto=450"},
      {3, 11, "Dlr=80"},
      {0, 12, "1"},
      {2, 12, "U/(U+D)>=0.6"},
      {0, 13, "1"},
      {2, 13, "0"},
      {0, 14, "0"},
      {2, 14, "1"},
      {2, 15, "D=0.5 m^2/s"},
      {0, 16, "0"},
      {1, 1, "F=01"},  // read only when typed, never by "Redraw.."
  };
  for (const Cell& c : cells) g.SetCellText(c.col, c.row, c.text);
  // "Diffusive front" unticked by a click on its box.
  CDlgOper* dlg = use.Dialog();
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
  ASSERT_EQ(use.Text(0, 15), "1");
  RECT box{};
  g.GetCellRect(0, 15, &box);
  QTest::mouseClick(SGWidgetOf(*g.m_CUGGrid), Qt::LeftButton, Qt::NoModifier,
                    QPoint(box.left + 9, (box.top + box.bottom) / 2));
  EXPECT_EQ(g.GetCellNumber(0, 15), 0.0);
  use.PressRedraw();
  EXPECT_EQ(h.m_fSampleScale, 2.5f);
  EXPECT_EQ(h.m_fHypoScale, 44.0f);
  EXPECT_EQ(h.m_nSizeMode, 2);
  EXPECT_EQ(h.m_nColorMode, 3);
  EXPECT_EQ(std::make_tuple(h.m_fFaultX, h.m_fFaultY, h.m_fFaultZ),
            std::make_tuple(10.0f, 20.0f, 30.0f));
  EXPECT_EQ(h.m_fFaultLen, 62.5f);
  EXPECT_EQ(std::make_pair(h.m_fFaultAzimuth, h.m_fFaultDip), std::make_pair(0.0f, 60.0f));
  EXPECT_EQ(std::make_pair(view->m_fViewAz, view->m_fViewAd), std::make_pair(-90.0f, 30.0f));
  EXPECT_EQ(view->m_fHalfWidth, 12.5f);
  EXPECT_EQ(view->m_fZ0, 40.0f);
  EXPECT_EQ(view->m_fEyeDist, 55.0f);
  EXPECT_EQ(view->m_fViewDist, 450.0f);
  EXPECT_EQ(view->m_fStereoShift, 80.0f);
  EXPECT_EQ(h.m_bTTypeOpen, 1);
  EXPECT_NEAR(h.m_fTTypeRatio, 0.6f, 1e-6);
  EXPECT_EQ(std::make_tuple(h.m_bUnselected, h.m_bColorBG, h.m_bRandomOrder, h.m_bEventNumbers,
                            h.m_bSolidCircles),
            std::make_tuple(1, 0, 0, 1, 0));
  EXPECT_EQ(h.m_fDiffusivity, -1.0f);  // "Diffusive front" unticked, whatever row 15 holds
  EXPECT_EQ(h.m_nMinArrivals, ns);
  EXPECT_EQ(h.m_nClassMask, mask);
  // One hint 64, on the release only.
  EXPECT_EQ(use.recorder.hints, std::vector<LONG>{HINT_LOC});

  // Ticked again, the front takes row 15's diffusivity.
  g.SetCellText(0, 15, "1");
  use.PressRedraw();
  EXPECT_NEAR(h.m_fDiffusivity, 0.5f, 1e-6);
}

TEST(WorkingSheet, ListChoicesSetThePlotTypeAndRelabelTheRange) {
  Session& s = WithEvent();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CLocView* hypo = s.frame->GetLocView(TRUE);
  s.frame->show();
  QApplication::processEvents();
  const int renders = hypo->RenderCount();
  use.Choose(1, 3, "15: C(r)-r");
  EXPECT_EQ(h.m_nPlotType, 15);
  EXPECT_EQ(use.recorder.hints, std::vector<LONG>{HINT_LOC});
  QApplication::processEvents();
  EXPECT_GT(hypo->RenderCount(), renders);  // the "Hypo" page is drawn again

  use.recorder.hints.clear();
  use.Choose(2, 7, "2: Color by b-vale");
  EXPECT_EQ(h.m_nColorMode, 2);
  char bmi[32], bmx[32];
  std::snprintf(bmi, sizeof bmi, "bmi=%.2f", h.m_fBMin);
  std::snprintf(bmx, sizeof bmx, "bmx=%.2f", h.m_fBMax);
  EXPECT_EQ(use.Text(2, 8), bmi);
  EXPECT_EQ(use.Text(3, 8), bmx);
  use.Choose(2, 7, "0: Color by time");
  EXPECT_EQ(h.m_nColorMode, 0);
  EXPECT_EQ(use.Text(2, 8), "mi=0.0");
  EXPECT_EQ(use.Text(3, 8), "mx=1.0");
  // A ticked box, like the colour mode, waits for "Redraw..".
  const int unselected = h.m_bUnselected;
  use.Grid().SetCellText(0, 13, unselected ? "0" : "1");
  EXPECT_EQ(use.Notify(0, 13, SGN_CHECK_CHANGED, unselected ? 0 : 1), 1);
  EXPECT_EQ(h.m_bUnselected, unselected);
  EXPECT_TRUE(use.recorder.hints.empty());
  use.PressRedraw();
  EXPECT_EQ(h.m_bUnselected, unselected ? 0 : 1);
}

// Shows the sheet's window and waits until it is the active one, as a user's click would
// leave it: list popups and mouse grabs need an active window.
bool ShowActive(QWidget* dialog) {
  dialog->show();
  dialog->activateWindow();
  return QTest::qWaitForWindowActive(dialog);
}

// "nD=3" typed into Mec's minimum of down motions is stored. Later, Return on the cell
// above moves the editor onto that cell; left untouched (with a click on another cell, with
// Tab, or with a click on another tab), the editor stores nothing and says nothing: the
// option keeps a value set since, and the cell its text. The sheet stored the cell's text
// again (and, for a text it had clamped, said "out of range" each time).
TEST(WorkingSheet, AnEditorLeftUntouchedStoresNothingAndSaysNothing) {
  Use use(WithEvent());
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  CDlgOper* dlg = use.Dialog();
  const SheetInput in = ShowSheetForInput(use);
  ASSERT_TRUE(in.active);
  QWidget* cells = in.cells;
  QWidget* tabs = in.tabs;
  QWidget* editor = in.editor;
  const auto settle = SettleSheet;
  const auto clickTab = [&](int sheet) { ClickSheetTab(g, tabs, sheet); };
  const auto centre = [&](int col, long row) {
    RECT r{};
    g.GetCellRect(col, row, &r);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // A click on the cell, then the text typed with the keys (the first key opens the editor).
  const auto typeInto = [&](int col, long row, const std::string& text) {
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, centre(col, row));
    settle();
    QTest::keyClick(cells, text[0]);
    settle();
    ASSERT_TRUE(g.m_editInProgress);
    QTest::keyClicks(editor, QString::fromStdString(text.substr(1)));
  };
  const auto notes = [](const plat::testing::ScriptedUi& ui) {
    int n = 0;
    for (const auto& p : ui.PaneTexts())
      n += p.text.find("out of range") != std::string::npos ||
           p.text.find("Not taken") != std::string::npos;
    return n;
  };

  clickTab(CGridFun::kMec);
  {
    plat::testing::ScriptedUi ui;
    typeInto(2, 2, "nD=3");
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, centre(1, 1));
    settle();
    ASSERT_FALSE(g.m_editInProgress);
    ASSERT_EQ(use.Text(2, 2), "nD=3");
    ASSERT_EQ(h.m_nMecMinDown, 3);
    ASSERT_EQ(notes(ui), 0);
  }
  enum Leave { kClick, kTab, kOtherTab };
  const struct {
    Leave leave;
    const char* acri;
    float want;
  } cases[] = {{kClick, "Acri=0.3", 0.3f}, {kTab, "Acri=0.4", 0.4f}, {kOtherTab, "Acri=0.5", 0.5f}};
  for (const auto& [leave, typed, acri] : cases) {
    SCOPED_TRACE(typed);
    if (g.GetCurrentSheet() != CGridFun::kMec) clickTab(CGridFun::kMec);
    plat::testing::ScriptedUi ui;
    typeInto(2, 1, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_NEAR(h.m_fMecAcri, acri, 1e-6);  // a changed text is stored as before
    ASSERT_TRUE(g.m_editInProgress);
    ASSERT_EQ(std::make_pair(g.m_editCol, g.m_editRow), std::make_pair(2, 2L));
    ASSERT_EQ(g.m_defEditCtrl.GetText(), "nD=3");
    h.m_nMecMinDown = 5;  // a value the cell's text would overwrite
    switch (leave) {
      case kClick:
        QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, centre(1, 1));
        break;
      case kTab:
        QTest::keyClick(editor, Qt::Key_Tab);
        settle();
        // Wherever Tab took the editor, untouched there too: a click ends it.
        QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, centre(1, 1));
        break;
      case kOtherTab:
        clickTab(CGridFun::kDrawOpt);
        break;
    }
    settle();
    EXPECT_FALSE(g.m_editInProgress);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(notes(ui), 0);
    EXPECT_EQ(h.m_nMecMinDown, 5);
    g.SetCurrentSheet(CGridFun::kMec);
    EXPECT_EQ(use.Text(2, 2), "nD=3");
  }
}

// Opens the drop list of a cell of the current sheet with a click on its button and
// clicks the entry `line`, both delivered as the window system delivers them (to the
// widget that holds the mouse).
void ClickListEntry(CGridFun& grid, int col, long row, const std::string& line) {
  grid.GotoCell(col, row);
  QApplication::processEvents();
  QWidget* area = SGWidgetOf(*grid.m_CUGGrid);
  QWidget* top = area->window();
  QWindow* window = top->windowHandle();
  ASSERT_NE(window, nullptr);
  RECT r;
  grid.GetCellRect(col, row, &r);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    area->mapTo(top, QPoint(r.right - 4, (r.top + r.bottom) / 2)));
  QApplication::processEvents();
  QListWidget* list = area->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(QWidget::mouseGrabber(), list);
  const auto found = list->findItems(QString::fromStdString(line), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << line;
  // Brings the entry into sight with clicks on the list's scroll bar, as a user would.
  const QRect shown = list->visibleRegion().boundingRect() & list->viewport()->geometry();
  auto entry = [&] {
    return QRect(list->viewport()->mapTo(list, list->visualItemRect(found[0]).topLeft()),
                 list->visualItemRect(found[0]).size());
  };
  for (int click = 0; click < 40 && !shown.contains(entry()); ++click) {
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << line << " lies out of sight and the list has no scroll bar";
    const QRect barShown =
        QRect(bar->mapTo(list, QPoint(0, 0)), bar->size()) & list->visibleRegion().boundingRect();
    const bool down = entry().top() >= shown.top();
    const QPoint at(barShown.center().x(), down ? barShown.bottom() - 3 : barShown.top() + 3);
    QTest::mouseClick(window, Qt::LeftButton, {}, list->mapTo(top, at));
    QApplication::processEvents();
  }
  ASSERT_TRUE(shown.contains(entry())) << line << " cannot be brought into sight by clicks";
  QTest::mouseClick(window, Qt::LeftButton, {}, list->mapTo(top, entry().center()));
  QApplication::processEvents();
  QApplication::processEvents();
}

TEST(WorkingSheet, AMouseClickOnADropListEntryChoosesIt) {
  Session& s = WithEvent();
  Use use(s);
  CAEHypo& h = use.Hypo();
  ASSERT_TRUE(ShowActive(use.Dialog()));
  // The plot-type chooser of "Draw Opt.".
  use.Grid().SetCurrentSheet(CGridFun::kDrawOpt);
  ClickListEntry(use.Grid(), 1, 3, "15: C(r)-r");
  EXPECT_EQ(h.m_nPlotType, 15);
  EXPECT_EQ(use.Text(1, 3), "15: C(r)-r");
  ClickListEntry(use.Grid(), 1, 3, "6: XZ, YZ, XY plot");
  EXPECT_EQ(h.m_nPlotType, 6);
  // Entries far below the choice the list opens at, and the last one.
  for (const auto& [type, line] : std::vector<std::pair<int, std::string>>{
           {13, "13: RV-T(3D)"}, {20, "20: FM Mean solution"}, {21, "21: Triangle diagram"}}) {
    ClickListEntry(use.Grid(), 1, 3, "6: XZ, YZ, XY plot");
    ClickListEntry(use.Grid(), 1, 3, line);
    EXPECT_EQ(h.m_nPlotType, type) << line;
  }
  // A "Do.." list of "Mec": the choice is what the button then works on.
  use.Grid().SetCurrentSheet(CGridFun::kMec);
  ClickListEntry(use.Grid(), 1, 5, "1: Selected events");
  EXPECT_EQ(use.Text(1, 5), "1: Selected events");
  EXPECT_EQ(use.Grid().GetInt(1, 5), 1);
}

// A "Do.." runs only when pressed and released on itself: a drag from "nD=6" that ends
// on the Mec tab's "Do.." does not solve (and rewrite) the current event.
TEST(WorkingSheet, ADragThatEndsOnDoRunsNothingAClickRunsIt) {
  Session& s = WithEvent();
  Use use(s);
  ASSERT_TRUE(ShowActive(use.Dialog()));
  CGridFun& grid = use.Grid();
  grid.SetCurrentSheet(CGridFun::kMec);
  ASSERT_EQ(use.Text(0, 5), "Do..");
  ASSERT_EQ(use.Text(2, 2).rfind("nD=", 0), 0u);
  grid.SetCellText(1, 5, "0: Current event");
  QApplication::processEvents();
  QWidget* area = SGWidgetOf(*grid.m_CUGGrid);
  QWidget* top = area->window();
  QWindow* window = top->windowHandle();
  auto at = [&](int col, long row) {
    RECT r;
    grid.GetCellRect(col, row, &r);
    return area->mapTo(top, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  };
  auto drag = [&](QPoint from, QPoint to) {
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int k = 1; k <= 4; ++k) QTest::mouseMove(window, from + (to - from) * k / 4);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    QApplication::processEvents();
  };
  const auto solved = [&] {
    return std::count(use.recorder.hints.begin(), use.recorder.hints.end(), HINT_SOURCE);
  };
  use.recorder.hints.clear();
  drag(at(2, 2), at(0, 5));
  EXPECT_EQ(solved(), 0);
  // Pressed on "Do..", taken off it and let go elsewhere: cancelled, and not left pressed.
  drag(at(0, 5), at(2, 2));
  EXPECT_EQ(solved(), 0);
  CSGCell button;
  grid.GetCell(0, 5, &button);
  EXPECT_EQ(button.GetBackColor(), KZ_GridFit::kButtonBack);
  drag(at(0, 5), at(0, 5));
  EXPECT_EQ(solved(), 1);
}

// On "AE DP", a value ended with Enter (the grid then edits the cell below) and one click
// on "Do..": the test curve is drawn with the new value at once.
TEST(WorkingSheet, OneClickOnDoAfterAnEntryEndedWithEnterRunsIt) {
  Session& s = WithEvent();
  Use use(s);
  ASSERT_TRUE(ShowActive(use.Dialog()));
  CGridFun& grid = use.Grid();
  use.Choose(1, 1, "0: Test AMR", CGridFun::kTTF);
  grid.SetCellText(1, 1, "0: Test AMR");
  KZ_MultiVarObj& t = *s.host->m_pSheet[0];
  t.m_strHeader[0] = "untouched";
  QApplication::processEvents();
  ASSERT_EQ(grid.StartEdit(1, 3, 0), 0);
  QApplication::processEvents();
  QWidget* editor = SGWidgetOf(*grid.m_editCtrl);
  ASSERT_TRUE(editor->hasFocus());
  QTest::keyClicks(editor, "a=2.0");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(grid.m_editInProgress, 1);  // on the cell below
  QWidget* area = SGWidgetOf(*grid.m_CUGGrid);
  QWidget* top = area->window();
  RECT r;
  grid.GetCellRect(0, 1, &r);
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                    area->mapTo(top, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
  QApplication::processEvents();
  EXPECT_EQ(grid.m_editInProgress, 0);
  EXPECT_EQ(t.m_strHeader[0], "AMR: A=2.00, B=-1.00, m=0.30\n");
}

// "F=99" typed over Draw Opt.'s flag mask and left without Enter, then a click on the Mec
// tab: the mask takes it; Mec's minimum number of first motions, in the same cell of the
// new tab, keeps its value.
TEST(WorkingSheet, AnEntryLeftForAnotherTabEndsInItsOwnCell) {
  Session& s = WithEvent();
  Use use(s);
  ASSERT_TRUE(ShowActive(use.Dialog()));
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  const int mask = h.m_nClassMask, minFM = h.m_nMecMinFM;
  g.SetCurrentSheet(CGridFun::kMec);
  const std::string mec = use.Text(1, 1);
  ASSERT_EQ(mec.rfind("nP=", 0), 0u);
  g.SetCurrentSheet(CGridFun::kDrawOpt);
  const std::string drawOpt = use.Text(1, 1);
  QApplication::processEvents();
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  RECT r{};
  g.GetCellRect(1, 1, &r);
  const QPoint b1((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, b1);
  QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, b1);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_TRUE(g.m_editInProgress);
  QTest::keyClicks(SGWidgetOf(g.m_defEditCtrl), "F=99");

  QWidget* tabs = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < tabs->width() && g.m_CUGTab->HitTab(x) != CGridFun::kMec) ++x;
  ASSERT_LT(x, tabs->width());
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, tabs->height() / 2));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(g.GetCurrentSheet(), CGridFun::kMec);
  EXPECT_EQ(g.m_editInProgress, 0);
  EXPECT_EQ(use.Text(1, 1), mec);
  EXPECT_EQ(h.m_nMecMinFM, minFM);
  EXPECT_EQ(h.m_nClassMask, 99);
  g.SetCurrentSheet(CGridFun::kDrawOpt);
  EXPECT_EQ(use.Text(1, 1), "F=99");
  g.SetCellText(1, 1, drawOpt.c_str());
  h.m_nClassMask = mask;
}

// A drop list opens at the cell's present choice and is wide enough for every entry.
TEST(WorkingSheet, ADropListOpensAtTheChoiceAndShowsWholeEntries) {
  Session& s = WithEvent();
  Use use(s);
  ASSERT_TRUE(ShowActive(use.Dialog()));
  CGridFun& grid = use.Grid();
  grid.SetCurrentSheet(CGridFun::kDrawOpt);
  ClickListEntry(grid, 1, 3, "15: C(r)-r");
  ASSERT_EQ(use.Text(1, 3), "15: C(r)-r");
  grid.GotoCell(1, 3);
  QApplication::processEvents();
  QWidget* area = SGWidgetOf(*grid.m_CUGGrid);
  QWidget* top = area->window();
  RECT r;
  grid.GetCellRect(1, 3, &r);
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                    area->mapTo(top, QPoint(r.right - 4, (r.top + r.bottom) / 2)));
  QApplication::processEvents();
  QListWidget* list = area->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(), "15: C(r)-r");
  EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(list->currentItem())));
  for (int i = 0; i < list->count(); ++i)
    EXPECT_LE(list->fontMetrics().horizontalAdvance(list->item(i)->text()),
              list->viewport()->width())
        << list->item(i)->text().toStdString();
  // Up to fifteen entries are seen without scrolling.
  const int rows = std::min(list->count(), 15);
  EXPECT_GE(list->viewport()->height(), rows * list->sizeHintForRow(0));
  QTest::keyClick(list, Qt::Key_Escape);
  QApplication::processEvents();
  // A list closed a while ago: the next click on the button opens it at once.
  QTest::qWait(CSGDropListType::kJustClosedMs + 100);
  ClickListEntry(grid, 1, 3, "6: XZ, YZ, XY plot");
  EXPECT_EQ(use.Text(1, 3), "6: XZ, YZ, XY plot");
}

TEST(WorkingSheet, SideHeadingsReachNoExecutorAndFormHelpAddresses) {
  Use use(WithEvent());
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  g.SetCurrentSheet(0);
  const int plot = h.m_nPlotType;
  EXPECT_EQ(use.Notify(-1, 3, SGN_BUTTON_CLICK), 0);
  std::string chosen = "3: M-N (wave)";
  EXPECT_EQ(g.OnCellTypeNotify(1, -1, 3, SGN_DROPLIST_SELECTED,
                               static_cast<long>(reinterpret_cast<std::intptr_t>(&chosen))),
            0);
  EXPECT_EQ(h.m_nPlotType, plot);
  EXPECT_TRUE(use.recorder.hints.empty());

  struct Case {
    int sheet, col;
    long row;
    const char* cell;
    const char* address;
  } cases[] = {
      {0, -1, 5, nullptr, "Tremvia_Opt/Opt.htm#Opt_005"},
      {0, 0, 7, "Sizes ?=Symbol", "Tremvia_Opt/Symbol.htm#Opt_007"},
      {1, 0, 12, "?=Rename", "Tremvia_Opt/Rename.htm#Utl_012"},
      {2, -1, 3, nullptr, "Tremvia_Utl/Utl.htm#Utl_003"},
      {5, 0, 120, "Fit ?=CPB", "Tremvia_Utl/CPB.htm#Utl_120"},
  };
  for (const Case& c : cases) {
    g.SetCurrentSheet(c.sheet);
    if (c.cell) g.SetCellText(c.col, c.row, c.cell);
    g.ShowHelp(c.col, c.row);
    EXPECT_EQ(g.m_strHelpAddress, c.address);
  }
  g.SetCurrentSheet(0);
}

TEST(WorkingSheet, GarbageInEveryHandledCellLeavesTheOptionBlockValid) {
  Session& s = WithEvent();
  Use use(s);
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  const std::string longText(5000, '9');
  const char* garbage[] = {"",     "abc",           "=",    "-",
                           "1e99", "-1e99",         "nan",  "-inf",
                           "=.=",  "Ns=2147483648", "\t\n", longText.c_str()};
  const struct {
    int sheet, col;
    long row;
  } handled[] = {{0, 1, 1},  {0, 2, 1},  {0, 3, 1},  {0, 1, 2},  {0, 1, 5},  {0, 2, 5},
                 {2, 1, 11}, {2, 1, 12}, {2, 1, 13}, {2, 1, 14}, {2, 2, 14}, {2, 1, 15},
                 {2, 2, 15}, {2, 1, 17}, {3, 1, 1},  {3, 2, 1},  {3, 1, 2},  {3, 2, 2}};
  auto valid = [&] {
    for (float v : {h.m_fMinCC, h.m_fAirMargin, h.m_fSampleScale, h.m_fHypoScale, h.m_fFixX,
                    h.m_fFixY, h.m_fFixZ, h.m_fMinSN, h.m_fMaxRes, h.m_fMwFcWindow, h.m_fMecAcri,
                    h.m_fFaultX, h.m_fFaultY, h.m_fFaultZ, h.m_fFaultLen, h.m_fFaultAzimuth,
                    h.m_fFaultDip, h.m_fTTypeRatio, h.m_fDiffusivity})
      if (!std::isfinite(v)) return false;
    for (int n : {h.m_nClassMask, h.m_nMinArrivals, h.m_nPickStart, h.m_nMecMinFM, h.m_nMecMinUp,
                  h.m_nMecMinDown})
      if (n < 0) return false;
    return h.m_nPickLength >= 0 && h.m_nPickLength <= 16396 && h.m_nSizeMode >= 0 &&
           h.m_nSizeMode <= 2 && h.m_nColorMode >= 0 && h.m_nColorMode <= 3 && h.m_nPlotType >= 0 &&
           h.m_nPlotType <= 21;
  };
  plat::testing::ScriptedUi ui;
  for (const char* text : garbage) {
    for (const auto& c : handled) {
      use.Type(c.sheet, c.col, c.row, text);
      g.CopyTextToClipboard(text);
      g.GotoCell(c.col, c.row);
      g.OnPopupCommand(c.col, c.row, 1, KZ_GridFit::kMenuPaste);
    }
    ASSERT_TRUE(valid()) << text;
    // The same garbage in every cell "Redraw.." and the lists read.
    g.SetCurrentSheet(0);
    for (long row = 5; row <= 16; ++row)
      for (int col = 0; col < 4; ++col) g.SetCellText(col, row, text);
    use.PressRedraw();
    use.Choose(1, 3, text);
    use.Choose(2, 7, text);
    ASSERT_TRUE(valid()) << text;
    CLocView* view = s.frame->GetLocView(FALSE);
    for (float v : {view->m_fViewAz, view->m_fViewAd, view->m_fHalfWidth, view->m_fZ0,
                    view->m_fEyeDist, view->m_fViewDist, view->m_fStereoShift})
      EXPECT_TRUE(std::isfinite(v)) << text;
  }
  EXPECT_TRUE(s.frame->m_pDlgOper->isVisible());
  s.frame->m_pDlgOper->hide();
}

}  // namespace

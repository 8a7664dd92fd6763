// Number cells of the working sheet typed with the keys, read by the commands as the check
// read them, and the main window's shortcuts with the keyboard in the sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/DlgOper.h"
#include "app/GridViewData.h"
#include "app/KZ_GridData.h"
#include "views/graph/GraphView.h"
#include "app/GridFunNumbers.h"
#include "app/MainFrm.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/RecordingDc.h"
#include "platform/testing/ScriptedUi.h"
#include "views/hypo/LocView.h"
#include "views/wave/WaveView.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;
using wstest::Session;
using wstest::Use;

namespace {

// A main window of its own for each test, on an experiment of its own: a sheet shown again
// in a later test of the same window opened its editors without taking the cell's text
// away, so that the first key typed went before it.
Session& WithEvent() {
  const std::string name = std::string("WorkingSheetCells_") +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
  const fs::path dir = wstest::CopyExperiment(name);
  // Kept for the whole run, as the program keeps its window: closing a main window while the
  // shared application object lives on is not a road the program takes.
  static std::vector<std::unique_ptr<Session>> sessions;
  sessions.push_back(std::make_unique<Session>((dir / "CUBE.00/000000.WAV").string(),
                                               (dir / "Cube.pad").string()));
  return *sessions.back();
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The working sheet shown, active, and typed into with the keys.
class Keys {
 public:
  explicit Keys(Use& use) : use_(use), g_(use.Grid()) {
    CDlgOper* dlg = use.Dialog();
    dlg->resize(900, 560);
    dlg->show();
    dlg->activateWindow();
    active = QTest::qWaitForWindowActive(dlg);
    cells = SGWidgetOf(*g_.m_CUGGrid);
    tabs = SGWidgetOf(*g_.m_CUGTab);
    editor = SGWidgetOf(g_.m_defEditCtrl);
    cells->setFocus();
    Settle();
  }
  // The tab of `sheet` clicked.
  void Tab(int sheet) {
    int x = 0;
    while (x < tabs->width() && g_.m_CUGTab->HitTab(x) != sheet) ++x;
    ASSERT_LT(x, tabs->width()) << sheet;
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, tabs->height() / 2));
    Settle();
    ASSERT_EQ(g_.GetCurrentSheet(), sheet);
  }
  QPoint Centre(int col, long row) {
    g_.GotoCell(col, row);
    Settle();
    RECT r{};
    g_.GetCellRect(col, row, &r);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // `text` typed over the cell (its first key opens the editor) and Return: whether the
  // cell took it. A refused text is taken back with Escape.
  bool Type(int col, long row, const std::string& text) {
    const QPoint at = Centre(col, row);
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    cells->setFocus();  // as the click gives it on a display
    Settle();
    QTest::keyClick(cells, text[0]);
    Settle();
    if (!g_.m_editInProgress) return false;
    QTest::keyClicks(editor, QString::fromStdString(text.substr(1)));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    const bool stayed = g_.m_editInProgress && g_.m_editCol == col && g_.m_editRow == row;
    if (stayed) {
      QTest::keyClick(editor, Qt::Key_Escape);
      Settle();
      return false;
    }
    // Return moved the editor on to the next cell, untouched: left with a click.
    if (g_.m_editInProgress) {
      QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
      Settle();
    }
    return use_.Text(col, row) == text;
  }
  bool active = false;
  QWidget* cells = nullptr;
  QWidget* tabs = nullptr;
  QWidget* editor = nullptr;

 private:
  Use& use_;
  CGridFun& g_;
};

std::string LastPane(const ScriptedUi& ui) {
  for (auto it = ui.PaneTexts().rbegin(); it != ui.PaneTexts().rend(); ++it)
    if (it->pane == 0) return it->text;
  return {};
}

// The texts the "Hypo" page draws.
std::vector<std::string> HypoTexts(CLocView* page) {
  // A page never shown has no width to draw in.
  if (page->width() < 400) page->resize(800, 600);
  plat::RecordingDc dc{plat::RecordingOptions{}};
  page->OnPrepareDC(&dc);
  page->DrawPlot(&dc);
  return dc.Texts();
}

// The "Wave" page made the main window's active view, storing nothing by itself.
CWaveView* WavePage(CMainFrame& f) {
  for (CWCTabViewContainer* c :
       {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
    for (int i = 0; i < c->GetPageCount(); ++i)
      if (auto* page = dynamic_cast<CWaveView*>(c->GetPage(i))) {
        c->SetActivePageIndex(i);
        f.SetActiveView(page);
        Settle();
        page->m_bStore = 0;
        return page;
      }
  return nullptr;
}

}  // namespace

// A float cell refused 1e39 as "not a finite number" and took 1.2e-53 as 0 without a word:
// the refusal names the cell's range, and a number the cell would hold as 0 is refused.
TEST(WorkingSheetCells, AFloatCellNamesItsRangeAndRefusesWhatItWouldHoldAsZero) {
  Session& s = WithEvent();
  Use use(s);
  CAEHypo& h = use.Hypo();
  Keys keys(use);
  ASSERT_TRUE(keys.active);
  keys.Tab(CGridFun::kDrawOpt);
  ScriptedUi ui;
  ASSERT_TRUE(keys.Type(1, 5, "1.5")) << use.Text(1, 5);
  const struct {
    const char* text;
    std::string said;
  } cases[] = {
      {"1e39", "takes numbers from -3.40282e+38 to 3.40282e+38, and \"1e39\" is not one"},
      {"-1e39", "takes numbers from -3.40282e+38 to 3.40282e+38, and \"-1e39\" is not one"},
      {"1.2e-53", "takes 0 or numbers of at least 1.4013e-45 in size, and \"1.2e-53\" would be "
                  "held as 0"},
      {"1e-400", "\"1e-400\" would be held as 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(keys.Type(1, 5, c.text));
    EXPECT_EQ(use.Text(1, 5), "1.5");
    EXPECT_EQ(h.m_fSampleScale, 1.5f);
    EXPECT_NE(LastPane(ui).find(c.said), std::string::npos) << LastPane(ui);
  }
  // The smallest a float holds apart from 0 is taken.
  EXPECT_TRUE(keys.Type(1, 5, "1e-44"));
  EXPECT_GT(h.m_fSampleScale, 0.0f);
  EXPECT_TRUE(keys.Type(1, 5, "1.5"));
  // A number in range as typed may leave the range, or become 0, once its unit is
  // converted: the cell refuses it then too.
  ASSERT_TRUE(keys.Type(2, 15, "D=0.1 m^2/s"));
  for (const char* text : {"D=1e33 km^2/s", "D=1e-40 mm^2/s"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(keys.Type(2, 15, text));
    EXPECT_EQ(use.Text(2, 15), "D=0.1 m^2/s");
    EXPECT_NE(LastPane(ui).find("once its unit is converted"), std::string::npos) << LastPane(ui);
  }
  EXPECT_TRUE(keys.Type(2, 15, "D=1e-30 mm^2/s"));
  EXPECT_TRUE(keys.Type(2, 15, "D=0.1 m^2/s"));
  use.Dialog()->hide();
  // A range's step is held as a float, as its numbers are.
  for (const char* step : {"*=1e39", "+=1e39", "+=1e-50"}) {
    SCOPED_TRACE(step);
    EXPECT_NE(WhyListNotTaken(std::string("t=0.002,2,") + step, {"a", "b"}, "", nullptr, true), "");
  }
  EXPECT_EQ(WhyListNotTaken("t=0.002,2,*=1.5", {"a", "b"}, "", nullptr, true), "");
}

// With the keyboard in the working sheet, Ctrl+O opened nothing (and the path typed next
// landed in the cell): the main window's shortcuts work in the sheet as in the window, on a
// cell and in a cell's editor alike, and the editor keeps its own edit keys.
TEST(WorkingSheetKeys, TheMainWindowsShortcutsWorkInTheSheet) {
  Session& s = WithEvent();
  Use use(s);
  CGridFun& g = use.Grid();
  Keys keys(use);
  ASSERT_TRUE(keys.active);
  keys.Tab(CGridFun::kDrawOpt);
  const QPoint at = keys.Centre(1, 5);
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, at);
  Settle();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "", std::nullopt);
    QTest::keyClick(keys.cells, Qt::Key_O, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "Ctrl+O opened nothing on a cell";
  }
  EXPECT_FALSE(g.m_editInProgress);
  // In the editor: the shortcut, and the editor's own copy and paste.
  const std::string before = use.Text(1, 5);
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, at);
  keys.cells->setFocus();
  Settle();
  QTest::keyClick(keys.cells, '7');
  Settle();
  ASSERT_TRUE(g.m_editInProgress);
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "", std::nullopt);
    QTest::keyClick(keys.editor, Qt::Key_O, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "Ctrl+O opened nothing in an editor";
  }
  if (g.m_editInProgress) {
    QTest::keyClick(keys.editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(keys.editor, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(keys.editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(keys.editor, Qt::Key_V, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(g.m_defEditCtrl.GetText(), "77");
    QTest::keyClick(keys.editor, Qt::Key_Escape);
    Settle();
  }
  EXPECT_EQ(use.Text(1, 5), before);
  // The "Wave" page's pick (Ctrl+Shift+P) from the sheet, as from the window: the page's
  // picks change, which the document then holds as unsaved work.
  ASSERT_NE(WavePage(*s.frame), nullptr);
  s.frame->UpdateAllCommandUI();  // as the window's idle time does
  use.Dialog()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(use.Dialog()));
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, at);
  Settle();
  ASSERT_FALSE(s.host->m_Host.IsModified());
  {
    ScriptedUi ui;
    QTest::keyClick(keys.cells, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
  }
  EXPECT_TRUE(s.host->m_Host.IsModified()) << "Ctrl+Shift+P did nothing in the sheet";
  s.host->m_Host.SetModifiedFlag(FALSE);
  use.Dialog()->hide();
}

// Ctrl+C and Ctrl+V on a selected cell with no editor open did nothing and said nothing: the
// cell's text (a block's, tab-separated) goes to the clipboard and the clipboard's text into
// the cell, through the checks the popup's Paste makes, and the status bar says which; a cell
// the user cannot change takes no paste, and the status bar says why.
TEST(WorkingSheetKeys, CtrlCAndCtrlVOnACellCopyAndPasteOrSayWhyNot) {
  Session& s = WithEvent();
  Use use(s);
  CGridFun& g = use.Grid();
  Keys keys(use);
  ASSERT_TRUE(keys.active);
  keys.Tab(CGridFun::kDrawOpt);
  long row = -1;
  for (long r = 0; r < g.GetRowCount() && row < 0; ++r)
    if (g.IsCellEditable(1, r) && !g.IsCellEditable(0, r) && !use.Text(0, r).empty() &&
        !use.Text(1, r).empty())
      row = r;
  ASSERT_GE(row, 0);
  const std::string title = use.Text(0, row);
  const std::string before = use.Text(1, row);
  const QPoint value = keys.Centre(1, row);
  const QPoint label = keys.Centre(0, row);
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, value);
  Settle();
  QGuiApplication::clipboard()->setText("other");
  {
    ScriptedUi ui;
    QTest::keyClick(keys.cells, Qt::Key_C, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), before);
    EXPECT_EQ(LastPane(ui), "Copied 1 cell(s) to the clipboard");
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  EXPECT_FALSE(g.m_editInProgress) << "Ctrl+C opened the cell's editor";
  // The row's title and value chosen with Shift+Right: one line, a TAB between them.
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, label);
  Settle();
  QTest::keyClick(keys.cells, Qt::Key_Right, Qt::ShiftModifier);
  {
    ScriptedUi ui;
    QTest::keyClick(keys.cells, Qt::Key_C, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), title + "\t" + before);
    EXPECT_EQ(LastPane(ui), "Copied 2 cell(s) to the clipboard");
  }
  // Pasted into the value cell, as the popup's Paste takes it.
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, value);
  Settle();
  QGuiApplication::clipboard()->setText("7");
  {
    ScriptedUi ui;
    QTest::keyClick(keys.cells, Qt::Key_V, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_EQ(use.Text(1, row), "7");
    EXPECT_EQ(LastPane(ui),
              "Pasted into row " + std::to_string(row) + ": the cell now reads \"7\"");
  }
  EXPECT_FALSE(g.m_editInProgress) << "Ctrl+V opened the cell's editor";
  // The row's title cannot be changed: nothing pasted, and the status bar says why.
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, label);
  Settle();
  {
    ScriptedUi ui;
    QTest::keyClick(keys.cells, Qt::Key_V, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_EQ(LastPane(ui), "Paste: row " + std::to_string(row) + ", column 0 (\"" + title +
                                "\") cannot be changed: nothing was pasted.");
    EXPECT_EQ(ui.Beeps().size(), 1u);
  }
  EXPECT_EQ(use.Text(0, row), title);
  // The value as it was, with the keys.
  QTest::mouseClick(keys.cells, Qt::LeftButton, Qt::NoModifier, value);
  Settle();
  QGuiApplication::clipboard()->setText(QString::fromStdString(before));
  {
    ScriptedUi ui;
    QTest::keyClick(keys.cells, Qt::Key_V, Qt::ControlModifier);
    Settle();
  }
  EXPECT_EQ(use.Text(1, row), before);
  // Ctrl let go with nothing held (a simulated release still reports Ctrl held).
  QTest::keyRelease(keys.cells, Qt::Key_Control);
  use.Dialog()->hide();
}

// A number cell is read by the reader that checked it: "D=0x10 m^2/s" passed the check as 0
// and a tail and scanf read 16 (the fronts drawn for D = 16 and 64); "+-5" passed as -5 and
// was stored as 0; the AE DP tab's "nMC=" took 2.5, 1e10 and -3 (2, 1 and 1 fits run). They
// are refused, and what is taken is what the commands use: "D=0.1 mm^2/s" is 1e-7 m^2/s (the
// unit's factor squared), drawn and labelled as such (it was 1e-4, labelled "D= 0.00m^2/s").
TEST(WorkingSheetCells, EveryCellIsReadAsItsCheckReadIt) {
  Session& s = WithEvent();
  Use use(s);
  CGridFun& g = use.Grid();
  CAEHypo& h = use.Hypo();
  Keys keys(use);
  ASSERT_TRUE(keys.active);
  keys.Tab(CGridFun::kDrawOpt);
  ScriptedUi ui;
  // Refused, each naming its cell, the cell and the option keeping their values.
  const float scale = h.m_fSampleScale;
  const struct {
    int col;
    long row;
    const char* text;
    const char* said;
  } refused[] = {
      {2, 15, "D=0x10 m^2/s", "\"D=0x10 m^2/s\" is not one"},
      {2, 15, "D=0.1 furlong/s", "\"furlong/s\" in \"D=0.1 furlong/s\" is not one"},
      {2, 15, "D=0.1 mm^2/min", "\"mm^2/min\""},
      {1, 5, "+-5", "\"+-5\" is not one"},
      {1, 5, "5mm", "\"5mm\" is not one"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const std::string before = use.Text(c.col, c.row);
    EXPECT_FALSE(keys.Type(c.col, c.row, c.text));
    EXPECT_EQ(use.Text(c.col, c.row), before);
    EXPECT_NE(LastPane(ui).find(c.said), std::string::npos) << LastPane(ui);
  }
  EXPECT_EQ(h.m_fSampleScale, scale);

  // Taken, and used as shown.
  ASSERT_TRUE(keys.Type(2, 15, "D=0.1 mm^2/s"));
  ASSERT_TRUE(keys.Type(1, 5, "+2.5"));
  EXPECT_EQ(h.m_fSampleScale, 2.5f);
  use.PressRedraw();
  EXPECT_NEAR(h.m_fDiffusivity, 1e-7, 1e-13);
  CLocView* page = s.frame->GetLocView(FALSE);
  ASSERT_NE(page, nullptr);
  const int type = h.m_nPlotType;
  h.m_nPlotType = 8;  // the D-T plot
  const std::vector<std::string> texts = HypoTexts(page);
  h.m_nPlotType = type;
  std::string labels;
  for (const std::string& t : texts)
    if (t.rfind("D=", 0) == 0) labels += t + "|";
  EXPECT_EQ(labels, "D=1e-07 m^2/s|D=4e-07 m^2/s|");
  ASSERT_TRUE(keys.Type(2, 15, "D=0.1 m^2/s"));
  use.PressRedraw();
  EXPECT_FLOAT_EQ(h.m_fDiffusivity, 0.1f);

  // The number of simulations of a prediction is a whole number a run can make.
  keys.Tab(CGridFun::kTTF);
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  ASSERT_EQ(use.Text(1, 4), "nMC=50");
  for (const char* bad : {"nMC=2.5", "nMC=1e10", "nMC=-3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(keys.Type(1, 4, bad));
    EXPECT_EQ(use.Text(1, 4), "nMC=50");
    EXPECT_NE(LastPane(ui).find("takes a whole number from 0 to 10000"), std::string::npos)
        << LastPane(ui);
  }
  ASSERT_TRUE(keys.Type(1, 4, "nMC=20"));
  EXPECT_EQ(g.GetFloat(1, 4, "=", 1), 20.0f);
  // Under an item whose row 4 holds a model's parameter, the cell takes a fraction.
  use.Choose(1, 1, "5: Test Prediction", CGridFun::kTTF);
  ASSERT_EQ(use.Text(1, 4), "alf=0.8");
  EXPECT_TRUE(keys.Type(1, 4, "alf=0.75"));
  use.Dialog()->hide();
}

// The AE DP tab's count of simulations is a whole number whatever the cell shows. Typed as a
// bare "7" (its label dropped), the cell then took 2.5, -3 and 1e10 (2, 1 and 1 fits run):
// the check looked for the label "nMC=" in the text the cell held at the time. Under the
// items that lay the count out, typed or pasted, it refuses them however it is labelled, and
// the prediction reads the count with the reader that checked it; under an item that puts a
// model's parameter there the cell takes a fraction, labelled or not.
TEST(WorkingSheetCells, TheCountOfSimulationsStaysWholeWithoutItsLabel) {
  Session& s = WithEvent();
  Use use(s);
  CGridFun& g = use.Grid();
  Keys keys(use);
  ASSERT_TRUE(keys.active);
  keys.Tab(CGridFun::kTTF);
  ScriptedUi ui;
  for (const char* item : {"6: Prediction", "7: Prediction_UC"}) {
    SCOPED_TRACE(item);
    use.Choose(1, 1, item, CGridFun::kTTF);
    ASSERT_EQ(use.Text(1, 4), "nMC=50");
    ASSERT_TRUE(keys.Type(1, 4, "7"));
    const struct {
      const char* text;
      const char* said;
    } refused[] = {{"2.5", "takes a whole number from 0 to 10000"},
                   {"-3", "takes a whole number from 0 to 10000"},
                   {"1e10", "takes a whole number from 0 to 10000"},
                   {"nMC=2.5", "takes a whole number from 0 to 10000"},
                   // a fraction that a double rounds to a whole number
                   {"9.999999999999999999", "takes a whole number from 0 to 10000"},
                   {"7 s", "\"s\" in \"7 s\" is not one"}};
    for (const auto& c : refused) {
      SCOPED_TRACE(c.text);
      EXPECT_FALSE(keys.Type(1, 4, c.text));
      EXPECT_EQ(use.Text(1, 4), "7");
      EXPECT_NE(LastPane(ui).find(c.said), std::string::npos) << LastPane(ui);
      // The same text pasted: refused in a box, the cell as it was.
      g.CopyTextToClipboard(c.text);
      g.GotoCell(1, 4);
      const std::size_t boxes = ui.MessageTexts().size();
      g.OnPopupCommand(1, 4, 1, KZ_GridFit::kMenuPaste);
      ASSERT_EQ(ui.MessageTexts().size(), boxes + 1);
      EXPECT_NE(ui.MessageTexts().back().find(c.said), std::string::npos)
          << ui.MessageTexts().back();
      EXPECT_EQ(use.Text(1, 4), "7");
    }
    long long count = -1;
    ASSERT_TRUE(g.GetWhole(1, 4, &count));
    EXPECT_EQ(count, 7);
  }
  use.Choose(1, 1, "5: Test Prediction", CGridFun::kTTF);
  EXPECT_TRUE(keys.Type(1, 4, "0.75"));
  EXPECT_TRUE(keys.Type(1, 4, "alf=0.7"));
  use.Dialog()->hide();
}

// On the main window's data page, Ctrl+C and Ctrl+V in an open cell editor are the
// editor's own: the editor's text is copied and pasted, not the cells of the sheet.
TEST(WorkingSheetKeys, CtrlCAndCtrlVInTheDataPagesCellEditorAreTheEditors) {
  Session& s = WithEvent();
  CMainFrame& f = *s.frame;
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  CGridViewData* page = f.GetGridDataView(TRUE);
  ASSERT_NE(page, nullptr);
  static KZ_MultiVarObj t;
  t.SetSize(3, 6);
  t.m_nColumns = 3;
  t.m_nRows = 6;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 6; ++r) t.m_ppData[c][r] = c * 1000 + r;
    t.m_Columns[c].SetAll(6, 0, 0, "col" + std::to_string(c), "u", c == 0 ? 1 : 2);
  }
  page->LoadData(&t, f.GetGraphView(FALSE));
  f.SetActiveView(page);
  f.UpdateAllCommandUI();
  Settle();
  KZ_GridData& g = page->Grid();
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  ASSERT_NE(cells, nullptr);
  RECT r{};
  g.GetCellRect(1, 5, &r);
  QTest::mouseClick(cells, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  cells->setFocus();
  Settle();
  const std::string cell = g.GetCellText(1, 5);
  QTest::keyClick(cells, '7');
  Settle();
  ASSERT_TRUE(g.m_editInProgress);
  QWidget* editor = SGWidgetOf(g.m_defEditCtrl);
  ASSERT_NE(editor, nullptr);
  QGuiApplication::clipboard()->setText("other");
  {
    ScriptedUi ui;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "7")
        << "the cell's text \"" << cell << "\" or the page went to the clipboard";
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(g.m_defEditCtrl.GetText(), "77");
    for (const auto& p : ui.PaneTexts()) std::printf("pane: %s\n", p.text.c_str());
  }
  if (g.m_editInProgress) {
    QTest::keyClick(editor, Qt::Key_Escape);
    Settle();
  }
  EXPECT_EQ(std::string(g.GetCellText(1, 5)), cell);
  QTest::keyRelease(cells, Qt::Key_Control);
}

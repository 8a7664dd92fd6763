// The program started in-process on a copy of the sample experiment: the main frame's
// geometry and pages, the open modes, and the frame's and application's commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTextDocumentFragment>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <cmath>

#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/GridViewData.h"
#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/Strings.h"
#include "platform/qt/Clipboard.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/FakeShell.h"
#include "platform/testing/ScriptedUi.h"
#include "views/gl/GLview.h"
#include "views/graph/GraphView.h"
#include "views/hypo/LocView.h"
#include "views/source/SourceView.h"
#include "views/timeseries/TSView.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"
#include "wincomp/splash/WCSplashWnd.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;

namespace {

using apptest::App;
using apptest::Frame;
using apptest::SamplePad;

std::vector<std::string> Titles(const CWCTabViewContainer& c) {
  std::vector<std::string> t;
  for (int i = 0; i < c.GetPageCount(); ++i) t.push_back(c.GetPageTitle(i));
  return t;
}

// Each file dialog starts where the last one chose, as the window system's does; the
// folder each one started in is kept.
struct Folders : plat::testing::ScriptedUi {
  std::optional<std::string> FileDialog(const plat::FileDialogOptions& o) override {
    started.push_back(DialogFolder());
    auto path = ScriptedUi::FileDialog(o);
    if (path) SetDialogFolder(fs::path(*path).parent_path().string());
    return path;
  }
  std::vector<std::string> started;
};

TEST(MainFrame, GeometryFollowsTheScreenSize) {
  struct Case {
    int w, h;
    MainFrameGeometry g;
  } cases[] = {
      {1920, 1080, {45, 25, 1824, 1026, 864, 145, 486}},
      {1280, 1024, {30, 24, 1216, 972, 576, 138, 460}},
      {800, 600, {19, 14, 760, 570, 360, 81, 270}},
      {640, 300, {15, 7, 608, 285, 288, 40, 135}},
  };
  for (const Case& c : cases) {
    const MainFrameGeometry g = MainFrameGeometry::ForScreen(c.w, c.h);
    EXPECT_EQ(std::make_tuple(g.x, g.y, g.cx, g.cy), std::make_tuple(c.g.x, c.g.y, c.g.cx, c.g.cy))
        << c.w << "x" << c.h;
    EXPECT_EQ(std::make_tuple(g.leftColumn, g.leftTopRow, g.rightTopRow),
              std::make_tuple(c.g.leftColumn, c.g.leftTopRow, c.g.rightTopRow))
        << c.w << "x" << c.h;
  }

  // The frame made on this screen: maximised, restored at 95 % placed at 2.5 %; the
  // splitters at their ideal sizes, top rows never below 50 pixels.
  CMainFrame& f = Frame();
  const QSize screen = f.screen()->size();
  const MainFrameGeometry g = MainFrameGeometry::ForScreen(screen.width(), screen.height());
  const plat::CREATESTRUCT& cs = f.GetCreateStruct();
  EXPECT_EQ(std::make_tuple(cs.x, cs.y, cs.cx, cs.cy), std::make_tuple(g.x, g.y, g.cx, g.cy));
  EXPECT_TRUE(cs.style & WS_MAXIMIZE);
  QApplication::processEvents();
  EXPECT_EQ(f.m_wndSplitter.sizes().at(0), g.leftColumn);
  EXPECT_EQ(f.m_wndSplitLeft.sizes().at(0), std::max(g.leftTopRow, MainFrameGeometry::kMinRow));
  EXPECT_EQ(f.m_wndSplitRight.sizes().at(0), g.rightTopRow);
  EXPECT_EQ(f.m_tabTopLeft.minimumHeight(), MainFrameGeometry::kMinRow);
  EXPECT_EQ(f.m_tabTopRight.minimumHeight(), MainFrameGeometry::kMinRow);
  // Two status panes: the stretching message pane and one of a quarter screen width.
  EXPECT_EQ(f.m_wndStatusBar.GetCount(), 2);
  EXPECT_EQ(f.m_wndStatusBar.Pane(1)->width(), screen.width() / 4);
  EXPECT_EQ(f.dockWidgetArea(f.GetBarFrame(&f.m_wndToolBar)), Qt::TopDockWidgetArea);
  EXPECT_EQ(f.m_wndToolBar.GetToolBar()->actions().size(), 50);
}

TEST(MainFrame, EveryToolbarButtonSaysWhatItDoes) {
  CMainFrame& f = Frame();
  f.show();
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  ASSERT_NE(buttons, nullptr);
  int count = 0;
  for (QToolButton* b : buttons->Buttons()) {
    if (!b) continue;
    ++count;
    const UINT id = b->defaultAction()->data().toUInt();
    const std::string tip = b->toolTip().toStdString();
    EXPECT_FALSE(tip.empty()) << id;
    EXPECT_NE(tip.find_first_not_of("0123456789"), std::string::npos) << id << " " << tip;
    // Hovering the button puts its prompt into the status bar.
    f.SetMessageText("Ready");
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), b->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(b, &enter);
    const std::string prompt = f.m_wndStatusBar.GetPaneText(0);
    EXPECT_NE(prompt, "Ready") << id;
    EXPECT_EQ(prompt, plat::Resources::Get().Prompt(id)) << id;
  }
  EXPECT_EQ(count, 37);  // 50 positions, 13 of them separators
  // The two auto-loading toggles are not speeds.
  EXPECT_EQ(plat::Resources::Get().ToolTip(32810),
            "Re-save each event's record while auto-loading (on/off)");
  EXPECT_EQ(plat::Resources::Get().ToolTip(33434), "Locate each event while auto-loading (on/off)");
}

TEST(MainFrame, FourPanesHoldTheNinePagesOfACommandLineStart) {
  CMainFrame& f = Frame();
  // The parameter file on the command line counts as it would in the Open dialog.
  EXPECT_EQ(App().m_nOpenMode, 1);
  using V = std::vector<std::string>;
  EXPECT_EQ(Titles(f.m_tabTopLeft), V{"Trace"});
  EXPECT_EQ(Titles(f.m_tabBottomLeft), (V{"TS", "Wave"}));
  EXPECT_EQ(Titles(f.m_tabTopRight), (V{"Hypo", "Event", "Output: sheet"}));
  EXPECT_EQ(Titles(f.m_tabBottomRight), (V{"Foc", "X-Ys graph", "OpenGL"}));
  EXPECT_TRUE(dynamic_cast<CTraceView*>(f.m_tabTopLeft.GetPage(0)));
  EXPECT_TRUE(dynamic_cast<CTSView*>(f.m_tabBottomLeft.GetPage(0)));
  EXPECT_TRUE(CTremviaApp::WaveViewClass()->m_pfnIsKindOf(
      dynamic_cast<plat::CObject*>(f.m_tabBottomLeft.GetPage(1))));
  EXPECT_TRUE(dynamic_cast<plat::CEditView*>(f.m_tabTopRight.GetPage(1)));
  EXPECT_TRUE(dynamic_cast<CSourceView*>(f.m_tabBottomRight.GetPage(0)));
  EXPECT_TRUE(dynamic_cast<CGLview*>(f.m_tabBottomRight.GetPage(2)));
  // Every page belongs to the one document.
  auto* doc = dynamic_cast<CTremviaDocument*>(
      dynamic_cast<plat::CView*>(f.m_tabTopLeft.GetPage(0))->GetDocument());
  ASSERT_NE(doc, nullptr);
  // Counted by the pages: the working sheet, once opened by another test, adds watches of
  // its own to the document's views.
  int pages = 0;
  for (CWCTabViewContainer* c :
       {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
    for (int i = 0; i < c->GetPageCount(); ++i, ++pages) {
      auto* v = dynamic_cast<plat::CView*>(c->GetPage(i));
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(dynamic_cast<CTremviaDocument*>(v->GetDocument()), doc) << c->GetPageTitle(i);
    }
  EXPECT_EQ(pages, 9);
  EXPECT_EQ(f.GetDoc(), &doc->Data());
  // Mode 0 shows "TS" in the bottom-left pane and the first page elsewhere.
  for (const CWCTabViewContainer* c :
       {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
    EXPECT_EQ(c->GetActivePageIndex(), 0);

  // Accessors: without the flag the active page stays, with it the page comes to front.
  EXPECT_EQ(f.GetGraphView(FALSE), f.m_tabBottomRight.GetPage(1));
  EXPECT_EQ(f.GetGridDataView(FALSE), f.m_tabTopRight.GetPage(2));
  EXPECT_EQ(f.GetLocView(FALSE), f.m_tabTopRight.GetPage(0));
  EXPECT_EQ(f.m_tabBottomRight.GetActivePageIndex(), 0);
  EXPECT_EQ(f.m_tabTopRight.GetActivePageIndex(), 0);
  EXPECT_NE(f.GetGridDataView(TRUE), nullptr);
  EXPECT_EQ(f.m_tabTopRight.GetActivePageIndex(), 2);
  EXPECT_NE(f.GetLocView(TRUE), nullptr);
  EXPECT_EQ(f.m_tabTopRight.GetActivePageIndex(), 0);
  EXPECT_NE(f.GetGraphView(TRUE), nullptr);
  EXPECT_EQ(f.m_tabBottomRight.GetActivePageIndex(), 1);
  f.m_tabBottomRight.SetActivePageIndex(0);
}

// A working-sheet result: the document's table shown on the "Output: sheet" page and
// plotted on the "X-Ys graph" page, both brought to the front.
TEST(MainFrame, ShowDataSheetBringsTheDocumentsTableToTheSheetAndTheGraph) {
  CMainFrame& f = Frame();
  KZ_MultiVarObj* t = f.GetDoc()->m_pCurSheet;
  ASSERT_NE(t, nullptr);
  t->m_nColumns = 2;
  t->m_nRows = 3;
  for (int c = 0; c < 2; ++c) {
    for (int r = 0; r < 3; ++r) t->m_ppData[c][r] = 10 * c + r;
    t->m_Columns[c].SetAll(3, 0, 30, c ? "rate" : "time", "s", c ? KZ_AXIS_Y : KZ_AXIS_X);
  }
  f.ShowDataSheet();
  CGridViewData* page = f.GetGridDataView(FALSE);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(f.m_tabTopRight.GetActivePageIndex(), 2);
  EXPECT_EQ(page->GetData(), t);
  EXPECT_EQ(page->Grid().GetCellText(1, 0), std::string("rate"));
  EXPECT_DOUBLE_EQ(page->Grid().GetCellNumber(1, 6), 12);
  EXPECT_EQ(page->Grid().GetCellText(1, -1), std::string("Y:1"));
  EXPECT_EQ(f.GetGraphView(FALSE)->GetData(), t);
  // The same experiment opened again keeps its table; another experiment's pages show
  // none of it (here, on the graph page, or to "Save as KV0").
  {
    plat::testing::ScriptedUi ui;
    ASSERT_NE(App().OpenDocumentFile(SamplePad()), nullptr);
  }
  EXPECT_EQ(page->GetData(), t);
  EXPECT_EQ(page->Grid().GetCellText(1, 0), std::string("rate"));
  const fs::path other = fs::path(TV_TEST_TMPDIR) / "OtherCube";
  fs::remove_all(other);
  fs::copy(fs::path(SamplePad()).parent_path(), other, fs::copy_options::recursive);
  {
    plat::testing::ScriptedUi ui;
    ASSERT_NE(App().OpenDocumentFile((other / "Cube.pad").string()), nullptr);
  }
  EXPECT_EQ(page->GetData(), nullptr);
  EXPECT_EQ(page->Grid().Table(1), nullptr);
  EXPECT_EQ(page->Grid().GetColumnCount(), 0);
  const char* title = page->Grid().GetCellText(1, 0);
  EXPECT_TRUE(!title || !*title) << title;
  EXPECT_EQ(f.GetGraphView(FALSE)->GetData(), nullptr);
  {
    plat::testing::ScriptedUi ui;
    ASSERT_NE(App().OpenDocumentFile(SamplePad()), nullptr);
  }
  t->SetSize(0, 0);
  t->m_nColumns = 0;
  t->m_nRows = 0;
  f.m_tabTopRight.SetActivePageIndex(0);
  f.m_tabBottomRight.SetActivePageIndex(0);
}

// An event file opened first (from the start's dialog or the command line) gives the
// same nine pages as any other file, the 3-D page among them, and shows its waveforms.
TEST(MainFrame, AFirstFileOfMode3KeepsTheOpenGLPageAndShowsWave) {
  CTremviaApp& app = App();
  plat::testing::ScriptedUi ui;
  plat::CSingleDocTemplate other(IDR_MAINFRAME, RUNTIME_CLASS(CTremviaDocument),
                                 RUNTIME_CLASS(CMainFrame), CTremviaApp::WaveViewClass());
  app.m_nOpenMode = 3;
  // An event file, as chosen in the start's file dialog, and its parameter file.
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", SamplePad());
  ASSERT_NE(other.OpenDocumentFile(
                (fs::path(SamplePad()).parent_path() / "CUBE.00" / "000000.WAV").string(), FALSE),
            nullptr);
  app.m_nOpenMode = 0;
  auto* f = dynamic_cast<CMainFrame*>(other.GetFrame());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Titles(f->m_tabBottomRight),
            (std::vector<std::string>{"Foc", "X-Ys graph", "OpenGL"}));
  EXPECT_EQ(f->m_tabBottomLeft.GetActivePageIndex(), 1);
  EXPECT_EQ(f->GetActiveView(), f->m_tabBottomLeft.GetPage(1));
  // Still so once the window is first activated: P, Loc and AEH work at once.
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  QApplication::processEvents();
  EXPECT_EQ(f->GetActiveView(), f->m_tabBottomLeft.GetPage(1));
  EXPECT_EQ(f->focusWidget(), f->m_tabBottomLeft.GetPage(1));
  for (UINT id : {32992u, 33404u, 34010u}) {
    plat::CCmdUI ui(id);
    f->UpdateCommandUI(id, &ui);
    EXPECT_TRUE(ui.m_bEnabled) << id;
  }
  f->hide();
}

TEST(TremviaApp, OpenModeComesFromTheLastThreeCharactersOfThePath) {
  const std::pair<const char*, int> cases[] = {
      {"/data/X.PAD", 1}, {"notepad", 1}, {"run.Pad", 1}, {"list.loc", 2}, {"LOC", 2},
      {"x.wav", 3},       {"e.sg2", 3},   {"ad", 3},      {"", 3},         {"a.padx", 3}};
  for (const auto& [path, mode] : cases) EXPECT_EQ(CTremviaApp::OpenModeOf(path), mode) << path;
}

TEST(MainFrame, CommandsAreRoutedAndItemsWithoutAHandlerStayDisabled) {
  CMainFrame& f = Frame();
  auto enabled = [&](UINT id) {
    plat::CCmdUI ui(id);
    f.UpdateCommandUI(id, &ui);
    return ui.m_bEnabled;
  };
  // The frame's, the application's and the class library's commands are enabled.
  for (UINT id : {ID_WORKING_SHEET, ID_RELOCATION_VP, ID_FILE_NEW, ID_FILE_OPEN, ID_APP_ABOUT,
                  ID_HOME_PAGE, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_APP_EXIT})
    EXPECT_TRUE(enabled(id)) << id;
  // A page's command goes to the active page: "Font..." (34156) is the TS page's, and
  // nothing answers it while the Trace page is active. The test sets the active page
  // itself, whatever earlier tests left, and gives it back at the end.
  plat::CView* const activeBefore = f.GetActiveView();
  auto* ts = dynamic_cast<plat::CView*>(f.m_tabBottomLeft.GetPage(0));
  auto* trace = dynamic_cast<plat::CView*>(f.m_tabTopLeft.GetPage(0));
  ASSERT_NE(dynamic_cast<CTSView*>(ts), nullptr);
  ASSERT_NE(dynamic_cast<CTraceView*>(trace), nullptr);
  f.SetActiveView(ts, FALSE);
  EXPECT_TRUE(enabled(34156));
  f.SetActiveView(trace, FALSE);
  // Menu items and buttons whose command nothing handles.
  for (UINT id : {32770u, 34217u, 34024u, 39010u, 34148u, 34156u}) EXPECT_FALSE(enabled(id)) << id;
  for (QAction* a : f.ActionsFor(34217)) EXPECT_FALSE(a->isEnabled());
  f.SetActiveView(activeBefore, FALSE);

  // File > New shows the same Open dialog as File > Open; cancelling keeps everything.
  {
    plat::testing::ScriptedUi ui;
    const int mode = App().m_nOpenMode;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", std::nullopt);
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", std::nullopt);
    EXPECT_TRUE(f.SendCommand(ID_FILE_NEW));
    EXPECT_TRUE(f.SendCommand(ID_FILE_OPEN));
    ASSERT_EQ(ui.Shown().size(), 2u);
    for (const auto& s : ui.Shown())
      EXPECT_EQ(s.filter,
                "Tremvia File(*.pad;*.wav;*.aew;*.sg2;*.lng;*.loc)|*.pad;*.wav;*.aew;*.sg2;*.lng;"
                "*.loc|");
    EXPECT_EQ(App().m_nOpenMode, mode);
    EXPECT_EQ(App().m_pMainWnd, &f);
  }
  // Help > Home Page asks the shell to open the home page maximised.
  {
    plat::testing::FakeShell shell;
    plat::Shell* old = plat::InstallShell(&shell);
    EXPECT_TRUE(f.SendCommand(ID_HOME_PAGE));
    plat::InstallShell(old);
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].verb, "open");
    EXPECT_EQ(shell.calls[0].showCmd, plat::SW_SHOWMAXIMIZED);
    // Where no browser answers, the user is told so.
    plat::testing::ScriptedUi noBrowser;
    noBrowser.ExpectMessage("The home page could not be opened", IDOK);
    shell.succeed = false;
    plat::InstallShell(&shell);
    EXPECT_TRUE(f.SendCommand(ID_HOME_PAGE));
    plat::InstallShell(old);
    EXPECT_EQ(noBrowser.Shown().size(), 1u);
  }
  // Help > About shows the About picture until a key or a click; the window deletes
  // itself when it closes and the next About makes a new one.
  ASSERT_NE(CWCSplashWnd::s_pGlobalSplash, nullptr);
  EXPECT_FALSE(CWCSplashWnd::s_pGlobalSplash->isVisible());
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(f.SendCommand(ID_APP_ABOUT));
    // The window may be gone as soon as it closes: watched, not held.
    QPointer<CWCSplashWnd> about = CWCSplashWnd::s_pGlobalSplash;
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->GetRegionPolygon().isEmpty());
    QTest::qWait(50);
    EXPECT_TRUE(about->isVisible());
    if (round == 0)
      QTest::keyClick(about, Qt::Key_Space);
    else
      QTest::mouseClick(about, Qt::LeftButton);
    EXPECT_TRUE(!about || !about->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CWCSplashWnd::s_pGlobalSplash, nullptr);
    EXPECT_TRUE(about.isNull());
  }
  QTest::qWait(10);
  // View > Toolbar hides and shows the toolbar.
  QWidget* tb = f.GetBarFrame(&f.m_wndToolBar);
  f.show();
  EXPECT_TRUE(f.SendCommand(ID_VIEW_TOOLBAR));
  EXPECT_FALSE(tb->isVisible());
  EXPECT_TRUE(f.SendCommand(ID_VIEW_TOOLBAR));
  EXPECT_TRUE(tb->isVisible());
}

// File > Open of the sample's first event file, its parameter file given when asked.
void OpenSampleEvent(const fs::path& pad) {
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File",
                      (pad.parent_path() / "CUBE.00" / "000000.WAV").string());
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "", pad.string());
  apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
}

// Every property sheet of the pages fits the screen (at most 1280 x 800 here), its OK and
// Cancel buttons inside it.
// Checks the next modal dialog to open: inside a 1280x800 screen with its OK and Cancel
// shown, then closes it.
void CheckNextDialogFits(bool* seen) {
  QTimer::singleShot(0, [seen] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    *seen = true;
    const QRect screen = dlg->screen()->availableGeometry();
    const QRect g = dlg->geometry();
    EXPECT_LE(g.width(), 1280);
    EXPECT_LE(g.height(), 800);
    EXPECT_TRUE(screen.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x"
                                    << g.height();
    for (const char* button : {"1", "2"}) {
      auto* b = dlg->findChild<QPushButton*>(button);
      if (!b) continue;
      EXPECT_TRUE(b->isVisible()) << button;
      EXPECT_TRUE(dlg->rect().contains(QRect(b->mapTo(dlg, QPoint(0, 0)), b->size()))) << button;
    }
    dlg->reject();
  });
}

TEST(MainFrame, EveryPropertySheetFitsTheScreen) {
  CMainFrame& f = Frame();
  f.show();
  struct Sheet {
    CWCTabViewContainer* pane;
    int page;
    UINT id;
  };
  const Sheet sheets[] = {{&f.m_tabBottomLeft, 0, CTSView::ID_TS_PROPERTY},
                          {&f.m_tabBottomLeft, 1, CWaveView::ID_VIEW_PROPERTY},
                          {&f.m_tabBottomRight, 1, CGraphView::ID_GRAPH_PROPERTY},
                          {&f.m_tabTopRight, 0, CLocView::ID_LOC_LOADSELECTION}};
  for (const Sheet& sh : sheets) {
    SCOPED_TRACE(sh.id);
    auto* view = dynamic_cast<plat::CView*>(sh.pane->GetPage(sh.page));
    ASSERT_NE(view, nullptr);
    bool seen = false;
    CheckNextDialogFits(&seen);
    plat::testing::ScriptedUi ui;
    view->OnCmdMsg(sh.id, nullptr);
    EXPECT_TRUE(seen);
  }
}

// Help > About chosen from the keyboard: the release of the key that chose the item comes
// after the picture opened and leaves it on screen; the next key press closes it.
TEST(MainFrame, AboutChosenFromTheKeyboardStaysUntilTheNextKey) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  plat::testing::FakeShell shell;  // a wrong item must not start a browser
  plat::Shell* oldShell = plat::InstallShell(&shell);
  // The menu opens with no item marked: the second Down marks About.
  const std::vector<std::vector<Qt::Key>> ways = {{Qt::Key_A},
                                                  {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}};
  for (const auto& keys : ways) {
    SCOPED_TRACE(keys.size());
    // The Help menu opened by a click on its title, its item chosen from the keyboard.
    QMenuBar* bar = f.menuBar();
    QAction* help = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == "&Help") help = a;
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help).center());
    QApplication::processEvents();
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    for (Qt::Key k : keys) QTest::keyClick(menu, k);
    QApplication::processEvents();
    // The window may be gone as soon as it closes: watched, not held.
    QPointer<CWCSplashWnd> about = CWCSplashWnd::s_pGlobalSplash;
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    QTest::qWait(20);
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about, Qt::Key_Space);
    EXPECT_FALSE(about->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(10);
  }
  plat::InstallShell(oldShell);
  EXPECT_TRUE(shell.calls.empty());
}

TEST(MainFrame, AnEventOpenedFromTheFileMenuIsDrawnAndLoadNextStepsToTheNext) {
  CMainFrame& f = Frame();
  f.show();
  CTremviaDoc& doc = *f.GetDoc();
  auto enabled = [&](UINT id) {
    plat::CCmdUI ui(id);
    f.UpdateCommandUI(id, &ui);
    return ui.m_bEnabled;
  };
  // A parameter file opens no event file set: nothing to step through yet.
  EXPECT_FALSE(enabled(ID_LOAD_NEXT));
  // File > Open of the first event file, then its parameter file.
  const std::string event0 = (fs::path(SamplePad()).parent_path() / "CUBE.00/000000.WAV").string();
  {
    // The parameter file is asked for in the experiment's folder.
    Folders ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", event0);
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", SamplePad());
    EXPECT_TRUE(f.SendCommand(ID_FILE_OPEN));
    ASSERT_EQ(ui.started.size(), 2u);
    EXPECT_EQ(fs::path(ui.started[1]), fs::path(SamplePad()).parent_path());
  }
  EXPECT_EQ(App().m_nOpenMode, 3);
  EXPECT_EQ(App().m_pMainWnd, &f);  // the frame and its pages are kept
  ASSERT_TRUE(doc.m_pWave);
  EXPECT_EQ(doc.m_pWave->GetNumChannels(), 16);
  EXPECT_TRUE(enabled(ID_LOAD_NEXT));

  // The "Wave" page to front: it draws the event.
  f.m_tabBottomLeft.SetActivePageIndex(1);
  auto* wave = dynamic_cast<CWaveView*>(f.m_tabBottomLeft.GetActivePage());
  ASSERT_NE(wave, nullptr);
  f.SetActiveView(wave, TRUE);
  QApplication::processEvents();
  auto ink = [&] {
    const QImage img = wave->BackingImage();
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2) n += img.pixel(x, y) != qRgb(255, 255, 255);
    return n * 4.0 / (img.width() * img.height());
  };
  EXPECT_GT(ink(), 0.01);
  // File > Load Next: the next event file, and the page is drawn again.
  {
    plat::testing::ScriptedUi ui;
    const int renders = wave->RenderCount();
    EXPECT_TRUE(f.SendCommand(ID_LOAD_NEXT));
    QApplication::processEvents();
    EXPECT_GT(wave->RenderCount(), renders);
    EXPECT_NE(doc.m_pWave->m_strPath.find("000001"), std::string::npos) << doc.m_pWave->m_strPath;
    EXPECT_GT(ink(), 0.01);
  }
  // The window as the user sees it now, kept beside the test's other files.
  f.grab().save(QString::fromStdString(std::string(TV_TEST_TMPDIR) + "/main-window-wave.png"));
  f.m_tabBottomLeft.SetActivePageIndex(0);
}

// File dialogs start in the open experiment's folder: after an event file was opened (not
// in the event's folder), and after a parameter file was refused (not in its folder).
TEST(MainFrame, FileDialogsStartInTheOpenExperimentsFolder) {
  CMainFrame& f = Frame();
  const fs::path pad = SamplePad();
  const fs::path experiment = pad.parent_path();
  const fs::path refused = fs::path(TV_TEST_TMPDIR) / "refused";
  fs::create_directories(refused);
  std::ofstream(refused / "Other.pad") << "not a parameter file\n";
  Folders ui;  // each dialog starts where the last one chose
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                      (experiment / "CUBE.00" / "000000.WAV").string());
  ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", pad.string());
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", std::nullopt);
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                      (experiment / "CUBE.00" / "000001.WAV").string());
  ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (refused / "Other.pad").string());
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", std::nullopt);
  for (int i = 0; i < 4; ++i) f.SendCommand(ID_FILE_OPEN);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ASSERT_EQ(ui.started.size(), 6u);
  EXPECT_EQ(fs::path(ui.started[2]), experiment);  // after the event was opened
  EXPECT_EQ(fs::path(ui.started[5]), experiment);  // after the refused parameter file
  EXPECT_EQ(f.GetDoc()->m_pHypo->m_strParFile, pad.string());
}

TEST(MainFrame, RelocationRunsOverTheListedRecordsAndStopsOnInput) {
  CMainFrame& f = Frame();
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_TRUE(doc.m_pHypo);
  const int n = doc.m_pHypo->GetNumAE();
  ASSERT_GT(n, 3);
  {
    // An empty event list: nothing happens.
    plat::testing::ScriptedUi ui;
    doc.ClearEventList();
    // The pages follow the list cleared here as the idle time before the command has them
    // follow it: the command's own wait cursor is counted, not a page's drawing.
    App().OnIdle(0);
    const int before = ui.WaitCursorBegins();
    f.SendCommand(ID_RELOCATION_VP);
    EXPECT_EQ(ui.PaneTexts().back().text, "No located event in the event list: nothing relocated");
    EXPECT_EQ(ui.WaitCursorBegins(), before);
  }
  {
    // The one listed event lies in the window, and none after it: every record from its
    // own on is relocated.
    plat::testing::ScriptedUi ui;
    doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, doc.WindowBegin() + 1, 5, 0, 0);
    f.SendCommand(ID_RELOCATION_VP);
    // The idle text as the command starts, a line per record, the summary.
    ASSERT_EQ(static_cast<int>(ui.PaneTexts().size()), n + 2);
    EXPECT_EQ(ui.PaneTexts()[1].text.rfind("00000:(", 0), 0u) << ui.PaneTexts()[1].text;
    EXPECT_NE(ui.PaneTexts()[1].text.find(")->("), std::string::npos);
    EXPECT_EQ(ui.PaneTexts().back().text.rfind(
                  plat::Format("Relocation of records 0 to %d: %d record(s) relocated", n - 1, n),
                  0),
              0u)
        << ui.PaneTexts().back().text;
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
  }
  {
    // Input after the third record stops the loop.
    plat::testing::ScriptedUi ui;
    doc.ClearEventList();
    doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, doc.WindowBegin() + 1, 5, 0, 0);
    ui.InputPendingAfter(2);
    f.SendCommand(ID_RELOCATION_VP);
    ASSERT_EQ(ui.PaneTexts().size(), 5u);
    const std::string said = ui.PaneTexts().back().text;
    EXPECT_NE(said.find(": 3 record(s) relocated"), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with(", stopped by input")) << said;
  }
}

// A time window that holds no listed event (after every one, or between two) relocates
// nothing and says so: the catalogue is left byte for byte.
TEST(MainFrame, RelocationOfAWindowWithoutEventsRelocatesNothing) {
  CMainFrame& f = Frame();
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_TRUE(doc.m_pHypo);
  const std::string aeh =
      (std::filesystem::path(apptest::SamplePad()).parent_path() / "Cube.aeh").string();
  auto bytes = [&] {
    std::ifstream in(aeh, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  ASSERT_FALSE(before.empty());
  const double begin = doc.WindowBegin(), end = doc.WindowEnd();
  const struct {
    double first, second;
  } lists[] = {{begin - 20, begin - 10}, {begin - 10, end + 10}};
  for (const auto& l : lists) {
    doc.ClearEventList();
    doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, l.first, 5, 1, 0);
    doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, l.second, 5, 2, 0);
    plat::testing::ScriptedUi ui;
    f.SendCommand(ID_RELOCATION_VP);
    EXPECT_EQ(ui.PaneTexts().back().text, "No event in the time window: nothing relocated");
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
    EXPECT_EQ(bytes(), before);
  }
  doc.BuildEventList(0, 999999, 1, 0);
}

// Relocation takes the window from the same origin as every page: the PEAK= time with
// its fraction of a second.
TEST(MainFrame, RelocationTakesTheWindowFromThePeakTimeWithItsFraction) {
  CMainFrame& f = Frame();
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_TRUE(doc.m_pHypo);
  CAEHypo& h = *doc.m_pHypo;
  ASSERT_GT(h.GetNumAE(), 5);
  const float frac = h.m_fStartFrac;
  h.m_fStartFrac = frac + 0.5f;
  const double begin = doc.WindowBegin();
  doc.ClearEventList();
  doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, begin - 0.2, 5, 2, 0);  // before the window
  doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, begin + 0.1, 5, 3, 0);
  doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, doc.WindowEnd() + 1, 5, 5, 0);
  plat::testing::ScriptedUi ui;
  f.SendCommand(ID_RELOCATION_VP);
  h.m_fStartFrac = frac;
  EXPECT_EQ(ui.PaneTexts().back().text.rfind("Relocation of records 3 to 4:", 0), 0u)
      << ui.PaneTexts().back().text;
}

// Relocation's account says what it wrote, what it left unchanged and what it kept and why,
// as the catalogue's bytes show it: a record whose stored X was moved 10 mm off what its
// arrivals give is written back, a record located from clearly fewer arrivals than stored is
// kept by the "no worse result" rule, and a location stored by hand and a locked record are
// kept.
TEST(MainFrame, RelocationSaysWhatItWroteAndWhatItKept) {
  apptest::FaultCopy s("RelocationAccount", 3);
  CAEHypo& h = *s.doc.m_pHypo;
  const AEHRecord shipped5 = apptest::RecordOnDisk(h, 5);
  const auto rewrite = [&](int i, const std::function<void(AEHRecord&)>& change) {
    const AEHRecord held = h.m_Rec;
    const int cur = h.m_nCurAE;
    ASSERT_TRUE(h.GetAEH(i));
    change(h.m_Rec);
    ASSERT_TRUE(h.PutAEH(i, false));
    h.m_Rec = held;
    h.m_nCurAE = cur;
  };
  rewrite(5, [](AEHRecord& r) { r.fX += 10.0f; });  // the program's result, moved
  rewrite(6, [](AEHRecord& r) {                     // a location stored by hand
    r.fX += 10.0f;
    r.reserved68[0] = static_cast<std::uint8_t>(AEH_PART_LOCATION);
  });
  rewrite(7, [](AEHRecord& r) {  // a locked record, moved
    r.fX += 10.0f;
    r.nFlags |= AEH_FLAG_LOCKED;
  });
  rewrite(8, [&](AEHRecord& r) {  // most arrivals below the S/N a location uses
    for (int k = 5; k < h.m_nSensors; ++k) r.fSN[k] = 0.0f;
  });
  s.doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 1, 0);
  double t3 = 0, t10 = 0;
  for (const auto& e : s.doc.m_EventList) {
    if (e->record == 3) t3 = e->time;
    if (e->record == 10) t10 = e->time;
  }
  s.doc.m_fTimeStart = t3 - s.doc.WindowOrigin() - 0.001;
  s.doc.m_fTimeSpan = t10 - t3 - 0.002;
  const fs::path aeh = s.dir / "Fault.aeh";
  const std::string before = apptest::Bytes(aeh);
  plat::testing::ScriptedUi ui;
  s.f.OnRelocationVp();
  const std::string after = apptest::Bytes(aeh);
  ASSERT_EQ(after.size(), before.size());
  const std::size_t size = static_cast<std::size_t>(h.m_nRecSize);
  std::vector<int> changed;
  for (int i = 3; i <= 9; ++i)
    if (before.compare(i * size, size, after, i * size, size) != 0) changed.push_back(i);
  ASSERT_FALSE(ui.PaneTexts().empty());
  const std::string said = ui.PaneTexts().back().text;
  EXPECT_EQ(said.rfind("Relocation of records 3 to 9: 7 record(s) relocated", 0), 0u) << said;
  // Written: record 5, put back where its arrivals place it; nothing else but what changed.
  EXPECT_NE(std::find(changed.begin(), changed.end(), 5), changed.end());
  EXPECT_NEAR(apptest::RecordOnDisk(h, 5).fX, shipped5.fX, 0.05f);
  std::string list;
  for (std::size_t k = 0; k < changed.size(); ++k)
    list += (k == 0 ? "" : k + 1 == changed.size() ? " and " : ", ") + std::to_string(changed[k]);
  EXPECT_NE(said.find(plat::Format("; %zu written with the new location (record%s %s)",
                                   changed.size(), changed.size() > 1 ? "s" : "", list.c_str())),
            std::string::npos)
      << said;
  // Kept, each with its reason, byte for byte.
  EXPECT_NE(said.find("; 1 kept: the relocation's result is worse than the stored location "
                      "(record 8)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("; 1 kept: stored by hand (record 6)"), std::string::npos) << said;
  EXPECT_NE(said.find("; 1 kept: locked (record 7)"), std::string::npos) << said;
  EXPECT_EQ(std::count(changed.begin(), changed.end(), 6), 0);
  EXPECT_EQ(std::count(changed.begin(), changed.end(), 7), 0);
  EXPECT_EQ(std::count(changed.begin(), changed.end(), 8), 0);
  // The rest were relocated where they are stored: said, not counted as written.
  const std::size_t same = 7 - 3 - changed.size();
  EXPECT_EQ(said.find(plat::Format("; %zu unchanged", same)) != std::string::npos, same > 0)
      << said;
  EXPECT_EQ(said.find("left"), std::string::npos) << said;
  // What the rules kept stops the run on no box: the lines on the way name the record each
  // is about, and none counts a record kept as one not saved.
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  bool worse = false, locked = false;
  for (const auto& p : ui.PaneTexts()) {
    EXPECT_EQ(p.text.find("not saved"), std::string::npos) << p.text;
    worse = worse || p.text == "Event 8: the stored location is kept.";
    locked = locked || p.text == "Record 7 is locked: it is kept as it is.";
  }
  EXPECT_TRUE(worse);
  EXPECT_TRUE(locked);
}

// Relocation with settings under which nothing locates (every arrival below the S/N
// threshold) keeps the stored locations: a failed result replaces none of them.
TEST(MainFrame, AFailedRelocationKeepsTheStoredLocations) {
  CMainFrame& f = Frame();
  const fs::path pad = apptest::SamplePad();
  // The sample's catalogue holds event times only: its first events picked, located and
  // stored.
  OpenSampleEvent(pad);
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_TRUE(doc.m_pHypo && doc.m_pHypo->m_fpAEH);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(doc.m_pWave->OpenEvent(i));
    ASSERT_TRUE(doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  }
  CAEHypo& h = *doc.m_pHypo;
  const auto bytes = [&h] {
    std::ifstream in(h.m_fpAEH->Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  doc.ClearEventList();
  doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, doc.WindowBegin() + 1, 5, 0, 0);
  {
    plat::testing::ScriptedUi ui;
    f.SendCommand(ID_RELOCATION_VP);
  }
  int located = 0;
  AEHRecord r{};
  for (int i = 0; i < h.GetNumAE(); ++i)
    if (h.GetAEH(i, &r) && h.IsLocated(r)) ++located;
  ASSERT_GT(located, 3);
  const std::string before = bytes();
  const float minSN = h.m_fMinSN;
  h.m_fMinSN = 1e9f;
  doc.ClearEventList();
  doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, doc.WindowBegin() + 1, 5, 0, 0);
  {
    plat::testing::ScriptedUi ui;
    f.SendCommand(ID_RELOCATION_VP);
  }
  h.m_fMinSN = minSN;
  EXPECT_TRUE(bytes() == before);
}

// The index of the Wave page in the bottom-left pane, -1 without one.
int WavePage(CWCTabViewContainer& pane) {
  for (int i = 0; i < pane.GetPageCount(); ++i)
    if (dynamic_cast<CWaveView*>(pane.GetPage(i))) return i;
  return -1;
}

// The toolbar's button of command `id`, or null.
QToolButton* ToolbarButton(CMainFrame& f, UINT id) {
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  if (!buttons) return nullptr;
  for (QToolButton* b : buttons->Buttons())
    if (b && b->defaultAction()->data().toUInt() == id) return b;
  return nullptr;
}

// A waveform opened with File > Open (its parameter file answered next), then a click on
// the Wave page's tab, already shown: the toolbar's P, Loc and AEH buttons work on it.
TEST(MainFrame, AClickOnTheShownWaveTabEnablesItsToolbarButtons) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  CWCTabViewContainer& pane = f.m_tabBottomLeft;
  const int wave = WavePage(pane);
  ASSERT_GE(wave, 0);
  pane.SetActivePageIndex(wave);
  // Another pane's page holds the focus, as after a click there.
  f.m_tabTopRight.GetPage(0)->setFocus();
  QApplication::processEvents();
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(wave).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
  apptest::App().OnIdle(0);
  for (UINT id : {32992u, 33404u, 34010u}) {
    QToolButton* b = ToolbarButton(f, id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_TRUE(b->isEnabled()) << id << " " << b->text().toStdString();
  }
}

// A resize of the window with the Output sheet shown beside the Wave page: the sheet's
// new layout takes no focus, so the toolbar keeps the Wave page's P, Loc and AEH lit.
TEST(MainFrame, AResizeKeepsThePageInFrontTheOneTheToolbarWorksOn) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  f.m_tabTopRight.SetActivePageIndex(2);  // "Output: sheet"
  CWCTabViewContainer& pane = f.m_tabBottomLeft;
  const int wave = WavePage(pane);
  ASSERT_GE(wave, 0);
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(wave).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
  ASSERT_EQ(f.GetActiveView(), pane.GetPage(wave));
  const QSize was = f.size();
  for (const QSize size : {QSize(was.width() - 200, was.height() - 150), was}) {
    f.resize(size);
    QTest::qWait(50);
    apptest::App().OnIdle(0);
    EXPECT_EQ(f.GetActiveView(), pane.GetPage(wave));
    for (UINT id : {32992u, 33404u, 34010u}) {
      QToolButton* b = ToolbarButton(f, id);
      ASSERT_NE(b, nullptr) << id;
      EXPECT_TRUE(b->isEnabled()) << id << " " << b->text().toStdString();
    }
  }
  f.m_tabTopRight.SetActivePageIndex(0);
  pane.SetActivePageIndex(0);
}

// The Wave page's pick, location and store from the keyboard: the Waveform menu lists
// them with their keys, the keys run them on the event shown, and Shift+F10 opens the
// popup of the page with the focus.
TEST(MainFrame, PickLocateAndStoreHaveMenuItemsAndKeysAndShiftF10OpensThePopup) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  CWCTabViewContainer& pane = f.m_tabBottomLeft;
  const int wave = WavePage(pane);
  ASSERT_GE(wave, 0);
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(wave).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
  auto* page = dynamic_cast<CWaveView*>(pane.GetPage(wave));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(f.GetActiveView(), page);
  apptest::App().OnIdle(0);

  // The menu's items, with the keys they show.
  QMenu* waveform = nullptr;
  for (QAction* a : f.menuBar()->actions())
    if (a->text() == "&Waveform") waveform = a->menu();
  ASSERT_NE(waveform, nullptr);
  std::map<UINT, std::string> items;
  for (QAction* a : waveform->actions()) items[a->data().toUInt()] = a->text().toStdString();
  EXPECT_EQ(items[32992], "&Pickup P\tCtrl+Shift+P");
  EXPECT_EQ(items[33404], "&Location\tCtrl+Shift+L");
  EXPECT_EQ(items[34010], "&Save location data (to AEH)\tCtrl+Shift+S");

  CTremviaDoc& doc = *f.GetDoc();
  CAEHypo& h = *doc.m_pHypo;
  const int event = doc.m_pWave->m_nEvent;
  AEHRecord stored{};
  ASSERT_TRUE(h.GetAEH(event, &stored));
  ASSERT_EQ(h.m_Rec.nIndex, event);
  // Pick: the arrivals come from the waveform again.
  for (int k = 0; k < h.m_nSensors; ++k) h.m_Rec.fTime[k] = -1.0f;
  QTest::keyClick(page, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
  int picked = 0;
  for (int k = 0; k < h.m_nSensors; ++k) picked += h.m_Rec.fTime[k] > 0.0f;
  EXPECT_GT(picked, 3);
  // Locate: the source comes back inside the 50 mm cube.
  h.m_Rec.fX = h.m_Rec.fY = h.m_Rec.fZ = 1000.0f;
  QTest::keyClick(page, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
  EXPECT_LT(std::fabs(h.m_Rec.fX), 30.0f);
  EXPECT_LT(std::fabs(h.m_Rec.fZ), 30.0f);
  // Store: the catalogue holds the new location.
  const float x = h.m_Rec.fX;
  QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
  AEHRecord now{};
  ASSERT_TRUE(h.GetAEH(event, &now));
  EXPECT_FLOAT_EQ(now.fX, x);
  h.m_Rec = stored;
  ASSERT_TRUE(h.PutAEH(event, false));

  // Shift+F10 on the Wave page, then on the Hypo page: each opens its own popup.
  f.m_tabTopRight.SetActivePageIndex(0);
  for (QWidget* focus : {static_cast<QWidget*>(page), f.m_tabTopRight.GetPage(0)}) {
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    focus->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    std::string first;
    QTimer::singleShot(0, [&first] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      first = menu->actions().value(0) ? menu->actions().value(0)->text().toStdString() : "";
      QTest::keyClick(menu, Qt::Key_Escape);
    });
    QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(first, focus == page ? "Pickup P" : "File for saving C(r)-r or C(t)-t data");
  }
  pane.SetActivePageIndex(0);
}

// Ctrl+S belongs to File > "Save" (the accelerator table's one key): one key event on the
// Wave page saves the event file under its own path once; "Save waveform", the same command
// by another name, shows no key of its own that would compete for it.
TEST(MainFrame, CtrlSSavesTheEventFileOnce) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  CWCTabViewContainer& pane = f.m_tabBottomLeft;
  const int wave = WavePage(pane);
  ASSERT_GE(wave, 0);
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(wave).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
  auto* page = dynamic_cast<CWaveView*>(pane.GetPage(wave));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(f.GetActiveView(), page);
  apptest::App().OnIdle(0);

  // The menu: "Save" shows the key, "Save waveform" does not, and no two actions of the
  // window carry it.
  QMenu* file = nullptr;
  for (QAction* a : f.menuBar()->actions())
    if (a->text() == "&File") file = a->menu();
  ASSERT_NE(file, nullptr);
  std::vector<std::string> saves;
  for (QAction* a : file->actions())
    if (a->data().toUInt() == 57603) saves.push_back(a->text().toStdString());
  EXPECT_EQ(saves, (std::vector<std::string>{"&Save\tCtrl+S", "&Save waveform"}));
  int carriers = 0;
  for (QAction* a : f.findChildren<QAction*>())
    carriers += a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_S);
  EXPECT_EQ(carriers, 1);

  CTremviaDoc& doc = *f.GetDoc();
  const std::string path = doc.m_pWave->m_strPath;
  std::ifstream in(path, std::ios::binary);
  const std::string before(std::istreambuf_iterator<char>(in), {});
  doc.m_pWave->m_pPickTime[0] = 123.25f;
  {
    plat::testing::ScriptedUi ui;
    QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(ui.Beeps().size(), 1u);  // saved once
  }
  CAEWave saved;
  ASSERT_TRUE(saved.Load(path));
  EXPECT_EQ(saved.m_pPickTime[0], 123.25f);
  std::ofstream(path, std::ios::binary) << before;
  pane.SetActivePageIndex(0);
}

// A click on the Wave tab while the working sheet is in front: the page the user chose
// is the one the toolbar's P, Loc and AEH work on once the main window is active again,
// not the page that held the focus before.
TEST(MainFrame, AClickOnTheWaveTabWithTheWorkingSheetInFrontMakesItTheActivePage) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  CWCTabViewContainer& pane = f.m_tabBottomLeft;
  const int wave = WavePage(pane);
  ASSERT_GE(wave, 0);
  pane.SetActivePageIndex(wave == 0 ? 1 : 0);
  // Trace clicked last.
  f.m_tabTopLeft.GetPage(0)->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(f.GetActiveView(), f.m_tabTopLeft.GetPage(0));
  f.SendCommand(ID_WORKING_SHEET);
  ASSERT_NE(f.m_pDlgOper, nullptr);
  f.m_pDlgOper->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.m_pDlgOper.get()));
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(wave).left + 8, pane.m_rcTabArea.top + 3));
  // The window system activates the window that was clicked.
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  QApplication::processEvents();
  EXPECT_EQ(pane.GetActivePageIndex(), wave);
  EXPECT_EQ(f.GetActiveView(), pane.GetPage(wave));
  f.m_pDlgOper->hide();
  pane.SetActivePageIndex(0);
}

// Whatever a page or an earlier command left in the status bar goes when the next command
// starts: a toolbar button clicked after the 3-D page's drag hint shows the idle text or
// the command's own, never the hint.
TEST(MainFrame, ACommandClearsAnotherPagesTextFromTheStatusBar) {
  CMainFrame& f = Frame();
  f.show();
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  ASSERT_NE(buttons, nullptr);
  QToolButton* zoomIn = nullptr;
  for (QToolButton* b : buttons->Buttons())
    if (b && b->defaultAction()->data().toUInt() == 34991u) zoomIn = b;
  ASSERT_NE(zoomIn, nullptr);
  apptest::App().OnIdle(0);
  ASSERT_TRUE(zoomIn->isEnabled());
  plat::testing::ScriptedUi ui;
  const std::string hint = "Drag: Rotate, <Shift>+Drag: Move, R-Drag: Zoom.";
  ui.SetPaneText(0, hint, false);
  QTest::mouseClick(zoomIn, Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_GE(ui.PaneTexts().size(), 2u);
  EXPECT_EQ(ui.PaneTexts()[1].text, "Ready");
  EXPECT_NE(ui.PaneTexts().back().text, hint);
  f.SendCommand(34992);  // zoomed out again
}

// The 3-D page's drag hint speaks of that page: the pointer moved from it onto another
// page takes the hint from the status bar, while a text that a command wrote over it stays.
TEST(MainFrame, TheDragHintGoesWhenThePointerLeavesThe3DPage) {
  CMainFrame& f = Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.m_tabBottomRight.SetActivePageIndex(2);
  f.m_tabTopRight.SetActivePageIndex(0);
  auto* gl = dynamic_cast<CGLview*>(f.m_tabBottomRight.GetPage(2));
  auto* hypo = dynamic_cast<CLocView*>(f.m_tabTopRight.GetPage(0));
  ASSERT_NE(gl, nullptr);
  ASSERT_NE(hypo, nullptr);
  QApplication::processEvents();
  QWindow* window = f.windowHandle();
  ASSERT_NE(window, nullptr);
  // The pointer as the window system moves it, over the middle of a page.
  auto moveOnto = [&](QWidget* page, int shift) {
    QTest::mouseMove(window, page->mapTo(&f, page->rect().center() + QPoint(shift, shift)));
    QApplication::processEvents();
  };
  // The program's own services, which write into the status bar.
  struct QtUi : plat::QtUiServices {
    plat::UiServices* before = plat::InstallUi(this);
    ~QtUi() override { plat::InstallUi(before); }
  } qtUi;
  plat::CStatusBar& bar = *f.GetMessageBar();
  const std::string hint = CGLview::kDragHint;
  // Twice: leaving whatever an earlier test left the pointer over may clear the bar after
  // the first move's hint.
  moveOnto(gl, 0);
  moveOnto(gl, 2);
  ASSERT_EQ(bar.GetPaneText(0), hint);
  moveOnto(hypo, 0);
  EXPECT_EQ(bar.GetPaneText(0), "Ready");

  moveOnto(gl, 5);
  ASSERT_EQ(bar.GetPaneText(0), hint);
  bar.SetPaneText(0, "No event file after event 19", FALSE);
  moveOnto(hypo, 5);
  EXPECT_EQ(bar.GetPaneText(0), "No event file after event 19");
  f.m_tabBottomRight.SetActivePageIndex(0);
}

// A toolbar button's prompt shows while the pointer rests on the button and gives the status
// bar back when it leaves: what a command said before comes back (a menu item chosen over a
// button left that button's prompt in place of what the command said), and what a command
// says while the pointer is on the button stays.
TEST(MainFrame, AToolbarPromptGivesBackWhatACommandSaidWhenThePointerLeaves) {
  CMainFrame& f = Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.m_tabTopRight.SetActivePageIndex(0);
  auto* hypo = dynamic_cast<CLocView*>(f.m_tabTopRight.GetPage(0));
  ASSERT_NE(hypo, nullptr);
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  ASSERT_NE(buttons, nullptr);
  QToolButton* ws = nullptr;
  for (QToolButton* b : buttons->Buttons())
    if (b && b->defaultAction()->data().toUInt() == ID_WORKING_SHEET) ws = b;
  ASSERT_NE(ws, nullptr);
  const std::string prompt = plat::Resources::Get().Prompt(ID_WORKING_SHEET);
  ASSERT_FALSE(prompt.empty());
  QApplication::processEvents();
  QWindow* window = f.windowHandle();
  ASSERT_NE(window, nullptr);
  auto moveOnto = [&](QWidget* w, int shift) {
    QTest::mouseMove(window, w->mapTo(&f, w->rect().center() + QPoint(shift, 0)));
    QApplication::processEvents();
  };
  struct QtUi : plat::QtUiServices {
    plat::UiServices* before = plat::InstallUi(this);
    ~QtUi() override { plat::InstallUi(before); }
  } qtUi;
  plat::CStatusBar& bar = *f.GetMessageBar();

  // The TS page's Next says which window it moved to.
  CTSView* ts = nullptr;
  for (int i = 0; i < f.m_tabBottomLeft.GetPageCount() && !ts; ++i)
    ts = dynamic_cast<CTSView*>(f.m_tabBottomLeft.GetPage(i));
  ASSERT_NE(ts, nullptr);
  plat::CView* before = f.GetActiveView();
  f.SetActiveView(ts);
  f.SendCommand(CTSView::ID_TRACE_NEXT);
  f.SendCommand(CTSView::ID_TRACE_PREVIOUS);
  f.SetActiveView(before);
  const std::string said = bar.GetPaneText(0);
  ASSERT_EQ(said.rfind("Previous: time window ", 0), 0u) << said;

  moveOnto(hypo, 0);
  moveOnto(ws, 0);
  EXPECT_EQ(bar.GetPaneText(0), prompt);
  moveOnto(hypo, 3);
  EXPECT_EQ(bar.GetPaneText(0), said);

  // Twice over, from one spot of the button to another: still the text from before.
  moveOnto(ws, 0);
  moveOnto(ws, 2);
  moveOnto(hypo, 6);
  EXPECT_EQ(bar.GetPaneText(0), said);

  moveOnto(ws, 0);
  ASSERT_EQ(bar.GetPaneText(0), prompt);
  plat::Ui().SetPaneText(0, "Event 1 loaded (000001.WAV)", true);
  moveOnto(hypo, 0);
  EXPECT_EQ(bar.GetPaneText(0), "Event 1 loaded (000001.WAV)");
}

// A file dialog that chose another folder (an export, say) does not move where the next
// command's dialogs start: they start in the experiment's folder again.
TEST(MainFrame, FileDialogsStartInTheExperimentsFolderAfterAnotherFolderWasChosen) {
  CMainFrame& f = Frame();
  const fs::path experiment = fs::path(f.GetDoc()->m_pHypo->m_strParFile).parent_path();
  ASSERT_FALSE(experiment.empty());
  Folders ui;
  ui.SetDialogFolder((fs::path(TV_TEST_TMPDIR) / "elsewhere").string());
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", std::nullopt);
  f.SendCommand(ID_FILE_OPEN);
  ASSERT_EQ(ui.started.size(), 1u);
  EXPECT_EQ(fs::path(ui.started[0]), experiment);
}

// The Event page says what it is for.
TEST(MainFrame, TheEventPageSaysWhatItIsFor) {
  auto* page = dynamic_cast<plat::CEditView*>(Frame().m_tabTopRight.GetPage(1));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Frame().m_tabTopRight.GetPageTitle(1), "Event");
  const std::string note = page->GetEditCtrl()->placeholderText().toStdString();
  EXPECT_NE(note.find("your own notes"), std::string::npos) << note;
  EXPECT_NE(note.find("not saved"), std::string::npos) << note;
}

// Opened on its parameter file (as the README starts it) the program holds no event: on
// the Wave page, chosen by a click on its tab, the toolbar's Lck and EM buttons are off, and
// a click on them changes no record, not even the one the Foc page shows.
TEST(MainFrame, LockAndEmButtonsAreOffWithoutALoadedEvent) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File", pad.string());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_FALSE(doc.HasEvent());
  ASSERT_TRUE(doc.m_pHypo->GetAEH(19));  // the record the Foc page shows
  const auto catalogue = [&] {
    std::ifstream in(pad.parent_path() / "Cube.aeh", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = catalogue();
  CWCTabViewContainer& pane = f.m_tabBottomLeft;
  const int wave = WavePage(pane);
  ASSERT_GE(wave, 0);
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(wave).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
  ASSERT_EQ(pane.GetActivePageIndex(), wave);
  apptest::App().OnIdle(0);
  plat::testing::ScriptedUi ui;
  for (UINT id : {34222u, 34231u}) {  // Lck, EM
    QToolButton* button = ToolbarButton(f, id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_FALSE(button->isEnabled()) << id;
    if (button->isVisible()) QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }
  EXPECT_EQ(catalogue(), before);
  EXPECT_FALSE(doc.m_pHypo->m_Rec.nFlags & AEH_FLAG_LOCKED);
}

// The data sheet prints: with "Output: sheet" chosen by a click on its tab, File > Print,
// Print Preview and the toolbar's Print are offered.
TEST(MainFrame, TheDataSheetOffersPrintAndPreview) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  CWCTabViewContainer& pane = f.m_tabTopRight;
  pane.SetActivePageIndex(0);
  QApplication::processEvents();
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(2).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
  ASSERT_EQ(pane.GetActivePageIndex(), 2);
  ASSERT_EQ(f.GetActiveView(), f.GetGridDataView(FALSE));
  apptest::App().OnIdle(0);
  for (UINT id : {57607u, 57609u}) {
    const auto actions = f.ActionsFor(id);
    EXPECT_FALSE(actions.empty()) << id;
    for (QAction* a : actions) EXPECT_TRUE(a->isEnabled()) << id;
  }
  // Another page's popup menu used since (it makes that page the command target and
  // leaves the keyboard focus in the sheet), then a click on the sheet's own "Sheet-2"
  // tab: the sheet is again the page that Print reaches, not the other page.
  CGridViewData* sheet = f.GetGridDataView(FALSE);
  KZ_GridData& grid = sheet->Grid();
  SGWidgetOf(*grid.m_CUGGrid)->setFocus();
  QApplication::processEvents();
  f.m_tabBottomLeft.SetActivePageIndex(0);
  auto* ts = dynamic_cast<plat::CView*>(f.m_tabBottomLeft.GetPage(0));
  ASSERT_NE(ts, nullptr);
  SGWidgetOf(*grid.m_CUGGrid)->setFocus();
  QApplication::processEvents();
  f.SetActiveView(ts);  // as the popup does
  ASSERT_EQ(f.GetActiveView(), ts);
  QWidget* tabs = SGWidgetOf(*grid.m_CUGTab);
  ASSERT_NE(tabs, nullptr);
  int x = 0;
  while (x < tabs->width() && grid.m_CUGTab->HitTab(x) != 1) ++x;
  ASSERT_LT(x, tabs->width());
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(x + 3, tabs->height() / 2));
  QApplication::processEvents();
  EXPECT_EQ(grid.GetCurrentSheet(), 1);
  EXPECT_EQ(f.GetActiveView(), sheet);
  grid.OnSheetTabClicked(0);
  pane.SetActivePageIndex(0);
}

// On a small screen (the offscreen test screen is 800 x 600) every pane keeps a usable
// share of the client area: the right-hand panes shrank to a strip of about 60 pixels,
// reachable only by dragging the splitter. The window stays on the screen.
TEST(MainFrame, OnASmallScreenEveryPaneKeepsAUsableShare) {
  CMainFrame& f = Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QApplication::processEvents();
  const QRect room = f.screen()->availableGeometry();
  EXPECT_LE(f.frameGeometry().width(), room.width());
  const int across = f.m_wndSplitter.width();
  ASSERT_GT(across, 0);
  const struct {
    const char* name;
    QWidget* pane;
  } panes[] = {{"Trace", &f.m_tabTopLeft},
               {"TS/Wave", &f.m_tabBottomLeft},
               {"Hypo/Event/Output", &f.m_tabTopRight},
               {"Foc/X-Ys/OpenGL", &f.m_tabBottomRight}};
  for (const auto& p : panes) {
    SCOPED_TRACE(p.name);
    EXPECT_GE(p.pane->width(), across * 3 / 10) << p.pane->width() << " of " << across;
    EXPECT_GE(p.pane->height(), MainFrameGeometry::kMinRow);
  }
}

// The working sheet first opens over the main window's client area: not at the screen's
// top left over the menu, nor over the corner of the "Output: sheet" page (without a
// window manager it could not be moved away).
TEST(MainFrame, TheWorkingSheetOpensOverTheClientAreaClearOfTheMenuAndTheSheetsCorner) {
  CMainFrame& f = Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  f.PlaceWorkingSheet();  // as at its first showing, should another test have moved it
  QApplication::processEvents();
  const QRect sheet = dlg->frameGeometry();
  const QRect menu(f.menuBar()->mapToGlobal(QPoint(0, 0)), f.menuBar()->size());
  const QRect client(f.centralWidget()->mapToGlobal(QPoint(0, 0)), f.centralWidget()->size());
  QWidget* output = &f.m_tabTopRight;
  const QRect corner(output->mapToGlobal(QPoint(0, 0)), QSize(40, 30));
  EXPECT_FALSE(sheet.intersects(menu)) << sheet.x() << "," << sheet.y();
  EXPECT_FALSE(sheet.intersects(corner)) << sheet.x() << "," << sheet.y();
  EXPECT_TRUE(client.intersects(sheet));
  // No page's tab bar is covered (the pages stay to be chosen), and the sheet is on the
  // screen whole: it stood on the client area's bottom, over the bottom tab bars.
  for (CWCTabViewContainer* pane :
       {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight}) {
    const RECT& r = pane->m_rcTabArea;
    const QRect bar(pane->mapToGlobal(QPoint(r.left, r.top)), QSize(r.right - r.left, r.bottom - r.top));
    EXPECT_FALSE(sheet.intersects(bar)) << pane->GetPageTitle(0) << ": sheet " << sheet.y() << ".."
                                        << sheet.bottom() << ", bar " << bar.y();
  }
  EXPECT_TRUE(f.screen()->availableGeometry().contains(sheet));
  dlg->grab().save(QString(TV_TEST_TMPDIR) + "/working-sheet-placed.png");
  dlg->hide();
}

// Escape closes the working sheet as its close button does, wherever in the sheet the
// focus is (the cells or the tab strip); while a cell is being edited Escape ends the edit
// and the sheet stays. Alt+F4 closes it too: without a window manager nothing else would.
TEST(MainFrame, EscapeClosesTheWorkingSheet) {
  CMainFrame& f = Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  for (const auto& [target, key, modifiers] :
       {std::tuple{0, Qt::Key_Escape, Qt::KeyboardModifiers()},
        std::tuple{1, Qt::Key_Escape, Qt::KeyboardModifiers()},
        std::tuple{0, Qt::Key_F4, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
    ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
    CDlgOper* dlg = f.m_pDlgOper.get();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    CGridFun& grid = dlg->m_Grid;
    QWidget* w = target == 0 ? SGWidgetOf(*grid.m_CUGGrid) : SGWidgetOf(*grid.m_CUGTab);
    ASSERT_NE(w, nullptr);
    w->setFocus();
    QTest::keyClick(w, key, modifiers);
    QApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible()) << target << " " << key;
  }
  // An edit in progress: Escape cancels it, the sheet stays, and a second Escape closes it.
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  CGridFun& grid = dlg->m_Grid;
  grid.SetCurrentSheet(CGridFun::kDrawOpt, 1);
  ASSERT_EQ(grid.StartEdit(1, 1, 0), 0);
  QApplication::processEvents();
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(dlg->isAncestorOf(editor));
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(dlg->isVisible());
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(dlg->isVisible());
}

}  // namespace

// The Edit menu shows Ctrl+C on the one item it runs, "Copy as DIB", and the key copies
// the page in front as that item does.
TEST(MainFrame, CtrlCCopiesThePageAsTheEditMenuSays) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  QMenu* edit = nullptr;
  for (QAction* a : f.menuBar()->actions())
    if (a->text() == "&Edit") edit = a->menu();
  ASSERT_NE(edit, nullptr);
  std::vector<std::string> showingKey;
  for (QAction* a : edit->actions())
    if (a->text().contains("Ctrl+C")) showingKey.push_back(a->text().toStdString());
  EXPECT_EQ(showingKey, (std::vector<std::string>{"&Copy as DIB\tCtrl+C"}));

  f.m_tabTopRight.SetActivePageIndex(0);
  QWidget* hypo = f.m_tabTopRight.GetPage(0);
  ASSERT_NE(dynamic_cast<CLocView*>(hypo), nullptr);
  hypo->setFocus();
  QApplication::processEvents();
  apptest::App().OnIdle(0);
  QApplication::clipboard()->clear();
  ASSERT_TRUE(plat::GetClipboardDib().empty());
  QTest::keyClick(hypo, Qt::Key_C, Qt::ControlModifier);
  QApplication::processEvents();
  const plat::MemBlock copied = plat::GetClipboardDib();
  EXPECT_FALSE(copied.empty());
}

// Ctrl+C and Ctrl+V pressed on a selected cell of the "Output: sheet" page, no editor open:
// the cell's text (a block's, tab-separated) goes to the clipboard and the clipboard's text
// comes into the table, as the cells' popup does, and the status bar says which; on a sheet
// that shows no table the status bar says that nothing was copied.
TEST(MainFrame, CtrlCAndCtrlVOnTheDataSheetsCellsCopyAndPaste) {
  CMainFrame& f = Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  CWCTabViewContainer& pane = f.m_tabTopRight;
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(2).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
  ASSERT_EQ(pane.GetActivePageIndex(), 2);
  CGridViewData* sheet = f.GetGridDataView(FALSE);
  KZ_GridData& g = sheet->Grid();
  KZ_MultiVarObj t;
  t.SetSize(3, 4);
  t.m_nColumns = 3;
  t.m_nRows = 4;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) t.m_ppData[c][r] = c * 10 + r;
    t.m_Columns[c].SetAll(4, 0, 0, "c" + std::to_string(c), "u", c == 0 ? 1 : 2);
  }
  sheet->LoadData(&t, f.GetGraphView(FALSE));
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  ASSERT_NE(cells, nullptr);
  const auto centre = [&g](int col, long row) {
    RECT r{};
    g.GetCellRect(col, row, &r);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  const auto text = [&g](int col, long row) {
    const char* c = g.GetCellText(col, row);
    return std::string(c ? c : "");
  };
  const auto said = [](const plat::testing::ScriptedUi& ui) {
    return ui.PaneTexts().empty() ? std::string() : ui.PaneTexts().back().text;
  };
  QTest::mouseClick(cells, Qt::LeftButton, {}, centre(1, 5));
  apptest::App().OnIdle(0);  // the window's commands as they stand for this page
  ASSERT_EQ(g.GetCurrentColumn(), 1);
  ASSERT_EQ(g.GetCurrentRow(), 5);
  ASSERT_FALSE(g.m_editInProgress);
  QGuiApplication::clipboard()->setText("before");
  {
    plat::testing::ScriptedUi ui;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text(1, 5));
    EXPECT_EQ(said(ui), "Copied 1 cell(s) to the clipboard");
  }
  // A block chosen with Shift and the arrows: its texts, a TAB between cells, a line end
  // between rows.
  QTest::mouseClick(cells, Qt::LeftButton, {}, centre(1, 4));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
  {
    plat::testing::ScriptedUi ui;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              text(1, 4) + "\t" + text(2, 4) + "\n" + text(1, 5) + "\t" + text(2, 5));
    EXPECT_EQ(said(ui), "Copied 4 cell(s) to the clipboard");
  }
  QTest::mouseClick(cells, Qt::LeftButton, {}, centre(1, 7));
  QGuiApplication::clipboard()->setText("7.5\t-8.25");
  {
    plat::testing::ScriptedUi ui;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_FALSE(said(ui).empty());
  }
  EXPECT_EQ(text(1, 7), "7.5");
  EXPECT_EQ(text(2, 7), "-8.25");
  EXPECT_EQ(t.m_ppData[1][3], 7.5);
  EXPECT_EQ(t.m_ppData[2][3], -8.25);

  // The sheet emptied: no table to copy from.
  g.ForgetTable(&t, true);
  QTest::mouseClick(cells, Qt::LeftButton, {}, centre(1, 5));
  {
    plat::testing::ScriptedUi ui;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(said(ui), "Sheet-1 holds no table: nothing was copied.");
  }
  // Ctrl let go with nothing held (a simulated release still reports Ctrl held).
  QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control);
  pane.SetActivePageIndex(0);
}

// A status text longer than the status bar's first pane (a failure-time refusal stopped
// mid-number, "before the last fitted time 539") is cut at the window's edge, which does
// not grow for it; with the pointer resting on the pane its tooltip shows the whole text,
// in a window of 800 x 600.
TEST(MainFrame, AStatusTextLongerThanItsPaneCanBeReadWholeInTheWindowOf800x600) {
  CMainFrame& f = Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const QSize was = f.size();
  f.resize(800, 600);
  QTest::qWait(50);
  struct QtUi : plat::QtUiServices {
    plat::UiServices* before = plat::InstallUi(this);
    ~QtUi() override { plat::InstallUi(before); }
  } qtUi;
  const std::string text =
      "Not predicted: the failure time's interval reaches back into the data: "
      "tc=539.1234(12.5, the fit's 95 % half-width) allows a failure before the last fitted "
      "time 539.0021, when the series had not failed; the law is not yet determined";
  plat::Ui().SetPaneText(0, text, true);
  QLabel* pane = f.m_wndStatusBar.Pane(0);
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->isVisible());
  EXPECT_LE(f.width(), 800);
  EXPECT_LT(pane->width(), pane->fontMetrics().horizontalAdvance(QString::fromStdString(text)))
      << "the text fits its pane: nothing to show";
  EXPECT_EQ(f.m_wndStatusBar.GetPaneText(0), text);
  // The pointer rests on the pane: the tooltip that comes up holds the whole text, also
  // while another window (the working sheet, whose commands report here) is the active one.
  QToolTip::hideText();
  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_FALSE(f.isActiveWindow());
  QWindow* window = f.windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint at = pane->mapTo(&f, QPoint(pane->width() / 2, pane->height() / 2));
  QTest::mouseMove(window, at - QPoint(5, 0));
  QTest::mouseMove(window, at);
  for (int i = 0; i < 60 && !QToolTip::isVisible(); ++i) QTest::qWait(50);
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString(), text);
  // What a later command says replaces it there too.
  plat::Ui().SetPaneText(0, "Ready", true);
  EXPECT_EQ(QTextDocumentFragment::fromHtml(pane->toolTip()).toPlainText().toStdString(),
            "Ready");
  QToolTip::hideText();
  f.resize(was);
}

// The "OpenGL" page as the user first meets it: the program started on the sample's
// parameter file, the page's tab clicked, and the picture the display then shows. Needs a
// display with OpenGL (run under xvfb-run on the xcb platform); skipped elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QProcess>
#include <QScreen>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/TremviaResources.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/qt/SGQtWindows.h"
#include "aecore/document/TremviaDoc.h"
#include "views/gl/GLScene.h"
#include "views/gl/GLview.h"

namespace {

bool DisplayHasOpenGL() {
  QOpenGLContext probe;
  return probe.create();
}

bool XDoTool(const QStringList& args);

// Lets the program's events run until `done` holds or `ms` milliseconds have passed; true
// when it holds. The display's input and the window system's answers take their own time,
// much longer on a loaded machine: a test waits for what it needs, never a fixed time.
bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

// Clicks the tab of page `i` of `pane` with the display's own pointer.
void ClickTabByDisplay(CWCTabViewContainer& pane, int i) {
  const RECT tab = pane.TabScreenRect(i);
  const QPoint at = pane.mapToGlobal(QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  ASSERT_TRUE(XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  ASSERT_TRUE(WaitFor([&pane, i] { return pane.GetActivePageIndex() == i; }));
}

// Runs `args` with xdotool, the display's own input (the keys reach the window that holds
// the display's focus, as a user's do), while this program's events go on; false when
// xdotool is not there.
bool XDoTool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  if (!p.waitForStarted(30000)) return false;
  while (p.state() != QProcess::NotRunning) QTest::qWait(20);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}


// Types Escape with the display's keyboard once `box` (about to run) holds the keyboard.
void EscapeOnceActive(QWidget* box) {
  auto* poll = new QTimer(box);
  QObject::connect(poll, &QTimer::timeout, box, [box, poll] {
    if (QApplication::activeWindow() != box) return;
    poll->stop();
    XDoTool({"key", "Escape"});
  });
  poll->start(20);
}

}  // namespace

// The first click on the 3-D page's tab makes Qt recreate the main window's native window;
// the display's focus then went to the root window (no window manager gives it back), and
// the first Ctrl+O did nothing until a page was clicked. The key works at once. Real
// clicks and keys through the display; first of these tests, as only the first showing of
// the page recreates the window.
TEST(GLPageOnStart, AShortcutWorksRightAfterTheTabsFirstClick) {
  plat::testing::EnsureQtApp();
  if (!DisplayHasOpenGL()) GTEST_SKIP() << "no OpenGL on this display";
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  CWCTabViewContainer& pane = f.m_tabBottomRight;
  ASSERT_EQ(pane.GetPageTitle(2), "OpenGL");
  ASSERT_NE(pane.GetActivePageIndex(), 2);
  const RECT tab = pane.TabScreenRect(2);
  const QPoint at = pane.mapToGlobal(QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  if (!XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}))
    GTEST_SKIP() << "no xdotool";
  ASSERT_TRUE(WaitFor([&pane] { return pane.GetActivePageIndex() == 2; }));
  // The main window takes the keyboard back by itself (a user's key typed before that
  // would go nowhere too); the key is typed once it has.
  const auto mainHasKeyboard = [&f] { return QApplication::activeWindow() == &f; };
  EXPECT_TRUE(WaitFor(mainHasKeyboard)) << "the main window did not take the keyboard back";
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File", std::nullopt);
  ASSERT_TRUE(XDoTool({"key", "ctrl+o"}));
  EXPECT_TRUE(WaitFor([&ui] { return ui.PendingExpectations() == 0u; }))
      << "Ctrl+O did nothing after the tab's click";
  // And after a click on another tab and back.
  ClickTabByDisplay(pane, 0);
  ClickTabByDisplay(pane, 2);
  EXPECT_TRUE(WaitFor(mainHasKeyboard));
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File", std::nullopt);
  ASSERT_TRUE(XDoTool({"key", "ctrl+o"}));
  EXPECT_TRUE(WaitFor([&ui] { return ui.PendingExpectations() == 0u; }));
  pane.SetActivePageIndex(0);
}

TEST(GLPageOnStart, ClickingItsTabShowsTheSpecimenAndEvents) {
  plat::testing::EnsureQtApp();
  if (!DisplayHasOpenGL()) GTEST_SKIP() << "no OpenGL on this display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  CWCTabViewContainer& pane = f.m_tabBottomRight;
  ASSERT_EQ(pane.GetPageTitle(2), "OpenGL");
  ASSERT_NE(pane.GetActivePageIndex(), 2);
  const RECT tab = pane.TabScreenRect(2);
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  auto* page = dynamic_cast<CGLview*>(pane.GetPage(2));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(pane.GetActivePageIndex(), 2);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
  QTest::qWait(300);  // the page's first frame composed into the window

  // What the display shows of the page: white, the blue specimen outline and the events'
  // coloured spheres and crosses; a page that stayed blank has only the white.
  const QPoint at = page->mapTo(&f, QPoint(0, 0));
  const QImage shown = f.screen()
                           ->grabWindow(f.winId(), at.x(), at.y(), page->width(), page->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shown.isNull());
  int blue = 0, other = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb p = shown.pixel(x, y);
      const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
      const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
      if (hi - lo <= 80) continue;
      if (qBlue(p) > 150 && qRed(p) < 80 && qGreen(p) < 80)
        ++blue;
      else
        ++other;
    }
  EXPECT_GT(blue, 200) << "the specimen outline";
  EXPECT_GT(other, 50) << "the events";
}

namespace {

// What the display shows of `w`, in the main window's pixels.
QImage Shown(CMainFrame& f, QWidget* w) {
  const QPoint at = w->mapTo(&f, QPoint(0, 0));
  return f.screen()
      ->grabWindow(f.winId(), at.x(), at.y(), w->width(), w->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

int Differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

void ClickTab(CWCTabViewContainer& pane, int i) {
  const RECT tab = pane.TabScreenRect(i);
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  QTest::qWait(300);
}

// A fresh copy of the sample experiment in the test's folder `name`: its parameter file.
std::string CopyOfFault(const char* name) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(TV_TEST_TMPDIR) / name;
  fs::remove_all(copy);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", copy, fs::copy_options::recursive);
  return (copy / "Fault.pad").string();
}

void OpenWithTheFileMenu(const std::string& pad) {
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File", pad);
  apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  QTest::qWait(300);
}

}  // namespace

// File > Open of another experiment with the 3-D page in front: the page draws the new
// specimen and events at once, and again after another tab was clicked and it came back.
TEST(GLPageOnStart, FollowsFileOpenOfAnotherExperiment) {
  plat::testing::EnsureQtApp();
  if (!DisplayHasOpenGL()) GTEST_SKIP() << "no OpenGL on this display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  CWCTabViewContainer& pane = f.m_tabBottomRight;
  ClickTab(pane, 2);
  auto* page = dynamic_cast<CGLview*>(pane.GetPage(2));
  ASSERT_NE(page, nullptr);
  const QImage cube = Shown(f, page);

  OpenWithTheFileMenu(CopyOfFault("GLFollows"));
  const QImage fault = Shown(f, page);
  // Both specimens are 50 mm cubes with the sensors at other places, and only the second
  // experiment has events in its window: a few hundred pixels tell them apart.
  EXPECT_GT(Differing(cube, fault), 200) << "the page still shows the first experiment";
  ClickTab(pane, 0);
  ClickTab(pane, 2);
  EXPECT_LT(Differing(fault, Shown(f, page)), 50);

  OpenWithTheFileMenu(apptest::SamplePad());
  EXPECT_LT(Differing(cube, Shown(f, page)), 50) << "the first experiment is shown again";
  ClickTab(pane, 0);
}

// The 3-D page behind another tab makes no scene for the updates and list changes it
// cannot show (at a million events each would cost more than the pages in sight); brought
// to the front, it shows the scene the document gives now.
TEST(GLPageOnStart, BehindAnotherTabItMakesItsSceneWhenShown) {
  plat::testing::EnsureQtApp();
  if (!DisplayHasOpenGL()) GTEST_SKIP() << "no OpenGL on this display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  CWCTabViewContainer& pane = f.m_tabBottomRight;
  ClickTab(pane, 0);
  OpenWithTheFileMenu(CopyOfFault("GLBehind"));
  auto* page = dynamic_cast<CGLview*>(pane.GetPage(2));
  ASSERT_NE(page, nullptr);
  CTremviaDoc& doc = *page->GetData();
  const auto fresh = [&doc] {
    return BuildGLScene(doc, GLSceneScale(doc.m_pHypo->m_fDiameter, doc.m_pHypo->m_fSizeZ))
        .spheres.size();
  };
  ClickTab(pane, 2);
  const std::size_t whole = page->Scene().spheres.size();
  ASSERT_GT(whole, 100u);
  EXPECT_EQ(whole, fresh());
  ClickTab(pane, 0);
  doc.m_fTimeSpan /= 2;  // half the window: fewer events to show
  doc.m_Host.UpdateAllViews(nullptr, 0, nullptr);
  EXPECT_EQ(page->Scene().spheres.size(), whole) << "made while behind another page";
  ClickTab(pane, 2);
  EXPECT_EQ(page->Scene().spheres.size(), fresh());
  EXPECT_LT(page->Scene().spheres.size(), whole);
  OpenWithTheFileMenu(apptest::SamplePad());
  ClickTab(pane, 0);
}

// A mark with the 3-D page in front (the Wave page's EM, which writes the record and tells
// no page) is drawn into the page's scene as the command ends, without a whole build; the
// scene is then the one a whole build gives, the mark on and off again.
TEST(GLPageOnStart, AMarkIsDrawnIntoTheSceneAsTheCommandEnds) {
  plat::testing::EnsureQtApp();
  if (!DisplayHasOpenGL()) GTEST_SKIP() << "no OpenGL on this display";
  apptest::FaultCopy copy("GLMark", 10);
  CWCTabViewContainer& pane = copy.f.m_tabBottomRight;
  pane.SetActivePageIndex(2);
  QApplication::processEvents();
  auto* page = dynamic_cast<CGLview*>(pane.GetPage(2));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->isVisible());
  copy.f.SetActiveView(dynamic_cast<plat::CView*>(copy.wave));
  const int builds = page->SceneBuilds(), updates = page->SceneUpdates();
  ASSERT_GT(page->Scene().nSpheres, 100);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(copy.f.SendCommand(CWaveView::ID_WAVE_EM));
    EXPECT_EQ(page->SceneUpdates(), updates + k);
    const GLScene whole =
        BuildGLScene(copy.doc, GLSceneScale(copy.doc.m_pHypo->m_fDiameter, copy.doc.m_pHypo->m_fSizeZ));
    const GLScene& shown = page->Scene();
    ASSERT_EQ(shown.spheres.size(), whole.spheres.size());
    ASSERT_EQ(shown.crosses.size(), whole.crosses.size());
    EXPECT_EQ(std::memcmp(shown.spheres.data(), whole.spheres.data(),
                          whole.spheres.size() * sizeof(GLSphere)),
              0);
    EXPECT_EQ(std::memcmp(shown.crosses.data(), whole.crosses.data(),
                          whole.crosses.size() * sizeof(GLVertex)),
              0);
    EXPECT_EQ(shown.records, whole.records);
  }
  EXPECT_EQ(page->SceneBuilds(), builds);
}

// The working sheet with the display's own keys (no window manager): Escape right after the
// sheet opens closes it (the keys went to the main window until a click into the sheet),
// and after a cell typed and ended with Enter one Escape closes it (the sheet had opened the
// next cell's editor by itself, and the first Escape only cancelled that). The value typed
// stays in its cell.
TEST(GLPageOnStart, TheWorkingSheetClosesOnOneEscapeFromTheDisplay) {
  plat::testing::EnsureQtApp();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  // The sheet takes the keyboard by itself: the display's answer is waited for, not clicked.
  EXPECT_TRUE(WaitFor([dlg] { return QApplication::activeWindow() == dlg; }))
      << "the sheet did not take the keyboard when it opened";
  if (!XDoTool({"key", "Escape"})) GTEST_SKIP() << "no xdotool";
  EXPECT_TRUE(WaitFor([dlg] { return !dlg->isVisible(); }))
      << "Escape right after the sheet opened";
  dlg->hide();

  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  CGridFun& grid = dlg->m_Grid;
  grid.SetCurrentSheet(CGridFun::kDrawOpt, 1);
  QTest::qWait(300);
  const std::string before = grid.GetCellText(1, 5) ? grid.GetCellText(1, 5) : "";
  RECT cell{};
  grid.GetCellRect(1, 5, &cell);
  QWidget* cells = SGWidgetOf(*grid.m_CUGGrid);
  ASSERT_NE(cells, nullptr);
  const QPoint at = cells->mapToGlobal(QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
  ASSERT_TRUE(WaitFor([dlg] { return QApplication::activeWindow() == dlg; }));
  ASSERT_TRUE(XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  ASSERT_TRUE(WaitFor([&grid] {
    return grid.GetCurrentColumn() == 1 && grid.GetCurrentRow() == 5;
  }));
  ASSERT_TRUE(XDoTool({"type", "7"}));
  ASSERT_TRUE(WaitFor([&grid] { return grid.m_editInProgress != 0; }));
  ASSERT_TRUE(XDoTool({"key", "Return"}));
  // Enter ends the edit and the sheet opens the next cell's editor by itself.
  ASSERT_TRUE(WaitFor([&grid] {
    const char* t = grid.GetCellText(1, 5);
    return t && std::string(t) == "7" && grid.m_editInProgress != 0;
  }));
  ASSERT_TRUE(dlg->isVisible());
  ASSERT_TRUE(XDoTool({"key", "Escape"}));
  EXPECT_TRUE(WaitFor([dlg] { return !dlg->isVisible(); }))
      << "one Escape after a cell ended with Enter";
  EXPECT_EQ(std::string(grid.GetCellText(1, 5) ? grid.GetCellText(1, 5) : ""), "7");
  grid.SetCellText(1, 5, before.c_str());
  dlg->hide();
}

// A box or the working sheet closed from the keyboard leaves the display's focus with no
// window (no window manager gives it back), and the main window's shortcuts did nothing
// until a page was clicked: the main window takes the focus, and Ctrl+O works at once.
TEST(GLPageOnStart, AShortcutWorksRightAfterABoxOrTheSheetCloses) {
  plat::testing::EnsureQtApp();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const std::function<void()> closers[] = {
      [&] {
        QMessageBox box(QMessageBox::Information, "Box", "closed by Escape", QMessageBox::Ok, &f);
        EscapeOnceActive(&box);
        box.exec();
      },
      [&] {
        ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
        CDlgOper* sheet = f.m_pDlgOper.get();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        ASSERT_TRUE(WaitFor([sheet] { return QApplication::activeWindow() == sheet; }));
        XDoTool({"key", "Escape"});
        EXPECT_TRUE(WaitFor([sheet] { return !sheet->isVisible(); }));
      },
  };
  for (const auto& close : closers) {
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    close();
    // The main window takes the keyboard back by itself; the key is typed once it has.
    EXPECT_TRUE(WaitFor([&f] { return QApplication::activeWindow() == &f; }))
        << "the main window did not take the keyboard back";
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File", std::nullopt);
    if (!XDoTool({"key", "ctrl+o"})) GTEST_SKIP() << "no xdotool";
    EXPECT_TRUE(WaitFor([&ui] { return ui.PendingExpectations() == 0u; }))
        << "Ctrl+O did nothing after the window closed";
  }
  // A box (parented to the main window, as the program's are) opened while the working
  // sheet holds the keyboard gives it back to the sheet: its Escape then closes the sheet
  // (the keys went to the main window, where they are its shortcuts).
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
  {
    QMessageBox box(QMessageBox::Information, "Box", "from the sheet", QMessageBox::Ok, &f);
    EscapeOnceActive(&box);
    box.exec();
  }
  EXPECT_TRUE(WaitFor([dlg] { return QApplication::activeWindow() == dlg; }))
      << "the sheet did not get the keyboard back from the box";
  ASSERT_TRUE(XDoTool({"key", "Escape"}));
  EXPECT_TRUE(WaitFor([dlg] { return !dlg->isVisible(); }))
      << "the sheet did not get the keyboard back from the box";
  dlg->hide();
}

// The 3-D page's popup: "Rotation 2 AVI" while the page's timer drives another mode starts
// no film beside it, and says so in one box instead of doing nothing; no file is asked for.
TEST(GLPageOnStart, RotationToAviWhileTheTimerRunsAnotherModeSaysSo) {
  plat::testing::EnsureQtApp();
  if (!DisplayHasOpenGL()) GTEST_SKIP() << "no OpenGL on this display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ClickTab(f.m_tabBottomRight, 2);
  auto* page = dynamic_cast<CGLview*>(f.m_tabBottomRight.GetPage(2));
  ASSERT_NE(page, nullptr);
  page->m_nTimerMode = 12;  // redrawing only
  {
    plat::testing::ScriptedUi ui;  // a file dialog would fail the test: none is expected
    ui.ExpectMessage("timer is busy", IDOK);
    EXPECT_TRUE(apptest::ChooseFromPopup(page, CGLview::ID_GL_AVI));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
  }
  EXPECT_EQ(page->m_nTimerMode, 12);
  EXPECT_FALSE(page->HasTimer(CGLview::TIMER_AVI));
  page->m_nTimerMode = 0;
  ClickTab(f.m_tabBottomRight, 0);
}

// Once the 3-D page has been shown, the pages that paint straight into the window draw as
// before (not black), and File > Exit with the working sheet open ends the program.
// Last of this program's tests: it ends the application's event loop.
TEST(GLPageOnStart, ZPagesBesideItDrawAndFileExitEndsTheProgram) {
  plat::testing::EnsureQtApp();
  if (!DisplayHasOpenGL()) GTEST_SKIP() << "no OpenGL on this display";
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ClickTab(f.m_tabBottomRight, 2);
  // The Trace page (top left) and the Wave page drawn anew after the 3-D page came.
  QWidget* trace = f.m_tabTopLeft.GetPage(0);
  trace->update();
  QTest::qWait(300);
  const QImage shown = Shown(f, trace);
  int black = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) black += qGray(shown.pixel(x, y)) < 40;
  EXPECT_LT(black, shown.width() * shown.height() / 5) << "the Trace page is black";

  f.SendCommand(ID_WORKING_SHEET);
  ASSERT_NE(f.m_pDlgOper, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.m_pDlgOper.get()));
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  plat::testing::ScriptedUi ui;  // a question about unsaved changes is answered No
  // File > Exit with the mouse, inside the event loop the program runs.
  QTimer::singleShot(0, [&f] {
    QMenuBar* bar = f.menuBar();
    for (QAction* a : bar->actions())
      if (a->text() == "&File") QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a->text() == "E&xit") QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
  });
  // Should the program go on, the loop is ended after a while with another code.
  QTimer::singleShot(10000, [] { QApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 0) << "File > Exit left the program running";
  EXPECT_FALSE(f.isVisible());
}

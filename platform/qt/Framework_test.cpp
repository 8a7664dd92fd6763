#include "platform/qt/Framework.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QDir>
#include <QMenu>
#include <functional>
#include <memory>
#include <string>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/qt/testing/QtTestApp.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"

namespace plat {
namespace {

constexpr LONG kHintNow = 0x1000;

// A view that records its updates; with `paintNow` it paints at once on kHintNow.
class RecordingView : public CView {
 public:
  void OnUpdate(CView* sender, LONG hint, void* object) override {
    updates.push_back({sender, hint, object});
    Invalidate(TRUE);
    if (paintNow && (hint & kHintNow)) UpdateWindow();
  }
  void OnDraw(CDC* dc) override {
    ++draws;
    dc->FillSolidRect(RECT{0, 0, 10, 10}, RGB(0, 0, 0));
  }
  struct Update {
    CView* sender;
    LONG hint;
    void* object;
  };
  std::vector<Update> updates;
  bool paintNow = false;
  int draws = 0;
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApp(); }
};

TEST_F(FrameworkTest, UpdateAllViewsSkipsTheSenderAndHintNowPaintsBeforeReturning) {
  CDocument doc;
  RecordingView a, b, c;
  b.paintNow = true;
  for (RecordingView* v : {&a, &b, &c}) {
    doc.AddView(v);
    v->resize(40, 30);
    v->show();
  }
  QCoreApplication::processEvents();
  const int drawsB = b.draws, drawsA = a.draws;

  int object = 0;
  doc.UpdateAllViews(&c, kHintNow | 0x4, &object);
  // b painted inside the call; a only invalidated; c, the sender, was not told.
  EXPECT_EQ(b.draws, drawsB + 1);
  EXPECT_EQ(a.draws, drawsA);
  EXPECT_TRUE(a.IsStale());
  ASSERT_EQ(a.updates.size(), 1u);
  EXPECT_EQ(a.updates[0].sender, &c);
  EXPECT_EQ(a.updates[0].hint, kHintNow | 0x4);
  EXPECT_EQ(a.updates[0].object, &object);
  EXPECT_TRUE(c.updates.empty());

  // A sender that is no view of the document reaches every view as null.
  doc.UpdateAllViews(&object, 8);
  EXPECT_EQ(c.updates.size(), 1u);
  EXPECT_EQ(c.updates[0].sender, nullptr);
  // Two invalidations before the next paint cost one drawing.
  doc.UpdateAllViews(nullptr, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(a.draws, drawsA + 1);
}

TEST_F(FrameworkTest, InitialUpdateIsAnUpdateWithHintZero) {
  CDocument doc;
  RecordingView v;
  doc.AddView(&v);
  v.OnInitialUpdate();
  ASSERT_EQ(v.updates.size(), 1u);
  EXPECT_EQ(v.updates[0].hint, 0);
  EXPECT_EQ(v.updates[0].sender, nullptr);
}

// A page that draws a list kept elsewhere: it follows the list's count of changes.
class ListView : public CView {
 public:
  explicit ListView(const std::uint64_t& changes) : changes_(changes) {}
  std::uint64_t ListChanges() const override { return changes_; }
  void OnListMoved() override { ++moved; }
  void OnDraw(CDC*) override {}
  void OnLButtonDown(UINT, POINT) override { ++const_cast<std::uint64_t&>(changes_); }
  int moved = 0;

 private:
  const std::uint64_t& changes_;
};

// A command that changes the list without telling any page (a record store) has the pages
// on the screen follow as it ends, not at the next idle time; a page behind another
// follows when it is shown; a command run from inside another leaves following to the
// outer one; a click on a page that changes the list is followed as it ends too.
TEST_F(FrameworkTest, PagesInSightFollowTheListAsACommandEnds) {
  CWinApp app("Test");
  CDocument doc;
  CFrameWnd frame;
  std::uint64_t changes = 0;
  auto* shown = new ListView(changes);
  auto* behind = new ListView(changes);
  auto* box = new QWidget;
  shown->setParent(box);
  behind->setParent(box);
  shown->resize(40, 30);
  frame.setCentralWidget(box);
  for (ListView* v : {shown, behind}) doc.AddView(v);
  frame.SetActiveView(shown);
  frame.show();
  behind->hide();
  QCoreApplication::processEvents();
  shown->NoteListShown();
  behind->NoteListShown();
  int movedInside = -1;
  frame.MapCommand(300, [&] { ++changes; });
  frame.MapCommand(301, [&] {
    frame.SendCommand(300);
    movedInside = shown->moved;
  });

  ASSERT_TRUE(frame.SendCommand(300));
  EXPECT_EQ(shown->moved, 1);
  EXPECT_EQ(behind->moved, 0);
  ASSERT_TRUE(frame.SendCommand(301));
  EXPECT_EQ(movedInside, 1) << "no page follows while the outer command runs";
  EXPECT_EQ(shown->moved, 2);
  EXPECT_EQ(behind->moved, 0);
  behind->show();
  EXPECT_EQ(behind->moved, 1);
  behind->hide();

  testing::WindowClick(shown, Qt::LeftButton, QPoint(5, 5));
  EXPECT_EQ(changes, 3u);
  EXPECT_EQ(shown->moved, 3);
  EXPECT_EQ(behind->moved, 1);
}

// Commands go view, document, frame, application; the first table that maps the id wins,
// and an id nobody maps is disabled.
TEST_F(FrameworkTest, CommandsRouteViewDocumentFrameApplication) {
  CWinApp app("Test");
  CDocument doc;
  CFrameWnd frame;
  auto* view = new RecordingView;
  doc.AddView(view);
  frame.setCentralWidget(view);
  frame.SetActiveView(view);
  std::vector<std::string> ran;
  auto record = [&](std::string who) { return [&ran, who] { ran.push_back(who); }; };
  view->MapCommand(100, record("view"));
  doc.MapCommand(100, record("doc"));
  doc.MapCommand(101, record("doc"));
  frame.MapCommand(101, record("frame"));
  frame.MapCommand(102, record("frame"));
  app.MapCommand(102, record("app"));
  app.MapCommand(103, record("app"));
  // Update handlers: 104 disabled by the view although the frame runs it; 105 checked.
  frame.MapCommand(104, record("frame"));
  view->MapUpdate(104, [](CCmdUI* ui) { ui->Enable(FALSE); });
  app.MapCommand(105, record("app"));
  app.MapUpdate(105, [](CCmdUI* ui) { ui->SetCheck(1); });
  // A range handler receives the id.
  UINT rangeId = 0;
  frame.MapCommandRange(200, 209, [&](UINT id) { rangeId = id; });

  struct Case {
    UINT id;
    const char* handler;  // "" for none
    bool enabled;
    int check;
  } cases[] = {
      {100, "view", true, 0}, {101, "doc", true, 0}, {102, "frame", true, 0}, {103, "app", true, 0},
      {104, "", false, 0},    {105, "app", true, 1}, {106, "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CCmdUI ui;
    frame.UpdateCommandUI(c.id, &ui);
    EXPECT_EQ(ui.m_bEnabled, c.enabled);
    EXPECT_EQ(ui.m_nCheck, c.check);
    ran.clear();
    EXPECT_EQ(frame.SendCommand(c.id), *c.handler != 0);
    EXPECT_EQ(ran, *c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{});
  }
  EXPECT_TRUE(frame.SendCommand(203));
  EXPECT_EQ(rangeId, 203u);

  // Menu items and toolbar buttons take the update handlers' state.
  Resources::Get().SetMenu(
      9001,
      {MenuItem{
          0, "&Test", {MenuItem{105, "Checked", {}}, MenuItem{}, MenuItem{106, "None", {}}}}});
  Resources::Get().SetToolBar(9002, {100, ID_SEPARATOR, 104});
  ASSERT_TRUE(frame.LoadMenu(9001));
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&frame, TBSTYLE_FLAT, CBRS_TOP | CBRS_GRIPPER));
  ASSERT_TRUE(bar.LoadToolBar(9002));
  frame.UpdateAllCommandUI();
  ASSERT_EQ(frame.ActionsFor(105).size(), 1u);
  EXPECT_TRUE(frame.ActionsFor(105)[0]->isChecked());
  EXPECT_FALSE(frame.ActionsFor(106)[0]->isEnabled());
  EXPECT_TRUE(bar.ButtonAction(0)->isEnabled());
  EXPECT_EQ(bar.ButtonAction(1), nullptr);
  EXPECT_FALSE(bar.ButtonAction(2)->isEnabled());
  // Triggering the button runs the view's handler through the frame.
  ran.clear();
  bar.ButtonAction(0)->trigger();
  EXPECT_EQ(ran, std::vector<std::string>{"view"});
}

// Prompts come from the string table: the text before "\n" in the status bar when an
// item is hovered, the text after it as the button's tooltip; "Ready" when idle.
TEST_F(FrameworkTest, CommandPromptsAndIdleText) {
  CFrameWnd frame;
  CStatusBar status;
  ASSERT_TRUE(status.Create(&frame));
  const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR};
  ASSERT_TRUE(status.SetIndicators(panes, 2));
  EXPECT_EQ(status.GetPaneText(0), "Ready");
  Resources::Get().SetString(34205, "Show working sheets\nWorking sheet");
  Resources::Get().SetToolBar(9004, {34205});
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&frame, TBSTYLE_FLAT, CBRS_TOP));
  ASSERT_TRUE(bar.LoadToolBar(9004));
  EXPECT_EQ(bar.ButtonAction(0)->toolTip().toStdString(), "Working sheet");
  bar.ButtonAction(0)->hover();
  EXPECT_EQ(status.GetPaneText(0), "Show working sheets");
}

// A frame taken down while shown hides its toolbar's buttons on the way; the prompt's end
// that a hovered button's hiding calls would then reach a message bar its subclass has
// already destroyed (the main frame's is a member, gone before its widget). The bar here
// outlives the frame, so the call shows as the prompt taken off. Only a window system's
// window takes the frame down that way (offscreen, the prompt's end is never reached).
TEST(FrameworkOnDisplay, AFrameTakenDownWhileShownLeavesItsMessageBarAlone) {
  testing::EnsureQtApp();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a window system's display";
  CStatusBar status;
  auto frame = std::make_unique<CFrameWnd>();
  ASSERT_TRUE(status.Create(frame.get()));
  const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR};
  ASSERT_TRUE(status.SetIndicators(panes, 2));
  Resources::Get().SetString(34205, "Show working sheets\nWorking sheet");
  Resources::Get().SetToolBar(9004, {34205});
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(frame.get(), TBSTYLE_FLAT, CBRS_TOP));
  ASSERT_TRUE(bar.LoadToolBar(9004));
  frame->show();
  QApplication::processEvents();
  QWidget* button = nullptr;
  for (QObject* o : bar.ButtonAction(0)->associatedObjects())
    if (auto* w = qobject_cast<QWidget*>(o); w && !qobject_cast<QMenu*>(w)) button = w;
  ASSERT_NE(button, nullptr);
  // Installed before the prompt's own filter, this one sees the button hidden after it.
  std::string atHide;
  struct Watch : QObject {
    std::function<void()> onHide;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide && onHide) onHide();
      return false;
    }
  } watch;
  watch.onHide = [&] {
    if (atHide.empty()) atHide = status.GetPaneText(0);
  };
  button->installEventFilter(&watch);
  bar.ButtonAction(0)->hover();
  ASSERT_EQ(status.GetPaneText(0), "Show working sheets");
  frame.reset();
  EXPECT_EQ(atHide, "Show working sheets");
}

// A message longer than the window is cut at its edge; the window keeps its width.
TEST_F(FrameworkTest, ALongStatusMessageDoesNotWidenTheWindow) {
  CFrameWnd frame;
  CStatusBar status;
  ASSERT_TRUE(status.Create(&frame));
  const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR};
  ASSERT_TRUE(status.SetIndicators(panes, 2));
  frame.resize(600, 400);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  const std::string text(400, 'x');
  for (int i = 0; i < 3; ++i) {
    status.SetPaneText(0, text + std::to_string(i), TRUE);
    QApplication::processEvents();
    EXPECT_EQ(frame.width(), 600);
    EXPECT_LT(frame.minimumSizeHint().width(), 600);
  }
  EXPECT_EQ(status.GetPaneText(0), text + "2");
}

TEST_F(FrameworkTest, AcceleratorsFireTheirCommand) {
  CFrameWnd frame;
  int fired = 0;
  frame.MapCommand(ID_FILE_PRINT, [&] { ++fired; });
  Resources::Get().SetAccelerators(9003, {{"Ctrl+P", ID_FILE_PRINT}});
  ASSERT_TRUE(frame.LoadAccelTable(9003));
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  frame.UpdateAllCommandUI();
  QTest::keyClick(&frame, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(fired, 1);
}

class TimerView : public CView {
 public:
  void OnTimer(UINT id) override {
    ticks[id]++;
    if (id == 2 && ticks[id] == 1) SetTimer(2, 5);  // re-set inside its own tick
  }
  std::map<UINT, int> ticks;
};

TEST_F(FrameworkTest, TimersRunPerWindowById) {
  TimerView a, b;
  a.SetTimer(1, 5);
  a.SetTimer(2, 5);
  b.SetTimer(1, 5);
  EXPECT_EQ(a.SetTimer(1, 10), 1u);  // setting a running id restarts it: still one timer
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 2000 && (a.ticks[1] < 3 || a.ticks[2] < 3 || b.ticks[1] < 3))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_GE(a.ticks[1], 3);
  EXPECT_GE(a.ticks[2], 3);
  EXPECT_GE(b.ticks[1], 3);
  EXPECT_TRUE(a.KillTimer(1));
  EXPECT_FALSE(a.KillTimer(1));
  EXPECT_FALSE(a.HasTimer(1));
  EXPECT_TRUE(b.HasTimer(1));  // the other window's timer 1 runs on
  const int stopped = a.ticks[1];
  QTest::qWait(60);
  EXPECT_EQ(a.ticks[1], stopped);
  EXPECT_GT(b.ticks[1], 3);
}

// The program's own settings, opened by a test, are a file in the test binary's scratch
// folder: tests never touch the user's recent-file list.
TEST_F(FrameworkTest, TestsKeepTheirSettingsInTheirScratchFolder) {
  const QString scratch = QDir(TV_TEST_TMPDIR).absolutePath();
  QSettings s("Berit TAM", "Tremvia");
  EXPECT_TRUE(QFileInfo(s.fileName()).absoluteFilePath().startsWith(scratch + "/"))
      << s.fileName().toStdString();
  EXPECT_FALSE(s.fileName().startsWith(QDir::homePath() + "/.config/"))
      << s.fileName().toStdString();
}

TEST_F(FrameworkTest, RecentFilesAndPreviewPagesPersistInTheSettingsFile) {
  QTemporaryDir dir;
  const std::string ini = dir.filePath("settings.ini").toStdString();
  {
    CWinApp app("Tremvia");
    app.SetRegistryKey("Berit TAM");
    app.SetProfileFile(ini);
    app.LoadStdProfileSettings(4);
    ASSERT_EQ(app.GetRecentFileList()->GetCount(), 0);
    for (const char* f : {"/d/a.pad", "/d/b.wav", "/d/c.loc", "/d/d.aew", "/d/e.sg2", "/d/b.wav"})
      app.AddToRecentFileList(f);
    app.SetPreviewPages(2);
    app.ExitInstance();
  }
  CWinApp app("Tremvia");
  app.SetProfileFile(ini);
  app.LoadStdProfileSettings(4);
  const CRecentFileList& mru = *app.GetRecentFileList();
  ASSERT_EQ(mru.GetCount(), 4);
  EXPECT_EQ(mru[0], "/d/b.wav");  // most recent first, no duplicate
  EXPECT_EQ(mru[1], "/d/e.sg2");
  EXPECT_EQ(mru[2], "/d/d.aew");
  EXPECT_EQ(mru[3], "/d/c.loc");
  EXPECT_EQ(app.GetPreviewPages(), 2);
  EXPECT_TRUE(app.WriteProfileInt("Settings", "X", 7));
  EXPECT_EQ(app.GetProfileInt("Settings", "X", 0), 7);
  EXPECT_EQ(app.GetProfileInt("Settings", "Missing", -3), -3);
}

// Settings are written only into a settings file: an experiment's file, or any file that
// is not one, is refused as the profile file and stays as it was when a setting is written.
TEST_F(FrameworkTest, TheProfileFileIsOnlyASettingsFile) {
  QTemporaryDir dir;
  auto put = [&](const char* name, const std::string& bytes) {
    const std::string p = dir.filePath(name).toStdString();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  const std::string pad = put("Fault.pad", "PEAK=2020/01/01 10:00:00\nSENSORS=4\n");
  const std::string wave = put("000005.WAV", std::string("\x01\x00\x02\x00", 4));
  const std::string renamed = put("data.ini", std::string("AEW\x00\x10\x00", 6));
  const std::string settings = put("own.ini", "[Settings]\nPreviewPages=2\n");
  CWinApp app("Tremvia");
  for (const std::string& p : {pad, wave, renamed, dir.filePath("Fault.aeh").toStdString()}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(app.SetProfileFile(p));
  }
  ASSERT_TRUE(app.SetProfileFile(dir.filePath("new.ini").toStdString()));  // not there yet
  ASSERT_TRUE(app.SetProfileFile(settings));
  EXPECT_FALSE(app.SetProfileFile(pad));
  EXPECT_TRUE(app.WriteProfileInt("Settings", "X", 7));
  EXPECT_EQ(app.GetProfileInt("Settings", "PreviewPages", 0), 2);  // still the settings file
  EXPECT_EQ(app.GetProfileInt("Settings", "X", 0), 7);
  std::ifstream in(pad);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "PEAK=2020/01/01 10:00:00\nSENSORS=4\n");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("Fault.aeh")));
}

// The single-document open flow: the first open builds document and frame (views
// included) before the document reads the file; a failed first open leaves no window;
// later opens reuse document, frame and views.
class OpenDoc : public CDocument {
 public:
  BOOL OnOpenDocument(const std::string& path) override {
    opened.push_back(path);
    framesAtOpen.push_back(AfxGetMainWnd() != nullptr);
    return path.find("bad") == std::string::npos;
  }
  std::vector<std::string> opened;
  std::vector<bool> framesAtOpen;
};

TEST_F(FrameworkTest, SingleDocumentTemplateOpenFlow) {
  QTemporaryDir dir;
  CWinApp app("Tremvia");
  app.SetProfileFile(dir.filePath("s.ini").toStdString());
  app.LoadStdProfileSettings(4);
  auto* tmpl = new CSingleDocTemplate(9010, RUNTIME_CLASS(OpenDoc), RUNTIME_CLASS(CFrameWnd),
                                      RUNTIME_CLASS(RecordingView));
  app.AddDocTemplate(tmpl);

  EXPECT_EQ(app.OpenDocumentFile("/x/bad.pad"), nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(tmpl->GetDocument(), nullptr);

  auto* doc = dynamic_cast<OpenDoc*>(app.OpenDocumentFile("/x/first.wav"));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(app.m_pMainWnd, nullptr);
  EXPECT_EQ(doc->framesAtOpen, std::vector<bool>{true});
  ASSERT_EQ(doc->GetViews().size(), 1u);
  auto* view = static_cast<RecordingView*>(doc->GetViews()[0]);
  ASSERT_EQ(view->updates.size(), 1u);  // OnInitialUpdate -> OnUpdate(0)
  EXPECT_EQ(view->updates[0].hint, 0);
  EXPECT_EQ(doc->GetTitle(), "first.wav");
  EXPECT_EQ(app.m_pMainWnd->GetActiveView(), view);
  EXPECT_EQ(Ui().DialogFolder(), "/x");  // the next file dialog starts beside it

  CFrameWnd* frame = app.m_pMainWnd;
  EXPECT_EQ(app.OpenDocumentFile("/x/second.loc"), doc);
  EXPECT_EQ(app.m_pMainWnd, frame);
  EXPECT_EQ(doc->GetViews().size(), 1u);
  EXPECT_EQ(view->updates.size(), 2u);
  // A failed later open leaves document and frame in place.
  EXPECT_EQ(app.OpenDocumentFile("/x/bad2.pad"), nullptr);
  EXPECT_EQ(app.m_pMainWnd, frame);
  EXPECT_EQ(app.GetRecentFileList()->GetCount(), 2);
  EXPECT_EQ((*app.GetRecentFileList())[0], "/x/second.loc");
  app.CloseAllDocuments();
}

// A file that cannot be read is refused with its name and the system's reason.
TEST_F(FrameworkTest, FailedOpenNamesTheFileAndTheReason) {
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("Failed to open document.", IDOK);
  CDocument doc;
  EXPECT_FALSE(doc.OnOpenDocument("/no/such/folder/run.pad"));
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_NE(ui.MessageTexts()[0].find("/no/such/folder/run.pad"), std::string::npos);
  EXPECT_NE(ui.MessageTexts()[0].find("No such file or directory"), std::string::npos);
}

TEST_F(FrameworkTest, NextAndPreviousPaneMoveTheActiveView) {
  CFrameWnd frame;
  auto* cols = new CSplitterWnd;
  ASSERT_TRUE(cols->CreateStatic(&frame, 1, 2));
  auto* left = new CSplitterWnd;
  ASSERT_TRUE(left->CreateStatic(cols, 0, 0, 2, 1));
  RecordingView *topLeft = new RecordingView, *bottomLeft = new RecordingView,
                *right = new RecordingView;
  left->SetPane(0, 0, topLeft);
  left->SetPane(1, 0, bottomLeft);
  cols->SetPane(0, 1, right);
  frame.setCentralWidget(cols);
  frame.resize(400, 300);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ASSERT_EQ(frame.VisibleViews(), (std::vector<CView*>{topLeft, bottomLeft, right}));
  frame.SetActiveView(topLeft);
  std::vector<CView*> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(frame.SendCommand(ID_NEXT_PANE));
    seen.push_back(frame.GetActiveView());
  }
  EXPECT_EQ(seen, (std::vector<CView*>{bottomLeft, right, topLeft}));
  ASSERT_TRUE(frame.SendCommand(ID_PREV_PANE));
  EXPECT_EQ(frame.GetActiveView(), right);
}

// A static splitter keeps the ideal sizes of its leading panes; the last takes the rest.
TEST_F(FrameworkTest, SplitterPanesKeepTheirIdealSizes) {
  CFrameWnd frame;
  auto* cols = new CSplitterWnd;
  ASSERT_TRUE(cols->CreateStatic(&frame, 1, 2));
  auto* left = new CSplitterWnd;
  ASSERT_TRUE(left->CreateStatic(cols, 0, 0, 2, 1));
  frame.setCentralWidget(cols);
  cols->SetColumnInfo(0, 300, 0);
  left->SetRowInfo(0, 90, 50);
  frame.resize(800, 600);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  EXPECT_EQ(cols->GetPane(0, 0), left);
  EXPECT_EQ(left->width(), 300);
  EXPECT_EQ(left->GetPane(0, 0)->height(), 90);
  frame.resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(left->width(), 300);
  EXPECT_EQ(left->GetPane(0, 0)->height(), 90);
  EXPECT_GT(cols->GetPane(0, 1)->width(), 600);
}

TEST_F(FrameworkTest, ScrollViewMapsHimetricAndScrollPosition) {
  class Page : public CScrollView {};
  Page v;
  v.resize(300, 200);
  v.SetScrollSizes(MM_HIMETRIC, SIZE{27000, 23000});
  const int dpi = v.LogPixelsX();
  const LONG devW = static_cast<LONG>(std::lround(27000.0 * dpi / 2540));
  EXPECT_EQ(v.GetDeviceTotalSize().cx, devW);
  EXPECT_TRUE(v.HasScrollBar(SB_HORZ));
  EXPECT_TRUE(v.HasScrollBar(SB_VERT));
  v.ScrollToDevicePosition(POINT{50, 40});
  EXPECT_EQ(v.GetDeviceScrollPosition().x, 50);
  POINT logical = v.GetScrollPosition();
  EXPECT_NEAR(logical.x, 50 * 2540 / dpi, 2);
  EXPECT_NEAR(logical.y, -40 * 2540 / dpi, 2);
  QImage img(10, 10, QImage::Format_RGB32);
  CImageDC dc(&img, dpi, dpi);
  v.OnPrepareDC(&dc);
  EXPECT_EQ(dc.GetMapMode(), MM_HIMETRIC);
  EXPECT_EQ(dc.GetViewportOrg().x, -50);
  EXPECT_EQ(dc.GetViewportOrg().y, -40);
  // Beyond the end the position stops at total minus client size.
  v.ScrollToDevicePosition(POINT{100000, -5});
  RECT client;
  v.GetClientRect(&client);
  EXPECT_EQ(v.GetDeviceScrollPosition().x, devW - client.right);
  EXPECT_EQ(v.GetDeviceScrollPosition().y, 0);
  SCROLLINFO si;
  ASSERT_TRUE(v.GetScrollInfo(SB_HORZ, &si));
  EXPECT_EQ(si.nMax, devW - 1);
  EXPECT_EQ(si.nPos, v.GetDeviceScrollPosition().x);
  int told = 0;
  v.SetScrollListener([&] { ++told; });
  v.SetScrollPos(SB_HORZ, 10);
  EXPECT_EQ(v.GetDeviceScrollPosition().x, 10);
  EXPECT_GT(told, 0);
  // A small page needs no bars.
  v.SetScrollSizes(MM_HIMETRIC, SIZE{2540, 2540});
  EXPECT_FALSE(v.HasScrollBar(SB_HORZ));
  EXPECT_EQ(v.GetDeviceScrollPosition().x, 0);
}

// A page image of several megabytes lies in memory of its own: it paints, takes a client
// DC's drawing, survives a copy of itself being kept and is given back on a resize.
TEST_F(FrameworkTest, LargePageImagePaintsAndResizesAsASmallOne) {
  RecordingView v;
  v.resize(1100, 900);
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  ASSERT_EQ(v.BackingImage().size(), QSize(1100, 900));
  const QImage kept = v.BackingImage();  // shares the pixels until either side writes
  {
    CClientDC dc(&v);
    dc.FillSolidRect(RECT{1000, 800, 1090, 890}, RGB(255, 0, 0));
  }
  EXPECT_EQ(v.BackingImage().pixel(1050, 850) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(kept.pixel(1050, 850) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(v.grab().toImage().pixel(1050, 850) & 0xFFFFFF, 0xFF0000u);
  v.Invalidate();
  const QImage& again = v.BackingImage();  // drawn afresh: the red block is gone
  EXPECT_EQ(again.pixel(1050, 850) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(again.pixel(5, 5) & 0xFFFFFF, 0x000000u);
  for (QSize size : {QSize(40, 30), QSize(1300, 1000)}) {
    v.resize(size);
    QApplication::processEvents();
    const QImage& page = v.BackingImage();
    ASSERT_EQ(page.size(), size);
    EXPECT_EQ(page.pixel(5, 5) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(page.pixel(size.width() - 1, size.height() - 1) & 0xFFFFFF, 0xFFFFFFu);
  }
}

TEST_F(FrameworkTest, ClientDcDrawsIntoTheViewAndShowsIt) {
  RecordingView v;
  v.resize(50, 50);
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  const int draws = v.draws;
  {
    CClientDC dc(&v);
    dc.FillSolidRect(RECT{20, 20, 30, 30}, RGB(255, 0, 0));
  }
  EXPECT_EQ(v.BackingImage().pixel(25, 25) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(v.BackingImage().pixel(5, 5) & 0xFFFFFF, 0x000000u);  // OnDraw's own drawing stays
  EXPECT_EQ(v.draws, draws);
  QImage shown = v.grab().toImage();
  EXPECT_EQ(shown.pixel(25, 25) & 0xFFFFFF, 0xFF0000u);
  // On a view waiting to be repainted a client DC (as a reference for a memory DC)
  // costs no drawing; the repaint that follows draws the view afresh.
  v.Invalidate();
  {
    CClientDC dc(&v);
    v.OnPrepareDC(&dc);
    EXPECT_EQ(v.draws, draws);
  }
  EXPECT_EQ(v.draws, draws + 1);
}

// What the screen shows of a window.
QImage ShownOnScreen(const QWidget& window) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(window.winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// A page that draws a different scene at each rendering.
class SceneView : public CView {
 public:
  explicit SceneView(bool ontoWindow = false) { SetPaintsOntoWindow(ontoWindow); }
  void OnDraw(CDC* dc) override { Scene(dc, scene); }
  static void Scene(CDC* dc, int n) {
    unsigned seed = 7u + 977u * static_cast<unsigned>(n);
    auto next = [&seed](int m) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % static_cast<unsigned>(m));
    };
    for (int i = 0; i < 1 + next(30); ++i) {
      const COLORREF c = RGB(next(4) * 60, next(4) * 60, next(4) * 60);
      const int x = next(340) - 20, y = next(260) - 20;
      switch (next(4)) {
        case 0:
          dc->FillSolidRect(x, y, next(60), next(60), c);
          break;
        case 1: {
          std::vector<POINT> pts;
          for (int j = 0; j < 300; ++j) pts.push_back({x + j / 3, y + next(40)});
          dc->SelectObject(CPen(PS_SOLID, 0, c));
          dc->Polyline(pts.data(), static_cast<int>(pts.size()));
          break;
        }
        case 2:
          dc->SetTextColor(c);
          dc->TextOut(x, y, "Time(usec) 0 40 80");
          break;
        default:
          dc->SelectObject(CPen(PS_SOLID, next(6), c));
          dc->Ellipse(x, y, x + next(80), y + next(80));
          break;
      }
    }
  }
  // The page's scene drawn afresh on white.
  QImage Fresh() const {
    QImage img(size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    CImageDC dc(&img, LogPixelsX(), LogPixelsY());
    Scene(&dc, scene);
    dc.Qt()->End();
    return img;
  }
  int scene = 0;
};

// Shows a scene page at the size the page tests use; whether it was exposed.
bool ShowScenePage(SceneView& v) {
  v.resize(300, 220);
  v.show();
  return QTest::qWaitForWindowExposed(&v);
}

// The page that a rendering erases only where the last one drew, and copies to the window
// only where either drew, looks exactly as if drawn afresh on white, in the image and on
// the screen, after scenes of every size, drawing by a client DC, resizing, hiding and
// repaints that render nothing; so does a page that paints straight onto the window.
TEST_F(FrameworkTest, PagesRenderedOverTheirLastInkEqualFreshOnes) {
  for (const bool onto : {false, true}) {
    SCOPED_TRACE(onto ? "onto the window" : "through the page image");
    SceneView v(onto);
    ASSERT_TRUE(ShowScenePage(v));
    auto fresh = [&] { return v.Fresh(); };
    auto shown = [&] { return ShownOnScreen(v); };
    for (int n = 1; n <= 60; ++n) {
      SCOPED_TRACE(n);
      v.scene = n;
      if (n % 20 == 7) {  // a client DC draws over the page between renderings
        CClientDC dc(&v);
        dc.FillSolidRect(RECT{100, 100, 160, 140}, RGB(255, 0, 0));
      }
      if (n == 40) v.resize(320, 200);
      if (n % 20 == 13) {  // hidden and shown again before it renders
        v.hide();
        QApplication::processEvents();
        v.show();
      }
      v.Invalidate();
      QApplication::processEvents();
      ASSERT_FALSE(v.IsStale());
      const QImage expected = fresh();
      ASSERT_EQ(shown(), expected);
      if (n % 5 == 0) {  // a repaint of a current page draws nothing
        const int renders = v.RenderCount();
        v.repaint();
        EXPECT_EQ(v.RenderCount(), renders);
        ASSERT_EQ(shown(), expected);
      }
      // The page image, and a grab (which paints the view elsewhere), catch up with the
      // window; now and then, so that the window also renders over its own last ink.
      if (!onto || n % 3 == 0) {
        ASSERT_EQ(v.BackingImage(), expected);
        ASSERT_EQ(v.grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
      }
    }
  }
  // A small change repaints a small part of the window.
  struct Dot : CView {
    void OnDraw(CDC* dc) override { dc->FillSolidRect(x, 10, 4, 4, RGB(0, 0, 0)); }
    void paintEvent(QPaintEvent* e) override {
      painted += e->region();
      CView::paintEvent(e);
    }
    int x = 10;
    QRegion painted;
  } dot;
  dot.resize(400, 300);
  dot.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dot));
  dot.painted = QRegion();
  dot.x = 200;
  dot.Invalidate();
  QApplication::processEvents();
  EXPECT_TRUE(QRect(0, 0, 400, 40).contains(dot.painted.boundingRect()));
  EXPECT_EQ(dot.BackingImage().pixel(11, 11) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(dot.BackingImage().pixel(201, 11) & 0xFFFFFF, 0x000000u);
}

// A page painting onto the window leaves nothing behind of other widgets that painted
// over its place: a widget stacked above it, shown and hidden (apart from its next
// rendering and together with it), a child of its own, and its window resized around it.
TEST_F(FrameworkTest, PageOnTheWindowLeavesNothingOfWidgetsThatPaintedOverIt) {
  QWidget top;
  top.resize(340, 260);
  SceneView v(true);
  v.setParent(&top);
  v.setGeometry(10, 10, 300, 220);
  QWidget cover(&top);
  cover.setAutoFillBackground(true);
  QPalette red;
  red.setColor(QPalette::Window, Qt::red);
  cover.setPalette(red);
  cover.setGeometry(60, 50, 90, 70);
  cover.hide();
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  auto fresh = [&] { return v.Fresh(); };
  auto shown = [&] { return ShownOnScreen(top).copy(v.geometry()); };
  auto next = [&] {
    ++v.scene;
    v.Invalidate();
  };
  // The widget above the page shows, paints over it and goes.
  auto coverAndUncover = [&] {
    cover.show();
    cover.raise();
    cover.repaint();
    cover.hide();
  };
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a scene alone", [&] { next(); }},
      {"covered, then uncovered apart",
       [&] {
         coverAndUncover();
         QApplication::processEvents();
         next();
       }},
      {"uncovered with the next rendering",
       [&] {
         coverAndUncover();
         next();
       }},
      {"uncovered as it renders at once (one paint of both)",
       [&] {
         coverAndUncover();
         next();
         v.UpdateWindow();
       }},
      {"covered while it renders, then uncovered",
       [&] {
         cover.show();
         cover.raise();
         next();
         QApplication::processEvents();
         cover.hide();
       }},
      {"a child of its own",
       [&] {
         auto* child = new QWidget(&v);
         child->setAutoFillBackground(true);
         child->setPalette(red);
         child->setGeometry(20, 20, 50, 40);
         child->show();
         child->repaint();
         delete child;
         next();
         v.UpdateWindow();
       }},
      {"its window resized around it",
       [&] {
         top.resize(360, 280);
         next();
         QApplication::processEvents();
         top.resize(340, 260);
         next();
       }},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& [name, step] : cases) {
      SCOPED_TRACE(name);
      step();
      QApplication::processEvents();
      ASSERT_FALSE(v.IsStale());
      ASSERT_EQ(shown(), fresh());
    }
}

// A page rendered into an image of someone else's (render(), a grab) draws its whole
// picture there, also one that paints onto the window: that image is not the window,
// whatever it held before (here the same image, painted over in between, as memory
// handed out again is). The window, which that rendering left behind, is repainted.
TEST_F(FrameworkTest, PageRenderedElsewhereDrawsItsWholePictureAndTheWindowCatchesUp) {
  for (const bool onto : {false, true}) {
    SCOPED_TRACE(onto ? "onto the window" : "through the page image");
    SceneView v(onto);
    ASSERT_TRUE(ShowScenePage(v));
    auto fresh = [&] { return v.Fresh(); };
    QImage elsewhere(v.size(), QImage::Format_RGB32);
    for (const bool stale : {true, true, false, true, false}) {
      SCOPED_TRACE(stale ? "stale" : "current");
      if (stale) {
        ++v.scene;
        v.Invalidate();
      }
      elsewhere.fill(Qt::red);
      v.render(&elsewhere);
      ASSERT_EQ(elsewhere, fresh());
    }
    auto shown = [&] { return ShownOnScreen(v); };
    for (int i = 0; i < 50 && shown() != fresh(); ++i) QTest::qWait(10);
    EXPECT_EQ(shown(), fresh());
  }
}

}  // namespace
}  // namespace plat

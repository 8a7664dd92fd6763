// The pages' context menus on the running program, through real mouse events: a right
// click on each page opens its popup with its items in order, the items enable and check
// through the commands' update handlers, and a click on an item runs its command. And no
// command a page handles is left without a way in for the user.
// Mouse events go through the windows, as the window system delivers them, so that a
// right click becomes a context-menu request.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/qt/Resources.h"
#include "platform/qt/testing/WindowMouse.h"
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

using apptest::Frame;
using plat::testing::Prompt;

namespace {

// One item as the popup shows it; a submenu shows as id 0 followed by its own items.
struct Shown {
  UINT id;
  std::string text;
  bool enabled;
  bool checked;
};

void List(QMenu* m, std::vector<Shown>* out) {
  for (QAction* a : m->actions()) {
    if (a->isSeparator()) continue;
    out->push_back({a->menu() ? 0u : a->data().toUInt(), a->text().toStdString(), a->isEnabled(),
                    a->isChecked()});
    if (a->menu()) List(a->menu(), out);
  }
}

// Right-clicks the middle of `page` and lists the popup that opens; then clicks the item
// `choose` of its first level, or closes the popup with Escape when `choose` is 0.
std::vector<Shown> RightClick(QWidget* page, UINT choose) {
  std::vector<Shown> shown;
  bool opened = false, clicked = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    opened = true;
    List(menu, &shown);
    for (QAction* a : menu->actions())
      if (!a->menu() && !a->isSeparator() && a->data().toUInt() == choose && choose != 0) {
        plat::testing::WindowMove(menu, menu->actionGeometry(a).center());
        plat::testing::WindowClick(menu, Qt::LeftButton, menu->actionGeometry(a).center());
        clicked = true;
        break;
      }
    if (!clicked) QTest::keyClick(menu, Qt::Key_Escape);
  });
  plat::testing::WindowClick(page, Qt::RightButton, page->rect().center());
  QApplication::processEvents();
  EXPECT_TRUE(opened) << "no popup opened";
  EXPECT_EQ(clicked, choose != 0);
  return shown;
}

std::vector<UINT> Ids(const std::vector<Shown>& shown) {
  std::vector<UINT> ids;
  for (const Shown& s : shown) ids.push_back(s.id);
  return ids;
}

const Shown* Find(const std::vector<Shown>& shown, const std::string& text) {
  for (const Shown& s : shown)
    if (s.text == text) return &s;
  return nullptr;
}

struct PageCase {
  const char* title;
  std::function<QWidget*(CMainFrame&)> show;  // brings the page to the front
  std::vector<UINT> ids;                      // the popup's items in order (0: submenu or none)
  std::vector<const char*> disabled;          // items that no command answers here
  UINT choose;
  // Prepares the choice (scripted answers) and checks that its command ran; gets the
  // popup as shown before and after the choice.
  std::function<void(QWidget*, const std::vector<Shown>&, const std::vector<Shown>&)> check;
};

QWidget* ShowPage(CWCTabViewContainer& c, int i) {
  c.SetActivePageIndex(i);
  QApplication::processEvents();
  return c.GetPage(i);
}

const Shown& Item(const std::vector<Shown>& shown, UINT id) {
  static const Shown none{0, "<missing>", false, false};
  for (const Shown& s : shown)
    if (s.id == id) return s;
  return none;
}

}  // namespace

// For each page: the popup's item ids are the page's own, in order; items without a
// command show disabled; a click on one item runs its command and the next popup shows
// its new state.
TEST(ContextMenus, ARightClickOnEveryPageOpensItsPopupAndRunsTheChosenCommand) {
  CMainFrame& f = Frame();
  f.show();
  QApplication::processEvents();
  const PageCase cases[] = {
      {"Trace",
       [](CMainFrame& m) { return ShowPage(m.m_tabTopLeft, 0); },
       {32992, 0, 32996, 33090, 33100, 33260, 32832, 32834, 34156},
       {"Font..."},
       CTraceView::ID_TRACE_ZOOM,
       [](QWidget* page, const std::vector<Shown>& before, const std::vector<Shown>& after) {
         EXPECT_TRUE(Item(before, 32832).checked);  // zoomed from the start
         EXPECT_FALSE(Item(after, 32832).checked);
         EXPECT_EQ(dynamic_cast<CTraceView*>(page)->m_bZoom, 0);
         dynamic_cast<CTraceView*>(page)->m_bZoom = 1;
       }},
      {"TS",
       [](CMainFrame& m) { return ShowPage(m.m_tabBottomLeft, 0); },
       {34141, 32775, 32776, 34178, 34140, 34190, 32786, 32788, 34147, 34982, 34364,
        32782, 34980, 34193, 32779, 32783, 32802, 32780, 32781, 0,     32774, 32777,
        32778, 32818, 32785, 34465, 34566, 0,     34143, 34144, 34145, 34210, 34211,
        34212, 34156, 57607, 57609},
       // The buffer-size items size nothing: offered enabled they would do nothing unsaid.
       {"5000 Events", "10000 Events", "20000 Events"},
       CTSView::ID_TS_LOADPEAK,
       {}},
      {"Wave",
       [](CMainFrame& m) { return ShowPage(m.m_tabBottomLeft, 1); },
       {32992, 33404, 34010, 34222, 34223, 32828, 32860, 34015, 34016, 34017, 35798, 34170, 0,
        34171, 34172, 34173, 34012, 34156, 0, 0},
       {"Pickup and location (|->) ", "Make Semblance"},
       CWaveView::ID_WAVE_NORMALIZE,
       [](QWidget* page, const std::vector<Shown>& before, const std::vector<Shown>& after) {
         EXPECT_FALSE(Item(before, 34170).checked);
         EXPECT_TRUE(Item(after, 34170).checked);
         EXPECT_TRUE(Item(after, 34171).checked);  // no clipping
         dynamic_cast<CWaveView*>(page)->m_bNormalize = 0;
       }},
      {"Hypo",
       [](CMainFrame& m) { return ShowPage(m.m_tabTopRight, 0); },
       {34230, 34189, 32850, 34156, 34191, 34153, 34162, 34152, 34667, 34154, 34155, 34158,
        34159, 34169, 34105, 34210, 34211, 34212, 57607},
       {"Model Analyse", "Randomization of XYZ"},
       CLocView::ID_LOC_LOADFROMFILE,
       {}},
      {"Foc",
       [](CMainFrame& m) { return ShowPage(m.m_tabBottomRight, 0); },
       {33402, 33423, 33504, 33610, 32841, 32843, 32844, 34210, 34211, 34212, 57607, 34156,
        34141},
       {"Font...", "Property..."},
       CSourceView::ID_SRC_WAVEFORM,
       [](QWidget* page, const std::vector<Shown>& before, const std::vector<Shown>& after) {
         EXPECT_FALSE(Item(before, 32844).checked);
         EXPECT_TRUE(Item(after, 32844).checked);
         dynamic_cast<CSourceView*>(page)->m_bShowWave = 0;
       }},
      {"X-Ys graph",
       [](CMainFrame& m) { return ShowPage(m.m_tabBottomRight, 1); },
       {32377, 32346, 32814, 32813, 34210, 34211, 34212},
       {},
       CGraphView::ID_GRAPH_POLAR,
       [](QWidget* page, const std::vector<Shown>& before, const std::vector<Shown>& after) {
         // Without a table no mode is shown: none is ticked, each may be chosen, and the
         // choice is kept for the table to come.
         EXPECT_FALSE(Item(before, 32814).checked);
         EXPECT_TRUE(Item(before, 32814).enabled);
         EXPECT_FALSE(Item(after, 32346).checked);
         EXPECT_TRUE(Item(after, 32814).enabled);
         EXPECT_EQ(dynamic_cast<CGraphView*>(page)->m_nDrawMode, 1);
         dynamic_cast<CGraphView*>(page)->m_nDrawMode = 2;
       }},
      {"OpenGL",
       [](CMainFrame& m) { return ShowPage(m.m_tabBottomRight, 2); },
       {32816, 32817, 0, 0},
       {"Hints?", "Load"},
       CGLview::ID_GL_SAVEBMP,
       {}},
  };
  // The commands that ask for a file: the dialog the user would see, cancelled.
  const std::map<UINT, std::pair<Prompt, const char*>> fileCommands = {
      {CTSView::ID_TS_LOADPEAK, {Prompt::OpenFile, "Open Peak file"}},
      {CLocView::ID_LOC_LOADFROMFILE, {Prompt::OpenFile, "Load Location data"}},
      {CGLview::ID_GL_SAVEBMP, {Prompt::SaveFile, "Save 3D snapshot to bmp file"}}};

  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.title);
    QWidget* page = c.show(f);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isVisible());
    const std::vector<Shown> before = RightClick(page, 0);
    EXPECT_EQ(Ids(before), c.ids);
    for (const char* text : c.disabled) {
      const Shown* s = Find(before, text);
      ASSERT_NE(s, nullptr) << text;
      EXPECT_FALSE(s->enabled) << text;
    }
    EXPECT_TRUE(Item(before, c.choose).enabled);
    plat::testing::ScriptedUi ui;
    if (auto it = fileCommands.find(c.choose); it != fileCommands.end())
      ui.ExpectFileDialog(it->second.first, it->second.second, std::nullopt);
    RightClick(page, c.choose);
    EXPECT_EQ(ui.PendingExpectations(), 0u);  // the dialog was asked for
    // The page the click was on is the one the command reached.
    EXPECT_EQ(f.GetActiveView(), dynamic_cast<plat::CView*>(page));
    const std::vector<Shown> after = RightClick(page, 0);
    if (c.check) c.check(page, before, after);
  }
  f.m_tabTopLeft.SetActivePageIndex(0);
  f.m_tabBottomLeft.SetActivePageIndex(0);
  f.m_tabTopRight.SetActivePageIndex(0);
  f.m_tabBottomRight.SetActivePageIndex(0);
}

// The graph page's popup greys "Draw V in Polar Coordinates" (and "Draw V-ang") for a
// table whose x column is no angle, and offers them again for one whose x is an azimuth.
TEST(ContextMenus, PolarPlotIsGreyedWithoutAnAngleColumn) {
  CMainFrame& f = Frame();
  f.show();
  QApplication::processEvents();
  // The page and the view active before are given back at the end.
  const int pageBefore = f.m_tabBottomRight.GetActivePageIndex();
  plat::CView* viewBefore = f.GetActiveView();
  QWidget* page = ShowPage(f.m_tabBottomRight, 1);
  auto* graph = dynamic_cast<CGraphView*>(page);
  ASSERT_NE(graph, nullptr);
  KZ_MultiVarObj series, directions;
  series.SetSize(3, 3);
  directions.SetSize(3, 3);
  series.m_nColumns = directions.m_nColumns = 2;
  for (int i = 0; i < 3; ++i) {
    series.m_ppData[0][i] = 400.0 * i;
    series.m_ppData[1][i] = 1.0 + i;
    directions.m_ppData[0][i] = 90.0 * i;
    directions.m_ppData[1][i] = 30.0 * i;
  }
  series.m_Columns[0].SetAll(3, 0, 800, "Time", "s", 1);
  series.m_Columns[1].SetAll(3, 1, 3, "Rate", "1/s", 2);
  directions.m_Columns[0].SetAll(3, 0, 180, "Az", "deg", 1);
  directions.m_Columns[1].SetAll(3, 0, 90, "Pl", "deg", 2);

  graph->SetData(&series);
  std::vector<Shown> shown = RightClick(page, 0);
  EXPECT_TRUE(Item(shown, 32377).checked);
  EXPECT_FALSE(Item(shown, 32346).enabled);
  EXPECT_FALSE(Item(shown, 32814).enabled);

  graph->SetData(&directions);
  shown = RightClick(page, CGraphView::ID_GRAPH_POLAR);
  EXPECT_EQ(directions.m_nGraphMode, 1);
  shown = RightClick(page, 0);
  EXPECT_TRUE(Item(shown, 32346).checked);
  EXPECT_TRUE(Item(shown, 32377).enabled);

  graph->SetData(nullptr);
  graph->m_nDrawMode = 2;
  f.m_tabBottomRight.SetActivePageIndex(pageBefore);
  f.SetActiveView(viewBefore);
}

namespace {

std::set<UINT> MenuIds(const std::vector<plat::MenuItem>& items) {
  std::set<UINT> ids;
  for (const plat::MenuItem& it : items) {
    if (it.IsPopup()) {
      const std::set<UINT> sub = MenuIds(it.items);
      ids.insert(sub.begin(), sub.end());
    } else if (it.id != 0) {
      ids.insert(it.id);
    }
  }
  return ids;
}

// The commands the pages handle that nothing sends, with the reason, one per line:
// "<id> <page title or *> <reason>".
std::map<std::pair<UINT, std::string>, std::string> CommandsWithoutSender() {
  std::map<std::pair<UINT, std::string>, std::string> out;
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/app/testdata/commands_without_sender.txt");
  EXPECT_TRUE(in.good());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    UINT id = 0;
    std::string page, reason;
    ss >> id >> page;
    std::getline(ss, reason);
    EXPECT_GT(reason.size(), 10u) << "a reason for " << id;
    out[{id, page}] = reason;
  }
  return out;
}

}  // namespace

// Every command in a page's command table has a sender while that page is active: an
// item of the main menu, of the page's own context menu, a toolbar button or a shortcut;
// or it stands in the short list of commands without one, with its reason.
TEST(ContextMenus, EveryCommandOfEveryPageHasASender) {
  CMainFrame& f = Frame();
  const plat::Resources& r = plat::Resources::Get();
  ASSERT_NE(r.Menu(IDR_MAINFRAME), nullptr);
  std::set<UINT> everywhere = MenuIds(*r.Menu(IDR_MAINFRAME));
  for (UINT id : *r.ToolBar(IDR_TOOLBAR)) everywhere.insert(id);
  for (const plat::Accelerator& a : *r.Accelerators(IDR_MAINFRAME)) everywhere.insert(a.id);
  const auto exempt = CommandsWithoutSender();
  std::set<std::pair<UINT, std::string>> used;

  struct Page {
    CWCTabViewContainer* pane;
    int index;
    UINT menu;  // context menu resource and popup, menu 0 for none
    int popup;
  };
  const Page pages[] = {{&f.m_tabTopLeft, 0, IDR_PAGE_MENU, 0},
                        {&f.m_tabBottomLeft, 0, IDR_PAGE_MENU, 3},
                        {&f.m_tabBottomLeft, 1, IDR_PAGE_MENU, 2},
                        {&f.m_tabTopRight, 0, IDR_PAGE_MENU, 1},
                        {&f.m_tabTopRight, 1, 0, 0},
                        {&f.m_tabTopRight, 2, 0, 0},
                        {&f.m_tabBottomRight, 0, IDR_PAGE_MENU, 5},
                        {&f.m_tabBottomRight, 1, IDR_GRAPH_MENU, 0},
                        {&f.m_tabBottomRight, 2, IDR_GRAPH_MENU, 2}};
  for (const Page& p : pages) {
    const std::string title = p.pane->GetPageTitle(p.index);
    SCOPED_TRACE(title);
    auto* target = dynamic_cast<plat::CCmdTarget*>(p.pane->GetPage(p.index));
    ASSERT_NE(target, nullptr);
    std::set<UINT> senders = everywhere;
    if (p.menu) {
      const plat::MenuResource* menu = r.Menu(p.menu);
      ASSERT_NE(menu, nullptr);
      ASSERT_LT(p.popup, static_cast<int>(menu->size()));
      const std::set<UINT> own = MenuIds((*menu)[static_cast<std::size_t>(p.popup)].items);
      senders.insert(own.begin(), own.end());
    }
    for (const auto& [first, last] : target->CommandRanges())
      for (UINT id = first; id <= last; ++id) {
        const bool sent = senders.count(id) != 0;
        const bool listed = exempt.count({id, title}) || exempt.count({id, "*"});
        EXPECT_TRUE(sent || listed) << "command " << id << " has no sender";
        if (listed) used.insert(exempt.count({id, title}) ? std::make_pair(id, title)
                                                          : std::make_pair(id, std::string("*")));
        // The list holds only commands that really lack a sender.
        EXPECT_FALSE(sent && listed) << "command " << id << " has a sender but is listed";
      }
  }
  for (const auto& [key, reason] : exempt)
    EXPECT_TRUE(used.count(key)) << key.first << " " << key.second << " is listed but no page handles it";
}

// On a velocity shot opened in the running program, the Foc page's popup "Next event" and
// a click on the page's right third (Next Shear event) leave the shot on the Wave page, the
// Foc page's record and the catalogue as they were, and the status bar says why.
TEST(ContextMenus, FocStepsFromAVelocityShotAreRefusedAndSaid) {
  namespace fs = std::filesystem;
  CMainFrame& f = Frame();
  f.show();
  QApplication::processEvents();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "FocShotStep";
  fs::remove_all(dir);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dir, fs::copy_options::recursive);
  fs::create_directories(dir / "CUBE.VEL");
  // Shot 3 records what event 5 recorded: its own record is unlike AE record 3.
  fs::copy_file(dir / "CUBE.00/000005.WAV", dir / "CUBE.VEL/000003.WAV");
  plat::InvalidateFolderCache();
  const std::string shot = (dir / "CUBE.VEL/000003.WAV").string();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", shot);
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (dir / "Cube.pad").string());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_EQ(doc.m_pWave->m_strPath, shot);
  const auto catalogue = [&] {
    std::ifstream in(dir / "Cube.aeh", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = catalogue();
  const int curAE = doc.m_pHypo->m_nCurAE;
  ASSERT_TRUE(doc.HoldsRecordOfEvent());
  const std::string said = shot +
                           " is shot 3 of a velocity measurement, not an AE event: the Foc page "
                           "steps only from an AE event; nothing changed.";
  QWidget* page = ShowPage(f.m_tabBottomRight, 0);
  ASSERT_NE(dynamic_cast<CSourceView*>(page), nullptr);
  {
    plat::testing::ScriptedUi ui;
    RightClick(page, CSourceView::ID_SRC_NEXT);
    plat::testing::WindowClick(page, Qt::LeftButton, QPoint(page->width() * 9 / 10, 20));
    QApplication::processEvents();
    std::vector<std::string> panes;
    for (const auto& p : ui.PaneTexts())
      if (p.pane == 0 && p.text.find("velocity") != std::string::npos) panes.push_back(p.text);
    EXPECT_EQ(panes, std::vector<std::string>(2, said));
  }
  EXPECT_EQ(doc.m_pWave->m_strPath, shot);
  EXPECT_EQ(doc.m_pHypo->m_nCurAE, curAE);
  EXPECT_TRUE(doc.HoldsRecordOfEvent());
  EXPECT_EQ(catalogue(), before);
  // The program goes back to the sample, as it started.
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  f.m_tabBottomRight.SetActivePageIndex(0);
}

// The Trace page draws the expected onsets of the record of the event it shows. After the
// Foc page's popup "Next event" has moved the engine on to the next record (and only the
// Foc page with it), the Trace page, clicked to the front, draws event 0's onsets or none,
// never the next record's over event 0's trace.
TEST(ContextMenus, TracePageAfterFocNextEventDrawsOnlyTheShownEventsOnsets) {
  namespace fs = std::filesystem;
  CMainFrame& f = Frame();
  f.show();
  QApplication::processEvents();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "TraceOnsets";
  fs::remove_all(dir);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  const auto event = [&dir](int n) { return (dir / plat::Format("CUBE.00/%06d.WAV", n)).string(); };
  plat::CView* viewBefore = f.GetActiveView();
  CTremviaDoc& doc = *f.GetDoc();
  CWaveView* wave = nullptr;
  for (int i = 0; i < f.m_tabBottomLeft.GetPageCount(); ++i)
    if (auto* w = dynamic_cast<CWaveView*>(f.m_tabBottomLeft.GetPage(i))) wave = w;
  ASSERT_NE(wave, nullptr);
  // Events 1 and 0 picked, located and stored, so that both records have onsets to draw;
  // event 0 is then the one shown.
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", event(1));
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (dir / "Cube.pad").string());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    ASSERT_EQ(doc.m_pWave->m_strPath, event(1));
    for (UINT id : {CWaveView::ID_WAVE_PICK, CWaveView::ID_WAVE_LOCATE, CWaveView::ID_WAVE_SAVELOC})
      wave->OnCmdMsg(id, nullptr);
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", event(0));
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (dir / "Cube.pad").string());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    ASSERT_EQ(doc.m_pWave->m_strPath, event(0));
    for (UINT id : {CWaveView::ID_WAVE_PICK, CWaveView::ID_WAVE_LOCATE, CWaveView::ID_WAVE_SAVELOC})
      wave->OnCmdMsg(id, nullptr);
  }
  ASSERT_EQ(doc.m_pWave->m_nEvent, 0);
  ASSERT_EQ(doc.m_pHypo->m_Rec.nIndex, 0);
  ASSERT_GT(doc.m_pHypo->m_Rec.nArrivals, 4);
  auto* trace = dynamic_cast<CTraceView*>(ShowPage(f.m_tabTopLeft, 0));
  ASSERT_NE(trace, nullptr);
  // The x of every red mark (an expected onset) the page draws.
  const auto onsets = [trace] {
    plat::RecordingDc dc{plat::RecordingOptions{}};
    trace->OnPrepareDC(&dc);
    trace->OnDraw(&dc);
    std::vector<LONG> xs;
    for (const plat::DcOp* op : dc.OpsOf(plat::DcOpKind::LineTo))
      if (op->state.pen.Color() == RGB(255, 0, 0)) xs.push_back(op->points[0].x);
    return xs;
  };
  const std::vector<LONG> own = onsets();
  ASSERT_EQ(own.size(), 1u) << "event 0's record has an onset on the channel shown";

  QWidget* foc = ShowPage(f.m_tabBottomRight, 0);
  ASSERT_NE(dynamic_cast<CSourceView*>(foc), nullptr);
  {
    plat::testing::ScriptedUi ui;
    RightClick(foc, CSourceView::ID_SRC_NEXT);
  }
  ASSERT_EQ(doc.m_pHypo->m_Rec.nIndex, 1) << "the Foc page shows the next record";
  ASSERT_GT(doc.m_pHypo->m_Rec.nArrivals, 4);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 0) << "the other pages keep event 0";
  // The Trace page brought to the front by a click on its tab.
  f.m_tabTopLeft.SetActivePageIndex(1);
  QApplication::processEvents();
  const RECT tab = f.m_tabTopLeft.TabScreenRect(0);
  QTest::mouseClick(&f.m_tabTopLeft, Qt::LeftButton, {},
                    QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  QApplication::processEvents();
  ASSERT_EQ(f.m_tabTopLeft.GetActivePageIndex(), 0);
  const std::vector<LONG> now = onsets();
  EXPECT_TRUE(now.empty() || now == own) << "record 1's onset drawn over event 0's trace at x="
                                         << (now.empty() ? 0 : now[0]) << " (event 0's at "
                                         << own[0] << ")";
  // The program goes back to the sample, as it started.
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
  apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  f.m_tabBottomRight.SetActivePageIndex(0);
  f.SetActiveView(viewBefore);
}

// The popup items that write a file or store a record no page shows say so in the status
// bar, each through a real right click on the sample experiment (a copy); the 3-D page's
// Ctrl+C says what it copied, or that there was nothing to copy.
TEST(ContextMenus, PopupItemsThatWriteOrStoreSayWhatTheyDid) {
  namespace fs = std::filesystem;
  CMainFrame& f = Frame();
  f.show();
  QApplication::processEvents();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "PopupsSay";
  fs::remove_all(dir);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  const std::string out = (dir / "out").string();
  fs::create_directories(out);
  plat::CView* viewBefore = f.GetActiveView();
  CTremviaDoc& doc = *f.GetDoc();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                        (dir / "FAULT.00/000000.WAV").string());
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (dir / "Fault.pad").string());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  ASSERT_EQ(doc.m_pWave->m_nEvent, 0);
  ASSERT_EQ(doc.m_pHypo->m_Rec.nIndex, 0);
  // A template file begun earlier: the item appends to it without asking.
  const std::string templates = out + "/templates.txt";
  std::ofstream(templates) << "!Template AE wveform\n!numSamples\n";
  auto* trace = dynamic_cast<CTraceView*>(ShowPage(f.m_tabTopLeft, 0));
  ASSERT_NE(trace, nullptr);
  trace->m_strTemplatesFile = templates;
  trace->m_strTemplatesExperiment = doc.m_pHypo->m_strParFile;
  // A 1x1 picture for the background items.
  const std::string picture = out + "/section.bmp";
  {
    const unsigned char bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                   1,   0,   0,  0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0,
                                   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,
                                   0,   0,   255, 0};
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(bmp), 58);
  }
  const std::string sounds = out + "/sounds";
  fs::create_directories(sounds);
  std::ofstream(sounds + "/a.wav") << "RIFF";
  std::ofstream(sounds + "/b.wav") << "RIFF";
  // The record as the catalogue file holds it, read afresh.
  const auto storedType = [&doc] {
    AEHRecord r{};
    EXPECT_TRUE(doc.m_pHypo->GetAEH(0, &r));
    return r.nMecType;
  };
  const auto lastPane = [](const plat::testing::ScriptedUi& ui) {
    for (auto it = ui.PaneTexts().rbegin(); it != ui.PaneTexts().rend(); ++it)
      if (it->pane == 0) return it->text;
    return std::string();
  };
  const auto kv0 = [&out](const char* name) { return out + "/" + name; };
  struct Case {
    const char* name;
    CWCTabViewContainer* tabs;
    int page;
    UINT id;
    std::optional<std::pair<Prompt, const char*>> dialog;  // and the path it answers
    std::string path;
    std::string said;  // the start of the status text
    std::function<void()> check;
  };
  const Case cases[] = {
      {"Foc: Tensile source", &f.m_tabBottomRight, 0, CSourceView::ID_SRC_TENSILE, {}, "",
       "Event 0 stored as a tensile source in Fault.aeh",
       [&] { EXPECT_EQ(storedType(), 2); }},
      {"Foc: Closure source", &f.m_tabBottomRight, 0, CSourceView::ID_SRC_CLOSURE, {}, "",
       "Event 0 stored as a closure source in Fault.aeh",
       [&] { EXPECT_EQ(storedType(), 3); }},
      {"Trace: Pickup", &f.m_tabTopLeft, 0, CTraceView::ID_TRACE_PICKUP, {}, "",
       "Pzt:01 of event 0 picked at ", {}},
      {"Trace: Add to templates", &f.m_tabTopLeft, 0, CTraceView::ID_TRACE_TEMPLATE, {}, "",
       "Template of Pzt:01, event 0 added and written to " + templates,
       [&] { EXPECT_GT(fs::file_size(templates), 100u); }},
      {"TS: Save as Kurvo", &f.m_tabBottomLeft, 0, CTSView::ID_TS_SAVEKURVO,
       std::pair{Prompt::SaveFile, ""}, kv0("ss.kv0"), "Stress-strain data saved to " + kv0("ss.kv0"),
       [&] { EXPECT_TRUE(fs::exists(kv0("ss.kv0"))); }},
      {"TS: Save b, release rates", &f.m_tabBottomLeft, 0, CTSView::ID_TS_SAVEB,
       std::pair{Prompt::SaveFile, ""}, kv0("b.kv0"),
       "b-value and release rates saved to " + kv0("b.kv0"),
       [&] { EXPECT_TRUE(fs::exists(kv0("b.kv0"))); }},
      {"TS: Save D, SCL, release rates", &f.m_tabBottomLeft, 0, CTSView::ID_TS_SAVED,
       std::pair{Prompt::SaveFile, ""}, kv0("d.kv0"),
       "D-value, SCL and release rates saved to " + kv0("d.kv0"),
       [&] { EXPECT_TRUE(fs::exists(kv0("d.kv0"))); }},
      {"Hypo: Load Bitmap(Sect)", &f.m_tabTopRight, 0, CLocView::ID_LOC_BITMAPSECT,
       std::pair{Prompt::OpenFile, "Load Background Bitmap"}, picture,
       "Section background picture: " + picture, {}},
      // Two sounds beside the one chosen: both are kept for the play-back.
      {"Hypo: Load Sound Files", &f.m_tabTopRight, 0, CLocView::ID_LOC_LOADSOUNDS,
       std::pair{Prompt::OpenFile, "Selects any file"}, sounds + "/a.wav",
       "2 sound file(s) loaded from " + sounds + "/ for the play-back", {}},
      {"Hypo: File for saving C(r)-r", &f.m_tabTopRight, 0, CLocView::ID_LOC_CURVEFILE,
       std::pair{Prompt::SaveFile, "File (KV0 format)"}, kv0("curves.kv0"),
       "C(r)-r and C(t)-t plots will write their data to " + kv0("curves.kv0"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* page = ShowPage(*c.tabs, c.page);
    ASSERT_NE(page, nullptr);
    plat::testing::ScriptedUi ui;
    if (c.dialog) ui.ExpectFileDialog(c.dialog->first, c.dialog->second, c.path);
    RightClick(page, c.id);
    QApplication::processEvents();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    EXPECT_EQ(lastPane(ui).substr(0, c.said.size()), c.said);
    if (c.check) c.check();
  }
  // Ctrl+C on the 3-D page: where the display offers no OpenGL drawing there is nothing to
  // copy, and that is said too.
  {
    QWidget* gl = ShowPage(f.m_tabBottomRight, 2);
    ASSERT_NE(dynamic_cast<CGLview*>(gl), nullptr);
    f.SetActiveView(dynamic_cast<plat::CView*>(gl));
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    apptest::App().OnIdle(0);  // the items' states, as the idle time between two keys sets them
    plat::testing::ScriptedUi ui;
    QTest::keyClick(gl, Qt::Key_C, Qt::ControlModifier);
    QApplication::processEvents();
    const std::string said = lastPane(ui);
    EXPECT_TRUE(said.rfind("3-D view copied to the clipboard", 0) == 0 ||
                said.rfind("Nothing copied: the 3-D view has no picture", 0) == 0)
        << said;
  }
  // The pick made above is left unsaved: the other experiment opens without a question.
  f.GetActiveDocument()->SetModifiedFlag(FALSE);
  // Templates of another experiment (another rate, other sensors) go into a file chosen for
  // it: the item asks again rather than adding to the file chosen for the first one.
  const uintmax_t templatesSize = fs::file_size(templates);
  {
    const fs::path cube = fs::path(apptest::SamplePad()).parent_path();
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                        (cube / "CUBE.00/000000.WAV").string());
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", apptest::SamplePad());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    ASSERT_EQ(doc.m_pWave->m_nEvent, 0);
    // Nor do the first experiment's templates stay in the set the matching uses.
    EXPECT_EQ(doc.m_Templates.GetCount(), 0);
    // A template is cut around a pick: the channel gets one again.
    RightClick(ShowPage(f.m_tabTopLeft, 0), CTraceView::ID_TRACE_PICKUP);
    ASSERT_GT(doc.m_pWave->m_pPickTime.at(0), 0.0f);
    const std::string other = out + "/cube_templates.txt";
    // The file dialog cancelled: nothing is added, in memory or to a file, and the next
    // click asks again.
    ui.ExpectFileDialog(Prompt::SaveFile, "Template AE signal file", std::nullopt);
    RightClick(ShowPage(f.m_tabTopLeft, 0), CTraceView::ID_TRACE_TEMPLATE);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(doc.m_Templates.GetCount(), 0);
    EXPECT_EQ(fs::file_size(templates), templatesSize);
    EXPECT_FALSE(fs::exists(other));
    ui.ExpectFileDialog(Prompt::SaveFile, "Template AE signal file", other);
    RightClick(ShowPage(f.m_tabTopLeft, 0), CTraceView::ID_TRACE_TEMPLATE);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(lastPane(ui).rfind("Template of Pzt:01, event 0 added and written to " + other, 0),
              0u)
        << lastPane(ui);
    EXPECT_EQ(fs::file_size(templates), templatesSize);
    EXPECT_EQ(doc.m_Templates.GetCount(), 1);
  }
  f.GetActiveDocument()->SetModifiedFlag(FALSE);  // the second pick, left unsaved
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
  apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  trace->m_strTemplatesFile.clear();
  trace->m_strTemplatesExperiment.clear();
  f.m_tabTopLeft.SetActivePageIndex(0);
  f.m_tabBottomLeft.SetActivePageIndex(0);
  f.m_tabTopRight.SetActivePageIndex(0);
  f.m_tabBottomRight.SetActivePageIndex(0);
  f.SetActiveView(viewBefore);
}

// The working sheet's own popup on its cells: "Copy" and "Paste" say in the status bar what
// they put on the clipboard or into the cell, and a paste from an empty clipboard refuses in
// one box; none of them stays silent. Every tab has the same popup; the first is walked.
TEST(ContextMenus, TheWorkingSheetsCopyAndPasteSayWhatTheyDid) {
  CMainFrame& f = Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ASSERT_TRUE(apptest::ChooseFromMenuBar(f, "&Utilities", ID_WORKING_SHEET));
  ASSERT_NE(f.m_pDlgOper, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.m_pDlgOper.get()));
  CGridFun& g = f.m_pDlgOper->m_Grid;
  QWidget* tabs = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < tabs->width() && g.m_CUGTab->HitTab(x) != 0) ++x;
  ASSERT_LT(x, tabs->width());
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(x + 3, tabs->height() / 2));
  QApplication::processEvents();
  ASSERT_EQ(g.GetCurrentSheet(), 0);

  // An editable value cell of the tab: column 1 of a row that offers "Paste".
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  long row = -1;
  KZ_GridFit::FlagTable* flags = g.Flags(0);
  ASSERT_NE(flags, nullptr);
  for (int r = 0; r < flags->rows && row < 0; ++r)
    if (flags->At(1, r) == 1 && g.GetCellText(1, r)) row = r;
  ASSERT_GE(row, 0);
  RECT rc{};
  g.GetCellRect(1, row, &rc);
  const QPoint at((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  const std::string before = g.GetCellText(1, row);
  auto choose = [&](const QString& item) {
    bool chosen = false;
    QTimer::singleShot(0, [&chosen, item] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions())
        if (a->text() == item) {
          chosen = true;
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
          return;
        }
      menu->close();
    });
    QTest::mouseClick(cells, Qt::RightButton, {}, at);
    QApplication::processEvents();
    return chosen;
  };
  using plat::testing::ScriptedUi;
  auto pane = [](const ScriptedUi& ui) {
    return ui.PaneTexts().empty() ? std::string() : ui.PaneTexts().back().text;
  };
  {
    QTest::mouseClick(cells, Qt::LeftButton, {}, at);  // the cell selected
    ScriptedUi ui;
    ASSERT_TRUE(choose("Copy"));
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_EQ(pane(ui), "Copied 1 cell(s) to the clipboard");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), before);
  }
  {
    QApplication::clipboard()->setText("7");
    ScriptedUi ui;
    ASSERT_TRUE(choose("Paste"));
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_EQ(std::string(g.GetCellText(1, row)), "7");
    EXPECT_EQ(pane(ui).rfind("Pasted into row " + std::to_string(row), 0), 0u) << pane(ui);
  }
  {
    QApplication::clipboard()->clear();
    ScriptedUi ui;
    ui.ExpectMessage("the clipboard holds no text", IDOK);
    ASSERT_TRUE(choose("Paste"));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(std::string(g.GetCellText(1, row)), "7");
  }
  // The value as it was, through the sheet's own road.
  QApplication::clipboard()->setText(QString::fromStdString(before));
  {
    ScriptedUi ui;
    choose("Paste");
  }
  f.m_pDlgOper->hide();
}

// Commands refused or cancelled in the running program leave the document as it was: the
// files, the catalogue, the list of located events, the time window, the side records and
// the event in hand. Work held only in memory (picks) makes Exit ask. Every command is
// reached as the user reaches it: the menu bar, the pages' keys and popups, the working
// sheet's cells clicked with the mouse.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <unistd.h>
#include <fstream>
#include <map>
#include <string>

#include "app/AppTestKit.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthLab.h"
#include "views/source/SourceView.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"
#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/qt/SGQtWindows.h"

using apptest::Bytes;
using apptest::ChooseFromMenuBar;
using apptest::RecordOnDisk;
using apptest::ChooseFromPopup;

namespace {

using apptest::ClickToolbarButton;
using apptest::DragPick;

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

// The question before picks held in memory only (the Wave page's "P", the Trace page's
// pickup) are left: it names them and the record a Yes writes them into.
std::string Question(int event) {
  return plat::Format("Store the picks of event %d in record %d of Cube.aeh? No lets them go.",
                      event, event);
}
// Any such question, whatever the work.
constexpr const char* kAnyWorkQuestion = "? No lets them go.";

// Every file under `dir` by its path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) all[fs::relative(e.path(), dir).string()] = Bytes(e.path());
  return all;
}

// A fresh copy of the sample with a stress record and a peak list of its own; with
// `sixHoldsFive` its file of event 6 is a copy of event 5's (a file renumbered by hand).
fs::path Experiment(const std::string& name, bool sixHoldsFive) {
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / name;
  fs::remove_all(dir);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dir, fs::copy_options::recursive);
  EXPECT_TRUE(synthcube::WriteLabSideFiles(dir.string(), "Cube", 1));
  if (sixHoldsFive)
    fs::copy_file(dir / "CUBE.00/000005.WAV", dir / "CUBE.00/000006.WAV",
                  fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  return dir;
}

template <class View>
View* ShowPageOf(CMainFrame& f) {
  return dynamic_cast<View*>(apptest::ShowPageOf<View>(f));
}

// The running program on an experiment of its own, its event `event` opened through
// File > Open chosen with the mouse; back on the sample afterwards.
class InProgram : public testing::Test {
 protected:
  // Event `event` open on the Wave page with "St" off: Pickup P's picks then stay in memory.
  CWaveView* OpenOnWavePage(int event) {
    OpenOwn(false, event);
    CWaveView* page = ShowPageOf<CWaveView>(f);
    if (page) page->m_bStore = 0;
    return page;
  }
  void OpenOwn(bool sixHoldsFive, int event) {
    activeView = f.GetActiveView();
    for (CWCTabViewContainer* c : Panes()) pages.push_back(c->GetActivePageIndex());
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    dir = Experiment(std::string("CTC_") +
                         testing::UnitTest::GetInstance()->current_test_info()->name(),
                     sixHoldsFive);
    apptest::OpenByFileMenu(f, Path(plat::Format("CUBE.00/%06d.WAV", event)), Path("Cube.pad"));
    ASSERT_EQ(doc.m_pWave->m_strPath, Path(plat::Format("CUBE.00/%06d.WAV", event)));
  }
  void TearDown() override {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    if (doc.m_Host.IsModified()) ui.ExpectMessage(kAnyWorkQuestion, IDNO);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    for (std::size_t i = 0; i < pages.size(); ++i) Panes()[i]->SetActivePageIndex(pages[i]);
    if (activeView) f.SetActiveView(activeView);
  }
  std::vector<CWCTabViewContainer*> Panes() {
    return {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight};
  }
  std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }
  // The list's entry of `record`, or nullptr.
  const AEEventEntry* Entry(int record) const {
    for (const auto& e : doc.m_EventList)
      if (e->record == record) return e.get();
    return nullptr;
  }

  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();
  fs::path dir;
  plat::CView* activeView = nullptr;
  std::vector<int> pages;
};

}  // namespace

// File > Open of a file that is no location list (the peak list, a binary file) is refused
// before anything changes: the list of located events, the time window the user set, the
// event in hand, the stress record and every file stay. One in another experiment's folder
// neither switches to that experiment nor asks to create its catalogue.
TEST_F(InProgram, ARefusedListOpensNothingAndChangesNothing) {
  OpenOwn(false, 1);
  doc.m_fTimeSpan = 7200.0;  // a window of two hours, as the TS page sets it
  ASSERT_FALSE(doc.m_EventList.empty());
  const std::size_t listed = doc.m_EventList.size();
  const CAEWave* wave = doc.m_pWave.get();
  const CAEStress* stress = doc.m_pStress.get();
  ASSERT_NE(stress, nullptr);
  const AEHRecord record = doc.m_pHypo->m_Rec;
  const std::string par = doc.m_pHypo->m_strParFile;
  const fs::path other = Experiment("CTC_OtherExperiment", false);
  fs::remove(other / "Cube.aeh");  // a switch to it would ask to create its catalogue
  const auto files = Tree(dir);
  const auto otherFiles = Tree(other);
  for (const fs::path& list : {dir / "Cube.PK1", other / "Cube.PK1"}) {
    SCOPED_TRACE(list.string());
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", list.string());
    ui.ExpectMessage("is a binary file, not a location list", IDOK);
    apptest::ChooseFileOpen(f);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(doc.m_EventList.size(), listed);
    EXPECT_EQ(doc.m_fTimeSpan, 7200.0);
    EXPECT_EQ(doc.m_pWave.get(), wave);
    EXPECT_EQ(doc.m_pWave->m_strPath, Path("CUBE.00/000001.WAV"));
    EXPECT_EQ(doc.m_pStress.get(), stress);
    EXPECT_EQ(doc.m_pHypo->m_strParFile, par);
    EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, record.nIndex);
    EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, record.nArrivals);
    EXPECT_EQ(doc.m_pHypo->m_Rec.fX, record.fX);
    EXPECT_EQ(Tree(dir), files);
    EXPECT_EQ(Tree(other), otherFiles);
  }
  // The next File > Open of the experiment starts from its own window again.
  apptest::OpenByFileMenu(f, Path("CUBE.00/000001.WAV"), Path("Cube.pad"));
  EXPECT_EQ(doc.m_fTimeSpan, 7200.0);
  EXPECT_EQ(doc.m_EventList.size(), listed);
}

// A location of a file that holds another event than its number (event 5's samples as file
// 6), picked and located from the Waveform menu and stored from it, answered No: the catalogue, the
// list of located events and what the Hypo page draws keep record 6 as it was.
TEST_F(InProgram, AStoreAnsweredNoLeavesTheListAsTheCatalogue) {
  OpenOwn(true, 6);
  CWaveView* page = ShowPageOf<CWaveView>(f);
  ASSERT_NE(page, nullptr);
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  page->setFocus();
  QApplication::processEvents();
  const AEEventEntry* listed = Entry(6);
  ASSERT_NE(listed, nullptr);
  const AEEventEntry before = *listed;
  const std::size_t count = doc.m_EventList.size();
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  {
    ScriptedUi ui;
    // Waveform > Pickup, Location and Save location data, chosen with the mouse.
    page->m_bStore = 0;
    ASSERT_TRUE(ChooseFromMenuBar(f, "&Waveform", 32992));
    ASSERT_TRUE(ChooseFromMenuBar(f, "&Waveform", 33404));
    ASSERT_TRUE(doc.m_pHypo->IsLocated(doc.m_pHypo->m_Rec))
        << int(doc.m_pHypo->m_Rec.nArrivals) << " "
        << (ui.PaneTexts().empty() ? "" : ui.PaneTexts().back().text);
    ui.ExpectMessage("header says it holds event 5", IDNO);
    ASSERT_TRUE(ChooseFromMenuBar(f, "&Waveform", 34010));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_EQ(Bytes(dir / "Cube.aeh"), catalogue);
  EXPECT_EQ(doc.m_EventList.size(), count);
  const AEEventEntry* now = Entry(6);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->x, before.x);
  EXPECT_EQ(now->y, before.y);
  EXPECT_EQ(now->z, before.z);
  EXPECT_EQ(now->time, before.time);
}

// Picks made with the Trace page's popup "Pickup" and with Ctrl+Shift+P live in memory
// only: File > Exit asks before they are lost (Cancel stays), and a store of them clears
// the question.
TEST_F(InProgram, PicksInMemoryMakeExitAsk) {
  OpenOwn(false, 1);
  ASSERT_FALSE(doc.m_Host.IsModified());
  auto exitAsks = [this] {
    ScriptedUi ui;
    ui.ExpectMessage(Question(doc.m_pWave->m_nEvent), IDCANCEL);
    EXPECT_TRUE(ChooseFromMenuBar(f, "&File", ID_APP_EXIT));
    QApplication::processEvents();
    const bool asked = ui.PendingExpectations() == 0;
    if (!asked) f.show();  // closed without a word: back for the tests after this one
    return asked;
  };
  CTraceView* trace = ShowPageOf<CTraceView>(f);
  ASSERT_NE(trace, nullptr);
  {
    ScriptedUi ui;
    ASSERT_TRUE(ChooseFromPopup(trace, CTraceView::ID_TRACE_PICKUP));
  }
  EXPECT_TRUE(doc.m_Host.IsModified());
  EXPECT_TRUE(exitAsks());
  EXPECT_TRUE(f.isVisible());

  // A file that is refused, after the question was answered No: nothing opened, so the
  // picks are still there and still asked about.
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", Path("Cube.PK1"));
    ui.ExpectMessage(Question(1), IDNO);
    ui.ExpectMessage("is a binary file, not a location list", IDOK);
    apptest::ChooseFileOpen(f);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_TRUE(doc.m_Host.IsModified());
  EXPECT_TRUE(exitAsks());

  // Another event opened (the picks given up when asked): nothing is left to ask about.
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", Path("CUBE.00/000002.WAV"));
    ui.ExpectMessage(Question(1), IDNO);
    ui.ExpectFileDialog(Prompt::OpenFile, "", Path("Cube.pad"));
    apptest::ChooseFileOpen(f);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  ASSERT_FALSE(doc.m_Host.IsModified());
  CWaveView* page = ShowPageOf<CWaveView>(f);
  ASSERT_NE(page, nullptr);
  page->m_bStore = 0;
  page->setFocus();
  {
    ScriptedUi ui;
    QTest::keyClick(page, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
  }
  EXPECT_TRUE(doc.m_Host.IsModified());
  EXPECT_TRUE(exitAsks());
  {
    ScriptedUi ui;
    QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
  }
  EXPECT_FALSE(doc.m_Host.IsModified());
}

// ------------------------------------------------------------------ leaving the event

namespace {

// A left click on the Wave page's header band, right of its middle (`next`) or left of it.
void ClickHeaderBand(CWaveView* page, bool next) {
  RECT rc;
  page->GetClientRect(&rc);
  const LONG w = page->PageFromClient({rc.right, 0}).x - page->PageFromClient({0, 0}).x;
  for (LONG y = 0; y < rc.bottom; ++y)
    for (LONG x = 0; x < rc.right; ++x) {
      const POINT p = page->PageFromClient({x, y});
      if (p.y > -400 && (next ? p.x > w * 7 / 10 : p.x > w / 10 && p.x < w * 3 / 10)) {
        plat::testing::WindowClick(page, Qt::LeftButton, QPoint(x, y));
        QApplication::processEvents();
        return;
      }
    }
  FAIL() << "no header band on the page";
}

// Pickup P by its key on the Wave page: with "St" off the picks live in memory only.
void PickByKey(CWaveView* page) {
  ScriptedUi ui;
  apptest::App().OnIdle(0);
  page->setFocus();
  QTest::keyClick(page, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
}

std::vector<float> Arrivals(const AEHRecord& r) { return {r.fTime, r.fTime + AEH_MAX_SENSORS}; }


// Runs `act` on the modal dialog that the next command opens.
void OnNextDialog(std::function<void(QDialog*)> act) {
  QTimer::singleShot(0, [act] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr) << "no dialog";
    act(dlg);
    if (dlg->isVisible()) {
      ADD_FAILURE() << dlg->windowTitle().toStdString() << " stayed open";
      dlg->reject();
    }
  });
}

}  // namespace

// Picks held in memory only: every road off the event (File > Load Next, the page's popup
// "Load previous event", the toolbar's arrows, a click on either side of the page's header
// band) asks as Exit does. Cancel stays with the event, its picks, record, title and list
// as they were; No moves on and the catalogue's bytes are those it had.
TEST_F(InProgram, LeavingAnEventWithPicksInMemoryAsksOnEveryRoad) {
  CWaveView* page = OpenOnWavePage(5);
  ASSERT_NE(page, nullptr);
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  const std::size_t listed = doc.m_EventList.size();
  const struct Road {
    const char* name;
    std::function<void()> go;
    int step;
  } roads[] = {
      {"File > Load Next", [&] { EXPECT_TRUE(ChooseFromMenuBar(f, "&File", CWaveView::ID_FILE_LOADNEXT)); }, 1},
      {"popup Load previous event",
       [&] { EXPECT_TRUE(ChooseFromPopup(page, CWaveView::ID_WAVE_LOADPREV)); }, -1},
      {"toolbar next", [&] { ClickToolbarButton(f, CWaveView::ID_FILE_LOADNEXT); }, 1},
      {"toolbar previous", [&] { ClickToolbarButton(f, CWaveView::ID_WAVE_LOADPREV); }, -1},
      {"header band, right", [&] { ClickHeaderBand(page, true); }, 1},
      {"header band, left", [&] { ClickHeaderBand(page, false); }, -1},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    PickByKey(page);
    ASSERT_TRUE(doc.m_Host.IsModified());
    const int event = doc.m_pWave->m_nEvent;
    const std::string title = doc.m_Host.GetTitle();
    const std::vector<float> picks = doc.m_pWave->m_pPickTime;
    const std::vector<float> arrivals = Arrivals(doc.m_pHypo->m_Rec);
    const std::string question = Question(event);
    {
      ScriptedUi ui;
      ui.ExpectMessage(question, IDCANCEL);
      road.go();
      EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
    }
    EXPECT_EQ(doc.m_pWave->m_nEvent, event);
    EXPECT_EQ(doc.m_pWave->m_pPickTime, picks);
    EXPECT_EQ(Arrivals(doc.m_pHypo->m_Rec), arrivals);
    EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, event);
    EXPECT_EQ(doc.m_Host.GetTitle(), title);
    EXPECT_EQ(doc.m_EventList.size(), listed);
    EXPECT_TRUE(doc.m_Host.IsModified());
    {
      ScriptedUi ui;
      ui.ExpectMessage(question, IDNO);
      road.go();
      EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
      EXPECT_EQ(ui.MessageTexts().size(), 1u);
    }
    EXPECT_EQ(doc.m_pWave->m_nEvent, event + road.step);
    EXPECT_NE(doc.m_Host.GetTitle(), title);
    EXPECT_FALSE(doc.m_Host.IsModified());
    EXPECT_EQ(Bytes(dir / "Cube.aeh"), catalogue);
  }
}

// Yes stores the picks through the gate, then moves on: the record read back from the file
// holds them. Without work held in memory (nothing done, or the picks stored with "St" on,
// or the event marked as noise, which stores its mark and moves on) nothing is asked.
TEST_F(InProgram, LeavingAnEventStoresOnYesAndAsksNothingWithoutWork) {
  CWaveView* page = OpenOnWavePage(5);
  ASSERT_NE(page, nullptr);
  CAEHypo& h = *doc.m_pHypo;
  // Event 5's record without arrival times: those read back below are the page's picks.
  h.m_Rec = AEHRecord{};
  ASSERT_TRUE(h.GetAEH(5));
  for (float& t : h.m_Rec.fTime) t = 0;
  ASSERT_TRUE(h.PutAEH(5, false));
  doc.ReadRecordOfEvent();
  const auto recordOnDisk = [&](int n) {
    const std::string bytes = Bytes(dir / "Cube.aeh");
    AEHRecord r{};
    EXPECT_GE(bytes.size(), static_cast<std::size_t>((n + 1) * h.m_nRecSize));
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + n * h.m_nRecSize,
                     h.m_nSensors, &r);
    return r;
  };
  PickByKey(page);
  const std::vector<float> picked = Arrivals(h.m_Rec);
  ASSERT_GT(picked[0], 0.0f);
  ASSERT_EQ(recordOnDisk(5).fTime[0], 0.0f);
  {
    ScriptedUi ui;
    ui.ExpectMessage(Question(5), IDYES);
    EXPECT_TRUE(ChooseFromMenuBar(f, "&File", CWaveView::ID_FILE_LOADNEXT));
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
    // The status bar says what was stored, and where, before the step's own words.
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "The picks of event 5 stored in record 5 of Cube.aeh; Event 6 loaded (000006.WAV)");
  }
  EXPECT_EQ(doc.m_pWave->m_nEvent, 6);
  EXPECT_FALSE(doc.m_Host.IsModified());
  EXPECT_EQ(Arrivals(recordOnDisk(5)), picked);

  const struct Quiet {
    const char* name;
    std::function<void()> before;
    std::function<void()> go;
  } quiet[] = {
      {"nothing done", [] {}, [&] { EXPECT_TRUE(ChooseFromMenuBar(f, "&File", CWaveView::ID_FILE_LOADNEXT)); }},
      {"picks stored with St on",
       [&] {
         page->m_bStore = 1;
         PickByKey(page);
         page->m_bStore = 0;
       },
       [&] { ClickToolbarButton(f, CWaveView::ID_FILE_LOADNEXT); }},
      {"picks, then marked as noise", [&] { PickByKey(page); },
       [&] { ClickToolbarButton(f, CWaveView::ID_WAVE_NOISE); }},
  };
  for (const Quiet& q : quiet) {
    SCOPED_TRACE(q.name);
    q.before();
    const int event = doc.m_pWave->m_nEvent;
    ScriptedUi ui;
    q.go();
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    EXPECT_EQ(doc.m_pWave->m_nEvent, event + 1);
    EXPECT_FALSE(doc.m_Host.IsModified());
  }
}

// The Foc page steps through the catalogue by reading each record into the current one, in
// place of the record that held the picks in memory: it asks first, as leaving the event
// does (Cancel keeps the record and the picks). Where a record was read in its place all
// the same, a Yes to the question stored nothing and moved on as if it had: it now says
// that nothing was stored, and stays.
TEST_F(InProgram, AYesThatCannotStoreTheWorkSaysSoAndStays) {
  CWaveView* page = OpenOnWavePage(5);
  ASSERT_NE(page, nullptr);
  PickByKey(page);
  ASSERT_TRUE(doc.m_Host.IsModified());
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  const std::vector<float> picked = Arrivals(doc.m_pHypo->m_Rec);
  CSourceView* foc = ShowPageOf<CSourceView>(f);
  ASSERT_NE(foc, nullptr);
  {
    ScriptedUi ui;
    ui.ExpectMessage(Question(5), IDCANCEL);
    ASSERT_TRUE(ChooseFromPopup(foc, CSourceView::ID_SRC_NEXT));
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, 5);
  EXPECT_EQ(Arrivals(doc.m_pHypo->m_Rec), picked);
  ShowPageOf<CWaveView>(f);
  // A command that reads another record into the current one without asking, or the
  // event's own again from the file (a Yes then stored the file's copy as the work).
  for (const int read : {3, 5}) {
    SCOPED_TRACE(read);
    if (read == 5) {
      ASSERT_TRUE(ChooseFromPopup(page, CWaveView::ID_WAVE_LOADPREV));
      ASSERT_EQ(doc.m_pWave->m_nEvent, 5);
      PickByKey(page);
      ASSERT_TRUE(doc.m_Host.IsModified());
    }
    ASSERT_TRUE(doc.m_pHypo->GetAEH(read));
    {
      ScriptedUi ui;
      ui.ExpectMessage(Question(5), IDYES);
      ui.ExpectMessage("Nothing was stored: the work on event 5 was held in its record", IDOK);
      EXPECT_TRUE(ChooseFromMenuBar(f, "&File", CWaveView::ID_FILE_LOADNEXT));
      EXPECT_EQ(ui.PendingExpectations(), 0u) << "not said";
    }
    EXPECT_EQ(doc.m_pWave->m_nEvent, 5);
    EXPECT_EQ(Bytes(dir / "Cube.aeh"), catalogue);
    // Nothing is left to ask about: the next step goes on without a word.
    ScriptedUi ui;
    EXPECT_TRUE(ChooseFromMenuBar(f, "&File", CWaveView::ID_FILE_LOADNEXT));
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    EXPECT_EQ(doc.m_pWave->m_nEvent, 6);
  }
}

// The working sheet's utilities that read records, and the event in hand's own again, into
// the current record: "3: Reset Flag(0)" on the File tab and "5: Re-estimate Mw & Fc" on
// the VM, reLoc tab dropped the picks held in memory without a word. They ask first, and
// Cancel runs nothing.
TEST_F(InProgram, AWorkingSheetUtilityAsksBeforeItReadsOverTheWorkInHand) {
  CWaveView* page = OpenOnWavePage(5);
  ASSERT_NE(page, nullptr);
  PickByKey(page);
  const std::vector<float> picked = Arrivals(doc.m_pHypo->m_Rec);
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CGridFun& g = f.m_pDlgOper->m_Grid;
  const struct {
    int sheet;
    long row;
    const char* item;
  } utilities[] = {{CGridFun::kFile, 1, "3: Reset Flag(0)"},
                   {CGridFun::kVMReloc, 21, "5: Re-estimate Mw & Fc"}};
  for (const auto& u : utilities) {
    SCOPED_TRACE(u.item);
    g.SetCurrentSheet(u.sheet);
    const std::string chosen = g.GetCellText(1, u.row) ? g.GetCellText(1, u.row) : "";
    g.SetCellText(1, u.row, u.item);
    {
      ScriptedUi ui;
      ui.ExpectMessage(Question(5), IDCANCEL);
      g.OnCellTypeNotify(g.m_nButtonIndex, 0, u.row, SGN_BUTTON_CLICK, 0);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
    }
    EXPECT_EQ(Bytes(dir / "Cube.aeh"), catalogue);
    EXPECT_EQ(doc.m_pWave->m_nEvent, 5);
    EXPECT_TRUE(doc.m_Host.IsModified());
    EXPECT_EQ(Arrivals(doc.m_pHypo->m_Rec), picked);
    g.SetCellText(1, u.row, chosen.c_str());  // the tab as the tests after this one find it
  }
  // So does the relocation of the window's events, which reads each record in turn.
  ASSERT_FALSE(doc.m_EventList.empty());
  {
    ScriptedUi ui;
    ui.ExpectMessage(Question(5), IDCANCEL);
    EXPECT_TRUE(ChooseFromMenuBar(f, "Advance", ID_RELOCATION_VP));
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  EXPECT_EQ(Bytes(dir / "Cube.aeh"), catalogue);
  EXPECT_EQ(Arrivals(doc.m_pHypo->m_Rec), picked);
}

// Auto-loading that begins over picks held in memory asks once, before it processes or
// leaves the event: Cancel does not start it. With "AL" on and "St" off each event's
// processing stays in memory by the user's choice, and the run's steps ask nothing.
TEST_F(InProgram, AutoLoadingAsksOnceBeforeItsFirstStep) {
  CWaveView* page = OpenOnWavePage(16);
  ASSERT_NE(page, nullptr);
  page->m_bLocateOnLoad = 1;
  page->m_nPlayInterval = 100;
  PickByKey(page);
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  {
    ScriptedUi ui;
    ui.ExpectMessage(Question(16), IDCANCEL);
    ClickToolbarButton(f, CWaveView::ID_FILE_AUTOLOAD);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  EXPECT_EQ(page->m_nTimer, 0);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 16);
  EXPECT_TRUE(doc.m_Host.IsModified());
  {
    ScriptedUi ui;
    ui.ExpectMessage(Question(16), IDNO);
    ClickToolbarButton(f, CWaveView::ID_FILE_AUTOLOAD);
    EXPECT_NE(page->m_nTimer, 0);
    for (int i = 0; i < 300 && page->m_nTimer; ++i) QTest::qWait(20);
    EXPECT_EQ(page->m_nTimer, 0);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{Question(16)});
  }
  page->m_bLocateOnLoad = 0;
  EXPECT_EQ(doc.m_pWave->m_nEvent, 19);
  EXPECT_EQ(Bytes(dir / "Cube.aeh"), catalogue);
}

// Auto-loading with "AL" and "St" on, started over a pick set by hand on the Trace page, asked
// about it and then processed and stored that same event itself, so that every answer
// ended with the run's record. A Yes now keeps the hand pick: stored, the run starts after
// its event and its last words say so. No lets the pick go, and the run processes and
// stores the event from its start.
TEST_F(InProgram, AutoLoadingKeepsTheHandWorkThatAYesStored) {
  CWaveView* page = OpenOnWavePage(16);
  ASSERT_NE(page, nullptr);
  page->m_nPlayInterval = 100;
  ClickToolbarButton(f, CWaveView::ID_WAVE_STORE);
  ClickToolbarButton(f, CWaveView::ID_WAVE_LOCATEONLOAD);
  ASSERT_TRUE(page->m_bStore && page->m_bLocateOnLoad);
  for (const int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    while (doc.m_pWave->m_nEvent > 16) ClickToolbarButton(f, CWaveView::ID_WAVE_LOADPREV);
    ASSERT_EQ(doc.m_pWave->m_nEvent, 16);
    CTraceView* trace = ShowPageOf<CTraceView>(f);
    ASSERT_NE(trace, nullptr);
    const int channel = trace->ShownChannel();
    DragPick(trace);
    ASSERT_TRUE(doc.m_Host.IsModified()) << "no pick set";
    const float hand = doc.m_pHypo->m_Rec.fTime[channel];
    ASSERT_GT(hand, 0.0f);
    ASSERT_EQ(ShowPageOf<CWaveView>(f), page);
    ScriptedUi ui;
    ui.ExpectMessage(Question(16), answer);
    // The pick the Yes stored before is a result stored by hand in record 16: the run that
    // processes event 16 names it in its one question, whose Yes lets the run replace it.
    const char* byHand = "Record 16 of Cube.aeh holds results stored by hand";
    if (answer == IDNO) ui.ExpectMessage(byHand, IDYES);
    ClickToolbarButton(f, CWaveView::ID_FILE_AUTOLOAD);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
    for (int i = 0; i < 300 && page->m_nTimer; ++i) QTest::qWait(20);
    ASSERT_EQ(page->m_nTimer, 0);
    EXPECT_EQ(doc.m_pWave->m_nEvent, 19);
    EXPECT_EQ(ui.MessageTexts().size(), answer == IDNO ? 2u : 1u);
    EXPECT_EQ(ui.MessageTexts().front(), Question(16));
    // The hand pick's time, in whichever slot the store keeps it.
    const std::vector<float> stored = Arrivals(RecordOnDisk(*doc.m_pHypo, 16));
    const bool kept = std::find(stored.begin(), stored.end(), hand) != stored.end();
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string said = ui.PaneTexts().back().text;
    if (answer == IDYES) {
      EXPECT_TRUE(kept) << "the run's record replaced the hand pick";
      EXPECT_NE(said.find("Auto-loading ended at event 19; it started after event 16: the picks "
                          "of event 16 stored in record 16 of Cube.aeh"),
                std::string::npos)
          << said;
    } else {
      EXPECT_FALSE(kept);
      EXPECT_EQ(said.find("started after"), std::string::npos) << said;
    }
    EXPECT_FALSE(doc.m_Host.IsModified());
  }
  ClickToolbarButton(f, CWaveView::ID_WAVE_STORE);
  ClickToolbarButton(f, CWaveView::ID_WAVE_LOCATEONLOAD);
}

// Auto-loading with "AL" and "St" on whose last event fills a part (here a part of 4: events
// 16 to 19) writes that event's record with the part, before the run ends at the set's end.
// File > Exit then asked "Store the picks, location, ... of event 19 ... No lets them go"
// about work the part had stored, both answers leaving the catalogue as it was. Work
// stored counts as stored: Exit asks nothing.
TEST_F(InProgram, AutoLoadingEndingOnAFullPartLeavesExitNothingToAsk) {
  CWaveView* page = OpenOnWavePage(16);
  ASSERT_NE(page, nullptr);
  page->m_nPlayInterval = 100;
  page->m_nAutoLoadPart = 4;
  ClickToolbarButton(f, CWaveView::ID_WAVE_STORE);
  ClickToolbarButton(f, CWaveView::ID_WAVE_LOCATEONLOAD);
  ASSERT_TRUE(page->m_bStore && page->m_bLocateOnLoad);
  const std::string before = Bytes(dir / "Cube.aeh");
  {
    ScriptedUi ui;
    ClickToolbarButton(f, CWaveView::ID_FILE_AUTOLOAD);
    for (int i = 0; i < 300 && page->m_nTimer; ++i) QTest::qWait(20);
    EXPECT_EQ(page->m_nTimer, 0);
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  }
  ClickToolbarButton(f, CWaveView::ID_WAVE_STORE);
  ClickToolbarButton(f, CWaveView::ID_WAVE_LOCATEONLOAD);
  page->m_nAutoLoadPart = 100;
  ASSERT_EQ(doc.m_pWave->m_nEvent, 19);
  const std::string after = Bytes(dir / "Cube.aeh");
  EXPECT_FALSE(after == before);
  // The event in hand is what the catalogue's bytes hold for it.
  const AEHRecord disk = RecordOnDisk(*doc.m_pHypo, 19);
  EXPECT_GT(disk.nArrivals, 3);
  EXPECT_EQ(std::memcmp(&disk, &doc.m_pHypo->m_Rec, AEH_HEADER_SIZE), 0);
  {
    ScriptedUi ui;
    EXPECT_TRUE(ChooseFromMenuBar(f, "&File", ID_APP_EXIT));
    QApplication::processEvents();
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  }
  f.show();  // closed: back for the tests after this one
  EXPECT_TRUE(Bytes(dir / "Cube.aeh") == after);
}

// "#" closed with Cancel (here Escape) reopens the event shown; over picks held in memory it
// asked about them and, on No, read the record over them. It keeps them and asks nothing.
// OK on the same number reads the event again, over them: that still asks, and Cancel
// keeps them.
TEST_F(InProgram, CancellingOpenByNumberKeepsTheWorkInHandUnasked) {
  CWaveView* page = OpenOnWavePage(5);
  ASSERT_NE(page, nullptr);
  PickByKey(page);
  ASSERT_TRUE(doc.m_Host.IsModified());
  const std::vector<float> picked = Arrivals(doc.m_pHypo->m_Rec);
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  {
    ScriptedUi ui;
    OnNextDialog([](QDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    ClickToolbarButton(f, CWaveView::ID_WAVE_OPENNO);
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "Event 5 stays as it was: the picks of event 5 are still held in memory, not stored");
  }
  EXPECT_EQ(doc.m_pWave->m_nEvent, 5);
  EXPECT_TRUE(doc.m_Host.IsModified());
  EXPECT_EQ(Arrivals(doc.m_pHypo->m_Rec), picked);
  {
    ScriptedUi ui;
    ui.ExpectMessage(Question(5), IDCANCEL);
    OnNextDialog([](QDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Return); });
    ClickToolbarButton(f, CWaveView::ID_WAVE_OPENNO);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  EXPECT_TRUE(doc.m_Host.IsModified());
  EXPECT_EQ(Arrivals(doc.m_pHypo->m_Rec), picked);
  EXPECT_EQ(Bytes(dir / "Cube.aeh"), catalogue);
}

// Batch commands that keep everything they do in files and records (the time shift of the
// event files with their records, the noise scan into a file of its own) leave nothing to
// lose: File > Exit asks nothing after them. The sample's 16 channels lack the one the noise
// scan measures, so here it is refused (its rows: NoiseScan_test.cpp).
TEST_F(InProgram, ABatchThatStoredWhatItDidLeavesExitNothingToAsk) {
  OpenOwn(false, 1);
  ASSERT_FALSE(doc.m_Host.IsModified());
  CWaveView* page = ShowPageOf<CWaveView>(f);
  ASSERT_NE(page, nullptr);
  {
    ScriptedUi ui;
    ui.ExpectMessage("will be shifted 5424.5 s later", IDYES);
    ASSERT_TRUE(ChooseFromMenuBar(f, "&Waveform", CWaveView::ID_WAVE_TIMESHIFT));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(doc.m_Host.IsModified());
  {
    ScriptedUi ui;
    ui.ExpectMessage("holds 16 channels", IDOK);
    ASSERT_TRUE(ChooseFromMenuBar(f, "&Waveform", CWaveView::ID_WAVE_NOISESCAN));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(doc.m_Host.IsModified());
  {
    ScriptedUi ui;
    EXPECT_TRUE(ChooseFromMenuBar(f, "&File", ID_APP_EXIT));
    QApplication::processEvents();
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  }
  f.show();  // closed: back for the tests after this one
}

// ------------------------------------------------------------------ working sheet

namespace {

// Clicks column 0 of `row` on the "File" tab after choosing its utility `item`.
void ClickUtility(wstest::Use& use, const char* item) { use.ClickDo(CGridFun::kFile, 1, item); }

std::string Said(const ScriptedUi& ui) {
  return ui.PaneTexts().empty() ? std::string() : ui.PaneTexts().back().text;
}

}  // namespace

// "2: Mark and collect templates" over a set whose file 6 holds event 5: the record store
// answered No leaves record 6 unmarked and writes no template of it, and the count says
// the templates there are.
TEST(CheckThenChangeSheet, ATemplateIsWrittenOnlyForARecordTheGateStored) {
  const fs::path dir = Experiment("CTC_Templates", true);
  static wstest::Session* s =
      new wstest::Session((dir / "CUBE.00/000000.WAV").string(), (dir / "Cube.pad").string());
  wstest::Use use(*s);
  CAEHypo& h = use.Hypo();
  // Records 0-9 located with eight arrivals at the centre: each one a template.
  h.m_nMinArrivals = 5;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(h.GetAEH(i));
    h.m_Rec.nArrivals = 8;
    h.m_Rec.nFlags = 0;
    h.m_Rec.fX = h.m_Rec.fY = h.m_Rec.fZ = 0.0f;
    ASSERT_TRUE(h.PutAEH(i, false));
  }
  AEHRecord six{};
  ASSERT_TRUE(h.GetAEH(6, &six));
  const fs::path out = fs::path(TV_TEST_TMPDIR) / "CTC_Templates_out";
  fs::remove_all(out);
  fs::create_directories(out);
  ScriptedUi ui;
  ui.ExpectFolder("Select folder for templates", out.string() + "/");
  ui.ExpectMessage("header says it holds event 5", IDNO);
  ClickUtility(use, "2: Mark and collect templates");
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_FALSE(fs::exists(out / "000006.sg2"));
  AEHRecord now{};
  ASSERT_TRUE(h.GetAEH(6, &now));
  EXPECT_EQ(now.nFlags, six.nFlags);
  int written = 0;
  for (const auto& e : fs::directory_iterator(out)) written += e.path().extension() == ".sg2";
  ASSERT_GT(written, 0);
  EXPECT_EQ(Said(ui), plat::Format("%d template(s) marked and collected", written));
  use.Dialog()->hide();
}

// "2: Mark and collect templates" killed as it puts its first template file in place: no
// record is left marked as a template whose file is not there (the mark says a template
// exists, so it is made after the file).
TEST(CheckThenChangeSheet, ATemplateMarkIsMadeOnlyOnceItsFileIsInPlace) {
  const fs::path dir = Experiment("CTC_TemplateKill", false);
  static wstest::Session* s =
      new wstest::Session((dir / "CUBE.00/000000.WAV").string(), (dir / "Cube.pad").string());
  wstest::Use use(*s);
  CAEHypo& h = use.Hypo();
  h.m_nMinArrivals = 5;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(h.GetAEH(i));
    h.m_Rec.nArrivals = 8;
    h.m_Rec.nFlags = 0;
    h.m_Rec.fX = h.m_Rec.fY = h.m_Rec.fZ = 0.0f;
    ASSERT_TRUE(h.PutAEH(i, false));
  }
  const fs::path out = fs::path(TV_TEST_TMPDIR) / "CTC_TemplateKill_out";
  fs::remove_all(out);
  fs::create_directories(out);
  // The kill is a real one, in a child process: the command is run there by the sheet's
  // "Do.." button pressed through its handler (the child processes no window events,
  // whose threads may hold locks across the fork).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for templates", out.string() + "/");
    plat::testing_seam::ArmKillAtRename(1);
    use.Grid().SetCurrentSheet(CGridFun::kFile);
    use.Grid().SetCellText(1, 1, "2: Mark and collect templates");
    use.Press(0, 1);
    std::_Exit(3);  // no file was put in place
  }
  // 0: killed at the rename; -1: it did not end in the child process, or a signal ended it.
  ASSERT_EQ(plat::testing::WaitForChild(child), 0);
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  const std::size_t size = AEH_HEADER_SIZE + 18 * static_cast<std::size_t>(h.m_nSensors);
  for (int i = 0; i < 4; ++i) {
    AEHRecord r{};
    AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(catalogue.data()) + i * size, &r);
    if (r.nFlags & AEH_FLAG_TEMPLATE) {
      EXPECT_TRUE(fs::exists(out / plat::Format("%06d.sg2", i))) << "record " << i;
    }
  }
  use.Dialog()->hide();
}

// "3: Reset Flag(0)" with file 6 (holding event 5) in hand: afterwards the pages show no
// record with it, as File > Open showed, not record 6's picks and location.
TEST(CheckThenChangeSheet, AfterAReworkThePagesReadTheRecordOfTheEventTheFileHolds) {
  const fs::path dir = Experiment("CTC_Rework", true);
  static wstest::Session* s =
      new wstest::Session((dir / "CUBE.00/000006.WAV").string(), (dir / "Cube.pad").string());
  wstest::Use use(*s);
  CAEHypo& h = use.Hypo();
  CTremviaDoc& doc = *s->host;
  ASSERT_EQ(doc.m_pWave->m_nEvent, 6);
  ASSERT_EQ(h.m_Rec.nArrivals, 0);  // no record is shown with a file of another event
  // Record 6 holds eight arrivals: what the pages must not show over event 5's samples.
  const AEHRecord shown = h.m_Rec;
  ASSERT_TRUE(h.GetAEH(6));
  h.m_Rec.nArrivals = 8;
  for (int k = 0; k < 8; ++k) h.m_Rec.fTime[k] = 10.0f + k;
  ASSERT_TRUE(h.PutAEH(6, false));
  h.m_Rec = shown;
  ScriptedUi ui;
  ClickUtility(use, "3: Reset Flag(0)");
  EXPECT_EQ(Said(ui).rfind("Flags reset in ", 0), 0u) << Said(ui);
  EXPECT_EQ(h.m_Rec.nArrivals, 0);
  EXPECT_EQ(h.m_Rec.nIndex, 6);
  int picks = 0;
  for (float t : doc.m_pWave->m_pPickTime) picks += t > 0;
  EXPECT_EQ(picks, 0);
  EXPECT_TRUE(doc.HoldsRecordOfEvent());
  use.Dialog()->hide();
}

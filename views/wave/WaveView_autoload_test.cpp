// Auto-loading's stores as runs of the document: planned tick by tick, written when the run
// stops, refused before its first store while a run's note stands, and a kill before or
// during the write left as before or finished or put back at the next opening.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/wave/WaveView.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the sample per case, opened at event 10 with the page on it, locating and
// storing on load.
class AutoLoadRun : public testing::Test {
 protected:
  static void SetUpTestSuite() { plat::testing::EnsureQtApp(); }
  void Fresh(const std::string& name) {
    dir = std::string(TV_TEST_TMPDIR) + "/AutoLoadRun_" + name;
    fs::remove_all(dir);
    fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir, fs::copy_options::recursive);
    Open();
    view.m_bLocateOnLoad = 1;
    view.m_bStore = 1;
  }
  // File 12 made a copy of event 5, and the run started on event 10 and stepped on to 12,
  // where the run's question about storing the copy as record 12 is answered No.
  static constexpr const char* kOtherEvent =
      "is named as event 12, but its header says it holds event 5";
  void RunOntoACopyAt12(ScriptedUi& ui) {
    fs::copy_file(dir + "/CUBE.00/000005.WAV", dir + "/CUBE.00/000012.WAV",
                  fs::copy_options::overwrite_existing);
    plat::InvalidateFolderCache();
    Run(CWaveView::ID_FILE_AUTOLOAD);         // 10
    view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11
    ui.ExpectMessage(kOtherEvent, IDNO);
    view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 12: asked for the run, No
    ASSERT_EQ(doc.m_pWave->m_nEvent, 12);
    ASSERT_EQ(ui.PendingExpectations(), 0u);
  }
  // Opens the copy's event 10 (answering `cutShort` with `answer` when given).
  void Open(const char* cutShort = nullptr, int answer = 0) {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    if (cutShort) ui.ExpectMessage(cutShort, answer);
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/CUBE.00/000010.WAV"));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    said = ui.MessageTexts();
    view.SetData(&doc);
    view.resize(800, 600);
    view.OnInitialUpdate();
  }
  void Run(UINT id) { view.OnCmdMsg(id, nullptr); }
  // Started, and three ticks: events 10 (processed at the start) to 13 planned.
  void StartAndTick() {
    Run(CWaveView::ID_FILE_AUTOLOAD);
    for (int tick = 0; tick < 3; ++tick) view.OnTimer(CWaveView::TIMER_AUTOLOAD);
    ASSERT_EQ(doc.m_pWave->m_nEvent, 13);
  }
  std::string Catalogue() const { return Bytes(dir + "/Cube.aeh"); }
  std::string Note() const { return dir + "/Cube.RUN"; }

  std::string dir;
  std::vector<std::string> said;
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CWaveView view;
};

}  // namespace

// Each tick shows its event processed, as before, and writes nothing: the records go in
// when a real click on the page stops the run, each once, and the catalogue then holds
// what the page showed for the event in hand. They used to be written tick by tick.
TEST_F(AutoLoadRun, TheRecordsAreWrittenWhenAClickStopsTheRun) {
  Fresh("Click");
  const std::string before = Catalogue();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ScriptedUi ui;
  StartAndTick();
  EXPECT_TRUE(Catalogue() == before);
  EXPECT_FALSE(fs::exists(Note()));
  const AEHRecord shown = doc.m_pHypo->m_Rec;
  ASSERT_GT(shown.nArrivals, 3);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 400));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_EQ(view.m_nTimer, 0);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text, "Auto-loading ended at event 13");
  EXPECT_FALSE(fs::exists(Note()));
  const std::string after = Catalogue();
  ASSERT_EQ(after.size(), before.size());
  const std::size_t size = static_cast<std::size_t>(doc.m_pHypo->m_nRecSize);
  for (int i = 0; i < 20; ++i) {
    const bool stored = i >= 10 && i <= 13;
    EXPECT_EQ(after.compare(i * size, size, before, i * size, size) != 0, stored) << i;
  }
  AEHRecord r{};
  ASSERT_TRUE(doc.m_pHypo->GetAEH(13, &r));
  EXPECT_EQ(r.nArrivals, shown.nArrivals);
  EXPECT_EQ(r.fX, shown.fX);
  EXPECT_EQ(r.nFlags & AEH_FLAG_LOCATED, AEH_FLAG_LOCATED);
  // Nothing of the run is left in memory to ask about.
  EXPECT_EQ(doc.UnstoredWork(), 0u);
  view.hide();
}

// Events marked as noise stay marked through an auto-loading run that locates and stores:
// the event it starts on and one a tick steps onto keep their records byte for byte, unasked,
// the page shows the mark, and the final words name them. The run stored their locations
// over the marks without a word.
TEST_F(AutoLoadRun, NoiseMarkedEventsStayMarked) {
  Fresh("Noise");
  ScriptedUi ui;
  Run(CWaveView::ID_WAVE_NOISE);  // 10, then on to 11
  Run(CWaveView::ID_WAVE_NOISE);  // 11, then on to 12
  Run(CWaveView::ID_WAVE_LOADPREV);
  Run(CWaveView::ID_WAVE_LOADPREV);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 10);
  const std::string marked = Catalogue();
  const std::size_t size = static_cast<std::size_t>(doc.m_pHypo->m_nRecSize);
  for (const int i : {10, 11}) ASSERT_EQ(static_cast<std::int8_t>(marked[i * size + 6]), -1) << i;
  Run(CWaveView::ID_FILE_AUTOLOAD);         // 10, processed at the start
  EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, -1);
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11
  EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, -1);
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 12
  Run(CWaveView::ID_FILE_AUTOLOAD);
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  EXPECT_EQ(ui.PaneTexts().back().text,
            "Auto-loading ended at event 12; records 10 and 11 kept as noise");
  const std::string after = Catalogue();
  for (int i = 10; i <= 12; ++i)
    EXPECT_EQ(after.compare(i * size, size, marked, i * size, size) == 0, i != 12) << i;
}

// Event 10 picked, its first pick moved by hand, located and stored with AEH: auto-loading
// from it, locating and storing, names record 10 in one question before it starts, its
// default No. No keeps the record byte for byte, and the final words name it; Yes lets the
// run's result replace it. The run used to replace it with its own result (the pick back
// where the picker put it, another location) without a word.
TEST_F(AutoLoadRun, AResultStoredByHandIsReplacedOnlyWhereTheRunsQuestionNamedIt) {
  Fresh("HandResult");
  ScriptedUi ui;
  CAEHypo& h = *doc.m_pHypo;
  view.m_bStore = 0;
  Run(CWaveView::ID_WAVE_PICK);
  for (int k = 0; k < AEH_MAX_SENSORS; ++k)
    if (h.m_Rec.nSensor[k] == 0) h.m_Rec.fTime[k] += 0.5f;  // the first pick moved by hand
  doc.NoteUnstoredWork(AEH_PART_PICKS);
  Run(CWaveView::ID_WAVE_LOCATE);
  Run(CWaveView::ID_WAVE_SAVELOC);
  view.m_bStore = 1;
  ASSERT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  const std::string hand = Catalogue();
  const std::size_t size = static_cast<std::size_t>(h.m_nRecSize);
  AEHRecord stored{};
  ASSERT_TRUE(h.GetAEH(10, &stored));
  ASSERT_TRUE(h.IsLocated(stored));
  ASSERT_NE(CTremviaDoc::HandParts(stored), 0u);
  const char* question = "Record 10 of Cube.aeh holds results stored by hand";

  ui.ExpectMessage(question, IDNO);
  Run(CWaveView::ID_FILE_AUTOLOAD);         // 10, processed at the start
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11
  Run(CWaveView::ID_FILE_AUTOLOAD);
  ASSERT_EQ(view.m_nTimer, 0);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ASSERT_FALSE(ui.Shown().empty());
  EXPECT_EQ(ui.Shown().back().type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
  EXPECT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_EQ(ui.PaneTexts().back().text,
            "Auto-loading ended at event 11; record 10 kept as stored by hand");
  std::string after = Catalogue();
  EXPECT_TRUE(after.compare(10 * size, size, hand, 10 * size, size) == 0);
  EXPECT_FALSE(after.compare(11 * size, size, hand, 11 * size, size) == 0);

  Run(CWaveView::ID_WAVE_LOADPREV);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 10);
  ui.ExpectMessage(question, IDYES);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(ui.PaneTexts().back().text, "Auto-loading ended at event 10");
  AEHRecord replaced{};
  ASSERT_TRUE(h.GetAEH(10, &replaced));
  EXPECT_NE(replaced.fX, stored.fX);
  EXPECT_EQ(CTremviaDoc::HandParts(replaced), 0u);
}

// A note of a run over the set standing (a run cut short, or another copy's) refuses
// auto-loading before it processes or stores anything; it used to store event after
// event over the records that run holds.
TEST_F(AutoLoadRun, AStandingNoteRefusesItBeforeItsFirstStore) {
  Fresh("Refused");
  std::ofstream(Note()) << "TREMVIA RUN 2\n";
  const std::string before = Catalogue();
  ScriptedUi ui;
  ui.ExpectMessage("Auto-loading: the note " + Note() + " of a run over this set stands", IDOK);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(view.m_nTimer, 0);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 10);
  EXPECT_TRUE(Catalogue() == before);
}

// Killed before the run stops, the catalogue is as before it and nothing is offered;
// killed after each record its stop wrote, the next opening offers it once: Yes finishes
// it (the catalogue as the whole run leaves it), No puts it back.
TEST_F(AutoLoadRun, AKillBeforeOrDuringTheWriteIsNeverHalfDone) {
  Fresh("Whole");
  {
    ScriptedUi ui;
    StartAndTick();
    Run(CWaveView::ID_FILE_AUTOLOAD);  // stops
  }
  const std::string whole = Catalogue();
  const struct {
    long step;  // 0: killed while running, before the stop
    bool finish;
  } kills[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {4, true}};
  int copy = 0;
  for (const auto& k : kills) {
    SCOPED_TRACE(plat::Format("killed after step %ld, then %s", k.step,
                              k.finish ? "finished" : "put back"));
    Fresh(plat::Format("Killed%d", ++copy));
    const std::string before = Catalogue();
    ASSERT_NE(before, whole);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScriptedUi ui;
      StartAndTick();
      if (k.step == 0) std::_Exit(9);  // killed while it runs
      EFR_ExitAfterStep(k.step);
      Run(CWaveView::ID_FILE_AUTOLOAD);  // stops: the run is written
      std::_Exit(3);
    }
    ASSERT_EQ(plat::testing::WaitForChild(child), 9);
    const bool noted = k.step > 0;
    EXPECT_EQ(fs::exists(Note()), noted);
    Open(noted ? "Auto-loading was cut short" : nullptr, k.finish ? IDYES : IDNO);
    if (noted && !said.empty()) {
      EXPECT_NE(said.front().find(k.step == 1 ? "Record 10 was written; records 11 to 13 were not"
                                              : "were written"),
                std::string::npos)
          << said.front();
    }
    EXPECT_FALSE(fs::exists(Note()));
    EXPECT_TRUE(Catalogue() == (noted && k.finish ? whole : before));
    if (HasFailure()) return;
  }
}

// A long run is written in parts as it goes (here of two events): each part is one run,
// applied whole before the next tick, so that a kill loses no more than a part's
// processing; the last part goes in at the stop, and the catalogue then holds what one
// part holding every event would have written.
TEST_F(AutoLoadRun, ALongRunIsWrittenInWholeParts) {
  Fresh("Whole1");
  {
    ScriptedUi ui;
    StartAndTick();
    Run(CWaveView::ID_FILE_AUTOLOAD);
  }
  const std::string whole = Catalogue();
  Fresh("Parts");
  const std::string before = Catalogue();
  const std::size_t size = static_cast<std::size_t>(doc.m_pHypo->m_nRecSize);
  const auto written = [&](int i) {
    return Catalogue().compare(i * size, size, before, i * size, size) != 0;
  };
  view.m_nAutoLoadPart = 2;
  ScriptedUi ui;
  Run(CWaveView::ID_FILE_AUTOLOAD);  // event 10 planned
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11: the part of 10 and 11 is written
  EXPECT_TRUE(written(10) && written(11));
  EXPECT_FALSE(fs::exists(Note()));
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 12, planned
  EXPECT_FALSE(written(12));
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 13: the second part
  EXPECT_TRUE(written(13));
  ASSERT_NE(view.m_nTimer, 0);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  EXPECT_EQ(ui.PaneTexts().back().text, "Auto-loading ended at event 13");
  EXPECT_TRUE(Catalogue() == whole);
}

// A part that the set's last event fills is written as that event is processed, before the
// run ends at the set's end: the event in hand is then what the catalogue holds, and leaving
// it (File > Exit, a working sheet's utility) asked "Store the picks ... No lets them go"
// about work already stored, both answers leaving the catalogue as it was. Nothing is asked.
TEST_F(AutoLoadRun, APartTheLastEventFillsLeavesNothingToAskAbout) {
  Fresh("LastFillsAPart");
  view.m_nAutoLoadPart = 10;  // events 10 to 19, the last of the set
  ScriptedUi ui;
  Run(CWaveView::ID_FILE_AUTOLOAD);
  for (int tick = 0; tick < 20 && view.m_nTimer; ++tick) view.OnTimer(CWaveView::TIMER_AUTOLOAD);
  ASSERT_EQ(view.m_nTimer, 0);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 19);
  EXPECT_FALSE(fs::exists(Note()));
  // What the page shows for event 19 is what the catalogue's bytes hold.
  const std::string bytes = Catalogue();
  const int n = doc.m_pHypo->m_nSensors;
  const std::size_t size = static_cast<std::size_t>(doc.m_pHypo->m_nRecSize);
  ASSERT_GE(bytes.size(), 20 * size);
  AEHRecord disk{};
  AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 19 * size, n, &disk);
  EXPECT_EQ(std::memcmp(&disk, &doc.m_pHypo->m_Rec, AEH_HEADER_SIZE), 0);
  EXPECT_GT(disk.nArrivals, 3);
  EXPECT_EQ(doc.UnstoredWork(), 0u);
  EXPECT_FALSE(host.IsModified());
  EXPECT_TRUE(doc.MayLeaveEvent());
  EXPECT_EQ(doc.AskAboutUnstoredWork(), 0);
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  EXPECT_TRUE(Catalogue() == bytes);
  // Work that would be lost is still asked about: a pick moved on the event in hand.
  doc.m_pHypo->m_Rec.fTime[0] += 1.0f;
  doc.NoteUnstoredWork(AEH_PART_PICKS);
  EXPECT_EQ(doc.UnstoredWork(), static_cast<unsigned>(AEH_PART_PICKS));
  ui.ExpectMessage("Store the picks of event 19", IDCANCEL);
  EXPECT_FALSE(doc.MayLeaveEvent());
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_TRUE(host.IsModified());
}

// Closing the window while it runs ends the run as a stop does: what it planned is
// written, not lost with the window.
TEST_F(AutoLoadRun, ClosingTheWindowWritesWhatItPlanned) {
  Fresh("Closed");
  const std::string before = Catalogue();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ScriptedUi ui;
  StartAndTick();
  EXPECT_TRUE(Catalogue() == before);
  view.close();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(view.m_nTimer, 0);
  const std::size_t size = static_cast<std::size_t>(doc.m_pHypo->m_nRecSize);
  const std::string after = Catalogue();
  for (int i = 10; i <= 13; ++i)
    EXPECT_NE(after.compare(i * size, size, before, i * size, size), 0) << i;
  EXPECT_FALSE(fs::exists(Note()));
}

// Between auto-loading's steps the user works by hand, and a store then is asked and said
// as any store by hand, while the run keeps its own answers and counts from step to step.
// Files 12 and 14 hold copies of events 5 and 6: the run asks once about a file holding
// another event and keeps its No for the next; the Store command between the steps asks
// again (it was refused unasked, as one of the run's own), and its No is none of the run's
// refusals.
TEST_F(AutoLoadRun, AStoreByHandBetweenStepsIsAskedAndNotCountedAsTheRuns) {
  Fresh("ByHand");
  const auto file = [&](int n) { return dir + plat::Format("/CUBE.00/%06d.WAV", n); };
  fs::copy_file(file(5), file(12), fs::copy_options::overwrite_existing);
  fs::copy_file(file(6), file(14), fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  const std::string before = Catalogue();
  ScriptedUi ui;
  const std::string otherEvent = "is named as event 12, but its header says it holds event 5";
  Run(CWaveView::ID_FILE_AUTOLOAD);         // 10
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11
  ui.ExpectMessage(otherEvent, IDNO);
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 12: asked for the run
  ASSERT_EQ(doc.m_pWave->m_nEvent, 12);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ui.ExpectMessage(otherEvent, IDNO);
  Run(CWaveView::ID_WAVE_SAVELOC);  // by hand: asked again
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 13
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 14: the run's No holds, unasked
  ASSERT_EQ(doc.m_pWave->m_nEvent, 14);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  ASSERT_EQ(view.m_nTimer, 0);
  EXPECT_EQ(ui.MessageTexts().size(), 2u);
  EXPECT_EQ(ui.PaneTexts().back().text, "Auto-loading ended at event 14; 2 records not saved");
  const std::size_t size = static_cast<std::size_t>(doc.m_pHypo->m_nRecSize);
  const std::string after = Catalogue();
  for (int i = 10; i <= 14; ++i)
    EXPECT_EQ(after.compare(i * size, size, before, i * size, size) != 0, i != 12 && i != 14)
        << i;
}

// Work done by hand on the event in hand between auto-loading's steps (picked, not stored)
// is the user's: the step that leaves the event asks about it, and a Yes stores it as a
// store by hand is stored, asked as such. File 12 holds a copy of event 5: the run's No to
// storing it as record 12 is the run's, and the user's Yes to storing the work is asked
// about that file again; its refusal is none of the run's.
TEST_F(AutoLoadRun, HandWorkStoredOnTheStepsWayOnIsJudgedAsAStoreByHand) {
  Fresh("HandWork");
  ScriptedUi ui;
  RunOntoACopyAt12(ui);
  // By hand between the steps: the picks, not stored.
  view.m_bStore = 0;
  Run(CWaveView::ID_WAVE_PICK);
  view.m_bStore = 1;
  ASSERT_NE(doc.UnstoredWork(), 0u);
  ui.ExpectMessage("in record 12 of", IDYES);
  ui.ExpectMessage(kOtherEvent, IDNO);  // the store by hand asks, as a store by hand does
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  if (view.m_nTimer) Run(CWaveView::ID_FILE_AUTOLOAD);
  ASSERT_EQ(view.m_nTimer, 0);
  // The run refused one record of its own (12); the user's refusal is not counted with it.
  EXPECT_NE(ui.PaneTexts().back().text.find("; 1 record not saved"), std::string::npos)
      << ui.PaneTexts().back().text;
}

// Another command's batch of stores between auto-loading's steps (the working sheet's and
// the main window's runs over the records hold one) ends that batch, not the run: the
// run's own results on the event in hand stay its own, and its next step leaves the event
// without a question, as every step does.
TEST_F(AutoLoadRun, AnotherBatchBetweenStepsLeavesTheRunsOwnWorkUnasked) {
  Fresh("OtherBatch");
  ScriptedUi ui;
  Run(CWaveView::ID_FILE_AUTOLOAD);         // 10
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11
  ASSERT_EQ(doc.m_pWave->m_nEvent, 11);
  ASSERT_NE(doc.UnstoredWork(), 0u);
  doc.BeginSaveBatch();
  doc.EndSaveBatch();
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 12
  EXPECT_EQ(doc.m_pWave->m_nEvent, 12);
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  if (view.m_nTimer) Run(CWaveView::ID_FILE_AUTOLOAD);
  ASSERT_EQ(view.m_nTimer, 0);
  EXPECT_EQ(ui.PaneTexts().back().text, "Auto-loading ended at event 12");
}

// A result the gate keeps the stored location over is the rule's doing, not a record that
// could not be saved: it stops the run on no box, and the final words name it once as kept.
TEST_F(AutoLoadRun, AKeptLocationIsNamedOnceInTheFinalWords) {
  Fresh("KeptOnce");
  ScriptedUi ui;
  Run(CWaveView::ID_FILE_AUTOLOAD);  // event 10 processed and planned
  Run(CWaveView::ID_FILE_AUTOLOAD);  // and stored, located
  AEHRecord stored{};
  ASSERT_TRUE(doc.m_pHypo->GetAEH(10, &stored));
  ASSERT_TRUE(doc.m_pHypo->IsLocated(stored));
  // Under these settings no arrival is clear enough: the processing locates nothing.
  doc.m_pHypo->m_fMinSN = 1e6f;
  Run(CWaveView::ID_FILE_AUTOLOAD);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  ASSERT_EQ(view.m_nTimer, 0);
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  bool said = false;
  for (const auto& p : ui.PaneTexts()) said = said || p.text == "Event 10: the stored location is kept.";
  EXPECT_TRUE(said);
  EXPECT_EQ(ui.PaneTexts().back().text,
            "Auto-loading ended at event 10; record 10 kept as stored over a worse result");
}

// Work done by hand on the event in hand between the steps, stored as the next step leaves
// it ("Store the picks ...?" answered Yes), is the user's store, not the run's: the gate asks
// about the file holding another event again, whatever the run answered for itself, the run
// goes on, and its closing words count only its own refusals. File 12 holds a copy of event
// 5; the run's No to it must not refuse the user's store unasked.
TEST_F(AutoLoadRun, HandWorkStoredOnLeavingBetweenStepsIsAskedAsAStoreByHand) {
  Fresh("HandWorkOnLeaving");
  ScriptedUi ui;
  RunOntoACopyAt12(ui);
  // A pick moved by hand on event 12, between the steps.
  doc.m_pHypo->m_Rec.fTime[0] += 1.0f;
  doc.NoteUnstoredWork(AEH_PART_PICKS);
  ui.ExpectMessage("of event 12 in record 12 of Cube.aeh? No lets them go.", IDYES);
  ui.ExpectMessage(kOtherEvent, IDYES);  // the user's store: asked again, as any store by hand
  ui.ExpectMessage("which catalogue record 5 holds already", IDYES);
  ui.ExpectMessage("these picks are not the arrivals it was located from", IDYES);
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 13
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 13);
  ASSERT_NE(view.m_nTimer, 0);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  ASSERT_EQ(view.m_nTimer, 0);
  EXPECT_EQ(ui.PaneTexts().back().text, "Auto-loading ended at event 13; 1 record not saved");
}

// Work done by hand on the event in hand between the steps (a pick moved), and the step's
// question about it answered Cancel: the user stays with the work. The run stops, and the
// work is still in hand, as the user left it, and still asked about: the run's own result
// for the event, stored at the stop, does not take its place.
TEST_F(AutoLoadRun, CancelAtTheStepsQuestionKeepsTheHandWorkInHand) {
  Fresh("HandCancel");
  ScriptedUi ui;
  Run(CWaveView::ID_FILE_AUTOLOAD);         // 10
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11
  ASSERT_EQ(doc.m_pWave->m_nEvent, 11);
  view.m_bStore = 0;
  Run(CWaveView::ID_WAVE_PICK);
  view.m_bStore = 1;
  doc.m_pHypo->m_Rec.fTime[0] += 3.0f;  // moved by hand
  const AEHRecord hand = doc.m_pHypo->m_Rec;
  ASSERT_NE(doc.UnstoredWork(), 0u);
  ui.ExpectMessage("in record 11 of", IDCANCEL);
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(view.m_nTimer, 0);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 11);
  EXPECT_EQ(doc.m_pHypo->m_Rec.fTime[0], hand.fTime[0]) << "the work moved by hand was dropped";
  EXPECT_NE(doc.UnstoredWork(), 0u);
}

// The same with the store of the hand work refused (file 12 holds a copy of event 5, and the
// store by hand is refused at the question about it): the run stops, and the work the gate
// refused is still in hand, as after any refused store, not replaced by the run's result.
TEST_F(AutoLoadRun, ARefusedHandStoreBetweenStepsKeepsTheWorkInHand) {
  Fresh("HandRefused");
  const auto file = [&](int n) { return dir + plat::Format("/CUBE.00/%06d.WAV", n); };
  fs::copy_file(file(5), file(12), fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  ScriptedUi ui;
  const std::string otherEvent = "is named as event 12, but its header says it holds event 5";
  Run(CWaveView::ID_FILE_AUTOLOAD);         // 10
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 11
  ui.ExpectMessage(otherEvent, IDYES);
  ui.ExpectMessage("two records of one recording", IDYES);
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);  // 12, the run's result planned
  ASSERT_EQ(doc.m_pWave->m_nEvent, 12);
  view.m_bStore = 0;
  Run(CWaveView::ID_WAVE_PICK);
  view.m_bStore = 1;
  doc.m_pHypo->m_Rec.fTime[0] += 3.0f;  // moved by hand
  const AEHRecord hand = doc.m_pHypo->m_Rec;
  ui.ExpectMessage("in record 12 of", IDYES);
  ui.ExpectMessage(otherEvent, IDNO);  // the store by hand refused
  view.OnTimer(CWaveView::TIMER_AUTOLOAD);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  if (view.m_nTimer) Run(CWaveView::ID_FILE_AUTOLOAD);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 12);
  EXPECT_EQ(doc.m_pHypo->m_Rec.fTime[0], hand.fTime[0]) << "the refused hand work was dropped";
  EXPECT_NE(doc.UnstoredWork(), 0u);
}

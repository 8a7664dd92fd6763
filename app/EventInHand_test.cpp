// Menu commands that load or rewrite what the open experiment is made of, chosen from the
// running program's menus with real mouse clicks: a parameter file of the same set with
// its sensors elsewhere is asked about, naming the sensors, and No keeps the experiment's
// own; a polarity run stopped by a file it cannot write says where it stopped, and every
// page afterwards shows the one event the document holds; a store into a record that a run
// cut short is to write is refused while its note stands; a relocation with a velocity
// shot in hand reworks the record of the shot's number like any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/ForwardingUi.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/GridFun.h"
#include "app/MainFrm.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScriptedUi.h"
#include "views/source/SourceView.h"
#include "views/wave/WaveView.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;

namespace {

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the sample of its own, its event `event` opened with File > Open (the
// parameter file answered when asked), the Wave page clicked to the front.
struct OwnSample {
  explicit OwnSample(const char* name, int event) {
    f.show();
    QApplication::processEvents();
    viewBefore = f.GetActiveView();
    dir = fs::path(TV_TEST_TMPDIR) / name;
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dir, fs::copy_options::recursive);
    plat::InvalidateFolderCache();
    {
      plat::testing::ScriptedUi ui;
      ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", EventPath(event));
      ui.ExpectFileDialog(Prompt::OpenFile, "", (dir / "Cube.pad").string());
      apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    }
    EXPECT_EQ(doc.m_pWave->m_strPath, EventPath(event));
    CWCTabViewContainer& pane = f.m_tabBottomLeft;
    for (int i = 0; i < pane.GetPageCount(); ++i)
      if (dynamic_cast<CWaveView*>(pane.GetPage(i))) wavePage = i;
    EXPECT_GE(wavePage, 0);
    QTest::mouseClick(&pane, Qt::LeftButton, {},
                      QPoint(pane.TabScreenRect(wavePage).left + 8, pane.m_rcTabArea.top + 3));
    QApplication::processEvents();
    // The frame is not the active window here (a focus change would route every later
    // test's commands): the page clicked to the front is made the active view by hand.
    f.SetActiveView(dynamic_cast<CWaveView*>(pane.GetPage(wavePage)));
    EXPECT_NE(dynamic_cast<CWaveView*>(f.GetActiveView()), nullptr);
    apptest::App().OnIdle(0);
  }
  // The program goes back to the sample, as it started.
  ~OwnSample() {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    // A run that rewrote event files leaves the document marked as changed: nothing of it
    // is saved on the way back.
    if (doc.m_Host.IsModified()) ui.ExpectMessage("? No lets them go.", IDNO);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    f.m_tabBottomLeft.SetActivePageIndex(0);
    f.m_tabBottomRight.SetActivePageIndex(0);
    f.SetActiveView(viewBefore);
  }
  std::string EventPath(int event) const {
    return (dir / plat::Format("CUBE.00/%06d.WAV", event)).string();
  }

  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();
  plat::CView* viewBefore = nullptr;
  fs::path dir;
  int wavePage = -1;
};

// Opens the menu `title` of the menu bar with a click and clicks its item `id`;
// `beforeClick` runs just before the item's click (to answer the dialog it opens).
void ChooseFromMenu(CMainFrame& f, const char* title, UINT id,
                    const std::function<void()>& beforeClick = {}) {
  QMenuBar* bar = f.menuBar();
  QAction* top = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == title) top = a;
  ASSERT_NE(top, nullptr) << title;
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
  QApplication::processEvents();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << title << " did not open";
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (!a->menu() && a->data().toUInt() == id) item = a;
  ASSERT_NE(item, nullptr) << id;
  ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
  QTest::mouseMove(menu, menu->actionGeometry(item).center());
  if (beforeClick) beforeClick();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  QApplication::processEvents();
}

// The texts the page draws.
std::vector<std::string> PageTexts(CSourceView* page) {
  plat::RecordingDc dc{plat::RecordingOptions{}};
  page->OnPrepareDC(&dc);
  page->DrawPlot(&dc);
  return dc.Texts();
}

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// File > "Open .PAR file" with a parameter file of the same set, count and names whose
// sensors are elsewhere (two traded places, one moved by 2 mm): the question names them
// and how far; No keeps the experiment's parameter file and sensor table as they were.
TEST(EventInHand, OpenParWithSensorsElsewhereIsAskedAboutAndNoKeepsTheExperiment) {
  OwnSample s("OpenParMoved", 4);
  CAEHypo& h = *s.doc.m_pHypo;
  const std::string own = (s.dir / "Cube.pad").string();
  ASSERT_EQ(h.m_strParFile, own);
  // The experiment's file with sensors 3 and 5 exchanged and sensor 7 2 mm higher.
  std::string text = Bytes(own);
  const auto replace = [&text](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("\n3 25.00 -3.00 15.00", "\n3 -25.00 -7.00 5.00");
  replace("\n5 -25.00 -7.00 5.00", "\n5 25.00 -3.00 15.00");
  replace("\n7 -12.00 25.00 -14.00", "\n7 -12.00 25.00 -12.00");
  fs::create_directories(s.dir / "other");
  const std::string moved = (s.dir / "other/Cube.pad").string();
  std::ofstream(moved, std::ios::binary) << text;

  const std::vector<KZ_Point3D> places = h.m_pSensorXYZ;
  const std::vector<std::string> names = h.m_pSensorName;
  const std::string ownBytes = Bytes(own);
  const std::string catalogue = Bytes(s.dir / "Cube.aeh");
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Open PAD/PAR file", moved);
  ui.ExpectMessage("does not describe the open experiment", IDNO);
  ChooseFromMenu(s.f, "&File", CWaveView::ID_FILE_OPENPAR);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  const std::string asked = ui.MessageTexts()[0];
  EXPECT_NE(asked.find("sensors 3 (S03) and 5 (S05) have traded places"), std::string::npos)
      << asked;
  EXPECT_NE(asked.find("sensor 7 (S07) is at (-12.00, 25.00, -12.00), 2.00 mm from its place"),
            std::string::npos)
      << asked;
  EXPECT_EQ(h.m_strParFile, own);
  ASSERT_EQ(h.m_pSensorXYZ.size(), places.size());
  for (std::size_t k = 0; k < places.size(); ++k) {
    EXPECT_EQ(h.m_pSensorXYZ[k].x, places[k].x) << k;
    EXPECT_EQ(h.m_pSensorXYZ[k].y, places[k].y) << k;
    EXPECT_EQ(h.m_pSensorXYZ[k].z, places[k].z) << k;
  }
  EXPECT_EQ(h.m_pSensorName, names);
  EXPECT_EQ(Bytes(own), ownBytes);
  EXPECT_EQ(Bytes(s.dir / "Cube.aeh"), catalogue);
}

// Waveform > "Correct polarization" over events 16 to 19 in place, the third file refused
// by the disk: the run is one whole, so the files it had corrected are put back and it says
// so, with the disk's reason; afterwards the Wave page's event and the Foc page's record are
// one event, whose samples are those of its file on disk.
TEST(EventInHand, PolarityRunStoppedByAFileItCannotWriteSaysSoAndThePagesAgree) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  OwnSample s("PolarityStopped", 16);
  CTremviaDoc& doc = s.doc;
  // Writes per event file, counted on a file of its own.
  long perFile = 0;
  {
    ScopedWriteFault count(1L << 40, WriteFault::NoSpace);
    ASSERT_TRUE(doc.m_pWave->SaveAs((s.dir / "count.wav").string()));
    perFile = plat::testing_seam::WritesSinceArmed();
  }
  ASSERT_GT(perFile, 0);
  doc.m_pHypo->m_pSensorName[3] = "-";  // a channel to turn
  std::map<int, std::string> original;
  for (int n = 16; n < 20; ++n) original[n] = Bytes(s.EventPath(n));
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("The polarity correction rewrites 4 event files (16 to 19)", IDYES);
  // The dialog of the set is accepted as it stands: the open set, from event 16, in place.
  const auto acceptDialog = [] {
    QTimer::singleShot(0, [] {
      if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->accept();
    });
  };
  {
    // Each file's new contents are made and its old bytes kept aside, then the run's
    // journal is written, then the files go in place one after another.
    ScopedWriteFault fault(4 * (perFile + 1) + 1 + 3, WriteFault::NoSpace);
    ChooseFromMenu(s.f, "&Waveform", CWaveView::ID_WAVE_POLARITY, acceptDialog);
    EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
  }
  std::string said;
  for (const auto& t : ui.MessageTexts()) said += t + "|";
  EXPECT_NE(said.find("Save file failed!!"), std::string::npos) << said;
  EXPECT_NE(said.find("The polarity correction stopped."), std::string::npos) << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
  EXPECT_NE(said.find("Every file and record it had changed was put back as it was: nothing was "
                      "changed."),
            std::string::npos)
      << said;
  for (int n = 16; n < 20; ++n) EXPECT_EQ(Bytes(s.EventPath(n)), original[n]) << n;

  // One event on every page: the Wave page's, the Foc page's record, its file's samples.
  const int event = doc.m_pWave->m_nEvent;
  EXPECT_EQ(event, 16) << "the event the run started from";
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, event);
  EXPECT_TRUE(doc.HoldsRecordOfEvent());
  CAEWave onDisk;
  ASSERT_TRUE(onDisk.Load(s.EventPath(event)));
  EXPECT_TRUE(onDisk.m_pSamples == doc.m_pWave->m_pSamples);
  auto* foc = dynamic_cast<CSourceView*>(s.f.m_tabBottomRight.GetPage(0));
  ASSERT_NE(foc, nullptr);
  s.f.m_tabBottomRight.SetActivePageIndex(0);
  QApplication::processEvents();
  const auto texts = PageTexts(foc);
  EXPECT_TRUE(Contains(texts, plat::Format("AE#(%d)", event)))
      << "the Foc page heads another record: " << (texts.empty() ? "" : texts[0]);
}

// Waveform > "Correct polarization" over files 16 to 19 as a recorder writes them (the
// header's range the ADC's, not the samples'; 17 and 19 in the older AEWAVE04 layout):
// with no sensor named "-" no file changes by a byte; with sensor 4's channel to turn,
// each file changes in that channel's samples only, keeping its range and layout, and
// reads back with the channel turned and its own start time.
TEST(EventInHand, PolarityRunOverARecordersFilesChangesOnlyWhatItTurns) {
  constexpr int kTurned = 3;
  for (const bool turn : {false, true}) {
    SCOPED_TRACE(turn ? "a channel to turn" : "nothing to turn");
    OwnSample s(turn ? "PolarityRecorderTurn" : "PolarityRecorder", 16);
    std::map<int, std::string> held;
    for (int n = 16; n < 20; ++n) {
      std::string b = Bytes(s.EventPath(n));
      ASSERT_EQ(b.substr(0, 8), "AEWAVE05");
      b.replace(24, 4, std::string("\x00\xF8\xFF\x07", 4));
      if (n % 2) {
        b[7] = '4';
        b.resize(b.size() - 4 * static_cast<std::size_t>(static_cast<std::uint8_t>(b[40])));
      }
      std::ofstream(s.EventPath(n), std::ios::binary | std::ios::trunc) << b;
      held[n] = b;
    }
    plat::InvalidateFolderCache();
    if (turn) s.doc.m_pHypo->m_pSensorName[kTurned] = "-";
    {
      plat::testing::ScriptedUi ui;
      if (turn) ui.ExpectMessage("The polarity correction rewrites 4 event files (16 to 19)", IDYES);
      // The dialog of the set is accepted as it stands: the open set, from event 16, in place.
      ChooseFromMenu(s.f, "&Waveform", CWaveView::ID_WAVE_POLARITY, [] {
        QTimer::singleShot(0, [] {
          if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->accept();
        });
      });
    }
    for (int n = 16; n < 20; ++n) {
      SCOPED_TRACE(n);
      const std::string& was = held[n];
      const std::string now = Bytes(s.EventPath(n));
      if (!turn) {
        EXPECT_TRUE(now == was);
        continue;
      }
      ASSERT_EQ(now.size(), was.size());
      const std::size_t ns = 2000;  // the sample's samples per channel
      const std::size_t from = 64 + 2 * ns * kTurned, to = from + 2 * ns;
      EXPECT_TRUE(now.substr(0, from) == was.substr(0, from));
      EXPECT_TRUE(now.substr(to) == was.substr(to));
      CAEWave w;
      ASSERT_TRUE(w.Load(s.EventPath(n)));
      bool turned = true;
      for (std::size_t i = 0; i < ns; ++i) {
        const std::size_t k = from + 2 * i;
        const auto x = static_cast<std::int16_t>(static_cast<std::uint8_t>(was[k]) |
                                                 static_cast<std::uint8_t>(was[k + 1]) << 8);
        turned = turned && w.m_pSamples[kTurned * ns + i] == static_cast<std::int16_t>(-x);
      }
      EXPECT_TRUE(turned);
    }
  }
}

// A run over the set's files and every record (file 3's start and each record's time moved
// 0.75 s) killed once it had put file 3 in place; the next opening's offer left with
// Cancel. A store of the event in hand from the Wave page ("Pickup P", "Location", then
// "Save location data") into record 0, which the run is to write, is refused in a box that names the
// record, the note and where the run is finished; the catalogue stays as it was, and the
// opening after that finishes the run whole: record 0 moved by the shift once, as the run
// planned. The store used to go through and leave the run unfinishable ("changed since").
TEST(EventInHand, AStoreIntoARecordARunCutShortIsToWriteIsRefusedWhileItsNoteStands) {
  OwnSample s("CutShortStore", 0);
  const std::string journal = RJ_PathFor(s.dir.string(), "Cube");
  const std::string aeh = (s.dir / "Cube.aeh").string();
  CAEHypo& h = *s.doc.m_pHypo;
  AEHRecord first{};
  ASSERT_TRUE(h.GetAEH(0, &first));
  AEHRecord shifted{};
  ASSERT_TRUE(EFR_ShiftRecordStart(first, 750000, &shifted));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::testing::ScriptedUi ui;
    CEventFileRun run(s.doc, "The AE time correction", "shifted", journal);
    RJ_Recording was, now;
    if (!RJ_ReadRecording(s.EventPath(3), &was) || !EFR_ShiftStart(was, 750000, &now) ||
        !run.AddFile(s.EventPath(3), s.EventPath(3), was, now))
      std::_Exit(3);
    for (int i = 0; i < h.GetNumAE(); ++i) {
      AEHRecord r{}, moved{};
      if (h.GetAEH(i, &r) && EFR_ShiftRecordStart(r, 750000, &moved)) run.AddRecord(i, moved);
    }
    EFR_ExitAfterStep(1);
    std::string said;
    run.Apply(&said);
    std::_Exit(3);
  }
  ASSERT_EQ(plat::testing::WaitForChild(child), 9);  // ended after its first step
  plat::InvalidateFolderCache();
  ASSERT_TRUE(fs::exists(journal));
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", s.EventPath(0));
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (s.dir / "Cube.pad").string());
    ui.ExpectMessage("The AE time correction was cut short", IDCANCEL);
    apptest::ChooseFileOpen(s.f);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    s.f.SetActiveView(dynamic_cast<CWaveView*>(s.f.m_tabBottomLeft.GetPage(s.wavePage)));
  }
  const std::string held = Bytes(aeh);
  {
    plat::testing::ScriptedUi ui;
    QWidget* page = s.f.m_tabBottomLeft.GetPage(s.wavePage);
    ASSERT_TRUE(apptest::ChooseFromPopup(page, 32992));  // Pickup P
    ASSERT_TRUE(apptest::ChooseFromPopup(page, 33404));  // Location
    ASSERT_TRUE(apptest::ChooseFromPopup(page, CWaveView::ID_WAVE_SAVELOC));
    const std::string said = ui.MessageTexts().empty() ? std::string() : ui.MessageTexts().back();
    for (const std::string& part :
         {"Record 0 is not stored: the note " + journal + " of a run over this set stands",
          std::string("The AE time correction"),
          std::string("to finish or put back a run cut short")})
      EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
  }
  EXPECT_TRUE(Bytes(aeh) == held);
  {
    // The location held in memory is asked about on leaving the event: No lets it go.
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", s.EventPath(0));
    if (!s.doc.UnstoredWorkText().empty()) ui.ExpectMessage("? No lets them go.", IDNO);
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (s.dir / "Cube.pad").string());
    ui.ExpectMessage("The AE time correction was cut short", IDYES);
    apptest::ChooseFileOpen(s.f);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(fs::exists(journal));
  const AEHRecord now = apptest::RecordOnDisk(h, 0);
  EXPECT_EQ(now.nTimeSec, shifted.nTimeSec);
  EXPECT_EQ(now.nTimeUs, shifted.nTimeUs);
  EXPECT_EQ(std::memcmp(&now, &shifted, 6), 0);
}

// The AE time correction (files 3 to 6 and every record moved 0.75 s) killed before its
// files were in place. File > Open of event 3 meets the run cut short, and Yes finishes it:
// the file and record 3 now hold the moved start. "Pickup P", "Location" and "Save location
// data" on the Wave page then store record 3 with no question, its start that of the file.
// (The event in hand kept the start read before the answer: the store asked whether the
// file's recording was the record's, and Yes wrote back the old start, which no file holds.)
TEST(EventInHand, AnEventOpenedBeforeItsRunIsFinishedIsStoredAsItsFileNowHoldsIt) {
  OwnSample s("FinishedAtOpening", 0);
  const std::string journal = RJ_PathFor(s.dir.string(), "Cube");
  CAEHypo& h = *s.doc.m_pHypo;
  RJ_Recording old;
  ASSERT_TRUE(RJ_ReadRecording(s.EventPath(3), &old));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::testing::ScriptedUi ui;
    CEventFileRun run(s.doc, "The AE time correction", "shifted", journal);
    for (int n = 3; n <= 6; ++n) {
      RJ_Recording was, now;
      if (!RJ_ReadRecording(s.EventPath(n), &was) || !EFR_ShiftStart(was, 750000, &now) ||
          !run.AddFile(s.EventPath(n), s.EventPath(n), was, now))
        std::_Exit(3);
    }
    for (int i = 0; i < h.GetNumAE(); ++i) {
      AEHRecord r{}, moved{};
      if (h.GetAEH(i, &r) && EFR_ShiftRecordStart(r, 750000, &moved)) run.AddRecord(i, moved);
    }
    EFR_ExitAfterStep(2);
    std::string said;
    run.Apply(&said);
    std::_Exit(3);
  }
  ASSERT_EQ(plat::testing::WaitForChild(child), 9);
  plat::InvalidateFolderCache();
  ASSERT_TRUE(fs::exists(journal));
  RJ_Recording before;
  ASSERT_TRUE(RJ_ReadRecording(s.EventPath(3), &before));
  ASSERT_EQ(before.usec, old.usec);  // not in place yet
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", s.EventPath(3));
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (s.dir / "Cube.pad").string());
    ui.ExpectMessage("The AE time correction was cut short", IDYES);
    apptest::ChooseFileOpen(s.f);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    s.f.SetActiveView(dynamic_cast<CWaveView*>(s.f.m_tabBottomLeft.GetPage(s.wavePage)));
  }
  ASSERT_FALSE(fs::exists(journal));
  RJ_Recording file;
  ASSERT_TRUE(RJ_ReadRecording(s.EventPath(3), &file));
  ASSERT_NE(file.usec, old.usec);
  const AEHRecord finished = apptest::RecordOnDisk(h, 3);
  {
    plat::testing::ScriptedUi ui;
    QWidget* page = s.f.m_tabBottomLeft.GetPage(s.wavePage);
    ASSERT_TRUE(apptest::ChooseFromPopup(page, 32992));  // Pickup P
    ASSERT_TRUE(apptest::ChooseFromPopup(page, 33404));  // Location
    ASSERT_TRUE(apptest::ChooseFromPopup(page, CWaveView::ID_WAVE_SAVELOC));
    for (const std::string& t : ui.MessageTexts()) ADD_FAILURE() << t;
  }
  const AEHRecord stored = apptest::RecordOnDisk(h, 3);
  EXPECT_EQ(stored.nTimeSec, finished.nTimeSec);
  EXPECT_EQ(stored.nTimeUs, finished.nTimeUs);
  EXPECT_EQ(stored.nTimeUs, file.usec);
  EXPECT_EQ(std::memcmp(&stored, &finished, 6), 0);  // the calendar
  EXPECT_EQ(s.doc.m_pWave->m_pHeader->nUsec, file.usec);
}

// Advance > "Relocation(Vp adapted)" chosen with the mouse while a velocity shot numbered 2
// is in hand: record 2 is relocated from its own arrivals like every other record of the
// window, with no box about the shot; the run tells that from what it stores, not from a
// word it gives the catalogue's gate.
TEST(EventInHand, RelocationWithAShotInHandReworksTheRecordOfTheShotsNumber) {
  OwnSample s("ReworkWithShot", 0);
  fs::create_directories(s.dir / "CUBE.VEL");
  fs::copy_file(s.EventPath(5), s.dir / "CUBE.VEL/000002.WAV");
  plat::InvalidateFolderCache();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                        (s.dir / "CUBE.VEL/000002.WAV").string());
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (s.dir / "Cube.pad").string());
    apptest::ChooseFileOpen(s.f);
  }
  ASSERT_TRUE(s.doc.m_pWave->IsVelocityShot());
  ASSERT_EQ(s.doc.m_pWave->m_nEvent, 2);
  CAEHypo& h = *s.doc.m_pHypo;
  const AEHRecord before = apptest::RecordOnDisk(h, 2);
  s.doc.ClearEventList();
  s.doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, s.doc.WindowBegin() + 1, 5, 0, 0);
  s.doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, s.doc.WindowEnd() + 1, 5, 6, 0);
  plat::testing::ScriptedUi ui;
  ChooseFromMenu(s.f, "Advance", ID_RELOCATION_VP);
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  ASSERT_FALSE(ui.PaneTexts().empty());
  const std::string said = ui.PaneTexts().back().text;
  EXPECT_EQ(said.rfind("Relocation of records 0 to 5:", 0), 0u) << said;
  EXPECT_EQ(said.find("left"), std::string::npos) << said;
  // Its recording and time are the record's own still: nothing of the shot reached it.
  const AEHRecord after = apptest::RecordOnDisk(h, 2);
  EXPECT_EQ(std::memcmp(&after, &before, 6), 0);
  EXPECT_EQ(after.nTimeSec, before.nTimeSec);
  EXPECT_EQ(after.nTimeUs, before.nTimeUs);
}

namespace {

// Fills the "Options for Waveform files" dialog once it shows with a set, its folder and a
// starting number, and presses its button.
void FillFileSetDialog(const std::string& id, const std::string& folder, int startAE) {
  QTimer::singleShot(0, [=] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QLineEdit*>("770")->setText(QString::fromStdString(id));
    dlg->findChild<QLineEdit*>("771")->setText(QString::fromStdString(folder));
    dlg->findChild<QLineEdit*>("773")->setText(QString::number(startAE));
    dlg->findChild<QPushButton*>("1")->click();
  });
}

// Notes, at every box a command shows, whether `folder` is there.
class FolderAtEveryBox : public CForwardingUi {
 public:
  explicit FolderAtEveryBox(fs::path folder) : folder_(std::move(folder)) {}
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    if (fs::exists(folder_)) seenAt_ += text + "|";
    return CForwardingUi::MessageBox(text, type, caption);
  }
  const std::string& SeenAt() const { return seenAt_; }

 private:
  fs::path folder_;
  std::string seenAt_;
};

}  // namespace

// Waveform > "Correct polarization" chosen with the mouse on a page of SEG-2 files (events
// 16 to 19, the dialog accepted as it stands): each event is written as a numbered event
// file of the set the dialog names, the channel of the sensor named "-" turned over and
// every other channel as the SEG-2 file holds it; the SEG-2 files stay as they were, and
// nothing is called damaged.
TEST(EventInHand, PolarityRunOverSeg2FilesWritesThemTurned) {
  constexpr int kTurned = 3;
  OwnSample s("PolaritySeg2", 16);
  const fs::path sg = s.dir / "SG";
  fs::create_directories(sg);
  AESensorTable sensors;
  sensors.m_pSensorSign.assign(sensors.m_pSensorSign.size(), 1.0f);
  std::map<int, std::string> held;
  for (int n = 16; n < 20; ++n) {
    CAEWave w;
    ASSERT_TRUE(w.Load(s.EventPath(n)));
    const fs::path to = sg / plat::Format("%06d.sg2", n);
    ASSERT_EQ(w.SaveSeg2Event(to.string(), AEHRecord{}, sensors), 1);
    held[n] = Bytes(to);
  }
  plat::InvalidateFolderCache();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", (sg / "000016.sg2").string());
    ui.ExpectFileDialog(Prompt::OpenFile, "", (s.dir / "Cube.pad").string());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  ASSERT_NE(dynamic_cast<CAEWaveSeg2*>(s.doc.m_pWave.get()), nullptr);
  s.doc.m_pHypo->m_pSensorName[kTurned] = "-";
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("The polarity correction rewrites 4 event files (16 to 19)", IDYES);
  ChooseFromMenu(s.f, "&Waveform", CWaveView::ID_WAVE_POLARITY, [] {
    QTimer::singleShot(0, [] {
      if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->accept();
    });
  });
  std::string said;
  for (const auto& t : ui.MessageTexts()) said += t + "|";
  EXPECT_EQ(ui.PendingExpectations(), 0u) << said;
  EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
  plat::InvalidateFolderCache();
  for (int n = 16; n < 20; ++n) {
    SCOPED_TRACE(n);
    const fs::path from = sg / plat::Format("%06d.sg2", n);
    EXPECT_TRUE(Bytes(from) == held[n]);
    CAEWaveSeg2 was(from.string());
    CAEWave now;
    ASSERT_TRUE(now.Load((s.dir / "SG.00" / plat::Format("%06d.WAV", n)).string()));
    ASSERT_EQ(now.m_pSamples.size(), was.m_pSamples.size());
    const std::size_t ns = static_cast<std::size_t>(was.m_pHeader->nSamples);
    bool asHeld = true;
    for (std::size_t i = 0; i < was.m_pSamples.size(); ++i)
      asHeld = asHeld && now.m_pSamples[i] == (i / ns == kTurned
                                                   ? static_cast<std::int16_t>(-was.m_pSamples[i])
                                                   : was.m_pSamples[i]);
    EXPECT_TRUE(asHeld);
  }
  // The page stays on the SEG-2 file it started from, which the run left as it was.
  EXPECT_EQ(s.doc.m_pWave->m_strPath, plat::ResolvePath((sg / "000016.sg2").string()));
}

// Waveform > "Correct polarization" into another set, refused by its check (the folder of
// its first file takes no writes): the folder it would make for the later files is never
// made, not even while the refusal is said.
TEST(EventInHand, RefusedPolarityRunMakesNoFolder) {
  OwnSample s("PolarityRefused", 16);
  s.doc.m_pHypo->m_pSensorName[2] = "-";
  fs::create_directories(s.dir / "NEW.00");
  fs::permissions(s.dir / "NEW.00", fs::perms::owner_read | fs::perms::owner_exec);
  plat::testing::ScriptedUi ui;
  FolderAtEveryBox boxes(s.dir / "NEW.01");
  // 16 written as 999 into NEW.00, 17 to 19 as 1000 to 1002 into NEW.01.
  ChooseFromMenu(s.f, "&Waveform", CWaveView::ID_WAVE_POLARITY,
                 [&] { FillFileSetDialog("NEW", s.dir.string(), 999); });
  fs::permissions(s.dir / "NEW.00", fs::perms::owner_all);
  std::string said;
  for (const auto& t : ui.MessageTexts()) said += t + "|";
  EXPECT_NE(said.find("can not be written now"), std::string::npos) << said;
  EXPECT_EQ(boxes.SeenAt(), "");
  EXPECT_FALSE(fs::exists(s.dir / "NEW.01"));
  EXPECT_TRUE(fs::is_empty(s.dir / "NEW.00"));
}

// Waveform > "Remove files masked as noise and Renumber files" over a set with a gap (event
// 5 missing) leaves the event in hand on the last file it wrote (18), with the file after it
// (19) holding the same recording. Waveform > "Filter Waveform file, TM reset correction and
// Create AED" from there, the copy left out as asked, changes no event file: its account
// names none as written.
TEST(EventInHand, TimeMarkCorrectionAfterARenumberingNamesOnlyTheFilesItChanged) {
  OwnSample s("TimeMarkAccount", 0);
  fs::remove(s.EventPath(5));
  plat::InvalidateFolderCache();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage("Record 5 describes another recording than the event that takes its number",
                     IDYES);
    ui.ExpectMessage("Record 19 describes the same recording as record 18", IDNO);
    ChooseFromMenu(s.f, "&Waveform", CWaveView::ID_WAVE_RENUMBER,
                   [&] { FillFileSetDialog("CUBE", s.dir.string(), 0); });
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  ASSERT_EQ(s.doc.m_pWave->m_nEvent, 18);
  std::map<int, std::string> held;
  for (int n = 0; n < 20; ++n)
    if (fs::exists(s.EventPath(n))) held[n] = Bytes(s.EventPath(n));
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("Leave " + s.EventPath(19) + " out of the run?", IDYES);
  ChooseFromMenu(s.f, "&Waveform", CWaveView::ID_WAVE_TIMEMARK,
                 [&] { FillFileSetDialog("CUBE", s.dir.string(), 18); });
  std::string said;
  for (const auto& t : ui.MessageTexts()) said += t + "|";
  EXPECT_EQ(ui.PendingExpectations(), 0u) << said;
  for (const auto& [n, bytes] : held) EXPECT_TRUE(Bytes(s.EventPath(n)) == bytes) << n;
  EXPECT_EQ(said.find("wrote event"), std::string::npos) << said;
  // The account names the record its processing wrote (18, whose record held no result of
  // its own) and the file left out.
  EXPECT_NE(said.find("The time-mark correction wrote no event file of the set CUBE: none "
                      "needed a change. It wrote record 18 of Cube.aeh. 1 file it read keeps its "
                      "old number and contents there: " +
                      s.EventPath(19)),
            std::string::npos)
      << said;
}

// Commands that walk the catalogue's records read each into the current record. Each ends
// with the event in hand's own record read again, its picks with it: the pages show event
// 3's location line, per-channel numbers and mechanism, not the last record walked.
TEST(EventInHand, CommandsThatWalkRecordsEndWithTheEventInHandsOwnRecord) {
  OwnSample s("WalkEndsOnEvent", 3);
  CAEHypo& h = *s.doc.m_pHypo;
  CAEWave& w = *s.doc.m_pWave;
  ASSERT_TRUE(s.f.SendCommand(ID_WORKING_SHEET));
  ASSERT_NE(s.f.m_pDlgOper, nullptr);
  CGridFun& grid = s.f.m_pDlgOper->m_Grid;
  {
    plat::testing::ScriptedUi ui;
    ASSERT_TRUE(s.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));  // event 3 located
  }
  ASSERT_TRUE(h.IsLocated(apptest::RecordOnDisk(h, 3)));
  s.doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
  ASSERT_GT(s.doc.m_EventList.size(), 5u);
  const double start = s.doc.m_fTimeStart, span = s.doc.m_fTimeSpan;
  s.doc.m_fTimeStart = -1e8;  // every listed event in the window
  s.doc.m_fTimeSpan = 2e8;
  struct Row {
    const char* what;
    std::function<void()> run;
  };
  const Row rows[] = {
      {"Advance > Relocation(Vp adapted)",
       [&] { ChooseFromMenu(s.f, "Advance", ID_RELOCATION_VP); }},
      {"mechanisms of the time window", [&] { grid.SolveMechanisms(-1); }},
      {"the mechanism of record 5", [&] { grid.SolveMechanisms(5); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    plat::testing::ScriptedUi ui;
    r.run();
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    EXPECT_EQ(w.m_nEvent, 3);
    EXPECT_TRUE(s.doc.HoldsRecordOfEvent());
    const AEHRecord disk = apptest::RecordOnDisk(h, 3);
    EXPECT_EQ(h.m_Rec.nIndex, 3);
    EXPECT_EQ(std::vector<float>({h.m_Rec.fX, h.m_Rec.fY, h.m_Rec.fZ, h.m_Rec.fT0, h.m_Rec.fMw,
                                  h.m_Rec.fStrike}),
              std::vector<float>({disk.fX, disk.fY, disk.fZ, disk.fT0, disk.fMw, disk.fStrike}));
    EXPECT_EQ(h.m_Rec.nArrivals, disk.nArrivals);
    EXPECT_EQ(h.m_Rec.nTimeSec, disk.nTimeSec);
    EXPECT_EQ(h.m_Rec.nTimeUs, disk.nTimeUs);
    // The picks shown are the record's arrivals.
    const std::vector<float> shown = w.m_pPickTime;
    w.SetPicksFromRecord(disk);
    EXPECT_EQ(shown, w.m_pPickTime);
  }
  s.doc.m_fTimeStart = start;
  s.doc.m_fTimeSpan = span;
}

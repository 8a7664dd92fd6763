#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/SynthExperiment_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/Document.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/wave/DlgInverse.h"
#include "views/wave/WaveView.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;

namespace {

// Written sets go below one short folder of this run's own (the dialogs' paths hold at
// most 64 characters, fewer than the build tree's scratch folder leaves): made unique
// with mkdtemp, so that two runs never meet, and removed when the tests end.
const std::string& ShortRunFolder() {
  static const std::string dir = [] {
    std::string t = (fs::temp_directory_path() / "tv_XXXXXX").string();
    return mkdtemp(t.data()) ? t : std::string(TV_TEST_TMPDIR);
  }();
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      if (dir != TV_TEST_TMPDIR) fs::remove_all(dir, ec);
    }
  } cleanup;
  return dir;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `root` (the writer's hidden temporary files left out), by path.
std::map<std::string, std::string> AllFileBytes(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.')
      out[fs::relative(e.path(), root).string()] = ReadBytes(e.path().string());
  return out;
}

// Runs `act` on the next modal dialog once it is shown.
void OnNextDialog(std::function<void(QDialog*)> act) {
  QTimer::singleShot(0, [act] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    act(dlg);
  });
}

void SetEdit(QDialog* dlg, const char* id, const QString& text) {
  auto* edit = dlg->findChild<QLineEdit*>(id);
  ASSERT_NE(edit, nullptr) << id;
  edit->setText(text);
}

void Click(QDialog* dlg, const char* id) {
  auto* b = dlg->findChild<QPushButton*>(id);
  ASSERT_NE(b, nullptr) << id;
  b->click();
}

// Fills the next "Options for Waveform files" dialog with a set and a starting number.
void AnswerFileSet(const std::string& id, const std::string& out, int startAE) {
  OnNextDialog([=](QDialog* dlg) {
    SetEdit(dlg, "770", QString::fromStdString(id));
    SetEdit(dlg, "771", QString::fromStdString(out));
    SetEdit(dlg, "773", QString::number(startAE));
    Click(dlg, "1");
  });
}

// A temp copy of the sample experiment per test, its first event opened (or the event
// the test names) with the page on it.
class WaveEvents : public testing::Test {
 protected:
  static void SetUpTestSuite() { plat::testing::EnsureQtApp(); }
  void SetUp() override {
    dir = std::string(TV_TEST_TMPDIR) + "/Events_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir, fs::copy_options::recursive);
  }
  void Open(int event = 0) {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(doc.OnOpenDocument(dir + plat_Format(event)));
    view.SetData(&doc);
    view.resize(800, 600);
    view.OnInitialUpdate();
    host.updates.clear();
  }
  static std::string plat_Format(int event) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "/CUBE.00/%06d.WAV", event);
    return buf;
  }
  plat::CCmdUI Update(UINT id) {
    plat::CCmdUI ui(id);
    view.OnCmdMsg(id, &ui);
    return ui;
  }
  void Run(UINT id) { view.OnCmdMsg(id, nullptr); }
  std::string Catalogue() const { return ReadBytes(dir + "/Cube.aeh"); }
  static constexpr int kRecordBytes = 416;  // 128-byte header and 16 arrivals of 18 bytes
  static AEHRecord Decode(const std::string& catalogue, int i) {
    AEHRecord r{};
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(catalogue.data()) + i * kRecordBytes,
                     16, &r);
    return r;
  }
  // Locks record i on disk with the page's own lock command.
  void LockRecord(int i) {
    Open(i);
    Run(CWaveView::ID_WAVE_LOCK);
    ASSERT_TRUE(RecordOnDisk(i).nFlags & AEH_FLAG_LOCKED);
  }
  static bool PaneSaid(const plat::testing::ScriptedUi& ui, const std::string& part) {
    for (const auto& p : ui.PaneTexts())
      if (p.pane == 0 && p.text.find(part) != std::string::npos) return true;
    return false;
  }
  // Gives event file i the start time `sec` and the calendar 2026/03/04 10:mm:00 (or the
  // date and hour given), and its catalogue record the same, as a recorder's files and the records stored from them
  // agree (the catalogue must not be open).
  void SetRecordingTime(int i, std::int32_t sec, int minute, int year = 2026, int month = 3,
                        int day = 4, int hour = 10) {
    CAEWave w;
    const std::string path = dir + plat_Format(i);
    ASSERT_TRUE(w.Load(path));
    AEWHeader& h = *w.m_pHeader;
    h.nSec = sec;
    h.nYear = static_cast<std::int16_t>(year);
    h.nMonth = static_cast<std::int16_t>(month);
    h.nDay = static_cast<std::int16_t>(day);
    h.nHour = static_cast<std::int16_t>(hour);
    h.nMinute = static_cast<std::int16_t>(minute);
    h.nSecond = 0;
    ASSERT_TRUE(w.SaveAs(path));
    std::string catalogue = Catalogue();
    ASSERT_GE(catalogue.size(), static_cast<std::size_t>((i + 1) * kRecordBytes));
    auto* bytes = reinterpret_cast<std::uint8_t*>(catalogue.data()) + i * kRecordBytes;
    AEHRecord r{};
    AEH_DecodeHeader(bytes, &r);
    r.nYear = static_cast<std::uint8_t>(year & 0xFF);
    r.nMonth = static_cast<std::uint8_t>(month);
    r.nDay = static_cast<std::uint8_t>(day);
    r.nHour = static_cast<std::uint8_t>(hour);
    r.nMinute = static_cast<std::uint8_t>(minute);
    r.nSecond = 0;
    r.nTimeSec = sec;
    r.nTimeUs = h.nUsec;
    AEH_EncodeHeader(r, bytes);
    std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::trunc) << catalogue;
  }
  // Record `from` of `catalogue` as the catalogue holds it moved to number `to` (the record
  // keeps its own number at byte 112).
  static std::string MovedRecord(const std::string& catalogue, int from, int to) {
    std::string r = catalogue.substr(static_cast<std::size_t>(from) * kRecordBytes, kRecordBytes);
    for (int b = 0; b < 4; ++b) r[112 + b] = static_cast<char>((static_cast<std::uint32_t>(to) >> (8 * b)) & 0xFF);
    return r;
  }
  AEHRecord RecordOnDisk(int i) {
    AEHRecord r{};
    EXPECT_TRUE(doc.m_pHypo->GetAEH(i, &r));
    return r;
  }

  std::string dir;
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CWaveView view;
};

}  // namespace

TEST_F(WaveEvents, EnableAndTickRulesFollowTheDocumentAndToggles) {
  // Before any file: the stepping commands are off, the toggles need sensors.
  for (UINT id :
       {CWaveView::ID_FILE_LOADNEXT, CWaveView::ID_WAVE_LOADPREV, CWaveView::ID_WAVE_OPENNO,
        CWaveView::ID_FILE_AUTOLOAD, CWaveView::ID_WAVE_SLOW, CWaveView::ID_WAVE_LOCATE,
        CWaveView::ID_WAVE_STORE, CWaveView::ID_WAVE_LOCK, CWaveView::ID_WAVE_EM}) {
    view.SetData(&doc);
    EXPECT_FALSE(Update(id).m_bEnabled) << id;
  }
  // Opened on the parameter file: sensors, but no event. Lock and the EM mark would act on
  // whichever record another page made current.
  {
    plat::testing::ScriptedUi ui;
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/Cube.pad"));
    ASSERT_GT(doc.m_pHypo->m_nSensors, 0);
    for (UINT id : {CWaveView::ID_WAVE_LOCK, CWaveView::ID_WAVE_EM, CWaveView::ID_WAVE_SAVELOC})
      EXPECT_FALSE(Update(id).m_bEnabled) << id;
    const std::string before = Catalogue();
    Run(CWaveView::ID_WAVE_LOCK);
    Run(CWaveView::ID_WAVE_EM);
    EXPECT_EQ(Catalogue(), before);
  }
  Open();
  struct Case {
    UINT id;
    bool enabled;
    int check;
  };
  const Case opened[] = {
      {CWaveView::ID_FILE_LOADNEXT, true, 0},  {CWaveView::ID_WAVE_OPENNO, true, 0},
      {CWaveView::ID_FILE_AUTOLOAD, true, 0},  {CWaveView::ID_WAVE_FAST, true, 1},
      {CWaveView::ID_WAVE_SLOW, true, 0},      {CWaveView::ID_WAVE_LOCATE, true, 0},
      {CWaveView::ID_WAVE_STORE, true, 0},     {CWaveView::ID_WAVE_LOCK, true, 0},
      {CWaveView::ID_WAVE_FINDNEXT, false, 0}, {CWaveView::ID_FILE_SAVE, true, 0},
      {CWaveView::ID_OPT_BANDPASS, true, 0},
  };
  for (const Case& c : opened) {
    const plat::CCmdUI ui = Update(c.id);
    EXPECT_EQ(ui.m_bEnabled, c.enabled) << c.id;
    EXPECT_EQ(ui.m_nCheck, c.check) << c.id;
  }
  Run(CWaveView::ID_WAVE_SLOW);
  Run(CWaveView::ID_WAVE_STORE);
  Run(CWaveView::ID_WAVE_LOCK);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_FAST).m_nCheck, 0);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_SLOW).m_nCheck, 1);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_STORE).m_nCheck, 1);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_LOCK).m_nCheck, 1);
}

TEST_F(WaveEvents, PickLocateAndStoreWriteTheRecord) {
  Open();
  plat::testing::ScriptedUi ui;
  const std::string before = Catalogue();
  Run(CWaveView::ID_WAVE_PICK);
  Run(CWaveView::ID_WAVE_LOCATE);
  EXPECT_EQ(Catalogue(), before);  // nothing stored without the store toggle
  ASSERT_GT(doc.m_pHypo->m_Rec.nArrivals, 4);
  Run(CWaveView::ID_WAVE_SAVELOC);
  EXPECT_EQ(ui.Beeps().size(), 1u);
  const AEHRecord r = RecordOnDisk(0);
  EXPECT_EQ(r.nArrivals, doc.m_pHypo->m_Rec.nArrivals);
  EXPECT_FLOAT_EQ(r.fX, doc.m_pHypo->m_Rec.fX);
  const std::string after = Catalogue();
  EXPECT_NE(after, before);
  EXPECT_EQ(after.substr(416), before.substr(416));  // only record 0 changed
}

// A drag the other way on an arrival the stored location used turns its first motion;
// located again and stored with AEH, the record keeps the new location but not the
// mechanism made from the old first motion, and the page says both: that it stored, and
// what it took off. Unturned, the mechanism stays.
TEST_F(WaveEvents, LocAndAehTakeOffAMechanismWhoseFirstMotionTurned) {
  Open(7);
  CAEHypo& h = *doc.m_pHypo;
  {
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_PICK);
    Run(CWaveView::ID_WAVE_LOCATE);
    Run(CWaveView::ID_WAVE_SAVELOC);
  }
  AEHRecord stored = RecordOnDisk(7);
  ASSERT_TRUE(h.IsLocated(stored));
  stored.nMecType = 1;
  stored.fStrike = 230.8f;
  stored.fDip = 73.1f;
  stored.fRake = 22.6f;
  stored.nFlags |= AEH_FLAG_MECHANISM;
  int slot = 0;  // an arrival the location used, with a first motion
  while (slot < stored.nArrivals && stored.nPolarity[slot] == 0) ++slot;
  ASSERT_LT(slot, stored.nArrivals);
  const int sensor = stored.nSensor[slot];
  // As stored, a used arrival's first motion turned, and the record marked as noise stored
  // over after its question: by an older catalogue's mark, which keeps no count of the
  // arrivals the mechanism was made from, and by a mark that kept it.
  for (const int way : {0, 1, 2, 3}) {
    const bool turned = way == 1, noise = way >= 2, counted = way == 3;
    SCOPED_TRACE(way == 0 ? "as stored" : turned ? "turned" : counted ? "marked, count kept" : "marked as noise");
    h.m_Rec = stored;
    if (noise && !counted) {
      h.m_Rec.nArrivals = -1;
      h.m_Rec.nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCATED);
    }
    ASSERT_TRUE(h.PutAEH(7, false));
    if (counted) {  // the page's own mark
      plat::testing::ScriptedUi marking;
      Run(CWaveView::ID_WAVE_NOISE);
      Run(CWaveView::ID_WAVE_LOADPREV);
      ASSERT_EQ(RecordOnDisk(7).nArrivals, -1);
    }
    doc.ReadRecordOfEvent();
    CAEWave& w = *doc.m_pWave;
    if (turned) {
      w.m_pPolarity[sensor] = static_cast<std::int16_t>(-w.m_pPolarity[sensor]);
      w.m_pPickAmp[sensor] = -w.m_pPickAmp[sensor];
    }
    std::vector<std::uint16_t> flags(w.m_pPolarity.begin(), w.m_pPolarity.end());
    h.SetArrivals(w.m_pPickTime.data(), w.m_pPickAmp.data(), w.m_pPickRise.data(),
                  w.m_pPickSN.data(), flags.data());
    plat::testing::ScriptedUi ui;
    if (noise) ui.ExpectMessage("Event 7 is marked as noise", IDYES);
    Run(CWaveView::ID_WAVE_LOCATE);
    Run(CWaveView::ID_WAVE_SAVELOC);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.MessageTexts().size(), noise ? 1u : 0u);
    const AEHRecord r = RecordOnDisk(7);
    EXPECT_TRUE(h.IsLocated(r));
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string said = ui.PaneTexts().back().text;
    EXPECT_EQ(said.rfind("Location data of event 7 stored in Cube.aeh", 0), 0u) << said;
    if (way == 1 || way == 2) {
      EXPECT_EQ(r.nMecType, 0);
      EXPECT_EQ(r.nFlags & AEH_FLAG_MECHANISM, 0);
      EXPECT_EQ(r.fStrike, 0.0f);
      EXPECT_NE(said.find(noise ? "was marked as noise and no longer says which arrivals"
                                : "has another first motion now; the mechanism is taken off "
                                  "the record"),
                std::string::npos)
          << said;
    } else {
      EXPECT_EQ(r.nMecType, 1);
      EXPECT_EQ(r.fStrike, 230.8f);
      if (!counted) {
        EXPECT_EQ(said, "Location data of event 7 stored in Cube.aeh");
      }
    }
  }
}

// Too few arrivals for the location: the page says how many there are and how many are
// needed, and the record (stored or in memory) stays as it was.
TEST_F(WaveEvents, LocateWithTooFewArrivalsSaysSoAndKeepsTheRecord) {
  Open(0);
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_WAVE_STORE);
  AEHRecord& r = doc.m_pHypo->m_Rec;
  for (int k = 0; k < 16; ++k) r.fSN[k] = k < 3 ? 10.0f : 1.0f;
  const int arrivals = r.nArrivals;
  const float x = r.fX;
  const std::string before = Catalogue();
  ui.ExpectMessage("Event 0 is not located: 3 arrivals with S/N of at least 2.0001, 4 needed.",
                   IDOK);
  Run(CWaveView::ID_WAVE_LOCATE);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(r.nArrivals, arrivals);
  EXPECT_EQ(r.fX, x);
  EXPECT_EQ(Catalogue(), before);
}

TEST_F(WaveEvents, LockedRecordRefusesEveryChangeButTheLockItself) {
  Open();
  Run(CWaveView::ID_WAVE_LOCK);  // lock and write
  ASSERT_TRUE(RecordOnDisk(0).nFlags & AEH_FLAG_LOCKED);
  doc.m_pHypo->GetAEH(0);
  const std::string locked = Catalogue();
  {
    plat::testing::ScriptedUi ui;
    for (UINT id : {CWaveView::ID_WAVE_PICK, CWaveView::ID_WAVE_LOCATE, CWaveView::ID_WAVE_SAVELOC,
                    CWaveView::ID_WAVE_EM}) {
      ui.ExpectMessage("Locked event!", IDOK);
      Run(id);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << id;
    }
    EXPECT_EQ(Catalogue(), locked);
    // The refused EM mark is not kept in memory either, where the next write would store it.
    EXPECT_FALSE(doc.m_pHypo->m_Rec.nFlags & AEH_FLAG_EM);
    EXPECT_EQ(Update(CWaveView::ID_WAVE_EM).m_nCheck, 0);
  }
  Run(CWaveView::ID_WAVE_LOCK);          // unlocking is always possible
  EXPECT_EQ(RecordOnDisk(0).nFlags, 0);  // the lock went, and no EM mark came with it
}

// A mark that a read-only catalogue refuses is not kept in memory: a later lock, once the
// catalogue can be written, stores the lock alone.
TEST_F(WaveEvents, AMarkThatCouldNotBeWrittenIsNotStoredByALaterLock) {
  Open(3);
  plat::testing::ScriptedUi ui;
  const std::uint8_t flags = RecordOnDisk(3).nFlags;
  doc.m_pHypo->m_bReadOnly = 1;
  for (UINT id : {CWaveView::ID_WAVE_EM, CWaveView::ID_WAVE_LOCK}) {
    ui.ExpectMessage("Can not save data to AED file!", IDOK);
    Run(id);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << id;
    EXPECT_EQ(doc.m_pHypo->m_Rec.nFlags, flags) << id;
  }
  doc.m_pHypo->m_bReadOnly = 0;
  Run(CWaveView::ID_WAVE_LOCK);
  EXPECT_EQ(RecordOnDisk(3).nFlags, flags | AEH_FLAG_LOCKED);
  Run(CWaveView::ID_WAVE_LOCK);
  EXPECT_EQ(RecordOnDisk(3).nFlags, flags);
}

TEST_F(WaveEvents, EmMarkIsStored) {
  Open();
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_WAVE_EM);
  EXPECT_TRUE(RecordOnDisk(0).nFlags & AEH_FLAG_EM);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_EM).m_nCheck, 1);
}

// Another page (the "Foc" page's "Next event") moves the catalogue's current record on
// while this page still shows event 17: its commands work on event 17's own record and
// never write record 19 under index 17.
TEST_F(WaveEvents, CommandsNeverWriteAnotherEventsRecordAtTheShownEvent) {
  Open(17);
  plat::testing::ScriptedUi ui;
  const std::string before = Catalogue();
  const AEHRecord own = Decode(before, 17);
  const AEHRecord other = Decode(before, 19);
  ASSERT_NE(own.nTimeSec, other.nTimeSec);
  auto moveOn = [this] { ASSERT_TRUE(doc.m_pHypo->GetAEH(19)); };

  // Store ("AEH"): nothing is written; the page takes its event's own record back.
  moveOn();
  Run(CWaveView::ID_WAVE_SAVELOC);
  EXPECT_EQ(Catalogue(), before);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, 17);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nTimeSec, own.nTimeSec);
  EXPECT_TRUE(PaneSaid(ui, "Record 19 is not event 17's"));

  // The EM mark flips event 17's own flag.
  moveOn();
  Run(CWaveView::ID_WAVE_EM);
  AEHRecord r = RecordOnDisk(17);
  EXPECT_EQ(r.nFlags, own.nFlags ^ AEH_FLAG_EM);
  EXPECT_EQ(r.nTimeSec, own.nTimeSec);
  EXPECT_EQ(r.fX, own.fX);

  // Locate with store locates event 17's own arrivals.
  Run(CWaveView::ID_WAVE_STORE);
  moveOn();
  Run(CWaveView::ID_WAVE_LOCATE);
  r = RecordOnDisk(17);
  EXPECT_EQ(r.nTimeSec, own.nTimeSec);
  EXPECT_EQ(r.nTimeUs, own.nTimeUs);
  EXPECT_EQ(r.nArrivals, own.nArrivals);

  // Mark as noise marks event 17's own record (and goes on to event 18).
  moveOn();
  Run(CWaveView::ID_WAVE_NOISE);
  r = RecordOnDisk(17);
  EXPECT_EQ(r.nArrivals, -1);
  EXPECT_EQ(r.nTimeSec, own.nTimeSec);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 18);

  // Records 18 and 19 were never written.
  EXPECT_EQ(Catalogue().substr(18 * kRecordBytes), before.substr(18 * kRecordBytes));
}

// A store refused because another page made another event's record current reads the
// event's own record back, and the pages are told: the header's location line, left out
// while the other record was current, is drawn again at once.
TEST_F(WaveEvents, RefusedStoreHasThePagesShowTheEventsOwnRecord) {
  Open(17);
  plat::testing::ScriptedUi ui;
  ASSERT_TRUE(doc.m_pHypo->GetAEH(19));
  host.updates.clear();
  Run(CWaveView::ID_WAVE_SAVELOC);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, 17);
  ASSERT_FALSE(host.Hints().empty());
  EXPECT_EQ(host.Hints().back(), 31);
}

TEST_F(WaveEvents, ReadOnlyCatalogueReportsAFailedSave) {
  Open();
  doc.m_pHypo->m_bReadOnly = 1;
  const std::string before = Catalogue();
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("Can not save data to AED file!", IDOK);
  Run(CWaveView::ID_WAVE_SAVELOC);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(Catalogue(), before);
}

// Locking an event of a catalogue that cannot be written says so and leaves the event
// unlocked, as the file has it.
TEST_F(WaveEvents, LockThatCannotBeWrittenIsNotShown) {
  Open();
  doc.m_pHypo->m_bReadOnly = 1;
  const std::string before = Catalogue();
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("Can not save data to AED file!", IDOK);
  Run(CWaveView::ID_WAVE_LOCK);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(Catalogue(), before);
  EXPECT_FALSE(doc.m_pHypo->m_Rec.nFlags & AEH_FLAG_LOCKED);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_LOCK).m_nCheck, 0);
}

// A catalogue that opens for reading only (here: two stray bytes at its end) says so once,
// in status pane 0 and one message; auto-loading with "store" then reports its refused
// saves once, and a single save after the run is reported again.
TEST_F(WaveEvents, ReadOnlyCatalogueSaysSoOnceAndAutoLoadingReportsOnce) {
  std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::app) << "xy";
  const std::string before = Catalogue();
  auto count = [](const plat::testing::ScriptedUi& ui, const std::string& part) {
    const std::vector<std::string> texts = ui.MessageTexts();
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(doc.OnOpenDocument(dir + plat_Format(15)));
    ASSERT_EQ(doc.m_pHypo->m_bReadOnly, 1);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(count(ui, "reading only"), 1);
    bool pane = false;
    for (const auto& p : ui.PaneTexts())
      pane = pane || (p.pane == 0 && p.text.find("Read-only catalogue") != std::string::npos);
    EXPECT_TRUE(pane);
  }
  view.SetData(&doc);
  view.resize(800, 600);
  view.OnInitialUpdate();
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_WAVE_LOCATEONLOAD);
  Run(CWaveView::ID_WAVE_STORE);
  Run(CWaveView::ID_FILE_AUTOLOAD);  // processes and stores event 15 first
  for (int tick = 0; tick < 3; ++tick) view.OnTimer(2);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 18);
  EXPECT_EQ(count(ui, "Can not save data to AED file!"), 1);
  Run(CWaveView::ID_FILE_AUTOLOAD);  // stops
  ASSERT_EQ(view.m_nTimer, 0);
  // The last words say where the run ended and how many stores were refused on the way.
  EXPECT_TRUE(PaneSaid(ui, "Auto-loading ended at event 18; 4 records not saved"));
  // The lines on the way name the record each refusal is about.
  EXPECT_TRUE(PaneSaid(ui, "(record 16 not saved; 2 records not saved so far)"));
  Run(CWaveView::ID_WAVE_PICK);  // a single pick with "store" after the run
  EXPECT_EQ(count(ui, "Can not save data to AED file!"), 2);
  EXPECT_EQ(Catalogue(), before);
}

TEST_F(WaveEvents, MarkAsNoiseMovesOnAndTwiceClearsTheMark) {
  Open(0);
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_WAVE_NOISE);
  EXPECT_EQ(RecordOnDisk(0).nArrivals, -1);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 1);  // the next event was loaded
  // At the last event no next event loads, so the mark can be given twice; the pages that
  // draw the record's arrivals (the trace's expected onset) are told either way.
  doc.StepEvent(18);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 19);
  const auto toldThePages = [&] {
    const std::vector<LONG> hints = host.Hints();
    host.updates.clear();
    return !hints.empty() && (hints.back() & HINT_TRACE) && (hints.back() & HINT_WAVE);
  };
  host.updates.clear();
  const int arrivals = RecordOnDisk(19).nArrivals;
  // The event list follows the mark: a noise event is no located event.
  const auto listed = [&] {
    return std::any_of(doc.m_EventList.begin(), doc.m_EventList.end(),
                       [](const auto& e) { return e->record == 19; });
  };
  ASSERT_TRUE(listed());
  Run(CWaveView::ID_WAVE_NOISE);
  EXPECT_EQ(doc.m_pWave->m_pHeader->nStatus, -1);
  EXPECT_EQ(RecordOnDisk(19).nArrivals, -1);
  EXPECT_TRUE(toldThePages());
  EXPECT_FALSE(listed());
  Run(CWaveView::ID_WAVE_NOISE);  // the mark taken off: the record as it was
  EXPECT_EQ(doc.m_pWave->m_pHeader->nStatus, 0);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, arrivals);
  EXPECT_EQ(RecordOnDisk(19).nArrivals, arrivals);
  EXPECT_TRUE(toldThePages());
  EXPECT_TRUE(listed());
}

// A noise mark and its removal leave the catalogue as it was, byte for byte: the marked
// event's arrival count and located flag come back, and no other record is touched by
// either. The mark is given by a click left of the traces and taken off from the toolbar's
// command after coming back to the event.
TEST_F(WaveEvents, NoiseMarkAndItsRemovalLeaveTheCatalogueAsItWas) {
  for (int event : {4, 5, 6}) {  // located and stored, as the researcher leaves them
    Open(event);
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_PICK);
    Run(CWaveView::ID_WAVE_LOCATE);
    Run(CWaveView::ID_WAVE_SAVELOC);
  }
  Open(5);
  const std::string before = Catalogue();
  const AEHRecord stored = Decode(before, 5);
  ASSERT_GT(stored.nArrivals, 4);
  ASSERT_TRUE(stored.nFlags & AEH_FLAG_LOCATED);
  plat::testing::ScriptedUi ui;
  view.show();
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, view.height() / 2));
  ASSERT_EQ(doc.m_pWave->m_nEvent, 6);  // marked, the next event is shown
  const std::string marked = Catalogue();
  ASSERT_EQ(marked.size(), before.size());
  EXPECT_EQ(Decode(marked, 5).nArrivals, -1);
  for (int i = 0; i * kRecordBytes < static_cast<int>(before.size()); ++i) {
    if (i == 5) continue;
    EXPECT_EQ(marked.substr(i * kRecordBytes, kRecordBytes),
              before.substr(i * kRecordBytes, kRecordBytes))
        << "record " << i;
  }
  Run(CWaveView::ID_WAVE_LOADPREV);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 5);
  Run(CWaveView::ID_WAVE_NOISE);
  EXPECT_EQ(Catalogue(), before);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, stored.nArrivals);  // the pages show it located
  EXPECT_EQ(doc.m_pWave->m_pHeader->nStatus, 0);
  view.hide();
}

// The record keeps what its noise mark covered: taken off after another write to the
// record (the EM mark toggled under it) and the experiment opened again, the mark gives
// the record back its location with the arrivals it was made from. A mark in an older
// catalogue, which kept no count, goes over a located record only with its location, and
// only after a question naming that (No, the default, keeps the mark).
TEST_F(WaveEvents, NoiseMarkTakenOffGivesBackTheLocationItCoveredWhateverWasWrittenSince) {
  Open(5);
  {
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_PICK);
    Run(CWaveView::ID_WAVE_LOCATE);
    Run(CWaveView::ID_WAVE_SAVELOC);
  }
  const AEHRecord located = RecordOnDisk(5);
  ASSERT_GT(located.nArrivals, 4);
  ASSERT_TRUE(located.nFlags & AEH_FLAG_LOCATED);
  const std::string before = Catalogue();
  {
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_NOISE);
    Run(CWaveView::ID_WAVE_LOADPREV);
    Run(CWaveView::ID_WAVE_EM);
    Run(CWaveView::ID_WAVE_EM);
  }
  ASSERT_EQ(RecordOnDisk(5).nArrivals, -1);
  Open(5);  // as after a restart: nothing but the record remembers the mark
  {
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(ui.MessageTexts().size(), 0u);
  }
  EXPECT_EQ(Catalogue(), before);  // every byte, the two the mark used among them

  // An older catalogue's mark: -1 over the location, no count kept beside it.
  std::string old = before;
  old[5 * kRecordBytes + 6] = static_cast<char>(-1);
  old[5 * kRecordBytes + 67] = static_cast<char>(located.nFlags & ~AEH_FLAG_LOCATED);
  std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::trunc) << old;
  Open(5);
  const char* question = "Event 5 was marked as noise where its record kept no count";
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(question, IDNO);
    Run(CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_EQ(Catalogue(), old);
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(question, IDYES);
    Run(CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  const AEHRecord off = RecordOnDisk(5);
  // The pages show the record as the gate left it, and a store from the page writes no
  // location back under it.
  EXPECT_EQ(doc.m_pHypo->m_Rec.fX, 0.0f);
  {
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_SAVELOC);
  }
  EXPECT_EQ(RecordOnDisk(5).fX, 0.0f);
  EXPECT_EQ(off.nArrivals, 0);
  EXPECT_EQ(off.nFlags & AEH_FLAG_LOCATED, 0);
  EXPECT_EQ(std::vector<float>({off.fX, off.fY, off.fZ, off.fT0}),
            std::vector<float>({0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(off.fTime[0], located.fTime[0]);  // the picks stay, to be located again
}

// The toggle goes by the record as stored: a location made in memory over a marked event
// does not take the mark off unseen; the button shows the mark, a click takes it off, and
// the work made over it stays to be stored.
TEST_F(WaveEvents, NoiseMarkToggleGoesByTheRecordUnderWorkMadeOverIt) {
  Open(7);
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_WAVE_NOISE);
  Run(CWaveView::ID_WAVE_LOADPREV);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 7);
  const std::string marked = Catalogue();
  Run(CWaveView::ID_WAVE_PICK);
  Run(CWaveView::ID_WAVE_LOCATE);
  const AEHRecord made = doc.m_pHypo->m_Rec;
  ASSERT_GT(made.nArrivals, 4);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_NOISE).m_nCheck, 1);
  EXPECT_EQ(Catalogue(), marked);
  Run(CWaveView::ID_WAVE_NOISE);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 7);
  EXPECT_EQ(RecordOnDisk(7).nArrivals, Decode(marked, 7).reserved65[1] & 0x3F);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_NOISE).m_nCheck, 0);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, made.nArrivals);  // the work made, as it was
  EXPECT_EQ(doc.m_pHypo->m_Rec.fX, made.fX);
}

// AEH on an event marked as noise, with nothing processed (the processing refuses it),
// writes nothing: the pane says so and why, not that location data were stored, and the
// catalogue keeps its bytes. Both for a record located before its mark and for one that
// held nothing but its time.
TEST_F(WaveEvents, StoreOfANoiseMarkedEventSaysNothingWasStored) {
  Open(4);
  {
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_PICK);
    Run(CWaveView::ID_WAVE_LOCATE);
    Run(CWaveView::ID_WAVE_SAVELOC);
  }
  for (const int event : {4, 8}) {
    SCOPED_TRACE(event);
    Open(event);
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_NOISE);  // marks it and goes on to the next event
    Run(CWaveView::ID_WAVE_LOADPREV);
    ASSERT_EQ(doc.m_pWave->m_nEvent, event);
    const std::string marked = Catalogue();
    ASSERT_EQ(Decode(marked, event).nArrivals, -1);
    const std::size_t said = ui.PaneTexts().size();
    Run(CWaveView::ID_WAVE_SAVELOC);
    EXPECT_EQ(Catalogue(), marked);
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_GT(ui.PaneTexts().size(), said);
    const std::string& last = ui.PaneTexts().back().text;
    EXPECT_EQ(last.find("Location data"), std::string::npos) << last;
    EXPECT_NE(last.find(plat::Format("Event %d is marked as noise: nothing stored", event)),
              std::string::npos)
        << last;
  }
}

// The mark that is kept is the record's: an event marked, left and come back to shows it
// ticked, and "Mark as noise" then clears it and stays on the event. A refused save keeps
// the event's mark and the event.
TEST_F(WaveEvents, MarkAsNoiseAfterComingBackClearsTheStoredMark) {
  Open(3);
  plat::testing::ScriptedUi ui;
  const int arrivals = RecordOnDisk(3).nArrivals;
  Run(CWaveView::ID_WAVE_NOISE);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 4);
  Run(CWaveView::ID_WAVE_LOADPREV);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 3);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_NOISE).m_nCheck, 1);
  Run(CWaveView::ID_WAVE_NOISE);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 3);
  EXPECT_EQ(RecordOnDisk(3).nArrivals, arrivals);
  EXPECT_EQ(Update(CWaveView::ID_WAVE_NOISE).m_nCheck, 0);

  doc.m_pHypo->m_bReadOnly = 1;
  ui.ExpectMessage("Can not save data to AED file!", IDOK);
  Run(CWaveView::ID_WAVE_NOISE);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 3);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, arrivals);
  EXPECT_EQ(doc.m_pWave->m_pHeader->nStatus, 0);
}

TEST_F(WaveEvents, OpenByNumberOpensTheNumberAndCancelReloads) {
  Open(0);
  plat::testing::ScriptedUi ui;
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "902", "7");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_OPENNO);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 7);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, 7);
  EXPECT_EQ(doc.m_nCurAE, 7);
  EXPECT_EQ(host.Hints().back(), 31);
  EXPECT_EQ(host.title, doc.m_pWave->m_strPath);
  EXPECT_NE(host.title.find("000007"), std::string::npos) << host.title;
  // Cancel: the current event is read again from its file.
  const std::int16_t first = doc.m_pWave->m_pSamples[0];
  doc.m_pWave->m_pSamples[0] = static_cast<std::int16_t>(first + 1234);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "902", "3");  // typed, then cancelled: not taken
    Click(dlg, "2");
  });
  Run(CWaveView::ID_WAVE_OPENNO);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 7);
  EXPECT_EQ(doc.m_pWave->m_pSamples[0], first);
}

TEST_F(WaveEvents, OpenByNumberKeepsTheDialogOpenOutOfRange) {
  Open(0);
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("between 0 and 1000000", IDOK);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "902", "1000001");
    Click(dlg, "1");
    EXPECT_TRUE(dlg->isVisible());
    SetEdit(dlg, "902", "2");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_OPENNO);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 2);
  // A number without an event file keeps the event and says why.
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "902", "500");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_OPENNO);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 2);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text, "Event 500: no event file");
}

TEST_F(WaveEvents, NextMaskedEventFindsTheEmFlagOrSaysNotFound) {
  Open(0);
  plat::testing::ScriptedUi ui;
  ASSERT_GE(doc.m_EventList.size(), 6u);
  doc.m_EventList[5]->flags |= AEH_FLAG_EM;
  Run(CWaveView::ID_WAVE_NEXTMASKED);
  EXPECT_EQ(doc.m_pWave->m_nEvent, doc.m_EventList[5]->record);
  EXPECT_EQ(host.Hints().back(), 15);
  ui.ExpectMessage("Not found!", IDOK);
  Run(CWaveView::ID_WAVE_NEXTMASKED);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
}

// The cursor is a catalogue record index: with a list that omits records (here 2, 3 and 5,
// as a minimum arrival count or a list file leaves it) the search still goes on from the
// event shown, neither skipping nor repeating one.
TEST_F(WaveEvents, NextMaskedEventWithAListThatOmitsRecords) {
  Open(0);
  auto& list = doc.m_EventList;
  std::erase_if(list, [](const auto& e) { return e->record == 2 || e->record == 3 || e->record == 5; });
  for (const auto& e : list)
    if (e->record == 4 || e->record == 6 || e->record == 8) e->flags |= AEH_FLAG_EM;
  plat::testing::ScriptedUi ui;
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "902", "3");  // an event the list omits
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_OPENNO);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 3);
  for (int want : {4, 6, 8}) {
    Run(CWaveView::ID_WAVE_NEXTMASKED);
    EXPECT_EQ(doc.m_pWave->m_nEvent, want);
  }
  ui.ExpectMessage("Not found!", IDOK);
  Run(CWaveView::ID_WAVE_NEXTMASKED);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 8);
}

// An EM mark given on the page is found by the search at once, also for a record the
// list omitted; taking the mark off takes it out of the search.
TEST_F(WaveEvents, NextMaskedEventFindsMarksJustGiven) {
  Open(0);
  std::erase_if(doc.m_EventList, [](const auto& e) { return e->record == 7; });
  plat::testing::ScriptedUi ui;
  for (int event : {5, 7}) {
    ASSERT_TRUE(doc.StepEvent(event - doc.m_pWave->m_nEvent));
    Run(CWaveView::ID_WAVE_EM);
    ASSERT_TRUE(RecordOnDisk(event).nFlags & AEH_FLAG_EM) << event;
  }
  ASSERT_TRUE(doc.StepEvent(-5));  // back to event 2
  for (int want : {5, 7}) {
    Run(CWaveView::ID_WAVE_NEXTMASKED);
    EXPECT_EQ(doc.m_pWave->m_nEvent, want);
  }
  ui.ExpectMessage("Not found!", IDOK);
  Run(CWaveView::ID_WAVE_NEXTMASKED);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  // The entry of record 7 stands between those of records 6 and 8.
  std::vector<int> records;
  for (const auto& e : doc.m_EventList) records.push_back(e->record);
  EXPECT_TRUE(std::is_sorted(records.begin(), records.end()));
  EXPECT_EQ(std::count(records.begin(), records.end(), 7), 1);

  ASSERT_TRUE(doc.StepEvent(-2));  // event 5: the mark taken off
  Run(CWaveView::ID_WAVE_EM);
  ASSERT_TRUE(doc.StepEvent(-3));
  Run(CWaveView::ID_WAVE_NEXTMASKED);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 7);
}

TEST_F(WaveEvents, SpecialEventSearchStopsAtTheTriggerAndSkipsMissingChannels) {
  Open(0);
  plat::testing::ScriptedUi ui;
  // Channel 1 exceeds 1 count somewhere in every event: the next event is found.
  view.m_dlgFind.m_nTrace1 = 1;
  view.m_dlgFind.m_nLevel1 = 1;
  view.m_dlgFind.m_nCount1 = 1;
  EXPECT_TRUE(Update(CWaveView::ID_WAVE_FINDNEXT).m_bEnabled);
  Run(CWaveView::ID_WAVE_FINDNEXT);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 1);
  // A channel the records lack: every event is skipped with a note, to the last one.
  view.m_dlgFind.m_nTrace1 = 40;
  Run(CWaveView::ID_WAVE_FINDNEXT);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 19);
  // That nothing matched, where the search ended, and what it skipped.
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text,
            "No special event found after event 1 (searched up to event 19); 18 events without "
            "channel 40 skipped");
}

TEST_F(WaveEvents, VelocityShotSearchStopsOnInput) {
  Open(0);
  plat::testing::ScriptedUi ui;
  ui.InputPendingAfter(2);
  Run(CWaveView::ID_WAVE_NEXTVEL);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 3);  // three steps, input seen at the third poll
  EXPECT_EQ(host.Hints().back(), 15);
  // A search reads files and changes none: nothing is left to be saved (Exit asked to
  // save the event file after it).
  EXPECT_FALSE(host.modified);
  ASSERT_FALSE(ui.PaneTexts().empty());
  // Stopped, not finished: the events after it were not searched.
  EXPECT_EQ(ui.PaneTexts().back().text,
            "Velocity shot search stopped at event 3: no shot after event 0 up to there; 3 events "
            "without channel 31 skipped");
}

TEST_F(WaveEvents, AutoLoadingWithoutTogglesStampsEachRecordAndStopsAtTheEnd) {
  Open(17);
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_FILE_AUTOLOAD);
  EXPECT_EQ(view.m_nTimer, 2);
  EXPECT_EQ(view.m_nTimerElapse, 200u);
  EXPECT_TRUE(view.HasTimer(2));
  EXPECT_EQ(Update(CWaveView::ID_FILE_AUTOLOAD).m_nCheck, 1);

  view.OnTimer(2);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 18);
  EXPECT_EQ(host.Hints().back(), 31);
  EXPECT_EQ(view.m_nTimerElapse, 100u);
  const AEHRecord r = RecordOnDisk(18);
  EXPECT_EQ(r.nTimeSec, doc.m_pWave->m_pHeader->nSec);
  EXPECT_EQ(r.nTimeUs, doc.m_pWave->m_pHeader->nUsec);

  // Slow play-back acts from the next tick.
  Run(CWaveView::ID_WAVE_SLOW);
  view.OnTimer(2);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 19);
  EXPECT_EQ(view.m_nTimerElapse, 2000u);

  // No further file: the timer stops and the item is no longer ticked.
  view.OnTimer(2);
  EXPECT_EQ(view.m_nTimer, 0);
  EXPECT_FALSE(view.HasTimer(2));
  EXPECT_EQ(Update(CWaveView::ID_FILE_AUTOLOAD).m_nCheck, 0);
}

TEST_F(WaveEvents, AutoLoadingIntoAnEventWithoutRecordWritesAClearedRecord) {
  // A catalogue with records for events 0 and 1 only.
  fs::resize_file(dir + "/Cube.aeh", 2 * 416);
  Open(1);
  plat::testing::ScriptedUi ui;
  doc.m_pHypo->m_Rec.nFlags = AEH_FLAG_EM;
  doc.m_pHypo->m_Rec.nArrivals = 7;
  doc.m_pHypo->m_Rec.fX = 12.5f;
  Run(CWaveView::ID_FILE_AUTOLOAD);
  view.OnTimer(2);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 2);
  Run(CWaveView::ID_FILE_AUTOLOAD);  // stops: the run's records are written
  EXPECT_EQ(view.m_nTimer, 0);
  const AEHRecord r = RecordOnDisk(2);
  EXPECT_EQ(r.nFlags, 0);
  EXPECT_EQ(r.nArrivals, 0);
  EXPECT_EQ(r.fX, 0.0f);
  EXPECT_EQ(r.nTimeSec, doc.m_pWave->m_pHeader->nSec);
  // The record holds the date of its recording too, as every stored event does: without
  // it the record would read as no recording's.
  const AEWHeader& h = *doc.m_pWave->m_pHeader;
  EXPECT_EQ((std::vector<int>{r.nYear, r.nMonth, r.nDay, r.nHour, r.nMinute, r.nSecond}),
            (std::vector<int>{h.nYear & 0xFF, h.nMonth, h.nDay, h.nHour, h.nMinute, h.nSecond}));
}

// Another experiment's event 5 copied into this one as CUBE.00/000005.WAV holds event 5
// of set CUBE by its header, but another recording than the one record 5 was stored from:
// "AEH" and auto-loading with "AL" and "St" store its result over record 5 only after a
// question naming both recordings (one answer for the run), and leave the other records
// to their own events.
TEST_F(WaveEvents, AnotherExperimentsEventCopiedUnderTheSameNumberIsStoredOnlyWhenAsked) {
  const std::string other = dir + "_other";
  fs::remove_all(other);
  fs::create_directories(other + "/CUBE.00");
  synth::Experiment b;
  b.dir = other;
  b.name = "CUBE";
  b.WriteEvent(5, synth::Source{-5, 8, 2});
  b.WriteEvent(7, synth::Source{4, -6, 1});
  fs::copy_file(b.EventPath(5), dir + plat_Format(5), fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  Open(5);
  const std::string before = Catalogue();
  plat::testing::ScriptedUi ui;
  const std::string question = "000005.WAV holds a recording of 2020/01/01 10:00:05, but "
                               "catalogue record 5 was stored from a recording of 2026/12/10";
  Run(CWaveView::ID_WAVE_PICK);
  Run(CWaveView::ID_WAVE_LOCATE);
  ui.ExpectMessage(question, IDNO);
  Run(CWaveView::ID_WAVE_SAVELOC);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(Catalogue(), before);

  // A run from event 4 on, with event 7 a copy too: asked once at event 5; the No holds
  // for event 7 without a box that would halt the run, and both count as not saved. Records
  // 5 and 7 stay, the others are stored.
  const std::string own7 = ReadBytes(dir + plat_Format(7));
  fs::copy_file(b.EventPath(7), dir + plat_Format(7), fs::copy_options::overwrite_existing);
  Open(4);
  view.m_bLocateOnLoad = true;
  view.m_bStore = true;
  ui.ExpectMessage(question, IDNO);
  const std::size_t boxes = ui.MessageTexts().size();
  Run(CWaveView::ID_FILE_AUTOLOAD);
  for (int tick = 0; tick < 4; ++tick) view.OnTimer(2);
  Run(CWaveView::ID_FILE_AUTOLOAD);  // stops
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(ui.MessageTexts().size(), boxes + 1);
  EXPECT_NE(ui.PaneTexts().back().text.find("; 2 records not saved"), std::string::npos)
      << ui.PaneTexts().back().text;
  std::ofstream(dir + plat_Format(7), std::ios::binary) << own7;
  const std::string after = Catalogue();
  for (int i : {5, 7})
    EXPECT_EQ(after.substr(i * kRecordBytes, kRecordBytes),
              before.substr(i * kRecordBytes, kRecordBytes))
        << "record " << i;
  for (int i : {4, 6, 8}) {
    EXPECT_NE(after.substr(i * kRecordBytes, kRecordBytes),
              before.substr(i * kRecordBytes, kRecordBytes))
        << "record " << i;
  }

  // Yes stores it, and the record then holds the copy's recording.
  view.m_bLocateOnLoad = false;
  view.m_bStore = false;
  Open(5);
  Run(CWaveView::ID_WAVE_PICK);
  Run(CWaveView::ID_WAVE_LOCATE);
  ui.ExpectMessage(question, IDYES);
  Run(CWaveView::ID_WAVE_SAVELOC);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  const AEHRecord r = RecordOnDisk(5);
  EXPECT_EQ(r.nYear, 2020 & 0xFF);
  EXPECT_EQ(r.nSecond, 5);
  EXPECT_EQ(r.nArrivals, doc.m_pHypo->m_Rec.nArrivals);

  // A run's Yes holds for every such file after it: the question says so, and the run's end
  // names the records it let other recordings replace (here 7; record 5 now holds the
  // copy's recording and is asked about no more). Record 5, stored by hand just now, is
  // named in the run's first question, and kept.
  fs::copy_file(b.EventPath(7), dir + plat_Format(7), fs::copy_options::overwrite_existing);
  Open(4);
  view.m_bLocateOnLoad = true;
  view.m_bStore = true;
  ui.ExpectMessage("Record 5 of Cube.aeh holds results stored by hand", IDNO);
  ui.ExpectMessage("The answer holds for every such file of this run.", IDYES);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  for (int tick = 0; tick < 4; ++tick) view.OnTimer(2);
  Run(CWaveView::ID_FILE_AUTOLOAD);  // stops
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_NE(ui.PaneTexts().back().text.find("; record 7 stored from files of other recordings"),
            std::string::npos)
      << ui.PaneTexts().back().text;
  std::ofstream(dir + plat_Format(7), std::ios::binary) << own7;
  view.m_bLocateOnLoad = false;
  view.m_bStore = false;
}

TEST_F(WaveEvents, AutoLoadingWithLocationSendsHintsByArrivals) {
  Open(0);
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_WAVE_LOCATEONLOAD);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  host.updates.clear();
  view.OnTimer(2);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 1);
  const LONG expected = doc.m_pHypo->m_Rec.nArrivals > 3 ? 0x1044 : 4;
  EXPECT_EQ(host.Hints().back(), expected);
  EXPECT_EQ(expected, 0x1044);  // the synthetic events locate with many arrivals

  // Re-save toggle without location: hint 64.
  Run(CWaveView::ID_WAVE_LOCATEONLOAD);
  Run(CWaveView::ID_WAVE_RESAVE);
  host.updates.clear();
  view.OnTimer(2);
  EXPECT_EQ(host.Hints().back(), 64);
  Run(CWaveView::ID_FILE_AUTOLOAD);
  EXPECT_EQ(view.m_nTimer, 0);
}

// Auto-loading from event 12 to the end of the set in every combination of "AL" (locate),
// "Rsv" (re-save) and "St" (store), with record 14 locked: each record changes only as its
// mode says, and the locked record never changes.
TEST_F(WaveEvents, AutoLoadingChangesEachRecordOnlyAsItsModeSays) {
  constexpr int kStart = 12, kLocked = 14, kEvents = 20;
  std::vector<AEWHeader> headers(kEvents);
  for (int e = 0; e < kEvents; ++e) {
    CAEWave w;
    ASSERT_TRUE(w.Load(dir + plat_Format(e)));
    headers[e] = *w.m_pHeader;
  }
  for (int mode = 0; mode < 8; ++mode) {
    const bool locate = mode & 1, resave = mode & 2, store = mode & 4;
    SCOPED_TRACE(std::string(locate ? "AL " : "") + (resave ? "Rsv " : "") + (store ? "St" : ""));
    SetUp();  // a fresh copy of the sample
    LockRecord(kLocked);
    Open(kStart);
    const std::string before = Catalogue();
    plat::testing::ScriptedUi ui;
    view.m_bLocateOnLoad = locate;
    view.m_bResave = resave;
    view.m_bStore = store;
    Run(CWaveView::ID_FILE_AUTOLOAD);
    for (int tick = 0; tick < 2 * kEvents && view.m_nTimer; ++tick) view.OnTimer(2);
    ASSERT_EQ(view.m_nTimer, 0);
    ASSERT_EQ(doc.m_pWave->m_nEvent, kEvents - 1);
    EXPECT_TRUE(PaneSaid(ui, "Auto-loading ended at event 19"));
    const std::string after = Catalogue();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < kEvents; ++i) {
      const std::string was = before.substr(i * kRecordBytes, kRecordBytes);
      const std::string now = after.substr(i * kRecordBytes, kRecordBytes);
      if (i < kStart || i == kLocked || (!store && (locate || resave)) || (resave && !locate)) {
        // Not reached, locked, nothing to store, or the event's own record stored again.
        EXPECT_EQ(now, was) << "record " << i;
      } else if (locate) {
        // Processed and stored: the record keeps its event's time and lock-free flags.
        const AEHRecord r = Decode(after, i);
        EXPECT_EQ(r.nTimeSec, headers[i].nSec) << "record " << i;
        EXPECT_EQ(r.nFlags & AEH_FLAG_LOCKED, 0) << "record " << i;
      } else {
        // Without a toggle each following record gets its event's time, nothing else.
        AEHRecord r = Decode(after, i);
        if (i > kStart) {
          EXPECT_EQ(r.nTimeSec, headers[i].nSec) << "record " << i;
          EXPECT_EQ(r.nTimeUs, headers[i].nUsec) << "record " << i;
        }
        const AEHRecord o = Decode(before, i);
        r.nTimeSec = o.nTimeSec;
        r.nTimeUs = o.nTimeUs;
        std::string back(kRecordBytes, '\0');
        AEH_EncodeRecord(r, 16, reinterpret_cast<std::uint8_t*>(back.data()));
        EXPECT_EQ(back, was) << "record " << i;
      }
    }
  }
}

namespace {

// Fills the design dialog and presses OK.
void DesignBandPass(QDialog* dlg) {
  SetEdit(dlg, "1042", "0.1");
  SetEdit(dlg, "1052", "1");
  SetEdit(dlg, "1056", "2");
  SetEdit(dlg, "1060", "0.5");
  SetEdit(dlg, "1068", "5");
  Click(dlg, "1");
}

}  // namespace

TEST_F(WaveEvents, BandPassFiltersOnlyTheFirst4096SamplesAtHalfScale) {
  Open(0);
  plat::testing::ScriptedUi ui;
  CAEWave& wave = *doc.m_pWave;
  wave.Allocate(2, 8192, 10);
  std::vector<std::int16_t> raw(2 * 8192);
  for (int j = 0; j < 8192; ++j) {
    raw[j] = static_cast<std::int16_t>(3000 * std::sin(0.3 * j) + 2000 * std::sin(0.01 * j));
    raw[8192 + j] = static_cast<std::int16_t>(j % 97 == 0 ? 20000 : 0);
  }
  wave.m_pSamples = raw;
  OnNextDialog(DesignBandPass);
  Run(CWaveView::ID_OPT_CREATEFILTER);
  // The Wave page and the Trace page, which draws one of the filtered channels.
  EXPECT_EQ(host.Hints().back(), HINT_WAVE | HINT_TRACE | 0x1);
  const CAEHypo& h = *doc.m_pHypo;
  EXPECT_FLOAT_EQ(h.m_fFiltLow, 0.1f);
  EXPECT_FLOAT_EQ(h.m_fFiltHigh, 1.0f);
  EXPECT_FLOAT_EQ(h.m_fFiltStop, 2.0f);

  // Only the first 4096 samples of each channel are filtered (their scale and phase are
  // checked against an independent reference below).
  int changed = 0;
  for (int c = 0; c < 2; ++c) {
    for (int j = 0; j < 4096; ++j) changed += wave.m_pSamples[c * 8192 + j] != raw[c * 8192 + j];
    for (int j = 4096; j < 8192; ++j) ASSERT_EQ(wave.m_pSamples[c * 8192 + j], raw[c * 8192 + j]);
  }
  EXPECT_GT(changed, 4000);
  // The slow component (0.01 rad per sample, far below fL) is removed: the filtered
  // trace of channel 0 swings about zero.
  double mean = 0;
  for (int j = 2000; j < 4096; ++j) mean += wave.m_pSamples[j];
  EXPECT_LT(std::fabs(mean / 2096), 50.0);
}

// Filtered samples are not the recording: Save writes them over the event file only
// after a Yes, and a No keeps every byte; the next event loaded is the recording again.
TEST_F(WaveEvents, SavingFilteredSamplesOverTheRecordingAsksFirst) {
  Open(1);
  const std::string path = dir + plat_Format(1);
  const std::string recorded = ReadBytes(path);
  plat::testing::ScriptedUi ui;
  OnNextDialog(DesignBandPass);
  Run(CWaveView::ID_OPT_CREATEFILTER);
  ASSERT_TRUE(doc.m_pWave->m_bFiltered);
  ui.ExpectMessage("are band-pass filtered, not as recorded", IDNO);
  Run(CWaveView::ID_FILE_SAVE);
  EXPECT_EQ(ReadBytes(path), recorded);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_NE(ui.PaneTexts().back().text.find("keeps its recording"), std::string::npos);
  ui.ExpectMessage("are band-pass filtered, not as recorded", IDYES);
  Run(CWaveView::ID_FILE_SAVE);
  EXPECT_NE(ReadBytes(path), recorded);
  // A waveform read anew is the recording: saved without a question.
  ASSERT_TRUE(doc.m_pWave->Load(dir + plat_Format(2)));
  EXPECT_FALSE(doc.m_pWave->m_bFiltered);
  const std::string second = ReadBytes(dir + plat_Format(2));
  Run(CWaveView::ID_FILE_SAVE);
  EXPECT_EQ(ReadBytes(dir + plat_Format(2)), second);
}

namespace {

// A band-pass design with scipy's impulse response of the same Butterworth filter.
struct BandPassReference {
  std::string rate, fL, fH, fS, Ap, As;  // as typed into the dialog
  int order = 0;
  std::vector<double> h;  // h[j] for an impulse 1 at sample 0; later values are 0
};

std::vector<BandPassReference> ReadBandPassReferences() {
  std::ifstream in(TV_SOURCE_DIR "/views/wave/testdata/bandpass_impulse.txt");
  std::vector<BandPassReference> refs;
  BandPassReference r;
  std::size_t length = 0;
  while (in >> r.rate >> r.fL >> r.fH >> r.fS >> r.Ap >> r.As >> r.order >> length) {
    r.h.resize(length);
    for (double& v : r.h) in >> v;
    refs.push_back(r);
  }
  return refs;
}

// The response of the forward and backward passes to a unit impulse, from the forward
// response h: r[d] = sum over m of h[m] h[m + |d|].
double TwoPassResponse(const std::vector<double>& h, int d) {
  d = std::abs(d);
  double r = 0;
  for (std::size_t m = 0; m + d < h.size(); ++m) r += h[m] * h[m + d];
  return r;
}

}  // namespace

// An impulse filtered by the page matches scipy's Butterworth band-pass designed
// independently from the same dialog values: the order, the band edges and the gain, run
// forward and backward (zero phase: the response is centred on the impulse).
TEST_F(WaveEvents, BandPassImpulseMatchesTheReferenceButterworth) {
  Open(0);
  plat::testing::ScriptedUi ui;
  const std::vector<BandPassReference> refs = ReadBandPassReferences();
  ASSERT_EQ(refs.size(), 3u);
  CAEWave& wave = *doc.m_pWave;
  constexpr int kAt = 2048;  // the impulse's sample, its response far from both ends
  constexpr std::int16_t kAmp = 20000;
  for (const BandPassReference& ref : refs) {
    SCOPED_TRACE("rate " + ref.rate + ", band " + ref.fL + " .. " + ref.fH);
    ASSERT_TRUE(wave.Allocate(1, 4096, static_cast<std::int16_t>(std::stoi(ref.rate))));
    std::vector<std::int16_t> raw(4096, 0);
    raw[kAt] = kAmp;
    wave.m_pSamples = raw;
    OnNextDialog([&ref](QDialog* dlg) {
      SetEdit(dlg, "1042", QString::fromStdString(ref.fL));
      SetEdit(dlg, "1052", QString::fromStdString(ref.fH));
      SetEdit(dlg, "1056", QString::fromStdString(ref.fS));
      SetEdit(dlg, "1060", QString::fromStdString(ref.Ap));
      SetEdit(dlg, "1068", QString::fromStdString(ref.As));
      Click(dlg, "1");
    });
    Run(CWaveView::ID_OPT_CREATEFILTER);
    ASSERT_EQ(view.m_Filter.m_nOrder, ref.order);

    double peak = 0;
    for (double v : ref.h) peak = std::max(peak, std::fabs(v));
    auto expected = [&ref](int j) { return j < static_cast<int>(ref.h.size()) ? ref.h[j] : 0.0; };

    // The page's design on a unit impulse, in floats.
    std::vector<float> x(4096, 0.0f), y(4096);
    x[0] = 1.0f;
    ASSERT_EQ(view.m_Filter.Filter(x.data(), y.data(), 4096), 1);
    for (int j = 0; j < 4096; ++j) ASSERT_NEAR(y[j], expected(j), 1e-5 * peak) << j;

    // The page's samples: x 0.001, filtered forward and backward, x 500 and truncated
    // toward zero.
    for (int j = 0; j < 4096; ++j) {
      const double want = 0.5 * kAmp * TwoPassResponse(ref.h, j - kAt);
      const double tol = 1e-5 * 0.5 * kAmp * peak;
      const double got = wave.m_pSamples[j];
      ASSERT_LE(std::fabs(got), std::fabs(want) + tol) << j;
      ASSERT_GT(std::fabs(got), std::fabs(want) - 1 - tol) << j;
      if (got != 0) {
        ASSERT_EQ(got > 0, want > 0) << j;
      }
    }
  }
}

// A record as the recorder leaves it (an offset, a slow drift) with a burst in the pass
// band: the page's filtering equals the zero-phase filtering of the endless record (built
// from scipy's response), up to the end samples, and the burst keeps its place.
TEST_F(WaveEvents, BandPassKeepsOnsetsInPlaceAndTheRecordEndsClean) {
  Open(0);
  plat::testing::ScriptedUi ui;
  const BandPassReference ref = ReadBandPassReferences().at(0);  // rate 10, 0.1 .. 1 MHz
  ASSERT_EQ(ref.rate, "10");
  constexpr int kS = 2000, kAt = 1000;
  constexpr double kSigma = 30, kFreq = 0.03;  // samples; cycles per sample, mid-band
  std::vector<double> burst(kS);
  for (int j = 0; j < kS; ++j) {
    const double u = (j - kAt) / kSigma;
    burst[j] = 8000 * std::exp(-0.5 * u * u) * std::cos(2 * M_PI * kFreq * (j - kAt));
  }
  CAEWave& wave = *doc.m_pWave;
  ASSERT_TRUE(wave.Allocate(1, kS, 10));
  for (int j = 0; j < kS; ++j)
    wave.m_pSamples[j] = static_cast<std::int16_t>(std::lround(37 + 0.02 * j + burst[j]));
  const std::vector<std::int16_t> raw = wave.m_pSamples;
  OnNextDialog(DesignBandPass);
  Run(CWaveView::ID_OPT_CREATEFILTER);

  // The offset and the drift lie below the band: the endless record's output is the
  // burst's alone, at half scale. Rounding the input to counts and truncating the output
  // leave at most a count or two.
  std::vector<double> r(2 * ref.h.size() - 1);
  for (int d = 0; d < static_cast<int>(r.size()); ++d)
    r[d] = TwoPassResponse(ref.h, d - static_cast<int>(ref.h.size()) + 1);
  const int half = static_cast<int>(ref.h.size()) - 1;
  std::vector<double> want(kS, 0.0);
  for (int j = 0; j < kS; ++j)
    for (int i = std::max(0, j - half); i <= std::min(kS - 1, j + half); ++i)
      want[j] += 0.5 * r[j - i + half] * burst[i];
  for (int j = 0; j < kS; ++j) ASSERT_NEAR(wave.m_pSamples[j], want[j], 2.0) << j;

  // The burst's peak and its onset (the first sample beyond a tenth of the peak) stay
  // where they were.
  auto peakAndOnset = [](const std::vector<double>& y) {
    int peak = 0;
    for (int j = 0; j < static_cast<int>(y.size()); ++j)
      if (std::fabs(y[j]) > std::fabs(y[peak])) peak = j;
    int onset = 0;
    while (std::fabs(y[onset]) < 0.1 * std::fabs(y[peak])) ++onset;
    return std::pair{peak, onset};
  };
  std::vector<double> got(wave.m_pSamples.begin(), wave.m_pSamples.end());
  const auto [rawPeak, rawOnset] = peakAndOnset(burst);
  const auto [peak, onset] = peakAndOnset(got);
  EXPECT_NEAR(peak, rawPeak, 1);
  EXPECT_NEAR(onset, rawOnset, 1);
  EXPECT_NE(wave.m_pSamples, raw);
}

TEST_F(WaveEvents, BandPassToggleRefiltersAndLoadNextFilters) {
  Open(0);
  plat::testing::ScriptedUi ui;
  CAEWave& wave = *doc.m_pWave;
  const std::vector<std::int16_t> raw = wave.m_pSamples;
  OnNextDialog(DesignBandPass);
  Run(CWaveView::ID_OPT_BANDPASS);  // on: the dialog, then the filtering
  EXPECT_EQ(view.m_bBandPass, 1);
  EXPECT_EQ(Update(CWaveView::ID_OPT_BANDPASS).m_nCheck, 1);
  const std::vector<std::int16_t> once = wave.m_pSamples;
  EXPECT_NE(once, raw);
  Run(CWaveView::ID_OPT_BANDPASS);  // off: nothing else
  EXPECT_EQ(wave.m_pSamples, once);
  OnNextDialog(DesignBandPass);
  Run(CWaveView::ID_OPT_BANDPASS);  // on again: filtered once more
  EXPECT_NE(wave.m_pSamples, once);
  // Every event loaded while the toggle is on arrives filtered.
  Run(CWaveView::ID_FILE_LOADNEXT);
  ASSERT_EQ(wave.m_nEvent, 1);
  CAEWave fresh;
  ASSERT_TRUE(fresh.Load(dir + "/CUBE.00/000001.WAV"));
  EXPECT_NE(wave.m_pSamples, fresh.m_pSamples);
}

TEST_F(WaveEvents, FilterDialogRefusesEdgesAboveNyquistAndCancelChangesNothing) {
  Open(0);
  plat::testing::ScriptedUi ui;
  CAEWave& wave = *doc.m_pWave;
  wave.m_pHeader->nRate = 200;
  const std::vector<std::int16_t> raw = wave.m_pSamples;
  const float fH = doc.m_pHypo->m_fFiltHigh;
  ui.ExpectMessage("between 0 and 100", IDOK);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "1052", "150");
    Click(dlg, "1");
    EXPECT_TRUE(dlg->isVisible());
    dlg->reject();  // closed without OK
  });
  Run(CWaveView::ID_OPT_CREATEFILTER);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(doc.m_pHypo->m_fFiltHigh, fH);
  EXPECT_EQ(wave.m_pSamples, raw);
  EXPECT_TRUE(host.updates.empty());
}

// Edges typed that give no filter (fH 2, fS 5 at a rate of 10: the stop edge at Nyquist):
// the command says so and changes nothing, neither the samples, nor the option block, nor
// a design made before.
TEST_F(WaveEvents, FailedDesignSaysSoAndChangesNothing) {
  Open(0);
  plat::testing::ScriptedUi ui;
  const std::vector<std::int16_t> raw = doc.m_pWave->m_pSamples;
  CAEHypo& h = *doc.m_pHypo;
  ASSERT_EQ(doc.m_pWave->m_pHeader->nRate, 10);
  h.m_fFiltLow = 0.1f;
  h.m_fFiltHigh = 2.0f;
  h.m_fFiltStop = 5.0f;
  ui.ExpectMessage("No filter can be designed", IDOK);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "1052", "2");
    SetEdit(dlg, "1056", "5");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_OPT_CREATEFILTER);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(doc.m_pWave->m_pSamples, raw);

  // A design that works, then one that fails: the first stays in use.
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "1042", "0.1");
    SetEdit(dlg, "1052", "1");
    SetEdit(dlg, "1056", "2");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_OPT_CREATEFILTER);
  ASSERT_GT(view.m_Filter.m_nSections, 0);
  const int sections = view.m_Filter.m_nSections;
  const std::vector<std::int16_t> filtered = doc.m_pWave->m_pSamples;
  ui.ExpectMessage("No filter can be designed", IDOK);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "1056", "5");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_OPT_CREATEFILTER);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(doc.m_pWave->m_pSamples, filtered);
  EXPECT_EQ(view.m_Filter.m_nSections, sections);
  EXPECT_FLOAT_EQ(h.m_fFiltStop, 2.0f);
}

// The dialog never proposes a band that passes Nyquist: the option block's edges where
// they give a filter at the event's rate, else the same edges scaled down together until
// the highest lies at 80 % of Nyquist (the defaults at 10, 4 and 2 MHz).
TEST_F(WaveEvents, FilterDialogProposesABandBelowNyquist) {
  Open(0);
  plat::testing::ScriptedUi ui;
  CAEHypo& h = *doc.m_pHypo;
  struct Case {
    int rate;
    float low, high, stop;         // in the option block
    float wantL, wantH, wantS;     // proposed
  } cases[] = {
      {10, 0.1f, 2.0f, 5.0f, 0.08f, 1.6f, 4.0f},   // the defaults: stop edge at Nyquist
      {4, 0.1f, 2.0f, 5.0f, 0.032f, 0.64f, 1.6f},  // band beyond Nyquist
      {2, 0.1f, 2.0f, 5.0f, 0.016f, 0.32f, 0.8f},
      {10, 0.2f, 1.0f, 3.0f, 0.2f, 1.0f, 3.0f},    // a band that fits stays as it is
  };
  for (const Case& c : cases) {
    doc.m_pWave->m_pHeader->nRate = c.rate;
    h.m_fFiltOn = 0.0f;
    h.m_fFiltLow = c.low;
    h.m_fFiltHigh = c.high;
    h.m_fFiltStop = c.stop;
    float shown[3] = {};
    OnNextDialog([&shown](QDialog* dlg) {
      const char* ids[3] = {"1042", "1052", "1056"};
      for (int i = 0; i < 3; ++i) {
        auto* edit = dlg->findChild<QLineEdit*>(ids[i]);
        ASSERT_NE(edit, nullptr);
        shown[i] = edit->text().toFloat();
      }
      dlg->reject();
    });
    Run(CWaveView::ID_OPT_CREATEFILTER);
    EXPECT_NEAR(shown[0], c.wantL, 1e-4) << c.rate;
    EXPECT_NEAR(shown[1], c.wantH, 1e-4) << c.rate;
    EXPECT_NEAR(shown[2], c.wantS, 1e-4) << c.rate;
    EXPECT_LT(shown[2], 0.5f * c.rate);
  }
}

// Return in the filter design dialog takes its default button, OK, as in the other dialogs:
// pressed as the dialog opens, and in an edge's field after a value typed there (the value
// is the one designed). It did nothing.
TEST_F(WaveEvents, FilterDialogTakesReturnAsOk) {
  Open(0);
  plat::testing::ScriptedUi ui;
  CAEHypo& h = *doc.m_pHypo;
  for (const char* field : {"", "1052"}) {
    SCOPED_TRACE(field);
    bool open = false;
    OnNextDialog([&](QDialog* dlg) {
      if (*field) {
        auto* edit = dlg->findChild<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        for (const char key : std::string("1.5")) QTest::keyClick(dlg->windowHandle(), key);
      }
      QTest::keyClick(dlg->windowHandle(), Qt::Key_Return);
      open = dlg->isVisible();
      if (open) dlg->reject();
    });
    Run(CWaveView::ID_OPT_CREATEFILTER);
    EXPECT_FALSE(open) << "Return left the dialog open";
    if (*field) {
      EXPECT_FLOAT_EQ(h.m_fFiltHigh, 1.5f);
    }
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text.rfind("Filter designed: ", 0), 0u) << ui.PaneTexts().back().text;
  }
}

// Turning band-pass filtering on ticks it only when the event was filtered: a design that
// fails or a dialog closed without OK leave it off (the event is shown unfiltered, and the
// next ones would be too). Without an event the toggle and Create filter are greyed.
TEST_F(WaveEvents, BandPassStaysOffWithoutAFilter) {
  {
    plat::testing::ScriptedUi ui;
    EXPECT_FALSE(Update(CWaveView::ID_OPT_BANDPASS).m_bEnabled);
    EXPECT_FALSE(Update(CWaveView::ID_OPT_CREATEFILTER).m_bEnabled);
  }
  Open(0);
  plat::testing::ScriptedUi ui;
  EXPECT_TRUE(Update(CWaveView::ID_OPT_BANDPASS).m_bEnabled);
  EXPECT_TRUE(Update(CWaveView::ID_OPT_CREATEFILTER).m_bEnabled);
  const std::vector<std::int16_t> raw = doc.m_pWave->m_pSamples;
  ui.ExpectMessage("No filter can be designed", IDOK);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "1056", "5");  // at Nyquist for the rate of 10
    Click(dlg, "1");
  });
  Run(CWaveView::ID_OPT_BANDPASS);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(Update(CWaveView::ID_OPT_BANDPASS).m_nCheck, 0);
  OnNextDialog([](QDialog* dlg) { dlg->reject(); });
  Run(CWaveView::ID_OPT_BANDPASS);
  EXPECT_EQ(Update(CWaveView::ID_OPT_BANDPASS).m_nCheck, 0);
  EXPECT_EQ(doc.m_pWave->m_pSamples, raw);
  Run(CWaveView::ID_FILE_LOADNEXT);
  CAEWave fresh;
  ASSERT_TRUE(fresh.Load(dir + "/CUBE.00/000001.WAV"));
  EXPECT_EQ(doc.m_pWave->m_pSamples, fresh.m_pSamples);
}

TEST(FilterDialog, FieldVisibilityFollowsTheType) {
  plat::testing::EnsureQtApp();
  struct Case {
    int type;
    bool fP, fL, fH, fS;
  };
  const Case cases[] = {{0, false, false, true, true},
                        {1, true, true, false, false},
                        {2, false, true, true, true},
                        {3, false, true, true, true}};
  for (const Case& c : cases) {
    const CDlgFft::Visible v = CDlgFft::VisibleFields(c.type);
    EXPECT_EQ(v.fP, c.fP) << c.type;
    EXPECT_EQ(v.fL, c.fL) << c.type;
    EXPECT_EQ(v.fH, c.fH) << c.type;
    EXPECT_EQ(v.fS, c.fS) << c.type;
  }
  // The dialog applies it when the selection changes.
  CDlgFft dlg;
  dlg.m_nType = 2;
  int type = -1;
  OnNextDialog([&](QDialog* d) {
    auto* combo = d->findChild<QComboBox*>("1003");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "Band-Pass");
    combo->setCurrentIndex(0);
    EXPECT_FALSE(d->findChild<QLineEdit*>("1005")->isVisibleTo(d));
    EXPECT_FALSE(d->findChild<QLineEdit*>("1042")->isVisibleTo(d));
    EXPECT_TRUE(d->findChild<QLineEdit*>("1052")->isVisibleTo(d));
    combo->setCurrentIndex(1);
    EXPECT_TRUE(d->findChild<QLineEdit*>("1005")->isVisibleTo(d));
    // The response button is a picture of the edges, not a bare caption.
    auto* response = d->findChild<QPushButton*>("1098");
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(response->text().isEmpty());
    EXPECT_FALSE(response->icon().isNull());
    EXPECT_GE(response->iconSize().width(), 200);
    EXPECT_FALSE(d->findChild<QLineEdit*>("1056")->isVisibleTo(d));
    Click(d, "1");
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  type = dlg.m_nType;
  EXPECT_EQ(type, 1);
}

// ---------------------------------------------------------------------------------------
// Catalogue batch utilities

namespace {

int CountLines(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

// Fills the "Selection" page of the sheet and presses OK.
std::function<void(QDialog*)> Selection(int from, int m, int to) {
  return [=](QDialog* dlg) {
    SetEdit(dlg, "1145", QString::number(from));
    SetEdit(dlg, "1465", QString::number(m));
    SetEdit(dlg, "1434", QString::number(to));
    Click(dlg, "1");
  };
}

}  // namespace

// The time shift moves a start 5424.5 s later with every field of it: a whole second of
// microseconds is carried into the seconds, and the calendar moves by the same whole
// seconds across the hour, the day, a leap day and the year.
TEST(TimeShift, MovesEveryFieldOfAStartFiveThousandFourHundredTwentyFourAndAHalfSecondsLater) {
  struct Case {
    int sec, usec;
    std::array<int, 6> calendar;
    int wantSec, wantUsec;
    std::array<int, 6> wantCalendar;
  };
  const Case cases[] = {
      {10, 600000, {2026, 3, 4, 10, 0, 0}, 5435, 100000, {2026, 3, 4, 11, 30, 25}},
      {10, 500000, {2026, 3, 4, 10, 0, 0}, 5435, 0, {2026, 3, 4, 11, 30, 25}},  // carried
      {0, 0, {2026, 3, 4, 10, 0, 0}, 5424, 500000, {2026, 3, 4, 11, 30, 24}},
      {100, 600000, {2026, 12, 31, 23, 0, 0}, 5525, 100000, {2027, 1, 1, 0, 30, 25}},
      {-3000, 0, {2028, 2, 28, 23, 0, 0}, 2424, 500000, {2028, 2, 29, 0, 30, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Format("%d.%06d s", c.sec, c.usec));
    RJ_Recording was, now;
    was.read = true;
    was.sec = c.sec;
    was.usec = c.usec;
    std::copy(c.calendar.begin(), c.calendar.end(), was.calendar);
    ASSERT_TRUE(EFR_ShiftStart(was, AE_EVENT_TIME_SHIFT_US, &now));
    EXPECT_EQ(now.sec, c.wantSec);
    EXPECT_EQ(now.usec, c.wantUsec);
    EXPECT_TRUE(std::equal(c.wantCalendar.begin(), c.wantCalendar.end(), now.calendar));
  }
}

TEST_F(WaveEvents, CreateAedProcessesTheRangeIntoCatalogueFileAndList) {
  Open(0);
  plat::testing::ScriptedUi ui;
  const std::string out = dir + "/aed.txt";
  ui.ExpectFileDialog(Prompt::SaveFile, "Specify AE data file", out);
  doc.m_EventList.clear();
  OnNextDialog(Selection(17, 5, 99999));
  host.updates.clear();
  Run(CWaveView::ID_WAVE_CREATEAED);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  // The "TS" page is drawn once, by the update that ends the run, not after every event.
  const auto hints = host.Hints();
  EXPECT_EQ(std::count_if(hints.begin(), hints.end(), [](LONG h) { return (h & HINT_TS) != 0; }),
            1);
  // The "Hypo" page, which plots the event list, is told once, after the run.
  EXPECT_EQ(
      std::count_if(hints.begin(), hints.end(), [](LONG h) { return (h & HINT_LOC) != 0; }), 1);
  EXPECT_GT(hints.size(), 1u);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 19);
  int listed = 0;
  for (int e = 17; e <= 19; ++e) {
    const AEHRecord r = RecordOnDisk(e);
    EXPECT_GT(r.nArrivals, 0) << e;  // processed and written
    listed += r.nArrivals >= 5;
  }
  EXPECT_EQ(static_cast<int>(doc.m_EventList.size()), listed);
  EXPECT_EQ(CountLines(out), listed);
  EXPECT_GT(listed, 0);

  // The last number below the first: the first event opens, the file is opened for
  // appending, and nothing is processed.
  const std::string before = Catalogue();
  ui.ExpectFileDialog(Prompt::SaveFile, "Specify AE data file", out);
  OnNextDialog(Selection(3, 5, 2));
  Run(CWaveView::ID_WAVE_CREATEAED);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 3);
  EXPECT_EQ(Catalogue(), before);
  EXPECT_EQ(CountLines(out), listed);
}

// A run that ends past its range (event 18 after the range 15 .. 17) shows the event it
// stands at, with its own record: the next command works on what the page shows. A
// locked record in the range is neither processed nor written.
TEST_F(WaveEvents, CreateAedLeavesLockedRecordsAndShowsTheEventItStopsAt) {
  LockRecord(16);
  Open(15);
  const std::string before = Catalogue();
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::SaveFile, "Specify AE data file", dir + "/aed.txt");
  OnNextDialog(Selection(15, 5, 17));
  Run(CWaveView::ID_WAVE_CREATEAED);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  const std::string after = Catalogue();
  EXPECT_EQ(after.substr(16 * kRecordBytes, kRecordBytes),
            before.substr(16 * kRecordBytes, kRecordBytes));
  EXPECT_TRUE(PaneSaid(ui, "locked"));
  ASSERT_EQ(doc.m_pWave->m_nEvent, 18);
  EXPECT_EQ(host.title, dir + plat_Format(18));
  EXPECT_EQ(host.Hints().back(), 31);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, 18);
  EXPECT_EQ(doc.m_nCurAE, 18);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nTimeSec, RecordOnDisk(18).nTimeSec);
}

// An event whose result the catalogue refuses (here a file cut short, whose stored
// record is kept) is not listed: the AE data file and the event list show what the
// catalogue holds, not the result of the zeros that stand in for the missing samples.
TEST_F(WaveEvents, CreateAedListsNoResultTheCatalogueRefused) {
  Open(15);
  {
    // A first run fills the records of 15 .. 17.
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Specify AE data file", dir + "/first.txt");
    OnNextDialog(Selection(15, 0, 17));
    Run(CWaveView::ID_WAVE_CREATEAED);
    ASSERT_EQ(CountLines(dir + "/first.txt"), 3);
  }
  auto entry = [this](int e) {
    for (const auto& x : doc.m_EventList)
      if (x->record == e) return *x;
    ADD_FAILURE() << "event " << e << " not listed";
    return AEEventEntry{};
  };
  const AEEventEntry listed = entry(16);
  const std::string file = dir + plat_Format(16);
  fs::resize_file(file, fs::file_size(file) / 3);
  plat::InvalidateFolderCache();
  Open(15);
  const std::string before = Catalogue();
  const AEEventEntry opened = entry(16);
  plat::testing::ScriptedUi ui;
  const std::string out = dir + "/second.txt";
  ui.ExpectFileDialog(Prompt::SaveFile, "Specify AE data file", out);
  OnNextDialog(Selection(15, 0, 17));
  Run(CWaveView::ID_WAVE_CREATEAED);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  // Kept by the rule, said in the pane: the run stops on no box for it.
  for (const std::string& t : ui.MessageTexts())
    EXPECT_EQ(t.find("the stored record is kept"), std::string::npos) << t;
  EXPECT_TRUE(PaneSaid(ui, "Event 16: its file is short; the stored record is kept."));
  EXPECT_EQ(Catalogue().substr(16 * kRecordBytes, kRecordBytes),
            before.substr(16 * kRecordBytes, kRecordBytes));
  std::ifstream in(out);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) events.push_back(line.substr(0, 6));
  EXPECT_EQ(events, (std::vector<std::string>{"000015", "000017"}));
  const AEEventEntry now = entry(16);
  EXPECT_EQ(now.Mw, opened.Mw);
  EXPECT_EQ(now.x, opened.x);
  EXPECT_EQ(now.Mw, listed.Mw);
}

// The list built at opening holds every record: the run updates the entries of the events
// it processes in place and lists each of them once.
TEST_F(WaveEvents, CreateAedUpdatesListedEventsInPlace) {
  Open(0);
  plat::testing::ScriptedUi ui;
  const std::size_t listed = doc.m_EventList.size();
  ASSERT_GT(listed, 0u);
  ui.ExpectFileDialog(Prompt::SaveFile, "Specify AE data file", dir + "/aed.txt");
  OnNextDialog(Selection(17, 0, 19));
  Run(CWaveView::ID_WAVE_CREATEAED);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(doc.m_EventList.size(), listed);
  for (int e = 17; e <= 19; ++e) {
    const auto n = std::count_if(doc.m_EventList.begin(), doc.m_EventList.end(),
                                 [e](const auto& entry) { return entry->record == e; });
    EXPECT_EQ(n, 1) << e;
  }
}

// In the program the loop's input poll runs the event queue, where every shown page that
// an update marked stale would paint. Only the command's own page paints each listed
// event; another page of the document paints once, after the run, on the event the run
// ended at.
TEST_F(WaveEvents, CreateAedPaintsOnlyItsOwnPageUntilTheRunEnds) {
  // A page that redraws on every hint (the base's update), noting the event it drew.
  struct OtherPage : plat::CView {
    void OnDraw(plat::CDC*) override { drawnEvent = doc->m_pWave->m_nEvent; }
    CTremviaDoc* doc = nullptr;
    int drawnEvent = -1;
  };
  // The input poll as the program's: what is queued runs (input held back), nothing pressed.
  struct PollingUi : plat::testing::ScriptedUi {
    bool GetInputState() override {
      QApplication::processEvents();
      polls.push_back({wave->RenderCount(), other->RenderCount()});
      return ScriptedUi::GetInputState();
    }
    const plat::CView* wave = nullptr;
    const plat::CView* other = nullptr;
    std::vector<std::pair<int, int>> polls;
  };
  plat::CDocument pageHost;
  CTremviaDoc d{pageHost};
  CWaveView wave;
  OtherPage other;
  other.doc = &d;
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(d.OnOpenDocument(dir + plat_Format(15)));
  }
  pageHost.AddView(&wave);
  pageHost.AddView(&other);
  wave.SetData(&d);
  for (plat::CView* v : {static_cast<plat::CView*>(&wave), static_cast<plat::CView*>(&other)}) {
    v->resize(400, 300);
    v->OnInitialUpdate();
    v->show();
  }
  QApplication::processEvents();
  ASSERT_EQ(other.drawnEvent, 15);
  const int wave0 = wave.RenderCount(), other0 = other.RenderCount();

  PollingUi ui;
  ui.wave = &wave;
  ui.other = &other;
  ui.ExpectFileDialog(Prompt::SaveFile, "Specify AE data file", dir + "/aed.txt");
  OnNextDialog(Selection(15, 0, 19));
  wave.OnCmdMsg(CWaveView::ID_WAVE_CREATEAED, nullptr);
  ASSERT_EQ(ui.polls.size(), 5u);
  for (std::size_t i = 0; i < ui.polls.size(); ++i) {
    EXPECT_EQ(ui.polls[i].first, wave0 + 1 + static_cast<int>(i)) << "event " << 15 + i;
    EXPECT_EQ(ui.polls[i].second, other0) << "event " << 15 + i;
  }
  EXPECT_TRUE(other.IsStale());
  QApplication::processEvents();
  EXPECT_EQ(other.RenderCount(), other0 + 1);
  EXPECT_FALSE(other.IsStale());
  EXPECT_EQ(other.drawnEvent, 19);
  EXPECT_TRUE(other.updatesEnabled());
  pageHost.RemoveView(&wave);
  pageHost.RemoveView(&other);
}

TEST_F(WaveEvents, CreateAedCancelledSheetWritesNothing) {
  Open(0);
  plat::testing::ScriptedUi ui;
  const std::string before = Catalogue();
  OnNextDialog([](QDialog* dlg) { Click(dlg, "2"); });
  Run(CWaveView::ID_WAVE_CREATEAED);
  EXPECT_EQ(Catalogue(), before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 0);
}

// The scan measures channel 32, which the 16-channel sample does not have: refused before
// its file dialog, naming the channels, with nothing written and the event still in hand.
TEST_F(WaveEvents, NoiseScanRefusesASetWithoutChannel32BeforeAnythingIsWritten) {
  Open(17);
  const auto before = AllFileBytes(dir);
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("measures channel 32, and event 17 holds 16 channels", IDOK);
  Run(CWaveView::ID_WAVE_NOISESCAN);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  for (const auto& p : ui.Shown()) EXPECT_EQ(p.kind, Prompt::Message) << p.text;
  EXPECT_EQ(AllFileBytes(dir), before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 17);
  EXPECT_FALSE(host.modified);
}

// Each file's start moves, its seconds, microseconds and calendar together, and nothing
// else of it; the record that describes the file moves with it, and the other records stay.
TEST_F(WaveEvents, TimeShiftRewritesTheFollowingEventFilesWithTheirRecords) {
  // Event 19 recorded an hour before the year's end: its calendar crosses into the next.
  SetRecordingTime(19, 100, 0, 2026, 12, 31, 23);
  const std::string file18 = ReadBytes(dir + plat_Format(18)),
                    file19 = ReadBytes(dir + plat_Format(19)), catalogue = Catalogue();
  Open(18);
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("The start time of 2 event files", IDYES);
  Run(CWaveView::ID_WAVE_TIMESHIFT);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  // Bytes 32 to 39 hold the start's seconds and microseconds, 50 to 61 its calendar.
  const auto outsideStart = [](std::string b) {
    b.replace(32, 8, 8, '\0');
    b.replace(50, 12, 12, '\0');
    return b;
  };
  for (const auto& [n, was] : {std::pair{18, file18}, std::pair{19, file19}}) {
    SCOPED_TRACE(n);
    const std::string now = ReadBytes(dir + plat_Format(n));
    EXPECT_TRUE(outsideStart(now) == outsideStart(was));
    RJ_Recording before, after, expected;
    const std::string old = dir + "/old.wav";
    std::ofstream(old, std::ios::binary) << was;
    ASSERT_TRUE(RJ_ReadRecording(old, &before));
    ASSERT_TRUE(RJ_ReadRecording(dir + plat_Format(n), &after));
    ASSERT_TRUE(EFR_ShiftStart(before, AE_EVENT_TIME_SHIFT_US, &expected));
    EXPECT_EQ((after.sec - before.sec) * 1000000LL + after.usec - before.usec, 5424500000LL);
    EXPECT_TRUE(std::equal(after.calendar, after.calendar + 6, expected.calendar));
    // The record moved with the file: its time and calendar name the file's new start.
    const AEHRecord r = Decode(Catalogue(), n);
    EXPECT_EQ(r.nTimeSec, after.sec);
    EXPECT_EQ(r.nTimeUs, after.usec);
    EXPECT_EQ(r.nYear, after.calendar[0] & 0xFF);
    EXPECT_EQ(r.nMonth, after.calendar[1]);
    EXPECT_EQ(r.nDay, after.calendar[2]);
    EXPECT_EQ(r.nHour, after.calendar[3]);
    EXPECT_EQ(r.nMinute, after.calendar[4]);
    EXPECT_EQ(r.nSecond, after.calendar[5]);
  }
  // 23:00:00 and 5424.5 s, with the second its microseconds may carry.
  RJ_Recording last;
  ASSERT_TRUE(RJ_ReadRecording(dir + plat_Format(19), &last));
  const std::vector<int> newYear = {2027, 1, 1, 0, 30, last.usec < 500000 ? 25 : 24};
  EXPECT_TRUE(std::equal(newYear.begin(), newYear.end(), last.calendar));
  EXPECT_TRUE(Catalogue().substr(0, 18 * kRecordBytes) == catalogue.substr(0, 18 * kRecordBytes));
  EXPECT_FALSE(host.modified);  // files and records hold the shift: nothing to ask at Exit
}

// A record locked over one of the files the shift would move stays as it is: its file would
// then name another start than its record. The shift is refused, naming the record, before
// anything is written.
TEST_F(WaveEvents, TimeShiftOverTheFileOfALockedRecordWritesNothing) {
  LockRecord(19);
  Open(17);
  const auto before = AllFileBytes(dir);
  plat::testing::ScriptedUi ui;
  Run(CWaveView::ID_WAVE_TIMESHIFT);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_EQ(ui.MessageTexts()[0].find("The time shift wrote nothing: record 19, which describes "
                                      "the recording of " +
                                      dir + plat_Format(19) + ", is locked"),
            0u)
      << ui.MessageTexts()[0];
  EXPECT_EQ(AllFileBytes(dir), before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 17);
}

// From the first file of the set, the shift starts with that file: it has no file before
// it to step back to, and was left out.
TEST_F(WaveEvents, TimeShiftFromTheFirstFileShiftsItToo) {
  Open(0);
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("/CUBE.00/000000.WAV on, will be shifted", IDYES);
  CAEWave before0;
  ASSERT_TRUE(before0.Load(dir + "/CUBE.00/000000.WAV"));
  Run(CWaveView::ID_WAVE_TIMESHIFT);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  CAEWave after0;
  ASSERT_TRUE(after0.Load(dir + "/CUBE.00/000000.WAV"));
  EXPECT_NEAR((after0.m_pHeader->nSec - before0.m_pHeader->nSec) +
                  (after0.m_pHeader->nUsec - before0.m_pHeader->nUsec) * 1e-6,
              5424.5, 1e-6);
}

// ---------------------------------------------------------------------------------------
// Velocity calibration

TEST_F(WaveEvents, VelocityDialogOpensOnTheCurrentRecordAndWrapsItsIndex) {
  Open(0);
  plat::testing::ScriptedUi ui;
  CAEHypo& h = *doc.m_pHypo;
  h.ClearCalibEvents();
  h.m_Rec.fX = 1.5f;
  Run(CWaveView::ID_UTIL_VELDIALOG);  // an empty list first takes the current record
  ASSERT_TRUE(view.m_pDlgInverse);
  CDlgInverse& dlg = *view.m_pDlgInverse;
  EXPECT_EQ(h.m_CalibList.size(), 1u);
  EXPECT_EQ(dlg.m_nIndex, 0);
  EXPECT_FLOAT_EQ(dlg.m_fX, 1.5f);
  EXPECT_TRUE(dlg.isVisible());
  for (float x : {2.5f, 3.5f}) {
    h.m_Rec.fX = x;
    Run(CWaveView::ID_UTIL_MARKSI);
  }
  Run(CWaveView::ID_UTIL_VELDIALOG);
  EXPECT_EQ(dlg.m_nEvents, 3);
  EXPECT_EQ(dlg.m_nIndex, 2);
  EXPECT_FLOAT_EQ(dlg.m_fX, 3.5f);
  dlg.OnNext();
  EXPECT_EQ(dlg.m_nIndex, 0);
  EXPECT_FLOAT_EQ(dlg.m_fX, 1.5f);
  dlg.OnPrevious();
  EXPECT_EQ(dlg.m_nIndex, 2);
  // "Application" takes the members as they stand, not an edit not yet stored.
  dlg.m_fVx = 5.0f;
  dlg.findChild<QLineEdit*>("926")->setText("6");
  dlg.OnApply();
  EXPECT_DOUBLE_EQ(h.m_dVCalib[0], 5.0);
  // An edit is stored into the record by the next button.
  dlg.findChild<QLineEdit*>("904")->setText("9");
  dlg.OnNext();
  EXPECT_FLOAT_EQ(h.GetCalibEvent(2)->fX, 9.0f);
  Run(CWaveView::ID_UTIL_CLEARSI);
  dlg.OnNext();  // nothing to show: does nothing
  EXPECT_TRUE(h.m_CalibList.empty());
}

// File > "Open .PAR file" with a parameter file that does not describe the open experiment
// is asked about, naming what differs; No keeps the experiment's own parameter file and
// says which one is used. The experiment's own file loads without a question and the
// status bar names it.
TEST_F(WaveEvents, OpenParOfAnotherExperimentIsAskedAboutNamingWhatDiffers) {
  Open(4);
  const std::string own = dir + "/Cube.pad";
  std::ifstream in(own);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Variants of the experiment's file in a folder of their own, each with one change.
  const auto variant = [&](const std::string& name, auto change) {
    std::vector<std::string> v = lines;
    change(v);
    fs::create_directories(dir + "/other");
    std::ofstream out(dir + "/other/" + name);
    for (const std::string& l : v) out << l << "\n";
    return dir + "/other/" + name;
  };
  const auto replaceIn = [](std::vector<std::string>& v, const std::string& from,
                            const std::string& to) {
    for (std::string& l : v)
      if (const auto at = l.find(from); at != std::string::npos) {
        l.replace(at, from.size(), to);
        return;
      }
    FAIL() << from;
  };
  const struct {
    std::string path;
    const char* said;
  } rows[] = {
      {std::string(TV_SOURCE_DIR) + "/examples/SynthFault/Fault.pad",
       "it is named for the set Fault, the experiment is the set CUBE"},
      {variant("Cube.pad",
               [&](std::vector<std::string>& v) {
                 replaceIn(v, "16 0 0", "12 0 0");
                 for (int s = 13; s <= 16; ++s)
                   v.erase(std::find_if(v.begin(), v.end(), [s](const std::string& l) {
                     return l.find(plat::Format("+S%02d", s)) != std::string::npos;
                   }));
               }),
       "it has 12 sensors, the experiment 16"},
      {variant("CUBE.PAD", [&](std::vector<std::string>& v) { replaceIn(v, "+S03", "+X03"); }),
       "its sensor 3 is named \"X03\", the experiment's \"S03\""},
      // The same names, count and set, but sensors elsewhere: two traded places, one moved.
      {variant("cube.pad",
               [&](std::vector<std::string>& v) {
                 replaceIn(v, "3 25.00 -3.00 15.00", "3 -25.00 -7.00 5.00");
                 replaceIn(v, "5 -25.00 -7.00 5.00", "5 25.00 -3.00 15.00");
               }),
       "sensors 3 (S03) and 5 (S05) have traded places (51.15 mm apart)"},
      {variant("Cube.PAD",
               [&](std::vector<std::string>& v) {
                 replaceIn(v, "7 -12.00 25.00 -14.00", "7 -12.00 25.00 -12.00");
               }),
       "sensor 7 (S07) is at (-12.00, 25.00, -12.00), 2.00 mm from its place (-12.00, 25.00, "
       "-14.00)"},
  };
  CAEHypo& h = *doc.m_pHypo;
  const std::vector<KZ_Point3D> places = h.m_pSensorXYZ;
  const std::string ownBytes = ReadBytes(own);
  const auto samePlaces = [&] {
    if (h.m_pSensorXYZ.size() != places.size()) return false;
    for (std::size_t k = 0; k < places.size(); ++k)
      if (h.m_pSensorXYZ[k].x != places[k].x || h.m_pSensorXYZ[k].y != places[k].y ||
          h.m_pSensorXYZ[k].z != places[k].z)
        return false;
    return true;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open PAD/PAR file", row.path);
    ui.ExpectMessage(row.said, IDNO);
    Run(CWaveView::ID_FILE_OPENPAR);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(h.m_strParFile, own);
    EXPECT_EQ(h.m_nSensors, 16);
    EXPECT_EQ(h.m_pSensorName[2], "S03");
    EXPECT_TRUE(samePlaces()) << "No keeps the experiment's sensor table";
    EXPECT_EQ(ReadBytes(own), ownBytes);
    EXPECT_TRUE(PaneSaid(ui, "Parameter file not changed: " + own));
  }
  // The experiment's own parameter file: no question.
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Open PAD/PAR file", own);
  Run(CWaveView::ID_FILE_OPENPAR);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_TRUE(ui.MessageTexts().empty());
  EXPECT_TRUE(PaneSaid(ui, "Parameter file: " + own));
}

// ---------------------------------------------------------------------------------------
// Waveform file utilities

TEST_F(WaveEvents, RenumberingWritesNumberedFilesAndOpensAFolderPerThousand) {
  Open(17);
  plat::testing::ScriptedUi ui;
  // The dialog's path holds at most 64 characters.
  const std::string out = ShortRunFolder() + "/renumber";
  fs::remove_all(out);
  fs::create_directories(out + "/SET.00");
  OnNextDialog([&](QDialog* dlg) {
    SetEdit(dlg, "770", "SET");
    SetEdit(dlg, "771", QString::fromStdString(out));
    SetEdit(dlg, "773", "999");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_RENUMBER);  // ends after the last event file
  EXPECT_TRUE(ui.MessageTexts().empty());
  EXPECT_TRUE(fs::exists(out + "/SET.00/000999.WAV"));
  EXPECT_TRUE(fs::exists(out + "/SET.01/001000.WAV"));  // the folder of the next thousand
  EXPECT_TRUE(fs::exists(out + "/SET.01/001001.WAV"));
  CAEWave w;
  ASSERT_TRUE(w.Load(out + "/SET.01/001001.WAV"));
  CAEWave src;
  ASSERT_TRUE(src.Load(dir + "/CUBE.00/000019.WAV"));
  EXPECT_EQ(w.m_pSamples, src.m_pSamples);
  EXPECT_EQ(w.m_pHeader->nEvent16, 1001);
}

// Event numbers start at 0: a negative starting number is refused in the dialog, which
// stays open, and no file is written.
TEST_F(WaveEvents, ANegativeStartingNumberIsRefused) {
  Open(3);
  const auto before = AllFileBytes(dir);
  plat::testing::ScriptedUi ui;
  bool stayed = false;
  OnNextDialog([&](QDialog* dlg) {
    SetEdit(dlg, "773", "-3");
    Click(dlg, "1");
    stayed = dlg->isVisible();
    dlg->reject();
  });
  Run(CWaveView::ID_WAVE_RENUMBER);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_EQ(AllFileBytes(dir), before);
}

// Renumbering into the open set from above the event shown: the dialog proposes that set
// (its name and whole folder); every event is copied once, none is written over before
// it is copied, and the run ends after the files it listed. Each record moves with its
// event, past the catalogue's end too; the two left under the old numbers are named with
// the records that now describe their recordings, and blanked when the user says so.
TEST_F(WaveEvents, RenumberingIntoTheOpenSetCopiesEachEventOnce) {
  std::vector<std::vector<std::int16_t>> source(20);
  for (int i = 0; i < 20; ++i) {
    CAEWave w;
    ASSERT_TRUE(w.Load(dir + plat_Format(i)));
    source[i] = w.m_pSamples;
  }
  const std::string catalogue = Catalogue();
  Open(10);
  plat::testing::ScriptedUi ui;
  OnNextDialog([&](QDialog* dlg) {
    EXPECT_EQ(dlg->findChild<QLineEdit*>("770")->text().toStdString(), "CUBE");
    EXPECT_EQ(dlg->findChild<QLineEdit*>("771")->text().toStdString(), dir);
    EXPECT_EQ(dlg->findChild<QLineEdit*>("773")->text().toStdString(), "10");
    SetEdit(dlg, "773", "12");
    Click(dlg, "1");
  });
  ui.ExpectMessage(
      "Renumbering wrote events 12 to 21 of the set CUBE. 2 files it read keep their "
      "old numbers and contents there (from " +
          dir + plat_Format(10) + " to " + dir + plat_Format(11) +
          "): 2 hold events now also written under other numbers. Their records 10 to 11 in "
          "the catalogue are left as they were too. The files were not removed: they are no "
          "longer part of the written set. Records 10 to 11 describe the same recordings as "
          "records 12 to 13: each event is counted twice. Blank records 10 to 11?",
      IDYES);
  Run(CWaveView::ID_WAVE_RENUMBER);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(ui.MessageTexts().size(), 1u) << ui.MessageTexts().front();
  for (int n = 0; n < 22; ++n) {
    CAEWave w;
    ASSERT_TRUE(w.Load(dir + plat_Format(n))) << n;
    EXPECT_EQ(w.m_pSamples, source[n < 12 ? n : n - 2]) << n;
  }
  EXPECT_FALSE(fs::exists(dir + plat_Format(22)));
  // Record n is event n - 2's, byte for byte; records 10 and 11 are blank.
  const std::string after = Catalogue();
  ASSERT_EQ(after.size(), 22u * kRecordBytes);
  EXPECT_EQ(after.substr(0, 10 * kRecordBytes), catalogue.substr(0, 10 * kRecordBytes));
  for (int n = 12; n < 22; ++n)
    EXPECT_EQ(after.substr(n * kRecordBytes, kRecordBytes), MovedRecord(catalogue, n - 2, n)) << n;
  for (const int n : {10, 11}) EXPECT_TRUE(AEH_IsBlank(Decode(after, n))) << n;
  // The record, title and page are those of the event the run stands at.
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, doc.m_pWave->m_nEvent);
  EXPECT_EQ(host.title, doc.m_pWave->m_strPath);
}

// Files of the set that are no event of the run are replaced only when the user agrees;
// the run is one whole, planned and asked about before its first file: a key or click
// while it writes does not leave it half done.
TEST_F(WaveEvents, RenumberingAsksBeforeReplacingAndIsWrittenWhole) {
  const std::string first = ReadBytes(dir + plat_Format(0));
  Open(15);
  {
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    ui.ExpectMessage("5 files of the set CUBE would be replaced", IDNO);
    Run(CWaveView::ID_WAVE_RENUMBER);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ReadBytes(dir + plat_Format(0)), first);
  }
  const std::string out = ShortRunFolder() + "/renumber_stop";
  fs::remove_all(out);
  fs::create_directories(out);
  plat::testing::ScriptedUi ui;
  ui.InputPendingAfter(2);
  AnswerFileSet("STOP", out, 0);
  Run(CWaveView::ID_WAVE_RENUMBER);
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(fs::exists(out + plat::Format("/STOP.00/%06d.WAV", n)));
  EXPECT_FALSE(fs::exists(out + "/STOP.RUN"));
  EXPECT_FALSE(PaneSaid(ui, "Renumbering stopped"));
}

TEST_F(WaveEvents, ShootingRunRenamesFilesAndKeepsExistingTargets) {
  Open(0);
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("Rename 2 files from 000000.WAV on as shooting run 3?", IDYES);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "1070", "5,6");
    SetEdit(dlg, "1072", "3");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_SHOOTRUN);
  const std::string folder = dir + "/CUBE.00/";
  // The extension is kept as the current path spells it.
  const auto exists = [&](const std::string& name) {
    return fs::exists(folder + name + ".WAV") || fs::exists(folder + name + ".wav");
  };
  EXPECT_TRUE(exists("003_P05"));
  EXPECT_TRUE(exists("003_P06"));
  EXPECT_FALSE(fs::exists(folder + "000000.WAV"));
  EXPECT_FALSE(fs::exists(folder + "000001.WAV"));
  EXPECT_EQ(view.m_nShootNo, 4);
  EXPECT_EQ(view.m_strShootPZT, "5,6");
  // The same number again: the target exists, nothing is replaced.
  const std::string p05 =
      folder + (fs::exists(folder + "003_P05.WAV") ? "003_P05.WAV" : "003_P05.wav");
  const std::string kept = ReadBytes(p05);
  ui.ExpectMessage("000002.WAV would be renamed 003_P05.WAV, which exists.\nNothing was renamed.",
                   IDOK);
  OnNextDialog([](QDialog* dlg) {
    SetEdit(dlg, "1072", "3");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_SHOOTRUN);
  EXPECT_EQ(ReadBytes(p05), kept);
  EXPECT_TRUE(fs::exists(folder + "000002.WAV"));
  EXPECT_TRUE(fs::exists(folder + "000003.WAV"));
  // More than 32 entries are refused.
  ui.ExpectMessage("At most 32", IDOK);
  OnNextDialog([](QDialog* dlg) {
    QString list;
    for (int i = 0; i < 33; ++i) list += QString::number(i) + ",";
    SetEdit(dlg, "1070", list);
    SetEdit(dlg, "1072", "7");
    Click(dlg, "1");
  });
  Run(CWaveView::ID_WAVE_SHOOTRUN);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_TRUE(fs::exists(folder + "000002.WAV"));
}

namespace {

// A short temp folder for a written set (the dialog's path holds at most 64 characters).
std::string OutFolder(const std::string& leaf) {
  const std::string out = ShortRunFolder() + "/" + leaf;
  fs::remove_all(out);
  fs::create_directories(out);
  return out;
}

}  // namespace

TEST_F(WaveEvents, TimeMarkCorrectionCarriesTheClockOverAReset) {
  // Seconds counts 100, 160, 5 (the recorder's mark was reset) and 65, one minute apart.
  // The records were stored from these files: each moves with its event and takes its
  // corrected time.
  const int secs[] = {100, 160, 5, 65};
  for (int i = 0; i < 4; ++i) SetRecordingTime(i, secs[i], 20 + i);
  // The last source event ends the walk.
  for (int i = 4; i < 20; ++i) fs::remove(dir + plat_Format(i));
  Open(0);
  plat::testing::ScriptedUi ui;
  const std::string out = OutFolder("tv_timemark");
  AnswerFileSet("TM", out, 0);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  const int corrected[] = {100, 160, 220, 280};
  for (int i = 0; i < 4; ++i) {
    CAEWave w;
    ASSERT_TRUE(w.Load(out + plat_Format(i).replace(1, 4, "TM"))) << i;
    EXPECT_EQ(w.m_pHeader->nSec, corrected[i]) << i;
    EXPECT_EQ(w.m_pHeader->nEvent, i);
    EXPECT_GT(RecordOnDisk(i).nArrivals, 0) << i;  // the catalogue got the event
    EXPECT_EQ(RecordOnDisk(i).nTimeSec, corrected[i]) << i;  // and describes the file written
  }
  // The last written event is shown, from the written set. Read back from its file, it holds
  // nothing that file lacks: leaving the program asks nothing about it.
  EXPECT_EQ(doc.m_pWave->m_nEvent, 3);
  EXPECT_EQ(doc.m_pWave->m_pHeader->nSec, 280);
  ASSERT_FALSE(host.updates.empty());
  EXPECT_EQ(host.updates.back().hint, 15);
  EXPECT_FALSE(host.modified);
}

// A record marked as noise, named in the run's question about the results it would replace:
// No keeps it byte for byte and the account names it as kept; Yes lets the processing over
// the mark, which goes. The gate asks nothing of its own either way.
TEST_F(WaveEvents, TimeMarkCorrectionKeepsANoiseMarkUnlessItsQuestionIsAnsweredYes) {
  for (int i = 3; i < 20; ++i) fs::remove(dir + plat_Format(i));
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    if (Decode(Catalogue(), 1).nArrivals >= 0) {  // kept marked by the run answered No
      for (const int event : {0, 1, 2}) {
        Open(event);
        plat::testing::ScriptedUi ui;
        Run(CWaveView::ID_WAVE_PICK);
        Run(CWaveView::ID_WAVE_LOCATE);
        Run(CWaveView::ID_WAVE_SAVELOC);
      }
      Open(1);
      plat::testing::ScriptedUi ui;
      Run(CWaveView::ID_WAVE_NOISE);
    }
    // Record 0's flags set by hand, as the working sheet's "3: Reset Flag(0)" sets them.
    {
      Open(0);
      AEHRecord flagged = RecordOnDisk(0);
      flagged.nFlags = AEH_FLAG_TEMPLATE;
      doc.m_pHypo->m_Rec = flagged;
      ASSERT_TRUE(doc.m_pHypo->PutAEH(0, false));
    }
    const std::string marked = Catalogue().substr(kRecordBytes, kRecordBytes);
    const std::string flagged = Catalogue().substr(0, kRecordBytes);
    ASSERT_EQ(Decode(Catalogue(), 1).nArrivals, -1);
    ASSERT_GT(Decode(Catalogue(), 0).nArrivals, 0);
    Open(0);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    ui.ExpectMessage("the noise mark of record 1", answer);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    std::string said;
    for (const auto& p : ui.PaneTexts()) said += p.text + "\n";
    if (answer == IDNO) {
      EXPECT_EQ(Catalogue().substr(kRecordBytes, kRecordBytes), marked);
      // Kept as answered, the record keeps its bytes, the flags as set by hand among them.
      EXPECT_EQ(Catalogue().substr(0, kRecordBytes), flagged);
      EXPECT_NE(said.find("record 1 kept its stored result, marked as noise"), std::string::npos)
          << said;
    } else {
      EXPECT_GT(Decode(Catalogue(), 1).nArrivals, 0);
      EXPECT_EQ(said.find("kept"), std::string::npos) << said;
      EXPECT_EQ(Decode(Catalogue(), 0).nFlags & AEH_FLAG_LOCATED, AEH_FLAG_LOCATED);
    }
  }
}

// A correction that writes nothing (its first file would replace one that is no event of
// the run, and the user says No) ends on the event in hand: the number before its first
// one names a file the run did not write, which it showed as if it had.
TEST_F(WaveEvents, TimeMarkCorrectionThatWritesNothingStaysOnTheEventInHand) {
  Open(10);
  const auto before = AllFileBytes(dir);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 5);
  ui.ExpectMessage("Event 10 would be written as number 5 over", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(AllFileBytes(dir), before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 10);
  EXPECT_EQ(fs::path(doc.m_pWave->m_strPath).filename(), "000010.WAV");
}

// The correction writes the record of source event k as catalogue event n: the catalogue
// must take it at position n and stay writable when it is opened again. Numbers beyond the
// catalogue's end would leave blank records before them: the run asks once, and after a
// No stores none of those.
TEST_F(WaveEvents, TimeMarkCorrectionLeavesACatalogueThatReopensForWriting) {
  for (int i = 3; i < 20; ++i) fs::remove(dir + plat_Format(i));
  Open(0);
  const std::string before = Catalogue();
  {
    plat::testing::ScriptedUi ui;
    AnswerFileSet("TM", OutFolder("tv_timemark_gap"), 1000);  // 1000..1002 into TM.01
    ui.ExpectMessage("records 20..999 do not exist yet. Storing events beyond the end", IDNO);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(Catalogue(), before);
  }
  Open(0);  // the run ended on the last event it wrote
  {
    plat::testing::ScriptedUi ui;
    const std::string out = OutFolder("tv_timemark_reopen");
    // Numbers that do not begin a thousand find their folder made already.
    fs::create_directories(out + "/TM.00");
    AnswerFileSet("TM", out, 20);  // written as 20..22, at the catalogue's end
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  const int recSize = doc.m_pHypo->m_nRecSize;
  const std::string bytes = Catalogue();
  ASSERT_EQ(static_cast<int>(bytes.size()), 23 * recSize);
  for (int n = 20; n < 23; ++n) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + n * recSize + 112;
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24, n);  // little-endian index field
  }
  // The document lets the catalogue go (and its lock with it), as a closed program would.
  doc.m_pHypo->m_fpAEH.reset();
  CAEHypo again;
  plat::testing::ScriptedUi ui;
  ASSERT_EQ(again.LoadPad(dir + "/Cube.pad", false), 1);
  EXPECT_TRUE(ui.MessageTexts().empty());
  EXPECT_EQ(again.m_bReadOnly, 0);
}

// Each event written as number n starts from record n as stored: a locked record n is
// neither processed nor written (its event file still is), and the lock of one record is
// not carried into the next.
TEST_F(WaveEvents, TimeMarkCorrectionLeavesLockedRecordsAlone) {
  for (int i = 3; i < 20; ++i) fs::remove(dir + plat_Format(i));
  LockRecord(1);
  Open(0);
  const std::string before = Catalogue();
  plat::testing::ScriptedUi ui;
  const std::string out = OutFolder("tv_timemark_lock");
  AnswerFileSet("TM", out, 0);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  const std::string after = Catalogue();
  EXPECT_EQ(after.substr(kRecordBytes, kRecordBytes), before.substr(kRecordBytes, kRecordBytes));
  EXPECT_EQ(Decode(after, 2).nFlags & AEH_FLAG_LOCKED, 0);
  EXPECT_NE(after.substr(2 * kRecordBytes, kRecordBytes),
            before.substr(2 * kRecordBytes, kRecordBytes));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(fs::exists(out + plat_Format(i).replace(1, 4, "TM"))) << i;
  // The run's account keeps its last words, the locked record among them.
  EXPECT_NE(ui.PaneTexts().back().text.find("; 1 locked record kept as stored"),
            std::string::npos)
      << ui.PaneTexts().back().text;
}

// Closing a gap (event 7 missing) over a locked record 7: the lock is a verdict on that
// record, which no event's record replaces; event 8's file still takes number 7 and its
// record stays where it was, so that event 9's record moves over it only after a question.
TEST_F(WaveEvents, TimeMarkCorrectionClosingAGapLeavesALockedRecordInItsPlace) {
  LockRecord(7);
  fs::remove(dir + plat_Format(7));
  Open(0);
  const std::string before = Catalogue();
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("miss 1 number (7).", IDYES);
  ui.ExpectMessage("Record 9 moves to number 8 with its event, over record 8", IDYES);
  ui.ExpectMessage("Record 19 describes the same recording as record 18", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  const std::string after = Catalogue();
  EXPECT_EQ(after.substr(7 * kRecordBytes, kRecordBytes), before.substr(7 * kRecordBytes, kRecordBytes));
  // The run's account keeps its last words, the locked record among them.
  EXPECT_NE(ui.PaneTexts().back().text.find("; 1 locked record kept as stored"),
            std::string::npos)
      << ui.PaneTexts().back().text;
  // Event 9's record moved to 8 with its event, re-timed as its file (which kept its start).
  AEHRecord nine = Decode(before, 9), eight = Decode(after, 8);
  EXPECT_EQ(std::memcmp(&nine, &eight, 6), 0);
  EXPECT_EQ(eight.nTimeUs, nine.nTimeUs);
  CAEWave w;
  ASSERT_TRUE(w.Load(dir + plat_Format(7)));
  EXPECT_EQ(w.m_pHeader->nEvent, 7);
  EXPECT_FALSE(fs::exists(dir + "/CUBE.RUN"));
}

// Written into the open set from a number above the event shown, the time-mark and the
// polarity correction never take up what they wrote and stop before they would write over
// an event not yet corrected.
TEST_F(WaveEvents, CorrectionsIntoTheOpenSetNeverWriteOverWhatTheyHaveNotRead) {
  const auto before = AllFileBytes(dir);
  for (const UINT id : {CWaveView::ID_WAVE_TIMEMARK, CWaveView::ID_WAVE_POLARITY}) {
    SCOPED_TRACE(id);
    Open(15);
    doc.m_pHypo->m_pSensorName[3] = "-";  // the polarity correction has a channel to turn
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 17);
    ui.ExpectMessage(
        "Event 15 would be written as number 17 over event 17, which is not "
        "corrected yet",
        IDOK);
    Run(id);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(AllFileBytes(dir), before);
  }
}

// The page paints each event as the time-mark correction takes it up.
TEST_F(WaveEvents, TimeMarkCorrectionShowsEachEventOnThePage) {
  for (int i = 3; i < 20; ++i) fs::remove(dir + plat_Format(i));
  Open(0);
  struct PaintedPage : CWaveView {
    std::vector<int> events;
    void DrawPlot(plat::CDC* dc) override {
      events.push_back(GetData()->m_pWave->m_nEvent);
      CWaveView::DrawPlot(dc);
    }
  } page;
  page.SetData(&doc);
  page.resize(800, 600);
  page.show();
  page.OnInitialUpdate();
  QApplication::processEvents();
  page.events.clear();
  plat::testing::ScriptedUi ui;
  AnswerFileSet("TM", OutFolder("tv_timemark_show"), 0);
  page.OnCmdMsg(CWaveView::ID_WAVE_TIMEMARK, nullptr);
  std::vector<int> painted = page.events;
  painted.erase(std::unique(painted.begin(), painted.end()), painted.end());
  EXPECT_EQ(painted, (std::vector<int>{0, 1, 2}));
}

TEST_F(WaveEvents, PolarityCorrectionNegatesTheChannelsOfMinusSensors) {
  for (int i = 2; i < 20; ++i) fs::remove(dir + plat_Format(i));
  Open(0);
  doc.m_pHypo->m_pSensorName[3] = "-";
  doc.m_pHypo->m_pSensorName[5] = "--";  // only a lone "-" marks a reversed sensor
  plat::testing::ScriptedUi ui;
  const std::string out = OutFolder("tv_polarity");
  fs::create_directories(out + "/POL.00");  // a set's folder is made only at its first number
  AnswerFileSet("POL", out, 10);
  ui.ExpectMessage("The polarity correction rewrites 2 event files (0 to 1): the samples of the "
                   "1 channel whose sensor is named \"-\" turned over, written as events 10 to "
                   "11 of the set POL.",
                   IDYES);
  Run(CWaveView::ID_WAVE_POLARITY);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  for (int i = 0; i < 2; ++i) {
    CAEWave src, w;
    ASSERT_TRUE(src.Load(dir + plat_Format(i)));
    ASSERT_TRUE(w.Load(out + plat_Format(10 + i).replace(1, 4, "POL"))) << i;
    const std::size_t ns = static_cast<std::size_t>(src.m_pHeader->nSamples);
    for (std::size_t k = 0; k < src.m_pSamples.size(); ++k) {
      const int c = static_cast<int>(k / ns);
      EXPECT_EQ(w.m_pSamples[k], c == 3 ? -src.m_pSamples[k] : src.m_pSamples[k]) << k;
      if (HasFailure()) return;
    }
  }
}

TEST_F(WaveEvents, ChannelGroupRepairTakesChannelsFromTheNextTwoFiles) {
  // Five 32-channel events whose every sample tells its file and channel.
  fs::create_directories(dir + "/R32.00");
  for (int f = 0; f < 5; ++f) {
    CAEWave w;
    ASSERT_TRUE(w.Allocate(32, 64, 10));
    for (int c = 0; c < 32; ++c)
      for (int s = 0; s < 64; ++s)
        w.m_pSamples[c * 64 + s] = static_cast<std::int16_t>(f * 100 + c);
    ASSERT_TRUE(w.SaveAs(dir + plat::Format("/R32.00/%06d.WAV", f)));
  }
  plat::testing::ScriptedUi open;
  open.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
  ASSERT_TRUE(doc.OnOpenDocument(dir + "/R32.00/000000.WAV"));
  view.SetData(&doc);
  plat::testing::ScriptedUi ui;
  const std::string out = OutFolder("tv_repair");
  AnswerFileSet("FIX", out, 0);
  ui.ExpectMessage("The channel-group repair rewrites 3 event files (0 to 2)", IDYES);
  Run(CWaveView::ID_WAVE_REPAIR);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  // Written: events 0, 1 and 2 (event 3 would need file 5).
  for (int n = 0; n < 3; ++n) {
    CAEWave w;
    ASSERT_TRUE(w.Load(out + plat::Format("/FIX.00/%06d.WAV", n))) << n;
    for (int c = 0; c < 32; ++c) {
      const int from = c < 8 ? n : (c < 16 ? n + 2 : n + 1);
      EXPECT_EQ(w.m_pSamples[c * 64 + 5], from * 100 + c) << n << " " << c;
    }
  }
  EXPECT_FALSE(fs::exists(out + "/FIX.00/000003.WAV"));
  // Records of fewer channels have no groups to exchange: nothing is written.
  Open(0);
  const std::string none = OutFolder("tv_repair16");
  AnswerFileSet("FIX", none, 0);
  Run(CWaveView::ID_WAVE_REPAIR);
  EXPECT_FALSE(fs::exists(none + "/FIX.00"));
  EXPECT_NE(ui.PaneTexts().back().text.find("32 channels"), std::string::npos);
}

TEST_F(WaveEvents, OldLayoutConversionWalksTheOldFolders) {
  // Old files: a 56-byte header (counts at byte 34) and unsigned 12-bit samples.
  const std::string old = dir + "/old/ABCDEFGH.002/ABCDEFGH.20";
  fs::create_directories(old);
  for (int k = 2000; k < 2002; ++k) {
    std::string bytes(56, '\0');
    auto put = [&](int at, int v) {
      bytes[at] = static_cast<char>(v & 0xff);
      bytes[at + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    put(34, 2);    // channels
    put(36, 12);   // ADC bits
    put(38, 100);  // samples per channel
    put(40, 10);   // rate
    put(42, k);
    for (int i = 0; i < 200; ++i) {
      bytes += static_cast<char>((2048 + i + k) & 0xff);
      bytes += static_cast<char>(((2048 + i + k) >> 8) & 0xff);
    }
    std::ofstream(old + plat::Format("/%d.wav", k), std::ios::binary) << bytes;
  }
  Open(0);
  const std::vector<std::int16_t> shown = doc.m_pWave->m_pSamples;
  const std::string shownPath = doc.m_pWave->m_strPath;
  plat::testing::ScriptedUi ui;
  ui.ExpectFolder("Select the ist folder", dir + "/old/ABCDEFGH.002");
  ui.ExpectMessage("The old-layout conversion writes 2 event files, events 2000 to 2001 of the "
                   "set ABCDEFGH",
                   IDYES);
  Run(CWaveView::ID_WAVE_OLDTONEW);
  // The page goes on with the event it showed: its path never holds an old file's samples,
  // which File > Save would write over it.
  EXPECT_EQ(doc.m_pWave->m_strPath, shownPath);
  EXPECT_EQ(doc.m_pWave->m_pSamples, shown);
  for (int k = 2000; k < 2002; ++k) {
    CAEWave w;
    ASSERT_TRUE(w.Load(dir + plat::Format("/old/ABCDEFGH.02/%06d.WAV", k))) << k;
    EXPECT_EQ(w.m_pSamples[7], 7 + k) << k;  // unsigned 2048 + v read as v
  }
  EXPECT_FALSE(fs::exists(dir + "/old/ABCDEFGH.02/002002.WAV"));
  // A folder name too short to hold a name and a number is refused.
  ui.ExpectFolder("Select the ist folder", dir + "/old/ABC.002");
  ui.ExpectMessage("ABCDEFGH.000", IDOK);
  Run(CWaveView::ID_WAVE_OLDTONEW);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
}

// "Filter Waveform file, TM reset correction and Create AED" started on the open
// experiment's velocity folder, with the set and number the user would take: a file of the
// velocity measurement whose samples hold no pulse shot (here AE recordings copied there)
// is neither stored as an AE record nor written over an AE event file, asked or not.
TEST_F(WaveEvents, TimeMarkCorrectionOfAVelocitySetStoresNoShotAndReplacesNoEvent) {
  fs::create_directories(dir + "/CUBE.VEL");
  for (int i = 1; i <= 3; ++i)
    fs::copy_file(dir + plat_Format(i + 4), dir + plat_Format(i).replace(1, 7, "CUBE.VEL"));
  plat::InvalidateFolderCache();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/CUBE.VEL/000001.WAV"));
    view.SetData(&doc);
    view.resize(800, 600);
    view.OnInitialUpdate();
  }
  const std::string catalogue = Catalogue();
  std::vector<std::string> events, shots;
  for (int i = 1; i <= 3; ++i) {
    events.push_back(ReadBytes(dir + plat_Format(i)));
    shots.push_back(ReadBytes(dir + plat_Format(i).replace(1, 7, "CUBE.VEL")));
  }
  for (int start : {1, 0}) {
    doc.m_pWave->Load(dir + "/CUBE.VEL/000001.WAV");
    doc.m_pWave->m_strPath = dir + "/CUBE.VEL/000001.WAV";
    doc.m_pWave->m_nEvent = 1;
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, start);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    bool said = false;
    for (const std::string& t : ui.MessageTexts())
      said = said || t.find("files of the velocity measurement that hold no pulse shot were not "
                            "written as AE events") != std::string::npos;
    EXPECT_TRUE(said) << start;
    EXPECT_EQ(Catalogue(), catalogue) << start;
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(ReadBytes(dir + plat_Format(i)), events[i - 1]) << start << " " << i;
      EXPECT_EQ(ReadBytes(dir + plat_Format(i).replace(1, 7, "CUBE.VEL")), shots[i - 1])
          << start << " " << i;
    }
  }
}

namespace {

// A user who answers Yes to every question (boxes of more than one button), which are
// kept; boxes with only OK are answered and kept as the scripted double does.
struct YesToAllUi : plat::testing::ScriptedUi {
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    if ((type & 0xF) == MB_OK) return ScriptedUi::MessageBox(text, type, caption);
    questions.push_back(text);
    return (type & 0xF) == MB_YESNOCANCEL || (type & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
  std::string Said() const {
    std::string all;
    for (const std::string& t : MessageTexts()) all += t + "|";
    for (const std::string& t : questions) all += t + "|";
    return all;
  }
  std::vector<std::string> questions;
};

// Takes the next dialog's proposals as they are ("Ok"), when one is shown before the
// events are next processed; nothing otherwise.
void AcceptAnyDialog() {
  QTimer::singleShot(0, [] {
    if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->accept();
  });
}

}  // namespace

// Every whole-file utility started on a velocity shot (the measurement's files are copies of
// AE recordings, so that their samples hold no pulse), with the dialog's proposals and every
// question answered Yes: no AE event file and no catalogue record changes, and the run says
// what it passed over. The export to an AE event file's name is refused the same way.
TEST_F(WaveEvents, WholeFileUtilitiesStartedFromAShotWriteNoAEEventFile) {
  fs::create_directories(dir + "/CUBE.VEL");
  for (int i = 1; i <= 3; ++i)
    fs::copy_file(dir + plat_Format(i + 4), dir + plat_Format(i).replace(1, 7, "CUBE.VEL"));
  plat::InvalidateFolderCache();
  struct Row {
    const char* name;
    UINT id;
    const char* said;  // a part of what the run says, empty for nothing asked
  };
  const Row rows[] = {
      {"renumbering", CWaveView::ID_WAVE_RENUMBER, "3 shot files from it on were passed over"},
      {"polarity correction", CWaveView::ID_WAVE_POLARITY,
       "3 shot files from it on were passed over"},
      {"time-mark correction", CWaveView::ID_WAVE_TIMEMARK,
       "files of the velocity measurement that hold no pulse shot were not written"},
      {"time shift", CWaveView::ID_WAVE_TIMESHIFT, "5424.5 s"},
      {"export as event 2", CWaveView::ID_FILE_EXPORTWAVE,
       "is one of the experiment's event files"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      plat::testing::ScriptedUi ui;
      ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
      ASSERT_TRUE(doc.OnOpenDocument(dir + "/CUBE.VEL/000001.WAV"));
      view.SetData(&doc);
    }
    const auto events = AllFileBytes(dir + "/CUBE.00");
    const std::string catalogue = Catalogue();
    YesToAllUi ui;
    if (row.id == CWaveView::ID_FILE_EXPORTWAVE)
      ui.ExpectFileDialog(Prompt::SaveFile, "Save Waveform data", dir + plat_Format(2));
    else
      AcceptAnyDialog();
    Run(row.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(AllFileBytes(dir + "/CUBE.00"), events);
    EXPECT_EQ(Catalogue(), catalogue);
    EXPECT_NE(ui.Said().find(row.said), std::string::npos) << ui.Said();
  }
}

// "Options for Waveform files", shown before each utility that rewrites event files, closed
// by Cancel, Escape or its window's close button, after its numbers were edited: nothing is
// written anywhere in the experiment.
TEST_F(WaveEvents, FileUtilityDialogCancelledWritesNothing) {
  const UINT commands[] = {CWaveView::ID_WAVE_RENUMBER, CWaveView::ID_WAVE_TIMEMARK,
                           CWaveView::ID_WAVE_POLARITY, CWaveView::ID_WAVE_REPAIR};
  const std::pair<const char*, std::function<void(QDialog*)>> closes[] = {
      {"Cancel",
       [](QDialog* dlg) {
         auto* b = dlg->findChild<QPushButton*>("2");
         EXPECT_NE(b, nullptr) << "no Cancel button";
         if (b)
           QTest::mouseClick(b, Qt::LeftButton);
         else
           dlg->reject();
       }},
      {"Escape", [](QDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); }},
      {"window closed", [](QDialog* dlg) { dlg->close(); }},
  };
  Open(4);
  doc.m_pHypo->m_pSensorName[3] = "-";  // the polarity correction has a channel to turn
  const auto before = AllFileBytes(dir);
  for (UINT id : commands) {
    for (const auto& [how, close] : closes) {
      SCOPED_TRACE(plat::Format("command %u, %s", id, how));
      plat::testing::ScriptedUi ui;
      OnNextDialog([close = close](QDialog* dlg) {
        SetEdit(dlg, "773", "9");
        close(dlg);
      });
      Run(id);
      EXPECT_EQ(AllFileBytes(dir), before);
      EXPECT_EQ(doc.m_pWave->m_nEvent, 4);
      if (HasFailure()) return;
    }
  }
}

// The raw experiment as a researcher brings it (event files numbered from 950 with one
// missing, a parameter file not named as the set, no catalogue yet): its own parameter file
// loads again without a question, and renumbering writes every event without one.
TEST_F(WaveEvents, RawExperimentIsNeitherAskedNorRefused) {
  fs::remove(dir + "/Cube.aeh");
  fs::rename(dir + "/Cube.pad", dir + "/Run7.pad");
  for (int i = 19; i >= 0; --i)
    if (i != 7)
      fs::rename(dir + plat_Format(i), dir + plat_Format(950 + i));
    else
      fs::remove(dir + plat_Format(i));
  plat::InvalidateFolderCache();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Run7.pad");
    ui.ExpectMessage("open failed!, create??", IDYES);
    ASSERT_TRUE(doc.OnOpenDocument(dir + plat_Format(950)));
    view.SetData(&doc);
  }
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Open PAD/PAR file", dir + "/Run7.pad");
  Run(CWaveView::ID_FILE_OPENPAR);
  const std::string out = OutFolder("tv_raw");
  AnswerFileSet("RAW", out, 1000);
  Run(CWaveView::ID_WAVE_RENUMBER);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_TRUE(ui.MessageTexts().empty());
  for (int n = 1000; n < 1019; ++n)
    EXPECT_TRUE(fs::exists(out + plat::Format("/RAW.01/%06d.WAV", n))) << n;
}

// "Waveform SPECIAL" rewrites every event file from the one shown on: it asks first, naming
// the shift and the files, and No writes nothing and stays on the event.
TEST_F(WaveEvents, TimeShiftAsksFirstAndNoWritesNothing) {
  Open(0);
  const auto before = AllFileBytes(dir);
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("The start time of 20 event files, from " + dir + plat_Format(0) +
                       " on, will be shifted 5424.5 s later",
                   IDNO);
  Run(CWaveView::ID_WAVE_TIMESHIFT);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(AllFileBytes(dir), before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 0);
  EXPECT_FALSE(host.modified);
}

// ---------------------------------------------------------------------------------------
// Event files under a full disk or a killed program. Every command that writes event
// files runs with its n-th write failing (no space) or stopping the program there: every
// event file is afterwards its old self or its new self, whole, never shorter than it
// was; a full disk is said with the file and the reason.

namespace {

// The event files of the set (not the writer's hidden temporary files), by name.
std::map<std::string, std::string> EventFileBytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir + "/CUBE.00"))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.')
      out[e.path().filename().string()] = ReadBytes(e.path().string());
  return out;
}

}  // namespace

TEST_F(WaveEvents, WritesThatFailLeaveEventFilesWhole) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  struct Row {
    const char* name;
    int event;
    std::function<void()> before;  // answers and edits, just before the command
    UINT id;
    const char* confirm = nullptr;  // the question the command asks first, answered Yes
    std::function<void()> setup = nullptr;  // the files as the row needs them, before opening
  };
  const std::vector<Row> rows = {
      {"Save waveform", 3, [&] { doc.m_pWave->m_pPickTime[0] += 1.0f; }, CWaveView::ID_FILE_SAVE},
      {"renumbering within the open set", 16,
       [&] {
         // Events without records: the files alone are renumbered (the records' moves have
         // tests of their own).
         for (int i = 16; i < 20; ++i) {
           doc.m_pHypo->m_Rec = AEHRecord{};
           ASSERT_TRUE(doc.m_pHypo->PutAEH(i, false));
         }
         AnswerFileSet("CUBE", dir, 17);
       },
       CWaveView::ID_WAVE_RENUMBER},
      // The recorder's clock reset at event 18: files 18 and 19 need the correction (16 and
      // 17 need none and are not written).
      {"time-mark correction in place", 16, [&] { AnswerFileSet("CUBE", dir, 16); },
       CWaveView::ID_WAVE_TIMEMARK, nullptr,
       [&] {
         const int secs[] = {100, 160, 5, 65};
         for (int i = 0; i < 4; ++i) SetRecordingTime(16 + i, secs[i], 20 + i);
       }},
      {"polarity correction in place", 16,
       [&] {
         doc.m_pHypo->m_pSensorName[3] = "-";
         AnswerFileSet("CUBE", dir, 16);
       },
       CWaveView::ID_WAVE_POLARITY, "The polarity correction rewrites 4 event files"},
      {"time shift", 16, [] {}, CWaveView::ID_WAVE_TIMESHIFT, "5424.5 s later"},
  };
  const std::string sample = std::string(TV_SOURCE_DIR) + "/examples/SynthCube";
  auto fresh = [&] {
    fs::remove_all(dir);
    fs::copy(sample, dir, fs::copy_options::recursive);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    if (row.setup) row.setup();
    const auto old = EventFileBytes(dir);
    Open(row.event);
    long writes = 0;
    {
      plat::testing::ScriptedUi ui;
      if (row.confirm) ui.ExpectMessage(row.confirm, IDYES);
      row.before();
      ScopedWriteFault count(1L << 40, WriteFault::NoSpace);
      Run(row.id);
      writes = plat::testing_seam::WritesSinceArmed();
      for (const auto& t : ui.MessageTexts()) EXPECT_EQ(t.find("Save file failed"), std::string::npos) << t;
    }
    const auto clean = EventFileBytes(dir);
    ASSERT_GE(writes, 1);
    EXPECT_NE(clean, old) << "a clean run changes the set";
    const std::set<long> points = {1, 2, writes / 2, writes};
    for (WriteFault kind : {WriteFault::NoSpace, WriteFault::Kill}) {
      for (long n : points) {
        if (n < 1 || n > writes) continue;
        SCOPED_TRACE(plat::Format("%s at write %ld of %ld",
                                  kind == WriteFault::NoSpace ? "full disk" : "killed", n, writes));
        fresh();
        if (row.setup) row.setup();
        Open(row.event);
        plat::testing::ScriptedUi ui;
        if (row.confirm) ui.ExpectMessage(row.confirm, IDYES);
        row.before();
        {
          ScopedWriteFault fault(n, kind);
          Run(row.id);
          EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
        }
        const auto now = EventFileBytes(dir);
        for (const auto& [name, bytes] : now) {
          const auto was = old.find(name);
          const auto made = clean.find(name);
          const bool asNew = made != clean.end() && bytes == made->second;
          if (was == old.end()) {
            EXPECT_TRUE(asNew) << name << " was made but is not whole";
            continue;
          }
          EXPECT_GE(bytes.size(), was->second.size()) << name << " is shorter than it was";
          EXPECT_TRUE(bytes == was->second || asNew)
              << name << " is neither its old nor its new version";
        }
        for (const auto& [name, bytes] : old) EXPECT_TRUE(now.count(name)) << name << " is gone";
        std::string said;
        for (const auto& t : ui.MessageTexts()) said += t + "|";
        EXPECT_NE(said.find("Save file failed!!"), std::string::npos) << said;
        if (kind == WriteFault::NoSpace) {
          EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
        }
        if (HasFailure()) return;
      }
    }
  }
}

// A catalogue record describes its event file: the correction is one run, its files
// reach the disk before its records, and a failure puts back what it had changed. Stopped
// while its corrected files wait to be put in place, the run leaves the record of every
// file that is still old as it was, byte for byte; a run that ends stores every record.
TEST_F(WaveEvents, TimeMarkCorrectionStoresNoRecordBeforeItsFileIsInPlace) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  // One minute between events; the recorder's mark is reset at event 5, so the correction
  // changes the clock of events 5 and on, in their files and records.
  // The records were stored from the files as the recorder wrote them.
  constexpr int kEvents = 20;
  for (int i = 0; i < kEvents; ++i) SetRecordingTime(i, i < 5 ? 100 + 60 * i : 5 + 60 * (i - 5), 20 + i);
  const std::string copy = dir + ".before";
  fs::remove_all(copy);
  fs::copy(dir, copy, fs::copy_options::recursive);
  const auto oldFiles = EventFileBytes(dir);
  const std::string oldCatalogue = Catalogue();
  const auto record = [](const std::string& catalogue, int i) {
    return catalogue.substr(static_cast<std::size_t>(i) * kRecordBytes, kRecordBytes);
  };
  long writes = 0;
  {
    Open(0);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);  // in place
    ScopedWriteFault count(1L << 40, WriteFault::NoSpace);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    writes = plat::testing_seam::WritesSinceArmed();
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  }
  const std::string clean = Catalogue();
  for (int i = 0; i < kEvents; ++i) {
    const AEHRecord r = Decode(clean, i);
    EXPECT_EQ(r.nTimeSec, 100 + 60 * i) << i;
    EXPECT_GT(r.nArrivals, 0) << i;
    if (i >= 5) {
      EXPECT_TRUE(record(clean, i) != record(oldCatalogue, i)) << i;
    }
  }
  ASSERT_GE(writes, kEvents - 5);  // the run's journal and files 5 to 19
  for (const long at : {writes / 4, writes / 2, writes - 1}) {
    SCOPED_TRACE(plat::Format("killed at write %ld of %ld", at, writes));
    doc.m_pHypo->m_fpAEH.reset();  // lets the catalogue go before it is put back
    fs::remove_all(dir);
    fs::copy(copy, dir, fs::copy_options::recursive);
    Open(0);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    {
      ScopedWriteFault fault(at, WriteFault::Kill);
      Run(CWaveView::ID_WAVE_TIMEMARK);
      EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
    }
    const auto files = EventFileBytes(dir);
    const std::string now = Catalogue();
    int oldOnes = 0;
    for (int i = 0; i < kEvents; ++i) {
      const std::string name = plat_Format(i).substr(9);
      ASSERT_TRUE(files.count(name)) << name;
      // Events 0 to 4 need no correction: their files are not written, and are as the
      // correction leaves them from the start (their records may take their results).
      if (i < 5) {
        EXPECT_TRUE(files.at(name) == oldFiles.at(name)) << name;
        continue;
      }
      if (files.at(name) != oldFiles.at(name)) continue;
      ++oldOnes;
      EXPECT_TRUE(record(now, i) == record(oldCatalogue, i)) << "record " << i << " of an old file";
    }
    EXPECT_EQ(oldOnes, kEvents - 5);  // the batch never reached the disk
    std::string said;
    for (const auto& t : ui.MessageTexts()) said += t + "|";
    // The run's one box says that nothing it had changed stays.
    EXPECT_NE(said.find("The time-mark correction stopped."), std::string::npos) << said;
    EXPECT_NE(said.find("Every file and record it had changed was put back as it was"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("records could not be written to the catalogue"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("is not stored"), std::string::npos) << said;
  }
}

// ---------------------------------------------------------------------------------------
// Runs that number the events they write one after another from the dialog's number.

namespace {

std::string AllSaid(const plat::testing::ScriptedUi& ui) {
  std::string said;
  for (const auto& t : ui.MessageTexts()) said += t + "|";
  return said;
}

// The samples of channel 0 of an event file.
std::vector<std::int16_t> Channel0(const std::string& path) {
  CAEWave w;
  EXPECT_TRUE(w.Load(path)) << path;
  if (!w.m_pHeader) return {};
  const auto ns = static_cast<std::size_t>(w.m_pHeader->nSamples);
  return std::vector<std::int16_t>(w.m_pSamples.begin(), w.m_pSamples.begin() + ns);
}

}  // namespace

// In place from event 0 over a set whose event 7 is missing (or whose event 18 the
// waveform check leaves out): events after it are written one number lower, so event 19's
// old file stands past the new end beside its copy as 18. A gap is asked about before
// anything is written (No: every file as it was); the run's end names each file it read
// and did not write over, and the time-mark correction the record of that number, which
// stay as they were, byte for byte.
TEST_F(WaveEvents, NumberingRunsAskBeforeClosingAGapAndNameWhatTheyLeaveBehind) {
  struct Row {
    const char* name;
    UINT id;
    int missing;    // the event file deleted, -1 none
    int flattened;  // the event whose samples are all zero (the check leaves it out), -1 none
    bool records;   // the run stores records
  };
  const Row rows[] = {
      {"time-mark correction, a gap", CWaveView::ID_WAVE_TIMEMARK, 7, -1, true},
      {"time-mark correction, one left out by the check", CWaveView::ID_WAVE_TIMEMARK, -1, 18,
       true},
      {"polarity correction, a gap", CWaveView::ID_WAVE_POLARITY, 7, -1, false},
  };
  const std::string sample = std::string(TV_SOURCE_DIR) + "/examples/SynthCube";
  for (const Row& row : rows) {
    for (const int answer : {IDNO, IDYES}) {
      // A left-out event's file taken by the next event is asked about too.
      SCOPED_TRACE(plat::Format("%s, %s", row.name, answer == IDYES ? "Yes" : "No"));
      if (doc.m_pHypo) doc.m_pHypo->m_fpAEH.reset();  // lets the catalogue go first
      fs::remove_all(dir);
      fs::copy(sample, dir, fs::copy_options::recursive);
      if (row.missing >= 0) fs::remove(dir + plat_Format(row.missing));
      if (row.flattened >= 0) {
        CAEWave w;
        ASSERT_TRUE(w.Load(dir + plat_Format(row.flattened)));
        std::fill(w.m_pSamples.begin(), w.m_pSamples.end(), std::int16_t{0});
        ASSERT_TRUE(w.SaveAs(dir + plat_Format(row.flattened)));
      }
      plat::InvalidateFolderCache();
      view.m_bCheckWave = row.flattened >= 0;
      const auto before = AllFileBytes(dir);
      const std::vector<std::int16_t> last = Channel0(dir + plat_Format(19));
      Open(0);
      plat::testing::ScriptedUi ui;
      AnswerFileSet("CUBE", dir, 0);
      if (row.missing >= 0)
        ui.ExpectMessage("The 19 event files from 0 to 19 miss 1 number (7). Written one after "
                         "another from number 0, as 0 to 18 of the set CUBE, they close the "
                         "gap: event 8 is written as 7",
                         answer);
      if (row.flattened >= 0)
        ui.ExpectMessage("Event 19 would be written as number 18 over " + dir + plat_Format(18) +
                             ", which holds event 18 that this correction left out",
                         answer);
      // The record of the event written under a lower number moves with it, over the
      // record of the event whose number it takes (whose file is gone or written over):
      // that record describes another recording, and the run asks once.
      if (row.records && answer == IDYES) {
        const int k = row.missing >= 0 ? row.missing : row.flattened;
        ui.ExpectMessage(plat::Format("Record %d moves to number %d with its event, over record "
                                      "%d, which describes another recording",
                                      k + 1, k, k),
                         IDYES);
      }
      // Record 19 still describes event 19, which record 18 now describes too: kept.
      if (row.records && answer == IDYES)
        ui.ExpectMessage("Record 19 describes the same recording as record 18", IDNO);
      Run(row.id);
      view.m_bCheckWave = 0;
      EXPECT_EQ(ui.PendingExpectations(), 0u);
      // A run that keeps no records says in the same question what the catalogue, which
      // keeps its numbering, would then describe.
      if (!row.records && row.missing >= 0) {
        ASSERT_FALSE(ui.MessageTexts().empty());
        EXPECT_NE(ui.MessageTexts().front().find("The catalogue keeps its numbering: records 7 to "
                                                 "18 of the set CUBE"),
                  std::string::npos)
            << ui.MessageTexts().front();
      }
      if (answer == IDNO && row.flattened >= 0) {
        // The run ends before event 19: the left-out event's file and 19's are as they were.
        const auto after = AllFileBytes(dir);
        for (const int k : {18, 19})
          EXPECT_EQ(after.at(plat_Format(k).substr(1)), before.at(plat_Format(k).substr(1)))
              << k;
        continue;
      }
      if (answer == IDNO) {
        EXPECT_EQ(AllFileBytes(dir), before);
        EXPECT_EQ(ui.MessageTexts().size(), 1u) << AllSaid(ui);
        continue;
      }
      const auto after = AllFileBytes(dir);
      // Event 19 written as 18, its old file left as it was, and said so.
      EXPECT_EQ(Channel0(dir + plat_Format(18)), last);
      const std::string name = plat_Format(19).substr(1);
      EXPECT_EQ(after.at(name), before.at(name));
      const std::string said = AllSaid(ui);
      // The account names the files the run changed, not those it took up as they were, and
      // the records it wrote (the time-mark correction processes every event anew into the
      // sample's records, which hold their events' times alone).
      EXPECT_NE(said.find(std::string(row.missing >= 0 ? " wrote events 7 to 18" : " wrote event 18") +
                          " of the set CUBE. " +
                          (row.id == CWaveView::ID_WAVE_TIMEMARK
                               ? "It wrote records 0 to 18 of Cube.aeh. "
                               : "") +
                          "1 file it read keeps its old "
                          "number and contents there: " +
                          dir + plat_Format(19) +
                          ", which holds an event now also written under another number."),
                std::string::npos)
          << said;
      if (row.records) {
        EXPECT_EQ(after.at("Cube.aeh").substr(19 * kRecordBytes),
                  before.at("Cube.aeh").substr(19 * kRecordBytes));
        EXPECT_NE(said.find("Its record 19 in the catalogue is left as it was too. The file was "
                            "not removed: it is no longer part of the written set."),
                  std::string::npos)
            << said;
      }
      if (row.flattened >= 0) {
        EXPECT_NE(said.find("Event 18, which the correction left out, was written over by later "
                            "events, as asked: its recording is in no file now."),
                  std::string::npos)
            << said;
      }
    }
  }
}

// Closing a gap, the time-mark correction stores event 8 as record 7 and event 9 as record
// 8. What processing does not compute (template-match values, the matching peak's level,
// the EM, template and detected marks) goes with the event: record 7 takes event 8's, as
// its record held them before the run, never those of the event that was numbered 7, and
// record 8 none of event 8's (event 9's record held none).
TEST_F(WaveEvents, ARenumberedEventTakesItsOwnRecordsMarksNotThoseOfItsNewNumber) {
  fs::remove(dir + plat_Format(7));
  plat::InvalidateFolderCache();
  std::string catalogue = Catalogue();
  const auto mark = [&](int k, float cc, int peak, std::uint8_t flags) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(catalogue.data()) + k * kRecordBytes;
    AEHRecord r{};
    AEH_DecodeHeader(bytes, &r);
    r.fCC = cc;
    r.fSN1 = cc * 10;
    r.fSN2 = cc * 20;
    r.nPeakLevel = static_cast<std::int8_t>(peak);
    r.nFlags |= flags;
    AEH_EncodeHeader(r, bytes);
  };
  mark(7, 0.91f, 12, AEH_FLAG_EM | AEH_FLAG_DETECTED);
  mark(8, 0.55f, 5, AEH_FLAG_TEMPLATE);
  std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::trunc) << catalogue;
  Open(0);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("The 19 event files from 0 to 19 miss 1 number (7).", IDYES);
  // Record 7 describes the event whose file is missing: replaced only after a question.
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7, which describes "
                   "another recording",
                   IDYES);
  ui.ExpectMessage("Blank record 19? (No keeps it.)", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  const std::string after = Catalogue();
  constexpr std::uint8_t kMarks = AEH_FLAG_EM | AEH_FLAG_TEMPLATE | AEH_FLAG_DETECTED;
  const AEHRecord r7 = Decode(after, 7), r8 = Decode(after, 8), r9 = Decode(after, 9);
  EXPECT_FLOAT_EQ(r7.fCC, 0.55f);
  EXPECT_FLOAT_EQ(r7.fSN1, 5.5f);
  EXPECT_FLOAT_EQ(r7.fSN2, 11.0f);
  EXPECT_EQ(r7.nPeakLevel, 5);
  EXPECT_EQ(r7.nFlags & kMarks, AEH_FLAG_TEMPLATE);
  EXPECT_EQ(r8.fCC, 0.0f);
  EXPECT_EQ(r8.nPeakLevel, 0);
  EXPECT_EQ(r8.nFlags & kMarks, 0);
  // The records describe the events now under their numbers (event 9 is record 8).
  EXPECT_EQ(r7.nSecond, Decode(catalogue, 8).nSecond);
  EXPECT_GT(r7.nArrivals, 0);
  EXPECT_EQ(r9.fCC, 0.0f);
  // The list of located events (pages, data sheet) shows what each record now holds.
  for (const int k : {7, 8, 18}) {
    const AEHRecord r = Decode(after, k);
    const auto entry = std::find_if(doc.m_EventList.begin(), doc.m_EventList.end(),
                                    [k](const auto& e) { return e->record == k; });
    ASSERT_NE(entry, doc.m_EventList.end()) << k;
    EXPECT_DOUBLE_EQ((*entry)->time, r.nTimeUs * 1e-6 + r.nTimeSec) << k;
    EXPECT_FLOAT_EQ((*entry)->x, r.fX) << k;
  }
}

// Renumbering in place over a set whose event 5 is missing, from 0: events 6 to 19 become
// 5 to 18, each with its record. Record 5 describes the event whose file is missing: the
// run asks before anything is written, naming it, and No writes nothing. After Yes every
// event's record is under its file's new number, event 19's old file is named, and record
// 19 (a second record of event 19) is offered to be blanked. A locked record 5 cannot be
// replaced: said, nothing written; a locked record that moves keeps its lock, and the next
// record moves over the number it left. Events that have no record (the catalogue ends at
// record 9) are renumbered, and no record is made for them.
TEST_F(WaveEvents, RenumberingInPlaceMovesEachRecordWithItsEvent) {
  struct Case {
    const char* name;
    int answer;       // to the question about record 5
    int locked;       // record locked before the run, -1 none
    int records;      // records the catalogue holds
  };
  const std::string sample = std::string(TV_SOURCE_DIR) + "/examples/SynthCube";
  for (const Case c : {Case{"No", IDNO, -1, 20}, Case{"Yes", IDYES, -1, 20},
                       Case{"record 5 locked", 0, 5, 20}, Case{"record 8 locked", IDYES, 8, 20},
                       Case{"catalogue of 10 records", IDYES, -1, 10}}) {
    SCOPED_TRACE(c.name);
    if (doc.m_pHypo) doc.m_pHypo->m_fpAEH.reset();  // lets the catalogue go first
    fs::remove_all(dir);
    fs::copy(sample, dir, fs::copy_options::recursive);
    fs::remove(dir + plat_Format(5));
    fs::resize_file(dir + "/Cube.aeh", static_cast<std::uintmax_t>(c.records) * kRecordBytes);
    plat::InvalidateFolderCache();
    if (c.locked >= 0) {
      std::string bytes = Catalogue();
      auto* at = reinterpret_cast<std::uint8_t*>(bytes.data()) + c.locked * kRecordBytes;
      AEHRecord r{};
      AEH_DecodeHeader(at, &r);
      r.nFlags |= AEH_FLAG_LOCKED;
      AEH_EncodeHeader(r, at);
      std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::trunc) << bytes;
    }
    const auto before = AllFileBytes(dir);
    const std::string catalogue = Catalogue();
    const std::vector<std::int16_t> last = Channel0(dir + plat_Format(19));
    Open(0);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    if (c.answer != 0)
      ui.ExpectMessage("Renumbering: each record moves with its event to the event's new number. "
                       "Record 5 describes another recording than the event that takes its "
                       "number, and it moves nowhere else: replaced, that recording would be "
                       "described by no record.",
                       c.answer);
    const int twin = c.records == 20 ? 19 : 9;
    if (c.answer == IDYES)
      ui.ExpectMessage(plat::Format("Record %d describes the same recording as record %d: each "
                                    "event is counted twice. Blank record %d? (No keeps it.)",
                                    twin, twin - 1, twin),
                       IDYES);
    Run(CWaveView::ID_WAVE_RENUMBER);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    const auto after = AllFileBytes(dir);
    if (c.answer != IDYES) {
      EXPECT_EQ(after, before);
      if (c.locked == 5) {
        EXPECT_NE(AllSaid(ui).find("Renumbering: record 5 is locked"), std::string::npos)
            << AllSaid(ui);
      }
      continue;
    }
    EXPECT_EQ(Channel0(dir + plat_Format(18)), last);
    EXPECT_EQ(after.at(plat_Format(19).substr(1)), before.at(plat_Format(19).substr(1)));
    // Files 0 to 4 hold their numbers already: only those the run changed are named.
    EXPECT_NE(AllSaid(ui).find("Renumbering wrote events 5 to 18 of the set CUBE. 1 file it read "
                               "keeps its old number and contents there: " +
                               dir + plat_Format(19) + ", which holds"),
              std::string::npos)
        << AllSaid(ui);
    // Record n holds what record n + 1 held (its event now has number n); none is made for
    // an event without one, and record `twin` is blank.
    const std::string now = Catalogue();
    ASSERT_EQ(now.size(), catalogue.size());
    EXPECT_EQ(now.substr(0, 5 * kRecordBytes), catalogue.substr(0, 5 * kRecordBytes));
    for (int n = 5; n < twin; ++n)
      EXPECT_EQ(now.substr(n * kRecordBytes, kRecordBytes), MovedRecord(catalogue, n + 1, n)) << n;
    EXPECT_TRUE(AEH_IsBlank(Decode(now, twin)));
    if (c.locked == 8) {
      EXPECT_TRUE(Decode(now, 7).nFlags & AEH_FLAG_LOCKED);
    }
    // The list of located events shows the records as they now are.
    for (const auto& e : doc.m_EventList) {
      const AEHRecord r = Decode(now, static_cast<int>(e->record));
      EXPECT_DOUBLE_EQ(e->time, r.nTimeUs * 1e-6 + r.nTimeSec) << e->record;
    }
  }
}

// The time-mark correction in place from event 16, the recorder's clock reset at event 18
// (16 and 17 need no correction and are not written), the disk full at the first file it
// writes: the run is one whole, and says that it stopped, the writer's reason, and that
// nothing it had changed stays; every file and record keeps its old bytes.
TEST_F(WaveEvents, TimeMarkCorrectionStoppedByAFullDiskSaysWhereAndWhatIsLeft) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  const int secs[] = {100, 160, 5, 65};
  for (int i = 0; i < 4; ++i) SetRecordingTime(16 + i, secs[i], 20 + i);
  Open(16);
  const std::string catalogue = Catalogue();
  const std::string old18 = ReadBytes(dir + plat_Format(18)),
                    old19 = ReadBytes(dir + plat_Format(19));
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 16);
  {
    // The run's journal is written first, in one write, then file 18 whole.
    ScopedWriteFault fault(1 + 1, WriteFault::NoSpace);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
  }
  const std::string said = AllSaid(ui);
  EXPECT_NE(said.find("Save file failed!!"), std::string::npos) << said;
  EXPECT_NE(said.find("The time-mark correction stopped.\nSave file failed!!\n" + dir +
                      plat_Format(18)),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Every file and record it had changed was put back as it was: nothing "
                      "was changed."),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadBytes(dir + plat_Format(18)), old18);
  EXPECT_EQ(ReadBytes(dir + plat_Format(19)), old19);
  EXPECT_EQ(Catalogue(), catalogue);
  EXPECT_FALSE(fs::exists(dir + "/CUBE.RUN"));
}

// Nz over an older catalogue's mark (no count kept over a location) says what its answer
// did: No, that the mark was not taken off and why; Yes, that the location went with it.
TEST_F(WaveEvents, NoiseMarkOffOverAnOlderMarkSaysWhatWentOrWhatWasNotDone) {
  Open(5);
  {
    plat::testing::ScriptedUi ui;
    Run(CWaveView::ID_WAVE_PICK);
    Run(CWaveView::ID_WAVE_LOCATE);
    Run(CWaveView::ID_WAVE_SAVELOC);
  }
  const AEHRecord located = RecordOnDisk(5);
  ASSERT_TRUE(located.nFlags & AEH_FLAG_LOCATED);
  std::string old = Catalogue();
  old[5 * kRecordBytes + 6] = static_cast<char>(-1);
  old[5 * kRecordBytes + 67] = static_cast<char>(located.nFlags & ~AEH_FLAG_LOCATED);
  std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::trunc) << old;
  Open(5);
  const char* question = "Event 5 was marked as noise where its record kept no count";
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(question, answer);
    Run(CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown().front().type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string said = ui.PaneTexts().back().text;
    if (answer == IDNO) {
      EXPECT_EQ(Catalogue(), old);
      EXPECT_EQ(said.rfind("Noise mark of event 5 not taken off: " + std::string(question), 0), 0u)
          << said;
      EXPECT_NE(said.find("(No)"), std::string::npos) << said;
    } else {
      EXPECT_EQ(RecordOnDisk(5).fX, 0.0f);
      EXPECT_EQ(said,
                "Noise mark taken off event 5; Event 5: its location, Mw, Fc and mechanism went "
                "with the noise mark (the event is not located until it is located again).");
    }
  }
}

// Auto-loading's parts, without a view: on the sample experiment, the events stepped onto
// are processed and planned into a part, which writes nothing until it is applied, then
// writes every record it planned but one another hand wrote since; a standing note refuses
// only a run that stores as it goes.
#include "aecore/document/TremviaDoc_autoload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

std::string Bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The event list's entries, each as a line of its values.
std::vector<std::string> ListedEntries(const CTremviaDoc& doc) {
  std::vector<std::string> out;
  for (const auto& e : doc.m_EventList)
    out.push_back(plat::Format("%d %g %g %g %g %.6f %d %d", e->record, e->x, e->y, e->z, e->Mw,
                               e->time, e->arrivals, e->flags));
  return out;
}

// A copy of the sample opened through its first event file.
class AutoLoadPart : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(TV_TEST_TMPDIR) + "/AutoLoadPart_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir, fs::copy_options::recursive);
    Prepare();
    plat::InvalidateFolderCache();
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/CUBE.00/" + start));
    ASSERT_TRUE(doc.m_pWave && doc.m_pHypo);
  }
  void TearDown() override { fs::remove_all(dir); }
  // What a test changes in the copy before it is opened.
  virtual void Prepare() {}

  std::string start = "000000.WAV";
  std::string dir;
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
};

TEST(AutoLoadRules, WhichRunsStoreAsTheyGoAndTheSamplesPicked) {
  // (store, locate, resave): the time alone is stored when neither locating nor resaving.
  EXPECT_TRUE(autoload::StoresNow(true, true, true));
  EXPECT_TRUE(autoload::StoresNow(false, false, false));
  EXPECT_FALSE(autoload::StoresNow(false, true, false));
  EXPECT_FALSE(autoload::StoresNow(false, false, true));
  const struct {
    int start, length, from, to;
  } cases[] = {{100, 400, 100, 499}, {100, 1, 100, 100}, {100, 0, 100, 740}, {7, -20, 7, 647}};
  for (const auto& c : cases) {
    CAEHypo h;
    h.m_nPickStart = c.start;
    h.m_nPickLength = c.length;
    const autoload::Window w = autoload::PickWindow(h);
    EXPECT_EQ(w.from, c.from) << c.start << " " << c.length;
    EXPECT_EQ(w.to, c.to) << c.start << " " << c.length;
  }
}

// Events 1 to 3 processed as a tick does and planned: the catalogue is not touched until the
// part is applied; then every planned record is written with its location, but the one
// another hand wrote since, which keeps that hand's values and is counted unsaved.
TEST_F(AutoLoadPart, NothingIsWrittenUntilThePartIsAppliedThenAllButALaterHandsRecord) {
  CAEHypo& h = *doc.m_pHypo;
  // As auto-loading does: the run's own results left unstored are not asked about on its way.
  doc.BeginSaveBatch();
  autoload::Part part(doc);
  ASSERT_EQ(part.Check(true), "");
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(doc.StepEvent(1), 1) << n;
    ASSERT_EQ(doc.m_pWave->m_nEvent, n);
    const autoload::Window w = autoload::PickWindow(h);
    ASSERT_TRUE(doc.ProcessCurrentEvent(3, false, w.from, w.to, 0, 0)) << n;
    ASSERT_TRUE(part.Plan(h.m_Rec, AEH_PARTS_PROCESS)) << n;
    EXPECT_TRUE(part.LastIsEventInHand());
    // The current record shows what the event's record is to hold.
    EXPECT_EQ(h.m_Rec.nIndex, n);
    EXPECT_GT(h.m_Rec.nArrivals, 3);
  }
  EXPECT_EQ(part.Size(), 3u);
  const std::string catalogue = Bytes(h.CataloguePath());
  AEHRecord before{};
  ASSERT_TRUE(h.GetAEH(1, &before));
  EXPECT_EQ(before.nArrivals, 0);
  ASSERT_EQ(doc.StepEvent(1), 1);
  EXPECT_FALSE(part.LastIsEventInHand());
  EXPECT_TRUE(Bytes(h.CataloguePath()) == catalogue);

  AEHRecord other{};
  ASSERT_TRUE(h.GetAEH(2, &other));
  other.fX = 12.5f;
  other.nIndex = 2;
  h.m_Rec = other;
  ASSERT_TRUE(h.PutAEH(2, false));
  const std::uint64_t changes = doc.m_nEventListChanges;
  const autoload::Applied applied = part.Apply();
  doc.EndSaveBatch();
  // The list shows what the catalogue now holds for every record of the part, the one
  // another hand wrote included: the same as a reading of the whole catalogue.
  EXPECT_NE(doc.m_nEventListChanges, changes);
  const std::vector<std::string> listed = ListedEntries(doc);
  doc.ReadEventListAgain();
  EXPECT_EQ(listed, ListedEntries(doc));
  EXPECT_TRUE(applied.wrote);
  EXPECT_TRUE(applied.ok) << applied.said;
  EXPECT_EQ(applied.unsaved, 1);
  for (const int n : {1, 3}) {
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(n, &r));
    EXPECT_GT(r.nArrivals, 3) << n;
    EXPECT_NE(r.nFlags & AEH_FLAG_LOCATED, 0) << n;
  }
  AEHRecord two{};
  ASSERT_TRUE(h.GetAEH(2, &two));
  EXPECT_FLOAT_EQ(two.fX, 12.5f);
  EXPECT_EQ(two.nArrivals, 0);
  EXPECT_FALSE(fs::exists(EFR_CatalogueJournal(h.m_strParFile)));
  // A part with nothing planned writes nothing.
  autoload::Part empty(doc);
  const autoload::Applied none = empty.Apply();
  EXPECT_FALSE(none.wrote);
  EXPECT_TRUE(none.ok);
}

// Auto-loading run again over events 10 to 19 after a run that stored records 0 to 9 (event
// 15's file deleted since).
class AutoLoadAgain : public AutoLoadPart {
 protected:
  void Prepare() override {
    fs::resize_file(dir + "/Cube.aeh", 10 * (AEH_HEADER_SIZE + 18 * 16));
    fs::remove(dir + "/CUBE.00/000015.WAV");
    start = "000009.WAV";
  }
};

// The records the run stores before an event are no gap: record 15, which no file can fill,
// is left blank without a question; an event the run leaves out (17, refused or answered No)
// is the only record the question names, and a Yes lets the rest of the run be stored.
TEST_F(AutoLoadAgain, OnlyTheRecordsTheRunLeavesOutAreBlankAndAskedAbout) {
  CAEHypo& h = *doc.m_pHypo;
  doc.BeginSaveBatch();
  autoload::Part part(doc);
  ASSERT_EQ(part.Check(true), "");
  for (const int n : {10, 11, 12, 13, 14, 16, 17, 18, 19}) {
    ASSERT_EQ(doc.StepEvent(1), 1) << n;
    ASSERT_EQ(doc.m_pWave->m_nEvent, n);
    if (n == 17) continue;
    const autoload::Window w = autoload::PickWindow(h);
    ASSERT_TRUE(doc.ProcessCurrentEvent(3, false, w.from, w.to, 0, 0)) << n;
    if (n == 18)
      ui.ExpectMessage("(10 records, 17 with those this run stores before it): record 17 does "
                       "not exist yet.",
                       IDYES);
    ASSERT_TRUE(part.Plan(h.m_Rec, AEH_PARTS_PROCESS)) << n;
    EXPECT_EQ(ui.PendingExpectations(), 0u) << n;
  }
  const autoload::Applied applied = part.Apply();
  doc.EndSaveBatch();
  EXPECT_TRUE(applied.ok) << applied.said;
  ASSERT_EQ(h.GetNumAE(), 20);
  for (int n = 10; n < 20; ++n) {
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(n, &r)) << n;
    EXPECT_EQ(AEH_IsBlank(r), n == 15 || n == 17) << n;
  }
}

// Event 10 picked, its first pick moved by hand, located and stored with AEH; then
// auto-loading from event 9 over it, locating and storing. The run's one question names
// record 10: No (its default) keeps the record byte for byte and the account names it; Yes
// lets the run's automatic result replace it, which is then no longer marked as stored by
// hand. The event after it is stored either way.
class AutoLoadOverHand : public AutoLoadPart {
 protected:
  void Prepare() override { start = "000010.WAV"; }
  // One auto-loading from event 9 over events 10 and 11, the run's question answered.
  void Run(int answer) {
    CAEHypo& h = *doc.m_pHypo;
    while (doc.m_pWave->m_nEvent > 9) ASSERT_EQ(doc.StepEvent(-1), 1);
    ASSERT_EQ(doc.m_pWave->m_nEvent, 9);
    doc.BeginSaveBatch();
    std::vector<int> ahead;
    for (const auto& [event, path] : doc.m_pWave->FollowingEventFiles())
      if (event != 9) ahead.push_back(event);
    const std::vector<int> hand = doc.HandResultsAmong(ahead);
    EXPECT_EQ(hand, std::vector<int>{10});
    doc.AnswerHandResults(answer, hand);
    autoload::Part part(doc);
    for (const int n : {10, 11}) {
      ASSERT_EQ(doc.StepEvent(1), 1) << n;
      const autoload::Window w = autoload::PickWindow(h);
      ASSERT_TRUE(doc.ProcessCurrentEvent(3, false, w.from, w.to, 0, 0)) << n;
      EXPECT_EQ(part.Plan(h.m_Rec, AEH_PARTS_PROCESS), n != 10 || answer == IDYES) << n;
    }
    const autoload::Applied applied = part.Apply();
    EXPECT_TRUE(applied.ok) << applied.said;
    said = doc.BatchHandKept();
    failures = doc.BatchFailures();
    doc.EndSaveBatch();
  }
  AEHRecord Record(int n) {
    AEHRecord r{};
    EXPECT_TRUE(doc.m_pHypo->GetAEH(n, &r));
    return r;
  }
  std::string said;
  int failures = 0;
};

TEST_F(AutoLoadOverHand, AResultStoredByHandIsReplacedOnlyWhereTheRunsQuestionNamedIt) {
  CAEHypo& h = *doc.m_pHypo;
  const int n = h.m_nSensors;
  const auto bytes = [n](const AEHRecord& r) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * n));
    AEH_EncodeRecord(r, n, out.data());
    return out;
  };
  ASSERT_EQ(doc.m_pWave->m_nEvent, 10);
  doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);  // P
  const float automatic = h.m_Rec.fTime[0];
  h.m_Rec.fTime[0] += 0.5f;  // the first pick moved by hand
  doc.NoteUnstoredWork(AEH_PART_PICKS);
  ASSERT_TRUE(doc.ProcessCurrentEvent(2, false, 0, 0, 0, 0));  // Loc
  ASSERT_TRUE(h.IsLocated(h.m_Rec));
  ASSERT_TRUE(doc.StoreEventRecord(h.m_Rec, AEH_PARTS_PROCESS));  // AEH
  const AEHRecord hand = Record(10);
  ASSERT_NE(CTremviaDoc::HandParts(hand), 0u);
  const auto sensor0 = [](const AEHRecord& r) {
    for (int k = 0; k < AEH_MAX_SENSORS; ++k)
      if (r.nSensor[k] == 0) return r.fTime[k];
    return -1.0f;
  };
  ASSERT_EQ(sensor0(hand), automatic + 0.5f);

  Run(IDNO);
  EXPECT_EQ(bytes(Record(10)), bytes(hand));
  EXPECT_EQ(said, "; record 10 kept as stored by hand");
  EXPECT_EQ(failures, 0);
  EXPECT_GT(Record(11).nArrivals, 3);
  EXPECT_TRUE(ui.MessageTexts().empty());

  Run(IDYES);
  const AEHRecord replaced = Record(10);
  EXPECT_NE(bytes(replaced), bytes(hand));
  EXPECT_NE(sensor0(replaced), automatic + 0.5f);
  EXPECT_EQ(CTremviaDoc::HandParts(replaced), 0u);
  EXPECT_EQ(said, "");
}

// A note of a run over the set refuses a part of a run that stores as it goes before its
// first store; one that only locates or resaves is checked when its part is applied.
TEST_F(AutoLoadPart, AStandingNoteRefusesOnlyARunThatStoresAsItGoes) {
  const std::string note = EFR_CatalogueJournal(doc.m_pHypo->m_strParFile);
  std::ofstream(note) << "TREMVIA RUN 2\n";
  plat::InvalidateFolderCache();
  autoload::Part part(doc);
  EXPECT_NE(part.Check(true).find(note), std::string::npos) << part.Check(true);
  EXPECT_EQ(part.Check(false), "");
}

}  // namespace

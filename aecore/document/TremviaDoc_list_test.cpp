// The event list after stores, marks and readings, on copies of the fault sample: whatever a
// write of a record changes, the list is what a reading of the catalogue gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

std::string CopyFault(const std::string& name) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/" + name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthFault", dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  return dir;
}

std::string Event(const std::string& dir, int n) {
  return dir + plat::Format("/FAULT.00/%06d.WAV", n);
}

struct Doc {
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  CAEHypo& h = *doc.m_pHypo;

  void Open(const std::string& file, const std::string& pad) {
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", pad);
    ASSERT_TRUE(doc.OnOpenDocument(file));
  }
  AEHRecord Stored(int i) {
    AEHRecord r{};
    const int cur = h.m_nCurAE;
    EXPECT_TRUE(h.GetAEH(i, &r));
    h.m_nCurAE = cur;
    return r;
  }
  const AEEventEntry* Entry(int record) const {
    for (const auto& e : doc.m_EventList)
      if (e->record == record) return e.get();
    return nullptr;
  }
  std::vector<int> Records() const {
    std::vector<int> out;
    for (const auto& e : doc.m_EventList) out.push_back(e->record);
    return out;
  }
  // The rows of a KV export of the located events in the window.
  int ExportedRows(const std::string& path) {
    EXPECT_EQ(doc.ExportCatalogue(path, h.m_nMinArrivals, 0, 1.0f), 1);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SAMPLES ", 0) == 0) return std::stoi(line.substr(8));
    ADD_FAILURE() << path << " has no SAMPLES line";
    return -1;
  }
};

// The list equals a fresh reading of the catalogue with its own parameters, entry by entry
// (records, order, times, flags and the values drawn from them).
void ExpectListIsAReading(CTremviaDoc& doc) {
  std::vector<AEEventEntry> held;
  for (const auto& e : doc.m_EventList) held.push_back(*e);
  doc.ReadEventListAgain();
  ASSERT_EQ(held.size(), doc.m_EventList.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    const AEEventEntry& a = held[i];
    const AEEventEntry& b = *doc.m_EventList[i];
    SCOPED_TRACE(plat::Format("entry %zu (record %d, read %d)", i, a.record, b.record));
    ASSERT_EQ(a.record, b.record);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.arrivals, b.arrivals);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.Mw, b.Mw);
    EXPECT_EQ(a.CC, b.CC);
  }
}

// A noise mark given and taken off (the Wave page's "Nz" twice) leaves the event where a
// reading puts it: every reader that walks the list in time order and stops at the window's
// end still finds it, and the KV export of the located events in the window keeps it.
TEST(EventList, ANoiseMarkGivenAndTakenOffLeavesTheEventInItsPlace) {
  const std::string dir = CopyFault("list_noise");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Fault.pad");
  d.doc.m_fTimeStart = 0;
  d.doc.m_fTimeSpan = 5400;
  const int before = d.ExportedRows(dir + "/before.kv0");
  ASSERT_EQ(before, 296);
  const std::vector<int> records = d.Records();
  const AEHRecord stored = d.Stored(7);
  ASSERT_TRUE(d.h.IsLocated(stored));
  AEHRecord mark = d.h.m_Rec;
  mark.nArrivals = -1;
  const auto changes = d.doc.m_nEventListChanges;
  ASSERT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_NOISE));
  EXPECT_EQ(d.Entry(7), nullptr);
  EXPECT_NE(d.doc.m_nEventListChanges, changes);
  // Taken off: the record takes back its arrival count and its located flag.
  AEHRecord back = d.h.m_Rec;
  back.nArrivals = stored.nArrivals;
  back.nFlags = static_cast<std::uint8_t>(back.nFlags | (stored.nFlags & AEH_FLAG_LOCATED));
  ASSERT_TRUE(d.doc.StoreEventRecord(back, AEH_PART_NOISE));
  EXPECT_EQ(d.Records(), records);
  EXPECT_EQ(d.ExportedRows(dir + "/after.kv0"), before);
  // A page that drew the list before the mark learns what the two writes changed: the
  // entry taken out, then put back as it was.
  std::vector<CTremviaDoc::ListChange> since;
  ASSERT_TRUE(d.doc.ListChangesSince(changes, &since));
  ASSERT_EQ(since.size(), 2u);
  EXPECT_EQ(since[0].record, 7);
  ASSERT_TRUE(since[0].before && since[1].after);
  EXPECT_FALSE(since[0].after || since[1].before);
  EXPECT_EQ(since[1].after->arrivals, since[0].before->arrivals);
  EXPECT_EQ(since[1].after->x, since[0].before->x);
  // Read anew, the list says nothing of what came before the reading.
  ExpectListIsAReading(d.doc);
  EXPECT_FALSE(d.doc.ListChangesSince(changes, &since));
  EXPECT_TRUE(d.doc.ListChangesSince(d.doc.m_nEventListChanges, &since));
  EXPECT_TRUE(since.empty());
}

// Flag-only stores: the EM mark and the lock, given and taken off, on event 5, whose record
// has a mechanism. The entry carries the record's flags as a reading gives them (the
// mechanism bit included), and the change is counted, so that the pages that draw flags
// draw again.
TEST(EventList, EMAndLockMarksReachTheEntryAsAReadingGivesThem) {
  const std::string dir = CopyFault("list_flags");
  Doc d;
  d.Open(Event(dir, 5), dir + "/Fault.pad");
  const AEHRecord stored = d.Stored(5);
  ASSERT_EQ(stored.nFlags & (AEH_FLAG_EM | AEH_FLAG_LOCKED), 0);
  const std::uint8_t listed = d.Entry(5)->flags;
  ASSERT_EQ(listed & AEH_FLAG_MECHANISM, AEH_FLAG_MECHANISM);
  struct Step {
    unsigned part;
    std::uint8_t bit;
  };
  for (const Step s : {Step{AEH_PART_EM, AEH_FLAG_EM}, Step{AEH_PART_LOCK, AEH_FLAG_LOCKED},
                       Step{AEH_PART_LOCK, AEH_FLAG_LOCKED}, Step{AEH_PART_EM, AEH_FLAG_EM}}) {
    SCOPED_TRACE(plat::Format("toggle 0x%02x", s.bit));
    const std::uint8_t was = d.Entry(5)->flags;
    AEHRecord rec = d.h.m_Rec;
    rec.nFlags ^= s.bit;
    const auto changes = d.doc.m_nEventListChanges;
    ASSERT_TRUE(d.doc.StoreEventRecord(rec, s.part));
    ASSERT_NE(d.Entry(5), nullptr);
    EXPECT_EQ(d.Entry(5)->flags, was ^ s.bit);
    EXPECT_NE(d.doc.m_nEventListChanges, changes);
    ExpectListIsAReading(d.doc);
  }
  EXPECT_EQ(d.Entry(5)->flags, listed);
  // Listed 0x81 (located, with a mechanism), marked EM it reads 0x83.
  ASSERT_EQ(listed, 0x81);
  AEHRecord rec = d.h.m_Rec;
  rec.nFlags = static_cast<std::uint8_t>(rec.nFlags | AEH_FLAG_EM);
  ASSERT_TRUE(d.doc.StoreEventRecord(rec, AEH_PART_EM));
  EXPECT_EQ(d.Entry(5)->flags, 0x83);
}

// An event stored for the first time (its record blank until now) is listed in its place in
// time order, not after the last event; a store outside the records the list was read from
// (the Hypo page's From/To) is not listed.
TEST(EventList, AFirstStoreIsListedInItsPlaceAndOnlyWithinTheReading) {
  const std::string dir = CopyFault("list_first");
  {
    Doc d;
    ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Fault.pad"));
    d.h.m_Rec = AEHRecord{};
    ASSERT_TRUE(d.h.PutAEH(7, false));
  }
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(Event(dir, 7), dir + "/Fault.pad");
  ASSERT_EQ(d.Entry(7), nullptr);
  const auto changes = d.doc.m_nEventListChanges;
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  ASSERT_TRUE(d.h.IsLocated(d.Stored(7)));
  EXPECT_NE(d.doc.m_nEventListChanges, changes);
  const std::vector<int> records = d.Records();
  ASSERT_GE(records.size(), 9u);
  EXPECT_EQ(std::vector<int>(records.begin(), records.begin() + 9),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  ExpectListIsAReading(d.doc);

  // Read from records 10..19 only: event 7 stored again stays out of the list.
  d.doc.BuildEventList(10, 19, 0, 0);
  ASSERT_EQ(d.doc.m_EventList.size(), 10u);
  AEHRecord rec = d.h.m_Rec;
  rec.nFlags ^= AEH_FLAG_EM;
  ASSERT_TRUE(d.doc.StoreEventRecord(rec, AEH_PART_EM));
  EXPECT_EQ(d.Entry(7), nullptr);
  EXPECT_EQ(d.doc.m_EventList.size(), 10u);
  ExpectListIsAReading(d.doc);
}

// A catalogue longer than a million records is listed whole: the events numbered 1,000,000
// and above (records beyond the millionth; those before it blank but for the sample's
// 400, a sparse file) appear at opening, after a store and after a reading anew.
TEST(EventList, EventsNumberedAMillionAndAboveAreListed) {
  const std::string dir = CopyFault("list_million");
  constexpr int kRecords = 1000050;
  long long size = 0;
  {
    Doc d;
    ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Fault.pad"));
    size = d.h.m_nRecSize;
  }
  fs::resize_file(dir + "/Fault.aeh", static_cast<std::uintmax_t>(size) * kRecords);
  plat::InvalidateFolderCache();
  {
    Doc d;
    ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Fault.pad"));
    ASSERT_EQ(d.h.GetNumAE(), kRecords);
    // Records 999,990 .. 1,000,049 take the sample's first 60 events, a day later.
    for (int i = 0; i < 60; ++i) {
      AEHRecord r = d.Stored(i);
      r.nTimeSec += 86400;
      d.h.m_Rec = r;
      ASSERT_TRUE(d.h.PutAEH(999990 + i, false));
    }
  }
  plat::InvalidateFolderCache();
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Fault.pad"));
  ASSERT_EQ(d.doc.m_EventList.size(), 460u);
  EXPECT_EQ(d.doc.m_EventList.back()->record, kRecords - 1);
  EXPECT_EQ(d.doc.m_EventList[409]->record, 999999);
  EXPECT_EQ(d.doc.m_EventList[410]->record, 1000000);
  d.doc.ReadEventListAgain();
  EXPECT_EQ(d.doc.m_EventList.size(), 460u);
  // The sparse copy is large as a listing of the folder counts it: it goes with the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

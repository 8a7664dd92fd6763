// The planning of the runs that shift event times and rewrite SEG-2 folders, without a view:
// on the sample experiment, what each file and record is planned to hold, checked against
// the C library's calendar, and what stands in the way or at a target.
#include "aecore/document/TremviaDoc_timeshift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/SampleCopy_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_seg2runs.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

std::string CopySample(const std::string& name) { return testkit::CopySample("TimeShift_" + name); }

// The sample experiment opened on its parameter file (no event in hand), or on an event.
struct Doc {
  explicit Doc(const std::string& dir, int event = -1) {
    if (event < 0) {
      EXPECT_TRUE(doc.OnOpenDocument(dir + "/Cube.pad"));
    } else {
      ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
      EXPECT_TRUE(doc.OnOpenDocument(plat::Format("%s/CUBE.00/%06d.WAV", dir.c_str(), event)));
    }
  }
  void Put(int i, const AEHRecord& r) {
    h.m_Rec = r;
    ASSERT_EQ(h.PutAEH(i, false), 1) << i;
  }
  AEHRecord Get(int i) {
    AEHRecord r{};
    EXPECT_TRUE(h.GetAEH(i, &r)) << i;
    return r;
  }
  FakeDocumentHost host;
  ScriptedUi ui;
  CTremviaDoc doc{host};
  CAEHypo& h = *doc.m_pHypo;
};

std::string EventPath(const std::string& dir, int i) {
  return plat::Format("%s/CUBE.00/%06d.WAV", dir.c_str(), i);
}

// A start moved by `shift` microseconds as the C library's UTC calendar gives it.
struct Start {
  int cal[6];
  long long sec, usec;
};
// Seconds since 1970 of a UTC calendar time.
long long Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}
Start Moved(const int cal[6], long long sec, long long usec, long long shift) {
  const long long total = usec + shift;
  long long whole = total / 1000000, rest = total % 1000000;
  if (rest < 0) rest += 1000000, --whole;
  const std::time_t t =
      static_cast<std::time_t>(Utc(cal[0], cal[1], cal[2], cal[3], cal[4], cal[5]) + whole);
  std::tm out{};
  gmtime_r(&t, &out);
  return {{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec},
          sec + whole,
          rest};
}

// The Wave page's shift moves every file from the event in hand on, with the record of its
// recording, by the same amount in every field of its start: across a day's, a month's and
// a year's end, backwards and forwards, and into a leap day.
TEST(TimeShift, EachFileAndItsRecordMoveTogetherAcrossDayMonthAndYearEnds) {
  const std::string dir = CopySample("calendar");
  Doc d(dir);
  std::vector<std::pair<int, std::string>> listed;
  for (int i = 3; i < 7; ++i) listed.emplace_back(i, EventPath(dir, i));
  std::map<int, RJ_Recording> files;
  for (const auto& [i, path] : listed) ASSERT_TRUE(RJ_ReadRecording(path, &files[i])) << path;
  const RJ_Recording& first = files[3];
  // Hours, days and years away from the first file's calendar, to the microsecond.
  const int* c0 = first.calendar;
  const long long t0 = Utc(c0[0], c0[1], c0[2], c0[3], c0[4], c0[5]);
  const auto until = [&](int y, int mo, int day, int h, int mi, int s) {
    return (Utc(y, mo, day, h, mi, s) - t0) * 1000000;
  };
  const struct {
    const char* name;
    long long shift;
  } cases[] = {
      {"back over the year's end", until(first.calendar[0] - 1, 12, 31, 23, 59, 59) - 250000},
      {"on to the leap day", until(2020, 2, 29, 0, 0, 0) + 999999},
      {"over the leap day into March", until(2020, 3, 1, 23, 59, 59) + 500001},
      {"over a month of 30 days", until(2021, 4, 30, 23, 59, 58) + 1500000},
      {"the Wave page's own", 5424500000LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CEventFileRun run(d.doc, "The time shift", "shifted", dir + "/CUBE.RUN");
    const timeshift::FollowingStop stop = timeshift::PlanFollowing(d.doc, listed, c.shift, run);
    ASSERT_EQ(stop.kind, timeshift::FollowingStop::kNone);
    const EFR_Journal& plan = run.Plan();
    ASSERT_EQ(plan.files.size(), listed.size());
    // Each file's record moves with it, once.
    ASSERT_EQ(plan.records.size(), listed.size());
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const int i = listed[k].first;
      const RJ_Recording& was = files[i];
      const Start want = Moved(was.calendar, was.sec, was.usec, c.shift);
      const EFR_File& f = plan.files[k];
      EXPECT_EQ(f.source, listed[k].second);
      EXPECT_EQ(f.target, listed[k].second);
      EXPECT_EQ(f.after.sec, want.sec) << i;
      EXPECT_EQ(f.after.usec, want.usec) << i;
      for (int j = 0; j < 6; ++j) EXPECT_EQ(f.after.calendar[j], want.cal[j]) << i << " " << j;
      const EFR_Record& r = plan.records[k];
      ASSERT_EQ(r.number, i);
      const AEHRecord own = d.Get(i);
      const Start rec = Moved(was.calendar, own.nTimeSec, own.nTimeUs, c.shift);
      EXPECT_EQ(r.after.nTimeSec, rec.sec) << i;
      EXPECT_EQ(r.after.nTimeUs, rec.usec) << i;
      const int got[6] = {r.after.nYear, r.after.nMonth, r.after.nDay,
                          r.after.nHour, r.after.nMinute, r.after.nSecond};
      EXPECT_EQ(got[0], want.cal[0] & 0xFF) << i;
      for (int j = 1; j < 6; ++j) EXPECT_EQ(got[j], want.cal[j]) << i << " " << j;
      // Nothing else of the record moves.
      AEHRecord rest = r.after;
      std::memcpy(&rest, &own, 6);
      rest.nTimeSec = own.nTimeSec;
      rest.nTimeUs = own.nTimeUs;
      EXPECT_EQ(std::memcmp(&rest, &own, sizeof own), 0) << i;
    }
  }
}

// What stops the Wave page's shift before anything changes: the first file or record the
// shift cannot carry, named with its number.
TEST(TimeShift, TheFirstFileOrRecordTheShiftCannotCarryStopsThePlan) {
  const std::string dir = CopySample("stops");
  Doc d(dir);
  std::vector<std::pair<int, std::string>> listed;
  for (int i = 0; i < 6; ++i) listed.emplace_back(i, EventPath(dir, i));
  AEHRecord locked = d.Get(2);
  locked.nFlags |= AEH_FLAG_LOCKED;
  d.Put(2, locked);
  // Record 1 on a time axis near the end of its seconds field (its calendar still names
  // its file's recording).
  AEHRecord late = d.Get(1);
  late.nTimeSec = std::numeric_limits<std::int32_t>::max() - 10;
  d.Put(1, late);
  const int current = d.h.m_nCurAE;
  struct Case {
    long long shift;
    std::vector<std::pair<int, std::string>> listed;
    timeshift::FollowingStop::Kind kind;
    int number;
  };
  const Case cases[] = {
      {5424500000LL, {listed[1], listed[2]}, timeshift::FollowingStop::kRecord, 1},
      {5424500000LL, {listed[2], listed[3]}, timeshift::FollowingStop::kLocked, 2},
      {-5424500000LL, {listed[0], listed[2]}, timeshift::FollowingStop::kLocked, 2},
      {1LL << 52, {listed[4], listed[5]}, timeshift::FollowingStop::kFile, 4},
      {0, {listed[3], {7, dir + "/CUBE.00/none.WAV"}}, timeshift::FollowingStop::kFile, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    CEventFileRun run(d.doc, "The time shift", "shifted", dir + "/CUBE.RUN");
    const timeshift::FollowingStop stop = timeshift::PlanFollowing(d.doc, c.listed, c.shift, run);
    EXPECT_EQ(stop.kind, c.kind);
    EXPECT_EQ(stop.number, c.number);
    for (const auto& [i, path] : c.listed)
      if (i == c.number) {
        EXPECT_EQ(stop.path, path);
      }
    EXPECT_EQ(d.h.m_nCurAE, current);
  }
}

// The AE time correction re-times each record once and moves each record's own file once,
// so that after the run every record still names the recording its file holds: planned
// again, the same records find the same files, their times moved by exactly the shift.
// A locked record stays, and its file with it.
TEST(TimeShift, TheCorrectionMovesEachRecordAndItsFileOnceAndTheyStillAgree) {
  const std::string dir = CopySample("correction");
  Doc d(dir);
  AEHRecord locked = d.Get(4);
  locked.nFlags |= AEH_FLAG_LOCKED;
  d.Put(4, locked);
  std::map<int, AEHRecord> before;
  for (int i = 0; i < d.h.GetNumAE(); ++i) before[i] = d.Get(i);
  RJ_Recording file0;
  ASSERT_TRUE(RJ_ReadRecording(EventPath(dir, 0), &file0));

  const timeshift::Plan plan = timeshift::PlanCatalogue(d.doc, 0.25);
  ASSERT_EQ(plan.refusal, timeshift::Refusal::kNone);
  EXPECT_EQ(plan.shift, 250000);
  EXPECT_EQ(plan.locked, std::vector<int>{4});
  ASSERT_FALSE(plan.records.empty());
  EXPECT_EQ(std::set<int>(plan.records.begin(), plan.records.end()).size(), plan.records.size());
  EXPECT_FALSE(std::set<int>(plan.records.begin(), plan.records.end()).contains(4));
  ASSERT_FALSE(plan.files.empty());
  for (const auto& [i, path] : plan.files) EXPECT_EQ(path, plat::ResolvePath(EventPath(dir, i)));

  CEventFileRun run(d.doc, "The AE time correction", "shifted",
                    timeshift::JournalBeside(timeshift::ParameterFile(d.doc)));
  std::string failed;
  ASSERT_EQ(timeshift::PlanCatalogueRun(d.doc, plan, run, &failed), -1) << failed;
  ASSERT_EQ(run.Plan().records.size(), plan.records.size());
  for (const EFR_Record& r : run.Plan().records) {
    const AEHRecord& was = before[r.number];
    EXPECT_EQ(static_cast<long long>(r.after.nTimeSec) * 1000000 + r.after.nTimeUs,
              static_cast<long long>(was.nTimeSec) * 1000000 + was.nTimeUs + 250000)
        << r.number;
  }
  std::string said;
  ASSERT_TRUE(run.Apply(&said)) << said;

  RJ_Recording moved0;
  ASSERT_TRUE(RJ_ReadRecording(EventPath(dir, 0), &moved0));
  EXPECT_EQ(static_cast<long long>(moved0.sec) * 1000000 + moved0.usec,
            static_cast<long long>(file0.sec) * 1000000 + file0.usec + 250000);
  const timeshift::Plan again = timeshift::PlanCatalogue(d.doc, -0.25);
  ASSERT_EQ(again.refusal, timeshift::Refusal::kNone);
  EXPECT_EQ(again.records, plan.records);
  EXPECT_EQ(again.files, plan.files);
  EXPECT_EQ(again.locked, plan.locked);
}

// A locked record keeps its start while every other record moves: a shift that brings
// another record onto that start would leave two records of one recording. The plan names
// each such record with the locked one, for the command's question; a shift that brings
// none there names none.
TEST(TimeShift, TheCorrectionNamesARecordItWouldMoveOntoALockedRecordsStart) {
  const std::string dir = CopySample("ontoLocked");
  Doc d(dir);
  AEHRecord locked = d.Get(4);
  locked.nFlags |= AEH_FLAG_LOCKED;
  d.Put(4, locked);
  // Record 7 a second before record 4, calendar and all (as an old copy of event 4 that a
  // run stored as 7 before record 4 was shifted on): the shift moves its calendar too.
  AEHRecord early{};
  ASSERT_TRUE(EFR_ShiftRecordStart(locked, -1000000, &early));
  AEHRecord seven = d.Get(7);
  ASSERT_FALSE(AEH_IsBlank(seven));
  std::memcpy(&seven, &early, 6);
  seven.nTimeSec = early.nTimeSec;
  seven.nTimeUs = early.nTimeUs;
  d.Put(7, seven);

  const timeshift::Plan onto = timeshift::PlanCatalogue(d.doc, 1.0);
  ASSERT_EQ(onto.refusal, timeshift::Refusal::kNone);
  EXPECT_EQ(onto.locked, std::vector<int>{4});
  EXPECT_EQ(onto.twoRecords, (std::vector<std::pair<int, int>>{{7, 4}}));
  for (const double dt : {-1.0, 2.0, 0.999999})
    EXPECT_TRUE(timeshift::PlanCatalogue(d.doc, dt).twoRecords.empty()) << dt;
  // Unlocked, record 4 moves with record 7: no pair.
  locked.nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCKED);
  d.Put(4, locked);
  EXPECT_TRUE(timeshift::PlanCatalogue(d.doc, 1.0).twoRecords.empty());
}

// What stops the correction before it changes anything, with what each refusal names.
TEST(TimeShift, TheCorrectionSaysWhatStopsIt) {
  const std::string dir = CopySample("refusals");
  Doc d(dir);
  int first = -1;  // the first record that holds an event
  for (int i = 0; i < d.h.GetNumAE() && first < 0; ++i)
    if (!AEH_IsBlank(d.Get(i))) first = i;
  ASSERT_GE(first, 0);
  const AEHRecord firstRecord = d.Get(first);

  EXPECT_EQ(timeshift::PlanCatalogue(d.doc, std::nan("")).refusal, timeshift::Refusal::kNotFinite);
  const timeshift::Plan zero = timeshift::PlanCatalogue(d.doc, 4e-7);
  EXPECT_EQ(zero.refusal, timeshift::Refusal::kNone);
  EXPECT_EQ(zero.shift, 0);
  EXPECT_TRUE(zero.records.empty());

  const timeshift::Plan far = timeshift::PlanCatalogue(d.doc, 3e9);
  EXPECT_EQ(far.refusal, timeshift::Refusal::kRecordLeavesFields);
  EXPECT_EQ(far.record, first);
  EXPECT_EQ(far.time.nTimeSec, firstRecord.nTimeSec);

  // A note of a run over the set that stands: a shift now could move something twice.
  const std::string note = timeshift::JournalBeside(timeshift::ParameterFile(d.doc));
  EXPECT_EQ(note, dir + "/Cube.RUN");
  std::ofstream(note) << "a run cut short";
  const timeshift::Plan standing = timeshift::PlanCatalogue(d.doc, 1.0);
  EXPECT_EQ(standing.refusal, timeshift::Refusal::kNoteStands);
  EXPECT_EQ(standing.path, note);
  fs::remove(note);
  EXPECT_EQ(timeshift::PlanCatalogue(d.doc, 1.0).refusal, timeshift::Refusal::kNone);
}

// The event in hand, read from a file the correction moved, takes the start the file holds
// now; one read from a file it did not move keeps its own.
TEST(TimeShift, TheEventInHandTakesUpTheStartItsFileHoldsNow) {
  const std::string dir = CopySample("inhand");
  Doc d(dir, 3);
  CAEWave& w = *d.doc.m_pWave;
  const AEWHeader was = *w.m_pHeader;
  RJ_Recording read, moved;
  ASSERT_TRUE(RJ_ReadRecording(EventPath(dir, 3), &read));
  ASSERT_TRUE(EFR_ShiftStart(read, -86400000001LL, &moved));
  // The file as a run leaves it: its header's start moved.
  {
    CEventFileRun run(d.doc, "The AE time correction", "shifted", dir + "/Cube.RUN");
    ASSERT_TRUE(run.AddFile(EventPath(dir, 3), EventPath(dir, 3), read, moved));
    std::string said;
    ASSERT_TRUE(run.Apply(&said)) << said;
  }
  timeshift::TakeUpMovedStart(w, {{4, EventPath(dir, 4)}});
  EXPECT_EQ(w.m_pHeader->nSec, was.nSec);
  timeshift::TakeUpMovedStart(w, {{2, EventPath(dir, 2)}, {3, EventPath(dir, 3)}});
  EXPECT_EQ(w.m_pHeader->nSec, moved.sec);
  EXPECT_EQ(w.m_Identity.sec, moved.sec);
  EXPECT_EQ(w.m_pHeader->nUsec, moved.usec);
  EXPECT_EQ(w.m_Identity.usec, moved.usec);
  EXPECT_EQ(w.m_pHeader->nDay, moved.calendar[2]);
  EXPECT_EQ(w.m_Identity.day, moved.calendar[2]);
  EXPECT_EQ(w.m_Identity.year, moved.calendar[0]);
}

// A folder of SEG-2 files planned for a rewrite: which files are written, which do not read
// and stay, what stands at each target name, and whether that is the very file read.
TEST(Seg2Runs, ThePlanNamesWhatIsWrittenAndWhatStandsAtEachTarget) {
  const std::string dir = CopySample("seg2");
  Doc d(dir, 3);
  CAEWave& w = *d.doc.m_pWave;
  const std::string from = dir + "/sg2/", to = dir + "/out/";
  fs::create_directories(from);
  fs::create_directories(to);
  for (const int i : {3, 4, 5}) {
    ASSERT_TRUE(w.OpenEvent(i));
    ASSERT_TRUE(w.SaveSeg2Event(plat::Format("%s%06d.sg2", from.c_str(), i), d.h.m_Rec, d.h));
  }
  std::ofstream(from + "000009.sg2") << "no SEG-2 file";
  std::ofstream(to + "000004.sg2") << "another file";
  plat::InvalidateFolderCache();

  const seg2runs::Change keep = [](KZ_WaveDataSeg2&) { return std::string(); };
  seg2runs::FolderPlan plan = seg2runs::PlanFolder(from, to, keep);
  EXPECT_EQ(plan.names, (std::vector<std::string>{"000003.sg2", "000004.sg2", "000005.sg2"}));
  EXPECT_EQ(plan.unread, std::vector<std::string>{"000009.sg2"});
  EXPECT_EQ(plan.replaced, std::vector<std::string>{"000004.sg2"});
  EXPECT_FALSE(plan.inPlace);
  EXPECT_TRUE(plan.refused.empty());
  EXPECT_FALSE(seg2runs::WritesEventInHand(d.doc, plan, to));

  // The folder read, spelled another way, as the target: every file is written over itself.
  plan = seg2runs::PlanFolder(from, dir + "/out/../sg2/", keep);
  EXPECT_EQ(plan.replaced, plan.names);
  EXPECT_TRUE(plan.inPlace);

  // A change that refuses a file stops the plan there.
  int seen = 0;
  plan = seg2runs::PlanFolder(from, to, [&seen](KZ_WaveDataSeg2&) {
    return ++seen == 2 ? std::string("no trace would be left") : std::string();
  });
  EXPECT_EQ(plan.refused, "000004.sg2");
  EXPECT_EQ(plan.why, "no trace would be left");
  EXPECT_EQ(plan.names, std::vector<std::string>{"000003.sg2"});

  // The event in hand is one of the files written when its own file is.
  plan = seg2runs::PlanFolder(dir + "/CUBE.00/", to, keep);
  EXPECT_TRUE(plan.names.empty());
  ASSERT_TRUE(w.OpenEvent(3));
  plan.names = {"000004.WAV"};
  EXPECT_FALSE(seg2runs::WritesEventInHand(d.doc, plan, dir + "/CUBE.00/"));
  plan.names = {"000004.WAV", "000003.WAV"};
  EXPECT_TRUE(seg2runs::WritesEventInHand(d.doc, plan, dir + "/CUBE.00/"));

  EXPECT_EQ(seg2runs::JournalOf(d.doc, from), dir + "/Cube.RUN");
  const struct {
    const char* name;
    int number;
  } numbers[] = {{"000012.sg2", 12}, {"7.sg2", 7}, {"X_000012.sg2", -1}, {"000012", -1},
                 {"1234567890.sg2", -1}, {".sg2", -1}};
  for (const auto& c : numbers) EXPECT_EQ(seg2runs::WholeNumberOf(c.name), c.number) << c.name;
}

}  // namespace

// The planning of a renumbering, without a view: on a raw set numbered from 950 with a gap,
// which number each file is written as and in which order, so that no file is written over
// before the run has read it.
#include "aecore/document/TremviaDoc_numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/SampleCopy_testkit.h"
#include "aecore/document/SynthExperiment_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWHeader.h"
#include "aecore/waveform/AEWave.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::ScriptedUi;

// Events 950..955 and 958..960 of the set SYN: two numbers missing.
class Numbering : public testing::Test {
 protected:
  void SetUp() override {
    exp.dir = testkit::EmptyTestFolder("Numbering_");
    for (const int i : kNumbers) exp.WriteEvent(i, synth::Source{0, 0, 0});
    plat::InvalidateFolderCache();
    for (const int i : kNumbers) events.emplace_back(i, exp.EventPath(i));
  }
  void TearDown() override { fs::remove_all(exp.dir); }

  static constexpr int kNumbers[] = {950, 951, 952, 953, 954, 955, 958, 959, 960};
  synth::Experiment exp;
  numbered::EventFiles events;
  std::set<std::string> copies;  // paths the run leaves out
  std::set<int> kept;            // numbers whose files the run leaves as they are

  numbered::Plan PlanFrom(int first, const std::string& set = "SYN") const {
    return numbered::PlanNumbers(
        events, first, [this](const std::string& p) { return copies.contains(p); },
        [this](int n) {
          while (kept.contains(n)) ++n;
          return n;
        },
        PathOf(set));
  }
  std::function<std::string(int)> PathOf(const std::string& set) const {
    const std::string dir = exp.dir;
    return [dir, set](int n) {
      return plat::Format("%s/%s.%02d/%06d.WAV", dir.c_str(), set.c_str(), n / 1000, n);
    };
  }
};

TEST_F(Numbering, MissingNumbersAreTheGapsBetweenTheListedEvents) {
  EXPECT_EQ(numbered::MissingNumbers(events), (std::vector<int>{956, 957}));
  EXPECT_TRUE(numbered::MissingNumbers({{5, "a"}, {6, "b"}}).empty());
  EXPECT_TRUE(numbered::MissingNumbers({}).empty());
}

// Each case: the first number, the numbers written and the order of the files written.
TEST_F(Numbering, EveryFileIsReadBeforeAnotherIsWrittenOverIt) {
  struct Case {
    const char* name;
    int first;
    std::vector<int> numbers;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      // The gap closed: 958 is written as 956 before 960 is written over 958's file.
      {"from its own first number", 950, {950, 951, 952, 953, 954, 955, 956, 957, 958},
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      // One down: each file is written over the one before, which was written already.
      {"one lower", 949, {949, 950, 951, 952, 953, 954, 955, 956, 957},
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      // One up: each of 950..955 is written over the next, so the chain is followed from
      // its far end (955 into 956 first); 959 goes over 958's file after 958 was written.
      {"one higher", 951, {951, 952, 953, 954, 955, 956, 957, 958, 959},
       {5, 4, 3, 2, 1, 0, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const numbered::Plan plan = PlanFrom(c.first);
    EXPECT_EQ(plan.numberOf, c.numbers);
    EXPECT_EQ(plan.order, c.order);
    EXPECT_TRUE(plan.foreign.empty());
    // Independent of the expected order: no event's file is written over before it is
    // written itself.
    std::set<std::size_t> done;
    for (const std::size_t k : plan.order) {
      for (std::size_t j = 0; j < events.size(); ++j) {
        if (j != k && numbered::FileKey(PathOf("SYN")(plan.numberOf[k])) ==
                          numbered::FileKey(events[j].second)) {
          EXPECT_TRUE(done.contains(j)) << events[k].first << " over " << events[j].first;
        }
      }
      done.insert(k);
    }
  }
}

TEST_F(Numbering, ACopyTakesNoNumberAndAKeptFileKeepsItsOwn) {
  copies.insert(events[1].second);  // 951 left out
  kept.insert(953);                 // 953's file stays as it is
  const numbered::Plan plan = PlanFrom(950);
  EXPECT_EQ(plan.numberOf, (std::vector<int>{950, -1, 951, 952, 954, 955, 956, 957, 958}));
}

TEST_F(Numbering, AFileOfAnotherSetIsNamedAsReplaced) {
  // Another set's folder holds event 961's file already; the run writes SYN's nine events
  // into that set as 955..963.
  synth::Experiment other = exp;
  other.name = "OTH";
  other.WriteEvent(961, synth::Source{0, 0, 0});
  plat::InvalidateFolderCache();
  const numbered::Plan plan = PlanFrom(955, "OTH");
  ASSERT_EQ(plan.foreign.size(), 1u);
  EXPECT_EQ(numbered::FileKey(plan.foreign[0]), numbered::FileKey(other.EventPath(961)));
}

TEST_F(Numbering, TheFileStepsGiveEachHeaderItsNewNumberAndSkipFilesThatHoldItAlready) {
  std::vector<RJ_Recording> recs(events.size());
  for (std::size_t k = 0; k < events.size(); ++k)
    ASSERT_TRUE(RJ_ReadRecording(events[k].second, &recs[k]));
  const numbered::Plan plan = PlanFrom(950);
  const std::vector<numbered::FileStep> steps = numbered::FileSteps(
      events, plan, "SYN", [](const std::string&) { return false; },
      [&recs](std::size_t k) -> const RJ_Recording& { return recs[k]; }, PathOf("SYN"));
  ASSERT_EQ(steps.size(), events.size());
  for (const numbered::FileStep& s : steps) {
    SCOPED_TRACE(events[s.input].first);
    EXPECT_EQ(s.number, plan.numberOf[s.input]);
    EXPECT_EQ(s.after.event, s.number);
    EXPECT_EQ(s.after.set, "SYN");
    // The start moves with the file, untouched.
    EXPECT_EQ(s.after.sec, recs[s.input].sec);
    EXPECT_EQ(s.after.Key(), recs[s.input].Key());
    // 950..955 hold their numbers already; 958..960 move down by two.
    EXPECT_EQ(s.holdsItAlready, events[s.input].first <= 955);
  }
}

// A record stored from the recording the file at `path` holds: its calendar and
// microseconds as the header gives them.
AEHRecord RecordFrom(const std::string& path) {
  CAEWave w;
  EXPECT_TRUE(w.Load(path)) << path;
  const AEWHeader& h = *w.m_pHeader;
  AEHRecord r{};
  r.nYear = static_cast<std::uint8_t>(h.nYear & 0xFF);
  r.nMonth = static_cast<std::uint8_t>(h.nMonth);
  r.nDay = static_cast<std::uint8_t>(h.nDay);
  r.nHour = static_cast<std::uint8_t>(h.nHour);
  r.nMinute = static_cast<std::uint8_t>(h.nMinute);
  r.nSecond = static_cast<std::uint8_t>(h.nSecond);
  r.nTimeSec = h.nSec;
  r.nTimeUs = h.nUsec;
  r.nArrivals = 6;
  return r;
}

TEST_F(Numbering, TheFirstEventAfterAGapIsTheOneThatMovesAgainstTheOthers) {
  struct Case {
    std::vector<int> numbers;
    std::vector<int> missing;
    std::size_t firstMoved;
  };
  const Case cases[] = {
      {{950, 951, 953}, {952}, 2},
      {{1, 4, 5, 9}, {2, 3, 6, 7, 8}, 1},
      {{5, 6, 7}, {}, 0},
  };
  for (const Case& c : cases) {
    numbered::EventFiles files;
    for (const int n : c.numbers) files.emplace_back(n, "x");
    const numbered::Gap gap = numbered::GapOf(files);
    EXPECT_EQ(gap.missing, c.missing);
    EXPECT_EQ(gap.firstMoved, c.firstMoved);
  }
}

// A copy of event 951's file stands as 956: within the run it is found as 951's copy (its
// name does not say the event its header does); in a run that starts after 951 its
// original lies outside, and it is found as that file's copy all the same.
TEST_F(Numbering, AFileHoldingAnotherFilesRecordingIsFoundAsItsCopy) {
  fs::copy_file(exp.EventPath(951), exp.EventPath(956));
  plat::InvalidateFolderCache();
  numbered::EventFiles all = events;
  all.insert(all.begin() + 6, {956, exp.EventPath(956)});
  numbered::NumberingRun run(all);
  const auto copies = run.Copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(numbered::FileKey(copies[0].first), numbered::FileKey(exp.EventPath(951)));
  EXPECT_EQ(all[copies[0].second].first, 956);

  numbered::NumberingRun later({{955, exp.EventPath(955)}, {956, exp.EventPath(956)}});
  const auto outside = later.Copies();
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(numbered::FileKey(outside[0].first), numbered::FileKey(exp.EventPath(951)));
  EXPECT_EQ(outside[0].second, 1u);

  // Left out, the copy keeps its number: no event of the run is written as 956.
  EXPECT_FALSE(run.IsCopy(exp.EventPath(956)));
  run.LeaveOut(copies);
  EXPECT_TRUE(run.IsCopy(exp.EventPath(956)));
  CAEWave wave;
  wave.SetFileSet(exp.name, exp.dir, 950, 0);
  run.KeepCopies(wave);
  EXPECT_EQ(run.NextFree(955), 955);
  EXPECT_EQ(run.NextFree(956), 957);
}

// A copy of event 951's recording whose header an earlier run gave its own number, 956: in
// a run that starts after 951 no file of the run holds that recording, nor does its header
// name 951. Record 951 of the catalogue does describe it, and 951's file holds it: with the
// catalogue, the file is found as that file's copy.
TEST_F(Numbering, AFileHoldingTheRecordingARecordOutsideTheRunDescribesIsACopy) {
  exp.WritePad();
  CAEHypo hypo;
  {
    ScriptedUi ui;
    ui.ExpectMessage("open failed!, create??", IDYES);
    ASSERT_EQ(hypo.LoadPad(exp.PadPath(), false), 1);
  }
  for (const int m : {950, 951}) {
    hypo.m_Rec = RecordFrom(exp.EventPath(m));
    ASSERT_EQ(hypo.PutAEH(m, false), 1);
  }
  {
    CAEWave w;
    ASSERT_TRUE(w.Load(exp.EventPath(951)));
    w.m_pHeader->nEvent = 956;
    w.m_pHeader->nEvent16 = 956;
    ScriptedUi quiet;
    ASSERT_TRUE(w.SaveAs(exp.EventPath(956)));
  }
  plat::InvalidateFolderCache();
  numbered::NumberingRun later({{955, exp.EventPath(955)}, {956, exp.EventPath(956)}});
  EXPECT_TRUE(later.Copies().empty());  // the files of the run alone tell nothing
  const auto copies = later.Copies(&hypo);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(numbered::FileKey(copies[0].first), numbered::FileKey(exp.EventPath(951)));
  EXPECT_EQ(copies[0].second, 1u);
  // A record that describes the recording while its own file holds another still holds
  // it: the copy is found, and the record names it. So is it where the file of the
  // record's number is one the run reads, holding another recording.
  fs::copy_file(exp.EventPath(952), exp.EventPath(951), fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  numbered::NumberingRun moved({{955, exp.EventPath(955)}, {956, exp.EventPath(956)}});
  const auto stale = moved.Copies(&hypo);
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].first, "record 951");
  EXPECT_EQ(stale[0].second, 1u);
  numbered::NumberingRun walked({{951, exp.EventPath(951)}, {956, exp.EventPath(956)}});
  // (951's file, a copy of 952's, is found as such as well.)
  const auto inRun = walked.Copies(&hypo);
  EXPECT_NE(std::find(inRun.begin(), inRun.end(), std::make_pair(std::string("record 951"),
                                                                 std::size_t{1})),
            inRun.end());
  // With 951's file gone out of the folder, record 951 still holds the recording: the copy
  // is found all the same, and the record is what names its original.
  fs::remove(exp.EventPath(951));
  plat::InvalidateFolderCache();
  numbered::NumberingRun gone({{955, exp.EventPath(955)}, {956, exp.EventPath(956)}});
  const auto byRecord = gone.Copies(&hypo);
  ASSERT_EQ(byRecord.size(), 1u);
  EXPECT_EQ(byRecord[0].first, "record 951");
  EXPECT_EQ(byRecord[0].second, 1u);
}

// The record of a number describes the recording its file holds only while that file
// holds it: once 953's recording is copied over 952's file, record 952 (stored from 952's
// own) no longer describes the file, and record 953 does.
TEST_F(Numbering, ARecordNoLongerDescribesAFileThatNowHoldsAnotherRecording) {
  exp.WritePad();
  CAEHypo hypo;
  {
    ScriptedUi ui;
    ui.ExpectMessage("open failed!, create??", IDYES);
    ASSERT_EQ(hypo.LoadPad(exp.PadPath(), false), 1);
  }
  for (const int m : {952, 953}) {
    hypo.m_Rec = RecordFrom(exp.EventPath(m));
    ASSERT_EQ(hypo.PutAEH(m, false), 1);
  }
  {
    numbered::NumberingRun run({{952, exp.EventPath(952)}});
    EXPECT_TRUE(run.DescribesItsRecording(hypo, 952, 0));
    EXPECT_FALSE(run.DescribesItsRecording(hypo, 953, 0));
    EXPECT_FALSE(run.DescribesItsRecording(hypo, 951, 0));  // blank
    EXPECT_FALSE(run.DescribesItsRecording(hypo, 2000, 0));  // past the end
  }
  fs::copy_file(exp.EventPath(953), exp.EventPath(952), fs::copy_options::overwrite_existing);
  numbered::NumberingRun run({{952, exp.EventPath(952)}});
  EXPECT_FALSE(run.DescribesItsRecording(hypo, 952, 0));
  EXPECT_TRUE(run.DescribesItsRecording(hypo, 953, 0));
}

// Renumbered from 950 within the experiment's own set, events 958..960 take numbers
// 956..958: of the records at those numbers, the ones not blank would describe another
// event. Renumbered into another set, none does.
TEST_F(Numbering, TheRecordsGivenToOtherEventsAreTheNonBlankOnesUnderMovedNumbers) {
  exp.WritePad();
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", exp.PadPath());
    ui.ExpectMessage("create", IDYES);
    ASSERT_TRUE(doc.OnOpenDocument(exp.EventPath(950)));
  }
  CAEHypo& hypo = *doc.m_pHypo;
  for (const int m : {953, 956, 958}) {
    hypo.m_Rec = RecordFrom(exp.EventPath(m == 956 ? 955 : m));
    ASSERT_EQ(hypo.PutAEH(m, false), 1);
  }
  const int current = hypo.m_nCurAE;
  CAEWave wave;  // naming the files by the set written, as the run's dialog gives it
  wave.SetFileSet(exp.name, exp.dir, 950, 0);
  EXPECT_EQ(numbered::RecordsOfOtherEvents(doc, wave, events, 950, exp.name, exp.dir),
            (std::vector<int>{956, 958}));
  EXPECT_EQ(hypo.m_nCurAE, current);
  EXPECT_TRUE(numbered::RecordsOfOtherEvents(doc, wave, events, 950, "OTH", exp.dir).empty());
}

// The sample experiment with event 5's file gone (a gap) and event 7's file no event file:
// renumbered from 0 within its own set, 6 becomes 5, 7 would become 6, and so on; 0 to 4
// hold their numbers already.
class RenumberingRun : public testing::Test {
 protected:
  void SetUp() override {
    dir = testkit::CopySample(std::string("AddToRun_") +
                              testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove(Event(5));
    std::ofstream(Event(7), std::ios::binary | std::ios::trunc) << "not an event file";
    plat::InvalidateFolderCache();
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/Cube.pad"));
    wave.m_strPath = Event(0);
    wave.m_nEvent = 0;
    ASSERT_TRUE(wave.Load(wave.m_strPath));
    wave.EventSet(&set, &folder);
    // The set written is the set read, given to the waveform as the command gives it.
    wave.SetFileSet(set, folder, 0, 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Event(int n) const { return dir + plat::Format("/CUBE.00/%06d.WAV", n); }
  // Every file of the experiment with its bytes.
  std::map<std::string, std::string> Files() const { return testkit::FilesWithBytes(dir); }

  std::string dir, set, folder;
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  CAEWave wave;
};

// Each case: the answers given for the unreadable file, in turn, before the renumbering is
// planned. Skip leaves that one file out of the run, and its number to no other event;
// trying again asks again; End plans nothing, and nothing is written.
TEST_F(RenumberingRun, AnUnreadableFileIsAskedAboutUntilSkippedOrTheRunEnds) {
  using numbered::Unreadable;
  struct Case {
    const char* name;
    std::vector<Unreadable> answers;
  };
  const Case cases[] = {
      {"skipped", {Unreadable::Skip}},
      {"tried again, then skipped", {Unreadable::TryAgain, Unreadable::TryAgain, Unreadable::Skip}},
      {"ended", {Unreadable::End}},
      {"tried again, then ended", {Unreadable::TryAgain, Unreadable::End}},
  };
  CAEHypo& hypo = *doc.m_pHypo;
  const std::map<std::string, std::string> before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ends = c.answers.back() == Unreadable::End;
    numbered::NumberingRun numbering(wave.FollowingEventFiles());
    const numbered::EventFiles& events = numbering.Inputs();
    ASSERT_EQ(events.size(), 19u);
    ASSERT_TRUE(numbered::RenumberingMovesRecords(doc, wave, set, folder));
    std::deque<Unreadable> answers(c.answers.begin(), c.answers.end());
    std::vector<int> asked;
    const auto answer = [&](int event) {
      asked.push_back(event);
      if (answers.empty()) return Unreadable::End;
      const Unreadable a = answers.front();
      answers.pop_front();
      return a;
    };
    EXPECT_EQ(numbered::SkipUnreadable(numbering, answer), !ends);
    EXPECT_EQ(asked, std::vector<int>(c.answers.size(), 7));
    if (ends) continue;
    asked.clear();
    const numbered::Renumbering planned =
        numbered::PlanRenumbering(hypo, numbering, wave, 0, set, true);
    CEventFileRun run(doc, "Renumbering", "renumbered", RJ_PathFor(folder, set));
    const numbered::AddedToRun added =
        numbered::AddToRun(run, planned, numbering, hypo, answer);
    EXPECT_TRUE(asked.empty());  // answered once, before the plan
    EXPECT_FALSE(added.ended);
    EXPECT_FALSE(added.planAgain);
    // The gap at 5 closed around the skipped 7, which keeps its number: 6 as 5, 8 as 6,
    // 9 as 8 and each later event one lower than its own.
    std::map<int, int> as;
    for (const auto& [k, n] : added.writes) as[events[k].first] = n;
    std::map<int, int> expected{{6, 5}, {8, 6}};
    for (int e = 9; e < 20; ++e) expected[e] = e - 1;
    EXPECT_EQ(as, expected);
    // No file of the run comes from 7 or goes into it, and no record moves from or to 7.
    ASSERT_EQ(run.Plan().files.size(), added.writes.size());
    for (const EFR_File& f : run.Plan().files) {
      EXPECT_NE(numbered::FileKey(f.source), numbered::FileKey(Event(7)));
      EXPECT_NE(numbered::FileKey(f.target), numbered::FileKey(Event(7)));
    }
    ASSERT_FALSE(added.movedRecords.empty());
    for (const auto& [from, to] : added.movedRecords) {
      EXPECT_NE(from, 7);
      EXPECT_NE(to, 7);
      EXPECT_EQ(as.at(from), to);  // each record with its event
    }
    ASSERT_EQ(run.Plan().records.size(), added.movedRecords.size());
  }
  // Planned, not applied: no file of the experiment has changed.
  plat::InvalidateFolderCache();
  EXPECT_EQ(Files(), before);
}

// Applied: 7, unreadable when the files are listed, is skipped before the plan; 10, which
// read then, cannot be read when the run takes it up (another program wrote over it) and is
// skipped too, so the plan is made again around both. Each skipped file keeps its bytes and
// its name, no event is written under its number, its record stays where it was, and every
// other event and its record move together.
TEST_F(RenumberingRun, SkippedFilesKeepTheirBytesNumbersAndRecords) {
  using numbered::Unreadable;
  CAEHypo& hypo = *doc.m_pHypo;
  const auto record = [&hypo](int n) {
    AEHRecord r{};
    const int current = hypo.m_nCurAE;
    EXPECT_TRUE(hypo.GetAEH(n, &r)) << n;
    hypo.m_nCurAE = current;
    return r;
  };
  std::map<int, RJ_Recording> was;
  std::map<int, AEHRecord> recordWas;
  for (int e = 0; e < 20; ++e) {
    recordWas[e] = record(e);
    if (e != 5 && e != 7) {
      ASSERT_TRUE(RJ_ReadRecording(Event(e), &was[e])) << e;
    }
  }
  numbered::NumberingRun numbering(wave.FollowingEventFiles());
  std::vector<int> asked;
  const auto skip = [&asked](int event) {
    asked.push_back(event);
    return Unreadable::Skip;
  };
  ASSERT_TRUE(numbered::SkipUnreadable(numbering, skip));
  EXPECT_EQ(asked, std::vector<int>{7});
  numbered::Renumbering planned = numbered::PlanRenumbering(hypo, numbering, wave, 0, set, true);
  // Planned with 10 read: its record moves to 9 with it.
  EXPECT_NE(std::find(planned.moves.begin(), planned.moves.end(), std::pair<int, int>{10, 9}),
            planned.moves.end());
  std::ofstream(Event(10), std::ios::binary | std::ios::trunc) << "written over";
  const std::map<std::string, std::string> before = Files();
  {
    CEventFileRun dropped(doc, "Renumbering", "renumbered", RJ_PathFor(folder, set));
    const numbered::AddedToRun added = numbered::AddToRun(dropped, planned, numbering, hypo, skip);
    EXPECT_EQ(asked, (std::vector<int>{7, 10}));
    EXPECT_TRUE(added.planAgain);
    EXPECT_FALSE(added.ended);
    EXPECT_TRUE(added.writes.empty());
    EXPECT_TRUE(added.movedRecords.empty());
  }
  planned = numbered::PlanRenumbering(hypo, numbering, wave, 0, set, true);
  CEventFileRun run(doc, "Renumbering", "renumbered", RJ_PathFor(folder, set));
  const numbered::AddedToRun added = numbered::AddToRun(run, planned, numbering, hypo, skip);
  EXPECT_EQ(asked, (std::vector<int>{7, 10}));  // not asked twice
  ASSERT_FALSE(added.planAgain);
  std::string said;
  ASSERT_TRUE(run.Apply(&said)) << said;
  plat::InvalidateFolderCache();

  // The numbers free of the skipped 7 and 10, in order, for the events that read.
  std::map<int, int> expected;
  for (int e = 0, n = 0; e < 20; ++e) {
    if (e == 5 || e == 7 || e == 10) continue;
    while (n == 7 || n == 10) ++n;
    expected[e] = n++;
  }
  const std::map<std::string, std::string> after = Files();
  for (const int skipped : {7, 10}) {
    SCOPED_TRACE(skipped);
    EXPECT_EQ(after.at(Event(skipped)), before.at(Event(skipped)));
    const AEHRecord r = record(skipped);
    EXPECT_EQ(std::memcmp(&r, &recordWas[skipped], sizeof r), 0);
  }
  for (const auto& [e, n] : expected) {
    SCOPED_TRACE(plat::Format("event %d as %d", e, n));
    RJ_Recording now;
    ASSERT_TRUE(RJ_ReadRecording(Event(n), &now));
    EXPECT_EQ(now.event, n);
    EXPECT_EQ(now.Key(), was[e].Key());
    EXPECT_EQ(now.sec, was[e].sec);
    AEHRecord moved = recordWas[e];
    moved.nIndex = n;
    AEHRecord r = record(n);
    r.nIndex = n;
    EXPECT_EQ(std::memcmp(&r, &moved, sizeof r), 0);
  }
}


// Another program replaces event 10's file with a copy of event 3 while a question of the
// run is up (after the plan, before the run takes the files up). The plan wrote 10 as 9, with
// 10's record and its start: written, the copy would give event 3's samples event 10's
// identity and record. The run refuses whole before its first write, naming the file.
TEST_F(RenumberingRun, AFileReplacedByAnotherRecordingAfterThePlanIsNotWrittenUnderIt) {
  using numbered::Unreadable;
  CAEHypo& hypo = *doc.m_pHypo;
  numbered::NumberingRun numbering(wave.FollowingEventFiles());
  const auto skip = [](int) { return Unreadable::Skip; };
  ASSERT_TRUE(numbered::SkipUnreadable(numbering, skip));
  const numbered::Renumbering planned =
      numbered::PlanRenumbering(hypo, numbering, wave, 0, set, true);
  fs::copy_file(Event(3), Event(10), fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  const auto before = testkit::FilesWithBytes(dir);
  CEventFileRun run(doc, "Renumbering", "renumbered", RJ_PathFor(folder, set));
  const numbered::AddedToRun added = numbered::AddToRun(run, planned, numbering, hypo, skip);
  ASSERT_FALSE(added.ended || added.planAgain);
  std::string said;
  EXPECT_FALSE(run.Apply(&said));
  EXPECT_NE(said.find(Event(10) + " no longer holds what was read from it."), std::string::npos)
      << said;
  plat::InvalidateFolderCache();
  EXPECT_EQ(testkit::FilesWithBytes(dir), before);
}

}  // namespace

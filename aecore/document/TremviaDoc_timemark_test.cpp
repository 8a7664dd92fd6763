// The planning of a time-mark correction, without a view: on a raw set numbered from 950
// with a gap, whose recorder's time mark was reset part-way, the start each file is given
// and what each record is planned to hold; and the walk through a set, with its questions
// answered by a script.
#include "aecore/document/TremviaDoc_timemark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/SampleCopy_testkit.h"
#include "aecore/document/SynthExperiment_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_numbering.h"
#include "aecore/waveform/AEWHeader.h"
#include "aecore/waveform/AEWave.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::ScriptedUi;

// Events 950..955 and 958..960 of the set SYN (two numbers missing), each started at its
// own number of seconds by the generator, on a calendar one second a number.
class TimeMark : public testing::Test {
 protected:
  void SetUp() override {
    exp.dir = testkit::EmptyTestFolder("TimeMark_");
    exp.WritePad();
    for (const int i : kNumbers) exp.WriteEvent(i, synth::Source{0, 0, 0});
    plat::InvalidateFolderCache();
    for (const int i : kNumbers) {
      CAEWave w;
      ASSERT_TRUE(w.Load(exp.EventPath(i))) << i;
      headers[i] = *w.m_pHeader;
      events.emplace_back(i, exp.EventPath(i));
    }
  }
  void TearDown() override { fs::remove_all(exp.dir); }

  // A record stored from the recording of event i before any correction: its calendar and
  // microseconds as the file gives them, its seconds those the file's header counted.
  AEHRecord RecordOf(int i, std::int32_t sec) const {
    const AEWHeader& h = headers.at(i);
    AEHRecord r{};
    r.nYear = static_cast<std::uint8_t>(h.nYear & 0xFF);
    r.nMonth = static_cast<std::uint8_t>(h.nMonth);
    r.nDay = static_cast<std::uint8_t>(h.nDay);
    r.nHour = static_cast<std::uint8_t>(h.nHour);
    r.nMinute = static_cast<std::uint8_t>(h.nMinute);
    r.nSecond = static_cast<std::uint8_t>(h.nSecond);
    r.nTimeSec = sec;
    r.nTimeUs = h.nUsec;
    r.nArrivals = 6;
    r.fCC = 0.5f;
    return r;
  }
  // A catalogue holding `records` (number, record) of the experiment.
  void Catalogue(CAEHypo& hypo, const std::map<int, AEHRecord>& records) const {
    ScriptedUi ui;
    ui.ExpectMessage("open failed!, create??", IDYES);
    ASSERT_EQ(hypo.LoadPad(exp.PadPath(), false), 1);
    for (const auto& [m, r] : records) {
      hypo.m_Rec = r;
      ASSERT_EQ(hypo.PutAEH(m, false), 1) << m;
    }
  }

  static constexpr int kNumbers[] = {950, 951, 952, 953, 954, 955, 958, 959, 960};
  synth::Experiment exp;
  numbered::EventFiles events;
  std::map<int, AEWHeader> headers;
};

// Each case: the headers' seconds counts as a recorder with its time mark shifted would
// have written them; the corrected starts are the generator's own (its numbers), however
// the counts were shifted, and a reset is told once, where it happened.
TEST_F(TimeMark, TheClockCarriesTheTimeMarkOverAReset) {
  struct Case {
    const char* name;
    int resetAt;         // the first event counted anew (0: none)
    long long shift;     // added to every count from there on
    long long expected;  // added to the generator's start in the corrected start
  };
  const Case cases[] = {
      {"no reset", 0, 0, 0},
      {"reset to zero after the gap", 958, -958, 0},
      {"reset within a run of numbers", 953, -900, 0},
      // A count that jumps forward is the recorder's: kept, and no reset told.
      {"jump forward", 958, 5000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timemark::Clock clock;
    int resets = 0;
    for (const int i : kNumbers) {
      AEWHeader h = headers.at(i);
      ASSERT_EQ(h.nSec, i);  // the generator's truth
      if (c.resetAt && i >= c.resetAt) h.nSec = static_cast<std::int32_t>(i + c.shift);
      const long long s = clock.Next(h);
      EXPECT_EQ(s, i + (c.resetAt && i >= c.resetAt ? c.expected : 0)) << i;
      EXPECT_TRUE(timemark::Clock::Fits(s));
      if (clock.TakeReset()) {
        ++resets;
        EXPECT_EQ(i, c.resetAt);
      }
    }
    EXPECT_EQ(resets, c.expected == 0 && c.resetAt ? 1 : 0);
  }
  EXPECT_FALSE(timemark::Clock::Fits(static_cast<long long>(INT32_MAX) + 1));
}

// The records of a run writing the set one after another from 950 (958 as 956): the
// event's own record, stored before the correction on the reset clock, moves with it and
// is re-timed to the corrected start; a record of another recording at the number is
// asked about and keeps none of that event's marks; a locked record stays.
TEST_F(TimeMark, TheOwnRecordMovesWithItsEventReTimedToTheCorrectedStart) {
  // The recorder's time mark was reset at 958: its header counted 58 s; so did its record.
  AEWHeader h958 = headers.at(958);
  h958.nSec = 58;
  const AEWIdentity id958 = AEWIdentity::OfHeader(h958);
  AEHRecord own = RecordOf(958, 58);
  AEHRecord other = RecordOf(951, 951);  // another recording, at 956 (written there elsewhere)
  other.nFlags = AEH_FLAG_EM;
  AEHRecord locked = RecordOf(959, 959);
  locked.nFlags = AEH_FLAG_LOCKED;
  CAEHypo hypo;
  Catalogue(hypo, {{956, other}, {957, locked}, {958, own}});

  timemark::Clock clock;
  long long s = 0;
  for (const int i : kNumbers) {
    AEWHeader h = headers.at(i);
    if (i >= 958) h.nSec -= 900;
    s = clock.Next(h);
    if (i == 958) break;
  }
  ASSERT_EQ(s, 958);

  timemark::RecordPlan plan(hypo);
  const timemark::Slot slot = plan.SlotFor(958, true, id958, 956, s, h958.nUsec);
  EXPECT_TRUE(slot.hasOwn);
  EXPECT_TRUE(slot.moves);
  EXPECT_TRUE(slot.writes);
  EXPECT_FALSE(slot.locked);
  EXPECT_EQ(slot.base.nTimeSec, 958);  // the generator's start
  EXPECT_EQ(slot.base.nIndex, 956);
  // Record 956 describes event 951's recording: replaced only when asked.
  EXPECT_TRUE(slot.Over(id958));
  AEHRecord merged = slot.base;
  merged.nTimeSec = 1;  // what processing gave is merged; the start stays the record's
  plan.Place(slot, merged);
  ASSERT_TRUE(plan.Planned().contains(956));
  EXPECT_EQ(plan.Planned().at(956).nTimeSec, 958);
  EXPECT_EQ(plan.Planned().at(956).nIndex, 956);

  // Record 958 moved away: the event written there next is stored fresh, unasked.
  const AEWIdentity id960 = AEWIdentity::OfHeader(headers.at(960));
  const timemark::Slot next = plan.SlotFor(960, true, id960, 958, 960, 0);
  EXPECT_FALSE(next.hasOwn);
  EXPECT_TRUE(next.nMovedAway);
  EXPECT_FALSE(next.Over(id960));

  // A record of another recording at the number, read as the base: none of its marks.
  const AEWIdentity id959 = AEWIdentity::OfHeader(headers.at(959));
  timemark::RecordPlan fresh(hypo);
  const timemark::Slot atOther = fresh.SlotFor(959, true, id959, 956, 959, 0);
  EXPECT_FALSE(atOther.hasOwn);
  EXPECT_EQ(atOther.base.nFlags & AEH_FLAG_EM, 0);
  EXPECT_EQ(atOther.base.fCC, 0.0f);
  EXPECT_TRUE(atOther.Over(id959));

  // A locked record at the number is neither replaced nor processed.
  const timemark::Slot atLocked =
      fresh.SlotFor(955, true, AEWIdentity::OfHeader(headers.at(955)), 957, 955, 0);
  EXPECT_TRUE(atLocked.locked);
  EXPECT_FALSE(atLocked.writes);

  // Every number planned, and a plan of records written as they stand changes nothing.
  EXPECT_EQ(plan.Numbers(), (std::set<int>{956}));
  EFR_Journal journal;
  journal.sensors = synth::kSensors;
  EXPECT_FALSE(timemark::ChangesAnything(journal));
  EFR_Record same;
  same.existed = true;
  same.before = same.after = own;
  journal.records.push_back(same);
  EXPECT_FALSE(timemark::ChangesAnything(journal));
  journal.records.back().after.nTimeSec = 958;
  EXPECT_TRUE(timemark::ChangesAnything(journal));
}

// Where an event is written: over an event not taken up yet (stops), over another file of
// the set that no event of the run is (asked), or over its own file.
TEST_F(TimeMark, TheTargetSaysWhatStandsThere) {
  const std::map<std::string, std::size_t> inputOf = numbered::IndexByFile(events);
  exp.WriteEvent(970, synth::Source{0, 0, 0});  // past the run's end
  plat::InvalidateFolderCache();
  struct Case {
    const char* name;
    int out;
    std::size_t at;  // the listed event in hand
    bool listed, notTakenUp, foreign, elsewhere;
  };
  const Case cases[] = {
      {"its own file", 952, 2, true, false, false, false},
      {"an event already taken up", 951, 2, true, false, false, true},
      {"an event not taken up yet", 958, 2, true, true, false, true},
      {"a file no event of the run is", 970, 8, false, false, true, true},
      {"no file", 961, 8, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const timemark::Target t =
        timemark::TargetOf(exp.EventPath(c.out), c.at, events[c.at].second, inputOf);
    EXPECT_EQ(t.listed, c.listed);
    EXPECT_EQ(t.notTakenUp, c.notTakenUp);
    EXPECT_EQ(t.foreign, c.foreign);
    EXPECT_EQ(t.elsewhere, c.elsewhere);
    if (c.listed) {
      EXPECT_EQ(events[t.listedAt].first, c.out);
    }
  }
}

// An event written over the file of an event the run reached and left out (its waveform
// check) would leave that recording in no file: the destination names it; not when the
// event is written into its own file, nor when the one left out went into the velocity
// folder as a shot.
TEST_F(TimeMark, TheDestinationNamesTheEventLeftOutWhoseFileItTakes) {
  const std::map<std::string, std::size_t> inputOf = numbered::IndexByFile(events);
  numbered::NumberingRun run(events);
  CAEWave wave;
  wave.SetFileSet(exp.name, exp.dir, 951, 0);
  wave.m_strPath = events[1].second;  // event 951 in hand
  run.Took(events[0].second, -1);     // 950 reached and left out
  const timemark::Destination over = timemark::DestinationOf(run, wave, 950, 1, inputOf);
  EXPECT_EQ(numbered::FileKey(over.out), numbered::FileKey(exp.EventPath(950)));
  EXPECT_TRUE(over.target.elsewhere);
  EXPECT_EQ(over.leftOut, 950);
  EXPECT_EQ(timemark::DestinationOf(run, wave, 951, 1, inputOf).leftOut, -1);
  // Not reached yet: stopped as not taken up, not counted as left out.
  const timemark::Destination ahead = timemark::DestinationOf(run, wave, 952, 1, inputOf);
  EXPECT_TRUE(ahead.target.notTakenUp);
  EXPECT_EQ(ahead.leftOut, -1);
  run.WrittenAsShot(events[0].second);
  EXPECT_EQ(timemark::DestinationOf(run, wave, 950, 1, inputOf).leftOut, -1);
}

// The walk's questions answered from a script, each one asked written down in order.
struct ScriptedQuestions : timemark::Questions {
  Unloadable unloadable = Unloadable::Cancel;
  bool writeOverLeftOut = false;
  bool moveRecordOver = false;
  std::vector<std::string> asked;

  Unloadable CannotLoad(int number) override {
    asked.push_back(plat::Format("cannot load %d", number));
    return unloadable;
  }
  bool ReplaceShot(const CAEWave& wave, const std::string& shot) override {
    asked.push_back(plat::Format("shot %d as %s", wave.m_nEvent,
                                 fs::path(shot).filename().string().c_str()));
    return false;
  }
  bool WriteOverLeftOut(const CAEWave& wave, int n, const std::string&, int lost) override {
    asked.push_back(plat::Format("%d as %d over %d left out", wave.m_nEvent, n, lost));
    return writeOverLeftOut;
  }
  bool ReplaceForeign(const CAEWave& wave, int n, const std::string&) override {
    asked.push_back(plat::Format("%d as %d over a foreign file", wave.m_nEvent, n));
    return false;
  }
  bool MoveRecordOver(int from, int n, const AEHRecord&) override {
    asked.push_back(plat::Format("record %d over %d", from, n));
    return moveRecordOver;
  }
  void StopsOverEventNotTakenUp(int event, int n, int other) override {
    asked.push_back(plat::Format("stops: %d as %d over %d", event, n, other));
  }
  void ShowEventInHand() override {}
  void Beep() override {}
  void Took(int, int) override {}
};

// A raw set SYN from 950 opened in a document on its first event, with a new catalogue; the
// walk over it writes the set into itself from 950 with the waveform check on.
class TimeMarkWalk : public testing::Test {
 protected:
  void SetUp() override {
    exp.dir = testkit::EmptyTestFolder("TimeMarkWalk_");
    exp.WritePad();
  }
  void TearDown() override {
    doc.reset();
    fs::remove_all(exp.dir);
  }
  // Opens the set afresh, with a new catalogue.
  void Open() {
    if (doc) {
      const std::string catalogue = doc->m_pHypo->CataloguePath();
      doc.reset();
      fs::remove(catalogue);
    }
    plat::InvalidateFolderCache();
    doc = std::make_unique<CTremviaDoc>(host);
    ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", exp.PadPath());
    ui.ExpectMessage("create", IDYES);
    ASSERT_TRUE(doc->OnOpenDocument(exp.EventPath(950)));
  }
  // Walks the set from the event in hand as the correction does, with nothing written.
  timemark::Account Walk(CEventFileRun& run, timemark::RecordPlan& records,
                         ScriptedQuestions& questions) {
    numbered::NumberingRun numbering(doc->m_pWave->FollowingEventFiles());
    timemark::Settings settings;
    settings.identifier = exp.name;
    settings.folder = exp.dir;
    settings.startAE = 950;
    settings.startVEL = 0;
    settings.mc = 0;
    settings.checkWave = 1;
    return timemark::Walk(*doc, numbering, run, records, settings, questions);
  }
  static std::vector<std::string> Targets(const CEventFileRun& run) {
    std::vector<std::string> targets;
    for (const EFR_File& f : run.Plan().files)
      targets.push_back(fs::path(f.target).filename().string());
    return targets;
  }

  synth::Experiment exp;
  plat::testing::FakeDocumentHost host;
  std::unique_ptr<CTremviaDoc> doc;
};

// Event 950 is flat (it fails the waveform check, and is left out) and 953 is cut short
// (left as it is, its number with it). Written from 950 one after another, 951 would go
// into the file of 950: asked. No ends the walk with nothing planned; Yes writes over it
// and the walk goes on, 954 taking 952 past the short file's number.
TEST_F(TimeMarkWalk, WritingOverAnEventLeftOutIsAskedAndNoEndsTheWalkWithNothingPlanned) {
  synth::Source flat{0, 0, 0};
  flat.liveChannels = 0;
  exp.WriteEvent(950, flat);
  for (const int i : {951, 952, 953, 954}) exp.WriteEvent(i, synth::Source{1, 2, 3});
  fs::resize_file(exp.EventPath(953), fs::file_size(exp.EventPath(953)) - 1000);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    Open();
    ScriptedUi ui;  // the document asks nothing of a set's own events: no question expected
    ScriptedQuestions questions;
    questions.writeOverLeftOut = yes;
    CEventFileRun run(*doc, "The time-mark correction", "corrected",
                      RJ_PathFor(exp.dir, exp.name));
    timemark::RecordPlan records(*doc->m_pHypo);
    const timemark::Account a = Walk(run, records, questions);
    EXPECT_EQ(a.refusal, timemark::Account::Refusal::None);
    EXPECT_EQ(questions.asked, std::vector<std::string>{"951 as 950 over 950 left out"});
    if (!yes) {
      EXPECT_TRUE(run.Plan().files.empty());
      EXPECT_TRUE(records.Planned().empty());
      EXPECT_TRUE(a.took.empty());
      EXPECT_TRUE(a.writtenOverLeftOut.empty());
      EXPECT_TRUE(a.shortLeft.empty());  // not reached
      continue;
    }
    const std::vector<std::pair<int, int>> took = {{951, 950}, {952, 951}, {954, 952}};
    ASSERT_EQ(a.took.size(), took.size());
    for (std::size_t k = 0; k < took.size(); ++k) {
      EXPECT_EQ(numbered::FileKey(a.took[k].first),
                numbered::FileKey(exp.EventPath(took[k].first)))
          << k;
      EXPECT_EQ(a.took[k].second, took[k].second) << k;
    }
    EXPECT_EQ(Targets(run),
              (std::vector<std::string>{"000950.WAV", "000951.WAV", "000952.WAV"}));
    EXPECT_EQ(records.Numbers(), (std::set<int>{950, 951, 952}));
    EXPECT_EQ(a.writtenOverLeftOut, std::vector<int>{950});
    ASSERT_EQ(a.shortLeft.size(), 1u);
    EXPECT_EQ(numbered::FileKey(a.shortLeft.front()), numbered::FileKey(exp.EventPath(953)));
    EXPECT_TRUE(a.shotsWritten.empty());
    EXPECT_TRUE(a.recordsKept.empty());
    EXPECT_EQ(a.lockedRecords + a.velocityFiles, 0);
  }
}

// A recorder whose time mark was reset after a file counted INT32_MAX seconds: the next
// file's corrected start, one second on by the calendar, no header can hold. The walk
// refuses there, naming the file and the start, with the file before it taken up.
TEST_F(TimeMarkWalk, AStartPastTheSecondsFieldIsRefused) {
  for (const int i : {950, 951, 952}) exp.WriteEvent(i, synth::Source{1, 2, 3});
  {
    CAEWave w;
    ASSERT_TRUE(w.Load(exp.EventPath(950)));
    w.m_pHeader->nSec = INT32_MAX;
    ScriptedUi quiet;
    ASSERT_TRUE(w.SaveAs(exp.EventPath(950)));
  }
  Open();
  ScriptedUi ui;
  ScriptedQuestions questions;
  CEventFileRun run(*doc, "The time-mark correction", "corrected", RJ_PathFor(exp.dir, exp.name));
  timemark::RecordPlan records(*doc->m_pHypo);
  const timemark::Account a = Walk(run, records, questions);
  EXPECT_EQ(a.refusal, timemark::Account::Refusal::StartLeavesSeconds);
  EXPECT_EQ(numbered::FileKey(a.refusedFile), numbered::FileKey(exp.EventPath(951)));
  EXPECT_EQ(a.refusedStart, static_cast<long long>(INT32_MAX) + 1);
  ASSERT_EQ(a.took.size(), 1u);
  EXPECT_EQ(a.took.front().second, 950);
  EXPECT_TRUE(questions.asked.empty());
}

// A listed file that cannot be loaded is asked about by its number: Cancel cancels the
// command there (the walk ends, and the account says the user cancelled: nothing is to be
// written); Skip goes on with the next file and leaves the skipped one as it is, its number
// with it: no later event is written over it.
TEST_F(TimeMarkWalk, AFileThatCannotBeLoadedIsAskedAboutAndCancelEndsTheWalk) {
  for (const int i : {950, 951, 952}) exp.WriteEvent(i, synth::Source{1, 2, 3});
  fs::resize_file(exp.EventPath(951), 16);
  using Unloadable = timemark::Questions::Unloadable;
  for (const Unloadable answer : {Unloadable::Cancel, Unloadable::Skip}) {
    SCOPED_TRACE(answer == Unloadable::Cancel ? "Cancel" : "Skip");
    Open();
    ScriptedUi ui;
    ScriptedQuestions questions;
    questions.unloadable = answer;
    CEventFileRun run(*doc, "The time-mark correction", "corrected",
                      RJ_PathFor(exp.dir, exp.name));
    timemark::RecordPlan records(*doc->m_pHypo);
    const timemark::Account a = Walk(run, records, questions);
    EXPECT_EQ(a.refusal, answer == Unloadable::Cancel ? timemark::Account::Refusal::Cancelled
                                                      : timemark::Account::Refusal::None);
    EXPECT_EQ(questions.asked.front(), "cannot load 951");
    ASSERT_FALSE(a.took.empty());
    EXPECT_EQ(a.took.front().second, 950);
    if (answer == Unloadable::Cancel) {
      EXPECT_EQ(questions.asked.size(), 1u);
      EXPECT_EQ(a.took.size(), 1u);
    } else {
      ASSERT_EQ(a.took.size(), 2u);
      EXPECT_EQ(numbered::FileKey(a.took.back().first), numbered::FileKey(exp.EventPath(952)));
      EXPECT_EQ(a.took.back().second, 952);
      for (const std::string& target : Targets(run)) EXPECT_NE(target, "000951.WAV");
      EXPECT_FALSE(records.Numbers().contains(951));
    }
  }
}

// What AEH by hand leaves in header byte 68: the picks, location, Mw and Fc and mechanism
// stored by hand.
constexpr std::uint8_t kStoredByHand =
    AEH_PART_PICKS | AEH_PART_LOCATION | AEH_PART_SOURCE | AEH_PART_MECHANISM;

// What the catalogue holds for an event the run processes anew: a result stored there (a
// location of the researcher's, a noise mark, the class byte written whole by a flag reset,
// a magnitude of the researcher's) is named with what the processing would replace, and kept when the
// user says so: the record then holds the catalogue's bytes. A record holding what the
// processing gives again, one holding no result (its time alone), and one holding a location
// the program computed before (not stored by hand), are not named.
TEST_F(TimeMarkWalk, AResultStoredForAnEventIsNamedAndKeptWhenAsked) {
  for (const int i : {950, 951, 952, 953, 954, 955})
    exp.WriteEvent(i, synth::Source{static_cast<float>(i % 4), 2, 3});
  Open();
  ScriptedUi ui;
  CAEHypo& hypo = *doc->m_pHypo;
  const auto walk = [&](timemark::RecordPlan& records, CEventFileRun& run) {
    CAEWave& wave = *doc->m_pWave;  // from the first event
    ASSERT_TRUE(wave.Load(exp.EventPath(950)));
    wave.m_strPath = exp.EventPath(950);
    wave.m_nEvent = 950;
    ScriptedQuestions questions;
    const timemark::Account a = Walk(run, records, questions);
    EXPECT_EQ(a.refusal, timemark::Account::Refusal::None);
    EXPECT_TRUE(questions.asked.empty()) << questions.asked.front();
  };
  const std::string journal = RJ_PathFor(exp.dir, exp.name);
  std::map<int, AEHRecord> made;
  {
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    walk(records, run);
    made = records.Planned();
  }
  ASSERT_EQ(made.size(), 6u);
  for (const int i : {951, 953, 954}) {
    ASSERT_GT(made[i].nArrivals, 0) << i;
    ASSERT_EQ(made[i].nFlags & AEH_FLAG_LOCATED, AEH_FLAG_LOCATED) << i;
  }
  std::map<int, AEHRecord> stored = made;
  stored[951].fX += 5.0f;  // located by hand elsewhere
  stored[951].fT0 += 1.0f;
  stored[951].fTime[0] += 0.5f;  // and a pick moved and Mw worked out by hand with it
  stored[951].fMw += 0.5f;
  stored[951].reserved68[0] = kStoredByHand;
  stored[952].nArrivals = -1;  // marked as noise
  stored[952].nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCATED);
  stored[953].nFlags = AEH_FLAG_TEMPLATE;  // the flag reset writes the whole byte
  stored[954].fMw += 0.5f;                 // a magnitude worked out by hand
  stored[954].reserved68[0] = kStoredByHand;
  stored[950].fX += 5.0f;  // a location the program computed before: its own to replace
  AEHRecord timeOnly{};                    // auto-loading's time alone
  std::memcpy(&timeOnly, &made[955], 6);
  timeOnly.nTimeSec = made[955].nTimeSec;
  timeOnly.nTimeUs = made[955].nTimeUs;
  stored[955] = timeOnly;
  for (auto& [m, r] : stored) {
    hypo.m_Rec = r;
    ASSERT_EQ(hypo.PutAEH(m, false), 1) << m;
  }

  CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
  timemark::RecordPlan records(hypo);
  walk(records, run);
  std::map<int, unsigned> named;
  for (const timemark::Replacement& r : records.Replacing()) named[r.n] = r.what;
  // Every part stored by hand that the processing replaces is named, not the location alone.
  EXPECT_EQ(named, (std::map<int, unsigned>{
                       {951, timemark::kReplacesLocation | timemark::kReplacesPicks |
                                 timemark::kReplacesSource},
                       {952, timemark::kReplacesNoiseMark},
                       {953, timemark::kReplacesFlags},
                       {954, timemark::kReplacesSource}}));
  records.Keep({951, 952, 953, 954});
  for (const auto& [m, r] : records.Planned()) run.AddRecord(m, r);
  EXPECT_EQ(timemark::RecordsChanged(run.Plan()), (std::vector<int>{950, 955}));
  EXPECT_EQ(run.Plan().records.front().after.fX, made[950].fX);
  for (const EFR_Record& r : run.Plan().records)
    if (r.number != 955) {
      EXPECT_EQ(r.after.nArrivals, stored[r.number].nArrivals) << r.number;
      EXPECT_EQ(r.after.nFlags, stored[r.number].nFlags) << r.number;
    }
}


// The run's records pass the document's gate once its one question is answered, the answer
// held for the whole run: a record marked as noise keeps its bytes, unasked, when the
// answer is No or when no question named it, and the account names it; Yes lets the
// processing over the mark, which then goes. A location kept by No stays as stored.
TEST_F(TimeMarkWalk, TheGateKeepsANoiseMarkUnlessTheRunsAnswerLetsTheProcessingOverIt) {
  for (const int i : {950, 951, 952, 953, 954, 955})
    exp.WriteEvent(i, synth::Source{static_cast<float>(i % 4), 2, 3});
  Open();
  CAEHypo& hypo = *doc->m_pHypo;
  const std::string journal = RJ_PathFor(exp.dir, exp.name);
  const auto walk = [&](timemark::RecordPlan& records, CEventFileRun& run) {
    CAEWave& wave = *doc->m_pWave;
    ASSERT_TRUE(wave.Load(exp.EventPath(950)));
    wave.m_strPath = exp.EventPath(950);
    wave.m_nEvent = 950;
    ScriptedQuestions questions;
    EXPECT_EQ(Walk(run, records, questions).refusal, timemark::Account::Refusal::None);
  };
  std::map<int, AEHRecord> made;
  {
    ScriptedUi ui;
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    walk(records, run);
    made = records.Planned();
  }
  ASSERT_GT(made[952].nArrivals, 0);
  std::map<int, AEHRecord> stored = made;
  stored[951].fX += 5.0f;  // located by hand elsewhere
  stored[951].reserved68[0] = kStoredByHand;
  stored[952].nArrivals = -1;  // marked as noise
  stored[952].nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCATED);
  for (auto& [m, r] : stored) {
    hypo.m_Rec = r;
    ASSERT_EQ(hypo.PutAEH(m, false), 1) << m;
  }
  enum class Asked { No, Yes, NotAsked };
  for (const Asked asked : {Asked::No, Asked::Yes, Asked::NotAsked}) {
    SCOPED_TRACE(static_cast<int>(asked));
    ScriptedUi ui;  // the gate asks nothing: the run's answer holds
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    walk(records, run);
    std::vector<timemark::Replacement> replacing = records.Replacing();
    ASSERT_EQ(replacing.size(), 2u);
    if (asked == Asked::NotAsked) replacing.clear();
    const timemark::Admission a = timemark::AdmitRecords(
        *doc, records, replacing, asked == Asked::Yes ? IDYES : IDNO);
    for (const auto& [m, r] : records.Planned()) run.AddRecord(m, r);
    EXPECT_TRUE(ui.MessageTexts().empty());
    const std::vector<int> written = timemark::RecordsChanged(run.Plan());
    const bool wrote952 = std::find(written.begin(), written.end(), 952) != written.end();
    if (asked == Asked::Yes) {
      EXPECT_TRUE(a.keptAsNoise.empty());
      EXPECT_TRUE(a.keptAsAnswered.empty());
      EXPECT_TRUE(wrote952);
      EXPECT_EQ(records.Planned().at(952).nArrivals, made[952].nArrivals);
      EXPECT_EQ(records.Planned().at(951).fX, made[951].fX);
      continue;
    }
    // Kept byte for byte: the run writes nothing into it, and says why.
    EXPECT_EQ(a.keptAsNoise, std::vector<int>{952});
    EXPECT_FALSE(wrote952);
    EXPECT_EQ(records.Planned().at(952).nArrivals, -1);
    bool said = false;
    for (const auto& p : ui.PaneTexts())
      said = said || p.text.find("Event 952 is marked as noise") != std::string::npos;
    EXPECT_TRUE(said);
    if (asked == Asked::No) {
      EXPECT_EQ(a.keptAsAnswered, std::vector<int>{951});
      EXPECT_EQ(records.Planned().at(951).fX, stored[951].fX);
    }
  }
}

// A copy of a recording another record holds, written as another number: the set's file of
// 951 moved out and a copy of it put in as 955, the walk from 952 closing the gap writes the
// copy as 954. Record 951, before the walk's start, holds that recording: whether record 954
// is blank or holds another event, the gate asks (naming record 951, its default No), and
// No leaves the event out whole (file and record 954 as they stood), the account naming both. Yes
// over the other event's record lets the second record of the recording through.
TEST_F(TimeMarkWalk, ACopyWrittenAsAnotherNumberIsAskedAboutAsTheRecordItsRecordingHas) {
  for (const int i : {950, 951, 952, 953})
    exp.WriteEvent(i, synth::Source{static_cast<float>(i % 4), 2, 3});
  Open();
  CAEHypo& hypo = *doc->m_pHypo;
  const std::string journal = RJ_PathFor(exp.dir, exp.name);
  std::map<int, AEHRecord> made;
  {
    ScriptedUi ui;
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    ScriptedQuestions questions;
    Walk(run, records, questions);
    made = records.Planned();
  }
  ASSERT_EQ(made.size(), 4u);
  for (auto& [m, r] : made) {
    hypo.m_Rec = r;
    ASSERT_EQ(hypo.PutAEH(m, false), 1) << m;
  }
  fs::rename(exp.EventPath(951), exp.EventPath(955));
  AEHRecord other = made[950];  // an event of another recording
  other.nSecond = static_cast<std::uint8_t>((other.nSecond + 30) % 60);
  other.nTimeUs += 7;
  struct Case {
    const char* name;
    bool blank;  // record 954 is blank; else it holds `other`
    int answer;
    const char* asked;
  };
  const Case cases[] = {
      {"blank, No", true, IDNO, "which catalogue record 951 holds already"},
      {"another event, No", false, IDNO, "Record 951 holds this recording already"},
      {"another event, Yes", false, IDYES, "Record 951 holds this recording already"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    hypo.m_Rec = k.blank ? AEHRecord{} : other;
    ASSERT_EQ(hypo.PutAEH(954, false), 1);
    plat::InvalidateFolderCache();
    CAEWave& wave = *doc->m_pWave;
    ASSERT_TRUE(wave.Load(exp.EventPath(952)));
    wave.m_strPath = exp.EventPath(952);
    wave.m_nEvent = 952;
    ScriptedUi ui;
    ui.ExpectMessage(k.asked, k.answer);
    ScriptedQuestions questions;
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    numbered::NumberingRun numbering(wave.FollowingEventFiles());
    timemark::Settings settings;
    settings.identifier = exp.name;
    settings.folder = exp.dir;
    settings.startAE = 952;
    settings.checkWave = 1;
    const timemark::Account a = timemark::Walk(*doc, numbering, run, records, settings, questions);
    EXPECT_EQ(a.refusal, timemark::Account::Refusal::None);
    EXPECT_TRUE(questions.asked.empty());
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown().front().type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    if (k.answer == IDNO) {
      // No leaves the event out whole: neither its file nor record 954 is written, so no
      // file and record of one number name two recordings.
      EXPECT_TRUE(Targets(run).empty());
      EXPECT_FALSE(records.Planned().contains(954));
      EXPECT_EQ(a.recordsKept, (std::vector<std::pair<int, int>>{{954, 951}}));
      EXPECT_EQ(a.recordsKeptFiles, std::vector<std::string>{"000955.WAV"});
    } else {
      EXPECT_EQ(Targets(run), std::vector<std::string>{"000954.WAV"});
      ASSERT_TRUE(records.Planned().contains(954));
      EXPECT_TRUE(timemark::RecordOfRecording(records.Planned().at(954), wave.m_Identity));
      EXPECT_TRUE(a.recordsKept.empty());
    }
  }
}

// A No to the gate's question on the record leaves the event out whole: no file is written
// or renamed for it and its record stays, so that no file and record of one number name two
// recordings. 952's file is replaced by a copy of 950's, whose record 950 holds. Written
// under its own number (nothing moves), the event is left where it stands and the walk
// goes on past its number. Written as another number (951's file moved out, the walk
// closing the gap), the event after it would take its number, one the run did not plan for
// it: the walk ends with nothing to write, said as the user's answer.
TEST_F(TimeMarkWalk, ANoToTheRecordQuestionLeavesTheEventOutWholeOrTheRunUnwritten) {
  for (const int i : {950, 951, 952, 953, 954})
    exp.WriteEvent(i, synth::Source{static_cast<float>(i % 4), 2, 3});
  Open();
  CAEHypo& hypo = *doc->m_pHypo;
  const std::string journal = RJ_PathFor(exp.dir, exp.name);
  {
    ScriptedUi ui;
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    ScriptedQuestions questions;
    Walk(run, records, questions);
    ASSERT_EQ(records.Planned().size(), 5u);
    for (const auto& [m, r] : records.Planned()) {
      hypo.m_Rec = r;
      ASSERT_EQ(hypo.PutAEH(m, false), 1) << m;
    }
  }
  AEHRecord stored952{};
  ASSERT_TRUE(hypo.GetAEH(952, &stored952));
  fs::copy_file(exp.EventPath(950), exp.EventPath(952), fs::copy_options::overwrite_existing);
  struct Case {
    const char* name;
    bool gap;  // 951's file moved out: 952 is written as 951
  };
  for (const Case& k : {Case{"in place", false}, Case{"moving", true}}) {
    SCOPED_TRACE(k.name);
    if (k.gap) fs::rename(exp.EventPath(951), exp.dir + "/moved-951.WAV");
    plat::InvalidateFolderCache();
    CAEWave& wave = *doc->m_pWave;
    ASSERT_TRUE(wave.Load(exp.EventPath(950)));
    wave.m_strPath = exp.EventPath(950);
    wave.m_nEvent = 950;
    ScriptedUi ui;
    ui.ExpectMessage("Record 950 holds this recording already", IDNO);
    ScriptedQuestions questions;
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    const timemark::Account a = Walk(run, records, questions);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    const int n = k.gap ? 951 : 952;
    ASSERT_FALSE(a.recordsKept.empty());
    EXPECT_EQ(a.recordsKept.front(), std::make_pair(n, 950));
    for (const std::string& target : Targets(run)) EXPECT_NE(target, plat::Format("%06d.WAV", n));
    EXPECT_FALSE(records.Planned().contains(n));
    std::vector<int> took;
    for (const auto& [path, m] : a.took) took.push_back(m);
    if (!k.gap) {
      EXPECT_EQ(a.refusal, timemark::Account::Refusal::None);
      EXPECT_EQ(took, (std::vector<int>{950, 951, 953, 954}));
      EXPECT_EQ(a.recordsKeptFiles, std::vector<std::string>{"000952.WAV"});
      // The file left out on the answer, replaced by another program while a question was
      // up, is read again before the first write: the run then rests on nothing it read.
      EXPECT_EQ(timemark::LeftOutReplacedSince(a), "");
      const std::string held = exp.dir + "/held-952";
      fs::copy_file(exp.EventPath(952), held);
      fs::copy_file(exp.EventPath(953), exp.EventPath(952), fs::copy_options::overwrite_existing);
      plat::InvalidateFolderCache();
      EXPECT_EQ(numbered::FileKey(timemark::LeftOutReplacedSince(a)),
                numbered::FileKey(exp.EventPath(952)));
      fs::rename(held, exp.EventPath(952));
      plat::InvalidateFolderCache();
    } else {
      EXPECT_EQ(a.refusal, timemark::Account::Refusal::KeptAsAnswered);
      EXPECT_TRUE(a.refusedShift);
      EXPECT_EQ(a.refusedEvent, 953);
      EXPECT_EQ(numbered::FileKey(a.refusedFile), numbered::FileKey(exp.EventPath(952)));
    }
    AEHRecord now{};
    ASSERT_TRUE(hypo.GetAEH(952, &now));
    EXPECT_EQ(std::memcmp(&now, &stored952, sizeof now), 0);
  }
}

// A run closing a gap (951's file missing) moves each event's record with it. The Yes to
// moving record 952 over record 951, which describes the missing file's recording, does not
// cover record 953: that record describes a recording no file holds (953's file holds
// another), and record 954 would move over it. It is named in a question of its own.
TEST_F(TimeMarkWalk, AYesToClosingTheGapDoesNotCoverARecordOfARecordingNoFileHolds) {
  for (const int i : {950, 951, 952, 953, 954, 955})
    exp.WriteEvent(i, synth::Source{static_cast<float>(i % 4), 2, 3});
  Open();
  CAEHypo& hypo = *doc->m_pHypo;
  const std::string journal = RJ_PathFor(exp.dir, exp.name);
  {
    ScriptedUi ui;
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    ScriptedQuestions questions;
    Walk(run, records, questions);
    ASSERT_EQ(records.Planned().size(), 6u);
    for (auto [m, r] : records.Planned()) {
      if (m == 953) r.nTimeUs += 500;  // another recording than the file's
      hypo.m_Rec = r;
      ASSERT_EQ(hypo.PutAEH(m, false), 1) << m;
    }
  }
  fs::rename(exp.EventPath(951), exp.dir + "/moved-951.WAV");
  plat::InvalidateFolderCache();
  CAEWave& wave = *doc->m_pWave;
  ASSERT_TRUE(wave.Load(exp.EventPath(950)));
  wave.m_strPath = exp.EventPath(950);
  wave.m_nEvent = 950;
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    ScriptedUi ui;
    ScriptedQuestions questions;
    questions.moveRecordOver = yes;
    CEventFileRun run(*doc, "The time-mark correction", "corrected", journal);
    timemark::RecordPlan records(hypo);
    ASSERT_TRUE(wave.Load(exp.EventPath(950)));
    wave.m_strPath = exp.EventPath(950);
    wave.m_nEvent = 950;
    const timemark::Account a = Walk(run, records, questions);
    if (yes) {
      EXPECT_EQ(questions.asked,
                (std::vector<std::string>{"record 952 over 951", "record 954 over 953"}));
    } else {
      EXPECT_EQ(questions.asked, std::vector<std::string>{"record 952 over 951"});
      EXPECT_EQ(a.refusal, timemark::Account::Refusal::RecordMoveDeclined);
    }
  }
}

}  // namespace

namespace {

// A file skipped in a set with a gap after it: the later events close the gap past the
// skipped file's number, and the run's end names the skipped file as one the run reached
// and left out (the user's answer), not as one it never reached.
TEST_F(TimeMarkWalk, ASkippedFileIsNamedAtTheEndAsLeftOutNotAsUnreached) {
  for (const int i : {950, 951, 952, 954, 955}) exp.WriteEvent(i, synth::Source{1, 2, 3});
  fs::resize_file(exp.EventPath(952), 16);
  Open();
  ScriptedUi ui;
  ScriptedQuestions questions;
  questions.unloadable = timemark::Questions::Unloadable::Skip;
  CEventFileRun run(*doc, "The time-mark correction", "corrected", RJ_PathFor(exp.dir, exp.name));
  timemark::RecordPlan records(*doc->m_pHypo);
  numbered::NumberingRun numbering(doc->m_pWave->FollowingEventFiles());
  timemark::Settings settings;
  settings.identifier = exp.name;
  settings.folder = exp.dir;
  settings.startAE = 950;
  settings.checkWave = 1;
  const timemark::Account a =
      timemark::Walk(*doc, numbering, run, records, settings, questions);
  EXPECT_EQ(questions.asked, std::vector<std::string>{"cannot load 952"});
  std::vector<int> took;
  for (const auto& [path, n] : a.took) took.push_back(n);
  EXPECT_EQ(took, (std::vector<int>{950, 951, 953, 954}));
  for (const std::string& target : Targets(run)) EXPECT_NE(target, "000952.WAV");
  const numbered::NumberingRun::Left left =
      numbering.LeftAtEnd(*doc->m_pWave, nullptr, false, nullptr, false);
  ASSERT_FALSE(left.none);
  // 955 keeps its old file (now also written as 954), 952 was skipped.
  EXPECT_EQ(left.twice, 1);
  EXPECT_EQ(left.leftOut, 1) << "the skipped file is an event the run left out";
  EXPECT_EQ(left.notReached, 0) << "the run reached the skipped file and asked about it";
}

}  // namespace

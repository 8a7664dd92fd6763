// The gate's rules one by one: each decides from the record, the result and the file in
// hand, and asks (a batch once) where the user decides.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aecore/document/SampleCopy_testkit.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

// The gate's rules, reached by its tests (the document's friend).
struct GateRules {
  using Case = CTremviaDoc::GateCase;
  using Solution = CTremviaDoc::GateSolution;
  static bool Read(CTremviaDoc& d, int nAE, AEHRecord* r) { return d.ReadGateRecord(nAE, r); }
  static Case What(CTremviaDoc& d, int nAE, const AEHRecord& result, unsigned parts) {
    AEHRecord stored{};
    const bool exists = d.ReadGateRecord(nAE, &stored);
    return d.WhatIsStored(nAE, result, parts, stored, exists);
  }
  static bool Mark(const AEHRecord& s, bool e, const AEHRecord& w, unsigned p) {
    return CTremviaDoc::GivesMark(s, e, w, p);
  }
  static bool Time(const AEHRecord& s, bool e, const AEHRecord& w, unsigned p) {
    return CTremviaDoc::GivesTime(s, e, w, p);
  }
  static bool Blanking(CTremviaDoc& d, int nAE, int twin, AEHRecord* merged, std::string* why) {
    AEHRecord stored{}, let{};
    let.nIndex = twin;
    const bool exists = d.ReadGateRecord(nAE, &stored);
    return d.AdmitsBlanking(nAE, let, stored, exists, merged, why);
  }
  static bool RunsNotes(CTremviaDoc& d, int nAE, std::string* why) {
    return d.AdmitsRunsNotes(nAE, why);
  }
  static bool FileAsEvent(CTremviaDoc& d, int nAE, Case* c, std::string* why) {
    return d.AdmitsFileAsEvent(nAE, c, why);
  }
  static std::string Stray(const CTremviaDoc& d, int nAE, const Case& c) {
    return d.StrayResultRefusal(nAE, c);
  }
  static std::string MarkWithoutRecord(int nAE, bool exists, unsigned parts) {
    return CTremviaDoc::MarkWithoutRecord(nAE, exists, parts);
  }
  static bool LockRefuses(const AEHRecord& s, const AEHRecord& r, unsigned p) {
    return CTremviaDoc::LockRefuses(s, r, p);
  }
  static bool Recording(CTremviaDoc& d, int nAE, Case* c, std::string* why) {
    return d.AdmitsRecording(nAE, c, why);
  }
  static bool OneRecord(CTremviaDoc& d, int nAE, const Case& c, std::string* why) {
    return d.AdmitsOneRecordPerRecording(nAE, c, why);
  }
  static bool OneSolution(CTremviaDoc& d, int nAE, const AEHRecord& result, unsigned* parts,
                          const Case& c, const AEHRecord& base, AEHRecord* out, Solution* s,
                          std::string* why) {
    return d.AdmitsOneSolution(nAE, result, parts, c, base, out, s, why);
  }
  static void PlaceInTime(const Case& c, unsigned parts, AEHRecord* out) {
    CTremviaDoc::KeepsPlaceInTime(c, parts, out);
  }
  static bool FileSamples(CTremviaDoc& d, int nAE, unsigned parts, const Case& c) {
    return d.AdmitsFileSamples(nAE, parts, c);
  }
  static bool OverNoise(CTremviaDoc& d, int nAE, unsigned parts, const Case& c, AEHRecord* out) {
    return d.AdmitsOverNoiseMark(nAE, parts, c, out);
  }
  static bool NoiseMarkOff(CTremviaDoc& d, int nAE, unsigned parts, const Case& c,
                           AEHRecord* out) {
    return d.AdmitsNoiseMarkOff(nAE, parts, c, out);
  }
  static bool OverHand(CTremviaDoc& d, int nAE, unsigned parts, const Case& c, AEHRecord* out) {
    return d.AdmitsOverHandResult(nAE, parts, c, out);
  }
  static bool NoWorse(CTremviaDoc& d, int nAE, unsigned parts, const Case& c,
                      const AEHRecord& out) {
    return d.AdmitsNoWorseResult(nAE, parts, c, out, Solution{});
  }
  static int Answer(CTremviaDoc& d, int* kept, const std::string& q, const char* forRun,
                    bool* asked) {
    return d.BatchAnswer(kept, q, forRun, asked);
  }
};

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

using testkit::CopySample;

std::string Event(const std::string& dir, int n) {
  return plat::Format("%s/CUBE.00/%06d.WAV", dir.c_str(), n);
}

struct Doc {
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  CAEHypo& h = *doc.m_pHypo;

  void Open(const std::string& file, const std::optional<std::string>& pad) {
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", pad);
    ASSERT_TRUE(doc.OnOpenDocument(file));
  }
  AEHRecord Stored(int i) {
    AEHRecord r{};
    EXPECT_TRUE(h.GetAEH(i, &r));
    return r;
  }
  void Put(int i, AEHRecord r) {
    const AEHRecord current = h.m_Rec;
    r.nIndex = i;
    h.m_Rec = r;
    ASSERT_TRUE(h.PutAEH(i, false));
    h.m_Rec = current;
  }
};

AEHRecord Located() {
  AEHRecord r{};
  r.nYear = 24, r.nMonth = 5, r.nDay = 1, r.nHour = 10, r.nMinute = 0, r.nSecond = 37;
  r.nTimeSec = 3637;
  r.nTimeUs = 123456;
  r.nArrivals = 6;
  r.fX = r.fY = r.fZ = 20.0f;
  return r;
}

// Event `from`'s recording saved again in the copy `dir` as event `as`: two files of one
// recording, which the catalogue tells by its start.
void SaveRecordingAs(const std::string& dir, int from, int as) {
  Doc w;
  w.Open(Event(dir, from), dir + "/Cube.pad");
  w.doc.m_pWave->SetFileSet("CUBE", dir, from, 0);
  ASSERT_TRUE(w.doc.m_pWave->SaveNumbered(as, 0));
}

}  // namespace

// What is stored, told by what the record would hold: a mark or an event time given by a
// whole record or flags counts as one given by name; a relocation gives neither, and a
// record the catalogue does not hold yet compares with nothing.
TEST(GateRules, WhatIsStoredTellsMarksAndTimesByWhatTheRecordWouldHold) {
  const AEHRecord s = Located();
  struct Case {
    const char* name;
    bool exists;
    unsigned parts;
    void (*change)(AEHRecord*);
    bool mark, time;
  };
  const Case cases[] = {
      {"a relocation", true, AEH_PARTS_LOCATE, [](AEHRecord* r) { r->fX += 1.0f; }, false, false},
      {"a noise mark named", true, AEH_PART_NOISE, [](AEHRecord* r) { r->nArrivals = -1; }, true,
       false},
      {"noise carried in a whole record", true, AEH_PART_RECORD,
       [](AEHRecord* r) { r->nArrivals = -1; }, true, false},
      {"the lock carried in the flags", true, AEH_PART_FLAGS,
       [](AEHRecord* r) { r->nFlags |= AEH_FLAG_LOCKED; }, true, false},
      {"EM set in the flags", true, AEH_PART_FLAGS, [](AEHRecord* r) { r->nFlags |= AEH_FLAG_EM; },
       true, false},
      {"the start moved by a microsecond in a whole record", true, AEH_PART_RECORD,
       [](AEHRecord* r) { ++r->nTimeUs; }, false, true},
      {"the calendar moved a day in a whole record", true, AEH_PART_RECORD,
       [](AEHRecord* r) { ++r->nDay; }, false, true},
      {"no record yet: a whole record with noise", false, AEH_PART_RECORD,
       [](AEHRecord* r) { r->nArrivals = -1; }, false, false},
      {"no record yet: the event time named", false, AEH_PART_TIME, [](AEHRecord*) {}, false, true},
  };
  for (const Case& c : cases) {
    AEHRecord w = s;
    c.change(&w);
    EXPECT_EQ(GateRules::Mark(s, c.exists, w, c.parts), c.mark) << c.name;
    EXPECT_EQ(GateRules::Time(s, c.exists, w, c.parts), c.time) << c.name;
  }
  // A noise mark taken off (a whole record over a record marked noise) is a mark too.
  AEHRecord noise = s;
  noise.nArrivals = -1;
  EXPECT_TRUE(GateRules::Mark(noise, true, s, AEH_PART_RECORD));
}

// The lock: a locked record, or a result that says locked, takes only the lock flag; a lock
// or EM mark alone needs a record to mark. A noise mark on a record not there yet is the
// event's own verdict and passes this rule.
TEST(GateRules, ALockedRecordTakesOnlyTheLockAndAMarkNeedsARecord) {
  AEHRecord open = Located(), locked = Located();
  locked.nFlags |= AEH_FLAG_LOCKED;
  EXPECT_TRUE(GateRules::LockRefuses(locked, open, AEH_PARTS_LOCATE));
  EXPECT_TRUE(GateRules::LockRefuses(open, locked, AEH_PART_RECORD));
  EXPECT_TRUE(GateRules::LockRefuses(locked, open, AEH_PART_NOISE));
  EXPECT_FALSE(GateRules::LockRefuses(locked, open, AEH_PART_LOCK));
  EXPECT_FALSE(GateRules::LockRefuses(open, open, AEH_PARTS_PROCESS));

  EXPECT_EQ(GateRules::MarkWithoutRecord(7, false, AEH_PART_LOCK),
            "Event 7 has no catalogue record yet: nothing is marked.");
  EXPECT_FALSE(GateRules::MarkWithoutRecord(7, false, AEH_PART_EM).empty());
  EXPECT_FALSE(GateRules::MarkWithoutRecord(7, false, AEH_PART_LOCK | AEH_PART_EM).empty());
  EXPECT_TRUE(GateRules::MarkWithoutRecord(7, false, AEH_PART_NOISE).empty());
  EXPECT_TRUE(GateRules::MarkWithoutRecord(7, true, AEH_PART_LOCK).empty());
}

// A run's end blanks a record only when the record it names describes the same recording
// (calendar and microseconds), the record holds an event and is not locked.
TEST(GateRules, ARecordIsBlankedOnlyWhenAnotherDescribesItsRecording) {
  const std::string dir = CopySample("gate_blank");
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
  AEHRecord copy = d.Stored(5);
  copy.nTimeSec += 7;  // a time-mark correction moves the seconds count only
  d.Put(15, copy);
  AEHRecord merged{};
  std::string why;
  ASSERT_TRUE(GateRules::Blanking(d.doc, 15, 5, &merged, &why)) << why;
  EXPECT_TRUE(AEH_IsBlank(merged));
  EXPECT_EQ(merged.nIndex, 15);
  EXPECT_FALSE(GateRules::Blanking(d.doc, 15, 6, &merged, &why));
  EXPECT_EQ(why, "Record 15 is not blanked: record 6 does not describe its recording, and no "
                 "record would.");
  EXPECT_FALSE(GateRules::Blanking(d.doc, 15, 15, &merged, &why));
  EXPECT_FALSE(GateRules::Blanking(d.doc, 40, 5, &merged, &why));
  EXPECT_EQ(why, "Record 40 holds no event: nothing is blanked.");
  copy.nFlags |= AEH_FLAG_LOCKED;
  d.Put(15, copy);
  EXPECT_FALSE(GateRules::Blanking(d.doc, 15, 5, &merged, &why));
  EXPECT_EQ(why, "Record 15 is locked: it is not blanked.");
  EXPECT_EQ(d.ui.MessageTexts().size(), 0u);
}

// While a run's note stands, the records its plan writes take no store (the run could be
// neither finished nor put back); the others do.
TEST(GateRules, ARecordARunsNotePlansToWriteTakesNoStore) {
  const std::string dir = CopySample("gate_note");
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
  EFR_Journal j;
  j.command = "The test run";
  j.verb = "written";
  j.owner = plat::WriterOwner();
  j.catalogue = dir + "/Cube.aeh";
  j.sensors = d.h.m_nSensors;
  j.length = d.h.GetNumAE();
  EFR_Record r;
  r.number = 4;
  r.existed = true;
  r.before = d.Stored(4);
  r.after = r.before;
  r.after.fX += 1.0f;
  j.records.push_back(r);
  const std::string note = EFR_CatalogueJournal(dir + "/Cube.pad");
  std::string why;
  EXPECT_TRUE(GateRules::RunsNotes(d.doc, 4, &why));
  ASSERT_TRUE(EFR_WriteJournal(note, j, &why)) << why;
  EXPECT_FALSE(GateRules::RunsNotes(d.doc, 4, &why));
  EXPECT_NE(why.find("Record 4 is not stored: the note " + note), std::string::npos) << why;
  why.clear();
  EXPECT_TRUE(GateRules::RunsNotes(d.doc, 5, &why));
  EXPECT_TRUE(why.empty());
  fs::remove(note);
  EXPECT_TRUE(GateRules::RunsNotes(d.doc, 4, &why));
}

// A result that is neither the waveform in hand's nor a rework of the record as stored is
// refused, with the reason that fits what is missing.
TEST(GateRules, AStrayResultIsRefusedWithTheReasonThatFitsIt) {
  const std::string dir = CopySample("gate_stray");
  Doc d;
  d.Open(Event(dir, 3), dir + "/Cube.pad");
  struct Row {
    bool exists, blank, loaded, marks, sameArrivals;
    const char* said;
  };
  const Row rows[] = {
      {true, true, true, false, false, "Record 9 holds no event (a blank record): nothing is stored."},
      {false, false, false, false, false, "No AE event is loaded: nothing is stored in the catalogue."},
      {true, false, false, true, false, "No AE event is loaded: nothing is stored in the catalogue."},
      {true, false, false, false, false,
       "Record 9: the result holds arrivals the record does not; nothing is stored."},
      {false, false, true, false, false, "Record 9 holds no event: nothing is stored."},
      {true, false, true, true, true,
       "Record 9: a mark is given on the page that shows its event, not by a run over the "
       "catalogue; nothing is stored."},
      {true, false, true, false, false, "Record 9 is not that of event 3 in hand: nothing is stored."},
  };
  for (const Row& r : rows) {
    GateRules::Case c;
    c.exists = r.exists;
    c.stored = r.blank ? AEHRecord{} : Located();
    c.loaded = r.loaded;
    c.marks = r.marks;
    c.sameArrivals = r.sameArrivals;
    EXPECT_EQ(GateRules::Stray(d.doc, 9, c), r.said);
  }
}

// The file in hand is stored only as the event its header holds, of this experiment's set:
// asked each time outside a batch; a batch asks once and says its No for the events after.
TEST(GateRules, AFileIsStoredOnlyAsTheEventItsHeaderHolds) {
  const std::string dir = CopySample("gate_file");
  fs::copy_file(Event(dir, 5), Event(dir, 8), fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(Event(dir, 8), dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  GateRules::Case c = GateRules::What(d.doc, 8, d.h.m_Rec, AEH_PARTS_PROCESS);
  ASSERT_TRUE(c.inHand);
  std::string why = "unset";
  d.ui.ExpectMessage("is named as event 8, but its header says it holds event 5", IDNO);
  EXPECT_FALSE(GateRules::FileAsEvent(d.doc, 8, &c, &why));
  EXPECT_TRUE(why.empty());  // the user's No needs no word
  EXPECT_TRUE(c.identityAsked);
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("is named as event 8, but its header says it holds event 5", IDNO);
  EXPECT_FALSE(GateRules::FileAsEvent(d.doc, 8, &c, &why));
  EXPECT_FALSE(GateRules::FileAsEvent(d.doc, 8, &c, &why));
  EXPECT_EQ(why, "Event 8: its file holds event 5 by its header; nothing is stored.");
  d.doc.EndSaveBatch();
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("is named as event 8, but its header says it holds event 5", IDYES);
  EXPECT_TRUE(GateRules::FileAsEvent(d.doc, 8, &c, &why));
  EXPECT_TRUE(GateRules::FileAsEvent(d.doc, 8, &c, &why));
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.ui.MessageTexts().size(), 3u);
}

// A run's account names only the records it wrote. A copy of event 5's file named as 21,
// past the catalogue's 20 records (file 20 there, so the numbers between were not skipped
// by the recorder): the Yes to storing it as a second record of that recording is given,
// then the No to the blank record before it keeps the record from being written. It is not
// named among the records stored from files of other recordings, nor as a second record.
TEST(GateRules, ARecordKeptAfterTheYesAboutItsRecordingIsNotNamedAsStored) {
  const std::string dir = CopySample("gate_other_kept");
  fs::copy_file(Event(dir, 6), Event(dir, 20), fs::copy_options::overwrite_existing);
  fs::copy_file(Event(dir, 5), Event(dir, 21), fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(Event(dir, 21), dir + "/Cube.pad");
  ASSERT_EQ(d.h.GetNumAE(), 20);
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  const std::string before = testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh");
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("is named as event 21, but its header says it holds event 5", IDYES);
  d.ui.ExpectMessage("which catalogue record 5 holds already", IDYES);
  d.ui.ExpectMessage("lies beyond the end of the catalogue", IDNO);
  AEHRecord planned{};
  EXPECT_FALSE(d.doc.AdmitPlannedRecord(21, d.h.m_Rec, AEH_PARTS_PROCESS, 20, &planned));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.doc.BatchOtherRecordings(), "");
  EXPECT_TRUE(d.doc.TakeTwoRecordPairs().empty());
  d.doc.EndSaveBatch();
  EXPECT_EQ(testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh"), before);
}

// A file of another recording than the one record nAE was stored from (here its start one
// microsecond apart) replaces the record only when the user says so; a batch asks once,
// saying that its answer holds for the run, and its account names the records.
TEST(GateRules, AFileOfAnotherRecordingIsStoredOnlyWhenTheUserSaysSo) {
  const std::string dir = CopySample("gate_recording");
  Doc d;
  d.Open(Event(dir, 3), dir + "/Cube.pad");
  AEHRecord three = d.Stored(3);
  ++three.nTimeUs;
  d.Put(3, three);
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  GateRules::Case c = GateRules::What(d.doc, 3, d.h.m_Rec, AEH_PARTS_PROCESS);
  ASSERT_TRUE(c.inHand);
  EXPECT_FALSE(c.describes);
  std::string why;
  d.ui.ExpectMessage("but catalogue record 3 was stored from a recording of", IDNO);
  EXPECT_FALSE(GateRules::Recording(d.doc, 3, &c, &why));
  EXPECT_TRUE(why.empty());
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("(The answer holds for every such file of this run.)", IDYES);
  c.identityAsked = false;
  EXPECT_TRUE(GateRules::Recording(d.doc, 3, &c, &why));
  c.identityAsked = false;
  EXPECT_TRUE(GateRules::Recording(d.doc, 3, &c, &why));
  EXPECT_EQ(d.doc.BatchOtherRecordings(), "; records 3 and 3 stored from files of other recordings");
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.ui.MessageTexts().size(), 2u);
  // The record of the file's own recording: nothing to ask.
  --three.nTimeUs;
  d.Put(3, three);
  c = GateRules::What(d.doc, 3, d.h.m_Rec, AEH_PARTS_PROCESS);
  EXPECT_TRUE(c.describes);
  EXPECT_TRUE(GateRules::Recording(d.doc, 3, &c, &why));
  EXPECT_EQ(d.ui.MessageTexts().size(), 2u);
}

// One recording, one record: a file whose recording another record holds (found by its
// start) is stored as a second record only when the user says so; a batch asks once and
// its end names each pair its Yes let through.
TEST(GateRules, ARecordingHeldByAnotherRecordTakesASecondOnlyWhenTheUserSaysSo) {
  const std::string dir = CopySample("gate_two");
  ASSERT_NO_FATAL_FAILURE(SaveRecordingAs(dir, 3, 13));  // event 3's recording, as event 13
  Doc d;
  d.Open(Event(dir, 13), dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  const GateRules::Case c = GateRules::What(d.doc, 13, d.h.m_Rec, AEH_PARTS_PROCESS);
  ASSERT_TRUE(c.inHand);
  std::string why;
  d.ui.ExpectMessage("which catalogue record 3 holds already. Store its result as record 13 too "
                     "(two records of one recording)?",
                     IDNO);
  EXPECT_FALSE(GateRules::OneRecord(d.doc, 13, c, &why));
  EXPECT_TRUE(why.empty());
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("(two records of one recording)? (The answer holds for every such file of "
                     "this run.)",
                     IDYES);
  EXPECT_TRUE(GateRules::OneRecord(d.doc, 13, c, &why));
  d.ui.ExpectMessage("The run's Yes to two records of one recording let one such record through: "
                     "record 13 (as record 3).",
                     IDOK);
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
}

// A file of another recording than the record it is stored over, whose recording a third
// record holds already: the one question over the record names that record too (its
// default No), and a Yes to it is the Yes to a second record of the recording, asked no
// more and named at the batch's end.
TEST(GateRules, AQuestionOverAnotherRecordingNamesTheRecordThatHoldsTheFilesRecording) {
  const std::string dir = CopySample("gate_other_and_two");
  ASSERT_NO_FATAL_FAILURE(SaveRecordingAs(dir, 3, 13));  // event 3's recording, as event 13
  Doc d;
  d.Open(Event(dir, 13), dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  d.Put(13, Located());  // another recording's record
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    GateRules::Case c = GateRules::What(d.doc, 13, d.h.m_Rec, AEH_PARTS_PROCESS);
    ASSERT_TRUE(c.inHand);
    ASSERT_FALSE(c.describes);
    std::string why;
    d.doc.BeginSaveBatch();
    d.ui.ExpectMessage("but catalogue record 13 was stored from a recording of", answer);
    const std::size_t before = d.ui.Shown().size();
    EXPECT_EQ(GateRules::Recording(d.doc, 13, &c, &why), answer == IDYES);
    ASSERT_EQ(d.ui.Shown().size(), before + 1);
    const plat::testing::ShownPrompt& asked = d.ui.Shown().back();
    EXPECT_NE(asked.text.find("Record 3 holds this recording already: Yes makes record 13 a "
                              "second record of it."),
              std::string::npos)
        << asked.text;
    EXPECT_EQ(asked.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    EXPECT_EQ(c.holder, 3);
    if (answer == IDYES) {
      EXPECT_TRUE(GateRules::OneRecord(d.doc, 13, c, &why));  // asked already
      d.ui.ExpectMessage("let one such record through: record 13 (as record 3).", IDOK);
    }
    d.doc.EndSaveBatch();
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
}

// One solution per record: picks that are not the stored location's arrivals take the
// location (and what was made with it) off and are judged as a store of all of it; flags
// claim a location only where the record holds one.
TEST(GateRules, ARecordStoredHoldsOneSolution) {
  const std::string dir = CopySample("gate_solution");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  const AEHRecord stored = d.Stored(7);
  ASSERT_TRUE(d.h.IsLocated(stored));
  AEHRecord picks = stored;
  picks.fTime[0] += 5.0f;
  unsigned parts = AEH_PART_PICKS;
  const GateRules::Case c = GateRules::What(d.doc, 7, picks, parts);
  AEHRecord out = d.doc.MergedRecord(stored, picks, parts);
  GateRules::Solution s;
  std::string why;
  ASSERT_TRUE(GateRules::OneSolution(d.doc, 7, picks, &parts, c, stored, &out, &s, &why));
  EXPECT_TRUE(s.picksOverLocation);
  EXPECT_EQ(parts & (AEH_PART_LOCATION | AEH_PART_SOURCE | AEH_PART_MECHANISM),
            AEH_PART_LOCATION | AEH_PART_SOURCE | AEH_PART_MECHANISM);
  EXPECT_EQ(out.nArrivals, 0);
  EXPECT_FALSE(out.nFlags & AEH_FLAG_LOCATED);
  // The same picks as stored keep it.
  parts = AEH_PART_PICKS;
  out = d.doc.MergedRecord(stored, stored, parts);
  s = {};
  ASSERT_TRUE(GateRules::OneSolution(d.doc, 7, stored, &parts, c, stored, &out, &s, &why));
  EXPECT_FALSE(s.picksOverLocation);
  EXPECT_EQ(out.nArrivals, stored.nArrivals);
  // The located flag set anew over a record that holds no location.
  AEHRecord bare = stored;
  bare.nArrivals = 0;
  bare.nFlags = 0;
  GateRules::Case none = c;
  none.stored = bare;
  AEHRecord flags = bare;
  flags.nFlags = AEH_FLAG_LOCATED | AEH_FLAG_EM;
  parts = AEH_PART_FLAGS;
  out = d.doc.MergedRecord(bare, flags, parts);
  ASSERT_TRUE(out.nFlags & AEH_FLAG_LOCATED);
  ASSERT_TRUE(GateRules::OneSolution(d.doc, 7, flags, &parts, none, bare, &out, &s, &why));
  EXPECT_EQ(out.nFlags & (AEH_FLAG_LOCATED | AEH_FLAG_EM), AEH_FLAG_EM);
  EXPECT_EQ(d.ui.MessageTexts().size(), 0u);
}

// A record of the file's very recording keeps its place on the catalogue's time axis (which
// "AE time correction" may have moved from the files' clock); any other keeps the result's.
TEST(GateRules, ARecordOfTheSameRecordingKeepsItsTime) {
  GateRules::Case c;
  c.stored = Located();
  c.inHand = c.describes = true;
  AEHRecord out = Located();
  out.nTimeSec += 3600;
  out.nTimeUs = 7;
  GateRules::PlaceInTime(c, AEH_PARTS_PICK, &out);
  EXPECT_EQ(out.nTimeSec, c.stored.nTimeSec);
  EXPECT_EQ(out.nTimeUs, c.stored.nTimeUs);
  for (const bool describes : {true, false}) {
    c.describes = describes;
    AEHRecord moved = Located();
    moved.nTimeSec += 3600;
    GateRules::PlaceInTime(c, describes ? AEH_PARTS_LOCATE : AEH_PARTS_PICK, &moved);
    EXPECT_EQ(moved.nTimeSec, Located().nTimeSec + 3600) << describes;
  }
}

// A file shorter than its header says gives zeros for what it lacks: its result replaces
// stored values only when the user says so; a batch keeps the record and counts it.
TEST(GateRules, AShortFileReplacesStoredValuesOnlyWhenTheUserSaysSo) {
  const std::string dir = CopySample("gate_short");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  const GateRules::Case c = GateRules::What(d.doc, 7, d.h.m_Rec, AEH_PARTS_PROCESS);
  EXPECT_TRUE(GateRules::FileSamples(d.doc, 7, AEH_PARTS_PROCESS, c));
  d.doc.m_pWave->m_bShort = true;
  d.ui.ExpectMessage("is shorter than its header says", IDNO);
  EXPECT_FALSE(GateRules::FileSamples(d.doc, 7, AEH_PARTS_PROCESS, c));
  d.ui.ExpectMessage("is shorter than its header says", IDYES);
  EXPECT_TRUE(GateRules::FileSamples(d.doc, 7, AEH_PARTS_PROCESS, c));
  EXPECT_TRUE(GateRules::FileSamples(d.doc, 7, AEH_PART_LOCK, c));  // nothing from samples
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(GateRules::FileSamples(d.doc, 7, AEH_PARTS_PROCESS, c));
  EXPECT_EQ(d.doc.BatchKept(), 1);
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
}

// A record marked as noise takes a result of processing only after a question that names
// the mark, whose Yes takes the mark off; a batch keeps the record unasked and names it in
// its account. The mark's own store, and a store that leaves the record as marked, pass.
TEST(GateRules, ANoiseMarkedRecordTakesAResultOnlyWhenAQuestionNamedTheMark) {
  const std::string dir = CopySample("gate_noise");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Cube.pad");
  const int covered = d.Stored(7).nArrivals;
  AEHRecord mark = d.h.m_Rec;
  mark.nArrivals = -1;
  ASSERT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_NOISE));
  const AEHRecord marked = d.Stored(7);
  ASSERT_EQ(marked.nArrivals, -1);
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  const AEHRecord result = d.h.m_Rec;
  ASSERT_GT(result.nArrivals, 3);
  const auto judge = [&](const AEHRecord& r, unsigned parts, AEHRecord* out) {
    const GateRules::Case c = GateRules::What(d.doc, 7, r, parts);
    *out = d.doc.MergedRecord(c.stored, r, parts);
    return GateRules::OverNoise(d.doc, 7, parts, c, out);
  };
  const char* question = "Event 7 is marked as noise (record 7 holds the mark). Stored, this "
                         "result takes the noise mark off the record";
  struct Row {
    const char* what;
    unsigned parts;
    int answer;  // 0: nothing asked
    bool admits;
    int arrivals;  // the record to store, when admitted
  };
  const Row rows[] = {
      {"processing, No", AEH_PARTS_PROCESS, IDNO, false, 0},
      {"processing, Yes", AEH_PARTS_PROCESS, IDYES, true, result.nArrivals},
      {"picks alone, Yes: the mark goes with them", AEH_PARTS_PICK, IDYES, true, 0},
      {"a mechanism alone, No", AEH_PART_MECHANISM, IDNO, false, 0},
      {"the mark taken off by its own store: the count it covered comes back",
       AEH_PART_NOISE, 0, true, covered},
      {"the event's time alone", AEH_PART_TIME, 0, true, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    AEHRecord given = result;
    if (r.parts == AEH_PART_NOISE) given.nArrivals = 0;
    if (r.parts == AEH_PART_MECHANISM) given.nMecType = 3;
    if (r.answer) d.ui.ExpectMessage(question, r.answer);
    AEHRecord out{};
    EXPECT_EQ(judge(given, r.parts, &out), r.admits);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    if (r.admits) {
      EXPECT_EQ(out.nArrivals, r.arrivals);
    }
  }
  // The record as stored again (a resave under its own number) replaces nothing.
  AEHRecord out{};
  EXPECT_TRUE(judge(marked, AEH_PARTS_PROCESS, &out));
  const std::size_t asked = d.ui.MessageTexts().size();
  // A batch keeps the mark unasked and says which records it kept.
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(judge(result, AEH_PARTS_PROCESS, &out));
  EXPECT_EQ(d.doc.BatchNoiseKept(), "; record 7 kept as noise");
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.MessageTexts().size(), asked);
  ASSERT_FALSE(d.ui.PaneTexts().empty());
  EXPECT_EQ(d.ui.PaneTexts().back().text, "Event 7 is marked as noise: its record is kept as it is.");
  // Through the whole gate, in a batch as auto-loading stores: the record's bytes as marked,
  // no failure counted.
  const std::string before = testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh");
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(d.doc.StoreEventRecord(result, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.doc.BatchFailures(), 0);
  EXPECT_EQ(d.doc.BatchKept(), 0);  // no better result kept: the mark is
  d.doc.EndSaveBatch();
  EXPECT_EQ(testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh"), before);
  EXPECT_EQ(d.ui.MessageTexts().size(), asked);

  // Over a mark that covers a location, picks alone (other picks than those it was made
  // from) take that location off with the mark, and the question says so.
  d.ui.ExpectMessage(question, IDYES);
  ASSERT_TRUE(d.doc.StoreEventRecord(result, AEH_PARTS_PROCESS));
  ASSERT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_NOISE));
  ASSERT_NE(d.Stored(7).fX, 0.0f);
  AEHRecord picks = result;
  picks.fTime[0] += 1.0f;
  d.ui.ExpectMessage(", and its location, Mw, Fc and mechanism with it", IDYES);
  EXPECT_TRUE(judge(picks, AEH_PARTS_PICK, &out));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(out.nArrivals, 0);
  EXPECT_EQ(std::vector<float>({out.fX, out.fY, out.fZ, out.fT0}),
            std::vector<float>({0.0f, 0.0f, 0.0f, 0.0f}));
}

// A noise mark taken off gives the record back the count the mark covered, unasked. A mark
// that kept no count (an older catalogue's) goes over a record that holds a location only
// with that location, and only when the user says so; over a record without one it goes
// unasked.
TEST(GateRules, ANoiseMarkTakenOffGivesBackItsCountOrAsksToTakeTheLocationOff) {
  const std::string dir = CopySample("gate_noise_off");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Cube.pad");
  AEHRecord kept = Located();
  kept.nArrivals = -1;
  kept.reserved65[0] = 0x4E;  // as a mark stored by the program over a count of 6
  kept.reserved65[1] = 6;
  AEHRecord older = kept;
  older.reserved65[0] = older.reserved65[1] = 0;
  AEHRecord bare = older;
  bare.fX = bare.fY = bare.fZ = 0.0f;
  const char* question = "Event 7 was marked as noise where its record kept no count";
  struct Row {
    const char* what;
    AEHRecord stored;
    int answer;  // 0: nothing asked
    bool admits;
    int arrivals;
    float x;
  };
  const Row rows[] = {
      {"a mark that kept its count", kept, 0, true, 6, 20.0f},
      {"an older mark over a location, No", older, IDNO, false, 0, 0.0f},
      {"an older mark over a location, Yes", older, IDYES, true, 0, 0.0f},
      {"an older mark over no location", bare, 0, true, 0, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    d.Put(7, r.stored);
    AEHRecord off = r.stored;
    off.nArrivals = 0;
    const GateRules::Case c = GateRules::What(d.doc, 7, off, AEH_PART_NOISE);
    AEHRecord out = d.doc.MergedRecord(c.stored, off, AEH_PART_NOISE);
    if (r.answer) d.ui.ExpectMessage(question, r.answer);
    EXPECT_EQ(GateRules::NoiseMarkOff(d.doc, 7, AEH_PART_NOISE, c, &out), r.admits);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    if (!r.admits) continue;
    EXPECT_EQ(out.nArrivals, r.arrivals);
    EXPECT_EQ(out.fX, r.x);
    EXPECT_EQ(out.reserved65[0] | out.reserved65[1], 0);  // an unmarked record covers nothing
  }
}

// A worse result (here no location over a stored one) replaces the stored record only when
// the user says so; a batch keeps it unasked and counts it.
TEST(GateRules, AWorseResultReplacesAStoredOneOnlyWhenTheUserSaysSo) {
  const std::string dir = CopySample("gate_worse");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  const AEHRecord stored = d.Stored(7);
  AEHRecord failed = stored;
  failed.nArrivals = 2;
  const GateRules::Case c = GateRules::What(d.doc, 7, failed, AEH_PARTS_LOCATE);
  EXPECT_TRUE(GateRules::NoWorse(d.doc, 7, AEH_PARTS_LOCATE, c, stored));
  // The question names what its Yes takes from the record.
  d.ui.ExpectMessage("this result is not located (2 arrivals). Stored, it takes from the record "
                     "its location, Mw, Fc and mechanism. Replace the stored record?",
                     IDYES);
  EXPECT_TRUE(GateRules::NoWorse(d.doc, 7, AEH_PARTS_LOCATE, c, failed));
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(GateRules::NoWorse(d.doc, 7, AEH_PARTS_LOCATE, c, failed));
  EXPECT_EQ(d.doc.BatchKept(), 1);
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
}

// A batch's answer: outside a batch every question is asked; in a batch the first is asked
// (saying that the answer holds for the run) and its answer given for the rest.
TEST(GateRules, ABatchAsksOnceAndKeepsItsAnswer) {
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  int kept = 0;
  bool asked = false;
  ui.ExpectMessage("Store it?", IDNO);
  ui.ExpectMessage("Store it?", IDYES);
  EXPECT_EQ(GateRules::Answer(doc, &kept, "Store it?", " For the run.", &asked), IDNO);
  EXPECT_TRUE(asked);
  EXPECT_EQ(GateRules::Answer(doc, &kept, "Store it?", " For the run.", &asked), IDYES);
  EXPECT_EQ(kept, 0);
  doc.BeginSaveBatch();
  ui.ExpectMessage("Store it? For the run.", IDYES);
  EXPECT_EQ(GateRules::Answer(doc, &kept, "Store it?", " For the run.", &asked), IDYES);
  EXPECT_TRUE(asked);
  EXPECT_EQ(GateRules::Answer(doc, &kept, "Store it?", " For the run.", &asked), IDYES);
  EXPECT_FALSE(asked);
  doc.EndSaveBatch();
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<std::string>{"Store it?", "Store it?", "Store it? For the run."}));
}

namespace {

constexpr unsigned kHandAll =
    AEH_PART_PICKS | AEH_PART_LOCATION | AEH_PART_SOURCE | AEH_PART_MECHANISM;

// A result stored by hand (outside any command's batch) marks, in header byte 68, the parts it
// stores; a command's result (in its batch) that would replace one of them is admitted only
// where the command's one question named the record and was answered Yes, the parts it
// replaced then no longer marked; No, the batch's answer from its start, keeps the record and
// names it. A command over one record asks, its default button No. The program's own
// processing marks nothing, and an older catalogue's records hold no mark.
TEST(GateRules, AResultStoredByHandIsReplacedOnlyWhereACommandsQuestionNamedIt) {
  const std::string dir = CopySample("gate_hand");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Cube.pad");
  EXPECT_EQ(CTremviaDoc::HandParts(d.Stored(7)), 0u);
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));  // the program's store
  EXPECT_EQ(CTremviaDoc::HandParts(d.Stored(7)), 0u);
  // AEH by hand of the result as the program stored it changes nothing: nothing is marked.
  ASSERT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.Stored(7).reserved68[0], 0u);
  // A record holding every part as stored by hand (a mechanism too).
  AEHRecord all = d.Stored(7);
  all.nMecType = 1;
  all.fStrike = 30.0f;
  all.reserved68[0] = kHandAll;
  d.Put(7, all);
  const AEHRecord hand = d.Stored(7);
  ASSERT_TRUE(d.h.IsLocated(hand));
  ASSERT_EQ(CTremviaDoc::HandParts(hand), kHandAll);
  std::uint8_t header[AEH_HEADER_SIZE];
  AEH_EncodeHeader(hand, header);
  EXPECT_EQ(header[68], kHandAll);
  AEHRecord foreign = hand;  // a byte another program left there is no such mark
  foreign.reserved68[0] = 0x81;
  EXPECT_EQ(CTremviaDoc::HandParts(foreign), 0u);

  AEHRecord moved = hand;  // a processing that places the event elsewhere
  moved.fX += 0.5f;
  moved.fT0 += 0.1f;
  AEHRecord peak = hand;  // a rework that replaces nothing stored by hand
  peak.nPeakLevel = static_cast<std::int8_t>(peak.nPeakLevel + 4);
  AEHRecord noMechanism = moved;  // a located result that holds no mechanism
  noMechanism.nMecType = 0;
  noMechanism.fStrike = 0.0f;
  AEHRecord nothing{};  // AEH with nothing processed: not located, no arrivals
  std::memcpy(&nothing, &hand, 6);
  nothing.nTimeSec = hand.nTimeSec;
  nothing.nTimeUs = hand.nTimeUs;
  nothing.fMw = nothing.fMw2 = AEH_MAG_UNKNOWN;
  enum class Held { Outside, No, YesNamed, YesOthers, Ask };
  struct Row {
    const char* what;
    Held held;
    unsigned storedHand;  // header byte 68 of the stored record
    const AEHRecord* result;
    unsigned parts;
    int asked;  // the answer to the question asked at the store; 0: none asked
    bool admits;
    unsigned handAfter;  // header byte 68 of the record to store
  };
  const Row rows[] = {
      {"a store by hand marks what it stores and changes", Held::Outside, 0, &moved,
       AEH_PARTS_LOCATE, 0, true, AEH_PART_LOCATION},
      {"a store by hand over one by hand", Held::Outside, kHandAll, &moved, AEH_PARTS_LOCATE, 0,
       true, kHandAll},
      {"a store by hand of the record as stored marks nothing", Held::Outside, 0, &hand,
       AEH_PARTS_PROCESS, 0, true, 0},
      {"a store by hand marks no mechanism it does not hold", Held::Outside, 0, &noMechanism,
       AEH_PARTS_PROCESS, 0, true, AEH_PART_LOCATION},
      {"a store by hand of nothing processed marks nothing, and takes the marks of what it "
       "takes off",
       Held::Outside, kHandAll, &nothing, AEH_PARTS_PROCESS, 0, true, 0},
      {"a store by hand over a byte that is no set of marks", Held::Outside, 0xff, &moved,
       AEH_PARTS_LOCATE, 0, true, AEH_PART_LOCATION},
      {"a command's result over a byte that is no set of marks", Held::No, 0xff, &moved,
       AEH_PARTS_LOCATE, 0, true, 0},
      {"a command's result, its question answered No", Held::No, kHandAll, &moved,
       AEH_PARTS_LOCATE, 0, false, 0},
      {"a command's result, Yes to a question naming the record", Held::YesNamed, kHandAll,
       &moved, AEH_PARTS_LOCATE, 0, true, kHandAll & ~AEH_PART_LOCATION},
      {"a command's result, Yes to a question naming other records", Held::YesOthers, kHandAll,
       &moved, AEH_PARTS_LOCATE, 0, false, 0},
      {"a command over one record, asked, No", Held::Ask, kHandAll, &moved, AEH_PARTS_LOCATE,
       IDNO, false, 0},
      {"a command over one record, asked, Yes", Held::Ask, kHandAll, &moved, AEH_PARTS_LOCATE,
       IDYES, true, kHandAll & ~AEH_PART_LOCATION},
      {"a command's result over parts the program made", Held::No, AEH_PART_MECHANISM, &moved,
       AEH_PARTS_LOCATE, 0, true, AEH_PART_MECHANISM},
      {"a command's rework that replaces nothing stored by hand", Held::No, kHandAll, &peak,
       AEH_PART_PEAK, 0, true, kHandAll},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GateRules::Case c = GateRules::What(d.doc, 7, *r.result, r.parts);
    c.stored.reserved68[0] = static_cast<std::uint8_t>(r.storedHand);
    AEHRecord out = d.doc.MergedRecord(c.stored, *r.result, r.parts);
    out.nIndex = 7;
    if (r.held != Held::Outside) {
      d.doc.BeginSaveBatch();
      d.doc.AnswerHandResults(r.held == Held::No          ? IDNO
                              : r.held == Held::Ask       ? 0
                                                          : IDYES,
                              r.held == Held::YesOthers ? std::vector<int>{6, 8}
                                                        : std::vector<int>{7});
    }
    const std::size_t shown = d.ui.Shown().size();
    if (r.asked) d.ui.ExpectMessage("Event 7 holds the location stored by hand (record 7)", r.asked);
    EXPECT_EQ(GateRules::OverHand(d.doc, 7, r.parts, c, &out), r.admits);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(d.ui.Shown().size(), shown + (r.asked ? 1 : 0));
    if (r.asked) {
      EXPECT_EQ(d.ui.Shown().back().type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    }
    if (r.admits) {
      EXPECT_EQ(out.reserved68[0], r.handAfter);
    }
    if (r.held == Held::No && !r.admits) {
      EXPECT_EQ(d.doc.BatchHandKept(), "; record 7 kept as stored by hand");
      ASSERT_FALSE(d.ui.PaneTexts().empty());
      EXPECT_EQ(d.ui.PaneTexts().back().text,
                "Event 7 holds the location stored by hand: its record is kept as it is.");
    }
    if (r.held != Held::Outside) d.doc.EndSaveBatch();
  }
  // Through the whole gate, as a command's batch stores: the record's bytes as stored by
  // hand, no failure counted, the account naming it as kept and only so.
  const std::string before = testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh");
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(d.doc.StoreEventRecord(moved, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.doc.BatchFailures(), 0);
  EXPECT_EQ(d.doc.BatchHandKept(), "; record 7 kept as stored by hand");
  EXPECT_EQ(d.doc.BatchLeft(), "");
  d.doc.EndSaveBatch();
  EXPECT_EQ(testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh"), before);
  // The batch's No kept the record: no question about its recording (a start a microsecond
  // off the file's) is asked, whose Yes could not take effect.
  AEHRecord offStart = hand;
  ++offStart.nTimeUs;
  d.Put(7, offStart);
  const std::string offBefore = testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh");
  const std::size_t asked = d.ui.MessageTexts().size();
  d.doc.BeginSaveBatch();
  d.doc.AnswerHandResults(IDNO, {});
  EXPECT_FALSE(d.doc.StoreEventRecord(moved, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.ui.MessageTexts().size(), asked);
  EXPECT_EQ(d.doc.BatchFailures(), 0);
  EXPECT_EQ(d.doc.BatchHandKept(), "; record 7 kept as stored by hand");
  EXPECT_EQ(d.doc.BatchOtherRecordings(), "");
  EXPECT_EQ(d.doc.BatchLeft(), "");
  d.doc.EndSaveBatch();
  EXPECT_EQ(testkit::FilesWithBytes(dir).at(dir + "/Cube.aeh"), offBefore);
  d.Put(7, hand);
  // A noise mark or a lock is no result: the mark leaves what was stored by hand marked.
  AEHRecord mark = hand;
  mark.nArrivals = -1;
  ASSERT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_NOISE));
  EXPECT_EQ(CTremviaDoc::HandParts(d.Stored(7)), kHandAll);
}

// A location stored as not located (its method refused it, or it lies outside the
// specimen) leaves the record holding what a record never located holds: no hypocentre,
// origin time, errors or velocities, Mw and Fc unknown, no mechanism; its picks stay.
TEST(GateRules, ALocationStoredAsNotLocatedHoldsNoHypocentreMagnitudeOrMechanism) {
  const std::string dir = CopySample("gate_notlocated");
  Doc d;
  d.Open(Event(dir, 7), dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  const AEHRecord stored = d.Stored(7);
  ASSERT_TRUE(d.h.IsLocated(stored));
  ASSERT_GT(stored.fFc, 0.0f);
  ASSERT_GT(stored.fMw, AEH_MAG_UNKNOWN);
  AEHRecord outside = stored;  // a solution below the specimen's base
  outside.fZ = -(d.h.m_fSizeZ / 2 + 2.2f);
  outside.nMecType = 1;
  outside.fStrike = 30.0f;
  ASSERT_FALSE(d.h.IsLocated(outside));
  d.ui.ExpectMessage("this result is not located (0 arrivals). Stored, it takes from the record its location, Mw, Fc and mechanism. Replace the stored record?", IDYES);
  ASSERT_TRUE(d.doc.StoreEventRecord(outside, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  ASSERT_FALSE(d.ui.Shown().empty());
  EXPECT_EQ(d.ui.Shown().back().type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
  const AEHRecord r = d.Stored(7);
  EXPECT_EQ(r.nArrivals, 0);
  EXPECT_EQ(r.nFlags & (AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM), 0);
  EXPECT_EQ(std::vector<float>({r.fX, r.fY, r.fZ, r.fT0, r.fDX, r.fDY, r.fDZ, r.fDT, r.fVx,
                                r.fVy, r.fVz}),
            std::vector<float>(11, 0.0f));
  EXPECT_EQ(r.fFc, 0.0f);
  EXPECT_EQ(r.fMw, AEH_MAG_UNKNOWN);
  EXPECT_EQ(r.fMw2, AEH_MAG_UNKNOWN);
  EXPECT_EQ(r.nMecType, 0);
  EXPECT_EQ(std::vector<float>({r.fStrike, r.fDip, r.fRake, r.fIso, r.fClvd}),
            std::vector<float>(5, 0.0f));
  EXPECT_EQ(std::memcmp(r.fTime, outside.fTime, sizeof r.fTime), 0);
  EXPECT_EQ(std::memcmp(r.nSensor, outside.nSensor, sizeof r.nSensor), 0);
}

}  // namespace

// A run over event files as one whole: killed after any of its steps, the next opening
// finishes it or puts it back, and either way every file and record is as the run would
// have left them or as they were; a copy of the program that opens the experiment while
// another runs leaves that run alone; a note that is damaged is said and kept.
#include "aecore/document/EventFileRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::ScriptedUi;

std::string CopySample(const std::string& name) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/" + name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  return dir;
}

// The experiment's event files and catalogue with their bytes (the run's note and the
// writer's hidden files left out).
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name[0] == '.' || e.path().extension() == ".RUN") continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

std::string Event(const std::string& dir, int n) {
  return dir + plat::Format("/CUBE.00/%06d.WAV", n);
}

struct Doc {
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  void Open(const std::string& dir) { ASSERT_TRUE(doc.OnOpenDocument(dir + "/Cube.pad")); }
};

// The plans the tests run: a time shift of files 3 to 6 and of every record by +0.75 s
// (in place), a renumbering that closes the gap left by file 5 (6 to 9 written as 5 to 8,
// each record moving with its event), and new contents for files 3 to 6 in place (every
// byte after the header turned over) with file 3's also written as a new file 900.
enum class Kind { Shift, Renumber, Content };

// New contents made from a file: every byte after its header turned over.
std::string TurnOver(const std::string& source, const std::string& into) {
  std::ifstream in(source, std::ios::binary);
  std::string b(std::istreambuf_iterator<char>(in), {});
  for (std::size_t k = 64; k < b.size(); ++k) b[k] = static_cast<char>(~b[k]);
  std::string why;
  return plat::WriteFileAtomically(into, b, &why) ? std::string() : why + " ";
}

void Plan(CEventFileRun& run, CTremviaDoc& doc, const std::string& dir, Kind kind) {
  CAEHypo& h = *doc.m_pHypo;
  if (kind == Kind::Content) {
    for (int n = 3; n <= 6; ++n) ASSERT_TRUE(run.AddContent(Event(dir, n), Event(dir, n), n, TurnOver));
    ASSERT_TRUE(run.AddContent(Event(dir, 3), Event(dir, 900), 900, TurnOver));
    return;
  }
  if (kind == Kind::Shift) {
    constexpr long long kShift = 750000;
    for (int n = 3; n <= 6; ++n) {
      RJ_Recording before, after;
      ASSERT_TRUE(RJ_ReadRecording(Event(dir, n), &before));
      ASSERT_TRUE(EFR_ShiftStart(before, kShift, &after));
      ASSERT_TRUE(run.AddFile(Event(dir, n), Event(dir, n), after));
    }
    for (int i = 0; i < h.GetNumAE(); ++i) {
      AEHRecord was{}, now{};
      ASSERT_TRUE(h.GetAEH(i, &was));
      ASSERT_TRUE(EFR_ShiftRecordStart(was, kShift, &now));
      run.AddRecord(i, now);
    }
    return;
  }
  for (int n = 6; n <= 9; ++n) {
    RJ_Recording before;
    ASSERT_TRUE(RJ_ReadRecording(Event(dir, n), &before));
    RJ_Recording after = before;
    after.event = n - 1;
    ASSERT_TRUE(run.AddFile(Event(dir, n), Event(dir, n - 1), after));
  }
  for (int n = 6; n <= 9; ++n) {
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(n, &r));
    run.AddRecord(n - 1, r);
  }
}

// The run that `plan` makes over the experiment in `dir`, applied in a child process that
// ends, as a kill would, right after the run's step `step` (0: once the run was applied,
// while its command would ask its last question). Whether the child ended there.
template <class PlanIt>
bool KilledAt(const std::string& dir, const char* command, long step, PlanIt plan) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    Doc d;
    d.Open(dir);
    CEventFileRun run(d.doc, command, "written", RJ_PathFor(dir, "CUBE"));
    plan(run, d.doc);
    EFR_ExitAfterStep(step);
    std::string said;
    const bool applied = run.Apply(&said);
    std::_Exit(applied && step == 0 ? 9 : 3);  // 3: the step was not reached
  }
  int status = 0;
  const bool killed = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 9;
  plat::InvalidateFolderCache();
  return killed;
}

}  // namespace

// Each kind of run, killed after each of its steps in turn (a child process that ends
// there, as a kill would, its journal naming a copy of the program no longer running), then
// the experiment opened again and the one question answered Yes (finish) or No (put back):
// every file and record is byte for byte as the whole run leaves them, or as they were.
// While the journal stands, the same run is refused; after the answer nothing stays of it.
// The renumbering that closes a gap leaves file 9 and record 9 describing the recording it
// wrote as 8: a run made whole ends with the renumbering's question about them (blank
// record 9?), its journal standing until that is asked; one killed at that question, or
// before, asks it when finished, and its answer holds.
TEST(EventFileRun, ARunKilledAfterAnyStepIsFinishedOrPutBackWhole) {
  for (const Kind kind : {Kind::Shift, Kind::Renumber, Kind::Content}) {
    int steps = 0;  // the plan's files and records
    // The truth: the run made whole, and the experiment as it was.
    const std::string ref = CopySample("efr_ref");
    if (kind == Kind::Renumber) fs::remove(Event(ref, 5));
    const auto before = Files(ref);
    {
      Doc d;
      d.Open(ref);
      CEventFileRun run(d.doc, "The test run", "written", RJ_PathFor(ref, "CUBE"));
      Plan(run, d.doc, ref, kind);
      steps = static_cast<int>(run.Plan().files.size() + run.Plan().records.size());
      std::string said;
      ASSERT_TRUE(run.Apply(&said)) << said;
      // Standing while the command asks its last question, only where there is one.
      EXPECT_EQ(fs::exists(RJ_PathFor(ref, "CUBE")), kind == Kind::Renumber);
    }
    EXPECT_FALSE(fs::exists(RJ_PathFor(ref, "CUBE")));
    const auto whole = Files(ref);
    ASSERT_NE(whole, before);
    // The whole run with its question answered Yes: record 9, which describes what record 8
    // now describes, blank.
    std::map<std::string, std::string> blanked = whole;
    if (kind == Kind::Renumber) {
      Doc d;
      d.Open(ref);
      EXPECT_EQ(d.doc.BlankRecords({{9, 8}}), std::vector<int>{9});
      blanked = Files(ref);
      ASSERT_NE(blanked, whole);
    }
    // The last kill point of a renumbering is its question, after the run was applied.
    const int last = kind == Kind::Renumber ? steps : steps - 1;
    for (int k = 1; k <= last; ++k)
      for (const bool finish : {true, false}) {
        const bool blank = k % 2 == 1;  // the answer to the renumbering's question
        SCOPED_TRACE(plat::Format("%s killed after step %d, then %s",
                                  kind == Kind::Shift      ? "shift"
                                  : kind == Kind::Renumber ? "renumbering"
                                                           : "new contents",
                                  k,
                                  finish ? "finished" : "put back"));
        const std::string dir = CopySample("efr_kill");
        if (kind == Kind::Renumber) fs::remove(Event(dir, 5));
        ASSERT_TRUE(KilledAt(dir, "The test run", k < steps ? k : 0,
                             [&](CEventFileRun& run, CTremviaDoc& doc) {
                               Plan(run, doc, dir, kind);
                             }));
        const std::string journal = RJ_PathFor(dir, "CUBE");
        ASSERT_TRUE(fs::exists(journal));
        {
          // Not opened yet: the same run again is refused, naming the note.
          Doc d;
          d.ui.ExpectMessage("was cut short", IDCANCEL);
          d.Open(dir);
          const auto held = Files(dir);
          CEventFileRun again(d.doc, "The test run", "written", journal);
          Plan(again, d.doc, dir, kind);
          std::string said;
          EXPECT_FALSE(again.Apply(&said));
          EXPECT_NE(said.find(journal), std::string::npos) << said;
          EXPECT_EQ(Files(dir), held);
        }
        {
          Doc d;
          d.ui.ExpectMessage("was cut short", finish ? IDYES : IDNO);
          if (finish && kind == Kind::Renumber)
            d.ui.ExpectMessage("Record 9 describes the same recording as record 8: each event "
                               "is counted twice. Blank record 9?",
                               blank ? IDYES : IDNO);
          d.Open(dir);
          EXPECT_EQ(d.ui.PendingExpectations(), 0u);
          if (finish && kind == Kind::Renumber) {
            // The file left under its old number is named, with its record.
            const std::string asked = d.ui.MessageTexts().back();
            EXPECT_NE(asked.find(Event(dir, 9) + ", which holds an event now also written under "
                                                 "another number. Its record 9"),
                      std::string::npos)
                << asked;
          }
        }
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_TRUE(Files(dir) == (!finish ? before : blank ? blanked : whole));
        Doc again;
        again.Open(dir);
        EXPECT_TRUE(again.ui.MessageTexts().empty());
      }
  }
}

// A failure on the way (a full disk at the third file) puts back what the run did: every
// file and record as before, the note and whatever the run kept aside gone, and the reason
// said. New contents that cannot be made (the disk full before the note) write nothing.
TEST(EventFileRun, AFailureOnTheWayPutsEverythingBack) {
  struct Case {
    const char* name;
    Kind kind;
    long write;  // the write that fails
    const char* said;
  };
  // Each file goes out in one write, after the note; new contents are made and the old
  // bytes of their files kept aside first (five and four writes), between a first note
  // that names where they go and the note that says what they hold.
  for (const Case& c : {Case{"shift", Kind::Shift, 4, "nothing was changed"},
                        Case{"new contents", Kind::Content, 14, "nothing was changed"},
                        Case{"new contents not made", Kind::Content, 3, "wrote nothing"}}) {
    SCOPED_TRACE(c.name);
    const std::string dir = CopySample("efr_fail");
    const auto before = Files(dir);
    Doc d;
    d.Open(dir);
    CEventFileRun run(d.doc, "The test run", "written", RJ_PathFor(dir, "CUBE"));
    Plan(run, d.doc, dir, c.kind);
    std::string said;
    {
      plat::testing_seam::ScopedWriteFault fault(c.write, plat::testing_seam::WriteFault::NoSpace);
      EXPECT_FALSE(run.Apply(&said));
      EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    plat::InvalidateFolderCache();
    EXPECT_TRUE(Files(dir) == before);
    EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  }
}

// A run cut short whose note is left standing (Cancel at the opening's question): a store
// into a record its plan is to write is refused, naming the record, the note and where the
// run is finished, and changes nothing; a record the plan leaves alone is stored. The run
// stays one that can be finished whole: it used to find the stored record "changed since".
TEST(EventFileRun, ARecordARunCutShortIsToWriteTakesNoStoreWhileItsNoteStands) {
  const std::string ref = CopySample("efr_store_ref");
  fs::remove(Event(ref, 5));
  {
    Doc d;
    d.Open(ref);
    CEventFileRun run(d.doc, "The test run", "written", RJ_PathFor(ref, "CUBE"));
    Plan(run, d.doc, ref, Kind::Renumber);
    std::string said;
    ASSERT_TRUE(run.Apply(&said)) << said;
  }
  const auto whole = Files(ref);
  const std::string dir = CopySample("efr_store");
  fs::remove(Event(dir, 5));
  // Killed once the first file was written as 5: records 5 to 8 are still to be written.
  ASSERT_TRUE(KilledAt(dir, "The test run", 1, [&](CEventFileRun& run, CTremviaDoc& doc) {
    Plan(run, doc, dir, Kind::Renumber);
  }));
  const std::string journal = RJ_PathFor(dir, "CUBE");
  {
    Doc d;
    d.ui.ExpectMessage("was cut short", IDCANCEL);
    d.Open(dir);
    const auto held = Files(dir);
    CAEHypo& h = *d.doc.m_pHypo;
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(6, &r));
    r.fX += 0.5f;  // a relocation of record 6, which the plan moves to 5
    EXPECT_FALSE(d.doc.StoreRecord(6, r, AEH_PARTS_LOCATE));
    EXPECT_EQ(Files(dir), held);
    const std::string refused = d.ui.MessageTexts().back();
    for (const std::string& part :
         {"Record 6 is not stored: the note " + journal + " of a run over this set stands",
          std::string("The test run"), std::string("to finish or put back a run cut short")})
      EXPECT_NE(refused.find(part), std::string::npos) << part << "\n" << refused;
    // Record 9 is not written by the plan, but its event is carried to 8: the run's end
    // offers to blank it as a second record of that recording, and work stored into it
    // now would go with it unsaid.
    ASSERT_TRUE(h.GetAEH(9, &r));
    r.fX += 0.5f;
    EXPECT_FALSE(d.doc.StoreRecord(9, r, AEH_PARTS_LOCATE));
    EXPECT_NE(d.ui.MessageTexts().back().find("Record 9 is not stored: the note"),
              std::string::npos)
        << d.ui.MessageTexts().back();
    EXPECT_EQ(Files(dir), held);
    ASSERT_TRUE(h.GetAEH(2, &r));
    r.fX += 0.5f;
    EXPECT_TRUE(d.doc.StoreRecord(2, r, AEH_PARTS_LOCATE));
  }
  // The run finished, its question about record 9 answered No.
  {
    Doc d;
    d.ui.ExpectMessage("was cut short", IDYES);
    d.ui.ExpectMessage("describes the same recording as record 8", IDNO);
    d.Open(dir);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(fs::exists(journal));
  // Every file and record as the whole run leaves them, but record 2, which the store
  // relocated.
  auto now = Files(dir);
  auto want = whole;
  constexpr std::size_t kRecord = 416;  // 16 sensors
  std::string& aeh = now.at("Cube.aeh");
  ASSERT_EQ(aeh.size(), want.at("Cube.aeh").size());
  EXPECT_NE(aeh.substr(2 * kRecord, kRecord), want.at("Cube.aeh").substr(2 * kRecord, kRecord));
  aeh.replace(2 * kRecord, kRecord, want.at("Cube.aeh").substr(2 * kRecord, kRecord));
  EXPECT_TRUE(now == want);
}

namespace {

// Two notes over the experiment in `dir`: a run's (file 3 to be shifted by 1 s), owned by
// `owner`, and one of the older kind (of the set OTHER), owned by `oldOwner`.
void WriteNotes(const std::string& dir, const std::string& owner, const std::string& oldOwner) {
  EFR_Journal j;
  j.command = "The test run";
  j.verb = "written";
  j.owner = owner;
  RJ_Recording r;
  ASSERT_TRUE(RJ_ReadRecording(Event(dir, 3), &r));
  RJ_Recording after = r;
  ASSERT_TRUE(EFR_ShiftStart(r, 1000000, &after));
  EFR_File file;
  file.source = file.target = Event(dir, 3);
  file.before = r;
  file.after = after;
  j.files.push_back(file);
  std::string why;
  ASSERT_TRUE(EFR_WriteJournal(RJ_PathFor(dir, "CUBE"), j, &why)) << why;
  RunJournal old;
  old.command = "Renumbering";
  old.owner = oldOwner;
  old.folder = dir;
  old.name = "OTHER";
  ASSERT_TRUE(RJ_Write(RJ_PathFor(dir, "OTHER"), old, &why));
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// This process as the owner of a note ("<pid>+<boot>+<start>@<host>", the writer's own name),
// but started `delta` clock ticks off its own start: a process given this pid after the
// note's owner ended.
std::string ThisPidStartedAt(long long delta) {
  const std::string owner = plat::WriterOwner();
  const std::size_t at = owner.find('@'), plus = owner.rfind('+', at);
  if (plus == std::string::npos) return owner;  // the system says no start
  return owner.substr(0, plus + 1) + std::to_string(std::stoll(owner.substr(plus + 1)) + delta) +
         owner.substr(at);
}

}  // namespace

// A second copy of the program that opens the experiment while a run goes (its journal's
// owner still running: here this very process) neither calls it cut short nor touches it;
// a note of the older kind is told by its owner too, also in the older form of an owner
// that names its pid alone.
TEST(EventFileRun, ASecondCopyLeavesALiveRunAlone) {
  const std::string dir = CopySample("efr_live");
  const std::string owner = plat::WriterOwner();
  WriteNotes(dir, owner, std::to_string(::getpid()) + owner.substr(owner.find('@')));
  const std::string note = Bytes(RJ_PathFor(dir, "CUBE"));
  Doc d;
  d.Open(dir);
  EXPECT_TRUE(d.ui.MessageTexts().empty());
  EXPECT_EQ(Bytes(RJ_PathFor(dir, "CUBE")), note);
  EXPECT_TRUE(fs::exists(RJ_PathFor(dir, "OTHER")));
}

// A note whose owner's pid now names another process (one that started at another time)
// is a run cut short, offered at the next opening; so is a note of the older kind.
TEST(EventFileRun, ANoteWhosePidNowNamesAnotherProcessIsARunCutShort) {
  const std::string dir = CopySample("efr_reused");
  WriteNotes(dir, ThisPidStartedAt(-1), ThisPidStartedAt(1));
  Doc d;
  d.ui.ExpectMessage("The test run was cut short", IDCANCEL);
  d.ui.ExpectMessage("Renumbering of the set OTHER", IDOK);
  d.Open(dir);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_TRUE(fs::exists(RJ_PathFor(dir, "CUBE")));  // Cancel leaves it
  EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "OTHER")));
}

// The account of a run cut short names the files of events past 65535 by their whole
// numbers (their names carry them; the header keeps the low 16 bits).
TEST(EventFileRun, TheAccountNamesEventsPast65535Whole) {
  const std::string dir = CopySample("efr_wide");
  fs::create_directory(dir + "/CUBE.100");
  std::vector<std::string> files;
  for (const int i : {0, 2, 4}) {
    const std::string path = plat::Format("%s/CUBE.100/%06d.WAV", dir.c_str(), 100000 + i);
    fs::copy_file(Event(dir, 3 + i), path);
    ASSERT_EQ(fs::file_size(path) % 2, 0u);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const int low = (100000 + i) & 0xFFFF;
    f.seekp(48);
    f.put(static_cast<char>(low & 0xFF)).put(static_cast<char>(low >> 8));
    files.push_back(path);
  }
  plat::InvalidateFolderCache();
  // Killed after the second file: the writer has put none in place yet.
  ASSERT_TRUE(KilledAt(dir, "The test run", 2, [&files](CEventFileRun& run, CTremviaDoc&) {
    for (const std::string& path : files) {
      RJ_Recording was, now;
      if (!RJ_ReadRecording(path, &was) || !EFR_ShiftStart(was, 250000, &now) ||
          !run.AddFile(path, path, now))
        std::_Exit(4);
    }
  }));
  Doc d;
  d.ui.ExpectMessage("No event file was written yet; event files 100000, 100002, 100004 were not.",
                     IDCANCEL);
  d.Open(dir);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u) << d.ui.MessageTexts().front();
}

// A renumbering of events past 65535 into the next thousands' folders (100000 as 1000000),
// killed before the writer put its files in place and finished at the next opening, ends as
// the whole run does: it says that the files it read keep their old numbers there, each
// holding an event now also written under another number.
TEST(EventFileRun, AFinishedRenumberingSaysTheFilesItLeftInTheOldFolder) {
  const std::string dir = CopySample("efr_left");
  fs::create_directory(dir + "/CUBE.100");
  fs::create_directory(dir + "/CUBE.1000");
  std::vector<std::pair<std::string, RJ_Recording>> plan;
  for (int i = 0; i < 3; ++i) {
    const std::string path = plat::Format("%s/CUBE.100/%06d.WAV", dir.c_str(), 100000 + i);
    fs::copy_file(Event(dir, i), path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const int low = (100000 + i) & 0xFFFF;
    f.seekp(48);
    f.put(static_cast<char>(low & 0xFF)).put(static_cast<char>(low >> 8));
    f.close();
    RJ_Recording after;
    ASSERT_TRUE(RJ_ReadRecording(path, &after));
    after.event = (1000000 + i) & 0xFFFF;
    plan.emplace_back(path, after);
  }
  plat::InvalidateFolderCache();
  ASSERT_TRUE(KilledAt(dir, "Renumbering", 2, [&](CEventFileRun& run, CTremviaDoc&) {
    for (int i = 0; i < 3; ++i)
      if (!run.AddFile(plan[i].first, plat::Format("%s/CUBE.1000/%d.WAV", dir.c_str(), 1000000 + i),
                       plan[i].second))
        std::_Exit(4);
  }));
  Doc d;
  d.ui.ExpectMessage("event files 1000000 to 1000002 were not", IDYES);
  d.ui.ExpectMessage(plat::Format("Renumbering finished. 3 files it read keep their old numbers "
                                  "and contents there (from %s to %s): 3 hold events now also "
                                  "written under other numbers.",
                                  plan.front().first.c_str(), plan.back().first.c_str()),
                     IDOK);
  d.Open(dir);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  for (int i = 0; i < 3; ++i) {
    RJ_Recording now;
    const std::string target = plat::Format("%s/CUBE.1000/%d.WAV", dir.c_str(), 1000000 + i);
    ASSERT_TRUE(RJ_ReadRecording(target, &now));
    EXPECT_EQ(now.event, (1000000 + i) & 0xFFFF);
  }
}

// A note that is empty, cut, or holds numbers no run writes (at the ends of int) is said,
// named and kept, whichever kind it is; nothing it names is changed.
TEST(EventFileRun, ADamagedNoteIsSaidNamedAndKept) {
  const std::string big = std::to_string(INT_MAX), past = "2147483648";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut", "TREMVIA RUN 2\ncommand\tx\nowner\t1@h\n"},
      {"record past int", "TREMVIA RUN 2\ncommand\tx\nowner\t1@h\ncatalogue\tc\t20\nrecord\t" +
                              past + "\t1\t00\t00\nend\n"},
      {"catalogue length past int",
       "TREMVIA RUN 2\ncommand\tx\nowner\t1@h\ncatalogue\tc\t20\t" + past + "\nend\n"},
      {"catalogue length below none",
       "TREMVIA RUN 2\ncommand\tx\nowner\t1@h\ncatalogue\tc\t20\t-2\nend\n"},
      {"folder without a path", "TREMVIA RUN 2\ncommand\tx\nowner\t1@h\nfolder\t\nend\n"},
      {"old note at INT_MAX", "TREMVIA RUN JOURNAL 1\ncommand\tRenumbering\nset\tD\tCUBE\t" + big +
                                  "\nentry\t" + big + "\t1\tCUBE\t3\t0\t0\t0\t0\t0\t0\t0\t0\tf\n"},
      {"old note, garbage", "TREMVIA RUN JOURNAL 1\ncommand\tx\nfoo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = CopySample("efr_damaged");
    const auto before = Files(dir);
    const std::string note = RJ_PathFor(dir, "CUBE");
    { std::ofstream(note, std::ios::binary) << c.text; }
    Doc d;
    d.ui.ExpectMessage("is damaged", IDOK);
    d.Open(dir);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    ASSERT_FALSE(d.ui.MessageTexts().empty());
    EXPECT_NE(d.ui.MessageTexts().front().find(note), std::string::npos);
    EXPECT_TRUE(fs::exists(note));
    EXPECT_TRUE(Files(dir) == before);
  }
  EXPECT_EQ(RJ_Ranges({INT_MAX - 1, INT_MAX}), plat::Format("%d to %d", INT_MAX - 1, INT_MAX));
}

// A start moved by a shift moves every field together: the seconds count, the
// microseconds and the calendar, across a minute, a day, a month and a year (checked
// against the C library's own calendar arithmetic), back as well as forward.
TEST(EventFileRun, AShiftMovesTheWholeStart) {
  struct Case {
    int cal[6];
    std::int32_t sec, usec;
    long long shift;
  };
  const Case cases[] = {
      {{2024, 5, 1, 10, 0, 9}, 9, 787930, 250000},               // into the next second
      {{2024, 5, 1, 10, 0, 9}, 9, 787930, 1234567891},           // 20 min 34.567891 s on
      {{2023, 12, 31, 23, 59, 59}, 86399, 900000, 200000},        // into a new year
      {{2024, 2, 28, 23, 59, 59}, 5, 0, 86400000000LL},           // a leap day
      {{2024, 3, 1, 0, 0, 0}, 100, 100000, -200000},              // back over midnight
  };
  for (const Case& c : cases) {
    RJ_Recording r;
    r.read = true;
    std::copy(c.cal, c.cal + 6, r.calendar);
    r.sec = c.sec;
    r.usec = c.usec;
    RJ_Recording out;
    ASSERT_TRUE(EFR_ShiftStart(r, c.shift, &out));
    const long long us = static_cast<long long>(c.sec) * 1000000 + c.usec + c.shift;
    const long long whole = (us - (((us % 1000000) + 1000000) % 1000000)) / 1000000 - c.sec;
    EXPECT_EQ(static_cast<long long>(out.sec) * 1000000 + out.usec, us);
    std::tm tm{};
    tm.tm_year = c.cal[0] - 1900;
    tm.tm_mon = c.cal[1] - 1;
    tm.tm_mday = c.cal[2];
    tm.tm_hour = c.cal[3];
    tm.tm_min = c.cal[4];
    tm.tm_sec = c.cal[5];
    const std::time_t t = timegm(&tm) + whole;
    std::tm want{};
    gmtime_r(&t, &want);
    const int expect[6] = {want.tm_year + 1900, want.tm_mon + 1, want.tm_mday,
                           want.tm_hour,        want.tm_min,     want.tm_sec};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(out.calendar[k], expect[k]) << k;
    // The record's start moves the same way (its year by the low 8 bits).
    AEHRecord rec{}, moved{};
    rec.nYear = static_cast<std::uint8_t>(c.cal[0] & 0xFF);
    rec.nMonth = static_cast<std::uint8_t>(c.cal[1]);
    rec.nDay = static_cast<std::uint8_t>(c.cal[2]);
    rec.nHour = static_cast<std::uint8_t>(c.cal[3]);
    rec.nMinute = static_cast<std::uint8_t>(c.cal[4]);
    rec.nSecond = static_cast<std::uint8_t>(c.cal[5]);
    rec.nTimeSec = c.sec;
    rec.nTimeUs = c.usec;
    ASSERT_TRUE(EFR_ShiftRecordStart(rec, c.shift, &moved));
    EXPECT_EQ(moved.nYear, expect[0] & 0xFF);
    EXPECT_EQ(moved.nMonth, expect[1]);
    EXPECT_EQ(moved.nDay, expect[2]);
    EXPECT_EQ(moved.nHour, expect[3]);
    EXPECT_EQ(moved.nMinute, expect[4]);
    EXPECT_EQ(moved.nSecond, expect[5]);
    EXPECT_EQ(moved.nTimeUs, out.usec);
  }
}

// A run cut short, its experiment then copied: the copy's note names the original's files.
// Opened in the copy, it is said and kept, and neither folder changes. Opened where it was
// made, the copy of the program that offers it owns it: another copy opened meanwhile (a
// child process here) leaves it alone, and the first offers it again at its next opening.
TEST(EventFileRun, ANoteIsFinishedOnlyWhereItWasWrittenAndByTheCopyThatOffersIt) {
  const std::string a = CopySample("efr_where_a"), b = std::string(TV_TEST_TMPDIR) + "/efr_where_b";
  ASSERT_TRUE(KilledAt(a, "The test run", 2, [&a](CEventFileRun& run, CTremviaDoc& doc) {
    Plan(run, doc, a, Kind::Shift);
  }));
  ASSERT_TRUE(fs::exists(RJ_PathFor(a, "CUBE")));
  std::error_code ec;
  fs::remove_all(b, ec);
  fs::copy(a, b, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  const auto beforeA = Files(a), beforeB = Files(b);
  const std::string noteB = RJ_PathFor(b, "CUBE");
  {
    Doc d;
    d.ui.ExpectMessage("was written as " + plat::ResolvePath(RJ_PathFor(a, "CUBE")), IDOK);
    d.Open(b);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
  plat::InvalidateFolderCache();
  EXPECT_TRUE(Files(a) == beforeA);
  EXPECT_TRUE(Files(b) == beforeB);
  EXPECT_TRUE(fs::exists(noteB));

  // Opened through a link to its folder, the note is where it was written.
  const std::string link = a + "_link";
  fs::remove(link, ec);
  fs::create_directory_symlink(a, link);
  Doc d;
  d.ui.ExpectMessage("The test run was cut short", IDCANCEL);
  d.Open(link);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Doc other;
    other.Open(a);
    // It says only that the catalogue is the first copy's.
    for (const auto& t : other.ui.MessageTexts())
      if (t.find("cut short") != std::string::npos) std::_Exit(1);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other copy offered it too";
  plat::InvalidateFolderCache();
  EXPECT_TRUE(Files(a) == beforeA);
  d.ui.ExpectMessage("The test run was cut short", IDNO);
  d.Open(a);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_FALSE(fs::exists(RJ_PathFor(a, "CUBE")));
}

// A set whose own run was cut short is read by no other run (into another set its half
// changed files would be changed twice).
TEST(EventFileRun, NoRunReadsASetWhoseRunWasCutShort) {
  const std::string dir = CopySample("efr_input_note");
  WriteNotes(dir, ThisPidStartedAt(-1), ThisPidStartedAt(1));
  Doc d;
  d.ui.ExpectMessage("The test run was cut short", IDCANCEL);
  d.ui.ExpectMessage("Renumbering of the set OTHER", IDOK);
  d.Open(dir);
  fs::create_directories(dir + "/OTHER.00");
  CEventFileRun run(d.doc, "The second run", "renumbered", RJ_PathFor(dir, "OTHER"));
  RJ_Recording r;
  ASSERT_TRUE(RJ_ReadRecording(Event(dir, 4), &r));
  r.set = "OTHER";
  ASSERT_TRUE(run.AddFile(Event(dir, 4), dir + "/OTHER.00/000004.WAV", r));
  const std::string refusal = run.Check();
  EXPECT_NE(refusal.find("of a run over the set it reads"), std::string::npos) << refusal;
  std::string said;
  EXPECT_FALSE(run.Apply(&said));
  EXPECT_FALSE(fs::exists(dir + "/OTHER.00/000004.WAV"));
}

// A run never writes over a file before the step that reads it: renumbering 5 and 6 up by
// one is refused in rising order (6 would be written over while still to be read) and
// passes in falling order (each file read before another is written over it).
TEST(EventFileRun, AFileIsNeverWrittenOverBeforeTheRunHasReadIt) {
  const std::string dir = CopySample("efr_read_first");
  Doc d;
  d.Open(dir);
  const auto before = Files(dir);
  for (const bool rising : {true, false}) {
    CEventFileRun run(d.doc, "Renumbering", "renumbered", RJ_PathFor(dir, "CUBE"));
    for (int k = 0; k < 2; ++k) {
      const int n = rising ? 5 + k : 6 - k;
      RJ_Recording r;
      ASSERT_TRUE(RJ_ReadRecording(Event(dir, n), &r));
      r.event = n + 1;
      ASSERT_TRUE(run.AddFile(Event(dir, n), Event(dir, n + 1), r));
    }
    const std::string refusal = run.Check();
    EXPECT_EQ(refusal.find("would be written over before the run has read it") != std::string::npos,
              rising)
        << refusal;
    if (rising) {
      std::string said;
      EXPECT_FALSE(run.Apply(&said));
      EXPECT_EQ(Files(dir), before);
    }
  }
}

namespace {

// Record `n` of the catalogue in `dir` written as another program would: past the gate.
void WriteRecordByAnotherHand(CTremviaDoc& doc, int n) {
  CAEHypo& h = *doc.m_pHypo;
  AEHRecord r{};
  ASSERT_TRUE(h.GetAEH(n, &r));
  r.fX = 12.5f;
  r.nIndex = n;
  h.m_Rec = r;
  std::string why;
  ASSERT_TRUE(h.PutAEH(n, false, &why)) << why;
}

}  // namespace

// A record written by another hand after the run read it: the plan no longer fits, and the
// run is refused before anything is written. Once its note stands, the put back takes back
// what the run wrote and leaves that later write as it is (it used to fail on that record
// at every opening, and the note could be neither finished nor put back).
TEST(EventFileRun, ARecordWrittenByAnotherHandIsNeverWrittenOverByTheRun) {
  {
    const std::string dir = CopySample("efr_other_hand_check");
    const auto before = Files(dir);
    Doc d;
    d.Open(dir);
    CEventFileRun run(d.doc, "The test run", "written", RJ_PathFor(dir, "CUBE"));
    Plan(run, d.doc, dir, Kind::Shift);
    WriteRecordByAnotherHand(d.doc, 10);
    const auto written = Files(dir);
    std::string said;
    EXPECT_FALSE(run.Apply(&said));
    EXPECT_EQ(said, "Record 10 changed since the run read it. Nothing was changed.");
    EXPECT_EQ(Files(dir), written);
    EXPECT_NE(written, before);
  }
  const std::string dir = CopySample("efr_other_hand_back");
  const auto before = Files(dir);
  // Killed after the four files and records 0 and 1: records 2 to 19 are still to be shifted.
  ASSERT_TRUE(KilledAt(dir, "The test run", 6, [&](CEventFileRun& run, CTremviaDoc& doc) {
    Plan(run, doc, dir, Kind::Shift);
  }));
  {
    Doc d;
    d.ui.ExpectMessage("was cut short", IDCANCEL);
    d.Open(dir);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    WriteRecordByAnotherHand(d.doc, 10);
  }
  AEHRecord kept{};
  {
    Doc d;
    d.ui.ExpectMessage("Record 10 holds neither what the run found nor what it was to write: "
                       "written since by another hand",
                       IDNO);
    d.Open(dir);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(d.ui.MessageTexts().size(), 1u) << d.ui.MessageTexts().back();
    ASSERT_TRUE(d.doc.m_pHypo->GetAEH(10, &kept));
    ASSERT_FALSE(d.ui.PaneTexts().empty());
    EXPECT_NE(d.ui.PaneTexts().back().text.find("record 10, written since by another hand"),
              std::string::npos)
        << d.ui.PaneTexts().back().text;
  }
  EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  EXPECT_EQ(kept.fX, 12.5f);
  // Everything else as before the run.
  auto now = Files(dir);
  auto want = before;
  constexpr std::size_t kRecord = 416;  // 16 sensors
  now.at("Cube.aeh").replace(10 * kRecord, kRecord, want.at("Cube.aeh").substr(10 * kRecord, kRecord));
  EXPECT_TRUE(now == want);
}

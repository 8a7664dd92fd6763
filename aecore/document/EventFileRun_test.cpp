// A run over event files as one whole: killed after any of its steps, the next opening
// finishes it or puts it back, and either way every file and record is as the run would
// have left them or as they were; a copy of the program that opens the experiment while
// another runs leaves that run alone; a note that is damaged is said and kept.
#include "aecore/document/EventFileRun.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include "aecore/document/RunJournal.h"
#include "aecore/document/SampleCopy_testkit.h"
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

using testkit::CopySample;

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
      ASSERT_TRUE(run.AddFile(Event(dir, n), Event(dir, n), before, after));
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
    ASSERT_TRUE(run.AddFile(Event(dir, n), Event(dir, n - 1), before, after));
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
          // Yes and No both rewrite files: the default leaves everything as it is.
          for (const auto& shown : d.ui.Shown()) {
            if (shown.text.find("was cut short") != std::string::npos) {
              EXPECT_EQ(shown.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON3)) << shown.text;
            }
          }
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
// a note of the older kind is told by its owner too.
TEST(EventFileRun, ASecondCopyLeavesALiveRunAlone) {
  const std::string dir = CopySample("efr_live");
  const std::string owner = plat::WriterOwner();
  WriteNotes(dir, owner, owner);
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
          !run.AddFile(path, path, was, now))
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
  struct Planned {
    std::string path;
    RJ_Recording read, after;
  };
  std::vector<Planned> plan;
  for (int i = 0; i < 3; ++i) {
    const std::string path = plat::Format("%s/CUBE.100/%06d.WAV", dir.c_str(), 100000 + i);
    fs::copy_file(Event(dir, i), path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const int low = (100000 + i) & 0xFFFF;
    f.seekp(48);
    f.put(static_cast<char>(low & 0xFF)).put(static_cast<char>(low >> 8));
    f.close();
    RJ_Recording read;
    ASSERT_TRUE(RJ_ReadRecording(path, &read));
    RJ_Recording after = read;
    after.event = (1000000 + i) & 0xFFFF;
    plan.push_back({path, read, after});
  }
  plat::InvalidateFolderCache();
  ASSERT_TRUE(KilledAt(dir, "Renumbering", 2, [&](CEventFileRun& run, CTremviaDoc&) {
    for (int i = 0; i < 3; ++i)
      if (!run.AddFile(plan[i].path, plat::Format("%s/CUBE.1000/%d.WAV", dir.c_str(), 1000000 + i),
                       plan[i].read, plan[i].after))
        std::_Exit(4);
  }));
  Doc d;
  d.ui.ExpectMessage("event files 1000000 to 1000002 were not", IDYES);
  d.ui.ExpectMessage(plat::Format("Renumbering finished. 3 files it read keep their old numbers "
                                  "and contents there (from %s to %s): 3 hold events now also "
                                  "written under other numbers.",
                                  plan.front().path.c_str(), plan.back().path.c_str()),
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
  RJ_Recording other = r;
  other.set = "OTHER";
  ASSERT_TRUE(run.AddFile(Event(dir, 4), dir + "/OTHER.00/000004.WAV", r, other));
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
      RJ_Recording next = r;
      next.event = n + 1;
      ASSERT_TRUE(run.AddFile(Event(dir, n), Event(dir, n + 1), r, next));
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
                       "written since by another hand, so the run cannot be finished. OK puts",
                       IDOK);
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

namespace {

constexpr int kRecordBytes = 416;  // a record of the sample's 16 sensors

// Record `n` of the catalogue `aeh` written as another program writes it: straight into
// the file with the system's own calls, past the program's writer, reads and lock. Its x
// becomes `x`.
void WriteRecordOnDisk(const std::string& aeh, int n, float x) {
  const int fd = ::open(aeh.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::uint8_t bytes[kRecordBytes];
  ASSERT_EQ(::pread(fd, bytes, sizeof bytes, static_cast<off_t>(n) * kRecordBytes),
            static_cast<ssize_t>(sizeof bytes));
  AEHRecord r{};
  AEH_DecodeRecord(bytes, 16, &r);
  r.fX = x;
  AEH_EncodeRecord(r, 16, bytes);
  ASSERT_EQ(::pwrite(fd, bytes, sizeof bytes, static_cast<off_t>(n) * kRecordBytes),
            static_cast<ssize_t>(sizeof bytes));
  ::close(fd);
}

// The scripted answers, with what another program does while a box is up: `act` runs
// once, when the first box whose text holds `at` shows, before it is answered. A question
// no script expects, or one whose text holds `never`, is answered Cancel (and fails the
// test), so that a test of a refusal never finishes a run when the refusal is missing.
class ActingUi : public ScriptedUi {
 public:
  std::string at, never;
  std::function<void()> act;
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    if (act && text.find(at) != std::string::npos) std::exchange(act, {})();
    if ((type & MB_TYPEMASK) != MB_OK &&
        (PendingExpectations() == 0 || (!never.empty() && text.find(never) != std::string::npos))) {
      ADD_FAILURE() << "a question no one expected: " << text;
      return IDCANCEL;
    }
    return ScriptedUi::MessageBox(text, type, caption);
  }
};

struct ActingDoc {
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ActingUi ui;
  void Open(const std::string& dir) { ASSERT_TRUE(doc.OnOpenDocument(dir + "/Cube.pad")); }
};

}  // namespace

// A note that reads whole but whose numbers no run over this catalogue and set can have
// written (the run's own note, killed after its second step, with one number changed): a
// record at the end of int or thirty million records past the catalogue's end, a record
// it says the catalogue held past the length it says it had, a length the catalogue never
// had. Each is said as damaged, naming the note, and kept; nothing of the experiment
// changes (finished, the first two made the sample's catalogue a sparse file of 893 GB and
// 12.5 GB). A run that adds records past the end for events whose files the set holds is
// finished as before.
TEST(EventFileRun, ANoteWhoseNumbersItsRunCannotHaveWrittenIsDamaged) {
  struct Case {
    const char* name;
    std::function<void(EFR_Journal*)> change;
  };
  const Case cases[] = {
      {"record at the end of int",
       [](EFR_Journal* j) {
         j->records.back().number = 2147483646;
         j->records.back().existed = false;
       }},
      {"record thirty million past the end",
       [](EFR_Journal* j) {
         j->records.back().number = 30000000;
         j->records.back().existed = false;
       }},
      {"record held past the length", [](EFR_Journal* j) { j->records.back().number = 30; }},
      {"length the catalogue never had", [](EFR_Journal* j) { j->length = 30000000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = CopySample("efr_beyond");
    ASSERT_TRUE(KilledAt(dir, "The test run", 2, [&](CEventFileRun& run, CTremviaDoc& doc) {
      Plan(run, doc, dir, Kind::Shift);
    }));
    const std::string note = RJ_PathFor(dir, "CUBE");
    EFR_Journal j;
    std::string damage, why;
    ASSERT_TRUE(EFR_ReadJournal(note, &j, &damage)) << damage;
    ASSERT_EQ(j.length, 20);
    c.change(&j);
    ASSERT_TRUE(EFR_WriteJournal(note, j, &why)) << why;
    const std::string written = Bytes(note);
    const auto before = Files(dir);
    {
      ActingDoc d;
      d.ui.never = "was cut short";
      d.ui.ExpectMessage("is damaged", IDOK);
      d.Open(dir);
      EXPECT_EQ(d.ui.PendingExpectations(), 0u);
      ASSERT_EQ(d.ui.MessageTexts().size(), 1u);
      EXPECT_NE(d.ui.MessageTexts().front().find("The note " + note), std::string::npos)
          << d.ui.MessageTexts().front();
    }
    EXPECT_EQ(Bytes(note), written);
    EXPECT_EQ(fs::file_size(dir + "/Cube.aeh"), 20u * kRecordBytes);
    EXPECT_TRUE(Files(dir) == before);
  }
  // Records 20 and 21 added past the end for the events of files 20 and 21 (as auto-loading
  // adds them), cut short after the first: offered and finished.
  const std::string dir = CopySample("efr_beyond_good");
  for (const int n : {20, 21}) {
    fs::copy_file(Event(dir, 3), Event(dir, n));
    std::fstream f(Event(dir, n), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(48);
    f.put(static_cast<char>(n)).put(0);
  }
  plat::InvalidateFolderCache();
  ASSERT_TRUE(KilledAt(dir, "Auto-loading", 1, [&](CEventFileRun& run, CTremviaDoc& doc) {
    for (const int n : {20, 21}) {
      AEHRecord r{};
      if (!doc.m_pHypo->GetAEH(3, &r)) std::_Exit(4);
      r.fX = static_cast<float>(n);
      run.AddRecord(n, r);
    }
  }));
  {
    ActingDoc d;
    d.ui.ExpectMessage("Record 20 was written; record 21 was not.", IDYES);
    d.Open(dir);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  EXPECT_EQ(fs::file_size(dir + "/Cube.aeh"), 22u * kRecordBytes);
}

// A record another program writes while the run's question is up (here: between the plan
// and Apply) or while the run makes its new contents is seen by the run's last look at the
// disk, before its first write: the run is refused and nothing is changed, the other
// program's record included. (The check read the record through what the open catalogue
// had read before: the run wrote every file and the records before it, stopped at it, and
// could not put itself back.)
TEST(EventFileRun, ARecordAnotherProgramWritesBeforeTheFirstWriteRefusesTheRun) {
  for (const bool whileMaking : {false, true}) {
    SCOPED_TRACE(whileMaking ? "while the new contents are made" : "while the question is up");
    const std::string dir = CopySample("efr_other_program");
    const std::string aeh = dir + "/Cube.aeh";
    ActingDoc d;
    d.Open(dir);
    // The contents are made while the run applies, after this block: what the maker
    // remembers lives as long as the run.
    bool written = false;
    CEventFileRun run(d.doc, "The test run", "written", RJ_PathFor(dir, "CUBE"));
    if (!whileMaking) {
      Plan(run, d.doc, dir, Kind::Shift);
      WriteRecordOnDisk(aeh, 5, 12.5f);
    } else {
      for (int n = 3; n <= 6; ++n)
        ASSERT_TRUE(run.AddContent(Event(dir, n), Event(dir, n), n,
                                   [&](const std::string& source, const std::string& into) {
                                     if (!std::exchange(written, true))
                                       WriteRecordOnDisk(aeh, 5, 12.5f);
                                     return TurnOver(source, into);
                                   }));
      AEHRecord r{};
      ASSERT_TRUE(d.doc.m_pHypo->GetAEH(5, &r));
      r.fY += 1.0f;
      run.AddRecord(5, r);
    }
    const auto held = whileMaking ? std::map<std::string, std::string>() : Files(dir);
    std::string said;
    EXPECT_FALSE(run.Apply(&said));
    EXPECT_EQ(said, "Record 5 changed since the run read it. Nothing was changed.");
    auto now = Files(dir);
    if (!whileMaking) {
      EXPECT_TRUE(now == held);
    }
    AEHRecord r{};
    ASSERT_TRUE(d.doc.m_pHypo->GetAEH(5, &r));
    EXPECT_EQ(r.fX, 12.5f);
    // Every file as before but record 5; no note, nothing kept aside.
    auto want = Files(std::string(TV_SOURCE_DIR) + "/examples/SynthCube");
    now.at("Cube.aeh").replace(5 * kRecordBytes, kRecordBytes,
                               want.at("Cube.aeh").substr(5 * kRecordBytes, kRecordBytes));
    EXPECT_TRUE(now == want);
    EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  }
}

// Another program writes records 1 (which the run has written) and 10 (which it has not)
// while the run writes its records: the run stops at record 10 and puts back everything
// else it changed, leaving both records as the other program wrote them, and says so. (Its
// put back stopped at them: nothing was put back, and its note stood.)
TEST(EventFileRun, APutBackInTheRunLeavesWhatAnotherProgramWrote) {
  const std::string dir = CopySample("efr_other_program_back");
  const std::string aeh = dir + "/Cube.aeh";
  const auto before = Files(dir);
  ActingDoc d;
  d.Open(dir);
  CEventFileRun run(d.doc, "The test run", "written", RJ_PathFor(dir, "CUBE"));
  Plan(run, d.doc, dir, Kind::Shift);
  // Files 3 to 6 are steps 1 to 4, records 0 and 1 steps 5 and 6.
  EFR_CallAfterStep(6, [&] {
    WriteRecordOnDisk(aeh, 1, 12.5f);
    WriteRecordOnDisk(aeh, 10, 13.5f);
  });
  std::string said;
  EXPECT_FALSE(run.Apply(&said));
  EFR_CallAfterStep(0, {});
  EXPECT_NE(said.find("Every file and record it had changed was put back as it was. Records 1, "
                      "10, written since by another hand, are left as they are"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  auto now = Files(dir);
  for (const int n : {1, 10}) {
    AEHRecord r{};
    ASSERT_TRUE(d.doc.m_pHypo->GetAEH(n, &r));
    EXPECT_EQ(r.fX, n == 1 ? 12.5f : 13.5f);
    now.at("Cube.aeh").replace(n * kRecordBytes, kRecordBytes,
                               before.at("Cube.aeh").substr(n * kRecordBytes, kRecordBytes));
  }
  EXPECT_TRUE(now == before);
}

// A run cut short, then the next opening's question up while another program writes record
// 12: Yes finishes nothing, says why and keeps the note (it shifted the remaining files and
// records 0 to 11 before it stopped, unsaid). The opening after that offers only the put
// back (the run cannot be finished, and Yes is no answer), Cancel by default; OK puts back
// all but record 12.
TEST(EventFileRun, ARunThatCannotBeFinishedIsNotOfferedSo) {
  const std::string dir = CopySample("efr_other_program_open");
  const std::string aeh = dir + "/Cube.aeh";
  const std::string journal = RJ_PathFor(dir, "CUBE");
  const auto before = Files(dir);
  ASSERT_TRUE(KilledAt(dir, "The test run", 2, [&](CEventFileRun& run, CTremviaDoc& doc) {
    Plan(run, doc, dir, Kind::Shift);
  }));
  const auto killed = Files(dir);
  {
    ActingDoc d;
    d.ui.at = "was cut short";
    d.ui.act = [&] { WriteRecordOnDisk(aeh, 12, 12.5f); };
    d.ui.ExpectMessage("was cut short", IDYES);
    d.ui.ExpectMessage("The test run was not finished: Record 12 changed since the run read it. "
                       "Nothing was changed; the note " + journal + " stays",
                       IDOK);
    d.Open(dir);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
  ASSERT_TRUE(fs::exists(journal));
  auto now = Files(dir);
  auto want = killed;
  want.at("Cube.aeh").replace(12 * kRecordBytes, kRecordBytes,
                              now.at("Cube.aeh").substr(12 * kRecordBytes, kRecordBytes));
  EXPECT_TRUE(now == want);
  for (const int answer : {IDCANCEL, IDOK}) {
    ActingDoc d;
    d.ui.ExpectMessage("Record 12 holds neither what the run found nor what it was to write: "
                       "written since by another hand, so the run cannot be finished. OK puts "
                       "every other file and record back as before the run and leaves it as it "
                       "is",
                       answer);
    d.Open(dir);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    ASSERT_FALSE(d.ui.Shown().empty());
    EXPECT_EQ(d.ui.Shown().front().type & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(d.ui.Shown().front().type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    EXPECT_EQ(fs::exists(journal), answer == IDCANCEL);
  }
  now = Files(dir);
  now.at("Cube.aeh").replace(12 * kRecordBytes, kRecordBytes,
                             before.at("Cube.aeh").substr(12 * kRecordBytes, kRecordBytes));
  EXPECT_TRUE(now == before);
}

// A run cut short, the next opening's question up while another program adds a record to
// the catalogue: Yes finishes nothing and says why, before the first write (the files were
// shifted, and the run stopped at its first record, "grown by another program").
TEST(EventFileRun, AFinishAtTheOpeningLooksAtTheCatalogueOnDiskFirst) {
  const std::string dir = CopySample("efr_grown_at_open");
  const std::string aeh = dir + "/Cube.aeh";
  ASSERT_TRUE(KilledAt(dir, "The test run", 2, [&](CEventFileRun& run, CTremviaDoc& doc) {
    Plan(run, doc, dir, Kind::Shift);
  }));
  const auto killed = Files(dir);
  ActingDoc d;
  d.ui.at = "was cut short";
  d.ui.act = [&] { std::ofstream(aeh, std::ios::binary | std::ios::app) << std::string(kRecordBytes, '\0'); };
  d.ui.ExpectMessage("was cut short", IDYES);
  d.ui.ExpectMessage("The test run was not finished: " + plat::ResolvePath(aeh) +
                         " was grown by another program",
                     IDOK);
  d.Open(dir);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_TRUE(fs::exists(RJ_PathFor(dir, "CUBE")));
  auto now = Files(dir);
  now.at("Cube.aeh").resize(20 * kRecordBytes);
  EXPECT_TRUE(now == killed);
}

// A note whose owner is written in the older form ("<pid>@<host>"), its pid held by a
// process that runs now (here the test's parent): whether that process makes the run
// cannot be told, so the note is left as it is, and the opening says so, naming the note
// and the process it waits for, for either kind of note. (It was passed over in silence,
// and every run on the set refused.)
TEST(EventFileRun, ANoteOfAnOwnerToldByItsPidAloneSaysWhatItWaitsFor) {
  const std::string dir = CopySample("efr_older_owner");
  const std::string owner = plat::WriterOwner();
  const std::string older = std::to_string(::getppid()) + owner.substr(owner.find('@'));
  WriteNotes(dir, older, older);
  const auto notes = std::make_pair(Bytes(RJ_PathFor(dir, "CUBE")), Bytes(RJ_PathFor(dir, "OTHER")));
  const auto before = Files(dir);
  ActingDoc d;
  d.Open(dir);
  ASSERT_EQ(d.ui.MessageTexts().size(), 2u);
  for (const std::string set : {"CUBE", "OTHER"}) {
    bool said = false;
    for (const std::string& t : d.ui.MessageTexts())
      if (t.find("The note " + RJ_PathFor(dir, set) + " ") != std::string::npos) {
        said = true;
        for (const std::string& part :
             {"by its process number alone (" + older + ")",
              plat::Format("process %ld", static_cast<long>(::getppid())),
              std::string("The note waits for that process")})
          EXPECT_NE(t.find(part), std::string::npos) << part << "\n" << t;
      }
    EXPECT_TRUE(said) << set;
  }
  EXPECT_EQ(std::make_pair(Bytes(RJ_PathFor(dir, "CUBE")), Bytes(RJ_PathFor(dir, "OTHER"))), notes);
  EXPECT_TRUE(Files(dir) == before);
}

// The event in hand opened before the opening finishes or puts back its run: a time shift
// of files 3 to 6 and every record, finished (file 3 was not in place yet), and new contents
// of files 3 to 6 with record 3 changed, put back (file 3 had its new bytes). Afterwards
// the waveform in hand and the current record are what the disk holds (they kept what was
// read before the answer: the old start, the turned-over samples, the old record).
TEST(EventFileRun, TheEventInHandIsReadAgainAfterItsRunIsFinishedOrPutBack) {
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "put back");
    const std::string dir = CopySample("efr_in_hand");
    // A content run's files are in place once it writes its records: killed after record 3.
    const long step = finish ? 2 : 6;
    ASSERT_TRUE(KilledAt(dir, "The test run", step, [&](CEventFileRun& run, CTremviaDoc& doc) {
      Plan(run, doc, dir, finish ? Kind::Shift : Kind::Content);
      if (!finish) {
        for (const int n : {3, 4}) {
          AEHRecord r{};
          if (!doc.m_pHypo->GetAEH(n, &r)) std::_Exit(4);
          r.fX += 1.0f;
          run.AddRecord(n, r);
        }
      }
    }));
    CAEWave opened;
    ASSERT_TRUE(opened.Load(Event(dir, 3)));
    ActingDoc d;
    d.ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    d.ui.ExpectMessage("was cut short", finish ? IDYES : IDNO);
    ASSERT_TRUE(d.doc.OnOpenDocument(Event(dir, 3)));
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    ASSERT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
    CAEWave disk;
    ASSERT_TRUE(disk.Load(Event(dir, 3)));
    // The file changed under the event in hand.
    EXPECT_TRUE(disk.m_pHeader->nSec != opened.m_pHeader->nSec ||
                disk.m_pHeader->nUsec != opened.m_pHeader->nUsec ||
                disk.m_pSamples != opened.m_pSamples);
    const CAEWave& w = *d.doc.m_pWave;
    EXPECT_EQ(w.m_pHeader->nSec, disk.m_pHeader->nSec);
    EXPECT_EQ(w.m_pHeader->nUsec, disk.m_pHeader->nUsec);
    EXPECT_EQ(w.m_pHeader->nSecond, disk.m_pHeader->nSecond);
    EXPECT_TRUE(w.m_pSamples == disk.m_pSamples);
    CAEHypo& h = *d.doc.m_pHypo;
    const AEHRecord held = h.m_Rec;
    AEHRecord onDisk{};
    ASSERT_TRUE(h.GetAEH(3, &onDisk));
    std::vector<std::uint8_t> a(kRecordBytes), b(kRecordBytes);
    AEH_EncodeRecord(held, 16, a.data());
    AEH_EncodeRecord(onDisk, 16, b.data());
    EXPECT_TRUE(a == b);
  }
}

namespace {

// The texts of the boxes that name the note damaged.
bool SaidDamaged(const ScriptedUi& ui) {
  for (const std::string& t : ui.MessageTexts())
    if (t.find("is damaged") != std::string::npos) return true;
  return false;
}

// Events 20 and 21 added to the sample's set as files of `folder` named by `name` (as the
// program names them in that kind of set), and auto-loading's part that stores their
// records past the catalogue's end, cut short after its first record.
void AutoLoadingCutShort(const std::string& dir, const std::string& folder,
                         const std::function<std::string(int)>& name,
                         const std::function<void(CAEWave&, const std::string&)>& save) {
  fs::create_directories(folder);
  for (const int n : {20, 21}) {
    CAEWave w;
    ASSERT_TRUE(w.Load(Event(dir, 3)));
    w.m_pHeader->nEvent = static_cast<std::int16_t>(n);
    w.m_nEvent = n;
    save(w, folder + "/" + name(n));
    ASSERT_TRUE(fs::exists(folder + "/" + name(n)));
  }
  plat::InvalidateFolderCache();
  ASSERT_TRUE(KilledAt(dir, "Auto-loading", 1, [&](CEventFileRun& run, CTremviaDoc& doc) {
    for (const int n : {20, 21}) {
      AEHRecord r{};
      if (!doc.m_pHypo->GetAEH(3, &r)) std::_Exit(4);
      r.fX = static_cast<float>(n);
      run.AddRecord(n, r);
    }
  }));
}

}  // namespace

// Auto-loading over a set of .aew files (as the File tab's conversion writes them: one
// folder, "000020.aew"), cut short after its first record past the catalogue's end: the
// event files of its records are there, so the note is one its run wrote, and the opening
// through one of those files offers to finish it. (The note is called damaged: only
// "NAME.kk/nnnnnn.WAV" names are looked for.)
TEST(EventFileRunBreaker, AnAutoLoadingNoteOverAnAewSetIsOffered) {
  const std::string dir = CopySample("brk_aew");
  AutoLoadingCutShort(
      dir, dir + "/AEW", [](int n) { return plat::Format("%06d.aew", n); },
      [](CAEWave& w, const std::string& path) {
        AEHRecord rec{};
        AESensorTable none;
        ASSERT_EQ(w.SaveAew(path, rec, none), 1);
      });
  const std::string note = RJ_PathFor(dir, "CUBE");
  ASSERT_TRUE(fs::exists(note));
  const std::string written = Bytes(note);
  {
    Doc d;
    d.ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    d.ui.ExpectMessage("Record 20 was written; record 21 was not.", IDYES);
    ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/AEW/000020.aew"));
    EXPECT_FALSE(SaidDamaged(d.ui)) << d.ui.MessageTexts().front();
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(fs::file_size(dir + "/Cube.aeh"), 22u * kRecordBytes);
}

// The same over a numbered set of .WAV files whose folder is not beside the parameter file
// (the set in "raw/", the parameter file and catalogue one folder up), the experiment opened
// again through its parameter file: the note is its run's all the same.
TEST(EventFileRunBreaker, AnAutoLoadingNoteOverASetInAnotherFolderIsOffered) {
  const std::string dir = CopySample("brk_elsewhere");
  AutoLoadingCutShort(
      dir, dir + "/raw/CUBE.00", [](int n) { return plat::Format("%06d.WAV", n); },
      [](CAEWave& w, const std::string& path) { ASSERT_TRUE(w.SaveAs(path)); });
  const std::string note = RJ_PathFor(dir, "CUBE");
  ASSERT_TRUE(fs::exists(note));
  {
    Doc d;
    d.ui.ExpectMessage("Record 20 was written; record 21 was not.", IDYES);
    d.Open(dir);
    EXPECT_FALSE(SaidDamaged(d.ui)) << d.ui.MessageTexts().front();
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(fs::file_size(dir + "/Cube.aeh"), 22u * kRecordBytes);
}

// A run cut short whose note was made read-only by hand (so that no opening can take it
// over), a copy of the program open on the experiment (it was offered the run and left it:
// Cancel), and a second copy opened: that copy can only read the catalogue, yet it offers
// to finish the run, and Yes shifts every event file and then stops at the first record,
// leaving files and records out of step. Neither a finish nor a put back is offered: the
// opening says why, names the note and keeps it, and nothing changes.
TEST(EventFileRunBreaker, AFinishThatCannotWriteTheCatalogueChangesNothing) {
  const std::string dir = CopySample("brk_readonly_catalogue");
  ASSERT_TRUE(KilledAt(dir, "The test run", 2, [&](CEventFileRun& run, CTremviaDoc& doc) {
    Plan(run, doc, dir, Kind::Shift);
  }));
  const std::string note = RJ_PathFor(dir, "CUBE");
  fs::permissions(note, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto killed = Files(dir);
  const std::string written = Bytes(note);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    Doc h;
    h.ui.ExpectMessage("was cut short", IDCANCEL);
    h.Open(dir);
    const char c = 1;
    if (::write(ready[1], &c, 1) != 1) std::_Exit(2);
    ::sleep(60);
    std::_Exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  {
    Doc d;
    d.ui.ExpectMessage("open for writing in another", IDOK);
    d.ui.ExpectMessage("can be neither finished nor put back from here", IDOK);
    d.Open(dir);
    const std::vector<std::string> said = d.ui.MessageTexts();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find(note), std::string::npos) << said[1];
    EXPECT_NE(said[1].find("reading only"), std::string::npos) << said[1];
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(Files(dir) == killed) << "the files or records changed";
  EXPECT_EQ(Bytes(note), written) << "the note changed";
}

// A renumbering cut short after its files and first record (6 to 9 written as 5 to 8, into the gap), the
// experiment opened again through that new file 5 and the run put back: the file is gone,
// and the opening says no event is in hand. Nothing of the old event 5 stays in hand: no
// record is stored under its number from what was read before the put back.
TEST(EventFileRunBreaker, APutBackThatTakesTheOpenedFileAwayLeavesNoEventInHand) {
  const std::string dir = CopySample("brk_taken_away");
  fs::remove(Event(dir, 5));
  plat::InvalidateFolderCache();
  ASSERT_TRUE(KilledAt(dir, "The test run", 5, [&](CEventFileRun& run, CTremviaDoc& doc) {
    Plan(run, doc, dir, Kind::Renumber);
  }));
  ASSERT_TRUE(fs::exists(Event(dir, 5)));
  Doc d;
  d.ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
  d.ui.ExpectMessage("was cut short", IDNO);
  ASSERT_TRUE(d.doc.OnOpenDocument(Event(dir, 5)));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_FALSE(fs::exists(Event(dir, 5)));
  EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  const auto back = Files(dir);
  EXPECT_FALSE(d.doc.HasEvent());
  EXPECT_NE(d.doc.m_pWave->m_nEvent, 5);
  AEHRecord r = d.doc.m_pHypo->m_Rec;
  r.fX = 1.0f;
  d.doc.StoreRecord(5, r, AEH_PART_RECORD);
  EXPECT_TRUE(Files(dir) == back) << "a record was stored for an event no file holds";
}

// Auto-loading's part over events 999999 and 1000000 (across CUBE.999 -> CUBE.1000, the
// files named as the program names them), cut short after its first record: a note its run
// wrote, offered and finished at the opening through the parameter file.
TEST(EventFileRunBreaker, AnAutoLoadingNoteAcrossTheMillionIsOffered) {
  const std::string dir = CopySample("brk_million");
  for (const int n : {999999, 1000000}) {
    const std::string to = dir + plat::Format("/CUBE.%02d/%06d.WAV", n / 1000, n);
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(Event(dir, 3), to);
    std::fstream f(to, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(48);
    f.put(static_cast<char>(n & 0xFF)).put(static_cast<char>((n >> 8) & 0xFF));
  }
  plat::InvalidateFolderCache();
  ASSERT_TRUE(KilledAt(dir, "Auto-loading", 1, [&](CEventFileRun& run, CTremviaDoc& doc) {
    for (const int n : {999999, 1000000}) {
      AEHRecord r{};
      if (!doc.m_pHypo->GetAEH(3, &r)) std::_Exit(4);
      r.fX = static_cast<float>(n % 50);
      run.AddRecord(n, r);
    }
  }));
  ASSERT_TRUE(fs::exists(RJ_PathFor(dir, "CUBE")));
  {
    Doc d;
    d.ui.ExpectMessage("Record 999999 was written; record 1000000 was not.", IDYES);
    d.Open(dir);
    EXPECT_FALSE(SaidDamaged(d.ui)) << d.ui.MessageTexts().front();
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(fs::exists(RJ_PathFor(dir, "CUBE")));
  EXPECT_EQ(fs::file_size(dir + "/Cube.aeh"), 1000001ull * kRecordBytes);
  fs::remove_all(dir);
}

// A SEG-2 folder rewritten in place by one of the File tab's SEG-2 utilities with no
// parameter file open (its note, SEG2.RUN, then stands in the SEG-2 folder itself), the
// program killed once the files had their new contents: the next opening through one of
// those SEG-2 files offers to finish or put back the run. (The folders an opening looks in
// are the parameter file's and the one above the file's own: the note is never found, no
// run is offered, and the note refuses every later run over the folder.)
TEST(EventFileRunBreaker, ASeg2UtilityNoteInItsOwnFolderIsOfferedAtTheOpening) {
  const std::string dir = CopySample("brk_seg2_note");
  const std::string seg = dir + "/SEG";
  fs::create_directories(seg);
  for (const int n : {3, 4}) {
    CAEWave w;
    ASSERT_TRUE(w.Load(Event(dir, n)));
    AEHRecord rec{};
    AESensorTable none;
    none.m_pSensorSign.assign(none.m_pSensorSign.size(), 1.0f);
    ASSERT_EQ(w.SaveSeg2Event(seg + plat::Format("/%06d.sg2", n), rec, none), 1);
  }
  plat::InvalidateFolderCache();
  const std::string note = RJ_PathFor(seg, "SEG2");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FakeDocumentHost host;
    CTremviaDoc doc{host};
    ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", "");
    if (!doc.OnOpenDocument(seg + "/000003.sg2")) std::_Exit(4);
    CEventFileRun run(doc, "Removing SEG-2 traces", "rewritten", note);
    for (const int n : {3, 4}) {
      const std::string f = seg + plat::Format("/%06d.sg2", n);
      if (!run.AddContent(f, f, n, TurnOver)) std::_Exit(5);
    }
    EFR_ExitAfterStep(1);
    std::string said;
    run.Apply(&said);
    std::_Exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  plat::InvalidateFolderCache();
  ASSERT_TRUE(fs::exists(note));
  Doc d;
  d.ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", "");
  d.ui.ExpectMessage("was cut short", IDNO);
  d.doc.OnOpenDocument(seg + "/000003.sg2");
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_FALSE(fs::exists(note));
}

// The end of a run's account says of each file left under its old number what it is now:
// a file whose event was written under another number (or a copy) is a leftover of the
// written set; one the run left out, or did not reach, stands as it stood.
TEST(EventFileRunTexts, FilesLeftAreSaidAsWhatTheyAreNow) {
  struct Case {
    std::size_t files, standing;
    std::vector<int> records;
    const char* said;
  };
  for (const Case& c : {
           Case{1, 0, {19},
                " Its record 19 in the catalogue is left as it was too. The file was not "
                "removed: it is no longer part of the written set."},
           Case{1, 1, {5},
                " Its record 5 in the catalogue is left as it was too. The file stands under "
                "its own number, as it was."},
           Case{2, 2, {}, " The files stand under their own numbers, as they were."},
           Case{3, 1, {},
                " The files were not removed: 2 of them are no longer part of the written set; "
                "the other stands under its own number, as it was."},
           Case{0, 0, {}, ""},
       }) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(EFR_LeftRecordsText(c.files, c.records, c.standing), c.said);
  }
}

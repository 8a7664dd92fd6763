#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/RecordFile.h"

#include "platform/FileSystem.h"

namespace fs = std::filesystem;
using plat::AtomicFile;
using plat::testing_seam::ScopedWriteFault;
using plat::testing_seam::WriteFault;

namespace {

// This process as an owner "<pid>+<boot>+<start>@<host>" whose start is `delta` clock ticks
// off its own: the boot id and the start (field 22) read from the system here, the host
// from the writer's own name.
std::string OwnerOfThisPid(long long delta) {
  std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
  std::string boot;
  std::getline(bootFile, boot);
  boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
  std::ifstream statFile("/proc/self/stat");
  const std::string stat(std::istreambuf_iterator<char>(statFile), {});
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int k = 3; k <= 22; ++k) rest >> field;
  const std::string owner = plat::WriterOwner();
  return std::to_string(::getpid()) + "+" + boot.substr(0, 8) + "+" +
         std::to_string(std::stoll(field) + delta) + owner.substr(owner.find('@'));
}

std::string Folder(const std::string& name) {
  fs::path p = fs::path(TV_TEST_TMPDIR) / "atomic" / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Writes three pieces the ways the program's writers do, then commits.
bool WriteThreePieces(const std::string& path, std::string* reason) {
  AtomicFile f;
  if (!f.Open(path, "wt")) {
    *reason = f.Reason();
    return false;
  }
  f.Puts("header\n");
  f.Printf("%d %s\n", 42, "rows");
  f.Write("tail\n", 5);
  const bool ok = f.Commit();
  if (!ok) *reason = f.Reason();
  return ok;
}

TEST(AtomicFile, ReplacesTheFileKeepingItsPermissionsAndLeavesNothingElse) {
  const std::string dir = Folder("replace");
  const std::string path = dir + "/DATA.TXT";
  WriteRaw(path, "old contents that are longer than the new ones\n");
  ::chmod(path.c_str(), 0640);
  std::string reason;
  ASSERT_TRUE(WriteThreePieces(path, &reason)) << reason;
  EXPECT_EQ(ReadRaw(path), "header\n42 rows\ntail\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"DATA.TXT"});
}

TEST(AtomicFile, ReplacesAnExistingFileNamedInAnotherCase) {
  const std::string dir = Folder("case");
  WriteRaw(dir + "/000003.WAV", "old");
  ASSERT_TRUE(plat::WriteFileAtomically(dir + "/000003.wav", std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"000003.WAV"});
  EXPECT_EQ(ReadRaw(dir + "/000003.WAV"), "new");
}

TEST(AtomicFile, ASymbolicLinkStaysALinkToTheNewContents) {
  const std::string dir = Folder("link");
  WriteRaw(dir + "/real.txt", "old");
  fs::create_symlink("real.txt", dir + "/link.txt");
  ASSERT_TRUE(plat::WriteFileAtomically(dir + "/link.txt", "new", 3));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.txt"));
  EXPECT_EQ(ReadRaw(dir + "/real.txt"), "new");
}

TEST(AtomicFile, AnAppendAddsToTheOldBytesOnlyWhenCommitted) {
  const std::string dir = Folder("append");
  const std::string path = dir + "/LIST.TXT";
  for (const char* mode : {"at", "a", "ab", "a+t"}) {
    SCOPED_TRACE(mode);
    WriteRaw(path, "row 1\n");
    {
      AtomicFile f;
      ASSERT_TRUE(f.OpenAppend(path, mode)) << f.Reason();
      f.Puts("row 2\n");
    }  // dropped: nothing added
    EXPECT_EQ(ReadRaw(path), "row 1\n");
    AtomicFile f;
    ASSERT_TRUE(f.OpenAppend(path, mode)) << f.Reason();
    f.Puts("row 2\n");
    ASSERT_TRUE(f.Commit()) << f.Reason();
    EXPECT_EQ(ReadRaw(path), "row 1\nrow 2\n");
  }
  AtomicFile f;
  ASSERT_TRUE(f.OpenAppend(dir + "/NEW.TXT", "at"));
  f.Puts("first\n");
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(ReadRaw(dir + "/NEW.TXT"), "first\n");
}

TEST(AtomicFile, SeekRewritesAFixedWidthLineAndReadsBack) {
  const std::string dir = Folder("seek");
  const std::string path = dir + "/t.txt";
  AtomicFile f;
  ASSERT_TRUE(f.Open(path, "w+t"));
  f.Puts("count=  0\nrow\n");
  f.Seek(0, SEEK_SET);
  f.Puts("count=  1");
  f.Seek(0, SEEK_SET);
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "count=  1");
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(ReadRaw(path), "count=  1\nrow\n");
}

// Every way a write can end early leaves the old bytes and says why.
TEST(AtomicFile, AFailedOrStoppedWriteLeavesTheOldFileWhole) {
  struct Case {
    const char* name;
    long nth;
    WriteFault kind;
    const char* reason;
    bool tempLeft;
  };
  const Case cases[] = {
      {"first write, full disk", 1, WriteFault::NoSpace, "No space left on device", false},
      {"last write, full disk", 3, WriteFault::NoSpace, "No space left on device", false},
      {"killed at the second write", 2, WriteFault::Kill, "stopped", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Folder("fault");
    const std::string path = dir + "/DATA.TXT";
    const std::string old = "old contents\n";
    WriteRaw(path, old);
    std::string reason;
    {
      ScopedWriteFault fault(c.nth, c.kind);
      EXPECT_FALSE(WriteThreePieces(path, &reason));
      EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
    }
    EXPECT_EQ(ReadRaw(path), old);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(Names(dir).size(), c.tempLeft ? 2u : 1u);
    if (c.tempLeft) {
      // The leftover is hidden and matches none of the program's listing patterns.
      for (const auto& n : Names(dir)) {
        if (n != "DATA.TXT") {
          EXPECT_EQ(n[0], '.') << n;
        }
      }
    }
  }
}

TEST(AtomicFile, AWriteTheSystemRefusesAtTheFlushFailsTheCommit) {
  // A file size limit makes the kernel refuse bytes that stdio has buffered: the failure
  // only shows when the buffer is flushed, as a full disk does.
  const std::string dir = Folder("limit");
  const std::string path = dir + "/BIG.DAT";
  WriteRaw(path, std::string(100, 'o'));
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  AtomicFile f;
  bool opened = f.Open(path, "wb");
  const std::string big(5000, 'n');
  f.Write(big.data(), big.size());
  const bool committed = opened && f.Commit();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(committed);
  EXPECT_EQ(f.Reason(), "File too large");
  EXPECT_EQ(ReadRaw(path), std::string(100, 'o'));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"BIG.DAT"});
}

TEST(AtomicFile, NoCommitNoChangeAndAMissingFolderIsNamed) {
  const std::string dir = Folder("abandon");
  const std::string path = dir + "/A.TXT";
  WriteRaw(path, "keep");
  {
    AtomicFile f;
    ASSERT_TRUE(f.Open(path, "wb"));
    f.Puts("lost");
  }
  EXPECT_EQ(ReadRaw(path), "keep");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"A.TXT"});

  std::string reason;
  EXPECT_FALSE(plat::WriteFileAtomically(dir + "/no such folder/B.TXT", "x", 1, &reason));
  EXPECT_EQ(reason, "No such file or directory");
  AtomicFile f;
  EXPECT_FALSE(f.Open(dir + "/no such folder/B.TXT", "wt"));
  EXPECT_EQ(f.FailureText(), dir + "/no such folder/B.TXT\nNo such file or directory");
}

// A file that a copy of the program holds open and locked for writing in place (the
// experiment's catalogue) is never replaced: an export given its name would put another
// file under the records that copy goes on writing.
TEST(AtomicFile, AFileLockedForWritingIsNotReplaced) {
  const std::string dir = Folder("locked");
  const std::string path = dir + "/Fault.aeh";
  WriteRaw(path, "records");
  WriteRaw(dir + "/Fault.pad", "parameters");
  plat::RecordFile held;
  ASSERT_TRUE(held.Open(*plat::CataloguePath::Of(path), "r+b"));
  ASSERT_TRUE(held.LockForWriting());
  std::string reason;
  EXPECT_FALSE(plat::WriteFileAtomically(path, "waveform", 8, &reason));
  EXPECT_NE(reason.find("open for writing"), std::string::npos) << reason;
  EXPECT_EQ(ReadRaw(path), "records");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"Fault.aeh", "Fault.pad"}));
  held.Close();
  EXPECT_TRUE(plat::WriteFileAtomically(path, "waveform", 8, &reason)) << reason;
  EXPECT_EQ(ReadRaw(path), "waveform");
}

}  // namespace

namespace {

// A device has no contents to keep and must never be renamed over (the tests run as root
// on some machines, where the device folder is writable).
TEST(AtomicFile, ADeviceIsWrittenInPlaceAndStaysADevice) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string reason;
  EXPECT_FALSE(plat::WriteFileAtomically("/dev/full", std::string(10000, 'x'), &reason));
  EXPECT_EQ(reason, "No space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(plat::WriteFileAtomically("/dev/null", std::string(100, 'x'), &reason));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  for (const auto& e : fs::directory_iterator("/dev"))
    EXPECT_EQ(e.path().filename().string().find(".full."), std::string::npos) << e.path();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Runs of files replaced together

namespace {

std::string Numbered(const std::string& dir, int i) {
  return dir + "/" + std::to_string(1000 + i).substr(1) + ".WAV";
}

// Old contents "old i" in files 0 .. count - 1.
void WriteOld(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) WriteRaw(Numbered(dir, i), "old " + std::to_string(i));
}

bool CommitNew(const std::string& dir, int i, std::string* reason = nullptr) {
  AtomicFile f;
  if (!f.Open(Numbered(dir, i), "wb")) return false;
  const std::string bytes = "new " + std::to_string(i);
  f.Write(bytes.data(), bytes.size());
  const bool ok = f.Commit();
  if (!ok && reason) *reason = f.Reason();
  return ok;
}

// "n" or "o" per file: new or old contents; "d" for a folder, "?" for anything else (a cut
// file).
std::string States(const std::string& dir, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (fs::is_directory(Numbered(dir, i))) {
      s += 'd';
      continue;
    }
    const std::string bytes = ReadRaw(Numbered(dir, i));
    s += bytes == "new " + std::to_string(i) ? 'n' : bytes == "old " + std::to_string(i) ? 'o' : '?';
  }
  return s;
}

}  // namespace

TEST(WriteRun, FilesReplaceTheirTargetsBatchByBatchAndTheRunEndsWithNothingLeft) {
  const std::string dir = Folder("run");
  WriteOld(dir, 5);
  {
    plat::WriteRun run(3);
    EXPECT_EQ(plat::WriteRun::Current(), &run);
    ASSERT_TRUE(CommitNew(dir, 0));
    ASSERT_TRUE(CommitNew(dir, 1));
    // Committed, waiting for its batch: readers still see the old bytes.
    EXPECT_EQ(States(dir, 5), "ooooo");
    EXPECT_TRUE(run.Holds(plat::ResolvePath(Numbered(dir, 1))));
    ASSERT_TRUE(CommitNew(dir, 2));  // the third fills the batch
    EXPECT_EQ(States(dir, 5), "nnnoo");
    ASSERT_TRUE(CommitNew(dir, 3));
    ASSERT_TRUE(CommitNew(dir, 4));
    EXPECT_EQ(States(dir, 5), "nnnoo");
    EXPECT_TRUE(run.Finish());
    EXPECT_EQ(plat::WriteRun::Current(), nullptr);
    EXPECT_EQ(States(dir, 5), "nnnnn");
    // After the run a commit is a single one again.
    WriteRaw(Numbered(dir, 5), "old 5");
    ASSERT_TRUE(CommitNew(dir, 5));
    EXPECT_EQ(ReadRaw(Numbered(dir, 5)), "new 5");
  }
  EXPECT_EQ(Names(dir).size(), 6u);  // no temporary file left
}

TEST(WriteRun, AnAppendToAFileTheRunHoldsAddsToItsNewVersion) {
  const std::string dir = Folder("run-append");
  const std::string path = dir + "/RUN.LOG";
  WriteRaw(path, "before\n");
  plat::WriteRun run;
  ASSERT_TRUE(plat::WriteFileAtomically(path, std::string("first\n")));
  AtomicFile f;
  ASSERT_TRUE(f.OpenAppend(path, "at"));
  f.Puts("second\n");
  ASSERT_TRUE(f.Commit());
  EXPECT_TRUE(run.Finish());
  EXPECT_EQ(ReadRaw(path), "first\nsecond\n");
}

// A write that fails fails its own commit only; a rename that fails at settling ends the
// run there: the files of its batch renamed before it get their old bytes back, and it and
// every later one keep theirs; a run stopped as by a kill puts nothing in place.
TEST(WriteRun, AFailureLosesNoFileAndNoRenamePassesIt) {
  {
    SCOPED_TRACE("a full disk at the third file's write");
    const std::string dir = Folder("run-nospace");
    WriteOld(dir, 5);
    plat::WriteRun run;
    for (int i = 0; i < 5; ++i) {
      std::string reason;
      if (i == 2) {
        ScopedWriteFault fault(1, WriteFault::NoSpace);
        EXPECT_FALSE(CommitNew(dir, i, &reason));
        EXPECT_NE(reason.find("No space left"), std::string::npos) << reason;
      } else {
        EXPECT_TRUE(CommitNew(dir, i, &reason)) << reason;
      }
    }
    EXPECT_TRUE(run.Finish());
    EXPECT_EQ(States(dir, 5), "nnonn");
    EXPECT_EQ(Names(dir).size(), 5u);
  }
  {
    SCOPED_TRACE("the third file's rename refused");
    const std::string dir = Folder("run-rename");
    WriteOld(dir, 5);
    plat::WriteRun run;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(CommitNew(dir, i));
    // Something else puts a folder with contents where file 2 was: it cannot be renamed over.
    fs::remove(Numbered(dir, 2));
    fs::create_directories(Numbered(dir, 2) + "/inside");
    EXPECT_FALSE(run.Settle());
    std::string reason;
    EXPECT_FALSE(CommitNew(dir, 4, &reason));  // nothing more of the run is put in place
    EXPECT_NE(reason.find(Numbered(dir, 2)), std::string::npos) << reason;
    EXPECT_FALSE(run.Finish());
    EXPECT_EQ(States(dir, 5), "oodoo");
    EXPECT_EQ(run.NotReplaced(), (std::vector<std::string>{Numbered(dir, 0), Numbered(dir, 1),
                                                           Numbered(dir, 2), Numbered(dir, 3),
                                                           Numbered(dir, 4)}));
    EXPECT_TRUE(run.LeftNew().empty());
    EXPECT_EQ(Names(dir).size(), 5u);  // no temporary file, no backup
  }
  {
    SCOPED_TRACE("stopped as by a kill at the fourth file");
    const std::string dir = Folder("run-kill");
    WriteOld(dir, 5);
    plat::WriteRun run;
    ScopedWriteFault fault(4, WriteFault::Kill);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(CommitNew(dir, i));
    EXPECT_FALSE(CommitNew(dir, 3));
    EXPECT_FALSE(run.Finish());
    EXPECT_EQ(States(dir, 5), "ooooo");
    EXPECT_EQ(Names(dir).size(), 9u);  // the four temporary files stay, as a kill leaves them
  }
}

// A process killed in the middle of a run: every file is whole, old or new; the batches
// settled before the kill are in place.
TEST(WriteRun, AKilledProcessLeavesEveryFileOldOrNew) {
  const std::string dir = Folder("run-killed");
  constexpr int kFiles = 10;
  WriteOld(dir, kFiles);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::WriteRun run(4);
    for (int i = 0; i < kFiles; ++i) {
      if (i == 6) ::raise(SIGKILL);
      if (!CommitNew(dir, i)) ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(States(dir, kFiles), "nnnnoooooo");
}

// Files that go together (a pair another program reads as one) are put in place together
// or not at all: a rename refused at the second file gives the first its old bytes back,
// and a file new to the folder goes again; nothing of the run is left beside them. Where
// even that fails, the target that holds its new bytes is named, with its old ones kept.
TEST(WriteRun, ABatchIsPutInPlaceWholeOrNotAtAll) {
  using plat::testing_seam::ArmPutBackFault;
  using plat::testing_seam::ArmRenameFault;
  const std::string dir = Folder("run-pair");
  struct Case {
    const char* name;
    int existing;   // files 0 .. existing - 1 have old contents
    long failAt;    // the rename that fails
    int putBack;    // the errno every giving back fails with (0: none)
    const char* after;
  } cases[] = {
      {"second of two refused", 2, 2, 0, "oo"},
      {"third refused, the second a new file", 1, 3, 0, "o??"},
      {"first refused", 2, 1, 0, "oo"},
      {"giving back fails too", 2, 2, EIO, "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteOld(dir, c.existing);
    const int files = static_cast<int>(std::string(c.after).size());
    plat::WriteRun run;
    for (int i = 0; i < files; ++i) ASSERT_TRUE(CommitNew(dir, i));
    ArmRenameFault(c.failAt, EIO);
    ArmPutBackFault(c.putBack);
    EXPECT_FALSE(run.Finish());
    ArmRenameFault(0, 0);
    ArmPutBackFault(0);
    std::string states;
    for (int i = 0; i < files; ++i)
      states += fs::exists(Numbered(dir, i)) ? States(dir, files).substr(i, 1) : "?";
    EXPECT_EQ(states, c.after);
    EXPECT_NE(run.Reason().find(Numbered(dir, static_cast<int>(c.failAt) - 1) +
                                ": Input/output error"),
              std::string::npos)
        << run.Reason();
    if (c.putBack == 0) {
      EXPECT_EQ(run.NotReplaced().size(), static_cast<std::size_t>(files));
      EXPECT_TRUE(run.LeftNew().empty());
      EXPECT_EQ(Names(dir).size(), static_cast<std::size_t>(c.existing));
    } else {
      EXPECT_EQ(run.LeftNew(), std::vector<std::string>{Numbered(dir, 0)});
      EXPECT_EQ(run.NotReplaced(), std::vector<std::string>{Numbered(dir, 1)});
      // The reason says where file 0's old bytes are, and they are there.
      const std::string& why = run.Reason();
      const auto at = why.find("are kept in ");
      ASSERT_NE(at, std::string::npos) << why;
      EXPECT_NE(why.find(Numbered(dir, 0) + " holds its new contents"), std::string::npos) << why;
      EXPECT_EQ(ReadRaw(why.substr(at + 12)), "old 0");
    }
  }
  {
    SCOPED_TRACE("every rename made: the backups go");
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteOld(dir, 2);
    plat::WriteRun run;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(CommitNew(dir, i));
    EXPECT_TRUE(run.Finish());
    EXPECT_EQ(States(dir, 3), "nnn");
    EXPECT_EQ(Names(dir).size(), 3u);
  }
}

// A kill between the renames of a pair leaves each file whole, one new, one old; the
// backup and the temporary file it leaves are recognised as a dead run's and removed by the
// next write in the folder, and the file that had a backup is replaced again as usual.
TEST(WriteRun, AKillBetweenTheRenamesOfAPairLeavesNothingThatStays) {
  const std::string dir = Folder("run-pair-kill");
  WriteOld(dir, 2);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::WriteRun run;
    if (!CommitNew(dir, 0) || !CommitNew(dir, 1)) ::_exit(3);
    plat::testing_seam::ArmKillAtRename(2);
    run.Finish();
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);  // killed at the second rename
  EXPECT_EQ(States(dir, 2), "no");
  const auto left = Names(dir);
  ASSERT_EQ(left.size(), 5u);  // the two files, the backup of each, the second's new bytes
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".old"; }),
            2);
  // The next write in the folder (another process's: the folder is looked at once a run).
  const std::string again = fs::path(TV_TEST_TMPDIR) / "atomic" / "run-pair-kill2";
  fs::remove_all(again);
  fs::rename(dir, again);
  std::string reason;
  ASSERT_TRUE(plat::WriteFileAtomically(again + "/000.WAV", std::string("newer"), &reason)) << reason;
  EXPECT_EQ(Names(again), (std::vector<std::string>{"000.WAV", "001.WAV"}));
  EXPECT_EQ(ReadRaw(again + "/000.WAV"), "newer");
}

// A pair of one whole: a kill at any step of putting it in place (the journal's rename, each
// file's, the journal's removal) leaves, once the next write in the folder by another
// process has looked, both files old or both new, and none of the writer's hidden files. A
// file new to the folder counts as well (file 2 had no old version).
TEST(WriteRun, AKillAnywhereInAPairOfOneWholeLeavesAMatchingPairAfterTheNextWrite) {
  const struct {
    long killAt;  // the step the child is stopped before (0: it finishes)
    const char* rightAfter;  // what the kill leaves before any other write
    const char* afterNext;   // and after the next write in the folder
  } cases[] = {
      {1, "oo?", "oo?"},  // before the journal is in place: nothing was replaced
      {2, "oo?", "nnn"},  // the journal in place, no file renamed yet
      {3, "no?", "nnn"},  // between the renames: the mismatched pair, until the next write
      {4, "nn?", "nnn"},
      {5, "nnn", "nnn"},  // every file renamed, the journal not yet removed
      {0, "nnn", "nnn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killAt);
    const std::string dir = Folder("whole-kill-" + std::to_string(c.killAt));
    WriteOld(dir, 2);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      plat::WriteRun pair(plat::WriteRun::kOneWhole);
      for (int i = 0; i < 3; ++i)
        if (!CommitNew(dir, i)) ::_exit(3);
      plat::testing_seam::ArmKillAtRename(c.killAt);
      ::_exit(pair.Finish() ? 4 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), c.killAt == 0 ? 4 : 0);
    EXPECT_EQ(States(dir, 3), c.rightAfter);
    // The next write in the folder, of another file (this process has not looked yet).
    std::string reason;
    ASSERT_TRUE(plat::WriteFileAtomically(dir + "/other.txt", std::string("x"), &reason)) << reason;
    EXPECT_EQ(States(dir, 3), c.afterNext);
    std::vector<std::string> expected = {"000.WAV", "001.WAV", "other.txt"};
    if (c.afterNext[2] == 'n') expected.insert(expected.begin() + 2, "002.WAV");
    EXPECT_EQ(Names(dir), expected);
  }
}

// The next write finishes a pair only when every file is as the journal left it: a file
// another program replaced since, or a journal damaged, leaves the journal and every file
// of the pair as they are (the files stay, to be named, never taken for debris); a
// journal of a copy of the program still running is not touched.
TEST(WriteRun, AJournalOfOneWholeIsFinishedOnlyOverWhatItDescribes) {
  const auto killedBetweenTheRenames = [](const std::string& dir) {
    WriteOld(dir, 2);
    const pid_t child = ::fork();
    if (child == 0) {
      plat::WriteRun pair(plat::WriteRun::kOneWhole);
      if (!CommitNew(dir, 0) || !CommitNew(dir, 1)) ::_exit(3);
      plat::testing_seam::ArmKillAtRename(3);
      pair.Finish();
      ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  const auto journalOf = [](const std::string& dir) {
    for (const std::string& n : Names(dir))
      if (n.size() > 4 && n.substr(n.size() - 4) == ".set") return dir + "/" + n;
    return std::string();
  };
  const struct {
    const char* name;
    std::function<void(const std::string& dir, const std::string& journal)> meddle;
  } cases[] = {
      {"the old file replaced by another program",
       [](const std::string& dir, const std::string&) {
         WriteRaw(dir + "/x", "other");
         fs::rename(dir + "/x", Numbered(dir, 1));
       }},
      {"the journal emptied", [](const std::string&, const std::string& j) { WriteRaw(j, ""); }},
      {"the journal cut", [](const std::string&, const std::string& j) {
         const std::string text = ReadRaw(j);
         WriteRaw(j, text.substr(0, text.size() - 4));
       }},
      {"the journal names a file of another folder", [](const std::string&, const std::string& j) {
         std::string text = ReadRaw(j);
         text.insert(text.find('\t') + 1, "../");
         WriteRaw(j, text);
       }},
      {"an inode number past any range", [](const std::string&, const std::string& j) {
         std::string text = ReadRaw(j);
         const auto tab = text.find('\t', text.find('\t', text.find('\t') + 1) + 1);
         text.insert(tab + 1, "99999999999999999999999");
         WriteRaw(j, text);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Folder(std::string("whole-meddled-") + std::to_string(&c - cases));
    ASSERT_TRUE(killedBetweenTheRenames(dir));
    const std::string journal = journalOf(dir);
    ASSERT_NE(journal, "");
    c.meddle(dir, journal);
    const std::string file1 = ReadRaw(Numbered(dir, 1));
    const auto names = Names(dir);
    std::string reason;
    ASSERT_TRUE(plat::WriteFileAtomically(dir + "/other.txt", std::string("x"), &reason)) << reason;
    auto now = Names(dir);
    now.erase(std::find(now.begin(), now.end(), "other.txt"));
    EXPECT_EQ(now, names);
    EXPECT_EQ(ReadRaw(Numbered(dir, 0)), "new 0");
    EXPECT_EQ(ReadRaw(Numbered(dir, 1)), file1);
  }
  {
    SCOPED_TRACE("a journal of a copy still running");
    const std::string dir = Folder("whole-alive");
    ASSERT_TRUE(killedBetweenTheRenames(dir));
    const std::string journal = journalOf(dir);
    // The same name with this process as its maker.
    const auto at = journal.rfind('@');
    const auto dot = journal.rfind('.', at);
    const std::string alive =
        journal.substr(0, dot + 1) + std::to_string(::getpid()) + journal.substr(at);
    fs::rename(journal, alive);
    std::string reason;
    ASSERT_TRUE(plat::WriteFileAtomically(dir + "/other.txt", std::string("x"), &reason)) << reason;
    EXPECT_EQ(States(dir, 2), "no");
    EXPECT_TRUE(fs::exists(alive));
  }
}

// What must not last before the files it describes waits for them: a hook runs once every
// file committed before it is in place, or once one of them is dropped, never earlier.
TEST(WriteRun, AHookRunsOnceTheFilesCommittedBeforeItAreInPlace) {
  const std::string dir = Folder("run-hooks");
  WriteOld(dir, 5);
  std::vector<std::string> calls;
  const auto hook = [&](int k) {
    return [&calls, &dir, k](bool placed) {
      calls.push_back(std::to_string(k) + (placed ? " placed " : " dropped ") + States(dir, 5));
    };
  };
  {
    plat::WriteRun run(3);
    run.AfterPlaced(hook(0));  // nothing waits: at once
    ASSERT_TRUE(CommitNew(dir, 0));
    EXPECT_TRUE(run.HoldsFiles());
    run.AfterPlaced(hook(1));
    ASSERT_TRUE(CommitNew(dir, 1));
    run.AfterPlaced(hook(2));
    EXPECT_EQ(calls, std::vector<std::string>{"0 placed ooooo"});
    ASSERT_TRUE(CommitNew(dir, 2));  // fills the batch
    ASSERT_TRUE(CommitNew(dir, 3));
    run.AfterPlaced(hook(3));
    ASSERT_TRUE(CommitNew(dir, 4));
    run.AfterPlaced(hook(4));
    // File 4 cannot be put in place: the hook after it learns so, the one before it not.
    fs::remove(Numbered(dir, 4));
    fs::create_directories(Numbered(dir, 4) + "/inside");
    EXPECT_FALSE(run.Finish());
    run.AfterPlaced(hook(5));  // after a dropped file: at once, dropped
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"0 placed ooooo", "1 placed nnnoo", "2 placed nnnoo",
                                             "3 dropped nnnod", "4 dropped nnnod",
                                             "5 dropped nnnod"}));
  calls.clear();
  {
    SCOPED_TRACE("a run inside another");
    fs::remove_all(Numbered(dir, 4));
    WriteOld(dir, 5);
    plat::WriteRun outer;
    ASSERT_TRUE(CommitNew(dir, 0));
    {
      plat::WriteRun inner;
      ASSERT_TRUE(CommitNew(dir, 1));
      inner.AfterPlaced(hook(1));
      EXPECT_TRUE(inner.Finish());
      EXPECT_TRUE(calls.empty());  // file 0 waits with the outer run
    }
    EXPECT_TRUE(outer.Finish());
  }
  EXPECT_EQ(calls, std::vector<std::string>{"1 placed nnooo"});
  {
    SCOPED_TRACE("stopped as by a kill");
    WriteOld(dir, 5);
    calls.clear();
    plat::WriteRun run;
    ASSERT_TRUE(CommitNew(dir, 0));
    run.AfterPlaced(hook(0));
    ScopedWriteFault fault(1, WriteFault::Kill);
    EXPECT_FALSE(CommitNew(dir, 1));
    EXPECT_FALSE(run.Finish());
    EXPECT_EQ(calls, std::vector<std::string>{"0 dropped ooooo"});
  }
}

// A folder flush after the rename that the system refuses leaves the new contents in place
// but not lastingly so: a single save and a run both say it.
TEST(AtomicFile, AFolderFlushThatFailsIsSaid) {
  const std::string dir = Folder("folder-flush");
  WriteOld(dir, 3);
  plat::testing_seam::ScopedFolderFlushFault fault(EIO);
  std::string reason;
  EXPECT_FALSE(plat::WriteFileAtomically(Numbered(dir, 0), std::string("new 0"), &reason));
  EXPECT_NE(reason.find("the folder could not be flushed to the disk (Input/output error)"),
            std::string::npos)
      << reason;
  plat::WriteRun run;
  EXPECT_TRUE(CommitNew(dir, 1));
  EXPECT_TRUE(CommitNew(dir, 2));
  EXPECT_FALSE(run.Finish());
  EXPECT_TRUE(run.NotReplaced().empty());
  EXPECT_EQ(run.Reason(), dir + ": the new contents are in place, but the folder could not be "
                                "flushed to the disk (Input/output error): a power cut could "
                                "still lose them");
  EXPECT_EQ(States(dir, 3), "nnn");
  EXPECT_EQ(Names(dir).size(), 3u);
}

namespace {

// Runs `body` in a child process as the unprivileged user "nobody" (the tests run as the
// administrator, whom no permission stops); its exit code, 98 when nobody cannot reach
// the scratch folder. Run directly by a user who is not the administrator.
int AsAnotherUser(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Owner {
  unsigned uid, gid, mode, links;
};
Owner OwnerOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777u, static_cast<unsigned>(st.st_nlink)};
}

}  // namespace

// Who may write a file decides whether it is replaced, not whether its folder takes a new
// file: a file the user may not write stays, and a writable file in a folder that takes
// no new file is refused with the folder named, never cut.
TEST(AtomicFile, AFileIsReplacedOnlyWhereTheUserMayWriteIt) {
  const struct {
    const char* name;
    unsigned folderMode, fileMode;
    const char* reason;  // "" when written
  } cases[] = {
      {"a file of another user in a folder open to all", 0777, 0644, "Permission denied"},
      {"a file marked read-only in a folder open to all", 0777, 0444, "Permission denied"},
      {"a file open to all in a read-only folder", 0555, 0666, "the folder "},
      {"a file open to all in a folder open to all", 0777, 0666, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Folder("who");
    const std::string path = dir + "/DATA.TXT";
    WriteRaw(path, "old");
    ::chmod(path.c_str(), c.fileMode);
    ::chmod(dir.c_str(), c.folderMode);
    const Owner before = OwnerOf(path);
    const int rc = AsAnotherUser([&] {
      struct stat st {};
      if (::stat(dir.c_str(), &st) != 0) return 98;
      std::string reason;
      const bool written = plat::WriteFileAtomically(path, std::string("new"), &reason);
      if (*c.reason == '\0') return written ? 0 : 1;
      if (written) return 2;
      // The reason names the folder where the folder is the reason.
      if (std::string(c.reason) == "the folder ")
        return reason.find("the folder " + dir + " can not be written") == 0 ? 0 : 3;
      return reason.find(c.reason) != std::string::npos ? 0 : 3;
    });
    ::chmod(dir.c_str(), 0755);
    if (rc == 98) GTEST_SKIP() << "the user nobody cannot reach " << dir;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadRaw(path), *c.reason ? "old" : "new");
    if (*c.reason) {
      EXPECT_EQ(OwnerOf(path).uid, before.uid);
      EXPECT_EQ(Names(dir), std::vector<std::string>{"DATA.TXT"});
    }
  }
}

// A new version keeps the old one's owner, group and permissions; a file with a second
// name (a hard link) is not split from it but refused, saying so; a symbolic link whose
// file is not there yet stays a link, and the file is made where it points.
TEST(AtomicFile, ANewVersionKeepsOwnerLinksAndNames) {
  const std::string dir = Folder("keep");
  const std::string path = dir + "/DATA.TXT";
  WriteRaw(path, "old");
  ::chmod(path.c_str(), 0604);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  }
  const Owner before = OwnerOf(path);
  std::string reason;
  ASSERT_TRUE(plat::WriteFileAtomically(path, std::string("new"), &reason)) << reason;
  const Owner after = OwnerOf(path);
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.gid, before.gid);
  EXPECT_EQ(after.mode, 0604u);

  const std::string second = dir + "/SECOND.TXT";
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  EXPECT_FALSE(plat::WriteFileAtomically(path, std::string("newer"), &reason));
  EXPECT_NE(reason.find("hard links"), std::string::npos) << reason;
  EXPECT_EQ(ReadRaw(path), "new");
  EXPECT_EQ(OwnerOf(path).links, 2u);  // still one file under two names

  const std::string link = dir + "/LINK.TXT";
  ASSERT_EQ(::symlink("made/LATER.TXT", link.c_str()), 0);
  fs::create_directory(dir + "/made");
  ASSERT_TRUE(plat::WriteFileAtomically(link, std::string("through the link"), &reason)) << reason;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadRaw(dir + "/made/LATER.TXT"), "through the link");
}

// Temporary files that killed runs left are removed by the next write in their folder,
// when the process that made them is gone; those of a copy still running (here: this
// process) or of another machine stay, and so does every other file.
TEST(AtomicFile, StaleTemporaryFilesOfDeadRunsAreRemoved) {
  const std::string dir = Folder("stale");
  // A temporary file of this process, left as a kill leaves it, tells the name's form.
  {
    ScopedWriteFault fault(1, WriteFault::Kill);
    std::string reason;
    EXPECT_FALSE(plat::WriteFileAtomically(dir + "/DATA.TXT", std::string("x"), &reason));
  }
  const auto left = Names(dir);
  ASSERT_EQ(left.size(), 1u);
  const std::string mine = left[0];  // ".DATA.TXT.<owner>.XXXXXXXX.tmp"
  const std::string owner = plat::WriterOwner();
  ASSERT_EQ(mine.find("." + owner + "."), 9u) << mine;
  const std::string pid = std::to_string(::getpid());
  const std::string host = owner.substr(owner.find('@'));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // a process that is gone
  const std::string dead = std::to_string(child);
  const std::vector<std::string> gone = {
      ".DATA.TXT." + dead + host + ".0000ABCD.tmp",
      "TMs" + dead + host + ".1A2B.TMP",
      // This process's pid, named by a process that started at another time.
      ".DATA.TXT." + OwnerOfThisPid(1) + ".0000ABD0.tmp",
  };
  std::vector<std::string> kept = {
      mine,
      ".DATA.TXT." + pid + host + ".0000ABD1.tmp",  // the older form: its pid runs
      ".DATA.TXT." + dead + "@elsewhere.0000ABCE.tmp",
      ".DATA.TXT.0000ABCF.tmp",
      "TMs1A2C.TMP",
      "notes.tmp",
  };
  for (const auto& n : gone) WriteRaw(dir + "/" + n, "left by a kill");
  for (const auto& n : kept) WriteRaw(dir + "/" + n, "keep");
  // The older layout named no process: its files go once no run can still be writing them
  // (a day old); names of that form that are not the program's own stay, however old.
  const std::vector<std::string> olderGone = {".DATA.TXT.0000ABC0.tmp", "TMs1A2D.TMP"};
  const std::vector<std::string> olderKept = {"draft.tmp", ".DATA.TXT.0000ABCG.tmp",
                                              "..0000ABC1.tmp", "TMs12345.TMP", "TMs.TMP"};
  const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& list : {olderGone, olderKept})
    for (const auto& n : list) {
      WriteRaw(dir + "/" + n, "old");
      fs::last_write_time(dir + "/" + n, twoDaysAgo);
    }
  kept.insert(kept.end(), olderKept.begin(), olderKept.end());
  fs::remove_all(fs::path(TV_TEST_TMPDIR) / "atomic" / "stale2");
  // The folder is looked at once per run: a fresh name for the same folder's second look.
  const std::string again = fs::path(TV_TEST_TMPDIR) / "atomic" / "stale2";
  fs::rename(dir, again);
  std::string reason;
  ASSERT_TRUE(plat::WriteFileAtomically(again + "/DATA.TXT", std::string("new"), &reason)) << reason;
  std::vector<std::string> expect = kept;
  expect.push_back("DATA.TXT");
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(Names(again), expect);
  // The stacks' own temporary names carry their maker too.
  const std::string stack = plat::OwnTempFileName(again, "TMs");
  EXPECT_EQ(fs::path(stack).filename().string().rfind("TMs" + owner + ".", 0), 0u) << stack;
}

// The copy of the program that owns a file or a note is named by its pid, this boot and
// when it started (read here from the system's own process table): once the pid is given
// to another process, or the process has ended (a zombie not yet reaped too), or the machine
// has restarted, the owner is gone. A name of the older form is told by its pid alone; a
// copy on another machine, or a name of another shape, cannot be told gone.
TEST(WriterOwner, AnOwnerIsGoneOnceItsPidNamesAnotherProcess) {
  const std::string owner = plat::WriterOwner();
  const std::string host = owner.substr(owner.find('@'));
  EXPECT_EQ(owner, OwnerOfThisPid(0));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Not reaped yet: the pid still names the process, which has ended.
  std::string zombie;
  for (int tries = 0; tries < 2000 && zombie.empty(); ++tries) {
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(in), {});
    if (stat.find(") Z ") != std::string::npos) zombie = stat;
    else ::usleep(1000);
  }
  ASSERT_FALSE(zombie.empty());
  std::istringstream rest(zombie.substr(zombie.rfind(')') + 2));
  std::string field;
  for (int k = 3; k <= 22; ++k) rest >> field;  // the start time
  const std::string boot = OwnerOfThisPid(0).substr(std::to_string(::getpid()).size() + 1, 8);
  const std::string ended = std::to_string(child) + "+" + boot + "+" + field + host;
  EXPECT_TRUE(plat::OwnerGone(ended)) << ended;
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  std::string otherBoot = boot;
  for (char& c : otherBoot) c = c == '0' ? '1' : '0';
  const std::string me = std::to_string(::getpid());
  const std::string start =
      OwnerOfThisPid(0).substr(me.size() + 10, owner.find('@') - me.size() - 10);
  const struct {
    std::string owner;
    bool gone;
  } cases[] = {
      {owner, false},
      {OwnerOfThisPid(1), true},
      {OwnerOfThisPid(-1), true},
      {me + "+" + otherBoot + "+" + start + host, true},
      {me + host, false},
      {dead + host, true},
      {ended, true},
      {OwnerOfThisPid(1).substr(0, owner.find('@')) + "@elsewhere", false},
      {me + "+" + boot + host, false},
      {me + "+" + boot + "+12x" + host, false},
      {"0" + host, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::OwnerGone(c.owner), c.gone) << c.owner;
    EXPECT_EQ(plat::OwnerOnThisMachine(c.owner), c.owner.find("@elsewhere") == std::string::npos)
        << c.owner;
  }
}

// An owner of the older form whose pid a running process holds is named with that process
// (its pid and the name the system gives it), so that a note that waits for it can say so;
// no other owner is.
TEST(WriterOwner, AnOlderOwnerWhosePidRunsIsNamed) {
  const std::string owner = plat::WriterOwner();
  const std::string host = owner.substr(owner.find('@'));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  std::ifstream in("/proc/" + std::to_string(::getppid()) + "/comm");
  std::string parent;
  std::getline(in, parent);
  long pid = 0;
  std::string name;
  ASSERT_TRUE(plat::OlderOwnerRunning(std::to_string(::getppid()) + host, &pid, &name));
  EXPECT_EQ(pid, static_cast<long>(::getppid()));
  EXPECT_EQ(name, parent);
  for (const std::string& other :
       {owner, std::to_string(child) + host, std::to_string(::getppid()) + "@elsewhere",
        "0" + host, "12x" + host, host}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(plat::OlderOwnerRunning(other, &pid, &name));
  }
}

// Rows are appended whole or not at all: a disk that fills part-way through a piece leaves
// the table as it was; the seam's kill leaves nothing of the piece.
TEST(RecordFile, AppendsWholeRowsOrNone) {
  const std::string dir = Folder("append");
  const std::string path = dir + "/ML_detect.kv0";
  WriteRaw(path, "head\nrow 1\n");
  for (const WriteFault kind : {WriteFault::NoSpace, WriteFault::Kill}) {
    plat::RecordFile table;
    ASSERT_TRUE(table.Open(path, "a+t"));
    {
      ScopedWriteFault fault(1, kind);
      EXPECT_FALSE(table.AppendWhole(std::string("row 2\nrow 3\n")));
    }
    if (kind == WriteFault::NoSpace) {
      EXPECT_EQ(table.Error(), ENOSPC);
    }
    table.Close();
    EXPECT_EQ(ReadRaw(path), "head\nrow 1\n");
  }
  plat::RecordFile table;
  ASSERT_TRUE(table.Open(path, "a+t"));
  EXPECT_TRUE(table.AppendWhole(std::string("row 2\n")));
  table.Close();
  EXPECT_EQ(ReadRaw(path), "head\nrow 1\nrow 2\n");
}

// Only an experiment's catalogue is written in place: a name that ends in "aeh" beside a
// file that can be its parameter file. Anything else is refused, however it is named.
TEST(RecordFile, OnlyACatalogueIsOpenedToBeWrittenInPlace) {
  const struct {
    const char* name;
    std::vector<const char*> beside;  // files ("/" at the end: a folder)
    bool catalogue;
  } cases[] = {
      {"Fault.aeh", {"Fault.pad"}, true},
      {"Fault.AEH", {"fault.PAR"}, true},
      {"000005.WAV.Baeh", {"000005.WAV"}, false},
      {"000005.aeh", {}, false},
      {"Fault.aeh", {"Fault.aef", "Fault.aed"}, false},
      {"Fault.aeh", {"Fault.pad/"}, false},
      {"Fault.aeh", {"Fault.pads", "Faul.pad"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Folder("catalogue-name");
    for (const char* b : c.beside) {
      const std::string p = dir + "/" + b;
      if (p.back() == '/') fs::create_directories(p);
      else WriteRaw(p, "parameters");
    }
    WriteRaw(dir + "/" + c.name, "records!");
    const auto catalogue = plat::CataloguePath::Of(dir + "/" + c.name);
    EXPECT_EQ(catalogue.has_value(), c.catalogue);
    if (!catalogue) continue;
    plat::RecordFile f;
    ASSERT_TRUE(f.Open(*catalogue, "r+b"));
    EXPECT_TRUE(f.Seek(0, SEEK_SET) && f.Write("R", 1) == 1 && f.Flush());
    EXPECT_TRUE(f.Truncate(4));
    f.Close();
    EXPECT_EQ(ReadRaw(dir + "/" + c.name), "Reco");
  }
}

// A table or log opened for appending only grows: its rows can be taken out again, but
// nothing it held before it was opened; a file opened for reading is never cut.
TEST(RecordFile, AnAppendedFileIsNeverCutBelowWhatItHeld) {
  const std::string dir = Folder("append-cut");
  const std::string path = dir + "/ML_detect.kv0";
  WriteRaw(path, "head\nrow 1\n");
  {
    plat::RecordFile table;
    ASSERT_TRUE(table.Open(path, "a+t"));
    const long long before = table.GetLength();
    ASSERT_TRUE(table.AppendWhole(std::string("row 2\n")));
    EXPECT_FALSE(table.Truncate(0));
    EXPECT_EQ(table.Error(), EPERM);
    EXPECT_FALSE(table.Truncate(before - 1));
    EXPECT_TRUE(table.Truncate(before));  // its own row taken out again
    table.Close();
  }
  EXPECT_EQ(ReadRaw(path), "head\nrow 1\n");
  plat::RecordFile reading;
  ASSERT_TRUE(reading.Open(path, "rb"));
  EXPECT_FALSE(reading.Truncate(0));
  reading.Close();
  EXPECT_EQ(ReadRaw(path), "head\nrow 1\n");
}

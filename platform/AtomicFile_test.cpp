#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/RecordFile.h"

namespace fs = std::filesystem;
using plat::AtomicFile;
using plat::testing_seam::ScopedWriteFault;
using plat::testing_seam::WriteFault;

namespace {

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
  plat::RecordFile held;
  ASSERT_TRUE(held.Open(path, "r+b"));
  ASSERT_TRUE(held.LockForWriting());
  std::string reason;
  EXPECT_FALSE(plat::WriteFileAtomically(path, "waveform", 8, &reason));
  EXPECT_NE(reason.find("open for writing"), std::string::npos) << reason;
  EXPECT_EQ(ReadRaw(path), "records");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"Fault.aeh"});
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

/*
 * Tests plat::File and the writers built on it (AtomicFile, RecordFile) against real files in the
 * test binary's scratch folder, plus the URL fetchers and PrefaultForWrite. Text mode must give
 * the same lines from CRLF and LF files and write plain LF. Seeks must allow a line to be
 * rewritten in place, create-only opens must refuse an existing file, and binary reads and writes
 * must alternate without explicit seeks. The helpers write and read raw bytes with standard
 * streams, so expected contents never pass through the classes under test.
 */
#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/RecordFile.h"
#include "platform/UrlFetcher.h"
#include "platform/testing/FakeUrlFetcher.h"

namespace fs = std::filesystem;

namespace {

std::string Scratch(const std::string& name) { return (fs::path(TV_TEST_TMPDIR) / name).string(); }

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every way of reading lines the callers use, flattened into one list.
std::vector<std::string> ReadAllWays(plat::File& f) {
  std::vector<std::string> out;
  // Five bytes hold four characters and the terminator, so "abcd\r\n" comes back from Gets as
  // "abcd" and then "\n", which splits the CRLF across two calls.
  char buf[5];
  while (f.Gets(buf, sizeof buf)) out.push_back(std::string("gets:") + buf);
  // Each loop reads to the end, so the file is rewound before the next way of reading.
  f.Seek(0, SEEK_SET);
  std::string line;
  while (f.ReadLine(line)) out.push_back("line:" + line);
  f.Seek(0, SEEK_SET);
  // 64 bytes is more than either file holds, so one Read returns the whole content as text mode
  // delivers it.
  char all[64];
  out.push_back("read:" + std::string(all, f.Read(all, sizeof all)));
  return out;
}

}  // namespace

TEST(File, CrlfAndLfFilesGiveIdenticalLines) {
  // Includes a CRLF split by the fgets limit, an empty line, a lone CR and no final end.
  WriteRaw(Scratch("crlf.txt"), "abcd\r\n\r\nx\ry\r\nlast");
  WriteRaw(Scratch("lf.txt"), "abcd\n\nx\ry\nlast");
  plat::File a, b;
  ASSERT_TRUE(a.Open(Scratch("crlf.txt"), "rt"));
  // Plain "r" must read as text too, since its result is compared with the "rt" file.
  ASSERT_TRUE(b.Open(Scratch("lf.txt"), "r"));
  auto la = ReadAllWays(a), lb = ReadAllWays(b);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(la[0], "gets:abcd");
  EXPECT_EQ(la[1], "gets:\n");
  // Binary mode keeps the bytes.
  plat::File c;
  ASSERT_TRUE(c.Open(Scratch("crlf.txt"), "rb"));
  char buf[16];
  // The buffer takes the whole first line, and binary mode keeps the CR.
  EXPECT_STREQ(c.Gets(buf, sizeof buf), "abcd\r\n");
}

TEST(File, TextWritersWriteLfAndCanRewriteALineInPlace) {
  plat::AtomicFile f;
  ASSERT_TRUE(f.Open(Scratch("segy.txt"), "wt"));
  f.Puts("HEAD\n");
  // Tell here is 5, just past "HEAD\n"; the later rewrite prints the same 14 characters without
  // the newline, so the "\n" after it stays and no neighbouring byte is touched.
  long long at = f.Tell();
  f.Printf("SAMPLES %06d\n", 0);
  f.Printf("%.3f %g\n", 1.5, 2e-5);
  ASSERT_TRUE(f.Seek(at, SEEK_SET));
  f.Printf("SAMPLES %06d", 4096);
  // The file's content is checked only after Commit.
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(ReadRaw(Scratch("segy.txt")), "HEAD\nSAMPLES 004096\n1.500 2e-05\n");

  // Appending keeps what is there; "a+t" also reads from anywhere.
  plat::RecordFile g;
  // Appended writes land at the end whatever the read position, so the Seek below only moves
  // reading.
  ASSERT_TRUE(g.Open(Scratch("segy.txt"), "a+t"));
  g.Puts("END\n");
  g.Seek(0, SEEK_SET);
  std::string line;
  ASSERT_TRUE(g.ReadLine(line));
  EXPECT_EQ(line, "HEAD");
  // Closing before ReadRaw makes the appended line visible on disk.
  g.Close();
  EXPECT_EQ(ReadRaw(Scratch("segy.txt")), "HEAD\nSAMPLES 004096\n1.500 2e-05\nEND\n");
}

TEST(File, CreateOnlyNeverEmptiesAFileThatIsThere) {
  const std::string path = Scratch("create_only.bin");
  // Removed first so the first create-only open finds no file.
  std::remove(path.c_str());
  plat::RecordFile a;
  ASSERT_TRUE(a.Open(path, "w+bx"));
  ASSERT_EQ(a.Write("abc", 3), 3u);
  ASSERT_TRUE(a.Close());
  plat::RecordFile b;
  // The second "x" open fails because the file exists, and the bytes written before stay as they
  // were.
  EXPECT_FALSE(b.Open(path, "w+bx"));
  EXPECT_EQ(ReadRaw(path), "abc");
}

TEST(File, BinaryReadWriteInPlaceAndWritesPastTheEndExtend) {
  WriteRaw(Scratch("cat.aeh"), std::string("ABCDEFGH"));
  WriteRaw(Scratch("cat.pad"), std::string("parameters"));
  plat::RecordFile f;
  ASSERT_TRUE(f.Open(*plat::CataloguePath::Of(Scratch("cat.aeh")), "r+b"));  // no truncation
  EXPECT_EQ(f.GetLength(), 8);
  char two[2];
  ASSERT_EQ(f.Read(two, 2), 2u);
  // The read left the position at 2, so "xy" replaces "CD".
  f.Write("xy", 2);  // read then write without an explicit seek
  // Seeking to 12 in an 8-byte file and writing one byte fills bytes 8 to 11 with zeros, giving
  // length 13.
  ASSERT_TRUE(f.Seek(12, SEEK_SET));
  f.Write("Z", 1);
  EXPECT_EQ(f.GetLength(), 13);
  ASSERT_TRUE(f.Seek(4, SEEK_SET));
  ASSERT_EQ(f.Read(two, 2), 2u);  // write then read
  EXPECT_EQ(std::string(two, 2), "EF");
  f.Close();
  EXPECT_EQ(ReadRaw(Scratch("cat.aeh")), std::string("ABxyEFGH\0\0\0\0Z", 13));

  EXPECT_FALSE(f.Open(Scratch("no-such.aeh"), "rb"));
  EXPECT_FALSE(f.Open(Scratch("no-such-dir/x.aeh"), "w+bx"));
  // A failed Open leaves the object closed.
  EXPECT_FALSE(f.IsOpen());
}

TEST(File, AddressesAreReadThroughTheInstalledFetcher) {
  plat::testing::FakeUrlFetcher fetcher;
  // The served content uses CRLF, and ReadLine still gives "A 1".
  fetcher.Serve("http://host/tm.par", "A 1\r\nB 2\r\n");
  plat::File f;
  ASSERT_TRUE(plat::OpenUrl(f, "http://host/tm.par", true));
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "A 1");
  EXPECT_FALSE(plat::OpenUrl(f, "ftp://host/missing", false));
  // The unserved ftp address counts as a request even though it failed.
  EXPECT_EQ(fetcher.requested.size(), 2u);
  fetcher.Serve("http://host/empty", "");
  ASSERT_TRUE(plat::OpenUrl(f, "http://host/empty", true));
  // An empty document opens but yields no line.
  EXPECT_FALSE(f.ReadLine(line));
}

TEST(File, LibcurlFetcherReadsWholeContent) {
  // A file:// address exercises the real fetcher without a network.
  std::string bytes("\x00\x01\r\n\xff", 5);
  WriteRaw(Scratch("remote.bin"), bytes);
  auto got = plat::GetUrlFetcher().Fetch("file://" + Scratch("remote.bin"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::string(got->begin(), got->end()), bytes);
  // A missing file gives no value rather than empty content.
  EXPECT_FALSE(plat::GetUrlFetcher().Fetch("file://" + Scratch("absent.bin")).has_value());
}

namespace {

// Minor page faults of this process so far, as counted by getrusage.
long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

}  // namespace

TEST(File, PrefaultForWriteKeepsTheBytesAndTakesTheFaultsAtOnce) {
  // Memory in use, from a place inside a page to one inside another: every byte stays.
  std::vector<std::uint8_t> used(5 * 4096 + 777);
  std::iota(used.begin(), used.end(), std::uint8_t{7});
  const std::vector<std::uint8_t> before = used;
  plat::PrefaultForWrite(used.data() + 13, used.size() - 13);
  // A zero length must leave memory alone.
  plat::PrefaultForWrite(used.data(), 0);
  EXPECT_EQ(used, before);

  // Memory never touched: where the system takes the request, writing every page
  // afterwards faults no more (but for the sanitizer's shadow of it, an eighth).
  const std::size_t pages = 256, bytes = pages * 4096;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
#ifdef MADV_POPULATE_WRITE
  // Probes on one page whether the kernel accepts the populate request; the result only decides
  // whether the fault count is checked.
  const bool taken = madvise(p, 4096, MADV_POPULATE_WRITE) == 0;
#else
  const bool taken = false;
#endif
  plat::PrefaultForWrite(p, bytes);
  const long f0 = MinorFaults();
  // One volatile byte per page forces each page to be written.
  for (std::size_t i = 0; i < bytes; i += 4096) static_cast<volatile char*>(p)[i] = 1;
  const long faults = MinorFaults() - f0;
  munmap(p, bytes);
  if (!taken) GTEST_SKIP() << "this kernel does not populate on request";
  // The limit is 64 faults, a quarter of the pages, which leaves room for the sanitizer's eighth
  // (32).
  EXPECT_LT(faults, static_cast<long>(pages / 4)) << "of " << pages << " pages";
}

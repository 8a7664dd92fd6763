/*
 * Tests the GSE2.1 writer from three sides: the CM6 packer and CHK2 checksum against a sample
 * message, the CM6 text of single values, and whole messages written by WriteCM6Samples and
 * WriteGSE2. Written files are read back through an external Python CM6 decoder run by popen,
 * whose output PythonDecode parses into data sections and checksums. CM6Text pulls a file's first
 * DAT2 text for byte-for-byte comparison. Checks that need the decoder skip the rest of their test
 * when /usr/bin/python3 is absent, after the checks that need no decoder have run.
 */
#include "aecore/waveform/AEWaveGse2.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <sstream>

#include "aecore/aecore_test_support.h"
#include "aecore/waveform/KZ_WaveData.h"

namespace fs = std::filesystem;
using tv_test::ReadText;
using tv_test::TmpDir;

namespace {

// TV_SOURCE_DIR is a string literal joined at compile time, so this path is fixed at build time.
const std::string kData = TV_SOURCE_DIR "/aecore/waveform/testdata/gse2/";

// One entry per "data" line and per "chk2" line of the decoder's output, in the order printed; the
// two lists are matched by index.
struct Decoded {
  std::vector<std::vector<std::int32_t>> sections;
  std::vector<int> checksums;
};

// Runs the independent decoder; no sections when Debian's Python is not there.
Decoded PythonDecode(const std::string& path) {
  Decoded d;
  // Callers treat an empty sections list as the signal to skip.
  if (!fs::exists("/usr/bin/python3")) return d;
  // The path is single-quoted for the shell; stderr is merged, but lines whose first word is
  // neither "chk2" nor "data" are ignored below.
  const std::string cmd =
      "/usr/bin/python3 " TV_SOURCE_DIR "/tools/gse2/cm6.py decode '" + path + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string key;
    l >> key;
    if (key == "chk2") {
      int c = 0;
      l >> c;
      d.checksums.push_back(c);
    } else if (key == "data") {
      d.sections.emplace_back();
      for (std::int32_t v; l >> v;) d.sections.back().push_back(v);
    }
  }
  return d;
}

// The CM6 characters of the first DAT2 section, line breaks and line padding removed.
std::string CM6Text(const std::string& path) {
  std::istringstream in(ReadText(path));
  std::string text, line;
  // Skips every line up to and including the first one starting with DAT2; rfind(prefix, 0) == 0
  // is a prefix test.
  while (std::getline(in, line) && line.rfind("DAT2", 0) != 0) {
  }
  while (std::getline(in, line) && line.rfind("CHK2", 0) != 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    text += line;
  }
  return text;
}

TEST(GSE2CM6, SampleMessageIsReproduced) {
  const Decoded d = PythonDecode(kData + "loc_RJOB20050831023349.z");
  if (d.sections.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  const std::vector<std::int32_t>& s = d.sections[0];
  ASSERT_EQ(s.size(), 12000u);
  EXPECT_EQ(std::vector<std::int32_t>(s.begin(), s.begin() + 13),
            (std::vector<std::int32_t>{12, -10, 16, 33, 9, 26, 16, 7, 17, 6, 1, 3, -2}));
  EXPECT_EQ(std::vector<std::int32_t>(s.end() - 4, s.end()),
            (std::vector<std::int32_t>{6, 8, 0, -40}));
  EXPECT_EQ(*std::min_element(s.begin(), s.end()), -84);
  EXPECT_EQ(*std::max_element(s.begin(), s.end()), 103);
  EXPECT_EQ(d.checksums[0], 720);
  // The packer's checksum must agree with both the decoder and the value 720 asserted just above.
  EXPECT_EQ(GSE2_Checksum(s.data(), static_cast<int>(s.size())), 720);
  std::string packed;
  // Two passes give the second differences stored in the file, so repacking the decoded samples
  // must reproduce its CM6 text exactly.
  ASSERT_TRUE(PackCM6(s.data(), static_cast<int>(s.size()), packed, 2));
  EXPECT_EQ(packed, CM6Text(kData + "loc_RJOB20050831023349.z"));

  // The same first 100 samples stored with DOS line ends; this exercises the carriage-return
  // stripping in CM6Text.
  const Decoded dos = PythonDecode(kData + "loc_RJOB20050831023349_first100_dos.z");
  ASSERT_EQ(dos.sections.size(), 1u);
  EXPECT_EQ(dos.sections[0], std::vector<std::int32_t>(s.begin(), s.begin() + 100));
  EXPECT_EQ(GSE2_Checksum(s.data(), 100), 350);
  packed.clear();
  ASSERT_TRUE(PackCM6(s.data(), 100, packed, 2));
  EXPECT_EQ(packed, CM6Text(kData + "loc_RJOB20050831023349_first100_dos.z"));
}

TEST(GSE2CM6, SingleValuesByTheCharacterTable) {
  // Without differencing: four bits (and the sign) in the first character, then five.
  struct Case {
    std::int32_t v;
    const char* text;
  } cases[] = {{0, "+"},    {1, "-"},   {-1, "F"},  {15, "D"},   {-15, "T"},    {16, "UE"},
               {-16, "kE"}, {31, "UT"}, {32, "V+"}, {-32, "l+"}, {1023, "UzT"}, {1024, "VU+"}};
  for (const Case& c : cases) {
    // Starting with "x" checks that PackCM6 appends rather than replaces.
    std::string out = "x";
    ASSERT_TRUE(PackCM6(&c.v, 1, out, 0));
    EXPECT_EQ(out, std::string("x") + c.text) << c.v;
  }
  // The first value fits, yet the whole call is refused and nothing is appended.
  const std::int32_t tooLarge[] = {0, 1 << 29};
  std::string out;
  EXPECT_FALSE(PackCM6(tooLarge, 2, out, 0));
  EXPECT_TRUE(out.empty());
}

TEST(GSE2CM6, WrittenSamplesDecodeToThemselves) {
  // Fractions are truncated toward zero (65535.9 to 65535, -70000.2 to -70000). The largest second
  // difference, (3e7 + 1.2e8) - (-1.2e8 - 1e8) = 3.7e8, stays below 2^29.
  std::vector<float> v = {0,     1,        -1,        15,   -15,     16,     -16,
                          31,    -31,      32,        -32,  1023,    -1023,  1024,
                          -1024, 65535.9f, -70000.2f, 1e8f, -1.2e8f, 3.0e7f, 0};
  // Pseudo-random values in -2000..2000, since 7919 is prime and the remainder is taken mod 4001.
  for (int i = 0; i < 200; ++i) v.push_back(static_cast<float>((i * 7919) % 4001 - 2000));
  const std::string dir = TmpDir("gse2_cm6");
  const std::string path = dir + "/a.gse";
  {
    // The scope closes and commits the file before it is read.
    plat::AtomicFile f;
    ASSERT_TRUE(f.Open(path, "wt"));
    f.Puts("DAT2\n");
    const int chars = WriteCM6Samples(f, v.data(), static_cast<int>(v.size()));
    EXPECT_GT(chars, 0);
    // The CHK2 line ends the data section for both the decoder and CM6Text.
    f.Puts("CHK2 0\n");
    ASSERT_TRUE(f.Commit());
  }
  std::istringstream in(ReadText(path));
  // The 80-character limit is checked on every line, not only the CM6 lines.
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 80u);
  const Decoded d = PythonDecode(path);
  if (d.sections.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::int32_t> want;
  for (float x : v) want.push_back(static_cast<std::int32_t>(x));
  EXPECT_EQ(d.sections[0], want);
  EXPECT_EQ(GSE2_Checksum(want.data(), static_cast<int>(want.size())), d.checksums[0]);
  // A jump the compression cannot hold is refused with a message, and nothing is written.
  const float jump[] = {0.0f, 4e8f, -4e8f};
  plat::AtomicFile f;
  ASSERT_TRUE(f.Open(dir + "/b.gse", "wt"));
  EXPECT_EQ(WriteCM6Samples(f, jump, 3), 0);
}

TEST(GSE2Write, MessageColumnsSamplesAndNames) {
  const std::string dir = TmpDir("gse2_write");
  KZ_WaveHeader h;
  KZ_ResetWaveHeader(h);
  std::strcpy(h.szDate, "2026/12/10");
  std::strcpy(h.szTime, "14:05:07");
  std::vector<std::unique_ptr<KZ_WaveTrace>> traces;
  for (int c = 0; c < 2; ++c) {
    auto t = std::make_unique<KZ_WaveTrace>(1200);
    for (int i = 0; i < 1200; ++i)
      t->m_pData[i] = static_cast<float>((i * 37 + c * 11) % 501 - 250) + 0.7f;
    // An interval of 0.01 s is 100 Hz, and sample 250 lies 2.5 s in, giving 14:05:09.500.
    t->m_fInterval = 0.01;
    t->m_fDescale = 2e-6;
    std::strcpy(t->m_szLineId, c ? "ST02" : "ST01:BHZ");  // the second without a channel
    t->m_fReceiver[0] = 12.5;
    t->m_fReceiver[1] = -3.25;
    traces.push_back(std::move(t));
  }
  // The segment starts at sample 250, 2.5 s later, and 5000 requested samples are cut to
  // the 950 left.
  ASSERT_TRUE(WriteGSE2(dir + "/ignored.gse", h, traces, 250, 5000, "CM6"));
  // Named by the segment start's minute, 14:05; the file name inside the given path is not used.
  const std::string name = dir + "/202612101405.GSE";
  ASSERT_TRUE(fs::exists(name));
  std::vector<std::string> wid2, sta2;
  std::istringstream in(ReadText(name));
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "BEGIN GSE2.1");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("WID2", 0) == 0) wid2.push_back(line);
    if (line.rfind("STA2", 0) == 0) sta2.push_back(line);
  }
  ASSERT_EQ(wid2.size(), 2u);
  // GSE2.1 WID2 columns (1-based): date 6-15, time 17-28, station 30-34, channel 36-38,
  // data type 45-47, samples 49-56, rate 58-68, calib 70-79, calper 81-87, hang 96-100,
  // vang 102-105.
  auto col = [](const std::string& l, int a, int b) { return l.substr(a - 1, b - a + 1); };
  const std::string& w = wid2[0];
  EXPECT_EQ(col(w, 6, 15), "2026/12/10");
  EXPECT_EQ(col(w, 17, 28), "14:05:09.500");
  EXPECT_EQ(col(w, 30, 34), "ST01 ");
  EXPECT_EQ(col(w, 36, 38), "BHZ");
  EXPECT_EQ(col(w, 45, 47), "CM6");
  // 1200 samples less the 250 skipped.
  EXPECT_EQ(std::stoi(col(w, 49, 56)), 950);
  EXPECT_DOUBLE_EQ(std::stod(col(w, 58, 68)), 100.0);
  EXPECT_NEAR(std::stod(col(w, 70, 79)), 2e-6 * 500000 / M_PI, 0.005);
  EXPECT_DOUBLE_EQ(std::stod(col(w, 81, 87)), 1.0);
  EXPECT_DOUBLE_EQ(std::stod(col(w, 96, 100)), -1.0);
  EXPECT_DOUBLE_EQ(std::stod(col(w, 102, 105)), -1.0);
  EXPECT_EQ(col(wid2[1], 30, 34), "ST02 ");
  // STA2 holds m_fReceiver[1] before m_fReceiver[0].
  EXPECT_NE(sta2[0].find(" -3.25000   12.50000 "), std::string::npos) << sta2[0];

  // Another export of the same minute gets the next free name.
  ASSERT_TRUE(WriteGSE2(dir + "/x.gse", h, traces, 210, 10, "CM6"));
  EXPECT_TRUE(fs::exists(dir + "/202612101405_1.GSE"));
  EXPECT_FALSE(WriteGSE2(dir + "/no/such/x.gse", h, traces, 0, 10, "CM6"));

  const Decoded d = PythonDecode(name);
  if (d.sections.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_EQ(d.sections.size(), 2u);
  for (int c = 0; c < 2; ++c) {
    std::vector<std::int32_t> want;
    // Both channels must decode to their samples from 250 on, truncated toward zero.
    for (int i = 250; i < 1200; ++i)
      want.push_back(static_cast<std::int32_t>(traces[c]->m_pData[i]));
    EXPECT_EQ(d.sections[c], want);
  }
  std::istringstream again(ReadText(name));
  std::vector<int> chk;
  // The CHK2 values written in the file must equal those the decoder reports.
  for (std::string line; std::getline(again, line);)
    if (line.rfind("CHK2 ", 0) == 0) chk.push_back(std::stoi(line.substr(5)));
  EXPECT_EQ(chk, d.checksums);
}

// An AE record counts its time in microseconds: 10 MHz is 0.1 us a sample. WID2 holds the
// rate in hertz (10 MHz, which fills the 11 columns with two decimals) and the start with
// its fraction of a second: 0.79 s into the second, plus 5000 samples (0.5 ms).
TEST(GSE2Write, AnAERecordsRateAndStartInSeconds) {
  const std::string dir = TmpDir("gse2_ae");
  KZ_WaveHeader h;
  KZ_ResetWaveHeader(h);
  std::strcpy(h.szDate, "2026/12/10");
  std::strcpy(h.szTime, "14:05:59");
  std::strcpy(h.szTimeUnits, "Time(usec)");
  h.nStartUsec = 999700;  // with the 0.5 ms below it carries into the next minute
  std::vector<std::unique_ptr<KZ_WaveTrace>> traces;
  auto t = std::make_unique<KZ_WaveTrace>(8000);
  // The interval is in the header's unit, microseconds: 0.1 us is 1e-7 s, a rate of 10 MHz.
  t->m_fInterval = 0.1;
  std::strcpy(t->m_szLineId, "S01:SHZ");
  traces.push_back(std::move(t));
  ASSERT_TRUE(WriteGSE2(dir + "/x.gse", h, traces, 5000, 100, "CM6"));
  // 59.9997 s plus 0.0005 s carries past the minute, so the name is 14:06.
  const std::string name = dir + "/202612101406.GSE";
  ASSERT_TRUE(fs::exists(name));
  std::string w;
  std::istringstream in(ReadText(name));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("WID2", 0) == 0) w = line;
  auto col = [](const std::string& l, int a, int b) { return l.substr(a - 1, b - a + 1); };
  EXPECT_EQ(col(w, 6, 15), "2026/12/10");
  EXPECT_EQ(col(w, 17, 28), "14:06:00.000");  // 59.9997 + 0.0005 s
  EXPECT_EQ(col(w, 58, 68), "10000000.00");
  // The 11-character rate fills its columns exactly, and column 69 stays blank before calib.
  EXPECT_EQ(col(w, 69, 69), " ");

  // 790000 us must give 790 ms, not 789.
  h.nStartUsec = 790000;
  std::strcpy(h.szTime, "14:05:07");
  ASSERT_TRUE(WriteGSE2(dir + "/x.gse", h, traces, 0, 100, "CM6"));
  std::istringstream again(ReadText(dir + "/202612101405.GSE"));
  for (std::string line; std::getline(again, line);)
    if (line.rfind("WID2", 0) == 0) w = line;
  EXPECT_EQ(col(w, 17, 28), "14:05:07.790");
}

}  // namespace

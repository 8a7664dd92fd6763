/*
 * Tests the SEG-2 date and time-unit readers, then follows recorder-style files and the program's
 * own SEG-2 files into the waveform container and out as GSE2.1 and SAC. The native checks run
 * first, and then, when /usr/bin/python3 exists, the readers under the source tree's tools folder
 * parse the exported headers. RunTool captures their output and KeyLines turns it into a map.
 * WriteRecorderFile builds the standard single-trace file that several tests load. FilesIn lists
 * what each export wrote.
 */
#include "aecore/waveform/KZ_WaveDate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "aecore/aecore_test_support.h"
#include "aecore/waveform/AEWaveGse2.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "aecore/waveform/AEWaveSac.h"
#include "aecore/waveform/KZ_Seg2Folder.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "aecore/waveform/Seg2TestFile.h"
#include "platform/ByteOrder.h"

namespace fs = std::filesystem;
using tv_test::ReadText;
using tv_test::TmpDir;
using tv_test::WriteBytes;

namespace {

// Returns the command's standard output, or an empty string when it cannot be started. Callers
// append 2>&1, so errors show up in the failed comparison.
std::string RunTool(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool HavePython() { return fs::exists("/usr/bin/python3"); }

// "key value" lines of the independent readers; the first of each key.
std::map<std::string, std::string> KeyLines(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) out.emplace(line.substr(0, blank), line.substr(blank + 1));
  }
  return out;
}

// Names in the folder itself, not its subfolders, whose endings match exactly, case included.
std::vector<std::string> FilesIn(const std::string& dir, const std::string& ending) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(),
                                                     ending) == 0)
      out.push_back(name);
  }
  return out;
}

// A standard SEG-2 file of one trace as another recorder writes it: no TIME_BEGIN, the
// date in the given form, 2500 samples at 1 ms.
void WriteRecorderFile(const std::string& path, const std::string& date) {
  tv_test::Seg2Trace t;
  // Four bytes per sample, written below as little-endian signed 32-bit values.
  t.format = 2;
  t.samples = 2500;
  t.data.resize(4 * t.samples);
  for (std::uint32_t i = 0; i < t.samples; ++i)
    le::PutI32(t.data.data() + 4 * i, static_cast<std::int32_t>(i % 100) - 50);
  t.strings = {"SAMPLE_INTERVAL 0.001", "LINE_ID ST01:BHZ", "DESCALING_FACTOR 1"};
  WriteBytes(path, tv_test::BuildSeg2({"ACQUISITION_DATE " + date, "ACQUISITION_TIME 10:30:41",
                                       "NOTE from the recorder"},
                                      {t}));
}

}  // namespace

TEST(KZWaveDate, BothFormsAreRead) {
  struct Case {
    const char* text;
    bool ok;
    int y, m, d;
  };
  // "07/01/2013" fails both forms, and "2013/01" lacks a day.
  const Case cases[] = {
      {"07/JAN/2013", true, 2013, 1, 7},   {"7-jan-2013", true, 2013, 1, 7},
      {"31/December/1999", true, 1999, 12, 31}, {" 2013/01/07", true, 2013, 1, 7},
      {"2013-1-7", true, 2013, 1, 7},       {"2013 02 28", true, 2013, 2, 28},
      {"07/XYZ/2013", false, 0, 0, 0},      {"2013/13/01", false, 0, 0, 0},
      {"07/01/2013", false, 0, 0, 0},       {"", false, 0, 0, 0},
      {"2013/01", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The -1 starting values show whether a failed parse left the outputs untouched.
    int y = -1, m = -1, d = -1;
    EXPECT_EQ(KZ_ParseSeg2Date(c.text, &y, &m, &d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(y, c.y) << c.text;
      EXPECT_EQ(m, c.m) << c.text;
      EXPECT_EQ(d, c.d) << c.text;
    } else {
      EXPECT_EQ(y, -1) << c.text;  // untouched
    }
  }
}

// A file of each date form read into the container, then written as GSE2.1 and SAC: the
// independent readers find the record's real date and time in every header and name.
TEST(KZWaveDate, ExportsOfBothFormsCarryTheRecordTime) {
  // Both date forms must give the same record time.
  for (const char* date : {"07/JAN/2013", "2013/01/07"}) {
    SCOPED_TRACE(date);
    const std::string dir = TmpDir("wave_date");
    WriteRecorderFile(dir + "/rec.seg", date);
    KZ_WaveDataSeg2 w;
    // A return of 1 means the file was loaded.
    ASSERT_EQ(w.Load(dir + "/rec.seg", 1, 0, 0), 1);
    EXPECT_STREQ(w.m_header.szNote, "Start: 2013/01/07 10:30:41(UTC)");

    // GSE2.1 from sample 1500: 10:30:42.500, as SAC below.
    const std::string gse = dir + "/gse/";
    fs::create_directories(gse);
    ASSERT_TRUE(WriteGSE2(gse + "x.GSE", w.m_header, w.m_traces, 1500, 1000, "CM6"));
    // The GSE2.1 file is named by the record's date and time down to the minute.
    EXPECT_EQ(FilesIn(gse, ".GSE"), std::vector<std::string>{"201301071030.GSE"});

    // SAC and ".sacs" from sample 1500: 10:30:42.500.
    const std::string sac = dir + "/sac/";
    fs::create_directories(sac);
    ASSERT_EQ(ExportSAC(sac, w, 1500, 500, -1), 0);  // one channel: 1 / 3 = 0
    const auto sacs = FilesIn(sac, ".sac");
    ASSERT_EQ(sacs.size(), 1u);
    // The SAC name starts with the date and the start time of the exported part, 42 s and 500 ms.
    EXPECT_EQ(sacs[0].rfind("2013_01_07_10_30_42500_01_", 0), 0u) << sacs[0];
    ASSERT_EQ(ExportEventSACs(dir + "/ev.sacs", w, 1500, 500, -1, 1, 0), 0);

    // The native checks above have already run when the test skips here.
    if (!HavePython()) GTEST_SKIP() << "no /usr/bin/python3";
    const auto g = KeyLines(RunTool("/usr/bin/python3 " TV_SOURCE_DIR "/tools/gse2/cm6.py header '" +
                                gse + "201301071030.GSE' 2>&1"));
    // The message id carries the record's minute. The WID2 line carries the start of the exported
    // part, the station and channel from LINE_ID, 1000 samples and the rate of 1000 from 1 ms.
    EXPECT_EQ(g.count("msg_id") ? g.at("msg_id") : "", "2013-01-07T10:30:00.000");
    EXPECT_EQ(g.count("wid2") ? g.at("wid2") : "", "2013-01-07T10:30:42.500 ST01 BHZ 1000 1000.000000");
    for (const std::string& file : {sac + sacs[0], dir + "/ev.sacs"}) {
      const auto s =
          KeyLines(RunTool("/usr/bin/python3 " TV_SOURCE_DIR "/tools/sac/sac_header.py '" + file +
                       "' 2>&1"));
      EXPECT_EQ(s.count("start") ? s.at("start") : "", "2013-01-07T10:30:42.500") << file;
      EXPECT_EQ(s.count("NZYEAR") ? s.at("NZYEAR") : "", "2013") << file;
      // 7 January is day 7 of the year.
      EXPECT_EQ(s.count("NZJDAY") ? s.at("NZJDAY") : "", "7") << file;
    }
  }
}

// The folder utilities rewrite a recorder's file with its own note and date; read again,
// its start comes from the recorder's date, not Julian day 0.
TEST(KZWaveDate, FolderRewriteKeepsTheRecorderDate) {
  const std::string dir = TmpDir("wave_date_folder");
  WriteRecorderFile(dir + "/a.sg2", "07/JAN/2013");
  const std::string out = dir + "/out/";
  fs::create_directories(out);
  // The folder is rewritten into out/ with no trace list given, and the call returns 0.
  EXPECT_EQ(KZ_Seg2DropTracesInFolder(dir + "/", nullptr, 0, out), 0);
  const std::string bytes = ReadText(out + "a.sg2");
  EXPECT_NE(bytes.find("NOTE from the recorder"), std::string::npos);
  // The rewrite keeps the recorder's note and its date text as written.
  EXPECT_NE(bytes.find("ACQUISITION_DATE 07/JAN/2013"), std::string::npos);
  KZ_WaveDataSeg2 w;
  ASSERT_EQ(w.Load(out + "a.sg2", 1, 0, 0), 1);
  EXPECT_STREQ(w.m_header.szNote, "Start: 2013/01/07 10:30:41(UTC)");
}

// The unit of the time axis, in the words recorders and this program write it.
TEST(KZWaveDate, TimeUnitsInTheirSeconds) {
  // Case is lowered, so "US" works, a blank inside the text is allowed, and the micro sign counts
  // as 'u'.
  const struct {
    const char* text;
    double seconds;
  } cases[] = {{"us", 1e-6},         {"Time(usec)", 1e-6},   {"\xC2\xB5s", 1e-6},
               {"microseconds", 1e-6}, {"US", 1e-6},        {"ms", 1e-3},
               {"Time(msec)", 1e-3}, {"milliseconds", 1e-3}, {"ns", 1e-9},
               {"s", 1.0},           {"Time(sec)", 1.0},     {"seconds", 1.0},
               {"", 1.0},            {"NONE", 1.0},          {"Time (us)", 1e-6}};
  for (const auto& c : cases) {
    KZ_WaveHeader h;
    // The header is reset first, then the case's text is written, cut to the size of the field.
    KZ_ResetWaveHeader(h);
    std::snprintf(h.szTimeUnits, sizeof h.szTimeUnits, "%s", c.text);
    EXPECT_EQ(KZ_WaveHeaderSecondsPerUnit(h), c.seconds) << c.text;
  }
}

// An event saved by the program as SEG-2 ("TIMEUNITS us", 5 MHz) and exported from the
// container: the SAC and GSE2.1 files count in seconds and hertz.
TEST(KZWaveDate, ExportsOfTheProgramsOwnSeg2AreInSeconds) {
  const std::string dir = TmpDir("wave_date_own");
  const std::string path = dir + "/000042.sg2";
  CAEWaveSeg2 e(path);
  // The comment above gives a rate of 5 MHz, so each sample lasts 1 / 5e6 = 2e-7 s.
  e.Allocate(3, 400, 5);
  AEWHeader& h = *e.m_pHeader;
  h.nYear = 2026;
  h.nMonth = 12;
  h.nDay = 10;
  h.nHour = 14;
  h.nMinute = 5;
  h.nSecond = 7;
  h.nSec = 51907;
  h.nUsec = 250000;
  for (std::size_t i = 0; i < e.m_pSamples.size(); ++i)
    e.m_pSamples[i] = static_cast<std::int16_t>(i % 50);
  e.m_strPath = path;
  // A return of 1 means the file was saved.
  ASSERT_EQ(e.Save(), 1);

  KZ_WaveDataSeg2 w;
  ASSERT_EQ(w.Load(path, 1, 0, 0), 1);
  // The saved file's "us" units give 1e-6 per unit.
  EXPECT_EQ(KZ_WaveHeaderSecondsPerUnit(w.m_header), 1e-6);
  const std::string sac = dir + "/sac/";
  fs::create_directories(sac);
  ASSERT_EQ(ExportSAC(sac, w, 0, 400, 0), 0);
  const auto sacs = FilesIn(sac, ".sac");
  ASSERT_EQ(sacs.size(), 1u);
  const std::string bytes = ReadText(sac + sacs[0]);
  // 632 bytes is the size of a SAC header, whose first float is DELTA.
  ASSERT_GE(bytes.size(), 632u);
  // DELTA is in seconds: 0.2 microseconds times 1e-6 gives 2e-7.
  EXPECT_FLOAT_EQ(le::GetF32(reinterpret_cast<const std::uint8_t*>(bytes.data())), 2e-7f);
  const std::string gse = dir + "/gse/";
  fs::create_directories(gse);
  ASSERT_TRUE(WriteGSE2(gse + "x.GSE", w.m_header, w.m_traces, 0, 400, "CM6"));
  const auto gses = FilesIn(gse, ".GSE");
  ASSERT_EQ(gses.size(), 1u);

  if (!HavePython()) GTEST_SKIP() << "no /usr/bin/python3";
  const auto s = KeyLines(
      RunTool("/usr/bin/python3 " TV_SOURCE_DIR "/tools/sac/sac_header.py '" + sac + sacs[0] +
              "' 2>&1"));
  EXPECT_NEAR(s.count("DELTA") ? std::stod(s.at("DELTA")) : 0.0, 2e-7, 1e-14);
  const auto g = KeyLines(RunTool("/usr/bin/python3 " TV_SOURCE_DIR "/tools/gse2/cm6.py header '" +
                                  gse + gses[0] + "' 2>&1"));
  const std::string wid2 = g.count("wid2") ? g.at("wid2") : "";
  // 400 samples at 5e6 Hz: the rate is in hertz, not per microsecond.
  EXPECT_NE(wid2.find(" 400 5000000.000"), std::string::npos) << wid2;
}

#include "aecore/waveform/AEWaveSac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "aecore/aecore_test_support.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "base/util/KZ_DateTime.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace fs = std::filesystem;
using tv_test::TmpDir;

namespace {

const char* const kSample = TV_SOURCE_DIR "/aecore/waveform/testdata/sac/test.sac";

// The fields of every trace as the independent reader (tools/sac) gives them; empty when
// Debian's Python is not there.
using Fields = std::map<std::string, std::string>;
std::vector<Fields> PythonRead(const std::string& path) {
  if (!fs::exists("/usr/bin/python3")) return {};
  const std::string cmd =
      "/usr/bin/python3 " TV_SOURCE_DIR "/tools/sac/sac_header.py '" + path + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::vector<Fields> traces;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "trace")
      traces.emplace_back();
    else if (!traces.empty())
      traces.back()[key] = value;
  }
  return traces;
}

double Num(const Fields& f, const char* key) {
  auto it = f.find(key);
  return it == f.end() ? NAN : std::stod(it->second);
}

// Three components (Z, N, E) of 200 samples, value 10 i + j, gain 0.5 i + 1.
void Fill(KZ_WaveData& w, double dt) {
  const char* codes[] = {"BHZ", "BHN", "BHE"};
  for (int i = 0; i < 3; ++i) {
    auto t = std::make_unique<KZ_WaveTrace>(200);
    KZ_CopyText(t->m_szGseChannel, codes[i]);
    t->m_fInterval = dt;
    t->m_fDescale = 0.5 * i + 1.0;
    t->m_fSource[0] = 1.5;
    t->m_fSource[1] = 2.5;
    t->m_fSource[2] = 3.5;
    t->m_nPick = 40 + i;
    for (int j = 0; j < 200; ++j) t->m_pData[j] = static_cast<float>(10 * i + j);
    w.AddTrace(std::move(t));
  }
  // 41.9996 s: the milliseconds round up into the next second.
  KZ_CopyText(w.m_header.szDate, "2013/01/07");
  KZ_CopyText(w.m_header.szTime, "10:30:41");
  w.m_header.nStartUsec = 999600;
}

}  // namespace

TEST(Sac, HeaderLayoutReadsThePublishedSample) {
  const std::vector<std::uint8_t> b = tv_test::ReadBytes(kSample);
  ASSERT_EQ(1032u, b.size());
  KZ_SacHeader h;
  h.Decode(b.data());
  EXPECT_EQ(100, h.n[KZ_SacHeader::NPTS]);
  EXPECT_FLOAT_EQ(10.0f, h.f[KZ_SacHeader::B]);
  EXPECT_FLOAT_EQ(109.0f, h.f[KZ_SacHeader::E]);
  EXPECT_EQ("STA", h.Text(KZ_SacHeader::KSTNM));
  EXPECT_EQ("Q", h.Text(KZ_SacHeader::KCMPNM));
  EXPECT_EQ(1978, h.n[KZ_SacHeader::NZYEAR]);
  EXPECT_EQ(199, h.n[KZ_SacHeader::NZJDAY]);
  std::vector<std::uint8_t> again(632);
  h.Encode(again.data());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), b.begin()));

  const auto py = PythonRead(kSample);
  if (py.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_EQ(1u, py.size());
  EXPECT_EQ(100, Num(py[0], "NPTS"));
  EXPECT_EQ(1.0, Num(py[0], "DELTA"));
  EXPECT_EQ(10.0, Num(py[0], "B"));
  EXPECT_EQ(109.0, Num(py[0], "E"));
  EXPECT_EQ(-12345, Num(py[0], "IZTYPE"));
  EXPECT_EQ("'-12345  '", py[0].at("KNETWK"));
  EXPECT_EQ("1978-07-18T08:00:00.000", py[0].at("start"));
}

TEST(Sac, InitGivesATimeSeriesEndingAtItsLastSample) {
  KZ_SacHeader h;
  InitSACHeader(h, 0.25f, 9, 1.0f);
  EXPECT_FLOAT_EQ(3.0f, h.f[KZ_SacHeader::E]);
  EXPECT_EQ(6, h.n[KZ_SacHeader::NVHDR]);
  EXPECT_EQ(1, h.n[KZ_SacHeader::IFTYPE]);
  EXPECT_EQ(11, h.n[KZ_SacHeader::IZTYPE]);
  EXPECT_EQ(1, h.n[KZ_SacHeader::LEVEN]);
  EXPECT_FLOAT_EQ(0.0f, h.f[KZ_SacHeader::O]);
  EXPECT_EQ(-12345, h.n[KZ_SacHeader::IDEP]);
  EXPECT_EQ("-12345", h.EventName());
}

TEST(Sac, ExportWritesOneFilePerChannelNamedByFolderAndTime) {
  const std::string dated = TmpDir("sac_export/20130107") + "/";
  const std::string other = TmpDir("sac_export/other") + "/";
  KZ_WaveDataAE w;
  Fill(w, 0.001);
  EXPECT_EQ(1, ExportSAC(dated, w, 0, 100, -1));
  for (const char* name : {"01.BHZ.sac", "02.BHN.sac", "03.BHE.sac"})
    EXPECT_TRUE(fs::exists(dated + name)) << name;
  // 10 samples later the segment starts at 42.0096 s: named by its reference time, 42.009 s.
  EXPECT_EQ(0, ExportSAC(other, w, 10, 0, 2));
  const std::string named = other + "2013_01_07_10_30_42009_03_BHE.sac";
  ASSERT_TRUE(fs::exists(named));

  const auto z = PythonRead(dated + "01.BHZ.sac");
  if (z.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_EQ(1u, z.size());
  EXPECT_EQ(100, Num(z[0], "NPTS"));
  EXPECT_FLOAT_EQ(0.001f, Num(z[0], "DELTA"));
  // The reference time to the millisecond (never 41 s and 1000 ms), B what lies below it.
  EXPECT_NEAR(0.0006, Num(z[0], "B"), 1e-9);
  EXPECT_NEAR(0.0996, Num(z[0], "E"), 1e-7);
  EXPECT_NEAR(0.0406, Num(z[0], "T1"), 1e-7);
  EXPECT_EQ("2013-01-07T10:30:41.999", z[0].at("start"));
  EXPECT_EQ(999, Num(z[0], "NZMSEC"));
  EXPECT_EQ(-90, Num(z[0], "CMPINC"));
  EXPECT_EQ(0, Num(z[0], "CMPAZ"));
  EXPECT_FLOAT_EQ(2.5f, Num(z[0], "EVLA"));
  EXPECT_FLOAT_EQ(1.5f, Num(z[0], "EVLO"));
  EXPECT_FLOAT_EQ(3.5f, Num(z[0], "EVDP"));
  EXPECT_EQ(7, Num(z[0], "IDEP"));
  // Samples x gain x 1e6: 0 .. 99 with gain 1.
  EXPECT_EQ("100 0 99000000 4.95e+09", z[0].at("data"));
  const auto n = PythonRead(dated + "02.BHN.sac");
  EXPECT_EQ(0, Num(n[0], "CMPINC"));
  EXPECT_EQ(0, Num(n[0], "CMPAZ"));
  const auto e = PythonRead(named);
  EXPECT_EQ(90, Num(e[0], "CMPAZ"));
  EXPECT_EQ(190, Num(e[0], "NPTS"));  // count 0: to the end of the trace
  EXPECT_EQ("2013-01-07T10:30:42.009", e[0].at("start"));
  EXPECT_NE(std::string::npos, e[0].at("data").find("190 60000000 438000000 "));
}

TEST(Sac, ALaterExportIsNotCutToAnEarlierLength) {
  const std::string dir = TmpDir("sac_export_twice/20130107") + "/";
  KZ_WaveDataAE w;
  Fill(w, 0.001);
  ExportSAC(dir, w, 0, 50, 0);
  ASSERT_NE(nullptr, w.GetTrace(0)->GetHeader());
  ExportSAC(dir, w, 20, 150, 0);
  EXPECT_EQ(150, w.GetTrace(0)->GetHeader()->n[KZ_SacHeader::NPTS]);
  EXPECT_EQ(632u + 4 * 150, fs::file_size(dir + "01.BHZ.sac"));
}

TEST(Sac, EventStackPadsShortTracesAndNamesTheFileByTheEvent) {
  const std::string dir = TmpDir("sac_event") + "/";
  KZ_WaveDataAE w;
  for (int n : {4096, 2048}) {
    auto t = std::make_unique<KZ_WaveTrace>(n);
    t->m_fInterval = 0.5;
    KZ_CopyText(t->m_szGseChannel, "Z");  // shorter than three characters
    for (int j = 0; j < n; ++j) t->m_pData[j] = 1.0f;
    w.AddTrace(std::move(t));
  }
  KZ_CopyText(w.m_header.szDate, "2020/02/29");
  KZ_CopyText(w.m_header.szTime, "23:59:59");
  w.m_header.nStartUsec = 999999;
  EXPECT_EQ(0, ExportEventSACs(dir, w, 0, 0, -1, 0, 1));
  const std::string file = dir + "2020_02_29_23_59_59999/2020_02_29_23_59_59999.sacs";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(4u + 2 * (632 + 4 * 4096), fs::file_size(file));
  // Without the overwrite flag an existing file stays as it is.
  tv_test::WriteText(file, "kept");
  EXPECT_EQ(0, ExportEventSACs(dir, w, 0, 0, -1, 0, 1));
  EXPECT_EQ("kept", tv_test::ReadText(file));
  EXPECT_EQ(0, ExportEventSACs(dir, w, 0, 0, -1, 1, 1));

  // The time of an "ML-event:" comment names the file given; one channel only.
  KZ_CopyText(w.m_header.szComments, "ML-event:2021/05/06 07:08:09.5 detected");
  EXPECT_EQ(0, ExportEventSACs(dir + "one.sacs", w, 100, 500, 1, 1, 0));

  const auto py = PythonRead(file);
  if (py.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_EQ(2u, py.size());
  for (const Fields& f : py) {
    EXPECT_EQ(4096, Num(f, "NPTS"));
    EXPECT_EQ("2020-02-29T23:59:59.999", f.at("start"));
    EXPECT_NEAR(0.000999, Num(f, "B"), 1e-9);
    EXPECT_NEAR(2047.500999, Num(f, "E"), 1e-4);
  }
  EXPECT_EQ("4096 1000000 1000000 4.096e+09", py[0].at("data"));
  EXPECT_EQ("4096 1000000 0 2.048e+09", py[1].at("data"));
  const auto one = PythonRead(dir + "one.sacs");
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(500, Num(one[0], "NPTS"));
  EXPECT_EQ(50, Num(one[0], "O"));
  EXPECT_EQ("2021-05-06T07:08:09.500", one[0].at("start"));
  EXPECT_EQ(-90, Num(one[0], "CMPINC"));
}

TEST(Sac, StackRowsAreNamedByTheirLabels) {
  const std::string dir = TmpDir("sac_stack") + "/";
  std::vector<float> a(20), b(20), c(20);
  for (int j = 0; j < 20; ++j) {
    a[j] = static_cast<float>(j);
    b[j] = -1.0f;
    c[j] = 0.5f;
  }
  const float* rows[] = {a.data(), b.data(), c.data()};
  const char* labels[] = {"_Sta012_", "NTSTA1BHZ", "XYSTA01HHN"};
  // The first value 0.9996417 s after 23:59:59 (the whole second as a Julian day, the
  // rest apart): the reference time to the millisecond, B the remaining 0.6417 ms.
  const double jd = KZ_JulianDay(2024, 12, 31, 23, 59, 59.0f, 0.0f);
  ASSERT_EQ(0, WriteSACStack(dir + "cc.sacs", rows, labels, 3, 5, 10, 0.01f, jd, 0.9996417));
  const auto py = PythonRead(dir + "cc.sacs");
  if (py.empty()) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_EQ(3u, py.size());
  EXPECT_EQ("'_S      '", py[0].at("KNETWK"));
  EXPECT_EQ("'ta0     '", py[0].at("KSTNM"));
  EXPECT_EQ("'12_     '", py[0].at("KCMPNM"));
  EXPECT_EQ("'STA1    '", py[1].at("KSTNM"));
  EXPECT_EQ("'BHZ     '", py[1].at("KCMPNM"));
  EXPECT_EQ("'STA01   '", py[2].at("KSTNM"));
  EXPECT_EQ("'HHN     '", py[2].at("KCMPNM"));
  // 2024-12-31 23:59:59 UTC is 1735689599 s after 1970.
  const long long firstNs = 1735689599LL * 1000000000LL + 999641700LL;
  for (const Fields& f : py) {
    EXPECT_EQ(10, Num(f, "NPTS"));
    EXPECT_EQ("2024-12-31T23:59:59.999", f.at("start"));
    EXPECT_NEAR(static_cast<double>(std::stoll(f.at("begin_ns")) - firstNs), 0.0, 1.0);
    EXPECT_NEAR(Num(f, "E") - Num(f, "B"), 9 * 0.01, 1e-6);
  }
  EXPECT_EQ("10 5000000 14000000 95000000", py[0].at("data"));
  EXPECT_EQ("10 500000 500000 5000000", py[2].at("data"));
}

// An AE record counts its time in microseconds (10 MHz: 0.1 us a sample); SAC counts in
// seconds. The header's bytes by the published layout (little-endian, floats from byte 0:
// DELTA 0, B 5, E 6, T1 11; integers from byte 280: NZSEC 4, NZMSEC 5).
TEST(Sac, AnAERecordsTimesInSeconds) {
  const std::string dir = TmpDir("sac_ae/other") + "/";
  KZ_WaveDataAE w;
  Fill(w, 0.1);
  KZ_CopyText(w.m_header.szTimeUnits, "Time(usec)");
  w.m_header.nStartUsec = 790000;
  // 10 samples later: 1 us after 41.79 s.
  ASSERT_EQ(1, ExportSAC(dir, w, 10, 100, -1));
  const std::string file = dir + "2013_01_07_10_30_41790_01_BHZ.sac";
  ASSERT_TRUE(fs::exists(file));
  const std::string bytes = tv_test::ReadText(file);
  ASSERT_GE(bytes.size(), 632u);
  const auto f32 = [&](int k) {
    return le::GetF32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4 * k);
  };
  const auto i32 = [&](int k) {
    return le::GetI32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 280 + 4 * k);
  };
  EXPECT_FLOAT_EQ(f32(0), 1e-7f);
  EXPECT_FLOAT_EQ(f32(5), 1e-6f);  // B: the microsecond past 41.790 s
  EXPECT_FLOAT_EQ(f32(6), 1e-6f + 99 * 1e-7f);
  EXPECT_FLOAT_EQ(f32(11), 1e-6f + 40 * 1e-7f);  // the pick at sample 40
  EXPECT_EQ(i32(4), 41);
  EXPECT_EQ(i32(5), 790);

  // The event stack likewise.
  ASSERT_EQ(0, ExportEventSACs(dir + "ae.sacs", w, 0, 0, 0, 1, 0));
  const std::string stack = tv_test::ReadText(dir + "ae.sacs");
  ASSERT_GE(stack.size(), 4u + 632u);
  EXPECT_FLOAT_EQ(le::GetF32(reinterpret_cast<const std::uint8_t*>(stack.data()) + 4), 1e-7f);
  EXPECT_EQ(le::GetI32(reinterpret_cast<const std::uint8_t*>(stack.data()) + 4 + 280 + 20), 790);
}

TEST(Sac, WriteFailuresAreReported) {
  KZ_SacHeader h;
  InitSACHeader(h, 1.0f, 3, 0.0f);
  const float x[3] = {1, 2, 3};
  EXPECT_EQ(-1, WriteSAC("/nonexistent-folder/x.sac", h, x, 1.0f));
  KZ_WaveDataAE w;
  Fill(w, 0.001);
  EXPECT_EQ(-1, ExportEventSACs("/nonexistent-folder/x.sacs", w, 0, 0, -1, 1, 0));
  const float* rows[] = {x};
  const char* labels[] = {"ABCDEFGH"};
  EXPECT_EQ(-1, WriteSACStack("/nonexistent-folder/x.sacs", rows, labels, 1, 0, 3, 1.0f, 2.4e6));
}

// An event file's start to the microsecond, at 8 MHz: the reference time to the millisecond
// and B what lies below it, so that reference + B is the start (never rounded to the
// millisecond, 0.18 ms and some 1400 samples off). Read by the header's documented offsets
// and by the independent reader, in whole nanoseconds; the event stack likewise.
TEST(Sac, AnEventFilesStartIsExactToTheMicrosecond) {
  const std::string dir = TmpDir("sac_exact/other") + "/";
  KZ_WaveDataAE w;
  Fill(w, 0.125);
  KZ_CopyText(w.m_header.szTimeUnits, "Time(usec)");
  KZ_CopyText(w.m_header.szTime, "10:00:09");
  w.m_header.nStartUsec = 355821;
  ASSERT_EQ(1, ExportSAC(dir, w, 0, 100, -1));
  const std::string file = dir + "2013_01_07_10_00_09355_01_BHZ.sac";
  ASSERT_TRUE(fs::exists(file));
  const std::string bytes = tv_test::ReadText(file);
  ASSERT_GE(bytes.size(), 632u);
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(le::GetI32(b + 280 + 4 * 4), 9);    // NZSEC
  EXPECT_EQ(le::GetI32(b + 280 + 4 * 5), 355);  // NZMSEC
  EXPECT_NEAR(le::GetF32(b + 4 * 5), 821e-6, 1e-9);  // B
  // 2013-01-07 10:00:09 UTC in seconds since 1970, and the start's nanoseconds.
  const long long start_ns = 1357552809LL * 1000000000LL + 355821000LL;
  ASSERT_EQ(0, ExportEventSACs(dir + "ae.sacs", w, 0, 0, 0, 1, 0));
  const std::string stack = tv_test::ReadText(dir + "ae.sacs");
  ASSERT_GE(stack.size(), 4u + 632u);
  EXPECT_NEAR(le::GetF32(reinterpret_cast<const std::uint8_t*>(stack.data()) + 4 + 4 * 5), 821e-6,
              1e-9);
  for (const std::string& path : {file, dir + "ae.sacs"}) {
    const auto py = PythonRead(path);
    if (py.empty()) GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_NEAR(std::stoll(py[0].at("begin_ns")), start_ns, 1) << path;
  }
}

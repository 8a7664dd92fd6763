#include "aecore/waveform/KZ_Seg2Folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "aecore/aecore_test_support.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "aecore/waveform/Seg2TestFile.h"
#include "platform/ByteOrder.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"

namespace fs = std::filesystem;
using plat::testing::ScriptedUi;
using tv_test::TmpDir;
using tv_test::WriteBytes;

namespace {

// A file of `n` traces of code `code`; trace k holds 5 samples of value 10 k + j, or of
// `big` when given, and RECEIVER_LOCATION 0 0 k. A `note` is the file's NOTE.
std::vector<std::uint8_t> File(int n, int code, const char* time = "100 200000", double big = 0,
                               const char* note = nullptr) {
  std::vector<tv_test::Seg2Trace> traces(n);
  for (int k = 0; k < n; ++k) {
    tv_test::Seg2Trace& t = traces[k];
    t.format = code;
    t.samples = 5;
    t.strings = {plat::Format("RECEIVER_LOCATION 0 0 %d", k), "SAMPLE_INTERVAL 0.001"};
    const int width = code == 1 ? 2 : code == 5 ? 8 : 4;
    t.data.resize(5u * width);
    for (int j = 0; j < 5; ++j) {
      const double v = big != 0 ? big : 10 * k + j;
      std::uint8_t* p = t.data.data() + width * j;
      if (code == 1) le::PutI16(p, static_cast<std::int16_t>(v));
      if (code == 2) le::PutI32(p, static_cast<std::int32_t>(v));
      if (code == 4) le::PutF32(p, static_cast<float>(v));
      if (code == 5) le::PutF64(p, v);
    }
  }
  std::vector<std::string> strings = {"ACQUISITION_DATE 2013/01/07",
                                      std::string("TIME_SEC_USEC ") + time};
  if (note) strings.push_back(std::string("NOTE ") + note);
  return tv_test::BuildSeg2(strings, traces);
}

std::unique_ptr<KZ_WaveDataSeg2> Read(const std::string& path) {
  auto w = std::make_unique<KZ_WaveDataSeg2>();
  EXPECT_EQ(1, w->Load(path, 1, 0, 0)) << path;
  return w;
}

}  // namespace

TEST(Seg2Folder, DropsTheListedPositionsOfEveryFile) {
  const std::string src = TmpDir("seg2_folder_drop/in") + "/";
  const std::string dst = TmpDir("seg2_folder_drop/out") + "/";
  WriteBytes(src + "a.sg2", File(4, 1));
  WriteBytes(src + "b.SG2", File(5, 2));
  WriteBytes(src + ".hidden.sg2", File(4, 1));
  WriteBytes(src + "broken.sg2", {0x55, 0x3A, 1});
  WriteBytes(src + "other.dat", File(4, 1));
  const int positions[] = {1, 3, 7};
  EXPECT_EQ(0, KZ_Seg2DropTracesInFolder(src, positions, 3, dst));
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(dst)) written.push_back(e.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ((std::vector<std::string>{"a.sg2", "b.SG2"}), written);
  struct Case {
    const char* name;
    std::vector<double> kept;  // receiver z of the traces written
    int code;
  };
  for (const Case& c : {Case{"a.sg2", {0, 2}, 1}, Case{"b.SG2", {0, 2, 4}, 2}}) {
    const auto p = Read(dst + c.name);
    const KZ_WaveDataSeg2& w = *p;
    ASSERT_EQ(c.kept.size(), static_cast<std::size_t>(w.Count())) << c.name;
    for (int i = 0; i < w.Count(); ++i) {
      EXPECT_EQ(c.kept[i], w.GetTrace(i)->m_fReceiver[2]) << c.name;
      EXPECT_EQ(10 * c.kept[i] + 4, w.GetTrace(i)->m_pData[4]) << c.name;
      EXPECT_EQ(c.code, w.GetTrace(i)->m_nFormat) << c.name;  // the input's code is kept
    }
  }
  // A folder without SEG-2 files leaves the destination as it was.
  const std::string empty = TmpDir("seg2_folder_drop/empty") + "/";
  const std::string untouched = TmpDir("seg2_folder_drop/untouched") + "/";
  EXPECT_EQ(0, KZ_Seg2DropTracesInFolder(empty, positions, 2, untouched));
  EXPECT_TRUE(fs::is_empty(untouched));
}

TEST(Seg2Folder, ShiftsStartTimesInPlaceToTheMicrosecond) {
  struct Case {
    const char* name;
    const char* time;
    double shift;
    int sec, usec;
  };
  const Case cases[] = {
      {"a.sg2", "100 200000", -0.5f, 99, 700000},
      {"b.sg2", "100 200000", 0.1f, 100, 300000},
      {"c.sg2", "0 100", -0.0002f, -1, 999900},
      {"d.sg2", "1357554641 999999", 1e-6, 1357554642, 0},
      // Hours and microseconds together: a float held this shift only to the millisecond.
      {"e.sg2", "100 200000", -20464.567891, -20365, 632109},
  };
  for (const Case& c : cases) {
    const std::string one = TmpDir(std::string("seg2_folder_shift_") + c.name) + "/";
    WriteBytes(one + c.name, File(2, 4, c.time));
    EXPECT_EQ(0, KZ_Seg2ShiftTimesInFolder(one, c.shift, one));
    const auto p = Read(one + c.name);
    const KZ_WaveDataSeg2& w = *p;
    EXPECT_EQ(c.sec, w.m_header.nStartSec) << c.name;
    EXPECT_EQ(c.usec, w.m_header.nStartUsec) << c.name;
    ASSERT_EQ(2, w.Count());
    EXPECT_EQ(13, w.GetTrace(1)->m_pData[3]);
  }
  // A start beyond what the seconds field holds is not written (it wrapped through int32),
  // and the file is counted as not written.
  const std::string far = TmpDir("seg2_folder_shift_far") + "/";
  WriteBytes(far + "f.sg2", File(2, 4, "100 200000"));
  const auto before = tv_test::ReadBytes(far + "f.sg2");
  EXPECT_EQ(1, KZ_Seg2ShiftTimesInFolder(far, 3e9, far));
  EXPECT_EQ(1, KZ_Seg2ShiftTimesInFolder(far, NAN, far));
  EXPECT_TRUE(tv_test::ReadBytes(far + "f.sg2") == before);
}

// A file rewritten by the utilities keeps every sample as read: doubles beyond 16 bits
// (once clamped to 32767, a box per file) are written as single precision.
TEST(Seg2Folder, SamplesBeyondSixteenBitsKeepTheirValuesAndFailuresAreCounted) {
  const std::string src = TmpDir("seg2_folder_clamp") + "/";
  WriteBytes(src + "big.sg2", File(1, 5, "0 0", 1e6));
  ScriptedUi ui;
  EXPECT_EQ(0, KZ_Seg2ShiftTimesInFolder(src, 1.0f, src));
  EXPECT_TRUE(ui.MessageTexts().empty());
  const auto p = Read(src + "big.sg2");
  const KZ_WaveDataSeg2& w = *p;
  EXPECT_EQ(4, w.GetTrace(0)->m_nFormat);
  EXPECT_EQ(1e6f, w.GetTrace(0)->m_pData[0]);
  EXPECT_EQ(1, w.m_header.nStartSec);
  // A destination that cannot be written is counted, and the source stays.
  EXPECT_EQ(1, KZ_Seg2ShiftTimesInFolder(src, 1.0f, src + "missing/"));
  EXPECT_EQ(1, Read(src + "big.sg2")->m_header.nStartSec);
}

// The reader shows the start time in place of the file's NOTE; a file rewritten by the
// utilities keeps the NOTE it carried (the P velocities of the event, read by the template
// matching), and a file without one gets none, which after a shift would hold the old start.
TEST(Seg2Folder, RewrittenFilesKeepTheirOwnNote) {
  const char* velocities = "Vx=5.50 Vy=5.40 Vz=5.30";
  const std::string src = TmpDir("seg2_folder_note/in") + "/";
  const std::string dst = TmpDir("seg2_folder_note/out") + "/";
  WriteBytes(src + "a.sg2", File(3, 1, "100 200000", 0, velocities));
  WriteBytes(src + "b.sg2", File(3, 1, "100 200000"));
  const int positions[] = {1};
  EXPECT_EQ(0, KZ_Seg2DropTracesInFolder(src, positions, 1, dst));
  EXPECT_EQ(0, KZ_Seg2ShiftTimesInFolder(src, 2.5f, src));
  for (const std::string& dir : {dst, src}) {
    const auto a = Read(dir + "a.sg2");
    EXPECT_STREQ(velocities, a->RecordNote()) << dir;
    EXPECT_EQ(0, std::strncmp(a->m_header.szNote, "Start: ", 7)) << dir;
    const auto b = Read(dir + "b.sg2");
    ASSERT_TRUE(b->m_strFileNote.has_value()) << dir;
    EXPECT_EQ("", *b->m_strFileNote) << dir;
    EXPECT_STREQ(b->m_header.szNote, b->RecordNote()) << dir;
  }
  EXPECT_EQ(102, Read(src + "b.sg2")->m_header.nStartSec);
}

// A shifted file says one start: its seconds and microseconds, its acquisition date and time
// of day (with its fraction of the second, or whole seconds as it had them, carried across
// midnight, the month, a leap day and the year, in the date's own form) and every trace's
// first-sample time move together. A start whose day changes while its date can not be read
// is not written at all.
TEST(Seg2Folder, AShiftMovesEveryFieldThatSaysTheStart) {
  struct Case {
    const char* date;
    const char* clock;
    const char* secUsec;
    double shift;
    const char* wantDate;
    const char* wantClock;
    int sec, usec;
  };
  const Case cases[] = {
      {"2013/01/07", "10:30:41.200000", "100 200000", 0.5, "2013/01/07", "10:30:41.700000", 100,
       700000},
      {"2013/12/31", "23:59:59.800000", "100 800000", 0.5, "2014/01/01", "00:00:00.300000", 101,
       300000},
      // Whole seconds on the clock: the start's microseconds carry into them.
      {"31/DEC/2013", "23:59:59", "100 800000", 0.5, "01/JAN/2014", "00:00:00", 101, 300000},
      {"01/Mar/2016", "00:00:00.100000", "7 100000", -0.2, "29/Feb/2016", "23:59:59.900000", 6,
       900000},
      {"2013/01/07", "10:30:41.250000", "100 250000", -20464.5, "2013/01/07", "04:49:36.750000",
       -20365, 750000},
  };
  const double jd = 2456299.937975;  // a trace's first sample, as a Julian day
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.clock);
    const std::string dir = TmpDir("seg2_folder_shift_fields") + "/";
    std::vector<tv_test::Seg2Trace> traces(2);
    for (tv_test::Seg2Trace& t : traces) {
      t.samples = 2;
      t.data.assign(4, 0);
      t.strings = {"SAMPLE_INTERVAL 0.001", plat::Format("TIME_BEGIN %lf", jd)};
    }
    WriteBytes(dir + "f.sg2",
               tv_test::BuildSeg2({std::string("ACQUISITION_DATE ") + c.date,
                                   std::string("ACQUISITION_TIME ") + c.clock,
                                   std::string("TIME_SEC_USEC ") + c.secUsec},
                                  traces));
    ASSERT_EQ(0, KZ_Seg2ShiftTimesInFolder(dir, c.shift, dir));
    const auto p = Read(dir + "f.sg2");
    EXPECT_STREQ(c.wantDate, p->m_header.szDate);
    EXPECT_STREQ(c.wantClock, p->m_header.szTime);
    EXPECT_EQ(c.sec, p->m_header.nStartSec);
    EXPECT_EQ(c.usec, p->m_header.nStartUsec);
    ASSERT_EQ(2, p->Count());
    for (int k = 0; k < 2; ++k)  // written to the millionth of a day
      EXPECT_NEAR((p->GetTrace(k)->m_fTimeBegin - jd) * 86400.0, c.shift, 0.0864) << k;
  }
  // A date that does not read, and a shift across midnight: the file stays as it was.
  const std::string dir = TmpDir("seg2_folder_shift_nodate") + "/";
  std::vector<tv_test::Seg2Trace> one(1);
  one[0].samples = 1;
  one[0].data.assign(2, 0);
  WriteBytes(dir + "g.sg2", tv_test::BuildSeg2({"ACQUISITION_DATE someday",
                                                "ACQUISITION_TIME 23:59:59.800000",
                                                "TIME_SEC_USEC 100 800000"},
                                               one));
  const auto before = tv_test::ReadBytes(dir + "g.sg2");
  EXPECT_EQ(1, KZ_Seg2ShiftTimesInFolder(dir, 0.5, dir));
  EXPECT_TRUE(tv_test::ReadBytes(dir + "g.sg2") == before);
}

// A trace that begins at the start takes the new start's Julian day rounded to the millionth
// of a day the file holds, not the shift added to the old rounded value: 00:03:16.509823 on
// 2027-01-01 was written 2461406.502274, and 0.211 s later the start's Julian day is
// 2461406.5022768614, written .502277 (the old value plus the shift gave .502276). A trace
// that begins a second later keeps its distance from the start.
TEST(Seg2Folder, AShiftedTraceBeginIsTheNewStartsJulianDayRounded) {
  const std::string dir = TmpDir("seg2_folder_shift_begin") + "/";
  std::vector<tv_test::Seg2Trace> traces(2);
  const char* begins[2] = {"TIME_BEGIN 2461406.502274", "TIME_BEGIN 2461406.502286"};
  for (int k = 0; k < 2; ++k) {
    traces[k].samples = 2;
    traces[k].data.assign(4, 0);
    traces[k].strings = {"SAMPLE_INTERVAL 0.001", begins[k]};
  }
  WriteBytes(dir + "f.sg2", tv_test::BuildSeg2({"ACQUISITION_DATE 2027/01/01",
                                                "ACQUISITION_TIME 00:03:16.509823",
                                                "TIME_SEC_USEC 1798761796 509823"},
                                               traces));
  ASSERT_EQ(0, KZ_Seg2ShiftTimesInFolder(dir, 0.211, dir));
  const auto p = Read(dir + "f.sg2");
  EXPECT_STREQ("00:03:16.720823", p->m_header.szTime);
  ASSERT_EQ(2, p->Count());
  EXPECT_EQ(plat::Format("%lf", p->GetTrace(0)->m_fTimeBegin), "2461406.502277");
  EXPECT_EQ(plat::Format("%lf", p->GetTrace(1)->m_fTimeBegin), "2461406.502288");
}

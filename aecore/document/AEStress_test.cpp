#include "aecore/document/AEStress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "platform/Strings.h"

namespace {

std::string TmpPath(const std::string& name) { return std::string(TV_TEST_TMPDIR) + "/" + name; }

// Two-digit years: a record of this century lies in this century, an old one in the last.
TEST(AEStress, BaseTimeYearsOfBothCenturies) {
  for (auto [text, year] : {std::pair{"98", 98}, {"69", 69}, {"26", 126}, {"00", 100}}) {
    std::string path = TmpPath("years.STS");
    std::ofstream(path) << "[BASE TIME]" << text
                        << "/12/10 10:00:00\n10:00:00 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    CAEStress s;
    ASSERT_EQ(s.Read(path), 1);
    EXPECT_EQ(s.m_tmBase.tm_year, year) << text;
  }
}

TEST(AEStress, ReadsRowsOfFourteenAndSixteenValues) {
  std::string path = TmpPath("run.STS");
  std::ofstream f(path);
  f << "[BASE TIME]98/11/05 09:30:00\n";
  // 14 values: load, pressure, 12 gauges (gauge 1 missing on row 0).
  f << "09:30:00 10 200 100 99991 90000 400 500 600 700 800 900 1000 1100 1200\n";
  // 16 values: two extra values come first.
  f << "09:30:20 20.5 210 7 8 150 250 99990 450 500 600 700 800 900 1000 1100 1200\n";
  f << "09:30:40 30 220 1 2 3\n";  // too short: ends the reading
  f << "09:31:00 40 220 100 200 300 400 500 600 700 800 900 1000 1100 1200\n";
  f.close();

  CAEStress s;
  ASSERT_EQ(s.Read(path), 1);
  EXPECT_EQ(s.m_nSamples, 2);
  // A row follows the short one: the reading says where it stopped.
  EXPECT_EQ(s.m_strProblem,
            "2 rows read; the reading stopped at line 4, which reads \"09:30:40 30 220 1 2 3\"");
  EXPECT_EQ(s.m_tmBase.tm_year, 98);
  EXPECT_EQ(s.m_tmBase.tm_mon, 10);
  EXPECT_EQ(s.m_tmBase.tm_mday, 5);
  EXPECT_EQ(s.m_tmBase.tm_hour, 9);
  EXPECT_EQ(s.m_tmBase.tm_min, 30);

  EXPECT_EQ(s.m_pAxialStress[0], 50);   // 10 x 5.0929...
  EXPECT_EQ(s.m_pAxialStress[1], 104);  // 20.5 x 5.0929... = 104.4
  EXPECT_EQ(s.m_nMaxStress, 104);
  EXPECT_EQ(s.m_pPressure[0], 20);
  EXPECT_EQ(s.m_pValue3[0], 0);
  EXPECT_EQ(s.m_pValue3[1], 7);
  EXPECT_EQ(s.m_pValue4[1], 8);

  // Row 0 is the baseline; the missing gauge keeps the marker as its baseline.
  EXPECT_EQ(s.m_pStrain[0][0], 0);
  EXPECT_EQ(s.m_pStrain[1][0], CAEStress::kMissing);
  EXPECT_EQ(s.m_pStrain[0][1], 50);
  EXPECT_EQ(s.m_pStrain[1][1], 250 - 32222);
  EXPECT_EQ(s.m_pStrain[2][1], 99990 - 90000);  // a value
  // Row 0: pair 0 is out (missing gauge); five pairs of zeros.
  EXPECT_EQ(s.m_pVolStrain[0], 0);
  // Row 1: every pair counts: pair 0: 50 + 2(250-32222), pair 1: 33154-... etc.
  double sum = 0;
  for (int p = 0; p < 6; ++p) sum += s.m_pStrain[2 * p][1] + 2.0 * s.m_pStrain[2 * p + 1][1];
  EXPECT_EQ(s.m_pVolStrain[1], static_cast<std::int16_t>(static_cast<int>(sum / 6)));
}

// A file that is no loading record, or whose rows hold what no record holds (NaN, values
// the 16-bit store cannot hold, a time of day past 23:59), is refused naming why; nothing
// of it is kept. Such rows were stored as 0, as the ends of the store, or wrapped.
TEST(AEStress, FilesAndRowsNoLoadingRecordHoldsAreRefused) {
  const std::string base = "[BASE TIME]98/11/05 09:30:00\n";
  const std::string row = "09:30:00 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  const struct {
    const char* what;
    std::string text;
    const char* why;
  } cases[] = {
      {"a peak list", "KVDATA01 PEAK data\nSTART_TIME: 2026/12/10 10:00:00\nSAMPLES 1\n",
       "its first line is no \"[BASE TIME]\" line"},
      {"no row", base, "it holds no row after its base time"},
      {"no row but text", base + "Time(sec) Load\n", "line 2 is no row of the record"},
      {"NaN", base + row + "09:30:20 nan 0 0 0 0 0 0 0 0 0 0 0 0 0\n", "line 3 holds"},
      {"beyond the store", base + row + "09:30:20 1 1e30 0 0 0 0 0 0 0 0 0 0 0 0\n", "line 3 holds"},
      {"a strain beyond the store", base + row + "09:30:20 1 0 0 0 0 0 0 0 0 0 0 0 0 40000\n",
       "line 3 holds"},
      {"a time of day", base + "25:61:00 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n", "line 2 holds a time of day"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TmpPath("other.sts");
    std::ofstream(path) << c.text;
    CAEStress s;
    EXPECT_EQ(s.Read(path), 0);
    EXPECT_EQ(s.m_nSamples, 0);
    EXPECT_NE(s.m_strProblem.find(c.why), std::string::npos) << s.m_strProblem;
  }
  // Rows past the capacity are not read, and the reading says so.
  std::string many = base;
  for (int r = 0; r < 3602; ++r) {
    const int t = 9 * 3600 + 30 * 60 + 20 * r;  // past midnight after 1620 rows
    many += plat::Format("%02d:%02d:%02d 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n", t / 3600 % 24,
                         t / 60 % 60, t % 60);
  }
  std::ofstream(TmpPath("many.sts")) << many;
  CAEStress s;
  ASSERT_EQ(s.Read(TmpPath("many.sts")), 1);
  EXPECT_EQ(s.m_nSamples, 3600);
  EXPECT_EQ(s.m_strProblem, "only the first 3600 rows are read; line 3602 and those after it are not");
  // A UTF-8 byte-order mark before the base time (a text editor's) is no part of it.
  std::ofstream(TmpPath("bom.sts")) << "\xEF\xBB\xBF" << base << row;
  ASSERT_EQ(s.Read(TmpPath("bom.sts")), 1) << s.m_strProblem;
  EXPECT_EQ(s.m_nSamples, 1);
  EXPECT_EQ(s.m_tmBase.tm_year, 98);
  EXPECT_EQ(s.m_tmBase.tm_hour, 9);
  EXPECT_EQ(s.m_tmBase.tm_min, 30);
  // Blank lines at the end are no rows and no stop.
  std::ofstream(TmpPath("blank.sts")) << base << row
                                      << "09:30:20 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n\n  \n";
  ASSERT_EQ(s.Read(TmpPath("blank.sts")), 1);
  EXPECT_EQ(s.m_nSamples, 2);
  EXPECT_TRUE(s.m_strProblem.empty());
}

TEST(AEStress, StressByTimeTruncatesTowardZero) {
  std::string path = TmpPath("t.sts");
  std::ofstream f(path);
  f << "[BASE TIME]98/11/05 09:30:00\n";
  for (int r = 0; r < 3; ++r)
    f << "09:3" << r / 3 << ":" << r % 3 * 2 << "0 " << 10 * (r + 1) << " 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  f.close();
  CAEStress s;
  ASSERT_EQ(s.Read(path), 1);
  EXPECT_EQ(s.GetStress(59), s.m_pAxialStress[2]);
  EXPECT_EQ(s.GetStress(-19), s.m_pAxialStress[0]);
  EXPECT_EQ(s.GetStress(-20), 0.0);
  EXPECT_EQ(s.GetStress(60), 0.0);
  CAEStress none;
  EXPECT_EQ(none.Read(TmpPath("missing.sts")), 0);
  EXPECT_EQ(none.m_nSamples, 0);
}

// The rows' own times place them: rows 10 s or 60 s apart give the stress of the row that
// holds the time asked (the rows were taken as 20 s apart whatever their times said, 48
// instead of 94 at 600 s); rows doubled, going back, spaced unevenly or starting elsewhere
// than the base time, and a base time no calendar has, are refused naming the line, and the
// rows loaded before stay.
TEST(AEStress, RowTimesPlaceTheRows) {
  // Load f(t) = t / 60 kN at t seconds after the base time, every `step` seconds.
  auto rows = [](int step, int count) {
    std::string text = "[BASE TIME]26/12/10 10:00:00\n";
    for (int r = 0; r < count; ++r) {
      const int t = 36000 + step * r;
      text += plat::Format("%02d:%02d:%02d %g 0 0 0 0 0 0 0 0 0 0 0 0 0\n", t / 3600 % 24,
                           t / 60 % 60, t % 60, step * r / 60.0);
    }
    return text;
  };
  for (int step : {10, 20, 60}) {
    SCOPED_TRACE(step);
    const std::string path = TmpPath("step.sts");
    std::ofstream(path) << rows(step, 100);
    CAEStress s;
    ASSERT_EQ(s.Read(path), 1) << s.m_strProblem;
    EXPECT_EQ(s.m_nInterval, step);
    // 10 kN at 600 s: 10 x 5.0929 = 50.9 -> 50 in 0.1 MPa.
    EXPECT_EQ(s.GetStress(600), 50.0);
    EXPECT_EQ(s.GetStress(600 + step - 1), s.m_pAxialStress[600 / step]);
  }

  const std::string base = "[BASE TIME]26/12/10 10:00:00\n";
  auto row = [](const char* time) {
    return std::string(time) + " 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  };
  const struct {
    const char* what;
    std::string text;
    const char* why;
  } cases[] = {
      {"month 13", "[BASE TIME]26/13/40 10:00:00\n" + row("10:00:00"),
       "line 1 gives the base time \"[BASE TIME]26/13/40 10:00:00\", whose month is no calendar's"},
      {"day 31 of November", "[BASE TIME]26/11/31 10:00:00\n" + row("10:00:00"), "whose day"},
      {"hour 24", "[BASE TIME]26/11/30 24:00:00\n" + row("00:00:00"), "whose hour"},
      {"doubled", base + row("10:00:00") + row("10:00:20") + row("10:00:20"),
       "line 4 gives the time 10:00:20, 0 s after the row before it"},
      {"doubled first", base + row("10:00:00") + row("10:00:00"), "line 3 gives the time of the row"},
      {"backwards", base + row("10:00:00") + row("10:00:20") + row("10:00:40") + row("10:00:20"),
       "line 5 gives the time 10:00:20, 86380 s after the row before it where the rows before "
       "are 20 s apart"},
      {"uneven", base + row("10:00:00") + row("10:00:20") + row("10:01:00"), "line 4"},
      {"after the base time", base + row("10:05:00"),
       "line 2 gives the time 10:05:00, 300 s after the base time"},
  };
  const std::string goodPath = TmpPath("good.sts");
  std::ofstream(goodPath) << rows(20, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TmpPath("bad.sts");
    std::ofstream(path) << c.text;
    CAEStress s;
    ASSERT_EQ(s.Read(goodPath), 1);
    EXPECT_EQ(s.Read(path), 0);
    EXPECT_NE(s.m_strProblem.find(c.why), std::string::npos) << s.m_strProblem;
    EXPECT_EQ(s.m_nSamples, 5);
    EXPECT_EQ(s.m_strFile, goodPath);
  }
  // Over midnight the rows go on.
  const std::string night = TmpPath("night.sts");
  std::ofstream(night) << "[BASE TIME]26/12/10 23:59:40\n" << row("23:59:40") << row("00:00:00")
                       << row("00:00:20");
  CAEStress s;
  ASSERT_EQ(s.Read(night), 1) << s.m_strProblem;
  EXPECT_EQ(s.m_nSamples, 3);
}

}  // namespace

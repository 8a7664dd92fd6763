#include "aecore/catalogue/AEHypo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "aecore/aecore_test_support.h"
#include "aecore/waveform/AEWHeader.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/ScriptedUi.h"

namespace fs = std::filesystem;
using plat::testing::ScriptedUi;
using tv_test::ReadBytes;
using tv_test::TmpDir;
using tv_test::WriteBytes;
using tv_test::WriteText;

namespace {

// A cube of 16 sensors with both velocity forms' neighbours and every option section.
std::string CubePad(int sensors = 16) {
  std::string s =
      "Cube test   \n"
      "second line\n"
      "third line\n"
      "3\n"
      "2048\n"
      "7\n" +
      std::to_string(sensors) +
      " 1 0\n"
      "50 50 50 4 CUBE\n"
      "5.9 1.0\n"
      "2.0 skipped rest\n";
  // Places of their own on the top and bottom faces, however many sensors.
  for (int k = 0; k < sensors; ++k)
    s += std::to_string(k + 1) + " " + std::to_string(k % 25) + ".5 " +
         std::to_string(-1 - 2 * (k / 25)) + (k % 2 ? " 25" : " -25") + " 1.0 +S" +
         std::to_string(k) + "\n";
  s += "99 0 0 30 0 TOP\n";
  s += "2\n"
       "1 0 4.5\n"
       "2 10 4.5 4.8 4.9\n"
       "X=2 Z=0.5\n"
       "PEAK=2008/05/01 10:20:30.25\n"
       "REF=2008/05/01 10:00:00.5\n"
       "END=2008/05/02 11:00:00\n"
       "line after the end time\n"
       "\n"
       "AE_OPT\n"
       "a=1.5\n"
       "<LOC_OPT\n"
       "NOISE_TW=2.5\n"
       "CC_MIN=0.7\n"
       "sim_grid_search++\n"
       "h_dim=0.6\n"
       "np=4\n"
       "nx=10\n"
       "ny=11\n"
       "nz=12 Z: 1 7.5\n"
       "PICK_LEN=512\n"
       "</LOC_OPT>\n"
       "<MEC_OPT\n"
       "MEC_RA_CRI=0.3\n"
       "</MEC_OPT>\n"
       "END\n"
       "<MEC_OPT\nN_SENSOR=99\n</MEC_OPT>\n";
  return s;
}

}  // namespace

TEST(AEHypoTest, FreshObjectHasTheDefaultOptionsAndNoCatalogue) {
  CAEHypo h;
  EXPECT_EQ(h.m_nPlotType, 6);
  EXPECT_EQ(h.m_nClassMask, 25);
  EXPECT_EQ(h.m_nMinArrivals, 8);
  EXPECT_EQ(h.m_nPickStart, 0);
  EXPECT_EQ(h.m_nPickLength, 1024);
  EXPECT_EQ(h.m_nAROrder, 5);
  EXPECT_FALSE(h.m_fpAEH);
  EXPECT_EQ(h.GetNumAE(), 0);
  EXPECT_EQ(h.GetAEH(0), 0);
  EXPECT_EQ(h.PutAEH(0, false), 0);
  EXPECT_EQ(h.m_PulserSensor[0], -1);
}

TEST(AEHypoPadTest, CubeFileLoadsEveryPart) {
  std::string dir = TmpDir("cube");
  WriteText(dir + "/Exp1.pad", CubePad());
  CAEHypo h;
  ScriptedUi ui;
  ui.ExpectMessage("open failed!, create??", IDYES);
  ASSERT_EQ(h.LoadPad(dir + "/Exp1.pad", false), 1);
  EXPECT_EQ(h.m_strTitle, "Cube test");
  EXPECT_EQ(h.m_nParLine4, 3);
  EXPECT_EQ(h.m_nParLine5, 2048);
  EXPECT_EQ(h.m_nParLine6, 7);
  EXPECT_EQ(h.m_nSensors, 16);
  EXPECT_EQ(h.m_nExtraPoints1, 1);
  EXPECT_EQ(h.m_nShape, 4);
  EXPECT_FLOAT_EQ(h.m_fSizeZ, 50.0f);
  EXPECT_FLOAT_EQ(h.m_fVelocityAux, 5.9f);  // the third number runs on into the next line
  EXPECT_DOUBLE_EQ(h.m_pSensorXYZ[3].x, 3.5);
  EXPECT_DOUBLE_EQ(h.m_pSensorXYZ[3].y, -1.0);
  EXPECT_EQ(h.m_pSensorName[3], "S3");
  EXPECT_FLOAT_EQ(h.m_pSensorGain[3], 1.83e-6f);
  EXPECT_DOUBLE_EQ(h.m_pSensorXYZ[16].z, 30.0);  // the further point after the sensors
  EXPECT_EQ(h.m_nMinArrivals, 8);
  // Velocities: the vertical one first, then scaled by the factor line.
  EXPECT_EQ(h.m_nVelEntries, 2);
  EXPECT_FLOAT_EQ(h.m_fVel[0][0], 9.0f);
  EXPECT_FLOAT_EQ(h.m_fVel[0][2], 2.25f);
  EXPECT_FLOAT_EQ(h.m_fVel[1][0], 9.6f);
  EXPECT_FLOAT_EQ(h.m_fVel[1][1], 4.9f);
  EXPECT_EQ(h.m_nVelTime[1], 10);
  // Times.
  EXPECT_EQ(h.m_tmStart.tm_year, 108);
  EXPECT_EQ(h.m_tmStart.tm_mon, 4);
  EXPECT_EQ(h.m_tmStart.tm_sec, 30);
  EXPECT_FLOAT_EQ(h.m_fStartFrac, 0.25f);
  EXPECT_FLOAT_EQ(h.m_fRefFrac, 0.5f);
  EXPECT_EQ(h.m_tmEnd.tm_mday, 2);
  EXPECT_EQ(h.m_tmEnd.tm_hour, 11);
  // Sections; the blank line after the skipped one is passed over.
  EXPECT_FLOAT_EQ(h.m_fAEOptA, 1.5f);
  EXPECT_FLOAT_EQ(h.m_fAEOptQ, 0.5f);
  EXPECT_FLOAT_EQ(h.m_fNoiseTW, 2.0f);  // integer keys stored as floats keep the integer part
  EXPECT_FLOAT_EQ(h.m_fCCMin, 0.7f);
  EXPECT_EQ(h.m_nGridSearch, 13);
  EXPECT_FLOAT_EQ(h.m_fHDim, 0.6f);
  EXPECT_EQ(h.m_nGridNP, 4);
  EXPECT_EQ(h.m_nGridZ, 12);
  EXPECT_EQ(h.m_bFixZ, 1);
  EXPECT_FLOAT_EQ(h.m_fFixZ, 7.5f);
  EXPECT_EQ(h.m_nPickLength, 512);
  EXPECT_FLOAT_EQ(h.m_fMecAcri, 0.3f);
  EXPECT_EQ(h.m_nMecMinFM, 12);  // the section after END is never read
  EXPECT_FLOAT_EQ(h.m_fFaultLen, 25.0f);
  // The catalogue of the same base name was created.
  EXPECT_TRUE(h.m_fpAEH);
  EXPECT_EQ(h.m_nRecSize, 128 + 18 * 16);
  EXPECT_TRUE(fs::exists(dir + "/Exp1.aeh"));
  EXPECT_FLOAT_EQ(h.m_fHypoScale, 40.0f);
}

// The option blocks' settings belong to the parameter file loaded: one without a block
// (or without a key) brings the defaults, never the former experiment's values. The
// mechanism's amplitude data and sensitivity correction had carried over, so that the
// next experiment's mechanisms used amplitudes without a word.
TEST(AEHypoPadTest, OptionsAbsentFromTheFileAreTheDefaultsNotTheFormerExperiments) {
  const std::string dir = TmpDir("options");
  std::string with = CubePad();
  with.replace(with.find("MEC_RA_CRI=0.3\n"), 15,
               "MEC_RA_CRI=0.3\nMEC_DATA=1\nMEC_SENSC=2\n");
  with.replace(with.find("CC_MIN=0.7\n"), 11,
               "CC_MIN=0.7\nMAG_MIN=-7\nMWFC_SENSC=0\nFC_WINDOW=30\n");
  std::string without = CubePad();
  without.erase(without.find("AE_OPT\n"));
  without += "END\n";
  WriteText(dir + "/with.pad", with);
  WriteText(dir + "/without.pad", without);
  CAEHypo h;
  ASSERT_EQ(h.LoadPad(dir + "/with.pad", true), 1);
  ASSERT_EQ(h.m_nMecData, 1);
  ASSERT_EQ(h.m_nMecSensCorr, 2);
  ASSERT_EQ(h.m_nGridSearch, 13);
  ASSERT_EQ(h.m_bFixZ, 1);
  ASSERT_TRUE(h.m_bMagLimitsGiven);
  ASSERT_EQ(h.LoadPad(dir + "/without.pad", true), 1);
  const CAEHypo fresh;
  EXPECT_EQ(h.m_nMecData, fresh.m_nMecData);
  EXPECT_EQ(h.m_nMecSensCorr, fresh.m_nMecSensCorr);
  EXPECT_EQ(h.m_nGridSearch, fresh.m_nGridSearch);
  EXPECT_EQ(h.m_nGridZ, fresh.m_nGridZ);
  EXPECT_EQ(h.m_bFixZ, fresh.m_bFixZ);
  EXPECT_EQ(h.m_fFixZ, fresh.m_fFixZ);
  EXPECT_EQ(h.m_fHDim, fresh.m_fHDim);
  EXPECT_EQ(h.m_fCCMin, fresh.m_fCCMin);
  EXPECT_EQ(h.m_fNoiseTW, fresh.m_fNoiseTW);
  EXPECT_EQ(h.m_fMagMin, fresh.m_fMagMin);
  EXPECT_EQ(h.m_bMagLimitsGiven, fresh.m_bMagLimitsGiven);
  EXPECT_EQ(h.m_nMwFcSensCorr, fresh.m_nMwFcSensCorr);
  EXPECT_EQ(h.m_fMwFcWindow, fresh.m_fMwFcWindow);
  // The counts that follow the sensors still do.
  EXPECT_EQ(h.m_nMecMinFM, 12);
  EXPECT_EQ(h.m_nPickLength, 2048);
}

// A catalogue the user agreed to create but that cannot be made (a read-only disk; here a
// name taken by a link that leads nowhere) is said at once, with the system's reason, and
// none is open.
TEST(AEHypoPadTest, ACatalogueThatCannotBeCreatedIsSaidWithTheReason) {
  const std::string dir = TmpDir("nocreate");
  WriteText(dir + "/Exp1.pad", CubePad());
  const std::string aeh = dir + "/Exp1.aeh";
  std::filesystem::create_symlink(dir + "/gone/Exp1.aeh", aeh);
  CAEHypo h;
  ScriptedUi ui;
  ui.ExpectMessage("open failed!, create??", IDYES);
  h.LoadPad(dir + "/Exp1.pad", false);
  EXPECT_EQ(h.m_fpAEH, nullptr);
  const std::vector<std::string> texts = ui.MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1].find(" could not be created (" + std::string(std::strerror(EEXIST)) + ")"),
            std::string::npos)
      << texts[1];
  EXPECT_FALSE(std::filesystem::exists(dir + "/gone"));
}

TEST(AEHypoPadTest, SampleLinesAndCylinderSensors) {
  struct Case {
    const char* sample;
    int shape;
    float diameter, sizeX, sizeZ;
  } cases[] = {
      {"50 100", 0, 50, 50, 100},           {"50 50 100", 1, 50, 50, 100},
      {"40 60 100 4", 4, 60, 40, 100},      {"40 60 100 2 D-DIA", 10, 60, 40, 100},
      {"40 60 100 2 CUBE", 4, 60, 40, 100},
  };
  // The cylinder's first sensor at azimuth 90; a prism's at x = 9, on its face y = 25.
  std::string dir = TmpDir("shapes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    std::string pad = std::string("t\n\n\n0\n100\n0\n2 0 0\n") + c.sample +
                      "\n1 1 1\n" + (c.shape == 0 ? "1 90" : "1 9") +
                      " 25 25 1.0 +S03 gain=2e-6\n"
                      "2 0 10 25 1.0 -S05 p2\n"
                      "1\n1 0 4.5\nX=1\n"
                      "PEAK=08/05/01 10:20:30.25\nREF=08/05/01 10:00:00\nEND=08/05/01 11:00:00\n";
    WriteText(dir + "/c.par", pad);
    CAEHypo h;
    ASSERT_EQ(h.LoadPad(dir + "/c.par", true), 1);
    EXPECT_EQ(h.m_nShape, c.shape);
    EXPECT_FLOAT_EQ(h.m_fDiameter, c.diameter);
    EXPECT_FLOAT_EQ(h.m_fSizeX, c.sizeX);
    EXPECT_FLOAT_EQ(h.m_fSizeZ, c.sizeZ);
    EXPECT_EQ(h.m_nMinArrivals, 6);
    EXPECT_EQ(h.m_PulserSensor[1], 1);
    EXPECT_EQ(h.m_nPulsers, 1);
    EXPECT_EQ(h.m_pSensorName[1], "-S05");
    EXPECT_LT(h.m_pSensorSign[1], 0.0f);
    EXPECT_FLOAT_EQ(h.m_pSensorGain[0], 2e-6f);
    EXPECT_FLOAT_EQ(h.m_fVel[0][0], 4.5f);  // one velocity: all three components
    EXPECT_FLOAT_EQ(h.m_fVel[0][1], 4.5f);
    EXPECT_EQ(h.m_tmStart.tm_year, 108);  // two-digit years
    if (c.shape == 0) {
      EXPECT_NEAR(h.m_pSensorXYZ[0].x, 0.0, 1e-3);
      EXPECT_NEAR(h.m_pSensorXYZ[0].y, 25.0, 1e-6);
      EXPECT_NEAR(h.m_pSensorXYZ[0].z, 25.0, 1e-9);
    }
  }
}

TEST(AEHypoPadTest, TwoDigitYearsBelowSeventyAreThisCentury) {
  std::string dir = TmpDir("pivot");
  WriteText(dir + "/p.pad",
            "t\n\n\n0\n100\n0\n1 0 0\n50 100\n1 1 1\n1 0 0 0 1 S\n0\n\n"
            "PEAK=09/03/04 05:06:07\nREF=69/01/01 00:00:00\nEND=70/01/01 00:00:00\n");
  CAEHypo h;
  ASSERT_EQ(h.LoadPad(dir + "/p.pad", true), 1);
  EXPECT_EQ(h.m_tmStart.tm_year, 109);
  EXPECT_EQ(h.m_tmRef.tm_year, 169);
  EXPECT_EQ(h.m_tmEnd.tm_year, 70);
}

TEST(AEHypoPadTest, CountsFollowTheSensorNumber) {
  struct Case {
    int sensors, minArrivals, fm, updown;
    float acri;
  } cases[] = {{10, 8, 8, 4, 0.0f}, {9, 6, 7, 3, 0.0f}, {30, 8, 24, 12, 0.15f}};
  std::string dir = TmpDir("counts");
  for (const Case& c : cases) {
    std::string pad = "t\n\n\n0\n100\n0\n" + std::to_string(c.sensors) + " 0 0\n50 50 50\n1 1 1\n";
    for (int k = 0; k < c.sensors; ++k)
      pad += std::string(k % 2 ? "1 25 0 " : "1 -25 0 ") + std::to_string(k - 15) + " 1 S\n";
    pad += "0\n\nPEAK=2008/05/01 10:20:30\nREF=2008/05/01 10:00:00\nEND=2008/05/01 11:00:00\n";
    WriteText(dir + "/n.pad", pad);
    CAEHypo h;
    ASSERT_EQ(h.LoadPad(dir + "/n.pad", true), 1);
    EXPECT_EQ(h.m_nMinArrivals, c.minArrivals) << c.sensors;
    EXPECT_EQ(h.m_nMecMinFM, c.fm) << c.sensors;
    EXPECT_EQ(h.m_nMecMinUp, c.updown) << c.sensors;
    EXPECT_EQ(h.m_nMecMinDown, c.updown) << c.sensors;
    EXPECT_FLOAT_EQ(h.m_fMecAcri, c.acri) << c.sensors;
  }
}

TEST(AEHypoPadTest, DatedVelocitiesAreTimedFromTheReference) {
  std::string dir = TmpDir("dated");
  WriteText(dir + "/d.pad",
            "t\n\n\n0\n100\n0\n1 0 0\n50 100\n1 1 1\n1 0 0 0 1 S\n2\n"
            "1 1 10 30 5.0 5.1 5.2\n"
            "2 2 0 0 5.0 5.1 5.2\n\n"
            "PEAK=2008/05/01 10:20:30\nREF=2008/05/01 10:00:30\nEND=2008/05/02 11:00:00\n");
  CAEHypo h;
  ASSERT_EQ(h.LoadPad(dir + "/d.pad", true), 1);
  EXPECT_EQ(h.m_nVelTime[0], 1770);
  EXPECT_EQ(h.m_nVelTime[1], 14 * 3600 - 30);
  EXPECT_FLOAT_EQ(h.m_fVel[0][2], 5.0f);
  EXPECT_FLOAT_EQ(h.m_fVel[0][0], 5.1f);
  EXPECT_EQ(h.m_bVelTimeForm, 0);
}

// Damaged parameter files: a clear message, and nothing already loaded is lost or overrun.
TEST(AEHypoPadTest, DamagedFilesAreReportedAndBounded) {
  std::string dir = TmpDir("damaged");
  WriteText(dir + "/good.pad", CubePad());
  CAEHypo h;
  {
    ScriptedUi ui;
    ASSERT_EQ(h.LoadPad(dir + "/good.pad", true), 1);
  }
  // Cut short before its times: refused, the sensors of the good file stay.
  std::string cut = CubePad(20);
  cut = cut.substr(0, cut.find("PEAK="));
  WriteText(dir + "/cut.pad", cut);
  {
    ScriptedUi ui;
    EXPECT_EQ(h.LoadPad(dir + "/cut.pad", true), 0);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("PEAK="), std::string::npos);
  }
  EXPECT_EQ(h.m_nSensors, 16);
  EXPECT_EQ(h.m_strTitle, "Cube test");
  // Without its sensor-count line every later line is read one place early and the load
  // fails at the end; the message names the line that is wrong, not the missing times.
  std::string noCount = CubePad();
  noCount.erase(noCount.find("16 1 0\n"), 7);
  WriteText(dir + "/nocount.pad", noCount);
  {
    ScriptedUi ui;
    EXPECT_EQ(h.LoadPad(dir + "/nocount.pad", true), 0);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string text = ui.MessageTexts()[0];
    EXPECT_NE(text.find("line 7 should hold the sensor count"), std::string::npos) << text;
    EXPECT_NE(text.find("\"50 50 50 4 CUBE\""), std::string::npos) << text;
    EXPECT_EQ(text.find("PEAK="), std::string::npos) << text;
  }
  EXPECT_EQ(h.m_nSensors, 16);
  EXPECT_EQ(h.m_strParFile, dir + "/good.pad");  // the file that is loaded
  // Too many sensors, holes and velocity entries: clamped, reported, later lines still in step.
  std::string many = CubePad(40);
  std::string vel = "205\n";
  for (int i = 0; i < 205; ++i) vel += "1 0 4.0\n";
  many.replace(many.find("2\n1 0 4.5\n2 10 4.5 4.8 4.9\n"), 27, vel);
  std::string holes = "HOLE num=12\nx=1 y=2 d=3\n";
  for (int i = 0; i < 11; ++i) holes += "x=1\n";
  many.insert(many.find("AE_OPT"), holes);
  // An overlong sensor name line stays one line.
  std::string longName(5000, 'L');
  many.replace(many.find("+S39"), 4, "+" + longName);
  WriteText(dir + "/many.pad", many);
  {
    ScriptedUi ui;
    ASSERT_EQ(h.LoadPad(dir + "/many.pad", true), 1);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string text = ui.MessageTexts()[0];
    EXPECT_NE(text.find("40 sensors"), std::string::npos) << text;
    EXPECT_NE(text.find("205 velocity"), std::string::npos) << text;
    EXPECT_NE(text.find("12 holes"), std::string::npos) << text;
  }
  EXPECT_EQ(h.m_nSensors, 32);
  EXPECT_EQ(h.m_nVelEntries, 200);
  EXPECT_EQ(h.m_nHoles, 8);
  EXPECT_FLOAT_EQ(h.m_Holes[0].d, 3.0f);
  EXPECT_EQ(h.m_pSensorName[31], "S31");
  EXPECT_DOUBLE_EQ(h.m_pSensorXYZ[32].z, 30.0);  // the further point follows the skipped sensors
  EXPECT_EQ(h.m_tmStart.tm_year, 108);
  EXPECT_FLOAT_EQ(h.m_fAEOptA, 1.5f);
  // A missing file changes nothing.
  EXPECT_EQ(h.LoadPad(dir + "/none.pad", true), 0);
  EXPECT_EQ(h.m_strParFile, dir + "/many.pad");
}

// Files whose head is shifted by a missing or short line, or whose velocities are not
// above 0, are refused naming the line: loaded, they located every event with a P velocity
// of 0 and sensors one line off.
TEST(AEHypoPadTest, ShiftedHeadsAndVelocitiesNotAboveZeroAreRefused) {
  const std::string good =
      "t\n\n\n0\n100\n0\n4 0 0\n50 50 50\n5.5 0 0\n"
      "1 25 1 2 1 S1\n2 -25 3 4 1 S2\n3 5 25 6 1 S3\n4 7 8 -25 1 S4\n"
      "1\n1 0 5.5\nX=1\n"
      "PEAK=2008/05/01 10:20:30\nREF=2008/05/01 10:00:00\nEND=2008/05/01 11:00:00\n";
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"a sensor line left out", with("3 5 25 6 1 S3\n", ""),
       "line 13 should hold a sensor line but reads \"1\""},
      {"a lone velocity on line 9", with("5.5 0 0\n", "5.5\n"),
       "line 14 should hold a sensor line but reads \"1\""},
      {"a velocity of 0", with("1 0 5.5\n", "1 0 0\n"), "line 15 gives the P velocities Vx=0"},
      {"a factor of 0", with("X=1\n", "X=0\n"), "line 15 gives the P velocities Vx=0, Vy=5.5"},
  };
  const std::string dir = TmpDir("refused");
  WriteText(dir + "/good.pad", good);
  CAEHypo h;
  {
    ScriptedUi ui;
    ASSERT_EQ(h.LoadPad(dir + "/good.pad", true), 1);
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(dir + "/bad.pad", c.text);
    ScriptedUi ui;
    EXPECT_EQ(h.LoadPad(dir + "/bad.pad", false), 0);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string text = ui.MessageTexts()[0];
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("not loaded"), std::string::npos) << text;
    // The experiment loaded before is whole.
    EXPECT_EQ(h.m_strParFile, dir + "/good.pad");
    EXPECT_FLOAT_EQ(h.m_fVel[0][0], 5.5f);
    EXPECT_FLOAT_EQ(h.m_fVelocityAux, 5.5f);
    EXPECT_DOUBLE_EQ(h.m_pSensorXYZ[2].x, 5.0);
    EXPECT_EQ(h.m_pSensorName[3], "S4");
  }
}

// Values that read but describe no experiment are refused naming their line: a sensor
// line repeated (auto-loading then rewrote every record with worse locations), a sensor
// beside the sample or beyond an end face without end pieces, a size of 0 or below, no
// sensor. Sensors on the surface, a little off it, and in the end pieces are kept.
TEST(AEHypoPadTest, SensorTablesThatDescribeNoExperimentAreRefused) {
  const std::string cube =
      "t\n\n\n0\n100\n0\n4 0 0\n50 50 50 4 CUBE\n5.5 0 0\n"
      "1 25 1 2 1 S1\n2 -25 3 4 1 S2\n3 5 25 6 1 S3\n4 7 8 -25 1 S4\n"
      "1\n1 0 5.5\nX=1\n"
      "PEAK=2008/05/01 10:20:30\nREF=2008/05/01 10:00:00\nEND=2008/05/01 11:00:00\n";
  // A cylinder of diameter 50 and height 100: azimuth, height, radius.
  const std::string cylinder =
      "t\n\n\n0\n100\n0\n3 0 0\n50 100\n5.5 0 0\n"
      "1 0 10 25 1 S1\n2 120 -20 25 1 S2\n3 240 30 25 1 S3\n"
      "1\n1 0 5.5\nX=1\n"
      "PEAK=2008/05/01 10:20:30\nREF=2008/05/01 10:00:00\nEND=2008/05/01 11:00:00\n";
  auto with = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // null: loaded
  };
  const Case cases[] = {
      {"two sensors at one position", with(cube, "4 7 8 -25 1 S4", "4 5 25 6 1 S4"),
       "lines 12 and 13 place sensors 3 and 4 0 mm apart, at (5, 25, 6) and (5, 25, 6) mm"},
      // Closer than a sensor is wide: the duplicate test took 0.01 mm as one place.
      {"two sensors 0.02 mm apart", with(cube, "4 7 8 -25 1 S4", "4 5.02 25 6 1 S4"),
       "lines 12 and 13 place sensors 3 and 4 0.02 mm apart"},
      {"a size in micrometres", with(cube, "50 50 50 4", "50000 50000 50000 4"),
       "line 8 gives the sample size 50000 x 50000 x 50000 mm; a sample's sides lie between 1 "
       "and 2000 mm"},
      {"a size in metres", with(cylinder, "50 100\n", "0.05 0.1\n"), "line 8 gives the sample size"},
      {"a velocity of 1e-6 mm/us", with(cube, "1 0 5.5\n", "1 0 1e-6\n"),
       "line 15 (with the factors of line 16) gives the P velocities Vx=1e-06, Vy=1e-06, "
       "Vz=1e-06 mm/us; the P velocities of rocks and test materials lie between 0.5 and 10"},
      {"a velocity of 1e6 mm/us", with(cube, "1 0 5.5\n", "1 0 1e6\n"), "line 15"},
      {"a factor that makes it 55 mm/us", with(cube, "X=1\n", "X=10\n"),
       "line 15 (with the factors of line 16) gives the P velocities Vx=55"},
      {"cube coordinates under the cylinder's shape",
       with(with(with(cylinder, "1 0 10 25 1", "1 25 10 30 1"), "2 120 -20 25 1", "2 -25 -5 -20 1"),
            "3 240 30 25 1", "3 5 25 40 1"),
       "read as x, y, z on the faces of a prism, but line 8 gives a cylinder"},
      {"a sensor beside the cube", with(cube, "3 5 25 6", "3 5 40 6"),
       "line 12 places sensor 3 at (5, 40, 6) mm, outside the sample"},
      {"a sensor beside the cylinder", with(cylinder, "2 120 -20 25", "2 120 -20 31"),
       "line 11 places sensor 2 at"},
      {"beyond an end face without end pieces", with(with(cube, "5.5 0 0\n", "0 0 0\n"), "-25 1 S4", "-40 1 S4"),
       "line 13 places sensor 4 at (7, 8, -40) mm, outside the sample"},
      {"a size of 0", with(cube, "50 50 50 4", "50 0 50 4"),
       "line 8 gives the sample size 50 x 0 x 50 mm"},
      {"a negative diameter", with(cylinder, "50 100\n", "-50 100\n"),
       "line 8 gives the sample size diameter -50, height 100 mm"},
      {"no sensor", with(with(cube, "4 0 0\n", "0 0 0\n"), "1 25 1 2 1 S1\n2 -25 3 4 1 S2\n3 5 25 6 1 S3\n4 7 8 -25 1 S4\n", ""),
       "line 7 gives 0 sensors"},
      // Kept: a sensor 1 mm off the face, one in an end piece (the end pieces have a velocity).
      {"1 mm off the face", with(cube, "1 25 1 2", "1 26 1 2"), nullptr},
      {"in an end piece", with(cube, "-25 1 S4", "-40 1 S4"), nullptr},
      {"in the cylinder's end piece", with(cylinder, "3 240 30 25 1 S3\n", "3 240 70 10 1 S3\n"), nullptr},
  };
  const std::string dir = TmpDir("meaning");
  WriteText(dir + "/good.pad", cube);
  // What a researcher may mean (a borehole sensor, a one-sided set-up) is asked: No keeps
  // the parameters loaded before, Yes loads the file.
  const Case questions[] = {
      {"a sensor well inside", with(cube, "3 5 25 6", "3 5 10 6"),
       "line 12 places sensor 3 at (5, 10, 6) mm, 15 mm inside the sample's surface"},
      {"all sensors on one face",
       with(with(with(cube, "2 -25 3 4", "2 25 13 4"), "3 5 25 6", "3 25 5 16"), "4 7 8 -25",
            "4 25 8 -15"),
       "All 4 sensors lie on one face of the sample, the x = +size/2"},
      {"all on the cylinder's top", with(with(with(cylinder, "1 0 10 25", "1 0 50 20"), "2 120 -20 25", "2 120 50 20"),
            "3 240 30 25", "3 240 50 10"),
       "All 3 sensors lie on one face of the sample, the top"},
  };
  for (const Case& c : questions) {
    SCOPED_TRACE(c.what);
    WriteText(dir + "/asked.pad", c.text);
    CAEHypo kept;
    {
      ScriptedUi ui;
      ASSERT_EQ(kept.LoadPad(dir + "/good.pad", true), 1);
    }
    {
      ScriptedUi ui;
      ui.ExpectMessage(c.message, IDNO);
      EXPECT_EQ(kept.LoadPad(dir + "/asked.pad", true), 0);
      EXPECT_EQ(ui.PendingExpectations(), 0u);
      EXPECT_EQ(kept.m_strParFile, dir + "/good.pad");
      EXPECT_DOUBLE_EQ(kept.m_pSensorXYZ[3].z, -25.0);
    }
    ScriptedUi ui;
    ui.ExpectMessage(c.message, IDYES);
    EXPECT_EQ(kept.LoadPad(dir + "/asked.pad", true), 1);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(kept.m_strParFile, dir + "/asked.pad");
  }
  CAEHypo h;
  {
    ScriptedUi ui;
    ASSERT_EQ(h.LoadPad(dir + "/good.pad", true), 1);
    ASSERT_TRUE(ui.MessageTexts().empty());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(dir + "/other.pad", c.text);
    ScriptedUi ui;
    if (!c.message) {
      CAEHypo fresh;
      EXPECT_EQ(fresh.LoadPad(dir + "/other.pad", true), 1);
      EXPECT_TRUE(ui.MessageTexts().empty());
      continue;
    }
    EXPECT_EQ(h.LoadPad(dir + "/other.pad", false), 0);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string text = ui.MessageTexts()[0];
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("not loaded"), std::string::npos) << text;
    EXPECT_EQ(h.m_strParFile, dir + "/good.pad");
    EXPECT_EQ(h.m_nSensors, 4);
    EXPECT_FLOAT_EQ(h.m_fSizeY, 50.0f);
    EXPECT_DOUBLE_EQ(h.m_pSensorXYZ[3].z, -25.0);
  }
}

namespace {

std::string MiniPad(int sensors) {
  std::string pad = "t\n\n\n0\n100\n0\n" + std::to_string(sensors) + " 0 0\n50 50 50\n1 1 1\n";
  // Sensors at places of their own on two faces of the cube.
  for (int k = 0; k < sensors; ++k)
    pad += std::string(k % 2 ? "1 25 0 " : "1 -25 0 ") + std::to_string(k - 15) + " 1 S\n";
  return pad + "0\n\nPEAK=2008/05/01 10:20:30\nREF=2008/05/01 10:00:00\nEND=2008/05/01 11:00:00\n";
}

// Opens (creating) the catalogue of a 16-sensor experiment in a fresh folder.
std::string OpenNew(CAEHypo& h, const std::string& name) {
  std::string dir = TmpDir(name);
  WriteText(dir + "/exp1.pad", MiniPad(16));
  ScriptedUi ui;
  ui.ExpectMessage("exp1.aeh open failed!, create??", IDYES);
  EXPECT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
  return dir;
}

void FillRecord(AEHRecord& r, int n) {
  r = AEHRecord{};
  r.nYear = 26;
  r.nMonth = 12;
  r.nDay = 10;
  r.nHour = 14;
  r.nMinute = 30;
  r.nSecond = 59;
  r.nArrivals = 9;
  r.nPeakLevel = -3;
  r.nTimeSec = 123456;
  r.nTimeUs = 654321;
  r.fFc = 0.25f;
  r.fMw = -7.5f;
  r.fX = 1.5f;
  r.fZ = -2.5f;
  r.fDT = 0.125f;
  r.nMecType = 5;
  r.nFlags = 0x81;
  r.fCC = 0.9f;
  r.fRake = -90.0f;
  r.nIndex = 77;
  r.fVz = 6.0f;
  for (int k = 0; k < n; ++k) {
    r.fTime[k] = 10.0f + k;
    r.fSN[k] = 2.0f * k;
    r.fAmp[k] = -100.0f * k;
    r.fRise[k] = 0.5f * k;
    r.nPolarity[k] = static_cast<std::int8_t>(k % 3 - 1);
    r.nSensor[k] = static_cast<std::int8_t>(n - 1 - k);
  }
}

}  // namespace

// Counts and numbers at the ends of their types: the reader stops at the end of the file
// (it went through up to 3 x 2^31 lines that do not exist, its sum of counts overflowing),
// and times beyond the int range are held at its ends (they became INT_MIN).
TEST(AEHypoPadTest, ExtremeCountsAndNumbers) {
  const std::string dir = TmpDir("extreme");
  auto with = [](const std::string& from, const std::string& to) {
    std::string s = MiniPad(4);
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  constexpr int kAny = -99;
  struct Case {
    const char* what;
    std::string text;
    int loaded;
    int velTime0;
    int startSec;
  };
  const Case cases[] = {
      {"sensor and point counts INT_MAX", with("4 0 0\n", "2147483647 2147483647 2147483647\n"), 0,
       kAny, kAny},
      {"velocity count INT_MAX", with("0\n\nPEAK", "2147483647\n\nPEAK"), 0, kAny, kAny},
      {"velocity time beyond int", with("0\n\nPEAK", "1\n1 1e30 4.5\n\nPEAK"), 1, INT_MAX, 30},
      {"velocity time NaN", with("0\n\nPEAK", "1\n1 nan 4.5\n\nPEAK"), 1, 0, 30},
      {"dated velocity day INT_MAX", with("0\n\nPEAK", "1\n1 2147483647 23 59 4.5 4.5 4.5\n\nPEAK"),
       1, INT_MAX, 30},
      {"PEAK seconds beyond int", with("10:20:30\n", "10:20:1e30\n"), 1, kAny, INT_MAX},
      {"PEAK seconds NaN", with("10:20:30\n", "10:20:nan\n"), 1, kAny, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(dir + "/x.pad", c.text);
    CAEHypo h;
    ScriptedUi ui;
    ASSERT_EQ(h.LoadPad(dir + "/x.pad", true), c.loaded);
    if (c.velTime0 != kAny) {
      EXPECT_EQ(h.m_nVelTime[0], c.velTime0);
    }
    if (c.startSec != kAny) {
      EXPECT_EQ(h.m_tmStart.tm_sec, c.startSec);
      EXPECT_EQ(h.m_fStartFrac, 0.0f);
    }
  }
}

// A record number past any event file's (nine digits), up to the end of int, is refused
// and changes nothing: it used to be written 893 GB into the file, and the record count
// overflowed. So is a record whose blank records before it would take more than the disk
// holds; one past the end within that is written, with its blank records.
TEST(AEHCatalogueTest, ARecordFarPastTheEndIsRefused) {
  CAEHypo h;
  const std::string dir = OpenNew(h, "far");
  const std::string aeh = dir + "/exp1.aeh";
  FillRecord(h.m_Rec, 16);
  ASSERT_EQ(h.PutAEH(3, false), 1);
  std::error_code ec;
  const unsigned long long free = std::filesystem::space(dir, ec).available;
  ASSERT_FALSE(ec);
  const long long pastRoom = static_cast<long long>(free / 416) + 1000000;
  struct Case {
    long long record;
    const char* said;
  };
  std::vector<Case> cases = {{INT_MAX, "is past the last record a catalogue holds (999999999)"},
                             {AEH_MAX_RECORD + 1LL, "is past the last record a catalogue holds"}};
  if (pastRoom <= AEH_MAX_RECORD) cases.push_back({pastRoom, "bytes free on its disk"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string why;
    EXPECT_EQ(h.PutAEH(static_cast<int>(c.record), false, &why), 0);
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_EQ(std::filesystem::file_size(aeh), 4u * 416u);
    EXPECT_EQ(h.m_nAE, 4);
    EXPECT_EQ(h.GetNumAE(), 4);
  }
  ASSERT_EQ(h.PutAEH(99, false), 1);
  EXPECT_EQ(std::filesystem::file_size(aeh), 100u * 416u);
}

TEST(AEHCatalogueTest, RecordsSitAtTheirOffsetsByteByByte) {
  CAEHypo h;
  std::string dir = OpenNew(h, "layout");
  FillRecord(h.m_Rec, 16);
  ASSERT_EQ(h.PutAEH(3, false), 1);
  EXPECT_EQ(h.m_nAE, 4);
  auto b = ReadBytes(dir + "/exp1.aeh");
  ASSERT_EQ(b.size(), 4u * 416u);
  const std::uint8_t* r = b.data() + 1248;
  EXPECT_EQ(r[0], 26);
  EXPECT_EQ(r[5], 59);
  EXPECT_EQ(r[6], 9);
  EXPECT_EQ(static_cast<std::int8_t>(r[7]), -3);
  EXPECT_EQ(le::GetI32(r + 8), 123456);
  EXPECT_EQ(le::GetI32(r + 12), 654321);
  EXPECT_EQ(le::GetF32(r + 16), 0.25f);
  EXPECT_EQ(le::GetF32(r + 20), -7.5f);
  EXPECT_EQ(le::GetF32(r + 32), 1.5f);
  EXPECT_EQ(le::GetF32(r + 40), -2.5f);
  EXPECT_EQ(le::GetF32(r + 60), 0.125f);
  EXPECT_EQ(r[64], 5);
  EXPECT_EQ(r[67], 0x81);
  EXPECT_EQ(le::GetF32(r + 84), 0.9f);
  EXPECT_EQ(le::GetF32(r + 108), -90.0f);
  EXPECT_EQ(le::GetI32(r + 112), 3);  // the position written, not the 77 held in memory
  EXPECT_EQ(le::GetF32(r + 124), 6.0f);
  const int n = 16;
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(le::GetF32(r + 128 + 4 * k), 10.0f + k);
    EXPECT_EQ(le::GetF32(r + 128 + 4 * n + 4 * k),
              -100.0f * k);  // amplitude before S/N in the file
    EXPECT_EQ(le::GetF32(r + 128 + 8 * n + 4 * k), 2.0f * k);
    EXPECT_EQ(le::GetF32(r + 128 + 12 * n + 4 * k), 0.5f * k);
    EXPECT_EQ(static_cast<std::int8_t>(r[128 + 16 * n + k]), k % 3 - 1);
    EXPECT_EQ(r[128 + 17 * n + k], n - 1 - k);
  }
  // Skipped records read as zeros; the read stores the position as the index.
  AEHRecord back{};
  ASSERT_EQ(h.GetAEH(3, &back), 1);
  AEHRecord expect;
  FillRecord(expect, 16);
  expect.nIndex = 3;
  EXPECT_EQ(std::memcmp(&back, &expect, sizeof back), 0);
  EXPECT_EQ(h.m_nCurAE, 3);
  ASSERT_EQ(h.GetAEHHeader(3), 1);
  EXPECT_EQ(h.m_Rec.nIndex, 3);
  ASSERT_EQ(h.GetAEH(1, &back), 1);
  EXPECT_EQ(back.nTimeSec, 0);
  EXPECT_EQ(h.GetAEH(4, &back), 0);
  EXPECT_EQ(h.GetAEH(-1, &back), 0);
  EXPECT_EQ(back.nIndex, 1);  // unchanged by the refused reads
}

TEST(AEHCatalogueTest, WritesGrowTheCatalogueAndHonourTheLock) {
  CAEHypo h;
  std::string dir = OpenNew(h, "grow");
  FillRecord(h.m_Rec, 16);
  h.m_Rec.nFlags = 0;
  ASSERT_EQ(h.PutAEH(5, true), 1);
  EXPECT_EQ(h.m_nAE, 6);
  EXPECT_EQ(h.GetNumAE(), 6);
  ASSERT_EQ(h.PutAEH(2, true), 1);
  EXPECT_EQ(h.m_nAE, 6);
  auto before = ReadBytes(dir + "/exp1.aeh");
  h.m_Rec.nFlags = 0x21;
  h.m_Rec.fMw = 1.0f;
  EXPECT_EQ(h.PutAEH(2, true), 0);
  EXPECT_EQ(ReadBytes(dir + "/exp1.aeh"), before);
  EXPECT_EQ(h.PutAEH(2, false), 1);
  EXPECT_NE(ReadBytes(dir + "/exp1.aeh"), before);
  // A bad sensor index is never written; the message names the record.
  for (int bad : {16, -1}) {
    auto now = ReadBytes(dir + "/exp1.aeh");
    h.m_Rec.nSensor[4] = static_cast<std::int8_t>(bad);
    ScriptedUi ui;
    EXPECT_EQ(h.PutAEH(4, false), 0);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "Error detected in CAEHypo::PutAEH(nAE=4)");
    EXPECT_EQ(ReadBytes(dir + "/exp1.aeh"), now);
  }
}

TEST(AEHCatalogueTest, BadSensorIndexOnDiskIsReportedAndStillRead) {
  CAEHypo h;
  std::string dir = OpenNew(h, "badread");
  FillRecord(h.m_Rec, 16);
  ASSERT_EQ(h.PutAEH(0, false), 1);
  auto b = ReadBytes(dir + "/exp1.aeh");
  b[128 + 17 * 16 + 2] = 40;
  b[128 + 17 * 16 + 5] = 0xFF;
  WriteBytes(dir + "/exp1.aeh", b);
  ScriptedUi ui;
  EXPECT_EQ(h.GetAEH(0), 1);
  auto texts = ui.MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("record 0"), std::string::npos);
}

TEST(AEHCatalogueTest, FailedWritesAreReportedNotTakenAsSaved) {
  CAEHypo h;
  std::string dir = TmpDir("full");
  WriteText(dir + "/exp1.pad", MiniPad(16));
  fs::create_symlink("/dev/full", dir + "/exp1.aeh");
  ASSERT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
  ASSERT_EQ(h.m_bReadOnly, 0);
  FillRecord(h.m_Rec, 16);
  ScriptedUi ui;
  EXPECT_EQ(h.PutAEH(0, false), 0);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_NE(ui.MessageTexts()[0].find("could not be written"), std::string::npos);
  EXPECT_EQ(h.m_nAE, 0);
}

// A catalogue marked read-only for everyone opens for reading only, with the box that says
// so, whoever opens it: also the administrator, whom the system would let write it, as the
// writer of every other file keeps to the same mark.
TEST(AEHCatalogueTest, ReadOnlyCatalogueOpensForReading) {
  std::string dir;
  {
    CAEHypo h;
    dir = OpenNew(h, "readonly");
    FillRecord(h.m_Rec, 16);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(h.PutAEH(i, false), 1);
  }
  std::string aeh = dir + "/exp1.aeh";
  fs::permissions(aeh, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto before = ReadBytes(aeh);
  CAEHypo h;
  ScriptedUi ui;
  ASSERT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
  EXPECT_EQ(h.m_bReadOnly, 1);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_NE(ui.MessageTexts()[0].find(aeh + " can not be written (no write permission). The "
                                      "catalogue is opened for reading only"),
            std::string::npos)
      << ui.MessageTexts()[0];
  EXPECT_EQ(h.m_nAE, 3);
  EXPECT_EQ(h.GetAEH(2), 1);
  h.m_Rec.fX += 1.0f;
  EXPECT_EQ(h.PutAEH(2, false), 0);
  EXPECT_EQ(h.PutAEH(3, false), 0);
  EXPECT_EQ(ReadBytes(aeh), before);
  // The writer keeps to the same mark.
  std::string reason;
  EXPECT_FALSE(plat::WriteFileAtomically(aeh, std::string("new"), &reason));
  EXPECT_EQ(ReadBytes(aeh), before);
}

// A catalogue whose records cannot have the size its parameter file now gives (a sensor
// count changed from 16 to 17: 434-byte records over 416-byte ones; or from 16 to 20 over a
// length that happens to be a whole number of both sizes) opens for reading only, with a
// message that says why, and a save leaves its bytes as they were (it overwrote bytes of the
// next event's record).
TEST(AEHCatalogueTest, CatalogueOfAnotherRecordSizeIsNotWritten) {
  std::string dir;
  auto written = [&](int records) {
    CAEHypo h;
    dir = OpenNew(h, "recsize");
    for (int i = 0; i < records; ++i) {
      FillRecord(h.m_Rec, 16);
      EXPECT_EQ(h.PutAEH(i, false), 1);
    }
    return ReadBytes(dir + "/exp1.aeh");
  };
  struct Case {
    const char* what;
    int sensors;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // 61 records of 416 bytes are 52 records of 488 bytes.
  const Case cases[] = {
      {"sensor count changed", 17, written(6), "not a whole number of 434-byte records"},
      {"whole records of another size", 20, written(61), "do not lie 488 bytes apart"},
  };
  const std::string aeh = dir + "/exp1.aeh";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(dir + "/exp1.pad", MiniPad(c.sensors));
    WriteBytes(aeh, c.bytes);
    CAEHypo h;
    ScriptedUi ui;
    ASSERT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("reading only"), std::string::npos);
    EXPECT_NE(ui.MessageTexts()[0].find(c.reason), std::string::npos) << ui.MessageTexts()[0];
    EXPECT_EQ(h.m_bReadOnly, 1);
    ASSERT_EQ(h.GetAEH(3), 1);  // reading stays possible
    h.m_Rec.fMw = -6.0f;
    EXPECT_EQ(h.PutAEH(3, false), 0);
    EXPECT_EQ(ReadBytes(aeh), c.bytes);
  }
  // With the sensor count it was written for, it opens for writing again.
  WriteText(dir + "/exp1.pad", MiniPad(16));
  WriteBytes(aeh, cases[0].bytes);
  CAEHypo h;
  ScriptedUi ui;
  ASSERT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
  EXPECT_TRUE(ui.MessageTexts().empty());
  EXPECT_EQ(h.m_bReadOnly, 0);
  EXPECT_EQ(h.m_nAE, 6);
}

// Records written from a record in memory that came from elsewhere (the time-mark
// correction writes the record of source event k as catalogue event n) carry the index of
// their position, so the catalogue reopens for writing. Records of the right size that hold
// a stale index (earlier builds wrote one) do not lock the catalogue either.
TEST(AEHCatalogueTest, CataloguesTheProgramWroteReopenForWriting) {
  std::string dir;
  {
    CAEHypo h;
    dir = OpenNew(h, "reopen");
    for (int i = 0; i < 5; ++i) {
      FillRecord(h.m_Rec, 16);
      h.m_Rec.nIndex = 40 + 3 * i;  // the source event's number
      ASSERT_EQ(h.PutAEH(i, true), 1);
    }
  }
  const std::string aeh = dir + "/exp1.aeh";
  auto reopen = [&] {
    CAEHypo h;
    ScriptedUi ui;
    EXPECT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_EQ(h.m_bReadOnly, 0);
    EXPECT_EQ(h.m_nAE, 5);
    FillRecord(h.m_Rec, 16);
    EXPECT_EQ(h.PutAEH(4, false), 1);
  };
  auto bytes = ReadBytes(aeh);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(le::GetI32(bytes.data() + 416 * i + 112), i);
  reopen();
  for (int i = 1; i < 5; ++i) le::PutI32(bytes.data() + 416 * i + 112, 40 + 3 * i);
  WriteBytes(aeh, bytes);
  reopen();
}

TEST(AEHCatalogueTest, LegacyCataloguesConvert) {
  // An "aed" file of 16 sensors: two records, the second with 5 arrivals, value 20 and
  // polarity -1 on arrival 3.
  const int n = 16;
  std::string dir = TmpDir("aed");
  WriteText(dir + "/exp1.par", MiniPad(n));
  std::vector<std::uint8_t> aed(2 * (128 + 7 * n), 0);
  std::uint8_t* r = aed.data() + 128 + 7 * n;
  r[6] = 5;
  le::PutI32(r + 8, 99);
  le::PutF32(r + 128 + 4 * 3, 12.5f);
  r[128 + 4 * n + 3] = 20;
  r[128 + 5 * n + 3] = 0xFF;
  r[128 + 6 * n + 3] = 7;
  WriteBytes(dir + "/exp1.aed", aed);
  {
    CAEHypo h;
    ScriptedUi ui;
    ui.ExpectMessage("Convert AED to AEH?", IDNO);
    EXPECT_EQ(h.LoadPad(dir + "/exp1.par", false), 0);
    EXPECT_FALSE(fs::exists(dir + "/exp1.aeh"));
    EXPECT_EQ(h.m_nSensors, n);  // parameters read before stay
  }
  CAEHypo h;
  ScriptedUi ui;
  ui.ExpectMessage("Convert AED to AEH?", IDYES);
  ASSERT_EQ(h.LoadPad(dir + "/exp1.par", false), 1);
  EXPECT_EQ(h.m_nAE, 2);
  EXPECT_TRUE(fs::exists(dir + "/exp1.aed"));
  ASSERT_EQ(h.GetAEH(1), 1);
  EXPECT_FLOAT_EQ(h.m_Rec.fSN[3], 2.0f);
  EXPECT_FLOAT_EQ(h.m_Rec.fAmp[3], -40000.0f);
  EXPECT_FLOAT_EQ(h.m_Rec.fRise[3], 0.0f);
  EXPECT_FLOAT_EQ(h.m_Rec.fTime[3], 12.5f);
  EXPECT_EQ(h.m_Rec.nSensor[3], 7);
  EXPECT_EQ(h.m_Rec.nFlags, 1);
  EXPECT_EQ(h.m_Rec.nTimeSec, 99);  // the header is carried over
  ASSERT_EQ(h.GetAEH(0), 1);
  EXPECT_EQ(h.m_Rec.nFlags, 0);

  // "aef": the amplitude is its own array.
  std::string dir2 = TmpDir("aef");
  WriteText(dir2 + "/exp1.pad", MiniPad(n));
  std::vector<std::uint8_t> aef(128 + 11 * n, 0);
  aef[6] = 5;
  le::PutF32(aef.data() + 128 + 4 * n + 4 * 2, 333.0f);
  aef[128 + 8 * n + 2] = static_cast<std::uint8_t>(-15);
  aef[128 + 9 * n + 2] = 1;
  aef[128 + 10 * n + 2] = 2;
  WriteBytes(dir2 + "/exp1.aef", aef);
  CAEHypo h2;
  ui.ExpectMessage("Convert AEF to AEH?", IDYES);
  ASSERT_EQ(h2.LoadPad(dir2 + "/exp1.pad", false), 1);
  ASSERT_EQ(h2.GetAEH(0), 1);
  EXPECT_FLOAT_EQ(h2.m_Rec.fAmp[2], 333.0f);
  EXPECT_FLOAT_EQ(h2.m_Rec.fSN[2], -1.5f);
  EXPECT_EQ(h2.m_Rec.nPolarity[2], 1);
  EXPECT_EQ(h2.m_Rec.nFlags, 0);
}

TEST(AEHCatalogueTest, OpeningSetsTheSymbolScaleAndRefusedCreationFails) {
  std::string dir = TmpDir("scale");
  WriteText(dir + "/exp1.par", MiniPad(1));
  // By the events the catalogue holds, not its records: the records below the first event
  // of a catalogue numbered from 9950 are blank (all zeros, or only their index).
  const struct {
    int blank, events;
    float scale;
  } cases[] = {{0, 1000, 40.0f}, {0, 1001, 30.0f},   {0, 5001, 20.0f},
               {0, 10001, 10.0f}, {9950, 120, 40.0f}, {9950, 1001, 30.0f}};
  for (const auto& c : cases) {
    const int records = c.blank + c.events;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(records) * 146 + 100, 0);
    for (int i = 0; i < records; ++i) {
      std::uint8_t* r = bytes.data() + static_cast<std::size_t>(i) * 146;
      for (int b = 0; b < 4; ++b)  // the index alone holds no event
        r[112 + b] = static_cast<std::uint8_t>((i >> (8 * b)) & 0xFF);
      if (i >= c.blank) r[0] = 26;                   // the year
    }
    WriteBytes(dir + "/exp1.aeh", bytes);
    CAEHypo h;
    ASSERT_EQ(h.LoadPad(dir + "/exp1.par", false), 1);
    EXPECT_EQ(h.m_nAE, records);  // a cut-off tail does not count as a record
    EXPECT_FLOAT_EQ(h.m_fHypoScale, c.scale) << records;
  }
  fs::remove(dir + "/exp1.aeh");
  CAEHypo h;
  ScriptedUi ui;
  ui.ExpectMessage(" open failed!, create??", IDNO);
  EXPECT_EQ(h.LoadPad(dir + "/exp1.par", false), 0);
  EXPECT_FALSE(h.m_fpAEH);
  EXPECT_FALSE(fs::exists(dir + "/exp1.aeh"));
}

TEST(AEHCatalogueTest, AnEventWithoutRecordGetsAClearedOne) {
  CAEHypo h;
  OpenNew(h, "clear");
  FillRecord(h.m_Rec, 16);
  h.m_Rec.nFlags = AEH_FLAG_LOCKED | AEH_FLAG_MECHANISM;
  ASSERT_EQ(h.PutAEH(0, false), 1);
  ASSERT_EQ(h.GetAEH(0), 1);
  // Stepping to event 5: the catalogue has no record for it.
  EXPECT_EQ(h.GetAEH(5), 0);
  EXPECT_EQ(h.m_Rec.nFlags, AEH_FLAG_LOCKED | AEH_FLAG_MECHANISM);  // a failed read changes nothing
  AEWHeader w{};
  w.nYear = 2026;
  w.nMonth = 12;
  w.nDay = 10;
  w.nSecond = 9;
  w.nSec = 36;
  w.nUsec = 125;
  h.ClearRecord(5, &w);
  EXPECT_EQ(h.m_Rec.nFlags, 0);
  EXPECT_EQ(h.m_Rec.nMecType, 0);
  EXPECT_EQ(h.m_Rec.fStrike, 0.0f);
  EXPECT_EQ(h.m_Rec.nIndex, 5);
  EXPECT_EQ(h.m_Rec.nYear, 2026 & 0xFF);
  EXPECT_EQ(h.m_Rec.nSecond, 9);
  EXPECT_EQ(h.m_Rec.nTimeSec, 36);
  EXPECT_EQ(h.m_Rec.nTimeUs, 125);
  EXPECT_EQ(h.m_Rec.nSensor[15], 15);
  EXPECT_EQ(h.PutAEH(5, true), 1);  // the cleared record is writable and unlocked
}

TEST(AEHypoPadTest, SampleExperimentOpens) {
  std::string dir = TmpDir("example");
  for (const char* name : {"Cube.pad", "Cube.aeh"})
    fs::copy_file(std::string(TV_SOURCE_DIR) + "/examples/SynthCube/" + name, dir + "/" + name);
  CAEHypo h;
  ScriptedUi ui;
  ASSERT_EQ(h.LoadPad(dir + "/Cube.pad", false), 1);
  EXPECT_TRUE(ui.Shown().empty());
  EXPECT_EQ(h.m_nSensors, 16);
  EXPECT_EQ(h.m_nShape, 4);
  EXPECT_FLOAT_EQ(h.m_fVel[0][0], 5.5f);
  EXPECT_DOUBLE_EQ(h.m_pSensorXYZ[15].z, -25.0);
  EXPECT_EQ(h.m_nAE, 20);
  ASSERT_EQ(h.GetAEH(19), 1);
  EXPECT_EQ(h.m_Rec.nTimeSec, 1 + 7 * 19);
  EXPECT_EQ(h.m_Rec.nSensor[15], 15);
}

// ---- The catalogue and the machine: failed writes, a second copy, other programs ----

namespace {

using plat::testing::FileSizeLimit;

// A 16-sensor catalogue of `records` filled records in a fresh folder, open in h.
std::string Written(CAEHypo& h, const std::string& name, int records) {
  const std::string dir = OpenNew(h, name);
  for (int i = 0; i < records; ++i) {
    FillRecord(h.m_Rec, 16);
    h.m_Rec.fMw = -6.0f - static_cast<float>(i);
    EXPECT_EQ(h.PutAEH(i, false), 1);
  }
  return dir;
}

bool Says(const ScriptedUi& ui, const std::string& part) {
  for (const auto& t : ui.MessageTexts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// A disk that fills during a store leaves only whole records behind: the part of the
// record that fitted would make the next opening take the catalogue for one of another
// sensor count. Appending, writing past the end and overwriting all fail cleanly, and the
// catalogue goes on being written once there is room again.
TEST(AEHCatalogueMachineTest, AFailedWriteLeavesOnlyWholeRecords) {
  CAEHypo h;
  const std::string dir = Written(h, "fullappend", 3);
  const std::string aeh = dir + "/exp1.aeh";
  const auto before = ReadBytes(aeh);
  ASSERT_EQ(before.size(), 3u * 416u);
  for (int record : {3, 6}) {
    SCOPED_TRACE(record);
    ScriptedUi ui;
    FillRecord(h.m_Rec, 16);
    {
      FileSizeLimit full(3 * 416 + 288);
      ASSERT_TRUE(full.ok());
      EXPECT_EQ(h.PutAEH(record, false), 0);
    }
    EXPECT_EQ(ReadBytes(aeh), before);
    EXPECT_EQ(h.GetNumAE(), 3);
    EXPECT_EQ(h.GetAEH(record), 0);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("could not be written to"), std::string::npos);
    EXPECT_NE(ui.MessageTexts()[0].find(std::strerror(EFBIG)), std::string::npos);  // the reason
    EXPECT_NE(ui.MessageTexts()[0].find("as it was before"), std::string::npos);
  }
  {
    // Record 2 ends at the limit: an overwrite needs no room and succeeds.
    FileSizeLimit full(3 * 416);
    ASSERT_TRUE(full.ok());
    h.m_Rec.fMw = -1.25f;
    EXPECT_EQ(h.PutAEH(2, false), 1);
  }
  ScriptedUi ui;
  EXPECT_EQ(h.PutAEH(3, false), 1);
  EXPECT_EQ(ReadBytes(aeh).size(), 4u * 416u);
  EXPECT_TRUE(ui.MessageTexts().empty());
  // Reopened, it is a catalogue of whole records, open for writing.
  ASSERT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
  EXPECT_EQ(h.m_bReadOnly, 0);
  EXPECT_TRUE(ui.MessageTexts().empty());
  ASSERT_EQ(h.GetAEH(2), 1);
  EXPECT_EQ(h.m_Rec.fMw, -1.25f);
}

// A catalogue that ends in a piece of a record (a write that did not finish, by the last
// version or a kill) says so, naming the stray bytes: Yes cuts them and opens it for
// writing, No keeps every byte and opens it for reading only. A length that whole records
// of another sensor count explain is still that, and asks nothing.
TEST(AEHCatalogueMachineTest, APartialLastRecordIsSaidAndCutOnlyWhenTheUserSaysSo) {
  std::string dir;
  {
    CAEHypo h;
    dir = Written(h, "partial", 5);
  }
  const std::string aeh = dir + "/exp1.aeh";
  auto bytes = ReadBytes(aeh);
  const std::vector<std::uint8_t> whole = bytes;
  bytes.resize(bytes.size() + 288, 0x5A);  // most of a sixth record
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    WriteBytes(aeh, bytes);
    CAEHypo h;
    ScriptedUi ui;
    ui.ExpectMessage(
        "exp1.aeh ends in a partial record: 288 stray bytes after its 5 whole "
        "records of 416 bytes",
        answer);
    ASSERT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
    EXPECT_EQ(h.m_nAE, 5);
    ASSERT_EQ(h.GetAEH(4), 1);
    EXPECT_EQ(h.m_Rec.fMw, -10.0f);
    FillRecord(h.m_Rec, 16);
    if (answer == IDYES) {
      EXPECT_EQ(ReadBytes(aeh), whole);
      EXPECT_EQ(h.m_bReadOnly, 0);
      EXPECT_EQ(h.PutAEH(5, false), 1);
      EXPECT_EQ(ReadBytes(aeh).size(), 6u * 416u);
    } else {
      EXPECT_EQ(h.m_bReadOnly, 1);
      EXPECT_TRUE(Says(ui, "288 stray bytes"));
      EXPECT_TRUE(Says(ui, "left as they are. The catalogue is opened for reading only"));
      EXPECT_FALSE(Says(ui, "another sensor count"));
      EXPECT_EQ(h.PutAEH(5, false), 0);
      EXPECT_EQ(ReadBytes(aeh), bytes);
    }
  }
}

// A catalogue cut inside a record under an open engine: the refused write and the offer
// on opening it again say the same thing, what the file holds (whole records and stray
// bytes), and neither names a cause the file cannot show (a cut, a write that did not
// finish).
TEST(AEHCatalogueMachineTest, ACatalogueCutInsideARecordIsSaidAlikeBeforeAndOnReopening) {
  CAEHypo h;
  const std::string dir = Written(h, "cutinside", 4);
  const std::string aeh = dir + "/exp1.aeh";
  fs::resize_file(aeh, 2 * 416 + 100);
  ScriptedUi ui;
  FillRecord(h.m_Rec, 16);
  EXPECT_EQ(h.PutAEH(1, false), 0);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  const std::string said = ui.MessageTexts()[0];
  EXPECT_NE(said.find("it holds 932 bytes (100 stray bytes after its 2 whole records) where "
                      "the program expects 1664 (4 records)"),
            std::string::npos)
      << said;
  ui.ExpectMessage(
      "exp1.aeh ends in a partial record: 100 stray bytes after its 2 whole "
      "records of 416 bytes",
      IDNO);
  ASSERT_EQ(h.ReopenCatalogue(), 1);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  for (const std::string& text : ui.MessageTexts())
    EXPECT_EQ(text.find("did not finish"), std::string::npos) << text;
  EXPECT_EQ(h.m_bReadOnly, 1);
  EXPECT_EQ(fs::file_size(aeh), 2u * 416u + 100u);
}

// Two copies of the program on one experiment (here two engines of one process, as two
// documents would be): the first holds the catalogue for writing, the second reads it,
// says why it does not write, writes nothing, and sees the records the first adds.
TEST(AEHCatalogueMachineTest, ASecondCopyReadsAndNeverWrites) {
  auto writer = std::make_unique<CAEHypo>();
  CAEHypo& first = *writer;
  const std::string dir = Written(first, "second", 3);
  const std::string aeh = dir + "/exp1.aeh";
  auto second = std::make_unique<CAEHypo>();
  {
    ScriptedUi ui;
    ASSERT_EQ(second->LoadPad(dir + "/exp1.pad", false), 1);
    EXPECT_EQ(second->m_bReadOnly, 1);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find(aeh), std::string::npos);
    EXPECT_NE(ui.MessageTexts()[0].find("open for writing in another copy of the program"),
              std::string::npos);
    EXPECT_NE(ui.MessageTexts()[0].find("reading only"), std::string::npos);
  }
  const auto before = ReadBytes(aeh);
  ASSERT_EQ(second->GetAEH(1), 1);
  second->m_Rec.nFlags = 0x21;
  EXPECT_EQ(second->PutAEH(1, false), 0);
  EXPECT_EQ(ReadBytes(aeh), before);
  // Records the writer adds after the reader opened are there for the reader, and the
  // writer sees the lock it stored, whatever count the reader took at opening.
  FillRecord(first.m_Rec, 16);
  first.m_Rec.nFlags = AEH_FLAG_LOCKED;
  ASSERT_EQ(first.PutAEH(5, false), 1);
  ASSERT_EQ(second->GetAEH(5), 1);
  EXPECT_EQ(second->m_Rec.nFlags, AEH_FLAG_LOCKED);
  EXPECT_EQ(second->m_nAE, 6);
  // Once the writer has closed it, the next opening writes.
  writer.reset();
  CAEHypo third;
  ScriptedUi ui;
  ASSERT_EQ(third.LoadPad(dir + "/exp1.pad", false), 1);
  EXPECT_EQ(third.m_bReadOnly, 0);
  EXPECT_TRUE(ui.MessageTexts().empty());
}

// Another program replaces, empties, cuts, grows or removes the catalogue under an open
// engine: nothing is written (not into the deleted file, not as zero records in a gap),
// the message says what changed, and the catalogue opened again writes.
TEST(AEHCatalogueMachineTest, ACatalogueChangedByAnotherProgramIsNotWritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string& aeh)> change;
    const char* said;
    int recordsAfterReopen;
  };
  const Case cases[] = {
      {"replaced (copy, then rename over)",
       [](const std::string& aeh) {
         fs::copy_file(aeh, aeh + ".tmp");
         fs::rename(aeh + ".tmp", aeh);
       },
       "was replaced by another program", 4},
      {"emptied", [](const std::string& aeh) { fs::resize_file(aeh, 0); },
       "was emptied by another program since it was opened (it held 4 records)", 0},
      {"cut", [](const std::string& aeh) { fs::resize_file(aeh, 416); },
       "was cut by another program: it holds 416 bytes (1 records) where the program expects "
       "1664 (4 records)",
       1},
      {"grown",
       [](const std::string& aeh) {
         auto b = ReadBytes(aeh);
         b.resize(b.size() + 416, 0);
         WriteBytes(aeh, b);
       },
       "was grown by another program", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAEHypo h;
    const std::string dir = Written(h, "changed", 4);
    const std::string aeh = dir + "/exp1.aeh";
    c.change(aeh);
    const auto changed = ReadBytes(aeh);
    ScriptedUi ui;
    FillRecord(h.m_Rec, 16);
    h.m_Rec.fMw = -2.5f;
    EXPECT_EQ(h.PutAEH(2, false), 0);
    EXPECT_EQ(ReadBytes(aeh), changed);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find(c.said), std::string::npos) << ui.MessageTexts()[0];
    EXPECT_NE(ui.MessageTexts()[0].find("Record 2 was not written"), std::string::npos);
    ASSERT_EQ(h.ReopenCatalogue(), 1);
    EXPECT_EQ(h.m_bReadOnly, 0);
    EXPECT_EQ(h.m_nAE, c.recordsAfterReopen);
    EXPECT_EQ(h.CatalogueChange(), "");
    FillRecord(h.m_Rec, 16);
    h.m_Rec.fMw = -2.5f;
    const int record = std::max(0, c.recordsAfterReopen - 1);
    EXPECT_EQ(h.PutAEH(record, false), 1);
    ASSERT_EQ(h.GetAEH(record), 1);
    EXPECT_EQ(h.m_Rec.fMw, -2.5f);
    EXPECT_EQ(ReadBytes(aeh).size(), std::max<std::size_t>(changed.size(), 416u));
  }
  // Removed: said too; opening again asks to create it.
  CAEHypo h;
  const std::string dir = Written(h, "removed", 2);
  fs::remove(dir + "/exp1.aeh");
  ScriptedUi ui;
  EXPECT_EQ(h.PutAEH(0, false), 0);
  EXPECT_TRUE(Says(ui, "was removed or renamed by another program"));
  EXPECT_FALSE(fs::exists(dir + "/exp1.aeh"));
}

// Records are read through a buffer of whole stretches of the file: every read still gives
// the record as the last write left it, whichever way the reads go (forwards, backwards,
// headers only), after the program's own writes inside and past the stretch read, and in
// a second copy that reads while the first one writes.
TEST(AEHCatalogueMachineTest, EveryReadGivesTheRecordAsWrittenLast) {
  CAEHypo h;
  constexpr int kRecords = 400;  // 416-byte records: a few stretches
  const std::string dir = Written(h, "reads", kRecords);
  auto mwOf = [](int i) { return -6.0f - static_cast<float>(i); };
  AEHRecord r{};
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_EQ(h.GetAEH(i, &r), 1) << i;
    ASSERT_EQ(r.fMw, mwOf(i)) << i;
  }
  for (int i = kRecords - 1; i >= 0; --i) {
    ASSERT_EQ(h.GetAEHHeader(i, &r), 1) << i;
    ASSERT_EQ(r.fMw, mwOf(i)) << i;
    ASSERT_EQ(r.nIndex, i);
  }
  // Overwrites in the stretch just read and beyond it, and a record past the end.
  for (int i : {5, 6, 399, 405}) {
    ASSERT_EQ(h.GetAEH(i > 399 ? 0 : i, &r), 1);
    FillRecord(h.m_Rec, 16);
    h.m_Rec.fMw = 100.0f + static_cast<float>(i);
    ASSERT_EQ(h.PutAEH(i, false), 1) << i;
    ASSERT_EQ(h.GetAEH(i, &r), 1) << i;
    EXPECT_EQ(r.fMw, 100.0f + static_cast<float>(i)) << i;
  }
  ASSERT_EQ(h.GetAEH(403, &r), 1);  // a blank record of the gap
  EXPECT_EQ(r.fMw, 0.0f);
  EXPECT_EQ(h.GetAEH(406, &r), 0);
  EXPECT_EQ(h.m_nAE, 406);
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_EQ(h.GetAEH(i, &r), 1);
    const bool rewritten = i == 5 || i == 6 || i == 399;
    ASSERT_EQ(r.fMw, rewritten ? 100.0f + static_cast<float>(i) : mwOf(i)) << i;
  }
  // A second copy reads the file as the writer leaves it, a record it has read before too.
  CAEHypo second;
  {
    ScriptedUi ui;
    ASSERT_EQ(second.LoadPad(dir + "/exp1.pad", false), 1);
  }
  ASSERT_EQ(second.m_bReadOnly, 1);
  ASSERT_EQ(second.GetAEH(10, &r), 1);
  EXPECT_EQ(r.fMw, mwOf(10));
  ASSERT_EQ(h.GetAEH(10), 1);
  h.m_Rec.fMw = 55.0f;
  ASSERT_EQ(h.PutAEH(10, false), 1);
  ASSERT_EQ(second.GetAEH(10, &r), 1);
  EXPECT_EQ(r.fMw, 55.0f);
  ASSERT_EQ(second.GetAEHHeader(11, &r), 1);
  EXPECT_EQ(r.fMw, mwOf(11));
}

// The conversion of an old catalogue writes a whole new catalogue or none: stopped by a
// full disk or a kill at its first, a middle or its last record, it leaves no "aeh" file,
// says why, and the next opening offers the conversion again and makes every record.
TEST(AEHCatalogueTest, AConversionThatFailsLeavesNoPartialCatalogue) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  const int n = 4, records = 40;
  const struct {
    const char* name;
    long nth;
    WriteFault kind;
    const char* said;  // the reason given
  } cases[] = {
      {"full disk at the first record", 1, WriteFault::NoSpace, "No space left on device"},
      {"full disk at a middle record", records / 2, WriteFault::NoSpace, "No space left on device"},
      {"killed at a middle record", records / 2, WriteFault::Kill, "The program was stopped"},
      {"full disk at the last record", records, WriteFault::NoSpace, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TmpDir("aef_fail");
    WriteText(dir + "/exp1.pad", MiniPad(n));
    std::vector<std::uint8_t> aef(static_cast<std::size_t>(records) * (128 + 11 * n), 0);
    for (int i = 0; i < records; ++i) aef[static_cast<std::size_t>(i) * (128 + 11 * n) + 6] = 5;
    WriteBytes(dir + "/exp1.aef", aef);
    {
      CAEHypo h;
      ScriptedUi ui;
      ui.ExpectMessage("Convert AEF to AEH?", IDYES);
      ui.ExpectMessage(std::string("could not be written (") + c.said, IDOK);
      ScopedWriteFault fault(c.nth, c.kind);
      EXPECT_EQ(h.LoadPad(dir + "/exp1.pad", false), 0);
      EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
    }
    EXPECT_FALSE(fs::exists(dir + "/exp1.aeh"));
    CAEHypo h;
    ScriptedUi ui;
    ui.ExpectMessage("Convert AEF to AEH?", IDYES);
    ASSERT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
    EXPECT_EQ(h.m_nAE, records);
    EXPECT_EQ(fs::file_size(dir + "/exp1.aeh"), static_cast<std::uintmax_t>(records) * (128 + 18 * n));
  }
}

// A conversion whose new catalogue is in place, but whose folder could not be flushed,
// says so and opens the catalogue: it used to say that nothing was converted while the new
// file stood beside the old one.
TEST(AEHCatalogueTest, AConversionInPlaceSaysSoWhenTheFolderFlushFails) {
  const int n = 4, records = 6;
  const std::string dir = TmpDir("aef_flush");
  WriteText(dir + "/exp1.pad", MiniPad(n));
  std::vector<std::uint8_t> aef(static_cast<std::size_t>(records) * (128 + 11 * n), 0);
  for (int i = 0; i < records; ++i) aef[static_cast<std::size_t>(i) * (128 + 11 * n) + 6] = 5;
  WriteBytes(dir + "/exp1.aef", aef);
  CAEHypo h;
  ScriptedUi ui;
  ui.ExpectMessage("Convert AEF to AEH?", IDYES);
  ui.ExpectMessage("all 6 records were converted into " + dir +
                       "/exp1.aeh.\nthe new contents are in place, but the folder could not be "
                       "flushed",
                   IDOK);
  {
    plat::testing_seam::ScopedFolderFlushFault flush(EIO);
    EXPECT_EQ(h.LoadPad(dir + "/exp1.pad", false), 1);
  }
  EXPECT_EQ(h.m_nAE, records);
  EXPECT_EQ(fs::file_size(dir + "/exp1.aeh"), static_cast<std::uintmax_t>(records) * (128 + 18 * n));
}

#include "aecore/waveform/AEWave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "aecore/aecore_test_support.h"
#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/testing/ScriptedUi.h"

namespace fs = std::filesystem;
using plat::testing::ScriptedUi;
using tv_test::ReadBytes;
using tv_test::TmpDir;
using tv_test::WriteBytes;

namespace {

// A record of `channels` x `samples` with distinct samples and picks.
void Fill(CAEWave& w, int channels, int samples) {
  w.Allocate(channels, samples, 10);
  AEWHeader& h = *w.m_pHeader;
  h.nYear = 2026;
  h.nMonth = 12;
  h.nDay = 10;
  h.nHour = 14;
  h.nMinute = 5;
  h.nSecond = 7;
  h.nSec = 1234;
  h.nUsec = 567890;
  h.fScale = 0.5f;
  h.nEvent = 123;
  h.nEvent16 = 123;
  for (std::size_t i = 0; i < w.m_pSamples.size(); ++i)
    w.m_pSamples[i] = static_cast<std::int16_t>((i * 7919) % 60001 - 30000);
  for (int c = 0; c < channels; ++c) {
    w.m_pPickTime[c] = 10.0f + c;
    w.m_pPickSN[c] = 3.0f + c;
    w.m_pPickAmp[c] = -200.0f * (c + 1);
    w.m_pPolarity[c] = static_cast<std::int16_t>(c % 2 ? 1 : -1);
    w.m_pSpareA[c] = 0.25f * c;
    w.m_pSpareB[c] = -0.5f * c;
    w.m_pSpareFlag[c] = static_cast<std::int16_t>(c);
    w.m_pGain[c] = 1.5f + c;
  }
}

}  // namespace

TEST(AEWaveFileTest, NumberedEventFileRoundTrip) {
  std::string dir = TmpDir("roundtrip");
  CAEWave w;
  Fill(w, 4, 2000);
  ASSERT_EQ(w.SaveAs(dir + "/000123.WAV"), 1);
  auto b = ReadBytes(dir + "/000123.WAV");
  ASSERT_EQ(b.size(), 64u + 4 * 2000 * 2 + 4 * 20 + 4 * 4);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "AEWAVE05");
  EXPECT_EQ(le::GetI16(b.data() + 40), 4);
  EXPECT_EQ(le::GetI16(b.data() + 44), 2000);
  EXPECT_EQ(le::GetI16(b.data() + 46), 10);
  EXPECT_EQ(le::GetI16(b.data() + 50), 2026);
  EXPECT_EQ(le::GetI16(b.data() + 64), w.m_pSamples[0]);
  // Pick block after the samples: times, S/N, polarities, spares; then the gains.
  const std::uint8_t* p = b.data() + 64 + 16000;
  EXPECT_EQ(le::GetF32(p + 4), 11.0f);
  EXPECT_EQ(le::GetF32(p + 16 + 8), 5.0f);
  EXPECT_EQ(le::GetI16(p + 32 + 2), 1);
  EXPECT_EQ(le::GetF32(p + 80 + 12), 4.5f);

  CAEWave r;
  ASSERT_EQ(r.Load(dir + "/000123.WAV"), 1);
  EXPECT_EQ(r.m_nEvent, 123);
  EXPECT_EQ(r.m_nSaveState, 2);
  EXPECT_EQ(r.m_pHeader->nEvent, 123);
  EXPECT_EQ(r.m_pSamples, w.m_pSamples);
  EXPECT_EQ(r.m_pPickTime, w.m_pPickTime);
  EXPECT_EQ(r.m_pPickSN, w.m_pPickSN);
  EXPECT_EQ(r.m_pPolarity, w.m_pPolarity);
  EXPECT_EQ(r.m_pSpareA, w.m_pSpareA);
  EXPECT_EQ(r.m_pSpareB, w.m_pSpareB);
  EXPECT_EQ(r.m_pSpareFlag, w.m_pSpareFlag);
  EXPECT_EQ(r.m_pGain, w.m_pGain);
  EXPECT_EQ(r.m_pPickAmp, std::vector<float>(4, 0.0f));  // amplitudes are not stored
  std::uint8_t a[68], bb[68];
  w.m_pHeader->nMin = r.m_pHeader->nMin;
  w.m_pHeader->nMax = r.m_pHeader->nMax;
  AEW_EncodeHeader(*w.m_pHeader, a);
  AEW_EncodeHeader(*r.m_pHeader, bb);
  EXPECT_EQ(std::memcmp(a, bb, 68), 0);
}

// A file that holds the bytes a save would write is left as it is: no write that a full
// disk could refuse. One byte of difference (a pick) writes it.
TEST(AEWaveFileTest, ASaveOfWhatTheFileHoldsWritesNothing) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("same");
  const std::string path = dir + "/000007.WAV";
  CAEWave w;
  Fill(w, 4, 2000);
  // A recorder's header names its samples' range, as a load finds it.
  w.UpdateRange();
  ASSERT_EQ(w.SaveAs(path), 1);
  CAEWave r;
  ASSERT_EQ(r.Load(path), 1);
  const auto bytes = ReadBytes(path);
  {
    ScopedWriteFault full(1, WriteFault::NoSpace);
    EXPECT_EQ(r.SaveAs(path), 1);
    EXPECT_FALSE(plat::testing_seam::WriteFaultHit());
  }
  EXPECT_EQ(ReadBytes(path), bytes);
  r.m_pPickTime[2] += 0.5f;
  {
    ScopedWriteFault full(1, WriteFault::NoSpace);
    EXPECT_EQ(r.SaveAs(path), 0);
    EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
  }
  EXPECT_EQ(ReadBytes(path), bytes);
  ASSERT_EQ(r.SaveAs(path), 1);
  EXPECT_NE(ReadBytes(path), bytes);
}

TEST(AEWaveFileTest, BlocksOf1024SamplesLoseTheirUnfilledTail) {
  std::string dir = TmpDir("tail");
  CAEWave w;
  Fill(w, 2, 2048);
  ASSERT_EQ(w.SaveAs(dir + "/000001.WAV"), 1);
  EXPECT_EQ(w.m_pHeader->nSamples, 2048);
  CAEWave r;
  ASSERT_EQ(r.Load(dir + "/000001.WAV"), 1);
  ASSERT_EQ(r.m_pHeader->nSamples, 2024);
  EXPECT_EQ(r.m_pSamples[2024], w.m_pSamples[2048]);  // channel 1 starts with its own first sample
  EXPECT_EQ(r.m_pSamples[2023], w.m_pSamples[2023]);
}

TEST(AEWaveFileTest, OlderVersionsOddMagicAndOldLayout) {
  std::string dir = TmpDir("versions");
  // Version 2: no pick block; picks zero and gains 1.
  std::vector<std::uint8_t> v2(64 + 2 * 3 * 2, 0);
  std::memcpy(v2.data(), "AEWAVE02", 8);
  le::PutI16(v2.data() + 40, 2);
  le::PutI16(v2.data() + 44, 3);
  le::PutI16(v2.data() + 46, 20);
  le::PutI16(v2.data() + 64, -7);
  WriteBytes(dir + "/000002.WAV", v2);
  CAEWave r;
  r.Allocate(2, 3, 20);
  r.m_pPickTime[0] = 9.0f;
  r.m_pGain[1] = 5.0f;
  ASSERT_EQ(r.Load(dir + "/000002.WAV"), 1);
  EXPECT_EQ(r.m_pSamples[0], -7);
  EXPECT_EQ(r.m_pPickTime[0], 0.0f);
  EXPECT_EQ(r.m_pGain[1], 1.0f);
  // Odd length: 7-byte magic, every offset one less, samples from byte 63.
  std::vector<std::uint8_t> odd(63 + 2 * 3 * 2, 0);
  std::memcpy(odd.data(), "AEWAVE0", 7);
  le::PutI16(odd.data() + 39, 2);
  le::PutI16(odd.data() + 43, 3);
  le::PutI16(odd.data() + 45, 20);
  le::PutI16(odd.data() + 63, 1234);
  le::PutI16(odd.data() + 63 + 10, -99);
  WriteBytes(dir + "/000003.WAV", odd);
  ASSERT_EQ(r.Load(dir + "/000003.WAV"), 1);
  EXPECT_EQ(r.m_pSamples[0], 1234);
  EXPECT_EQ(r.m_pSamples[5], -99);
  // Old layout, 12 bits: unsigned samples with 2048 as zero.
  std::vector<std::uint8_t> old(56 + 2 * 2 * 2, 0);
  std::memcpy(old.data() + 8, "OLDSET", 6);
  const std::int16_t words[] = {2, 12, 2, 5, 77, 1999, 1, 2, 3, 4, 5};
  for (int i = 0; i < 11; ++i) le::PutI16(old.data() + 34 + 2 * i, words[i]);
  le::PutU16(old.data() + 56, 0);
  le::PutU16(old.data() + 58, 4095);
  le::PutU16(old.data() + 60, 2048);
  WriteBytes(dir + "/old.dat", old);
  CAEWave o;
  ASSERT_EQ(o.LoadOld(dir + "/old.dat"), 1);
  EXPECT_EQ(o.m_pSamples, (std::vector<std::int16_t>{-2048, 2047, 0, -2048}));
  EXPECT_EQ(o.m_pHeader->nMin, -2048);
  EXPECT_EQ(o.m_pHeader->nMax, 2048);
  EXPECT_FLOAT_EQ(o.m_pGain[1], 1.0f / 2048);
  EXPECT_EQ(o.m_pHeader->nEvent, 77);
  EXPECT_EQ(o.m_pHeader->nYear, 1999);
}

// A start's seconds and microseconds read as the one value they hold: a start before the
// reference time is whole seconds below it plus microseconds up, which printed field by
// field reads more than a second off; the identity a question names reads it the same way.
TEST(AEWaveFileTest, AStartIsShownAsTheValueItsFieldsHold) {
  struct Case {
    std::int32_t sec, usec;
    const char* text;
  } cases[] = {{-36051, 787930, "-36050.212070"}, {-1, 999999, "-0.000001"}, {-1, 0, "-1.000000"},
               {0, 0, "0.000000"},                {12, 5, "12.000005"},      {-2147483647 - 1, 0, "-2147483648.000000"},
               {2147483647, 999999, "2147483647.999999"}};
  for (const Case& c : cases) {
    EXPECT_EQ(AEW_SecondsText(c.sec, c.usec), c.text);
    EXPECT_EQ(std::llround(std::stod(c.text) * 1e6), c.sec * 1000000LL + c.usec) << c.text;
    AEWIdentity id;
    id.known = id.timed = true;
    id.event = 3;
    id.sec = c.sec;
    id.usec = c.usec;
    EXPECT_NE(id.Text().find(std::string("started at ") + c.text + " s"), std::string::npos)
        << id.Text();
  }
}

TEST(AEWaveFileTest, StartTimeTextAndPickSetters) {
  CAEWave w;
  w.Allocate(2, 10, 10);
  w.m_pHeader->nYear = 2009;
  w.m_pHeader->nMonth = 3;
  w.m_pHeader->nDay = 4;
  w.m_pHeader->nHour = 5;
  w.m_pHeader->nMinute = 6;
  w.m_pHeader->nSecond = 7;
  EXPECT_EQ(w.GetStartTimeText(), "2009/03/04 05:06:07");
  w.SetPick(125, -3.0f, 0.4f, 75.0f, -1, 1);
  EXPECT_FLOAT_EQ(w.m_pPickTime[1], 12.5f);
  EXPECT_FLOAT_EQ(w.m_pPickSN[1], 50.0f);
  EXPECT_FLOAT_EQ(w.GetPickSample(1), 125.0f);
  w.SetPick(0, 0, 0, 12.5f, 1, 0);
  EXPECT_FLOAT_EQ(w.m_pPickSN[0], 12.5f);
  // Catalogue arrivals land on their sensors' channels; a damaged sensor number is passed over.
  AEHRecord rec{};
  rec.fTime[0] = 4.0f;
  rec.nSensor[0] = 1;
  rec.nPolarity[0] = -1;
  rec.fRise[0] = 0.7f;
  rec.nSensor[1] = 100;
  w.SetPicksFromRecord(rec);
  EXPECT_FLOAT_EQ(w.m_pPickTime[1], 4.0f);
  EXPECT_FLOAT_EQ(w.m_pPickRise[1], 0.7f);
  EXPECT_EQ(w.m_pArrival[1], 0);
}

TEST(AEWaveFileTest, WaveformMeasures) {
  CAEWave w;
  w.Allocate(4, 1000, 10);
  // Channel 0: quiet start, big signal; channel 1: flat; channels 2-3: noisy start.
  for (int k = 0; k < 1000; ++k) {
    w.m_pSamples[k] = static_cast<std::int16_t>(k >= 300 ? (k % 2 ? 500 : -500) : (k % 2));
    w.m_pSamples[2000 + k] = static_cast<std::int16_t>(k % 2 ? 400 : -400);
    w.m_pSamples[3000 + k] = static_cast<std::int16_t>(k % 2 ? 400 : -400);
  }
  EXPECT_TRUE(w.CheckWaveform(0));
  EXPECT_FALSE(w.CheckWaveform(1));  // two noisy channels of four are not below half
  EXPECT_FLOAT_EQ(w.PeakToPeak(0), 1000.0f);
  EXPECT_FLOAT_EQ(w.NoiseSum(0), 2 * 350 * 500.0f);
  w.m_pSamples[3500] = 20000;
  EXPECT_FALSE(w.IsPulseShot(3, 495));  // exactly 20000 is no pulse, nor with a noisy start
  for (int k = 0; k < 1000; ++k) w.m_pSamples[3000 + k] = 0;
  w.m_pSamples[3500] = 20001;
  EXPECT_TRUE(w.IsPulseShot(3, 495));
  EXPECT_TRUE(w.CheckWaveform(1));
  CAEWave flat;
  flat.Allocate(4, 1000, 10);
  EXPECT_FALSE(flat.CheckWaveform(1));
}

TEST(AEWaveSetTest, EventPathsOfNumberedSets) {
  CAEWave w;
  struct Case {
    const char* current;
    int event;
    const char* expected;
  } cases[] = {
      {"D:\\X\\RUN.05\\005123.WAV", 6000, "D:/X/RUN.06/006000.wav"},
      {"D:\\X\\RUN.05\\005123.WAV", 123456, "D:/X/RUN.123/123456.wav"},
      {"D:\\X\\RUN.123\\123456.WAV", 123457, "D:/X/RUN.123/123457.wav"},
      // A velocity set keeps the suffix of its files: ".WAV" as the sets are written.
      {"D:\\X\\RUN.VEL\\000003.WAV", 4, "D:/X/RUN.VEL/000004.WAV"},
      {"D:\\X\\RUN.VEL\\000003.vel", 4, "D:/X/RUN.VEL/000004.vel"},
      {"d:/x.Vel/y/000003.aew", 4,
       "d:/x.Vel/y/000004.aew"},  // a ".VEL" higher up is not a velocity set
      {"D:/X/000003.sg2", 12, "D:/X/000012.sg2"},
      // What the path keeps keeps its case.
      {"/tmp/Exp/Cube.00/000001.WAV", 2, "/tmp/Exp/Cube.00/000002.wav"},
      {"/tmp/Exp/run.vel/000001.wav", 2, "/tmp/Exp/run.vel/000002.WAV"},
  };
  for (const Case& c : cases) {
    w.m_strPath = c.current;
    EXPECT_EQ(w.EventPath(c.event), c.expected) << c.current;
  }
  EXPECT_EQ(AEW_EventNumberOfPath("X/RUN.05/105123.WAV", 4), 105123);
  EXPECT_EQ(AEW_EventNumberOfPath("X/RUN.05/A05123.WAV", 4), -1);
  // Past 999999 the name grows ("%06d"); a prefix before six digits is no part of the number.
  EXPECT_EQ(AEW_EventNumberOfPath("X/RUN.1000/1000000.WAV", 4), 1000000);
  EXPECT_EQ(AEW_EventNumberOfPath("1234567.WAV", 4), 1234567);
  EXPECT_EQ(AEW_EventNumberOfPath("X/run2000123.sg2", 4), 123);
  EXPECT_EQ(AEW_EventNumberOfPath("X/RUN.99/9999999999.WAV", 4), 999999);
}

// The set the dialogs of the file utilities start from is read off the event in hand.
TEST(AEWaveSetTest, TheSetOfTheEventInHand) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  } cases[] = {
      {"D:\\X\\RUN.05\\005123.WAV", "RUN", "D:/X"},
      {"/tmp/Exp/run.VEL/000001.WAV", "run", "/tmp/Exp"},
      {"X/a.b.c/000001.WAV", "a.b", "X"},        // only the last suffix goes
      {"X/.hidden/000001.WAV", ".hidden", "X"},  // a leading dot is no suffix
      {"X/RUN/000001.WAV", "RUN", "X"},          // a folder without a suffix
      {"RUN.05/000001.WAV", "RUN", "."},
      {"/RUN.05/000001.WAV", "RUN", "/"},
      // No folder of its own: the set last given.
      {"/000001.WAV", "GIVEN", "G:/given"},
      {"000001.WAV", "GIVEN", "G:/given"},
      {"", "GIVEN", "G:/given"},
  };
  for (const Case& c : cases) {
    CAEWave w;
    w.m_strName = "GIVEN";
    w.m_strFolder = "G:/given";
    w.m_strPath = c.path;
    std::string name, folder;
    w.EventSet(&name, &folder);
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
  }
}

// The files listed ahead of a run are those stepping on would reach, by their names on
// disk: across missing folders, whatever the case, up to the gap at which a step gives up.
// Whether a file loads is not asked.
TEST(AEWaveSetTest, FollowingEventFilesAreThoseSteppingReaches) {
  const std::string dir = TmpDir("following");
  for (const char* f : {"/Run.00", "/run.03", "/RUN.04", "/RUN.14"})
    fs::create_directories(dir + f);
  plat::InvalidateFolderCache();
  CAEWave w;
  Fill(w, 2, 100);
  ASSERT_EQ(w.SaveAs(dir + "/Run.00/000005.WAV"), 1);
  ASSERT_EQ(w.SaveAs(dir + "/run.03/003007.wav"), 1);
  WriteBytes(dir + "/RUN.04/004000.WAV", {1, 2, 3});  // too short to load, listed all the same
  ASSERT_EQ(w.SaveAs(dir + "/RUN.04/004001.WAV"), 1);
  ASSERT_EQ(w.SaveAs(dir + "/RUN.14/014001.WAV"), 1);  // 9999 numbers after 4001: too far
  CAEWave r;
  ASSERT_EQ(r.Load(dir + "/Run.00/000005.WAV"), 1);
  r.m_strPath = dir + "/RUN.00/000005.wav";  // the event in hand is listed as it is known
  using Files = std::vector<std::pair<int, std::string>>;
  Files expected = {{5, dir + "/RUN.00/000005.wav"},
                    {3007, dir + "/run.03/003007.wav"},
                    {4000, dir + "/RUN.04/004000.WAV"},
                    {4001, dir + "/RUN.04/004001.WAV"}};
  EXPECT_EQ(r.FollowingEventFiles(), expected);
  ASSERT_EQ(w.SaveAs(dir + "/RUN.14/014000.wav"), 1);  // closes the gap to 14001
  plat::InvalidateFolderCache();
  expected.push_back({14000, dir + "/RUN.14/014000.wav"});
  expected.push_back({14001, dir + "/RUN.14/014001.WAV"});
  EXPECT_EQ(r.FollowingEventFiles(), expected);
}

TEST(AEWaveSetTest, SavingNumberedAndStepping) {
  std::string dir = TmpDir("set");
  CAEWave w;
  Fill(w, 2, 100);
  w.SetFileSet("RUN", dir, 2000, 0);
  EXPECT_EQ(std::string(w.m_pHeader->szName, 3), "RUN");
  ASSERT_EQ(w.SaveNumbered(2000, 0), 1);
  ASSERT_EQ(w.SaveNumbered(2001, 0), 1);
  ASSERT_EQ(w.SaveNumbered(2005, 0), 1);
  EXPECT_TRUE(fs::exists(dir + "/RUN.02/002000.WAV"));
  EXPECT_TRUE(fs::exists(dir + "/RUN.02/002001.WAV"));
  EXPECT_EQ(w.m_pHeader->nEvent, 2005);
  {
    // A file where the folder of event 3001 would be: the save fails and says why.
    std::ofstream(dir + "/RUN.03") << "not a folder";
    ScriptedUi ui;
    EXPECT_EQ(w.SaveNumbered(3001, 0), 0);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string said = ui.MessageTexts()[0];
    EXPECT_EQ(said, "Save file failed!!\nThe folder " + dir +
                        "/RUN.03 could not be made: File exists.");
    EXPECT_EQ(w.m_pHeader->nEvent, 2005);
  }
  {
    // A set whose numbers start within a thousand and cross into the next: each folder is
    // made where the numbering enters it.
    const std::string fresh = TmpDir("set950");
    w.SetFileSet("NEW", fresh, 950, 0);
    for (const int n : {950, 999, 1000}) ASSERT_EQ(w.SaveNumbered(n, 0), 1) << n;
    EXPECT_TRUE(fs::exists(fresh + "/NEW.00/000950.WAV"));
    EXPECT_TRUE(fs::exists(fresh + "/NEW.00/000999.WAV"));
    EXPECT_TRUE(fs::exists(fresh + "/NEW.01/001000.WAV"));
    w.SetFileSet("RUN", dir, 2005, 0);
  }

  CAEWave r;
  ASSERT_EQ(r.Load(dir + "/RUN.02/002000.WAV"), 1);
  EXPECT_EQ(r.m_nEvent, 2000);
  ASSERT_EQ(r.Step(1), 1);
  EXPECT_EQ(r.m_nEvent, 2001);
  ASSERT_EQ(r.Step(1), 1);  // over the missing 2002..2004
  EXPECT_EQ(r.m_nEvent, 2005);
  EXPECT_EQ(r.m_pHeader->nEvent, 2005);
  ASSERT_EQ(r.Step(-2), 1);  // 2003 is missing, 2001 exists
  EXPECT_EQ(r.m_nEvent, 2001);
  // The last automatic pick is forgotten by every way of loading another event, not only
  // by stepping: its AIC curve was made on the samples replaced. A failed load keeps it.
  for (const char* file : {"002005.WAV", "002000.WAV", "002003.WAV"}) {
    r.m_nLastChannel = 1;
    const bool exists = fs::exists(dir + "/RUN.02/" + file);
    EXPECT_EQ(r.Load(dir + "/RUN.02/" + file), exists ? 1 : 0) << file;
    EXPECT_EQ(r.m_nLastChannel, exists ? -1 : 1) << file;
  }
  ASSERT_EQ(r.OpenEvent(2001), 1);
  std::vector<std::int16_t> buffer(200);
  ASSERT_EQ(r.NextFile(2005, buffer.data()), 1);
  EXPECT_EQ(buffer, w.m_pSamples);
  {
    ScriptedUi ui;
    EXPECT_EQ(r.NextFile(2006, buffer.data()), 0);
    EXPECT_EQ(ui.Beeps().size(), 1u);
    EXPECT_EQ(r.Step(1000), 0);  // nothing for 9999 tries: nine beeps, index kept
    EXPECT_EQ(ui.Beeps().size(), 10u);
    EXPECT_EQ(r.m_nEvent, 2001);
  }
  CAEWave zero;
  EXPECT_EQ(zero.Step(-1), 0);
}

// The velocity shots written into NAME.VEL are stepped through, forward and back, over
// the numbers the set lacks; reading samples finds them too.
TEST(AEWaveSetTest, SteppingThroughAWrittenVelocitySet) {
  const std::string dir = TmpDir("vel");
  CAEWave w;
  Fill(w, 2, 100);
  w.SetFileSet("RUN", dir, 0, 0);
  for (int v : {1, 2, 5}) {
    w.m_pSamples[0] = static_cast<std::int16_t>(v);
    ASSERT_EQ(w.SaveNumbered(0, v), 1) << v;
  }
  ASSERT_TRUE(fs::exists(dir + "/RUN.VEL/000005.WAV"));
  CAEWave r;
  ASSERT_EQ(r.Load(dir + "/RUN.VEL/000001.WAV"), 1);
  for (int v : {2, 5}) {
    ASSERT_EQ(r.Step(1), 1) << v;
    EXPECT_EQ(r.m_nEvent, v);
    EXPECT_EQ(r.m_pSamples[0], v);
  }
  ASSERT_EQ(r.Step(-1), 1);
  EXPECT_EQ(r.m_nEvent, 2);
  std::vector<std::int16_t> buffer(200);
  ASSERT_EQ(r.NextFile(5, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 5);
}

// A velocity shot in hand is never written as an AE event file, by any writer: numbered as
// an event, under an event file's name, or converted into another layout's numbered set.
// Written as a shot (its own file, the velocity folder) it is kept.
TEST(AEWaveSetTest, AShotIsNeverWrittenAsAnAEEventFile) {
  const std::string dir = TmpDir("shot_writers");
  CAEWave w;
  Fill(w, 2, 100);
  w.SetFileSet("RUN", dir, 0, 0);
  ASSERT_EQ(w.SaveNumbered(0, 3), 1);
  CAEWave shot;
  ASSERT_EQ(shot.Load(dir + "/RUN.VEL/000003.WAV"), 1);
  ASSERT_TRUE(shot.IsVelocityShot());
  shot.SetFileSet("RUN", dir, 3, 0);
  fs::create_directories(dir + "/RUN.00");
  fs::create_directories(dir + "/sg2");
  CAEHypo sensors;
  const AEHRecord rec{};
  struct Row {
    const char* name;
    std::function<int()> write;
    std::string file;
    bool kept;
    bool says = false;  // a refusal that says why (the other layouts' callers count it)
  };
  const Row rows[] = {
      {"numbered as AE event 3", [&] { return shot.SaveNumbered(3, 0); },
       dir + "/RUN.00/000003.WAV", false, true},
      {"under AE event 4's name", [&] { return shot.SaveAs(dir + "/RUN.00/000004.wav"); },
       dir + "/RUN.00/000004.wav", false, true},
      {"as SEG-2 event 3", [&] { return shot.SaveSeg2Event(dir + "/sg2/000003.sg2", rec, sensors); },
       dir + "/sg2/000003.sg2", false},
      {"as .aew event 3", [&] { return shot.SaveAew(dir + "/sg2/000003.aew", rec, sensors); },
       dir + "/sg2/000003.aew", false},
      {"over its own file", [&] { return shot.Save(); }, dir + "/RUN.VEL/000003.WAV", true},
      {"as shot 4", [&] { return shot.SaveNumbered(0, 4); }, dir + "/RUN.VEL/000004.WAV", true},
      {"exported under another name", [&] { return shot.SaveAs(dir + "/shot3.wav"); },
       dir + "/shot3.wav", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedUi ui;
    EXPECT_EQ(row.write(), row.kept ? 1 : 0);
    EXPECT_EQ(fs::exists(row.file), row.kept);
    if (row.says) {
      ASSERT_EQ(ui.MessageTexts().size(), 1u);
      EXPECT_NE(ui.MessageTexts()[0].find("is shot 3 of a velocity measurement"),
                std::string::npos);
    }
  }
}

// Stepping through a set whose files differ in case from the names built for them: each
// is found, and is then known by the name it has on disk, with "/" only.
TEST(AEWaveSetTest, SteppingKeepsTheCaseOfTheFileSystem) {
  const std::string dir = TmpDir("case");
  fs::create_directories(dir + "/Exp/Cube.00");
  plat::InvalidateFolderCache();
  CAEWave w;
  Fill(w, 2, 100);
  ASSERT_EQ(w.SaveAs(dir + "/Exp/Cube.00/000000.WAV"), 1);
  ASSERT_EQ(w.SaveAs(dir + "/Exp/Cube.00/000001.wav"), 1);
  ASSERT_EQ(w.SaveAs(dir + "/Exp/Cube.00/000002.Wav"), 1);
  CAEWave r;
  ASSERT_EQ(r.Load(dir + "/Exp/Cube.00/000000.WAV"), 1);
  for (const char* name : {"000001.wav", "000002.Wav"}) {
    ASSERT_EQ(r.Step(1), 1) << name;
    EXPECT_EQ(r.m_strPath, dir + "/Exp/Cube.00/" + name);
  }
  ASSERT_EQ(r.OpenEvent(0), 1);
  EXPECT_EQ(r.m_strPath, dir + "/Exp/Cube.00/000000.WAV");
  std::vector<std::int16_t> buffer(200);
  EXPECT_EQ(r.NextFile(2, buffer.data()), 1);
  EXPECT_EQ(r.m_strPath, dir + "/Exp/Cube.00/000000.WAV");  // reading samples moves nothing

  // A set addressed with "\\" and in another case is found all the same.
  CAEWave b;
  b.m_strPath = dir + "\\EXP\\CUBE.00\\000000.wav";
  ASSERT_EQ(b.OpenEvent(1), 1);
  EXPECT_EQ(b.m_strPath, dir + "/Exp/Cube.00/000001.wav");
  EXPECT_EQ(b.m_strPath.find('\\'), std::string::npos);
}

// A step looks for the next file across whole missing folders of a thousand events,
// finds folders and files whatever their case on disk, skips a file that exists but does
// not load, and sees a file written after the previous step.
TEST(AEWaveSetTest, SteppingAcrossFoldersFindsEveryFile) {
  const std::string dir = TmpDir("folders");
  fs::create_directories(dir + "/Run.00");
  fs::create_directories(dir + "/run.03");
  fs::create_directories(dir + "/RUN.04");
  plat::InvalidateFolderCache();
  CAEWave w;
  Fill(w, 2, 100);
  ASSERT_EQ(w.SaveAs(dir + "/Run.00/000005.WAV"), 1);
  ASSERT_EQ(w.SaveAs(dir + "/run.03/003007.wav"), 1);
  WriteBytes(dir + "/RUN.04/004000.WAV", {1, 2, 3});  // too short: skipped
  ASSERT_EQ(w.SaveAs(dir + "/RUN.04/004001.WAV"), 1);
  CAEWave r;
  ASSERT_EQ(r.Load(dir + "/Run.00/000005.WAV"), 1);
  {
    ScriptedUi ui;
    ASSERT_EQ(r.Step(1), 1);
    EXPECT_EQ(r.m_nEvent, 3007);
    EXPECT_EQ(r.m_strPath, dir + "/run.03/003007.wav");
    ASSERT_EQ(r.Step(1), 1);
    EXPECT_EQ(r.m_nEvent, 4001);
    EXPECT_EQ(ui.Beeps().size(), 3u);  // one a thousand tries, as before
    ASSERT_EQ(r.Step(-1), 1);
    EXPECT_EQ(r.m_nEvent, 3007);
  }
  ASSERT_EQ(w.SaveAs(dir + "/run.03/003008.WAV"), 1);
  ASSERT_EQ(r.Step(1), 1);
  EXPECT_EQ(r.m_nEvent, 3008);
}

// Damaged event files: each is refused or completed with zeros and a message, the record
// keeps what it held when refused, and the file itself is never touched.
TEST(AEWaveFileTest, DamagedEventFiles) {
  std::string dir = TmpDir("damaged");
  CAEWave good;
  Fill(good, 2, 100);
  ASSERT_EQ(good.SaveAs(dir + "/000001.WAV"), 1);
  const auto valid = ReadBytes(dir + "/000001.WAV");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
    const char* message;
  };
  auto with = [&](int offset, std::int16_t v) {
    auto b = valid;
    le::PutI16(b.data() + offset, v);
    return b;
  };
  // The header's calendar (year at 50 .. second at 60) and microseconds (at 36).
  auto dated = [&](std::vector<std::int16_t> ymdhms, std::int32_t usec = 0) {
    auto b = valid;
    for (std::size_t k = 0; k < ymdhms.size(); ++k) le::PutI16(b.data() + 50 + 2 * k, ymdhms[k]);
    le::PutI32(b.data() + 36, usec);
    return b;
  };
  auto seconds = [&](std::int32_t sec, bool undated = false) {
    auto b = undated ? dated({0, 0, 0, 0, 0, 0}) : valid;
    le::PutI32(b.data() + 32, sec);
    return b;
  };
  std::vector<Case> cases = {
      // A date no calendar has was stored with the event's record.
      {"month 13", dated({2026, 13, 10, 10, 0, 0}), 0,
       "its header gives the month 13 (2026/13/10 10:0:0); the file is damaged"},
      {"day 31 of November", dated({2026, 11, 31, 10, 0, 0}), 0, "its header gives the day 31"},
      {"29 February 2026", dated({2026, 2, 29, 10, 0, 0}), 0, "its header gives the day 29"},
      {"hour 24", dated({2026, 12, 10, 24, 0, 0}), 0, "its header gives the hour 24"},
      {"minute 60", dated({2026, 12, 10, 10, 60, 0}), 0, "its header gives the minute 60"},
      {"second -1", dated({2026, 12, 10, 10, 0, -1}), 0, "its header gives the second -1"},
      {"a million microseconds", dated({2026, 12, 10, 10, 0, 0}, 1000000), 0,
       "its header gives the microsecond 1000000"},
      // The start second is the record's time on the experiment's axis.
      {"start second -100000", seconds(-100000), 0,
       "its header (bytes 32-35) gives the start second -100000"},
      {"start second -1 without a date", seconds(-1, true), 0, "gives the start second -1"},
      {"negative channels", with(40, -3), 0, "damaged"},
      {"no samples", with(44, 0), 0, "damaged"},
      {"huge channel count", with(40, 30000), 0, "damaged"},
      // Every pick time and location from such a file is infinite or negative.
      {"sampling rate 0", with(46, 0), 0, "a sampling rate of 0 samples per microsecond"},
      {"negative sampling rate", with(46, -20), 0, "damaged"},
      {"header only", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 30), 0, "too short"},
      {"cut in the samples", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 64 + 150), 1,
       "shorter"},
      {"cut in the pick block", std::vector<std::uint8_t>(valid.begin(), valid.end() - 10), 1,
       "shorter"},
  };
  // A leap day, and a header without a date (all of year, month and day 0), load.
  for (const auto& bytes : {dated({2024, 2, 29, 23, 59, 60}, 999999), dated({0, 0, 0, 0, 0, 0}),
                            seconds(0), seconds(2000000000)}) {
    WriteBytes(dir + "/000003.WAV", bytes);
    CAEWave r;
    ScriptedUi ui;
    EXPECT_EQ(r.Load(dir + "/000003.WAV"), 1);
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/000002.WAV";
    WriteBytes(path, c.bytes);
    CAEWave r;
    ASSERT_EQ(r.Load(dir + "/000001.WAV"), 1);
    ScriptedUi ui;
    EXPECT_EQ(r.Load(path), c.result);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find(c.message), std::string::npos) << ui.MessageTexts()[0];
    EXPECT_EQ(ReadBytes(path), c.bytes);
    if (c.result == 0) {
      EXPECT_EQ(r.m_pSamples, good.m_pSamples);
      EXPECT_EQ(r.m_nEvent, 1);
    } else {
      // Never the previous event's samples: what the file lacks is zero.
      EXPECT_EQ(r.m_nEvent, 2);
      if (c.bytes.size() < 64 + 400) {
        EXPECT_EQ(r.m_pSamples[74], good.m_pSamples[74]);
        EXPECT_EQ(r.m_pSamples[75], 0);
        EXPECT_EQ(r.m_pSamples[199], 0);
        EXPECT_EQ(r.m_pPickTime[1], 0.0f);
      } else {
        EXPECT_EQ(r.m_pSamples, good.m_pSamples);
        EXPECT_EQ(r.m_pGain, std::vector<float>(2, 1.0f));
      }
    }
  }
}

TEST(AEWaveFileTest, WritersRefuseAHeaderLargerThanTheRecord) {
  std::string dir = TmpDir("mismatch");
  CAEWave w;
  Fill(w, 2, 10);
  w.m_pHeader->nChannels = 40;
  AEHRecord rec{};
  AESensorTable sensors;
  ScriptedUi ui;
  EXPECT_EQ(w.SaveAs(dir + "/000001.WAV"), 0);
  EXPECT_EQ(w.SaveSeg2Event(dir + "/000001.sg2", rec, sensors), 0);
  EXPECT_EQ(w.SaveAew(dir + "/000001.aew", rec, sensors), 0);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>(3, "Save file failed!!"));
  EXPECT_TRUE(fs::is_empty(dir));
}

namespace {

// An event file as a recorder or an older version writes it: `magic` of 7 or 8 characters
// (byte 7 the version: a pick block from '3', a gain block from '5'), 3 channels of
// `samples`, a header range of +-2048 where the samples lie within +-200, a name field with
// bytes after its end, a reserved word that is not 0, and `tail` after the blocks.
std::vector<std::uint8_t> HeldFile(const std::string& magic, int samples,
                                   const std::vector<std::uint8_t>& tail = {}) {
  constexpr int kChannels = 3;
  std::uint8_t h[64] = {};
  std::memcpy(h, magic.data(), magic.size());
  std::memcpy(h + 8, "SET1\0zz", 7);
  le::PutF32(h + 20, 0.25f);
  le::PutI16(h + 24, -2048);
  le::PutI16(h + 26, 2047);
  le::PutI32(h + 28, 0x01020304);
  le::PutI32(h + 32, 3600);
  le::PutI32(h + 36, 123456);
  const std::int16_t words[] = {kChannels, 12, static_cast<std::int16_t>(samples), 5, 7,
                                2026,      3,  4,  10, 20, 30, 0};
  for (int i = 0; i < 12; ++i) le::PutI16(h + 40 + 2 * i, words[i]);
  std::vector<std::uint8_t> b(h, h + 64);
  if (magic.size() == 7) b.erase(b.begin() + 7);
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < samples; ++i) {
      std::uint8_t s[2];
      le::PutI16(s, static_cast<std::int16_t>((c * 131 + i * 17) % 401 - 200));
      b.insert(b.end(), s, s + 2);
    }
  const char version = magic.size() == 8 ? magic[7] : '0';
  const auto put = [&b](int bytes, auto value) {
    std::uint8_t v[4];
    if constexpr (sizeof(value) == 4)
      le::PutF32(v, value);
    else
      le::PutI16(v, value);
    b.insert(b.end(), v, v + bytes);
  };
  if (version >= '3') {
    for (int c = 0; c < kChannels; ++c) put(4, 1.5f + c);                          // times
    for (int c = 0; c < kChannels; ++c) put(4, 2.0f);                              // S/N
    for (int c = 0; c < kChannels; ++c) put(2, static_cast<std::int16_t>(1 - c));  // polarity
    for (int c = 0; c < 2 * kChannels; ++c) put(4, 0.0f);                          // spares
    for (int c = 0; c < kChannels; ++c) put(2, static_cast<std::int16_t>(0));
  }
  if (version >= '5')
    for (int c = 0; c < kChannels; ++c) put(4, 1.0f + c);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

}  // namespace

// A run rewrites a file in the layout it holds, with only what the run changed: a file it
// need not change keeps every byte (a range unlike its samples', an older version, an odd
// magic, 1024 samples, bytes after its blocks); renumbered, only the number's bytes differ;
// with a channel turned over, only that channel's samples, and the file reads back so.
TEST(AEWaveFileTest, ARewriteKeepsTheLayoutAndFieldsTheFileHeld) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  plat::testing::ScriptedUi ui;
  struct Case {
    const char* what;
    std::string magic;
    int samples;
    std::vector<std::uint8_t> tail;
  };
  const Case cases[] = {
      {"current version", "AEWAVE05", 40, {}},
      {"AEWAVE04", "AEWAVE04", 40, {}},
      {"no pick block", "AEWAVE02", 40, {}},
      {"7-byte magic", "AEWAVE0", 40, {}},
      {"1024 samples", "AEWAVE05", 1024, {}},
      {"bytes after the blocks", "AEWAVE04", 40, {9, 8, 7, 6, 5, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string dir = TmpDir("held");
    fs::create_directories(dir + "/SET1.00");
    const std::string path = dir + "/SET1.00/000007.WAV";
    const std::vector<std::uint8_t> held = HeldFile(k.magic, k.samples, k.tail);
    WriteBytes(path, held);
    const std::size_t at = k.magic.size() == 7 ? 63 : 64;  // the samples' first byte

    CAEWave w;
    w.m_bKeepFileLayout = true;
    ASSERT_EQ(w.Load(path), 1);
    EXPECT_EQ(w.m_pHeader->nMin, -200);  // the load computes the samples' range
    w.SetFileSet("SET1", dir, 7, 0);
    {
      ScopedWriteFault full(1, WriteFault::NoSpace);
      EXPECT_EQ(w.SaveAs(path), 1);
      EXPECT_FALSE(plat::testing_seam::WriteFaultHit()) << "rewritten with nothing changed";
    }
    EXPECT_EQ(ReadBytes(path), held);

    ASSERT_EQ(w.SaveNumbered(9, 0), 1);
    std::vector<std::uint8_t> renumbered = held;
    renumbered[at - 16] = 9;  // the event number's low byte (its high byte is 0 in both)
    EXPECT_EQ(ReadBytes(dir + "/SET1.00/000009.WAV"), renumbered);

    ASSERT_EQ(w.Load(path), 1);
    const std::size_t ns = static_cast<std::size_t>(k.samples);
    std::vector<std::uint8_t> turned = held;
    for (std::size_t i = 0; i < ns; ++i) {
      std::int16_t& s = w.m_pSamples[ns + i];
      s = static_cast<std::int16_t>(-s);
      le::PutI16(turned.data() + at + 2 * (ns + i), s);
    }
    const std::vector<std::int16_t> samples = w.m_pSamples;
    ASSERT_EQ(w.SaveAs(path), 1);
    EXPECT_EQ(ReadBytes(path), turned);
    CAEWave r;
    ASSERT_EQ(r.Load(path), 1);
    EXPECT_EQ(r.m_pSamples, samples);
    EXPECT_EQ(r.m_pHeader->nSec, 3600);
    EXPECT_EQ(r.m_pHeader->nUsec, 123456);
    EXPECT_EQ(r.GetStartTimeText(), "2026/03/04 10:20:30");
  }
}

// A record its file's layout cannot carry (a pick, where the file has no pick block) is
// written in the current layout, the header's fields as the file held them; it reads back
// with the same samples, time and pick.
TEST(AEWaveFileTest, ARewriteTheOldLayoutCannotCarryWritesTheCurrentOne) {
  for (const std::string magic : {"AEWAVE02", "AEWAVE0"}) {
    SCOPED_TRACE(magic);
    const std::string dir = TmpDir("upgrade");
    const std::string path = dir + "/000007.WAV";
    WriteBytes(path, HeldFile(magic, 40));
    CAEWave w;
    w.m_bKeepFileLayout = true;
    ASSERT_EQ(w.Load(path), 1);
    const std::vector<std::int16_t> samples = w.m_pSamples;
    w.m_pPickTime[1] = 4.5f;
    ASSERT_EQ(w.SaveAs(path), 1);
    const auto b = ReadBytes(path);
    ASSERT_EQ(b.size(), 64u + 3 * 40 * 2 + 3 * 20 + 3 * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "AEWAVE05");
    EXPECT_EQ(le::GetI16(b.data() + 24), -2048);
    EXPECT_EQ(le::GetI16(b.data() + 26), 2047);
    EXPECT_EQ(le::GetI32(b.data() + 28), 0x01020304);
    CAEWave r;
    ASSERT_EQ(r.Load(path), 1);
    EXPECT_EQ(r.m_pSamples, samples);
    EXPECT_EQ(r.m_pHeader->nSec, 3600);
    EXPECT_EQ(r.m_pHeader->nUsec, 123456);
    EXPECT_EQ(r.GetStartTimeText(), "2026/03/04 10:20:30");
    EXPECT_EQ(r.m_pPickTime[1], 4.5f);
  }
}

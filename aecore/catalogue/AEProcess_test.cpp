#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWave.h"

namespace {

TEST(AEProcess, IntegrationFollowsTheIntegralFromTheFirstSample) {
  // A record does not start at rest: u = cos(w t) from sample 0 integrates to sin(w t) / w,
  // and a constant level c to c t, with no drift however long the record (an integration
  // that started its steps at 0 drifted by c0 (u[0] + u[1]) a sample).
  const int n = 2000;
  const float step = 1e-7f;  // 10 MHz
  const double omega = 2 * M_PI * 3e5;
  std::vector<float> x(n), level(n, 40.0f);
  for (int k = 0; k < n; ++k) x[k] = static_cast<float>(std::cos(omega * k * step));
  CAEWave::IntegrateSeries(x.data(), n, step);
  CAEWave::IntegrateSeries(level.data(), n, step);
  const double peak = 1 / omega;
  for (int k = 1; k < n; k += 97) {
    EXPECT_NEAR(x[k], std::sin(omega * k * step) / omega, 0.01 * peak) << k;
    EXPECT_NEAR(level[k], 40.0 * k * step, 1e-4 * 40.0 * n * step) << k;
  }
}

// A 16-channel record of 2048 samples at 20 samples/us: noise, the sharpest energy rise at
// sample 900 and a stronger but slowly swelling signal later on every channel.
struct Record {
  CAEWave wave;
  CAEHypo hypo;
  Record() {
    wave.Allocate(16, 2048, 20);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 5);
    for (int c = 0; c < 16; ++c) {
      std::int16_t* x = wave.m_pSamples.data() + c * 2048;
      for (int k = 0; k < 2048; ++k) {
        double v = noise(rng);
        // A sharp onset at 900, and a slowly swelling stronger signal from 1500 on.
        if (k >= 900)
          v += 2000 * std::exp(-(k - 900) / 100.0) * std::sin(2 * M_PI * 0.015 * (k - 900));
        if (k >= 1500)
          v += 12000 * std::min(1.0, (k - 1500) / 300.0) * std::sin(2 * M_PI * 0.02 * (k - 1500));
        x[k] = static_cast<std::int16_t>(std::lround(v));
      }
    }
    hypo.m_nSensors = 16;
    hypo.m_nShape = 4;
    for (int k = 0; k < 16; ++k) {
      hypo.m_pSensorXYZ[k] = {k % 2 ? 25.0 : -25.0, 3.0 * k - 20, (k % 4) * 10.0 - 15};
      hypo.m_pSensorSign[k] = 1.0f;
    }
    hypo.m_nVelEntries = 1;
    hypo.m_fVel[0][0] = hypo.m_fVel[0][1] = hypo.m_fVel[0][2] = 5.0f;
  }
};

TEST(AEProcess, PicksInTheWindowOfTheStrongestEnergyRise) {
  Record r;
  r.wave.PickAll(&r.hypo, 0, 0, 0);
  // The window 772 .. 1284 around the rise at 900 leaves the later signal out.
  for (int c = 0; c < 16; ++c) {
    float sample = r.wave.m_pPickTime[c] * 20;
    EXPECT_GE(sample, 772.0f) << c;
    EXPECT_LE(sample, 1284.0f) << c;
  }
  // The flag byte follows the final count.
  const AEHRecord& rec = r.hypo.m_Rec;
  EXPECT_EQ(rec.nFlags, rec.nArrivals > 3 ? 1 : 0);
  EXPECT_EQ(rec.nIndex, r.wave.m_nEvent);
}

TEST(AEProcess, AFailedWaveformCheckRejectsTheRecord) {
  Record r;
  std::fill(r.wave.m_pSamples.begin(), r.wave.m_pSamples.end(), 0);  // every channel dead
  EXPECT_EQ(r.wave.PickAll(&r.hypo, 0, 0, 1), 0);
  EXPECT_EQ(r.wave.m_pHeader->nStatus, -1);
}

TEST(AEProcess, SourceParametersNeedFiveArrivals) {
  Record r;
  r.hypo.m_Rec.nArrivals = 4;
  r.hypo.m_Rec.fFc = 1.0f;
  r.hypo.m_Rec.fMw = 1.0f;
  r.hypo.m_Rec.fMw2 = 7.0f;
  EXPECT_EQ(r.wave.SourceParameters(&r.hypo), 0);
  EXPECT_EQ(r.hypo.m_Rec.fFc, 0.0f);
  // Not estimated, told apart from 0; neither keeps the value of earlier picks.
  EXPECT_EQ(r.hypo.m_Rec.fMw, AEH_MAG_UNKNOWN);
  EXPECT_EQ(r.hypo.m_Rec.fMw2, AEH_MAG_UNKNOWN);
}

// 16 arrivals of a synthetic source with 3 counts of noise. A Brune (omega-squared) source
// seen by a velocity sensor is the pulse A (1 - wc t) exp(-wc t), wc = 2 pi fc, whose
// spectrum has no resonance peak; a ringing one is A sin(wc t) exp(-t / 50 us).
struct Sources {
  CAEWave wave;
  CAEHypo hypo;
  Sources(bool brune, double fc, int rate, int n) {
    EXPECT_TRUE(wave.Allocate(16, n, static_cast<std::int16_t>(rate)));
    hypo.m_nSensors = 16;
    hypo.m_nShape = 4;
    hypo.m_fSizeX = hypo.m_fSizeY = hypo.m_fSizeZ = 50.0f;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 3);
    AEHRecord& rec = hypo.m_Rec;
    rec = AEHRecord{};
    rec.nArrivals = 16;
    const double wc = 2 * M_PI * fc;
    for (int k = 0; k < 16; ++k) {
      hypo.m_pSensorXYZ[k] = {k % 2 ? 25.0 : -25.0, 3.0 * k - 22, (k % 4) * 10.0 - 15};
      hypo.m_pSensorSign[k] = 1.0f;
      hypo.m_pSensorGain[k] = 1.83e-6f;
      const int onset = (400 + 13 * k) * rate / 10;
      const double a = (k % 3 ? 1 : -1) * (2000.0 + 400.0 * k);
      std::int16_t* x = wave.m_pSamples.data() + static_cast<std::size_t>(k) * n;
      for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i - onset) / rate;
        double v = noise(rng);
        if (t >= 0)
          v += brune ? a * (1 - wc * t) * std::exp(-wc * t) : a * std::sin(wc * t) * std::exp(-t / 50.0);
        x[i] = static_cast<std::int16_t>(std::lround(v));
      }
      rec.nSensor[k] = static_cast<std::int8_t>(k);
      rec.fTime[k] = static_cast<float>(onset) / rate;
    }
  }
};

// At 10 samples/us a Brune source's corner must come out within 20 %, not at the lowest
// frequency the spectrum resolves; a ringing wavelet gives its own frequency, within a
// spectral bin (0.025 MHz here).
TEST(AEProcess, SourceParametersFindCornerFrequencies) {
  struct Case {
    bool brune;
    double fc;  // MHz
    double tolerance;
  };
  const Case cases[] = {{true, 0.1, 0.2},  {true, 0.15, 0.2}, {true, 0.25, 0.2},
                        {true, 0.4, 0.2},  {true, 0.5, 0.2},  {false, 0.3, 0.025 / 0.3},
                        {false, 0.15, 0.025 / 0.15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.brune ? "Brune " : "ringing ") << c.fc);
    Sources r(c.brune, c.fc, 10, 2000);
    ASSERT_GT(r.wave.SourceParameters(&r.hypo), 2);
    EXPECT_NEAR(r.hypo.m_Rec.fFc, c.fc, c.tolerance * c.fc);
    EXPECT_TRUE(r.wave.m_strSourceNote.empty()) << r.wave.m_strSourceNote;
  }
}

// At 2 samples/us the 10 us window holds 20 samples, half a period of 0.1 MHz: a corner is
// right or unknown (0, with the reason in the note), never a number below what the window
// resolves (a Brune source of 0.25 MHz came out at 0.009 MHz). Flat channels have no
// corner at all (they gave half the sampling rate) and no magnitude.
TEST(AEProcess, CornerFrequencyIsRightOrUnknown) {
  for (bool brune : {true, false})
    for (double fc : {0.15, 0.25, 0.3, 0.4}) {
      SCOPED_TRACE(testing::Message() << (brune ? "Brune " : "ringing ") << fc);
      Sources r(brune, fc, 2, 400);
      ASSERT_GT(r.wave.SourceParameters(&r.hypo), 2);
      const float got = r.hypo.m_Rec.fFc;
      if (got == 0.0f)
        EXPECT_NE(r.wave.m_strSourceNote.find("Fc unknown"), std::string::npos);
      else
        EXPECT_NEAR(got, fc, 0.2 * fc);
      EXPECT_GT(r.hypo.m_Rec.fMw, AEH_MAG_UNKNOWN);
    }
  Sources flat(false, 0.3, 10, 2000);
  std::fill(flat.wave.m_pSamples.begin(), flat.wave.m_pSamples.end(), 0);
  EXPECT_GT(flat.wave.SourceParameters(&flat.hypo), 2);
  EXPECT_EQ(flat.hypo.m_Rec.fFc, 0.0f);
  EXPECT_EQ(flat.hypo.m_Rec.fMw, AEH_MAG_UNKNOWN);
  EXPECT_NE(flat.wave.m_strSourceNote.find("Mw unknown"), std::string::npos);
}

// A 10 us window resolves 0.05 MHz and above. A source whose corner lies below that has a
// spectrum that falls from the zero frequency, and the resolved frequencies' largest value
// is their first, 0.05 MHz: Fc is unknown, with the reason, not that edge (0.0500 was stored
// for true corners of 0.03 and 0.035 MHz, 43-67 % high).
TEST(AEProcess, ACornerBelowWhatTheWindowResolvesIsUnknown) {
  for (bool brune : {true, false})
    for (double fc : {0.03, 0.035}) {
      SCOPED_TRACE(testing::Message() << (brune ? "Brune " : "ringing ") << fc);
      Sources r(brune, fc, 10, 2000);
      ASSERT_GT(r.wave.SourceParameters(&r.hypo), 2);
      EXPECT_EQ(r.hypo.m_Rec.fFc, 0.0f);
      EXPECT_NE(r.wave.m_strSourceNote.find("Fc unknown"), std::string::npos);
      EXPECT_NE(r.wave.m_strSourceNote.find("above 0.050 MHz"), std::string::npos)
          << r.wave.m_strSourceNote;
      EXPECT_GT(r.hypo.m_Rec.fMw, AEH_MAG_UNKNOWN);
    }
}

// A ringing source of 3-count noise and first motions of 2000 to 8000 counts: at such an
// S/N the window's least-squares AR fit gives the noise a root next to z = 1, whose
// spectrum peaks at the zero frequency below what the window resolves. The corner is the
// resonance all the same, within 20 %, at every rate from 2 to 5 samples/us, with no note.
TEST(AEProcess, ARingingSourceAtAHighSignalToNoiseHasItsCorner) {
  for (int rate : {2, 4, 5})
    for (double fc : {0.15, 0.25, 0.3, 0.4}) {
      SCOPED_TRACE(testing::Message() << rate << " MHz, ringing " << fc);
      Sources r(false, fc, rate, 200 * rate);
      ASSERT_GT(r.wave.SourceParameters(&r.hypo), 2);
      EXPECT_NEAR(r.hypo.m_Rec.fFc, fc, 0.2 * fc);
      EXPECT_TRUE(r.wave.m_strSourceNote.empty()) << r.wave.m_strSourceNote;
    }
}

// A recorder's DC offset is no part of the event: the shipped sample's 20 events with +10,
// +30 and -30 counts added to every sample keep their magnitudes (they rose by 0.12 to
// 0.36 when the level was integrated with the event).
TEST(AEProcess, MagnitudesIgnoreTheRecordersLevel) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "AEProcess_offset";
  fs::remove_all(dir);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
  CAEHypo hypo;
  ASSERT_EQ(hypo.LoadPad((dir / "Fault.pad").string(), false), 1);
  int measured = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    char name[32];
    std::snprintf(name, sizeof name, "FAULT.00/%06d.WAV", i);
    CAEWave wave;
    ASSERT_TRUE(wave.Load((dir / name).string()));
    ASSERT_EQ(hypo.GetAEH(i), 1);
    const AEHRecord stored = hypo.m_Rec;
    if (wave.SourceParameters(&hypo) < 3) continue;
    const float mw = hypo.m_Rec.fMw, mw2 = hypo.m_Rec.fMw2;
    const std::vector<std::int16_t> samples = wave.m_pSamples;
    for (int offset : {10, 30, -30}) {
      for (std::size_t k = 0; k < samples.size(); ++k)
        wave.m_pSamples[k] = static_cast<std::int16_t>(samples[k] + offset);
      hypo.m_Rec = stored;
      ASSERT_GT(wave.SourceParameters(&hypo), 2);
      EXPECT_NEAR(hypo.m_Rec.fMw, mw, 0.01) << offset;
      EXPECT_NEAR(hypo.m_Rec.fMw2, mw2, 0.01) << offset;
    }
    ++measured;
  }
  EXPECT_GE(measured, 15);
}

}  // namespace

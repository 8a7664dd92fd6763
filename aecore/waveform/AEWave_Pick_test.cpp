#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "aecore/templates/AETemplateSet.h"
#include "aecore/waveform/AEWave.h"
#include "base/numerics/KZ_TSana.h"

namespace {

const std::string kExample = TV_SOURCE_DIR "/examples/SynthCube";

struct Onset {
  double us;
  int polarity;
  double amplitude;
};

// onsets.txt of the sample experiment: true onset, polarity and amplitude per channel.
std::map<std::pair<int, int>, Onset> ReadOnsets() {
  std::map<std::pair<int, int>, Onset> out;
  std::ifstream f(kExample + "/onsets.txt");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int event, channel;
    Onset o;
    in >> event >> channel >> o.us >> o.polarity >> o.amplitude;
    out[{event, channel}] = o;
  }
  return out;
}

// A channel whose first motion stands 200 times above the experiment's noise of 10 counts.
constexpr double kClean = 2000.0;

// A quiet four-channel record at 5 MHz as a pencil-lead break on a steel plate leaves it:
// Gaussian noise of 1.5 counts, then on each channel a positive first half-cycle of a 200 kHz
// wave (12.5 samples) growing into a burst of 10,000 counts, 300 samples after the onset on
// channel 3 and 30 on the others, decaying after that. Onsets lie between samples; the
// arrival order is 2, 1, 3, 0. Every sample is multiplied by `scale`, rounded and kept within
// 16 bits.
struct QuietRecord {
  static constexpr int kRate = 5, kSamples = 4096, kChannels = 4;
  static constexpr double kNoise = 1.5;
  static constexpr double kOnset[kChannels] = {1093.2, 1011.7, 1000.3, 1040.55};
  static constexpr double kFirst[kChannels] = {10, 34, 16, 67};
  static constexpr int kGrowth[kChannels] = {30, 30, 30, 300};
};

void FillQuietRecord(CAEWave& w, unsigned seed, double scale) {
  using R = QuietRecord;
  w.Allocate(R::kChannels, R::kSamples, R::kRate);
  std::mt19937 gen(seed);
  auto uniform = [&gen] { return (gen() + 0.5) / 4294967296.0; };
  const double half = R::kRate / 0.2 / 2;  // samples in a half-cycle at 200 kHz
  for (int c = 0; c < R::kChannels; ++c) {
    for (int i = 0; i < R::kSamples; ++i) {
      // Box-Muller: the noise does not depend on the library's normal distribution.
      double v = R::kNoise * std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
      const double tau = i - R::kOnset[c];
      if (tau > 0) {
        double envelope;
        if (tau <= half)
          envelope = R::kFirst[c];
        else if (tau <= R::kGrowth[c])
          envelope =
              R::kFirst[c] * std::pow(1e4 / R::kFirst[c], (tau - half) / (R::kGrowth[c] - half));
        else
          envelope = 1e4 * std::exp(-(tau - R::kGrowth[c]) / 800.0);
        v += envelope * std::sin(M_PI * tau / half);
      }
      w.m_pSamples[static_cast<std::size_t>(c) * R::kSamples + i] =
          static_cast<std::int16_t>(std::clamp(std::round(v * scale), -32768.0, 32767.0));
    }
  }
}

}  // namespace

// Quiet onsets of 7 to 45 noise deviations, over 20 noise draws at four recorder gains.
// Measured over 1000 draws at gain 1: 95 % of the picks within 3 samples of the onset
// (the 10-count channel 86 %, the others 94-100 %), none more than 15 samples off (a
// late pick of the 10-count first motion lands in the second half-cycle); the 34- and
// 67-count first motions with the right polarity on 98 % of the draws, the 16-count one on
// 66 % and otherwise without one (its picks lie a sample or two into the emergent first
// motion, above the sample the polarity compares with); a wrong sign twice in 3000.
// Gains 3 and 10 keep 97 % of the picks within 2 samples of gain 1; at gain 0.3 the noise
// falls to 0.45 counts, below the one-count step, and 89 % stay within 2 samples.
// A fixed dither of 100 counts put every pick of 50 draws more than 3 samples off, up to
// 146 samples.
TEST(AEWavePickTest, QuietOnsetsAtAnyGain) {
  using R = QuietRecord;
  const double gains[] = {1, 3, 10, 0.3};
  const int draws = 20;
  int within3 = 0, strongRight = 0, strong = 0, steady = 0, steadyQuantised = 0;
  for (int seed = 1; seed <= draws; ++seed) {
    int picks[4][R::kChannels];
    for (int g = 0; g < 4; ++g) {
      CAEWave w;
      FillQuietRecord(w, seed, gains[g]);
      for (int c = 0; c < R::kChannels; ++c) {
        SCOPED_TRACE(testing::Message()
                     << "draw " << seed << " gain " << gains[g] << " channel " << c);
        picks[g][c] = w.AutoPick(c, 0, 0, 0);
        if (g > 0) continue;
        const double error = picks[g][c] - R::kOnset[c];
        EXPECT_LE(std::fabs(error), 16.0);
        within3 += std::fabs(error) <= 3.0;
        if (R::kFirst[c] >= 10 * R::kNoise) {
          EXPECT_NE(w.m_pPolarity[c], -1);
        }
        if (R::kFirst[c] >= 20 * R::kNoise) {
          ++strong;
          strongRight += w.m_pPolarity[c] == 1;
        }
      }
    }
    EXPECT_LT(picks[0][2], picks[0][1]) << "draw " << seed;
    EXPECT_LT(picks[0][1], picks[0][3]) << "draw " << seed;
    EXPECT_LT(picks[0][3], picks[0][0]) << "draw " << seed;
    for (int c = 0; c < R::kChannels; ++c) {
      steady += std::abs(picks[1][c] - picks[0][c]) <= 2;
      steady += std::abs(picks[2][c] - picks[0][c]) <= 2;
      steadyQuantised += std::abs(picks[3][c] - picks[0][c]) <= 2;
    }
  }
  const int picks = draws * R::kChannels;
  EXPECT_GE(within3, picks * 90 / 100) << within3 << " of " << picks;
  EXPECT_GE(strongRight, strong * 90 / 100) << strongRight << " of " << strong;
  EXPECT_GE(steady, 2 * picks * 90 / 100) << steady << " of " << 2 * picks;
  EXPECT_GE(steadyQuantised, picks * 75 / 100) << steadyQuantised << " of " << picks;
}

// A record of 200 us at r samples per microsecond with 20 us of noise (10 counts) before
// the first onset, as recorders at a low rate are often set: on each channel a wavelet
// A sin(2 pi f t) exp(-t / 50 us) from its onset on, of 2000 counts, at 0.3 or 0.5 MHz and
// either sign. Onsets lie between samples.
struct ShortPreTrigger {
  static constexpr int kChannels = 4;
  static constexpr double kOnset[kChannels] = {22.3, 26.7, 31.1, 38.9};  // us
  static constexpr double kFrequency[kChannels] = {0.5, 0.3, 0.5, 0.3};  // MHz
  static constexpr int kSign[kChannels] = {1, -1, -1, 1};
};

void FillShortPreTrigger(CAEWave& w, int rate, unsigned seed, double amplitude = 2000.0,
                         double noise = 10.0) {
  using R = ShortPreTrigger;
  const int samples = 200 * rate;
  w.Allocate(R::kChannels, samples, static_cast<std::int16_t>(rate));
  std::mt19937 gen(seed);
  auto uniform = [&gen] { return (gen() + 0.5) / 4294967296.0; };
  for (int c = 0; c < R::kChannels; ++c) {
    for (int i = 0; i < samples; ++i) {
      double v = noise * std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
      const double t = static_cast<double>(i) / rate - R::kOnset[c];
      if (t >= 0)
        v += R::kSign[c] * amplitude * std::sin(2 * M_PI * R::kFrequency[c] * t) *
             std::exp(-t / 50.0);
      w.m_pSamples[static_cast<std::size_t>(c) * samples + i] =
          static_cast<std::int16_t>(std::lround(v));
    }
  }
}

// The picker's noise model and window keep their time below 5 MHz: at 2 MHz the 64
// samples it takes at 5 MHz and above would span 32 us and take in every onset here (the
// picks fell 100 us late, in the coda), and the first motion's 5 samples either side of
// the pick would span more than a cycle of 0.5 MHz. At every rate each pick lies within a
// sample of the last sample before the onset, and no first motion has the wrong sign; at
// 1 MHz, where a half-cycle of 0.5 MHz is a sample, a pick a sample early may leave one
// without a sign.
TEST(AEWavePickTest, OnsetsAfterAShortPreTriggerAtAnyRate) {
  using R = ShortPreTrigger;
  int picks = 0, signs = 0;
  for (int rate : {1, 2, 3, 4, 5, 10}) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      CAEWave w;
      FillShortPreTrigger(w, rate, seed);
      for (int c = 0; c < R::kChannels; ++c) {
        const int pick = w.AutoPick(c, 0, 0, 0);
        const int truth = static_cast<int>(std::floor(R::kOnset[c] * rate));
        SCOPED_TRACE(testing::Message() << rate << " MHz, draw " << seed << ", channel " << c
                                        << ": pick " << pick << ", onset after " << truth);
        EXPECT_LE(std::abs(pick - truth), 1);
        EXPECT_NE(w.m_pPolarity[c], -R::kSign[c]);
        ++picks;
        signs += w.m_pPolarity[c] == R::kSign[c];
      }
    }
  }
  EXPECT_GE(signs, picks - 1) << signs << " of " << picks;
}

// Weak first motions at a high rate: wavelets of 15 times the noise at 10, 20 and 40 MHz,
// 100 draws of the four channels (fewer leave the counts to the draws). The first motion
// compares the samples after the pick with those before it; 5 samples are 0.5 us at 10 MHz
// but 0.25 us at 20 MHz and 0.125 us at 40 MHz, a small part of a rise that takes 0.5 to
// 0.8 us, where the noise of so few samples outweighed the rise: 82 signs in 100 at 20 MHz,
// 51 and one wrong at 40 MHz, where 10 MHz tells 94. Hardly a sign may be wrong (two in a
// hundred, as at 10 MHz, where a draw of noise can turn a weak one); at 10 and 20 MHz 88 in
// a hundred are told, at 40 MHz, where the picks themselves scatter more, 78.
TEST(AEWavePickTest, WeakFirstMotionsAtAHighRate) {
  using R = ShortPreTrigger;
  for (int rate : {10, 20, 40}) {
    int picks = 0, right = 0, wrong = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
      CAEWave w;
      FillShortPreTrigger(w, rate, seed, 300.0, 20.0);
      for (int c = 0; c < R::kChannels; ++c) {
        ASSERT_GT(w.AutoPick(c, 0, 0, 0), 0);
        ++picks;
        right += w.m_pPolarity[c] == R::kSign[c];
        wrong += w.m_pPolarity[c] == -R::kSign[c];
      }
    }
    SCOPED_TRACE(testing::Message() << rate << " MHz: " << right << " right, " << wrong
                                    << " wrong of " << picks);
    EXPECT_LE(wrong, picks / 50);
    EXPECT_GE(right, picks * (rate <= 20 ? 88 : 78) / 100);
  }
}

// Onsets of 6 times the noise at 10 and 20 MHz, 200 draws of the four channels. A refined
// pick is taken for an earlier onset only where it lies more than the running median's
// span before the first pick; 8 samples are 0.8 us at 10 MHz but 0.4 us at 20 MHz, within
// which the refined noise model's pick on the slow start of a weak onset wanders: about 20
// more picks in 800 fell 0.3 us or more early at 20 MHz than at 10 MHz, where now about 20
// fewer do. The draws' own scatter of that difference is about 13 picks: a higher rate may
// not put more picks that early than 10 MHz does, give or take 15.
TEST(AEWavePickTest, WeakOnsetsAreNoMoreOftenEarlyAt20MHzThanAt10) {
  using R = ShortPreTrigger;
  std::map<int, int> early;
  for (int rate : {10, 20}) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
      CAEWave w;
      FillShortPreTrigger(w, rate, seed, 120.0, 20.0);
      for (int c = 0; c < R::kChannels; ++c) {
        const int truth = static_cast<int>(std::floor(R::kOnset[c] * rate));
        early[rate] += w.AutoPick(c, 0, 0, 0) <= truth - 3 * rate / 10;
      }
    }
  }
  EXPECT_LE(early[20], early[10] + 15) << early[20] << " early at 20 MHz, " << early[10]
                                      << " at 10 MHz";
}

// Records without an onset: a flat channel gives no pick and keeps its pick arrays; noise
// of 1.5 counts, noise of a fifth of a count (mostly equal samples, where only the dither's
// floor keeps the fits from degenerating) and a flat channel with a single one-count step
// pick without a crash or a hang.
TEST(AEWavePickTest, NoiseAndFlatRecords) {
  using R = QuietRecord;
  CAEWave w;
  w.Allocate(R::kChannels, R::kSamples, R::kRate);
  std::mt19937 gen(5);
  std::normal_distribution<double> gauss;
  for (int i = 0; i < R::kSamples; ++i) {
    w.m_pSamples[i] = 7;
    w.m_pSamples[R::kSamples + i] = static_cast<std::int16_t>(std::lround(1.5 * gauss(gen)));
    w.m_pSamples[2 * R::kSamples + i] = static_cast<std::int16_t>(std::lround(0.2 * gauss(gen)));
    w.m_pSamples[3 * R::kSamples + i] = i < 2000 ? -3 : -2;
  }
  w.m_pPickTime[0] = 12.5f;
  EXPECT_EQ(w.AutoPick(0, 0, 0, 0), 0);
  EXPECT_EQ(w.m_pPickTime[0], 12.5f);
  for (int c = 1; c < R::kChannels; ++c) {
    const int pick = w.AutoPick(c, 0, 0, 0);
    EXPECT_GE(pick, 0) << c;
    EXPECT_LT(pick, R::kSamples) << c;
  }
}

// Every event of the sample experiment, stepped through as the document does, picked
// channel by channel against the known onsets.
TEST(AEWavePickTest, SyntheticOnsetsAndPolarities) {
  const auto onsets = ReadOnsets();
  ASSERT_EQ(onsets.size(), 20u * 16u);
  CAEWave w;
  ASSERT_EQ(w.Load(kExample + "/CUBE.00/000000.WAV"), 1);
  int clean = 0, within2 = 0;
  for (int event = 0; event < 20; ++event) {
    if (event > 0) {
      ASSERT_EQ(w.Step(1), 1);
    }
    ASSERT_EQ(w.m_nEvent, event);
    for (int c = 0; c < 16; ++c) {
      const Onset& o = onsets.at({event, c});
      const int pick = w.AutoPick(c, 0, 0, 0);
      if (std::fabs(o.amplitude) < kClean) continue;
      ++clean;
      const int truth = static_cast<int>(std::floor(o.us * 10));  // last sample before the onset
      SCOPED_TRACE(testing::Message() << "event " << event << " channel " << c << " pick " << pick
                                      << " truth " << truth);
      EXPECT_EQ(w.m_nLastPick, pick);
      EXPECT_EQ(w.m_nLastChannel, c);
      EXPECT_FLOAT_EQ(w.m_pPickTime[c], pick / 10.0f);
      EXPECT_LE(w.m_pPickSN[c], 50.0f);
      // The nine-point running median of the refined window lifts the last noise samples
      // towards a sharp onset; a refined pick that lies within the median's span before
      // the first pick is not taken for an earlier onset, so picks stay at the onset.
      // Every clean channel within 2 samples, every first motion with its sign.
      EXPECT_LE(pick - truth, 2);
      EXPECT_GE(pick - truth, -4);
      within2 += std::abs(pick - truth) <= 2;
      EXPECT_EQ(w.m_pPolarity[c], o.polarity);
      EXPECT_GT(w.m_pPickAmp[c] * o.polarity, 0.0f);
      EXPECT_GT(w.m_pPickRise[c], 0.0f);
    }
  }
  EXPECT_GT(clean, 150);
  EXPECT_EQ(within2, clean);
}

TEST(AEWavePickTest, WindowBoundsAndSuppliedPicks) {
  CAEWave w;
  ASSERT_EQ(w.Load(kExample + "/CUBE.00/000000.WAV"), 1);
  // 2000 samples with offset 0 and no end: n = 1999 - 24 analysed samples.
  ASSERT_GT(w.AutoPick(1, 0, 0, 0), 0);
  const int n = 1999 - 24;
  EXPECT_GE(w.m_nAicFirst, 64);
  EXPECT_LE(w.m_nAicLast, n - 64);
  // A supplied start pick of 50 puts the refined window at the start of the series.
  w.AutoPick(1, 50, 0, 0);
  EXPECT_EQ(w.m_nAicFirst, 1 + 64);
  w.AutoPick(1, n - 10, 0, 0);
  EXPECT_EQ(w.m_nAicFirst, n - 256 + 64);
  // An offset is part of the result; a series too short for a window gives no pick.
  const int whole = w.AutoPick(1, 0, 0, 0);
  const int shifted = w.AutoPick(1, 0, 100, 0);
  EXPECT_NEAR(shifted, whole, 2);
  const float kept = w.m_pPickTime[1];
  EXPECT_EQ(w.AutoPick(1, 0, 1800, 0), 0);
  EXPECT_EQ(w.m_pPickTime[1], kept);
  EXPECT_EQ(w.AutoPick(16, 0, 0, 0), 0);
}

TEST(AEWavePickTest, TemplatesRefineThePick) {
  CAEWave w;
  ASSERT_EQ(w.Load(kExample + "/CUBE.00/000000.WAV"), 1);
  const auto onsets = ReadOnsets();
  // A template cut from one channel around its true onset, amplitude sign = polarity.
  int c = 0;
  while (std::fabs(onsets.at({0, c}).amplitude) < 4000) ++c;
  const Onset& o = onsets.at({0, c});
  const int truth = static_cast<int>(std::floor(o.us * 10));
  auto t = std::make_unique<AETemplateRec>();
  t->m_nRate = 10;
  t->m_nPick = 150;
  t->m_fAmp = static_cast<float>(o.polarity * 1000);
  t->m_fRise = 0.8f;
  for (int i = 0; i < 300; ++i)
    t->m_pData.push_back(w.m_pSamples[static_cast<std::size_t>(c) * 2000 + truth - 150 + i]);
  t->m_nSamples = 300;
  CAETemplateSet set;
  set.m_fThreshold = 0.8f;
  set.Add(std::move(t));
  AEPickOptions options;
  options.pTemplates = &set;
  const int pick = w.AutoPick(c, 0, 0, 0, &options);
  EXPECT_NEAR(pick, truth, 2);
  EXPECT_FLOAT_EQ(w.m_pPickSN[c], 10.0f);  // a template match reports 10
  EXPECT_EQ(w.m_pPolarity[c], o.polarity);
  EXPECT_FLOAT_EQ(w.m_pPickRise[c], 0.8f);
}

// The same file gives the same picks: again on the same record, and on another record
// made after other draws from the shared random generator (which once fed the dither).
TEST(AEWavePickTest, TheSameFileGivesTheSamePicks) {
  auto pickAll = [](CAEWave& w) {
    std::vector<int> picks;
    for (int c = 0; c < 16; ++c) picks.push_back(w.AutoPick(c, 0, 0, 0));
    return picks;
  };
  CAEWave a;
  ASSERT_EQ(a.Load(kExample + "/CUBE.00/000003.WAV"), 1);
  const std::vector<int> first = pickAll(a);
  int seed = 11;
  KZ_TSana::GaussDeviate(&seed);
  CAEWave b;
  ASSERT_EQ(b.Load(kExample + "/CUBE.00/000007.WAV"), 1);
  pickAll(b);
  ASSERT_EQ(b.Load(kExample + "/CUBE.00/000003.WAV"), 1);
  EXPECT_EQ(pickAll(b), first);
  EXPECT_EQ(pickAll(a), first);
}

// A recorder's DC offset is no part of the event: a whole number of counts added to a
// channel and nothing else leaves every pick of it as it was, bit for bit (its time, S/N,
// polarity, rise time and amplitude), with the noise-model and with the change-point first
// pick. Offsets of a count either way move the picks' dither, 40 counts are a recorder's
// usual offset, 1000 and -3000 the level of a channel far from its centre.
TEST(AEWavePickTest, AWholeCountOffsetChangesNoPick) {
  struct Pick {
    int sample;
    float time, amplitude, sn, rise;
    std::int16_t polarity;
    bool operator==(const Pick&) const = default;
  };
  auto pick = [](CAEWave& w, int c, const AEPickOptions& options) {
    const int sample = w.AutoPick(c, 0, 0, 0, &options);
    return Pick{sample, w.m_pPickTime[c], w.m_pPickAmp[c], w.m_pPickSN[c], w.m_pPickRise[c],
                w.m_pPolarity[c]};
  };
  AEPickOptions changePoint;
  changePoint.bChangePoint = true;
  const AEPickOptions modes[] = {AEPickOptions{}, changePoint};
  CAEWave w;
  ASSERT_EQ(w.Load(kExample + "/CUBE.00/000000.WAV"), 1);
  const int N = w.m_pHeader->nSamples;
  int compared = 0;
  for (int event = 0; event < 20; ++event) {
    if (event > 0) {
      ASSERT_EQ(w.Step(1), 1);
    }
    const std::vector<std::int16_t> plain = w.m_pSamples;
    for (int c = 0; c < 16; ++c) {
      for (std::size_t m = 0; m < std::size(modes); ++m) {
        w.m_pSamples = plain;
        const Pick before = pick(w, c, modes[m]);
        for (int offset : {1, -1, 40, -40, 1000, -3000}) {
          SCOPED_TRACE(testing::Message() << "event " << event << " channel " << c << " mode "
                                          << m << " offset " << offset);
          for (int i = 0; i < N; ++i)
            w.m_pSamples[static_cast<std::size_t>(c) * N + i] =
                static_cast<std::int16_t>(plain[static_cast<std::size_t>(c) * N + i] + offset);
          const Pick after = pick(w, c, modes[m]);
          EXPECT_TRUE(after == before)
              << "pick " << after.sample << " (was " << before.sample << "), amplitude "
              << after.amplitude << " (" << before.amplitude << "), S/N " << after.sn << " ("
              << before.sn << ")";
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 20 * 16 * 2 * 6);
}

// The first-motion amplitude is the first extreme's height above the level before the
// onset, whatever that level: on the short-pre-trigger records at 2, 5 and 10 MHz, with the
// channels raised or lowered by a recorder's offset, it is the wavelet's first peak
// (the largest noise-free sample of its first half-cycle), within the noise.
TEST(AEWavePickTest, FirstMotionAmplitudeIsMeasuredFromThePreOnsetLevel) {
  using R = ShortPreTrigger;
  const int levels[R::kChannels] = {40, -40, 500, -3000};
  for (int rate : {2, 5, 10}) {
    const int N = 200 * rate;
    for (int c = 0; c < R::kChannels; ++c) {
      double peak = 0.0;
      for (int i = 0; i < N; ++i) {
        const double t = static_cast<double>(i) / rate - R::kOnset[c];
        if (t >= 0 && t <= 0.5 / R::kFrequency[c])
          peak = std::max(peak, 2000.0 * std::sin(2 * M_PI * R::kFrequency[c] * t) *
                                    std::exp(-t / 50.0));
      }
      for (int level : {0, levels[c]}) {
        SCOPED_TRACE(testing::Message() << rate << " MHz, channel " << c << ", level " << level);
        CAEWave raised;
        FillShortPreTrigger(raised, rate, 3);
        for (int i = 0; i < N; ++i) raised.m_pSamples[static_cast<std::size_t>(c) * N + i] += level;
        ASSERT_GT(raised.AutoPick(c, 0, 0, 0), 0);
        ASSERT_EQ(raised.m_pPolarity[c], R::kSign[c]);
        // Noise of 10 counts on the extreme and on the mean of the 5 samples before the pick.
        EXPECT_NEAR(raised.m_pPickAmp[c], R::kSign[c] * peak, 40.0);
      }
    }
  }
}

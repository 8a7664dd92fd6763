/*
 * Tests the waveform trace and its container through their public fields and methods, on small
 * hand-made sample sets whose results can be traced by hand. MakeTrace builds one trace from a
 * list of values, and Fill builds a container of equal-length channels that can be told apart. The
 * statistics test checks ComputeStats bit for bit against DefinedStats, a plain reference loop, on
 * many kinds of data. SameBits does the comparison. The container tests cover removing, appending,
 * clearing, backup and restore, delays, rotation of the horizontals, the band-pass filter and the
 * onset classes.
 */
#include "aecore/waveform/KZ_WaveData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

namespace {

// Copies the values into the front of the sample buffer. The buffer's capacity is rounded up to a
// block of 256, so for example 3 values sit in a buffer of 256 and the slots past v.size() keep
// what the constructor put there.
std::unique_ptr<KZ_WaveTrace> MakeTrace(std::vector<float> v, char component = 0,
                                        double dt = 0.001) {
  auto t = std::make_unique<KZ_WaveTrace>(static_cast<int>(v.size()));
  std::copy(v.begin(), v.end(), t->m_pData.begin());
  t->m_cComponent = component;
  t->m_fInterval = dt;
  return t;
}

TEST(KZWaveTrace, CapacityRoundsToBlocksOf256) {
  // A count of zero or less gives an empty buffer. A positive count is rounded up to the next
  // multiple of 256, for example 257 becomes 512, while m_n keeps the count that was asked for.
  struct Case {
    int n, capacity, count;
  } cases[] = {{0, 0, 0},       {-3, 0, 0},      {1, 256, 1},    {256, 256, 256},
               {257, 512, 257}, {512, 512, 512}, {513, 768, 513}};
  for (const Case& c : cases) {
    KZ_WaveTrace t(c.n);
    EXPECT_EQ(t.m_nCapacity, c.capacity) << c.n;
    EXPECT_EQ(t.m_n, c.count) << c.n;
    EXPECT_EQ(t.m_pData.size(), static_cast<std::size_t>(c.capacity));
  }
}

TEST(KZWaveTrace, AppendKeepsSamplesAndWidensRange) {
  auto a = MakeTrace({1, 2, 3});
  auto b = MakeTrace({4, 5});
  a->m_fMin = -2;
  a->m_fMax = 3;
  b->m_fMin = -7;
  b->m_fMax = 1;
  a->AttachSacHeader(std::make_unique<KZ_SacHeader>());
  // Three samples plus two gives five. The new range is the union of the two: min(-2, -7) = -7 and
  // max(3, 1) = 3. NPTS in the attached header follows the new count.
  ASSERT_TRUE(a->AppendSamples(*b));
  EXPECT_EQ(a->m_n, 5);
  EXPECT_EQ(std::vector<float>(a->m_pData.begin(), a->m_pData.begin() + 5),
            (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(a->m_fMin, -7);
  EXPECT_EQ(a->m_fMax, 3);
  EXPECT_EQ(a->GetHeader()->n[KZ_SacHeader::NPTS], 5);
}

TEST(KZWaveTrace, StatisticsSkipTheEndSamplesButDivideByAll) {
  // 0..9 with descaling 2: samples 2..7 count, their sum 27 is divided by 10.
  std::vector<float> v(10);
  std::iota(v.begin(), v.end(), 0.0f);
  auto t = MakeTrace(v);
  t->m_fDescale = 2.0;
  t->ComputeStats(false);
  // Samples 2..7 scaled by 2 give 4 and 14 as the extremes, and 27 / 10 * 2 = 5.4 as the mean.
  EXPECT_DOUBLE_EQ(t->m_fMin, 4.0);
  EXPECT_DOUBLE_EQ(t->m_fMax, 14.0);
  EXPECT_DOUBLE_EQ(t->m_fMean, 5.4);
  t->ComputeStats(true);  // the descaled mean comes off the raw samples
  // Raw sample 0 minus the descaled mean 5.4.
  EXPECT_FLOAT_EQ(t->m_pData[0], -5.4f);
  EXPECT_DOUBLE_EQ(t->m_fMean, 0.0);

  // With four samples the loop over 2..n-3 counts nothing. The starting extremes of 1e10 and -1e10
  // stay crossed and are swapped, and the sum of 0 gives a mean of 0.
  auto shortTrace = MakeTrace({5, 6, 7, 8});
  shortTrace->ComputeStats(false);
  EXPECT_EQ(shortTrace->m_fMin, -1e10);
  EXPECT_EQ(shortTrace->m_fMax, 1e10);
  EXPECT_EQ(shortTrace->m_fMean, 0.0);

  // All samples are equal, so the width is 0. That is below 1e-20, so the range is replaced by
  // +-1e-20.
  auto flat = MakeTrace(std::vector<float>(20, 123.0f));
  flat->ComputeStats(false);
  EXPECT_EQ(flat->m_fMin, -1e-20);
  EXPECT_EQ(flat->m_fMax, 1e-20);
}

// The statistics as the definition gives them: one loop over samples 2..n-3 in index
// order, each value compared and added as a double.
struct Stats {
  double mn, mx, mean;
};
Stats DefinedStats(const std::vector<float>& x, double g) {
  double mn = 1e10, mx = -1e10, sum = 0.0;
  const int n = static_cast<int>(x.size());
  // The n > 4 test runs on every pass, so a trace of five samples counts only sample 2, and
  // shorter traces count none.
  for (int i = 2; n > 4 && i <= n - 3; ++i) {
    mn = std::min(mn, static_cast<double>(x[i]));
    mx = std::max(mx, static_cast<double>(x[i]));
    sum += x[i];
  }
  mn *= g;
  mx *= g;
  // The divisor is every sample, n, not the number the loop counted.
  const double mean = n > 0 ? sum / n * g : 0.0;
  // The extremes stay crossed when the loop counted nothing, as in the four-sample case above.
  if (mx < mn) std::swap(mx, mn);
  if (mx - mn < 1e-20) mx = 1e-20, mn = -1e-20;
  return {mn, mx, mean};
}

// A bitwise compare tells +0 from -0, which == would call equal. Any two NaNs count as the same,
// since == never holds for them.
bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(KZWaveTrace, StatisticsEqualTheLoopInIndexOrderToTheLastBit) {
  // Lengths on both sides of the blocks the sum is taken in, and data on which the
  // additions in index order round often (wide ranges, tiny values beside large ones, an
  // offset that makes the sum large) or never (whole numbers), with signed zeros as the
  // extremes, NaN, infinities and values beyond the starting extremes of +-1e10.
  std::mt19937 rng(73);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  using Gen = std::function<float(int)>;
  const struct {
    const char* name;
    Gen value;
  } kinds[] = {
      {"sine", [](int i) { return static_cast<float>(1000 * std::sin(0.01 * i * 3)); }},
      {"noise", [&](int) { return 100 * gauss(rng); }},
      {"noise with offset", [&](int) { return 2e4f + 3 * gauss(rng); }},
      {"small noise", [&](int) { return 1e-4f * gauss(rng); }},
      {"tiny beside large", [&](int i) { return (i % 2 ? 1000.0f : 1e-7f) * gauss(rng); }},
      {"small beside large", [&](int i) { return (i % 2 ? 1000.0f : 1e-5f) * gauss(rng); }},
      {"a few tiny", [&](int i) { return i % 97 ? 1000 * gauss(rng) : 3e-6f * gauss(rng); }},
      {"whole counts", [&](int) { return std::round(5 * gauss(rng)); }},
      {"wide exponents",
       [&](int) {
         // A mantissa from seven steps between 1 and about 3.2, with exponents from -149 to 100,
         // so the low end reaches float subnormals.
         const float v =
             std::ldexp(1.0f + 0.37f * (rng() % 7), static_cast<int>(rng() % 250) - 149);
         return rng() % 2 ? v : -v;
       }},
      {"non-negative, the first zero -0",
       [&](int i) {
         // Every third sample is zero. Index 0 lies outside the counted range 2..n-3, so the zero
         // at index 3, a negative zero, is the first one compared.
         if (i % 3) return std::fabs(gauss(rng));
         return i == 3 ? -0.0f : 0.0f;
       }},
      {"non-positive, the first zero +0",
       [&](int i) {
         // Every fourth sample is zero. Index 0 is not counted, so the +0 at index 4 is the first
         // zero compared.
         if (i % 4) return -std::fabs(gauss(rng));
         return i == 4 ? 0.0f : -0.0f;
       }},
      {"zeros", [](int i) { return i % 2 ? 0.0f : -0.0f; }},
      {"beyond 1e10", [&](int) { return 3e10f * (2 + gauss(rng)); }},
      {"a NaN", [&](int i) { return i == 1500 ? nan : gauss(rng); }},
      {"an infinity", [&](int i) { return i == 2000 ? -inf : gauss(rng); }},
  };
  // 5 and 6 are the shortest lengths with counted samples. The others sit on both sides of the
  // summation blocks.
  for (int n : {5, 6, 515, 516, 517, 1029, 2048, 100000}) {
    for (const auto& kind : kinds) {
      std::vector<float> v(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) v[i] = kind.value(i);
      // A second, non-unit factor checks that the scaled extremes and mean are rounded as in the
      // reference.
      for (double g : {1.0, 2.5e-3}) {
        // Each factor gets a fresh trace built from the same samples.
        auto t = MakeTrace(v);
        t->m_fDescale = g;
        t->ComputeStats(false);
        const Stats want = DefinedStats(v, g);
        EXPECT_TRUE(SameBits(t->m_fMin, want.mn))
            << kind.name << " n=" << n << " g=" << g << ": " << t->m_fMin << " for " << want.mn;
        EXPECT_TRUE(SameBits(t->m_fMax, want.mx))
            << kind.name << " n=" << n << " g=" << g << ": " << t->m_fMax << " for " << want.mx;
        EXPECT_TRUE(SameBits(t->m_fMean, want.mean))
            << kind.name << " n=" << n << " g=" << g << ": " << t->m_fMean << " for " << want.mean;
      }
    }
  }
}

TEST(KZWaveTrace, WindowValueFindsTheFirstMotionPeak) {
  // Noise 1 before the pick at 4, a rise to -9 at 7, then ten samples of the other sign
  // end the search before the later 20.
  std::vector<float> v = {1, -1, 1, -1, 1, -3, -6, -9, -4, 2, 3, 3, 3, 3, 3, 3, 3, 3, 20};
  // The interval is 0.5, so the peak at index 7, three samples after the pick at 4, gives a delay
  // of 3 * 0.5 = 1.5.
  auto t = MakeTrace(v, 0, 0.5);
  t->AttachSacHeader(std::make_unique<KZ_SacHeader>());
  float delay = 0;
  EXPECT_EQ(t->WindowValue(0, 4, &delay), -9.0f);
  EXPECT_FLOAT_EQ(delay, 1.5f);
  // The peak is also stored on the trace and written to the header's USER1 field, with its label
  // in KUSER1.
  EXPECT_EQ(t->m_fPickAmp, -9.0);
  EXPECT_EQ(t->GetHeader()->f[KZ_SacHeader::USER1], -9.0f);
  EXPECT_EQ(t->GetHeader()->Text(KZ_SacHeader::KUSER1), "Ap");
  // A pick at the last sample has nothing after it.
  EXPECT_EQ(t->WindowValue(0, static_cast<int>(v.size()) - 1, &delay), 0.0f);
}

// Channel c holds only the value c + 1, so for example the third channel is all 3 and a sample can
// be traced back to its channel.
KZ_WaveData& Fill(KZ_WaveData& w, int channels, int samples) {
  for (int c = 0; c < channels; ++c) w.AddTrace(MakeTrace(std::vector<float>(samples, c + 1.0f)));
  return w;
}

TEST(KZWaveData, RemoveAppendAndClear) {
  KZ_WaveData w;
  Fill(w, 3, 4);
  // An index out of range, past the end or negative, returns 0 and changes neither the count nor
  // the modified counter.
  EXPECT_EQ(w.RemoveTrace(3), 0);
  EXPECT_EQ(w.RemoveTrace(-1), 0);
  EXPECT_EQ(w.Count(), 3);
  EXPECT_EQ(w.m_nModified, 0);
  // Removing an index in range returns the new count. The header's channel count follows it, and
  // the modified counter rises.
  EXPECT_EQ(w.RemoveTrace(2), 2);
  EXPECT_EQ(w.m_header.nChannels, 2);
  EXPECT_EQ(w.m_nModified, 1);

  KZ_WaveData three, four;
  Fill(three, 3, 5);
  Fill(four, 4, 5);
  // Channel counts differ, 3 and 4, so Append returns 0 and neither container's length changes.
  EXPECT_EQ(three.Append(four), 0);
  EXPECT_EQ(three.GetNumSamples(), 5);
  EXPECT_EQ(four.GetNumSamples(), 5);
  KZ_WaveData other;
  Fill(other, 3, 2);
  // With equal channel counts Append returns 1, and each channel grows by 5 + 2 = 7 samples. The
  // last sample, 3, comes from the other container's third channel.
  EXPECT_EQ(three.Append(other), 1);
  EXPECT_EQ(three.GetTrace(2)->m_n, 7);
  EXPECT_EQ(three.GetTrace(2)->m_pData[6], 3.0f);
  KZ_WaveData e1, e2;
  // Two empty containers also append with 1.
  EXPECT_EQ(e1.Append(e2), 1);

  three.m_strPath = "x.sg2";
  three.m_stations.push_back(std::make_unique<CStationObj>("STA", "HHZ"));
  // Clear(true) drops the traces but keeps the stations and the path, and resets the time units
  // text. Clear(false) also drops the stations.
  three.Clear(true);
  EXPECT_EQ(three.Count(), 0);
  EXPECT_EQ(three.m_stations.size(), 1u);
  EXPECT_STREQ(three.m_header.szTimeUnits, "Time(sec)");
  EXPECT_EQ(three.m_strPath, "x.sg2");
  three.Clear(false);
  EXPECT_TRUE(three.m_stations.empty());
}

TEST(KZWaveData, EmptyContainerAnswersZero) {
  KZ_WaveData w;
  EXPECT_EQ(w.GetNumSamples(), 0);
  EXPECT_EQ(w.GetNumSamples(3), 0);
  EXPECT_EQ(w.GetSampleInterval(), 0.0f);
  EXPECT_EQ(w.GetDelaySamples(0), 0);
  EXPECT_EQ(w.RotateToRT(), 0);
  EXPECT_EQ(w.RotateToEN(), 0);
  EXPECT_EQ(w.GetTrace(0), nullptr);
  EXPECT_STREQ(w.GetDescription(), "Waveform File");
}

// The six digits of the file name give the event number with leading zeros dropped, for example
// 000042 gives 42. A dot in the folder's name does not get in the way, and a stored number other
// than -1 takes precedence over the name.
TEST(KZWaveData, EventNumberFromTheSixDigitsOfTheName) {
  struct Case {
    const char* path;
    int stored, expected;
  } cases[] = {{"/d/012345.sg2", -1, 12345},
               {"/d/000123.sg2", -1, 123},
               {"/d.v2/000042.seg", -1, 42},
               {"/d/000123.sg2", 7, 7}};
  for (const Case& c : cases) {
    KZ_WaveData w;
    w.m_strPath = c.path;
    w.m_nEvent = c.stored;
    EXPECT_EQ(w.GetEventNumber(), c.expected) << c.path;
  }
}

TEST(KZWaveData, BackupAndRestore) {
  KZ_WaveData w;
  Fill(w, 2, 6);
  ASSERT_TRUE(w.BackupSamples());
  // Channel 1 holds 2 everywhere, so the restore must put back 2 over the 99.
  w.GetTrace(1)->m_pData[3] = 99;
  ASSERT_TRUE(w.RestoreSamples());
  EXPECT_EQ(w.GetTrace(1)->m_pData[3], 2.0f);
}

TEST(KZWaveData, DelaySamplesTruncate) {
  KZ_WaveData w;
  Fill(w, 1, 6);
  w.GetTrace(0)->m_fDelay = 0.0057;
  // A delay of 0.0057 at 0.001 per sample is 5.7 samples, truncated toward zero to 5, and -5.7 to
  // -5.
  EXPECT_EQ(w.GetDelaySamples(0), 5);
  w.GetTrace(0)->m_fDelay = -0.0057;
  EXPECT_EQ(w.GetDelaySamples(0), -5);
}

TEST(KZWaveData, RotationsTurnHorizontalsByTheStationAzimuth) {
  KZ_WaveData w;
  CStationObj station("STA", "HHZ");
  station.m_fAzimuth = 30.0f;
  w.AddTrace(MakeTrace({1, 0, 5}, 'N'));  // a lone N: removed
  w.AddTrace(MakeTrace({1, 0, 2}, 'E'));
  w.AddTrace(MakeTrace({0, 1, 3}, 'N'));
  w.AddTrace(MakeTrace({0, 0, 0}, 'Z'));
  // The azimuth comes from the station of the vertical, the fourth trace.
  w.GetTrace(3)->m_pStation = &station;
  // One E/N/Z triple is rotated, so the return is 1. The lone N before it is removed, leaving
  // three traces.
  ASSERT_EQ(w.RotateToRT(), 1);
  ASSERT_EQ(w.Count(), 3);
  // sin 30 and cos 30. Sample 0 has E = 1 and N = 0, so R = 0.5 and T = cos 30. Sample 1 has E = 0
  // and N = 1, so R = cos 30 and T = -0.5.
  const double s = 0.5, c = std::sqrt(3.0) / 2;
  EXPECT_EQ(w.GetTrace(0)->m_cComponent, 'R');
  EXPECT_EQ(w.GetTrace(1)->m_cComponent, 'T');
  // R = E sin a + N cos a, T = E cos a - N sin a.
  EXPECT_NEAR(w.GetTrace(0)->m_pData[0], s, 1e-6);
  EXPECT_NEAR(w.GetTrace(1)->m_pData[0], c, 1e-6);
  EXPECT_NEAR(w.GetTrace(0)->m_pData[1], c, 1e-6);
  EXPECT_NEAR(w.GetTrace(1)->m_pData[1], -s, 1e-6);
  EXPECT_EQ(w.RotateToRT(), 0);  // already rotated
  // Rotating back restores sample 2 (E = 2, N = 3) to within float rounding, and the labels return
  // to E and N.
  ASSERT_EQ(w.RotateToEN(), 1);
  EXPECT_NEAR(w.GetTrace(0)->m_pData[2], 2.0f, 1e-5);
  EXPECT_NEAR(w.GetTrace(1)->m_pData[2], 3.0f, 1e-5);
  EXPECT_EQ(w.GetTrace(0)->m_cComponent, 'E');

  // Without the vertical's station there is no azimuth: the triple stays as it was.
  KZ_WaveData bare;
  bare.AddTrace(MakeTrace({1}, 'E'));
  bare.AddTrace(MakeTrace({2}, 'N'));
  bare.AddTrace(MakeTrace({3}, 'Z'));
  EXPECT_EQ(bare.RotateToRT(), 0);
  EXPECT_EQ(bare.GetTrace(0)->m_pData[0], 1.0f);
}

TEST(KZWaveData, FilterIsACausalBandPass) {
  // 1 ms per sample puts the Nyquist frequency at 500.
  const int n = 4000;
  const double dt = 0.001;
  KZ_WaveData w;
  std::vector<float> inBand(n), low(n), impulse(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    // 100 lies inside the band of 50 to 200, and the 2 below it lies outside.
    inBand[i] = static_cast<float>(std::sin(2 * M_PI * 100 * i * dt));
    low[i] = static_cast<float>(std::sin(2 * M_PI * 2 * i * dt));
  }
  impulse[1000] = 1.0f;
  w.AddTrace(MakeTrace(inBand, 0, dt));
  w.AddTrace(MakeTrace(low, 0, dt));
  w.AddTrace(MakeTrace(impulse, 0, dt));
  // A band past the Nyquist frequency (500 at 1 ms) is refused and leaves the samples as
  // they were; it made every sample NaN.
  EXPECT_FALSE(w.Filter(50.0f, 600.0f));
  // A negative low corner is refused too.
  EXPECT_FALSE(w.Filter(-5.0f, 200.0f));
  EXPECT_EQ(w.GetTrace(0)->m_pData[7], inBand[7]);
  EXPECT_EQ(w.GetTrace(2)->m_pData[1000], 1.0f);
  ASSERT_TRUE(w.Filter(50.0f, 200.0f));
  // The peak is taken over the second half, after the filter's start-up response.
  auto peak = [&](int c) {
    float m = 0;
    for (int i = n / 2; i < n; ++i) m = std::max(m, std::fabs(w.GetTrace(c)->m_pData[i]));
    return m;
  };
  EXPECT_NEAR(peak(0), 1.0f, 0.05f);
  EXPECT_LT(peak(1), 0.01f);
  // A causal filter leaves every sample before the impulse at 1000 exactly zero, and the response
  // begins right after it.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(w.GetTrace(2)->m_pData[i], 0.0f) << i;
  EXPECT_NE(w.GetTrace(2)->m_pData[1001], 0.0f);
}

// Six channels of 4000 samples at 1 ms: a quiet or noisy start (first 500 samples), a
// background of +-400 from there on or silence, and a burst of 5000 in [1000, 1048), which
// ends before the smoothing of the background after the onset window reaches it.
TEST(KZWaveData, OnsetClassTable) {
  struct Case {
    int bursts, noisyStarts, silent, expected;
  } cases[] = {{6, 0, 0, 1}, {2, 0, 0, 0}, {6, 3, 0, 3}, {2, 3, 0, 2}, {6, 0, 3, 3}, {2, 0, 3, 2}};
  for (const Case& c : cases) {
    KZ_WaveData w;
    for (int ch = 0; ch < 6; ++ch) {
      std::vector<float> x(4000, 0.0f);
      const bool silent = ch < c.silent;
      for (int i = 0; i < 4000; ++i) {
        const float noise = static_cast<float>(400 * std::sin(2 * M_PI * i / 40.0));
        // Before sample 500, only the first noisyStarts channels carry the 40-sample sine. From
        // 500 on, every channel carries it except the first `silent` ones.
        if (i < 500 ? ch < c.noisyStarts : !silent) x[i] = noise;
      }
      if (ch < c.bursts)
        for (int i = 1000; i < 1048; ++i) x[i] = (i % 2 ? 5000.0f : -5000.0f);
      w.AddTrace(MakeTrace(x));
    }
    EXPECT_EQ(w.OnsetClass(1000, 0.05f, 3.0f), c.expected)
        << c.bursts << " " << c.noisyStarts << " " << c.silent;
  }
}

}  // namespace

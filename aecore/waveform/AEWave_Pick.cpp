// Picks of a waveform record: the automatic P pick of one channel, setters from other
// sources and the small waveform measures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aecore/templates/AETemplateSet.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/AEWave_Pick.h"
#include "base/numerics/KZ_TSana.h"

namespace {
// The picker's lengths, in samples at 5 MHz and above: the refined picks look at a window
// of 256 samples around the first pick, the AR noise models at the first 64 samples of the
// series or of that window, the change-point models at 50 samples at either end, a
// nine-point running median smooths the window, and the first motion compares the 5
// samples after the pick with the 5 before it.
constexpr int kWindow = 256;
constexpr int kNoiseLength = 64;
constexpr int kMaxSeries = 16396;
constexpr int kChangeNoise = 50;
constexpr int kMedianReach = 4;
constexpr int kMotionSpan = 5;

// Below 5 MHz the same samples span more time than a recorder's pre-trigger holds: 64
// samples are 32 us at 2 MHz, where 20 us of noise before the first onset is common. The
// noise model then took in the onset, found no change until the coda and put the first
// pick there, 100 us late; and 5 samples after the pick span a whole half-cycle of a
// 0.5 MHz first motion and more, so that the mean after it takes the wrong sign. There every
// length keeps the time it spans at 5 MHz (the noise model 12.8 us, the window 51.2 us,
// the first motion 1 us), with enough samples left for the AR fits.
constexpr int kFullLengthRate = 5;  // samples per microsecond
constexpr int kLeastNoiseLength = 16;

// Above 10 MHz two lengths span too little time. The first motion's 5 samples are 0.25 us
// at 20 MHz of a rise that takes 1 us and more, so that on weak channels the noise of
// those few samples decided the sign. And a refined pick is taken for an earlier onset
// when it lies more than the running median's span (8 samples) before the first pick: at
// 20 MHz that is 0.4 us, within which the noise model's pick on the slowly rising start of
// a weak onset wanders: first motions of 8 times the noise had twice as many picks 3
// samples or more early as now. Both keep the time they span at 10 MHz (0.5 us and
// 0.8 us). The windows, the noise models and the median keep their samples: scaled up
// with the rate they made the picks no better and lost located events (measured at
// 20 MHz).
constexpr int kShortestSpanRate = 10;  // samples per microsecond

struct PickLengths {
  int window, noise, changeNoise, medianReach, motionSpan;
  // How far before the first pick a refined pick must lie to be taken as an earlier onset.
  int earlier;
};

PickLengths LengthsAt(int rate) {
  if (rate > kShortestSpanRate) {
    auto timed = [rate](int samples) {
      return std::min(samples * rate / kShortestSpanRate, kNoiseLength);
    };
    return {kWindow,      kNoiseLength,       kChangeNoise,
            kMedianReach, timed(kMotionSpan), timed(2 * kMedianReach)};
  }
  if (rate >= kFullLengthRate || rate <= 0)
    return {kWindow, kNoiseLength, kChangeNoise, kMedianReach, kMotionSpan, 2 * kMedianReach};
  const double share = static_cast<double>(rate) / kFullLengthRate;
  auto scaled = [share](int samples, int least) {
    return std::max(least, static_cast<int>(std::lround(samples * share)));
  };
  const int noise = scaled(kNoiseLength, kLeastNoiseLength);
  const int reach = scaled(kMedianReach, 1);
  return {noise * (kWindow / kNoiseLength),
          noise,
          scaled(kChangeNoise, kLeastNoiseLength),
          reach,
          scaled(kMotionSpan, 1),
          2 * reach};
}

// The dither keeps the AR fits from degenerating on flat, quantised stretches; it has no
// other purpose, so it is kept well below the channel's own noise. A fixed 100 counts
// buried every onset below a few hundred counts and turned quiet records into late picks
// of the wrong polarity. A quarter of the noise raises it by 3 % (measured on quiet
// records: a larger share makes the weakest first motions late, a smaller one gains
// nothing). The floor is the spread of the rounding error of a one-count quantiser,
// 1 / sqrt(12): less leaves records of a fraction of a count of noise, mostly equal
// samples, to degenerate fits and picks hundreds of samples off. Noise of 400 counts and
// more gets the table's full 100 counts.
constexpr double kDitherShare = 0.25;
constexpr double kDitherFloor = 0.3;
constexpr double kDitherMax = 100.0;

// Scale of the dither table (100 counts) for a channel whose series starts at x: from the
// standard deviation of the noise segment the first pick models (taken relative to the
// channel's level, so that an offset leaves it to the last bit).
float DitherScale(const std::int16_t* x, int length, int level) {
  double mean = 0.0;
  for (int i = 0; i < length; ++i) mean += x[i] - level;
  mean /= length;
  double var = 0.0;
  for (int i = 0; i < length; ++i) var += (x[i] - level - mean) * (x[i] - level - mean);
  const double sd = std::sqrt(var / length);
  return static_cast<float>(std::clamp(kDitherShare * sd, kDitherFloor, kDitherMax) / kDitherMax);
}

// The dither is drawn from the channel itself, so that the same file gives the same picks
// every time, whatever was picked or drawn before: its seed comes from the channel's
// samples relative to its level (so that a recorder's offset does not draw another
// dither) and its number, and each sample of the record has its own value, whatever range
// a pick looks at.
std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t ChannelSeed(const std::int16_t* x, int n, int level, int c) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over the samples
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint16_t>(x[i] - level);
    h = (h ^ (v & 0xFF)) * 0x100000001B3ull;
    h = (h ^ (v >> 8)) * 0x100000001B3ull;
  }
  return Mix(h ^ static_cast<std::uint64_t>(c));
}

// A unit Gaussian deviate for sample k (Box-Muller on two uniforms of the sample's own).
double GaussAt(std::uint64_t seed, std::int64_t k) {
  constexpr std::uint64_t kStep = 0x9E3779B97F4A7C15ull;
  const std::uint64_t a = Mix(seed + static_cast<std::uint64_t>(2 * k + 1) * kStep);
  const std::uint64_t b = Mix(seed + static_cast<std::uint64_t>(2 * k + 2) * kStep);
  const double u1 = static_cast<double>((a >> 11) + 1) / 9007199254740992.0;  // (0, 1]
  const double u2 = static_cast<double>(b >> 11) / 9007199254740992.0;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}
}  // namespace

int AE_ChannelLevel(const std::int16_t* x, int n) {
  if (n <= 0) return 0;
  std::vector<std::int16_t> sorted(x, x + n);
  auto middle = sorted.begin() + (n - 1) / 2;
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

void CAEWave::FillDither(std::uint64_t seed, int first, int n) {
  n = std::min(n, static_cast<int>(m_pDither.size()));
  for (int i = 0; i < n; ++i) m_pDither[i] = static_cast<float>(100.0 * GaussAt(seed, first + i));
}

int CAEWave::AutoPick(int c, int startPick, int o, int end, const AEPickOptions* options) {
  const float f = options ? options->fPolarityFactor : 3.0f;
  CAETemplateSet* templates = options ? options->pTemplates : nullptr;
  const int channels = GetNumChannels();
  const int N = m_pHeader->nSamples;
  const int rate = m_pHeader->nRate;
  const PickLengths len = LengthsAt(rate);
  if (c < 0 || c >= channels || N <= 0 || o < 0 || o >= N ||
      m_pSamples.size() < static_cast<std::size_t>(channels) * N)
    return 0;
  const std::int16_t* x = m_pSamples.data() + static_cast<std::size_t>(c) * N + o;
  int e = end >= 1 ? std::min(end, N - 1) : N - 1;
  int n = std::min(e - o - 24, kMaxSeries);
  // The refined picks need a whole window beyond the noise segment.
  if (n < len.window + 1) return 0;

  // A flat channel (a dead sensor) has no onset; the dither alone would give it a pick.
  if (std::all_of(x + 1, x + n, [x](std::int16_t v) { return v == x[0]; })) {
    m_nAicFirst = len.noise - 1;
    m_nAicLast = n - len.noise;
    return 0;
  }
  // Every sample is taken relative to the channel's level: a recorder's offset then
  // changes nothing the picker computes, to the last bit.
  const int level = AE_ChannelLevel(x - o, N);
  const float scale = DitherScale(x, len.noise, level);
  FillDither(ChannelSeed(x - o, N, level, c), o, n);
  KZ_Ary_& series = *m_pSeries;
  for (int i = 0; i < n; ++i) series[i + 1] = (x[i] - level + scale * m_pDither[i]) * 0.01;
  KZ_TSana::RemoveMean(&series, n, n / 4);

  const bool supplied = startPick >= 1;
  int P = 0;
  double q = 0.0;
  if (supplied) {
    P = startPick;
  } else {
    m_nAicFirst = len.noise - 1;
    m_nAicLast = n - len.noise;
    // Asked for, the change point between a noise and a signal model of the chosen order
    // places the first pick; the noise-model picker still decides whether there is an
    // onset at all and gives the signal-to-noise ratio.
    int changePoint = -1;
    if (options && options->bChangePoint && options->nAROrder > 0) {
      const int split = m_AR.PickChangePointAIC(&series, n, options->nAROrder, 1, len.changeNoise,
                                                n - len.changeNoise, n, m_pAic.data(), 1);
      if (split >= 0) changePoint = split + len.changeNoise - 1;
    }
    if (m_AR.PickOnsetAIC(&series, n, len.noise, &P, &q, m_pErrNoise.get(), m_pAic.data()) != 0)
      return 0;
    if (changePoint > 0) P = changePoint;
  }

  int w = std::max(P - len.window / 2, 1);
  if (w + len.window > n) w = n - len.window;
  m_nAicFirst = w + len.noise;
  m_nAicLast = w + len.window - len.noise - 1;
  std::memmove(&series[1], &series[w], len.window * sizeof(double));
  KZ_TSana::MedianFilter(&series, len.window, len.medianReach);
  KZ_TSana::RemoveMean(&series, len.window, len.window);
  int p1 = 0, p2 = 0, none1 = 1, none2 = 1;
  double q1 = 0.0, q2 = 0.0;
  m_AR.AutoPickOnset(&series, len.window, len.noise, &p1, &q1, &none1, &p2, &q2, &none2,
                     m_pErrNoise.get(), m_pErrSignal.get(), m_pAic.data());
  if (!none1 || !none2) {
    p1 += w - 1;
    p2 += w - 1;
    bool replaced = false;
    // The running median lifts the samples up to its reach before an onset towards it,
    // and the refined picks' models look at those lifted samples: a refined pick that lies
    // within the median's span (twice its reach; above 10 MHz, the time that spans at
    // 10 MHz) before the first pick shows the filter, not an earlier onset. Taken as
    // earlier, such picks put 1 to 3 % of the picks on channels of 1000 counts and more 3
    // to 9 samples before their onsets. The noise model's pick alone splits where a
    // fluctuation of the smoothed noise happens to lie: it is taken for an earlier onset
    // only where the two-model pick (when there is one) sees one too. Alone it put one
    // pick in a few thousand 9 to 11 samples early, on channels of thousands of counts, by
    // the draw of the dither.
    const int candidate = supplied ? 99999 : P - len.earlier;
    if (!none1 && p1 < candidate && (none2 || p2 < candidate)) {
      P = p1;
      q = q1;
      replaced = true;
    }
    if (!none2 && p2 < (replaced || supplied ? P : candidate)) {
      P = p2;
      q = q2;
      replaced = true;
    }
    if (!replaced && !supplied && P >= w + len.noise && P <= w + len.window - len.noise)
      m_AR.PickQualityRatio(&series, len.window, len.noise, P - w + 1, &q, m_pErrSignal.get());
  }

  // First motion from the raw samples, each relative to the sample at the pick. The
  // amplitude is the first extreme's height above the level before the onset (the mean of
  // the samples before the pick), whatever level the recorder adds.
  std::int16_t polarity = 0;
  float amplitude = 0.0f, rise = 0.0f;
  const int span = len.motionSpan;
  if (P > span && P < n - span) {
    const int at0 = x[P];
    int before = 0, after = 0;
    for (int j = 1; j <= span; ++j) {
      before += x[P - j] - at0;
      after += x[P + j] - at0;
    }
    const float b = before / static_cast<float>(span);
    const float a = after / static_cast<float>(span);
    if (a - b > f * std::fabs(b))
      polarity = 1;
    else if (b - a > f * std::fabs(b))
      polarity = -1;
    float extreme = b;
    int at = P;
    if (polarity != 0) {
      for (int k = P + 1; k < n; ++k) {
        const float v = static_cast<float>(x[k] - at0);
        if (polarity > 0 ? v > extreme : v < extreme) {
          extreme = v;
          at = k;
        } else if (k > at + span) {
          break;
        }
      }
    }
    amplitude = extreme - b;
    rise = rate != 0 ? static_cast<float>(at - P) / rate : 0.0f;
  }

  if (templates && templates->GetCount() > 0) {
    const int W = templates->m_nWindow, L = templates->m_nLag;
    const int first = P - W / 2 - L;
    const int count = W + 2 * L + 2;
    if (first >= 0 && o + first + count <= N) {
      std::vector<float> copy(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) copy[i] = static_cast<float>(x[first + i] - level);
      int shift = 0, pol = 0;
      float amp = 0.0f, rs = 0.0f, score = 0.0f;
      if (templates->Match(copy.data(), W / 2 + L, &shift, &pol, &amp, &rs, &score) != -1) {
        P += shift;
        amplitude = std::fabs(amplitude) * pol;
        polarity = static_cast<std::int16_t>(pol);
        rise = rs;
        q = score;
      }
    }
  }

  const int pick = P + o;
  m_nLastPick = pick;
  m_nLastChannel = c;
  m_pPickTime[c] = rate != 0 ? static_cast<float>(pick) / rate : 0.0f;
  m_pPickAmp[c] = amplitude;
  m_pPickSN[c] = static_cast<float>(std::min(q, 50.0));  // the catalogue keeps S/N up to 50
  m_pPolarity[c] = polarity;
  m_pPickRise[c] = rise;
  return pick;
}

void CAEWave::SetPick(int sample, float amplitude, float rise, float sn, std::int16_t polarity,
                      int channel) {
  if (channel < 0 || channel >= static_cast<int>(m_pPickTime.size())) return;
  const int rate = m_pHeader->nRate;
  m_pPickTime[channel] = rate != 0 ? static_cast<float>(sample) / rate : 0.0f;
  m_pPickAmp[channel] = amplitude;
  m_pPickRise[channel] = rise;
  m_pPickSN[channel] = sn < 50.0f ? sn : 50.0f;
  m_pPolarity[channel] = polarity;
}

void CAEWave::SetPicks(const float times[], const float amplitudes[], const float rises[],
                       const float sn[], const std::int8_t polarities[],
                       const std::int8_t sensors[], int n) {
  const int channels = static_cast<int>(m_pPickTime.size());
  for (int k = 0; k < n; ++k) {
    const int c = sensors[k];
    if (c < 0 || c >= channels) continue;  // a damaged record names no channel of ours
    m_pPickTime[c] = times[k];
    m_pPickAmp[c] = amplitudes[k];
    m_pPickRise[c] = rises[k];
    m_pPickSN[c] = sn[k];
    m_pPolarity[c] = polarities[k];
    m_pArrival[c] = k;
  }
}

int CAEWave::SetPicksFromRecord(const AEHRecord& rec) {
  // The record holds 32 arrivals whatever the channel count.
  const int n = std::min(GetNumChannels(), AEH_MAX_SENSORS);
  SetPicks(rec.fTime, rec.fAmp, rec.fRise, rec.fSN, rec.nPolarity, rec.nSensor, n);
  return 1;
}

float CAEWave::GetPickSample(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(m_pPickTime.size())) return 0.0f;
  return m_pPickTime[channel] * m_pHeader->nRate;
}

bool CAEWave::CheckWaveform(int flag) const {
  if (flag == 0) return true;
  const int channels = GetNumChannels();
  const int n = m_pHeader->nSamples;
  if (channels <= 0 || n <= 0 || m_pSamples.size() < static_cast<std::size_t>(channels) * n)
    return false;
  int noisy = 0, alive = 0;
  for (int c = 0; c < channels; ++c) {
    const std::int16_t* x = m_pSamples.data() + static_cast<std::size_t>(c) * n;
    // Peak to peak of the samples from `first` up to `end`, or `none` when there are none.
    auto span = [x](int first, double end, int none) {
      int lo = 32767, hi = -32768;
      bool any = false;
      for (int k = first; k < end; ++k) {
        lo = std::min<int>(lo, x[k]);
        hi = std::max<int>(hi, x[k]);
        any = true;
      }
      return any ? hi - lo : none;
    };
    const int noise = span(0, 0.05 * n, -60000);
    const int signal = span(static_cast<int>(0.2 * n), 0.95 * n, 0);
    if (signal >= 20) ++alive;
    if (signal < 2 * noise) ++noisy;
  }
  return noisy < channels / 2 && alive > channels / 4;
}

float CAEWave::PeakToPeak(int channel) const {
  const int channels = GetNumChannels();
  const int n = m_pHeader->nSamples;
  if (channel < 0 || channel >= channels || n <= 0 ||
      m_pSamples.size() < static_cast<std::size_t>(channels) * n)
    return static_cast<float>(m_pHeader->nMax - m_pHeader->nMin);
  auto first = m_pSamples.begin() + static_cast<std::ptrdiff_t>(channel) * n;
  auto [lo, hi] = std::minmax_element(first, first + n);
  return static_cast<float>(*hi - *lo);
}

float CAEWave::NoiseSum(int channel) const {
  const int channels = GetNumChannels();
  const int n = m_pHeader->nSamples;
  if (channel < 0 || channel >= channels ||
      m_pSamples.size() < static_cast<std::size_t>(channels) * n)
    return 0.0f;
  double absSum = 0.0, sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const int v = m_pSamples[static_cast<std::size_t>(channel) * n + k];
    absSum += std::abs(v);
    sum += v;
  }
  return static_cast<float>(absSum - sum);
}

bool CAEWave::IsPulseShot(int channel, int index) const {
  const int channels = GetNumChannels();
  const int n = m_pHeader->nSamples;
  if (channel < 0 || channel >= channels || n < 200 ||
      m_pSamples.size() < static_cast<std::size_t>(channels) * n)
    return false;
  const std::int16_t* x = m_pSamples.data() + static_cast<std::size_t>(channel) * n;
  int peak = -32768;
  for (int k = std::max(index, 0); k < std::min(index + 20, n); ++k)
    peak = std::max<int>(peak, x[k]);
  long head = 0, tail = 0;
  for (int k = 0; k < 200; ++k) {
    head += std::abs(x[k]);
    tail += std::abs(x[n - 200 + k]);
  }
  return peak > 20000 && head / 200 < 1000 && tail / 200 < 3000;
}

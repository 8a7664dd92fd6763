// From a waveform record to a located catalogue event: source parameters (corner
// frequency and magnitudes), picking and location of one event, and its full processing.
// These operations of the waveform record fill the catalogue engine's current record.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/templates/AETemplateSet.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/AEWave_Pick.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "base/numerics/KZ_TSanaAR.h"
#include "platform/Strings.h"

namespace {

int Samples(const CAEWave& w) { return w.m_pHeader ? w.m_pHeader->nSamples : 0; }
int Channels(const CAEWave& w) { return w.m_pHeader ? w.m_pHeader->nChannels : 0; }
float Rate(const CAEWave& w) { return w.m_pHeader ? static_cast<float>(w.m_pHeader->nRate) : 0.0f; }

const std::int16_t* Channel(const CAEWave& w, int c) {
  return w.m_pSamples.data() + static_cast<std::size_t>(c) * Samples(w);
}

// Largest minus smallest sample of channel c over [a, b); `empty` when the span is empty.
int Range(const CAEWave& w, int c, int a, int b, int empty) {
  a = std::max(a, 0);
  b = std::min(b, Samples(w));
  if (a >= b) return empty;
  const std::int16_t* x = Channel(w, c);
  auto [lo, hi] = std::minmax_element(x + a, x + b);
  return *hi - *lo;
}

// The corner of a log10 spectrum given at the frequencies i / NF of half the sampling rate
// (i = 0 .. NF), in those units of index, or -1 where the window cannot resolve one. A
// resonant signal has its corner at the spectrum's peak (the first largest value). An
// isolated source pulse has none: a Brune source seen by a velocity sensor,
// A (1 - wc t) exp(-wc t), is the impulse response of a double pole, so its autoregressive
// spectrum is a low-pass one, 1 / (w^2 + wc^2)^2, flat up to the corner wc and falling
// beyond. Its largest value lies at the zero frequency, the spectrum's lower bound, and the
// corner is where it has fallen to a quarter of that level, interpolated between the two
// bins around the crossing.
// A window of W samples holds half a period of the frequency NF / W (in index units); a
// corner below that is no property of the signal but of the window's shortness (a window
// of 20 samples fits an AR model that only falls), and a spectrum that never falls to the
// quarter level, or is not finite, has no corner at all.
// A maximum that the window cannot resolve (at the zero frequency and fallen to a quarter
// below NF / W, or itself below NF / W) says nothing of the signal either: at a high S/N the
// least-squares fit of a nearly noise-free resonance, of an order above the resonance's
// own, spends its spare roots on the noise, and one of them lies next to z = 1 (a ringing
// wavelet of 0.3 MHz at 4 MHz came out so on a third of its arrivals, at 2 MHz on most).
// There the corner is read from the frequencies the window resolves: the resonance, their
// largest value where it lies above the lowest of them and is a peak; a spectrum that only
// falls over them has no corner the window resolves.
// A maximum on NF / W itself, the edge of what the window resolves, is no corner either: a
// source whose corner lies below that edge (0.03 MHz in a 10 us window) has its spectrum
// fall from the zero frequency, and the resolved frequencies' largest value is then the
// first of them, whatever the corner below it. Only a maximum beyond the edge, with a
// resolved frequency on either side, is a peak the window shows.
double SpectralCorner(const double* logS, int NF, int W) {
  int k = 0;
  double best = -1e10;
  for (int i = 0; i < NF; ++i) {
    if (!std::isfinite(logS[i])) return -1;
    if (logS[i] > best) {
      best = logS[i];
      k = i;
    }
  }
  const double lowest = static_cast<double>(NF) / W;
  // The largest value above the lowest resolved frequency, where it is a peak.
  const auto resolvedPeak = [logS, NF, lowest]() -> double {
    const int from = static_cast<int>(std::ceil(lowest));
    int top = from;
    for (int i = from; i < NF; ++i)
      if (logS[i] > logS[top]) top = i;
    return top > from && logS[top] >= logS[top + 1] ? top : -1;
  };
  if (k > 0) return k > lowest ? k : resolvedPeak();
  const double level = best - std::log10(4.0);
  for (int i = 1; i <= NF; ++i)
    if (logS[i] <= level) {
      const double corner = i - (level - logS[i]) / (logS[i - 1] - logS[i]);
      return corner >= lowest ? corner : resolvedPeak();
    }
  return -1;
}

}  // namespace

void CAEWave::IntegrateSeries(float x[], int n, float w) {
  if (n < 1) return;
  float a = 0.1f * w;
  float D = a * a + 7.58519983291626f * a + 12.0f;
  float c0 = 6.0f * w / D;
  float c1 = (24.0f - 10.0f * a * a) / D;
  float c2 = (7.58519983291626f * a - 12.0f - a * a) / D;
  std::vector<float> u(x, x + n);
  // The recursion carries the step x[k] - x[k-1] forward; started from x[1] = 0 it would
  // add c0 (u[0] + u[1]) less to every step, a ramp that grows with the pre-trigger and
  // the noise at the first two samples and soon outweighs the first motion read at the
  // pick. It starts as the trapezoidal integral it is: x[1] = w/2 (u[0] + u[1]).
  x[0] = 0.0f;
  if (n > 1) x[1] = c0 * (u[0] + u[1]);
  for (int k = 2; k < n; ++k) x[k] = c0 * (u[k] - u[k - 2]) + c1 * x[k - 1] + c2 * x[k - 2];
}

int CAEWave::SourceParameters(CAEHypo* hypo) {
  if (!hypo) return 0;
  AEHRecord& rec = hypo->m_Rec;
  rec.fFc = 0.0f;
  // Not estimated until it is: a magnitude of 0 would count as a (large) real one, and
  // one left from earlier picks would stand for these.
  rec.fMw = rec.fMw2 = AEH_MAG_UNKNOWN;
  m_strSourceNote = "Mw and Fc unknown: fewer than 5 arrivals";
  if (rec.nArrivals < 5 || !m_pHeader) return 0;
  m_strSourceNote = "Mw and Fc unknown: no arrival's window lies inside the record and sees "
                    "the sensor at an incidence cosine of 0.25 or more";
  const float r = Rate(*this);
  const int N = Samples(*this);
  // The analysed window must fit the work arrays.
  const int W = std::min(static_cast<int>(r * hypo->m_fMwFcWindow), AEW_WORK_SIZE / 2 - 2);
  const int NF = 2 * W;
  const int K = hypo->m_nAROrder;
  if (W < 2 || N < 1) return 0;
  std::vector<float> buffer(N);
  std::vector<float> amps, freqs;
  KZ_TSanaAR ar;
  KZ_Ary_ series(W), coef(std::max(K, 1) + 1);
  if (m_pSpectrum.size() < static_cast<std::size_t>(NF + 1)) m_pSpectrum.resize(NF + 1);
  int n = std::min(static_cast<int>(rec.nArrivals), AEH_MAX_SENSORS);
  // The event begins at its first pick: what lies before is the recorder's level (its DC
  // offset) and noise. Integrated as it stands, a level of a few counts grows into a ramp
  // over the pre-trigger and the window that outweighs the first motion; taken off, the
  // integral of the samples before the first pick is 0, so neither the level nor the noise
  // there reaches the amplitude read in the window.
  int first = N;
  for (int j = 0; j < n; ++j)
    first = std::min(first, static_cast<int>(std::max(r * rec.fTime[j], 0.0f)));
  for (int j = 0; j < n; ++j) {
    int s = rec.nSensor[j];
    if (s < 0 || s >= Channels(*this)) continue;
    int i0 = static_cast<int>(std::max(r * rec.fTime[j], 0.0f));
    if (i0 + W > N) continue;
    float cosA = 0.0f, dist = 0.0f;
    if (!hypo->GetSensorIncidence(s, &cosA, &dist) || cosA < 0.25f) continue;
    float g = std::pow(dist, hypo->m_fRNormal) * (hypo->m_pSensorGain[s] * 1e6f);
    if (hypo->m_nMwFcSensCorr == 1 || hypo->m_nMwFcSensCorr == 2) g = g / (cosA * cosA);
    const std::int16_t* x = Channel(*this, s);
    const int quiet = first > 0 ? first : i0;
    // The level before the first pick, summed from the channel's whole-count level so
    // that an offset changes no bit of what follows.
    const int whole = AE_ChannelLevel(x, N);
    double level = 0.0;
    for (int i = 0; i < quiet; ++i) level += x[i] - whole;
    if (quiet > 0) level /= quiet;
    for (int i = 0; i < N; ++i) buffer[i] = static_cast<float>((x[i] - whole - level) * g);
    for (int i = 1; i <= W; ++i) series[i] = buffer[i0 + i - 1];
    KZ_TSana::RemoveMean(&series, W, W);
    int p = 0;
    double sig2 = 0.0;
    ar.FitMinAIC(&series, W, &coef, &p, &sig2, K);
    KZ_TSanaAR::Spectrum(&coef, p, nullptr, 0, sig2, m_pSpectrum.data(), NF, false, true);
    const double corner = SpectralCorner(m_pSpectrum.data(), NF, W);
    IntegrateSeries(buffer.data(), N, 1e-6f / r);
    auto [lo, hi] = std::minmax_element(buffer.begin() + i0, buffer.begin() + i0 + W);
    const float amplitude = (std::max(0.0f, *hi) - std::min(0.0f, *lo)) * 0.5f;
    amps.push_back(amplitude);
    // A flat window (a dead channel, the zeros of a short file) has no spectrum to read.
    if (corner >= 0 && amplitude > 0)
      freqs.push_back(static_cast<float>(corner * 0.5 * r / NF));
  }
  int used = static_cast<int>(amps.size());
  if (used == 0) return 0;
  double sumA = 0, sumA2 = 0;
  for (int i = 0; i < used; ++i) {
    sumA += amps[i];
    sumA2 += static_cast<double>(amps[i]) * amps[i];
  }
  double A = sumA / used, q = std::sqrt(sumA2) / used;
  if (used > 2) A = KZ_MedianF(amps.data(), used);
  // The corner frequency of the arrivals whose window resolves one; unknown (0) when
  // fewer than half of them do, as the rest then says more about the window than the
  // source.
  const int resolved = static_cast<int>(freqs.size());
  double F = 0;
  if (resolved > 0 && 2 * resolved >= used) {
    double sumF = 0;
    for (float f : freqs) sumF += f;
    F = resolved > 2 ? KZ_MedianF(freqs.data(), resolved) : sumF / resolved;
  }
  // An amplitude of 0 (flat channels, the zeros a short file leaves) has no magnitude: it
  // is the unknown one, as with too few arrivals, never -inf.
  const auto magnitude = [](double a) {
    const double m = a > 0 ? std::log10(a * 1e-6 * 1e-8) + 3.0 : HUGE_VAL;
    return std::isfinite(m) ? static_cast<float>(m) : AEH_MAG_UNKNOWN;
  };
  rec.fMw = magnitude(A);
  rec.fMw2 = magnitude(q);
  rec.fFc = std::isfinite(F) && F > 0 ? static_cast<float>(F) : 0.0f;
  m_strSourceNote.clear();
  if (rec.fMw == AEH_MAG_UNKNOWN)
    m_strSourceNote = plat::Format("Mw unknown: the amplitude of the %d arrivals used is 0", used);
  if (rec.fFc == 0.0f)
    m_strSourceNote += plat::Format(
        "%sFc unknown: %d of %d arrivals have a corner that their %d-sample window "
        "resolves (above %.3f MHz; a spectral maximum at that edge is no corner)",
        m_strSourceNote.empty() ? "" : "; ", resolved, used, W, 0.5 * r / W);
  return used;
}

void CAEWave::CopyDateTime(AEHRecord& rec) const {
  const AEWHeader& h = *m_pHeader;
  rec.nYear = static_cast<std::uint8_t>(h.nYear & 0xFF);
  rec.nMonth = static_cast<std::uint8_t>(h.nMonth & 0xFF);
  rec.nDay = static_cast<std::uint8_t>(h.nDay & 0xFF);
  rec.nHour = static_cast<std::uint8_t>(h.nHour & 0xFF);
  rec.nMinute = static_cast<std::uint8_t>(h.nMinute & 0xFF);
  rec.nSecond = static_cast<std::uint8_t>(h.nSecond & 0xFF);
  rec.nTimeSec = h.nSec;
  rec.nTimeUs = h.nUsec;
}

namespace {

void SetArrivalsFromPicks(CAEWave& wave, CAEHypo& hypo) {
  int n = std::min({hypo.m_nSensors, Channels(wave), AEH_MAX_SENSORS});
  for (int k = 0; k < n; ++k)
    hypo.SetArrival(wave.m_pPickTime[k], wave.m_pPickAmp[k], wave.m_pPickRise[k], wave.m_pPickSN[k],
                    static_cast<std::uint8_t>(wave.m_pPolarity[k] & 0xFF), k);
}

}  // namespace

int CAEWave::PickAll(CAEHypo* hypo, int start, int end, int check) {
  if (!hypo) return 0;
  if (!m_pHeader) return 0;
  AEHRecord& rec = hypo->m_Rec;
  const int N = Samples(*this), C = Channels(*this);
  const float r = Rate(*this);
  int endp = (end >= 1 && end < N - 1) ? end : N - 1;
  rec = AEHRecord{};
  if (check != 0 && !CheckWaveform(check)) {
    m_pHeader->nStatus = -1;
    return 0;
  }
  if (start < 1 && endp > N - 4) {
    // Onset region: the strongest rise of the mean absolute amplitude over all channels.
    float best = 2.0f;
    int position = N;
    // Magnitudes are taken from the channel's level: from 0 a recorder's offset of 40
    // counts would outweigh noise of 10 and damp every rise.
    for (int c = 0; c < C; ++c) {
      const std::int16_t* x = Channel(*this, c);
      if (N < 151) break;
      const int level = AE_ChannelLevel(x, N);
      const auto mag = [x, level](int i) { return std::abs(x[i] - level); };
      float pre = 0.0f, post = 0.0f;
      for (int i = 0; i < 100; ++i) pre += mag(i);
      for (int i = 100; i < 150; ++i) post += mag(i);
      for (int k = 100; k <= N - 51; ++k) {
        if (k > 100) {
          pre += mag(k - 1) - mag(k - 101);
          post += mag(k + 49) - mag(k - 1);
        }
        float ratio = (post / 50) / (pre / 100);
        if (ratio > best) {
          best = ratio;
          position = k;
        }
      }
    }
    if (position > 0 && position < N) {
      start = std::max(position - 128, 0);
      endp = std::min(N - 1, start + 512);
    }
  }
  AEPickOptions options{hypo->m_fMecAcri, hypo->m_pTemplates};
  for (int c = 0; c < C; ++c) AutoPick(c, 0, start, endp, &options);
  SetArrivalsFromPicks(*this, *hypo);
  float residuals[AEH_MAX_SENSORS] = {};
  hypo->Locate(residuals, -1);
  CopyDateTime(rec);

  const int sensors = std::min({hypo->m_nSensors, C, AEH_MAX_SENSORS});
  int count = rec.nArrivals;
  if (count >= 5 && count < hypo->m_nSensors) {
    bool any = false;
    for (int j = count; j < sensors; ++j) {
      int s = rec.nSensor[j];
      rec.fSN[j] = 0.0f;
      rec.nPolarity[j] = 0;
      if (s < 0 || s >= C || Range(*this, s, 0, N, 0) < 300) continue;
      float t = std::max((rec.fTime[j] - residuals[j]) * r, 0.0f);
      if (AutoPick(s, static_cast<int>(t), 0, -1, nullptr)) {
        rec.fTime[j] = m_pPickTime[s];
        rec.fSN[j] = m_pPickSN[s];
        rec.nPolarity[j] = static_cast<std::int8_t>(m_pPolarity[s] & 0xFF);
        any = true;
      }
    }
    if (any) hypo->Locate(residuals, -1);
  }
  count = rec.nArrivals;
  if (count > 3) {
    int bad = 0;
    int m = static_cast<int>(std::max(r * rec.fT0, 0.0f));
    for (int j = 0; j < count; ++j) {
      int s = rec.nSensor[j];
      int k = static_cast<int>((rec.fTime[j] - residuals[j]) * r);
      if (k < 10 || k > N - 10 || s < 0 || s >= C) {
        ++bad;
        continue;
      }
      int pre = Range(*this, s, m, k, -60000);
      int post = Range(*this, s, k, std::min(k + 100, N), 0);
      if (pre > post / 2) ++bad;
    }
    if (bad > count - 4) rec.nArrivals = 0;
  }
  // "Located" only for a location: not for a method that gave up with arrivals left, nor
  // for a solution outside the specimen.
  rec.nFlags = hypo->IsLocated(rec) ? AEH_FLAG_LOCATED : 0;
  CopyDateTime(rec);
  rec.nIndex = m_nEvent;
  return rec.nArrivals;
}

int CAEWave::ProcessEvent(CAEHypo* hypo, int start, int end, int check) {
  if (!hypo) return 0;
  if (!m_pHeader) return 0;
  const int N = Samples(*this), C = Channels(*this);
  const float r = Rate(*this);
  AEHRecord& rec = hypo->m_Rec;
  int count = PickAll(hypo, start, end, check);
  if (count < 4 && 0.7 * N > start)
    count = PickAll(hypo, static_cast<int>(start + 0.1 * N), end, check);
  // The picks the waveform shows go with the record that is kept: a later pass that picks
  // in the coda and loses is not what the stored location used.
  struct Picks {
    std::vector<float> time, amp, sn, rise;
    std::vector<std::int16_t> polarity;
  };
  const auto picks = [this] {
    return Picks{m_pPickTime, m_pPickAmp, m_pPickSN, m_pPickRise, m_pPolarity};
  };
  AEHRecord best = rec;
  Picks bestPicks = picks();
  int bestCount = rec.nArrivals;
  for (int pass = 0; pass < 10 && rec.nArrivals >= 4 && rec.nArrivals <= C - 3; ++pass) {
    int s0 = static_cast<int>(r * rec.fT0);
    int e0 = s0 + 32;
    for (int k = 0; k < std::min(hypo->m_nSensors, AEH_MAX_SENSORS); ++k) {
      float t, dx, dy, dz;
      hypo->TravelTimeDeriv(k, &t, &dx, &dy, &dz);
      e0 = std::max(e0, static_cast<int>((rec.fT0 + t) * r) + s0 + 32);
    }
    PickAll(hypo, s0, e0, check);
    if (rec.nArrivals > bestCount) {
      best = rec;
      bestPicks = picks();
      bestCount = rec.nArrivals;
    }
  }
  rec = best;
  m_pPickTime = std::move(bestPicks.time);
  m_pPickAmp = std::move(bestPicks.amp);
  m_pPickSN = std::move(bestPicks.sn);
  m_pPickRise = std::move(bestPicks.rise);
  m_pPolarity = std::move(bestPicks.polarity);

  // Template picks for the sensors without a first motion.
  const CAETemplateSet* set = hypo->m_pTemplates;
  if (set && set->GetCount() > 0) {
    const int W = set->m_nWindow, L = set->m_nLag;
    const int len = W + 2 * L + 2;
    std::vector<float> copy(std::max(len, 0));
    bool any = false;
    const int sensors = std::min({hypo->m_nSensors, C, AEH_MAX_SENSORS});
    for (int k = 0; k < sensors; ++k) {
      if (m_pPolarity[k] != 0) continue;
      // After the location the slots are no longer in sensor order: the pick goes into
      // the slot that holds sensor k, so that no other sensor's arrival is overwritten.
      int slot = 0;
      while (slot < sensors && rec.nSensor[slot] != k) ++slot;
      if (slot == sensors) continue;
      float t, dx, dy, dz;
      hypo->TravelTimeDeriv(slot, &t, &dx, &dy, &dz);
      int i0 = static_cast<int>((rec.fT0 + t) * r);
      int from = i0 - W / 2 - L;
      if (len < 1 || from < 0 || from + len > N) continue;  // the copy must lie inside the channel
      const std::int16_t* x = Channel(*this, k);
      const int level = AE_ChannelLevel(x, N);  // as the picker compares its copies
      for (int i = 0; i < len; ++i) copy[i] = static_cast<float>(x[from + i] - level);
      int shift = 0, pol = 0;
      float amp = 0, rise = 0, score = 0;
      if (set->Match(copy.data(), W / 2 + L, &shift, &pol, &amp, &rise, &score) != -1) {
        rec.fTime[slot] = (i0 + shift) / r;
        rec.fAmp[slot] = amp;
        rec.fRise[slot] = rise;
        rec.fSN[slot] = score;
        rec.nPolarity[slot] = static_cast<std::int8_t>(pol & 0xFF);
        any = true;
      }
    }
    if (any) hypo->LocateCurrent();
  }
  SourceParameters(hypo);
  hypo->FocalMechanism(-1);
  return rec.nArrivals;
}

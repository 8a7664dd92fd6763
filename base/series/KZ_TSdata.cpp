#include "base/series/KZ_TSdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/plot/KZ_Pal1C.h"
#include "base/plot/KZ_PolyPlot.h"
#include "base/types/KZ_TextParse.h"
#include "platform/CDC.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"

namespace {

// The per-sample steps of the curves' loops are small lambdas; inlined, a loop over a
// million samples costs a fraction of what a call per step does.
#if defined(__GNUC__)
#define TV_INLINE __attribute__((always_inline))
#else
#define TV_INLINE
#endif

// A channel on the chain of formulas being evaluated.
struct FormulaPath {
  int channel;
  const FormulaPath* up;
};

bool OnPath(const FormulaPath* p, int channel) {
  for (; p; p = p->up)
    if (p->channel == channel) return true;
  return false;
}

// Device coordinates are truncated toward zero; values beyond an int are held at its ends.
inline int Trunc(double v) {
  if (v > -2147483648.0 && v < 2147483647.0) return static_cast<int>(v);  // the usual case
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// First indices of the lowest and the highest y over samples a .. b - 1 (a < b), y =
// yOf(i) rising with u = dir * value(i). y is a monotone function of the value, so a
// value not beyond ul (one giving ylo) cannot give a lower y, nor one not beyond uh a
// higher one: y is worked out only for values that may set a new extreme. A NaN value
// fails every comparison and takes the full way.
template <class Value, class YOf>
TV_INLINE inline void RunExtremes(int a, int b, float dir, Value value, YOf yOf, int* lowest,
                                  int* highest) {
  int ilo = a, ihi = a, ylo = yOf(a), yhi = ylo;
  float ul = dir * value(a), uh = ul;
  auto take = [&](int i, float u) TV_INLINE {
    if (!(u >= ul)) {
      const int y = yOf(i);
      if (y <= ylo) {
        if (y < ylo) ylo = y, ilo = i;
        ul = u;
      }
    }
    if (!(u <= uh)) {
      const int y = yOf(i);
      if (y >= yhi) {
        if (y > yhi) yhi = y, ihi = i;
        uh = u;
      }
    }
  };
  int i = a + 1;
#if defined(__SSE2__)
  // The values of sixteen samples are worked out side by side and compared with the
  // extremes at once; only a block with a value beyond them is taken sample by sample.
  constexpr int kBlock = 16;
  __m128 lo = _mm_set1_ps(ul), hi = _mm_set1_ps(uh);
  for (; i + kBlock <= b; i += kBlock) {
    alignas(16) float u[kBlock];
    for (int k = 0; k < kBlock; ++k) u[k] = dir * value(i + k);
    __m128 beyond = _mm_setzero_ps();
    for (int k = 0; k < kBlock; k += 4) {
      const __m128 v = _mm_load_ps(u + k);
      beyond = _mm_or_ps(beyond, _mm_or_ps(_mm_cmpnge_ps(v, lo), _mm_cmpnle_ps(v, hi)));
    }
    if (!_mm_movemask_ps(beyond)) continue;
    for (int k = 0; k < kBlock; ++k) take(i + k, u[k]);
    lo = _mm_set1_ps(ul);
    hi = _mm_set1_ps(uh);
  }
#endif
  for (; i < b; ++i) take(i, dir * value(i));
  *lowest = ilo;
  *highest = ihi;
}

// The same for a value that is finite and rises (`up`) or falls with the raw sample: a
// raw sample not beyond the raw extremes so far cannot set a new extreme of y, and
// blocks of samples within them are passed over at once, without a value worked out.
template <class YOf>
TV_INLINE inline void RawRunExtremes(const std::int32_t* raw, int a, int b, bool up, YOf yOf,
                                     int* lowest, int* highest) {
  int ilo = a, ihi = a, ylo = yOf(a), yhi = ylo;
  std::int32_t rmin = raw[a], rmax = raw[a];
  auto step = [&](int i) TV_INLINE {
    const std::int32_t v = raw[i];
    if (v >= rmin && v <= rmax) return;
    const bool lower = v < rmin;
    if (lower)
      rmin = v;
    else
      rmax = v;
    const int y = yOf(i);
    if (lower == up) {
      if (y < ylo) ylo = y, ilo = i;
    } else if (y > yhi) {
      yhi = y, ihi = i;
    }
  };
  int i = a + 1;
#if defined(__SSE2__)
  // Sixteen samples at a time are compared with the extremes at once.
  constexpr int kBlock = 16;
  __m128i lo = _mm_set1_epi32(rmin), hi = _mm_set1_epi32(rmax);
  for (; i + kBlock <= b; i += kBlock) {
    __m128i beyond = _mm_setzero_si128();
    for (int k = 0; k < kBlock; k += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i + k));
      beyond = _mm_or_si128(beyond, _mm_or_si128(_mm_cmplt_epi32(v, lo), _mm_cmpgt_epi32(v, hi)));
    }
    if (!_mm_movemask_epi8(beyond)) continue;
    for (int k = 0; k < kBlock; ++k) step(i + k);
    lo = _mm_set1_epi32(rmin);
    hi = _mm_set1_epi32(rmax);
  }
#endif
  for (; i < b; ++i) step(i);
  *lowest = ilo;
  *highest = ihi;
}

// The curve of value(i) over the window's samples. A sparse curve takes every point at
// least 50 units from the last one taken. A crowded one takes per run of samples in one
// pixel column of the device its first, lowest, highest and last sample in their order:
// the line through them inks the pixels the line through every sample does. The plot
// range runs from lo at y0 to hi at y0 + h. `extremes(a, b, dir, yOf, &lowest, &highest)`
// finds a run's first lowest and first highest sample (as RunExtremes).
template <class Value, class Extremes>
KZ_PolyPlot CurvePoints(const KZ_TSdata& ts, const KZ_TSdata::CurveWindow& win, int y0, int h,
                        double lo, double hi, Value value, Extremes extremes) {
  KZ_PolyPlot points;
  if (!win.dc || !(win.T > 0) || win.begin >= win.end) return points;
  const double xs = win.w / win.T, t0 = win.t0;
  const int x0 = win.x0;
  const double ys = hi != lo ? h / (hi - lo) : 0.0;
  const double vlo = std::min(lo, hi), vhi = std::max(lo, hi);
  auto X = [&](int i) TV_INLINE { return Trunc((ts.m_pTime[i] * 0.001 - t0) * xs + x0); };
  auto Y = [&](double v) TV_INLINE { return Trunc((std::clamp(v, vlo, vhi) - lo) * ys + y0); };
  auto yOf = [&](int i) TV_INLINE { return Y(static_cast<double>(value(i))); };
  if (!win.crowded) {
    int lastX = -1000, lastY = 0;
    for (int i = win.begin; i < win.end; ++i) {
      const int x = X(i), y = yOf(i);
      if (x - lastX < 50 && std::abs(static_cast<long long>(y) - lastY) < 50) continue;
      points.AddPoint(x, y);
      lastX = x;
      lastY = y;
    }
    return points;
  }
  // The thinner gets per run only the samples that decide it, in their order, and keeps
  // the very points it would keep from every sample.
  KZ_ColumnThinner thin(win.dc, &points);
  auto add = [&](int i) { thin.Add(X(i), yOf(i)); };
  const float dir = ys < 0 ? -1.0f : 1.0f;
  const std::size_t runs = win.runs.size();
  for (std::size_t k = 0; k < runs; ++k) {
    const int rb = win.runs[k], last = (k + 1 < runs ? win.runs[k + 1] : win.end) - 1;
    int ilo = rb, ihi = rb;
    extremes(rb, last + 1, dir, yOf, &ilo, &ihi);
    add(rb);
    const int a = std::min(ilo, ihi), b = std::max(ilo, ihi);
    if (a != rb) add(a);
    if (b != a && b != rb) add(b);
    if (last != b && last != rb) add(last);
  }
  thin.Finish();
  return points;
}

// Calls use(value, raw, ofRaw) with the value function of a chain. A channel without a
// formula (the usual case) is read inline, in the arithmetic ChainValue uses, so that the
// per-sample loops of the curves need no call per sample; value(i) is then ofRaw(raw[i]),
// monotone in the raw sample. Longer chains go through ChainValue, with a null raw.
template <class Use>
void WithChainValue(const KZ_TSdata& ts, const KZ_TSdata::ValueChain& chain, Use&& use) {
  if (chain.terms.size() != 1 || !ts.m_ppData) {
    use([&](int i) { return ts.ChainValue(chain, i); }, nullptr, [](std::int32_t) { return 0.0f; });
    return;
  }
  const KZ_TSdata::ValueChain::Term& t = chain.terms[0];
  const KZ_TSchannel& ch = ts.m_pChannel[t.channel];
  const std::int32_t* raw = ts.m_ppData[t.channel];
  auto with = [&](auto ofRaw) { use([=](int i) TV_INLINE { return ofRaw(raw[i]); }, raw, ofRaw); };
  if (std::fabs(ch.dScale) < 1e-20) {
    with([](std::int32_t v) TV_INLINE { return static_cast<float>(v); });
    return;
  }
  const double scale = ch.dScale;
  const float offset = ch.fOffset, base = ch.fBase;
  if (t.relative)
    with([=](std::int32_t v) TV_INLINE { return static_cast<float>(v * scale + offset) - base; });
  else
    with([=](std::int32_t v) TV_INLINE { return static_cast<float>(v * scale + offset); });
}

}  // namespace

std::int32_t** KZ_AllocChannelArrays(int entries, int count) {
  if (entries < 0 || count < 0) return nullptr;
  auto arrays = new (std::nothrow) std::int32_t*[static_cast<std::size_t>(count) + 1]();
  if (!arrays) return nullptr;
  for (int c = 0; c < count; ++c) {
    arrays[c] = new (std::nothrow) std::int32_t[static_cast<std::size_t>(entries)]();
    if (!arrays[c]) {
      KZ_FreeChannelArrays(arrays, c);
      return nullptr;
    }
  }
  return arrays;
}

void KZ_FreeChannelArrays(std::int32_t** arrays, int count) {
  if (!arrays) return;
  for (int c = 0; c < count; ++c) delete[] arrays[c];
  delete[] arrays;
}

KZ_TSdata::~KZ_TSdata() { Free(); }

void KZ_TSdata::Free() {
  if (m_pFile) {
    m_pFile->Close();
    m_pFile.reset();
  }
  delete[] m_pTime;
  m_pTime = nullptr;
  if (m_bOwnChannels) delete[] m_pChannel;
  m_pChannel = nullptr;
  m_bOwnChannels = true;
  KZ_FreeChannelArrays(m_ppData, m_nChannels);
  m_ppData = nullptr;
  m_nSamples = 0;
}

void KZ_TSdata::Swap(KZ_TSdata& o) noexcept {
  std::swap(m_pTime, o.m_pTime);
  std::swap(m_ppData, o.m_ppData);
  std::swap(m_pChannel, o.m_pChannel);
  std::swap(m_nChannels, o.m_nChannels);
  std::swap(m_nSamples, o.m_nSamples);
  std::swap(m_nReserved, o.m_nReserved);
  std::swap(m_nViewFirst, o.m_nViewFirst);
  std::swap(m_nViewLast, o.m_nViewLast);
  std::swap(m_nCapacity, o.m_nCapacity);
  std::swap(m_nFlag, o.m_nFlag);
  std::swap(m_tStart, o.m_tStart);
  std::swap(m_strTitle, o.m_strTitle);
  std::swap(m_pFile, o.m_pFile);
  std::swap(m_bOwnChannels, o.m_bOwnChannels);
}

bool KZ_TSdata::Alloc(int channels, int capacity, bool startNow, KZ_TSchannel* records) {
  Free();
  if (channels < 0 || channels > 32767 || capacity < 0 || capacity > 2147483647 - 8) return false;
  m_nChannels = static_cast<std::int16_t>(channels);
  m_nCapacity = capacity;
  const std::size_t entries = static_cast<std::size_t>(capacity) + 8;
  m_pTime = new (std::nothrow) double[entries]();
  if (!m_pTime) return false;
  m_ppData = KZ_AllocChannelArrays(static_cast<int>(entries), channels);
  if (!m_ppData) {
    delete[] m_pTime;
    m_pTime = nullptr;
    m_nChannels = 0;
    return false;
  }
  if (records) {
    m_pChannel = records;
    m_bOwnChannels = false;
  } else {
    m_pChannel = new (std::nothrow) KZ_TSchannel[static_cast<std::size_t>(channels) + 4];
    if (!m_pChannel) {
      Free();
      m_nChannels = 0;
      return false;
    }
    for (int c = 0; c < channels; ++c)
      std::snprintf(m_pChannel[c].szName, sizeof(m_pChannel[c].szName), "Chn#%02d", c + 1);
  }
  m_pTime[0] = 0.0;
  m_pTime[1] = 1.0;
  SetDefaultColours();
  std::fill(std::begin(m_nReserved), std::end(m_nReserved), 0);
  m_nViewFirst = m_nViewLast = 0;
  if (startNow) m_tStart = static_cast<std::int64_t>(std::time(nullptr));
  return true;
}

bool KZ_TSdata::Realloc(int capacity) {
  if (capacity < 0 || capacity > 2147483647 - 2) return false;
  KZ_FreeChannelArrays(m_ppData, m_nChannels);
  m_ppData = nullptr;
  delete[] m_pTime;
  m_pTime = nullptr;
  m_nCapacity = capacity;
  m_nSamples = 0;
  const std::size_t entries = static_cast<std::size_t>(capacity) + 2;
  m_pTime = new (std::nothrow) double[entries]();
  m_ppData = m_pTime ? KZ_AllocChannelArrays(static_cast<int>(entries), m_nChannels) : nullptr;
  if (!m_pTime || !m_ppData) {
    Free();
    m_nChannels = 0;
    return false;
  }
  return true;
}

void KZ_TSdata::SetDefaultColours() {
  if (!m_pChannel) return;
  const int n = m_nChannels;
  KZ_Pal1C pal;
  pal.SetRange(0, n, 0, 360, 3);
  static constexpr COLORREF kFirstThree[3] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 128, 0)};
  static constexpr std::pair<const char*, COLORREF> kNamedColours[] = {
      {"A.Stress", RGB(255, 0, 0)}, {"A.L", RGB(255, 0, 0)},      {"C.P.", RGB(125, 0, 0)},
      {"MPa", RGB(0, 0, 255)},      {"A.Strain", RGB(0, 125, 0)}, {"C.Strain", RGB(0, 64, 64)},
      {"AE#", RGB(255, 125, 0)}};
  for (int c = 0; c < n; ++c) {
    KZ_TSchannel& ch = m_pChannel[c];
    ch.crColour = n > 3 ? pal.ValueToColor(c, 1.0) : kFirstThree[c];
    // The name decides where it knows the quantity; the first match wins.
    for (const auto& [part, colour] : kNamedColours) {
      if (std::strstr(ch.szName, part)) {
        ch.crColour = colour;
        break;
      }
    }
  }
}

std::tm KZ_TSdata::StartTime() const {
  auto t = plat::LocalTime(m_tStart);
  return t ? *t : std::tm{};
}

float KZ_TSdata::Value(int channel, int sample, bool relative) const {
  return ValueOnPath(channel, sample, relative, nullptr);
}

float KZ_TSdata::ValueOnPath(int c, int i, bool relative, const void* pathPtr) const {
  if (c < 0 || c >= m_nChannels || i < 0 || !m_ppData) return 0.0f;
  const KZ_TSchannel& ch = m_pChannel[c];
  const std::int32_t raw = m_ppData[c][i];
  if (std::fabs(ch.dScale) < 1e-20) return static_cast<float>(raw);
  float v = static_cast<float>(raw * ch.dScale + ch.fOffset);
  if (relative) v -= ch.fBase;
  char name[sizeof(ch.szName) + 1];
  std::memcpy(name, ch.szName, sizeof(ch.szName));
  name[sizeof(ch.szName)] = '\0';
  const char* fun = std::strstr(name, "FUN=");
  if (!fun) return v;
  const float a = KZ_GetKeyFloat(fun, "=", 0.0f);
  int k = 0;
  KZ_GetKeyInt(name, "CHN(", &k);
  const auto* path = static_cast<const FormulaPath*>(pathPtr);
  const FormulaPath here{c, path};
  // Channel k must exist, must not be channel 1 and must not already be on the chain.
  if (k >= 2 && k <= m_nChannels && !OnPath(&here, k - 1))
    v += a * ValueOnPath(k - 1, i, true, &here);
  return v;
}

KZ_TSdata::ValueChain KZ_TSdata::ChainOf(int c, bool relative) const {
  // The walk of ValueOnPath, once: each channel with a formula adds a times the relative
  // value of channel k - 1, unless that channel is already on the chain.
  ValueChain chain;
  if (c < 0 || c >= m_nChannels || !m_ppData) return chain;
  std::vector<bool> onPath(static_cast<std::size_t>(m_nChannels), false);
  for (;;) {
    const KZ_TSchannel& ch = m_pChannel[c];
    chain.terms.push_back({c, 0.0f, relative});
    onPath[static_cast<std::size_t>(c)] = true;
    if (std::fabs(ch.dScale) < 1e-20) break;  // raw values, no formula
    char name[sizeof(ch.szName) + 1];
    std::memcpy(name, ch.szName, sizeof(ch.szName));
    name[sizeof(ch.szName)] = '\0';
    const char* fun = std::strstr(name, "FUN=");
    if (!fun) break;
    const float a = KZ_GetKeyFloat(fun, "=", 0.0f);
    int k = 0;
    KZ_GetKeyInt(name, "CHN(", &k);
    if (!(k >= 2 && k <= m_nChannels) || onPath[static_cast<std::size_t>(k - 1)]) break;
    chain.terms.back().factor = a;
    c = k - 1;
    relative = true;
  }
  return chain;
}

float KZ_TSdata::ChainValue(const ValueChain& chain, int i) const {
  if (chain.terms.empty() || i < 0 || !m_ppData) return 0.0f;
  // Innermost first, in the order and precision of the recursive reading.
  float v = 0.0f;
  for (std::size_t j = chain.terms.size(); j-- > 0;) {
    const ValueChain::Term& t = chain.terms[j];
    const KZ_TSchannel& ch = m_pChannel[t.channel];
    const std::int32_t raw = m_ppData[t.channel][i];
    if (std::fabs(ch.dScale) < 1e-20) {
      v = static_cast<float>(raw);
      continue;
    }
    float w = static_cast<float>(raw * ch.dScale + ch.fOffset);
    if (t.relative) w -= ch.fBase;
    if (j + 1 < chain.terms.size()) w += t.factor * v;
    v = w;
  }
  return v;
}

float KZ_TSdata::ValueAtTime(double ms, int channel, int* index) const {
  int i = 0;
  while (i < m_nSamples && !(m_pTime[i] >= ms)) ++i;
  if (index) *index = i;
  if (i >= m_nSamples) return 0.0f;
  return Value(channel, i, true);
}

int KZ_TSdata::ValuesAtTime(double ms, double* values, int* index) const {
  if (m_nSamples < 1) {
    if (index) *index = 0;
    return 0;
  }
  int i = 0;
  while (i < m_nSamples && !(m_pTime[i] >= ms)) ++i;
  i = std::min(i, m_nSamples - 1);
  if (index) *index = i;
  for (int c = 0; c < m_nChannels; ++c) values[c] = Value(c, i, true);
  return m_nChannels;
}

float KZ_TSdata::GetRange(int channel, float* max, float* min) const {
  float lo = 0.0f, hi = 0.0f;
  const ValueChain chain = ChainOf(channel, true);
  for (int i = 0; i < m_nSamples; ++i) {
    const float v = ChainValue(chain, i);
    if (i == 0 || v < lo) lo = v;
    if (i == 0 || v > hi) hi = v;
  }
  if (max) *max = hi;
  if (min) *min = lo;
  return hi - lo;
}

void KZ_TSdata::ThinSamples(int minStep, std::int16_t threshold) {
  const int n = m_nSamples;
  if (n < 1 || !m_pTime) return;
  const double tFirst = m_pTime[std::clamp(m_nViewFirst, 0, n - 1)];
  const double tLast = m_pTime[std::clamp(m_nViewLast, 0, n - 1)];
  int last = 0;
  for (int i = 1; i < n; ++i) {
    bool keep = std::trunc(m_pTime[i] - m_pTime[last]) >= minStep;
    for (int c = 0; !keep && c < m_nChannels; ++c) {
      const KZ_TSchannel& ch = m_pChannel[c];
      if (!ch.nPlot || std::strstr(ch.szName, "AE#")) continue;
      keep = std::fabs(Value(c, i, true) - Value(c, last, true)) > threshold;
    }
    if (!keep) continue;
    ++last;
    m_pTime[last] = m_pTime[i];
    for (int c = 0; c < m_nChannels; ++c) m_ppData[c][last] = m_ppData[c][i];
  }
  m_nSamples = last + 1;
  int first = 0;
  while (first < m_nSamples && !(m_pTime[first] >= tFirst)) ++first;
  int lastView = first;
  while (lastView < m_nSamples && !(m_pTime[lastView] >= tLast)) ++lastView;
  m_nViewFirst = first;
  m_nViewLast = std::min(lastView, m_nSamples - 1);
}

void KZ_TSdata::SmoothChannel(int n, int channel) {
  if (n < 0 || channel < 0 || channel >= m_nChannels || m_nSamples <= 2 * n) return;
  std::int32_t* s = m_ppData[channel];
  std::vector<std::int32_t> mean(static_cast<std::size_t>(m_nSamples));
  // Sums in 64 bits: 2n + 1 samples near the ends of the 32-bit range do not overflow.
  for (int j = n; j < m_nSamples - n; ++j) {
    std::int64_t sum = 0;
    for (int k = j - n; k <= j + n; ++k) sum += s[k];
    mean[j] = static_cast<std::int32_t>(sum / (2 * n + 1));
  }
  for (int j = n; j < m_nSamples - n; ++j) s[j] = mean[j];
}

void KZ_TSdata::SmoothAEChannels(int n) {
  for (int c = 0; c < m_nChannels; ++c)
    if (m_pChannel[c].nPlot && std::strstr(m_pChannel[c].szName, "AE#")) SmoothChannel(n, c);
}

KZ_TSdata::CurveWindow KZ_TSdata::WindowOf(const plat::CDC* dc, int x0, int w, double T, double t0,
                                           int first) const {
  CurveWindow win;
  win.dc = dc;
  win.x0 = x0;
  win.w = w;
  win.T = T;
  win.t0 = t0;
  win.first = first;
  if (!dc || !(T > 0) || !m_pTime) return win;
  const double xs = w / T;
  const int begin = std::max(first, 0);
  win.begin = win.end = begin;
  const plat::DcState& state = dc->State();
  auto column = [&](int x) { return state.LPtoDP(POINT{x, 0}).x; };
  const long columns = std::labs(static_cast<long>(column(x0 + w)) - column(x0)) + 1;
  // The window's end is looked for only as far as it decides between the two ways; a
  // crowded window finds it on its single walk.
  int end = begin;
  while (end < m_nSamples && end - begin < 4 * columns && !(m_pTime[end] * 0.001 - t0 > T)) ++end;
  if (end - begin < 4 * columns) {
    win.end = end;
    return win;
  }
  win.crowded = true;
  KZ_DeviceColumns device(dc);
  const double* time = m_pTime;
  int lastX = Trunc((time[begin] * 0.001 - t0) * xs + x0), col = device.Column(lastX);
  win.runs.push_back(begin);
  // Raw times in [inLo, inHi] surely give x == lastX and lie within the window, so the
  // thousands of samples of a column skip the arithmetic of x; the few near a boundary,
  // and any out of order, take the full way.
  double inLo = 1.0, inHi = 0.0;
  const double tEnd = (T + t0) * 1000.0;
  auto within = [&](int x) {
    inLo = 1.0;
    inHi = 0.0;
    if (!(xs != 0) || !std::isfinite(tEnd)) return;
    // x = Trunc(v) for v in (a, b), truncation running toward zero.
    const double a = x > 0 ? x : x - 1.0, b = x < 0 ? x : x + 1.0;
    // A margin far above the rounding of either computation of x.
    const double m = 1e-9 * (std::fabs(tEnd * 0.001 * xs) + std::fabs(t0 * xs) +
                             std::fabs(static_cast<double>(x0)) + std::fabs(b) + 1.0);
    if (m > 0.01) return;
    double lo = ((a + m - x0) / xs + t0) * 1000.0, hi = ((b - m - x0) / xs + t0) * 1000.0;
    if (xs < 0) std::swap(lo, hi);
    hi = std::min(hi, tEnd - m / std::fabs(xs) * 1000.0);
    if (std::isfinite(lo) && std::isfinite(hi)) inLo = lo, inHi = hi;
  };
  within(lastX);
  end = m_nSamples;
  for (int i = begin + 1; i < end; ++i) {
    const double tm = time[i];
    if (tm >= inLo && tm <= inHi) continue;
    const double t = tm * 0.001 - t0;
    if (t > T) {
      end = i;
      break;
    }
    const int x = Trunc(t * xs + x0);
    if (x == lastX) continue;
    lastX = x;
    within(x);
    const int c = device.Column(x);
    if (c != col) {
      col = c;
      win.runs.push_back(i);
    }
  }
  win.end = end;
  return win;
}

KZ_PolyPlot KZ_TSdata::ChannelCurve(const CurveWindow& win, int y0, int h, int c, bool relative,
                                    float plotMin, float plotMax) const {
  if (c < 0 || c >= m_nChannels) return {};
  const int first = win.first;
  const float r = relative && first >= 0 && first < m_nSamples ? Value(c, first, true) : 0.0f;
  const ValueChain chain = ChainOf(c, relative);
  KZ_PolyPlot points;
  WithChainValue(*this, chain, [&](auto value, const std::int32_t* raw, auto ofRaw) {
    auto v = [&](int i) TV_INLINE { return value(i) - r; };
    // Values that are finite at both ends of the raw range are finite between them, and
    // follow the raw samples one way.
    const float atMin = ofRaw(INT32_MIN) - r, atMax = ofRaw(INT32_MAX) - r;
    const bool monotone = raw && std::isfinite(atMin) && std::isfinite(atMax);
    const bool rising = !(atMax < atMin);
    points =
        CurvePoints(*this, win, y0, h, plotMin, plotMax, v,
                    [&](int a, int b, float dir, auto yOf, int* lowest, int* highest) TV_INLINE {
                      if (monotone)
                        RawRunExtremes(raw, a, b, rising == (dir > 0), yOf, lowest, highest);
                      else
                        RunExtremes(a, b, dir, v, yOf, lowest, highest);
                    });
  });
  return points;
}

void KZ_TSdata::DrawChannel(plat::CDC* dc, int x0, int y0, int w, int h, double T, int c, double t0,
                            int first, bool relative, int penWidth, COLORREF colour) const {
  if (!dc || c < 0 || c >= m_nChannels || !(T > 0)) return;
  ChannelCurve(WindowOf(dc, x0, w, T, t0, first), y0, h, c, relative, m_pChannel[c].fPlotMin,
               m_pChannel[c].fPlotMax)
      .Draw(dc, PS_SOLID, penWidth, colour, true, false);
}

KZ_PolyPlot KZ_TSdata::ChannelSumCurve(const CurveWindow& win, int y0, int h, int c1, double a,
                                       int c2, double b, bool relative, float plotMin,
                                       float plotMax) const {
  if (c1 < 0 || c1 >= m_nChannels || c2 < 0 || c2 >= m_nChannels) return {};
  const int first = win.first;
  const bool ref = relative && first >= 0 && first < m_nSamples;
  const float r1 = ref ? Value(c1, first, true) : 0.0f, r2 = ref ? Value(c2, first, true) : 0.0f;
  const ValueChain chain1 = ChainOf(c1, relative), chain2 = ChainOf(c2, relative);
  KZ_PolyPlot points;
  WithChainValue(*this, chain1, [&](auto value1, const std::int32_t*, auto) {
    WithChainValue(*this, chain2, [&](auto value2, const std::int32_t*, auto) {
      auto v = [&](int i) TV_INLINE {
        return static_cast<float>(a * (value1(i) - r1) + b * (value2(i) - r2));
      };
      points = CurvePoints(*this, win, y0, h, plotMin, plotMax, v,
                           [&](int from, int to, float dir, auto yOf, int* lowest, int* highest)
                               TV_INLINE { RunExtremes(from, to, dir, v, yOf, lowest, highest); });
    });
  });
  return points;
}

void KZ_TSdata::DrawChannelSum(plat::CDC* dc, const RECT& rect, double T, int c1, double a, int c2,
                               double b, double t0, int first, bool relative, int penWidth,
                               COLORREF colour) const {
  if (!dc || c1 < 0 || c1 >= m_nChannels || c2 < 0 || c2 >= m_nChannels || !(T > 0)) return;
  ChannelSumCurve(WindowOf(dc, rect.left, rect.right - rect.left, T, t0, first), rect.bottom,
                  rect.top - rect.bottom, c1, a, c2, b, relative, m_pChannel[c1].fPlotMin,
                  m_pChannel[c1].fPlotMax)
      .Draw(dc, PS_SOLID, penWidth, colour, true, false);
}

void KZ_TSdata::DrawChannelPoints(plat::CDC* dc, const RECT& rect, double T, int c, double t0,
                                  int first, int penWidth, COLORREF colour) const {
  if (!dc || c < 0 || c >= m_nChannels || !(T > 0)) return;
  const KZ_TSchannel& ch = m_pChannel[c];
  const double lo = ch.fPlotMin, hi = ch.fPlotMax;
  const double xs = (rect.right - rect.left) / T;
  const double ys = hi != lo ? (rect.top - rect.bottom) / (hi - lo) : 0.0;
  KZ_PolyPlot points;
  plat::CPen pen(PS_SOLID, penWidth, colour);
  plat::CPen old = dc->SelectObject(pen);
  for (int i = std::max(first, 0); i < m_nSamples; ++i) {
    const double t = m_pTime[i] * 0.001 - t0;
    if (t > T) break;
    const double v = m_ppData[c][i] * ch.dScale;
    const int x = Trunc(t * xs + rect.left), y = Trunc((v - lo) * ys + rect.bottom);
    dc->Ellipse(x - 50, y - 50, x + 50, y + 50);
    points.AddPoint(x, y);
  }
  dc->SelectObject(old);
  points.Draw(dc, PS_SOLID, penWidth, colour, true, false);
}

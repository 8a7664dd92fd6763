#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include "aecore/templates/TMContext.h"
#include "aecore/waveform/KZ_WaveDate.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "base/numerics/KZ_Rand.h"
#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_DateTime.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace {

std::string Now(bool compact) {
  std::string s;
  return KZ_NowString(s, compact);
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Julian day (zone 0) of a record's start to the whole second, and in *fraction the
// seconds after it (a Julian day in a double would keep them only to some 40 us). The time
// text of the program's SEG-2 files carries the microseconds as well ("14:05:07.250000"):
// they count once, from TIME_SEC_USEC when the record has them, else from the text.
double StartJulianDay(const KZ_WaveHeader& h, double* fraction) {
  int y = 0, mo = 0, d = 0, hh = 0, mi = 0;
  double s = 0.0;
  KZ_ParseSeg2Date(h.szDate, &y, &mo, &d);
  std::sscanf(h.szTime, "%2d:%2d:%lf", &hh, &mi, &s);
  const double whole = std::floor(s);
  *fraction = h.nStartUsec > 0 ? h.nStartUsec * 1e-6 : s - whole;
  return KZ_JulianDay(y, mo, d, hh, mi, static_cast<float>(whole), 0.0f);
}

float MaxAbs(const KZ_WaveTrace& t, int from, int n) {
  float m = 0.0f;
  const int a = std::max(from, 0), e = std::min(from + n, t.m_n);
  for (int i = a; i < e; ++i) m = std::max(m, std::fabs(t.m_pData[static_cast<std::size_t>(i)]));
  return m;
}

// Record rows of the detection table and its head, written whole.
const char* const kTableHead =
    "KVDATA02\n"
    "Detecte event\n"
    "SAMPLES 777\n"
    "AE#\tt0,us\tX,mm\tY,mm\tZ,mm\tMw\tCC\tSNR1\tSNR2\tdX,mm\tdY,mm\tdZ,mm\tdMw\t#_T\tMw_T\n"
    "1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\n"
    "PLOT_TYPE: 1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\n"
    "PLOT_XY: 1\t0\t0\t0\t0\t0\t0\t0\t0\t2\t2\t2\t0\t0\t0\n";

// Whether a peak (correlation cc of template k at stack index t, grid point ix, iy, iz)
// takes the place of entry c: a higher correlation, or the same peak of the same template
// found at a smaller source displacement. Grid points that shift no station by a whole
// sample stack to the same values, and the first one tried (the most displaced) kept the
// entry: a template's exact match with itself was reported half a grid step away.
bool Stronger(float cc, int k, std::int64_t t, int ix, int iy, int iz, const TMCandidate& c) {
  if (cc > c.m_fCC) return true;
  return cc == c.m_fCC && k == c.m_nTemplate && t == c.m_nIndex &&
         ix * ix + iy * iy + iz * iz < c.m_iX * c.m_iX + c.m_iY * c.m_iY + c.m_iZ * c.m_iZ;
}

// The strongest peaks that failed the signal-to-noise test, at most kMaxRejected (the
// weakest gives way), with what a candidate entry would take from them.
constexpr std::size_t kMaxRejected = 100;

void KeepRejected(std::vector<TMCandidate>& rejected, const TMCandidate& r) {
  if (rejected.size() < kMaxRejected) {
    rejected.push_back(r);
    return;
  }
  auto weakest = std::min_element(
      rejected.begin(), rejected.end(),
      [](const TMCandidate& a, const TMCandidate& b) { return a.m_fCC < b.m_fCC; });
  if (weakest->m_fCC < r.m_fCC) *weakest = r;
}

TMCandidate Peak(int ix, int iy, int iz, int k, float cc, float snr1, float snr2, double time,
                 int index) {
  TMCandidate r;
  r.m_iX = ix;
  r.m_iY = iy;
  r.m_iZ = iz;
  r.m_nTemplate = k;
  r.m_fCC = cc;
  r.m_fSNR1 = snr1;
  r.m_fSNR2 = snr2;
  r.m_dTime = time;
  r.m_nIndex = index;
  return r;
}

// A peak of the grid search (grid steps are at most 50 each way) and whether it passed
// the signal-to-noise test; small, as a template gathers many.
struct Gathered {
  std::int8_t ix, iy, iz;
  bool passed;
  float cc, snr1, snr2;
  int t;
};

// out[t] = the largest of v[t - w .. t + w] (within v).
std::vector<float> WindowMax(const std::vector<float>& v, int w) {
  const int n = static_cast<int>(v.size());
  std::vector<float> out(v.size());
  std::deque<int> q;  // indices of decreasing values in the window
  int next = 0;       // the next index to enter
  for (int t = 0; t < n; ++t) {
    for (; next < n && next <= t + w; ++next) {
      while (!q.empty() &&
             v[static_cast<std::size_t>(q.back())] <= v[static_cast<std::size_t>(next)])
        q.pop_back();
      q.push_back(next);
    }
    while (q.front() < t - w) q.pop_front();
    out[static_cast<std::size_t>(t)] = v[static_cast<std::size_t>(q.front())];
  }
  return out;
}

}  // namespace

float MeanAbsValue(int first, int last, const float* a) {
  if (last < first) return 0.0f;
  double s = 0.0;
  for (int i = first; i <= last; ++i) s += std::fabs(a[i]);
  return static_cast<float>(s / (last - first + 1));
}

int TMContext::DetectEvents(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, int count,
                            TMPars& p) {
  return Detect(rec, templates, count, p, ScanPlan());
}

int TMContext::SelectStations(const KZ_WaveData& tpl, const KZ_WaveData& rec, int M,
                              const TMPars& p, int* minPick, int* maxPick) {
  const double vx2 = static_cast<double>(p.m_fVx) * p.m_fVx;
  const double vy2 = static_cast<double>(p.m_fVy) * p.m_fVy;
  const double vz2 = static_cast<double>(p.m_fVz) * p.m_fVz;
  // Only stations both records have, and whose template window lies inside the trace.
  const int n = std::min({m_nSta, tpl.Count(), rec.Count()});
  int used = 0;
  *minPick = m_nLen;
  *maxPick = 0;
  for (int s = 0; s < n; ++s) {
    const KZ_WaveTrace& t = *tpl.GetTrace(s);
    int loc = 9999;
    KZ_GetKeyInt(t.m_szNote, "loc_ind=", &loc);
    if (loc >= M) continue;
    const int w0 = t.m_nPick - m_nBefore;
    if (w0 < 0 || w0 + m_nWin > t.m_n) continue;
    m_pUsedSta[static_cast<std::size_t>(used)] = s;
    *minPick = std::min(*minPick, t.m_nPick);
    *maxPick = std::max(*maxPick, t.m_nPick);
    KZ_Vector3D u(t.m_fReceiver[0] - t.m_fSource[0], t.m_fReceiver[1] - t.m_fSource[1],
                  t.m_fReceiver[2] - t.m_fSource[2]);
    u.Normalize();
    const double S = vx2 * u.x * u.x + vy2 * u.y * u.y + vz2 * u.z * u.z;
    const double V = std::sqrt(S);
    KZ_Vector3D g;
    if (S > 0.0)
      g = KZ_Vector3D((2.0 - vx2 / S) * u.x / V, (2.0 - vy2 / S) * u.y / V,
                      (2.0 - vz2 / S) * u.z / V);
    m_pSlowness[static_cast<std::size_t>(used)] = g;
    m_ppLabel[static_cast<std::size_t>(used)] = Format("_Sta%03d_", loc);
    ++used;
  }
  return used;
}

void TMContext::WriteCorrelationTraces(const std::string& base, int rows, int columns,
                                       double julianDay, double seconds) {
  std::vector<const float*> data;
  std::vector<std::string> labels;
  for (int r = 0; r < rows; ++r) {
    data.push_back(m_ppCC[static_cast<std::size_t>(r)].data());
    labels.push_back(m_ppLabel[static_cast<std::size_t>(r)]);
  }
  // Stacks are named to the second: several in one second each keep a name of their own.
  if (TMWriteNewStack(base, data, labels, 0, columns, m_fDt, julianDay, seconds).empty())
    Log("  !The correlation traces %s.sacs could not be written\n", base.c_str());
}

int TMContext::Detect(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, int count, TMPars& p,
                      const ScanPlan& plan) {
  if (m_nSta < 1 || m_nWin < 1 || rec.Count() < 1) return 0;
  if (!CheckTMParameters(p, nullptr)) return 0;  // nothing is written with such parameters
  double jdFraction = 0.0;
  const double jd = StartJulianDay(rec.m_header, &jdFraction);
  // The record's own NOTE (the reader shows the start time in the header's place).
  const char* note = rec.RecordNote();
  if (!m_bParVelocities) {
    m_fParVelocity[0] = p.m_fVx;
    m_fParVelocity[1] = p.m_fVy;
    m_fParVelocity[2] = p.m_fVz;
    m_bParVelocities = true;
  }
  // Record by record: a NOTE value counts only above 0 (files of events not yet located
  // carry zeros there); else the velocity the run was given.
  const char* keys[3] = {"x=", "y=", "z="};
  float* velocity[3] = {&p.m_fVx, &p.m_fVy, &p.m_fVz};
  for (int a = 0; a < 3; ++a) {
    const float v = KZ_GetKeyFloat(note, keys[a], 0.0f);
    *velocity[a] = v > 0.0f && std::isfinite(v) ? v : m_fParVelocity[a];
  }
  if (!(p.m_fVx > 0.0f && p.m_fVy > 0.0f && p.m_fVz > 0.0f))
    Log("  No P velocities in the record or the parameters (Vx=%.2f, Vy=%.2f, Vz=%.2f): the "
        "source shifts are not in millimetres\n",
        static_cast<double>(p.m_fVx), static_cast<double>(p.m_fVy), static_cast<double>(p.m_fVz));
  const float ccSoFar = KZ_GetKeyFloat(rec.m_header.szComments, "CC=", 0.0f);
  const float thr = std::max(ccSoFar, p.m_fThresholdCC);
  Log("  Cross correlation: CC_sofar=%.2f %s \n", static_cast<double>(ccSoFar), Now(false).c_str());

  // The scanned channels' transforms are made once and serve every template.
  std::vector<const float*> chans;
  std::vector<int> counts;
  for (int c = 0; c < rec.Count(); ++c) {
    chans.push_back(rec.GetTrace(c)->m_pData.data());
    counts.push_back(rec.GetTrace(c)->m_n);
  }
  m_corr.SetRecord(chans, counts, m_nWin);
  if (m_specBlock.size() != templates.size()) {
    m_spec.assign(templates.size(), {});
    m_specBlock.assign(templates.size(), 0);
  }

  const bool filter = p.m_fLowCorner < p.m_fHighCorner;
  const int gx = std::max(p.m_nGridX, 0), gy = std::max(p.m_nGridY, 0),
            gz = std::max(p.m_nGridZ, 0);
  const double dX = gx > 0 ? p.m_fSearchX / gx : 0.0;
  const double dY = gy > 0 ? p.m_fSearchY / gy : 0.0;
  const double dZ = gz > 0 ? p.m_fSearchZ / gz : 0.0;
  std::unique_ptr<KZ_WaveDataSeg2> scratch;
  m_nCand = 0;
  count = std::min<int>(count, static_cast<int>(templates.size()));
  std::vector<TMCandidate> rejected;  // this template's peaks that failed the SNR test
  rejected.reserve(kMaxRejected);
  std::vector<Gathered> peaks;      // the peaks of one template over the grid
  std::vector<TMCandidate> beyond;  // per template and window, its strongest bound peak
  // Whether a grid point lies on the bound of the search along an axis that is searched.
  auto OnBound = [&](int ix, int iy, int iz) {
    return (dX > 0.0 && std::abs(ix) == gx) || (dY > 0.0 && std::abs(iy) == gy) ||
           (dZ > 0.0 && std::abs(iz) == gz);
  };

  for (int k = 0; k < count; ++k) {
    KZ_WaveDataSeg2* tpl = templates[static_cast<std::size_t>(k)].get();
    const bool inMemory = tpl->Count() > 0;
    if (!inMemory) {
      if (p.m_iTE > p.m_iTS) continue;
      if (!scratch) scratch = std::make_unique<KZ_WaveDataSeg2>();
      if (!scratch->Load(tpl->m_strPath, 1, 0, 0)) continue;
      if (filter && !scratch->Filter(p.m_fLowCorner, p.m_fHighCorner)) continue;
      tpl = scratch.get();
    }
    int nUsed = 0, nScan = 0;
    if (!CorrelateTemplate(*tpl, k, inMemory, rec, p, plan, &nUsed, &nScan)) continue;
    std::vector<float>& stack = m_ppCC[static_cast<std::size_t>(nUsed)];
    m_ppLabel[static_cast<std::size_t>(nUsed)] = "_Stack__";

    if (p.m_nOutputFlag > 5) {
      std::fill(stack.begin(), stack.end(), 0.0f);
      for (int j = 0; j < nUsed; ++j)
        for (int t = 0; t < nScan; ++t)
          stack[static_cast<std::size_t>(t)] +=
              m_ppCC[static_cast<std::size_t>(j)][static_cast<std::size_t>(t)];
      for (float& v : stack) v /= static_cast<float>(nUsed);
      WriteCorrelationTraces(p.m_strOutputPath + Now(true) + "_CC", nUsed + 1, nScan, jd,
                             jdFraction);
    }

    // Peaks are sought from these lags on; a chunk of a long recording looks only at its
    // own share (its neighbours look at the rest, with full windows on both sides).
    int peakFrom = 0, peakTo = nScan - m_nWin;
    if (plan.chunk) {
      peakFrom = static_cast<int>(std::clamp<std::int64_t>(plan.ownFrom - plan.origin, 0, peakTo));
      peakTo = static_cast<int>(std::clamp<std::int64_t>(plan.ownTo - plan.origin, 0, peakTo));
    }
    // Every peak of this template over the whole grid is gathered first: whether a peak
    // gives a location depends on the strongest peak of the template at that time, which
    // may lie at any grid point.
    peaks.clear();
    for (int ix = -gx; ix <= gx; ++ix)
      for (int iy = -gy; iy <= gy; ++iy)
        for (int iz = -gz; iz <= gz; ++iz) {
          StackAt(nUsed, nScan, ix, iy, iz, dX, dY, dZ, nullptr);
          int t = peakFrom;
          while (t < peakTo) {
            if (!(stack[static_cast<std::size_t>(t)] > thr)) {
              ++t;
              continue;
            }
            while (t < nScan - m_nWin &&
                   stack[static_cast<std::size_t>(t) + 1] >= stack[static_cast<std::size_t>(t)])
              ++t;
            const float peak = stack[static_cast<std::size_t>(t)];
            const float before = MeanAbsValue(std::max(0, t - m_nGap - m_nNoiseLen),
                                              std::max(1, t - m_nGap), stack.data());
            const float after =
                MeanAbsValue(std::min(nScan - 1, t + m_nGap),
                             std::min(nScan - 1, t + m_nGap + m_nNoiseLen), stack.data());
            const float snr1 = peak / before, snr2 = peak / after;
            const bool passed = snr1 >= p.m_fThresholdSNR && snr2 >= p.m_fThresholdSNR;
            peaks.push_back({static_cast<std::int8_t>(ix), static_cast<std::int8_t>(iy),
                             static_cast<std::int8_t>(iz), passed, peak, snr1, snr2, t});
            ++t;
            // A detection's excursion is passed over whole; scanning resumes one sample
            // after its first sample below the threshold.
            if (passed) {
              while (t < nScan && stack[static_cast<std::size_t>(t)] >= thr) ++t;
              ++t;
            }
          }
        }

    // A peak whose grid point lies on the bound of the search (a component at plus or
    // minus the searching distance) is no location: the stack may still grow outside the
    // grid (a source there or beyond, or a station whose polarity the event reverses pulls
    // the best shift to the edge), and template plus displacement is then none. The
    // same holds for every weaker peak of the template on the slope towards it: the peaks
    // of one stack excursion, which lie at most the correlation window plus the largest
    // station shift of the grid apart (and within the inter-event time). Such peaks take
    // no entry and do not stand as rejected peaks; the strongest of them in each
    // inter-event window is logged below when it would have taken an entry.
    std::vector<float> slope;  // per lag: the strongest bound peak of its excursion
    {
      int w = static_cast<int>(std::floor(p.m_fInterevent / m_fDt));
      while (w > 0 && w * static_cast<double>(m_fDt) >= p.m_fInterevent) --w;
      double reach = 0.0;  // us: the largest arrival shift over the grid
      for (int j = 0; j < nUsed; ++j) {
        const KZ_Vector3D& g = m_pSlowness[static_cast<std::size_t>(j)];
        reach = std::max(
            reach, std::fabs(g.x) * gx * dX + std::fabs(g.y) * gy * dY + std::fabs(g.z) * gz * dZ);
      }
      w = std::min(w, m_nWin + static_cast<int>(std::ceil(reach / m_fDt)) + 1);
      std::vector<float> atBound;
      for (const Gathered& g : peaks) {
        if (!OnBound(g.ix, g.iy, g.iz)) continue;
        if (atBound.empty())
          atBound.assign(static_cast<std::size_t>(nScan), -std::numeric_limits<float>::infinity());
        float& b = atBound[static_cast<std::size_t>(g.t)];
        b = std::max(b, g.cc);
      }
      if (!atBound.empty()) slope = WindowMax(atBound, w);
    }
    for (const Gathered& g : peaks) {
      const bool bound = OnBound(g.ix, g.iy, g.iz);
      const TMCandidate pk =
          Peak(g.ix, g.iy, g.iz, k, g.cc, g.snr1, g.snr2, g.t * static_cast<double>(m_fDt), g.t);
      if (bound || (!slope.empty() && slope[static_cast<std::size_t>(g.t)] > g.cc)) {
        if (g.passed && bound) {
          // The strongest bound peak of its window is kept for the log.
          auto same = std::find_if(beyond.begin(), beyond.end(), [&](const TMCandidate& b) {
            return b.m_nTemplate == k && std::fabs(b.m_dTime - pk.m_dTime) < p.m_fInterevent;
          });
          if (same == beyond.end())
            beyond.push_back(pk);
          else if (Stronger(pk.m_fCC, k, pk.m_nIndex, pk.m_iX, pk.m_iY, pk.m_iZ, *same))
            *same = pk;
        }
        continue;
      }
      if (!g.passed) {
        KeepRejected(rejected, pk);
        continue;
      }
      int e = EntryAt(pk.m_dTime, p.m_fInterevent);
      if (e < 0) e = NewEntry(pk.m_fCC);
      if (e < 0) continue;
      TMCandidate& c = m_Cand[e];
      if (!Stronger(pk.m_fCC, k, pk.m_nIndex, pk.m_iX, pk.m_iY, pk.m_iZ, c)) continue;
      c = pk;
      if (m_fpLog && p.m_nOutputFlag > 1)
        Log(" Potential event detected at %lld(%fus), CC=%.4f, snr1=%.2f, snr2=%.2f, "
            "dX=%.2f, dY=%.2f, dZ=%.2f, nTraces=%d, n=%d, Templ=%d\n",
            static_cast<long long>(pk.m_nIndex), pk.m_dTime, static_cast<double>(pk.m_fCC),
            static_cast<double>(pk.m_fSNR1), static_cast<double>(pk.m_fSNR2), pk.m_iX * dX,
            pk.m_iY * dY, pk.m_iZ * dZ, nUsed, m_nCand, k);
      if (m_fpLog && p.m_nOutputFlag > 4) {
        // The stack of the peak's own grid point.
        StackAt(nUsed, nScan, pk.m_iX, pk.m_iY, pk.m_iZ, dX, dY, dZ, nullptr);
        WriteCorrelationTraces(
            p.m_strOutputPath + Now(true) + Format("_CC%.2f", static_cast<double>(c.m_fCC)),
            nUsed + 1, nScan, jd, jdFraction);
        c.m_bStackWritten = true;
      }
    }
    // A peak that failed the signal-to-noise test is not passed over in favour of a weaker
    // peak of the same event that passed it, of this template or of another one: the side
    // lobes of a template's exact match with itself hold its SNR below the default 2.0,
    // while a displaced grid point or another template with a weaker, broader peak passes.
    // An exact match (above kExactMatch) stands on its own even when nothing passed; a
    // weaker peak that failed the test creates no detection. The rejected peaks are kept
    // over all templates of the record.
    for (const TMCandidate& r : rejected) {
      int e = EntryAt(r.m_dTime, p.m_fInterevent);
      if (e < 0 && r.m_fCC > kExactMatch) e = NewEntry(r.m_fCC);
      if (e < 0 ||
          !Stronger(r.m_fCC, r.m_nTemplate, r.m_nIndex, r.m_iX, r.m_iY, r.m_iZ, m_Cand[e]))
        continue;
      m_Cand[e] = r;
      if (m_fpLog && p.m_nOutputFlag > 1)
        Log(" Potential event detected at %lld(%fus), CC=%.4f, snr1=%.2f, snr2=%.2f, "
            "dX=%.2f, dY=%.2f, dZ=%.2f, nTraces=%d, n=%d, Templ=%d\n",
            static_cast<long long>(r.m_nIndex), r.m_dTime, static_cast<double>(r.m_fCC),
            static_cast<double>(r.m_fSNR1), static_cast<double>(r.m_fSNR2), r.m_iX * dX,
            r.m_iY * dY, r.m_iZ * dZ, nUsed, m_nCand, r.m_nTemplate);
    }

    float best = 0.0f;
    for (int c = 0; c < m_nCand; ++c) {
      if (m_Cand[c].m_nTemplate != k) continue;
      m_Cand[c].m_fMw = 0.0f;
      best = std::max(best, m_Cand[c].m_fCC);
      Log(" Final event detected: Mw=%.2f, CC=%.4f, dX=%.2f, dY=%.2f, dZ=%.2f, n=%d/%d\n", 0.0,
          static_cast<double>(m_Cand[c].m_fCC), m_Cand[c].m_iX * dX, m_Cand[c].m_iY * dY,
          m_Cand[c].m_iZ * dZ, c, m_nCand);
    }
    if (best > kExactMatch) break;
  }

  // The peaks that only the bound of the search stopped from taking an entry: the
  // strongest of each window, when no located peak of it is as strong, is said in the log.
  bool beyondOnly = false;
  for (const TMCandidate& b : beyond) {
    bool covered = false;
    for (const TMCandidate& o : beyond)
      covered |= &o != &b && std::fabs(o.m_dTime - b.m_dTime) < p.m_fInterevent &&
                 (o.m_fCC > b.m_fCC || (o.m_fCC == b.m_fCC && &o < &b));
    for (int c = 0; c < m_nCand && !covered; ++c)
      covered = m_Cand[c].m_nTemplate >= 0 &&
                std::fabs(m_Cand[c].m_dTime - b.m_dTime) < p.m_fInterevent &&
                m_Cand[c].m_fCC >= b.m_fCC;
    if (covered) continue;
    beyondOnly = true;
    // What was seen, not a cause: a source beyond the searching distance gives it, and so
    // does a station whose polarity the event reverses.
    Log(" Peak at %lld(%fus), CC=%.4f, snr1=%.2f, snr2=%.2f, Templ=%d (AE#=%d): the best "
        "correlation lies on the edge of the search box, dX=%.2f, dY=%.2f, dZ=%.2f (searching "
        "distance %.2f, %.2f, %.2f mm): not located, not a detection\n",
        static_cast<long long>(b.m_nIndex), b.m_dTime, static_cast<double>(b.m_fCC),
        static_cast<double>(b.m_fSNR1), static_cast<double>(b.m_fSNR2), b.m_nTemplate,
        templates[static_cast<std::size_t>(b.m_nTemplate)]->m_nEvent, b.m_iX * dX, b.m_iY * dY,
        b.m_iZ * dZ, static_cast<double>(p.m_fSearchX), static_cast<double>(p.m_fSearchY),
        static_cast<double>(p.m_fSearchZ));
  }

  // One entry per inter-event window over all templates.
  const int removed = MergeCandidates(m_nCand, p.m_fInterevent);
  if (removed > 0)
    Log(" %d of %d events detected from multi templates was removed\n", removed, m_nCand);
  // A detection already written from the previous chunk of a recording is not written again.
  if (plan.chunk)
    for (int a = 0; a < m_nCand; ++a) {
      if (m_Cand[a].m_nTemplate < 0) continue;
      const double abs = (plan.origin + m_Cand[a].m_nIndex) * static_cast<double>(m_fDt);
      for (double w : m_written)
        if (std::fabs(w - abs) < p.m_fInterevent) m_Cand[a].m_nTemplate = -1;
    }
  int surviving = 0;
  for (int a = 0; a < m_nCand; ++a) surviving += m_Cand[a].m_nTemplate >= 0;
  if (surviving == 0) {
    if (beyondOnly) ++m_nBeyondSearch;
    return 0;
  }
  if (m_fpLog && p.m_nOutputFlag > 4)
    WriteMissingStacks(rec, templates, p, plan, dX, dY, dZ, jd, jdFraction);

  return WriteDetections(rec, templates, p, plan, dX, dY, dZ);
}

bool TMContext::CorrelateTemplate(const KZ_WaveDataSeg2& tpl, int k, bool inMemory,
                                  const KZ_WaveData& rec, const TMPars& p, const ScanPlan& plan,
                                  int* nUsedOut, int* nScanOut) {
  const bool mean = p.m_bMeanRemoval != 0;
  // A template sampled at another rate than the window was set up for would be compared
  // sample for sample with a record of another time scale: it is not used.
  if (tpl.Count() < 1 || !TMSameInterval(tpl.GetTrace(0)->m_fInterval, m_fDt)) return false;
  int M = 0;
  KZ_GetKeyInt(tpl.m_header.szComments, "M=", &M);
  if (M < p.m_nMinStations) return false;
  int minPick = 0, maxPick = 0;
  const int nUsed = SelectStations(tpl, rec, M, p, &minPick, &maxPick);
  if (nUsed < p.m_nMinStations || nUsed < 1) return false;

  // Lags whose scanned windows lie inside every used channel of the record; event files
  // take no more than the template's own length allows.
  int nScan = plan.chunk ? INT32_MAX : m_nLen - (maxPick - minPick);
  for (int j = 0; j < nUsed; ++j) {
    const int s = m_pUsedSta[static_cast<std::size_t>(j)];
    const int off = tpl.GetTrace(s)->m_nPick - minPick;
    nScan = std::min(nScan, rec.GetTrace(s)->m_n - off - m_nWin + 1);
  }
  if (nScan <= m_nWin) return false;
  for (int r = 0; r <= nUsed; ++r)
    m_ppCC[static_cast<std::size_t>(r)].assign(static_cast<std::size_t>(nScan), 0.0f);

  // Template spectra are kept for templates held in memory (made for this block size).
  std::vector<TMWindowSpectrum> local;
  std::vector<TMWindowSpectrum>* spec = &local;
  if (inMemory) {
    spec = &m_spec[static_cast<std::size_t>(k)];
    const int key = 2 * m_corr.BlockSize() + (mean ? 1 : 0);
    if (m_specBlock[static_cast<std::size_t>(k)] != key) {
      spec->clear();
      m_specBlock[static_cast<std::size_t>(k)] = key;
    }
  }
  if (spec->size() < static_cast<std::size_t>(tpl.Count()))
    spec->resize(static_cast<std::size_t>(tpl.Count()));
  bool ok = true;
  for (int j = 0; j < nUsed && ok; ++j) {
    const int s = m_pUsedSta[static_cast<std::size_t>(j)];
    const KZ_WaveTrace& T = *tpl.GetTrace(s);
    TMWindowSpectrum& ws = (*spec)[static_cast<std::size_t>(s)];
    if (ws.m_nBlock != m_corr.BlockSize())
      m_corr.PrepareWindow(T.m_pData.data() + (T.m_nPick - m_nBefore), mean, ws);
    ok = m_corr.Correlate(s, ws, T.m_nPick - minPick, nScan,
                          m_ppCC[static_cast<std::size_t>(j)].data());
  }
  if (!ok) return false;
  *nUsedOut = nUsed;
  *nScanOut = nScan;
  return true;
}

void TMContext::StackAt(int nUsed, int nScan, int ix, int iy, int iz, double dX, double dY,
                        double dZ, std::vector<int>* shifts) {
  std::vector<float>& stack = m_ppCC[static_cast<std::size_t>(nUsed)];
  const KZ_Vector3D D(ix * dX, iy * dY, iz * dZ);
  std::fill(stack.begin(), stack.end(), 0.0f);
  for (int j = 0; j < nUsed; ++j) {
    const int sh = static_cast<int>(
        std::floor(-KZ_Dot(m_pSlowness[static_cast<std::size_t>(j)], D) / m_fDt + 0.5));
    if (shifts) (*shifts)[static_cast<std::size_t>(j)] = sh;
    const float* cc = m_ppCC[static_cast<std::size_t>(j)].data();
    float* st = stack.data() - sh;
    for (int t = std::max(0, sh); t < nScan - std::abs(sh); ++t) st[t] += cc[t];
  }
  const float inv = 1.0f / static_cast<float>(nUsed);
  for (float& v : stack) v *= inv;
}

void TMContext::WriteMissingStacks(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, TMPars& p,
                                   const ScanPlan& plan, double dX, double dY, double dZ, double jd,
                                   double seconds) {
  const bool filter = p.m_fLowCorner < p.m_fHighCorner;
  std::unique_ptr<KZ_WaveDataSeg2> scratch;
  for (int a = 0; a < m_nCand; ++a) {
    TMCandidate& e = m_Cand[a];
    if (e.m_nTemplate < 0 || e.m_nTemplate >= static_cast<int>(templates.size()) ||
        e.m_bStackWritten)
      continue;
    const KZ_WaveDataSeg2* tpl = templates[static_cast<std::size_t>(e.m_nTemplate)].get();
    const bool inMemory = tpl->Count() > 0;
    if (!inMemory) {
      if (!scratch) scratch = std::make_unique<KZ_WaveDataSeg2>();
      if (!scratch->Load(tpl->m_strPath, 1, 0, 0)) continue;
      if (filter && !scratch->Filter(p.m_fLowCorner, p.m_fHighCorner)) continue;
      tpl = scratch.get();
    }
    int nUsed = 0, nScan = 0;
    if (!CorrelateTemplate(*tpl, e.m_nTemplate, inMemory, rec, p, plan, &nUsed, &nScan)) continue;
    m_ppLabel[static_cast<std::size_t>(nUsed)] = "_Stack__";
    StackAt(nUsed, nScan, e.m_iX, e.m_iY, e.m_iZ, dX, dY, dZ, nullptr);
    WriteCorrelationTraces(
        p.m_strOutputPath + Now(true) + Format("_CC%.2f", static_cast<double>(e.m_fCC)), nUsed + 1,
        nScan, jd, seconds);
    e.m_bStackWritten = true;
  }
}

int TMContext::EntryAt(double time, float interevent) const {
  for (int c = 0; c < m_nCand; ++c)
    if (std::fabs(m_Cand[c].m_dTime - time) < interevent) return c;
  return -1;
}

int TMContext::NewEntry(float cc) {
  if (m_nCand < kMaxCandidates) {
    m_Cand[m_nCand] = TMCandidate();
    return m_nCand++;
  }
  // A full table keeps its strongest entries: the weakest gives way.
  int w = 0;
  for (int c = 1; c < m_nCand; ++c)
    if (m_Cand[c].m_fCC < m_Cand[w].m_fCC) w = c;
  if (!(m_Cand[w].m_fCC < cc)) return -1;
  m_Cand[w] = TMCandidate();
  return w;
}

int TMContext::MergeCandidates(int count, float interevent) {
  // Every pair is compared once, whichever of the two comes first in the table; the earlier
  // entry takes the stronger detection and the later one is removed.
  int removed = 0;
  for (int a = 0; a < count; ++a) {
    if (m_Cand[a].m_nTemplate < 0) continue;
    for (int b = a + 1; b < count; ++b) {
      if (m_Cand[b].m_nTemplate < 0) continue;
      if (std::fabs(m_Cand[a].m_dTime - m_Cand[b].m_dTime) >= interevent) continue;
      if (m_Cand[a].m_fCC < m_Cand[b].m_fCC) m_Cand[a] = m_Cand[b];
      m_Cand[b].m_nTemplate = -1;
      ++removed;
    }
  }
  return removed;
}

int TMContext::WriteDetections(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, TMPars& p,
                               const ScanPlan& plan, double dX, double dY, double dZ) {
  const std::string tablePath = p.m_strOutputPath + "ML_detect.kv0";
  // Parallel runs append to one table: the lock keeps its head single and its rows whole.
  plat::FileLock lock(tablePath);
  plat::RecordFile table;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (table.Open(tablePath, "a+t")) break;
    if (attempt < 9) KZ_WaitMs(500);
  }
  if (!table.IsOpen()) return 0;
  const bool newTable = table.GetLength() < 10;

  const bool filter = p.m_fLowCorner < p.m_fHighCorner;
  std::unique_ptr<KZ_WaveDataSeg2> scratch;
  // The files of the record's detections, made in memory first: the event file in hand
  // (it carries the mark the next run reads, "detected:") and one file per further
  // detection. None reaches the disk before every one of them is made and their rows are
  // in the table.
  struct Result {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::string logLine;
  };
  std::vector<Result> results;
  std::string rows;
  std::vector<double> times;  // m_written's share of this record
  bool unencoded = false;     // a detection whose file could not be made
  for (int a = 0; a < m_nCand; ++a) {
    const TMCandidate& e = m_Cand[a];
    if (e.m_nTemplate < 0 || e.m_nTemplate >= static_cast<int>(templates.size())) continue;
    KZ_WaveDataSeg2* tpl = templates[static_cast<std::size_t>(e.m_nTemplate)].get();
    if (tpl->Count() == 0) {
      if (!scratch) scratch = std::make_unique<KZ_WaveDataSeg2>();
      if (!scratch->Load(tpl->m_strPath, 1, 0, 0)) continue;
      if (filter && !scratch->Filter(p.m_fLowCorner, p.m_fHighCorner)) continue;
      scratch->m_nEvent = tpl->m_nEvent;
      tpl = scratch.get();
    }
    const char* com = tpl->m_header.szComments;
    const float tx = KZ_GetKeyFloat(com, "x=", 0.0f), ty = KZ_GetKeyFloat(com, "y=", 0.0f),
                tz = KZ_GetKeyFloat(com, "z=", 0.0f), mwT = KZ_GetKeyFloat(com, "Mw=", 0.0f);
    int M = 0;
    KZ_GetKeyInt(com, "M=", &M);
    // The stations of the entry's own template (the arrays hold the last one examined).
    int minPick = 0, maxPick = 0;
    const int nUsed = SelectStations(*tpl, rec, M, p, &minPick, &maxPick);
    // Picks follow the grid point the stack was measured at; the location is spread
    // within its grid cell so that locations do not pile up on the grid.
    const KZ_Vector3D grid(e.m_iX * dX, e.m_iY * dY, e.m_iZ * dZ);
    KZ_Vector3D D = grid;
    if (e.m_fCC < 0.99f) {
      D.x += KZ_RandUniform(-0.5, 0.5) * dX;
      D.y += KZ_RandUniform(-0.5, 0.5) * dY;
      D.z += KZ_RandUniform(-0.5, 0.5) * dZ;
    }
    const double X = tx + D.x, Y = ty + D.y, Z = tz + D.z;
    for (int c = 0; c < rec.Count(); ++c) {
      KZ_WaveTrace& t = *rec.GetTrace(c);
      if (c < tpl->Count()) KZ_CopyText(t.m_szNote, tpl->GetTrace(c)->m_szNote);
      t.SetPick(-1, 0.0f);
      t.SetPickAmplitude(0.0);
      t.m_nPolarity = 0;
    }
    const int nAfter = static_cast<int>(p.m_fTimeAfter / m_fDt);
    int nRatio = 0;
    for (int j = 0; j < nUsed; ++j) {
      const int s = m_pUsedSta[static_cast<std::size_t>(j)];
      const KZ_WaveTrace& T = *tpl->GetTrace(s);
      KZ_WaveTrace& A = *rec.GetTrace(s);
      const int pick =
          static_cast<int>(e.m_nIndex) + m_nBefore + (T.m_nPick - minPick) +
          static_cast<int>(-KZ_Dot(m_pSlowness[static_cast<std::size_t>(j)], grid) / m_fDt);
      if (pick < 0 || pick >= A.m_n) continue;
      A.SetPick(pick, static_cast<float>(T.m_fSNR * e.m_fCC));
      A.m_nPolarity = T.m_nPolarity;
      const float ampT = MaxAbs(T, T.m_nPick, nAfter);
      if (ampT > 0.0f)
        m_pAmpRatio[static_cast<std::size_t>(nRatio++)] = MaxAbs(A, pick, nAfter) / ampT;
    }
    const float dMw =
        nRatio > 0 ? std::log10(std::max(KZ_MedianF(m_pAmpRatio.data(), nRatio), 1e-30f)) : 0.0f;
    m_Cand[a].m_fMw = mwT + dMw;
    KZ_CopyText(
        rec.m_header.szComments,
        Format("detected: AE#=%d, Mw=%.2f, x=%.3f, y=%.3f, z=%.3f, t0=%.3f, CC=%4.2f, sn1=%.1f, "
               "sn2=%.1f, dX=%.2f, dY=%.2f, dZ=%.2f, dMw=%.2f, M=%d, Tpl=%d(Mw%.2f)\n",
               rec.m_nEvent, static_cast<double>(m_Cand[a].m_fMw), X, Y, Z, e.m_dTime,
               static_cast<double>(e.m_fCC), static_cast<double>(e.m_fSNR1),
               static_cast<double>(e.m_fSNR2), D.x, D.y, D.z, static_cast<double>(dMw), nUsed,
               tpl->m_nEvent, static_cast<double>(mwT))
            .c_str());
    // The file carries the raw samples; the filtered ones stay for the next entry.
    if (filter)
      for (int c = 0; c < rec.Count(); ++c) {
        KZ_WaveTrace& t = *rec.GetTrace(c);
        if (t.m_pBackup.size() >= static_cast<std::size_t>(t.m_n))
          std::swap_ranges(t.m_pData.begin(), t.m_pData.begin() + t.m_n, t.m_pBackup.begin());
      }
    // The first motion after each new pick is measured on the samples the file keeps: the
    // band-passed samples may swing the other way first, and the polarity is read back
    // from the amplitude's sign.
    for (int c = 0; c < rec.Count(); ++c) {
      KZ_WaveTrace& t = *rec.GetTrace(c);
      if (t.m_nPick >= 0 && t.m_nPick < t.m_n) t.WindowValue(0, t.m_nPick, nullptr);
    }
    const std::size_t written = results.size();
    const std::string path =
        written == 0
            ? rec.m_strPath
            : rec.m_strPath.substr(0, rec.m_strPath.size() >= 4 ? rec.m_strPath.size() - 4 : 0) +
                  Format("_%02d.sg2", static_cast<int>(written));
    Result r;
    r.path = path;
    int clamped = 0;
    const bool encoded = rec.EncodeSeg2Own(path, &r.bytes, &clamped) != 0;
    if (filter)
      for (int c = 0; c < rec.Count(); ++c) {
        KZ_WaveTrace& t = *rec.GetTrace(c);
        if (t.m_pBackup.size() >= static_cast<std::size_t>(t.m_n))
          std::swap_ranges(t.m_pData.begin(), t.m_pData.begin() + t.m_n, t.m_pBackup.begin());
      }
    if (!encoded) {
      // Every detection of the record is written or none: a mark on the event file with a
      // detection missing would keep the next run from finding it again.
      Log("  !%s could not be written as SEG-2\n", path.c_str());
      unencoded = true;
      break;
    }
    if (clamped > 0)
      Log("  !%d samples of %s outside the range of SEG-2 data format code %d were clamped\n",
          clamped, path.c_str(), rec.OwnFormatCode());
    r.logLine = Format(
        "%d, t0=%.4f, x=%.4f, y=%.4f, z=%.4f, Mw=%.2f, CC=%.4f, snr1=%.2f, snr2=%.2f, dX=%.2f, "
        "dY=%.2f, dZ=%.2f, dMw=%.2f, Template=%d(Mw%.2f)\n",
        rec.m_nEvent, e.m_dTime, X, Y, Z, static_cast<double>(m_Cand[a].m_fMw),
        static_cast<double>(e.m_fCC), static_cast<double>(e.m_fSNR1),
        static_cast<double>(e.m_fSNR2), D.x, D.y, D.z, static_cast<double>(dMw), tpl->m_nEvent,
        static_cast<double>(mwT));
    results.push_back(std::move(r));
    rows += Format(
        "%d\t%f\t%.4f\t%.4f\t%.4f\t%.2f\t%.4f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%d\t%.2f\n",
        rec.m_nEvent, e.m_dTime, X, Y, Z, static_cast<double>(m_Cand[a].m_fMw),
        static_cast<double>(e.m_fCC), static_cast<double>(e.m_fSNR1),
        static_cast<double>(e.m_fSNR2), D.x, D.y, D.z, static_cast<double>(dMw), tpl->m_nEvent,
        static_cast<double>(mwT));
    if (plan.chunk) times.push_back((plan.origin + e.m_nIndex) * static_cast<double>(m_fDt));
  }
  if (results.empty() && !unencoded) {
    table.Close();
    ReopenLog();
    return 0;
  }
  // What a record's detections put on the disk, their files, their rows and the mark, goes
  // there whole or not at all. The further detections' files and then the event file in
  // hand are written into a run of their own, which puts them in place only after the rows
  // are in the table: a full disk at any of them leaves every file as it was and no row.
  // The event file with its mark is the last one put in place; when a file then cannot
  // take its place, the rows come out of the table again and the further files that are
  // in place out of the folder, so that the next run scans the event again and finds every
  // detection of it.
  std::string failed;
  if (unencoded) failed = "the record cannot be written as SEG-2";
  plat::WriteRun files;
  for (std::size_t i = 1; i < results.size() && failed.empty(); ++i) {
    std::string why;
    if (!plat::WriteFileAtomically(results[i].path, results[i].bytes, &why)) {
      failed = why;
      Log("  !%s could not be written (%s)\n", results[i].path.c_str(), why.c_str());
    }
  }
  const long long before = table.GetLength();
  bool rowsIn = false;
  if (failed.empty()) {
    // Whole rows or none: a row cut by a full disk would be read as a detection.
    if (newTable) rows.insert(0, kTableHead);
    if (table.AppendWhole(rows)) {
      rowsIn = true;
    } else {
      failed = std::strerror(table.Error());
      Log("  !The detection table %s could not be written (%s)\n", table.Path().c_str(),
          failed.c_str());
    }
  }
  if (failed.empty()) {
    std::string why;
    if (!plat::WriteFileAtomically(results[0].path, results[0].bytes, &why)) {
      failed = why;
      Log("  !%s could not be written (%s)\n", results[0].path.c_str(), why.c_str());
    }
  }
  // Further files put in place although a file after them was not (a refused rename).
  std::vector<std::string> placedAlone;
  if (!failed.empty()) {
    files.Abandon(failed);
  } else if (!files.Finish()) {
    const std::vector<std::string>& kept = files.NotReplaced();
    if (!kept.empty()) {
      failed = files.Reason();
      // Files are put in place in the order they were written, none after one that was
      // not: the further files come first, the event file last.
      const std::size_t placed = results.size() - std::min(kept.size(), results.size());
      for (std::size_t i = 1; i <= placed && i < results.size(); ++i)
        placedAlone.push_back(results[i].path);
      Log("  !%s could not be put in place (%s)\n", kept.front().c_str(), failed.c_str());
    } else {
      Log("  !The files of event %d are in place, but %s\n", rec.m_nEvent,
          files.Reason().c_str());
    }
  }
  if (!failed.empty()) {
    std::string left;  // what of the detections stays on the disk without the rest
    if (rowsIn && !(table.Truncate(before) && table.Flush()))
      left = "the rows of event " + std::to_string(rec.m_nEvent) + " in " + table.Path();
    for (const std::string& f : placedAlone)
      if (!plat::DeleteFile(f)) left += (left.empty() ? "" : ", ") + f;
    Log("  !The detections of event %d are not written: %s\n", rec.m_nEvent,
        left.empty() ? "no file, row or mark of them is on the disk"
                     : ("left on the disk without the rest: " + left).c_str());
    table.Close();
    ReopenLog();
    ++m_nUnwritten;
    if (m_strUnwritten.empty()) m_strUnwritten = failed;
    if (!left.empty()) m_leftOnDisk.push_back(left);
    return 0;
  }
  for (const Result& r : results) Log("%s", r.logLine.c_str());
  table.Close();
  ReopenLog();
  m_written.insert(m_written.end(), times.begin(), times.end());
  return 1;
}

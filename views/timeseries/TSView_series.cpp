// The series panels of the "TS" page: one panel per additional series, then the
// stress-strain group from the stress series of the side file or, without one, from the
// main series.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "base/plot/KZ_Axis.h"
#include "base/plot/KZ_Pal1C.h"
#include "base/plot/KZ_PolyPlot.h"
#include "platform/Strings.h"
#include "views/timeseries/TSView.h"

namespace {

void FrameSlot(plat::CDC* dc, int left, int bottom, int width, int height) {
  plat::CPen pen(PS_SOLID, 20, RGB(0, 0, 0));
  plat::CBrush hollow;
  hollow.CreateStockObject(NULL_BRUSH);
  const plat::CPen oldPen = dc->SelectObject(pen);
  const plat::CBrush oldBrush = dc->SelectObject(hollow);
  dc->Rectangle(left, bottom, left + width, bottom + height);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}

bool NameHas(const KZ_TSchannel& ch, const char* part) {
  return std::strstr(std::string(ch.szName, strnlen(ch.szName, sizeof ch.szName)).c_str(), part) !=
         nullptr;
}

// A polyline drawn in pieces: Break() ends the current piece, so a missing value leaves a
// gap.
class PieceLine {
 public:
  PieceLine(plat::CDC* dc, int width, COLORREF colour) : dc_(dc), pen_(PS_SOLID, width, colour) {}
  ~PieceLine() { Break(); }
  void Add(int x, int y) { pts_.push_back({x, y}); }
  void Break() {
    if (pts_.empty()) return;
    const plat::CPen old = dc_->SelectObject(pen_);
    dc_->Polyline(pts_.data(), static_cast<int>(pts_.size()));
    dc_->SelectObject(old);
    pts_.clear();
  }

 private:
  plat::CDC* dc_;
  plat::CPen pen_;
  std::vector<POINT> pts_;
};

// Curves worked out side by side, each by a function of its own, and drawn afterwards in
// whatever order the page needs: none needs another's points or anything drawn, so the
// picture is the one drawn curve by curve.
class CurveBatch {
 public:
  using Make = std::function<std::vector<KZ_PolyPlot>()>;
  // Returns the curve's place for Draw.
  int Add(Make make) {
    makes_.push_back(std::move(make));
    return static_cast<int>(makes_.size()) - 1;
  }
  // Works every curve out, on the threads there are when `sideBySide`.
  void Run(bool sideBySide) {
    const int n = static_cast<int>(makes_.size());
    curves_.assign(makes_.size(), {});
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 1) if (sideBySide && n > 1)
    for (int j = 0; j < n; ++j) {
      try {
        curves_[static_cast<std::size_t>(j)] = makes_[static_cast<std::size_t>(j)]();
      } catch (...) {
#pragma omp critical(tv_curve_batch)
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
  // Draws line `part` of curve `place` with a solid pen of the width and colour given,
  // or with `pen`.
  void Draw(int place, plat::CDC* dc, int width, COLORREF colour, std::size_t part = 0) {
    Draw(place, dc, plat::CPen(PS_SOLID, width, colour), part);
  }
  void Draw(int place, plat::CDC* dc, const plat::CPen& pen, std::size_t part = 0) {
    auto& lines = curves_[static_cast<std::size_t>(place)];
    if (part >= lines.size()) return;
    const plat::CPen old = dc->SelectObject(pen);
    lines[part].DrawCurrentPen(dc, true, false);
    dc->SelectObject(old);
  }

 private:
  std::vector<Make> makes_;
  std::vector<std::vector<KZ_PolyPlot>> curves_;
};

// Windows of at least this many samples have their curves worked out side by side; for
// fewer the threads would cost more than they save.
constexpr int kSideBySideSamples = 50000;

// Points of a thinned curve: taken when x has moved on by `step` or y by `step` either way
// from the last point taken (by more than `step` when `strict`).
class Thinned {
 public:
  Thinned(int x0, int y0, int step, bool strict)
      : lx_(x0), ly_(y0), beyond_(strict ? step : step - 1) {}
  // The test alone, so that it stays in the loops over every sample, which take a point
  // only now and then.
  void Add(int x, int y) {
    if (x - lx_ > beyond_ || std::abs(y - ly_) > beyond_) Take(x, y);
  }
  KZ_PolyPlot list;

 private:
  [[gnu::noinline]] void Take(int x, int y) {
    list.AddPoint(x, y);
    lx_ = x;
    ly_ = y;
  }
  int lx_, ly_, beyond_;
};

}  // namespace

int CTSView::DrawAddTS(plat::CDC* dc, int y) {
  CTremviaDoc& doc = *GetData();
  const int H = m_nPanelH, W = PlotWidth(), left = m_nPlotLeft;
  const double len = WindowLength();
  double fraction = 0.0;
  const std::int64_t start = doc.WindowCalendarStart(&fraction);
  for (const auto& up : doc.m_pAddTS) {
    if (!up) break;
    const KZ_TSdata& ts = *up;
    const double ta = SeriesStart(ts) + m_fTSOffset;
    const double tb = ta + len;
    const int slot = y - H - 500;
    // The axis' labels and unit line hang below the panel: what follows starts below
    // them, not 5 mm below the frame, where they would run into the next panel.
    y = slot - (std::max(kTimeAxisRoom, KZ_TimeAxisTitleOffset(dc)) - 500);
    KZ_DrawTimeAxis(dc, left, slot, W, 0, -1, fraction, len, &start, "");
    FrameSlot(dc, left, slot, W, H);
    if (!ts.m_pChannel || !ts.m_pTime) continue;
    int i0 = 0;
    while (i0 < ts.m_nSamples && static_cast<float>(ts.m_pTime[i0] * 0.001) < ta) ++i0;
    int i1 = i0;
    while (i1 < ts.m_nSamples && static_cast<float>(ts.m_pTime[i1] * 0.001) < tb) ++i1;
    const int n = i1 - i0;
    const RECT r{left, slot + H, left + W, slot};
    int drawn = 0;
    for (int c = 0; c < ts.m_nChannels; ++c) {
      const KZ_TSchannel& ch = ts.m_pChannel[c];
      if (!ch.nPlot) continue;
      if (n < 50)
        ts.DrawChannelPoints(dc, r, len, c, ta, i0, 25, ch.crColour);
      else
        ts.DrawChannel(dc, left, slot, W, H, len, c, ta, i0, false, 25, ch.crColour);
      const std::string name(ch.szName, strnlen(ch.szName, sizeof ch.szName));
      if (drawn == 0)
        KZ_DrawAxisY(dc, left, slot, H, 1, ch.fPlotMin, ch.fPlotMax, 10, name.c_str());
      else
        KZ_DrawAxisY(dc, left + W + (drawn - 1) * 1000, slot, H, -1, ch.fPlotMin, ch.fPlotMax, 10,
                     name.c_str());
      ++drawn;
    }
  }
  return y;
}

int CTSView::DrawSSPanels(plat::CDC* dc, int y) {
  CTremviaDoc& doc = *GetData();
  if (doc.m_pStress) return DrawStressGroup(dc, doc, y);
  if (doc.m_pTS) return DrawMainSeriesGroup(dc, doc, y);
  return y;
}

void CTSView::DrawPeakCount(plat::CDC* dc, CTremviaDoc& doc, int sb, double kN,
                            const plat::CPen& pen) {
  KZ_PolyPlot line = PeakCountCurve(doc, sb, kN);
  const plat::CPen old = dc->SelectObject(pen);
  line.DrawCurrentPen(dc, true, false);
  dc->SelectObject(old);
}

KZ_PolyPlot CTSView::PeakCountCurve(const CTremviaDoc& doc, int sb, double kN) const {
  const CAEPeak* pk = doc.GetPeak(0);
  if (!pk || !std::isfinite(kN)) return {};
  const double ws = WindowStart(), len = WindowLength();
  Thinned line(m_nPlotLeft, sb, 50, true);
  line.list.AddPoint(m_nPlotLeft, sb);
  int k = 0;
  // Plain pointers and locals: the list's stores would otherwise make every step of the
  // walk over all peaks fetch the peak list's storage anew.
  const std::int32_t* sec = pk->m_pSec.data();
  const std::int32_t* usec = pk->m_pUSec.data();
  const std::uint8_t* flags = pk->m_pFlag.data();
  const int left = m_nPlotLeft;
  const double scale = m_fTimeScale;
  // The peaks' times and x's are worked out a block at a time.
  constexpr int kBlock = 256;
  double time[kBlock];
  int xs[kBlock];
  for (int from = 0, n = pk->m_nCount; from < n; from += kBlock) {
    const int m = std::min(kBlock, n - from);
    TS_PeakPlaces(sec + from, usec + from, m, ws, scale, left, time, xs);
    for (int j = 0; j < m; ++j) {
      if (flags[from + j] == 0) continue;
      const double d = time[j] - ws;
      if (d < 0) continue;
      if (d > len) return std::move(line.list);
      line.Add(xs[j], std::min(TS_Trunc(sb + k * kN), 0));
      ++k;
    }
  }
  return std::move(line.list);
}

void CTSView::DrawEventCounts(plat::CDC* dc, CTremviaDoc& doc, int sb, double kN, double ref,
                              int minArrivals) {
  if (!std::isfinite(kN)) return;
  m_Ticks.counts = true;
  const double len = WindowLength();
  Thinned events(m_nPlotLeft, sb, 50, true), records(m_nPlotLeft, sb, 50, true);
  events.list.AddPoint(m_nPlotLeft, sb);
  records.list.AddPoint(m_nPlotLeft, sb);
  int k = 0;
  bool first = true;
  std::int32_t firstRecord = 0;
  for (const auto& up : doc.m_EventList) {
    const AEEventEntry& e = *up;
    const double d = e.time - ref;
    if (d < 0) continue;
    if (d > len) break;
    const int x = TS_Trunc(m_nPlotLeft + d * m_fTimeScale);
    if (first) firstRecord = e.record;
    first = false;
    records.Add(x, std::min(TS_Trunc(sb + (e.record - firstRecord) * kN), 0));
    if (e.arrivals >= minArrivals) {
      ++k;
      events.Add(x, std::min(TS_Trunc(sb + k * kN), 0));
    }
  }
  events.list.Draw(dc, PS_SOLID, 20, RGB(0, 0, 0), true, false);
  records.list.Draw(dc, PS_SOLID, 20, RGB(0, 0, 255), true, false);
}

int CTSView::DrawStressGroup(plat::CDC* dc, CTremviaDoc& doc, int y) {
  const CAEStress& st = *doc.m_pStress;
  const int H = m_nPanelH, W = PlotWidth(), left = m_nPlotLeft;
  const double ws = WindowStart(), len = WindowLength();
  const int sb1 = y - (H + 500), sb2 = y - 2 * (H + 500), sb3 = y - 3 * (H + 500);
  for (int sb : {sb1, sb2, sb3}) FrameSlot(dc, left, sb, W, H);
  std::tm base = st.m_tmBase;
  base.tm_isdst = -1;
  // The window's start in the stress record's time: the reference time plus the start.
  const double ta = static_cast<double>(ReferenceTime() - static_cast<std::int64_t>(std::mktime(&base))) +
                    ReferenceFraction() + ws + m_fTSOffset;
  const int L = std::max(1, static_cast<int>(std::trunc(len)));
  const double kS = static_cast<double>(H) / (m_nStrainMax - m_nStrainMin);
  const double kP = static_cast<double>(H) / m_nStressMax;
  const double kPP = 0.1 * H / m_fPPMax;
  const double kN = static_cast<double>(H) / m_nAEMax;

  KZ_DrawAxisY(dc, left, sb1, H, 1, m_nStrainMin * 0.001f, m_nStrainMax * 0.001f, 10,
               "Strain, 1e-3");
  KZ_DrawAxisY(dc, left + W, sb1, H, -1, m_nStrainMin * 0.001f, m_nStrainMax * 0.001f, 10,
               "Strain, 1e-3");
  KZ_DrawAxisY(dc, left, sb2, H, 1, static_cast<float>(m_nStressMin),
               static_cast<float>(m_nStressMax), 10, "Pressure, MPa");
  KZ_DrawAxisY(dc, left + W, sb2, H, -1, 0.0f, static_cast<float>(m_nAEMax), 10, "AE Number");
  KZ_DrawAxisY(dc, left, sb3, H, 1, m_fPPMin, m_fPPMax, 10, "P.P., MPa");
  KZ_DrawAxisY(dc, left + W, sb3, H, -1, m_fPPMin, m_fPPMax, 10, "Pore Pressure, MPa");

  // Page x of sample i, or nothing outside the window.
  auto sampleX = [&](int i, int* x) {
    const int ti = static_cast<int>(std::trunc(static_cast<double>(i) * st.m_nInterval - ta));
    if (ti < 0 || ti > L) return false;
    *x = TS_Trunc(left + ti * m_fTimeScale);
    return true;
  };
  auto curve = [&](const std::vector<std::int16_t>& v, int from, int width, COLORREF colour,
                   bool gaps, auto yOf) {
    PieceLine line(dc, width, colour);
    for (int i = from; i < st.m_nSamples && i < static_cast<int>(v.size()); ++i) {
      const std::int16_t value = v[static_cast<std::size_t>(i)];
      if (gaps && value == CAEStress::kMissing) {
        line.Break();
        continue;
      }
      int x;
      if (!sampleX(i, &x)) continue;
      const double yy = yOf(value);
      if (std::isfinite(yy)) line.Add(x, TS_Trunc(yy));
    }
  };
  if (m_nStrainMax != m_nStrainMin) {
    auto strainY = [&](double v) { return sb1 + (v - m_nStrainMin) * kS; };
    for (int a = 0; a < 12; a += 2) curve(st.m_pStrain[a], 0, 25, RGB(0, 0, 255), true, strainY);
    for (int a = 1; a < 12; a += 2) curve(st.m_pStrain[a], 0, 25, RGB(255, 0, 255), true, strainY);
    curve(st.m_pVolStrain, 0, 40, RGB(255, 0, 0), false, strainY);
  }
  if (m_nStressMax != 0) {
    // The stress file keeps the axial stress in 0.1 MPa; the axis is in MPa.
    curve(st.m_pAxialStress, 1, 40, RGB(255, 0, 0), false,
          [&](double v) { return sb2 + v * 0.1 * kP; });
    curve(st.m_pPressure, 1, 20, RGB(64, 64, 64), false, [&](double v) { return sb2 + v * kP; });
  }
  if (m_fPPMax != 0) {
    curve(st.m_pValue3, 1, 20, RGB(0, 0, 125), false, [&](double v) { return sb3 + v * kPP; });
    curve(st.m_pValue4, 1, 20, RGB(0, 125, 0), false,
          [&](double v) { return sb3 + (v - m_fPPMin) * kPP; });
  }
  plat::CPen black(PS_SOLID, 20, RGB(0, 0, 0));
  DrawPeakCount(dc, doc, sb2, kN, black);
  DrawEventCounts(dc, doc, sb2, kN, ws, 5);
  // The pore-pressure slot is drawn whatever the shear switch says, so the page's time
  // axis, with its title and window start, goes below it: at the bottom of slot 2 it
  // would cross the pore-pressure plot and its labels would collide with that slot's.
  // It stands where this group's own axis would, so the group draws none of its own.
  return sb3;
}

std::vector<KZ_PolyPlot> CTSView::MeanStrainCurves(const KZ_TSdata& ts,
                                                   const std::vector<int>& pairs, int i0, int i1,
                                                   bool zero, double ta, int left, int sb1,
                                                   double kS) const {
  const int nu = static_cast<int>(pairs.size());
  double ma0 = 0, mc0 = 0;
  for (int a : pairs) {
    ma0 += ts.Value(a, i0, true);
    mc0 += ts.Value(a + 1, i0, true);
  }
  ma0 /= nu;
  mc0 /= nu;
  const double mv0 = ma0 + 2 * mc0;
  Thinned la(0, 90000, 50, true), lc(0, 90000, 50, true), lv(0, 90000, 50, true);
  const double* time = ts.m_pTime;
  const int strainMin = m_nStrainMin;
  const double scale = m_fTimeScale;
  // A division by a power of two is the multiplication by its inverse, to the bit.
  const bool byInverse = (nu & (nu - 1)) == 0;
  const double inverse = 1.0 / nu;
  // The samples are taken in blocks: the sums, means and page points of a block are
  // worked out pair by pair, two samples at a time where the processor allows it, and
  // then the lines take their points in sample order. A pair is summed at a sample only
  // when both its readings are within +-60000; a sample where none is has no points.
  // The sums start at +0 and never become -0, so adding +0 for a pair left out leaves
  // them as they are.
  constexpr int kBlock = 256;
  double sa[kBlock], sc[kBlock], summed[kBlock];
  int xs[kBlock], ya[kBlock], yc[kBlock], yv[kBlock];
  for (int from = i0; from < i1; from += kBlock) {
    const int n = std::min(kBlock, i1 - from);
    std::fill_n(sa, n, 0.0);
    std::fill_n(sc, n, 0.0);
    std::fill_n(summed, n, 0.0);
    for (int a : pairs) {
      const std::int32_t* axial = ts.m_ppData[a] + from;
      const std::int32_t* circ = ts.m_ppData[a + 1] + from;
      const double axialScale = ts.m_pChannel[a].dScale, circScale = ts.m_pChannel[a + 1].dScale;
      int k = 0;
#if defined(__SSE2__)
      const __m128d as = _mm_set1_pd(axialScale), cs = _mm_set1_pd(circScale);
      const __m128d limit = _mm_set1_pd(60000), one = _mm_set1_pd(1.0);
      const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
      for (; k + 2 <= n; k += 2) {
        const __m128d va = _mm_mul_pd(
            _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(axial + k))), as);
        const __m128d vc = _mm_mul_pd(
            _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(circ + k))), cs);
        const __m128d out = _mm_or_pd(_mm_cmpgt_pd(_mm_and_pd(va, magnitude), limit),
                                      _mm_cmpgt_pd(_mm_and_pd(vc, magnitude), limit));
        _mm_storeu_pd(sa + k, _mm_add_pd(_mm_loadu_pd(sa + k), _mm_andnot_pd(out, va)));
        _mm_storeu_pd(sc + k, _mm_add_pd(_mm_loadu_pd(sc + k), _mm_andnot_pd(out, vc)));
        _mm_storeu_pd(summed + k, _mm_add_pd(_mm_loadu_pd(summed + k), _mm_andnot_pd(out, one)));
      }
#endif
      for (; k < n; ++k) {
        const double va = axial[k] * axialScale, vc = circ[k] * circScale;
        const bool within = !(std::abs(va) > 60000 || std::abs(vc) > 60000);
        sa[k] += within ? va : 0.0;
        sc[k] += within ? vc : 0.0;
        summed[k] += within ? 1.0 : 0.0;
      }
    }
    int k = 0;
#if defined(__SSE2__)
    {
      const __m128d inv = _mm_set1_pd(inverse), count = _mm_set1_pd(nu), two = _mm_set1_pd(2.0);
      const __m128d a0 = _mm_set1_pd(ma0), c0 = _mm_set1_pd(mc0), v0 = _mm_set1_pd(mv0);
      const __m128d milli = _mm_set1_pd(0.001), start = _mm_set1_pd(ta),
                    perSecond = _mm_set1_pd(scale);
      const __m128d x0 = _mm_set1_pd(left), y0 = _mm_set1_pd(sb1), yMin = _mm_set1_pd(strainMin);
      const __m128d perStrain = _mm_set1_pd(kS);
      for (; k + 2 <= n; k += 2) {
        const __m128d s = _mm_loadu_pd(sa + k), c = _mm_loadu_pd(sc + k);
        __m128d ma = byInverse ? _mm_mul_pd(s, inv) : _mm_div_pd(s, count);
        __m128d mc = byInverse ? _mm_mul_pd(c, inv) : _mm_div_pd(c, count);
        __m128d mv = _mm_add_pd(ma, _mm_mul_pd(two, mc));
        if (zero) {
          ma = _mm_sub_pd(ma, a0);
          mc = _mm_sub_pd(mc, c0);
          mv = _mm_sub_pd(mv, v0);
        }
        const __m128d t = _mm_loadu_pd(time + from + k);
        TS_Trunc2(_mm_add_pd(x0, _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(t, milli), start), perSecond)),
                  xs + k);
        TS_Trunc2(_mm_add_pd(y0, _mm_mul_pd(_mm_sub_pd(ma, yMin), perStrain)), ya + k);
        TS_Trunc2(_mm_add_pd(y0, _mm_mul_pd(_mm_sub_pd(mc, yMin), perStrain)), yc + k);
        TS_Trunc2(_mm_add_pd(y0, _mm_mul_pd(_mm_sub_pd(mv, yMin), perStrain)), yv + k);
      }
    }
#endif
    for (; k < n; ++k) {
      double ma = byInverse ? sa[k] * inverse : sa[k] / nu;
      double mc = byInverse ? sc[k] * inverse : sc[k] / nu;
      double mv = ma + 2 * mc;
      if (zero) {
        ma -= ma0;
        mc -= mc0;
        mv -= mv0;
      }
      xs[k] = TS_Trunc(left + (time[from + k] * 0.001 - ta) * scale);
      ya[k] = TS_Trunc(sb1 + (ma - strainMin) * kS);
      yc[k] = TS_Trunc(sb1 + (mc - strainMin) * kS);
      yv[k] = TS_Trunc(sb1 + (mv - strainMin) * kS);
    }
    for (k = 0; k < n; ++k) {
      if (summed[k] == 0) continue;
      la.Add(xs[k], ya[k]);
      lc.Add(xs[k], yc[k]);
      lv.Add(xs[k], yv[k]);
    }
  }
  std::vector<KZ_PolyPlot> lines;
  lines.push_back(std::move(la.list));
  lines.push_back(std::move(lc.list));
  lines.push_back(std::move(lv.list));
  return lines;
}

int CTSView::DrawMainSeriesGroup(plat::CDC* dc, CTremviaDoc& doc, int y) {
  KZ_TSdata& ts = *doc.m_pTS;
  const int H = m_nPanelH, W = PlotWidth(), left = m_nPlotLeft;
  const double ws = WindowStart(), len = WindowLength();
  const int sb1 = y - (H + 500), sb2 = y - 2 * (H + 500), sb3 = y - 3 * (H + 500);
  FrameSlot(dc, left, sb1, W, H);
  FrameSlot(dc, left, sb2, W, H);
  if (m_bShear) FrameSlot(dc, left, sb3, W, H);
  const double ta = SeriesStart(ts);
  const double kS = static_cast<double>(H) / (m_nStrainMax - m_nStrainMin);
  const double kP = static_cast<double>(H) / (m_nStressMax - m_nStressMin);
  const double kN = static_cast<double>(H) / m_nAEMax;
  KZ_DrawAxisY(dc, left, sb1, H, 1, m_nStrainMin * 0.001f, m_nStrainMax * 0.001f, 10,
               "Strain, 1e-3");
  KZ_DrawAxisY(dc, left + W, sb1, H, -1, static_cast<float>(m_nStressMin),
               static_cast<float>(m_nStressMax), 10, "Stress, MPa");
  if (!(static_cast<int>(m_fCPMin) == m_nStressMin && static_cast<int>(m_fCPMax) == m_nStressMax))
    KZ_DrawAxisY(dc, left + W + 1800, sb1, H, -1, m_fCPMin, m_fCPMax, 10, "C.Pressure, MPa");
  if (!ts.m_pChannel || !ts.m_pTime || ts.m_nSamples < 1) return m_bShear ? sb3 : sb2;

  const int nCh = ts.m_nChannels;
  auto ti = [&](int i) { return ts.m_pTime[i] * 0.001 - ta; };
  auto xOf = [&](int i) { return TS_Trunc(left + ti(i) * m_fTimeScale); };
  int i0 = 0;
  while (i0 < ts.m_nSamples && static_cast<float>(ts.m_pTime[i0] * 0.001) < ta) ++i0;
  int i1 = i0;
#if defined(__SSE2__)
  {
    // Four samples at a time are passed over while none of them lies beyond the window,
    // each tested as below: its time in single precision against the window length.
    const __m128d milli = _mm_set1_pd(0.001), start = _mm_set1_pd(ta), length = _mm_set1_pd(len);
    auto beyond = [&](int i) {
      auto two = [&](int j) {
        const __m128d t = _mm_sub_pd(_mm_mul_pd(_mm_loadu_pd(ts.m_pTime + j), milli), start);
        return _mm_cmpgt_pd(_mm_cvtps_pd(_mm_cvtpd_ps(t)), length);
      };
      return _mm_movemask_pd(_mm_or_pd(two(i), two(i + 2))) != 0;
    };
    while (i1 + 4 < ts.m_nSamples - 1 && !beyond(i1)) i1 += 4;
  }
#endif
  while (i1 < ts.m_nSamples - 1 && !(static_cast<float>(ti(i1)) > len)) ++i1;
  i1 = std::min(i1, ts.m_nSamples - 1);
  ts.m_nViewFirst = i0;
  ts.m_nViewLast = i1;
  const bool zero = m_bZeroOffset != 0;
  auto raw = [&](int c, int i) { return ts.m_ppData[c][i] * ts.m_pChannel[c].dScale; };

  // The strain run: from channel 2 on, consecutive channels named "Strain".
  int s = 2;
  while (s < nCh && !NameHas(ts.m_pChannel[s], "Strain")) ++s;
  int e = s;
  while (e < nCh && NameHas(ts.m_pChannel[e], "Strain")) ++e;
  s = std::min(s, static_cast<int>(nCh));

  // The curves over the whole window are worked out first, side by side, and drawn below
  // in the page's order. Each takes its plot range as it stands where it is drawn.
  CurveBatch batch;
  // The window's samples and their pixel columns, shared by every curve of the series.
  const KZ_TSdata::CurveWindow window = ts.WindowOf(dc, left, W, len, ta, i0);
  auto channelCurve = [&](int c, int slot, bool relative, float lo, float hi) {
    return batch.Add([=, &ts, &window] {
      return std::vector<KZ_PolyPlot>{ts.ChannelCurve(window, slot, H, c, relative, lo, hi)};
    });
  };
  struct StrainPair {
    int axial = -1, circ = -1, sum = -1;  // places in the batch, -1 for none
    COLORREF axialColour, circColour, sumColour;
  };
  std::vector<StrainPair> strainPairs;
  for (int a = s, q = 0; a < e; a += 2, ++q) {
    KZ_TSchannel& ax = ts.m_pChannel[a];
    if (!ax.nPlot || ax.dScale == 0) continue;
    const float hue = 60.0f * q;
    StrainPair pair{-1,
                    -1,
                    -1,
                    KZ_HSVToColor(hue, 1, 0.25f),
                    KZ_HSVToColor(hue, 1, 0.5f),
                    KZ_HSVToColor(hue, 1, 1.0f)};
    if (m_nStrainFlags & 1) {
      ax.fPlotMin = static_cast<float>(m_nStrainMin);
      ax.fPlotMax = static_cast<float>(m_nStrainMax);
      pair.axial = channelCurve(a, sb1, zero, ax.fPlotMin, ax.fPlotMax);
    }
    const bool last = a + 1 >= nCh;
    KZ_TSchannel* ci = last ? nullptr : &ts.m_pChannel[a + 1];
    if (ci && ci->nPlot && ci->dScale != 0) {
      if (m_nStrainFlags & 2) {
        ci->fPlotMin = static_cast<float>(m_nStrainMin);
        ci->fPlotMax = static_cast<float>(m_nStrainMax);
        pair.circ = channelCurve(a + 1, sb1, zero, ci->fPlotMin, ci->fPlotMax);
      }
      if (m_nStrainFlags & 4) {
        const float lo = ax.fPlotMin, hi = ax.fPlotMax;
        pair.sum = batch.Add([=, &ts, &window] {
          return std::vector<KZ_PolyPlot>{
              ts.ChannelSumCurve(window, sb1, H, a, 1.0, a + 1, 2.0, zero, lo, hi)};
        });
      }
    }
    strainPairs.push_back(pair);
    if (last) break;
  }

  // Mean strains over the usable pairs.
  int meanCurves = -1;
  if ((m_nStrainFlags & 8) && m_nStrainMax != m_nStrainMin) {
    std::vector<int> pairs;
    for (int a = s; a < e && a + 1 < nCh; a += 2)
      if (ts.m_pChannel[a].nPlot && ts.m_pChannel[a].dScale != 0 &&
          ts.m_pChannel[a + 1].dScale != 0)
        pairs.push_back(a);
    if (pairs.size() > 1)
      meanCurves = batch.Add([this, &ts, pairs, i0, i1, zero, ta, left, sb1, kS] {
        return MeanStrainCurves(ts, pairs, i0, i1, zero, ta, left, sb1, kS);
      });
  }

  int stressCurve = -1, pressureCurve = -1;
  if (nCh > 0 && ts.m_pChannel[0].nPlot) {
    ts.m_pChannel[0].fPlotMin = static_cast<float>(m_nStressMin);
    ts.m_pChannel[0].fPlotMax = static_cast<float>(m_nStressMax);
    stressCurve = channelCurve(0, sb1, false, ts.m_pChannel[0].fPlotMin, ts.m_pChannel[0].fPlotMax);
  }
  if (nCh > 1 && ts.m_pChannel[1].nPlot) {
    ts.m_pChannel[1].fPlotMin = m_fCPMin;
    ts.m_pChannel[1].fPlotMax = m_fCPMax;
    pressureCurve = channelCurve(1, sb1, false, m_fCPMin, m_fCPMax);
  }

  // The AE counts, drawn after the pore pressures: the peaks' running count, and the
  // channels named "AE" at the end of the series.
  int peakCount = -1;
  std::vector<std::pair<int, int>> aeCurves;  // channel, place in the batch
  if (m_bAECurve) {
    peakCount = batch.Add(
        [this, &doc, sb2, kN] { return std::vector<KZ_PolyPlot>{PeakCountCurve(doc, sb2, kN)}; });
    for (int c = std::min(e, nCh - 2); c < nCh; ++c) {
      if (c < 0) continue;
      const KZ_TSchannel& ch = ts.m_pChannel[c];
      if (!ch.nPlot || !NameHas(ch, "AE")) continue;
      aeCurves.emplace_back(c, channelCurve(c, sb2, true, 0.0f, static_cast<float>(m_nAEMax)));
    }
  }

  batch.Run(i1 - i0 >= kSideBySideSamples);

  for (const StrainPair& pair : strainPairs) {
    if (pair.axial >= 0) batch.Draw(pair.axial, dc, 10, pair.axialColour);
    if (pair.circ >= 0) batch.Draw(pair.circ, dc, 10, pair.circColour);
    if (pair.sum >= 0) batch.Draw(pair.sum, dc, 40, pair.sumColour);
  }
  if (meanCurves >= 0) {
    batch.Draw(meanCurves, dc, 50, RGB(0, 64, 0), 0);
    batch.Draw(meanCurves, dc, 50, RGB(0, 128, 0), 1);
    batch.Draw(meanCurves, dc, 50, RGB(0, 255, 0), 2);
  }
  if (stressCurve >= 0) batch.Draw(stressCurve, dc, 40, RGB(255, 0, 0));
  if (pressureCurve >= 0) batch.Draw(pressureCurve, dc, 40, RGB(128, 0, 0));

  // Pore pressures and displacements among the channels before the strain run.
  int ppFirst = -1, ppLast = -1;
  bool dispDrawn = false;
  for (int c = 2; c < s; ++c) {
    KZ_TSchannel& ch = ts.m_pChannel[c];
    if (!ch.nPlot) continue;
    if (NameHas(ch, "PoreP") || NameHas(ch, "P_pore") || NameHas(ch, "MPa")) {
      ch.fPlotMin = m_fPPMin;
      ch.fPlotMax = m_fPPMax;
      ts.DrawChannel(dc, left, sb2, W, H, len, c, ta, i0, false, 25,
                     ppFirst < 0 ? RGB(0, 0, 255) : RGB(0, 255, 0));
      if (ppFirst < 0)
        ppFirst = c;
      else
        ppLast = c;
    }
    if (NameHas(ch, "isp")) {
      ch.fPlotMin = m_fDispMin * 1000;
      ch.fPlotMax = m_fDispMax * 1000;
      ts.DrawChannel(dc, left, sb2, W, H, len, c, ta, i0, zero, 10, RGB(128, 128, 128));
      dispDrawn = true;
      if (m_fDispMax != m_fDispMin) {
        const double D0 = zero ? ts.Value(c, i0, true) : 0.0;
        const double S0 = zero ? ts.Value(0, i0, true) : 0.0;
        const double k = 1000.0 * (doc.m_pHypo ? doc.m_pHypo->m_fDispCorrection : 0.0f);
        const double lo = 1000.0 * m_fDispMin, hi = 1000.0 * m_fDispMax;
        Thinned line(-1000, 0, 50, false);
        for (int i = i0; i < ts.m_nSamples && !(ti(i) > len); ++i) {
          double d = (ts.Value(c, i, zero) - D0) - (ts.Value(0, i, zero) - S0) * k;
          d = std::clamp(d, lo, hi);
          line.Add(xOf(i), TS_Trunc(sb2 + (d - lo) * H / (hi - lo)));
        }
        line.list.Draw(dc, PS_SOLID, 25, RGB(0, 0, 0), true, false);
      }
    }
  }
  if (ppFirst >= 0 || dispDrawn) {
    int right = left + W;
    if (ppFirst >= 0) {
      KZ_DrawAxisY(dc, right, sb2, H, -1, m_fPPMin, m_fPPMax, 10, "P.P., MPa");
      right += 1800;
    }
    if (dispDrawn) KZ_DrawAxisY(dc, right, sb2, H, -1, m_fDispMin, m_fDispMax, 10, "A.Disp, mm");
  }

  if (m_bAECurve) {
    batch.Draw(peakCount, dc, plat::CPen(PS_DOT, 40, RGB(255, 0, 0)));
    for (const auto& [c, curve] : aeCurves) {
      ts.m_pChannel[c].fPlotMin = 0;
      ts.m_pChannel[c].fPlotMax = static_cast<float>(m_nAEMax);
      batch.Draw(curve, dc, 50, RGB(167, 87, 168));
    }
    const double ref = ws - m_fTSOffset;
    DrawEventCounts(dc, doc, sb2, kN, ref, 5);
    if (m_nAEMax >= 10000)
      KZ_DrawAxisY(dc, left, sb2, H, 1, 0.0f, static_cast<float>(m_nAEMax / 1000), 10,
                   "N_AE x1000");
    else
      KZ_DrawAxisY(dc, left, sb2, H, 1, 0.0f, static_cast<float>(m_nAEMax), 10, "N_AE");
  }

  if (m_bShear && nCh > 1 && m_nStressMax != m_nStressMin) {
    const double th = m_fFaultDip * M_PI / 180.0;
    const double sn = std::sin(th), cs = std::cos(th);
    Thinned tau(0, 0, 50, false), normal(0, 0, 50, false), mu(0, 0, 50, false);
    for (int i = i0; i < ts.m_nSamples && !(ti(i) > len); ++i) {
      const double sigma = raw(0, i), P = raw(1, i);
      const double t = (sigma - P) * sn * cs;
      const double sigN = sigma * cs * cs + P * sn * sn;
      const int x = xOf(i);
      tau.Add(x, TS_Trunc(sb3 + (t - m_nStressMin) * kP));
      normal.Add(x, TS_Trunc(sb3 + (sigN - m_nStressMin) * kP));
      if (t >= 1.0) {
        double pp = 0;
        if (ppFirst >= 0) pp = raw(ppFirst, i);
        if (ppLast >= 0) pp = std::max(pp, raw(ppLast, i));
        const double m = t / (sigN - pp);
        if (std::isfinite(m)) mu.Add(x, TS_Trunc(sb3 + m * H));
      }
    }
    tau.list.Draw(dc, PS_SOLID, 20, RGB(0, 0, 255), true, false);
    normal.list.Draw(dc, PS_SOLID, 20, RGB(0, 255, 0), true, false);
    mu.list.Draw(dc, PS_SOLID, 20, RGB(255, 0, 0), true, false);
    KZ_DrawAxisY(dc, left, sb3, H, 1, 0.0f, 1.0f, 10, "Mu");
    KZ_DrawAxisY(dc, left + W, sb3, H, -1, static_cast<float>(m_nStressMin),
                 static_cast<float>(m_nStressMax), 10, "Shear Stress, MPa");
  }
  return m_bShear ? sb3 : sb2;
}

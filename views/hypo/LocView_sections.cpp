// Plots in the fault plane's own coordinates, S along strike and R up the dip: the
// events of the slab around the plane (type 10), the same coloured by time or b-value in
// random order (type 11), their density (type 12) and a stereo box of S, R and time
// (type 13).
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numerics/KZ_NumHelpers.h"
#include "base/plot/KZ_Model2D.h"
#include "base/types/KZ_Var2D.h"
#include "platform/CrtRand.h"
#include "views/hypo/LocView.h"
#include "views/hypo/LocView_shared.h"

// The outline is an ellipse only for a cylinder (shape 0) dipping under 70 degrees, and a
// rectangle otherwise. Slab events are counted first, so that colour mode 1 spreads hues over
// their running numbers. They are then drawn in two passes over the same walk: filled discs, then
// open T-type circles.
void CLocView::DrawSectionPlot(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  const CAEHypo& h = *doc->m_pHypo;
  const LocFaultFrame F(h);
  // H is the half-thickness of the slab around the plane, so an event exactly H away still counts.
  // t0 and t1 bound the time window.
  const double s = m_fScale, H = m_fHalfWidth, t0 = m_tStart, t1 = m_tEnd;
  const bool box = h.m_nShape > 0;
  // Page units are millimetres times s. For example, with s = 100, width 25 and length 50, the
  // frame is w = 5000 by hh = 10000.
  int w = LocTrunc(2 * h.m_fFaultWidth * s);
  const int hh = LocTrunc(2 * h.m_fFaultLen * s);
  // A shape above zero is drawn square, with both sides set by the fault length.
  if (box) w = hh;
  // The frame hangs below the origin, starting 2000 units to its right. With the origin at (3000,
  // -2000) and the sizes above, the centre is (7500, -7000).
  const int cx = m_ptOrigin.x + 2000 + w / 2, cy = m_ptOrigin.y - hh / 2;

  const plat::CPen oldPen = dc->SelectObject(LocOutlinePen());
  const plat::CBrush oldBrush = dc->SelectObject(LocOutlineBrush(h));
  int yLow;
  if (!box && h.m_fFaultDip < 70) {
    // The cut of the cylinder by the inclined plane.
    const int a = LocTrunc(w / std::cos(h.m_fFaultDip * kLocDeg)) / 2;
    dc->Ellipse(cx - w / 2, cy + a, cx + w / 2, cy - a);
    // yLow is the frame's lower edge, and the captions are placed below it.
    yLow = cy - a;
  } else {
    dc->Rectangle(cx - w / 2, cy + hh / 2, cx + w / 2, cy - hh / 2);
    yLow = cy - hh / 2;
  }

  // The walk keeps list order and stops at the first event LocFilterStep marks End. It hands on
  // only Use events within H of the plane, so all three walks visit the same events in the same
  // order.
  auto inSlab = [&](auto&& use) {
    for (const auto& p : doc->m_EventList) {
      const LocStep step = LocFilterStep(*p, t0, t1, h);
      if (step == LocStep::End) break;
      if (step == LocStep::Use && F.InSlab(*p, H)) use(*p);
    }
  };
  int N = 0;
  inSlab([&](const AEEventEntry&) { ++N; });
  // Outside colour mode 1 the palette keeps whatever range it already holds.
  if (h.m_nColorMode == 1) m_Palette.SetRange(0, N, 0, 360, 3);

  auto disc = [&](const AEEventEntry& e) {
    LocDisc(dc, LocTrunc(cx + s * F.S(e)), LocTrunc(cy + s * F.R(e)), MarkerRadius(e));
  };
  dc->SelectObject(plat::CPen::Stock(NULL_PEN));
  // k counts every slab event, skipped or not, so an event has the same number in both passes and
  // its open circle takes the colour its disc would have had.
  int k = -1;
  inSlab([&](const AEEventEntry& e) {
    ++k;
    if (h.m_bTTypeOpen) {
      const float r = UDRatioOf(e);
      // Ratios strictly between 0 and 0.25 are left to the open pass. Exactly 0 and exactly 0.25
      // are drawn in both passes, and a negative ratio only here. For ratios 0, 0.25, -1, 0.1 and
      // 0.5, this pass draws all but 0.1.
      if (r > 0 && r < 0.25f) return;
    }
    dc->SelectObject(plat::CBrush(m_Palette.ValueToColor(k, 1.0)));
    disc(e);
  });
  if (h.m_bTTypeOpen) {
    // T-type events as open circles in the colour of their number.
    dc->SelectObject(plat::CBrush(RGB(255, 255, 255)));
    k = -1;
    inSlab([&](const AEEventEntry& e) {
      ++k;
      const float r = UDRatioOf(e);
      if (r < 0 || r > 0.25f) return;
      // A 20-unit pen in the event's colour rings a white disc.
      dc->SelectObject(plat::CPen(PS_SOLID, 20, m_Palette.ValueToColor(k, 1.0)));
      disc(e);
    });
  }
  // The outline pen and brush go back before the texts.
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
  dc->TextOut(cx, yLow - 1000, LocPlaneText(h, "Fault", m_fViewAz, m_fViewAd, H));
  DrawTitleLine(dc, cx, LocBaselineBelow(dc, yLow - 1750, LocTextBottom(dc, yLow - 1000)), 0);
}

// Draws a square of side twice the fault length, whatever the shape. Events are coloured by the
// b-value of their peak-statistics window (colour mode 1) or by time since t0, with a vertical
// colour bar to the right of the square.
void CLocView::DrawSectionByB(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  const CAEHypo& h = *doc->m_pHypo;
  const LocFaultFrame F(h);
  const double s = m_fScale, H = m_fHalfWidth, t0 = m_tStart, t1 = m_tEnd;
  const int q = LocTrunc(2 * h.m_fFaultLen * s);
  const int cx = m_ptOrigin.x + 2000 + q / 2, cy = m_ptOrigin.y - q / 2;
  const plat::CPen oldPen = dc->SelectObject(LocOutlinePen());
  const plat::CBrush oldBrush = dc->SelectObject(LocOutlineBrush(h));
  dc->Rectangle(cx - q / 2, cy + q / 2, cx + q / 2, cy - q / 2);
  const int yLow = cy - q / 2;

  const bool byB = h.m_nColorMode == 1;
  if (byB) {
    m_Palette.m_strTitle = "b-value";
    m_Palette.SetRange(h.m_fBMin, h.m_fBMax, 0, 360, 3);
  } else {
    m_Palette.m_strTitle = "Time, sec";
    m_Palette.SetRange(0, t1 - t0, 0, 360, 3);
  }
  // The colour bar starts 1000 units right of the square, at the origin's height.
  m_Palette.DrawColorBarV(dc, cx + q / 2 + 1000, m_ptOrigin.y, 4000, 1000, 1.0);

  // The window's list positions, optionally shuffled by sorting random keys. Positions
  // are held in full width so that any list length is addressed.
  const std::size_t size = doc->m_EventList.size();
  std::size_t first = 0, end = 0;
  while (first < size && doc->m_EventList[first]->time < t0) ++first;
  end = first;
  while (end < size && !(doc->m_EventList[end]->time > t1)) ++end;
  struct Slot {
    int key;
    std::size_t pos;
  };
  std::vector<Slot> order;
  order.reserve(end - first);
  // A key is drawn for each event even when the order is kept, so the random stream advances the
  // same either way. stable_sort leaves events with equal keys in list order.
  for (std::size_t i = first; i < end; ++i) order.push_back({plat::CrtRand() % 30000, i});
  if (h.m_bRandomOrder)
    std::stable_sort(order.begin(), order.end(),
                     [](const Slot& a, const Slot& b) { return a.key < b.key; });

  const CAEPeak* peaks = doc->GetPeak(0);
  dc->SelectObject(plat::CPen::Stock(NULL_PEN));
  for (const Slot& slot : order) {
    // Positions past the current list size are skipped.
    if (slot.pos >= doc->m_EventList.size()) continue;
    const AEEventEntry& e = *doc->m_EventList[slot.pos];
    // Window, arrivals, class and slab are checked per event here, not through LocFilterStep,
    // because a shuffled order cannot stop at the window's end.
    if (e.time < t0 || e.time > t1 || !LocArrivalsAndClass(e, h) || !F.InSlab(e, H)) continue;
    COLORREF colour;
    if (byB) {
      const AEPeakWindowRow* row = peaks ? peaks->FindWindowRow(e.time) : nullptr;
      // An event gets grey when there are no peak statistics or no row covers its time. For
      // example, with one row spanning 0–100 s, an event at 500 s is grey.
      colour = row ? m_Palette.ValueToColor(row->bML, 1.0) : RGB(136, 136, 136);
    } else {
      colour = m_Palette.ValueToColor(e.time - t0, 1.0);
    }
    dc->SelectObject(plat::CBrush(colour));
    // The radius is 5·sqrt of the marker radius, with negatives clamped to zero. A marker radius
    // of 100 gives 50.
    LocDisc(dc, LocTrunc(cx + s * F.S(e)), LocTrunc(cy + s * F.R(e)),
            LocTrunc(5 * std::sqrt(std::max(0.0f, MarkerRadius(e)))));
  }
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
  dc->TextOut(m_ptOrigin.x, yLow - 2000, LocPlaneText(h, "R", m_fViewAz, m_fViewAd, H));
  DrawTitleLine(dc, m_ptOrigin.x, LocBaselineBelow(dc, yLow - 2750, LocTextBottom(dc, yLow - 2000)),
                0);
}

// Events of the slab are binned into cells about 1 mm wide, turned into a rate per square
// centimetre and second, and drawn as a field normalised to its fullest cell.
void CLocView::DrawSectionDensity(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  const CAEHypo& h = *doc->m_pHypo;
  const LocFaultFrame F(h);
  const double s = m_fScale, t0 = m_tStart, t1 = m_tEnd;
  const double W = h.m_fFaultWidth, L = h.m_fFaultLen;
  int w = LocTrunc(2 * W * s);
  const int hh = LocTrunc(2 * L * s);
  if (h.m_nShape > 0) w = hh;
  const int cx = m_ptOrigin.x + 2000 + w / 2, cy = m_ptOrigin.y - hh / 2;
  const plat::CPen oldPen = dc->SelectObject(LocOutlinePen());
  const plat::CBrush oldBrush = dc->SelectObject(LocOutlineBrush(h));
  dc->Rectangle(cx - w / 2, cy + hh / 2, cx + w / 2, cy - hh / 2);
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
  const int yLow = cy - hh / 2;

  const int nS = LocTrunc(W), nR = LocTrunc(L);
  // A plane under 1 mm in either half size has no cells: only its frame is drawn.
  if (nS >= 1 && nR >= 1) {
    // For example, W = 62.5 gives nS = 62 cells of 125/62 mm.
    const double dS = 2 * W / nS, dR = 2 * L / nR;
    // Counts per cell to events per square centimetre and second; a window without
    // length has no rate, and its cells stay at zero rather than becoming undefined.
    const double f = t1 > t0 ? 100.0 / (dS * dR * (t1 - t0)) : 0.0;
    // If allocation fails, only the frame and texts are drawn.
    double** m = KZ_AllocMatrix64(nS, nR);
    if (m) {
      for (const auto& p : doc->m_EventList) {
        const LocStep step = LocFilterStep(*p, t0, t1, h);
        if (step == LocStep::End) break;
        // Here the slab's half-thickness is m_fHalfLen, not m_fHalfWidth.
        if (step != LocStep::Use || !F.InSlab(*p, m_fHalfLen)) continue;
        // LocTrunc rounds toward zero. An event half a cell beyond -W gives -0.5, which becomes 0,
        // so it lands in the first column; one and a half cells beyond gives -1 and is dropped.
        const int i = LocTrunc((F.S(*p) + W) / dS), j = LocTrunc((F.R(*p) + L) / dR);
        if (i >= 0 && i < nS && j >= 0 && j < nR) m[i][j] += 1;
      }
      double top = 0;
      for (int i = 0; i < nS; ++i)
        for (int j = 0; j < nR; ++j) {
          m[i][j] *= f;
          top = std::max(top, m[i][j]);
        }
      KZ_Var2D var;
      var.SetData("AE density", "1/(cm*cm*s)", m, nullptr, nS, nR, 0, 0, 0, 1.0, 0, 0);
      // The variable's range is taken from the rates before they are normalised.
      var.UpdateRange();
      // Normalising happens only when the fullest cell exceeds 0.01. Fields below that keep their
      // raw rates.
      if (top > 0.01)
        for (int i = 0; i < nS; ++i)
          for (int j = 0; j < nR; ++j) m[i][j] /= top;
      KZ_Model2D model;
      model.SetGrid(static_cast<float>(-W), static_cast<float>(W), nS, static_cast<float>(-L),
                    static_cast<float>(L), nR, "nor. Density", "S, mm", "R, mm");
      KZ_Pal1C pal;
      pal.m_strTitle = "N. Density";
      pal.SetRange(0, 1, 20, 240, 3);
      // The field is laid from the frame's left, top corner, at s page units per millimetre both
      // ways.
      model.DrawField(dc, cx - w / 2, cy + hh / 2, s, s, &pal, &var, 2);
      pal.DrawColorBarV(dc, cx + w / 2 + 500, cy, 4000, 600, 1.0);
      var.m_ppData = nullptr;  // the matrix is freed here, not by the variable
      KZ_FreeMatrix(m);
    }
  }
  dc->TextOut(cx, yLow - 1000, LocPlaneText(h, "R", m_fViewAz, m_fViewAd, m_fHalfWidth));
  DrawTitleLine(dc, cx, LocBaselineBelow(dc, yLow - 1750, LocTextBottom(dc, yLow - 1000)), 0);
}

// Places the stereo box of time, S and R. Its extent is measured over the box corners and every
// drawn event, and the centre is then moved so that the extent stays inside the page edges.
CLocView::StereoLayout CLocView::SectionTimeLayout() {
  CTremviaDoc* doc = GetData();
  // The caller must have checked that the document and its hypo exist.
  const CAEHypo& h = *doc->m_pHypo;
  const LocFaultFrame F(h);
  const double s = m_fScale, H = m_fHalfWidth, t0 = m_tStart, t1 = m_tEnd;
  // The time axis spans T3 page units. For example, a parameter of 12000 at s = 100 gives 0.5 ·
  // 120 · 100 = 6000, so Th = 30 mm and the time runs from -30 to 30.
  const int T3 = LocTrunc(0.5 * (doc->m_nDocParam / 100) * s);
  const double Th = 0.5 * T3 / s;
  const double Ws = h.m_nShape > 0 ? h.m_fFaultLen : h.m_fFaultWidth;
  const double L = h.m_fFaultLen;
  // Unlike the other plots, hh is one fault length, not two.
  const int hh = LocTrunc(L * s);
  // The box's corners and every event of the slab.
  std::vector<KZ_Point3D> pts;
  for (const double x : {-Th, Th})
    for (const double y : {-Ws, Ws})
      for (const double z : {-L, L}) pts.push_back({x, y, z});
  // The walk's end, the first event after the window, then the events before it on all
  // threads.
  const auto& list = doc->m_EventList;
  std::size_t end = 0;
  while (end < list.size() && LocFilterStep(*list[end], t0, t1, h) != LocStep::End) ++end;
  StereoLayout B =
      StereoExtentOfEvents(pts, end, [&](const AEEventEntry& e, KZ_Point3D* p, double* r) {
        // Times map linearly from t0 at -Th to t1 at +Th. For example, 500 s in a 0–1000 s window
        // with T3 = 6000 lands at 0.
        if (LocFilterStep(e, t0, t1, h) != LocStep::Use || !F.InSlab(e, H)) return false;
        *p = KZ_Point3D{(e.time - t0) * (T3 / (t1 - t0)) / s - Th, F.S(e), F.R(e)};
        *r = MarkerRadius(e);
        return true;
      });
  // In double, held to the page by LocTrunc: option values typed in the working sheet can
  // put these sums past the range of an int.
  B.cx = std::max(LocTrunc(m_ptOrigin.x + 2000.0 + T3 / 2), LocTrunc(kLocPageEdge - B.left));
  // cy is at most small enough that cy plus the box's top extent stays at or below the negative
  // page edge.
  B.cy = std::min(LocTrunc(m_ptOrigin.y - hh / 2 - 2000.0), LocTrunc(-kLocPageEdge - B.top));
  // The caption goes whichever is lower: 2000 units under the box's height or 1000 under the
  // lowest extent.
  B.textY = std::min(LocTrunc(static_cast<double>(B.cy) - hh - 2000.0),
                     LocTrunc(B.cy + B.bottom - 1000));
  return B;
}

// Draws the 12 box edges and two axes as stereo lines, then each slab event as a disc in both the
// left and right images, with T-type events split into filled and open passes as in the section
// plot.
void CLocView::DrawSectionTime3D(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  const CAEHypo& h = *doc->m_pHypo;
  const LocFaultFrame F(h);
  const double s = m_fScale, H = m_fHalfWidth, t0 = m_tStart, t1 = m_tEnd;
  const int T3 = LocTrunc(0.5 * (doc->m_nDocParam / 100) * s);
  const float Th = static_cast<float>(0.5 * T3 / s);
  const float Ws = h.m_nShape > 0 ? h.m_fFaultLen : h.m_fFaultWidth;
  const float L = h.m_fFaultLen;
  // The layout is computed with the same mapping as X below, so the drawn discs fall within the
  // extent that placed the box.
  const StereoLayout layout = SectionTimeLayout();
  const int cx = layout.cx, cy = layout.cy, yText = layout.textY;
  auto X = [&](const AEEventEntry& e) {
    return static_cast<float>((e.time - t0) * (T3 / (t1 - t0)) / s - Th);
  };

  const plat::CPen oldPen = dc->SelectObject(plat::CPen(PS_SOLID, 0, RGB(0, 0, 255)));
  const plat::CBrush oldBrush = dc->SelectObject(plat::CBrush(RGB(0, 0, 0)));
  const float xs[2] = {-Th, Th}, ss[2] = {-Ws, Ws}, rs[2] = {-L, L};
  // Each of the four (a, b) pairs draws one edge along time, one along S and one along R, giving
  // 12 edges.
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      StereoLine(dc, cx, cy, -Th, ss[a], rs[b], Th, ss[a], rs[b]);
      StereoLine(dc, cx, cy, xs[a], -Ws, rs[b], xs[a], Ws, rs[b]);
      StereoLine(dc, cx, cy, xs[a], ss[b], -L, xs[a], ss[b], L);
    }
  // The axes lie at S = 0: one along time on the R = -L face, and one along R at the window start.
  StereoLine(dc, cx, cy, -Th, 0, -L, Th, 0, -L);
  StereoLine(dc, cx, cy, -Th, 0, -L, -Th, 0, L);

  auto each = [&](auto&& use) {
    for (const auto& p : doc->m_EventList) {
      const LocStep step = LocFilterStep(*p, t0, t1, h);
      if (step == LocStep::End) break;
      if (step == LocStep::Use && F.InSlab(*p, H)) use(*p);
    }
  };
  auto disc = [&](const AEEventEntry& e) {
    POINT l, r;
    StereoPoint(X(e), static_cast<float>(F.S(e)), static_cast<float>(F.R(e)), &l, &r);
    const double rad = MarkerRadius(e);
    // Both images are offset from the same centre.
    LocDisc(dc, cx + l.x, cy + l.y, rad);
    LocDisc(dc, cx + r.x, cy + r.y, rad);
  };
  dc->SelectObject(plat::CPen::Stock(NULL_PEN));
  each([&](const AEEventEntry& e) {
    if (h.m_bTTypeOpen) {
      const float r = UDRatioOf(e);
      if (r > 0 && r < 0.25f) return;
    }
    disc(e);
  });
  if (h.m_bTTypeOpen) {
    dc->SelectObject(plat::CPen(PS_SOLID, 0, RGB(0, 0, 0)));
    dc->SelectObject(plat::CBrush(RGB(255, 255, 255)));
    each([&](const AEEventEntry& e) {
      const float r = UDRatioOf(e);
      // The open pass takes ratios from 0 to 0.25 inclusive, so 0 and 0.25 appear filled and open,
      // and 0.1 open only.
      if (r >= 0 && r <= 0.25f) disc(e);
    });
  }
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
  // The caption gives the fault's own azimuth and dip, not the view's.
  dc->TextOut(cx, yText, LocPlaneText(h, "R", h.m_fFaultAzimuth, h.m_fFaultDip, H));
  DrawTitleLine(dc, cx, LocBaselineBelow(dc, yText - 750, LocTextBottom(dc, yText)), 0);
}

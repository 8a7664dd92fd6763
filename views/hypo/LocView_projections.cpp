// Plot type 6: the specimen in three panels side by side (section along the viewing
// azimuth A, map from above, section across A), each with the events of a slab of half
// width H around its plane; and the play-back that replays the window's events in the
// same layout.
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>

#include "base/plot/KZ_Axis.h"
#include "base/plot/KZ_DIB.h"
#include "platform/SoundPlayer.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/QtDc.h"
#include "views/hypo/LocView.h"
#include "views/hypo/LocView_util.h"

namespace {

constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kFrame = RGB(32, 32, 32);

void Line(plat::CDC* dc, double x1, double y1, double x2, double y2) {
  dc->MoveTo(LocTrunc(x1), LocTrunc(y1));
  dc->LineTo(LocTrunc(x2), LocTrunc(y2));
}

void Label(plat::CDC* dc, double x, double y, const char* text) {
  dc->TextOut(LocTrunc(x), LocTrunc(y), text);
}

}  // namespace

void CLocView::PanelHalfWidths(double* along, double* map, double* across) const {
  const CAEHypo& hypo = *GetData()->m_pHypo;
  if (hypo.m_nShape <= 0) {
    *along = *map = *across = m_fRadiusPage;
    return;
  }
  // A box: the map shows its X side; the sections are as wide as the lines along and
  // across A within the box.
  const double s = m_fScale, cA = m_fCosAz, sA = m_fSinAz;
  const int hx = LocTrunc(0.5 * hypo.m_fSizeX * s), hy = LocTrunc(0.5 * hypo.m_fSizeY * s);
  int w2, w3;
  if (cA == 0) {
    w2 = hy;
    w3 = hx;
  } else if (sA == 0) {
    w2 = hx;
    w3 = hy;
  } else {
    w2 = LocTrunc(std::min(std::fabs(hx / cA), std::fabs(hy / sA)));
    w3 = LocTrunc(std::min(std::fabs(hx / sA), std::fabs(hy / cA)));
  }
  *along = w2;
  *map = hx;
  *across = w3;
}

double CLocView::PanelsRight() const {
  double along, map, across;
  PanelHalfWidths(&along, &map, &across);
  return m_ptOrigin.x + 2 * along + 500 + 2 * map + 500 + 2 * across;
}

void CLocView::SetPanelCentres() {
  // From left to right: the section along A, the map, the section across A, each as
  // wide as it is drawn and 500 page units apart.
  double along, map, across;
  PanelHalfWidths(&along, &map, &across);
  const int yP = LocTrunc(m_ptOrigin.y - 0.5 * m_fLengthPage);
  m_ptPanel[1] = POINT{LocTrunc(m_ptOrigin.x + along), yP};
  m_ptPanel[0] = POINT{LocTrunc(m_ptOrigin.x + 2 * along + 500 + map), yP};
  m_ptPanel[2] = POINT{LocTrunc(m_ptOrigin.x + 2 * along + 500 + 2 * map + 500 + across), yP};
}

// The frames' shared part: background, the three panel outlines drawn by `outlines`,
// the section picture and the axes with their labels; w2 and w3 are the half widths of
// the sections along and across A.
namespace {

struct FrameGeometry {
  int S, h, yP, w2, w3;
  POINT P1, P2, P3;
};

}  // namespace

static void DrawFrameAxes(plat::CDC* dc, const FrameGeometry& g, double cA, double sA,
                          bool colorBG) {
  const plat::CPen pen(PS_SOLID, 20, kFrame);
  const plat::CPen oldPen = dc->SelectObject(pen);
  dc->SetTextColor(colorBG ? RGB(255, 255, 0) : RGB(0, 0, 0));
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextAlign(TA_BASELINE);
  const bool xy = std::fabs(cA) > 0.99;
  const char* a = xy ? "X" : "A";
  const char* b = xy ? "Y" : "B";
  const FrameGeometry& G = g;
  // Section along A.
  Line(dc, G.P2.x - G.w2, G.yP, G.P2.x + G.w2, G.yP);
  Line(dc, G.P2.x, G.yP - G.h, G.P2.x, G.yP + G.h);
  Label(dc, G.P2.x + G.w2 + 100, G.yP, a);
  Label(dc, G.P2.x - 100, G.yP + G.h + 200, "Z");
  // Map: the lines along and across A.
  Line(dc, G.P1.x - cA * G.w2, G.yP - sA * G.w2, G.P1.x + cA * G.w2, G.yP + sA * G.w2);
  Line(dc, G.P1.x + sA * G.w3, G.yP - cA * G.w3, G.P1.x - sA * G.w3, G.yP + cA * G.w3);
  Label(dc, G.P1.x + cA * (G.w2 + 5), G.yP + sA * (G.w2 + 5), a);
  Label(dc, G.P1.x - sA * (G.w3 + 10), G.yP + cA * (G.w3 + 10), b);
  // Section across A.
  Line(dc, G.P3.x - G.w3, G.yP, G.P3.x + G.w3, G.yP);
  Line(dc, G.P3.x, G.yP - G.h, G.P3.x, G.yP + G.h);
  Label(dc, G.P3.x + G.w3 + 100, G.yP, b);
  Label(dc, G.P3.x - 100, G.yP + G.h + 200, "Z");
  dc->SelectObject(oldPen);
}

void CLocView::DrawProjectionFrames(plat::CDC* dc, int flag) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || !WideEnough()) return;
  const CAEHypo& hypo = *doc->m_pHypo;
  if (hypo.m_nShape > 0) {
    DrawProjectionFramesBox(dc, flag);
    return;
  }
  FrameGeometry g;
  g.S = LocTrunc(m_fRadiusPage);
  g.h = LocTrunc(m_fLengthPage) / 2;
  g.P1 = m_ptPanel[0];
  g.P2 = m_ptPanel[1];
  g.P3 = m_ptPanel[2];
  g.yP = g.P1.y;
  g.w2 = g.w3 = g.S;
  const int PL = LocTrunc(m_fLengthPage);
  if (hypo.m_bColorBG) {
    const plat::CBrush bg(RGB(32, 164, 164));
    const plat::CBrush old = dc->SelectObject(bg);
    dc->Rectangle(0, 0, LocTrunc(m_ptOrigin.x + PanelsRight()), -PL - 2000);
    dc->SelectObject(old);
  }
  const plat::CPen pen(PS_SOLID, 20, kFrame);
  const plat::CBrush fill(hypo.m_bColorBG ? RGB(240, 200, 137) : RGB(255, 255, 255));
  const plat::CPen oldPen = dc->SelectObject(pen);
  const plat::CBrush oldBrush = dc->SelectObject(fill);
  dc->Rectangle(g.P2.x - g.S, g.yP + g.h, g.P2.x + g.S, g.yP - g.h);
  dc->Ellipse(g.P1.x - g.S, g.yP + g.S, g.P1.x + g.S, g.yP - g.S);
  dc->Rectangle(g.P3.x - g.S, g.yP + g.h, g.P3.x + g.S, g.yP - g.h);
  // Boreholes: a disc of the hole's diameter at the map's centre.
  const plat::CBrush hole(kFrame);
  dc->SelectObject(hole);
  for (int i = 0; i < std::clamp(hypo.m_nHoles, 0, AEH_MAX_HOLES); ++i) {
    const int r = LocTrunc(0.5 * hypo.m_Holes[i].d * m_fScale);
    dc->Ellipse(g.P1.x - r, g.yP - r, g.P1.x + r, g.yP + r);
  }
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
  if (!hypo.m_strDisplayText1.empty() && dc->HasAttributeDc())
    LocDrawPicture(dc, hypo.m_strDisplayText1, g.P2.x - g.S, g.yP + g.h, g.P2.x + g.S,
                       g.yP - g.h);
  DrawFrameAxes(dc, g, m_fCosAz, m_fSinAz, hypo.m_bColorBG != 0);
}

void CLocView::DrawProjectionFramesBox(plat::CDC* dc, int /*flag*/) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || !WideEnough()) return;
  const CAEHypo& hypo = *doc->m_pHypo;
  const double s = m_fScale;
  const double cA = m_fCosAz, sA = m_fSinAz;
  const int hx = LocTrunc(0.5 * hypo.m_fSizeX * s), hy = LocTrunc(0.5 * hypo.m_fSizeY * s);
  FrameGeometry g;
  double along, map, across;
  PanelHalfWidths(&along, &map, &across);
  g.w2 = LocTrunc(along);
  g.w3 = LocTrunc(across);
  g.S = LocTrunc(m_fRadiusPage);
  g.h = LocTrunc(m_fLengthPage) / 2;
  g.P1 = m_ptPanel[0];
  g.P2 = m_ptPanel[1];
  g.P3 = m_ptPanel[2];
  g.yP = g.P1.y;
  const int PL = LocTrunc(m_fLengthPage);
  if (hypo.m_bColorBG) {
    const plat::CBrush bg(RGB(32, 164, 164));
    const plat::CBrush old = dc->SelectObject(bg);
    dc->Rectangle(0, 0, LocTrunc(m_ptOrigin.x + PanelsRight()), -PL - 2000);
    dc->SelectObject(old);
  }
  const plat::CPen pen(PS_SOLID, 20, kFrame);
  const plat::CBrush fill(hypo.m_bColorBG ? RGB(240, 200, 137) : RGB(255, 255, 255));
  const plat::CPen oldPen = dc->SelectObject(pen);
  const plat::CBrush oldBrush = dc->SelectObject(fill);
  dc->Rectangle(g.P2.x - g.w2, g.yP + g.h, g.P2.x + g.w2, g.yP - g.h);
  dc->Rectangle(g.P1.x - hx, g.yP - hy, g.P1.x + hx, g.yP + hy);
  dc->Rectangle(g.P3.x - g.w3, g.yP + g.h, g.P3.x + g.w3, g.yP - g.h);
  // Boreholes: their depth range in the section along A.
  const plat::CBrush hole(kFrame);
  dc->SelectObject(hole);
  for (int i = 0; i < std::clamp(hypo.m_nHoles, 0, AEH_MAX_HOLES); ++i) {
    const AEHole& H = hypo.m_Holes[i];
    const int xh = LocTrunc(s * H.x + g.P2.x), r = LocTrunc(0.5 * H.d * s);
    dc->Rectangle(xh - r, g.yP + LocTrunc(s * H.z1), xh + r, g.yP + LocTrunc(s * H.z2));
  }
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
  if (!hypo.m_strDisplayText1.empty() && dc->HasAttributeDc())
    LocDrawPicture(dc, hypo.m_strDisplayText1, g.P2.x - g.S, g.yP + g.h, g.P2.x + g.S,
                       g.yP - g.h);
  DrawFrameAxes(dc, g, cA, sA, hypo.m_bColorBG != 0);
}

CLocView::ProjectionSummary CLocView::SummariseProjections(
    std::vector<const AEEventEntry*>* near) const {
  ProjectionSummary p;
  const CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return p;
  const int minArrivals = doc->m_pHypo->m_nMinArrivals;
  if (near) near->clear();
  for (const auto& e : doc->m_EventList) {
    if (!doc->IsSelectedEvent(*e, minArrivals)) continue;
    if (near && MarkerWanted(*e)) near->push_back(e.get());
    ++p.events;
    if (!(m_tStart <= e->time && e->time <= m_tEnd)) continue;
    p.anySelected = true;
    ++p.inWindow;
    if (e->flags & AEH_FLAG_EM) continue;
    if (p.shown++ == 0) {
      p.firstNumber = e->record;
      p.firstTime = e->time;
    }
    p.lastNumber = e->record;
    p.lastTime = e->time;
  }
  p.valid = true;
  return p;
}

bool CLocView::SummaryAfterChanges(const std::vector<CTremviaDoc::ListChange>& changes,
                                   ProjectionSummary* out) const {
  const CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || !m_DrawnSummary.valid) return false;
  const int minArrivals = doc->m_pHypo->m_nMinArrivals;
  ProjectionSummary p = m_DrawnSummary;
  auto selected = [&](const AEEventEntry& e) { return doc->IsSelectedEvent(e, minArrivals); };
  auto inWindow = [&](const AEEventEntry& e) {
    return selected(e) && m_tStart <= e.time && e.time <= m_tEnd;
  };
  auto shown = [&](const AEEventEntry& e) { return inWindow(e) && !(e.flags & AEH_FLAG_EM); };
  for (const CTremviaDoc::ListChange& c : changes) {
    if (c.before) {
      const AEEventEntry& b = *c.before;
      p.events -= selected(b);
      p.inWindow -= inWindow(b);
      if (shown(b)) {
        // The first or last shown taken out: which entry follows it only the list tells.
        if (b.record == p.firstNumber || b.record == p.lastNumber) return false;
        --p.shown;
      }
    }
    if (c.after) {
      const AEEventEntry& a = *c.after;
      p.events += selected(a);
      p.inWindow += inWindow(a);
      if (shown(a)) {
        // Strictly between the first and last shown, the entry leaves both where they are
        // (at an equal time, the list's order decides).
        if (p.shown == 0 || !(p.firstTime < a.time && a.time < p.lastTime)) return false;
        ++p.shown;
      }
    }
  }
  p.anySelected = p.inWindow > 0;
  *out = p;
  return true;
}

void CLocView::FindNearEntries(std::vector<const AEEventEntry*>* near) const {
  near->clear();
  const CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  const int minArrivals = doc->m_pHypo->m_nMinArrivals;
  // The places' test first: it is the cheaper, and few entries pass it.
  for (const auto& e : doc->m_EventList)
    if (MarkerWanted(*e) && doc->IsSelectedEvent(*e, minArrivals)) near->push_back(e.get());
}

std::string CLocView::ProjectionSettings() const {
  const CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return std::string();
  const CAEHypo& h = *doc->m_pHypo;
  std::string bytes;
  const auto put = [&bytes](const auto& v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  };
  const auto text = [&](const std::string& t) {
    put(t.size());
    bytes += t;
  };
  for (float v : {h.m_fSampleScale, h.m_fHypoScale, h.m_fMinCC, h.m_fAirMargin,
                  h.m_fDisplayReserved, h.m_fTTypeRatio, h.m_fDiffusivity, h.m_fBMin, h.m_fBMax,
                  h.m_fReleaseQ, h.m_fDispCorrection, h.m_fDiameter, h.m_fSizeX, h.m_fSizeY,
                  h.m_fSizeZ, h.m_fFaultX, h.m_fFaultY, h.m_fFaultZ, h.m_fFaultAzimuth,
                  h.m_fFaultDip, h.m_fFaultLen, h.m_fFaultWidth})
    put(v);
  for (int v : {h.m_nMinArrivals, h.m_nClassMask, h.m_nSizeMode, h.m_nColorMode, h.m_bTTypeOpen,
                h.m_bRandomOrder, h.m_bSolidCircles, h.m_bColorBG, h.m_bUnselected,
                h.m_bEventNumbers, h.m_nPlotType, h.m_nShape, h.m_nSensors, h.m_nHoles,
                h.m_nLocReserved, h.m_nFaults})
    put(v);
  text(h.m_strTitle);
  text(h.m_strDisplayText1);
  text(h.m_strDisplayText2);
  for (const KZ_Point3D& p : h.m_pSensorXYZ) put(p);
  for (const KZ_Point3D& p : h.m_pFaultXYZ) put(p);
  for (float a : h.m_pFaultAz) put(a);
  for (const AEHole& hole : h.m_Holes) put(hole);
  put(h.m_tmStart);
  return bytes;
}

void CLocView::DrawProjections(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  CAEHypo& hypo = *doc->m_pHypo;
  SetPanelCentres();
  DrawProjectionFrames(dc, 0);
  m_bPanelsShown = true;

  const double t0 = m_tStart, t1 = m_tEnd;
  const int minArrivals = hypo.m_nMinArrivals;
  // Drawing over the picture, the entries near the places are those the selection passed.
  auto passes = [&](const AEEventEntry& e) {
    return m_pOnlyWithin || doc->IsSelectedEvent(e, minArrivals);
  };
  auto selected = [&](const AEEventEntry& e) { return passes(e) && t0 <= e.time && e.time <= t1; };
  auto unselected = [&](const AEEventEntry& e) {
    return passes(e) && (e.time <= t0 || e.time >= t1);
  };
  auto marked = [&](const AEEventEntry& e) { return selected(e) && (e.flags & AEH_FLAG_EM); };
  auto plain = [&](const AEEventEntry& e) { return selected(e) && !(e.flags & AEH_FLAG_EM); };

  // The colours of the plain selected events go by their event (catalogue record)
  // numbers, which the colour bar titled "Event #" then shows; a list built from a
  // catalogue whose events begin at 950 would otherwise show 0 .. N there.
  const ProjectionSummary summary = m_pOnlyWithin ? m_NearSummary : SummariseProjections();
  if (m_bDrawingForScreen) {
    m_DrawnSummary = summary;
    m_DrawnSettings = ProjectionSettings();
  }
  const int N = summary.shown, firstNumber = summary.firstNumber, lastNumber = summary.lastNumber;
  auto setNumberRange = [&] {
    m_Palette.m_strTitle = "Event #";
    m_Palette.SetRange(firstNumber, std::max(lastNumber, firstNumber + 1), 0, 360, 3);
  };
  auto label = [&](const AEEventEntry& e) { return hypo.m_bEventNumbers ? e.record : -1; };
  // Every entry, or (drawing over the picture the places the list's changes reach) only
  // those that may touch them, in the list's order.
  auto forEach = [&](auto&& draw) {
    if (m_pOnlyWithin) {
      for (const AEEventEntry* e : m_Near) draw(*e);
    } else {
      for (const auto& e : doc->m_EventList) draw(*e);
    }
  };

  const plat::CBrush oldBrush = dc->GetCurrentBrush();
  const plat::CPen oldPen = dc->GetCurrentPen();
  if (hypo.m_bSolidCircles) {
    dc->SelectObject(plat::CPen::Stock(NULL_PEN));
    // Drawing over the picture, the discs are planned first: of a crowd of markers that
    // covers the copied pixels many times over, only those seen are drawn.
    std::vector<PlannedDisc> plan;
    const bool planned = m_pOnlyWithin && m_pCopyAreas && !hypo.m_bEventNumbers;
    if (planned) {
      plan.reserve(3 * m_Near.size());
      m_pDiscPlan = &plan;
    }
    // The brush of a marker: grey for an event outside the window (pass 0), by its time or
    // number for a plain one (1), green for a marked one (2).
    auto brush = [&](const AEEventEntry& e, int pass) {
      if (pass == 0) return plat::CBrush(kGrey);
      if (pass == 2) return plat::CBrush(kGreen);
      COLORREF c = RGB(136, 136, 136);
      if (hypo.m_nColorMode == 0)
        c = m_Palette.ValueToColor(e.time - t0, 1.0);
      else if (hypo.m_nColorMode == 1)
        c = m_Palette.ValueToColor(e.record, 1.0);
      return plat::CBrush(c);
    };
    if (hypo.m_bUnselected) {
      dc->SelectObject(brush(AEEventEntry{}, 0));
      m_nPlanPass = 0;
      forEach([&](const AEEventEntry& e) {
        if (unselected(e)) DrawMarkerXYZ(dc, e, -1);
      });
    }
    if (hypo.m_nColorMode == 1) setNumberRange();
    m_nPlanPass = 1;
    forEach([&](const AEEventEntry& e) {
      if (!plain(e)) return;
      if (!planned) dc->SelectObject(brush(e, 1));
      DrawMarkerXYZ(dc, e, label(e));
    });
    dc->SelectObject(brush(AEEventEntry{}, 2));
    m_nPlanPass = 2;
    forEach([&](const AEEventEntry& e) {
      if (marked(e)) DrawMarkerXYZ(dc, e, label(e));
    });
    if (planned) {
      m_pDiscPlan = nullptr;
      const std::vector<char> seen = DiscsSeen(dc, plan);
      for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!seen[i]) continue;
        dc->SelectObject(brush(*plan[i].entry, plan[i].pass));
        const RECT& b = plan[i].box;
        dc->Ellipse(b.left, b.top, b.right, b.bottom);
      }
    }
  } else {
    dc->SelectObject(plat::CBrush::Stock(NULL_BRUSH));
    if (hypo.m_bUnselected) {
      dc->SelectObject(plat::CPen(PS_SOLID, 20, kGrey));
      forEach([&](const AEEventEntry& e) {
        if (unselected(e)) DrawMarkerXYZ(dc, e, -1);
      });
    }
    // Outlines are coloured by event number in every colour mode, and the bar says so.
    setNumberRange();
    forEach([&](const AEEventEntry& e) {
      if (!plain(e)) return;
      dc->SelectObject(plat::CPen(PS_SOLID, 20, m_Palette.ValueToColor(e.record, 1.0)));
      DrawMarkerXYZ(dc, e, label(e));
    });
    dc->SelectObject(plat::CPen(PS_SOLID, 20, kGreen));
    forEach([&](const AEEventEntry& e) {
      if (marked(e)) DrawMarkerXYZ(dc, e, label(e));
    });
  }
  m_pFlashEntry = doc->m_EventList.back().get();
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);

  // Reading the selected events' headers must not change the engine's current record,
  // which the other pages show and save: each is read into a record of its own.
  if (hypo.m_nLocReserved > 0) {
    AEHRecord header{};
    for (const auto& e : doc->m_EventList)
      if (selected(*e)) hypo.GetAEHHeader(e->record, &header);
  }

  // Of the events the plot's tests accept in any window: a list built from a whole
  // catalogue also holds entries for its empty records, which are no events.
  const int events = summary.events;
  const double S = m_fRadiusPage;
  const int yP = m_ptPanel[0].y;
  dc->TextOut(LocTrunc(m_ptPanel[0].x - S), LocTrunc(yP - S - 1000),
              plat::Format("%05d/%05d", N, events));

  // The flash marks the window itself, so it runs once this drawing has reached it.
  if (!m_bFlashScheduled) {
    m_bFlashScheduled = true;
    QTimer::singleShot(0, this, [this] {
      m_bFlashScheduled = false;
      // The last entry of the list as it stands then: the one marked here may have been
      // freed by a rebuilt list in between.
      m_pFlashEntry = nullptr;
      FlashCurrentEvent();
    });
  }

  const int titleY = LocTrunc(m_ptOrigin.y - m_fLengthPage - 1500);
  DrawTitleLine(dc, m_ptOrigin.x, titleY, 0);
  const bool anySelected = summary.anySelected;
  // In the top margin, where the page opens: below the panels a researcher would have to
  // scroll to find why they stay empty.
  if (!anySelected) DrawEmptyWindowNote(dc, m_ptOrigin.x, -KZ_TextLineHeight(dc) - 100);
  m_Palette.DrawColorBarV(dc, LocTrunc(PanelsRight() + 500), m_ptOrigin.y - 4000, 3000, 500,
                          1.0);
}

void CLocView::PlayBack() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty() || !WideEnough() || m_bPlaying) return;
  m_bPlaying = true;
  // The window shows its page first; the play-back then draws over it.
  UpdateWindow();
  SetPanelCentres();
  {
    plat::CClientDC dc(this);
    OnPrepareDC(&dc);
    DrawProjectionFrames(&dc, 0);
  }
  m_bPanelsShown = true;
  const plat::CBrush red(RGB(255, 0, 0)), blue(RGB(0, 0, 255)), old(RGB(92, 64, 64));
  // Every wait (the input poll runs timers, whose stores and readings change the list and
  // free its entries) may leave the list otherwise: what is drawn are copies of the events
  // as they were drawn, and the list is read again after each wait, from where the event
  // in hand now stands. The play-back ends when that event has left the list.
  const auto& list = doc->m_EventList;
  std::size_t at = 0;
  while (at < list.size() && list[at]->time < m_tStart) ++at;
  std::uint64_t read = doc->m_nEventListChanges;
  AEEventEntry current{};
  const auto stillListed = [&] {
    if (doc->m_nEventListChanges == read) return true;
    read = doc->m_nEventListChanges;
    at = 0;
    while (at < list.size() && list[at]->record != current.record) ++at;
    return at < list.size();
  };
  // The events of the last 100 steps, the oldest first.
  std::deque<AEEventEntry> drawn;
  bool stopped = false;
  if (at < list.size()) {
    current = *list[at];
    for (int k = 0;; ++k) {
      if (plat::Ui().GetInputState()) {
        stopped = true;
        break;
      }
      if (!stillListed()) break;
      {
        plat::CClientDC dc(this);
        OnPrepareDC(&dc);
        const plat::CPen oldPen = dc.SelectObject(plat::CPen::Stock(NULL_PEN));
        const plat::CBrush oldBrush = dc.GetCurrentBrush();
        if (k >= 101) {
          dc.SelectObject(old);
          DrawMarkerXYZ(&dc, drawn.front(), -1);
        }
        if (k >= 1) {
          dc.SelectObject(blue);
          DrawMarkerXYZ(&dc, drawn.back(), -1);
        }
        dc.SelectObject(red);
        DrawMarkerXYZ(&dc, current, -1);
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
      }
      const int slot = std::clamp(static_cast<int>(std::trunc(current.Mw)), 1, 4);
      if (doc->m_pSideBuf[slot]) plat::GetSoundPlayer().Play(*doc->m_pSideBuf[slot], false);
      const auto next = [&] { return at + 1 < list.size() && !(list[at + 1]->time > m_tEnd); };
      if (!stillListed() || !next()) break;
      PlayWait(std::min(LocTrunc((list[at + 1]->time - current.time) * m_nPlaySpeed), 1000));
      if (!stillListed() || !next()) break;
      drawn.push_back(current);
      if (drawn.size() > 100) drawn.pop_front();
      current = *list[++at];
    }
  }
  if (doc->m_pSideBuf[0]) plat::GetSoundPlayer().Play(*doc->m_pSideBuf[0], true);
  m_nPlayPos = -1;
  m_bPlaying = false;
  // The page picture was rendered while the play-back stood in for the plot, so it holds
  // nothing. A play-back that ran to its end leaves its last state in the window until
  // the next repaint draws the plot again; one stopped by the user gives the plot back
  // at once.
  m_bCacheStale = true;
  if (stopped) Invalidate(TRUE);
}

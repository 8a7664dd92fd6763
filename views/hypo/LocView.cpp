#include "views/hypo/LocView.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "base/plot/KZ_Axis.h"
#include "platform/RecordingDc.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/CmdTarget.h"
#include "platform/qt/Document.h"
#include "platform/qt/EscapeStop.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/Resources.h"
#include "platform/qt/WinApp.h"
#include "base/plot/KZ_ViewFont.h"
#include "views/hypo/LocView_correlation.h"
#include "views/hypo/LocView_meanmech.h"
#include "views/hypo/LocView_shared.h"
#include "views/hypo/LocView_util.h"

bool CLocView::s_bFlashToggle = false;

CLocView::CLocView(QWidget* parent)
    : KZ_View(parent),
      m_pHits(kHits),
      m_pCurveBufA(48),
      m_pCurveBufB(1600),
      m_fCosAz(static_cast<float>(std::cos(45 * kLocDeg))),
      m_fSinAz(static_cast<float>(std::sin(45 * kLocDeg))),
      m_fCosAd(static_cast<float>(std::cos(30 * kLocDeg))),
      m_fSinAd(static_cast<float>(std::sin(30 * kLocDeg))) {
  m_nHintMask = HINT_LOC;
  m_nPlotLeft = m_ptOrigin.x;
  m_nPlotTop = m_ptOrigin.y;
  MapCommands();
}

CLocView::~CLocView() = default;

CTremviaDoc* CLocView::GetData() const {
  if (m_pData) return m_pData;
  return dynamic_cast<CTremviaDoc*>(GetDocument());
}

void CLocView::OnInitialUpdate() {
  OnUpdate(nullptr, 0, nullptr);
  m_ptOrigin = POINT{3000, -2000};
  m_nPlotLeft = m_ptOrigin.x;
  m_nPlotTop = m_ptOrigin.y;
  m_nScrollW = m_nScrollH = 32000;
  SetPageScrollSizes();
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  CAEHypo& h = *doc->m_pHypo;
  const float largest = std::max({h.m_fDiameter, h.m_fSizeX, h.m_fSizeY, h.m_fSizeZ});
  // A parameter file without sizes keeps the previous scale rather than dividing by 0.
  if (largest > 0) h.m_fSampleScale = 100.0f / largest;
  m_fStereoShift = 1.5f * std::max(h.m_fSizeX, h.m_fSizeY);
  m_fViewDist = 10.0f * std::max(h.m_fSizeY, h.m_fSizeZ);
  FitPageToPlot();
}

void CLocView::FitPageToPlot() {
  int w = 32000, hgt = 32000;
  CTremviaDoc* doc = GetData();
  if (doc && doc->m_pHypo) {
    const CAEHypo& h = *doc->m_pHypo;
    // The sizes DrawPlot works with.
    SetDrawingScale();
    const double s = m_fScale, S = m_fRadiusPage, PL = m_fLengthPage;
    const POINT o = m_ptOrigin;
    // Texts measured in the view's font as a page drawing selects it.
    plat::RecordingDc probe;
    probe.SetMapMode(MM_HIMETRIC);
    plat::CFont font;
    if (font.CreateFontIndirect(KZ_ScaleViewFont(probe))) probe.SelectObject(font);
    auto textWidth = [&](const std::string& t) {
      return static_cast<double>(std::abs(static_cast<int>(probe.GetTextExtent(t).cx)));
    };
    const double title = textWidth(TitleLineText(1));
    const bool finite = std::isfinite(S) && std::isfinite(PL);
    auto fit = [&](double right, double bottom) {
      w = std::max(w, LocTrunc(std::min(right, 400000.0)));
      hgt = std::max(hgt, LocTrunc(std::min(-bottom, 400000.0)));
    };
    if (!finite) {
    } else if (h.m_nPlotType == 6) {
      // Three panels, then the colour bar 500 to their right with its labels; the title
      // line 1500 below the panels.
      fit(PanelsRight() + 500 + 500 + 4500, o.y - PL - 1500 - 2500);
    } else if (h.m_nPlotType == 0) {
      // The unrolled specimen from x0 + 1000 (its four faces, or the circumference), the
      // sensor names beside the marks; below it the two end faces of a box.
      const double hX = 0.5 * s * h.m_fSizeX, hY = 0.5 * s * h.m_fSizeY;
      const double across = h.m_nShape > 0 ? 4 * (hX + hY) : 3.14159265358979 * h.m_fDiameter * s;
      fit(o.x + 1000 + across + 3000, o.y - 2000 - PL - 500 - 2 * hY - 2500);
    } else if (h.m_nPlotType == 1) {
      // The unrolled mantle, its circumference wide and the specimen long.
      fit(o.x + 3.14159265358979 * h.m_fDiameter * s + 1000, o.y - PL - 1000);
    } else if (h.m_nPlotType == 7) {
      // Five rows of two sections; right of them the colour bar with its labels and the
      // title line.
      const double x = LocSlicesBarX(o.x, S, h.m_fAirMargin);
      fit(x + std::max(500.0 + 4500, title) + 500, o.y - 10 * S - 2000 - 1000);
    } else if (h.m_nPlotType == 5 && !doc->m_EventList.empty()) {
      const StereoLayout L = StereoSpecimenLayout();
      const double texts = std::max({title, 4000.0 + 3000, textWidth("Np/Ns/Nae:00000/00000/00000")});
      fit(std::max(L.cx + L.right, L.cx + texts) + 1000, L.textY - 2500.0 - 500 - 1500);
    } else if (h.m_nPlotType == 13 && !doc->m_EventList.empty()) {
      const StereoLayout L = SectionTimeLayout();
      const double texts =
          std::max(title, textWidth(LocPlaneText(h, "R", h.m_fFaultAzimuth, h.m_fFaultDip, m_fHalfWidth)));
      fit(std::max(L.cx + L.right, L.cx + texts) + 1000, L.textY - 750.0 - 1500);
    }
  }
  if (w == m_nScrollW && hgt == m_nScrollH) return;
  m_nScrollW = w;
  m_nScrollH = hgt;
  if (GetMapMode() != 0) SetPageScrollSizes();
}

void CLocView::OnUpdate(plat::CView* /*sender*/, LONG hint, void* /*object*/) {
  // A catalogue write before the update is met by the ratio cache itself, which follows
  // the document's count of record writes.
  // A list changed since the drawing has the page drawn again (FollowList, after every
  // update), whatever the update is about.
  if (hint != 0 && !(hint & HINT_LOC)) return;
  if (hint & HINT_NOW) {
    // A page drawn again flashes the latest event from its drawing; one that stands as
    // drawn flashes the current record where it now lies.
    FollowList();
    const bool redrawn = m_bCacheStale || m_bListStale;
    // Bring a pending repaint to the window first, so that it cannot paint over the
    // flash afterwards.
    UpdateWindow();
    CTremviaDoc* doc = GetData();
    if (!redrawn && doc && doc->m_pHypo) FlashRecord(doc->m_pHypo->m_Rec);
    return;
  }
  // The plot type or the specimen's scale may have changed; a count stopped by Esc is
  // made again when the page is asked to draw anew.
  if (m_pMeanMechanism) m_pMeanMechanism->Resume();
  if (m_pPairCounts) m_pPairCounts->Resume();
  NoteListShown();  // drawn anew as the list stands
  Rebuild();
}

std::uint64_t CLocView::ListChanges() const {
  const CTremviaDoc* doc = GetData();
  if (!doc) return 0;
  // The mean mechanism reads the first motions from the records themselves: a record
  // written with its entry unchanged (first motions picked again) changes it too.
  if (doc->m_pHypo && doc->m_pHypo->m_nPlotType == 20) return doc->RecordChanges();
  return doc->m_nEventListChanges;
}

void CLocView::OnListMoved() {
  ListChanged();
}

void CLocView::Rebuild() {
  FitPageToPlot();
  // The hit records are those of the picture being replaced: dropped until the next
  // drawing makes new ones.
  m_pHits[0].drawn = false;
  m_bCacheStale = true;
  Invalidate(TRUE);
}

void CLocView::ListChanged() {
  // A page whose size follows the list is drawn whole.
  const int w = m_nScrollW, hgt = m_nScrollH;
  FitPageToPlot();
  if (w != m_nScrollW || hgt != m_nScrollH) m_bCacheStale = true;
  m_pHits[0].drawn = false;
  m_bListStale = true;
  Invalidate(TRUE);
}

void CLocView::Refresh() {
  m_bUDCacheValid = false;
  m_bCacheStale = true;
  Invalidate(TRUE);
}

void CLocView::OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) { m_bCacheStale = true; }

void CLocView::OnDraw(plat::CDC* dc) {

  if (dc->IsPrinting()) {
    DrawWithViewFont(dc);
    return;
  }
  // The page picture is rendered at most once per paint, however many updates came
  // before it.
  if (m_bCacheStale || m_PageImage.isNull()) {
    m_bCacheStale = false;
    m_bListStale = false;
    RenderPagePicture();
  } else if (m_bListStale) {
    // A list of a million drawn whole for one entry's mark costs most of a second.
    m_bListStale = false;
    if (!RenderListChanges() && !KeepPictureForChanges()) RenderPagePicture();
  }
  auto* qt = dynamic_cast<plat::QtPainterDevice*>(dc->Device());
  QPainter* painter = qt ? qt->Painter() : nullptr;
  if (m_PageImage.isNull() || !painter) {
    DrawWithViewFont(dc);
    return;
  }
  POINT origin{0, 0};
  dc->LPtoDP(&origin);
  painter->drawImage(QPoint(origin.x, origin.y), m_PageImage);
}

void CLocView::RenderPagePicture() {
  if (GetMapMode() == 0) {
    m_PageImage = QImage();
    return;
  }
  const SIZE size = PagePixels();
  const int w = static_cast<int>(size.cx), h = static_cast<int>(size.cy);
  if (w <= 0 || h <= 0) {
    m_PageImage = QImage();
    return;
  }
  // A mean mechanism's picture drawn before from the same counts and settings serves again
  // (a mark that moves no first motion, a threshold taken again).
  const std::string kept = KeptPictureKey(w, h);
  if (!kept.empty() && TakeKeptPicture(kept)) return;
  // The last picture's pixels serve again while the page keeps its size: a fresh image
  // of a large page pays for the first touch of all its memory at every update.
  if (m_PageImage.size() != QSize(w, h) || m_PageImage.format() != QImage::Format_RGB32)
    m_PageImage = QImage(w, h, QImage::Format_RGB32);
  m_PageImage.fill(Qt::white);
  plat::CImageDC dc(&m_PageImage, LogPixelsX(), LogPixelsY());
  dc.SetMapMode(MM_HIMETRIC);
  m_bDrawingForScreen = true;
  DrawWithViewFont(&dc);
  m_bDrawingForScreen = false;
  NotePictureFollowed();
  if (!kept.empty()) KeepPicture(kept);
}

bool CLocView::RenderListChanges() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || m_PageImage.isNull() || GetMapMode() == 0 || !m_DrawnSummary.valid)
    return false;
  const CAEHypo& h = *doc->m_pHypo;
  if (h.m_nPlotType != 6 || h.m_bEventNumbers || m_nPlayPos >= 0 || m_bPlaying ||
      doc->m_EventList.empty() || doc->WindowBegin() != m_tStart || doc->WindowEnd() != m_tEnd ||
      ProjectionSettings() != m_DrawnSettings)
    return false;
  std::vector<CTremviaDoc::ListChange> changes;
  if (!doc->ListChangesSince(m_nListChangesDrawn, &changes) || changes.size() > 16) return false;
  // The places: each changed entry's markers as drawn and as they are to be drawn, in all
  // three panels, as far as the jitter, the marker's size and the pen reach; and the counts
  // below the map when they changed.
  std::vector<RECT> places;
  auto markers = [&](const AEEventEntry& e) {
    const double s = m_fScale, m = 20 + MarkerRadius(e) + 60;
    const double u = e.x * m_fSinAz - e.y * m_fCosAz, v = e.x * m_fCosAz + e.y * m_fSinAz;
    const double centres[3][2] = {{s * e.x + m_ptPanel[0].x, s * e.y + m_ptPanel[0].y},
                                  {s * v + m_ptPanel[1].x, m_ptPanel[1].y + s * e.z},
                                  {m_ptPanel[2].x - s * u, m_ptPanel[2].y + s * e.z}};
    for (const auto& c : centres)
      places.push_back(RECT{LocTrunc(c[0] - m), LocTrunc(c[1] - m), LocTrunc(c[0] + m) + 1,
                            LocTrunc(c[1] + m) + 1});
  };
  for (const CTremviaDoc::ListChange& c : changes) {
    if (c.before) markers(*c.before);
    if (c.after) markers(*c.after);
  }
  if (m_ScratchImage.size() != m_PageImage.size() || m_ScratchImage.format() != m_PageImage.format())
    m_ScratchImage = QImage(m_PageImage.size(), m_PageImage.format());
  m_ScratchImage.fill(Qt::white);
  plat::CImageDC dc(&m_ScratchImage, LogPixelsX(), LogPixelsY());
  dc.SetMapMode(MM_HIMETRIC);
  {
    // The counts below the map (as DrawProjections writes them): as wide as they were, or
    // as a million events' counts, whichever is wider.
    plat::CFont font;
    plat::CFont old;
    const bool made = font.CreateFontIndirect(KZ_ScaleViewFont(dc));
    if (made) old = dc.SelectObject(font);
    const SIZE was = dc.GetTextExtent(plat::Format("%05d/%05d", m_DrawnSummary.shown, m_DrawnSummary.events));
    const SIZE most = dc.GetTextExtent(plat::Format("%05d/%05d", 99999999, 99999999));
    if (made) dc.SelectObject(old);
    const int x = LocTrunc(m_ptPanel[0].x - m_fRadiusPage),
              y = LocTrunc(m_ptPanel[0].y - m_fRadiusPage - 1000);
    const int w = std::max(was.cx, most.cx) + 100, hgt = std::max(was.cy, most.cy) + 100;
    places.push_back(RECT{x - 100, y - hgt, x + w, y + hgt});
  }
  // A marker that stayed where it was gives the same places twice.
  std::sort(places.begin(), places.end(), [](const RECT& a, const RECT& b) {
    return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
  });
  places.erase(std::unique(places.begin(), places.end(),
                           [](const RECT& a, const RECT& b) {
                             return a.left == b.left && a.top == b.top && a.right == b.right &&
                                    a.bottom == b.bottom;
                           }),
               places.end());
  // What the plot draws besides the markers, which must stand as drawn, and the entries
  // near the places.
  m_pOnlyWithin = &places;
  m_fNearScale = h.m_fHypoScale;
  m_nNearSizeMode = h.m_nSizeMode;
  m_fNearSlack = 20 + 3 * 2540.0 / std::max(1, std::min(LogPixelsX(), LogPixelsY()));
  m_NearBoxes.clear();
  for (const RECT& d : places)
    m_NearBoxes.push_back({static_cast<double>(std::min(d.top, d.bottom)),
                           static_cast<double>(std::max(d.top, d.bottom)),
                           static_cast<double>(d.left), static_cast<double>(d.right)});
  // The counts from the changes where they tell them, else from a reading of the list
  // that finds the entries near the places too.
  if (SummaryAfterChanges(changes, &m_NearSummary))
    FindNearEntries(&m_Near);
  else
    m_NearSummary = SummariseProjections(&m_Near);
  const ProjectionSummary& now = m_NearSummary;
  // The first and last numbers shown are the colour bar's range where the markers are
  // coloured by number (and outlines always are).
  const bool byNumber = h.m_nColorMode == 1 || !h.m_bSolidCircles;
  if ((byNumber && (now.firstNumber != m_DrawnSummary.firstNumber ||
                    now.lastNumber != m_DrawnSummary.lastNumber)) ||
      now.anySelected != m_DrawnSummary.anySelected) {
    m_pOnlyWithin = nullptr;
    m_Near.clear();
    return false;
  }
  // The pixels copied: each place's, and one more around it.
  std::vector<QRect> areas;
  for (const RECT& r : places) areas.push_back(PixelsOfPlace(dc, r));  // one for each place
  // The page drawn whole but for the markers that touch none of the places, which alone
  // are then copied over the picture: within them it is what a drawing of the whole page
  // gives.
  m_bDrawingForScreen = true;
  m_pCopyAreas = &areas;
  DrawWithViewFont(&dc);
  m_pCopyAreas = nullptr;
  m_bDrawingForScreen = false;
  m_pOnlyWithin = nullptr;
  m_Near.clear();
  CopyScratchAreas(areas);
  return true;
}

QRect CLocView::PixelsOfPlace(plat::CImageDC& dc, const RECT& place) const {
  POINT corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
  dc.LPtoDP(corners, 2);
  return QRect(QPoint(std::min(corners[0].x, corners[1].x) - 1,
                      std::min(corners[0].y, corners[1].y) - 1),
               QPoint(std::max(corners[0].x, corners[1].x) + 1,
                      std::max(corners[0].y, corners[1].y) + 1))
      .intersected(m_PageImage.rect());
}

void CLocView::CopyScratchAreas(const std::vector<QRect>& areas) {
  for (const QRect& area : areas) {
    const std::size_t bytes = static_cast<std::size_t>(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
      std::memcpy(m_PageImage.scanLine(y) + area.left() * 4,
                  m_ScratchImage.constScanLine(y) + area.left() * 4, bytes);
  }
}

bool CLocView::WideEnough() const {
  RECT r;
  GetClientRect(&r);
  return r.right - r.left >= 10;
}

void CLocView::DrawPlot(plat::CDC* dc) {
  m_bPanelsShown = false;
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  // Only the page's picture on screen is what the mouse finds markers on: a copy, an
  // export or a print leaves the markers, and what they were drawn from, as they are.
  if (m_bDrawingForScreen) {
    NoteListShown();
    m_nListChangesDrawn = doc->m_nEventListChanges;
    m_DrawnSummary.valid = false;
  }
  const CAEHypo& h = *doc->m_pHypo;
  if (h.m_nSensors < 1 || !WideEnough()) return;

  SetDrawingScale();
  if (m_bDrawingForScreen) m_pHits[0].drawn = false;
  m_nHoverAE = -1;

  // The document's window on the event list's time scale.
  m_tStart = doc->WindowBegin();
  m_tEnd = doc->WindowEnd();

  switch (h.m_nColorMode) {
    case 0:
      m_Palette.m_strTitle = "Time";
      m_Palette.SetRange(0, m_tEnd - m_tStart, 0, 360, 3);
      break;
    case 1:
      m_Palette.m_strTitle = "Event #";
      m_Palette.SetRange(0, 1, 0, 360, 3);
      break;
    case 2:
      m_Palette.m_strTitle = "b-value";
      m_Palette.SetRange(h.m_fBMin, h.m_fBMax, 0, 360, 3);
      break;
    case 3:
      m_Palette.m_strTitle = "U/(U+D)";
      m_Palette.SetRange(0, 1, 0, 360, 3);
      break;
    default:
      break;
  }

  if (m_nPlayPos >= 0) {
    // The play-back replaces the plot. It runs just after this drawing, outside the
    // paint, drawing into the window itself.
    m_nPlayPos = 0;
    if (!m_bPlayScheduled && !m_bPlaying) {
      m_bPlayScheduled = true;
      QTimer::singleShot(0, this, [this] { RunScheduledPlayBack(); });
    }
  } else {
    switch (h.m_nPlotType) {
      case 0:
        DrawPZTMapCylinder(dc);
        break;
      case 1:
        DrawCylinderMap(dc);
        break;
      case 2:
        DrawMagFreq(dc, 0);
        break;
      case 3:
        DrawMagFreq(dc, 1);
        break;
      case 4:
        DrawMagFreq(dc, 2);
        break;
      case 5:
        DrawStereoSpecimen(dc);
        break;
      case 6:
        DrawProjections(dc);
        break;
      case 7:
        DrawSlices(dc);
        break;
      case 8:
        DrawDistanceTime(dc, 1);
        break;
      case 9:
        DrawDistanceTime(dc, 0);
        break;
      case 10:
        DrawSectionPlot(dc);
        break;
      case 11:
        DrawSectionByB(dc);
        break;
      case 12:
        DrawSectionDensity(dc);
        break;
      case 13:
        DrawSectionTime3D(dc);
        break;
      case 14:
        DrawCorrelationTime(dc);
        break;
      case 15:
        DrawCorrelationRadius(dc);
        break;
      case 16:
        DrawUpDownRatio(dc);
        break;
      case 17:
        DrawFMDistribution(dc, 1);
        break;
      case 18:
        DrawFMDistribution(dc, 2);
        break;
      case 19:
        DrawFMDistribution(dc, 7);
        break;
      case 20:
        DrawFMMeanSolution(dc);
        break;
      case 21:
        DrawTernaryDiagram(dc);
        break;
      default:
        break;
    }
    // Every plot draws the events of the list: without one the page would stay blank
    // where the catalogue holds records, and says why instead.
    if (doc->m_EventList.empty() && doc->m_pHypo->GetNumAE() > 0)
      DrawEmptyWindowNote(dc, m_ptOrigin.x, -KZ_TextLineHeight(dc) - 100);
  }
  if (m_pHits[0].drawn) doc->m_nCurAE = m_pHits[0].record;
}

void CLocView::SetDrawingScale() {
  const CAEHypo& h = *GetData()->m_pHypo;
  const bool box = h.m_nShape > 0;
  m_fScale = 100.0f * h.m_fSampleScale;
  const float horizontal = box ? std::max(h.m_fSizeX, h.m_fSizeY) : h.m_fDiameter;
  m_fRadiusPage = m_fScale * horizontal / 2;
  m_fLengthPage = m_fScale * h.m_fSizeZ;
  m_fHalfDia = h.m_fDiameter / 2;
  m_fHalfLen = h.m_fSizeZ / 2;
  m_fHalfX = h.m_fSizeX / 2;
  m_fHalfY = h.m_fSizeY / 2;
  m_fCosAz = static_cast<float>(std::cos(m_fViewAz * kLocDeg));
  m_fSinAz = static_cast<float>(std::sin(m_fViewAz * kLocDeg));
  m_fCosAd = static_cast<float>(std::cos(m_fViewAd * kLocDeg));
  m_fSinAd = static_cast<float>(std::sin(m_fViewAd * kLocDeg));
}

CLocView::StereoLayout CLocView::StereoExtent(const std::vector<KZ_Point3D>& pts,
                                              double margin) const {
  StereoLayout e;
  bool first = true;
  for (const KZ_Point3D& p : pts) {
    POINT l, r;
    StereoPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), &l,
                &r);
    // A point behind the eyes projects nowhere sensible; it is left out. (Its coordinates
    // may be held at the ends of an int, where std::abs has no answer.)
    const auto far = [](LONG v) { return v < -1000000 || v > 1000000; };
    if (far(l.x) || far(l.y) || far(r.x)) continue;
    if (first) {
      e.left = e.right = l.x;
      e.top = e.bottom = l.y;
      first = false;
    }
    e.left = std::min<double>({e.left, static_cast<double>(l.x), static_cast<double>(r.x)});
    e.right = std::max<double>({e.right, static_cast<double>(l.x), static_cast<double>(r.x)});
    e.top = std::max<double>({e.top, static_cast<double>(l.y)});
    e.bottom = std::min<double>({e.bottom, static_cast<double>(l.y)});
  }
  e.left -= margin;
  e.right += margin;
  e.top += margin;
  e.bottom -= margin;
  return e;
}

void CLocView::RunScheduledPlayBack() {
  m_bPlayScheduled = false;
  if (m_nPlayPos < 0) {
    // Stopped before it began: the page picture, rendered in the play-back's place, is
    // drawn again with the plot.
    m_bCacheStale = true;
    Invalidate(TRUE);
    return;
  }
  PlayBack();
}

void CLocView::AddHit(const AEEventEntry* e, int x, int y) {
  // The end found by the last call serves while the records up to it stand (a drawing
  // empties the table by clearing the first): a walk from the start for each of a
  // million markers cost a quarter of a scatter plot's drawing.
  int n = m_nHitEnd;
  const bool known = m_pHits[0].drawn && n > 0 && n < kHits && m_pHits[n - 1].drawn &&
                     !m_pHits[n].drawn;
  if (!known) {
    n = 0;
    while (n < kHits - 1 && m_pHits[n].drawn) ++n;
  }
  m_nHitEnd = n;
  if (n >= kHits - 1 || !e) return;
  m_pHits[n] = LocHitRecord{true, e->record, e->x, e->y, e->z, LocSaturate16(x), LocSaturate16(y)};
  m_pHits[n + 1].drawn = false;
  m_nHitEnd = n + 1;
}

float CLocView::MarkerRadius(const AEEventEntry& e) const {
  CTremviaDoc* doc = GetData();
  const CAEHypo& h = *doc->m_pHypo;
  const float f = h.m_fHypoScale;
  if (h.m_nSizeMode == 0) return f * std::max(1.0f, 0.2f * e.arrivals);
  return f * std::max(0.2f, e.Mw);
}

void CLocView::StereoProject(float x, float y, float z, float* o1, float* o2, float* o3) const {
  const float x1 = x * m_fCosAz - y * m_fSinAz;
  const float y1 = x * m_fSinAz + y * m_fCosAz;
  const float x2 = x1 * m_fCosAd + z * m_fSinAd;
  const float z2 = z * m_fCosAd - x1 * m_fSinAd;
  const float k = x2 / (m_fViewDist - x2);
  *o1 = y1 + (y1 - m_fEyeDist / 2) * k;
  *o2 = y1 + (y1 + m_fEyeDist / 2) * k;
  *o3 = z2 + z2 * k;
}

void CLocView::StereoPoint(float x, float y, float z, POINT* left, POINT* right) const {
  float o1, o2, o3;
  StereoProject(x, y, z, &o1, &o2, &o3);
  *left = POINT{LocTrunc(m_fScale * o1), LocTrunc(m_fScale * o3)};
  *right = POINT{LocTrunc(m_fScale * (m_fStereoShift + o2)), LocTrunc(m_fScale * o3)};
}

void CLocView::StereoLine(plat::CDC* dc, int cx, int cy, float x1, float y1, float z1, float x2,
                          float y2, float z2) const {
  float a1, a2, a3, b1, b2, b3;
  StereoProject(x1, y1, z1, &a1, &a2, &a3);
  StereoProject(x2, y2, z2, &b1, &b2, &b3);
  const float s = m_fScale;
  dc->MoveTo(LocTrunc(cx + s * a1), LocTrunc(cy + s * a3));
  dc->LineTo(LocTrunc(cx + s * b1), LocTrunc(cy + s * b3));
  dc->MoveTo(LocTrunc(cx + s * (m_fStereoShift + a2)), LocTrunc(cy + s * a3));
  dc->LineTo(LocTrunc(cx + s * (m_fStereoShift + b2)), LocTrunc(cy + s * b3));
}

namespace {

// Three numbers in [-1, 1), in steps of 1/16384 as rand() / 32768 gives them, that are the
// event's own: from its record number and place, the same at every drawing.
void JitterOf(const AEEventEntry& e, double u[3]) {
  const auto bits = [](float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return static_cast<std::uint64_t>(b);
  };
  std::uint64_t z = static_cast<std::uint32_t>(e.record) ^ (bits(e.x) << 32);
  z ^= (bits(e.y) << 16) ^ (bits(e.z) << 8);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  for (int i = 0; i < 3; ++i)
    u[i] = -1.0 + 2.0 * static_cast<double>((z >> (15 * i)) & 0x7fff) / 32768.0;
}

}  // namespace

bool CLocView::MarkerWanted(const AEEventEntry& e) const {
  if (!m_pOnlyWithin) return true;
  // Within the jitter's reach of the places, in a panel whose slab shows it; asked of
  // every entry of the list, so the marker's size is worked out here (as MarkerRadius),
  // and the heights, which two numbers give, are compared first.
  const float r = m_nNearSizeMode == 0 ? m_fNearScale * std::max(1.0f, 0.2f * e.arrivals)
                                       : m_fNearScale * std::max(0.2f, e.Mw);
  const double s = m_fScale, m = 20 + r + m_fNearSlack;
  const double yMap = s * e.y + m_ptPanel[0].y, ySection = m_ptPanel[1].y + s * e.z;
  for (const NearBox& d : m_NearBoxes) {
    const double low = d.low - m, high = d.high + m;
    const bool map = yMap >= low && yMap <= high;
    const bool section = ySection >= low && ySection <= high;
    if (!map && !section) continue;
    // The slabs as DrawMarkerXYZ tests them.
    const double u = e.x * m_fSinAz - e.y * m_fCosAz, v = e.x * m_fCosAz + e.y * m_fSinAz;
    const double H = m_fHalfWidth;
    const double xs[3] = {s * e.x + m_ptPanel[0].x, s * v + m_ptPanel[1].x,
                          m_ptPanel[2].x - s * u};
    const bool in[3] = {map && std::fabs(e.z - m_fZ0) < H, section && std::fabs(u) < H,
                        section && std::fabs(v) < H};
    for (int k = 0; k < 3; ++k)
      if (in[k] && xs[k] + m >= d.left && xs[k] - m <= d.right) return true;
  }
  return false;
}

void CLocView::DrawMarkerXYZ(plat::CDC* dc, const AEEventEntry& e, int label) {
  const double s = m_fScale;
  double u3[3];
  JitterOf(e, u3);
  const int jx = LocTrunc(20 * u3[0] + s * e.x);
  const int jy = LocTrunc(20 * u3[1] + s * e.y);
  const int jz = LocTrunc(20 * u3[2] + s * e.z);
  const double r = MarkerRadius(e);
  // A disc that touches none of the places drawn (RenderListChanges) is left out.
  const auto wanted = [&](double x, double y) {
    if (!m_pOnlyWithin) return true;
    const double m = r + m_fNearSlack;
    for (const NearBox& d : m_NearBoxes)
      if (x + m >= d.left && x - m <= d.right && y + m >= d.low && y - m <= d.high) return true;
    return false;
  };
  const double u = e.x * m_fSinAz - e.y * m_fCosAz;
  const double v = e.x * m_fCosAz + e.y * m_fSinAz;
  const double H = m_fHalfWidth;
  bool drawn = false;
  double cx = 0, cy = 0;
  auto disc = [&](double x, double y) {
    cx = x;
    cy = y;
    drawn = true;
    if (!wanted(x, y)) return;
    const RECT box{LocTrunc(x - r), LocTrunc(y - r), LocTrunc(x + r), LocTrunc(y + r)};
    if (m_pDiscPlan)
      m_pDiscPlan->push_back({box, &e, m_nPlanPass});
    else
      dc->Ellipse(box.left, box.top, box.right, box.bottom);
  };
  if (std::fabs(e.z - m_fZ0) < H) disc(jx + m_ptPanel[0].x, jy + m_ptPanel[0].y);
  if (std::fabs(u) < H) disc(LocTrunc(s * v + m_ptPanel[1].x), m_ptPanel[1].y + jz);
  if (std::fabs(v) < H) disc(LocTrunc(m_ptPanel[2].x - s * u), m_ptPanel[2].y + jz);
  if (label >= 0) {
    const int X = drawn ? LocTrunc(cx) : jx, Y = drawn ? LocTrunc(cy) : jy;
    KZ_FormatAxisNumber(dc, X + 2000, Y + 200, label);
  }
}

const std::vector<CLocView::DiscRun>* CLocView::DiscPixels(int w, int h) {
  auto [at, made] = m_DiscPixels.try_emplace({w, h});
  if (made) {
    // Drawn as the markers are (a solid brush, no pen) on white, 4 pixels in.
    QImage probe(w + 8, h + 8, QImage::Format_RGB32);
    probe.fill(Qt::white);
    {
      plat::CImageDC dc(&probe, LogPixelsX(), LogPixelsY());
      dc.SelectObject(plat::CPen::Stock(NULL_PEN));
      dc.SelectObject(plat::CBrush(RGB(0, 0, 0)));
      dc.Ellipse(4, 4, 4 + w, 4 + h);
    }
    std::vector<DiscRun> runs;
    bool whole = true;
    for (int y = 0; y < probe.height() && whole; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
      for (int x = 0; x < probe.width() && whole;) {
        const QRgb c = row[x] & 0xFFFFFFu;
        if (c == 0xFFFFFFu) {
          ++x;
          continue;
        }
        if (c != 0) whole = false;
        const int x0 = x;
        while (x < probe.width() && (row[x] & 0xFFFFFFu) == 0) ++x;
        runs.push_back({y - 4, x0 - 4, x - 4});
      }
    }
    if (whole) at->second = std::move(runs);
  }
  return at->second ? &*at->second : nullptr;
}

std::vector<char> CLocView::DiscsSeen(const plat::CDC* dc, const std::vector<PlannedDisc>& discs) {
  std::vector<char> kept(discs.size(), 1);
  if (!m_pCopyAreas) return kept;
  QRect all;
  for (const QRect& a : *m_pCopyAreas) all |= a;
  if (all.isEmpty()) return kept;
  // Each pixel of the copied areas' bounding box: 0 not copied, 1 copied and inked by no
  // later disc, 2 copied and inked by a later disc.
  const std::vector<QRect>& areas = *m_pCopyAreas;
  const int W = all.width(), H = all.height();
  std::vector<std::uint8_t> state(static_cast<std::size_t>(W) * H, 0);
  long open = 0;
  for (const QRect& a : areas)
    for (int y = a.top(); y <= a.bottom(); ++y)
      for (int x = a.left(); x <= a.right(); ++x) {
        std::uint8_t& s = state[static_cast<std::size_t>(y - all.top()) * W + (x - all.left())];
        if (s == 0) ++open;
        s = 1;
      }
  // The open pixels of each area (its place's, m_NearBoxes' of the same index).
  std::vector<long> areaOpen(areas.size());
  for (std::size_t k = 0; k < areas.size(); ++k) areaOpen[k] = areas[k].width() * areas[k].height();
  const bool boxesMatch = m_NearBoxes.size() == areas.size();
  auto at = [&](int x, int y) -> std::uint8_t* {
    if (x < all.left() || x > all.right() || y < all.top() || y > all.bottom()) return nullptr;
    return &state[static_cast<std::size_t>(y - all.top()) * W + (x - all.left())];
  };
  // From the last disc drawn back: a disc is drawn when it inks a copied pixel that no
  // later disc inks; the pixels it inks are then its.
  for (std::size_t i = discs.size(); i-- > 0;) {
    if (open == 0) {
      kept[i] = 0;
      continue;
    }
    const RECT& r = discs[i].box;
    // A disc that reaches no place with open pixels, as the places' page units tell, is
    // not drawn.
    if (boxesMatch) {
      bool reaches = false;
      const double m = m_fNearSlack;
      for (std::size_t k = 0; k < areas.size() && !reaches; ++k) {
        const NearBox& b = m_NearBoxes[k];
        reaches = areaOpen[k] > 0 && std::max(r.left, r.right) + m >= b.left &&
                  std::min(r.left, r.right) - m <= b.right && std::max(r.top, r.bottom) + m >= b.low &&
                  std::min(r.top, r.bottom) - m <= b.high;
      }
      if (!reaches) {
        kept[i] = 0;
        continue;
      }
    }
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    dc->LPtoDP(corners, 2);
    // The device's box of the ellipse.
    const QRect d(QPoint(std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y)),
                  QPoint(std::max(corners[0].x, corners[1].x) - 1,
                         std::max(corners[0].y, corners[1].y) - 1));
    const std::vector<DiscRun>* runs =
        d.width() <= 24 && d.height() <= 24 && d.width() > 0 && d.height() > 0
            ? DiscPixels(d.width(), d.height())
            : nullptr;
    bool seen = false;
    if (runs) {
      for (const DiscRun& run : *runs)
        for (int x = d.left() + run.x0; x < d.left() + run.x1 && !seen; ++x)
          if (const std::uint8_t* s = at(x, d.top() + run.y)) seen = *s == 1;
      if (seen)
        for (const DiscRun& run : *runs)
          for (int x = d.left() + run.x0; x < d.left() + run.x1; ++x)
            if (std::uint8_t* s = at(x, d.top() + run.y); s && *s == 1) {
              *s = 2;
              --open;
              for (std::size_t k = 0; k < areas.size(); ++k)
                if (areas[k].contains(x, d.top() + run.y)) --areaOpen[k];
            }
    } else {
      // Pixels not known: drawn where it may reach an open pixel, and leaving them open.
      const QRect reach = d.adjusted(-2, -2, 2, 2).intersected(all);
      for (int y = reach.top(); y <= reach.bottom() && !seen; ++y)
        for (int x = reach.left(); x <= reach.right() && !seen; ++x) seen = *at(x, y) == 1;
    }
    kept[i] = seen;
  }
  return kept;
}

std::string CLocView::TitleLineText(int nSelected) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return {};
  const CAEHypo& h = *doc->m_pHypo;
  if (h.m_nSensors < 1) return {};
  double fraction = 0.0;
  const auto tm = plat::LocalTime(doc->WindowCalendarStart(&fraction));
  if (!tm) return {};
  const int us = LocTrunc(fraction * 1000000);
  const CAEPeak* peaks = doc->GetPeak(0);
  const int n = peaks ? peaks->CountInWindow(m_tStart, m_tEnd) : 0;
  std::string text;
  if (nSelected != 0)
    text = plat::Format("%s %02d:%02d:%02d %05d %11.5f PEAKs:%d, N(sld):%d", h.m_strTitle.c_str(),
                        tm->tm_hour, tm->tm_min, tm->tm_sec, us, doc->m_fTimeSpan, n, nSelected);
  else
    text = plat::Format("%s %02d:%02d:%02d %05d %11.5f PEAKs:%d", h.m_strTitle.c_str(), tm->tm_hour,
                        tm->tm_min, tm->tm_sec, us, doc->m_fTimeSpan, n);
  return text;
}

void CLocView::DrawTitleLine(plat::CDC* dc, int x, int y, int nSelected) {
  const std::string text = TitleLineText(nSelected);
  if (text.empty()) return;
  dc->SetTextAlign(TA_BASELINE);
  // A line that would run off the page's right edge is moved left as far as it needs
  // (never past the page's left margin).
  const int width = dc->GetTextExtent(text).cx;
  if (x + width > m_nScrollW - 200) x = std::max(200, m_nScrollW - 200 - width);
  dc->TextOut(x, y, text);
}

std::string CLocView::ListTimeText(double t) const {
  const CAEHypo& h = *GetData()->m_pHypo;
  // The list's times count from the reference time, the experiment's start less the
  // peak offset.
  const auto start = plat::MakeLocalTime(h.m_tmStart);
  const double at = (start ? static_cast<double>(*start) : 0.0) + t - h.PeakOffset();
  const auto tm = start && std::isfinite(at)
                      ? plat::LocalTime(static_cast<std::int64_t>(std::floor(at)))
                      : std::nullopt;
  if (!tm) return plat::Format("%.3f s", t);
  return plat::Format("%04d/%02d/%02d %02d:%02d:%02d", tm->tm_year + 1900, tm->tm_mon + 1,
                      tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
}

void CLocView::DrawEmptyWindowNote(plat::CDC* dc, int x, int y) {
  CTremviaDoc* doc = GetData();
  const int minArrivals = doc->m_pHypo->m_nMinArrivals;
  const AEEventEntry* first = nullptr;
  const AEEventEntry* last = nullptr;
  for (const auto& e : doc->m_EventList)
    if (doc->IsSelectedEvent(*e, minArrivals)) {
      if (!first) first = e.get();
      last = e.get();
    }
  // Events that lie in the window but are not located (too few arrivals for the
  // selection) are there: the note says so rather than that the window is empty.
  int unlocated = 0;
  for (const auto& e : doc->m_EventList)
    if (e->time >= m_tStart && e->time <= m_tEnd && !doc->IsSelectedEvent(*e, minArrivals))
      ++unlocated;
  // The events the catalogue holds: the blank records that a store beyond its end left
  // (a catalogue numbered from 950 holds 950 of them) are no events.
  int records = 0;
  if (doc->m_EventList.empty()) {
    AEHRecord r{};
    const int n = doc->m_pHypo->GetNumAE();
    for (int i = 0; i < n; ++i)
      if (doc->m_pHypo->GetAEHHeader(i, &r) && !AEH_IsBlank(r)) ++records;
  }
  // An empty list over a catalogue that holds events: the list was cleared (the working
  // sheet's "3: Clear location data") or never loaded, and no event is located on the page.
  const bool listEmpty = doc->m_EventList.empty() && records > 0;
  const bool noneLocated = !first && (unlocated > 0 || listEmpty);
  std::string text;
  if (listEmpty)
    text = plat::Format("The catalogue's %d event(s) are not located on this page: its list "
                        "of located events is empty (cleared, or not loaded). Load it with the "
                        "working sheet's VM/reLoc tab, \"4: Reload location data\", or this page's "
                        "\"Load...\"",
                        records);
  else if (noneLocated)
    text = plat::Format("The %d event(s) of the time window are not located (none with %d or "
                        "more arrivals in the specimen and the selection). Locate them first "
                        "(Waveform > Location, or the working sheet's relocation)",
                        unlocated, minArrivals);
  else
    text = "No event in the time window " + ListTimeText(m_tStart) + " - " + ListTimeText(m_tEnd);
  if (noneLocated) {
    text += ".";
  } else {
    if (first)
      text += "; the events lie from " + ListTimeText(first->time) + " to " +
              ListTimeText(last->time);
    text += ". Set the window's start and length with Property... on the TS page.";
  }
  // Broken into lines that end inside the page and, on the screen, inside the pane: the
  // times that say where the events lie are the part a researcher needs to read.
  int right = m_nScrollW - 200;
  if (m_bDrawingForScreen) {
    RECT client;
    GetClientRect(&client);
    SIZE width{client.right - client.left, 0};
    dc->DPtoLP(&width);
    right = std::min(right, static_cast<int>(std::abs(width.cx)) - 200);
  }
  const int lineH = KZ_TextLineHeight(dc);
  dc->SetTextAlign(TA_BASELINE);
  dc->SetTextColor(RGB(0, 0, 0));
  // Over the empty panels' outlines when the lines reach them.
  const int oldMode = dc->SetBkMode(OPAQUE);
  const COLORREF oldBk = dc->SetBkColor(RGB(255, 255, 255));
  for (const std::string& line : KZ_WrapText(dc, text, right - x)) {
    dc->TextOut(x, y, line);
    y -= lineH;
  }
  dc->SetBkColor(oldBk);
  dc->SetBkMode(oldMode);
}

int LocTextBottom(const plat::CDC* dc, int y) {
  TEXTMETRIC tm;
  if (!dc->GetTextMetrics(&tm)) return y;
  const UINT v = dc->GetTextAlign() & (TA_BASELINE | TA_BOTTOM);
  if (v == TA_BASELINE) return y - std::abs(static_cast<int>(tm.tmDescent));
  if (v == TA_BOTTOM) return y;
  return y - std::abs(static_cast<int>(tm.tmHeight));
}

int LocBaselineBelow(const plat::CDC* dc, int designed, int above) {
  TEXTMETRIC tm;
  if (!dc->GetTextMetrics(&tm)) return designed;
  const int h = std::abs(static_cast<int>(tm.tmHeight));
  return std::min(designed, above - std::max(20, h / 16) - std::abs(static_cast<int>(tm.tmAscent)));
}

void CLocView::FlashCurrentEvent() {
  CTremviaDoc* doc = GetData();
  if (!doc || doc->m_EventList.empty() || !doc->m_pHypo || !m_bPanelsShown) return;
  plat::CClientDC dc(this);
  OnPrepareDC(&dc);
  if (!m_pFlashEntry) m_pFlashEntry = doc->m_EventList.back().get();
  const plat::CPen oldPen = dc.SelectObject(plat::CPen::Stock(NULL_PEN));
  const plat::CBrush oldBrush =
      dc.SelectObject(plat::CBrush(s_bFlashToggle ? RGB(255, 0, 0) : RGB(255, 255, 0)));
  DrawMarkerXYZ(&dc, *m_pFlashEntry, -1);
  s_bFlashToggle = !s_bFlashToggle;
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}

void CLocView::FlashRecord(const AEHRecord& rec) {
  m_FlashCopy = AEEventEntry{};
  m_FlashCopy.x = rec.fX;
  m_FlashCopy.y = rec.fY;
  m_FlashCopy.z = rec.fZ;
  m_FlashCopy.Mw = rec.fMw;
  m_FlashCopy.iso = rec.fIso;
  m_FlashCopy.clvd = rec.fClvd;
  m_FlashCopy.arrivals = rec.nArrivals;
  m_FlashCopy.time = rec.nTimeSec + rec.nTimeUs / 1000000.0;
  m_FlashCopy.record = rec.nIndex;
  m_FlashCopy.flags = rec.nFlags;
  m_pFlashEntry = &m_FlashCopy;
  FlashCurrentEvent();
}

POINT CLocView::PageFromClient(POINT client) const {
  plat::RecordingOptions o;
  o.dpiX = LogPixelsX();
  o.dpiY = LogPixelsY();
  plat::RecordingDc dc(o);
  const_cast<CLocView*>(this)->OnPrepareDC(&dc);
  dc.DPtoLP(&client);
  return client;
}

const LocHitRecord* CLocView::FindHit(POINT page) const {
  for (const LocHitRecord& hit : m_pHits) {
    if (!hit.drawn) break;
    if (std::abs(hit.x - page.x) < 100 && std::abs(hit.y - page.y) < 100) return &hit;
  }
  return nullptr;
}

void CLocView::OnMouseMove(UINT flags, POINT point) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  if (m_pHits[0].drawn) {
    if (const LocHitRecord* hit = FindHit(PageFromClient(point))) {
      SetCursor(plat::LoadCursorResource(137));
      plat::Ui().SetPaneText(1,
                             plat::Format("AE:%05d(%4.0f, %4.0f, %4.0f)", hit->record, hit->ex,
                                          hit->ey, hit->ez),
                             false);
      m_nHoverAE = hit->record;
    }
  }
  const int type = doc->m_pHypo->m_nPlotType;
  if (type == 14 || type == 15 || !m_bDragRotate || !(flags & MK_LBUTTON)) return;
  const int dx = m_ptLastMouse.x - point.x, dy = m_ptLastMouse.y - point.y;
  if (std::abs(dx) < 1 && std::abs(dy) < 1) return;
  m_ptLastMouse = point;
  // The remainders keep the dividend's sign, so the angles may turn negative.
  m_fViewAz = static_cast<float>(LocTrunc(m_fViewAz - 0.5 * dx) % 360);
  m_fViewAd = static_cast<float>(LocTrunc(m_fViewAd + 0.5 * dy) % 90);
  m_fCosAz = static_cast<float>(std::cos(m_fViewAz * kLocDeg));
  m_fSinAz = static_cast<float>(std::sin(m_fViewAz * kLocDeg));
  m_fCosAd = static_cast<float>(std::cos(m_fViewAd * kLocDeg));
  m_fSinAd = static_cast<float>(std::sin(m_fViewAd * kLocDeg));
  // The page is rendered at the next paint, once however many steps arrive before it.
  doc->m_Host.UpdateAllViews(nullptr, HINT_LOC, nullptr);
}

void CLocView::OnLButtonDown(UINT /*flags*/, POINT point) { m_ptLastMouse = point; }

void CLocView::OnLButtonDblClk(UINT /*flags*/, POINT point) {
  CTremviaDoc* doc = GetData();
  if (!doc || !m_pHits[0].drawn) return;
  const LocHitRecord* hit = FindHit(PageFromClient(point));
  if (!hit) return;
  const int index = hit->record;
  // The event double-clicked replaces the event in hand: its work in memory is asked about.
  if (!doc->MayLeaveEvent()) return;
  m_nHoverAE = index;
  doc->m_nCurAE = index;
  if (!doc->m_pWave || !doc->m_pWave->OpenEvent(index)) {
    plat::FileDialogOptions d;
    d.open = true;
    d.fileName = plat::Format("%06d", index);
    d.filter = "(*.wav)|*.wav||";
    d.defExt = "Wave form file";
    d.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const auto path = plat::Ui().FileDialog(d);
    if (!path) return;
    if (doc->m_pWave) doc->m_pWave->Load(*path);
  }
  doc->m_Host.UpdateAllViews(nullptr, 15, nullptr);
}

void CLocView::OnContextMenu(POINT screenPoint) {
  // Popup "LOCVIEW" of the pages' context menus.
  TrackContextMenu(130, 1, screenPoint);
}

void CLocView::StartCounting() {
  SetTimer(kCountTimer, 1);
  // The status bar says "Esc stops" wherever the focus is in the window, so Esc is taken
  // there for as long as the count goes on.
  if (!m_pEscapeStop)
    m_pEscapeStop = std::make_unique<plat::EscapeStop>(this, [this] { StopCountByKey(); });
}

void CLocView::StopCounting() {
  KillTimer(kCountTimer);
  m_pEscapeStop.reset();
  if (!m_bCountProgressShown) return;
  m_bCountProgressShown = false;
  plat::Ui().SetPaneText(1, std::string(), true);
}

void CLocView::ShowCountProgress(bool firstMotions, double share) {
  m_bCountProgressShown = true;
  plat::Ui().SetPaneText(1,
                         plat::Format("Counting %s: %d %% (Esc stops)",
                                      firstMotions ? "first motions" : "event pairs",
                                      static_cast<int>(share * 100)),
                         true);
}

void CLocView::OnTimer(UINT id) {
  if (id != kCountTimer) return;
  CTremviaDoc* doc = GetData();
  const int type = doc && doc->m_pHypo ? doc->m_pHypo->m_nPlotType : -1;
  LocMeanMechanism* mean = m_pMeanMechanism.get();
  LocPairCounts* pairs = m_pPairCounts.get();
  // A page that no longer shows a plot does not count for it: the count begins again
  // when the plot is shown.
  if (mean && mean->Counting() && type != 20) {
    mean->Stop();
    mean->Resume();
  }
  if (pairs && pairs->Counting() && type != 15) {
    pairs->Stop();
    pairs->Resume();
  }
  const bool meanCounts = mean && mean->Counting(), pairsCount = pairs && pairs->Counting();
  if (!doc || (!meanCounts && !pairsCount)) {
    StopCounting();
    // The count was made whole by another road (a picture for a file, the clipboard or
    // the printer waited for it): the page still says "counting" and is drawn again.
    if ((type == 20 && mean && mean->Ready()) || (type == 15 && pairs && pairs->Ready())) {
      m_bCacheStale = true;
      Invalidate(TRUE);
    }
    return;
  }
  // Timer work waits while a command runs (its box or dialog runs the event loop).
  if (plat::CommandsRunning() > 0) return;
  // A slice at a time, so that the window answers between them.
  const bool done = meanCounts ? mean->Step(*doc, m_fCountSliceSeconds)
                                : pairs->Step(*doc, m_fCountSliceSeconds);
  if (!done) {
    ShowCountProgress(meanCounts, meanCounts ? mean->Progress() : pairs->Progress());
    return;
  }
  StopCounting();
  m_bCacheStale = true;
  Invalidate(TRUE);
}

bool CLocView::CountWholeForPicture(const std::string& refused) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty() || m_nPlayPos >= 0 || m_bPlaying)
    return true;
  const CAEHypo& h = *doc->m_pHypo;
  if (h.m_nPlotType != 20 && h.m_nPlotType != 15) return true;
  const bool firstMotions = h.m_nPlotType == 20;
  // The count as the drawing takes it (the document's window, the page's settings); one
  // stopped before is begun again, as the picture asks for it whole.
  const double t0 = doc->WindowBegin(), t1 = doc->WindowEnd();
  if (firstMotions) {
    if (!m_pMeanMechanism) m_pMeanMechanism = std::make_unique<LocMeanMechanism>();
    m_pMeanMechanism->Resume();
    m_pMeanMechanism->Follow(*doc, t0, t1, false);
  } else {
    if (!m_pPairCounts) m_pPairCounts = std::make_unique<LocPairCounts>();
    m_pPairCounts->Resume();
    m_pPairCounts->Follow(*doc, t0, t1, h.m_nMinArrivals, false);
  }
  const auto counting = [&] {
    return firstMotions ? m_pMeanMechanism->Counting() : m_pPairCounts->Counting();
  };
  if (!counting()) return true;
  bool stopped = false;
  {
    plat::CWaitCursor wait;
    // Slices with the window painted between them; a key or click stops the count and is
    // used up, so that a name typed ahead for the file dialog runs no shortcut.
    while (!(firstMotions ? m_pMeanMechanism->Step(*doc, m_fCountSliceSeconds)
                          : m_pPairCounts->Step(*doc, m_fCountSliceSeconds))) {
      ShowCountProgress(firstMotions,
                        firstMotions ? m_pMeanMechanism->Progress() : m_pPairCounts->Progress());
      if (plat::Ui().TakeInput()) {
        if (firstMotions)
          m_pMeanMechanism->Stop();
        else
          m_pPairCounts->Stop();
        stopped = true;
        break;
      }
    }
  }
  StopCounting();
  // The page said "counting": it shows the whole count now, or that it was stopped.
  m_bCacheStale = true;
  Invalidate(TRUE);
  if (stopped) plat::Ui().SetPaneText(0, refused + ": counting stopped by a key", true);
  return !stopped;
}

void CLocView::OnKeyDown(UINT key, UINT /*repeat*/, UINT /*flags*/) {
  if (key == static_cast<UINT>(Qt::Key_Escape)) StopCountByKey();
}

void CLocView::StopCountByKey() {
  bool stopped = false;
  if (m_pMeanMechanism && m_pMeanMechanism->Counting()) {
    m_pMeanMechanism->Stop();
    stopped = true;
  }
  if (m_pPairCounts && m_pPairCounts->Counting()) {
    m_pPairCounts->Stop();
    stopped = true;
  }
  if (!stopped) return;
  StopCounting();
  plat::Ui().SetPaneText(0, "Counting stopped", false);
  m_bCacheStale = true;
  Invalidate(TRUE);
}

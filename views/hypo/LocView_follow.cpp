// The scatter, time and statistics plots following the event list: a change of entries
// that none of them draws differently (an EM mark on a plot that shows no marks) keeps the
// picture as it stands, where drawing a million markers again cost most of a second.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "views/hypo/LocView.h"
#include "platform/qt/QtDc.h"
#include "views/hypo/LocView_shared.h"

namespace {

// The plot types whose picture is a function of the listed entries (their place, time,
// magnitude, arrivals and correlation, whether they pass the class filter, the flag bits
// named here) and of their records' up/down ratios, with the page's settings: what of an
// entry's flags each draws beyond the class filter.
struct FollowedType {
  int type;
  std::uint8_t flagBits;
};
constexpr FollowedType kFollowedTypes[] = {
    {0, 0},  {1, 0},  {4, 0},  {5, 16}, {7, 2 | 16}, {8, 0},
    {9, 0},  {10, 0}, {11, 0}, {13, 0}, {16, 0},
};

const FollowedType* FollowedTypeOf(int type) {
  for (const FollowedType& f : kFollowedTypes)
    if (f.type == type) return &f;
  return nullptr;
}

// Whether the two entries are drawn alike by a plot that reads `flagBits` of the flags.
bool DrawnAlike(const AEEventEntry& a, const AEEventEntry& b, const CAEHypo& h,
                std::uint8_t flagBits) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.Mw == b.Mw && a.iso == b.iso &&
         a.clvd == b.clvd && a.CC == b.CC && a.time == b.time && a.arrivals == b.arrivals &&
         a.record == b.record && (a.flags & flagBits) == (b.flags & flagBits) &&
         LocArrivalsAndClass(a, h) == LocArrivalsAndClass(b, h);
}

}  // namespace

std::string CLocView::FollowedSettings() const {
  const CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return std::string();
  std::string bytes = ProjectionSettings();
  const auto put = [&bytes](const auto& v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  };
  for (double v : {doc->WindowBegin(), doc->WindowEnd(), doc->m_fTimeSpan}) put(v);
  for (float v : {m_fZoom, m_fViewAz, m_fViewAd, m_fZ0, m_fHalfWidth, m_fStereoShift, m_fEyeDist,
                  m_fViewDist})
    put(v);
  put(doc->m_nDocParam);
  for (int f = 0; f < AEH_MAX_FAULTS; ++f) {
    put(doc->m_pHypo->m_nFaultPoints[f]);
    put(doc->m_pHypo->m_strFaultName[f].size());
    bytes += doc->m_pHypo->m_strFaultName[f];
  }
  for (const AEFoliation& m : doc->m_pHypo->m_Foliation) put(m);
  const CAEPeak* peaks = doc->GetPeak(0);
  put(peaks ? peaks->m_nCount : -1);
  return bytes;
}

void CLocView::NotePictureFollowed() {
  m_bPictureHits = m_pHits[0].drawn;
  m_bPictureUsedUD = m_bUDCacheValid;
  m_nPictureUDStamp = m_nUDStamp;
  m_FollowedSettings = FollowedSettings();
}

bool CLocView::KeepPictureForChanges() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || m_PageImage.isNull() || GetMapMode() == 0) return false;
  const CAEHypo& h = *doc->m_pHypo;
  const FollowedType* followed = FollowedTypeOf(h.m_nPlotType);
  if (!followed || m_nPlayPos >= 0 || m_bPlaying || m_FollowedSettings.empty() ||
      FollowedSettings() != m_FollowedSettings)
    return false;
  std::vector<CTremviaDoc::ListChange> changes;
  if (!doc->ListChangesSince(m_nListChangesDrawn, &changes) || changes.size() > 16) return false;
  bool alike = true, alikeButNoise = true;
  for (const CTremviaDoc::ListChange& c : changes) {
    if (!c.before || !c.after) return false;
    alike = alike && DrawnAlike(*c.before, *c.after, h, followed->flagBits);
    alikeButNoise = alikeButNoise && DrawnAlike(*c.before, *c.after, h, followed->flagBits & ~2);
  }
  // The slices draw a noise mark's event green on top: only its disc changes.
  if (!alike) return h.m_nPlotType == 7 && alikeButNoise && DrawSliceMarksOver(changes);
  // The up/down ratios the picture was drawn with, where it used them, followed to the
  // records written since: a first motion changed is drawn whole.
  if (m_bPictureUsedUD) {
    if (!changes.empty()) UDRatioOf(*changes.front().after);
    if (!m_bUDCacheValid || m_nUDStamp != m_nPictureUDStamp) return false;
  }
  // The picture stands for the list as it is now, its hit records with it.
  m_nListChangesDrawn = doc->m_nEventListChanges;
  m_pHits[0].drawn = m_bPictureHits;
  m_nHitEnd = 0;
  return true;
}

CLocView::StereoLayout CLocView::StereoExtentOfEvents(
    const std::vector<KZ_Point3D>& fixed, std::size_t end,
    const std::function<bool(const AEEventEntry&, KZ_Point3D*, double*)>& point) const {
  // As StereoExtent over the fixed points and the events' points with the largest event
  // marker's radius as margin, without a copy of a million points. (On all threads it cost
  // more processor time than it saved on a busy machine, and one mark pays for it.)
  constexpr double kBig = std::numeric_limits<double>::max();
  double left = kBig, right = -kBig, top = -kBig, bottom = kBig, rad = 0;
  const auto far = [](LONG v) { return v < -1000000 || v > 1000000; };
  const auto widen = [&](const KZ_Point3D& p) {
    POINT l, rt;
    StereoPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), &l, &rt);
    if (far(l.x) || far(l.y) || far(rt.x)) return;
    left = std::min({left, static_cast<double>(l.x), static_cast<double>(rt.x)});
    right = std::max({right, static_cast<double>(l.x), static_cast<double>(rt.x)});
    top = std::max(top, static_cast<double>(l.y));
    bottom = std::min(bottom, static_cast<double>(l.y));
  };
  for (const KZ_Point3D& p : fixed) widen(p);
  const auto& list = GetData()->m_EventList;
  const long long n = static_cast<long long>(std::min(end, list.size()));
  for (long long i = 0; i < n; ++i) {
    KZ_Point3D p;
    double r = 0;
    if (!point(*list[static_cast<std::size_t>(i)], &p, &r)) continue;
    // Every drawn event's marker widens the margin, wherever it projects.
    rad = std::max(rad, r);
    widen(p);
  }
  StereoLayout e;
  if (left <= right) {  // a point was taken
    e.left = left;
    e.right = right;
    e.top = top;
    e.bottom = bottom;
  }
  e.left -= rad;
  e.right += rad;
  e.top += rad;
  e.bottom -= rad;
  return e;
}

bool CLocView::DrawSliceMarksOver(const std::vector<CTremviaDoc::ListChange>& changes) {
  CTremviaDoc* doc = GetData();
  const CAEHypo& h = *doc->m_pHypo;
  // The changed events' discs as DrawSlices places them (each the same before and after),
  // widened by what rounding to pixels may add.
  SetDrawingScale();
  const double s = m_fScale, hL = m_fHalfLen, Rp = m_fRadiusPage, st = 2 * hL / 10;
  const int x0 = LocSlicesLeftCentre(m_ptOrigin.x, Rp, h.m_fAirMargin);
  std::vector<RECT> places;
  for (const CTremviaDoc::ListChange& c : changes) {
    const AEEventEntry& e = *c.after;
    const double j = 9 - std::floor((e.z + hL) / st);
    if (!(j >= 0 && j <= 9)) continue;
    const int column = static_cast<int>(j) % 2, row = static_cast<int>(j) / 2;
    const int cx = LocTrunc(x0 + column * (2 * Rp + 1000)),
              cy = LocTrunc(m_ptOrigin.y - Rp - row * (2 * Rp + 500));
    const double x = LocTrunc(cx + s * e.x), y = LocTrunc(cy + s * e.y);
    const double m = MarkerRadius(e) + 60;
    places.push_back(RECT{LocTrunc(x - m), LocTrunc(y - m), LocTrunc(x + m) + 1, LocTrunc(y + m) + 1});
  }
  if (m_ScratchImage.size() != m_PageImage.size() || m_ScratchImage.format() != m_PageImage.format())
    m_ScratchImage = QImage(m_PageImage.size(), m_PageImage.format());
  m_ScratchImage.fill(Qt::white);
  plat::CImageDC dc(&m_ScratchImage, LogPixelsX(), LogPixelsY());
  dc.SetMapMode(MM_HIMETRIC);
  std::vector<QRect> areas;
  m_NearBoxes.clear();
  for (const RECT& r : places) {
    areas.push_back(PixelsOfPlace(dc, r));
    m_NearBoxes.push_back({static_cast<double>(std::min(r.top, r.bottom)),
                           static_cast<double>(std::max(r.top, r.bottom)),
                           static_cast<double>(r.left), static_cast<double>(r.right)});
  }
  // The page drawn whole but for the discs that reach none of the places; within the
  // places it is then the whole drawing, and only they are copied over the picture.
  m_fNearSlack = 20 + 3 * 2540.0 / std::max(1, std::min(LogPixelsX(), LogPixelsY()));
  m_pOnlyWithin = &places;
  m_bDrawingForScreen = true;
  DrawWithViewFont(&dc);
  m_bDrawingForScreen = false;
  m_pOnlyWithin = nullptr;
  CopyScratchAreas(areas);
  return true;
}

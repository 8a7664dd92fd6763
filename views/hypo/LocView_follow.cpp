// The scatter, time and statistics plots following the event list: a change of entries
// that none of them draws differently (an EM mark on a plot that shows no marks) keeps the
// picture as it stands, where drawing a million markers again cost most of a second.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "views/hypo/LocView.h"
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
  if (!doc->ListChangesSince(m_nListChangesDrawn, &changes)) return false;
  for (const CTremviaDoc::ListChange& c : changes)
    if (!c.before || !c.after || !DrawnAlike(*c.before, *c.after, h, followed->flagBits))
      return false;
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
  for (const KZ_Point3D& p : fixed) {
    POINT l, rt;
    StereoPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), &l, &rt);
    if (far(l.x) || far(l.y) || far(rt.x)) continue;
    left = std::min({left, static_cast<double>(l.x), static_cast<double>(rt.x)});
    right = std::max({right, static_cast<double>(l.x), static_cast<double>(rt.x)});
    top = std::max(top, static_cast<double>(l.y));
    bottom = std::min(bottom, static_cast<double>(l.y));
  }
  const auto& list = GetData()->m_EventList;
  const long long n = static_cast<long long>(std::min(end, list.size()));
  for (long long i = 0; i < n; ++i) {
    KZ_Point3D p;
    double r = 0;
    if (!point(*list[static_cast<std::size_t>(i)], &p, &r)) continue;
    // Every drawn event's marker widens the margin, wherever it projects.
    rad = std::max(rad, r);
    POINT l, rt;
    StereoPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), &l, &rt);
    if (far(l.x) || far(l.y) || far(rt.x)) continue;
    left = std::min({left, static_cast<double>(l.x), static_cast<double>(rt.x)});
    right = std::max({right, static_cast<double>(l.x), static_cast<double>(rt.x)});
    top = std::max(top, static_cast<double>(l.y));
    bottom = std::min(bottom, static_cast<double>(l.y));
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

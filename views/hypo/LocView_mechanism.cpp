// First-motion and mechanism plots of the time window: up/down ratios against time and
// event order (type 16), the empty focal-sphere frame of types 17-19, the composite first
// motions with their grid-search mechanism (type 20) and the ternary mechanism diagram
// (type 21).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/numerics/KZ_EQMT.h"
#include "base/numerics/KZ_MecaFit.h"
#include "base/plot/KZ_Axis.h"
#include "base/plot/KZ_ViewFont.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/RecordingDc.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "views/hypo/LocView.h"
#include "views/hypo/LocView_shared.h"
#include "views/hypo/LocView_meanmech.h"

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// The focal sphere's circle and cross lines around (x, -6000), radius 5000.
void SphereFrame(plat::CDC* dc, int x) {
  dc->SelectObject(plat::CBrush::Stock(NULL_BRUSH));
  dc->SelectObject(plat::CPen(PS_SOLID, 50, RGB(0, 0, 0)));
  dc->Ellipse(x - 5000, -1000, x + 5000, -11000);
  dc->MoveTo(x - 5000, -6000);
  dc->LineTo(x + 5000, -6000);
  dc->MoveTo(x, -11000);
  dc->LineTo(x, -1000);
}

// One square of the ternary diagram's background.
struct TernaryCell {
  int x, y;
  COLORREF colour;
};

// The background of the ternary diagram depends on no data: every mechanism of the 2-degree
// grid is placed by the plunges of its axes and coloured by its rake type. Mechanisms
// that differ only in strike land on the same square, and a later square covers an
// earlier one at the same place completely, so only the last square of each place is
// kept, in the order of those last squares; the picture is the same.
const std::vector<TernaryCell>& TernaryBackground(int h, int yc) {
  static const std::vector<TernaryCell> cells = [h, yc] {
    KZ_Pal1C pal;
    pal.SetRange(-1, 1.4, 0, 360, 3);
    KZ_EQMT m;
    auto plunge = [](const KZ_Vector3D& v) {
      double az = 0, polar = 0;
      v.GetAxisAngles(&az, &polar);
      return std::numbers::pi / 2 - polar;
    };
    std::vector<TernaryCell> all;
    for (int strike = 0; strike <= 360; strike += 2)
      for (int dip = 0; dip <= 90; dip += 2)
        for (int rake = -180; rake <= 180; rake += 2) {
          m.SetMechanism(strike * kRad, dip * kRad, rake * kRad);
          m.ComputeAxes();
          double x = 0, y = 0;
          KZ_MechTernaryXY(plunge(m.P), plunge(m.T), plunge(m.B), &x, &y);
          all.push_back({LocTrunc(x * h + 7000), LocTrunc(y * h + yc),
                         pal.ValueToColor(m.GetRakeType(), 1.0)});
        }
    // Keep the last square of every place, in drawing order.
    std::vector<std::size_t> index(all.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
      if (all[a].x != all[b].x) return all[a].x < all[b].x;
      return all[a].y < all[b].y;
    });
    std::vector<std::size_t> keep;
    for (std::size_t k = 0; k < index.size(); ++k)
      if (k + 1 == index.size() || all[index[k + 1]].x != all[index[k]].x ||
          all[index[k + 1]].y != all[index[k]].y)
        keep.push_back(index[k]);
    std::sort(keep.begin(), keep.end());
    std::vector<TernaryCell> out;
    out.reserve(keep.size());
    for (const std::size_t i : keep) out.push_back(all[i]);
    return out;
  }();
  return cells;
}

// The marks of the mean mechanism's first motions already drawn on a raster, by their
// device points: a cross by its centre and its arms' ends, a ring by its box's corners.
// Where the device points do not fit the key (a mapping that is not along the axes, a
// page beyond 65,536 pixels, arms beyond 127 pixels) or the table fills up, a mark counts
// as new and is drawn.
class LocDeviceMarks {
 public:
  explicit LocDeviceMarks(std::size_t marks) {
    if (marks == 0) return;
    std::size_t size = 1024;
    while (size < 2 * marks && size < (std::size_t{1} << 22)) size <<= 1;
    m_Cross.assign(size, 0);
    m_Ring.assign(size, 0);
  }
  bool Active() const { return !m_Cross.empty(); }
  // True the first time a mark with these device points comes.
  bool First(const plat::CDC& dc, int X, int Y, bool cross) {
    std::uint64_t key = 0;
    if (cross) {
      POINT p[5] = {{X, Y}, {X - 100, Y}, {X + 100, Y}, {X, Y - 100}, {X, Y + 100}};
      dc.LPtoDP(p, 5);
      if (p[1].y != p[0].y || p[2].y != p[0].y || p[3].x != p[0].x || p[4].x != p[0].x)
        return true;
      const long d[4] = {p[1].x - p[0].x, p[2].x - p[0].x, p[3].y - p[0].y, p[4].y - p[0].y};
      if (!Packs(p[0], d, &key)) return true;
      return Insert(&m_Cross, key);
    }
    POINT p[2] = {{X - 50, Y + 50}, {X + 50, Y - 50}};
    dc.LPtoDP(p, 2);
    const long d[4] = {p[1].x - p[0].x, p[1].y - p[0].y, 0, 0};
    if (!Packs(p[0], d, &key)) return true;
    return Insert(&m_Ring, key);
  }

 private:
  static bool Packs(POINT c, const long d[4], std::uint64_t* key) {
    if (c.x < -32768 || c.x > 32767 || c.y < -32768 || c.y > 32767) return false;
    std::uint64_t k = (static_cast<std::uint64_t>(c.x + 32768) << 48) |
                      (static_cast<std::uint64_t>(c.y + 32768) << 32);
    for (int i = 0; i < 4; ++i) {
      if (d[i] < -127 || d[i] > 127) return false;
      k |= static_cast<std::uint64_t>(d[i] + 128) << (8 * i);
    }
    *key = k;  // never 0: the deltas' bytes are at least 1
    return true;
  }
  bool Insert(std::vector<std::uint64_t>* table, std::uint64_t key) {
    std::vector<std::uint64_t>& t = *table;
    if (m_nUsed * 10 >= t.size() * 7) return true;  // full: draw the rest as they come
    const std::size_t mask = t.size() - 1;
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (t[at] != 0) {
      if (t[at] == key) return false;
      at = (at + 1) & mask;
    }
    t[at] = key;
    ++m_nUsed;
    return true;
  }
  std::vector<std::uint64_t> m_Cross, m_Ring;
  std::size_t m_nUsed = 0;
};

}  // namespace

void CLocView::DrawUpDownRatio(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  const CAEHypo& h = *doc->m_pHypo;
  const double s = m_fScale, t0 = m_tStart, t1 = m_tEnd;
  const int W = LocTrunc((doc->m_nDocParam / 100) * s);
  const int hh = LocTrunc(h.m_fFaultLen * s);
  const int left = m_ptOrigin.x + 500, bottom = m_ptOrigin.y - hh;
  const int bottom2 = bottom - hh - 4000;

  struct Drawn {
    const AEEventEntry* e;
    float r;
  };
  std::vector<Drawn> drawn;
  for (const auto& p : doc->m_EventList) {
    const LocStep step = LocFilterStep(*p, t0, t1, h);
    if (step == LocStep::End) break;
    if (step != LocStep::Use) continue;
    const float r = UDRatioOf(*p);
    if (r >= 0) drawn.push_back({p.get(), r});
  }
  const int N = static_cast<int>(drawn.size());
  const plat::CPen oldPen = dc->SelectObject(plat::CPen::Stock(NULL_PEN));
  const plat::CBrush oldBrush = dc->SelectObject(plat::CBrush(RGB(0, 0, 0)));
  for (int pass = 0; pass < 2; ++pass)
    for (int j = 0; j < N; ++j) {
      const AEEventEntry& e = *drawn[j].e;
      const int x = pass == 0 ? LocTrunc((e.time - t0) * W / (t1 - t0) + left)
                              : LocTrunc(static_cast<double>(j) * W / N + left);
      const int y = LocTrunc(drawn[j].r * hh + (pass == 0 ? bottom : bottom2));
      const int rad = LocTrunc(MarkerRadius(e));
      dc->SelectObject(plat::CBrush(m_Palette.ValueToColor(j, 1.0)));
      dc->Ellipse(x - rad, y - rad, x + rad, y + rad);
    }
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);

  // The window's start as the TS page writes it, PEAK= with its fraction of a second.
  const auto start = plat::MakeLocalTime(h.m_tmStart);
  double fraction = 0.0;
  const std::int64_t calendar = doc->WindowCalendarStart(&fraction);
  KZ_DrawTimeAxis(dc, left, bottom, W, 0, -1, fraction, doc->m_fTimeSpan,
                  start ? &calendar : nullptr, " ");
  KZ_DrawAxisY(dc, left, bottom, hh, 1, 0, 1, 10, "U/(D+U)");
  KZ_DrawTimeAxis(dc, left, bottom + hh, W, 0, 1, fraction, doc->m_fTimeSpan, nullptr, "");
  KZ_DrawAxisX(dc, left, bottom2, W, -1, 0, 1, 10, "~AE#", RGB(0, 0, 0));
  KZ_DrawAxisY(dc, left, bottom2, hh, 1, 0, 1, 10, "U/(D+U)");
  KZ_DrawAxisX(dc, left, bottom2 + hh, W, 1, 0, 1, 10, "", RGB(0, 0, 0));
}

void CLocView::DrawFMDistribution(plat::CDC* dc, int /*kind*/) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  const CAEHypo& h = *doc->m_pHypo;
  const plat::CPen oldPen = dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
  const plat::CBrush oldBrush = dc->SelectObject(plat::CBrush::Stock(NULL_BRUSH));
  dc->SetTextAlign(TA_CENTER | TA_TOP);
  dc->TextOut(6000, -12200, h.m_strTitle);
  SphereFrame(dc, 6000);
  dc->SelectObject(plat::CPen(PS_SOLID, 20, RGB(128, 128, 128)));
  for (int a = 15; a <= 75; a += 15) {
    const int r = LocTrunc(5000 * std::tan(a * kLocDeg / 2));
    dc->Ellipse(6000 - r, -6000 + r, 6000 + r, -6000 - r);
  }
  int N = 0;
  for (const auto& p : doc->m_EventList) {
    const LocStep step = LocFilterStep(*p, m_tStart, m_tEnd, h);
    if (step == LocStep::End) break;
    if (step == LocStep::Use) ++N;
  }
  if (h.m_nColorMode == 1) m_Palette.SetRange(0, N, 0, 360, 3);
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
  m_Palette.DrawColorBarV(dc, 12500, -6000, 3000, 500, 1.0);
}

void CLocView::DrawFMMeanSolution(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  CAEHypo& h = *doc->m_pHypo;
  const plat::CPen oldPen = dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
  const plat::CBrush oldBrush = dc->SelectObject(plat::CBrush::Stock(NULL_BRUSH));
  dc->SetTextAlign(TA_CENTER | TA_TOP);
  dc->TextOut(7000, -12200, h.m_strTitle);
  SphereFrame(dc, 7000);
  dc->SelectObject(plat::CPen(PS_SOLID, 20, RGB(128, 128, 128)));

  // The threshold comes from the current record as the drawing starts; the events are
  // read into a record of their own, so the current one stays as it was. The events and
  // the grid's counts follow the list's changes (LocMeanMechanism).
  const int nMin = h.m_Rec.nArrivals / 4;
  if (!m_pMeanMechanism) m_pMeanMechanism = std::make_unique<LocMeanMechanism>();
  LocMeanMechanism& mean = *m_pMeanMechanism;
  // A long count is not made inside a drawing for the screen: it is begun, carried on by
  // the count timer, and the page drawn again when it is whole.
  mean.Follow(*doc, m_tStart, m_tEnd,
              !m_bDrawingForScreen || doc->m_EventList.size() < m_nCountInSlicesFrom);
  if (!mean.Ready()) {
    dc->SetTextAlign(TA_CENTER | TA_TOP);
    dc->TextOut(18000, -6000, mean.Stopped() ? "Counting stopped (Esc)" : "Counting first motions...");
    if (mean.Counting()) StartCounting();
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    return;
  }
  const std::uint8_t* arrivals = mean.Arrivals().data();
  const LocMeanMechanism::Mark* marks = mean.Marks().data();
  // On the page's own picture (an opaque raster, one pen for every mark) a mark drawn
  // again at the same pixels inks nothing new: each is drawn once, told apart by its
  // device points, where a million events' 16 million marks fall on a few hundred
  // thousand places. A copy, an export or a print gets every mark.
  LocDeviceMarks seen(m_bDrawingForScreen ? mean.Marks().size() : 0);
  for (const LocMeanMechanism::Event& e : mean.Events()) {
    if (e.layer < nMin) continue;
    for (std::uint32_t k = e.first; k < e.first + e.count; ++k) {
      const int X = LocMeanMechanism::kMarkX + marks[k].dx, Y = LocMeanMechanism::kMarkY + marks[k].dy;
      const bool up = (arrivals[k] & LocMeanMechanism::kUp) != 0;
      if (seen.Active() && !seen.First(*dc, X, Y, up)) continue;
      if (up) {
        dc->MoveTo(X - 100, Y);
        dc->LineTo(X + 100, Y);
        dc->MoveTo(X, Y - 100);
        dc->LineTo(X, Y + 100);
      } else {
        dc->Ellipse(X - 50, Y + 50, X + 50, Y - 50);
      }
    }
  }

  KZ_MecaFit fit;
  // The misfit grid goes beside the experiment's parameter file, never into the current
  // folder.
  if (!h.m_strParFile.empty()) fit.m_strGridFile = KZ_GetFolder(h.m_strParFile) + "Meca.lm3";
  float out[3] = {};
  double misfit = 0, curv[6] = {};
  std::vector<double> grid(kMecaCells);
  KZ_MecaGridFromCounts(mean.Counts(nMin).data(), grid.data());
  const int status = fit.SearchGrid(grid.data(), out, &misfit, curv);
  if (status == 0) {
    KZ_EQMT m;
    m.SetMechanism(out[0] * kRad, out[1] * kRad, out[2] * kRad);
    m.ComputeAxes();
    m.DrawRadiation(dc, 18000, -6000, 5000, 1, 1);
    // The pattern's drawing leaves its last colour as the text background: the solution
    // is written on the page itself.
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextAlign(TA_CENTER | TA_TOP);
    dc->TextOut(18000, -12200,
                plat::Format("Fault(Strike/dip/rake): %.0f/%.0f/%.0f,  %.0f/%.0f/%.0f",
                             m.Plane1.strike / kRad, m.Plane1.dip / kRad,
                             LocRake180(m.Plane1.rake / kRad), m.Plane2.strike / kRad,
                             m.Plane2.dip / kRad, LocRake180(m.Plane2.rake / kRad)));
  }
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
}

void CLocView::DrawTernaryDiagram(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_EventList.empty()) return;
  const CAEHypo& h = *doc->m_pHypo;
  const int hh = LocTrunc(10000 * std::sin(60 * kRad));
  const int yb = -2000 - hh;
  const int yc = LocTrunc(5000 * std::tan(30 * kRad) + yb);
  KZ_Pal1C pal;
  pal.SetRange(-1, 1.4, 0, 360, 3);

  const plat::CPen oldPen = dc->SelectObject(plat::CPen::Stock(NULL_PEN));
  const plat::CBrush oldBrush = dc->SelectObject(plat::CBrush::Stock(NULL_BRUSH));
  for (const TernaryCell& c : TernaryBackground(hh, yc))
    dc->FillSolidRect(c.x - 100, c.y - 100, 200, 200, c.colour);
  pal.DrawColorBarV(dc, 13000, yc, 2000, 500, 1.0);

  dc->SelectObject(plat::CPen(PS_SOLID, 50, RGB(0, 0, 0)));
  const POINT triangle[3] = {{2000, yb}, {12000, yb}, {7000, yb + hh}};
  dc->Polygon(triangle, 3);
  auto page = [&](double p, double t, double b) {
    double x = 0, y = 0;
    KZ_MechTernaryXY(p, t, b, &x, &y);
    return POINT{LocTrunc(x * hh + 7000), LocTrunc(y * hh + yc)};
  };
  for (int curve = 0; curve < 3; ++curve) {
    const double fixed = (curve == 1 ? 50 : 60) * kRad;
    std::vector<POINT> pts;
    for (int a = 0;; a += 2) {
      const double ar = a * kRad;
      const double w = 1 - std::pow(std::sin(ar), 2) - std::pow(std::sin(fixed), 2);
      if (w < 0) break;
      const double third = std::asin(std::sqrt(w));
      if (curve == 0) pts.push_back(page(fixed, third, ar));
      if (curve == 1) pts.push_back(page(ar, fixed, third));
      if (curve == 2) pts.push_back(page(ar, third, fixed));
    }
    if (!pts.empty()) dc->Polyline(pts.data(), static_cast<int>(pts.size()));
  }
  // The background squares leave their colour as the text background: the line is
  // written on the page itself.
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextAlign(TA_LEFT | TA_TOP);
  dc->TextOut(1250, yb - 2000,
              plat::Format("%s, Normal:%d, Reverse:%d, Strike-slip:%d, Other:%d",
                           h.m_strTitle.c_str(), 0, 0, 0, 0));
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
}

std::string CLocView::KeptPictureKey(int w, int hgt) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || doc->m_pHypo->m_nPlotType != 20 || m_nPlayPos >= 0 || m_bPlaying) {
    m_KeptPictures.clear();
    return std::string();
  }
  CAEHypo& h = *doc->m_pHypo;
  if (!m_pMeanMechanism) m_pMeanMechanism = std::make_unique<LocMeanMechanism>();
  const double t0 = doc->WindowBegin(), t1 = doc->WindowEnd();
  m_pMeanMechanism->Follow(*doc, t0, t1, doc->m_EventList.size() < m_nCountInSlicesFrom);
  std::string key = ProjectionSettings();
  const auto put = [&key](const auto& v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  };
  put(doc);
  put(m_pMeanMechanism->Version());
  put(h.m_Rec.nArrivals);
  put(t0);
  put(t1);
  put(w);
  put(hgt);
  put(LogPixelsX());
  put(LogPixelsY());
  put(m_nScrollW);
  put(m_nScrollH);
  put(m_ptOrigin);
  put(doc->m_EventList.empty());
  put(h.GetNumAE());
  plat::RecordingOptions o;
  o.dpiX = LogPixelsX();
  o.dpiY = LogPixelsY();
  plat::RecordingDc probe(o);
  probe.SetMapMode(MM_HIMETRIC);
  put(KZ_ScaleViewFont(probe));
  key += h.m_strParFile;
  return key;
}

bool CLocView::TakeKeptPicture(const std::string& key) {
  const auto it = std::find_if(m_KeptPictures.begin(), m_KeptPictures.end(),
                               [&](const auto& k) { return k.first == key; });
  if (it == m_KeptPictures.end()) return false;
  std::rotate(m_KeptPictures.begin(), it, it + 1);  // the latest first
  m_PageImage = m_KeptPictures.front().second;
  // What a drawing of the page for the screen notes besides its pixels.
  CTremviaDoc* doc = GetData();
  NoteListShown();
  m_nListChangesDrawn = doc->m_nEventListChanges;
  m_DrawnSummary.valid = false;
  m_bPanelsShown = false;
  m_pHits[0].drawn = false;
  m_nHoverAE = -1;
  SetDrawingScale();
  m_tStart = doc->WindowBegin();
  m_tEnd = doc->WindowEnd();
  return true;
}

void CLocView::KeepPicture(const std::string& key) {
  // A few: the thresholds of the events the user goes between.
  constexpr std::size_t kKept = 4;
  m_KeptPictures.insert(m_KeptPictures.begin(), {key, m_PageImage});
  if (m_KeptPictures.size() > kKept) m_KeptPictures.resize(kKept);
}

#include "views/gl/GLScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <numbers>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/TremviaDoc.h"
#include "base/plot/KZ_Pal1C.h"
#include "platform/HugePages.h"

namespace {

using P3 = std::array<float, 3>;
constexpr float kPi = std::numbers::pi_v<float>;

GLPrim Prim(GLPrim::Kind kind, P3 colour) {
  GLPrim p;
  p.kind = kind;
  p.colour = colour;
  return p;
}

// A closed circle of 31 points at height z.
GLPrim Circle(P3 colour, float cx, float cy, float r, float z) {
  GLPrim p = Prim(GLPrim::LineStrip, colour);
  for (int k = 0; k <= 30; ++k) {
    const float a = k * 2 * kPi / 30;
    p.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
  }
  return p;
}

void Segment(GLPrim& lines, P3 a, P3 b) {
  lines.points.push_back(a);
  lines.points.push_back(b);
}

}  // namespace

float GLSceneScale(float diameter, float length) {
  const float m = std::max(diameter, length);
  return m > 0 ? 15.0f / m : 1.0f;
}

namespace {

std::uint64_t NewLayout() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

// Which events the scene shows and how large: the window, the minimum of arrivals, the
// class mask and the size factor.
struct EventRule {
  float s = 1, f = 0;
  double t0 = 0, t1 = 0;
  int minArrivals = 0, classMask = 0;
  bool Counts(const AEEventEntry& e) const {
    return e.time >= t0 && e.time <= t1 && e.arrivals >= minArrivals &&
           (e.flags == 0 || (e.flags & classMask) != 0);
  }
  float Radius(const AEEventEntry& e) const {
    const float size = e.Mw >= 0 && e.Mw <= 5 ? f * std::max(e.Mw, 0.5f)
                                              : f * std::max(0.02f * e.arrivals, 0.5f);
    return size * s;
  }
};

EventRule RuleOf(const CTremviaDoc& doc, float s) {
  const CAEHypo& h = *doc.m_pHypo;
  EventRule r;
  r.s = s;
  r.f = h.m_fHypoScale * 0.005f;
  r.t0 = doc.WindowBegin();
  r.t1 = doc.WindowEnd();
  r.minArrivals = h.m_nMinArrivals;
  r.classMask = h.m_nClassMask;
  return r;
}

GLScene::Basis BasisOf(const CTremviaDoc& doc, const EventRule& r) {
  GLScene::Basis b;
  b.scale = r.s;
  b.sizeFactor = r.f;
  b.t0 = r.t0;
  b.t1 = r.t1;
  b.minArrivals = r.minArrivals;
  b.classMask = r.classMask;
  b.listEmpty = doc.m_EventList.empty();
  return b;
}

// An event's three line pairs, coloured c.
void PutCross(GLVertex* v, const EventRule& r, const AEEventEntry& e, const P3& c) {
  const float q = r.Radius(e);
  const P3 p{r.s * e.x, r.s * e.y, r.s * e.z};
  v[0] = {{p[0] - q, p[1], p[2]}, c};
  v[1] = {{p[0] + q, p[1], p[2]}, c};
  v[2] = {{p[0], p[1] - q, p[2]}, c};
  v[3] = {{p[0], p[1] + q, p[2]}, c};
  v[4] = {{p[0], p[1], p[2] - q}, c};
  v[5] = {{p[0], p[1], p[2] + q}, c};
}

GLSphere SphereOf(const EventRule& r, const AEEventEntry& e, const P3& c) {
  return GLSphere{{r.s * e.x, r.s * e.y, r.s * e.z}, c, r.Radius(e)};
}

// The events' palette: hues over 0..N.
KZ_Pal1C Palette(int n) {
  KZ_Pal1C pal;
  pal.SetRange(0, n, 0, 360, 3);
  return pal;
}

P3 Colour(const KZ_Pal1C& pal, int value) {
  P3 c{};
  pal.ValueToRGBf(static_cast<float>(value), &c[0], &c[1], &c[2], 1.0f);
  return c;
}

// The specimen, holes, fault traces and foliation marks.
void AddSpecimen(const CAEHypo& h, float s, GLScene& scene) {
  const bool box = h.m_nShape > 0;
  const float r = s * h.m_fDiameter / 2, hx = s * h.m_fSizeX / 2, hy = s * h.m_fSizeY / 2,
              hz = s * h.m_fSizeZ / 2;
  const P3 blue{0, 0, 1};

  // Specimen outline at the two ends and the middle.
  for (float z : {-hz, 0.0f, hz}) {
    if (box) {
      GLPrim p = Prim(GLPrim::LineStrip, blue);
      p.points = {{hx, hy, z}, {-hx, hy, z}, {-hx, -hy, z}, {hx, -hy, z}, {hx, hy, z}};
      scene.prims.push_back(std::move(p));
    } else {
      scene.prims.push_back(Circle(blue, 0, 0, r, z));
    }
  }
  {
    GLPrim lines = Prim(GLPrim::Lines, blue);
    Segment(lines, {-hx, 0, 0}, {1.1f * hx, 0, 0});
    Segment(lines, {0, -hy, 0}, {0, 1.1f * hy, 0});
    Segment(lines, {0, 0, -hz}, {0, 0, 1.1f * hz});
    const std::array<std::array<float, 2>, 4> edges =
        box ? std::array<std::array<float, 2>, 4>{{{hx, hy}, {-hx, hy}, {-hx, -hy}, {hx, -hy}}}
            : std::array<std::array<float, 2>, 4>{{{hx, 0}, {-hx, 0}, {0, hx}, {0, -hx}}};
    for (const auto& e : edges) Segment(lines, {e[0], e[1], -hz}, {e[0], e[1], hz});
    scene.prims.push_back(std::move(lines));
  }

  // Boreholes, in the outline's colour.
  for (int i = 0; i < std::clamp(h.m_nHoles, 0, AEH_MAX_HOLES); ++i) {
    const AEHole& hole = h.m_Holes[i];
    const float hr = s * hole.d / 2, x = s * hole.x, y = s * hole.y, z1 = s * hole.z1,
                z2 = s * hole.z2;
    scene.prims.push_back(Circle(blue, x, y, hr, z1));
    scene.prims.push_back(Circle(blue, x, y, hr, z2));
    GLPrim lines = Prim(GLPrim::Lines, blue);
    Segment(lines, {x + hr, y, z1}, {x + hr, y, z2});
    Segment(lines, {x - hr, y, z1}, {x - hr, y, z2});
    Segment(lines, {x, y + hr, z1}, {x, y + hr, z2});
    Segment(lines, {x, y - hr, z1}, {x, y - hr, z2});
    scene.prims.push_back(std::move(lines));
  }

  // Fault traces, the points of all traces one after another.
  {
    std::size_t first = 0;
    for (int f = 0; f < std::clamp(h.m_nFaults, 0, AEH_MAX_FAULTS); ++f) {
      const int n = std::max(h.m_nFaultPoints[f], 0);
      const P3 colour =
          h.m_strFaultName[f].find("Pre") != std::string::npos ? P3{0.5f, 0, 0} : P3{1, 0, 0};
      GLPrim p = Prim(GLPrim::LineStrip, colour);
      for (int k = 0; k < n && first + k < h.m_pFaultXYZ.size(); ++k) {
        const KZ_Point3D& q = h.m_pFaultXYZ[first + k];
        p.points.push_back({s * static_cast<float>(q.x), s * static_cast<float>(q.y),
                            s * static_cast<float>(q.z)});
      }
      first += static_cast<std::size_t>(n);
      if (!p.points.empty()) scene.prims.push_back(std::move(p));
    }
  }

  // Foliation marks: centre x, y, z, azimuth, polar angle, half-length.
  {
    GLPrim lines = Prim(GLPrim::Lines, {0, 1, 0});
    for (const AEFoliation& f : h.m_Foliation) {
      if (f.n < 1) continue;
      const float a = f.v[3] * kPi / 180, p = f.v[4] * kPi / 180, L = f.v[5];
      const P3 u{L * std::sin(p) * std::cos(a), L * std::sin(p) * std::sin(a), L * std::cos(p)};
      Segment(lines, {s * (f.v[0] + u[0]), s * (f.v[1] + u[1]), s * (f.v[2] + u[2])},
              {s * (f.v[0] - u[0]), s * (f.v[1] - u[1]), s * (f.v[2] - u[2])});
    }
    if (!lines.points.empty()) scene.prims.push_back(std::move(lines));
  }
}

// The sensors of the three groups ("Empty" positions hold no sensor): their marks when the
// list holds events, their numbers when it holds none or the scene fewer than 50 spheres.
void AddSensors(const CTremviaDoc& doc, float s, GLScene& scene) {
  const CAEHypo& h = *doc.m_pHypo;
  const bool box = h.m_nShape > 0;
  std::vector<int> sensors;
  const int nPoints =
      std::clamp(h.m_nSensors + std::max(h.m_nExtraPoints1, 0) + std::max(h.m_nExtraPoints2, 0), 0,
                 static_cast<int>(h.m_pSensorXYZ.size()));
  for (int i = 0; i < nPoints; ++i)
    if (i >= static_cast<int>(h.m_pSensorName.size()) ||
        h.m_pSensorName[static_cast<std::size_t>(i)].find("Empty") == std::string::npos)
      sensors.push_back(i);
  auto scenePos = [&](int i) {
    const KZ_Point3D& q = h.m_pSensorXYZ[static_cast<std::size_t>(i)];
    return P3{s * static_cast<float>(q.x), s * static_cast<float>(q.y),
              s * static_cast<float>(q.z)};
  };

  bool numbers = true;
  if (!doc.m_EventList.empty()) {
    GLPrim lines = Prim(GLPrim::Lines, {0.4f, 0.4f, 0.4f});
    const float lim = 0.49f * h.m_fDiameter;
    for (int i : sensors) {
      const KZ_Point3D& w = h.m_pSensorXYZ[static_cast<std::size_t>(i)];
      const P3 p = scenePos(i);
      const float c = 0.25f;
      const P3 dx{c, 0, 0}, dy{0, c, 0}, dz{0, 0, c};
      auto along = [&](const P3& d) {
        Segment(lines, {p[0] - d[0], p[1] - d[1], p[2] - d[2]},
                {p[0] + d[0], p[1] + d[1], p[2] + d[2]});
      };
      const std::size_t before = lines.points.size();
      if (std::fabs(w.z) >= 0.49 * h.m_fSizeZ) {
        along(dx);
        along(dy);
      } else if (box) {
        if (std::fabs(w.x) <= lim && std::fabs(w.y) <= lim) {
        } else if (std::fabs(w.x) <= lim) {
          along(dx);
          along(dz);
        } else {
          along(dy);
          along(dz);
        }
      } else {
        along(dz);
        const double rh = std::hypot(w.x, w.y);
        if (rh >= 1e-5)
          along({c * static_cast<float>(w.y / rh), -c * static_cast<float>(w.x / rh), 0});
      }
      if (lines.points.size() > before) ++scene.nSensorMarks;
    }
    if (!lines.points.empty()) scene.prims.push_back(std::move(lines));
    numbers = scene.nSpheres < 50;
  }

  if (numbers) {
    for (int i : sensors) {
      GLPrim t = Prim(GLPrim::Text, {1, 0, 0});
      const P3 p = scenePos(i);
      t.points.push_back({p[0] + 0.3f, p[1], p[2]});
      t.text = std::to_string(i + 1);
      scene.prims.push_back(std::move(t));
      ++scene.nSensorLabels;
    }
  }
}

}  // namespace

GLScene BuildGLScene(const CTremviaDoc& doc, float s, GLScene reuse) {
  GLScene scene;
  scene.layout = scene.picture = NewLayout();
  if (!doc.m_pHypo) return scene;
  AddSpecimen(*doc.m_pHypo, s, scene);
  const EventRule rule = RuleOf(doc, s);
  scene.basis = BasisOf(doc, rule);
  if (!doc.m_EventList.empty()) {
    int N = 0;
    for (const auto& e : doc.m_EventList)
      if (e && rule.Counts(*e)) ++N;
    scene.nEvents = N;
    // The old arrays' memory, emptied, when it fits: a catalogue that shrank a lot gives
    // its memory back instead.
    auto take = [](auto& into, auto& from, std::size_t n) {
      if (from.capacity() >= n && from.capacity() / 2 <= n) {
        from.clear();
        into.swap(from);
        into.reserve(n);
        return;
      }
      into.reserve(n);
      // Taken anew: a page fault per 4 kB page of its first touch cost more than the
      // build at a million events.
      plat::AdviseHugePages(into.data(), into.capacity() * sizeof(*into.data()));
    };
    take(scene.crosses, reuse.crosses, 6 * static_cast<std::size_t>(N));
    const KZ_Pal1C pal = Palette(N);

    // Crosses: the list is in time order, so the walk ends at the first event after the
    // window.
    int j = 0;
    for (const auto& e : doc.m_EventList) {
      if (!e || e->time < rule.t0) continue;
      if (e->time > rule.t1) break;
      if (!rule.Counts(*e)) continue;
      scene.crosses.resize(scene.crosses.size() + 6);
      PutCross(scene.crosses.data() + scene.crosses.size() - 6, rule, *e, Colour(pal, j++));
    }
    // Spheres, coloured from 1 on. The walk over the whole list also finds whether it runs
    // in time and record order.
    int k = 0;
    take(scene.spheres, reuse.spheres, static_cast<std::size_t>(N));
    take(scene.records, reuse.records, static_cast<std::size_t>(N));
    bool ordered = true;
    const AEEventEntry* last = nullptr;
    for (const auto& e : doc.m_EventList) {
      if (!e) {
        ordered = false;
        continue;
      }
      if (last && (e->time < last->time || e->record <= last->record)) ordered = false;
      last = e.get();
      if (!rule.Counts(*e)) continue;
      scene.spheres.push_back(SphereOf(rule, *e, Colour(pal, ++k)));
      scene.records.push_back(e->record);
    }
    scene.nSpheres = k;
    scene.basis.ordered = ordered;
  }
  AddSensors(doc, s, scene);
  return scene;
}

bool UpdateGLScene(const CTremviaDoc& doc, float s, GLScene& scene,
                   const std::vector<CTremviaDoc::ListChange>& changes) {
  if (!doc.m_pHypo) return false;
  const EventRule rule = RuleOf(doc, s);
  GLScene::Basis basis = BasisOf(doc, rule);
  basis.ordered = true;
  // Each entry put in or taken out moves the arrays' tail: a few are drawn so, many are
  // built whole.
  if (!scene.basis.ordered || basis.listEmpty || !(basis == scene.basis) || changes.size() > 16 ||
      scene.crosses.size() != 6 * scene.spheres.size() ||
      scene.records.size() != scene.spheres.size() ||
      scene.spheres.size() != static_cast<std::size_t>(scene.nSpheres))
    return false;
  // The list after the changes stays in time and record order where they changed it: the
  // entry of each changed record lies in time between its neighbours (a reading keeps
  // record order, and so does every store into an ordered list).
  const auto& list = doc.m_EventList;
  for (const CTremviaDoc::ListChange& c : changes) {
    if (!c.after) continue;
    const auto at = std::lower_bound(list.begin(), list.end(), c.record,
                                     [](const auto& e, std::int32_t n) { return e && e->record < n; });
    if (at == list.end() || !*at || (*at)->record != c.record) return false;
    if (at != list.begin() && (!*(at - 1) || (*(at - 1))->time > (*at)->time)) return false;
    if (at + 1 != list.end() && (!*(at + 1) || (*(at + 1))->time < (*at)->time)) return false;
  }
  int n = scene.nSpheres;
  bool moved = false;  // an event put in or taken out moves the places of those after it
  bool changed = false;  // anything drawn of the events
  const GLVertex blankVertex{};
  const GLSphere blankSphere{};
  for (const CTremviaDoc::ListChange& c : changes) {
    const bool was = c.before && rule.Counts(*c.before);
    const bool is = c.after && rule.Counts(*c.after);
    auto at = std::lower_bound(scene.records.begin(), scene.records.end(), c.record);
    const bool present = at != scene.records.end() && *at == c.record;
    if (present != was) return false;  // the scene is not of the list this log follows
    const std::size_t i = static_cast<std::size_t>(at - scene.records.begin());
    if (is && !present) {
      scene.records.insert(at, c.record);
      scene.crosses.insert(scene.crosses.begin() + static_cast<std::ptrdiff_t>(6 * i), 6,
                           blankVertex);
      scene.spheres.insert(scene.spheres.begin() + static_cast<std::ptrdiff_t>(i), blankSphere);
      ++n;
      moved = true;
    } else if (!is && present) {
      scene.records.erase(at);
      const auto c0 = scene.crosses.begin() + static_cast<std::ptrdiff_t>(6 * i);
      scene.crosses.erase(c0, c0 + 6);
      scene.spheres.erase(scene.spheres.begin() + static_cast<std::ptrdiff_t>(i));
      --n;
      moved = true;
      continue;
    }
    if (!is) continue;
    const GLSphere old = scene.spheres[i];
    std::array<GLVertex, 6> oldCross;
    std::copy_n(scene.crosses.data() + 6 * i, 6, oldCross.data());
    // Its colours are those of its place: kept where no event came or went, made again
    // below where one did.
    const KZ_Pal1C pal = Palette(n);
    const P3 crossColour = present ? scene.crosses[6 * i].colour : Colour(pal, static_cast<int>(i));
    const P3 sphereColour =
        present ? scene.spheres[i].colour : Colour(pal, static_cast<int>(i) + 1);
    PutCross(scene.crosses.data() + 6 * i, rule, *c.after, crossColour);
    scene.spheres[i] = SphereOf(rule, *c.after, sphereColour);
    // Its cross follows from its sphere's centre and radius.
    if (old.centre != scene.spheres[i].centre || old.radius != scene.spheres[i].radius)
      scene.layout = NewLayout();
    if (!present || !(old == scene.spheres[i]) ||
        !std::equal(oldCross.begin(), oldCross.end(), scene.crosses.data() + 6 * i))
      changed = true;
  }
  if (moved) {
    scene.layout = NewLayout();
    // The palette spans the number of events and an event's colour is that of its place:
    // every colour moves with an event put in or taken out. An event's cross
    // takes the colour of its place, its sphere that of the next.
    const KZ_Pal1C pal = Palette(n);
    P3 c = Colour(pal, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const P3 next = Colour(pal, static_cast<int>(i) + 1);
      GLVertex* v = scene.crosses.data() + 6 * i;
      for (int k = 0; k < 6; ++k) v[k].colour = c;
      scene.spheres[i].colour = next;
      c = next;
    }
  }
  scene.nEvents = scene.nSpheres = n;
  scene.basis = basis;
  const std::vector<GLPrim> before = std::move(scene.prims);
  scene.prims.clear();
  scene.nSensorMarks = scene.nSensorLabels = 0;
  AddSpecimen(*doc.m_pHypo, s, scene);
  AddSensors(doc, s, scene);
  if (changed || moved || scene.prims != before) scene.picture = NewLayout();
  return true;
}

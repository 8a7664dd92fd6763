#include "views/hypo/LocView_meanmech.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "aecore/document/TremviaDoc.h"
#include "base/types/KZ_Vector3D.h"
#include "views/hypo/LocView_shared.h"
#include "views/hypo/LocView_util.h"

namespace {

constexpr double kRad = std::numbers::pi / 180.0;
// The amplitude below which a first motion does not count in a cell.
constexpr float kThreshold = 0.1f;
// Stations counted at once while the records are read: enough to keep every thread busy,
// few enough that one count is a short slice of a reading that a page carries on between
// its events (a tenth to a fifth of a second on 8 busy threads).
constexpr std::size_t kBatch = 1 << 14;

template <class T>
void Append(std::string* s, const T& v) {
  s->append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

void LocMeanMechanism::Clear() {
  m_bValid = false;
  m_bBuilding = false;
  m_bStopped = false;
  for (auto& batch : m_Batch) batch = {};
  m_Events.clear();
  m_Arrivals.clear();
  m_Marks.clear();
  for (auto& layer : m_Counts) layer = {};
}

std::vector<std::int32_t> LocMeanMechanism::Counts(int nMin) const {
  std::vector<std::int32_t> out(4 * kMecaCells, 0);
  for (int m = std::max(nMin, 0); m < kLayers; ++m) {
    if (m_Counts[m].empty()) continue;
    const std::int32_t* in = m_Counts[m].data();
    std::int32_t* o = out.data();
    for (std::size_t i = 0; i < out.size(); ++i) o[i] += in[i];
  }
  return out;
}

std::string LocMeanMechanism::Settings(const CTremviaDoc& doc) const {
  const CAEHypo& h = *doc.m_pHypo;
  std::string s;
  Append(&s, h.m_nMinArrivals);
  Append(&s, h.m_nClassMask);
  Append(&s, h.m_nSensors);
  Append(&s, h.m_fpAEH.get());
  Append(&s, h.m_nRecSize);
  for (const KZ_Point3D& p : h.m_pSensorXYZ) Append(&s, p);
  for (const float f : h.m_pSensorSign) Append(&s, f);
  return s;
}

int LocMeanMechanism::Stations(const CAEHypo& h, const Event& e, const std::uint8_t* arrivals,
                               KZ_MecaStation* out) {
  for (int k = 0; k < e.count; ++k) {
    const int s = arrivals[k] & 0x7f;
    const bool up = (arrivals[k] & kUp) != 0;
    const float f = h.m_pSensorSign[s];
    const KZ_Point3D& S = h.m_pSensorXYZ[s];
    KZ_Vector3D ray(S.x - e.x, S.y - e.y, S.z - e.z);
    ray.Normalize();
    double phi = 0, theta = 0;
    ray.GetAxisAngles(&phi, &theta);
    KZ_MecaStation o;
    std::strcpy(o.m_cCode, "P");
    // The search weighs a first motion by its phase alone (the threshold is above 0): its
    // time and amplitude do not enter the counts.
    o.m_fPolarity = (up ? 1.0f : -1.0f) * f >= 0 ? 1.0f : -1.0f;
    o.m_fAzimuth = static_cast<float>(90.0 - phi / kRad);
    o.m_fTakeoff = static_cast<float>(180.0 - theta / kRad);
    out[k] = o;
  }
  return e.count;
}

bool LocMeanMechanism::Take(CAEHypo& h, const AEEventEntry& entry, Event* e) {
  AEHRecord rec{};
  if (!LocReadRecord(h, entry.record, &rec)) return false;
  const int sensors = std::clamp(h.m_nSensors, 0, AEH_MAX_SENSORS);
  const int n = std::clamp(static_cast<int>(rec.nArrivals), 0, sensors);
  auto factor = [&](int k) {
    const int s = rec.nSensor[k];
    if (s < 0 || s >= static_cast<int>(h.m_pSensorXYZ.size()) ||
        s >= static_cast<int>(h.m_pSensorSign.size()))
      return 0.0f;
    return h.m_pSensorSign[s];
  };
  auto usable = [&](int k) { return rec.nPolarity[k] != 0 && std::fabs(factor(k)) >= 0.1f; };
  int ups = 0, downs = 0;
  for (int k = 0; k < n; ++k)
    if (usable(k)) (rec.nPolarity[k] * factor(k) >= 0 ? ups : downs) += 1;
  // Without a usable first motion an event adds no count and no mark at any threshold.
  if (ups + downs == 0 || n < 1) return false;
  *e = Event{entry.record, rec.fX, rec.fY, rec.fZ, static_cast<std::uint32_t>(m_Arrivals.size()), 0,
             static_cast<std::uint8_t>(std::min({ups, downs, kLayers - 1}))};
  for (int k = 0; k < n; ++k) {
    if (!usable(k)) continue;
    m_Arrivals.push_back(static_cast<std::uint8_t>(rec.nSensor[k] | (rec.nPolarity[k] > 0 ? kUp : 0)));
    ++e->count;
  }
  // Where the arrivals' marks go on the focal sphere, made once rather than at every
  // drawing.
  for (int k = 0; k < e->count; ++k) {
    const KZ_Point3D& S = h.m_pSensorXYZ[m_Arrivals[e->first + k] & 0x7f];
    KZ_Vector3D ray(S.x - e->x, S.y - e->y, S.z - e->z);
    ray.Normalize();
    double phi = 0, theta = 0;
    ray.GetAxisAngles(&phi, &theta);
    const double azimuth = 90.0 - phi / kRad;
    const double takeoff = 180.0 - theta / kRad;
    const double angle = takeoff > 90 ? theta / kRad : takeoff;
    const double psi = (takeoff > 90 ? azimuth + 180 : azimuth) * kRad;
    const double R = 5000 * std::tan(angle * kRad / 2);
    // Within the sphere's radius of its centre, or at the page's origin for a ray that is
    // not a number (LocTrunc): either fits 16 bits.
    const int X = LocTrunc(R * std::sin(psi) + kMarkX), Y = LocTrunc(R * std::cos(psi) + kMarkY);
    m_Marks.push_back(Mark{static_cast<std::int16_t>(X - kMarkX), static_cast<std::int16_t>(Y - kMarkY)});
  }
  return true;
}

void LocMeanMechanism::Count(const CAEHypo& h, const Event& e, int sign) {
  KZ_MecaStation st[AEH_MAX_SENSORS];
  const int n = Stations(h, e, m_Arrivals.data() + e.first, st);
  std::vector<std::int32_t>& layer = m_Counts[e.layer];
  if (layer.empty()) layer.assign(4 * kMecaCells, 0);
  KZ_MecaAddCounts(st, n, kThreshold, sign, layer.data());
}

void LocMeanMechanism::BeginBuild(CTremviaDoc& doc) {
  ++m_nBuilds;
  ++m_nVersion;
  m_Events.clear();
  m_Arrivals.clear();
  m_Marks.clear();
  m_nDeadArrivals = 0;
  for (auto& layer : m_Counts) layer.clear();
  for (auto& batch : m_Batch) batch.clear();
  m_bFollows = true;
  m_bValid = false;
  m_bBuilding = true;
  m_bStopped = false;
  m_nBuildAt = 0;
  m_nBuildEnd = doc.m_EventList.size();
  m_bEnded = false;
  m_bTookChanges = false;
  m_nLast = -1;
}

void LocMeanMechanism::Settle(CTremviaDoc& doc, double t0, double t1, std::string settings) {
  m_pDoc = &doc;
  m_t0 = t0;
  m_t1 = t1;
  m_Settings = std::move(settings);
  m_nListChanges = doc.m_nEventListChanges;
  m_nRecordStores = doc.m_nRecordStores;
}

bool LocMeanMechanism::Step(CTremviaDoc& doc, double seconds) {
  if (!m_bBuilding) return true;
  // A reading takes the list as it stood when it began: a list or setting changed since
  // begins it again.
  // The records it has read that were written since (an EM mark) are followed as a whole
  // count follows them, so that a researcher marking events one after another sees the
  // count end.
  std::string settings = Settings(doc);
  const bool changed = doc.m_nEventListChanges != m_nListChanges || doc.m_nRecordStores != m_nRecordStores;
  if (m_pDoc != &doc || settings != m_Settings ||
      (changed && !(m_bFollows && !m_bEnded && TakeChanges(doc)))) {
    Settle(doc, m_t0, m_t1, std::move(settings));
    BeginBuild(doc);
  } else if (changed) {
    m_bTookChanges = true;
  }
  CAEHypo& h = *doc.m_pHypo;
  const auto start = std::chrono::steady_clock::now();
  const auto spent = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds;
  };
  auto flush = [&](int m) {
    std::vector<KZ_MecaStation>& batch = m_Batch[m];
    if (batch.empty()) return false;
    if (m_Counts[m].empty()) m_Counts[m].assign(4 * kMecaCells, 0);
    KZ_MecaAddCounts(batch.data(), static_cast<int>(batch.size()), kThreshold, 1, m_Counts[m].data());
    batch.clear();
    return true;
  };
  const auto& list = doc.m_EventList;
  while (m_nBuildAt < list.size()) {
    const auto& p = list[m_nBuildAt++];
    // A change finds its event's place by its record: the list must be in record order.
    if (p->record <= m_nLast) {
      m_bFollows = false;
      // Changes were taken for the records read so far as if the rest came after them.
      if (m_bTookChanges) {
        BeginBuild(doc);
        continue;
      }
    }
    m_nLast = p->record;
    if (m_bEnded) {
      // The reading stops at the first entry after the window: a later one back in it
      // would be taken by a change but not by a reading.
      if (p->time <= m_t1) m_bFollows = false;
      continue;
    }
    const LocStep step = LocFilterStep(*p, m_t0, m_t1, h);
    if (step == LocStep::End) {
      m_bEnded = true;
      continue;
    }
    Event e{};
    if (step != LocStep::Use || !Take(h, *p, &e)) continue;
    m_Events.push_back(e);
    std::vector<KZ_MecaStation>& b = m_Batch[e.layer];
    const std::size_t at = b.size();
    b.resize(at + e.count);
    Stations(h, e, m_Arrivals.data() + e.first, b.data() + at);
    const bool counted = b.size() >= kBatch && flush(e.layer);
    if ((counted || (m_nBuildAt & 255) == 0) && spent()) return false;
  }
  for (int m = 0; m < kLayers; ++m)
    if (flush(m) && spent() && m + 1 < kLayers) return false;
  m_bBuilding = false;
  m_bValid = true;
  ++m_nVersion;
  return true;
}

double LocMeanMechanism::Progress() const {
  if (!m_bBuilding) return m_bValid ? 1.0 : 0.0;
  return m_nBuildEnd == 0 ? 1.0
                          : std::min(1.0, static_cast<double>(m_nBuildAt) / static_cast<double>(m_nBuildEnd));
}

bool LocMeanMechanism::TakeChanges(CTremviaDoc& doc) {
  CAEHypo& h = *doc.m_pHypo;
  std::vector<CTremviaDoc::ListChange> changes;
  // Each change costs the grid's cells twice over a few first motions; past a few
  // hundred a reading is as quick.
  // The first motions lie in the records, not in the entries: a record written without
  // a change of its entry (a first motion picked again) leaves no change in the list,
  // only in the count of writes, and the records are read anew.
  if (!doc.ListChangesSince(m_nListChanges, &changes) || changes.size() > 256 ||
      doc.m_nRecordStores - m_nRecordStores != changes.size())
    return false;
  for (const CTremviaDoc::ListChange& c : changes) {
    // An entry added or taken away, or one moved in time, may change the order or the
    // window's end: read anew.
    if (!c.before || !c.after || c.before->time != c.after->time ||
        c.before->record != c.after->record)
      return false;
    // A reading under way takes an entry it has not reached yet as it finds it.
    if (m_bBuilding && c.after->record > m_nLast) continue;
    const auto at = std::lower_bound(
        m_Events.begin(), m_Events.end(), c.after->record,
        [](const Event& e, std::int32_t record) { return e.record < record; });
    const bool was = at != m_Events.end() && at->record == c.after->record;
    const AEEventEntry& a = *c.after;
    Event e{};
    const bool now = a.time >= m_t0 && a.time <= m_t1 && LocArrivalsAndClass(a, h) && Take(h, a, &e);
    // A mark that leaves the event's hypocentre and first motions as they were (its
    // flags only) changes nothing here.
    if (was && now && e.x == at->x && e.y == at->y && e.z == at->z && e.count == at->count &&
        e.layer == at->layer &&
        std::equal(m_Arrivals.begin() + e.first, m_Arrivals.begin() + e.first + e.count,
                   m_Arrivals.begin() + at->first)) {
      m_Arrivals.resize(e.first);
      m_Marks.resize(e.first);
      continue;
    }
    if (was || now) ++m_nVersion;
    // Counts add up in any order: an event of a reading whose first motions still wait in
    // its batch is taken away here and added there.
    if (was) {
      Count(h, *at, -1);
      m_nDeadArrivals += at->count;
    }
    if (now) Count(h, e, 1);
    if (was && now)
      *at = e;
    else if (now)
      m_Events.insert(at, e);
    else if (was)
      m_Events.erase(at);
  }
  m_nListChanges = doc.m_nEventListChanges;
  m_nRecordStores = doc.m_nRecordStores;
  return true;
}

void LocMeanMechanism::Follow(CTremviaDoc& doc, double t0, double t1, bool wait) {
  std::string settings = Settings(doc);
  const bool same = m_pDoc == &doc && t0 == m_t0 && t1 == m_t1 && settings == m_Settings;
  // A reading under way follows the records written since it began, or begins again, as
  // it goes on.
  if (m_bBuilding && same) {
    if (!wait) return;
    while (!Step(doc, HUGE_VAL)) {
    }
    return;
  }
  if (m_bStopped && same && doc.m_nEventListChanges == m_nListChanges &&
      doc.m_nRecordStores == m_nRecordStores) {
    // A reading stopped stays so where nobody waits for it.
    if (!wait) return;
    BeginBuild(doc);
    while (!Step(doc, HUGE_VAL)) {
    }
    return;
  }
  if (m_bValid && m_bFollows && same && TakeChanges(doc)) {
    // The arrivals of events taken away are dropped once they outweigh the rest.
    if (m_nDeadArrivals > m_Arrivals.size() / 2 + 4096) {
      std::vector<std::uint8_t> kept;
      std::vector<Mark> marks;
      kept.reserve(m_Arrivals.size() - m_nDeadArrivals);
      marks.reserve(m_Arrivals.size() - m_nDeadArrivals);
      for (Event& e : m_Events) {
        const std::uint32_t first = static_cast<std::uint32_t>(kept.size());
        kept.insert(kept.end(), m_Arrivals.begin() + e.first, m_Arrivals.begin() + e.first + e.count);
        marks.insert(marks.end(), m_Marks.begin() + e.first, m_Marks.begin() + e.first + e.count);
        e.first = first;
      }
      m_Arrivals = std::move(kept);
      m_Marks = std::move(marks);
      m_nDeadArrivals = 0;
    }
    return;
  }
  Settle(doc, t0, t1, std::move(settings));
  BeginBuild(doc);
  while (wait && !Step(doc, HUGE_VAL)) {
  }
}

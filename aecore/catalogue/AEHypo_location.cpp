/*
 * Lets the catalogue engine run an AELocator on its current record m_Rec and edit that record's
 * arrival slots. Each locator call builds a fresh AELocSetup from the engine's fields and an
 * AELocEvent copy of m_Rec, runs the call, then copies the event back into m_Rec. The slot helpers
 * (S/N selection, swap, hand picks) go through the same conversions but restore nArrivals
 * afterwards. Calibration records are held as owned copies in m_CalibList, and InvertVelocity fits
 * three axis velocities to their arrivals by least squares.
 */
#include "aecore/catalogue/AEHypo_location.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// AddCalibEvent drops the oldest record once this many are held.
constexpr int kMaxCalibEvents = 32;
// Cap on the rows InvertVelocity collects over all calibration records; arrivals past it are
// ignored.
constexpr int kMaxEquations = 1024;
}  // namespace

// Built anew on every call, so changed engine settings take effect at the next locator call.
// Sensor slots are filled only up to kAEMaxArrivals and the length of m_pSensorXYZ.
AELocSetup AEHypo_LocSetup(const CAEHypo& h) {
  AELocSetup s;
  s.nSensors = std::clamp(h.m_nSensors, 0, kAEMaxArrivals);
  for (int i = 0; i < kAEMaxArrivals && i < static_cast<int>(h.m_pSensorXYZ.size()); ++i) {
    s.sensorXYZ[i] = {h.m_pSensorXYZ[i].x, h.m_pSensorXYZ[i].y, h.m_pSensorXYZ[i].z};
    s.sensorSign[i] = h.m_pSensorSign[i];
  }
  s.shape = h.m_nShape;
  s.sizeX = h.m_fSizeX;
  s.sizeY = h.m_fSizeY;
  s.sizeZ = h.m_fSizeZ;
  s.diameter = h.m_fDiameter;
  s.velocityAux = h.m_fVelocityAux;
  s.nVelEntries = std::clamp(h.m_nVelEntries, 0, AEH_MAX_VELOCITIES);
  s.velTime = h.m_nVelTime;
  s.vel = h.m_fVel;
  s.velTimeForm = h.m_bVelTimeForm;
  s.gridSearch = h.m_nGridSearch;
  s.fixX = h.m_bFixX;
  s.fixY = h.m_bFixY;
  s.fixXValue = h.m_fFixX;
  s.fixYValue = h.m_fFixY;
  s.minSN = h.m_fMinSN;
  s.maxRes = h.m_fMaxRes;
  s.hDim = h.m_fHDim;
  s.gridX = h.m_nGridX;
  s.gridY = h.m_nGridY;
  s.gridZ = h.m_nGridZ;
  s.gridNP = h.m_nGridNP;
  s.vCalib = {h.m_dVCalib[0], h.m_dVCalib[1], h.m_dVCalib[2]};
  return s;
}

// Every slot array is copied whole, not only the first nArrivals entries, so unused slots travel
// along and come back unchanged.
AELocEvent AEHypo_ToLocEvent(const AEHRecord& r) {
  AELocEvent e;
  e.x = r.fX;
  e.y = r.fY;
  e.z = r.fZ;
  e.t0 = r.fT0;
  e.vx = r.fVx;
  e.vy = r.fVy;
  e.vz = r.fVz;
  e.sec = r.nTimeSec;
  e.count = r.nArrivals;
  std::copy(std::begin(r.fTime), std::end(r.fTime), e.time.begin());
  std::copy(std::begin(r.fSN), std::end(r.fSN), e.sn.begin());
  std::copy(std::begin(r.fAmp), std::end(r.fAmp), e.amp.begin());
  std::copy(std::begin(r.fRise), std::end(r.fRise), e.rise.begin());
  std::copy(std::begin(r.nPolarity), std::end(r.nPolarity), e.pol.begin());
  std::copy(std::begin(r.nSensor), std::end(r.nSensor), e.sensor.begin());
  return e;
}

// nTimeSec is not written back, so the record keeps its own whole-second time.
void AEHypo_FromLocEvent(const AELocEvent& e, AEHRecord* r) {
  r->fX = e.x;
  r->fY = e.y;
  r->fZ = e.z;
  r->fT0 = e.t0;
  r->fVx = e.vx;
  r->fVy = e.vy;
  r->fVz = e.vz;
  // Clamped to fit the int8 count: a count of 200 is stored as 127, and -5 as -1.
  r->nArrivals = static_cast<std::int8_t>(std::clamp(e.count, -1, 127));
  std::copy(e.time.begin(), e.time.end(), r->fTime);
  std::copy(e.sn.begin(), e.sn.end(), r->fSN);
  std::copy(e.amp.begin(), e.amp.end(), r->fAmp);
  std::copy(e.rise.begin(), e.rise.end(), r->fRise);
  std::copy(e.pol.begin(), e.pol.end(), r->nPolarity);
  std::copy(e.sensor.begin(), e.sensor.end(), r->nSensor);
}

namespace {
// Runs f on a locator over the engine's current record and writes the record back.
template <class F>
auto WithLocator(CAEHypo& h, F f) {
  AELocSetup s = AEHypo_LocSetup(h);
  AELocEvent e = AEHypo_ToLocEvent(h.m_Rec);
  AELocator loc(s, e);
  auto result = f(loc);
  // Runs after f, so whatever the call left in the event replaces m_Rec's location, velocities,
  // count and slots.
  AEHypo_FromLocEvent(e, &h.m_Rec);
  return result;
}
}  // namespace

float CAEHypo::TravelTime(int slot) {
  return WithLocator(*this, [&](AELocator& l) { return l.TravelTime(slot); });
}

void CAEHypo::TravelTimeDeriv(int slot, float* t, float* dx, float* dy, float* dz) {
  WithLocator(*this, [&](AELocator& l) {
    l.TravelTimeDeriv(slot, t, dx, dy, dz);
    return 0;
  });
}

void CAEHypo::TravelTimeDerivXZ(int slot, float* t, float* dx, float* dz) {
  WithLocator(*this, [&](AELocator& l) {
    l.TravelTimeDerivXZ(slot, t, dx, dz);
    return 0;
  });
}

void CAEHypo::TravelTimeDerivYZ(int slot, float* t, float* dy, float* dz) {
  WithLocator(*this, [&](AELocator& l) {
    l.TravelTimeDerivYZ(slot, t, dy, dz);
    return 0;
  });
}

void CAEHypo::TravelTime3(int slot, float* t, float* dx, float* dy, float* dz) {
  WithLocator(*this, [&](AELocator& l) {
    l.TravelTime3(slot, t, dx, dy, dz);
    return 0;
  });
}

void CAEHypo::SetVelocityForTime() {
  WithLocator(*this, [&](AELocator& l) {
    l.SetVelocityForTime();
    return 0;
  });
}

int CAEHypo::GetSensorIncidence(int sensor, float* cosIncidence, float* distance) {
  return WithLocator(
      *this, [&](AELocator& l) { return l.GetSensorIncidence(sensor, cosIncidence, distance); });
}

int CAEHypo::Locate(float* residuals, int startSlot) {
  return WithLocator(*this, [&](AELocator& l) { return l.Locate(residuals, startSlot); });
}

// The residuals go to a discarded buffer; a start slot of -1 is passed to Locate.
int CAEHypo::LocateCurrent(int /*unused*/) {
  float scratch[kAEMaxArrivals] = {};
  return Locate(scratch, -1);
}

int CAEHypo::ArrivalsNeeded() const { return AELocator::ArrivalsNeeded(AEHypo_LocSetup(*this)); }

// Non-finite coordinates are never inside. Both shapes are checked against half the height in z.
// Shape 0 is a circle of m_fDiameter: with diameter 50, (20, 20) gives 800 > 625, so it is
// outside. Other shapes are a rectangle of m_fSizeX by m_fSizeY.
bool CAEHypo::InsideSpecimen(float x, float y, float z) const {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
  if (std::fabs(z) > m_fSizeZ / 2) return false;
  if (m_nShape == 0) {
    const double r = m_fDiameter / 2.0;
    return static_cast<double>(x) * x + static_cast<double>(y) * y <= r * r;
  }
  return std::fabs(x) <= m_fSizeX / 2 && std::fabs(y) <= m_fSizeY / 2;
}

// A record counts as located only with enough arrivals for the chosen method, a finite origin time
// and a place inside the specimen.
bool CAEHypo::IsLocated(const AEHRecord& r) const {
  return r.nArrivals >= ArrivalsNeeded() && std::isfinite(r.fT0) &&
         InsideSpecimen(r.fX, r.fY, r.fZ);
}

int CAEHypo::ArrivalsKept() const {
  // Works on a copy, so m_Rec is left exactly as it was; only the count of kept arrivals is
  // returned.
  AELocEvent copy = AEHypo_ToLocEvent(m_Rec);
  int n = 0;
  AELocator::KeepBySN(copy, AEHypo_LocSetup(*this).nSensors, m_fMinSN, &n);
  return n;
}

namespace {
// The S/N selection over the first `slots` slots of a record; its arrival count stays.
void KeepRecordBySN(AEHRecord* rec, int slots, float threshold, int* n) {
  AELocEvent e = AEHypo_ToLocEvent(*rec);
  AELocator::KeepBySN(e, slots, threshold, n);
  // The count is saved and restored because FromLocEvent would otherwise store the locator's count
  // in place of the record's own.
  std::int8_t count = rec->nArrivals;
  AEHypo_FromLocEvent(e, rec);
  rec->nArrivals = count;
}
}  // namespace

void CAEHypo::KeepBySN(AEHRecord* rec, float threshold, int* n) {
  // Slots past the sensor count hold no S/N in a record that was cleared before filling.
  KeepRecordBySN(rec, AEH_MAX_SENSORS, threshold, n);
}

void CAEHypo::KeepCurrentBySN(float threshold, int* n) {
  KeepRecordBySN(&m_Rec, m_nSensors, threshold, n);
}

void CAEHypo::SwapArrivals(AEHRecord* rec, int i, int j) {
  // Indices outside the slot range are ignored and the record is unchanged.
  if (i < 0 || j < 0 || i >= AEH_MAX_SENSORS || j >= AEH_MAX_SENSORS) return;
  AELocEvent e = AEHypo_ToLocEvent(*rec);
  AELocator::SwapArrivals(e, i, j);
  std::int8_t count = rec->nArrivals;
  AEHypo_FromLocEvent(e, rec);
  rec->nArrivals = count;
}

void CAEHypo::SwapCurrentArrivals(int i, int j) { SwapArrivals(&m_Rec, i, j); }

void CAEHypo::GetSensorWeights(float* w) {
  WithLocator(*this, [&](AELocator& l) {
    l.GetSensorWeights(w);
    return 0;
  });
}

void CAEHypo::SetArrival(float t, float amp, float rise, float sn, std::uint8_t pol, int k) {
  // Out-of-range k is ignored. Slot k is always labelled sensor k, whatever it held before.
  if (k < 0 || k >= AEH_MAX_SENSORS) return;
  AEHRecord& r = m_Rec;
  r.fTime[k] = t;
  r.fAmp[k] = amp;
  r.fRise[k] = rise;
  r.fSN[k] = sn;
  r.nPolarity[k] = static_cast<std::int8_t>(pol);
  r.nSensor[k] = static_cast<std::int8_t>(k);
}

void CAEHypo::SetArrivals(const float t[], const float amp[], const float rise[], const float sn[],
                          const std::uint16_t flags[]) {
  const int n = std::clamp(m_nSensors, 0, AEH_MAX_SENSORS);
  AEHRecord& r = m_Rec;
  // Each sensor's pick goes into the slot that holds that sensor, where it stands: after a
  // location the first nArrivals slots are the arrivals it used, in its order, and a hand
  // pick must not turn unused sensors into used ones. A sensor no slot holds yet (a fresh
  // record, whose slots all say sensor 0) takes a free slot after the used ones.
  int slotOf[AEH_MAX_SENSORS];
  bool taken[AEH_MAX_SENSORS] = {};
  std::fill(slotOf, slotOf + AEH_MAX_SENSORS, -1);
  // Each sensor maps to the first of the n slots that names it. A later slot naming the same
  // sensor stays free: on a fresh record only slot 0 is taken, by sensor 0.
  for (int j = 0; j < n; ++j) {
    const int s = r.nSensor[j];
    if (s >= 0 && s < n && slotOf[s] < 0) {
      slotOf[s] = j;
      taken[j] = true;
    }
  }
  // Free slots are looked for from here, past the used arrivals, and then from slot 0.
  const int used = std::clamp(static_cast<int>(r.nArrivals), 0, n);
  for (int k = 0; k < n; ++k) {
    if (slotOf[k] >= 0) continue;
    // Example: 4 sensors and a record after a location with nArrivals 3 and slots naming 2, 0, 1,
    // 0. Sensors 2, 0 and 1 keep slots 0, 1 and 2, and sensor 3 takes the free slot 3.
    int j = used;
    while (j < n && taken[j]) ++j;
    if (j == n) {
      j = 0;
      while (j < n && taken[j]) ++j;
    }
    if (j == n) continue;
    slotOf[k] = j;
    taken[j] = true;
  }
  for (int k = 0; k < n; ++k) {
    const int j = slotOf[k];
    r.fTime[j] = t[k];
    r.fAmp[j] = amp[k];
    r.fRise[j] = rise[k];
    r.fSN[j] = sn[k];
    // The polarity is the low byte read as a signed value: flags 0xFF gives -1 and 0x101 gives +1.
    r.nPolarity[j] = static_cast<std::int8_t>(flags[k] & 0xFF);
    r.nSensor[j] = static_cast<std::int8_t>(k);
  }
}

// Counts only the first nArrivals slots, and zero polarities count in neither total. The ratio is
// returned only when more than 8 arrivals are signed: 6 up and 3 down gives 6/9, while 5 up and 3
// down gives -1.
float CAEHypo::GetUDRatio(int* up, int* down) const {
  *up = *down = 0;
  int n = std::clamp(static_cast<int>(m_Rec.nArrivals), 0, AEH_MAX_SENSORS);
  // Counted without a branch: the signs follow no pattern, and a mispredicted branch per
  // arrival was most of the time a million events' sheet took here.
  for (int k = 0; k < n; ++k) {
    *up += m_Rec.nPolarity[k] > 0;
    *down += m_Rec.nPolarity[k] < 0;
  }
  if (*up + *down > 8) return static_cast<float>(*up) / static_cast<float>(*up + *down);
  return -1.0f;
}

int CAEHypo::AddCalibEvent(const AEHRecord* rec) {
  if (static_cast<int>(m_CalibList.size()) >= kMaxCalibEvents)
    m_CalibList.erase(m_CalibList.begin());
  // Stores a copy, so later edits to *rec do not reach the list. Once the list is full the
  // returned index is always 31.
  m_CalibList.push_back(std::make_unique<AEHRecord>(*rec));
  return static_cast<int>(m_CalibList.size()) - 1;
}

void CAEHypo::ClearCalibEvents() { m_CalibList.clear(); }

AEHRecord* CAEHypo::GetCalibEvent(int i) {
  if (i < 0 || i >= static_cast<int>(m_CalibList.size())) return nullptr;
  return m_CalibList[i].get();
}

// Travel time of a straight ray: tau = R^2 / sqrt(sum V_i^2 d_i^2), which gives R^2/tau^2 = sum
// V_i^2 d_i^2/R^2. This is linear in the squared velocities, which are solved for and then
// square-rooted into out.
int CAEHypo::InvertVelocity(double out[3]) {
  if (m_CalibList.empty()) return 0;
  const double H = m_fSizeZ, Ve = m_fVelocityAux;
  // Columns of the system (dx^2, dy^2, dz^2) / R^2 and right sides R^2 / tau^2.
  std::vector<float> col[3], rhs;
  for (auto& recPtr : m_CalibList) {
    AEHRecord& rec = *recPtr;
    int n = 0;
    // Reorders the stored calibration records in place, moving arrivals with S/N of 4 or more to
    // the front; their counts stay as they were.
    KeepRecordBySN(&rec, m_nSensors, 4.0f, &n);
    for (int k = 0; k < n && static_cast<int>(rhs.size()) < kMaxEquations; ++k) {
      int s = rec.nSensor[k];
      if (s < 0 || s >= static_cast<int>(m_pSensorXYZ.size())) continue;
      double tau = rec.fTime[k] - rec.fT0;
      // Arrivals with a travel time below 3 are skipped.
      if (tau < 3.0) continue;
      const KZ_Point3D& S = m_pSensorXYZ[s];
      double dx = S.x - rec.fX, dy = S.y - rec.fY, dz = S.z - rec.fZ;
      if (std::fabs(S.z) > H / 2) {
        // The ray crosses an end piece: take its time through the end piece off.
        if (std::fabs(rec.fZ) < H / 2 || Ve <= 0.0) continue;
        tau -= (std::fabs(dz) - H) / Ve;
        dz = H;
        if (tau <= 0.0) continue;
      }
      double R2 = dx * dx + dy * dy + dz * dz;
      if (R2 <= 0.0) continue;
      col[0].push_back(static_cast<float>(dx * dx / R2));
      col[1].push_back(static_cast<float>(dy * dy / R2));
      col[2].push_back(static_cast<float>(dz * dz / R2));
      rhs.push_back(static_cast<float>(R2 / (tau * tau)));
    }
  }
  int m = static_cast<int>(rhs.size());
  // Three unknowns need more than a handful of equations to mean anything.
  if (m <= 5) return 0;
  std::vector<float> A;
  // A is laid out column after column, each column holding m entries.
  for (auto& c : col) A.insert(A.end(), c.begin(), c.end());
  float v2[3];
  if (!AELocator::SolveLeastSquares(A.data(), v2, rhs.data(), m, 3, 1e-6f)) return 0;
  // A non-positive squared velocity has no real root, so the whole fit is rejected.
  if (!(v2[0] > 0 && v2[1] > 0 && v2[2] > 0)) return 0;
  for (int c = 0; c < 3; ++c) out[c] = std::sqrt(static_cast<double>(v2[c]));
  return 1;
}

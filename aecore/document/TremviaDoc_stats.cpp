// Catalogue statistics of the document: the views' selection rule, generalized
// correlation integrals of the hypocentres and the cumulative peak energy.
#include <algorithm>
#include <cmath>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_correlation.h"
#include "base/numerics/KZ_NumHelpers.h"

// The rules reject in turn: too few arrivals, nonzero flags sharing no bit with the class mask, a
// detected event below the minimum CC, then a position past the half sizes widened by the air
// margin.
bool CTremviaDoc::IsSelectedEvent(const AEEventEntry& e, int minArrivals) const {
  const CAEHypo& h = *m_pHypo;
  if (e.arrivals < minArrivals) return false;
  if (e.flags != 0 && (e.flags & h.m_nClassMask) == 0) return false;
  if ((e.flags & AEH_FLAG_DETECTED) && e.CC < h.m_fMinCC) return false;
  // k turns a full size into a widened half size: a margin of 0.05 gives 0.525, so a diameter of
  // 50 allows a radius of 26.25; points exactly on a limit pass.
  const double k = 0.5 + 0.5 * h.m_fAirMargin;
  if (std::fabs(e.x) > k * h.m_fSizeX || std::fabs(e.y) > k * h.m_fSizeY ||
      std::fabs(e.z) > k * h.m_fSizeZ)
    return false;
  if (h.m_nShape == 0) {
    const double r = k * h.m_fDiameter;
    if (static_cast<double>(e.x) * e.x + static_cast<double>(e.y) * e.y > r * r) return false;
  }
  return true;
}

// A swapped window means the document's; *t2 is then overwritten by each entry visited, ending as
// the time of the entry that reached maxCount or of the list's last, and only *t1 bounds the
// count.
int CTremviaDoc::CountEventsFrom(int minArrivals, double* t1, double* t2, int maxCount) {
  if (*t1 > *t2) {
    *t1 = WindowBegin();
    *t2 = WindowEnd();
  }
  if (m_EventList.empty()) return 0;
  int n = 0;
  for (const auto& e : m_EventList) {
    *t2 = e->time;
    if (e->time >= *t1 && IsSelectedEvent(*e, minArrivals)) {
      ++n;
      if (maxCount > 0 && n >= maxCount) break;
    }
  }
  return n;
}

int CTremviaDoc::CollectSelectedEvents(KZ_Point3D out[], int capacity, int minArrivals, double t1,
                                       double t2) {
  if (t2 < t1) {
    t1 = WindowBegin();
    t2 = WindowEnd();
  }
  int n = 0;
  for (const auto& e : m_EventList) {
    if (e->time < t1 || e->arrivals < minArrivals) continue;
    // The list is taken to be in time order, so the first entry past t2 ends the scan.
    if (e->time > t2) break;
    if (!IsSelectedEvent(*e, minArrivals)) continue;
    if (n >= capacity) break;
    out[n].x = e->x;
    out[n].y = e->y;
    out[n].z = e->z;
    ++n;
  }
  return n;
}

int CTremviaDoc::FractalDimension(float* L, double logR[41], double G[][41], int* nR, int qFirst,
                                  int qLast, double* t1, double* t2, int maxCount, int minArrivals,
                                  float level) {
  const int n = CountEventsFrom(minArrivals, t1, t2, maxCount > 0 ? maxCount : 0);
  // With fewer than ten selected events every output is left untouched; otherwise the points up to
  // the *t2 left by the count fill at most n slots.
  if (n < 10) return 0;
  std::vector<KZ_Point3D> p(static_cast<std::size_t>(n));
  const int got = CollectSelectedEvents(p.data(), n, minArrivals, *t1, *t2);
  std::vector<double> px(static_cast<std::size_t>(got)), py(px), pz(px);
  for (int a = 0; a < got; ++a) {
    px[a] = p[a].x;
    py[a] = p[a].y;
    pz[a] = p[a].z;
  }
  return CorrelationIntegrals(px.data(), py.data(), pz.data(), got, level, L, logR, G, nR, qFirst,
                              qLast);
}

// Merges the ascending times with the window's flagged peaks: each time holds the energy of the
// peaks at or before it, a peak of level 4 with f = 1 adding 10, and times past the last peak hold
// the total.
int CTremviaDoc::PeakEnergyAtTimes(const double t[], double out[], int n, int /*p*/, float f) {
  if (n <= 0) return n;
  std::fill(out, out + n, 0.0);
  const CAEPeak& pk = *m_pPeak[0];
  const double begin = WindowBegin();
  double sum = 0.0;
  int j = 0;
  for (int k = 0; k < pk.m_nCount && j < n; ++k) {
    if (pk.m_pFlag[k] == 0) continue;
    const double tr = pk.m_pSec[k] + pk.m_pUSec[k] * 1e-6 - begin;
    if (tr < 0.0) continue;
    if (tr > m_fTimeSpan) break;
    // The times before this peak hold the energy released up to them, without it.
    while (j < n && t[j] < tr) out[j++] = sum;
    sum += std::pow(10.0, 0.25 * pk.m_pLevel[k] * f);
  }
  while (j < n) out[j++] = sum;  // the times after the window's last peak hold all of it
  for (int k = 1; k < n; ++k)
    if (out[k] < out[k - 1]) out[k] = out[k - 1];
  KZ_Smooth3(out, n, 2);
  return n;
}

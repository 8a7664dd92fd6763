// Correlation integrals of the window's hypocentres: the page picks the window's events,
// the document's statistics count them.
#include "views/hypo/LocView_correlation.h"

#include <vector>

#include "aecore/document/TremviaDoc.h"

int LocCorrelationIntegrals(CTremviaDoc& doc, double t0, double t1, int minArrivals, float level,
                            float* L, double logR[kLocRadii], double G[][kLocRadii], int* nR,
                            int qFirst, int qLast) {
  std::vector<double> px, py, pz;
  for (const auto& e : doc.m_EventList)
    if (t0 <= e->time && e->time <= t1 && doc.IsSelectedEvent(*e, minArrivals)) {
      px.push_back(e->x);
      py.push_back(e->y);
      pz.push_back(e->z);
    }
  return CorrelationIntegrals(px.data(), py.data(), pz.data(), static_cast<int>(px.size()), level,
                              L, logR, G, nR, qFirst, qLast);
}

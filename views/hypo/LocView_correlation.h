// Correlation integrals of the hypocentres in the page's time window (plot type 15).
#pragma once

#include "aecore/document/TremviaDoc_correlation.h"

class CTremviaDoc;

constexpr int kLocRadii = kCorrelationRadii;

// The generalized correlation integrals (see CorrelationIntegrals) of the selected events
// with t0 <= time <= t1 (at least minArrivals arrivals, the document's selection rule),
// as the document's fractal-dimension statistics compute them over the events from t0 on.
// Returns the number of events used, 0 (nothing written) when fewer than 10.
int LocCorrelationIntegrals(CTremviaDoc& doc, double t0, double t1, int minArrivals, float level,
                            float* L, double logR[kLocRadii], double G[][kLocRadii], int* nR,
                            int qFirst, int qLast);

// Correlation integrals of the hypocentres in the page's time window (plot type 15).
#pragma once

class CTremviaDoc;

// The radii of the correlation integrals: r_k = 10^(0.05 k) mm, k = 0 .. 40.
constexpr int kLocRadii = 41;

// For every point a of the n points (x, y, z in mm) the number of other points at each
// distance class: hist[a * 42 + k] counts the points b != a whose squared distance
// d2 = (xa - xb)^2 + (ya - yb)^2 + (za - zb)^2 (in that order of sums) lies in
// (r_{k-1}^2, r_k^2] (k = 0: d2 <= 1; k = 41: beyond r_40). A distance that is not a
// number falls in class 0. Exact for every pair: points are sorted into a grid of cells,
// and all the points of a cell lying wholly within one class of a point are counted at
// once; the rest are measured pair by pair.
void LocNeighbourHistograms(const double* x, const double* y, const double* z, int n, int* hist);

// The generalized correlation integrals of the selected events with t0 <= time <= t1
// (at least minArrivals arrivals, the document's selection rule), as the document's
// fractal-dimension statistics compute them over the events from t0 on: logR[k] =
// 0.05 k; rows q = qFirst, qFirst + 4, ... <= qLast of G with log10 C_q(r_k); row
// qLast + 1 with the single-link correlation sum of the first (at most) 1000 events;
// *L the single-link length at the given level / 100; *nR = 41. Returns the number of
// events used, 0 (nothing written) when fewer than 10.
int LocCorrelationIntegrals(CTremviaDoc& doc, double t0, double t1, int minArrivals, float level,
                            float* L, double logR[kLocRadii], double G[][kLocRadii], int* nR,
                            int qFirst, int qLast);

// Generalized correlation integrals of a cloud of hypocentres: every point's neighbour
// count at 41 radii, counted exactly on a grid of cells.
#pragma once

// The radii of the correlation integrals: r_k = 10^(0.05 k) mm, k = 0 .. 40.
constexpr int kCorrelationRadii = 41;

// For every point a of the n points (x, y, z in mm) the number of other points at each
// distance class: hist[a * 42 + k] counts the points b != a whose squared distance
// d2 = (xa - xb)^2 + (ya - yb)^2 + (za - zb)^2 (in that order of sums) lies in
// (r_{k-1}^2, r_k^2] (k = 0: d2 <= 1; k = 41: beyond r_40). A distance that is not a
// number falls in class 0. Exact for every pair: a small cloud is measured pair by pair;
// in a larger one the points are split into cells of a few hundred points each (halved
// at the median of the widest side until small enough), all the points of a cell lying
// wholly within one class of a point are counted at once, and the rest are measured pair
// by pair.
void NeighbourHistograms(const double* x, const double* y, const double* z, int n, int* hist);

// NeighbourHistograms a part at a time, so that a page can count a million points between
// the window's events: Begin sorts the points into their cells (the arrays must stay as
// they are until the count is done), each Run counts the rows of the next cells, in
// parallel. The rows are NeighbourHistograms' to the bit.
class NeighbourCount {
 public:
  NeighbourCount();
  ~NeighbourCount();
  NeighbourCount(const NeighbourCount&) = delete;
  NeighbourCount& operator=(const NeighbourCount&) = delete;
  void Begin(const double* x, const double* y, const double* z, int n, int* hist);
  // Counts the rows of at least `points` more points (or the rest); true when every row
  // is counted.
  bool Run(long points);
  // The share of the rows counted (0..1).
  double Progress() const;

 private:
  struct State;
  State* m_p;
};

// The generalized correlation integrals of the n points, in their order: logR[k] =
// 0.05 k; rows q = qFirst, qFirst + 4, ... <= qLast (but q = 1) of G with log10 C_q(r_k),
// where C_q(r) = (mean over the points of (their share of the others within r)^(q - 1))^
// (1 / (q - 1)); row qLast + 1 with the single-link correlation sum of the first (at
// most) 1000 points; *L the single-link length at the given level / 100; *nR = 41.
// Returns n, or 0 (nothing written) when there are fewer than 10 points.
int CorrelationIntegrals(const double* x, const double* y, const double* z, int n, float level,
                         float* L, double logR[kCorrelationRadii], double G[][kCorrelationRadii],
                         int* nR, int qFirst, int qLast);

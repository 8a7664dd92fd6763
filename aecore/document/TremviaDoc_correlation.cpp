// Correlation integrals of a cloud of hypocentres: every point's neighbour count at 41
// radii, counted exactly in cells that follow the cloud's density, and the integrals' sums
// over the counts.
#include "aecore/document/TremviaDoc_correlation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/numerics/KZ_SLCluster.h"

// Every product rounded on its own, also where the machine has fused multiply-adds.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace {

constexpr int kBins = kCorrelationRadii + 1;  // the last class holds the distances beyond r_40
constexpr int kExponents = 14, kSlots = kExponents << 8;
// Most points a cell holds (halving gives cells of half to all of it): enough that the
// work of bounding a point's distances to a cell pays for itself over the cell's points,
// few enough that a cell stays small against the distance classes (on 100,000 events in a
// cylinder and in a fault zone with dense nuclei, 128 and 512 were slower).
constexpr int kPointsPerCell = 256;
// Fewer points than this are counted pair by pair: the cells of a small cloud are wide
// against the distance classes, so most pairs would be measured one by one anyway, and
// more slowly (on a cylinder the cells were 1.5 times slower at 1,500 points, 10 % faster
// at 2,000). The cells also run in parallel from this size on.
constexpr int kGridFrom = 2000;

// The radii and the class of a squared distance without a search: the radii squared lie
// in [1, 1e4], so a squared distance clamped to [1, 2^14) has one of 14 binary exponents;
// its exponent and first 8 mantissa bits name a slot so narrow (a factor 1 + 1/256) that
// at most one radius falls inside it. A table gives the number of radii below the slot,
// and one compare with the next radius settles the rest.
struct Ladder {
  double r2[kCorrelationRadii];
  double r2x[kBins];
  // 64-bit, as the slots: the vector units then look up several slots in one step.
  std::array<std::int64_t, kSlots> below;
  double top;

  Ladder() {
    for (int k = 0; k < kCorrelationRadii; ++k) {
      const double r = std::pow(10.0, 0.05 * k);
      r2[k] = r * r;
      r2x[k] = r2[k];
    }
    r2x[kCorrelationRadii] = HUGE_VAL;
    for (int slot = 0; slot < kSlots; ++slot) {
      const double lo = std::ldexp(1.0 + (slot & 255) / 256.0, slot >> 8);
      below[slot] = std::lower_bound(r2, r2 + kCorrelationRadii, lo) - r2;
    }
    top = std::nextafter(std::ldexp(1.0, kExponents), 0.0);
  }

  // The class of a squared distance (not a number: class 0).
  int Class(double d2) const {
    d2 = d2 >= 1.0 ? d2 : 1.0;
    d2 = d2 < top ? d2 : top;
    const std::int64_t slot =
        static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(d2) >> 44) - (1023 << 8);
    const std::int64_t k0 = below[static_cast<std::size_t>(slot)];
    return static_cast<int>(k0 + (r2x[k0] < d2));
  }
};

struct Box {
  double lo[3], hi[3];
};

// Bounds of the squared distances between any point of a box and any of b, widened a
// little against rounding: the exact pair distances lie within them.
inline void Bounds(const Box& a, const Box& b, double* lo, double* hi) {
  double g[3], f[3];
  for (int i = 0; i < 3; ++i) {
    g[i] = std::max({0.0, b.lo[i] - a.hi[i], a.lo[i] - b.hi[i]});
    f[i] = std::max(a.hi[i] - b.lo[i], b.hi[i] - a.lo[i]);
  }
  *lo = (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * (1 - 1e-9);
  *hi = (f[0] * f[0] + f[1] * f[1] + f[2] * f[2]) * (1 + 1e-9);
}

// The points of a cell in a run of the sorted arrays, and the box they span.
struct Cell {
  int begin, count;
  Box box;
};

// The squared distances must round as the sum of the three squares does everywhere else
// (a fused multiply-add rounds differently, and a distance on a radius could change
// class), so no contraction where the vector units have one (clang: see the top).
#if defined(__clang__)
#define SEPARATE_ROUNDING
#else
#define SEPARATE_ROUNDING optimize("fp-contract=off"),
#endif

// The classes of cell A's points against the points of every cell: into acc (a row of
// kBins per point of A) where they differ from point to point, into shared where all of
// A's points share them. d2 holds a cell's worth of squared distances. Branch-free inner
// loops, so that they run several points a step where the machine has AVX2 or AVX-512.
__attribute__((SEPARATE_ROUNDING target_clones("avx512f", "avx2", "default"))) void GatherCell(
    const Cell& A, const Cell* cells, int nc, const double* xs, const double* ys, const double* zs,
    const Ladder& L, int* acc, int* shared, double* d2) {
  for (int cb = 0; cb < nc; ++cb) {
    const Cell& B = cells[cb];
    double lo, hi;
    Bounds(A.box, B.box, &lo, &hi);
    const int klo = L.Class(lo), khi = L.Class(hi);
    if (klo == khi) {
      shared[klo] += B.count;
      continue;
    }
    const double* x = xs + B.begin;
    const double* y = ys + B.begin;
    const double* z = zs + B.begin;
    const int nb = B.count;
    for (int a = 0; a < A.count; ++a) {
      const int i = A.begin + a;
      const double xa = xs[i], ya = ys[i], za = zs[i];
      const Box pa{{xa, ya, za}, {xa, ya, za}};
      Bounds(pa, B.box, &lo, &hi);
      const int jlo = L.Class(lo), jhi = L.Class(hi);
      int* row = acc + static_cast<std::size_t>(a) * kBins;
      if (jlo == jhi) {
        row[jlo] += nb;
        continue;
      }
      for (int b = 0; b < nb; ++b) {
        const double dx = xa - x[b], dy = ya - y[b], dz = za - z[b];
        d2[b] = dx * dx + dy * dy + dz * dz;
      }
      // Within radius j for j in [jlo, jhi); nothing lies within jlo - 1, all within
      // jhi.
      int below = 0;
      for (int j = jlo; j < jhi; ++j) {
        const double r = L.r2[j];
        long long c = 0;
        for (int b = 0; b < nb; ++b) c += d2[b] <= r;
        row[j] += static_cast<int>(c) - below;
        below = static_cast<int>(c);
      }
      row[jhi] += nb - below;
    }
  }
}

// The class of the squared distance from point a to each point b into k[b]; no branches,
// so that it runs several points a step where the machine has AVX2.
__attribute__((SEPARATE_ROUNDING target_clones("avx2", "default"))) void ClassesFrom(
    const double* x, const double* y, const double* z, int n, int a, const Ladder& L,
    int* __restrict k) {
  const double xa = x[a], ya = y[a], za = z[a];
  for (int b = 0; b < n; ++b) {
    const double dx = xa - x[b], dy = ya - y[b], dz = za - z[b];
    k[b] = L.Class(dx * dx + dy * dy + dz * dz);
  }
}

// Every pair measured, each twice (once from either end, exactly alike), row by row. Only
// small clouds come here, so on one thread: the statistics of many small windows are
// counted one after another, and threads would not pay for themselves.
void CountEveryPair(const double* x, const double* y, const double* z, int n, const Ladder& L,
                    int* hist) {
  std::vector<int> k(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a) {
    ClassesFrom(x, y, z, n, a, L, k.data());
    // Four part-histograms, so that neighbours in one class do not wait on each other.
    int part[4][kBins] = {};
    int b = 0;
    for (; b + 4 <= n; b += 4) {
      ++part[0][k[b]];
      ++part[1][k[b + 1]];
      ++part[2][k[b + 2]];
      ++part[3][k[b + 3]];
    }
    for (; b < n; ++b) ++part[0][k[b]];
    int* row = hist + static_cast<std::size_t>(a) * kBins;
    for (int j = 0; j < kBins; ++j) row[j] = part[0][j] + part[1][j] + part[2][j] + part[3][j];
    --row[0];  // the point itself, at distance 0
  }
}

}  // namespace

struct NeighbourCount::State {
  const double *x = nullptr, *y = nullptr, *z = nullptr;
  int n = 0;
  int* hist = nullptr;
  bool small = false;  // counted pair by pair, in one go
  std::vector<int> id, loose;
  std::vector<Cell> cells;
  std::vector<double> xs, ys, zs;
  int widestCell = 0;
  int next = 0;          // the next cell to count
  long counted = 0;      // points whose rows are counted
  bool done = false;
};

NeighbourCount::NeighbourCount() : m_p(new State) {}
NeighbourCount::~NeighbourCount() { delete m_p; }

double NeighbourCount::Progress() const {
  const State& S = *m_p;
  return S.done || S.n <= 0 ? 1.0 : static_cast<double>(S.counted) / S.n;
}

void NeighbourCount::Begin(const double* x, const double* y, const double* z, int n, int* hist) {
  delete m_p;
  m_p = new State;
  State& S = *m_p;
  S.x = x;
  S.y = y;
  S.z = z;
  S.n = n;
  S.hist = hist;
  if (n <= 0) {
    S.done = true;
    return;
  }
  std::fill(hist, hist + static_cast<std::size_t>(n) * kBins, 0);
  if (n < kGridFrom) {
    S.small = true;
    return;
  }

  // Points with a coordinate that is not finite have no cell; they are measured against
  // every other point one by one.
  std::vector<int> inCells;
  std::vector<int>& loose = S.loose;
  Box all{{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
  for (int i = 0; i < n; ++i) {
    const double p[3] = {x[i], y[i], z[i]};
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      loose.push_back(i);
      continue;
    }
    inCells.push_back(i);
    for (int k = 0; k < 3; ++k) {
      all.lo[k] = std::min(all.lo[k], p[k]);
      all.hi[k] = std::max(all.hi[k], p[k]);
    }
  }
  double extent[3] = {0, 0, 0};
  for (int k = 0; k < 3 && !inCells.empty(); ++k) extent[k] = all.hi[k] - all.lo[k];
  if (!std::isfinite(extent[0] + extent[1] + extent[2])) {
    // Coordinates too far apart for the cells' distance bounds.
    loose.insert(loose.end(), inCells.begin(), inCells.end());
    inCells.clear();
  }

  const int ng = static_cast<int>(inCells.size());
  if (ng == 0) return;
  // The cells: the points split in two at the median of their box's widest side, and
  // each half again, until a cell holds at most kPointsPerCell points. The cells follow
  // the local density, so a dense nucleus or a thin fault zone gets as small cells as
  // the cloud around it, and each cell's box (that of its own points) stays tight.
  std::vector<int>& id = S.id;
  id = inCells;
  std::vector<Cell>& cells = S.cells;
  struct Part {
    int begin, count;
  };
  std::vector<Part> parts{{0, ng}};
  const double* coord[3] = {x, y, z};
  auto boxOf = [&](int begin, int count) {
    Box b{{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
    for (int at = begin; at < begin + count; ++at)
      for (int d = 0; d < 3; ++d) {
        b.lo[d] = std::min(b.lo[d], coord[d][id[at]]);
        b.hi[d] = std::max(b.hi[d], coord[d][id[at]]);
      }
    return b;
  };
  while (!parts.empty()) {
    const Part part = parts.back();
    parts.pop_back();
    const Box box = boxOf(part.begin, part.count);
    if (part.count <= kPointsPerCell) {
      cells.push_back({part.begin, part.count, box});
      continue;
    }
    int axis = 0;
    for (int d = 1; d < 3; ++d)
      if (box.hi[d] - box.lo[d] > box.hi[axis] - box.lo[axis]) axis = d;
    const double* c = coord[axis];
    const int half = part.count / 2;
    std::nth_element(id.begin() + part.begin, id.begin() + part.begin + half,
                     id.begin() + part.begin + part.count,
                     [c](int a, int b) { return c[a] < c[b]; });
    parts.push_back({part.begin + half, part.count - half});
    parts.push_back({part.begin, half});
  }
  S.xs.resize(static_cast<std::size_t>(ng));
  S.ys.resize(static_cast<std::size_t>(ng));
  S.zs.resize(static_cast<std::size_t>(ng));
  for (int at = 0; at < ng; ++at) {
    S.xs[at] = x[id[at]];
    S.ys[at] = y[id[at]];
    S.zs[at] = z[id[at]];
  }
  for (const Cell& cell : cells) S.widestCell = std::max(S.widestCell, cell.count);
}

bool NeighbourCount::Run(long points) {
  State& S = *m_p;
  if (S.done) return true;
  static const Ladder ladder;
  const Ladder& L = ladder;
  const double *x = S.x, *y = S.y, *z = S.z;
  const int n = S.n;
  int* hist = S.hist;
  if (S.small) {
    CountEveryPair(x, y, z, n, L, hist);
    S.counted = n;
    S.done = true;
    return true;
  }
  const int nc = static_cast<int>(S.cells.size());
  if (S.next < nc) {
    // The next cells holding at least `points` points.
    int last = S.next;
    long take = 0;
    while (last < nc && (take < points || last == S.next)) take += S.cells[last++].count;
    const Cell* cells = S.cells.data();
    const int* id = S.id.data();
    const int first = S.next, widestCell = S.widestCell;
    const double *xs = S.xs.data(), *ys = S.ys.data(), *zs = S.zs.data();
    // Each cell's points gather their classes from every cell (their own included: a
    // point finds itself in class 0 and takes itself off at the end). Each cell writes
    // only its own points' rows, so the cells run in parallel without sharing.
#pragma omp parallel if (S.xs.size() >= static_cast<std::size_t>(kGridFrom))
    {
      std::vector<int> acc(static_cast<std::size_t>(widestCell) * kBins);
      std::vector<double> d2(static_cast<std::size_t>(widestCell));
#pragma omp for schedule(dynamic, 1)
      for (int ca = first; ca < last; ++ca) {
        const Cell& A = cells[ca];
        std::fill(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(A.count) * kBins, 0);
        int shared[kBins] = {};  // classes that all of A's points share
        GatherCell(A, cells, nc, xs, ys, zs, L, acc.data(), shared, d2.data());
        for (int a = 0; a < A.count; ++a) {
          int* out = hist + static_cast<std::size_t>(id[A.begin + a]) * kBins;
          const int* row = acc.data() + static_cast<std::size_t>(a) * kBins;
          for (int k = 0; k < kBins; ++k) out[k] = row[k] + shared[k];
          --out[0];
        }
      }
    }
    S.next = last;
    S.counted += take;
    if (S.next < nc) return false;
  }

  // The loose points, one pair at a time, in both rows.
  std::vector<char> isLoose(static_cast<std::size_t>(n), 0);
  for (int o : S.loose) isLoose[o] = 1;
  for (int o : S.loose)
    for (int b = 0; b < n; ++b) {
      if (b == o) continue;
      const double dx = x[o] - x[b], dy = y[o] - y[b], dz = z[o] - z[b];
      const int k = L.Class(dx * dx + dy * dy + dz * dz);
      ++hist[static_cast<std::size_t>(o) * kBins + k];
      if (!isLoose[b]) ++hist[static_cast<std::size_t>(b) * kBins + k];
    }
  S.counted = n;
  S.done = true;
  return true;
}

void NeighbourHistograms(const double* x, const double* y, const double* z, int n, int* hist) {
  NeighbourCount count;
  count.Begin(x, y, z, n, hist);
  count.Run(static_cast<long>(n) + 1);
}

int CorrelationIntegrals(const double* x, const double* y, const double* z, int n, float level,
                         float* L, double logR[kCorrelationRadii], double G[][kCorrelationRadii],
                         int* nR, int qFirst, int qLast) {
  if (n < 10) return 0;
  *nR = kCorrelationRadii;
  double r[kCorrelationRadii];
  for (int k = 0; k < kCorrelationRadii; ++k) r[k] = std::pow(10.0, 0.05 * k);

  // Single-link clustering of the first (at most) 1000 points.
  {
    const int m = std::min(n, 1000);
    std::vector<double> xyz(static_cast<std::size_t>(3 * m));
    for (int i = 0; i < m; ++i) {
      xyz[3 * i] = x[i];
      xyz[3 * i + 1] = y[i];
      xyz[3 * i + 2] = z[i];
    }
    KZ_SLCluster sl;
    sl.SetPoints(m, xyz.data(), 50.0f, 50);
    sl.LogCorrelationSum(r, G[qLast + 1], kCorrelationRadii);
    *L = sl.LinkLengthAtLevel(level) / 100.0f;
  }

  std::vector<int> hist(static_cast<std::size_t>(n) * kBins);
  NeighbourHistograms(x, y, z, n, hist.data());

  // A point's share of the others within r is one of n values, so its powers come from a
  // table; the sums run in the points' order.
  std::vector<int> orders;
  for (int q = qFirst; q <= qLast; q += 4)
    if (q != 1) orders.push_back(q);  // the exponent 1 / (q - 1) is not defined
  const double others = n - 1;
  const std::size_t nq = orders.size();
  std::vector<double> power(nq * static_cast<std::size_t>(n));
  for (std::size_t o = 0; o < nq; ++o)
    for (int c = 0; c < n; ++c) power[o * n + c] = std::pow(c / others, orders[o] - 1);
  for (const int q : orders)
    for (int k = 0; k < kCorrelationRadii; ++k) G[q][k] = 0.0;
  for (int a = 0; a < n; ++a) {
    const int* row = hist.data() + static_cast<std::size_t>(a) * kBins;
    int count = 0;
    for (int k = 0; k < kCorrelationRadii; ++k) {
      count += row[k];
      for (std::size_t o = 0; o < nq; ++o) G[orders[o]][k] += power[o * n + count];
    }
  }
  for (int k = 0; k < kCorrelationRadii; ++k) logR[k] = 0.05 * k;
  for (const int q : orders)
    for (int k = 0; k < kCorrelationRadii; ++k)
      G[q][k] = std::log10(std::max(1e-8, std::pow(G[q][k] / n, 1.0 / (q - 1))));
  return n;
}

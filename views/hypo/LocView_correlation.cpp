// Correlation integrals of the window's hypocentres: the page picks the window's events,
// the document's statistics count them.
#include "views/hypo/LocView_correlation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <thread>
#include <cmath>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "base/numerics/KZ_SLCluster.h"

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

namespace {

constexpr int kBins = kCorrelationRadii + 1;

// The class of a squared distance as NeighbourHistograms gives it: the number of radii
// squared (r_k = 10^(0.05 k), squared as a double) below it; not a number is class 0. Its
// exponent and first 8 mantissa bits name a slot narrow enough that at most one radius
// falls inside it.
struct Classes {
  static constexpr int kExponents = 14, kSlots = kExponents << 8;
  double r2[kBins];
  std::array<std::int64_t, kSlots> below;
  double top;
  Classes() {
    for (int k = 0; k < kCorrelationRadii; ++k) {
      const double r = std::pow(10.0, 0.05 * k);
      r2[k] = r * r;
    }
    r2[kCorrelationRadii] = HUGE_VAL;
    for (int slot = 0; slot < kSlots; ++slot) {
      const double lo = std::ldexp(1.0 + (slot & 255) / 256.0, slot >> 8);
      below[slot] = std::lower_bound(r2, r2 + kCorrelationRadii, lo) - r2;
    }
    top = std::nextafter(std::ldexp(1.0, kExponents), 0.0);
  }
  int Of(double d2) const {
    d2 = d2 >= 1.0 ? d2 : 1.0;
    d2 = d2 < top ? d2 : top;
    const std::int64_t slot =
        static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(d2) >> 44) - (1023 << 8);
    const std::int64_t k0 = below[static_cast<std::size_t>(slot)];
    return static_cast<int>(k0 + (r2[k0] < d2));
  }
};

const Classes& TheClasses() {
  static const Classes c;
  return c;
}

// The classes of the squared distances from (xa, ya, za) to every event, the sum of the
// three squares rounded term by term as NeighbourHistograms rounds it (no fused
// multiply-add, which could move a distance on a radius into the next class).
#if defined(__clang__)
#pragma clang fp contract(off)
#define SEPARATE_ROUNDING
#else
#define SEPARATE_ROUNDING optimize("fp-contract=off"),
#endif
__attribute__((SEPARATE_ROUNDING target_clones("avx2", "default"))) void ClassesFrom(
    const double* x, const double* y, const double* z, std::size_t n, double xa, double ya,
    double za, const Classes& C, std::uint8_t* __restrict k) {
  for (std::size_t b = 0; b < n; ++b) {
    const double dx = xa - x[b], dy = ya - y[b], dz = za - z[b];
    k[b] = static_cast<std::uint8_t>(C.Of(dx * dx + dy * dy + dz * dz));
  }
}

template <class T>
void Append(std::string* s, const T& v) {
  s->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// x^e for a whole e >= 0 by squaring.
inline double WholePower(double x, int e) {
  double r = 1.0;
  while (e > 0) {
    if (e & 1) r *= x;
    x *= x;
    e >>= 1;
  }
  return r;
}

}  // namespace

void LocPairCounts::Clear() {
  m_bValid = false;
  m_bBuilding = false;
  m_bStopped = false;
  m_Count.Begin(nullptr, nullptr, nullptr, 0, nullptr);
  m_Records.clear();
  m_X.clear();
  m_Y.clear();
  m_Z.clear();
  m_Hist.clear();
  m_Hist.shrink_to_fit();
  m_LinkPoints.clear();
}

std::string LocPairCounts::Settings(const CTremviaDoc& doc, double t0, double t1,
                                    int minArrivals) const {
  // What the document's selection rule reads besides the entry itself.
  const CAEHypo& h = *doc.m_pHypo;
  std::string s;
  Append(&s, t0);
  Append(&s, t1);
  Append(&s, minArrivals);
  Append(&s, h.m_nClassMask);
  Append(&s, h.m_fMinCC);
  Append(&s, h.m_fAirMargin);
  Append(&s, h.m_fSizeX);
  Append(&s, h.m_fSizeY);
  Append(&s, h.m_fSizeZ);
  Append(&s, h.m_nShape);
  Append(&s, h.m_fDiameter);
  return s;
}

void LocPairCounts::BeginBuild(const CTremviaDoc& doc) {
  ++m_nBuilds;
  ++m_nVersion;
  m_Records.clear();
  m_X.clear();
  m_Y.clear();
  m_Z.clear();
  m_bFollows = true;
  const double t0 = m_t0, t1 = m_t1;
  // A change finds its event's place by its record: the list must be in record order.
  std::int32_t last = -1;
  for (const auto& e : doc.m_EventList) {
    if (e->record <= last) m_bFollows = false;
    last = e->record;
    if (t0 <= e->time && e->time <= t1 && doc.IsSelectedEvent(*e, m_nMinArrivals)) {
      m_Records.push_back(e->record);
      m_X.push_back(e->x);
      m_Y.push_back(e->y);
      m_Z.push_back(e->z);
    }
  }
  const std::size_t n = m_Records.size();
  m_Hist.assign(n * kBins, 0);
  // The cells are made by the first step, not in the drawing that begins the count.
  m_Count.Begin(nullptr, nullptr, nullptr, 0, nullptr);
  m_bCellsMade = false;
  m_nPart = 512L * std::max(1u, std::thread::hardware_concurrency());
  m_bValid = false;
  m_bBuilding = true;
  m_bStopped = false;
}

bool LocPairCounts::Step(CTremviaDoc& doc, double seconds) {
  if (!m_bBuilding) return true;
  // A count takes the list as it stood when it began: a change since begins it again.
  std::string settings = Settings(doc, m_t0, m_t1, m_nMinArrivals);
  if (m_pDoc != &doc || doc.m_nEventListChanges != m_nListChanges || settings != m_Settings) {
    m_pDoc = &doc;
    m_Settings = std::move(settings);
    m_nListChanges = doc.m_nEventListChanges;
    BeginBuild(doc);
  }
  const auto start = std::chrono::steady_clock::now();
  if (!m_bCellsMade) {
    m_Count.Begin(m_X.data(), m_Y.data(), m_Z.data(), static_cast<int>(m_Records.size()), m_Hist.data());
    m_bCellsMade = true;
  }
  // Parts of two cells for every thread at least (fewer would leave threads idle), and
  // as many as take about a seventh of a second (threads wait for the slowest cell at the
  // end of each part): a point's row costs more the more events there are.
  const long least = 512L * std::max(1u, std::thread::hardware_concurrency());
  for (;;) {
    const auto a = std::chrono::steady_clock::now();
    const double before = m_Count.Progress();
    if (m_Count.Run(m_nPart)) break;
    const auto b = std::chrono::steady_clock::now();
    const double took = std::chrono::duration<double>(b - a).count();
    const double points = (m_Count.Progress() - before) * static_cast<double>(m_Records.size());
    if (took > 0 && points > 0)
      m_nPart = std::clamp(static_cast<long>(points * 0.15 / took), least, 1L << 22);
    if (std::chrono::duration<double>(b - start).count() >= seconds) return false;
  }
  m_bBuilding = false;
  m_bValid = true;
  ++m_nVersion;
  return true;
}

double LocPairCounts::Progress() const {
  if (!m_bBuilding) return m_bValid ? 1.0 : 0.0;
  return m_bCellsMade ? m_Count.Progress() : 0.0;
}

void LocPairCounts::Pairs(std::size_t i, int sign) {
  ++m_nVersion;
  const std::size_t n = m_Records.size();
  std::vector<std::uint8_t> k(n);
  ClassesFrom(m_X.data(), m_Y.data(), m_Z.data(), n, m_X[i], m_Y[i], m_Z[i], TheClasses(),
              k.data());
  std::int32_t* hist = m_Hist.data();
  for (std::size_t b = 0; b < n; ++b) hist[b * kBins + k[b]] += sign;
  // Event i's own row: itself taken off again, and as a row of its own when added.
  std::int32_t* row = hist + i * kBins;
  if (sign > 0) {
    std::fill(row, row + kBins, 0);
    for (std::size_t b = 0; b < n; ++b) ++row[k[b]];
    --row[0];  // itself, at distance 0
  }
}

void LocPairCounts::Follow(CTremviaDoc& doc, double t0, double t1, int minArrivals, bool wait) {
  std::string settings = Settings(doc, t0, t1, minArrivals);
  if ((m_bBuilding || m_bStopped) && m_pDoc == &doc && settings == m_Settings &&
      doc.m_nEventListChanges == m_nListChanges) {
    // A count under way goes on (or stays stopped) where nobody waits for it.
    if (!wait) return;
    if (m_bStopped) BeginBuild(doc);
    while (!Step(doc, HUGE_VAL)) {
    }
    return;
  }
  if (m_bValid && m_bFollows && m_pDoc == &doc && settings == m_Settings) {
    std::vector<CTremviaDoc::ListChange> changes;
    // Each change costs a pass over the events; a few hundred cost as much as a count anew.
    if (doc.ListChangesSince(m_nListChanges, &changes) && changes.size() <= 256) {
      auto selected = [&](const std::optional<AEEventEntry>& e) {
        return e && t0 <= e->time && e->time <= t1 && doc.IsSelectedEvent(*e, minArrivals);
      };
      for (const CTremviaDoc::ListChange& c : changes) {
        const bool was = selected(c.before), now = selected(c.after);
        if (!was && !now) continue;
        const std::int32_t record = now ? c.after->record : c.before->record;
        if (was && now && c.before->record != c.after->record) {
          m_bValid = false;
          break;
        }
        const std::size_t at = static_cast<std::size_t>(
            std::lower_bound(m_Records.begin(), m_Records.end(), record) - m_Records.begin());
        const bool listed = at < m_Records.size() && m_Records[at] == record;
        if (was != listed) {  // not as counted: count anew
          m_bValid = false;
          break;
        }
        if (was && now && static_cast<double>(c.after->x) == m_X[at] &&
            static_cast<double>(c.after->y) == m_Y[at] && static_cast<double>(c.after->z) == m_Z[at])
          continue;  // still counted where it lies
        if (was) {
          Pairs(at, -1);
          if (!now) {
            m_Records.erase(m_Records.begin() + static_cast<std::ptrdiff_t>(at));
            m_X.erase(m_X.begin() + static_cast<std::ptrdiff_t>(at));
            m_Y.erase(m_Y.begin() + static_cast<std::ptrdiff_t>(at));
            m_Z.erase(m_Z.begin() + static_cast<std::ptrdiff_t>(at));
            m_Hist.erase(m_Hist.begin() + static_cast<std::ptrdiff_t>(at * kBins),
                         m_Hist.begin() + static_cast<std::ptrdiff_t>((at + 1) * kBins));
            continue;
          }
        } else {
          m_Records.insert(m_Records.begin() + static_cast<std::ptrdiff_t>(at), record);
          m_X.insert(m_X.begin() + static_cast<std::ptrdiff_t>(at), 0.0);
          m_Y.insert(m_Y.begin() + static_cast<std::ptrdiff_t>(at), 0.0);
          m_Z.insert(m_Z.begin() + static_cast<std::ptrdiff_t>(at), 0.0);
          m_Hist.insert(m_Hist.begin() + static_cast<std::ptrdiff_t>(at * kBins), kBins, 0);
        }
        m_X[at] = c.after->x;
        m_Y[at] = c.after->y;
        m_Z[at] = c.after->z;
        Pairs(at, 1);
      }
      if (m_bValid) {
        m_nListChanges = doc.m_nEventListChanges;
        return;
      }
    }
  }
  m_pDoc = &doc;
  m_Settings = std::move(settings);
  m_t0 = t0;
  m_t1 = t1;
  m_nMinArrivals = minArrivals;
  m_nListChanges = doc.m_nEventListChanges;
  BeginBuild(doc);
  while (wait && !Step(doc, HUGE_VAL)) {
  }
}

int LocPairCounts::Integrals(float level, float* L, double logR[kLocRadii], double G[][kLocRadii],
                             int* nR, int qFirst, int qLast) {
  const std::size_t n = m_Records.size();
  if (n < 10 || !m_bValid) return 0;
  *nR = kCorrelationRadii;
  // The same counts give the same integrals: a drawing with nothing changed (or a mark
  // that moved no event in or out) takes them as they were.
  const int rows = qLast + 2;
  if (m_Kept.version == m_nVersion && m_Kept.level == level && m_Kept.qFirst == qFirst &&
      m_Kept.qLast == qLast && rows > 0) {
    *L = m_Kept.L;
    std::copy(m_Kept.logR, m_Kept.logR + kLocRadii, logR);
    for (int q = 0; q < rows; ++q)
      if (m_Kept.written[static_cast<std::size_t>(q)])
        std::copy(m_Kept.G.begin() + q * kLocRadii, m_Kept.G.begin() + (q + 1) * kLocRadii, G[q]);
    return static_cast<int>(n);
  }

  // Single-link clustering of the first (at most) 1000 events, again only where they
  // changed.
  {
    const std::size_t m = std::min<std::size_t>(n, 1000);
    std::vector<double> xyz(3 * m);
    for (std::size_t i = 0; i < m; ++i) {
      xyz[3 * i] = m_X[i];
      xyz[3 * i + 1] = m_Y[i];
      xyz[3 * i + 2] = m_Z[i];
    }
    if (xyz != m_LinkPoints || level != m_fLinkLevel) {
      double r[kCorrelationRadii];
      for (int k = 0; k < kCorrelationRadii; ++k) r[k] = std::pow(10.0, 0.05 * k);
      KZ_SLCluster sl;
      sl.SetPoints(static_cast<int>(m), xyz.data(), 50.0f, 50);
      sl.LogCorrelationSum(r, m_LinkSum, kCorrelationRadii);
      m_fLinkLength = sl.LinkLengthAtLevel(level) / 100.0f;
      m_fLinkLevel = level;
      m_LinkPoints = std::move(xyz);
    }
    std::copy(m_LinkSum, m_LinkSum + kCorrelationRadii, G[qLast + 1]);
    *L = m_fLinkLength;
  }

  std::vector<int> orders;
  for (int q = qFirst; q <= qLast; q += 4)
    if (q != 1) orders.push_back(q);  // the exponent 1 / (q - 1) is not defined
  const std::size_t nq = orders.size();
  const double others = static_cast<double>(n) - 1;
  // Every event's share of the others within each radius, raised to each q - 1: the first
  // power by squaring, each next one 4 higher by x^4 (whole powers from q = 2 on; others
  // by the library's power).
  const bool whole = qFirst >= 2;
  std::vector<double> sums(nq * kCorrelationRadii, 0.0);
  const std::int32_t* hist = m_Hist.data();
  for (std::size_t a = 0; a < n; ++a) {
    const std::int32_t* row = hist + a * kBins;
    double x[kCorrelationRadii];
    int count = 0;
    for (int k = 0; k < kCorrelationRadii; ++k) {
      count += row[k];
      x[k] = count / others;
    }
    if (!whole) {
      for (std::size_t o = 0; o < nq; ++o)
        for (int k = 0; k < kCorrelationRadii; ++k)
          sums[o * kCorrelationRadii + k] += std::pow(x[k], orders[o] - 1);
      continue;
    }
    double p[kCorrelationRadii], x4[kCorrelationRadii];
    for (int k = 0; k < kCorrelationRadii; ++k) {
      const double x2 = x[k] * x[k];
      x4[k] = x2 * x2;
      p[k] = orders[0] - 1 == 1 ? x[k] : WholePower(x[k], orders[0] - 1);
    }
    for (std::size_t o = 0; o < nq; ++o) {
      double* s = sums.data() + o * kCorrelationRadii;
      for (int k = 0; k < kCorrelationRadii; ++k) {
        s[k] += p[k];
        p[k] *= x4[k];
      }
    }
  }
  for (int k = 0; k < kCorrelationRadii; ++k) logR[k] = 0.05 * k;
  for (std::size_t o = 0; o < nq; ++o) {
    const int q = orders[o];
    for (int k = 0; k < kCorrelationRadii; ++k)
      G[q][k] = std::log10(
          std::max(1e-8, std::pow(sums[o * kCorrelationRadii + k] / static_cast<double>(n), 1.0 / (q - 1))));
  }
  if (rows > 0) {
    m_Kept.version = m_nVersion;
    m_Kept.level = level;
    m_Kept.qFirst = qFirst;
    m_Kept.qLast = qLast;
    m_Kept.L = *L;
    std::copy(logR, logR + kLocRadii, m_Kept.logR);
    m_Kept.G.assign(static_cast<std::size_t>(rows) * kLocRadii, 0.0);
    m_Kept.written.assign(static_cast<std::size_t>(rows), 0);
    m_Kept.written[static_cast<std::size_t>(qLast + 1)] = 1;
    for (const int q : orders) m_Kept.written[static_cast<std::size_t>(q)] = q >= 0 && q < rows;
    for (int q = 0; q < rows; ++q)
      if (m_Kept.written[static_cast<std::size_t>(q)])
        std::copy(G[q], G[q] + kLocRadii, m_Kept.G.begin() + q * kLocRadii);
  }
  return static_cast<int>(n);
}

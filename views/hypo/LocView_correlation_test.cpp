// Neighbour counts of the correlation integrals against a count of every pair, and the
// curves against the document's own statistics.
#include "views/hypo/LocView_correlation.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "platform/testing/FakeDocumentHost.h"

namespace {

struct Points {
  std::vector<double> x, y, z;
  void Add(double a, double b, double c) {
    x.push_back(a);
    y.push_back(b);
    z.push_back(c);
  }
  int n() const { return static_cast<int>(x.size()); }
};

// Every pair measured: the first radius whose square is not below the squared distance.
std::vector<int> PairCounts(const Points& p) {
  double r2[kLocRadii];
  for (int k = 0; k < kLocRadii; ++k) {
    const double r = std::pow(10.0, 0.05 * k);
    r2[k] = r * r;
  }
  std::vector<int> hist(static_cast<std::size_t>(p.n()) * (kLocRadii + 1), 0);
  for (int a = 0; a < p.n(); ++a)
    for (int b = 0; b < p.n(); ++b) {
      if (a == b) continue;
      const double dx = p.x[a] - p.x[b], dy = p.y[a] - p.y[b], dz = p.z[a] - p.z[b];
      const double d2 = dx * dx + dy * dy + dz * dz;
      int k = 0;
      while (k < kLocRadii && r2[k] < d2) ++k;  // not a number: class 0
      ++hist[static_cast<std::size_t>(a) * (kLocRadii + 1) + k];
    }
  return hist;
}

std::vector<int> Grid(const Points& p) {
  std::vector<int> hist(static_cast<std::size_t>(p.n()) * (kLocRadii + 1), -1);
  LocNeighbourHistograms(p.x.data(), p.y.data(), p.z.data(), p.n(), hist.data());
  return hist;
}

// Clouds that give the grid its hard cases: distances exactly on the radii (a lattice of
// whole millimetres holds distances of 1, 10 and 100 mm), a cloud without thickness, a
// line, coincident points, points that are not numbers or lie at infinity, and a cloud
// large enough to run on several threads.
TEST(CorrelationCounts, EqualACountOfEveryPair) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<std::pair<std::string, Points>> clouds;
  {
    Points p;
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j)
        for (int k = 0; k <= 100; k += 10) p.Add(i, j, k);
    clouds.emplace_back("lattice", p);
  }
  {
    Points p;
    for (int i = 0; i < 1500; ++i) p.Add(25.0f * u(rng), 25.0f * u(rng), 0.0);
    clouds.emplace_back("flat", p);
  }
  {
    Points p;
    for (int i = 0; i < 500; ++i) p.Add(3.0, 4.0, 60.0f * u(rng));
    for (int i = 0; i < 30; ++i) p.Add(1.0, 1.0, 1.0);
    clouds.emplace_back("line and one point thirty times", p);
  }
  {
    Points p;
    for (int i = 0; i < 400; ++i) p.Add(20.0f * u(rng), 20.0f * u(rng), 40.0f * u(rng));
    p.Add(std::numeric_limits<double>::quiet_NaN(), 0, 0);
    p.Add(0, HUGE_VAL, 0);
    p.Add(0, HUGE_VAL, 0);
    clouds.emplace_back("not numbers and infinities", p);
  }
  {
    Points p;
    for (int i = 0; i < 4000; ++i) {
      float x, y;
      do {
        x = u(rng);
        y = u(rng);
      } while (x * x + y * y > 1);
      p.Add(25.0f * x, 25.0f * y, 50.0f * u(rng));
    }
    clouds.emplace_back("cylinder", p);
  }
  clouds.emplace_back("two points", Points{{0, 0}, {0, 0}, {0, 5}});
  for (const auto& [name, p] : clouds) {
    SCOPED_TRACE(name);
    const std::vector<int> want = PairCounts(p);
    for (const int threads : {1, 4}) {
      omp_set_num_threads(threads);
      const std::vector<int> got = Grid(p);
      std::size_t differ = 0;
      for (std::size_t i = 0; i < want.size(); ++i) differ += got[i] != want[i];
      EXPECT_EQ(differ, 0u) << threads << " thread(s)";
    }
  }
  omp_set_num_threads(1);
}

// Over a window that holds every event, the curves are the document's own, to the bit.
TEST(CorrelationCounts, CurvesAreTheDocumentStatistics) {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  CAEHypo& h = *doc.m_pHypo;
  h.m_nShape = 0;
  h.m_fDiameter = h.m_fSizeX = h.m_fSizeY = 50;
  h.m_fSizeZ = 100;
  h.m_nClassMask = 25;
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 2500; ++i) {
    // Most events near a plane, as a fault gathers them, the rest anywhere.
    const float x = 15 * u(rng), y = 15 * u(rng), z = 45 * u(rng);
    const float w = i % 4 ? 0.5f * u(rng) : 20 * u(rng);
    doc.AddEventEntry(x, y, 0.5f * z + w, 1, 0, 0, 0, i, static_cast<std::uint16_t>(5 + i % 10),
                      static_cast<std::uint32_t>(i), 1);
  }
  doc.m_fTimeStart = 0;
  doc.m_fTimeSpan = 3000;
  omp_set_num_threads(4);
  float Ld = 0, Lv = 0;
  double xd[kLocRadii], xv[kLocRadii], Gd[24][kLocRadii] = {}, Gv[24][kLocRadii] = {};
  int Kd = 0, Kv = 0;
  double t1 = 0, t2 = 3000;
  const int nd = doc.FractalDimension(&Ld, xd, Gd, &Kd, 2, 22, &t1, &t2, -1, 8, 0.5f);
  const int nv = LocCorrelationIntegrals(doc, 0, 3000, 8, 0.5f, &Lv, xv, Gv, &Kv, 2, 22);
  omp_set_num_threads(1);
  EXPECT_EQ(nv, 1750);  // seven in ten have 8 arrivals or more
  EXPECT_EQ(nd, nv);
  EXPECT_EQ(Kd, Kv);
  EXPECT_EQ(Ld, Lv);
  for (int k = 0; k < kLocRadii; ++k) {
    EXPECT_EQ(xd[k], xv[k]);
    for (int q = 2; q <= 23; q += q == 22 ? 1 : 4) EXPECT_EQ(Gd[q][k], Gv[q][k]) << q << " " << k;
  }
  // Fewer than ten events in the window: nothing.
  EXPECT_EQ(LocCorrelationIntegrals(doc, 100, 112, 8, 0.5f, &Lv, xv, Gv, &Kv, 2, 22), 0);
}

}  // namespace

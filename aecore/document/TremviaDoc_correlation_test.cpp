// Neighbour counts of the correlation integrals against a count of every pair.
#include "aecore/document/TremviaDoc_correlation.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
  double r2[kCorrelationRadii];
  for (int k = 0; k < kCorrelationRadii; ++k) {
    const double r = std::pow(10.0, 0.05 * k);
    r2[k] = r * r;
  }
  std::vector<int> hist(static_cast<std::size_t>(p.n()) * (kCorrelationRadii + 1), 0);
  for (int a = 0; a < p.n(); ++a)
    for (int b = 0; b < p.n(); ++b) {
      if (a == b) continue;
      const double dx = p.x[a] - p.x[b], dy = p.y[a] - p.y[b], dz = p.z[a] - p.z[b];
      const double d2 = dx * dx + dy * dy + dz * dz;
      int k = 0;
      while (k < kCorrelationRadii && r2[k] < d2) ++k;  // not a number: class 0
      ++hist[static_cast<std::size_t>(a) * (kCorrelationRadii + 1) + k];
    }
  return hist;
}

std::vector<int> Grid(const Points& p) {
  std::vector<int> hist(static_cast<std::size_t>(p.n()) * (kCorrelationRadii + 1), -1);
  NeighbourHistograms(p.x.data(), p.y.data(), p.z.data(), p.n(), hist.data());
  return hist;
}

// Clouds that give the counting its hard cases: distances exactly on the radii (a lattice
// of whole millimetres holds distances of 1, 10 and 100 mm), a cloud without thickness, a
// line, coincident points, points that are not numbers or lie at infinity, and a cloud
// large enough to run on several threads.
TEST(CorrelationCounts, EqualACountOfEveryPair) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1, 1);
  // Each hard case is built at a size: small ones are measured pair by pair, large ones
  // counted on the grid.
  const auto lattice = [](int rows) {
    Points p;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < 10; ++j)
        for (int k = 0; k <= 100; k += 10) p.Add(i, j, k);
    return p;
  };
  const auto flat = [&](int n) {
    Points p;
    for (int i = 0; i < n; ++i) p.Add(25.0f * u(rng), 25.0f * u(rng), 0.0);
    return p;
  };
  const auto lineAndPoint = [&](int n) {
    Points p;
    for (int i = 0; i < n; ++i) p.Add(3.0, 4.0, 60.0f * u(rng));
    for (int i = 0; i < 30; ++i) p.Add(1.0, 1.0, 1.0);
    return p;
  };
  const auto notNumbers = [&](int n) {
    Points p;
    for (int i = 0; i < n; ++i) p.Add(20.0f * u(rng), 20.0f * u(rng), 40.0f * u(rng));
    p.Add(std::numeric_limits<double>::quiet_NaN(), 0, 0);
    p.Add(0, HUGE_VAL, 0);
    p.Add(0, HUGE_VAL, 0);
    return p;
  };
  std::vector<std::pair<std::string, Points>> clouds;
  clouds.emplace_back("lattice", lattice(10));
  clouds.emplace_back("flat", flat(1500));
  clouds.emplace_back("line and one point thirty times", lineAndPoint(500));
  clouds.emplace_back("not numbers and infinities", notNumbers(400));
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
  {
    // A laboratory fault: most points in a zone 2 mm thick, a third of them packed into
    // two nuclei half a millimetre across (distances well inside the first radius), the
    // rest through the specimen.
    Points p;
    for (int i = 0; i < 4000; ++i) {
      const int kind = i % 10;
      if (kind == 0)
        p.Add(25.0f * u(rng), 25.0f * u(rng), 50.0f * u(rng));
      else if (kind <= 3)
        p.Add((kind == 1 ? 5.0 : -8.0) + 0.25f * u(rng), 0.25f * u(rng), 0.25f * u(rng));
      else
        p.Add(20.0f * u(rng), u(rng), 45.0f * u(rng));
    }
    clouds.emplace_back("thin fault zone with dense nuclei", p);
  }
  clouds.emplace_back("two points", Points{{0, 0}, {0, 0}, {0, 5}});
  clouds.emplace_back("lattice on the grid", lattice(20));
  clouds.emplace_back("flat on the grid", flat(3000));
  clouds.emplace_back("line and one point thirty times on the grid", lineAndPoint(2000));
  clouds.emplace_back("not numbers and infinities on the grid", notNumbers(2000));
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
    // Counted a few cells at a time, as a page counts a long list between its events.
    std::vector<int> parts(want.size(), -1);
    NeighbourCount count;
    count.Begin(p.x.data(), p.y.data(), p.z.data(), p.n(), parts.data());
    int runs = 1;
    while (!count.Run(300)) {
      EXPECT_LT(count.Progress(), 1.0);
      ++runs;
    }
    EXPECT_EQ(count.Progress(), 1.0);
    if (p.n() >= 3000) {
      EXPECT_GE(runs, 8);
    }
    EXPECT_TRUE(parts == want);
  }
  omp_set_num_threads(1);
}

}  // namespace

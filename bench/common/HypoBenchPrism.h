// The experiment the Hypo page benchmarks draw: a 50 x 50 x 100 mm prism with
// 16 sensors, started on 2026-01-01, every event selected whatever its arrivals; the
// events scattered through the cylinder 50 mm across and 100 mm long inside it; and the
// direct pair count their correlation curves are checked against.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "aecore/catalogue/AEEventEntry.h"
#include "aecore/catalogue/AEHypo.h"

namespace tv_bench {

inline void SetUpBenchPrism(CAEHypo& h) {
  h.m_nShape = 0;
  h.m_fDiameter = h.m_fSizeX = h.m_fSizeY = 50;
  h.m_fSizeZ = 100;
  h.m_nSensors = 16;
  h.m_strTitle = "Benchmark";
  h.m_tmStart.tm_year = 126;
  h.m_tmStart.tm_mday = 1;
  h.m_tmRef = h.m_tmStart;
  h.m_nMinArrivals = 0;
  h.m_fHypoScale = 20;
}

struct BenchPoint {
  float x, y, z;
};

// A point uniform through the cylinder: x and y drawn until they fall within its circle,
// then z along its axis. The benchmarks draw what else an event needs from the same
// generator after it, so the order of the draws fixes the events of a seed.
inline BenchPoint ScatterInCylinder(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1, 1);
  float x, y;
  do {
    x = 25 * u(rng);
    y = 25 * u(rng);
  } while (x * x + y * y > 625);
  return {x, y, 50 * u(rng)};
}

// A point of a laboratory fault in the same cylinder: one in ten anywhere in it, the rest
// in a zone 2 mm thick about a plane through its centre (strike 30, dip 60), half of those
// in five nuclei, discs 1.5 mm in radius across the zone's thickness.
inline BenchPoint ScatterInFault(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1, 1);
  std::uniform_int_distribution<int> pick(0, 19);
  const int kind = pick(rng);
  if (kind < 2) return ScatterInCylinder(rng);
  // The plane's two directions along it and its normal.
  const double s = 30 * M_PI / 180, d = 60 * M_PI / 180;
  const double along[3] = {std::sin(s), std::cos(s), 0};
  const double down[3] = {std::cos(s) * std::cos(d), -std::sin(s) * std::cos(d), -std::sin(d)};
  const double normal[3] = {along[1] * down[2] - along[2] * down[1],
                            along[2] * down[0] - along[0] * down[2],
                            along[0] * down[1] - along[1] * down[0]};
  // Nucleus centres, in the plane's own coordinates (mm along strike, mm down dip).
  static constexpr double kNuclei[5][2] = {{-12, 8}, {3, -20}, {10, 15}, {-4, 30}, {15, -30}};
  for (;;) {
    double a, b;
    if (kind < 11) {
      a = 40 * u(rng);
      b = 55 * u(rng);
    } else {
      const double* c = kNuclei[kind % 5];
      double p, q;
      do {
        p = u(rng);
        q = u(rng);
      } while (p * p + q * q > 1);
      a = c[0] + 1.5 * p;
      b = c[1] + 1.5 * q;
    }
    const double w = u(rng);
    double at[3];
    for (int i = 0; i < 3; ++i) at[i] = a * along[i] + b * down[i] + w * normal[i];
    if (at[0] * at[0] + at[1] * at[1] <= 625 && std::fabs(at[2]) <= 50)
      return {static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
  }
}

// The correlation curves of the page's type 15 hold log10 C(r) at 41 radii r = 10^(0.05 k)
// mm, k = 0 .. 40.
constexpr int kCorrelationRadii = 41;

// The largest difference between `curve`, the page's q = 2 correlation curve of `events`
// (every event in the window), and one counted directly over every pair: the mean over
// the events of the share of the others within each radius.
inline double WorstPairCountDifference(const AEEventList& events, const double* curve) {
  const int n = static_cast<int>(events.size());
  double r2[kCorrelationRadii];
  for (int k = 0; k < kCorrelationRadii; ++k)
    r2[k] = std::pow(10.0, 0.05 * k) * std::pow(10.0, 0.05 * k);
  std::vector<double> sum(kCorrelationRadii, 0.0);
  for (int a = 0; a < n; ++a) {
    int count[kCorrelationRadii + 1] = {};
    for (int b = 0; b < n; ++b) {
      if (a == b) continue;
      const double dx = double(events[a]->x) - events[b]->x,
                   dy = double(events[a]->y) - events[b]->y,
                   dz = double(events[a]->z) - events[b]->z;
      const double d2 = dx * dx + dy * dy + dz * dz;
      int k = 0;
      while (k < kCorrelationRadii && r2[k] < d2) ++k;
      ++count[k];
    }
    int c = 0;
    for (int k = 0; k < kCorrelationRadii; ++k) sum[k] += (c += count[k]) / (n - 1.0);
  }
  double worst = 0;
  for (int k = 0; k < kCorrelationRadii; ++k)
    worst = std::max(worst, std::fabs(curve[k] - std::log10(std::max(1e-8, sum[k] / n))));
  return worst;
}

}  // namespace tv_bench

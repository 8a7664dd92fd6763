// Test data of the bounded fits: the decay model y = a exp(-b t) + c in boxes whose optimum
// scipy's bounded solver reaches from every start of the table (the corners of the box,
// starts with some coordinates on a bound, starts inside), made by
// tools/numerics_nlsq/make_bound_starts.py. Read by the tests of both precisions. The second
// table (nlsq_bound_release.txt) holds fits that free a variable near a point where the
// model's parameters are nearly collinear.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nmltest {

struct BoundStartsCase {
  std::string name;
  std::vector<double> t, y, lower, upper, params;
  double rss = 0.0;
  std::vector<std::vector<double>> starts;
};

inline std::vector<BoundStartsCase> LoadBoundStarts(
    const std::string& table = "nlsq_bound_starts.txt") {
  std::ifstream in(TV_SOURCE_DIR "/numerics/testdata/" + table);
  std::vector<BoundStartsCase> cases;
  for (std::string line; std::getline(in, line);) {
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    if (key == "case") {
      cases.emplace_back();
      ss >> cases.back().name;
      continue;
    }
    if (cases.empty() || key.empty() || key[0] == '#') continue;
    BoundStartsCase& c = cases.back();
    std::vector<double> v;
    for (double a; ss >> a;) v.push_back(a);
    if (key == "x") c.t = v;
    if (key == "y") c.y = v;
    if (key == "lower") c.lower = v;
    if (key == "upper") c.upper = v;
    if (key == "params") c.params = v;
    if (key == "rss") c.rss = v.at(0);
    if (key == "start") c.starts.push_back(v);
  }
  return cases;
}

// The case with its observations (and the box and starts of a and c) scaled by `s`: the
// model is linear in a and c, so the optimum becomes (s a, b, s c) and its sum of squares
// s^2 times the table's. The fits must not care: the gradient shrinks with the data.
inline BoundStartsCase Scaled(const BoundStartsCase& c, double s) {
  BoundStartsCase out = c;
  for (double& v : out.y) v *= s;
  for (auto* v : {&out.lower, &out.upper, &out.params}) (*v)[0] *= s, (*v)[2] *= s;
  for (auto& v : out.starts) v[0] *= s, v[2] *= s;
  out.rss *= s * s;
  return out;
}

// True when a fit ended at the case's optimum: its sum of squares no more than `rtol`
// above the optimum's and every parameter within `ptol` (relative, absolute below 1).
template <class T>
bool AtBoundStartsOptimum(const BoundStartsCase& c, const T* x, double rss, double rtol,
                          double ptol) {
  if (!(rss <= c.rss * (1 + rtol))) return false;
  for (std::size_t j = 0; j < c.params.size(); ++j) {
    const double scale = c.params[j] < -1 || c.params[j] > 1 ? c.params[j] : 1.0;
    if (!(std::abs((x[j] - c.params[j]) / scale) <= ptol)) return false;
  }
  return true;
}

// f = (x0 + x1 - 1, -x0 + x1 - 1) with x1 on its upper bound 0 and x0 free at 0: F is
// orthogonal to x0's column, so the free gradient and the free step are exactly 0, and x1's
// gradient (-2) points out of the box. With its Jacobian, rows of n.
template <class T>
void ZeroStepResiduals(int, int, T x[], T f[]) {
  f[0] = x[0] + x[1] - 1;
  f[1] = -x[0] + x[1] - 1;
}
template <class T>
void ZeroStepJacobian(int, int, T*, T j[], int) {
  j[0] = 1;
  j[1] = 1;
  j[2] = -1;
  j[3] = 1;
}

}  // namespace nmltest

// Sweeps the failure-time fit over held-out histories and counts the predictions whose
// interval leaves the truth out, and those refused, by kind of history:
//  - the classic law E(t) = A - B (tc - t)^alpha (A = 1, tc = 100, B = r 100^-alpha), which
//    the fit's own law does not make: whole, or after a quiet start (nothing released before
//    tq, 30-40 % of the span) whose first event brings what the law released before, or
//    whose energy is counted from the first event (the earlier release missing from every
//    value); noise-free and with 3 % noise on every later increment; 300 times up to t = 90
//    (10 % of tc before failure), and whole histories up to t = 75, where the failure lies
//    well beyond the data;
//  - the complex log-periodic law with random amplitude, phase, c, alpha and omega after a
//    quiet start whose first event brings the earlier release, with 3 % noise at 300 times
//    and noise-free at 250 times, up to t = 90.
//   ttf_coverage [histories per kind (default 20)] [simulations (default 0: single fits only)]
// A single fit's interval is its half-width, the simulations' two SD.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/numerics/KZ_ModelFunctions.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/series/KZ_PointProc_CPB.h"

namespace {

std::vector<double> Classic(const std::vector<double>& T, double alfa, double r, double tq,
                            bool quiet, bool fromFirst, double s, unsigned seed) {
  const auto F = [&](double t) { return 1.0 - r * std::pow((100.0 - t) / 100.0, alfa); };
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  double counted = quiet && fromFirst ? F(tq) : 0.0, e = 0.0;
  bool started = false;
  std::vector<double> E;
  for (const double t : T) {
    if (!quiet || t >= tq) {
      const double now = F(t);
      e += (now - counted) * (started ? std::exp(s * N(rng) - s * s / 2) : 1.0);
      started = true;
      counted = now;
    }
    E.push_back(e);
  }
  return E;
}

// Empty where the law's oscillation makes E fall (no energy history).
std::vector<double> LogPeriodic(const std::vector<double>& T, const double law[5], double tq,
                                double s, unsigned seed) {
  std::vector<double> clean;
  for (const double t : T) {
    double p[6] = {(100.0 - t) / 100.0, law[0], law[1], law[2], law[3], law[4]};
    clean.push_back(t < tq ? 0.0 : KZ_LogPeriodicModelC(p));
  }
  if (std::adjacent_find(clean.begin() + 1, clean.end(), std::greater<double>()) != clean.end())
    return {};
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  std::vector<double> E = clean;
  for (std::size_t i = 1; i < E.size(); ++i)
    if (clean[i - 1] > 0.0)
      E[i] = E[i - 1] + (clean[i] - clean[i - 1]) * std::exp(s * N(rng) - s * s / 2);
  return E;
}

}  // namespace

int main(int argc, char** argv) {
  const int per = argc > 1 ? std::atoi(argv[1]) : 20;
  const int nMC = argc > 2 ? std::atoi(argv[2]) : 0;
  const struct {
    const char* name;
    bool periodic, quiet, fromFirst;
    double s, end;
    int n;
  } kinds[] = {{"classic whole, noise-free", false, false, false, 0.0, 90.0, 300},
               {"classic whole, 3 %", false, false, false, 0.03, 90.0, 300},
               {"classic whole to 75, noise-free", false, false, false, 0.0, 75.0, 300},
               {"classic whole to 75, 3 %", false, false, false, 0.03, 75.0, 300},
               {"classic quiet, first carries, noise-free", false, true, false, 0.0, 90.0, 300},
               {"classic quiet, first carries, 3 %", false, true, false, 0.03, 90.0, 300},
               {"classic quiet, from first, noise-free", false, true, true, 0.0, 90.0, 300},
               {"classic quiet, from first, 3 %", false, true, true, 0.03, 90.0, 300},
               {"log-periodic quiet, 3 %, 300 times", true, true, false, 0.03, 90.0, 300},
               {"log-periodic quiet, noise-free, 250", true, true, false, 0.0, 90.0, 250}};
  int allHist = 0, allPred = 0, allOut = 0, allNone = 0;
  std::printf("%-42s %5s %5s %5s %5s\n", "kind", "hist", "pred", "out", "none");
  for (const auto& kind : kinds) {
    std::mt19937 draw(1234u + static_cast<unsigned>(&kind - kinds));
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<double> T;
    for (int i = 0; i < kind.n; ++i) T.push_back(kind.end * i / (kind.n - 1));
    int pred = 0, out = 0, none = 0, hist = 0;
    for (int j = 0; hist < per && j < 50 * per; ++j) {
      std::vector<double> E;
      std::string what;
      if (kind.periodic) {
        const double ro = 0.02 + 0.06 * U(draw), phase = 6.283185307179586 * U(draw);
        const double law[5] = {ro * std::cos(phase), ro * std::sin(phase),
                               -10.0 + 7.0 * U(draw), 0.3 + 0.45 * U(draw),
                               3.0 + 4.0 * U(draw)};
        const double tq = 30.0 + 10.0 * U(draw);
        E = LogPeriodic(T, law, tq, kind.s, 500u + j);
        char text[160];
        std::snprintf(text, sizeof text, "a=%.3f b=%.3f c=%.2f alfa=%.3f omg=%.2f tq=%.1f",
                      law[0], law[1], law[2], law[3], law[4], tq);
        what = text;
      } else {
        const double alfa = 0.3 + 0.45 * U(draw), r = 0.5 + 0.45 * U(draw),
                     tq = 30 + 10 * U(draw);
        E = Classic(T, alfa, r, tq, kind.quiet, kind.fromFirst, kind.s, 500u + j);
        char text[120];
        std::snprintf(text, sizeof text, "alfa=%.3f r=%.3f tq=%.1f", alfa, r, tq);
        what = text;
      }
      if (E.empty()) continue;
      ++hist;
      std::vector<double> t = T;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj table;
      if (nMC > 0)
        cpb.FitRGS(t.data(), E.data(), kind.n, kind.end, &table, nMC, -1.0f);
      else
        cpb.FitNGS(t.data(), E.data(), kind.n, kind.end, &table);
      if (!cpb.EnoughFits()) {
        ++none;
        std::printf("  none  %s: %s\n", what.c_str(), table.m_strHeader[1].c_str());
        continue;
      }
      ++pred;
      const double k = nMC > 0 ? 2.0 : 1.0;
      if (std::fabs(cpb.m_fTc - 100.0) > k * cpb.m_fTcError) {
        ++out;
        std::printf("  OUT   %s: tc %.2f (%.2f)\n", what.c_str(), cpb.m_fTc, cpb.m_fTcError);
      }
    }
    std::printf("%-42s %5d %5d %5d %5d\n", kind.name, hist, pred, out, none);
    allHist += hist;
    allPred += pred;
    allOut += out;
    allNone += none;
  }
  std::printf("%-42s %5d %5d %5d %5d\n", "all", allHist, allPred, allOut, allNone);
  return 0;
}

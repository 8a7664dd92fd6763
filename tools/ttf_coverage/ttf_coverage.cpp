// Sweeps the failure-time fit over held-out histories of the classic law
// E(t) = A - B (tc - t)^alpha (A = 1, tc = 100, B = r 100^-alpha), which the fit's own law
// does not make, and counts the predictions whose interval leaves the truth out.
//   ttf_coverage [histories per kind (default 20)] [simulations (default 0: single fits only)]
// Kinds: the whole history or a quiet start (nothing released before tq, 30-40 % of the
// span) whose first event brings what the law released before, or whose energy is counted
// from the first event (the earlier release missing from every value); noise-free and with
// 3 % noise on every later increment. 300 times up to t = 90 (10 % of tc before failure).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/series/KZ_MultiVarObj.h"
#include "base/series/KZ_PointProc_CPB.h"

namespace {

std::vector<double> Classic(double alfa, double r, double tq, bool quiet, bool fromFirst,
                            double s, unsigned seed) {
  const auto F = [&](double t) { return 1.0 - r * std::pow((100.0 - t) / 100.0, alfa); };
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  double counted = quiet && fromFirst ? F(tq) : 0.0, e = 0.0;
  bool started = false;
  std::vector<double> E;
  for (int i = 0; i < 300; ++i) {
    const double t = 90.0 * i / 299;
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

}  // namespace

int main(int argc, char** argv) {
  const int per = argc > 1 ? std::atoi(argv[1]) : 20;
  const int nMC = argc > 2 ? std::atoi(argv[2]) : 0;
  const struct {
    const char* name;
    bool quiet, fromFirst;
    double s;
  } kinds[] = {{"whole, noise-free", false, false, 0.0},
               {"whole, 3 % noise", false, false, 0.03},
               {"quiet start, first event carries, noise-free", true, false, 0.0},
               {"quiet start, first event carries, 3 %", true, false, 0.03},
               {"quiet start, counted from first, noise-free", true, true, 0.0},
               {"quiet start, counted from first, 3 %", true, true, 0.03}};
  std::vector<double> T;
  for (int i = 0; i < 300; ++i) T.push_back(90.0 * i / 299);
  int allPred = 0, allOut = 0, allNone = 0;
  std::printf("%-46s %5s %5s %5s %5s\n", "kind", "hist", "pred", "out", "none");
  for (const auto& kind : kinds) {
    std::mt19937 draw(1234u + static_cast<unsigned>(&kind - kinds));
    std::uniform_real_distribution<double> U(0.0, 1.0);
    int pred = 0, out = 0, none = 0;
    for (int j = 0; j < per; ++j) {
      const double alfa = 0.3 + 0.45 * U(draw), r = 0.5 + 0.45 * U(draw), tq = 30 + 10 * U(draw);
      std::vector<double> E = Classic(alfa, r, tq, kind.quiet, kind.fromFirst, kind.s, 500u + j);
      std::vector<double> t = T;
      KZ_PointProc_CPB cpb;
      KZ_MultiVarObj table;
      if (nMC > 0)
        cpb.FitRGS(t.data(), E.data(), 300, 90.0, &table, nMC, -1.0f);
      else
        cpb.FitNGS(t.data(), E.data(), 300, 90.0, &table);
      if (!cpb.EnoughFits()) {
        ++none;
        std::printf("  none  alfa=%.3f r=%.3f tq=%.1f: %s\n", alfa, r, tq,
                    table.m_strHeader[1].c_str());
        continue;
      }
      ++pred;
      const double k = nMC > 0 ? 2.0 : 1.0;
      if (std::fabs(cpb.m_fTc - 100.0) > k * cpb.m_fTcError) {
        ++out;
        std::printf("  OUT   alfa=%.3f r=%.3f tq=%.1f: tc %.2f (%.2f)\n", alfa, r, tq, cpb.m_fTc,
                    cpb.m_fTcError);
      }
    }
    std::printf("%-46s %5d %5d %5d %5d\n", kind.name, per, pred, out, none);
    allPred += pred;
    allOut += out;
    allNone += none;
  }
  std::printf("%-46s %5d %5d %5d %5d\n", "all", per * 6, allPred, allOut, allNone);
  return 0;
}

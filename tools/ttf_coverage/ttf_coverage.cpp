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
//    and noise-free at 250 times, up to t = 90;
//  - histories with no failure at all, where every prediction is a false alarm: steady
//    Poisson catalogues (300 events at a constant rate up to t = 90, energies all alike or
//    drawn from a power law), ramps whose energy rate grows at a constant acceleration
//    (from nothing or from a steady rate; 3 % noise on every increment) or catalogues whose
//    event rate grows so, exponentials E = exp(t / tau) with 3 % noise, and exponentials
//    E = 100 (exp(k t / T) - 1) (k 2-8, T the span) with 0.5-2 % noise.
//   ttf_coverage [histories per kind (default 20)] [simulations (default 0: single fits only)]
//                [only the kinds whose name holds this text]
// A single fit's interval is its half-width, the simulations' two SD; "out" counts the
// predictions whose interval leaves the truth out, and every prediction where there is none.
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

// 300 event times of a Poisson process up to `end` whose rate grows as 1 + a t (a = 0:
// steady), and the cumulative energy of events alike (`pareto` 0) or of Pareto energies
// with that exponent.
void Poisson(double end, double a, double pareto, unsigned seed, std::vector<double>* T,
             std::vector<double>* E) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  T->clear();
  const double all = end + a * end * end / 2;  // the rate's integral up to `end`
  for (int i = 0; i < 300; ++i) {
    const double u = all * U(rng);
    T->push_back(a > 0.0 ? (std::sqrt(1.0 + 2.0 * a * u) - 1.0) / a : u);
  }
  std::sort(T->begin(), T->end());
  E->clear();
  double e = 0.0;
  for (int i = 0; i < 300; ++i) {
    e += pareto > 0.0 ? std::pow(1.0 - U(rng), -1.0 / pareto) : 1.0;
    E->push_back(e);
  }
}

// E(t) = g(t) sampled at T, each increment after the first times exp(s N(0,1) - s^2/2).
std::vector<double> Noisy(const std::vector<double>& T, const std::function<double(double)>& g,
                          double s, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  std::vector<double> E = {g(T[0])};
  for (std::size_t i = 1; i < T.size(); ++i)
    E.push_back(E.back() + (g(T[i]) - g(T[i - 1])) * std::exp(s * N(rng) - s * s / 2));
  return E;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is found: a sweep is long
  const int per = argc > 1 ? std::atoi(argv[1]) : 20;
  const int nMC = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::string only = argc > 3 ? argv[3] : "";
  enum Family { kClassic, kPeriodic, kPoisson, kRamp, kExponential, kExponentialK };
  const struct {
    const char* name;
    Family family;
    bool quiet, fromFirst;
    double s, end;
    int n;
  } kinds[] = {{"classic whole, noise-free", kClassic, false, false, 0.0, 90.0, 300},
               {"classic whole, 3 %", kClassic, false, false, 0.03, 90.0, 300},
               {"classic whole to 75, noise-free", kClassic, false, false, 0.0, 75.0, 300},
               {"classic whole to 75, 3 %", kClassic, false, false, 0.03, 75.0, 300},
               {"classic quiet, first carries, noise-free", kClassic, true, false, 0.0, 90.0, 300},
               {"classic quiet, first carries, 3 %", kClassic, true, false, 0.03, 90.0, 300},
               {"classic quiet, from first, noise-free", kClassic, true, true, 0.0, 90.0, 300},
               {"classic quiet, from first, 3 %", kClassic, true, true, 0.03, 90.0, 300},
               {"log-periodic quiet, 3 %, 300 times", kPeriodic, true, false, 0.03, 90.0, 300},
               {"log-periodic quiet, noise-free, 250", kPeriodic, true, false, 0.0, 90.0, 250},
               {"no failure: Poisson catalogue", kPoisson, false, false, 0.0, 90.0, 300},
               {"no failure: constant acceleration, 3 %", kRamp, false, false, 0.03, 90.0, 300},
               {"no failure: exponential, 3 %", kExponential, false, false, 0.03, 90.0, 300},
               {"no failure: exponential 100(e^kt/T - 1), 0.5-2 %", kExponentialK, false, false,
                0.02, 90.0, 300}};
  int allHist = 0, allPred = 0, allOut = 0, allNone = 0;
  std::printf("%-42s %5s %5s %5s %5s\n", "kind", "hist", "pred", "out", "none");
  for (const auto& kind : kinds) {
    if (std::string(kind.name).find(only) == std::string::npos) continue;
    std::mt19937 draw(1234u + static_cast<unsigned>(&kind - kinds));
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<double> T;
    for (int i = 0; i < kind.n; ++i) T.push_back(kind.end * i / (kind.n - 1));
    int pred = 0, out = 0, none = 0, hist = 0;
    for (int j = 0; hist < per && j < 50 * per; ++j) {
      std::vector<double> E;
      std::string what;
      const bool failure = kind.family == kClassic || kind.family == kPeriodic;
      if (kind.family == kPoisson) {
        // Half the catalogues count events, half sum Pareto energies (exponent 0.6-2.5: the
        // energies of magnitudes with a b-value of 1 have 0.67).
        const double pareto = j % 2 ? 0.6 + 1.9 * U(draw) : 0.0;
        Poisson(kind.end, 0.0, pareto, 500u + j, &T, &E);
        char text[80];
        std::snprintf(text, sizeof text, "Poisson, pareto=%.2f seed %u", pareto, 500u + j);
        what = text;
      } else if (kind.family == kRamp) {
        // The energy's rate v + a t, from nothing (v = 0) or from a steady rate (v = 1, 1 + 90 a
        // times faster at the end; a 0.01-1), or a catalogue whose event rate grows so.
        const double a = std::pow(10.0, -2.0 + 2.0 * U(draw)), v = j % 3 == 1 ? 1.0 : 0.0;
        char text[80];
        if (j % 3 == 2) {
          Poisson(kind.end, a, 0.6 + 1.9 * U(draw), 500u + j, &T, &E);
          std::snprintf(text, sizeof text, "catalogue of rate 1 + a t, a=%.4f", a);
        } else {
          for (int i = 0; i < kind.n; ++i) T[i] = kind.end * i / (kind.n - 1);
          E = Noisy(T, [a, v](double t) { return v * t + a * t * t / 2; }, kind.s, 500u + j);
          std::snprintf(text, sizeof text, "ramp v=%g a=%.4f", v, a);
        }
      } else if (kind.family == kExponential) {
        const double tau = kind.end * (0.1 + 0.9 * U(draw));
        E = Noisy(T, [tau](double t) { return std::exp(t / tau); }, kind.s, 500u + j);
        char text[80];
        std::snprintf(text, sizeof text, "exponential tau=%.2f", tau);
        what = text;
      } else if (kind.family == kExponentialK) {
        const double k = 2.0 + 6.0 * U(draw), s = 0.005 + (kind.s - 0.005) * U(draw);
        const double span = kind.end;
        E = Noisy(T, [k, span](double t) { return 100.0 * (std::exp(k * t / span) - 1.0); }, s,
                  500u + j);
        char text[80];
        std::snprintf(text, sizeof text, "exponential k=%.2f noise %.2f %%", k, 100.0 * s);
        what = text;
      } else if (kind.family == kPeriodic) {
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
      const bool outside = !failure || std::fabs(cpb.m_fTc - 100.0) > k * cpb.m_fTcError;
      if (outside) ++out;
      std::printf("  %s %s: tc %.2f (%.2f); %s\n", outside ? "OUT  " : "held ", what.c_str(),
                  cpb.m_fTc, cpb.m_fTcError, table.m_strHeader[1].c_str());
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

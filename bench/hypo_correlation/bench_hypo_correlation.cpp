// Times an update and repaint of the Hypo page's correlation integrals ("C(r)-r", plot
// type 15) of 100,000 events in a cylinder 50 mm across and 100 mm long, on one thread
// and on eight, for two clouds: events spread evenly through the cylinder, and events
// gathered like a laboratory fault's (nine in ten within a zone 2 mm thick, half of those
// in five nuclei 1.5 mm in radius). Goals, for each cloud: one thread under 10 s, eight
// threads under 1.5 s. Each time is the median of three repetitions run interleaved with
// the other cloud and thread count.
//
// The counts stay exact: every event's neighbour count at each of the 41 radii. Checks of
// each cloud at 100,000 events: the neighbour counts of 64 events drawn at random equal
// a direct count of their pairs with every other event; the page's q = 2 curve equals
// the mean share of neighbours summed plainly over all the counts; and the page's curves
// on each thread count equal the document's own fractal-dimension statistics over the
// same events (the same counting: this checks that the page and the document take the
// same events and that the thread count changes nothing). At 10,000 events the q = 2
// curve of each cloud equals a direct count of every pair. A goal line says met only when
// its time is under the limit and the checks of its cloud passed; the program exits 0
// exactly when every check passed and every goal line says met.
//
// No goal is set on how the time grows with the number of events: a pair whose distance
// lies within about one event spacing of a radius must be measured on its own, and in
// this specimen most pairs do, so an exact count cannot grow much slower than the number
// of pairs at these sizes.
//
//   bench_hypo_correlation [benchmark options]
#include <benchmark/benchmark.h>
#include <omp.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_correlation.h"
#include "common/HypoBenchPrism.h"
#include "common/RatioReporter.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "views/hypo/LocView.h"

namespace {

constexpr int kRadii = tv_bench::kCorrelationRadii;
constexpr int kThreadCounts[2] = {1, 8};
constexpr int kRows[7] = {2, 6, 10, 14, 18, 22, 23};
constexpr const char* kCloudNames[2] = {"an even cloud", "a fault's cloud"};

struct Page {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CLocView view;

  // `events` events spread evenly (cloud 0) or gathered like a fault's (cloud 1).
  Page(int events, int cloud) {
    CAEHypo& h = *doc.m_pHypo;
    tv_bench::SetUpBenchPrism(h);
    h.m_nPlotType = 15;
    doc.m_fTimeSpan = events;
    std::mt19937 rng(7);
    std::exponential_distribution<float> gr(2.3f);
    for (int i = 0; i < events; ++i) {
      const tv_bench::BenchPoint p =
          cloud == 0 ? tv_bench::ScatterInCylinder(rng) : tv_bench::ScatterInFault(rng);
      doc.AddEventEntry(p.x, p.y, p.z, gr(rng), 0, 0, 0, i, 12, static_cast<std::uint32_t>(i), 1);
    }
    view.SetData(&doc);
    view.resize(1280, 900);
    view.OnInitialUpdate();
  }

  // An update and the paint that renders the page picture at screen resolution.
  void Draw() {
    view.OnUpdate(nullptr, HINT_LOC, nullptr);
    benchmark::DoNotOptimize(view.BackingImage().constBits());
  }

  // The curves of the last drawing: the rows of q = 2, 6, .., 22 and the single-link
  // row 23, 41 values each.
  std::vector<double> Curves() const {
    std::vector<double> out;
    for (const int q : kRows)
      out.insert(out.end(), view.m_pCurveBufB.begin() + q * kRadii,
                 view.m_pCurveBufB.begin() + (q + 1) * kRadii);
    return out;
  }
};

Page* g_large[2] = {nullptr, nullptr};

void BM_CorrelationRadius100k(benchmark::State& state) {
  Page& page = *g_large[state.range(0)];
  omp_set_num_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) page.Draw();
}
BENCHMARK(BM_CorrelationRadius100k)
    ->ArgNames({"cloud", "threads"})
    ->ArgsProduct({{0, 1}, {kThreadCounts[0], kThreadCounts[1]}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

std::string Name(int cloud) { return kCloudNames[cloud]; }

// The page's curves on `threads` threads against the document's statistics over the same
// events; both count from the window's start, and the window holds every event.
bool CheckAgainstDocument(Page& page, int cloud, int threads, const std::vector<double>& reference) {
  omp_set_num_threads(threads);
  page.Draw();
  const std::vector<double> curves = page.Curves();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < curves.size(); ++i) differ += curves[i] != reference[i];
  const bool ok = !reference.empty() && curves.size() == reference.size() && differ == 0;
  tv_bench::Check(ok,
                  "type 15 curves of " + Name(cloud) + " on " + std::to_string(threads) +
                      " thread(s) equal the document's statistics at 100,000 events",
                  reference.empty() ? "the document did not take all the events"
                                    : std::to_string(differ) + " of " +
                                          std::to_string(curves.size()) + " values differ");
  return ok;
}

std::vector<double> DocumentCurves(Page& page) {
  CTremviaDoc& doc = page.doc;
  float L = 0;
  double logR[kRadii], G[24][kRadii];
  int nR = 0;
  double t1 = doc.m_fTimeStart, t2 = t1 + doc.m_fTimeSpan;
  omp_set_num_threads(8);
  const int n = doc.FractalDimension(&L, logR, G, &nR, 2, 22, &t1, &t2, 0, 0, 0.5f);
  if (n != static_cast<int>(doc.m_EventList.size())) return {};
  std::vector<double> out;
  for (const int q : kRows) out.insert(out.end(), G[q], G[q] + kRadii);
  return out;
}

// The neighbour counts of 100,000 events: those of 64 events drawn at random against a
// direct count of their pairs with every other event (the radius classes as the page
// defines them: a squared distance in (r_{k-1}^2, r_k^2]), and the page's q = 2 curve
// against the mean share of neighbours within each radius summed plainly over all the
// counts.
bool CheckSampledPairs(Page& page, int cloud) {
  const AEEventList& events = page.doc.m_EventList;
  const int n = static_cast<int>(events.size());
  std::vector<double> x(n), y(n), z(n);
  for (int i = 0; i < n; ++i) {
    x[i] = events[i]->x;
    y[i] = events[i]->y;
    z[i] = events[i]->z;
  }
  constexpr int kBins = kRadii + 1;
  std::vector<int> hist(static_cast<std::size_t>(n) * kBins);
  omp_set_num_threads(8);
  NeighbourHistograms(x.data(), y.data(), z.data(), n, hist.data());

  double r2[kRadii];
  for (int k = 0; k < kRadii; ++k) r2[k] = std::pow(10.0, 0.05 * k) * std::pow(10.0, 0.05 * k);
  std::mt19937 rng(11 + cloud);
  std::uniform_int_distribution<int> pick(0, n - 1);
  int rowsDiffer = 0;
  for (int s = 0; s < 64; ++s) {
    const int a = pick(rng);
    int count[kBins] = {};
    for (int b = 0; b < n; ++b) {
      if (b == a) continue;
      const double dx = x[a] - x[b], dy = y[a] - y[b], dz = z[a] - z[b];
      const double d2 = dx * dx + dy * dy + dz * dz;
      int k = 0;
      while (k < kRadii && r2[k] < d2) ++k;
      ++count[k];
    }
    rowsDiffer += !std::equal(count, count + kBins, hist.begin() + std::ptrdiff_t(a) * kBins);
  }
  const bool rowsOk = rowsDiffer == 0;
  tv_bench::Check(rowsOk,
                  "neighbour counts of 64 events drawn from " + Name(cloud) +
                      " of 100,000 equal a direct count of their pairs",
                  std::to_string(rowsDiffer) + " of 64 events differ");

  omp_set_num_threads(8);
  page.Draw();
  double worst = 0;
  for (int k = 0; k < kRadii; ++k) {
    double share = 0;
    for (int a = 0; a < n; ++a) {
      int within = 0;
      for (int j = 0; j <= k; ++j) within += hist[std::size_t(a) * kBins + j];
      share += within / (n - 1.0);
    }
    const double want = std::log10(std::max(1e-8, share / n));
    worst = std::max(worst, std::fabs(page.view.m_pCurveBufB[2 * kRadii + k] - want));
  }
  const bool curveOk = worst < 1e-9;
  tv_bench::Check(curveOk,
                  "type 15 q = 2 curve of " + Name(cloud) +
                      " at 100,000 events equals the mean share of neighbours",
                  "largest difference " + std::to_string(worst));
  return rowsOk && curveOk;
}

// The q = 2 curve of the page at 10,000 events against a direct count of every pair.
bool CheckAgainstPairCount(int cloud) {
  Page small(10000, cloud);
  omp_set_num_threads(8);
  small.Draw();
  const double worst = tv_bench::WorstPairCountDifference(
      small.doc.m_EventList, small.view.m_pCurveBufB.data() + 2 * kRadii);
  const bool ok = worst < 1e-9;
  tv_bench::Check(ok,
                  "type 15 q = 2 curve of " + Name(cloud) +
                      " at 10,000 events equals direct pair counts",
                  "largest difference " + std::to_string(worst));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  Page even(100000, 0), fault(100000, 1);
  g_large[0] = &even;
  g_large[1] = &fault;
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (int cloud = 0; cloud < 2; ++cloud) {
    Page& page = *g_large[cloud];
    bool ok = CheckAgainstPairCount(cloud);
    ok = CheckSampledPairs(page, cloud) && ok;
    const std::vector<double> reference = DocumentCurves(page);
    bool threadsOk[2];
    for (int t = 0; t < 2; ++t)
      threadsOk[t] = CheckAgainstDocument(page, cloud, kThreadCounts[t], reference);
    // The goal of a thread count rests on its cloud's counts and its own curves.
    for (int t = 0; t < 2; ++t) {
      const int threads = kThreadCounts[t];
      const double limit = threads == 1 ? 10.0 : 1.5;
      const double s = reporter.Seconds("BM_CorrelationRadius100k/cloud:" +
                                        std::to_string(cloud) +
                                        "/threads:" + std::to_string(threads));
      tv_bench::Goal("type 15 of " + Name(cloud) + " at 100,000 events on " +
                         std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
                         " under " + (threads == 1 ? "10 s" : "1.5 s"),
                     s, limit, ok && threadsOk[t]);
    }
  }
  return tv_bench::ExitCode();
}

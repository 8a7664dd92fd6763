// Times an update and repaint of the Hypo page's correlation integrals ("C(r)-r", plot
// type 15) of 100,000 events spread through a cylinder 50 mm across and 100 mm long, on
// one thread and on eight. Goals: one thread under 10 s, eight threads under 1.5 s. Each
// time is the median of three repetitions run interleaved with the other thread count.
//
// The counts stay exact: every event's neighbour count at each of the 41 radii. The page's
// curves of each thread count are checked against the document's own fractal-dimension
// statistics over the same events (the same counting on all of them, so this checks that
// the page and the document take the same events and that the thread count changes
// nothing), and on 10,000 events the q = 2 curve against a direct count of the pairs. A goal line
// says met only when its time is under the limit and the checks behind it passed; the
// program exits 0 exactly when every check passed and every goal line says met.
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
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "common/HypoBenchPrism.h"
#include "common/RatioReporter.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "views/hypo/LocView.h"

namespace {

constexpr int kRadii = tv_bench::kCorrelationRadii;
constexpr int kThreadCounts[2] = {1, 8};
constexpr int kRows[7] = {2, 6, 10, 14, 18, 22, 23};

struct Page {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CLocView view;

  explicit Page(int events) {
    CAEHypo& h = *doc.m_pHypo;
    tv_bench::SetUpBenchPrism(h);
    h.m_nPlotType = 15;
    doc.m_fTimeSpan = events;
    std::mt19937 rng(7);
    std::exponential_distribution<float> gr(2.3f);
    for (int i = 0; i < events; ++i) {
      const tv_bench::BenchPoint p = tv_bench::ScatterInCylinder(rng);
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

Page* g_large = nullptr;

void BM_CorrelationRadius100k(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) g_large->Draw();
}
BENCHMARK(BM_CorrelationRadius100k)
    ->ArgName("threads")
    ->Arg(kThreadCounts[0])
    ->Arg(kThreadCounts[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The page's curves on `threads` threads against the document's statistics over the same
// events; both count from the window's start, and the window holds every event.
bool CheckAgainstDocument(Page& page, int threads, const std::vector<double>& reference) {
  omp_set_num_threads(threads);
  page.Draw();
  const std::vector<double> curves = page.Curves();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < curves.size(); ++i) differ += curves[i] != reference[i];
  const bool ok = curves.size() == reference.size() && differ == 0;
  tv_bench::Check(ok,
                  "type 15 curves on " + std::to_string(threads) +
                      " thread(s) equal the document's statistics at 100,000 events",
                  std::to_string(differ) + " of " + std::to_string(curves.size()) +
                      " values differ");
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

// The q = 2 curve of the page against a direct count of the pairs within each radius.
bool CheckAgainstPairCount() {
  Page small(10000);
  omp_set_num_threads(8);
  small.Draw();
  const double worst = tv_bench::WorstPairCountDifference(
      small.doc.m_EventList, small.view.m_pCurveBufB.data() + 2 * kRadii);
  const bool ok = worst < 1e-9;
  tv_bench::Check(ok, "type 15 q = 2 curve at 10,000 events equals direct pair counts",
                  "largest difference " + std::to_string(worst));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  Page large(100000);
  g_large = &large;
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const bool pairs = CheckAgainstPairCount();
  const std::vector<double> reference = DocumentCurves(large);
  tv_bench::Check(!reference.empty(), "the document's statistics take all 100,000 events",
                  reference.empty() ? "a different number" : "all taken");
  for (const int threads : kThreadCounts) {
    // The goal of a thread count rests on the pair count, the document's statistics and
    // that thread count's own curves.
    const bool ok = pairs && !reference.empty() && CheckAgainstDocument(large, threads, reference);
    const double limit = threads == 1 ? 10.0 : 1.5;
    const double s = reporter.Seconds("BM_CorrelationRadius100k/threads:" + std::to_string(threads));
    tv_bench::Goal("type 15 at 100,000 events on " + std::to_string(threads) +
                       (threads == 1 ? " thread" : " threads") + " under " +
                       (threads == 1 ? "10 s" : "1.5 s"),
                   s, limit, ok);
  }
  return tv_bench::ExitCode();
}

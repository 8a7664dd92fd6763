// Times an update and repaint of each Hypo plot type (6 also in bench_hypo_page) with 100,000
// generated events in a cylinder 50 mm across and 100 mm long, every event with a
// catalogue record carrying first motions, and as many peaks in the first peak list (for
// the peak magnitudes of type 2 and the inter-event times of type 14). The first-motion
// ratios are read once per update, as the page does. Targets: types 0-13 and 16 under
// 200 ms each, type 20 (the mean mechanism) on 1,000 events under 500 ms on every thread
// and under 400 ms on one thread (so that a busy machine keeps it under 500 ms), type 15
// with 10,000 events under 1 s (type 14 is timed, without a target; type 15 with 100,000
// events on one and on eight threads is timed by bench_hypo_correlation). Types 17-19 draw
// an empty frame for any catalogue and type 21 draws the mechanisms of a catalogue this
// fixture does not hold, so they are not timed: a time would say nothing about 100,000
// events. Every time is the median of three repetitions run interleaved with the other
// types.
//
// The outputs are checked: every timed type's picture (type 20's at 1,000 events) against
// the same page drawn through the painter alone, without the device context's raster
// shortcuts (stamped discs, thinned polylines), and that it inks a good part of the page;
// the mechanism grid against its exhaustive fill; the page's correlation integral against
// direct pair counts; the peaks of types 2 and 14 against the list. A type's goal rests on
// its own picture's check and the checks of its data.
//
//   bench_hypo_plots [benchmark options]
#include <benchmark/benchmark.h>
#include <omp.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "base/numerics/KZ_MecaFit.h"
#include "common/HypoBenchPrism.h"
#include "common/PictureCompare.h"
#include "common/RatioReporter.h"
#include "base/plot/view/KZ_View_testkit.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "views/hypo/LocView.h"

namespace {

struct Page {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CLocView view;

  explicit Page(int events) {
    CAEHypo& h = *doc.m_pHypo;
    tv_bench::SetUpBenchPrism(h);
    h.m_bTTypeOpen = 1;
    h.m_fMagMin = 0;
    h.m_fMagMax = 3;
    h.m_fFaultAzimuth = 30;
    h.m_fFaultDip = 60;
    h.m_fFaultLen = 50;
    h.m_fFaultWidth = 25;
    for (int k = 0; k < 16; ++k) {
      h.m_pSensorXYZ[k] =
          KZ_Point3D{25 * std::cos(k * 0.3927), 25 * std::sin(k * 0.3927), (k % 4 - 1.5) * 25};
      h.m_pSensorSign[k] = 1;
    }
    doc.m_fTimeSpan = events;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    std::exponential_distribution<float> gr(2.3f);
    std::vector<BYTE> catalogue;
    const int size = AEH_HEADER_SIZE + 18 * 16;
    std::vector<BYTE> bytes(size);
    for (int i = 0; i < events; ++i) {
      const tv_bench::BenchPoint p = tv_bench::ScatterInCylinder(rng);
      doc.AddEventEntry(p.x, p.y, p.z, gr(rng), 0, 0, 0, i, 12, static_cast<std::uint32_t>(i), 1);
      AEHRecord r{};
      r.nArrivals = 16;
      r.fX = p.x;
      r.fY = p.y;
      r.fZ = p.z;
      for (int k = 0; k < 16; ++k) {
        r.nSensor[k] = static_cast<std::int8_t>(k);
        r.nPolarity[k] = static_cast<std::int8_t>(u(rng) > -0.2f ? 1 : -1);
        r.fSN[k] = 10;
      }
      AEH_EncodeRecord(r, 16, bytes.data());
      catalogue.insert(catalogue.end(), bytes.begin(), bytes.end());
    }
    // Peaks at random times over the same span, magnitudes falling off as the events' do
    // (0.25 per level, levels 0 .. 11), in time order as peak files hold them.
    std::vector<double> times(static_cast<std::size_t>(events));
    std::uniform_real_distribution<double> when(0.0, events);
    for (double& t : times) t = when(rng);
    std::sort(times.begin(), times.end());
    CAEPeak& peaks = *doc.GetPeak(0);
    peaks.Alloc(events);
    peaks.m_nCount = events;
    for (int i = 0; i < events; ++i) {
      peaks.m_pSec[i] = static_cast<std::int32_t>(times[i]);
      peaks.m_pUSec[i] = static_cast<std::int32_t>((times[i] - peaks.m_pSec[i]) * 1e6);
      peaks.m_pLevel[i] = static_cast<std::uint8_t>(std::min(11.0f, gr(rng) / 0.25f));
      peaks.m_pFlag[i] = 1;
    }
    h.m_fpAEH = std::make_unique<plat::RecordFile>();
    h.m_fpAEH->OpenMemory(std::move(catalogue), false);
    h.m_nRecSize = size;
    h.m_nAE = events;
    view.SetData(&doc);
    view.resize(1280, 900);
    view.OnInitialUpdate();
  }

  // An update and the paint that renders the page picture at screen resolution.
  void Draw(int type) {
    doc.m_pHypo->m_nPlotType = type;
    view.OnUpdate(nullptr, HINT_LOC, nullptr);  // drops the ratio cache as every update does
    benchmark::DoNotOptimize(view.BackingImage().constBits());
  }
};

Page* g_large = nullptr;
Page* g_small = nullptr;
Page* g_mid = nullptr;

void BM_PlotType(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  for (auto _ : state) g_large->Draw(type);
}
// Type 15 at 100,000 events is bench_hypo_correlation's.
BENCHMARK(BM_PlotType)
    ->DenseRange(0, 14)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// The mean mechanism's grid search weighs every collected first motion (16,000 here) in
// each of its 186,624 cells.
// threads:0 runs on every thread.
void BM_MeanSolution1000(benchmark::State& state) {
  const int before = omp_get_max_threads();
  if (state.range(0) > 0) omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) g_mid->Draw(20);
  omp_set_num_threads(before);
}
BENCHMARK(BM_MeanSolution1000)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void BM_CorrelationRadius10k(benchmark::State& state) {
  for (auto _ : state) g_small->Draw(15);
}
BENCHMARK(BM_CorrelationRadius10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The fast misfit grid against the exhaustive one on random first motions.
bool CheckMechanismGrid() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> az(0, 360), to(0, 180), u(-1, 1);
  std::vector<KZ_MecaStation> st(400);
  for (KZ_MecaStation& s : st) {
    s = KZ_MecaStation{};
    s.m_cCode[0] = 'P';
    s.m_fAzimuth = az(rng);
    s.m_fTakeoff = to(rng);
    s.m_fPolarity = u(rng) > -0.2f ? 1.0f : -1.0f;
    s.m_fAmp = 10 * s.m_fPolarity;
  }
  std::vector<double> fast(72 * 36 * 72), slow(fast.size());
  KZ_MecaMisfitGrid(st.data(), static_cast<int>(st.size()), 0.1f, fast.data(), false);
  KZ_MecaMisfitGrid(st.data(), static_cast<int>(st.size()), 0.1f, slow.data(), true);
  const auto differ = std::inner_product(fast.begin(), fast.end(), slow.begin(), std::size_t{0},
                                         std::plus<>(), std::not_equal_to<>());
  tv_bench::Check(differ == 0, "type 20 misfit grid equals the exhaustive grid",
                  std::to_string(differ) + " of " + std::to_string(fast.size()) + " cells differ");
  return differ == 0;
}

// Types 2 and 14 draw from the first peak list: its window statistics and interval
// histogram over the page's time window must take in every peak generated (the histogram
// its first 5,000).
bool CheckPeakData(Page& page) {
  CTremviaDoc& doc = page.doc;
  const CAEPeak& peaks = *doc.GetPeak(0);
  const double t0 = doc.m_fTimeStart + doc.m_pHypo->PeakOffset(), t1 = t0 + doc.m_fTimeSpan;
  int cum[CAEPeak::kLevelSlots] = {};
  double logN = 0, bML = 0, relErr = 0;
  const int levels = peaks.WindowStatistics(t0, t1, cum, &logN, &bML, &relErr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, 1.0, nullptr, nullptr);
  double logR[26], logC[26];
  int bins = 0;
  const int times = peaks.IntervalHistogram(t0, t1, logR, logC, &bins);
  const bool ok = levels > 0 && cum[0] == peaks.m_nCount &&
                  times == std::min(peaks.m_nCount, 5000) && bins >= 10;
  tv_bench::Check(ok, "types 2 and 14 see every peak",
                  std::to_string(peaks.m_nCount) + " peaks, " + std::to_string(cum[0]) +
                      " counted, " + std::to_string(times) + " times in " + std::to_string(bins) +
                      " bins");
  return ok;
}

// The picture of `type` against the same page drawn through the painter alone, without
// the device context's raster shortcuts; the page must ink at least `minInked` pixels.
// The pictures agree pixel for pixel but for the odd edge pixel of a disc stamped from one
// drawing of its size; only the three projections (type 6, as bench_hypo_page checks
// them) stamp their discs at whole pixels, two or three pixels across and several deep,
// so that which event shows on top differs: there every inked pixel must have ink of the
// other picture within one pixel and the colours agree on average.
bool CheckPicture(Page& page, int type, int events, long minInked) {
  page.Draw(type);
  const QImage& drawn = page.view.PagePicture();
  const QImage plain = kz_test::DrawPlain(page.view, drawn.size());
  const tv_bench::PictureComparison c = tv_bench::ComparePictures(drawn, plain);
  const bool alike = type == 6 ? c.inkUnmatched * 10000 <= c.inked && c.blockColour <= 32
                               : c.differ * 200 <= c.inked;
  const bool ok = !drawn.isNull() && c.inked >= minInked && alike;
  tv_bench::Check(ok,
                  "type " + std::to_string(type) + " picture at " + std::to_string(events) +
                      " events equals the page drawn through the painter alone",
                  c.Describe());
  return ok;
}

// The page's correlation integral of q = 2 against a direct count of the pairs within each
// radius (the window holds every event).
bool CheckCorrelationIntegral(Page& page) {
  page.Draw(15);
  const std::size_t n = page.doc.m_EventList.size();
  const double worst = tv_bench::WorstPairCountDifference(
      page.doc.m_EventList, page.view.m_pCurveBufB.data() + 2 * tv_bench::kCorrelationRadii);
  const bool ok = n > 0 && worst < 1e-9;
  tv_bench::Check(ok, "type 15 correlation integral equals direct pair counts",
                  std::to_string(n) + " events, largest difference " + std::to_string(worst));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  Page large(100000), small(10000), mid(1000);
  g_mid = &mid;
  g_large = &large;
  g_small = &small;
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const bool grid = CheckMechanismGrid();
  const bool pairs = CheckCorrelationIntegral(small);
  const bool peaks = CheckPeakData(large);
  for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}) {
    // The scatter plots and the specimen's stereo picture ink much of the page; the
    // statistics plots a few curves and their axes.
    const bool picture = CheckPicture(large, type, 100000, 2000);
    if (type == 14) continue;  // timed, without a goal
    tv_bench::Goal("type " + std::to_string(type) + " at 100,000 events under 200 ms",
                   reporter.Seconds("BM_PlotType/" + std::to_string(type)), 0.2,
                   picture && (type != 2 || peaks));
  }
  const bool mean = grid && CheckPicture(mid, 20, 1000, 2000);
  tv_bench::Goal("type 20 at 1,000 events under 500 ms on " +
                     std::to_string(omp_get_max_threads()) + " threads",
                 reporter.Seconds("BM_MeanSolution1000/threads:0"), 0.5, mean);
  tv_bench::Goal("type 20 at 1,000 events under 400 ms on one thread",
                 reporter.Seconds("BM_MeanSolution1000/threads:1"), 0.4, mean);
  tv_bench::Goal("type 15 at 10,000 events under 1 s", reporter.Seconds("BM_CorrelationRadius10k"),
                 1.0, pairs && CheckPicture(small, 15, 10000, 2000));
  return tv_bench::ExitCode();
}

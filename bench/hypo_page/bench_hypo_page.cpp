// Times the Hypo page's three-projection plot (the default plot type) of 100,000 events
// spread through a cylinder 50 mm across and 100 mm long: a full render of the page
// picture at screen resolution with its paint (what an update costs), one drag-rotation step (turn,
// render, paint) and a repaint from the page picture. Targets: a full render and a drag
// step under 100 ms, a repaint under 5 ms.
// Before timing, the page picture is checked against the same page drawn through the
// painter alone (without the device context's raster shortcuts). The shortcuts stamp each
// event's disc from one drawing of its size at whole pixels where the painter draws it at
// its exact place, so a disc's edge pixels may differ; the discs here are two or three
// pixels across and lie several deep, so which event shows on top differs at about two
// in three inked pixels, and the colours cannot be compared pixel by pixel. The check
// therefore has two parts: where there is ink (every inked pixel of either picture has
// ink of the other within one pixel, but for at most 1 in 10,000 inked pixels: 2 of
// 166,000 today), and the colours on average (over every 16 x 16 block at least half
// inked, the mean colours of the inked pixels within 32 in each channel: 22 at most
// today). A blank picture, or one shifted by three pixels, is rejected by the first part.
//
//   bench_hypo_page [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <random>
#include <string>

#include "aecore/document/TremviaDoc.h"
#include "base/plot/view/KZ_View_testkit.h"
#include "common/HypoBenchPrism.h"
#include "common/PictureCompare.h"
#include "common/RatioReporter.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "views/hypo/LocView.h"

namespace {

struct Page {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CLocView view;

  Page() {
    CAEHypo& h = *doc.m_pHypo;
    tv_bench::SetUpBenchPrism(h);
    h.m_nPlotType = 6;
    doc.m_fTimeSpan = 100000;
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
      const tv_bench::BenchPoint p = tv_bench::ScatterInCylinder(rng);
      doc.AddEventEntry(p.x, p.y, p.z, 1, 0, 0, 0, i, 10, static_cast<std::uint32_t>(i), 1);
    }
    view.SetData(&doc);
    view.resize(1280, 900);
    view.OnInitialUpdate();
  }
};

Page* g_page = nullptr;

// An update followed by the paint that renders the page picture and copies it.
void BM_FullRender(benchmark::State& state) {
  CLocView& v = g_page->view;
  for (auto _ : state) {
    v.OnUpdate(nullptr, HINT_LOC, nullptr);
    benchmark::DoNotOptimize(v.BackingImage().constBits());
  }
}
BENCHMARK(BM_FullRender)->Unit(benchmark::kMillisecond);

void BM_DragStep(benchmark::State& state) {
  CLocView& v = g_page->view;
  v.OnLButtonDown(MK_LBUTTON, {100, 100});
  int x = 100;
  for (auto _ : state) {
    x += 2;
    v.OnMouseMove(MK_LBUTTON, {x, 100});
    v.OnUpdate(nullptr, HINT_LOC, nullptr);  // what the document's UpdateAllViews delivers
    benchmark::DoNotOptimize(v.BackingImage().constBits());
  }
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

void BM_RepaintFromPicture(benchmark::State& state) {
  CLocView& v = g_page->view;
  v.BackingImage();
  for (auto _ : state) {
    v.Invalidate(TRUE);
    benchmark::DoNotOptimize(v.BackingImage().constBits());
  }
}
BENCHMARK(BM_RepaintFromPicture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  Page page;
  g_page = &page;
  {
    // The repaint from the page picture shows what the full render drew, and the render
    // draws what the painter alone draws.
    CLocView& v = page.view;
    v.OnUpdate(nullptr, HINT_LOC, nullptr);
    const QImage rendered = v.BackingImage().copy();
    v.Invalidate(TRUE);
    tv_bench::Check(v.BackingImage() == rendered, "the Hypo page's repaint shows the same picture",
                    "two paints compared");
    const QImage& picture = v.PagePicture();
    const QImage plain = kz_test::DrawPlain(v, picture.size());
    tv_bench::CheckPicture("the Hypo page picture matches the page drawn through the painter alone",
                           picture, plain, [&](const tv_bench::PictureComparison& c) {
                             return c.inked > picture.width() * picture.height() / 100 &&
                                    c.inkUnmatched * 10000 <= c.inked && c.blockColour <= 32;
                           });
  }
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  tv_bench::Goal("full render under 100 ms", reporter.Seconds("BM_FullRender"), 0.1);
  tv_bench::Goal("drag step under 100 ms", reporter.Seconds("BM_DragStep"), 0.1);
  tv_bench::Goal("repaint from the page picture under 5 ms",
                 reporter.Seconds("BM_RepaintFromPicture"), 0.005);
  return tv_bench::ExitCode();
}

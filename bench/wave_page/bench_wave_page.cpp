// Times drawing the Wave page of the sample experiment's first event (16 channels of
// 2000 samples, picked and located) into a 96-dpi image of the whole page, the work of
// one screen paint. Target: under 10 ms a page. Before timing, the picture is checked
// against the same page drawn through the painter alone (without the device context's
// raster shortcuts). The shortcuts draw a crowded trace as one vertical span per pixel
// column where the painter draws each segment, so the two pictures differ in thousands of
// single pixels along the traces (about 8,000 inked by the spans alone and 1,900 by the
// segments alone, of 49,000); a trace may lie a pixel aside but no further. The check:
// every inked pixel of either picture inside its outermost rows and columns (where a line
// leaving the picture is cut by the painter before it is rasterised) has ink of the other
// within one pixel, and a pixel of its own colour within one pixel but for at most 1 in
// 500 inked pixels. Those few (21 today) lie where a pick marker stands beside the steep
// onset of its trace: the trace runs a column aside in one picture and the marker drawn
// over it hides it there.
// A page shifted by three pixels, or blank, leaves tens of thousands unmatched.
//
//   bench_wave_page [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "aecore/document/TremviaDoc.h"
#include "base/plot/view/KZ_View_testkit.h"
#include "common/PictureCompare.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/wave/WaveView.h"

namespace {

struct Page {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CWaveView view;
  QImage image;

  Page() {
    const std::string dir = tv_bench::WorkDir() + "/SynthCube";
    std::filesystem::remove_all(dir);
    std::filesystem::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir,
                          std::filesystem::copy_options::recursive);
    {
      plat::testing::ScriptedUi ui;
      ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
      if (!doc.OnOpenDocument(dir + "/CUBE.00/000000.WAV")) std::abort();
    }
    doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
    doc.ProcessCurrentEvent(2, false, 0, 0, 0, 0);
    view.SetData(&doc);
    view.resize(1100, 900);
    view.OnInitialUpdate();
    image = QImage(27000 * 96 / 2540, 23000 * 96 / 2540, QImage::Format_RGB32);
  }

  void Draw() {
    plat::CImageDC dc(&image, 96, 96);
    dc.PatBlt(0, 0, image.width(), image.height(), WHITENESS);
    dc.SetMapMode(MM_HIMETRIC);
    view.DrawWithViewFont(&dc);
  }
};

Page* g_page = nullptr;

void BM_DrawWavePage(benchmark::State& state) {
  for (auto _ : state) {
    g_page->Draw();
    benchmark::DoNotOptimize(g_page->image.constBits());
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawWavePage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  Page page;
  g_page = &page;
  {
    // The timed drawing must draw what the painter alone draws, the same picture every time.
    page.Draw();
    const QImage first = page.image.copy();
    page.Draw();
    tv_bench::Check(page.image == first, "the Wave page draws the same picture on every draw",
                    "two draws compared");
    const QImage plain = kz_test::DrawPlain(page.view, first.size());
    tv_bench::CheckPicture(
        "the Wave page within one pixel of the page drawn through the painter alone", first, plain,
        [&](const tv_bench::PictureComparison& c) {
          return c.inked > first.width() * first.height() / 100 && c.inkUnmatched == 0 &&
                 c.unmatched * 500 <= c.inked;
        });
  }
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  tv_bench::Goal("Wave page under 10 ms", reporter.Seconds("BM_DrawWavePage"), 0.010);
  return tv_bench::ExitCode();
}

// Times what one changed entry of an event list of 1,000,000 costs the pages that draw
// the list, as an EM mark toggled on the "Wave" page reaches them: the record is written,
// the document reads its entry back into the list and counts a list change, and the update
// the command sends for the "Wave" page finds each page's drawing behind that count. Timed
// by the processor time of the program (every thread), from the update to the picture
// painted again: the "Hypo" page (its default plot, the three projections, at screen size;
// shown in the main window's default layout) and the "TS" page (its event ticks and
// counts beside 1,000,000 peaks; it shares its pane with the "Wave" page, which is in front
// when the command is given, and draws when it is next shown).
// Goals: the "Hypo" page within 100 ms; the two pages together within 100 ms (the "TS"
// page in front instead of the "Wave" page).
// Checked: each page draws again after the change (its picture is not the one before),
// and its picture is, pixel by pixel, the one a drawing afresh of the changed list gives,
// after one change and after three.
//
//   bench_list_change [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "aecore/document/TremviaDoc.h"
#include "common/BenchCatalogue.h"
#include "common/BenchStore.h"
#include "common/HypoBenchPrism.h"
#include "common/TempFolder.h"
#include "common/RatioReporter.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "views/hypo/LocView.h"
#include "views/timeseries/TSView.h"

namespace {

constexpr int kEvents = 1000000;
constexpr double kSpan = 36000.0;

double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Pages {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CLocView hypo;
  CTSView ts;
  bool opened = false;

  explicit Pages(const tv_bench::BenchCatalogue& files) {
    CAEHypo& h = *doc.m_pHypo;
    if (!files.written || !h.LoadPad(files.pad, false) || h.GetNumAE() != kEvents) return;
    doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
    opened = doc.m_EventList.size() == static_cast<std::size_t>(kEvents);
    tv_bench::SetUpBenchPrism(h);
    h.m_nPlotType = 6;
    h.m_nMinArrivals = 0;
    doc.m_fTimeStart = 0;
    doc.m_fTimeSpan = kSpan;
    CAEPeak& pk = *doc.GetPeak(0);
    pk.Alloc(kEvents);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> level(0, 12);
    for (int i = 0; i < kEvents; ++i) {
      const double t = kSpan * i / kEvents;
      pk.m_pSec[i] = static_cast<std::int32_t>(t);
      pk.m_pUSec[i] = static_cast<std::int32_t>((t - std::floor(t)) * 1e6);
      pk.m_pLevel[i] = static_cast<std::uint8_t>(level(rng));
      pk.m_pFlag[i] = 1;
    }
    pk.m_nCount = kEvents;
    hypo.SetData(&doc);
    ts.SetData(&doc);
    for (KZ_View* v : {static_cast<KZ_View*>(&hypo), static_cast<KZ_View*>(&ts)}) {
      v->resize(1280, 900);
      v->OnInitialUpdate();
      v->show();
    }
    QApplication::processEvents();
  }

  // The EM mark of record `k` toggled as a store writes it: the record written, then its
  // entry read back into the list.
  void ToggleMark(int k) {
    tv_bench::ToggleEmMark(doc, k);
  }
};

Pages* g_pages = nullptr;
// Records from the middle on: a mark on the first or last event shown moves the colour
// bar's range, and every marker is drawn again.
int g_next = kEvents / 3;

// The update of the command, the page following the list as the document has every page
// do after an update, and the paint that follows.
template <class Page>
const QImage& Show(Page& v) {
  v.OnUpdate(nullptr, HINT_WAVE, nullptr);
  v.FollowList();
  return v.BackingImage();
}

template <class Page>
void TimeChange(benchmark::State& state, Page& page) {
  for (auto _ : state) {
    g_pages->ToggleMark(g_next);
    g_next = (g_next + 7919) % kEvents;
    const double c0 = ProcessCpu();
    benchmark::DoNotOptimize(Show(page).constBits());
    state.SetIterationTime(ProcessCpu() - c0);
  }
}
void BM_HypoPage(benchmark::State& state) { TimeChange(state, g_pages->hypo); }
void BM_TSPage(benchmark::State& state) { TimeChange(state, g_pages->ts); }
BENCHMARK(BM_HypoPage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TSPage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The pixels in which two pictures differ (all of them when their sizes differ).
long Differ(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return static_cast<long>(a.width()) * a.height() + 1;
  long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

void CheckPages(Pages& p) {
  Show(p.hypo);
  const QImage hypoBefore = p.hypo.PagePicture().copy(), tsBefore = Show(p.ts).copy();
  // A marked entry is drawn green on the Hypo page and its tick lower on the TS page; the
  // pages are compared with a drawing afresh after one change, and after three.
  for (int changes : {1, 3}) {
    for (int k = 0; k < changes; ++k) p.ToggleMark(kEvents / 2 + 977 * k);
    Show(p.hypo);
    const QImage hypoAfter = p.hypo.PagePicture().copy(), tsAfter = Show(p.ts).copy();
    const std::string after = std::to_string(changes) + (changes == 1 ? " change" : " changes");
    tv_bench::Check(Differ(hypoAfter, hypoBefore) > 0 && Differ(tsAfter, tsBefore) > 0,
                    "both pages draw what " + after + " changed",
                    "pictures before and after compared");
    p.hypo.Refresh();
    p.hypo.BackingImage();
    const long hypoDiffer = Differ(hypoAfter, p.hypo.PagePicture());
    tv_bench::Check(hypoDiffer == 0, "the Hypo page after " + after + " is the page drawn afresh",
                    std::to_string(hypoDiffer) + " pixels differ");
    p.ts.OnUpdate(nullptr, HINT_TS, nullptr);
    const long tsDiffer = Differ(tsAfter, p.ts.BackingImage());
    tv_bench::Check(tsDiffer == 0, "the TS page after " + after + " is the page drawn afresh",
                    std::to_string(tsDiffer) + " pixels differ");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  const tv_bench::BenchCatalogue files =
      tv_bench::WriteBenchCatalogue(tv_bench::WorkDir() + "/list", kEvents);
  Pages pages(files);
  tv_bench::Check(pages.opened, "the catalogue of 1,000,000 events opens and is listed whole",
                  files.pad);
  if (!pages.opened) return tv_bench::ExitCode();
  g_pages = &pages;
  CheckPages(pages);
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double hypo = reporter.Seconds("BM_HypoPage"), ts = reporter.Seconds("BM_TSPage");
  std::printf("processor time of one entry's change: Hypo page %.1f ms, TS page %.1f ms\n",
              hypo * 1e3, ts * 1e3);
  tv_bench::Goal("one entry's change of a list of 1,000,000 shown by the Hypo page", hypo, 0.1);
  tv_bench::Goal("the same shown by the Hypo and TS pages together",
                 hypo > 0 && ts > 0 ? hypo + ts : 0.0, 0.1);
  return tv_bench::ExitCode();
}

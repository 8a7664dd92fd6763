// Times the Hypo page's plot types 0, 1, 4, 5, 7, 8, 9, 10, 11, 13 and 16 on the benchmark
// experiment (bench/common/BenchCatalogue.h: clustered events along a laboratory fault, each
// record with its 16 arrivals, location, Mw, Fc and first motions, opened as File > Open
// opens it) at 10,000, 100,000 and 1,000,000 events, each type in front in turn:
//   - whole: an update that has the page drawn whole, until its picture is rendered (wall
//     time, on every thread);
//   - mark: one EM mark toggled as a store writes it (the record written, its entry read back
//     into the list), then the update the command sends to another page and the page
//     following the list, until its picture is rendered (processor time of every thread).
// Every figure is the median of the rounds (3 unless TV_ROUNDS says otherwise), each round
// timing every type at every size in turn.
// Goals at 1,000,000 events: whole under 1 s, mark under 100 ms.
// Checked: at every size and type, after a sequence of marks (each drawn as it came) the
// page's picture is, pixel for pixel, the page drawn whole afresh; and every picture inks.
//
//   bench_hypo_types [--sizes=10000,100000,1000000] [--types=0,1,...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "common/BenchCatalogue.h"
#include "common/BenchStore.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/hypo/LocView.h"

namespace {

double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double Wall() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Page {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CLocView view;
  int events = 0;
  int next = 0;
  bool opened = false;

  explicit Page(const tv_bench::BenchCatalogue& c) : events(c.events), next(c.events / 3) {
    opened = c.written && doc.OnOpenDocument(c.pad) &&
             doc.m_EventList.size() == static_cast<std::size_t>(c.events);
    // The page options a researcher sets on the working sheet's "Draw Opt." tab.
    CAEHypo& h = *doc.m_pHypo;
    h.m_bTTypeOpen = 1;
    h.m_fFaultAzimuth = 30;
    h.m_fFaultDip = 60;
    h.m_fFaultLen = 50;
    h.m_fFaultWidth = 25;
    h.m_fHypoScale = 20;
    view.SetData(&doc);
    view.resize(1280, 900);
    view.OnInitialUpdate();
    view.show();
  }

  void Whole(int type) {
    doc.m_pHypo->m_nPlotType = type;
    view.OnUpdate(nullptr, HINT_LOC, nullptr);
    benchmark::DoNotOptimize(view.BackingImage().constBits());
  }

  // The EM mark of the next record toggled as a store writes it. Records from a third of
  // the list on, away from its first and last.
  void ToggleMark() {
    const int k = next;
    next = events / 3 + (next - events / 3 + 7919) % (events / 3);
    tv_bench::ToggleEmMark(doc, k);
  }

  // The update of the command, then the page following the list and painting.
  void ShowMark() {
    view.OnUpdate(nullptr, HINT_WAVE, nullptr);
    view.FollowList();
    benchmark::DoNotOptimize(view.BackingImage().constBits());
  }
};

long Differ(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return static_cast<long>(a.width()) * a.height() + 1;
  long n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) n += p[x] != q[x];
  }
  return n;
}

long Inked(const QImage& a) {
  long n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) n += (p[x] & 0xffffff) != 0xffffff;
  }
  return n;
}

std::vector<int> ListArg(int argc, char** argv, const char* name, std::vector<int> fallback) {
  std::string prefix = "--";
  prefix.append(name).push_back('=');
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      std::vector<int> out;
      std::stringstream s(argv[i] + prefix.size());
      std::string item;
      while (std::getline(s, item, ',')) out.push_back(std::atoi(item.c_str()));
      return out;
    }
  return fallback;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  plat::testing::ScriptedUi ui;
  const std::vector<int> sizes = ListArg(argc, argv, "sizes", {10000, 100000, 1000000});
  const std::vector<int> types = ListArg(argc, argv, "types", {0, 1, 4, 5, 7, 8, 9, 10, 11, 13, 16});
  const int rounds = std::getenv("TV_ROUNDS") ? std::max(1, std::atoi(std::getenv("TV_ROUNDS"))) : 3;
  std::vector<tv_bench::BenchCatalogue> files;
  std::vector<std::unique_ptr<Page>> pages;
  for (int n : sizes) {
    files.push_back(tv_bench::WriteBenchCatalogue(tv_bench::WorkDir() + "/types" + std::to_string(n), n));
    pages.push_back(std::make_unique<Page>(files.back()));
    tv_bench::Check(pages.back()->opened, "the experiment of " + std::to_string(n) + " events opens",
                    files.back().pad);
  }
  QApplication::processEvents();
  // type -> size -> samples
  std::map<int, std::map<int, std::vector<double>>> whole, wholeCpu, mark;
  for (int r = 0; r < rounds; ++r)
    for (int type : types)
      for (auto& page : pages) {
        const double w0 = Wall(), c0 = ProcessCpu();
        page->Whole(type);
        whole[type][page->events].push_back(Wall() - w0);
        wholeCpu[type][page->events].push_back(ProcessCpu() - c0);
        page->ToggleMark();
        const double c1 = ProcessCpu();
        page->ShowMark();
        mark[type][page->events].push_back(ProcessCpu() - c1);
      }
  // The pictures: after a sequence of marks, each shown as it came, the page drawn whole.
  std::map<int, bool> checked;
  for (int type : types) {
    bool ok = true;
    for (auto& page : pages) {
      page->Whole(type);
      for (int k = 0; k < 5; ++k) {
        page->ToggleMark();
        page->ShowMark();
      }
      const QImage kept = page->view.PagePicture().copy();
      page->view.Refresh();
      page->view.BackingImage();
      const long differ = Differ(kept, page->view.PagePicture());
      const long inked = Inked(kept);
      const bool good = differ == 0 && inked >= 2000;
      tv_bench::Check(good,
                      "type " + std::to_string(type) + " at " + std::to_string(page->events) +
                          " events after 5 marks is the page drawn whole",
                      std::to_string(differ) + " pixels differ, " + std::to_string(inked) + " inked");
      ok = ok && good;
    }
    checked[type] = ok;
  }
  std::printf("%-6s %10s %12s %12s %12s\n", "type", "events", "whole ms", "whole cpu ms", "mark cpu ms");
  for (int type : types)
    for (auto& page : pages)
      std::printf("%-6d %10d %12.1f %12.1f %12.1f\n", type, page->events,
                  1e3 * Median(whole[type][page->events]), 1e3 * Median(wholeCpu[type][page->events]),
                  1e3 * Median(mark[type][page->events]));
  for (int type : types) {
    if (std::find(sizes.begin(), sizes.end(), 1000000) == sizes.end()) break;
    tv_bench::Goal("type " + std::to_string(type) + " drawn whole at 1,000,000 events under 1 s",
                   Median(whole[type][1000000]), 1.0, checked[type]);
    tv_bench::Goal("type " + std::to_string(type) + " one mark at 1,000,000 events under 100 ms",
                   Median(mark[type][1000000]), 0.1, checked[type]);
  }
  return tv_bench::ExitCode();
}

// Times auto-loading as the "Wave" page runs it, with locating and storing on, over 1,000
// events of a synthetic experiment whose catalogue holds 10,000 or 1,000,000 records: the
// events' own records (their times alone, as a first pass that stores times leaves them)
// and after them the records of later events, located. The figure is the processor time of
// the run per event (every thread of the program), from the command to its stop, the pages
// left out (no page hangs on the document): what the catalogue's length adds to each event.
// Goal: at 1,000,000 records within 1.2x the time per event at 10,000.
// Checked after a run of each size: every event's record is stored with its location,
// within 2 mm of the source the generator put in its file for all but a few; nothing is
// left unsaved and no box is shown; the event list is the same as a reading of the whole
// catalogue gives, and holds every record.
//
//   bench_autoload [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/SynthExperiment_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "common/BenchCatalogue.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeDocumentHost.h"
#include "views/wave/WaveView.h"

namespace {

constexpr int kEvents = 1000;
constexpr int kRecordSize = AEH_HEADER_SIZE + 18 * synth::kSensors;

double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The parameter file asked for at the opening; boxes recorded and answered with their
// default button.
class BenchUi : public plat::UiServices {
 public:
  int MessageBox(const std::string& text, UINT type, const std::string&) override {
    messages.push_back(text);
    return (type & MB_TYPEMASK) == MB_YESNO || (type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES
                                                                                      : IDOK;
  }
  void MessageBeep(UINT) override {}
  std::optional<std::string> FileDialog(const plat::FileDialogOptions&) override { return pad; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void SetPaneText(int, const std::string&, bool) override {}
  bool GetInputState() override { return false; }

  std::string pad;
  std::vector<std::string> messages;
};

BenchUi* g_ui = nullptr;

synth::Source SourceOf(int i) {
  std::mt19937 rng(static_cast<unsigned>(1000 + i));
  std::uniform_real_distribution<double> in(-15.0, 15.0);
  synth::Source s{in(rng), in(rng), in(rng)};
  s.seed = static_cast<unsigned>(i + 1);
  return s;
}

// An experiment of kEvents event files whose catalogue holds `records` records.
struct Experiment {
  synth::Experiment files;
  int records = 0;
  std::vector<char> eventRecords;  // records 0 .. kEvents - 1 as written

  bool Write(const std::string& dir, int count) {
    records = count;
    files.dir = dir;
    std::filesystem::create_directories(dir);
    files.WritePad();
    for (int i = 0; i < kEvents; ++i) files.WriteEvent(i, SourceOf(i));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRecordSize) * count);
    for (int i = 0; i < kEvents; ++i) {
      CAEWave w;
      if (!w.Load(files.EventPath(i))) return false;
      AEHRecord r{};
      w.CopyDateTime(r);
      AEH_EncodeRecord(r, synth::kSensors, bytes.data() + static_cast<std::size_t>(i) * kRecordSize);
    }
    // Later events, located, one every few milliseconds over the next two hours.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> in(-20.0, 20.0), u01(0.0, 1.0);
    const double step = 7000.0 / std::max(1, count - kEvents);
    for (int i = kEvents; i < count; ++i) {
      const double t = kEvents + (i - kEvents) * step + step * u01(rng);
      const int sec = static_cast<int>(t);
      AEHRecord r{};
      r.nYear = 20;
      r.nMonth = 1;
      r.nDay = 1;
      r.nHour = static_cast<std::uint8_t>(10 + sec / 3600);
      r.nMinute = static_cast<std::uint8_t>(sec / 60 % 60);
      r.nSecond = static_cast<std::uint8_t>(sec % 60);
      r.nTimeSec = sec;
      r.nTimeUs = static_cast<std::int32_t>((t - sec) * 1e6);
      r.nArrivals = 8;
      r.nFlags = AEH_FLAG_LOCATED;
      r.fX = static_cast<float>(in(rng));
      r.fY = static_cast<float>(in(rng));
      r.fZ = static_cast<float>(in(rng));
      r.fMw = -12.0f;
      for (int k = 0; k < synth::kSensors; ++k) {
        r.nSensor[k] = static_cast<std::int8_t>(k);
        r.fTime[k] = static_cast<float>(500 + 10 * k);
        r.fSN[k] = 10;
        r.fAmp[k] = 1;
        r.nPolarity[k] = 1;
      }
      AEH_EncodeRecord(r, synth::kSensors, bytes.data() + static_cast<std::size_t>(i) * kRecordSize);
    }
    eventRecords.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kEvents) * kRecordSize);
    std::ofstream out(Catalogue(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }

  std::string Catalogue() const { return files.dir + "/" + files.name + ".aeh"; }

  // The events' records as they were before a run stored them.
  bool Restore() const {
    std::fstream f(Catalogue(), std::ios::binary | std::ios::in | std::ios::out);
    f.write(eventRecords.data(), static_cast<std::streamsize>(eventRecords.size()));
    return static_cast<bool>(f);
  }
};

// The program's road: the experiment opened at its first event, the "Wave" page's
// auto-loading started with locating and storing on, stepped by its timer until the set's
// end stops it.
struct Run {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CWaveView wave;
  double cpu = 0;
  bool opened = false;

  explicit Run(const Experiment& e) {
    plat::InvalidateFolderCache();
    g_ui->pad = e.files.PadPath();
    if (!e.Restore() || !doc.OnOpenDocument(e.files.EventPath(0))) return;
    opened = true;
    wave.SetData(&doc);
    wave.m_bLocateOnLoad = 1;
    wave.m_bStore = 1;
    wave.m_bResave = 0;
  }

  void AutoLoad() {
    const double c0 = ProcessCpu();
    wave.OnAutoLoad();
    for (int ticks = 0; wave.m_nTimer && ticks <= kEvents; ++ticks)
      wave.OnTimer(CWaveView::TIMER_AUTOLOAD);
    if (wave.m_nTimer) wave.OnAutoLoad();  // a stop, should the set not have ended it
    cpu = ProcessCpu() - c0;
  }
};

Experiment* g_small = nullptr;
Experiment* g_large = nullptr;

// Processor seconds per event of one run (manual time).
void BM_AutoLoad(benchmark::State& state) {
  const Experiment& e = state.range(0) == g_large->records ? *g_large : *g_small;
  for (auto _ : state) {
    Run run(e);
    if (!run.opened) {
      state.SkipWithError("the experiment did not open");
      return;
    }
    run.AutoLoad();
    state.SetIterationTime(run.cpu / kEvents);
  }
}

std::string Entry(const AEEventEntry& e) {
  return plat::Format("%d %g %g %g %g %.6f %d %d", e.record, e.x, e.y, e.z, e.Mw, e.time,
                      e.arrivals, e.flags);
}

void CheckRun(const Experiment& e) {
  const std::string size = tv_bench::Thousands(e.records) + " records";
  g_ui->messages.clear();
  Run run(e);
  tv_bench::Check(run.opened, "the experiment of " + size + " opens", e.files.PadPath());
  if (!run.opened) return;
  run.AutoLoad();
  CAEHypo& h = *run.doc.m_pHypo;
  int located = 0, near = 0;
  for (int i = 0; i < kEvents; ++i) {
    AEHRecord r{};
    if (!h.GetAEH(i, &r) || r.nArrivals <= 3 || !(r.nFlags & AEH_FLAG_LOCATED)) continue;
    ++located;
    const synth::Source s = SourceOf(i);
    near += std::hypot(r.fX - s.x, r.fY - s.y, r.fZ - s.z) < 2.0;
  }
  tv_bench::Check(located == kEvents && near >= kEvents * 98 / 100 && run.doc.m_pWave &&
                      run.doc.m_pWave->m_nEvent == kEvents - 1 && run.wave.m_nTimer == 0 &&
                      g_ui->messages.empty(),
                  "auto-loading into " + size +
                      " stores every event located at its source, and stops at the set's end",
                  plat::Format("%d located, %d within 2 mm, stopped at event %d, %zu boxes",
                               located, near, run.doc.m_pWave ? run.doc.m_pWave->m_nEvent : -1,
                               g_ui->messages.size()));
  std::vector<std::string> listed;
  for (const auto& entry : run.doc.m_EventList) listed.push_back(Entry(*entry));
  run.doc.ReadEventListAgain();
  std::vector<std::string> read;
  for (const auto& entry : run.doc.m_EventList) read.push_back(Entry(*entry));
  int differ = 0;
  for (std::size_t i = 0; i < std::min(listed.size(), read.size()); ++i) differ += listed[i] != read[i];
  tv_bench::Check(listed.size() == read.size() && differ == 0 &&
                      static_cast<int>(read.size()) == e.records,
                  "the event list after auto-loading into " + size +
                      " is a reading of the whole catalogue",
                  plat::Format("%zu listed, %zu read, %d differ", listed.size(), read.size(), differ));
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  BenchUi ui;
  g_ui = &ui;
  plat::InstallUi(&ui);
  Experiment small, large;
  const std::string work = tv_bench::WorkDir();
  if (work.empty() || !small.Write(work + "/small", 10000) ||
      !large.Write(work + "/large", 1000000)) {
    std::printf("the experiments could not be written under %s\n", work.c_str());
    return 1;
  }
  g_small = &small;
  g_large = &large;
  CheckRun(small);
  CheckRun(large);
  benchmark::RegisterBenchmark("BM_AutoLoad", BM_AutoLoad)
      ->Arg(small.records)
      ->Arg(large.records)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  plat::InstallUi(nullptr);
  const double a = reporter.Seconds("BM_AutoLoad/" + std::to_string(small.records));
  const double b = reporter.Seconds("BM_AutoLoad/" + std::to_string(large.records));
  std::printf("processor time per event: %.3f ms at %s records, %.3f ms at %s\n", a * 1e3,
              tv_bench::Thousands(small.records).c_str(), b * 1e3,
              tv_bench::Thousands(large.records).c_str());
  tv_bench::RatioGoal("auto-loading's processor time per event at 1,000,000 records over that at "
                      "10,000",
                      a > 0 ? b / a : 0.0, 1.2);
  return tv_bench::ExitCode();
}

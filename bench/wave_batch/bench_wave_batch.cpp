// Times "Create AE data files" over the sample experiment's 20 events as the program runs
// it: the command itself, from its selection sheet to the update that ends the run, with
// the pages that its updates reach on the document: "Wave" and "Trace" shown, "TS" (which
// shares its pane with "Wave") behind, and the sample's peak list and stress record
// loaded, so that the "TS" page has what it draws in the program. Prints events per second
// of the command and of the core's work alone (processing into the catalogue record, the
// catalogue write, the step to the next file).
// The pages' share is timed inside the command: every update it sends, with the paints
// that update asks for, and every status text it writes (a clock around the pages' work,
// not the difference of two run times that the stepping dominates), by the wall clock and,
// as "cpu_ms_per_event", by the processor time of the thread, which other programs on a busy
// machine do not inflate.
// Target: the pages together add under 2 ms per event. Checked: a run goes through every
// event file of the sample, writes one line of the AE data file and sends one update per
// listed event, paints the "Wave" page for each of them, paints the "Trace" page once (as
// the run ends, on the event it ended at), leaves the hidden "TS" page to draw the run's
// end when it is shown (once), and leaves
// every record as the core alone leaves it. The goal line says met only when every check
// passed; the program exits 0 exactly when it does.
//
//   bench_wave_batch [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/Strings.h"
#include "platform/qt/Document.h"
#include "platform/qt/QtUi.h"
#include "views/timeseries/TSView.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// This thread's processor seconds: on a busy machine the wall clock also counts the time
// other programs hold the processor, this does not.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The document the pages hang on: every update reaches them as in the program, and is
// timed together with the paints it asks for.
class TimedDocument : public plat::CDocument {
 public:
  void UpdateAllViews(void* sender, LONG hint, void* object) override {
    const auto t0 = Clock::now();
    const double c0 = ThreadCpu();
    plat::CDocument::UpdateAllViews(sender, hint, object);
    QApplication::processEvents();
    seconds += Since(t0);
    cpu += ThreadCpu() - c0;
    hints.push_back(hint);
  }
  double seconds = 0, cpu = 0;
  std::vector<LONG> hints;
};

// The program's UI services, with the command's file dialog answered, no user input
// pending, boxes recorded instead of shown, and the status texts timed.
class BenchUi : public plat::UiServices {
 public:
  int MessageBox(const std::string& text, UINT, const std::string&) override {
    messages.push_back(text);
    return IDOK;
  }
  void MessageBeep(UINT) override {}
  std::optional<std::string> FileDialog(const plat::FileDialogOptions&) override { return answer; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  void BeginWaitCursor() override { real.BeginWaitCursor(); }
  void EndWaitCursor() override { real.EndWaitCursor(); }
  void SetPaneText(int pane, const std::string& text, bool update) override {
    const auto t0 = Clock::now();
    const double c0 = ThreadCpu();
    real.SetPaneText(pane, text, update);
    seconds += Since(t0);
    cpu += ThreadCpu() - c0;
  }
  bool GetInputState() override { return false; }

  plat::QtUiServices real;
  std::optional<std::string> answer;
  std::vector<std::string> messages;
  double seconds = 0, cpu = 0;
};

BenchUi* g_ui = nullptr;

// The "TS" page, counting its drawings.
class CountedTSView : public CTSView {
 public:
  void DrawPlot(plat::CDC* dc) override {
    ++draws;
    CTSView::DrawPlot(dc);
  }
  int draws = 0;
};

struct Experiment {
  TimedDocument host;
  CTremviaDoc doc{host};
  CWaveView wave;
  CTraceView trace;
  CountedTSView ts;
  std::string dir, aed;

  Experiment() {
    dir = tv_bench::WorkDir() + "/SynthFault";
    aed = dir + "/aed.txt";
    std::filesystem::remove_all(dir);
    std::filesystem::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthFault", dir,
                          std::filesystem::copy_options::recursive);
    g_ui->answer = dir + "/Fault.pad";  // "Load parameters"
    if (!doc.OnOpenDocument(dir + "/FAULT.00/000000.WAV") || !doc.m_pStress ||
        doc.GetPeak(0)->m_nCount == 0)
      std::abort();
    g_ui->answer = aed;  // "Specify AE data file"
    for (plat::CView* v : std::initializer_list<plat::CView*>{&wave, &trace, &ts}) host.AddView(v);
    wave.SetData(&doc);
    trace.SetData(&doc);
    ts.SetData(&doc);
    for (QWidget* w : std::initializer_list<QWidget*>{&wave, &trace, &ts}) w->resize(1100, 900);
    wave.OnInitialUpdate();
    trace.OnInitialUpdate();
    ts.OnInitialUpdate();
    wave.show();
    trace.show();
    QApplication::processEvents();
  }

  // One run of the command over all events; returns the pages' seconds of it, and their
  // processor seconds in `cpu`.
  double RunCommand(double* cpu = nullptr) {
    QTimer::singleShot(0, [] {
      auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!sheet) std::abort();
      auto set = [&](const char* id, const char* text) {
        auto* edit = sheet->findChild<QLineEdit*>(id);
        if (!edit) std::abort();
        edit->setText(text);
      };
      set("1145", "0");      // from
      set("1465", "5");      // arrivals for the list
      set("1434", "99999");  // to
      auto* ok = sheet->findChild<QPushButton*>("1");
      if (!ok) std::abort();
      ok->click();
    });
    host.seconds = g_ui->seconds = host.cpu = g_ui->cpu = 0;
    wave.OnCmdMsg(CWaveView::ID_WAVE_CREATEAED, nullptr);
    if (cpu) *cpu = host.cpu + g_ui->cpu;
    return host.seconds + g_ui->seconds;
  }

  // The core's work of the command alone over all events: each record read, processed
  // and written; with `records` each record as the event ends.
  int CorePass(std::vector<AEHRecord>* records = nullptr) {
    CAEWave& w = *doc.m_pWave;
    CAEHypo& hypo = *doc.m_pHypo;
    if (!w.OpenEvent(0)) std::abort();
    int events = 0;
    do {
      doc.ReadRecordOfEvent();
      w.ProcessEvent(&hypo, 0, -1, wave.m_bCheckWave);
      hypo.PutAEH(w.m_nEvent, true);
      ++events;
      if (records) records->push_back(hypo.m_Rec);
    } while (w.Step(1));
    return events;
  }
};

Experiment* g_exp = nullptr;
int g_events = 0;

int CountLines(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

void BM_CreateAED(benchmark::State& state) {
  for (auto _ : state) g_exp->RunCommand();
  state.counters["events_per_second"] = benchmark::Counter(
      static_cast<double>(g_events) * state.iterations(), benchmark::Counter::kIsRate);
}
void BM_CoreShare(benchmark::State& state) {
  int events = 0;
  for (auto _ : state) events += g_exp->CorePass();
  state.counters["events_per_second"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}
// The pages' seconds of each run of the command (manual time), and their processor
// milliseconds per event.
void BM_PagesShare(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    double run = 0;
    state.SetIterationTime(g_exp->RunCommand(&run));
    cpu += run;
  }
  state.counters["cpu_ms_per_event"] =
      g_events > 0 ? cpu * 1e3 / (static_cast<double>(g_events) * state.iterations()) : 0.0;
}
BENCHMARK(BM_CreateAED)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreShare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesShare)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// What one run of the command does, against the sample's files and the core alone.
void CheckRun(Experiment& exp) {
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(exp.dir + "/FAULT.00"))
    files += e.path().extension() == ".WAV";
  const int linesBefore = CountLines(exp.aed);
  const int tsBefore = exp.ts.draws;
  const int waveBefore = exp.wave.RenderCount(), traceBefore = exp.trace.RenderCount();
  exp.host.hints.clear();
  g_ui->messages.clear();
  exp.RunCommand();
  const int lines = CountLines(exp.aed) - linesBefore;
  const int tsDrawn = exp.ts.draws - tsBefore;
  const int wavePaints = exp.wave.RenderCount() - waveBefore;
  const int tracePaints = exp.trace.RenderCount() - traceBefore;
  int eventUpdates = 0, tsUpdates = 0;
  for (LONG h : exp.host.hints) {
    eventUpdates += h == exp.host.hints.front();
    tsUpdates += (h & HINT_TS) != 0;
  }
  const int last = exp.doc.m_pWave->m_nEvent;
  g_events = last + 1;
  tv_bench::Check(files > 0 && g_events == files && lines > files / 2 && eventUpdates == lines &&
                      g_ui->messages.empty(),
                  "a run goes through every event file, one line and one update per listed "
                  "event",
                  std::to_string(files) + " files, stopped at event " + std::to_string(last) +
                      ", " + std::to_string(lines) + " lines, " + std::to_string(eventUpdates) +
                      " event updates, " + std::to_string(g_ui->messages.size()) + " messages");
  // The "TS" page lies behind the "Wave" page: the update that ends the run reaches it, and
  // it draws that picture once it is shown.
  exp.ts.show();
  QApplication::processEvents();
  const int tsShown = exp.ts.draws - tsBefore - tsDrawn;
  // What it shows is what the document holds now: the same as a picture drawn afresh.
  const std::vector<BYTE> shown(exp.ts.m_hDIB.data(), exp.ts.m_hDIB.data() + exp.ts.m_hDIB.Size());
  exp.ts.RenderPageToDIB();
  const bool tsCurrent = !exp.ts.IsStale() && !shown.empty() &&
                         shown == std::vector<BYTE>(exp.ts.m_hDIB.data(),
                                                    exp.ts.m_hDIB.data() + exp.ts.m_hDIB.Size());
  exp.ts.hide();
  tv_bench::Check(tsUpdates == 1 && tsDrawn == 0 && tsShown == 1 && tsCurrent,
                  "the TS page, hidden, is drawn only when shown after the run",
                  std::to_string(tsUpdates) + " updates for the page, " + std::to_string(tsDrawn) +
                      " drawings in the run, " + std::to_string(tsShown) + " when shown");
  // The "Wave" page also paints the event that the run ends at, once it is over.
  tv_bench::Check(
      wavePaints >= lines && wavePaints <= lines + 1 && tracePaints == 1 && !exp.trace.IsStale(),
      "the Wave page paints every listed event, the Trace page the last one once",
      std::to_string(wavePaints) + " Wave paints for " + std::to_string(lines) +
          " listed events, " + std::to_string(tracePaints) + " Trace paints");
  // The pages only show each event: every record the command wrote is what the core
  // alone makes of the event.
  CAEHypo& hypo = *exp.doc.m_pHypo;
  std::vector<AEHRecord> written;
  for (int e = 0; e <= last; ++e) {
    AEHRecord r{};
    const int current = hypo.m_nCurAE;
    hypo.GetAEH(e, &r);
    hypo.m_nCurAE = current;
    written.push_back(r);
  }
  std::vector<AEHRecord> core;
  exp.CorePass(&core);
  int same = 0;
  for (std::size_t i = 0; i < std::min(written.size(), core.size()); ++i)
    same += std::memcmp(&written[i], &core[i], sizeof(AEHRecord)) == 0;
  tv_bench::Check(written.size() == core.size() && same == static_cast<int>(core.size()),
                  "every record the command writes is the core's own (picks, location, "
                  "magnitudes)",
                  std::to_string(same) + " of " + std::to_string(core.size()) + " the same");
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::ForceCNumericLocale();
  BenchUi ui;
  g_ui = &ui;
  plat::InstallUi(&ui);
  Experiment exp;
  g_exp = &exp;
  CheckRun(exp);
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  plat::InstallUi(nullptr);
  const double perEvent = g_events > 0 ? reporter.Seconds("BM_PagesShare") / g_events : 0.0;
  tv_bench::Goal("the pages together add under 2 ms per event (their own time in the command)",
                 perEvent, 0.002);
  return tv_bench::ExitCode();
}

// Times the program's start on the sample experiment up to the first painted "Wave"
// page: the application starts as run.sh starts it (the parameter file on the command
// line), the user opens the first event file with File > Open and names its parameter
// file, brings the "Wave" page to front, and the page paints the event. Dialogs are
// answered at once, so the time is the program's own. Then File > Load Next is timed up
// to the next painted page. Target: under 1 s from the start of the process (its loading
// of the program and its libraries included, read on the machine's monotonic clock just
// before the process is started) to the first painted page, in every run. A start can be
// timed once per process: the program runs itself five times (with --once) and reports
// the slowest and the median of the starts. The experiment (by default the README's sample,
// examples/SynthFault) is copied into a temporary folder first, where the runs also keep
// their settings file, so that nothing is written beside the sample or the build.
// The first run also checks what the first painted page shows: the window's picture
// against the same page drawn through the painter alone (without the device context's
// raster shortcuts; the tolerance as bench_wave_page states it: ink within one pixel
// everywhere inside the picture's outermost rows and columns, a pixel of the same colour
// within one pixel but for 1 in 250 inked pixels, about 70 of 25,000 today: a pick marker
// hides the trace's onset in one picture, and in the start's narrow window the header's
// event line crosses the first traces, where its anti-aliased glyph edges meet trace
// pixels that the two drawings may put one column apart; both the pictures are laid out
// for the window's width), and its texts against the first source of the experiment's
// truth.txt, as far as the truth and the catalogue hold them: the title's time where the
// truth has event times (the generator's laboratory test), the location line where the
// catalogue holds a location (an experiment written with --process). Any experiment the
// generator writes can be given: every start runs whatever a check found, and the goal is
// met only when every start painted its page and every check passed; the program exits 0
// exactly then.
//
//   bench_app_start [parameter file]      (offscreen unless a display is given)
#include <QApplication>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaResources.h"
#include "base/plot/view/KZ_View_testkit.h"
#include "common/AnsweringUi.h"
#include "common/PictureCompare.h"
#include "common/TempFolder.h"
#include "numerics/nml_runtime.h"
#include "platform/UiServices.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/View.h"

namespace {

}  // namespace

namespace {

constexpr char kFirstPainted[] = "process start to first painted Wave page:";
constexpr char kPaintedAt[] = "first painted at (monotonic ns):";

// The page's texts against the first source of the experiment's truth (a line "index x y z
// t0 amplitude strike dip rake [time ...]" of truth.txt, time in seconds after the reference
// time): the title shows the event's time, "(000009.787930 sec)" for 9.787931 in the truth,
// and the location line "S:(x y z)" a place within 2 mm of the source (0.45 mm on the
// sample; the locator's grid cells are 2.6 mm). A truth without event times leaves the
// title unchecked, a catalogue without a location for the event the location line.
void CheckSampleFacts(KZ_View& view, const std::string& truth) {
  if (!std::filesystem::exists(truth)) {
    std::printf(
        "check first painted Wave page shows the first source of truth.txt: not "
        "checked (the experiment has no truth.txt)\n");
    return;
  }
  std::ifstream in(truth);
  std::string line;
  double x = 0, y = 0, z = 0, t = -1;
  int fields = 0, index = -1;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') {
      double skip = 0;
      fields = std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &index, &x, &y,
                           &z, &skip, &skip, &skip, &skip, &skip, &t);
      break;
    }
  if (fields < 4 || index != 0) {
    tv_bench::Check(false, "first painted Wave page shows the first source of truth.txt",
                    "truth.txt has no line for source 0");
    return;
  }
  std::string texts;
  for (const std::string& text : kz_test::RecordPageWithRealFonts(view, view.LogPixelsX())->Texts())
    texts += text + "\n";
  char detail[160];
  // The title's "(seconds.microseconds sec)": the event file's time, kept to the
  // microsecond as the truth's is, so within 2 us of the source's (either may be cut
  // rather than rounded).
  if (fields == 10) {
    double shown = -1;
    const std::size_t sec = texts.find(" sec)");
    const std::size_t open = texts.rfind('(', sec);
    if (sec != std::string::npos && open != std::string::npos)
      shown = std::atof(texts.c_str() + open + 1);
    std::snprintf(detail, sizeof detail, "title time %.6f s, source %.6f s", shown, t);
    tv_bench::Check(std::fabs(shown - t) <= 2e-6,
                    "first painted Wave page shows the first source's time", detail);
  } else {
    std::printf(
        "check first painted Wave page shows the first source's time: not checked (truth.txt "
        "has no event times)\n");
  }
  double sx = 0, sy = 0, sz = 0;
  const std::size_t at = texts.find("S:(");
  if (at == std::string::npos) {
    std::printf(
        "check first painted Wave page shows the first source's place: not checked (the "
        "catalogue holds no location for the event)\n");
    return;
  }
  const bool read = std::sscanf(texts.c_str() + at, "S:(%lf %lf %lf)", &sx, &sy, &sz) == 3;
  const double miss = std::hypot(sx - x, sy - y, sz - z);
  std::snprintf(detail, sizeof detail, "located %.2f mm from the source", read ? miss : -1.0);
  tv_bench::Check(read && miss <= 2.0, "first painted Wave page shows the first source's place",
                  detail);
}

// What the first painted page shows (the window's picture) against the same page drawn
// through the painter alone, and against the sample's truth.
void CheckFirstPage(plat::CView& wave, const std::string& truth) {
  auto* view = dynamic_cast<KZ_View*>(&wave);
  const QImage shown = wave.BackingImage().copy();
  if (!view) {
    tv_bench::Check(false, "first painted Wave page", "the page is no plot view");
    return;
  }
  const QImage plain = kz_test::DrawPlain(*view, shown.size());
  tv_bench::CheckPicture(
      "first painted Wave page within one pixel of the page drawn through the painter alone", shown,
      plain, [&](const tv_bench::PictureComparison& c) {
        return c.inked > shown.width() * shown.height() / 100 && c.inkUnmatched == 0 &&
               c.unmatched * 250 <= c.inked;
      });
  CheckSampleFacts(*view, truth);
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs this program `runs` times with --once, passes its lines on, and prints the median
// time to the first painted page with the goal. Every start runs, whatever an earlier one
// found; the goal is met only when every start painted its page and every check passed.
int RunSeveral(int argc, char** argv, int runs) {
  const tv_bench::TempFolder work("tv_app_start");
  const std::filesystem::path pad = argc > 1 ? argv[1] : TV_SAMPLE_PAD;
  std::error_code ec;
  std::filesystem::copy(pad.parent_path(), work / "sample",
                        std::filesystem::copy_options::recursive, ec);
  if (work.Path().empty() || ec) {
    std::printf("check program starts and paints the first event: FAILED (no copy of %s)\n",
                pad.parent_path().c_str());
    std::printf("goal first painted Wave page under 1000 ms from process start in every run: "
                "not measured\n");
    return 1;
  }
  setenv("TV_BENCH_WORK", work.Path().c_str(), 1);
  std::string command = Quoted(argv[0]);
  command += ' ';  // appended, not inserted: g++ 12 -O3 warns on the insert
  command += Quoted(work / ("sample/" + pad.filename().string()));
  command += " --once";
  std::vector<double> starts;
  bool checksFailed = false;
  int failedRuns = 0;
  for (int r = 0; r < runs; ++r) {
    // The first run also checks what the page shows.
    if (r == 0)
      setenv("TV_APP_START_CHECK", "1", 1);
    else
      unsetenv("TV_APP_START_CHECK");
    const auto launched = std::chrono::steady_clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 1;
    char line[512];
    bool started = false;
    while (std::fgets(line, sizeof line, p)) {
      if (const char* at = std::strstr(line, kPaintedAt)) {
        const std::chrono::nanoseconds painted(std::atoll(at + std::strlen(kPaintedAt)));
        const double ms =
            std::chrono::duration<double, std::milli>(painted - launched.time_since_epoch())
                .count();
        std::printf("%s    %8.1f ms  (target < 1000 ms)\n", kFirstPainted, ms);
        starts.push_back(ms);
        started = true;
        continue;
      }
      std::fputs(line, stdout);
      if (std::strncmp(line, "check ", 6) == 0 && std::strstr(line, ": FAILED")) checksFailed = true;
    }
    // A run that painted its page but failed a check ends with status 1 too: the check's
    // line says so; a run without its time line did not start.
    const int status = pclose(p);
    if (!started || (status != 0 && !checksFailed)) {
      ++failedRuns;
      std::printf("run %d of %d: the program did not paint its first page (status %d)\n", r + 1,
                  runs, status);
    }
  }
  std::sort(starts.begin(), starts.end());
  const double median = starts.empty() ? 0.0 : starts[starts.size() / 2];
  const double slowest = starts.empty() ? 0.0 : starts.back();
  const bool allStarted = failedRuns == 0 && static_cast<int>(starts.size()) == runs;
  std::printf("check program starts and paints the first event: %s (%zu of %d runs)\n",
              allStarted ? "ok" : "FAILED", starts.size(), runs);
  const bool met = allStarted && !checksFailed && slowest > 0 && slowest < 1000.0;
  if (slowest > 0)
    std::printf(
        "goal first painted Wave page under 1000 ms from process start in every run: slowest "
        "of %zu starts %.1f ms (median %.1f ms): %s\n",
        starts.size(), slowest, median,
        met ? "met" : slowest < 1000.0 ? "missed (a check behind it failed)" : "missed");
  else
    std::printf("goal first painted Wave page under 1000 ms from process start in every run: "
                "not measured\n");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  if (argc > 1 && std::strcmp(argv[argc - 1], "--once") == 0)
    --argc;
  else
    return RunSeveral(argc, argv, 5);
  nml_error_set_stop_fatal(0);
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string pad = argc > 1 ? argv[1] : TV_SAMPLE_PAD;
  // The first event file of the experiment's first folder (FAULT.00 beside Fault.pad).
  std::string folder = std::filesystem::path(pad).stem().string();
  for (char& c : folder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string event0;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(pad).parent_path() / (folder + ".00"), ec))
    if (e.path().extension() == ".WAV" && (event0.empty() || e.path().string() < event0))
      event0 = e.path().string();
  if (event0.empty()) {
    std::fprintf(stderr, "no event file beside %s\n", pad.c_str());
    return 1;
  }
  QApplication qapp(argc, argv);
  plat::ForceCNumericLocale();
  tv_bench::AnsweringUi ui(event0, pad);
  plat::InstallUi(&ui);
  CTremviaApp app;
  const char* work = std::getenv("TV_BENCH_WORK");
  const tv_bench::TempFolder own("tv_app_start");
  app.SetProfileFile((work ? std::string(work) : own.Path()) + "/settings.ini");
  app.SetCommandLine({pad});
  if (!app.InitInstance()) {
    std::fprintf(stderr, "the program did not start on %s\n", pad.c_str());
    return 1;
  }
  QApplication::processEvents();
  const auto tShown = Clock::now();
  auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
  if (!frame->SendCommand(ID_FILE_OPEN)) return 1;
  frame->m_tabBottomLeft.SetActivePageIndex(1);
  auto* wave = dynamic_cast<plat::CView*>(frame->m_tabBottomLeft.GetActivePage());
  frame->SetActiveView(wave, TRUE);
  while (wave->IsStale() || wave->RenderCount() == 0)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  const auto t1 = Clock::now();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (std::getenv("TV_APP_START_CHECK"))
    CheckFirstPage(*wave, (std::filesystem::path(pad).parent_path() / "truth.txt").string());
  const auto tNext = Clock::now();
  const int renders = wave->RenderCount();
  if (!frame->SendCommand(ID_LOAD_NEXT)) {
    std::fprintf(stderr, "File > Load Next reached nothing\n");
    return 1;
  }
  while (wave->RenderCount() == renders) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const auto t2 = Clock::now();
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("main() to main window shown:                    %8.1f ms\n", ms(tShown - t0));
  std::printf("main() to first painted Wave page:              %8.1f ms\n", ms(t1 - t0));
  // Memory the start took page by page (the program's loading included).
  std::printf("page faults up to the first painted Wave page:  %8ld\n", usage.ru_minflt);
  // On the machine's monotonic clock, which the parent read just before it started this
  // process: the parent works out the time from the process's start.
  std::printf("%s %lld\n", kPaintedAt,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(t1.time_since_epoch())
                      .count()));
  std::printf("File > Load Next to the next painted Wave page: %8.1f ms\n", ms(t2 - tNext));
  app.CloseAllDocuments();
  plat::InstallUi(nullptr);
  return tv_bench::ExitCode();
}

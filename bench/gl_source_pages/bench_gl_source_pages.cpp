// Times the 3-D page (the Foc page is timed by bench_source_page) on the benchmark
// experiment (bench/common/BenchCatalogue.h: a laboratory fault's clustered events, written
// in the program's own files and opened as File > Open opens them) of 100,000 and of
// 1,000,000 events, each size in a process of its own (the program starts itself once per
// size, so one page's memory and GL state do not weigh on the other's): the page's first
// show (the window shown, its GL surface made, the scene built and its first frame drawn);
// a spin tick reported per frame it draws (the frames counted); the scene rebuilt after an
// update; resident memory after both; processor time while the page is shown and left
// alone, target none (under 20 ms in a second). Targets at 100,000 events: a spin frame
// under 100 ms on the software renderer, a rebuild under 1 s, under 1 GB resident. At
// 1,000,000 events: a rebuild under 2 s and a first show under 4 s; and the rebuild, the
// first show and the resident memory at most linear (the 1M figure at most 11 times the
// 100k one, 10 for the memory), printed as "ratio 1M/100k ..." once both sizes have run.
// The picture is checked against the
// page's own picture with every cross drawn, and against the same scene drawn call by
// call with a quadric of 8 slices and 4 stacks per sphere. The page draws each sphere as a
// round disc whose every pixel takes the depth of the true sphere there; the quadric is a
// polygon inside the sphere, its outline up to 8 % of the radius within the disc's and its
// faces deeper than the sphere's surface. So some of the inked pixels differ pixel
// by pixel (outline pixels of the discs, and where spheres cut into each other the one in
// front changes), and the comparison is made within one pixel: every inked pixel of
// either picture has a pixel of a colour within 40 in each channel in the other within
// one pixel, but for at most 6 % of the inked pixels (scattered in ones and twos where
// spheres cut into each other and the facets put another sphere in front: the fault's
// nuclei pile spheres several deep, 3.7 % at 100,000 events in the runs made), and ink of
// the other within one pixel everywhere but for 1 in 1,000 (none at 100,000 events).
// Against every cross drawn, at most 8 % of the inked pixels differ (5.2 % at 100,000
// events: where spheres pile up, tips of crosses that the page leaves out as hidden show
// between them). Against every sphere drawn (the page leaves out those that nearer ones
// hide at each of their pixels: some 14,000 of 100,000 and 51,000 of 1,000,000 are drawn),
// under 0.5 % of the inked pixels differ (0.01 % and 0.03 % in the runs made: single
// pixels at the edges of discs). The same comparison rejects a
// blank frame (100 % unmatched) and the frame shifted by three pixels (over 100 %,
// counting both pictures' pixels).
// Every time is the median of three repetitions (the first show happens once per process).
//
//   xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb
//       LIBGL_ALWAYS_SOFTWARE=1 bench_gl_source_pages [benchmark options]
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWave.h"
#include "base/plot/glview/KZ_glText.h"
#include "common/BenchCatalogue.h"
#include "common/PictureCompare.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/gl/GLview.h"
#include "views/gl/GLview_testkit.h"

namespace {

class CountingGLview : public CGLview {
 public:
  int frames = 0;
  void RenderScene(int mode) override {
    ++frames;
    CGLview::RenderScene(mode);
  }
};

struct GLPage {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CountingGLview view;
  bool opened = false;
  double firstShow = 0;  // seconds from show() to the first frame drawn

  explicit GLPage(const tv_bench::BenchCatalogue& c) {
    opened = c.written && doc.OnOpenDocument(c.pad);
    // The event size scale a researcher sets for a laboratory catalogue (magnitudes far
    // below 0, so each sphere's size follows its arrivals): spheres a few pixels across,
    // whose discs and quadrics can be told apart.
    doc.m_pHypo->m_fHypoScale = 80;
    const auto t0 = std::chrono::steady_clock::now();
    view.SetData(&doc);
    view.resize(800, 600);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) std::fprintf(stderr, "window not shown\n");
    QCoreApplication::processEvents();
    view.OnInitialUpdate();
    firstShow = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (view.frames == 0) firstShow = 0;  // nothing drawn: not measured
    view.OnUpdate(nullptr, 0, nullptr);
  }
};

std::unique_ptr<GLPage> g_gl;

long g_ticks = 0, g_tickFrames = 0;  // spin ticks timed and the frames they drew

void BM_SpinTick(benchmark::State& state) {
  for (auto _ : state) {
    const int before = g_gl->view.frames;
    g_gl->view.OnTimer(CGLview::TIMER_ROTATE);
    g_tickFrames += g_gl->view.frames - before;
    ++g_ticks;
  }
}

// A spin tick and the window's compose that shows its frame (the surface's framebuffer
// drawn into the window and sent to the display), as the running program does.
void BM_SpinTickShown(benchmark::State& state) {
  for (auto _ : state) {
    g_gl->view.OnTimer(CGLview::TIMER_ROTATE);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

void BM_UpdateRebuild(benchmark::State& state) {
  for (auto _ : state) g_gl->view.OnUpdate(nullptr, 0, nullptr);
}

double ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb * 1024;
    }
    std::getline(in, key);
  }
  return 0;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// A frame as KZ_glReadFrame gives it (rows of BGR bytes, each padded to four bytes, the
// bottom row first) as a picture.
QImage FrameImage(const std::vector<unsigned char>& bgr, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  const std::size_t row = ((static_cast<std::size_t>(w) * 24 + 31) / 32) * 4;
  if (w <= 0 || h <= 0 || bgr.size() < row * static_cast<std::size_t>(h)) return QImage();
  for (int y = 0; y < h; ++y) {
    const unsigned char* p = bgr.data() + row * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x, p += 3) image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
  }
  return image;
}

// The page's frame as it draws it.
QImage PageFrame(CGLview& view) {
  view.RenderScene(1);
  view.MakeCurrent();
  int w = 0, h = 0;
  const std::vector<unsigned char> frame = KZ_glReadFrame(&w, &h);
  return FrameImage(frame, w, h);
}

// The scene drawn call by call, each sphere a quadric of 8 slices and 4 stacks.
QImage QuadricsImage(CGLview& view) {
  view.MakeCurrent();
  int w = 0, h = 0;
  const std::vector<unsigned char> frame = gl_test::QuadricsFrame(view, false, &w, &h);
  view.RenderScene(1);
  return FrameImage(frame, w, h);
}

// The page's frame against the same frame with every cross (or every sphere) drawn, also
// those that the spheres hide: the share of inked pixels that differ by more than 40 in a
// channel.
double DifferenceFromAll(CGLview& view, void (CGLview::*drawAll)(bool)) {
  auto frame = [&view, drawAll](bool all) {
    (view.*drawAll)(all);
    view.RenderScene(1);
    view.MakeCurrent();
    int w = 0, h = 0;
    return KZ_glReadFrame(&w, &h);
  };
  const std::vector<unsigned char> all = frame(true), ours = frame(false);
  std::size_t inked = 0, differ = 0;
  for (std::size_t i = 0; i + 2 < all.size() && i + 2 < ours.size(); i += 3) {
    inked += !(all[i] == 255 && all[i + 1] == 255 && all[i + 2] == 255);
    bool d = false;
    for (int c = 0; c < 3; ++c) d |= std::abs(int(all[i + c]) - int(ours[i + c])) > 40;
    differ += d;
  }
  return inked ? static_cast<double>(differ) / static_cast<double>(inked) : 1.0;
}

// One page size in this process: its benchmarks, goals and checks.
int RunGLPage(int events, int argc, char** argv) {
  plat::testing::ScriptedUi ui;  // status-bar texts go nowhere
  const tv_bench::BenchCatalogue catalogue =
      tv_bench::WriteBenchCatalogue(tv_bench::WorkDir(), events);
  g_gl = std::make_unique<GLPage>(catalogue);
  const std::string label = tv_bench::Thousands(events);
  const bool large = events >= 1000000;
  benchmark::RegisterBenchmark("BM_SpinTick", BM_SpinTick)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("BM_SpinTickShown", BM_SpinTickShown)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("BM_UpdateRebuild", BM_UpdateRebuild)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3);
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Left alone: let pending paints finish, then watch a second in a plain event loop (the
  // test library's wait polls, which costs time of its own).
  auto idleFor = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  idleFor(300);
  g_gl->view.frames = 0;
  const double cpu0 = ProcessSeconds();
  idleFor(1000);
  const double idle = ProcessSeconds() - cpu0;
  const int idleFrames = g_gl->view.frames;
  const QImage frame = PageFrame(g_gl->view), quadrics = QuadricsImage(g_gl->view);
  const double crossDifference = DifferenceFromAll(g_gl->view, &CGLview::DrawAllCrosses);
  tv_bench::Check(crossDifference < 0.08,
                  "3-D page at " + label + " events draws what it drew with every cross",
                  std::to_string(crossDifference * 100) + " % of inked pixels differ");
  // The spheres that nearer ones hide are left out: the picture is the one with every
  // sphere drawn but for pixels in ones and twos at the discs' edges (the search rounds the
  // discs as the renderer may not), and far fewer spheres than events are drawn.
  const std::size_t drawn = g_gl->view.SpheresDrawn();
  const double sphereDifference = DifferenceFromAll(g_gl->view, &CGLview::DrawAllSpheres);
  tv_bench::Check(sphereDifference < 0.005,
                  "3-D page at " + label + " events draws what it drew with every sphere",
                  std::to_string(sphereDifference * 100) + " % of inked pixels differ, " +
                      std::to_string(drawn) + " spheres drawn");
  tv_bench::CheckPicture(
      "3-D page at " + label + " events within one pixel of the quadrics' picture", frame, quadrics,
      [](const tv_bench::PictureComparison& c) {
        return c.inked > 10000 && c.inkUnmatched * 1000 <= c.inked &&
               c.unmatched * 100 <= 6 * c.inked;
      },
      1, 40);
  // Every event of the catalogue lies in the window with arrivals enough: a sphere each.
  tv_bench::Check(g_gl->opened &&
                      g_gl->view.Scene().spheres.size() == static_cast<std::size_t>(events),
                  "3-D page at " + label + " events holds every sphere",
                  std::to_string(g_gl->view.Scene().spheres.size()));
  const double framesPerTick =
      g_ticks ? static_cast<double>(g_tickFrames) / static_cast<double>(g_ticks) : 0.0;
  std::printf("3-D page at %s events: a spin tick %.1f ms, %.2f frames drawn per tick\n",
              label.c_str(), reporter.Seconds("BM_SpinTick") * 1e3, framesPerTick);
  std::printf("3-D page at %s events: a spin tick with the compose that shows it %.1f ms\n",
              label.c_str(), reporter.Seconds("BM_SpinTickShown") * 1e3);
  tv_bench::Check(framesPerTick >= 1, "3-D page at " + label + " events draws every tick",
                  std::to_string(framesPerTick) + " frames per tick");
  const double rebuild = reporter.Seconds("BM_UpdateRebuild");
  const double rss = ResidentBytes();
  std::printf("3-D page at %s events: first show %.1f ms, rebuild %.1f ms, %.0f MB resident\n",
              label.c_str(), g_gl->firstShow * 1e3, rebuild * 1e3, rss / 1048576);
  if (!large) {
    tv_bench::Goal("3-D page at " + label + " events, a spin frame under 100 ms",
                   reporter.Seconds("BM_SpinTick") / std::max(framesPerTick, 1.0), 0.1);
    tv_bench::Goal("3-D page at " + label + " events, a scene rebuild under 1 s", rebuild, 1.0);
    tv_bench::GoalLine("3-D page at " + label + " events under 1 GB resident",
                       rss > 0 ? tv_bench::Figure("%.0f MB", rss / 1048576) : std::string(),
                       rss < 1024.0 * 1048576);
  } else {
    tv_bench::Goal("3-D page at " + label + " events, a scene rebuild under 2 s", rebuild, 2.0);
    tv_bench::Goal("3-D page at " + label + " events, the first show under 4 s", g_gl->firstShow,
                   4.0);
  }
  // The figures for the comparison of the two sizes, which the parent makes.
  if (const char* figures = std::getenv("TV_GL_FIGURES")) {
    std::ofstream out(figures, std::ios::app);
    out << events << ' ' << g_gl->firstShow << ' ' << rebuild << ' ' << rss << ' '
        << (tv_bench::AnyCheckFailed() ? 0 : 1) << '\n';
  }
  tv_bench::GoalLine("3-D page at " + label + " events, no processor time while unchanged",
                     tv_bench::Figure("%.1f ms in 1 s, %d frames", idle * 1e3, idleFrames),
                     idle < 0.02 && idleFrames == 0);
  g_gl.reset();
  return tv_bench::ExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  // "--page=10000" or "--page=100000" runs one page; without it the
  // program runs itself once per page and passes on the other arguments.
  std::string page;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--page=", 7) == 0)
      page = argv[i] + 7;
    else
      rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  if (!page.empty()) {
    QApplication app(n, rest.data());
    return RunGLPage(std::atoi(page.c_str()), n, rest.data());
  }
  int status = 0;
  const tv_bench::TempFolder work("tv_gl_pages");
  const std::string figures = work / "figures.txt";
  setenv("TV_GL_FIGURES", figures.c_str(), 1);
  for (const char* which : {"100000", "1000000"}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      std::vector<char*> args(rest);
      std::string flag = std::string("--page=") + which;
      args.insert(args.begin() + 1, flag.data());
      args.push_back(nullptr);
      execv("/proc/self/exe", args.data());
      _exit(127);
    }
    int st = 0;
    waitpid(child, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
  }
  // The two sizes side by side: "events firstShow rebuild rss checksPassed" per line.
  std::map<long, std::array<double, 4>> at;
  std::ifstream in(figures);
  for (long n; in >> n;) {
    std::array<double, 4> f{};
    in >> f[0] >> f[1] >> f[2] >> f[3];
    at[n] = f;
  }
  const std::array<double, 4> a = at[100000], b = at[1000000];
  const bool checks = a[3] > 0 && b[3] > 0;
  const char* what[3] = {"3-D page first show", "3-D page scene rebuild",
                         "3-D page resident memory"};
  for (int k = 0; k < 3; ++k) {
    if (a[k] > 0 && b[k] > 0)
      std::printf("ratio 1M/100k %s: 100k %.4g, 1M %.4g, per 10x %.2f\n", what[k], a[k], b[k],
                  b[k] / a[k]);
    if (!tv_bench::RatioGoal(std::string(what[k]) + " at most linear (1M against 100k)",
                             a[k] > 0 ? b[k] / a[k] : 0.0, k == 2 ? 10 : 11, checks))
      status = 1;
  }
  return status;
}

// Times one EM mark in the whole window as scripts/run.sh starts it: the program started
// in-process on the parameter file of a copy of the sample experiment (examples/SynthFault)
// whose catalogue was grown to 10,000, 100,000 and 1,000,000 records like a processed
// experiment's (every record with its arrivals, location, Mw, corner frequency and
// mechanism, in time order over the experiment's two hours; the sample's first records,
// whose event files exist, kept as they are), event 10 opened with File > Open, the "Wave"
// page the one the toolbar's commands go to. Each page is put in front in turn: the "Hypo"
// page with each of its 22 plot types (the "Foc" page beside it), the "Event" and "Output:
// sheet" pages, the "X-Ys graph" and "OpenGL" pages (the "Hypo" page beside them), and the
// "TS" page in front of the "Wave" page. (No click reaches the Wave page behind the TS
// page: the TS tab gives that page the commands, and the toolbar's EM is greyed. The bench
// names the hidden Wave page the commands' page there, to time the pages in sight
// following a mark all the same.) The window holds the keyboard focus, and the Wave page
// is given it after each arrangement, as a researcher's click into it gives it. One EM
// click (the toolbar's command, which writes the record and tells no page) is timed in processor time of the program (every thread)
// and in wall time, from the click until no page on the screen is stale (painted since).
// The layouts are taken in turn, one mark each, and the round repeated (interleaved runs);
// each figure is the median of its runs.
// Checked for every layout: the record on disk carries the mark (or lost it) after each
// click; once per layout, every plot page on the screen after a mark shows what it shows
// when it is drawn again whole (the "OpenGL" page: its scene is the scene a whole build
// gives). The "Event" and "Output: sheet" pages are the platform's text and sheet widgets:
// they are in front, but neither waited for nor compared.
// Goals: at 1,000,000 records one mark under 100 ms of processor time whatever page is in
// front; at 100,000 records one mark on the screen under 50 ms of wall time.
// A layout whose mark took longer than --cap seconds (default 5) is not run again at that
// size nor at the larger ones: its figure then says so.
//
//   bench_window_marks [--sizes 10000,100000,1000000] [--runs 3] [--cap 5]
//                      [--skip "Hypo type 20;Hypo type 15"]   (layouts not run)
// Each size runs in a process of its own (the program starts itself with --size N).
#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/catalogue/AEHypo.h"
#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaResources.h"
#include "common/AnsweringUi.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "numerics/nml_runtime.h"
#include "platform/AtomicFile.h"
#include "platform/UiServices.h"
#include "platform/qt/DialogFit.h"
#include "platform/qt/Document.h"
#include "platform/qt/GLHost.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/View.h"
#include "views/gl/GLview.h"
#include "views/hypo/LocView.h"
#include "views/timeseries/TSView.h"
#include "views/wave/WaveView.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEventInHand = 10;
constexpr int kPlotTypes = 22;

double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double Wall() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The sample's catalogue grown to `records`: its first 20 records (those with event files)
// as they are, then records copied from the sample's later ones in turn, each moved half a
// millimetre or less, with a corner frequency falling with the magnitude, in time order up
// to ten seconds before the experiment's end.
bool GrowCatalogue(const fs::path& aeh, int records) {
  std::ifstream in(aeh, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const int sensors = 16, size = AEH_HEADER_SIZE + 18 * sensors;
  const int have = static_cast<int>(bytes.size()) / size;
  if (have < 40) return false;
  constexpr int kKept = 20;
  std::vector<AEHRecord> sample(static_cast<std::size_t>(have));
  for (int i = 0; i < have; ++i)
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * size, sensors,
                     &sample[static_cast<std::size_t>(i)]);
  const double tFirst = sample[kKept - 1].nTimeSec + sample[kKept - 1].nTimeUs * 1e-6;
  const double tLast = 7190.0;
  plat::AtomicFile out;
  if (!out.Open(aeh, "wb")) return false;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size) * 4096);
  int inBlock = 0;
  for (int i = 0; i < records; ++i) {
    AEHRecord r{};
    if (i < kKept) {
      r = sample[static_cast<std::size_t>(i)];
    } else {
      r = sample[static_cast<std::size_t>(kKept + (i - kKept) % (have - kKept))];
      const double t = tFirst + (tLast - tFirst) * (i - kKept + 1) / (records - kKept + 1);
      r.nTimeSec = static_cast<std::int32_t>(t);
      r.nTimeUs = static_cast<std::int32_t>((t - r.nTimeSec) * 1e6);
      const float dx = static_cast<float>((i * 7919) % 1001 - 500) * 1e-3f;
      const float dy = static_cast<float>((i * 104729) % 1001 - 500) * 1e-3f;
      r.fX += dx;
      r.fY += dy;
      r.fZ -= dx;
    }
    r.nIndex = i;
    r.fFc = static_cast<float>(0.6 * std::pow(10.0, -0.3 * (r.fMw + 13)) * 1e6);
    AEH_EncodeRecord(r, sensors, block.data() + static_cast<std::size_t>(inBlock) * size);
    if (++inBlock == 4096 || i + 1 == records) {
      out.Write(block.data(), static_cast<std::size_t>(inBlock) * size);
      inBlock = 0;
    }
  }
  return out.Commit();
}

// A layout of the window: which page is in front of each pane (-1 leaves the pane as it
// is) and the Hypo page's plot type (-1: as it is).
struct Layout {
  std::string name;
  int topRight = 0, bottomRight = 0, bottomLeft = 1;
  int plotType = -1;
};

std::vector<Layout> Layouts() {
  std::vector<Layout> out;
  for (int t = 0; t < kPlotTypes; ++t) out.push_back({"Hypo type " + std::to_string(t), 0, 0, 1, t});
  out.push_back({"Event", 1, 0, 1, 6});
  out.push_back({"Output: sheet", 2, 0, 1, 6});
  out.push_back({"X-Ys graph", 0, 1, 1, 6});
  out.push_back({"OpenGL", 0, 2, 1, 6});
  out.push_back({"TS", 0, 0, 0, 6});
  return out;
}

struct Window {
  CTremviaApp app;
  CMainFrame* frame = nullptr;
  CTremviaDoc* doc = nullptr;
  plat::CDocument* host = nullptr;  // the document's side in the framework: its pages
  plat::CView* wave = nullptr;
  bool focusable = false;  // the window holds the keyboard focus (see TakeFocus)

  // The pages on the screen that draw pictures (the plot pages and the 3-D page; the text
  // and sheet pages are the platform's own widgets, painted outside the pages' pictures).
  std::vector<plat::CView*> Shown() const {
    std::vector<plat::CView*> out;
    for (plat::CView* v : host->GetViews())
      if (v->isVisible() && (dynamic_cast<KZ_View*>(v) || dynamic_cast<CGLview*>(v)))
        out.push_back(v);
    return out;
  }
  // Events are handled until no page on the screen is stale (at most ten minutes).
  void Settle() const {
    for (const double end = Wall() + 600; Wall() < end;) {
      QApplication::processEvents(QEventLoop::AllEvents);
      bool stale = false;
      for (plat::CView* v : Shown()) stale = stale || v->IsStale();
      if (!stale) return;
    }
  }
  void Arrange(const Layout& l) {
    frame->m_tabTopRight.SetActivePageIndex(l.topRight);
    frame->m_tabBottomRight.SetActivePageIndex(l.bottomRight);
    frame->m_tabBottomLeft.SetActivePageIndex(l.bottomLeft);
    if (l.plotType >= 0 && doc->m_pHypo->m_nPlotType != l.plotType) {
      doc->m_pHypo->m_nPlotType = l.plotType;
      host->UpdateAllViews(nullptr, HINT_LOC);
    }
    // A page brought to the front takes the focus, and with it the commands, as a click on
    // its tab gives it. The 3-D page's first surface makes the window's native window anew,
    // which loses the focus; the window takes it back a moment later for that page. The
    // Wave page is clicked into once the window holds the focus again, as a researcher's
    // next click comes: given the focus, as the click gives it, not only named the active
    // page, which the page holding the focus would take back at the next activation.
    Settle();
    for (const double end = Wall() + 5; focusable && !frame->isActiveWindow() && Wall() < end;)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    wave->setFocus(Qt::MouseFocusReason);
    frame->SetActiveView(wave, TRUE);
    Settle();
  }
  // The window made the one that holds the keyboard focus, as the window a researcher
  // works in is (a display without a window manager gives it to none).
  void TakeFocus() {
    frame->activateWindow();
    plat::TakeDisplayFocus(frame);
    for (const double end = Wall() + 2; !frame->isActiveWindow() && Wall() < end;)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    focusable = frame->isActiveWindow();
  }
  // The EM flag of the event in hand's record as the catalogue file holds it.
  bool MarkOnDisk() const {
    const CAEHypo& h = *doc->m_pHypo;
    std::ifstream in(h.CataloguePath(), std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(h.m_nRecSize));
    in.seekg(static_cast<std::streamoff>(kEventInHand) * h.m_nRecSize);
    in.read(reinterpret_cast<char*>(bytes.data()), h.m_nRecSize);
    AEHRecord r{};
    AEH_DecodeRecord(bytes.data(), h.m_nSensors, &r);
    return in && (r.nFlags & AEH_FLAG_EM) != 0;
  }
};

// What a plot page shows: the Hypo page's page picture, another page's window image.
const QImage& Picture(plat::CView* v) {
  if (auto* loc = dynamic_cast<CLocView*>(v)) return loc->PagePicture();
  return v->BackingImage();
}

// Every page on the screen shows what a whole drawing shows: each page's picture is kept,
// every page told to draw again whole, and the pictures compared pixel by pixel; the
// 3-D page's scene is compared with a whole build. The Hypo page is compared by its page
// picture, which its paints copy to the window: a moment after each drawing of the
// projections it marks the last listed event in the window, yellow and red in turn from
// one drawing to the next, so the window after a mark and the window after the drawing
// that follows it differ by that marker's colour however right the picture is.
std::string CheckPictures(Window& w) {
  std::map<plat::CView*, QImage> shown;
  std::string differ;
  for (plat::CView* v : w.Shown()) {
    if (auto* gl = dynamic_cast<CGLview*>(v)) {
      const GLScene whole =
          BuildGLScene(*w.doc, GLSceneScale(w.doc->m_pHypo->m_fDiameter, w.doc->m_pHypo->m_fSizeZ));
      const GLScene& kept = gl->Scene();
      const bool same = kept.spheres.size() == whole.spheres.size() &&
                        kept.crosses.size() == whole.crosses.size() &&
                        std::memcmp(kept.spheres.data(), whole.spheres.data(),
                                    kept.spheres.size() * sizeof(GLSphere)) == 0 &&
                        std::memcmp(kept.crosses.data(), whole.crosses.data(),
                                    kept.crosses.size() * sizeof(GLVertex)) == 0 &&
                        kept.prims.size() == whole.prims.size();
      if (!same) differ += " OpenGL scene;";
      continue;
    }
    shown[v] = Picture(v).copy();
  }
  for (auto& [v, picture] : shown) {
    if (auto* kz = dynamic_cast<KZ_View*>(v)) {
      if (auto* loc = dynamic_cast<CLocView*>(v))
        loc->OnUpdate(nullptr, HINT_LOC, nullptr);
      else if (dynamic_cast<CTSView*>(v))
        v->OnUpdate(nullptr, HINT_TS, nullptr);
      else
        kz->Refresh();
    }
  }
  w.Settle();
  for (auto& [v, picture] : shown) {
    const QImage again = Picture(v);
    long n = 0;
    if (again.size() != picture.size()) {
      n = static_cast<long>(picture.width()) * picture.height();
    } else {
      for (int y = 0; y < again.height(); ++y)
        for (int x = 0; x < again.width(); ++x) n += again.pixel(x, y) != picture.pixel(x, y);
    }
    if (n > 0) differ += " " + std::string(typeid(*v).name()) + " " + std::to_string(n) + " px;";
  }
  return differ;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One size, in this process: prints "figure <size> <layout>|<cpu ms>|<wall ms>|<runs>" lines.
int RunSize(int records, int runs, double cap, const std::set<std::string>& skip) {
  const tv_bench::TempFolder work("tv_window_marks");
  std::error_code ec;
  fs::copy(fs::path(TV_SAMPLE_PAD).parent_path(), fs::path(work.Path()) / "sample",
           fs::copy_options::recursive, ec);
  const fs::path pad = fs::path(work.Path()) / "sample" / fs::path(TV_SAMPLE_PAD).filename();
  const bool grown = !ec && GrowCatalogue(pad.parent_path() / "Fault.aeh", records);
  tv_bench::Check(grown, "catalogue grown to " + std::to_string(records) + " records",
                  pad.string());
  if (!grown) return 1;
  char event[32];
  std::snprintf(event, sizeof event, "FAULT.00/%06d.WAV", kEventInHand);
  tv_bench::AnsweringUi ui((pad.parent_path() / event).string(), pad.string());
  plat::InstallUi(&ui);
  plat::InstallDialogFitter();
  Window w;
  w.app.SetProfileFile(work.Path() + "/settings.ini");
  w.app.SetCommandLine({pad.string()});
  std::fprintf(stderr, "%d records: catalogue written, the program starts\n", records);
  if (!w.app.InitInstance()) return 1;
  w.frame = dynamic_cast<CMainFrame*>(w.app.m_pMainWnd);
  w.frame->show();
  QApplication::processEvents();
  w.TakeFocus();
  w.frame->SendCommand(ID_FILE_OPEN);
  w.doc = w.frame->GetDoc();
  w.host = w.frame->GetActiveDocument();
  w.frame->m_tabBottomLeft.SetActivePageIndex(1);
  w.wave = dynamic_cast<plat::CView*>(w.frame->m_tabBottomLeft.GetActivePage());
  const bool opened = w.doc && w.host && w.doc->m_pWave && w.doc->m_pWave->m_nEvent == kEventInHand &&
                      static_cast<int>(w.doc->m_EventList.size()) == records;
  tv_bench::Check(opened, "event 10 opened and " + std::to_string(records) + " records listed",
                  std::to_string(w.doc ? w.doc->m_EventList.size() : 0) + " listed");
  if (!opened) return 1;

  std::fprintf(stderr, "%d records: event %d open\n", records, kEventInHand);
  const std::vector<Layout> layouts = Layouts();
  std::map<std::string, std::vector<double>> cpu, wall;
  std::set<std::string> capped = skip;
  for (int r = 0; r < runs; ++r) {
    for (const Layout& l : layouts) {
      if (capped.count(l.name)) continue;
      w.Arrange(l);
      if (w.frame->GetActiveView() != w.wave)
        tv_bench::Check(false, "the Wave page takes the toolbar's commands (" + l.name + ")",
                        "another page is active");
      // The mark each click should leave, from the record as the disk holds it before the
      // click: a click that failed does not count against the layouts after it.
      const bool marked = !w.MarkOnDisk();
      const double c0 = ProcessCpu(), t0 = Wall();
      w.frame->SendCommand(CWaveView::ID_WAVE_EM);
      w.Settle();
      const double c1 = ProcessCpu(), t1 = Wall();
      std::fprintf(stderr, "%d records, %s: %.1f ms cpu, %.1f ms wall\n", records, l.name.c_str(),
                   (c1 - c0) * 1e3, (t1 - t0) * 1e3);
      cpu[l.name].push_back(c1 - c0);
      wall[l.name].push_back(t1 - t0);
      if (w.MarkOnDisk() != marked)
        tv_bench::Check(false, "the record on disk follows the mark (" + l.name + ")",
                        marked ? "no mark stored" : "the mark stayed");
      if (r == 0) {
        const std::string differ = CheckPictures(w);
        tv_bench::Check(differ.empty(),
                        std::to_string(records) + " records, " + l.name +
                            ": the pages on the screen after a mark are the pages drawn whole",
                        differ.empty() ? "pictures compared" : differ);
      }
      if (c1 - c0 > cap || t1 - t0 > cap) capped.insert(l.name);
    }
  }
  for (const Layout& l : layouts) {
    if (!cpu.count(l.name)) continue;
    std::printf("figure %d %s|%.2f|%.2f|%zu|%s\n", records, l.name.c_str(),
                Median(cpu[l.name]) * 1e3, Median(wall[l.name]) * 1e3, cpu[l.name].size(),
                capped.count(l.name) ? "capped" : "");
  }
  std::fflush(stdout);
  w.app.CloseAllDocuments();
  plat::InstallUi(nullptr);
  return tv_bench::AnyCheckFailed() ? 1 : 0;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
  nml_error_set_stop_fatal(0);
  std::vector<int> sizes{10000, 100000, 1000000};
  int runs = 3, size = 0;
  double cap = 5.0;
  std::string skipList;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--sizes") {
      sizes.clear();
      std::stringstream in(argv[i + 1]);
      for (std::string n; std::getline(in, n, ',');) sizes.push_back(std::atoi(n.c_str()));
    } else if (a == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (a == "--cap") {
      cap = std::atof(argv[i + 1]);
    } else if (a == "--size") {
      size = std::atoi(argv[i + 1]);
    } else if (a == "--skip") {
      skipList = argv[i + 1];
    }
  }
  if (size > 0) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    plat::ForceCNumericLocale();
    std::set<std::string> skip;
    std::stringstream in(skipList);
    for (std::string n; std::getline(in, n, ';');)
      if (!n.empty()) skip.insert(n);
    return RunSize(size, runs, cap, skip);
  }
  // Each size in a process of its own; a layout capped at one size is not run at the next.
  std::map<int, std::map<std::string, std::array<double, 2>>> figures;
  std::set<std::string> capped;
  {
    std::stringstream in(skipList);
    for (std::string n; std::getline(in, n, ';');)
      if (!n.empty()) capped.insert(n);
  }
  bool failed = false;
  for (const int n : sizes) {
    std::string skip;
    for (const std::string& c : capped) skip += c + ";";
    const std::string command = Quoted(argv[0]) + " --size " + std::to_string(n) + " --runs " +
                                std::to_string(runs) + " --cap " + std::to_string(cap) +
                                " --skip " + Quoted(skip.empty() ? ";" : skip);
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 1;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
      if (std::strncmp(line, "figure ", 7) != 0) {
        std::fputs(line, stdout);
        if (std::strncmp(line, "check ", 6) == 0 && std::strstr(line, ": FAILED")) failed = true;
        continue;
      }
      std::string rest = line + 7;
      rest.erase(rest.find_last_not_of("\r\n") + 1);
      const std::size_t space = rest.find(' ');
      std::vector<std::string> f;
      std::stringstream in(rest.substr(space + 1));
      for (std::string x; std::getline(in, x, '|');) f.push_back(x);
      if (f.size() < 4) continue;
      figures[n][f[0]] = {std::atof(f[1].c_str()), std::atof(f[2].c_str())};
      std::printf("%9d records  %-16s cpu %9.1f ms  wall %9.1f ms  (median of %s)%s\n", n,
                  f[0].c_str(), std::atof(f[1].c_str()), std::atof(f[2].c_str()), f[3].c_str(),
                  f.size() > 4 && f[4] == "capped" ? "  over the cap: not run at larger sizes" : "");
      if (f.size() > 4 && f[4] == "capped") capped.insert(f[0]);
    }
    if (pclose(p) != 0) failed = true;
  }
  if (failed) tv_bench::AnyCheckFailed() = true;
  for (const Layout& l : Layouts()) {
    auto at = [&](int n) -> const std::array<double, 2>* {
      auto s = figures.find(n);
      if (s == figures.end()) return nullptr;
      auto f = s->second.find(l.name);
      return f == s->second.end() ? nullptr : &f->second;
    };
    if (std::find(sizes.begin(), sizes.end(), 1000000) != sizes.end()) {
      const auto* f = at(1000000);
      tv_bench::GoalLine("one mark at 1,000,000 records, " + l.name + " in front, under 100 ms of processor time",
                         f ? tv_bench::Figure("%.1f ms", (*f)[0]) : std::string(), f && (*f)[0] < 100.0);
    }
    if (std::find(sizes.begin(), sizes.end(), 100000) != sizes.end()) {
      const auto* f = at(100000);
      tv_bench::GoalLine("one mark at 100,000 records, " + l.name + " in front, on the screen under 50 ms",
                         f ? tv_bench::Figure("%.1f ms wall", (*f)[1]) : std::string(), f && (*f)[1] < 50.0);
    }
  }
  return tv_bench::ExitCode();
}

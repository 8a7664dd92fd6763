// Template matching benchmarks.
// - BM_StationCorrelation: one station, window 150, about 4000 lags: coefficients per
//   second (goal: at least 1e8 per core) with the scanned record's transforms made once
//   and shared by 20 templates; BM_StationCorrelationDirect sums every window afresh.
// - BM_DetectRecord: the detector on one 16-channel record of 6000 samples, 5 templates,
//   a 5 x 5 x 5 grid: records per second and grid-stacking additions per second.
// - Before the benchmarks: scans of long recordings (16 channels, sparse files of 1 GiB
//   and 128 MiB of samples) with 20 templates, over chunks at the start and near the end,
//   each in a process of its own that measures its peak memory (the high-water mark of
//   /proc/self/status over the resident size before the scan). Goal: bounded by the chunk
//   size and the template count, whatever the recording's length or the place in it:
//   the three peaks within 1 MB of each other and under 32 MB.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "aecore/templates/TMContext.h"
#include "aecore/templates/TMCorrelation.h"
#include "aecore/templates/TMSynth_testkit.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/FileSystem.h"

namespace {

namespace fs = std::filesystem;

std::vector<float> Noise(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 100.0f);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) x = g(rng);
  return v;
}

void BM_StationCorrelation(benchmark::State& state) {
  const int w = 150, lags = 4000, templates = 20;
  const std::vector<float> a = Noise(lags + w + 200, 1);
  std::vector<std::vector<float>> b;
  for (int k = 0; k < templates; ++k) b.push_back(Noise(w, 10 + k));
  std::vector<float> cc(lags);
  // Template windows are transformed once per run (the detector keeps them).
  TMCorrelator c;
  c.SetRecord({a.data()}, {static_cast<int>(a.size())}, w);
  std::vector<TMWindowSpectrum> spec(templates);
  for (int k = 0; k < templates; ++k)
    c.PrepareWindow(b[static_cast<std::size_t>(k)].data(), false,
                    spec[static_cast<std::size_t>(k)]);
  for (auto _ : state) {
    // One scanned record, correlated with every template's window.
    c.SetRecord({a.data()}, {static_cast<int>(a.size())}, w);
    for (int k = 0; k < templates; ++k) {
      c.Correlate(0, spec[static_cast<std::size_t>(k)], 100, lags, cc.data());
      benchmark::DoNotOptimize(cc.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * lags * templates);
}
BENCHMARK(BM_StationCorrelation)->Unit(benchmark::kMicrosecond);

void BM_StationCorrelationDirect(benchmark::State& state) {
  const int w = 150, lags = 4000;
  const std::vector<float> a = Noise(lags + w, 1), b = Noise(w, 2);
  std::vector<float> cc(lags);
  for (auto _ : state) {
    for (int t = 0; t < lags; ++t)
      cc[static_cast<std::size_t>(t)] =
          static_cast<float>(TMDirectCorrelation(a.data() + t, b.data(), w, false));
    benchmark::DoNotOptimize(cc.data());
  }
  state.SetItemsProcessed(state.iterations() * lags);
}
BENCHMARK(BM_StationCorrelationDirect)->Unit(benchmark::kMicrosecond);

struct Experiment {
  std::string dir;
  TMPars p;
  std::vector<tmsynth::Template> tpl;
};

Experiment MakeExperiment(const std::string& name, int templates, int samples, int grid) {
  Experiment e;
  e.dir = (fs::path(tv_bench::WorkDir()) / name).string();
  fs::remove_all(e.dir);
  fs::create_directories(e.dir + "/tpl");
  fs::create_directories(e.dir + "/out");
  plat::InvalidateFolderCache();
  e.tpl = tmsynth::MakeTemplates(templates, 3);
  for (int i = 0; i < templates; ++i) {
    KZ_WaveDataSeg2 w;
    tmsynth::FillTemplate(w, e.tpl[static_cast<std::size_t>(i)], samples, 12, 8.0,
                          50 + static_cast<unsigned>(i));
    char nm[32];
    std::snprintf(nm, sizeof nm, "/tpl/%06d.sg2", i + 1);
    w.SaveSeg2(e.dir + nm, 0, 0, 1);
  }
  InitTMParameters(e.p);
  e.p.m_fTimeBefore = 2.0f;
  e.p.m_fTimeAfter = 6.0f;
  e.p.m_fLowCorner = 0.05f;
  e.p.m_fHighCorner = 1.5f;
  e.p.m_fVx = e.p.m_fVy = e.p.m_fVz = 5.5f;
  e.p.m_fSearchX = e.p.m_fSearchY = e.p.m_fSearchZ = 2.0f;
  e.p.m_nGridX = e.p.m_nGridY = e.p.m_nGridZ = grid;
  e.p.m_nOutputFlag = 0;
  e.p.m_strTemplatePath = e.dir + "/tpl/";
  e.p.m_strOutputPath = e.dir + "/out/";
  return e;
}

void BM_DetectRecord(benchmark::State& state) {
  const int grid = 2, samples = 6000;
  Experiment e = MakeExperiment("bench_tm_detect", 5, samples, grid);
  TMContext ctx;
  TMTemplateArray set = ctx.LoadTemplates(e.p.m_strTemplatePath, e.p);
  for (auto& t : set) t->Filter(e.p.m_fLowCorner, e.p.m_fHighCorner);
  // The run's window lengths, as the run sets them up from its first template.
  ctx.m_fDt = static_cast<float>(tmsynth::kDt);
  ctx.m_nSta = set[0]->Count();
  ctx.m_nWin = static_cast<int>((e.p.m_fTimeBefore + e.p.m_fTimeAfter) / ctx.m_fDt);
  ctx.m_nBefore = static_cast<int>(e.p.m_fTimeBefore / ctx.m_fDt + 0.5f);
  ctx.m_nNoiseLen = static_cast<int>(5.0f / ctx.m_fDt);
  ctx.m_nGap = static_cast<int>(2.0f / ctx.m_fDt);
  ctx.m_nLen = samples - ctx.m_nWin - 1;
  ctx.m_pUsedSta.assign(16, 0);
  ctx.m_pSlowness.assign(16, KZ_Vector3D());
  ctx.m_pAmpRatio.assign(16, 0.0f);
  ctx.m_ppLabel.assign(17, "");
  ctx.m_ppCC.assign(17, {});
  e.p.m_fThresholdCC = 2.0f;  // nothing is written: the scan alone is timed
  KZ_WaveDataSeg2 rec;
  tmsynth::FillRecord(rec, e.tpl, {}, samples, 8.0, 9);
  rec.Filter(e.p.m_fLowCorner, e.p.m_fHighCorner);
  rec.m_strPath = e.dir + "/out/000001.sg2";
  for (auto _ : state) benchmark::DoNotOptimize(ctx.DetectEvents(rec, set, 5, e.p));
  const double points = (2.0 * grid + 1) * (2.0 * grid + 1) * (2.0 * grid + 1);
  state.counters["records"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Each grid point adds 12 station rows of about the record's length per template.
  state.counters["stack_adds"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * points * 12 * (samples - 100) * 5,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectRecord)->Unit(benchmark::kMillisecond);

// The transform correlator of BM_StationCorrelation against sums of every window, for
// the first template, about zero and about the means.
void CheckStationCorrelation() {
  const int w = 150, lags = 4000;
  const std::vector<float> a = Noise(lags + w + 200, 1), b = Noise(w, 10);
  TMCorrelator c;
  c.SetRecord({a.data()}, {static_cast<int>(a.size())}, w);
  double worst = 0.0;
  bool ok = true;
  for (bool mean : {false, true}) {
    TMWindowSpectrum spec;
    c.PrepareWindow(b.data(), mean, spec);
    std::vector<float> cc(lags);
    ok = c.Correlate(0, spec, 100, lags, cc.data()) && ok;
    for (int t = 0; t < lags; ++t)
      worst =
          std::max(worst, std::fabs(cc[static_cast<std::size_t>(t)] -
                                    TMDirectCorrelation(a.data() + 100 + t, b.data(), w, mean)));
  }
  char detail[96];
  std::snprintf(detail, sizeof detail, "largest difference %.2g, limit 1e-5", worst);
  tv_bench::Check(ok && worst <= 1e-5, "station correlation equals direct sums", detail);
}

// A "Vm...:" figure of /proc/self/status in KiB, or -1.
long StatusKiB(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  const std::size_t n = std::strlen(key);
  while (kib < 0 && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) kib = std::atol(line + n);
  std::fclose(f);
  return kib;
}

struct ScanMemory {
  double seconds = 0;
  long beforeKiB = -1, peakKiB = -1;  // resident at the start, high-water mark at the end
  int chunks = 0;                     // chunks the scan's log says it loaded
  double GrowthMB() const {
    return beforeKiB < 0 || peakKiB < 0 ? -1 : (peakKiB - beforeKiB) / 1024.0;
  }
};

// The chunks a scan's log says were loaded ("  Loading <path>: <i>... !" lines, whatever
// their line ends; a chunk past the recording's end says "EOF reached" instead). The log
// of a scan that ran to its end is renamed "..._OK.txt".
int LoadedChunks(const std::string& log) {
  std::FILE* f = std::fopen(log.c_str(), "r");
  if (!f) return 0;
  char line[4096];
  int n = 0;
  while (std::fgets(line, sizeof line, f)) {
    std::size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    n += std::strstr(line, "Loading ") != nullptr && len >= 5 &&
         std::strcmp(line + len - 5, "... !") == 0;
  }
  std::fclose(f);
  return n;
}

// Scans chunks `first` .. `first` + 200 of a long recording (and 10 more, which may run
// past its end) in a child process of its own: the child's high-water mark starts at its
// resident size when it is made, so it holds this scan's own peak. A scan that stopped
// early would hold little memory, so the child also counts the chunks it loaded.
ScanMemory ScanInChild(const std::string& lng, const TMPars& pars, std::int64_t first) {
  ScanMemory m;
  int fd[2];
  if (pipe(fd) != 0) return m;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fd[0]);
    ScanMemory c;
    c.beforeKiB = StatusKiB("VmRSS:");
    TMContext ctx;
    TMPars p = pars;
    p.m_nFirstAE = static_cast<int>(first);
    p.m_nLastAE = static_cast<int>(first + 210);
    char name[48];
    std::snprintf(name, sizeof name, "Log_%06d_%06d_OK.txt", p.m_nFirstAE, p.m_nLastAE);
    const std::string log = p.m_strOutputPath + name;
    std::remove(log.c_str());  // an earlier scan of the same range left its own
    const auto t0 = std::chrono::steady_clock::now();
    ctx.RunTemplateMatching(lng, p.m_strTemplatePath, p);
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.peakKiB = StatusKiB("VmHWM:");
    c.chunks = LoadedChunks(log);
    const bool sent = write(fd[1], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
    _exit(sent ? 0 : 1);
  }
  close(fd[1]);
  if (child > 0) {
    if (read(fd[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m = ScanMemory{};
    waitpid(child, nullptr, 0);
  }
  close(fd[0]);
  return m;
}

// Long recordings of 16 channels, sparse files of 1 GiB (2^25 samples a channel) and of
// 128 MiB (2^22), scanned with 20 templates over 200 chunks (of 3,300 samples a channel
// and their margins) at the start of each and near the end of the long one, each scan in
// a process of its own. The memory a scan holds is a chunk's samples and the templates'
// correlations over it, whatever the recording's length: the goal is that the scan's
// peak (the growth of the high-water mark over the resident size before it) is the same
// within 1 MB for the three scans, and under 32 MB (13 MB measured, about 1/80 of the
// long recording; the figure holds the code pages the scan brings in as well).
void LongRecordMemory() {
  Experiment e = MakeExperiment("bench_tm_long", 20, 3000, 1);
  KZ_WaveDataSeg2 desc;
  tmsynth::FillRecord(desc, e.tpl, {}, 16, 1.0, 1);
  struct Scan {
    const char* what;
    std::int64_t perChannel;
    bool nearEnd;
    ScanMemory m;
  } scans[] = {{"1 GiB, chunks at the start", std::int64_t{1} << 25, false, {}},
               {"1 GiB, chunks near the end", std::int64_t{1} << 25, true, {}},
               {"128 MiB, chunks at the start", std::int64_t{1} << 22, false, {}}};
  for (Scan& scan : scans) {
    const std::string lng = e.dir + "/rec" + std::to_string(scan.perChannel) + ".lng";
    if (!fs::exists(lng)) {
      if (std::FILE* f = std::fopen(lng.c_str(), "wb")) std::fclose(f);
      fs::resize_file(lng, static_cast<std::uintmax_t>(scan.perChannel * 16 * 2));
      desc.SaveSeg2(lng.substr(0, lng.size() - 4) + ".sg2", 0, 0, 1);
    }
    const std::int64_t first = scan.nearEnd ? scan.perChannel / 3300 - 1 - 200 : 0;
    scan.m = ScanInChild(lng, e.p, first);
    std::printf(
        "long recording (%s, 20 templates): chunks %lld.., %d loaded, %.1f chunks/s, peak "
        "memory %.1f MB (%.1f MB resident before the scan)\n",
        scan.what, static_cast<long long>(first), scan.m.chunks,
        scan.m.seconds > 0 ? scan.m.chunks / scan.m.seconds : 0.0,
        scan.m.GrowthMB(), scan.m.beforeKiB / 1024.0);
  }
  double lo = 1e300, hi = -1e300;
  int fewest = 1 << 30;
  for (const Scan& scan : scans) {
    lo = std::min(lo, scan.m.GrowthMB());
    hi = std::max(hi, scan.m.GrowthMB());
    fewest = std::min(fewest, scan.m.chunks);
  }
  const bool measured = lo > 0;
  tv_bench::Check(measured, "long-recording scans measured in their own processes",
                  std::to_string(std::size(scans)) + " scans");
  // Chunks first .. first + 200 lie inside every recording.
  tv_bench::Check(fewest >= 201, "long-recording scans loaded their 201 chunks",
                  "fewest " + std::to_string(fewest));
  tv_bench::GoalLine("long-recording scan's peak memory bounded by its chunk",
                     measured ? tv_bench::Figure("%.1f .. %.1f MB (limit 32 MB, spread 1 MB)", lo, hi)
                              : std::string(),
                     hi < 32 && hi - lo <= 1);
  fs::remove_all(e.dir);
}

}  // namespace

int main(int argc, char** argv) {
  LongRecordMemory();
  CheckStationCorrelation();
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double s = reporter.Seconds("BM_StationCorrelation");
  const double rate = s > 0 ? 4000.0 * 20 / s : 0.0;  // lags x templates per run
  tv_bench::GoalLine("station correlation at 1e8 coefficients per second or more",
                     rate > 0 ? tv_bench::Figure("%.3g", rate) : std::string(), rate >= 1e8);
  return tv_bench::ExitCode();
}

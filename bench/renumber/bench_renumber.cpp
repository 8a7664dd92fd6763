// Renumbering event files: every event of a numbered set is loaded and written again
// under a new number, the work of "Remove files masked as noise and Renumber files" and of
// the other utilities that rewrite a whole set (time shift, polarity and time-mark
// corrections). Ours writes the files as one run of the atomic writer (each file whole on
// the disk before it is renamed over its target). The comparison is with the same loop
// built from the program before every save was made durable (each file written in place,
// nothing flushed to the disk): build this file there too (its source compiles against
// both) and pass that program as --peer=PATH; each repetition times ours, then starts the
// peer, which times the same work on its own copy of the set.
// Checks: every file ours wrote holds its event's samples and its new number.
// Goals: ours within 1.5x of the peer; the renumbering as one run of the document (plan,
// journal, files) within 1.1x of the same files written in a write run.
// Where the time goes: for each of our two roads, the time the writer spent putting the
// files on the disk and in place (flushing them, keeping old bytes aside, renaming, flushing
// the folders), which both roads need alike, and the rest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "aecore/waveform/AEWave.h"
#include "common/PeerProcess.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#if __has_include("platform/AtomicFile.h")
#include "platform/AtomicFile.h"
#define TV_HAVE_WRITE_RUN 1
#endif
#if __has_include("aecore/document/EventFileRun.h")
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#define TV_HAVE_EVENT_FILE_RUN 1
#endif

namespace {

constexpr int kEvents = 10000;
constexpr int kChannels = 16;
constexpr int kSamples = 2000;  // 64 kB files, as the sample experiment's
constexpr int kFirstOut = 20000;  // the new numbers: folders RUN.20 .. RUN.29
constexpr double kLimit = 1.5;

std::int16_t SampleOf(int event, int channel, int i) {
  return static_cast<std::int16_t>(((event * 131 + channel * 17 + i * 7) % 4001) - 2000);
}

void Fill(CAEWave& w, int event) {
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < kSamples; ++i)
      w.m_pSamples[static_cast<std::size_t>(c) * kSamples + i] = SampleOf(event, c, i);
}

// The set EXP.00 .. EXP.09 with events 0 .. kEvents - 1 under `dir`.
bool MakeSet(const std::string& dir) {
  CAEWave w;
  w.SetFileSet("EXP", dir, 0, 0);
  if (!w.Allocate(kChannels, kSamples, 10)) return false;
  for (int e = 0; e < kEvents; ++e) {
    Fill(w, e);
    if (!w.SaveNumbered(e, 0)) return false;
  }
  return true;
}

std::string EventPath(const std::string& dir, const char* name, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "/%s.%02d/%06d.WAV", name, n / 1000, n);
  return dir + text;
}

// The renumbering itself: events 0 .. kEvents - 1 of EXP written as kFirstOut + k into RUN.
double Renumber(const std::string& dir) {
  CAEWave w;
  const auto t0 = std::chrono::steady_clock::now();
  {
#ifdef TV_HAVE_WRITE_RUN
    plat::WriteRun run;
#endif
    w.SetFileSet("RUN", dir, 0, 0);
    for (int k = 0; k < kEvents; ++k) {
      if (!w.Load(EventPath(dir, "EXP", k))) return -1.0;
      if (!w.SaveNumbered(kFirstOut + k, 0)) return -1.0;
    }
#ifdef TV_HAVE_WRITE_RUN
    if (!run.Finish()) return -1.0;
#endif
  }
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  return d.count();
}

#ifdef TV_HAVE_EVENT_FILE_RUN
// The same renumbering as the "Wave" page's utility makes it now: one run, every file
// planned, checked and kept in the run's journal before the first is written, each file
// the source's bytes with its header's number and set made the new ones.
struct NoHost : plat::DocumentHost {
  void UpdateAllViews(void*, LONG, void*) override {}
  void SetTitle(const std::string&) override {}
  std::string GetTitle() const override { return std::string(); }
  void SetModifiedFlag(bool) override {}
  bool IsModified() const override { return false; }
};

double RenumberAsRun(const std::string& dir) {
  NoHost host;
  CTremviaDoc doc(host);
  const auto t0 = std::chrono::steady_clock::now();
  CEventFileRun run(doc, "Renumbering", "renumbered", dir + "/RUN.RUN");
  for (int k = 0; k < kEvents; ++k) {
    RJ_Recording read;
    if (!RJ_ReadRecording(EventPath(dir, "EXP", k), &read)) return -1.0;
    RJ_Recording after = read;
    after.event = (kFirstOut + k) & 0xFFFF;
    after.set = "RUN";
    if (!run.AddFile(EventPath(dir, "EXP", k), EventPath(dir, "RUN", kFirstOut + k), read, after))
      return -1.0;
  }
  std::error_code ec;
  for (int f = kFirstOut / 1000; f < (kFirstOut + kEvents + 999) / 1000; ++f) {
    char text[32];
    std::snprintf(text, sizeof text, "/RUN.%02d", f);
    std::filesystem::create_directories(dir + text, ec);
  }
  std::string said;
  if (!run.Apply(&said)) {
    std::printf("%s\n", said.c_str());
    return -1.0;
  }
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  return d.count();
}
#endif

// A fresh copy of the set in `dir` (made once per side), with no earlier output.
bool Prepare(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir + "/EXP.00", ec)) {
    std::filesystem::create_directories(dir, ec);
    if (!MakeSet(dir)) return false;
  }
  for (int f = kFirstOut / 1000; f < (kFirstOut + kEvents + 999) / 1000; ++f) {
    char text[32];
    std::snprintf(text, sizeof text, "/RUN.%02d", f);
    std::filesystem::remove_all(dir + text, ec);
  }
  return true;
}

// Every written event: its number and its samples.
long BadOutputs(const std::string& dir) {
  long bad = 0;
  CAEWave w;
  for (int k = 0; k < kEvents; ++k) {
    if (!w.Load(EventPath(dir, "RUN", kFirstOut + k)) || w.m_pHeader->nEvent != kFirstOut + k ||
        w.GetNumChannels() != kChannels) {
      ++bad;
      continue;
    }
    for (int c = 0; c < kChannels; ++c)
      if (w.m_pSamples[static_cast<std::size_t>(c) * w.m_pHeader->nSamples + 1234] !=
          SampleOf(k, c, 1234)) {
        ++bad;
        break;
      }
  }
  return bad;
}

// The writer's time spent putting files in place so far (0 where the writer does not say).
double PlacingSeconds() {
#ifdef TV_HAVE_EVENT_FILE_RUN
  return plat::SecondsPuttingInPlace();
#else
  return 0.0;
#endif
}

// A road's time, and its parts: putting the files in place, and the rest.
void AddParts(tv_bench::InterleavedTimes& times, const std::string& road, double seconds,
              double placing) {
  times.Add(road, seconds);
  times.Add(road + ": putting in place", placing);
  times.Add(road + ": the rest", seconds - placing);
}

// "--peer-time <dir>": one renumbering in <dir>, printed as "renumber <seconds>".
int PeerMain(int argc, char** argv) {
  if (argc != 3 || !Prepare(argv[2])) return 2;
  const double s = Renumber(argv[2]);
  if (s < 0) return 1;
  std::printf("renumber %.9f\n", s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--peer-time") return PeerMain(argc, argv);
  std::string peer;
  for (int i = 1; i < argc; ++i)
    if (std::string a = argv[i]; a.rfind("--peer=", 0) == 0) peer = a.substr(7);
  const int reps = tv_bench::Repetitions(argc, argv, 5);
  const std::string ours = tv_bench::WorkDir() + "/ours";
  const std::string theirs = tv_bench::WorkDir() + "/peer";
  std::printf("renumbering %d event files of %d channels x %d samples (%d kB each)%s\n", kEvents,
              kChannels, kSamples, (64 + kChannels * kSamples * 2) / 1024,
              peer.empty() ? "; no --peer=PATH given: ours alone" : "");
  tv_bench::InterleavedTimes times;
  bool ran = true;
  for (int r = 0; r < reps && ran; ++r) {
    ran = Prepare(ours);
    double placing = PlacingSeconds();
    const double s = ran ? Renumber(ours) : -1.0;
    ran = s >= 0;
    if (ran) AddParts(times, "ours", s, PlacingSeconds() - placing);
    if (r == 0 && ran) {
      const long bad = BadOutputs(ours);
      tv_bench::Check(bad == 0, "every renumbered file holds its event under its new number",
                      std::to_string(bad) + " of " + std::to_string(kEvents) + " wrong");
    }
#ifdef TV_HAVE_EVENT_FILE_RUN
    if (ran) {
      ran = Prepare(ours);
      placing = PlacingSeconds();
      const double w = ran ? RenumberAsRun(ours) : -1.0;
      ran = w >= 0;
      if (ran) AddParts(times, "ours, one run", w, PlacingSeconds() - placing);
      if (r == 0 && ran) {
        const long bad = BadOutputs(ours);
        tv_bench::Check(bad == 0, "every file the run renumbered holds its event under its new "
                        "number",
                        std::to_string(bad) + " of " + std::to_string(kEvents) + " wrong");
      }
    }
#endif
    if (!peer.empty()) {
      std::string out;
      if (tv_bench::RunChild({peer, "--peer-time", theirs}, {}, &out)) {
        const auto t = tv_bench::ParseTimes(out);
        if (auto it = t.find("renumber"); it != t.end()) times.Add("peer", it->second);
      } else {
        std::printf("repetition %d: the peer failed\n", r + 1);
      }
    }
  }
  tv_bench::Check(ran, "every renumbering of ours wrote every file", "");
  std::printf("ours: median %.3f s for %d files\n", times.Median("ours"), kEvents);
#ifdef TV_HAVE_EVENT_FILE_RUN
  std::printf("ours as one run (plan, journal, files): median %.3f s for %d files\n",
              times.Median("ours, one run"), kEvents);
  // The run writes the same files through the same writer as the road before it: what it
  // costs beyond that is its planning, checking and journal.
  const double asRun = times.PrintRatio("renumbering 10,000 files as one run against the files "
                                        "written in a write run",
                                        "ours, one run", "ours");
  tv_bench::RatioGoal("renumbering as one run within 1.1x of the files written in a write run",
                      asRun, 1.1);
  for (const char* road : {"ours", "ours, one run"})
    std::printf("where the time goes (%s, medians): %.3f s putting the files on the disk and in "
                "place (flushes, old bytes kept aside, renames, folder flushes), %.3f s the rest\n",
                road, times.Median(std::string(road) + ": putting in place"),
                times.Median(std::string(road) + ": the rest"));
  times.PrintRatio("the rest beyond putting the files in place, as one run against a write run",
                   "ours, one run: the rest", "ours: the rest");
#endif
  const double ratio =
      peer.empty() ? 0.0 : times.PrintRatio("renumbering 10,000 files", "ours", "peer");
  tv_bench::RatioGoal("renumbering 10,000 files within 1.5x of the program before durable saves",
                      ratio, kLimit);
  return tv_bench::ExitCode();
}

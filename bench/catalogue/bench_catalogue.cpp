// The event catalogue of a long experiment, 100,000 records of 16 sensors: opening it with
// its parameter file and reading every header (as the event list is built at opening), and
// reading every record one by one (as stepping through the events and the batch utilities
// do). The comparison is with the same work built from an earlier commit of the program:
// build this file there too (its source compiles against both) and pass that program as
// --peer=PATH; each repetition times ours, then starts the peer, which times the same work
// on its own copy of the files.
// Checks: every record read holds what was written there. Goals: both within 1.2x of the
// peer.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "common/PeerProcess.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/UiServices.h"

namespace {

constexpr int kRecords = 100000;
constexpr double kLimit = 1.2;

AEHRecord RecordOf(int i, int n) {
  AEHRecord r{};
  r.nArrivals = static_cast<std::int8_t>(5 + i % 10);
  r.nTimeSec = 3000 + i / 40;
  r.nTimeUs = static_cast<std::int32_t>((i % 40) * 25000);
  r.fX = static_cast<float>(i % 50) - 25.0f;
  r.fMw = static_cast<float>(i % 300) * 0.01f;
  r.nFlags = 1;
  for (int k = 0; k < n; ++k) {
    r.nSensor[k] = static_cast<std::int8_t>(k);
    r.fTime[k] = static_cast<float>(i % 997 + k);
  }
  return r;
}

// Fault.pad of the sample beside a catalogue of kRecords records.
bool MakeFiles(const std::string& dir, int n) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::copy_file(std::string(TV_SOURCE_DIR) + "/examples/SynthFault/Fault.pad",
                             dir + "/Fault.pad",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  const int size = AEH_HEADER_SIZE + 18 * n;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) * kRecords);
  for (int i = 0; i < kRecords; ++i) {
    AEHRecord r = RecordOf(i, n);
    r.nIndex = i;
    AEH_EncodeRecord(r, n, bytes.data() + static_cast<std::size_t>(i) * size);
  }
  std::ofstream out(dir + "/Fault.aeh", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool Same(const AEHRecord& a, const AEHRecord& b, int n) {
  bool same = a.nArrivals == b.nArrivals && a.nTimeSec == b.nTimeSec && a.nTimeUs == b.nTimeUs &&
              a.fX == b.fX && a.fMw == b.fMw && a.nFlags == b.nFlags;
  for (int k = 0; k < n; ++k) same = same && a.nSensor[k] == b.nSensor[k] && a.fTime[k] == b.fTime[k];
  return same;
}

struct Times {
  double open = -1.0, read = -1.0;
  long wrong = 0;
};

// Opens the catalogue with its parameter file and reads every header, then every record.
Times Work(const std::string& dir) {
  Times t;
  CAEHypo h;
  const auto t0 = std::chrono::steady_clock::now();
  if (!h.LoadPad(dir + "/Fault.pad", false) || h.m_nAE != kRecords) return t;
  AEHRecord r{};
  for (int i = 0; i < kRecords; ++i)
    if (!h.GetAEHHeader(i, &r) || r.nTimeSec != RecordOf(i, 0).nTimeSec) ++t.wrong;
  const auto t1 = std::chrono::steady_clock::now();
  const int n = h.m_nSensors;
  for (int i = 0; i < kRecords; ++i)
    if (!h.GetAEH(i, &r) || !Same(r, RecordOf(i, n), n) || r.nIndex != i) ++t.wrong;
  const auto t2 = std::chrono::steady_clock::now();
  t.open = std::chrono::duration<double>(t1 - t0).count();
  t.read = std::chrono::duration<double>(t2 - t1).count();
  return t;
}

// "--peer-time <dir>": prints "open <seconds>" and "read <seconds>".
int PeerMain(const std::string& dir) {
  if (!MakeFiles(dir, 16)) return 2;
  const Times t = Work(dir);
  if (t.open < 0 || t.wrong != 0) return 1;
  std::printf("open %.9f\nread %.9f\n", t.open, t.read);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peer-time") return PeerMain(argv[2]);
  std::string peer;
  for (int i = 1; i < argc; ++i)
    if (std::string a = argv[i]; a.rfind("--peer=", 0) == 0) peer = a.substr(7);
  const int reps = tv_bench::Repetitions(argc, argv, 9);
  const std::string ours = tv_bench::WorkDir() + "/ours";
  const std::string theirs = tv_bench::WorkDir() + "/peer";
  if (!MakeFiles(ours, 16)) {
    std::printf("cannot write the files\n");
    return 1;
  }
  std::printf("catalogue of %d records of 16 sensors (%d bytes each)%s\n", kRecords,
              AEH_HEADER_SIZE + 18 * 16, peer.empty() ? "; no --peer=PATH given: ours alone" : "");
  tv_bench::InterleavedTimes times;
  long wrong = 0;
  bool opened = true;
  for (int r = 0; r < reps; ++r) {
    const Times t = Work(ours);
    opened = opened && t.open >= 0;
    wrong += t.wrong;
    if (t.open >= 0) {
      times.Add("ours open", t.open);
      times.Add("ours read", t.read);
    }
    if (peer.empty()) continue;
    std::string out;
    if (!tv_bench::RunChild({peer, "--peer-time", theirs}, {}, &out)) {
      std::printf("repetition %d: the peer failed\n", r + 1);
      continue;
    }
    const auto pt = tv_bench::ParseTimes(out);
    if (auto it = pt.find("open"); it != pt.end()) times.Add("peer open", it->second);
    if (auto it = pt.find("read"); it != pt.end()) times.Add("peer read", it->second);
  }
  tv_bench::Check(opened, "the catalogue opened with all its records", "");
  tv_bench::Check(wrong == 0, "every header and record read holds what was written there",
                  std::to_string(wrong) + " wrong");
  std::printf("ours: opening %.1f ms, reading every record %.1f ms (medians)\n",
              times.Median("ours open") * 1e3, times.Median("ours read") * 1e3);
  const double open = peer.empty() ? 0.0 : times.PrintRatio("opening", "ours open", "peer open");
  const double read = peer.empty() ? 0.0 : times.PrintRatio("reading", "ours read", "peer read");
  tv_bench::RatioGoal("opening a 100,000-record catalogue within 1.2x of the peer", open, kLimit);
  tv_bench::RatioGoal("reading 100,000 records one by one within 1.2x of the peer", read, kLimit);
  return tv_bench::ExitCode();
}

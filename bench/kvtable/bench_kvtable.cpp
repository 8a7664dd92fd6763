// Writes and reads a 101 x 4000 KV table (the document's table size) and compares the
// times with numpy's savetxt (the same values, "%f" per value as the table writer) and
// loadtxt (the same file, past its head lines), run by numpy_kvtable.py with Debian's
// /usr/bin/python3. Each repetition times one write and one read of ours, then starts the
// peer, which times one savetxt and one loadtxt; the ratios are of the medians. Goals:
// ours writes and reads faster than numpy (each ratio under 1); the program exits 0
// exactly when every check passed and both goal lines say met.
// Checks: the values read back are the values written (within 1e-6 of the column's
// amplitude, the file's printed precision); numpy reads the same values from the file,
// value by value (within 1e-12 relative); and every row written is the text numpy's
// savetxt writes for the same values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/series/KZ_MultiVarObj.h"
#include "common/PeerProcess.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"

namespace {

constexpr int kColumns = 101;
constexpr int kRows = 4000;
// KVDATA02, SAMPLES, titles, factors, PLOT_TYPE and PLOT_XY come before the rows.
constexpr int kHeadLines = 6;

const std::string& TablePath() {
  static const std::string path = tv_bench::WorkDir() + "/bench_table.kv0";
  return path;
}

void FillTable(KZ_MultiVarObj& t) {
  t.SetSize(kColumns, kRows);
  t.m_nColumns = kColumns;
  t.m_strHeader[0].clear();
  for (int c = 0; c < kColumns; ++c) {
    for (int r = 0; r < kRows; ++r)
      t.m_ppData[c][r] = std::sin(0.001 * r * (c + 1)) * (c + 1) * 10.0;
    t.m_Columns[c].SetAll(kRows, 0, 0, "col" + std::to_string(c), "u", c ? 2 : 1);
  }
}

constexpr int kRepetitions = 9;
const std::string kPython = "/usr/bin/python3";

// The values FillTable puts in, row after row, for the peer.
const std::string& ValuesPath() {
  static const std::string path = [] {
    const std::string p = tv_bench::WorkDir() + "/values.f64";
    KZ_MultiVarObj t;
    FillTable(t);
    std::vector<double> v;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) v.push_back(t.m_ppData[c][r]);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()),
               static_cast<std::streamsize>(v.size() * sizeof(double)));
    return p;
  }();
  return path;
}

bool RunPeer(const std::string& mode, std::string* out) {
  return tv_bench::RunChild({kPython, TV_NUMPY_SCRIPT, mode, TablePath(),
                             std::to_string(kHeadLines), std::to_string(kRows), ValuesPath(),
                             tv_bench::WorkDir()},
                            {}, out);
}

std::vector<double> ReadDoubles(const std::string& path, std::size_t n) {
  std::vector<double> v(n);
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(double)));
  if (!f) v.clear();
  return v;
}

// The lines of a text file from line `first` (0-based), without trailing blanks.
std::vector<std::string> Lines(const std::string& path, int first) {
  std::ifstream f(path);
  std::vector<std::string> lines;
  std::string line;
  for (int i = 0; std::getline(f, line); ++i) {
    if (i < first) continue;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void CheckAgainstPeer(const KZ_MultiVarObj& read, int rows) {
  const std::vector<double> peer = ReadDoubles(tv_bench::WorkDir() + "/loadtxt.f64",
                                               static_cast<std::size_t>(kRows) * kColumns);
  double worst = 0.0;
  long bad = 0;
  const bool shape = !peer.empty() && read.m_nColumns == kColumns && rows == kRows;
  for (int r = 0; shape && r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const double p = peer[static_cast<std::size_t>(r) * kColumns + c];
      const double d = std::fabs(read.m_ppData[c][r] - p) / std::max(1.0, std::fabs(p));
      worst = std::max(worst, d);
      bad += !(d <= 1e-12);
    }
  char detail[160];
  std::snprintf(detail, sizeof detail,
                "%ld of %d values differ, largest relative difference %.3g, limit 1e-12", bad,
                kRows * kColumns, worst);
  tv_bench::Check(shape && bad == 0, "values read equal numpy loadtxt's, value by value",
                  shape ? detail : "numpy's values or ours missing or of another shape");

  const std::vector<std::string> ours = Lines(TablePath(), kHeadLines);
  const std::vector<std::string> theirs = Lines(tv_bench::WorkDir() + "/numpy.txt", 0);
  long differ = 0;
  long first = -1;
  for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
    if (ours[i] != theirs[i]) {
      if (first < 0) first = static_cast<long>(i);
      ++differ;
    }
  std::string text = std::to_string(ours.size()) + " rows written, numpy " +
                     std::to_string(theirs.size()) + "; " + std::to_string(differ) + " differ";
  if (first >= 0) text += ", first row " + std::to_string(first);
  tv_bench::Check(ours.size() == static_cast<std::size_t>(kRows) && theirs.size() == ours.size() &&
                      differ == 0,
                  "rows written equal numpy savetxt's text of the same values", text);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = tv_bench::Repetitions(argc, argv, kRepetitions);
  std::printf("%d x %d KV table: ours writes and reads it; numpy savetxt writes the same "
              "values (\"%%f\", space between) and loadtxt reads the file ours wrote\n",
              kColumns, kRows);
  {
    KZ_MultiVarObj t;
    FillTable(t);
    if (!t.SaveKVData(TablePath())) tv_bench::Check(false, "table written", TablePath());
  }
  std::string out;
  if (!RunPeer("check", &out)) {
    std::printf("peer missing: %s with numpy could not run numpy_kvtable.py on this machine; "
                "no comparison made\n",
                kPython.c_str());
    return 1;
  }
  KZ_MultiVarObj t;
  const int rows = t.LoadFile(TablePath());
  // Read back against written: each value within a millionth of its column's amplitude.
  {
    KZ_MultiVarObj w;
    FillTable(w);
    double worst = 0.0;
    int bad = 0;
    const bool shape = t.m_nColumns == kColumns && rows == kRows;
    for (int c = 0; shape && c < kColumns; ++c)
      for (int r = 0; r < kRows; ++r) {
        const double d = std::fabs(t.m_ppData[c][r] - w.m_ppData[c][r]) / ((c + 1) * 10.0);
        worst = std::max(worst, d);
        bad += !(d <= 1e-6);
      }
    char what[160];
    std::snprintf(what, sizeof what,
                  "%d x %d read, %d values off, largest difference %.3g of the amplitude",
                  t.m_nColumns, rows, bad, worst);
    tv_bench::Check(shape && bad == 0, "values read back equal the values written", what);
  }
  CheckAgainstPeer(t, rows);

  tv_bench::InterleavedTimes times;
  KZ_MultiVarObj w, r;
  FillTable(w);
  bool wrote = true, read = true;  // every timed write and read succeeded
  for (int i = 0; i < reps; ++i) {
    times.Add("ours write", tv_bench::TimeBatch(1, [&] { wrote = w.SaveKVData(TablePath()) && wrote; }));
    times.Add("ours read",
              tv_bench::TimeBatch(1, [&] { read = r.LoadFile(TablePath()) == kRows && read; }));
    if (!RunPeer("time", &out)) {
      std::printf("repetition %d: the peer failed\n", i + 1);
      continue;
    }
    for (const auto& [name, s] : tv_bench::ParseTimes(out)) times.Add(name, s);
  }
  tv_bench::Check(wrote && read, "every timed write and read succeeded",
                  std::to_string(reps) + " repetitions");
  std::printf("\n%d x %d KV table:\n", kColumns, kRows);
  tv_bench::RatioGoal("write faster than numpy savetxt",
                      times.PrintRatio("write against numpy savetxt", "ours write", "savetxt"),
                      1.0);
  tv_bench::RatioGoal("read faster than numpy loadtxt",
                      times.PrintRatio("read against numpy loadtxt", "ours read", "loadtxt"),
                      1.0);
  return tv_bench::ExitCode();
}

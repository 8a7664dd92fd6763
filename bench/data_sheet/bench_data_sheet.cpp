// The data sheet under the offscreen platform with a 101-column, 4000-row table: showing
// it on "Sheet-1" (cut to 1000 rows and 100 columns), showing it whole as the second
// table on "Sheet-2", and printing "Sheet-1" to a PDF file (pages per second).
// Outside the timed loops the program checks what the sheet shows: sampled cells of both
// sheets against the table's numbers written by the number-text rule, the cut of
// "Sheet-1", and the PDF's page count and printed texts (read back by pdftotext) against
// a page layout worked out from the paper size and the sheet's uniform cell sizes.
// It also times the working sheet's "6: Make data sheet" (the event table filled from the
// catalogue and shown on "Sheet-1" and the graph page) on the benchmark experiment of
// 100,000 and of 1,000,000 events (bench/common/BenchCatalogue.h), beside each other in
// one run: goals at most linear (the 1M time at most 11 times the 100k one) and under 1 s
// at 1,000,000 events. The table is checked against the catalogue's bytes decoded here:
// a row per event, record numbers, times to the microsecond, places and magnitudes, the
// up and down first motions summing to the arrivals written.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "app/KZ_GridData.h"
#include "common/BenchCatalogue.h"
#include "common/PrintedSheet.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "platform/ByteOrder.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/graph/GraphView.h"
#include "platform/qt/QtDc.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace {

constexpr int kCols = 101;
constexpr int kRows = 4000;
constexpr int kPrintedPages = 100;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_data_sheet";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // never destroyed
  return *app;
}

void Fill(KZ_MultiVarObj& t) {
  t.SetSize(kCols, kRows);
  t.m_nColumns = kCols;
  t.m_nRows = kRows;
  for (int c = 0; c < kCols; ++c) {
    for (int r = 0; r < kRows; ++r) t.m_ppData[c][r] = r * 0.25 + c * 1.5e-3;
    std::string title = "c";  // appended, not inserted: g++ 12 -O3 warns on the insert
    title += std::to_string(c);
    t.m_Columns[c].SetAll(kRows, 0, 0, title, "u", c == 0 ? 1 : 2);
  }
}

struct Setup {
  Setup() {
    host.resize(1280, 800);
    SGCreateGrid(grid, &host, QRect(0, 0, 1280, 800), 1234);
    Fill(table);
    table.m_pSubTable = std::make_unique<KZ_MultiVarObj>();
    Fill(*table.m_pSubTable);
    // Filled here, not by the first benchmark that shows it: the benchmarks run in a
    // random order, and printing an empty sheet prints no page.
    Fill(plain);
    host.show();
    QApplication::processEvents();
  }
  QApplication& app = App();
  QWidget host;
  KZ_GridData grid;
  KZ_MultiVarObj table;
  KZ_MultiVarObj plain;  // the same table without a second one
  QTemporaryDir dir;     // the printed PDF
  bool printed = false;  // BM_PrintSheet1 ran
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_ShowSheet1(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) {
    s.grid.SetData(&s.plain, nullptr);
    QApplication::processEvents();
  }
  if (s.grid.GetRowCount() != 1010 || s.grid.GetColumnCount() != 100)
    state.SkipWithError("sheet not cut to 1000 x 100");
}
BENCHMARK(BM_ShowSheet1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ShowSheet2(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) {
    s.grid.SetData2(s.table.m_pSubTable.get());
    QApplication::processEvents();
  }
  s.grid.SetCurrentSheet(1, 0);
  if (s.grid.GetRowCount() != kRows + 10 || s.grid.GetColumnCount() != kCols)
    state.SkipWithError("second table not shown whole");
  s.grid.SetCurrentSheet(0, 0);
}
BENCHMARK(BM_ShowSheet2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrintSheet1(benchmark::State& state) {
  Setup& s = S();
  s.grid.SetData(&s.plain, nullptr);
  const QString pdf = s.dir.filePath("bench_data_sheet.pdf");
  long pages = 0;
  for (auto _ : state) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    plat::CPrinterDC dc(&printer);
    const int n =
        s.grid.PrintInit(&dc, nullptr, 0, 0, s.grid.GetColumnCount() - 1, s.grid.GetRowCount() - 1);
    for (int p = 1; p <= std::min(n, kPrintedPages); ++p) {
      dc.StartPage();
      s.grid.PrintPage(&dc, p);
    }
    dc.EndDoc();
    pages += std::min(n, kPrintedPages);
  }
  s.printed = true;
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintSheet1)->Unit(benchmark::kMillisecond)->Iterations(1);


// ------------------------------------------------- "6: Make data sheet" at 100k and 1M

constexpr int kEvents[2] = {100000, 1000000};

std::string Text(const char* p);  // a cell's text, empty for none
std::string NumberText(double v);

// An experiment opened as File > Open opens it, with the sheet and graph pages the command
// fills.
struct EventSheet {
  explicit EventSheet(int events)
      : catalogue(tv_bench::WriteBenchCatalogue(
            tv_bench::WorkDir() + "/" + std::to_string(events), events)) {
    opened = catalogue.written && doc.OnOpenDocument(catalogue.pad);
    host.resize(1280, 800);
    SGCreateGrid(grid, &host, QRect(0, 0, 1280, 800), 1235);
  }
  // What the command does: the table filled from the list and the catalogue, the grid
  // and the graph page given it.
  void Make() {
    KZ_MultiVarObj* sheet = doc.m_pSheet[0].get();
    doc.m_pCurSheet = sheet;
    doc.FillEventSheet(sheet, doc.m_pHypo->m_nMinArrivals);
    grid.SetData(sheet, &graph);
    graph.SetData(sheet);
  }
  tv_bench::BenchCatalogue catalogue;
  plat::testing::FakeDocumentHost docHost;
  CTremviaDoc doc{docHost};
  bool opened = false;
  QWidget host;
  KZ_GridData grid;
  CGraphView graph;
};

EventSheet* g_sheets[2] = {};

void BM_MakeDataSheet(benchmark::State& state) {
  EventSheet& s = *g_sheets[state.range(0) == kEvents[1] ? 1 : 0];
  for (auto _ : state) s.Make();
  if (!s.opened || s.doc.m_pSheet[0]->m_nRows != state.range(0))
    state.SkipWithError("not a row per event");
}
BENCHMARK(BM_MakeDataSheet)
    ->ArgName("events")
    ->Arg(kEvents[0])
    ->Arg(kEvents[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// The table against the catalogue file read here, at the first and last rows and 2,000
// rows between; and "Sheet-1" showing its first 1,000 rows.
bool CheckEventSheet(EventSheet& s) {
  const int n = s.catalogue.events;
  s.Make();
  const KZ_MultiVarObj& t = *s.doc.m_pSheet[0];
  const int size = AEH_HEADER_SIZE + 18 * 16;
  std::ifstream aeh(std::filesystem::path(s.catalogue.pad).replace_extension("aeh"),
                    std::ios::binary);
  std::vector<int> rows = {0, n - 1};
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> any(0, n - 1);
  for (int i = 0; i < 2000; ++i) rows.push_back(any(rng));
  int bad = 0;
  std::string first;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  for (int r : rows) {
    aeh.seekg(static_cast<std::streamoff>(r) * size);
    aeh.read(reinterpret_cast<char*>(bytes.data()), size);
    auto f32 = [&](int at) { return static_cast<double>(le::GetF32(&bytes[at])); };
    const double time = le::GetI32(&bytes[12]) * 1e-6 + le::GetI32(&bytes[8]);
    int up = 0, down = 0;
    const int arrivals = static_cast<std::int8_t>(bytes[6]);
    // Polarities follow the times, S/N, amplitudes and rise times: bytes 128 + 16 n ...
    for (int k = 0; k < arrivals && k < 16; ++k) {
      const auto p = static_cast<std::int8_t>(bytes[AEH_HEADER_SIZE + 16 * 16 + k]);
      up += p > 0;
      down += p < 0;
    }
    const double want[] = {double(r), time, f32(32), f32(36), f32(40), f32(20)};
    // Columns: AEno, Time, X, Y, Z, M(Amp), M(Fc), Fc, Up, Down, N, Flag.
    bool ok = r < t.m_nRows && t.m_ppData[8][r] == up && t.m_ppData[9][r] == down &&
              t.m_ppData[10][r] == arrivals && up + down == arrivals;
    for (int c = 0; c < 6 && ok; ++c) ok = t.m_ppData[c][r] == want[c];
    if (!ok && bad++ == 0) first = "; row " + std::to_string(r) + " differs";
  }
  const bool shown = s.grid.GetRowCount() == 1010 &&
                     Text(s.grid.GetCellText(0, 4)) == NumberText(0) &&
                     Text(s.grid.GetCellText(0, 1003)) == NumberText(999);
  const bool ok = s.opened && t.m_nRows == n && bad == 0 && shown;
  tv_bench::Check(ok,
                  "\"6: Make data sheet\" of " + tv_bench::Thousands(n) +
                      " events holds every event as the catalogue does",
                  std::to_string(t.m_nRows) + " rows, " + std::to_string(rows.size()) +
                      " compared, " + std::to_string(bad) + " differ" + first +
                      (shown ? ""
                             : "; Sheet-1 does not show rows 0 .. 999: " +
                                   std::to_string(s.grid.GetRowCount()) + " rows, \"" +
                                   Text(s.grid.GetCellText(0, 4)) + "\", \"" +
                                   Text(s.grid.GetCellText(0, 1003)) + "\""));
  return ok;
}

// ------------------------------------------------------------------ output checks

// A number as the sheet writes it, by the rule of the cells' number text: "%.4g" (two
// exponent digits) for magnitudes above 100000 or below 1e-5, else "%f"; leading zeros
// dropped, trailing zeros of a decimal fraction dropped, blanks trimmed, "0" for nothing.
std::string NumberText(double v) {
  char buf[64];
  const double a = std::fabs(v);
  std::snprintf(buf, sizeof buf, a > 100000 || a < 0.00001 ? "%.4g" : "%f", v);
  std::string t = buf;
  t.erase(0, t.find_first_not_of('0') == std::string::npos ? t.size() : t.find_first_not_of('0'));
  if (t.find('.') != std::string::npos && t.find('e') == std::string::npos)
    t.erase(t.find_last_not_of('0') + 1);
  const auto first = t.find_first_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
  return t.empty() ? "0" : t;
}

// What grid row `row`, column `col` of a sheet showing `t` with `shownRows` samples holds.
std::string Expected(const KZ_MultiVarObj& t, int col, long row, int shownRows) {
  const KZ_Var1D& v = t.m_Columns[col];
  switch (row) {
    case 0:
      return v.m_strTitle;
    case 1:
      return v.m_strUnit;
    case 2:
      return NumberText(v.m_dMin);
    case 3:
      return NumberText(v.m_dMax);
    default:
      return row - 4 < shownRows ? NumberText(t.m_ppData[col][row - 4]) : std::string();
  }
}

std::string Text(const char* p) { return p ? p : ""; }

// Compares the current sheet's cells with `t` at the first and last cells of every
// corner and at random cells; the detail names the count and the first difference.
void CheckCells(KZ_GridData& grid, const KZ_MultiVarObj& t, int cols, int shownRows,
                const std::string& what) {
  const long rows = shownRows + 4L;
  std::vector<std::pair<int, long>> at = {{0, 0},        {cols - 1, 0},        {0, 4},
                                          {cols - 1, 4}, {0, rows - 1},        {cols - 1, rows - 1},
                                          {cols / 2, 1}, {cols / 2, rows / 2}, {1, 3}};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> col(0, cols - 1);
  std::uniform_int_distribution<long> row(0, rows - 1);
  for (int i = 0; i < 500; ++i) at.emplace_back(col(rng), row(rng));
  int bad = 0;
  std::string first;
  for (auto [c, r] : at) {
    const std::string want = Expected(t, c, r, shownRows), got = Text(grid.GetCellText(c, r));
    if (got == want) continue;
    if (bad++ == 0)
      first = "; (" + std::to_string(c) + ", " + std::to_string(r) + ") \"" + got + "\" not \"" +
              want + "\"";
  }
  tv_bench::Check(bad == 0, what,
                  std::to_string(at.size()) + " cells, " + std::to_string(bad) + " differ" + first);
}

void CheckSheets(Setup& s) {
  // "Sheet-1": the table cut to 1000 samples and 100 columns, ten blank rows below.
  s.grid.SetData(&s.plain, nullptr);
  s.grid.SetCurrentSheet(0, 0);
  const long rows1 = s.grid.GetRowCount();
  const int cols1 = s.grid.GetColumnCount();
  tv_bench::Check(rows1 == 1010 && cols1 == 100,
                  "Sheet-1 size",
                  std::to_string(cols1) + " x " + std::to_string(rows1) + ", want 100 x 1010");
  CheckCells(s.grid, s.plain, std::min(cols1, 100), 1000, "Sheet-1 cells");
  bool cut = Text(s.grid.GetCellText(-1, 1003)) == "999" && Text(s.grid.GetCellText(-1, 1004)).empty();
  for (int c = 0; c < std::min(cols1, 100); ++c)
    cut = cut && !Text(s.grid.GetCellText(c, 1003)).empty() && Text(s.grid.GetCellText(c, 1004)).empty();
  tv_bench::Check(cut, "Sheet-1 cut after sample 999",
                  "row 1003 holds sample 999 in every column, row 1004 and on are blank");

  // "Sheet-2": the second table whole.
  s.grid.SetData2(s.table.m_pSubTable.get());
  s.grid.SetCurrentSheet(1, 0);
  const long rows2 = s.grid.GetRowCount();
  const int cols2 = s.grid.GetColumnCount();
  tv_bench::Check(rows2 == kRows + 10 && cols2 == kCols, "Sheet-2 size",
                  std::to_string(cols2) + " x " + std::to_string(rows2) + ", want 101 x 4010");
  CheckCells(s.grid, *s.table.m_pSubTable, std::min(cols2, kCols), kRows, "Sheet-2 cells");
  s.grid.SetCurrentSheet(0, 0);
}

// The printed "Sheet-1" (every column 64 and every row 16 pixels, 100 columns and 1010
// rows): its page count and the words of its first and last printed pages.
void CheckPdf(Setup& s) {
  const QString pdf = s.dir.filePath("bench_data_sheet.pdf");
  if (!s.printed) {
    std::printf("check printed PDF: not run (BM_PrintSheet1 filtered out)\n");
    return;
  }
  const tv_bench::SheetPrintLayout l = tv_bench::PrintLayout(100, 1010, 64, 16);
  const int printed = std::min(l.Pages(), kPrintedPages);
  const int counted = tv_bench::PdfPageCount(pdf);
  tv_bench::Check(counted == printed, "printed PDF page count",
                  std::to_string(counted) + " page objects, layout " + std::to_string(l.pageCols) +
                      " x " + std::to_string(l.pageRows) + " pages of " +
                      std::to_string(l.perPageCols) + " x " + std::to_string(l.perPageRows) +
                      " cells, " + std::to_string(printed) + " printed");
  for (int page : {1, printed})
    tv_bench::CheckPrintedPageWords(pdf, page, l, 100, 1010, [&s](int c, long r) {
      return Expected(s.plain, c, r, 1000);
    });
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  S();
  plat::testing::ScriptedUi ui;  // status texts go nowhere
  EventSheet small(kEvents[0]), large(kEvents[1]);
  g_sheets[0] = &small;
  g_sheets[1] = &large;
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  CheckPdf(S());
  CheckSheets(S());
  const bool rows = CheckEventSheet(small) && CheckEventSheet(large);
  const double a = reporter.Seconds("BM_MakeDataSheet/events:100000"),
               b = reporter.Seconds("BM_MakeDataSheet/events:1000000");
  if (a > 0 && b > 0)
    std::printf("ratio 1M/100k \"6: Make data sheet\": 100k %.4g ms, 1M %.4g ms, per 10x %.2f\n",
                a * 1e3, b * 1e3, b / a);
  tv_bench::RatioGoal("\"6: Make data sheet\" at most linear (1M against 100k)",
                      a > 0 ? b / a : 0.0, 11, rows);
  tv_bench::Goal("\"6: Make data sheet\" at 1,000,000 events under 1 s", b, 1.0, rows);
  benchmark::Shutdown();
  return tv_bench::ExitCode();
}

// A grid sheet of 101 columns and 4000 rows, every cell holding a number's text, under
// the offscreen platform: copying the whole sheet as TAB/LF text to the clipboard and
// pasting it back at the first cell (one iteration), and printing it to a PDF file:
// the whole sheet is laid out (some 1100 pages), of which the first 100 are printed and
// reported per page.
// Outside the timed loops the program checks the copied text against the sheet's fill
// rule byte for byte, pastes it into the emptied sheet and compares every cell, and
// counts the PDF's pages and reads the first and last printed page's words back with
// pdftotext, against a page layout worked out from the paper size and the cell sizes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/PrintedSheet.h"
#include "common/RatioReporter.h"
#include "platform/qt/QtDc.h"
#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGSelectList.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace {

constexpr int kCols = 101;
constexpr long kRows = 4000;
constexpr int kPrintedPages = 100;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_grid_clipboard_print";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // never destroyed
  return *app;
}

struct Setup {
  Setup() {
    host.resize(1280, 800);
    SGCreateGrid(grid, &host, QRect(0, 0, 1280, 800));
    grid.SetColumnCount(kCols);
    grid.SetRowCount(kRows);
    grid.SetMultiSelectMode(1);
    char buf[32];
    for (long r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        std::snprintf(buf, sizeof buf, "%ld.%02d", r, c);
        grid.SetCellText(c, r, buf);
      }
    host.show();
    QApplication::processEvents();
  }
  QApplication& app = App();
  QWidget host;
  CSGCtrl grid;
  QTemporaryDir dir;     // the printed PDF
  bool printed = false;  // BM_PrintSheetToPdf ran
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_CopyAndPasteSheet(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) {
    s.grid.GotoCell(0, 0);
    s.grid.SelectRange(0, 0, kCols - 1, kRows - 1);
    s.grid.CopySelection();
    s.grid.GotoCell(0, 0);
    if (s.grid.PasteFromClipboard() != 0) state.SkipWithError("nothing pasted");
  }
  const char* last = s.grid.GetCellText(kCols - 1, kRows - 1);
  if (!last || std::string(last) != "3999.100") state.SkipWithError("the sheet came back changed");
}
BENCHMARK(BM_CopyAndPasteSheet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PrintSheetToPdf(benchmark::State& state) {
  Setup& s = S();
  const QString pdf = s.dir.filePath("bench_grid_print.pdf");
  long pages = 0;
  for (auto _ : state) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    plat::CPrinterDC dc(&printer);
    const int n = s.grid.PrintInit(&dc, nullptr, 0, 0, kCols - 1, kRows - 1);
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
BENCHMARK(BM_PrintSheetToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);


// ------------------------------------------------------------------ output checks

// The text the sheet was filled with.
std::string CellText(long row, int col) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld.%02d", row, col);
  return buf;
}

std::string Text(const char* p) { return p ? p : ""; }

// Copy, then paste into the emptied sheet: the clipboard must hold the whole sheet as
// TAB-separated rows joined by LF with nothing after the last cell, and the paste must
// bring back every cell.
void CheckClipboard(Setup& s) {
  std::string want;
  for (long r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      want += CellText(r, c);
      want += c + 1 < kCols ? '\t' : '\n';
    }
  want.pop_back();
  s.grid.GotoCell(0, 0);
  s.grid.SelectRange(0, 0, kCols - 1, kRows - 1);
  s.grid.CopySelection();
  const std::string got = QApplication::clipboard()->text().toStdString();
  const long lines = static_cast<long>(std::count(got.begin(), got.end(), '\n')) + 1;
  const long tabs = static_cast<long>(std::count(got.begin(), got.end(), '\t'));
  std::size_t at = 0;
  while (at < std::min(got.size(), want.size()) && got[at] == want[at]) ++at;
  tv_bench::Check(got == want, "copied text",
                  std::to_string(got.size()) + " bytes, " + std::to_string(lines) + " rows, " +
                      std::to_string(tabs) + " TABs, want " + std::to_string(want.size()) +
                      " bytes, 4000 rows of 101 cells" +
                      (got == want ? std::string() : "; first difference at byte " + std::to_string(at)));

  for (long r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) s.grid.SetCellText(c, r, "");
  s.grid.GotoCell(0, 0);
  const int pasted = s.grid.PasteFromClipboard();
  long bad = 0;
  std::string first;
  for (long r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (const std::string cell = Text(s.grid.GetCellText(c, r)); cell != CellText(r, c))
        if (bad++ == 0)
          first = "; (" + std::to_string(c) + ", " + std::to_string(r) + ") \"" + cell + "\"";
  tv_bench::Check(pasted == 0 && bad == 0 && s.grid.GetRowCount() == kRows &&
                      s.grid.GetColumnCount() == kCols,
                  "pasted sheet",
                  "paste returned " + std::to_string(pasted) + ", every one of 404,000 cells " +
                      "compared, " + std::to_string(bad) + " differ" + first + "; sheet " +
                      std::to_string(s.grid.GetColumnCount()) + " x " +
                      std::to_string(s.grid.GetRowCount()));
}

// The printed sheet's page count and the words of its first and last printed pages.
void CheckPdf(Setup& s) {
  if (!s.printed) {
    std::printf("check printed PDF: not run (BM_PrintSheetToPdf filtered out)\n");
    return;
  }
  const QString pdf = s.dir.filePath("bench_grid_print.pdf");
  // Every column and every row of the sheet has the same size.
  const int colWidth = s.grid.GetColumnWidth(0);
  const int rowHeight = s.grid.GetRowHeight(0);
  bool uniform = colWidth > 0 && rowHeight > 0;
  for (int c = 0; c < kCols; ++c) uniform = uniform && s.grid.GetColumnWidth(c) == colWidth;
  for (long r = 0; r < kRows; ++r) uniform = uniform && s.grid.GetRowHeight(r) == rowHeight;
  const tv_bench::SheetPrintLayout l =
      tv_bench::PrintLayout(kCols, kRows, uniform ? colWidth : 0, uniform ? rowHeight : 0);
  const int printed = std::min(l.Pages(), kPrintedPages);
  const int counted = tv_bench::PdfPageCount(pdf);
  tv_bench::Check(uniform && counted == printed, "printed PDF page count",
                  std::to_string(counted) + " page objects; cells " + std::to_string(colWidth) +
                      " x " + std::to_string(rowHeight) + " pixels" +
                      (uniform ? "" : " (not uniform)") + ", layout " +
                      std::to_string(l.pageCols) + " x " + std::to_string(l.pageRows) +
                      " pages of " + std::to_string(l.perPageCols) + " x " +
                      std::to_string(l.perPageRows) + " cells, " + std::to_string(printed) +
                      " printed");
  for (int page : {1, printed})
    tv_bench::CheckPrintedPageWords(pdf, page, l, kCols, kRows,
                                    [](int c, long r) { return CellText(r, c); });
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  S();
  tv_bench::Initialize(&argc, argv);
  tv_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The printed file first: the clipboard check empties and refills the sheet.
  CheckPdf(S());
  CheckClipboard(S());
  tv_bench::Goal("copy and paste of the sheet", reporter.Seconds("BM_CopyAndPasteSheet"), 0.300);
  const double print = reporter.Seconds("BM_PrintSheetToPdf");
  tv_bench::GoalLine(
      "printing",
      print > 0.0 ? tv_bench::Figure("%.1f pages a second (at least 20)", kPrintedPages / print)
                  : std::string(),
      print > 0.0 && kPrintedPages / print > 20.0);
  benchmark::Shutdown();
  return tv_bench::ExitCode();
}

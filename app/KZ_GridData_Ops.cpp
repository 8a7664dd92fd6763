// The data sheet's popup menu: editing aids on cells, axis roles, scales, plot styles and
// column analyses on column headings, and file, symbol, contour and colour commands on
// the corner button.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aecore/document/ForwardingUi.h"
#include "aecore/waveform/AEWaveSac.h"
#include "app/KZ_GridData.h"
#include "app/MainFrm.h"
#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "wincomp/grid/SGGridInfo.h"
#include "wincomp/grid/SGSelectList.h"

namespace {

constexpr const char* kKvFilter = "Kurvo file(*.kv0;*.txt)|*.kv0;*.txt||";

bool IsX(const KZ_Var1D& c) { return (c.GetAxisFlags() & KZ_AXIS_X) != 0; }
bool IsY(const KZ_Var1D& c) { return (c.GetAxisFlags() & KZ_AXIS_Y) != 0; }
void SetRole(KZ_Var1D& c, std::uint32_t role) {
  c.SetAxisFlags((c.GetAxisFlags() & ~(KZ_AXIS_X | KZ_AXIS_Y)) | role);
}

int Columns(const KZ_MultiVarObj& t) {
  return std::clamp(t.m_nColumns, 0, static_cast<int>(t.m_Columns.size()));
}

int SampleCount(const KZ_MultiVarObj& t, int col) {
  if (col < 0 || col >= Columns(t)) return 0;
  const KZ_Var1D& c = t.m_Columns[col];
  return c.m_pData ? std::clamp(c.m_nCount, 0, t.m_nRowCapacity) : 0;
}

// What a command did, or why it did nothing, in the status bar.
void Say(const std::string& text) { plat::Ui().SetPaneText(0, text, true); }

// A column as its heading shows it, with its title: "column 3 (Fc)".
std::string ColumnName(int col, const KZ_Var1D& c) {
  return c.m_strTitle.empty() ? plat::Format("column %d", col)
                              : plat::Format("column %d (%s)", col, c.m_strTitle.c_str());
}

// A save dialog that gives a name typed without extension the filter's own: a sheet
// saved as "rates" would otherwise be a file that the sheet's load dialog never lists.
std::string AskSavePath(const char* title, const char* filter, const char* extension) {
  plat::FileDialogOptions o;
  o.open = false;
  o.title = title;
  o.filter = filter;
  o.defExt = extension;
  o.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  return plat::Ui().FileDialog(o).value_or(std::string());
}

// The number a whole text reads as, blanks around it allowed; false for an empty text,
// trailing words and values that are not finite.
bool ReadWholeNumber(const std::string& text, double* v) {
  const char* p = text.c_str();
  char* end = nullptr;
  *v = plat::StrToD(p, &end);
  if (!end || end == p) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  return *end == 0 && std::isfinite(*v);
}

}  // namespace

std::string KZ_GridData::CellName(const KZ_MultiVarObj& t, int col, long row) {
  const std::string column = col >= 0 && col < Columns(t) ? ColumnName(col, t.m_Columns[col])
                                                          : plat::Format("column %d", col);
  static const char* const heads[] = {"the title", "the unit", "the minimum", "the maximum"};
  if (row >= 0 && row < KZ_GridData::kHeadRows) return std::string(heads[row]) + " of " + column;
  return plat::Format("sample %ld of %s", row - KZ_GridData::kHeadRows, column.c_str());
}

namespace {

// A text quoted in a message, cut when long.
std::string Quoted(const std::string& text) {
  return "\"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
}

// A table the graph can draw as a colour map: one H value per column after the first.
bool IsContourTable(const KZ_MultiVarObj& t) {
  return t.m_pHVar && Columns(t) >= 2 && t.m_pHVar->m_nCount == Columns(t) - 1;
}

// Whether the graph of the table draws symbols, whose size the corner items change: circles
// of the Y columns, and on a polar plot their bars too; a colour map draws none.
bool DrawsSymbols(const KZ_MultiVarObj& t) {
  if (t.m_nGraphMode == 0 && IsContourTable(t) && t.m_pHVar->m_nPlotStyle > 1) return false;
  if (t.m_nGraphMode != 0 && t.m_nGraphMode != 1) return false;
  const std::uint16_t bits = t.m_nGraphMode == 1 ? (1 | 4) : 1;
  int nX = 0, nY = 0;
  for (int k = 0; k < Columns(t); ++k) {
    nX += IsX(t.m_Columns[k]) ? 1 : 0;
    nY += IsY(t.m_Columns[k]) ? 1 : 0;
  }
  // Curves take the style of their Y columns; profiles (more X columns than Y) of their X.
  const bool curves = t.m_nGraphMode == 1 || nX == 1 || nX < nY;
  for (int k = 0; k < Columns(t); ++k) {
    const KZ_Var1D& c = t.m_Columns[k];
    if ((curves ? IsY(c) : IsX(c)) && (c.m_nPlotStyle & bits)) return true;
  }
  return false;
}

// The cells of the selection (the current cell when none is selected), row by row.
std::vector<std::pair<int, long>> SelectedCells(CSGCtrl& g) {
  std::vector<std::pair<int, long>> cells;
  CSGSelectList& sel = *g.GetGridInfo()->m_multiSelect;
  int col = 0;
  long row = 0;
  for (int rc = sel.EnumFirst(&col, &row); rc == 0; rc = sel.EnumNext(&col, &row))
    cells.emplace_back(col, row);
  return cells;
}

}  // namespace

// ------------------------------------------------------------------ opening the menu

int KZ_GridData::OnPopupOpen(int col, long row, int section) {
  EmptyMenu();
  KZ_MultiVarObj* t = CurrentTable();
  if (!t) {
    // An empty first sheet still offers what needs no table: a file to fill it from.
    if (GetCurrentSheet() != 0) return 0;
    AddMenuItem(kLoadKV0, "Load KV0 file");
    return 1;
  }
  switch (section) {
    case 1:
      PopupCells(col, row);
      break;
    case 3:
      AddMenuItem(kDeleteRow, "Delete row");
      break;
    case 2:
      if (col >= 0 && col < Columns(*t)) PopupHeading(col, *t);
      break;
    case 4:
      PopupCorner(*t);
      break;
    default:
      break;
  }
  return GetMenuItems().empty() ? 0 : 1;
}

void KZ_GridData::PopupCells(int, long) {
  AddMenuItem(kCut, "Cut");
  AddMenuItem(kCopy, "Copy");
  AddMenuItem(kPaste, "Paste");
  AddMenuItem(kCopyRight, "Copy 2 all cols at right side");
  AddMenuItem(kDeleteRow, "Delete row");
  AddMenuItem(kNorm0, "Normalization-0");
  AddMenuItem(kNorm1, "Normalization-1");
}

void KZ_GridData::PopupHeading(int col, KZ_MultiVarObj& t) {
  const KZ_Var1D& c = t.m_Columns[col];
  if (!IsX(c)) AddMenuItem(kSetX, "Set as X-axis");
  if (!IsY(c)) AddMenuItem(kSetY, "Set as Y-axis");
  AddMenuItem(kUnselectAll, "Unselect All");
  AddMenuItem(kUnselectAllY, "Unselect All Y");
  AddMenuItem(kSwapXY, "Swap X<->Y...");
  AddMenuItem(kPolar, "XY <-> Polar plot");
  AddMenuItem(0xFFFFFFFFu, "");
  if (c.m_dMin >= 0) AddMenuItem(kLogScale, c.m_nLog == 1 ? "Normal scale..." : "Log scale...");
  if (t.m_pHVar && t.m_pHVar->m_nCount > 10)
    AddMenuItem(kHLogScale, t.m_pHVar->m_nLog == 1 ? "H: Normal scale..." : "H: Log scale...");
  AddMenuItem(kCircles, (c.m_nPlotStyle & 1) ? "off Circles" : "on Circles");
  AddMenuItem(kLines, (c.m_nPlotStyle & 2) ? "off Lines" : "on Line");
  AddMenuItem(kBars, (c.m_nPlotStyle & 4) ? "off Bars" : "on Bars");
  AddMenuItem(kErrBars, (c.m_nPlotStyle & 8) ? "off Err bars" : "on Err bars");
  AddMenuItem(kSelFlag, c.m_nRangeFilter ? "off Sel flag" : "on Sel flag");
  AddMenuItem(0xFFFFFFFFu, "");
  AddMenuItem(kSmooth1, "Smothing(nW=1)..");
  AddMenuItem(kSmooth2, "Smothing(nW=2)..");
  AddMenuItem(kSmooth5, "Smothing(nW=5)..");
  AddMenuItem(kRemoveOutliers, "RevomeOutRunner..");
  AddMenuItem(kFillUndefined, "Fill undef. data..");
  AddMenuItem(kLog10, "Log()..");
  if (GetCurrentSheet() != 0) return;
  char text[64];
  AddMenuItem(0xFFFFFFFFu, "");
  AddMenuItem(kDensity, "Prob. Dens. Funcs...");
  AddMenuItem(kFoldAngles, "[0-360]->[-180,180]...");
  AddMenuItem(kPowerSpectrum, "Power Spectrum ()...");
  AddMenuItem(kSsaMatrix, "Sigular Spectrum (Matrix)...");
  AddMenuItem(kSsaLambda, "Sigular Spectrum (Ramda)...");
  AddMenuItem(kSaveSac, "Save to SAC file...");
  std::snprintf(text, sizeof text, "Add Colume(copy[col=%d] ...", col);
  AddMenuItem(kAddCopy, text);
  AddMenuItem(kAddSumX, "Add Colume(SUM[X]) ...");
  AddMenuItem(kAddSumY, "Add Colume(SUM[Y]) ...");
  AddMenuItem(kAddCorrelation, "Add Colume(CC[Y1, Y2])...");
  AddMenuItem(kAddDerivative, "Add Colume(dY/dX)...");
  AddMenuItem(kAddIntegral, "Add Colume(int(Y)...");
  AddMenuItem(kAddFromFile, "Add colomes from file");
  std::snprintf(text, sizeof text, "Remove colume(%d]", col);
  AddMenuItem(kRemoveColumn, text);
  AddMenuItem(kRemoveUnselected, "Remove columes not selected as an axis");
  AddMenuItem(kSortAscending, "Sorting ascending");
  AddMenuItem(kSortDescending, "Sorting descending");
  if (IsY(c)) AddMenuItem(kFit, "Fitting [Y1, X]...");
}

void KZ_GridData::PopupCorner(KZ_MultiVarObj& t) {
  AddMenuItem(kSymbolLarger, "+ symbole size");
  AddMenuItem(kSymbolSmaller, "- symbole size");
  AddMenuItem(kSelectAll, "Select all");
  AddMenuItem(kSaveKV0, "Save as KV0 file");
  AddMenuItem(kLoadKV0, "Load KV0 file");
  if (!IsContourTable(t)) return;
  AddMenuItem(0xFFFFFFFFu, "");
  AddMenuItem(kContourLine, "CounterLine");
  AddMenuItem(kColourBarLines, "Colorbar/Lines");
  AddMenuItem(kLogAllY, "Log All Y");
  AddMenuItem(kNormAllY, "Norm All Y");
  if (t.m_pHVar->m_nPlotStyle <= 1) return;
  AddMenuItem(0xFFFFFFFFu, "");
  for (int k = 0; k < kSchemeItems; ++k) {
    const std::string& name = t.m_Palette.m_strScheme[k];
    AddMenuItem(kSchemeFirst + k, name.empty() ? std::to_string(k).c_str() : name.c_str());
  }
}

// ------------------------------------------------------------------ carrying items out

void KZ_GridData::OnPopupCommand(int col, long row, int, UINT item) {
  CMainFrame::BeginCommand();
  KZ_MultiVarObj* t = CurrentTable();
  if (!t) {
    if (item == kLoadKV0) LoadTableFile();
    return;
  }
  if (item >= kCut && item <= kNorm1) {
    CommandCells(col, row, item, *t);
  } else if (item >= kSymbolLarger) {
    CommandCorner(item, *t);
  } else if (col >= 0 && col < Columns(*t)) {
    CommandHeading(col, item, *t);
  }
}

void KZ_GridData::RaiseLogLimit(int col, KZ_MultiVarObj& t) {
  KZ_Var1D& c = t.m_Columns[col];
  const bool rising = c.m_dMin <= c.m_dMax;
  const double lower = rising ? c.m_dMin : c.m_dMax;
  const double upper = rising ? c.m_dMax : c.m_dMin;
  if (lower >= 1e-20 || upper <= 0) return;
  const double v = std::pow(10.0, std::ceil(std::log10(upper)) - 5);
  if (rising)
    c.SetMin(v);
  else
    c.SetMax(v);
  const long row = rising ? 2 : 3;
  if (col < GetColumnCount()) {
    SetCellText(col, row, NumberText(v).c_str());
    RedrawCell(col, row);
  }
}

void KZ_GridData::Reshow() {
  KZ_MultiVarObj* t = m_pTable[0];
  if (!t) return;
  SetData(t, m_pGraph);
  KZ_MultiVarObj* second = m_pTable[1];
  if (!second || Columns(*second) <= 0) RefreshGraph(t);
}

// Cells and numbers of the current sheet written again after values changed.
void KZ_GridData::ShowSecond(KZ_MultiVarObj* second) {
  if (!second) return;
  SetData2(second);
  // The results come to the front, where the graph page shows them too: left behind
  // "Sheet-1" they would look like a command that did nothing.
  SetCurrentSheet(1, 1);
  RedrawAll();
  RefreshGraph(second);
}

KZ_MultiVarObj* KZ_GridData::SecondTable(KZ_MultiVarObj& t) {
  if (!t.m_pSubTable) t.m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  m_pTable[1] = t.m_pSubTable.get();
  return m_pTable[1];
}

void KZ_GridData::CommandCells(int col, long row, UINT item, KZ_MultiVarObj& t) {
  switch (item) {
    case kCut:
      CutCells(t);
      break;
    case kCopy:
      CopyCells(t);
      break;
    case kPaste:
      PasteCells(t);
      break;
    case kCopyRight: {
      if (col < 0 || row < 0 || col >= Columns(t)) {
        plat::AfxMessageBox("Copy 2 all cols at right side: " + CellName(t, col, row) +
                                " is no cell of the table: nothing was changed.",
                            MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      // The copies are the table's, as a paste's are: a sample row copies the value into
      // the samples on its right, not only into their cells.
      const std::string text = GetCellText(col, row) ? GetCellText(col, row) : "";
      std::vector<CellEntry> entries;
      for (int c = col + 1; c < GetColumnCount(); ++c) entries.push_back({c, row, text});
      if (entries.empty()) {
        plat::AfxMessageBox("Copy 2 all cols at right side: " + CellName(t, col, row) +
                                " has no column on its right: nothing was changed.",
                            MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      if (!StoreCells(t, entries, "Copy 2 all cols at right side")) return;
      RedrawRow(row);
      RefreshGraph(&t);
      Say(plat::Format("Copied %s into %zu column(s) on its right", CellName(t, col, row).c_str(),
                       entries.size()));
      break;
    }
    case kDeleteRow:
      DeleteDataRow(row, t);
      break;
    case kNorm0:
      NormaliseStart(col, row, t);
      break;
    case kNorm1:
      Normalise(col, row, t);
      break;
    default:
      break;
  }
}

std::string KZ_GridData::WhyCellRefuses(const KZ_MultiVarObj& t, int col, long row,
                                        const std::string& text, double* value) const {
  const bool sheet0 = GetCurrentSheet() == 0;
  const int cols = sheet0 ? std::min(m_nShownColumns, Columns(t)) : Columns(t);
  if (col < 0 || row < 0) return "is a heading, not a cell of the table";
  if (col >= cols) return plat::Format("lies past the table's last column (%d)", cols - 1);
  if (row < 2) return {};  // a title or a unit takes any text
  const int n = SampleCount(t, col);
  if (row >= kHeadRows) {
    const long r = row - kHeadRows;
    if (r >= n) return plat::Format("lies past the end of the column's %d sample(s)", n);
    if (sheet0 && r >= m_nShownRows)
      return plat::Format("lies past the %d rows the sheet shows", m_nShownRows);
    if (t.m_Columns[col].m_nComponents != 0) return "holds a vector, which takes no single number";
  } else if (n == 0) {
    return "belongs to a column without samples, which shows no range";
  }
  if (ReadWholeNumber(text, value)) return {};
  return text.empty() ? std::string("holds a number and cannot be left empty")
                      : "takes a number, and " + Quoted(text) + " is not one";
}

void KZ_GridData::CutCells(KZ_MultiVarObj& t) {
  const std::vector<std::pair<int, long>> cells = SelectedCells(*this);
  // Only a title or a unit can be left empty: a number cell cut would show nothing over
  // a value the table still holds.
  for (const auto& [c, r] : cells) {
    double v = 0.0;
    if (const std::string why = WhyCellRefuses(t, c, r, "", &v); !why.empty()) {
      plat::AfxMessageBox("Cut: " + CellName(t, c, r) + " " + why +
                              ": nothing was cut.\nCopy takes cells to the clipboard without "
                              "emptying them; \"Delete row\" removes a row.",
                          MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  CutSelection();
  for (const auto& [c, r] : cells) {
    KZ_Var1D& v = t.m_Columns[c];
    (r == 0 ? v.m_strTitle : v.m_strUnit).clear();
  }
  RefreshGraph(&t);
  Say(plat::Format("Cut %zu cell(s) to the clipboard: their titles and units emptied",
                   cells.size()));
}

bool KZ_GridData::StoreCells(KZ_MultiVarObj& t, std::vector<CellEntry>& entries,
                             const char* command) {
  // Every entry is checked before any is stored: they go in whole or not at all.
  for (CellEntry& f : entries) {
    if (const std::string why = WhyCellRefuses(t, f.col, f.row, f.text, &f.value); !why.empty()) {
      plat::AfxMessageBox(std::string(command) + ": " + CellName(t, f.col, f.row) + " " + why +
                              ": nothing was changed.",
                          MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  for (const CellEntry& f : entries) {
    KZ_Var1D& v = t.m_Columns[f.col];
    // A number cell shows the number the table now holds, as a redraw would show it.
    std::string shown = NumberText(f.value);
    if (f.row == 0) {
      v.m_strTitle = shown = f.text;
    } else if (f.row == 1) {
      v.m_strUnit = shown = f.text;
    } else if (f.row == 2) {
      v.SetMin(f.value);
    } else if (f.row == 3) {
      v.SetMax(f.value);
    } else {
      v.m_pData[f.row - kHeadRows] = f.value;
    }
    SetCellText(f.col, f.row, shown.c_str());
  }
  return true;
}

void KZ_GridData::CopyCells(KZ_MultiVarObj&) {
  const std::size_t n = SelectedCells(*this).size();
  CopySelection();
  Say(plat::Format("Copied %zu cell(s) to the clipboard", n));
}

void KZ_GridData::PasteCells(KZ_MultiVarObj& t) {
  std::string text;
  if (GetClipboardText(&text) != 0 || text.empty()) {
    plat::AfxMessageBox("Paste: the clipboard holds no text: nothing was pasted.",
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  std::vector<CellEntry> fields;
  // Fields split as the grid splits them: a TAB moves one column on, a line end one row
  // down to the first column; nothing follows a last line end.
  const int c0 = GetCurrentColumn();
  const long r0 = GetCurrentRow();
  int col = c0;
  long row = r0;
  for (const char* p = text.c_str(); *p;) {
    const char* end = p;
    while (*end && *end != '\t' && *end != '\r' && *end != '\n') ++end;
    fields.push_back({col, row, std::string(p, end)});
    if (!*end) break;
    if (*end == '\t') {
      ++col;
    } else {
      col = c0;
      ++row;
      if (*end == '\r' && end[1] == '\n') ++end;
    }
    p = end + 1;
  }
  if (!StoreCells(t, fields, "Paste")) return;
  int lastCol = c0;
  long lastRow = r0;
  for (const CellEntry& f : fields) {
    lastCol = std::max(lastCol, f.col);
    lastRow = std::max(lastRow, f.row);
  }
  GetGridInfo()->m_multiSelect->ClearAll();
  SelectRange(c0, r0, lastCol, lastRow);
  RedrawAll();
  RefreshGraph(&t);
  const std::string from = CellName(t, c0, r0);
  Say(fields.size() == 1
          ? "Pasted 1 value into the table: " + from
          : plat::Format("Pasted %zu values into the table, from %s to %s", fields.size(),
                         from.c_str(), CellName(t, lastCol, lastRow).c_str()));
}

void KZ_GridData::DeleteDataRow(long g, KZ_MultiVarObj& t) {
  const long r = g - kHeadRows;
  const int n0 = SampleCount(t, 0);
  // A heading row, or a row past the data, holds no sample: nothing to delete there.
  if (g < kHeadRows || r >= n0) {
    plat::AfxMessageBox(
        g < kHeadRows
            ? plat::Format("Delete row: row %ld holds the columns' %s, not samples: nothing was "
                           "deleted.",
                           g, g == 0 ? "titles" : g == 1 ? "units" : g == 2 ? "minima" : "maxima")
            : plat::Format("Delete row: the sheet has %d row(s) of samples and none in row %ld: "
                           "nothing was deleted.",
                           n0, r),
        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const int cols = Columns(t);
  for (int c = 0; c < cols; ++c) {
    KZ_Var1D& v = t.m_Columns[c];
    const int n = SampleCount(t, c);
    if (r >= n) continue;  // this column has no sample in that row
    const int k = v.m_nComponents + 1;
    std::memmove(v.m_pData + r * k, v.m_pData + (r + 1) * k,
                 sizeof(double) * static_cast<std::size_t>((n - r - 1) * k));
    v.m_nCount = n - 1;
  }
  if (t.m_nRows > r) --t.m_nRows;
  const int shown = GetCurrentSheet() == 0 ? std::min(m_nShownColumns, cols) : cols;
  const int n1 = SampleCount(t, 0);
  const long lastRow = GetCurrentSheet() == 0 ? std::min(n1, m_nShownRows) : n1;
  for (long i = r; i < lastRow; ++i) {
    const long gr = i + kHeadRows;
    SetCellText(-1, gr, std::to_string(i).c_str());
    for (int c = 0; c < shown; ++c)
      SetCellText(c, gr,
                  i < SampleCount(t, c)
                      ? NumberText(t.m_Columns[c].GetMagnitude(static_cast<int>(i))).c_str()
                      : "");
    RedrawRow(gr);
  }
  // The row that held the former last sample no longer shows one.
  if (lastRow + kHeadRows < GetRowCount() && (GetCurrentSheet() != 0 || n1 < m_nShownRows)) {
    BlankRows(lastRow + kHeadRows, lastRow + kHeadRows, shown);
    RedrawRow(lastRow + kHeadRows);
  }
  RefreshGraph(&t);
  Say(plat::Format("Row %ld deleted: %d row(s) left", r, n1));
}

void KZ_GridData::NormaliseStart(int col, long g, KZ_MultiVarObj& t) {
  const std::string why =
      g < kHeadRows ? CellName(t, col, g) + " is no sample"
      : col < 0 || col >= Columns(t) || g - kHeadRows >= SampleCount(t, col)
          ? CellName(t, col, g) + " lies past the column's samples"
          : std::string();
  if (!why.empty()) {
    plat::AfxMessageBox(plat::Format("Normalization-0 takes the row of a sample: %s; the start "
                                     "stays at sample %d.",
                                     why.c_str(), s_nNormStart),
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  s_nNormStart = static_cast<int>(g - kHeadRows);
  Say(plat::Format("Normalization-0: the next Normalization-1 scales from sample %d",
                   s_nNormStart));
}

void KZ_GridData::Normalise(int col, long g, KZ_MultiVarObj& t) {
  if (col < 0 || col >= Columns(t)) {
    plat::AfxMessageBox("Normalization-1: " + CellName(t, col, g) +
                            " is no cell of the table: nothing was changed.",
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const int e = static_cast<int>(std::max<long>(g - kHeadRows, -1));
  const int s = s_nNormStart;
  const int n = SampleCount(t, col);
  KZ_Var1D& c = t.m_Columns[col];
  const std::string name = ColumnName(col, c);
  // Why nothing can be scaled, found before anything is said: one box then says it all.
  std::string why;
  if (g < kHeadRows)
    why = CellName(t, col, g) + " is no sample";
  else if (e >= n)
    why = plat::Format("sample %d lies past the %d sample(s) of the %s", e, n, name.c_str());
  else if (s > e)
    why = plat::Format("the start, sample %d, lies below sample %d", s, e);
  else if (c.m_nComponents != 0)
    why = "the " + name + " holds vectors";
  else if (!std::isfinite(c.m_pData[s]) || !std::isfinite(c.m_pData[e]))
    why = plat::Format("sample %d or %d of the %s is not a number", s, e, name.c_str());
  else if (c.m_pData[e] == c.m_pData[s])
    why = plat::Format("sample %d holds the same value as the start, sample %d", e, s);
  const bool early = s > e - 2;
  if (!why.empty()) {
    plat::AfxMessageBox(std::string(early ? "Do Normalization-0 at 1st!\n" : "") +
                            "Normalization-1: " + why + "; nothing was changed.",
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (early) plat::AfxMessageBox("Do Normalization-0 at 1st!");
  const double a = c.m_pData[s], b = c.m_pData[e];
  const long shown = GetCurrentSheet() == 0 ? m_nShownRows : n;
  const bool cellShown = GetCurrentSheet() != 0 || col < m_nShownColumns;
  for (int k = s; k <= e; ++k) {
    c.m_pData[k] = (c.m_pData[k] - a) / (b - a);
    if (cellShown && k < shown) {
      SetCellText(col, k + kHeadRows, NumberText(c.m_pData[k]).c_str());
      RedrawCell(col, k + kHeadRows);
    }
  }
  RefreshGraph(&t);
  Say(plat::Format("Normalization-1: samples %d to %d of the %s scaled from %s ... %s to 0 ... 1",
                   s, e, name.c_str(), NumberText(a).c_str(), NumberText(b).c_str()));
}

bool KZ_GridData::CommandHeading(int col, UINT item, KZ_MultiVarObj& t) {
  KZ_Var1D& c = t.m_Columns[col];
  const int cols = Columns(t);
  const bool sheet0 = GetCurrentSheet() == 0;
  bool headings = false;
  bool rewrite = false;  // the column's values changed
  std::string said;      // what a change of roles, scales or styles did, for the status bar
  const std::string name = ColumnName(col, c);
  const int samples = SampleCount(t, col);
  // Commands on the column's values: one that finds none says so instead of nothing.
  const auto none = [&] {
    Say("The " + name + " holds no samples: nothing done");
    return false;
  };
  // The analyses that append to the table or show a second one work on Sheet-1's data.
  const auto firstSheet = [&] {
    Say("This item works on the data of Sheet-1: nothing done");
    return false;
  };
  switch (item) {
    case kSetX:
      SetRole(c, KZ_AXIS_X);
      headings = true;
      said = "The " + name + " set as the X axis";
      break;
    case kSetY:
      SetRole(c, KZ_AXIS_Y);
      headings = true;
      said = "The " + name + " set as a Y axis";
      break;
    case kUnselectAll:
      for (int k = 0; k < cols; ++k) SetRole(t.m_Columns[k], 0);
      headings = true;
      said = "No column is an axis now";
      break;
    case kUnselectAllY:
      for (int k = 0; k < cols; ++k)
        if (IsY(t.m_Columns[k])) SetRole(t.m_Columns[k], 0);
      headings = true;
      said = "No column is a Y axis now";
      break;
    case kSwapXY: {
      int swapped = 0;
      for (int k = 0; k < cols; ++k) {
        KZ_Var1D& v = t.m_Columns[k];
        if (IsX(v) != IsY(v)) {
          SetRole(v, IsX(v) ? KZ_AXIS_Y : KZ_AXIS_X);
          ++swapped;
        }
      }
      headings = true;
      said = plat::Format("X and Y axes swapped on %d column(s)", swapped);
      break;
    }
    case kPolar:
      t.m_nGraphMode = t.m_nGraphMode ? 0 : 1;
      said = t.m_nGraphMode ? "The graph draws in polar coordinates" : "The graph draws X-Y";
      break;
    case kLogScale:
      if (c.m_nLog == 1) {
        c.m_nLog = 0;
      } else {
        c.m_nLog = 1;
        RaiseLogLimit(col, t);
      }
      said = "The " + name + (c.m_nLog ? " drawn on a log scale" : " drawn on a normal scale");
      break;
    case kHLogScale:
      if (!t.m_pHVar) return false;
      t.m_pHVar->m_nLog = t.m_pHVar->m_nLog == 1 ? 0 : 1;
      said = t.m_pHVar->m_nLog ? "H drawn on a log scale" : "H drawn on a normal scale";
      break;
    case kCircles:
    case kLines:
    case kBars:
    case kErrBars: {
      static constexpr std::uint16_t bits[] = {1, 2, 4, 8};
      static constexpr const char* what[] = {"circles", "lines", "bars", "error bars"};
      c.m_nPlotStyle ^= bits[item - kCircles];
      if (SampleCount(t, col) > 0) c.MakePlotValues(false, false);
      said = "The " + name + ((c.m_nPlotStyle & bits[item - kCircles]) ? " drawn with " : " drawn without ") +
             what[item - kCircles];
      break;
    }
    case kSelFlag:
      c.m_nRangeFilter = c.m_nRangeFilter ? 0 : 1;
      headings = true;
      said = "The " + name + (c.m_nRangeFilter ? " selected (*)" : " no longer selected");
      break;
    case kSmooth1:
    case kSmooth2:
    case kSmooth5:
    {
      if (samples <= 0) return none();
      const int w = item == kSmooth1 ? 1 : item == kSmooth2 ? 2 : 5;
      c.Smooth(w, 0);
      Say(plat::Format("The %s smoothed (nW=%d) over its %d samples", name.c_str(), w, samples));
      rewrite = true;
      break;
    }
    case kRemoveOutliers: {
      if (samples <= 0) return none();
      const int rows = SampleCount(t, 0);
      t.RemoveOutOfRangeRows(col);
      const int left = SampleCount(t, 0);
      Say(plat::Format("%d row(s) outside the range of the %s removed, %d left", rows - left,
                       name.c_str(), left));
      rewrite = true;
      break;
    }
    case kFillUndefined:
      if (samples <= 0) return none();
      t.FillUndefined(col);
      c.MakePlotValues(false, false);
      Say("Undefined samples of the " + name + " filled from their neighbours");
      rewrite = true;
      break;
    case kLog10: {
      if (samples <= 0) return none();
      // Samples with no logarithm (0, negative, undefined) become -30: how many did is said,
      // so that they are not read as values.
      int nonPositive = 0;
      for (int i = 0; c.m_nComponents == 0 && i < c.m_nCount; ++i)
        if (!(c.m_pData[i] > 0.0)) ++nonPositive;
      c.ToLog10();
      Say("The " + name + " replaced by its base-10 logarithm" +
          (nonPositive > 0
               ? plat::Format("; %d of its %d samples were not positive and became -30",
                              nonPositive, c.m_nCount)
               : std::string()));
      rewrite = true;
      break;
    }
    case kFoldAngles: {
      if (!sheet0) return firstSheet();
      const int n = SampleCount(t, col);
      for (int i = 0; i < n && c.m_nComponents == 0; ++i)
        if (c.m_pData[i] > 180) c.m_pData[i] -= 360;
      c.SetRange(-180, 180);
      Say("The " + name + " folded into [-180, 180]");
      rewrite = true;
      break;
    }
    case kDensity:
      if (sheet0) Density(col, t);
      return true;
    case kPowerSpectrum:
      if (sheet0) PowerSpectrum(col, t);
      return true;
    case kSaveSac:
      if (sheet0) SaveColumnSac(col, t);
      return true;
    case kSsaMatrix:
    case kSsaLambda: {
      const int ix = t.GetFirstXColumn();
      if (!sheet0) return firstSheet();
      if (samples <= 0) return none();
      if (ix < 0) {
        Say("No column is set as the X axis: no singular spectrum (\"Set as X-axis\" on a column)");
        return false;
      }
      const int before = Columns(t);
      t.SingularSpectrum(ix, col, item == kSsaMatrix ? 0 : 1);
      Reshow();
      Say(Columns(t) != before || SampleCount(t, col) != samples
              ? plat::Format("Singular spectrum of the %s made: %d columns", name.c_str(),
                             Columns(t))
              : "The " + name + " is too short for a singular spectrum: nothing made");
      return true;
    }
    case kAddCopy:
    case kAddSumX:
    case kAddSumY:
    case kAddCorrelation:
    case kAddDerivative:
    case kAddIntegral: {
      if (!sheet0) return firstSheet();
      if (SampleCount(t, 0) <= 0) return none();
      int added = 0;
      if (item == kAddCopy) added = t.AddScaledColumn(col, 1.0f);
      if (item == kAddSumX) added = t.AddSumColumn(0, cols - 1, KZ_AXIS_X);
      if (item == kAddSumY) added = t.AddSumColumn(0, cols - 1, KZ_AXIS_Y);
      if (item == kAddDerivative) added = t.AddDerivativeColumn(col);
      if (item == kAddIntegral) added = t.AddIntegralColumn(col);
      if (item == kAddCorrelation) {
        int y1 = -1, y2 = -1;
        for (int k = 0; k < cols && y2 < 0; ++k)
          if (IsY(t.m_Columns[k])) (y1 < 0 ? y1 : y2) = k;
        if (y2 < 0) {
          Say("Two columns must be set as Y axes for their correlation: nothing added");
          return false;
        }
        added = t.AddCorrelationColumn(y1, y2);
      }
      if (added) {
        Reshow();
        const int k = Columns(t) - 1;
        Say("Added " + ColumnName(k, t.m_Columns[k]));
      } else if ((item == kAddDerivative || item == kAddIntegral) && t.GetFirstXColumn() < 0) {
        Say("No column is set as the X axis: nothing added (\"Set as X-axis\" on a column)");
      }
      return true;
    }
    case kAddFromFile:
      if (!sheet0) return firstSheet();
      AddColumnsFromFile(t);
      return true;
    case kRemoveColumn:
      // The last column stays: a table without columns cannot be shown again.
      if (!sheet0) return firstSheet();
      if (cols <= 1) {
        Say("The sheet's last column stays: nothing removed");
        return false;
      }
      t.RemoveColumn(col);
      Reshow();
      Say(plat::Format("The %s removed, %d column(s) left", name.c_str(), Columns(t)));
      return true;
    case kRemoveUnselected: {
      if (!sheet0) return false;
      bool anyAxis = false;
      for (int k = 0; k < cols; ++k)
        anyAxis = anyAxis || IsX(t.m_Columns[k]) || IsY(t.m_Columns[k]);
      if (!anyAxis) {
        // It would leave a table without columns.
        Say("No column is set as an X or Y axis: no column removed");
        return false;
      }
      if (const int left = t.RemoveUnselectedColumns(); left > 0) {
        Reshow();
        Say(plat::Format("%d column(s) not set as an axis removed, %d left", cols - left, left));
      } else {
        Say("Every column is set as an axis: no column removed");
      }
      return true;
    }
    case kSortAscending:
    case kSortDescending:
      if (!sheet0) return firstSheet();
      if (samples <= 0) return none();
      t.SortRows(col, item == kSortDescending);
      Reshow();
      Say(plat::Format("Rows sorted by the %s, %s", name.c_str(),
                       item == kSortDescending ? "descending" : "ascending"));
      return true;
    case kFit:
      if (!sheet0 || !IsY(c)) return false;
      if (SampleCount(t, 0) <= 0) {
        Say("The sheet holds no rows: nothing fitted");
        return false;
      }
      if (t.GetFirstXColumn() < 0) {
        Say("No column is set as the X axis: nothing fitted (\"Set as X-axis\" on a column)");
        return false;
      }
      if (t.Fit(8, 0, nullptr)) {
        Reshow();
        const int line = std::clamp(t.m_nHeaders, 1, KZ_MultiVarObj::kHeaderLines) - 1;
        Say(t.m_strHeader[line]);
      } else {
        Say("The sheet has no room for the fitted columns: nothing fitted");
      }
      RefreshGraph(&t);
      return true;
    default:
      return false;
  }
  if (rewrite) {
    if (sheet0)
      SetData(&t, m_pGraph);
    else
      SetData2(&t);
  } else if (headings) {
    if (sheet0)
      RefreshHeadings();
    else
      RefreshHeadings2();
    RedrawAll();
  }
  RefreshGraph(&t);
  if (!said.empty()) Say(said);
  return true;
}

void KZ_GridData::AddColumnsFromFile(KZ_MultiVarObj& t) {
  const int before = Columns(t);
  const int free = t.m_nColumnCapacity - before;
  if (free <= 0) {
    plat::AfxMessageBox(plat::Format("Add colomes from file: the sheet's %d columns are all in "
                                     "use, so no column can be added.",
                                     before),
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const std::string path =
      KZ_OpenFileDialog("Add columes from file", "(*.kv0;*.his;*.csv)|*.kv0;*.his;*.csv||");
  if (path.empty()) {
    Say("Add colomes from file: no file chosen, no column added");
    return;
  }
  int added = 0;
  int boxes = 0;
  {
    CBoxCounter said;
    added = t.AddColumnsFromFile(path) > 0 ? Columns(t) - before : 0;
    boxes = said.Boxes();
  }
  if (added <= 0) {
    // The reader names in its own box what it could not use; where it said nothing the
    // file could not be opened or held no row.
    if (boxes == 0) {
      plat::File probe;
      plat::AfxMessageBox(
          probe.Open(path, "rb")
              ? "Add colomes from file: " + path + " holds no row of values: no column added."
              : "Add colomes from file: " + path + " cannot be opened: no column added.",
          MB_OK | MB_ICONEXCLAMATION);
    } else {
      Say("Add colomes from file: no column added from " + path);
    }
    return;
  }
  Reshow();
  const int last = before + added - 1;
  Say(plat::Format("Added %d column(s) from %s: ", added, path.c_str()) +
      (added == 1 ? ColumnName(before, t.m_Columns[before])
                  : plat::Format("columns %d to %d (%s ... %s)", before, last,
                                 t.m_Columns[before].m_strTitle.c_str(),
                                 t.m_Columns[last].m_strTitle.c_str())));
}

void KZ_GridData::Density(int col, KZ_MultiVarObj& t) {
  KZ_Var1D& c = t.m_Columns[col];
  const double lo = c.m_dMin, hi = c.m_dMax;
  int bins = 20;
  if (!AskDensityBins(lo, hi, &bins)) {
    Say("Probability density stopped: nothing made");
    return;
  }
  if (bins <= 0 || bins > KZ_MultiVarObj::kMaxDensityBins) {
    plat::AfxMessageBox(plat::Format("The number of bins must be 1 to %d: no density was made.",
                                     KZ_MultiVarObj::kMaxDensityBins));
    Say("Probability density stopped: nothing made");
    return;
  }
  const std::string name = ColumnName(col, c);
  if (SampleCount(t, col) <= 0) {
    Say("The " + name + " holds no samples: no density");
    return;
  }
  if (!t.m_pSubTable) {
    t.m_pSubTable = std::make_unique<KZ_MultiVarObj>();
    t.m_pSubTable->SetSize(16, 500);
  }
  KZ_MultiVarObj* second = SecondTable(t);
  int first = 0, last = -1;
  t.GetAxisIndexRange(&first, &last);
  const bool angles = static_cast<int>(lo) == 0 && static_cast<int>(hi) == 360;
  if (!t.ProbabilityDensity(&c, first, last, second, lo, hi, bins, angles ? 0 : 1)) {
    Say("No value of the " + name + " lies in the bins asked for: no density");
    return;
  }
  second->m_nGraphMode = angles ? 1 : 0;
  ShowSecond(second);
  Say(plat::Format("Probability density of the %s in %d bins shown on Sheet-2", name.c_str(),
                   bins));
}

void KZ_GridData::PowerSpectrum(int col, KZ_MultiVarObj& t) {
  const int ix = t.GetFirstXColumn();
  const int n = SampleCount(t, col);
  const std::string name = ColumnName(col, t.m_Columns[col]);
  if (n <= 0) {
    Say("The " + name + " holds no samples: no spectrum");
    return;
  }
  if (ix < 0) {
    Say("No column is set as the X axis: no spectrum (\"Set as X-axis\" on a column)");
    return;
  }
  int first = 0, last = -1;
  t.GetAxisIndexRange(&first, &last);
  // The spectrum takes one step, the first, for every row: an X column that does not rise
  // evenly over the rows used would give frequencies, periods and densities that belong to
  // no sampling (a falling column, negative ones). Refused before Sheet-2 is touched.
  {
    const KZ_Var1D& x = t.m_Columns[ix];
    const int avail = std::min(SampleCount(t, ix), SampleCount(t, col));
    int a = first, b = last;
    if (b <= a) a = 0, b = x.m_nCount - 1;
    a = std::max(a, 0);
    b = std::min(b, avail - 1);
    if (x.m_pData && x.m_nComponents == 0 && b - a >= 1) {
      const double* X = x.m_pData;
      const double step = X[a + 1] - X[a];
      // Printed values carry rounding; a thousandth of the step covers it.
      constexpr double kTolerance = 1e-3;
      int bad = -1;
      if (std::isfinite(step) && step > 0) {
        for (int i = a + 1; i < b && bad < 0; ++i)
          if (!(std::fabs(X[i + 1] - X[i] - step) <= kTolerance * step)) bad = i;
      }
      const std::string xName = ColumnName(ix, x);
      std::string why;
      if (!(std::isfinite(step) && step > 0))
        why = plat::Format("the X axis, the %s, goes from %g to %g between samples %d and %d: "
                           "a spectrum needs a step greater than 0.",
                           xName.c_str(), X[a], X[a + 1], a, a + 1);
      else if (bad >= 0)
        why = plat::Format("the X axis, the %s, is not evenly spaced: its step is %g between "
                           "samples %d and %d but %g between samples %d and %d, and a spectrum "
                           "takes one step for every sample (they may differ by 0.1 %% of it).",
                           xName.c_str(), step, a, a + 1, X[bad + 1] - X[bad], bad, bad + 1);
      if (!why.empty()) {
        plat::AfxMessageBox("Power Spectrum of the " + name + ": " + why +
                                "\nNothing was changed.",
                            MB_OK | MB_ICONEXCLAMATION);
        return;
      }
    }
  }
  if (!t.m_pSubTable) {
    t.m_pSubTable = std::make_unique<KZ_MultiVarObj>();
    t.m_pSubTable->SetSize(4, n);
  }
  KZ_MultiVarObj* second = SecondTable(t);
  if (!t.PowerSpectrum(&t.m_Columns[ix], &t.m_Columns[col], first, last, second)) {
    Say("Fewer than two plotted rows, or two equal X values: no spectrum of the " + name);
    return;
  }
  // The spectrum's own title line stays first; the table's lines follow it, with the
  // start-time line that comes after them.
  const int lines = std::clamp(t.m_nHeaders, 0, KZ_MultiVarObj::kHeaderLines - 1);
  for (int i = 0; i <= lines && i + 1 < KZ_MultiVarObj::kHeaderLines; ++i)
    second->m_strHeader[i + 1] = t.m_strHeader[i];
  second->m_nHeaders = lines + 1;
  ShowSecond(second);
  Say("Power spectrum of the " + name + " shown on Sheet-2");
}

// The column as a SAC time series: its samples (magnitudes of vector samples) with its
// title as the event name. When the first column holds evenly spaced rising values it is
// taken as the time axis (its step and first value); otherwise the samples are numbered
// from 0 with step 1.
void KZ_GridData::SaveColumnSac(int col, KZ_MultiVarObj& t) {
  const int n = SampleCount(t, col);
  if (n <= 0) return;
  const std::string path = AskSavePath("Save to SAC file", "(*.sac)|*.sac||", "sac");
  if (path.empty()) return;
  float delta = 1.0f, begin = 0.0f;
  const KZ_Var1D& x = t.m_Columns[0];
  const int nx = SampleCount(t, 0);
  if (nx >= 2 && x.m_nComponents == 0) {
    const double step = x.m_pData[1] - x.m_pData[0];
    bool even = std::isfinite(step) && step > 0;
    for (int i = 2; even && i < nx; ++i)
      even = std::fabs(x.m_pData[i] - x.m_pData[i - 1] - step) <= 1e-6 * step;
    if (even) {
      delta = static_cast<float>(step);
      begin = static_cast<float>(x.m_pData[0]);
    }
  }
  const KZ_Var1D& c = t.m_Columns[col];
  std::vector<float> samples(n);
  for (int i = 0; i < n; ++i) samples[i] = static_cast<float>(c.GetMagnitude(i));
  KZ_SacHeader h;
  InitSACHeader(h, delta, n, begin);
  // The event name is the header's one 16-character text.
  std::memset(h.k + KZ_SacHeader::KEVNM, ' ', 16);
  std::memcpy(h.k + KZ_SacHeader::KEVNM, c.m_strTitle.data(),
              std::min<std::size_t>(16, c.m_strTitle.size()));
  if (std::string reason; WriteSAC(path, h, samples.data(), 1.0f, &reason) != 0)
    plat::AfxMessageBox("Could not write " + path + "\n" + reason);
  else
    Say(plat::Format("Column %d written as a SAC trace of %d samples to %s", col, n, path.c_str()));
}

void KZ_GridData::CommandCorner(UINT item, KZ_MultiVarObj& t) {
  const int cols = Columns(t);
  const bool contourTable = IsContourTable(t);
  const std::string sheet = plat::Format("Sheet-%d", GetCurrentSheet() + 1);
  // Why an item that acts on the Y columns would change nothing the graph shows.
  const auto refuseWithoutY = [&](const char* command) {
    bool anyY = false;
    for (int k = 0; k < cols; ++k) anyY = anyY || IsY(t.m_Columns[k]);
    if (anyY) return false;
    plat::AfxMessageBox(std::string(command) + ": the table of " + sheet +
                            " has no Y column: nothing was changed.\n"
                            "\"Set as Y-axis\" on a column's heading makes it one.",
                        MB_OK | MB_ICONEXCLAMATION);
    return true;
  };
  switch (item) {
    case kSymbolLarger:
    case kSymbolSmaller: {
      const bool larger = item == kSymbolLarger;
      // A graph without symbols (a density's bars, lines, a colour map) would not change:
      // the item would look as if it did nothing.
      if (!DrawsSymbols(t)) {
        plat::AfxMessageBox(std::string(larger ? "+" : "-") + " symbole size: the graph of " +
                                sheet +
                                " draws no symbols (its columns are drawn as bars or lines): "
                                "nothing was changed.\n\"on Circles\" on a Y column's "
                                "heading draws them.",
                            MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      t.m_fSizeScale = larger ? t.m_fSizeScale * 1.5f : t.m_fSizeScale / 1.5f;
      RefreshGraph(&t);
      Say(plat::Format("Symbols of the %s graph made %s: size %g", sheet.c_str(),
                       larger ? "larger" : "smaller", t.m_fSizeScale));
      return;
    }
    case kSelectAll: {
      const int columns = GetColumnCount();
      const long rows = std::min<long>(GetRowCount(), GetCurrentSheet() == 0 ? m_nRowsWritten
                                                                             : m_nRowsWritten2);
      if (columns > 0 && rows > 0) SelectRange(0, 0, columns - 1, rows - 1);
      RedrawAll();
      Say(plat::Format("%s: all %ld row(s) of %d column(s) selected", sheet.c_str(), rows,
                       columns));
      return;
    }
    case kSaveKV0:
      SaveTableFile();
      return;
    case kLoadKV0:
      LoadTableFile();
      return;
    case kContourLine: {
      if (!contourTable) return;
      if (GetCurrentSheet() != 0) {
        // The lines go to the second sheet, which holds this table itself.
        plat::AfxMessageBox(
            "CounterLine: the contour lines of the table on Sheet-1 are drawn into Sheet-2; "
            "the table of Sheet-2 has no sheet to take its own lines: nothing was drawn.",
            MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      const KZ_Var1D& c1 = t.m_Columns[1];
      // The second column's level; a column whose level nobody set is cut halfway
      // through its range (its min and max cells), so the item never draws at a level
      // that means nothing for the data.
      const float level = std::isfinite(c1.m_fLevel)
                              ? c1.m_fLevel
                              : static_cast<float>((c1.m_dMin + c1.m_dMax) / 2);
      KZ_MultiVarObj* second = SecondTable(t);
      t.MakeContourLine(second, level);
      ShowSecond(second);
      return;
    }
    case kColourBarLines:
      if (!contourTable) return;
      if (t.m_pHVar->m_nPlotStyle > 1) {
        // As lines the graph draws the Y columns against the X column: without them it
        // would be an empty frame, so the colour map stays.
        const bool anyX = t.GetFirstXColumn() >= 0;
        bool anyY = false;
        for (int k = 0; k < cols; ++k) anyY = anyY || IsY(t.m_Columns[k]);
        if (!anyX || !anyY) {
          plat::AfxMessageBox(
              "Colorbar/Lines: as lines the graph draws the Y columns against the X column, "
              "and the table of " +
                  sheet + (anyX ? " has no Y column" : " has no X column") +
                  ": it stays a colour map.\n\"Set as X-axis\" and \"Set as Y-axis\" on the "
                  "columns' headings choose what the lines show.",
              MB_OK | MB_ICONEXCLAMATION);
          return;
        }
      }
      t.m_pHVar->m_nPlotStyle = t.m_pHVar->m_nPlotStyle > 1 ? 1 : 2;
      break;
    case kLogAllY:
      if (!contourTable || refuseWithoutY("Log All Y")) return;
      for (int k = 0; k < cols; ++k)
        if (IsY(t.m_Columns[k])) t.m_Columns[k].m_nLog = 1;
      // Only the columns now on a log scale need a positive lower limit.
      for (int k = 0; k < cols; ++k)
        if (t.m_Columns[k].m_nLog == 1) RaiseLogLimit(k, t);
      break;
    case kNormAllY:
      if (!contourTable || refuseWithoutY("Norm All Y")) return;
      for (int k = 0; k < cols; ++k)
        if (IsY(t.m_Columns[k])) t.m_Columns[k].m_nLog = 0;
      break;
    default:
      if (item < kSchemeFirst || item >= kSchemeFirst + kSchemeItems || !contourTable) return;
      t.m_nColourLevels = static_cast<int>(item - kSchemeFirst);
      break;
  }
  RefreshGraph(&t);
}

void KZ_GridData::SaveTableFile() {
  KZ_MultiVarObj* t = CurrentTable();
  if (!t) return;
  // A file without rows is one the reader refuses: it would only replace a good one.
  if (SampleCount(*t, 0) == 0) {
    plat::AfxMessageBox("The sheet holds no rows: nothing to save.");
    return;
  }
  const std::string path = AskSavePath("Save as KV0 file", kKvFilter, "kv0");
  if (path.empty()) return;
  if (std::string reason; t->SaveKVData(path, &reason) != 1)
    plat::AfxMessageBox("Could not write " + path + "\n" + reason);
  else
    Say(plat::Format("Sheet saved to %s: %d rows, %d columns", path.c_str(), SampleCount(*t, 0),
                     Columns(*t)));
}

void KZ_GridData::LoadTableFile() {
  KZ_MultiVarObj* t = CurrentTable();
  // The empty first sheet loads into a table of its own, made once the file has been read.
  const bool empty = !t && GetCurrentSheet() == 0;
  if (!t && !empty) return;
  const std::string path = KZ_OpenFileDialog("Load KV0 file", kKvFilter);
  if (path.empty()) return;
  std::unique_ptr<KZ_MultiVarObj> fresh;
  if (empty) {
    fresh = std::make_unique<KZ_MultiVarObj>();
    t = fresh.get();
  }
  // The reader names in its own box what it could not use; a second box would only
  // repeat that the file was refused.
  if (!t->LoadFile(path) || (empty && Columns(*t) <= 0)) {
    Say(path + " not loaded: the sheet is unchanged");
    return;
  }
  if (empty) {
    if (m_pLoaded) ForgetTable(m_pLoaded.get());
    m_pLoaded = std::move(fresh);
    SetData(t, m_pGraph);
    RefreshGraph(t);
  } else if (t == m_pTable[0]) {
    Reshow();
  } else {
    ShowSecond(t);
  }
  Say(plat::Format("Loaded %s: %d rows, %d columns", path.c_str(), SampleCount(*t, 0),
                   Columns(*t)));
}

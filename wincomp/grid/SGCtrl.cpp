/*
 * Builds the grid's top window from its parts: the cell area, the top and side headings, the
 * corner button, two scroll bars, the tab strip and a hint, plus one CSGGridInfo record for each
 * sheet. m_GI points at the current sheet's record, and HandOutRecord copies that pointer into
 * every part except the hint, so each change of m_GI must be followed by it. Cell reads and writes
 * go through SourceOf to the column's data source, and GetCellWithDefaults lays the column or
 * heading defaults underneath what the source returns. LayoutChildren splits the client area into
 * the parts' rectangles and decides which scroll bars show. The local Axis maps indexes to pixels
 * for GetCellRect and HitTestCellRect, allowing for locked rows and columns, the scroll position
 * and joined cells.
 */
#include "wincomp/grid/SGCtrl.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "platform/RecordingDc.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGHeadings.h"
#include "wincomp/grid/SGPrint.h"
#include "wincomp/grid/SGScroll.h"
#include "wincomp/grid/SGSelectList.h"
#include "wincomp/grid/SGTab.h"

using namespace sgw;

CSGCtrl::CSGCtrl()
    : m_CUGGrid(std::make_unique<CSGGrid>()),
      m_CUGTopHdg(std::make_unique<CSGTopHdg>()),
      m_CUGSideHdg(std::make_unique<CSGSideHdg>()),
      m_CUGCnrBtn(std::make_unique<CSGCnrBtn>()),
      m_CUGVScroll(std::make_unique<CSGVScroll>()),
      m_CUGHScroll(std::make_unique<CSGHScroll>()),
      m_CUGHint(std::make_unique<CSGHint>()),
      m_CUGTab(std::make_unique<CSGTab>()),
      m_whitePen(PS_SOLID, 1, RGB(255, 255, 255)),
      m_shadowPen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)) {
  // The registration order fixes the built-in indexes: the default type first, then the drop list,
  // the check box and the arrow.
  AddCellType(&m_defCellType);
  AddCellType(&m_dropListType);
  AddCellType(&m_checkBoxType);
  AddCellType(&m_arrowType);
  // Creates the first sheet record and makes it current, so m_GI is set before anything reads it.
  SetSheetCount(1);
  // HandOutRecord does not cover the hint, so its owner is set here.
  m_CUGHint->m_ctrl = this;
  HandOutRecord();
  // m_paintMode 1 lets RepaintChildren paint; OnSize and SetCurrentSheet switch it off for a time.
  m_paintMode = 1;
}

CSGCtrl::~CSGCtrl() {
  // Windows go before the records they point at.
  m_CUGHint->DestroyWnd();
  m_CUGGrid.reset();
  m_CUGTopHdg.reset();
  m_CUGSideHdg.reset();
  m_CUGCnrBtn.reset();
  m_CUGVScroll.reset();
  m_CUGHScroll.reset();
  m_CUGTab.reset();
  m_CUGHint.reset();
  // The sheet records go last, after every window that held a pointer to one of them.
  m_sheets.clear();
}

void CSGCtrl::HandOutRecord() {
  // Each part gets the owner and the current sheet's record; both are needed again after any
  // change of m_GI.
  m_CUGGrid->m_ctrl = this;
  m_CUGGrid->m_GI = m_GI;
  m_CUGTopHdg->m_ctrl = this;
  m_CUGTopHdg->m_GI = m_GI;
  m_CUGSideHdg->m_ctrl = this;
  m_CUGSideHdg->m_GI = m_GI;
  m_CUGCnrBtn->m_ctrl = this;
  m_CUGCnrBtn->m_GI = m_GI;
  m_CUGVScroll->m_ctrl = this;
  m_CUGVScroll->m_GI = m_GI;
  m_CUGHScroll->m_ctrl = this;
  m_CUGHScroll->m_GI = m_GI;
  m_CUGTab->m_ctrl = this;
  m_CUGTab->m_GI = m_GI;
}

// ---------------------------------------------------------------- creation, messages

int CSGCtrl::CreateGrid(DWORD /*style*/, const RECT& rect, SGWindowSystem& windows, void* parent,
                        UINT id) {
  // Returns 0 when the window cannot be made; after that, OnSetup runs first and then the setup of
  // sheet 0.
  if (!CreateWnd(windows, SGWindowKind::Grid, nullptr, parent, rect, id)) return 0;
  OnSetup();
  OnSheetSetup(0);
  return 1;
}

void CSGCtrl::OnCreate() {
  SGWindowSystem& sys = *System();
  SGWindowPort* me = Port();
  const RECT none{};
  // The children are created with empty rectangles; LayoutChildren at the end of this method gives
  // them their places.
  m_CUGGrid->CreateWnd(sys, SGWindowKind::CellArea, me, nullptr, none, SG_ID_GRID);
  m_CUGTopHdg->CreateWnd(sys, SGWindowKind::TopHeading, me, nullptr, none, SG_ID_TOPHDG);
  m_CUGSideHdg->CreateWnd(sys, SGWindowKind::SideHeading, me, nullptr, none, SG_ID_SIDEHDG);
  m_CUGCnrBtn->CreateWnd(sys, SGWindowKind::Corner, me, nullptr, none, SG_ID_CNRBTN);
  m_CUGVScroll->CreateWnd(sys, SGWindowKind::VScroll, me, nullptr, none, SG_ID_VSCROLL);
  m_CUGHScroll->CreateWnd(sys, SGWindowKind::HScroll, me, nullptr, none, SG_ID_HSCROLL);
  m_CUGTab->CreateWnd(sys, SGWindowKind::Tabs, me, nullptr, none, SG_ID_TAB);
  m_CUGHint->Create(this);
  m_printJob = std::make_unique<CSGPrintJob>();
  m_printJob->m_ctrl = this;
  m_defEditCtrl.m_ctrl = this;
  // The edit control is a child of the cell area's window, and it stays hidden until an edit shows
  // it.
  m_defEditCtrl.CreateWnd(sys, SGWindowKind::Edit, m_CUGGrid->Port(), nullptr, none, SG_ID_EDIT);
  if (m_defEditCtrl.Port()) m_defEditCtrl.Port()->ShowWindow(false);
  LayoutChildren();
}

void CSGCtrl::OnSize(int /*cx*/, int /*cy*/) {
  Invalidate();
  // Painting is switched off, so the layout's own RepaintChildren returns at once; the whole
  // window, invalidated above, is then painted a single time by UpdateWindow.
  m_paintMode = 0;
  LayoutChildren();
  m_paintMode = 1;
  UpdateWindow();
}

void CSGCtrl::OnPaint(plat::CDC* dc) {
  RECT r = GetClientRect();
  dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  RepaintChildren();
  // The scroll bars are refreshed after the children, so their ranges reflect the current sheet's
  // sizes.
  m_CUGVScroll->UpdateScrollBar();
  m_CUGHScroll->UpdateScrollBar();
}

void CSGCtrl::OnSetFocus() { m_CUGGrid->SetFocus(); }

void CSGCtrl::OnSysColorChange() {
  // Walks every slot up to the list's capacity; empty slots give null and are skipped.
  for (int i = 0; i < m_cellTypeList.GetCapacity(); ++i)
    if (auto* t = static_cast<CSGCellType*>(m_cellTypeList.GetPointer(i))) t->OnSystemChange();
}

void CSGCtrl::OnHScroll(UINT code, UINT pos) { m_CUGHScroll->OnScroll(code, pos); }
void CSGCtrl::OnVScroll(UINT code, UINT pos) { m_CUGVScroll->OnScroll(code, pos); }
UINT CSGCtrl::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTALLKEYS; }

void CSGCtrl::OnCommand(UINT id) {
  // Only ids from 1000 up are popup menu items. They are passed on with the cell and section that
  // OpenPopupMenu stored when the menu opened.
  if (id >= 1000) OnPopupCommand(m_menuCol, m_menuRow, m_menuSection, id);
}

void CSGCtrl::RepaintChildren() {
  // While m_paintMode is 0, nothing is repainted; the caller paints once it has finished its
  // changes.
  if (!m_paintMode) return;
  CSGWnd* children[] = {m_CUGGrid.get(),   m_CUGTopHdg.get(),  m_CUGSideHdg.get(),
                        m_CUGCnrBtn.get(), m_CUGVScroll.get(), m_CUGHScroll.get(),
                        m_CUGTab.get()};
  for (CSGWnd* w : children) {
    w->Invalidate();
    w->UpdateWindow();
  }
}

// Gives fn a device context for measuring text: the cell area's own when its window exists,
// otherwise a RecordingDc, so that fitting also works before the window is created.
void CSGCtrl::WithMeasureDC(const std::function<void(plat::CDC&)>& fn) {
  if (m_CUGGrid->IsWindow()) {
    m_CUGGrid->Port()->Draw(fn);
    return;
  }
  plat::RecordingDc dc;
  fn(dc);
}

// ---------------------------------------------------------------- sheets

void CSGCtrl::ConnectSheet(CSGGridInfo* gi) {
  // A new record's own data source, its edit control and its multiple selection are all tied to
  // this control.
  gi->m_ownDataSource->m_grid = this;
  gi->m_editCtrl = &m_defEditCtrl;
  gi->m_multiSelect->m_ctrl = this;
  gi->m_multiSelect->m_GI = gi;
}

int CSGCtrl::SetSheetCount(int count) {
  // Counts outside 1..SG_MAX_SHEETS are refused with 1.
  if (count < 1 || count > SG_MAX_SHEETS) return 1;
  CSGGridInfo* previous = m_GI;
  if (static_cast<int>(m_sheets.size()) > count) {
    if (previous && std::none_of(m_sheets.begin(), m_sheets.begin() + count,
                                 [&](const auto& s) { return s.get() == previous; }))
      previous = nullptr;
    // The windows must not keep pointing at a record that goes.
    if (!previous) {
      m_GI = m_sheets[0].get();
      HandOutRecord();
    }
    m_sheets.resize(count);
  }
  while (static_cast<int>(m_sheets.size()) < count) {
    m_sheets.push_back(std::make_unique<CSGGridInfo>());
    CSGGridInfo* gi = m_sheets.back().get();
    ConnectSheet(gi);
    // Each new record is made current for a moment, so that the calls made by OnSheetSetup act on
    // it and not on the sheet being shown.
    m_GI = gi;
    HandOutRecord();
    OnSheetSetup(static_cast<int>(m_sheets.size()) - 1);
  }
  // Afterwards the sheet that was current stays current; when there was none, sheet 0 is used.
  m_GI = previous ? previous : m_sheets[0].get();
  HandOutRecord();
  if (m_currentSheet >= count) SetCurrentSheet(count - 1, 1);
  return 0;
}

int CSGCtrl::SetCurrentSheet(int sheet, int redraw) {
  // Returns 1 for a sheet out of range and 2 when the open edit cannot be ended; the switch does
  // not happen in either case.
  if (sheet < 0 || sheet >= static_cast<int>(m_sheets.size())) return 1;
  // An open edit belongs to the cell of the sheet it began in.
  if (EndEditHere()) return 2;
  const int oldPaint = m_paintMode;
  // With redraw 0, no painting happens during the switch; the previous paint mode is restored
  // afterwards.
  if (!redraw) m_paintMode = 0;
  m_CUGGrid->SetFocus();
  const int tabWidth = m_GI ? m_GI->m_tabWidth : 0;
  m_GI = m_sheets[sheet].get();
  // The tab strip is one window for all sheets, so its width carries over to the new record.
  m_GI->m_tabWidth = tabWidth;
  HandOutRecord();
  m_currentSheet = sheet;
  LayoutChildren();
  m_paintMode = oldPaint;
  return 0;
}

int CSGCtrl::AddTab(const char* label, long id) { return m_CUGTab->AddTab(label, id); }

int CSGCtrl::SetTabWidth(int width) {
  m_GI->m_tabWidth = width;
  return 0;
}

// ---------------------------------------------------------------- size of the sheet

int CSGCtrl::SetRowCount(long count, int redraw) {
  CSGGridInfo& g = *m_GI;
  // Counts outside 0..0x7FFFFFFF are refused with 1.
  if (count < 0 || count > 0x7FFFFFFFL) return 1;
  // Locked rows are kept below the count: with 5 locked rows, SetRowCount(3) leaves 2 locked. A
  // count of 0 leaves the locked rows alone.
  if (count >= 1 && count <= g.m_numLockRows) g.m_numLockRows = static_cast<int>(count) - 1;
  // Beyond SG_UNIFORM_ROWS, the per-row heights are dropped and every row takes m_defRowHeight.
  // Nothing here switches back when the count later shrinks.
  if (count > SG_UNIFORM_ROWS && !g.m_uniformRowHeightFlag) {
    g.m_rowHeights.clear();
    g.m_rowHeights.shrink_to_fit();
    g.m_uniformRowHeightFlag = 1;
  }
  g.m_numberRows = static_cast<int>(count);
  // Existing heights are kept; new rows start at the default height.
  if (!g.m_uniformRowHeightFlag) g.m_rowHeights.resize(count, g.m_defRowHeight);
  const long oldTop = g.m_topRow;
  CalcMaxTopRow();
  // When the count change moved the top row, the view follows through ApplyMove.
  if (g.m_topRow != oldTop) ApplyMove();
  // The current row is pulled inside the new range; with a count of 0 it becomes -1.
  if (g.m_currentRow >= count) {
    g.m_currentRow = static_cast<int>(count) - 1;
    g.m_lastCurrentRow = g.m_currentRow;
    g.m_requestedRow = g.m_currentRow;
  }
  if (g.m_requestedRow >= count) g.m_requestedRow = static_cast<int>(count) - 1;
  CalcLockRowHeight();
  // A grid that had no current row gets row 0 as soon as it has a row.
  if (g.m_currentRow < 0 && count >= 1) GotoRow(0);
  if (redraw) RedrawAll();
  return 0;
}

int CSGCtrl::SetColumnCount(int count, int redraw) {
  CSGGridInfo& g = *m_GI;
  if (count < 0 || count > SG_MAX_COLUMNS) return 1;
  if (count >= 1 && count <= g.m_numLockCols) g.m_numLockCols = count - 1;
  const int old = g.m_numberCols;
  // Column info is resized first; only the columns beyond the old count are filled in below.
  g.m_colInfo.resize(count);
  for (int c = old; c < count; ++c) {
    CSGColInfo& ci = g.m_colInfo[c];
    ci.width = g.m_defColWidth;
    ci.source = g.m_defDataSource;
    // Each new column gets its own copy of the column default cell, starts at the default width
    // and source, and reads the source column of its own position.
    ci.defaultCell = std::make_unique<CSGCell>(*g.m_colDefaultCell);
    ci.sourceColIndex = c;
  }
  g.m_numberCols = count;
  CalcMaxLeftCol();
  if (g.m_currentCol >= count) {
    g.m_currentCol = count - 1;
    g.m_requestedCol = count - 1;
  }
  if (g.m_requestedCol >= count) g.m_requestedCol = count - 1;
  CalcLockColWidth();
  if (g.m_currentCol < 0 && count >= 1) GotoColumn(0);
  // Repaints only while painting is on, unlike SetRowCount, which calls RedrawAll without that
  // check.
  if (redraw && m_paintMode) RepaintChildren();
  return 0;
}

int CSGCtrl::DeleteRow(long row, int redraw) {
  if (row < 0 || row >= m_GI->m_numberRows) return 1;
  // The data source removes the row first; any nonzero result from it is returned and leaves the
  // count as it was.
  int rt = m_GI->m_defDataSource->DeleteRow(static_cast<int>(row));
  if (rt != 0) return rt;
  SetRowCount(m_GI->m_numberRows - 1, redraw);
  return 0;
}

// ---------------------------------------------------------------- sizes

void CSGCtrl::CalcLockRowHeight() {
  // The locked rows' total height is kept in m_lockRowHeight; the scrollable rows start below it
  // in CalcMaxTopRow and Axis.
  long h = 0;
  for (int r = 0; r < m_GI->m_numLockRows; ++r) h += m_GI->RowHeight(r);
  m_GI->m_lockRowHeight = static_cast<int>(h);
}

void CSGCtrl::CalcLockColWidth() {
  long w = 0;
  for (int c = 0; c < m_GI->m_numLockCols; ++c) w += m_GI->ColWidth(c);
  m_GI->m_lockColWidth = static_cast<int>(w);
}

int CSGCtrl::SetColumnWidth(int col, int width) {
  CSGGridInfo& g = *m_GI;
  if (col >= 0 && col < g.m_numberCols) {
    // Negative widths are stored as 0; locked columns also refresh the locked width.
    g.m_colInfo[col].width = std::max(0, width);
    if (col < g.m_numLockCols) CalcLockColWidth();
    return 0;
  }
  // Side heading columns, numbered -1 downward, are passed to SetSideHeadingColumnWidth, but the
  // result is still 1.
  if (col < 0 && col >= -g.m_numberSideHdgCols) SetSideHeadingColumnWidth(col, width);
  return 1;
}

int CSGCtrl::GetColumnWidth(int col) const {
  if (col < 0 || col >= m_GI->m_numberCols) return 1;
  return m_GI->m_colInfo[col].width;
}

// Keeps the status apart from the value: 1 for a column out of range, otherwise 0 with the width
// written when a pointer is given.
int CSGCtrl::QueryColumnWidth(int col, int* width) const {
  if (col < 0 || col >= m_GI->m_numberCols) return 1;
  if (width) *width = m_GI->m_colInfo[col].width;
  return 0;
}

int CSGCtrl::SetRowHeight(long row, int height) {
  CSGGridInfo& g = *m_GI;
  // Rows out of range are ignored, and the result is still 0.
  if (row < 0 || row >= g.m_numberRows) return 0;
  height = std::max(0, height);
  // With uniform heights, setting one row's height sets it for every row, and never below 1:
  // SetRowHeight(7, 0) makes every row 1 pixel high.
  if (g.m_uniformRowHeightFlag)
    g.m_defRowHeight = std::max(1, height);
  else
    g.m_rowHeights[row] = height;
  CalcLockRowHeight();
  return 0;
}

int CSGCtrl::GetRowHeight(long row) const { return m_GI->RowHeight(static_cast<int>(row)); }

int CSGCtrl::QueryRowHeight(long row, int* height) const {
  if (row < 0 || row >= m_GI->m_numberRows) return 1;
  if (height) *height = m_GI->RowHeight(static_cast<int>(row));
  return 0;
}

int CSGCtrl::SetDefaultColumnWidth(int width) {
  if (width < 0) return 1;
  m_GI->m_defColWidth = width;
  return 0;
}

int CSGCtrl::SetDefaultRowHeight(int height) {
  // Heights outside 1..1024 are refused with 1.
  if (height < 1 || height > 1024) return 1;
  m_GI->m_defRowHeight = height;
  return 0;
}

int CSGCtrl::SetTopHeadingRowHeight(int row, int height) {
  // Heading rows are numbered -1 downward, and row -1 is stored at index 0; a height over
  // SG_MAX_HEADING_SIZE gives 2.
  if (row > -1 || row < -m_GI->m_numberTopHdgRows) return 1;
  if (height > SG_MAX_HEADING_SIZE) return 2;
  m_GI->m_topHdgHeights[-row - 1] = std::max(0, height);
  return 0;
}

namespace {
// Scales the sizes so that they sum to `total`, each rounded to the nearest pixel.
void ScaleSizes(std::vector<int>& sizes, int total) {
  long sum = 0;
  for (int s : sizes) sum += s;
  // Every size is scaled by total / sum and then rounded on its own, so the results can miss total
  // by a pixel or more: {10, 30} scaled to 60 gives {15, 45}, but {1, 1, 1} scaled to 10 gives {3,
  // 3, 3}.
  if (sum <= 0) return;  // nothing to scale from: the fitting at layout sizes them
  for (int& s : sizes) s = static_cast<int>(s * (double(total) / sum) + 0.5);
}
}  // namespace

int CSGCtrl::SetTopHeadingHeight(int height) {
  // The limit is checked before negatives are raised to 0; the heading rows are then rescaled to
  // fill the new height.
  if (height > SG_MAX_HEADING_SIZE) return 1;
  height = std::max(0, height);
  m_GI->m_topHdgHeight = height;
  ScaleSizes(m_GI->m_topHdgHeights, height);
  LayoutChildren();
  return 0;
}

int CSGCtrl::SetSideHeadingColumnWidth(int col, int width) {
  if (col > -1 || col < -m_GI->m_numberSideHdgCols) return 1;
  if (width > SG_MAX_HEADING_SIZE) return 2;
  width = std::max(0, width);
  int& w = m_GI->m_sideHdgWidths[-col - 1];
  // An unchanged width does nothing. With a single side heading column, that column's width is
  // also the whole heading's width, so the heading is resized and laid out.
  if (w != width) {
    w = width;
    if (m_GI->m_numberSideHdgCols == 1) SetSideHeadingWidth(width);
  }
  return 0;
}

int CSGCtrl::SetSideHeadingWidth(int width) {
  if (width > SG_MAX_HEADING_SIZE) return 1;
  width = std::max(0, width);
  m_GI->m_sideHdgWidth = width;
  ScaleSizes(m_GI->m_sideHdgWidths, width);
  LayoutChildren();
  return 0;
}

int CSGCtrl::SetLockedColumns(int count) {
  CSGGridInfo& g = *m_GI;
  if (count < 0 || count > g.m_numberCols) return 1;
  // An unchanged count returns at once and keeps the scroll position.
  if (count == g.m_numLockCols) return 0;
  g.m_numLockCols = count;
  CalcLockColWidth();
  // The view scrolls back to the first scrollable column; the maximum is recalculated for the new
  // locked width.
  g.m_leftCol = count;
  g.m_lastLeftCol = count;
  CalcMaxLeftCol();
  return 0;
}

int CSGCtrl::SetLockedRows(int count) {
  CSGGridInfo& g = *m_GI;
  if (count < 0 || count > g.m_numberRows) return 1;
  if (count == g.m_numLockRows) return 0;
  g.m_numLockRows = count;
  CalcLockRowHeight();
  // The view scrolls back to the first row after the locked ones.
  g.m_topRow = count;
  g.m_lastTopRow = count;
  CalcMaxTopRow();
  return 0;
}

int CSGCtrl::BestFit(int firstCol, int lastCol, int rows, int flags) {
  CSGGridInfo& g = *m_GI;
  // Returns 1 when the first column is below the side heading columns, 2 when the last column is
  // past the grid, and 3 when the range is reversed.
  if (firstCol < -g.m_numberSideHdgCols) return 1;
  if (lastCol >= g.m_numberCols) return 2;
  if (firstCol > lastCol) return 3;
  // Each column starts at a width of 3 and only grows as wider cells are found.
  std::vector<int> widths(lastCol - firstCol + 1, 3);
  // With flag bit 1, the walk begins at the top heading rows (-n up to -1) before it reaches row
  // 0.
  long row = (flags & 1) ? -g.m_numberTopHdgRows : 0;
  WithMeasureDC([&](plat::CDC& dc) {
    CSGCell cell;
    for (int n = 0; n < rows && row < g.m_numberRows; ++n) {
      for (int c = firstCol; c <= lastCol; ++c) {
        GetCellWithDefaults(c, row, &cell);
        // Joined cells span several columns, so they do not size any single one.
        if (cell.IsPropertySet(SGCELL_JOININFO)) continue;
        SIZE size{};
        GetCellTypeByIndex(cell.GetCellType())->GetBestSize(&dc, &size, &cell);
        // The cell's grid line takes one pixel of its column: without it a fitted column
        // would show its widest text with "..." in place of its last characters.
        widths[c - firstCol] = std::max<int>(widths[c - firstCol], size.cx + 1);
      }
      // Display order: after the locked rows the walk continues at the top row.
      ++row;
      // With 2 locked rows and top row 10, the walk goes 0, 1 and then jumps to 10; the
      // scrolled-off rows 2 to 9 are never measured.
      if (row >= g.m_numLockRows && row < g.m_topRow) row = g.m_topRow;
    }
  });
  const int limit = g.m_gridWidth - g.m_vScrollWidth;
  for (int c = firstCol; c <= lastCol; ++c) {
    // No column is made wider than the grid's width less the vertical scroll width; a negative
    // limit counts as 0.
    int w = std::min(widths[c - firstCol], std::max(limit, 0));
    if (c >= 0) {
      SetColumnWidth(c, w);
    } else if (w <= SG_MAX_HEADING_SIZE && g.m_sideHdgWidths[-c - 1] != w) {
      SetSideHeadingColumnWidth(c, w);
    }
  }
  LayoutChildren();
  return 0;
}

int CSGCtrl::MoveColumn(int fromCol, int toCol, int before) {
  CSGGridInfo& g = *m_GI;
  // pos is the slot in the old order where the column goes. With five columns, MoveColumn(1, 3, 0)
  // gives pos 4, so after the erase the column is inserted at 3, and the order becomes 0, 2, 3, 1,
  // 4.
  const int pos = before ? toCol : toCol + 1;
  if (fromCol < 0 || fromCol >= g.m_numberCols || pos < 0 || pos > g.m_numberCols) return 1;
  // Inserting a column just before or just after itself changes nothing.
  if (pos == fromCol || pos == fromCol + 1) return 0;
  // The whole column info moves, sourceColIndex included, so the column keeps reading its own data
  // after the move.
  CSGColInfo moved = std::move(g.m_colInfo[fromCol]);
  g.m_colInfo.erase(g.m_colInfo.begin() + fromCol);
  const int at = fromCol < pos ? pos - 1 : pos;
  g.m_colInfo.insert(g.m_colInfo.begin() + at, std::move(moved));
  CalcLockColWidth();
  return 0;
}

// ---------------------------------------------------------------- cells

CSGDataSource* CSGCtrl::SourceOf(int col, int* sourceCol) const {
  const CSGGridInfo& g = *m_GI;
  if (col >= 0 && col < g.m_numberCols) {
    const CSGColInfo& ci = g.m_colInfo[col];
    *sourceCol = ci.sourceColIndex;
    return ci.source ? ci.source : g.m_defDataSource;
  }
  *sourceCol = col;
  return g.m_defDataSource;
}

int CSGCtrl::GetCell(int col, long row, CSGCell* cell) {
  if (col >= m_GI->m_numberCols || !cell) return 1;
  // The mask is cleared so the cell is marked only with the properties the source sets.
  cell->SetPropertyMask(0);
  int sc = 0;
  CSGDataSource* ds = SourceOf(col, &sc);
  return ds ? ds->GetCell(sc, static_cast<int>(row), cell) : 1;
}

int CSGCtrl::GetCellWithDefaults(int col, long row, CSGCell* cell) {
  const CSGGridInfo& g = *m_GI;
  cell->SetPropertyMask(0);
  if (col >= 0 && col < g.m_numberCols && row >= 0) {
    // Grid cells start from their column's default cell, while heading cells (a negative column or
    // row) and columns past the end start from the heading default.
    if (g.m_colInfo[col].defaultCell) cell->CopyInfoFrom(*g.m_colInfo[col].defaultCell);
  } else {
    cell->CopyInfoFrom(*g.m_hdgDefaultCell);
  }
  // Rows past the end get only the defaults. Otherwise the source writes over the defaults, and
  // OnCellFetched sees the result with the source's column index.
  if (row < g.m_numberRows) {
    int sc = 0;
    CSGDataSource* ds = SourceOf(col, &sc);
    if (ds) ds->GetCell(sc, static_cast<int>(row), cell);
    OnCellFetched(sc, row, cell);
  }
  return 0;
}

int CSGCtrl::SetCell(int col, long row, CSGCell* cell) {
  if (col >= m_GI->m_numberCols || !cell) return 1;
  // OnCellStoring sees the cell before it reaches the data source.
  OnCellStoring(col, row, cell);
  int sc = 0;
  CSGDataSource* ds = SourceOf(col, &sc);
  if (ds) ds->SetCell(sc, static_cast<int>(row), cell);
  return 0;
}

int CSGCtrl::SetCellText(int col, long row, const char* text) {
  // Each setter reads the cell into the shared m_cell, changes one property and writes it back, so
  // the cell's other properties are kept. GetCellText, GetCellNumber, GetCellTypeOfCell and the
  // join helpers also use m_cell.
  GetCell(col, row, &m_cell);
  m_cell.SetText(text);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellNumber(int col, long row, double number) {
  GetCell(col, row, &m_cell);
  m_cell.SetNumber(number);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellInteger(int col, long row, int number) {
  GetCell(col, row, &m_cell);
  // The decimals are set to 0 before the number is stored.
  m_cell.SetNumberDecimals(0);
  m_cell.SetNumber(number);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellLabel(int col, long row, const char* label) {
  GetCell(col, row, &m_cell);
  m_cell.SetLabel(label);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellTextColor(int col, long row, COLORREF color) {
  GetCell(col, row, &m_cell);
  m_cell.SetTextColor(color);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellBackColor(int col, long row, COLORREF color) {
  GetCell(col, row, &m_cell);
  m_cell.SetBackColor(color);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellFont(int col, long row, const plat::CFont* font) {
  GetCell(col, row, &m_cell);
  m_cell.SetFont(font);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellAlignment(int col, long row, short align) {
  GetCell(col, row, &m_cell);
  m_cell.SetAlignment(align);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellType(int col, long row, int index) {
  GetCell(col, row, &m_cell);
  m_cell.SetCellType(index);
  SetCell(col, row, &m_cell);
  return 0;
}
int CSGCtrl::SetCellTypeStyle(int col, long row, long style) {
  GetCell(col, row, &m_cell);
  m_cell.SetCellTypeStyle(style);
  SetCell(col, row, &m_cell);
  return 0;
}

const char* CSGCtrl::GetCellText(int col, long row) {
  GetCell(col, row, &m_cell);
  return m_cell.GetText();
}

double CSGCtrl::GetCellNumber(int col, long row) {
  GetCell(col, row, &m_cell);
  return m_cell.GetNumber();
}

int CSGCtrl::JoinCells(int sc, long sr, int ec, long er) {
  const CSGGridInfo& g = *m_GI;
  // Returns 1 for a reversed block, a block past the last column or row, or a block before the
  // heading rows and columns.
  if (sc > ec || sr > er || ec >= g.m_numberCols || er >= g.m_numberRows ||
      sc < -g.m_numberSideHdgCols || sr < -g.m_numberTopHdgRows)
    return 1;
  CSGCell cell;
  for (long r = sr; r <= er; ++r)
    for (int c = sc; c <= ec; ++c) {
      GetCell(c, r, &cell);
      cell.SetJoinInfo(0, sc - c, static_cast<int>(sr - r));
      SetCell(c, r, &cell);
    }
  GetCell(sc, sr, &cell);
  // The start cell, first written with offset (0, 0), is then marked as the origin and given the
  // block's extent: here (2, 2).
  cell.SetJoinInfo(1, ec - sc, static_cast<int>(er - sr));
  SetCell(sc, sr, &cell);
  return 0;
}

int CSGCtrl::GetJoinStartCell(int* col, long* row, CSGCell* cell) {
  // Returns 1 when joins are off and 2 when the cell has no join information; in both cases col
  // and row are left as they were.
  if (!m_GI->m_enableJoins) return 1;
  GetCellWithDefaults(*col, *row, cell);
  short origin = 0;
  int co = 0, ro = 0;
  if (cell->GetJoinInfo(&origin, &co, &ro) != 0) return 2;
  // A cell that is not the origin holds its offset to the start, so (3, 4) with (-1, -1) moves to
  // (2, 3), and the start cell is fetched.
  if (!origin) {
    *col += co;
    *row += ro;
    GetCellWithDefaults(*col, *row, cell);
  }
  return 0;
}

int CSGCtrl::GetJoinRange(int* col, long* row, int* endCol, long* endRow) {
  int rt = GetJoinStartCell(col, row, &m_cell);
  if (rt != 0) return rt;
  short origin = 0;
  int co = 0, ro = 0;
  m_cell.GetJoinInfo(&origin, &co, &ro);
  *endCol = *col + std::max(co, 0);
  *endRow = *row + std::max(ro, 0);
  return 0;
}

int CSGCtrl::GetJoinStart(int* col, long* row) { return GetJoinStartCell(col, row, &m_cell); }

// ---------------------------------------------------------------- cell types

int CSGCtrl::AddCellType(CSGCellType* type) {
  if (!type) return -1;
  // Returns -1 for a null type or a failed add; otherwise the type learns its grid and its index.
  int index = m_cellTypeList.Add(type);
  if (index < 0) return -1;
  type->SetGrid(this);
  type->SetTypeIndex(index);
  return index;
}

CSGCellType* CSGCtrl::GetCellTypeByIndex(int index) {
  // Index 0, negative indexes and indexes with no type registered all give the default type.
  if (index < 1) return &m_defCellType;
  auto* t = static_cast<CSGCellType*>(m_cellTypeList.GetPointer(index));
  return t ? t : &m_defCellType;
}

CSGCellType* CSGCtrl::GetCellTypeOfCell(int col, long row) {
  GetCellWithDefaults(col, row, &m_cell);
  return GetCellTypeByIndex(m_cell.GetCellType());
}

// ---------------------------------------------------------------- appearance, menu

int CSGCtrl::SetDefaultFont(const plat::CFont* font) {
  if (!font) return 1;
  m_GI->m_defFont = font;
  return 0;
}

int CSGCtrl::SetMultiSelectMode(int mode) {
  m_GI->m_multiSelectFlag = mode;
  m_GI->m_multiSelect->SetMode(mode);
  return 0;
}

int CSGCtrl::SelectRange(int startCol, long startRow, int endCol, long endRow) {
  // A selection block is made only in multiple-selection mode, but the range is redrawn in every
  // case, with its corners put in order.
  if (m_GI->m_multiSelectFlag) {
    m_GI->m_multiSelect->StartBlock(startCol, startRow);
    m_GI->m_multiSelect->AddToBlock(endCol, endRow);
  }
  RedrawRange(std::min(startCol, endCol), std::min(startRow, endRow), std::max(startCol, endCol),
              std::max(startRow, endRow));
  return 0;
}

int CSGCtrl::EmptyMenu() {
  m_menu.clear();
  return 0;
}

int CSGCtrl::AddMenuItem(UINT id, const char* text) {
  SGMenuItem item;
  // An empty or null text, or the id 0xFFFFFFFF, adds an item left at its default id and text.
  if (text && *text && id != 0xFFFFFFFFu) {
    item.id = id;
    item.text = text;
  }
  m_menu.push_back(item);
  return 0;
}

int CSGCtrl::EnableMenu(int flag) {
  m_GI->m_menuEnabled = flag != 0;
  return 0;
}

int CSGCtrl::OpenPopupMenu(int col, long row, int section, POINT* screenPoint) {
  // Returns 1 when menus are off, 2 when OnPopupOpen refuses, and 3 when there is no window or
  // tracking fails.
  if (!m_GI->m_menuEnabled) return 1;
  // A joined cell is reported by its start cell, so the commands act on the whole block.
  if (m_GI->m_enableJoins) {
    int c = col;
    long r = row;
    if (GetJoinStart(&c, &r) == 0) {
      col = c;
      row = r;
    }
  }
  if (!OnPopupOpen(col, row, section)) return 2;
  m_menuCol = col;
  m_menuRow = row;
  m_menuSection = section;
  UINT chosen = 0;
  if (!Port() || !Port()->TrackPopupMenu(m_menu, screenPoint ? *screenPoint : POINT{}, &chosen))
    return 3;
  // Zero means nothing was chosen. Any other id goes through OnCommand, which acts only on ids
  // from 1000 up.
  if (chosen != 0) OnCommand(chosen);
  return 0;
}

int CSGCtrl::RedrawAll() {
  RepaintChildren();
  return 0;
}

int CSGCtrl::RedrawCell(int col, long row) {
  // The column is checked first, so the corner (-1, -1) repaints the whole side heading; a
  // negative row repaints the whole top heading.
  if (col < 0) {
    m_CUGSideHdg->Invalidate();
    m_CUGSideHdg->UpdateWindow();
  } else if (row < 0) {
    m_CUGTopHdg->Invalidate();
    m_CUGTopHdg->UpdateWindow();
  } else {
    m_CUGGrid->RedrawCell(col, row);
  }
  return 0;
}

int CSGCtrl::RedrawRow(long row) { return m_CUGGrid->RedrawRow(row); }

int CSGCtrl::RedrawRange(int startCol, long startRow, int endCol, long endRow) {
  return m_CUGGrid->RedrawRange(startCol, startRow, endCol, endRow);
}

int CSGCtrl::GetCellTipText(int col, long row, int /*section*/, std::string* text) {
  char buf[64];
  // The default tip names the cell, such as "Col:2 Row:5"; the section is not used.
  std::snprintf(buf, sizeof buf, "Col:%d Row:%ld", col, row);
  if (text) *text = buf;
  return TRUE;
}

int CSGCtrl::CompareCells(CSGCell* a, CSGCell* b, int flags) {
  // Bit 2 swaps the two cells, which reverses the order.
  if (flags & 2) std::swap(a, b);
  // A missing cell sorts before a present one, and a cell without text sorts before one with text.
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  if (!a->GetText()) return b->GetText() ? -1 : 0;
  // Only a's data type is checked; when it is numeric, both cells are compared by their numbers.
  if (a->GetDataType() == SG_NUMBER_DATA) {
    double x = a->GetNumber(), y = b->GetNumber();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // Text is compared without regard to case, and a missing text in b counts as "". The result is
  // reduced to -1, 0 or 1.
  int r = strcasecmp(a->GetText(), b->GetText() ? b->GetText() : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

COLORREF CSGCtrl::GetSectionBackColor(int section) {
  return GetSysColor(section == SG_SECTION_GRID ? COLOR_WINDOW : COLOR_BTNFACE);
}

void CSGCtrl::DrawFocusFrame(plat::CDC* dc, RECT* rect) {
  RECT r = *rect;
  // The frame is drawn one pixel in from the rectangle's right and bottom edges.
  r.right -= 1;
  r.bottom -= 1;
  dc->DrawFocusRect(r);
}

// ---------------------------------------------------------------- layout

void CSGCtrl::CalcMaxTopRow() {
  // Finds the largest top row that still fills the view down to the last row.
  CSGGridInfo& g = *m_GI;
  const long oldMax = g.m_maxTopRow;
  const long count = g.m_numberRows;
  const long avail = static_cast<long>(g.m_gridHeight) - g.m_lockRowHeight;
  long maxTop = g.m_numLockRows;
  if (g.m_uniformRowHeightFlag) {
    const long h = std::max(1, g.m_defRowHeight);
    const long fitting = avail < 0 ? 0 : avail / h;
    // With 100 uniform rows 20 high, none locked, and 300 pixels available, 15 rows fit, so the
    // largest top row is 85.
    if (count - g.m_numLockRows > fitting) maxTop = count - fitting;
  } else {
    long left = avail;
    // Walks up from the last row, taking away each height; the first row that no longer fits makes
    // the one after it the largest top row.
    for (long r = count - 1; r >= g.m_numLockRows; --r) {
      left -= g.m_rowHeights[r];
      if (left < 0) {
        maxTop = r + 1;
        break;
      }
    }
  }
  // The result is kept between the first row after the locked ones and the last row, and the top
  // row is pulled inside it.
  maxTop = std::min(maxTop, count - 1);
  maxTop = std::max<long>(maxTop, g.m_numLockRows);
  g.m_maxTopRow = static_cast<int>(maxTop);
  g.m_topRow = std::max(g.m_numLockRows, std::min(g.m_topRow, g.m_maxTopRow));
  // A change between zero and nonzero re-runs the layout, except when a layout is already running
  // or the window does not exist yet.
  if ((oldMax == 0) != (g.m_maxTopRow == 0) && m_layoutDepth == 0 && IsWindow()) LayoutChildren();
}

void CSGCtrl::CalcMaxLeftCol() {
  CSGGridInfo& g = *m_GI;
  const long avail = static_cast<long>(g.m_gridWidth) - g.m_lockColWidth;
  int maxLeft = g.m_numLockCols;
  long left = avail;
  // The same walk as the rows, across the column widths; columns never use a single uniform width.
  for (int c = g.m_numberCols - 1; c >= g.m_numLockCols; --c) {
    left -= g.m_colInfo[c].width;
    if (left < 0) {
      maxLeft = c + 1;
      break;
    }
  }
  maxLeft = std::min(maxLeft, g.m_numberCols - 1);
  maxLeft = std::max(maxLeft, g.m_numLockCols);
  g.m_maxLeftCol = maxLeft;
  g.m_leftCol = std::max(g.m_numLockCols, std::min(g.m_leftCol, g.m_maxLeftCol));
}

bool CSGCtrl::FocusInOtherPart() const {
  // The cell area itself does not count; it is the part that LayoutChildren gives the focus to.
  if (HasFocus()) return true;
  for (const CSGWnd* w : {static_cast<const CSGWnd*>(m_CUGTopHdg.get()),
                          static_cast<const CSGWnd*>(m_CUGSideHdg.get()),
                          static_cast<const CSGWnd*>(m_CUGCnrBtn.get()),
                          static_cast<const CSGWnd*>(m_CUGVScroll.get()),
                          static_cast<const CSGWnd*>(m_CUGHScroll.get()),
                          static_cast<const CSGWnd*>(m_CUGTab.get())})
    if (w && w->IsWindow() && w->HasFocus()) return true;
  return false;
}

int CSGCtrl::LayoutChildren() {
  CSGGridInfo& g = *m_GI;
  ++m_layoutDepth;
  // The cells take the focus only from another part of this grid: a layout set off by a
  // resize of the window or the page takes no other page's focus (which made that page
  // the one the menus and toolbar work on).
  if (IsWindow() && !m_CUGGrid->HasFocus() && FocusInOtherPart()) m_CUGGrid->SetFocus();
  const int savedV = g.m_vScrollWidth, savedH = g.m_hScrollHeight, savedTab = g.m_tabWidth;
  const RECT client = GetClientRect();
  const int W = client.right - client.left, H = client.bottom - client.top;
  const int sW = g.m_sideHdgWidth, tH = g.m_topHdgHeight;
  int vw = g.m_vScrollWidth, hh = g.m_hScrollHeight, tw = g.m_tabWidth;
  // The tab strip is kept at least 4 wide and leaves at least 30 for the scroll bar. With a width
  // of 400, a side heading of 40 and a tab width of 500, the strip gets 330.
  if (tw > 0) tw = std::max(4, std::min(tw, (W - sW) - 30));

  long cols = 0, rows = 0;
  const long availW = W - sW, availH = H - tH;
  // The sums stop once they pass the space available, which is enough for the fit tests below.
  for (int c = 0; c < g.m_numberCols && cols <= availW; ++c) cols += g.m_colInfo[c].width;
  if (g.m_uniformRowHeightFlag) {
    // Capped at availH + 1, which is all that the fit test needs.
    rows = std::min<long>(static_cast<long>(g.m_numberRows) * g.m_defRowHeight, availH + 1);
  } else {
    for (int r = 0; r < g.m_numberRows && rows <= availH; ++r) rows += g.m_rowHeights[r];
  }
  const bool colsFit = cols <= availW, rowsFit = rows <= availH;
  // The vertical bar goes when the rows fit and either the columns fit too or the rows still fit
  // above a horizontal bar. With 200 available, rows of 190 and a 16-pixel bar, the vertical bar
  // stays once the columns overflow, because 190 > 184.
  if (rowsFit && (colsFit || rows <= availH - hh)) vw = 0;
  // The horizontal bar goes only when the columns fit, there are no tabs, and either the rows fit
  // or the columns fit beside the vertical bar.
  if (colsFit && tw < 1 && (rowsFit || cols <= availW - vw)) hh = 0;

  RECT r[SG_RECT_COUNT];
  r[SG_RECT_GRID] = {sW, tH, W - vw, H - hh};
  r[SG_RECT_TOPHDG] = {sW, 0, W - vw, tH};
  r[SG_RECT_SIDEHDG] = {0, tH, sW, H - hh};
  r[SG_RECT_CNRBTN] = {0, 0, sW, tH};
  r[SG_RECT_VSCROLL] = {W - vw, 0, W, H - hh};
  r[SG_RECT_HSCROLL] = {tw, H - hh, W - vw, H};
  r[SG_RECT_TAB] = {0, H - hh, tw, H};
  // The cell area's size is what HitTestCellRect and CalcMaxTopRow measure against.
  g.m_gridWidth = std::max(0, W - vw - sW);
  g.m_gridHeight = std::max(0, H - hh - tH);
  // The chosen sizes stay in the record only while the layout runs. They are restored at the end,
  // so every layout starts again from the configured sizes.
  g.m_vScrollWidth = vw;
  g.m_hScrollHeight = hh;
  g.m_tabWidth = tw;
  // OnLayoutRects may change the rectangles before they are stored and applied.
  OnLayoutRects(&r[SG_RECT_GRID], &r[SG_RECT_TOPHDG], &r[SG_RECT_SIDEHDG], &r[SG_RECT_CNRBTN],
                &r[SG_RECT_VSCROLL], &r[SG_RECT_HSCROLL], &r[SG_RECT_TAB]);
  for (int i = 0; i < SG_RECT_COUNT; ++i) g.m_rects[i] = r[i];

  // While m_tabSizing is set, only the horizontal scroll bar and the tab strip are moved and
  // repainted.
  if (m_tabSizing) {
    m_CUGHScroll->MoveWindow(r[SG_RECT_HSCROLL]);
    m_CUGTab->MoveWindow(r[SG_RECT_TAB]);
    m_CUGHScroll->Invalidate();
    m_CUGHScroll->UpdateWindow();
    m_CUGTab->Invalidate();
    m_CUGTab->UpdateWindow();
  } else {
    m_CUGGrid->MoveWindow(r[SG_RECT_GRID]);
    m_CUGTopHdg->MoveWindow(r[SG_RECT_TOPHDG]);
    m_CUGSideHdg->MoveWindow(r[SG_RECT_SIDEHDG]);
    m_CUGCnrBtn->MoveWindow(r[SG_RECT_CNRBTN]);
    m_CUGVScroll->MoveWindow(r[SG_RECT_VSCROLL]);
    m_CUGHScroll->MoveWindow(r[SG_RECT_HSCROLL]);
    m_CUGTab->MoveWindow(r[SG_RECT_TAB]);
    CalcMaxTopRow();
    CalcMaxLeftCol();
    m_CUGTopHdg->FitRows();
    m_CUGSideHdg->FitColumns();
    // The range follows the new sizes.
    m_CUGVScroll->m_lastMaxTopRow = -2;
    m_CUGHScroll->m_lastMaxLeftCol = -1;
    if (IsWindow()) {
      m_CUGVScroll->UpdateScrollBar();
      m_CUGHScroll->UpdateScrollBar();
    }
    RepaintChildren();
  }
  g.m_vScrollWidth = savedV;
  g.m_hScrollHeight = savedH;
  g.m_tabWidth = savedTab;
  // The last positions match the current ones, so no move is pending after a layout.
  g.m_lastTopRow = g.m_topRow;
  g.m_lastLeftCol = g.m_leftCol;
  --m_layoutDepth;
  return 0;
}

// ---------------------------------------------------------------- geometry

int CSGCtrl::ColWidthForWalk(int col) const { return m_GI->ColWidth(col); }
int CSGCtrl::RowHeightForWalk(long row) const { return m_GI->RowHeight(static_cast<int>(row)); }

namespace {

// Positions along one axis in display order: the locked part, then from the first
// scrollable index on. `size` gives an index's extent; `uniform` (> 0) is the one extent
// of every index when all are alike.
struct Axis {
  long count, locked, first, lockedSize;
  int uniform;
  // A reference to the caller's function: it must outlive the Axis, which is why both callers keep
  // it in a named local.
  const std::function<int(long)>& size;

  // The start of `index` in display order, or -1 when it is scrolled out of view.
  long StartOf(long index) const {
    if (index < 0 || index >= count) return -1;
    if (index < locked) {
      long pos = 0;
      for (long i = 0; i < index; ++i) pos += size(i);
      return pos;
    }
    if (index < first) return -1;
    if (uniform > 0) return lockedSize + (index - first) * uniform;
    long pos = lockedSize;
    for (long i = first; i < index; ++i) pos += size(i);
    return pos;
  }
  // The index whose span contains pos, with its span; -1 when none.
  long Hit(long pos, long* start, long* end) const {
    if (pos < 0) return -1;
    long p = 0;
    for (long i = 0; i < locked && i < count; ++i) {
      long s = size(i);
      if (p + s > pos) {
        *start = p;
        *end = p + s;
        return i;
      }
      p += s;
    }
    p = lockedSize;
    if (uniform > 0) {
      if (pos < p) return -1;
      long i = first + (pos - p) / uniform;
      if (i >= count) return -1;
      *start = p + (i - first) * uniform;
      *end = *start + uniform;
      return i;
    }
    for (long i = first; i < count; ++i) {
      long s = size(i);
      if (p + s > pos) {
        *start = p;
        *end = p + s;
        return i;
      }
      p += s;
    }
    return -1;
  }
};

}  // namespace

int CSGCtrl::GetCellRect(int col, long row, RECT* rect) {
  return GetCellRectAndJoin(&col, &row, rect);
}

int CSGCtrl::GetCellRectAndJoin(int* col, long* row, RECT* rect) {
  CSGGridInfo& g = *m_GI;
  *rect = RECT{};
  int endCol = *col;
  long endRow = *row;
  if (g.m_enableJoins) {
    int c = *col, ec = 0;
    long r = *row, er = 0;
    if (GetJoinRange(&c, &r, &ec, &er) == 0) {
      *col = c;
      *row = r;
      endCol = ec;
      endRow = er;
    }
  }
  const std::function<int(long)> colSize = [&](long c) { return g.ColWidth(static_cast<int>(c)); };
  const std::function<int(long)> rowSize = [&](long r) { return g.RowHeight(static_cast<int>(r)); };
  // Columns are never uniform, so their positions are always summed one by one.
  Axis cx{g.m_numberCols, g.m_numLockCols, g.m_leftCol, g.m_lockColWidth, 0, colSize};
  Axis ry{g.m_numberRows,
          g.m_numLockRows,
          g.m_topRow,
          g.m_lockRowHeight,
          g.m_uniformRowHeightFlag ? g.m_defRowHeight : 0,
          rowSize};
  auto span = [](const Axis& a, long start, long end, LONG* lo, LONG* hi) {
    // When the block starts beyond the locked part and is scrolled out, the edges begin at
    // lockedSize. Joined columns 3 to 6 with left column 5 thus give a rectangle from the locked
    // edge to the end of column 6.
    if (start >= a.locked) *lo = *hi = static_cast<LONG>(a.lockedSize);
    long s = a.StartOf(start);
    if (s >= 0) *lo = *hi = static_cast<LONG>(s);
    // The end edge: the last visible index of the block.
    for (long i = end; i >= start; --i) {
      long p = a.StartOf(i);
      if (p >= 0) {
        *hi = static_cast<LONG>(p + a.size(i));
        return;
      }
      // Once an index before first is reached, no lower scrollable index can be visible either;
      // the span is then left at whatever was set above.
      if (i < a.first && i >= a.locked) return;  // the rest is scrolled out too
    }
  };
  span(cx, *col, endCol, &rect->left, &rect->right);
  span(ry, *row, endRow, &rect->top, &rect->bottom);
  return 0;
}

int CSGCtrl::HitTestCell(int x, int y, int* col, long* row) {
  RECT r;
  return HitTestCellRect(x, y, col, row, &r);
}

int CSGCtrl::HitTestCellRect(int x, int y, int* col, long* row, RECT* rect) {
  CSGGridInfo& g = *m_GI;
  // Points outside the cell area fail with 1; both far edges still count as inside.
  if (x < 0 || y < 0 || x > g.m_gridWidth || y > g.m_gridHeight) return 1;
  const std::function<int(long)> colSize = [&](long c) { return g.ColWidth(static_cast<int>(c)); };
  const std::function<int(long)> rowSize = [&](long r) { return g.RowHeight(static_cast<int>(r)); };
  Axis cx{g.m_numberCols, g.m_numLockCols, g.m_leftCol, g.m_lockColWidth, 0, colSize};
  Axis ry{g.m_numberRows,
          g.m_numLockRows,
          g.m_topRow,
          g.m_lockRowHeight,
          g.m_uniformRowHeightFlag ? g.m_defRowHeight : 0,
          rowSize};
  long l = 0, r = 0, t = 0, b = 0;
  long c = cx.Hit(x, &l, &r);
  long rw = ry.Hit(y, &t, &b);
  // A point past the last column or row also gives 1, and col and row are left untouched.
  if (c < 0 || rw < 0) return 1;
  *col = static_cast<int>(c);
  *row = rw;
  if (rect)
    *rect = RECT{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r),
                 static_cast<LONG>(b)};
  if (g.m_enableJoins) {
    GetCellWithDefaults(*col, *row, &m_cell);
    // For a joined cell, col, row and the rectangle become the join's start and its whole visible
    // rectangle.
    if (m_cell.IsPropertySet(SGCELL_JOININFO)) {
      RECT jr;
      GetCellRectAndJoin(col, row, &jr);
      if (rect) *rect = jr;
    }
  }
  return 0;
}

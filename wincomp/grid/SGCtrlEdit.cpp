// Editing a cell in place, the clipboard and the popup menu of the grid control.
#include <algorithm>
#include <string_view>

#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGHeadings.h"
#include "wincomp/grid/SGPrint.h"
#include "wincomp/grid/SGScroll.h"
#include "wincomp/grid/SGSelectList.h"
#include "wincomp/grid/SGTab.h"

// Compares wnd by address with the control, its cell area, headings, corner button, scroll bars,
// tab strip, default editor and editor in use. A null wnd answers false first, so an empty
// m_editCtrl slot never matches.
bool CSGCtrl::IsGridWindow(const CSGWnd* wnd) const {
  if (!wnd) return false;
  const CSGWnd* own[] = {this,
                         m_CUGGrid.get(),
                         m_CUGTopHdg.get(),
                         m_CUGSideHdg.get(),
                         m_CUGCnrBtn.get(),
                         m_CUGVScroll.get(),
                         m_CUGHScroll.get(),
                         m_CUGTab.get(),
                         &m_defEditCtrl,
                         m_editCtrl};
  return std::find(std::begin(own), std::end(own), wnd) != std::end(own);
}

int CSGCtrl::StartEdit(int col, long row, int firstChar) {
  CSGGridInfo& g = *m_GI;
  // Editing is marked before the current cell moves, and each refusal below sets it back to 0, so
  // a failed start leaves no edit in progress.
  m_editInProgress = 1;
  int l, r;
  long t, b;
  // GetTotalRange answers 0 when a block is selected. The block is cleared, the requested cell
  // reset to the current one, and the old block redrawn unless it was only the cell about to be
  // edited.
  const bool hadBlock = g.m_multiSelect->GetTotalRange(&l, &t, &r, &b) == 0;
  g.m_multiSelect->ClearAll();
  g.m_requestedCol = g.m_currentCol;
  g.m_requestedRow = g.m_currentRow;
  if (hadBlock && !(l == col && r == col && t == row && b == row)) RedrawRange(l, t, r, b);

  // The edited cell becomes the current cell first; if GotoCell refuses the move, StartEdit
  // answers 2 with no edit begun.
  if (col != g.m_currentCol || row != g.m_currentRow) {
    if (GotoCell(col, row) != 0) {
      m_editInProgress = 0;
      return 2;
    }
  }
  m_editCol = col;
  m_editRow = row;
  // m_editCell keeps the cell as it was when opened; EditFinished compares the editor's text with
  // its text to treat an unchanged editor as cancelled.
  m_editCell.ClearAll();
  GetCellWithDefaults(col, row, &m_editCell);
  CSGCellType* type = GetCellTypeByIndex(m_editCell.GetCellType());
  // Types that cannot edit text, such as the check box the tests set at index 2, answer 1.
  if (!type->CanTextEdit()) {
    m_editInProgress = 0;
    return 1;
  }

  RECT rect{};
  // Cell-area cells take their join's whole rectangle; a negative row is a top-heading cell,
  // otherwise a negative column a side-heading cell. The parent chosen here also decides in
  // EditFinished whether the edit may move on: only cell-area edits do.
  if (row >= 0 && col >= 0) {
    int c = col;
    long rr = row;
    GetCellRectAndJoin(&c, &rr, &rect);
    m_editParent = m_CUGGrid.get();
  } else if (row < 0) {
    int c = col;
    long rr = row;
    m_CUGTopHdg->GetCellRect(&c, &rr, &rect);
    m_editParent = m_CUGTopHdg.get();
  } else {
    int c = col;
    long rr = row;
    m_CUGSideHdg->GetCellRect(&c, &rr, &rect);
    m_editParent = m_CUGSideHdg.get();
  }
  // The editor sits one pixel inside the cell's right and bottom edges: a column ending at 225
  // gives an editor ending at 224.
  rect.right -= 1;
  rect.bottom -= 1;
  type->GetEditArea(&rect);

  const char* text = m_editCell.GetText();
  // A sheet's own editor replaces the default; only the default gets the text here, before the
  // data source and owner may swap m_editCtrl through its address.
  CSGWnd* editor = g.m_editCtrl ? g.m_editCtrl : &m_defEditCtrl;
  if (editor == &m_defEditCtrl) m_defEditCtrl.SetText(text ? text : "");
  m_editCtrl = editor;
  // Either the data source (answering 0) or the owner (answering FALSE) can refuse, and StartEdit
  // then answers 1.
  if (g.m_defDataSource->OnEditStart(col, static_cast<int>(row), &m_editCtrl) == 0 ||
      !OnEditStart(col, row, &m_editCtrl)) {
    m_editInProgress = 0;
    return 1;
  }
  const plat::CFont* font = m_editCell.GetFont() ? m_editCell.GetFont() : g.m_defFont;
  if (SGWindowPort* p = m_editCtrl->Port()) {
    p->SetWindowText(text ? text : "");
    p->SetFont(font);
    p->SetParentPort(m_editParent->Port());
  }
  if (m_editCtrl == &m_defEditCtrl) {
    m_defEditCtrl.m_font = font;
    m_defEditCtrl.m_parentWnd = m_editParent;
  }
  m_editCtrl->MoveWindow(rect);
  if (m_editCtrl->Port()) m_editCtrl->Port()->ShowWindow(true);
  m_editCtrl->SetFocus();
  // A positive firstChar is fed to the editor as its first typed key; EditCurrentCellWithKey
  // starts an edit this way.
  if (firstChar > 0) m_editCtrl->OnChar(static_cast<UINT>(firstChar), 1, 0);
  return 0;
}

int CSGCtrl::EditCurrentCell() { return StartEdit(m_GI->m_currentCol, m_GI->m_currentRow, 0); }

int CSGCtrl::EditCurrentCellWithKey(UINT ch) {
  return StartEdit(m_GI->m_currentCol, m_GI->m_currentRow, static_cast<int>(ch));
}

int CSGCtrl::EditFinished(const char* text, int cancelled, int moveOn, int nextCol, long nextRow) {
  CSGGridInfo& g = *m_GI;
  // A finish with no edit in progress is treated as cancelled, so nothing is stored.
  if (!m_editInProgress) cancelled = 1;
  // An editor left with the text it opened with holds no edit of the user's (Return opens
  // one on the next cell by itself): storing it again would have the owner take the cell's
  // text once more, a value it may have kept otherwise or a number shown rounded.
  const char* opened = m_editCell.GetText();
  if (std::string_view(text ? text : "") == std::string_view(opened ? opened : "")) cancelled = 1;
  // Cleared first so that only an OnEditFinish of this call can leave another form of the text to
  // store.
  m_editTaken.reset();
  // A refusal by either keeps the editor open with its text: the answer is 0 while still editing,
  // 1 if no edit was in progress.
  if (g.m_defDataSource->OnEditFinish(m_editCol, static_cast<int>(m_editRow), m_editCtrl, text,
                                      cancelled) == 0 ||
      !OnEditFinish(m_editCol, m_editRow, m_editCtrl, text, cancelled))
    return m_editInProgress ? 0 : 1;
  if (m_editCtrl && m_editCtrl->Port()) m_editCtrl->Port()->ShowWindow(false);
  if (!cancelled) SetCellText(m_editCol, m_editRow, m_editTaken ? m_editTaken->c_str() : text);
  m_editTaken.reset();
  // A heading editor, or a finish that does not move on (Escape, a loss of focus), ends editing
  // here and answers 1.
  if (!moveOn || m_editParent != m_CUGGrid.get()) {
    m_editInProgress = 0;
    return 1;
  }
  // A joined block is stepped over as one cell.
  if (g.m_enableJoins) {
    int sc = nextCol, ec = 0;
    long sr = nextRow, er = 0;
    if (GetJoinRange(&sc, &sr, &ec, &er) == 0) {
      if (m_editCol == sc && nextCol > sc && nextCol <= ec)
        nextCol += ec - sc;
      else if (m_editCol != sc)
        nextCol = sc;
      if (m_editRow == sr && nextRow > sr && nextRow <= er)
        nextRow += er - sr;
      else if (m_editRow != sr)
        nextRow = sr;
    }
  }
  // Steps past an edge wrap on that axis only: Tab on the last of five columns gives nextCol 5,
  // then 0, on the same row.
  if (nextCol < 0) nextCol = g.m_numberCols - 1;
  if (nextCol >= g.m_numberCols) nextCol = 0;
  if (nextRow < 0) nextRow = g.m_numberRows - 1;
  if (nextRow >= g.m_numberRows) nextRow = 0;
  int nc = nextCol;
  long nr = nextRow;
  // The data source and the owner may redirect the next cell through nc and nr, or stop moving on,
  // which ends editing.
  if (g.m_defDataSource->OnEditContinue(m_editCol, static_cast<int>(m_editRow), &nc, &nr) == 0 ||
      !OnEditContinue(m_editCol, m_editRow, &nc, &nr)) {
    m_editInProgress = 0;
    return 1;
  }
  // The new edit's own result is not passed on; the finish answers 1.
  StartEdit(nc, nr, 0);
  return 1;
}

int CSGCtrl::EndEditHere() {
  // Windows tells the editor of its loss at once; a window system that tells it only
  // after the event that moved the focus would let that event act on a grid still
  // editing, and a sheet change would store the text in the new sheet's cell.
  if (m_editInProgress && m_editCtrl && !m_editCtrl->HasFocus()) m_editCtrl->OnKillFocus();
  if (m_editInProgress && m_editCtrl) {
    // Giving the cell area the focus is what makes the editor finish; the next check covers a
    // window system that has not yet told the editor of its loss.
    m_CUGGrid->SetFocus();
    if (m_editInProgress && !m_editCtrl->HasFocus()) m_editCtrl->OnKillFocus();
  }
  return m_editInProgress ? 1 : 0;
}

// ------------------------------------------------------------------ clipboard

int CSGCtrl::CopyOrCutSelection(int cut) {
  CSGGridInfo& g = *m_GI;
  CSGSelectList& sel = *g.m_multiSelect;
  std::string text;
  CSGCell cell;
  int col = 0;
  long row = 0;
  long lastRow = 0;
  bool first = true;
  // Cells of one row are joined by a tab and a change of row starts a new line, so a 2 by 2 block
  // gives a\tb\nc\td.
  for (int rc = sel.EnumFirst(&col, &row); rc == 0; rc = sel.EnumNext(&col, &row)) {
    if (!first) text += row != lastRow ? '\n' : '\t';
    first = false;
    lastRow = row;
    cell.ClearAll();
    GetCellWithDefaults(col, row, &cell);
    if (const char* t = cell.GetText()) text += t;
    // Cutting stores a fully cleared cell, dropping its type and colours as well as its text.
    if (cut) {
      cell.ClearAll();
      SetCell(col, row, &cell);
    }
  }
  CopyTextToClipboard(text.c_str());
  sel.ClearAll();
  g.m_requestedCol = g.m_currentCol;
  g.m_requestedRow = g.m_currentRow;
  RedrawAll();
  return 0;
}

int CSGCtrl::CopySelection() { return CopyOrCutSelection(0); }
int CSGCtrl::CutSelection() { return CopyOrCutSelection(1); }

// With no window system nothing is copied, yet the answer is still 0.
int CSGCtrl::CopyTextToClipboard(const char* text) {
  if (System()) System()->SetClipboardText(text ? text : "");
  return 0;
}

// Answers 1 when there is no window system or the clipboard holds no text.
int CSGCtrl::GetClipboardText(std::string* out) {
  if (!System()) return 1;
  std::optional<std::string> text = System()->GetClipboardText();
  if (!text) return 1;
  *out = *text;
  return 0;
}

int CSGCtrl::PasteFromClipboard() {
  std::string text;
  if (GetClipboardText(&text) != 0) return 1;
  PasteText(text.c_str());
  return 0;
}

int CSGCtrl::PasteText(const char* text) {
  CSGGridInfo& g = *m_GI;
  const int c0 = g.m_currentCol;
  int col = c0;
  long row = g.m_currentRow;
  int maxCol = c0;
  long maxRow = row;
  CSGCell cell;
  const char* p = text ? text : "";
  // Fields end at a tab, CR or LF; a tab steps one column right, a line break returns to the
  // starting column on the next row, and CR LF counts as one break. Pasting a\tb\r\nc at (1,1)
  // fills (1,1), (2,1) and (1,2).
  while (*p) {
    const char* end = p;
    while (*end && *end != '\t' && *end != '\r' && *end != '\n') ++end;
    const std::string field(p, end);
    cell.ClearAll();
    // Only the text is replaced; the cell's other properties are read first and kept.
    GetCell(col, row, &cell);
    cell.SetText(field.c_str());
    SetCell(col, row, &cell);
    // Only non-empty fields widen the selection, which runs from the current cell to the farthest
    // filled one: (1,1)-(2,2) in the example.
    if (!field.empty()) {
      maxCol = std::max(maxCol, col);
      maxRow = std::max(maxRow, row);
    }
    if (!*end) break;
    if (*end == '\t') {
      ++col;
    } else {
      col = c0;
      ++row;
      if (*end == '\r' && end[1] == '\n') ++end;
    }
    p = end + 1;
    // A break at the very end of the text starts no further, empty field.
    if (!*p) break;
  }
  g.m_multiSelect->ClearAll();
  g.m_requestedCol = g.m_currentCol;
  g.m_requestedRow = g.m_currentRow;
  SelectRange(c0, g.m_currentRow, maxCol, maxRow);
  RedrawAll();
  return 0;
}

// ------------------------------------------------------------------ printing

int CSGCtrl::PrintInit(plat::CDC* dc, void* dialog, int startCol, long startRow, int endCol,
                       long endRow) {
  // Without a print job both print calls answer 0; the job is pointed at the current sheet on each
  // call.
  if (!m_printJob) return 0;
  m_printJob->m_GI = m_GI;
  return m_printJob->PrintInit(dc, dialog, startCol, startRow, endCol, endRow);
}

int CSGCtrl::PrintPage(plat::CDC* dc, int page) {
  if (!m_printJob) return 0;
  m_printJob->m_GI = m_GI;
  return m_printJob->PrintPage(dc, page);
}

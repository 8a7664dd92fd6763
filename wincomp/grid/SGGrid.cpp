/*
 * Paints the grid's data cells and routes input on them to cell types and the owning control.
 * Drawing is driven by m_paintHint: callers mark cells invalid, and UpdateAfterMove scrolls
 * whatever pixels can be reused by the distance the top row and left column moved. It then marks
 * the exposed bands and the old and new current cells, and PaintInvalidCells draws only the marked
 * cells before clearing the hint. Each paint records the column and row cut off at the area's edge
 * (m_rightCol, m_bottomRow), and the next UpdateAfterMove reads them to find the exposed band.
 * Mouse and key handlers hand each event first to the cell type under it, then tell the control
 * with the type's result. During a left drag, a timer keeps stepping while the pointer is outside
 * the area.
 */
#include "wincomp/grid/SGGrid.h"

#include <algorithm>

#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGGridInfo.h"
#include "wincomp/grid/SGSelectList.h"

using namespace sgw;
using plat::CDC;

namespace {

// The next index in display order: the locked part, then from the first scrollable one.
inline long NextInOrder(long i, long locked, long first) {
  ++i;
  // With 2 locked and first 10 the order is 0, 1, 10, 11, and so on; rows 2 to 9, hidden behind
  // the scrolled part, are skipped.
  if (i >= locked && i < first) i = first;
  return i;
}

// The sum of the sizes between `from` and `to` (positive when `to` is larger), stopping
// once it exceeds `limit` in size; *whole is set then.
long Shift(long from, long to, long limit, int uniform, const std::function<int(long)>& size,
           bool* whole) {
  // Equal positions mean no movement; *whole is only ever set here, never cleared, so the caller
  // must start it at false.
  if (from == to) return 0;
  const long lo = std::min(from, to), hi = std::max(from, to);
  long sum = 0;
  // With a uniform size the distance is a product, computed in double so a huge jump can't
  // overflow long: 50 rows of 20 in a 600 high area gives 1000 > 600, so the whole area is
  // repainted.
  if (uniform > 0) {
    // Saturates: a jump far away repaints everything, whatever the distance.
    const double d = double(hi - lo) * uniform;
    if (d > limit) {
      *whole = true;
      return 0;
    }
    sum = static_cast<long>(d);
  } else {
    // Otherwise each size from lo up to, but not including, hi is added: from 3 to 5 with widths
    // 40 and 35 gives 75, or -75 when moving back from 5 to 3.
    for (long i = lo; i < hi; ++i) {
      sum += size(i);
      if (sum > limit) {
        *whole = true;
        return 0;
      }
    }
  }
  return to > from ? sum : -sum;
}

}  // namespace

// ------------------------------------------------------------------ painting

void CSGGrid::PaintInvalidCells(CDC* dc) {
  CSGCtrl& ctrl = *m_ctrl;
  CSGGridInfo& g = *m_GI;
  if (g.m_defFont) dc->SelectObject(*g.m_defFont);
  ctrl.OnPaintDCSetup(dc, nullptr, SG_SECTION_GRID);
  // Both start past the last index and are lowered only when a column or row crosses the area's
  // edge, so equality afterwards means the cells ended inside the area.
  g.m_rightCol = g.m_numberCols;
  g.m_bottomRow = g.m_numberRows;
  const int W = g.m_gridWidth, H = g.m_gridHeight;
  // Keeps the current cell's final rectangle, the whole join's if it is joined, for the frame
  // drawn after the fills.
  RECT focusRect{};
  bool currentDrawn = false;
  // -1 means no blank strip to fill; otherwise it is the x or y where the cells end.
  long blankX = -1, blankY = -1;
  long y = 0;
  long row = 0;
  // With locked rows the walk starts at row 0 and NextInOrder jumps from the last locked row to
  // m_topRow; without them it starts at the top row.
  if (g.m_numLockRows == 0) row = g.m_topRow;
  for (; row < g.m_numberRows; row = NextInOrder(row, g.m_numLockRows, g.m_topRow)) {
    const int h = g.RowHeight(static_cast<int>(row));
    // Zero-height rows take no space and are never drawn; zero-width columns are skipped the same
    // way below.
    if (h == 0) continue;
    const long top = y, bottom = y + h;
    long x = 0;
    int col = g.m_numLockCols == 0 ? g.m_leftCol : 0;
    bool reachedRight = false;
    for (; col < g.m_numberCols;
         col = static_cast<int>(NextInOrder(col, g.m_numLockCols, g.m_leftCol))) {
      const int w = g.m_colInfo[col].width;
      if (w == 0) continue;
      const long left = x, right = x + w;
      // Only cells the hint marks are drawn, but every visible cell still advances x, so positions
      // stay right.
      if (m_paintHint.IsInvalid(col, row)) {
        RECT rect{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                  static_cast<LONG>(bottom)};
        int c = col;
        long r = row;
        // c and r are copies: for a joined cell they are moved to the join's start, whose type
        // then draws the whole joined rectangle.
        ctrl.GetCellWithDefaults(c, r, &m_cell);
        bool skip = false;
        if (g.m_enableJoins && m_cell.IsPropertySet(SGCELL_JOININFO)) {
          ctrl.GetCellRectAndJoin(&c, &r, &rect);
          ctrl.GetJoinStartCell(&c, &r, &m_cell);
          // A join covering several marked cells is drawn once per paint; the hint remembers drawn
          // join starts until Clear.
          if (m_paintHint.IsJoinDrawn(c, r))
            skip = true;
          else
            m_paintHint.AddDrawnJoin(c, r);
        }
        if (!skip) {
          CSGCellType* type = ctrl.GetCellTypeByIndex(m_cell.GetCellType());
          // The cell type may change pens, brushes and fonts; the state is restored only after the
          // lock lines, so each cell starts from the same setup.
          const int saved = dc->SaveDC();
          const bool current = c == g.m_currentCol && r == g.m_currentRow;
          // The current cell is never drawn as selected; other cells get 1 + their block index, or
          // 0.
          const int selected = current ? 0 : SelectedBlock(c, r);
          type->OnDraw(dc, &rect, c, r, &m_cell, selected, current ? 1 : 0);
          // Black lines mark the seam between locked and scrolled parts: left of the first
          // scrolled column, right of the last locked one, and likewise above and below for rows.
          if (g.m_numLockCols > 0 || g.m_numLockRows > 0) {
            dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
            if (g.m_numLockCols > 0 && c == g.m_leftCol) {
              dc->MoveTo(rect.left - 1, rect.top);
              dc->LineTo(rect.left - 1, rect.bottom + 1);
            }
            if (g.m_numLockCols > 0 && c == g.m_numLockCols - 1) {
              dc->MoveTo(rect.right - 1, rect.top);
              dc->LineTo(rect.right - 1, rect.bottom + 1);
            }
            if (g.m_numLockRows > 0 && r == g.m_topRow) {
              dc->MoveTo(rect.left, rect.top - 1);
              dc->LineTo(rect.right + 1, rect.top - 1);
            }
            if (g.m_numLockRows > 0 && r == g.m_numLockRows - 1) {
              dc->MoveTo(rect.left, rect.bottom - 1);
              dc->LineTo(rect.right + 1, rect.bottom - 1);
            }
          }
          dc->RestoreDC(saved);
          if (current) {
            focusRect = rect;
            currentDrawn = true;
          }
        }
      }
      // Advancing before the test leaves x at the right edge of the last column passed.
      x = right;
      // The first column to pass the width is the last one painted in this row: with a 500 wide
      // area, no locks and columns of 75 from column 0, column 6 ends at 525 and becomes
      // m_rightCol.
      if (right > W) {
        g.m_rightCol = col;
        reachedRight = true;
        break;
      }
    }
    // The space after the last column needs filling only if no row so far was cut off at the
    // right.
    if (!reachedRight && g.m_rightCol == g.m_numberCols) blankX = x;
    y = bottom;
    if (bottom > H) {
      g.m_bottomRow = static_cast<int>(row);
      break;
    }
    // On the last row the control may add rows past the end; a new row is marked so the loop,
    // which rereads m_numberRows, paints it too.
    if (row == g.m_numberRows - 1) {
      const long before = g.m_numberRows;
      ctrl.CheckRowsPastEnd(row + 1);
      if (g.m_numberRows > before) m_paintHint.AddRange(0, row + 1, g.m_numberCols, row + 1);
    }
  }
  // The hint is consumed here: the next paint starts from an empty set unless cells are marked
  // again.
  m_paintHint.Clear();
  if (g.m_bottomRow == g.m_numberRows && y < H) blankY = y;
  // With no columns the whole width is blank.
  if (g.m_numberCols == 0) blankX = 0;
  const COLORREF back = ctrl.GetSectionBackColor(SG_SECTION_GRID);
  const RECT client = GetClientRect();
  // The fills reach the larger of the window and the grid area, so any part of the window beyond
  // the cells is painted over.
  const LONG cw = std::max<LONG>(client.right, W), ch = std::max<LONG>(client.bottom, H);
  if (blankX >= 0 && blankX < cw)
    dc->FillRect(RECT{static_cast<LONG>(blankX), 0, cw, ch}, plat::CBrush(back));
  if (blankY >= 0 && blankY < ch)
    dc->FillRect(RECT{0, static_cast<LONG>(blankY), cw, ch}, plat::CBrush(back));
  // The frame is an inversion: drawn only over a freshly painted current cell, so that
  // it shows exactly once whatever else this paint redrew.
  if (m_hasFocus && currentDrawn) ctrl.DrawFocusFrame(dc, &focusRect);
}

int CSGGrid::SelectedBlock(int col, long row) const {
  int index = 0;
  // The index alone would make block 0 read as "not selected", hence the +1: the first block
  // returns 1.
  if (!m_GI->m_multiSelect->IsSelected(col, row, &index)) return 0;
  return index + 1;
}

void CSGGrid::OnPaint(CDC* dc) {
  // A full paint marks every cell, so all of them are redrawn, whatever was pending.
  m_paintHint.AddRange(0, 0, m_GI->m_numberCols, m_GI->m_numberRows);
  PaintInvalidCells(dc);
}

void CSGGrid::UpdateAfterMove() {
  // Without a window there is nothing to draw; the marks are dropped so they don't carry into a
  // later paint.
  if (!IsWindow()) {
    m_paintHint.Clear();
    return;
  }
  // A paint already pending goes through OnPaint, which redraws every cell, so the collected marks
  // aren't needed.
  if (HasUpdateRegion()) {
    m_paintHint.Clear();
    UpdateWindow();
    return;
  }
  CSGGridInfo& g = *m_GI;
  const std::function<int(long)> colSize = [&](long c) { return g.ColWidth(static_cast<int>(c)); };
  const std::function<int(long)> rowSize = [&](long r) { return g.RowHeight(static_cast<int>(r)); };
  bool whole = false;
  // Columns always use their own widths; rows step by the default height when the uniform flag is
  // set, which skips the loop.
  long dx = Shift(g.m_lastLeftCol, g.m_leftCol, g.m_gridWidth, 0, colSize, &whole);
  long dy = 0;
  // Once the horizontal move alone exceeds the width, the vertical one isn't measured.
  if (!whole)
    dy = Shift(g.m_lastTopRow, g.m_topRow, g.m_gridHeight,
               g.m_uniformRowHeightFlag ? g.m_defRowHeight : 0, rowSize, &whole);
  // A move larger than the visible area leaves nothing to reuse: nothing is scrolled and every
  // cell is repainted.
  if (whole) {
    dx = dy = 0;
    m_paintHint.AddRange(0, 0, g.m_numberCols, g.m_numberRows);
  }
  if (dx != 0 || dy != 0) {
    // Scrolling along one axis keeps the locked band across it still: a purely vertical scroll
    // starts below the locked rows, a purely horizontal one right of the locked columns.
    RECT r = GetClientRect();
    if (dx == 0) r.top += g.m_lockRowHeight;
    if (dy == 0) r.left += g.m_lockColWidth;
    // Pixels move against the view: scrolling down 3 rows of 20 gives dy 60 and moves the contents
    // up by 60.
    ScrollContents(static_cast<int>(-dx), static_cast<int>(-dy), r);
    // m_rightCol and m_bottomRow still hold the previous paint's edges, so the exposed band starts
    // where the old view ended; moving back marks everything up to the old left column or top row.
    if (dx > 0) m_paintHint.AddRange(g.m_rightCol, 0, g.m_numberCols, g.m_numberRows);
    if (dx < 0) m_paintHint.AddRange(0, 0, g.m_lastLeftCol, g.m_numberRows);
    if (dy > 0) m_paintHint.AddRange(0, g.m_bottomRow, g.m_numberCols, g.m_numberRows);
    if (dy < 0) m_paintHint.AddRange(0, 0, g.m_numberCols, g.m_lastTopRow);
    // Scrolling both ways moved the locked rows and columns too: draw them again.
    if (dx != 0 && dy != 0) {
      if (g.m_numLockRows > 0) m_paintHint.AddRange(0, 0, g.m_numberCols, g.m_numLockRows - 1);
      if (g.m_numLockCols > 0) m_paintHint.AddRange(0, 0, g.m_numLockCols - 1, g.m_numberRows);
    }
  }
  // The old and new current cells are always redrawn, so the current-cell look and focus frame
  // follow the move.
  m_paintHint.AddCell(g.m_lastCurrentCol, g.m_lastCurrentRow);
  m_paintHint.AddCell(g.m_currentCol, g.m_currentRow);
  Draw([this](CDC& dc) { PaintInvalidCells(&dc); });
  m_paintHint.Clear();
}

// Each Redraw method marks its cells and repaints at once through UpdateAfterMove, which also
// applies any pending scroll; each always returns 0.
int CSGGrid::RedrawCell(int col, long row) {
  m_paintHint.AddCell(col, row);
  UpdateAfterMove();
  return 0;
}

int CSGGrid::RedrawRow(long row) {
  m_paintHint.AddRange(0, row, m_GI->m_numberCols - 1, row);
  UpdateAfterMove();
  return 0;
}

int CSGGrid::RedrawRange(int startCol, long startRow, int endCol, long endRow) {
  m_paintHint.AddRange(startCol, startRow, endCol, endRow);
  UpdateAfterMove();
  return 0;
}

// ------------------------------------------------------------------ keyboard

void CSGGrid::OnKeyDown(UINT key, UINT /*repeat*/, UINT /*flags*/) {
  CSGCtrl& ctrl = *m_ctrl;
  CSGGridInfo& g = *m_GI;
  // m_moveType is set to 0 before any movement here; the mouse handlers set other values around
  // their moves and reset them after.
  g.m_moveType = 0;
  CSGCellType* type = ctrl.GetCellTypeOfCell(g.m_currentCol, g.m_currentRow);
  // The key goes by pointer: the cell type, then the control, see it first and may change it
  // before the switch below acts on it.
  int processed = type->OnKeyDown(g.m_currentCol, g.m_currentRow, &key);
  ctrl.OnGridKeyDown(&key, processed);
  const bool ctrlKey = IsKeyDown(VK_CONTROL);
  switch (key) {
    case VK_LEFT:
      // Arrows step from the requested column or row, not the current one.
      ctrl.GotoColumn(g.m_requestedCol - 1);
      break;
    case VK_RIGHT:
      ctrl.GotoColumn(g.m_requestedCol + 1);
      break;
    case VK_UP:
      ctrl.GotoRow(g.m_requestedRow - 1L);
      break;
    case VK_DOWN:
      ctrl.GotoRow(g.m_requestedRow + 1L);
      break;
    case VK_PRIOR:
      ctrl.MoveCurrentRow(2);
      break;
    case VK_NEXT:
      ctrl.MoveCurrentRow(3);
      break;
    case VK_HOME:
      // With Ctrl held, Home and End move the row; without it, the column.
      ctrlKey ? ctrl.MoveCurrentRow(4) : ctrl.MoveCurrentColumn(4);
      break;
    case VK_END:
      ctrlKey ? ctrl.MoveCurrentRow(5) : ctrl.MoveCurrentColumn(5);
      break;
    default:
      break;
  }
}

void CSGGrid::OnChar(UINT ch, UINT /*repeat*/, UINT /*flags*/) {
  CSGGridInfo& g = *m_GI;
  CSGCellType* type = m_ctrl->GetCellTypeOfCell(g.m_currentCol, g.m_currentRow);
  // Characters are left wholly to the cell type and the control.
  int processed = type->OnCharDown(g.m_currentCol, g.m_currentRow, &ch);
  m_ctrl->OnGridChar(&ch, processed);
}

// ------------------------------------------------------------------ mouse

void CSGGrid::OnLButtonDown(UINT flags, POINT p) {
  // A press that took the focus from the editor ends its edit first, as the editor's loss
  // of focus does on its own; only then does the press count, so one click on a button
  // after a finished entry reaches the button.
  if (m_ctrl->m_editInProgress && m_ctrl->m_editCtrl && !m_ctrl->m_editCtrl->HasFocus())
    m_ctrl->m_editCtrl->OnKillFocus();
  if (m_ctrl->m_editInProgress) {
    // The text was refused; the owner may still let a press on another cell act.
    int hitCol = -1;
    long hitRow = -1;
    RECT hitRect{};
    // The press is dropped if it hits no cell, hits the cell being edited, or the owner won't
    // allow it; otherwise the edit is ended, and the press goes on only if that ended it.
    if (m_ctrl->HitTestCellRect(p.x, p.y, &hitCol, &hitRow, &hitRect) != 0 ||
        (hitCol == m_ctrl->m_editCol && hitRow == m_ctrl->m_editRow) ||
        !m_ctrl->OnEditRefusedPress(hitCol, hitRow))
      return;
    m_ctrl->EditFinished(nullptr, 1, 0, 0, 0);
    if (m_ctrl->m_editInProgress) return;
  }
  CSGGridInfo& g = *m_GI;
  // The mouse is captured even when no cell is hit, so the matching release reaches this window;
  // OnLButtonUp releases it.
  SetCapture();
  // The control sees m_moveType 1 and these flags during GotoCell and the notifications; both are
  // reset to 0 at the end.
  g.m_moveType = 1;
  g.m_moveFlags = flags;
  int col = -1;
  long row = -1;
  RECT rect{};
  int processed = 0;
  if (m_ctrl->HitTestCellRect(p.x, p.y, &col, &row, &rect) == 0) {
    m_ctrl->GotoCell(col, row);
    // The cell becomes current before its type sees the press; 1 marks a press, and OnLButtonUp
    // sends 0 for the release.
    processed = m_ctrl->GetCellTypeOfCell(col, row)->OnLeftClick(col, row, 1, &rect, &p);
    // A type that handles the press gets the release too, through the capture fields read in
    // OnLButtonUp.
    if (processed) {
      m_cellTypeCapture = 1;
      m_captureCol = col;
      m_captureRow = row;
      m_captureRect = rect;
    }
    m_ctrl->OnCellLeftClick(col, row, 1, &rect, &p, processed);
  }
  g.m_moveType = 0;
}

void CSGGrid::OnLButtonUp(UINT /*flags*/, POINT p) {
  if (m_dragging) {
    // Any release stops the auto-scroll timer.
    KillTimer();
    m_dragging = false;
  }
  int col = -1;
  long row = -1;
  RECT rect{};
  int processed = 0;
  const bool onCell = m_ctrl->HitTestCellRect(p.x, p.y, &col, &row, &rect) == 0;
  // -1, -1 tells the owner the release was off the cells.
  if (!onCell) col = -1, row = -1;
  if (m_cellTypeCapture) {
    // The release ends the press where it began, wherever the pointer is now: the cell's
    // type decides whether it was let go over itself. Cells it passed over hear nothing.
    m_cellTypeCapture = 0;
    RECT pressed = m_captureRect;
    const int handled = m_ctrl->GetCellTypeOfCell(m_captureCol, m_captureRow)
                            ->OnLeftClick(m_captureCol, m_captureRow, 0, &pressed, &p);
    // The captured type always hears the release, but the owner is told it was handled only if the
    // pointer is still over that cell.
    if (col == m_captureCol && row == m_captureRow) processed = handled;
  } else if (onCell) {
    processed = m_ctrl->GetCellTypeOfCell(col, row)->OnLeftClick(col, row, 0, &rect, &p);
  }
  // The rectangle passed on is the one under the pointer now, left empty when off the cells.
  m_ctrl->OnCellLeftClick(col, row, 0, &rect, &p, processed);
  ReleaseCapture();
  m_cellTypeCapture = 0;
}

void CSGGrid::OnLButtonDblClk(UINT /*flags*/, POINT p) {
  int col = -1;
  long row = -1;
  RECT rect{};
  int processed = 0;
  if (m_ctrl->HitTestCellRect(p.x, p.y, &col, &row, &rect) == 0)
    processed = m_ctrl->GetCellTypeOfCell(col, row)->OnDoubleClick(col, row, &rect, &p);
  else
    col = -1, row = -1;
  // No GotoCell happens on a double click; the owner gets -1, -1 when it was off the cells.
  m_ctrl->OnCellDoubleClick(col, row, &rect, &p, processed);
}

void CSGGrid::OnRButtonDown(UINT flags, POINT p) {
  // Right presses are ignored while editing; right releases are not.
  if (m_ctrl->m_editInProgress) return;
  CSGGridInfo& g = *m_GI;
  g.m_moveType = 2;
  g.m_moveFlags = flags;
  int col = -1;
  long row = -1;
  RECT rect{};
  int processed = 0;
  if (m_ctrl->HitTestCellRect(p.x, p.y, &col, &row, &rect) == 0) {
    // A right press makes the cell current as a left press does.
    m_ctrl->GotoCell(col, row);
    processed = m_ctrl->GetCellTypeOfCell(col, row)->OnRightClick(col, row, 1, &rect, &p);
  } else {
    col = -1, row = -1;
  }
  m_ctrl->OnCellRightClick(col, row, 1, &rect, &p, processed);
  g.m_moveType = 0;
  // The menu opens after the notification, also off the cells where col and row are -1, at the
  // press point in screen coordinates.
  if (g.m_menuEnabled) {
    POINT sp = ClientToScreen(p);
    m_ctrl->OpenPopupMenu(col, row, SG_SECTION_GRID, &sp);
  }
}

void CSGGrid::OnRButtonUp(UINT /*flags*/, POINT p) {
  int col = -1;
  long row = -1;
  RECT rect{};
  int processed = 0;
  if (m_ctrl->HitTestCellRect(p.x, p.y, &col, &row, &rect) == 0)
    processed = m_ctrl->GetCellTypeOfCell(col, row)->OnRightClick(col, row, 0, &rect, &p);
  else
    col = -1, row = -1;
  m_ctrl->OnCellRightClick(col, row, 0, &rect, &p, processed);
}

void CSGGrid::OnMouseMove(UINT flags, POINT p) {
  // Moves are ignored entirely while editing, drags included.
  if (m_ctrl->m_editInProgress) return;
  CSGGridInfo& g = *m_GI;
  // While a cell type holds the press, moves go only to the current cell's type, and neither drag
  // selection nor auto-scroll happens.
  if (m_cellTypeCapture) {
    CSGCellType* type = m_ctrl->GetCellTypeOfCell(g.m_currentCol, g.m_currentRow);
    int processed = type->OnMouseMove(g.m_currentCol, g.m_currentRow, &p, flags);
    m_ctrl->OnCellMouseMove(g.m_currentCol, g.m_currentRow, &p, flags, processed);
    return;
  }
  g.m_moveType = 3;
  g.m_moveFlags = flags;
  int col = -1;
  long row = -1;
  // Hover notifications go to the cell under the pointer whether or not a button is held.
  if (m_ctrl->HitTestCell(p.x, p.y, &col, &row) == 0) {
    int processed = m_ctrl->GetCellTypeOfCell(col, row)->OnMouseMove(col, row, &p, flags);
    m_ctrl->OnCellMouseMove(col, row, &p, flags, processed);
  }
  // Without the left button there is no drag, so an auto-scroll still running is stopped.
  if (!(flags & MK_LBUTTON)) {
    g.m_moveType = 0;
    if (m_dragging) {
      KillTimer();
      m_dragging = false;
    }
    return;
  }
  DragStep(p);
  // Held outside the area, the drag goes on stepping until the pointer moves or the
  // button is released.
  const bool outside = p.x < 0 || p.y < 0 || p.x > g.m_gridWidth || p.y > g.m_gridHeight;
  if (outside) {
    // The point and flags are kept for the timer, which replays DragStep with them; each move
    // outside updates them.
    m_dragPoint = p;
    m_dragFlags = flags;
    if (!m_dragging) {
      m_dragging = true;
      // The timer starts once, on the first move outside; with no port no timer runs, though
      // m_dragging is still set.
      if (Port()) Port()->SetTimer(kDragTimer, kDragPeriodMs);
    }
  } else if (m_dragging) {
    KillTimer();
    m_dragging = false;
  }
  g.m_moveType = 0;
}

void CSGGrid::KillTimer() {
  if (Port()) Port()->KillTimer(kDragTimer);
}

void CSGGrid::OnTimer(int id) {
  // Ticks of other timers, or ticks after the drag ended, are ignored.
  if (id != kDragTimer || !m_dragging) return;
  m_GI->m_moveType = 3;
  m_GI->m_moveFlags = m_dragFlags;
  DragStep(m_dragPoint);
  m_GI->m_moveType = 0;
}

void CSGGrid::DragStep(POINT p) {
  CSGCtrl& ctrl = *m_ctrl;
  CSGGridInfo& g = *m_GI;
  // Past an edge, the view steps one column or row that way per call, both ways at a corner, and
  // nothing is hit-tested.
  if (p.x < 0) ctrl.MoveCurrentColumn(0);
  if (p.x > g.m_gridWidth) ctrl.MoveCurrentColumn(1);
  if (p.y < 0) ctrl.MoveCurrentRow(0);
  if (p.y > g.m_gridHeight) ctrl.MoveCurrentRow(1);
  if (p.x < 0 || p.y < 0 || p.x > g.m_gridWidth || p.y > g.m_gridHeight) return;
  int col = -1;
  long row = -1;
  if (ctrl.HitTestCell(p.x, p.y, &col, &row) != 0) return;
  // Without locks the cell under the pointer simply becomes current.
  if (g.m_numLockCols == 0 && g.m_numLockRows == 0) {
    ctrl.GotoCell(col, row);
    return;
  }
  // Dragging from the scrolled part over a locked column steps the view back one column instead of
  // jumping into the locked part; otherwise the column is taken directly. Rows follow the same
  // rule.
  if (g.m_requestedCol >= g.m_numLockCols && col < g.m_numLockCols)
    ctrl.MoveCurrentColumn(0);
  else
    ctrl.GotoColumn(col);
  if (g.m_requestedRow >= g.m_numLockRows && row < g.m_numLockRows)
    ctrl.MoveCurrentRow(0);
  else
    ctrl.GotoRow(row);
}

void CSGGrid::OnMouseWheel(UINT /*flags*/, short delta, POINT /*p*/) {
  // delta / 120 is integer division: a notch of 120 moves the top row 3 up, -240 moves it 6 down,
  // and a partial 60 does nothing and isn't kept.
  m_ctrl->SetTopRow(m_GI->m_topRow - 3L * (delta / 120));
}

// ------------------------------------------------------------------ focus, cursor

void CSGGrid::OnSetFocus() {
  // A new focus drops any cell-type capture left from before.
  m_cellTypeCapture = 0;
  m_hasFocus = 1;
  m_ctrl->OnGridFocusGained(SG_SECTION_GRID);
  // The current cell is redrawn so its focus frame appears; OnKillFocus clears m_hasFocus before
  // redrawing, so the frame is left off.
  m_paintHint.AddCell(m_GI->m_currentCol, m_GI->m_currentRow);
  UpdateAfterMove();
}

void CSGGrid::OnKillFocus() {
  m_hasFocus = 0;
  m_paintHint.AddCell(m_GI->m_currentCol, m_GI->m_currentRow);
  UpdateAfterMove();
  m_ctrl->OnGridFocusLost(SG_SECTION_GRID);
}

int CSGGrid::OnSetCursor() {
  // TRUE reports that the cursor has been set.
  SetCursor(m_GI->m_arrowCursor);
  return TRUE;
}

// Claiming arrows and all keys keeps them from the dialog's own navigation, so OnKeyDown receives
// them.
UINT CSGGrid::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTALLKEYS; }

/*
 * Implements the grid's interactive cell types: check box, radio list, push button, "..." button,
 * arrow, spin button, slider and drop list. Each one draws over the base type's border
 * (DrawBorder) and text (DrawText), and reacts to clicks, drags and keys through the grid control
 * in m_ctrl, so SetGrid must be called before any event reaches them. A changed value is written
 * with SetNumber, stored with SetCell, repainted with RedrawCell and then reported with
 * OnCellTypeNotify, in that order, so a listener already reads the new value. The mouse types keep
 * a press record of the cell, rectangle and pressed state; a release acts only when that record
 * belongs to the same cell. The drop list hands its list box pointers to its own open-list state,
 * and the box writes back through them when it closes.
 */
#include "wincomp/grid/SGCellTypes.h"

#include <algorithm>
#include <cstdlib>

#include "platform/RecordingDc.h"
#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGEdit.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGGridInfo.h"

using plat::CDC;
using namespace sgw;

namespace sgtypes {

// Returns the rectangle inside the cell's border by running DrawBorder against a recording DC
// whose output is thrown away. Hit tests use it so they get the same geometry as OnDraw for any
// border style.
RECT InnerRect(CSGCellType* type, RECT rect, CSGCell* cell) {
  // The border's geometry without drawing anywhere that matters.
  plat::RecordingDc scratch;
  // Starts as the whole rectangle, so the cell itself comes back if DrawBorder leaves rectOut as
  // it is.
  RECT inner = rect;
  type->DrawBorder(&scratch, &rect, &inner, cell);
  return inner;
}

// Builds a small solid triangle from three horizontal spans, each one pixel narrower at both ends
// than the row before. With down set, the widest span is at y0 (pointing down); otherwise it is at
// y0 + 2. For x0 = 10, the spans start at 10, 11 and 12.
void Triangle(CDC* dc, int x0, int y0, bool down) {
  for (int i = 0; i < 3; ++i) {
    const int y = down ? y0 + i : y0 + 2 - i;
    dc->MoveTo(x0 + i, y);
    dc->LineTo(x0 + 5 - i, y);
  }
}

}  // namespace sgtypes

namespace {

// Half-open test: the left and top edges count as inside, the right and bottom edges do not, so a
// point at x == r.right misses.
bool Inside(const RECT& r, const POINT& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A raised (0x2000) or recessed (0x1000) frame around `r`; returns the inside.
RECT Frame(CSGCellType* type, CDC* dc, RECT r, bool raised) {
  // A scratch cell carries only the border style, so the frame does not depend on the border the
  // real cell has.
  CSGCell frame;
  frame.SetBorderStyle(raised ? 0x2000 : 0x1000);
  RECT inner = r;
  type->DrawBorder(dc, &r, &inner, &frame);
  return inner;
}

void Line(CDC* dc, int x1, int y1, int x2, int y2) {
  dc->MoveTo(x1, y1);
  dc->LineTo(x2, y2);
}

// Counts '\n' characters; null gives 0. Radio and drop-list entries each end with a line feed, so
// "Yes\nNo\n" holds 2 choices, and text after the last line feed is not a choice.
int CountLineFeeds(const char* s) {
  int n = 0;
  for (; s && *s; ++s) n += *s == '\n';
  return n;
}

// Carries an address through the long parameter of OnCellTypeNotify, which lets the drop list pass
// its entry vector to a handler.
long Param(const void* p) { return static_cast<long>(reinterpret_cast<std::intptr_t>(p)); }

}  // namespace

// Sets pressed to whether pt lies in the press rectangle. It returns true only when that changes,
// so callers repaint only when the button's look flips.
bool sgtypes::Press::Track(POINT pt) {
  const int inside = Inside(rect, pt) ? 1 : 0;
  if (inside == pressed) return false;
  pressed = inside;
  return true;
}

// ------------------------------------------------------------------ check box

CSGCheckBoxType::CSGCheckBoxType()
    : m_shadowPen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)),
      m_lightPen(PS_SOLID, 1, RGB(225, 225, 225)),
      m_facePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE)) {
  // A check box takes no typed text, and neighbouring text does not spill across it.
  m_canTextEdit = 0;
  m_canOverlap = 0;
  m_drawLabelText = 1;
}

// A fixed 16-byte identifier; it is static, so the returned pointer stays valid after the call.
const unsigned char* CSGCheckBoxType::GetTypeId() {
  static const unsigned char id[16] = {0x5d, 0x1a, 0x42, 0x70, 0x9b, 0x3e, 0x4c, 0x21,
                                       0x8f, 0x06, 0xa4, 0x11, 0x2c, 0x77, 0xe0, 0x02};
  return id;
}

// The box is the inner height minus 6, capped at 12, placed 3 pixels from the left and centred
// vertically. For h = 20: size 12, top at inner.top + 4. For h = 14: size 8, top + 3. Short cells
// can give a size below 6, and OnDraw then skips the box.
void CSGCheckBoxType::BoxOf(const RECT& inner, int* left, int* top, int* size) {
  const int h = inner.bottom - inner.top;
  *size = std::min(h - 6, 12);
  *left = inner.left + 3;
  *top = inner.top + (h - *size) / 2;
}

// SetCell runs before the notification, so a handler reading the cell sees the new state.
void CSGCheckBoxType::Store(int col, long row, CSGCell* cell, int state) {
  cell->SetNumber(state);
  m_ctrl->SetCell(col, row, cell);
  m_ctrl->RedrawCell(col, row);
  m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_CHECK_CHANGED, state);
}

// The cell goes into the member m_cell, and Store later writes that copy back. The hit test
// includes all four box edges (x to x + s).
int CSGCheckBoxType::OnLeftClick(int col, long row, int updn, RECT* rect, POINT* point) {
  m_ctrl->GetCellWithDefaults(col, row, &m_cell);
  int x, y, s;
  BoxOf(sgtypes::InnerRect(this, *rect, &m_cell), &x, &y, &s);
  const bool inBox = point->x >= x && point->x <= x + s && point->y >= y && point->y <= y + s;
  // On a press, m_press records the cell only if the press landed in the box; otherwise it is
  // cleared to -1, so no later release can claim it.
  if (updn) {
    // A press in the box holds it (the grid then brings the release back here); the
    // release toggles it.
    m_press.col = inBox ? col : -1;
    m_press.row = inBox ? row : -1;
    return inBox ? 1 : 0;
  }
  // Only a release that ends a press in this very box counts: a drag that began elsewhere,
  // or a press that left the box, toggles nothing.
  const bool own = m_press.Owns(col, row);
  // Cleared before the checks, so every release ends the press whether or not it toggles.
  m_press.Clear();
  if (!own || !inBox) return 0;
  // Any nonzero number becomes 0, and 0 becomes 1.
  Store(col, row, &m_cell, m_cell.GetNumber() == 0 ? 1 : 0);
  return 1;
}

// A press is dropped when its own cell loses focus, so a release after returning to the cell
// toggles nothing.
void CSGCheckBoxType::OnCellFocusLost(int col, long row, CSGCell* /*cell*/) {
  if (m_press.Owns(col, row)) m_press.Clear();
}

// A double-click counts as a new press, so the release after it toggles again. A double-click
// therefore toggles twice, once per click.
int CSGCheckBoxType::OnDoubleClick(int col, long row, RECT* rect, POINT* point) {
  return OnLeftClick(col, row, 1, rect, point);
}

// Only the space character acts. It always works on the grid's current cell, whatever col and row
// are passed, and it reads the state with GetBool.
int CSGCheckBoxType::OnCharDown(int /*col*/, long /*row*/, UINT* vcKey) {
  if (*vcKey != 32) return 0;
  const int col = m_ctrl->GetCurrentColumn();
  const long row = m_ctrl->GetCurrentRow();
  m_ctrl->GetCell(col, row, &m_cell);
  Store(col, row, &m_cell, m_cell.GetBool() ? 0 : 1);
  return 1;
}

void CSGCheckBoxType::OnDraw(CDC* dc, RECT* rect, int col, long row, CSGCell* cell, int selected,
                             int current) {
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  int x, y, s;
  BoxOf(in, &x, &y, &s);
  // The background behind the box and its 6-pixel gap is painted in the highlight colour when the
  // cell is selected. The fill is clipped to the inner right edge.
  dc->FillSolidRect(RECT{in.left, in.top, std::min<LONG>(in.left + s + 6, in.right), in.bottom},
                    selected ? GetSysColor(COLOR_HIGHLIGHT) : cell->GetBackColor());
  const long style = cell->GetCellTypeStyle();
  if (s >= 6) {
    const plat::CPen black = plat::CPen::Stock(BLACK_PEN);
    // Draws one square ring, inset by in1: left and top edges with lt, right and bottom edges with
    // rb. Each line runs one pixel past its corner so the two pens' edges meet.
    auto edges = [&](const plat::CPen& lt, const plat::CPen& rb, int in1) {
      const int l = x + in1, t = y + in1, r = x + s - 1 - in1, b = y + s - 1 - in1;
      dc->SelectObject(lt);
      Line(dc, l, b, l, t);
      Line(dc, l, t, r + 1, t);
      dc->SelectObject(rb);
      Line(dc, r, t, r, b);
      Line(dc, r, b, l - 1, b);
    };
    int fillIn = 1;
    // Style 0x100 gives a sunken two-ring bevel and 0x200 a raised one; otherwise a single black
    // ring. With two rings the white interior starts 2 pixels in instead of 1.
    if (style & 0x100) {
      edges(m_shadowPen, m_lightPen, 0);
      edges(black, m_facePen, 1);
      fillIn = 2;
    } else if (style & 0x200) {
      edges(m_lightPen, black, 0);
      edges(m_facePen, m_shadowPen, 1);
      fillIn = 2;
    } else {
      edges(black, black, 0);
    }
    dc->FillSolidRect(RECT{x + fillIn, y + fillIn, x + s - fillIn, y + s - fillIn},
                      GetSysColor(COLOR_WINDOW));
    if (cell->GetNumber() > 0) {
      dc->SelectObject(black);
      // Boxes wider than 9 pixels draw the mark twice, one pixel apart, to make it thicker.
      const int passes = s > 9 ? 2 : 1;
      for (int k = 0; k < passes; ++k) {
        // Style 0x1000 draws a tick: from the left middle down to near the bottom centre, then up
        // past the top-right corner. Otherwise it draws an X from corner to corner.
        if (style & 0x1000) {
          Line(dc, x + 2 + k, y + s / 2, x + s / 2 - 1 + k, y + s - 3);
          dc->LineTo(x + s + k, y - 1);
        } else {
          Line(dc, x + 1 + k, y + 1, x + s - 1 + k, y + s - 1);
          Line(dc, x + s - 2 + k, y + 1, x + k, y + s - 1);
        }
      }
    }
  }
  // The label starts where the box's background fill ends, and it is drawn only if some width is
  // left.
  RECT label{in.left + s + 6, in.top, in.right, in.bottom};
  if (label.right > label.left) DrawText(dc, &label, 0, col, row, cell, selected, current);
}

// ------------------------------------------------------------------ radio

CSGRadioType::CSGRadioType() { m_canTextEdit = 0; }

int CSGRadioType::ChoiceCount(const CSGCell& cell) { return CountLineFeeds(cell.GetLabel()); }

namespace {

// Measures the height of "X" in the cell's font, or the grid's default font, on the grid's
// measuring DC. It starts at 16 if the callback does not run and is at least 1, so callers can
// divide by it.
int LineHeight(CSGCtrl* ctrl, const CSGCell& cell) {
  int h = 16;
  const plat::CFont* font = cell.GetFont() ? cell.GetFont() : ctrl->GetGridInfo()->m_defFont;
  ctrl->WithMeasureDC([&](CDC& dc) {
    if (font) dc.SelectObject(*font);
    h = dc.GetTextExtent("X").cy;
  });
  return std::max(1, h);
}

}  // namespace

int CSGRadioType::OnLeftClick(int col, long row, int updn, RECT* rect, POINT* point) {
  if (!updn) return 0;
  m_ctrl->GetCell(col, row, &m_cell);
  // Picks the choice by whole line heights below the cell's top. With 16-pixel lines, a click 40
  // pixels down picks index 2.
  const int index = (point->y - rect->top) / LineHeight(m_ctrl, m_cell);
  // Clicks below the last choice, or on a cell with no choices, are ignored.
  if (index < 0 || index >= ChoiceCount(m_cell)) return 0;
  if (index != static_cast<int>(m_cell.GetNumber())) {
    m_cell.SetNumber(index);
    m_ctrl->SetCell(col, row, &m_cell);
    m_ctrl->RedrawCell(col, row);
  }
  // The notification is sent even when the same choice is clicked again; only the store and
  // repaint are skipped.
  m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_RADIO_CHANGED, index);
  return 1;
}

int CSGRadioType::OnCharDown(int /*col*/, long /*row*/, UINT* vcKey) {
  if (*vcKey != 32) return 0;
  const int col = m_ctrl->GetCurrentColumn();
  const long row = m_ctrl->GetCurrentRow();
  m_ctrl->GetCell(col, row, &m_cell);
  const int n = ChoiceCount(m_cell);
  const int v = static_cast<int>(m_cell.GetNumber());
  // Space cycles through the choices and wraps. With 3 choices: 0 → 1 → 2 → 0. With none, it
  // stores 0.
  const int next = v < n - 1 ? v + 1 : 0;
  m_cell.SetNumber(next);
  m_ctrl->SetCell(col, row, &m_cell);
  m_ctrl->RedrawCell(col, row);
  m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_RADIO_CHANGED, next);
  return 1;
}

void CSGRadioType::OnDraw(CDC* dc, RECT* rect, int /*col*/, long /*row*/, CSGCell* cell,
                          int /*selected*/, int /*current*/) {
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  // The DC state is saved and then restored at the end, so the font, colours and brushes chosen
  // here do not carry over to the next cell drawn.
  const int saved = dc->SaveDC();
  if (cell->GetFont()) dc->SelectObject(*cell->GetFont());
  // The background and text colours come from the cell only when it sets them explicitly;
  // otherwise the window colours apply.
  const COLORREF back =
      cell->IsPropertySet(SGCELL_BACKCOLOR) ? cell->GetBackColor() : GetSysColor(COLOR_WINDOW);
  dc->SetTextColor(cell->IsPropertySet(SGCELL_TEXTCOLOR) ? cell->GetTextColor()
                                                         : GetSysColor(COLOR_WINDOWTEXT));
  dc->FillSolidRect(in, back);
  const int h = dc->GetTextExtent("X").cy;
  const std::string label = cell->GetLabel() ? cell->GetLabel() : "";
  const int chosen = static_cast<int>(cell->GetNumber());
  const short align = cell->GetAlignment();
  std::size_t start = 0;
  // One row per line-feed-terminated entry. Drawing stops at the last line feed or when a row
  // would start below the inner rectangle.
  for (int i = 0;; ++i) {
    const std::size_t end = label.find('\n', start);
    if (end == std::string::npos) break;
    const std::string text = label.substr(start, end - start);
    start = end + 1;
    const int y = in.top + 1 + i * h;
    const int x = in.left + 3;
    if (y >= in.bottom) break;
    dc->SelectObject(plat::CBrush(RGB(255, 255, 255)));
    // The white circle is h - 3 across; the chosen row also gets a black dot inset by 2 on each
    // side.
    dc->Ellipse(x, y + 2, x + h - 3, y + h - 2);
    if (i == chosen) {
      dc->SelectObject(plat::CBrush(RGB(0, 0, 0)));
      dc->Ellipse(x + 2, y + 4, x + h - 5, y + h - 4);
    }
    RECT clip{x + h, y, in.right, std::min<LONG>(y + h, in.bottom)};
    const int w = dc->GetTextExtent(text).cx;
    int tx = x + h + 3;
    // Centred text is centred in the space right of the circle, right-aligned text sits 3 pixels
    // inside the edge, and the default puts it 3 pixels past the circle. Centre is tested first.
    if (align & SG_ALIGN_CENTER)
      tx = x + h + (in.right - x - h - w) / 2;
    else if (align & SG_ALIGN_RIGHT)
      tx = in.right - 3 - w;
    dc->SetBkColor(back);
    dc->ExtTextOut(tx, y, ETO_CLIPPED, &clip, text);
  }
  dc->RestoreDC(saved);
}

// ------------------------------------------------------------------ button

CSGButtonType::CSGButtonType() { m_canOverlap = 0; }

int CSGButtonType::OnLeftClick(int col, long row, int updn, RECT* rect, POINT* point) {
  if (updn) {
    m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_BUTTON_DOWN, 0);
    // The press record marks the button as held, so the repaint draws it sunken.
    m_press.Start(col, row, *rect);
    m_ctrl->RedrawCell(col, row);
    return 1;
  }
  // A button acts only when it went down and comes up on itself; a release over a button
  // that was never pressed (the end of a drag from another cell) is no release of it.
  if (!m_press.Owns(col, row)) return 1;
  // It counts as a click only if the pointer was still over the button at the last move and the
  // release lands inside it.
  const bool click = m_press.pressed && Inside(m_press.rect, *point);
  m_press.Clear();
  m_ctrl->RedrawCell(col, row);
  // BUTTON_UP is sent for every owned release, and always before any BUTTON_CLICK.
  m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_BUTTON_UP, 0);
  if (click) m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_BUTTON_CLICK, 0);
  return 1;
}

int CSGButtonType::OnMouseMove(int col, long row, POINT* point, UINT flags) {
  if (!(flags & MK_LBUTTON)) return 0;
  // Only the button that went down follows the pointer.
  if (!m_press.Owns(col, row)) return 0;
  if (m_press.Track(*point)) m_ctrl->RedrawCell(col, row);
  // Returns 1 while the held button is under the pointer, 0 once the pointer has left it.
  return m_press.pressed;
}

int CSGButtonType::OnKeyDown(int /*col*/, long /*row*/, UINT* vcKey) {
  if (*vcKey != VK_RETURN) return 0;
  // Enter sends only a click, with no down or up, for the grid's current cell.
  m_ctrl->OnCellTypeNotify(m_ID, m_ctrl->GetCurrentColumn(), m_ctrl->GetCurrentRow(),
                           SGN_BUTTON_CLICK, 0);
  return 1;
}

void CSGButtonType::OnCellFocusLost(int col, long row, CSGCell* /*cell*/) {
  // Any focus loss drops the sunken look, but the press record is cleared only when its own cell
  // loses focus.
  m_press.pressed = 0;
  if (m_press.Owns(col, row)) m_press.Clear();
}

void CSGButtonType::OnDraw(CDC* dc, RECT* rect, int col, long row, CSGCell* cell, int selected,
                           int current) {
  // Writes into the caller's cell: sunken (0x1000) only while pressed in the current cell, raised
  // (0x2000) otherwise.
  cell->SetBorderStyle(m_press.pressed && current ? 0x1000 : 0x2000);
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  DrawText(dc, &in, 0, col, row, cell, selected, current);
  // With style 0x10, the caller's rectangle comes back empty at its top-left corner after drawing.
  if (cell->GetCellTypeStyle() & 0x10) {
    rect->right = rect->left;
    rect->bottom = rect->top;
  }
}

// ------------------------------------------------------------------ ellipsis

CSGEllipsisType::CSGEllipsisType()
    : m_btnWidth(SM_CXVSCROLL),
      m_facePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE)),
      m_faceBrush(GetSysColor(COLOR_BTNFACE)) {
  m_canOverlap = 0;
}

// Only a press in the rightmost m_btnWidth pixels starts a press. Any other press clears the
// record and returns 0, so the grid handles that click itself.
int CSGEllipsisType::OnLeftClick(int col, long row, int updn, RECT* rect, POINT* point) {
  if (updn) {
    if (point->x > rect->right - m_btnWidth) {
      m_press.Start(col, row, RECT{rect->right - m_btnWidth, rect->top, rect->right, rect->bottom});
      m_ctrl->RedrawCell(col, row);
      return 1;
    }
    m_press.col = -1;
    m_press.row = -1;
    return 0;
  }
  // As for a push button: only the "..." that went down, let go over itself.
  if (!m_press.Owns(col, row)) return 0;
  const bool click = m_press.pressed && Inside(m_press.rect, *point);
  m_press.Clear();
  m_ctrl->RedrawCell(col, row);
  if (click) m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_ELLIPSIS_CLICK, 0);
  return 1;
}

// Double-clicks are consumed and do nothing.
int CSGEllipsisType::OnDoubleClick(int, long, RECT*, POINT*) { return 1; }

void CSGEllipsisType::OnCellFocusLost(int col, long row, CSGCell* /*cell*/) {
  if (m_press.Owns(col, row)) m_press.Clear();
}

int CSGEllipsisType::OnMouseMove(int col, long row, POINT* point, UINT flags) {
  if (!(flags & MK_LBUTTON)) return 0;
  if (!m_press.Owns(col, row)) return 0;
  if (m_press.Track(*point)) m_ctrl->RedrawCell(col, row);
  return m_press.pressed;
}

void CSGEllipsisType::OnDraw(CDC* dc, RECT* rect, int col, long row, CSGCell* cell, int selected,
                             int current) {
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  RECT btn{in.right - m_btnWidth, in.top, in.right, in.bottom};
  // The button is raised unless it is held in the current cell.
  RECT inside = Frame(this, dc, btn, !(m_press.pressed && current));
  dc->FillRect(inside, m_faceBrush);
  dc->SelectObject(m_facePen);
  Line(dc, btn.left - 1, in.top, btn.left - 1, in.bottom);
  dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
  // Three short vertical dots, 3 pixels apart, centred in the button at three quarters of the
  // height. For a 20-pixel cell, y0 is top + 15.
  const int x0 = btn.left + (m_btnWidth - 7) / 2;
  const int y0 = in.top + 3 * ((in.bottom - in.top) / 4);
  for (int k = 0; k < 3; ++k) Line(dc, x0 + 3 * k, y0, x0 + 3 * k, y0 + 2);
  RECT text = in;
  // The text stops before the button and the one-pixel separator line left of it.
  text.right -= m_btnWidth + 1;
  if (text.right > text.left) DrawText(dc, &text, 0, col, row, cell, selected, current);
}

// ------------------------------------------------------------------ arrow

CSGArrowType::CSGArrowType() { m_canTextEdit = 0; }

void CSGArrowType::OnDraw(CDC* dc, RECT* rect, int /*col*/, long /*row*/, CSGCell* cell,
                          int selected, int current) {
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  // Unlike the other types, the arrow fills with the highlight colour when the cell is current as
  // well as when it is selected.
  dc->FillSolidRect(in, selected || current ? GetSysColor(COLOR_HIGHLIGHT) : cell->GetBackColor());
  if (in.right - in.left < 4) return;
  dc->SelectObject(plat::CPen(PS_SOLID, 1, cell->GetTextColor()));
  const int cx = (in.left + in.right) / 2, cy = (in.top + in.bottom) / 2;
  // Each glyph is a 7-pixel bar behind a small triangle pointing in direction dir, with its point
  // 2 pixels past c.
  auto glyph = [&](int c, int dir) {  // dir 1 right, -1 left
    Line(dc, c - dir, cy - 3, c - dir, cy + 4);
    Line(dc, c, cy - 2, c, cy + 2);
    dc->LineTo(c + 2 * dir, cy);
    Line(dc, c + dir, cy - 1, c + dir, cy + 1);
  };
  const long style = cell->GetCellTypeStyle();
  // 0x40 draws two right arrows and 0x80 two left arrows, 3 pixels either side of the centre; 0x20
  // draws one left arrow; the default is one right arrow.
  if (style & 0x40) {
    glyph(cx - 3, 1);
    glyph(cx + 3, 1);
  } else if (style & 0x80) {
    glyph(cx - 3, -1);
    glyph(cx + 3, -1);
  } else if (style & 0x20) {
    glyph(cx, -1);
  } else {
    glyph(cx, 1);
  }
}

// ------------------------------------------------------------------ spin button

CSGSpinButtonType::CSGSpinButtonType()
    : m_btnWidth(SM_CXVSCROLL),
      m_facePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE)),
      m_faceBrush(GetSysColor(COLOR_BTNFACE)) {}

int CSGSpinButtonType::GetEditArea(RECT* rect) {
  // The editor is narrowed to leave the button strip and its separator uncovered; returning 1
  // reports that the area changed.
  rect->right -= m_btnWidth + 1;
  return 1;
}

int CSGSpinButtonType::OnLeftClick(int col, long row, int updn, RECT* rect, POINT* point) {
  if (updn) {
    if (point->x <= rect->right - m_btnWidth) return 0;
    m_press.col = col;
    m_press.row = row;
    // A press at or below the midpoint hits the lower (down) half. For a rectangle from 0 to 20,
    // mid is 10, so y = 10 spins down.
    const int mid = rect->top + (rect->bottom - rect->top) / 2;
    if (point->y >= mid) {
      m_pressedButton = 2;
      m_lowerPressed = 1;
      m_press.rect = RECT{rect->right - m_btnWidth, mid, rect->right, rect->bottom};
      // The step is reported on the press, not on the release; one press gives one step.
      m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_SPIN_DOWN, 0);
    } else {
      m_pressedButton = 1;
      m_upperPressed = 1;
      m_press.rect = RECT{rect->right - m_btnWidth, rect->top, rect->right, mid};
      m_ctrl->OnCellTypeNotify(m_ID, col, row, SGN_SPIN_UP, 0);
    }
    m_ctrl->RedrawCell(col, row);
    return 1;
  }
  // Returns 1 only if a half was drawn pressed, so only that case needs a repaint.
  const bool any = m_lowerPressed || m_upperPressed;
  m_lowerPressed = m_upperPressed = 0;
  m_pressedButton = 0;  // the press is over: no later drag presses it again
  if (!any) return 0;
  m_ctrl->RedrawCell(col, row);
  return 1;
}

// Each click of a double-click steps once.
int CSGSpinButtonType::OnDoubleClick(int col, long row, RECT* rect, POINT* point) {
  return OnLeftClick(col, row, 1, rect, point);
}

int CSGSpinButtonType::OnMouseMove(int col, long row, POINT* point, UINT flags) {
  const bool any = m_lowerPressed || m_upperPressed;
  // While the button is held over the half that went down, that half is drawn pressed again.
  // Leaving it, or releasing, draws both halves up. The return is always 0.
  if ((flags & MK_LBUTTON) && m_press.Owns(col, row) && Inside(m_press.rect, *point)) {
    if (!any && m_pressedButton) {
      (m_pressedButton == 2 ? m_lowerPressed : m_upperPressed) = 1;
      m_ctrl->RedrawCell(col, row);
    }
  } else if (any) {
    m_lowerPressed = m_upperPressed = 0;
    m_ctrl->RedrawCell(col, row);
  }
  return 0;
}

void CSGSpinButtonType::OnDraw(CDC* dc, RECT* rect, int col, long row, CSGCell* cell, int selected,
                               int current) {
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  const int mid = in.top + (in.bottom - in.top) / 2;
  const int left = in.right - m_btnWidth;
  const RECT halves[2] = {{left, in.top, in.right, mid}, {left, mid, in.right, in.bottom}};
  const int pressed[2] = {m_upperPressed, m_lowerPressed};
  for (int k = 0; k < 2; ++k) {
    RECT inside = Frame(this, dc, halves[k], !(pressed[k] && current));
    dc->FillRect(inside, m_faceBrush);
    // The triangles are drawn only when the inner height exceeds 9 pixels, enough for two 3-row
    // glyphs.
    if (in.bottom - in.top > 9) {
      dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
      const int x0 = left + (m_btnWidth - 5) / 2;
      const int y0 = halves[k].top + (halves[k].bottom - halves[k].top - 3) / 2;
      sgtypes::Triangle(dc, x0, y0, k == 1);
    }
  }
  dc->SelectObject(m_facePen);
  Line(dc, left - 1, in.top, left - 1, in.bottom);
  RECT text = in;
  text.right -= m_btnWidth + 1;
  if (text.right > text.left) DrawText(dc, &text, 0, col, row, cell, selected, current);
}

// ------------------------------------------------------------------ slider

CSGSliderType::CSGSliderType()
    : m_lightPen(PS_SOLID, 1, RGB(200, 200, 200)), m_darkPen(PS_SOLID, 1, RGB(100, 100, 100)) {
  m_canTextEdit = 0;
}

// The value comes from the cell's text, clamped to 0..100. Null or non-numeric text gives 0, "150"
// gives 100, "-5" gives 0.
int CSGSliderType::ValueOf(const CSGCell& cell) {
  const char* t = cell.GetText();
  if (!t) return 0;
  return static_cast<int>(std::clamp<long>(std::atol(t), 0, 100));
}

namespace {

// The thumb's left edge for the inner rectangle and the value.
int ThumbX(const RECT& in, int value) {
  // Six pixels are kept for the thumb, so 0 puts it at in.left and 100 at in.right - 6. With a
  // 106-pixel inner width, 50 gives left + 50.
  const int w = in.right - in.left - 6;
  return in.left + w * value / 100;
}

}  // namespace

int CSGSliderType::OnLeftClick(int col, long row, int updn, RECT* rect, POINT* point) {
  // Every click first ends a drag, so the release ends it wherever it lands.
  m_dragging = 0;  // a release ends the drag: a later drag from another cell moves nothing
  CSGCell cell;
  m_ctrl->GetCellWithDefaults(col, row, &cell);
  const RECT in = sgtypes::InnerRect(this, *rect, &cell);
  const int x = ThumbX(in, ValueOf(cell));
  // The thumb is hit from x through x + 6.
  if (point->x > x - 1 && point->x < x + 7) {
    m_dragging = updn ? 1 : 0;
    m_dragCol = col;
    m_dragRow = row;
    return 1;
  }
  return 0;
}

// Only a held drag in the cell where it started changes the value.
int CSGSliderType::OnMouseMove(int col, long row, POINT* point, UINT flags) {
  if (!(flags & MK_LBUTTON) || !m_dragging) return 0;
  if (col != m_dragCol || row != m_dragRow) return 0;
  RECT r{};
  m_ctrl->GetCellRect(col, row, &r);
  CSGCell cell;
  m_ctrl->GetCell(col, row, &cell);
  const int width = r.right - r.left;
  // A cell no wider than the thumb strip is consumed without changing anything.
  if (width <= 6) return 1;
  const long dist = std::max<long>(0, point->x - r.left - 3);
  // Uses the cell's full rectangle, not the inner one. With width 106 and the pointer at left +
  // 53, dist is 50 and the value is 50 * 100 / 100 = 50.
  const int value = static_cast<int>(std::clamp<long>(dist * 100 / (width - 6), 0, 100));
  if (value != static_cast<int>(cell.GetNumber())) {
    cell.SetNumber(value);
    m_ctrl->SetCell(col, row, &cell);
    m_ctrl->RedrawCell(col, row);
  }
  return 1;
}

void CSGSliderType::OnDraw(CDC* dc, RECT* rect, int /*col*/, long /*row*/, CSGCell* cell,
                           int /*selected*/, int /*current*/) {
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  dc->FillSolidRect(in, cell->GetBackColor());
  // Under 7 pixels of travel, only the background is drawn.
  if (in.right - in.left - 6 < 7) return;
  const int y = in.top + (in.bottom - in.top) / 2;
  const plat::CPen black = plat::CPen::Stock(BLACK_PEN);
  const plat::CPen white(PS_SOLID, 1, RGB(255, 255, 255));
  dc->SelectObject(black);
  // The groove is a dark line between two black ones, centred vertically.
  Line(dc, in.left + 1, y - 1, in.right, y - 1);
  Line(dc, in.left + 1, y + 1, in.right, y + 1);
  dc->SelectObject(m_darkPen);
  Line(dc, in.left + 1, y, in.right, y);
  const int x = ThumbX(in, ValueOf(*cell));
  const int t = in.top, b = in.bottom;
  dc->SelectObject(black);
  // The thumb is a black outline from x + 1 to x + 6, with a white top-left edge, a dark
  // bottom-right edge and a light inner line.
  const POINT outline[5] = {
      {x + 6, t + 2}, {x + 1, t + 2}, {x + 1, b - 2}, {x + 6, b - 2}, {x + 6, t + 2}};
  dc->Polyline(outline, 5);
  dc->SelectObject(white);
  const POINT lit[3] = {{x + 5, t + 3}, {x + 2, t + 3}, {x + 2, b - 3}};
  dc->Polyline(lit, 3);
  dc->SelectObject(m_darkPen);
  const POINT shade[3] = {{x + 2, b - 3}, {x + 5, b - 3}, {x + 5, t + 3}};
  dc->Polyline(shade, 3);
  dc->SelectObject(m_lightPen);
  const POINT inner[5] = {
      {x + 4, t + 4}, {x + 3, t + 4}, {x + 3, b - 4}, {x + 4, b - 4}, {x + 4, t + 4}};
  dc->Polyline(inner, 5);
}

// ------------------------------------------------------------------ drop list

CSGDropListType::CSGDropListType()
    : m_btnWidth(SM_CXVSCROLL),
      m_facePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE)),
      m_faceBrush(GetSysColor(COLOR_BTNFACE)) {
  m_canOverlap = 0;
  // The list box is owned here and reused by every ShowList call.
  m_listBox = std::make_unique<CSGLstBox>();
}

CSGDropListType::~CSGDropListType() = default;

const unsigned char* CSGDropListType::GetTypeId() {
  static const unsigned char id[16] = {0x5d, 0x1a, 0x42, 0x70, 0x9b, 0x3e, 0x4c, 0x21,
                                       0x8f, 0x06, 0xa4, 0x11, 0x2c, 0x77, 0xe0, 0x03};
  return id;
}

int CSGDropListType::GetEditArea(RECT* rect) {
  rect->right -= m_btnWidth + 1;
  return 1;
}

// A release only undoes the pressed look of the button. m_listCol is -1 when no list is open, the
// column of the cell whose list is open, or -2 just after the list closed. This file never stores
// -2; the list box writes it through the pointers ShowList hands it.
int CSGDropListType::OnLeftClick(int col, long row, int updn, RECT* rect, POINT* point) {
  if (!updn) {
    if (!m_pressed) return 0;
    m_pressed = 0;
    m_ctrl->RedrawCell(col, row);
    return 1;
  }
  // A list closed a while ago (Escape, a click on another window) no longer holds back
  // the next click: only the click that closed it is not one to open it again.
  if (m_listCol == -2 && std::chrono::steady_clock::now() - m_closedAt >
                             std::chrono::milliseconds(kJustClosedMs))
    m_listCol = m_listRow = -1;
  if (point->x > rect->right - m_btnWidth) {
    // Opens unless this cell's list is already open or one has just closed, so a click on an open
    // list's button closes it instead.
    if (!(col == m_listCol && row == m_listRow) && m_listCol != -2) {
      m_buttonRect = RECT{rect->right - m_btnWidth, rect->top, rect->right, rect->bottom};
      m_pressed = 1;
      m_listCol = col;
      m_listRow = row;
      m_ctrl->RedrawCell(col, row);
      ShowList();
      return 1;
    }
    // Closed first: a list that loses the focus marks itself as just closed.
    if (m_listBox->IsWindow()) m_listBox->Close();
    m_listCol = -1;
    m_listRow = -1;
    return 0;
  }
  // A click outside the button clears the just-closed mark at once.
  if (m_listCol == -2) m_listCol = m_listRow = -1;
  return 0;
}

int CSGDropListType::OnDoubleClick(int col, long row, RECT* rect, POINT* point) {
  if (point->x > rect->right - m_btnWidth) return OnLeftClick(col, row, 1, rect, point);
  return 0;
}

int CSGDropListType::OnKeyDown(int /*col*/, long /*row*/, UINT* vcKey) {
  // With no grid window, Ctrl counts as not held.
  const bool ctrlDown = m_ctrl->m_CUGGrid && m_ctrl->m_CUGGrid->IsKeyDown(VK_CONTROL);
  if (*vcKey == VK_RETURN || (*vcKey == VK_DOWN && ctrlDown)) {
    ShowList();
    *vcKey = 0;
    return 1;
  }
  return 0;
}

int CSGDropListType::OnCharDown(int /*col*/, long /*row*/, UINT* vcKey) {
  // Consumes character codes 13 and 40 so the grid's own character handling does not see them.
  return *vcKey == 13 || *vcKey == 40 ? 1 : 0;
}

int CSGDropListType::OnMouseMove(int col, long row, POINT* point, UINT flags) {
  // Without the left button held, the move is consumed; with it held, the pressed look follows the
  // pointer over the button rectangle.
  if (!(flags & MK_LBUTTON)) return 1;
  const int inside = Inside(m_buttonRect, *point) ? 1 : 0;
  if (inside != m_pressed) {
    m_pressed = inside;
    m_ctrl->RedrawCell(col, row);
  }
  return 0;
}

void CSGDropListType::OnCellFocusLost(int /*col*/, long /*row*/, CSGCell* /*cell*/) {
  // Forgets which cell's list was open, so the next click on the button opens it again.
  m_listCol = -1;
  m_listRow = -1;
}

int CSGDropListType::ShowList() {
  // An active list is left as it is and returns 1; opening one returns 0.
  if (m_listBox->m_active) return 1;
  m_listCol = m_ctrl->GetCurrentColumn();
  m_listRow = m_ctrl->GetCurrentRow();
  CSGCell cell;
  m_ctrl->GetCellWithDefaults(m_listCol, m_listRow, &cell);
  std::vector<std::string> entries;
  const std::string label = cell.GetLabel() ? cell.GetLabel() : "";
  for (std::size_t start = 0, end; (end = label.find('\n', start)) != std::string::npos;
       start = end + 1)
    entries.push_back(label.substr(start, end - start));
  // The entry vector's address goes to the handler before the list is sized and filled, so a
  // handler can change the entries shown.
  m_ctrl->OnCellTypeNotify(m_ID, m_listCol, m_listRow, SGN_DROPLIST_OPENING, Param(&entries));

  const plat::CFont* font = cell.GetFont() ? cell.GetFont() : m_ctrl->GetGridInfo()->m_defFont;
  int entryHeight = 12;
  // An entry is the font height high, or 12 without a font. At most 15 entries set the height: (n
  // + 1) * height + 2, so 3 entries at 16 pixels give 66.
  if (font) entryHeight = std::abs(static_cast<int>(font->GetLogFont().lfHeight));
  const long n = std::min<long>(static_cast<long>(entries.size()), 15);
  RECT r{};
  m_ctrl->GetCellRect(m_listCol, m_listRow, &r);
  const RECT cellRect = r;
  r.left += 10;
  r.right += 10;
  r.top = cellRect.bottom;
  r.bottom = r.top + (n + 1) * entryHeight + 2;
  const RECT client = m_ctrl->m_CUGGrid->GetClientRect();
  // A list running past the client bottom moves up by the overflow, but never above the top. For
  // client bottom 300 and a list from 260 to 326, it moves up 26 to 234..300. The right edge is
  // handled the same way.
  if (r.bottom > client.bottom) {
    const LONG d = std::min(r.bottom - client.bottom, r.top);
    r.top -= d;
    r.bottom -= d;
  }
  if (r.right > client.right) {
    const LONG d = std::min(r.right - client.right, r.left);
    r.left -= d;
    r.right -= d;
  }
  CSGLstBox& box = *m_listBox;
  box.m_ctrl = m_ctrl;
  box.m_typeIndex = m_ID;
  // The window is recreated on each opening; it is created only when the grid window has a system.
  if (box.IsWindow()) box.DestroyWnd();
  if (m_ctrl->m_CUGGrid->System())
    box.CreateWnd(*m_ctrl->m_CUGGrid->System(), SGWindowKind::ListBox, m_ctrl->m_CUGGrid->Port(),
                  nullptr, r, SG_ID_EDIT);
  box.m_font = font;
  box.m_rect = r;
  box.m_items = entries;
  // The list opens at the cell's present choice.
  const std::string current = cell.GetText() ? cell.GetText() : "";
  const auto found = std::find(entries.begin(), entries.end(), current);
  // Opens at the first entry equal to the cell's text, or -1 when none matches.
  box.m_curSel = found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
  // The box shares this type's open-list state, so it can mark the list as closed and record when.
  box.m_listCol = &m_listCol;
  box.m_listRow = &m_listRow;
  box.m_closedAt = &m_closedAt;
  if (box.Port()) {
    box.Port()->SetFont(font);
    box.MoveWindow(r);
    box.Port()->SetItems(entries);
    box.Port()->SetCurSel(box.m_curSel);
    box.Port()->ShowWindow(true);
  }
  box.SetFocus();
  // The button is drawn raised again while the list is open.
  m_pressed = 0;
  m_ctrl->RedrawCell(m_listCol, m_listRow);
  return 0;
}

void CSGDropListType::OnDraw(CDC* dc, RECT* rect, int col, long row, CSGCell* cell, int selected,
                             int current) {
  // With style 0x200, the button is shown only in the current cell; other cells draw as plain
  // cells.
  if ((cell->GetCellTypeStyle() & 0x200) && !current) {
    CSGCellType::OnDraw(dc, rect, col, row, cell, selected, current);
    return;
  }
  RECT in = *rect;
  DrawBorder(dc, rect, &in, cell);
  RECT btn{in.right - m_btnWidth, in.top, in.right, in.bottom};
  RECT inside = Frame(this, dc, btn, !(m_pressed && current));
  dc->FillRect(inside, m_faceBrush);
  dc->SelectObject(m_facePen);
  Line(dc, btn.left - 1, in.top, btn.left - 1, in.bottom);
  dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
  // A down-pointing triangle, centred in the button.
  sgtypes::Triangle(dc, btn.left + (m_btnWidth - 5) / 2, in.top + (in.bottom - in.top - 3) / 2,
                    true);
  RECT text = in;
  text.right -= m_btnWidth + 1;
  if (text.right > text.left) DrawText(dc, &text, 0, col, row, cell, selected, current);
}

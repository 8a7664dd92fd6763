/*
 * Draws a strip of sheet tabs beside a pair of arrow buttons, and turns clicks, drags and arrow
 * presses on it into tab choices, scrolling and resizing. Tabs live in parallel arrays (label, id,
 * width, colours) that AddTab fills. Their x positions are never stored: HitTab, OnPaint and
 * OnLButtonDown each rebuild them from m_scrollWidth minus m_tabOffset plus the widths before each
 * tab. AddTab and OnSize keep m_maxTabOffset current through RecalcScrollLimit, which bounds the
 * arrow and click scrolling. A press on the right-hand grip captures the mouse, and later moves
 * then set the grid's tab-area width.
 */
#include "wincomp/grid/SGTab.h"

#include <algorithm>

#include "platform/RecordingDc.h"
#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGGridInfo.h"

using namespace sgw;
using plat::CDC;

// Only the scroll code reaches the strip; the thumb position is dropped, so only line steps move
// the tabs.
void CSGTabArrows::OnScroll(UINT code, UINT /*pos*/) { m_tab->OnArrowScroll(code); }

CSGTab::CSGTab() : m_scrollWidth(2 * SM_CXHSCROLL) {
  m_font.CreateFont(14, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  // The arrow child calls back through this pointer, so it must be set before the arrows are
  // created in OnCreate.
  m_scroll.m_tab = this;
}

int CSGTab::ClientWidth() const {
  RECT r = GetClientRect();
  return r.right - r.left;
}

// Measures in the tab font. Before the strip has a window, a recording DC stands in, which lets
// AddTab work on an uncreated strip.
int CSGTab::MeasureLabel(const std::string& label) {
  int w = 0;
  auto measure = [&](CDC& dc) {
    plat::CFont old = dc.SelectObject(m_font);
    w = dc.GetTextExtent(label).cx;
    dc.SelectObject(old);
  };
  if (IsWindow()) {
    Draw(measure);
  } else {
    plat::RecordingDc dc;
    measure(dc);
  }
  return w;
}

int CSGTab::AddTab(const char* label, long id) {
  // Returns 1 when the arrays are full and 0 on success; a null label is stored as empty.
  if (m_tabCount >= SG_MAX_TABS) return 1;
  const int i = m_tabCount;
  m_tabLabels[i] = label ? label : "";
  m_tabIds[i] = id;
  // For example, with text 10 pixels per character, "abcd" gives 40 + 10 = 50.
  m_tabWidths[i] = MeasureLabel(m_tabLabels[i]) + 10;
  m_tabTextColors[i] = GetSysColor(COLOR_WINDOWTEXT);
  m_tabBackColors[i] = GetSysColor(COLOR_BTNFACE);
  ++m_tabCount;
  RecalcScrollLimit();
  return 0;
}

void CSGTab::Update() {
  Invalidate();
  UpdateWindow();
}

// With no tabs the old limit stays. For example, 32 arrow pixels plus six tabs of 50 against a
// 150-wide client gives d = 182, so the limit is 202; when the tabs fit (d < 1) the limit is 0.
void CSGTab::RecalcScrollLimit() {
  if (m_tabCount == 0) return;
  long s = 0;
  for (int i = 0; i < m_tabCount; ++i) s += m_tabWidths[i];
  const long d = m_scrollWidth - ClientWidth() + s;
  m_maxTabOffset = d >= 1 ? static_cast<int>(d + 20) : 0;
}

// Each tab matches up to 2 pixels past its right edge, and earlier tabs are tested first, so the
// first pixels of a tab go to its left neighbour. With 32 arrow pixels, no offset and widths of
// 50, x = 84 is tab 0. Returns -1 left of the tabs or past the last one.
int CSGTab::HitTab(int px) const {
  int x = m_scrollWidth - m_tabOffset;
  for (int i = 0; i < m_tabCount; ++i) {
    const int r = x + m_tabWidths[i];
    if (px >= x && px <= r + 2) return i;
    x = r;
  }
  return -1;
}

void CSGTab::OnCreate() {
  RECT r = GetClientRect();
  m_scroll.CreateWnd(*System(), SGWindowKind::TabArrows, Port(), nullptr,
                     RECT{0, 0, m_scrollWidth, r.bottom}, 100);
}

void CSGTab::OnSize(int /*cx*/, int cy) {
  // Starts one pixel down, below the border line drawn across the top, and is never less than 1
  // pixel tall.
  m_scroll.MoveWindow(RECT{0, 1, m_scrollWidth, std::max(1, cy)});
  RecalcScrollLimit();
}

// SaveDC and RestoreDC undo every font, brush and pen chosen below.
void CSGTab::OnPaint(CDC* dc) {
  const RECT client = GetClientRect();
  const int t = client.top, b = client.bottom - 1;
  const int A = m_scrollWidth;
  const int saved = dc->SaveDC();
  dc->SelectObject(m_font);
  dc->SetBkColor(GetSysColor(COLOR_BTNFACE));
  dc->ExtTextOut(0, 0, ETO_OPAQUE, &client, "");
  const COLORREF white = RGB(255, 255, 255);
  auto drawTab = [&](int i, int x, bool current) {
    const int r = x + m_tabWidths[i];
    const COLORREF back = current ? white : m_tabBackColors[i];
    dc->SelectObject(plat::CBrush(back));
    dc->SetBkColor(back);
    // The top edge runs to r + 9, so each tab overlaps the next one's start by 9 pixels.
    POINT pts[4] = {{x, t}, {x + 7, b}, {r + 2, b}, {r + 9, t}};
    dc->Polygon(pts, 4);
    if (current) {
      // A white line replaces the top border, so the current tab shows no edge there.
      dc->SelectObject(plat::CPen(PS_SOLID, 1, white));
      dc->MoveTo(x + 1, t);
      dc->LineTo(r + 9, t);
      dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
    }
    dc->SetTextColor(m_tabTextColors[i]);
    dc->TextOut(x + 10, t + 1, m_tabLabels[i]);
  };
  int x = A - m_tabOffset;
  int currentX = 0;
  for (int i = 0; i < m_tabCount; ++i) {
    if (i == m_currentTab) currentX = x;
    drawTab(i, x, i == m_currentTab);
    x += m_tabWidths[i];
  }
  // The current tab is drawn a second time so that its neighbours, drawn after it, do not cover
  // its overlap.
  if (m_currentTab < m_tabCount) drawTab(m_currentTab, currentX, true);
  const int w = client.right;
  const COLORREF grip[6] = {RGB(0, 0, 0),
                            GetSysColor(COLOR_BTNSHADOW),
                            GetSysColor(COLOR_BTNFACE),
                            GetSysColor(COLOR_BTNFACE),
                            white,
                            GetSysColor(COLOR_BTNFACE)};
  // Six 1-pixel columns at the right edge form the grip; OnMouseMove's 7-pixel zone covers them.
  for (int k = 0; k < 6; ++k) {
    dc->SelectObject(plat::CPen(PS_SOLID, 1, grip[k]));
    dc->MoveTo(w - 1 - k, 0);
    dc->LineTo(w - 1 - k, client.bottom);
  }
  dc->SelectObject(plat::CPen::Stock(BLACK_PEN));
  dc->MoveTo(0, t);
  dc->LineTo(A + 1, t);
  dc->RestoreDC(saved);
  m_scroll.Invalidate();
}

void CSGTab::OnLButtonDown(UINT /*flags*/, POINT p) {
  // The grip takes precedence over any tab; capture keeps moves arriving while the drag leaves the
  // strip.
  if (m_resizeReady) {
    SetCapture();
    m_resizeInProgress = 1;
    return;
  }
  const int i = HitTab(p.x);
  if (i < 0) return;
  // The edit ends in its own sheet before the tab is taken; while it goes on, the press
  // is dropped and the tab strip stays as it is.
  if (m_ctrl->EndEditHere()) return;
  int x = m_scrollWidth - m_tabOffset;
  for (int k = 0; k < i; ++k) x += m_tabWidths[k];
  const int r = x + m_tabWidths[i];
  m_currentTab = i;
  // Scrolls back until the left edge sits 5 pixels clear of the arrows, never below an offset of
  // 0.
  if (x - 5 < m_scrollWidth) m_tabOffset = std::max(0, m_tabOffset - (m_scrollWidth - (x - 5)));
  const int w = ClientWidth();
  // Brings the right edge to 19 pixels inside the client, capped at m_maxTabOffset.
  if (r + 19 > w) m_tabOffset = std::min(m_maxTabOffset, m_tabOffset + (r + 19 - w));
  Invalidate();
  m_ctrl->OnSheetTabClicked(m_tabIds[i]);
  UpdateWindow();
}

void CSGTab::OnRButtonDown(UINT /*flags*/, POINT p) {
  // The hit index can be -1 when the press is on no tab.
  if (!m_GI->m_menuEnabled) return;
  const int i = HitTab(p.x);
  POINT sp = ClientToScreen(p);
  m_ctrl->OpenPopupMenu(i, 0, SG_SECTION_TAB, &sp);
}

void CSGTab::OnArrowScroll(UINT code) {
  // Steps of 5: an offset of 3 goes to 0. A right step happens only while a full step stays below
  // the limit, so the offset never passes m_maxTabOffset.
  if (code == SB_LINELEFT && m_tabOffset >= 1) {
    m_tabOffset = std::max(0, m_tabOffset - 5);
    Invalidate();
  } else if (code == SB_LINERIGHT && m_tabOffset < m_maxTabOffset - 5) {
    m_tabOffset += 5;
    Invalidate();
  }
  UpdateWindow();
}

void CSGTab::OnMouseMove(UINT /*flags*/, POINT p) {
  if (m_resizeInProgress) {
    const RECT gc = m_ctrl->GetClientRect();
    // Clamped between 5 and the control's width less 15; a drag to x = 2 gives 5.
    m_GI->m_tabWidth = std::max(5, std::min<int>(p.x, gc.right - gc.left - 15));
    // The flag is raised only for the length of this layout.
    m_ctrl->m_tabSizing = 1;
    m_ctrl->LayoutChildren();
    m_ctrl->m_tabSizing = 0;
    return;
  }
  // Ready over the last 6 pixels: at width 150, x from 144 on.
  m_resizeReady = p.x > ClientWidth() - 7 ? 1 : 0;
}

int CSGTab::OnSetCursor() {
  SetCursor(m_resizeReady ? m_GI->m_WEResizeCursor : IDC_ARROW);
  return TRUE;
}

void CSGTab::OnLButtonUp(UINT /*flags*/, POINT /*p*/) {
  // Released on every button-up, whether or not a resize ran.
  ReleaseCapture();
  m_resizeInProgress = 0;
}

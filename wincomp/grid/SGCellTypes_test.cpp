// The control-like cell types driven through the cell area's mouse and key messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/RecordingDc.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGTestGrid.h"

using namespace sgw;
using plat::DcOpKind;

namespace {

// Records every code that reaches OnCellTypeNotify, and its row, in arrival order, so a test can
// compare the whole sequence one gesture produced. Two switches shape the answers: emptyList
// clears the choices the owner receives with SGN_DROPLIST_OPENING, and vetoSelected refuses
// SGN_DROPLIST_SELECTED.
struct TypeGrid : SGTestGrid {
  std::vector<long> codes;
  std::vector<long> rows;  // the row each code came for
  bool vetoSelected = false;
  bool emptyList = false;
  int OnCellTypeNotify(long, int, long row, long code, long param) override {
    codes.push_back(code);
    rows.push_back(row);
    // For the opening code, param carries the address of the choice list that is about to be
    // shown, so clearing it here is what leaves the list empty.
    if (code == SGN_DROPLIST_OPENING && emptyList)
      reinterpret_cast<std::vector<std::string>*>(param)->clear();
    // A zero answer refuses the choice, so the cell keeps its old text; every other code is
    // answered TRUE.
    if (code == SGN_DROPLIST_SELECTED) return !vetoSelected;
    return TRUE;
  }
};

// 400 x 300, 5 columns of 75, 12 rows of 20. Cell (c, r) spans x 75c..75c+75,
// y 20r..20r+20 in the cell area.
struct Types {
  SGHeadlessSystem system;
  TypeGrid grid;
  CSGButtonType button;
  CSGEllipsisType ellipsis;
  CSGSpinButtonType spin;
  CSGSliderType slider;
  CSGRadioType radio;
  int buttonIdx, ellipsisIdx, spinIdx, sliderIdx, radioIdx;
  // CSGCtrl's constructor has already registered its four built-in types in the order default,
  // drop list, check box, arrow. That is why the tests below use index 1 for the drop list and 2
  // for the check box, and why the five indexes kept here come after those four.
  Types() {
    grid.CreateGrid(0, RECT{0, 0, 400, 300}, system, nullptr, 1);
    grid.SetColumnCount(5);
    grid.SetRowCount(12);
    // Without a layout the cell area's size stays zero, and HitTestCellRect, which rejects any
    // point beyond m_gridWidth or m_gridHeight, would find no cell for the messages that Run
    // sends.
    grid.LayoutChildren();
    buttonIdx = grid.AddCellType(&button);
    ellipsisIdx = grid.AddCellType(&ellipsis);
    spinIdx = grid.AddCellType(&spin);
    sliderIdx = grid.AddCellType(&slider);
    radioIdx = grid.AddCellType(&radio);
  }
  // The cell area is the child window that receives the mouse and key messages, so Run drives it
  // directly rather than the outer control.
  CSGGrid& Cells() { return *grid.m_CUGGrid; }
  // Runs a sequence: 'P' press, 'M' move with the button held, 'R' release, 'D' double
  // click, 'E' Enter on the current cell; each at a point.
  std::vector<long> Run(const std::string& steps, const std::vector<POINT>& points) {
    // Both lists are cleared so the result holds only what this sequence produced; the rows stay
    // in grid.rows for the caller to check.
    grid.codes.clear();
    grid.rows.clear();
    for (size_t i = 0; i < steps.size(); ++i) {
      const POINT p = points[i];
      switch (steps[i]) {
        case 'P':
          Cells().OnLButtonDown(MK_LBUTTON, p);
          break;
        case 'M':
          Cells().OnMouseMove(MK_LBUTTON, p);
          break;
        case 'R':
          // The button-up message carries flags 0 because the left button is no longer held.
          Cells().OnLButtonUp(0, p);
          break;
        case 'D':
          Cells().OnLButtonDblClk(MK_LBUTTON, p);
          break;
        case 'E':
          // Enter goes to whichever cell is current, so the point given for this step is not used.
          Cells().OnKeyDown(VK_RETURN, 1, 0);
          break;
      }
    }
    return grid.codes;
  }
};

}  // namespace

TEST(SGCellTypes, PressSequencesSendTheirCodes) {
  struct Case {
    const char* name;
    int type;  // 0 button, 1 ellipsis, 2 spin
    std::string steps;
    std::vector<POINT> points;
    std::vector<long> codes;
    std::vector<long> rows;  // empty: not checked
  };
  // Columns are 75 wide and rows 20 high, so in (100, 30) is cell (1, 1), out (100, 70) is cell
  // (1, 3), and btnTop (y 23) and btnLow (y 37) fall in the upper and lower halves of row 1 near
  // its right edge at 150.
  const POINT in{100, 30}, out{100, 70};         // cell (1, 1); cell (1, 3)
  const POINT plain{250, 30};                    // cell (3, 1), a text cell
  const POINT btnTop{145, 23}, btnLow{145, 37};  // the buttons' area of cell (1, 1)
  const POINT otherBtn{145, 63};                 // the "..." of cell (1, 3)
  // Each case lists the codes it expects in order. Where rows are checked, every code comes for
  // row 1, even when the release happens over row 3 or over a text cell.
  const std::vector<Case> cases = {
      {"click", 0, "PR", {in, in}, {2, 3, 1}, {1, 1, 1}},
      // The release belongs to the button pressed, never to the one under the pointer.
      {"press, leave, release over another button", 0, "PMR", {in, out, out}, {2, 3}, {1, 1}},
      {"press, leave, release over a text cell", 0, "PMR", {in, plain, plain}, {2, 3}, {1, 1}},
      {"press, leave, come back, release", 0, "PMMR", {in, out, in, in}, {2, 3, 1}, {}},
      {"enter on a button", 0, "E", {in}, {1}, {}},
      // A drag that ends on a button (even one clicked just before) runs nothing.
      {"drag from a text cell onto a button", 0, "PMR", {plain, in, in}, {}, {}},
      {"click, then drag from a text cell onto it",
       0,
       "PRPMR",
       {in, in, plain, in, in},
       {2, 3, 1},
       {}},
      {"ellipsis left of its button", 1, "PR", {in, in}, {}, {}},
      {"ellipsis button", 1, "PR", {btnTop, btnTop}, {100}, {}},
      {"ellipsis button, left before release", 1, "PMR", {btnTop, in, in}, {}, {}},
      {"ellipsis clicked, then a drag onto its button",
       1,
       "PRPMR",
       {btnTop, btnTop, plain, btnTop, btnTop},
       {100},
       {}},
      {"ellipsis button, released on another one", 1, "PMR", {btnTop, otherBtn, otherBtn}, {}, {}},
      {"upper spin button", 2, "PR", {btnTop, btnTop}, {16}, {}},
      {"double click on the lower spin button",
       2,
       "PRDR",
       {btnLow, btnLow, btnLow, btnLow},
       {17, 17},
       {}},
  };
  for (const Case& k : cases) {
    Types t;
    // k.type selects which of the three registered types both test cells get.
    const int idx = k.type == 0 ? t.buttonIdx : k.type == 1 ? t.ellipsisIdx : t.spinIdx;
    // Cells (1, 1) and (1, 3) share one type, so out and otherBtn land on a second cell of the
    // same kind; this is what shows that a release belongs only to the cell where the press began.
    t.grid.SetCellType(1, 1, idx);
    t.grid.SetCellType(1, 3, idx);
    // Cell (1, 1) is made current so that the 'E' step acts on it.
    t.grid.GotoCell(1, 1);
    EXPECT_EQ(t.Run(k.steps, k.points), k.codes) << k.name;
    if (!k.rows.empty()) {
      EXPECT_EQ(t.grid.rows, k.rows) << k.name;
    }
  }
}

TEST(SGCellTypes, CheckBoxGeometryClicksAndSpace) {
  Types t;
  // This is the grid's own check box (index 2), not one of the types that Types registers.
  CSGCheckBoxType& box = t.grid.m_checkBoxType;
  // Cell (1, 1) spans 75..150 x 20..40: inside the grid lines 74 x 19, a 12-pixel box at
  // (78, 23) to (90, 35), edges included.
  const POINT inBox{84, 29}, corner{90, 35}, label{120, 29}, below{84, 69}, plain{250, 30};
  struct Case {
    const char* name;
    std::string steps;
    std::vector<POINT> points;
    const char* after;
  };
  const Case cases[] = {
      {"pressing does nothing", "P", {inBox}, ""},
      {"click in the box", "PR", {inBox, inBox}, "1.000000"},
      {"the box's far corner still counts", "PR", {corner, corner}, "1.000000"},
      {"released outside the box", "PMR", {inBox, label, label}, ""},
      {"released in another check box", "PMR", {inBox, below, below}, ""},
      {"pressed beside the box, released in it", "PMR", {label, inBox, inBox}, ""},
      {"drag from a text cell into the box", "PMR", {plain, inBox, inBox}, ""},
      {"clicked, then a drag into the box",
       "PRPMR",
       {inBox, inBox, plain, inBox, inBox},
       "1.000000"},
  };
  for (const Case& k : cases) {
    Types c;
    // Both cells become check boxes, so a release in (1, 3) happens over another box, not over
    // plain text.
    c.grid.SetCellType(1, 1, 2);
    c.grid.SetCellType(1, 3, 2);
    c.Run(k.steps, k.points);
    const char* text = c.grid.GetCellText(1, 1);
    // A cell that was never written may give no text at all, so nullptr is compared as "".
    EXPECT_STREQ(text ? text : "", k.after) << k.name;
    // Cell (1, 3) is never written, not even when the release happens inside its box.
    EXPECT_EQ(c.grid.GetCellText(1, 3), nullptr) << k.name;
  }
  t.grid.SetCellType(0, 0, 2);
  t.grid.GotoCell(0, 0);
  // The cell starts checked, so one space press toggles it to 0 and reports SGN_CHECK_CHANGED as
  // the last code.
  t.grid.SetCellText(0, 0, "1.000000");
  UINT space = 32;
  EXPECT_EQ(box.OnCharDown(0, 0, &space), 1);
  EXPECT_EQ(t.grid.GetCellNumber(0, 0), 0.0);
  EXPECT_EQ(t.grid.codes.back(), SGN_CHECK_CHANGED);

  // Below a 6-pixel box nothing but the strip and the label is drawn.
  for (int height : {12, 13}) {
    plat::RecordingDc dc;
    RECT r{0, 0, 100, height};
    CSGCell c;
    c.SetText("1");
    // The red back colour keeps the strip's fill from being counted; only a fill in COLOR_WINDOW,
    // the box's face, is counted.
    c.SetBackColor(RGB(255, 0, 0));
    box.OnDraw(&dc, &r, 0, 0, &c, 0, 0);
    int windowFills = 0;
    for (const auto* op : dc.OpsOf(DcOpKind::FillSolidRect))
      windowFills += op->color == GetSysColor(COLOR_WINDOW);
    // A 13-pixel cell gives exactly one window-coloured fill, and a 12-pixel cell gives none.
    EXPECT_EQ(windowFills, height >= 13 ? 1 : 0) << height;
  }
}

TEST(SGCellTypes, RadioChoices) {
  struct Case {
    const char* label;
    int number;
    int choices;
    int afterSpace;
  };
  // "a\nb\nc\n" has three choices, so space moves 2 on to 0 (wrapping) and 0 on to 1. "a\nb"
  // counts one choice, because "b" has no line feed, so space leaves 0 at 0.
  const Case cases[] = {{"a\nb\nc\n", 2, 3, 0}, {"a\nb\nc\n", 0, 3, 1}, {"a\nb", 0, 1, 0}};
  for (const Case& k : cases) {
    Types t;
    t.grid.SetCellType(2, 2, t.radioIdx);
    t.grid.SetCellLabel(2, 2, k.label);
    t.grid.SetCellNumber(2, 2, k.number);
    CSGCell cell;
    t.grid.GetCell(2, 2, &cell);
    EXPECT_EQ(CSGRadioType::ChoiceCount(cell), k.choices) << k.label;
    t.grid.GotoCell(2, 2);
    UINT space = 32;
    t.radio.OnCharDown(2, 2, &space);
    EXPECT_EQ(t.grid.GetCellNumber(2, 2), k.afterSpace) << k.label;
  }
}

TEST(SGCellTypes, SliderValueAndDrag) {
  struct Case {
    const char* text;
    int value;
  };
  // The text is read as an integer and limited to 0..100: "150" gives 100, "-5" gives 0, and empty
  // text gives 0.
  for (const Case& k : {Case{"150", 100}, Case{"-5", 0}, Case{"42", 42}, Case{"", 0}}) {
    CSGCell c;
    c.SetText(k.text);
    EXPECT_EQ(CSGSliderType::ValueOf(c), k.value) << k.text;
  }
  // Drawn at 100: the thumb's outline starts at left + (width - 6) + 6.
  Types t;
  plat::RecordingDc dc;
  RECT r{0, 0, 100, 20};
  CSGCell c;
  c.SetText("150");
  t.slider.OnDraw(&dc, &r, 0, 0, &c, 0, 0);
  const auto polys = dc.OpsOf(DcOpKind::Polyline);
  ASSERT_FALSE(polys.empty());
  EXPECT_EQ(polys[0]->points[0].x, 0 + (99 - 6) + 6);

  // Dragging the thumb to the cell's left edge stores 0.
  t.grid.SetCellType(1, 1, t.sliderIdx);
  t.grid.SetCellText(1, 1, "50");
  // The value is 50 in a column 74 pixels wide inside its grid line, so the thumb starts at 75 +
  // 68 * 50 / 100 = 109. The press at 111 lands on the thumb, and the drag to x 60 goes past the
  // cell's left edge.
  const int thumb = 75 + (74 - 6) * 50 / 100;
  t.Run("PMR", {{thumb + 2, 30}, {60, 30}, {60, 30}});
  EXPECT_EQ(t.grid.GetCellNumber(1, 1), 0.0);
}

TEST(SGCellTypes, DropList) {
  auto lines = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "item" + std::to_string(i) + "\n";
    return s;
  };
  struct Case {
    int lines;
    long row;
    int height;
    bool above;
  };
  // Three items give a list 4 * 12 + 2 = 50 high. Twenty items are capped at 16 * 12 + 2 = 194. On
  // row 11, the last row, the list opens above the cell, so its bottom meets the cell area's
  // bottom.
  for (const Case& k : {Case{3, 1, 4 * 12 + 2, false}, Case{20, 1, 16 * 12 + 2, false},
                        Case{3, 11, 4 * 12 + 2, true}}) {
    Types t;
    t.grid.SetCellType(1, k.row, 1);
    t.grid.SetCellLabel(1, k.row, lines(k.lines).c_str());
    t.grid.GotoCell(1, k.row);
    t.grid.codes.clear();
    UINT enter = VK_RETURN;
    // Enter opens the list and is consumed: the key code comes back as 0.
    t.grid.m_dropListType.OnKeyDown(1, k.row, &enter);
    EXPECT_EQ(enter, 0u);
    CSGLstBox& box = *t.grid.m_dropListType.m_listBox;
    ASSERT_TRUE(box.IsWindow());
    EXPECT_TRUE(box.HasFocus());
    // Opening sends only the opening code; nothing is selected yet.
    EXPECT_EQ(t.grid.codes, std::vector<long>({SGN_DROPLIST_OPENING}));
    EXPECT_EQ(box.m_items.size(), static_cast<size_t>(k.lines));
    const RECT r = SGHeadlessSystem::PortOf(box)->WindowRect();
    EXPECT_EQ(r.bottom - r.top, k.height) << k.lines;
    // The list's left edge is expected 10 pixels right of column 1's left edge at 75.
    EXPECT_EQ(r.left, 75 + 10);
    const RECT client = t.Cells().GetClientRect();
    if (k.above)
      EXPECT_EQ(r.bottom, client.bottom);
    else
      EXPECT_EQ(r.top, 20 * (k.row + 1));
  }
  // A choice, a refused choice, Escape, and the button of an open list.
  for (int mode = 0; mode < 4; ++mode) {
    Types t;
    t.grid.SetCellType(1, 1, 1);
    t.grid.SetCellLabel(1, 1, "x\ny\n");
    t.grid.SetCellText(1, 1, "x");
    t.grid.GotoCell(1, 1);
    t.grid.vetoSelected = mode == 1;
    auto& type = t.grid.m_dropListType;
    if (mode == 3) {
      t.Run("PR", {{145, 30}, {145, 30}});  // opens
      ASSERT_TRUE(type.m_listBox->IsWindow());
      // The press takes the focus from the open list, which closes it; the same press on the
      // button must not open it again, so m_listCol stays -1.
      t.Run("P", {{145, 30}});  // the list loses the focus, then the button is pressed
      EXPECT_FALSE(type.m_listBox->IsWindow());
      EXPECT_EQ(type.m_listCol, -1);
      continue;
    }
    type.ShowList();
    CSGLstBox& box = *type.m_listBox;
    box.m_curSel = 1;
    box.OnKeyDown(mode == 2 ? VK_ESCAPE : VK_RETURN, 1, 0);
    EXPECT_FALSE(box.IsWindow()) << mode;
    EXPECT_STREQ(t.grid.GetCellText(1, 1), mode == 0 ? "y" : "x") << mode;
    // Only Escape leaves -2, the mark for "closed just now without a choice". A choice, even a
    // refused one, resets the mark to -1.
    EXPECT_EQ(type.m_listCol, mode == 2 ? -2 : -1) << mode;
    // In every mode the cell area gets the focus back once the list closes.
    EXPECT_TRUE(t.Cells().HasFocus());
  }
  // An owner that empties the choices gets an empty list.
  {
    Types t;
    t.grid.emptyList = true;
    t.grid.SetCellType(1, 1, 1);
    t.grid.SetCellLabel(1, 1, "x\ny\n");
    t.grid.GotoCell(1, 1);
    t.grid.m_dropListType.ShowList();
    EXPECT_TRUE(t.grid.m_dropListType.m_listBox->m_items.empty());
  }
  // Style 0x200: the button only on the current cell.
  {
    Types t;
    CSGCell c;
    c.SetText("x");
    c.SetCellTypeStyle(0x200);
    RECT r{0, 0, 100, 20};
    plat::RecordingDc plain, other, current;
    t.grid.m_defCellType.OnDraw(&plain, &r, 0, 0, &c, 0, 0);
    t.grid.m_dropListType.OnDraw(&other, &r, 0, 0, &c, 0, 0);
    t.grid.m_dropListType.OnDraw(&current, &r, 0, 0, &c, 0, 1);
    // Off the current cell, the drop list draws exactly as many operations as the plain type, so
    // no button is drawn. On the current cell, the button adds more than two line strokes.
    EXPECT_EQ(other.Ops().size(), plain.Ops().size());
    EXPECT_GT(current.OpsOf(DcOpKind::LineTo).size(), 2u);
  }
}

// The data sheet on the headless window system, with a real graph page that counts the
// tables handed to it: what the two sheets show, heading clicks, edits, and the popup
// menu's operations chosen by id as a user would choose them.
#include "app/KZ_GridData.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/DlgPars.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/ScriptedUi.h"
#include "views/graph/GraphView.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGHeadless.h"

namespace {

using plat::testing::Prompt;
using plat::testing::ScriptedUi;

// The graph page, counting every table handed to it.
class GraphSpy : public CGraphView {
 public:
  int sets = 0;
  void OnUpdate(plat::CView* sender, LONG hint, void* p) override {
    if (!sender && hint == HINT_GRAPH) ++sets;
    CGraphView::OnUpdate(sender, hint, p);
  }
};

// The sheet with the density dialog answered by the test.
class ScriptedSheet : public KZ_GridData {
 public:
  bool answerOk = true;
  int answerBins = 20;
  std::vector<std::pair<double, double>> asked;
  bool AskDensityBins(double lo, double hi, int* bins) override {
    asked.emplace_back(lo, hi);
    EXPECT_EQ(*bins, 20);
    *bins = answerBins;
    return answerOk;
  }
};

struct Col {
  std::vector<double> v;
  std::uint32_t role = 0;
  double min = 0, max = 0;  // equal: from the samples
  const char* title = "c";
};

void Fill(KZ_MultiVarObj& t, const std::vector<Col>& cols, int rows = 0) {
  int n = rows;
  for (const Col& c : cols) n = std::max<int>(n, static_cast<int>(c.v.size()));
  // Two spare columns for the operations that append one.
  t.SetSize(static_cast<int>(cols.size()) + 2, n);
  t.m_nColumns = static_cast<int>(cols.size());
  t.m_nRows = n;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    std::copy(cols[k].v.begin(), cols[k].v.end(), t.m_ppData[k]);
    t.m_Columns[k].SetAll(static_cast<int>(cols[k].v.size()), cols[k].min, cols[k].max,
                          cols[k].title, "u", cols[k].role);
  }
}

std::vector<double> Ramp(int n, double start = 0, double step = 1) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + step * i;
  return v;
}

struct Sheet {
  Sheet() {
    plat::testing::EnsureQtApp();
    grid.CreateGrid(0, RECT{0, 0, 900, 700}, system, nullptr, 1);
  }
  std::string Text(int col, long row) {
    const char* t = grid.GetCellText(col, row);
    return t ? t : "";
  }
  std::vector<std::string> Headings() {
    std::vector<std::string> h;
    for (int c = 0; c < grid.GetColumnCount(); ++c) h.push_back(Text(c, -1));
    return h;
  }
  std::vector<std::string> Menu(int col, long row, int section) {
    grid.OnPopupOpen(col, row, section);
    std::vector<std::string> texts;
    for (const SGMenuItem& m : grid.GetMenuItems())
      if (m.id) texts.push_back(m.text);
    return texts;
  }
  std::string ItemText(int col, long row, int section, UINT id) {
    grid.OnPopupOpen(col, row, section);
    for (const SGMenuItem& m : grid.GetMenuItems())
      if (m.id == id) return m.text;
    return "";
  }
  bool Offers(int col, long row, int section, UINT id) {
    grid.OnPopupOpen(col, row, section);
    for (const SGMenuItem& m : grid.GetMenuItems())
      if (m.id == id) return true;
    return false;
  }
  // Chooses an item of the popup menu at that place; the item must be offered there.
  void Choose(int col, long row, int section, UINT id) {
    system.menuAnswer = id;
    grid.OpenPopupMenu(col, row, section, nullptr);
    bool offered = false;
    for (const SGMenuItem& m : system.lastMenu) offered = offered || m.id == id;
    EXPECT_TRUE(offered) << "item " << id << " not offered at " << col << "," << row;
    system.menuAnswer = 0;
  }
  void Show(KZ_MultiVarObj& t) { grid.SetData(&t, &graph); }

  SGHeadlessSystem system;
  ScriptedSheet grid;
  GraphSpy graph;
};

// A number too wide for its column ends with "..." instead of reading as another value;
// a column fitted to its cells (as a double click on its heading's edge does) shows it whole.
TEST(KZ_GridData, ACutNumberEndsWithAnEllipsisAFittedColumnShowsIt) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{{1034.176804, 1.5}}});
  s.Show(t);
  ASSERT_EQ(s.Text(0, 4), "1034.176804");
  auto drawn = [&] {
    std::vector<std::string> texts;
    CSGCell cell;
    s.grid.GetCellWithDefaults(0, 4, &cell);
    RECT r;
    s.grid.GetCellRect(0, 4, &r);
    s.grid.m_CUGGrid->Port()->Draw([&](plat::CDC& dc) {
      auto& rec = dynamic_cast<plat::RecordingDc&>(dc);
      dc.SelectObject(*s.grid.GetGridInfo()->m_defFont);  // as the cell area paints
      s.grid.GetCellTypeByIndex(cell.GetCellType())->OnDraw(&dc, &r, 0, 4, &cell, 0, 0);
      for (const auto* op : rec.OpsOf(plat::DcOpKind::Text)) texts.push_back(op->text);
    });
    return texts;
  };
  s.grid.SetColumnWidth(0, 40);
  // The whole characters that fit before the "..." (no glyph cut at the clip edge).
  EXPECT_EQ(drawn(), (std::vector<std::string>{"1", "..."}));
  s.grid.BestFit(0, 0, 20, 1);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"1034.176804"}));
}

TEST(KZ_GridData, HeadingsNameRolesAndAClickCyclesThem) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X}, {Ramp(5), KZ_AXIS_Y}, {Ramp(5), KZ_AXIS_Y}, {Ramp(5)}});
  t.m_Columns[1].m_nColour = RGB(1, 2, 3);
  s.Show(t);
  EXPECT_EQ(s.Headings(), (std::vector<std::string>{"X:1", "Y:1", "Y:2", "3"}));
  EXPECT_EQ(s.grid.GetCellText(-1, -1), std::string("M"));
  CSGCell cell;
  const COLORREF want[] = {RGB(0, 0, 0), RGB(1, 2, 3), KZ_GridData::kHeadingPalette[1],
                           KZ_GridData::kPlainHeading};
  for (int c = 0; c < 4; ++c) {
    s.grid.GetCell(c, -1, &cell);
    EXPECT_EQ(cell.GetTextColor(), want[c]) << c;
  }

  const int before = s.graph.sets;
  s.grid.OnTopHeadingLeftClick(1, -1, 0, nullptr, nullptr, 0);  // button up: nothing
  EXPECT_EQ(s.Headings()[1], "Y:1");
  s.grid.OnTopHeadingLeftClick(1, -1, 1, nullptr, nullptr, 0);
  EXPECT_EQ(s.Headings(), (std::vector<std::string>{"X:1", "1", "Y:1", "3"}));
  EXPECT_EQ(s.graph.sets, before + 1);
  EXPECT_EQ(s.graph.GetData(), &t);
  // A plain column becomes Y while there is an X column, X when there is none.
  s.grid.OnTopHeadingLeftClick(3, -1, 1, nullptr, nullptr, 0);
  EXPECT_EQ(s.Headings()[3], "Y:2");
  s.grid.OnTopHeadingLeftClick(0, -1, 1, nullptr, nullptr, 0);
  s.grid.OnTopHeadingLeftClick(1, -1, 1, nullptr, nullptr, 0);
  EXPECT_EQ(s.Headings(), (std::vector<std::string>{"0", "X:1", "Y:1", "Y:2"}));

  // The selection flag stars the heading.
  s.Choose(2, -1, 2, KZ_GridData::kSelFlag);
  EXPECT_EQ(t.m_Columns[2].m_nRangeFilter, 1u);
  EXPECT_EQ(s.Headings()[2], "*Y:1");
  EXPECT_EQ(s.Menu(2, -1, 2)[0], "Set as X-axis");
}

// Columns without a row (a prediction in which every fit failed keeps its titles) have no
// range: their "min" and "max" cells stay empty instead of the stored defaults 0 and 1,
// while a column with rows shows its own.
TEST(KZ_GridData, EmptyColumnsShowNoRange) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X, 0, 0, "time"},
           {{}, KZ_AXIS_Y, 0, 1, "tc"},
           {{}, KZ_AXIS_Y, 0, 1, "m"}});
  s.Show(t);
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(0, 2), 0);
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(0, 3), 4);
  for (int c : {1, 2}) {
    EXPECT_EQ(s.Text(c, 0), c == 1 ? "tc" : "m");
    EXPECT_EQ(s.Text(c, 2), "") << c;
    EXPECT_EQ(s.Text(c, 3), "") << c;
    EXPECT_EQ(s.Text(c, 4), "") << c;
  }
}

TEST(KZ_GridData, RowsShowHeadsSamplesAndBlanksBeyond) {
  Sheet s;
  KZ_MultiVarObj big;
  Fill(big, {{Ramp(20), KZ_AXIS_X, 0, 0, "time"}, {Ramp(20, 0, 0.5), KZ_AXIS_Y}});
  s.Show(big);
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X, 0, 0, "time"}, {{2.5, 1e-7, 250, 3, 4}, KZ_AXIS_Y, 0, 250}});
  s.Show(t);
  EXPECT_EQ(s.grid.GetRowCount(), 50);
  EXPECT_EQ(s.Text(0, 0), "time");
  EXPECT_EQ(s.Text(1, 1), "u");
  EXPECT_EQ(s.Text(-1, 1), "Unit");
  EXPECT_EQ(s.Text(-1, 2), "min");
  EXPECT_EQ(s.Text(-1, 3), "max");
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 3), 250);
  EXPECT_EQ(s.Text(-1, 4), "0");
  EXPECT_EQ(s.Text(-1, 8), "4");
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 4), 2.5);
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 5), 1e-7);
  for (long r = 9; r < 50; ++r)
    for (int c = -1; c < 2; ++c) EXPECT_EQ(s.Text(c, r), "") << c << "," << r;

  // A table without columns is not shown: the previous one stays.
  KZ_MultiVarObj empty;
  s.Show(empty);
  EXPECT_EQ(s.grid.Table(0), &t);
  EXPECT_EQ(s.Text(0, 0), "time");

  // Wide and long tables are shown cut; the table itself is not.
  KZ_MultiVarObj wide;
  std::vector<Col> cols(101, Col{Ramp(1500)});
  Fill(wide, cols);
  s.Show(wide);
  EXPECT_EQ(s.grid.GetColumnCount(), 100);
  EXPECT_EQ(s.grid.GetRowCount(), 1010);
  EXPECT_EQ(s.Text(-1, 1003), "999");
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(99, 1003), 999);
  EXPECT_EQ(s.Text(0, 1004), "");
  EXPECT_EQ(wide.m_nColumns, 101);
  EXPECT_EQ(wide.m_Columns[0].m_nCount, 1500);
  // Its heading menu still works on the shown columns.
  s.Choose(99, -1, 2, KZ_GridData::kSetY);
  EXPECT_EQ(s.Headings()[99], "Y:1");
}

// Event numbers and times above 100000 show whole, as the values the table holds: the
// short form showed events 131000 to 131149 all as 1.31e+05. Magnitudes the fixed form
// cannot show keep the exponent.
TEST(KZ_GridData, NumbersShowAsTheValuesTheyHold) {
  const struct {
    double v;
    const char* shown;
  } cases[] = {{131000, "131000."},         {131149, "131149."},     {-131000, "-131000."},
               {99999, "99999."},           {123456.25, "123456.25"}, {86400.125, "86400.125"},
               {1e17, "1e+17"},             {2.5e-7, "2.5e-07"}};
  Sheet s;
  KZ_MultiVarObj t;
  std::vector<double> column;
  for (const auto& c : cases) column.push_back(c.v);
  Fill(t, {{column, KZ_AXIS_X, 0, 0, "AEno"}});
  s.Show(t);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].shown);
    EXPECT_EQ(KZ_GridData::NumberText(cases[i].v), cases[i].shown);
    const std::string cell = s.Text(0, static_cast<long>(i) + KZ_GridData::kHeadRows);
    EXPECT_EQ(cell, cases[i].shown);
    // Read back, the text is the value held (to the microsecond for a time).
    EXPECT_NEAR(std::stod(cell), cases[i].v, std::fabs(cases[i].v) * 1e-15 + 1e-7) << cell;
  }
}

TEST(KZ_GridData, EditsGoIntoTheTable) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X}, {Ramp(5, 10), KZ_AXIS_Y, 0, 20}});
  s.Show(t);
  EXPECT_EQ(s.grid.OnEditStart(1, 6, nullptr), 1);
  EXPECT_EQ(s.grid.OnEditStart(-1, 6, nullptr), 0);
  const int n = s.graph.sets;
  EXPECT_EQ(s.grid.OnEditFinish(1, 6, nullptr, "2.5", 0), 1);
  EXPECT_DOUBLE_EQ(t.m_ppData[1][2], 2.5);
  EXPECT_EQ(s.graph.sets, n);
  s.grid.OnEditFinish(1, 2, nullptr, "1", 0);  // minimum: no refresh
  EXPECT_DOUBLE_EQ(t.m_Columns[1].m_dMin, 1);
  EXPECT_EQ(s.graph.sets, n);
  s.grid.OnEditFinish(1, 3, nullptr, "30", 0);
  EXPECT_DOUBLE_EQ(t.m_Columns[1].m_dMax, 30);
  EXPECT_EQ(s.graph.sets, n + 1);
  s.grid.OnEditFinish(1, 0, nullptr, "Stress", 0);
  s.grid.OnEditFinish(1, 1, nullptr, "MPa", 0);
  EXPECT_EQ(t.m_Columns[1].m_strTitle, "Stress");
  EXPECT_EQ(t.m_Columns[1].m_strUnit, "MPa");
  EXPECT_EQ(s.graph.sets, n + 3);
  // Cancelled edits, rows past the data and columns past the table change nothing.
  s.grid.OnEditFinish(1, 4, nullptr, "99", 1);
  s.grid.OnEditFinish(1, 9, nullptr, "99", 0);
  s.grid.OnEditFinish(7, 4, nullptr, "99", 0);
  s.grid.OnEditFinish(1, 7, nullptr, "abc", 0);
  EXPECT_EQ(std::vector<double>(t.m_ppData[1], t.m_ppData[1] + 6),
            (std::vector<double>{10, 11, 2.5, 13, 14, 0}));
}

// An edit ended through the grid: the cell shows what the table holds afterwards. A text
// a cell does not take leaves the table and the cell's value as they were, and the status
// bar names the cell and says why.
TEST(KZ_GridData, AnEditTheTableDoesNotTakeLeavesTheCellShowingTheTable) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X}, {Ramp(5, 10), KZ_AXIS_Y, 0, 20, "Fc"}, {{}, 0, 0, 0, "e"}},
       5);
  s.Show(t);
  struct Case {
    int col;
    long row;
    const char* typed;
    const char* said;  // empty: taken
  };
  const Case cases[] = {
      {1, 7, "abc", "sample 3 of column 1 (Fc) takes a number, and \"abc\" is not one"},
      {1, 6, "1.5x", "takes a number, and \"1.5x\" is not one"},  // %f read 1.5 of it
      {1, 5, "", "sample 1 of column 1 (Fc) holds a number and cannot be left empty"},
      {1, 4, "1e999", "is not one"},
      {1, 2, "low", "the minimum of column 1 (Fc) takes a number"},
      {1, 12, "99", "sample 8 of column 1 (Fc) lies past the end of the column's 5 sample(s)"},
      {2, 2, "3", "the minimum of column 2 (e) belongs to a column without samples"},
      {1, 6, " 2.50 ", ""},
      {1, 3, "3e1", ""},
      {1, 0, "Stress", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row) + " \"" + c.typed + "\"");
    const std::vector<double> before(t.m_ppData[1], t.m_ppData[1] + 5);
    const double min = t.m_Columns[1].m_dMin, max = t.m_Columns[1].m_dMax;
    ScriptedUi ui;
    ASSERT_EQ(s.grid.StartEdit(c.col, c.row, 0), 0);
    EXPECT_EQ(s.grid.EditFinished(c.typed, 0, 0, 0, 0), 1);
    EXPECT_FALSE(s.grid.m_editInProgress);
    EXPECT_TRUE(ui.MessageTexts().empty());  // no box: the typing goes on
    const std::string pane = ui.PaneTexts().empty() ? "" : ui.PaneTexts().back().text;
    if (*c.said) {
      EXPECT_NE(pane.find("Not taken: "), std::string::npos) << pane;
      EXPECT_NE(pane.find(c.said), std::string::npos) << pane;
      EXPECT_EQ(std::vector<double>(t.m_ppData[1], t.m_ppData[1] + 5), before);
      EXPECT_EQ(t.m_Columns[1].m_dMin, min);
      EXPECT_EQ(t.m_Columns[1].m_dMax, max);
    } else {
      EXPECT_EQ(pane.find("Not taken"), std::string::npos) << pane;
    }
    // What the cell shows is what the table holds there.
    std::string held;
    if (c.row == 0) held = t.m_Columns[c.col].m_strTitle;
    else if (c.col == 2) held = "";
    else if (c.row == 2) held = KZ_GridData::NumberText(t.m_Columns[c.col].m_dMin);
    else if (c.row == 3) held = KZ_GridData::NumberText(t.m_Columns[c.col].m_dMax);
    else if (c.row - KZ_GridData::kHeadRows < 5)
      held = KZ_GridData::NumberText(t.m_ppData[c.col][c.row - KZ_GridData::kHeadRows]);
    EXPECT_EQ(s.Text(c.col, c.row), held);
  }
  EXPECT_DOUBLE_EQ(t.m_ppData[1][2], 2.5);
  EXPECT_EQ(s.Text(1, 6), "2.5");
  EXPECT_DOUBLE_EQ(t.m_Columns[1].m_dMax, 30);
  EXPECT_EQ(t.m_Columns[1].m_strTitle, "Stress");
  // A cancelled edit leaves the cell as it was.
  ASSERT_EQ(s.grid.StartEdit(1, 7, 0), 0);
  s.grid.EditFinished("77", 1, 0, 0, 0);
  EXPECT_EQ(s.Text(1, 7), KZ_GridData::NumberText(13));
}

TEST(KZ_GridData, SheetTabsHandTheirTableToTheGraph) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X}, {Ramp(5), KZ_AXIS_Y}});
  t.m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  Fill(*t.m_pSubTable, {{Ramp(1200, 0, 2)}, {Ramp(1200, 1, 2), KZ_AXIS_Y}});
  s.Show(t);
  KZ_MultiVarObj* second = t.m_pSubTable.get();
  EXPECT_EQ(s.graph.GetData(), second);
  EXPECT_EQ(s.grid.GetCurrentSheet(), 0);
  s.grid.OnSheetTabClicked(1);
  EXPECT_EQ(s.grid.GetCurrentSheet(), 1);
  // Every sample of the second table; column 0 made its X column.
  EXPECT_EQ(s.grid.GetRowCount(), 1210);
  EXPECT_EQ(s.Headings(), (std::vector<std::string>{"X", "Y:1"}));
  EXPECT_TRUE(second->m_Columns[0].m_nAxisFlags & KZ_AXIS_X);
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 1203), 2399);
  s.grid.OnSheetTabClicked(0);
  EXPECT_EQ(s.graph.GetData(), &t);
  EXPECT_EQ(s.grid.GetRowCount(), 50);
  s.grid.OnSheetTabClicked(1);
  EXPECT_EQ(s.graph.GetData(), second);
}

TEST(KZ_GridData, CellOperations) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X}, {{2, 4, 6, 8, 10}, KZ_AXIS_Y}, {Ramp(5, 100)}, {Ramp(5, 200)}});
  s.Show(t);

  // Copy to the right: on the "min" row the number becomes the columns' minimum.
  const double ownMin = t.m_Columns[1].m_dMin;
  s.grid.SetCellText(1, 2, "-7");
  s.Choose(1, 2, 1, KZ_GridData::kCopyRight);
  // The cells show the minimum as the sheet writes numbers.
  EXPECT_EQ(s.Text(2, 2), "-7.");
  EXPECT_EQ(s.Text(3, 2), "-7.");
  EXPECT_DOUBLE_EQ(t.m_Columns[2].m_dMin, -7);
  EXPECT_DOUBLE_EQ(t.m_Columns[3].m_dMin, -7);
  EXPECT_DOUBLE_EQ(t.m_Columns[1].m_dMin, ownMin);  // the clicked column keeps its own
  // On a sample row the value goes into the samples on the right, which the cells show.
  s.Choose(1, 5, 1, KZ_GridData::kCopyRight);
  EXPECT_EQ(s.Text(3, 5), s.Text(1, 5));
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(3, 5), 4);
  EXPECT_DOUBLE_EQ(t.m_ppData[2][1], 4);
  EXPECT_DOUBLE_EQ(t.m_ppData[3][1], 4);
  {
    // A title is no number: refused in one box, the samples on the right stay.
    ScriptedUi ui;
    ui.ExpectMessage("Copy 2 all cols at right side: sample 2 of column 2 (c) takes a number",
                     IDOK);
    s.grid.SetCellText(1, 6, "many");
    s.Choose(1, 6, 1, KZ_GridData::kCopyRight);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_DOUBLE_EQ(t.m_ppData[2][2], 102);
    EXPECT_EQ(s.Text(2, 6), "102.");
    s.grid.SetCellText(1, 6, "6.");
  }

  // Normalisation from data row 0 to data row 4.
  s.Choose(1, 4, 1, KZ_GridData::kNorm0);
  s.Choose(1, 8, 1, KZ_GridData::kNorm1);
  EXPECT_EQ(std::vector<double>(t.m_ppData[1], t.m_ppData[1] + 5),
            (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 6), 0.5);
  {
    // On its own start row it would divide by zero: refused in one box that says why.
    ScriptedUi ui;
    ui.ExpectMessage("same value", IDOK);
    s.Choose(1, 4, 1, KZ_GridData::kNorm1);
    EXPECT_EQ(t.m_ppData[1][0], 0);
    EXPECT_TRUE(std::isfinite(t.m_ppData[1][0]));
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("Do Normalization-0 at 1st!"), std::string::npos);
  }

  // Deleting data row 2 of 5.
  s.Choose(0, 6, 1, KZ_GridData::kDeleteRow);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m_Columns[c].m_nCount, 4);
  EXPECT_EQ(std::vector<double>(t.m_ppData[0], t.m_ppData[0] + 4),
            (std::vector<double>{0, 1, 3, 4}));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(s.Text(-1, r + 4), std::to_string(r));
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(0, 6), 3);
  EXPECT_EQ(s.Text(0, 8), "");
  // On a heading row or a grid row past the data nothing is dropped, and one box says why.
  {
    ScriptedUi ui;
    ui.ExpectMessage("row 3 holds the columns' maxima, not samples", IDOK);
    ui.ExpectMessage("the sheet has 4 row(s) of samples and none in row 26", IDOK);
    s.Choose(0, 3, 1, KZ_GridData::kDeleteRow);
    s.Choose(-1, 30, 3, KZ_GridData::kDeleteRow);
    EXPECT_EQ(ui.MessageTexts().size(), 2u);
  }
  for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m_Columns[c].m_nCount, 4);
  EXPECT_EQ(s.Menu(-1, 5, 3), (std::vector<std::string>{"Delete row"}));
}

// Both normalisation items say what they did in the status bar, or in one box why they
// did nothing; the start stays where it was after a refusal.
TEST(KZ_GridData, NormalizationSaysWhatItDidOrWhyNot) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X}, {{2, 4, 6, 8, 10}, KZ_AXIS_Y}, {{1, 2}}}, 5);
  s.Show(t);
  {
    ScriptedUi ui;
    s.Choose(1, 5, 1, KZ_GridData::kNorm0);
    EXPECT_EQ(KZ_GridData::s_nNormStart, 1);
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find("from sample 1"), std::string::npos);
  }
  // A start on a heading row or below a column's samples is refused.
  const struct {
    int col;
    long row;
    const char* why;
  } refused[] = {{1, 2, "the minimum of column 1 (c) is no sample"},
                 {2, 7, "sample 3 of column 2 (c) lies past the column's samples"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    ScriptedUi ui;
    ui.ExpectMessage(r.why, IDOK);
    s.Choose(r.col, r.row, 1, KZ_GridData::kNorm0);
    EXPECT_EQ(KZ_GridData::s_nNormStart, 1);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
  }
  {
    ScriptedUi ui;
    s.Choose(1, 8, 1, KZ_GridData::kNorm1);
    EXPECT_EQ(std::vector<double>(t.m_ppData[1], t.m_ppData[1] + 5),
              (std::vector<double>{2, 0, 1.0 / 3, 2.0 / 3, 1}));
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find("samples 1 to 4 of the column 1 (c) scaled"),
              std::string::npos)
        << ui.PaneTexts().back().text;
  }
  {
    // Past the column's samples: one box, nothing scaled.
    ScriptedUi ui;
    ui.ExpectMessage("sample 4 lies past the 2 sample(s) of the column 2 (c)", IDOK);
    s.Choose(2, 8, 1, KZ_GridData::kNorm1);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(t.m_ppData[2][1], 2);
  }
  // A cell beyond the table's columns (an emptied Sheet-2 still offers the items): the
  // row items refuse in one box instead of doing nothing without a word.
  for (UINT item : {KZ_GridData::kNorm1, KZ_GridData::kCopyRight}) {
    SCOPED_TRACE(item);
    ScriptedUi ui;
    ui.ExpectMessage("is no cell of the table: nothing was changed", IDOK);
    s.Choose(3, 8, 1, item);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
  }
  KZ_GridData::s_nNormStart = 0;
}

// Cut and Paste change the table the sheet shows, so that the graph and a save use what
// the cells show; a cell that cannot take what it would be given refuses the whole paste
// or cut in one box that names it, and nothing changes.
TEST(KZ_GridData, CutAndPasteReachTheTableOrRefuseNamingTheCell) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(5), KZ_AXIS_X, 0, 0, "x"}, {Ramp(5, 10), 0, 0, 0, "y"}, {Ramp(5, 20)}});
  s.Show(t);
  s.grid.GotoCell(0, 4);
  s.grid.SelectRange(0, 4, 1, 5);
  s.Choose(0, 4, 1, KZ_GridData::kCopy);
  auto clip = s.system.GetClipboardText();
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(*clip, s.Text(0, 4) + "\t" + s.Text(1, 4) + "\n" + s.Text(0, 5) + "\t" + s.Text(1, 5));
  {
    ScriptedUi ui;
    const int sets = s.graph.sets;
    s.grid.GotoCell(1, 7);
    s.grid.SelectRange(1, 7, 1, 7);
    s.Choose(1, 7, 1, KZ_GridData::kPaste);
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_GT(s.graph.sets, sets);  // the graph draws the pasted values
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "Pasted 4 values into the table, from sample 3 of column 1 (y) to sample 4 of "
              "column 2 (c)");
  }
  EXPECT_EQ(std::vector<double>(t.m_ppData[1], t.m_ppData[1] + 5),
            (std::vector<double>{10, 11, 12, 0, 1}));
  EXPECT_EQ(std::vector<double>(t.m_ppData[2], t.m_ppData[2] + 5),
            (std::vector<double>{20, 21, 22, 10, 11}));
  // A redraw shows what the paste showed.
  const std::string pasted = s.Text(2, 8);
  s.Show(t);
  EXPECT_EQ(s.Text(2, 8), pasted);
  EXPECT_EQ(s.Text(1, 7), "0");

  // Titles, units and limits take what is pasted into their cells; numbers as they read.
  s.system.SetClipboardText("time\ty\ns\tmV\n-1.50\t2e1");
  s.grid.GotoCell(0, 0);
  s.Choose(0, 0, 1, KZ_GridData::kPaste);
  EXPECT_EQ(t.m_Columns[0].m_strTitle, "time");
  EXPECT_EQ(t.m_Columns[1].m_strUnit, "mV");
  EXPECT_DOUBLE_EQ(t.m_Columns[0].m_dMin, -1.5);
  EXPECT_DOUBLE_EQ(t.m_Columns[1].m_dMin, 20);
  EXPECT_EQ(s.Text(0, 2), "-1.5");

  // Refusals: the table and the cells stay as they were.
  const auto snapshot = [&] {
    std::vector<std::string> v;
    for (int c = 0; c < 3; ++c) {
      v.push_back(t.m_Columns[c].m_strTitle + "," + t.m_Columns[c].m_strUnit);
      for (int r = 0; r < 5; ++r) v.push_back(std::to_string(t.m_ppData[c][r]));
      for (long r = 0; r < 10; ++r) v.push_back(s.Text(c, r));
    }
    return v;
  };
  const struct {
    const char* clip;
    int col;
    long row;
    const char* box;
  } refusals[] = {
      {"abc", 1, 5, "Paste: sample 1 of column 1 (y) takes a number, and \"abc\" is not one"},
      {"1 2", 1, 5, "sample 1 of column 1 (y) takes a number"},
      {"nan", 2, 4, "sample 0 of column 2 (c) takes a number"},
      {"7\t8", 2, 5, "column 3 lies past the table's last column"},
      {"7\n8", 0, 8, "sample 5 of column 0 (time) lies past the end of the column's 5 sample(s)"},
      {"7\t\t8", 0, 6, "sample 2 of column 1 (y) holds a number and cannot be left empty"},
      {"x", 0, 3, "the maximum of column 0 (time) takes a number"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.clip);
    s.system.SetClipboardText(r.clip);
    s.grid.GotoCell(r.col, r.row);
    const auto before = snapshot();
    ScriptedUi ui;
    ui.ExpectMessage(r.box, IDOK);
    s.Choose(r.col, r.row, 1, KZ_GridData::kPaste);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(snapshot(), before);
  }

  // Cut empties titles and units in the table too; a number cell is not left empty.
  s.grid.GotoCell(1, 0);
  s.grid.SelectRange(1, 0, 1, 1);
  s.Choose(1, 0, 1, KZ_GridData::kCut);
  EXPECT_EQ(s.system.GetClipboardText().value_or("?"), "y\nmV");
  EXPECT_EQ(t.m_Columns[1].m_strTitle, "");
  EXPECT_EQ(t.m_Columns[1].m_strUnit, "");
  s.grid.GotoCell(2, 1);
  s.grid.SelectRange(2, 1, 2, 4);
  const auto before = snapshot();
  ScriptedUi ui;
  ui.ExpectMessage("Cut: the minimum of column 2 (c) holds a number and cannot be left empty",
                   IDOK);
  s.Choose(2, 1, 1, KZ_GridData::kCut);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(s.system.GetClipboardText().value_or("?"), "y\nmV");
}

// "Add colomes from file" says in the status bar which columns it added, or in one box
// why it added none (the reader's own box where it refused the file).
TEST(KZ_GridData, AddingColumnsFromAFileSaysWhatItDidOrWhyNot) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "add_columns";
  fs::create_directories(dir);
  KZ_MultiVarObj file;
  Fill(file, {{Ramp(3, 5), 0, 0, 0, "fc"}, {Ramp(3, 7), 0, 0, 0, "mw"}});
  const std::string good = (dir / "two.kv0").string();
  ASSERT_EQ(file.SaveKVData(good), 1);
  const std::string norows = (dir / "norows.kv0").string();
  std::ofstream(norows) << "KVDATA02\nSAMPLES 0\na,u\tb,v\n1.0\t1.0\n";
  const std::string foreign = (dir / "foreign.kv0").string();
  std::ofstream(foreign) << "not a table\n";

  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(3), KZ_AXIS_X}, {Ramp(3, 1)}});
  s.Show(t);
  const struct {
    std::string path;
    const char* box;
  } refused[] = {
      {(dir / "missing.kv0").string(), "cannot be opened: no column added"},
      {norows, "holds no row of values: no column added"},
      {foreign, "is not a KV data file"},  // the reader's own box, and no second one
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Add columes from file", r.path);
    ui.ExpectMessage(r.box, IDOK);
    s.Choose(1, -1, 2, KZ_GridData::kAddFromFile);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(t.m_nColumns, 2);
  }
  {
    // A cancelled dialog adds nothing and says so.
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Add columes from file", std::nullopt);
    s.Choose(1, -1, 2, KZ_GridData::kAddFromFile);
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find("no column added"), std::string::npos);
  }
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Add columes from file", good);
    s.Choose(1, -1, 2, KZ_GridData::kAddFromFile);
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_EQ(t.m_nColumns, 4);
    EXPECT_EQ(s.Text(3, 0), "mw");
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find("Added 2 column(s) from " + good +
                                              ": columns 2 to 3 (fc ... mw)"),
              std::string::npos)
        << ui.PaneTexts().back().text;
  }
  {
    // No free column: said before any file is asked for.
    ASSERT_EQ(t.m_nColumns, t.m_nColumnCapacity);
    ScriptedUi ui;
    ui.ExpectMessage("are all in use", IDOK);
    s.Choose(1, -1, 2, KZ_GridData::kAddFromFile);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
  }
}

TEST(KZ_GridData, HeadingOperations) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(6), KZ_AXIS_X},
           {{0, 50, 100, 150, 200, 250}, KZ_AXIS_Y, 0, 250},
           {{350, 10, 190, 180, 360, 90}, 0, 0, 360},
           {{5, 3, 9, 1, 7, 2}, KZ_AXIS_Y}});
  s.Show(t);

  // Log scale of a column from 0 to 250: the lower limit becomes 10^(3 - 5).
  EXPECT_EQ(s.ItemText(1, -1, 2, KZ_GridData::kLogScale), "Log scale...");
  s.Choose(1, -1, 2, KZ_GridData::kLogScale);
  EXPECT_EQ(t.m_Columns[1].m_nLog, 1);
  EXPECT_DOUBLE_EQ(t.m_Columns[1].m_dMin, 0.01);
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 2), 0.01);
  EXPECT_EQ(s.ItemText(1, -1, 2, KZ_GridData::kLogScale), "Normal scale...");

  // Plot-style bits: lines alone by default.
  const std::vector<std::string> m = s.Menu(1, -1, 2);
  EXPECT_NE(std::find(m.begin(), m.end(), "off Lines"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "on Circles"), m.end());
  s.Choose(1, -1, 2, KZ_GridData::kLines);
  EXPECT_EQ(t.m_Columns[1].m_nPlotStyle, 0);
  s.Choose(1, -1, 2, KZ_GridData::kCircles);
  EXPECT_EQ(t.m_Columns[1].m_nPlotStyle, 1);

  // Folding angles into [-180, 180].
  s.Choose(2, -1, 2, KZ_GridData::kFoldAngles);
  EXPECT_EQ(std::vector<double>(t.m_ppData[2], t.m_ppData[2] + 6),
            (std::vector<double>{-10, 10, -170, 180, 0, 90}));
  EXPECT_DOUBLE_EQ(t.m_Columns[2].m_dMin, -180);
  EXPECT_DOUBLE_EQ(t.m_Columns[2].m_dMax, 180);
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(2, 2), -180);
  // A negative minimum offers no log scale.
  EXPECT_FALSE(s.Offers(2, -1, 2, KZ_GridData::kLogScale));

  // Roles.
  s.Choose(3, -1, 2, KZ_GridData::kSwapXY);
  EXPECT_EQ(s.Headings(), (std::vector<std::string>{"Y:1", "X:1", "2", "X:2"}));
  s.Choose(3, -1, 2, KZ_GridData::kUnselectAllY);
  EXPECT_EQ(s.Headings(), (std::vector<std::string>{"0", "X:1", "2", "X:2"}));
  s.Choose(3, -1, 2, KZ_GridData::kUnselectAll);
  EXPECT_EQ(s.Headings(), (std::vector<std::string>{"0", "1", "2", "3"}));
  s.Choose(0, -1, 2, KZ_GridData::kSetX);
  s.Choose(3, -1, 2, KZ_GridData::kSetY);
  s.Choose(3, -1, 2, KZ_GridData::kPolar);
  EXPECT_EQ(t.m_nGraphMode, 1);

  // Sorting by column 3 moves whole rows.
  s.Choose(3, -1, 2, KZ_GridData::kSortAscending);
  EXPECT_EQ(std::vector<double>(t.m_ppData[3], t.m_ppData[3] + 6),
            (std::vector<double>{1, 2, 3, 5, 7, 9}));
  EXPECT_EQ(std::vector<double>(t.m_ppData[0], t.m_ppData[0] + 6),
            (std::vector<double>{3, 5, 1, 0, 4, 2}));
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(0, 4), 3);
  s.Choose(3, -1, 2, KZ_GridData::kSortDescending);
  EXPECT_DOUBLE_EQ(t.m_ppData[3][0], 9);

  // Smoothing: one 1-2-1 pass over the inner samples, the ends kept.
  KZ_MultiVarObj u;
  Fill(u, {{Ramp(5), KZ_AXIS_X}, {{0, 0, 4, 0, 0}, KZ_AXIS_Y}, {Ramp(5, 1)}});
  s.Show(u);
  s.Choose(1, -1, 2, KZ_GridData::kSmooth1);
  EXPECT_EQ(std::vector<double>(u.m_ppData[1], u.m_ppData[1] + 5),
            (std::vector<double>{0, 1, 2, 1, 0}));
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 6), 2);
  // Base-10 logarithms.
  s.Choose(2, -1, 2, KZ_GridData::kLog10);
  EXPECT_NEAR(u.m_ppData[2][1], std::log10(2.0), 1e-12);
  // Copy of a column and removal of it again.
  s.Choose(2, -1, 2, KZ_GridData::kAddCopy);
  EXPECT_EQ(u.m_nColumns, 4);
  EXPECT_EQ(s.grid.GetColumnCount(), 4);
  s.Choose(3, -1, 2, KZ_GridData::kRemoveColumn);
  EXPECT_EQ(u.m_nColumns, 3);
  EXPECT_EQ(s.grid.GetColumnCount(), 3);
}

// Column commands that cannot run say why in the status bar, and the table stays; those
// that ran say what they did.
TEST(KZ_GridData, RemovingUnselectedColumnsAndFittingSayWhatTheyDid) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(6)}, {{0, 2, 4, 6, 8, 10}, KZ_AXIS_Y}, {Ramp(6, 1)}});
  s.Show(t);
  ScriptedUi ui;
  // A Y column but no X: nothing to fit against.
  s.Choose(1, -1, 2, KZ_GridData::kFit);
  EXPECT_EQ(t.m_nColumns, 3);
  EXPECT_EQ(ui.PaneTexts().back().text.rfind("No column is set as the X axis", 0), 0u)
      << ui.PaneTexts().back().text;
  // No column in any axis role: removing the others would leave no column.
  s.Choose(1, -1, 2, KZ_GridData::kUnselectAll);
  s.Choose(1, -1, 2, KZ_GridData::kRemoveUnselected);
  EXPECT_EQ(t.m_nColumns, 3);
  EXPECT_EQ(ui.PaneTexts().back().text, "No column is set as an X or Y axis: no column removed");
  // With x and y chosen the third column goes, and the fit's result line is shown.
  s.Choose(0, -1, 2, KZ_GridData::kSetX);
  s.Choose(1, -1, 2, KZ_GridData::kSetY);
  s.Choose(1, -1, 2, KZ_GridData::kRemoveUnselected);
  EXPECT_EQ(t.m_nColumns, 2);
  EXPECT_EQ(ui.PaneTexts().back().text, "1 column(s) not set as an axis removed, 2 left");
  s.Choose(1, -1, 2, KZ_GridData::kFit);
  EXPECT_EQ(ui.PaneTexts().back().text.rfind("Fitting(iX=0, iY=1)", 0), 0u)
      << ui.PaneTexts().back().text;
}

// Every column command that changes or adds values says in the status bar what it did, and
// one that cannot run says why, instead of leaving "Ready" over a changed or unchanged sheet.
TEST(KZ_GridData, ColumnCommandsSayWhatTheyDidOrWhyNot) {
  const std::vector<double> m = {1, 2, 99, 4, -50, 6};
  const std::vector<double> az = {350, 10, 190, 180, 360, 90};
  struct Case {
    std::vector<Col> cols;
    int col;
    long row;  // -1: the column's heading
    UINT item;
    std::string said;  // the start of the status-bar text
  };
  const std::vector<Case> cases = {
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       1, -1, KZ_GridData::kSmooth2, "The column 1 (M) smoothed (nW=2) over its 6 samples"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       1, -1, KZ_GridData::kRemoveOutliers,
       "2 row(s) outside the range of the column 1 (M) removed, 4 left"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {Ramp(6, 1), KZ_AXIS_Y, 0, 0, "M"}},
       1, -1, KZ_GridData::kLog10, "The column 1 (M) replaced by its base-10 logarithm"},
      // Samples with no logarithm become -30, and how many is said.
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {{0, -1, 10, 100, 1, 2}, KZ_AXIS_Y, 0, 0, "M"}},
       1, -1, KZ_GridData::kLog10,
       "The column 1 (M) replaced by its base-10 logarithm; 2 of its 6 samples were not "
       "positive and became -30"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {az, 0, 0, 360, "Az"}},
       1, -1, KZ_GridData::kFoldAngles, "The column 1 (Az) folded into [-180, 180]"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}, {Ramp(6), 0, 0, 0, "N"}},
       1, -1, KZ_GridData::kSortDescending, "Rows sorted by the column 1 (M), descending"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}, {Ramp(6), 0, 0, 0, "N"}},
       1, -1, KZ_GridData::kRemoveColumn, "The column 1 (M) removed, 2 column(s) left"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       1, -1, KZ_GridData::kAddCopy, "Added column 2"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {Ramp(6, 1), KZ_AXIS_Y, 0, 0, "M"}},
       1, -1, KZ_GridData::kPowerSpectrum, "Power spectrum of the column 1 (M) shown on Sheet-2"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       0, 5, KZ_GridData::kDeleteRow, "Row 1 deleted: 5 row(s) left"},
      // Refused: no X column, one Y column, the last column.
      {{{Ramp(6), 0, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       1, -1, KZ_GridData::kSsaMatrix, "No column is set as the X axis: no singular spectrum"},
      {{{Ramp(6), 0, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       1, -1, KZ_GridData::kPowerSpectrum, "No column is set as the X axis: no spectrum"},
      {{{Ramp(6), 0, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       1, -1, KZ_GridData::kAddDerivative, "No column is set as the X axis: nothing added"},
      {{{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {m, KZ_AXIS_Y, 0, 10, "M"}},
       1, -1, KZ_GridData::kAddCorrelation,
       "Two columns must be set as Y axes for their correlation: nothing added"},
      {{{m, KZ_AXIS_Y, 0, 10, "M"}}, 0, -1, KZ_GridData::kRemoveColumn,
       "The sheet's last column stays: nothing removed"},
  };
  for (const Case& c : cases) {
    Sheet s;
    KZ_MultiVarObj t;
    Fill(t, c.cols);
    for (int k = 0; k < t.m_nColumns; ++k) t.m_Columns[k].MakePlotValues(false, false);
    s.Show(t);
    ScriptedUi ui;
    s.Choose(c.col, c.row, c.row < 0 ? 2 : 1, c.item);
    ASSERT_FALSE(ui.PaneTexts().empty()) << "item " << c.item << " said nothing";
    const std::string said = ui.PaneTexts().back().text;
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << "item " << c.item << ": " << said;
  }
}

TEST(KZ_GridData, FillingUndefinedAndRemovingOutliers) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(6), KZ_AXIS_X}, {{1, 2, 99, 4, -50, 6}, KZ_AXIS_Y, 0, 10}});
  s.Show(t);
  t.m_Columns[1].MakePlotValues(false, false);
  s.Choose(1, -1, 2, KZ_GridData::kFillUndefined);
  EXPECT_EQ(std::vector<double>(t.m_ppData[1], t.m_ppData[1] + 6),
            (std::vector<double>{1, 2, 2, 4, 4, 6}));
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 6), 2);

  KZ_MultiVarObj u;
  Fill(u, {{Ramp(6), KZ_AXIS_X}, {{1, 2, 99, 4, -50, 6}, KZ_AXIS_Y, 0, 10}});
  u.m_Columns[1].MakePlotValues(false, false);
  s.Show(u);
  s.Choose(1, -1, 2, KZ_GridData::kRemoveOutliers);
  EXPECT_EQ(u.m_Columns[1].m_nCount, 4);
  EXPECT_EQ(std::vector<double>(u.m_ppData[0], u.m_ppData[0] + 4),
            (std::vector<double>{0, 1, 3, 5}));
  EXPECT_EQ(s.Text(-1, 7), "3");
  EXPECT_EQ(s.Text(1, 8), "");
}

TEST(KZ_GridData, DensityOfAnglesIsAPolarPlotOfTheSecondTable) {
  Sheet s;
  KZ_MultiVarObj t;
  std::vector<double> angles;
  for (int i = 0; i < 360; ++i) angles.push_back(i + 0.5);
  Fill(t, {{Ramp(360), KZ_AXIS_X}, {angles, KZ_AXIS_Y, 0, 360}});
  s.Show(t);
  ASSERT_FALSE(t.m_pSubTable);
  s.grid.answerBins = 36;
  s.Choose(1, -1, 2, KZ_GridData::kDensity);
  ASSERT_EQ(s.grid.asked.size(), 1u);
  EXPECT_EQ(s.grid.asked[0], std::make_pair(0.0, 360.0));
  ASSERT_TRUE(t.m_pSubTable);
  KZ_MultiVarObj* second = t.m_pSubTable.get();
  EXPECT_EQ(second->m_nGraphMode, 1);
  EXPECT_EQ(second->m_Columns[0].m_nCount, 36);
  EXPECT_EQ(s.graph.GetData(), second);
  EXPECT_EQ(s.grid.Table(1), second);

  // The results come to the front.
  EXPECT_EQ(s.grid.GetCurrentSheet(), 1);
  EXPECT_EQ(s.Text(1, 0), second->m_Columns[1].m_strTitle);

  // Another range is not polar; a bin count of 0 is refused; a cancel changes nothing.
  Fill(t, {{Ramp(360), KZ_AXIS_X}, {angles, KZ_AXIS_Y, 0, 400}});
  s.Show(t);
  s.grid.OnSheetTabClicked(0);  // back to the table, where the analyses are
  s.grid.answerBins = 10;
  s.Choose(1, -1, 2, KZ_GridData::kDensity);
  EXPECT_EQ(second->m_nGraphMode, 0);
  EXPECT_EQ(second->m_Columns[0].m_nCount, 10);
  s.grid.OnSheetTabClicked(0);
  {
    ScriptedUi ui;
    ui.ExpectMessage("bins", IDOK);
    s.grid.answerBins = 0;
    s.Choose(1, -1, 2, KZ_GridData::kDensity);
  }
  s.grid.answerOk = false;
  s.grid.answerBins = 5;
  s.Choose(1, -1, 2, KZ_GridData::kDensity);
  EXPECT_EQ(second->m_Columns[0].m_nCount, 10);
  // Sheet-2 has no column analyses of its own.
  s.grid.OnSheetTabClicked(1);
  EXPECT_FALSE(s.Offers(1, -1, 2, KZ_GridData::kDensity));
  EXPECT_TRUE(s.Offers(1, -1, 2, KZ_GridData::kSmooth1));
}

// The density function asks its bin count in the parameters dialog; the range rows
// only show the column's limits.
TEST(KZ_GridData, DensityAsksTheBinCountInTheParametersDialog) {
  plat::testing::EnsureQtApp();
  KZ_GridData grid;
  for (const bool ok : {true, false}) {
    std::vector<std::string> titles, notes;
    std::vector<float> values;
    std::string caption;
    QTimer::singleShot(0, [&] {
      auto* dlg = dynamic_cast<CDlgPars*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      caption = dlg->m_strCaption;
      for (int i = 0; i < dlg->m_Grid.m_nNumbers; ++i) {
        titles.push_back(dlg->m_Grid.m_Numbers[i].title);
        notes.push_back(dlg->m_Grid.m_Numbers[i].note);
        values.push_back(dlg->m_Grid.m_Numbers[i].value);
      }
      EXPECT_EQ(dlg->m_Grid.m_bOutputFolderRow, 0);
      dlg->m_Grid.m_Numbers[2].value = 12.7f;
      if (ok)
        dlg->accept();
      else
        dlg->reject();
    });
    int bins = 20;
    EXPECT_EQ(grid.AskDensityBins(-5, 40, &bins), ok);
    EXPECT_EQ(bins, ok ? 12 : 20);
    EXPECT_EQ(caption, "Probabity Density Function");
    EXPECT_EQ(titles, (std::vector<std::string>{"min", "max", "max"}));
    EXPECT_EQ(values, (std::vector<float>{-5, 40, 20}));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0][0], 'X');
    EXPECT_EQ(notes[1][0], 'X');
    EXPECT_EQ(notes[2], "Number of bins");
  }
}

TEST(KZ_GridData, PowerSpectrumOfASinePeaksAtItsFrequency) {
  Sheet s;
  KZ_MultiVarObj t;
  // 8 cycles over 64 samples of 1/64 s: all power in the 8 Hz bin.
  const int n = 64;
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(2 * M_PI * 8 * i / n);
  Fill(t, {{Ramp(n, 0, 1.0 / n), KZ_AXIS_X, 0, 0, "t"}, {y, KZ_AXIS_Y, -1, 1, "a"}});
  t.m_strHeader[0] = "synthetic sine";
  t.m_strHeader[1] = "START_TIME 2026-01-01";
  t.m_nHeaders = 1;
  s.Show(t);
  s.Choose(1, -1, 2, KZ_GridData::kPowerSpectrum);
  ASSERT_TRUE(t.m_pSubTable);
  const KZ_MultiVarObj& p = *t.m_pSubTable;
  int peak = 0;
  for (int k = 0; k < p.m_Columns[3].m_nCount; ++k)
    if (p.m_ppData[3][k] > p.m_ppData[3][peak]) peak = k;
  EXPECT_EQ(peak, 8);
  EXPECT_NEAR(p.m_ppData[0][peak], 8.0, 1e-9);
  // |X_8| = n / 2: the one-sided density (n/2)^2 dt / (n/2)^2 = dt.
  EXPECT_NEAR(p.m_ppData[3][peak], 1.0 / n, 1e-9);
  EXPECT_EQ(p.m_nHeaders, 2);
  EXPECT_EQ(p.m_strHeader[1], "synthetic sine");
  EXPECT_EQ(p.m_strHeader[2], "START_TIME 2026-01-01");
  EXPECT_EQ(s.graph.GetData(), &p);

  // Without an X column the analyses that need one do nothing.
  KZ_MultiVarObj u;
  Fill(u, {{y}, {y, KZ_AXIS_Y}});
  s.Show(u);
  s.Choose(1, -1, 2, KZ_GridData::kPowerSpectrum);
  s.Choose(1, -1, 2, KZ_GridData::kSsaMatrix);
  s.Choose(1, -1, 2, KZ_GridData::kAddCorrelation);
  EXPECT_FALSE(u.m_pSubTable);
  EXPECT_EQ(u.m_nColumns, 2);
}

// The spectrum takes the X column's first step for every row: an X column that falls, stands
// still or is unevenly spaced over the rows used is refused in one box naming it, and
// Sheet-2 keeps the spectrum it showed.
TEST(KZ_GridData, PowerSpectrumRefusesAnXColumnThatDoesNotRiseEvenly) {
  const int n = 16;
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = std::cos(0.7 * i);
  std::vector<double> uneven = Ramp(n);
  uneven[9] = 9.5;
  std::vector<double> printed = Ramp(n, 0, 0.1);  // as a "%.6f" column gives it back
  for (double& v : printed) v = std::stod(plat::Format("%.6f", v));
  printed[5] += 5e-5;  // rounding left in a value: half a thousandth of the step
  struct Case {
    const char* name;
    std::vector<double> x;
    const char* said;  // empty: taken
  } const cases[] = {
      {"falling", Ramp(n, 8, -1), "goes from 8 to 7 between samples 0 and 1"},
      {"standing", std::vector<double>(n, 2.0), "a spectrum needs a step greater than 0"},
      {"uneven", uneven, "its step is 1 between samples 0 and 1 but 1.5 between samples 8 and 9"},
      {"printed", printed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    KZ_MultiVarObj t;
    Fill(t, {{Ramp(n, 0, 0.5), KZ_AXIS_X, 0, 0, "t"}, {y, KZ_AXIS_Y, -1, 1, "a"}});
    for (int k = 0; k < t.m_nColumns; ++k) t.m_Columns[k].MakePlotValues(false, false);
    s.Show(t);
    s.Choose(1, -1, 2, KZ_GridData::kPowerSpectrum);  // a good spectrum first, on Sheet-2
    ASSERT_TRUE(t.m_pSubTable);
    const KZ_MultiVarObj& p = *t.m_pSubTable;
    const std::vector<double> freq(p.m_ppData[0], p.m_ppData[0] + p.m_Columns[0].m_nCount);
    ASSERT_NEAR(freq.at(1), 1.0 / (n * 0.5), 1e-12);
    s.grid.OnSheetTabClicked(0);  // back to the table, where the analyses are
    const int sets = s.graph.sets;
    std::copy(c.x.begin(), c.x.end(), t.m_ppData[0]);
    t.m_Columns[0].MakePlotValues(false, false);
    ScriptedUi ui;
    s.Choose(1, -1, 2, KZ_GridData::kPowerSpectrum);
    if (!*c.said) {
      EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
      EXPECT_NEAR(p.m_ppData[0][1], 1.0 / (n * 0.1), 1e-6);
      continue;
    }
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string said = ui.MessageTexts()[0];
    EXPECT_EQ(said.rfind("Power Spectrum of the column 1 (a): the X axis, the column 0 (t),", 0), 0u)
        << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("Nothing was changed."), std::string::npos) << said;
    EXPECT_EQ(std::vector<double>(p.m_ppData[0], p.m_ppData[0] + p.m_Columns[0].m_nCount), freq);
    EXPECT_EQ(s.graph.sets, sets);
    for (const auto& pane : ui.PaneTexts()) EXPECT_EQ(pane.text.find("shown on Sheet-2"), std::string::npos);
  }
}

// A series between frequency bins, zero-padded: every bin's frequency and density as
// numpy's FFT gives them (tools/app_datasheet/make_power_table.py).
TEST(KZ_GridData, PowerSpectrumAgreesWithNumpy) {
  std::ifstream in(std::string(TV_SOURCE_DIR) + "/app/testdata/sheet_power_table.txt");
  ASSERT_TRUE(in) << "missing reference table";
  std::string comment;
  std::getline(in, comment);
  int n = 0, bins = 0;
  double dt = 0;
  in >> n >> dt;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) in >> x[i] >> y[i];
  in >> bins;
  std::vector<double> freq(bins), psd(bins);
  for (int k = 0, kk = 0; k < bins; ++k) in >> kk >> freq[k] >> psd[k];
  ASSERT_TRUE(in);

  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{x, KZ_AXIS_X, 0, 0, "t"}, {y, KZ_AXIS_Y, 0, 3, "a"}});
  s.Show(t);
  s.Choose(1, -1, 2, KZ_GridData::kPowerSpectrum);
  ASSERT_TRUE(t.m_pSubTable);
  const KZ_MultiVarObj& p = *t.m_pSubTable;
  ASSERT_EQ(p.m_Columns[3].m_nCount, bins);
  int peak = 1, want = 1;
  for (int k = 0; k < bins; ++k) {
    EXPECT_NEAR(p.m_ppData[0][k], freq[k], 1e-9 * freq.back()) << k;
    EXPECT_NEAR(p.m_ppData[3][k], psd[k], 1e-9 * psd[0]) << k;
    if (k > 0 && p.m_ppData[3][k] > p.m_ppData[3][peak]) peak = k;
    if (k > 0 && psd[k] > psd[want]) want = k;
  }
  EXPECT_EQ(peak, want);
  EXPECT_EQ(p.m_strHeader[0].rfind("Power spectrum density of a", 0), 0u) << p.m_strHeader[0];
  // Sheet-2 shows it: the frequency column and the density of the peak bin.
  s.grid.OnSheetTabClicked(1);
  EXPECT_EQ(s.Text(3, 0), "PSD(fft)");
  EXPECT_NEAR(s.grid.GetCellNumber(3, want + 4), psd[want], 1e-3 * psd[want]);
}

TEST(KZ_GridData, CornerMenuFilesAndSchemes) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(4), KZ_AXIS_X, 0, 0, "x"}, {{1.5, 2.5, 3.5, 4.5}, KZ_AXIS_Y, 0, 5, "y"}});
  t.m_Columns[1].m_nPlotStyle |= 1;  // circles, whose size the items change
  s.Show(t);
  s.Choose(-1, -1, 4, KZ_GridData::kSymbolLarger);
  EXPECT_FLOAT_EQ(t.m_fSizeScale, 75.0f);
  s.Choose(-1, -1, 4, KZ_GridData::kSymbolSmaller);
  EXPECT_FLOAT_EQ(t.m_fSizeScale, 50.0f);
  EXPECT_FALSE(s.Offers(-1, -1, 4, KZ_GridData::kContourLine));

  const std::filesystem::path dir = std::filesystem::path(TV_TEST_TMPDIR) / "tv_griddata";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "table.kv0").string();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "", file);
    s.Choose(-1, -1, 4, KZ_GridData::kSaveKV0);
    EXPECT_EQ(ui.Shown().at(0).filter, "Kurvo file(*.kv0;*.txt)|*.kv0;*.txt||");
  }
  // A table without rows is not written: no file name asked for, the file kept.
  {
    KZ_MultiVarObj empty;
    Fill(empty, {{{}, KZ_AXIS_X, 0, 0, "x"}});
    s.Show(empty);
    ScriptedUi ui;
    ui.ExpectMessage("The sheet holds no rows: nothing to save.", IDOK);
    s.Choose(-1, -1, 4, KZ_GridData::kSaveKV0);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    s.Show(t);
  }
  // Read back by the table's own reader.
  KZ_MultiVarObj back;
  ASSERT_GT(back.LoadFile(file), 0);
  ASSERT_EQ(back.m_nColumns, 2);
  EXPECT_EQ(back.m_Columns[1].m_strTitle, "y");
  EXPECT_EQ(std::vector<double>(back.m_ppData[1], back.m_ppData[1] + 4),
            (std::vector<double>{1.5, 2.5, 3.5, 4.5}));

  // Loading it into another shown table; a corrupted file leaves the table as it was.
  KZ_MultiVarObj u;
  Fill(u, {{Ramp(3), KZ_AXIS_X}});
  s.Show(u);
  const std::string bad = (dir / "bad.kv0").string();
  std::ofstream(bad) << "KVDATA02\n\x01\x02 garbage -- 17\n";
  {
    // One box, the reader's, names what it could not use; the status bar says the rest.
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "", bad);
    ui.ExpectMessage("", IDOK);
    s.Choose(-1, -1, 4, KZ_GridData::kLoadKV0);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.PaneTexts().back().text, bad + " not loaded: the sheet is unchanged");
  }
  EXPECT_EQ(u.m_nColumns, 1);
  EXPECT_EQ(u.m_Columns[0].m_nCount, 3);
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "", std::nullopt);  // cancelled
    s.Choose(-1, -1, 4, KZ_GridData::kLoadKV0);
    ui.ExpectFileDialog(Prompt::OpenFile, "", file);
    s.Choose(-1, -1, 4, KZ_GridData::kLoadKV0);
    EXPECT_EQ(ui.PaneTexts().back().text, "Loaded " + file + ": 4 rows, 2 columns");
  }
  EXPECT_EQ(u.m_nColumns, 2);
  EXPECT_EQ(s.Text(1, 0), "y");
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 7), 4.5);

  // A table whose H variable has one value per column after the first: contour items
  // and, in colour-map mode, twenty colour schemes with ids of their own.
  KZ_MultiVarObj map;
  Fill(map,
       {{Ramp(5), KZ_AXIS_X}, {{0, 1, 2, 3, 4}, KZ_AXIS_Y, 0, 4}, {{0, 2, 4, 6, 8}, KZ_AXIS_Y}});
  map.m_pHVar->m_nCount = 2;
  map.m_HValues[0] = 10;
  map.m_HValues[1] = 20;
  map.m_pHVar->m_nPlotStyle = 1;
  s.Show(map);
  EXPECT_TRUE(s.Offers(-1, -1, 4, KZ_GridData::kContourLine));
  EXPECT_FALSE(s.Offers(-1, -1, 4, KZ_GridData::kSchemeFirst));
  s.Choose(-1, -1, 4, KZ_GridData::kColourBarLines);
  EXPECT_EQ(map.m_pHVar->m_nPlotStyle, 2);
  std::vector<UINT> ids;
  s.grid.OnPopupOpen(-1, -1, 4);
  for (const SGMenuItem& m : s.grid.GetMenuItems())
    if (m.id >= KZ_GridData::kSchemeFirst) ids.push_back(m.id);
  ASSERT_EQ(ids.size(), 20u);
  EXPECT_EQ(ids.back(), KZ_GridData::kSchemeFirst + 19);
  s.Choose(-1, -1, 4, KZ_GridData::kSchemeFirst + 7);
  EXPECT_EQ(map.m_nColourLevels, 7);
  s.Choose(-1, -1, 4, KZ_GridData::kLogAllY);
  EXPECT_EQ(map.m_Columns[1].m_nLog, 1);
  EXPECT_EQ(map.m_Columns[0].m_nLog, 0);
  EXPECT_DOUBLE_EQ(map.m_Columns[1].m_dMin, 1e-4);  // 10^(ceil(log10 4) - 5)
  EXPECT_DOUBLE_EQ(map.m_Columns[0].m_dMin, 0);
  s.Choose(-1, -1, 4, KZ_GridData::kNormAllY);
  EXPECT_EQ(map.m_Columns[1].m_nLog, 0);
  // The contour line at the second column's level lands on "Sheet-2": for each H value,
  // where that column first reaches the level (column 1 = x reaches 3 at x = 3, column
  // 2 = 2x at x = 1.5).
  map.m_Columns[1].m_fLevel = 3.0f;
  s.Choose(-1, -1, 4, KZ_GridData::kContourLine);
  ASSERT_TRUE(map.m_pSubTable);
  const KZ_MultiVarObj& contour = *map.m_pSubTable;
  EXPECT_EQ(contour.m_nColumns, 2);
  EXPECT_EQ(s.graph.GetData(), map.m_pSubTable.get());
  EXPECT_EQ(std::vector<double>(contour.m_ppData[0], contour.m_ppData[0] + 2),
            (std::vector<double>{10, 20}));
  EXPECT_EQ(std::vector<double>(contour.m_ppData[1], contour.m_ppData[1] + 2),
            (std::vector<double>{3, 1.5}));
  EXPECT_EQ(s.grid.GetCurrentSheet(), 1);              // brought to the front
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(1, 5), 1.5);  // shown on "Sheet-2"
  // A level nobody set: halfway through the column's range (1e-4 .. 4 since "Log All Y").
  map.m_Columns[1].m_fLevel = std::numeric_limits<float>::quiet_NaN();
  s.grid.SetCurrentSheet(0);
  s.Choose(-1, -1, 4, KZ_GridData::kContourLine);
  const double mid = (1e-4 + 4) / 2;
  EXPECT_NEAR(contour.m_ppData[1][0], mid, 1e-6);
  EXPECT_NEAR(contour.m_ppData[1][1], mid / 2, 1e-6);

  // "Select all" selects every shown cell.
  s.grid.OnSheetTabClicked(0);
  s.Choose(-1, -1, 4, KZ_GridData::kSelectAll);
  s.Choose(0, 4, 1, KZ_GridData::kCopy);
  auto clip = s.system.GetClipboardText();
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->substr(0, 2), "c\t");
  std::filesystem::remove_all(dir);
}

// The contour items on the table they are offered with. On "Sheet-2" holding the singular
// spectrum's matrix (no Y column), each either acts or says in one box why it did nothing;
// a table of one column is no contour table.
TEST(KZ_GridData, ContourItemsOnSheet2ActOrSayWhyNot) {
  Sheet s;
  std::vector<double> wave(60);
  for (int i = 0; i < 60; ++i) wave[i] = std::sin(0.3 * i) + 0.5 * std::sin(1.1 * i);
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(60), KZ_AXIS_X, 0, 0, "t"}, {wave, KZ_AXIS_Y, 0, 0, "AE"}});
  s.Show(t);
  s.Choose(1, -1, 2, KZ_GridData::kSsaMatrix);
  ASSERT_TRUE(t.m_pSubTable);
  KZ_MultiVarObj& m = *t.m_pSubTable;
  s.grid.OnSheetTabClicked(1);
  ASSERT_EQ(s.grid.CurrentTable(), &m);
  ASSERT_TRUE(m.m_pHVar);
  ASSERT_GT(m.m_pHVar->m_nPlotStyle, 1);  // drawn as a colour map
  ASSERT_TRUE(s.Offers(-1, -1, 4, KZ_GridData::kContourLine));
  const auto logs = [&m] {
    std::vector<int> v;
    for (int c = 0; c < m.m_nColumns; ++c) v.push_back(m.m_Columns[c].m_nLog);
    return v;
  };
  const std::vector<int> logsBefore = logs();
  const int style = m.m_pHVar->m_nPlotStyle;
  const struct {
    UINT item;
    const char* said;
  } refused[] = {
      {KZ_GridData::kContourLine, "CounterLine: the contour lines of the table on Sheet-1"},
      {KZ_GridData::kLogAllY, "Log All Y: the table of Sheet-2 has no Y column"},
      {KZ_GridData::kNormAllY, "Norm All Y: the table of Sheet-2 has no Y column"},
      {KZ_GridData::kColourBarLines, "Colorbar/Lines: as lines the graph draws the Y columns"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.said);
    ScriptedUi ui;
    ui.ExpectMessage(r.said, IDOK);
    s.Choose(-1, -1, 4, r.item);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_FALSE(m.m_pSubTable && m.m_pSubTable->m_nColumns > 0);
  EXPECT_EQ(logs(), logsBefore);
  EXPECT_EQ(m.m_pHVar->m_nPlotStyle, style);
  EXPECT_EQ(s.grid.GetCurrentSheet(), 1);

  // With Y columns chosen on their headings, the same items act on this table.
  s.Choose(1, -1, 2, KZ_GridData::kSetY);
  s.Choose(2, -1, 2, KZ_GridData::kSetY);
  {
    ScriptedUi ui;
    s.Choose(-1, -1, 4, KZ_GridData::kColourBarLines);
    EXPECT_EQ(m.m_pHVar->m_nPlotStyle, 1);
    s.Choose(-1, -1, 4, KZ_GridData::kLogAllY);
    EXPECT_EQ(m.m_Columns[1].m_nLog, 1);
    EXPECT_EQ(m.m_Columns[2].m_nLog, 1);
    EXPECT_EQ(m.m_Columns[3].m_nLog, 0);
    s.Choose(-1, -1, 4, KZ_GridData::kNormAllY);
    EXPECT_EQ(m.m_Columns[1].m_nLog, 0);
    s.Choose(-1, -1, 4, KZ_GridData::kColourBarLines);
    EXPECT_EQ(m.m_pHVar->m_nPlotStyle, 2);
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  EXPECT_EQ(s.graph.GetData(), &m);

  // One column and an H variable without values: nothing to draw a map of.
  KZ_MultiVarObj one;
  Fill(one, {{Ramp(4), KZ_AXIS_X}});
  one.m_pHVar->m_nCount = 0;
  s.Show(one);
  EXPECT_FALSE(s.Offers(-1, -1, 4, KZ_GridData::kContourLine));
  EXPECT_FALSE(s.Offers(-1, -1, 4, KZ_GridData::kLogAllY));
}

// The fields of the one trace of a SAC file as the independent reader (tools/sac) gives
// them; empty when Debian's Python is not there.
std::map<std::string, std::string> SacFields(const std::string& path) {
  std::map<std::string, std::string> f;
  if (!std::filesystem::exists("/usr/bin/python3")) return f;
  const std::string cmd =
      "/usr/bin/python3 " TV_SOURCE_DIR "/tools/sac/sac_header.py '" + path + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) f[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return f;
}

TEST(KZ_GridData, ColumnSavedAsSacTraceReadsBackIndependently) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  Sheet s;
  const std::filesystem::path dir = std::filesystem::path(TV_TEST_TMPDIR) / "sheet_sac";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  // Time column 0.5, 0.75, ... (step 0.25 s) and a signal column with a long title.
  const std::vector<double> y = {3, -1.5, 4, 1, -5, 9, 2.25};
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(7, 0.5, 0.25), KZ_AXIS_X, 0, 0, "Time"},
           {y, KZ_AXIS_Y, 0, 0, "Displacement-N12"},
           {{0, 1, 3, 4, 5, 6, 7}, 0, 0, 0, "uneven"}});
  s.Show(t);
  const std::string file = (dir / "col1.sac").string();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Save to SAC file", file);
    s.Choose(1, -1, 2, KZ_GridData::kSaveSac);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].filter, "(*.sac)|*.sac||");
  }
  auto f = SacFields(file);
  EXPECT_EQ(f["NPTS"], "7");
  EXPECT_DOUBLE_EQ(std::stod(f["DELTA"]), 0.25);
  EXPECT_DOUBLE_EQ(std::stod(f["B"]), 0.5);
  EXPECT_DOUBLE_EQ(std::stod(f["E"]), 2.0);
  EXPECT_EQ(f["KEVNM"], "'Displacement-N12'");
  EXPECT_EQ(f["LEVEN"], "1");
  EXPECT_EQ(f["data"], "7 3 2.25 12.75");  // count, first, last, sum
  EXPECT_EQ(f["bytes"], "660 used 660");

  // With a first column that is not evenly spaced the samples are numbered from 0.
  Fill(t, {{{0, 1, 3, 4}, KZ_AXIS_X, 0, 0, "uneven"}, {{1, 2, 3, 4}, KZ_AXIS_Y, 0, 0, "y"}});
  s.Show(t);
  const std::string file2 = (dir / "numbered.sac").string();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "", file2);
    s.Choose(1, -1, 2, KZ_GridData::kSaveSac);
  }
  f = SacFields(file2);
  EXPECT_DOUBLE_EQ(std::stod(f["DELTA"]), 1.0);
  EXPECT_DOUBLE_EQ(std::stod(f["B"]), 0.0);
  EXPECT_EQ(f["KEVNM"], "'y               '");

  // Cancelled: nothing written. A file that cannot be created is reported.
  const std::string never = (dir / "never.sac").string();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "", std::nullopt);
    s.Choose(1, -1, 2, KZ_GridData::kSaveSac);
    ui.ExpectFileDialog(Prompt::SaveFile, "", (dir / "no-such-folder" / "x.sac").string());
    ui.ExpectMessage("Could not write", IDOK);
    s.Choose(1, -1, 2, KZ_GridData::kSaveSac);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            2);
  std::filesystem::remove_all(dir);
}

// "Sheet-2" shows what the table's second table holds: once that is emptied, no density of
// before stays there, and what the sheet shows and what "Save as KV0" finds agree.
// A name typed without extension in the real save dialogs of the sheet gets the file kind's
// own: a sheet saved as "rates" would be a file that "Load KV0 file" never lists.
TEST(KZ_GridData, NamesTypedInTheSaveDialogsTakeTheFileKindsExtension) {
  const std::filesystem::path dir = std::filesystem::path(TV_TEST_TMPDIR) / "SheetSaveNames";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(6), KZ_AXIS_X, 0, 0, "T"}, {Ramp(6, 1), KZ_AXIS_Y, 0, 0, "M"}});
  s.Show(t);
  plat::QtUiServices qt;
  plat::UiServices* previous = plat::InstallUi(&qt);
  struct Case {
    int col;
    int section;
    UINT item;
    const char* typed;
    const char* written;
  };
  for (const Case& c : {Case{-1, 4, KZ_GridData::kSaveKV0, "sheet", "sheet.kv0"},
                        Case{1, 2, KZ_GridData::kSaveSac, "column", "column.sac"}}) {
    const std::string typed = (dir / c.typed).string();
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dlg) return;
      auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
      if (!edit) return dlg->reject();
      edit->setText(QString::fromStdString(typed));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    s.Choose(c.col, -1, c.section, c.item);
    EXPECT_TRUE(std::filesystem::exists(dir / c.written)) << c.written;
    EXPECT_FALSE(std::filesystem::exists(dir / c.typed)) << c.typed;
  }
  plat::InstallUi(previous);
}

TEST(KZ_GridData, AnEmptiedSecondTableEmptiesSheet2) {
  Sheet s;
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(50), KZ_AXIS_X}, {Ramp(50, 3, 0.5), KZ_AXIS_Y}});
  s.Show(t);
  s.grid.answerBins = 8;
  s.Choose(1, -1, 2, KZ_GridData::kDensity);
  ASSERT_TRUE(t.m_pSubTable);
  ASSERT_EQ(s.grid.GetCurrentSheet(), 1);
  ASSERT_NE(s.Text(-1, 4), "");
  for (const bool viaSetData2 : {false, true}) {
    SCOPED_TRACE(viaSetData2);
    s.grid.answerBins = 8;
    s.grid.OnSheetTabClicked(0);
    s.Choose(1, -1, 2, KZ_GridData::kDensity);
    ASSERT_NE(s.Text(0, 4), "");
    t.m_pSubTable->m_nColumns = 0;
    if (viaSetData2)
      s.grid.SetData2(t.m_pSubTable.get());
    else
      s.Show(t);
    s.grid.OnSheetTabClicked(1);
    EXPECT_EQ(s.grid.GetRowCount(), 0);
    EXPECT_EQ(s.grid.GetColumnCount(), 0);
    EXPECT_EQ(s.Text(0, 4), "");
    EXPECT_EQ(s.Text(-1, 4), "");
    ScriptedUi ui;
    ui.ExpectMessage("The sheet holds no rows: nothing to save.", IDOK);
    s.grid.SaveTableFile();
    t.m_pSubTable->m_nColumns = 2;
  }
  // Sheet-1 keeps its table.
  s.grid.OnSheetTabClicked(0);
  EXPECT_EQ(s.Text(1, 0), "c");
}

TEST(KZ_GridData, ATableGoingAwayIsForgotten) {
  Sheet s;
  auto t = std::make_unique<KZ_MultiVarObj>();
  Fill(*t, {{Ramp(5), KZ_AXIS_X}, {Ramp(5), KZ_AXIS_Y}});
  t->m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  Fill(*t->m_pSubTable, {{Ramp(3)}, {Ramp(3), KZ_AXIS_Y}});
  s.Show(*t);
  s.grid.ForgetTable(t.get());
  t.reset();
  EXPECT_EQ(s.grid.Table(0), nullptr);
  EXPECT_EQ(s.grid.Table(1), nullptr);
  EXPECT_EQ(s.graph.GetData(), nullptr);
  EXPECT_EQ(s.Text(0, 0), "c");  // the cells stay unless they are to be cleared
  // Every place that reached the table now finds none, and the sheet takes a new one.
  // The first sheet without a table offers only what needs none: a file to fill it from.
  EXPECT_EQ(s.Menu(1, -1, 2), std::vector<std::string>{"Load KV0 file"});
  s.grid.OnTopHeadingLeftClick(1, -1, 1, nullptr, nullptr, 0);
  s.grid.OnEditFinish(1, 4, nullptr, "3", 0);
  s.grid.OnPopupCommand(1, 4, 1, KZ_GridData::kDeleteRow);
  s.grid.OnSheetTabClicked(1);
  s.grid.OnSheetTabClicked(0);
  KZ_MultiVarObj u;
  Fill(u, {{Ramp(2), KZ_AXIS_X}});
  s.Show(u);
  EXPECT_EQ(s.grid.Table(0), &u);
  EXPECT_DOUBLE_EQ(s.grid.GetCellNumber(0, 5), 1);

  // A table with columns but no samples shows its heads and guards every operation.
  KZ_MultiVarObj none;
  Fill(none, {{{}, KZ_AXIS_X}, {{}, KZ_AXIS_Y}}, 10);
  s.Show(none);
  EXPECT_EQ(s.grid.GetRowCount(), 50);
  EXPECT_EQ(s.Text(-1, 4), "");
  s.grid.answerBins = 5;
  for (UINT id : {KZ_GridData::kSmooth1, KZ_GridData::kLog10, KZ_GridData::kFillUndefined,
                  KZ_GridData::kRemoveOutliers, KZ_GridData::kDensity, KZ_GridData::kPowerSpectrum,
                  KZ_GridData::kSsaLambda, KZ_GridData::kSortAscending, KZ_GridData::kAddSumY,
                  KZ_GridData::kFoldAngles, KZ_GridData::kFit, KZ_GridData::kLines})
    s.Choose(1, -1, 2, id);
  s.Choose(1, 4, 1, KZ_GridData::kDeleteRow);
  s.Choose(1, 4, 1, KZ_GridData::kNorm1);
  EXPECT_EQ(none.m_Columns[1].m_nCount, 0);
  EXPECT_EQ(none.m_nColumns, 2);
}

// The singular spectrum of a periodic column from the sheet's popup: its lag products
// have 47 zero eigenvalues of 50, and the sheet showed 20 columns of NaN components with no
// message. Every component cell holds a number, and the components add up to the series.
TEST(KZ_GridData, SingularSpectrumOfAPeriodicColumnShowsNumbersThatAddUp) {
  Sheet s;
  ScriptedUi ui;
  const int n = 150;
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = 2 + std::sin(3.141592653589793 * i / 2);
  KZ_MultiVarObj t;
  Fill(t, {{Ramp(n), KZ_AXIS_X, 0, 0, "t"}, {y, KZ_AXIS_Y, 0, 0, "AE"}});
  s.Show(t);
  s.Choose(1, -1, 2, KZ_GridData::kSsaMatrix);
  EXPECT_TRUE(ui.MessageTexts().empty());
  ASSERT_EQ(t.m_nColumns, 52);
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int c = 2; c < 52; ++c) {
      sum += t.m_ppData[c][i];
      if (i % 37 != 0) continue;
      std::string cell = s.Text(c, i);
      for (char& ch : cell) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(cell.find("nan"), std::string::npos) << c << ", " << i << ": " << cell;
    }
    EXPECT_NEAR(sum, y[i], 1e-5) << i;
  }
}

}  // namespace

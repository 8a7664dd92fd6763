// Printing a sheet's cells onto pages of a fake printer.
#include "wincomp/grid/SGPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/RecordingDc.h"
#include "wincomp/grid/SGTestGrid.h"

using plat::DcOpKind;

namespace {

// An A4 page at 600 dpi: 210 x 297 mm, 4960 x 7016 pixels.
plat::RecordingOptions A4(int horzRes = 4960, int vertRes = 7016) {
  // The defaults give a full A4 sheet; smaller resolutions model paper with no room inside the
  // margins.
  plat::RecordingOptions o;
  o.dpiX = o.dpiY = 600;
  o.horzRes = horzRes;
  o.vertRes = vertRes;
  o.printing = true;
  return o;
}

struct Sheet : SGHeadlessGrid {
  Sheet(int cols, long rows) {
    grid.SetColumnCount(cols);
    grid.SetRowCount(rows);
  }
  CSGPrintJob& Job() { return *grid.m_printJob; }
  // Lists the column range of each page across the first band of rows as "c0-c1 "; m_pageCols is
  // the number of pages across.
  std::string Bands() {
    std::string s;
    for (int k = 1; k <= Job().m_pageCols; ++k) {
      int c0, c1;
      long r0, r1;
      Job().GetPage(k, &c0, &c1, &r0, &r1);
      s += std::to_string(c0) + "-" + std::to_string(c1) + " ";
    }
    return s;
  }
};

}  // namespace

TEST(SGPrint, ScalesAndOffsetsOfAnA4Page) {
  Sheet h(5, 10);
  plat::RecordingDc dc(A4());
  EXPECT_EQ(h.grid.PrintInit(&dc, nullptr, 0, 0, 4, 9), 1);
  // 160 x 247 mm printable: 606 x 933 grid pixels.
  EXPECT_NEAR(h.Job().m_hScale, 160.0 * 4960 / 210 / 606, 1e-4);
  EXPECT_NEAR(h.Job().m_vScale, 247.0 * 7016 / 297 / 933, 1e-4);
  // Both offsets are 25 mm margins: (210 - 160) / 2 mm at 600 dpi is 590.55 pixels, truncated to
  // 590.
  EXPECT_EQ(h.Job().m_leftOffset, 590);
  EXPECT_EQ(h.Job().m_topOffset, 590);
  // A 75-pixel column prints 467 wide (75 × 6.236), and a 20-pixel row prints 125 high (20 ×
  // 6.254); later tests use these numbers.
  EXPECT_EQ(static_cast<int>(75 * h.Job().m_hScale), 467);
  EXPECT_EQ(static_cast<int>(20 * h.Job().m_vScale), 125);
}

TEST(SGPrint, ColumnBands) {
  struct Case {
    std::vector<int> widths;
    std::string bands;
  };
  // A band holds at most 606 grid pixels: ten 75s split into eight (600) and two, 300 + 306 is
  // exactly 606, and a zero-width column doesn't break a band.
  const std::vector<Case> cases = {
      {std::vector<int>(10, 75), "0-7 8-9 "},
      {{75, 75, 700}, "0-2 "},
      {{700, 75}, "0-0 1-1 "},
      {{300, 306, 10}, "0-1 2-2 "},  // exactly the capacity still fits
      {{75, 0, 75}, "0-2 "},
  };
  for (const Case& k : cases) {
    Sheet h(static_cast<int>(k.widths.size()), 1);
    for (size_t c = 0; c < k.widths.size(); ++c)
      h.grid.SetColumnWidth(static_cast<int>(c), k.widths[c]);
    plat::RecordingDc dc(A4());
    h.grid.PrintInit(&dc, nullptr, 0, 0, static_cast<int>(k.widths.size()) - 1, 0);
    EXPECT_EQ(h.Bands(), k.bands);
  }
}

TEST(SGPrint, PagesRunAcrossThenDown) {
  Sheet h(24, 60);  // 3 bands of 8 columns; rows of 20: 46 to a page
  plat::RecordingDc dc(A4());
  // 46 rows of 20 use 920 of the 933 available (47 would need 940), so 60 rows take two rows of
  // pages, and 3 × 2 gives 6 pages.
  ASSERT_EQ(h.grid.PrintInit(&dc, nullptr, 0, 0, 23, 59), 6);
  struct Page {
    int page, c0, c1;
    long r0, r1;
  };
  // Pages are numbered across first: page 4 is the first band of the second row of pages, rows 46
  // to 59.
  for (const Page& p : {Page{1, 0, 7, 0, 45}, Page{3, 16, 23, 0, 45}, Page{4, 0, 7, 46, 59},
                        Page{6, 16, 23, 46, 59}}) {
    int c0, c1;
    long r0, r1;
    ASSERT_EQ(h.Job().GetPage(p.page, &c0, &c1, &r0, &r1), 1);
    EXPECT_EQ(std::vector<long>({c0, c1, r0, r1}), std::vector<long>({p.c0, p.c1, p.r0, p.r1}))
        << p.page;
  }
  dc.Clear();
  // A page past the last returns 0 and draws nothing.
  EXPECT_EQ(h.grid.PrintPage(&dc, 7), 0);
  EXPECT_TRUE(dc.Ops().empty());
}

TEST(SGPrint, FrameLinesOfASingleRowPage) {
  Sheet h(3, 1);
  plat::RecordingDc dc(A4());
  ASSERT_EQ(h.grid.PrintInit(&dc, nullptr, 0, 0, 2, 0), 1);
  dc.Clear();
  h.grid.PrintPage(&dc, 1);
  // Edges from the scale test: one row of 125 and three columns of 467.
  const int top = 590, bottom = 590 + 125, left = 590, right = 590 + 3 * 467;
  int topLines = 0, bottomLines = 0, leftLines = 0, rightLines = 0;
  for (const auto* op : dc.OpsOf(DcOpKind::LineTo)) {
    const POINT a = op->points[0], b = op->points[1];
    if (a.y == b.y) topLines += a.y == top, bottomLines += a.y == bottom;
    if (a.x == b.x) leftLines += a.x == left, rightLines += a.x == right;
  }
  // Each cell draws its own top edge at the page's top; no line is expected on the bottom edge,
  // and one each on the outer left and right.
  EXPECT_EQ(topLines, 3);
  EXPECT_EQ(bottomLines, 0);
  EXPECT_EQ(leftLines, 1);
  EXPECT_EQ(rightLines, 1);
}

TEST(SGPrint, JoinedBlockAcrossAPageBreak) {
  Sheet h(2, 15);
  for (long r = 0; r < 10; ++r) h.grid.SetRowHeight(r, 80);   // 800
  for (long r = 10; r < 15; ++r) h.grid.SetRowHeight(r, 60);  // rows 10, 11 fit; 12 breaks
  h.grid.SetCellText(0, 10, "J");
  h.grid.SetCellText(1, 12, "hidden");
  // Rows 0 to 9 take 800 and rows 10 and 11 bring 920; row 12 would reach 980 > 933, so the page
  // break cuts the join over rows 10 to 12.
  h.grid.JoinCells(0, 10, 1, 12);
  // The join's cells as they were, to check that printing leaves their join info and text
  // unchanged.
  std::vector<CSGCell> before;
  for (long r = 10; r <= 12; ++r)
    for (int c = 0; c <= 1; ++c) {
      before.emplace_back();
      h.grid.GetCell(c, r, &before.back());
    }
  plat::RecordingDc dc(A4());
  ASSERT_EQ(h.grid.PrintInit(&dc, nullptr, 0, 0, 1, 14), 2);
  for (int page = 1; page <= 2; ++page) {
    dc.Clear();
    h.grid.PrintPage(&dc, page);
    int starts = 0;
    // The join's start text must print exactly once on each page holding part of the block.
    for (const std::string& t : dc.Texts()) starts += t == "J";
    EXPECT_EQ(starts, 1) << page;
    size_t k = 0;
    for (long r = 10; r <= 12; ++r)
      for (int c = 0; c <= 1; ++c, ++k) {
        CSGCell now;
        h.grid.GetCell(c, r, &now);
        short o1, o2;
        int c1, c2, r1, r2;
        before[k].GetJoinInfo(&o1, &c1, &r1);
        now.GetJoinInfo(&o2, &c2, &r2);
        EXPECT_EQ(std::vector<int>({o1, c1, r1}), std::vector<int>({o2, c2, r2}))
            << page << ": " << c << "," << r;
        EXPECT_STREQ(now.GetText() ? now.GetText() : "",
                     before[k].GetText() ? before[k].GetText() : "");
      }
  }
}

TEST(SGPrint, PrinterWithoutPaperGivesNoPages) {
  struct Case {
    int horzRes, vertRes;
  };
  // No paper at all; paper narrower than the margins.
  for (const Case& k : {Case{0, 0}, Case{1181, 7016}, Case{4960, 1181}}) {
    Sheet h(5, 10);
    // 1181 pixels at 600 dpi is 50 mm, no more than the two 25 mm margins; 0 is no paper at all.
    plat::RecordingDc dc(A4(k.horzRes, k.vertRes));
    EXPECT_EQ(h.grid.PrintInit(&dc, nullptr, 0, 0, 4, 9), 0) << k.horzRes;
    dc.Clear();
    // With no pages, printing page 1 returns 0 and draws nothing.
    EXPECT_EQ(h.grid.PrintPage(&dc, 1), 0);
    EXPECT_TRUE(dc.Ops().empty());
  }
}

// A printed cell is its screen cell scaled up: the text's inset from the cell's edges
// grows with its font, so the numbers of neighbouring columns keep their gap on paper.
TEST(SGPrint, TextInsetsGrowWithTheCell) {
  Sheet h(2, 1);
  h.grid.SetCellText(0, 0, "-10.557007");
  h.grid.SetCellText(1, 0, "2.595541");
  h.grid.SetCellAlignment(1, 0, SG_ALIGN_RIGHT);
  plat::RecordingDc dc(A4());
  ASSERT_EQ(h.grid.PrintInit(&dc, nullptr, 0, 0, 1, 0), 1);
  dc.Clear();
  h.grid.PrintPage(&dc, 1);
  const int left = 590, width = 467;  // 75 grid pixels per column
  const double scale = 125.0 / 20;    // printed row height over the grid's
  // The grid's 4-pixel inset scales by 125 / 20 = 6.25 to 25 printed pixels.
  const int inset = static_cast<int>(std::lround(4 * scale));
  std::vector<const plat::DcOp*> texts;
  for (const auto* op : dc.OpsOf(DcOpKind::Text))
    if (!op->text.empty()) texts.push_back(op);
  ASSERT_EQ(texts.size(), 2u);
  // The left-aligned text starts at 590 + 25 = 615; the right-aligned one ends 25 short of its
  // column's right edge, at 590 + 934 - 25 = 1499, within a pixel.
  EXPECT_EQ(texts[0]->points[0].x, left + inset);
  EXPECT_NEAR(texts[1]->textBox[1].x, left + 2 * width - inset, 1);  // the text's right end
}

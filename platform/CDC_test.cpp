/*
 * These tests check the device context that RecordingDc provides and CDC memory DCs share: GDI's
 * default state, object selection with SaveDC/RestoreDC, the mapping modes and their rounding, how
 * logical pen widths become device pixels, the state copied into each recorded op, text placement,
 * DrawText layout, memory bitmaps turned into packed DIBs, DIB blits, and font face substitution.
 * Each test draws through the public DC calls and then inspects what RecordingDc kept: Ops(),
 * OpsOf() by kind, Texts() and the live State(). The helpers build a 600 dpi printing device and a
 * Times New Roman font of a given height and escapement.
 */
#include "platform/CDC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/RecordingDc.h"

using plat::CBitmap;
using plat::CBrush;
using plat::CFont;
using plat::CPen;
using plat::DcOpKind;
using plat::RecordingDc;
using plat::RecordingOptions;

namespace {

// Options for a 600 dpi device flagged as printing, which the pen-width and memory-DC tests
// compare against the 96 dpi default.
RecordingOptions Printer600() {
  RecordingOptions o;
  o.dpiX = o.dpiY = 600;
  o.printing = true;
  return o;
}

// Height and escapement are passed through to CreateFont, and escapement also fills the
// orientation argument, so the glyphs turn with the baseline.
CFont Font(int height, int escapement = 0) {
  CFont f;
  f.CreateFont(height, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times New Roman");
  return f;
}

}  // namespace

// A fresh RecordingDc must match a new GDI DC: stock black pen, white brush, system font, MM_TEXT
// with unit extents.
TEST(CDC, StartsInGdisDefaultState) {
  RecordingDc dc;
  const auto& s = dc.State();
  EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
  EXPECT_EQ(dc.GetCurrentPen().StockIndex(), BLACK_PEN);
  EXPECT_EQ(dc.GetCurrentPen().Style(), PS_SOLID);
  EXPECT_EQ(dc.GetCurrentPen().Width(), 0);
  EXPECT_EQ(dc.GetCurrentPen().Color(), RGB(0, 0, 0));
  EXPECT_EQ(dc.GetCurrentBrush().StockIndex(), WHITE_BRUSH);
  EXPECT_EQ(dc.GetCurrentBrush().Color(), RGB(255, 255, 255));
  EXPECT_EQ(dc.GetCurrentFont().StockIndex(), SYSTEM_FONT);
  EXPECT_EQ(dc.GetTextAlign(), TA_LEFT | TA_TOP);
  EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
  EXPECT_EQ(dc.GetBkColor(), RGB(255, 255, 255));
  EXPECT_EQ(dc.GetBkMode(), OPAQUE);
  EXPECT_EQ(s.polyFillMode, ALTERNATE);
  EXPECT_EQ(dc.GetStretchBltMode(), BLACKONWHITE);
  EXPECT_EQ(s.rop2, R2_COPYPEN);
  EXPECT_EQ(dc.GetCurrentPosition().x, 0);
  EXPECT_EQ(dc.GetWindowExt().cx, 1);
  EXPECT_EQ(dc.GetViewportOrg().y, 0);
  POINT p{7, -3};
  // In MM_TEXT the unit extents and zero origins make LPtoDP an identity, negative coordinates
  // included.
  dc.LPtoDP(&p);
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, -3);
  // A line drawn at once uses the default pen: black, one pixel.
  dc.LineTo(10, 10);
  ASSERT_EQ(dc.Ops().size(), 1u);
  EXPECT_EQ(dc.Ops()[0].points[0].x, 0);
  EXPECT_EQ(dc.Ops()[0].penPixels, 1);
}

// SelectObject returns the object it replaced, and RestoreDC works on the saved levels, either
// relative (-1) or absolute (a level number from SaveDC).
TEST(CDC, SelectObjectReturnsThePreviousObjectAndRestoreDcRestoresState) {
  RecordingDc dc;
  CPen red(PS_SOLID, 20, RGB(255, 0, 0));
  CPen old = dc.SelectObject(red);
  EXPECT_EQ(old.StockIndex(), BLACK_PEN);
  CPen was = dc.SelectObject(CPen::Stock(NULL_PEN));
  EXPECT_EQ(was, red);
  EXPECT_EQ(dc.SelectObject(old).Style(), PS_NULL);
  EXPECT_EQ(dc.GetCurrentPen(), old);

  CBrush grey(RGB(128, 128, 128));
  EXPECT_EQ(dc.SelectObject(grey).StockIndex(), WHITE_BRUSH);
  EXPECT_EQ(dc.SelectObject(Font(-414)).StockIndex(), SYSTEM_FONT);

  int level = dc.SaveDC();
  EXPECT_EQ(level, 1);
  dc.SetMapMode(MM_HIMETRIC);
  dc.SelectObject(CBrush::Stock(NULL_BRUSH));
  dc.SetTextAlign(TA_BASELINE | TA_CENTER);
  dc.SetBkMode(TRANSPARENT);
  EXPECT_EQ(dc.SaveDC(), 2);
  dc.SetTextColor(RGB(1, 2, 3));
  // -1 pops only the second save, so the text colour set after it is undone while the TRANSPARENT
  // mode set before it stays.
  EXPECT_TRUE(dc.RestoreDC(-1));
  EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
  EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
  // Restoring level 1 returns to the state before the first SaveDC and discards every later save,
  // so the stack is left empty.
  EXPECT_TRUE(dc.RestoreDC(level));
  EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
  EXPECT_EQ(dc.GetCurrentBrush(), grey);
  EXPECT_EQ(dc.GetTextAlign(), 0u);
  EXPECT_EQ(dc.GetCurrentFont().GetLogFont().lfHeight, -414);
  EXPECT_FALSE(dc.RestoreDC(1));  // nothing saved any more
}

TEST(CDC, HimetricMapsHundredthsOfAMillimetreWithYUp) {
  // One HIMETRIC unit is 0.01 mm, so 2540 units are an inch and map to dpi pixels; y flips because
  // HIMETRIC's y axis points up.
  struct Case {
    int dpi;
    POINT viewportOrg;
    POINT lp;
    POINT dp;
  } cases[] = {
      {96, {0, 0}, {2540, -2540}, {96, 96}},       // one inch right and down
      {96, {0, 0}, {1000, -1000}, {38, 38}},       // 37.8 pixels, rounded
      {96, {0, 0}, {-1000, 1000}, {-38, -38}},     // rounding is symmetric
      {96, {-50, -200}, {2540, 0}, {46, -200}},    // scrolled view: origin at minus the position
      {600, {0, 0}, {2540, -5080}, {600, 1200}},   // printer
  };
  for (const auto& c : cases) {
    RecordingOptions o;
    o.dpiX = o.dpiY = c.dpi;
    RecordingDc dc(o);
    // SetMapMode returns the previous mode, which is MM_TEXT on a fresh DC.
    EXPECT_EQ(dc.SetMapMode(MM_HIMETRIC), MM_TEXT);
    dc.SetViewportOrg(c.viewportOrg.x, c.viewportOrg.y);
    dc.SetWindowExt(1, 1);  // ignored outside MM_ANISOTROPIC
    POINT p = c.lp;
    dc.LPtoDP(&p);
    EXPECT_EQ(p.x, c.dp.x) << c.dpi << " " << c.lp.x;
    EXPECT_EQ(p.y, c.dp.y) << c.dpi << " " << c.lp.y;
    // Only the exact one-inch cases are round-tripped: 1000 units at 96 dpi become 38 pixels, and
    // 38 pixels map back to 1000.26 units rather than to 1000.
    if (c.dpi == 96 && c.lp.x == 2540) {
      dc.DPtoLP(&p);
      EXPECT_EQ(p.x, c.lp.x);
      EXPECT_EQ(p.y, c.lp.y);
    }
  }
  // Page size to pixels as sizes (magnitudes): 23180 units at 96 dpi.
  RecordingDc dc;
  // 23180 * 96 / 2540 = 876.09, so a page this size is 876 pixels square; converting SIZE gives a
  // positive cy even though the y axis flips.
  dc.SetMapMode(MM_HIMETRIC);
  SIZE page{23180, 23180};
  dc.LPtoDP(&page);
  EXPECT_EQ(page.cx, 876);
  EXPECT_EQ(page.cy, 876);
  // The mapping a WMF page uses: window and viewport extents both the page size.
  dc.SetMapMode(MM_ANISOTROPIC);
  // 32000 * 800 / 32000 = 800 and -45000 * -1125 / 45000 = 1125: the negative viewport extent
  // turns the y axis downwards.
  dc.SetWindowExt(32000, 45000);
  dc.SetViewportExt(800, -1125);
  POINT q{32000, -45000};
  dc.LPtoDP(&q);
  EXPECT_EQ(q.x, 800);
  EXPECT_EQ(q.y, 1125);
}

// Device points are the exact mapping rounded half away from zero as lround rounds it,
// halves and near-halves included, for mappings that give them in plenty.
TEST(CDC, DevicePointsRoundAsLroundDoes) {
  // The four window extents give scales with exact halves (4 and 2), repeating fractions (3 and
  // 10), the HIMETRIC ratio and a huge negative extent, against viewport (2, -7) and a shifted
  // origin.
  RecordingDc dc;
  dc.SetMapMode(MM_ANISOTROPIC);
  for (const SIZE ext : {SIZE{4, 2}, SIZE{3, 10}, SIZE{2540, 96}, SIZE{7, -1000003}}) {
    dc.SetWindowExt(ext.cx, ext.cy);
    dc.SetViewportExt(2, -7);
    dc.SetViewportOrg(-3, 5);
    int differ = 0;
    // Stepping by 7 across ±200000 gives 57143 points per mapping; differ counts those where
    // LPtoDP and lround of ToDevice disagree.
    for (LONG v = -200000; v <= 200000; v += 7) {
      POINT p{v, -v};
      dc.LPtoDP(&p);
      double x, y;
      dc.State().ToDevice(v, -v, &x, &y);
      differ += p.x != std::lround(x) || p.y != std::lround(y);
    }
    EXPECT_EQ(differ, 0) << ext.cx << " " << ext.cy;
  }
  // With an identity mapping a coordinate near LONG's limit must come back unchanged, not clamped
  // or wrapped.
  POINT far{2000000000, -2000000000};
  dc.SetWindowExt(1, 1);
  dc.SetViewportExt(1, 1);
  dc.SetViewportOrg(0, 0);
  dc.LPtoDP(&far);
  EXPECT_EQ(far.x, 2000000000);
  EXPECT_EQ(far.y, -2000000000);
}

TEST(CDC, PenWidthsAreLogicalAndStyledWidePensDrawSolid) {
  // Pixel widths at 96 dpi in HIMETRIC: 20 * 96 / 2540 = 0.76, rounded to 1; 40 gives 1.51, so 2;
  // at 600 dpi 20 gives 4.72, so 5. Width 0 always draws one pixel, and a styled pen drawn two
  // pixels wide becomes solid.
  struct Case {
    RecordingOptions dev;
    UINT style;
    int width;
    int pixels;
    UINT drawnStyle;
  } cases[] = {
      {{}, PS_SOLID, 0, 1, PS_SOLID},      {{}, PS_SOLID, 20, 1, PS_SOLID},
      {{}, PS_SOLID, 40, 2, PS_SOLID},     {{}, PS_DOT, 40, 2, PS_SOLID},
      {{}, PS_DOT, 20, 1, PS_DOT},         {{}, PS_DASH, 0, 1, PS_DASH},
      {Printer600(), PS_SOLID, 20, 5, PS_SOLID}, {Printer600(), PS_DOT, 0, 1, PS_DOT},
      {{}, PS_NULL, 50, 2, PS_NULL},
  };
  for (const auto& c : cases) {
    RecordingDc dc(c.dev);
    dc.SetMapMode(MM_HIMETRIC);
    dc.SelectObject(CPen(c.style, c.width, RGB(0, 0, 255)));
    POINT pts[] = {{0, 0}, {1000, -1000}, {2000, 0}};
    dc.Polyline(pts, 3);
    ASSERT_EQ(dc.Ops().size(), 1u);
    // Each case draws a single Polyline, so exactly one op holds the width and style that were
    // resolved.
    EXPECT_EQ(dc.Ops()[0].penPixels, c.pixels) << c.style << "/" << c.width << "@" << c.dev.dpiX;
    EXPECT_EQ(dc.Ops()[0].penStyle, c.drawnStyle) << c.style << "/" << c.width << "@" << c.dev.dpiX;
  }
}

// Every op carries the state it was drawn with, whatever came between: settings changed
// between ops, the current position moving from line to line, the top-left alignment
// that DrawText lines use while the DC keeps its own, a mapping changed after a pen.
TEST(CDC, EachOpCarriesTheStateItWasDrawnWith) {
  // The DC's alignment is baseline-centre, which TextOut must carry and DrawText must not.
  RecordingDc dc;
  dc.SetMapMode(MM_HIMETRIC);
  dc.SetTextAlign(TA_BASELINE | TA_CENTER);
  dc.SelectObject(CPen(PS_SOLID, 40, RGB(255, 0, 0)));
  dc.MoveTo(0, 0);
  dc.LineTo(1000, 0);  // 0
  dc.LineTo(1000, -1000);  // 1
  RECT box{0, 0, 5000, -1000};
  // DrawText records its line with TA_LEFT | TA_TOP (op 2) whatever alignment the DC holds.
  dc.DrawText("line", &box, DT_SINGLELINE);  // 2
  dc.TextOut(0, -2000, "text");  // 3
  dc.SelectObject(CBrush(RGB(0, 255, 0)));
  dc.Ellipse(0, 0, 100, -100);  // 4
  dc.SetMapMode(MM_TEXT);
  dc.LineTo(10, 10);  // 5
  const auto& ops = dc.Ops();
  ASSERT_EQ(ops.size(), 6u);
  auto xy = [](POINT p) { return std::pair<int, int>(p.x, p.y); };
  ASSERT_EQ(ops[0].points.size(), 2u);
  ASSERT_EQ(ops[1].points.size(), 2u);
  EXPECT_EQ(xy(ops[0].points[0]), std::pair(0, 0));
  EXPECT_EQ(xy(ops[0].points[1]), std::pair(1000, 0));
  EXPECT_EQ(xy(ops[0].state.currentPosition), std::pair(0, 0));
  EXPECT_EQ(xy(ops[1].points[0]), std::pair(1000, 0));
  EXPECT_EQ(xy(ops[1].points[1]), std::pair(1000, -1000));
  EXPECT_EQ(xy(ops[1].state.currentPosition), std::pair(1000, 0));
  EXPECT_EQ(ops[0].penPixels, 2);
  // Op 3 still has the default white stock brush, since the green brush is selected only after it.
  EXPECT_EQ(ops[2].state.textAlign, TA_LEFT | TA_TOP);
  EXPECT_EQ(ops[3].state.textAlign, TA_BASELINE | TA_CENTER);
  EXPECT_EQ(ops[3].text, "text");
  EXPECT_TRUE(ops[3].dx.size() == 4u);
  EXPECT_EQ(ops[3].state.brush.Style(), BS_SOLID);
  EXPECT_NE(ops[3].state.brush.Color(), RGB(0, 255, 0));
  EXPECT_EQ(ops[4].state.brush.Color(), RGB(0, 255, 0));
  EXPECT_TRUE(ops[4].points.empty());
  EXPECT_EQ(ops[4].rect.right, 100);
  EXPECT_EQ(ops[5].state.mapMode, MM_TEXT);
  // Switching to MM_TEXT leaves the current position at the last LineTo's end in logical units, so
  // op 5 starts there.
  EXPECT_EQ(xy(ops[5].state.currentPosition), std::pair(1000, -1000));
  EXPECT_EQ(ops[5].penPixels, 40);  // 40 units are 40 pixels in MM_TEXT
  EXPECT_TRUE(ops[5].text.empty() && ops[5].dx.empty());
}

// The same in a long random run of settings and primitives, with saved and restored
// states and the FillSolidRect that leaves its colour set: each op's state is the DC's
// as the primitive was called, and its pen width in pixels follows from that state.
TEST(CDC, EveryOpOfARandomRunCarriesTheStateOfItsCall) {
  RecordingDc dc;
  unsigned seed = 3;
  // A linear congruential generator with a fixed seed makes the run repeatable; next(n) takes bits
  // 16 and up of the seed, modulo n.
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  std::vector<plat::DcState> want;
  std::vector<DcOpKind> kinds;
  const int modes[3] = {MM_TEXT, MM_HIMETRIC, MM_ANISOTROPIC};
  const POINT pts[3] = {{1, 2}, {30, 40}, {5, 60}};
  // Of the 22 choices, 0 to 16 change a single setting and the other five draw one primitive, so
  // about a quarter of the 5000 steps produce an op.
  for (int i = 0; i < 5000; ++i) {
    // One setting at a time, so that each must mark the state as changed on its own.
    switch (next(22)) {
      case 0:
        dc.SelectObject(CPen(next(7), next(40), RGB(next(256), 0, 0)));
        break;
      case 1:
        dc.SelectObject(next(3) ? CBrush(RGB(0, next(256), 0)) : CBrush::Stock(NULL_BRUSH));
        break;
      case 2:
        dc.SetMapMode(modes[next(3)]);
        break;
      case 3:
        dc.SetWindowExt(1 + next(100), 1 + next(100));
        break;
      case 4:
        dc.SetViewportExt(1 + next(50), -1 - next(50));
        break;
      case 5:
        dc.SetViewportOrg(next(100), next(100));
        break;
      case 6:
        dc.SetWindowOrg(next(10), next(10));
        break;
      case 7:
        dc.SetTextColor(RGB(next(256), 1, 2));
        break;
      case 8:
        dc.SetBkColor(RGB(3, next(256), 4));
        break;
      case 9:
        dc.SetBkMode(next(2) ? OPAQUE : TRANSPARENT);
        break;
      case 10:
        dc.SetTextAlign(next(2) ? TA_BASELINE : TA_LEFT | TA_TOP);
        break;
      case 11:
        dc.SaveDC();
        break;
      case 12:
        dc.RestoreDC(-1);
        break;
      case 13:
        dc.MoveTo(next(100), next(100));
        break;
      case 14:
        dc.SetPolyFillMode(next(2) ? WINDING : ALTERNATE);
        break;
      case 15:
        dc.SetStretchBltMode(next(2) ? HALFTONE : BLACKONWHITE);
        break;
      case 16: {
        CFont font;
        font.CreateFont(-100 - next(300), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        dc.SelectObject(font);
        break;
      }
      default: {
        // The expected state is copied before the call, so any setting the primitive changes
        // itself must be patched in afterwards.
        want.push_back(dc.State());
        switch (next(6)) {
          case 0:
            dc.LineTo(next(100), next(100));
            break;
          case 1:
            dc.Polyline(pts, 3);
            break;
          case 2:
            dc.Ellipse(0, 0, next(50), next(50));
            break;
          case 3:
            dc.Rectangle(0, 0, next(50), next(50));
            break;
          case 4:
            dc.TextOut(3, 4, "ab");
            break;
          case 5:
            dc.FillSolidRect(RECT{0, 0, 5, 5}, RGB(9, 9, 9));
            // FillSolidRect sets the background colour as it draws, so the op's state carries the
            // fill colour as bkColor.
            want.back().bkColor = RGB(9, 9, 9);
            break;
        }
        kinds.push_back(dc.Ops().back().kind);
      }
    }
  }
  const auto& ops = dc.Ops();
  ASSERT_EQ(ops.size(), want.size());
  int wrong = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const plat::DcState &a = ops[i].state, &b = want[i];
    // Every field is compared except rop2 and the bitmap, and for text ops the alignment is also
    // skipped.
    const bool same = a.mapMode == b.mapMode && a.windowOrg.x == b.windowOrg.x &&
                      a.windowOrg.y == b.windowOrg.y && a.windowExt.cx == b.windowExt.cx &&
                      a.windowExt.cy == b.windowExt.cy && a.viewportOrg.x == b.viewportOrg.x &&
                      a.viewportOrg.y == b.viewportOrg.y && a.viewportExt.cx == b.viewportExt.cx &&
                      a.viewportExt.cy == b.viewportExt.cy && a.pen == b.pen &&
                      a.brush == b.brush && a.textColor == b.textColor && a.bkColor == b.bkColor &&
                      a.bkMode == b.bkMode && a.font == b.font &&
                      a.polyFillMode == b.polyFillMode && a.stretchBltMode == b.stretchBltMode &&
                      (kinds[i] == DcOpKind::Text || a.textAlign == b.textAlign) &&
                      a.currentPosition.x == b.currentPosition.x &&
                      a.currentPosition.y == b.currentPosition.y;
    const int w = b.pen.Width();
    // The expected pen size follows the rule the DC must use: width 0 is one pixel, otherwise the
    // logical width times |ScaleX|, rounded, and at least 1.
    const int pixels =
        w == 0 ? 1 : std::max(1, static_cast<int>(std::lround(w * std::fabs(b.ScaleX()))));
    // Only the first mismatch is reported by index and kind; wrong counts them all.
    if ((!same || ops[i].penPixels != pixels) && wrong++ == 0)
      ADD_FAILURE() << "op " << i << " (kind " << static_cast<int>(kinds[i]) << ")";
  }
  EXPECT_EQ(wrong, 0);
}

TEST(CDC, TextIsPlacedByItsAlignmentAndEscapement) {
  // Font height -400: ascent 320, descent 80, 200 per character; "abcd" is 800 wide.
  struct Case {
    // For TA_CENTER | TA_BASELINE at (1000, -1000): left = 1000 - 800 / 2 = 600, top = -1000 + 320
    // = -680 (y points up), bottom = -680 - 400 = -1080.
    UINT align;
    int escapement;
    POINT topLeft;
    POINT bottomRight;
  } cases[] = {
      {TA_LEFT | TA_TOP, 0, {1000, -1000}, {1800, -1400}},
      {TA_CENTER | TA_BASELINE, 0, {600, -680}, {1400, -1080}},   // axis labels (30)
      {TA_RIGHT | TA_BASELINE, 0, {200, -680}, {1000, -1080}},    // vertical axis labels (26)
      {TA_CENTER | TA_TOP, 0, {600, -1000}, {1400, -1400}},       // 6
      {TA_LEFT | TA_BOTTOM, 0, {1000, -600}, {1800, -1000}},
      // Turned -90 degrees: the baseline runs down the page, the glyphs' tops face +x.
      {TA_CENTER | TA_BASELINE, -900, {1320, -600}, {920, -1400}},
  };
  // Each case uses a fresh DC, so the font, alignment and mapping are the only state the box
  // depends on.
  for (const auto& c : cases) {
    RecordingDc dc;
    dc.SetMapMode(MM_HIMETRIC);
    dc.SelectObject(Font(-400, c.escapement));
    dc.SetTextAlign(c.align);
    // At -900 the centred baseline runs from y -600 to -1400, and the top edge lies ascent 320 to
    // the right at x 1320, the bottom 400 further back at x 920.
    dc.TextOut(1000, -1000, "abcd");
    const auto& box = dc.Ops().back().textBox;
    EXPECT_EQ(box[0].x, c.topLeft.x) << c.align << " " << c.escapement;
    EXPECT_EQ(box[0].y, c.topLeft.y) << c.align << " " << c.escapement;
    EXPECT_EQ(box[2].x, c.bottomRight.x) << c.align << " " << c.escapement;
    EXPECT_EQ(box[2].y, c.bottomRight.y) << c.align << " " << c.escapement;
  }
  RecordingDc dc;
  dc.SetMapMode(MM_HIMETRIC);
  dc.SelectObject(Font(-400));
  // GetTextExtent returns the width (4 * 200) and the full cell height (320 + 80) in logical
  // units.
  SIZE ext = dc.GetTextExtent("abcd");
  EXPECT_EQ(ext.cx, 800);
  EXPECT_EQ(ext.cy, 400);
  // With TA_UPDATECP the text starts at the current position and moves it on.
  dc.SetTextAlign(TA_UPDATECP);
  dc.MoveTo(100, -100);
  dc.TextOut(0, 0, "ab");
  dc.TextOut(0, 0, "c");
  // The first text starts at the current position 100; "ab" is 400 wide, so the second starts at
  // 500 and "c" moves the position on to 700; y stays -100.
  EXPECT_EQ(dc.Ops()[0].points[0].x, 100);
  EXPECT_EQ(dc.Ops()[1].points[0].x, 500);
  EXPECT_EQ(dc.GetCurrentPosition().x, 700);
  EXPECT_EQ(dc.GetCurrentPosition().y, -100);
}

TEST(CDC, FillSolidRectLeavesTheBackgroundColourSet) {
  RecordingDc dc;
  dc.FillSolidRect(0, 0, 10, 5, RGB(255, 0, 0));
  EXPECT_EQ(dc.GetBkColor(), RGB(255, 0, 0));
  // FillRect records its own brush in the op and leaves the DC's selection alone.
  dc.FillRect(RECT{0, 0, 3, 3}, CBrush(RGB(0, 255, 0)));
  EXPECT_EQ(dc.GetCurrentBrush().StockIndex(), WHITE_BRUSH);  // FillRect selects nothing
  dc.TextOut(0, 0, "x");
  EXPECT_EQ(dc.Ops().back().state.bkColor, RGB(255, 0, 0));
  ASSERT_EQ(dc.OpsOf(DcOpKind::FillSolidRect).size(), 1u);
  EXPECT_EQ(dc.OpsOf(DcOpKind::FillSolidRect)[0]->rect.right, 10);
}

TEST(CDC, DrawTextLaysOutAndMeasuresLines) {
  RecordingDc dc;  // MM_TEXT; system font 16 high, 8 per character
  RECT r{0, 0, 100, 40};
  // The & prefix is dropped from the drawn text; the return value is the text height, one 16-pixel
  // line.
  EXPECT_EQ(dc.DrawText("&File", &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 16);
  ASSERT_EQ(dc.Texts(), (std::vector<std::string>{"File"}));
  EXPECT_EQ(dc.Ops()[0].points[0].x, 34);  // (100 - 32) / 2
  EXPECT_EQ(dc.Ops()[0].points[0].y, 12);  // (40 - 16) / 2

  // A 48-pixel width holds six 8-pixel characters, so each word is its own line: 3 * 16 = 48 high,
  // bottom 10 + 48 = 58.
  RECT calc{10, 10, 10 + 48, 10};
  EXPECT_EQ(dc.DrawText("one two three", &calc, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX), 48);
  EXPECT_EQ(calc.bottom, 58);
  EXPECT_EQ(calc.right, 58);  // every line fits: width kept
  RECT wide{0, 0, 0, 0};
  // With an empty rect and no word breaking, the width comes from the longest line ("longer", 6 *
  // 8 = 48) and the height from the two lines.
  dc.DrawText("a\nlonger", &wide, DT_CALCRECT);
  EXPECT_EQ(wide.right, 48);
  EXPECT_EQ(wide.bottom, 32);
  EXPECT_EQ(dc.Texts().size(), 1u);  // measuring draws nothing
}

TEST(CDC, MemoryBitmapsPaintCellsAndBecomePackedDibs) {
  RecordingDc screen(Printer600());
  plat::CDC mem;
  // A compatible DC keeps the printer's 600 dpi but does not report itself as printing.
  ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
  EXPECT_FALSE(mem.IsPrinting());
  EXPECT_EQ(mem.GetDeviceCaps(LOGPIXELSX), 600);
  CBitmap bmp;
  ASSERT_TRUE(bmp.CreateCompatibleBitmap(&screen, 5, 3));
  CBitmap old = mem.SelectObject(bmp);
  EXPECT_TRUE(old.IsNull());
  // The bitmap starts out unpainted, so WHITENESS gives every cell a known colour first.
  mem.PatBlt(0, 0, 5, 3, WHITENESS);
  mem.FillSolidRect(0, 0, 2, 1, RGB(255, 0, 0));  // top-left cells
  mem.SetPixel(4, 2, RGB(0, 0, 255));             // bottom-right pixel
  mem.SelectObject(old);

  plat::MemBlock dib = bmp.ToPackedDib();
  BITMAP bm;
  ASSERT_TRUE(bmp.GetBitmap(&bm));
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // The DIB is 24-bit even though the bitmap stores 32 bits per pixel, so each 15-byte row is
  // padded to 16, after the 40-byte header.
  const std::size_t row = 16;  // 5 * 3 bytes padded to 4
  ASSERT_EQ(dib.Size(), 40 + 3 * row);
  BITMAPINFOHEADER h = ReadInfoHeader(dib.data());
  EXPECT_EQ(h.biWidth, 5);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 3 * row);
  const BYTE* bits = dib.data() + 40;
  auto pixel = [&](int x, int yFromTop) {
    // Row 0 of the DIB is the image's bottom row, so the row for y counted from the top is 2 - y.
    const BYTE* p = bits + (2 - yFromTop) * row + x * 3;  // bottom-up rows of B, G, R
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(pixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(pixel(1, 0), RGB(255, 0, 0));
  EXPECT_EQ(pixel(2, 0), RGB(255, 255, 255));
  EXPECT_EQ(pixel(4, 2), RGB(0, 0, 255));
  EXPECT_EQ(pixel(0, 1), RGB(255, 255, 255));
  // Byte 15 is the padding after the first stored row, the bottom one.
  EXPECT_EQ(bits[15], 0);  // padding
}

TEST(CDC, DibBlitsAreRecordedAndStretchedIntoBitmaps) {
  // A 2 x 2 24-bit DIB, bottom-up: bottom row blue, green; top row red, white.
  BYTE info[40];
  // Only width, height and bit count are set; the other header fields take whatever default
  // BITMAPINFOHEADER construction gives them.
  BITMAPINFOHEADER h;
  h.biWidth = 2;
  h.biHeight = 2;
  h.biBitCount = 24;
  WriteInfoHeader(h, info);
  // Each 2-pixel row has 6 bytes of B, G, R plus 2 bytes of padding; the bottom row comes first.
  const BYTE bits[16] = {255, 0, 0, 0, 255, 0, 0, 0, /* top */ 0, 0, 255, 255, 255, 255, 0, 0};
  RecordingDc dc;
  CBitmap bmp;
  bmp.CreateBitmap(4, 4);
  dc.SelectObject(bmp);
  dc.SetStretchBltMode(COLORONCOLOR);
  // 2 x 2 stretched to 4 x 4 doubles every source pixel; the return value is the number of scan
  // lines, 2.
  EXPECT_EQ(dc.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY), 2);
  // Bits()->At reads the bitmap pixel, masked to its low 24 bits as 0xRRGGBB.
  auto px = [&](int x, int y) { return bmp.Bits()->At(x, y) & 0xFFFFFF; };
  EXPECT_EQ(px(0, 0), 0xFF0000u);  // red, top-left, doubled
  EXPECT_EQ(px(1, 1), 0xFF0000u);
  EXPECT_EQ(px(3, 0), 0xFFFFFFu);
  EXPECT_EQ(px(0, 3), 0x0000FFu);  // blue
  EXPECT_EQ(px(3, 3), 0x00FF00u);  // green
  const auto* op = dc.OpsOf(DcOpKind::StretchDIBits).at(0);
  EXPECT_EQ(op->dib->size(), 40u + 16u);
  EXPECT_EQ(op->state.stretchBltMode, COLORONCOLOR);
  // Same size 1:1 with SetDIBitsToDevice, one pixel in: only the top-right source pixel.
  EXPECT_EQ(dc.SetDIBitsToDevice(2, 2, 1, 1, 1, 1, 0, 2, bits, info, DIB_RGB_COLORS), 2);
  // The pixel at (3, 3) keeps the green from the stretch, showing that only the one destination
  // pixel at (2, 2) was written.
  EXPECT_EQ(px(2, 2), 0xFFFFFFu);
  EXPECT_EQ(px(3, 3), 0x00FF00u);
}

// Windows face names, including the lowercase "times", map to metric-compatible families, and a
// face that is not in the table passes through unchanged.
TEST(Gdi, WindowsFacesMapToMetricCompatibleFamilies) {
  struct Case {
    const char* windows;
    const char* here;
  } cases[] = {{"Times New Roman", "Liberation Serif"}, {"times", "Liberation Serif"},
               {"Arial", "Liberation Sans"},           {"MS Sans Serif", "Liberation Sans"},
               {"MS Shell Dlg", "Liberation Sans"},    {"System", "Liberation Sans"},
               {"Courier New", "Liberation Mono"},     {"DejaVu Sans", "DejaVu Sans"}};
  for (const auto& c : cases) EXPECT_EQ(plat::SubstituteFontFace(c.windows), c.here);
}

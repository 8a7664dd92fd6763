#include "platform/qt/QtDc.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/RecordingDc.h"
#include "platform/qt/testing/QtTestApp.h"

namespace plat {
namespace {

class QtDcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    image = QImage(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
  }
  // Colour of a pixel as COLORREF-like components, for tolerant comparisons.
  bool Near(int x, int y, COLORREF c, int tol = 40) const {
    QRgb p = image.pixel(x, y);
    return std::abs(qRed(p) - GetRValue(c)) <= tol && std::abs(qGreen(p) - GetGValue(c)) <= tol &&
           std::abs(qBlue(p) - GetBValue(c)) <= tol;
  }
  bool White(int x, int y) const { return Near(x, y, RGB(255, 255, 255), 10); }
  // A packed bottom-up 24-bit DIB of w x h pixels (rows padded to 4 bytes), all zero.
  static MemBlock Dib24(int w, int h) {
    MemBlock dib(BITMAPINFOHEADER::kSize + static_cast<std::size_t>(h * ((w * 3 + 3) & ~3)));
    BITMAPINFOHEADER header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = 24;
    WriteInfoHeader(header, dib.data());
    return dib;
  }
  // Bounding box of the pixels that are not white.
  QRect Ink(const QImage& img) const {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
    return box;
  }
  // How many pixels of the image differ from `before` (from white without it) and lie
  // outside every one of `noted`.
  int ChangedOutside(const std::vector<QRect>& noted, const QImage* before = nullptr) const {
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != (before ? before->pixel(x, y) : qRgb(255, 255, 255)) &&
            std::none_of(noted.begin(), noted.end(),
                         [&](const QRect& r) { return r.contains(x, y); }))
          ++outside;
    return outside;
  }
  // On failure: the picture drawn, the expected one and their difference (red where
  // they differ), as test artefacts.
  void SaveDiff(const std::string& name, const QImage& expected) const {
    QImage diff = expected.copy();
    for (int y = 0; y < diff.height(); ++y)
      for (int x = 0; x < diff.width(); ++x)
        if (image.pixel(x, y) != expected.pixel(x, y)) diff.setPixel(x, y, qRgb(255, 0, 0));
    const std::string base = std::string(TV_TEST_TMPDIR) + "/" + name;
    image.save(QString::fromStdString(base + "-drawn.png"));
    expected.save(QString::fromStdString(base + "-expected.png"));
    diff.save(QString::fromStdString(base + "-diff.png"));
  }
  QImage image;
};

TEST_F(QtDcTest, HimetricPutsThePageTopLeftAtTheOriginWithYUp) {
  CImageDC dc(&image, 96, 96);
  dc.SetMapMode(MM_HIMETRIC);
  // One inch square below and right of the origin: 96 x 96 pixels from (0, 0).
  dc.FillSolidRect(RECT{0, 0, 2540, -2540}, RGB(0, 0, 255));
  // A hair line half an inch further down, from x = 1.5 in to 3 in.
  dc.MoveTo(3810, -3810);
  dc.LineTo(7620, -3810);
  dc.Qt()->End();
  EXPECT_TRUE(Near(1, 1, RGB(0, 0, 255)));
  EXPECT_TRUE(Near(95, 95, RGB(0, 0, 255)));
  EXPECT_TRUE(White(97, 97));
  EXPECT_TRUE(Near(200, 144, RGB(0, 0, 0)));  // 1.5 in down = 144 px
  EXPECT_TRUE(White(200, 141));
  EXPECT_TRUE(White(200, 147));
  EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 96);
  EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 400);
}

// GDI leaves out the right and bottom edge; without a pen the fill loses one more.
// The whole-array mapping of the polyline drawing against the one-point mapping, under
// each mapping mode the DC supports, with shifted origins, turned and uneven extents, points that land
// on half pixels and coordinates near the ends of the logical range.
TEST_F(QtDcTest, ArrayMappingEqualsThePointMapping) {
  std::vector<POINT> pts;
  for (LONG v : {0, 1, -1, 13, -13, 127, -127, 2540, -2540, 1270, -1270, 33333, -77777,
                 2000000000, -2000000000, 2147483647, -2147483647 - 1})
    for (LONG w : {0, 5, -5, 1905, -3810, 1000000007})
      pts.push_back({v, w});
  for (int i = 0; i < 200; ++i) pts.push_back({i * 53 - 5000, 7000 - i * 97});
  struct Case {
    const char* name;
    int mode;
    POINT windowOrg, viewportOrg;
    SIZE windowExt, viewportExt;
  };
  const Case cases[] = {
      {"text", MM_TEXT, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
      {"text, origins", MM_TEXT, {-37, 1200}, {15, -8}, {0, 0}, {0, 0}},
      {"himetric", MM_HIMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
      {"himetric, origins", MM_HIMETRIC, {250, -3000}, {-40, 12}, {0, 0}, {0, 0}},
      {"anisotropic, turned y", MM_ANISOTROPIC, {0, 0}, {0, 0}, {32000, 24000}, {400, -300}},
      {"anisotropic, halves", MM_ANISOTROPIC, {10, -10}, {3, 200}, {4, -6}, {2, 3}},
      {"anisotropic, shifted", MM_ANISOTROPIC, {500, 500}, {200, 150}, {1000, 1000}, {-400, 300}},
      // Thirds and sevenths of a pixel, and far points that leave int's range.
      {"anisotropic, enlarged", MM_ANISOTROPIC, {-1, 2}, {5, -5}, {3, -7}, {1000, 999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImageDC dc(&image, 96, 96);
    dc.SetMapMode(c.mode);
    if (c.mode == MM_ANISOTROPIC) {
      dc.SetWindowExt(c.windowExt.cx, c.windowExt.cy);
      dc.SetViewportExt(c.viewportExt.cx, c.viewportExt.cy);
    }
    dc.SetWindowOrg(c.windowOrg.x, c.windowOrg.y);
    dc.SetViewportOrg(c.viewportOrg.x, c.viewportOrg.y);
    const DcState& s = dc.State();
    std::vector<QPointF> rounded(pts.size()), exact(pts.size());
    LPtoDPArray(s, pts.data(), pts.size(), rounded.data(), true);
    LPtoDPArray(s, pts.data(), pts.size(), exact.data(), false);
    int wrong = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const POINT d = s.LPtoDP(pts[i]);
      double x, y;
      s.ToDevice(pts[i].x, pts[i].y, &x, &y);
      const bool ok = rounded[i].x() == d.x && rounded[i].y() == d.y && exact[i].x() == x &&
                      exact[i].y() == y;
      if (!ok && wrong++ == 0)
        ADD_FAILURE() << "point (" << pts[i].x << ", " << pts[i].y << "): (" << rounded[i].x()
                      << ", " << rounded[i].y() << ") for (" << d.x << ", " << d.y << ")";
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(QtDcTest, RectangleAndEllipseEdgeRules) {
  CImageDC dc(&image);
  dc.SelectObject(CBrush(RGB(255, 0, 0)));
  dc.Rectangle(10, 10, 20, 20);
  dc.SelectObject(CPen::Stock(NULL_PEN));
  dc.Rectangle(30, 10, 40, 20);
  // A box given bottom-up draws the same.
  dc.SelectObject(CPen::Stock(BLACK_PEN));
  dc.Ellipse(50, 40, 90, 10);
  dc.Qt()->End();
  struct Probe {
    int x, y;
    COLORREF c;
    bool white;
  } probes[] = {
      {10, 10, RGB(0, 0, 0), false},
      {19, 19, RGB(0, 0, 0), false},
      {19, 14, RGB(0, 0, 0), false},
      {20, 14, 0, true},
      {14, 20, 0, true},
      {15, 15, RGB(255, 0, 0), false},
      {30, 10, RGB(255, 0, 0), false},
      {38, 18, RGB(255, 0, 0), false},
      {39, 15, 0, true},
      {35, 19, 0, true},
      {70, 25, RGB(255, 0, 0), false},
      {70, 10, RGB(0, 0, 0), false},
      {70, 40, 0, true},
      {50, 12, 0, true},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << "pixel " << p.x << "," << p.y);
    if (p.white)
      EXPECT_TRUE(White(p.x, p.y));
    else
      EXPECT_TRUE(Near(p.x, p.y, p.c));
  }
}

TEST_F(QtDcTest, PenWidthsScaleWithTheMappingAndWideStyledPensDrawSolid) {
  CImageDC dc(&image, 96, 96);
  dc.SetMapMode(MM_HIMETRIC);
  // 100 units (1 mm) is about 4 pixels at 96 dpi.
  dc.SelectObject(CPen(PS_DOT, 100, RGB(0, 0, 0)));
  dc.MoveTo(254, -254);  // y = 10 px
  dc.LineTo(7620, -254);
  // The same dotted pen one pixel wide has gaps.
  dc.SelectObject(CPen(PS_DOT, 0, RGB(0, 0, 0)));
  dc.MoveTo(254, -2540);  // y = 96 px
  dc.LineTo(7620, -2540);
  dc.Qt()->End();
  EXPECT_TRUE(Near(100, 11, 0));
  EXPECT_TRUE(Near(100, 9, 0));
  EXPECT_TRUE(White(100, 15));
  int wideInk = 0, thinInk = 0;
  for (int x = 20; x < 280; ++x) {
    wideInk += !White(x, 10);
    thinInk += !White(x, 96);
  }
  EXPECT_EQ(wideInk, 260);
  EXPECT_GT(thinInk, 40);
  EXPECT_LT(thinInk, 220);
}

TEST_F(QtDcTest, OpaqueTextFillsItsBoxAndTransparentTextDoesNot) {
  CImageDC dc(&image);
  LOGFONT lf{};
  lf.lfHeight = -20;
  lf.lfWeight = FW_NORMAL;
  std::snprintf(lf.lfFaceName, LF_FACESIZE, "Arial");
  CFont font;
  font.CreateFontIndirect(lf);
  dc.SelectObject(font);
  dc.SetBkColor(RGB(0, 255, 0));
  SIZE ext = dc.GetTextExtent("Wave  page");
  dc.TextOut(20, 20, "Wave  page");
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(20, 120, "Wave  page");
  dc.Qt()->End();
  // The gap between the words is background in the opaque line only.
  int green = 0, greenTransparent = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      if (!Near(x, y, RGB(0, 255, 0), 10)) continue;
      (y < 100 ? green : greenTransparent)++;
    }
  EXPECT_GT(green, ext.cx * ext.cy / 3);
  EXPECT_EQ(greenTransparent, 0);
  EXPECT_TRUE(Near(20, 20, RGB(0, 255, 0), 10));
  EXPECT_TRUE(Near(20 + ext.cx - 1, 20 + ext.cy - 1, RGB(0, 255, 0), 10));
  EXPECT_TRUE(White(20 + ext.cx + 2, 20 + ext.cy / 2));
}

// An opaque text's upright box is filled straight into a 32-bit raster's pixels: the
// same pixels the painter fills, where its edges fall between pixels, on a pixel
// centre, or a 128th of a pixel either side of one (which the painter places on it).
TEST_F(QtDcTest, OpaqueTextBoxesFillThePixelsThePainterFills) {
  struct Mapping {
    const char* name;
    int mode, windowExt, viewportExt;
  };
  const Mapping mappings[] = {{"pixels", MM_TEXT, 1, 1},
                              {"page units", MM_HIMETRIC, 1, 1},
                              {"128ths of a pixel", MM_ANISOTROPIC, 128, 3},
                              {"half pixels, y up", MM_ANISOTROPIC, 2, -1}};
  auto draw = [&](const Mapping& m, bool shortcuts) {
    image.fill(Qt::white);
    CImageDC dc(&image, 96, 96);
    dc.Qt()->SetRasterShortcuts(shortcuts);
    dc.SetMapMode(m.mode);
    if (m.mode == MM_ANISOTROPIC) {
      dc.SetWindowExt(m.windowExt, m.windowExt);
      dc.SetViewportExt(std::abs(m.viewportExt), m.viewportExt);
    }
    LOGFONT lf{};
    lf.lfHeight = m.mode == MM_TEXT       ? -13
                  : m.mode == MM_HIMETRIC ? -340
                                          : -13 * m.windowExt / std::abs(m.viewportExt);
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "Liberation Sans");
    CFont font;
    font.CreateFontIndirect(lf);
    dc.SelectObject(font);
    dc.SetBkMode(OPAQUE);
    // Spaces alone, in cells of the page, each a few logical units on from the last: what
    // is drawn is the box.
    for (int i = 0; i < 240; ++i) {
      dc.SetBkColor(RGB(40 * (i % 6), 90, 255 - i));
      POINT at{4 + 24 * (i % 16), 4 + 19 * (i / 16)};
      dc.DPtoLP(&at);
      dc.TextOut(at.x + i % 5, at.y + (i / 5) % 5, std::string(1 + i % 4, ' '));
    }
    dc.Qt()->End();
    return image.copy();
  };
  for (const Mapping& m : mappings) {
    SCOPED_TRACE(m.name);
    const QImage painted = draw(m, false);
    const QImage filled = draw(m, true);
    EXPECT_FALSE(Ink(painted).isEmpty());
    EXPECT_TRUE(filled == painted);
    if (!(filled == painted)) SaveDiff(std::string("opaque-boxes-") + m.name, painted);
  }
}

TEST_F(QtDcTest, TextStandsUprightAndTurnsWithTheEscapement) {
  struct Case {
    int escapement;
    bool tallerThanWide;
  } cases[] = {{0, false}, {900, true}, {-900, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    image.fill(Qt::white);
    CImageDC dc(&image, 96, 96);
    dc.SetMapMode(MM_HIMETRIC);
    LOGFONT lf{};
    lf.lfHeight = -414;
    lf.lfEscapement = lf.lfOrientation = c.escapement;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "Times New Roman");
    CFont font;
    font.CreateFontIndirect(lf);
    dc.SelectObject(font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_BASELINE | TA_LEFT);
    // Reference point at (200, 150) pixels.
    dc.TextOut(200 * 2540 / 96, -150 * 2540 / 96, "Amplitude");
    dc.Qt()->End();
    QRect ink = Ink(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_EQ(ink.height() > ink.width(), c.tallerThanWide);
    if (c.escapement == 0) {  // upright: the glyphs stand above the baseline, to the right
      EXPECT_LE(ink.bottom(), 155);
      EXPECT_LT(ink.top(), 145);
      EXPECT_GE(ink.left(), 199);
    } else if (c.escapement == 900) {  // reads upwards, glyph tops to the left
      EXPECT_LE(ink.bottom(), 152);
      EXPECT_LE(ink.right(), 206);  // only descenders pass the baseline
      EXPECT_LT(ink.left(), 190);
    } else {  // reads downwards, glyph tops to the right
      EXPECT_GE(ink.top(), 148);
      EXPECT_GE(ink.left(), 194);
      EXPECT_GT(ink.right(), 210);
    }
  }
}

// A text that comes back is shaped once per font and its glyphs placed again on every
// drawing: the picture is the one the painter's own layout of the text gives, for any
// script, font, turn, scale, background and clip, drawn the first time, shaped the
// second, and found shaped after.
TEST_F(QtDcTest, TextShapedOnceDrawsAsThePaintersOwnLayout) {
  const char* texts[] = {
      "01",
      "Time(usec)",
      "S:(12.34 -5.67 8.90)(1.2) V:(4.1 4.2 4.3) Mid=8 Mw(A_med)=--- Fc=0.1234 MHz ",
      "C:/Experiments/Fa\u0301ult Zone/FAULT.00/000123.WAV",  // a decomposed accent
      "\u05E7\u05D5\u05D1\u05E5 12",                          // Hebrew, right to left
      "abc \u0645\u0644\u0641 123",                           // Arabic in a Latin line
      "\u0915\u093F \u0928\u093F",                            // a sign before its letter
      "\u65AD\u5C42 Bruch",                                   // another font for some
      "x\U0001FBC5y",                                         // a character no font has
      "Run 3\u2028Fault zone",                                // a line separator
  };
  struct Style {
    const char* name;
    int height, weight, escapement, mapMode, bkMode;
    bool italic, underline, clip;
  };
  const Style styles[] = {
      {"plain", -13, 400, 0, MM_TEXT, TRANSPARENT, false, false, false},
      {"big bold italic", -40, 700, 0, MM_TEXT, TRANSPARENT, true, false, false},
      {"page units, opaque", -300, 400, 0, MM_HIMETRIC, OPAQUE, false, false, false},
      {"turned up", -16, 400, 900, MM_TEXT, TRANSPARENT, false, false, false},
      {"turned askew", -16, 400, 300, MM_TEXT, TRANSPARENT, false, false, false},
      {"underlined", -16, 400, 0, MM_TEXT, TRANSPARENT, false, true, false},
      {"clipped", -20, 400, 0, MM_TEXT, TRANSPARENT, false, false, true},
  };
  auto draw = [&](const Style& st, const std::string& text, bool shortcuts, int times) {
    image.fill(Qt::white);
    CImageDC dc(&image, 96, 96);
    dc.Qt()->SetRasterShortcuts(shortcuts);
    dc.SetMapMode(st.mapMode);
    LOGFONT lf{};
    lf.lfHeight = st.height;
    lf.lfWeight = st.weight;
    lf.lfItalic = st.italic;
    lf.lfUnderline = st.underline;
    lf.lfEscapement = lf.lfOrientation = st.escapement;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "Arial");
    CFont font;
    font.CreateFontIndirect(lf);
    dc.SelectObject(font);
    dc.SetBkMode(st.bkMode);
    dc.SetBkColor(RGB(200, 230, 255));
    dc.SetTextColor(RGB(20, 20, 120));
    const int unit = st.mapMode == MM_TEXT ? 1 : 2540 / 96;
    for (int i = 0; i < times; ++i) {
      const int x = (7 + 3 * i) * unit, y = (150 + i) * (st.mapMode == MM_TEXT ? 1 : -unit);
      if (st.clip) {
        RECT r{x + 5 * unit, y - 4 * unit, x + 120 * unit, y + 12 * unit};
        dc.ExtTextOut(x, y, ETO_CLIPPED, &r, text, nullptr);
      } else {
        dc.TextOut(x, y, text);
      }
    }
    dc.Qt()->End();
    return image.copy();
  };
  for (const Style& st : styles)
    for (const char* t : texts) {
      const std::string text = t;
      SCOPED_TRACE(::testing::Message() << st.name << ": " << text);
      for (const int times : {1, 2}) {  // laid out, then shaped and found shaped
        const QImage laidOut = draw(st, text, false, times);
        const QImage shaped = draw(st, text, true, times);
        EXPECT_FALSE(Ink(laidOut).isEmpty());
        EXPECT_TRUE(shaped == laidOut) << times << " drawn";
        if (!(shaped == laidOut)) SaveDiff("shaped-text", laidOut);
      }
    }
}

TEST_F(QtDcTest, TextMetricsComeFromTheFontInLogicalUnits) {
  CImageDC dc(&image, 96, 96);
  dc.SetMapMode(MM_HIMETRIC);
  LOGFONT lf{};
  lf.lfHeight = -414;
  std::snprintf(lf.lfFaceName, LF_FACESIZE, "Times New Roman");
  CFont font;
  font.CreateFontIndirect(lf);
  dc.SelectObject(font);
  TEXTMETRIC tm{};
  ASSERT_TRUE(dc.GetTextMetrics(&tm));
  EXPECT_GE(tm.tmHeight, 414);
  EXPECT_LE(tm.tmHeight, 560);
  EXPECT_GT(tm.tmAscent, 2 * tm.tmDescent);
  EXPECT_GT(dc.GetTextExtent("WWWW").cx, 2 * dc.GetTextExtent("iiii").cx);
  EXPECT_EQ(dc.GetTextExtent("").cx, 0);
}

// Widths are remembered per font, and fonts are shared by the DCs drawn one after the
// other: whatever font and mapping come back, a text measures what the font itself gives.
TEST_F(QtDcTest, TextWidthsFollowTheSelectedFontAcrossSwitchesAndDcs) {
  auto makeFont = [](int height, const char* face) {
    LOGFONT lf{};
    lf.lfHeight = height;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
    CFont f;
    f.CreateFontIndirect(lf);
    return f;
  };
  const CFont fonts[] = {makeFont(-414, "Times New Roman"), makeFont(-180, "Arial"),
                         makeFont(-414, "Arial")};
  const char* texts[] = {"W", "i", "WWWW", "Mw(A_med)=1.23 Fc=0.4000 MHz", "W"};
  for (int round = 0; round < 2; ++round)
    for (const int mode : {MM_HIMETRIC, MM_TEXT}) {
      CImageDC dc(&image, 96, 96);
      dc.SetMapMode(mode);
      for (const CFont& font : fonts) {
        dc.SelectObject(font);
        const QFontMetricsF fm(dc.Qt()->MakeFont(dc.State()));
        const double sx = std::fabs(dc.State().ScaleX());
        for (const char* text : texts) {
          SCOPED_TRACE(std::string(text) + " in mode " + std::to_string(mode));
          EXPECT_EQ(dc.GetTextExtent(text).cx,
                    std::lround(fm.horizontalAdvance(QString::fromLatin1(text)) / sx));
        }
      }
    }
}

// Printable ASCII is measured, bounded and drawn from its characters' glyphs and the
// steps between neighbours, without shaping the text: over many texts, faces (with kerning,
// with ligatures), sizes and styles the width is the font's own advance of the whole text
// to 1/64 pixel, the rectangle noted for it holds all its ink and reaches past it by no
// more than the noting margin and a pixel, and its picture is the painter's own layout.
TEST_F(QtDcTest, PrintableAsciiComposedFromItsGlyphsAsTheFontShapesIt) {
  // Ligatures of some faces, kerned pairs, lone characters, spaces at either end.
  const char* fixed[] = {"office affluent flow",
                         "AVATAR To Wa Ty yV",
                         "x",
                         "  lead",
                         "trail  ",
                         "-12.5e+03",
                         "f",
                         "||",
                         "Time(usec)"};
  std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
  unsigned seed = 3;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  for (int i = 0; i < 60; ++i) {
    std::string t;
    const int n = 1 + next(16);
    for (int j = 0; j < n; ++j)
      t += i % 2 ? "0123456789.-+eE "[next(16)] : static_cast<char>(0x20 + next(95));
    texts.push_back(t);
  }
  struct Face {
    const char* name;
    int height, weight;
    bool italic;
    int width = 0;  // average character width asked for; 0: the face's own
  };
  const Face faces[] = {{"Arial", -13, 400, false},          {"Arial", -9, 700, false},
                        {"Times New Roman", -17, 400, true}, {"Times New Roman", -26, 700, false},
                        {"Courier New", -12, 400, false},    {"DejaVu Sans", -13, 400, false},
                        {"DejaVu Serif", -40, 400, true},    {"DejaVu Sans", -20, 700, false},
                        {"Arial", -16, 400, false, 11}};
  auto select = [](CDC& dc, const Face& f, int unit) {
    LOGFONT lf{};
    lf.lfHeight = f.height * unit;
    lf.lfWidth = f.width * unit;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", f.name);
    CFont font;
    font.CreateFontIndirect(lf);
    dc.SelectObject(font);
  };
  for (const Face& face : faces) {
    SCOPED_TRACE(::testing::Message() << face.name << " " << face.height << " " << face.weight
                                      << (face.italic ? " italic" : "") << " width " << face.width);
    {
      // Widths in 64ths of a pixel.
      CImageDC dc(&image, 96, 96);
      dc.SetMapMode(MM_ANISOTROPIC);
      dc.SetWindowExt(64, 64);
      dc.SetViewportExt(1, 1);
      select(dc, face, 64);
      const QFontMetricsF fm(dc.Qt()->MakeFont(dc.State()));
      for (int round = 0; round < 2; ++round)
        for (const std::string& t : texts)
          ASSERT_EQ(dc.GetTextExtent(t).cx,
                    std::lround(fm.horizontalAdvance(QString::fromLatin1(t)) * 64))
              << "\"" << t << "\"";
    }
    // Each text alone on a white image: what is noted for it against its ink.
    for (const std::string& t : texts) {
      image.fill(Qt::white);
      CImageDC dc(&image, 96, 96);
      select(dc, face, 1);
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextAlign(TA_BASELINE | TA_LEFT);
      dc.TextOut(60, 150, t);
      std::vector<QRect> noted;
      ASSERT_TRUE(dc.Qt()->TakeDrawn(&noted));
      ASSERT_EQ(noted.size(), 1u) << "\"" << t << "\"";
      ASSERT_EQ(ChangedOutside(noted), 0) << "\"" << t << "\"";
      // The text's line from its origin to its advance is noted too (a space has no ink).
      const QRect line(60, 150, dc.GetTextExtent(t).cx, 1);
      const QRect ink = Ink(image) | line;
      // Two pixels of margin, the floor of the box's edges, and up to two pixels of a
      // glyph's box that its smoothed edges leave white.
      EXPECT_GE(noted[0].left(), ink.left() - 5) << "\"" << t << "\"";
      EXPECT_LE(noted[0].right(), ink.right() + 5) << "\"" << t << "\"";
    }
    // All texts one under another, composed and as the painter lays them out, in pixels
    // and in page units (origins between pixels); plain, in an opaque box that clips
    // (which holds the smaller ones whole), and clipped across their glyphs.
    for (const bool himetric : {false, true}) {
      auto draw = [&](bool shortcuts) {
        image.fill(Qt::white);
        CImageDC dc(&image, 96, 96);
        dc.Qt()->SetRasterShortcuts(shortcuts);
        const int unit = himetric ? 2540 / 96 : 1;
        if (himetric) dc.SetMapMode(MM_HIMETRIC);
        select(dc, face, unit);
        dc.SetBkMode(TRANSPARENT);
        dc.SetBkColor(RGB(255, 250, 200));
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const int x = 3 + static_cast<int>(i % 3) * 130, y = static_cast<int>(i / 3) * 13;
          const int lx = x * unit + static_cast<int>(i % 7) * 3;
          const int ly = himetric ? -y * unit - 5 : y;
          const int down = himetric ? -unit : unit;  // one pixel down the page
          const RECT holds{lx - 3 * unit, ly - 3 * down, lx + 127 * unit, ly + 22 * down};
          const RECT cuts{lx + 5 * unit, ly + 4 * down, lx + 40 * unit, ly + 12 * down};
          if (i / 3 % 3 == 0)
            dc.TextOut(lx, ly, texts[i]);
          else
            dc.ExtTextOut(lx, ly, i / 3 % 3 == 1 ? ETO_OPAQUE | ETO_CLIPPED : ETO_CLIPPED,
                          i / 3 % 3 == 1 ? &holds : &cuts, texts[i]);
        }
        dc.Qt()->End();
        return image.copy();
      };
      const QImage laidOut = draw(false);
      const QImage composed = draw(true);
      EXPECT_TRUE(composed == laidOut) << (himetric ? "page units" : "pixels");
      if (!(composed == laidOut)) SaveDiff("composed-text", laidOut);
    }
  }
}

// A text leaves the painter as it found it: primitives drawn after a clipped, boxed or
// turned text (or one drawn while the painter is lent out) land as they do alone.
TEST_F(QtDcTest, PrimitivesAfterATextDrawAsWithoutIt) {
  auto shapes = [](CDC& dc) {
    dc.SelectObject(CPen(PS_SOLID, 3, RGB(200, 0, 0)));
    dc.SelectObject(CBrush(RGB(0, 120, 0)));
    dc.Ellipse(220, 160, 300, 230);
    dc.SelectObject(CPen(PS_DOT, 0, RGB(0, 0, 200)));
    const POINT line[3] = {{180, 290}, {390, 140}, {395, 295}};
    dc.Polyline(line, 3);
    dc.SelectObject(CPen::Stock(NULL_PEN));
    dc.Rectangle(310, 240, 380, 270);
  };
  struct Case {
    const char* name;
    UINT options;
    RECT box;
    int escapement;
    bool lent;
  } cases[] = {{"clipped across", ETO_CLIPPED, {15, 12, 60, 20}, 0, false},
               {"clipped whole", ETO_CLIPPED | ETO_OPAQUE, {0, 0, 150, 40}, 0, false},
               {"turned", 0, {}, 900, false},
               {"clipped, painter lent", ETO_CLIPPED, {15, 12, 60, 20}, 0, true}};
  for (const bool shortcuts : {true, false}) {
    image.fill(Qt::white);
    {
      CImageDC dc(&image, 96, 96);
      dc.Qt()->SetRasterShortcuts(shortcuts);
      shapes(dc);
    }
    const QImage alone = image.copy();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shortcuts ? "" : ", painter only"));
      image.fill(Qt::white);
      CImageDC dc(&image, 96, 96);
      dc.Qt()->SetRasterShortcuts(shortcuts);
      if (c.lent) dc.Qt()->Painter()->setClipRect(QRect(0, 0, 400, 300));
      LOGFONT lf{};
      lf.lfHeight = -16;
      lf.lfEscapement = lf.lfOrientation = c.escapement;
      std::snprintf(lf.lfFaceName, LF_FACESIZE, "Arial");
      CFont font;
      font.CreateFontIndirect(lf);
      dc.SelectObject(font);
      dc.SetBkColor(RGB(255, 255, 180));
      dc.ExtTextOut(10, c.escapement ? 120 : 10, c.options, &c.box, "Pzt 12.05");
      shapes(dc);
      dc.Qt()->End();
      // The text lies left of x = 170; the shapes right of it.
      EXPECT_TRUE(image.copy(170, 0, 230, 300) == alone.copy(170, 0, 230, 300));
      EXPECT_FALSE(Ink(image.copy(0, 0, 170, 300)).isEmpty());
    }
  }
}

TEST_F(QtDcTest, InvertAndFocusRectangleUndoThemselves) {
  CImageDC dc(&image);
  dc.FillSolidRect(RECT{0, 0, 50, 50}, RGB(10, 200, 30));
  QImage before = image.copy();
  dc.InvertRect(RECT{20, 20, 80, 80});
  dc.Qt()->End();
  EXPECT_TRUE(Near(25, 25, RGB(245, 55, 225), 2));
  EXPECT_TRUE(Near(60, 60, RGB(0, 0, 0), 2));
  EXPECT_TRUE(Near(80, 80, RGB(255, 255, 255), 2));
  dc.InvertRect(RECT{20, 20, 80, 80});
  dc.DrawFocusRect(RECT{5, 5, 45, 45});
  dc.Qt()->End();
  EXPECT_NE(image, before);
  dc.DrawFocusRect(RECT{5, 5, 45, 45});
  dc.Qt()->End();
  EXPECT_EQ(image, before);
}

TEST_F(QtDcTest, DibBlitsKeepTheirOrientationOnAYUpPage) {
  // 2 x 2 bottom-up 24-bit DIB: bottom row red, green; top row blue, white.
  MemBlock dib = Dib24(2, 2);
  BYTE* bits = dib.data() + BITMAPINFOHEADER::kSize;
  const BYTE rows[2][6] = {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}};
  std::memcpy(bits, rows[0], 6);
  std::memcpy(bits + 8, rows[1], 6);
  CImageDC dc(&image, 96, 96);
  dc.SetMapMode(MM_HIMETRIC);
  // 100 x 100 pixels at (96, 96): logical x 2540..(2540 + 2646), y -2540 downwards.
  dc.StretchDIBits(2540, -2540, 2646, -2646, 0, 0, 2, 2, bits, dib.data(), DIB_RGB_COLORS, SRCCOPY);
  dc.Qt()->End();
  EXPECT_TRUE(Near(110, 110, RGB(0, 0, 255), 5));  // top-left: blue
  EXPECT_TRUE(Near(180, 110, RGB(255, 255, 255), 5));
  EXPECT_TRUE(Near(110, 180, RGB(255, 0, 0), 5));  // bottom-left: red
  EXPECT_TRUE(Near(180, 180, RGB(0, 255, 0), 5));
  QImage back = PackedDibToImage(dib.data(), dib.Size());
  ASSERT_EQ(back.size(), QSize(2, 2));
  EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  MemBlock again = ImageToPackedDib(back);
  EXPECT_EQ(PackedDibToImage(again.data(), again.Size()), back);
}

TEST_F(QtDcTest, MemoryBitmapDcPaintsIntoTheBitmapForAPackedDib) {
  CImageDC screen(&image, 96, 96);
  CDC mem;
  ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
  CBitmap bmp;
  ASSERT_TRUE(bmp.CreateCompatibleBitmap(&screen, 60, 40));
  CBitmap old = mem.SelectObject(bmp);
  mem.PatBlt(0, 0, 60, 40, WHITENESS);
  mem.SetMapMode(MM_HIMETRIC);
  mem.SelectObject(CBrush(RGB(0, 0, 200)));
  mem.SelectObject(CPen::Stock(NULL_PEN));
  mem.Ellipse(0, 0, 2540 * 40 / 96, -2540 * 40 / 96);  // a 40-pixel disc at the top-left
  mem.SelectObject(old);
  MemBlock dib = bmp.ToPackedDib(24);
  QImage pic = PackedDibToImage(dib.data(), dib.Size());
  ASSERT_EQ(pic.size(), QSize(60, 40));
  EXPECT_EQ(pic.pixel(20, 20) & 0xFFFFFF, 0x0000C8u);
  EXPECT_EQ(pic.pixel(55, 20) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pic.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
}

// A bitmap's memory is taken when a pixel is first written, yet every pixel reads as GDI
// gives it: black when made, then what the fills and drawings left, through either back
// end and in the packed DIB made from it.
TEST_F(QtDcTest, BitmapPixelsReadTheSameBeforeAndAfterTheirMemoryIsTaken) {
  RecordingDc recording;
  CImageDC screen(&image, 96, 96);
  for (CDC* ref : {static_cast<CDC*>(&recording), static_cast<CDC*>(&screen)}) {
    SCOPED_TRACE(ref == &screen ? "Qt memory DC" : "recording memory DC");
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(ref));
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(ref, 5, 3));
    const std::shared_ptr<BitmapBits> bits = bmp.Bits();
    // Each pixel as the packed DIB gives it (bottom-up rows of B, G, R).
    auto dibPixel = [&](int x, int y) {
      const MemBlock dib = bmp.ToPackedDib(24);
      const BYTE* p = dib.data() + 40 + static_cast<std::size_t>(2 - y) * 16 + x * 3;
      return static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    };
    auto rows = [&] {
      std::string out;
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
          const std::uint32_t c = bits->Get(x, y) & 0xFFFFFF;
          EXPECT_EQ(dibPixel(x, y), c) << x << "," << y;
          out += c == 0xFFFFFF ? 'w' : c == 0 ? 'k' : c == 0x0000C8 ? 'b' : '?';
        }
        out += y < 2 ? "/" : "";
      }
      return out;
    };
    EXPECT_EQ(rows(), "kkkkk/kkkkk/kkkkk");
    const CBitmap old = mem.SelectObject(bmp);
    mem.PatBlt(0, 0, 5, 3, WHITENESS);  // the whole bitmap: no memory yet
    EXPECT_FALSE(bits->Allocated());
    EXPECT_EQ(rows(), "wwwww/wwwww/wwwww");
    mem.SelectObject(CBrush(RGB(0, 0, 200)));
    mem.PatBlt(-2, -1, 9, 6, PATCOPY);  // more than the whole bitmap
    EXPECT_FALSE(bits->Allocated());
    EXPECT_EQ(rows(), "bbbbb/bbbbb/bbbbb");
    mem.PatBlt(1, 1, 2, 1, WHITENESS);  // a part: the memory is taken, the rest stays
    EXPECT_TRUE(bits->Allocated());
    EXPECT_EQ(rows(), "bbbbb/bwwbb/bbbbb");
    mem.PatBlt(0, 0, 5, 3, BLACKNESS);  // the whole again, now in the memory
    mem.SetPixel(4, 2, RGB(255, 255, 255));
    EXPECT_EQ(rows(), "kkkkk/kkkkk/kkkkw");
    mem.SelectObject(old);

    CBitmap fresh;  // drawn on without a fill first: black under the drawing
    ASSERT_TRUE(fresh.CreateCompatibleBitmap(ref, 5, 3));
    mem.SelectObject(fresh);
    mem.PatBlt(0, 0, 2, 3, WHITENESS);
    mem.SelectObject(old);
    EXPECT_EQ(fresh.Bits()->Get(1, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(fresh.Bits()->Get(2, 2) & 0xFFFFFF, 0u);
  }
}

// Ink pixels of `a` with no ink pixel of `b` in their 3 x 3 neighbourhood.
int InkFartherThanOnePixel(const QImage& a, const QImage& b) {
  auto ink = [](const QImage& img, int x, int y) {
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() &&
           (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  };
  int far = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (!ink(a, x, y)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = ink(b, x + dx, y + dy);
      far += !near;
    }
  return far;
}

// Dense curves drawn through the DC (thinned or drawn as per-column spans on raster
// devices) stay within one pixel of the full curve drawn segment by segment, both ways:
// no pixel added far from the line, no part of the line lost.
TEST_F(QtDcTest, DensePolylinesStayWithinOnePixelOfTheDrawnLine) {
  struct Case {
    const char* name;
    int n;
    double (*x)(double t);
    double (*y)(double t);
  };
  const Case cases[] = {
      // smooth oscillation, 50 points per column
      {"smooth", 20000, [](double t) { return 10 + 380 * t; },
       [](double t) { return 150 + 120 * std::sin(t * 90) * std::cos(t * 7); }},
      // a noisy series, about 4 points per column jumping over half the height
      {"noisy", 1500, [](double t) { return 20 + 360 * t; },
       [](double t) { return 150 + 60 * std::sin(t * 9) + 70 * std::sin(t * 1500 * 1.7); }},
      // the same drawn right to left
      {"leftward", 1500, [](double t) { return 380 - 360 * t; },
       [](double t) { return 150 + 60 * std::sin(t * 9) + 70 * std::sin(t * 1500 * 1.7); }},
      // crowded stretches joined by steps over many columns
      {"gaps", 3000, [](double t) { return 10 + 330 * t + (t > 0.5 ? 3 : 0) + (t > 0.8 ? 40 : 0); },
       [](double t) { return 150 + 100 * std::sin(t * 400); }},
      // turns back in x: drawn as segments
      {"loops", 20000, [](double t) { return 200 + 150 * std::sin(t * 40); },
       [](double t) { return 150 + 120 * std::cos(t * 31); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image.fill(Qt::white);
    std::vector<POINT> pts;
    for (int i = 0; i < c.n; ++i) {
      const double t = i / static_cast<double>(c.n);
      pts.push_back(POINT{static_cast<LONG>(c.x(t)), static_cast<LONG>(c.y(t))});
    }
    CImageDC dc(&image);
    dc.Polyline(pts.data(), static_cast<int>(pts.size()));
    dc.Qt()->End();
    QImage ref(image.size(), QImage::Format_RGB32);
    ref.fill(Qt::white);
    {
      QPainter p(&ref);
      QPen pen(Qt::black);
      pen.setWidth(1);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      QPolygonF poly;
      for (const POINT& pt : pts) poly << QPointF(pt.x, pt.y);
      p.drawPolyline(poly);
    }
    int ink = 0;
    for (int y = 0; y < ref.height(); ++y)
      for (int x = 0; x < ref.width(); ++x) ink += (ref.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_GT(ink, 1000);
    EXPECT_EQ(InkFartherThanOnePixel(image, ref), 0);
    EXPECT_EQ(InkFartherThanOnePixel(ref, image), 0);
    if (HasFailure()) SaveDiff(std::string("dense-polyline-") + c.name, ref);
  }
}

// Small discs are stamped from one drawing per size and colours: the stamps have the
// pixels of drawing each disc in its place.
// The column spans of a crowded line are written straight into a 32-bit raster's pixels;
// on a raster the painter alone may touch (24-bit here) they go through the painter. Both
// must give the same pixels, for a coloured line running either way, and for one that
// leaves the picture at the top, bottom and sides.
TEST_F(QtDcTest, ColumnSpansWrittenToThePixelsEqualThePaintersSpans) {
  auto draw = [](QImage::Format format, const std::vector<POINT>& pts) {
    QImage img(400, 300, format);
    img.fill(Qt::white);
    CImageDC dc(&img, 96, 96);
    const CPen old = dc.SelectObject(CPen(PS_SOLID, 0, RGB(200, 30, 90)));
    dc.Polyline(pts.data(), static_cast<int>(pts.size()));
    dc.SelectObject(old);
    dc.Qt()->End();
    return img.convertToFormat(QImage::Format_RGB32);
  };
  for (const int dir : {1, -1})
    for (const double amp : {70.0, 260.0}) {
      SCOPED_TRACE(std::to_string(dir) + ", amplitude " + std::to_string(amp));
      std::vector<POINT> pts;
      const int n = 4000;
      for (int i = 0; i < n; ++i) {
        const double t = i / static_cast<double>(n);
        pts.push_back({static_cast<LONG>(dir > 0 ? -20 + 440 * t : 420 - 440 * t),
                       static_cast<LONG>(150 + 40 * std::sin(t * 9) + amp * std::sin(i * 1.7))});
      }
      const QImage direct = draw(QImage::Format_RGB32, pts);
      const QImage painted = draw(QImage::Format_RGB888, pts);
      long ink = 0, differ = 0;
      for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x) {
          ink += direct.pixel(x, y) == qRgb(200, 30, 90);
          differ += direct.pixel(x, y) != painted.pixel(x, y);
        }
      EXPECT_GT(ink, 5000);
      EXPECT_EQ(differ, 0);
    }
}

TEST_F(QtDcTest, StampedSmallEllipsesMatchDrawnOnes) {
  struct Disc {
    int x, y, w, h;
    bool pen;
    COLORREF fill, line;
  };
  std::vector<Disc> discs;
  unsigned seed = 7;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  // Outlines in black, in the fill's own colour and in pure red and blue, changing from
  // disc to disc as a pass over events changes them: one size is stamped in every colour.
  for (int i = 0; i < 300; ++i) {
    const COLORREF fill = RGB(next(2) * 255, 100, next(2) * 255);
    const COLORREF lines[4] = {RGB(0, 0, 0), fill, RGB(255, 0, 0), RGB(0, 0, 255)};
    discs.push_back({next(380), next(280), 2 + next(20), 2 + next(20), next(2) == 0, fill,
                     lines[next(4)]});
  }
  CImageDC dc(&image);
  for (const Disc& c : discs) {
    dc.SelectObject(c.pen ? CPen(PS_SOLID, 0, c.line) : CPen::Stock(NULL_PEN));
    dc.SelectObject(CBrush(c.fill));
    dc.Ellipse(c.x, c.y, c.x + c.w, c.y + c.h);
  }
  dc.Qt()->End();
  QImage ref(image.size(), QImage::Format_RGB32);
  ref.fill(Qt::white);
  {
    QPainter p(&ref);
    for (const Disc& c : discs) {
      QPen pen(QColor(GetRValue(c.line), GetGValue(c.line), GetBValue(c.line)));
      pen.setWidth(1);
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::RoundJoin);
      p.setPen(c.pen ? pen : QPen(Qt::NoPen));
      p.setBrush(QColor(GetRValue(c.fill), GetGValue(c.fill), GetBValue(c.fill)));
      // Within its box, as GDI draws it (Qt's own outline of a low box has spurs).
      p.setClipRect(QRect(c.x, c.y, c.w, c.h));
      p.drawEllipse(QRectF(c.x, c.y, c.w - 1, c.h - 1));
    }
  }
  int differ = 0;
  for (int y = 0; y < ref.height(); ++y)
    for (int x = 0; x < ref.width(); ++x) differ += image.pixel(x, y) != ref.pixel(x, y);
  // Qt flattens curves in absolute coordinates, so a stamp may differ by the odd edge
  // pixel; a misplaced stamp would differ by thousands.
  EXPECT_LE(differ, 20);
  if (HasFailure()) SaveDiff("stamped-ellipses", ref);
}

// Stamps are kept by shape and take each ellipse's colours: a run of ellipses of a few
// shapes with dotted, dashed, wide and no pens, filled or hollow, in colours that change
// from one to the next (and with saved states restored between them) draws inside each
// box what the painter draws there, but for the odd pixel where the painter flattens the
// curve in its own place (a stamp in the wrong colours would differ in most of its box).
TEST_F(QtDcTest, StampsTakeTheColoursOfEachEllipse) {
  unsigned seed = 5;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  QImage plain(image.size(), QImage::Format_RGB32);
  plain.fill(Qt::white);
  CImageDC stamped(&image), drawn(&plain);
  drawn.Qt()->SetRasterShortcuts(false);
  const int styles[4] = {PS_SOLID, PS_DOT, PS_DASH, PS_NULL};
  const int widths[4] = {0, 1, 2, 3};
  int differ = 0, wrongBoxes = 0;
  for (int i = 0; i < 1500; ++i) {
    const COLORREF line = RGB(next(4) * 85, next(4) * 85, next(4) * 85);
    const COLORREF fill = next(3) == 0 ? line : RGB(next(4) * 85, next(4) * 85, next(4) * 85);
    const bool save = next(5) == 0, hollow = next(4) == 0, restore = next(7) == 0;
    const int style = styles[next(4)], width = widths[next(4)];
    const int x = 5 + next(360), y = 5 + next(260), w = 2 + 4 * next(6), h = 2 + 5 * next(5);
    for (CDC* dc : {static_cast<CDC*>(&stamped), static_cast<CDC*>(&drawn)}) {
      if (save) dc->SaveDC();
      dc->SelectObject(CPen(style, width, line));
      dc->SelectObject(hollow ? CBrush::Stock(NULL_BRUSH) : CBrush(fill));
      if (restore) dc->RestoreDC(-1);
      dc->Ellipse(x, y, x + w, y + h);
    }
    int inBox = 0;
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) inBox += image.pixel(xx, yy) != plain.pixel(xx, yy);
    differ += inBox;
    if (inBox > 2 && wrongBoxes++ == 0) ADD_FAILURE() << "ellipse " << i << ": " << inBox;
    // Each box starts alike: what the two left around it is made the same.
    for (int yy = std::max(0, y - 5); yy < std::min(image.height(), y + h + 5); ++yy)
      for (int xx = std::max(0, x - 5); xx < std::min(image.width(), x + w + 5); ++xx)
        plain.setPixel(xx, yy, image.pixel(xx, yy));
  }
  EXPECT_EQ(wrongBoxes, 0);
  EXPECT_LE(differ, 20);
}

// A small disc on a 32-bit picture is written run by run from its shape's stamp, cut where
// it leaves the picture; on any other picture its sprite is drawn by the painter. Both must
// ink the same pixels in the same colours, for every size, pen and brush, wholly on the
// picture or leaving it at any side or corner, and whatever the mapping: a disc given in
// page units, or through a flipped anisotropic mapping, inks what the disc of its device
// box inks in pixels. Each case is drawn alone on a small picture so that a misplaced or
// miscut run, or a colour taken from the wrong op, shows as its own failure.
TEST_F(QtDcTest, StampedDiscsInkWhatTheirSpritesInkInEveryPlaceAndMapping) {
  constexpr int kW = 48, kH = 36;
  struct Pen {
    const char* name;
    int style, pixels;  // pixels 0: the one-pixel pen of width 0
    COLORREF colour;
  };
  const Pen pens[] = {{"no pen", PS_NULL, 0, 0},
                      {"1 px", PS_SOLID, 0, RGB(200, 20, 40)},
                      {"2 px", PS_SOLID, 2, RGB(20, 90, 200)},
                      {"3 px", PS_SOLID, 3, RGB(0, 0, 0)},
                      {"dotted", PS_DOT, 0, RGB(30, 160, 30)}};
  const bool brushes[] = {true, false};
  const QSize sizes[] = {{2, 2}, {3, 3}, {4, 7}, {5, 5}, {8, 8}, {9, 4}, {13, 13}, {24, 24}};
  // Device top-left corners: inside, across each side and corner, and wholly outside.
  auto places = [](QSize sz) {
    const int w = sz.width(), h = sz.height();
    return std::vector<QPoint>{{10, 9},          {-w / 2, 12},         {kW - w / 2, 12},
                               {14, -h / 2},     {14, kH - h / 2},     {-w / 2 - 1, -h / 2},
                               {kW - w + 2, kH - h + 1}, {-w - 3, 5},  {kW + 1, kH + 1}};
  };
  enum class Mapping { Pixels, PageUnits, Flipped };
  auto prepare = [](CDC& dc, Mapping m) {
    if (m == Mapping::PageUnits) {
      dc.SetMapMode(MM_HIMETRIC);
      dc.SetViewportOrg(3, 2);  // as a scrolled page
    } else if (m == Mapping::Flipped) {
      dc.SetMapMode(MM_ANISOTROPIC);
      dc.SetWindowExt(2 * kW, 3 * kH);
      dc.SetViewportExt(kW, -kH);
      dc.SetViewportOrg(0, kH);
    }
  };
  // One disc on a white picture of the format; `box` in logical units of the mapping.
  auto draw = [&](QImage::Format format, Mapping m, const Pen& pen, bool brush, RECT box) {
    QImage img(kW, kH, format);
    img.fill(Qt::white);
    {
      CImageDC dc(&img);
      prepare(dc, m);
      int width = pen.pixels;
      if (width > 0 && m == Mapping::PageUnits) width = (width * 2540 + 48) / 96;
      if (width > 0 && m == Mapping::Flipped) width *= 2;
      dc.SelectObject(pen.style == PS_NULL ? CPen::Stock(NULL_PEN) : CPen(pen.style, width, pen.colour));
      dc.SelectObject(brush ? CBrush(RGB(250, 200, 60)) : CBrush::Stock(NULL_BRUSH));
      dc.Ellipse(box);
    }
    return img.convertToFormat(QImage::Format_RGB32);
  };
  int cases = 0, inked = 0;
  for (const Pen& pen : pens)
    for (const bool brush : brushes) {
      if (pen.style == PS_NULL && !brush) continue;  // inks nothing either way
      for (const QSize& sz : sizes)
        for (const QPoint& at : places(sz))
          for (const Mapping m : {Mapping::Pixels, Mapping::PageUnits, Mapping::Flipped}) {
            // The logical box of the wanted device box, and the device box it gives.
            QImage probe(kW, kH, QImage::Format_RGB32);
            CImageDC conv(&probe);
            prepare(conv, m);
            RECT box{at.x(), at.y(), at.x() + sz.width(), at.y() + sz.height()};
            conv.DPtoLP(&box);
            RECT device = box;
            conv.LPtoDP(&device);
            const RECT pixelBox{std::min(device.left, device.right), std::min(device.top, device.bottom),
                                std::max(device.left, device.right), std::max(device.top, device.bottom)};
            const QImage stamped = draw(QImage::Format_RGB32, m, pen, brush, box);
            const QImage sprite = draw(QImage::Format_RGB888, Mapping::Pixels, pen, brush, pixelBox);
            ++cases;
            inked += Ink(stamped).isValid();
            if (stamped != sprite) {
              int differ = 0;
              for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) differ += stamped.pixel(x, y) != sprite.pixel(x, y);
              ADD_FAILURE() << pen.name << (brush ? ", filled" : ", hollow") << ", " << sz.width()
                            << "x" << sz.height() << " at " << at.x() << "," << at.y() << ", mapping "
                            << static_cast<int>(m) << ": " << differ << " pixels differ";
            }
          }
    }
  // All but the cases wholly off the picture (two places in nine) ink something.
  EXPECT_GT(inked, cases * 2 / 3);
}

// The raster shortcuts (fills and one-pixel lines along rows and columns written straight
// into the pixels, discs copied from their sprites) draw what the painter draws: a scene
// of many such primitives, partly off the picture, interleaved with diagonal lines and
// wide pens, in device and page units, into a window image and a memory bitmap.
TEST_F(QtDcTest, RasterShortcutsDrawWhatThePainterDraws) {
  unsigned seed = 11;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  auto scene = [&](CDC& dc, bool himetric, bool discs) {
    seed = 11;
    const int k = himetric ? 26 : 1;  // page units per pixel, about, at 96 dpi
    if (himetric) dc.SetMapMode(MM_HIMETRIC);
    auto X = [&] { return (next(440) - 20) * k; };
    auto Y = [&] { return himetric ? -(next(340) - 20) * k : next(340) - 20; };
    for (int i = 0; i < 3000; ++i) {
      const COLORREF c = RGB(next(4) * 85, next(4) * 85, next(4) * 85);
      const int what = next(discs ? 8 : 6), x = X(), y = Y(), len = (next(40) - 20) * k;
      switch (what) {
        case 0:
          dc.FillSolidRect(x, y, next(30) * k, next(30) * k * (himetric ? -1 : 1), c);
          break;
        case 1:
          dc.FillRect(RECT{x, y, x + len, y + len}, CBrush(c));
          break;
        case 2:
        case 3: {
          const int width = next(3);  // a pen of 3 pixels, 2 (round ends) or 1
          dc.SelectObject(CPen(PS_SOLID, width == 0 ? 3 * k : width == 1 ? 2 * k : 0, c));
          dc.MoveTo(x, y);
          if (what == 2)
            dc.LineTo(x + len, y);
          else
            dc.LineTo(x, y + len);
          break;
        }
        case 4: {
          const POINT pts[2] = {{x, y}, {x + len, y + (next(2) ? len / 2 : 0)}};
          dc.SelectObject(CPen(next(4) == 0 ? PS_DOT : PS_SOLID, 0, c));
          dc.Polyline(pts, 2);
          break;
        }
        case 5:
          dc.SelectObject(CPen(PS_SOLID, 0, c));
          dc.MoveTo(x, y);
          dc.LineTo(x, y);  // nothing to draw
          break;
        default: {
          dc.SelectObject(next(2) ? CPen(PS_SOLID, 0, RGB(0, 0, 0)) : CPen::Stock(NULL_PEN));
          dc.SelectObject(next(3) ? CBrush(c) : CBrush::Stock(NULL_BRUSH));
          const int d = (2 + next(18)) * k;
          dc.Ellipse(x, y, x + d, y + d * (himetric ? -1 : 1));
          break;
        }
      }
    }
  };
  auto differing = [](const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  };
  for (const bool himetric : {false, true})
    for (const bool discs : {false, true}) {
      SCOPED_TRACE(std::string(himetric ? "page units" : "pixels") + (discs ? ", discs" : ""));
      QImage plain(image.size(), QImage::Format_ARGB32_Premultiplied);
      plain.fill(Qt::white);
      image.fill(Qt::white);
      {
        CImageDC dc(&image);
        scene(dc, himetric, discs);
      }
      {
        CImageDC dc(&plain);
        dc.Qt()->SetRasterShortcuts(false);
        scene(dc, himetric, discs);
      }
      // Through a memory DC onto a bitmap, as pages are rendered to pictures.
      QImage memory;
      {
        CImageDC ref(&image);
        CDC mem;
        CBitmap bitmap;
        ASSERT_TRUE(mem.CreateCompatibleDC(&ref));
        ASSERT_TRUE(bitmap.CreateBitmap(image.width(), image.height()));
        mem.SelectObject(bitmap);
        mem.PatBlt(0, 0, image.width(), image.height(), WHITENESS);
        scene(mem, himetric, discs);
        mem.SelectObject(CBitmap());
        auto bits = bitmap.Bits();
        memory = QImage(reinterpret_cast<const uchar*>(bits->Pixels()), bits->width,
                        bits->height, bits->width * 4, QImage::Format_RGB32)
                     .copy();
      }
      const QImage reference = plain.convertToFormat(QImage::Format_RGB32);
      // Fills and lines to the pixel; discs drawn in place may differ from their stamps by
      // the odd edge pixel (see above).
      const int allowed = discs ? 40 : 0;
      EXPECT_LE(differing(image, reference), allowed);
      EXPECT_LE(differing(memory, reference), allowed);
      EXPECT_LE(differing(memory, image), 0);
      if (HasFailure()) {
        SaveDiff(std::string("shortcuts-") + (himetric ? "himetric" : "pixels") +
                     (discs ? "-discs" : ""),
                 reference);
        return;
      }
    }
}

// A caller that knows which pixels a drawing can have written keeps the rest as it was
// (a page erases only its last ink): every pixel any primitive changes must lie in the
// rectangles the device notes for it, whatever the kind, pen, font, mapping or clipping.
TEST_F(QtDcTest, EveryPixelAPrimitiveChangesLiesInTheRectanglesNotedForIt) {
  unsigned seed = 5;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  MemBlock dib = Dib24(3, 3);
  std::memset(dib.data() + BITMAPINFOHEADER::kSize, 40, 3 * 12);
  const char* faces[] = {"Liberation Sans", "DejaVu Serif", "Liberation Mono"};
  // Marks stacked over a letter (a name in decomposed form), a vowel sign that goes
  // before its consonant, a tab: glyphs that the font's bounds of the text do not hold.
  const std::string texts[] = {"Wg|j",   "01 037", "\xC5\xC9gy\xFF_", "Time(usec)", "x",
                               "Re\xCC\x81" "e\xCC\x81\xCC\x88\xCC\x81", "\xE0\xA4\x95\xE0\xA4\xBF",
                               "ch\t2"};
  for (const bool himetric : {false, true})
    for (const bool shortcuts : {true, false}) {
      SCOPED_TRACE(std::string(himetric ? "page units" : "pixels") +
                   (shortcuts ? "" : ", painter only"));
      image.fill(Qt::white);
      CImageDC dc(&image, 96, 96);
      dc.Qt()->SetRasterShortcuts(shortcuts);
      const int k = himetric ? 26 : 1;
      if (himetric) dc.SetMapMode(MM_HIMETRIC);
      auto X = [&] { return (next(360) - 30) * k; };
      auto Y = [&] { return himetric ? -(next(260) - 30) * k : next(260) - 30; };
      auto Len = [&] { return (next(80) - 40) * k; };
      for (int i = 0; i < 600; ++i) {
        const QImage before = image.copy();
        const COLORREF c = RGB(next(4) * 60, next(4) * 60, next(4) * 60);
        const UINT style = next(4) == 0 ? PS_DOT : PS_SOLID;
        dc.SelectObject(next(8) == 0 ? CPen::Stock(NULL_PEN) : CPen(style, next(5) * 3 * k, c));
        dc.SelectObject(next(3) ? CBrush(c) : CBrush::Stock(NULL_BRUSH));
        const int what = next(12), x = X(), y = Y();
        switch (what) {
          case 0: {
            dc.MoveTo(x, y);
            dc.LineTo(x + Len(), y + Len());
            break;
          }
          case 1: {  // a crowded curve, drawn column by column, or a sparse one
            if (next(2)) dc.SelectObject(CPen(PS_SOLID, 0, c));
            std::vector<POINT> pts;
            const int n = next(3) ? 400 : 12, span = next(200) * k;
            int walk = y;
            for (int j = 0; j < n; ++j) {
              walk += next(2) ? (next(7) - 3) * k : 0;
              pts.push_back({x + span * j / n, next(20) ? walk : y + Len()});
            }
            dc.Polyline(pts.data(), static_cast<int>(pts.size()));
            break;
          }
          case 2: {
            const POINT pts[4] = {{x, y}, {x + Len(), y}, {x + Len(), y + Len()}, {x, y + Len()}};
            dc.Polygon(pts, 4);
            break;
          }
          case 3:
            dc.Rectangle(x, y, x + Len(), y + Len());
            break;
          case 4: {
            const int d = next(2) ? (2 + next(18)) * k : Len();
            dc.Ellipse(x, y, x + d, y + d);
            break;
          }
          case 5:
            dc.FillSolidRect(x, y, Len(), Len(), c);
            break;
          case 6:
            dc.PatBlt(x, y, Len(), Len(), next(2) ? DSTINVERT : PATCOPY);
            break;
          case 7:
            if (next(2))
              dc.InvertRect(RECT{x, y, x + Len(), y + Len()});
            else
              dc.DrawFocusRect(RECT{x, y, x + Len(), y + Len()});
            break;
          case 8:
            dc.SetPixel(x, y, c);
            break;
          case 9:
            dc.StretchDIBits(x, y, Len(), Len(), 0, 0, 3, 3, dib.data() + BITMAPINFOHEADER::kSize,
                             dib.data(), DIB_RGB_COLORS, SRCCOPY);
            break;
          default: {  // text: sizes, faces, slant, turns, opaque boxes, narrow advances
            LOGFONT lf{};
            lf.lfHeight = -(6 + next(40)) * k;
            lf.lfEscapement = lf.lfOrientation = next(3) ? 0 : (next(8) - 3) * 450;
            lf.lfItalic = next(3) == 0;
            lf.lfWeight = next(2) ? FW_BOLD : FW_NORMAL;
            std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", faces[next(3)]);
            CFont font;
            font.CreateFontIndirect(lf);
            dc.SelectObject(font);
            dc.SetBkMode(next(2) ? OPAQUE : TRANSPARENT);
            dc.SetBkColor(RGB(200, 220, 255));
            dc.SetTextColor(c);
            const std::string& text = texts[next(static_cast<int>(std::size(texts)))];
            const std::vector<int> narrow(text.size(), k);
            const RECT box{x, y, x + Len(), y + Len()};
            switch (next(3)) {
              case 0:
                dc.TextOut(x, y, text);
                break;
              case 1:
                dc.ExtTextOut(x, y, next(2) ? ETO_OPAQUE : ETO_CLIPPED, &box, text);
                break;
              default:
                dc.ExtTextOut(x, y, 0, nullptr, text, narrow.data());
                break;
            }
          }
        }
        std::vector<QRect> rects;
        ASSERT_TRUE(dc.Qt()->TakeDrawn(&rects));
        for (const QRect& r : rects) ASSERT_TRUE(image.rect().contains(r)) << r.x() << "," << r.y();
        ASSERT_EQ(ChangedOutside(rects, &before), 0) << "primitive " << i << " kind " << what;
      }
      // A device that draws without end keeps a bounded list that still holds every
      // pixel.
      const QImage before = image.copy();
      for (int j = 0; j < 70000; ++j) dc.SetPixel(X(), Y(), RGB(255, 0, 0));
      std::vector<QRect> many;
      ASSERT_TRUE(dc.Qt()->TakeDrawn(&many));
      EXPECT_LE(many.size(), 1u << 16);
      for (int py = 0; py < image.height(); ++py) {
        for (int px = 0; px < image.width(); ++px) {
          if (image.pixel(px, py) == before.pixel(px, py)) continue;
          ASSERT_TRUE(std::any_of(many.begin(), many.end(),
                                  [&](const QRect& r) { return r.contains(px, py); }));
        }
      }
      // What is drawn through the painter itself is not seen: nothing is known then.
      dc.Qt()->Painter()->fillRect(0, 0, 5, 5, Qt::black);
      std::vector<QRect> rects;
      EXPECT_FALSE(dc.Qt()->TakeDrawn(&rects));
    }
  // Nor is anything known by a device that was told to note nothing.
  CImageDC dc(&image, 96, 96);
  dc.TextOut(10, 10, "Wg|j");
  dc.Qt()->NoteNothing();
  dc.TextOut(10, 30, "Wg|j");
  std::vector<QRect> rects{QRect(1, 2, 3, 4)};
  EXPECT_FALSE(dc.Qt()->TakeDrawn(&rects));
  EXPECT_TRUE(rects.empty());
}

// An ellipse lies inside its box, however flat. Outlined with a one-pixel pen or filled,
// a wide, low one must not grow spurs beyond its ends (which a page erasing only its
// last ink would then leave behind on the next drawing).
TEST_F(QtDcTest, AFlatEllipseStaysInsideItsBox) {
  for (const bool shortcuts : {true, false})
    for (const int style : {0, 1, 2})  // outline, outline and fill, fill
      for (const int w : {30, 55, 150, 390})
        for (int h = 2; h <= 9; ++h) {
          SCOPED_TRACE(::testing::Message() << w << " x " << h << " style " << style
                                            << (shortcuts ? "" : ", painter only"));
          image.fill(Qt::white);
          CImageDC dc(&image, 96, 96);
          dc.Qt()->SetRasterShortcuts(shortcuts);
          dc.SelectObject(style < 2 ? CPen(PS_SOLID, 0, RGB(0, 0, 0)) : CPen::Stock(NULL_PEN));
          dc.SelectObject(style > 0 ? CBrush(RGB(120, 0, 0)) : CBrush::Stock(NULL_BRUSH));
          const QRect box(5, 100, w, h);
          dc.Ellipse(box.left(), box.top(), box.left() + w, box.top() + h);
          std::vector<QRect> noted;
          ASSERT_TRUE(dc.Qt()->TakeDrawn(&noted));
          EXPECT_EQ(ChangedOutside({box}), 0);
          EXPECT_EQ(ChangedOutside(noted), 0);
        }
}

// A point whose device coordinate lies beyond the integer range (a zoomed page, a huge
// amplitude) still lies that way: the line heads toward it and stays within what the
// device notes, instead of turning back where the coordinate wrapped.
TEST_F(QtDcTest, LinesToPointsBeyondTheIntegerRangeHeadTowardThem) {
  struct Case {
    const char* name;
    POINT to;
    int toward;  // the pixel row that x = 200 must be drawn in (a 45-degree line)
  };
  const Case cases[] = {{"down-right", {2000000000, 2000000000}, 200},
                        {"up-right", {2000000000, -2000000000}, 0}};
  for (const Case& c : cases)
    for (const int n : {2, 3}) {
      SCOPED_TRACE(std::string(c.name) + (n == 2 ? ", line" : ", polyline"));
      image.fill(Qt::white);
      CImageDC dc(&image, 96, 96);
      dc.SetMapMode(MM_ANISOTROPIC);
      dc.SetWindowExt(1, 1);
      dc.SetViewportExt(2, 2);  // device = 2 x logical: 4e9, past the integer range
      dc.SelectObject(CPen(PS_SOLID, 1, RGB(0, 0, 0)));
      const POINT pts[3] = {{50, 50}, c.to, c.to};
      dc.Polyline(pts, n);
      std::vector<QRect> rects;
      ASSERT_TRUE(dc.Qt()->TakeDrawn(&rects));
      EXPECT_EQ(ChangedOutside(rects), 0);
      int row = -1;
      for (int py = 0; py < image.height(); ++py)
        if (image.pixel(200, py) != qRgb(255, 255, 255)) row = py;
      EXPECT_NEAR(row, c.toward, 1);
    }
}

// A text that comes back is drawn from its kept shape: the picture is the one the painter's
// own layout gives wherever its origin falls, between pixels and left of or above the page
// (a pick's label near the start of a trace begins left of the page).
TEST_F(QtDcTest, ShapedTextDrawsAsItsLayoutWhereItBeginsOffThePage) {
  auto draw = [&](POINT at, bool shortcuts, const std::string& text) {
    image.fill(Qt::white);
    CImageDC dc(&image, 96, 96);
    dc.Qt()->SetRasterShortcuts(shortcuts);
    dc.SetMapMode(MM_HIMETRIC);
    dc.SetBkColor(RGB(255, 255, 200));
    // Drawn once far off the page first, so that it is shaped where it is seen.
    if (shortcuts) dc.TextOut(at.x, at.y - 100000, text);
    dc.TextOut(at.x, at.y, text);
    dc.Qt()->End();
    return image.copy();
  };
  int wrong = 0;
  for (const std::string text : {"SN:12.7", "Pzt:05", "\u05E7\u05D5\u05D1\u05E5 12"})
    for (const LONG y : {-1500L, 300L, 151L})
      for (const LONG from : {-2000L, 9700L})  // across the left edge, and the right
        for (LONG x = from; x <= from + 2400; x += 11) {
          const QImage laidOut = draw({x, y}, false, text);
          const QImage shaped = draw({x, y}, true, text);
          if (!(shaped == laidOut) && wrong++ < 6)
            ADD_FAILURE() << text << " at (" << x << ", " << y << "): device (" << x * 96.0 / 2540
                          << ", " << -y * 96.0 / 2540 << ")";
        }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace plat

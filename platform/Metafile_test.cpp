/*
 * Checks that the EMF and WMF writers turn a page recorded on a RecordingDc into files whose
 * headers, record sizes, record counts and object handles agree, and that outside converters can
 * play them. Each test sets the mapping mode and extents first, then draws with a shared routine.
 * The resulting bytes are walked record by record with small parsers and read at fixed offsets.
 * Files go to a scratch directory, where wmf2svg and emf2svg-conv are run on them; the SVG those
 * tools write is scanned for shapes whose sizes and order are checked.
 */
#include "platform/Metafile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/ByteOrder.h"
#include "platform/RecordingDc.h"

using plat::CBrush;
using plat::CFont;
using plat::CPen;
using plat::RecordingDc;

namespace {

constexpr LONG kW = 10160, kH = 5080;  // 4 by 2 inches: 384 by 192 pixels at 96 dpi

// A small page in the way the plot code draws: white background, frame, curve, filled
// marker, disc, rotated title, a pixel and a colour bar picture.
void DrawPage(plat::CDC& dc) {
  // The negative height runs the fill downward from the top edge in these y-up units, so it covers
  // the whole page; that is what makes the header bounds below span every pixel. It is also the
  // first of the two EXTTEXTOUTW records.
  dc.FillSolidRect(0, 0, kW, -kH, RGB(255, 255, 255));
  CPen frame(PS_SOLID, 20, RGB(0, 0, 0));
  // SelectObject returns the previous object by value. The pen and brush are put back at the end
  // of the block, so the page leaves the DC's drawing objects as it found them.
  CPen oldPen = dc.SelectObject(frame);
  CBrush oldBrush = dc.SelectObject(CBrush::Stock(NULL_BRUSH));
  dc.Rectangle(1000, -500, 9000, -4500);
  // The pen is a temporary, which works because the DC keeps selected objects by value.
  dc.SelectObject(CPen(PS_DOT, 40, RGB(0, 0, 255)));
  POINT curve[] = {{1000, -4500}, {3000, -1000}, {5000, -3000}, {9000, -600}};
  dc.Polyline(curve, 4);
  dc.SelectObject(CPen::Stock(NULL_PEN));
  dc.SelectObject(CBrush(RGB(255, 0, 0)));
  POINT tri[] = {{4000, -2000}, {4200, -2300}, {3800, -2300}};
  dc.Polygon(tri, 3);
  dc.Ellipse(6000, -2000, 6400, -2400);
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
  dc.MoveTo(1000, -4700);
  dc.LineTo(9000, -4700);
  CFont title;
  // The height of -414 is a character height in 0.01 mm. An escapement of -900 turns the text 90
  // degrees clockwise as seen on the page.
  title.CreateFont(-414, 0, -900, -900, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times New Roman");
  CFont oldFont = dc.SelectObject(title);
  dc.SetTextAlign(TA_CENTER | TA_BASELINE);
  // The string has 12 characters, with the micro sign at index 10. In UTF-16 that puts it 20 bytes
  // into the text, which the EMF test checks.
  dc.TextOut(500, -2500, "Amplitude \xb5V");  // Windows-1252 micro sign
  dc.SelectObject(oldFont);
  dc.SetPixel(5000, -2500, RGB(0, 0, 0));
  // The buffer holds a 40-byte info header followed by a two-entry colour table of 4 bytes each.
  // The picture is 1 by 2 pixels at 8 bits per pixel; with a positive height its rows are
  // bottom-up, each padded to 4 bytes, so colour index 0 is the bottom row and index 1 the top.
  BYTE info[40 + 8];
  BITMAPINFOHEADER h;
  h.biWidth = 1;
  h.biHeight = 2;
  h.biBitCount = 8;
  h.biClrUsed = 2;
  WriteInfoHeader(h, info);
  const RGBQUAD table[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}};
  WriteRgbQuad(table[0], info + 40);
  WriteRgbQuad(table[1], info + 44);
  const BYTE bits[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  dc.SetStretchBltMode(COLORONCOLOR);
  // The destination height is negative, so the bar runs downward from -500 to -4500.
  dc.StretchDIBits(9200, -500, 400, -4000, 0, 0, 1, 2, bits, info, DIB_RGB_COLORS, SRCCOPY);
}

struct Record {
  DWORD type;
  std::size_t offset;
  DWORD size;
};

// Each record starts with its type and its byte size. A record whose size is below 8 or not a
// multiple of 4 is still listed so the test can report it, but the walk stops there rather than
// loop or read misaligned. A trailing fragment shorter than 8 bytes is not listed, so the
// total-size check catches it.
std::vector<Record> EmfRecords(const std::vector<BYTE>& f) {
  std::vector<Record> out;
  std::size_t at = 0;
  while (at + 8 <= f.size()) {
    Record r{le::GetU32(&f[at]), at, le::GetU32(&f[at + 4])};
    out.push_back(r);
    if (r.size < 8 || r.size % 4 != 0) break;
    at += r.size;
  }
  return out;
}

RECT RectAt(const std::vector<BYTE>& f, std::size_t at) {
  return RECT{le::GetI32(&f[at]), le::GetI32(&f[at + 4]), le::GetI32(&f[at + 8]), le::GetI32(&f[at + 12])};
}

std::string Scratch(const std::string& name) {
  return (std::filesystem::path(TV_TEST_TMPDIR) / name).string();
}

void Save(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(Emf, PageParsesBackWithConsistentSizesAndBounds) {
  RecordingDc dc;
  dc.SetMapMode(MM_HIMETRIC);
  DrawPage(dc);
  std::vector<BYTE> f = plat::WriteEmf(dc.Ops(), plat::EmfHeaderFor(dc, kW, kH));

  // Header.
  ASSERT_GE(f.size(), 128u);
  EXPECT_EQ(le::GetU32(&f[0]), 1u);
  // 108 header bytes plus the 18-byte description, padded to 20.
  EXPECT_EQ(le::GetU32(&f[4]), 128u);  // 108 + description padded
  EXPECT_EQ(le::GetU32(&f[40]), 0x464D4520u);
  EXPECT_EQ(le::GetU32(&f[48]), f.size());
  const RECT frame = RectAt(f, 24);
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.right, kW);
  EXPECT_EQ(frame.bottom, kH);
  // The white background covers the page: the bounds are the page's pixels, inclusive.
  const RECT bounds = RectAt(f, 8);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, 383);
  EXPECT_EQ(bounds.bottom, 191);
  // The description "Tam\0Tam\0\0" is 9 UTF-16 units, starting at byte 108.
  EXPECT_EQ(le::GetU32(&f[60]), 9u);
  EXPECT_EQ(le::GetU32(&f[64]), 108u);
  const BYTE desc[18] = {'T', 0, 'a', 0, 'm', 0, 0, 0, 'T', 0, 'a', 0, 'm', 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<BYTE>(f.begin() + 108, f.begin() + 126), std::vector<BYTE>(desc, desc + 18));
  EXPECT_EQ(le::GetI32(&f[72]), 1920);  // reference device
  EXPECT_EQ(le::GetI32(&f[80]), 508);

  // Records tile the file exactly and end with EOF.
  auto recs = EmfRecords(f);
  std::size_t total = 0;
  std::map<DWORD, int> count;
  for (const auto& r : recs) {
    ASSERT_GE(r.size, 8u);
    ASSERT_EQ(r.size % 4, 0u) << r.type;
    total += r.size;
    ++count[r.type];
  }
  EXPECT_EQ(total, f.size());
  EXPECT_EQ(le::GetU32(&f[52]), recs.size());
  EXPECT_EQ(recs.back().type, 14u);
  EXPECT_EQ(recs.back().size, 20u);
  EXPECT_EQ(count[17], 1);   // SETMAPMODE
  EXPECT_EQ(count[4], 1);    // POLYLINE
  EXPECT_EQ(count[3], 1);    // POLYGON
  EXPECT_EQ(count[43], 1);   // RECTANGLE
  EXPECT_EQ(count[42], 1);   // ELLIPSE
  EXPECT_EQ(count[54], 1);   // LINETO
  EXPECT_EQ(count[15], 1);   // SETPIXELV
  EXPECT_EQ(count[81], 1);   // STRETCHDIBITS
  EXPECT_EQ(count[84], 2);   // EXTTEXTOUTW: the background fill and the title

  // Handles stay within the table; a selected object is never deleted.
  const DWORD handles = le::GetU16(&f[56]);
  std::map<DWORD, bool> created;
  DWORD selected[3] = {0, 0, 0};  // last selected pen, brush, font slot
  for (const auto& r : recs) {
    // For the create, select and delete records (types 38, 39, 82, 37 and 40), the object index is
    // the first field after the type and size.
    const DWORD ih = r.size >= 12 ? le::GetU32(&f[r.offset + 8]) : 0;
    if (r.type == 38 || r.type == 39 || r.type == 82) {
      ASSERT_LT(ih, handles);
      ASSERT_GT(ih, 0u);
      created[ih] = true;
    } else if (r.type == 37) {
      if (ih & 0x80000000u) {
        const DWORD stock = ih & 0xFFu;
        // A stock object has its high bit set and keeps its stock index in the low byte. Indices
        // up to 5 are brushes, 6 to 8 pens and the rest fonts, matching the stock constants.
        selected[stock <= 5 ? 1 : stock <= 8 ? 0 : 2] = 0;
      } else {
        ASSERT_TRUE(created[ih]) << "select of an object never created";
        // The test expects two slots per kind: handles 1–2 for pens, 3–4 for brushes, 5–6 for
        // fonts. So (ih - 1) / 2 gives the kind; for example handle 4 gives slot 1, a brush.
        selected[(ih - 1) / 2] = ih;
      }
    } else if (r.type == 40) {
      ASSERT_TRUE(created[ih]);
      ASSERT_NE(selected[(ih - 1) / 2], ih) << "deleting the selected object";
      created[ih] = false;
    }
  }

  for (const auto& r : recs) {
    if (r.type == 4) {  // the curve: its points and its bounds
      // The record has 8 bytes of type and size, a 16-byte bounds rectangle and a 4-byte count,
      // then 8 bytes per point. The second point therefore sits at offset 28 + 8.
      ASSERT_EQ(r.size, 28u + 4 * 8);
      EXPECT_EQ(le::GetU32(&f[r.offset + 24]), 4u);
      EXPECT_EQ(le::GetI32(&f[r.offset + 28 + 8]), 3000);
      EXPECT_EQ(le::GetI32(&f[r.offset + 28 + 12]), -1000);
      RECT b = RectAt(f, r.offset + 8);
      EXPECT_EQ(b.left, 1000);
      EXPECT_EQ(b.top, -4500);
      EXPECT_EQ(b.right, 9000);
      EXPECT_EQ(b.bottom, -600);
    }
    // Only the title has characters; the background fill is an empty opaque ExtTextOut. The
    // reference point is at 36, the character count at 44, and the string and spacing offsets at
    // 48 and 72, all counted from the record's start.
    if (r.type == 84 && le::GetU32(&f[r.offset + 44]) > 0) {  // the title
      const DWORD n = le::GetU32(&f[r.offset + 44]);
      const DWORD offString = le::GetU32(&f[r.offset + 48]);
      const DWORD offDx = le::GetU32(&f[r.offset + 72]);
      EXPECT_EQ(n, 12u);
      EXPECT_EQ(le::GetU16(&f[r.offset + offString + 20]), 0x00B5);  // micro sign
      EXPECT_LE(offDx + 4 * n, r.size);
      EXPECT_EQ(le::GetI32(&f[r.offset + 36]), 500);  // reference point
    }
    if (r.type == 82) {
      // 8 bytes of type and size plus a 4-byte handle plus a 92-byte LOGFONTW gives 104.
      EXPECT_EQ(r.size, 104u);
    }
  }
  Save(Scratch("page.emf"), f);
}

namespace {

struct WmfRecord {
  WORD function;
  std::size_t offset;
  DWORD words;
};

// Records start after the 9-word (18-byte) standard header. Each record gives its size in 16-bit
// words, then its function. Any real record is at least 3 words, so the walk stops below that
// instead of looping on a size of 0.
std::vector<WmfRecord> WmfRecords(const std::vector<BYTE>& f) {
  std::vector<WmfRecord> out;
  std::size_t at = 18;
  while (at + 6 <= f.size()) {
    WmfRecord r{le::GetU16(&f[at + 4]), at, le::GetU32(&f[at])};
    out.push_back(r);
    if (r.words < 3) break;
    at += 2 * r.words;
  }
  return out;
}

bool RunWmf2Svg(const std::string& wmf, std::string* svg) {
  std::string out = wmf + ".svg";
  // The old output is removed so that a failed run cannot leave a previous SVG to be read as this
  // run's result.
  std::filesystem::remove(out);
  std::string cmd = "wmf2svg -o '" + out + "' '" + wmf + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream in(out);
  svg->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace

TEST(Wmf, SmallPageIsAcceptedByAnIndependentReader) {
  RecordingDc dc;
  dc.SetMapMode(MM_ANISOTROPIC);
  dc.SetWindowExt(kW, kH);
  dc.SetViewportExt(kW, -kH);  // y up, as the page code draws
  DrawPage(dc);
  // The largest value, 10160, fits in 16 bits, so nothing is scaled.
  EXPECT_EQ(plat::WmfScale(dc.Ops()), 1.0);
  std::vector<BYTE> f = plat::WriteWmf(dc.Ops());

  // These are the header fields: memory metafile type, header size in words, version, file size in
  // words, object count, and the largest record size in words.
  EXPECT_EQ(le::GetU16(&f[0]), 1u);
  EXPECT_EQ(le::GetU16(&f[2]), 9u);
  EXPECT_EQ(le::GetU16(&f[4]), 0x0300u);
  EXPECT_EQ(le::GetU32(&f[6]) * 2, f.size());
  auto recs = WmfRecords(f);
  DWORD maxWords = 0, totalWords = 9;
  for (const auto& r : recs) {
    maxWords = std::max(maxWords, r.words);
    totalWords += r.words;
  }
  // The 9 header words plus every record's words must equal the file size.
  EXPECT_EQ(totalWords * 2, f.size());
  EXPECT_EQ(le::GetU32(&f[12]), maxWords);
  EXPECT_EQ(recs.back().function, 0u);
  EXPECT_GT(le::GetU16(&f[10]), 0u);

  const std::string path = Scratch("page.wmf");
  Save(path, f);
  if (std::system("command -v wmf2svg >/dev/null 2>&1") != 0) GTEST_SKIP() << "wmf2svg (libwmf-bin) not installed";
  std::string svg;
  ASSERT_TRUE(RunWmf2Svg(path, &svg)) << "wmf2svg refused " << path;
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // The reader draws text character by character.
  EXPECT_NE(svg.find(">A</text>"), std::string::npos);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find("<ellipse"), std::string::npos);
}

TEST(Wmf, PagesBeyondSixteenBitsAreScaledUniformlyNotWrapped) {
  // The x-y graph page: 32000 by 48000 units.
  RecordingDc dc;
  dc.SetMapMode(MM_ANISOTROPIC);
  dc.SetWindowExt(32000, 48000);
  dc.SetViewportExt(32000, 48000);
  dc.SelectObject(CPen(PS_SOLID, 40, RGB(0, 0, 0)));
  POINT diagonal[] = {{0, 0}, {16000, -24000}, {32000, -48000}};
  dc.Polyline(diagonal, 3);
  const double s = plat::WmfScale(dc.Ops());
  // 48000 is the largest magnitude among the extents and coordinates, so s is about 0.68265.
  // Worked through: 48000 becomes 32767, 32000 becomes 21844.67 rounded to 21845, pen width 40
  // becomes 27.3 rounded to 27, and 16000 becomes 10922.33 rounded to 10922.
  EXPECT_NEAR(s, 32767.0 / 48000.0, 1e-12);
  std::vector<BYTE> f = plat::WriteWmf(dc.Ops());
  bool sawPolyline = false;
  for (const auto& r : WmfRecords(f)) {
    const BYTE* p = &f[r.offset + 6];
    if (r.function == 0x020C) {  // window extent: y, x
      EXPECT_EQ(le::GetI16(p), 32767);
      EXPECT_EQ(le::GetI16(p + 2), 21845);
    }
    if (r.function == 0x020E) {
      EXPECT_EQ(le::GetI16(p), 32767);  // viewport scaled alike
    }
    if (r.function == 0x02FA) {
      EXPECT_EQ(le::GetI16(p + 2), 27);  // pen width 40 scaled
    }
    if (r.function == 0x0325) {
      sawPolyline = true;
      ASSERT_EQ(le::GetI16(p), 3);
      // -24000 * s is exactly -16383.5, so either rounding is accepted; only the sign matters.
      EXPECT_EQ(le::GetI16(p + 6), 10922);   // 16000 * s
      EXPECT_NEAR(le::GetI16(p + 8), -16383.5, 1);  // never wrapped to a positive value
      EXPECT_EQ(le::GetI16(p + 10), 21845);
      EXPECT_EQ(le::GetI16(p + 12), -32767);
    }
  }
  EXPECT_TRUE(sawPolyline);
  const std::string path = Scratch("graph.wmf");
  Save(path, f);
  if (std::system("command -v wmf2svg >/dev/null 2>&1") != 0) GTEST_SKIP() << "wmf2svg (libwmf-bin) not installed";
  std::string svg;
  EXPECT_TRUE(RunWmf2Svg(path, &svg));
}

namespace {

struct SvgShape {
  double cx, cy, rx, ry;  // centre and half sizes as the converter wrote them
};

// The ellipses and rectangles of an SVG file made by wmf2svg or emf2svg-conv.
std::vector<SvgShape> SvgShapes(const std::string& svg, const char* tag) {
  std::vector<SvgShape> out;
  const std::string open = std::string("<") + tag + " ";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::string e = svg.substr(at, svg.find('>', at) - at);
    auto attr = [&](const char* name) {
      const std::size_t p = e.find(std::string(" ") + name + "=\"");
      return p == std::string::npos ? std::nan("") : std::stod(e.substr(p + std::strlen(name) + 3));
    };
    if (std::string(tag) == "ellipse")
      out.push_back({attr("cx"), attr("cy"), attr("rx"), attr("ry")});
    else
      out.push_back({attr("x") + attr("width") / 2, attr("y") + attr("height") / 2,
                     attr("width") / 2, attr("height") / 2});
  }
  return out;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// 400 hypocentres as the Hypo page draws them (discs, half of them with the box's top
// above its bottom and half the other way round) and two squares, one each way.
void DrawHypocentres(plat::CDC& dc) {
  dc.SelectObject(CPen::Stock(NULL_PEN));
  dc.SelectObject(CBrush(RGB(255, 0, 0)));
  for (int i = 0; i < 400; ++i) {
    // The discs form 40 columns by 10 rows, 240 units apart across and 450 down. The radius cycles
    // from 40 to 100; disc 0 has 40 and disc 5 has 90, which the check below uses. Odd discs are
    // given with the top corner above the bottom one, even discs the other way round.
    const int x = 300 + (i % 40) * 240, y = -300 - (i / 40) * 450, r = 40 + i % 7 * 10;
    if (i % 2)
      dc.Ellipse(x - r, y + r, x + r, y - r);
    else
      dc.Ellipse(x - r, y - r, x + r, y + r);
  }
  dc.SelectObject(CPen(PS_SOLID, 10, RGB(0, 0, 0)));
  // Both squares are 1000 wide and 200 high (aspect ratio 5). The first gives its top corner above
  // its bottom one, the second the reverse.
  dc.Rectangle(1000, -4700, 2000, -4900);
  dc.Rectangle(3000, -4900, 4000, -4700);
}

// Every shape has positive sizes, and the discs keep their order down the page: row 9's
// centres lie below row 0's (the reader's y grows downward).
void ExpectDrawnUpright(const std::string& svg, const std::string& what) {
  auto discs = SvgShapes(svg, "ellipse");
  ASSERT_EQ(discs.size(), 400u) << what;
  for (std::size_t i = 0; i < discs.size(); ++i) {
    EXPECT_GT(discs[i].rx, 0) << what << " disc " << i;
    EXPECT_GT(discs[i].ry, 0) << what << " disc " << i;
    // Round to within the reader's rounding of the page's aspect.
    EXPECT_NEAR(discs[i].rx / discs[i].ry, 1, 0.01) << what << " disc " << i;
  }
  EXPECT_GT(discs[399].cy, discs[0].cy + 1) << what;
  EXPECT_NEAR(discs[0].rx * 90, discs[5].rx * 40, 0.5) << what;  // radii 40 and 90
  auto boxes = SvgShapes(svg, "rect");
  ASSERT_GE(boxes.size(), 2u) << what;
  // The two boxes drawn last are checked; earlier rects in the SVG are not.
  for (std::size_t i = boxes.size() - 2; i < boxes.size(); ++i) {
    EXPECT_GT(boxes[i].rx, 0) << what;
    EXPECT_GT(boxes[i].ry, 0) << what;
    EXPECT_NEAR(boxes[i].rx / boxes[i].ry, 5, 0.05) << what;
  }
}

std::string RunConverter(const std::string& command, const std::string& svgPath) {
  std::filesystem::remove(svgPath);
  // An empty result marks a converter that failed, which the caller asserts against.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return "";
  std::ifstream in(svgPath);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Both tools are required here rather than skipped when absent. In both cases the device's y runs
// opposite to the page's: the WMF through the negative viewport extent, the EMF through
// MM_HIMETRIC. That is where box corners must be reordered for the converters to draw them.
TEST(Metafiles, BoxesDrawnEitherWayRoundArePlayedByIndependentReaders) {
  ASSERT_TRUE(Have("wmf2svg")) << "wmf2svg (libwmf-bin) is not installed";
  ASSERT_TRUE(Have("emf2svg-conv")) << "emf2svg-conv (emf2svg) is not installed";
  {
    RecordingDc dc;  // the Hypo page's WMF: the page's y turned by the viewport
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(kW, kH);
    dc.SetViewportExt(kW, -kH);
    DrawHypocentres(dc);
    const std::string path = Scratch("hypo.wmf");
    Save(path, plat::WriteWmf(dc.Ops()));
    const std::string svg =
        RunConverter("wmf2svg -o '" + path + ".svg' '" + path + "'", path + ".svg");
    ASSERT_FALSE(svg.empty()) << "wmf2svg refused " << path;
    ExpectDrawnUpright(svg, "WMF");
  }
  {
    RecordingDc dc;
    dc.SetMapMode(MM_HIMETRIC);
    DrawHypocentres(dc);
    const std::string path = Scratch("hypo.emf");
    Save(path, plat::WriteEmf(dc.Ops(), plat::EmfHeaderFor(dc, kW, kH)));
    const std::string svg =
        RunConverter("emf2svg-conv -i '" + path + "' -o '" + path + ".svg'", path + ".svg");
    ASSERT_FALSE(svg.empty()) << "emf2svg-conv refused " << path;
    ExpectDrawnUpright(svg, "EMF");
  }
}

#include "platform/qt/QtDc.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPrinter>
#include <QRawFont>
#include <QTextLayout>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/ByteOrder.h"
#include "platform/Strings.h"
#include "platform/qt/View.h"

namespace plat {
namespace {

constexpr int kSpriteMax = 24;  // pixels: larger ellipses are drawn directly

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QString ToQString(const std::string& bytes) { return DisplayText(bytes); }

Qt::PenStyle ToQtStyle(UINT style) {
  switch (style) {
    case PS_DASH:
      return Qt::DashLine;
    case PS_DOT:
      return Qt::DotLine;
    case PS_DASHDOT:
      return Qt::DashDotLine;
    case PS_DASHDOTDOT:
      return Qt::DashDotDotLine;
    case PS_NULL:
      return Qt::NoPen;
    default:
      return Qt::SolidLine;
  }
}

bool HasPen(const DcOp& op) { return op.penStyle != PS_NULL && op.state.pen.Style() != PS_NULL; }

QPen MakePen(const DcOp& op) {
  if (!HasPen(op)) return QPen(Qt::NoPen);
  QPen pen(ToQColor(op.state.pen.Color()));
  pen.setWidth(op.penPixels);
  pen.setStyle(ToQtStyle(op.penStyle));
  // GDI's one-pixel lines leave out their last point, as a flat cap does; wider pens
  // have round ends and joins.
  pen.setCapStyle(op.penPixels <= 1 ? Qt::FlatCap : Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

QBrush MakeBrush(const CBrush& b) {
  if (b.Style() == BS_NULL) return QBrush(Qt::NoBrush);
  return QBrush(ToQColor(b.Color()));
}

// Device rectangle of a logical one, normalised (left < right, top < bottom).
QRect DeviceRect(const DcState& s, const RECT& r) {
  POINT a = s.LPtoDP({r.left, r.top}), b = s.LPtoDP({r.right, r.bottom});
  return QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
               QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
}

QPointF DevicePointF(const DcState& s, POINT p) {
  double x, y;
  s.ToDevice(p.x, p.y, &x, &y);
  return QPointF(x, y);
}

// A dense one-pixel polyline on a raster device keeps, per run of points in one pixel
// column, the first, the lowest, the highest and the last point: the pixels drawn
// stay the same, and a curve of many samples per column costs a few segments per column.
QPolygonF ThinPerColumn(const QPolygonF& in) {
  if (in.size() < 8) return in;
  QPolygonF out;
  out.reserve(in.size() / 2);
  qsizetype i = 0;
  while (i < in.size()) {
    const double col = in[i].x();
    qsizetype j = i, lo = i, hi = i;
    while (j + 1 < in.size() && in[j + 1].x() == col) {
      ++j;
      if (in[j].y() < in[lo].y()) lo = j;
      if (in[j].y() > in[hi].y()) hi = j;
    }
    out << in[i];
    if (lo != i && lo != j && lo < hi) out << in[lo];
    if (hi != i && hi != j) out << in[hi];
    if (lo != i && lo != j && lo > hi) out << in[lo];
    if (j != i) out << in[j];
    i = j + 1;
  }
  return out;
}

// A crowded one-pixel polyline whose x never turns back (a sampled curve with several
// points per pixel column) is drawn on a raster device as one vertical span per column:
// a column's pixels of such a line form one run from its lowest to its highest point,
// and a step into the next column splits its rise between the two columns as the line
// drawing does, so the picture stays within one pixel of the drawn segments at a
// fraction of their cost. Steps over more than one column are drawn as lines.
struct ColumnSpans {
  struct Span {
    int lo = INT_MAX, hi = INT_MIN;  // empty while lo > hi
  };
  int x0 = 0, dir = 1;      // column c lies at x0 + dir * c
  std::vector<Span> spans;  // one per column
  QVector<QLine> jumps;     // steps over more than one column

  // Finds the spans of the line through `pts` (device pixels); false, with nothing
  // found, for a line that is not crowded or not x-monotone.
  bool Find(const QPoint* pts, qsizetype n) {
    if (n < 64) return false;
    x0 = pts[0].x();
    dir = pts[n - 1].x() >= x0 ? 1 : -1;
    const long long reach = dir * (static_cast<long long>(pts[n - 1].x()) - x0) + 1;
    if (reach > 1 << 16 || n < 2 * reach) return false;
    const int width = static_cast<int>(reach);
    spans.assign(static_cast<std::size_t>(width), Span{});
    jumps.clear();
    // The span of the column the line is in is kept in lo and hi, and stored as it
    // stands at every step: a column is left for good, so its last store is its span,
    // and no step waits for the one before to reach memory.
    int ca = 0, ya = pts[0].y(), lo = ya, hi = ya;
    for (qsizetype i = 1; i < n; ++i) {
      const long long c = dir * (static_cast<long long>(pts[i].x()) - x0);
      const int yb = pts[i].y();
      // A point past either end means the line turns back somewhere: nothing is drawn.
      if (static_cast<unsigned long long>(c) >= static_cast<unsigned long long>(width))
        return false;
      const int cb = static_cast<int>(c);
      const int step = cb - ca;
      if (step == 0 || step == 1) {
        // A step into the next column splits its rise at the middle; within a column
        // the middle lies inside the rise, so taking it in changes nothing. Either way
        // without a branch.
        const int mid = static_cast<int>(ya + (static_cast<long long>(yb) - ya) / 2);
        lo = std::min(lo, mid);
        hi = std::max(hi, mid);
        spans[static_cast<std::size_t>(ca)] = {lo, hi};
        const bool next = step == 1;
        lo = std::min(next ? mid : lo, yb);
        hi = std::max(next ? mid : hi, yb);
      } else if (step < 0) {
        return false;
      } else {
        jumps << QLine(x0 + dir * ca, ya, x0 + dir * cb, yb);
        spans[static_cast<std::size_t>(ca)] = {lo, hi};
        lo = hi = yb;
      }
      ca = cb;
      ya = yb;
    }
    spans[static_cast<std::size_t>(ca)] = {lo, hi};
    return true;
  }
};

// The pixels the painter fills, without antialiasing, for a box with upright sides whose
// corners run as a text's do (top left, top right, bottom right, bottom left): those
// whose centres it holds, each edge first placed to 1/64 of a pixel, a centre on an edge
// counting as inside at the top and left. False for a box of other corners, or too far
// out to place.
bool PixelsOfUprightBox(const QPointF (&c)[4], QRect* pixels) {
  if (c[0].y() != c[1].y() || c[3].y() != c[2].y() || c[0].x() != c[3].x() || c[1].x() != c[2].x())
    return false;
  constexpr double kFar = 1 << 24;
  for (const QPointF& q : c)
    if (!(std::fabs(q.x()) < kFar && std::fabs(q.y()) < kFar)) return false;
  // The first pixel whose centre lies at or after t.
  auto first = [](double t) {
    const long long sixtyFourths = std::llround(t * 64);
    return static_cast<int>((sixtyFourths + 32) >> 6);  // floor((t + 1/2)), in 64ths
  };
  const int x0 = first(std::min(c[0].x(), c[1].x())), x1 = first(std::max(c[0].x(), c[1].x()));
  const int y0 = first(std::min(c[0].y(), c[3].y())), y1 = first(std::max(c[0].y(), c[3].y()));
  *pixels = QRect(x0, y0, x1 - x0, y1 - y0);
  return true;
}

// A control character (a tab goes to the next stop) is laid out by the painter as no
// measure or kept layout of the text foresees.
bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
  });
}

bool IsPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
}

// `text` shaped as drawing it at a point lays it out (one line from the left, however
// wide, in the direction its characters give), its glyph runs placed so that the baseline
// starts at the origin; nullopt for a text that one line does not hold (a line separator
// breaks a layout, where the painter draws on along one line).
std::optional<std::vector<QGlyphRun>> ShapeOneLine(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  const bool oneLine = !line.isValid() || !layout.createLine().isValid();
  layout.endLayout();
  std::optional<std::vector<QGlyphRun>> runs;
  if (oneLine) {
    runs.emplace();
    if (line.isValid()) {
      const QPointF shift(-line.x(), -(line.y() + line.ascent()));
      for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> at = run.positions();
        for (QPointF& q : at) q += shift;
        run.setPositions(at);
        run.setBoundingRect(run.boundingRect().translated(shift));
        runs->push_back(std::move(run));
      }
    }
  }
  return runs;
}

void XorPixel(QImage* img, int x, int y) {
  if (x < 0 || y < 0 || x >= img->width() || y >= img->height()) return;
  auto* line = reinterpret_cast<QRgb*>(img->scanLine(y));
  line[x] ^= 0x00FFFFFFu;
}

}  // namespace

// The 32-bit pixels a raster painter draws into, for the shortcuts that write them
// directly: the same buffer the painter uses (not a detached copy), so direct writes and
// painted primitives land in one picture in drawing order.
struct QtPainterDevice::Pixels {
  QRgb* bits = nullptr;
  qsizetype stride = 0;  // pixels per row
  int width = 0, height = 0;

  QRgb* Row(int y) const { return bits + y * stride; }
  // An opaque colour as the painter stores it in these formats.
  static QRgb Opaque(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

  void Fill(const QRect& r, QRgb c) const {
    const int x0 = std::max(r.left(), 0), x1 = std::min(r.right() + 1, width);
    const int y0 = std::max(r.top(), 0), y1 = std::min(r.bottom() + 1, height);
    if (x0 >= x1) return;
    // Eight pixels a copy, which the compiler makes whole-register stores (a pixel a
    // store made a cell's background cost more than its number's glyphs).
    const QRgb block[8] = {c, c, c, c, c, c, c, c};
    const int n = x1 - x0;
    for (int y = y0; y < y1; ++y) {
      QRgb* at = Row(y) + x0;
      int i = 0;
      for (; i + 8 <= n; i += 8) std::memcpy(at + i, block, sizeof block);
      for (; i < n; ++i) at[i] = c;
    }
  }

  // The pixels of column x from row top to row bottom, both included.
  void Column(int x, int top, int bottom, QRgb c) const {
    if (x < 0 || x >= width) return;
    QRgb* at = bits + x;
    for (int y = std::max(top, 0), end = std::min(bottom + 1, height); y < end; ++y)
      at[y * stride] = c;
  }

  // A two-pixel segment with round ends along a row or a column, as the painter fills it:
  // the pixels whose centres lie within one pixel of the segment, two rows or columns
  // wide, reaching one pixel past either end. Returns false, drawing nothing, for any
  // other segment, and for one of no length, whose dot the painter draws its own way.
  bool RoundCappedAxisSegment(POINT a, POINT b, QRgb c) const {
    if ((a.x == b.x) == (a.y == b.y)) return false;
    if (a.x == b.x)
      Fill(QRect(QPoint(a.x - 1, std::min(a.y, b.y) - 1), QPoint(a.x, std::max(a.y, b.y))), c);
    else
      Fill(QRect(QPoint(std::min(a.x, b.x) - 1, a.y - 1), QPoint(std::max(a.x, b.x), a.y)), c);
    return true;
  }

  // A one-pixel segment along a row or a column between two device points, as the
  // painter rasterises it: the pixels from the smaller coordinate up to, not including,
  // the larger one, whichever way the segment runs. Returns false for any other segment.
  bool AxisSegment(POINT a, POINT b, QRgb c) const {
    if (a.y == b.y) {
      if (a.x != b.x)
        Fill(QRect(QPoint(std::min(a.x, b.x), a.y), QPoint(std::max(a.x, b.x) - 1, a.y)), c);
      return true;
    }
    if (a.x == b.x) {
      Fill(QRect(QPoint(a.x, std::min(a.y, b.y)), QPoint(a.x, std::max(a.y, b.y) - 1)), c);
      return true;
    }
    return false;
  }
};

QString DisplayText(const std::string& bytes) {
  std::u16string u = DecodeForDisplay(bytes);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

// ---- DIB <-> image -------------------------------------------------------------------

QImage PackedDibToImage(const BYTE* dib, std::size_t size) {
  PackedDibLayout l;
  if (!dib || size < BITMAPINFOHEADER::kSize || !GetPackedDibLayout(dib, &l)) return QImage();
  const std::size_t head = l.colorTableOffset + static_cast<std::size_t>(l.colors) * 4;
  if (head > size || size - head < l.imageBytes) return QImage();
  const int w = l.header.biWidth, h = std::abs(l.header.biHeight);
  if (w <= 0 || h <= 0) return QImage();
  const BYTE* bits = dib + head;
  QImage img(w, h, QImage::Format_RGB32);
  const bool bottomUp = l.header.biHeight > 0;
  const int bpp = l.header.biBitCount;
  if (l.header.biCompression == BI_RGB && (bpp == 24 || bpp == 32)) {
    for (int y = 0; y < h; ++y) {
      const BYTE* row = bits + static_cast<std::size_t>(bottomUp ? h - 1 - y : y) * l.rowBytes;
      auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
      const int step = bpp / 8;
      for (int x = 0; x < w; ++x)
        out[x] = qRgb(row[x * step + 2], row[x * step + 1], row[x * step]);
    }
    return img;
  }
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      COLORREF c = DibPixel(l, dib, bits, x, y);
      out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  return img;
}

MemBlock ImageToPackedDib(const QImage& source, int bitCount) {
  if (source.isNull() || (bitCount != 24 && bitCount != 32)) return MemBlock();
  QImage img = source.convertToFormat(QImage::Format_RGB32);
  const int w = img.width(), h = img.height();
  const std::size_t rowBytes = ((static_cast<std::size_t>(w) * bitCount + 31) / 32) * 4;
  MemBlock block(BITMAPINFOHEADER::kSize + rowBytes * h);
  BITMAPINFOHEADER hdr;
  hdr.biWidth = w;
  hdr.biHeight = h;
  hdr.biBitCount = static_cast<WORD>(bitCount);
  hdr.biSizeImage = static_cast<DWORD>(rowBytes * h);
  hdr.biXPelsPerMeter = img.dotsPerMeterX();
  hdr.biYPelsPerMeter = img.dotsPerMeterY();
  WriteInfoHeader(hdr, block.data());
  BYTE* bits = block.data() + BITMAPINFOHEADER::kSize;
  const int step = bitCount / 8;
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    BYTE* row = bits + static_cast<std::size_t>(h - 1 - y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      row[x * step] = static_cast<BYTE>(qBlue(in[x]));
      row[x * step + 1] = static_cast<BYTE>(qGreen(in[x]));
      row[x * step + 2] = static_cast<BYTE>(qRed(in[x]));
      if (step == 4) row[x * step + 3] = 0;
    }
  }
  return block;
}

// ---- QtPainterDevice -----------------------------------------------------------------

// A font made for a DC state, with what measuring text in it has found so far. Every text
// drawn is measured as a whole and character by character, the same labels come back on
// every drawing of a page, and it is the shaping behind each measure that costs.
struct QtPainterDevice::FontEntry {
  LOGFONT lf{};
  int stock = -1;
  double sx = 0, sy = 0;
  QFont font;
  std::unique_ptr<QFontMetricsF> metrics;
  std::optional<TEXTMETRIC> textMetrics;
  std::array<double, 256> charAdvance;  // device pixels; NaN until measured
  std::unordered_map<std::string, double> advances;

  bool Matches(const LOGFONT& l, int st, double x, double y) const {
    return lf == l && stock == st && sx == x && sy == y;
  }
  // The advance of `text` in device pixels, as the font's metrics give it.
  double Advance(const std::string& text) {
    if (text.size() == 1) {
      double& a = charAdvance[static_cast<unsigned char>(text[0])];
      if (std::isnan(a)) a = metrics->horizontalAdvance(ToQString(text));
      return a;
    }
    double a = 0;
    if (Compose(text, &a)) return a;
    if (auto it = advances.find(text); it != advances.end()) return it->second;
    if (advances.size() >= 4096) advances.clear();  // a bound for pages of ever new texts
    a = metrics->horizontalAdvance(ToQString(text));
    advances.emplace(text, a);
    return a;
  }
  // The pixels `text` covers drawn at the origin (the baseline's start), in device
  // pixels: its glyphs as shaped, its line, and the font's own bounds of the text. A null
  // rectangle when those bounds lie far from the glyphs (as they can for characters no
  // font has): then the text is known nowhere.
  // Printable ASCII has glyphs in every font, no mark without an advance and no sign
  // placed before its letter, so the shaped glyphs' boxes (which the font keeps glyph by
  // glyph) hold every pixel it draws: the boxes of its composed glyphs where they stand,
  // else as the font's metrics shape the text. Other texts take their glyphs' outlines as
  // shaped, which alone hold marks stacked over a letter and signs placed before it;
  // building and hinting those outlines is what a page of ever new numbers would
  // otherwise cost.
  QRectF Bounds(const std::string& text) {
    double advance = 0;
    if (Compose(text, &advance, &composed)) {
      QRectF r(0, -metrics->ascent(), std::max(advance, 1.0),
               metrics->ascent() + metrics->descent());
      for (std::size_t i = 0; i < text.size(); ++i)
        r |= glyphs[static_cast<unsigned char>(text[i]) - 0x20].ink.translated(composed[i], 0);
      return r;
    }
    if (auto it = bounds.find(text); it != bounds.end()) return it->second;
    if (bounds.size() >= 4096) bounds.clear();
    const QString s = ToQString(text);
    const QRectF line(0, -metrics->ascent(), std::max(Advance(text), 1.0),
                      metrics->ascent() + metrics->descent());
    QRectF r;
    if (IsPrintableAscii(text)) {
      r = metrics->tightBoundingRect(s) | line;
    } else {
      QPainterPath outlines;
      outlines.addText(QPointF(0, 0), font, s);
      const QRectF glyphs = outlines.boundingRect() | line;
      const double h = metrics->height();
      const QRectF own = metrics->boundingRect(s);
      if (glyphs.adjusted(-h, -h, h, h).contains(own)) r = glyphs | own;
    }
    bounds.emplace(text, r);
    return r;
  }
  std::unordered_map<std::string, QRectF> bounds;

  // Printable ASCII composed from its characters' glyphs: each character shaped alone
  // once (its glyph, advance and ink box) and each pair of neighbours shaped once (the
  // step from one glyph to the next, kerning included), so that a text seen for the first
  // time is measured, bounded and drawn without being shaped. Shaping places these glyphs
  // pair by pair: a pair that shapes into anything but its two glyphs side by side on the
  // baseline (a ligature such as "fi"), or a character the font draws from another face,
  // does not compose, and a text holding one is shaped as a whole.
  struct Glyph {
    bool known = false, composes = false;
    quint32 index = 0;
    double advance = 0;  // device pixels
    QRectF ink;          // the glyph's box from its origin on the baseline
  };
  const Glyph* GlyphOf(char ch) {
    Glyph& g = glyphs[static_cast<unsigned char>(ch) - 0x20];
    if (g.known) return g.composes ? &g : nullptr;
    g.known = true;
    const QString s(QChar::fromLatin1(ch));
    const auto runs = ShapeOneLine(s, font);
    if (!runs || runs->size() != 1) return nullptr;
    const QGlyphRun& run = runs->front();
    if (run.glyphIndexes().size() != 1 || run.positions().size() != 1 ||
        run.positions()[0] != QPointF(0, 0) || run.overline() || run.underline() || run.strikeOut())
      return nullptr;
    if (!raw.isValid()) raw = run.rawFont();
    if (!(run.rawFont() == raw)) return nullptr;
    g.index = run.glyphIndexes()[0];
    g.advance = Advance(std::string(1, ch));
    g.ink = metrics->tightBoundingRect(s);
    g.composes = true;
    return &g;
  }
  // The step from the origin of `a`'s glyph to that of `b`'s when they are neighbours;
  // infinite for a pair that does not compose.
  double Step(char a, char b) {
    if (steps.empty()) steps.assign(95 * 95, std::numeric_limits<double>::quiet_NaN());
    double& step = steps[static_cast<std::size_t>((a - 0x20) * 95 + (b - 0x20))];
    if (!std::isnan(step)) return step;
    step = std::numeric_limits<double>::infinity();
    const Glyph* ga = GlyphOf(a);
    const Glyph* gb = GlyphOf(b);
    if (!ga || !gb) return step;
    QString s(QChar::fromLatin1(a));
    s += QChar::fromLatin1(b);
    const auto runs = ShapeOneLine(s, font);
    if (!runs || runs->size() != 1) return step;
    const QGlyphRun& run = runs->front();
    const QList<quint32> index = run.glyphIndexes();
    const QList<QPointF> at = run.positions();
    if (index.size() == 2 && at.size() == 2 && index[0] == ga->index && index[1] == gb->index &&
        at[0] == QPointF(0, 0) && at[1].y() == 0 && run.rawFont() == raw)
      step = at[1].x();
    return step;
  }
  // The advance of printable ASCII `text`, and with `at` its glyphs' origins along the
  // baseline; false when the text does not compose.
  bool Compose(const std::string& text, double* advance, std::vector<double>* at = nullptr) {
    if (text.empty() || !IsPrintableAscii(text)) return false;
    if (at) at->resize(text.size());
    double x = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const double step = Step(text[i], text[i + 1]);
      if (std::isinf(step)) return false;
      if (at) (*at)[i] = x;
      x += step;
    }
    const Glyph* last = GlyphOf(text.back());
    if (!last) return false;
    if (at) at->back() = x;
    *advance = x + last->advance;
    return true;
  }
  // The glyph run that draws composed `text` from the origin, and the boxes of its glyphs
  // (which hold every pixel it draws); null when it does not compose or the font's lines
  // (underline, strike-out) are the painter's to place. The run is this entry's own and
  // holds the text's glyphs until the next call.
  const QGlyphRun* ComposedRun(const std::string& text, QRectF* ink) {
    if (font.underline() || font.strikeOut() || font.overline()) return nullptr;
    double advance = 0;
    if (!Compose(text, &advance, &composed)) return nullptr;
    runIndex.resize(text.size());
    runAt.resize(text.size());
    *ink = QRectF();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const Glyph& g = glyphs[static_cast<unsigned char>(text[i]) - 0x20];
      runIndex[i] = g.index;
      runAt[i] = QPointF(composed[i], 0);
      *ink |= g.ink.translated(composed[i], 0);
    }
    // The run points at the arrays instead of copying them: a text drawn costs no
    // allocation.
    if (!(run.rawFont() == raw)) run.setRawFont(raw);
    run.setRawData(runIndex.data(), runAt.data(), static_cast<int>(text.size()));
    return &run;
  }
  std::array<Glyph, 95> glyphs{};
  std::vector<double> steps;  // 95 x 95 pairs, NaN until shaped
  QRawFont raw;               // the face of the composed glyphs
  std::vector<double> composed;
  std::vector<quint32> runIndex;
  std::vector<QPointF> runAt;
  QGlyphRun run;

  // `text` shaped once in this font: its glyph runs, placed so that the baseline starts
  // at the origin. Shaping is most of what drawing a text costs, and a page draws the
  // same labels every time. Null when the text is to be laid out anew each time: a
  // control character (a tab goes to the next stop), a font that underlines or strikes
  // out (the painter places those lines itself), or a text that one line does not hold
  // (a line separator breaks a layout, where the painter draws on along one line).
  // A text is shaped when it comes back: keeping its layout costs more than drawing it
  // once, and a page of numbers that change at every drawing gains nothing from it.
  const std::vector<QGlyphRun>* Shaped(const std::string& text) {
    if (font.underline() || font.strikeOut() || font.overline()) return nullptr;
    if (auto it = shaped.find(text); it != shaped.end()) return it->second ? &*it->second : nullptr;
    if (HasControlCharacter(text)) return nullptr;
    if (seenOnce.insert(text).second) {
      if (seenOnce.size() > 4096) seenOnce = {text};
      return nullptr;
    }
    seenOnce.erase(text);
    if (shaped.size() >= 4096) shaped.clear();
    std::optional<std::vector<QGlyphRun>> runs = ShapeOneLine(ToQString(text), font);
    const auto& kept = shaped.emplace(text, std::move(runs)).first->second;
    return kept ? &*kept : nullptr;
  }
  // Texts shaped so far; nullopt for those laid out anew each time.
  std::unordered_map<std::string, std::optional<std::vector<QGlyphRun>>> shaped;
  // Texts drawn once and not yet shaped.
  std::unordered_set<std::string> seenOnce;
};

namespace {

// Fonts made on the application's thread, shared by the DCs drawn there: a page draws
// through a new DC every time, and would otherwise make its fonts and measure its texts
// anew. The cache goes with the application (its fonts must not outlive it).
template <class Entry>
class SharedFonts : public QObject {
 public:
  using QObject::QObject;
  static SharedFonts* Get() {
    static QPointer<SharedFonts> cache;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    if (!cache) cache = new SharedFonts(app);
    return cache;
  }
  std::shared_ptr<Entry> Find(const LOGFONT& lf, int stock, double sx, double sy) const {
    for (const auto& e : entries_)
      if (e->Matches(lf, stock, sx, sy)) return e;
    return nullptr;
  }
  void Add(std::shared_ptr<Entry> e) {
    if (entries_.size() >= 32) entries_.erase(entries_.begin());
    entries_.push_back(std::move(e));
  }

 private:
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace

QtPainterDevice::FontEntry& QtPainterDevice::Font(const DcState& s) const {
  const LOGFONT& lf = s.font.GetLogFont();
  const int stock = s.font.StockIndex();
  const double sx = std::fabs(s.ScaleX()), sy = std::fabs(s.ScaleY());
  if (font_ && font_->Matches(lf, stock, sx, sy)) return *font_;
  auto* shared = SharedFonts<FontEntry>::Get();
  if (shared) font_ = shared->Find(lf, stock, sx, sy);
  if (!font_) {
    auto e = std::make_shared<FontEntry>();
    e->lf = lf;
    e->stock = stock;
    e->sx = sx;
    e->sy = sy;
    e->font = MakeFont(s);
    e->metrics = std::make_unique<QFontMetricsF>(e->font);
    e->charAdvance.fill(std::numeric_limits<double>::quiet_NaN());
    if (shared) shared->Add(e);
    font_ = std::move(e);
  }
  return *font_;
}

// Small ellipses (markers, event discs) drawn once and stamped: on a raster device the
// stamp has exactly the pixels of drawing the ellipse there.
struct QtPainterDevice::Sprites {
  // Drawn without antialiasing, an ellipse covers the same pixels whatever its colours:
  // its shape is kept by size and pen, and stamping writes the colours of each op.
  struct Shape {
    int w, h, penPixels;
    UINT penStyle;  // PS_NULL without a pen
    bool brush;     // filled
    bool operator==(const Shape&) const = default;
  };
  // A run of pixels of one row, inked by the pen or by the brush.
  struct Run {
    int y, x0, x1;
    bool pen;
  };
  struct Stamp {
    Shape shape;
    // Empty when some pixel is partly covered or mixes pen and brush: such an ellipse is
    // drawn through a coloured sprite.
    std::vector<Run> runs;
    bool binary = false;
  };
  std::vector<Stamp> stamps;
  std::size_t lastStamp = 0;

  // Coloured sprites for the painter (clipped or non-32-bit targets, or shapes that are
  // not binary), by shape and colours.
  struct Key {
    int w, h, penPixels;
    UINT penStyle;
    COLORREF penColor;
    UINT brushStyle;
    COLORREF brushColor;
    auto operator<=>(const Key&) const = default;
  };
  std::map<Key, QImage> images;
};

namespace {
// An ellipse in a device box of w x h with the given pen and brush, drawn as the painter
// draws it, `pad` pixels inside a transparent image.
QImage DrawSprite(const QPen& pen, const QBrush& brush, int w, int h, int pad) {
  QImage img(w + 2 * pad, h + 2 * pad, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter sp(&img);
  sp.setPen(pen);
  sp.setBrush(brush);
  // As drawn directly: a one-pixel outline stays within its box.
  if (pen.style() != Qt::NoPen && pen.width() <= 1) sp.setClipRect(QRect(pad, pad, w, h));
  sp.drawEllipse(QRectF(pad, pad, w - 1, h - 1));
  sp.end();
  return img;
}
}  // namespace

void QtPainterDevice::StampEllipse(QPainter* p, const DcOp& op, const QRect& d, const Pixels* px) {
  const bool pen = HasPen(op);
  const bool brush = op.state.brush.Style() != BS_NULL;
  if (!sprites_) sprites_ = std::make_unique<Sprites>();
  const int penPixels = pen ? op.penPixels : 0;
  const int pad = penPixels + 1;
  const int left = d.left() - pad, top = d.top() - pad;
  if (px) {
    const Sprites::Shape shape{d.width(), d.height(), penPixels, pen ? op.penStyle : PS_NULL, brush};
    auto& stamps = sprites_->stamps;
    std::size_t i = sprites_->lastStamp;
    if (i >= stamps.size() || !(stamps[i].shape == shape)) {
      i = 0;
      while (i < stamps.size() && !(stamps[i].shape == shape)) ++i;
      if (i == stamps.size()) {
        if (stamps.size() >= 256) stamps.clear();
        // Drawn in two colours that tell the pen's pixels from the brush's.
        constexpr QRgb kPen = 0xFFFF0000u, kBrush = 0xFF0000FFu;
        QPen qpen = MakePen(op);
        if (pen) qpen.setColor(QColor::fromRgb(kPen));
        const QImage img =
            DrawSprite(qpen, brush ? QBrush(QColor::fromRgb(kBrush)) : QBrush(Qt::NoBrush),
                       d.width(), d.height(), pad);
        Sprites::Stamp made{shape, {}, true};
        for (int y = 0; y < img.height() && made.binary; ++y) {
          const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
          for (int x = 0; x < img.width();) {
            const QRgb c = row[x];
            if (qAlpha(c) == 0) {
              ++x;
              continue;
            }
            if (c != kPen && c != kBrush) {
              made.binary = false;
              break;
            }
            const int x0 = x;
            while (x < img.width() && row[x] == c) ++x;
            made.runs.push_back({y, x0, x, c == kPen});
          }
        }
        if (!made.binary) made.runs.clear();
        stamps.push_back(std::move(made));
        i = stamps.size() - 1;
      }
      sprites_->lastStamp = i;
    }
    const Sprites::Stamp& stamp = stamps[i];
    if (stamp.binary) {
      // Writing each run in its colour gives what drawing the ellipse over the page gives.
      const QRgb penColour = Pixels::Opaque(op.state.pen.Color());
      const QRgb brushColour = Pixels::Opaque(op.state.brush.Color());
      if (left >= 0 && top >= 0 && left + d.width() + 2 * pad <= px->width &&
          top + d.height() + 2 * pad <= px->height) {
        // The whole sprite on the picture (nearly every disc): no run needs cutting.
        QRgb* const origin = px->Row(top) + left;
        for (const Sprites::Run& r : stamp.runs)
          std::fill(origin + r.y * px->stride + r.x0, origin + r.y * px->stride + r.x1,
                    r.pen ? penColour : brushColour);
        return;
      }
      for (const Sprites::Run& r : stamp.runs) {
        const int y = top + r.y;
        if (y < 0 || y >= px->height) continue;
        const int x0 = std::max(left + r.x0, 0), x1 = std::min(left + r.x1, px->width);
        if (x0 >= x1) continue;
        std::fill(px->Row(y) + x0, px->Row(y) + x1, r.pen ? penColour : brushColour);
      }
      return;
    }
  }
  const Sprites::Key key{d.width(),
                         d.height(),
                         penPixels,
                         pen ? op.penStyle : PS_NULL,
                         pen ? op.state.pen.Color() : 0,
                         op.state.brush.Style(),
                         brush ? op.state.brush.Color() : 0};
  auto it = sprites_->images.find(key);
  if (it == sprites_->images.end()) {
    if (sprites_->images.size() >= 256) sprites_->images.clear();
    it = sprites_->images
             .emplace(key, DrawSprite(MakePen(op), MakeBrush(op.state.brush), d.width(), d.height(), pad))
             .first;
  }
  p->drawImage(QPoint(left, top), it->second);
}

// A crowded line's points in device pixels and its column spans, kept between lines so
// that a page of curves reuses their memory.
struct QtPainterDevice::CrowdedLine {
  std::vector<QPoint> points;
  ColumnSpans columns;
};

QtPainterDevice::QtPainterDevice(QImage* image, int dpiX, int dpiY)
    : image_(image), dpiX_(dpiX > 0 ? dpiX : 96), dpiY_(dpiY > 0 ? dpiY : 96) {}

QtPainterDevice::QtPainterDevice(QPrinter* printer) : printer_(printer) {
  dpiX_ = dpiY_ = printer ? printer->resolution() : 600;
}

QtPainterDevice::~QtPainterDevice() { End(); }

QPaintDevice* QtPainterDevice::Target() {
  if (printer_) return printer_;
  if (memory_) return BitmapImage();
  return image_;
}

QImage* QtPainterDevice::BitmapImage() {
  if (!bitmapImage_)
    if (auto bits = bitmap_.Bits(); bits && bits->width > 0 && bits->height > 0)
      bitmapImage_ = std::make_unique<QImage>(reinterpret_cast<uchar*>(bits->Pixels()),
                                              bits->width, bits->height, bits->width * 4,
                                              QImage::Format_RGB32);
  return bitmapImage_.get();
}

QPainter* QtPainterDevice::Painter() {
  lent_ = true;
  return OpenPainter();
}

bool QtPainterDevice::TakeDrawn(std::vector<QRect>* rects) {
  rects->clear();
  if (!image_ || lent_ || !noting_) return false;
  rects->swap(drawn_);
  return true;
}

void QtPainterDevice::NoteNothing() {
  noting_ = false;
  drawn_.clear();
}

void QtPainterDevice::NoteDrawn(const DcOp& op) {
  if (lent_ || !noting_) return;
  const DcState& s = op.state;
  // A logical box on the device, `margin` pixels wider on every side.
  auto noteBox = [&](const RECT& r, double margin) {
    double x0, y0, x1, y1;
    s.ToDevice(r.left, r.top, &x0, &y0);
    s.ToDevice(r.right, r.bottom, &x1, &y1);
    NoteBox(std::min(x0, x1) - margin, std::min(y0, y1) - margin, std::max(x0, x1) + margin,
            std::max(y0, y1) + margin);
  };
  if (op.kind == DcOpKind::Text) {
    if (op.hasRect && (op.flags & ETO_OPAQUE)) noteBox(op.rect, 2);
    if (op.text.empty()) return;
    // A text with a control character can have drawn anywhere.
    if (HasControlCharacter(op.text)) {
      NoteBox(NAN, NAN, NAN, NAN);
      return;
    }
    if (s.bkMode == OPAQUE) noteBox(OpBounds(op), 2);
    // The glyphs, placed as Draw places them: the bounds of the text (which hold every
    // pixel it covers) on the baseline, turned by the escapement; a pixel more
    // around for the smoothing of edges.
    QPointF c[4];
    for (int i = 0; i < 4; ++i) c[i] = DevicePointF(s, op.textBox[i]);
    const TEXTMETRIC tm = GetTextMetrics(s);
    const double frac = tm.tmHeight > 0 ? static_cast<double>(tm.tmAscent) / tm.tmHeight : 0.8;
    QTransform t;
    t.translate((c[0] + (c[3] - c[0]) * frac).x(), (c[0] + (c[3] - c[0]) * frac).y());
    t.rotate(-s.font.GetLogFont().lfEscapement / 10.0);
    const QRectF b = Font(s).Bounds(op.text);
    if (b.isNull()) {
      NoteBox(NAN, NAN, NAN, NAN);
      return;
    }
    const QRectF g = t.mapRect(b);
    NoteBox(g.left() - 2, g.top() - 2, g.right() + 2, g.bottom() + 2);
    return;
  }
  // Lines reach half a pen beyond their points, rounding a pixel or two.
  const double margin = std::max(op.penPixels, 1) + 2.0;
  if (op.points.empty() && op.kind != DcOpKind::LineTo && op.kind != DcOpKind::Polyline &&
      op.kind != DcOpKind::Polygon && op.kind != DcOpKind::SetPixel) {
    // A box alone (a disc, a fill): its corners, without gathering them in a list first.
    noteBox(op.rect, margin);
    return;
  }
  noteBox(OpBounds(op), margin);
}

void QtPainterDevice::NoteDeviceBox(const DcOp& op, double x0, double y0, double x1, double y1) {
  if (lent_ || !noting_) return;
  const double margin = std::max(op.penPixels, 1) + 2.0;
  NoteBox(std::min(x0, x1) - margin, std::min(y0, y1) - margin, std::max(x0, x1) + margin,
          std::max(y0, y1) + margin);
}

void QtPainterDevice::NoteRect(int left, int top, int right, int bottom) {
  if (lent_ || !noting_) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image_->width() - 1);
  bottom = std::min(bottom, image_->height() - 1);
  if (left > right || top > bottom) return;
  // A device kept for long draws without end: then its primitives are one box.
  constexpr std::size_t kMaxDrawn = 1 << 16;
  if (drawn_.size() >= kMaxDrawn) {
    QRect all;
    for (const QRect& r : drawn_) all |= r;
    drawn_.assign(1, all);
  }
  // A box within the first one (a page's background, or the boxes gathered into one
  // above, under which a crowd of discs falls) adds no pixel to what is known.
  if (!drawn_.empty()) {
    const QRect& first = drawn_.front();
    if (first.left() <= left && first.top() <= top && first.right() >= right &&
        first.bottom() >= bottom)
      return;
  }
  drawn_.push_back(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void QtPainterDevice::NoteBox(double x0, double y0, double x1, double y1) {
  if (!(x0 <= x1 && y0 <= y1)) x0 = y0 = -1e300, x1 = y1 = 1e300;  // not numbers: anywhere
  auto pixel = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1.0, 1e9)); };
  NoteRect(pixel(x0), pixel(y0), pixel(x1), pixel(y1));
}

QPainter* QtPainterDevice::OpenPainter() {
  if (painter_ && painter_->isActive()) return painter_.get();
  QPaintDevice* t = Target();
  if (!t) return nullptr;
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(t)) {
    painter_.reset();
    return nullptr;
  }
  painter_->setRenderHint(QPainter::Antialiasing, !Raster());
  painter_->setRenderHint(QPainter::TextAntialiasing, true);
  return painter_.get();
}

void QtPainterDevice::End() {
  if (painter_ && painter_->isActive()) painter_->end();
  painter_.reset();
}

bool QtPainterDevice::NewPage() {
  if (!printer_) return false;
  if (!OpenPainter()) return false;
  return printer_->newPage();
}

void QtPainterDevice::SelectBitmap(const CBitmap& bitmap) {
  if (!memory_) return;
  End();
  bitmap_ = bitmap;
  // The image over the pixels is made when something is drawn (BitmapImage), so that a
  // bitmap's memory is taken only then.
  bitmapImage_.reset();
}

std::unique_ptr<DcDevice> QtPainterDevice::CreateCompatibleDevice() const {
  std::unique_ptr<QtPainterDevice> d(new QtPainterDevice());
  d->memory_ = true;
  d->shortcuts_ = shortcuts_;
  d->dpiX_ = dpiX_;
  d->dpiY_ = dpiY_;
  return d;
}

int QtPainterDevice::GetDeviceCaps(int index) const {
  int w = 0, h = 0;
  if (printer_) {
    w = printer_->width();
    h = printer_->height();
  } else if (memory_) {
    if (auto bits = bitmap_.Bits()) {
      w = bits->width;
      h = bits->height;
    }
  } else if (image_) {
    w = image_->width();
    h = image_->height();
  }
  switch (index) {
    case LOGPIXELSX:
      return dpiX_;
    case LOGPIXELSY:
      return dpiY_;
    case HORZRES:
      return w;
    case VERTRES:
      return h;
    case HORZSIZE:
      return printer_ ? printer_->widthMM() : static_cast<int>(std::lround(w * 25.4 / dpiX_));
    case VERTSIZE:
      return printer_ ? printer_->heightMM() : static_cast<int>(std::lround(h * 25.4 / dpiY_));
    case BITSPIXEL:
      return printer_ ? 24 : 32;
    case PLANES:
      return 1;
    default:
      return 0;
  }
}

QFont QtPainterDevice::MakeFont(const DcState& s) const {
  const LOGFONT& lf = s.font.GetLogFont();
  QFont f(QString::fromStdString(SubstituteFontFace(lf.lfFaceName)));
  // Stock fonts are sized in device pixels whatever the mapping.
  const bool stock = s.font.StockIndex() >= 0;
  const double sy = stock ? 1.0 : std::fabs(s.ScaleY()), sx = stock ? 1.0 : std::fabs(s.ScaleX());
  double h = std::abs(lf.lfHeight) * sy;
  if (lf.lfHeight == 0) h = 16;
  if (lf.lfHeight > 0) {
    // A cell height: ascent + descent is the height asked for.
    QFont probe = f;
    probe.setPixelSize(100);
    QFontMetricsF fm(probe);
    double cell = fm.ascent() + fm.descent();
    if (cell > 0) h = h * 100.0 / cell;
  }
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(h))));
  int weight = lf.lfWeight == 0 ? 400 : std::clamp<int>(lf.lfWeight, 100, 900);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  if (lf.lfWidth != 0) {
    QFontMetricsF fm(f);
    double avg = fm.averageCharWidth();
    if (avg > 0)
      f.setStretch(std::clamp(
          static_cast<int>(std::lround(100.0 * std::abs(lf.lfWidth) * sx / avg)), 1, 4000));
  }
  return f;
}

TEXTMETRIC QtPainterDevice::GetTextMetrics(const DcState& s) const {
  FontEntry& fe = Font(s);
  if (fe.textMetrics) return *fe.textMetrics;
  const QFont& f = fe.font;
  const QFontMetricsF& fm = *fe.metrics;
  const double sy = std::fabs(s.ScaleY());
  const double sx = std::fabs(s.ScaleX());
  auto ly = [&](double v) { return static_cast<LONG>(std::lround(v / (sy > 0 ? sy : 1))); };
  auto lx = [&](double v) { return static_cast<LONG>(std::lround(v / (sx > 0 ? sx : 1))); };
  TEXTMETRIC tm;
  tm.tmAscent = ly(fm.ascent());
  tm.tmDescent = ly(fm.descent());
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, ly(fm.ascent() + fm.descent() - f.pixelSize()));
  tm.tmExternalLeading = std::max<LONG>(0, ly(fm.leading()));
  tm.tmAveCharWidth = lx(fm.averageCharWidth());
  tm.tmMaxCharWidth = lx(fm.maxWidth());
  tm.tmWeight = s.font.GetLogFont().lfWeight;
  fe.textMetrics = tm;
  return tm;
}

int QtPainterDevice::GetTextWidth(const DcState& s, const std::string& text) const {
  if (text.empty()) return 0;
  const double sx = std::fabs(s.ScaleX());
  return static_cast<int>(std::lround(Font(s).Advance(text) / (sx > 0 ? sx : 1)));
}

void QtPainterDevice::UsePen(QPainter* p, const DcOp& op) {
  const bool has = HasPen(op);
  const COLORREF colour = has ? op.state.pen.Color() : 0;
  const int pixels = has ? op.penPixels : 0;
  const UINT style = has ? op.penStyle : PS_NULL;
  if (!penMade_ || colour != penColour_ || pixels != penPixels_ || style != penStyle_) {
    pen_ = MakePen(op);
    penColour_ = colour;
    penPixels_ = pixels;
    penStyle_ = style;
    penMade_ = true;
  }
  p->setPen(pen_);  // the pen it holds again costs the painter a comparison only
}

bool QtPainterDevice::FillUntouchedBitmap(const DcOp& op) {
  const std::shared_ptr<BitmapBits> bits = bitmap_.Bits();
  if (!bits || bits->Allocated()) return false;
  const DcState& s = op.state;
  std::uint32_t colour = 0;
  switch (op.rop) {
    case WHITENESS:
      colour = 0xFFFFFFFFu;
      break;
    case BLACKNESS:
      colour = 0xFF000000u;
      break;
    case PATCOPY:
      if (s.brush.Style() != BS_SOLID) return false;
      colour = ToQColor(s.brush.Color()).rgb();
      break;
    default:
      return false;
  }
  const QRect d = DeviceRect(s, op.rect);
  if (!bits->Covers(d.left(), d.top(), d.right() + 1, d.bottom() + 1)) return false;
  bits->Fill(d.left(), d.top(), d.right() + 1, d.bottom() + 1, colour);
  return true;
}

void QtPainterDevice::UseBrush(QPainter* p, const CBrush& b) {
  if (!brushMade_ ||
      !(b.Style() == brushStyle_ && (b.Style() == BS_NULL || b.Color() == brushColour_))) {
    brush_ = MakeBrush(b);
    brushStyle_ = b.Style();
    brushColour_ = b.Color();
    brushMade_ = true;
  }
  p->setBrush(brush_);
}

void QtPainterDevice::Draw(const DcOp& op) {
  if (memory_ && op.kind == DcOpKind::PatBlt && FillUntouchedBitmap(op)) return;
  QPainter* p = OpenPainter();
  if (!p) return;
  const DcState& s = op.state;
  // A box's corners on the device, found once for the note of what is drawn and for the
  // drawing (an event disc is mostly these two conversions).
  const bool boxed = op.kind == DcOpKind::Rectangle || op.kind == DcOpKind::Ellipse;
  double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  if (boxed) {
    // DcState::ToDevice's arithmetic, here where the compiler sees it.
    bx0 = DeviceAxis(op.rect.left, s.windowOrg.x, s.viewportExt.cx, s.windowExt.cx, s.viewportOrg.x);
    bx1 = DeviceAxis(op.rect.right, s.windowOrg.x, s.viewportExt.cx, s.windowExt.cx, s.viewportOrg.x);
    by0 = DeviceAxis(op.rect.top, s.windowOrg.y, s.viewportExt.cy, s.windowExt.cy, s.viewportOrg.y);
    by1 = DeviceAxis(op.rect.bottom, s.windowOrg.y, s.viewportExt.cy, s.windowExt.cy, s.viewportOrg.y);
  }
  // Lines note what they draw as they draw it (a crowded curve column by column).
  if (image_ && boxed)
    NoteDeviceBox(op, bx0, by0, bx1, by1);
  else if (image_ && op.kind != DcOpKind::LineTo && op.kind != DcOpKind::Polyline)
    NoteDrawn(op);
  QImage* raster = printer_ ? nullptr : (memory_ ? bitmapImage_.get() : image_);
  const bool shortcuts = raster && shortcuts_;
  // Each kind below sets the pen and brush it draws with (UsePen, UseBrush); the painter
  // keeps them between primitives. Direct pixel writes need the raster's 32-bit pixels
  // with nothing clipping the painter.
  Pixels pixels;
  const Pixels* px = nullptr;
  if (shortcuts && !p->hasClipping() &&
      (raster->format() == QImage::Format_RGB32 || raster->format() == QImage::Format_ARGB32 ||
       raster->format() == QImage::Format_ARGB32_Premultiplied)) {
    pixels.bits = reinterpret_cast<QRgb*>(const_cast<uchar*>(raster->constBits()));
    pixels.stride = raster->bytesPerLine() / 4;
    pixels.width = raster->width();
    pixels.height = raster->height();
    px = &pixels;
  }

  auto points = [&](const std::vector<POINT>& pts) {
    QPolygonF poly(static_cast<qsizetype>(pts.size()));
    LPtoDPArray(s, pts.data(), pts.size(), poly.data(), raster != nullptr);
    return poly;
  };
  switch (op.kind) {
    case DcOpKind::LineTo:
    case DcOpKind::Polyline: {
      if (!HasPen(op) || op.points.size() < 2) break;
      const bool thin = op.penPixels <= 1 && op.penStyle == PS_SOLID;
      if (px && op.points.size() == 2 && op.penStyle == PS_SOLID && op.penPixels <= 2) {
        const POINT a = s.LPtoDP(op.points[0]), b = s.LPtoDP(op.points[1]);
        const QRgb colour = Pixels::Opaque(s.pen.Color());
        if (thin ? px->AxisSegment(a, b, colour) : px->RoundCappedAxisSegment(a, b, colour)) {
          if (image_) NoteDrawn(op);
          break;
        }
      }
      UsePen(p, op);
      if (shortcuts && thin && DrawCrowdedLine(p, op, px)) break;
      QPolygonF poly = points(op.points);
      if (shortcuts && thin) poly = ThinPerColumn(poly);
      if (image_) NoteDrawn(op);
      p->drawPolyline(poly);
      break;
    }
    case DcOpKind::Polygon: {
      UsePen(p, op);
      UseBrush(p, s.brush);
      p->drawPolygon(points(op.points),
                     s.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
      break;
    }
    case DcOpKind::Rectangle:
    case DcOpKind::Ellipse: {
      // DeviceRect's box, from the corners found above.
      const LONG ax = RoundHalfAway(bx0), ay = RoundHalfAway(by0);
      const LONG cx = RoundHalfAway(bx1), cy = RoundHalfAway(by1);
      const QRect d(QPoint(std::min(ax, cx), std::min(ay, cy)),
                    QPoint(std::max(ax, cx) - 1, std::max(ay, cy) - 1));
      if (d.width() < 2 || d.height() < 2) break;
      if (shortcuts && op.kind == DcOpKind::Ellipse && d.width() <= kSpriteMax &&
          d.height() <= kSpriteMax) {
        StampEllipse(p, op, d, px);
        break;
      }
      // Without a pen GDI fills one pixel less on the right and at the bottom: the box
      // without its last column and row is exactly that.
      const QRectF box(d.left(), d.top(), d.width() - 1, d.height() - 1);
      UsePen(p, op);
      UseBrush(p, s.brush);
      if (op.kind == DcOpKind::Rectangle) {
        if (HasPen(op))
          p->drawRect(box);
        else
          p->fillRect(box, p->brush());
      } else if (raster && (d.width() > kSpriteMax || d.height() > kSpriteMax)) {
        // Qt's own ellipse of a wide, low box, outlined with one pixel or filled, grows
        // spurs past its ends (a tenth of its width long; no clip holds the fill's),
        // where GDI draws within the box; as a path it grows none. Small ones keep
        // the shape their stamps have.
        QPainterPath path;
        path.addEllipse(box);
        p->drawPath(path);
      } else if (raster && op.penPixels <= 1) {
        // Small ones' spurs are cut at the box, as their stamps are.
        p->save();
        p->setClipRect(d, Qt::IntersectClip);
        p->drawEllipse(box);
        p->restore();
      } else {
        p->drawEllipse(box);
      }
      break;
    }
    case DcOpKind::FillSolidRect:
      if (px)
        px->Fill(DeviceRect(s, op.rect), Pixels::Opaque(op.color));
      else
        p->fillRect(DeviceRect(s, op.rect), ToQColor(op.color));
      break;
    case DcOpKind::FillRect:
      if (op.brush.Style() == BS_NULL) break;
      if (px)
        px->Fill(DeviceRect(s, op.rect), Pixels::Opaque(op.brush.Color()));
      else
        p->fillRect(DeviceRect(s, op.rect), ToQColor(op.brush.Color()));
      break;
    case DcOpKind::PatBlt: {
      QRect d = DeviceRect(s, op.rect);
      switch (op.rop) {
        case WHITENESS:
          p->fillRect(d, Qt::white);
          break;
        case BLACKNESS:
          p->fillRect(d, Qt::black);
          break;
        case PATCOPY:
          if (s.brush.Style() != BS_NULL) p->fillRect(d, ToQColor(s.brush.Color()));
          break;
        case DSTINVERT:
          if (raster)
            for (int y = d.top(); y <= d.bottom(); ++y)
              for (int x = d.left(); x <= d.right(); ++x) XorPixel(raster, x, y);
          break;
        default:
          break;
      }
      break;
    }
    case DcOpKind::SetPixel: {
      POINT d = s.LPtoDP(op.points[0]);
      if (raster) {
        if (d.x >= 0 && d.y >= 0 && d.x < raster->width() && d.y < raster->height())
          raster->setPixel(d.x, d.y, ToQColor(op.color).rgb());
      } else {
        p->fillRect(QRect(d.x, d.y, 1, 1), ToQColor(op.color));
      }
      break;
    }
    case DcOpKind::InvertRect: {
      if (!raster) break;  // inverting has no meaning on paper
      QRect d = DeviceRect(s, op.rect);
      for (int y = d.top(); y <= d.bottom(); ++y)
        for (int x = d.left(); x <= d.right(); ++x) XorPixel(raster, x, y);
      break;
    }
    case DcOpKind::DrawFocusRect: {
      if (!raster) break;
      QRect d = DeviceRect(s, op.rect);
      // A dotted frame, every other pixel inverted, so drawing it twice removes it.
      for (int x = d.left(); x <= d.right(); ++x) {
        if ((x - d.left()) % 2 == 0) {
          XorPixel(raster, x, d.top());
          if (d.bottom() != d.top()) XorPixel(raster, x, d.bottom());
        }
      }
      for (int y = d.top() + 1; y < d.bottom(); ++y) {
        if ((y - d.top()) % 2 == 0) {
          XorPixel(raster, d.left(), y);
          if (d.right() != d.left()) XorPixel(raster, d.right(), y);
        }
      }
      break;
    }
    case DcOpKind::Text: {
      QPointF c[4];
      for (int i = 0; i < 4; ++i) c[i] = DevicePointF(s, op.textBox[i]);
      // Between primitives the painter has no transform and no clip, and each primitive
      // sets the pen it draws with: a text undoes its transform and clip itself rather
      // than saving and restoring the painter's whole state, unless the painter was
      // handed out or holds a state of someone else's.
      const bool ownState = !lent_ && !p->hasClipping() && p->transform().isIdentity();
      if (!ownState) p->save();
      if (op.hasRect && (op.flags & ETO_OPAQUE)) {
        if (px)
          px->Fill(DeviceRect(s, op.rect), Pixels::Opaque(s.bkColor));
        else
          p->fillRect(DeviceRect(s, op.rect), ToQColor(s.bkColor));
      }
      FontEntry& fe = Font(s);
      const TEXTMETRIC tm = GetTextMetrics(s);
      const double frac = tm.tmHeight > 0 ? static_cast<double>(tm.tmAscent) / tm.tmHeight : 0.8;
      const QPointF base = c[0] + (c[3] - c[0]) * frac;
      const double angle = s.font.GetLogFont().lfEscapement / 10.0;
      // The painter places the glyphs of a kept shape that begins left of the raster
      // other than those of its own layout there: such a text is laid out anew.
      const bool rightOfEdge =
          std::all_of(std::begin(c), std::end(c), [](const QPointF& q) { return q.x() >= 0; });
      QRectF ink;
      const QGlyphRun* composed =
          shortcuts && rightOfEdge && !op.text.empty() ? fe.ComposedRun(op.text, &ink) : nullptr;
      const bool composes = composed != nullptr;
      bool clipped = false;
      if (op.hasRect && (op.flags & ETO_CLIPPED)) {
        // A clip that holds every pixel the glyphs can write (their boxes, and the pixels
        // their smoothed edges reach) changes none of them, and costs the painter its
        // clipped state: a grid cell's number mostly lies well inside its cell.
        const QRect clip = DeviceRect(s, op.rect);
        const bool holds = composes && angle == 0 && s.bkMode != OPAQUE &&
                           QRectF(clip).contains(ink.translated(base).adjusted(-2, -2, 2, 2));
        if (!holds) {
          p->setClipRect(clip);
          clipped = true;
        }
      }
      if (!op.text.empty()) {
        QRect upright;
        if (s.bkMode == OPAQUE && px && !(op.flags & ETO_CLIPPED) &&
            PixelsOfUprightBox(c, &upright)) {
          px->Fill(upright, Pixels::Opaque(s.bkColor));
        } else if (s.bkMode == OPAQUE) {
          QPolygonF box;
          for (const QPointF& q : c) box << q;
          QPainterPath path;
          path.addPolygon(box);
          path.closeSubpath();
          p->fillPath(path, ToQColor(s.bkColor));
        }
        if (!textPenMade_ || textPenColour_ != s.textColor) {
          textPen_ = QPen(ToQColor(s.textColor));
          textPenColour_ = s.textColor;
          textPenMade_ = true;
        }
        p->setPen(textPen_);
        p->translate(base);
        if (angle != 0) p->rotate(-angle);
        if (composes) {
          p->drawGlyphRun(QPointF(0, 0), *composed);
        } else if (const std::vector<QGlyphRun>* runs =
                       shortcuts && rightOfEdge ? fe.Shaped(op.text) : nullptr) {
          for (const QGlyphRun& run : *runs) p->drawGlyphRun(QPointF(0, 0), run);
        } else {
          p->setFont(fe.font);
          p->drawText(QPointF(0, 0), ToQString(op.text));
        }
        if (ownState) p->resetTransform();
      }
      if (!ownState)
        p->restore();
      else if (clipped)
        p->setClipping(false);
      break;
    }
    case DcOpKind::StretchDIBits: {
      if (!op.dib || op.dib->empty()) break;
      QImage img = PackedDibToImage(op.dib->data(), op.dib->size());
      if (img.isNull()) break;
      const int H = img.height();
      int sl = std::min(op.src.left, op.src.right), sr = std::max(op.src.left, op.src.right);
      int sb = std::min(op.src.top, op.src.bottom), st = std::max(op.src.top, op.src.bottom);
      QRect src(sl, H - st, sr - sl, st - sb);
      src = src.intersected(img.rect());
      if (src.isEmpty()) break;
      QPointF a = DevicePointF(s, {op.rect.left, op.rect.top}),
              b = DevicePointF(s, {op.rect.right, op.rect.bottom});
      bool mirrorX = (b.x() < a.x()) != (op.src.right < op.src.left);
      bool mirrorY = (b.y() < a.y()) != (op.src.bottom < op.src.top);
      QRectF dst(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
      if (raster)
        dst = QRectF(std::round(dst.left()), std::round(dst.top()), std::round(dst.width()),
                     std::round(dst.height()));
      QImage part = img.copy(src);
      if (mirrorX || mirrorY) part = part.mirrored(mirrorX, mirrorY);
      p->setRenderHint(QPainter::SmoothPixmapTransform, s.stretchBltMode == HALFTONE);
      p->drawImage(dst, part);
      break;
    }
  }
}

// ---- DCs -----------------------------------------------------------------------------

CImageDC::CImageDC(QImage* image, int dpiX, int dpiY)
    : CDC(std::make_unique<QtPainterDevice>(image, dpiX, dpiY)) {}

CPrinterDC::CPrinterDC(QPrinter* printer) : CDC(std::make_unique<QtPainterDevice>(printer)) {}

CPrinterDC::~CPrinterDC() { EndDoc(); }

int CPrinterDC::StartPage() {
  if (!Qt()->Painter()) return 0;
  if (pagePrinted_ && !Qt()->NewPage()) return 0;
  pagePrinted_ = true;
  return 1;
}

int CPrinterDC::EndDoc() {
  Qt()->End();
  return 1;
}

CClientDC::CClientDC(CView* view)
    : CImageDC(&view->ClientImage(), view->LogPixelsX(), view->LogPixelsY()), view_(view) {}

CClientDC::~CClientDC() {
  Qt()->End();
  view_->ClientDrawn();
  if (view_->isVisible()) view_->repaint();
}

namespace {
// Rounded coordinates beyond int's magnitude (or not numbers) are left to RoundHalfAway.
constexpr double kIntEdge = 2147483647.0;

// The mapping of a DC state, its terms fetched once: each point then costs its
// arithmetic alone, in the same order and precision as DcState::ToDevice.
struct Mapping {
  double wox, woy, vox, voy, vex, vey, wex, wey;
  explicit Mapping(const DcState& s)
      : wox(s.windowOrg.x),
        woy(s.windowOrg.y),
        vox(s.viewportOrg.x),
        voy(s.viewportOrg.y),
        vex(s.viewportExt.cx),
        vey(s.viewportExt.cy),
        wex(s.windowExt.cx),
        wey(s.windowExt.cy) {}
  double X(double x) const { return DeviceAxis(x, wox, vex, wex, vox); }
  double Y(double y) const { return DeviceAxis(y, woy, vey, wey, voy); }
};

// Maps and rounds the points as LPtoDP rounds (RoundHalfAway); returns whether a rounded
// coordinate lay beyond int's range or was not a number (left 0). No branches, so that
// the compiler runs several points a step. Inside int's range, adding the largest double
// below 1/2 with the coordinate's sign and truncating gives the half-away result
// exactly: the sum reaches the next integer only when the fraction is at least 1/2.
template <class Point>
[[gnu::always_inline]] inline bool RoundPoints(const POINT* in, std::size_t count, Point* out,
                                               const Mapping& m) {
  constexpr double kBelowHalf = 0.49999999999999994;
  int far = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = m.X(in[i].x), y = m.Y(in[i].y);
    const bool nearX = std::fabs(x) < kIntEdge, nearY = std::fabs(y) < kIntEdge;
    far |= !nearX | !nearY;
    const double xc = nearX ? x : 0.0, yc = nearY ? y : 0.0;
    out[i] = Point(static_cast<int>(xc + std::copysign(kBelowHalf, xc)),
                   static_cast<int>(yc + std::copysign(kBelowHalf, yc)));
  }
  return far != 0;
}

// Maps (and with `round` rounds, RoundPoints) the points; returns whether a rounded
// coordinate lay beyond int's range or was not a number, which the caller redoes point
// by point. Four points a step where the machine has AVX2 (the variant is picked at run
// time).
__attribute__((target_clones("avx2", "default"))) bool MapPoints(const POINT* in, std::size_t count,
                                                                 QPointF* out, bool round,
                                                                 const Mapping& m) {
  if (round) return RoundPoints(in, count, out, m);
  for (std::size_t i = 0; i < count; ++i) out[i] = QPointF(m.X(in[i].x), m.Y(in[i].y));
  return false;
}

// The points in whole device pixels, rounded as LPtoDP rounds; false where one lies
// beyond int's range.
__attribute__((target_clones("avx2", "default"))) bool MapToPixels(const POINT* in,
                                                                   std::size_t count, QPoint* out,
                                                                   const Mapping& m) {
  return !RoundPoints(in, count, out, m);
}
}  // namespace

void LPtoDPArray(const DcState& s, const POINT* in, std::size_t count, QPointF* out, bool round) {
  const Mapping m(s);
  if (!MapPoints(in, count, out, round, m)) return;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = m.X(in[i].x), y = m.Y(in[i].y);
    if (!(std::fabs(x) < kIntEdge)) out[i].setX(RoundHalfAway(x));
    if (!(std::fabs(y) < kIntEdge)) out[i].setY(RoundHalfAway(y));
  }
}

bool QtPainterDevice::DrawCrowdedLine(QPainter* p, const DcOp& op, const Pixels* px) {
  const std::size_t n = op.points.size();
  if (n < 64) return false;
  if (!crowded_) crowded_ = std::make_unique<CrowdedLine>();
  std::vector<QPoint>& pts = crowded_->points;
  ColumnSpans& line = crowded_->columns;
  pts.resize(n);
  if (!MapToPixels(op.points.data(), n, pts.data(), Mapping(op.state)) ||
      !line.Find(pts.data(), static_cast<qsizetype>(n)))
    return false;
  const QRgb opaque = Pixels::Opaque(op.state.pen.Color());
  const QColor colour = p->pen().color();
  const int width = static_cast<int>(line.spans.size());
  for (int c = 0; c < width; ++c) {
    const ColumnSpans::Span& sp = line.spans[static_cast<std::size_t>(c)];
    if (sp.lo > sp.hi) continue;
    const int x = line.x0 + line.dir * c;
    if (px)
      px->Column(x, sp.lo, sp.hi, opaque);
    else
      p->fillRect(QRect(x, sp.lo, 1, sp.hi - sp.lo + 1), colour);
  }
  // What the columns wrote is noted four columns at a time, as plain bounds: a curve
  // has a column per pixel.
  if (image_)
    for (int c = 0; c < width; c += 4) {
      const int end = std::min(c + 4, width);
      int lo = INT_MAX, hi = INT_MIN;
      for (int k = c; k < end; ++k) {
        lo = std::min(lo, line.spans[static_cast<std::size_t>(k)].lo);
        hi = std::max(hi, line.spans[static_cast<std::size_t>(k)].hi);
      }
      const int xa = line.x0 + line.dir * c, xb = line.x0 + line.dir * (end - 1);
      if (lo <= hi) NoteRect(std::min(xa, xb), lo, std::max(xa, xb), hi);
    }
  if (!line.jumps.isEmpty()) {
    if (image_)
      for (const QLine& l : line.jumps)
        NoteBox(std::min(l.x1(), l.x2()) - 2, std::min(l.y1(), l.y2()) - 2,
                std::max(l.x1(), l.x2()) + 2, std::max(l.y1(), l.y2()) + 2);
    p->drawLines(line.jumps);
  }
  return true;
}

}  // namespace plat

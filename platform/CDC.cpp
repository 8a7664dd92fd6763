/*
 * Implements the device context. Setters write into the state s_ and raise stateChanged_, and each
 * primitive takes the one reused DcOp from NewOp, fills in its own fields and passes it to the
 * device through Emit. The state is copied into that op only after a change. Mapping between
 * logical and device units goes through DcState::ToDevice and ToLogical, rounded by LPtoDP and
 * DPtoLP. Text ops compute the rotated text box on the device and store it back in logical units.
 * DrawText splits and places lines itself and draws each one through the same text path.
 */
#include "platform/CDC.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/ByteOrder.h"
#include "platform/RecordingDc.h"

namespace plat {
namespace {

constexpr double kPi = 3.14159265358979323846;

// MulDiv: a * b / c rounded half away from zero.
LONG MulDiv(LONG a, LONG b, LONG c) {
  // A zero divisor gives -1 instead of dividing. The product is formed in double so a * b cannot
  // overflow LONG, and rounding is half away from zero: MulDiv(5, 1, 2) is 3 and MulDiv(-5, 1, 2)
  // is -3.
  if (c == 0) return -1;
  return RoundHalfAway(static_cast<double>(a) * b / c);
}

// Removes mnemonic markers: "&File" gives "File" and "a&&b" gives "a&b". A lone '&' at the very
// end is kept, because i + 1 < size fails there.
std::string StripPrefixes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) ++i;  // "&&" gives "&", "&x" gives "x"
    out += s[i];
  }
  return out;
}

}  // namespace

// ---- DcState -------------------------------------------------------------------------

void DcState::ToDevice(double x, double y, double* dx, double* dy) const {
  *dx = DeviceAxis(x, windowOrg.x, viewportExt.cx, windowExt.cx, viewportOrg.x);
  *dy = DeviceAxis(y, windowOrg.y, viewportExt.cy, windowExt.cy, viewportOrg.y);
}

// Undoes the window-to-viewport map: subtract the viewport origin, scale by windowExt /
// viewportExt, then add the window origin. The viewport extents stay nonzero because
// SetViewportExt ignores zero and SetMapMode only sets nonzero values. Example in MM_HIMETRIC at
// 96 dpi with zero origins: device y 96 gives 96 * 2540 / -96 = -2540.
void DcState::ToLogical(double x, double y, double* lx, double* ly) const {
  *lx = (x - viewportOrg.x) * windowExt.cx / viewportExt.cx + windowOrg.x;
  *ly = (y - viewportOrg.y) * windowExt.cy / viewportExt.cy + windowOrg.y;
}

POINT DcState::LPtoDP(POINT p) const {
  double x, y;
  ToDevice(p.x, p.y, &x, &y);
  return POINT{RoundHalfAway(x), RoundHalfAway(y)};
}

POINT DcState::DPtoLP(POINT p) const {
  double x, y;
  ToLogical(p.x, p.y, &x, &y);
  return POINT{RoundHalfAway(x), RoundHalfAway(y)};
}

// Returns the logical bounding box of an op, as the min and max over all points it uses. This also
// orders the corners of a reversed rect. Text uses its four box corners plus the rect, but only
// for opaque text with a rect. Lines, polygons and pixels use only their points, and every other
// kind adds its rect. An op with no points gives an empty RECT.
RECT OpBounds(const DcOp& op) {
  std::vector<POINT> pts = op.points;
  auto addRect = [&](const RECT& r) {
    pts.push_back({r.left, r.top});
    pts.push_back({r.right, r.bottom});
  };
  switch (op.kind) {
    case DcOpKind::Text:
      pts.assign(op.textBox.begin(), op.textBox.end());
      if (op.hasRect && (op.flags & ETO_OPAQUE)) addRect(op.rect);
      break;
    case DcOpKind::LineTo:
    case DcOpKind::Polyline:
    case DcOpKind::Polygon:
    case DcOpKind::SetPixel: break;
    default: addRect(op.rect); break;
  }
  if (pts.empty()) return RECT{};
  RECT r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const POINT& p : pts) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

// The new recording device copies this device's resolution and dpi, so text measures and
// MM_HIMETRIC scaling match the reference device.
std::unique_ptr<DcDevice> DcDevice::CreateCompatibleDevice() const {
  RecordingOptions o;
  o.dpiX = GetDeviceCaps(LOGPIXELSX);
  o.dpiY = GetDeviceCaps(LOGPIXELSY);
  o.horzRes = GetDeviceCaps(HORZRES);
  o.vertRes = GetDeviceCaps(VERTRES);
  return std::make_unique<RecordingDevice>(o);
}

// ---- CDC -----------------------------------------------------------------------------

CDC::CDC(std::unique_ptr<DcDevice> device) : device_(std::move(device)) {}

CDC::~CDC() = default;

// Replacing the device resets the state to its defaults and drops every saved level. stateChanged_
// makes the next primitive copy the fresh state into the op.
void CDC::Attach(std::unique_ptr<DcDevice> device) {
  device_ = std::move(device);
  s_ = DcState();
  stateChanged_ = true;
  saved_.clear();
}

// Without a reference, or with one that has no device, a recording device with default options is
// used. False only when the reference device yields no device.
bool CDC::CreateCompatibleDC(const CDC* ref) {
  std::unique_ptr<DcDevice> dev;
  if (ref && ref->device_) dev = ref->device_->CreateCompatibleDevice();
  else dev = std::make_unique<RecordingDevice>(RecordingOptions());
  if (!dev) return false;
  Attach(std::move(dev));
  return true;
}

// With no device every capability reads 0; SetMapMode(MM_HIMETRIC) then falls back to 96 dpi.
int CDC::GetDeviceCaps(int index) const { return device_ ? device_->GetDeviceCaps(index) : 0; }
bool CDC::IsPrinting() const { return device_ && device_->IsPrinting(); }
bool CDC::HasAttributeDc() const { return device_ && device_->HasAttributeDc(); }

int CDC::SetMapMode(int mode) {
  int old = s_.mapMode;
  switch (mode) {
    case MM_TEXT:
      s_.windowExt = {1, 1};
      s_.viewportExt = {1, 1};
      break;
    case MM_HIMETRIC: {
      // 0.01 mm per unit, y up: 2540 units are one inch.
      int dx = GetDeviceCaps(LOGPIXELSX), dy = GetDeviceCaps(LOGPIXELSY);
      s_.windowExt = {2540, 2540};
      // At 96 dpi, 2540 logical units map to 96 pixels, and the negative y extent makes logical y
      // grow upwards on the device.
      s_.viewportExt = {dx > 0 ? dx : 96, -(dy > 0 ? dy : 96)};
      break;
    }
    case MM_ANISOTROPIC: break;  // keeps the current extents
    // An unsupported mode returns 0 and leaves the mode, extents and stateChanged_ untouched.
    default: return 0;
  }
  s_.mapMode = mode;
  stateChanged_ = true;
  return old;
}

POINT CDC::SetWindowOrg(int x, int y) {
  POINT old = s_.windowOrg;
  s_.windowOrg = {x, y};
  stateChanged_ = true;
  return old;
}

POINT CDC::SetViewportOrg(int x, int y) {
  POINT old = s_.viewportOrg;
  s_.viewportOrg = {x, y};
  stateChanged_ = true;
  return old;
}

SIZE CDC::SetWindowExt(int cx, int cy) {
  SIZE old = s_.windowExt;
  // Outside MM_ANISOTROPIC, or with a zero extent, nothing changes but the old extent is still
  // returned. A zero extent would make ToLogical divide by zero.
  if (s_.mapMode == MM_ANISOTROPIC && cx != 0 && cy != 0) s_.windowExt = {cx, cy};
  stateChanged_ = true;
  return old;
}

SIZE CDC::SetViewportExt(int cx, int cy) {
  SIZE old = s_.viewportExt;
  if (s_.mapMode == MM_ANISOTROPIC && cx != 0 && cy != 0) s_.viewportExt = {cx, cy};
  stateChanged_ = true;
  return old;
}

void CDC::LPtoDP(POINT* p, int count) const {
  for (int i = 0; i < count; ++i) p[i] = s_.LPtoDP(p[i]);
}

void CDC::LPtoDP(RECT* r) const {
  POINT a = s_.LPtoDP({r->left, r->top}), b = s_.LPtoDP({r->right, r->bottom});
  *r = RECT{a.x, a.y, b.x, b.y};
}

void CDC::LPtoDP(SIZE* s) const {
  // Absolute extents keep sizes positive even when an axis is flipped: in MM_HIMETRIC at 96 dpi,
  // cx 2540 becomes 96.
  s->cx = MulDiv(s->cx, std::abs(s_.viewportExt.cx), std::abs(s_.windowExt.cx));
  s->cy = MulDiv(s->cy, std::abs(s_.viewportExt.cy), std::abs(s_.windowExt.cy));
}

void CDC::DPtoLP(POINT* p, int count) const {
  for (int i = 0; i < count; ++i) p[i] = s_.DPtoLP(p[i]);
}

void CDC::DPtoLP(RECT* r) const {
  POINT a = s_.DPtoLP({r->left, r->top}), b = s_.DPtoLP({r->right, r->bottom});
  *r = RECT{a.x, a.y, b.x, b.y};
}

void CDC::DPtoLP(SIZE* s) const {
  s->cx = MulDiv(s->cx, std::abs(s_.windowExt.cx), std::abs(s_.viewportExt.cx));
  s->cy = MulDiv(s->cy, std::abs(s_.windowExt.cy), std::abs(s_.viewportExt.cy));
}

// Pushes a copy of the whole state, current position and selected objects included; the returned
// level is the new stack depth.
int CDC::SaveDC() {
  saved_.push_back(s_);
  return static_cast<int>(saved_.size());
}

bool CDC::RestoreDC(int saved) {
  int n = static_cast<int>(saved_.size());
  // A negative level counts from the top: with 3 saved levels, -1 means 3 and -3 means 1.
  if (saved < 0) saved = n + saved + 1;
  if (saved < 1 || saved > n) return false;
  // Compared before s_ is overwritten, so the device is told about the bitmap only when restoring
  // actually changes it.
  bool bitmapChanged = !(saved_[saved - 1].bitmap == s_.bitmap);
  s_ = saved_[saved - 1];
  stateChanged_ = true;
  // Restoring level k also discards k and every level above it.
  saved_.resize(saved - 1);
  if (bitmapChanged && device_) device_->SelectBitmap(s_.bitmap);
  return true;
}

CPen CDC::SelectObject(const CPen& pen) {
  CPen old = s_.pen;
  s_.pen = pen;
  stateChanged_ = true;
  return old;
}

CBrush CDC::SelectObject(const CBrush& brush) {
  CBrush old = s_.brush;
  s_.brush = brush;
  stateChanged_ = true;
  return old;
}

CFont CDC::SelectObject(const CFont& font) {
  CFont old = s_.font;
  s_.font = font;
  stateChanged_ = true;
  return old;
}

CBitmap CDC::SelectObject(const CBitmap& bitmap) {
  CBitmap old = s_.bitmap;
  s_.bitmap = bitmap;
  stateChanged_ = true;
  // The device is told at once, because it draws into the selected bitmap.
  if (device_) device_->SelectBitmap(bitmap);
  return old;
}

UINT CDC::SetTextAlign(UINT flags) {
  UINT old = s_.textAlign;
  s_.textAlign = flags;
  stateChanged_ = true;
  return old;
}

COLORREF CDC::SetTextColor(COLORREF c) {
  COLORREF old = s_.textColor;
  s_.textColor = c;
  stateChanged_ = true;
  return old;
}

COLORREF CDC::SetBkColor(COLORREF c) {
  COLORREF old = s_.bkColor;
  s_.bkColor = c;
  stateChanged_ = true;
  return old;
}

int CDC::SetBkMode(int mode) {
  // Any other mode returns 0 and changes nothing.
  if (mode != OPAQUE && mode != TRANSPARENT) return 0;
  int old = s_.bkMode;
  s_.bkMode = mode;
  stateChanged_ = true;
  return old;
}

int CDC::SetPolyFillMode(int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  int old = s_.polyFillMode;
  s_.polyFillMode = mode;
  stateChanged_ = true;
  return old;
}

int CDC::SetStretchBltMode(int mode) {
  // Accepts modes from BLACKONWHITE to HALFTONE inclusive; others return 0.
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int old = s_.stretchBltMode;
  s_.stretchBltMode = mode;
  stateChanged_ = true;
  return old;
}

DcOp& CDC::NewOp(DcOpKind kind) {
  // One op is filled in again for every primitive: its points keep their memory, and the
  // state (with the pen as the device draws it) is copied only after it changed, the
  // current position alone moving from line to line.
  DcOp& op = op_;
  op.kind = kind;
  if (stateChanged_) {
    op.state = s_;
    int w = s_.pen.Width();
    op.penPixels =
        w == 0 ? 1 : std::max(1, static_cast<int>(RoundHalfAway(w * std::fabs(s_.ScaleX()))));
    UINT style = s_.pen.Style();
    if (style == PS_INSIDEFRAME) style = PS_SOLID;
    // A dashed style is drawn solid once the pen is wider than one pixel, and an inside-frame pen
    // is drawn as a plain solid pen.
    if (style >= PS_DASH && style <= PS_DASHDOTDOT && op.penPixels > 1) style = PS_SOLID;
    op.penStyle = style;
    stateChanged_ = false;
  } else {
    // With the state unchanged, only the current position can differ, since MoveTo and text with
    // TA_UPDATECP move it without raising stateChanged_.
    op.state.currentPosition = s_.currentPosition;
  }
  // Every per-primitive field is reset, so nothing from the previous primitive leaks into this
  // one.
  op.points.clear();
  op.rect = RECT{};
  op.color = 0;
  op.brush = CBrush{};
  op.rop = 0;
  op.flags = 0;
  op.hasRect = false;
  op.text.clear();
  op.dx.clear();
  op.textBox = {};
  op.src = RECT{};
  op.dib.reset();
  return op;
}

void CDC::Emit(DcOp& op) {
  if (device_) device_->Draw(op);
  // Neither a picture nor the memory of a long line is kept past its drawing.
  op.dib.reset();
  // Only a buffer grown past 65536 points is freed; smaller ones keep their memory for the next
  // primitive.
  if (op.points.capacity() > 65536) std::vector<POINT>().swap(op.points);
}

POINT CDC::MoveTo(int x, int y) {
  POINT old = s_.currentPosition;
  s_.currentPosition = {x, y};
  return old;
}

// The current position moves to the end point, so a chain of LineTo calls draws connected
// segments.
bool CDC::LineTo(int x, int y) {
  DcOp& op = NewOp(DcOpKind::LineTo);
  op.points.push_back(s_.currentPosition);
  op.points.push_back(POINT{x, y});
  s_.currentPosition = {x, y};
  Emit(op);
  return true;
}

bool CDC::Polyline(const POINT* points, int count) {
  // Fewer than two points or a null array draws nothing and returns false.
  if (!points || count < 2) return false;
  DcOp& op = NewOp(DcOpKind::Polyline);
  op.points.assign(points, points + count);
  Emit(op);
  return true;
}

bool CDC::Polygon(const POINT* points, int count) {
  if (!points || count < 2) return false;
  DcOp& op = NewOp(DcOpKind::Polygon);
  op.points.assign(points, points + count);
  Emit(op);
  return true;
}

bool CDC::Rectangle(int x1, int y1, int x2, int y2) {
  DcOp& op = NewOp(DcOpKind::Rectangle);
  op.rect = {x1, y1, x2, y2};
  Emit(op);
  return true;
}

bool CDC::Ellipse(int x1, int y1, int x2, int y2) {
  DcOp& op = NewOp(DcOpKind::Ellipse);
  op.rect = {x1, y1, x2, y2};
  Emit(op);
  return true;
}

void CDC::FillSolidRect(const RECT& r, COLORREF color) {
  // The background colour stays set to `color` after the fill, and stateChanged_ makes the op
  // carry it.
  s_.bkColor = color;
  stateChanged_ = true;
  DcOp& op = NewOp(DcOpKind::FillSolidRect);
  op.rect = r;
  op.color = color;
  Emit(op);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  // cx and cy are a width and a height, turned into right and bottom edges.
  FillSolidRect(RECT{x, y, x + cx, y + cy}, color);
}

void CDC::FillRect(const RECT& r, const CBrush& brush) {
  DcOp& op = NewOp(DcOpKind::FillRect);
  op.rect = r;
  op.brush = brush;
  Emit(op);
}

bool CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
  DcOp& op = NewOp(DcOpKind::PatBlt);
  op.rect = {x, y, x + width, y + height};
  op.rop = rop;
  Emit(op);
  return true;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
  DcOp& op = NewOp(DcOpKind::SetPixel);
  op.points.push_back(POINT{x, y});
  op.color = color;
  Emit(op);
  // Returns the requested colour, not the colour the device actually set.
  return color;
}

void CDC::InvertRect(const RECT& r) {
  DcOp& op = NewOp(DcOpKind::InvertRect);
  op.rect = r;
  Emit(op);
}

void CDC::DrawFocusRect(const RECT& r) {
  DcOp& op = NewOp(DcOpKind::DrawFocusRect);
  op.rect = r;
  Emit(op);
}

bool CDC::TextOut(int x, int y, const std::string& text) {
  TextOp(x, y, 0, nullptr, text, nullptr, s_.textAlign);
  return true;
}

bool CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, const std::string& text, const int* dx) {
  TextOp(x, y, options, rect, text, dx, s_.textAlign);
  return true;
}

void CDC::TextOp(int x, int y, UINT options, const RECT* rect, const std::string& text, const int* dx,
                 UINT align) {
  DcOp& op = NewOp(DcOpKind::Text);
  // DrawText passes its own alignment. The op's state then no longer matches s_, so the flag makes
  // the next op copy the state again.
  if (op.state.textAlign != align) {
    op.state.textAlign = align;
    stateChanged_ = true;  // the op's state is no longer the DC's
  }
  op.flags = options;
  if (rect) {
    op.rect = *rect;
    op.hasRect = true;
  }
  op.text = text;
  POINT ref{x, y};
  // With TA_UPDATECP, x and y are ignored and the text starts at the current position.
  if (align & TA_UPDATECP) ref = s_.currentPosition;
  op.points.push_back(ref);

  int width = 0;
  op.dx.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A dx array must hold one advance per byte of text. Without one, each byte is measured alone
    // by the device, and with no device every advance is 0.
    op.dx[i] = dx ? dx[i] : (device_ ? device_->GetTextWidth(s_, text.substr(i, 1)) : 0);
    width += op.dx[i];
  }
  // Without dx, the box width is the device's measure of the whole string rather than the sum of
  // the single-byte widths; with dx it is the sum of the advances.
  if (!dx && device_) width = device_->GetTextWidth(s_, text);
  TEXTMETRIC tm{};
  if (device_) tm = device_->GetTextMetrics(s_);

  // The box in device space: glyphs stand upright on the device, the baseline turned by
  // the escapement counter-clockwise as seen, and the alignment taken along it.
  double rx, ry;
  s_.ToDevice(ref.x, ref.y, &rx, &ry);
  const double sx = std::fabs(s_.ScaleX()), sy = std::fabs(s_.ScaleY());
  const double w = width * sx, a = tm.tmAscent * sy, d = tm.tmDescent * sy;
  // lfEscapement is in tenths of a degree. At 900, ux is 0 and uy is -1, so the baseline runs up
  // the device, and the glyph tops point left (upx -1).
  const double th = s_.font.GetLogFont().lfEscapement / 10.0 * kPi / 180.0;
  const double ux = std::cos(th), uy = -std::sin(th);    // along the baseline
  const double upx = -std::sin(th), upy = -std::cos(th);  // towards the glyphs' tops
  double along = 0, up = 0;
  // TA_CENTER includes the bits of TA_RIGHT, so it is tested first with equality; TA_BASELINE and
  // TA_BOTTOM relate the same way.
  if ((align & TA_CENTER) == TA_CENTER) along = -w / 2;
  else if (align & TA_RIGHT) along = -w;
  // Top alignment moves the baseline down by the ascent (up = -a), bottom alignment moves it up by
  // the descent, and baseline alignment leaves it in place.
  if ((align & TA_BASELINE) == TA_BASELINE) up = 0;
  else if (align & TA_BOTTOM) up = d;
  else up = -a;
  const double bx = rx + along * ux + up * upx, by = ry + along * uy + up * upy;
  // Corners in order: top-left, top-right, bottom-right, bottom-left, measured along the baseline
  // from its left end (bx, by).
  const double corners[4][2] = {{bx + a * upx, by + a * upy},
                                {bx + w * ux + a * upx, by + w * uy + a * upy},
                                {bx + w * ux - d * upx, by + w * uy - d * upy},
                                {bx - d * upx, by - d * upy}};
  // The box goes back into logical units, so OpBounds can combine it with the points of other ops.
  for (int i = 0; i < 4; ++i) {
    double lx, ly;
    s_.ToLogical(corners[i][0], corners[i][1], &lx, &ly);
    op.textBox[i] = POINT{RoundHalfAway(lx), RoundHalfAway(ly)};
  }
  if (align & TA_UPDATECP) {
    // The current position moves to the far end of the text from the reference point.
    double ex = rx, ey = ry;
    // Centred text leaves the current position at the reference point. Right-aligned text moves it
    // back by the width, and any other alignment moves it forward.
    if ((align & TA_CENTER) != TA_CENTER) {
      double sign = (align & TA_RIGHT) ? -1 : 1;
      ex += sign * w * ux;
      ey += sign * w * uy;
    }
    double lx, ly;
    s_.ToLogical(ex, ey, &lx, &ly);
    s_.currentPosition = POINT{RoundHalfAway(lx), RoundHalfAway(ly)};
  }
  Emit(op);
}

SIZE CDC::GetTextExtent(const std::string& text) const {
  if (!device_) return SIZE{};
  TEXTMETRIC tm = device_->GetTextMetrics(s_);
  // A single line: the height is tmHeight, and newlines are not split.
  return SIZE{device_->GetTextWidth(s_, text), tm.tmHeight};
}

bool CDC::GetTextMetrics(TEXTMETRIC* tm) const {
  if (!device_ || !tm) return false;
  *tm = device_->GetTextMetrics(s_);
  return true;
}

int CDC::DrawText(const std::string& raw, RECT* rect, UINT format) {
  if (!rect || !device_) return 0;
  // Prefix markers are stripped unless DT_NOPREFIX is given, and the stripped text is what gets
  // measured and drawn.
  const std::string text = (format & DT_NOPREFIX) ? raw : StripPrefixes(raw);
  const int lineHeight = device_->GetTextMetrics(s_).tmHeight;
  // Logical "down" follows the sign of ScaleY, so in MM_HIMETRIC the lines advance towards smaller
  // y.
  const int down = s_.ScaleY() >= 0 ? 1 : -1;  // logical direction of "down" on the device
  const int boxWidth = std::abs(rect->right - rect->left);

  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(text);
  } else {
    std::size_t start = 0;
    // The <= test makes empty text one empty line, and text ending in "\n" gets a trailing empty
    // line.
    while (start <= text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      std::string para = text.substr(start, nl - start);
      // A "\r\n" line ending loses its '\r'.
      if (!para.empty() && para.back() == '\r') para.pop_back();
      if (format & DT_WORDBREAK) {
        std::string line;
        std::size_t i = 0;
        bool any = false;
        // Words are split at single spaces. A word joins the current line when the line is empty
        // or the longer line still fits boxWidth; otherwise the line is pushed and the word starts
        // the next one. A word wider than the box stays whole on a line of its own.
        while (i <= para.size()) {
          std::size_t sp = para.find(' ', i);
          if (sp == std::string::npos) sp = para.size();
          std::string word = para.substr(i, sp - i);
          std::string tryLine = line.empty() ? word : line + " " + word;
          if (!line.empty() && device_->GetTextWidth(s_, tryLine) > boxWidth) {
            lines.push_back(line);
            line = word;
          } else {
            line = tryLine;
          }
          any = true;
          i = sp + 1;
        }
        if (any) lines.push_back(line);
      } else {
        lines.push_back(para);
      }
      start = nl + 1;
    }
  }

  int maxWidth = 0;
  for (const auto& l : lines) maxWidth = std::max(maxWidth, device_->GetTextWidth(s_, l));
  const int total = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    // Only measures. The width becomes the widest line unless word-wrapped lines all fit, in which
    // case the box keeps its width. The bottom grows by the total height in the logical down
    // direction.
    if (!(format & DT_WORDBREAK) || maxWidth > boxWidth) rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + down * total;
    return total;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    int boxHeight = std::abs(rect->bottom - rect->top);
    // Vertical placement applies only to single lines. Example: a 100-unit box and a 16-unit line
    // give a top offset of (100 - 16) / 2 = 42 for DT_VCENTER.
    if (format & DT_BOTTOM) y = rect->bottom - down * lineHeight;
    else if (format & DT_VCENTER) y = rect->top + down * ((boxHeight - lineHeight) / 2);
  }
  for (const auto& l : lines) {
    int w = device_->GetTextWidth(s_, l);
    int x = rect->left;
    // Integer centring: a 100-wide box and a 33-wide line start 33 units from the left.
    if (format & DT_CENTER) x = rect->left + (boxWidth - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    // Each line is drawn top-left aligned whatever the DC's alignment, so the current position
    // never moves.
    TextOp(x, y, 0, nullptr, l, nullptr, TA_LEFT | TA_TOP);
    y += down * lineHeight;
  }
  return total;
}

int CDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                       int srcHeight, const void* bits, const BYTE* info, UINT usage, DWORD rop) {
  PackedDibLayout l;
  // Only DIB_RGB_COLORS is drawn. `bits` must hold the layout's imageBytes.
  if (!bits || !GetPackedDibLayout(info, &l) || usage != DIB_RGB_COLORS) return 0;
  std::size_t head = l.colorTableOffset + static_cast<std::size_t>(l.colors) * 4;
  // The header, colour table and rows are copied into a buffer shared with the op, so the caller's
  // memory may change after the call. Emit drops the buffer once it is drawn.
  auto dib = std::make_shared<std::vector<BYTE>>(info, info + head);
  auto b = static_cast<const BYTE*>(bits);
  dib->insert(dib->end(), b, b + l.imageBytes);
  DcOp& op = NewOp(DcOpKind::StretchDIBits);
  op.rect = {xDest, yDest, xDest + destWidth, yDest + destHeight};
  op.src = {xSrc, ySrc, xSrc + srcWidth, ySrc + srcHeight};
  op.rop = rop;
  op.dib = std::move(dib);
  Emit(op);
  return std::abs(l.header.biHeight);
}

int CDC::SetDIBitsToDevice(int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                           UINT scanLines, const void* bits, const BYTE* info, UINT usage) {
  PackedDibLayout l;
  if (!bits || !GetPackedDibLayout(info, &l) || usage != DIB_RGB_COLORS) return 0;
  const int fullHeight = std::abs(l.header.biHeight);
  if (startScan >= static_cast<UINT>(fullHeight) || scanLines == 0) return 0;
  // Example: a 100-line DIB with startScan 40 and scanLines 100 draws 60 lines.
  scanLines = std::min<UINT>(scanLines, static_cast<UINT>(fullHeight) - startScan);
  // The bits hold scan lines startScan.. of the picture: describe them as a DIB of their own.
  std::vector<BYTE> part(info, info + l.colorTableOffset + static_cast<std::size_t>(l.colors) * 4);
  // Bytes 8 and 20 of BITMAPINFOHEADER are biHeight and biSizeImage. The sign of the height is
  // kept, so a top-down DIB stays top-down.
  le::PutI32(part.data() + 8, l.header.biHeight < 0 ? -static_cast<LONG>(scanLines) : static_cast<LONG>(scanLines));
  le::PutU32(part.data() + 20, static_cast<DWORD>(l.rowBytes * scanLines));
  // Destination: width by height device pixels from the mapped point, unscaled.
  POINT d = s_.LPtoDP({xDest, yDest});
  POINT a = s_.DPtoLP(d);
  POINT b = s_.DPtoLP({d.x + static_cast<LONG>(width), d.y + static_cast<LONG>(height)});
  // The partial DIB begins at scan line startScan, so the source y is shifted by it; success
  // returns the scan lines sent rather than the full height.
  return StretchDIBits(a.x, a.y, b.x - a.x, b.y - a.y, xSrc, ySrc - static_cast<int>(startScan),
                       static_cast<int>(width), static_cast<int>(height), bits, part.data(), usage, SRCCOPY)
             ? static_cast<int>(scanLines)
             : 0;
}

}  // namespace plat

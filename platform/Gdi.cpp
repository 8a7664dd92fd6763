/*
 * Keeps GDI drawing objects as plain values in memory. Pens, brushes and fonts only record their
 * parameters, together with the stock index they came from, or -1 when built by hand. Bitmaps
 * share a BitmapBits that holds one uniform colour until a partial fill or pixel access allocates
 * a 32-bit buffer. GetDIBits and ToPackedDib turn those pixels into padded 24- or 32-bit DIB rows.
 * GetPackedDibLayout checks a packed DIB header and works out its offsets, which DibPixel then
 * uses to read single pixels. Windows font faces are mapped onto Liberation faces.
 */
#include "platform/Gdi.h"

#include <algorithm>
#include <cmath>

#include "platform/ByteOrder.h"
#include "platform/Strings.h"

// The face names are compared only up to their first NUL within LF_FACESIZE, so bytes past the
// terminator do not count.
bool operator==(const LOGFONT& a, const LOGFONT& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
         a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
         std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

namespace plat {
namespace {

void SetFace(LOGFONT& lf, const char* face) {
  // The buffer is zeroed and at most LF_FACESIZE-1 bytes are copied, so the name always ends in
  // NUL; a null face leaves it empty.
  std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
}

}  // namespace

// Matching ignores case, e.g. "courier new" becomes "Liberation Mono"; a face not listed comes
// back unchanged.
std::string SubstituteFontFace(const std::string& face) {
  static const char* const serif[] = {"Times New Roman", "Times"};
  static const char* const sans[] = {"Arial", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "System"};
  for (const char* f : serif)
    if (EqualsNoCase(face, f)) return "Liberation Serif";
  for (const char* f : sans)
    if (EqualsNoCase(face, f)) return "Liberation Sans";
  if (EqualsNoCase(face, "Courier New")) return "Liberation Mono";
  return face;
}

bool CPen::CreatePen(UINT style, int width, COLORREF color) {
  // A style numbered above PS_INSIDEFRAME is refused and leaves the pen as it was.
  if (style > PS_INSIDEFRAME) return false;
  style_ = style;
  width_ = width < 0 ? 0 : width;
  color_ = color;
  // -1 marks a pen made by hand; the stock constructors set the index after calling this.
  stock_ = -1;
  return true;
}

bool CPen::CreateStockObject(int index) {
  switch (index) {
    case WHITE_PEN: CreatePen(PS_SOLID, 0, RGB(255, 255, 255)); break;
    case BLACK_PEN: CreatePen(PS_SOLID, 0, RGB(0, 0, 0)); break;
    case NULL_PEN: CreatePen(PS_NULL, 0, 0); break;
    default: return false;
  }
  // CreatePen has just reset stock_ to -1, so the index is stored only after the switch.
  stock_ = index;
  return true;
}

CPen CPen::Stock(int index) {
  CPen p;
  p.CreateStockObject(index);
  return p;
}

bool CBrush::CreateSolidBrush(COLORREF color) {
  style_ = BS_SOLID;
  color_ = color;
  stock_ = -1;
  return true;
}

bool CBrush::CreateStockObject(int index) {
  // The stock index picks the grey level directly, e.g. index 2 gives RGB(128,128,128).
  static const BYTE grey[] = {255, 192, 128, 64, 0};
  if (index >= WHITE_BRUSH && index <= BLACK_BRUSH) {
    CreateSolidBrush(RGB(grey[index], grey[index], grey[index]));
  } else if (index == NULL_BRUSH) {
    // The null brush sets its style directly, since CreateSolidBrush would make it solid.
    style_ = BS_NULL;
    color_ = 0;
  } else {
    return false;
  }
  stock_ = index;
  return true;
}

CBrush CBrush::Stock(int index) {
  CBrush b;
  b.CreateStockObject(index);
  return b;
}

// A default font is the system stock font until something else replaces it.
CFont::CFont() { CreateStockObject(SYSTEM_FONT); }

bool CFont::CreateFontIndirect(const LOGFONT& lf) {
  lf_ = lf;
  // The terminator is forced even when the caller filled every byte of the face name.
  lf_.lfFaceName[LF_FACESIZE - 1] = '\0';
  stock_ = -1;
  return true;
}

bool CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, const char* faceName) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  SetFace(lf, faceName);
  return CreateFontIndirect(lf);
}

bool CFont::CreatePointFont(int pointSize10, const char* faceName, int dpiY) {
  LOGFONT lf{};
  // Tenths of a point to pixels, rounded as MulDiv rounds; negative: character height.
  lf.lfHeight = -static_cast<LONG>(std::lround(static_cast<double>(pointSize10) * dpiY / 720.0));
  lf.lfWeight = FW_NORMAL;
  SetFace(lf, faceName);
  return CreateFontIndirect(lf);
}

bool CFont::CreateStockObject(int index) {
  LOGFONT lf{};
  switch (index) {
    case SYSTEM_FONT:
      lf.lfHeight = 16;
      lf.lfWeight = FW_BOLD;
      SetFace(lf, "System");
      break;
    case ANSI_VAR_FONT:
      lf.lfHeight = 12;
      lf.lfWeight = FW_NORMAL;
      SetFace(lf, "MS Sans Serif");
      break;
    case DEFAULT_GUI_FONT:
      // Only this stock font is negative; the other two give cell heights.
      lf.lfHeight = -11;
      lf.lfWeight = FW_NORMAL;
      SetFace(lf, "MS Shell Dlg");
      break;
    default: return false;
  }
  lf_ = lf;
  stock_ = index;
  return true;
}

CFont CFont::Stock(int index) {
  CFont f;
  f.CreateStockObject(index);
  return f;
}

std::uint32_t* BitmapBits::Pixels() {
  // The buffer is allocated on first use and filled with the uniform colour, so earlier
  // whole-bitmap fills carry over; a bitmap without size returns the data of an empty vector.
  if (pixels_.empty() && width > 0 && height > 0)
    pixels_.assign(static_cast<std::size_t>(width) * height, uniform);
  return pixels_.data();
}

void BitmapBits::Fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
  // While no buffer exists and Covers holds for the rectangle, a fill only replaces the uniform
  // colour.
  if (!Allocated() && Covers(x0, y0, x1, y1)) {
    uniform = colour;
    return;
  }
  // The rectangle is clamped to the bitmap with right and bottom exclusive, e.g. Fill(-5,0,3,2) on
  // 10x10 fills columns 0 to 2 of rows 0 and 1.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  if (x0 >= x1 || y0 >= y1) return;
  std::uint32_t* p = Pixels();
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* row = p + static_cast<std::size_t>(y) * width;
    std::fill(row + x0, row + x1, colour);
  }
}

bool CBitmap::CreateBitmap(int width, int height) {
  // Zero or negative sizes are refused; a new BitmapBits starts without a pixel buffer.
  if (width <= 0 || height <= 0) return false;
  auto b = std::make_shared<BitmapBits>();
  b->width = width;
  b->height = height;
  // Only this bitmap's shared pointer is replaced; other holders keep the old bits.
  bits_ = std::move(b);
  return true;
}

bool CBitmap::CreateCompatibleBitmap(const CDC*, int width, int height) { return CreateBitmap(width, height); }

int CBitmap::GetBitmap(BITMAP* bm) const {
  if (!bits_ || !bm) return 0;
  bm->bmType = 0;
  bm->bmWidth = bits_->width;
  bm->bmHeight = bits_->height;
  // Four bytes per pixel, so rows need no padding.
  bm->bmWidthBytes = bits_->width * 4;
  bm->bmPlanes = 1;
  bm->bmBitsPixel = 32;
  return static_cast<int>(sizeof(BITMAP));
}

int GetDIBits(const CBitmap& bitmap, UINT startScan, UINT lines, BYTE* bits, const BITMAPINFOHEADER& h) {
  auto b = bitmap.Bits();
  // Only uncompressed 24- and 32-bit output is written; anything else returns 0 lines.
  if (!b || !bits || (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB) return 0;
  const bool topDown = h.biHeight < 0;
  const int bpp = h.biBitCount / 8;
  // Rows are padded to whole 32-bit words, e.g. width 5 at 24 bits is 120 bits, which rounds up to
  // 4 words = 16 bytes, so 15 bytes of pixels and 1 of padding.
  const std::size_t rowBytes = ((static_cast<std::size_t>(b->width) * h.biBitCount + 31) / 32) * 4;
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    int scan = static_cast<int>(startScan + i);  // bottom-up: 0 is the bottom row
    if (scan >= b->height) break;
    int y = topDown ? scan : b->height - 1 - scan;  // row in the top-down pixels
    // The caller's buffer must hold lines*rowBytes bytes.
    BYTE* out = bits + i * rowBytes;
    // Every byte of the row is written once: the pixels, a zero fourth byte of 32-bit
    // pixels, the padding.
    const std::size_t used = static_cast<std::size_t>(b->width) * bpp;
    std::memset(out + used, 0, rowBytes - used);
    auto put = [&](int x, std::uint32_t p) {
      // The low three bytes of the stored value are written lowest first.
      out[x * bpp + 0] = static_cast<BYTE>(p);
      out[x * bpp + 1] = static_cast<BYTE>(p >> 8);
      out[x * bpp + 2] = static_cast<BYTE>(p >> 16);
      if (bpp == 4) out[x * bpp + 3] = 0;
    };
    if (b->Allocated()) {
      const std::uint32_t* row = b->Pixels() + static_cast<std::size_t>(y) * b->width;
      for (int x = 0; x < b->width; ++x) put(x, row[x]);
    } else {
      // An unallocated bitmap is written from its uniform colour, without allocating a buffer.
      for (int x = 0; x < b->width; ++x) put(x, b->uniform);
    }
    ++copied;
  }
  return copied;
}

MemBlock CBitmap::ToPackedDib(int bitCount) const {
  if (!bits_ || (bitCount != 24 && bitCount != 32)) return MemBlock();
  BITMAPINFOHEADER h;
  h.biWidth = bits_->width;
  // A positive height makes the output bottom-up, as GetDIBits reads it.
  h.biHeight = bits_->height;
  h.biBitCount = static_cast<WORD>(bitCount);
  std::size_t rowBytes = ((static_cast<std::size_t>(bits_->width) * bitCount + 31) / 32) * 4;
  h.biSizeImage = static_cast<DWORD>(rowBytes * bits_->height);
  MemBlock block(BITMAPINFOHEADER::kSize + h.biSizeImage);
  WriteInfoHeader(h, block.data());
  // The pixel rows follow the header directly; no colour table is written.
  GetDIBits(*this, 0, static_cast<UINT>(bits_->height), block.data() + BITMAPINFOHEADER::kSize, h);
  return block;
}

bool GetPackedDibLayout(const BYTE* info, PackedDibLayout* out) {
  // The first field, the header size, must equal kSize; headers of any other size are refused.
  if (!info || !out || le::GetU32(info) != BITMAPINFOHEADER::kSize) return false;
  PackedDibLayout l;
  l.header = ReadInfoHeader(info);
  const auto& h = l.header;
  if (h.biWidth <= 0 || h.biHeight == 0) return false;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (h.biCompression == BI_BITFIELDS && h.biBitCount != 16 && h.biBitCount != 32) return false;
  // With BI_BITFIELDS, three 32-bit masks (12 bytes) sit between the header and any colour table.
  l.colorTableOffset = BITMAPINFOHEADER::kSize + (h.biCompression == BI_BITFIELDS ? 12 : 0);
  // An 8-bit image with biClrUsed 0 has 256 entries; above 8 bits there is a table only when
  // biClrUsed gives one.
  if (h.biBitCount <= 8) l.colors = h.biClrUsed ? static_cast<int>(h.biClrUsed) : (1 << h.biBitCount);
  else l.colors = static_cast<int>(h.biClrUsed);
  l.rowBytes = ((static_cast<std::size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  // The absolute value is taken because a negative height means top-down rows.
  l.imageBytes = l.rowBytes * static_cast<std::size_t>(std::abs(h.biHeight));
  *out = l;
  return true;
}

COLORREF DibPixel(const PackedDibLayout& l, const BYTE* info, const BYTE* bits, int x, int y) {
  const auto& h = l.header;
  int height = std::abs(h.biHeight);
  // y counts from the top, so bottom-up storage reverses it.
  int row = h.biHeight > 0 ? height - 1 - y : y;
  const BYTE* r = bits + static_cast<std::size_t>(row) * l.rowBytes;
  auto table = [&](int i) -> COLORREF {
    // An index past the table gives black.
    if (i >= l.colors) return 0;
    const BYTE* q = info + l.colorTableOffset + static_cast<std::size_t>(i) * 4;
    return RGB(q[2], q[1], q[0]);
  };
  switch (h.biBitCount) {
    // The leftmost pixel is in the high bit; for 4 bits, even x is the high nibble.
    case 1: return table((r[x / 8] >> (7 - x % 8)) & 1);
    case 4: return table((r[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
    case 8: return table(r[x]);
    case 16: {
      unsigned v = le::GetU16(r + x * 2);
      // The first mask after the header being 0xF800 means 5-6-5; anything else is read as 5-5-5.
      bool r565 = h.biCompression == BI_BITFIELDS && le::GetU32(info + 40) == 0xF800;
      // Each channel is scaled to 0..255, e.g. a 5-bit 16 gives 16*255/31 = 131.
      if (r565) return RGB(((v >> 11) & 31) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31);
      return RGB(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
    }
    // The bytes are stored blue, green, red.
    case 24: return RGB(r[x * 3 + 2], r[x * 3 + 1], r[x * 3]);
    case 32: return RGB(r[x * 4 + 2], r[x * 4 + 1], r[x * 4]);
    default: return 0;
  }
}

}  // namespace plat

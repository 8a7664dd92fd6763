/*
 * Reads, checks, writes and paints packed DIBs held in a plat::MemBlock. KZ_ReadDIBFile loads the
 * bytes after a BMP file's 14-byte file header into a block. NormaliseInfoHeader then rewrites
 * 108- and 124-byte headers into the 40-byte form. The block is accepted only when DibFits and the
 * file's bits offset agree with it. KZ_SaveDIB goes the other way: it puts a file header in front,
 * with sizes from the same RowBytes arithmetic the checks use. KZ_LoadPicture picks between that
 * reader and the image library, and KZ_PaintDIB hands the block to the device context.
 */
#include "base/plot/KZ_DIB.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/util/KZ_FileUtil.h"
#include "base/util/KZ_InetFile.h"
#include "imagefiles/ImageFormatTable.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CDC.h"
#include "platform/File.h"

namespace {

// Only a header size of exactly 40 counts as an info header. Every other size, 108 and 124
// included, is read by the callers with the 12-byte core layout, which is why KZ_ReadDIBFile
// rewrites the newer headers first.
bool IsInfoHeader(const BYTE* dib) { return le::GetU32(dib) == BITMAPINFOHEADER::kSize; }

// biBitCount sits at byte 14 of an info header and at byte 10 of a core header, after its 16-bit
// width, height and planes.
int BitCount(const BYTE* dib) {
  return IsInfoHeader(dib) ? le::GetU16(dib + 14) : le::GetU16(dib + 10);
}

// Bytes per row, padded to a multiple of 4. Width 5 at 24 bits gives (120 + 31) / 32 = 4 words, so
// 16 bytes, of which 15 hold pixels.
std::size_t RowBytes(long long width, int bits) {
  return static_cast<std::size_t>((width * bits + 31) / 32) * 4;
}

// Header, colour table and (for uncompressed pictures) all rows lie inside the block,
// and the dimensions are ones a picture can have.
bool DibFits(const BYTE* dib, std::size_t size) {
  // Twelve bytes are needed before the header size can even be read to pick a layout.
  if (size < BITMAPCOREHEADER::kSize) return false;
  const DWORD headerSize = le::GetU32(dib);
  if (headerSize != BITMAPINFOHEADER::kSize && headerSize != BITMAPCOREHEADER::kSize) return false;
  if (size < headerSize) return false;
  // Core headers give unsigned 16-bit sizes. An info header's height is signed and negative for
  // rows stored top-down, so only its magnitude counts rows.
  const long long width = KZ_DIBWidth(dib);
  const long long height = std::llabs(static_cast<long long>(KZ_DIBHeight(dib)));
  const int bits = BitCount(dib);
  if (width <= 0 || height <= 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const bool info = headerSize == BITMAPINFOHEADER::kSize;
  // KZ_DIBNumColors clamps biClrUsed to 0x7FFFFFFF, so a field of 0xFFFFFFFF arrives here as a
  // huge positive count and is refused instead of turning negative.
  const long long colors = KZ_DIBNumColors(dib);
  if (colors > 65536) return false;
  // Colour entries are 4 bytes for info headers and 3 for core headers, as in KZ_FindDIBBits, so
  // head is the offset of the first row.
  const long long head = headerSize + colors * (info ? 4 : 3);
  long long image = static_cast<long long>(RowBytes(width, bits)) * height;
  if (info) {
    const DWORD compression = le::GetU32(dib + 16);
    // Run-length data has no fixed row size, so its length comes from biSizeImage. RLE8 is
    // accepted only with 8 bits and RLE4 only with 4.
    if (compression == BI_RLE8 || compression == BI_RLE4) {
      if ((compression == BI_RLE8) != (bits == 8) || (compression == BI_RLE4) != (bits == 4))
        return false;
      image = le::GetU32(dib + 20);
    } else if (compression != BI_RGB) {
      // Bit fields and every other compression are refused here; KZ_LoadPicture then passes such
      // files to the image library.
      return false;
    }
  }
  // Example: a 3 x 2 8-bit picture with 4 colours needs 40 + 16 + 8 = 64 bytes. A longer block
  // also passes, and the bytes after the rows are ignored.
  return head + image <= static_cast<long long>(size);
}

// One colour component of a pixel given by a bit field, scaled to 8 bits.
BYTE FieldValue(DWORD pixel, DWORD mask) {
  // A zero mask gives a black component, and it also keeps the shift loop below from running past
  // bit 31.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // top is the field's largest value after moving it down to bit 0. Example: mask 0xF800 with a
  // red field of 16 gives shift 11, top 31 and (16 * 255 + 15) / 31 = 132, the rounded 131.6.
  // Adding top / 2 before dividing is what rounds, and 64-bit values keep v * 255 in range.
  const std::uint64_t top = mask >> shift, v = (pixel & mask) >> shift;
  return static_cast<BYTE>((v * 255 + top / 2) / top);
}

// Sizes of the V4 and V5 info headers; NormaliseInfoHeader acts only on these two.
constexpr DWORD kV4HeaderSize = 108;
constexpr DWORD kV5HeaderSize = 124;

// The newer info headers (108-byte V4, 124-byte V5, what most tools write today) begin
// with the 40-byte one; the rest of the program reads only that. The block becomes a
// 40-byte header, the colour table and the rows from `bitsOffset` (the file's bits
// offset within the block): the colour-space fields are dropped, and pixels given by bit
// fields are unpacked into 24-bit rows. A 40-byte or core header is left as it is.
// False when the picture does not fit the block or its layout is not one a BMP has.
bool NormaliseInfoHeader(plat::MemBlock& block, std::size_t bitsOffset, bool* changed) {
  *changed = false;
  // in points into the old block, which lives until the move at the end, so it stays valid while
  // out is built.
  const BYTE* in = block.data();
  const DWORD headerSize = le::GetU32(in);
  // Returning true with *changed false lets KZ_ReadDIBFile go on to DibFits and then require the
  // file's bits offset to match exactly.
  if (headerSize != kV4HeaderSize && headerSize != kV5HeaderSize) return true;
  if (block.Size() < headerSize) return false;
  // The newer headers share the first 40 bytes, so the usual info-header offsets apply. The
  // height's sign stays in the copied header, so row order survives.
  const long long width = le::GetI32(in + 4);
  const long long height = std::llabs(static_cast<long long>(le::GetI32(in + 8)));
  const int bits = le::GetU16(in + 14);
  const DWORD compression = le::GetU32(in + 16);
  if (width <= 0 || height <= 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const DWORD used = le::GetU32(in + 32);
  // With 8 bits or fewer, a zero biClrUsed means a full table, 256 entries at 8 bits. Deeper
  // pictures have only the entries biClrUsed names.
  const long long colors = bits <= 8 ? (used ? used : 1LL << bits) : used;
  if (colors > 65536) return false;
  const std::size_t table = static_cast<std::size_t>(colors) * 4;
  // The rows may start later than the table ends, leaving a gap, but never inside the header or
  // table and never past the block.
  if (bitsOffset < headerSize + table || bitsOffset > block.Size()) return false;
  const std::size_t available = block.Size() - bitsOffset;
  const std::size_t rowBytes = RowBytes(width, bits);
  const bool fields = compression == BI_BITFIELDS;
  std::size_t image;
  if (compression == BI_RLE8 || compression == BI_RLE4) {
    if ((compression == BI_RLE8) != (bits == 8) || (compression == BI_RLE4) != (bits == 4))
      return false;
    image = le::GetU32(in + 20);
    if (image > available) return false;
  } else if (compression == BI_RGB || (fields && (bits == 16 || bits == 32))) {
    // Comparing height with available / rowBytes, instead of multiplying, cannot overflow.
    // rowBytes is at least 4 because width and bits are positive.
    if (static_cast<unsigned long long>(height) > available / rowBytes) return false;
    image = rowBytes * static_cast<std::size_t>(height);
  } else {
    // Bit fields with 1, 4, 8 or 24 bits, and any other compression, are refused.
    return false;
  }

  // Only the first 40 bytes are kept. The masks at bytes 40 to 51 of the old header are read later
  // from in, not from this copy.
  BYTE header[BITMAPINFOHEADER::kSize];
  std::memcpy(header, in, sizeof header);
  le::PutU32(header, BITMAPINFOHEADER::kSize);
  // Bit-field pixels become 24-bit rows. A 3-pixel 32-bit row of 12 bytes becomes RowBytes(3, 24)
  // = 12 bytes, and a 16-bit row of 8 bytes also becomes 12.
  const std::size_t outRow = fields ? RowBytes(width, 24) : rowBytes;
  const std::size_t outImage = fields ? outRow * static_cast<std::size_t>(height) : image;
  // The header now describes a plain 24-bit picture with no colour table. biClrUsed and
  // biClrImportant are zeroed so KZ_DIBNumColors gives 0 for it.
  if (fields) {
    le::PutU16(header + 14, 24);
    le::PutU32(header + 16, BI_RGB);
    le::PutU32(header + 20, static_cast<DWORD>(outImage));
    le::PutU32(header + 32, 0);
    le::PutU32(header + 36, 0);
  }
  // The colour table of a bit-field picture is dropped. Any gap before the rows is not copied, so
  // the rows follow the table directly, as KZ_FindDIBBits expects.
  plat::MemBlock out(sizeof header + (fields ? 0 : table) + outImage);
  BYTE* o = out.data();
  std::memcpy(o, header, sizeof header);
  o += sizeof header;
  const BYTE* rows = in + bitsOffset;
  // Paletted, plain and run-length data are copied byte for byte.
  if (!fields) {
    std::memcpy(o, in + headerSize, table);
    std::memcpy(o + table, rows, image);
  } else {
    // Red, green and blue masks follow the 40 shared bytes in that order; an alpha mask after them
    // is not read.
    const DWORD masks[3] = {le::GetU32(in + 40), le::GetU32(in + 44), le::GetU32(in + 48)};
    // Rows are converted in stored order, so top-down and bottom-up pictures keep their
    // orientation.
    for (long long y = 0; y < height; ++y) {
      const BYTE* r = rows + static_cast<std::size_t>(y) * rowBytes;
      BYTE* d = o + static_cast<std::size_t>(y) * outRow;
      for (long long x = 0; x < width; ++x, d += 3) {
        // Each pixel is a 16- or 32-bit little-endian word, counted from the start of its padded
        // source row.
        const DWORD v = bits == 16 ? le::GetU16(r + 2 * x) : le::GetU32(r + 4 * x);
        // A 24-bit DIB pixel is stored blue, green, red, so the blue mask, masks[2], goes first.
        d[0] = FieldValue(v, masks[2]);
        d[1] = FieldValue(v, masks[1]);
        d[2] = FieldValue(v, masks[0]);
      }
    }
  }
  // Every false return above happens before this, so the caller's block is replaced only by a
  // complete result.
  block = std::move(out);
  *changed = true;
  return true;
}

}  // namespace

// Core sizes are unsigned 16-bit and info sizes signed 32-bit, so a top-down picture's height
// comes back negative.
int KZ_DIBWidth(const BYTE* dib) {
  return IsInfoHeader(dib) ? le::GetI32(dib + 4) : le::GetU16(dib + 4);
}

int KZ_DIBHeight(const BYTE* dib) {
  return IsInfoHeader(dib) ? le::GetI32(dib + 8) : le::GetU16(dib + 6);
}

// A nonzero biClrUsed wins, clamped to the largest int so the cast cannot go negative. Core
// headers have no such field.
int KZ_DIBNumColors(const BYTE* dib) {
  if (IsInfoHeader(dib)) {
    const DWORD used = le::GetU32(dib + 32);
    if (used != 0) return static_cast<int>(std::min<DWORD>(used, 0x7FFFFFFF));
  }
  // Otherwise paletted depths get a full table, and 16, 24 and 32 bits get none.
  switch (BitCount(dib)) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// Colour entries are 4 bytes after an info header and 3 after a core header. Example: an 8-bit
// core header gives 12 + 3 * 256 = 780.
const BYTE* KZ_FindDIBBits(const BYTE* dib) {
  const std::size_t entry = IsInfoHeader(dib) ? 4 : 3;
  return dib + le::GetU32(dib) + static_cast<std::size_t>(KZ_DIBNumColors(dib)) * entry;
}

// Overload for callers that write rows; it delegates to the const version.
BYTE* KZ_FindDIBBits(BYTE* dib) {
  return const_cast<BYTE*>(KZ_FindDIBBits(static_cast<const BYTE*>(dib)));
}

// Value-initialising clears every field, including biClrUsed, biClrImportant and the resolutions,
// before the chosen fields are set.
void KZ_InitBitmapInfoHeader(BITMAPINFOHEADER* header, int width, int height, int bits) {
  *header = BITMAPINFOHEADER{};
  header->biSize = BITMAPINFOHEADER::kSize;
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  // 16 and 32 bits both round up to 24. A 101 x 50 request at 32 bits gets biSizeImage
  // RowBytes(101, 24) * 50 = 304 * 50 = 15200.
  header->biBitCount = static_cast<WORD>(bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24);
  header->biCompression = BI_RGB;
  // A negative height counts as zero rows here, so biSizeImage is 0 for a top-down header.
  header->biSizeImage = static_cast<DWORD>(RowBytes(width, header->biBitCount) *
                                           static_cast<std::size_t>(std::max(height, 0)));
}

plat::MemBlock KZ_CopyHandle(const plat::MemBlock& block) { return block.Copy(); }

// A null bitmap, or one whose description cannot be read, gives an empty block.
plat::MemBlock KZ_BitmapToDIB(const plat::CBitmap& bitmap, const void* /*palette*/) {
  BITMAP bm;
  if (bitmap.IsNull() || !bitmap.GetBitmap(&bm)) return {};
  BITMAPINFOHEADER h;
  // The depth is planes times bits per pixel, rounded to 1, 4, 8 or 24 by KZ_InitBitmapInfoHeader.
  KZ_InitBitmapInfoHeader(&h, bm.bmWidth, bm.bmHeight, bm.bmPlanes * bm.bmBitsPixel);
  // The header is serialised first so that KZ_DIBNumColors can read the colour count from bytes.
  // head then leaves room for 4-byte table entries at 8 bits or fewer.
  BYTE probe[BITMAPINFOHEADER::kSize];
  WriteInfoHeader(h, probe);
  const std::size_t head =
      BITMAPINFOHEADER::kSize + static_cast<std::size_t>(KZ_DIBNumColors(probe)) * 4;
  plat::MemBlock block(head + h.biSizeImage);
  std::memcpy(block.data(), probe, sizeof probe);
  // All bmHeight lines must arrive; a partial transfer gives an empty block rather than a picture
  // with unset rows.
  const int lines =
      plat::GetDIBits(bitmap, 0, static_cast<UINT>(bm.bmHeight), block.data() + head, h);
  if (lines != bm.bmHeight) return {};
  return block;
}

int KZ_SaveDIB(const plat::MemBlock& dib, plat::File* file) {
  // Core headers are refused because the arithmetic below reads info-header offsets.
  if (!file || dib.Size() < BITMAPINFOHEADER::kSize || !IsInfoHeader(dib.data())) return 0;
  // Working on a copy lets biSizeImage be filled in without changing the caller's block.
  plat::MemBlock copy = dib.Copy();
  BYTE* info = copy.data();
  const std::size_t head =
      BITMAPINFOHEADER::kSize + static_cast<std::size_t>(KZ_DIBNumColors(info)) * 4;
  const DWORD compression = le::GetU32(info + 16);
  std::size_t image;
  // Run-length data trusts biSizeImage. Every other layout has it recomputed from the padded rows
  // and written back, so a header holding 0 is saved with the real size.
  if (compression == BI_RLE8 || compression == BI_RLE4) {
    image = le::GetU32(info + 20);
  } else {
    image = RowBytes(KZ_DIBWidth(info), BitCount(info)) *
            static_cast<std::size_t>(std::llabs(static_cast<long long>(KZ_DIBHeight(info))));
    le::PutU32(info + 20, static_cast<DWORD>(image));
  }
  // A block shorter than its header says would put bytes from outside it into the file.
  if (head + image > copy.Size()) return 0;
  BYTE fileHeader[BITMAPFILEHEADER::kSize];
  BITMAPFILEHEADER fh;
  // Example: a 2 x 2 24-bit DIB has head 40 and image 16, giving bfSize 70 and bfOffBits 54.
  fh.bfSize = static_cast<DWORD>(BITMAPFILEHEADER::kSize + head + image);
  fh.bfOffBits = static_cast<DWORD>(BITMAPFILEHEADER::kSize + head);
  WriteFileHeader(fh, fileHeader);
  if (file->Write(fileHeader, sizeof fileHeader) != sizeof fileHeader) return 0;
  // Only the header, table and rows are written; any bytes past them in the block are left out.
  if (file->Write(info, head + image) != head + image) return 0;
  // A failed flush also gives 0.
  return file->Flush() ? 1 : 0;
}

// The atomic writer keeps the old file until Commit, so a refused or failed save leaves it as it
// was.
int KZ_SaveDIBFile(const plat::MemBlock& dib, const std::string& path, std::string* reason) {
  plat::AtomicFile file;
  if (file.Open(path, "w+b")) {
    // A failed write is kept by the file: Commit then refuses it and says why.
    const bool saved = KZ_SaveDIB(dib, &file) == 1;
    // When the save failed only because KZ_SaveDIB refused the DIB, Error() is 0, so the file goes
    // straight to Abandon with no reason of its own.
    if ((saved || file.Error() != 0) && file.Commit()) return 1;
    file.Abandon();
  }
  // An empty reason therefore means the DIB itself was refused, and that case gets the generic
  // message.
  if (reason) *reason = file.Reason().empty() ? std::string("not a picture that can be saved") : file.Reason();
  return 0;
}

int KZ_PaintDIB(plat::CDC* dc, const RECT* destination, const plat::MemBlock& dib,
                const RECT* source, const void* /*palette*/) {
  plat::PackedDibLayout l;
  // GetPackedDibLayout must accept the block before any row pointer is formed from it.
  if (!dc || !destination || dib.empty() || !plat::GetPackedDibLayout(dib.data(), &l)) return 0;
  const BYTE* info = dib.data();
  // Rows start after the colour table the layout reports, with 4-byte entries.
  const BYTE* bits = info + l.colorTableOffset + static_cast<std::size_t>(l.colors) * 4;
  const int width = KZ_DIBWidth(info), height = KZ_DIBHeight(info);
  // dw and dh keep their sign. A rectangle whose bottom lies below its top in a y-up mapping such
  // as MM_HIMETRIC is passed on unchanged.
  const int dw = destination->right - destination->left;
  const int dh = destination->bottom - destination->top;
  // COLORONCOLOR drops rows and columns when shrinking instead of blending them.
  dc->SetStretchBltMode(COLORONCOLOR);
  // Equal sizes mean no scaling, so the pixels are copied directly.
  if (source && source->right - source->left == dw && source->bottom - source->top == dh) {
    return dc->SetDIBitsToDevice(destination->left, destination->top, static_cast<DWORD>(dw),
                                 static_cast<DWORD>(dh), source->left, height - source->bottom, 0,
                                 static_cast<UINT>(height), bits, info, DIB_RGB_COLORS);
  }
  // A source of another size is stretched, with the same flip of its y origin.
  if (source)
    return dc->StretchDIBits(destination->left, destination->top, dw, dh, source->left,
                             height - source->bottom, source->right - source->left,
                             source->bottom - source->top, bits, info, DIB_RGB_COLORS, SRCCOPY);
  // Without a source, the whole picture fills the destination.
  return dc->StretchDIBits(destination->left, destination->top, dw, dh, 0, 0, width, height, bits,
                           info, DIB_RGB_COLORS, SRCCOPY);
}

int KZ_ReadDIBFile(plat::MemBlock* out, const std::string& path) {
  // *out is cleared first so that every failure below leaves it empty, even when it held a picture
  // before.
  if (!out) return 0;
  *out = plat::MemBlock();
  // Opening goes through KZ_InetFile so network addresses and local paths are read alike.
  KZ_InetFile inet;
  plat::File* file = inet.Open(path, "rb");
  if (!file) return 0;
  BYTE head[BITMAPFILEHEADER::kSize];
  if (file->Read(head, sizeof head) != sizeof head || head[0] != 'B' || head[1] != 'M') return 0;
  const BITMAPFILEHEADER fh = ReadFileHeader(head);
  // 26 is a file header plus the smallest, 12-byte, DIB header. The check also keeps bfSize - 14
  // from wrapping below zero.
  if (fh.bfSize < BITMAPFILEHEADER::kSize + BITMAPCOREHEADER::kSize) return 0;
  const std::size_t want = fh.bfSize - BITMAPFILEHEADER::kSize;
  // The size field is only a claim: the block grows with the bytes that really arrive,
  // so a forged size never makes a large allocation.
  plat::MemBlock block;
  std::size_t got = 0;
  while (got < want) {
    // Reading at most 1 MiB per step keeps the block at most 1 MiB beyond the bytes received. A
    // size field of 0xFFFFFFF0 on a 78-byte file allocates 1 MiB, reads 64 bytes and stops.
    const std::size_t chunk = std::min<std::size_t>(want - got, 1 << 20);
    block.Resize(got + chunk);
    const std::size_t n = file->Read(block.data() + got, chunk);
    got += n;
    // A short read ends the loop, and the size check below then refuses the file.
    if (n < chunk) break;
  }
  // Bytes beyond bfSize are never read. A bfOffBits below 14 would make the offset inside the
  // block negative.
  if (got != want || fh.bfOffBits < BITMAPFILEHEADER::kSize) return 0;
  bool normalised = false;
  // Offsets inside the block are the file's offsets minus the 14-byte file header.
  if (!NormaliseInfoHeader(block, fh.bfOffBits - BITMAPFILEHEADER::kSize, &normalised)) return 0;
  // DibFits runs on the normalised block, so for V4 and V5 files it sees a 40-byte header.
  if (!DibFits(block.data(), block.Size())) return 0;
  const std::size_t bitsOffset = static_cast<std::size_t>(
      KZ_FindDIBBits(static_cast<const BYTE*>(block.data())) - block.data());
  // An unchanged block must have its rows exactly where the headers put them: 14 + 40 + 16 = 70
  // for a 3 x 2 file with 4 colours. A normalised block has already had its rows moved there, so
  // the file's own offset no longer applies.
  if (!normalised && fh.bfOffBits != BITMAPFILEHEADER::kSize + bitsOffset) return 0;
  *out = std::move(block);
  return 1;
}

int KZ_LoadPicture(plat::MemBlock* out, const std::string& path) {
  // A null out gives 0 before any file is opened.
  if (!out) return 0;
  // The DIB reader hands a BMP file's own DIB over; layouts it does not take as they are
  // (such as 16- and 32-bit pixels given by bit fields behind a 40-byte header) are
  // decoded by the image library, which reads every BMP layout.
  if (KZ_HasSuffix(path, ".BMP") && KZ_ReadDIBFile(out, path)) return 1;
  *out = LoadImageToDIB(path.c_str());
  // The image library also receives a .BMP path that the DIB reader refused. Its result, empty on
  // failure, decides the return value.
  return out->empty() ? 0 : 1;
}

bool KZ_DrawPictureFile(plat::CDC* dc, const std::string& path, int left, int top, int right,
                        int bottom) {
  plat::MemBlock dib;
  if (!dc || !KZ_LoadPicture(&dib, path)) return false;
  const RECT destination{left, top, right, bottom};
  // No source rectangle is passed, so the whole picture is stretched. The return value reports
  // only that the picture loaded, whatever painting returned.
  KZ_PaintDIB(dc, &destination, dib, nullptr);
  return true;
}

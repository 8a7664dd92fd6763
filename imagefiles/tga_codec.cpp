/*
 * Reads and writes TGA images, making each file access in tga_info, tga_load and tga_save under
 * one process-wide critical section. ReadHeader fills a TgaFile with the header fields and the
 * offsets of the colour map and pixel data, all checked against the file's length. FormatCheck
 * then matches the file's type and depth to the caller's image. tga_load decodes the rows in one
 * open of the file and the palette in a second, locking for each separately. tga_save writes only
 * 24-bit images, bottom row first, raw or run-length encoded, followed by the signature footer.
 */
#include "imagefiles/tga_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagefiles/img_stream.h"
#include "platform/ByteOrder.h"
#include "platform/Runtime.h"

namespace {

// A function-local static, so the lock is built on first use.
plat::CriticalSection& TgaLock() {
  static plat::CriticalSection cs;
  return cs;
}

struct TgaFile {
  TgaInfo info;
  // The number of colour map entries, from header offset 5.
  int colorMapLength = 0;
  // Pixels start after the 18-byte header, the ID field and the colour map.
  std::int64_t dataOffset = 0;
  std::int64_t colorMapOffset = 0;
  std::int64_t length = 0;
};

// Bytes per entry rounded up: 15 and 16 bits take 2, 24 take 3, 32 take 4.
int EntryBytes(int bits) { return (bits + 7) / 8; }

// Reads the header and checks every size against the file's length.
int ReadHeader(StreamHandle h, TgaFile* f) {
  *f = TgaFile{};
  f->length = file_seek(h, 0, STREAM_END);
  BYTE b[18], tail[18];
  DWORD done = 0;
  if (f->length < 18 || file_seek(h, 0, STREAM_BEGIN) != 0 || !file_read(h, b, 18, &done) || done != 18)
    return IMG_BAD_TGA;
  // The last 18 bytes are read for the footer signature; a file of exactly 18 bytes reads its
  // header twice.
  if (file_seek(h, f->length - 18, STREAM_BEGIN) < 0 || !file_read(h, tail, 18, &done) || done != 18)
    return IMG_BAD_TGA;
  TgaInfo& i = f->info;
  i.idLength = b[0];
  i.colorMapType = b[1];
  i.imageType = b[2];
  f->colorMapLength = le::GetU16(b + 5);
  i.colorMapEntrySize = b[7];
  i.xOrigin = le::GetU16(b + 8);
  i.yOrigin = le::GetU16(b + 10);
  i.width = le::GetU16(b + 12);
  i.height = le::GetU16(b + 14);
  i.pixelDepth = b[16];
  // Byte 17 holds the alpha bits in its low 4 bits, the origin in bits 4 and 5 and interleaving in
  // bits 6 and 7.
  i.alphaBits = b[17] & 15;
  i.screenOrigin = b[17] >> 4;
  i.interleave = b[17] & 192;
  // Every depth other than 8 loads as 24-bit.
  i.imagerBitsPerPixel = i.pixelDepth == 8 ? 8 : 24;
  f->dataOffset = 18 + i.idLength;
  if (i.colorMapType) {
    f->colorMapOffset = f->dataOffset;
    f->dataOffset += static_cast<std::int64_t>(f->colorMapLength) * EntryBytes(i.colorMapEntrySize);
  }
  // Type 0 and types from 12 up are accepted only in files that end with the signature footer.
  if ((i.imageType == 0 || i.imageType >= 12) && std::memcmp(tail, "TRUEVISION-XFILE", 16) != 0)
    return IMG_BAD_TGA;
  if (f->dataOffset > f->length) return IMG_BAD_TGA;
  // The pixels must fit in the file: all of them uncompressed, and no more than 128 per
  // two bytes run-length encoded.
  std::int64_t pixels = static_cast<std::int64_t>(i.width) * i.height;
  std::int64_t data = f->length - f->dataOffset;
  if (i.width == 0 || i.height == 0) return IMG_BAD_TGA;
  if (i.imageType & 8) {
    // Example: 100 bytes of data admit at most 6,400 pixels.
    if (pixels > 64 * data) return IMG_BAD_TGA;
  } else if (pixels * EntryBytes(i.pixelDepth) > data) {
    return IMG_BAD_TGA;
  }
  // A valid picture larger than the caller lets a decoded picture be.
  if (!img_size_allowed(i.width, i.height, i.imagerBitsPerPixel)) return IMG_NO_MEMORY;
  return IMG_OK;
}

int FormatCheck(const TgaFile& f, const ImageDescriptor* d) {
  const TgaInfo& i = f.info;
  // The low 3 bits give the kind: 1 colour-mapped, 2 true-colour, 3 grey; bit 3 marks run-length
  // encoding.
  if ((i.imageType & 7) == 2) {
    if (img_bits(d) != 24) return IMG_BAD_DEPTH;
  } else {
    if (img_bits(d) != 8) return IMG_BAD_DEPTH;
    if ((i.imageType & 7) != 1 && (i.imageType & 7) != 3) return IMG_BAD_TGA;
  }
  // An 8-bit image takes one byte per file pixel.
  if (img_bits(d) == 8 && i.pixelDepth != 8) return IMG_BAD_DEPTH;
  if (i.interleave) return IMG_BAD_TGA;
  if (i.pixelDepth != 8 && i.pixelDepth != 16 && i.pixelDepth != 24 && i.pixelDepth != 32) return IMG_BAD_TGA;
  // Widths and heights of 32768 or more are refused.
  if (i.width >= 32768 || i.height >= 32768) return IMG_BAD_TGA;
  return IMG_OK;
}

// One pixel of the file as blue, green, red.
void ToBgr(const BYTE* p, int bytes, BYTE* o) {
  if (bytes >= 3) {
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
    return;
  }
  // Two-byte pixels hold 5 bits each of blue, green and red from the low bit up, and each is
  // shifted to the top of its byte. Example: 0x7FFF gives 0xF8 in all three.
  DWORD v = le::GetU16(p);
  o[0] = static_cast<BYTE>(v << 3);
  o[1] = static_cast<BYTE>((v >> 2) & 0xF8);
  o[2] = static_cast<BYTE>((v >> 7) & 0xF8);
}

// Reads the whole pixel body into memory and fills the overlap of the image rectangle and the
// picture, failing with IMG_BAD_TGA or the decoder's error on short data.
int LoadRows(StreamHandle h, const TgaFile& f, ImageDescriptor* d) {
  const TgaInfo& i = f.info;
  DWORD rows = std::min<DWORD>(img_rect_height(d), static_cast<DWORD>(i.height));
  DWORD columns = std::min<DWORD>(img_rect_width(d), static_cast<DWORD>(i.width));
  std::vector<BYTE> data;
  try {
    data.resize(static_cast<std::size_t>(f.length - f.dataOffset));
  } catch (const std::bad_alloc&) {
    return IMG_NO_MEMORY;
  }
  DWORD done = 0;
  if (file_seek(h, f.dataOffset, STREAM_BEGIN) != f.dataOffset ||
      !file_read(h, data.data(), static_cast<DWORD>(data.size()), &done) || done != data.size())
    return IMG_BAD_TGA;
  int bpp = EntryBytes(i.pixelDepth);
  std::size_t fileRow = static_cast<std::size_t>(i.width) * static_cast<std::size_t>(bpp);
  std::vector<BYTE> row(fileRow + 8, 0);
  // This origin bit set means the file's first row is the picture's top row.
  bool topLeft = (i.screenOrigin & 2) != 0;
  DWORD fileRows = topLeft ? rows : static_cast<DWORD>(i.height);
  // A bottom-up file stores the picture's top rows last, so every row is read and the first height
  // minus rows are skipped. Example: height 100 into a 60-row rectangle skips file rows 0 to 39,
  // puts row 40 at d->bottom and row 99 at d->bottom minus 59.
  DWORD skip = topLeft ? 0 : static_cast<DWORD>(i.height) - rows;
  std::size_t pos = 0;
  for (DWORD k = 0; k < fileRows; ++k) {
    const BYTE* px;
    if (i.imageType & 8) {
      // Run-length rows are decoded even when skipped, since each row starts where the last one
      // ended.
      int used = tga_rle_decode_row(data.data() + pos, data.size() - pos, row.data(), i.width, bpp);
      if (used < 0) return used;
      pos += static_cast<std::size_t>(used);
      px = row.data();
    } else {
      // Raw rows are read in place; ReadHeader made sure all of them fit in the data.
      px = data.data() + pos;
      pos += fileRow;
    }
    if (k < skip) continue;
    DWORD stored = k - skip;
    BYTE* dst = img_row(d, topLeft ? d->top + stored : d->bottom - stored);
    if (img_bits(d) == 8) {
      std::memcpy(dst + d->left, px, columns);  // 8-bit pixels only reach 8-bit images
    } else {
      for (DWORD x = 0; x < columns; ++x) ToBgr(px + bpp * x, bpp, dst + 3 * (d->left + x));
    }
  }
  return IMG_OK;
}

int LoadPalette(StreamHandle h, const TgaFile& f, ImageDescriptor* d) {
  const TgaInfo& i = f.info;
  int type = i.imageType & 7;
  if (type == 1 && i.colorMapType && f.colorMapLength > 0) {
    // Only as many entries are read as the image's colour table and 256 allow.
    int n = std::min({f.colorMapLength, 256, dib_color_count(d->header)});
    int eb = EntryBytes(i.colorMapEntrySize);
    // Only entries of 2, 3 or 4 bytes are converted, since ToBgr reads at least 2 bytes from each.
    if (eb < 2) return IMG_BAD_TGA;
    std::vector<BYTE> map(static_cast<std::size_t>(n) * static_cast<std::size_t>(eb));
    DWORD done = 0;
    if (file_seek(h, f.colorMapOffset, STREAM_BEGIN) != f.colorMapOffset ||
        !file_read(h, map.data(), static_cast<DWORD>(map.size()), &done) || done != map.size())
      return IMG_BAD_TGA;
    for (int k = 0; k < n; ++k) {
      BYTE o[3];
      ToBgr(map.data() + k * eb, eb, o);
      d->palette[k] = RGBQUAD{o[0], o[1], o[2], 0};
    }
    d->colorCount = n;
    img_update_grey_flag(d);
  } else {
    // Any other file gets a grey palette.
    img_set_grey_palette(d);
  }
  return IMG_OK;
}

}  // namespace

// Returns the header fields even when ReadHeader fails, as far as it filled them before failing.
int tga_info(const char* path, TgaInfo* info) {
  plat::CriticalSectionLock lock(TgaLock());
  StreamHandle h = file_open_read(path);
  if (h == STREAM_INVALID) return IMG_OPEN_FAILED;
  TgaFile f;
  int r = ReadHeader(h, &f);
  file_close(h);
  *info = f.info;
  return r;
}

int tga_load(const char* path, ImageDescriptor* d) {
  int r = img_check_8_24(d);
  if (r) return r;
  TgaFile f;
  {
    plat::CriticalSectionLock lock(TgaLock());
    StreamHandle h = file_open_read(path);
    if (h == STREAM_INVALID) return IMG_OPEN_FAILED;
    r = ReadHeader(h, &f);
    if (r == IMG_OK) r = FormatCheck(f, d);
    if (r == IMG_OK) r = LoadRows(h, f, d);
    file_close(h);
  }
  if (r) return r;
  // The lock is taken again for the second open, which reads the palette only after the rows
  // loaded.
  plat::CriticalSectionLock lock(TgaLock());
  StreamHandle h = file_open_read(path);
  if (h == STREAM_INVALID) return IMG_OPEN_FAILED;
  r = LoadPalette(h, f, d);
  file_close(h);
  return r;
}

// Decodes one row of count pixels of bpp bytes each. A header byte's low 7 bits give the pixel
// count minus 1, and bit 7 marks one repeated pixel instead of raw pixels. Returns the input bytes
// consumed, or IMG_BAD_TGA when the input ends early. A packet crossing the row's end is shortened
// in place, and the returned offset points at its new header, so the next row's call continues it.
int tga_rle_decode_row(BYTE* in, std::size_t inSize, BYTE* out, int count, int bpp) {
  std::size_t p = 0;
  int x = 0;
  const std::size_t pb = static_cast<std::size_t>(bpp);
  while (x < count) {
    if (p >= inSize) return IMG_BAD_TGA;
    BYTE head = in[p];
    int n = (head & 0x7F) + 1;
    int fit = std::min(n, count - x);
    if (head & 0x80) {
      if (p + 1 + pb > inSize) return IMG_BAD_TGA;
      for (int k = 0; k < fit; ++k) std::memcpy(out + pb * static_cast<std::size_t>(x + k), in + p + 1, pb);
      x += fit;
      if (fit < n) {
        // The rest of the run continues the next row.
        in[p] = static_cast<BYTE>(0x80 | (n - fit - 1));
        return static_cast<int>(p);
      }
      p += 1 + pb;
    } else {
      if (p + 1 + pb * static_cast<std::size_t>(fit) > inSize) return IMG_BAD_TGA;
      std::memcpy(out + pb * static_cast<std::size_t>(x), in + p + 1, pb * static_cast<std::size_t>(fit));
      x += fit;
      if (fit < n) {
        // The rest of the raw packet continues the next row: its header moves in front of
        // the pixels not yet used.
        std::size_t at = p + pb * static_cast<std::size_t>(fit);
        in[at] = static_cast<BYTE>(n - fit - 1);
        return static_cast<int>(at);
      }
      p += 1 + pb * static_cast<std::size_t>(n);
    }
  }
  return static_cast<int>(p);
}

// Encodes count pixels of bpp bytes each and returns the bytes written. out needs at most 1 plus
// bpp bytes per pixel, because every packet holds at least one pixel.
int tga_rle_encode_row(BYTE* out, const BYTE* in, int count, int bpp) {
  const std::size_t pb = static_cast<std::size_t>(bpp);
  int w = 0;
  auto same = [&](int a, int b) { return std::memcmp(in + pb * a, in + pb * b, pb) == 0; };
  // The row is cut into pieces of 128 pixels, so no packet exceeds the 128 pixels a header can
  // count.
  for (int start = 0; start < count; start += 128) {
    int piece = std::min(128, count - start);
    std::vector<int> runs;
    for (int k = 0; k < piece;) {
      int n = 1;
      while (k + n < piece && same(start + k, start + k + n)) ++n;
      runs.push_back(n);
      k += n;
    }
    int rawStart = 0, rawLen = 0, at = start;
    auto flushRaw = [&]() {
      if (!rawLen) return;
      out[w++] = static_cast<BYTE>(rawLen - 1);
      std::memcpy(out + w, in + pb * rawStart, pb * rawLen);
      w += static_cast<int>(pb) * rawLen;
      rawLen = 0;
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
      int n = runs[r];
      // A pair between two single pixels costs no more inside the raw packet.
      bool pairInRaw = n == 2 && r > 0 && runs[r - 1] == 1 && r + 1 < runs.size() && runs[r + 1] == 1;
      if (n == 1 || pairInRaw) {
        if (!rawLen) rawStart = at;
        rawLen += n;
      } else {
        flushRaw();
        // 127 plus n equals 0x80 with n minus 1 in the low 7 bits.
        out[w++] = static_cast<BYTE>(127 + n);
        std::memcpy(out + w, in + pb * at, pb);
        w += static_cast<int>(pb);
      }
      at += n;
    }
    flushRaw();
  }
  return w;
}

// Writes the 24-bit image rectangle as type 10 when rle is nonzero and as type 2 otherwise.
int tga_save(const char* path, ImageDescriptor* d, int rle) {
  int r = img_check_8_24(d);
  if (r) return r;
  if (img_bits(d) != 24) return IMG_BAD_DEPTH;
  plat::CriticalSectionLock lock(TgaLock());
  StreamHandle h = file_create(path);
  if (h == STREAM_INVALID) return IMG_CREATE_FAILED;
  DWORD columns = img_rect_width(d), rows = img_rect_height(d);
  std::vector<BYTE> out(64, 0);
  // The ID field is 46 bytes long, so the pixels start at offset 64, the initial size of out, and
  // its text is followed by zeros.
  out[0] = 46;
  out[2] = rle ? 10 : 2;
  le::PutU16(out.data() + 12, static_cast<WORD>(columns));
  le::PutU16(out.data() + 14, static_cast<WORD>(rows));
  // Descriptor byte 17 stays 0, which means a bottom-up file without alpha bits, so rows are
  // written from d->bottom upward.
  out[16] = 24;
  std::memcpy(out.data() + 18, "Imager Image", 12);
  // Room for the encoder's worst case of 4 bytes per 3-byte pixel.
  std::vector<BYTE> enc(4 * static_cast<std::size_t>(columns) + 8);
  auto flush = [&]() {
    bool ok = file_write_all(h, out.data(), out.size());
    out.clear();
    return ok;
  };
  r = IMG_OK;
  for (DWORD k = 0; k < rows && r == IMG_OK; ++k) {
    const BYTE* src = img_row(d, d->bottom - k) + 3 * d->left;
    if (rle) {
      int n = tga_rle_encode_row(enc.data(), src, static_cast<int>(columns), 3);
      out.insert(out.end(), enc.begin(), enc.begin() + n);
    } else {
      out.insert(out.end(), src, src + 3 * columns);
    }
    // Output is written in chunks once 128 KiB collect, and the loop stops at the first write
    // failure.
    if (out.size() >= 0x20000 && !flush()) r = IMG_WRITE_FAILED;
  }
  if (r == IMG_OK) {
    static const char kFooter[] = "TRUEVISION-XFILE.";
    // The footer's two zero offsets for the extension area and developer directory come before its
    // 18-byte signature.
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), kFooter, kFooter + 18);  // with its closing zero
    if (!flush()) r = IMG_WRITE_FAILED;
  }
  return file_finish_write(h, path, r);
}

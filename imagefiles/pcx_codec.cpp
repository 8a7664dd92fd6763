/*
 * Reads and writes PCX images. ReadHeader checks the 128-byte header against the file length, and
 * pcx_mode maps the plane and bit layout to one of five load paths. pcx_load then decodes each
 * needed line with pcx_rle_decode_row and spreads it into the caller's image rectangle. The
 * palette is read in a second open of the file, from the 769-byte trailing block for 256 colours
 * or from the header's 16 entries otherwise. pcx_save writes only 1- and 8-bit images as one
 * plane, compresses each padded line with pcx_rle_encode_row and buffers the output in chunks.
 */
#include "imagefiles/pcx_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagefiles/dib_convert.h"
#include "imagefiles/img_stream.h"
#include "platform/ByteOrder.h"

namespace {

// Sixteen fallback colours as red, green, blue, used by pcx_load for 4-plane and 4-bit files that
// carry no usable palette.
const BYTE kDefault16[16][3] = {
    {0, 0, 0},      {0, 0, 168},    {0, 168, 0},    {0, 168, 168},  {168, 0, 0},     {168, 0, 168},
    {168, 84, 0},   {168, 168, 168}, {84, 84, 84},  {84, 84, 252},  {84, 252, 84},   {84, 252, 252},
    {252, 84, 84},  {252, 84, 252}, {252, 252, 84}, {252, 252, 252},
};

struct Header {
  PcxInfo info;
  // The header's 16 colours as red, green, blue triples, copied from offset 16.
  BYTE palette16[48];
  // Found by seeking to the end; later checks compare it with 128 and with 128 plus 769.
  std::int64_t length;  // of the whole file
};

// Reads and checks the 128-byte header of an open file.
int ReadHeader(StreamHandle h, Header* out) {
  // Zeroing first lets pcx_info hand back whatever fields were filled even when a later check
  // fails.
  std::memset(out, 0, sizeof *out);
  out->length = file_seek(h, 0, STREAM_END);
  BYTE b[128];
  DWORD done = 0;
  if (out->length < 128 || file_seek(h, 0, STREAM_BEGIN) != 0 || !file_read(h, b, 128, &done) || done != 128)
    return IMG_NOT_PCX;
  // Byte 0 must be 10 and the encoding byte must be 1, the only run-length scheme decoded here.
  if (b[0] != 10 || b[2] != 1) return IMG_NOT_PCX;
  PcxInfo& i = out->info;
  i.version = b[1];
  i.bitsPerPixel = b[3];
  int xmin = le::GetU16(b + 4), ymin = le::GetU16(b + 6), xmax = le::GetU16(b + 8), ymax = le::GetU16(b + 10);
  // The window bounds are inclusive: xmin 0 and xmax 639 give width 640.
  i.width = xmax - xmin + 1;
  i.height = ymax - ymin + 1;
  std::memcpy(out->palette16, b + 16, 48);
  i.planes = b[65];
  i.bytesPerLine = le::GetU16(b + 66);
  i.paletteInterp = le::GetU16(b + 68);
  i.imagerBitsPerPixel = i.bitsPerPixel * i.planes;
  // Files with 4 planes of 1 bit, or with 4 bits per pixel, decode to one byte per pixel, so the
  // depth becomes 8 rather than 4.
  if ((i.planes == 4 && i.bitsPerPixel == 1) || i.bitsPerPixel == 4) i.imagerBitsPerPixel = 8;
  // Sizes must agree with each other and with the file: every line holds its pixels,
  // and a run of at most 63 bytes takes 2 bytes of the file.
  if (i.width <= 0 || i.height <= 0 || i.planes == 0) return IMG_NOT_PCX;
  // Example: width 641 at 1 bit needs 641 bits, so bytesPerLine must be at least 81, which is 648
  // bits.
  if (static_cast<std::int64_t>(i.bytesPerLine) * 8 < static_cast<std::int64_t>(i.width) * i.bitsPerPixel)
    return IMG_NOT_PCX;
  std::int64_t decoded = static_cast<std::int64_t>(i.bytesPerLine) * i.planes * i.height;
  // Example: with 1,000 bytes after the header, at most 32,000 decoded bytes are accepted.
  if (decoded > 32 * (out->length - 128)) return IMG_NOT_PCX;
  // A valid picture larger than the caller lets a decoded picture be.
  if (!img_size_allowed(static_cast<std::uint64_t>(i.width), static_cast<std::uint64_t>(i.height),
                        i.imagerBitsPerPixel))
    return IMG_NO_MEMORY;
  return IMG_OK;
}

// Opens the file only for the header check and closes it whatever the result.
int ReadHeaderOf(const char* path, Header* out) {
  StreamHandle h = file_open_read(path);
  if (h == STREAM_INVALID) return IMG_OPEN_FAILED;
  int r = ReadHeader(h, out);
  file_close(h);
  return r;
}

// Returns the number of entries written, or 0 when the file's version or layout carries no
// palette: only versions 2 and 5 with at most 8 bits per pixel over all planes are read. palette
// must have room for 256 entries.
int ReadPalette(StreamHandle h, const Header& hd, RGBQUAD* palette) {
  const PcxInfo& i = hd.info;
  if (i.version != 2 && i.version != 5) return 0;
  if (i.planes == 3 && i.bitsPerPixel == 8) return 0;
  int bits = i.bitsPerPixel * i.planes;
  if (bits > 8) return 0;
  int colours = 1 << bits;
  if (colours == 256) {
    BYTE block[769];
    DWORD done = 0;
    // The block is the file's last 769 bytes, marker 12 followed by 256 red, green, blue triples,
    // and the file must be large enough to hold it after the header.
    if (hd.length >= 128 + 769 && file_seek(h, hd.length - 769, STREAM_BEGIN) >= 0 &&
        file_read(h, block, 769, &done) && done == 769 && block[0] == 12) {
      for (int k = 0; k < 256; ++k)
        palette[k] = RGBQUAD{block[1 + 3 * k + 2], block[1 + 3 * k + 1], block[1 + 3 * k], 0};
      return 256;
    }
    // Without a valid trailing block, a 256-colour file falls back to the header's 16 entries.
    colours = 16;
  }
  int n = std::min(colours, 16);
  for (int k = 0; k < n; ++k)
    palette[k] = RGBQUAD{hd.palette16[3 * k + 2], hd.palette16[3 * k + 1], hd.palette16[3 * k], 0};
  return n;
}

}  // namespace

// Decodes one line of count bytes. A byte above 0xC0 starts a two-byte run whose low 6 bits give
// its length, and any other byte is a literal. Returns the input bytes consumed, or IMG_NOT_PCX
// when the input ends early. A run crossing the line's end is cut, its count byte in in is
// rewritten to the remainder, and the returned offset points at it, so the next call finishes it.
// Example: run 0xC5 with 2 bytes left writes 2, rewrites the byte to 0xC3 and returns its offset.
int pcx_rle_decode_row(BYTE* out, BYTE* in, std::size_t inSize, int count) {
  std::size_t p = 0;
  int x = 0;
  while (x < count) {
    if (p >= inSize) return IMG_NOT_PCX;
    BYTE b = in[p];
    if (b > 0xC0) {
      if (p + 1 >= inSize) return IMG_NOT_PCX;
      int n = b & 0x3F;
      BYTE v = in[p + 1];
      if (x + n > count) {
        // The rest of the run starts the next line.
        int fit = count - x;
        std::memset(out + x, v, static_cast<std::size_t>(fit));
        in[p] = static_cast<BYTE>(0xC0 + (n - fit));
        return static_cast<int>(p);
      }
      std::memset(out + x, v, static_cast<std::size_t>(n));
      x += n;
      p += 2;
    } else {
      out[x++] = b;
      ++p;
    }
  }
  return static_cast<int>(p);
}

// Encodes count bytes and returns the bytes written. A run of up to 63 equal bytes becomes the
// byte 0xC0 plus n followed by the value. A single byte is written bare only when it is below
// 0xC0, so it cannot be read as a count. out needs up to 2 bytes per input byte, for example when
// every byte differs from its neighbours and is at least 0xC0.
int pcx_rle_encode_row(BYTE* out, const BYTE* in, int count) {
  int w = 0;
  int i = 0;
  while (i < count) {
    int n = 1;
    while (i + n < count && n < 63 && in[i + n] == in[i]) ++n;
    if (n == 1 && in[i] < 0xC0) {
      out[w++] = in[i];
    } else {
      out[w++] = static_cast<BYTE>(0xC0 + n);
      out[w++] = in[i];
    }
    i += n;
  }
  return w;
}

// Numbers the five layouts pcx_load decodes: 1 is one 8-bit plane, 2 is one 1-bit plane, 3 is four
// 1-bit planes, 4 is one 4-bit plane and 5 is three 8-bit planes.
int pcx_mode(const PcxInfo* i) {
  if (i->planes == 1 && i->bitsPerPixel == 8) return 1;
  if (i->planes == 1 && i->bitsPerPixel == 1) return 2;
  if (i->planes == 4 && i->bitsPerPixel == 1) return 3;
  if (i->planes == 1 && i->bitsPerPixel == 4) return 4;
  if (i->planes == 3 && i->bitsPerPixel == 8) return 5;
  return IMG_NOT_PCX;
}

int pcx_info(const char* path, PcxInfo* info) {
  Header hd;
  int r = ReadHeaderOf(path, &hd);
  *info = r == IMG_OK || r == IMG_NOT_PCX ? hd.info : PcxInfo{};
  return r;
}

int pcx_read_palette(const char* path, RGBQUAD* palette) {
  StreamHandle h = file_open_read(path);
  if (h == STREAM_INVALID) return IMG_OPEN_FAILED;
  Header hd;
  int r = ReadHeader(h, &hd);
  // On success the result is ReadPalette's entry count, so 0 means no palette rather than an
  // error.
  if (r == IMG_OK) r = ReadPalette(h, hd, palette);
  file_close(h);
  return r;
}

int pcx_load(const char* path, ImageDescriptor* d) {
  int r = img_check_1_8_24(d);
  if (r) return r;
  StreamHandle h = file_open_read(path);
  if (h == STREAM_INVALID) return IMG_OPEN_FAILED;
  Header hd;
  r = ReadHeader(h, &hd);
  const PcxInfo& i = hd.info;
  // A header error is passed on through mode, and the test below relies on every error code being
  // negative.
  int mode = r == IMG_OK ? pcx_mode(&i) : r;
  if (mode < 0) {
    file_close(h);
    return mode;
  }
  // The image must have the depth the file loads into.
  int want = mode == 2 ? 1 : mode == 5 ? 24 : 8;
  if (img_bits(d) != want) {
    file_close(h);
    return IMG_BAD_DEPTH;
  }
  // Only the overlap of the image rectangle and the file's picture is filled, and file lines past
  // it are never decoded.
  DWORD rows = std::min<DWORD>(img_rect_height(d), static_cast<DWORD>(i.height));
  DWORD columns = std::min<DWORD>(img_rect_width(d), static_cast<DWORD>(i.width));
  std::vector<BYTE> data;
  try {
    // The whole compressed body is read at once; ReadHeader ensured hd.length is at least 128.
    data.resize(static_cast<std::size_t>(hd.length - 128));
  } catch (const std::bad_alloc&) {
    file_close(h);
    return IMG_NO_MEMORY;
  }
  DWORD done = 0;
  bool ok = file_seek(h, 128, STREAM_BEGIN) == 128 && file_read(h, data.data(), static_cast<DWORD>(data.size()), &done) &&
            done == data.size();
  file_close(h);
  if (!ok) return IMG_NOT_PCX;

  std::size_t bpl = static_cast<std::size_t>(i.bytesPerLine);
  std::size_t lineBytes = bpl * static_cast<std::size_t>(i.planes);
  std::vector<BYTE> line(lineBytes + 8, 0), pix(3 * static_cast<std::size_t>(columns) + 8, 0);
  std::size_t pos = 0;
  for (DWORD k = 0; k < rows; ++k) {
    // data is passed writable because the decoder rewrites the count of a run that continues into
    // the next line.
    int used = pcx_rle_decode_row(line.data(), data.data() + pos, data.size() - pos, static_cast<int>(lineBytes));
    if (used < 0) return used;
    pos += static_cast<std::size_t>(used);
    BYTE* dst = img_row(d, d->top + k);
    switch (mode) {
      case 1:
        std::memcpy(dst + d->left, line.data(), columns);
        break;
      case 2:
        bits_insert(dst + d->left / 8, line.data(), d->left, columns);
        break;
      case 3:
        for (DWORD x = 0; x < columns; ++x) {
          int v = 0;
          for (int plane = 0; plane < 4; ++plane)
            v |= ((line[plane * bpl + x / 8] >> (7 - x % 8)) & 1) << plane;
          dst[d->left + x] = static_cast<BYTE>(v);
        }
        break;
      case 4:
        nibbles_to_bytes(pix.data(), line.data(), static_cast<int>(columns));
        std::memcpy(dst + d->left, pix.data(), columns);
        break;
      case 5:
        for (DWORD x = 0; x < columns; ++x) {
          BYTE* o = dst + 3 * (d->left + x);
          // The file's planes run red, green, blue, and the image stores blue, green, red.
          o[0] = line[2 * bpl + x];
          o[1] = line[bpl + x];
          o[2] = line[x];
        }
        break;
    }
  }

  // Only images of up to 8 bits that have a palette buffer get colours.
  if (!d->palette || img_bits(d) > 8) return IMG_OK;
  RGBQUAD pal[256];
  // The file is reopened because it was closed after the body was read.
  h = file_open_read(path);
  int n = 0;
  if (h != STREAM_INVALID) {
    n = ReadPalette(h, hd, pal);
    file_close(h);
  }
  // Two equal entries would show every pixel in one colour, so they count as no palette.
  if (n == 2 && std::memcmp(&pal[0], &pal[1], sizeof pal[0]) == 0) n = 0;
  if (n > 0) {
    // Never more entries than the image's colour table holds.
    n = std::min(n, dib_color_count(d->header));
    std::memcpy(d->palette, pal, 4 * static_cast<std::size_t>(n));
    d->colorCount = n;
    img_update_grey_flag(d);
  } else if (mode == 3 || mode == 4) {
    for (int c = 0; c < 16; ++c) d->palette[c] = RGBQUAD{kDefault16[c][2], kDefault16[c][1], kDefault16[c][0], 0};
    d->colorCount = 16;
    d->flags &= ~IMG_GREY;
  } else {
    // Remaining files without a palette, such as 1-bit or 8-bit ones, get a grey palette.
    img_set_grey_palette(d);
  }
  return IMG_OK;
}

// Writes the image rectangle as a one-plane PCX file of 1 or 8 bits, and refuses 24-bit images
// before the file is created.
int pcx_save(const char* path, ImageDescriptor* d) {
  int r = img_check_1_8_24(d);
  if (r) return r;
  int bits = img_bits(d);
  if (bits == 24) return IMG_BAD_DEPTH;
  StreamHandle h = file_create(path);
  if (h == STREAM_INVALID) return IMG_CREATE_FAILED;
  DWORD columns = img_rect_width(d), rows = img_rect_height(d);
  std::size_t rowBytes = bits == 1 ? (columns + 7) / 8 : columns;
  // Lines are padded to an even byte count: 5 one-bit columns take 1 byte, stored as 2.
  std::size_t bpl = (rowBytes + 1) & ~std::size_t{1};
  bool hasPalette = d->palette && d->colorCount > 0;

  BYTE head[128] = {};
  head[0] = 10;
  // Version 5 marks a file with a palette, 3 one without.
  head[1] = hasPalette ? 5 : 3;
  head[2] = 1;
  head[3] = static_cast<BYTE>(bits);
  le::PutU16(head + 4, static_cast<WORD>(d->left));
  le::PutU16(head + 6, static_cast<WORD>(d->top));
  le::PutU16(head + 8, static_cast<WORD>(d->right));
  le::PutU16(head + 10, static_cast<WORD>(d->bottom));
  le::PutU16(head + 12, 640);
  le::PutU16(head + 14, 480);
  // The header palette is filled for 1-bit images and for palettes of at most 16 colours; larger
  // palettes go only into the trailing block.
  if (hasPalette && (bits == 1 || d->colorCount <= 16)) {
    int n = std::min(d->colorCount, 16);
    for (int k = 0; k < n; ++k) {
      head[16 + 3 * k] = d->palette[k].rgbRed;
      head[16 + 3 * k + 1] = d->palette[k].rgbGreen;
      head[16 + 3 * k + 2] = d->palette[k].rgbBlue;
    }
  }
  head[65] = 1;
  le::PutU16(head + 66, static_cast<WORD>(bpl));
  le::PutU16(head + 68, 1);

  std::vector<BYTE> out(head, head + 128);
  // enc holds the worst case of 2 bytes per input byte.
  std::vector<BYTE> row(bpl + 8, 0), enc(2 * bpl + 8);
  auto flush = [&]() {
    bool ok = file_write_all(h, out.data(), out.size());
    out.clear();
    return ok;
  };
  r = IMG_OK;
  for (DWORD k = 0; k < rows && r == IMG_OK; ++k) {
    const BYTE* src = img_row(d, d->top + k);
    // Clearing sets the padding bytes past the image's columns to zero on each line.
    std::fill(row.begin(), row.end(), 0);
    if (bits == 1) bits_extract(row.data(), src + d->left / 8, d->left, columns);
    else std::memcpy(row.data(), src + d->left, columns);
    int n = pcx_rle_encode_row(enc.data(), row.data(), static_cast<int>(bpl));
    out.insert(out.end(), enc.begin(), enc.begin() + n);
    // Output is written in chunks once 64 KiB collect, and the loop stops at the first write
    // failure.
    if (out.size() >= 0x10000 && !flush()) r = IMG_WRITE_FAILED;
  }
  // Every 8-bit file ends with the 256-entry palette block: readers of 8-bit PCX files
  // look for their colours there, whatever the header palette holds.
  if (r == IMG_OK && bits == 8 && hasPalette) {
    out.push_back(12);
    for (int k = 0; k < 256; ++k) {
      bool have = k < d->colorCount && k < dib_color_count(d->header);
      out.push_back(have ? d->palette[k].rgbRed : 0);
      out.push_back(have ? d->palette[k].rgbGreen : 0);
      out.push_back(have ? d->palette[k].rgbBlue : 0);
    }
  }
  // Writes whatever remains, which is the bare header when the image has no rows.
  if (r == IMG_OK && !flush()) r = IMG_WRITE_FAILED;
  return file_finish_write(h, path, r);
}

/*
 * Exercises the DIB routines end to end: the header accessors and KZ_InitBitmapInfoHeader on
 * hand-built bytes, a save-then-read round trip, and refusals of blocks and files that are short
 * or inconsistent. It also covers loading BMP files with newer headers and bit-field pixels. Test
 * files are built byte by byte at fixed little-endian offsets and written to temporary paths.
 * Where python3 with Pillow is installed, files are also decoded by Pillow and must give the same
 * pixels, within one step for bit fields. Painting is checked by the calls recorded on a
 * RecordingDc.
 */
#include "base/plot/KZ_DIB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "base/base_test_support.h"
#include "base/plot/plot_test_support.h"
#include "platform/ByteOrder.h"
#include "platform/CDC.h"
#include "platform/RecordingDc.h"

namespace {

using plot_test::Dib24;

// Lets a byte vector be compared with a slice of a file string in one EXPECT_EQ.
std::string AsString(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

// An info header (optionally with a colour table of `colors` entries) for the accessors.
std::vector<BYTE> Header(int w, int h, int bits, DWORD clrUsed, int colors) {
  // With colors 0 the vector holds only the 40-byte header. Compression and biSizeImage stay 0,
  // which is BI_RGB.
  std::vector<BYTE> b(40 + colors * 4, 0);
  le::PutU32(b.data(), 40);
  le::PutU32(b.data() + 4, static_cast<DWORD>(w));
  le::PutU32(b.data() + 8, static_cast<DWORD>(h));
  le::PutU16(b.data() + 12, 1);
  le::PutU16(b.data() + 14, static_cast<WORD>(bits));
  le::PutU32(b.data() + 32, clrUsed);
  return b;
}

TEST(KZ_DIB, HeaderAccessorsCountColoursAndFindTheBits) {
  // Each case gives bits, biClrUsed and the expected count. A biClrUsed of 5 overrides the 256 of
  // an 8-bit picture, and 24 or 32 bits have no table.
  struct Case {
    int bits;
    DWORD clrUsed;
    int colors;
  } cases[] = {{1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {24, 0, 0}, {8, 5, 5}, {32, 0, 0}};
  for (const Case& c : cases) {
    // Height -3 checks that the signed height comes back as written, not made positive.
    std::vector<BYTE> h = Header(7, -3, c.bits, c.clrUsed, 0);
    EXPECT_EQ(KZ_DIBNumColors(h.data()), c.colors) << c.bits << " bits, used " << c.clrUsed;
    // The bits offset is 40 plus 4 bytes per colour, for example 40 + 1024 = 1064 at 8 bits.
    EXPECT_EQ(KZ_FindDIBBits(h.data()) - h.data(), 40 + 4 * c.colors);
    EXPECT_EQ(KZ_DIBWidth(h.data()), 7);
    EXPECT_EQ(KZ_DIBHeight(h.data()), -3);
  }
  // A core header: 16-bit sizes, 3-byte colour entries.
  BYTE core[12] = {};
  // Core fields: size 12, then width 300 and height 20 as 16-bit values, 1 plane and 8 bits.
  le::PutU32(core, 12);
  le::PutU16(core + 4, 300);
  le::PutU16(core + 6, 20);
  le::PutU16(core + 8, 1);
  le::PutU16(core + 10, 8);
  EXPECT_EQ(KZ_DIBWidth(core), 300);
  EXPECT_EQ(KZ_DIBHeight(core), 20);
  EXPECT_EQ(KZ_DIBNumColors(core), 256);
  // 12 + 3 * 256 = 780, because core colour entries are 3 bytes.
  EXPECT_EQ(KZ_FindDIBBits(core) - core, 12 + 3 * 256);
}

TEST(KZ_DIB, InitBitmapInfoHeaderRoundsTheDepthAndPadsRows) {
  // Each case gives width, height, requested bits, expected depth and biSizeImage. {10, 3, 3}
  // rounds to 4 bits with rows of (40 + 31) / 32 * 4 = 8 bytes, 24 in all. {33, 2, 1} needs 2
  // words a row, 16 bytes. 16 and 32 bits become 24.
  struct Case {
    int w, h, bits, depth;
    DWORD image;
  } cases[] = {{10, 1, 24, 24, 32}, {10, 3, 3, 4, 24}, {10, 2, 16, 24, 64},
               {33, 2, 1, 1, 16},   {5, 4, 8, 8, 32},  {101, 50, 32, 24, 15200}};
  for (const Case& c : cases) {
    BITMAPINFOHEADER h;
    h.biClrUsed = 9;  // cleared
    KZ_InitBitmapInfoHeader(&h, c.w, c.h, c.bits);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biBitCount, c.depth) << c.bits;
    EXPECT_EQ(h.biSizeImage, c.image) << c.w << "x" << c.h << "x" << c.bits;
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biClrUsed, 0u);
  }
}

TEST(KZ_DIB, SaveWritesTheFileHeaderAndReadGivesTheDibBack) {
  // Red on the diagonal and blue elsewhere, so that both row order and byte order matter when the
  // file is read back.
  plat::MemBlock dib = Dib24(2, 2, [](int x, int y) { return x == y ? 0xFF0000u : 0x0000FFu; });
  le::PutU32(dib.data() + 20, 0);  // the writer fills the image size in
  const std::string path = tv_test::TmpPath("two.bmp");
  ASSERT_EQ(KZ_SaveDIBFile(dib, path), 1);
  const std::vector<unsigned char> file = tv_test::ReadBytes(path);
  // 14 + 40 + 16: each 2-pixel 24-bit row is 6 bytes, padded to 8.
  ASSERT_EQ(file.size(), 14u + 40 + 16);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // bfSize is 70, the reserved bytes are 0, and bfOffBits is 54 = 14 + 40, since a 24-bit picture
  // has no colour table.
  EXPECT_EQ(le::GetU32(file.data() + 2), 70u);
  EXPECT_EQ(le::GetU32(file.data() + 6), 0u);
  EXPECT_EQ(le::GetU32(file.data() + 10), 54u);
  // biSizeImage in the written header is 16, although the saved block held 0.
  EXPECT_EQ(le::GetU32(file.data() + 14 + 20), 16u);

  plat::MemBlock back;
  ASSERT_EQ(KZ_ReadDIBFile(&back, path), 1);
  // The block read back is the file minus its 14-byte file header.
  ASSERT_EQ(back.Size(), 56u);
  EXPECT_EQ(0, std::memcmp(back.data() + 40, dib.data() + 40, 16));
}

TEST(KZ_DIB, SaveRefusesWhatItCannotWriteWhole) {
  plat::MemBlock empty;
  // An empty block is shorter than an info header.
  EXPECT_EQ(KZ_SaveDIBFile(empty, tv_test::TmpPath("empty.bmp")), 0);
  // A 12-byte core header, 2 x 2 at 24 bits, is refused because only info headers are written.
  BYTE core[12] = {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0};
  EXPECT_EQ(KZ_SaveDIBFile(plat::MemBlock(core, sizeof core), tv_test::TmpPath("core.bmp")), 0);
  // A header promising more rows than the block holds.
  plat::MemBlock shortDib = Dib24(4, 4, [](int, int) { return 0u; });
  // A 4 x 4 24-bit picture needs 40 + 4 * 12 = 88 bytes, so 60 is too few.
  shortDib.Resize(60);
  EXPECT_EQ(KZ_SaveDIBFile(shortDib, tv_test::TmpPath("short.bmp")), 0);
  // A file that cannot be created, and one whose writes fail (a full device).
  plat::MemBlock dib = Dib24(2, 2, [](int, int) { return 0u; });
  // The missing folder makes opening fail; /dev/full gives a path whose writes fail.
  EXPECT_EQ(KZ_SaveDIBFile(dib, tv_test::TmpPath("no/such/folder.bmp")), 0);
  EXPECT_EQ(KZ_SaveDIBFile(dib, "/dev/full"), 0);
}

TEST(KZ_DIB, OurBmpFilesDecodeInPillowToTheSamePixels) {
  // The test is skipped rather than failed when Pillow is missing.
  if (!plot_test::HavePillow()) GTEST_SKIP() << "python3 with Pillow is not installed";
  // 5 pixels wide: rows carry padding; colours differ per pixel and per row.
  auto colour = [](int x, int y) {
    // Red rises 50 per column, green 80 per row and blue 20 per step of x + y. The largest values,
    // 200, 160 and 120, fit in a byte.
    return static_cast<unsigned>((x * 50) << 16 | (y * 80) << 8 | (x + y) * 20);
  };
  const std::string path = tv_test::TmpPath("pillow.bmp");
  // Five 24-bit pixels take 15 bytes, padded to 16, so the padding byte must not shift the next
  // row.
  ASSERT_EQ(KZ_SaveDIBFile(Dib24(5, 3, colour), path), 1);
  std::string out;
  // The script prints the width and height, then each row top first as r,g,b triples. The DIB
  // stores rows bottom-up, so this also checks row order.
  ASSERT_EQ(
      plot_test::RunTool(
          "/usr/bin/python3 -c \"from PIL import Image\n"
          "im = Image.open('" +
              path +
              "').convert('RGB')\n"
              "print(im.size[0], im.size[1])\n"
              "for y in range(im.size[1]):\n"
              "  print(' '.join('%d,%d,%d' % im.getpixel((x, y)) for x in range(im.size[0])))\"",
          &out),
      0)
      << out;
  // The expected text builds the same lines from the colour function.
  std::ostringstream want;
  want << "5 3\n";
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const unsigned c = colour(x, y);
      want << (x ? " " : "") << (c >> 16) << ',' << ((c >> 8) & 255) << ',' << (c & 255);
    }
    want << "\n";
  }
  EXPECT_EQ(out, want.str());
}

// A valid 3 x 2 8-bit file with a 4-entry colour table, to corrupt field by field.
std::string ValidPaletteBmp() {
  // 78 bytes: the file header, the info header, 4 table entries of 4 bytes, and two 4-byte rows of
  // 3 pixels plus 1 padding byte.
  std::string f(14 + 40 + 16 + 8, '\0');
  BYTE* p = reinterpret_cast<BYTE*>(f.data());
  p[0] = 'B';
  p[1] = 'M';
  le::PutU32(p + 2, static_cast<DWORD>(f.size()));
  // bfOffBits 70 puts the rows right after the table, as the reader requires for a 40-byte header.
  le::PutU32(p + 10, 14 + 40 + 16);
  // biClrUsed 4 gives a 4-entry table, whose entries stay zero.
  std::vector<BYTE> h = Header(3, 2, 8, 4, 4);
  std::memcpy(p + 14, h.data(), h.size());
  // The pixel indices 0 to 3 stay within the table.
  for (int i = 0; i < 8; ++i) p[70 + i] = static_cast<BYTE>(i % 4);
  return f;
}

TEST(KZ_DIB, ReadRefusesFilesWhoseSizesDoNotAgree) {
  plat::MemBlock dib;
  ASSERT_EQ(KZ_ReadDIBFile(&dib, tv_test::WriteTmpFile("valid.bmp", ValidPaletteBmp())), 1);
  // 64 bytes: the file minus its file header.
  EXPECT_EQ(dib.Size(), 40u + 16 + 8);

  // Returns the valid file with one 4- or 2-byte field overwritten at a file offset: 2 bfSize, 10
  // bfOffBits, 14 header size, 18 width, 22 height, 28 bit count, 30 compression, 46 biClrUsed.
  auto patched = [](std::size_t at, DWORD value, int bytes) {
    std::string f = ValidPaletteBmp();
    if (bytes == 4)
      le::PutU32(f.data() + at, value);
    else
      le::PutU16(f.data() + at, static_cast<WORD>(value));
    return f;
  };
  const std::string valid = ValidPaletteBmp();
  // A size of 3 is refused before 14 is subtracted from it. Header size 124 is taken as V5 and is
  // longer than the 64-byte block. 0x7FFFFFFF rows of 4 bytes exceed the block. 200 colours need
  // 800 table bytes. 0xFFFFFFFF colours are clamped and still exceed 65536. Offset 54 is not 14 +
  // 40 + 16.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not BM", "XM" + valid.substr(2)},
      {"shorter than the file header", valid.substr(0, 10)},
      {"empty", ""},
      {"truncated rows", valid.substr(0, valid.size() - 3)},
      {"size field beyond the file", patched(2, 0xFFFFFFF0u, 4)},
      {"size field below the headers", patched(2, 20, 4)},
      {"size field below 14", patched(2, 3, 4)},
      {"header size 124", patched(14, 124, 4)},
      {"header size 0", patched(14, 0, 4)},
      {"zero width", patched(18, 0, 4)},
      {"negative width", patched(18, 0xFFFFFFFFu, 4)},
      {"zero height", patched(22, 0, 4)},
      {"huge height", patched(22, 0x7FFFFFFFu, 4)},
      {"bit count 7", patched(28, 7, 2)},
      {"colour count beyond the file", patched(46, 200, 4)},
      {"colour count overflowing", patched(46, 0xFFFFFFFFu, 4)},
      {"unknown compression", patched(30, 9, 4)},
      {"bits offset not after the colour table", patched(10, 54, 4)},
  };
  for (const Case& c : cases) {
    // out starts non-empty, so the test also sees it cleared on every failure.
    plat::MemBlock out = Dib24(1, 1, [](int, int) { return 0u; });
    EXPECT_EQ(KZ_ReadDIBFile(&out, tv_test::WriteTmpFile("bad.bmp", c.bytes)), 0) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  plat::MemBlock out;
  // A path with no file fails when opened.
  EXPECT_EQ(KZ_ReadDIBFile(&out, tv_test::TmpPath("missing.bmp")), 0);
}

// A BMP file with a V4 (108-byte) or V5 (124-byte) info header, as most tools write
// today: pixels from `rows` (already padded), the colour table and the bit-field masks
// (red, green, blue, alpha) given; `gap` bytes between the colour table and the rows.
std::string NewHeaderBmp(DWORD headerSize, int w, int h, int bits, DWORD compression,
                         std::vector<DWORD> masks, std::vector<DWORD> table,
                         const std::vector<BYTE>& rows, std::size_t gap = 0) {
  // The rows start after the file header, the info header, the table and the gap.
  const std::size_t offBits = 14 + headerSize + 4 * table.size() + gap;
  std::string f(offBits + rows.size(), '\0');
  BYTE* p = reinterpret_cast<BYTE*>(f.data());
  p[0] = 'B';
  p[1] = 'M';
  le::PutU32(p + 2, static_cast<DWORD>(f.size()));
  le::PutU32(p + 10, static_cast<DWORD>(offBits));
  BYTE* i = p + 14;
  le::PutU32(i, headerSize);
  le::PutU32(i + 4, static_cast<DWORD>(w));
  le::PutU32(i + 8, static_cast<DWORD>(h));
  le::PutU16(i + 12, 1);
  le::PutU16(i + 14, static_cast<WORD>(bits));
  le::PutU32(i + 16, compression);
  // biSizeImage holds the rows' length; the reader uses it only for run-length data.
  le::PutU32(i + 20, static_cast<DWORD>(rows.size()));
  le::PutU32(i + 24, 2835);
  le::PutU32(i + 28, 2835);
  // biClrUsed is the table length, which is 0 for the bit-field cases, so they carry no table.
  le::PutU32(i + 32, static_cast<DWORD>(table.size()));
  // The masks go at byte 40 of the info header. That is inside a V4 or V5 header, or in the
  // 12-byte gap right after a 40-byte one.
  for (std::size_t k = 0; k < masks.size(); ++k) le::PutU32(i + 40 + 4 * k, masks[k]);
  le::PutU32(i + 56, 0x73524742);  // 'sRGB' colour space; its endpoints and gammas stay 0
  if (headerSize == 124) le::PutU32(i + 108, 4);  // rendering intent
  // Table entries follow the header. The 40-byte cases here pass no table, so entries never land
  // on the masks.
  for (std::size_t k = 0; k < table.size(); ++k) le::PutU32(i + headerSize + 4 * k, table[k]);
  std::memcpy(p + offBits, rows.data(), rows.size());
  return f;
}

// Rows of 3 x 2 pixels, bottom-up unless `topDown`, each pixel `bytes` wide little-endian.
std::vector<BYTE> Rows(int bytes, const std::vector<DWORD>& pixelsTopFirst, bool topDown) {
  // Padded row size: 3 pixels of 1 byte take 4, of 2 bytes 8, and of 3 or 4 bytes 12.
  const std::size_t row = (3 * bytes + 3) / 4 * 4;
  std::vector<BYTE> out(2 * row, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Bottom-up storage puts the top pixel row, y 0, at stored row 1.
      const int r = topDown ? y : 1 - y;
      // Bytes are written low first, the little-endian order the reader expects.
      for (int b = 0; b < bytes; ++b)
        out[r * row + x * bytes + b] = static_cast<BYTE>(pixelsTopFirst[y * 3 + x] >> (8 * b));
    }
  return out;
}

// V4 and V5 files are read into the 40-byte header the program paints: colour-space
// fields ignored, bit fields honoured (the colour of each pixel is the masked value
// scaled to 0..255, within rounding), palettes and plain rows kept. Bit fields behind a
// 40-byte header, the layout Windows itself writes, load as well.
TEST(KZ_DIB, LoadPictureTakesNewerHeadersAndHonoursBitFields) {
  // Six reference colours as 0xRRGGBB, the pixels of a 3 x 2 picture, top row first.
  const std::vector<DWORD> rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x80C040};
  struct Case {
    const char* what;
    std::string file;
    std::vector<DWORD> expected;  // 0xRRGGBB, top row first
    bool pillow;                  // a layout Pillow reads too
  };
  std::vector<DWORD> px32;
  // The 32-bit pixels carry a full alpha byte, which loading must ignore.
  for (DWORD c : rgb) px32.push_back(0xFF000000u | c);
  // 5-6-5: red 31, green 63, blue 31, black, white, and (16, 32, 8) of (31, 63, 31).
  const std::vector<DWORD> px565 = {0xF800, 0x07E0, 0x001F, 0x0000, 0xFFFF,
                                    16u << 11 | 32u << 5 | 8u};
  // 16 * 255 / 31 rounds to 132, 32 * 255 / 63 to 130 and 8 * 255 / 31 to 66.
  const std::vector<DWORD> exp565 = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF,
                                     static_cast<DWORD>(std::lround(16 * 255.0 / 31)) << 16 |
                                         static_cast<DWORD>(std::lround(32 * 255.0 / 63)) << 8 |
                                         static_cast<DWORD>(std::lround(8 * 255.0 / 31))};
  // Ten bits a colour, blue in the low bits: 1023 is full, 512 is 127.6.
  const std::vector<DWORD> px10 = {1023u << 20, 1023u << 10, 1023u, 0, 0x3FFFFFFF,
                                   512u << 20 | 768u << 10 | 256u};
  // 512 * 255 / 1023 rounds to 128, 768 to 191 and 256 to 64.
  const std::vector<DWORD> exp10 = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF,
                                    static_cast<DWORD>(std::lround(512 * 255.0 / 1023)) << 16 |
                                        static_cast<DWORD>(std::lround(768 * 255.0 / 1023)) << 8 |
                                        static_cast<DWORD>(std::lround(256 * 255.0 / 1023))};
  // Entries written as 0x00RRGGBB words, whose little-endian bytes are the blue, green, red,
  // reserved order of a colour table.
  const std::vector<DWORD> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // The V4 and V5 files are normalised by the DIB reader. The two 40-byte bit-field files are
  // refused by it and reach the image library through KZ_LoadPicture. The palette case's 20-byte
  // gap must be dropped.
  const Case cases[] = {
      {"V5, 32 bits, bit fields", NewHeaderBmp(124, 3, 2, 32, BI_BITFIELDS,
                                               {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {},
                                               Rows(4, px32, false)),
       rgb, true},
      {"V4, 16 bits 5-6-5, top-down", NewHeaderBmp(108, 3, -2, 16, BI_BITFIELDS,
                                                   {0xF800, 0x07E0, 0x001F, 0}, {},
                                                   Rows(2, px565, true)),
       exp565, true},
      {"V5, 32 bits, ten-bit fields", NewHeaderBmp(124, 3, 2, 32, BI_BITFIELDS,
                                                   {0x3FF00000, 0xFFC00, 0x3FF, 0}, {},
                                                   Rows(4, px10, false)),
       exp10, false},
      {"V4, 24 bits", NewHeaderBmp(108, 3, 2, 24, BI_RGB, {}, {}, Rows(3, rgb, false)), rgb,
       true},
      // The three masks follow the 40-byte header (the 12-byte gap) and the rows them.
      {"40-byte header, 16 bits 5-6-5", NewHeaderBmp(40, 3, 2, 16, BI_BITFIELDS,
                                                     {0xF800, 0x07E0, 0x001F}, {},
                                                     Rows(2, px565, false), 12),
       exp565, true},
      {"40-byte header, 32 bits", NewHeaderBmp(40, 3, 2, 32, BI_BITFIELDS,
                                               {0xFF0000, 0xFF00, 0xFF}, {},
                                               Rows(4, px32, false), 12),
       rgb, true},
      {"V5, 8-bit palette, gap before the rows",
       NewHeaderBmp(124, 3, 2, 8, BI_RGB, {}, table, Rows(1, {1, 2, 3, 0, 3, 2}, false), 20),
       {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x0000FF, 0x00FF00}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tv_test::WriteTmpFile("new.bmp", c.file);
    plat::MemBlock dib;
    ASSERT_EQ(KZ_LoadPicture(&dib, path), 1);
    // Whichever reader took the file, the result has a 40-byte header.
    EXPECT_EQ(le::GetU32(dib.data()), 40u);
    plat::PackedDibLayout l;
    ASSERT_TRUE(plat::GetPackedDibLayout(dib.data(), &l));
    // The block must hold the whole table and image that the layout describes.
    ASSERT_GE(dib.Size(), l.colorTableOffset + 4 * l.colors + l.imageBytes);
    const BYTE* bits = KZ_FindDIBBits(static_cast<const BYTE*>(dib.data()));
    std::vector<int> got;  // r, g, b of each pixel, top row first
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        // The same top-first expectations serve the top-down and the bottom-up files.
        const COLORREF px = plat::DibPixel(l, dib.data(), bits, x, y);
        const DWORD want = c.expected[y * 3 + x];
        EXPECT_EQ(GetRValue(px), want >> 16 & 255) << x << "," << y;
        EXPECT_EQ(GetGValue(px), want >> 8 & 255) << x << "," << y;
        EXPECT_EQ(GetBValue(px), want & 255) << x << "," << y;
        got.insert(got.end(), {GetRValue(px), GetGValue(px), GetBValue(px)});
      }
    // The hand-built file is a BMP another reader takes the same way (Pillow widens
    // fields by repeating their bits, so it may differ by one step).
    if (!c.pillow || !plot_test::HavePillow()) continue;
    std::string out;
    ASSERT_EQ(plot_test::RunTool("/usr/bin/python3 -c \"from PIL import Image\n"
                                 "im = Image.open('" + path + "').convert('RGB')\n"
                                 "for y in range(2):\n"
                                 "  for x in range(3): print(*im.getpixel((x, y)))\"",
                                 &out),
              0)
        << out;
    std::istringstream in(out);
    // Pillow prints r g b per pixel in the same order as got, so the values pair up one by one.
    for (std::size_t k = 0; k < got.size(); ++k) {
      int v = -1;
      in >> v;
      EXPECT_NEAR(v, got[k], 1) << "component " << k;
    }
  }
}

TEST(KZ_DIB, LoadPictureReadsBmpPathsOfAnyCaseThemselves) {
  // The BMP reader hands the file's DIB over byte for byte (colour table of 4 entries,
  // 8 bits); the image library would convert it.
  const std::string valid = ValidPaletteBmp();
  // Lower-, upper- and mixed-case suffixes must all take the DIB reader path.
  for (const char* name : {"pic.bmp", "PIC2.BMP", "pic3.Bmp"}) {
    plat::MemBlock dib;
    ASSERT_EQ(KZ_LoadPicture(&dib, tv_test::WriteTmpFile(name, valid)), 1) << name;
    // The block equals the file after its 14-byte header, so no normalising or conversion
    // happened.
    EXPECT_EQ(AsString(std::vector<unsigned char>(dib.data(), dib.data() + dib.Size())),
              valid.substr(14))
        << name;
  }
  plat::MemBlock dib;
  // A path without a .BMP suffix goes only to the image library, which cannot read this text.
  EXPECT_EQ(KZ_LoadPicture(&dib, tv_test::WriteTmpFile("junk.png", "not a picture")), 0);
  EXPECT_TRUE(dib.empty());
}

TEST(KZ_DIB, BitmapToDibGivesBottomUpBgrRows) {
  plat::CBitmap bmp;
  // 3 pixels at 24 bits are 9 bytes, padded to 12, so the DIB is 40 + 2 * 12 = 64 bytes with no
  // table.
  ASSERT_TRUE(bmp.CreateBitmap(3, 2));
  auto bits = bmp.Bits();
  // 0xFF102030 holds red 0x10, green 0x20 and blue 0x30 in its low bytes.
  bits->At(0, 0) = 0xFF102030u;  // top-left
  bits->At(2, 1) = 0xFFA0B0C0u;  // bottom-right
  plat::MemBlock dib = KZ_BitmapToDIB(bmp);
  ASSERT_EQ(dib.Size(), 40u + 2 * 12);
  EXPECT_EQ(KZ_DIBWidth(dib.data()), 3);
  EXPECT_EQ(KZ_DIBHeight(dib.data()), 2);
  EXPECT_EQ(le::GetU16(dib.data() + 14), 24);
  const BYTE* rows = KZ_FindDIBBits(static_cast<const BYTE*>(dib.data()));
  EXPECT_EQ(rows[6], 0xC0);  // bottom row first: its last pixel, blue byte first
  EXPECT_EQ(rows[7], 0xB0);
  EXPECT_EQ(rows[8], 0xA0);
  EXPECT_EQ(rows[12], 0x30);  // top row
  // Byte 14 is the top-left pixel's red, since stored pixels run blue, green, red.
  EXPECT_EQ(rows[14], 0x10);
  // A default bitmap is null, so no DIB is made.
  EXPECT_TRUE(KZ_BitmapToDIB(plat::CBitmap()).empty());
}

TEST(KZ_DIB, DrawPictureFileStretchesTheWholePictureIntoTheRectangle) {
  const std::string path = tv_test::TmpPath("stretch.bmp");
  // The file is saved by the normal writer, so loading takes the BMP reader path.
  ASSERT_EQ(KZ_SaveDIBFile(Dib24(4, 2, [](int, int) { return 0u; }), path), 1);
  plat::RecordingDc dc;
  // MM_HIMETRIC has y growing upward, which is why the destination's bottom lies below its top.
  dc.SetMapMode(MM_HIMETRIC);
  KZ_DrawPictureFile(&dc, path, 1000, -2000, 5000, -4000);
  // Exactly one stretch call is expected, because no source rectangle was given.
  auto ops = dc.OpsOf(plat::DcOpKind::StretchDIBits);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]->rect.left, 1000);
  EXPECT_EQ(ops[0]->rect.top, -2000);
  EXPECT_EQ(ops[0]->rect.right, 5000);
  EXPECT_EQ(ops[0]->rect.bottom, -4000);
  // The source spans the picture's full width of 4 pixels.
  EXPECT_EQ(ops[0]->src.right - ops[0]->src.left, 4);
  EXPECT_EQ(ops[0]->state.stretchBltMode, COLORONCOLOR);
  EXPECT_EQ(ops[0]->rop, SRCCOPY);

  plat::RecordingDc nothing;
  // A missing file draws nothing at all.
  KZ_DrawPictureFile(&nothing, tv_test::TmpPath("absent.bmp"), 0, 0, 10, 10);
  EXPECT_TRUE(nothing.Ops().empty());
}

}  // namespace

// Damaged files give an error code, never a crash or an allocation that the file cannot
// justify. (This binary also runs under AddressSanitizer.)
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "imagefiles/ImageFormatTable.h"
#include "imagefiles/codec_test_support.h"

namespace {

using codec_test::Bytes;

// One overwrite of the fixture's bytes, starting at `offset`; the fixture must hold at least
// offset + bytes.size() bytes, because the copy in the loop below is not bounds-checked.
struct Patch {
  std::size_t offset;
  Bytes bytes;
};

struct BadCase {
  const char* what;
  const char* fixture;
  std::size_t keep;  // bytes kept (0: all)
  std::vector<Patch> patches;
  // The code LoadImageFile must return for the damaged file.
  int result;
};

// Little-endian, as the BMP, PCX, TGA and little-endian TIFF fields here expect: U16(0x1234) gives
// {0x34, 0x12}, and any bits above 16 are dropped.
Bytes U16(unsigned v) { return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)}; }
Bytes U32(unsigned v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

// Each case loads its fixture, overwrites some bytes, may cut the file short, writes the result to
// a scratch file and checks that both loading routes fail.
TEST(BadInput, EveryDamagedFileGivesItsErrorCode) {
  // "bmp top-down huge height" writes 0x80000001, which read as a signed height is negative
  // (top-down) with a huge magnitude. "pcx run that never ends" puts its 0xFF at 128 and keeps 129
  // bytes, so the file ends right after that byte.
  const BadCase cases[] = {
      // BMP (pixel data of bmp_24.bmp at 54; bmp_rle8.bmp's at 1078)
      {"bmp cut in the file header", "bmp_24.bmp", 10, {}, IMG_NOT_BMP},
      {"bmp cut in the info header", "bmp_24.bmp", 30, {}, IMG_NOT_BMP},
      {"bmp rows cut short", "bmp_24.bmp", 200, {}, IMG_NOT_BMP},
      {"bmp not BM", "bmp_24.bmp", 0, {{0, {'X', 'M'}}}, IMG_NOT_BMP},
      {"bmp huge width", "bmp_24.bmp", 0, {{18, U32(0x7FFFFFFF)}}, IMG_NOT_BMP},
      {"bmp huge height", "bmp_24.bmp", 0, {{22, U32(0x40000000)}}, IMG_NOT_BMP},
      {"bmp top-down huge height", "bmp_24.bmp", 0, {{22, U32(0x80000001u)}}, IMG_NOT_BMP},
      {"bmp zero width", "bmp_24.bmp", 0, {{18, U32(0)}}, IMG_NOT_BMP},
      {"bmp offset past the end", "bmp_24.bmp", 0, {{10, U32(1000000)}}, IMG_NOT_BMP},
      {"bmp header size past the end", "bmp_24.bmp", 0, {{14, U32(5000)}}, IMG_NOT_BMP},
      {"bmp header size between core and info", "bmp_24.bmp", 0, {{14, U32(20)}}, IMG_NOT_BMP},
      {"bmp colour count past the end", "bmp_8.bmp", 0, {{46, U32(0x7FFFFFFF)}}, IMG_NOT_BMP},
      {"bmp unknown compression", "bmp_24.bmp", 0, {{30, U32(7)}}, IMG_UNSUPPORTED},
      {"bmp 2 bits per pixel", "bmp_8.bmp", 0, {{28, U16(2)}}, IMG_BAD_DEPTH},
      {"rle8 run past the row", "bmp_rle8.bmp", 0, {{1078, {200, 1}}}, IMG_UNSUPPORTED},
      {"rle8 delta code", "bmp_rle8.bmp", 0, {{1078, {0, 2, 1, 1}}}, IMG_UNSUPPORTED},
      {"rle8 data cut before its end", "bmp_rle8.bmp", 1100, {}, IMG_UNSUPPORTED},
      {"rle8 too many pixels for its data", "bmp_rle8.bmp", 0, {{18, U32(30000)}, {22, U32(30000)}}, IMG_NOT_BMP},
      {"bit fields cut off", "bmp_565.bmp", 60, {}, IMG_NOT_BMP},
      // PCX (data at 128)
      {"pcx cut in the header", "pcx_8.pcx", 100, {}, IMG_NOT_PCX},
      {"pcx wrong manufacturer", "pcx_8.pcx", 0, {{0, {11}}}, IMG_NOT_PCX},
      {"pcx wrong encoding", "pcx_8.pcx", 0, {{2, {0}}}, IMG_NOT_PCX},
      {"pcx huge size", "pcx_8.pcx", 0, {{8, U16(65535)}, {10, U16(65535)}, {66, U16(65535)}}, IMG_NOT_PCX},
      {"pcx lines shorter than the width", "pcx_8.pcx", 0, {{66, U16(4)}}, IMG_NOT_PCX},
      {"pcx max below min", "pcx_8.pcx", 0, {{4, U16(20)}}, IMG_NOT_PCX},
      {"pcx two planes", "pcx_8.pcx", 0, {{65, {2}}}, IMG_NOT_PCX},
      {"pcx data cut short", "pcx_24.pcx", 200, {}, IMG_NOT_PCX},
      {"pcx run that never ends", "pcx_1.pcx", 129, {{128, {0xFF}}}, IMG_NOT_PCX},
      // TGA
      {"tga cut in the header", "tga_24.tga", 10, {}, IMG_BAD_TGA},
      {"tga rows cut short", "tga_24.tga", 100, {}, IMG_BAD_TGA},
      {"tga huge size", "tga_24.tga", 0, {{12, U16(65535)}, {14, U16(65535)}}, IMG_BAD_TGA},
      {"tga zero width", "tga_24.tga", 0, {{12, U16(0)}}, IMG_BAD_TGA},
      {"tga id past the end", "tga_grey.tga", 110, {{0, {255}}}, IMG_BAD_TGA},
      {"tga colour map past the end", "tga_map.tga", 0, {{5, U16(65535)}}, IMG_BAD_TGA},
      {"tga interleaved", "tga_24.tga", 0, {{17, {0x40}}}, IMG_BAD_TGA},
      {"tga 12-bit pixels", "tga_24.tga", 0, {{16, {12}}}, IMG_BAD_TGA},
      {"tga run-length data cut short", "tga_24rle.tga", 60, {}, IMG_BAD_TGA},
      {"tga type 12 without footer", "tga_16.tga", 0, {{2, {12}}}, IMG_BAD_TGA},
      // TIFF (rgb_lzw_pred_strips.tif: strip offsets entry at 5096; rgb_lzw.tif: its
      // bits per sample at 11330)
      {"tiff strip offsets as rationals", "tiff/rgb_lzw_pred_strips.tif", 0,
       {{5098, U16(5)}, {5100, U32(3)}}, IMG_CORRUPT_DATA},
      {"tiff 24-bit lzw, first sample 1 bit", "tiff/rgb_lzw.tif", 0, {{11330, U16(1)}},
       IMG_UNSUPPORTED},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = codec_test::ReadBytes(codec_test::Fixture(c.fixture));
    ASSERT_FALSE(data.empty());
    // Patches go onto the whole fixture before the cut, so a case may patch a byte and then keep
    // the file only up to just after it.
    for (const Patch& p : c.patches) std::copy(p.bytes.begin(), p.bytes.end(), data.begin() + static_cast<long>(p.offset));
    if (c.keep) data.resize(c.keep);
    std::string name = c.fixture;
    // Every case reuses one scratch name and keeps only the fixture's extension:
    // "tiff/rgb_lzw.tif" becomes TV_TEST_TMPDIR + "/bad.tif".
    std::string path = std::string(TV_TEST_TMPDIR) + "/bad" + name.substr(name.rfind('.'));
    // The stream is a temporary, so the file is flushed and closed before the load on the next
    // lines.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    ImageDescriptor d;
    EXPECT_EQ(LoadImageFile(path.c_str(), &d), c.result);
    // img_free is called after a failed load too, so a descriptor left by a failure must be
    // freeable.
    img_free(&d);
    // The DIB route must fail on the same file, returning an empty result rather than a partial
    // picture.
    EXPECT_TRUE(LoadImageToDIB(path.c_str()).empty());
  }
}

// Tiny files whose headers claim huge pictures, built here field by field. Each claim
// is refused by the format's information reader, so that no pixel buffer is ever sized
// for it; the same file with a small claim passes that reader.
Bytes Be32(unsigned v) {
  // Big-endian, for the PNG chunk fields: Be32(16) gives {0, 0, 0, 16}.
  return {static_cast<BYTE>(v >> 24), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8),
          static_cast<BYTE>(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The compressed bytes are fixed whatever w and h are, so only the claimed size changes between
// the small and the huge file.
Bytes TinyGif(unsigned w, unsigned h) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  b = Cat({b, U16(w), U16(h), {0x80, 0, 0}, {0, 0, 0, 255, 255, 255}});  // two colours
  b = Cat({b, {0x2C}, U16(0), U16(0), U16(w), U16(h), {0}, {2}});        // image, code size 2
  // One data sub-block whose length byte is 10, an empty sub-block ending the data, then the
  // trailer byte 0x3B.
  return Cat({b, {10, 0x84, 0x8F, 0xA9, 0xCB, 0xED, 0x0F, 0xA3, 0x9C, 0xB4, 0x8B}, {0, 0x3B}});
}

Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  // The length counts only the data, while the CRC covers the type and the data together, as PNG
  // requires.
  return Cat({Be32(static_cast<unsigned>(data.size())), body, Be32(codec_test::Crc(body))});
}
Bytes TinyPng(unsigned w, unsigned h) {
  const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const Bytes zlibData = {0x78, 0x9C, 0x63, 0x60, 0x18, 0x05, 0x00, 0x00, 0x00, 0x41, 0x00, 0x01};
  return Cat({signature, PngChunk("IHDR", Cat({Be32(w), Be32(h), {8, 0, 0, 0, 0}})),
              PngChunk("IDAT", zlibData), PngChunk("IEND", {})});
}

// Builds a one-strip, one-directory little-endian TIFF of 8 + 2 + 8 * 12 + 4 + 16 = 126 bytes,
// whatever size it claims.
Bytes TinyTiff(unsigned w, unsigned h, unsigned compression) {
  // 8 + 2 + 8 * 12 + 4 = 110: the header, the entry count, eight 12-byte entries and the
  // next-directory offset. It is where the 16 trailing pixel bytes begin.
  const unsigned tags[][3] = {{256, 4, w},           {257, 4, h}, {258, 3, 8},
                              {259, 3, compression}, {262, 3, 1}, {273, 4, 8 + 2 + 8 * 12 + 4},
                              {278, 4, h},           {279, 4, 16}};
  Bytes b = {'I', 'I', 42, 0};
  b = Cat({b, U32(8), U16(8)});
  // Each entry is 12 bytes: tag, type, a count of 1, and the value held in the 4-byte slot itself.
  for (const auto& t : tags) b = Cat({b, U16(t[0]), U16(t[1]), U32(1), U32(t[2])});
  // A next-directory offset of 0 ends the chain.
  return Cat({b, U32(0), Bytes(16, 0x80)});
}

Bytes TinyJpeg(unsigned w, unsigned h) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  b.insert(b.end(), 64, 1);  // quantisation table 0
  // Height comes before width here, each big-endian, unlike the little-endian U16 fields of the
  // other formats.
  b = Cat({b,
           {0xFF, 0xC0, 0, 11, 8},
           {static_cast<BYTE>(h >> 8), static_cast<BYTE>(h)},
           {static_cast<BYTE>(w >> 8), static_cast<BYTE>(w)},
           {1, 1, 0x11, 0}});
  // The file comes to 7 + 64 + 13 + 20 = 104 bytes, whatever size it claims.
  b = Cat({b, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0}, Bytes(8, 0), {0xFF, 0xD9}});
  return b;
}

TEST(BadInput, TinyFilesClaimingHugePicturesAllocateNothing) {
  struct Case {
    const char* what;
    const char* ext;
    Bytes small, huge;
    int result;
  } cases[] = {
      {"gif above the pixel limit", ".gif", TinyGif(16, 16), TinyGif(32767, 21000), IMG_NOT_GIF},
      {"gif more than its codes can make", ".gif", TinyGif(16, 16), TinyGif(2000, 2000),
       IMG_NOT_GIF},
      {"png above the pixel limit", ".png", TinyPng(16, 16), TinyPng(32767, 21000), IMG_PNG_ERROR},
      {"png more than deflate can make", ".png", TinyPng(16, 16), TinyPng(10000, 10000),
       IMG_PNG_ERROR},
      {"tiff rows past the end", ".tif", TinyTiff(4, 4, 1), TinyTiff(30000, 20000, 1),
       IMG_NOT_TIFF},
      {"tiff lzw above the pixel limit", ".tif", TinyTiff(4, 4, 5), TinyTiff(30000, 20000, 5),
       IMG_NOT_TIFF},
      {"tiff lzw more than its codes can make", ".tif", TinyTiff(4, 4, 5), TinyTiff(8000, 8000, 5),
       IMG_NOT_TIFF},
      {"tiff packbits more than its runs can make", ".tif", TinyTiff(4, 4, 32773),
       TinyTiff(500, 500, 32773), IMG_NOT_TIFF},
      {"jpeg above the pixel limit", ".jpg", TinyJpeg(16, 16), TinyJpeg(32767, 21000),
       IMG_NOT_JPEG},
      {"jpeg more blocks than bits", ".jpg", TinyJpeg(16, 16), TinyJpeg(8000, 8000), IMG_NOT_JPEG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string(TV_TEST_TMPDIR) + "/claim" + c.ext;
    codec_test::WriteBytes(path, c.small);
    std::string text;
    // The small twin must pass the format's information reader, so the huge one can fail only on
    // its claimed size. On failure the file's length is printed.
    EXPECT_EQ(FindImageFormat(path.c_str())->describe(path.c_str(), &text), IMG_OK)
        << c.small.size();
    codec_test::WriteBytes(path, c.huge);
    // This bounds the generated files: the largest, TinyJpeg, is 104 bytes.
    EXPECT_LT(c.huge.size(), 150u);
    ImageDescriptor d;
    EXPECT_EQ(LoadImageFile(path.c_str(), &d), c.result);
    EXPECT_EQ(d.header, nullptr);  // not even the stand-in picture of a failed allocation
    img_free(&d);
  }
}

// The caller's limit on a decoded picture's bytes: a picture one byte above it is refused
// before any block is made (JPEG, PCX and TGA say "out of memory", the others give their
// format's code), one at the limit loads.
TEST(BadInput, PicturesAboveTheCallersLimitAreRefusedBeforeAllocating) {
  // It restores the default limit even when an ASSERT leaves the test early, so later tests never
  // run under a lowered limit.
  struct LimitGuard {
    ~LimitGuard() { img_set_max_image_bytes(IMG_DEFAULT_MAX_IMAGE_BYTES); }
  } guard;
  const struct {
    const char* fixture;
    int result;
  } cases[] = {
      {"bmp_24.bmp", IMG_NOT_BMP},       {"bmp_rle8.bmp", IMG_NOT_BMP},
      {"bmp_1.bmp", IMG_NOT_BMP},        {"pcx_24.pcx", IMG_NO_MEMORY},
      {"pcx_8.pcx", IMG_NO_MEMORY},      {"tga_24rle.tga", IMG_NO_MEMORY},
      {"tga_16.tga", IMG_NO_MEMORY},     {"gif/im_89a.gif", IMG_NOT_GIF},
      {"png/basn2c08.png", IMG_PNG_ERROR}, {"png/basn0g08.png", IMG_PNG_ERROR},
      {"jpeg/b420.jpg", IMG_NO_MEMORY},  {"tiff/pal4_none.tif", IMG_NOT_TIFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = codec_test::Fixture(c.fixture);
    // The previous case left the limit at its own `need`, so the default is set again before this
    // fixture is measured.
    img_set_max_image_bytes(IMG_DEFAULT_MAX_IMAGE_BYTES);
    ImageDescriptor d;
    ASSERT_EQ(LoadImageFile(path.c_str(), &d), IMG_OK);
    // The byte count of the decoded picture, computed from the header that the successful load
    // produced.
    const std::uint64_t need = img_dib_bytes(static_cast<std::uint64_t>(d.header->biWidth),
                                             static_cast<std::uint64_t>(d.header->biHeight),
                                             d.header->biBitCount);
    img_free(&d);
    // The first load must fail one byte short of the picture's size.
    img_set_max_image_bytes(need - 1);
    EXPECT_EQ(LoadImageFile(path.c_str(), &d), c.result);
    EXPECT_EQ(d.header, nullptr);  // not even the stand-in picture of a failed allocation
    img_free(&d);
    // The second load must succeed at exactly that size, so the check refuses only sizes above the
    // limit.
    img_set_max_image_bytes(need);
    EXPECT_EQ(LoadImageFile(path.c_str(), &d), IMG_OK);
    img_free(&d);
  }

  // Sparse run-length data is legal: 60 bytes may claim a 16384 x 16384 picture (256 MiB).
  // Held to 64 MiB it is refused; under the default it still loads as mostly index 0.
  Bytes rle = {'B', 'M'};
  auto put = [&rle](std::initializer_list<Bytes> parts) {
    for (const Bytes& p : parts) rle.insert(rle.end(), p.begin(), p.end());
  };
  // Data offset 14 + 40 + 4 * 2 = 62 covers the file header, the info header and a two-entry
  // palette. Then comes a three-pixel run of index 1 and the RLE end-of-bitmap escape, 66 bytes in
  // all.
  put({U32(0), U32(0), U32(14 + 40 + 4 * 2), U32(40), U32(16384), U32(16384), U16(1), U16(8),
       U32(1), U32(0), U32(0), U32(0), U32(2), U32(0), U32(0), U32(0x00FFFFFF),
       {3, 1, 0, 1}});
  const std::string path = std::string(TV_TEST_TMPDIR) + "/sparse.bmp";
  codec_test::WriteBytes(path, rle);
  EXPECT_LE(rle.size(), 70u);
  // 64u << 20 = 67,108,864 bytes, a quarter of the 268,435,456 that 16384 x 16384 at 8 bits needs.
  img_set_max_image_bytes(64u << 20);
  ImageDescriptor d;
  EXPECT_EQ(LoadImageFile(path.c_str(), &d), IMG_NOT_BMP);
  EXPECT_EQ(d.header, nullptr);
  img_free(&d);
  // 8192 x 8193 bytes of pixel rows is 67,117,056, one 8192-byte row above the 64 MiB limit, while
  // 8192 x 8192 would sit exactly at it.
  EXPECT_EQ(img_alloc(&d, 8192, 8193, 8), IMG_NO_MEMORY);  // the block itself is held to it
  EXPECT_EQ(d.header, nullptr);
}

TEST(BadInput, MissingAndEmptyFiles) {
  // Every extension must give IMG_OPEN_FAILED when the file is missing, but an empty file is only
  // required to give some negative code, since that code differs by format.
  for (const char* ext : {".bmp", ".pcx", ".tga", ".bif"}) {
    SCOPED_TRACE(ext);
    std::string missing = std::string(TV_TEST_TMPDIR) + "/missing" + ext;
    ImageDescriptor d;
    EXPECT_EQ(LoadImageFile(missing.c_str(), &d), IMG_OPEN_FAILED);
    img_free(&d);
    std::string empty = std::string(TV_TEST_TMPDIR) + "/empty" + ext;
    // The temporary stream creates a zero-byte file, or cuts an existing one to zero.
    std::ofstream(empty, std::ios::binary).close();
    int r = LoadImageFile(empty.c_str(), &d);
    EXPECT_LT(r, 0);
    img_free(&d);
  }
}

}  // namespace

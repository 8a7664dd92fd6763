/*
 * Writes a RIFF AVI file holding one video stream of 24-bit frames, stored raw or passed through
 * an optional encoder. Open writes the whole fixed-size header at once, with zeros where counts
 * and sizes are not yet known. AddFrame appends each frame as a chunk inside the movi list and
 * keeps its offset and size in memory. Close appends the idx1 index built from those records, then
 * seeks back to fill in the RIFF size, frame counts, buffer sizes and movi size. Every write goes
 * through Put, which latches failed_ so one failed write stops all later ones and makes Close
 * abandon the file.
 */
#include "platform/AviWriter.h"

#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

namespace plat {
namespace {

// Layout of the header part, all sizes fixed: RIFF(12) LIST hdrl(12) avih(8+56)
// LIST strl(12) strh(8+56) strf(8+40) strn(8+10) LIST movi(12).
constexpr long kRiffSize = 4;
// Offsets of fields patched at close. avih data starts at 32, so total frames (fifth field) is at
// 48 and suggested buffer size (eighth field) is at 60. strh data starts at 108, so length is at
// 140 and its buffer size is at 144.
constexpr long kAvihTotalFrames = 12 + 12 + 8 + 16;
constexpr long kAvihBuffer = 12 + 12 + 8 + 28;
constexpr long kStrhLength = 12 + 12 + 64 + 12 + 8 + 32;
constexpr long kStrhBuffer = kStrhLength + 4;
// Sums to 242. The movi list's size field sits 8 bytes before the end, at 234.
constexpr long kHeaderBytes = 12 + 12 + 64 + 12 + 64 + 48 + 18 + 12;
// Index flag for a key frame; every frame is indexed with it.
constexpr std::uint32_t kKeyFrame = 0x10;
// avih flag telling readers that the file ends with an idx1 index.
constexpr std::uint32_t kHasIndex = 0x10;

void Fourcc(std::vector<BYTE>& b, const char* f) { b.insert(b.end(), f, f + 4); }
void U32(std::vector<BYTE>& b, std::uint32_t v) {
  BYTE q[4];
  le::PutU32(q, v);
  b.insert(b.end(), q, q + 4);
}
void U16(std::vector<BYTE>& b, std::uint16_t v) {
  BYTE q[2];
  le::PutU16(q, v);
  b.insert(b.end(), q, q + 2);
}

}  // namespace

AviWriter::~AviWriter() { Close(); }

// Once failed_ is set, every later write is refused, so a chain of Put calls stops at the first
// short write.
bool AviWriter::Put(const void* p, std::size_t n) {
  if (!f_.IsOpen() || failed_) return false;
  if (n > 0 && f_.Write(p, n) != n) failed_ = true;
  return !failed_;
}

bool AviWriter::PutU32(std::uint32_t v) {
  BYTE q[4];
  le::PutU32(q, v);
  return Put(q, 4);
}

bool AviWriter::Open(const std::string& path, int width, int height, int rate, int expectedFrames,
                     const AviCompressor* compressor) {
  // Finishes any file still open before the members are reused.
  Close();
  if (width <= 0 || height <= 0 || rate <= 0) return false;
  compressed_ = compressor && compressor->encode;
  compressor_ = compressed_ ? *compressor : AviCompressor{};
  if (!f_.Open(path, "wb")) return false;
  width_ = width;
  height_ = height;
  rate_ = rate;
  // Rows are padded to a multiple of 4 bytes. For example, width 10 gives 30 bytes, rounded up to
  // 32, so height 5 gives 160 bytes.
  frameBytes_ = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4 * height;
  failed_ = false;
  index_.clear();
  // Seeds the suggested buffer size. For encoded frames it grows to the largest frame that
  // AddFrame writes.
  largest_ = compressed_ ? 0 : static_cast<std::uint32_t>(frameBytes_);

  std::vector<BYTE> h;
  Fourcc(h, "RIFF");
  U32(h, 0);  // completed at close
  Fourcc(h, "AVI ");
  Fourcc(h, "LIST");
  U32(h, 4 + 64 + 12 + 64 + 48 + 18);
  Fourcc(h, "hdrl");
  Fourcc(h, "avih");
  U32(h, 56);
  // Integer division, so rate 30 gives 33333.
  U32(h, static_cast<std::uint32_t>(1000000 / rate));  // microseconds per frame
  U32(h, static_cast<std::uint32_t>(frameBytes_ * rate));
  U32(h, 0);          // padding granularity
  U32(h, kHasIndex);  // flags
  U32(h, 0);          // total frames, completed at close
  U32(h, 0);          // initial frames
  U32(h, 1);          // streams
  U32(h, static_cast<std::uint32_t>(frameBytes_));
  U32(h, static_cast<std::uint32_t>(width));
  U32(h, static_cast<std::uint32_t>(height));
  for (int i = 0; i < 4; ++i) U32(h, 0);
  Fourcc(h, "LIST");
  U32(h, 4 + 64 + 48 + 18);
  Fourcc(h, "strl");
  Fourcc(h, "strh");
  U32(h, 56);
  Fourcc(h, "vids");
  h.insert(h.end(), compressor_.handler, compressor_.handler + 4);
  U32(h, 0);  // flags
  U16(h, 0);  // priority
  U16(h, 0);  // language
  U32(h, 0);  // initial frames
  U32(h, 1);  // scale
  U32(h, static_cast<std::uint32_t>(rate));
  U32(h, 0);                                                                    // start
  U32(h, static_cast<std::uint32_t>(expectedFrames > 0 ? expectedFrames : 0));  // length
  U32(h, static_cast<std::uint32_t>(frameBytes_));
  U32(h, static_cast<std::uint32_t>(compressor_.quality));  // -1: the default
  U32(h, 0);            // sample size
  U16(h, 0);
  U16(h, 0);
  U16(h, static_cast<std::uint16_t>(width));
  U16(h, static_cast<std::uint16_t>(height));
  Fourcc(h, "strf");
  U32(h, 40);
  BITMAPINFOHEADER bi;
  bi.biWidth = width;
  bi.biHeight = height;
  bi.biBitCount = 24;
  if (compressed_) {
    // The frames' compression code is the handler, and the picture they decode to has
    // rows of 3 bytes a pixel without padding.
    bi.biCompression = le::GetU32(reinterpret_cast<const BYTE*>(compressor_.handler));
    bi.biSizeImage = static_cast<DWORD>(3ull * width * height);
  } else {
    bi.biSizeImage = static_cast<DWORD>(frameBytes_);
  }
  BYTE bib[40];
  WriteInfoHeader(bi, bib);
  h.insert(h.end(), bib, bib + 40);
  Fourcc(h, "strn");
  U32(h, 9);
  const char name[10] = "Video #1";  // nine bytes and one pad byte
  h.insert(h.end(), name, name + 10);
  Fourcc(h, "LIST");
  U32(h, 4);  // completed at close
  Fourcc(h, "movi");
  static_assert(kHeaderBytes == 12 + 12 + 64 + 12 + 64 + 48 + 18 + 12);
  // Offset of the movi list's size field. Index offsets and that size are both counted from the
  // movi tag 4 bytes later, at 238.
  moviStart_ = kHeaderBytes - 8;
  size_ = h.size();
  if (!Put(h.data(), h.size())) {
    f_.Abandon();
    return false;
  }
  return true;
}

bool AviWriter::AddFrame(const BYTE* rows) {
  if (!f_.IsOpen() || failed_ || !rows) return false;
  const BYTE* data = rows;
  std::size_t bytes = frameBytes_;
  if (compressed_) {
    packed_.clear();
    // A failed or empty encode returns false without setting failed_, so later frames can still be
    // added.
    if (!compressor_.encode(rows, &packed_) || packed_.empty()) return false;
    data = packed_.data();
    bytes = packed_.size();
  }
  // RIFF chunks start on even offsets, so odd-sized data gets one pad byte that the chunk's size
  // field does not count.
  const std::size_t pad = bytes & 1;
  // The frame, the index entry it adds and the index's own header must still fit.
  const std::uint64_t after = size_ + 8 + bytes + pad + 8 + 16ull * (index_.size() + 1);
  // Refusing here writes nothing, so the file can still be closed with the frames it already has.
  if (after > limit_) return false;
  // The first frame, written right after the header, gets offset 242 - 238 = 4.
  const std::uint32_t offset = static_cast<std::uint32_t>(size_ - (moviStart_ + 4));
  const BYTE zero = 0;
  if (!Put(compressed_ ? "00dc" : "00db", 4) || !PutU32(static_cast<std::uint32_t>(bytes)) ||
      !Put(data, bytes) || (pad && !Put(&zero, 1)))
    return false;
  index_.push_back({offset, static_cast<std::uint32_t>(bytes)});
  size_ += 8 + bytes + pad;
  if (bytes > largest_) largest_ = static_cast<std::uint32_t>(bytes);
  return true;
}

bool AviWriter::Close() {
  // A writer that is not open, or is already closed, counts as success, so the destructor's call
  // does nothing more.
  if (!f_.IsOpen()) return true;
  bool ok = !failed_;
  if (ok) {
    // Taken before the index is appended, so it covers only the movi tag and the frame chunks.
    const std::uint32_t moviSize = static_cast<std::uint32_t>(size_ - (moviStart_ + 4));
    ok = Put("idx1", 4) && PutU32(static_cast<std::uint32_t>(16 * index_.size()));
    for (const Entry& e : index_) {
      if (!ok) break;
      ok = Put(compressed_ ? "00dc" : "00db", 4) && PutU32(kKeyFrame) && PutU32(e.offset) &&
           PutU32(e.size);
    }
    size_ += 8 + 16 * index_.size();
    // Each patch is skipped once ok is false. Patches run after the index is written and overwrite
    // the header's placeholders in place.
    auto patch = [&](long at, std::uint32_t v) {
      return ok && f_.Seek(at, SEEK_SET) && PutU32(v);
    };
    // The RIFF size leaves out its own 8-byte tag and size field.
    ok = patch(kRiffSize, static_cast<std::uint32_t>(size_ - 8)) &&
         patch(kAvihTotalFrames, static_cast<std::uint32_t>(index_.size())) &&
         patch(kStrhLength, static_cast<std::uint32_t>(index_.size())) &&
         patch(kAvihBuffer, largest_) && patch(kStrhBuffer, largest_) &&
         patch(moviStart_, moviSize);
  }
  if (!ok) {
    f_.Abandon();
    return false;
  }
  return f_.Commit();
}

}  // namespace plat

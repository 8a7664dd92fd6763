// JPEG entropy coding: Huffman code tables, the buffered bit reader and writer,
// sequential and progressive decoding into coefficient blocks, sequential and
// progressive encoding with tables optimised for the image.
#include <algorithm>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <new>

#include "imagefiles/jpeg_internal.h"

// zigzag[k] is the natural, row-major index of the k-th coefficient in zigzag order. The
// quantisation parser and every block coder index through it.
const std::uint8_t zigzag[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The typical tables of the JPEG standard (Annex K.3); bits[0] is unused.
const std::uint8_t jpeg_std_dc_luminance_bits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t jpeg_std_dc_luminance_values[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t jpeg_std_dc_chrominance_bits[17] = {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::uint8_t jpeg_std_dc_chrominance_values[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t jpeg_std_ac_luminance_bits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const std::uint8_t jpeg_std_ac_luminance_values[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const std::uint8_t jpeg_std_ac_chrominance_bits[17] = {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const std::uint8_t jpeg_std_ac_chrominance_values[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

namespace {

// clz of zero is undefined, so zero is handled apart: BitLength(5) is 3 and BitLength(0) is 0.
inline int BitLength(unsigned v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

// Sign extension of an s-bit magnitude category value (F.2.2.1).
inline int Extend(unsigned v, int s) {
  // For s = 3, v = 2 is below 4 and gives 2 - 8 + 1 = -5, while v = 5 stays 5.
  return v < (1u << (s - 1)) ? static_cast<int>(v) - (1 << s) + 1 : static_cast<int>(v);
}

// Appends bytes of entropy-coded data to the accumulator until it holds more than 56
// bits. A 0xFF 0x00 pair yields 0xFF; any other 0xFF starts a marker, which ends the
// data: from there on zero bits are fed and counted.
__attribute__((noinline)) void FillBitsSlowly(JpegCodec& c) {
  while (c.bits <= 56) {
    if (!c.dataEnded) {
      // Two bytes are needed to tell a stuffed 0xFF 0x00 from a marker. When fewer remain, a last
      // byte other than 0xFF is still taken.
      if (c.count - c.index < 2 && !jpeg_ensure_bytes(c, 2)) {
        // One byte or none left in the file.
        if (c.index < c.count && c.buffer[c.index] != 0xFF) {
          c.acc = (c.acc << 8) | c.buffer[c.index++];
          c.bits += 8;
          continue;
        }
        c.dataEnded = true;
        continue;
      }
      const std::uint8_t b = c.buffer[c.index];
      if (b != 0xFF) {
        ++c.index;
      } else if (c.buffer[c.index + 1] == 0x00) {
        c.index += 2;
      } else {
        c.dataEnded = true;
        continue;
      }
      c.acc = (c.acc << 8) | b;
      c.bits += 8;
    } else {
      // padBits counts the zero bits fed after the end of the data, so jpeg_check_data can tell
      // whether any were consumed.
      c.acc <<= 8;
      c.bits += 8;
      c.padBits += 8;
    }
  }
}

// The same as FillBitsSlowly, whole bytes at once while the next eight bytes of the
// buffer hold no 0xFF (no stuffed byte, no marker).
inline void FillBits(JpegCodec& c) {
  // The fast path needs eight unread bytes in the buffer and data that has not ended.
  if (!c.dataEnded && c.count - c.index >= 8) {
    std::uint64_t w;
    std::memcpy(&w, c.buffer + c.index, 8);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    // The usual zero-byte test applied to ~w finds any 0xFF byte of w.
    if ((((~w) - kOnes) & w & kHighs) == 0) {
      // A byte of 0xFF is the only one whose complement is zero.
      const int n = (64 - c.bits) >> 3;  // FillBitsSlowly's count: up to more than 56 bits
      std::uint64_t bytes;               // the first n bytes in file order
      if constexpr (std::endian::native == std::endian::little)
        bytes = __builtin_bswap64(w);
      else
        bytes = w;
      bytes >>= 64 - 8 * n;
      // The shift is split in two because with no bits held n is 8, and shifting a 64-bit value by
      // 64 is undefined.
      c.acc = ((c.acc << (8 * n - 1)) << 1) | bytes;
      c.bits += 8 * n;
      c.index += static_cast<std::size_t>(n);
      return;
    }
  }
  FillBitsSlowly(c);
}

// Needs at least n bits held, with n from 1 to 31, so that both shifts are defined.
inline unsigned PeekBits(const JpegCodec& c, int n) {
  return static_cast<unsigned>(c.acc >> (c.bits - n)) & ((1u << n) - 1);
}

// Sequential and first-scan blocks read a symbol and its value bits from at least 32
// held bits, so a refill is needed at most once per symbol.
inline int DecodeSymbolFast(JpegCodec& c, const JpegHuffTable& t) {
  // The 8-bit table resolves codes up to 8 bits long. A longer code is found by growing l until
  // the code no longer exceeds maxcode[l]. Running past 16 bits means the code is not in the table
  // and gives -62.
  if (c.bits < 32) FillBits(c);
  const unsigned look = PeekBits(c, 8);
  const int len = t.lookLength[look];
  if (len) {
    c.bits -= len;
    return t.lookSymbol[look];
  }
  int l = 9;
  std::int32_t code = static_cast<std::int32_t>(PeekBits(c, 9));
  while (code > t.maxcode[l]) {
    ++l;
    if (l > 16) jpeg_fail(-62);
    code = static_cast<std::int32_t>(PeekBits(c, l));
  }
  c.bits -= l;
  // The mask keeps the index inside huffval even for a corrupt code.
  return t.huffval[(t.valptr[l] + code - t.mincode[l]) & 0xFF];
}

inline unsigned TakeBits(JpegCodec& c, int n) {
  const unsigned v = PeekBits(c, n);
  c.bits -= n;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Tables

void jpeg_alloc_huffman(JpegCodec& c) {
  // Idempotent: the eight tables are made once, 0 to 3 for DC and 4 to 7 for AC, and later calls
  // keep their contents.
  if (c.huffStore) return;
  c.huffStore.reset(new JpegHuffTable[8]());
  for (int i = 0; i < 4; ++i) {
    c.dcTable[i] = &c.huffStore[i];
    c.acTable[i] = &c.huffStore[4 + i];
  }
}

JpegHuffTable& jpeg_huff_slot(JpegCodec& c, bool isDC, int index) {
  jpeg_alloc_huffman(c);
  return isDC ? *c.dcTable[index] : *c.acTable[index];
}

// Builds canonical codes from bits[1..16]: with counts of 0, 2 and 1 for lengths 1 to 3, the codes
// are 00, 01 and 100. Decoding needs the per-length ranges and the lookahead tables, encoding the
// code and size of each symbol. False means more than 256 codes or counts that no prefix code can
// hold.
bool jpeg_derive_huffman(JpegHuffTable& t, bool forDecoding) {
  std::uint8_t huffsize[257];
  std::uint16_t huffcode[257];
  int p = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 0; i < t.bits[l]; ++i) {
      if (p >= 256) return false;
      huffsize[p++] = static_cast<std::uint8_t>(l);
    }
  huffsize[p] = 0;
  const int total = p;
  // Canonical codes: consecutive within a length, doubled per length step.
  std::uint32_t code = 0;
  int si = total ? huffsize[0] : 0;
  p = 0;
  while (p < total) {
    while (p < total && huffsize[p] == si) huffcode[p++] = static_cast<std::uint16_t>(code++);
    // If code passes 1 << si, the codes no longer fit in si bits: three codes of length 1 reach 3,
    // which is above 2.
    if (code > (1u << si)) return false;
    code <<= 1;
    ++si;
  }
  // For encoding, code[] and size[] are indexed by symbol value. A symbol that the table lacks
  // keeps size 0.
  if (!forDecoding) {
    std::memset(t.size, 0, sizeof t.size);
    std::memset(t.code, 0, sizeof t.code);
    for (p = 0; p < total; ++p) {
      t.code[t.huffval[p]] = huffcode[p];
      t.size[t.huffval[p]] = huffsize[p];
    }
    return true;
  }
  p = 0;
  // valptr[l] is the first huffval index of length l. An empty length gets maxcode -1, so no code
  // stops there.
  for (int l = 1; l <= 16; ++l) {
    if (t.bits[l]) {
      t.valptr[l] = static_cast<std::uint16_t>(p);
      t.mincode[l] = huffcode[p];
      p += t.bits[l];
      t.maxcode[l] = huffcode[p - 1];
    } else {
      t.valptr[l] = 0;
      t.mincode[l] = 0;
      t.maxcode[l] = -1;
    }
  }
  // A sentinel that any code is below.
  t.maxcode[17] = 0xFFFFF;
  std::memset(t.lookLength, 0, sizeof t.lookLength);
  std::memset(t.lookSymbol, 0, sizeof t.lookSymbol);
  p = 0;
  // A code of length l fills 2^(8-l) lookahead entries: the 3-bit code 101 fills entries 160 to
  // 191.
  for (int l = 1; l <= 8; ++l)
    for (int i = 0; i < t.bits[l]; ++i, ++p) {
      int look = huffcode[p] << (8 - l);
      for (int n = 1 << (8 - l); n > 0; --n, ++look) {
        t.lookLength[look] = static_cast<std::uint16_t>(l);
        t.lookSymbol[look] = t.huffval[p];
      }
    }
  // fastAc resolves, in one lookup of kJpegFastAcBits bits, a short AC code together with its
  // value bits. The value is stored in the upper 16 bits, the run at bit 8, the code length at bit
  // 4 and the total length in the low nibble. Zero means use the slow path.
  std::memset(t.fastAc, 0, sizeof t.fastAc);
  constexpr int kFast = kJpegFastAcBits;
  for (int look = 0; look < (1 << kFast); ++look) {
    const int l = t.lookLength[look >> (kFast - 8)];
    if (l == 0) continue;
    const int rs = t.lookSymbol[look >> (kFast - 8)];
    const int r = rs >> 4, s = rs & 15;
    // EOB and ZRL (s == 0) and codes whose value bits would not fit in the lookahead stay on the
    // slow path.
    if (s == 0 || l + s > kFast) continue;
    const unsigned v = static_cast<unsigned>(look >> (kFast - l - s)) & ((1u << s) - 1);
    t.fastAc[look] = static_cast<std::int32_t>(static_cast<std::uint32_t>(Extend(v, s)) << 16) |
                     r << 8 | l << 4 | (l + s);
  }
  t.derived = true;
  return true;
}

// ---------------------------------------------------------------------------------
// Input buffer

bool jpeg_fill_buffer(JpegCodec& c) {
  // Unread bytes move to the front, and fileOffset keeps the file position of buffer[0].
  if (c.index > 0) {
    const std::size_t keep = c.count - c.index;
    std::memmove(c.buffer, c.buffer + c.index, keep);
    c.fileOffset += static_cast<long long>(c.index);
    c.index = 0;
    c.count = keep;
  }
  // True when unread bytes remain. A full buffer or a known end reads nothing more.
  if (c.endOfFile || c.count == static_cast<std::size_t>(kJpegBufferSize)) return c.count > c.index;
  std::uint32_t done = 0;
  if (!c.stream->Read(c.buffer + c.count, static_cast<std::uint32_t>(kJpegBufferSize - c.count), &done))
    jpeg_fail(-62);
  // A read of zero bytes marks the end of the file.
  if (done == 0) c.endOfFile = true;
  c.count += done;
  return c.count > c.index;
}

bool jpeg_ensure_bytes(JpegCodec& c, std::size_t n) {
  // False when the file ends first or when n exceeds what the buffer can hold.
  while (c.count - c.index < n) {
    const std::size_t before = c.count - c.index;
    if (c.endOfFile) return false;
    jpeg_fill_buffer(c);
    // No progress: the file has ended, or n is more than the buffer holds.
    if (c.count - c.index == before && (c.endOfFile || c.count == static_cast<std::size_t>(kJpegBufferSize)))
      return false;
  }
  return true;
}

// Returns -1 at the end of the file.
int jpeg_read_byte(JpegCodec& c) {
  if (c.index >= c.count && !jpeg_fill_buffer(c)) return -1;
  return c.buffer[c.index++];
}

// ---------------------------------------------------------------------------------
// Sequential decoding

void jpeg_reset_bits(JpegCodec& c) {
  c.acc = 0;
  c.bits = 0;
  c.padBits = 0;
  c.dataEnded = false;
}

// n == 0 returns 0 without touching the reader, since PeekBits needs n of at least 1.
unsigned jpeg_get_bits(JpegCodec& c, int n) {
  if (n == 0) return 0;
  if (c.bits < n) FillBits(c);
  return TakeBits(c, n);
}

// Bits held include padBits zeros at the low end. Holding fewer than that means some zeros fed
// after the end were decoded as data, which gives -62.
void jpeg_check_data(JpegCodec& c) {
  if (c.bits < c.padBits) jpeg_fail(-62);
}

// Returns the zigzag position of the last non-zero coefficient, or 0 when only DC is set.
// DecodeBlockInto passes it on to jpeg_dequantize_idct.
int jpeg_decode_block(JpegCodec& c, std::int16_t* coef, JpegComponent& k) {
  std::memset(coef, 0, 64 * sizeof(std::int16_t));
  // The bit reader's state in locals (registers) for the block; back in the codec around
  // each refill and when the block ends or fails. The steps are DecodeSymbolFast's,
  // PeekBits' and TakeBits'.
  std::uint64_t acc = c.acc;
  int bits = c.bits;
  auto store = [&] {
    c.acc = acc;
    c.bits = bits;
  };
  auto fill = [&] {
    if (bits < 32) {
      store();
      FillBits(c);
      acc = c.acc;
      bits = c.bits;
    }
  };
  auto peek = [&](int n) { return static_cast<unsigned>(acc >> (bits - n)) & ((1u << n) - 1); };
  auto take = [&](int n) {
    const unsigned v = peek(n);
    bits -= n;
    return v;
  };
  auto symbol = [&](const JpegHuffTable& t) -> int {
    fill();
    const unsigned look = peek(8);
    const int len = t.lookLength[look];
    if (len) {
      bits -= len;
      return t.lookSymbol[look];
    }
    int l = 9;
    std::int32_t code = static_cast<std::int32_t>(peek(9));
    while (code > t.maxcode[l]) {
      ++l;
      if (l > 16) {
        store();
        jpeg_fail(-62);
      }
      code = static_cast<std::int32_t>(peek(l));
    }
    bits -= l;
    return t.huffval[(t.valptr[l] + code - t.mincode[l]) & 0xFF];
  };
  int s = symbol(*k.dc);
  if (s) {
    // A DC category above 15 is refused. store() saves the reader before jpeg_fail throws.
    if (s > 15) {
      store();
      jpeg_fail(-62);
    }
    // k.lastDc carries the DC prediction from block to block until a restart or a new scan clears
    // it.
    k.lastDc = static_cast<std::int16_t>(k.lastDc + Extend(take(s), s));
  }
  coef[0] = static_cast<std::int16_t>(k.lastDc);
  const JpegHuffTable& ac = *k.ac;
  int last = 0;
  for (int pos = 1; pos < 64;) {
    fill();
    const std::int32_t f = ac.fastAc[peek(kJpegFastAcBits)];
    if (f != 0) {
      // A short code with its value bits: the same steps as below in one lookup.
      pos += (f >> 8) & 15;
      // A run past position 63 ends the block, and only the code's own length is taken from the
      // reader.
      if (pos > 63) {
        bits -= (f >> 4) & 15;
        break;
      }
      bits -= f & 15;
      coef[zigzag[pos]] = static_cast<std::int16_t>(f >> 16);
      last = pos;
      ++pos;
      continue;
    }
    const int rs = symbol(ac);
    const int r = rs >> 4;
    s = rs & 15;
    // s == 0 is EOB (r < 15), which ends the block, or ZRL (r == 15), which skips 16 zeros.
    if (s == 0) {
      if (r != 15) break;
      pos += 16;
      continue;
    }
    pos += r;
    if (pos > 63) break;
    coef[zigzag[pos]] = static_cast<std::int16_t>(Extend(take(s), s));
    last = pos;
    ++pos;
  }
  store();
  return last;
}

// Resynchronises at a restart marker: bytes are skipped up to the next marker, stuffed 0xFF 0x00
// pairs are passed over and fill 0xFF bytes absorbed. DC predictions, the EOB run and the restart
// count then start afresh.
void jpeg_restart(JpegCodec& c) {
  // Whatever the bit reader holds is padding before the marker.
  jpeg_reset_bits(c);
  while (jpeg_ensure_bytes(c, 1)) {
    if (c.buffer[c.index] != 0xFF) {
      ++c.index;
      continue;
    }
    while (jpeg_ensure_bytes(c, 2) && c.buffer[c.index + 1] == 0xFF) ++c.index;
    if (!jpeg_ensure_bytes(c, 2)) break;
    const std::uint8_t m = c.buffer[c.index + 1];
    if (m == 0x00) {
      c.index += 2;
      continue;
    }
    // A restart marker is consumed; any other marker stays and ends the data.
    if (m >= 0xD0 && m <= 0xD7) c.index += 2;
    break;
  }
  for (int i = 0; i < c.components; ++i) c.comp[i].lastDc = 0;
  c.eobRun = 0;
  c.restartsLeft = c.restartInterval;
}

// Sequential scans need only 1 to components selectors. Progressive DC scans need Ss = Se = 0. AC
// scans need one component and Ss <= Se <= 63. A refinement needs Al = Ah - 1, as with Ah 2 and Al
// 1, and Al may not exceed 13.
int jpeg_check_scan(const JpegCodec& c, const JpegScan& scan, bool progressive) {
  if (scan.count < 1 || scan.count > c.components) return -43;
  if (!progressive) return 0;
  if (scan.ss == 0) {
    if (scan.se != 0) return -43;
  } else {
    if (scan.se < scan.ss || scan.se > 63 || scan.count != 1) return -43;
  }
  if (scan.ah != 0 && scan.al != scan.ah - 1) return -43;
  if (scan.al > 13) return -43;
  return 0;
}

int jpeg_load_scan_tables(JpegCodec& c, const JpegScan& scan, bool progressive) {
  jpeg_alloc_huffman(c);
  // DC refinement scans read raw bits, and DC scans use no AC table, so only the tables a scan
  // will decode with are checked and derived.
  const bool needDC = !progressive || (scan.ss == 0 && scan.ah == 0);
  const bool needAC = !progressive || scan.ss > 0;
  for (int i = 0; i < scan.count; ++i) {
    JpegComponent& k = c.comp[scan.comp[i]];
    if (k.dcIndex > 3 || k.acIndex > 3) return -43;
    if (needDC) {
      JpegHuffTable& t = *c.dcTable[k.dcIndex];
      // A scan may not use a table the file never defined; DC categories stop at 15.
      if (!t.defined) return -43;
      for (int v = 0; v < t.valueCount; ++v)
        if (t.huffval[v] > 15) return -43;
      if (!t.derived && !jpeg_derive_huffman(t, true)) return -43;
      k.dc = &t;
    }
    if (needAC) {
      JpegHuffTable& t = *c.acTable[k.acIndex];
      if (!t.defined) return -43;
      if (!t.derived && !jpeg_derive_huffman(t, true)) return -43;
      k.ac = &t;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------
// Multi-scan decoding

namespace {

// Blocks of a component are stored row by row, coefStride blocks per row, 64 coefficients each.
inline std::int16_t* BlockAt(const JpegComponent& k, int bx, int by) {
  return k.coef + (static_cast<std::size_t>(by) * k.coefStride + bx) * 64;
}

// Calls `block`(component, coefficients) for every block of the scan in the order the
// standard gives it: one component's blocks in raster order, or interleaved MCUs.
// Restart markers are honoured between MCUs. Returns false when the data ended early.
template <typename BlockFn>
bool ForEachScanBlock(JpegCodec& c, const JpegScan& scan, BlockFn&& block, bool decoding) {
  // Restart handling runs only when decoding, once before each MCU or, in a one-component scan,
  // before each block.
  auto before = [&]() {
    if (decoding && c.restartInterval) {
      if (c.restartsLeft == 0) jpeg_restart(c);
      --c.restartsLeft;
    }
  };
  // A one-component scan is not interleaved: it covers that component's own blockRows by
  // blocksPerRow grid.
  if (scan.count == 1) {
    JpegComponent& k = c.comp[scan.comp[0]];
    for (int by = 0; by < k.blockRows; ++by)
      for (int bx = 0; bx < k.blocksPerRow; ++bx) {
        before();
        block(k, BlockAt(k, bx, by));
        // The data-end check runs after each unit, so decoding stops at the first block that used
        // padding.
        if (decoding && c.bits < c.padBits) return false;
      }
    return true;
  }
  for (int my = 0; my < c.mcuRows; ++my)
    for (int mx = 0; mx < c.mcusPerRow; ++mx) {
      before();
      for (int i = 0; i < scan.count; ++i) {
        JpegComponent& k = c.comp[scan.comp[i]];
        for (int v = 0; v < k.v; ++v)
          for (int h = 0; h < k.h; ++h) block(k, BlockAt(k, mx * k.h + h, my * k.v + v));
      }
      if (decoding && c.bits < c.padBits) return false;
    }
  return true;
}

// The DC value is kept scaled by 2^Al, ready for the refinement bits.
void DecodeDcFirst(JpegCodec& c, JpegComponent& k, std::int16_t* coef, int al) {
  const int s = DecodeSymbolFast(c, *k.dc);
  if (s) k.lastDc = static_cast<std::int16_t>(k.lastDc + Extend(TakeBits(c, s), s));
  coef[0] = static_cast<std::int16_t>(k.lastDc * (1 << al));
}

// Each DC refinement scan adds one bit at position Al.
void DecodeDcRefine(JpegCodec& c, std::int16_t* coef, int al) {
  if (jpeg_get_bits(c, 1)) coef[0] = static_cast<std::int16_t>(coef[0] | (1 << al));
}

// A pending EOB run covers this block entirely, since its AC band stays zero.
void DecodeAcFirst(JpegCodec& c, JpegComponent& k, std::int16_t* coef, const JpegScan& scan) {
  if (c.eobRun > 0) {
    --c.eobRun;
    return;
  }
  const JpegHuffTable& t = *k.ac;
  for (int pos = scan.ss; pos <= scan.se; ++pos) {
    const int rs = DecodeSymbolFast(c, t);
    const int r = rs >> 4;
    const int s = rs & 15;
    if (s) {
      pos += r;
      if (pos > 63) break;
      coef[zigzag[pos]] = static_cast<std::int16_t>(Extend(TakeBits(c, s), s) * (1 << scan.al));
    } else if (r == 15) {
      pos += 15;
    } else {
      // An EOB run is 2^r plus r extra bits and counts this block: r = 2 with extra bits 3 gives
      // 7, so six more blocks are skipped.
      c.eobRun = 1 << r;
      if (r) c.eobRun += static_cast<int>(TakeBits(c, r));
      --c.eobRun;
      break;
    }
  }
}

// Successive approximation of AC coefficients (G.1.2.3): newly significant
// coefficients get +-2^Al, those already non-zero one correction bit each.
void DecodeAcRefine(JpegCodec& c, JpegComponent& k, std::int16_t* coef, const JpegScan& scan) {
  // p1 is the size of one refinement step: Al = 1 gives +2 or -2.
  const int p1 = 1 << scan.al;
  const int m1 = -p1;
  int pos = scan.ss;
  auto refine = [&](std::int16_t& v) {
    // A correction bit adds one step away from zero, unless that bit of v is already set.
    if (jpeg_get_bits(c, 1) && (v & p1) == 0) v = static_cast<std::int16_t>(v + (v >= 0 ? p1 : m1));
  };
  if (c.eobRun == 0) {
    const JpegHuffTable& t = *k.ac;
    for (; pos <= scan.se; ++pos) {
      const int rs = DecodeSymbolFast(c, t);
      int r = rs >> 4;
      int s = rs & 15;
      if (s) {
        // Only magnitude 1 can become significant in a refinement scan.
        s = TakeBits(c, 1) ? p1 : m1;
      } else if (r != 15) {
        // Here the run counts this block without the - 1. The loop below refines the rest of the
        // band, then removes this block from the run.
        c.eobRun = 1 << r;
        if (r) c.eobRun += static_cast<int>(TakeBits(c, r));
        break;
      }
      // Skip r zero coefficients, refining the non-zero ones passed on the way.
      for (; pos <= scan.se; ++pos) {
        std::int16_t& v = coef[zigzag[pos]];
        if (v != 0) {
          refine(v);
        } else {
          if (r == 0) break;
          --r;
        }
      }
      if (s && pos <= scan.se) coef[zigzag[pos]] = static_cast<std::int16_t>(s);
    }
  }
  // Inside an EOB run a block receives only correction bits for its coefficients that are already
  // non-zero.
  if (c.eobRun > 0) {
    for (; pos <= scan.se; ++pos) {
      std::int16_t& v = coef[zigzag[pos]];
      if (v != 0) refine(v);
    }
    --c.eobRun;
  }
}

}  // namespace

// Decodes one scan after another into the stored coefficients, with the state reset before each.
// After each scan it reads markers up to the next SOS. EOI, or an end of file after a complete
// scan, ends decoding with 0.
int jpeg_decode_scans(JpegCodec& c) {
  const bool progressive = c.process == 2;
  for (;;) {
    const JpegScan scan = c.scan;
    int rc = jpeg_check_scan(c, scan, progressive);
    if (rc == 0) rc = jpeg_load_scan_tables(c, scan, progressive);
    if (rc) return rc;
    jpeg_reset_bits(c);
    c.eobRun = 0;
    for (int i = 0; i < c.components; ++i) c.comp[i].lastDc = 0;
    c.restartsLeft = c.restartInterval;
    bool complete;
    if (!progressive) {
      complete = ForEachScanBlock(
          c, scan, [&](JpegComponent& k, std::int16_t* coef) { jpeg_decode_block(c, coef, k); }, true);
    } else if (scan.ss == 0 && scan.ah == 0) {
      complete = ForEachScanBlock(
          c, scan, [&](JpegComponent& k, std::int16_t* coef) { DecodeDcFirst(c, k, coef, scan.al); }, true);
    } else if (scan.ss == 0) {
      complete = ForEachScanBlock(
          c, scan, [&](JpegComponent&, std::int16_t* coef) { DecodeDcRefine(c, coef, scan.al); }, true);
    } else if (scan.ah == 0) {
      complete = ForEachScanBlock(
          c, scan, [&](JpegComponent& k, std::int16_t* coef) { DecodeAcFirst(c, k, coef, scan); }, true);
    } else {
      complete = ForEachScanBlock(
          c, scan, [&](JpegComponent& k, std::int16_t* coef) { DecodeAcRefine(c, k, coef, scan); }, true);
    }
    if (!complete) {
      // The data ended inside this scan: keep the complete scans before it.
      if (c.progressiveScans == 0) return -62;
      c.inputEnded = true;
      return 0;
    }
    ++c.progressiveScans;
    jpeg_reset_bits(c);
    // Leaves the next scan in c.scan for the following round.
    rc = jpeg_parse_markers(c, false);
    if (rc == -15 || c.inputEnded) return 0;  // EOI, or the file ended after a scan
    if (rc) return rc;
  }
}

// ---------------------------------------------------------------------------------
// Encoding

void jpeg_write_buffer(JpegCodec& c) {
  // A short or failed write raises -3.
  if (c.count == 0) return;
  std::uint32_t done = 0;
  if (!c.stream->Write(c.buffer, static_cast<std::uint32_t>(c.count), &done) || done != c.count)
    jpeg_fail(-3);
  c.count = 0;
}

namespace {

// A 0xFF byte is followed by a stuffed 0. The buffer is written out once it holds more than 65519
// bytes.
inline void EmitByte(JpegCodec& c, std::uint8_t b) {
  if (c.count > 65519) jpeg_write_buffer(c);
  c.buffer[c.count++] = b;
  if (b == 0xFF) c.buffer[c.count++] = 0;
}

}  // namespace

namespace {

// Emits the whole bytes waiting in the accumulator.
inline void DrainBytes(JpegCodec& c) {
  // Only outBits shrinks. The bits above it in outAcc are left in place and ignored.
  while (c.outBits >= 8) {
    EmitByte(c, static_cast<std::uint8_t>(c.outAcc >> (c.outBits - 8)));
    c.outBits -= 8;
  }
}

}  // namespace

// Bits wait in the accumulator until they make four bytes, which go out at once unless one
// of them is 0xFF (followed by a stuffed 0) or the buffer is nearly full.
void jpeg_put_bits(JpegCodec& c, int n, unsigned value) {
  // outBits stays below 32 between calls, so adding up to 31 bits fits the 64-bit accumulator.
  if (n == 0) return;
  c.outAcc = (c.outAcc << n) | (value & ((1u << n) - 1));
  c.outBits += n;
  if (c.outBits < 32) return;
  const std::uint32_t w = static_cast<std::uint32_t>(c.outAcc >> (c.outBits - 32));
  const std::uint32_t inverse = ~w;  // a 0xFF byte of w is a zero byte here
  // The zero-byte test on ~w detects a 0xFF byte in w.
  const bool stuffed = ((inverse - 0x01010101u) & ~inverse & 0x80808080u) != 0;
  // In either case the slower path goes through EmitByte, which stuffs and flushes as needed.
  if (stuffed || c.count > kJpegBufferSize - 4) {
    DrainBytes(c);
    return;
  }
  c.buffer[c.count] = static_cast<std::uint8_t>(w >> 24);
  c.buffer[c.count + 1] = static_cast<std::uint8_t>(w >> 16);
  c.buffer[c.count + 2] = static_cast<std::uint8_t>(w >> 8);
  c.buffer[c.count + 3] = static_cast<std::uint8_t>(w);
  c.count += 4;
  c.outBits -= 32;
}

// Pads with 1-bits to a byte boundary and drops the rest of the padding. With 3 bits pending, 10
// bits are then held, one byte goes out and two 1-bits are dropped.
void jpeg_flush_bits(JpegCodec& c) {
  DrainBytes(c);
  jpeg_put_bits(c, 7, 0x7F);
  DrainBytes(c);
  c.outAcc = 0;
  c.outBits = 0;
  jpeg_write_buffer(c);
}

// n may be at most the buffer size, since only one flush happens before copying.
void jpeg_put_raw(JpegCodec& c, const std::uint8_t* data, std::size_t n) {
  if (c.count + n > static_cast<std::size_t>(kJpegBufferSize)) jpeg_write_buffer(c);
  std::memcpy(c.buffer + c.count, data, n);
  c.count += n;
}

namespace {

// The AC values of a block in zigzag order (zz[1..63]) and a bit for each that is not zero,
// bit pos for zz[pos]: the runs of zeros between them are counted from the bits, not walked.
inline std::uint64_t ZigzagNonZero(const std::int16_t* coef, std::int16_t zz[64]) {
  // The SSE2 path compares 16 values at a time with zero and packs the results to bytes, so each
  // movemask gives one bit per coefficient. The mask is inverted to mark non-zero values.
  zz[0] = 0;
  for (int pos = 1; pos < 64; ++pos) zz[pos] = coef[zigzag[pos]];
#ifdef __SSE2__
  std::uint64_t zero = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, _mm_setzero_si128()),
                                      _mm_cmpeq_epi16(b, _mm_setzero_si128()));
    zero |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(z))) << i;
  }
  // Bit 0 is cleared because zz[0] stands in for the DC value, which is coded apart.
  return ~zero & ~std::uint64_t{1};
#else
  std::uint64_t nonZero = 0;
  for (int pos = 1; pos < 64; ++pos) nonZero |= static_cast<std::uint64_t>(zz[pos] != 0) << pos;
  return nonZero;
#endif
}

// The magnitude category of v and the bits that code it (v - 1 for a negative v).
inline int Category(int v, unsigned* bits) {
  // For v = -5, sign is -1, the low 3 bits of v - 1 = -6 are 010, and the magnitude 5 gives
  // category 3. Extend(2, 3) decodes that back to -5.
  const int sign = v >> 31;  // 0 or -1
  *bits = static_cast<unsigned>(v + sign);
  return BitLength(static_cast<unsigned>((v ^ sign) - sign));
}

// Counts the symbols CodeBlock would emit, without writing, and updates lastDc the same way.
void CountBlock(const std::int16_t* coef, JpegComponent& k, std::uint32_t* dcFreq,
                std::uint32_t* acFreq) {
  unsigned bits;
  ++dcFreq[Category(coef[0] - k.lastDc, &bits)];
  k.lastDc = coef[0];
  std::int16_t zz[64];
  std::uint64_t nonZero = ZigzagNonZero(coef, zz);
  int last = 0;
  while (nonZero) {
    const int pos = __builtin_ctzll(nonZero);
    nonZero &= nonZero - 1;
    int r = pos - last - 1;
    last = pos;
    // A run of 20 zeros counts one ZRL (0xF0) and then symbol 0x4s.
    for (; r > 15; r -= 16) ++acFreq[0xF0];
    ++acFreq[(r << 4) + Category(zz[pos], &bits)];
  }
  // No EOB is counted when the last coefficient, position 63, is non-zero.
  if (last < 63) ++acFreq[0x00];
}

// The coder's bit accumulator in locals for the length of a block; four bytes go out at
// once as jpeg_put_bits sends them.
class BlockBits {
 public:
  // The destructor writes the accumulator back, so every path out of CodeBlock leaves the codec's
  // state current.
  explicit BlockBits(JpegCodec& c) : c_(c), acc_(c.outAcc), bits_(c.outBits) {}
  ~BlockBits() {
    c_.outAcc = acc_;
    c_.outBits = bits_;
  }
  BlockBits(const BlockBits&) = delete;
  BlockBits& operator=(const BlockBits&) = delete;

  void Put(int n, unsigned value) {  // 1 <= n <= 31
    acc_ = (acc_ << n) | (value & ((1u << n) - 1));
    bits_ += n;
    if (bits_ < 32) return;
    const std::uint32_t w = static_cast<std::uint32_t>(acc_ >> (bits_ - 32));
    const std::uint32_t inverse = ~w;
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) != 0 ||
        c_.count > kJpegBufferSize - 4) {
      c_.outAcc = acc_;
      c_.outBits = bits_;
      // The codec's fields are brought up to date for DrainBytes. Only the bit count is read back,
      // because DrainBytes leaves the accumulator's value as it was.
      DrainBytes(c_);
      bits_ = c_.outBits;
      return;
    }
    const std::uint32_t big = __builtin_bswap32(w);
    std::memcpy(c_.buffer + c_.count, &big, 4);
    c_.count += 4;
    bits_ -= 32;
  }

 private:
  JpegCodec& c_;
  std::uint64_t acc_;
  int bits_;
};

// The DC difference and every AC symbol are put together with their value bits, as one Put each.
void CodeBlock(JpegCodec& c, const std::int16_t* coef, JpegComponent& k) {
  const JpegHuffTable& dc = *k.dc;
  const JpegHuffTable& ac = *k.ac;
  BlockBits out(c);
  unsigned bits;
  int nbits = Category(coef[0] - k.lastDc, &bits);
  k.lastDc = coef[0];
  // The code and the value's bits in one go (at most 16 + 15 bits).
  if (dc.size[nbits] + nbits > 0)
    out.Put(dc.size[nbits] + nbits,
            (static_cast<unsigned>(dc.code[nbits]) << nbits) | (bits & ((1u << nbits) - 1)));
  std::int16_t zz[64];
  std::uint64_t nonZero = ZigzagNonZero(coef, zz);
  int last = 0;
  while (nonZero) {
    const int pos = __builtin_ctzll(nonZero);
    nonZero &= nonZero - 1;
    int r = pos - last - 1;
    last = pos;
    for (; r > 15; r -= 16)
      if (ac.size[0xF0] > 0) out.Put(ac.size[0xF0], ac.code[0xF0]);
    nbits = Category(zz[pos], &bits);
    const int symbol = (r << 4) + nbits;
    // symbol is r * 16 + category, and the value bits sit below the code.
    out.Put(ac.size[symbol] + nbits,
            (static_cast<unsigned>(ac.code[symbol]) << nbits) | (bits & ((1u << nbits) - 1)));
  }
  if (last < 63 && ac.size[0x00] > 0) out.Put(ac.size[0x00], ac.code[0x00]);
}

}  // namespace

// statisticsOnly counts symbols into the frequency tables of the block's indices. Otherwise the
// block is written with the current code tables.
void jpeg_encode_block(JpegCodec& c, const std::int16_t* coef, JpegComponent& k, bool statisticsOnly) {
  if (statisticsOnly)
    CountBlock(coef, k, c.dcFreq[k.dcIndex], c.acFreq[k.acIndex]);
  else
    CodeBlock(c, coef, k);
}

// These tables are derived only for encoding, so their decoding fields stay unset.
void jpeg_setup_standard_tables(JpegCodec& c) {
  jpeg_alloc_huffman(c);
  auto set = [](JpegHuffTable& t, const std::uint8_t* bits, const std::uint8_t* values, int n) {
    std::memcpy(t.bits, bits, 17);
    std::memcpy(t.huffval, values, n);
    t.valueCount = static_cast<std::uint16_t>(n);
    t.defined = true;
    jpeg_derive_huffman(t, false);
  };
  set(*c.dcTable[0], jpeg_std_dc_luminance_bits, jpeg_std_dc_luminance_values, 12);
  set(*c.acTable[0], jpeg_std_ac_luminance_bits, jpeg_std_ac_luminance_values, 162);
  set(*c.dcTable[1], jpeg_std_dc_chrominance_bits, jpeg_std_dc_chrominance_values, 12);
  set(*c.acTable[1], jpeg_std_ac_chrominance_bits, jpeg_std_ac_chrominance_values, 162);
}

// One zeroed block: the first 1000 bytes hold the buffered correction bits of AC refinement, then
// four sets of 257 counters for DC tables 0 and 1 and AC tables 0 and 1.
void jpeg_alloc_statistics(JpegCodec& c) {
  jpeg_alloc_huffman(c);
  const std::size_t counters = 4 * 257;
  c.statsStore.reset(new std::uint8_t[1000 + counters * sizeof(std::uint32_t)]());
  c.correctionBits = c.statsStore.get();
  auto* f = reinterpret_cast<std::uint32_t*>(c.statsStore.get() + 1000);
  c.dcFreq[0] = f;
  c.dcFreq[1] = f + 257;
  c.acFreq[0] = f + 2 * 257;
  c.acFreq[1] = f + 3 * 257;
}

// Merges the two least frequent nodes until one is left. Each merge lengthens every code in both
// chains by one, then joins the chains through others. The lengths are limited to 16, and huffval
// is filled in order of code length. Returns the number of symbols.
int jpeg_optimal_huffman(const std::uint32_t* frequencies, JpegHuffTable& t) {
  long freq[257];
  int codesize[257];
  int others[257];
  for (int i = 0; i < 256; ++i) freq[i] = frequencies[i];
  freq[256] = 1;  // reserved: no real code becomes all ones
  std::fill(codesize, codesize + 257, 0);
  std::fill(others, others + 257, -1);
  for (;;) {
    // Least frequent symbol, the highest-numbered among equals.
    int c1 = -1;
    long v = 1000000000L;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] && freq[i] <= v) {
        v = freq[i];
        c1 = i;
      }
    int c2 = -1;
    v = 1000000000L;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] && freq[i] <= v && i != c1) {
        v = freq[i];
        c2 = i;
      }
    // Only one node remains, so the tree is complete.
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++codesize[c1];
    while (others[c1] >= 0) {
      c1 = others[c1];
      ++codesize[c1];
    }
    others[c1] = c2;
    ++codesize[c2];
    while (others[c2] >= 0) {
      c2 = others[c2];
      ++codesize[c2];
    }
  }
  int bits[33] = {};
  for (int i = 0; i <= 256; ++i)
    if (codesize[i]) bits[std::min(codesize[i], 32)]++;
  // Limit code lengths to 16 bits (Figure K.3).
  for (int i = 32; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      // A pair at length i is replaced by one code one bit shorter and two codes under a shorter
      // leaf j, which moves down one: bits[17] = 2 becomes bits[16] + 1 and bits[j + 1] + 2, with
      // one less at j.
      bits[i] -= 2;
      bits[i - 1]++;
      bits[j + 1] += 2;
      bits[j]--;
    }
  }
  int i = 16;
  while (bits[i] == 0) --i;
  bits[i]--;  // the reserved code
  std::memset(t.bits, 0, sizeof t.bits);
  for (i = 1; i <= 16; ++i) t.bits[i] = static_cast<std::uint8_t>(bits[i]);
  int p = 0;
  // Symbol 256 is left out, so only real symbols fill huffval, shortest codes first and by value
  // within a length.
  for (i = 1; i <= 32; ++i)
    for (int s = 0; s < 256; ++s)
      if (codesize[s] == i) t.huffval[p++] = static_cast<std::uint8_t>(s);
  t.valueCount = static_cast<std::uint16_t>(p);
  t.defined = true;
  return p;
}

// The segment length is 2 + 1 + 16 + valueCount, and marker, length, class/index byte, counts and
// values are all passed to jpeg_put_raw.
void jpeg_write_dht(JpegCodec& c, bool isDC, int index) {
  const JpegHuffTable& t = jpeg_huff_slot(c, isDC, index);
  std::uint8_t seg[5 + 16 + 256];
  const int length = 19 + t.valueCount;
  seg[0] = 0xFF;
  seg[1] = 0xC4;
  seg[2] = static_cast<std::uint8_t>(length >> 8);
  seg[3] = static_cast<std::uint8_t>(length);
  seg[4] = static_cast<std::uint8_t>((isDC ? 0 : 0x10) | index);
  std::memcpy(seg + 5, t.bits + 1, 16);
  std::memcpy(seg + 21, t.huffval, t.valueCount);
  jpeg_put_raw(c, seg, 21 + t.valueCount);
}

// The length is 6 + 2 * count, and the segment goes out through jpeg_put_raw after any buffered
// data.
void jpeg_write_sos(JpegCodec& c, const JpegScan& scan) {
  std::uint8_t seg[6 + 8 + 3];
  const int length = 6 + 2 * scan.count;
  int n = 0;
  seg[n++] = 0xFF;
  seg[n++] = 0xDA;
  seg[n++] = static_cast<std::uint8_t>(length >> 8);
  seg[n++] = static_cast<std::uint8_t>(length);
  seg[n++] = static_cast<std::uint8_t>(scan.count);
  const bool progressive = c.mode == 1;
  for (int i = 0; i < scan.count; ++i) {
    const JpegComponent& k = c.comp[scan.comp[i]];
    int dc = k.dcIndex, ac = k.acIndex;
    // In progressive mode the index of a table the scan does not use is written as 0.
    if (progressive) {
      if (scan.ss == 0) ac = 0;
      else dc = 0;
      if (scan.ss == 0 && scan.ah != 0) dc = 0;
    }
    seg[n++] = static_cast<std::uint8_t>(k.id);
    seg[n++] = static_cast<std::uint8_t>((dc << 4) | ac);
  }
  seg[n++] = static_cast<std::uint8_t>(scan.ss);
  seg[n++] = static_cast<std::uint8_t>(scan.se);
  seg[n++] = static_cast<std::uint8_t>((scan.ah << 4) | scan.al);
  jpeg_put_raw(c, seg, n);
}

namespace {

// Progressive encoding (G.1.2), shared by the statistics and the output pass.
struct ProgressiveEncoder {
  // stats selects between counting symbols and writing bits. eobRun and the correction-bit buffer
  // carry over from block to block within a scan.
  JpegCodec& c;
  bool stats;
  const JpegScan& scan;

  void Symbol(const JpegHuffTable* t, std::uint32_t* freq, int s) {
    if (stats)
      ++freq[s];
    else
      jpeg_put_bits(c, t->size[s], t->code[s]);
  }
  void Bits(int n, unsigned v) {
    if (!stats) jpeg_put_bits(c, n, v);
  }
  // Correction bits are stored one per byte, each 0 or 1.
  void BufferedBits(const std::uint8_t* bits, int n) {
    if (stats) return;
    for (int i = 0; i < n; ++i) jpeg_put_bits(c, 1, bits[i]);
  }

  // The pending EOB run, then the correction bits it covers.
  void EmitEobRun(JpegComponent& k) {
    if (c.eobRun > 0) {
      // A run of 6 has BitLength 3, so nbits is 2, the symbol is 0x20 and the two low bits of 6
      // (10) follow. The decoder reads 4 + 2 = 6.
      const int nbits = BitLength(static_cast<unsigned>(c.eobRun)) - 1;
      Symbol(k.ac, c.acFreq[k.acIndex], nbits << 4);
      if (nbits) Bits(nbits, static_cast<unsigned>(c.eobRun));
      c.eobRun = 0;
      BufferedBits(c.correctionBits, c.correctionCount);
      c.correctionCount = 0;
    }
  }

  // For a negative difference temp2 is one less: -5 puts the low 3 bits of -6.
  void DcFirst(JpegComponent& k, const std::int16_t* coef) {
    const int value = coef[0] >> scan.al;
    int temp = value - k.lastDc;
    k.lastDc = value;
    int temp2 = temp;
    if (temp < 0) {
      temp = -temp;
      --temp2;
    }
    const int nbits = BitLength(static_cast<unsigned>(temp));
    Symbol(k.dc, c.dcFreq[k.dcIndex], nbits);
    if (nbits) Bits(nbits, static_cast<unsigned>(temp2));
  }

  void DcRefine(const std::int16_t* coef) { Bits(1, static_cast<unsigned>(coef[0] >> scan.al)); }

  void AcFirst(JpegComponent& k, const std::int16_t* coef) {
    int r = 0;
    for (int pos = scan.ss; pos <= scan.se; ++pos) {
      int temp = coef[zigzag[pos]];
      if (temp == 0) {
        ++r;
        continue;
      }
      int temp2;
      if (temp < 0) {
        // For a negative value ~temp = -temp - 1, whose low bits are those Extend decodes: -5
        // gives 010.
        temp = (-temp) >> scan.al;
        temp2 = ~temp;
      } else {
        temp >>= scan.al;
        temp2 = temp;
      }
      // A value that the shift by Al turns to zero counts as a zero in the run.
      if (temp == 0) {
        ++r;
        continue;
      }
      EmitEobRun(k);
      while (r > 15) {
        Symbol(k.ac, c.acFreq[k.acIndex], 0xF0);
        r -= 16;
      }
      const int nbits = BitLength(static_cast<unsigned>(temp));
      Symbol(k.ac, c.acFreq[k.acIndex], (r << 4) + nbits);
      Bits(nbits, static_cast<unsigned>(temp2));
      r = 0;
    }
    if (r > 0) {
      ++c.eobRun;
      // The run is flushed before it exceeds 0x7FFF, the most an EOB code and its extra bits can
      // carry.
      if (c.eobRun == 0x7FFF) EmitEobRun(k);
    }
  }

  // eob marks the last coefficient that becomes significant in this scan. Zeros after it are
  // folded into an EOB run instead of ZRLs.
  void AcRefine(JpegComponent& k, const std::int16_t* coef) {
    int absvalues[64];
    int eob = 0;
    for (int pos = scan.ss; pos <= scan.se; ++pos) {
      int temp = coef[zigzag[pos]];
      if (temp < 0) temp = -temp;
      temp >>= scan.al;
      absvalues[pos] = temp;
      if (temp == 1) eob = pos;  // last newly significant coefficient
    }
    int r = 0;
    int br = 0;  // correction bits of this block, buffered behind the run's
    // This block's correction bits are appended after those already pending for the run, so they
    // go out in file order.
    std::uint8_t* brBuffer = c.correctionBits + c.correctionCount;
    for (int pos = scan.ss; pos <= scan.se; ++pos) {
      int temp = absvalues[pos];
      if (temp == 0) {
        ++r;
        continue;
      }
      while (r > 15 && pos <= eob) {
        EmitEobRun(k);
        Symbol(k.ac, c.acFreq[k.acIndex], 0xF0);
        r -= 16;
        BufferedBits(brBuffer, br);
        brBuffer = c.correctionBits;
        br = 0;
      }
      // An already significant coefficient contributes only its next bit, buffered until the next
      // symbol is written.
      if (temp > 1) {
        brBuffer[br++] = static_cast<std::uint8_t>(temp & 1);
        continue;
      }
      EmitEobRun(k);
      Symbol(k.ac, c.acFreq[k.acIndex], (r << 4) + 1);
      Bits(1, coef[zigzag[pos]] < 0 ? 0u : 1u);
      BufferedBits(brBuffer, br);
      brBuffer = c.correctionBits;
      br = 0;
      r = 0;
    }
    if (r > 0 || br > 0) {
      ++c.eobRun;
      c.correctionCount += br;
      // The run is flushed before eobRun exceeds 0x7FFF and while the buffer still has room for
      // another block's bits: with more than 937 pending, a further 63 could pass the 1000 bytes.
      if (c.eobRun == 0x7FFF || c.correctionCount > 1000 - 64 + 1) EmitEobRun(k);
    }
  }
};

// One scan of the progressive scripts: count selectors from comp, band Ss to Se, and
// successive-approximation bits Ah and Al.
struct ScriptScan {
  int count;
  int comp[3];
  int ss, se, ah, al;
};

// The colour script holds 10 scans and the grey one 6, the counts jpeg_encode_passes uses.
const ScriptScan kColourScript[] = {
    {3, {0, 1, 2}, 0, 0, 0, 1}, {1, {0}, 1, 5, 0, 2},  {1, {2}, 1, 63, 0, 1},
    {1, {1}, 1, 63, 0, 1},      {1, {0}, 6, 63, 0, 2}, {1, {0}, 1, 63, 2, 1},
    {3, {0, 1, 2}, 0, 0, 1, 0}, {1, {2}, 1, 63, 1, 0}, {1, {1}, 1, 63, 1, 0},
    {1, {0}, 1, 63, 1, 0}};
const ScriptScan kGreyScript[] = {{1, {0}, 0, 0, 0, 1},  {1, {0}, 1, 5, 0, 2},
                                  {1, {0}, 6, 63, 0, 2}, {1, {0}, 1, 63, 2, 1},
                                  {1, {0}, 0, 0, 1, 0},  {1, {0}, 1, 63, 1, 0}};

// Runs one scan as a statistics or an output pass. DC predictions and the EOB state are reset
// first, so both passes code the same symbols.
void CodeScan(JpegCodec& c, const JpegScan& scan, bool stats) {
  for (int i = 0; i < scan.count; ++i) c.comp[scan.comp[i]].lastDc = 0;
  c.eobRun = 0;
  c.correctionCount = 0;
  c.outAcc = 0;
  c.outBits = 0;
  // Mode 2 is a single sequential scan, coded with the per-block coder in both passes.
  if (c.mode == 2) {
    ForEachScanBlock(
        c, scan, [&](JpegComponent& k, std::int16_t* coef) { jpeg_encode_block(c, coef, k, stats); },
        false);
    return;
  }
  ProgressiveEncoder e{c, stats, scan};
  if (scan.ss == 0 && scan.ah == 0)
    ForEachScanBlock(c, scan, [&](JpegComponent& k, std::int16_t* coef) { e.DcFirst(k, coef); }, false);
  else if (scan.ss == 0)
    ForEachScanBlock(c, scan, [&](JpegComponent&, std::int16_t* coef) { e.DcRefine(coef); }, false);
  else if (scan.ah == 0)
    ForEachScanBlock(c, scan, [&](JpegComponent& k, std::int16_t* coef) { e.AcFirst(k, coef); }, false);
  else
    ForEachScanBlock(c, scan, [&](JpegComponent& k, std::int16_t* coef) { e.AcRefine(k, coef); }, false);
  // An AC scan may end with a run still pending, and it is emitted here.
  if (scan.ss > 0) e.EmitEobRun(c.comp[scan.comp[0]]);
}

}  // namespace

// Builds the list of scans: one interleaved scan for mode 2, the colour or grey script otherwise.
// For each scan the counters are cleared, a statistics pass counts symbols, optimal tables are
// built and written, then the SOS and the output pass follow.
void jpeg_encode_passes(JpegCodec& c) {
  std::vector<JpegScan> scans;
  if (c.mode == 2) {
    JpegScan s{};
    s.count = c.components;
    for (int i = 0; i < c.components; ++i) s.comp[i] = i;
    s.ss = 0;
    s.se = 63;
    scans.push_back(s);
  } else {
    const ScriptScan* script = c.components == 3 ? kColourScript : kGreyScript;
    const int n = c.components == 3 ? 10 : 6;
    for (int i = 0; i < n; ++i) {
      JpegScan s{};
      s.count = script[i].count;
      for (int j = 0; j < s.count; ++j) s.comp[j] = script[i].comp[j];
      s.ss = script[i].ss;
      s.se = script[i].se;
      s.ah = script[i].ah;
      s.al = script[i].al;
      scans.push_back(s);
    }
  }
  for (const JpegScan& scan : scans) {
    const bool needDC = c.mode == 2 || (scan.ss == 0 && scan.ah == 0);
    const bool needAC = c.mode == 2 || scan.ss > 0;
    // Statistics pass.
    for (int i = 0; i < scan.count; ++i) {
      const JpegComponent& k = c.comp[scan.comp[i]];
      if (needDC) std::memset(c.dcFreq[k.dcIndex], 0, 257 * sizeof(std::uint32_t));
      if (needAC) std::memset(c.acFreq[k.acIndex], 0, 257 * sizeof(std::uint32_t));
    }
    CodeScan(c, scan, true);
    // Components sharing a table index share its counters, so each table is built and written once
    // per scan.
    bool doneDC[4] = {}, doneAC[4] = {};
    for (int i = 0; i < scan.count; ++i) {
      const JpegComponent& k = c.comp[scan.comp[i]];
      if (needDC && !doneDC[k.dcIndex]) {
        doneDC[k.dcIndex] = true;
        JpegHuffTable& t = *c.dcTable[k.dcIndex];
        jpeg_optimal_huffman(c.dcFreq[k.dcIndex], t);
        jpeg_derive_huffman(t, false);
        jpeg_write_dht(c, true, k.dcIndex);
      }
      if (needAC && !doneAC[k.acIndex]) {
        doneAC[k.acIndex] = true;
        JpegHuffTable& t = *c.acTable[k.acIndex];
        jpeg_optimal_huffman(c.acFreq[k.acIndex], t);
        jpeg_derive_huffman(t, false);
        jpeg_write_dht(c, false, k.acIndex);
      }
    }
    jpeg_write_sos(c, scan);
    // Output pass.
    CodeScan(c, scan, false);
    // Every scan's entropy data ends on a byte boundary before the next segment.
    jpeg_flush_bits(c);
  }
}

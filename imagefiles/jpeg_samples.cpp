// JPEG sample processing: MCU geometry and buffers, pixel transfer, colour conversion,
// down- and upsampling, the integer DCT pair and quantisation. All arithmetic is fixed
// point so that decoded pixels are reproducible bit for bit across platforms.
#include <algorithm>
#include <cstring>
#include <new>

#include "imagefiles/jpeg_internal.h"

namespace {

// The example tables of the JPEG standard (Annex K.1), natural order.
const std::uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const std::uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Rotation constants of the LL&M DCT in 13-bit fixed point.
constexpr std::int64_t kFix_0_298631336 = 2446;
constexpr std::int64_t kFix_0_390180644 = 3196;
constexpr std::int64_t kFix_0_541196100 = 4433;
constexpr std::int64_t kFix_0_765366865 = 6270;
constexpr std::int64_t kFix_0_899976223 = 7373;
constexpr std::int64_t kFix_1_175875602 = 9633;
constexpr std::int64_t kFix_1_501321110 = 12299;
constexpr std::int64_t kFix_1_847759065 = 15137;
constexpr std::int64_t kFix_1_961570560 = 16069;
constexpr std::int64_t kFix_2_053119869 = 16819;
constexpr std::int64_t kFix_2_562915447 = 20995;
constexpr std::int64_t kFix_3_072711026 = 25172;

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

inline std::int64_t Descale(std::int64_t x, int n) { return (x + (std::int64_t{1} << (n - 1))) >> n; }

// Eight 32-bit lanes: the inverse transform of eight columns (or rows) at once.
typedef std::int32_t Lanes __attribute__((vector_size(32)));

// The 8 x 8 values of rows r[0..7] turned into columns, in place: r[j][i] becomes r[i][j]
// (pairs of values, then pairs of pairs, then halves exchanged).
inline void Transpose(Lanes r[8]) {
  Lanes a[8], b[8];
  for (int i = 0; i < 8; i += 2) {
    a[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    a[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int h = 0; h < 8; h += 4)
    for (int i = 0; i < 2; ++i) {
      b[h + 2 * i] = __builtin_shufflevector(a[h + i], a[h + i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      b[h + 2 * i + 1] =
          __builtin_shufflevector(a[h + i], a[h + i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  for (int i = 0; i < 4; ++i) {
    r[i] = __builtin_shufflevector(b[i], b[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[i + 4] = __builtin_shufflevector(b[i], b[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The integer type of one value of T.
template <typename T>
struct LaneOf {
  using type = T;
};
template <>
struct LaneOf<Lanes> {
  using type = std::int32_t;
};

// One 8-point inverse transform of in(0..7) (of eight at once when T is Lanes); the eight
// results (before descaling) go to out[0..7].
template <typename T, typename Get>
inline void InverseButterfly(Get in, T out[8]) {
  using S = typename LaneOf<T>::type;
  // The constants as values of T (for lanes, whole vectors, which the compiler keeps as
  // constants in memory rather than building each from a register where it is used).
  const T k0_298631336 = T{} + static_cast<S>(kFix_0_298631336);
  const T k0_541196100 = T{} + static_cast<S>(kFix_0_541196100);
  const T k0_765366865 = T{} + static_cast<S>(kFix_0_765366865);
  const T k1_175875602 = T{} + static_cast<S>(kFix_1_175875602);
  const T k1_501321110 = T{} + static_cast<S>(kFix_1_501321110);
  const T k1_847759065 = T{} + static_cast<S>(kFix_1_847759065);
  const T k2_053119869 = T{} + static_cast<S>(kFix_2_053119869);
  const T k3_072711026 = T{} + static_cast<S>(kFix_3_072711026);
  const T one = T{} + static_cast<S>(std::int64_t{1} << kConstBits);
  const T mk0_390180644 = T{} + static_cast<S>(-kFix_0_390180644);
  const T mk0_899976223 = T{} + static_cast<S>(-kFix_0_899976223);
  const T mk1_961570560 = T{} + static_cast<S>(-kFix_1_961570560);
  const T mk2_562915447 = T{} + static_cast<S>(-kFix_2_562915447);

  // Even part.
  T z2 = in(2);
  T z3 = in(6);
  T z1 = (z2 + z3) * k0_541196100;
  T tmp2 = z1 - z3 * k1_847759065;
  T tmp3 = z1 + z2 * k0_765366865;
  z2 = in(0);
  z3 = in(4);
  T tmp0 = (z2 + z3) * one;
  T tmp1 = (z2 - z3) * one;
  const T tmp10 = tmp0 + tmp3;
  const T tmp13 = tmp0 - tmp3;
  const T tmp11 = tmp1 + tmp2;
  const T tmp12 = tmp1 - tmp2;
  // Odd part.
  tmp0 = in(7);
  tmp1 = in(5);
  tmp2 = in(3);
  tmp3 = in(1);
  z1 = tmp0 + tmp3;
  z2 = tmp1 + tmp2;
  z3 = tmp0 + tmp2;
  T z4 = tmp1 + tmp3;
  const T z5 = (z3 + z4) * k1_175875602;
  tmp0 *= k0_298631336;
  tmp1 *= k2_053119869;
  tmp2 *= k3_072711026;
  tmp3 *= k1_501321110;
  z1 *= mk0_899976223;
  z2 *= mk2_562915447;
  z3 = z3 * mk1_961570560 + z5;
  z4 = z4 * mk0_390180644 + z5;
  tmp0 += z1 + z3;
  tmp1 += z2 + z4;
  tmp2 += z2 + z3;
  tmp3 += z1 + z4;
  out[0] = tmp10 + tmp3;
  out[7] = tmp10 - tmp3;
  out[1] = tmp11 + tmp2;
  out[6] = tmp11 - tmp2;
  out[2] = tmp12 + tmp1;
  out[5] = tmp12 - tmp1;
  out[3] = tmp13 + tmp0;
  out[4] = tmp13 - tmp0;
}

// One 8-point forward transform of in(0..7). out[0] and out[4] come without scaling, the
// other six with kConstBits fraction bits still to be descaled.
template <typename Get>
inline void ForwardButterfly(Get in, std::int64_t out[8]) {
  const std::int64_t tmp0 = in(0) + in(7);
  std::int64_t tmp7 = in(0) - in(7);
  const std::int64_t tmp1 = in(1) + in(6);
  std::int64_t tmp6 = in(1) - in(6);
  const std::int64_t tmp2 = in(2) + in(5);
  std::int64_t tmp5 = in(2) - in(5);
  const std::int64_t tmp3 = in(3) + in(4);
  std::int64_t tmp4 = in(3) - in(4);
  // Even part.
  const std::int64_t tmp10 = tmp0 + tmp3;
  const std::int64_t tmp13 = tmp0 - tmp3;
  const std::int64_t tmp11 = tmp1 + tmp2;
  const std::int64_t tmp12 = tmp1 - tmp2;
  out[0] = tmp10 + tmp11;
  out[4] = tmp10 - tmp11;
  std::int64_t z1 = (tmp12 + tmp13) * kFix_0_541196100;
  out[2] = z1 + tmp13 * kFix_0_765366865;
  out[6] = z1 - tmp12 * kFix_1_847759065;
  // Odd part.
  z1 = tmp4 + tmp7;
  std::int64_t z2 = tmp5 + tmp6;
  std::int64_t z3 = tmp4 + tmp6;
  std::int64_t z4 = tmp5 + tmp7;
  const std::int64_t z5 = (z3 + z4) * kFix_1_175875602;
  tmp4 *= kFix_0_298631336;
  tmp5 *= kFix_2_053119869;
  tmp6 *= kFix_3_072711026;
  tmp7 *= kFix_1_501321110;
  z1 *= -kFix_0_899976223;
  z2 *= -kFix_2_562915447;
  z3 = z3 * -kFix_1_961570560 + z5;
  z4 = z4 * -kFix_0_390180644 + z5;
  out[7] = tmp4 + z1 + z3;
  out[5] = tmp5 + z2 + z4;
  out[3] = tmp6 + z2 + z3;
  out[1] = tmp7 + z1 + z4;
}

// Inverse DCT; `quant` (natural order) dequantises on the way in when not null, the
// product kept in 16 bits as a dequantised coefficient block would hold it.
inline void IdctCore(std::uint8_t* samples, int stride, const std::int16_t* in,
                     const std::uint16_t* quant, const std::uint8_t* range) {
  std::int32_t ws[64];
  auto coef = [&](int i) -> std::int32_t {
    if (!quant) return in[i];
    return static_cast<std::int16_t>(in[i] * static_cast<std::int32_t>(quant[i]));
  };
  // Pass 1: columns, keeping kPass1Bits extra bits.
  for (int col = 0; col < 8; ++col) {
    if (in[8 + col] == 0 && in[16 + col] == 0 && in[24 + col] == 0 && in[32 + col] == 0 &&
        in[40 + col] == 0 && in[48 + col] == 0 && in[56 + col] == 0) {
      const std::int32_t dc = coef(col) * (1 << kPass1Bits);
      for (int row = 0; row < 8; ++row) ws[row * 8 + col] = dc;
      continue;
    }
    std::int64_t out[8];
    InverseButterfly([&](int k) { return static_cast<std::int64_t>(coef(k * 8 + col)); }, out);
    for (int row = 0; row < 8; ++row)
      ws[row * 8 + col] = static_cast<std::int32_t>(Descale(out[row], kConstBits - kPass1Bits));
  }
  // Pass 2: rows, then range limiting of x + 128 through the table.
  for (int row = 0; row < 8; ++row) {
    const std::int32_t* w = ws + row * 8;
    std::uint8_t* o = samples + row * stride;
    if (w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0 && w[6] == 0 &&
        w[7] == 0) {
      // Same value as the full transform gives for a row with only its first term.
      const std::uint8_t v = range[128 + ((Descale(w[0], kPass1Bits + 3)) & 1023)];
      std::memset(o, v, 8);
      continue;
    }
    std::int64_t out[8];
    InverseButterfly([&](int k) { return static_cast<std::int64_t>(w[k]); }, out);
    for (int i = 0; i < 8; ++i)
      o[i] = range[128 + (Descale(out[i], kConstBits + kPass1Bits + 3) & 1023)];
  }
}

// IdctCore's transform in 32-bit lanes, eight columns and then eight rows a step, for the
// blocks whose values keep every intermediate within 32 bits: the same integer arithmetic,
// so the same samples. Bounds: dequantised coefficients within +-8192 keep the column pass
// below 1.46e9, and its results within +-11800 keep the row pass below 2.11e9 (the
// coefficients of 8-bit samples stay within about +-1024). False, with nothing written,
// for a block beyond them.
__attribute__((target_clones("avx2", "default"))) bool IdctLanes(std::uint8_t* samples,
                                                                  int stride,
                                                                  const std::int16_t* in,
                                                                  const std::uint16_t* quant) {
  constexpr std::int32_t kCoefficientLimit = 8192, kColumnLimit = 11800;
  Lanes c[8];  // c[k]: coefficient row k, a lane per column
  for (int k = 0; k < 8; ++k)
    for (int col = 0; col < 8; ++col)
      c[k][col] = static_cast<std::int16_t>(in[k * 8 + col] *
                                            static_cast<std::int32_t>(quant[k * 8 + col]));
  // The largest and smallest values per lane, held to the limits once for each pass.
  Lanes high = c[0], low = c[0];
  for (const Lanes& v : c) {
    high = v > high ? v : high;
    low = v < low ? v : low;
  }
  Lanes over = (high > kCoefficientLimit) | (low < -kCoefficientLimit);
  Lanes w[8];  // column pass: w[row], a lane per column
  InverseButterfly<Lanes>([&](int k) -> const Lanes& { return c[k]; }, w);
  high = low = Lanes{};
  for (Lanes& v : w) {
    v = (v + (1 << (kConstBits - kPass1Bits - 1))) >> (kConstBits - kPass1Bits);
    high = v > high ? v : high;
    low = v < low ? v : low;
  }
  over |= (high > kColumnLimit) | (low < -kColumnLimit);
  std::uint64_t any[4];
  std::memcpy(any, &over, sizeof any);
  if ((any[0] | any[1] | any[2] | any[3]) != 0) return false;
  Transpose(w);  // w[k]: column result k, a lane per row
  Lanes o[8];    // row pass: o[i], sample i of each row
  InverseButterfly<Lanes>([&](int k) -> const Lanes& { return w[k]; }, o);
  constexpr int kShift = kConstBits + kPass1Bits + 3;
  for (Lanes& v : o) {
    v = (v + (1 << (kShift - 1))) >> kShift;
    // The range table's wrap: x + 128 clamped to 0..255 after x is taken modulo 1024
    // into -512..511.
    v = ((v + 512) & 1023) - 512 + 128;
    v = v < 0 ? Lanes{} : v;
    v = v > 255 ? Lanes{} + 255 : v;
  }
  Transpose(o);  // o[row]: the row's eight samples
  // Each sample is the low byte of its lane: two rows' bytes gathered at once.
  typedef std::uint8_t Bytes __attribute__((vector_size(32)));
  for (int row = 0; row < 8; row += 2) {
    const Bytes two = __builtin_shufflevector(reinterpret_cast<const Bytes&>(o[row]),
                                              reinterpret_cast<const Bytes&>(o[row + 1]), 0, 4, 8,
                                              12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::memcpy(samples + row * stride, &two, 8);
    std::memcpy(samples + (row + 1) * stride, reinterpret_cast<const std::uint8_t*>(&two) + 8, 8);
  }
  return true;
}

}  // namespace

void jpeg_idct(std::uint8_t* samples, int stride, const std::int16_t* coefficients,
               const std::uint8_t* rangeLimit) {
  IdctCore(samples, stride, coefficients, nullptr, rangeLimit);
}

void jpeg_dequantize_idct(std::uint8_t* samples, int stride, const std::int16_t* coefficients,
                          const JpegQuantTable& table, int lastNonZero,
                          const std::uint8_t* rangeLimit) {
  if (lastNonZero == 0) {
    // Only a DC value: every sample of the block is the same.
    const std::int32_t dc =
        static_cast<std::int16_t>(coefficients[0] * static_cast<std::int32_t>(table.value[0]));
    const std::uint8_t v = rangeLimit[128 + (Descale(dc * (1 << kPass1Bits), kPass1Bits + 3) & 1023)];
    for (int row = 0; row < 8; ++row) std::memset(samples + row * stride, v, 8);
    return;
  }
  if (IdctLanes(samples, stride, coefficients, table.value)) return;
  IdctCore(samples, stride, coefficients, table.value, rangeLimit);
}

namespace {

// ForwardButterfly of eight rows (or columns) at once, in 32-bit lanes: for 8-bit samples
// every intermediate of both passes stays within 32 bits, so the results are those of the
// 64-bit transform.
inline void ForwardButterflyLanes(const Lanes in[8], Lanes out[8]) {
  const Lanes tmp0 = in[0] + in[7];
  Lanes tmp7 = in[0] - in[7];
  const Lanes tmp1 = in[1] + in[6];
  Lanes tmp6 = in[1] - in[6];
  const Lanes tmp2 = in[2] + in[5];
  Lanes tmp5 = in[2] - in[5];
  const Lanes tmp3 = in[3] + in[4];
  Lanes tmp4 = in[3] - in[4];
  const Lanes tmp10 = tmp0 + tmp3;
  const Lanes tmp13 = tmp0 - tmp3;
  const Lanes tmp11 = tmp1 + tmp2;
  const Lanes tmp12 = tmp1 - tmp2;
  out[0] = tmp10 + tmp11;
  out[4] = tmp10 - tmp11;
  Lanes z1 = (tmp12 + tmp13) * static_cast<std::int32_t>(kFix_0_541196100);
  out[2] = z1 + tmp13 * static_cast<std::int32_t>(kFix_0_765366865);
  out[6] = z1 - tmp12 * static_cast<std::int32_t>(kFix_1_847759065);
  z1 = tmp4 + tmp7;
  Lanes z2 = tmp5 + tmp6;
  Lanes z3 = tmp4 + tmp6;
  Lanes z4 = tmp5 + tmp7;
  const Lanes z5 = (z3 + z4) * static_cast<std::int32_t>(kFix_1_175875602);
  tmp4 *= static_cast<std::int32_t>(kFix_0_298631336);
  tmp5 *= static_cast<std::int32_t>(kFix_2_053119869);
  tmp6 *= static_cast<std::int32_t>(kFix_3_072711026);
  tmp7 *= static_cast<std::int32_t>(kFix_1_501321110);
  z1 *= static_cast<std::int32_t>(-kFix_0_899976223);
  z2 *= static_cast<std::int32_t>(-kFix_2_562915447);
  z3 = z3 * static_cast<std::int32_t>(-kFix_1_961570560) + z5;
  z4 = z4 * static_cast<std::int32_t>(-kFix_0_390180644) + z5;
  out[7] = tmp4 + z1 + z3;
  out[5] = tmp5 + z2 + z4;
  out[3] = tmp6 + z2 + z3;
  out[1] = tmp7 + z1 + z4;
}

__attribute__((target_clones("avx2", "default"))) void FdctLanes(const std::uint8_t* samples,
                                                                 int stride,
                                                                 std::int32_t* data) {
  Lanes r[8];  // r[row], a lane per sample of the row
  for (int row = 0; row < 8; ++row)
    for (int i = 0; i < 8; ++i) r[row][i] = std::int32_t{samples[row * stride + i]} - 128;
  Transpose(r);  // r[k]: sample k of each row, a lane per row
  Lanes out[8];
  ForwardButterflyLanes(r, out);  // out[k]: term k of each row
  constexpr int kRowShift = kConstBits - kPass1Bits;
  for (int k = 0; k < 8; ++k)
    out[k] = (k == 0 || k == 4) ? out[k] * (1 << kPass1Bits)
                                : (out[k] + (1 << (kRowShift - 1))) >> kRowShift;
  Transpose(out);  // out[row]: the row's terms, a lane per column
  Lanes col[8];
  ForwardButterflyLanes(out, col);  // col[k]: term k of each column
  constexpr int kColShift = kConstBits + kPass1Bits;
  for (int k = 0; k < 8; ++k) {
    const Lanes v = (k == 0 || k == 4) ? (col[k] + (1 << (kPass1Bits - 1))) >> kPass1Bits
                                       : (col[k] + (1 << (kColShift - 1))) >> kColShift;
    std::memcpy(data + 8 * k, &v, sizeof v);
  }
}

}  // namespace

void jpeg_fdct(const std::uint8_t* samples, int stride, std::int32_t* data) {
  FdctLanes(samples, stride, data);
}

void jpeg_fdct_reference(const std::uint8_t* samples, int stride, std::int32_t* data) {
  std::int64_t out[8];
  // Pass 1: rows, keeping kPass1Bits extra bits.
  for (int row = 0; row < 8; ++row) {
    const std::uint8_t* s = samples + row * stride;
    std::int32_t* d = data + row * 8;
    ForwardButterfly([&](int k) { return std::int64_t{s[k]} - 128; }, out);
    d[0] = static_cast<std::int32_t>(out[0] * (1 << kPass1Bits));
    d[4] = static_cast<std::int32_t>(out[4] * (1 << kPass1Bits));
    for (int k : {1, 2, 3, 5, 6, 7})
      d[k] = static_cast<std::int32_t>(Descale(out[k], kConstBits - kPass1Bits));
  }
  // Pass 2: columns; removes the extra bits and the factor 8 of the row pass.
  for (int col = 0; col < 8; ++col) {
    std::int32_t* d = data + col;
    ForwardButterfly([&](int k) { return std::int64_t{d[8 * k]}; }, out);
    d[0] = static_cast<std::int32_t>(Descale(out[0], kPass1Bits));
    d[32] = static_cast<std::int32_t>(Descale(out[4], kPass1Bits));
    for (int k : {1, 2, 3, 5, 6, 7})
      d[8 * k] = static_cast<std::int32_t>(Descale(out[k], kConstBits + kPass1Bits));
  }
}

namespace {

// The reciprocals of a table's divisors, kept for the last table seen (one of the image's
// two, block after block).
struct Reciprocals {
  std::uint16_t divisors[64] = {};
  double inverse[64] = {};
};

const Reciprocals& ReciprocalsOf(const JpegQuantTable& table) {
  thread_local Reciprocals r;
  if (std::memcmp(r.divisors, table.value, sizeof r.divisors) != 0) {
    std::memcpy(r.divisors, table.value, sizeof r.divisors);
    jpeg_quant_reciprocals(table, r.inverse);
  }
  return r;
}

}  // namespace

// Rounds |c| / t half away from zero, by multiplication: for n = |c| + t / 2 below 2^24
// and t below 2^16, n x (1 / t) in double precision lies within 2^-28 of n / t, whose
// fraction is 0 or at least 2^-16, so adding 2^-20 and truncating gives n / t exactly. A
// coefficient beyond that range (none of 8-bit samples is) is divided.
namespace {

// Cloned for the wider vector units, where it takes eight values a step.
__attribute__((target_clones("avx2", "default"))) std::uint32_t QuantiseByReciprocals(
    const std::int32_t* __restrict coefficients, const std::uint16_t* __restrict divisors,
    const double* __restrict inverse, std::int16_t* __restrict quantised) {
  std::uint32_t beyond = 0;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t c = coefficients[i];
    const std::int32_t sign = c >> 31;  // 0 or -1
    const std::uint32_t n = ((static_cast<std::uint32_t>(c) ^ static_cast<std::uint32_t>(sign)) -
                             static_cast<std::uint32_t>(sign)) +
                            divisors[i] / 2u;
    beyond |= n >> 24;
    const std::int32_t q =
        static_cast<std::int32_t>(static_cast<std::int32_t>(n & 0xFFFFFF) * inverse[i] + 0x1p-20);
    quantised[i] = static_cast<std::int16_t>((q ^ sign) - sign);
  }
  return beyond;
}

}  // namespace

void jpeg_quantize(const std::int32_t* coefficients, const JpegQuantTable& table,
                   std::int16_t* quantised) {
  jpeg_quantize_by(coefficients, table, ReciprocalsOf(table).inverse, quantised);
}

void jpeg_quant_reciprocals(const JpegQuantTable& table, double* inverse) {
  for (int i = 0; i < 64; ++i) inverse[i] = table.value[i] ? 1.0 / table.value[i] : 0.0;
}

void jpeg_quantize_by(const std::int32_t* coefficients, const JpegQuantTable& table,
                      const double* inverse, std::int16_t* quantised) {
  if (QuantiseByReciprocals(coefficients, table.value, inverse, quantised) == 0) return;
  for (int i = 0; i < 64; ++i) {
    const std::int32_t t = table.value[i];
    const std::int64_t c = coefficients[i];
    const std::int64_t q = ((c < 0 ? -c : c) + t / 2) / (t ? t : 1);
    quantised[i] = static_cast<std::int16_t>(c < 0 ? -q : q);
  }
}

void jpeg_set_quality(JpegCodec& c, int quality) {
  quality = std::clamp(quality, 1, 100);
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  const std::uint8_t* base[2] = {kLuminanceQuant, kChrominanceQuant};
  for (int t = 0; t < 2; ++t) {
    JpegQuantTable& q = c.qtable[t];
    q.precision = 0;
    q.defined = true;
    for (int i = 0; i < 64; ++i) {
      long v = (static_cast<long>(base[t][i]) * scale + 50) / 100;
      if (v > 255) q.precision = 1;
      long stored = 8 * v;
      if (stored <= 0) stored = 8;
      if (stored > 32767) stored = 32767;
      q.value[i] = static_cast<std::uint16_t>(stored);
    }
  }
}

void jpeg_build_decode_tables(JpegCodec& c) {
  c.rangeTable.reset(new std::uint8_t[1408]);
  std::uint8_t* t = c.rangeTable.get() + 256;
  for (int v = -256; v < 1152; ++v) {
    int out;
    if (v < 0) out = 0;
    else if (v < 256) out = v;
    else if (v < 640) out = 255;
    else if (v < 1024) out = 0;
    else out = v - 1024;
    t[v] = static_cast<std::uint8_t>(out);
  }
  c.rangeLimit = t;
  c.colourTables.reset(new std::int32_t[4 * 256]);
  c.crToR = c.colourTables.get();
  c.cbToB = c.crToR + 256;
  c.crToG = c.cbToB + 256;
  c.cbToG = c.crToG + 256;
  for (int i = 0; i < 256; ++i) {
    const std::int32_t x = i - 128;
    // Truncating divisions: the chroma terms are symmetric about the centre value.
    c.crToR[i] = (91881 * x + 32768) / 65536;
    c.cbToB[i] = (116130 * x + 32768) / 65536;
    c.crToG[i] = -46802 * x + 32768;
    c.cbToG[i] = -22554 * x;
  }
}

void jpeg_mcu_setup(JpegCodec& c, int width, int height, bool coefficientBuffers) {
  c.hmax = 1;
  c.vmax = 1;
  for (int i = 0; i < c.components; ++i) {
    c.hmax = std::max(c.hmax, c.comp[i].h);
    c.vmax = std::max(c.vmax, c.comp[i].v);
  }
  c.mcuWidth = 8 * c.hmax;
  c.mcuHeight = 8 * c.vmax;
  c.mcusPerRow = (width + c.mcuWidth - 1) / c.mcuWidth;
  c.mcuRows = (height + c.mcuHeight - 1) / c.mcuHeight;
  int b = 0;
  for (int ci = 0; ci < c.components; ++ci) {
    JpegComponent& k = c.comp[ci];
    k.fh = c.hmax / k.h;
    k.fv = c.vmax / k.v;
    k.blocksPerRow = static_cast<int>((static_cast<long long>(k.h) * width + 8 * c.hmax - 1) / (8 * c.hmax));
    k.blockRows = static_cast<int>((static_cast<long long>(k.v) * height + 8 * c.vmax - 1) / (8 * c.vmax));
    k.coefStride = c.mcusPerRow * k.h;
    for (int v = 0; v < k.v; ++v)
      for (int h = 0; h < k.h; ++h) {
        if (b >= kJpegMaxBlocksInMcu) jpeg_fail(-43);
        c.blockComp[b] = ci;
        c.blockX[b] = h * (8 * c.hmax / k.h);
        c.blockY[b] = v * (8 * c.vmax / k.v);
        c.blockH[b] = h;
        c.blockV[b] = v;
        ++b;
      }
  }
  c.blocksInMcu = b;
  const std::size_t plane = static_cast<std::size_t>(c.mcuWidth) * c.mcuHeight;
  const int planeCount = c.layout == 2 ? 1 : 3;
  const std::size_t size = plane * planeCount + kJpegBufferSize + 64 * sizeof(std::int16_t) +
                           64 * static_cast<std::size_t>(c.blocksInMcu) + 64;
  c.work.reset(new std::uint8_t[size]());
  std::uint8_t* p = c.work.get();
  for (int i = 0; i < 4; ++i) c.planes[i] = nullptr;
  for (int i = 0; i < planeCount; ++i, p += plane) c.planes[i] = p;
  c.buffer = p;
  p += kJpegBufferSize;
  c.coefBlock = reinterpret_cast<std::int16_t*>(p);
  p += 64 * sizeof(std::int16_t);
  c.blockBuf = p;
  if (coefficientBuffers) jpeg_alloc_coefficients(c);
}

void jpeg_alloc_coefficients(JpegCodec& c) {
  for (int ci = 0; ci < c.components; ++ci) {
    JpegComponent& k = c.comp[ci];
    const std::size_t blocks =
        static_cast<std::size_t>(k.coefStride) * static_cast<std::size_t>(c.mcuRows) * k.v;
    // calloc: a large buffer of zeros costs nothing until it is written.
    void* mem = std::calloc(blocks * 64, sizeof(std::int16_t));
    if (!mem) throw std::bad_alloc();
    c.coefStore[ci].reset(static_cast<std::int16_t*>(mem));
    k.coef = c.coefStore[ci].get();
  }
}

namespace {

// Blue, green, red bytes into the red, green and blue planes.
__attribute__((target_clones("avx2", "default"))) void SplitBgr(const std::uint8_t* __restrict src,
                                                                std::uint8_t* __restrict r,
                                                                std::uint8_t* __restrict g,
                                                                std::uint8_t* __restrict b,
                                                                int n) {
  for (int i = 0; i < n; ++i) {
    b[i] = src[3 * i];
    g[i] = src[3 * i + 1];
    r[i] = src[3 * i + 2];
  }
}

}  // namespace

void jpeg_read_mcu_pixels(JpegCodec& c, const JpegImageView& image, int x, int y, int visibleW,
                          int visibleH) {
  const int w = c.mcuWidth;
  for (int r = 0; r < visibleH; ++r) {
    const std::uint8_t* src = image.Row(y + r) + x * (image.bitsPerPixel / 8);
    const std::size_t o = static_cast<std::size_t>(r) * w;
    if (c.layout == 2) {
      std::memcpy(c.planes[0] + o, src, visibleW);
    } else if (c.layout == 0) {
      SplitBgr(src, c.planes[0] + o, c.planes[1] + o, c.planes[2] + o, visibleW);
    } else {
      for (int i = 0; i < visibleW; ++i) {
        const std::uint8_t* q = image.palette + 4 * src[i];
        c.planes[2][o + i] = q[0];
        c.planes[1][o + i] = q[1];
        c.planes[0][o + i] = q[2];
      }
    }
  }
  if (visibleW < c.mcuWidth || visibleH < c.mcuHeight) jpeg_pad_edges(c, visibleW, visibleH);
}

void jpeg_pad_edges(JpegCodec& c, int visibleWidth, int visibleHeight) {
  const int w = c.mcuWidth;
  for (int p = 0; p < 3 && c.planes[p]; ++p) {
    std::uint8_t* plane = c.planes[p];
    for (int r = 0; r < visibleHeight; ++r) {
      std::uint8_t* row = plane + r * w;
      std::memset(row + visibleWidth, row[visibleWidth - 1], w - visibleWidth);
    }
    for (int r = visibleHeight; r < c.mcuHeight; ++r)
      std::memcpy(plane + r * w, plane + (visibleHeight - 1) * w, w);
  }
}

namespace {

// The colour conversion of n pixels in place; cloned for the wider vector units, where it
// takes sixteen pixels a step.
__attribute__((target_clones("avx2", "default"))) void RgbToYcc(std::uint8_t* __restrict p0,
                                                                std::uint8_t* __restrict p1,
                                                                std::uint8_t* __restrict p2,
                                                                int n) {
  for (int i = 0; i < n; ++i) {
    const std::int32_t r = p0[i], g = p1[i], b = p2[i];
    p0[i] = static_cast<std::uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    p1[i] = static_cast<std::uint8_t>((-11059 * r - 21709 * g + 32768 * b + 8421375) >> 16);
    p2[i] = static_cast<std::uint8_t>((32768 * r - 27439 * g - 5329 * b + 8421375) >> 16);
  }
}

}  // namespace

void jpeg_rgb_to_ycc(JpegCodec& c) {
  if (c.layout == 2) return;
  RgbToYcc(c.planes[0], c.planes[1], c.planes[2], c.mcuWidth * c.mcuHeight);
}

void jpeg_downsample(JpegCodec& c) {
  const int w = c.mcuWidth;
  for (int b = 0; b < c.blocksInMcu; ++b) {
    const JpegComponent& k = c.comp[c.blockComp[b]];
    const std::uint8_t* in = c.planes[c.blockComp[b]] + c.blockY[b] * w + c.blockX[b];
    std::uint8_t* out = c.blockBuf + 64 * b;
    if (k.fh == 1 && k.fv == 1) {
      for (int r = 0; r < 8; ++r) std::memcpy(out + 8 * r, in + r * w, 8);
    } else if (k.fh == 2 && k.fv == 2) {
      // The alternating bias keeps the rounding from drifting one way.
      int bias = 1;
      for (int r = 0; r < 8; ++r) {
        const std::uint8_t* a = in + 2 * r * w;
        const std::uint8_t* d = a + w;
        for (int i = 0; i < 8; ++i) {
          out[8 * r + i] =
              static_cast<std::uint8_t>((a[2 * i] + a[2 * i + 1] + d[2 * i] + d[2 * i + 1] + bias) >> 2);
          bias ^= 3;
        }
      }
    } else {
      const int n = k.fh * k.fv;
      for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 8; ++i) {
          int sum = 0;
          for (int dy = 0; dy < k.fv; ++dy)
            for (int dx = 0; dx < k.fh; ++dx) sum += in[(r * k.fv + dy) * w + i * k.fh + dx];
          out[8 * r + i] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    }
  }
}

void jpeg_upsample(JpegCodec& c, int b) {
  const JpegComponent& k = c.comp[c.blockComp[b]];
  const int w = c.mcuWidth;
  const std::uint8_t* in = c.blockBuf + 64 * b;
  std::uint8_t* out = c.planes[c.blockComp[b]] + c.blockY[b] * w + c.blockX[b];
  if (k.fh == 2 && k.fv == 2) {
    for (int r = 0; r < 8; ++r) {
      std::uint8_t* o = out + 2 * r * w;
      for (int i = 0; i < 8; ++i) o[2 * i] = o[2 * i + 1] = in[8 * r + i];
      std::memcpy(o + w, o, 16);
    }
    return;
  }
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* o = out + r * k.fv * w;
    for (int i = 0; i < 8; ++i)
      for (int dx = 0; dx < k.fh; ++dx) o[i * k.fh + dx] = in[8 * r + i];
    for (int dy = 1; dy < k.fv; ++dy) std::memcpy(o + dy * w, o, 8 * k.fh);
  }
}

namespace {

// The pixels of one or two rows (dst1 null: one) whose chroma samples serve two pixels
// each, sixteen at a time, as many as fill whole sixteens of `count`; returns how many.
// The chroma terms are worked out once for both rows, in 32-bit lanes as the conversion
// tables hold them (truncating divisions, the green term shifted), then added to the luma
// in 16-bit lanes (every sum lies within -256..511) and clamped as the range table clamps
// them; written as B, G, R. Always inlined, so that the caller's AVX2 copy compiles it
// for AVX2 too.
__attribute__((always_inline)) inline int RowsSharedChroma(const std::uint8_t* py0,
                                                           const std::uint8_t* py1,
                                                           const std::uint8_t* pb,
                                                           const std::uint8_t* pr,
                                                           std::uint8_t* dst0, std::uint8_t* dst1,
                                                           int count) {
  typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
  typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
  typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));
  typedef std::int16_t Shorts8 __attribute__((vector_size(16)));
  typedef std::int16_t Shorts16 __attribute__((vector_size(32)));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    Bytes8 b8, r8;
    std::memcpy(&b8, pb + i / 2, 8);
    std::memcpy(&r8, pr + i / 2, 8);
    const Lanes cb = __builtin_convertvector(b8, Lanes) - 128;
    const Lanes cr = __builtin_convertvector(r8, Lanes) - 128;
    const Lanes bt = 116130 * cb + 32768, rt = 91881 * cr + 32768;
    const Lanes terms[3] = {(bt + ((bt >> 31) & 65535)) >> 16,
                            (-22554 * cb + (-46802 * cr + 32768)) >> 16,
                            (rt + ((rt >> 31) & 65535)) >> 16};
    // Each term to the two pixels its sample serves.
    Shorts16 wide[3];
    for (int k = 0; k < 3; ++k) {
      const Shorts8 t = __builtin_convertvector(terms[k], Shorts8);
      wide[k] = __builtin_shufflevector(t, t, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    }
    for (int row = 0; row < 2; ++row) {
      const std::uint8_t* py = row == 0 ? py0 : py1;
      std::uint8_t* dst = (row == 0 ? dst0 : dst1) + 3 * i;
      if (!py) break;
      Bytes16 y16;
      std::memcpy(&y16, py + i, 16);
      const Shorts16 luma = __builtin_convertvector(y16, Shorts16);
      Bytes16 colour[3];
      for (int k = 0; k < 3; ++k) {
        Shorts16 v = luma + wide[k];
        v = v < 0 ? Shorts16{} : v;
        v = v > 255 ? Shorts16{} + 255 : v;
        colour[k] = __builtin_convertvector(v, Bytes16);
      }
      // Blue and green side by side, red after them: byte 3p + k of the output is
      // byte p of colour k, index p + 16 k.
      const Bytes32 bg = __builtin_shufflevector(colour[0], colour[1], 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
      const Bytes32 rr = __builtin_shufflevector(colour[2], colour[2], 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                                 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const Bytes32 first = __builtin_shufflevector(
          bg, rr, 0, 16, 32, 1, 17, 33, 2, 18, 34, 3, 19, 35, 4, 20, 36, 5, 21, 37, 6, 22, 38, 7,
          23, 39, 8, 24, 40, 9, 25, 41, 10, 26);
      const Bytes16 tail = __builtin_shufflevector(bg, rr, 42, 11, 27, 43, 12, 28, 44, 13, 29, 45,
                                                   14, 30, 46, 15, 31, 47);
      std::memcpy(dst, &first, 32);
      std::memcpy(dst + 32, &tail, 16);
    }
  }
  return i;
}

// Compiled also for AVX2 (picked at run time), for the eight-pixel steps of its rows. Kept
// within this file: clang names the run-time choice of a function with clones apart from
// the function, so callers elsewhere that see a plain declaration would not find it.
__attribute__((target_clones("avx2", "default"))) void WriteMcuPixels(
    JpegCodec& c, const JpegImageView& image, int x, int y, int visibleW, int visibleH) {
  const int w = c.mcuWidth;
  // Locals: byte stores through dst could otherwise alias the codec's table pointers.
  const std::uint8_t* const t = c.rangeLimit;
  const std::int32_t* const cbToB = c.cbToB;
  const std::int32_t* const cbToG = c.cbToG;
  const std::int32_t* const crToG = c.crToG;
  const std::int32_t* const crToR = c.crToR;
  if (c.mergedChroma) {
    // Chroma straight from its block buffers: one sample serves fh x fv pixels, so its
    // terms are looked up once per fh pixels. Same result as repeating the samples.
    const int fh = c.comp[1].fh, fv = c.comp[1].fv;
    const std::uint8_t* cbBlock = c.blockBuf + 64 * (c.blocksInMcu - 2);
    const std::uint8_t* crBlock = cbBlock + 64;
    // Rows that share their chroma samples (two with vertical subsampling) together.
    for (int r0 = 0; r0 < visibleH; r0 += fv) {
      const int rows = std::min(fv, visibleH - r0);
      const std::uint8_t* pb = cbBlock + (r0 / fv) * 8;
      const std::uint8_t* pr = crBlock + (r0 / fv) * 8;
      std::uint8_t* dsts[2] = {image.Row(y + r0) + x * 3,
                               rows > 1 ? image.Row(y + r0 + 1) + x * 3 : nullptr};
      const std::uint8_t* pys[2] = {c.planes[0] + static_cast<std::size_t>(r0) * w,
                                    rows > 1 ? c.planes[0] + static_cast<std::size_t>(r0 + 1) * w
                                             : nullptr};
      const int done =
          fh == 2 ? RowsSharedChroma(pys[0], pys[1], pb, pr, dsts[0], dsts[1], visibleW) : 0;
      for (int row = 0; row < rows; ++row) {
        const std::uint8_t* py = pys[row];
        std::uint8_t* dst = dsts[row] + 3 * done;
        auto put = [&](int yy, int bOff, int gOff, int rOff) {
          dst[0] = t[yy + bOff];
          dst[1] = t[yy + gOff];
          dst[2] = t[yy + rOff];
          dst += 3;
        };
        int i = done;
        for (int j = i / fh; i < visibleW; ++j) {
          const int cb = pb[j], cr = pr[j];
          const int bOff = cbToB[cb];
          const int gOff = (cbToG[cb] + crToG[cr]) >> 16;
          const int rOff = crToR[cr];
          put(py[i++], bOff, gOff, rOff);
          if (fh == 2 && i < visibleW) put(py[i++], bOff, gOff, rOff);
        }
      }
    }
    return;
  }
  for (int r = 0; r < visibleH; ++r) {
    std::uint8_t* dst = image.Row(y + r) + x * (image.bitsPerPixel / 8);
    const std::size_t o = static_cast<std::size_t>(r) * w;
    if (c.components == 1) {
      std::memcpy(dst, c.planes[0] + o, visibleW);
      continue;
    }
    if (c.rgbComponents) {
      const std::uint8_t* red = c.planes[0] + o;
      const std::uint8_t* green = c.planes[1] + o;
      const std::uint8_t* blue = c.planes[2] + o;
      for (int i = 0; i < visibleW; ++i, dst += 3) {
        dst[0] = blue[i];
        dst[1] = green[i];
        dst[2] = red[i];
      }
      continue;
    }
    const std::uint8_t* py = c.planes[0] + o;
    const std::uint8_t* pb = c.planes[1] + o;
    const std::uint8_t* pr = c.planes[2] + o;
    for (int i = 0; i < visibleW; ++i, dst += 3) {
      const int yy = py[i], cb = pb[i], cr = pr[i];
      dst[0] = t[yy + cbToB[cb]];
      dst[1] = t[yy + ((cbToG[cb] + crToG[cr]) >> 16)];
      dst[2] = t[yy + crToR[cr]];
    }
  }
}

}  // namespace

void jpeg_write_mcu_pixels(JpegCodec& c, const JpegImageView& image, int x, int y, int visibleW,
                           int visibleH) {
  WriteMcuPixels(c, image, x, y, visibleW, visibleH);
}

bool jpeg_can_merge_chroma(const JpegCodec& c) {
  if (c.components != 3 || c.rgbComponents) return false;
  const JpegComponent& yc = c.comp[0];
  const JpegComponent& cb = c.comp[1];
  const JpegComponent& cr = c.comp[2];
  return cb.h == 1 && cb.v == 1 && cr.h == 1 && cr.v == 1 && yc.h == c.hmax && yc.v == c.vmax &&
         c.hmax <= 2 && c.vmax <= 2 && c.hmax * c.vmax > 1;
}

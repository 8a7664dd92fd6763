#include "platform/ZeroedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace plat {
namespace {

template <class A>
std::vector<double> Values(const A& a) {
  return std::vector<double>(a.begin(), a.end());
}

// Small arrays come from calloc, large ones (from 16 KB) as pages of their own: both
// read as zeros where nothing was written, through every way they are grown, shrunk,
// copied and refilled.
TEST(ZeroedArray, ReadsZeroWhereNothingWasWritten) {
  for (const std::size_t n : {std::size_t{10}, std::size_t{100000}}) {
    SCOPED_TRACE(n);
    ZeroedArray<double> a(n);
    ASSERT_EQ(a.size(), n);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double v) { return v == 0; }));
    a[0] = 1;
    a[n - 1] = 2;
    a.resize(n / 2);  // shrinks, keeping the front
    EXPECT_EQ(a.size(), n / 2);
    EXPECT_EQ(a[0], 1);
    a.resize(2 * n);  // grows with zeros, also where the old block's last value was
    EXPECT_EQ(a[0], 1);
    EXPECT_TRUE(std::all_of(a.begin() + 1, a.end(), [](double v) { return v == 0; }));

    ZeroedArray<double> copy(a);
    copy[1] = 5;
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(a[1], 0);
    a = copy;
    EXPECT_EQ(Values(a), Values(copy));
    ZeroedArray<double> moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved[1], 5);

    a.assign(n, 0.0);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double v) { return v == 0; }));
    a.assign(3, -0.0);  // a zero with its sign bit is a value like any other
    EXPECT_TRUE(std::signbit(a[2]));
    a.assign(n, 2.5);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double v) { return v == 2.5; }));
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);
  }
  ZeroedArray<std::uint8_t, false> bytes(70000);  // from calloc whatever its size
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t v) { return v == 0; }));
}

// A block shrunk where it lies keeps its old bytes past the new end (in the rest of its
// page or chunk); grown again, those must read as zeros like every other new element.
TEST(ZeroedArray, GrowingAfterAShrinkReadsZerosPastTheOldEnd) {
  // 100 doubles from calloc, 3000 and 100000 as pages of their own.
  for (const std::size_t n : {std::size_t{100}, std::size_t{3000}, std::size_t{100000}}) {
    SCOPED_TRACE(n);
    ZeroedArray<double> a(n);
    std::fill(a.begin(), a.end(), 7.0);
    a.resize(n - 37);
    a.resize(n);
    EXPECT_EQ(a[n - 38], 7.0);
    EXPECT_TRUE(std::all_of(a.begin() + (n - 37), a.end(), [](double v) { return v == 0; }));
    a.resize(n + 4096);
    EXPECT_TRUE(std::all_of(a.begin() + (n - 37), a.end(), [](double v) { return v == 0; }));
  }
}

// Huge blocks: whole aligned huge pages of zeros, or nothing where they do not apply.
TEST(HugeBlock, WholeAlignedHugePagesOfZerosOrNothing) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  EXPECT_EQ(MapHugeBlock(huge - 1).data, nullptr);
  const HugeBlock block = MapHugeBlock(3 * huge / 2);
  if (zeroed_detail::kSanitized) {
    EXPECT_EQ(block.data, nullptr);
    return;
  }
  ASSERT_NE(block.data, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data) % huge, 0u);
  EXPECT_EQ(block.bytes, 2 * huge);
  auto* bytes = static_cast<unsigned char*>(block.data);
  EXPECT_TRUE(std::all_of(bytes, bytes + block.bytes, [](unsigned char b) { return b == 0; }));
  std::fill(bytes, bytes + block.bytes, 0xA5);  // every byte of it is writable
  EXPECT_EQ(bytes[block.bytes - 1], 0xA5);
  UnmapHugeBlock(block);
  UnmapHugeBlock(HugeBlock{});
}

}  // namespace
}  // namespace plat

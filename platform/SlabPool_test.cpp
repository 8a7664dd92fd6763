#include "platform/SlabPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace plat {
namespace {

// Blocks over several slabs are distinct, aligned and whole; given back, the slabs go
// back to the system but the one blocks are taken from.
TEST(SlabPool, BlocksAreDistinctAndSlabsGoBackWhenEmpty) {
  SlabPool pool(48);
  ASSERT_EQ(pool.BlockSize() % alignof(std::max_align_t), 0u);
  const std::size_t n = 3 * pool.BlocksPerSlab() + 7;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < n; ++i) {
    void* p = pool.Take();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    std::memset(p, static_cast<int>(i & 0xff), pool.BlockSize());
    blocks.push_back(p);
  }
  EXPECT_EQ(pool.Slabs(), 4u);
  std::set<void*> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), n);
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t i = 1; i < n; ++i)
    EXPECT_GE(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]),
              static_cast<std::ptrdiff_t>(pool.BlockSize()));
  for (void* p : blocks) pool.Give(p);
  EXPECT_EQ(pool.Slabs(), 1u);
  pool.Give(nullptr);
}

// A block given back in a full slab is taken again before another slab is asked for, and
// a slab holding one live block stays while the rest of it is free.
TEST(SlabPool, GivenBackBlocksAreTakenAgain) {
  SlabPool pool(100);
  const std::size_t per = pool.BlocksPerSlab();
  std::vector<void*> first;
  for (std::size_t i = 0; i < per; ++i) first.push_back(pool.Take());
  void* second = pool.Take();  // a second slab, now the current one
  EXPECT_EQ(pool.Slabs(), 2u);
  std::vector<void*> rest;
  while (rest.size() + 1 < per) rest.push_back(pool.Take());  // fills the second
  pool.Give(first[5]);
  pool.Give(first[9]);
  const std::set<void*> again{pool.Take(), pool.Take()};
  EXPECT_EQ(again, (std::set<void*>{first[5], first[9]}));
  EXPECT_EQ(pool.Slabs(), 2u);
  for (std::size_t i = 0; i < per; ++i)
    if (i != 5 && i != 9 && i != 100) pool.Give(first[i]);
  for (void* p : again) pool.Give(p);
  pool.Give(first[100]);
  EXPECT_EQ(pool.Slabs(), 2u);  // the first is empty, but blocks are taken from it now
  pool.Give(second);
  for (void* p : rest) pool.Give(p);
  EXPECT_EQ(pool.Slabs(), 1u);  // the second went back as its last block did
  void* p = pool.Take();
  EXPECT_EQ(pool.Slabs(), 1u);
  pool.Give(p);
}

}  // namespace
}  // namespace plat

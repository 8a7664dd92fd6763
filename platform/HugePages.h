// Asks the system to back the whole 2 MB pages inside a block of memory with huge pages
// when they are first touched. For large arrays filled soon after they are taken: each
// 4 kB page of fresh memory costs a page fault on its first touch, which on a virtual
// machine is some microseconds, so that filling a million rows faulted for longer than it
// computed. Only advice: the block's contents and owner stay as they are; where the system
// has no huge pages for it, nothing changes.
#pragma once
#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace plat {

inline void AdviseHugePages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (begin + huge - 1) / huge * huge, to = (begin + bytes) / huge * huge;
  if (data && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace plat

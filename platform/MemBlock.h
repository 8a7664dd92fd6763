// The movable "global memory" block that pictures travel in (a packed DIB: header,
// colour table and rows in one piece), as GlobalAlloc(GHND)/GlobalSize/GlobalLock give
// it on Windows. Always zero-initialised, from calloc: a fresh block is zero without
// being cleared (a picture's rows are then written once, not cleared first); ownership
// moves, copies are explicit.
#pragma once
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/ZeroedArray.h"

namespace plat {

class MemBlock {
 public:
  MemBlock() = default;
  explicit MemBlock(std::size_t size) : bytes_(size) {}
  MemBlock(const BYTE* data, std::size_t size) : bytes_(size) {
    if (size) std::memcpy(bytes_.data(), data, size);
  }

  MemBlock(MemBlock&& other) noexcept = default;
  MemBlock& operator=(MemBlock&& other) noexcept = default;
  // Copies only on request (the Windows code copies blocks explicitly).
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  MemBlock Copy() const { return MemBlock(bytes_.data(), bytes_.size()); }

  bool empty() const { return bytes_.empty(); }
  explicit operator bool() const { return !bytes_.empty(); }
  std::size_t Size() const { return bytes_.size(); }  // GlobalSize
  BYTE* data() { return bytes_.data(); }
  const BYTE* data() const { return bytes_.data(); }
  // Grows with zero bytes or shrinks, keeping the leading bytes (GlobalReAlloc).
  void Resize(std::size_t size) { bytes_.resize(size); }
  void Free() { bytes_.clear(); }
  // A copy of the bytes.
  std::vector<BYTE> Bytes() const { return std::vector<BYTE>(bytes_.begin(), bytes_.end()); }

 private:
  ZeroedArray<BYTE, false> bytes_;
};

}  // namespace plat

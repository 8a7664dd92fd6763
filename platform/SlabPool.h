// Blocks of one size taken from whole 2 MB slabs that the system may back with huge
// pages. For the many small objects a large list holds, each made on its own: a million
// of them from the general heap cost a page fault every 4 kB on first touch (some
// microseconds each on a virtual machine), which made reading a large list slower than
// linear in its length. A slab is given back to the system as soon as no block in it is
// taken, but for the one blocks are being taken from.
#pragma once
#include <cstddef>
#include <mutex>

namespace plat {

class SlabPool {
 public:
  static constexpr std::size_t kSlabBytes = std::size_t{2} << 20;

  // `blockSize` is rounded up to the alignment of any object.
  explicit SlabPool(std::size_t blockSize);
  ~SlabPool();  // gives back every slab: no block may be used after it
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  // A block of the pool's size, aligned for any object; throws std::bad_alloc when the
  // system has no memory for another slab.
  void* Take();
  // A block that Take gave, given back; null is ignored.
  void Give(void* block) noexcept;

  std::size_t BlockSize() const { return m_nBlock; }
  std::size_t BlocksPerSlab() const { return m_nPerSlab; }
  std::size_t Slabs() const;  // slabs held from the system now

 private:
  struct Slab;
  Slab* NewSlab();
  void Unlink(Slab* s) noexcept;

  std::size_t m_nBlock = 0, m_nPerSlab = 0, m_nFirst = 0;  // m_nFirst: header bytes
  mutable std::mutex m_Mutex;
  Slab* m_pCurrent = nullptr;  // blocks are taken from this one
  Slab* m_pPartial = nullptr;  // others with a given-back block, doubly linked
  std::size_t m_nSlabs = 0;
};

}  // namespace plat

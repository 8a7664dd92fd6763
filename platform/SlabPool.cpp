#include "platform/SlabPool.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace plat {

struct SlabPool::Slab {
  Slab* prev = nullptr;  // in the partial list
  Slab* next = nullptr;
  bool listed = false;
  void* free = nullptr;     // given-back blocks, each holding the next one's address
  std::size_t live = 0;     // blocks taken and not given back
  std::size_t bumped = 0;   // blocks ever handed out from the untouched end
};

namespace {

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

SlabPool::SlabPool(std::size_t blockSize) {
  constexpr std::size_t align = alignof(std::max_align_t);
  m_nBlock = RoundUp(blockSize < sizeof(void*) ? sizeof(void*) : blockSize, align);
  m_nFirst = RoundUp(sizeof(Slab), align);
  m_nPerSlab = (kSlabBytes - m_nFirst) / m_nBlock;
}

SlabPool::~SlabPool() {
  if (m_pCurrent) ::munmap(m_pCurrent, kSlabBytes);
  while (Slab* s = m_pPartial) {
    Unlink(s);
    ::munmap(s, kSlabBytes);
  }
}

SlabPool::Slab* SlabPool::NewSlab() {
  // Twice the size, then the unaligned ends given back: the slab starts on a 2 MB
  // boundary, so that the system can back it with one huge page and a block finds its
  // slab by masking its address.
  void* raw = ::mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = RoundUp(base, kSlabBytes);
  if (start > base) ::munmap(raw, start - base);
  if (base + 2 * kSlabBytes > start + kSlabBytes)
    ::munmap(reinterpret_cast<void*>(start + kSlabBytes), base + 2 * kSlabBytes - start - kSlabBytes);
  void* slab = reinterpret_cast<void*>(start);
  ::madvise(slab, kSlabBytes, MADV_HUGEPAGE);  // advice only: nothing changes without it
  ++m_nSlabs;
  return new (slab) Slab();
}

void SlabPool::Unlink(Slab* s) noexcept {
  if (!s->listed) return;
  (s->prev ? s->prev->next : m_pPartial) = s->next;
  if (s->next) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
  s->listed = false;
}

void* SlabPool::Take() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  Slab* s = m_pCurrent;
  if (!s || (!s->free && s->bumped == m_nPerSlab)) {
    // The current slab is full: one with room given back, else a fresh one. A full
    // slab joins the partial list again when one of its blocks comes back.
    if (m_pPartial) {
      s = m_pPartial;
      Unlink(s);
    } else {
      s = NewSlab();
    }
    m_pCurrent = s;
  }
  void* block;
  if (s->free) {
    block = s->free;
    s->free = *static_cast<void**>(block);
  } else {
    block = reinterpret_cast<char*>(s) + m_nFirst + s->bumped * m_nBlock;
    ++s->bumped;
  }
  ++s->live;
  return block;
}

void SlabPool::Give(void* block) noexcept {
  if (!block) return;
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
  *static_cast<void**>(block) = s->free;
  s->free = block;
  --s->live;
  if (s == m_pCurrent) return;
  if (s->live == 0) {
    Unlink(s);
    ::munmap(s, kSlabBytes);
    --m_nSlabs;
  } else if (!s->listed) {
    s->next = m_pPartial;
    if (m_pPartial) m_pPartial->prev = s;
    m_pPartial = s;
    s->listed = true;
  }
}

std::size_t SlabPool::Slabs() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_nSlabs;
}

}  // namespace plat

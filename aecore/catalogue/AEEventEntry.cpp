#include "aecore/catalogue/AEEventEntry.h"

#include <new>

#include "platform/SlabPool.h"

// Under the address sanitizer every entry comes from the heap, where a use after its
// delete is caught.
#if defined(__SANITIZE_ADDRESS__)
#define TV_ENTRIES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_ENTRIES_FROM_HEAP 1
#endif
#endif

namespace {

#ifndef TV_ENTRIES_FROM_HEAP
// Never destroyed: a list held by a static object may give its entries back after the
// end of main.
plat::SlabPool& Pool() {
  static plat::SlabPool* pool = new plat::SlabPool(sizeof(AEEventEntry));
  return *pool;
}
#endif

}  // namespace

void* AEEventEntry::operator new(std::size_t size) {
#ifdef TV_ENTRIES_FROM_HEAP
  return ::operator new(size);
#else
  // A derived type's larger object goes to the heap.
  return size == sizeof(AEEventEntry) ? Pool().Take() : ::operator new(size);
#endif
}

void AEEventEntry::operator delete(void* p, std::size_t size) noexcept {
#ifdef TV_ENTRIES_FROM_HEAP
  ::operator delete(p, size);
#else
  if (size == sizeof(AEEventEntry))
    Pool().Give(p);
  else
    ::operator delete(p, size);
#endif
}

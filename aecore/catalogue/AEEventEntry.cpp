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
#ifndef TV_ENTRIES_FROM_HEAP
  if (size == sizeof(AEEventEntry)) return Pool().Take();
#endif
  return ::operator new(size);  // and a derived type's larger object
}

void AEEventEntry::operator delete(void* p, std::size_t size) noexcept {
#ifndef TV_ENTRIES_FROM_HEAP
  if (size == sizeof(AEEventEntry)) {
    Pool().Give(p);
    return;
  }
#endif
  (void)size;
  ::operator delete(p);
}

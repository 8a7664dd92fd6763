// An array of plain values that starts as all zero bits, its memory taken as fresh pages
// that the system maps as zeros when they are first touched: a large block that is only
// partly written costs neither the time to clear the rest nor the memory behind it.
// Reading an element never written gives zero, exactly as a cleared std::vector would.
// With `MapLarge`, blocks from 16 KB up are mapped on their own: calloc clears memory
// that it hands out again, and hands out its heap even for a large block after a large
// free, which for a block mostly left unwritten costs the clearing of all of it. Without
// it, and for smaller blocks, the memory comes from calloc, which reuses memory already
// taken (cheaper than fresh pages for a block written whole at once). Under
// AddressSanitizer every block comes from calloc, so that every access stays checked.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace plat {

namespace zeroed_detail {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr std::size_t kMapBytes = 16 * 1024;

inline bool Mapped(bool mapLarge, std::size_t bytes) {
  return mapLarge && !kSanitized && bytes >= kMapBytes;
}

inline void* Allocate(bool mapLarge, std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (Mapped(mapLarge, bytes)) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  void* p = std::calloc(bytes, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// The offset of the end of the page that holds byte `bytes - 1` of a mapped block.
inline std::size_t PageEnd(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// The block moved or resized to `newBytes` (both sizes on the same side of the mapping
// threshold), its leading bytes kept; null when there is no memory for it. Pages a mapped
// block gains are zero; bytes a block from calloc gains are not.
inline void* Reallocate(bool mapped, void* p, std::size_t oldBytes, std::size_t newBytes) {
  if (mapped) {
    void* q = mremap(p, oldBytes, newBytes, MREMAP_MAYMOVE);
    return q == MAP_FAILED ? nullptr : q;
  }
  return std::realloc(p, newBytes);
}

inline void Free(bool mapLarge, void* p, std::size_t bytes) {
  if (!p) return;
  if (Mapped(mapLarge, bytes))
    munmap(p, bytes);
  else
    std::free(p);
}
}  // namespace zeroed_detail

// A block of fresh zeroed memory of whole huge pages (2 MB), aligned to one, that the
// system is asked to back with huge pages. For memory written whole again and again
// with long pauses between (a view's page image, painted once per event of a batch
// command that works for tens of milliseconds between paints): in small pages such a
// block was measured to take now and then up to a hundred times its usual time when first
// written after the pause (no page faults, the cost was in address translation below the
// process), in huge pages it was not. Empty (null) below one huge page, under the
// sanitizers (whose checks need their own allocator) or when there is no memory: the
// caller then takes memory as usual.
struct HugeBlock {
  void* data = nullptr;
  std::size_t bytes = 0;
};

inline HugeBlock MapHugeBlock(std::size_t bytes) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  if (zeroed_detail::kSanitized || bytes < huge || bytes > static_cast<std::size_t>(-1) / 2)
    return {};
  const std::size_t span = (bytes + huge - 1) / huge * huge;
  void* raw = mmap(nullptr, span + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (raw == MAP_FAILED) return {};
  // Keep the aligned span; give back the ends.
  char* base = static_cast<char*>(raw);
  const std::size_t lead = (huge - reinterpret_cast<std::uintptr_t>(base) % huge) % huge;
  if (lead) munmap(base, lead);
  if (huge - lead) munmap(base + lead + span, huge - lead);
  madvise(base + lead, span, MADV_HUGEPAGE);
  return {base + lead, span};
}

inline void UnmapHugeBlock(HugeBlock block) {
  if (block.data) munmap(block.data, block.bytes);
}

template <class T, bool MapLarge = true>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "zero bits must be a valid value of T");

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t n)
      : data_(static_cast<T*>(zeroed_detail::Allocate(MapLarge, Bytes(n)))), size_(n) {}
  ~ZeroedArray() { zeroed_detail::Free(MapLarge, data_, size_ * sizeof(T)); }
  ZeroedArray(ZeroedArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& o) noexcept {
    ZeroedArray(std::move(o)).swap(*this);
    return *this;
  }
  ZeroedArray(const ZeroedArray& o) : ZeroedArray(o.size_) {
    if (size_) std::memcpy(static_cast<void*>(data_), o.data_, size_ * sizeof(T));
  }
  ZeroedArray& operator=(const ZeroedArray& o) {
    if (this != &o) ZeroedArray(o).swap(*this);
    return *this;
  }

  void swap(ZeroedArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
  }

  // n elements of `value`; zero bits come from fresh memory without writing them.
  void assign(std::size_t n, const T& value) {
    ZeroedArray(n).swap(*this);
    static const T zero{};
    if (std::memcmp(&value, &zero, sizeof(T)) != 0) std::fill(begin(), end(), value);
  }
  void clear() { ZeroedArray().swap(*this); }

  // Grows with zero elements or shrinks, keeping the leading elements. A block that stays
  // on the same side of the mapping threshold is resized where it lies (realloc, mremap),
  // so that growing a block step by step costs no copy of all of it at every step.
  void resize(std::size_t n) {
    if (n == size_) return;
    const std::size_t oldBytes = size_ * sizeof(T), newBytes = Bytes(n);
    const bool mapped = zeroed_detail::Mapped(MapLarge, oldBytes);
    if (data_ && n && mapped == zeroed_detail::Mapped(MapLarge, newBytes)) {
      void* p = zeroed_detail::Reallocate(mapped, data_, oldBytes, newBytes);
      if (!p) throw std::bad_alloc();
      // What lies past the old end (the rest of a page or of a chunk, kept from before a
      // shrink) is not known to be zero.
      if (newBytes > oldBytes) {
        const std::size_t end =
            mapped ? std::min(newBytes, zeroed_detail::PageEnd(oldBytes)) : newBytes;
        std::memset(static_cast<char*>(p) + oldBytes, 0, end - oldBytes);
      }
      data_ = static_cast<T*>(p);
      size_ = n;
      return;
    }
    ZeroedArray grown(n);
    if (n && size_)
      std::memcpy(static_cast<void*>(grown.data_), data_, std::min(n, size_) * sizeof(T));
    swap(grown);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  static std::size_t Bytes(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return n * sizeof(T);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace plat

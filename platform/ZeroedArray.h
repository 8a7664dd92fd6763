// An array of plain values that starts as all zero bits, its memory taken from the
// allocator's zeroed memory (calloc): a large block comes as fresh pages that the system
// maps as zeros when they are first touched, so a block that is only partly written
// costs neither the time to clear the rest nor the memory behind it. Reading an element
// never written gives zero, exactly as a cleared std::vector would.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace plat {

template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "zero bits must be a valid value of T");

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t n) : data_(Allocate(n)), size_(n) {}
  ~ZeroedArray() { std::free(data_); }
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

  // n elements of `value`; zero bits come from fresh zeroed memory without writing them.
  void assign(std::size_t n, const T& value) {
    ZeroedArray(n).swap(*this);
    static const T zero{};
    if (std::memcmp(&value, &zero, sizeof(T)) != 0)
      for (std::size_t i = 0; i < n; ++i) data_[i] = value;
  }
  void clear() { ZeroedArray().swap(*this); }

  // Grows with zero elements or shrinks, keeping the leading elements.
  void resize(std::size_t n) {
    if (n == size_) return;
    if (n == 0) {
      ZeroedArray().swap(*this);
      return;
    }
    if (!data_) {
      ZeroedArray(n).swap(*this);
      return;
    }
    void* p = std::realloc(data_, n * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    // realloc leaves the grown part as it finds it.
    if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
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
  static T* Allocate(std::size_t n) {
    if (n == 0) return nullptr;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace plat

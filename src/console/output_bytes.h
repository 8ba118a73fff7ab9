// The bytes a render produces for one write to the terminal. A render
// appends a byte or a short sequence per cell; unlike std::string this
// keeps no terminator and has no small-buffer case to test on every append.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace mirvak {

class OutputBytes {
 public:
  void push_back(char byte) {
    if (size_ == capacity_) Grow(1);
    bytes_[size_++] = byte;
  }
  void append(const char* bytes, std::size_t count) {
    if (count > capacity_ - size_) Grow(count);
    if (count > 0) std::memcpy(bytes_.get() + size_, bytes, count);
    size_ += count;
  }
  void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  // The first `count` of `bytes`: all N are copied, which for a few bytes is
  // one move instead of a call, and only `count` kept.
  template <std::size_t N>
  void append_first(const std::array<char, N>& bytes, std::size_t count) {
    if (N > capacity_ - size_) Grow(N);
    std::memcpy(bytes_.get() + size_, bytes.data(), N);
    size_ += count;
  }
  OutputBytes& operator+=(char byte) {
    push_back(byte);
    return *this;
  }
  OutputBytes& operator+=(std::string_view bytes) {
    append(bytes);
    return *this;
  }

  // Room for `count` bytes in all without growing on the way.
  void reserve(std::size_t count) {
    if (count > capacity_) Grow(count - size_);
  }
  // Drops the bytes from `count` on; never lengthens.
  void resize(std::size_t count) {
    if (count < size_) size_ = count;
  }
  void clear() { size_ = 0; }

  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  operator std::string_view() const { return view(); }
  friend bool operator==(const OutputBytes& a, std::string_view b) { return a.view() == b; }

 private:
  // Makes room for `more` bytes after the present ones, at least doubling.
  void Grow(std::size_t more) {
    std::size_t capacity = capacity_ < 64 ? 64 : capacity_ * 2;
    while (capacity - size_ < more) capacity *= 2;
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace mirvak

// What the fuzz targets share: a private working folder, files written into
// it, a trap for the end of the run, and the check that stops the fuzzer
// with a message when an invariant fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace mirvak::fuzz {

// Takes an input apart from the front; past its end every read gives zeros
// or nothing, so that any input is a valid one.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Low byte first.
  unsigned Number(int bytes) {
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<unsigned>(Byte()) << (8 * i);
    return value;
  }
  std::string Bytes(std::size_t count) {
    const std::size_t n = count < size_ - at_ ? count : size_ - at_;
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
  }
  // A length byte and that many bytes.
  std::string Counted() { return Bytes(Byte()); }
  std::string Rest() { return Bytes(size_ - at_); }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// For targets that work in a folder of their own, from LLVMFuzzerInitialize:
// makes the corpus folders and files and the artifact paths on the command
// line absolute (libFuzzer reads and writes them while the target runs) and
// puts the artifacts where the fuzzer started unless told otherwise.
void KeepPathsOfTheStart(int* argc, char*** argv);
// Makes a fresh temporary folder (under /dev/shm where there is one) the
// current directory, once per process, and goes back to it on every later
// call, since a run may leave another current directory; returns its real path.
const std::string& EnterWorkFolder();
// Writes `bytes` to `path` (relative to the work folder), making its folders.
void WriteFile(const std::string& path, std::string_view bytes);
// Removes `path` if it exists, whatever it is.
void RemovePath(const std::string& path);

// Runs `body`; returns -1 when it returns, or the exit status when it ends
// the run through EndRun (whose end of the process is trapped instead: the
// frames up to EndRun unwind as for an exception, destructors and all).
int RunTrapped(void (*body)(void*), void* context);

// Closes the descriptors a trapped run may have left open, from `first` on.
void CloseDescriptorsFrom(int first);

[[noreturn]] void Fail(const char* target, const std::string& what);

}  // namespace mirvak::fuzz

#define FUZZ_CHECK(target, condition, what)                            \
  do {                                                                 \
    if (!(condition)) ::mirvak::fuzz::Fail(target, std::string(what)); \
  } while (false)

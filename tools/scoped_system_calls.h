// A test's change to the system-call table, undone when the scope ends: the
// guard keeps the whole table as it found it and puts it back on every road
// out, a failed ASSERT's early return included.
//   ScopedSystemCalls calls;
//   calls->write = FailingWrite;
#pragma once

#include "host/system_calls.h"

namespace mirvak {

class ScopedSystemCalls {
 public:
  ScopedSystemCalls() : saved_(Sys()) {}
  // Puts the whole of `calls` in place.
  explicit ScopedSystemCalls(const SystemCalls& calls) : ScopedSystemCalls() { Sys() = calls; }
  ~ScopedSystemCalls() { Sys() = saved_; }
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

  // The table in use, whose entries a test sets by name.
  SystemCalls* operator->() const { return &Sys(); }
  SystemCalls& operator*() const { return Sys(); }

 private:
  const SystemCalls saved_;
};

}  // namespace mirvak

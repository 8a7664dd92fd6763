// The one way to write a file in place rather than replace it whole: the event catalogue,
// written record by record into the file it keeps open, and tables and logs that grow by
// whole rows as a run goes. Everything else that writes goes through plat::AtomicFile.
//
// Modes are checked as the program is compiled: "rb" (reading), "r+b" (writing an
// existing file in place), "w+bx" or "wx" (creating a file that is not there yet, never
// emptying one that is) and "a", "at", "a+t", "ab" (appending). A truncating mode ("wb",
// "w+b") does not compile: a file replaced whole goes through the atomic writer.
#pragma once
#include <cstddef>
#include <string>

#include "platform/File.h"

namespace plat {

class RecordMode {
 public:
  template <std::size_t N>
  consteval RecordMode(const char (&mode)[N]) : mode_(mode) {  // NOLINT: literals convert
    bool create = false;
    for (std::size_t i = 1; i + 1 < N; ++i) {
      if (mode[i] == 'x') create = true;
      else if (mode[i] != 'b' && mode[i] != 't' && mode[i] != '+')
        throw "not a mode for writing in place";
    }
    if (mode[0] != 'r' && mode[0] != 'a' && !(mode[0] == 'w' && create))
      throw "a file replaced whole goes through plat::AtomicFile";
    if (mode[0] != 'w' && create) throw "not a mode for writing in place";
  }
  const char* c_str() const { return mode_; }

 private:
  const char* mode_;
};

class RecordFile : public File {
 public:
  // Writes of a file opened for appending count for the atomic writer's test seam.
  bool Open(const std::string& path, RecordMode mode);

  // Call Unbuffered right after Open: every Write then reaches the system at once, so a
  // failed write leaves no bytes behind in a buffer that a later Seek would write.
  bool Unbuffered();
  // An advisory write lock on this open file (not the process: a second Open in the same
  // process conflicts too); false while another holds one.
  bool LockForWriting();
  // Sets the file's length.
  bool Truncate(long long length);
  // Adds `bytes` at the end of the file as one piece, whole or not at all: when a write
  // fails part-way (a full disk) the file is cut back to its length before, so a reader
  // never meets half a row. False with Error() set when the bytes are not all there.
  bool AppendWhole(const void* bytes, std::size_t n);
  bool AppendWhole(const std::string& text) { return AppendWhole(text.data(), text.size()); }
};

}  // namespace plat

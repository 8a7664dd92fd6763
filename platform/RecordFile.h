// The one way to write a file in place rather than replace it whole: the event catalogue,
// written record by record into the file it keeps open, and tables and logs that grow by
// whole rows as a run goes. Everything else that writes goes through plat::AtomicFile.
//
// Modes are checked as the program is compiled: "rb" (reading), "w+bx" or "wx" (creating
// a file that is not there yet, never emptying one that is) and "a", "at", "a+", "a+t"
// (appending rows of text to a table or a log). A truncating mode ("wb", "w+b") does not
// compile: a file replaced whole goes through the atomic writer; nor does a binary append.
// A file opened for appending only grows: every write goes to its end, and Truncate takes
// out no more than the rows this RecordFile added. Writing an existing file in place
// ("r+b") is for the event catalogue only: that Open takes a CataloguePath, which only the
// name of an experiment's catalogue gives, so that no other file can be opened to be
// overwritten record by record.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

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
    for (std::size_t i = 1; i + 1 < N; ++i) {
      if (mode[0] == 'r' && mode[i] == '+') throw "only a catalogue is written in place";
      if (mode[0] == 'a' && mode[i] == 'b') throw "appends are rows of text";
    }
  }
  const char* c_str() const { return mode_; }

 private:
  const char* mode_;
};

// The one mode a catalogue is written in place with: "r+b" (reading and writing, never
// emptying it).
class CatalogueMode {
 public:
  template <std::size_t N>
  consteval CatalogueMode(const char (&mode)[N]) : mode_(mode) {  // NOLINT: literals convert
    if (N != 4 || mode[0] != 'r' || mode[1] != '+' || mode[2] != 'b')
      throw "a catalogue is written in place with \"r+b\"";
  }
  const char* c_str() const { return mode_; }

 private:
  const char* mode_;
};

// The name of an event catalogue, the one kind of file the program writes in place record
// by record: the experiment's parameter file's name with its last three letters "aeh" (in
// any case). Only a name that ends so, beside a file that can be its parameter file (the
// same name with three other last letters, not those of a catalogue of the older layouts
// "aef" and "aed"), is one: an event file, a table or a picture is never taken for a
// catalogue, whatever is added to its name.
class CataloguePath {
 public:
  // The path when it names a catalogue; nothing otherwise (errno EINVAL).
  static std::optional<CataloguePath> Of(const std::string& path);
  const std::string& Path() const { return path_; }

 private:
  explicit CataloguePath(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

class RecordFile : public File {
 public:
  // Writes of a file opened for appending count for the atomic writer's test seam.
  bool Open(const std::string& path, RecordMode mode);
  // Opens a catalogue to write its records in place.
  bool Open(const CataloguePath& catalogue, CatalogueMode mode);

  // Call Unbuffered right after Open: every Write then reaches the system at once, so a
  // failed write leaves no bytes behind in a buffer that a later Seek would write.
  bool Unbuffered();
  // An advisory write lock on this open file (not the process: a second Open in the same
  // process conflicts too); false while another holds one.
  bool LockForWriting();
  // Sets the file's length. A file opened for appending is only cut back to a length it
  // had since it was opened (rows it added taken out again); false (Error() EPERM)
  // otherwise, and for a file opened for reading.
  bool Truncate(long long length);
  // Adds `bytes` at the end of the file as one piece, whole or not at all: when a write
  // fails part-way (a full disk) the file is cut back to its length before, so a reader
  // never meets half a row. False with Error() set when the bytes are not all there.
  bool AppendWhole(const void* bytes, std::size_t n);
  bool AppendWhole(const std::string& text) { return AppendWhole(text.data(), text.size()); }

 private:
  enum class Kind { None, Reading, Creating, Appending, Catalogue };
  Kind kind_ = Kind::None;
  long long appendedFrom_ = 0;  // the length of a file opened for appending, at its opening
};

}  // namespace plat

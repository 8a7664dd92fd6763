// Files opened with the C run time's fopen modes ("rb", "rt", "r"): a mode without "b" is
// a text mode. The path is resolved as FileSystem.h describes (case-insensitive for
// existing files, "\" accepted). A plain File opens for reading only: the one way to
// replace or create a file is plat::AtomicFile, and the one way to write a file in place
// is plat::RecordFile (RecordFile.h); both are Files, so code that writes through a File&
// works with either. A write mode given to File::Open does not compile.
// Text mode differs from Windows in one deliberate way: readers accept CRLF and LF line
// ends alike (CRLF is read as LF), but writers write LF unchanged. Tell/Seek are byte
// offsets in the file in both modes, so a fixed-width line can be rewritten in place.
// Switching between reading and writing needs no Seek in between (it is done here).
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

// A mode written out where File::Open is called, checked as the program is compiled: "r",
// "rb" or "rt" (reading only). A mode held in a variable, or one that could write, is
// refused by the compiler.
class ReadMode {
 public:
  template <std::size_t N>
  consteval ReadMode(const char (&mode)[N]) : mode_(mode) {  // NOLINT: literals convert
    if (mode[0] != 'r') throw "a plain file opens for reading only";
    for (std::size_t i = 1; i + 1 < N; ++i)
      if (mode[i] != 'b' && mode[i] != 't') throw "a plain file opens for reading only";
  }
  const char* c_str() const { return mode_; }

 private:
  const char* mode_;
};

class AtomicFile;
class RecordFile;

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` for reading; false (and closed) on failure.
  bool Open(const std::string& path, ReadMode mode) { return OpenMode(path, mode.c_str()); }
  // Reads `bytes` as if they were a file opened for reading (e.g. a downloaded address).
  bool OpenMemory(std::vector<BYTE> bytes, bool text);
  // Closes the file; false when buffered bytes could not be written or the close failed.
  bool Close();
  bool IsOpen() const { return f_ != nullptr; }
  bool IsText() const { return text_; }
  const std::string& Path() const { return path_; }  // resolved path; empty for memory files

  std::size_t Read(void* buf, std::size_t n);
  std::size_t Write(const void* buf, std::size_t n);
  // fgets: at most n - 1 characters, keeping the newline; nullptr at the end.
  char* Gets(char* buf, int n);
  // One whole line without its line end; false at the end of the file.
  bool ReadLine(std::string& line);
  int Getc();  // EOF at the end
  bool Puts(const std::string& s);
  // fprintf in the C locale; returns the number of bytes written or -1.
  int Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  long long Tell();
  bool Seek(long long offset, int origin);  // SEEK_SET, SEEK_CUR, SEEK_END
  long long GetLength();
  bool Eof();
  bool Flush();

  // Identity is the file the handle names, PathIdentity the file a path names now (false
  // when none does): a different one means the path was replaced under the open file.
  struct Id {
    unsigned long long dev = 0, ino = 0;
    bool operator==(const Id&) const = default;
  };
  bool Identity(Id* id);
  static bool PathIdentity(const std::string& path, Id* id);

  // The errno of the first write, seek, flush or close that failed since Open (0: none).
  int Error() const { return error_; }

 protected:
  // The descriptor of an open disk file (-1 otherwise), for flushing it to the disk.
  int Descriptor() const;
  // Set by the atomic writer: writes of this file count for the test seam.
  bool faultSeam_ = false;
  // Set when the test seam stopped this file as a killed process would stop.
  bool killed_ = false;

 private:
  // The two writers open their files through this with any fopen mode ("wb", "r+b",
  // "w+bx", "a+t"...; "x" after "w" creates the file only when it does not exist).
  friend class AtomicFile;
  friend class RecordFile;
  bool OpenMode(const std::string& path, const char* mode);

  enum class LastOp { None, Read, Write };
  void Before(LastOp op);

  std::FILE* f_ = nullptr;
  bool text_ = false;
  std::string path_;
  std::vector<char> memory_;
  LastOp last_ = LastOp::None;
  int error_ = 0;
};

// Asks the system for the whole pages of [p, p + bytes) at once, ready to be written, as
// for a new array that a file's bytes are about to fill: memory the process has never
// touched then costs one request instead of one page fault per page. Changes no byte;
// does nothing where the pages are there already or the system has no such request.
void PrefaultForWrite(void* p, std::size_t bytes);

}  // namespace plat

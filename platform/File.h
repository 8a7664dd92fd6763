// Files opened with the C run time's fopen modes ("rb", "wb", "r+b", "w+b", "rt", "wt",
// "r", "w", "at", "a+t"...): a mode without "b" is a text mode. The path is resolved as
// FileSystem.h describes (case-insensitive for existing files, "\" accepted).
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

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` with an fopen mode; false (and closed) on failure. "x" after "w" creates
  // the file only when it does not exist.
  bool Open(const std::string& path, const char* mode);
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

  // For a file written record by record in place (the event catalogue). Call Unbuffered
  // right after Open: every Write then reaches the system at once, so a failed write leaves
  // no bytes behind in a buffer that a later Seek would write. LockForWriting takes an
  // advisory write lock on this open file (not the process: a second Open in the same
  // process conflicts too); false while another holds one. Truncate sets the length.
  // Identity is the file the handle names, PathIdentity the file a path names now (false
  // when none does): a different one means the path was replaced under the open file.
  struct Id {
    unsigned long long dev = 0, ino = 0;
    bool operator==(const Id&) const = default;
  };
  bool Unbuffered();
  bool LockForWriting();
  bool Truncate(long long length);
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

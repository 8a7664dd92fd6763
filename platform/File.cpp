#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace plat {

File::~File() { Close(); }

File::File(File&& o) noexcept
    : faultSeam_(o.faultSeam_),
      killed_(o.killed_),
      f_(o.f_),
      text_(o.text_),
      path_(std::move(o.path_)),
      memory_(std::move(o.memory_)),
      last_(o.last_),
      error_(o.error_) {
  o.f_ = nullptr;
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    f_ = o.f_;
    text_ = o.text_;
    path_ = std::move(o.path_);
    memory_ = std::move(o.memory_);
    last_ = o.last_;
    error_ = o.error_;
    faultSeam_ = o.faultSeam_;
    killed_ = o.killed_;
    o.f_ = nullptr;
  }
  return *this;
}

bool File::OpenMode(const std::string& path, const char* mode) {
  Close();
  std::string m(mode ? mode : "");
  if (m.empty() || (m[0] != 'r' && m[0] != 'w' && m[0] != 'a')) return false;
  std::string clean(1, m[0]);
  if (m.find('+') != std::string::npos) clean += '+';
  clean += 'b';
  // "x" with "w": create only, never truncate a file that is already there.
  if (m[0] == 'w' && m.find('x') != std::string::npos) clean += 'x';
  std::string resolved = ResolvePath(path);
  struct stat st {};
  bool existed = ::stat(resolved.c_str(), &st) == 0;
  f_ = std::fopen(resolved.c_str(), clean.c_str());
  if (!f_) return false;
  if (!existed) NoteFolderChanged(resolved);
  text_ = m.find('b') == std::string::npos;
  path_ = resolved;
  last_ = LastOp::None;
  error_ = 0;
  return true;
}

bool File::OpenMemory(std::vector<BYTE> bytes, bool text) {
  Close();
  memory_.assign(bytes.begin(), bytes.end());
  // fmemopen refuses a zero-sized buffer: an empty file reads as /dev/null does.
  f_ = memory_.empty() ? std::fopen("/dev/null", "rb") : fmemopen(memory_.data(), memory_.size(), "rb");
  if (!f_) return false;
  text_ = text;
  path_.clear();
  last_ = LastOp::None;
  return true;
}

bool File::Close() {
  bool ok = true;
  if (f_) {
    if (std::fclose(f_) != 0) {
      if (error_ == 0) error_ = errno ? errno : EIO;
      ok = false;
    }
  }
  f_ = nullptr;
  memory_.clear();
  return ok;
}

int File::Descriptor() const { return f_ && memory_.empty() ? fileno(f_) : -1; }

void File::Before(LastOp op) {
  // The C library needs a positioning call between reading and writing.
  if (last_ != LastOp::None && last_ != op) std::fseek(f_, 0, SEEK_CUR);
  last_ = op;
}

int File::Getc() {
  if (!f_) return EOF;
  Before(LastOp::Read);
  int c = getc_unlocked(f_);
  if (c == '\r' && text_) {
    int next = getc_unlocked(f_);
    if (next == '\n') return '\n';
    if (next != EOF) ungetc(next, f_);
  }
  return c;
}

std::size_t File::Read(void* buf, std::size_t n) {
  if (!f_ || n == 0) return 0;
  if (!text_) {
    Before(LastOp::Read);
    return std::fread(buf, 1, n, f_);
  }
  auto out = static_cast<char*>(buf);
  std::size_t i = 0;
  for (; i < n; ++i) {
    int c = Getc();
    if (c == EOF) break;
    out[i] = static_cast<char>(c);
  }
  return i;
}

std::size_t File::Write(const void* buf, std::size_t n) {
  if (!f_ || n == 0) return 0;
  if (killed_) return 0;
  if (faultSeam_) {
    switch (testing_seam::NextWrite()) {
      case testing_seam::WriteFault::None:
        break;
      case testing_seam::WriteFault::NoSpace:
        if (error_ == 0) error_ = ENOSPC;
        return 0;
      case testing_seam::WriteFault::Kill:
        // What a killed process leaves: the bytes written so far, nothing more.
        std::fflush(f_);
        killed_ = true;
        return 0;
    }
  }
  Before(LastOp::Write);
  errno = 0;
  const std::size_t done = std::fwrite(buf, 1, n, f_);
  if (done != n && error_ == 0) error_ = errno ? errno : EIO;
  return done;
}

char* File::Gets(char* buf, int n) {
  if (!f_ || n <= 0) return nullptr;
  int i = 0;
  while (i < n - 1) {
    int c = Getc();
    if (c == EOF) break;
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[i] = '\0';
  return i == 0 ? nullptr : buf;
}

bool File::ReadLine(std::string& line) {
  line.clear();
  int c = Getc();
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line += static_cast<char>(c);
    c = Getc();
  }
  return true;
}

bool File::Puts(const std::string& s) { return Write(s.data(), s.size()) == s.size(); }

int File::Printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = FormatV(fmt, args);
  va_end(args);
  return Puts(s) ? static_cast<int>(s.size()) : -1;
}

long long File::Tell() { return f_ ? static_cast<long long>(ftello(f_)) : -1; }

bool File::Seek(long long offset, int origin) {
  if (!f_) return false;
  last_ = LastOp::None;
  if (fseeko(f_, static_cast<off_t>(offset), origin) == 0) return true;
  if (error_ == 0) error_ = errno ? errno : EIO;
  return false;
}

long long File::GetLength() {
  if (!f_) return -1;
  std::fflush(f_);
  off_t pos = ftello(f_);
  fseeko(f_, 0, SEEK_END);
  off_t end = ftello(f_);
  fseeko(f_, pos, SEEK_SET);
  last_ = LastOp::None;
  return static_cast<long long>(end);
}

bool File::Eof() { return !f_ || std::feof(f_) != 0; }

bool File::Flush() {
  if (!f_) return false;
  if (std::fflush(f_) == 0) return true;
  if (error_ == 0) error_ = errno ? errno : EIO;
  return false;
}

bool File::Identity(Id* id) {
  struct stat st {};
  if (!f_ || path_.empty() || ::fstat(fileno(f_), &st) != 0) return false;
  *id = Id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return true;
}

bool File::PathIdentity(const std::string& path, Id* id) {
  struct stat st {};
  if (::stat(ResolvePath(path).c_str(), &st) != 0) return false;
  *id = Id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return true;
}

void PrefaultForWrite(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (from + page - 1) / page * page;
  const std::uintptr_t end = (from + bytes) / page * page;
  // Kernels before 5.14 refuse the request; the pages then come one fault at a time.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace plat

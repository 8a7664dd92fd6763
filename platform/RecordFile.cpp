#include "platform/RecordFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace plat {

namespace {
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}
}  // namespace

bool RecordFile::Open(const std::string& path, RecordMode mode) {
  kind_ = Kind::None;
  if (!OpenMode(path, mode.c_str())) return false;
  const char m = mode.c_str()[0];
  kind_ = m == 'a' ? Kind::Appending : m == 'w' ? Kind::Creating : Kind::Reading;
  faultSeam_ = kind_ == Kind::Appending;
  appendedFrom_ = kind_ == Kind::Appending ? GetLength() : 0;
  return true;
}

std::optional<CataloguePath> CataloguePath::Of(const std::string& path) {
  // The catalogue's name is its parameter file's with the last three letters "aeh"; that
  // parameter file is beside it.
  const std::string resolved = ResolvePath(path);
  const std::size_t slash = resolved.find_last_of('/');
  const std::string name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  errno = EINVAL;
  if (name.size() < 4 || !EqualsNoCase(name.substr(name.size() - 3), "aeh")) return std::nullopt;
  const std::string stem = name.substr(0, name.size() - 3);
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : resolved.substr(0, slash);
  bool parameters = false;
  for (const std::string& other : ListFolder(folder)) {
    if (other.size() != name.size() || !EqualsNoCase(other.substr(0, stem.size()), stem)) continue;
    const std::string last = other.substr(stem.size());
    if (EqualsNoCase(last, "aeh") || EqualsNoCase(last, "aef") || EqualsNoCase(last, "aed"))
      continue;
    struct stat st {};
    if (::stat(JoinPath(folder, other).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      parameters = true;
      break;
    }
  }
  if (!parameters) return std::nullopt;
  errno = 0;
  return CataloguePath(path);
}

bool RecordFile::Open(const CataloguePath& catalogue, CatalogueMode mode) {
  kind_ = Kind::None;
  if (!OpenMode(catalogue.Path(), mode.c_str())) return false;
  kind_ = Kind::Catalogue;
  faultSeam_ = false;
  return true;
}

bool RecordFile::Unbuffered() { return f_ && std::setvbuf(f_, nullptr, _IONBF, 0) == 0; }

bool RecordFile::LockForWriting() {
  if (!f_ || path_.empty()) return false;
  const int fd = fileno(f_);
#ifdef F_OFD_SETLK
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however long it grows
  if (::fcntl(fd, F_OFD_SETLK, &lk) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;  // held by another open file
#endif
  // Systems without open-file locks: flock is also tied to the open file.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  // A file system that keeps no locks at all cannot say that another holds one.
  return errno != EWOULDBLOCK;
}

bool RecordFile::Truncate(long long length) {
  if (!f_ || length < 0) return false;
  // A table or a log only grows: what it held when it was opened stays.
  if (kind_ == Kind::Reading || (kind_ == Kind::Appending && length < appendedFrom_)) {
    if (error_ == 0) error_ = EPERM;
    return false;
  }
  if (std::fflush(f_) != 0) return false;
  std::clearerr(f_);
  last_ = LastOp::None;
  return ::ftruncate(fileno(f_), static_cast<off_t>(length)) == 0;
}

bool RecordFile::AppendWhole(const void* bytes, std::size_t n) {
  if (!f_ || path_.empty() || killed_) return false;
  if (n == 0) return true;
  if (std::fflush(f_) != 0) {
    if (error_ == 0) error_ = errno ? errno : EIO;
    return false;
  }
  last_ = LastOp::None;
  const int fd = fileno(f_);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (error_ == 0) error_ = errno;
    return false;
  }
  const off_t before = st.st_size;
  const auto* p = static_cast<const char*>(bytes);
  std::size_t allowed = n;  // what the test seam lets through before its fault
  int fault = 0;
  switch (faultSeam_ ? testing_seam::NextWrite() : testing_seam::WriteFault::None) {
    case testing_seam::WriteFault::None:
      break;
    case testing_seam::WriteFault::NoSpace:
      allowed = n / 2;  // a disk that fills up part-way through the piece
      fault = ENOSPC;
      break;
    case testing_seam::WriteFault::Kill:
      killed_ = true;  // stopped before the piece: nothing of it reaches the file
      return false;
  }
  int err = ::lseek(fd, 0, SEEK_END) < 0 ? errno : 0;
  std::size_t done = 0;
  while (err == 0 && done < allowed) {
    const ssize_t w = ::write(fd, p + done, allowed - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) err = w < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(w);
  }
  if (err == 0 && done < n) err = fault ? fault : EIO;
  if (err == 0) {
    std::fseek(f_, 0, SEEK_END);
    return true;
  }
  if (error_ == 0) error_ = err;
  // Whatever part of the piece reached the file goes again.
  if (::ftruncate(fd, before) != 0 && error_ == 0) error_ = errno;
  std::fseek(f_, 0, SEEK_END);
  return false;
}

}  // namespace plat

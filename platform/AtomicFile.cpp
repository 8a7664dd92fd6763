#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace plat {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link finally names, so that the link stays a link.
std::string FollowLinks(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string r(real);
  std::free(real);
  return r;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // some file systems refuse it for folders; the rename itself is done
  ::close(fd);
}

}  // namespace

AtomicFile::~AtomicFile() {
  if (killed_) {
    File::Close();  // a killed process leaves its temporary file behind
    temp_.clear();
  } else {
    Abandon();
  }
}

bool AtomicFile::Fail(int err) {
  reason_ = std::strerror(err ? err : EIO);
  Abandon();
  return false;
}

void AtomicFile::Abandon() {
  File::Close();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    NoteFolderChanged(temp_);
    temp_.clear();
  }
}

namespace {

// Whether another open file holds a write lock on `path` (see File::LockForWriting).
bool HeldForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = false;
#ifdef F_OFD_GETLK
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &lk) == 0) held = lk.l_type != F_UNLCK;
#endif
  if (!held && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) held = true;
  ::close(fd);
  return held;
}

}  // namespace

bool AtomicFile::Open(const std::string& path, const char* mode) {
  Abandon();
  killed_ = false;
  direct_ = false;
  reason_.clear();
  target_ = FollowLinks(ResolvePath(path));
  if (!mode || mode[0] != 'w') return Fail(EINVAL);
  struct stat old {};
  const bool existed = ::stat(target_.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return Fail(EISDIR);
  // A file that a copy of the program keeps open for writing in place (the experiment's
  // catalogue, locked for as long as it is open) is never replaced under it: that copy
  // would go on writing its records into the file replaced.
  if (existed && S_ISREG(old.st_mode) && HeldForWriting(target_)) {
    reason_ = "it is open for writing in this or another copy of the program (the "
              "experiment's catalogue)";
    return false;
  }
  if (existed && !S_ISREG(old.st_mode)) {
    // A device or a pipe holds no bytes to keep and cannot be renamed over: it is written
    // directly, every write and the close still checked.
    if (!File::Open(target_, mode)) return Fail(errno);
    faultSeam_ = true;
    direct_ = true;
    return true;
  }

  static std::atomic<unsigned> serial{0};
  const std::string folder = FolderOf(target_);
  const std::string name = NameOf(target_);
  const auto seed = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (::getpid() << 16));
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_ = JoinPath(folder, Format(".%s.%08X.tmp", name.c_str(), seed + serial.fetch_add(1) * 7919u));
    fd = ::open(temp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    temp_.clear();
    return Fail(err);
  }
  if (existed) {
    // The new version keeps the old one's permissions (and owner, where we may set it).
    (void)::fchown(fd, old.st_uid, old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
  }
  ::close(fd);
  NoteFolderChanged(temp_);
  if (!File::Open(temp_, mode)) return Fail(errno);
  faultSeam_ = true;
  return true;
}

bool AtomicFile::OpenAppend(const std::string& path, const char* mode) {
  std::vector<char> old;
  const std::string resolved = FollowLinks(ResolvePath(path));
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    File in;
    if (!in.Open(resolved, "rb")) {
      reason_ = std::strerror(errno ? errno : EIO);
      return false;
    }
    old.resize(static_cast<std::size_t>(st.st_size));
    if (!old.empty() && in.Read(old.data(), old.size()) != old.size()) {
      reason_ = std::strerror(EIO);
      return false;
    }
  }
  // "a", "at", "ab", "a+t"...: the new version is written from the start, old bytes first.
  const bool binary = mode && std::strchr(mode, 'b') != nullptr;
  if (!Open(path, binary ? "w+b" : "w+t")) return false;
  if (!old.empty()) Write(old.data(), old.size());
  Seek(0, SEEK_END);
  return true;
}

bool AtomicFile::Commit() {
  if (killed_) {
    reason_ = Reason();
    File::Close();
    temp_.clear();
    return false;
  }
  if (direct_ && IsOpen()) {
    direct_ = false;
    if (Error() != 0) return Fail(Error());
    if (!Flush()) return Fail(Error());
    if (!File::Close()) return Fail(Error());
    return true;
  }
  if (!IsOpen() || temp_.empty()) {
    if (reason_.empty()) reason_ = std::strerror(EBADF);
    return false;
  }
  if (Error() != 0) return Fail(Error());
  if (!Flush()) return Fail(Error());
  if (::fsync(Descriptor()) != 0) return Fail(errno);
  if (!File::Close()) return Fail(Error());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
  temp_.clear();
  SyncFolder(FolderOf(target_));
  NoteFolderChanged(target_);
  return true;
}

std::string AtomicFile::Reason() const {
  if (!reason_.empty()) return reason_;
  if (killed_) return "The program was stopped while writing";
  return Error() != 0 ? std::strerror(Error()) : std::string();
}

std::string AtomicFile::FailureText() const { return WriteFailureText(target_, Reason()); }

std::string WriteFailureText(const std::string& path, const std::string& reason) {
  return path + "\n" + reason;
}

bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t size,
                         std::string* reason) {
  AtomicFile f;
  bool ok = f.Open(path, "wb");
  if (ok && size > 0) f.Write(bytes, size);
  ok = ok && f.Commit();
  if (!ok && reason) *reason = f.Reason();
  return ok;
}

namespace testing_seam {
namespace {
std::atomic<long> g_armedAt{0};  // 0: not armed
std::atomic<long> g_count{0};
std::atomic<int> g_kind{0};
std::atomic<bool> g_hit{false};
}  // namespace

void ArmWriteFault(long nth, WriteFault kind) {
  g_count = 0;
  g_hit = false;
  g_kind = static_cast<int>(kind);
  g_armedAt = nth < 1 ? 1 : nth;
}

void DisarmWriteFault() {
  g_armedAt = 0;
  g_kind = 0;
}

long WritesSinceArmed() { return g_count; }
bool WriteFaultHit() { return g_hit; }

WriteFault NextWrite() {
  const long at = g_armedAt;
  if (at == 0) return WriteFault::None;
  const long n = ++g_count;
  if (n != at) return WriteFault::None;
  g_hit = true;
  return static_cast<WriteFault>(g_kind.load());
}
}  // namespace testing_seam

}  // namespace plat

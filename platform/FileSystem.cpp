#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/Runtime.h"
#include "platform/Strings.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace plat {
namespace {

struct Entry {
  std::string name;
  bool isFolder;
};

struct Listing {
  struct timespec mtime {};
  std::vector<Entry> entries;  // sorted case-insensitively
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, Listing> g_cache;
std::atomic<long> g_folderReads{0};

bool LessNoCase(const std::string& a, const std::string& b) {
  int c = CompareNoCase(a, b);
  return c != 0 ? c < 0 : a < b;
}

bool Exists(const std::string& p, struct stat* st = nullptr) {
  struct stat s {};
  bool ok = ::stat(p.c_str(), &s) == 0;
  if (st) *st = s;
  return ok;
}

std::string AbsoluteKey(const std::string& folder) {
  if (!folder.empty() && folder[0] == '/') return folder;
  std::string cwd = GetCurrentFolder();
  if (folder.empty() || folder == ".") return cwd;
  return JoinPath(cwd, folder);
}

double Seconds(const struct timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9; }

std::vector<Entry> ReadFolder(const std::string& folder) {
  std::vector<Entry> out;
  ++g_folderReads;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return out;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    bool dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      dir = Exists(JoinPath(folder, n), &st) && S_ISDIR(st.st_mode);
    }
    out.push_back({n, dir});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); });
  return out;
}

// The listing of `folder` (as the caller names it), from the cache when still valid.
std::vector<Entry> GetListing(const std::string& folder) {
  struct stat st {};
  if (!Exists(folder.empty() ? "." : folder, &st) || !S_ISDIR(st.st_mode)) return {};
  std::string key = AbsoluteKey(folder);
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(key);
    if (it != g_cache.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
        it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
      return it->second.entries;
  }
  double listedAt = WallClockSeconds();
  Listing l;
  l.entries = ReadFolder(folder);
  // A listing taken in the same file-system clock tick as the last change might miss a
  // file created right after it with the same time stamp: do not keep such a listing.
  if (listedAt - Seconds(st.st_mtim) > 0.05) {
    l.mtime = st.st_mtim;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache[key] = l;
  }
  return l.entries;
}

// Names with at most this many letters are looked for by asking the folder for each of
// their spellings (2^letters of them) rather than by reading the whole folder.
constexpr std::size_t kProbeLetters = 6;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The spelling of `name` that `folder` holds, asked for one spelling at a time in byte
// order (upper case before lower at each letter), so that the first one there is the one a
// sorted listing would give first. Asks for the entry itself (a link that leads nowhere is
// an entry too), as a listing would list it.
std::string ProbeNoCase(const std::string& folder, const std::string& name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (IsLetter(name[i])) letters.push_back(i);
  std::string path = JoinPath(folder, name);
  const std::size_t at = path.size() - name.size();
  const std::size_t count = std::size_t{1} << letters.size();
  for (std::size_t m = 0; m < count; ++m) {
    for (std::size_t j = 0; j < letters.size(); ++j) {
      const char c = name[letters[j]];
      const bool lower = (m >> (letters.size() - 1 - j)) & 1;
      path[at + letters[j]] = lower ? static_cast<char>(c | 0x20) : static_cast<char>(c & ~0x20);
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return path.substr(at);
  }
  return std::string();
}

std::size_t Letters(const std::string& name) {
  return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), IsLetter));
}

// The name in `folder` that is `name` but for the case of its letters (the first such name
// in a listing's order when there are several), or empty. A valid cached listing is
// searched where it lies, and a folder that has not changed a moment ago is listed and its
// listing kept. A folder that has (as it has at every write of a run into it) keeps no
// listing: there a name of few letters is asked for in each of its spellings, and a longer
// one looked for by reading the folder through once, neither copied nor sorted. A run
// resolving each new file's name would otherwise read the whole folder for every file it
// writes.
std::string FindNoCase(const std::string& folder, const std::string& name,
                       const struct stat* folderStat = nullptr) {
  struct stat st {};
  if (folderStat)
    st = *folderStat;
  else if (!Exists(folder.empty() ? "." : folder, &st))
    return std::string();
  if (!S_ISDIR(st.st_mode)) return std::string();
  const std::string key = AbsoluteKey(folder);
  const auto search = [&name](const std::vector<Entry>& entries) {
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const Entry& e, const std::string& n) { return CompareNoCase(e.name, n) < 0; });
    return it != entries.end() && EqualsNoCase(it->name, name) ? it->name : std::string();
  };
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(key);
    if (it != g_cache.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
        it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
      return search(it->second.entries);
  }
  // A listing is kept only of a folder that has not changed a moment ago.
  if (WallClockSeconds() - Seconds(st.st_mtim) > 0.05) return search(GetListing(folder));
  if (Letters(name) <= kProbeLetters) return ProbeNoCase(folder, name);
  std::string best;
  ++g_folderReads;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return best;
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    if (std::strlen(n) == name.size() && EqualsNoCase(n, name) && (best.empty() || n < best))
      best = n;
  }
  ::closedir(d);
  return best;
}

std::vector<std::string> SplitPath(const std::string& p) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    if (slash > start) parts.push_back(p.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// ResolvePath, and when `st` is given, whether what the path names exists (`*st` its
// status then): the status the resolution took already is not asked for again.
std::string Resolve(const std::string& path, struct stat* st, bool* found) {
  std::string p = NormalizeSeparators(path);
  struct stat pStat {};
  if (found) *found = false;
  if (p.empty()) return p;
  if (Exists(p, &pStat)) {
    if (found) {
      *found = true;
      *st = pStat;
    }
    return p;
  }
  bool absolute = p[0] == '/';
  bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> parts = SplitPath(p);
  std::string cur = absolute ? "/" : "";
  struct stat curStat {};  // of `cur`, when `known`
  bool known = false;
  std::size_t i = 0;
  // A name not there yet in a folder that is (a file about to be made): every folder on the
  // way is spelled as it is on the disk, so only the last name is looked for.
  if (parts.size() > 1) {
    std::string folder = cur;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) folder = JoinPath(folder, parts[k]);
    if (Exists(folder, &curStat)) {
      cur = folder;
      known = true;
      i = parts.size() - 1;
    }
  }
  for (; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    std::string cand = JoinPath(cur, comp);
    struct stat candStat {};
    if (comp == "." || comp == ".." || (cand != p && Exists(cand, &candStat))) {
      cur = cand;
      curStat = candStat;
      known = comp != "." && comp != "..";
      continue;
    }
    const std::string hit = FindNoCase(cur, comp, known ? &curStat : nullptr);
    if (hit.empty()) break;
    cur = JoinPath(cur, hit);
    known = false;
  }
  // A name on the way that is not there: nothing is at the path.
  const bool whole = i == parts.size();
  for (; i < parts.size(); ++i) cur = JoinPath(cur, parts[i]);
  if (trailing && (cur.empty() || cur.back() != '/')) {
    cur += '/';
    known = false;
  }
  if (found && whole) {
    if (known) *st = curStat;
    *found = known || Exists(cur, st);
  }
  return cur;
}

// Folder part (resolved) and last component (as given) of a path to be created.
std::pair<std::string, std::string> ResolveParent(const std::string& path) {
  std::string p = NormalizeSeparators(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return {std::string(), p};
  std::string folder = slash == 0 ? std::string("/") : ResolvePath(p.substr(0, slash));
  return {folder, p.substr(slash + 1)};
}

bool MatchFrom(const char* p, const char* n) {
  while (*p) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      for (const char* s = n; *s; ++s)
        if (MatchFrom(p, s)) return true;
      return MatchFrom(p, n + std::char_traits<char>::length(n));
    }
    if (!*n) return false;
    if (*p != '?') {
      char a = *p, b = *n;
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
      if (a != b) return false;
    }
    ++p;
    ++n;
  }
  return *n == 0;
}

}  // namespace

std::string NormalizeSeparators(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
  return folder + "/" + name;
}

std::string ResolvePath(const std::string& path) { return Resolve(path, nullptr, nullptr); }

bool FileExists(const std::string& path) {
  struct stat st {};
  bool found = false;
  Resolve(path, &st, &found);
  return found && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  bool found = false;
  Resolve(path, &st, &found);
  return found && S_ISDIR(st.st_mode);
}

bool MarkedReadOnly(const std::string& path) {
  struct stat st {};
  bool found = false;
  Resolve(path, &st, &found);
  return found && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  bool found = false;
  Resolve(path, &st, &found);
  if (!found || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  if (MatchFrom(pattern.c_str(), name.c_str())) return true;
  bool dotless = name.find('.') == std::string::npos;
  if (dotless && pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return MatchFrom(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  if (dotless && !pattern.empty() && pattern.back() == '.')
    return MatchFrom(pattern.substr(0, pattern.size() - 1).c_str(), name.c_str());
  return false;
}

std::vector<FindData> FindFiles(const std::string& pattern) {
  std::string p = NormalizeSeparators(pattern);
  auto slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  std::vector<FindData> out;
  if (!folder.empty()) folder = ResolvePath(folder);
  for (const Entry& e : GetListing(folder))
    if (MatchesWildcard(mask, e.name)) out.push_back({e.name, e.isFolder});
  return out;
}

void InvalidateFolderCache() {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  g_cache.clear();
}

void NoteFolderChanged(const std::string& path) {
  std::string p = NormalizeSeparators(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
  std::string key = AbsoluteKey(folder);
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  g_cache.erase(key);
}

bool RenameFile(const std::string& from, const std::string& to) {
  std::string src = ResolvePath(from);
  struct stat s {};
  if (!Exists(src, &s)) return false;
  auto [folder, name] = ResolveParent(to);
  std::string dst = JoinPath(folder, name);
  std::string existing = ResolvePath(dst);
  struct stat t {};
  if (Exists(existing, &t) && !(t.st_dev == s.st_dev && t.st_ino == s.st_ino)) return false;
  if (src == dst) return true;
  long rc = ::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace flag: a hard link fails on an existing target.
    if (S_ISDIR(s.st_mode)) {
      rc = Exists(dst) ? -1 : ::rename(src.c_str(), dst.c_str());
    } else {
      rc = ::link(src.c_str(), dst.c_str());
      if (rc == 0) ::unlink(src.c_str());
    }
  }
  NoteFolderChanged(src);
  NoteFolderChanged(dst);
  return rc == 0;
}

bool DeleteFile(const std::string& path) {
  std::string p = ResolvePath(path);
  bool ok = ::unlink(p.c_str()) == 0;
  if (ok) NoteFolderChanged(p);
  return ok;
}

bool CreateFolder(const std::string& path) {
  auto [folder, name] = ResolveParent(path);
  std::string p = JoinPath(folder, name);
  if (Exists(ResolvePath(p))) return false;
  bool ok = ::mkdir(p.c_str(), 0777) == 0;
  if (ok) NoteFolderChanged(p);
  return ok;
}

bool RemoveFolder(const std::string& path) {
  std::string p = ResolvePath(path);
  bool ok = ::rmdir(p.c_str()) == 0;
  if (ok) {
    NoteFolderChanged(p);
    InvalidateFolderCache();  // cached listings below it are gone too
  }
  return ok;
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
  struct statvfs v {};
  std::string p = ResolvePath(folder);
  if (::statvfs(p.empty() ? "." : p.c_str(), &v) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

std::string GetCurrentFolder() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

bool SetCurrentFolder(const std::string& path) {
  std::string p = ResolvePath(path);
  return !p.empty() && ::chdir(p.c_str()) == 0;
}

std::string TempFolder() {
  auto t = GetEnv("TMPDIR");
  std::string f = t && !t->empty() ? *t : std::string("/tmp");
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

std::string TempFileName(const std::string& folder, const std::string& prefix) {
  std::string dir = ResolvePath(folder);
  auto seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid());
  for (unsigned i = 0; i < 0x10000; ++i) {
    unsigned n = (seed + i) & 0xFFFF;
    if (n == 0) continue;
    std::string p = JoinPath(dir, Format("%s%X.TMP", prefix.substr(0, 3).c_str(), n));
    int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      NoteFolderChanged(p);
      return p;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

namespace testing_seam {
long FolderReads() { return g_folderReads.load(); }
}  // namespace testing_seam

FileLock::FileLock(const std::string& path) {
  const std::string p = ResolvePath(path);
  fd_ = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  NoteFolderChanged(p);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

}  // namespace plat

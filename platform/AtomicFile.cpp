#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace plat {

namespace testing_seam {
int FolderFlushFault();  // the errno an armed folder flush fails with, 0 when none is armed
int RenameFault();       // the errno an armed rename of a run fails with, 0 for none
int PutBackFault();      // the errno every putting back of a run's old bytes fails with
}

namespace {

std::atomic<long long> g_placingNanoseconds{0};

// Adds the time from its making to its end to the time spent putting files in place.
struct PlacingTime {
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~PlacingTime() {
    g_placingNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
  }
};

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

// The file a symbolic link finally names, so that the link stays a link; also when that
// file is not there yet (a dangling link), so that the link is not replaced by a file.
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return p;
    std::string to(buf.data(), static_cast<std::size_t>(n));
    p = to[0] == '/' ? to : JoinPath(FolderOf(p), to);
  }
  return p;  // a loop of links: the open below fails on it and says why
}

// Flushes the folder's entries (the rename) to the disk. File systems that cannot flush a
// folder say EINVAL; that is no failure of ours.
int SyncFolder(const std::string& folder) {
  if (const int fault = testing_seam::FolderFlushFault(); fault != 0) return fault;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
  ::close(fd);
  return err;
}

// The whole of a small file of /proc (a process's stat line, the boot id); "" when it
// cannot be read.
std::string ProcText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buf[1024];
  std::string text;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > 8192) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The first eight hex digits of this boot's id ("" when the system does not say): a pid
// and a start time name one process only within one boot.
std::string BootTag() {
  static const std::string tag = [] {
    std::string t;
    for (const char c : ProcText("/proc/sys/kernel/random/boot_id")) {
      if (std::isxdigit(static_cast<unsigned char>(c))) t += static_cast<char>(std::tolower(c));
      if (t.size() == 8) return t;
    }
    return std::string();
  }();
  return tag;
}

// When process `pid` started, in clock ticks since the boot (field 22 of /proc/<pid>/stat),
// and whether it has ended but not yet been reaped (a zombie); false when it cannot be read.
bool ProcessStart(long pid, unsigned long long* start, bool* ended) {
  const std::string stat = ProcText(Format("/proc/%ld/stat", pid));
  // The second field, the command's name in parentheses, may hold blanks and parentheses:
  // the fields after it are counted from the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    const std::size_t end = stat.find(' ', at);
    if (end == std::string::npos || end == at) return false;
    if (field == 3) *ended = stat[at] == 'Z' || stat[at] == 'X';
    if (field == 22) {
      const std::string digits = stat.substr(at, end - at);
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
      errno = 0;
      *start = std::strtoull(digits.c_str(), nullptr, 10);
      return errno == 0;
    }
    at = end;
  }
  return false;
}

// "<pid>+<boot>+<start>@<host>": who made a temporary file, so that a later run can tell its
// own stale files from those of a copy of the program still writing. The boot's tag and the
// process's start time tell it from a later process that was given the same pid; where the
// system says neither, "<pid>@<host>", the form older versions wrote.
// A child process made by fork names itself, not its parent.
std::string Maker() {
  thread_local pid_t pid = 0;
  thread_local std::string maker;
  if (pid != ::getpid()) {
    pid = ::getpid();
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string h(host);
    for (char& c : h)
      if (c == '/' || c == '.' || c == '@') c = '_';
    unsigned long long start = 0;
    bool ended = false;
    const std::string boot = BootTag();
    maker = !boot.empty() && ProcessStart(pid, &start, &ended)
                ? Format("%d+%s+%llu@%s", static_cast<int>(pid), boot.c_str(), start, h.c_str())
                : Format("%d@%s", static_cast<int>(pid), h.c_str());
  }
  return maker;
}

// Whether a file named by Maker() belongs to no process running on this machine: its pid
// runs no process, or, where the name says when its process started, the process now under
// that pid started at another time or in another boot (the pid was given again), or has
// ended. A name of the older form is told by its pid alone.
bool MakerGone(const std::string& maker) {
  const auto at = maker.find('@');
  if (at == std::string::npos || at == 0) return false;
  const std::string mine = Maker();
  if (maker.substr(at) != mine.substr(mine.find('@'))) return false;  // another machine
  char* end = nullptr;
  const long pid = std::strtol(maker.c_str(), &end, 10);
  if (pid <= 0 || end == maker.c_str() || !std::isdigit(static_cast<unsigned char>(maker[0])))
    return false;
  const std::size_t pidEnd = static_cast<std::size_t>(end - maker.c_str());
  const auto noProcess = [pid] {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  };
  if (pidEnd == at) return noProcess();
  // "+<boot>+<start>"
  const std::size_t plus = maker.find('+', pidEnd + 1);
  if (maker[pidEnd] != '+' || plus == std::string::npos || plus > at || plus == pidEnd + 1 ||
      plus + 1 == at)
    return false;  // a name of another shape: whether its maker runs cannot be told
  const std::string boot = maker.substr(pidEnd + 1, plus - pidEnd - 1);
  const std::string digits = maker.substr(plus + 1, at - plus - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits.size() > 20)
    return false;
  if (!BootTag().empty() && boot != BootTag()) return true;  // made before the machine restarted
  if (noProcess()) return true;
  unsigned long long start = 0;
  bool ended = false;
  if (!ProcessStart(pid, &start, &ended)) return noProcess();  // ended while we looked
  errno = 0;
  const unsigned long long named = std::strtoull(digits.c_str(), nullptr, 10);
  if (errno != 0) return false;
  return ended || start != named;
}

bool AllHex(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to || to > s.size()) return false;
  for (std::size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'A' || s[i] > 'F'))
      return false;
  return true;
}

// Whether `name` is a temporary file of the program's older layout, which did not say who
// made it: the writer's ".NAME.XXXXXXXX.tmp" and the stacks' "TMsX.TMP" (one to four hex
// digits).
bool OlderLayoutTemporary(const std::string& name) {
  if (name.size() > 15 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0) {
    const std::size_t hex = name.size() - 13;  // the dot before the eight digits
    return name[hex] == '.' && hex > 1 && AllHex(name, hex + 1, name.size() - 4);
  }
  if (name.size() >= 8 && name.size() <= 11 && name.rfind("TMs", 0) == 0 &&
      name.compare(name.size() - 4, 4, ".TMP") == 0)
    return AllHex(name, 3, name.size() - 4);
  return false;
}

// A temporary file of the older layout says no process, so whether a copy of the program
// still writes it cannot be told; a file is written whole and renamed within seconds, and
// a run's batch within minutes, so one not touched for a day is left by a run long gone.
constexpr std::time_t kOlderLayoutAge = 24 * 60 * 60;

// ---- The journal of a run of one whole ----
// Text, one line per file of the batch after a first line that names the layout:
//   "<temporary name>\t<target name>\t<backup name or ->\t<inode of the new bytes>\t<inode
//   of the old file, 0 when there was none>"
// then "end". Every name is a file of the journal's own folder.
constexpr const char* kJournalFirstLine = "tremvia writer: one whole, 1";

struct JournalEntry {
  std::string temp, target, backup;  // names in the folder; backup "" when none
  unsigned long long newInode = 0, oldInode = 0;
};

std::string JournalText(const std::vector<JournalEntry>& entries) {
  std::string text = std::string(kJournalFirstLine) + "\n";
  for (const JournalEntry& e : entries)
    text += Format("%s\t%s\t%s\t%llu\t%llu\n", e.temp.c_str(), e.target.c_str(),
                   e.backup.empty() ? "-" : e.backup.c_str(), e.newInode, e.oldInode);
  return text + "end\n";
}

// A plain file name of the folder (no folder part, not "." or ".."), as the writer makes them.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The entries of a journal's text; false when the text is not a whole journal of this layout.
bool ParseJournal(const std::string& text, std::vector<JournalEntry>* out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // every line, "end" too, ends with its line end
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() < 3 || lines.front() != kJournalFirstLine || lines.back() != "end") return false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string> f;
    for (std::size_t at = 0;;) {
      const std::size_t tab = lines[i].find('\t', at);
      f.push_back(lines[i].substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (f.size() != 5) return false;
    JournalEntry e;
    e.temp = f[0];
    e.target = f[1];
    e.backup = f[2] == "-" ? std::string() : f[2];
    for (const std::string* name : {&e.temp, &e.target})
      if (!PlainName(*name)) return false;
    if (!e.backup.empty() && !PlainName(e.backup)) return false;
    // The writer's own hidden files, and no target named twice.
    if (e.temp[0] != '.' || (!e.backup.empty() && e.backup[0] != '.')) return false;
    for (const JournalEntry& other : *out)
      if (other.target == e.target) return false;
    for (int k : {3, 4}) {
      const std::string& n = f[static_cast<std::size_t>(k)];
      if (n.empty() || n.size() > 20 ||
          !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
      errno = 0;
      const unsigned long long v = std::strtoull(n.c_str(), nullptr, 10);
      if (errno == ERANGE) return false;
      (k == 3 ? e.newInode : e.oldInode) = v;
    }
    if (e.newInode == 0) return false;
    out->push_back(std::move(e));
  }
  return true;
}

// Whether `name` is a journal of a run of one whole: ".NAME.<maker>.XXXXXXXX.set"; its maker.
bool JournalName(const std::string& name, std::string* maker) {
  if (name.size() < 16 || name[0] != '.' || name.compare(name.size() - 4, 4, ".set") != 0)
    return false;
  const std::size_t hex = name.rfind('.', name.size() - 5);
  if (hex == std::string::npos || hex + 9 != name.size() - 4 || !AllHex(name, hex + 1, name.size() - 4))
    return false;
  const std::size_t start = name.rfind('.', hex - 1);
  if (start == std::string::npos || start < 2) return false;
  *maker = name.substr(start + 1, hex - start - 1);
  return maker->find('@') != std::string::npos;
}

// Finishes a run of one whole that a killed process left in `folder` with its journal at
// `journal`: the new bytes still in their temporary files are renamed into place, then the
// old bytes kept aside and the journal go. Only when every file is as the journal left it
// (old, or new and in place): otherwise nothing is touched. True when the run was finished.
bool FinishWholeRun(const std::string& folder, const std::string& journalPath) {
  const int fd = ::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Two copies of the program writing in the folder at once: one finishes the run.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::string text;
  struct stat js {}, jp {};
  if (::fstat(fd, &js) == 0 && ::lstat(journalPath.c_str(), &jp) == 0 && js.st_ino == jp.st_ino &&
      js.st_size > 0 && js.st_size < (1 << 20)) {
    text.resize(static_cast<std::size_t>(js.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t r = ::read(fd, text.data() + done, text.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    text.resize(done);
  }
  std::vector<JournalEntry> entries;
  bool ok = ParseJournal(text, &entries);
  // Check, then change: every file is old (its new bytes still waiting) or new in place.
  std::vector<bool> waiting(entries.size(), false);
  for (std::size_t i = 0; ok && i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    struct stat t {}, n {};
    const bool target = ::lstat(JoinPath(folder, e.target).c_str(), &t) == 0;
    waiting[i] = ::lstat(JoinPath(folder, e.temp).c_str(), &n) == 0;
    if (waiting[i])
      ok = n.st_ino == e.newInode && S_ISREG(n.st_mode) &&
           (e.oldInode == 0 ? !target : target && t.st_ino == e.oldInode);
    else
      ok = target && t.st_ino == e.newInode;
  }
  for (std::size_t i = 0; ok && i < entries.size(); ++i)
    if (waiting[i] && ::rename(JoinPath(folder, entries[i].temp).c_str(),
                               JoinPath(folder, entries[i].target).c_str()) != 0)
      ok = false;
  if (ok) ok = SyncFolder(folder) == 0;
  if (ok) {
    for (const JournalEntry& e : entries)
      if (!e.backup.empty()) ::unlink(JoinPath(folder, e.backup).c_str());
    ::unlink(journalPath.c_str());
    (void)SyncFolder(folder);
    NoteFolderChanged(journalPath);
  }
  ::close(fd);
  return ok;
}

// Finishes the runs of one whole that killed processes left in `folder`. The makers of the
// journals that could not be finished (damaged, or naming files changed since), whose
// hidden files must stay beside them.
std::set<std::string> FinishWholeRuns(const std::string& folder) {
  std::set<std::string> kept;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return kept;
  std::vector<std::pair<std::string, std::string>> journals;  // name, maker
  while (const dirent* e = ::readdir(d)) {
    std::string maker;
    if (JournalName(e->d_name, &maker) && MakerGone(maker)) journals.emplace_back(e->d_name, maker);
  }
  ::closedir(d);
  std::sort(journals.begin(), journals.end());
  for (const auto& [name, maker] : journals)
    if (!FinishWholeRun(folder, JoinPath(folder, name))) kept.insert(maker);
  return kept;
}

// Removes the temporary files that killed runs of the program left in `folder`: the
// writer's ".NAME.<maker>.XXXXXXXX.tmp", a run's backups of the files it was replacing
// ".NAME.<maker>.XXXXXXXX.old" (a kill between a run's renames: each target is whole,
// old or new, and the backup is the old bytes of one that is new) and the stacks'
// "TMs<maker>.XXXX.TMP", when their process is gone, and those of the older layout that named
// no process once they are a day old. Files of a copy still running, or of another machine,
// stay; so does anything else. Each folder is looked at once per run.
void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex m;
  static std::set<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(m);
    if (!seen.insert(folder).second) return;
  }
  // A run of one whole that a kill cut short is finished first: its hidden files are its
  // new and old bytes, which the clean-up below would otherwise take.
  const std::set<std::string> keptMakers = FinishWholeRuns(folder);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> gone, older;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    std::string maker;
    const auto dot = name.rfind('.');
    if (name.size() > 5 && name[0] == '.' &&
        (name.compare(name.size() - 4, 4, ".tmp") == 0 ||
         name.compare(name.size() - 4, 4, ".old") == 0)) {
      // .NAME.<maker>.XXXXXXXX.tmp, and a run's backup .NAME.<maker>.XXXXXXXX.old
      const auto hex = name.rfind('.', name.size() - 5);
      const auto start = hex == std::string::npos ? std::string::npos : name.rfind('.', hex - 1);
      if (start != std::string::npos && start > 0) maker = name.substr(start + 1, hex - start - 1);
      // A backup whose file is no longer there holds the recording's only copy (the file
      // was removed since the kill): it stays, for the run's account to name.
      struct stat target {};
      if (!maker.empty() && name.compare(name.size() - 4, 4, ".old") == 0 && start > 1 &&
          ::lstat(JoinPath(folder, name.substr(1, start - 1)).c_str(), &target) != 0)
        continue;
    } else if (name.rfind("TMs", 0) == 0 && dot != std::string::npos &&
               name.compare(dot, std::string::npos, ".TMP") == 0) {
      const auto hex = name.rfind('.', dot - 1);
      if (hex != std::string::npos && hex > 3) maker = name.substr(3, hex - 3);
    }
    if (maker.find('@') != std::string::npos) {
      if (MakerGone(maker) && !keptMakers.count(maker)) gone.push_back(name);
    } else if (OlderLayoutTemporary(name)) {
      older.push_back(name);
    }
  }
  ::closedir(d);
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : older) {
    struct stat st {};
    if (::lstat(JoinPath(folder, name).c_str(), &st) == 0 && st.st_mtime < now - kOlderLayoutAge)
      gone.push_back(name);
  }
  for (const std::string& name : gone) {
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  if (!gone.empty()) NoteFolderChanged(JoinPath(folder, gone.front()));
}

}  // namespace

namespace testing_seam {
bool StoppedAsKilled();  // the armed fault stopped the process's writes as a kill would
}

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
  inPlace_ = false;
  reason_.clear();
  target_ = FollowLinks(ResolvePath(path));
  if (!mode || mode[0] != 'w') return Fail(EINVAL);
  // First, so that a backup a killed run left (a second name of the target) is gone before
  // the target's names are counted below.
  RemoveStaleTemporaries(FolderOf(target_));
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
  // A file the user may not write is never replaced, even where the folder would let the
  // program put another file in its place; nor is one marked read-only for everyone.
  if (existed && S_ISREG(old.st_mode)) {
    if (::access(target_.c_str(), W_OK) != 0) return Fail(errno);
    if (MarkedReadOnly(target_)) return Fail(EACCES);
  }
  // A file with other names (hard links) would be split from them by a new version: the
  // other names would keep the old bytes unseen. Refused, saying so.
  if (existed && S_ISREG(old.st_mode) && old.st_nlink > 1) {
    reason_ = Format("it has %lu names (hard links) that a new version would split from it; it "
                     "is not replaced",
                     static_cast<unsigned long>(old.st_nlink));
    return false;
  }
  if (existed && !S_ISREG(old.st_mode)) {
    // A device or a pipe holds no bytes to keep and cannot be renamed over: it is written
    // directly, every write and the close still checked.
    if (!File::OpenMode(target_, mode)) return Fail(errno);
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
    temp_ = JoinPath(folder, Format(".%s.%s.%08X.tmp", name.c_str(), Maker().c_str(),
                                    seed + serial.fetch_add(1) * 7919u));
    fd = ::open(temp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    temp_.clear();
    if (err == EACCES || err == EPERM || err == EROFS) {
      // The folder takes no new file, so no new version can be made beside the old one:
      // the file is not written (in place, a failed write would leave it cut).
      reason_ = Format("the folder %s can not be written (%s)", folder.c_str(), std::strerror(err));
      return false;
    }
    return Fail(err);
  }
  if (existed) {
    // The new version keeps the old one's owner, group and permissions where the system
    // lets us set them (another user's owner only for the administrator; a group of ours).
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
  }
  ::close(fd);
  NoteFolderChanged(temp_);
  if (!File::OpenMode(temp_, mode)) return Fail(errno);
  faultSeam_ = true;
  return true;
}

bool AtomicFile::OpenAppend(const std::string& path, const char* mode) {
  std::vector<char> old;
  const std::string resolved = FollowLinks(ResolvePath(path));
  // The bytes to add to are those of the run's own newer version, when one waits.
  if (WriteRun* run = WriteRun::Current(); run && run->Holds(resolved) && !run->Settle()) {
    reason_ = run->Reason();
    return false;
  }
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
  if (WriteRun* run = WriteRun::Current()) {
    // Checked and closed now; on the disk and in place with the run's other files.
    struct stat st {};
    const std::size_t bytes =
        ::fstat(Descriptor(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (!File::Close()) return Fail(Error());
    std::string temp = std::move(temp_);
    temp_.clear();
    if (!run->Add(std::move(temp), target_, bytes)) {
      reason_ = run->Reason();
      return false;
    }
    return true;
  }
  const PlacingTime timed;
  if (::fsync(Descriptor()) != 0) return Fail(errno);
  if (!File::Close()) return Fail(Error());
  testing_seam::BeforeRename();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
  temp_.clear();
  inPlace_ = true;
  NoteFolderChanged(target_);
  if (const int err = SyncFolder(FolderOf(target_)); err != 0) {
    reason_ = Format("the new contents are in place, but the folder could not be flushed to "
                     "the disk (%s): a power cut could still lose them",
                     std::strerror(err));
    return false;
  }
  return true;
}

namespace {
thread_local WriteRun* t_run = nullptr;

// Keeps the present bytes of `target` under a hidden name of this process beside it, so
// that a batch that cannot be put in place whole can give them back: a second name of the
// file where the file system has them, a copy where it has not. Its path, or "" when there
// is no file to keep (*err stays 0) or it cannot be kept (*err says why). A kill leaves it
// for the stale-file clean-up of a later run.
std::string KeepAside(const std::string& target, int* err) {
  *err = 0;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) *err = errno;
    return std::string();
  }
  if (!S_ISREG(st.st_mode)) return std::string();  // the rename fails on it, and says why
  static std::atomic<unsigned> serial{0};
  const std::string folder = FolderOf(target), name = NameOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string backup =
        JoinPath(folder, Format(".%s.%s.%08X.old", name.c_str(), Maker().c_str(),
                                static_cast<unsigned>(::getpid()) * 40503u +
                                    serial.fetch_add(1) * 7919u));
    if (::link(target.c_str(), backup.c_str()) == 0) return backup;
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
        errno != ENOSYS) {
      *err = errno;
      return std::string();
    }
    // No second names on this file system: a copy.
    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      *err = errno;
      return std::string();
    }
    const int out = ::open(backup.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
      *err = errno;
      ::close(in);
      if (*err == EEXIST) {
        *err = 0;
        continue;
      }
      return std::string();
    }
    char buf[65536];
    for (;;) {
      const ssize_t r = ::read(in, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (r < 0) *err = errno;
        break;
      }
      for (ssize_t done = 0; done < r && *err == 0;) {
        const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(r - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) *err = w < 0 ? errno : EIO;
        else done += w;
      }
      if (*err != 0) break;
    }
    ::close(in);
    if (::close(out) != 0 && *err == 0) *err = errno;
    if (*err == 0) return backup;
    ::unlink(backup.c_str());
    return std::string();
  }
  *err = EEXIST;
  return std::string();
}

// Puts the journal of a run of one whole on the disk in `folder` as
// ".<name>.<maker>.XXXXXXXX.set": written to a temporary file of the writer's layout,
// flushed, renamed into place and the folder flushed, so that it is whole before the run's
// first rename. Its path, or "" with *failure set.
std::string WriteJournal(const std::string& folder, const std::string& name, const std::string& text,
                         std::string* failure) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned tag = static_cast<unsigned>(::getpid()) * 2654435761u + serial.fetch_add(1) * 7919u;
    const std::string temp = JoinPath(folder, Format(".%s.%s.%08X.tmp", name.c_str(), Maker().c_str(), tag));
    const std::string journal =
        JoinPath(folder, Format(".%s.%s.%08X.set", name.c_str(), Maker().c_str(), tag));
    struct stat st {};
    if (::lstat(journal.c_str(), &st) == 0) continue;
    const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    int err = fd < 0 ? errno : 0;
    for (std::size_t done = 0; err == 0 && done < text.size();) {
      const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) err = w < 0 ? errno : EIO;
      else done += static_cast<std::size_t>(w);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
    bool renamed = false;
    if (err == 0) {
      testing_seam::BeforeRename();
      if (::rename(temp.c_str(), journal.c_str()) != 0) err = errno;
      else renamed = true;
    }
    if (err == 0) err = SyncFolder(folder);
    if (err == 0) return journal;
    if (fd >= 0) ::unlink(temp.c_str());
    if (renamed) ::unlink(journal.c_str());
    *failure = folder + ": the journal that makes the files one whole could not be written (" +
               std::strerror(err) + ")";
    return std::string();
  }
  *failure = JoinPath(folder, name) + ": no name for the journal of the files: " + std::strerror(EEXIST);
  return std::string();
}

// Puts the bytes of every file of `temps` (in the folders of `targets`) on the disk: one
// request per file system they lie on, or one per file where the system has no such
// request. 0, or the errno of the first failure.
int FlushToDisk(const std::vector<std::string>& temps) {
  std::set<dev_t> done;
  for (const std::string& temp : temps) {
    const std::string folder = FolderOf(temp);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!done.insert(st.st_dev).second) continue;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int r = ::syncfs(fd);
    const int err = r == 0 ? 0 : errno;
    ::close(fd);
    if (err == 0) continue;
    if (err != ENOSYS && err != EINVAL) return err;
    for (const std::string& other : temps) {  // no whole-system request: file by file
      struct stat ost {};
      if (::stat(FolderOf(other).c_str(), &ost) != 0 || ost.st_dev != st.st_dev) continue;
      const int ofd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
      if (ofd < 0) return errno;
      const int orr = ::fsync(ofd);
      const int oerr = orr == 0 ? 0 : errno;
      ::close(ofd);
      if (oerr != 0) return oerr;
    }
  }
  return 0;
}
}  // namespace

WriteRun::WriteRun(std::size_t batchFiles, std::size_t batchBytes)
    : batchFiles_(batchFiles < 1 ? 1 : batchFiles), batchBytes_(batchBytes), outer_(t_run) {
  t_run = this;
}

WriteRun::WriteRun(OneWhole) : WriteRun(SIZE_MAX, SIZE_MAX) { whole_ = true; }

WriteRun::~WriteRun() { Finish(); }

WriteRun* WriteRun::Current() { return t_run; }

bool WriteRun::Holds(const std::string& target) const {
  for (const Pending& p : pending_)
    if (p.target == target) return true;
  return false;
}

void WriteRun::AfterPlaced(std::function<void(bool placed)> hook) {
  if (!hook) return;
  hooks_.push_back({committed_, std::move(hook)});
  RunHooks();
}

void WriteRun::RunHooks() {
  std::vector<std::pair<std::function<void(bool)>, bool>> ready;
  for (auto it = hooks_.begin(); it != hooks_.end();) {
    if (it->upTo <= placed_ || !notReplaced_.empty()) {
      ready.emplace_back(std::move(it->call), it->upTo <= placed_);
      it = hooks_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [call, placed] : ready) {
    // Files of an enclosing run committed before this one began wait with that run.
    if (placed && outer_ && outer_->open_ && outer_->HoldsFiles())
      outer_->AfterPlaced(std::move(call));
    else
      call(placed);
  }
}

bool WriteRun::Finish() {
  if (open_) {
    Settle();
    RunHooks();  // none is left waiting: every file is placed or dropped now
    open_ = false;
    // Runs end in the reverse order of their start on a thread.
    if (t_run == this) t_run = outer_;
  }
  return reason_.empty();
}

void WriteRun::Abandon(const std::string& reason) {
  if (!open_) return;
  if (!pending_.empty()) Drop(0, reason);
  pendingBytes_ = 0;
  Finish();
}

bool WriteRun::Add(std::string temp, std::string target, std::size_t bytes) {
  pending_.push_back({std::move(temp), std::move(target)});
  pendingBytes_ += bytes;
  ++committed_;
  // The journal of a run of one whole lies beside its files, where the next write in that
  // folder finds it: the files of one whole share a folder.
  if (whole_ && reason_.empty()) {
    const std::string& target = pending_.back().target;
    if (FolderOf(target) != FolderOf(pending_.front().target))
      reason_ = target + ": the files of one whole must lie in one folder (" +
                FolderOf(pending_.front().target) + ")";
    for (std::size_t i = 0; i + 1 < pending_.size(); ++i)
      if (pending_[i].target == target) reason_ = target + ": committed twice into one whole";
  }
  if (!reason_.empty()) {  // the run failed before: nothing more is put in place
    Drop(whole_ ? 0 : pending_.size() - 1, reason_);
    return false;
  }
  if (pending_.size() >= batchFiles_ || pendingBytes_ >= batchBytes_) return Settle();
  return true;
}

void WriteRun::Drop(std::size_t from, const std::string& reason) {
  if (reason_.empty()) reason_ = reason;
  for (std::size_t i = from; i < pending_.size(); ++i) {
    ::unlink(pending_[i].temp.c_str());
    NoteFolderChanged(pending_[i].temp);
    notReplaced_.push_back(pending_[i].target);
  }
  pending_.resize(from);
  RunHooks();
}

bool WriteRun::Settle() {
  if (pending_.empty()) return reason_.empty();
  // A process stopped as by a kill settles nothing: its batch stays in temporary files.
  if (testing_seam::StoppedAsKilled()) {
    if (reason_.empty()) reason_ = "The program was stopped while writing";
    for (const Pending& p : pending_) notReplaced_.push_back(p.target);
    pending_.clear();
    pendingBytes_ = 0;
    RunHooks();
    return false;
  }
  const PlacingTime timed;
  std::vector<std::string> temps;
  temps.reserve(pending_.size());
  for (const Pending& p : pending_) temps.push_back(p.temp);
  if (const int err = FlushToDisk(temps); err != 0) {
    Drop(0, pending_.front().target + ": " + std::strerror(err));
    pendingBytes_ = 0;
    return false;
  }
  // A batch is put in place whole or not at all: each target's old bytes are kept aside
  // under a second name until every file of the batch is in place; when a rename fails, the
  // files renamed before it get their old bytes back.
  struct Placed {
    std::size_t index;
    std::string backup;  // "" when the target was not there before
  };
  std::vector<std::string> backups;
  std::vector<JournalEntry> entries;
  std::string failure;
  for (std::size_t i = 0; i < pending_.size() && failure.empty(); ++i) {
    const Pending& p = pending_[i];
    struct stat old {}, fresh {};
    const bool existed = ::lstat(p.target.c_str(), &old) == 0;
    int err = 0;
    backups.push_back(KeepAside(p.target, &err));
    if (err != 0) failure = p.target + ": " + std::strerror(err);
    else if (whole_ && ::lstat(p.temp.c_str(), &fresh) != 0)
      failure = p.temp + ": " + std::strerror(errno);
    else
      entries.push_back({NameOf(p.temp), NameOf(p.target), NameOf(backups.back()),
                         static_cast<unsigned long long>(fresh.st_ino),
                         existed ? static_cast<unsigned long long>(old.st_ino) : 0ull});
  }
  // A run of one whole says on the disk what it is about to do before its first rename.
  std::string journal;
  if (failure.empty() && whole_) {
    journal = WriteJournal(FolderOf(pending_.front().target), NameOf(pending_.front().target),
                           JournalText(entries), &failure);
  }
  std::vector<Placed> placed;
  std::set<std::string> folders;
  for (std::size_t i = 0; i < pending_.size() && failure.empty(); ++i) {
    const Pending& p = pending_[i];
    int err = 0;
    testing_seam::BeforeRename();
    if (const int fault = testing_seam::RenameFault(); fault != 0)
      err = fault;
    else if (::rename(p.temp.c_str(), p.target.c_str()) != 0)
      err = errno ? errno : EIO;
    if (err != 0) {
      failure = p.target + ": " + std::strerror(err);
      break;
    }
    folders.insert(FolderOf(p.target));
    NoteFolderChanged(p.target);
    placed.push_back({i, std::move(backups[i])});
    backups[i].clear();
  }
  // The backups of files that were not renamed go (their targets keep their old bytes).
  for (const std::string& b : backups)
    if (!b.empty()) ::unlink(b.c_str());
  if (failure.empty()) {
    placed_ += pending_.size();
    // The renames are made lasting before anything else is written.
    for (const std::string& folder : folders)
      if (const int err = SyncFolder(folder); err != 0 && reason_.empty())
        reason_ = folder + ": " +
                  Format("the new contents are in place, but the folder could not be flushed "
                         "to the disk (%s): a power cut could still lose them",
                         std::strerror(err));
    for (const Placed& d : placed)
      if (!d.backup.empty()) ::unlink(d.backup.c_str());
    if (!journal.empty()) {
      testing_seam::BeforeRename();
      ::unlink(journal.c_str());
    }
    pending_.clear();
    pendingBytes_ = 0;
    RunHooks();
    return reason_.empty();
  }
  // Every file of the batch renamed so far gets its old bytes back (a file new to the
  // folder goes again), the last first, so that a target committed twice ends as it began.
  std::vector<std::size_t> stuck;
  std::string stuckText;
  for (auto d = placed.rbegin(); d != placed.rend(); ++d) {
    const std::string& target = pending_[d->index].target;
    int err = testing_seam::PutBackFault();
    if (err == 0 && (d->backup.empty() ? ::unlink(target.c_str())
                                       : ::rename(d->backup.c_str(), target.c_str())) != 0)
      err = errno ? errno : EIO;
    if (err == 0) continue;
    stuck.push_back(d->index);
    stuckText += "\n" + target + " holds its new contents: " +
                 (d->backup.empty()
                      ? Format("it could not be removed again (%s)", std::strerror(err))
                      : Format("its old contents could not be put back (%s) and are kept in %s",
                               std::strerror(err), d->backup.c_str()));
  }
  for (const std::string& folder : folders) (void)SyncFolder(folder);
  // What the journal announced did not happen, and what did is said: it goes.
  if (!journal.empty()) ::unlink(journal.c_str());
  std::vector<Pending> kept;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (std::find(stuck.begin(), stuck.end(), i) != stuck.end())
      leftNew_.push_back(pending_[i].target);
    else
      kept.push_back(std::move(pending_[i]));
  }
  pending_ = std::move(kept);
  Drop(0, failure + stuckText);  // their temporary files are gone where renamed already
  pendingBytes_ = 0;
  return false;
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

double SecondsPuttingInPlace() { return static_cast<double>(g_placingNanoseconds.load()) * 1e-9; }

std::string WhyNotWritable(const std::string& path) {
  const std::string resolved = ResolvePath(path);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return std::strerror(errno ? errno : ENOENT);
  if (::access(resolved.c_str(), W_OK) != 0) return std::strerror(errno ? errno : EACCES);
  if ((st.st_mode & 0222) == 0) return "no write permission";
  return std::string();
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

bool ReplaceFileWith(const std::string& target, const std::string& from, std::string* reason) {
  const std::string src = ResolvePath(from);
  const std::string dst = FollowLinks(ResolvePath(target));
  auto fail = [reason](int err) {
    if (reason) *reason = std::strerror(err ? err : EIO);
    return false;
  };
  const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  const bool synced = ::fsync(fd) == 0;
  const int syncErr = errno;
  ::close(fd);
  if (!synced) return fail(syncErr);
  if (::rename(src.c_str(), dst.c_str()) != 0) return fail(errno);
  NoteFolderChanged(src);
  NoteFolderChanged(dst);
  if (const int err = SyncFolder(FolderOf(dst)); err != 0) return fail(err);
  return true;
}

ForeignFile::~ForeignFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ForeignFile::Open() {
  if (fd_ >= 0) ::close(fd_);
  reason_.clear();
  path_.clear();
  fd_ = ::memfd_create("tremvia-foreign", MFD_CLOEXEC);
  if (fd_ < 0) {
    reason_ = std::strerror(errno);
    return false;
  }
  path_ = Format("/proc/self/fd/%d", fd_);
  return true;
}

std::vector<std::uint8_t> ForeignFile::Bytes() {
  std::vector<std::uint8_t> out;
  if (fd_ < 0) return out;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size <= 0) return out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t r = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  out.resize(done);
  return out;
}

bool ForeignFile::Commit(const std::string& target, const std::vector<std::uint8_t>& bytes) {
  reason_.clear();
  return WriteFileAtomically(target, bytes, &reason_);
}

std::vector<WriterLeftover> WriterLeftovers(const std::string& folder) {
  std::vector<WriterLeftover> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // .NAME.<maker>.XXXXXXXX.tmp or .old, the maker naming a process that is gone
    if (name.size() < 16 || name[0] != '.') continue;
    const bool tmp = name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (!tmp && name.compare(name.size() - 4, 4, ".old") != 0) continue;
    const std::size_t hex = name.rfind('.', name.size() - 5);
    if (hex == std::string::npos || hex + 9 != name.size() - 4 ||
        !AllHex(name, hex + 1, name.size() - 4))
      continue;
    const std::size_t start = name.rfind('.', hex - 1);
    if (start == std::string::npos || start < 2) continue;
    const std::string maker = name.substr(start + 1, hex - start - 1);
    if (maker.find('@') == std::string::npos || !MakerGone(maker)) continue;
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({path, name.substr(1, start - 1), !tmp});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const WriterLeftover& a, const WriterLeftover& b) { return a.path < b.path; });
  return out;
}

std::string OwnTempFileName(const std::string& folder, const std::string& prefix) {
  const std::string dir = ResolvePath(folder);
  RemoveStaleTemporaries(dir.empty() ? "." : dir);
  static std::atomic<unsigned> serial{0};
  const auto seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string p = JoinPath(dir, Format("%s%s.%04X.TMP", prefix.c_str(), Maker().c_str(),
                                                (seed + serial.fetch_add(1)) & 0xFFFFu));
    const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      NoteFolderChanged(p);
      return p;
    }
    if (errno != EEXIST) break;
  }
  return std::string();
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

namespace {
std::atomic<int> g_folderFlushFault{0};
}

void ArmFolderFlushFault(int err) { g_folderFlushFault = err; }
int FolderFlushFault() { return g_folderFlushFault; }

long WritesSinceArmed() { return g_count; }

namespace {
std::atomic<long> g_killAtRename{0};
std::atomic<long> g_renames{0};
}  // namespace

void ArmKillAtRename(long nth) {
  g_renames = 0;
  g_killAtRename = nth;
}

namespace {
std::atomic<long> g_renameFaultAt{0};
std::atomic<int> g_renameFaultErr{0};
std::atomic<long> g_runRenames{0};
std::atomic<int> g_putBackFault{0};
}  // namespace

void ArmRenameFault(long nth, int err) {
  g_runRenames = 0;
  g_renameFaultAt = nth;
  g_renameFaultErr = err;
}
int RenameFault() {
  const long at = g_renameFaultAt;
  if (at <= 0) return 0;
  return ++g_runRenames == at ? g_renameFaultErr.load() : 0;
}
void ArmPutBackFault(int err) { g_putBackFault = err; }
int PutBackFault() { return g_putBackFault; }

void BeforeRename() {
  const long at = g_killAtRename;
  if (at > 0 && ++g_renames == at) std::_Exit(0);
}
bool WriteFaultHit() { return g_hit; }

bool StoppedAsKilled() {
  return g_hit && static_cast<WriteFault>(g_kind.load()) == WriteFault::Kill;
}

WriteFault NextWrite() {
  const long at = g_armedAt;
  if (at == 0) return WriteFault::None;
  const long n = ++g_count;
  if (n != at) return WriteFault::None;
  g_hit = true;
  return static_cast<WriteFault>(g_kind.load());
}
}  // namespace testing_seam

std::string WriterOwner() { return Maker(); }

bool OwnerGone(const std::string& owner) { return MakerGone(owner); }

bool OwnerOnThisMachine(const std::string& owner) {
  const auto at = owner.find('@');
  const std::string mine = Maker();
  return at != std::string::npos && at > 0 && owner.substr(at) == mine.substr(mine.find('@'));
}

bool OlderOwnerRunning(const std::string& owner, long* pid, std::string* name) {
  const auto at = owner.find('@');
  if (!OwnerOnThisMachine(owner) || at > 9 ||
      !std::all_of(owner.begin(), owner.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const long n = std::strtol(owner.substr(0, at).c_str(), nullptr, 10);
  if (n <= 0 || MakerGone(owner)) return false;
  *pid = n;
  std::string comm = ProcText(Format("/proc/%ld/comm", n));
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  *name = comm;
  return true;
}

}  // namespace plat

// The one way the program replaces or creates a file. Bytes go to a temporary file in
// the target's own folder; Commit() checks every write and the close, flushes the file
// to the disk, renames it over the target and flushes the folder. Until Commit succeeds
// the target keeps its old bytes: a failed write (a full disk, a read-only folder), an
// AtomicFile dropped without Commit, or a process killed half way never leaves the
// target cut. On failure the temporary file is removed and Reason() says why in the
// system's words ("No space left on device").
//
// An AtomicFile is a File opened for writing, so code that writes through a File&
// (Printf, Puts, Write, Seek and rewrite of a fixed-width line, Tell, reading back in
// "w+" modes) works unchanged. Only a file the user may write is replaced; its owner,
// group and permissions are kept where the system lets us set them, and a new file gets
// the usual 0666 less the umask. A file in a folder that takes no new file is refused,
// the folder named as the reason, and so is a file with other names (hard links), which a
// new version would split from it. A target that is a symbolic link has the file it links
// to replaced (or made, when it is not there yet). A device or a pipe (/dev/null, a FIFO)
// is written directly, since it has no contents to keep and cannot be renamed over.
// Temporary files carry the process and machine that made them: those of runs that were
// killed are removed by the first write of a later run in their folder. Files written
// record by record in place (the catalogue) and tables and logs that grow by rows use
// plat::RecordFile instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace plat {

class AtomicFile : public File {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // abandons a file that was not committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts writing a new version of `path` with an fopen mode that truncates ("w", "wb",
  // "wt", "w+b", ...). False when the temporary file cannot be made (Reason() says why).
  bool Open(const std::string& path, const char* mode);
  // The same, starting from a copy of the file's present bytes, for writers that add to
  // the end of a file: the additions replace the file only as a whole, at Commit.
  bool OpenAppend(const std::string& path, const char* mode);
  // Makes the written bytes the file's contents. False, with the target unchanged and
  // Reason() set, when any write since Open, the flush or the rename failed.
  bool Commit();
  // Drops what was written; the target stays as it was.
  void Abandon();

  const std::string& Target() const { return target_; }  // the path being replaced
  // Why Open or Commit failed; also, before Commit, why a write failed ("" when none did).
  std::string Reason() const;
  // "<path>\n<reason>", for a box that names the file and the reason.
  std::string FailureText() const;

 private:
  bool Fail(int err);

  std::string target_;
  std::string temp_;
  std::string reason_;
  bool direct_ = false;  // a device or pipe, written in place
};

// Replaces (or creates) `path` with `bytes`; on failure *reason (when given) says why.
bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t size,
                         std::string* reason = nullptr);
inline bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                std::string* reason = nullptr) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), reason);
}
inline bool WriteFileAtomically(const std::string& path, const std::string& text,
                                std::string* reason = nullptr) {
  return WriteFileAtomically(path, text.data(), text.size(), reason);
}

// Puts the whole file `from` in the place of `target` in one step, renamed over it, so that
// there is no moment without a file at `target`; `from` reaches the disk first. False, with
// both files as they were and *reason (when given) saying why, when it cannot be done.
bool ReplaceFileWith(const std::string& target, const std::string& from,
                     std::string* reason = nullptr);

// Makes a new empty file "<prefix><pid>@<host>.<hex>.TMP" in `folder` that no other file
// had, for a file written whole under a name of its own and then renamed; its path, or ""
// when none can be made. Left behind by a run that was killed, it is removed by a later
// run that writes in the folder, once its process is gone.
std::string OwnTempFileName(const std::string& folder, const std::string& prefix);

// "<path>\n<reason>": the text a failure box adds to its own message.
std::string WriteFailureText(const std::string& path, const std::string& reason);

// ---------------------------------------------------------------------------------------
// FOR TESTS ONLY. A process-wide seam in the writes of every AtomicFile: counting from
// the moment it is armed, the n-th write either fails as on a full disk (ENOSPC), or
// stops as if the process were killed there (the temporary file is left behind as it is,
// never renamed, and every later write and the commit fail). Production code never arms
// it.
namespace testing_seam {
enum class WriteFault { None, NoSpace, Kill };
void ArmWriteFault(long nth, WriteFault kind);  // nth >= 1
void DisarmWriteFault();
long WritesSinceArmed();  // writes counted since ArmWriteFault (also after the fault)
bool WriteFaultHit();     // the armed write was reached
// Called by File::Write for files of an AtomicFile.
WriteFault NextWrite();
// RAII: armed for the object's lifetime.
class ScopedWriteFault {
 public:
  ScopedWriteFault(long nth, WriteFault kind) { ArmWriteFault(nth, kind); }
  ~ScopedWriteFault() { DisarmWriteFault(); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};
}  // namespace testing_seam

}  // namespace plat

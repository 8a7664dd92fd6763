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
// Temporary files name their process and machine; those of killed runs go at a later run's
// first write in their folder (of the older layout, naming none: once a day old). Files written
// record by record in place (the catalogue) and tables and logs that grow by rows use
// plat::RecordFile instead. A WriteRun (below) puts many files on the disk together.
#pragma once
#include <cstdint>
#include <functional>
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
  // Whether the last Commit put the new bytes at the target, even when it then failed
  // (the folder could not be flushed): the caller says what is on the disk.
  bool InPlace() const { return inPlace_; }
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
  bool inPlace_ = false;
};

// A run of files replaced together, for a utility that rewrites hundreds or thousands of
// event files one after the other. While a WriteRun is open on a thread, every AtomicFile
// committed on that thread is checked, flushed and closed at its Commit as always (a failed
// write fails that Commit and leaves its target as it was), but reaches the disk with the
// other files of its batch: the batch is flushed to the disk with one request per file
// system, then each file is renamed over its target in the order of the commits, then each
// folder is flushed once. Flushing each file and its folder on its own costs a disk round
// trip per file, many times the cost of writing it.
//
// The guarantee is a single Commit's: a kill or a power loss at any moment leaves each
// target old or new, never cut (a file is renamed only once its bytes are on the disk).
// Until its batch is settled a committed file keeps its old bytes, for readers too; a batch
// is settled when it holds `batchFiles` files or `batchBytes` bytes, when a file of it is
// opened again for appending, and when the run finishes. A program killed in between leaves
// the batch's targets old (and its temporary files behind).
//
// A batch is put in place whole or not at all. Each target's old bytes are kept aside under
// a hidden second name (".NAME.<owner>.XXXXXXXX.old" beside it) until every file of the
// batch is renamed into place, then the backups go. When settling fails (the disk refuses
// the flush, a rename fails) the files of the batch renamed before the failure get their old
// bytes back (a file new to the folder goes again), so every file of the batch and every
// later one of the run keep their old bytes; the batches settled before stay replaced and
// durable. Their temporary files are removed, and the Commit that was settling, and every
// later Commit of the run, fails with the reason. Should even giving back the old bytes
// fail, that target keeps its new contents: it is listed in LeftNew(), not NotReplaced(),
// and the reason says where its old bytes are kept. A kill between the renames of a batch
// can still leave some targets new and some old, each whole; the backups it leaves are
// removed by a later run's first write in the folder, once the process is gone.
//
// A run of one whole (WriteRun(WriteRun::kOneWhole)) is for files that another program reads
// as one (the hypoDD pair): they lie in one folder and are put in place in one batch at
// Finish. Before the first of them is renamed, a journal naming every file of the batch (its
// new bytes, its old bytes kept aside, and which file each is) is put on the disk beside them
// as ".NAME.<owner>.XXXXXXXX.set", and it goes only once every file is in place. A kill
// at any moment therefore leaves either the old files and no journal, or a journal: the next
// write in the folder, by any copy of the program, finds the journal of a process that is
// gone and finishes its renames, so that the files are new together and never a new one
// beside an old one. Where a file no longer is what the journal says (another program
// changed it since), nothing is renamed: the journal and its files stay, to be named.
class WriteRun {
 public:
  struct OneWhole {};
  static constexpr OneWhole kOneWhole{};

  explicit WriteRun(std::size_t batchFiles = 256, std::size_t batchBytes = std::size_t{64} << 20);
  explicit WriteRun(OneWhole);
  ~WriteRun();  // finishes the run
  WriteRun(const WriteRun&) = delete;
  WriteRun& operator=(const WriteRun&) = delete;

  // Settles what is pending and ends the run (later commits on the thread are single ones
  // again, or join an enclosing run). True when every file replaced its target lastingly (a
  // folder flush that failed: false with NotReplaced() empty, and Reason() says so).
  bool Finish();
  // Ends the run without putting what is pending in place: those targets keep their old
  // bytes. For files that go together or not at all (a pair another program reads as
  // one): commit each into a run of one whole, then Finish, or Abandon when any Commit
  // failed. Files settled before (a batch filled up) stay replaced.
  void Abandon(const std::string& reason);
  // Puts the pending batch on the disk now; false when it, or an earlier one, failed.
  bool Settle();
  // The targets of the run that kept their old bytes after a failed settling, in order.
  const std::vector<std::string>& NotReplaced() const { return notReplaced_; }
  // Why the first of them was not replaced ("" when none failed); where a target's old
  // bytes could not be given back, also which one and where they are kept.
  const std::string& Reason() const { return reason_; }
  // The targets of a failed batch that hold their new contents because their old ones
  // could not be put back (rare: the disk failed twice), in order.
  const std::vector<std::string>& LeftNew() const { return leftNew_; }
  // Whether `target` (a resolved path) waits in the pending batch.
  bool Holds(const std::string& target) const;
  // Whether files committed into the run wait to be put in place.
  bool HoldsFiles() const { return !pending_.empty(); }
  // Calls `hook` once every file committed into the run so far is in place (true), or once
  // any of them has been dropped and keeps its old bytes (false); at once when that is
  // known already. Files are put in place in the order of their commits and none after a
  // dropped one, so the files placed are always the first ones committed. For what must
  // not become lasting before the files it describes (a catalogue record of an event file).
  // A run inside another passes a hook whose files are in place on to the outer run while
  // that one still holds files.
  void AfterPlaced(std::function<void(bool placed)> hook);

  // The run open on the calling thread (nullptr when none).
  static WriteRun* Current();

 private:
  friend class AtomicFile;
  struct Pending {
    std::string temp, target;
  };
  struct Hook {
    std::size_t upTo;  // the files committed into the run when it was given
    std::function<void(bool)> call;
  };
  // Takes a committed temporary file; false when the settling this started failed.
  bool Add(std::string temp, std::string target, std::size_t bytes);
  void Drop(std::size_t from, const std::string& reason);
  // Calls the hooks whose files are all in place, or of which one was dropped.
  void RunHooks();

  std::vector<Pending> pending_;
  std::size_t pendingBytes_ = 0;
  std::size_t batchFiles_, batchBytes_;
  std::vector<std::string> notReplaced_;
  std::vector<std::string> leftNew_;
  std::string reason_;
  std::size_t committed_ = 0;  // files committed into the run, in order
  std::size_t placed_ = 0;     // the first of them that are in place
  std::vector<Hook> hooks_;
  WriteRun* outer_ = nullptr;
  bool open_ = true;
  bool whole_ = false;  // a run of one whole: one folder, one batch, a journal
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

// A file that another library writes by a name of its own choosing (Qt printing a page to
// a PDF): the library is given Path(), a file in memory that no full disk can cut, and
// Commit writes what it holds to the target through the writer, so that the target is
// replaced whole or keeps its old bytes, and a failure has the system's reason.
class ForeignFile {
 public:
  ForeignFile() = default;
  ~ForeignFile();
  ForeignFile(const ForeignFile&) = delete;
  ForeignFile& operator=(const ForeignFile&) = delete;

  // False (Reason() says why) when the file cannot be made.
  bool Open();
  // The name to give the library while the ForeignFile is open.
  const std::string& Path() const { return path_; }
  // The bytes the library wrote.
  std::vector<std::uint8_t> Bytes();
  // Replaces (or creates) `target` with `bytes` as WriteFileAtomically does.
  bool Commit(const std::string& target, const std::vector<std::uint8_t>& bytes);
  const std::string& Reason() const { return reason_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string reason_;
};

// Makes a new empty file "<prefix><owner>.<hex>.TMP" in `folder` that no other file
// had, for a file written whole under a name of its own and then renamed; its path, or ""
// when none can be made. Left behind by a run that was killed, it is removed by a later
// run that writes in the folder, once its process is gone.
std::string OwnTempFileName(const std::string& folder, const std::string& prefix);

// "<pid>+<boot>+<start>@<host>" (the pid, this boot's tag and when the process started, so
// that a later process given the same pid is not taken for it; "<pid>@<host>" where the
// system says neither): the copy of the program that writes, as the writer's own hidden
// files name it ("<owner>" above), for a note that must say which copy owns it.
std::string WriterOwner();
// Whether the copy `owner` (as WriterOwner gives it) no longer runs on this machine: no
// process has its pid, or the one that has it started at another time or in another boot,
// or has ended. A name of the older form "<pid>@<host>" is told by its pid alone. False for
// a copy on another machine, or a name of another shape: whether it runs cannot be told.
bool OwnerGone(const std::string& owner);
// Whether `owner` names a copy on this machine.
bool OwnerOnThisMachine(const std::string& owner);
// Where `owner` names its copy in the older form "<pid>@<host>" of this machine and a
// process runs under that pid now: true, with the pid and the process's name as the system
// gives it ("" when it does not say). Such an owner cannot be told from that process,
// whichever program it runs.
bool OlderOwnerRunning(const std::string& owner, long* pid, std::string* name);

// A hidden file that a killed run of the writer left beside the file it wrote: its path, the
// name of that file in the same folder, and whether it keeps that file's old bytes (a
// run's backup of a file it had put in place) or holds new bytes never put in place.
struct WriterLeftover {
  std::string path, target;
  bool backup = false;
};
// The writer's own hidden files in `folder` whose process is gone (no other file, and none
// of a copy of the program still running), sorted by path.
std::vector<WriterLeftover> WriterLeftovers(const std::string& folder);

// Why the file or folder at `path` takes no writes now, as the file system says at this
// moment (no permission for this user, or no write permission for anyone, which the writer
// honours even for the administrator, or a read-only disk); "" when it takes them. A
// command that is to write many files asks before its first, not from what held when the
// experiment was opened.
std::string WhyNotWritable(const std::string& path);

// Seconds this process has spent putting committed files on the disk and in place: their
// flushes, the keeping aside of old bytes, the renames and the folders' flushes, of single
// commits and of a run's batches. For a benchmark that says where a command's time goes.
double SecondsPuttingInPlace();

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
// Every flush of a folder after a rename (which makes the rename lasting) fails with `err`,
// as on a failing disk, until armed with 0.
void ArmFolderFlushFault(int err);
// Counting from the moment it is armed (0 disarms), the n-th rename of a written file
// into its place ends the process just before it, as a kill there would: for a test that
// runs the writer in a child process. A run of one whole counts its journal's rename into
// place and the journal's removal as well.
void ArmKillAtRename(long nth);
// Called by the writer before each rename of a temporary file over its target.
void BeforeRename();
// Counting from the moment it is armed (0 disarms), the n-th rename of a run's file into
// its place fails with `err` instead, as on a failing disk.
void ArmRenameFault(long nth, int err);
// While armed (not 0), every giving back of a run's old bytes fails with `err`.
void ArmPutBackFault(int err);
// RAII: armed for the object's lifetime.
class ScopedWriteFault {
 public:
  ScopedWriteFault(long nth, WriteFault kind) { ArmWriteFault(nth, kind); }
  ~ScopedWriteFault() { DisarmWriteFault(); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};
class ScopedFolderFlushFault {
 public:
  explicit ScopedFolderFlushFault(int err) { ArmFolderFlushFault(err); }
  ~ScopedFolderFlushFault() { ArmFolderFlushFault(0); }
  ScopedFolderFlushFault(const ScopedFolderFlushFault&) = delete;
  ScopedFolderFlushFault& operator=(const ScopedFolderFlushFault&) = delete;
};
}  // namespace testing_seam

}  // namespace plat

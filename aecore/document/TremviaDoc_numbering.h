// The reading, planning and checking of the runs that number a set's event files one after
// another (renumbering, which closes the gaps among the numbers it reads): which number each
// file is written as, in which order the files are written so that none is written over
// before it is read, which files of the written set no event of the run holds, which records
// move with their events, and what the catalogue holds after the move. No question is asked
// here: the command that starts the run asks, from what these give.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/document/RunJournal.h"

class CAEHypo;
class CAEWave;
class CEventFileRun;
class CTremviaDoc;

namespace numbered {

// The numbered event files a run reads: (event number, path), in the set's order.
using EventFiles = std::vector<std::pair<int, std::string>>;

// Two paths naming one file (the file system finds names without regard to case).
std::string FileKey(const std::string& path);
// The place of each listed event in the list, by its file.
std::map<std::string, std::size_t> IndexByFile(const EventFiles& events);
// The file SaveNumbered writes AE event n of `wave`'s set into.
std::string NumberedPath(const CAEWave& wave, int n);
// The numbers missing between the first and the last listed event.
std::vector<int> MissingNumbers(const EventFiles& events);

// Which number each listed event is written as, and in which order.
struct Plan {
  // Event k is written as number numberOf[k]; -1 for a copy left out, which takes none.
  std::vector<int> numberOf;
  // The events in the order their files are written: where the file an event is written
  // into is another event's, that event is written first (the chains this gives are
  // followed from their far end), and the chains whose far end lies lowest come first.
  std::vector<std::size_t> order;
  // The files of the written set that hold no event of the run and would be replaced.
  std::vector<std::string> foreign;
};

// The plan of a run writing `events` one after another from number `first`: `isCopy` tells
// a file the run leaves out, `nextFree` the first number from n on that no file the run
// leaves as it is holds, `pathOf` the file number n is written into.
Plan PlanNumbers(const EventFiles& events, int first,
                 const std::function<bool(const std::string&)>& isCopy,
                 const std::function<int(int)>& nextFree,
                 const std::function<std::string(int)>& pathOf);

// The records that move with their events, (old number, new number) in the order the files
// are written: each listed event's own, when `describes(old number, k)` says the record of
// its old number was stored from the recording event k's file holds. Copies left out take
// none along.
std::vector<std::pair<int, int>> RecordMoves(
    const EventFiles& events, const Plan& plan,
    const std::function<bool(const std::string&)>& isCopy,
    const std::function<bool(int, std::size_t)>& describes);

// One file of the run, in its order: event `input` written as `number` into `target`, its
// header then holding `after` (the set `set`, the number's low 16 bits). `holdsItAlready`:
// the file is the target and holds that set and number already, so it is not written.
struct FileStep {
  std::size_t input = 0;
  int number = -1;
  std::string target;
  RJ_Recording after;
  bool holdsItAlready = false;
};
// The files of the plan, given what each listed file holds (`recordingOf(k)`, read before
// anything is written) and the set's name as a header holds it.
std::vector<FileStep> FileSteps(
    const EventFiles& events, const Plan& plan, const std::string& set,
    const std::function<bool(const std::string&)>& isCopy,
    const std::function<const RJ_Recording&(std::size_t)>& recordingOf,
    const std::function<std::string(int)>& pathOf);

// A record that moves: record `from` as the catalogue holds it, to be written as `to`.
struct RecordStep {
  int from = -1, to = -1;
  AEHRecord record{};
};
// The records of `moves` read from the catalogue; a move to its own number, or from a
// record that cannot be read, is none. The catalogue's current record is left as it was.
std::vector<RecordStep> RecordSteps(CAEHypo& hypo, const std::vector<std::pair<int, int>>& moves);

// The moved records (old number, new number) that, read back after the run, still stand
// under their old number as well (no other event's record took it): each describes one
// recording twice. Sorted.
std::vector<std::pair<int, int>> TwinsAfterMoves(CAEHypo& hypo,
                                                 const std::vector<std::pair<int, int>>& moved);

// The file a numbered event file's header names: event `event` (its low 16 bits, in the
// thousand of the file's own number) of the set whose folder holds the file; "" when the
// file lies in no numbered folder.
std::string OriginalOf(const std::pair<int, std::string>& file, int event);

// The numbers missing among the listed events and the place of the first event after the
// first gap (the one that moves against the others); `missing` is empty when the numbers
// run on without a gap, and `firstMoved` is then 0.
struct Gap {
  std::vector<int> missing;
  std::size_t firstMoved = 0;
};
Gap GapOf(const EventFiles& events);

// The records of the experiment's own set (`set` in `folder`) whose number a run writing
// `events` one after another from `first` gives to another event's file (`wave` naming the
// files by the set written): the catalogue keeps its numbering, so each would then describe
// the event the number had before. Empty for another set. The current record is kept.
std::vector<int> RecordsOfOtherEvents(CTremviaDoc& doc, const CAEWave& wave,
                                      const EventFiles& events, int first,
                                      const std::string& set, const std::string& folder);

// The blank records a run storing records `numbers` leaves before them past the
// catalogue's end: the first number beyond the end and the first and last blank record
// (-1 each when it leaves none, or when the catalogue was made empty at this opening for
// the run to fill), and the catalogue's count of records.
struct BlanksBefore {
  int records = 0;
  int beyond = -1, firstBlank = -1, lastBlank = -1;
};
BlanksBefore BlanksBeforeOf(CAEHypo& hypo, const std::set<int>& numbers);

// Record m of `hypo` was stored from the recording `r` (its calendar and start time to
// the microsecond: the catalogue's seconds count may be shifted as a whole). The current
// record is kept.
bool DescribesRecording(CAEHypo& hypo, int m, const RJ_Recording& r);

// A run that numbers its output one after another: the events it read (their recordings
// read from their own headers before anything is written), the copies of another file's
// recording it leaves out, and, as it goes, the number each event was written as. At its
// end the run says which files it read keep their old number and contents in the set it
// wrote: each is then a second copy of an event written under another number, an event
// the run left out, or one it did not reach, and no longer part of the written set. They
// are named, not removed; what holds a researcher's data is not deleted by a run that only
// meant to renumber it.
class NumberingRun {
 public:
  explicit NumberingRun(EventFiles inputs);
  const EventFiles& Inputs() const { return inputs_; }
  const RJ_Recording& RecordingOf(std::size_t k) const { return recs_[k]; }
  // Record m of `hypo` was stored from the recording input k holds.
  bool DescribesItsRecording(CAEHypo& hypo, int m, std::size_t k) const {
    return DescribesRecording(hypo, m, recs_[k]);
  }
  // Two files of the run that hold one recording (set, number and start time by their own
  // headers) would be written as two events, and two records would describe it. Each pair
  // is (the file kept, the input that is its copy): the file whose name does not say the
  // event its header does is the copy, else the later one; first the pairs within the run,
  // then the files named under another number than their header's whose original (the
  // file of the header's number) lies outside the run and holds the same recording. With
  // `catalogue`, a file is also a copy of the file outside the run named after any record
  // of the catalogue that describes its recording, where that file holds it.
  std::vector<std::pair<std::string, std::size_t>> Copies(CAEHypo* catalogue = nullptr) const;
  // The copies of `pairs` are left out of the run, unwritten and as they are.
  void LeaveOut(const std::vector<std::pair<std::string, std::size_t>>& pairs);
  // The files the run leaves as they are (copies left out, files of another set the user
  // refused) keep their names and contents: no event is written under their numbers in
  // the set `wave` writes, in a run that closes a gap as in one that does not. KeepCopies
  // keeps every copy left out (once the written set is chosen); Keep keeps one listed
  // file; NextFree gives the first number from n on that no kept file holds.
  void KeepCopies(const CAEWave& wave);
  void Keep(const CAEWave& wave, std::size_t k);
  int NextFree(int n) const {
    while (kept_.contains(n)) ++n;
    return n;
  }
  // Input k, which could not be read, is left out as the user chose: it keeps its name,
  // contents and number, and its record stays where it is (a renumbering plans around it).
  void Skip(std::size_t k);
  bool Skipped(std::size_t k) const { return skipped_[k] != 0; }
  // Input k's recording read anew from its header (the user tried it again): true when it
  // reads now.
  bool ReadAgain(std::size_t k);
  // The file at `path` is a copy the run leaves out.
  bool IsCopy(const std::string& path) const;
  // The file at `path` is a copy left out or a file skipped: the run writes it nowhere.
  bool LeftAsItIs(const std::string& path) const;
  // The number of the event read from `path` when the run reached it and left it out
  // (written under no number), else -1. A copy left out holds a recording another file of
  // the run holds, a shot written into the velocity folder one that folder now holds: not
  // counted.
  int LeftOut(const std::string& path) const;
  // The recording read from `path` was written as a shot of the velocity measurement.
  void WrittenAsShot(const std::string& path);
  // The number of the listed event that `path` holds when the run has not taken it up yet
  // (written over, it would be lost uncorrected), -1 otherwise.
  int NotTakenUp(const std::string& path) const;
  // The event read from `path` was taken up and written as number `n` (-1: left out).
  // `changed` false: the file holds what number n is to hold already, and was not written.
  void Took(const std::string& path, int n, bool changed = true);

  // What the run's end says: the files of its input that the written set (`wave`'s, as the
  // run set it) still holds under their old numbers, with what each holds, and, with a
  // catalogue given, the records of those numbers it left as they were.
  struct Left {
    // Nothing is left to name: the account is the stopped run's own, if any.
    bool none = false;
    std::vector<int> changed;       // the numbers written with a change, sorted
    std::vector<std::size_t> files;  // the inputs left, in the run's order
    int twice = 0, copies = 0, leftOut = 0, notReached = 0;
    std::vector<int> records;  // the numbers left whose records are not blank
    // The records of files that hold an event now also written under another number,
    // which still describe that recording as the record of its new number does (the
    // record, and the record of the new number).
    std::vector<int> doubled, doubledAs;
  };
  // `twinsAsked`: the records describing one recording twice are looked for (a catalogue
  // given); with `twins` given as well, those are the ones named, whatever files were left.
  // `stopped`: a run stopped part-way names in its own account the files from the one it
  // stopped at on.
  Left LeftAtEnd(const CAEWave& wave, CAEHypo* catalogue, bool twinsAsked,
                 const std::vector<std::pair<int, int>>* twins, bool stopped) const;

 private:
  EventFiles inputs_;
  std::map<std::string, std::size_t> index_;
  std::vector<int> writtenAs_;
  std::vector<char> reached_;
  std::vector<char> copy_;       // copies of another file's recording, left out as asked
  std::vector<char> shot_;       // recordings written into the velocity folder as shots
  std::vector<char> unchanged_;  // taken up under their own numbers, holding what they were to
  std::vector<char> skipped_;    // files that could not be read, left as they are as asked
  std::vector<RJ_Recording> recs_;
  std::set<int> kept_;  // numbers whose files the run leaves as they are
};

// A renumbering moves records with their events when the catalogue is numbered as the
// experiment's own set and the run renumbers within that set: the set `wave` reads (before
// the run gives it the set it writes) and the set written (`set` in `folder`).
bool RenumberingMovesRecords(CTremviaDoc& doc, const CAEWave& wave, const std::string& set,
                             const std::string& folder);

// The renumbering of the run's listed events one after another from `first` into the set
// `wave` writes (named `set`): which number each is written as and in which order (the
// copies left out and the files skipped kept under their own numbers, their records where
// they are), the records that move with their events when `movesRecords` (and the numbers
// they move to), and each file's step. What it reads is read before anything is written;
// nothing is asked.
struct Renumbering {
  Plan plan;
  std::vector<std::pair<int, int>> moves;  // (old number, new number)
  std::set<int> movedTo;
  std::vector<FileStep> steps;
};
Renumbering PlanRenumbering(CAEHypo& hypo, NumberingRun& run, const CAEWave& wave, int first,
                            const std::string& set, bool movesRecords);

// What is done with a file of the run that cannot be read: left out of the run, tried
// again, or the run ended with nothing written.
enum class Unreadable { Skip, TryAgain, End };

// Before a renumbering is planned: each listed file whose recording could not be read (in
// the set's order) is handed to `unreadable` with its event number, as often as the answer
// is to try again, the file being read anew each time. A file skipped is left out of the
// run as it is (NumberingRun::Skip). False when the answer is to end the run: nothing is
// then to be written.
bool SkipUnreadable(NumberingRun& numbering,
                    const std::function<Unreadable(int event)>& unreadable);

// What a renumbering added to its run: the files it writes, (input, number) in the run's
// order, and the records it moves, (old number, new number); `ended` when the run was
// ended at a file that could not be read, and nothing is to be written; `planAgain` when a
// file could not be read here and was skipped: the plan gave its number to another event
// and moved its record, so the run is dropped (nothing is to be written from it) and the
// renumbering planned again around the skipped file.
struct AddedToRun {
  bool ended = false;
  bool planAgain = false;
  std::vector<std::pair<std::size_t, int>> writes;
  std::vector<std::pair<int, int>> movedRecords;
};
// Adds the files and records of `planned` to `run`, in the plan's order: a file that holds
// its number already is taken up by `numbering` as unchanged and not written; a file that
// cannot be read (by the recording read before, or by the run) is handed to `unreadable`
// with its event number, as often as the answer is to try again; one skipped is left out
// (NumberingRun::Skip), the other files are still tried, and the run is to be planned
// again. Then the moving records, read from the catalogue `hypo`. Nothing is written.
AddedToRun AddToRun(CEventFileRun& run, const Renumbering& planned, NumberingRun& numbering,
                    CAEHypo& hypo, const std::function<Unreadable(int event)>& unreadable);

}  // namespace numbered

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
#include <string>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/document/RunJournal.h"

class CAEHypo;
class CAEWave;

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

}  // namespace numbered

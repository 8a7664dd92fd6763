// The reading and planning of the runs that rewrite a folder of SEG-2 files into another
// (or the same) folder, each file changed in memory on the way (traces dropped, the start
// shifted): which files are written, which do not read and stay, what each becomes, and
// which names stand at the target already. No question is asked and no text is said here:
// the command that starts the run says and asks, from what these give.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CEventFileRun;
class CTremviaDoc;
class KZ_WaveDataSeg2;

namespace seg2runs {

// What a file read is changed into in memory; why it can not be, or "".
using Change = std::function<std::string(KZ_WaveDataSeg2&)>;

// The SEG-2 files of a folder, by name.
std::vector<std::string> Seg2Names(const std::string& folder);
// The event number a file's name starts with ("000012.sg2" gives 12); -1 when none.
int WholeNumberOf(const std::string& name);

// The files of `from` and what stands in `to` under their names.
struct FolderPlan {
  std::vector<std::string> names;     // read and changed: each is written into `to`
  std::vector<std::string> unread;    // do not read: left as they are
  std::vector<std::string> replaced;  // of `names`, those that exist in `to` already
  bool inPlace = false;               // one of those is the very file being read
  // A file the change refuses, and why: the run writes nothing. The files after it are
  // not read.
  std::string refused, why;
};
// Every SEG-2 file of `from` (folder paths end in their separator) read and changed by
// `change`, with what stands at its name in `to`.
FolderPlan PlanFolder(const std::string& from, const std::string& to, const Change& change);

// Where the run keeps its note: beside the experiment's parameter file, or, without one,
// in the folder read.
std::string JournalOf(const CTremviaDoc& doc, const std::string& from);

// Plans each file of `plan` into `run`, to be made from its file in `from` by `change` and
// written under its name into `to`. The name of the file that could not be read again, or
// "" when every one is planned.
std::string PlanRun(CEventFileRun& run, const FolderPlan& plan, const std::string& from,
                    const std::string& to, const Change& change);

// The event in hand is read from one of the files the plan writes into `to`.
bool WritesEventInHand(const CTremviaDoc& doc, const FolderPlan& plan, const std::string& to);

}  // namespace seg2runs

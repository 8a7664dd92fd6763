// The reading, planning and checking of the runs that shift event times: the Wave page's
// fixed shift of the event files from the event in hand on (each with the record that
// describes its recording), and the AE time correction of every record of the catalogue
// (each with the numbered event file that moves with it). They find what moves, by how
// much, what stays (locked records) and what stops the run before it changes anything; no
// question is asked and no text is said here: the command that starts the run says and asks,
// from what these give, and shows the account.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/document/RunJournal.h"

class CAEWave;
class CEventFileRun;
class CTremviaDoc;

namespace timeshift {

// The experiment's parameter file, as the catalogue or else the document names it.
std::string ParameterFile(const CTremviaDoc& doc);
// The journal of a run over the experiment: beside its parameter file, named by its set.
std::string JournalBeside(const std::string& par);

// --- The Wave page's time shift --------------------------------------------------------

// Where the shift of the files listed from the event in hand on stops before it changes
// anything.
struct FollowingStop {
  enum Kind {
    kNone,
    kFile,    // `path` does not read as an event file, or its start shifted leaves its fields
    kLocked,  // record `number`, which describes `path`'s recording, is locked
    kRecord,  // record `number`'s time shifted leaves its seconds field
  } kind = kNone;
  int number = -1;
  std::string path;
};

// Plans, into `run`, each listed event file (number, path) started `shift` microseconds
// later, and the record that describes the recording each file holds (its own number's,
// found by the document as the file that moves with it) moved with it. The catalogue's
// current record number is left as it was.
FollowingStop PlanFollowing(CTremviaDoc& doc, const std::vector<std::pair<int, std::string>>& listed,
                            long long shift, CEventFileRun& run);

// --- The AE time correction of the catalogue --------------------------------------------

// Why an AE time correction changes nothing; the facts each refusal names.
enum class Refusal {
  kNone,
  kNotFinite,             // the shift typed is no number
  kNoteStands,            // `path`: the note of a run over the set stands
  kReadOnly,              // the catalogue is open for reading only: `why`
  kCatalogueChanged,      // `why`: the catalogue has changed since it was opened
  kCatalogueNotWritable,  // the catalogue `path` takes no writes now: `why`
  kRecordLeavesFields,    // record `record`'s time `time` shifted leaves its seconds field
  kFileLeavesFields,      // record `record`'s event file `path` shifted leaves its fields
  kFileNotWritable,       // record `record`'s event file `path` can not be replaced: `why`
  kFolderNotWritable,     // ... its folder `folder` takes no writes: `why`
  kStartsStay,            // a fraction moved in `unmoved` records whose files keep their start
  kNoteFolderNotWritable  // the folder `folder` that keeps the run's note takes no writes: `why`
};

// What an AE time correction is to do, found before it changes anything: the shift in
// whole microseconds (so that no microsecond is lost to rounding), the records it re-times
// and the event files that move with them; or why it changes nothing.
struct Plan {
  long long shift = 0;
  std::vector<int> records;  // records whose time moves (each holds an event, none locked)
  std::vector<int> locked;   // records that hold an event and stay, locked
  std::vector<std::pair<int, std::string>> files;  // record, its event file moving with it
  // The recording each of `files` held when planned: the run moves those, and a file
  // another program replaced since (while the run's question was up) fails its check.
  std::vector<RJ_Recording> recordings;
  Refusal refusal = Refusal::kNone;
  int record = -1;  // the record a refusal names
  AEHRecord time{};  // that record as it stood
  std::string path, folder, why;
  std::vector<int> unmoved;  // records whose event file keeps its start (the first: `path`)
  // Records the shift would start where a record that stays (locked) starts, each with that
  // record: moved, the two would describe one recording. Done only where the question that
  // names them was answered Yes.
  std::vector<std::pair<int, int>> twoRecords;  // (moved record, locked record)
};

// Plans shifting every record of the catalogue by `dt` seconds, with the numbered event
// files that move with them: every record's and file's new time must fit its fields, and
// the catalogue, the files and the folder of the run's note must take writes. The
// catalogue's current record is left as it was.
Plan PlanCatalogue(CTremviaDoc& doc, double dt);

// Plans `plan` into `run`: each moving event file read again and started later, each
// record re-timed. The record whose file could not be read again or shifted; -1 when
// planned (`*path` then names that file).
int PlanCatalogueRun(CTremviaDoc& doc, const Plan& plan, CEventFileRun& run, std::string* path);

// The event in hand, read from one of the files `files` moved, takes the start the file now
// holds (header and identity), so that it goes on naming the recording its file holds.
void TakeUpMovedStart(CAEWave& wave, const std::vector<std::pair<int, std::string>>& files);

}  // namespace timeshift

// The reading, planning and checking of the time-mark correction: the start each file of the
// set is given (the recorder's time mark carried on over a reset), what each file's header
// then holds, where each event is written and what stands there already, and what each
// catalogue record is to hold (the event's own record moved with it and re-timed, or the
// result processed from its file), and the walk through the set that plans the whole run
// from these. No question is worded here: the walk puts each to the command that starts the
// run, which asks it, and shows the account the walk gives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_numbering.h"
#include "aecore/waveform/AEWave.h"

class CAEHypo;
class CAEWave;
class CEventFileRun;
class CTremviaDoc;
struct AEWHeader;
struct AEWIdentity;
struct EFR_Journal;

namespace timemark {

// The header's calendar time through the C library's local-time conversion.
std::time_t HeaderTime(const AEWHeader& h);

// The record's calendar as a date, its year the one nearest `headerYear` with the low 8
// bits the record keeps.
std::string RecordDate(const AEHRecord& r, int headerYear);
// The calendar a record was stored with, as a file's header gave it: none for a blank
// record or the placeholder of records made elsewhere.
bool HasRecordingDate(const AEHRecord& r);
// Two records of one recording: the same calendar bytes and start time.
bool SameRecording(const AEHRecord& a, const AEHRecord& b);
// Record `r` was stored from the recording the file read as `id` holds (its calendar and
// microseconds: the catalogue's seconds count is moved on purpose).
bool RecordOfRecording(const AEHRecord& r, const AEWIdentity& id);
// The values another event's record holds that no processing computes (template-match
// values, the peak's level, the EM, template and detected marks): none of them describes
// the event that takes its number.
void DropOtherEventsMarks(AEHRecord* r);

// The recorder's time mark, carried on through the set: each file's start is its own
// seconds count moved by the offset that keeps the starts from going back; where a count
// goes back (the time mark was reset) the start follows the header's calendar from the
// file before, and the offset moves with it.
class Clock {
 public:
  // The corrected start of the next file, whose header counts `own` seconds at calendar
  // time `t`.
  long long Next(long long own, std::time_t t);
  // The corrected start of the file whose header is `h`.
  long long Next(const AEWHeader& h);
  // A time mark was reset since the last call (told once).
  bool TakeReset() {
    const bool r = reset_;
    reset_ = false;
    return r;
  }
  // A start a header's seconds field holds.
  static bool Fits(long long s) { return s >= INT32_MIN && s <= INT32_MAX; }

 private:
  long long offset_ = 0, previous_ = 0;
  std::time_t previousTime_ = 0;
  bool reset_ = false;
};

// A file's header changes only where the recording is named (set, number and start): a
// catalogue of 12 sensors would have the header say 12 channels, which only a file of 12
// channels holds.
inline bool ChannelsAgree(int sensors, int channels) { return sensors != 12 || channels == 12; }

// What the file read as `before` holds once corrected: the set `set` from the start `sec`.
RJ_Recording Corrected(const RJ_Recording& before, const std::string& set, long long sec);
// The file the `v`th pulse shot of the set `name` in `folder` is written as.
std::string ShotPath(const std::string& folder, const std::string& name, int v);
// The file `from` holds what it is to hold as `out` already: no file is written.
bool HoldsItAlready(const std::string& out, const std::string& from, const RJ_Recording& before,
                    const RJ_Recording& after);
// The file `out` names the recording `after` already (set, number, start and calendar):
// the segment of a long recording a run wrote as `out` before.
bool SegmentWrittenAlready(const std::string& out, const RJ_Recording& after);

// What stands at the file an event is to be written as, `out`, as the event in hand, read
// from `path` as listed event `at`, finds it. `inputOf` places each listed file.
struct Target {
  // `out` is the file of the listed event `listedAt`.
  bool listed = false;
  std::size_t listedAt = 0;
  // That event comes after the one in hand: the run has not taken it up yet.
  bool notTakenUp = false;
  // `out` is no listed file of the run and exists: another set's recordings, or events
  // past the run's end.
  bool foreign = false;
  // `out` is another file than the one read.
  bool elsewhere = false;
};
Target TargetOf(const std::string& out, std::size_t at, const std::string& path,
                const std::map<std::string, std::size_t>& inputOf);

// What the record of an event written as number `n` is planned from.
struct Slot {
  int from = -1, n = -1;
  bool hasOwn = false;      // the event's own record (as before the run) describes it
  AEHRecord ownRecord{};    // that record
  bool existsAtN = false;   // a record at n, as the run plans it so far
  AEHRecord atN{};          // that record
  bool nMovedAway = false;  // the record before the run at n moves elsewhere by the plan
  bool nLocked = false, ownLocked = false, locked = false;
  // What the event is processed into: its own record re-timed, another's without its
  // marks, or a fresh one; its index n.
  AEHRecord base{};
  bool moves = false;  // its own record moves to another number
  // The record at n is written (a locked record moves whole, or is left).
  bool writes = false;
  // The base is what the catalogue stored for this very event (its own record, or the
  // record its own number held before the run): a result the run's processing replaces
  // only when the user lets it.
  bool stored = false;
  // A record of another recording than the one read as `id` stands at n and would be
  // replaced: asked.
  bool Over(const AEWIdentity& id) const;
};

// What a planned record replaces of the result stored for its event: its location stored
// by hand, its noise mark, flags set on it (a template or detection mark, a class byte
// written whole), its picks, Mw and Fc or mechanism stored by hand. What the program
// computed before is replaced by what it computes now, unasked.
enum Replaces : unsigned {
  kReplacesLocation = 1,
  kReplacesNoiseMark = 2,
  kReplacesFlags = 4,
  kReplacesPicks = 8,
  kReplacesSource = 16,
  kReplacesMechanism = 32,
};
struct Replacement {
  int n = -1;
  unsigned what = 0;  // Replaces bits
};

// The records of a time-mark correction as it plans them: what each number is to hold, and
// the numbers whose records (as before the run) move with their events.
class RecordPlan : public CTremviaDoc::RunRecords {
 public:
  explicit RecordPlan(CAEHypo& hypo) : hypo_(hypo) {}
  // The record at `m` as the run plans it so far (the catalogue's where it plans none).
  bool At(int m, AEHRecord* r) const override;
  // The record at `m` as it stood before the run.
  bool Before(int m, AEHRecord* r) const;
  // The slot of the event read as `id` (listed as number `from`, whose file `holdsFrom`
  // holds it) to be written as `n`, started at `sec` s and `usec` us on the files' clock.
  Slot SlotFor(int from, bool holdsFrom, const AEWIdentity& id, int n, long long sec,
               std::int32_t usec) const;
  // Plans the slot's record: a locked one moved whole, else `merged` (the base with what
  // processing gave merged in), keeping the own record's place on the time axis.
  void Place(const Slot& slot, const AEHRecord& merged);
  // The same with what processing gave (`result`) merged into the slot's base as the
  // document merges a processed event.
  void PlaceResult(const CTremviaDoc& doc, const Slot& slot, const AEHRecord& result);
  const std::map<int, AEHRecord>& Planned() const { return planned_; }
  std::set<int> Numbers() const override;
  // The planned records that would replace a result stored for their event with another,
  // in number order, each with what it replaces (CTremviaDoc::HandWorkReplaced decides what
  // of it was stored by hand). Only what the stored record held counts: one that gains a
  // location, picks or a source estimate where it held none takes the processing unasked.
  std::vector<Replacement> Replacing() const;
  // The planned records whose bytes differ from what the catalogue holds at their number
  // (or that lie past its end), in number order.
  std::vector<int> Changing() const;
  // The records `numbers` keep the result stored for their events: moved and re-timed
  // with them where the run does that, and nothing else changed.
  void Keep(const std::vector<int>& numbers);
  // The results stored for the events the plan processes anew, as the plan keeps them
  // (moved and re-timed with their events), by the number each event is written as.
  std::map<int, AEHRecord> StoredResults() const;
  // Record `m` is to hold `r`, as the document's gate admitted it.
  void Admit(int m, const AEHRecord& r);

 private:
  CAEHypo& hypo_;
  std::map<int, AEHRecord> planned_;
  std::map<int, AEHRecord> stored_;  // by number: the stored result, as kept
  std::set<int> movedAway_;
};

// What became of the results stored for the events the run processes anew (see
// AdmitRecords), by number: kept by the run's No, kept by the gate as marked as noise, or
// kept by another of the gate's rules (which said why).
struct Admission {
  std::vector<int> keptAsAnswered, keptAsNoise, keptByGate;
};
// The planned records of the events processed anew over results stored for them, once the
// run's one question naming those it would replace (`replacing`) is answered `answer`
// (IDYES replaces them; anything else keeps them): each goes through the document's gate,
// which decides it from the stored result the plan moves with its event as it decides a
// store, the run's answer held in the batch for every record and never asked again. The
// noise mark is the gate's: kept unless the answer lets the processing over it. No keeps
// the other results the question named as stored, moved and re-timed with their events.
// A record the gate keeps is the stored result, moved with its event.
Admission AdmitRecords(CTremviaDoc& doc, RecordPlan& records,
                       const std::vector<Replacement>& replacing, int answer);

// The records the plan writes with other bytes than the catalogue holds (or past its end),
// in number order.
std::vector<int> RecordsChanged(const EFR_Journal& plan);
// The plan changes a file or a record: a run of records written as they stand alone
// writes nothing.
bool ChangesAnything(const EFR_Journal& plan);

// What the correction does with the file in hand, by what it holds: a pulse shot is
// written into the velocity folder; a file of the velocity measurement that holds no shot
// is never written as an AE event; a file that fails the waveform check (`checkWave`, 0
// for none) is left out; a file shorter than its header says is left as it is, and its
// number with it; any other file is an event, written.
enum class FileKind { PulseShot, VelocityFile, FailsCheck, Short, Event };
FileKind KindOf(const CAEWave& wave, int checkWave);

// The file at `path` as its own header names its recording before the run (`read` false
// when it cannot be read), and what it is to hold corrected: the set `set` from the start
// `sec`.
struct FileRead {
  bool read = false;
  RJ_Recording before, after;
};
FileRead ReadForCorrection(const std::string& path, const std::string& set, long long sec);
// The same for the segment of a long recording in hand, which is no file of its own: its
// identity is the recording's file, the segment's number and its own start, `ownSec`
// seconds (the header's before the correction) and the header's microseconds.
FileRead SegmentForCorrection(const CAEWave& wave, std::int32_t ownSec, const std::string& set,
                              long long sec);
// The new contents of a numbered event file made from segment `segment` of the long
// recording, read anew, as the plan read it (`before`): the header naming `after`'s set,
// the number `n` and the corrected start.
std::string WriteSegment(const std::string& source, int segment, const RJ_Recording& before,
                         const RJ_Recording& after, int n, const std::string& into);

// The event in hand taken up as number `n`, started at `sec` s on the files' clock: the
// slot of its record as the plan stands so far, and `hypo`'s current record made from the
// slot's base and (unless the record is locked, which is neither processed nor written)
// processed from the event. `takes`: the event is written (a locked record, no waveform
// check (`checkWave` 0), or at least `mc` arrivals).
struct TakenUp {
  Slot slot;
  bool takes = false;
};
TakenUp TakeUp(const RecordPlan& records, CAEWave& wave, CAEHypo& hypo, int n, long long sec,
               int checkWave, int mc);

// Where the event in hand (listed at `at`) is written as number `n` of the set `wave`
// names, and what stands there; `leftOut` the number of an event the run reached and left
// out whose file that is, when it is another file than the one read (-1 otherwise).
struct Destination {
  std::string out;
  Target target;
  int leftOut = -1;
};
Destination DestinationOf(const numbered::NumberingRun& numbering, const CAEWave& wave, int n,
                          std::size_t at, const std::map<std::string, std::size_t>& inputOf);

// What the walk through the set puts to the command that runs it, in the order it meets
// each: the questions (their answers decide the plan) and what the command shows on the way.
class Questions {
 public:
  virtual ~Questions() = default;
  // The event file of event `number` cannot be loaded: skip it, try it again, or cancel
  // (the command, which then writes nothing; a long recording's end ends the walk unasked).
  enum class Unloadable { Skip, Retry, Cancel };
  virtual Unloadable CannotLoad(int number) = 0;
  // The event in hand, taken for a pulse shot, would be written as `shot`, which holds an
  // earlier shot: true replaces it; false writes the event nowhere.
  virtual bool ReplaceShot(const CAEWave& wave, const std::string& shot) = 0;
  // The event in hand would be written as number `n` over `out`, the file of event `lost`
  // that the walk left out: true writes over such files from here on; false ends the walk.
  virtual bool WriteOverLeftOut(const CAEWave& wave, int n, const std::string& out,
                                int lost) = 0;
  // The event in hand would be written as number `n` over `out`, which is no event of the
  // run: true replaces it and any further such file; false ends the walk.
  virtual bool ReplaceForeign(const CAEWave& wave, int n, const std::string& out) = 0;
  // Record `from` moves with its event to number `n`, over `atN`, a record of another
  // recording: true replaces it. The first answer holds for every such record of the run.
  // (The result of an event without a record of its own is admitted by the document's
  // gate, which asks its own questions about the record it would replace.)
  virtual bool MoveRecordOver(int from, int n, const AEHRecord& atN) = 0;
  // The walk ends here: `event` would be written as number `n` over the file of event
  // `other`, which it has not taken up yet.
  virtual void StopsOverEventNotTakenUp(int event, int n, int other) = 0;
  // The event in hand is to be shown as the walk leaves it.
  virtual void ShowEventInHand() = 0;
  // A pulse shot taken, or a time mark found reset.
  virtual void Beep() = 0;
  // The event in hand was taken up; the next one is to be written as `next`.
  virtual void Took(int event, int next) = 0;
};

// What the dialog of the run gives the walk: the set written (`identifier` in `folder`),
// the first AE and VEL numbers, the arrivals an event needs (`mc`) and the waveform check
// (0 for none).
struct Settings {
  std::string identifier, folder;
  int startAE = 0, startVEL = 0;
  int mc = 0;
  int checkWave = 0;
};

// What the walk did and met: the refusal that leaves the whole run unwritten, if any, and
// for the run's account what it planned, kept and left.
struct Account {
  enum class Refusal {
    None,
    StartLeavesSeconds,  // `refusedFile`'s corrected start `refusedStart` fits no header
    ChannelsDiffer,      // `refusedFile` holds `refusedChannels`, not the catalogue's 12
    NotReadAgain,        // `refusedFile` could not be read again
    // `refusedFile` no longer holds the recording the run read from it when it listed the
    // set (another program replaced it since): the plan rests on what was read.
    ReplacedSince,
    // The user kept a record of another recording that an event's own record was to move
    // over: the files moved without their records would leave every record after it
    // describing the recording of another number, so nothing is written.
    RecordMoveDeclined,
    // The user cancelled the command at a listed file that could not be loaded.
    Cancelled,
    // The user's No kept record `recordsKept.back()` against the event of `refusedFile`
    // (a segment of a long recording, `refusedSegment`), leaving that event out, where
    // left out it would leave the run half: a long recording written without one of its
    // segments, or later events written under numbers other than those the run planned for
    // them (`refusedShift`, the event was to move to another number or file). Nothing is
    // written, as answered.
    KeptAsAnswered,
  };
  Refusal refusal = Refusal::None;
  std::string refusedFile;
  int refusedSegment = -1;  // the segment of the long recording `refusedFile`, if it is one
  long long refusedStart = 0;
  int refusedChannels = 0;
  bool refusedShift = false;  // KeptAsAnswered: later events would have shifted
  int refusedEvent = -1;      // KeptAsAnswered: the event taken up after the one left out
  std::vector<std::pair<std::string, int>> took;  // (file read, number written as)
  // Pulse shots planned into the velocity folder, the earlier shots they replace, and the
  // shot files kept as asked.
  std::vector<std::string> shotsWritten, shotsReplaced, shotsKept;
  int velocityFiles = 0;                // files of the velocity measurement holding no shot
  std::vector<std::string> shortLeft;     // files shorter than their headers say
  std::vector<std::string> otherSetLeft;  // files of another set the user kept out
  std::vector<int> writtenOverLeftOut;    // events left out whose files later events take
  // Records the gate's rules on the recording kept as they stood, the event left out: by
  // the user's answer (or the run's earlier answer), each with the other record that holds
  // the event's recording (-1 where the record at the number is of another recording, or
  // the file lacks samples).
  std::vector<std::pair<int, int>> recordsKept;
  // The file each of recordsKept was read from: left out of the run, as it is.
  std::vector<std::string> recordsKeptFiles;
  // The files the run leaves out on an answer, each with the recording the run read from
  // it: the plan rests on their holding it still when the run writes.
  std::vector<std::pair<std::string, RJ_Recording>> leftOutAsRead;
  // Records the user's Yes lets the run write as second records of one recording, each with
  // the record that holds it already.
  std::vector<std::pair<int, int>> secondRecords;
  int lockedRecords = 0;
};

// The walk of a time-mark correction from the event in hand of `doc` through the files
// `numbering` lists, each on the carried clock: every file is planned into `run` and every
// record into `records`, with every question asked on the way; nothing is written. `doc`'s
// waveform is given the set written, and ends on the last file the walk reached.
Account Walk(CTremviaDoc& doc, numbered::NumberingRun& numbering, CEventFileRun& run,
             RecordPlan& records, const Settings& settings, Questions& questions);

// The first file the run left out on an answer that no longer holds the recording the run
// read from it (another program replaced, emptied or removed it while a question was up),
// read afresh from the disk; empty when every one holds it still. Checked before the first
// write: a run resting on a file that changed under it writes nothing.
std::string LeftOutReplacedSince(const Account& account);

// The event in hand as the walk found it, for a run that ends writing nothing. The walk
// processed the events it went through, the first one too: the event in hand is read
// again, whether or not the walk left it. A file of its own is read from that file; a
// segment of a long recording, which has none, is opened as the set opens it. Another
// recording put in the start file meanwhile takes its own record, not the start's. A start
// file another program emptied meanwhile cannot be read: the event in hand is put back as
// it was when the walk never left it, else the event the walk stopped at is read again from
// its own file and stays in hand under its own name, number and record.
class StartOfWalk {
 public:
  explicit StartOfWalk(CTremviaDoc& doc);
  // Puts the event in hand back; the number the event in hand is to be known by.
  int PutBack();

 private:
  CTremviaDoc& doc_;
  std::string path_;
  int event_, currentAE_;
  bool segment_;
  AEHRecord record_;
  // What the walk's processing changes in the event in hand, and a failed reading clears.
  AEWIdentity identity_;
  AEWFileLayout layout_;
  std::vector<float> picks_, amp_, sn_, rise_;
  std::vector<std::int16_t> polarity_;
};

}  // namespace timemark

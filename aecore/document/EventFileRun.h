// A run over event files as one whole. It reads every file and record it will touch and
// plans every change before the first one: which file becomes which (the source's bytes
// with the header's identity, its set, number and start, made what the plan says, or new
// contents made from the source and kept beside the journal before any file changes), and
// what each record will hold. It checks the plan against what the files and records hold,
// writes its journal (naming the copy of the program that owns it, with every record's
// old and new bytes), and only then applies the plan through the one writer, files first,
// then records. A failure on the way puts everything back. A journal whose owner is gone
// is a run cut short: the next opening offers, in one question, to finish it or to put
// everything back, and either answer leaves every file and record as the finished run
// would, or as before it. A journal whose owner still runs is no business of another copy.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/document/RunJournal.h"

class CAEWave;
class CTremviaDoc;

// One file of the run: `target` gets `source`'s bytes with the header's set, number and
// start made `after`. One file for a run that rewrites in place.
struct EFR_File {
  std::string source, target;
  RJ_Recording before, after;  // what the source holds, what the target is to hold
  // Where the run keeps the old bytes of a target that is none of its sources (a file of
  // the set the user let it replace), for a put back; empty for none.
  std::string kept;
  // A file whose contents the run rewrites (its samples, its channels, its layout) rather
  // than only its header's identity: `staged` holds the new bytes from before the first
  // file is touched, `kept` the target's old bytes when it had any. What each file held and
  // is to hold is told by its length and a hash ("" for no file): `fromSum` the source as
  // planned, `wasSum` the target before the run, `toSum` the new bytes. `number` is the
  // event the target then holds, for the account. Empty `staged` for an identity step.
  std::string staged, fromSum, wasSum, toSum;
  int number = -1;
  // A content step made from segment `segment` of the long recording `source` (-1 for a
  // step made from a file): that segment, started where `before` says when the run read it,
  // is what `fromSum` tells.
  int segment = -1;
};

// One record of the run: what record `number` holds before (nothing when the catalogue
// ends before it) and what it is to hold.
struct EFR_Record {
  int number = -1;
  bool existed = false;
  AEHRecord before{}, after{};
};

// The run's journal, as written and read back.
struct EFR_Journal {
  std::string command;  // the run's name as its boxes give it ("The AE time correction")
  std::string verb;     // what it does to a file ("shifted", "renumbered")
  std::string owner;    // the copy of the program that owns the run (plat::WriterOwner)
  std::string at;       // where the note was written ("" in a note that does not say)
  std::string catalogue;  // the catalogue the records are written into ("" when none)
  int sensors = 0;        // the catalogue's sensors (a record's length)
  // The catalogue's records before the run (-1 in a note that does not say): a put back
  // cuts away what the run added past its end, blank records before its own included.
  int length = -1;
  // The folders the run writes into that were not there when it was planned, parents
  // first: made before its first file, and taken away again (when empty) by a put back.
  std::vector<std::string> folders;
  std::vector<EFR_File> files;
  std::vector<EFR_Record> records;
};

// The magic of a run's journal; a note of the older kind (RunJournal.h) has another.
bool EFR_IsJournal(const std::string& path);
bool EFR_WriteJournal(const std::string& path, const EFR_Journal& j, std::string* reason);
// False with *damage saying where and why when the file is no journal the program wrote
// whole: every number is checked against what it can be.
bool EFR_ReadJournal(const std::string& path, EFR_Journal* j, std::string* damage);
// The start `r` moved by `shift` microseconds: seconds, microseconds and every calendar
// field together (one start carried across second, minute, hour, day, month and year);
// false when the seconds would leave their int32 field.
bool EFR_ShiftStart(const RJ_Recording& r, long long shift, RJ_Recording* out);
// The same for a record's start (its seconds count, microseconds and calendar bytes).
bool EFR_ShiftRecordStart(const AEHRecord& r, long long shift, AEHRecord* out);

// The end of a run's account of the files it read and left under their old numbers:
// their records left as they were, and that the files were not removed (each sentence with
// its leading space; "" for none). `standing` of the files hold events the run left out or
// did not reach: those stand under their own numbers, as they were.
std::string EFR_LeftRecordsText(std::size_t files, const std::vector<int>& records,
                                std::size_t standing = 0);
// The question whether to blank records `doubled`, each describing the recording that the
// record of the same place in `as` describes.
std::string EFR_TwinsQuestion(const std::vector<int>& doubled, const std::vector<int>& as);
// The journal of a run that writes the experiment's catalogue alone (reading detections
// back, auto-loading's stores): beside the parameter file `par`, named by its set, as the
// AE time correction's, so that no such run starts while another's note stands.
std::string EFR_CatalogueJournal(const std::string& par);

class CEventFileRun {
 public:
  // `journal`: where the run keeps its journal (RJ_PathFor of the set it writes).
  CEventFileRun(CTremviaDoc& doc, std::string command, std::string verb, std::string journal);
  // A run applied whole that leaves a recording in two files or records keeps its journal
  // until here, after its command has asked about them.
  ~CEventFileRun();
  CEventFileRun(const CEventFileRun&) = delete;
  CEventFileRun& operator=(const CEventFileRun&) = delete;

  // Plans `target` to become `source` with its header's identity made `after`. `read`: the
  // recording the plan read from the source, the one the run is to move. Another program
  // may have replaced the file since: the run then finds the source no longer holding what
  // it read, and refuses whole before its first write. False when the source is no readable
  // event file now.
  bool AddFile(const std::string& source, const std::string& target, const RJ_Recording& read,
               const RJ_Recording& after);
  // Makes the new contents of a file from what `source` holds, into the file `into` through
  // the one writer: empty when done, else why not.
  using Make = std::function<std::string(const std::string& source, const std::string& into)>;
  // Plans `target` to get new contents, made by `make` from `source` when the run is applied
  // (each file's in turn, before the first file is changed: the run holds one file's bytes
  // at a time, whatever the number of files). `number`: the event the target then holds.
  // What the source and the target hold is read now. False when the source cannot be read.
  bool AddContent(const std::string& source, const std::string& target, int number, Make make);
  // The same for segment `segment` of the long recording `source`, which the plan read as
  // started at `read`'s seconds and microseconds: what the segment holds is read now, and
  // `make` makes the new contents from the recording when the run is applied. False when
  // the segment cannot be read.
  bool AddSegment(const std::string& source, int segment, const RJ_Recording& read,
                  const std::string& target, int number, Make make);
  // Plans record `number` to hold `after`; what it holds is read now.
  void AddRecord(int number, const AEHRecord& after);
  // Takes out of the plan the records written by another hand since they were read (they
  // hold neither what was read nor what the run is to write), and gives their numbers.
  std::vector<int> DropChangedRecords();
  const EFR_Journal& Plan() const { return j_; }
  // Why the plan cannot be applied as it stands (a journal of an earlier run standing, a
  // file that no longer holds what was planned, a file or folder that takes no writes, too
  // little room, a catalogue that takes no records); empty when it can.
  std::string Check() const;
  // Writes the journal, then the files and the records. True when the whole plan is in
  // place (the journal then goes, or with the run where it leaves a recording twice); false
  // with *said saying what happened and what is on disk (a failure puts everything back).
  bool Apply(std::string* said);

  // At an opening: the run whose journal is `path` said and, once the user has chosen, finished
  // or put back. A journal whose owner still runs is left alone (said where its owner is
  // named in the older form, by its pid alone); a damaged one, or one whose numbers no run
  // over this catalogue and set can have written, is said, kept and named. A run that
  // cannot be finished (a record another hand wrote since) is offered only to be put back.
  // True when files or records may have changed (the run finished or put back, whole or
  // in part): what was read from them before is to be read again.
  static bool Resume(CTremviaDoc& doc, const std::string& path);

 private:
  CTremviaDoc& doc_;
  std::string path_;
  EFR_Journal j_;
  bool asking_ = false;  // applied whole, its journal standing until the question is asked
  std::vector<std::string> absent_;  // folders of the targets not there when planned
  void NoteFolders(const std::string& target);
  std::map<std::size_t, Make> makes_;  // by file step, for the content steps
};

// Segment `segment` of the long recording `path` read anew, as a run reads what it takes
// from it (nothing said on the way); null, with *why, when it cannot be read.
std::unique_ptr<CAEWave> EFR_ReadSegment(const std::string& path, int segment, std::string* why);

// What an opening says of the note `path` of the run `command` whose owner, written in the
// older form "<pid>@<host>", cannot be told gone because a process runs under its pid now:
// that the note waits for that process, naming both. "" for any other owner.
std::string EFR_OlderOwnerText(const std::string& path, const std::string& command,
                               const std::string& owner);

// FOR TESTS ONLY: the process ends (as a kill would) right after the run's n-th step is
// done (file steps counted as committed to the writer, then record steps); 0 disarms.
void EFR_ExitAfterStep(long n);
// FOR TESTS ONLY: `f` is called right after the run's n-th step (counted as above), as
// another program's write at that moment would come; 0 disarms.
void EFR_CallAfterStep(long n, std::function<void()> f);

// The one document of the program: it owns every data object (catalogue engine, peak
// lists, stress series, current waveform event, event list, data sheets, side buffers),
// opens files by their extension, steps from event to event and processes the current
// event. It reaches its views only through the host's UpdateAllViews with hint bits.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include <deque>
#include <map>

#include "aecore/catalogue/AEEventEntry.h"
#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/AEPeak.h"
#include "aecore/document/AEStress.h"
#include "aecore/templates/AETemplateSet.h"
#include "aecore/waveform/AEWave.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/series/KZ_TSdata.h"
#include "platform/DocumentHost.h"
#include "platform/UiServices.h"
#include "platform/WinTypes.h"

// View update hints.
constexpr LONG HINT_TRACE = 0x2;
constexpr LONG HINT_WAVE = 0x4;
constexpr LONG HINT_TS = 0x8;
constexpr LONG HINT_SOURCE = 0x10;
constexpr LONG HINT_LOC = 0x40;
constexpr LONG HINT_GRAPH = 0x100;
constexpr LONG HINT_NOW = 0x1000;

// The parts of a catalogue record that a command computes. A store replaces these and
// keeps the rest of the record as the catalogue holds it (the peak level, the template
// values, the flags the command does not set).
enum AERecordPart : unsigned {
  AEH_PART_TIME = 0x01,       // date bytes and event time
  AEH_PART_PICKS = 0x02,      // the arrival slots
  AEH_PART_LOCATION = 0x04,   // arrival count, hypocentre, origin time, errors, velocities
  AEH_PART_SOURCE = 0x08,     // corner frequency and the two Mw
  AEH_PART_MECHANISM = 0x10,  // source components, mechanism type and angles
  AEH_PART_NOISE = 0x20,      // the noise mark (arrival count -1, or 0 when taken off)
  AEH_PART_EM = 0x40,         // the EM flag
  AEH_PART_LOCK = 0x80,       // the lock flag: the one change a locked record takes
  AEH_PART_RECORD = 0x100,    // the whole record: a rewrite of the stored record itself
  AEH_PART_FLAGS = 0x200,     // the class flags but the lock
  AEH_PART_PEAK = 0x400,      // the magnitude level of the matching peak
  // The record written blank, as a run lets go a record whose recording another record
  // describes: the result's nIndex names that other record, which the gate checks.
  AEH_PART_BLANK = 0x800,
};
// What picking, locating and the full processing of an event compute.
constexpr unsigned AEH_PARTS_PICK = AEH_PART_TIME | AEH_PART_PICKS;
constexpr unsigned AEH_PARTS_LOCATE = AEH_PART_PICKS | AEH_PART_LOCATION | AEH_PART_SOURCE;
constexpr unsigned AEH_PARTS_PROCESS = AEH_PARTS_PICK | AEH_PARTS_LOCATE | AEH_PART_MECHANISM;

struct RunJournal;
struct EFR_Record;

class CTremviaDoc : public plat::KeptFiles {
 public:
  static constexpr int kSideBuffers = 5;
  // What the pages that draw the event ("Trace", "Wave") say while none is loaded.
  static constexpr const char* kNoEventText =
      "No AE event loaded: open an event file (File > Open...)";

  explicit CTremviaDoc(plat::DocumentHost& host);
  ~CTremviaDoc() override;
  CTremviaDoc(const CTremviaDoc&) = delete;
  CTremviaDoc& operator=(const CTremviaDoc&) = delete;

  // Document/view operations.
  virtual void Serialize() {}  // the document has no file of its own
  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(const std::string& path);

  // Moves the event in hand n events on. Work on it held only in memory is asked about
  // first (MayLeaveEvent): Cancel, or a store the gate refused, stays with nothing changed.
  int StepEvent(int n);
  // Reads the record of the waveform's event into the current record and its picks into
  // the waveform; an event without a record starts from an empty one. Pages that write the
  // current record at the waveform's event index call it when another page has moved the
  // catalogue's current record on.
  // A velocity shot (its number is no AE event's) starts from an empty record of its own.
  void ReadRecordOfEvent();
  // The current record has just been located (or processed) in memory: what the location
  // in hand was made from (its used slots' sensors, times and first motions) is kept until
  // another event's record is read, and the gate holds a store of it to those arrivals.
  void NoteLocationMade();
  // The current record is that of the waveform in hand, as the pages that draw the event
  // show it: it carries the event's number, and for a velocity shot it is not AE record n as
  // the catalogue holds it (which a page going through the catalogue may have read).
  bool HoldsRecordOfEvent() const;
  // True when the waveform in hand is, by its header's calendar, another recording than the
  // one the catalogue's record of its number was stored from (a file copied from another
  // experiment under this set's name and number).
  bool HoldsOtherRecording() const;
  // Why no record is shown with the waveform in hand, as a clause to follow a line that
  // names the file (": its header names event 3 (set CUBE), so no record is shown"): its
  // header names another event, or it is another recording than the one its number's record
  // was stored from. Empty when the record of its number is its own (or it is a shot).
  std::string NoRecordReason() const;
  // Makes the current record the waveform's event's own before a page changes or writes it;
  // false when it had to be read again, which status pane 0 says (with `outcome` appended).
  bool TakeRecordOfEvent(const char* outcome);
  // Whether the numbered set `name` in `folder` (NAME.kk folders there) is the open
  // experiment's own, whose events the catalogue's records are numbered by: its parameter
  // file's name and folder.
  bool IsOwnNumberedSet(const std::string& name, const std::string& folder) const;
  int LoadSideFile(const std::string& path, int k);
  int LoadTS(const std::string& path);
  int LoadAddTS(const std::string& path, int i);
  void ClearAddTS();
  CAEPeak* GetPeak(int which) { return which == 0 ? m_pPeak[0].get() : m_pPeak[1].get(); }
  const CAEPeak* GetPeak(int which) const {
    return which == 0 ? m_pPeak[0].get() : m_pPeak[1].get();
  }

  // The files of the open experiment that no save of something else replaces: the parameter
  // file, the catalogue, the peak lists, the stress record and the series it reads, the
  // event file in hand and every event file and velocity shot of its set (one not there yet
  // included, as the name of a numbered event). A peak list may be replaced by a peak list.
  std::optional<plat::KeptFile> Kept(const std::string& path) const override;

  // Event list. The list is derived from the catalogue: a reading (BuildEventList) lists
  // records first..last with at least minArrivals arrivals, in record order, and every
  // record written afterwards (a store, a mark, a run's record) has its entry put in the
  // place that reading gives it, or taken out, by the write itself (ListAsStored).
  // The last record of a reading that goes to the catalogue's end, however long it is.
  static constexpr int kToCatalogueEnd = 0x7fffffff;
  void AddEventEntry(float x, float y, float z, float Mw, float iso, float clvd, float CC,
                     double time, std::uint16_t arrivals, std::uint32_t record, std::uint8_t flags);
  // Takes the entry of `record` out of the list; false when it was not listed.
  bool RemoveEventEntry(std::uint32_t record);
  void ClearEventList();
  int BuildEventList(int first, int last, int minArrivals, int random);
  // The list read again from the catalogue with the records and minimum arrival count of
  // its last reading (after a run that rewrote records).
  int ReadEventListAgain();
  // The entries of `records` read again from the catalogue as it is now, each put in its
  // place or taken out (what a run of a few records wrote, or another hand wrote over them
  // since it read them): the rest of the list stands, whatever the catalogue's length.
  void ListRecordsAsStored(const std::vector<int>& records);
  int LoadEventList(const std::string& path);
  int NextFlaggedEvent(std::uint8_t bits) const;
  // The entry a reading of the catalogue with the list's parameters gives record `record`
  // whose header is `r`; false when that reading lists no entry for it (a blank record, a
  // noise mark, too few arrivals, a record outside the reading's range).
  bool EntryAsRead(const AEHRecord& r, int record, AEEventEntry* entry) const;

  // Processing of the current event: 1 pick, 2 locate, 3 full processing.
  bool ProcessCurrentEvent(int mode, bool save, int p1, int p2, int p4, int p3);
  bool SaveCurrentHypo(int, int, int, bool save);
  // Auto-loading saves event after event: between these calls only the first refused save
  // is shown in a message box, the further ones are noted in status pane 0; a question that
  // concerns the whole batch (a waveform of another set) is asked once. A record the rules
  // keep as stored (a worse result, a locked record) is no refused save: it is said in the
  // pane and named by the batch's account (BatchKeptByRules), never in a box.
  void BeginSaveBatch();
  // The path of record i's event file that moves with its time (the AE time correction's
  // run moves it with the record: the experiment's numbered file holding the recording `was` describes, the
  // record not locked); empty when none moves. Reads only.
  std::string EventFileMovingWith(int i, const AEHRecord& was);
  // The path of record i's event file (as EventFileMovingWith finds it) when shifting the
  // record from `was` to `now` would take the file's start outside its int32 seconds;
  // empty when it fits or no file moves with the record. Reads only.
  std::string ShiftLeavesFields(int i, const AEHRecord& was, const AEHRecord& now);
  // Ends the batch. Where the run's Yes let records describe recordings that other records
  // hold already, one box names each such pair: the answer covered every one of them.
  void EndSaveBatch();
  // A command that walks records reads each into the current record, which the pages show
  // as the event in hand's. Begun here (a save batch with it), its end ends the batch and
  // reads the event in hand's own record again, as auto-loading leaves it, so that the pages
  // show that event's record (its location line, per-channel numbers and mechanism), not
  // the last one walked; work of the user's own held on that record stays. Without an event
  // file in hand, the record shown when the walk began is read back.
  void BeginRecordWalk();
  void EndRecordWalk();
  // What a batch remembers: the answers it keeps for the stores after, and its counts of
  // stores refused and records left or let through.
  struct SaveBatchMemory {
    int failures = 0;      // saves refused
    int kept = 0;          // stored records kept over worse results
    // Records the batch's rules kept as stored, for its account (a rule's outcome is no
    // failure): over a worse result (`keptByRules`), and locked.
    std::vector<int> keptByRules, lockedKept;
    int lateFailures = 0;  // writes that failed after the run's files were put in place
    // The batch's answers, 0 unasked: a waveform of another set, blank records before an
    // event, a file holding another event, a file of another recording, and a second record
    // of a recording another record holds (a Yes to a file of another recording over a
    // record is no Yes to that).
    int otherSet = 0, gap = 0, otherEvent = 0, otherRecording = 0, twoRecords = 0;
    // The answers a run gives from its start, never asked in it: a stored record is not
    // replaced by a worse result, nor by one read from a file short of samples or sensors
    // (kept and counted; a run never stops for them), and a catalogue another program
    // changed under the document is not opened again (the run's plan was read from the old
    // one). Blank records before an event are answered Yes from the start where the
    // catalogue was created empty at this opening: the run is filling it. That Yes holds
    // for that catalogue only (`gapCatalogue`, its opening): one opened again in its place
    // between the steps of a run is asked about.
    int worse = IDNO, reopen = IDNO;
    // A result of processing over a record marked as noise: the mark is kept (the run says
    // which records it kept so, `noiseKept`), never asked in a run.
    int noise = IDNO;
    std::vector<int> noiseKept;
    // A result of processing over a result the researcher stored by hand (see
    // AdmitsOverHandResult): replaced only where the command's one question named the record
    // (`handNamed`) and was answered Yes; IDNO keeps it as stored, unasked, and names it
    // (`handKept`); 0 asks at the store (a command over one record, whose one question that
    // is: its Yes names that record alone).
    int hand = IDNO;
    std::vector<int> handNamed, handKept;
    std::uint64_t gapCatalogue = 0;
    std::vector<int> left;             // records the batch's stores left as they were
    std::vector<int> otherRecordings;  // records the batch stored from other recordings
    // (record stored, record that held its recording already) for each second record of a
    // recording that the batch's Yes let through.
    std::vector<std::pair<int, int>> twoRecordPairs;
    std::uint64_t serial = 0;  // which batch it is: 0 for one not begun yet
  };
  // A run whose steps a timer takes (auto-loading) holds the batch only while a step runs:
  // between steps the user works by hand, and a store then is asked and said as any store
  // by hand is. Each step resumes the batch with what the run's earlier steps remembered,
  // and pauses it at its end, giving that back to the run; the run's end is EndSaveBatch.
  void ResumeSaveBatch(SaveBatchMemory memory);
  SaveBatchMemory PauseSaveBatch();
  // Before a renumbering writes anything: `moves` are the records the run is to move with
  // their events (old number, new number), in the order it writes them. A move that would
  // replace a record of another recording, which no earlier move of the run takes along,
  // would leave that recording described by no record: one question (headed by `command`)
  // names them all. A locked one among them is said, and nothing asked. False when the run
  // is to write nothing.
  bool AgreeRecordMoves(const std::vector<std::pair<int, int>>& moves, const std::string& command);
  // Writes records blank (a run's end, when the user lets records go that describe a
  // recording another record now describes): each pair is the record to blank and the
  // record that describes its recording too. Each goes through the gate, which blanks it
  // only when that other record does describe it and it is not locked, and says why
  // not; the event list loses the entries of those blanked. The numbers blanked.
  std::vector<int> BlankRecords(const std::vector<std::pair<int, int>>& pairs);
  // The records as a run that walks the set leaves them: what it plans at a number, else
  // what the catalogue holds there.
  class RunRecords {
   public:
    virtual ~RunRecords() = default;
    // Record m as the run leaves it; false when there is none.
    virtual bool At(int m, AEHRecord* r) const = 0;
    // The numbers the run plans records at.
    virtual std::set<int> Numbers() const = 0;
  };
  // A run that walks the set admits the event in hand while its file is in hand, under the
  // number `nAE` it writes it as, through the gate's identity rules, as a store of the event
  // as nAE is admitted; questions are asked as a batch asks them, once for the run.
  // The file: no velocity shot, a file of the experiment's set (by its folder and by the set
  // its header names); the run renumbers on purpose, so the file's own number is not held
  // against nAE. False leaves the file as it is.
  bool AdmitsWalkedFile(int nAE);
  // The record: `stored` is what record nAE holds as the run plans it (the event's own
  // record moved with it, what stands at nAE, or none), `run` every record as the run leaves
  // it: the file is the recording record nAE was stored from, and no other record of the
  // catalogue holds its recording (*holder names one that does), and the file has the
  // samples and channels of the result it replaces. False (*why empty after the user's
  // No) leaves record nAE as the run found it.
  bool AdmitsWalkedRecord(int nAE, const AEHRecord* stored, const RunRecords& run, int* holder,
                          std::string* why);
  // The records of the batch going on that its Yes let through as second records of one
  // recording (each with the record holding it), taken over by the run that plans them,
  // which says them once it has written them: the batch's end no longer says them.
  std::vector<std::pair<int, int>> TakeTwoRecordPairs() {
    return std::exchange(m_Batch.twoRecordPairs, {});
  }
  // A run over the set's files that the program's end cut short left its note (a .RUN
  // file) in the experiment's folder or the set's: what it did and what remains, read from
  // the files, is said in one box, and the note goes. True when a run was finished or put
  // back (files or records may have changed since the opening read them).
  bool SayCutShortRuns();
  // For the account of a run cut short that moved its files' starts: which of those files'
  // records hold the old start and which the new, read from the catalogue (empty for a
  // run that moves no start).
  std::string RunRecordsAccount(const RunJournal& j);
  // The records the gate left as they were since the last BeginSaveBatch, for a run's
  // summary: "; record 3 left", "; records 3, 5 and 8 left",
  // "; 40 records left (3, 5, 8, ...)"; empty when it left none.
  std::string BatchLeft() const;
  // Likewise the records the run stored from files of other recordings after the user's
  // Yes: "; records 955 and 957 stored from files of other recordings". Only records
  // written: one a later rule, a run's apply or a late write left as it stood is not named.
  std::string BatchOtherRecordings() const;
  // A run that planned records `numbers` (AdmitPlannedRecord) did not write them after
  // all (taken out of its plan, or its apply put everything back): the batch's accounts
  // no longer name them as stored.
  void RecordsNotWritten(const std::vector<int>& numbers) {
    for (const int n : numbers) ForgetOtherRecording(n);
  }
  // Likewise the records marked as noise that the run's results did not replace:
  // "; record 8 kept as noise".
  std::string BatchNoiseKept() const;
  // Likewise the records holding results stored by hand that the run's results did not
  // replace: "; record 10 kept as stored by hand".
  std::string BatchHandKept() const;
  // Likewise the records the batch's rules kept as stored: "; record 10 kept as stored over
  // a worse result", "; record 7 kept: locked".
  std::string BatchKeptByRules() const;
  // The command's one question about the results stored by hand that it would replace was
  // answered: Yes lets its results replace those of the records `named` (and no others), No
  // keeps every one; 0 (a command over one record) asks at its store. Held by the batch
  // (begun before) for all its stores.
  void AnswerHandResults(int answer, std::vector<int> named);
  // The records among `records` that hold a result stored by hand (and no noise mark or
  // lock, whose own rules keep them), in the order given: what a command that processes
  // those events anew names in its one question.
  std::vector<int> HandResultsAmong(const std::vector<int>& records);
  // The parts of a record's solution (AEH_PART_PICKS, _LOCATION, _SOURCE, _MECHANISM) that
  // the researcher stored by hand, as header byte 68 holds them: a store by hand (outside
  // any command's batch) marks the parts it stores, a command's result that replaces such
  // a part (asked) unmarks it. A byte with other bits is no such mark (another program's):
  // none.
  static unsigned HandParts(const AEHRecord& r);
  // The parts stored by hand in `stored` that `would` holds otherwise (by their bits), in a
  // catalogue of `sensors` arrival slots: what storing `would` replaces of the researcher's
  // results. The one test of the rule every command that processes events over stored
  // results meets.
  static unsigned HandWorkReplaced(const AEHRecord& stored, const AEHRecord& would, int sensors);
  // A record of a run's plan (CEventFileRun): written as `r.after` (forward) or back as
  // `r.before`, only while the catalogue's record holds the other one of the two (nothing
  // is written when it holds the one wanted already). The plan was checked against the
  // records when it was made; here the record is checked against the plan, so that nothing
  // is applied twice and nothing the run did not read is written over. False, with *why,
  // when the record holds neither or the write fails.
  bool StorePlannedRecord(const EFR_Record& r, bool forward, int sensors, std::string* why);
  // A record a run plans rather than stores (CEventFileRun::AddRecord): what the gate would
  // store of `parts` of `result` as record nAE, decided as a store decides it (its questions
  // asked, a batch's once), into *planned; nothing is written. A refusal is said and counted
  // as a store's is (BatchLeft). `end`: the number of records the catalogue holds once the
  // run's records planned before this one are written; beyond it, the blank records in
  // between are asked about as a store asks.
  bool AdmitPlannedRecord(int nAE, const AEHRecord& result, unsigned parts, int end,
                          AEHRecord* planned);
  // A run that processes each event as it walks through the set, and plans its records only
  // once the walk is done (the time-mark correction), holds here, while it admits them, what
  // its plan puts at each of those numbers before the processing: the result stored for the
  // event, moved and re-timed with it. The gate reads that record as the one stored there,
  // and the result as the event's processing (the walk took the event up in hand, asking
  // about its file and recording then). An empty map lets the plan go.
  void HoldRunPlan(std::map<int, AEHRecord> held) { m_RunPlanHolds = std::move(held); }
  // The saves refused since the last BeginSaveBatch.
  int BatchFailures() const { return m_Batch.failures; }
  // Records admitted since the last BeginSaveBatch whose write waited for the event files
  // of a run (see StoreRecord) and then was not made: a file not put in place, or a write
  // of the catalogue that failed. Each was said, and BatchLeft names it.
  int LateFailures() const { return m_Batch.lateFailures; }

  // The one gate of the catalogue: every write of a record passes here. It stores the
  // `parts` of `result` as record nAE over what the catalogue holds, keeping the rest, after
  // deciding that they may replace it. What is being stored it takes from the result, the
  // record and the files, the same for every command and with no word from the caller. A
  // rework of record nAE as stored (a relocation from its arrivals, a mechanism from their
  // first motions, its flags or peak level: the record holds an event, the result carries
  // its arrivals and any source estimate it holds, and no mark, event time or whole record
  // under the event in hand's number) is admitted whatever file is in hand. Any other result under the event in hand's number (its
  // number, or the number a renumbering wrote it as) is that waveform's, which must be event nAE
  // by the identity its file gives (AEWIdentity: the file read, or the one the renumbering
  // wrote), of the open experiment's set by its folder and its header, the recording record
  // nAE was stored from (calendar and start time to the microsecond) and a recording no
  // other record holds (else the user is asked, naming both; a batch asks once), and no
  // velocity shot; no run is exempt. A result from a
  // file shorter than its header says replaces stored values only when the user lets it.
  // Any other result, under another number, is refused. A record that the plan of a run
  // cut short is to write (its note standing) takes no store: the run could then be neither
  // finished nor put back. A locked record takes only the lock flag. A stored location is
  // replaced by none, by a detection, by one from clearly fewer arrivals (under three
  // quarters of the stored count) or by one whose origin time no arrival can follow only
  // when the user lets it; a save batch keeps the record and counts it (BatchKept). The
  // record stored says what it holds: a location its method refused or one outside the
  // specimen is stored as not located, and no number the store writes is NaN or infinite.
  // Nothing is written into a catalogue another program replaced or changed, and a record
  // beyond the catalogue's end leaves blank records before it only as AdmitsGapBefore
  // says. A blank record holds no event: no rework writes into one.
  // While a run of files (plat::WriteRun) holds event files not yet in place, an admitted
  // record is written only once every file committed so far is in place, so that no record
  // lasts that describes a file a kill or a failure left old: the decision is taken at
  // once, from the event in hand, and a later store of the run sees the record as admitted.
  // A record whose file was not put in place, or whose write then fails, is said and
  // counted (LateFailures).
  // A refusal is said (once per batch). True when written (or admitted to be written once
  // its run's files are in place); the current record then holds
  // what was stored when the result is the current record or concerns its event (a mark
  // on it takes only the mark, so that unsaved results stay as the pages show them).
  bool StoreRecord(int nAE, const AEHRecord& result, unsigned parts);
  // What the gate writes of `parts` of `result` over the record `base`: the parts merged,
  // and a location its method refused, or one outside the specimen, as not located. A run
  // that plans its records computes them here, as a store would.
  AEHRecord MergedRecord(const AEHRecord& base, const AEHRecord& result, unsigned parts) const;
  // The same for a result of the event in hand, under its event number. A store that went
  // through counts its parts as stored (UnstoredWork); the list of located events follows
  // the record, as after every write of one.
  bool StoreEventRecord(const AEHRecord& result, unsigned parts);
  // AEH on a page that shows the event in hand (the "Wave" and "Trace" pages): the current
  // record, the event's own, stored through the gate with everything processing makes, and
  // said in the status pane in one line: stored, with what the gate said of the store (a
  // mechanism or location taken off), or not stored and why (the question answered No, the
  // gate's reason, a record that holds only the noise mark). True when stored.
  bool StoreLocationOfEventInHand();
  // Whether the catalogue's record of the event in hand is marked as noise, as the record
  // holds it now (work in memory over the mark, a location made since, does not take it off).
  bool EventStoredAsNoise();
  // The noise mark of the event in hand given, or taken off, in its record, by what the
  // record holds; *marked says which. The current record then shows what the record holds,
  // or, where work not stored yet is kept (a location made over the mark, the mark taken
  // off), that work without the mark. False when the gate refused the store (it said why).
  bool ToggleEventNoiseMark(bool* marked);
  // Work on the event in hand that lives in memory only (picks, a location not stored): the
  // parts of the current record it changed. Noting it marks the document modified, so that
  // Exit and opening another file ask; a store of those parts, or the event's record read
  // again (which drops the work), clears the mark.
  void NoteUnstoredWork(unsigned parts);
  // What the catalogue holds decides: work whose store would leave the event's record as it
  // is on disk (stored already by another road, a run's part that wrote the event in hand)
  // is no work to lose, and is let go here, its mark with it.
  unsigned UnstoredWork();
  // The unstored work is the user's own, not what a run's processing left.
  bool HoldsHandWork() { return UnstoredWork() != 0 && !m_bRunsOwnWork; }
  // Stores that work through the gate; true when nothing of it is left unstored.
  bool StoreUnstoredWork();
  // Before the event in hand is left: its work held only in memory is asked about, naming
  // the work and the record Yes writes ("Store the picks and location of event 5 in record
  // 5 of Cube.aeh? No lets them go."). Yes stores it through the gate and says so in the
  // status bar, No lets it go, Cancel stays. False (the work still held, nothing changed)
  // on Cancel or when the gate refused the store. Nothing is asked without such work, nor,
  // while a run steps through the set, about what the run's own processing left unstored
  // on the event it processed.
  bool MayLeaveEvent();
  // The question itself: IDYES when the work was stored, IDNO when the user lets it go
  // (still held, for a caller that leaves only when what comes next succeeds, as opening
  // another file does), IDCANCEL to stay, 0 when nothing was asked.
  int AskAboutUnstoredWork();
  // The work held only in memory, as the user knows it: "the picks, location, Mw and Fc of
  // event 5"; empty without such work.
  std::string UnstoredWorkText() const;
  // What the last question before leaving the event stored on its Yes, as the status bar
  // said it ("The picks of event 5 stored in record 5 of Cube.aeh"); empty when that
  // question stored nothing or nothing was asked.
  const std::string& StoredOnLeaving() const { return m_strStoredOnLeaving; }
  // Records a save batch kept as they were because a result would have replaced a better
  // one (see StoreRecord), since BeginSaveBatch.
  int BatchKept() const { return m_Batch.kept; }
  // The source estimate of `result` leaves unknown a corner frequency or Mw that `stored`
  // holds (unknown: Fc 0, Mw AEH_MAG_UNKNOWN, 0 as older catalogues wrote it, or not a
  // finite number). Such a result replaces the stored values only when the user lets it.
  static bool LosesSourceEstimate(const AEHRecord& stored, const AEHRecord& result);
  // The event in hand is a waveform file that was read (not the empty record of a parameter
  // file opened alone).
  bool HasEvent() const;

  // Catalogue statistics of the event list.
  int CountEventsFrom(int minArrivals, double* t1, double* t2, int maxCount);
  // Positions of the selected entries of [t1, t2]; at most `capacity` are stored.
  int CollectSelectedEvents(KZ_Point3D out[], int capacity, int minArrivals, double t1, double t2);
  // G needs qLast + 2 rows of 41 values.
  int FractalDimension(float* L, double logR[41], double G[][41], int* nR, int qFirst, int qLast,
                       double* t1, double* t2, int maxCount, int minArrivals, float level);
  int PeakEnergyAtTimes(const double t[], double out[], int n, int p, float f);
  // The selection rule of the views: arrivals, class mask, template CC, inside the sample.
  bool IsSelectedEvent(const AEEventEntry& e, int minArrivals) const;

  // Series exports (KV text); 0 when the file cannot be written or the input is refused.
  int SaveRV(const std::string& path, int minArrivals, float maxDistance);
  int SaveBValueTL(const std::string& path, int nB, float Mmax, float q, bool withShear,
                   float angle);
  int SaveBValueD(const std::string& path, int nD, float Mmax, float q, float clusterDistance);
  int SaveAERates(const std::string& path, int rowsPerSecond);
  int SaveSS(const std::string& path);

  // Catalogue exports.
  // 1 when the file was written whole; 0 with an empty list or a file that could not be
  // written (the user has been told).
  int ExportCatalogue(const std::string& path, int minArrivals, int unused, float pointScale);
  int WriteAEB(const std::string& path);
  int SaveAEList(const std::string& path, float period);

  // Event sheet, density map, peak matching, hypoDD files.
  int FillEventSheet(KZ_MultiVarObj* sheet, int minArrivals);
  int AEDensityMap(const std::string& path, int nx, int ny, int nt, int minArrivals,
                   float maxDistance);
  void ReplaceFromPeaks();
  int SaveHypoDD();

  // The analysis window. m_fTimeStart counts seconds from the parameter file's "PEAK="
  // time (the start the pages show and the "TS" property page sets), m_fTimeSpan is the
  // window's length. Catalogue records, event-list entries and peaks count from the
  // reference time ("REF="), a series from its own start: every page, sheet, statistic and
  // export takes the window through these, so that all of them hold the same events.
  // The "PEAK=" time in seconds after the reference time (0 without parameters).
  double WindowOrigin() const;
  // The window on the catalogue's time axis.
  double WindowBegin() const { return WindowOrigin() + m_fTimeStart; }
  double WindowEnd() const { return WindowBegin() + m_fTimeSpan; }
  void SetWindowBegin(double catalogueTime) { m_fTimeStart = catalogueTime - WindowOrigin(); }
  // Seconds to add to a catalogue time for the same instant in ts's own time (0 without ts).
  double SeriesOffset(const KZ_TSdata* ts) const;
  // The local calendar time of the window's start: whole seconds since 1970, and the
  // fraction of a second in *fraction.
  std::int64_t WindowCalendarStart(double* fraction) const;
  void SetWindowCalendarStart(std::int64_t seconds, double fraction);

  plat::DocumentHost& m_Host;
  int m_nDocParam = 12000;
  double m_fTimeStart = 0.0;
  double m_fTimeSpan = 36000.0;
  std::array<std::unique_ptr<std::vector<BYTE>>, kSideBuffers> m_pSideBuf;
  std::array<std::vector<BYTE>, 2> m_pWorkBuf;
  KZ_MultiVarObj* m_pCurSheet = nullptr;
  std::array<std::unique_ptr<KZ_MultiVarObj>, 2> m_pSheet;
  std::string m_strParFile;
  CAETemplateSet m_Templates;
  std::unique_ptr<CAEWave> m_pWave;
  std::unique_ptr<CAEHypo> m_pHypo;
  std::array<std::unique_ptr<CAEPeak>, 2> m_pPeak;
  std::unique_ptr<CAEStress> m_pStress;
  std::unique_ptr<KZ_TSdata> m_pTS;
  std::array<std::unique_ptr<KZ_TSdata>, 4> m_pAddTS;
  int m_bLoaded = 0;
  std::vector<std::unique_ptr<AEEventEntry>> m_EventList;
  // Counts the changes of the event list made here (an entry added, replaced or removed,
  // the list cleared or read anew): a page that keeps what it drew of the list tells by it
  // that the list has moved on since.
  std::uint64_t m_nEventListChanges = 0;
  // Counts the record writes (every one ends in ListAsStored), whether the list took the
  // record or not (one outside the list's range, a list read from a location file).
  std::uint64_t m_nRecordStores = 0;
  // What a page that draws the record in hand (or its picks) drew from: moved by a change of
  // the list and by any record write.
  std::uint64_t RecordChanges() const { return m_nEventListChanges + m_nRecordStores; }
  // One change of the list made by a record's write: its count, and the record's entry
  // before and after (none where it was not listed, or is no longer).
  struct ListChange {
    std::uint64_t count = 0;
    std::int32_t record = 0;
    std::optional<AEEventEntry> before, after;
  };
  // The changes of the list since the count `drawn`, each an entry of a record written,
  // oldest first; false when any of them was of another kind (the list read anew, cleared,
  // or grown entry by entry) or is no longer kept (only the latest few are). A page that
  // drew the list at `drawn` may then draw just these entries over what it kept.
  bool ListChangesSince(std::uint64_t drawn, std::vector<ListChange>* changes) const;
  int m_nMinArrivals = -1;
  // The records of the list's last reading of the catalogue (first..last).
  int m_nListFirst = 0;
  int m_nListLast = kToCatalogueEnd;
  int m_nCurAE = 0;  // catalogue record index of the current event (not a list position)

 private:
  // Reads and checks a location list without touching the list shown: its rows into *out,
  // each naming a record below `records` (-1: not checked); 0, with the reason said, when the
  // file is no location list or holds a row no record can have.
  int ReadEventList(const std::string& path, int records,
                    std::vector<std::unique_ptr<AEEventEntry>>* out) const;
  // Reads the parameter file and its side files; false when the parameter file failed.
  bool LoadExperiment(const std::string& parFile);
  void LoadSideFiles(const std::string& parFile);
  // True when parFile is not the parameter file of the experiment open now.
  bool IsOtherExperiment(const std::string& parFile) const;
  // Drops the stress series, the main and the added series and the peak lists.
  void ClearSideData();
  // Reads the parameter file and opens its catalogue; when that fails the experiment that
  // was open stays (read again when the catalogue step had closed it) and the user is told.
  bool LoadParameters(const std::string& parFile);
  void FinishOpen();
  // After a run finished or put back at the opening: the event in hand (its waveform and
  // its record) read again from the disk.
  void ReadAgainAfterRuns();
  // StoreRecord but for noting the records a batch left.
  bool WriteRecord(int nAE, const AEHRecord& result, unsigned parts);
  // The folders where the notes of runs over the experiment's files lie: the experiment's,
  // that of the set of the event in hand, and the event file's own.
  std::vector<std::string> RunNoteFolders() const;
  // Empty unless the note of a run over event files stands (a run cut short, or one another
  // copy of the program is making) whose plan writes record nAE of the open catalogue;
  // otherwise why nothing may be stored there, naming the record, the note and where the
  // run is finished or put back.
  std::string StandingRunWrites(int nAE);
  // The records a run's note plans to change, read once for each state of the note file.
  struct NotePlan {
    std::uintmax_t size = 0;
    long long stamp = 0;
    std::string command, catalogue;
    int sensors = 0;
    std::vector<int> records;  // sorted
    // The recordings (calendar, seconds, microseconds) the records the run changes are to
    // describe: another record describing one of them now is one whose event the run
    // carries to another number (a renumbering's source).
    std::set<std::string> carried;
  };
  std::unordered_map<std::string, NotePlan> m_NotePlans;
  // Whether the result may replace record nAE, after the questions the rules ask; `merged`
  // receives the record to store, `why` the reason of a refusal that is still to be said.
  // It reads what is being stored (WhatIsStored) and applies the rules below in turn; a
  // rule that refuses leaves its reason in *why (empty when the user has just answered, or
  // a batch has said it already).
  bool AdmitRecord(int nAE, const AEHRecord& result, unsigned parts, AEHRecord* merged,
                   std::string* why);
  // What a store is, read from the catalogue's record, the result and the file in hand.
  struct GateCase {
    AEHRecord stored{};
    bool exists = false;    // the catalogue holds record nAE (or a write of it waits)
    bool loaded = false;    // a waveform file is in hand
    bool numbered = false;  // ... which is event nAE, as it was read
    bool marks = false;     // the store gives a mark (noise, lock, EM)
    bool timed = false;     // the store gives an event time
    bool sameArrivals = false;  // the result carries the arrivals the record holds
    bool reworked = false;  // a rework of the record as stored, whatever file is in hand
    bool inHand = false;    // a result of the waveform in hand, checked as such
    const AEWIdentity* id = nullptr;  // the recording the file in hand holds
    bool identityAsked = false;       // a question about the file's identity was asked
    bool describes = false;  // the record describes the file's recording already
    bool planned = false;    // the processing of an event a run's plan holds (HoldRunPlan)
    const RunRecords* run = nullptr;  // the records a walking run leaves, where one asks
    int holder = -1;         // another record holding the recording, named in a question
    // What the store takes from record nAE (WhatStoringTakes), for the questions about the
    // file's identity to name; empty when it takes nothing they need name.
    std::string takes;
  };
  // Record nAE as the gate compares with it: as the catalogue holds it, or as a write that
  // waits for its run's files will leave it. False when there is none.
  bool ReadGateRecord(int nAE, AEHRecord* stored);
  GateCase WhatIsStored(int nAE, const AEHRecord& result, unsigned parts,
                        const AEHRecord& stored, bool exists) const;
  // The store gives a mark (noise, lock, EM), or an event time: judged by what the record
  // would hold, not only by the parts named.
  static bool GivesMark(const AEHRecord& stored, bool exists, const AEHRecord& would,
                        unsigned parts);
  static bool GivesTime(const AEHRecord& stored, bool exists, const AEHRecord& would,
                        unsigned parts);
  // The rules, in the order AdmitRecord applies them.
  // Runs' end: a record let go is blanked only when another record describes its recording.
  bool AdmitsBlanking(int nAE, const AEHRecord& result, const AEHRecord& stored, bool exists,
                      AEHRecord* merged, std::string* why);
  // Runs' notes: a record the plan of a standing run note writes takes no store.
  bool AdmitsRunsNotes(int nAE, std::string* why);
  // Identity of the file: a result of the waveform in hand comes from no velocity shot, from
  // a file that holds event nAE by its header and lies in the experiment's set (or the user
  // lets it, a batch asking once).
  bool AdmitsFileAsEvent(int nAE, GateCase* c, std::string* why);
  // Identity, no file: why a result that is neither the waveform in hand's nor a rework of
  // the record as stored is refused.
  std::string StrayResultRefusal(int nAE, const GateCase& c) const;
  // What a question about the store says its Yes takes from record nAE (GateCase::takes):
  // " Its Yes takes from record 7 its date and time (...), ..."; empty when it takes none.
  static std::string Takes(int nAE, const GateCase& c);
  // Marks: a lock or EM mark alone on a record the catalogue does not hold; empty when the
  // store is no such mark.
  static std::string MarkWithoutRecord(int nAE, bool exists, unsigned parts);
  // Lock: a locked record (or a result that says locked) takes only the lock flag.
  static bool LockRefuses(const AEHRecord& stored, const AEHRecord& result, unsigned parts);
  // Identity of the recording: the file in hand is the recording record nAE was stored
  // from, or says when it started well enough to tell (or the user lets it, a batch once).
  bool AdmitsRecording(int nAE, GateCase* c, std::string* why);
  // One record per recording: no other record holds the file's recording (or the user lets
  // it, a batch once, its account naming each pair).
  bool AdmitsOneRecordPerRecording(int nAE, const GateCase& c, std::string* why);
  // What the solution rule found besides the record to store.
  struct GateSolution {
    bool picksOverLocation = false;  // the picks take the location made from others off
    bool pickedAsked = false;        // the user has let them do so just now
    bool mechanismOff = false;       // the mechanism goes, its first motions changed
    bool motionsUnknown = false;     // ... or not known: the record was marked as noise
  };
  // One solution per record: the arrivals, location, source, mechanism and the located flag
  // of *out describe one solution (picks that are not a location's arrivals take it off,
  // asked where a location made in memory would go).
  bool AdmitsOneSolution(int nAE, const AEHRecord& result, unsigned* parts, const GateCase& c,
                         const AEHRecord& base, AEHRecord* out, GateSolution* s,
                         std::string* why);
  // A record of the file's very recording keeps its time on the catalogue's axis.
  static void KeepsPlaceInTime(const GateCase& c, unsigned parts, AEHRecord* out);
  // A result from a short file, or one of fewer channels than sensors, replaces stored
  // values only when the user lets it (a batch keeps them).
  bool AdmitsFileSamples(int nAE, unsigned parts, const GateCase& c);
  // A noise mark: a result of processing (picks, location, source, mechanism, or a whole
  // record of the file in hand) replaces a record marked as noise only when the user,
  // asked by a question naming the mark, says so; the mark then goes. A batch keeps the
  // record as it is, unasked, and says so in the pane. The noise toggle's own store decides
  // the mark and passes.
  bool AdmitsOverNoiseMark(int nAE, unsigned parts, const GateCase& c, AEHRecord* out);
  // A noise mark taken off gives the record back the arrival count the mark covered (the
  // record keeps it under the mark). A mark that kept none, over a record that holds a
  // location, goes only with that location, and only when the user says so.
  bool AdmitsNoiseMarkOff(int nAE, unsigned parts, const GateCase& c, AEHRecord* out);
  // A result stored by hand: a command's store (in its save batch) that would replace a part
  // of it is admitted only where the command's one question named the record and was
  // answered Yes (or, for a command over one record, where the user says so now); otherwise
  // the record is kept byte for byte, said in the pane and named by the batch (BatchHandKept).
  // A store outside any batch is the researcher's own: it replaces any, and marks the parts
  // it stores as stored by hand in *out; a command's replacement unmarks the parts it
  // replaced.
  bool AdmitsOverHandResult(int nAE, unsigned parts, const GateCase& c, AEHRecord* out);
  // The record is kept as stored by hand: named by the batch and said in the pane.
  void KeepHandWork(int nAE, unsigned replaced);
  // In a batch whose answer over results stored by hand is given: whether that answer keeps
  // record `nAE` from `result` (kept then, before any question its Yes could not carry).
  bool KeptAsHandWorkBeforeAsking(int nAE, const AEHRecord& result, unsigned parts,
                                  const AEHRecord& stored);
  // The marks of parts stored by hand that a record written as `out` keeps: those of parts
  // it holds.
  unsigned HandPartsKept(unsigned marks, const AEHRecord& out, int sensors) const;
  // The marks after a store by hand of `parts` over `stored`: the parts it stores that
  // differ from the stored ones are marked, the rest keep theirs.
  unsigned HandPartsAfterStore(unsigned marks, unsigned parts, const AEHRecord& stored,
                               const AEHRecord& out, int sensors) const;
  // No worse location or source estimate replaces a stored one unasked (a batch keeps it).
  bool AdmitsNoWorseResult(int nAE, unsigned parts, const GateCase& c, const AEHRecord& out,
                           const GateSolution& s);
  // The batch's answer to a question about a file: asked (with `forRun` appended in a
  // batch, when given) unless the batch has answered it already, then kept in *kept for the
  // batch. *asked: the user answered just now.
  int BatchAnswer(int* kept, const std::string& question, const char* forRun, bool* asked,
                  unsigned icon = MB_ICONQUESTION);
  // The gate's tests reach its rules one by one.
  friend struct GateRules;
  // AdmitRecord after the catalogue's own checks (changed by another program, open for
  // reading only), with a refusal said: the start of every store and of every record a
  // run plans.
  bool AdmitAndSay(int nAE, const AEHRecord& result, unsigned parts, AEHRecord* merged);
  // Empty when the waveform in hand belongs to the open experiment's set; otherwise the
  // question that names both.
  std::string OtherSetQuestion(int nAE) const;
  // Empty unless the file whose identity is `id` names a set (by its header) other than
  // the open experiment's; otherwise the question that names both.
  std::string OtherSetNameQuestion(int nAE, const AEWIdentity& id) const;
  // Empty unless the recording `id` names (the waveform in hand's) is, by its calendar or
  // its start time to the microsecond, another recording than the one `stored` (record
  // nAE) was stored from; otherwise the question that names both. A record that holds no
  // date of a recording (blank, or made elsewhere) says nothing against any file.
  std::string OtherRecordingQuestion(int nAE, const AEHRecord& stored, const AEWIdentity& id) const;
  // Empty unless the file whose identity is `id` does not say when its recording started to
  // the microsecond (a SEG-2 file of a recorder that writes neither TIME_SEC_USEC nor a
  // fraction of the second), so that it cannot be told from the recording `stored` (record
  // nAE, dated) was stored from; otherwise the question that names both.
  std::string UntoldRecordingQuestion(int nAE, const AEHRecord& stored, const AEWIdentity& id) const;
  // The record other than nAE that holds the recording `id` names, found among the numbers
  // the file's event number may stand for (a numbered file keeps its low 16 bits only), or
  // -1: stored as nAE too, one recording would be described by two records.
  // With `run`, the records are those the run leaves (see RunRecords).
  int RecordHoldingRecording(int nAE, const AEWIdentity& id,
                             const RunRecords* run = nullptr) const;
  // False when `merged` would replace the stored location with a worse one (none, a
  // detection, clearly fewer arrivals, an origin time outside the record), unless the user
  // lets it (a save batch keeps it without asking). `picks`: the store is of picks that
  // replace the arrivals the stored location was made from, and so takes it off.
  bool KeepsStoredLocation(int nAE, const AEHRecord& merged, const AEHRecord& stored,
                           bool picks = false);
  // False when `merged` leaves unknown a source estimate the catalogue holds for the event,
  // unless the user lets it be replaced (a save batch keeps it without asking).
  bool KeepsStoredSource(int nAE, const AEHRecord& merged, const AEHRecord& stored);
  // Asks `question` (Yes/No) unless a save batch has answered it (No: `kept` is said in the
  // pane and counted; a batch does not stop on a box for its rules' outcome).
  bool AskOrKeep(const std::string& question, const std::string& kept);
  // Reports a refused save of record nAE (see BeginSaveBatch).
  void ReportFailedSave(int nAE, const std::string& text);
  // Record i's numbered event file, read whole, when it holds the recording `was` describes
  // and the record is not locked: the file that moves with the record's time.
  struct RecordFileBytes {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;  // where the start's seconds lie
    std::int32_t sec = 0, usec = 0;
  };
  bool EventFileOfRecord(int i, const AEHRecord& was, RecordFileBytes* out);
  // True when the open catalogue is still the file that was opened, with the length its
  // own writes left, or when the user had it opened again as it is now; otherwise what
  // another program did to it is said and nothing is written (a batch's answer is No).
  // The question names record nAE, which a Yes goes on to store.
  bool CatalogueUnchanged(int nAE);
  // True when storing record nAE leaves no record between the catalogue's end and nAE
  // unwritten, when no event of the set can fill those (it holds no event file for any of
  // them), or when the user lets them be written as blank records (asked once per batch,
  // naming the range; a batch into a catalogue created empty at this opening has said Yes).
  // `end`: the records the catalogue holds once the records a run stores before nAE are
  // written (they are no gap).
  bool AdmitsGapBefore(int nAE, int end = 0);
  // The records admitted while a run holds files, in order, until their write.
  struct DeferredRecord {
    std::uint64_t id;
    int nAE;
    AEHRecord rec;
  };
  // The record last admitted as nAE whose write waits, or nullptr.
  const AEHRecord* DeferredRecordOf(int nAE) const;
  // The number of records the catalogue holds with those waiting to be written.
  int RecordsWithDeferred();
  // Writes record nAE once the run's files it waited for are in place (placed), after
  // the records before it that this write relies on (`needs` records in the catalogue).
  void WriteDeferredRecord(std::uint64_t id, int nAE, const AEHRecord& rec, bool checkLock,
                           int needs, bool placed);
  // A record admitted but not written is said and counted for the batch.
  void LateFailure(int nAE, const std::string& text);
  // The batch's accounts name record nAE, admitted after a Yes about its recording, among
  // the records it wrote no longer: a later rule or the write kept it as it stood.
  void ForgetOtherRecording(int nAE);
  // Record `record` was written: the list takes the entry a reading of the catalogue gives
  // it now (read back from the file), in that reading's place, or loses the one it had;
  // a change is counted. Called by every write of a record, whoever asked for it.
  void ListAsStored(int record);
  // The latest changes made by ListAsStored (see ListChangesSince).
  std::deque<ListChange> m_ListChangeLog;
  // The rows of a location list become the list (a list that is no reading: a record
  // written later finds its entry by its number).
  void TakeListRows(std::vector<std::unique_ptr<AEEventEntry>> rows);
  // Whether the list is a reading of the catalogue, in record order (not a location list
  // read from a file, nor entries added one by one).
  bool m_bListIsReading = false;
  // Whether the list's last reading was a location list read from a file: stores and runs
  // leave it as the file gave it (see ListAsStored), until the catalogue is read again.
  bool m_bListFromFile = false;
  // After a store of the event in hand that went through (see StoreEventRecord).
  void NoteEventStored(unsigned parts);
  // The work in memory is gone (the record read again): nothing is left to ask about.
  void DropUnstoredWork();
  // The work held in memory is what the catalogue holds for the event's record already.
  bool UnstoredWorkOnDisk() const;
  unsigned m_nUnstoredParts = 0;
  // What the location in hand was made from (see NoteLocationMade).
  struct LocatedFrom {
    bool held = false;
    int event = -1;
    AEHRecord rec{};
  };
  LocatedFrom m_LocatedFrom;
  // The catalogue's count of records read into the current record when the work was noted:
  // any read since (another record, or the event's own read again from the file) has put
  // something else in the work's place.
  std::uint64_t m_nWorkRecordReads = 0;
  int m_nWorkEvent = -1;  // the event the work was done on
  // The unstored work is what a run's own processing left, the run going on: between the
  // steps of a run that a timer takes as well (see MayLeaveEvent). Its end lets it go.
  bool m_bRunsOwnWork = false;
  // The batch whose run left that work: only that run's end lets it go, not the end of
  // another command's batch between the steps of a run that a timer takes.
  std::uint64_t m_nRunsOwnWorkBatch = 0;
  std::uint64_t m_nBatchesBegun = 0;
  std::string m_strStoredOnLeaving;  // see StoredOnLeaving
  bool m_bSaveBatch = false;
  // The processing of the event in hand stores its own result (ProcessCurrentEvent or
  // SaveCurrentHypo with save): a store of the program's, as a command's in a batch is,
  // never one by hand.
  bool m_bStoringProcessing = false;
  SaveBatchMemory m_Batch;  // the batch held now, or last held
  std::map<int, AEHRecord> m_RunPlanHolds;  // see HoldRunPlan
  int m_nWalkShown = -1;  // the record shown when a record walk began (BeginRecordWalk)
  std::uint64_t m_nEventRecordReads = 0;  // the catalogue's read count when a shot's record was made
  std::vector<DeferredRecord> m_Deferred;
  std::uint64_t m_nDeferredSerial = 0;
  // Held by the writes that wait for a run: a run that outlives the document writes nothing.
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

// Whole hours at least as long as `seconds`, and at least one hour.
double AE_WindowHours(double seconds);

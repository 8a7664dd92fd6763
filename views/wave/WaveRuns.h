// What the "Wave" page's runs that rewrite many event files share: the note each keeps
// of where it is, and the one box that says where a run stopped and what remains.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aecore/document/RunJournal.h"
#include "platform/AtomicFile.h"

class CAEWave;
class CTremviaDoc;
class CDlgLoad;

// The note a run keeps while it rewrites files (see RunJournal.h): written before the run
// replaces a file, removed when it has ended. False, said, when it cannot be written: the
// run then writes nothing.
class RunNote {
 public:
  RunNote(const char* command, const CDlgLoad& dlg);
  RunNote(const char* command, const std::string& folder, const std::string& name, int first);
  ~RunNote() { Done(); }
  RunNote(const RunNote&) = delete;
  RunNote& operator=(const RunNote&) = delete;
  // A note kept at `notePath` rather than beside the set it writes.
  RunNote(const char* command, const std::string& notePath, const std::string& folder,
          const std::string& name, int first);
  // `after`: what the file is to hold once written, where its header shows the run's work.
  void Add(const std::string& source, int target, const RJ_Recording& rec,
           const RJ_Recording& after = RJ_Recording{});
  // The run notes, as each of its files is in place, which files it went through, and
  // what it does to a file (`verb`) for the account of a run cut short. Before Write.
  void KeepProgress(const char* verb) {
    j_.progress = true;
    j_.verb = verb;
  }
  bool Write();
  // The run hands the listed file `source` to the writer as number `number`: noted before
  // the file is written, since the writer may put it in place at any later moment. False,
  // with the reason in *why (as a write failure box gives it), when the note cannot say so:
  // the run then writes no more.
  bool Sending(const std::string& source, int number, std::string* why);
  // The run went through the listed file `source`: written as `number` (-1: left as it
  // was). Noted once every file the run has written so far is in place.
  void Reached(const std::string& source, int number);
  // Ends the run's writing (FinishRun): what the files placed now would add to the note is
  // not added, as the note goes once the run has ended.
  std::string Finish(plat::WriteRun& run);
  // The run has ended: the note goes.
  void Done();

 private:
  std::string path_;
  RunJournal j_;
  std::map<std::string, int> entryOf_;  // the listed files by their key
  std::shared_ptr<bool> open_;          // the note is on the disk, for the notes still to add
  // Why a line the run added to the note once a file was in place could not be written.
  std::shared_ptr<std::string> noteFailed_ = std::make_shared<std::string>();
};

// What a run stopped by a file it could not write says (the writer's own words included):
// the event it stopped at, the file that refused it, how many later event files were left
// as they were, and which numbers were written before (`verb`: what the run does to a file).
std::string StoppedByWrite(const char* command, const char* verb, const CAEWave& wave,
                           const std::string& out, int later, std::vector<int> written);
// The same for a run stopped because its note could not say the file it was about to write
// (`why`: the failure as a write failure box gives it).
std::string StoppedByNote(const char* command, const char* verb, const CAEWave& wave, int later,
                          std::vector<int> written, const std::string& why);
// Ends the run the utility wrote its event files in; the text that says which of them
// kept their old contents when the disk refused to take them, empty when all are in place.
std::string FinishRun(plat::WriteRun& run);
// Of the numbers a run wrote (`written`, each into the file `fileOf` names), those whose file
// is in place: a failed settling of the run gave the others their old bytes back.
std::vector<int> InPlace(const std::vector<int>& written, const plat::WriteRun& run,
                         const std::function<std::string(int)>& fileOf);
// What a run whose last files could not be put in place (`finish`, as FinishRun says it) and
// that did not stop before says, with the numbers whose files are in place (`placed`; `verb`:
// what the run does to a file).
std::string UnplacedText(const char* command, const char* verb, const std::vector<int>& placed,
                         const std::string& finish);
// The records a run stored that were not written because their files were not put in place,
// as a sentence ("" when none).
std::string UnplacedRecordsText(const std::vector<int>& records);
// Where the run stopped (`stopped`) and the files not put in place (`finish`), as one text.
std::string StopText(const std::string& stopped, const std::string& finish);
// A run steps through the set and so leaves the event in hand: work on it held only in
// memory (picks, a result not stored) would be dropped. The run asks first, as leaving the
// program does: Yes stores the work through the document's gate and the run goes on; No, or
// a store the gate refuses, ends the run before it changes anything (false).
bool MayLeaveEventInHand(CTremviaDoc& doc, const char* command);
// A run that rewrites the set's files for one field writes each file as it holds it, with
// that field changed: the event in hand is read again from its file first (picks made on the
// page and not stored go into no file). False, said, when the file cannot be read again.
bool TakeUpAsItsFileHolds(CAEWave& wave, const char* command);
// While a run rewrites the set's files, each is written in the layout of the file its event
// was read from, with only what the run changed: a file the run need not change keeps every
// byte (its header's range, its older version), and one it changes keeps the rest.
class RunKeepsFileLayouts {
 public:
  explicit RunKeepsFileLayouts(CAEWave& wave);
  ~RunKeepsFileLayouts();
  RunKeepsFileLayouts(const RunKeepsFileLayouts&) = delete;
  RunKeepsFileLayouts& operator=(const RunKeepsFileLayouts&) = delete;

 private:
  CAEWave& wave_;
  bool before_;
};

// One box for how a run ended when it did not end well.
void SayStop(const std::string& stopped, const std::string& finish);

// While a run writes, a write that fails leaves its reason for the run's end box.
class RunSaysWriteFailures {
 public:
  explicit RunSaysWriteFailures(CAEWave& wave);
  ~RunSaysWriteFailures();
  RunSaysWriteFailures(const RunSaysWriteFailures&) = delete;
  RunSaysWriteFailures& operator=(const RunSaysWriteFailures&) = delete;

 private:
  CAEWave& wave_;
  bool before_;
};

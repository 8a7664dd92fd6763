// What the "Wave" page's runs that rewrite many event files share: the refusals that come
// before any question, the one question before the run and the question before leaving the
// event in hand.
#pragma once
#include <string>

class CAEWave;
class CEventFileRun;
class CTremviaDoc;

// A run over the set `name` in `folder` whose note stands (a run cut short, or one another
// copy of the program is making) would be applied over that run's work, and one reading the
// set of the event in hand into another while that set's note stands would apply that run's
// change twice: refused before any question, naming the note (true).
bool RefusedForStandingNote(const std::string& folder, const std::string& name,
                            const CAEWave& wave, const char* command);
// A run that rewrites the set's files reads each from its own file: events that are segments
// of one long recording have none. Said in the status bar, nothing done (true).
bool RefusedForNoEventFiles(const CAEWave& wave, const char* command);
// The run checked, asked about once (`question`, Yes to go on; No, which keeps the files, is
// the default), and applied: true when the whole plan is in place. A refusal, a No or a
// failure leaves every file and record as it was (a failure that cannot put everything back
// leaves the run's note for the next opening), and what happened is said.
bool AskAndApply(CEventFileRun& run, const std::string& question);
// A run steps through the set and so leaves the event in hand: work on it held only in
// memory (picks, a result not stored) would be dropped. The run asks first, as leaving the
// program does: Yes stores the work through the document's gate and the run goes on; No, or
// a store the gate refuses, ends the run before it changes anything (false).
bool MayLeaveEventInHand(CTremviaDoc& doc, const char* command);
// A run that rewrites the set's files for one field writes each file as it holds it, with
// that field changed: the event in hand is read again from its file first (picks made on the
// page and not stored go into no file). False, said, when the file cannot be read again.
bool TakeUpAsItsFileHolds(CAEWave& wave, const char* command);

// Auto-loading's stores as runs of the document: each event the timer steps onto has its
// record planned through the gate into a part, and a part is checked, journalled and applied
// as one run (at a stop, and whenever it holds a full part's events). What is planned for an
// event (the record processing made, the current record under the event's number, or the
// record given the event's time alone) and over which samples is decided here; the timer,
// the pages and the account stay with the view. No question is asked here.
#pragma once
#include <cstddef>
#include <string>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/document/EventFileRun.h"

class CAEHypo;
class CAEWave;
class CTremviaDoc;

namespace autoload {

// A run that stores each event as it goes (storing is on, or the event's time alone is
// stored) is refused by a standing note before it starts; one that does not is checked when
// its part is applied (the toggles may change while it runs).
bool StoresNow(bool store, bool locateOnLoad, bool resave);

// The samples each event is picked over: from the pick start over its length, the last
// sample included; a window of no length picks 640 samples.
struct Window {
  int from = 0, to = 0;
};
Window PickWindow(const CAEHypo& h);

// The current record is stored again under an event's number unless the event is marked
// as noise.
bool Resaves(const CAEWave& wave);

// The record an event whose time alone is stored is given: the current one with the
// event's date and time (a record stored without its date would read as no recording's,
// or as a blank record when the time is 0).
AEHRecord Timed(const AEHRecord& current, const CAEWave& wave);

// What applying a part did.
struct Applied {
  bool wrote = false;  // a run was applied, or tried
  bool ok = true;      // the part was applied whole
  std::string said;    // why not
  int unsaved = 0;     // records the part could not write
};

// One part of auto-loading's run over `doc`'s set, its journal beside the experiment's
// parameter file.
class Part {
 public:
  explicit Part(CTremviaDoc& doc);
  // Why the part may not start (a note of a run over the set stands), checked only when the
  // run stores as it goes; empty when it may.
  std::string Check(bool storesNow);
  // The catalogue holds at least `records` records (the question on leaving stored some).
  void Reach(int records);
  // The event in hand's record as the gate would store `parts` of `result`, planned into the
  // part; the current record then shows what it is to hold. False when the gate left it
  // (a record left marked as noise is then read again into the current record).
  bool Plan(const AEHRecord& result, unsigned parts);
  // Records planned.
  std::size_t Size() const { return run_.Plan().records.size(); }
  // The last record planned is the event in hand's.
  bool LastIsEventInHand() const;
  // Applies the part as one run. A record written by another hand since its event was
  // processed keeps what it holds now (that write came later): the part is written without
  // it, and it counts as unsaved. The event list's entries of the part's records are then
  // those the catalogue gives.
  Applied Apply();

 private:
  CTremviaDoc& doc_;
  CEventFileRun run_;
  int end_ = 0;  // the catalogue's records once the part's planned ones are in
};

}  // namespace autoload

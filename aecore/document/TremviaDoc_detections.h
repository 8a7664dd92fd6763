// The reading of a matching run's detections back into the catalogue: which event files of
// the set hold a detection (their notes say so), which records are locked and stay as they
// are, and what each detection's record is to hold (the file's picks placed by its
// template's channel table, the location, origin time and correlation its notes give, and
// the detected flag), each planned through the gate into the run that writes them. No
// question is asked here but the gate's own: the command that starts the run asks, from what
// these give, and shows the account.
#pragma once
#include <string>
#include <vector>

class CAEHypo;
class CAEWave;
class CEventFileRun;
class CTremviaDoc;

namespace detections {

// The whole notes text of the file `w` holds: the detector's notes run past 126 characters,
// and the arrival count and template index stand at their end.
std::string Notes(const CAEWave& w);
// The notes say the file holds a detection.
bool IsDetection(const std::string& notes);

// The catalogue's current record made into what the detection in `w`, whose notes are
// `notes`, is to hold: its picks (as many as the experiment has sensors) placed by the
// channel table of the template the notes name (then also `w`'s), or by the file's own
// where that template has no record here; the values of the notes; the detected flag; the
// origin time the median of the picks' residuals. A record never located is given the
// velocities of its time first.
void FillRecord(CAEHypo& h, CAEWave& w, const std::string& notes);

// What a reading plans: the records planned into the run, and the locked ones it leaves.
struct Plan {
  std::vector<int> records;
  std::vector<int> locked;
};
// Walks `doc`'s set from event `first` to the catalogue's `end` records, and plans the
// record of each detection the gate admits into `run`. The document's waveform and current
// record are left on the last event read.
Plan PlanRun(CTremviaDoc& doc, CEventFileRun& run, int first, int end);

}  // namespace detections

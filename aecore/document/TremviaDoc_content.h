// The reading, planning and checking of the runs that rewrite the contents of a set's event
// files: the polarity correction (the channels of sensors named "-" turned over), the repair
// of channel groups recorded into the wrong files, and the conversion of the old file
// layout. Which files each run writes and as which number, which it passes over or leaves,
// where its walk through the set ends, and what each written file holds. No question is
// asked here: the command that starts the run asks, from what these give, and shows the
// account.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc_numbering.h"

class CAEHypo;
class CAEWave;
class CTremviaDoc;

namespace content {

using numbered::EventFiles;

// A waveform read from `source` to be written anew, as the file held it but for what the
// run changes; false with *why when it cannot be read whole.
bool ReadForRun(CAEWave& w, const std::string& source, std::string* why);
// The file `path` of the set of `like` read as that set's files are read (a SEG-2 set's
// files as SEG-2 files, an .aew set's as .aew files); null when it cannot be read (the
// reader says why).
std::unique_ptr<CAEWave> LoadLike(const CAEWave& like, const std::string& path);
// ReadForRun for a file of the set of `like`, read as LoadLike reads it.
std::unique_ptr<CAEWave> ReadLikeForRun(const CAEWave& like, const std::string& source,
                                        std::string* why);
// `w` written into `into` as AE event `n` of the set `set`, as SaveNumbered numbers it: ""
// or why not.
std::string WriteNumbered(CAEWave& w, const std::string& set, int n, const std::string& into);

// What a run that rewrites the contents of the set's files plans from the files it reads:
// the files it writes (each listed input, with the number it is written as), the files
// shorter than their headers say (left as they are: rewritten, their missing samples would
// be zeros and the sign of their damage gone), the velocity shots it passes over, and why
// it writes nothing at all.
struct Plan {
  std::vector<std::pair<std::size_t, int>> writes;
  std::vector<std::pair<std::size_t, int>> asTheyAre;  // holding their numbers already
  std::vector<std::string> shortLeft;
  int passed = 0;
  // The walk took up the listed events before this one (each read, whatever it planned for
  // it); the run leaves those after it as they are.
  std::size_t reached = 0;
  // Listed event `event` would be written as number `number` over the file of the listed
  // event `other`, which the walk has not read yet: the run writes nothing.
  struct Over {
    int event = 0, number = 0, other = 0;
  };
  std::optional<Over> over;
};

// What input k (read as `probe`) written as the file `target` needs: true to write it,
// false when the target holds what the run would write already.
using Needs = std::function<bool(std::size_t, const CAEWave&, const std::string&)>;

// The events `events` of the set from the one in hand on, numbered one after another from
// `first` into `wave`'s set (as the dialog set it) as the polarity correction and the
// channel-group repair write them: a shot is passed over and takes no number, a file
// shorter than its header says is left and keeps its number's place, and no later event is
// written into its own name (that event takes the next number no short file holds). `usable(k)` says
// whether the run can make input k at all (false ends the plan there, as does a file that
// cannot be read). The run has taken up none of `events` before. What a reader says of a
// file shorter than its header says is left for the run's end, which names it.
Plan PlanContentRun(const CAEWave& wave, const EventFiles& events, int first, const Needs& needs,
                    const std::function<bool(std::size_t)>& usable);

// The numbers a content run's files hold before (as listed) and after it, in its order.
std::vector<int> ReadNumbers(const EventFiles& events, const Plan& plan);
std::vector<int> WrittenNumbers(const Plan& plan);

// The new contents of input k written as number n: made while the run applies.
using Maker = std::function<CEventFileRun::Make(std::size_t, int)>;
// Each file `plan` writes added to `run` (as NumberedPath numbers it in `wave`'s set, with
// the contents `make` gives): "" when every one is, else the file that could not be read.
std::string AddToRun(CEventFileRun& run, const CAEWave& wave, const EventFiles& events,
                     const Plan& plan, const Maker& make);

// The channel-group repair: event k takes channels 8 .. 15 from the file two on and
// 16 .. 31 from the next one, so the plan reaches only the events with two files of the
// same shape (32 channels or more) after them. Files shorter than their headers say that
// the walk or its look ahead met are named in shortLeft, once each.
Plan PlanChannelGroupRepair(const CAEWave& wave, const EventFiles& events, int first);
// The repaired contents, written as events of the set `set`.
Maker ChannelGroupRepair(const EventFiles& events, const std::string& set);

// The channels whose sensor text is exactly "-".
std::vector<int> TurnedChannels(const CAEHypo& hypo);
// Every sample of the channels `turned` negated (16-bit: -32768 stays itself, as the
// recorder's own arithmetic does); true when a sample changed.
bool TurnOver(CAEWave& w, const std::vector<int>& turned);
// The polarity correction's plan: a file written in place under its own number is written
// only when a channel of it turns. Files are read as `wave`'s set's files are.
Plan PlanPolarityCorrection(const CAEWave& wave, const EventFiles& events, int first,
                            const std::vector<int>& turned);
// The corrected contents, read as `like`'s set's files are (a SEG-2 set's as SEG-2) and
// written as numbered event files of the set `set`. `like` outlives the run.
Maker PolarityCorrection(const CAEWave& like, const std::vector<int>& turned,
                         const std::string& set);

// An old set, named by its first folder (ABCDEFGH.000): the name is the folder's first 8
// characters and its first event a thousand times its last 3.
struct OldSet {
  std::string first;   // the folder chosen, without trailing separators
  std::string own;     // its own name
  std::string parent;  // the folder that holds it, where the new set is written
  std::string name;
  int k0 = 0;
  // The folder is named as the first folder of an old set.
  bool Named() const { return own.size() >= 8; }
  // The old file of event k, and the numbered event file it is converted into.
  std::string OldFile(int k) const;
  std::string NewFile(int k) const;
};
OldSet OldSetOf(const std::string& chosen);

// The folder where the conversion's note lies: where the next opening looks, beside the
// open experiment's parameter file (or its event set), which the old set's folder need not
// be.
std::string OldLayoutNoteFolder(const CTremviaDoc& doc);

// What the conversion plans: the events it converts (added to the run, with their new
// files), the old files shorter than their headers say (left as they are: converted, their
// missing samples would be zeros and the sign of their damage gone), and where it stops
// before the old set does.
struct OldLayoutPlan {
  std::vector<int> planned;
  std::vector<std::string> targets, shortLeft;
  std::string stoppedAt;  // the first old file that could not be read
  std::string said;       // the reader's words about it
  int later = 0;          // the old files after it
};
// Every old file read, from the first on, before anything is written: the first that
// cannot be read ends the old set the run converts.
OldLayoutPlan PlanOldLayout(CEventFileRun& run, const OldSet& set);
// The contents of a converted old file: the event is the old file's.
std::string ConvertOld(const std::string& source, const std::string& into);

}  // namespace content

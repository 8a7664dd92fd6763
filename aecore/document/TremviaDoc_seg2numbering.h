// The reading, planning and checking of the runs over a folder's numbered SEG-2 files:
// renumbering them one after another from 0 (which file becomes which, read from the files
// themselves: only SEG-2 files are renumbered; a new name that would replace a file outside
// the run; numbers that would disagree with a file's own header), marking them by the class
// of their onsets, and writing a set's event files into a folder as SEG-2 or .aew files. No question is asked here: where a scan meets a
// long gap in the numbers, the command is asked (`endAtGap`) whether the set ends there; the
// command asks the rest, from what these give, and shows the account.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CAEHypo;
class CTremviaDoc;
struct KZ_WaveHeader;

namespace seg2numbering {

// A numbered file's name: six digits, a dot and a three-character extension.
bool Shaped(const std::string& name);
// The event number a SEG-2 file's own header gives ("AE#=" in its comments, as this
// program and the matching program write it); -1 when the header names none.
int HeaderEventNumber(const KZ_WaveHeader& header);

// One file of a renumbering: number `from` (at `fromPath`) renamed as number `to`; `held`
// the event number its header gives, -1 when none.
struct Move {
  int from, to;
  std::string fromPath, toPath;
  int held;
};

// What a renumbering reads: the files in the order of their numbers, each renamed as the
// next number from 0; and the first file that is no SEG-2 file (its name), which ends the
// scan, empty when none.
struct Scan {
  std::vector<Move> moves;
  std::string foreign;
};
// The files `folder`NNNNNN.`ext` from number `first` on, read until a file that is no
// SEG-2 file, or past a gap of more than 500 numbers where `endAtGap()` says the set ends.
Scan ReadFiles(const std::string& folder, const std::string& ext, int first,
               const std::function<bool()>& endAtGap);
// The first move whose new name is a file outside the run, which it would replace; null when
// none (a name another file of the run leaves is free by the time it is taken).
const Move* ReplacesOutsider(const std::vector<Move>& moves);
// The moves that would give a file a number its own header does not give: how many, and the
// first.
struct Disagreement {
  int count = 0;
  const Move* first = nullptr;
};
Disagreement Disagreeing(const std::vector<Move>& moves);

// One file of a marking: the file at `from` to be renamed `to`, its name prefixed by the
// class of its onsets ("S_" class 1, "X_" class 2, "Q_" class 3).
struct Mark {
  std::string from, to;
};
// The files `folder`NNNNNN.sg2 from number 0 on, until 1000 numbers after the last one that
// reads as a SEG-2 file: those whose onsets, classed with `hypo`'s noise index, half width
// and ratio, fall in a marked class, in the order of their numbers. Nothing is renamed.
std::vector<Mark> PlanMarks(const std::string& folder, const CAEHypo& hypo);

// What writing a set's event files into a folder did.
struct Converted {
  int written = 0, failed = 0;
};
// Every event file of `doc`'s set from the event in hand on written into `folder` (as
// NNNNNN.aew, or NNNNNN.sg2 with the picks of its record), until past a gap of more than 500
// numbers `endAtGap()` says the set ends. The event in hand and its record are taken up
// again at the end.
Converted ConvertEvents(CTremviaDoc& doc, const std::string& folder, bool aew,
                        const std::function<bool()>& endAtGap);

}  // namespace seg2numbering

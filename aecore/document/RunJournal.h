// The note a run that rewrites the event files of a set keeps while it works: which files
// it goes through, which recording each holds, and the number each is to be written as.
// It is written (through the one writer) before the run replaces its first file and
// removed when the run has ended; one still there at the next opening of the experiment
// means the run was cut short (a kill, a power cut), and what it did and what remains is
// read from the files themselves, or, for a run whose files do not show it (the same
// number and time before and after), from the lines the run added to the note as it went,
// and said.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Which recording a numbered event file holds, from its own header.
struct RJ_Recording {
  bool read = false;
  std::string set;  // the header's file-set name
  int event = -1;   // the header's event number (its low 16 bits)
  std::int32_t sec = 0, usec = 0;
  int calendar[6] = {};  // year, month, day, hour, minute, second
  // The recording whatever number or corrected time mark a run gave its file: its set,
  // calendar time and microseconds (a time-mark correction moves only the seconds count).
  std::string Key() const;
};

// Reads the header of the numbered event file `path`; false when it is no readable event
// file.
bool RJ_ReadRecording(const std::string& path, RJ_Recording* out);

// The numbers of a sorted list as ranges, as the runs' boxes give them: "1000",
// "1000 to 1002, 1005" (the first four, then how many more).
std::string RJ_Ranges(const std::vector<int>& numbers);

struct RunJournal {
  std::string command;  // the run's name as its boxes give it ("Renumbering")
  // The copy of the program that makes the run (plat::WriterOwner; "<pid>@<host>" in notes
  // of older versions, or empty in the oldest, whose owner cannot be told).
  std::string owner;
  std::string folder, name;  // the set the run writes
  int first = 0;             // the number it writes from
  struct Entry {
    std::string source;  // the file the run reads
    int target = -1;     // the number it writes it as; -1 when the run decides as it goes
    RJ_Recording rec;    // what the source held when the run began
    // What the file the run writes from it is to hold once written, where its header shows
    // the run's work (a time shift: the new start time); not read where it does not.
    RJ_Recording after;
  };
  std::vector<Entry> entries;
  // A run that keeps to no number it knows ahead, or whose files keep the recording they
  // held (a time-mark correction, a polarity correction), says in the note, as each file
  // is in place, which of its files it went through: `verb` is what it does to a file
  // ("corrected"), and `done` holds, in the order they were placed, the entry and the
  // number it was written as (-1: gone through and left as it was). `sent` holds the same
  // as each file was handed to the writer: those the disk may have had in place when the
  // program ended, though the note could not say so yet.
  bool progress = false;
  std::string verb = "written";
  std::vector<std::pair<int, int>> done, sent;
};

// The journal of runs writing set `name` in `folder`: "folder/name.RUN".
std::string RJ_PathFor(const std::string& folder, const std::string& name);
// The file of event n of the set the journal's run writes.
std::string RJ_TargetPath(const RunJournal& j, int n);
bool RJ_Write(const std::string& path, const RunJournal& j, std::string* reason);
// Adds to the note at `path` that its run went through entry `entry` (written as `number`,
// -1 when left as it was). False when the line could not be added.
// With `placed` false: the file was handed to the writer, and may be in place or not.
bool RJ_AppendDone(const std::string& path, int entry, int number, bool placed = true,
                   std::string* reason = nullptr);
// A whole number in [lo, hi], written as a run's note writes it (decimal, at most 20
// characters, nothing after it); *v is set only when it is one. Both kinds of note read
// their numbers with it.
bool RJ_Number(const std::string& s, long long lo, long long hi, long long* v);
// False when `path` is no run journal. Every number is checked against what a run writes;
// with `damage` given, why a note that cannot be read is none goes there.
bool RJ_Read(const std::string& path, RunJournal* j, std::string* damage = nullptr);
// What the files say of a run cut short: how far it got, what remains, and every
// recording that two files now hold.
std::string RJ_Account(const RunJournal& j);
// The same, with whether some file remains that neither the note, nor the file's header,
// nor the writer's hidden files left beside it can say to be old or new, or a file is not
// there whose old bytes the writer kept aside (*unresolved: the account names where those
// bytes are), and those hidden files that belong to the run's files (*leftovers, their
// paths).
std::string RJ_Account(const RunJournal& j, bool* unresolved, std::vector<std::string>* leftovers);
// Two files of the run's set or input that hold one recording, as "A and B (event 5 of
// the set S, started at 12.000034 s)"; empty when every recording is in one file.
std::vector<std::string> RJ_RecordingsTwice(const RunJournal& j);

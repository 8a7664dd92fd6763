// Batch rewriting of every SEG-2 file of a folder into another (or the same) folder.
// Folders are given with their trailing separator. Files that do not load are skipped;
// each file is read whole before its new version replaces any file. The samples keep
// the data format code of the file when it is 2 or 4, else they are written as 16-bit
// integers. Both return the number of files that could not be written (each also told
// on the standard error stream).
#pragma once
#include <functional>
#include <string>

class KZ_WaveDataSeg2;

// Drops the traces at the given positions (0-based, in ascending order, as in the file
// read; positions past its traces are ignored).
int KZ_Seg2DropTracesInFolder(const std::string& source, const int positions[], int count,
                              const std::string& destination);
// Moves the start time of every file by `shift` seconds.
int KZ_Seg2ShiftTimesInFolder(const std::string& source, double shift,
                              const std::string& destination);

// Moves the start of the file in hand by `delta` microseconds: every field that says it
// together (TIME_SEC_USEC, the acquisition date and time of day with its fraction of the
// second, every trace's TIME_BEGIN). False, with *why, when the start cannot be moved whole
// (its seconds field would wrap; its day changes and its date cannot be read).
bool KZ_Seg2ShiftStart(KZ_WaveDataSeg2& w, long long delta, std::string* why);
// Reads the SEG-2 file `source`, changes it by `change` (empty when done, else why not,
// which the result gives after the file's name), and
// writes what it then holds into `into` through the one writer, laid out as `source` is
// (its own NOTE kept): empty when done, else why not.
std::string KZ_Seg2RewriteFile(const std::string& source, const std::string& into,
                               const std::function<std::string(KZ_WaveDataSeg2&)>& change);

// The reading and planning of renaming event files as shooting runs: the files from the
// event in hand on take, one per entry of the list of shooting sensors, names that say the
// run and the sensor that fired ("007_P03.WAV"), a new run after each full list. Every file
// and its new name are settled before the first is renamed; no question is asked here.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class CAEWave;

namespace shooting {

// The shooting sensors a list such as "0,3,12" names, in its order.
std::vector<int> ShootingPZTs(const std::string& list);

// The channels of `pzts` that a recording of `channels` channels does not have, each once,
// in the order named: a name says which channel's sensor fired.
std::vector<int> AbsentChannels(const std::vector<int>& pzts, int channels);

struct Renaming {
  int event;
  std::string from, to;
};

// The renaming of the listed files (event number, path) from the first on as shooting
// runs from `firstRun`: one file per entry of `pzts`, only the first list's worth unless
// `scanAll`. A rename never replaces a file nor gives two files one name: the plan then
// stops at that file (`clash`), naming its new name and whether another file of the run
// would get it too.
struct Plan {
  std::vector<Renaming> renamings;
  int lastRun = 0;  // the shooting run of the last file planned
  bool clash = false;
  std::string clashFrom, clashTo;
  bool clashTaken = false;
};
Plan PlanRenaming(const std::vector<std::pair<int, std::string>>& events,
                  const std::vector<int>& pzts, int firstRun, bool scanAll);

// Renames the plan's files in order, stopping at the first that fails: how many were
// renamed.
std::size_t Rename(const std::vector<Renaming>& renamings);

// The shooting run the next renaming starts from once `renamed` files of runs of `perRun`
// files from `firstRun` are renamed.
int NextRun(std::size_t renamed, std::size_t perRun, int firstRun);

// Once the first `renamed` files of `renamings` (planned from the listed files `events`) are
// renamed, `wave` goes on with an event that is still there: the one after the renamed
// files, else the one before them, else the last renamed file under its new name. With
// nothing renamed, the event in hand is still there and is kept.
void GoOnAfterRenaming(CAEWave& wave, const std::vector<std::pair<int, std::string>>& events,
                       const std::vector<Renaming>& renamings, std::size_t renamed);

}  // namespace shooting

// The planning of renaming event files as shooting runs.
#include "aecore/document/TremviaDoc_shooting.h"

#include <algorithm>

#include "aecore/waveform/AEWave.h"
#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace shooting {

// Steps KZ_NextInt along the text until it returns null or reaches the terminator, so an empty
// list gives no sensors.
std::vector<int> ShootingPZTs(const std::string& list) {
  std::vector<int> pzts;
  const char* s = list.c_str();
  while (s && *s) {
    int v = 0;
    const char* next = KZ_NextInt(s, ',', &v);
    pzts.push_back(v);
    s = next;
  }
  return pzts;
}

// Channels outside 0 to channels-1 are absent; the search keeps only the first of repeats, so
// {3,16,-1,16,15} with 16 channels gives {16,-1}.
std::vector<int> AbsentChannels(const std::vector<int>& pzts, int channels) {
  std::vector<int> absent;
  for (const int p : pzts)
    if ((p < 0 || p >= channels) && std::find(absent.begin(), absent.end(), p) == absent.end())
      absent.push_back(p);
  return absent;
}

Plan PlanRenaming(const std::vector<std::pair<int, std::string>>& events,
                  const std::vector<int>& pzts, int firstRun, bool scanAll) {
  Plan plan;
  const std::size_t count = scanAll ? events.size() : std::min(pzts.size(), events.size());
  int shoot = firstRun;
  for (std::size_t i = 0; i < count; ++i) {
    // A new run starts at each full list: with {3,5} from run 7, files 0 and 1 take run 7, files 2
    // and 3 run 8, and file 4 run 9.
    if (i > 0 && i % pzts.size() == 0) ++shoot;
    const std::string& from = events[i].second;
    const std::string to = KZ_GetFolder(from) + plat::Format("%03d_P%02d", shoot, pzts[i % pzts.size()]) +
                           "." + KZ_GetFileExt(from);
    // Names are compared in upper case, so a name already given to an earlier file clashes
    // whatever its case.
    const bool taken = std::any_of(plan.renamings.begin(), plan.renamings.end(),
                                   [&](const Renaming& r) {
                                     return plat::ToUpper(r.to) == plat::ToUpper(to);
                                   });
    if (plat::FileExists(to) || taken) {
      plan.clash = true;
      plan.clashFrom = from;
      plan.clashTo = to;
      plan.clashTaken = taken;
      break;
    }
    plan.renamings.push_back({events[i].first, from, to});
  }
  // After a clash this is the run of the stopped file, which has no renaming in the plan.
  plan.lastRun = shoot;
  return plan;
}

std::size_t Rename(const std::vector<Renaming>& renamings) {
  std::size_t renamed = 0;
  while (renamed < renamings.size() && plat::RenameFile(renamings[renamed].from, renamings[renamed].to))
    ++renamed;
  return renamed;
}

int NextRun(std::size_t renamed, std::size_t perRun, int firstRun) {
  // The last renamed file's run lies (renamed-1)/perRun runs past firstRun, and the next starts
  // one after it: 3 renamed in runs of 2 from 7 gives 7+1+1 = 9.
  return renamed == 0 ? firstRun : firstRun + static_cast<int>((renamed - 1) / perRun) + 1;
}

void GoOnAfterRenaming(CAEWave& wave, const std::vector<std::pair<int, std::string>>& events,
                       const std::vector<Renaming>& renamings, std::size_t renamed) {
  bool shown = renamed == 0;  // nothing renamed: the event in hand is still there
  if (!shown && renamed < events.size()) {
    wave.m_nEvent = events[renamed].first;
    shown = wave.OpenEvent(wave.m_nEvent) != 0;
  }
  // With no next event opened, the number is set to the first renamed event so that Step(-1) moves
  // to the one before them.
  if (!shown) {
    wave.m_nEvent = renamings.front().event;
    shown = wave.Step(-1) != 0;
  }
  // This is reached only with at least one file renamed, so renamed-1 is a valid index.
  if (!shown) {
    wave.m_nEvent = renamings[renamed - 1].event;
    wave.m_strPath = plat::ResolvePath(renamings[renamed - 1].to);
    wave.Load(wave.m_strPath);
  }
}

}  // namespace shooting

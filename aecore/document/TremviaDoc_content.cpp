// The planning of the runs that rewrite the contents of a set's event files, without a view.
#include "aecore/document/TremviaDoc_content.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <typeinfo>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/ForwardingUi.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace content {

// Both flags are set before Load so they are in force while the file is read. A load that succeeds
// on a file shorter than its header says still fails here, and *why names which of the two cases
// it was.
bool ReadForRun(CAEWave& w, const std::string& source, std::string* why) {
  w.m_bRunSaysWriteFailure = true;
  w.m_bKeepFileLayout = true;
  if (w.Load(source) && !w.m_bShort) return true;
  *why = source + (w.m_bShort ? " is shorter than its header says." : " could not be read.");
  return false;
}

// The exact dynamic type of `like` picks the reader, since typeid compares exact types; a class
// derived from either named type falls to the plain CAEWave reader. For the SEG-2 and .aew types
// the path goes to the constructor and no load result is checked.
std::unique_ptr<CAEWave> LoadLike(const CAEWave& like, const std::string& path) {
  std::unique_ptr<CAEWave> w;
  if (typeid(like) == typeid(CAEWaveSeg2))
    w = std::make_unique<CAEWaveSeg2>(path);
  else if (typeid(like) == typeid(CAEWave_Aew))
    w = std::make_unique<CAEWave_Aew>(path);
  else if (w = std::make_unique<CAEWave>(); !w->Load(path))
    return nullptr;
  // A reader that gave no channels counts as unreadable. This is the only failure test for the two
  // constructor-read types.
  if (w->GetNumChannels() <= 0) return nullptr;
  return w;
}

// Unlike ReadForRun, the two flags are set on the object after it has been loaded.
std::unique_ptr<CAEWave> ReadLikeForRun(const CAEWave& like, const std::string& source,
                                        std::string* why) {
  std::unique_ptr<CAEWave> w = LoadLike(like, source);
  if (w && !w->m_bShort) {
    w->m_bRunSaysWriteFailure = true;
    w->m_bKeepFileLayout = true;
    return w;
  }
  *why = source + (w ? " is shorter than its header says." : " could not be read.");
  return nullptr;
}

std::string WriteNumbered(CAEWave& w, const std::string& set, int n, const std::string& into) {
  // The 8-byte name is cleared first, so a name such as "SYN" copies 4 bytes ("SYN" plus its
  // terminator) and the rest stay zero. A name of 8 or more characters fills all 8 bytes with no
  // terminator.
  std::memset(w.m_pHeader->szName, 0, 8);
  std::memcpy(w.m_pHeader->szName, set.c_str(), std::min<std::size_t>(set.size() + 1, 8));
  // The 16-bit field keeps only the low bits: event 70000 is stored here as 4464, while nEvent
  // holds 70000.
  w.m_pHeader->nEvent16 = static_cast<std::uint16_t>(n);
  w.m_pHeader->nEvent = n;
  if (w.SaveAs(into)) return std::string();
  // When the writer left no reason of its own, a general one naming the target is given.
  return w.m_strWriteFailure.empty() ? into + " could not be written." : w.m_strWriteFailure;
}

Plan PlanContentRun(const CAEWave& wave, const EventFiles& events, int first, const Needs& needs,
                    const std::function<bool(std::size_t)>& usable) {
  Plan plan;
  // The listed event each file is, and whether the walk has read it: an event file not
  // planned yet is never written over, as the run would write over it before reading it.
  const std::map<std::string, std::size_t> index = numbered::IndexByFile(events);
  // One flag per listed event, set once the walk has read that event's file.
  std::vector<char> reached(events.size(), 0);
  const auto takeUp = [&](const std::string& path) {
    if (const auto it = index.find(numbered::FileKey(path)); it != index.end())
      reached[it->second] = 1;
  };
  const auto notTakenUp = [&](const std::string& path) {
    const auto it = index.find(numbered::FileKey(path));
    // Gives -1 for a path that is no listed event's file or whose event was read already, else
    // that event's listed number.
    return it == index.end() || reached[it->second] ? -1 : events[it->second].first;
  };
  // The short files the run leaves keep their own names too: a later event numbered below
  // its own number (a gap closed before it, a lower first number) takes the next number
  // that is no short file's, where writing would lose the damaged recording.
  std::set<std::string> keptShort;
  int n = first;
  // The walk stops at the first input `usable` rejects, so everything after it is left out of the
  // plan.
  for (std::size_t k = 0; k < events.size() && usable(k); ++k) {
    // A file shorter than its header says is named once, at the run's end.
    BoxesHeld held;
    const std::unique_ptr<CAEWave> read = LoadLike(wave, events[k].second);
    if (read && read->m_bShort) held.Drop();
    if (!read) break;  // the walk ends where the set cannot be read
    const CAEWave& probe = *read;
    // The file is marked read before its target is checked. An event written in place under its
    // own number, such as 16 as 16, then finds its own file read and raises no Over.
    takeUp(events[k].second);
    // Counts every input read, including shots and short files.
    plan.reached = k + 1;
    if (probe.IsVelocityShot()) {
      ++plan.passed;
      continue;
    }
    // A short file uses up number n, so with first 16 the short event 17 holds 17 and event 18 is
    // still written as 18.
    if (probe.m_bShort) {
      plan.shortLeft.push_back(events[k].second);
      keptShort.insert(numbered::FileKey(events[k].second));
      ++n;
      continue;
    }
    while (keptShort.contains(numbered::FileKey(numbered::NumberedPath(wave, n)))) ++n;
    const std::string target = numbered::NumberedPath(wave, n);
    // The target is a listed file the walk has not read yet; writing it first would destroy that
    // input. With first 17, event 16 targets file 17, which gives Over{16, 17, 17} with reached
    // left at 1.
    if (const int other = notTakenUp(target); other >= 0) {
      plan.over = Plan::Over{events[k].first, n, other};
      // Only writes is emptied; asTheyAre and shortLeft keep what the walk found before this
      // event.
      plan.writes.clear();
      return plan;
    }
    (needs(k, probe, target) ? plan.writes : plan.asTheyAre).emplace_back(k, n);
    ++n;
  }
  return plan;
}

std::vector<int> ReadNumbers(const EventFiles& events, const Plan& plan) {
  std::vector<int> read;
  // Both functions follow plan.writes in order, so entry i of each describes the same file.
  for (const auto& [k, n] : plan.writes) read.push_back(events[k].first);
  return read;
}

std::vector<int> WrittenNumbers(const Plan& plan) {
  std::vector<int> written;
  for (const auto& [k, n] : plan.writes) written.push_back(n);
  return written;
}

std::string AddToRun(CEventFileRun& run, const CAEWave& wave, const EventFiles& events,
                     const Plan& plan, const Maker& make) {
  // Stops at the first file the run refuses and returns that input's path; the files added before
  // it stay in the run.
  for (const auto& [k, n] : plan.writes)
    if (!run.AddContent(events[k].second, numbered::NumberedPath(wave, n), n, make(k, n)))
      return events[k].second;
  return std::string();
}

Plan PlanChannelGroupRepair(const CAEWave& wave, const EventFiles& events, int first) {
  // A file shorter than its header says gives no channels: named at the run's end.
  std::vector<std::string> shortNext;
  // A short file can be looked at by up to three events, so shortNext may hold it more than once;
  // the loop at the end removes the repeats.
  const auto shapeOf = [&shortNext](const std::string& path, int* channels, int* samples) {
    CAEWave w;
    BoxesHeld quiet;  // said by the walk, or at the run's end
    const bool read = w.Load(path);
    quiet.Drop();
    if (read && w.m_bShort) shortNext.push_back(path);
    if (!read || w.m_bShort) return false;
    *channels = w.GetNumChannels();
    *samples = w.m_pHeader->nSamples;
    return true;
  };
  const auto usable = [&](std::size_t k) {
    int c0 = 0, s0 = 0, c = 0, s = 0;
    // An event with fewer than two files after it is unusable. If its own file cannot be read but
    // two files follow, it is let through so the walk itself meets the bad file and ends or
    // records it there.
    if (k + 2 >= events.size() || !shapeOf(events[k].second, &c0, &s0)) return k + 2 < events.size();
    for (const std::size_t j : {k + 1, k + 2})
      if (!shapeOf(events[j].second, &c, &s) || c != c0 || s != s0) return false;
    // The repair copies channels up to 31, so fewer than 32 channels makes the event unusable.
    return c0 >= 32;
  };
  // Every usable event is written, even under its own number, because its contents change.
  Plan plan = PlanContentRun(
      wave, events, first, [](std::size_t, const CAEWave&, const std::string&) { return true; },
      usable);
  for (const std::string& path : shortNext)
    if (std::find(plan.shortLeft.begin(), plan.shortLeft.end(), path) == plan.shortLeft.end())
      plan.shortLeft.push_back(path);
  return plan;
}

Maker ChannelGroupRepair(const EventFiles& events, const std::string& set) {
  return [events, set](std::size_t k, int number) -> CEventFileRun::Make {
    const std::string a = events[k + 1].second, b = events[k + 2].second;
    // The neighbours' paths are fixed when the Make is built, from the list `events` as it was
    // captured.
    return [a, b, set, number](const std::string& source, const std::string& into) {
      CAEWave w, next, after;
      std::string why;
      if (!ReadForRun(w, source, &why) || !ReadForRun(next, a, &why) ||
          !ReadForRun(after, b, &why))
        return why;
      const std::size_t ns = static_cast<std::size_t>(w.m_pHeader->nSamples);
      std::int16_t* s = w.m_pSamples.data();
      // Samples are stored channel after channel, so channel c starts at c * ns. With ns = 64,
      // channels 8 to 15 are elements 512 to 1023 of the file two on. The sizes are not checked
      // here and rest on the plan's same-shape test.
      std::copy(after.m_pSamples.begin() + 8 * ns, after.m_pSamples.begin() + 16 * ns, s + 8 * ns);
      std::copy(next.m_pSamples.begin() + 16 * ns, next.m_pSamples.begin() + 32 * ns, s + 16 * ns);
      return WriteNumbered(w, set, number, into);
    };
  };
}

std::vector<int> TurnedChannels(const CAEHypo& hypo) {
  std::vector<int> turned;
  for (int c = 0; c < static_cast<int>(hypo.m_pSensorName.size()); ++c)
    if (hypo.m_pSensorName[static_cast<std::size_t>(c)] == "-") turned.push_back(c);
  return turned;
}

bool TurnOver(CAEWave& w, const std::vector<int>& turned) {
  const std::size_t ns = static_cast<std::size_t>(w.m_pHeader->nSamples);
  bool changed = false;
  for (const int c : turned) {
    if (c >= w.GetNumChannels()) continue;
    std::int16_t* x = w.m_pSamples.data() + static_cast<std::size_t>(c) * ns;
    for (std::size_t i = 0; i < ns; ++i) {
      // Only a nonzero sample counts as a change, so a flat channel negates to itself and the
      // function returns false.
      changed = changed || x[i] != 0;
      x[i] = static_cast<std::int16_t>(-x[i]);
    }
  }
  return changed;
}

Plan PlanPolarityCorrection(const CAEWave& wave, const EventFiles& events, int first,
                            const std::vector<int>& turned) {
  return PlanContentRun(
      wave, events, first,
      [&](std::size_t k, const CAEWave& probe, const std::string& target) {
        std::string why;
        // A file written under a different number is always written. A file written in place is
        // written only when turning changes a sample, and one that cannot be read again counts as
        // needing nothing.
        if (numbered::FileKey(target) != numbered::FileKey(events[k].second)) return true;
        const std::unique_ptr<CAEWave> w = ReadLikeForRun(wave, probe.m_strPath, &why);
        return w && TurnOver(*w, turned);
      },
      [](std::size_t) { return true; });
}

Maker PolarityCorrection(const CAEWave& like, const std::vector<int>& turned,
                         const std::string& set) {
  // Only a pointer is kept, so `like` must stay alive until the run has made every file.
  const CAEWave* const l = &like;
  return [turned, set, l](std::size_t, int number) -> CEventFileRun::Make {
    return [turned, set, l, number](const std::string& source, const std::string& into) {
      std::string why;
      const std::unique_ptr<CAEWave> w = ReadLikeForRun(*l, source, &why);
      if (!w) return why;
      // The file is written even when no sample changed.
      TurnOver(*w, turned);
      return WriteNumbered(*w, set, number, into);
    };
  };
}

std::string OldSet::OldFile(int k) const {
  // For name ABCDEFGH and k = 2001 this gives parent/ABCDEFGH.002/ABCDEFGH.20/2001.wav.
  return parent + "/" + name +
         plat::Format(".%03d/%s.%-1d/%-d.wav", k / 1000, name.c_str(), k / 100, k);
}

std::string OldSet::NewFile(int k) const {
  // For k = 2001 this gives parent/ABCDEFGH.02/002001.WAV, beside the old set rather than inside
  // it.
  return plat::Format("%s/%s.%02d/%06d.WAV", parent.c_str(), name.c_str(), k / 1000, k);
}

OldSet OldSetOf(const std::string& chosen) {
  OldSet set;
  set.first = chosen;
  // Trailing separators are stripped so that "…/ABCDEFGH.002//" still yields the folder name
  // ABCDEFGH.002.
  while (!set.first.empty() && (set.first.back() == '\\' || set.first.back() == '/'))
    set.first.pop_back();
  const std::size_t cut = set.first.find_last_of("\\/");
  set.own = cut == std::string::npos ? set.first : set.first.substr(cut + 1);
  set.parent = cut == std::string::npos ? std::string() : set.first.substr(0, cut);
  if (!set.Named()) return set;
  set.name = set.own.substr(0, 8);
  // Named() guarantees at least 8 characters, so the last three can always be taken. "002" gives
  // k0 = 2000.
  set.k0 = 1000 * std::atoi(set.own.substr(set.own.size() - 3).c_str());
  return set;
}

std::string OldLayoutNoteFolder(const CTremviaDoc& doc) {
  std::string noteFolder;
  if (!doc.m_strParFile.empty()) {
    const std::string par = plat::NormalizeSeparators(doc.m_strParFile);
    const std::size_t slash = par.find_last_of('/');
    // A parameter file named without any folder gives the current folder.
    noteFolder = slash == std::string::npos ? std::string(".") : par.substr(0, slash);
  } else {
    std::string set;
    doc.m_pWave->EventSet(&set, &noteFolder);
  }
  if (noteFolder.empty()) noteFolder = ".";
  return noteFolder;
}

OldLayoutPlan PlanOldLayout(CEventFileRun& run, const OldSet& set) {
  OldLayoutPlan plan;
  // The walk goes from k0 for as long as the next old file exists; the first missing number ends
  // the set.
  for (int k = set.k0; plat::FileExists(plat::ResolvePath(set.OldFile(k))); ++k) {
    const std::string old = set.OldFile(k);
    CAEWave probe;
    BoxesHeld held;
    if (!probe.LoadOld(old)) {
      while (plat::FileExists(plat::ResolvePath(set.OldFile(k + 1 + plan.later)))) ++plan.later;
      plan.stoppedAt = old;
      // The reader's words are taken before they are dropped.
      plan.said = held.Said();
      held.Drop();
      break;
    }
    if (probe.m_bShort) {
      held.Drop();
      plan.shortLeft.push_back(old);
      continue;
    }
    held.Release();
    plan.targets.push_back(set.NewFile(k));
    // When the run refuses a file the walk ends, and that file's target stays in targets without
    // being listed in planned.
    if (!run.AddContent(old, plan.targets.back(), k, ConvertOld)) break;
    plan.planned.push_back(k);
  }
  return plan;
}

std::string ConvertOld(const std::string& source, const std::string& into) {
  CAEWave w;
  w.m_bRunSaysWriteFailure = true;
  BoxesHeld heldNow;
  if (!w.LoadOld(source) || w.m_bShort) {
    const std::string said = heldNow.Said();
    heldNow.Drop();
    // The reader's own words, when there are any, follow the file's name.
    return source + " could not be read" + (said.empty() ? "." : ": " + said);
  }
  // Written anew, the event is the old file's, not whatever the page shows.
  w.m_strPath = source;
  if (w.SaveAs(into)) return std::string();
  // As in WriteNumbered, a general message is given when the writer left no reason.
  return w.m_strWriteFailure.empty() ? into + " could not be written." : w.m_strWriteFailure;
}

}  // namespace content

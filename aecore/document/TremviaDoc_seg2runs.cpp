// The planning of the runs that rewrite a folder of SEG-2 files, without a view.
#include "aecore/document/TremviaDoc_seg2runs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_numbering.h"
#include "aecore/document/TremviaDoc_timeshift.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/KZ_Seg2Folder.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "platform/FileSystem.h"

namespace seg2runs {

// Matches `folder + "*.sg2"`, skips folders and names that start with '.', and sorts the rest by
// name, so zero-padded numbered names come out in number order.
std::vector<std::string> Seg2Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const plat::FindData& e : plat::FindFiles(folder + "*.sg2"))
    if (!e.isFolder && !e.name.empty() && e.name[0] != '.') names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

int WholeNumberOf(const std::string& name) {
  std::size_t digits = 0;
  // At most nine digits are counted. A number is given only when the digits are followed by '.':
  // "000012.sg2" gives 12, while ".sg2" and a ten-digit name give -1.
  while (digits < name.size() && digits < 9 && std::isdigit(static_cast<unsigned char>(name[digits])))
    ++digits;
  return digits > 0 && digits < name.size() && name[digits] == '.'
             ? std::atoi(name.substr(0, digits).c_str())
             : -1;
}

FolderPlan PlanFolder(const std::string& from, const std::string& to, const Change& change) {
  FolderPlan plan;
  for (const std::string& name : Seg2Names(from)) {
    KZ_WaveDataSeg2 probe;
    // An unreadable file goes to `unread` and the scan goes on. The first refusal by `change`
    // instead stops the scan, leaving only the earlier files in `names`.
    if (!probe.Load(from + name, 1, 0, 0)) {
      plan.unread.push_back(name);
      continue;
    }
    if (std::string why = change(probe); !why.empty()) {
      plan.refused = name;
      plan.why = std::move(why);
      break;
    }
    plan.names.push_back(name);
    // The set's own folder chosen as the target, by whatever spelling, is the folder read.
    if (plat::FileExists(plat::ResolvePath(to + name))) {
      plan.replaced.push_back(name);
      // Once any replaced target has the same `FileKey` as its source, `inPlace` stays true.
      plan.inPlace =
          plan.inPlace || numbered::FileKey(to + name) == numbered::FileKey(from + name);
    }
  }
  return plan;
}

std::string JournalOf(const CTremviaDoc& doc, const std::string& from) {
  const std::string par = timeshift::ParameterFile(doc);
  std::string own = from;
  while (own.size() > 1 && (own.back() == '/' || own.back() == '\\')) own.pop_back();
  return par.empty() ? RJ_PathFor(own, "SEG2") : timeshift::JournalBeside(par);
}

std::string PlanRun(CEventFileRun& run, const FolderPlan& plan, const std::string& from,
                    const std::string& to, const Change& change) {
  // Stops at the first file `AddContent` rejects and returns its name. The lambda holds its own
  // copy of `change`, so it can outlive this call.
  for (const std::string& name : plan.names)
    if (!run.AddContent(from + name, to + name, WholeNumberOf(name),
                        [change](const std::string& source, const std::string& into) {
                          return KZ_Seg2RewriteFile(source, into, change);
                        }))
      return name;
  return std::string();
}

bool WritesEventInHand(const CTremviaDoc& doc, const FolderPlan& plan, const std::string& to) {
  const CAEWave* w = doc.m_pWave.get();
  if (!w || !doc.HasEvent()) return false;
  // Paths are compared by `FileKey`, so another spelling of the event's path still matches.
  const std::string key = numbered::FileKey(w->m_strPath);
  for (const std::string& name : plan.names)
    if (numbered::FileKey(to + name) == key) return true;
  return false;
}

}  // namespace seg2runs

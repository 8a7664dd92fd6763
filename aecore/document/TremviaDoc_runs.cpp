// What the document does for the runs that rewrite a set's event files: blanking the
// records a run leaves describing a recording another record describes, and saying at
// opening what a run that was cut short left.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

std::vector<int> CTremviaDoc::BlankRecords(const std::vector<std::pair<int, int>>& pairs) {
  std::vector<int> blanked;
  if (!m_pHypo || pairs.empty()) return blanked;
  CAEHypo& h = *m_pHypo;
  const AEHRecord current = h.m_Rec;
  // A rework of stored records: the gate says the first refusal in a box and counts the
  // others in the status bar.
  BeginReworkBatch();
  for (const auto& [n, twin] : pairs) {
    AEHRecord let{};
    let.nIndex = twin;  // the record that describes the same recording
    if (!StoreRecord(n, let, AEH_PART_BLANK)) continue;
    RemoveEventEntry(static_cast<std::uint32_t>(n));
    blanked.push_back(n);
  }
  EndSaveBatch();
  h.m_Rec = current;
  if (std::find(blanked.begin(), blanked.end(), h.m_Rec.nIndex) != blanked.end()) {
    const int keep = h.m_Rec.nIndex;
    h.m_Rec = AEHRecord{};
    h.m_Rec.nIndex = keep;
  }
  return blanked;
}

void CTremviaDoc::SayCutShortRuns() {
  // The journals of the runs that wrote into the experiment's folder or into the set of
  // the file opened.
  std::vector<std::string> folders;
  if (!m_strParFile.empty()) folders.push_back(KZ_GetFolder(plat::NormalizeSeparators(m_strParFile)));
  if (m_pWave && !m_pWave->m_strPath.empty()) {
    std::string name, folder;
    m_pWave->EventSet(&name, &folder);
    folders.push_back(folder + "/");
  }
  std::vector<std::string> seen;
  for (const std::string& folder : folders) {
    const std::string dir = folder.empty() ? std::string("./") : folder;
    for (const plat::FindData& fd : plat::FindFiles(dir + "*.RUN")) {
      if (fd.isFolder) continue;
      const std::string path = plat::ResolvePath(dir + fd.name);
      const std::string key = plat::ToLower(path);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      RunJournal j;
      if (!RJ_Read(path, &j)) continue;
      bool unresolved = false;
      std::vector<std::string> leftovers;
      std::string said = RJ_Account(j, &unresolved, &leftovers);
      std::string names;
      for (std::size_t i = 0; i < leftovers.size() && i < 4; ++i)
        names += (i == 0 ? "" : ", ") + leftovers[i];
      if (leftovers.size() > 4)
        names += plat::Format(" and %d more", static_cast<int>(leftovers.size() - 4));
      if (unresolved) {
        // What the files cannot say stays said: the note, and the writer's hidden files,
        // which hold the old or the new contents of the files named, stay.
        if (!leftovers.empty())
          said += plat::Format(" The hidden file%s the run's writer left beside the event "
                               "files %s kept, as %s the old or the new contents of %s files: "
                               "%s.",
                               leftovers.size() > 1 ? "s" : "", leftovers.size() > 1 ? "are" : "is",
                               leftovers.size() > 1 ? "they hold" : "it holds",
                               leftovers.size() > 1 ? "their" : "its", names.c_str());
        said += " The note " + path + " stays, and this is said again at every opening until "
                "it is removed: remove it once the files named above are checked.";
      } else if (!leftovers.empty()) {
        said += plat::Format(" The hidden file%s the run's writer left beside the event files "
                             "(%s) %s removed.",
                             leftovers.size() > 1 ? "s" : "", names.c_str(),
                             leftovers.size() > 1 ? "are" : "is");
      }
      // The note goes only once its account has been said and nothing in it is left that
      // the files cannot say: a program ended while the box is up says it again.
      plat::AfxMessageBox(said, MB_OK | MB_ICONEXCLAMATION);
      if (unresolved) continue;
      for (const std::string& l : leftovers) plat::DeleteFile(l);
      if (!plat::DeleteFile(path))
        plat::AfxMessageBox("The note " + path + " could not be removed: the account above is "
                            "said again at the next opening.",
                            MB_OK | MB_ICONEXCLAMATION);
    }
  }
}

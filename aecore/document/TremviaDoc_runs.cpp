// What the document does for the runs that rewrite a set's event files: blanking the
// records a run leaves describing a recording another record describes, and saying at
// opening what a run that was cut short left.
#include <algorithm>
#include <string>
#include <vector>

#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

std::vector<int> CTremviaDoc::BlankRecords(const std::vector<int>& numbers) {
  std::vector<int> blanked;
  if (!m_pHypo || numbers.empty()) return blanked;
  CAEHypo& h = *m_pHypo;
  std::vector<int> locked, failed;
  std::string why;
  const AEHRecord current = h.m_Rec;
  for (const int n : numbers) {
    AEHRecord stored{};
    const int cur = h.m_nCurAE;
    const bool exists = h.GetAEH(n, &stored) != 0;
    h.m_nCurAE = cur;
    if (!exists || AEH_IsBlank(stored)) continue;  // nothing to blank
    if (stored.nFlags & AEH_FLAG_LOCKED) {
      locked.push_back(n);
      continue;
    }
    if (!h.m_fpAEH || h.m_bReadOnly || !h.CatalogueChange().empty()) {
      failed.push_back(n);
      continue;
    }
    h.m_Rec = AEHRecord{};
    h.m_Rec.nIndex = n;
    std::string reason;
    if (!h.PutAEH(n, true, &reason)) {
      if (why.empty()) why = reason;
      failed.push_back(n);
      continue;
    }
    RemoveEventEntry(static_cast<std::uint32_t>(n));
    blanked.push_back(n);
  }
  h.m_Rec = current;
  if (h.m_Rec.nIndex >= 0 && std::find(blanked.begin(), blanked.end(), h.m_Rec.nIndex) != blanked.end()) {
    const int keep = h.m_Rec.nIndex;
    h.m_Rec = AEHRecord{};
    h.m_Rec.nIndex = keep;
  }
  if (!locked.empty() || !failed.empty()) {
    std::string text;
    const auto list = [](const std::vector<int>& v) {
      std::string s;
      for (std::size_t i = 0; i < v.size(); ++i)
        s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + std::to_string(v[i]);
      return s;
    };
    if (!locked.empty())
      text += plat::Format("Record%s %s %s locked and %s not blanked. ", locked.size() > 1 ? "s" : "",
                           list(locked).c_str(), locked.size() > 1 ? "are" : "is",
                           locked.size() > 1 ? "were" : "was");
    if (!failed.empty())
      text += plat::Format("Record%s %s could not be blanked%s%s. ", failed.size() > 1 ? "s" : "",
                           list(failed).c_str(), why.empty() ? "" : ": ", why.c_str());
    text += "They keep what they held.";
    plat::AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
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
      // Said once: the note goes, the files stay as the run left them. It goes only once
      // the account has been read: a program ended while the box is up says it again.
      plat::AfxMessageBox(RJ_Account(j), MB_OK | MB_ICONEXCLAMATION);
      if (!plat::DeleteFile(path))
        plat::AfxMessageBox("The note " + path + " could not be removed: the account above is "
                            "said again at the next opening.",
                            MB_OK | MB_ICONEXCLAMATION);
    }
  }
}

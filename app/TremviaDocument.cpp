#include "app/TremviaDocument.h"

#include "app/TremviaResources.h"

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/UiServices.h"

CTremviaDocument::CTremviaDocument() : CTremviaDoc(static_cast<plat::DocumentHost&>(*this)) {
  MapCommand(ID_LOAD_NEXT, [this] { OnLoadNext(); });
  MapUpdate(ID_LOAD_NEXT, [this](plat::CCmdUI* ui) { OnUpdateLoadNext(ui); });
}

void CTremviaDocument::OnLoadNext() { StepEvent(1); }

void CTremviaDocument::OnUpdateLoadNext(plat::CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_pWave && !m_pWave->m_strPath.empty());
}

BOOL CTremviaDocument::OnNewDocument() {
  return plat::CDocument::OnNewDocument() && CTremviaDoc::OnNewDocument();
}

namespace {

// The folder a waveform file's parameter file is looked for in: an experiment keeps its
// events in a folder beside its parameter file, so the one above the event's folder when
// that holds a parameter file, else the event's own folder.
std::string ParameterFolderOf(const std::string& wavePath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path eventFolder = fs::path(wavePath).parent_path();
  const fs::path above = eventFolder.parent_path();
  if (!above.empty() && above != eventFolder)
    for (const auto& entry : fs::directory_iterator(above, ec)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if ((ext == ".pad" || ext == ".par") && entry.is_regular_file(ec)) return above.string();
    }
  return eventFolder.string();
}

// The option block's six filter design values.
struct FilterValues {
  float on, low, high, stop, ripple, attenuation;
  static FilterValues Of(const CAEHypo& h) {
    return {h.m_fFiltOn, h.m_fFiltLow, h.m_fFiltHigh, h.m_fFiltStop, h.m_fFiltAp, h.m_fFiltAs};
  }
  // Those an engine is made with.
  static FilterValues Defaults() {
    static const FilterValues values = Of(CAEHypo());
    return values;
  }
  void Into(CAEHypo& h) const {
    h.m_fFiltOn = on;
    h.m_fFiltLow = low;
    h.m_fFiltHigh = high;
    h.m_fFiltStop = stop;
    h.m_fFiltAp = ripple;
    h.m_fFiltAs = attenuation;
  }
};

}  // namespace

BOOL CTremviaDocument::OnOpenDocument(const std::string& path) {
  // The framework has asked "Save changes" before the file is read; a No there gives up
  // the work in memory only for a file that opens. A refused file leaves the document as
  // it was, and so its work still asked about at Exit.
  const bool modified = IsModified();
  if (!plat::CDocument::OnOpenDocument(path)) return FALSE;
  const std::string before = plat::Ui().DialogFolder();
  // A waveform file asks for its parameter file next: that dialog starts where the
  // experiment's parameter file lies, not in the event folder just chosen.
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".pad" && ext != ".par" && ext != ".loc") plat::Ui().SetDialogFolder(ParameterFolderOf(path));
  // The filter's design values belong to an experiment: another one brings those of its
  // parameter file, or the defaults where it gives none, never the former experiment's
  // (whose band may lie beyond the new recorder's Nyquist frequency). The reader keeps
  // what a file does not state, so the defaults go in first; the experiment that stays
  // open (the same one, or after a refused file) keeps the values it had.
  const std::string parBefore = m_pHypo->m_strParFile;
  const FilterValues filterBefore = FilterValues::Of(*m_pHypo);
  FilterValues::Defaults().Into(*m_pHypo);
  const BOOL opened = CTremviaDoc::OnOpenDocument(path);
  if (m_pHypo->m_strParFile == parBefore) filterBefore.Into(*m_pHypo);
  // A refused file leaves the dialogs where the experiment that stays open is, not in the
  // folder of the file just refused.
  DialogsToExperimentFolder(opened ? std::filesystem::path(path).parent_path().string() : before);
  if (!opened && modified && UnstoredWork()) SetModifiedFlag(TRUE);
  return opened;
}

BOOL CTremviaDocument::SaveModified() {
  if (IsModified() && UnstoredWork())
    if (const int answer = AskAboutUnstoredWork(); answer != 0) return answer != IDCANCEL;
  return plat::CDocument::SaveModified();
}

void CTremviaDocument::SetPathName(const std::string& path, bool addToMru) {
  plat::CDocument::SetPathName(path, addToMru);
  DialogsToExperimentFolder(plat::Ui().DialogFolder());
}

void CTremviaDocument::DialogsToExperimentFolder(const std::string& otherwise) {
  const std::string par = m_pHypo ? m_pHypo->m_strParFile : std::string();
  const std::string folder =
      par.empty() ? otherwise : std::filesystem::path(par).parent_path().string();
  if (!folder.empty()) plat::Ui().SetDialogFolder(folder);
}

void CTremviaDocument::SetTitle(const std::string& title) {
  plat::CDocument::SetTitle(title.substr(title.find_last_of("/\\") + 1));
}

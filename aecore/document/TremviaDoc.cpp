#include "aecore/document/TremviaDoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aecore/document/ForwardingUi.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

constexpr int kWorkBufferBytes = 40096;
constexpr int kSheetColumns = 101;
constexpr int kSheetRows = 4000;
constexpr int kSubTableSize = 201;

enum class FileKind { EventList, Pad, Sg2, Lng, Aew, Wav };

FileKind KindOf(const std::string& path) {
  std::string up = plat::ToUpper(path);
  auto has = [&](const char* ext) { return up.find(ext, 1) != std::string::npos; };
  if (!has(".PAD") && !has(".WAV") && !has(".AEW") && !has(".SG2") && !has(".LNG"))
    return FileKind::EventList;
  if (has(".PAD")) return FileKind::Pad;
  if (has(".SG2")) return FileKind::Sg2;
  if (has(".LNG")) return FileKind::Lng;
  if (has(".AEW")) return FileKind::Aew;
  return FileKind::Wav;
}

// The path with its last three characters replaced.
std::string SidePath(const std::string& path, const char* ext) {
  return (path.size() >= 3 ? path.substr(0, path.size() - 3) : std::string()) + ext;
}

void Report(const std::string& text) { plat::AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION); }

// The waveform file `path` read into the object its kind takes; false when it cannot be
// read. *boxes: how many boxes its reader showed.
bool ReadWave(const std::string& path, FileKind kind, std::unique_ptr<CAEWave>* wave,
              int* boxes) {
  bool read = false;
  CBoxCounter said;
  switch (kind) {
    case FileKind::Sg2:
      *wave = std::make_unique<CAEWaveSeg2>(path);
      read = (*wave)->GetNumChannels() > 0;
      break;
    case FileKind::Lng:
      *wave = std::make_unique<CAEWaveLong>(path);
      read = (*wave)->GetNumChannels() > 0;
      break;
    case FileKind::Aew:
      *wave = std::make_unique<CAEWave_Aew>(path);
      read = (*wave)->GetNumChannels() > 0;
      break;
    default:
      *wave = std::make_unique<CAEWave>();
      read = (*wave)->Load(path) != 0;
      break;
  }
  *boxes = said.Boxes();
  return read;
}

}  // namespace

double AE_WindowHours(double seconds) {
  double h = std::trunc(seconds / 3600.0) * 3600.0;
  if (h < 3600.0) h = 3600.0;
  if (h < seconds) h += 3600.0;
  return h;
}

double CTremviaDoc::WindowOrigin() const {
  if (!m_pHypo) return 0.0;
  return m_pHypo->PeakOffset() +
         (static_cast<double>(m_pHypo->m_fStartFrac) - static_cast<double>(m_pHypo->m_fRefFrac));
}

double CTremviaDoc::SeriesOffset(const KZ_TSdata* ts) const {
  if (!ts || !m_pHypo) return 0.0;
  const std::int64_t ref = plat::MakeLocalTime(m_pHypo->m_tmRef).value_or(0);
  return static_cast<double>(ref - ts->m_tStart) + static_cast<double>(m_pHypo->m_fRefFrac);
}

std::int64_t CTremviaDoc::WindowCalendarStart(double* fraction) const {
  const std::int64_t peak = m_pHypo ? plat::MakeLocalTime(m_pHypo->m_tmStart).value_or(0) : 0;
  const double s = (m_pHypo ? static_cast<double>(m_pHypo->m_fStartFrac) : 0.0) + m_fTimeStart;
  const double whole = std::floor(s);
  if (fraction) *fraction = s - whole;
  return peak + static_cast<std::int64_t>(whole);
}

void CTremviaDoc::SetWindowCalendarStart(std::int64_t seconds, double fraction) {
  const std::int64_t peak = m_pHypo ? plat::MakeLocalTime(m_pHypo->m_tmStart).value_or(0) : 0;
  const double frac = m_pHypo ? static_cast<double>(m_pHypo->m_fStartFrac) : 0.0;
  m_fTimeStart = static_cast<double>(seconds - peak) + (fraction - frac);
}

CTremviaDoc::CTremviaDoc(plat::DocumentHost& host) : m_Host(host) {
  for (auto& b : m_pWorkBuf) b.assign(kWorkBufferBytes, 0);
  for (auto& s : m_pSheet) {
    s = std::make_unique<KZ_MultiVarObj>();
    s->SetSize(kSheetColumns, kSheetRows);
    s->m_pSubTable = std::make_unique<KZ_MultiVarObj>();
    s->m_pSubTable->SetSize(kSubTableSize, kSubTableSize);
  }
  m_pCurSheet = m_pSheet[0].get();
  m_pHypo = std::make_unique<CAEHypo>();
  for (auto& p : m_pPeak) p = std::make_unique<CAEPeak>();
  plat::RegisterKeptFiles(this);
}

CTremviaDoc::~CTremviaDoc() { plat::UnregisterKeptFiles(this); }

BOOL CTremviaDoc::OnNewDocument() {
  m_Host.SetModifiedFlag(false);
  m_bLoaded = 0;
  return TRUE;
}

bool CTremviaDoc::LoadParameters(const std::string& parFile) {
  const std::string previous = m_pHypo->m_strParFile;
  const bool hadCatalogue = m_pHypo->m_fpAEH != nullptr;
  if (m_pHypo->LoadPad(parFile, false)) return true;
  // A file the reader refuses leaves the engine as it was. A catalogue the user declines to
  // create or convert comes after the new parameters were read and the open catalogue was
  // closed: the experiment that was open is read again, so that its pages, records and
  // stepping go on as before.
  auto kept = [&] {
    return m_pHypo->m_strParFile == previous && (m_pHypo->m_fpAEH || !hadCatalogue);
  };
  if (!kept() && !previous.empty()) m_pHypo->LoadPad(previous, !hadCatalogue);
  Report("Parameter file " + parFile + " failed to load: " +
         (previous.empty() || !kept() ? std::string("no experiment is open.")
                                      : "the experiment of " + previous + " stays open."));
  return false;
}

void CTremviaDoc::ReadRecordOfEvent() {
  // The record and picks read now replace any work held in memory on the event.
  DropUnstoredWork();
  m_LocatedFrom = LocatedFrom{};
  int event = m_pWave->m_nEvent;
  CAEHypo& h = *m_pHypo;
  if (m_pWave->IsVelocityShot()) {
    // A shot's number is no AE event's: AE record n (its location, magnitude, mechanism,
    // picks) is not the shot's. The shot starts from an empty record of its own, under its
    // number, which the pages take as the record in hand, and which is the catalogue's
    // current one as a record read for an event would be (so that a page's store reaches
    // the gate, which says why a shot is not stored). The picks stay those of the shot.
    h.ClearRecord(event, m_pWave->m_pHeader.get());
    h.m_nCurAE = event;
    m_nEventRecordReads = h.m_nRecordReads;
  } else if (h.GetAEH(event)) {
    // A file whose header names another event, or that is another recording than the one
    // the record was stored from (a copy from another experiment), is not the record's
    // event: the pages show none rather than that record over its waveform.
    if (!m_pWave->HoldsEvent(event) || HoldsOtherRecording()) {
      h.m_Rec = AEHRecord{};
      h.m_Rec.nIndex = event;
    }
    m_pWave->SetPicksFromRecord(h.m_Rec);
  } else {
    // Another event's values (its lock, mechanism or magnitudes) must not be carried
    // into this one and saved under its index.
    m_pHypo->m_Rec = AEHRecord{};
    m_pHypo->m_Rec.nIndex = event;
  }
  m_nCurAE = event;
}

bool CTremviaDoc::HoldsRecordOfEvent() const {
  if (!m_pWave || !m_pHypo) return false;
  const CAEHypo& h = *m_pHypo;
  if (h.m_Rec.nIndex != m_pWave->m_nEvent) return false;
  if (!m_pWave->IsVelocityShot()) return true;
  // A shot's record carries the number of AE record n: it is the shot's own while no page
  // has read a catalogue record (AE record n) into the current record since it was made.
  return h.m_nRecordReads == m_nEventRecordReads;
}

bool CTremviaDoc::IsOtherExperiment(const std::string& parFile) const {
  return m_strParFile.empty() ||
         plat::ResolvePath(m_strParFile) != plat::ResolvePath(parFile);
}

void CTremviaDoc::ClearSideData() {
  m_pStress.reset();
  m_pTS.reset();
  ClearAddTS();
  // In place: the pages hold the lists by pointer.
  for (auto& p : m_pPeak) *p = CAEPeak();
  // Templates cut from another experiment's records (its rate, its sensors) match nothing
  // of this one.
  m_Templates.RemoveAll();
}

void CTremviaDoc::LoadSideFiles(const std::string& parFile) {
  // The stress, the series and the peak lists of another experiment go: a side file this
  // one lacks leaves them empty rather than showing (and letting the catalogue commands
  // write) those of the experiment opened before. Opened again, an experiment keeps what
  // was loaded into it by hand.
  if (IsOtherExperiment(parFile)) ClearSideData();
  std::string sts = SidePath(parFile, "STS");
  if (plat::FileExists(sts)) {
    auto stress = std::make_unique<CAEStress>();
    const bool read = stress->Read(sts) != 0;
    const std::string& why = stress->m_strProblem;
    if (read)
      m_pStress = std::move(stress);
    if (!read)
      Report("Stress file " + sts + " could not be read" + (why.empty() ? "." : ": " + why + "."));
    else if (!why.empty())
      Report("Stress file " + sts + ": " + why + ".");
  }
  BuildEventList(0, kToCatalogueEnd, 0, 0);
  // The window opens at the "PEAK=" time and reaches the end time, in whole hours.
  m_fTimeStart = 0.0;
  auto ref = plat::MakeLocalTime(m_pHypo->m_tmRef);
  auto end = plat::MakeLocalTime(m_pHypo->m_tmEnd);
  double duration = (ref && end) ? static_cast<double>(*end - *ref) - m_pHypo->m_fRefFrac : 0.0;
  m_fTimeSpan = AE_WindowHours(duration - WindowOrigin());
  std::string dat = SidePath(parFile, "dat");
  if (plat::FileExists(dat)) {
    if (!LoadTS(dat)) {
      m_pTS.reset();
    } else if (m_pTS->m_nSamples > 0) {
      // The window grows by hours until it holds the whole main series (times in ms).
      double last = m_pTS->m_pTime[m_pTS->m_nSamples - 1] / 1000.0 - SeriesOffset(m_pTS.get()) -
                    WindowBegin();
      while (m_fTimeSpan < last) m_fTimeSpan += 3600.0;
    }
  }
  const char* peakExt[2] = {"PK1", "PK2"};
  for (int k = 0; k < 2; ++k) {
    std::string pk = SidePath(parFile, peakExt[k]);
    if (plat::FileExists(pk) && !m_pPeak[k]->Load(pk, 0))
      Report("Peak file " + pk + " could not be read" +
             (m_pPeak[k]->m_strProblem.empty() ? "." : ": " + m_pPeak[k]->m_strProblem + "."));
  }
}

bool CTremviaDoc::LoadExperiment(const std::string& parFile) {
  if (!LoadParameters(parFile)) return false;
  LoadSideFiles(parFile);
  return true;
}

void CTremviaDoc::FinishOpen() {
  m_nUnstoredParts = 0;
  m_Host.SetModifiedFlag(false);
  std::int64_t origin = plat::MakeLocalTime(m_pHypo->m_tmRef).value_or(0);
  for (auto& p : m_pPeak) p->m_tStart = origin;
  m_pHypo->m_pTemplates = &m_Templates;
  m_Templates.m_nWindow = m_pHypo->m_nCCWindow;
  m_Templates.m_nLag = m_pHypo->m_nCCShift;
  m_Templates.m_fThreshold = m_pHypo->m_fCCMin;
  if (SayCutShortRuns()) ReadAgainAfterRuns();
}

void CTremviaDoc::ReadAgainAfterRuns() {
  // The opened file and its record were read before the run was finished or put back: the
  // event in hand is read again from the disk, as a fresh opening reads it, so that no page
  // shows, and no command stores, what the files and records held before.
  if (m_pWave && !m_pWave->m_strPath.empty()) {
    const std::string path = m_pWave->m_strPath;
    std::unique_ptr<CAEWave> wave;
    int boxes = 0;
    if (ReadWave(path, KindOf(path), &wave, &boxes)) {
      m_pWave = std::move(wave);
    } else {
      // The run took the file away (a file it had made, put back): no event is in hand.
      m_pWave = std::make_unique<CAEWave>();
      plat::Ui().SetPaneText(0,
                             plat::Format("%s is no longer there as it was opened: no event is "
                                          "in hand",
                                          path.c_str()),
                             true);
    }
  }
  if (m_pHypo->m_fpAEH) ReadRecordOfEvent();
  ++m_nEventListChanges;
}

BOOL CTremviaDoc::OnOpenDocument(const std::string& path) {
  {
    plat::File f;
    if (!f.Open(path, "rb")) return FALSE;
  }
  FileKind kind = KindOf(path);
  if (kind == FileKind::EventList) {
    // The parameter file by the name it has on disk, which the catalogue's name follows.
    std::string parFile = plat::ResolvePath(SidePath(path, "PAD"));
    if (!plat::FileExists(parFile)) {
      Report("Parameter file " + parFile + " of the event list was not found.");
      return FALSE;
    }
    // The list is read and checked before anything of the open document changes: a file
    // that is no location list leaves the parameters, catalogue, lists, window, side data
    // and the event in hand as they were. Its records are checked against this experiment's
    // catalogue when it is open already, else once the experiment's catalogue is open.
    const bool same = !IsOtherExperiment(parFile);
    const int records = same && m_pHypo->m_fpAEH ? m_pHypo->GetNumAE() : -1;
    std::vector<std::unique_ptr<AEEventEntry>> rows;
    if (!ReadEventList(path, records, &rows)) return FALSE;
    // The open document stays until the new parameters have loaded.
    const std::string previous = m_pHypo->m_strParFile;
    const bool hadCatalogue = m_pHypo->m_fpAEH != nullptr;
    const AEHRecord held = m_pHypo->m_Rec;
    const int heldAE = m_pHypo->m_nCurAE;
    if (!LoadParameters(parFile)) return FALSE;
    // A catalogue just created empty holds no record yet to check the rows against.
    if (records < 0 && m_pHypo->m_fpAEH && !m_pHypo->CreatedAtOpen()) {
      const int count = m_pHypo->GetNumAE();
      for (const auto& e : rows) {
        if (e->record < count) continue;
        Report(plat::Format("%s names record %d, beyond the %d records of the catalogue of %s; "
                            "the list is not loaded.",
                            path.c_str(), static_cast<int>(e->record), count, parFile.c_str()));
        // The experiment that was open is read again, with the record the pages showed.
        if (!previous.empty()) {
          m_pHypo->LoadPad(previous, !hadCatalogue);
          m_pHypo->m_Rec = held;
          m_pHypo->m_nCurAE = heldAE;
        }
        return FALSE;
      }
    }
    // An event list reads no side files: those of another experiment go.
    if (!same) ClearSideData();
    m_pWave = std::make_unique<CAEWave>();
    m_bLoaded = 1;
    TakeListRows(std::move(rows));
    m_strParFile = parFile;
    // No record of the event that was in hand stays current: the pages that draw the
    // current record start, as after opening a parameter file, where stepping starts.
    ReadRecordOfEvent();
    m_fTimeStart = 0.0;
    m_fTimeSpan =
        AE_WindowHours(m_EventList.empty() ? 0.0 : m_EventList.back()->time - WindowOrigin());
    std::string folder = KZ_GetFolder(path);
    int slot = 0;
    for (const auto& fd : plat::FindFiles(folder + "*.wav")) {
      if (slot >= kSideBuffers) break;
      if (fd.isFolder || fd.name.empty() || fd.name[0] == '.') continue;
      LoadSideFile(plat::JoinPath(folder, fd.name), slot++);
    }
    FinishOpen();
    return TRUE;
  }

  if (kind == FileKind::Pad) {
    // The name as the user gave it: the catalogue and side files are named after it.
    if (!LoadExperiment(path)) return FALSE;
    m_bLoaded = 1;
    m_strParFile = path;
    m_pWave = std::make_unique<CAEWave>();
    // The current record is that of the waveform's event index (the first), as after any
    // other open: no record of the experiment before stays current, and the pages that
    // show the current record start where stepping starts.
    ReadRecordOfEvent();
    FinishOpen();
    return TRUE;
  }

  // A waveform file: read it into a new record first, so that a file that cannot be
  // read leaves the current one in place.
  std::unique_ptr<CAEWave> wave;
  int readerBoxes = 0;
  const bool read = ReadWave(path, kind, &wave, &readerBoxes);
  if (!read) {
    // The reader's box names the file and what in it cannot be used; a file it refused
    // without a word (no samples at all) is said here.
    if (readerBoxes == 0) Report("Waveform file " + path + " could not be read.");
    return FALSE;
  }
  const std::string parFile =
      KZ_OpenFileDialog("Load parameters", "Parameter file(*.pad;*.par)|*.pad;*.par||");
  // A parameter file that fails to load keeps the open experiment and its waveform: this
  // waveform's event index means nothing in the catalogue that stays open. The experiment
  // that is open, read again, keeps the time window the user set (for a prediction, say):
  // only another experiment starts from its own.
  if (!parFile.empty()) {
    const bool same = !IsOtherExperiment(parFile);
    const double start = m_fTimeStart, span = m_fTimeSpan;
    if (!LoadExperiment(parFile)) return FALSE;
    if (same) {
      m_fTimeStart = start;
      m_fTimeSpan = span;
    }
  }
  m_bLoaded = 1;
  m_pWave = std::move(wave);
  // Cancelled: the parameters, catalogue, side files and window in use stay, so picks made
  // on this waveform can be saved. The current record is made this event's own either way:
  // a record left from the previous event would be saved under this index.
  if (!parFile.empty()) m_strParFile = parFile;
  if (!parFile.empty() || m_pHypo->m_fpAEH) {
    ReadRecordOfEvent();
    // The pages show no record with a file that holds another event or another recording
    // than its number's record: the status bar says why, as a step onto it does.
    if (const std::string reason = NoRecordReason(); !reason.empty())
      plat::Ui().SetPaneText(0,
                             plat::Format("Event %d opened (%s)%s", m_pWave->m_nEvent,
                                          KZ_GetFileName(path, 0).c_str(), reason.c_str()),
                             true);
  }
  FinishOpen();
  return TRUE;
}

int CTremviaDoc::StepEvent(int n) {
  if (!m_pWave) return 0;
  // Asked before anything moves. A No lets the work go with the event: a step that finds
  // no file leaves both, still asked about at Exit.
  if (AskAboutUnstoredWork() == IDCANCEL) return 0;
  if (!m_pWave->Step(n)) {
    // A Yes that stored the work keeps its words before these.
    if (m_pWave->m_pHeader && n != 0)
      plat::Ui().SetPaneText(
          0,
          (m_strStoredOnLeaving.empty() ? std::string() : m_strStoredOnLeaving + "; ") +
              plat::Format("No event file %s event %d", n > 0 ? "after" : "before",
                           m_pWave->m_nEvent),
          true);
    return 0;
  }
  ReadRecordOfEvent();
  m_Host.SetTitle(m_pWave->m_strPath);
  m_Host.UpdateAllViews(nullptr, 31, nullptr);
  plat::MessageBeep(MB_SIMPLEBEEP);
  return 1;
}

int CTremviaDoc::LoadSideFile(const std::string& path, int k) {
  if (k < 0 || k >= kSideBuffers) return 0;
  plat::File f;
  if (!f.Open(path, "rb")) return 0;
  long long length = f.GetLength();
  auto buf = std::make_unique<std::vector<BYTE>>();
  try {
    buf->resize(static_cast<std::size_t>(std::max(length, 0LL)));
  } catch (const std::bad_alloc&) {
    m_pSideBuf[k].reset();
    return 0;
  }
  if (f.Read(buf->data(), buf->size()) != buf->size()) return 0;
  m_pSideBuf[k] = std::move(buf);
  return 1;
}

int CTremviaDoc::LoadTS(const std::string& path) {
  if (!m_pTS) m_pTS = std::make_unique<KZ_TSdata>();
  std::int64_t first = 0, last = 8000000;
  return m_pTS->Load(path, &first, &last) ? 1 : 0;
}

int CTremviaDoc::LoadAddTS(const std::string& path, int i) {
  if (i < 0 || i >= static_cast<int>(m_pAddTS.size())) return 0;
  if (!m_pAddTS[i]) m_pAddTS[i] = std::make_unique<KZ_TSdata>();
  std::int64_t first = 0, last = 8000000;
  return m_pAddTS[i]->Load(path, &first, &last) ? 1 : 0;
}

void CTremviaDoc::ClearAddTS() {
  for (auto& ts : m_pAddTS) ts.reset();
}

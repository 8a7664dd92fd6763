// The "Wave" page's event commands: pick, locate, store, lock and marks, stepping and
// searching through the event files, auto-loading by timer, and band-pass filtering.
#include <QHideEvent>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "aecore/document/ForwardingUi.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_autoload.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "views/wave/WaveView.h"

namespace {

bool HaveWave(const CTremviaDoc* doc) { return CWaveView::HoldsRecord(doc); }

// What sets the parameter file `chosen` (read from `path`) apart from the open experiment:
// its sensor count, a sensor's name, sensors at other places, the set it is named for;
// empty when none does.
std::string ParameterFileDifference(const CTremviaDoc& doc, const CAEHypo& chosen,
                                    const std::string& path) {
  const CAEHypo& open = *doc.m_pHypo;
  std::vector<std::string> parts;
  if (open.m_nSensors > 0 && chosen.m_nSensors != open.m_nSensors)
    parts.push_back(plat::Format("it has %d sensors, the experiment %d", chosen.m_nSensors,
                                 open.m_nSensors));
  const int common = std::min({open.m_nSensors, chosen.m_nSensors,
                               static_cast<int>(open.m_pSensorName.size()),
                               static_cast<int>(chosen.m_pSensorName.size())});
  for (int k = 0; k < common; ++k)
    if (plat::Trim(chosen.m_pSensorName[k]) != plat::Trim(open.m_pSensorName[k])) {
      parts.push_back(plat::Format("its sensor %d is named \"%s\", the experiment's \"%s\"",
                                   k + 1, plat::Trim(chosen.m_pSensorName[k]).c_str(),
                                   plat::Trim(open.m_pSensorName[k]).c_str()));
      break;
    }
  // Sensors of the same names at other places: every location would come out of another
  // geometry. Two sensors that traded places are named as such; a sensor moved by less
  // than the files' last written digit is at its place.
  const int placed = std::min({open.m_nSensors, chosen.m_nSensors,
                               static_cast<int>(open.m_pSensorXYZ.size()),
                               static_cast<int>(chosen.m_pSensorXYZ.size())});
  constexpr double kSamePlaceMm = 0.01;
  const auto distance = [](const KZ_Point3D& a, const KZ_Point3D& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
  };
  const auto name = [&open](int k) {
    return k < static_cast<int>(open.m_pSensorName.size()) ? plat::Trim(open.m_pSensorName[k])
                                                            : std::string();
  };
  std::vector<std::string> moved;
  std::vector<bool> told(static_cast<std::size_t>(std::max(placed, 0)), false);
  for (int k = 0; k < placed; ++k) {
    const double d = distance(chosen.m_pSensorXYZ[k], open.m_pSensorXYZ[k]);
    if (told[k] || d < kSamePlaceMm) continue;
    int partner = -1;
    for (int j = k + 1; j < placed && partner < 0; ++j)
      if (!told[j] && distance(chosen.m_pSensorXYZ[k], open.m_pSensorXYZ[j]) < kSamePlaceMm &&
          distance(chosen.m_pSensorXYZ[j], open.m_pSensorXYZ[k]) < kSamePlaceMm)
        partner = j;
    if (partner >= 0) {
      told[partner] = true;
      moved.push_back(plat::Format("sensors %d (%s) and %d (%s) have traded places (%.2f mm apart)",
                                   k + 1, name(k).c_str(), partner + 1, name(partner).c_str(), d));
    } else {
      const KZ_Point3D& a = chosen.m_pSensorXYZ[k];
      const KZ_Point3D& b = open.m_pSensorXYZ[k];
      moved.push_back(plat::Format("sensor %d (%s) is at (%.2f, %.2f, %.2f), %.2f mm from its "
                                   "place (%.2f, %.2f, %.2f)",
                                   k + 1, name(k).c_str(), a.x, a.y, a.z, d, b.x, b.y, b.z));
    }
  }
  constexpr std::size_t kNamedMoves = 4;
  if (moved.size() > kNamedMoves) {
    const std::size_t more = moved.size() - kNamedMoves;
    moved.resize(kNamedMoves);
    moved.push_back(plat::Format("%d more sensors are elsewhere", static_cast<int>(more)));
  }
  parts.insert(parts.end(), moved.begin(), moved.end());
  // The set: that of the numbered event files shown, else the open parameter file's name.
  std::string set;
  if (doc.m_pWave && !doc.m_pWave->m_strPath.empty() &&
      KZ_HasSuffix(doc.m_pWave->m_strPath, "WAV") &&
      AEW_EventNumberOfPath(doc.m_pWave->m_strPath, 4) >= 0) {
    std::string folder;
    doc.m_pWave->EventSet(&set, &folder);
  } else if (!open.m_strParFile.empty()) {
    set = KZ_GetFileName(open.m_strParFile, 1);
  }
  const std::string own = KZ_GetFileName(path, 1);
  // The experiment's own file read again is its set's, whatever its name.
  const bool reread = plat::ToLower(plat::NormalizeSeparators(path)) ==
                      plat::ToLower(plat::NormalizeSeparators(open.m_strParFile));
  if (!reread && !set.empty() && plat::ToUpper(own) != plat::ToUpper(set))
    parts.push_back(plat::Format("it is named for the set %s, the experiment is the set %s",
                                 own.c_str(), set.c_str()));
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

bool HaveFileSet(const CTremviaDoc* doc) {
  return doc && doc->m_pWave && !doc->m_pWave->m_strPath.empty();
}

bool HaveSensors(const CTremviaDoc* doc) {
  return doc && doc->m_pHypo && doc->m_pHypo->m_nSensors > 0;
}

// What a command did, in status pane 0.
void Say(const std::string& text) { plat::Ui().SetPaneText(0, text, true); }

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A toggle's new state, as the status bar says it.
const char* OnOff(int flag) { return flag ? "on" : "off"; }

}  // namespace

void CWaveView::MapEventCommands() {
  MapCommand(ID_WAVE_PICK, [this] { OnPickup(); });
  MapCommand(ID_WAVE_LOCATE, [this] { OnLocate(); });
  // Picking, locating and storing work on the event shown: without one they would do
  // nothing and say nothing, so they show disabled.
  MapUpdate(ID_WAVE_PICK, [this](plat::CCmdUI* ui) { ui->Enable(HaveWave(GetData())); });
  MapUpdate(ID_WAVE_LOCATE, [this](plat::CCmdUI* ui) {
    ui->Enable(HaveSensors(GetData()) && HaveWave(GetData()));
  });
  MapCommand(ID_WAVE_SAVELOC, [this] { OnSaveLocation(); });
  MapUpdate(ID_WAVE_SAVELOC, [this](plat::CCmdUI* ui) { ui->Enable(HaveWave(GetData())); });
  MapCommand(ID_WAVE_LOCK, [this] { OnLock(); });
  // Lock and the EM mark act on the event shown: without one they would change whichever
  // record another page made current.
  MapUpdate(ID_WAVE_LOCK, [this](plat::CCmdUI* ui) {
    const CTremviaDoc* doc = GetData();
    ui->Enable(HaveSensors(doc) && HaveWave(doc));
    ui->SetCheck(doc && doc->m_pHypo && (doc->m_pHypo->m_Rec.nFlags & AEH_FLAG_LOCKED));
  });
  MapCommand(ID_WAVE_NOISE, [this] { OnMarkNoise(); });
  MapUpdate(ID_WAVE_NOISE, [this](plat::CCmdUI* ui) {
    CTremviaDoc* doc = GetData();
    ui->Enable(HaveWave(doc));
    ui->SetCheck(doc && doc->EventStoredAsNoise());
  });
  MapCommand(ID_WAVE_EM, [this] { OnEMMark(); });
  MapUpdate(ID_WAVE_EM, [this](plat::CCmdUI* ui) {
    const CTremviaDoc* doc = GetData();
    ui->Enable(HaveSensors(doc) && HaveWave(doc));
    ui->SetCheck(doc && doc->m_pHypo && (doc->m_pHypo->m_Rec.nFlags & AEH_FLAG_EM));
  });
  const auto fileSet = [this](plat::CCmdUI* ui) { ui->Enable(HaveFileSet(GetData())); };
  MapCommand(ID_FILE_LOADNEXT, [this] { OnLoadNext(); });
  MapUpdate(ID_FILE_LOADNEXT, fileSet);
  MapCommand(ID_WAVE_LOADPREV, [this] { OnLoadPrevious(); });
  MapUpdate(ID_WAVE_LOADPREV, fileSet);
  MapCommand(ID_WAVE_OPENNO, [this] { OnOpenByNumber(); });
  MapUpdate(ID_WAVE_OPENNO, fileSet);
  MapCommand(ID_WAVE_NEXTMASKED, [this] { OnNextMasked(); });
  MapUpdate(ID_WAVE_NEXTMASKED, fileSet);
  MapCommand(ID_WAVE_FINDSETUP, [this] { OnFindSetup(); });
  MapCommand(ID_WAVE_FINDNEXT, [this] { OnFindNext(); });
  MapUpdate(ID_WAVE_FINDNEXT,
            [this](plat::CCmdUI* ui) { ui->Enable(m_dlgFind.m_nTrace1 != 9999); });
  MapCommand(ID_WAVE_NEXTVEL, [this] { OnNextVelocityShot(); });
  // The search starts from the event shown.
  MapUpdate(ID_WAVE_NEXTVEL, [this](plat::CCmdUI* ui) { ui->Enable(HaveWave(GetData())); });
  MapCommand(ID_FILE_AUTOLOAD, [this] { OnAutoLoad(); });
  MapUpdate(ID_FILE_AUTOLOAD, [this](plat::CCmdUI* ui) {
    ui->Enable(HaveFileSet(GetData()));
    ui->SetCheck(m_nTimer != 0);
  });
  const auto toggle = [this](UINT id, int* flag, const char* what) {
    MapCommand(id, [flag, what] {
      *flag = !*flag;
      Say(plat::Format("%s: %s", what, OnOff(*flag)));
    });
    MapUpdate(id, [this, flag](plat::CCmdUI* ui) {
      ui->Enable(HaveSensors(GetData()));
      ui->SetCheck(*flag != 0);
    });
  };
  toggle(ID_WAVE_LOCATEONLOAD, &m_bLocateOnLoad, "Locate each event while auto-loading");
  toggle(ID_WAVE_RESAVE, &m_bResave, "Re-save each event's record while auto-loading");
  toggle(ID_WAVE_STORE, &m_bStore, "Store located results to AEH");
  const auto speed = [this](UINT id, int ms) {
    MapCommand(id, [this, ms] { m_nPlayInterval = ms; });
    MapUpdate(id, [this, ms](plat::CCmdUI* ui) {
      ui->Enable(HaveFileSet(GetData()));
      ui->SetCheck(m_nPlayInterval == ms);
    });
  };
  speed(ID_WAVE_FAST, 100);
  speed(ID_WAVE_NORMAL, 1000);
  speed(ID_WAVE_SLOW, 2000);
  MapCommand(ID_FILE_SAVE, [this] { OnSaveWave(); });
  MapUpdate(ID_FILE_SAVE, [this](plat::CCmdUI* ui) {
    const CTremviaDoc* doc = GetData();
    // Only numbered event files are written back under their own path, and only one that
    // was read (with none, the write failed with "No such file or directory").
    const CAEWave* wave = doc ? doc->m_pWave.get() : nullptr;
    ui->Enable(wave && typeid(*wave) == typeid(CAEWave) && HaveWave(doc));
  });
  MapCommand(ID_FILE_OPENPAR, [this] { OnOpenPar(); });
  MapCommand(ID_FILE_EXPORTWAVE, [this] { OnExportWave(); });
  MapCommand(ID_OPT_BANDPASS, [this] { OnBandPass(); });
  MapUpdate(ID_OPT_BANDPASS, [this](plat::CCmdUI* ui) {
    ui->SetCheck(m_bBandPass != 0);
    // A filter is designed for the event's sampling rate (as Create filter is): turning it
    // on needs an event.
    ui->Enable(m_bBandPass != 0 || HaveWave(GetData()));
  });
  MapCommand(ID_OPT_CREATEFILTER, [this] {
    // Cancelled, the dialog changed nothing; a design that gives no filter has said why.
    if (!OnCreateFilter()) return;
    const CTremviaDoc* doc = GetData();
    Say(plat::Format("Filter designed: %g to %g MHz; event %d filtered", doc->m_pHypo->m_fFiltLow,
                     doc->m_pHypo->m_fFiltHigh, doc->m_pWave->m_nEvent));
  });
  MapUpdate(ID_OPT_CREATEFILTER, [this](plat::CCmdUI* ui) { ui->Enable(HaveWave(GetData())); });
}

std::string CWaveView::TakeEventInHand(CTremviaDoc& doc) {
  CAEWave& wave = *doc.m_pWave;
  // A file copied or renamed under another number holds the event its header names, and
  // one copied from another experiment under this set's number is another recording than
  // the one its record was stored from (the calendars differ): either way the record of
  // the number in its name is not this waveform's, and no page shows it with it. The pages
  // show an empty record of the file's number (which the store's gate asks about before
  // anything is written under it).
  const std::string reason = doc.NoRecordReason();
  if (reason.empty()) return reason;
  AEHRecord none{};
  none.nIndex = wave.m_nEvent;
  doc.m_pHypo->m_Rec = none;
  wave.SetPicksFromRecord(none);
  doc.m_Host.UpdateAllViews(nullptr, 31, nullptr);
  return reason;
}

void CWaveView::SayEventLoaded(CTremviaDoc& doc, const std::string& before) {
  const std::string header = TakeEventInHand(doc);
  Say(plat::Format("%s%sEvent %d loaded (%s)%s", StoredOnLeaving(doc).c_str(), before.c_str(),
                   doc.m_pWave->m_nEvent, FileName(doc.m_pWave->m_strPath).c_str(),
                   header.c_str()));
}

std::string CWaveView::StoredOnLeaving(const CTremviaDoc& doc) {
  const std::string& stored = doc.StoredOnLeaving();
  return stored.empty() ? stored : stored + "; ";
}

bool CWaveView::RefuseLocked(const CTremviaDoc& doc) {
  if (!(doc.m_pHypo->m_Rec.nFlags & AEH_FLAG_LOCKED)) return false;
  plat::AfxMessageBox("Locked event!");
  return true;
}

void CWaveView::ShowCurrentEvent(CTremviaDoc& doc) {
  if (!doc.HoldsRecordOfEvent()) doc.ReadRecordOfEvent();
  doc.m_Host.SetTitle(doc.m_pWave->m_strPath);
  doc.m_Host.UpdateAllViews(nullptr, 31, nullptr);
  UpdateWindow();
}

bool CWaveView::TakeEventRecord(CTremviaDoc& doc, const char* outcome) {
  if (doc.TakeRecordOfEvent(outcome)) return true;
  // The event's own record was read again: the pages show it (the header's location line
  // was left out while another event's record was current).
  doc.m_Host.UpdateAllViews(nullptr, 31, nullptr);
  return false;
}

bool CWaveView::StoreRecord(CTremviaDoc& doc) {
  if (!TakeEventRecord(doc, "; nothing stored")) {
    plat::MessageBeep(MB_ICONEXCLAMATION);
    return false;
  }
  return doc.StoreLocationOfEventInHand();
}

void CWaveView::OnPickup() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  TakeEventRecord(*doc, "");
  if (RefuseLocked(*doc)) return;
  CAEWave& wave = *doc->m_pWave;
  // The processing refuses an event marked as noise without a word.
  if (wave.m_pHeader->nStatus < 0) {
    plat::AfxMessageBox(plat::Format(
        "Event %d is marked as noise: it is not picked. Take the noise mark off first.",
        wave.m_nEvent));
    return;
  }
  doc->ProcessCurrentEvent(1, false, 0, 0, 0, 0);
  // With "St" on the picks go into the event's record through the gate, as the processing
  // would store them; the outcome is said with the picks: stored, or the gate's reason.
  std::string stored;
  if (m_bStore && !wave.m_pSamples.empty()) {
    LastBox box;
    PaneNotes notes;
    if (doc->StoreEventRecord(doc->m_pHypo->m_Rec, AEH_PARTS_PICK)) {
      const std::string& aeh = doc->m_pHypo->CataloguePath();
      stored = "; stored in " + aeh.substr(aeh.find_last_of("/\\") + 1) + notes.Said();
    } else {
      stored = box.Said().empty() ? std::string("; not stored") : "; not stored: " + box.Said();
    }
  }
  const CAEHypo& h = *doc->m_pHypo;
  const int channels = std::min(h.m_nSensors > 0 ? h.m_nSensors : wave.GetNumChannels(),
                                std::min(wave.GetNumChannels(),
                                         static_cast<int>(wave.m_pPickTime.size())));
  int picked = 0, clear = 0;
  for (int c = 0; c < channels; ++c) {
    if (!(wave.m_pPickTime[c] > 0)) continue;
    ++picked;
    if (c < static_cast<int>(wave.m_pPickSN.size()) && wave.m_pPickSN[c] >= h.m_fMinSN) ++clear;
  }
  Say(plat::Format("Event %d picked: %d of %d channels, %d with S/N of at least %g%s",
                   wave.m_nEvent, picked, channels, clear, static_cast<double>(h.m_fMinSN),
                   stored.c_str()));
}

void CWaveView::OnLocate() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  TakeEventRecord(*doc, "");
  if (RefuseLocked(*doc)) return;
  // Too few arrivals give no location: said, and the record (its arrival count too) is
  // left as it is rather than stored as a failed location.
  const CAEHypo& h = *doc->m_pHypo;
  const int kept = h.ArrivalsKept(), needed = h.ArrivalsNeeded();
  if (kept < needed) {
    plat::AfxMessageBox(plat::Format(
        "Event %d is not located: %d arrivals with S/N of at least %g, %d needed.",
        doc->m_pWave->m_nEvent, kept, static_cast<double>(h.m_fMinSN), needed));
    return;
  }
  const int event = doc->m_pWave->m_nEvent;
  if (doc->m_pWave->m_pHeader->nStatus < 0) {
    plat::AfxMessageBox(plat::Format(
        "Event %d is marked as noise: it is not located. Take the noise mark off first.", event));
    return;
  }
  if (!doc->ProcessCurrentEvent(2, false, 0, 0, 0, 0)) {
    plat::AfxMessageBox(plat::Format("Event %d holds no samples: it is not located.", event));
    return;
  }
  const AEHRecord& r = h.m_Rec;
  if (r.nArrivals < needed) {
    plat::AfxMessageBox(plat::Format(
        "Event %d is not located: of its %d arrivals the location kept %d, %d needed.", event,
        kept, std::max<int>(r.nArrivals, 0), needed));
  } else {
    // A note on the source estimate (set by the processing) stays after the location.
    const std::string& note = doc->m_pWave->m_strSourceNote;
    const std::string tail = note.empty() ? std::string() : "; " + note;
    if (h.IsLocated(r))
      Say(plat::Format("Event %d located at (%.2f, %.2f, %.2f) from %d arrivals%s", event,
                       static_cast<double>(r.fX), static_cast<double>(r.fY),
                       static_cast<double>(r.fZ), static_cast<int>(r.nArrivals), tail.c_str()));
    else
      Say(plat::Format("Event %d is not located: its solution (%.2f, %.2f, %.2f) lies outside "
                       "the specimen%s",
                       event, static_cast<double>(r.fX), static_cast<double>(r.fY),
                       static_cast<double>(r.fZ), tail.c_str()));
  }
  if (m_bStore) StoreRecord(*doc);
}

void CWaveView::OnSaveLocation() {
  CTremviaDoc* doc = GetData();
  if (HaveWave(doc)) StoreRecord(*doc);
}

void CWaveView::OnLock() {
  CTremviaDoc* doc = GetData();
  // The page locks the event it shows, and only that one.
  if (!HaveSensors(doc) || !HaveWave(doc)) return;
  TakeEventRecord(*doc, "");
  // The flag changes in memory only with the catalogue: a toggle that is refused or not
  // written leaves the record as it was, so the button never shows a lock the file lacks.
  AEHRecord rec = doc->m_pHypo->m_Rec;
  rec.nFlags ^= AEH_FLAG_LOCKED;
  if (!doc->StoreEventRecord(rec, AEH_PART_LOCK)) return;
  Say(plat::Format("Event %d %s", doc->m_pWave->m_nEvent,
                   (doc->m_pHypo->m_Rec.nFlags & AEH_FLAG_LOCKED) ? "locked" : "unlocked"));
}

void CWaveView::OnEMMark() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  TakeEventRecord(*doc, "");
  // As the lock: a mark refused ("Locked event!") or not written is not kept in memory
  // either, where the next store of the record would write it.
  AEHRecord rec = doc->m_pHypo->m_Rec;
  rec.nFlags ^= AEH_FLAG_EM;
  if (!doc->StoreEventRecord(rec, AEH_PART_EM)) return;
  plat::MessageBeep(0);
  Say(plat::Format((doc->m_pHypo->m_Rec.nFlags & AEH_FLAG_EM) ? "Event %d marked as EM"
                                                               : "Event %d: EM mark taken off",
                   doc->m_pWave->m_nEvent));
}

void CWaveView::OnMarkNoise() {
  CTremviaDoc* doc = GetData();
  // The same toggle as the click left of the traces: by the record, which the button's
  // tick shows and which is what is kept of the mark.
  if (HaveWave(doc)) ToggleNoiseMark(*doc);
}

void CWaveView::OnLoadNext() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  // A step that finds no file has said so.
  if (!doc->StepEvent(1)) return;
  if (m_bBandPass == 1) FilterWave();
  SayEventLoaded(*doc);
}

void CWaveView::OnLoadPrevious() {
  CTremviaDoc* doc = GetData();
  if (doc && doc->StepEvent(-1)) SayEventLoaded(*doc);
}

bool CWaveView::OpenEventWithRecord(CTremviaDoc& doc, int n, LONG hint) {
  CAEWave& wave = *doc.m_pWave;
  if (!wave.OpenEvent(n)) return false;
  // The record of the event the file holds, as a step onto it reads it: none for a file
  // that holds another event, a shot's own for a velocity shot.
  doc.ReadRecordOfEvent();
  doc.m_Host.SetTitle(wave.m_strPath);
  doc.m_Host.UpdateAllViews(nullptr, hint, nullptr);
  return true;
}

void CWaveView::OnOpenByNumber() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  const int shown = doc->m_pWave->m_nEvent;
  CDlgAEno dlg;
  dlg.m_nAE = shown;
  const bool cancelled = dlg.DoModal(this) != IDOK;
  // Cancel reopens the event shown, which would read its record over the work held on it
  // in memory: that work stays, with nothing asked.
  if (cancelled && dlg.m_nAE == shown && doc->UnstoredWork()) {
    Say(plat::Format("Event %d stays as it was: %s are still held in memory, not stored", shown,
                     doc->UnstoredWorkText().c_str()));
    return;
  }
  // Opening an event, this one again included, reads its record over the work in hand.
  if (!doc->MayLeaveEvent()) return;
  // Whatever closed the dialog, its number is opened: Cancel reopens the current event.
  if (OpenEventWithRecord(*doc, dlg.m_nAE, 31)) {
    doc->m_Host.SetModifiedFlag(false);
    SayEventLoaded(*doc);
  } else
    plat::Ui().SetPaneText(0, plat::Format("Event %d: no event file", dlg.m_nAE), true);
}

void CWaveView::OnNextMasked() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  const int next = doc->NextFlaggedEvent(AEH_FLAG_EM);
  if (next < 0) {
    plat::AfxMessageBox("Not found!");
    return;
  }
  if (!doc->MayLeaveEvent()) return;
  if (OpenEventWithRecord(*doc, next, 15)) {
    doc->m_Host.SetModifiedFlag(false);
    plat::MessageBeep(0);
    SayEventLoaded(*doc);
  }
}

void CWaveView::OnFindSetup() {
  // 9999 in the first row's channel says that no search is set up yet; the dialog then
  // offers its own first-row channel, which its check accepts, and Cancel keeps the mark.
  CDlgFind dlg = m_dlgFind;
  if (dlg.m_nTrace1 == 9999) dlg.m_nTrace1 = CDlgFind().m_nTrace1;
  if (dlg.DoModal(this) != IDOK) return;
  m_dlgFind = dlg;
  Say(plat::Format("Special-event search: at least %d samples of channel %d above %d",
                   m_dlgFind.m_nCount1, m_dlgFind.m_nTrace1, m_dlgFind.m_nLevel1));
}

void CWaveView::OnFindNext() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc) || m_dlgFind.m_nTrace1 == 9999) return;
  // Work on the event in hand held in memory is asked about once, before the first step.
  if (!doc->MayLeaveEvent()) return;
  const std::string stored = StoredOnLeaving(*doc);
  const int channel = m_dlgFind.m_nTrace1 - 1;
  const int from = doc->m_pWave->m_nEvent;
  int skipped = 0, count = 0;
  bool found = false;
  while (doc->StepEvent(1)) {
    const CAEWave& wave = *doc->m_pWave;
    const int n = wave.GetNumChannels(), S = wave.m_pHeader->nSamples;
    if (channel < 0 || channel >= n ||
        wave.m_pSamples.size() < static_cast<std::size_t>(n) * std::max(S, 0)) {
      ++skipped;
      plat::Ui().SetPaneText(
          0, plat::Format("Event %d has no channel %d: skipped", wave.m_nEvent, channel + 1), true);
      continue;
    }
    const std::int16_t* x = wave.m_pSamples.data() + static_cast<std::size_t>(channel) * S;
    count = 0;
    for (int j = 0; j < S; ++j)
      if (std::abs(static_cast<int>(x[j])) > m_dlgFind.m_nLevel1) ++count;
    if (count >= m_dlgFind.m_nCount1) {
      found = true;
      break;
    }
  }
  const int at = doc->m_pWave->m_nEvent;
  std::string text =
      found ? plat::Format("Special event found: event %d (%d samples of channel %d above %d)", at,
                           count, channel + 1, m_dlgFind.m_nLevel1)
            : plat::Format("No special event found after event %d (searched up to event %d)", from,
                           at);
  if (skipped > 0)
    text += plat::Format("; %d event%s without channel %d skipped", skipped,
                         skipped == 1 ? "" : "s", channel + 1);
  text += TakeEventInHand(*doc);
  Say(stored + text);
}

void CWaveView::OnNextVelocityShot() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  if (!doc->MayLeaveEvent()) return;
  const std::string stored = StoredOnLeaving(*doc);
  constexpr int kShotChannel = 30;
  const int from = doc->m_pWave->m_nEvent;
  bool found = false, stopped = false;
  int skipped = 0;
  while (doc->StepEvent(1)) {
    const CAEWave& wave = *doc->m_pWave;
    if (wave.GetNumChannels() <= kShotChannel) {
      ++skipped;
      plat::Ui().SetPaneText(
          0, plat::Format("Event %d has no channel %d: skipped", wave.m_nEvent, kShotChannel + 1),
          true);
    } else if (wave.IsPulseShot(kShotChannel, 512)) {
      found = true;
      break;
    }
    if (plat::Ui().GetInputState()) {
      stopped = true;
      break;
    }
  }
  doc->m_Host.SetTitle(doc->m_pWave->m_strPath);
  doc->m_Host.UpdateAllViews(nullptr, 15, nullptr);
  // A search reads files and changes none: nothing is there to be saved afterwards.
  const int at = doc->m_pWave->m_nEvent;
  std::string text =
      found     ? plat::Format("Velocity shot found: event %d", at)
      : stopped ? plat::Format("Velocity shot search stopped at event %d: no shot after event %d "
                               "up to there",
                               at, from)
                : plat::Format("No velocity shot found after event %d (searched up to event %d)",
                               from, at);
  if (skipped > 0)
    text += plat::Format("; %d event%s without channel %d skipped", skipped,
                         skipped == 1 ? "" : "s", kShotChannel + 1);
  text += TakeEventInHand(*doc);
  Say(stored + text);
  plat::MessageBeep(0);
}

void CWaveView::OnSaveWave() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pWave) return;
  // A write that fails says why in its own box.
  if (!doc->m_pWave->Save()) return;
  plat::MessageBeep(0);
  plat::Ui().SetPaneText(0, "Waveform saved: " + doc->m_pWave->m_strPath, true);
}

void CWaveView::OnOpenPar() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  plat::FileDialogOptions o;
  o.open = true;
  o.title = "Open PAD/PAR file";
  o.filter = "Parameter file(*.pad;*.par)|*.pad;*.par|";
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  CAEHypo& hypo = *doc->m_pHypo;
  // The file is read on its own first: one that does not describe the open experiment
  // (another sensor table, another set) would put every location of it in the wrong
  // place, so the user decides, told what differs, before it replaces anything.
  if (hypo.m_nSensors > 0 || HaveWave(doc)) {
    CAEHypo chosen;
    if (!chosen.LoadPad(*path, true)) return;  // it has said why
    const std::string differs = ParameterFileDifference(*doc, chosen, *path);
    if (!differs.empty() &&
        plat::AfxMessageBox(plat::Format("%s does not describe the open experiment (%s): %s. "
                                         "Load it all the same?",
                                         path->c_str(),
                                         hypo.m_strParFile.empty() ? "no parameter file"
                                                                   : hypo.m_strParFile.c_str(),
                                         differs.c_str()),
                            MB_YESNO | MB_ICONQUESTION) != IDYES) {
      plat::Ui().SetPaneText(0, "Parameter file not changed: " + hypo.m_strParFile, true);
      return;
    }
  }
  if (!hypo.LoadPad(*path, false)) return;
  plat::Ui().SetPaneText(
      0, plat::Format("Parameter file: %s (%d sensors)", hypo.m_strParFile.c_str(), hypo.m_nSensors),
      true);
  doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
}

void CWaveView::OnExportWave() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pWave) return;
  plat::FileDialogOptions o;
  o.open = false;
  o.title = "Save Waveform data";
  o.filter = "AE Waveform File(*.wav)|*.wav||";
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  // The file's name is written in capitals; the folder keeps its spelling, which a
  // case-sensitive file system needs to find it.
  std::string out = *path;
  const std::size_t slash = out.find_last_of("/\\");
  for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < out.size(); ++i)
    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  plat::CWaitCursor wait;
  // A write that fails or is refused has said why.
  // Named as written: an existing file of another case takes the data under its own name.
  if (doc->m_pWave->SaveAs(out)) Say("Waveform data exported: " + plat::ResolvePath(out));
}

// ---------------------------------------------------------------------------------------
// Auto-loading

void CWaveView::StartTimer(UINT ms) {
  m_nTimerElapse = ms;
  SetTimer(TIMER_AUTOLOAD, ms);
  m_nTimer = TIMER_AUTOLOAD;
}

bool CWaveView::BeginAutoLoadRun(CTremviaDoc& doc) {
  m_pAutoLoadRun = std::make_unique<autoload::Part>(doc);
  if (const std::string why =
          m_pAutoLoadRun->Check(autoload::StoresNow(m_bStore, m_bLocateOnLoad, m_bResave));
      !why.empty()) {
    m_pAutoLoadRun.reset();
    plat::AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

void CWaveView::PlanAutoLoadStore(CTremviaDoc& doc, const AEHRecord& result, unsigned parts) {
  if (!m_pAutoLoadRun || !doc.m_pWave) return;
  m_pAutoLoadRun->Plan(result, parts);
}

bool CWaveView::ApplyAutoLoadRun(CTremviaDoc& /*doc*/) {
  const std::unique_ptr<autoload::Part> run = std::move(m_pAutoLoadRun);
  if (!run) return true;
  const autoload::Applied part = run->Apply();
  m_nAutoLoadUnsaved += part.unsaved;
  if (!part.wrote) return true;
  const bool applied = part.ok;
  if (!applied) plat::AfxMessageBox(part.said, MB_OK | MB_ICONEXCLAMATION);
  return applied;
}

void CWaveView::OnAutoLoad() {
  if (m_nTimer) {
    StopAutoLoad();
    return;
  }
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  // A note of a run over the set standing refuses the run before anything is asked or
  // stored.
  if (!BeginAutoLoadRun(*doc)) return;
  // Work on the event in hand held in memory is asked about once, before the run processes
  // or leaves it; the run's own results left unstored are not asked about on its way.
  if (!doc->MayLeaveEvent()) {
    m_pAutoLoadRun.reset();
    return;
  }
  m_pAutoLoadRun->Reach(doc->m_pHypo->GetNumAE());
  m_nAutoLoadUnsaved = 0;
  // A Yes stored that work: the run starts after its event and leaves the record as the
  // Yes stored it, where processing the event first would replace the work just kept.
  const int shown = doc->m_pWave->m_nEvent;
  std::string stored = doc->StoredOnLeaving();
  m_strAutoLoadKept.clear();
  if (!stored.empty()) {
    Say(plat::Format("%s; auto-loading starts after event %d", stored.c_str(), shown));
    stored[0] = 't';
    m_strAutoLoadKept = plat::Format("it started after event %d: %s", shown, stored.c_str());
  }
  // Results stored by hand among the events the run is to process are replaced only where
  // its one question, asked before anything is processed, names them: No (the default)
  // keeps them as stored, and the run's end names them.
  std::vector<int> hand;
  if (m_bLocateOnLoad && m_bStore) {
    std::vector<int> ahead;
    for (const auto& [event, path] : doc->m_pWave->FollowingEventFiles())
      if (event != shown || m_strAutoLoadKept.empty()) ahead.push_back(event);
    hand = doc->HandResultsAmong(ahead);
  }
  int handAnswer = IDNO;
  if (!hand.empty()) {
    const std::string& aeh = doc->m_pHypo->CataloguePath();
    const bool many = hand.size() > 1;
    handAnswer = plat::AfxMessageBox(
        plat::Format("Auto-loading processes the events %s and stores their results. "
                     "Record%s %s of %s hold%s results stored by hand (picks, location, Mw and "
                     "Fc or mechanism), which the run's results would replace. Replace %s? (No "
                     "keeps %s as stored.)",
                     (m_strAutoLoadKept.empty() ? plat::Format("from event %d on", shown)
                                                : plat::Format("after event %d", shown))
                         .c_str(),
                     many ? "s" : "", RJ_Ranges(hand).c_str(),
                     aeh.substr(aeh.find_last_of("/\\") + 1).c_str(), many ? "" : "s",
                     many ? "them" : "it", many ? "them" : "it"),
        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  }
  // A save refused for every event (a read-only catalogue) is reported once, not by one
  // message box per event. The batch covers the run's own steps only: it is paused between
  // them (see OnTimer).
  doc->BeginSaveBatch();
  doc->AnswerHandResults(handAnswer, hand);
  if (m_bLocateOnLoad && m_strAutoLoadKept.empty()) {
    TakeEventRecord(*doc, "");
    CAEHypo& h = *doc->m_pHypo;
    if (doc->ProcessCurrentEvent(3, false, h.m_nPickStart, h.m_nPickStart + h.m_nPickLength, 0,
                                 m_bCheckWave) &&
        m_bStore)
      PlanAutoLoadStore(*doc, h.m_Rec, AEH_PARTS_PROCESS);
  }
  m_AutoLoadBatch = doc->PauseSaveBatch();
  StartTimer(200);
}

void CWaveView::StopAutoLoad() {
  const bool running = m_nTimer != 0;
  if (running) KillTimer(static_cast<UINT>(m_nTimer));
  m_nTimer = 0;
  CTremviaDoc* doc = GetData();
  if (!doc) {
    m_pAutoLoadRun.reset();
    return;
  }
  // The stop is the run's last step: its batch, with what the steps before remembered.
  doc->ResumeSaveBatch(std::move(m_AutoLoadBatch));
  m_AutoLoadBatch = {};
  // The records planned since the last part are written as one run; the event in hand's
  // record, among them, is then the one the catalogue holds, and no work of the run's own
  // is left on it to ask about.
  const bool inHandPlanned = m_pAutoLoadRun && m_pAutoLoadRun->LastIsEventInHand();
  const auto listChanges = doc->m_nEventListChanges;
  const bool applied = ApplyAutoLoadRun(*doc);
  // Work of the user's own held on that event (kept by a Cancel, or by a store refused at
  // the step's question) stays in hand, still asked about; the catalogue holds the run's.
  const bool rereads = applied && inHandPlanned && !doc->HoldsHandWork();
  if (rereads) doc->ReadRecordOfEvent();
  // The pages are told of the list read anew also where the run stopped on an event it
  // did not store (locked, refused).
  if ((applied && inHandPlanned) || doc->m_nEventListChanges != listChanges)
    doc->m_Host.UpdateAllViews(nullptr, 31, nullptr);
  doc->EndSaveBatch();
  if (!running || !doc->m_pWave || !doc->m_pWave->m_pHeader) return;
  // The count of refused stores stays in the final words: the text that counted them is
  // replaced by this one.
  const int refused = doc->BatchFailures() + m_nAutoLoadUnsaved;
  std::string text = plat::Format("Auto-loading ended at event %d", doc->m_pWave->m_nEvent);
  if (refused > 0) text += plat::Format("; %d record%s not saved", refused, refused == 1 ? "" : "s");
  text += doc->BatchOtherRecordings();
  text += doc->BatchKeptByRules();
  text += doc->BatchNoiseKept();
  text += doc->BatchHandKept();
  if (!m_strAutoLoadKept.empty()) text += "; " + m_strAutoLoadKept;
  m_strAutoLoadKept.clear();
  plat::Ui().SetPaneText(0, text, true);
}

void CWaveView::hideEvent(QHideEvent* e) {
  KZ_View::hideEvent(e);
  // A page put behind another leaves auto-loading running; the window closing ends it.
  if (m_nTimer && !e->spontaneous() && !window()->isVisible()) StopAutoLoad();
}

void CWaveView::OnTimer(UINT id) {
  if (id != TIMER_AUTOLOAD) return;
  KillTimer(TIMER_AUTOLOAD);
  // Another command under way (its question open, its run planned from the records as they
  // were) is not stepped past: the next event waits until it is done.
  if (plat::CommandsRunning() > 0) {
    StartTimer(static_cast<UINT>(m_nPlayInterval));
    return;
  }
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) {
    StopAutoLoad();
    return;
  }
  // Work the user did by hand on the event in hand since the last step is asked about
  // before the step leaves it, as leaving the event by hand asks: a store it makes is the
  // user's, judged and said outside the run. Cancel, or a store refused, ends the run.
  if (!doc->MayLeaveEvent()) {
    StopAutoLoad();
    return;
  }
  // The step holds the run's batch, resumed with what its earlier steps remembered; a stop
  // comes after the step has given it back.
  doc->ResumeSaveBatch(std::move(m_AutoLoadBatch));
  const bool goesOn = AutoLoadStep(*doc);
  m_AutoLoadBatch = doc->PauseSaveBatch();
  if (!goesOn) {
    StopAutoLoad();
    return;
  }
  StartTimer(static_cast<UINT>(m_nPlayInterval));
}

bool CWaveView::AutoLoadStep(CTremviaDoc& doc) {
  // Each event is loaded as Load Next loads it, with its own catalogue record: the lock
  // checks and the stores planned below see that record, never the previous event's.
  if (!doc.StepEvent(1)) return false;
  CAEWave& wave = *doc.m_pWave;
  CAEHypo& hypo = *doc.m_pHypo;
  if (m_bBandPass == 1) FilterWave();
  doc.m_Host.SetTitle(wave.m_strPath);
  if (m_bLocateOnLoad) {
    const autoload::Window window = autoload::PickWindow(hypo);
    if (doc.ProcessCurrentEvent(3, false, window.from, window.to, 0, m_bCheckWave) && m_bStore)
      PlanAutoLoadStore(doc, hypo.m_Rec, AEH_PARTS_PROCESS);
    doc.m_Host.UpdateAllViews(nullptr, hypo.m_Rec.nArrivals > 3 ? 0x1044 : 4, nullptr);
  } else if (m_bResave) {
    // The current record under the new event's number, unless the event is marked as noise.
    if (m_bStore && autoload::Resaves(wave))
      PlanAutoLoadStore(doc, hypo.m_Rec, AEH_PARTS_PROCESS);
    doc.m_Host.UpdateAllViews(nullptr, 64, nullptr);
  } else {
    // The event's own record (a cleared one when it has none) gets the event's date and
    // time.
    PlanAutoLoadStore(doc, autoload::Timed(hypo.m_Rec, wave), AEH_PART_TIME);
    doc.m_Host.UpdateAllViews(nullptr, 31, nullptr);
    UpdateWindow();
  }
  // A full part is applied, and the next one begun, before the next tick.
  return !(m_pAutoLoadRun && m_pAutoLoadRun->Size() >= m_nAutoLoadPart &&
           (!ApplyAutoLoadRun(doc) || !BeginAutoLoadRun(doc)));
}

// ---------------------------------------------------------------------------------------
// Band-pass filtering

void CWaveView::OnBandPass() {
  // On only when the event shown was filtered: a cancelled or failed design would leave
  // the tick saying the events are filtered while they are not.
  m_bBandPass = !m_bBandPass && OnCreateFilter() ? 1 : 0;
  const CTremviaDoc* doc = GetData();
  const CAEHypo* h = doc ? doc->m_pHypo.get() : nullptr;
  m_strBandPassPar = m_bBandPass && h ? h->m_strParFile : std::string();
  if (m_bBandPass && h)
    plat::Ui().SetPaneText(0, plat::Format("Band-pass filtering on: %g to %g MHz", h->m_fFiltLow,
                                           h->m_fFiltHigh), true);
  else if (!m_bBandPass)
    plat::Ui().SetPaneText(0, "Band-pass filtering off", true);
}

namespace {

// Whether the dialog's values give a filter at `rate`.
bool Designs(const CDlgFft& dlg, double rate) {
  KZ_IIRFilter trial;
  return trial.Design(dlg.m_nType, static_cast<float>(dlg.m_fP / rate),
                      static_cast<float>(dlg.m_fL / rate), static_cast<float>(dlg.m_fH / rate),
                      static_cast<float>(dlg.m_fS / rate), dlg.m_fAp, dlg.m_fAs) > 0;
}

}  // namespace

bool CWaveView::OnCreateFilter() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return false;
  CAEHypo& h = *doc->m_pHypo;
  const double rate = doc->m_pWave->m_pHeader->nRate;
  CDlgFft dlg;
  dlg.m_nType = 2;
  dlg.m_fNyq = static_cast<float>(0.5 * rate);
  dlg.m_fP = h.m_fFiltOn;
  dlg.m_fL = h.m_fFiltLow;
  dlg.m_fH = h.m_fFiltHigh;
  dlg.m_fS = h.m_fFiltStop;
  dlg.m_fAp = h.m_fFiltAp;
  dlg.m_fAs = h.m_fFiltAs;
  // Edges that give no filter at this rate (the defaults' stop edge of 5 MHz is the Nyquist
  // frequency of a 10 MHz recorder; a slower one's lies below their band) are proposed
  // scaled down together until the highest lies at 80 % of Nyquist: a band that passes
  // Nyquist is never proposed.
  if (rate > 0 && !Designs(dlg, rate)) {
    const float top = std::max({dlg.m_fP, dlg.m_fL, dlg.m_fH, dlg.m_fS});
    if (top >= dlg.m_fNyq) {
      CDlgFft fitted = dlg;
      const float k = 0.8f * dlg.m_fNyq / top;
      fitted.m_fP *= k;
      fitted.m_fL *= k;
      fitted.m_fH *= k;
      fitted.m_fS *= k;
      if (Designs(fitted, rate)) dlg = fitted;
    }
  }
  if (dlg.DoModal(this) != IDOK) return false;
  // Edges that give no filter (a stop edge at Nyquist, a band edge at 0) are said, and then
  // nothing changes: the option block, the design in use and the samples stay as they are.
  const float fP = static_cast<float>(dlg.m_fP / rate), fL = static_cast<float>(dlg.m_fL / rate);
  const float fH = static_cast<float>(dlg.m_fH / rate), fS = static_cast<float>(dlg.m_fS / rate);
  KZ_IIRFilter trial;
  if (!(rate > 0) || trial.Design(dlg.m_nType, fP, fL, fH, fS, dlg.m_fAp, dlg.m_fAs) <= 0) {
    plat::AfxMessageBox(plat::Format(
        "No filter can be designed with fP %g, fL %g, fH %g, fS %g at Nyquist %g: the edges must "
        "lie above 0 and below Nyquist, the stop edge outside the band. Nothing was filtered.",
        dlg.m_fP, dlg.m_fL, dlg.m_fH, dlg.m_fS, dlg.m_fNyq));
    return false;
  }
  h.m_fFiltOn = dlg.m_fP;
  h.m_fFiltLow = dlg.m_fL;
  h.m_fFiltHigh = dlg.m_fH;
  h.m_fFiltStop = dlg.m_fS;
  h.m_fFiltAp = dlg.m_fAp;
  h.m_fFiltAs = dlg.m_fAs;
  m_Filter.Design(dlg.m_nType, fP, fL, fH, fS, dlg.m_fAp, dlg.m_fAs);
  FilterWave();
  return true;
}

void CWaveView::FilterWave() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  CAEWave* wave = doc->m_pWave.get();
  const int channels = wave ? wave->GetNumChannels() : 0;
  if (channels > 0) {
    const int S = wave->m_pHeader->nSamples;
    const int n = std::min({S, 4096, static_cast<int>(m_pWork.size())});
    // Room on either side of the samples in the work buffer for their mirror image.
    const int pad = std::clamp((static_cast<int>(m_pWork.size()) - n) / 2, 0, std::max(n - 1, 0));
    if (n > 0 && wave->m_pSamples.size() >= static_cast<std::size_t>(channels) * S) {
      float* w = m_pWork.data();
      float* mid = w + pad;
      const int length = n + 2 * pad;
      for (int c = 0; c < channels; ++c) {
        std::int16_t* x = wave->m_pSamples.data() + static_cast<std::size_t>(c) * S;
        for (int j = 0; j < n; ++j) mid[j] = x[j] * 0.001f;
        // Each end is continued by its odd mirror image (2 x[0] - x[k]), which carries an
        // offset and a drift on unchanged: the passes start from rest in the extension, so
        // their start-up dies away there and not in the record's first or last samples.
        for (int k = 1; k <= pad; ++k) {
          mid[-k] = 2 * mid[0] - mid[k];
          mid[n - 1 + k] = 2 * mid[n - 1] - mid[n - 1 - k];
        }
        // Forward, then backward in time: the two passes' phase shifts cancel, so onsets
        // and peaks keep their samples. Without a valid design the samples stay as they are.
        if (!m_Filter.Filter(w, w, length)) continue;
        std::reverse(w, w + length);
        m_Filter.Filter(w, w, length);
        std::reverse(w, w + length);
        for (int j = 0; j < n; ++j) {
          const double v = std::trunc(mid[j] * 500.0);
          x[j] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
        wave->m_bFiltered = true;
      }
    }
  }
  // The "Trace" page shows one of these channels: it follows too.
  doc->m_Host.UpdateAllViews(nullptr, HINT_WAVE | HINT_TRACE | 0x1, nullptr);
}

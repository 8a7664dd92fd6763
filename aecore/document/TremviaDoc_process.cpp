// Picking, location and full processing of the current event, and saving its record.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/ForwardingUi.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

bool CTremviaDoc::ProcessCurrentEvent(int mode, bool save, int p1, int p2, int /*p4*/, int p3) {
  if (!m_pWave || !m_pWave->m_pHeader || m_pWave->m_pSamples.empty()) return false;
  CAEHypo& h = *m_pHypo;
  CAEWave& w = *m_pWave;
  int channels = h.m_nSensors > 0 ? h.m_nSensors : w.GetNumChannels();
  channels = std::min(channels, w.GetNumChannels());
  if ((h.m_Rec.nFlags & AEH_FLAG_LOCKED) || w.m_pHeader->nStatus < 0) return false;
  plat::CWaitCursor wait;
  bool result = false;
  AEHRecord& r = h.m_Rec;
  switch (mode) {
    case 1: {
      AEPickOptions options{h.m_fMecAcri, h.m_pTemplates};
      for (int c = 0; c < channels; ++c) w.AutoPick(c, 0, p1, p2, &options);
      if (h.m_fpAEH) {
        std::vector<std::uint16_t> flags(channels);
        for (int c = 0; c < channels; ++c) flags[c] = static_cast<std::uint16_t>(w.m_pPolarity[c]);
        int n = std::min({h.m_nSensors, channels, AEH_MAX_SENSORS});
        for (int k = 0; k < n; ++k)
          h.SetArrival(w.m_pPickTime[k], w.m_pPickAmp[k], w.m_pPickRise[k], w.m_pPickSN[k],
                       static_cast<std::uint8_t>(flags[k] & 0xFF), k);
        w.CopyDateTime(r);
      }
      m_Host.UpdateAllViews(nullptr, 15, nullptr);
      break;
    }
    case 2:
      h.LocateCurrent();
      w.SourceParameters(&h);
      m_Host.UpdateAllViews(nullptr, 31, nullptr);
      result = true;
      break;
    case 3:
      w.ProcessEvent(&h, p1, p2, p3);
      m_Host.UpdateAllViews(nullptr, 31, nullptr);
      result = true;
      break;
    default:
      return false;
  }
  if (mode == 2 || mode == 3) NoteLocationMade();
  // An estimate left unknown says why, where the user looks after each event.
  if ((mode == 2 || mode == 3) && !w.m_strSourceNote.empty())
    plat::Ui().SetPaneText(0, plat::Format("Event %d: %s", w.m_nEvent, w.m_strSourceNote.c_str()),
                           true);
  const unsigned parts = mode == 1 ? AEH_PARTS_PICK : mode == 2 ? AEH_PARTS_LOCATE : AEH_PARTS_PROCESS;
  // The list of located events takes the result once the gate has written it (the write
  // puts the record's entry in the list): a result refused, or not stored yet, is the
  // event in hand's only.
  if (save) {
    // The processing's own store is the program's result, not one stored by hand.
    m_bStoringProcessing = true;
    StoreEventRecord(r, parts);
    m_bStoringProcessing = false;
  } else {
    NoteUnstoredWork(parts);
    // A run that steps through the set shows its processing of each event; what it does
    // not store was not asked of it, and its next step does not ask about it.
    m_bRunsOwnWork = m_bSaveBatch && m_nUnstoredParts != 0;
    m_nRunsOwnWorkBatch = m_Batch.serial;
  }
  return result;
}

namespace {

// The current record holds what the catalogue holds as record n, byte for byte.
bool HoldsAsStored(CAEHypo& h, int n) {
  AEHRecord disk{};
  const int current = h.m_nCurAE;
  const bool read = n >= 0 && h.GetAEH(n, &disk) != 0;
  h.m_nCurAE = current;
  if (!read) return false;
  const int sensors = std::clamp(h.m_nSensors, 0, AEH_MAX_SENSORS);
  std::vector<std::uint8_t> a(static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * sensors)),
      b(a.size());
  AEHRecord held = h.m_Rec;
  held.nIndex = disk.nIndex = n;
  AEH_EncodeRecord(held, sensors, a.data());
  AEH_EncodeRecord(disk, sensors, b.data());
  return a == b;
}

}  // namespace

bool CTremviaDoc::StoreLocationOfEventInHand() {
  const std::string& aeh = m_pHypo->CataloguePath();
  const std::string file = aeh.substr(aeh.find_last_of("/\\") + 1);
  const int event = m_pWave->m_nEvent;
  // The processing refuses an event marked as noise: its record holds the mark and no
  // result, and storing it as the catalogue holds it writes nothing. Said as such, not as
  // location data stored.
  if (m_pHypo->m_Rec.nArrivals < 0 && HoldsAsStored(*m_pHypo, event)) {
    plat::Ui().SetPaneText(
        0,
        plat::Format("Event %d is marked as noise: nothing stored in %s (its record holds the "
                     "mark; Mark as noise takes the mark off)",
                     event, file.c_str()),
        true);
    return false;
  }
  // The gate asks, or says in a box why it refuses, and says in the pane what it took off a
  // record it stored: the outcome is said in one line with those words.
  LastBox box;
  PaneNotes notes;
  if (!StoreEventRecord(m_pHypo->m_Rec, AEH_PARTS_PROCESS)) {
    const std::string why = !box.Said().empty() ? ": " + box.Said() : notes.Said();
    plat::Ui().SetPaneText(
        0, plat::Format("Location data of event %d not stored%s", event, why.c_str()), true);
    return false;
  }
  plat::MessageBeep(0);
  // A record stored without a location (a result that did not locate) is said as such.
  CAEHypo& h = *m_pHypo;
  AEHRecord now{};
  const int current = h.m_nCurAE;
  const bool read = h.GetAEH(event, &now) != 0;
  h.m_nCurAE = current;
  plat::Ui().SetPaneText(
      0,
      (read && !h.IsLocated(now)
           ? plat::Format("Event %d stored in %s as not located (%d arrivals): no location, Mw, "
                          "Fc or mechanism",
                          event, file.c_str(), std::max<int>(now.nArrivals, 0))
           : plat::Format("Location data of event %d stored in %s", event, file.c_str())) +
          notes.Said(),
      true);
  return true;
}

bool CTremviaDoc::TakeRecordOfEvent(const char* outcome) {
  const int event = m_pWave->m_nEvent;
  const int held = m_pHypo->m_Rec.nIndex;
  if (HoldsRecordOfEvent()) return true;
  ReadRecordOfEvent();
  plat::Ui().SetPaneText(
      0,
      held == event ? plat::Format("AE record %d is not that of shot %d: the shot's own record "
                                   "is taken again%s",
                                   held, event, outcome)
                    : plat::Format("Record %d is not event %d's: its own record is read again%s",
                                   held, event, outcome),
      true);
  return false;
}

void CTremviaDoc::NoteLocationMade() {
  m_LocatedFrom = LocatedFrom{};
  if (!HasEvent() || m_pHypo->m_Rec.nArrivals <= 0) return;
  m_LocatedFrom.held = true;
  m_LocatedFrom.event = m_pWave->m_nEvent;
  m_LocatedFrom.rec = m_pHypo->m_Rec;
}

void CTremviaDoc::NoteUnstoredWork(unsigned parts) {
  // Without a catalogue there is no record the work could be stored into.
  if (!parts || !HasEvent() || !m_pHypo->m_fpAEH) return;
  m_nUnstoredParts |= parts;
  m_nWorkRecordReads = m_pHypo->m_nRecordReads;
  m_nWorkEvent = m_pWave->m_nEvent;
  m_bRunsOwnWork = false;
  m_Host.SetModifiedFlag(true);
}

void CTremviaDoc::DropUnstoredWork() {
  m_bRunsOwnWork = false;
  if (!m_nUnstoredParts) return;
  m_nUnstoredParts = 0;
  m_Host.SetModifiedFlag(false);
}

bool CTremviaDoc::UnstoredWorkOnDisk() const {
  if (!m_nUnstoredParts || !HasEvent() || !m_pHypo->m_fpAEH || m_pWave->IsVelocityShot() ||
      m_pWave->m_nEvent != m_nWorkEvent || !HoldsRecordOfEvent() ||
      m_pHypo->m_nRecordReads != m_nWorkRecordReads || DeferredRecordOf(m_nWorkEvent))
    return false;
  CAEHypo& h = *m_pHypo;
  // A catalogue replaced or cut under the open one: what its path holds now is not what
  // the open file reads, and the work is asked about.
  if (!h.CatalogueChange().empty()) return false;
  const int current = h.m_nCurAE;
  AEHRecord disk{};
  const bool exists = h.GetAEH(m_nWorkEvent, &disk) != 0;
  h.m_nCurAE = current;
  if (!exists || AEH_IsBlank(disk)) return false;
  // The record a store of the work would write, byte for byte against the one on disk.
  AEHRecord would = MergedRecord(disk, h.m_Rec, m_nUnstoredParts);
  would.nIndex = disk.nIndex;
  const int n = std::clamp(h.m_nSensors, 0, AEH_MAX_SENSORS);
  std::vector<std::uint8_t> a(AEH_HEADER_SIZE + 18 * n), b(a.size());
  AEH_EncodeRecord(would, n, a.data());
  AEH_EncodeRecord(disk, n, b.data());
  return a == b;
}

bool CTremviaDoc::EventStoredAsNoise() {
  if (!HasEvent() || !m_pHypo->m_fpAEH) return false;
  const int event = m_pWave->m_nEvent;
  if (const AEHRecord* waiting = DeferredRecordOf(event)) return waiting->nArrivals < 0;
  AEHRecord r{};
  return m_pHypo->GetAEHHeader(event, &r) && r.nArrivals < 0;
}

bool CTremviaDoc::ToggleEventNoiseMark(bool* marked) {
  CAEHypo& h = *m_pHypo;
  *marked = !EventStoredAsNoise();
  const AEHRecord own = h.m_Rec;
  AEHRecord mark = own;
  mark.nArrivals = *marked ? -1 : 0;
  if (!StoreEventRecord(mark, AEH_PART_NOISE)) return false;
  // The gate may have given the record more than the mark's count back (the location the
  // mark covered) or taken more off (a location no count was kept for): the pages show the
  // record, unless work made in memory is still held (a mark taken off under a location
  // made over it), which stays as it was, its own arrivals counted.
  if (UnstoredWork() == 0) {
    ReadRecordOfEvent();
  } else {
    h.m_Rec = own;
    if (h.m_Rec.nArrivals < 0) h.m_Rec.nArrivals = 0;
  }
  return true;
}

unsigned CTremviaDoc::UnstoredWork() {
  if (UnstoredWorkOnDisk()) DropUnstoredWork();
  return m_nUnstoredParts;
}

std::string CTremviaDoc::UnstoredWorkText() const {
  if (!m_nUnstoredParts) return std::string();
  // The parts as the user knows them; the date and time go with the picks.
  std::vector<const char*> named;
  if (m_nUnstoredParts & AEH_PART_PICKS)
    named.push_back("picks");
  else if (m_nUnstoredParts & AEH_PART_TIME)
    named.push_back("date and time");
  if (m_nUnstoredParts & AEH_PART_LOCATION) named.push_back("location");
  if (m_nUnstoredParts & AEH_PART_SOURCE) {
    named.push_back("Mw");
    named.push_back("Fc");
  }
  if (m_nUnstoredParts & AEH_PART_MECHANISM) named.push_back("mechanism");
  if (named.empty()) named.push_back("changes");
  std::string text = "the";
  for (std::size_t i = 0; i < named.size(); ++i)
    text += std::string(i == 0 ? " " : i + 1 == named.size() ? " and " : ", ") + named[i];
  return text + plat::Format(" of event %d", m_nWorkEvent);
}

int CTremviaDoc::AskAboutUnstoredWork() {
  m_strStoredOnLeaving.clear();
  if (!UnstoredWork() || m_bRunsOwnWork) return 0;
  // The question names what Yes writes (the event's catalogue record, never its file) and
  // what No lets go: the work, which lives in memory only.
  const std::string work = UnstoredWorkText();
  // A velocity shot is no AE event: the catalogue takes nothing of it, so the question
  // offers no store, only to let the work go or stay with it.
  if (m_pWave && m_pWave->IsVelocityShot()) {
    std::string shot = work;
    if (const std::size_t of = shot.rfind(" of event "); of != std::string::npos)
      shot = shot.substr(0, of) + " of the shot";
    if (plat::AfxMessageBox(plat::Format("Shot %d of the velocity measurement is no AE event: "
                                         "the catalogue takes nothing of it. Let %s go?",
                                         m_nWorkEvent, shot.c_str()),
                            MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
      return IDCANCEL;
    return IDNO;
  }
  const std::string& aeh = m_pHypo->CataloguePath();
  const std::string where = plat::Format("record %d of %s", m_nWorkEvent,
                                         aeh.substr(aeh.find_last_of("/\\") + 1).c_str());
  switch (plat::AfxMessageBox("Store " + work + " in " + where + "? No lets them go.",
                              MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return IDCANCEL;
    case IDYES:
      // A store the gate refuses has said why: the event stays, its work still held. A No to
      // one of the gate's questions has said nothing yet: the pane says the work was not
      // stored and that nothing else was loaded, where the user looks after the boxes.
      if (!StoreUnstoredWork() || m_nUnstoredParts) {
        if (m_nUnstoredParts)
          plat::Ui().SetPaneText(0,
                                 plat::Format("Not stored: %s, which stays in hand with its work "
                                              "unstored; no other event is loaded.",
                                              UnstoredWorkText().c_str()),
                                 true);
        return IDCANCEL;
      }
      m_strStoredOnLeaving = work + " stored in " + where;
      m_strStoredOnLeaving[0] = 'T';
      plat::Ui().SetPaneText(0, m_strStoredOnLeaving, true);
      return IDYES;
    default:
      return IDNO;
  }
}

bool CTremviaDoc::MayLeaveEvent() {
  const int answer = AskAboutUnstoredWork();
  if (answer == IDCANCEL) return false;
  if (answer == IDNO) DropUnstoredWork();
  return true;
}

bool CTremviaDoc::StoreUnstoredWork() {
  if (!m_nUnstoredParts) return true;
  if (!HasEvent()) {
    DropUnstoredWork();
    return true;
  }
  // Only the event in hand's own record holds its work: another record made current by a
  // page since then (the Foc page stepping to the next record), or the event's own read
  // again from the file by a utility of the working sheet, is no result of it, and the work
  // it replaced is not held any more. Nothing can be stored, and a Yes to "Save
  // changes" is not answered as if it had been (the question moved on, the picks gone).
  if (!HoldsRecordOfEvent() || m_pHypo->m_nRecordReads != m_nWorkRecordReads ||
      m_pWave->m_nEvent != m_nWorkEvent) {
    const int event = m_nWorkEvent, shown = m_pHypo->m_Rec.nIndex;
    DropUnstoredWork();
    plat::AfxMessageBox(plat::Format("Nothing was stored: the work on event %d was held in its "
                                     "record, and record %d has been read in its place since.",
                                     event, shown),
                        MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return StoreEventRecord(m_pHypo->m_Rec, m_nUnstoredParts);
}

void CTremviaDoc::NoteEventStored(unsigned parts) {
  // An event stored as noise holds no result: what was worked out on it in memory is not
  // wanted any more, and the step on that the mark makes asks nothing.
  const bool noise = (parts & AEH_PART_NOISE) && m_pHypo->m_Rec.nArrivals < 0;
  if (m_nUnstoredParts && (noise || (m_nUnstoredParts & ~parts) == 0))
    DropUnstoredWork();
  else
    m_nUnstoredParts &= ~parts;
}

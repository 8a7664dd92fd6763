// The "Wave" page's catalogue batch utilities: catalogue creation over a range of event
// files, the noise scan of channel 32 and the fixed time shift of the event files with
// their records.
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_timeshift.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Document.h"
#include "views/proppages/PropPgSelAE.h"
#include "views/wave/DlgInverse.h"
#include "views/wave/WaveRuns.h"
#include "views/wave/WaveView.h"

namespace {

bool HaveWave(const CTremviaDoc* doc) { return CWaveView::HoldsRecord(doc); }

// While a batch runs in one go, only its own page paints each event: the document's other
// pages take every update (they are marked stale) but paint once, on the event the batch
// ends at, when it is over. The input poll of the loop runs the event queue, which would
// otherwise repaint every shown page after every event, a cost that grows with the
// window's size and the number of pages, for pictures that the next event replaces.
class OtherPagesWait {
 public:
  explicit OtherPagesWait(plat::CView* own) {
    if (plat::CDocument* d = own->GetDocument())
      for (plat::CView* v : d->GetViews())
        if (v != own && v->updatesEnabled()) {
          v->setUpdatesEnabled(false);
          held_.emplace_back(v);
        }
  }
  // Updates enabled again schedule a paint of each page.
  ~OtherPagesWait() { Release(); }
  void Release() {
    for (const QPointer<plat::CView>& v : held_)
      if (v) v->setUpdatesEnabled(true);
    held_.clear();
  }
  OtherPagesWait(const OtherPagesWait&) = delete;
  OtherPagesWait& operator=(const OtherPagesWait&) = delete;

 private:
  std::vector<QPointer<plat::CView>> held_;
};

}  // namespace

void CWaveView::MapBatchCommands() {
  MapCommand(ID_WAVE_CREATEAED, [this] { OnCreateAED(); });
  MapUpdate(ID_WAVE_CREATEAED, [this](plat::CCmdUI* ui) {
    const CTremviaDoc* doc = GetData();
    ui->Enable(doc && doc->m_pHypo && doc->m_pHypo->m_nSensors > 0);
  });
  MapCommand(ID_WAVE_NOISESCAN, [this] { OnNoiseScan(); });
  MapCommand(ID_WAVE_TIMESHIFT, [this] { OnTimeShift(); });
  MapCommand(ID_UTIL_VELDIALOG, [this] { OnVelocityDialog(); });
  MapCommand(ID_UTIL_MARKSI, [this] {
    CTremviaDoc* doc = GetData();
    if (!doc || !doc->m_pHypo) return;
    // Without an event in hand the current record is a blank one, not an event to calibrate on.
    if (!doc->HasEvent()) {
      plat::AfxMessageBox(std::string("No record marked for the velocity calibration: ") +
                          CTremviaDoc::kNoEventText);
      return;
    }
    CAEHypo& h = *doc->m_pHypo;
    h.AddCalibEvent(&h.m_Rec);
    plat::Ui().SetPaneText(0,
                           plat::Format("Record %d marked for the velocity calibration (%zu "
                                        "marked)",
                                        h.m_Rec.nIndex, h.m_CalibList.size()),
                           true);
  });
  MapCommand(ID_UTIL_CLEARSI, [this] {
    CTremviaDoc* doc = GetData();
    if (!doc || !doc->m_pHypo) return;
    const std::size_t had = doc->m_pHypo->m_CalibList.size();
    doc->m_pHypo->ClearCalibEvents();
    plat::Ui().SetPaneText(
        0, plat::Format("Velocity calibration: %zu marked record%s cleared", had, had == 1 ? "" : "s"),
        true);
  });
}

void CWaveView::OnVelocityDialog() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  CAEHypo& hypo = *doc->m_pHypo;
  if (hypo.m_CalibList.empty() && doc->HasEvent())
    hypo.AddCalibEvent(&hypo.m_Rec);
  if (!m_pDlgInverse) m_pDlgInverse = std::make_unique<CDlgInverse>();
  m_pDlgInverse->m_pHypo = &hypo;
  m_pDlgInverse->ShowLastModel();
  m_pDlgInverse->show();
}

void CWaveView::OnCreateAED() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  CAEHypo& hypo = *doc->m_pHypo;
  CPropPgSelAE page;
  page.m_nFrom = static_cast<unsigned>(wave.m_nEvent);
  page.m_nLocIndex = 5;
  page.m_nTo = 99999;
  if (PropSheet_DoModal("Tremvia", {&page}, this) != IDOK) return;
  plat::FileDialogOptions o;
  o.open = false;
  o.title = "Specify AE data file";
  o.filter = "AE data file(*.txt|*.txt||";
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  if (!wave.OpenEvent(static_cast<int>(page.m_nFrom))) return;
  Invalidate(TRUE);
  // Rows are added to what the file holds; the whole file is replaced only at the end, so
  // a run that fails or is stopped leaves the file as it was.
  plat::AtomicFile out;
  if (!out.OpenAppend(*path, "at")) {
    plat::AfxMessageBox("Can not open " + *path + "\n" + out.Reason());
    return;
  }
  plat::CWaitCursor wait;
  OtherPagesWait others(this);
  // Refusals of the catalogue's gate are said once for the run.
  doc->BeginRecordWalk();
  int failedWrites = 0;
  int locked = 0;
  int listed = 0;
  while (wave.m_nEvent <= static_cast<long long>(page.m_nTo)) {
    // Each event starts from its own record, so that the lock check sees the record on
    // disk: a locked record is neither processed nor written.
    doc->ReadRecordOfEvent();
    if (hypo.m_Rec.nFlags & AEH_FLAG_LOCKED) {
      ++locked;
      plat::Ui().SetPaneText(0, plat::Format("%06d locked: not processed", wave.m_nEvent), true);
      if (plat::Ui().GetInputState() || !wave.Step(1)) break;
      continue;
    }
    wave.ProcessEvent(&hypo, 0, -1, m_bCheckWave);
    // A result the catalogue refuses (a file cut short, a value that is not finite, a
    // failed write) is not listed either: the AE data file and the event list show what
    // the catalogue holds.
    const bool stored = doc->StoreEventRecord(hypo.m_Rec, AEH_PARTS_PROCESS);
    if (!stored) ++failedWrites;
    const AEHRecord& r = hypo.m_Rec;
    if (stored && r.nArrivals >= static_cast<int>(page.m_nLocIndex)) {
      const double t = r.nTimeSec + r.nTimeUs * 1e-6;
      // The store has put the record's entry in its place in the list.
      ++listed;
      // The trace and the waveform follow the run; the "TS" page, costly with a long
      // series, is drawn once by the update that ends the run.
      doc->m_Host.UpdateAllViews(nullptr, 15 & ~HINT_TS, nullptr);
      UpdateWindow();
      const std::string line = plat::Format(
          "%06d %12.6lf %6.2f %6.2f %6.2f %2d  %5.2f %5.2f %5.3f %8.3f\n", wave.m_nEvent, t, r.fX,
          r.fY, r.fZ, r.nArrivals, r.fMw, r.fIso, r.fClvd, r.fFc);
      plat::Ui().SetPaneText(0, line.substr(0, line.size() - 1), true);
      out.Puts(line);
    }
    if (plat::Ui().GetInputState()) break;  // the user stops a long run
    if (!wave.Step(1)) break;
  }
  if (!out.Commit()) plat::AfxMessageBox("Can not write " + *path + "\n" + out.Reason());
  // Results stored by hand are kept, the run asking nothing: named with the records left.
  const std::string handKept = doc->BatchHandKept();
  doc->EndRecordWalk();
  // The "Hypo" page plots the event list, which the run has changed; no update of the run
  // reaches it (their hints lack its bit), so it would go on showing the list as it was.
  // Told while the pages still wait, each of them paints once.
  if (listed > 0) doc->m_Host.UpdateAllViews(nullptr, HINT_LOC, nullptr);
  others.Release();
  // The run may have stepped past the last event it processed: the page, title and record
  // follow the event the waveform now stands at, which the next command works on.
  ShowCurrentEvent(*doc);
  if (locked > 0)
    plat::Ui().SetPaneText(0,
                           plat::Format(locked == 1 ? "%d locked event left unchanged"
                                                    : "%d locked events left unchanged",
                                        locked),
                           true);
  // Why they were refused was said with the first of them.
  if (failedWrites > 0)
    plat::Ui().SetPaneText(
        0,
        plat::Format(failedWrites == 1 ? "%d record not written to the catalogue"
                                       : "%d records not written to the catalogue",
                     failedWrites) +
            handKept,
        true);
  else if (!handKept.empty())
    plat::Ui().SetPaneText(0, "Processing the set: " + handKept.substr(2), true);
}

void CWaveView::OnNoiseScan() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  // The scan measures channel 32. A set with fewer channels has nothing to measure there:
  // every row would read 0, which looks like a quiet channel.
  constexpr int kChannel = 31;
  if (wave.GetNumChannels() <= kChannel) {
    plat::AfxMessageBox(plat::Format("Scan noise level measures channel %d, and event %d holds "
                                     "%d channels: nothing was written.",
                                     kChannel + 1, wave.m_nEvent, wave.GetNumChannels()),
                        MB_ICONHAND);
    return;
  }
  plat::FileDialogOptions o;
  o.open = false;
  o.title = "Save to KV0 file";
  o.filter = "KV0 File(*.kv0)|*.kv0||";
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  plat::AtomicFile out;
  if (!out.Open(*path, "wt")) {
    plat::AfxMessageBox("Can not open " + *path + "\n" + out.Reason());
    return;
  }
  int rows = 0;
  std::string stop;  // why the scan ended before the user cancelled it
  bool written = false;
  {
    plat::CWaitCursor wait;
    out.Printf("KVDATA01 Noise LEVEL of chn#32 %s\n", wave.m_strPath.c_str());
    out.Printf("SAMPLES %d\n", 0);
    out.Printf("Time(sec)  noise(Sum)\n");
    for (bool go = true; go;) {
      // An event of the set recorded with fewer channels ends the scan before its row.
      if (wave.GetNumChannels() <= kChannel) {
        stop = plat::Format("; it stopped at event %d, which holds %d channels", wave.m_nEvent,
                            wave.GetNumChannels());
        break;
      }
      const float s = wave.NoiseSum(kChannel);
      const float t = static_cast<float>(wave.m_pHeader->nSec + wave.m_pHeader->nUsec * 1e-6);
      out.Printf("%f %f\n", t, s);
      ++rows;
      plat::Ui().SetPaneText(0, plat::Format("%d, T:%f SUM:%f", wave.m_nEvent, t, s), true);
      for (int k = 1;;) {
        if (wave.Step(k)) break;
        const int a = plat::AfxMessageBox(
            plat::Format("Can not load: %d, Skip?", wave.m_nEvent + 1), MB_YESNOCANCEL);
        if (a == IDCANCEL) {
          go = false;
          break;
        }
        if (a == IDYES) ++k;
      }
    }
    written = out.Commit();
    if (!written) plat::AfxMessageBox("Can not write " + *path + "\n" + out.Reason());
  }
  plat::Ui().SetPaneText(
      0,
      written ? plat::Format("Noise level of channel %d: %d row%s written to %s%s", kChannel + 1,
                             rows, rows == 1 ? "" : "s", path->c_str(), stop.c_str())
              : plat::Format("Noise level of channel %d: nothing written to %s", kChannel + 1,
                             path->c_str()),
      true);
  doc->m_Host.SetTitle(wave.m_strPath);
  doc->m_Host.UpdateAllViews(nullptr, 15, nullptr);
  // What the run did is in its files and records: only work of the user's that is held in
  // memory is asked about on leaving.
  doc->m_Host.SetModifiedFlag(doc->UnstoredWork() != 0);
  plat::MessageBeep(0);
}

void CWaveView::OnTimeShift() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  if (RefusedForNoEventFiles(wave, "The time shift")) return;
  std::string set, folder;
  wave.EventSet(&set, &folder);
  if (RefusedForStandingNote(folder, set, wave, "The time shift")) return;
  // The run ends on the last file of the set, away from the event in hand.
  if (!MayLeaveEventInHand(*doc, "The time shift")) return;
  plat::CWaitCursor wait;
  // One run: every file from the event in hand on, with the record that describes each
  // file's recording, planned and checked before the first change and kept in the run's
  // journal; a run cut short is finished or put back at the next opening.
  const std::vector<std::pair<int, std::string>> listed = wave.FollowingEventFiles();
  const std::string journal = RJ_PathFor(folder, set);
  CEventFileRun run(*doc, "The time shift", "shifted", journal);
  const timeshift::FollowingStop stop =
      timeshift::PlanFollowing(*doc, listed, AE_EVENT_TIME_SHIFT_US, run);
  std::string refusal;
  switch (stop.kind) {
    case timeshift::FollowingStop::kNone:
      break;
    case timeshift::FollowingStop::kFile:
      refusal = plat::Format("The time shift wrote nothing: %s can not be read as an event "
                             "file, or its start shifted 5424.5 s later would leave its fields.",
                             stop.path.c_str());
      break;
    case timeshift::FollowingStop::kLocked:
      refusal = plat::Format("The time shift wrote nothing: record %d, which describes the "
                             "recording of %s, is locked, and its file would move without it. "
                             "Unlock the record first.",
                             stop.number, stop.path.c_str());
      break;
    case timeshift::FollowingStop::kRecord:
      refusal = plat::Format("The time shift wrote nothing: record %d's time shifted 5424.5 s "
                             "later would lie outside what its seconds field holds.",
                             stop.number);
      break;
  }
  if (!refusal.empty()) {
    plat::AfxMessageBox(refusal, MB_ICONHAND);
    return;
  }
  const int files = static_cast<int>(listed.size());
  // The records that describe those recordings move with them: named in the question and
  // in the account as the files are.
  std::vector<int> records;
  for (const EFR_Record& r : run.Plan().records) records.push_back(r.number);
  std::sort(records.begin(), records.end());
  const int moved = static_cast<int>(records.size());
  const std::string withRecords =
      moved == 0 ? std::string()
                 : plat::Format(", with the event time of the %d catalogue record%s that "
                                "describe%s them (%s)",
                                moved, moved > 1 ? "s" : "", moved > 1 ? "" : "s",
                                RJ_Ranges(records).c_str());
  if (!AskAndApply(run, plat::Format("The start time of %d event files, from %s on, will be "
                                     "shifted 5424.5 s later and each file rewritten%s. Shift "
                                     "them?",
                                     files, wave.m_strPath.c_str(), withRecords.c_str()))) {
    // A run that could not put back what it had changed keeps its note, and said so.
    if (!plat::FileExists(plat::ResolvePath(journal)))
      plat::Ui().SetPaneText(0, "No event file was shifted", true);
    return;
  }
  std::vector<int> shifted;
  for (const auto& [n, path] : listed) shifted.push_back(n);
  std::sort(shifted.begin(), shifted.end());
  // The record list holds each event's time: read again from the records the run moved.
  if (!run.Plan().records.empty()) doc->ReadEventListAgain();
  // The walk through the set ended on its last file: that event is in hand now, read from
  // its file as the run left it; where that file cannot be loaded, the event shown is read
  // again from its own, whose start the run moved as well.
  const std::string shown = wave.m_strPath;
  const int shownEvent = wave.m_nEvent;
  EndFileUtility(listed.back().first, listed.back().second);
  if (wave.m_strPath == shown && listed.size() > 1 && wave.Load(shown)) {
    wave.m_strPath = shown;
    wave.m_nEvent = shownEvent;
    doc->ReadRecordOfEvent();
    doc->m_Host.UpdateAllViews(nullptr, 15, nullptr);
  }
  plat::Ui().SetPaneText(0,
                         plat::Format("%d event file%s shifted 5424.5 s later (%s)%s", files,
                                      files > 1 ? "s were" : " was", RJ_Ranges(shifted).c_str(),
                                      withRecords.c_str()),
                         true);
}

// The "Wave" page's catalogue batch utilities: catalogue creation over a range of event
// files, the noise scan of channel 32 and the fixed time shift of the event files.
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aecore/document/TremviaDoc.h"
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
  doc->BeginSaveBatch();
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
      // An event listed already (the list built at opening holds every record) is updated
      // in place, so that the list keeps one entry per record.
      doc->SetEventEntry(r.fX, r.fY, r.fZ, r.fMw, r.fIso, r.fClvd, r.fCC, t,
                         static_cast<std::uint16_t>(r.nArrivals),
                         static_cast<std::uint32_t>(wave.m_nEvent), r.nFlags);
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
  doc->EndSaveBatch();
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
                     failedWrites),
        true);
}

void CWaveView::OnNoiseScan() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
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
  {
    plat::CWaitCursor wait;
    out.Printf("KVDATA01 Noise LEVEL of chn#32 %s\n", wave.m_strPath.c_str());
    out.Printf("SAMPLES %d\n", 0);
    out.Printf("Time(sec)  noise(Sum)\n");
    for (bool go = true; go;) {
      const float s = wave.NoiseSum(31);
      const float t = static_cast<float>(wave.m_pHeader->nSec + wave.m_pHeader->nUsec * 1e-6);
      out.Printf("%f %f\n", t, s);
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
    if (!out.Commit()) plat::AfxMessageBox("Can not write " + *path + "\n" + out.Reason());
  }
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
  // Reaching the first file steps away from the event in hand.
  if (!MayLeaveEventInHand(*doc, "The time shift")) return;
  {
    plat::CWaitCursor wait;
    const int shown = wave.m_nEvent;
    plat::WriteRun run;  // the files reach the disk together, each one whole
    std::pair<std::int32_t, std::int32_t> shiftedFrom{};  // the event in hand's time before
    // The run starts from the event shown, reached again from the one before it; the first
    // file of a set has none before it and is shown already.
    std::string stopped;  // where the run stopped before the set's end, and why
    std::optional<RunNote> note;
    std::optional<RunSaysWriteFailures> quiet;
    std::optional<RunKeepsFileLayouts> layouts;
    std::vector<int> shifted;
    std::map<int, std::string> shiftedFile;  // the file of each shifted event
    std::optional<std::pair<std::string, int>> refusedWrite;  // the file refused, later files
    if (!wave.Step(-1) || wave.Step(1)) {
      // Every file from the one reached on is rewritten: the user says so first. No leaves
      // the page on the event it showed.
      const std::vector<std::pair<int, std::string>> listed = wave.FollowingEventFiles();
      const int files = static_cast<int>(listed.size());
      if (plat::AfxMessageBox(
              plat::Format("The start time of %d event files, from %s on, will be shifted "
                           "5424.5 s later and each file rewritten. Shift them?",
                           files, wave.m_strPath.c_str()),
              MB_YESNO | MB_ICONQUESTION) != IDYES) {
        if (wave.m_nEvent != shown) wave.OpenEvent(shown);
        return;
      }
      // The note of the run, in place before its first file is: a run cut short is found
      // and said at the next opening, with the files it had shifted (shifted twice by a
      // run started again from the first, they would be wrong for good).
      std::string set, folder;
      wave.EventSet(&set, &folder);
      note.emplace("The time shift", folder, set, wave.m_nEvent);
      note->KeepProgress("shifted");
      for (const auto& [number, path] : listed) {
        RJ_Recording rec;
        RJ_ReadRecording(path, &rec);
        // The start each file is to hold, so that a run cut short is told from the files
        // themselves: which of them were shifted and which not.
        RJ_Recording after;
        if (rec.read) {
          AEWHeader h{};
          h.nSec = rec.sec;
          h.nUsec = rec.usec;
          AE_ShiftEventTime(&h);
          after = rec;
          after.sec = h.nSec;
          after.usec = h.nUsec;
        }
        note->Add(path, -1, rec, after);
      }
      if (!note->Write() || !TakeUpAsItsFileHolds(wave, "The time shift")) {
        if (wave.m_nEvent != shown) wave.OpenEvent(shown);
        return;
      }
      quiet.emplace(wave);
      layouts.emplace(wave);
      // Records that wait for files a failure keeps out of place are said in the run's box.
      doc->RunSaysUnplacedRecords(true);
      int at = 0;  // the listed file in hand
      // Each file's record moves with it: the record that describes the file's recording
      // takes its new start time (written once the files are in place), so that file and
      // record go on naming one recording.
      doc->BeginReworkBatch();
      for (;;) {
        const AEWIdentity was = wave.m_Identity;
        shiftedFrom = {wave.m_pHeader->nSec, wave.m_pHeader->nUsec};
        if (std::string why; !note->Sending(wave.m_strPath, wave.m_nEvent, &why)) {
          stopped = StoppedByNote("The time shift", "shifted", wave, std::max(0, files - 1 - at),
                                  shifted, why);
          break;
        }
        AE_ShiftEventTime(wave.m_pHeader.get());
        if (!wave.Save()) {
          // The file keeps its time, and so does the event in hand: a later write of it
          // would otherwise carry the shift into the file without its record.
          wave.m_pHeader->nSec = shiftedFrom.first;
          wave.m_pHeader->nUsec = shiftedFrom.second;
          plat::MessageBeep(0);
          // The write has said why; the run says where it stopped and what is left as it was,
          // once it knows which of the files before are in place.
          refusedWrite.emplace(wave.m_strPath, std::max(0, files - 1 - at));
          break;
        }
        shifted.push_back(wave.m_nEvent);
        shiftedFile[wave.m_nEvent] = wave.m_strPath;
        note->Reached(wave.m_strPath, wave.m_nEvent);
        ++at;
        CAEHypo* hypo = doc->m_pHypo.get();
        AEHRecord r{};
        const int current = hypo ? hypo->m_nCurAE : 0;
        if (hypo && hypo->m_fpAEH && was.known && hypo->GetAEH(wave.m_nEvent, &r) &&
            !AEH_IsBlank(r) && r.nTimeSec == was.sec && r.nTimeUs == was.usec) {
          hypo->m_nCurAE = current;
          r.nTimeSec = wave.m_pHeader->nSec;
          r.nTimeUs = wave.m_pHeader->nUsec;
          doc->StoreRecord(wave.m_nEvent, r, AEH_PART_TIME);
        }
        if (hypo) hypo->m_nCurAE = current;
        if (!wave.Step(1)) break;
      }
      std::sort(shifted.begin(), shifted.end());
    }
    const std::string finish = note ? note->Finish(run) : FinishRun(run);
    // The event in hand whose file was not replaced keeps the time its file has.
    for (const std::string& path : run.NotReplaced())
      if (plat::ResolvePath(path) == plat::ResolvePath(wave.m_strPath)) {
        wave.m_pHeader->nSec = shiftedFrom.first;
        wave.m_pHeader->nUsec = shiftedFrom.second;
      }
    // Only what is in place counts as shifted: a failure gives the files of its batch their
    // old bytes back.
    const std::vector<int> placed =
        InPlace(shifted, run, [&shiftedFile](int n) { return shiftedFile[n]; });
    if (refusedWrite)
      stopped = StoppedByWrite("The time shift", "shifted", wave, refusedWrite->first,
                               refusedWrite->second, placed);
    if (!finish.empty() && stopped.empty())
      stopped = UnplacedText("The time shift", "shifted", placed, finish);
    else if (!finish.empty())
      stopped += "\n" + finish;
    if (note) note->Done();
    quiet.reset();
    doc->RunSaysUnplacedRecords(false);
    if (const std::string unplaced = UnplacedRecordsText(doc->UnplacedRecords());
        !unplaced.empty())
      stopped += (stopped.empty() ? "" : "\n") + unplaced;
    doc->EndSaveBatch();
    SayStop(stopped, std::string());
    // A run that ended well says what it did, as the status bar says the other runs' work.
    if (note && stopped.empty() && finish.empty())
      plat::Ui().SetPaneText(
          0,
          placed.empty()
              ? std::string("No event file was shifted")
              : plat::Format("%d event file%s shifted 5424.5 s later (%s)",
                             static_cast<int>(placed.size()),
                             placed.size() > 1 ? "s were" : " was", RJ_Ranges(placed).c_str()),
          true);
  }
  doc->m_Host.SetTitle(wave.m_strPath);
  doc->m_Host.UpdateAllViews(nullptr, 15, nullptr);
  // What the run did is in its files and records: only work of the user's that is held in
  // memory is asked about on leaving.
  doc->m_Host.SetModifiedFlag(doc->UnstoredWork() != 0);
  plat::MessageBeep(0);
}

void AE_ShiftEventTime(AEWHeader* h) {
  h->nUsec += 500000;
  h->nSec += 5424;
  // A whole second of microseconds is carried: 1000000 is no microsecond of a second.
  if (h->nUsec >= 1000000) {
    h->nSec += 1;
    h->nUsec -= 1000000;
  }
}

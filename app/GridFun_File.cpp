// The "File" tab of the working sheet: batch utilities over the catalogue and the
// waveform files, and the sensor table whose check boxes choose the traces to keep.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_seg2numbering.h"
#include "aecore/document/TremviaDoc_seg2runs.h"
#include "aecore/document/TremviaDoc_timeshift.h"
#include "aecore/waveform/KZ_Seg2Folder.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "app/DlgPars.h"
#include "app/GridFun.h"
#include "app/MainFrm.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "views/wave/WaveRuns.h"

namespace {

const char* const kFileUtilities =
    "0: AEF --> Seg2\n1: Seg2 --> AEF\n2: Mark and collect templates\n3: Reset Flag(0)\n"
    "4: AE time correction\n5: Reload Location data\n6: Make data sheet\n"
    "7: Remove Seg2 bad(unselected) traces\n8: Seg2 time correction\n"
    "9: Mark Seg2 for VM and noise\n10: Renumber Seg2 files\n11: WAV/aew -> Seg2\n"
    "12: Seg2 -> AEW\n";

const char* const kJumpQuestion = "Contineously jumped 500 events, end the loop?";

std::string Numbered(const std::string& folder, int n, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.%s", n, ext);
  return folder + name;
}

void Note(const std::string& text) { plat::Ui().SetPaneText(0, text, true); }

// The SEG-2 files that the folder utilities read: the event's own folder may hold none (an
// experiment recorded as WAV files), and then nothing is written, whatever else went well.
int CountSeg2Files(const std::string& folder) {
  int n = 0;
  for (const plat::FindData& e : plat::FindFiles(folder + "*.sg2"))
    if (!e.isFolder && !e.name.empty() && e.name[0] != '.') ++n;
  return n;
}

// Files that could not be written are reported, never passed over in silence.
void ReportUnwritten(int failed, const std::string& folder) {
  if (failed <= 0) return;
  char text[600];
  std::snprintf(text, sizeof text, "%d file(s) could not be written to %.500s", failed,
                folder.c_str());
  plat::AfxMessageBox(text);
}

// A rename that never replaces a file; a refused one is noted in the status bar.
bool RenameKeeping(const std::string& from, const std::string& to) {
  if (plat::RenameFile(from, to)) return true;
  Note("Not renamed (" + KZ_GetFileName(to, 0) + " exists): " + KZ_GetFileName(from, 0));
  return false;
}

bool InsideSample(const CAEHypo& h, const AEHRecord& r) {
  if (std::fabs(r.fX) > h.m_fSizeX / 2 || std::fabs(r.fY) > h.m_fSizeY / 2 ||
      std::fabs(r.fZ) > h.m_fSizeZ / 2)
    return false;
  if (h.m_nShape == 0) {
    const double radius = h.m_fDiameter / 2.0;
    if (static_cast<double>(r.fX) * r.fX + static_cast<double>(r.fY) * r.fY > radius * radius)
      return false;
  }
  return true;
}

}  // namespace

namespace {

constexpr const char* kNothingChanged = " Nothing was changed.";

// The shift as the user typed it, to the microsecond: "-20464.5 s", "0.000001 s".
std::string ShiftText(long long us) {
  const long long a = us < 0 ? -us : us;
  std::string text = plat::Format("%s%lld", us < 0 ? "-" : "", a / 1000000);
  if (a % 1000000 != 0) {
    std::string frac = plat::Format("%06lld", a % 1000000);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    text += "." + frac;
  }
  return text + " s";
}

// Why an event time correction changes nothing, said in one box; "" when it goes ahead.
std::string ShiftRefusal(const timeshift::Plan& plan, double dt) {
  using timeshift::Refusal;
  switch (plan.refusal) {
    case Refusal::kNone:
      return std::string();
    case Refusal::kNotFinite:
      return std::string("The time shift is not a finite number.") + kNothingChanged;
    case Refusal::kNoteStands:
      return plat::Format("The note %s of a run over this set stands (a run that was "
                          "cut short, or one another copy of the program is making): "
                          "a shift now could move some files and records twice. Open "
                          "the experiment again to finish or put back a run cut short.",
                          plan.path.c_str()) +
             kNothingChanged;
    case Refusal::kReadOnly:
      return std::string("The catalogue is open for reading only: ") + plan.why + kNothingChanged;
    case Refusal::kCatalogueChanged:
      return plan.why + kNothingChanged;
    case Refusal::kCatalogueNotWritable:
      return plat::Format("The catalogue %s can not be written now (%s).", plan.path.c_str(),
                          plan.why.c_str()) +
             kNothingChanged;
    case Refusal::kRecordLeavesFields:
      return plat::Format("Record %d's time (%s s) shifted by %g s", plan.record,
                          AEW_SecondsText(plan.time.nTimeSec, plan.time.nTimeUs).c_str(), dt) +
             " would lie outside what its seconds field holds (-2147483648 to "
             "2147483647 s)." +
             kNothingChanged;
    case Refusal::kFileLeavesFields:
      return plat::Format("The start of record %d's event file %s shifted by %g s", plan.record,
                          plan.path.c_str(), dt) +
             " would lie outside what its seconds field holds (-2147483648 to "
             "2147483647 s)." +
             kNothingChanged;
    case Refusal::kFolderNotWritable:
      // The file is replaced through its folder: either may refuse, and the box names which.
      return plat::Format("Record %d's event file %s, which moves with it, can not "
                          "be rewritten now: its folder %s takes no writes (%s).",
                          plan.record, plan.path.c_str(), plan.folder.c_str(), plan.why.c_str()) +
             kNothingChanged;
    case Refusal::kFileNotWritable:
      return plat::Format("Record %d's event file %s, which moves with it, can not "
                          "be rewritten now (%s).",
                          plan.record, plan.path.c_str(), plan.why.c_str()) +
             kNothingChanged;
    case Refusal::kStartsStay: {
      const std::vector<int>& unmoved = plan.unmoved;
      return plat::Format(
                 "A shift by %s would move the time of record%s %s but not the start of %s "
                 "event file%s (the first: %s): only numbered .WAV files move with their "
                 "records, and each record would then name another recording than its file. "
                 "Shift by whole seconds, or convert the set to .WAV files first.",
                 ShiftText(plan.shift).c_str(), unmoved.size() > 1 ? "s" : "",
                 RJ_Ranges(unmoved).c_str(), unmoved.size() > 1 ? "their" : "its",
                 unmoved.size() > 1 ? "s" : "", plan.path.c_str()) +
             kNothingChanged;
    }
    case Refusal::kNoteFolderNotWritable:
      return plat::Format("The folder %s, where the run keeps its note of where it is, "
                          "can not be written now (%s).",
                          plan.folder.c_str(), plan.why.c_str()) +
             kNothingChanged;
  }
  return std::string();
}

// The question before a correction that changes something: what it changes, by how much.
std::string ShiftQuestion(const timeshift::Plan& plan) {
  const int n = static_cast<int>(plan.records.size());
  const int m = static_cast<int>(plan.files.size());
  std::string text = plat::Format("Shift the event time of %d record%s by %s", n, n == 1 ? "" : "s",
                                  ShiftText(plan.shift).c_str());
  text += m > 0 ? plat::Format(", and the start time of the %d event file%s that hold%s their "
                               "recording%s with them?",
                               m, m == 1 ? "" : "s", m == 1 ? "s" : "", n == 1 ? "" : "s")
                : std::string(" (no event file moves with them)?");
  if (!plan.locked.empty())
    text += plat::Format(" Locked record%s %s stay%s as %s.", plan.locked.size() > 1 ? "s" : "",
                         RJ_Ranges(plan.locked).c_str(), plan.locked.size() > 1 ? "" : "s",
                         plan.locked.size() > 1 ? "they are" : "it is");
  // Each record the shift would give a locked record's start, with that record.
  const std::size_t pairs = plan.twoRecords.size();
  for (std::size_t k = 0; k < pairs && k < 4; ++k)
    text += plat::Format(" Record %d would then start when locked record %d does: two records "
                         "of one recording.",
                         plan.twoRecords[k].first, plan.twoRecords[k].second);
  if (pairs > 4)
    text += plat::Format(" So would %d more records, each with a locked record.",
                         static_cast<int>(pairs - 4));
  return text + " Each is rewritten in place; the shift is not undone by itself.";
}

// What a run over the catalogue said of the locked records it left as they were, for its
// account; empty when it met none.
std::string LockedLeft(const std::vector<int>& locked) {
  if (locked.empty()) return std::string();
  return plat::Format("; locked record%s %s left as %s", locked.size() > 1 ? "s" : "",
                      RJ_Ranges(locked).c_str(), locked.size() > 1 ? "they were" : "it was");
}

// The sensors' traces as their boxes name them: "03, 05".
std::string TraceLabels(const std::vector<int>& traces) {
  std::string text;
  for (const int i : traces) text += (text.empty() ? "" : ", ") + plat::Format("%02d", i + 1);
  return text;
}

// A list of file names as a box gives it: the first four, then how many more.
std::string NamesText(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size() && k < 4; ++k)
    text += (k == 0 ? "" : ", ") + names[k];
  if (names.size() > 4) text += plat::Format(" and %d more", static_cast<int>(names.size() - 4));
  return text;
}

// Every SEG-2 file of `from` changed by `change` and written under its name into `to`, as
// one run of the document: each file is read and changed in memory first (a file that
// does not read is passed over; one that cannot be changed refuses the whole run), files
// that exist under those names are named in one question (No by default) before the first
// write, and a run cut short is finished or put back at the next opening. The number of
// files written, or -1 when nothing was (said in a box).
int RewriteSeg2Folder(CTremviaDoc& doc, const char* command, const char* verb,
                      const std::string& from, const std::string& to, const std::string& what,
                      const seg2runs::Change& change) {
  const seg2runs::FolderPlan plan = seg2runs::PlanFolder(from, to, change);
  if (!plan.refused.empty()) {
    plat::AfxMessageBox(plat::Format("%s: %s%s: %s.%s", command, from.c_str(),
                                     plan.refused.c_str(), plan.why.c_str(), kNothingChanged),
                        MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  const std::vector<std::string>& names = plan.names;
  const std::vector<std::string>& unread = plan.unread;
  const std::vector<std::string>& replaced = plan.replaced;
  if (names.empty()) {
    plat::AfxMessageBox(plat::Format("%s: no SEG-2 file of %s could be read.%s", command,
                                     from.c_str(), kNothingChanged),
                        MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  CEventFileRun run(doc, command, verb, seg2runs::JournalOf(doc, from));
  if (const std::string name = seg2runs::PlanRun(run, plan, from, to, change); !name.empty()) {
    plat::AfxMessageBox(plat::Format("%s: %s%s could not be read again.%s", command, from.c_str(),
                                     name.c_str(), kNothingChanged),
                        MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  if (const std::string why = run.Check(); !why.empty()) {
    plat::AfxMessageBox(why, MB_OK | MB_ICONHAND);
    return -1;
  }
  if (!replaced.empty()) {
    const int n = static_cast<int>(names.size());
    const int m = static_cast<int>(replaced.size());
    std::string question = plat::Format("%s: %s the %d SEG-2 file%s of %s and write %s into %s?",
                                        command, what.c_str(), n, n == 1 ? "" : "s", from.c_str(),
                                        n == 1 ? "it" : "them", to.c_str());
    question += plan.inPlace ? plat::Format(" %s written over the file%s being read (%s): %s old "
                                            "contents are not kept anywhere.",
                                            m == 1 ? "It is" : "They are", m == 1 ? "" : "s",
                                            NamesText(replaced).c_str(), m == 1 ? "its" : "their")
                             : plat::Format(" %d file%s of %s name there %s replaced (%s).", m,
                                            m == 1 ? "" : "s", m == 1 ? "its" : "their",
                                            m == 1 ? "is" : "are", NamesText(replaced).c_str());
    if (!unread.empty())
      question += plat::Format(" %d file%s that do%s not read (%s) %s left as %s.",
                               static_cast<int>(unread.size()), unread.size() == 1 ? "" : "s",
                               unread.size() == 1 ? "es" : "", NamesText(unread).c_str(),
                               unread.size() == 1 ? "is" : "are",
                               unread.size() == 1 ? "it is" : "they are");
    question += " A run cut short is finished or put back at the next opening.";
    if (plat::AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return -1;
  }
  std::string said;
  if (!run.Apply(&said)) {
    plat::MessageBeep(0);
    plat::AfxMessageBox(said, MB_ICONHAND);
    return -1;
  }
  // The event in hand read from one of the files written is taken up as its file now holds.
  if (seg2runs::WritesEventInHand(doc, plan, to)) {
    CAEWave& w = *doc.m_pWave;
    if (w.OpenEvent(w.m_nEvent)) doc.ReadRecordOfEvent();
    doc.m_Host.UpdateAllViews(nullptr, 31, nullptr);
  }
  return static_cast<int>(names.size());
}

}  // namespace

void CGridFun::SetupFileSheet() {
  BeginSheet(kFile, 100, 75, 4, 4);
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pWave || !doc->m_pHypo) return;
  CAEHypo& h = *doc->m_pHypo;
  SetRowHeading(0, "File utilities", 1, 0);
  SetRow(1, "Do..", " ", " ", " ", "Preprocesses and utilities with PAD/AEF files");
  JoinCells(1, 1, 3, 1);
  SetOptionCellAt(1, 1, kFileUtilities, 0);
  SetTextRow(2, "#", "X(mm)", "Y(mm)", "Z(mm)", "W, Correction");
  // The weights are those of the event in hand; without one (a parameter file opened
  // alone) the sensors are shown without weights, none of them marked as a bad trace. A
  // record that holds no weight at all (one not located yet) marks none either: every box
  // unticked would drop every trace.
  bool weighted = doc->HasEvent();
  std::vector<float> w(AEH_MAX_POINTS, 0.0f);
  if (weighted) h.GetSensorWeights(w.data());
  bool anyWeight = false;
  for (int i = 0; i < h.m_nSensors && i < AEH_MAX_SENSORS; ++i)
    anyWeight = anyWeight || std::fabs(w[i]) > 0.01f;
  char label[16], x[32], y[32], z[32], note[48];
  for (int i = 0; i < h.m_nSensors && i < AEH_MAX_SENSORS; ++i) {
    const KZ_Point3D& p = h.m_pSensorXYZ[i];
    std::snprintf(label, sizeof label, "%02d", i + 1);
    std::snprintf(x, sizeof x, "%.2f", p.x);
    std::snprintf(y, sizeof y, "%.2f", p.y);
    std::snprintf(z, sizeof z, "%.2f", p.z);
    if (weighted)
      std::snprintf(note, sizeof note, "w=%.2f,dt=0.0", w[i]);
    else
      std::snprintf(note, sizeof note, "no event loaded");
    SetParamRow(3 + i, label, x, y, z, note);
    SetCheckCell(0, 3 + i, label, !weighted || !anyWeight || std::fabs(w[i]) > 0.01f ? 1 : 0);
    SetParamText(1, 3 + i, x);
    SetParamText(2, 3 + i, y);
    SetParamText(3, 3 + i, z);
    SetParamText(4, 3 + i, note);
  }
}

bool CGridFun::AskTimeCorrection(double* dt) {
  CDlgPars dlg;
  dlg.m_strCaption = "Event time correction";
  dlg.m_Grid.SetNumberRow(0, -20464.5f, "T_C", "%f", "Evt time in sec will be plused");
  dlg.m_Grid.m_bOutputFolderRow = 0;
  if (dlg.DoModal() != IDOK) return false;
  *dt = dlg.m_Grid.m_Numbers[0].value;
  return true;
}

int CGridFun::DoFileUtility(long, int, long row, long msg, long) {
  if (msg != SGN_BUTTON_CLICK || row != 1) return 1;
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return 1;
  // Each utility reads records, or the event in hand's own again, into the current record:
  // the event's work held only in memory is asked about before it runs.
  if (!doc->MayLeaveEvent()) return 1;
  CAEHypo& h = *doc->m_pHypo;
  CAEWave& w = *doc->m_pWave;
  auto rebuild = [&] {
    doc->BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
    doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
  };
  auto folder = [](const char* title) { return KZ_BrowseSg2Folder(title, 0); };
  const std::string waveFolder = KZ_GetFolder(w.m_strPath);
  double dt = 0.0;
  // Every utility that ran says what it did: most of them change files or records that
  // no page shows at once.
  char said[700] = "";
  auto say = [&](const char* format, auto... values) {
    std::snprintf(said, sizeof said, format, values...);
  };
  switch (GetInt(1, 1)) {
    case 0: {
      const int n = CollectSeg2Events();
      if (n >= 0) say("%d event(s) written as SEG-2 files", n);
      break;
    }
    case 1: {
      const int from = w.m_nEvent;
      const int read = Seg2ToAEF();
      // Located records that a detection would have replaced are kept, and counted.
      const int kept = doc->BatchKept();
      // A refusal, a No to its question or a failure put back has written no record.
      if (read < 0)
        say("%s", "Seg2 --> AEF stopped: no record changed");
      else if (kept > 0)
        say("%d detected event(s) read into the catalogue; %d located record(s) kept", read,
            kept);
      else if (read > 0)
        say("%d detected event(s) read into the catalogue", read);
      else
        say("No detected event read into the catalogue: from event %d on, no unlocked record "
            "has an event file whose notes say it was detected",
            from);
      rebuild();
      break;
    }
    case 2: {
      const int n = CollectTemplates();
      if (n >= 0) say("%d template(s) marked and collected", n);
      break;
    }
    case 3: {
      std::vector<int> locked;
      const int n = ResetRecordFlags(&locked);
      say("Flags reset in %d record(s)%s%s", n, LockedLeft(locked).c_str(),
          doc->BatchLeft().c_str());
      break;
    }
    case 4:
      if (AskTimeCorrection(&dt)) {
        // The dialog comes up holding a value that OK applies to every record and event
        // file: what that is is asked once, after every check, with No as the default.
        const timeshift::Plan plan = timeshift::PlanCatalogue(*doc, dt);
        if (plan.refusal == timeshift::Refusal::kNone && plan.shift != 0 &&
            plat::AfxMessageBox(ShiftQuestion(plan),
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
          say("%s", "Event time correction stopped: no record changed");
          break;
        }
        const int n = ShiftRecordTimes(dt, &plan);
        // What this run left: its locked records (no batch of another command's stores).
        const std::string left = LockedLeft(plan.locked);
        if (n < 0)
          say("%s", "Event time correction stopped: no record changed");
        else if (std::llround(dt * 1e6) == 0)
          say("%s", "A shift of 0 s moves no event time: no record or file changed");
        else
          say("Event times of %d record(s) shifted by %s%s%s", n,
              std::fabs(dt) < 1e12 ? ShiftText(std::llround(dt * 1e6)).c_str()
                                   : plat::Format("%g s", dt).c_str(),
              left.c_str(), m_strShiftStopped.c_str());
      } else
        say("%s", "Event time correction stopped: no record changed");
      break;
    case 5:
      rebuild();
      say("Location data reloaded: %d event(s) listed", static_cast<int>(doc->m_EventList.size()));
      break;
    case 6: {
      // The event table goes into the document's first table, whichever table another
      // command left current: the second one holds the velocity table the VM tab gathers.
      KZ_MultiVarObj* sheet = doc->m_pSheet[0].get();
      doc->m_pCurSheet = sheet;
      if (doc->m_EventList.empty()) {
        // The table is not touched then: its old rows are no event table.
        plat::AfxMessageBox("No event is listed: the data sheet was not made. Reload the "
                            "location data first.",
                            MB_OK | MB_ICONEXCLAMATION);
        break;
      }
      doc->FillEventSheet(sheet, h.m_nMinArrivals);
      if (CMainFrame* frame = Frame()) frame->ShowDataSheet();
      if (sheet->m_nRows > 0)
        say("Data sheet made: %d event(s)", sheet->m_nRows);
      else
        say("Data sheet made: no listed event of the time window has %d arrivals or more",
            h.m_nMinArrivals);
      break;
    }
    case 7: {
      std::vector<int> drop;
      const int sensors = std::min(h.m_nSensors, static_cast<int>(AEH_MAX_SENSORS));
      for (int i = 0; i < sensors; ++i)
        if (!IsCellSet(0, 3 + i)) drop.push_back(i);
      // Files without any trace are no recordings: every box unticked is refused before
      // any question.
      if (sensors > 0 && static_cast<int>(drop.size()) >= sensors) {
        plat::AfxMessageBox("Every sensor's box is unticked: the SEG-2 files would keep no "
                            "trace. Untick only the bad traces." +
                                std::string(kNothingChanged),
                            MB_OK | MB_ICONEXCLAMATION);
        say("%s", "Remove Seg2 bad traces: nothing written, because every trace would be "
                  "dropped");
        break;
      }
      if (drop.empty()) plat::AfxMessageBox("Check off bad trace(s)!");
      const std::string to = folder("Folder for new SG2 files");
      if (to.empty()) {
        say("%s", "Remove Seg2 bad traces stopped: no file written");
        break;
      }
      if (CountSeg2Files(waveFolder) == 0) {
        say("No SEG-2 file in %.500s: nothing written", waveFolder.c_str());
        break;
      }
      const int n = RewriteSeg2Folder(
          *doc, "Remove Seg2 bad traces", "rewritten", waveFolder, to,
          drop.empty() ? std::string("drop no trace (none is unticked) from")
                       : "drop trace" + std::string(drop.size() > 1 ? "s " : " ") +
                             TraceLabels(drop) + " from",
          [drop](KZ_WaveDataSeg2& wd) {
            const int had = wd.Count();
            int gone = 0;
            for (auto it = drop.rbegin(); it != drop.rend(); ++it)
              if (*it < wd.Count()) wd.RemoveTrace(*it), ++gone;
            return had > 0 && gone >= had
                       ? plat::Format("every one of its %d traces would be dropped", had)
                       : std::string();
          });
      if (n < 0)
        say("%s", "Remove Seg2 bad traces stopped: no file written");
      else if (drop.empty())
        say("No trace dropped (none is unticked); %d SEG-2 file(s) written to %.500s", n,
            to.c_str());
      else
        say("Trace(s) %s dropped from %d SEG-2 file(s); written to %.500s",
            TraceLabels(drop).c_str(), n, to.c_str());
      break;
    }
    case 8: {
      const std::string to = folder("Select folder of SEG2 files to be corrected");
      if (to.empty()) {
        say("%s", "SEG-2 time correction stopped: no file written");
        break;
      }
      if (!AskTimeCorrection(&dt)) {
        say("%s", "SEG-2 time correction stopped: no file written");
        break;
      }
      if (CountSeg2Files(waveFolder) == 0) {
        say("No SEG-2 file in %.500s: nothing written", waveFolder.c_str());
        break;
      }
      if (!std::isfinite(dt) || std::fabs(dt) >= 1e12) {
        plat::AfxMessageBox(plat::Format("A shift of %g s puts every start outside what a "
                                         "file's seconds field holds.%s",
                                         dt, kNothingChanged),
                            MB_OK | MB_ICONEXCLAMATION);
        say("%s", "SEG-2 time correction stopped: no file written");
        break;
      }
      const long long shift = std::llround(dt * 1e6);
      if (shift == 0) {
        say("%s", "A shift of 0 s moves no SEG-2 start: no file written");
        break;
      }
      const int n = RewriteSeg2Folder(
          *doc, "SEG-2 time correction", "shifted", waveFolder, to,
          "shift the start (its seconds and microseconds, acquisition date and time, and "
          "every trace's first-sample time) by " + ShiftText(shift) + " of",
          [shift](KZ_WaveDataSeg2& wd) {
            std::string why;
            return KZ_Seg2ShiftStart(wd, shift, &why) ? std::string() : why;
          });
      if (n < 0)
        say("%s", "SEG-2 time correction stopped: no file written");
      else
        say("Starts of %d SEG-2 file(s) shifted by %s; written to %.500s", n,
            ShiftText(shift).c_str(), to.c_str());
      break;
    }
    case 9: {
      const std::string from = folder("Select folder of SEG2 files to be corrected");
      if (!from.empty()) say("%d SEG-2 file(s) marked", MarkSeg2Files(from));
      break;
    }
    case 10: {
      const std::string first = KZ_OpenFileDialog("Specify the 1st file to be renumbered",
                                                  "Seg2 File(*.sg2)|*.sg2|Text(*.txt)|*.txt|");
      if (first.empty()) break;
      // A refusal, or a No to its question, has said why nothing was renamed.
      if (const int n = RenumberSeg2Files(first); n >= 0) say("%d file(s) renumbered", n);
      break;
    }
    case 11:
    case 12: {
      const bool aew = GetInt(1, 1) == 12;
      const std::string to =
          folder(aew ? "Select folder for AEW files" : "Select folder for SG2 files");
      if (!to.empty())
        say(aew ? "%d event(s) written as AEW files" : "%d event(s) written as SEG-2 files",
            ConvertEventFiles(to, aew));
      break;
    }
    default:
      break;
  }
  if (*said) Note(said);
  return 1;
}

int CGridFun::CollectSeg2Events() {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return 0;
  CAEHypo& h = *doc->m_pHypo;
  CAEWave& w = *doc->m_pWave;
  const std::string to = KZ_BrowseSg2Folder("Select folder for saving SG2 files", 0);
  if (to.empty()) return -1;  // cancelled
  if (plat::AfxMessageBox("Are sure? Information of TM will be replaced!!", MB_YESNO | MB_DEFBUTTON2) != IDYES)
    return -1;
  const int start = w.m_nEvent;
  int written = 0, failed = 0;
  do {
    if (h.GetAEH(w.m_nEvent)) w.SetPicksFromRecord(h.m_Rec);
    if (w.SaveSeg2Event(Numbered(to, w.m_nEvent, "sg2"), h.m_Rec, h))
      ++written;
    else
      ++failed;
  } while (w.Step(1));
  // Back to the event the walk started from, which the title and the pages still show:
  // a command run next (collecting templates from the current event on) works from there.
  if (w.m_nEvent != start && w.OpenEvent(start)) {
    doc->ReadRecordOfEvent();
    doc->m_Host.SetTitle(w.m_strPath);
  }
  doc->m_Host.UpdateAllViews(nullptr, 31, nullptr);
  ReportUnwritten(failed, to);
  return written;
}

int CGridFun::CollectTemplates() {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return 0;
  CAEHypo& h = *doc->m_pHypo;
  CAEWave& w = *doc->m_pWave;
  // The templates are cut from the event files, from the open event on: without an open
  // event file there is nothing to cut them from.
  if (!doc->HasEvent()) {
    plat::AfxMessageBox("No event file is open: templates are marked and collected from the "
                        "open event on. Open an event file first; nothing was done.",
                        MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  const std::string to = KZ_BrowseSg2Folder("Select folder for templates", 0);
  if (to.empty()) return -1;  // cancelled
  const int start = w.m_nEvent;
  const int records = h.GetNumAE();
  int collected = 0;
  doc->BeginSaveBatch();
  for (int i = start; i < records; ++i) {
    if (!h.GetAEH(i)) continue;
    const AEHRecord& r = h.m_Rec;
    // A locked record keeps its flags: the template flag would pass the lock check.
    if (r.nFlags & AEH_FLAG_LOCKED) continue;
    if (r.nArrivals < h.m_nMinArrivals) continue;
    if (r.nFlags != 0 && !(r.nFlags & h.m_nClassMask)) continue;
    if (!InsideSample(h, r) || !w.OpenEvent(i)) continue;
    w.SetPicksFromRecord(h.m_Rec);
    AEHRecord marked = h.m_Rec;
    marked.nFlags = AEH_FLAG_TEMPLATE;
    // The template file goes into a run of its own, so that the record's mark, which says
    // a template exists, is written only once the file is in place (a kill in between
    // leaves neither or the file alone). The gate decides before anything is in place
    // whether the file in hand is this record's event: a record it refuses (or whose
    // question the user answered No) leaves no template.
    const int late = doc->LateFailures();
    plat::WriteRun run;
    if (!w.SaveSeg2Event(Numbered(to, i, "sg2"), marked, h)) {
      run.Abandon("the template file could not be written");
      continue;
    }
    if (!doc->StoreRecord(i, marked, AEH_PART_RECORD)) {
      run.Abandon("the record was not marked");
      continue;
    }
    if (run.Finish() && doc->LateFailures() == late) ++collected;
  }
  doc->EndSaveBatch();
  // Back to the event the walk started from, with the record of the event its file holds.
  if (w.OpenEvent(start)) doc->ReadRecordOfEvent();
  doc->BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
  doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
  return collected;
}

int CGridFun::ResetRecordFlags(std::vector<int>* locked) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return 0;
  CAEHypo& h = *doc->m_pHypo;
  const int records = h.GetNumAE();
  int changed = 0;
  doc->BeginRecordWalk();
  for (int i = 0; i < records; ++i) {
    // A blank record holds no event to flag.
    if (!h.GetAEH(i) || AEH_IsBlank(h.m_Rec)) continue;
    AEHRecord& r = h.m_Rec;
    // A locked record stays as it is: the reset would drop its lock bit.
    if (r.nFlags & AEH_FLAG_LOCKED) {
      if (locked) locked->push_back(i);
      continue;
    }
    std::uint8_t f = r.nFlags;
    if (r.nArrivals < 4)
      f = 0;
    else if (f == 0)
      f = AEH_FLAG_LOCATED;
    if (r.nArrivals >= h.m_nMinArrivals && f != AEH_FLAG_DETECTED) f = AEH_FLAG_TEMPLATE;
    r.nFlags = f;
    if (doc->StoreRecord(i, r, AEH_PART_FLAGS)) ++changed;
  }
  doc->EndRecordWalk();
  doc->BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
  doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
  return changed;
}

int CGridFun::ShiftRecordTimes(double dt, const timeshift::Plan* asked) {
  m_strShiftStopped.clear();
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return 0;
  CAEHypo& h = *doc->m_pHypo;
  const int current = h.m_Rec.nIndex;
  const timeshift::Plan plan = asked ? *asked : timeshift::PlanCatalogue(*doc, dt);
  if (const std::string refusal = ShiftRefusal(plan, dt); !refusal.empty()) {
    plat::AfxMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  if (plan.shift == 0) return 0;  // moves no time: nothing to write
  // A shift that would give a locked record's recording a second record is asked about,
  // naming both, unless the question before the plan named them already; No changes nothing.
  if (!asked && !plan.twoRecords.empty() &&
      plat::AfxMessageBox(ShiftQuestion(plan), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
          IDYES)
    return -1;
  // One run: every record's time and every event file's start that moves with it, planned
  // and checked before the first change, kept in the run's journal (in the experiment's
  // folder), then applied; a run cut short is finished or put back at the next opening.
  CEventFileRun run(*doc, "The AE time correction", "shifted",
                    timeshift::JournalBeside(timeshift::ParameterFile(*doc)));
  std::string path;
  if (const int i = timeshift::PlanCatalogueRun(*doc, plan, run, &path); i >= 0) {
    plat::AfxMessageBox(plat::Format("The event file %s of record %d can not be read again, "
                                     "or its start shifted would leave its fields.%s",
                                     path.c_str(), i, kNothingChanged),
                        MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  std::string said;
  const bool applied = run.Apply(&said);
  if (!applied) {
    plat::AfxMessageBox(said, MB_OK | MB_ICONEXCLAMATION);
    m_strShiftStopped = "; stopped";
  }
  // The event in hand read from one of those files starts where the file now says. A run
  // refused or put back moved none: the event in hand keeps what it read.
  if (applied && doc->HasEvent()) timeshift::TakeUpMovedStart(*doc->m_pWave, plan.files);
  // The pages read the record of the event the file in hand holds (by its own identity),
  // not the record its loaded number names; without an event, the record shown before.
  if (doc->HasEvent())
    doc->ReadRecordOfEvent();
  else
    h.GetAEH(current);
  doc->BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
  doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
  return applied ? static_cast<int>(plan.records.size()) : -1;
}

int CGridFun::MarkSeg2Files(const std::string& folder) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return 0;
  int renamed = 0;
  for (const seg2numbering::Mark& m : seg2numbering::PlanMarks(folder, *doc->m_pHypo)) {
    if (!RenameKeeping(m.from, m.to)) continue;
    ++renamed;
    Note(KZ_GetFileName(m.to, 0));
    RedrawAll();
  }
  return renamed;
}

int CGridFun::RenumberSeg2Files(const std::string& firstFile) {
  // The first file's name must be a six-digit number with a three-character extension.
  const std::string name = KZ_GetFileName(firstFile, 0);
  if (!seg2numbering::Shaped(name)) {
    plat::AfxMessageBox("The file name must be six digits and an extension: " + name);
    return -1;
  }
  const std::string folder = firstFile.substr(0, firstFile.size() - 10);
  const std::string ext = name.substr(7);
  const int first = std::atoi(name.substr(0, 6).c_str());

  // The whole run is laid out and checked before the first rename: a refusal leaves every
  // name as it was, and the files keep the order of their numbers. Which event a file holds
  // is read from the file: only SEG-2 files are renumbered, and the first file that is none
  // ends the scan (before any question about the set's end).
  const seg2numbering::Scan scan = seg2numbering::ReadFiles(
      folder, ext, first, [] { return plat::AfxMessageBox(kJumpQuestion, MB_YESNO) == IDYES; });
  const std::vector<seg2numbering::Move>& moves = scan.moves;
  if (!scan.foreign.empty()) {
    plat::AfxMessageBox(plat::Format("%s, in the files from %s on, is not a SEG-2 file.\nOnly "
                                     "SEG-2 files are renumbered; nothing was renamed.",
                                     scan.foreign.c_str(), name.c_str()),
                        MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  // A new name never replaces a file: the files of the run move away from their names
  // before any other file of the run takes them, but a file outside the run stays in place.
  if (const seg2numbering::Move* m = seg2numbering::ReplacesOutsider(moves)) {
    plat::AfxMessageBox(
        plat::Format("%s would be renumbered to %s, which exists and is not part of this "
                     "renumbering; it would be replaced. Nothing was renamed.",
                     KZ_GetFileName(m->fromPath, 0).c_str(), KZ_GetFileName(m->toPath, 0).c_str()),
        MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  // A name that disagrees with the file's own header makes the file read as another event.
  const seg2numbering::Disagreement disagreeing = seg2numbering::Disagreeing(moves);
  if (const seg2numbering::Move* firstDisagreeing = disagreeing.first;
      firstDisagreeing &&
      plat::AfxMessageBox(
          plat::Format("%d file(s) would get a number that their own header does not give (the "
                       "first: %s, whose header says AE#=%d, would become %s). Their names and "
                       "headers would then disagree on the event they hold.\n\nRenumber anyway?",
                       disagreeing.count, KZ_GetFileName(firstDisagreeing->fromPath, 0).c_str(),
                       firstDisagreeing->held, KZ_GetFileName(firstDisagreeing->toPath, 0).c_str()),
          MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) {
    Note("Renumbering stopped: no file renamed");
    return -1;
  }
  int renamed = 0;
  for (const seg2numbering::Move& m : moves) {
    if (m.from == m.to) continue;
    // A rename either happens whole or leaves the file under its old name; the run stops
    // there, so that the files keep the order of their numbers.
    if (!plat::RenameFile(m.fromPath, m.toPath)) {
      plat::AfxMessageBox(
          plat::Format("%s could not be renamed to %s (the name is taken or the folder cannot be "
                       "written). Renumbering stopped there: %d file(s) were renumbered before "
                       "it; it and the files after it keep their names.",
                       KZ_GetFileName(m.fromPath, 0).c_str(), KZ_GetFileName(m.toPath, 0).c_str(),
                       renamed),
          MB_OK | MB_ICONEXCLAMATION);
      return renamed;
    }
    Note(plat::Format("Renumber %d to %d", m.from, m.to));
    RedrawAll();
    ++renamed;
  }
  return renamed;
}

int CGridFun::ConvertEventFiles(const std::string& folder, bool aew) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return 0;
  const seg2numbering::Converted c = seg2numbering::ConvertEvents(
      *doc, folder, aew, [] { return plat::AfxMessageBox(kJumpQuestion, MB_YESNO) == IDYES; });
  ReportUnwritten(c.failed, folder);
  return c.written;
}

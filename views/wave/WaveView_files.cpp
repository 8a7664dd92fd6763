// The "Wave" page's waveform file utilities: renumbering of the event files into a
// numbered set, time-mark correction with catalogue creation, repair of channel groups
// recorded into the wrong files, polarity correction, conversion of the old file layout and
// renaming files as shooting runs.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/ForwardingUi.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_numbering.h"
#include "aecore/document/TremviaDoc_shooting.h"
#include "aecore/document/TremviaDoc_timemark.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "views/wave/WaveRuns.h"
#include "views/wave/WaveView.h"

namespace {

bool HaveWave(const CTremviaDoc* doc) {
  return doc && doc->m_pWave && doc->m_pWave->m_pHeader && doc->m_pHypo;
}

// The dialog of the numbered set, filled from the current event as every utility does;
// nothing when it is cancelled (the utility then writes nothing).
std::optional<CDlgLoad> AskFileSet(const CAEWave& wave, QWidget* parent, int mc) {
  CDlgLoad dlg;
  wave.EventSet(&dlg.m_strIdentifier, &dlg.m_strPath);
  dlg.m_nStartAE = wave.m_nEvent;
  dlg.m_nMc = mc;
  if (dlg.DoModal(parent) != IDOK) return std::nullopt;
  return dlg;
}

// A run started from a velocity shot: the files it would go through are the shots of that
// measurement, none of which is ever written as an AE event. Says so, with how many.
bool RefusedForShots(const CAEWave& wave, const char* command) {
  if (!wave.IsVelocityShot()) return false;
  const int shots = static_cast<int>(wave.FollowingEventFiles().size());
  plat::AfxMessageBox(plat::Format("%s: %s is a shot of a velocity measurement. The %d shot "
                                   "files from it on were passed over; no AE event file is "
                                   "written.",
                                   command, wave.m_strPath.c_str(), shots));
  return true;
}

// The same for the set the dialog names.
bool RefusedForStandingNote(const CDlgLoad& dlg, const CAEWave& wave, const char* command) {
  return RefusedForStandingNote(dlg.m_strPath, dlg.m_strIdentifier, wave, command);
}

// The end of a run that met event files shorter than their headers say: left as they are,
// unwritten, so that the sign of their damage stays (a rewrite would fill them out).
void SayShortLeft(const char* command, const std::vector<std::string>& left) {
  if (left.empty()) return;
  const bool many = left.size() > 1;
  plat::AfxMessageBox(plat::Format("%s: %d event file%s shorter than %s header%s say%s %s left "
                                   "as %s, unwritten (the first: %s): a run writes no file "
                                   "whose samples it does not all hold.",
                                   command, static_cast<int>(left.size()), many ? "s" : "",
                                   many ? "their" : "its", many ? "s" : "", many ? "" : "s",
                                   many ? "were" : "was", many ? "they are" : "it is",
                                   left.front().c_str()),
                      MB_OK | MB_ICONEXCLAMATION);
}

// The end of a run that passed over shots on its way: how many.
void SayPassedShots(int passed) {
  if (passed > 0)
    plat::AfxMessageBox(plat::Format("%d files of a velocity measurement were passed over: a "
                                     "shot is never written as an AE event file.",
                                     passed));
}

using numbered::EventFiles;

// "Can not load: %d, Skip?" after event `number` failed to load: Yes skips it, No tries
// again, Cancel ends the run.
int AskSkip(int number) {
  return plat::AfxMessageBox(plat::Format("Can not load: %d, Skip?", number), MB_YESNOCANCEL);
}

// Two paths naming one file, and the file SaveNumbered writes AE event n of the set into: as
// the document's numbering runs read them.
using numbered::FileKey;
using numbered::NumberedPath;

// The set a run writes is given to the waveform in hand before the run's questions; a run
// that ends before it writes gives the waveform back its own set, so that the event in hand
// steps and stores as before.
class SetKeptUnlessWritten {
 public:
  explicit SetKeptUnlessWritten(CAEWave& w)
      : w_(w), name_(w.m_strName), folder_(w.m_strFolder), event_(w.m_nEvent), fileNo_(w.m_nFileNo) {
    std::memcpy(header_, w.m_pHeader->szName, sizeof header_);
  }
  ~SetKeptUnlessWritten() {
    if (writing_) return;
    w_.m_strName = name_;
    w_.m_strFolder = folder_;
    w_.m_nEvent = event_;
    w_.m_nFileNo = fileNo_;
    std::memcpy(w_.m_pHeader->szName, header_, sizeof header_);
  }
  SetKeptUnlessWritten(const SetKeptUnlessWritten&) = delete;
  SetKeptUnlessWritten& operator=(const SetKeptUnlessWritten&) = delete;
  // The run writes from here on: the waveform keeps the set it writes.
  void Writing() { writing_ = true; }
  // The event in hand at the end is `event`, not the one the run started from.
  void EndsOn(int event) { event_ = event; }

 private:
  CAEWave& w_;
  std::string name_, folder_;
  int event_, fileNo_;
  char header_[8];
  bool writing_ = false;
};

}  // namespace

bool RefusedForStandingNote(const std::string& folder, const std::string& name,
                            const CAEWave& wave, const char* command) {
  std::string own, ownFolder;
  wave.EventSet(&own, &ownFolder);
  const std::string written = RJ_PathFor(folder, name);
  for (const std::string& note :
       {written, own.empty() ? std::string() : RJ_PathFor(ownFolder, own)}) {
    if (note.empty() || !plat::FileExists(plat::ResolvePath(note))) continue;
    plat::AfxMessageBox(plat::Format("%s wrote nothing: the note %s of a run over %s stands (a "
                                     "run that was cut short, or one another copy of the program "
                                     "is making). Open the experiment where the run was made "
                                     "again to finish or put back a run cut short.",
                                     command, note.c_str(),
                                     note == written ? "this set" : "the set it reads"),
                        MB_ICONHAND);
    return true;
  }
  return false;
}

// A run that rewrites the set's files for one field writes each file as it holds it, with
// that field changed: the event in hand is read again from its file first, so that picks
// made on the page and not stored, or samples filtered for display, go into no file. False,
// said and with nothing written, when the file cannot be read again.
bool TakeUpAsItsFileHolds(CAEWave& wave, const char* command) {
  if (wave.EventFile(wave.m_nEvent).empty()) return true;  // no file of its own
  const std::string path = wave.m_strPath;
  const int event = wave.m_nEvent;
  if (wave.Load(path)) {
    wave.m_strPath = path;
    wave.m_nEvent = event;
    return true;
  }
  plat::AfxMessageBox(plat::Format("%s wrote nothing: %s could not be read again.", command,
                                   path.c_str()),
                      MB_ICONHAND);
  return false;
}

bool MayLeaveEventInHand(CTremviaDoc& doc, const char* command) {
  const unsigned parts = doc.UnstoredWork();
  if (!parts || !doc.m_pWave) return true;
  static const std::pair<unsigned, const char*> kNames[] = {
      {AEH_PART_PICKS, "picks"},           {AEH_PART_LOCATION, "location"},
      {AEH_PART_SOURCE, "source estimate"}, {AEH_PART_MECHANISM, "mechanism"},
      {AEH_PART_NOISE, "noise mark"},      {AEH_PART_EM, "EM flag"},
      {AEH_PART_LOCK, "lock"},             {AEH_PART_FLAGS, "class flags"},
      {AEH_PART_TIME, "time"},             {AEH_PART_RECORD, "record"}};
  std::vector<std::string> named;
  for (const auto& [part, name] : kNames)
    if (parts & part) named.emplace_back(name);
  std::string work;
  for (std::size_t i = 0; i < named.size(); ++i)
    work += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
  if (work.empty()) work = "work";
  if (plat::AfxMessageBox(
          plat::Format("%s steps through the set and leaves event %d: its %s, held only in "
                       "memory, would be lost. Store them in the catalogue first and go on? "
                       "No leaves everything as it is.",
                       command, doc.m_pWave->m_nEvent, work.c_str()),
          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return false;
  // A store the gate refuses has said why: the run does not start.
  return doc.StoreUnstoredWork() && doc.UnstoredWork() == 0;
}

namespace {

// Records a run writes past the catalogue's end (`numbers`) leave blank records before
// them: asked once, before anything is written, unless the catalogue was made empty at this
// opening for the run to fill. False when the user says No (the run then writes nothing).
bool AgreeBlanksBefore(CAEHypo& hypo, const std::set<int>& numbers) {
  const numbered::BlanksBefore b = numbered::BlanksBeforeOf(hypo, numbers);
  return b.firstBlank < 0 ||
         plat::AfxMessageBox(
             plat::Format("Event %d lies beyond the end of the catalogue %s (%d records): %s. "
                          "Storing events beyond the end writes the records before them as "
                          "blank records (no time, no arrivals), which an event stored later "
                          "replaces. Store every event of this run, with the blank records "
                          "before them? (No writes nothing.)",
                          b.beyond, hypo.CataloguePath().c_str(), b.records,
                          b.firstBlank == b.lastBlank
                              ? plat::Format("record %d does not exist yet", b.firstBlank).c_str()
                              : plat::Format("records %d..%d do not exist yet", b.firstBlank,
                                             b.lastBlank)
                                    .c_str()),
             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Why a run stops before writing event `event` as number `n` over the file of event
// `other`, which it has not taken up yet.
std::string OverEventNotTakenUp(int event, int n, int other) {
  return plat::Format(
      "Event %d would be written as number %d over event %d, which is not "
      "corrected yet: the correction stops here.",
      event, n, other);
}

// A run that writes the listed events one after another from `first` closes the numbers
// missing among them: every event after a gap is written under a number lower than its own
// place in the set. The question that names it, or "" when the numbers run on without a gap.
std::string GapQuestion(const EventFiles& events, int first, const std::string& set) {
  const numbered::Gap gap = numbered::GapOf(events);
  const std::vector<int>& missing = gap.missing;
  if (missing.empty()) return std::string();
  const int count = static_cast<int>(events.size());
  const std::size_t k = gap.firstMoved;
  return plat::Format(
      "The %d event files from %d to %d miss %d number%s (%s). Written one after another from "
      "number %d, as %d to %d of the set %s, they close the gap%s: event %d is written as %d, "
      "and every later event moves with it. Write them so?",
      count, events.front().first, events.back().first, static_cast<int>(missing.size()),
      missing.size() > 1 ? "s" : "", RJ_Ranges(missing).c_str(), first, first, first + count - 1,
      set.c_str(), missing.size() > 1 ? "s" : "", events[k].first, first + static_cast<int>(k));
}

// The records of the experiment's own set (the dialog's) whose number a run writing `events`
// one after another from `first` gives to another event's file, as the document finds them.
std::vector<int> RecordsOfOtherEvents(CTremviaDoc& doc, const CAEWave& wave,
                                      const EventFiles& events, int first, const CDlgLoad& dlg) {
  return numbered::RecordsOfOtherEvents(doc, wave, events, first, dlg.m_strIdentifier,
                                        dlg.m_strPath);
}

// What a question before such a run says of those records ("" when there are none).
std::string CatalogueKeepsItsNumbering(const std::vector<int>& unmatched, const std::string& set) {
  if (unmatched.empty()) return std::string();
  const bool many = unmatched.size() > 1;
  return plat::Format(
      "The catalogue keeps its numbering: record%s %s of the set %s would then describe the "
      "event%s that had %s number%s before, not the renumbered file%s, and the result of a "
      "renumbered file is stored under its new number. ",
      many ? "s" : "", RJ_Ranges(unmatched).c_str(), set.c_str(), many ? "s" : "",
      many ? "these" : "this", many ? "s" : "", many ? "s" : "");
}

// A run that numbers its output one after another, as the document reads and follows it,
// with the question about copies it asks before it writes and the account it gives at its
// end.
class NumberingRun : public numbered::NumberingRun {
 public:
  using numbered::NumberingRun::NumberingRun;
  // Asks, in one box naming both files of each copy the document finds, whether to leave
  // the copies out: Yes leaves them out of the run, unwritten and as they are; No (false)
  // ends the run before it writes.
  // With `catalogue`, a file is compared with every record of it as well.
  bool AskAboutCopies(const char* command, CAEHypo* catalogue = nullptr) {
    const std::vector<std::pair<std::string, std::size_t>> pairs = Copies(catalogue);
    if (pairs.empty()) return true;
    const EventFiles& inputs = Inputs();
    std::string text = plat::Format("%s: ", command);
    for (std::size_t i = 0; i < pairs.size() && i < 3; ++i) {
      const auto& [kept, copy] = pairs[i];
      const RJ_Recording& r = RecordingOf(copy);
      // A record whose file is gone is named as the record.
      if (kept.starts_with("record "))
        text += plat::Format("%s holds the recording of %s (of the set %s, started at %s s). ",
                             kept.c_str(), inputs[copy].second.c_str(), r.set.c_str(),
                             AEW_SecondsText(r.sec, r.usec).c_str());
      else
        text += plat::Format("%s and %s hold one recording (of the set %s, started at %s s). ",
                             kept.c_str(), inputs[copy].second.c_str(), r.set.c_str(),
                             AEW_SecondsText(r.sec, r.usec).c_str());
    }
    if (pairs.size() > 3)
      text += plat::Format("%d more files are copies of others. ", static_cast<int>(pairs.size() - 3));
    text += plat::Format(
        "Written as two events, two files and two records would describe %s. Leave %s out of "
        "the run? %s not written and %s %s name and contents. (No ends the run; nothing is "
        "written.)",
        pairs.size() > 1 ? "each" : "it",
        pairs.size() > 1 ? "the copies" : inputs[pairs.front().second].second.c_str(),
        pairs.size() > 1 ? "They are" : "It is", pairs.size() > 1 ? "keep" : "keeps",
        pairs.size() > 1 ? "their" : "its");
    if (plat::AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      // The user's answer, said as such where the user looks after the box.
      const auto& [kept, copy] = pairs.front();
      plat::Ui().SetPaneText(
          0,
          plat::Format("%s wrote nothing: No to leaving out %s, which holds %s's recording%s",
                       command, inputs[copy].second.c_str(), kept.c_str(),
                       pairs.size() > 1 ? plat::Format(" (and %d more copies)",
                                                       static_cast<int>(pairs.size() - 1))
                                              .c_str()
                                        : ""),
          true);
      return false;
    }
    LeaveOut(pairs);
    return true;
  }
  // Says, in one box headed by `command`, the files of the run's input that the written set
  // (`wave`'s, as the run set it) still holds under their old numbers, and, with a catalogue given,
  // the records of those numbers it left as they were.
  // With `doc` given, the records of the files that hold an event now also written under
  // another number, which still describe that recording as the record of its new number
  // does, are named and the box asks whether to blank them (No keeps them). With `twins`
  // given as well, those records are the ones it names (each with the record of the same
  // recording), whatever files were left.
  // A run stopped part-way gives its own account (`stopped`): the box begins with it and
  // names only what it does not say (the files from the one it stopped at on are in it).
  // Returns the records blanked as answered, for the run's account.
  std::vector<int> SayLeft(const char* command, const CAEWave& wave, CAEHypo* catalogue,
               CTremviaDoc* doc = nullptr,
               const std::vector<std::pair<int, int>>* twins = nullptr,
               const std::string& stopped = std::string(),
               const std::string& records = std::string()) const {
    const Left a = LeftAtEnd(wave, catalogue, doc != nullptr, twins, !stopped.empty());
    if (a.none) {
      if (!stopped.empty()) plat::AfxMessageBox(stopped, MB_ICONHAND);
      return {};
    }
    const EventFiles& inputs = Inputs();
    const std::vector<int>& changed = a.changed;
    const int n = static_cast<int>(a.files.size());
    const int twice = a.twice, copies = a.copies, leftOut = a.leftOut, notReached = a.notReached;
    std::string text =
        !stopped.empty() ? stopped + "\n"
        : changed.empty()
            ? plat::Format("%s wrote no event file of the set %s: none needed a change. ",
                           command, wave.m_strName.c_str())
            : plat::Format("%s wrote event%s %s of the set %s. ", command,
                           changed.size() > 1 ? "s" : "", RJ_Ranges(changed).c_str(),
                           wave.m_strName.c_str());
    // The records the run wrote, where it says them (" It wrote records ...").
    if (stopped.empty() && !records.empty()) text.insert(text.size() - 1, records);
    if (n == 0) {
      // No file was left, but records were.
    } else if (n == 1) {
      text += plat::Format(
          "1 file it read keeps its old number and contents there: %s, which "
          "holds %s.",
          inputs[a.files.front()].second.c_str(),
          twice     ? "an event now also written under another number"
          : copies  ? "a copy of another file's recording, left out as asked"
          : leftOut ? "an event the run left out"
                    : "an event the run did not reach");
    } else {
      std::string what;
      const auto add = [&what](int count, const char* kind) {
        if (count > 0) what += plat::Format("%s%d %s", what.empty() ? "" : ", ", count, kind);
      };
      add(twice, twice == 1 ? "holds an event now also written under another number"
                            : "hold events now also written under other numbers");
      add(copies, copies == 1 ? "a copy of another file's recording, left out as asked"
                              : "copies of other files' recordings, left out as asked");
      add(leftOut, leftOut == 1 ? "an event the run left out" : "events the run left out");
      add(notReached,
          notReached == 1 ? "an event the run did not reach" : "events the run did not reach");
      text += plat::Format(
          "%d files it read keep their old numbers and contents there (from %s to "
          "%s): %s.",
          n, inputs[a.files.front()].second.c_str(), inputs[a.files.back()].second.c_str(),
          what.c_str());
    }
    text += EFR_LeftRecordsText(static_cast<std::size_t>(n), a.records,
                                static_cast<std::size_t>(leftOut + notReached));
    if (a.doubled.empty()) {
      plat::AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
      return {};
    }
    // The file may be the only copy of its event, so it stays; its record, though, now
    // describes a recording that the record of its new number describes as well.
    text += (n > 0 ? " " : "") + EFR_TwinsQuestion(a.doubled, a.doubledAs);
    if (plat::AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
      std::vector<std::pair<int, int>> pairs;
      for (std::size_t i = 0; i < a.doubled.size(); ++i)
        pairs.emplace_back(a.doubled[i], a.doubledAs[i]);
      return doc->BlankRecords(pairs);
    }
    return {};
  }
};

}  // namespace

void CWaveView::MapFileCommands() {
  MapCommand(ID_WAVE_RENUMBER, [this] { OnRenumber(); });
  MapUpdate(ID_WAVE_RENUMBER, [this](plat::CCmdUI* ui) {
    const CTremviaDoc* doc = GetData();
    const CAEWave* wave = doc ? doc->m_pWave.get() : nullptr;
    ui->Enable(wave && typeid(*wave) == typeid(CAEWave));
  });
  MapCommand(ID_WAVE_TIMEMARK, [this] { OnTimeMarkCorrection(); });
  MapUpdate(ID_WAVE_TIMEMARK, [this](plat::CCmdUI* ui) {
    const CTremviaDoc* doc = GetData();
    ui->Enable(doc && doc->m_pHypo && doc->m_pHypo->m_nSensors > 0);
  });
  MapCommand(ID_WAVE_REPAIR, [this] { OnRepairChannelGroups(); });
  MapCommand(ID_WAVE_POLARITY, [this] { OnCorrectPolarity(); });
  MapCommand(ID_WAVE_OLDTONEW, [this] { OnConvertOldLayout(); });
  MapCommand(ID_WAVE_SHOOTRUN, [this] { OnShootingRun(); });
  MapUpdate(ID_WAVE_OSKTAM, [](plat::CCmdUI* ui) { ui->Enable(FALSE); });
}

void CWaveView::OnRenumber() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  CAEHypo& hypo = *doc->m_pHypo;
  if (RefusedForShots(wave, "Renumbering")) return;
  const std::optional<CDlgLoad> asked = AskFileSet(wave, this, 0);
  if (!asked) return;
  const CDlgLoad& dlg = *asked;
  if (RefusedForStandingNote(dlg, wave, "Renumbering")) return;
  plat::CWaitCursor wait;
  // What is copied is listed before anything is written: the run may write into the set
  // it reads (the open set itself), and must neither take up the files it writes nor
  // write over an event before it has been copied.
  NumberingRun numbering(wave.FollowingEventFiles());
  const EventFiles& events = numbering.Inputs();
  // A file that cannot be read is asked about: Yes leaves it as it is, under its own name
  // and number, with its record where it is; No tries it again; Cancel writes nothing.
  const auto unreadable = [](int event) {
    const int a = AskSkip(event);
    return a == IDCANCEL ? numbered::Unreadable::End
           : a == IDYES  ? numbered::Unreadable::Skip
                         : numbered::Unreadable::TryAgain;
  };
  // The files the listing could not read are asked about before anything is planned, so
  // that the plan gives no other event a skipped file's number.
  if (!numbered::SkipUnreadable(numbering, unreadable)) return;
  if (!numbering.AskAboutCopies("Renumbering", &hypo)) return;
  if (!MayLeaveEventInHand(*doc, "Renumbering")) return;
  // The catalogue is numbered as the experiment's own set: renumbered within that set,
  // each event takes its record along to its new number.
  const bool movesRecords =
      numbered::RenumberingMovesRecords(*doc, wave, dlg.m_strIdentifier, dlg.m_strPath);
  SetKeptUnlessWritten ownSet(wave);
  wave.SetFileSet(dlg.m_strIdentifier, dlg.m_strPath, wave.m_nEvent, dlg.m_nStartVEL);
  numbered::Renumbering planned;
  std::optional<CEventFileRun> run;
  numbered::AddedToRun added;
  do {
    // The document plans which number each event is written as, and the order that writes
    // no event over before it is copied. A file of the set that is no event of the run is
    // replaced only when the user agrees.
    planned = numbered::PlanRenumbering(hypo, numbering, wave, dlg.m_nStartAE,
                                        dlg.m_strIdentifier, movesRecords);
    const std::vector<std::string>& foreign = planned.plan.foreign;
    if (!foreign.empty() &&
        plat::AfxMessageBox(plat::Format("%d files of the set %s would be replaced (the first: "
                                         "%s). Replace them?",
                                         static_cast<int>(foreign.size()),
                                         dlg.m_strIdentifier.c_str(), foreign.front().c_str()),
                            MB_YESNO | MB_DEFBUTTON2) != IDYES)
      return;
    // A record a move would replace whose recording no other record then describes is asked
    // about now, before anything is written.
    const std::vector<std::pair<int, int>>& moves = planned.moves;
    if (!doc->AgreeRecordMoves(moves, "Renumbering")) return;
    // Records moved past the catalogue's end leave blank records before them: asked once,
    // before anything is written; No writes nothing.
    if (movesRecords && !AgreeBlanksBefore(hypo, planned.movedTo)) return;
    // The run: every file and record it changes, planned before the first change. Each file
    // of the set becomes the event it is to hold (its header's set and number), each record
    // its event's record, moved byte for byte. A file that could be read at the listing and
    // cannot be now is asked about here; skipped, the run is planned again around it.
    run.emplace(*doc, "Renumbering", "renumbered",
                RJ_PathFor(dlg.m_strPath, dlg.m_strIdentifier));
    added = numbered::AddToRun(*run, planned, numbering, hypo, unreadable);
    if (added.ended) return;
  } while (added.planAgain);
  const std::vector<std::pair<std::size_t, int>>& writes = added.writes;
  const std::vector<std::pair<int, int>>& movedRecords = added.movedRecords;
  std::string said;
  const bool applied = run->Apply(&said);
  if (!applied) {
    plat::MessageBeep(0);
    plat::AfxMessageBox(said, MB_ICONHAND);
    return;
  }
  ownSet.Writing();
  for (const auto& [k, n] : writes) numbering.Took(events[k].second, n);
  // A record moved to its event's new number that still stands under the old one (no
  // other event's record took that number) describes one recording twice: read back from
  // the catalogue, as the run left it.
  const std::vector<std::pair<int, int>> twins = numbered::TwinsAfterMoves(hypo, movedRecords);
  // The list of located events (pages, data sheet) is read again: records moved.
  if (!movedRecords.empty()) doc->ReadEventListAgain();
  // The event in hand as its file now holds it (the run may have written over that file
  // after reading it), with its record and title.
  const int last = writes.empty() ? -1 : writes.back().second;
  if (last >= 0) {
    wave.m_strPath = NumberedPath(wave, last);
    wave.m_nEvent = last;
  }
  wave.Load(wave.m_strPath);
  plat::Ui().SetPaneText(0, plat::Format("Renumbering: %d event files written", static_cast<int>(writes.size())),
                         true);
  ShowCurrentEvent(*doc);
  plat::MessageBeep(0);
  if (movesRecords)
    numbering.SayLeft("Renumbering", wave, &hypo, doc, &twins);
  else
    numbering.SayLeft("Renumbering", wave, nullptr, nullptr, nullptr);
}

void CWaveView::ShowEventInHand() {
  Invalidate(TRUE);
  UpdateWindow();
}

void CWaveView::OnShootingRun() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  CDlgShootRun dlg;
  dlg.m_strPZT = m_strShootPZT;
  dlg.m_nShoot = m_nShootNo;
  if (dlg.DoModal(this) != IDOK) return;
  m_strShootPZT = dlg.m_strPZT;
  m_nShootNo = dlg.m_nShoot;
  const std::vector<int> list = shooting::ShootingPZTs(m_strShootPZT);
  if (list.empty()) {
    plat::AfxMessageBox("No shooting PZT is given: nothing was renamed.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (list.size() > 32) {
    plat::AfxMessageBox("At most 32 shooting PZTs can be given.");
    return;
  }
  // A name says which channel's sensor fired: a channel the recording does not have
  // names no shot of it.
  const int channels = wave.GetNumChannels();
  const std::vector<int> absent = shooting::AbsentChannels(list, channels);
  if (!absent.empty()) {
    std::string names;
    for (std::size_t i = 0; i < absent.size(); ++i)
      names += (i == 0 ? "" : i + 1 == absent.size() ? " and " : ", ") + std::to_string(absent[i]);
    plat::AfxMessageBox(
        plat::Format("%s has %d channels (0 to %d): the shooting PZTs name channel%s %s, which it "
                     "does not have.\nNothing was renamed.",
                     KZ_GetFileName(wave.m_strPath, 0).c_str(), channels, channels - 1,
                     absent.size() > 1 ? "s" : "", names.c_str()),
        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (wave.EventFile(wave.m_nEvent).empty()) {
    plat::AfxMessageBox("The events of this recording are no files of their own: nothing was renamed.",
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Every file and its new name are settled before the first is renamed: the event in
  // hand and the ones after it, one per entry of the list, a run after each full list.
  const std::vector<std::pair<int, std::string>> events = wave.FollowingEventFiles();
  const shooting::Plan renaming =
      shooting::PlanRenaming(events, list, m_nShootNo, dlg.m_bScanAll);
  // A rename never replaces a file, nor gives two files one name.
  if (renaming.clash) {
    plat::AfxMessageBox(plat::Format("%s would be renamed %s, which %s.\nNothing was renamed.",
                                     KZ_GetFileName(renaming.clashFrom, 0).c_str(),
                                     KZ_GetFileName(renaming.clashTo, 0).c_str(),
                                     renaming.clashTaken ? "another file of the run would get too"
                                                         : "exists"),
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const std::vector<shooting::Renaming>& plan = renaming.renamings;
  const int shoot = renaming.lastRun;
  auto name = [](const std::string& path) { return KZ_GetFileName(path, 0); };
  std::string question = plat::Format(
      "Rename %d file%s from %s on as shooting run%s %d%s?\n", static_cast<int>(plan.size()),
      plan.size() > 1 ? "s" : "", name(plan.front().from).c_str(), shoot > m_nShootNo ? "s" : "",
      m_nShootNo, shoot > m_nShootNo ? plat::Format(" to %d", shoot).c_str() : "");
  if (!dlg.m_bScanAll && plan.size() < list.size())
    question += plat::Format("Only %d of the %d files the list names follow.\n",
                             static_cast<int>(plan.size()), static_cast<int>(list.size()));
  constexpr std::size_t kShown = 12;
  for (std::size_t i = 0; i < plan.size() && i < kShown; ++i)
    question += "\n" + name(plan[i].from) + " -> " + name(plan[i].to);
  if (plan.size() > kShown)
    question += plat::Format("\n... and %d more, up to %s -> %s", static_cast<int>(plan.size() - kShown),
                             name(plan.back().from).c_str(), name(plan.back().to).c_str());
  if (plat::AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;

  const std::size_t renamed = shooting::Rename(plan);
  m_nShootNo = shooting::NextRun(renamed, list.size(), m_nShootNo);
  // The pages go on with an event that is still there.
  shooting::GoOnAfterRenaming(wave, events, plan, renamed);
  Invalidate(TRUE);
  ShowCurrentEvent(*doc);
  std::string said;
  if (renamed > 0)
    said = plat::Format("%d file%s renamed as shooting run%s: %s -> %s", static_cast<int>(renamed),
                        renamed > 1 ? "s" : "", renamed > list.size() ? "s" : "",
                        name(plan.front().from).c_str(), name(plan.front().to).c_str());
  if (renamed > 1)
    said += plat::Format(" ... %s -> %s", name(plan[renamed - 1].from).c_str(),
                         name(plan[renamed - 1].to).c_str());
  if (renamed < plan.size()) {
    const std::string stop = plat::Format("%s could not be renamed %s", name(plan[renamed].from).c_str(),
                                          name(plan[renamed].to).c_str());
    said += (said.empty() ? "Nothing renamed: " : "; stopped: ") + stop;
    plat::Ui().SetPaneText(0, said, true);
    plat::AfxMessageBox(said + ".", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  plat::Ui().SetPaneText(0, said, true);
}

void CWaveView::EndFileUtility(int lastWritten, const std::string& written) {
  CTremviaDoc* doc = GetData();
  CAEWave& wave = *doc->m_pWave;
  // The written set may differ from the one read: the last written event is loaded from it.
  const std::string path = written.empty() ? NumberedPath(wave, lastWritten) : written;
  const bool reloaded = lastWritten >= 0 && wave.Load(path);
  if (reloaded) {
    wave.m_strPath = path;
    wave.m_nEvent = lastWritten;
  }
  // Every page shows the event the document now holds: its record goes with it, and the
  // page that draws only the record (which the pages' hint does not reach) is told.
  if (doc->m_pHypo && doc->HasEvent()) {
    doc->ReadRecordOfEvent();
    doc->m_Host.UpdateAllViews(nullptr, HINT_SOURCE, nullptr);
  }
  doc->m_Host.SetTitle(wave.m_strPath);
  doc->m_Host.UpdateAllViews(nullptr, 15, nullptr);
  // What the run did is in its files and records (a question on leaving would offer to
  // write the file in hand over itself): only work of the user's that is held in memory is
  // asked about on leaving.
  doc->m_Host.SetModifiedFlag(doc->UnstoredWork() != 0);
  plat::MessageBeep(0);
}

namespace {

// The questions of the time-mark correction's walk, put to the user as message boxes, and
// what the page shows on the way.
class TimeMarkQuestions : public timemark::Questions {
 public:
  // `show` paints the page with the event in hand; `set` is the set written.
  TimeMarkQuestions(std::function<void()> show, std::string set)
      : show_(std::move(show)), set_(std::move(set)) {}

  Unloadable CannotLoad(int number) override {
    const int a = AskSkip(number);
    if (a == IDCANCEL) return Unloadable::Cancel;
    if (a == IDYES) return Unloadable::Skip;
    return Unloadable::Retry;
  }
  bool ReplaceShot(const CAEWave& wave, const std::string& shot) override {
    return plat::AfxMessageBox(
               plat::Format("Event %d (%s) is taken for a pulse shot of a velocity measurement "
                            "and would be written as %s, which holds an earlier shot. Replace "
                            "it? (No writes this event nowhere and goes on.)",
                            wave.m_nEvent, wave.m_strPath.c_str(), shot.c_str()),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  bool WriteOverLeftOut(const CAEWave& wave, int n, const std::string& out, int lost) override {
    return plat::AfxMessageBox(
               plat::Format("Event %d would be written as number %d over %s, which holds "
                            "event %d that this correction left out (its waveform check "
                            "or Mc): that recording would then be in no file. Write over "
                            "the files of events left out, here and further on? (No ends "
                            "the correction here.)",
                            wave.m_nEvent, n, out.c_str(), lost),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  bool ReplaceForeign(const CAEWave& wave, int n, const std::string& out) override {
    return plat::AfxMessageBox(
               plat::Format("Event %d would be written as number %d over %s, which is no "
                            "event of this correction. Replace it, and any further such "
                            "files of the set %s?",
                            wave.m_nEvent, n, out.c_str(), set_.c_str()),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  bool MoveRecordOver(int from, int n, const AEHRecord& atN) override {
    return plat::AfxMessageBox(
               plat::Format("Record %d moves to number %d with its event, over record "
                            "%d, which describes another recording (%s, started at "
                            "%s s). Replace it? (Yes holds for every such record of "
                            "a number whose file is missing or written over in this run; No "
                            "writes nothing.)",
                            from, n, n, timemark::RecordDate(atN, 1900 + atN.nYear).c_str(),
                            AEW_SecondsText(atN.nTimeSec, atN.nTimeUs).c_str()),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  void StopsOverEventNotTakenUp(int event, int n, int other) override {
    plat::AfxMessageBox(OverEventNotTakenUp(event, n, other));
  }
  void ShowEventInHand() override { show_(); }
  void Beep() override { plat::MessageBeep(0); }
  void Took(int event, int next) override {
    plat::Ui().SetPaneText(0, plat::Format("%d-->%d", event, next), true);
  }

 private:
  std::function<void()> show_;
  std::string set_;
};

// Why the walk left the whole run unwritten, as said at its end ("" when it did not).
std::string Refusal(const char* command, const timemark::Account& a) {
  // A segment of a long recording is named by the recording and its number.
  const std::string file =
      a.refusedSegment < 0
          ? a.refusedFile
          : plat::Format("segment %d of the long recording %s", a.refusedSegment,
                         a.refusedFile.c_str());
  switch (a.refusal) {
    case timemark::Account::Refusal::None:
      break;
    case timemark::Account::Refusal::StartLeavesSeconds:
      return plat::Format("%s wrote nothing: the corrected start of %s (%lld s) leaves the "
                          "header's seconds field.",
                          command, file.c_str(), a.refusedStart);
    case timemark::Account::Refusal::ChannelsDiffer:
      return plat::Format("%s wrote nothing: %s holds %d channels, and the catalogue's 12 "
                          "sensors would have its header say 12: the run rewrites no "
                          "file's channels.",
                          command, file.c_str(), a.refusedChannels);
    case timemark::Account::Refusal::NotReadAgain:
      return plat::Format("%s wrote nothing: %s could not be read again.", command,
                          file.c_str());
    case timemark::Account::Refusal::ReplacedSince:
      return plat::Format("%s wrote nothing: %s no longer holds the recording it held when the "
                          "run read the set (another program replaced it since).",
                          command, file.c_str());
    case timemark::Account::Refusal::RecordMoveDeclined:
    case timemark::Account::Refusal::Cancelled:
    case timemark::Account::Refusal::KeptAsAnswered:
      break;  // the user's own answer
  }
  return std::string();
}

// The user's No that kept a record and so left the whole run unwritten, as said in the
// pane ("" for another end).
std::string KeptAsAnswered(const char* command, const timemark::Account& a) {
  if (a.refusal != timemark::Account::Refusal::KeptAsAnswered || a.recordsKept.empty())
    return std::string();
  const auto& [n, holder] = a.recordsKept.back();
  const std::string holds =
      holder >= 0 ? plat::Format(" (record %d holds its recording)", holder) : std::string();
  if (a.refusedSegment >= 0)
    return plat::Format("%s wrote nothing: No to storing segment %d of the long recording %s as "
                        "record %d%s; a long recording's segments are written together or not "
                        "at all",
                        command, a.refusedSegment, a.refusedFile.c_str(), n, holds.c_str());
  return plat::Format("%s wrote nothing: No to storing %s as event %d over record %d%s left it "
                      "out, and event %d after it would then take a number the run did not plan "
                      "for it; the run is written whole or not at all",
                      command, a.refusedFile.c_str(), n, n, holds.c_str(), a.refusedEvent);
}

// The closing messages of a time-mark correction that went through: the files and records
// it left, kept or wrote elsewhere than as AE events.
void SayAccount(const char* command, const timemark::Account& a) {
  const auto& writtenOverLeftOut = a.writtenOverLeftOut;
  const auto& otherSetLeft = a.otherSetLeft;
  const auto& shotsWritten = a.shotsWritten;
  const auto& shotsReplaced = a.shotsReplaced;
  const auto& shotsKept = a.shotsKept;
  const int velocityFiles = a.velocityFiles;
  if (!writtenOverLeftOut.empty())
    plat::AfxMessageBox(plat::Format("Event%s %s, which the correction left out, %s written over "
                                     "by later events, as asked: %s recording%s in no file now.",
                                     writtenOverLeftOut.size() > 1 ? "s" : "",
                                     RJ_Ranges(writtenOverLeftOut).c_str(),
                                     writtenOverLeftOut.size() > 1 ? "were" : "was",
                                     writtenOverLeftOut.size() > 1 ? "their" : "its",
                                     writtenOverLeftOut.size() > 1 ? "s are" : " is"),
                        MB_OK | MB_ICONEXCLAMATION);
  if (!otherSetLeft.empty())
    plat::AfxMessageBox(
        plat::Format("%d file%s holding another set's event%s by %s header%s %s left as %s, "
                     "unwritten, as asked (the first: %s).",
                     static_cast<int>(otherSetLeft.size()), otherSetLeft.size() > 1 ? "s" : "",
                     otherSetLeft.size() > 1 ? "s" : "", otherSetLeft.size() > 1 ? "their" : "its",
                     otherSetLeft.size() > 1 ? "s" : "", otherSetLeft.size() > 1 ? "were" : "was",
                     otherSetLeft.size() > 1 ? "they were" : "it was",
                     otherSetLeft.front().c_str()),
        MB_OK | MB_ICONINFORMATION);
  SayShortLeft(command, a.shortLeft);
  if (velocityFiles > 0)
    plat::AfxMessageBox(plat::Format("%d files of the velocity measurement that hold no pulse "
                                     "shot were not written as AE events.",
                                     velocityFiles));
  if (!shotsWritten.empty() || !shotsKept.empty()) {
    std::string text;
    if (!shotsWritten.empty())
      text = plat::Format("%d event%s taken for pulse shots %s written into the velocity folder, "
                          "not as AE events: %s%s%s.",
                          static_cast<int>(shotsWritten.size()), shotsWritten.size() > 1 ? "s" : "",
                          shotsWritten.size() > 1 ? "were" : "was", shotsWritten.front().c_str(),
                          shotsWritten.size() > 1 ? " to " : "",
                          shotsWritten.size() > 1 ? shotsWritten.back().c_str() : "");
    if (!shotsReplaced.empty())
      text += plat::Format(" %s replaced the earlier shot%s %s held%s.",
                           shotsReplaced.size() > 1 ? "They" : "It",
                           shotsReplaced.size() > 1 ? "s" : "", shotsReplaced.front().c_str(),
                           shotsReplaced.size() > 1
                               ? plat::Format(" and %d more file%s",
                                              static_cast<int>(shotsReplaced.size() - 1),
                                              shotsReplaced.size() > 2 ? "s" : "")
                                     .c_str()
                               : "");
    if (!shotsKept.empty())
      text += plat::Format(" %d shot%s not written, as asked: %s kept %s earlier shot.",
                           static_cast<int>(shotsKept.size()), shotsKept.size() > 1 ? "s were" : " was",
                           shotsKept.front().c_str(), shotsKept.size() > 1 ? "and the others" : "its");
    plat::AfxMessageBox(text.substr(text.front() == ' ' ? 1 : 0), MB_OK | MB_ICONEXCLAMATION);
  }
}

// The events the walk's questions on the recording left out whole, as answered, for
// the run's account: "; 000020.WAV and record 20 left as they stood, as answered (record 4
// holds its recording)".
std::string RecordsKept(const std::vector<std::pair<int, int>>& kept,
                        const std::vector<std::string>& files) {
  std::string text;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& [n, holder] = kept[i];
    const std::string file = i < files.size() ? files[i] + " and " : std::string();
    text += holder < 0 ? plat::Format("; %srecord %d left as they stood, as answered", file.c_str(), n)
                       : plat::Format("; %srecord %d left as they stood, as answered (record %d "
                                      "holds its recording)",
                                      file.c_str(), n, holder);
  }
  return text;
}

// The records the run writes as second records of one recording, as answered: "; record
// 954 written as a second record of the recording record 951 holds, as answered".
std::string SecondRecords(const std::vector<std::pair<int, int>>& pairs,
                          const timemark::RecordPlan& records) {
  std::string text;
  for (const auto& [n, holder] : pairs)
    if (records.Planned().contains(n))
      text += plat::Format("; record %d written as a second record of the recording record %d "
                           "holds, as answered",
                           n, holder);
  return text;
}

// The run's question about the results stored for the events it processes anew, which its
// processing would replace (`replacing`), with how many records it gives a new processing
// (`changing`): Yes replaces them, No (the default) keeps them, Cancel writes nothing.
int AskAboutStoredResults(const char* command, const std::vector<timemark::Replacement>& replacing,
                          std::size_t changing, const CAEHypo& hypo) {
  std::vector<int> location, noise, flags, picks, source, mechanism;
  for (const timemark::Replacement& r : replacing) {
    if (r.what & timemark::kReplacesLocation) location.push_back(r.n);
    if (r.what & timemark::kReplacesNoiseMark) noise.push_back(r.n);
    if (r.what & timemark::kReplacesFlags) flags.push_back(r.n);
    if (r.what & timemark::kReplacesPicks) picks.push_back(r.n);
    if (r.what & timemark::kReplacesSource) source.push_back(r.n);
    if (r.what & timemark::kReplacesMechanism) mechanism.push_back(r.n);
  }
  std::string what;
  const auto add = [&what](const std::vector<int>& numbers, const char* one, const char* many) {
    if (numbers.empty()) return;
    what += plat::Format("%s%s %s %s", what.empty() ? "" : "; ", numbers.size() > 1 ? many : one,
                         numbers.size() > 1 ? "records" : "record", RJ_Ranges(numbers).c_str());
  };
  add(location, "the location of", "the locations of");
  add(noise, "the noise mark of", "the noise marks of");
  add(flags, "the flags set on", "the flags set on");
  add(picks, "the picks of", "the picks of");
  add(source, "the Mw and Fc of", "the Mw and Fc of");
  add(mechanism, "the mechanism of", "the mechanisms of");
  const std::string& aeh = hypo.CataloguePath();
  const bool many = replacing.size() > 1;
  return plat::AfxMessageBox(
      plat::Format("%s gives %d record%s of %s a new processing. %d of them hold%s a result "
                   "stored before, which the processing would replace: %s. Replace %s? (No "
                   "keeps %s as stored, moved and re-timed with %s event%s only; Cancel "
                   "writes nothing.)",
                   command, static_cast<int>(changing), changing > 1 ? "s" : "",
                   aeh.substr(aeh.find_last_of("/\\") + 1).c_str(),
                   static_cast<int>(replacing.size()), many ? "" : "s", what.c_str(),
                   many ? "these results" : "this result", many ? "them" : "it",
                   many ? "their" : "its", many ? "s" : ""),
      MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}

}  // namespace

void CWaveView::OnTimeMarkCorrection() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  CAEHypo& hypo = *doc->m_pHypo;
  const char* const command = "The time-mark correction";
  const std::optional<CDlgLoad> asked = AskFileSet(wave, this, 5);
  if (!asked) return;
  const CDlgLoad& dlg = *asked;
  if (RefusedForStandingNote(dlg, wave, command)) return;
  // The run goes on from the event shown over the files listed before it starts, so that
  // it never takes up what it writes (the written set may be the one read); the set
  // written is numbered from the dialog's starting number.
  NumberingRun numbering(wave.FollowingEventFiles());
  const EventFiles& events = numbering.Inputs();
  // Numbered one after another, events after a missing number would take numbers that
  // are not theirs: asked before anything is written. A shot is never written as an event.
  if (!wave.IsVelocityShot()) {
    const std::string gap = GapQuestion(events, dlg.m_nStartAE, dlg.m_strIdentifier);
    if (!gap.empty() &&
        plat::AfxMessageBox(gap, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      // The user's answer, said as such: the gap's first sentence names the files and the
      // numbers they miss.
      plat::Ui().SetPaneText(0,
                             plat::Format("%s wrote nothing: No to closing the gap (%s)", command,
                                          gap.substr(0, gap.find(". ")).c_str()),
                             true);
      return;
    }
    if (!numbering.AskAboutCopies(command, &hypo)) return;
  }
  if (!MayLeaveEventInHand(*doc, command)) return;
  if (!TakeUpAsItsFileHolds(wave, command)) return;
  plat::CWaitCursor wait;
  // The run is one whole: every file and record it changes is planned while it walks
  // through the set, with every question asked then, before the first change. Nothing is
  // written on the way; a run that ends before it applies anything leaves the event in
  // hand, its set and its record as they were.
  const int startEvent = wave.m_nEvent;
  SetKeptUnlessWritten ownSet(wave);
  timemark::StartOfWalk start(*doc);
  const auto backToStart = [&] {
    ownSet.EndsOn(start.PutBack());
    ShowCurrentEvent(*doc);
  };
  CEventFileRun run(*doc, "The time-mark correction", "corrected",
                    RJ_PathFor(dlg.m_strPath, dlg.m_strIdentifier));
  // What each record is to hold, as the run plans it, and the numbers whose records (as
  // they were before the run) move with their events to other numbers.
  timemark::RecordPlan records(hypo);
  TimeMarkQuestions questions([this] { ShowEventInHand(); }, dlg.m_strIdentifier);
  timemark::Settings settings;
  settings.identifier = dlg.m_strIdentifier;
  settings.folder = dlg.m_strPath;
  settings.startAE = dlg.m_nStartAE;
  settings.startVEL = dlg.m_nStartVEL;
  settings.mc = dlg.m_nMc;
  settings.checkWave = m_bCheckWave;
  const timemark::Account account =
      timemark::Walk(*doc, numbering, run, records, settings, questions);
  const std::string refused = Refusal(command, account);
  // A No the user just gave is said in the pane, where the run's progress stood.
  const auto writeNothing = [&](const std::string& said, const std::string& answered = {}) {
    backToStart();
    if (!said.empty())
      plat::AfxMessageBox(said, MB_ICONHAND);
    else
      plat::Ui().SetPaneText(0,
                             answered.empty() ? plat::Format("%s wrote nothing, as answered.", command)
                                              : answered,
                             true);
  };
  if (account.refusal != timemark::Account::Refusal::None)
    return writeNothing(refused, KeptAsAnswered(command, account));
  // Records planned past the catalogue's end leave blank records before them: asked once,
  // before anything is written; No writes nothing.
  if (hypo.m_fpAEH && !AgreeBlanksBefore(hypo, records.Numbers()))
    return writeNothing(std::string());
  // The results stored for the events it processes anew are replaced only when the run's
  // question, naming them, is answered Yes; kept, they move and are re-timed with their
  // events, and nothing else of them changes. Each record then passes the document's gate,
  // which holds the answer for the whole run (a noise mark is the gate's to keep).
  timemark::Admission admission;
  if (hypo.m_fpAEH) {
    const std::vector<timemark::Replacement> replacing = records.Replacing();
    int answer = IDNO;
    if (!replacing.empty()) {
      answer = AskAboutStoredResults(command, replacing, records.Changing().size(), hypo);
      if (answer == IDCANCEL) return writeNothing(std::string());
    }
    admission = timemark::AdmitRecords(*doc, records, replacing, answer);
    for (const auto& [m, r] : records.Planned()) run.AddRecord(m, r);
  }
  // The records the run writes, for its account.
  const std::vector<int> recordsWritten = timemark::RecordsChanged(run.Plan());
  const auto keptAs = [](const std::vector<int>& kept, const char* why) {
    return kept.empty() ? std::string()
                        : plat::Format("; record%s %s kept %s stored result%s, %s",
                                       kept.size() > 1 ? "s" : "", RJ_Ranges(kept).c_str(),
                                       kept.size() > 1 ? "their" : "its",
                                       kept.size() > 1 ? "s" : "", why);
  };
  // Locked records are neither processed nor written over: each moves whole with its event.
  const std::string keptText =
      (account.lockedRecords > 0
           ? plat::Format("; %d locked record%s kept as stored", account.lockedRecords,
                          account.lockedRecords > 1 ? "s" : "")
           : std::string()) +
      RecordsKept(account.recordsKept, account.recordsKeptFiles) + SecondRecords(account.secondRecords, records) +
      keptAs(admission.keptAsAnswered, "as answered") +
      keptAs(admission.keptAsNoise, "marked as noise") +
      keptAs(admission.keptByGate, "as the store's rules said");
  // The run makes the folders it writes into, once it is checked.
  // A record the run would write as it stands is no change: a run of such records alone
  // writes nothing.
  const bool wrote = timemark::ChangesAnything(run.Plan());
  if (wrote) {
    // A file the run left out on an answer, replaced while a question was up, is none the
    // answer was given on: nothing is written.
    if (const std::string replaced = timemark::LeftOutReplacedSince(account); !replaced.empty()) {
      timemark::Account since;
      since.refusal = timemark::Account::Refusal::ReplacedSince;
      since.refusedFile = replaced;
      plat::MessageBeep(0);
      return writeNothing(Refusal(command, since));
    }
    std::string said;
    if (!run.Apply(&said)) {
      plat::MessageBeep(0);
      return writeNothing(said);
    }
  }
  if (!wrote) {
    // Nothing was written: the event in hand is the one the run started from.
    backToStart();
  } else {
    ownSet.Writing();
  }
  // The list of located events is read again from the catalogue, as opening the experiment
  // reads it, so that the pages and the data sheet show what each record now holds.
  if (hypo.m_fpAEH && !records.Planned().empty()) doc->ReadEventListAgain();
  // The last event the run wrote, if any.
  EndFileUtility(!wrote || account.took.empty() ? -1 : account.took.back().second);
  // The run ends on a sentence that says what it wrote (every file and record it changed),
  // or that it wrote nothing and why, not on its progress.
  const int filesWritten = static_cast<int>(run.Plan().files.size());
  std::string recordsText;
  if (!recordsWritten.empty())
    recordsText = plat::Format("record%s %s of %s", recordsWritten.size() > 1 ? "s" : "",
                               RJ_Ranges(recordsWritten).c_str(),
                               KZ_GetFileName(hypo.CataloguePath(), 0).c_str());
  if (!wrote)
    plat::Ui().SetPaneText(
        0,
        (account.took.empty()
             ? plat::Format("%s wrote nothing: no event file from event %d on was taken into "
                            "the run",
                            command, startEvent)
             : plat::Format("%s wrote nothing: the %d event file%s it went through (from event "
                            "%d on) already hold%s %s number%s and corrected start%s",
                            command, static_cast<int>(account.took.size()),
                            account.took.size() > 1 ? "s" : "", startEvent,
                            account.took.size() > 1 ? "" : "s",
                            account.took.size() > 1 ? "their" : "its",
                            account.took.size() > 1 ? "s" : "",
                            account.took.size() > 1 ? "s" : "")) +
            keptText,
        true);
  const std::string wroteText =
      plat::Format("%s wrote %d event file%s%s%s", command, filesWritten,
                   filesWritten == 1 ? "" : "s", recordsText.empty() ? "" : " and ",
                   recordsText.c_str()) +
      keptText;
  if (wrote) plat::Ui().SetPaneText(0, wroteText, true);
  const std::vector<int> blanked =
      numbering.SayLeft(command, wave, &hypo, doc, nullptr, std::string(),
                        recordsText.empty() || !wrote
                            ? std::string()
                            : plat::Format(" It wrote %s.", recordsText.c_str()));
  // The records blanked on the end box's Yes are records the command wrote too.
  if (wrote && !blanked.empty())
    plat::Ui().SetPaneText(
        0,
        wroteText + plat::Format("; record%s %s blanked as answered (%s described a recording "
                                 "another record describes)",
                                 blanked.size() > 1 ? "s" : "", RJ_Ranges(blanked).c_str(),
                                 blanked.size() > 1 ? "each" : "it"),
        true);
  SayAccount(command, account);
}

// The runs that rewrite the contents of the set's files plan in the document room; their
// handlers below ask and say.
#include "aecore/document/TremviaDoc_content.h"

// The run checked, asked about once (`question`, Yes to go on; No, which keeps the files,
// is the default), and applied: true when the whole plan is in place. A refusal, a No or a
// failure leaves every file as it was (a failure that cannot put everything back leaves the
// run's note for the next opening), and what happened is said.
bool AskAndApply(CEventFileRun& run, const std::string& question) {
  if (const std::string why = run.Check(); !why.empty()) {
    plat::AfxMessageBox(why, MB_ICONHAND);
    return false;
  }
  if (plat::AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return false;
  std::string said;
  if (run.Apply(&said)) return true;
  plat::MessageBeep(0);
  plat::AfxMessageBox(said, MB_ICONHAND);
  return false;
}

// A run that rewrites the contents of the set's files reads each from its own file: events
// that are segments of one long recording have none. Said in the status bar; nothing done.
bool RefusedForNoEventFiles(const CAEWave& wave, const char* command) {
  if (!wave.EventFile(wave.m_nEvent).empty()) return false;
  plat::Ui().SetPaneText(
      0, plat::Format("%s rewrites event files: the event in hand has no file of its own; nothing done",
                      command),
      true);
  return true;
}

namespace {

// The events the plan's walk read are taken up into the numbering's account; a walk that
// would write over an event it has not read yet is refused, naming both (true).
bool TakenUpOrRefused(NumberingRun& numbering, const content::Plan& plan) {
  const EventFiles& events = numbering.Inputs();
  for (std::size_t k = 0; k < plan.reached; ++k) numbering.Took(events[k].second, -1);
  if (!plan.over) return false;
  plat::AfxMessageBox(OverEventNotTakenUp(plan.over->event, plan.over->number, plan.over->other));
  return true;
}

// The end of a content run over the set: what it wrote, what it left, what it passed over.
void SayContentRunEnd(const char* command, NumberingRun& numbering, const CAEWave& wave,
                      const content::Plan& plan) {
  numbering.SayLeft(command, wave, nullptr, nullptr, nullptr);
  SayShortLeft(command, plan.shortLeft);
  SayPassedShots(plan.passed);
}

// What a content run's question names: the files it rewrites and the numbers they take.
std::string ContentQuestion(const char* command, const char* what, const EventFiles& events,
                            const content::Plan& plan, const std::string& set) {
  const bool many = plan.writes.size() > 1;
  return plat::Format("%s rewrites %d event file%s (%s): %s, written as event%s %s of the set "
                      "%s. A run cut short is finished or put back at the next opening.",
                      command, static_cast<int>(plan.writes.size()), many ? "s" : "",
                      RJ_Ranges(content::ReadNumbers(events, plan)).c_str(), what,
                      many ? "s" : "", RJ_Ranges(content::WrittenNumbers(plan)).c_str(),
                      set.c_str());
}

// The content run of `plan`: each file it writes planned into `run` (its new contents made
// as `make` gives for input k written as number n), checked, the one question asked and the
// run applied (the run makes the folders it writes into). True when the whole plan is in
// place (the files then taken up as written); false, with every file as it was and what
// happened said, otherwise.
bool ApplyContentPlan(CEventFileRun& run, const char* command, const CAEWave& wave,
                      NumberingRun& numbering, const content::Plan& plan,
                      const content::Maker& make, const std::string& question) {
  const EventFiles& events = numbering.Inputs();
  if (const std::string unread = content::AddToRun(run, wave, events, plan, make);
      !unread.empty()) {
    plat::AfxMessageBox(
        plat::Format("%s wrote nothing: %s could not be read.", command, unread.c_str()),
        MB_ICONHAND);
    return false;
  }
  if (!AskAndApply(run, question)) return false;
  for (const auto& [k, n] : plan.writes) numbering.Took(events[k].second, n);
  for (const auto& [k, n] : plan.asTheyAre) numbering.Took(events[k].second, n, false);
  return true;
}

}  // namespace

void CWaveView::OnRepairChannelGroups() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  if (RefusedForShots(wave, "Repair")) return;
  if (RefusedForNoEventFiles(wave, "The channel-group repair")) return;
  const std::optional<CDlgLoad> asked = AskFileSet(wave, this, 5);
  if (!asked) return;
  const CDlgLoad& dlg = *asked;
  if (RefusedForStandingNote(dlg, wave, "The channel-group repair")) return;
  // Channels 8 .. 31 are exchanged: a record with fewer channels has nothing to repair.
  if (wave.GetNumChannels() < 32) {
    plat::Ui().SetPaneText(0, "Repair needs records of 32 channels: nothing done", true);
    return;
  }
  if (!MayLeaveEventInHand(*doc, "The channel-group repair")) return;
  plat::CWaitCursor wait;
  NumberingRun numbering(wave.FollowingEventFiles());
  const EventFiles& events = numbering.Inputs();
  SetKeptUnlessWritten ownSet(wave);
  wave.SetFileSet(dlg.m_strIdentifier, dlg.m_strPath, wave.m_nEvent, dlg.m_nStartVEL);
  const content::Plan plan = content::PlanChannelGroupRepair(wave, events, dlg.m_nStartAE);
  if (TakenUpOrRefused(numbering, plan)) return;
  if (plan.writes.empty()) {
    SayContentRunEnd("The channel-group repair", numbering, wave, plan);
    return;
  }
  CEventFileRun run(*doc, "The channel-group repair", "repaired",
                    RJ_PathFor(dlg.m_strPath, dlg.m_strIdentifier));
  const std::string set = dlg.m_strIdentifier;
  if (!ApplyContentPlan(run, "The channel-group repair", wave, numbering, plan,
                        content::ChannelGroupRepair(events, set),
                        ContentQuestion("The channel-group repair",
                                        "channels 8 to 15 taken from the file two on, 16 to "
                                        "31 from the next",
                                        events, plan, set) +
                            " Repair them?"))
    return;
  ownSet.Writing();
  EndFileUtility(plan.writes.back().second);
  SayContentRunEnd("The channel-group repair", numbering, wave, plan);
}

void CWaveView::OnCorrectPolarity() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  CAEWave& wave = *doc->m_pWave;
  const CAEHypo& hypo = *doc->m_pHypo;
  if (RefusedForShots(wave, "Polarity correction")) return;
  if (RefusedForNoEventFiles(wave, "The polarity correction")) return;
  const std::optional<CDlgLoad> asked = AskFileSet(wave, this, 5);
  if (!asked) return;
  const CDlgLoad& dlg = *asked;
  if (RefusedForStandingNote(dlg, wave, "The polarity correction")) return;
  if (!MayLeaveEventInHand(*doc, "The polarity correction")) return;
  plat::CWaitCursor wait;
  NumberingRun numbering(wave.FollowingEventFiles());
  const EventFiles& events = numbering.Inputs();
  SetKeptUnlessWritten ownSet(wave);
  wave.SetFileSet(dlg.m_strIdentifier, dlg.m_strPath, wave.m_nEvent, dlg.m_nStartVEL);
  const std::vector<int> turned = content::TurnedChannels(hypo);
  const content::Plan plan =
      content::PlanPolarityCorrection(wave, events, dlg.m_nStartAE, turned);
  if (TakenUpOrRefused(numbering, plan)) return;
  if (plan.writes.empty()) {
    for (const auto& [k, n] : plan.asTheyAre) numbering.Took(events[k].second, n, false);
    const int seen = static_cast<int>(plan.asTheyAre.size());
    plat::Ui().SetPaneText(
        0,
        seen == 0
            ? plat::Format("The polarity correction wrote nothing: no event file from event %d "
                           "on was taken into the run",
                           wave.m_nEvent)
        : turned.empty()
            ? plat::Format("The polarity correction wrote nothing: no sensor is named \"-\", "
                           "and the %d event file%s from event %d on already hold%s %s number%s",
                           seen, seen > 1 ? "s" : "", wave.m_nEvent, seen > 1 ? "" : "s",
                           seen > 1 ? "their" : "its", seen > 1 ? "s" : "")
            : plat::Format("The polarity correction wrote nothing: in the %d event file%s from "
                           "event %d on, which already hold%s %s number%s, the channel%s of "
                           "sensor%s named \"-\" hold%s no sample to turn",
                           seen, seen > 1 ? "s" : "", wave.m_nEvent, seen > 1 ? "" : "s",
                           seen > 1 ? "their" : "its", seen > 1 ? "s" : "",
                           turned.size() > 1 ? "s" : "", turned.size() > 1 ? "s" : "",
                           turned.size() > 1 ? "" : "s"),
        true);
    SayContentRunEnd("The polarity correction", numbering, wave, plan);
    return;
  }
  // Numbered one after another, events after a missing number would take numbers that
  // are not theirs, and in the experiment's own set the records of those numbers would
  // describe other events: said in the run's one question.
  const std::string gap = GapQuestion(events, dlg.m_nStartAE, dlg.m_strIdentifier);
  std::string question = ContentQuestion(
      "The polarity correction",
      turned.empty()
          ? "no sensor is named \"-\", so only their numbers change"
          : plat::Format("the samples of the %d channel%s whose sensor is named \"-\" turned over",
                         static_cast<int>(turned.size()), turned.size() > 1 ? "s" : "")
                .c_str(),
      events, plan, dlg.m_strIdentifier);
  if (!gap.empty()) {
    const std::string catalogue = CatalogueKeepsItsNumbering(
        RecordsOfOtherEvents(*doc, wave, events, dlg.m_nStartAE, dlg), dlg.m_strIdentifier);
    question += " " + (catalogue.empty() ? gap
                                         : gap.substr(0, gap.rfind(" Write them so?")) + " " +
                                               catalogue + "Write them so?");
  } else {
    question += " Write them so?";
  }
  CEventFileRun run(*doc, "The polarity correction", "corrected",
                    RJ_PathFor(dlg.m_strPath, dlg.m_strIdentifier));
  // The files are read as the set's files are (a SEG-2 set's as SEG-2), and written as
  // numbered event files of the dialog's set.
  if (!ApplyContentPlan(run, "The polarity correction", wave, numbering, plan,
                        content::PolarityCorrection(wave, turned, dlg.m_strIdentifier), question))
    return;
  // A page of SEG-2 (or .aew) files reads no numbered event file: it stays on the file the
  // run started from, which it read and left as it was.
  const bool numbered = typeid(wave) == typeid(CAEWave);
  if (numbered) ownSet.Writing();
  EndFileUtility(numbered ? plan.writes.back().second : -1);
  SayContentRunEnd("The polarity correction", numbering, wave, plan);
}

void CWaveView::OnConvertOldLayout() {
  CTremviaDoc* doc = GetData();
  if (!HaveWave(doc)) return;
  const auto chosen = plat::Ui().BrowseFolder("Select the ist folder (?.000)");
  if (!chosen) return;
  const content::OldSet old = content::OldSetOf(*chosen);
  if (!old.Named()) {
    plat::AfxMessageBox(old.own + ": the first folder of an old set is named as ABCDEFGH.000.");
    return;
  }
  const std::string noteFolder = content::OldLayoutNoteFolder(*doc);
  // Every old file is read before anything is written: the first that cannot be read
  // ends the old set the run converts (why, in the reader's own words, is said after).
  plat::CWaitCursor wait;
  CEventFileRun run(*doc, "The old-layout conversion", "converted",
                    RJ_PathFor(noteFolder, old.name + ".OLD"));
  const content::OldLayoutPlan plan = content::PlanOldLayout(run, old);
  const std::vector<int>& planned = plan.planned;
  std::string stopped;  // why the run ends before the old set does
  if (!plan.stoppedAt.empty())
    stopped = plat::Format(
        "The old-layout conversion stopped at %s: it could not be read%s It and %d later "
        "old file%s not converted; %s.",
        plan.stoppedAt.c_str(), plan.said.empty() ? "." : (":\n" + plan.said + "\n").c_str(),
        plan.later, plan.later == 1 ? " was" : "s were",
        planned.empty()
            ? "no file was converted"
            : plat::Format("event%s %s %s converted into %s/%s.%02d",
                           planned.size() > 1 ? "s" : "", RJ_Ranges(planned).c_str(),
                           planned.size() > 1 ? "were" : "was", old.parent.c_str(),
                           old.name.c_str(), planned.front() / 1000)
                  .c_str());
  if (planned.empty()) {
    plat::Ui().SetPaneText(
        0,
        "The old-layout conversion wrote nothing: " +
            (!stopped.empty() ? "the first old file, " + old.OldFile(old.k0) + ", could not be read"
             : !plan.shortLeft.empty() ? std::string("every old file found is shorter than its "
                                                     "header says")
                                       : "there is no old file " + old.OldFile(old.k0)),
        true);
    if (!stopped.empty()) plat::AfxMessageBox(stopped, MB_ICONHAND);
    SayShortLeft("The old-layout conversion", plan.shortLeft);
    return;
  }
  const bool many = planned.size() > 1;
  const std::string question = plat::Format(
      "The old-layout conversion writes %d event file%s, event%s %s of the set %s, into %s/%s.%02d "
      "from the old files under %s. A run cut short is finished or put back at the next "
      "opening. Convert them?",
      static_cast<int>(planned.size()), many ? "s" : "", many ? "s" : "",
      RJ_Ranges(planned).c_str(), old.name.c_str(), old.parent.c_str(), old.name.c_str(),
      planned.front() / 1000, old.first.c_str());
  if (!AskAndApply(run, question)) return;
  plat::Ui().SetPaneText(0, plan.targets.back(), true);
  if (!stopped.empty()) plat::AfxMessageBox(stopped, MB_ICONHAND);
  SayShortLeft("The old-layout conversion", plan.shortLeft);
}

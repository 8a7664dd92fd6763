// What the document does for the runs that rewrite a set's event files: blanking the
// records a run leaves describing a recording another record describes, and saying at
// opening what a run that was cut short left.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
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
  BeginSaveBatch();
  for (const auto& [n, twin] : pairs) {
    AEHRecord let{};
    let.nIndex = twin;  // the record that describes the same recording
    if (!StoreRecord(n, let, AEH_PART_BLANK)) continue;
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

bool CTremviaDoc::AdmitPlannedRecord(int nAE, const AEHRecord& result, unsigned parts, int end,
                                     AEHRecord* planned) {
  const std::size_t handBefore = m_Batch.handKept.size();
  const std::size_t otherBefore = m_Batch.otherRecordings.size();
  const std::size_t pairsBefore = m_Batch.twoRecordPairs.size();
  const bool said = AdmitAndSay(nAE, result, parts, planned);
  const bool admitted = said && (nAE <= end || AdmitsGapBefore(nAE, end));
  if (said && !admitted) {
    // Kept by the gap's rule after a Yes about its recording: not among the records written.
    m_Batch.otherRecordings.resize(std::min(otherBefore, m_Batch.otherRecordings.size()));
    m_Batch.twoRecordPairs.resize(std::min(pairsBefore, m_Batch.twoRecordPairs.size()));
  }
  if (!admitted && m_bSaveBatch && m_Batch.handKept.size() == handBefore)
    m_Batch.left.push_back(nAE);
  return admitted;
}

namespace {

// Where a record stands against a file whose start a run moved from `old` to `now`: the
// record's time and the file's may lie whole seconds apart (the catalogue's axis against
// the recorder's clock), but not a fraction of one.
enum class RecordStart { Old, New, Unknown };

RecordStart StartOfRecord(const AEHRecord& r, const RJ_Recording& old, const RJ_Recording& now) {
  const auto us = [](long long sec, long long usec) { return sec * 1000000 + usec; };
  const long long t = us(r.nTimeSec, r.nTimeUs);
  const long long toOld = t - us(old.sec, old.usec), toNew = t - us(now.sec, now.usec);
  const bool wholeOld = toOld % 1000000 == 0, wholeNew = toNew % 1000000 == 0;
  if (wholeOld && !wholeNew) return RecordStart::Old;
  if (wholeNew && !wholeOld) return RecordStart::New;
  // A shift by whole seconds: told only where the two axes agree.
  if (toOld == 0) return RecordStart::Old;
  if (toNew == 0) return RecordStart::New;
  return RecordStart::Unknown;
}

// The hidden files the writer of a copy that is gone left beside a run's note: a note's new
// bytes never put in place (a run killed before its note first stood, which changed nothing
// yet, or one killed while its note was rewritten, whose note says what stands), and its
// old bytes kept aside as a second name of a note that is there. Old bytes whose note is
// gone stay, as the run's other leftovers do.
void ClearNoteLeftovers(const std::string& folder) {
  for (const plat::WriterLeftover& l : plat::WriterLeftovers(folder)) {
    const std::string target = plat::ToLower(l.target);
    if (target.size() <= 4 || target.compare(target.size() - 4, 4, ".run") != 0) continue;
    if (!l.backup || plat::FileExists(plat::JoinPath(folder, l.target))) plat::DeleteFile(l.path);
  }
}

}  // namespace

std::string CTremviaDoc::RunRecordsAccount(const RunJournal& j) {
  if (!j.progress) return std::string();
  // The number each file was handed to the writer as (its record's), where the run said.
  std::map<int, int> numberOf;
  for (const auto* list : {&j.sent, &j.done})
    for (const auto& [entry, number] : *list)
      if (number >= 0) numberOf[entry] = number;
  std::vector<int> oldWithShifted, newWithUnshifted, newWithShifted;
  bool moves = false;
  for (int k = 0; k < static_cast<int>(j.entries.size()); ++k) {
    const RunJournal::Entry& e = j.entries[static_cast<std::size_t>(k)];
    if (!e.rec.read || !e.after.read || (e.rec.sec == e.after.sec && e.rec.usec == e.after.usec))
      continue;  // a run that keeps the start: its records are no question here
    moves = true;
    const auto n = numberOf.find(k);
    if (n == numberOf.end() || !m_pHypo || !m_pHypo->m_fpAEH) continue;
    RJ_Recording file;
    if (!RJ_ReadRecording(plat::ResolvePath(e.source), &file)) continue;
    const bool shifted = file.sec == e.after.sec && file.usec == e.after.usec;
    const bool unshifted = file.sec == e.rec.sec && file.usec == e.rec.usec;
    AEHRecord r{};
    const int cur = m_pHypo->m_nCurAE;
    const bool reads = m_pHypo->GetAEH(n->second, &r) != 0;
    m_pHypo->m_nCurAE = cur;
    if (!reads || AEH_IsBlank(r)) continue;
    const RecordStart start = StartOfRecord(r, e.rec, e.after);
    if (shifted && start == RecordStart::Old) oldWithShifted.push_back(n->second);
    if (shifted && start == RecordStart::New) newWithShifted.push_back(n->second);
    if (unshifted && start == RecordStart::New) newWithUnshifted.push_back(n->second);
  }
  if (!moves) return std::string();
  if (!m_pHypo || !m_pHypo->m_fpAEH)
    return " No catalogue is open: whether the records of the shifted files hold their old "
           "start or the new one was not read.";
  std::sort(oldWithShifted.begin(), oldWithShifted.end());
  std::sort(newWithUnshifted.begin(), newWithUnshifted.end());
  std::sort(newWithShifted.begin(), newWithShifted.end());
  const auto records = [](const std::vector<int>& v) {
    return plat::Format("record%s %s", v.size() > 1 ? "s" : "", RJ_Ranges(v).c_str());
  };
  // The same at the start of a sentence.
  const auto Records = [&records](const std::vector<int>& v) {
    std::string r = records(v);
    r[0] = 'R';
    return r;
  };
  std::string text;
  if (!oldWithShifted.empty())
    text += plat::Format(" The shifted files' %s still hold%s the old start: each of these "
                         "files and its record now name different recordings, and a store of "
                         "the event asks about them.",
                         records(oldWithShifted).c_str(), oldWithShifted.size() > 1 ? "" : "s");
  if (!newWithUnshifted.empty())
    text += plat::Format(" %s hold%s the new start while %s file%s kept the old one.",
                         Records(newWithUnshifted).c_str(), newWithUnshifted.size() > 1 ? "" : "s",
                         newWithUnshifted.size() > 1 ? "their" : "its",
                         newWithUnshifted.size() > 1 ? "s" : "");
  if (!newWithShifted.empty())
    text += plat::Format(" %s %s shifted with %s file%s.",
                         Records(newWithShifted).c_str(), newWithShifted.size() > 1 ? "were" : "was",
                         newWithShifted.size() > 1 ? "their" : "its",
                         newWithShifted.size() > 1 ? "s" : "");
  if (text.empty())
    text = " No record of a shifted file was found holding the old start or the new one.";
  return text;
}

std::vector<std::string> CTremviaDoc::RunNoteFolders() const {
  std::vector<std::string> folders;
  if (!m_strParFile.empty()) folders.push_back(KZ_GetFolder(plat::NormalizeSeparators(m_strParFile)));
  if (m_pWave && !m_pWave->m_strPath.empty()) {
    std::string name, folder;
    m_pWave->EventSet(&name, &folder);
    folders.push_back(folder + "/");
    // The opened file's own folder: a run over a flat set with no parameter file open (the
    // SEG-2 utilities) writes its note there.
    const std::string own = KZ_GetFolder(plat::NormalizeSeparators(m_pWave->m_strPath));
    if (!own.empty()) folders.push_back(own);
  }
  return folders;
}

namespace {

// Which recording a record describes: its calendar bytes, seconds and microseconds.
std::string RecordingKey(const AEHRecord& r) {
  std::string key(reinterpret_cast<const char*>(&r), 6);
  key.append(reinterpret_cast<const char*>(&r.nTimeSec), sizeof r.nTimeSec);
  key.append(reinterpret_cast<const char*>(&r.nTimeUs), sizeof r.nTimeUs);
  return key;
}

}  // namespace

std::string CTremviaDoc::StandingRunWrites(int nAE) {
  if (!m_pHypo || !m_pHypo->m_fpAEH) return std::string();
  namespace fs = std::filesystem;
  const auto real = [](const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(plat::ResolvePath(path), ec);
    return ec ? plat::ResolvePath(path) : p.string();
  };
  const std::string catalogue = real(m_pHypo->CataloguePath());
  std::vector<std::string> seen;
  for (const std::string& folder : RunNoteFolders()) {
    const std::string dir = folder.empty() ? std::string("./") : folder;
    for (const plat::FindData& fd : plat::FindFiles(dir + "*.RUN")) {
      if (fd.isFolder) continue;
      const std::string path = plat::ResolvePath(dir + fd.name);
      if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
      seen.push_back(path);
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(path, ec);
      if (ec) continue;
      const long long stamp = fs::last_write_time(path, ec).time_since_epoch().count();
      if (ec) continue;
      // A note is read again only when it changed: a run over many records asks at each.
      NotePlan& plan = m_NotePlans[path];
      if (plan.size != size || plan.stamp != stamp) {
        plan = NotePlan{};
        plan.size = size;
        plan.stamp = stamp;
        EFR_Journal j;
        std::string damage;
        // A note of the older kind plans no record; a damaged one is said at the opening.
        if (EFR_IsJournal(path) && EFR_ReadJournal(path, &j, &damage) && !j.catalogue.empty()) {
          plan.command = j.command;
          plan.catalogue = real(j.catalogue);
          plan.sensors = j.sensors;
          std::vector<std::uint8_t> was(AEH_HEADER_SIZE + 18 * std::max(j.sensors, 0)),
              now(was.size());
          for (const EFR_Record& r : j.records) {
            AEH_EncodeRecord(r.before, j.sensors, was.data());
            AEH_EncodeRecord(r.after, j.sensors, now.data());
            // A record the run leaves as it is is neither written nor left by it.
            if (!r.existed || was != now) {
              plan.records.push_back(r.number);
              if (!AEH_IsBlank(r.after)) plan.carried.insert(RecordingKey(r.after));
            }
          }
          std::sort(plan.records.begin(), plan.records.end());
        }
      }
      if (plan.catalogue != catalogue || plan.sensors != m_pHypo->m_nSensors) continue;
      if (!std::binary_search(plan.records.begin(), plan.records.end(), nAE)) {
        // Nor does a record whose event the run carries to another number: the run's end
        // may offer to blank it as a second record of that recording, and what a store put
        // into it now would go with it unsaid.
        AEHRecord held{};
        const int current = m_pHypo->m_nCurAE;
        const bool read = m_pHypo->GetAEH(nAE, &held) != 0;
        m_pHypo->m_nCurAE = current;
        if (!read || AEH_IsBlank(held) || !plan.carried.count(RecordingKey(held))) continue;
      }
      return plat::Format(
          "Record %d is not stored: the note %s of a run over this set stands (%s: a run that "
          "was cut short, or one another copy of the program is making), and the run is to "
          "write this record or carry its event to another number. Stored now, it would hold neither what the run found nor what "
          "it is to write, and the run could be neither finished nor put back. Open the "
          "experiment again, or an event file of the set the note is beside, to finish or put "
          "back a run cut short.",
          nAE, path.c_str(), plan.command.c_str());
    }
  }
  return std::string();
}

bool CTremviaDoc::SayCutShortRuns() {
  // The journals of the runs that wrote into the experiment's folder or into the set of
  // the file opened.
  const std::vector<std::string> folders = RunNoteFolders();
  std::vector<std::string> seen;
  bool changed = false;
  for (const std::string& folder : folders) {
    const std::string dir = folder.empty() ? std::string("./") : folder;
    ClearNoteLeftovers(dir);
    for (const plat::FindData& fd : plat::FindFiles(dir + "*.RUN")) {
      if (fd.isFolder) continue;
      const std::string path = plat::ResolvePath(dir + fd.name);
      const std::string key = plat::ToLower(path);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      // A run of the whole kind: finished or put back, as the user chooses.
      if (EFR_IsJournal(path)) {
        if (CEventFileRun::Resume(*this, path)) changed = true;
        continue;
      }
      RunJournal j;
      std::string damage;
      if (!RJ_Read(path, &j, &damage)) {
        // A note that cannot be read says nothing of its run: said, kept and named, so that
        // what it was to say is not lost with it.
        plat::AfxMessageBox(plat::Format("The note %s of a run over event files is damaged "
                                         "(%s). It is kept as it is; what its run did cannot "
                                         "be read from it. Check the set's files, then remove "
                                         "the note.",
                                         path.c_str(), damage.c_str()),
                            MB_OK | MB_ICONEXCLAMATION);
        continue;
      }
      // A run another copy of the program is making is that copy's: its note is neither a
      // run cut short nor removed. An owner of the older form is told by its pid alone: the
      // note waits for whatever process has that pid now, and says so.
      if (!j.owner.empty() && (!plat::OwnerOnThisMachine(j.owner) || !plat::OwnerGone(j.owner))) {
        if (const std::string waits = EFR_OlderOwnerText(path, j.command, j.owner); !waits.empty())
          plat::AfxMessageBox(waits, MB_OK | MB_ICONEXCLAMATION);
        continue;
      }
      bool unresolved = false;
      std::vector<std::string> leftovers;
      std::string said = RJ_Account(j, &unresolved, &leftovers);
      // What the files' records hold, from the catalogue: a run that moves starts may
      // have ended between a file and its record.
      said += RunRecordsAccount(j);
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
  return changed;
}

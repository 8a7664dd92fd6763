// The planning of the runs that shift event times, without a view.
#include "aecore/document/TremviaDoc_timeshift.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWHeader.h"
#include "aecore/waveform/AEWave.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace timeshift {

std::string ParameterFile(const CTremviaDoc& doc) {
  const CAEHypo& h = *doc.m_pHypo;
  return h.m_strParFile.empty() ? doc.m_strParFile : h.m_strParFile;
}

std::string JournalBeside(const std::string& par) {
  std::string folder = KZ_GetFolder(plat::NormalizeSeparators(par));
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return RJ_PathFor(folder.empty() ? "." : folder, KZ_GetFileName(par, 1));
}

FollowingStop PlanFollowing(CTremviaDoc& doc, const std::vector<std::pair<int, std::string>>& listed,
                            long long shift, CEventFileRun& run) {
  CAEHypo& hypo = *doc.m_pHypo;
  const int current = hypo.m_nCurAE;
  FollowingStop stop;
  for (const auto& [n, path] : listed) {
    RJ_Recording was, now;
    if (!RJ_ReadRecording(plat::ResolvePath(path), &was) || !EFR_ShiftStart(was, shift, &now) ||
        !run.AddFile(path, path, was, now)) {
      stop = {FollowingStop::kFile, n, path};
      break;
    }
    // The record that describes the file's recording moves with it, so that the two go on
    // naming one recording. A locked record would stay behind its file.
    AEHRecord r{};
    if (!hypo.m_fpAEH || !hypo.GetAEH(n, &r) || AEH_IsBlank(r)) continue;
    AEHRecord unlocked = r;
    unlocked.nFlags &= static_cast<std::uint8_t>(~AEH_FLAG_LOCKED);
    const std::string moving = doc.EventFileMovingWith(n, unlocked);
    if (moving.empty() || plat::ToLower(moving) != plat::ToLower(plat::ResolvePath(path))) continue;
    AEHRecord shifted{};
    if (r.nFlags & AEH_FLAG_LOCKED) {
      stop = {FollowingStop::kLocked, n, path};
      break;
    }
    if (!EFR_ShiftRecordStart(r, shift, &shifted)) {
      stop = {FollowingStop::kRecord, n, path};
      break;
    }
    run.AddRecord(n, shifted);
  }
  hypo.m_nCurAE = current;
  return stop;
}

Plan PlanCatalogue(CTremviaDoc& doc, double dt) {
  Plan plan;
  CAEHypo& h = *doc.m_pHypo;
  // A shift beyond any int32 seconds field is refused below with the first record it would
  // leave.
  // Seconds: far outside every int32 time, and in microseconds still within a long long.
  constexpr double kBeyond = 1e12;
  if (!std::isfinite(dt)) {
    plan.refusal = Refusal::kNotFinite;
    return plan;
  }
  const bool beyond = std::fabs(dt) >= kBeyond;
  plan.shift = beyond ? 0 : std::llround(dt * 1e6);
  if (plan.shift == 0 && !beyond) return plan;  // moves no time: nothing to write
  // Every record is written back: a catalogue that takes none is said before any file or
  // record changes. Whether it takes writes is asked of the file system now: it may have
  // been made read-only since the experiment was opened.
  // A run over the set that was cut short, or that another copy makes, holds its files
  // and records until it is finished or put back: a shift now would be applied over it.
  if (const std::string journal = JournalBeside(ParameterFile(doc));
      plat::FileExists(plat::ResolvePath(journal))) {
    plan.refusal = Refusal::kNoteStands;
    plan.path = journal;
    return plan;
  }
  if (h.m_fpAEH && h.m_bReadOnly) {
    plan.refusal = Refusal::kReadOnly;
    plan.why = h.m_strReadOnlyWhy.empty() ? h.CataloguePath() + "." : h.m_strReadOnlyWhy;
    return plan;
  }
  if (std::string change = h.CatalogueChange(); !change.empty()) {
    plan.refusal = Refusal::kCatalogueChanged;
    plan.why = std::move(change);
    return plan;
  }
  if (h.m_fpAEH) {
    if (std::string why = plat::WhyNotWritable(h.CataloguePath()); !why.empty()) {
      plan.refusal = Refusal::kCatalogueNotWritable;
      plan.path = h.CataloguePath();
      plan.why = std::move(why);
      return plan;
    }
  }
  const auto shifted = [&](const AEHRecord& was, AEHRecord* r) {
    *r = was;
    if (beyond) return false;
    const long long us =
        static_cast<long long>(was.nTimeSec) * 1000000 + was.nTimeUs + plan.shift;
    long long sec = us / 1000000, rest = us % 1000000;
    if (rest < 0) rest += 1000000, --sec;
    if (sec < INT32_MIN || sec > INT32_MAX) return false;
    r->nTimeSec = static_cast<std::int32_t>(sec);
    r->nTimeUs = static_cast<std::int32_t>(rest);
    return true;
  };
  // Every record's and event file's new time must fit its int32 seconds, and every file
  // that moves must be one the writer can replace, before anything moves.
  const AEHRecord inHand = h.m_Rec;
  const int cur = h.m_nCurAE;
  const int records = h.GetNumAE();
  const bool fractional = plan.shift % 1000000 != 0;
  std::vector<int> unmoved;  // records whose event file is of a layout whose start stays
  std::string unmovedFirst;
  for (int i = 0; i < records && plan.refusal == Refusal::kNone; ++i) {
    AEHRecord was{}, r{};
    if (!h.GetAEH(i, &was) || AEH_IsBlank(was)) continue;
    if (was.nFlags & AEH_FLAG_LOCKED) {
      plan.locked.push_back(i);
      continue;
    }
    if (!shifted(was, &r)) {
      plan.refusal = Refusal::kRecordLeavesFields;
      plan.record = i;
      plan.time = was;
      break;
    }
    if (std::string file = doc.ShiftLeavesFields(i, was, r); !file.empty()) {
      plan.refusal = Refusal::kFileLeavesFields;
      plan.record = i;
      plan.path = std::move(file);
      break;
    }
    plan.records.push_back(i);
    if (std::string file = doc.EventFileMovingWith(i, was); !file.empty()) {
      // The file is replaced through its folder: either may refuse.
      std::string why = plat::WhyNotWritable(file);
      std::string folder = KZ_GetFolder(file);
      std::string whyFolder = why.empty() ? plat::WhyNotWritable(folder) : std::string();
      if (!why.empty() || !whyFolder.empty()) {
        plan.refusal = why.empty() ? Refusal::kFolderNotWritable : Refusal::kFileNotWritable;
        plan.record = i;
        plan.path = std::move(file);
        plan.folder = std::move(folder);
        plan.why = why.empty() ? std::move(whyFolder) : std::move(why);
        break;
      }
      RJ_Recording held;
      RJ_ReadRecording(plat::ResolvePath(file), &held);
      plan.recordings.push_back(held);
      plan.files.emplace_back(i, std::move(file));
    } else if (fractional && doc.m_pWave) {
      // Only numbered .WAV files move with their records. A SEG-2 or .aew file of the
      // set keeps its start, and a fraction of a second moved in its record alone would
      // have the two name different recordings at every later store.
      const std::string other = plat::ResolvePath(doc.m_pWave->EventFile(i));
      if (!other.empty() && plat::FileExists(other) &&
          !plat::EqualsNoCase(KZ_GetFileExt(other), "wav")) {
        if (unmoved.empty()) unmovedFirst = other;
        unmoved.push_back(i);
      }
    }
  }
  // A record that stays (locked) keeps its start while the others move: one of them may
  // come to start where it does, and the two records would describe one recording.
  if (plan.refusal == Refusal::kNone && !plan.locked.empty()) {
    // The recording a record describes: its calendar and start (timemark::SameRecording).
    const auto key = [](const AEHRecord& r) {
      std::uint64_t calendar = 0;
      std::memcpy(&calendar, &r, 6);
      return std::make_tuple(calendar, r.nTimeSec, r.nTimeUs);
    };
    std::map<std::tuple<std::uint64_t, std::int32_t, std::int32_t>, int> staying;
    for (const int i : plan.locked) {
      AEHRecord was{};
      if (h.GetAEH(i, &was)) staying.emplace(key(was), i);
    }
    for (const int i : plan.records) {
      // As the run moves it: its calendar with its start.
      AEHRecord was{}, r{};
      if (!h.GetAEH(i, &was) || !EFR_ShiftRecordStart(was, plan.shift, &r)) continue;
      if (const auto at = staying.find(key(r)); at != staying.end())
        plan.twoRecords.emplace_back(i, at->second);
    }
  }
  h.m_Rec = inHand;
  h.m_nCurAE = cur;
  if (plan.refusal == Refusal::kNone && !unmoved.empty()) {
    plan.refusal = Refusal::kStartsStay;
    plan.unmoved = std::move(unmoved);
    plan.path = std::move(unmovedFirst);
  }
  // The note the run keeps goes into the experiment's folder.
  if (plan.refusal == Refusal::kNone && !plan.files.empty()) {
    const std::string folder = KZ_GetFolder(plat::NormalizeSeparators(ParameterFile(doc)));
    if (std::string why = plat::WhyNotWritable(folder.empty() ? "." : folder); !why.empty()) {
      plan.refusal = Refusal::kNoteFolderNotWritable;
      plan.folder = folder;
      plan.why = std::move(why);
    }
  }
  return plan;
}

int PlanCatalogueRun(CTremviaDoc& doc, const Plan& plan, CEventFileRun& run, std::string* path) {
  for (std::size_t k = 0; k < plan.files.size(); ++k) {
    const auto& [i, file] = plan.files[k];
    const RJ_Recording& before = plan.recordings[k];
    RJ_Recording after;
    if (!EFR_ShiftStart(before, plan.shift, &after) || !run.AddFile(file, file, before, after)) {
      *path = file;
      return i;
    }
  }
  CAEHypo& h = *doc.m_pHypo;
  for (const int i : plan.records) {
    AEHRecord was{}, now{};
    const int cur = h.m_nCurAE;
    const bool read = h.GetAEH(i, &was) != 0;
    h.m_nCurAE = cur;
    if (read && EFR_ShiftRecordStart(was, plan.shift, &now)) run.AddRecord(i, now);
  }
  return -1;
}

void TakeUpMovedStart(CAEWave& w, const std::vector<std::pair<int, std::string>>& files) {
  RJ_Recording now;
  const std::string key = plat::ToLower(plat::ResolvePath(w.m_strPath));
  for (const auto& [i, path] : files)
    if (plat::ToLower(plat::ResolvePath(path)) == key &&
        RJ_ReadRecording(plat::ResolvePath(path), &now)) {
      AEWHeader& hd = *w.m_pHeader;
      hd.nSec = w.m_Identity.sec = now.sec;
      hd.nUsec = w.m_Identity.usec = now.usec;
      std::int16_t* cal[6] = {&hd.nYear, &hd.nMonth, &hd.nDay, &hd.nHour, &hd.nMinute, &hd.nSecond};
      std::int16_t* id[6] = {&w.m_Identity.year,   &w.m_Identity.month,  &w.m_Identity.day,
                             &w.m_Identity.hour,   &w.m_Identity.minute, &w.m_Identity.second};
      for (int k = 0; k < 6; ++k) *cal[k] = *id[k] = static_cast<std::int16_t>(now.calendar[k]);
    }
}

}  // namespace timeshift

// The planning of the runs that number a set's event files one after another.
#include "aecore/document/TremviaDoc_numbering.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace numbered {

std::string FileKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(plat::ResolvePath(path), ec);
  return plat::ToLower(ec ? plat::ResolvePath(path) : p.string());
}

std::map<std::string, std::size_t> IndexByFile(const EventFiles& events) {
  std::map<std::string, std::size_t> index;
  for (std::size_t k = 0; k < events.size(); ++k) index.emplace(FileKey(events[k].second), k);
  return index;
}

std::string NumberedPath(const CAEWave& wave, int n) {
  return wave.NumberedFolder(n) + plat::Format("/%06d.WAV", n);
}

std::vector<int> MissingNumbers(const EventFiles& events) {
  std::vector<int> missing;
  for (std::size_t k = 1; k < events.size(); ++k)
    for (int m = events[k - 1].first + 1; m < events[k].first; ++m) missing.push_back(m);
  return missing;
}

Plan PlanNumbers(const EventFiles& events, int first,
                 const std::function<bool(const std::string&)>& isCopy,
                 const std::function<int(int)>& nextFree,
                 const std::function<std::string(int)>& pathOf) {
  const std::size_t count = events.size();
  const std::map<std::string, std::size_t> inputOf = IndexByFile(events);
  Plan plan;
  // One after another from the first number, past the numbers whose files the run leaves
  // as they are; a copy left out takes no number.
  plan.numberOf.assign(count, -1);
  int next = first;
  for (std::size_t k = 0; k < count; ++k) {
    if (isCopy(events[k].second)) continue;
    plan.numberOf[k] = nextFree(next);
    next = plan.numberOf[k] + 1;
  }
  // Where the file event k is written into is event j's (j != k), event j is copied first.
  std::vector<std::size_t> over(count, count);
  for (std::size_t k = 0; k < count; ++k) {
    if (plan.numberOf[k] < 0) continue;
    const std::string out = pathOf(plan.numberOf[k]);
    const auto hit = inputOf.find(FileKey(out));
    if (hit != inputOf.end()) {
      if (hit->second != k) over[k] = hit->second;
    } else if (plat::FileExists(plat::ResolvePath(out))) {
      plan.foreign.push_back(out);
    }
  }
  std::vector<std::vector<std::size_t>> chains;
  std::vector<char> placed(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<std::size_t> chain;
    for (std::size_t j = k; j < count && !placed[j]; j = over[j]) {
      placed[j] = 1;
      chain.push_back(j);
    }
    if (!chain.empty()) chains.emplace_back(chain.rbegin(), chain.rend());
  }
  // The chains whose far end lies lowest first: numbers past the catalogue's end are then
  // reached one after another, with no blank record between.
  std::stable_sort(chains.begin(), chains.end(),
                   [](const auto& a, const auto& b) { return a.front() < b.front(); });
  plan.order.reserve(count);
  for (const auto& chain : chains) plan.order.insert(plan.order.end(), chain.begin(), chain.end());
  return plan;
}

std::vector<std::pair<int, int>> RecordMoves(
    const EventFiles& events, const Plan& plan,
    const std::function<bool(const std::string&)>& isCopy,
    const std::function<bool(int, std::size_t)>& describes) {
  std::vector<std::pair<int, int>> moves;
  for (const std::size_t k : plan.order) {
    const int from = events[k].first, to = plan.numberOf[k];
    if (!isCopy(events[k].second) && describes(from, k)) moves.emplace_back(from, to);
  }
  return moves;
}

std::vector<FileStep> FileSteps(
    const EventFiles& events, const Plan& plan, const std::string& set,
    const std::function<bool(const std::string&)>& isCopy,
    const std::function<const RJ_Recording&(std::size_t)>& recordingOf,
    const std::function<std::string(int)>& pathOf) {
  std::vector<FileStep> steps;
  for (const std::size_t k : plan.order) {
    if (isCopy(events[k].second) || plan.numberOf[k] < 0) continue;
    FileStep s;
    s.input = k;
    s.number = plan.numberOf[k];
    s.target = pathOf(s.number);
    const RJ_Recording& before = recordingOf(k);
    s.after = before;
    s.after.event = s.number & 0xFFFF;
    s.after.set = set;
    s.holdsItAlready = FileKey(s.target) == FileKey(events[k].second) && before.read &&
                       before.event == s.after.event && before.set == set;
    steps.push_back(std::move(s));
  }
  return steps;
}

std::vector<RecordStep> RecordSteps(CAEHypo& hypo, const std::vector<std::pair<int, int>>& moves) {
  std::vector<RecordStep> steps;
  for (const auto& [from, to] : moves) {
    if (from == to) continue;
    RecordStep s;
    s.from = from;
    s.to = to;
    const int current = hypo.m_nCurAE;
    const bool read = hypo.GetAEH(from, &s.record) != 0;
    hypo.m_nCurAE = current;
    if (read) steps.push_back(s);
  }
  return steps;
}

std::vector<std::pair<int, int>> TwinsAfterMoves(CAEHypo& hypo,
                                                 const std::vector<std::pair<int, int>>& moved) {
  std::vector<std::pair<int, int>> twins;
  for (const auto& [from, to] : moved) {
    AEHRecord a{}, b{};
    const int current = hypo.m_nCurAE;
    if (hypo.GetAEH(from, &a) && hypo.GetAEH(to, &b) && !AEH_IsBlank(a) && !AEH_IsBlank(b) &&
        std::memcmp(&a, &b, 6) == 0 && a.nTimeSec == b.nTimeSec && a.nTimeUs == b.nTimeUs)
      twins.emplace_back(from, to);
    hypo.m_nCurAE = current;
  }
  std::sort(twins.begin(), twins.end());
  return twins;
}

// The file of the set `file` lies in that is named as event `number`.
std::string FileNamedAs(const std::pair<int, std::string>& file, int number) {
  const std::string path = plat::NormalizeSeparators(file.second);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  const std::size_t up = path.rfind('/', slash - 1);
  const std::string folder = path.substr(up == std::string::npos ? 0 : up + 1,
                                         slash - (up == std::string::npos ? 0 : up + 1));
  const std::size_t dot = folder.rfind('.');
  if (dot == std::string::npos || number < 0) return std::string();
  const std::string parent = up == std::string::npos ? std::string() : path.substr(0, up + 1);
  const std::size_t ext = path.rfind('.');
  return parent + plat::Format("%s.%02d/%06d%s", folder.substr(0, dot).c_str(), number / 1000,
                               number, ext > slash ? path.substr(ext).c_str() : ".WAV");
}

std::string OriginalOf(const std::pair<int, std::string>& file, int event) {
  return FileNamedAs(file, (file.first & ~0xFFFF) | event);
}

Gap GapOf(const EventFiles& events) {
  Gap gap;
  gap.missing = MissingNumbers(events);
  if (gap.missing.empty()) return gap;
  std::size_t k = 1;
  while (events[k].first == events[k - 1].first + 1) ++k;
  gap.firstMoved = k;
  return gap;
}

std::vector<int> RecordsOfOtherEvents(CTremviaDoc& doc, const CAEWave& wave,
                                      const EventFiles& events, int first,
                                      const std::string& set, const std::string& folder) {
  std::vector<int> unmatched;
  if (!doc.IsOwnNumberedSet(set, folder)) return unmatched;
  CAEHypo& hypo = *doc.m_pHypo;
  const int current = hypo.m_nCurAE;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const int n = first + static_cast<int>(k);
    if (FileKey(NumberedPath(wave, n)) == FileKey(events[k].second)) continue;
    AEHRecord r{};
    if (hypo.GetAEH(n, &r) && !AEH_IsBlank(r)) unmatched.push_back(n);
  }
  hypo.m_nCurAE = current;
  return unmatched;
}

BlanksBefore BlanksBeforeOf(CAEHypo& hypo, const std::set<int>& numbers) {
  BlanksBefore b;
  if (hypo.CreatedAtOpen()) return b;
  const int records = b.records = hypo.GetNumAE();
  for (const int n : numbers)
    if (n > records) {
      b.beyond = b.beyond < 0 ? n : b.beyond;
      for (int m = records; m < n; ++m)
        if (!numbers.contains(m)) {
          if (b.firstBlank < 0) b.firstBlank = m;
          b.lastBlank = m;
        }
    }
  return b;
}

bool DescribesRecording(CAEHypo& hypo, int m, const RJ_Recording& r) {
  if (!r.read) return false;
  AEHRecord rec{};
  const int current = hypo.m_nCurAE;
  const bool got = hypo.GetAEH(m, &rec) != 0;
  hypo.m_nCurAE = current;
  return got && !AEH_IsBlank(rec) && rec.nTimeUs == r.usec &&
         rec.nYear == (r.calendar[0] & 0xFF) && rec.nMonth == r.calendar[1] &&
         rec.nDay == r.calendar[2] && rec.nHour == r.calendar[3] &&
         rec.nMinute == r.calendar[4] && rec.nSecond == r.calendar[5];
}

NumberingRun::NumberingRun(EventFiles inputs)
    : inputs_(std::move(inputs)),
      index_(IndexByFile(inputs_)),
      writtenAs_(inputs_.size(), -1),
      reached_(inputs_.size(), 0),
      copy_(inputs_.size(), 0),
      shot_(inputs_.size(), 0),
      unchanged_(inputs_.size(), 0),
      skipped_(inputs_.size(), 0),
      recs_(inputs_.size()) {
  // Which recording each file holds, from its own header, before anything is written.
  for (std::size_t k = 0; k < inputs_.size(); ++k) RJ_ReadRecording(inputs_[k].second, &recs_[k]);
}

std::vector<std::pair<std::string, std::size_t>> NumberingRun::Copies(CAEHypo* catalogue) const {
  std::map<std::string, std::size_t> first;
  std::vector<std::pair<std::size_t, std::size_t>> twins;  // (kept, copy)
  std::vector<std::pair<std::string, std::size_t>> outside;  // (original, copy)
  for (std::size_t k = 0; k < inputs_.size(); ++k) {
    const RJ_Recording& r = recs_[k];
    if (!r.read) continue;
    // One recording is one set and start, whatever number a run (perhaps one cut short)
    // has written into its header; a header without a clock is told by its number too.
    const bool clocked = r.calendar[0] != 0 || r.usec != 0;
    const std::string id =
        clocked ? r.Key() : plat::Format("%s|%d|%d|%d", r.set.c_str(), r.event, r.sec, r.usec);
    if (clocked && (inputs_[k].first & 0xFFFF) != r.event) {
      const std::string original = OriginalOf(inputs_[k], r.event);
      RJ_Recording o;
      if (!original.empty() && !index_.contains(FileKey(original)) &&
          RJ_ReadRecording(original, &o) && o.Key() == r.Key()) {
        outside.emplace_back(original, k);
        continue;
      }
    }
    // A recording is compared with every record of the catalogue, not only with the files
    // listed: a record under a number the run does not read that describes it names its
    // file, which holds it already (a copy that an earlier run left behind under a later
    // number, its original since written under another).
    if (clocked && catalogue) {
      std::string original;
      for (const int m : catalogue->RecordsStartingAt(r.usec)) {
        if (m == inputs_[k].first || !DescribesRecording(*catalogue, m, r)) continue;
        // The record holds the recording whatever its file holds: written as another
        // event, this file would give the recording a second record. The file of the
        // record's number is named where it holds the recording too (a file the walk reads
        // is then compared with this one as a file, below); the record is named where that
        // file is gone or holds another recording.
        const std::string named = FileNamedAs(inputs_[k], m);
        RJ_Recording o;
        if (!named.empty() && plat::FileExists(named) && RJ_ReadRecording(named, &o) &&
            o.Key() == r.Key()) {
          if (index_.contains(FileKey(named))) continue;
          original = named;
          break;
        }
        original = plat::Format("record %d", m);
        break;
      }
      if (!original.empty()) {
        outside.emplace_back(original, k);
        continue;
      }
    }
    const auto [it, fresh] = first.emplace(id, k);
    if (fresh) continue;
    const std::size_t a = it->second;
    // The file named as the event its header says is the original.
    const bool laterNamed = (inputs_[k].first & 0xFFFF) == r.event &&
                            (inputs_[a].first & 0xFFFF) != recs_[a].event;
    twins.emplace_back(laterNamed ? k : a, laterNamed ? a : k);
    if (laterNamed) it->second = k;
  }
  std::vector<std::pair<std::string, std::size_t>> pairs;  // (kept file, copy)
  for (const auto& [kept, copy] : twins) pairs.emplace_back(inputs_[kept].second, copy);
  pairs.insert(pairs.end(), outside.begin(), outside.end());
  return pairs;
}

void NumberingRun::LeaveOut(const std::vector<std::pair<std::string, std::size_t>>& pairs) {
  for (const auto& p : pairs) copy_[p.second] = 1;
}

void NumberingRun::KeepCopies(const CAEWave& wave) {
  for (std::size_t k = 0; k < inputs_.size(); ++k)
    if (copy_[k]) Keep(wave, k);
}

void NumberingRun::Keep(const CAEWave& wave, std::size_t k) {
  if (FileKey(NumberedPath(wave, inputs_[k].first)) == FileKey(inputs_[k].second))
    kept_.insert(inputs_[k].first);
}

void NumberingRun::Skip(std::size_t k) {
  skipped_[k] = 1;
  reached_[k] = 1;  // named at the end as an event the run left out
}

bool NumberingRun::ReadAgain(std::size_t k) {
  recs_[k] = RJ_Recording{};
  return RJ_ReadRecording(inputs_[k].second, &recs_[k]);
}

bool NumberingRun::IsCopy(const std::string& path) const {
  const auto it = index_.find(FileKey(path));
  return it != index_.end() && copy_[it->second];
}

bool NumberingRun::LeftAsItIs(const std::string& path) const {
  const auto it = index_.find(FileKey(path));
  return it != index_.end() && (copy_[it->second] || skipped_[it->second]);
}

int NumberingRun::LeftOut(const std::string& path) const {
  const auto it = index_.find(FileKey(path));
  return it == index_.end() || !reached_[it->second] || writtenAs_[it->second] >= 0 ||
                 copy_[it->second] || shot_[it->second]
             ? -1
             : inputs_[it->second].first;
}

void NumberingRun::WrittenAsShot(const std::string& path) {
  const auto it = index_.find(FileKey(path));
  if (it != index_.end()) shot_[it->second] = 1;
}

int NumberingRun::NotTakenUp(const std::string& path) const {
  const auto it = index_.find(FileKey(path));
  return it == index_.end() || reached_[it->second] ? -1 : inputs_[it->second].first;
}

void NumberingRun::Took(const std::string& path, int n, bool changed) {
  const auto it = index_.find(FileKey(path));
  if (it == index_.end()) return;
  reached_[it->second] = 1;
  if (n >= 0) writtenAs_[it->second] = n;
  unchanged_[it->second] = n >= 0 && !changed;
}

NumberingRun::Left NumberingRun::LeftAtEnd(const CAEWave& wave, CAEHypo* catalogue,
                                           bool twinsAsked,
                                           const std::vector<std::pair<int, int>>* twins,
                                           bool stopped) const {
  Left a;
  std::vector<int> written;
  for (std::size_t k = 0; k < writtenAs_.size(); ++k)
    if (writtenAs_[k] >= 0) {
      written.push_back(writtenAs_[k]);
      if (!unchanged_[k]) a.changed.push_back(writtenAs_[k]);
    }
  if (written.empty()) {
    a.none = true;
    return a;
  }
  std::sort(written.begin(), written.end());
  std::sort(a.changed.begin(), a.changed.end());
  for (std::size_t k = 0; k < inputs_.size(); ++k) {
    const int m = inputs_[k].first;
    if (std::binary_search(written.begin(), written.end(), m)) continue;         // written over
    if (FileKey(NumberedPath(wave, m)) != FileKey(inputs_[k].second)) continue;  // elsewhere
    if (stopped && !reached_[k]) continue;  // in the run's own account
    a.files.push_back(k);
  }
  if (a.files.empty() && (!twins || twins->empty() || !twinsAsked)) {
    a.none = true;
    return a;
  }
  if (twins && twinsAsked)
    for (const auto& [m, as] : *twins) {
      a.doubled.push_back(m);
      a.doubledAs.push_back(as);
    }
  std::vector<int> numbers;
  for (const std::size_t k : a.files) {
    numbers.push_back(inputs_[k].first);
    if (writtenAs_[k] >= 0) {
      ++a.twice;
      // Counted twice only where the record of the number it was written as describes
      // its recording too: a run whose records stayed where they stood leaves that one
      // describing another event.
      if (!twins && catalogue && twinsAsked &&
          DescribesRecording(*catalogue, inputs_[k].first, recs_[k]) &&
          DescribesRecording(*catalogue, writtenAs_[k], recs_[k])) {
        a.doubled.push_back(inputs_[k].first);
        a.doubledAs.push_back(writtenAs_[k]);
      }
    } else if (copy_[k]) {
      ++a.copies;
    } else if (reached_[k]) {
      ++a.leftOut;
    } else {
      ++a.notReached;
    }
  }
  if (catalogue) {
    const int current = catalogue->m_nCurAE;
    for (const int m : numbers) {
      AEHRecord r{};
      if (catalogue->GetAEH(m, &r) && !AEH_IsBlank(r)) a.records.push_back(m);
    }
    catalogue->m_nCurAE = current;
  }
  return a;
}

bool RenumberingMovesRecords(CTremviaDoc& doc, const CAEWave& wave, const std::string& set,
                             const std::string& folder) {
  std::string readName, readFolder;
  wave.EventSet(&readName, &readFolder);
  return doc.m_pHypo && doc.m_pHypo->m_fpAEH && doc.IsOwnNumberedSet(readName, readFolder) &&
         doc.IsOwnNumberedSet(set, folder);
}

Renumbering PlanRenumbering(CAEHypo& hypo, NumberingRun& run, const CAEWave& wave, int first,
                            const std::string& set, bool movesRecords) {
  Renumbering r;
  // Event k is written as number plan.numberOf[k]: one after another from the first
  // number, past the numbers whose files the run leaves as they are; a copy left out or a
  // file skipped takes no number, and its record stays where it is.
  run.KeepCopies(wave);
  const EventFiles& events = run.Inputs();
  for (std::size_t k = 0; k < events.size(); ++k)
    if (run.Skipped(k)) run.Keep(wave, k);
  const auto isCopy = [&run](const std::string& path) { return run.LeftAsItIs(path); };
  const auto pathOf = [&wave](int n) { return NumberedPath(wave, n); };
  r.plan = PlanNumbers(
      events, first, isCopy, [&run](int n) { return run.NextFree(n); }, pathOf);
  // The records that move: each listed event's own (its old number's, when that record
  // was stored from the recording the file holds), in the order the files are written.
  if (movesRecords) {
    r.moves = RecordMoves(events, r.plan, isCopy, [&](int from, std::size_t k) {
      return run.DescribesItsRecording(hypo, from, k);
    });
    for (const auto& [from, n] : r.moves) r.movedTo.insert(n);
  }
  // Each file of the set becomes the event it is to hold (its header's set and number).
  r.steps = FileSteps(
      events, r.plan, set.substr(0, 8), isCopy,
      [&run](std::size_t k) -> const RJ_Recording& { return run.RecordingOf(k); }, pathOf);
  return r;
}

bool SkipUnreadable(NumberingRun& numbering,
                    const std::function<Unreadable(int event)>& unreadable) {
  const EventFiles& events = numbering.Inputs();
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (numbering.Skipped(k)) continue;  // answered already
    while (!numbering.RecordingOf(k).read) {
      const Unreadable a = unreadable(events[k].first);
      if (a == Unreadable::End) return false;
      if (a == Unreadable::Skip) {
        numbering.Skip(k);
        break;
      }
      numbering.ReadAgain(k);
    }
  }
  return true;
}

AddedToRun AddToRun(CEventFileRun& run, const Renumbering& planned, NumberingRun& numbering,
                    CAEHypo& hypo, const std::function<Unreadable(int event)>& unreadable) {
  AddedToRun added;
  const EventFiles& events = numbering.Inputs();
  for (const FileStep& step : planned.steps) {
    const std::size_t k = step.input;
    const int n = step.number;
    if (step.holdsItAlready) {
      numbering.Took(events[k].second, n, false);  // holds its number already: not written
      continue;
    }
    bool in = false;
    for (;;) {
      if ((in = run.AddFile(events[k].second, step.target, numbering.RecordingOf(k), step.after)))
        break;
      const Unreadable a = unreadable(events[k].first);
      if (a == Unreadable::End) {
        AddedToRun ended;  // nothing is to be written
        ended.ended = true;
        return ended;
      }
      if (a == Unreadable::Skip) {
        // Left as it is under its own number: the plan, which gave that number to another
        // event and moved its record, no longer holds.
        numbering.Skip(k);
        added.planAgain = true;
        break;
      }
    }
    if (in) added.writes.emplace_back(k, n);
  }
  if (added.planAgain) {
    AddedToRun again;  // nothing is to be written from this run
    again.planAgain = true;
    return again;
  }
  for (const RecordStep& r : RecordSteps(hypo, planned.moves)) {
    run.AddRecord(r.to, r.record);
    added.movedRecords.emplace_back(r.from, r.to);
  }
  return added;
}

}  // namespace numbered

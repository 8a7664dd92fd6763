// The planning of the time-mark correction, without a view.
#include "aecore/document/TremviaDoc_timemark.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_content.h"
#include "aecore/document/TremviaDoc_numbering.h"
#include "aecore/waveform/AEWHeader.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace timemark {
namespace {

// Loads the file of event `number`, asking whether to skip it as long as it fails: false
// when it is skipped (`*cancelled` when the walk is to end).
bool LoadOrSkip(CAEWave& wave, const std::string& path, int number, Questions& questions,
                bool* cancelled) {
  while (!wave.Load(path)) {
    const Questions::Unloadable a = questions.CannotLoad(number);
    if (a == Questions::Unloadable::Cancel) {
      *cancelled = true;
      return false;
    }
    if (a == Questions::Unloadable::Skip) return false;
  }
  return true;
}

// One step on through the segments of a long recording: false at the recording's end,
// which ends the walk unasked. A segment within it that fails asks whether to skip it: a
// skip widens the step, a retry tries it again, a cancel (false, *cancelled) cancels the
// command, as at a listed file.
bool StepOrSkip(CAEWave& wave, Questions& questions, bool* cancelled) {
  const auto* recording = dynamic_cast<const CAEWaveLong*>(&wave);
  const int segments = recording ? recording->m_nEvents : INT32_MAX;
  for (int k = 1;;) {
    if (wave.m_nEvent >= segments - k) return false;
    if (wave.Step(k)) return true;
    const Questions::Unloadable a = questions.CannotLoad(wave.m_nEvent + k);
    if (a == Questions::Unloadable::Cancel) {
      *cancelled = true;
      return false;
    }
    if (a == Questions::Unloadable::Skip) ++k;
  }
}

// Loads the listed event after *at into the waveform, skipping those the user lets go.
// False at the end of the list or on a cancel (*cancelled: the user cancelled the command
// at a listed file). A file skipped is left as it is, and its number with it: no later
// event is written over it. Events that are no files of their own (the segments of a long
// recording) are not listed: they are stepped through, and a run's output is never one;
// the recording's last segment ends the walk.
bool LoadNextListed(CAEWave& wave, numbered::NumberingRun& numbering, std::size_t* at,
                    Questions& questions, bool* cancelled) {
  if (wave.EventFile(wave.m_nEvent).empty()) return StepOrSkip(wave, questions, cancelled);
  const numbered::EventFiles& events = numbering.Inputs();
  for (std::size_t k = *at + 1; k < events.size(); ++k) {
    if (LoadOrSkip(wave, events[k].second, events[k].first, questions, cancelled)) {
      *at = k;
      return true;
    }
    if (*cancelled) return false;
    numbering.Skip(k);
    numbering.Keep(wave, k);
  }
  return false;
}

// The two readings of a file's header name one recording under one number and start.
bool SameRecordingRead(const RJ_Recording& a, const RJ_Recording& b) {
  return a.read == b.read && a.Key() == b.Key() && a.event == b.event && a.sec == b.sec;
}

}  // namespace

std::time_t HeaderTime(const AEWHeader& h) {
  std::tm tm{};
  tm.tm_year = h.nYear - 1900;
  tm.tm_mon = h.nMonth - 1;
  tm.tm_mday = h.nDay;
  tm.tm_hour = h.nHour;
  tm.tm_min = h.nMinute;
  tm.tm_sec = h.nSecond;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string RecordDate(const AEHRecord& r, int headerYear) {
  int year = headerYear - ((headerYear - r.nYear) & 0xFF);
  if (headerYear - year > 128) year += 256;
  return plat::Format("%04d/%02d/%02d %02d:%02d:%02d", year, r.nMonth, r.nDay, r.nHour, r.nMinute,
                      r.nSecond);
}

bool HasRecordingDate(const AEHRecord& r) {
  if (r.nMonth < 1 || r.nMonth > 12 || r.nDay < 1 || r.nDay > 31 || r.nHour > 23 ||
      r.nMinute > 59 || r.nSecond > 60)
    return false;
  return !(r.nYear == 0 && r.nMonth == 1 && r.nDay == 1 && r.nHour == 0 && r.nMinute == 0 &&
           r.nSecond == 0);
}

bool SameRecording(const AEHRecord& a, const AEHRecord& b) {
  return std::memcmp(&a, &b, 6) == 0 && a.nTimeSec == b.nTimeSec && a.nTimeUs == b.nTimeUs;
}

bool RecordOfRecording(const AEHRecord& r, const AEWIdentity& id) {
  return id.known && HasRecordingDate(r) && r.nTimeUs == id.usec && r.nMonth == id.month &&
         r.nDay == id.day && r.nHour == id.hour && r.nMinute == id.minute &&
         r.nSecond == id.second && (r.nYear == (id.year & 0xFF) || r.nYear == id.year % 100);
}

void DropOtherEventsMarks(AEHRecord* r) {
  constexpr std::uint8_t kMarks = AEH_FLAG_EM | AEH_FLAG_TEMPLATE | AEH_FLAG_DETECTED;
  r->nPeakLevel = 0;
  r->fCC = r->fSN1 = r->fSN2 = 0.0f;
  std::memset(r->reserved65, 0, sizeof r->reserved65);
  std::memset(r->reserved68, 0, sizeof r->reserved68);
  r->nFlags &= static_cast<std::uint8_t>(~kMarks);
}

long long Clock::Next(long long own, std::time_t t) {
  long long s = own + offset_;
  if (s < previous_) {  // the recorder's time mark was reset
    s = previous_ + static_cast<long long>(t - previousTime_);
    offset_ = s - own;
    reset_ = true;
  }
  previous_ = s;
  previousTime_ = t;
  return s;
}

long long Clock::Next(const AEWHeader& h) { return Next(h.nSec, HeaderTime(h)); }

RJ_Recording Corrected(const RJ_Recording& before, const std::string& set, long long sec) {
  RJ_Recording after = before;
  after.set = set;
  after.sec = static_cast<std::int32_t>(sec);
  return after;
}

std::string ShotPath(const std::string& folder, const std::string& name, int v) {
  return plat::ResolvePath(plat::Format("%s/%s.VEL/%06d.WAV", folder.c_str(), name.c_str(), v));
}

bool HoldsItAlready(const std::string& out, const std::string& from, const RJ_Recording& before,
                    const RJ_Recording& after) {
  return numbered::FileKey(out) == numbered::FileKey(from) && before.event == after.event &&
         before.set == after.set && before.sec == after.sec;
}

bool SegmentWrittenAlready(const std::string& out, const RJ_Recording& after) {
  RJ_Recording there;
  return RJ_ReadRecording(plat::ResolvePath(out), &there) && there.set == after.set &&
         there.event == after.event && there.sec == after.sec && there.usec == after.usec &&
         std::equal(std::begin(there.calendar), std::end(there.calendar),
                    std::begin(after.calendar));
}

Target TargetOf(const std::string& out, std::size_t at, const std::string& path,
                const std::map<std::string, std::size_t>& inputOf) {
  Target t;
  const std::string key = numbered::FileKey(out);
  const auto hit = inputOf.find(key);
  t.listed = hit != inputOf.end();
  if (t.listed) {
    t.listedAt = hit->second;
    t.notTakenUp = hit->second > at;
  }
  t.elsewhere = key != numbered::FileKey(path);
  t.foreign = !t.listed && plat::FileExists(plat::ResolvePath(out));
  return t;
}

bool Slot::Over(const AEWIdentity& id) const {
  return existsAtN && !AEH_IsBlank(atN) && HasRecordingDate(atN) && !nMovedAway &&
         !(hasOwn && SameRecording(atN, ownRecord)) && !RecordOfRecording(atN, id);
}

bool RecordPlan::At(int m, AEHRecord* r) const {
  if (const auto it = planned_.find(m); it != planned_.end()) {
    *r = it->second;
    return true;
  }
  const int current = hypo_.m_nCurAE;
  const bool got = hypo_.GetAEH(m, r) != 0;
  hypo_.m_nCurAE = current;
  return got;
}

bool RecordPlan::Before(int m, AEHRecord* r) const {
  const int current = hypo_.m_nCurAE;
  const bool got = m >= 0 && hypo_.GetAEH(m, r) != 0;
  hypo_.m_nCurAE = current;
  return got;
}

Slot RecordPlan::SlotFor(int from, bool holdsFrom, const AEWIdentity& id, int n, long long sec,
                         std::int32_t usec) const {
  Slot s;
  s.from = from;
  s.n = n;
  // The record that describes the event (its own number's, as it stood before the run)
  // moves with it to number n, re-timed there on the catalogue's own time axis (the AE
  // time correction may have moved that axis from the files' clock); else the event is
  // stored into record n as the run leaves it. A locked record is neither processed nor
  // written.
  s.hasOwn = holdsFrom && Before(from, &s.ownRecord) && !AEH_IsBlank(s.ownRecord) &&
             RecordOfRecording(s.ownRecord, id);
  s.existsAtN = At(n, &s.atN);
  // The record before the run at n, moved away to another number by the plan, is no
  // longer described only here.
  s.nMovedAway = movedAway_.contains(n) && !planned_.contains(n);
  // A locked record at n is not replaced; the event's own, locked, moves there whole.
  s.nLocked = s.existsAtN && !s.nMovedAway && (s.atN.nFlags & AEH_FLAG_LOCKED) != 0;
  s.ownLocked = s.hasOwn && (s.ownRecord.nFlags & AEH_FLAG_LOCKED) != 0;
  s.locked = s.nLocked || s.ownLocked;
  if (s.hasOwn) {
    s.base = s.ownRecord;
    if (!s.locked) {
      s.base.nTimeSec = static_cast<std::int32_t>(
          id.timed ? static_cast<long long>(s.ownRecord.nTimeSec) + sec - id.sec : sec);
      s.base.nTimeUs = usec;
    }
  } else if (s.existsAtN && !AEH_IsBlank(s.atN)) {
    s.base = s.atN;
    if (from != n) DropOtherEventsMarks(&s.base);
  } else {
    for (int k = 0; k < AEH_MAX_SENSORS; ++k) s.base.nSensor[k] = static_cast<std::int8_t>(k);
  }
  s.base.nIndex = n;
  s.moves = s.hasOwn && from != n;
  s.writes = s.locked ? s.moves && !s.nLocked : true;
  // What the catalogue holds for this very event: its own record, or what its own number
  // held before the run (a record of another recording there is asked about apart).
  s.stored = !s.locked && (s.hasOwn || (from == n && s.existsAtN && !AEH_IsBlank(s.atN) &&
                                        !planned_.contains(n) && !movedAway_.contains(n) &&
                                        !s.Over(id)));
  return s;
}

void RecordPlan::Place(const Slot& slot, const AEHRecord& merged) {
  AEHRecord& planned = planned_[slot.n];
  if (slot.locked) {
    planned = slot.ownRecord;  // moves whole, with its lock
  } else {
    AEHRecord rec = merged;
    if (slot.hasOwn) {  // a record of this very recording keeps its place on the time axis
      rec.nTimeSec = slot.base.nTimeSec;
      rec.nTimeUs = slot.base.nTimeUs;
    }
    planned = rec;
  }
  planned.nIndex = slot.n;
  if (slot.stored) {
    AEHRecord kept = slot.base;
    kept.nIndex = slot.n;
    stored_[slot.n] = kept;
  } else {
    stored_.erase(slot.n);
  }
  if (slot.moves) movedAway_.insert(slot.from);
}

void RecordPlan::PlaceResult(const CTremviaDoc& doc, const Slot& slot, const AEHRecord& result) {
  Place(slot, slot.locked ? AEHRecord{} : doc.MergedRecord(slot.base, result, AEH_PARTS_PROCESS));
}

std::set<int> RecordPlan::Numbers() const {
  std::set<int> numbers;
  for (const auto& [m, r] : planned_) numbers.insert(m);
  return numbers;
}

namespace {

// The two records hold the same bytes in a catalogue of `sensors` arrival slots.
bool SameRecord(const AEHRecord& x, const AEHRecord& y, int sensors) {
  sensors = std::clamp(sensors, 1, AEH_MAX_SENSORS);
  std::vector<std::uint8_t> a(AEH_HEADER_SIZE + 18 * static_cast<std::size_t>(sensors)),
      b(a.size());
  AEHRecord c = x, d = y;
  c.nIndex = d.nIndex = 0;
  AEH_EncodeRecord(c, sensors, a.data());
  AEH_EncodeRecord(d, sensors, b.data());
  return a == b;
}

}  // namespace

std::vector<Replacement> RecordPlan::Replacing() const {
  std::vector<Replacement> out;
  // The bits processing itself sets with what it makes; any other is a mark set on the
  // record. A located record's byte, though, was written whole by whoever set it (a flag
  // reset gives a located record the template class alone).
  constexpr std::uint8_t kMade = AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM;
  for (const auto& [m, kept] : stored_) {
    const auto planned = planned_.find(m);
    if (planned == planned_.end()) continue;
    const AEHRecord& now = planned->second;
    unsigned what = 0;
    if (kept.nArrivals < 0 && now.nArrivals != kept.nArrivals) what |= kReplacesNoiseMark;
    // The results the researcher stored by hand, as the document's gate judges them for
    // every command that processes events over stored results.
    const unsigned hand = CTremviaDoc::HandWorkReplaced(kept, now, hypo_.m_nSensors);
    // Each part stored by hand that the processing would replace is named on its own.
    if (hand & AEH_PART_LOCATION) what |= kReplacesLocation;
    if (hand & AEH_PART_PICKS) what |= kReplacesPicks;
    if (hand & AEH_PART_SOURCE) what |= kReplacesSource;
    if (hand & AEH_PART_MECHANISM) what |= kReplacesMechanism;
    const unsigned changed = kept.nFlags ^ now.nFlags;
    if ((changed & ~kMade) != 0 || (kept.nArrivals > 0 && (changed & ~AEH_FLAG_MECHANISM) != 0))
      what |= kReplacesFlags;
    if (what) out.push_back({m, what});
  }
  return out;
}

std::vector<int> RecordPlan::Changing() const {
  std::vector<int> changing;
  for (const auto& [m, r] : planned_) {
    AEHRecord before{};
    if (!Before(m, &before) || !SameRecord(before, r, hypo_.m_nSensors)) changing.push_back(m);
  }
  return changing;
}

void RecordPlan::Keep(const std::vector<int>& numbers) {
  for (const int m : numbers)
    if (const auto kept = stored_.find(m); kept != stored_.end()) planned_[m] = kept->second;
}

std::map<int, AEHRecord> RecordPlan::StoredResults() const {
  std::map<int, AEHRecord> held;
  for (const auto& [m, kept] : stored_)
    if (planned_.contains(m)) held.emplace(m, kept);
  return held;
}

void RecordPlan::Admit(int m, const AEHRecord& r) {
  AEHRecord& planned = planned_[m];
  planned = r;
  planned.nIndex = m;
}

Admission AdmitRecords(CTremviaDoc& doc, RecordPlan& records,
                       const std::vector<Replacement>& replacing, int answer) {
  const bool yes = answer == IDYES;
  Admission a;
  if (!yes) {
    for (const Replacement& r : replacing)
      if (!(r.what & kReplacesNoiseMark)) a.keptAsAnswered.push_back(r.n);
    records.Keep(a.keptAsAnswered);
  }
  // The run's answer, held for every record it covers: the gate asks nothing again.
  CTremviaDoc::SaveBatchMemory memory;
  memory.noise = memory.worse = yes ? IDYES : IDNO;
  doc.ResumeSaveBatch(memory);
  std::vector<int> named;
  for (const Replacement& r : replacing) named.push_back(r.n);
  doc.AnswerHandResults(answer, std::move(named));
  const std::map<int, AEHRecord> held = records.StoredResults();
  doc.HoldRunPlan(held);
  // Blank records before the run's records were asked about before the run (its one
  // question about them): every record it plans will be there.
  const std::set<int> numbers = records.Numbers();
  const int end = numbers.empty() ? 0 : *numbers.rbegin() + 1;
  for (const auto& [m, stored] : held) {
    // Kept as answered: the stored record moves and is re-timed with its event, and nothing
    // else of it changes; the gate, which would judge it as a new result (its located flag
    // and arrival count derived again), has no say over it.
    if (std::find(a.keptAsAnswered.begin(), a.keptAsAnswered.end(), m) != a.keptAsAnswered.end())
      continue;
    const AEHRecord result = records.Planned().at(m);
    AEHRecord admitted{};
    if (doc.AdmitPlannedRecord(m, result, AEH_PARTS_PROCESS, end, &admitted)) {
      records.Admit(m, admitted);
      continue;
    }
    records.Keep({m});
    // A noise mark kept by the run's No; whatever else the gate refused (Yes given, a
    // catalogue replaced meanwhile) is said as its rules' doing.
    (stored.nArrivals < 0 && !yes ? a.keptAsNoise : a.keptByGate).push_back(m);
  }
  doc.HoldRunPlan({});
  doc.EndSaveBatch();
  return a;
}

std::vector<int> RecordsChanged(const EFR_Journal& plan) {
  std::vector<int> changed;
  for (const EFR_Record& r : plan.records)
    if (!r.existed || !SameRecord(r.before, r.after, plan.sensors)) changed.push_back(r.number);
  std::sort(changed.begin(), changed.end());
  return changed;
}

bool ChangesAnything(const EFR_Journal& plan) {
  return !plan.files.empty() || !RecordsChanged(plan).empty();
}

FileKind KindOf(const CAEWave& wave, int checkWave) {
  if (wave.IsPulseShot(wave.GetNumChannels() - 2, 512)) return FileKind::PulseShot;
  if (wave.IsVelocityShot()) return FileKind::VelocityFile;
  if (checkWave && !wave.CheckWaveform(checkWave)) return FileKind::FailsCheck;
  if (wave.m_bShort) return FileKind::Short;
  return FileKind::Event;
}

FileRead ReadForCorrection(const std::string& path, const std::string& set, long long sec) {
  FileRead f;
  f.read = RJ_ReadRecording(plat::ResolvePath(path), &f.before);
  f.after = Corrected(f.before, set, sec);
  return f;
}

FileRead SegmentForCorrection(const CAEWave& wave, std::int32_t ownSec, const std::string& set,
                              long long sec) {
  const AEWHeader& h = *wave.m_pHeader;
  FileRead f;
  f.read = true;
  RJ_Recording& r = f.before;
  r.read = true;
  r.set = std::string(h.szName, strnlen(h.szName, sizeof h.szName));
  r.event = wave.m_nEvent & 0xFFFF;
  r.sec = ownSec;
  r.usec = h.nUsec;
  const int calendar[6] = {h.nYear, h.nMonth, h.nDay, h.nHour, h.nMinute, h.nSecond};
  std::copy(std::begin(calendar), std::end(calendar), r.calendar);
  f.after = Corrected(r, set, sec);
  return f;
}

std::string WriteSegment(const std::string& source, int segment, const RJ_Recording& before,
                         const RJ_Recording& after, int n, const std::string& into) {
  std::string why;
  const std::unique_ptr<CAEWave> w = EFR_ReadSegment(source, segment, &why);
  if (!w) return why;
  AEWHeader& h = *w->m_pHeader;
  if (h.nSec != before.sec || h.nUsec != before.usec)
    return plat::Format("segment %d of %s no longer starts at %s s.", segment,
                        source.c_str(), AEW_SecondsText(before.sec, before.usec).c_str());
  w->m_bRunSaysWriteFailure = true;
  h.nSec = after.sec;
  return content::WriteNumbered(*w, after.set, n, into);
}

TakenUp TakeUp(const RecordPlan& records, CAEWave& wave, CAEHypo& hypo, int n, long long sec,
               int checkWave, int mc) {
  TakenUp t;
  // The record the event is processed into (its own moved with it and re-timed, the
  // record at n, or a fresh one). A locked record is neither processed nor written; the
  // event file is still written as n.
  const int from = wave.m_nEvent;
  t.slot = records.SlotFor(from, from >= 0 && wave.HoldsEvent(from), wave.m_Identity, n, sec,
                           wave.m_pHeader->nUsec);
  hypo.m_Rec = t.slot.base;
  if (!t.slot.locked) wave.ProcessEvent(&hypo, 0, -1, 0);
  t.takes = t.slot.locked || !checkWave || hypo.m_Rec.nArrivals >= mc;
  return t;
}

Destination DestinationOf(const numbered::NumberingRun& numbering, const CAEWave& wave, int n,
                          std::size_t at, const std::map<std::string, std::size_t>& inputOf) {
  Destination d;
  d.out = numbered::NumberedPath(wave, n);
  d.target = TargetOf(d.out, at, wave.m_strPath, inputOf);
  if (!d.target.notTakenUp && d.target.elsewhere) d.leftOut = numbering.LeftOut(d.out);
  return d;
}

Account Walk(CTremviaDoc& doc, numbered::NumberingRun& numbering, CEventFileRun& run,
             RecordPlan& records, const Settings& settings, Questions& questions) {
  CAEWave& wave = *doc.m_pWave;
  CAEHypo& hypo = *doc.m_pHypo;
  Account account;
  // The answer about files of another set holds for the whole run.
  doc.BeginSaveBatch();
  const numbered::EventFiles& events = numbering.Inputs();
  const std::map<std::string, std::size_t> inputOf = numbered::IndexByFile(events);
  std::set<int> listedNumbers;
  for (const auto& [number, path] : events) listedNumbers.insert(number);
  std::size_t at = 0;  // the listed event in hand
  wave.SetFileSet(settings.identifier, settings.folder, wave.m_nEvent, settings.startVEL);
  const std::string setName = settings.identifier.substr(0, 8);
  int n = settings.startAE;
  // The files the run leaves as they are keep their names: no event is written under
  // their numbers (NextFree).
  numbering.KeepCopies(wave);
  // VEL number 0 would be taken as no VEL number and written as AE event 0.
  int v = std::max(settings.startVEL, 1);
  Clock clock;
  bool replaceForeign = false;
  bool replaceLeftOut = false;
  // The run's answers about records of other recordings, unasked while empty.
  std::optional<bool> moveAnswer;
  // The event the user's No left out that was to move to another number or file (its file,
  // the number), if any.
  std::optional<std::pair<std::string, int>> leftOutMoving;
  bool cancelled = false;  // at a listed file that could not be loaded
  // The recording the listing read from the file in hand, on which the run's plan rests
  // (its copies, its gaps, which file holds which event): a file another program put in
  // its place since is taken up under it, and the run's check refuses it before the first
  // write. `now`: what the file holds now, for a file the listing did not read.
  const auto listed = [&](const RJ_Recording& now) -> const RJ_Recording& {
    const auto hit = inputOf.find(numbered::FileKey(wave.m_strPath));
    if (hit == inputOf.end() || !numbering.RecordingOf(hit->second).read) return now;
    return numbering.RecordingOf(hit->second);
  };
  for (;;) {
    AEWHeader& h = *wave.m_pHeader;
    // A segment of a long recording has no file of its own: it is read from the recording
    // as the plan read it, by its number and start.
    const bool segment = wave.EventFile(wave.m_nEvent).empty();
    const int segmentNo = segment ? wave.m_nEvent : -1;
    const std::int32_t ownSec = h.nSec;
    const auto refuse = [&](Account::Refusal why) {
      account.refusal = why;
      account.refusedFile = wave.m_strPath;
      account.refusedSegment = segmentNo;
    };
    const long long s = clock.Next(h);
    if (!Clock::Fits(s)) {
      refuse(Account::Refusal::StartLeavesSeconds);
      account.refusedStart = s;
      break;
    }
    h.nSec = static_cast<std::int32_t>(s);
    if (numbering.IsCopy(wave.m_strPath)) {
      // A copy left out as asked: unwritten, and its number is not given to a later event.
      if (LoadNextListed(wave, numbering, &at, questions, &cancelled)) continue;
      if (cancelled) account.refusal = Account::Refusal::Cancelled;
      break;
    }
    numbering.Took(wave.m_strPath, -1);
    FileRead file = segment ? SegmentForCorrection(wave, ownSec, setName, s)
                            : ReadForCorrection(wave.m_strPath, setName, s);
    const bool read = file.read;
    const RJ_Recording& before = file.before;
    RJ_Recording& after = file.after;
    // The run changes a file's header only where the recording is named (set, number and
    // start).
    const bool channelsAgree = ChannelsAgree(hypo.m_nSensors, h.nChannels);
    if (read && !channelsAgree && !wave.IsVelocityShot()) {
      refuse(Account::Refusal::ChannelsDiffer);
      account.refusedChannels = static_cast<int>(h.nChannels);
      break;
    }
    // The file `out` planned to hold what the file (or segment) in hand holds, as `after`
    // names it: false when it cannot be read again.
    // `number`: the event number the new file's header is to hold in full.
    const auto plan = [&](const std::string& out, const RJ_Recording& after, int number) {
      if (!segment) return run.AddFile(wave.m_strPath, out, listed(before), after);
      const std::string source = wave.m_strPath;
      const RJ_Recording was = before;
      return run.AddSegment(source, segmentNo, was, out, number,
                            [source, segmentNo, was, after, number](const std::string&,
                                                                   const std::string& into) {
                              return WriteSegment(source, segmentNo, was, after, number, into);
                            });
    };
    const FileKind kind = KindOf(wave, settings.checkWave);
    if (kind == FileKind::PulseShot) {
      // A shot written over the file of an earlier one would leave that shot in no file:
      // replaced only when the user says so.
      const std::string shot = ShotPath(wave.m_strFolder, wave.m_strName, v);
      const bool exists = plat::FileExists(shot);
      if (exists && !questions.ReplaceShot(wave, shot)) {
        account.shotsKept.push_back(shot);
      } else if (read && channelsAgree && plan(shot, after, after.event)) {
        account.shotsWritten.push_back(shot);
        numbering.WrittenAsShot(wave.m_strPath);
        if (exists) account.shotsReplaced.push_back(shot);
      }
      questions.ShowEventInHand();
      ++v;
      questions.Beep();
    } else if (kind == FileKind::VelocityFile) {
      // A file of the velocity measurement is a shot whatever its samples look like: written
      // as an AE event it would replace that event's recording.
      ++account.velocityFiles;
      questions.ShowEventInHand();
    } else if (kind == FileKind::FailsCheck) {
      questions.ShowEventInHand();
    } else if (kind == FileKind::Short) {
      // Left as it is, and its number with it: no later event takes it.
      account.shortLeft.push_back(wave.m_strPath);
      numbering.Keep(wave, at);
      questions.ShowEventInHand();
    } else {
      if (clock.TakeReset()) {
        questions.ShowEventInHand();
        questions.Beep();
      }
      n = numbering.NextFree(n);
      // The record the event is processed into (its own moved with it and re-timed, the
      // record at n, or a fresh one). A locked record is neither processed nor written; the
      // event file is still written as n.
      const int from = wave.m_nEvent;
      const AEWIdentity& id = wave.m_Identity;
      const TakenUp taken = TakeUp(records, wave, hypo, n, s, settings.checkWave, settings.mc);
      const Slot& slot = taken.slot;
      if (taken.takes && leftOutMoving) {
        // An event after one left out that was to move: it would take that event's number.
        account.refusal = Account::Refusal::KeptAsAnswered;
        account.refusedFile = leftOutMoving->first;
        account.refusedShift = true;
        account.refusedEvent = wave.m_nEvent;
        break;
      }
      // The gate admits the event while its file is in hand, under the number it is written
      // as: a file of another set (by its folder or its header) is asked about before it is
      // written into this set; refused, it stays as it is.
      if (taken.takes && !doc.AdmitsWalkedFile(n)) {
        // Like a copy left out: its file keeps its name, and no later event takes it.
        account.otherSetLeft.push_back(wave.m_strPath);
        if (read) account.leftOutAsRead.emplace_back(wave.m_strPath, listed(before));
        numbering.Keep(wave, at);
        questions.ShowEventInHand();
      } else if (taken.takes) {
        // An event file not yet worked on is never written over.
        const Destination dest = DestinationOf(numbering, wave, n, at, inputOf);
        const std::string& out = dest.out;
        const Target& target = dest.target;
        if (target.notTakenUp) {
          questions.StopsOverEventNotTakenUp(wave.m_nEvent, n, events[target.listedAt].first);
          break;
        }
        // Nor is the file of an event the run left out (its waveform check, Mc) written over
        // by a later event unasked: its recording would then be in no file. One Yes holds
        // for the run; No ends it here.
        if (const int lost = dest.leftOut; lost >= 0) {
          if (!replaceLeftOut) {
            if (!questions.WriteOverLeftOut(wave, n, out, lost)) break;
            replaceLeftOut = true;
          }
          account.writtenOverLeftOut.push_back(lost);
        }
        after.event = n & 0xFFFF;
        // A segment has no file of its own: the file it is written as holds it already when
        // that file names the same recording as `after` does (a run over its own output).
        const bool same = segment ? read && SegmentWrittenAlready(out, after)
                                  : HoldsItAlready(out, wave.m_strPath, before, after);
        // Nor is a file that is no event of the run (another set's recordings, events
        // past the run's end) replaced unasked; one Yes holds for the run.
        if (target.foreign && !same && !replaceForeign) {
          if (!questions.ReplaceForeign(wave, n, out)) break;
          replaceForeign = true;
        }
        // The record: one of another recording at n is replaced by the event's own record
        // moved there only when the user lets it, once for the run. An event's own record
        // stays with its event or nothing moves.
        bool agreed = true;
        if (slot.writes && slot.hasOwn && slot.Over(id)) {
          // The run's answer holds for the records of numbers whose files are missing (the
          // gap it closes) or written over as asked. A record at a number whose file the run
          // takes up describes a recording no file of the set holds: named on its own.
          const bool ofMissingFile = dest.leftOut >= 0 || !listedNumbers.contains(n);
          bool yes = false;
          if (moveAnswer && ofMissingFile) {
            yes = *moveAnswer;
          } else {
            yes = questions.MoveRecordOver(from, n, slot.atN);
            if (ofMissingFile) moveAnswer = yes;
          }
          if (!yes) {
            account.refusal = Account::Refusal::RecordMoveDeclined;
            break;
          }
        }
        // Every record the run writes passes the gate's rules on the recording, against
        // the record at n as the run plans it (the event's own, moved with it, or what
        // stands there) and every record of the catalogue as the run leaves it: another
        // recording's record, or a second record of one recording, only as the user lets
        // it. A No leaves the event out of the run whole: its record as it stands and its
        // file as it is (no later event takes it), so that file and record never name two
        // recordings.
        if (slot.writes) {
          const AEHRecord* stored = slot.hasOwn                           ? &slot.ownRecord
                                    : slot.existsAtN && !slot.nMovedAway ? &slot.atN
                                                                          : nullptr;
          int holder = -1;
          std::string why;
          agreed = doc.AdmitsWalkedRecord(n, stored, records, &holder, &why);
          if (!agreed) account.recordsKept.emplace_back(n, holder);
        }
        if (!agreed) {
          // A segment left out would leave its recording written in part: the recording is
          // written whole or not at all, and the run is one recording's.
          if (segment) {
            refuse(Account::Refusal::KeptAsAnswered);
            break;
          }
          // The answer was given on the recording the file holds now: one another program
          // put there since the set was read is none the run planned for.
          if (!read || !SameRecordingRead(listed(before), before)) {
            refuse(Account::Refusal::ReplacedSince);
            break;
          }
          const std::string& kept = wave.m_strPath;
          account.recordsKeptFiles.push_back(kept.substr(kept.find_last_of("/\\") + 1));
          account.leftOutAsRead.emplace_back(kept, listed(before));
          numbering.Keep(wave, at);
          // Left out where it stands, its file under its own number, nothing moves; an event
          // that was to move leaves its number to the next event, which would then take a
          // number the run did not plan for it: the run is then written whole or not at all.
          if (target.elsewhere) leftOutMoving = {wave.m_strPath, n};
          questions.ShowEventInHand();
        } else if (!read || (!same && !plan(out, after, n))) {
          refuse(Account::Refusal::NotReadAgain);
          break;
        } else {
          if (slot.locked) ++account.lockedRecords;
          // A locked record moves whole; else the result is merged into the base.
          if (slot.writes) records.PlaceResult(doc, slot, hypo.m_Rec);
          numbering.Took(wave.m_strPath, n, !same);
          account.took.emplace_back(wave.m_strPath, n);
          ++n;
          questions.Took(wave.m_nEvent, n);
          questions.ShowEventInHand();
        }
      }
    }
    if (LoadNextListed(wave, numbering, &at, questions, &cancelled)) continue;
    if (cancelled) account.refusal = Account::Refusal::Cancelled;
    break;
  }
  account.secondRecords = doc.TakeTwoRecordPairs();
  doc.EndSaveBatch();
  return account;
}

std::string LeftOutReplacedSince(const Account& account) {
  for (const auto& [path, read] : account.leftOutAsRead) {
    RJ_Recording now;
    if (!RJ_ReadRecording(plat::ResolvePath(path), &now) || !SameRecordingRead(read, now))
      return path;
  }
  return std::string();
}

namespace {

bool SameIdentity(const AEWIdentity& a, const AEWIdentity& b) {
  return a.known == b.known && a.set == b.set && a.event == b.event && a.sec == b.sec &&
         a.usec == b.usec && a.year == b.year && a.month == b.month && a.day == b.day &&
         a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

}  // namespace

StartOfWalk::StartOfWalk(CTremviaDoc& doc)
    : doc_(doc),
      path_(doc.m_pWave->m_strPath),
      event_(doc.m_pWave->m_nEvent),
      currentAE_(doc.m_pHypo->m_nCurAE),
      segment_(doc.m_pWave->EventFile(event_).empty()),
      record_(doc.m_pHypo->m_Rec),
      identity_(doc.m_pWave->m_Identity),
      layout_(doc.m_pWave->m_FileLayout),
      picks_(doc.m_pWave->m_pPickTime),
      amp_(doc.m_pWave->m_pPickAmp),
      sn_(doc.m_pWave->m_pPickSN),
      rise_(doc.m_pWave->m_pPickRise),
      polarity_(doc.m_pWave->m_pPolarity) {}

int StartOfWalk::PutBack() {
  CAEWave& wave = *doc_.m_pWave;
  CAEHypo& hypo = *doc_.m_pHypo;
  const std::string here = wave.m_strPath;
  const int at = wave.m_nEvent;
  const auto read = [&](const std::string& path, int event) {
    if (!(segment_ ? wave.OpenEvent(event) : wave.Load(path))) return false;
    wave.m_strPath = path;
    wave.m_nEvent = event;
    return true;
  };
  const bool reread = read(path_, event_);
  if (reread && SameIdentity(wave.m_Identity, identity_)) {
    hypo.m_Rec = record_;
    hypo.m_nCurAE = currentAE_;
  } else if (reread) {
    // Another program put another recording in the start file meanwhile: its own record
    // is read, not the start's put back over it.
    doc_.ReadRecordOfEvent();
  } else if (here == path_ && at == event_) {
    // The start file cannot be read again, and the walk never left it.
    wave.m_Identity = identity_;
    wave.m_FileLayout = layout_;
    wave.m_pPickTime = picks_;
    wave.m_pPickAmp = amp_;
    wave.m_pPickSN = sn_;
    wave.m_pPickRise = rise_;
    wave.m_pPolarity = polarity_;
    hypo.m_Rec = record_;
    hypo.m_nCurAE = currentAE_;
  } else if (read(here, at)) {
    doc_.ReadRecordOfEvent();
  } else {
    return event_;
  }
  return wave.m_nEvent;
}

}  // namespace timemark

#include "aecore/document/EventFileRun.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/ForwardingUi.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWHeader.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "base/util/KZ_DateTime.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

constexpr const char* kMagic = "TREMVIA RUN 2";

long g_exitAfter = 0, g_steps = 0;
long g_callAfter = 0, g_callSteps = 0;
std::function<void()> g_call;

// One step of the run is done: a test may end the process here, as a kill would, or do
// what another program would do meanwhile.
void StepDone() {
  if (g_callAfter > 0 && ++g_callSteps == g_callAfter && g_call) g_call();
  if (g_exitAfter > 0 && ++g_steps == g_exitAfter) std::_Exit(9);
}

std::string Key(const std::string& path) { return plat::ToLower(plat::ResolvePath(path)); }

// The key of the file a path reaches, through any link on the way: one folder opened by two
// spellings (a link to it, its own path) is one folder.
std::string RealKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path c = std::filesystem::weakly_canonical(plat::ResolvePath(path), ec);
  return Key(ec ? path : c.string());
}

// The hidden files the writer of a killed copy left in `folder`: new bytes never put in
// place, and old bytes kept aside as a second name of a file that is there (what each file
// is to hold is in the note and the files). A file kept aside whose file is gone stays.
void ClearLeftovers(const std::string& folder) {
  for (const plat::WriterLeftover& l : plat::WriterLeftovers(folder))
    if (!l.backup || plat::FileExists(folder + "/" + l.target)) plat::DeleteFile(l.path);
}

// The journals of runs cut short that this copy has offered (and so owns): offered again at
// its next opening, where a note another live copy owns is left alone.
// (By Key, with the process that offered it: a process forked from this one is another copy.)
std::map<std::string, long>& Offered() {
  static std::map<std::string, long> offered;
  return offered;
}

// The journals of the runs this copy of the program is applying (by Key): an opening in
// the middle of one is no reason to offer it as cut short.
std::set<std::string>& Applying() {
  static std::set<std::string> running;
  return running;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                    : path.substr(0, slash);
}

// The folders on the way to the folder of `path` that are not there, parents first.
std::vector<std::string> MissingFolders(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string f = FolderOf(plat::ResolvePath(path));
       f != "/" && f != "." && !plat::FolderExists(f); f = FolderOf(f))
    missing.insert(missing.begin(), f);
  return missing;
}

// Why the run cannot write `target` now (the file, or the folder it is to be made in, or
// the nearest folder there on the way to it); "" when it can.
std::string WhyTargetNotWritable(const std::string& target) {
  const std::string at = plat::ResolvePath(target);
  if (plat::FileExists(at)) return plat::WhyNotWritable(at);
  const std::vector<std::string> missing = MissingFolders(at);
  for (const std::string& f : missing)
    if (plat::FileExists(f)) return f + " is a file, where a folder is to be made";
  return plat::WhyNotWritable(missing.empty() ? FolderOf(at) : FolderOf(missing.front()));
}

// The folders the run writes into, made where they are not there yet.
bool MakeFolders(const EFR_Journal& j, std::string* why) {
  for (const std::string& f : j.folders)
    if (std::string made = AEW_MakeFolder(f); !made.empty()) {
      *why = made;
      return false;
    }
  return true;
}

// The folders the run made, taken away again where they are empty, the last first.
void RemoveFolders(const EFR_Journal& j) {
  for (auto f = j.folders.rbegin(); f != j.folders.rend(); ++f)
    if (plat::FolderExists(*f)) plat::RemoveFolder(*f);
}

bool ReadAll(const std::string& path, std::vector<std::uint8_t>* out) {
  plat::File f;
  if (!f.Open(plat::ResolvePath(path), "rb")) return false;
  const long long len = f.GetLength();
  if (len < AEW_FILE_HEADER_BYTES) return false;
  out->resize(static_cast<std::size_t>(len));
  return f.Read(out->data(), out->size()) == out->size();
}

// What a file holds, told by its length and a 64-bit FNV-1a hash of its bytes; "" for no
// file. Read a piece at a time, so that a run over many large files holds none of them whole.
void SumOf(const std::uint8_t* bytes, std::size_t size, std::uint64_t* h) {
  for (std::size_t i = 0; i < size; ++i) *h = (*h ^ bytes[i]) * 1099511628211ULL;
}

std::string SumText(unsigned long long size, std::uint64_t h) {
  return plat::Format("%llu:%016llx", size, static_cast<unsigned long long>(h));
}

std::string Sum(const std::string& path) {
  const std::string at = plat::ResolvePath(path);
  if (!plat::FileExists(at)) return std::string();
  plat::File f;
  if (!f.Open(at, "rb")) return "unreadable";
  std::uint64_t h = 14695981039346656037ULL;
  unsigned long long size = 0;
  std::vector<std::uint8_t> piece(1 << 20);
  for (;;) {
    const std::size_t got = f.Read(piece.data(), piece.size());
    SumOf(piece.data(), got, &h);
    size += got;
    if (got < piece.size()) break;
  }
  return SumText(size, h);
}

std::string Sum(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  SumOf(bytes.data(), bytes.size(), &h);
  return SumText(bytes.size(), h);
}

// What segment `segment` of the long recording `path` holds, read now, as it would hold it
// started at `start`'s seconds and microseconds: its shape, start and samples, told as Sum
// tells a file (the segment's bytes as its length). "" when it cannot be read.
std::string SegmentSum(const std::string& path, int segment, const RJ_Recording& start) {
  std::string why;
  const std::unique_ptr<CAEWave> w = EFR_ReadSegment(path, segment, &why);
  if (!w) return std::string();
  const AEWHeader& h = *w->m_pHeader;
  std::uint64_t sum = 14695981039346656037ULL;
  const std::int32_t shape[] = {h.nChannels, h.nSamples, h.nRate, start.sec, start.usec};
  std::uint8_t bytes[sizeof shape];
  for (std::size_t k = 0; k < std::size(shape); ++k) le::PutI32(bytes + 4 * k, shape[k]);
  SumOf(bytes, sizeof bytes, &sum);
  const std::size_t n = static_cast<std::size_t>(h.nChannels) * std::max<int>(h.nSamples, 0);
  std::vector<std::uint8_t> raw(2 * n);
  for (std::size_t i = 0; i < n && i < w->m_pSamples.size(); ++i)
    le::PutI16(raw.data() + 2 * i, w->m_pSamples[i]);
  SumOf(raw.data(), raw.size(), &sum);
  return SumText(raw.size(), sum);
}

// What the source of step `f` holds now, told as its plan told it.
std::string SourceSum(const EFR_File& f) {
  return f.segment >= 0 ? SegmentSum(f.source, f.segment, f.before) : Sum(f.source);
}

// The length a sum tells (0 for none).
unsigned long long SumLength(const std::string& sum) {
  return std::strtoull(sum.c_str(), nullptr, 10);
}

// A sum as Sum writes it: digits, a colon and 16 hex digits.
bool IsSum(const std::string& s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 20 || s.size() != colon + 17) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i != colon && !(i < colon ? std::isdigit(static_cast<unsigned char>(s[i]))
                                  : std::isxdigit(static_cast<unsigned char>(s[i]))))
      return false;
  return true;
}

// The whole file, whatever its length (a content step's new or old bytes).
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>* out) {
  plat::File f;
  if (!f.Open(plat::ResolvePath(path), "rb")) return false;
  const long long len = f.GetLength();
  if (len < 0) return false;
  out->resize(static_cast<std::size_t>(len));
  return f.Read(out->data(), out->size()) == out->size();
}

// The same set, number and start, every calendar field included.
bool SameIdentity(const RJ_Recording& a, const RJ_Recording& b) {
  return a.read && b.read && a.set == b.set && a.event == b.event && a.sec == b.sec &&
         a.usec == b.usec && std::equal(a.calendar, a.calendar + 6, b.calendar);
}

bool Holds(const std::string& path, const RJ_Recording& r) {
  RJ_Recording now;
  return plat::FileExists(path) && RJ_ReadRecording(plat::ResolvePath(path), &now) &&
         SameIdentity(now, r);
}

// The bytes of an event file with its header's identity made `to` (a 7-byte magic, an odd
// length, puts every field one byte earlier). Only those fields change.
void Patch(std::vector<std::uint8_t>* bytes, const RJ_Recording& from, const RJ_Recording& to) {
  std::uint8_t* b = bytes->data() - ((bytes->size() & 1) ? 1 : 0);
  if (to.set != from.set) {
    std::memset(b + 8, 0, 8);
    std::memcpy(b + 8, to.set.data(), std::min<std::size_t>(8, to.set.size()));
  }
  le::PutI32(b + 32, to.sec);
  le::PutI32(b + 36, to.usec);
  b[48] = static_cast<std::uint8_t>(to.event & 0xFF);
  b[49] = static_cast<std::uint8_t>((to.event >> 8) & 0xFF);
  for (int k = 0; k < 6; ++k) {
    b[50 + 2 * k] = static_cast<std::uint8_t>(to.calendar[k] & 0xFF);
    b[51 + 2 * k] = static_cast<std::uint8_t>((to.calendar[k] >> 8) & 0xFF);
  }
}

std::vector<std::uint8_t> Encoded(const AEHRecord& r, int sensors) {
  AEHRecord c = r;
  c.nIndex = 0;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * sensors));
  AEH_EncodeRecord(c, sensors, out.data());
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& v) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  s.reserve(v.size() * 2);
  for (const std::uint8_t c : v) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

bool FromHex(const std::string& s, std::vector<std::uint8_t>* out) {
  if (s.size() % 2) return false;
  out->resize(s.size() / 2);
  const auto val = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (std::size_t i = 0; i < out->size(); ++i) {
    const int hi = val(s[2 * i]), lo = val(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*out)[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

// A whole number in [lo, hi], written as the journal writes it.
bool Number(const std::string& s, long long lo, long long hi, long long* v) {
  return RJ_Number(s, lo, hi, v);
}

std::string IdentityFields(const RJ_Recording& r) {
  std::string s = plat::Format("%s\t%d\t%d\t%d", r.set.c_str(), r.event, r.sec, r.usec);
  for (const int c : r.calendar) s += plat::Format("\t%d", c);
  return s;
}

// Ten fields from `at`: set, number (16 bits), seconds, microseconds, the calendar.
bool ReadIdentity(const std::vector<std::string>& v, std::size_t at, RJ_Recording* r) {
  static const long long lo[9] = {0, INT32_MIN, 0, 0, 0, 0, 0, 0, 0};
  static const long long hi[9] = {65535, INT32_MAX, 999999, 32767, 32767, 32767, 32767, 32767, 32767};
  long long n[9];
  if (v[at].size() > 8) return false;
  for (int k = 0; k < 9; ++k)
    if (!Number(v[at + 1 + static_cast<std::size_t>(k)], lo[k], hi[k], &n[k])) return false;
  r->read = true;
  r->set = v[at];
  r->event = static_cast<int>(n[0]);
  r->sec = static_cast<std::int32_t>(n[1]);
  r->usec = static_cast<std::int32_t>(n[2]);
  for (int k = 0; k < 6; ++k) r->calendar[k] = static_cast<int>(n[3 + k]);
  return true;
}

// Calendar fields (year, month, day, hour, minute, second) moved by whole seconds.
void MoveCalendar(long long cal[6], long long seconds) {
  const long long t = KZ_DaysFromCivil(cal[0], cal[1], cal[2]) * 86400 + cal[3] * 3600 +
                      cal[4] * 60 + cal[5] + seconds;
  long long days = t / 86400, rest = t % 86400;
  if (rest < 0) rest += 86400, --days;
  KZ_CivilFromDays(days, &cal[0], &cal[1], &cal[2]);
  cal[3] = rest / 3600;
  cal[4] = rest / 60 % 60;
  cal[5] = rest % 60;
}

// sec.usec moved by `shift` microseconds; false outside the int32 seconds.
bool Shifted(std::int32_t sec, std::int32_t usec, long long shift, std::int32_t* toSec,
             std::int32_t* toUsec, long long* wholeSeconds) {
  const long long us = static_cast<long long>(sec) * 1000000 + usec + shift;
  long long s = us / 1000000, rest = us % 1000000;
  if (rest < 0) rest += 1000000, --s;
  if (s < INT32_MIN || s > INT32_MAX) return false;
  *toSec = static_cast<std::int32_t>(s);
  *toUsec = static_cast<std::int32_t>(rest);
  *wholeSeconds = s - sec;
  return true;
}

// A calendar that names a moment (the header of a recorder with no clock writes zeros).
bool HasCalendar(const long long cal[6]) {
  return cal[1] >= 1 && cal[1] <= 12 && cal[2] >= 1 && cal[2] <= 31 && cal[3] >= 0 &&
         cal[3] <= 23 && cal[4] >= 0 && cal[4] <= 59 && cal[5] >= 0 && cal[5] <= 60;
}

// Where the run stands with each file and record.
enum class Stand { Before, After, Neither };

Stand FileStands(const EFR_File& f) {
  if (!f.staged.empty()) {
    const std::string now = Sum(f.target);
    return now == f.toSum ? Stand::After : now == f.wasSum ? Stand::Before : Stand::Neither;
  }
  if (Holds(f.target, f.after)) return Stand::After;
  if (Holds(f.source, f.before)) return Stand::Before;
  return Stand::Neither;
}

// The records read next are read from the catalogue as it is now on disk: another program
// may have written one since the run last read them.
void ReadAnew(CTremviaDoc& doc) {
  if (doc.m_pHypo) doc.m_pHypo->ForgetReadAhead();
}

bool ReadRecord(CTremviaDoc& doc, int n, AEHRecord* r, bool* exists) {
  CAEHypo& h = *doc.m_pHypo;
  const int cur = h.m_nCurAE;
  *exists = n < h.GetNumAE() && h.GetAEH(n, r) != 0;
  h.m_nCurAE = cur;
  return true;
}

Stand RecordStands(CTremviaDoc& doc, const EFR_Record& r, int sensors) {
  AEHRecord now{};
  bool exists = false;
  ReadRecord(doc, r.number, &now, &exists);
  if (exists && Encoded(now, sensors) == Encoded(r.after, sensors)) return Stand::After;
  if (!r.existed ? (!exists || AEH_IsBlank(now))
                 : exists && Encoded(now, sensors) == Encoded(r.before, sensors))
    return Stand::Before;
  return Stand::Neither;
}

bool CatalogueIsTheRuns(CTremviaDoc& doc, const EFR_Journal& j) {
  return j.records.empty() ||
         (doc.m_pHypo && doc.m_pHypo->m_fpAEH &&
          RealKey(doc.m_pHypo->CataloguePath()) == RealKey(j.catalogue) &&
          doc.m_pHypo->m_nSensors == j.sensors);
}

// The file step whose source is `path` among the first `upTo` steps; -1 when none.
int StepReading(const EFR_Journal& j, const std::string& path, std::size_t upTo) {
  const std::string k = Key(path);
  for (std::size_t i = 0; i < upTo && i < j.files.size(); ++i)
    if (Key(j.files[i].source) == k) return static_cast<int>(i);
  return -1;
}

bool CommitBytes(const std::string& target, const std::vector<std::uint8_t>& bytes,
                 std::string* why) {
  std::string reason;
  if (plat::WriteFileAtomically(target, bytes, &reason)) return true;
  *why = plat::WriteFailureText(target, reason);
  return false;
}

// The files brought to what the plan says, in its order; those there already are passed.
bool DoFiles(const EFR_Journal& j, std::string* why) {
  if (!MakeFolders(j, why)) return false;
  plat::WriteRun run;
  for (const EFR_File& f : j.files) {
    const Stand s = FileStands(f);
    if (s == Stand::After) continue;
    if (!f.staged.empty()) {
      // The new bytes, made before the first file was touched.
      std::vector<std::uint8_t> bytes;
      if (s == Stand::Neither) {
        *why = plat::Format("%s holds neither what it held before the run nor what the run "
                            "was to write.",
                            f.target.c_str());
      } else if (!ReadWhole(f.staged, &bytes) || Sum(bytes) != f.toSum) {
        *why = plat::Format("the new contents of %s, kept in %s, cannot be read whole.",
                            f.target.c_str(), f.staged.c_str());
      } else if (CommitBytes(f.target, bytes, why)) {
        StepDone();
        continue;
      }
      run.Abandon(*why);
      return false;
    }
    if (s == Stand::Neither) {
      *why = plat::Format("%s no longer holds what the run read from it (event %d of the set "
                          "%s, started at %s s).",
                          f.source.c_str(), f.before.event, f.before.set.c_str(),
                          AEW_SecondsText(f.before.sec, f.before.usec).c_str());
      run.Abandon(*why);
      return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadAll(f.source, &bytes)) {
      *why = f.source + " could not be read.";
      run.Abandon(*why);
      return false;
    }
    Patch(&bytes, f.before, f.after);
    if (!CommitBytes(f.target, bytes, why)) {
      run.Abandon(*why);
      return false;
    }
    StepDone();
  }
  if (!run.Finish()) {
    *why = run.Reason();
    return false;
  }
  return true;
}

// Every file put back as it was before the run, the last first: a target's old contents
// are the recording the run read from it, wherever the run wrote that (the same header's
// identity made what it was); a file the run made goes, once its source holds its recording.
bool UndoFiles(const EFR_Journal& j, std::string* why) {
  for (std::size_t k = j.files.size(); k-- > 0;) {
    const EFR_File& f = j.files[k];
    if (!f.staged.empty()) {
      if (Sum(f.target) != f.toSum) continue;  // not written, or put back already
      if (f.wasSum.empty()) {
        // A file the run made: it goes.
        if (!plat::DeleteFile(plat::ResolvePath(f.target))) {
          *why = f.target + " could not be removed.";
          return false;
        }
        continue;
      }
      std::vector<std::uint8_t> bytes;
      if (!ReadWhole(f.kept, &bytes) || Sum(bytes) != f.wasSum) {
        *why = plat::Format("the old contents of %s, kept in %s, cannot be read whole.",
                            f.target.c_str(), f.kept.c_str());
        return false;
      }
      if (!CommitBytes(f.target, bytes, why)) return false;
      StepDone();
      continue;
    }
    if (!Holds(f.target, f.after)) continue;  // not written, or put back already
    const int from = StepReading(j, f.target, k + 1);
    if (from < 0 && !f.kept.empty()) {
      std::vector<std::uint8_t> bytes;
      if (!ReadAll(f.kept, &bytes)) {
        *why = plat::Format("the old contents of %s, kept in %s, cannot be read.",
                            f.target.c_str(), f.kept.c_str());
        return false;
      }
      if (!CommitBytes(f.target, bytes, why)) return false;
      StepDone();
      continue;
    }
    if (from < 0) {
      if (!Holds(f.source, f.before)) {
        *why = plat::Format("%s cannot be taken away: %s no longer holds its recording.",
                            f.target.c_str(), f.source.c_str());
        return false;
      }
      if (!plat::DeleteFile(plat::ResolvePath(f.target))) {
        *why = f.target + " could not be removed.";
        return false;
      }
      continue;
    }
    const EFR_File& was = j.files[static_cast<std::size_t>(from)];
    std::vector<std::uint8_t> bytes;
    if (!Holds(was.target, was.after) || !ReadAll(was.target, &bytes)) {
      *why = plat::Format("the old contents of %s cannot be found: %s no longer holds them.",
                          f.target.c_str(), was.target.c_str());
      return false;
    }
    Patch(&bytes, was.after, was.before);
    if (!CommitBytes(f.target, bytes, why)) return false;
    StepDone();
  }
  return true;
}

// Where a put back cuts the catalogue: at its length before the run, past which every
// record is blank or holds what the run was to write there; or, where another hand wrote a
// record past that length since, just after the last such record, which stays as it is
// (its number goes into *left when the plan does not name it; a planned one is told by the
// caller). -1 with *why where a record there cannot be read.
int CutLength(CTremviaDoc& doc, const EFR_Journal& j, std::vector<int>* left, std::string* why) {
  CAEHypo& h = *doc.m_pHypo;
  ReadAnew(doc);
  const int cur = h.m_nCurAE, end = h.GetNumAE();
  std::map<int, const EFR_Record*> planned;
  for (const EFR_Record& r : j.records) planned.emplace(r.number, &r);
  int cut = j.length;
  for (int n = j.length; n < end; ++n) {
    AEHRecord r{};
    const auto plan = planned.find(n);
    const bool read = plan == planned.end() ? h.GetAEHHeader(n, &r) != 0 : h.GetAEH(n, &r) != 0;
    if (!read) {
      h.m_nCurAE = cur;
      *why = plat::Format("record %d of %s cannot be read.", n, h.CataloguePath().c_str());
      return -1;
    }
    const bool ours = AEH_IsBlank(r) || (plan != planned.end() &&
                                         Encoded(r, j.sensors) == Encoded(plan->second->after, j.sensors));
    if (ours) continue;
    cut = n + 1;
    if (plan == planned.end()) left->push_back(n);
  }
  h.m_nCurAE = cur;
  return cut;
}

// The records brought to what the plan says (forward) or back to what they held. Put back,
// the records the run wrote past the catalogue's end go with the length it added.
// Put back, a record that holds neither what the run read nor what it was to write was
// written since by another hand (a store before the note stood, another program): the run
// has nothing of its own there to take back, and that later write stays, with the records
// before it. Its number goes into *left.
bool DoRecords(CTremviaDoc& doc, const EFR_Journal& j, bool forward, std::string* why,
               std::vector<int>* left = nullptr) {
  std::vector<int> ignored;
  if (!left) left = &ignored;
  ReadAnew(doc);
  const bool cut = !forward && j.length >= 0 && !j.records.empty();
  const int cutTo = cut ? CutLength(doc, j, left, why) : 0;
  if (cut && cutTo < 0) return false;
  for (std::size_t i = 0; i < j.records.size(); ++i) {
    const EFR_Record& r = j.records[forward ? i : j.records.size() - 1 - i];
    if (cut && r.number >= cutTo) continue;
    if (!forward && RecordStands(doc, r, j.sensors) == Stand::Neither) {
      left->push_back(r.number);
      continue;
    }
    if (!doc.StorePlannedRecord(r, forward, j.sensors, why)) return false;
    StepDone();
  }
  std::sort(left->begin(), left->end());
  return !cut || doc.m_pHypo->CutAEH(cutTo, why) != 0;
}

// The records a put back left as another hand wrote them since the run read them, as a
// sentence with its leading space.
std::string OtherHandText(const std::vector<int>& left) {
  const bool many = left.size() > 1;
  return plat::Format(" Record%s %s, written since by another hand, %s left as %s: the run "
                      "had nothing of its own there to take back.",
                      many ? "s" : "", RJ_Ranges(left).c_str(), many ? "are" : "is",
                      many ? "they are" : "it is");
}

// Why this copy cannot write the catalogue the run's records go into, "" when it can: it
// opened the catalogue for reading only (another copy has it open for writing), or the
// file cannot be written now. Its files changed and its records not, a run is out of step.
std::string CatalogueUnwritable(CTremviaDoc& doc) {
  CAEHypo* h = doc.m_pHypo.get();
  if (!h || !h->m_fpAEH) return "no catalogue is open";
  if (h->m_bReadOnly)
    return plat::Format("this copy of the program has the catalogue %s open for reading only",
                        h->CataloguePath().c_str());
  if (const std::string why = plat::WhyNotWritable(h->CataloguePath()); !why.empty())
    return plat::Format("the catalogue %s can not be written now (%s)",
                        h->CataloguePath().c_str(), why.c_str());
  return std::string();
}

// What of the plan no longer holds what the run read (a file or record written since by
// another program): said as a sentence, "" when every file and record the run is to write
// holds it still. Read from the disk now, right before the run's first write.
std::string ChangedOnDisk(CTremviaDoc& doc, const EFR_Journal& j) {
  for (const EFR_File& f : j.files)
    if (FileStands(f) == Stand::Neither)
      return (f.staged.empty() ? f.source : f.target) + " changed since the run read it.";
  if (j.records.empty() || !doc.m_pHypo) return std::string();
  if (std::string why = CatalogueUnwritable(doc); !why.empty()) {
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    return why + ".";
  }
  // The catalogue itself as this copy opened it: not replaced, cut or grown by another
  // program, which the records' bytes alone would not show.
  if (std::string change = doc.m_pHypo->CatalogueChange(); !change.empty()) return change;
  ReadAnew(doc);
  for (const EFR_Record& r : j.records)
    if (RecordStands(doc, r, j.sensors) == Stand::Neither)
      return plat::Format("Record %d changed since the run read it.", r.number);
  return std::string();
}

// The whole event number of the numbered file `path` whose header holds `low16`: the
// number its name carries where that agrees with the header's 16 bits (events past 65535),
// else the header's.
int WholeNumber(const std::string& path, int low16) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  long long named = 0;
  std::size_t digits = 0;
  while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
    named = named * 10 + (name[digits++] - '0');
  const bool numbered = digits > 0 && digits < 10 && digits < name.size() && name[digits] == '.';
  return AEW_WholeEventNumber(static_cast<std::uint16_t>(low16 & 0xFFFF),
                              numbered ? static_cast<int>(named) : -1);
}

// The set a numbered event file belongs to ("folder/name" of "FOLDER/NAME.NN/nnnnnn.WAV"), as
// Key gives RJ_PathFor's journal of that set without ".run"; "" for a file of no such folder.
std::string SetOf(const std::string& path) {
  const std::string folder = FolderOf(plat::ResolvePath(path));
  const std::size_t dot = folder.find_last_of('.');
  if (dot == std::string::npos || folder.find('/', dot) != std::string::npos) return std::string();
  const std::string digits = folder.substr(dot + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::string();
  return plat::ToLower(folder.substr(0, dot));
}

// What a run that is whole leaves to be asked, as the command that ran it asks it at its
// end: files of the written set it read and wrote under another number, which keep their
// old number and contents (the recording now in two files), the records under their old
// numbers, and the records a move left describing the recording the record of its new
// number describes (old number, new number).
struct LeftToAsk {
  std::vector<std::string> files;
  std::vector<int> numbers, records;
  std::vector<std::pair<int, int>> twins;
  bool Empty() const { return files.empty() && twins.empty(); }
};

LeftToAsk LeftByRun(CTremviaDoc& doc, const EFR_Journal& j, const std::string& journal) {
  LeftToAsk left;
  std::map<std::string, bool> targets;
  for (const EFR_File& f : j.files) targets.emplace(Key(f.target), true);
  std::string written = Key(journal);
  if (written.size() > 4 && written.compare(written.size() - 4, 4, ".run") == 0)
    written.resize(written.size() - 4);
  std::vector<const EFR_File*> leftSteps;
  for (const EFR_File& f : j.files)
    if (!targets.contains(Key(f.source)) && SetOf(f.source) == written &&
        Holds(f.source, f.before) && Holds(f.target, f.after)) {
      left.files.push_back(f.source);
      left.numbers.push_back(WholeNumber(f.source, f.before.event));
      leftSteps.push_back(&f);
    }
  if (j.records.empty() || !CatalogueIsTheRuns(doc, j)) return left;
  std::set<int> planned;
  for (const EFR_Record& r : j.records) planned.insert(r.number);
  for (std::size_t i = 0; i < left.numbers.size(); ++i) {
    const int m = left.numbers[i];
    AEHRecord r{};
    bool exists = false;
    ReadRecord(doc, m, &r, &exists);
    if (!exists || AEH_IsBlank(r)) continue;
    left.records.push_back(m);
    // A record that still describes the recording of its file, which the run wrote under
    // another number with a record of its own (re-timed or processed on the way, so no
    // longer the same bytes): one recording, two records, as the command says at its end.
    const EFR_File& f = *leftSteps[i];
    const int as = WholeNumber(f.target, f.after.event);
    const RJ_Recording& rec = f.before;
    if (as != m && planned.contains(as) && rec.read && r.nTimeUs == rec.usec &&
        r.nYear == (rec.calendar[0] & 0xFF) && r.nMonth == rec.calendar[1] &&
        r.nDay == rec.calendar[2] && r.nHour == rec.calendar[3] &&
        r.nMinute == rec.calendar[4] && r.nSecond == rec.calendar[5])
      left.twins.emplace_back(m, as);
  }
  // Each record moved with its event: from the number of the file the run read it from.
  std::map<int, int> fromOf;
  for (const EFR_File& f : j.files)
    if (f.segment < 0)  // a segment's record is none of the catalogue's by its number
      fromOf.emplace(WholeNumber(f.target, f.after.event), WholeNumber(f.source, f.before.event));
  for (const EFR_Record& r : j.records) {
    const auto from = fromOf.find(r.number);
    if (from == fromOf.end() || from->second == r.number) continue;
    AEHRecord was{}, now{};
    bool wasThere = false, nowThere = false;
    ReadRecord(doc, from->second, &was, &wasThere);
    ReadRecord(doc, r.number, &now, &nowThere);
    const std::vector<std::uint8_t> moved = Encoded(r.after, j.sensors);
    if (wasThere && nowThere && !AEH_IsBlank(was) && Encoded(was, j.sensors) == moved &&
        Encoded(now, j.sensors) == moved)
      left.twins.emplace_back(from->second, r.number);
  }
  std::sort(left.records.begin(), left.records.end());
  std::sort(left.twins.begin(), left.twins.end());
  left.twins.erase(std::unique(left.twins.begin(), left.twins.end()), left.twins.end());
  return left;
}

// Says what a run finished at an opening leaves, as the command says it when it runs to
// its end, and asks whether to blank the records that describe a recording twice.
void AskWhatIsLeft(CTremviaDoc& doc, const EFR_Journal& j, const LeftToAsk& left) {
  const std::size_t n = left.files.size();
  std::string text = plat::Format("%s finished.", j.command.c_str());
  if (n == 1)
    text += plat::Format(" 1 file it read keeps its old number and contents there: %s, which "
                         "holds an event now also written under another number.",
                         left.files.front().c_str());
  else if (n > 1)
    text += plat::Format(" %d files it read keep their old numbers and contents there (from %s "
                         "to %s): %d hold events now also written under other numbers.",
                         static_cast<int>(n), left.files.front().c_str(),
                         left.files.back().c_str(), static_cast<int>(n));
  text += EFR_LeftRecordsText(n, left.records);
  if (left.twins.empty()) {
    plat::AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  std::vector<int> doubled, doubledAs;
  for (const auto& [from, to] : left.twins) {
    doubled.push_back(from);
    doubledAs.push_back(to);
  }
  text += " " + EFR_TwinsQuestion(doubled, doubledAs);
  if (plat::AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
    doc.BlankRecords(left.twins);
}

}  // namespace

std::string EFR_LeftRecordsText(std::size_t files, const std::vector<int>& records,
                                std::size_t standing) {
  std::string text;
  if (!records.empty())
    text += plat::Format(" %s record%s %s in the catalogue %s left as %s too.",
                         files == 1 ? "Its" : "Their", records.size() > 1 ? "s" : "",
                         RJ_Ranges(records).c_str(), records.size() > 1 ? "are" : "is",
                         records.size() > 1 ? "they were" : "it was");
  standing = std::min(standing, files);
  // A file the run left out (or did not reach) stands where it stood; one whose event is
  // written under another number, or a copy, is no longer part of the written set.
  if (files == 0) return text;
  if (standing == files) {
    text += files == 1 ? " The file stands under its own number, as it was."
                       : " The files stand under their own numbers, as they were.";
  } else if (standing == 0) {
    text += files == 1
                ? " The file was not removed: it is no longer part of the written set."
                : " The files were not removed: they are no longer part of the written set.";
  } else {
    const std::size_t gone = files - standing;
    text += plat::Format(
        " The files were not removed: %d of them %s no longer part of the written set; the "
        "other%s %s under %s own number%s, as %s.",
        static_cast<int>(gone), gone == 1 ? "is" : "are", standing == 1 ? "" : "s",
        standing == 1 ? "stands" : "stand", standing == 1 ? "its" : "their",
        standing == 1 ? "" : "s", standing == 1 ? "it was" : "they were");
  }
  return text;
}

std::string EFR_TwinsQuestion(const std::vector<int>& doubled, const std::vector<int>& as) {
  const bool many = doubled.size() > 1;
  return plat::Format(
      "Record%s %s describe%s the same recording%s as record%s %s: each event is counted "
      "twice. Blank record%s %s? (No keeps %s.)",
      many ? "s" : "", RJ_Ranges(doubled).c_str(), many ? "" : "s", many ? "s" : "",
      many ? "s" : "", RJ_Ranges(as).c_str(), many ? "s" : "", RJ_Ranges(doubled).c_str(),
      many ? "them" : "it");
}

std::string EFR_CatalogueJournal(const std::string& par) {
  std::string folder = KZ_GetFolder(plat::NormalizeSeparators(par));
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return RJ_PathFor(folder.empty() ? "." : folder, KZ_GetFileName(par, 1));
}

void EFR_ExitAfterStep(long n) {
  g_exitAfter = n;
  g_steps = 0;
}

void EFR_CallAfterStep(long n, std::function<void()> f) {
  g_callAfter = n;
  g_callSteps = 0;
  g_call = std::move(f);
}

bool EFR_ShiftStart(const RJ_Recording& r, long long shift, RJ_Recording* out) {
  *out = r;
  long long whole = 0;
  if (!Shifted(r.sec, r.usec, shift, &out->sec, &out->usec, &whole)) return false;
  long long cal[6];
  for (int k = 0; k < 6; ++k) cal[k] = r.calendar[k];
  if (HasCalendar(cal)) {
    MoveCalendar(cal, whole);
    if (cal[0] < 0 || cal[0] > 32767) return false;
    for (int k = 0; k < 6; ++k) out->calendar[k] = static_cast<int>(cal[k]);
  }
  return true;
}

bool EFR_ShiftRecordStart(const AEHRecord& r, long long shift, AEHRecord* out) {
  *out = r;
  long long whole = 0;
  if (!Shifted(r.nTimeSec, r.nTimeUs, shift, &out->nTimeSec, &out->nTimeUs, &whole)) return false;
  // The record keeps the year's low 8 bits: a year with those bits near 2000 has the same
  // leap days (256 years are a whole number of 4-year cycles).
  long long cal[6] = {1792 + r.nYear + (r.nYear < 80 ? 256 : 0), r.nMonth, r.nDay, r.nHour,
                      r.nMinute, r.nSecond};
  const bool placeholder = r.nYear == 0 && r.nMonth == 1 && r.nDay == 1 && r.nHour == 0 &&
                           r.nMinute == 0 && r.nSecond == 0;
  if (HasCalendar(cal) && !placeholder) {
    MoveCalendar(cal, whole);
    out->nYear = static_cast<std::uint8_t>(cal[0] & 0xFF);
    out->nMonth = static_cast<std::uint8_t>(cal[1]);
    out->nDay = static_cast<std::uint8_t>(cal[2]);
    out->nHour = static_cast<std::uint8_t>(cal[3]);
    out->nMinute = static_cast<std::uint8_t>(cal[4]);
    out->nSecond = static_cast<std::uint8_t>(cal[5]);
  }
  return true;
}

bool EFR_IsJournal(const std::string& path) {
  plat::File f;
  if (!f.Open(path, "rb")) return false;
  char head[14] = {};
  return f.Read(head, 13) == 13 && std::memcmp(head, kMagic, 13) == 0;
}

bool EFR_WriteJournal(const std::string& path, const EFR_Journal& j, std::string* reason) {
  std::string text = std::string(kMagic) + "\n";
  text += "command\t" + j.command + "\n";
  text += "verb\t" + j.verb + "\n";
  text += "owner\t" + j.owner + "\n";
  text += "at\t" + plat::ResolvePath(path) + "\n";
  text += plat::Format("catalogue\t%s\t%d\t%d\n", j.catalogue.c_str(), j.sensors, j.length);
  for (const std::string& f : j.folders) text += "folder\t" + f + "\n";
  for (const EFR_File& f : j.files)
    if (f.segment >= 0)
      text += plat::Format("segment\t%d\t", f.number) + f.source +
              plat::Format("\t%d\t%d\t%d\t", f.segment, f.before.sec, f.before.usec) +
              f.target + "\t" + f.staged + "\t" + f.kept + "\t" + f.fromSum + "\t" + f.wasSum +
              "\t" + f.toSum + "\n";
    else if (!f.staged.empty())
      text += plat::Format("content\t%d\t", f.number) + f.source + "\t" + f.target + "\t" +
              f.staged + "\t" + f.kept + "\t" + f.fromSum + "\t" + f.wasSum + "\t" + f.toSum +
              "\n";
    else
      text += "file\t" + f.source + "\t" + f.target + "\t" + IdentityFields(f.before) + "\t" +
            IdentityFields(f.after) + "\t" + f.kept + "\n";
  for (const EFR_Record& r : j.records)
    text += plat::Format("record\t%d\t%d\t", r.number, r.existed ? 1 : 0) +
            Hex(Encoded(r.before, j.sensors)) + "\t" + Hex(Encoded(r.after, j.sensors)) + "\n";
  text += "end\n";
  return plat::WriteFileAtomically(path, text, reason);
}

bool EFR_ReadJournal(const std::string& path, EFR_Journal* j, std::string* damage) {
  *j = EFR_Journal{};
  const auto bad = [damage](const std::string& why) {
    *damage = why;
    return false;
  };
  plat::File f;
  if (!f.Open(path, "rb")) return bad("it cannot be read");
  const long long length = f.GetLength();
  if (length <= 0) return bad("it is empty");
  if (length > (1LL << 30)) return bad("it is longer than any note the program writes");
  std::string all(static_cast<std::size_t>(length), '\0');
  if (f.Read(all.data(), all.size()) != all.size()) return bad("it cannot be read");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t nl = all.find('\n', at);
    if (nl == std::string::npos) return bad("its last line is cut");
    lines.push_back(all.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.empty() || lines.front() != kMagic) return bad("its first line is not a run's");
  bool ended = false, catalogue = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> v = Fields(lines[i]);
    const std::string where = plat::Format("line %d", static_cast<int>(i + 1));
    long long x = 0, y = 0;
    if (ended) return bad(where + " follows its end");
    if (v[0] == "command" && v.size() == 2 && !v[1].empty()) {
      j->command = v[1];
    } else if (v[0] == "verb" && v.size() == 2) {
      j->verb = v[1];
    } else if (v[0] == "owner" && v.size() == 2) {
      j->owner = v[1];
    } else if (v[0] == "at" && v.size() == 2) {
      j->at = v[1];
    } else if (v[0] == "catalogue" && (v.size() == 3 || v.size() == 4) &&
               Number(v[2], 0, AEH_MAX_SENSORS, &x) &&
               (v.size() == 3 || Number(v[3], -1, AEH_MAX_RECORD + 1LL, &y))) {
      j->catalogue = v[1];
      j->sensors = static_cast<int>(x);
      j->length = v.size() == 4 ? static_cast<int>(y) : -1;
      catalogue = true;
    } else if (v[0] == "folder" && v.size() == 2 && !v[1].empty()) {
      j->folders.push_back(v[1]);
    } else if (v[0] == "file" && v.size() == 24 && !v[1].empty() && !v[2].empty()) {
      EFR_File file;
      file.source = v[1];
      file.target = v[2];
      file.kept = v[23];
      if (!ReadIdentity(v, 3, &file.before) || !ReadIdentity(v, 13, &file.after))
        return bad(where + " holds a number out of range");
      j->files.push_back(std::move(file));
    } else if (v[0] == "content" && v.size() == 9 && Number(v[1], 0, AEH_MAX_RECORD, &x) &&
               !v[2].empty() && !v[3].empty() && !v[4].empty() && IsSum(v[6]) &&
               (v[7].empty() || IsSum(v[7])) && (v[8].empty() || IsSum(v[8])) &&
               v[5].empty() == v[7].empty()) {
      EFR_File file;
      file.number = static_cast<int>(x);
      file.source = v[2];
      file.target = v[3];
      file.staged = v[4];
      file.kept = v[5];
      file.fromSum = v[6];
      file.wasSum = v[7];
      file.toSum = v[8];
      j->files.push_back(std::move(file));
    } else if (v[0] == "segment" && v.size() == 12 && Number(v[1], 0, AEH_MAX_RECORD, &x) &&
               !v[2].empty() && !v[6].empty() && !v[7].empty() && IsSum(v[9]) &&
               (v[10].empty() || IsSum(v[10])) && (v[11].empty() || IsSum(v[11])) &&
               v[8].empty() == v[10].empty()) {
      long long segment = 0, sec = 0, usec = 0;
      if (!Number(v[3], 0, INT32_MAX, &segment) || !Number(v[4], INT32_MIN, INT32_MAX, &sec) ||
          !Number(v[5], 0, 999999, &usec))
        return bad(where + " holds a number out of range");
      EFR_File file;
      file.number = static_cast<int>(x);
      file.source = v[2];
      file.segment = static_cast<int>(segment);
      file.before.read = true;
      file.before.event = static_cast<int>(segment & 0xFFFF);
      file.before.sec = static_cast<std::int32_t>(sec);
      file.before.usec = static_cast<std::int32_t>(usec);
      file.target = v[6];
      file.staged = v[7];
      file.kept = v[8];
      file.fromSum = v[9];
      file.wasSum = v[10];
      file.toSum = v[11];
      j->files.push_back(std::move(file));
    } else if (v[0] == "record" && v.size() == 5 && catalogue && j->sensors > 0 &&
               Number(v[1], 0, AEH_MAX_RECORD, &x) && Number(v[2], 0, 1, &y)) {
      // A record the catalogue held before the run lies within the length it had then.
      if (y != 0 && j->length >= 0 && x >= j->length)
        return bad(plat::Format("%s names record %lld as one the catalogue held, past the %d "
                                "records it says the catalogue held before the run",
                                where.c_str(), x, j->length));
      EFR_Record r;
      r.number = static_cast<int>(x);
      r.existed = y != 0;
      std::vector<std::uint8_t> a, b;
      const std::size_t size = static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * j->sensors);
      if (!FromHex(v[3], &b) || !FromHex(v[4], &a) || a.size() != size || b.size() != size)
        return bad(where + " holds a record of another length");
      AEH_DecodeRecord(b.data(), j->sensors, &r.before);
      AEH_DecodeRecord(a.data(), j->sensors, &r.after);
      r.before.nIndex = r.after.nIndex = r.number;
      j->records.push_back(r);
    } else if (v[0] == "end" && v.size() == 1) {
      ended = true;
    } else {
      return bad(where + " is not one a run writes");
    }
  }
  if (!ended) return bad("it ends before its last line");
  if (j->command.empty() || j->owner.empty()) return bad("it names no command or no owner");
  return true;
}

CEventFileRun::CEventFileRun(CTremviaDoc& doc, std::string command, std::string verb,
                             std::string journal)
    : doc_(doc), path_(std::move(journal)) {
  j_.command = std::move(command);
  j_.verb = std::move(verb);
  j_.owner = plat::WriterOwner();
  if (doc_.m_pHypo && doc_.m_pHypo->m_fpAEH) {
    j_.catalogue = plat::ResolvePath(doc_.m_pHypo->CataloguePath());
    j_.sensors = doc_.m_pHypo->m_nSensors;
  }
}

CEventFileRun::~CEventFileRun() {
  Applying().erase(RealKey(path_));
  if (!asking_) return;
  plat::DeleteFile(plat::ResolvePath(path_));
  for (const EFR_File& f : j_.files)
    if (!f.kept.empty()) plat::DeleteFile(plat::ResolvePath(f.kept));
}

bool CEventFileRun::AddFile(const std::string& source, const std::string& target,
                            const RJ_Recording& read, const RJ_Recording& after) {
  EFR_File f;
  f.source = source;
  f.target = target;
  RJ_Recording now;
  if (!read.read || !RJ_ReadRecording(plat::ResolvePath(source), &now)) return false;
  // What the plan read, not what the file holds now: a recording put in its place since is
  // no part of the plan.
  f.before = read;
  f.after = after;
  f.after.read = true;
  NoteFolders(target);
  j_.files.push_back(std::move(f));
  return true;
}

void CEventFileRun::NoteFolders(const std::string& target) {
  for (const std::string& f : MissingFolders(target))
    if (std::find(absent_.begin(), absent_.end(), f) == absent_.end()) absent_.push_back(f);
}

bool CEventFileRun::AddContent(const std::string& source, const std::string& target, int number,
                               Make make) {
  EFR_File f;
  f.source = source;
  f.target = target;
  f.number = number;
  f.fromSum = Sum(source);
  if (f.fromSum.empty() || f.fromSum == "unreadable") return false;
  f.wasSum = Key(source) == Key(target) ? f.fromSum : Sum(target);
  f.staged = plat::Format("%s.%d.new", path_.c_str(), static_cast<int>(j_.files.size()));
  NoteFolders(target);
  makes_[j_.files.size()] = std::move(make);
  j_.files.push_back(std::move(f));
  return true;
}

bool CEventFileRun::AddSegment(const std::string& source, int segment, const RJ_Recording& read,
                               const std::string& target, int number, Make make) {
  EFR_File f;
  f.source = source;
  f.target = target;
  f.number = number;
  f.segment = segment;
  f.before = read;
  f.before.read = true;
  f.fromSum = SegmentSum(source, segment, read);
  if (!read.read || segment < 0 || f.fromSum.empty()) return false;
  f.wasSum = Sum(target);
  f.staged = plat::Format("%s.%d.new", path_.c_str(), static_cast<int>(j_.files.size()));
  NoteFolders(target);
  makes_[j_.files.size()] = std::move(make);
  j_.files.push_back(std::move(f));
  return true;
}

std::unique_ptr<CAEWave> EFR_ReadSegment(const std::string& path, int segment, std::string* why) {
  BoxesHeld quiet;
  auto w = std::make_unique<CAEWaveLong>(plat::ResolvePath(path));
  const bool read = w->m_pFile && w->OpenEvent(segment);
  const std::string said = quiet.Said();
  quiet.Drop();
  if (read) return w;
  *why = said.empty() ? plat::Format("segment %d of the long recording %s could not be read.",
                                     segment, path.c_str())
                      : said;
  return nullptr;
}

std::vector<int> CEventFileRun::DropChangedRecords() {
  std::vector<int> dropped;
  ReadAnew(doc_);
  std::erase_if(j_.records, [&](const EFR_Record& r) {
    if (RecordStands(doc_, r, j_.sensors) != Stand::Neither) return false;
    dropped.push_back(r.number);
    return true;
  });
  return dropped;
}

void CEventFileRun::AddRecord(int number, const AEHRecord& after) {
  EFR_Record r;
  r.number = number;
  ReadRecord(doc_, number, &r.before, &r.existed);
  r.before.nIndex = number;
  r.after = after;
  r.after.nIndex = number;
  j_.records.push_back(r);
}

std::string CEventFileRun::Check() const {
  const std::string nothing = " Nothing was changed.";
  if (plat::FileExists(plat::ResolvePath(path_)))
    return plat::Format("%s: the note %s of a run over this set stands (a run that was cut "
                        "short, or one another copy of the program is making): while it stands "
                        "no run starts over the same files, which it may have changed already. "
                        "Open the experiment again, or an event file of the set the note is "
                        "beside, to finish or put back a run cut short.",
                        j_.command.c_str(), path_.c_str()) +
           nothing;
  // Nor does a run read a set whose own run was cut short: its files may be half changed,
  // and written into another set they would be changed twice.
  const std::string journalKey = Key(path_);
  std::set<std::string> setsLookedAt;
  for (const EFR_File& f : j_.files) {
    const std::string set = SetOf(f.source);
    if (set.empty() || set + ".run" == journalKey || !setsLookedAt.insert(set).second) continue;
    const std::string note = plat::ResolvePath(set + ".run");
    if (plat::FileExists(note))
      return plat::Format("%s: the note %s of a run over the set it reads (%s) stands: its files "
                          "may be half changed by a run cut short. Open an event file of that "
                          "set to finish or put back that run first.",
                          j_.command.c_str(), note.c_str(), f.source.c_str()) +
             nothing;
  }
  // Each source's key, and the last step that reads it, worked out once: asked per step over
  // the steps after it, a run writing over files it never reads took n^2 path resolutions.
  std::vector<std::string> sourceKeys;
  std::map<std::string, std::size_t> lastReading;
  for (std::size_t k = 0; k < j_.files.size(); ++k) {
    sourceKeys.push_back(Key(j_.files[k].source));
    lastReading[sourceKeys.back()] = k;
  }
  std::map<std::string, std::string> folderWhy;  // why a folder takes no new file, by folder
  std::map<std::string, std::size_t> sources;
  unsigned long long bytes = 0, largest = 0;
  const bool contentSteps = std::any_of(j_.files.begin(), j_.files.end(),
                                        [](const EFR_File& f) { return !f.staged.empty(); });
  for (std::size_t k = 0; k < j_.files.size(); ++k) {
    const EFR_File& f = j_.files[k];
    for (const std::string* p : {&f.source, &f.target})
      if (p->find_first_of("\t\n\r") != std::string::npos)
        return *p + " holds a tab or a line end, which the run's note cannot keep." + nothing;
    if (f.staged.empty() && !Holds(f.source, f.before))
      return f.source + " no longer holds what was read from it." + nothing;
    if (!f.staged.empty()) {
      // Every new contents is made from the sources before the first file is touched, and
      // the old bytes of each target kept aside: the order of the files does not matter.
      if (SourceSum(f) != f.fromSum)
        return (f.segment >= 0 ? plat::Format("Segment %d of %s", f.segment, f.source.c_str())
                               : f.source) +
               " no longer holds what was read from it." + nothing;
      if (Key(f.source) != Key(f.target) && Sum(f.target) != f.wasSum)
        return f.target + " no longer holds what was read from it." + nothing;
    }
    sources.emplace(sourceKeys[k], k);
    // Resolved once: the resolved name is the file's own spelling, so a plain look at it
    // says whether it is there.
    const std::string target = plat::ResolvePath(f.target);
    const std::string targetKey = plat::ToLower(target);
    std::error_code statError;
    const bool exists = std::filesystem::is_regular_file(target, statError);
    const auto src = sources.find(targetKey);
    const auto reader = lastReading.find(targetKey);
    // A file the run writes over before it reads it would be lost.
    if (exists && src == sources.end() && f.staged.empty() && reader != lastReading.end() &&
        reader->second > k)
      return plat::Format("%s would be written over before the run has read it.",
                          f.target.c_str()) +
             nothing;
    std::string why;
    if (exists) {
      why = plat::WhyNotWritable(target);
    } else {
      // What a missing target depends on is its folder (or the nearest one there).
      const auto [folder, first] = folderWhy.try_emplace(FolderOf(target));
      if (first) folder->second = WhyTargetNotWritable(target);
      why = folder->second;
    }
    if (!why.empty())
      return plat::Format("%s can not be written now (%s).", f.target.c_str(), why.c_str()) +
             nothing;
    std::error_code ec;
    // A segment of a long recording is what the step reads of it.
    const unsigned long long size =
        f.segment >= 0 ? SumLength(f.fromSum)
                       : std::filesystem::file_size(plat::ResolvePath(f.source), ec);
    // A content step keeps its new bytes and the target's old ones beside the note.
    bytes += ec ? 0 : f.staged.empty() ? size : 2 * size + (64ULL << 10);
    largest = std::max(largest, ec ? 0ULL : size);
  }
  // Room for the note and for the writer's batch of new files beside the old ones.
  if (!j_.files.empty()) {
    std::error_code ec;
    std::string room = FolderOf(plat::ResolvePath(contentSteps ? path_ : j_.files.front().target));
    while (!plat::FolderExists(room) && room != "/" && room != ".") room = FolderOf(room);
    const auto space = std::filesystem::space(room, ec);
    const unsigned long long need =
        (contentSteps ? bytes + largest
                      : std::min<unsigned long long>(bytes, (64ULL << 20) + largest)) +
        j_.records.size() * (2ULL * (AEH_HEADER_SIZE + 18 * j_.sensors) + 16) + (1ULL << 20);
    if (!ec && space.available < need)
      return plat::Format("The disk holding %s has %llu bytes free; the run needs about %llu.",
                          j_.files.front().target.c_str(),
                          static_cast<unsigned long long>(space.available), need) +
             nothing;
  }
  if (!j_.records.empty()) {
    CAEHypo* h = doc_.m_pHypo.get();
    if (!h || !h->m_fpAEH) return "No catalogue is open." + nothing;
    if (h->m_bReadOnly) return "The catalogue is open for reading only." + nothing;
    if (std::string change = h->CatalogueChange(); !change.empty()) return change + nothing;
    if (const std::string why = plat::WhyNotWritable(h->CataloguePath()); !why.empty())
      return plat::Format("The catalogue %s can not be written now (%s).",
                          h->CataloguePath().c_str(), why.c_str()) +
             nothing;
    // A record written since the run read it (by another program, too, which this copy's
    // reads so far may not show): the plan was made from what it held.
    ReadAnew(doc_);
    for (const EFR_Record& r : j_.records)
      if (RecordStands(doc_, r, j_.sensors) == Stand::Neither)
        return plat::Format("Record %d changed since the run read it.", r.number) + nothing;
    // A locked record is changed only by being moved, whole, to another number of the plan.
    std::vector<std::vector<std::uint8_t>> moved;
    for (const EFR_Record& r : j_.records) moved.push_back(Encoded(r.after, j_.sensors));
    for (const EFR_Record& r : j_.records) {
      const std::vector<std::uint8_t> was = Encoded(r.before, j_.sensors);
      if (r.existed && (r.before.nFlags & AEH_FLAG_LOCKED) &&
          was != Encoded(r.after, j_.sensors) &&
          std::find(moved.begin(), moved.end(), was) == moved.end())
        return plat::Format("Record %d is locked.", r.number) + nothing;
    }
  }
  return std::string();
}

bool CEventFileRun::Apply(std::string* said) {
  said->clear();
  if (const std::string refusal = Check(); !refusal.empty()) {
    *said = refusal;
    return false;
  }
  Applying().insert(RealKey(path_));
  j_.folders = absent_;
  if (!j_.records.empty() && doc_.m_pHypo && doc_.m_pHypo->m_fpAEH)
    j_.length = doc_.m_pHypo->GetNumAE();
  std::string why;
  // The old bytes of each file the run replaces without reading it, for a put back.
  std::vector<std::string> kept;
  const auto dropKept = [&kept] {
    for (const std::string& k : kept) plat::DeleteFile(plat::ResolvePath(k));
  };
  // New contents are made after the note stands, naming where each will be kept: a run
  // cut short while it makes them is found at the next opening and what it kept aside
  // removed, and no other run starts over the same files meanwhile.
  const bool making = std::any_of(j_.files.begin(), j_.files.end(),
                                  [](const EFR_File& f) { return !f.staged.empty(); });
  if (making) {
    for (std::size_t k = 0; k < j_.files.size(); ++k)
      if (!j_.files[k].staged.empty() && !j_.files[k].wasSum.empty())
        j_.files[k].kept = plat::Format("%s.%d", path_.c_str(), static_cast<int>(k));
    if (!EFR_WriteJournal(path_, j_, &why)) {
      *said = plat::Format("%s wrote nothing: the note it keeps could not be written.\nSave "
                           "file failed!!\n%s",
                           j_.command.c_str(), plat::WriteFailureText(path_, why).c_str());
      return false;
    }
    kept.push_back(path_);
  }
  // The first step reading each source, its key worked out once: asked per step over all
  // the steps before it, 10,000 files took 50 million path resolutions (over 200 s).
  std::map<std::string, std::size_t> firstReading;
  for (std::size_t k = 0; k < j_.files.size(); ++k)
    firstReading.emplace(Key(j_.files[k].source), k);
  for (std::size_t k = 0; k < j_.files.size(); ++k) {
    EFR_File& f = j_.files[k];
    std::vector<std::uint8_t> bytes;
    if (!f.staged.empty()) {
      // The new contents, made from the source as it still holds what was planned, and the
      // target's old bytes: both on the disk before the note names them.
      kept.push_back(f.staged);
      std::string made = makes_[k](f.source, f.staged);
      if (made.empty() && ((f.toSum = Sum(f.staged)).empty() || f.toSum == "unreadable"))
        made = f.staged + " could not be read back.";
      if (made.empty() && SourceSum(f) != f.fromSum)
        made = f.source + " changed while the run read it.";
      if (made.empty() && !f.wasSum.empty()) {
        if (!ReadWhole(f.target, &bytes) || Sum(bytes) != f.wasSum)
          made = f.target + " no longer holds what was read from it.";
        else if (CommitBytes(f.kept, bytes, &why))
          kept.push_back(f.kept);
        else
          made = why;
      }
      if (!made.empty()) {
        dropKept();
        const std::string head = "Save file failed!!\n";
        if (made.rfind(head, 0) == 0) made = made.substr(head.size());
        *said = plat::Format("%s wrote nothing: the new contents of %s could not be made and "
                             "kept aside.\n%s%s",
                             j_.command.c_str(), f.target.c_str(), head.c_str(), made.c_str());
        return false;
      }
      continue;
    }
    const std::string target = plat::ResolvePath(f.target);
    const auto reading = firstReading.find(plat::ToLower(target));
    if ((reading != firstReading.end() && reading->second <= k) || !plat::FileExists(target))
      continue;
    f.kept = plat::Format("%s.%d", path_.c_str(), static_cast<int>(k));
    if (!ReadAll(f.target, &bytes) || !CommitBytes(f.kept, bytes, &why)) {
      dropKept();
      *said = plat::Format("%s wrote nothing: the old contents of %s could not be kept aside "
                           "for a put back.\n%s",
                           j_.command.c_str(), f.target.c_str(), why.c_str());
      return false;
    }
    kept.push_back(f.kept);
  }
  if (!EFR_WriteJournal(path_, j_, &why)) {
    dropKept();
    *said = plat::Format("%s wrote nothing: the note it keeps could not be written.\nSave file "
                         "failed!!\n%s",
                         j_.command.c_str(), plat::WriteFailureText(path_, why).c_str());
    return false;
  }
  // Every file and record as the run read it, on disk right before its first write: a
  // file or record another program wrote since (while the run's question was up, or while it
  // made new contents) is never written over, and nothing is changed.
  if (const std::string changed = ChangedOnDisk(doc_, j_); !changed.empty()) {
    plat::DeleteFile(plat::ResolvePath(path_));
    dropKept();
    *said = changed + " Nothing was changed.";
    return false;
  }
  bool filesDone = false;
  if ((filesDone = DoFiles(j_, &why)) && DoRecords(doc_, j_, true, &why)) {
    // A run that leaves a recording in two files or records ends with its command's
    // question about them: its journal stands until the run is done with (a kill at the
    // question leaves it, and the next opening asks again).
    if (!LeftByRun(doc_, j_, path_).Empty()) {
      asking_ = true;
      return true;
    }
    plat::DeleteFile(plat::ResolvePath(path_));
    dropKept();
    return true;
  }
  // The run is one whole: what it did is put back.
  std::string back;
  std::vector<int> left;  // records written by another hand since, which stay as they are
  const bool recordsBack = !filesDone || DoRecords(doc_, j_, false, &back, &left);
  const bool filesBack = recordsBack && UndoFiles(j_, &back);
  if (filesBack) {
    RemoveFolders(j_);
    plat::DeleteFile(plat::ResolvePath(path_));
    dropKept();
    *said = left.empty()
                ? plat::Format("%s stopped.\nSave file failed!!\n%s\nEvery file and record it "
                               "had changed was put back as it was: nothing was changed.",
                               j_.command.c_str(), why.c_str())
                : plat::Format("%s stopped.\nSave file failed!!\n%s\nEvery file and record it "
                               "had changed was put back as it was.%s",
                               j_.command.c_str(), why.c_str(), OtherHandText(left).c_str());
  } else {
    *said = plat::Format("%s stopped.\nSave file failed!!\n%s\nWhat it had changed could not all "
                         "be put back (%s). "
                         "Its note %s stays: the next opening of the experiment offers to "
                         "finish the run or to put it back.",
                         j_.command.c_str(), why.c_str(), back.c_str(), path_.c_str());
    // Owned by no running copy now, so that the next opening takes it up.
    EFR_Journal orphan = j_;
    orphan.owner = "0@" + j_.owner.substr(j_.owner.find('@') + 1);
    EFR_WriteJournal(path_, orphan, &back);
  }
  return false;
}

namespace {

// Where the run of a note stands with each of its files and records, as read now.
struct Standing {
  std::vector<int> filesDone, filesLeft, recordsDone, recordsLeft;
  std::vector<std::string> neither;  // files holding neither what the run found nor wrote
  std::vector<int> otherHand;        // records written since by another hand
};

Standing StandingOf(CTremviaDoc& doc, const EFR_Journal& j, bool catalogue) {
  Standing s;
  for (const EFR_File& f : j.files) {
    const int n = f.staged.empty() ? WholeNumber(f.target, f.after.event) : f.number;
    switch (FileStands(f)) {
      case Stand::After: s.filesDone.push_back(n); break;
      case Stand::Before: s.filesLeft.push_back(n); break;
      case Stand::Neither: s.neither.push_back(f.target); break;
    }
  }
  if (!catalogue) return s;
  ReadAnew(doc);
  for (const EFR_Record& r : j.records) {
    // A record the run was to leave as it is is neither written nor left by it.
    if (r.existed && Encoded(r.before, j.sensors) == Encoded(r.after, j.sensors)) continue;
    switch (RecordStands(doc, r, j.sensors)) {
      case Stand::After: s.recordsDone.push_back(r.number); break;
      case Stand::Before: s.recordsLeft.push_back(r.number); break;
      case Stand::Neither: s.otherHand.push_back(r.number); break;
    }
  }
  return s;
}

std::string ListText(const char* what, const std::vector<int>& v) {
  return plat::Format("%s%s %s", what, v.size() > 1 ? "s" : "", RJ_Ranges(v).c_str());
}

// What the run did to its files and records and what it left, as sentences each with a
// leading space.
std::string DoneText(const EFR_Journal& j, const Standing& s, bool catalogue) {
  std::string text;
  if (!j.files.empty()) {
    text += s.filesDone.empty() ? plat::Format(" No event file was %s yet", j.verb.c_str())
                                : " " + ListText("Event file", s.filesDone) + " " +
                                      (s.filesDone.size() > 1 ? "were " : "was ") + j.verb;
    if (!s.filesLeft.empty())
      text += "; " + ListText("event file", s.filesLeft) +
              (s.filesLeft.size() > 1 ? " were" : " was") + " not";
    text += ".";
  }
  if (!j.records.empty() && catalogue) {
    text += s.recordsDone.empty() ? std::string(" No record was written yet")
                                  : " " + ListText("Record", s.recordsDone) +
                                        (s.recordsDone.size() > 1 ? " were" : " was") + " written";
    if (!s.recordsLeft.empty())
      text += "; " + ListText("record", s.recordsLeft) +
              (s.recordsLeft.size() > 1 ? " were" : " was") + " not";
    text += ".";
  }
  return text;
}

void SayDamaged(const std::string& path, const std::string& damage) {
  plat::AfxMessageBox(plat::Format("The note %s of a run over event files is damaged (%s). "
                                   "It is kept as it is, and nothing it names was finished or "
                                   "put back; while it stands no run starts over its set. "
                                   "Check the set's files and records, then remove the note.",
                                   path.c_str(), damage.c_str()),
                      MB_OK | MB_ICONEXCLAMATION);
}

// A file of each set of event files in `folder` (its numbered NAME.kk folders, and its own
// files when it is a folder of .aew or .sg2 files), from which AEW_EventPathOfSet names every
// event of the set; the file need not exist. `below` receives the folder's other folders.
void SetsIn(const std::string& folder, std::vector<std::string>* sets,
            std::vector<std::string>* below) {
  for (const plat::FindData& fd : plat::FindFiles(folder + "/*.*")) {
    const std::size_t dot = fd.name.rfind('.');
    const bool suffixed = dot != std::string::npos && dot > 0 && dot + 1 < fd.name.size();
    if (fd.isFolder) {
      if (suffixed && fd.name.find_first_not_of("0123456789", dot + 1) == std::string::npos)
        sets->push_back(folder + "/" + fd.name + "/000000.WAV");
      else if (below && fd.name[0] != '.')
        below->push_back(folder + "/" + fd.name);
      continue;
    }
    if (!suffixed || AEW_EventNumberOfPath(fd.name, static_cast<int>(fd.name.size() - dot)) < 0)
      continue;
    const std::string suffix = fd.name.substr(dot);
    if (plat::EqualsNoCase(suffix, ".aew") || plat::EqualsNoCase(suffix, ".sg2"))
      sets->push_back(folder + "/000000" + suffix);
  }
}

// Why a note that reads whole cannot be one its run wrote, from its numbers against what
// the run can write: a catalogue length before the run past the catalogue's length now (a
// run takes no record away), or a record past that length (one the run adds) that neither
// a file of its plan nor an event file of the sets beside the note bears the number of (a
// record's number is its event's). "" when its numbers fit.
std::string OutsideItsRun(CTremviaDoc& doc, const EFR_Journal& j, const std::string& path) {
  if (j.records.empty() || !CatalogueIsTheRuns(doc, j)) return std::string();
  CAEHypo& h = *doc.m_pHypo;
  const int now = h.GetNumAE();
  if (j.length > now)
    return plat::Format("it says the catalogue held %d records before the run, but %s holds "
                        "%d, and a run takes no record away",
                        j.length, h.CataloguePath().c_str(), now);
  const int end = j.length >= 0 ? j.length : now;
  std::set<int> numbered;  // the events of the plan's files
  for (const EFR_File& f : j.files)
    if (f.staged.empty()) {
      numbered.insert(WholeNumber(f.target, f.after.event));
      numbered.insert(WholeNumber(f.source, f.before.event));
    } else {
      numbered.insert(f.number);
    }
  // The event files a record the run adds may be the event of: those of the sets the
  // note's files belong to and of the set of the event in hand, then (asked only when
  // those have none) those of the sets beside the note and one folder below it, where
  // auto-loading's sets stand (a set of .aew files in its own folder, NAME.kk folders
  // under "raw"). Each set is named as the program names its files.
  std::vector<std::string> sets;
  std::set<std::string> named;  // each set once, by its name of event 0
  const auto add = [&](const std::vector<std::string>& files) {
    for (const std::string& file : files)
      if (named.insert(plat::ToLower(AEW_EventPathOfSet(file, 0))).second) sets.push_back(file);
  };
  for (const EFR_File& f : j.files)
    for (const std::string* p : {&f.source, &f.target})
      if (!p->empty()) add({*p});
  bool around = false;
  const auto numberedFile = [&](int n) {
    if (doc.m_pWave && !doc.m_pWave->m_strPath.empty())
      if (const std::string file = doc.m_pWave->EventFile(n);
          !file.empty() && plat::FileExists(plat::ResolvePath(file)))
        return true;
    for (std::size_t i = 0;; ++i) {
      if (i == sets.size()) {
        if (around) return false;
        around = true;
        std::vector<std::string> found, below;
        SetsIn(FolderOf(plat::ResolvePath(path)), &found, &below);
        for (const std::string& b : below) SetsIn(b, &found, nullptr);
        add(found);
        if (i == sets.size()) return false;
      }
      if (plat::FileExists(plat::ResolvePath(AEW_EventPathOfSet(sets[i], n)))) return true;
    }
  };
  for (const EFR_Record& r : j.records) {
    if (r.number < end || numbered.contains(r.number) || numberedFile(r.number))
      continue;
    return plat::Format("it names record %d, past the %d records the catalogue held before "
                        "the run, and neither a file of the run nor an event file of the set "
                        "in hand or of a set beside the note bears that number",
                        r.number, end);
  }
  return std::string();
}

}  // namespace

std::string EFR_OlderOwnerText(const std::string& path, const std::string& command,
                               const std::string& owner) {
  long pid = 0;
  std::string name;
  if (owner == plat::WriterOwner() || !plat::OlderOwnerRunning(owner, &pid, &name))
    return std::string();
  const bool self = pid == static_cast<long>(::getpid());
  const std::string process =
      self ? plat::Format("process %ld, this copy of the program, which did not write the note",
                          pid)
      : name.empty() ? plat::Format("process %ld", pid)
                     : plat::Format("process %ld (%s)", pid, name.c_str());
  return plat::Format(
      "The note %s of a run over event files (%s) names the copy of the program that owns it "
      "in an older form, by its process number alone (%s), and %s runs under that number now: "
      "whether the run was cut short or is still being made cannot be told. The note waits "
      "for that process: it is kept, nothing it names is finished or put back, and while it "
      "stands no run starts over its set. Once %s has ended, the next opening offers to "
      "finish the run or to put it back.",
      path.c_str(), command.c_str(), owner.c_str(), process.c_str(),
      self ? "this copy of the program" : plat::Format("process %ld", pid).c_str());
}

bool CEventFileRun::Resume(CTremviaDoc& doc, const std::string& path) {
  EFR_Journal j;
  std::string damage;
  if (!EFR_ReadJournal(path, &j, &damage)) {
    SayDamaged(path, damage);
    return false;
  }
  // A run another copy of the program is making (or one on another machine, which cannot
  // be told gone) is that copy's: nothing of it is touched. One this copy is applying is
  // no run cut short; one this copy offered before (and the user left) is offered again.
  // An owner of the older form, told by its pid alone, may be any process given that pid
  // since: the note is left alone, and said, naming the process it waits for.
  if (Applying().contains(RealKey(path))) return false;
  const bool zero = j.owner.rfind("0@", 0) == 0;
  const auto offered = Offered().find(RealKey(path));
  const bool ours = offered != Offered().end() && offered->second == static_cast<long>(::getpid()) &&
                    j.owner == plat::WriterOwner();
  if (!plat::OwnerOnThisMachine(j.owner)) return false;
  if (!zero && !ours && !plat::OwnerGone(j.owner)) {
    if (const std::string waits = EFR_OlderOwnerText(path, j.command, j.owner); !waits.empty())
      plat::AfxMessageBox(waits, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // A note names its files by where they were: copied or moved with its experiment, it
  // names another folder's, which this opening must not finish or put back.
  {
    const std::string at = Key(path);
    bool elsewhere = !j.at.empty() && RealKey(j.at) != RealKey(path);
    for (const EFR_File& f : j.files)
      for (const std::string* p : {&f.kept, &f.staged})
        if (!p->empty() && Key(*p).rfind(at + ".", 0) != 0) elsewhere = true;
    if (elsewhere) {
      plat::AfxMessageBox(
          plat::Format("The note %s of a run cut short (%s) was written as %s: the experiment "
                       "was copied or moved after the run was cut short, and the note names the "
                       "files of that folder. Nothing it names was finished or put back; the "
                       "note is kept, and while it stands no run starts over this set. Finish "
                       "or put back the run where it was made, then remove this note.",
                       path.c_str(), j.command.c_str(), j.at.empty() ? "another" : j.at.c_str()),
          MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  // Numbers that read as numbers but that no run over this catalogue and set can have
  // written (a record a thousand million past the end): finished, the catalogue would grow
  // past any use. The note is damaged.
  if (const std::string beyond = OutsideItsRun(doc, j, path); !beyond.empty()) {
    SayDamaged(path, beyond);
    return false;
  }
  // A copy that cannot write the catalogue can neither finish nor put back a run with
  // records: it would change the files and stop at the first record. Not offered; the note
  // waits, untouched, for a copy that can write the catalogue.
  if (!j.records.empty() && CatalogueIsTheRuns(doc, j))
    if (const std::string why = CatalogueUnwritable(doc); !why.empty()) {
      plat::AfxMessageBox(
          plat::Format("%s was cut short (its note: %s), and it can be neither finished nor put "
                       "back from here: %s. Nothing was changed; the note is kept, and the run is "
                       "offered again at an opening that can write the catalogue.",
                       j.command.c_str(), path.c_str(), why.c_str()),
          MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  // The copy that offers the run owns its note from now on: another copy opened meanwhile
  // leaves it alone rather than finishing or putting back the same run beside this one.
  if (!ours) {
    EFR_Journal mine = j;
    mine.owner = plat::WriterOwner();
    std::string why;
    if (EFR_WriteJournal(path, mine, &why)) {
      j.owner = mine.owner;
      Offered()[RealKey(path)] = static_cast<long>(::getpid());
    }
  }
  // Cut short while it made the new contents of its files: it had changed none of them.
  if (std::any_of(j.files.begin(), j.files.end(),
                  [](const EFR_File& f) { return !f.staged.empty() && f.toSum.empty(); })) {
    for (const EFR_File& f : j.files)
      for (const std::string* p : {&f.kept, &f.staged})
        if (!p->empty()) plat::DeleteFile(plat::ResolvePath(*p));
    RemoveFolders(j);
    plat::DeleteFile(plat::ResolvePath(path));
    ClearLeftovers(FolderOf(plat::ResolvePath(path)));
    plat::AfxMessageBox(plat::Format("%s was cut short before it changed any file: the program "
                                     "ended while it made the new contents (its note: %s). "
                                     "Every file is as it was before the run; the note and what "
                                     "the run had kept aside were removed.",
                                     j.command.c_str(), path.c_str()),
                        MB_OK | MB_ICONINFORMATION);
    return false;
  }
  const bool catalogue = CatalogueIsTheRuns(doc, j);
  const Standing st = StandingOf(doc, j, catalogue);
  std::string text = plat::Format("%s was cut short: the program ended before the run did "
                                  "(its note: %s).",
                                  j.command.c_str(), path.c_str()) +
                     DoneText(j, st, catalogue);
  if (!catalogue || !st.neither.empty()) {
    std::string named;
    for (std::size_t i = 0; i < st.neither.size() && i < 4; ++i)
      named += (i == 0 ? "" : ", ") + st.neither[i];
    text += !catalogue
                ? plat::Format(" Its records are in the catalogue %s, which is not the one open "
                               "now: open that experiment to finish the run or put it back.",
                               j.catalogue.c_str())
                : plat::Format(" %s hold%s neither what the run found nor what it was to "
                               "write: changed since.",
                               named.c_str(), st.neither.size() > 1 ? "" : "s");
    text += " Nothing was changed; the note stays, and this is said again at the next opening.";
    plat::AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // A record written since by another hand holds a later write: the run cannot be finished
  // over it, and is not offered so; a put back leaves it as it is.
  int answer = IDCANCEL;
  if (st.otherHand.empty()) {
    text += " Yes finishes the run, as it would have ended; No puts every file and record back "
            "as before the run; Cancel leaves every file and record as it is, and the note "
            "standing.";
    answer = plat::AfxMessageBox(text, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3);
  } else {
    const bool many = st.otherHand.size() > 1;
    text += plat::Format(" %s hold%s neither what the run found nor what it was to write: "
                         "written since by another hand, so the run cannot be finished. OK puts "
                         "every other file and record back as before the run and leaves %s as "
                         "%s; Cancel leaves every file and record as it is, and the note "
                         "standing.",
                         ListText("Record", st.otherHand).c_str(), many ? "" : "s",
                         many ? "them" : "it", many ? "they are" : "it is");
    answer = plat::AfxMessageBox(text, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK
                 ? IDNO
                 : IDCANCEL;
  }
  if (answer == IDCANCEL) return false;
  // What another program wrote while the question was up counts: the run is finished only
  // over files and records that still hold what it found or what it wrote, read from the
  // disk now, before its first write.
  {
    std::string changed = answer == IDYES ? ChangedOnDisk(doc, j) : std::string();
    if (answer == IDNO && !j.records.empty())
      if (std::string why = CatalogueUnwritable(doc); !why.empty()) {
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        changed = why + ".";
      }
    if (!changed.empty()) {
      plat::AfxMessageBox(plat::Format("%s was not %s: %s Nothing was changed; the note %s "
                                       "stays, and the run is offered again at the next "
                                       "opening.",
                                       j.command.c_str(), answer == IDYES ? "finished" : "put back",
                                       changed.c_str(), path.c_str()),
                          MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  // The hidden files the killed copy's writer left beside the run's files (new bytes never
  // put in place, old bytes kept aside as a second name of a file): what each file is to
  // hold either way is in the note and the files, and a file with a second name is one the
  // writer does not replace. A file kept aside whose file is not there stays.
  std::map<std::string, bool> folders;
  folders.emplace(FolderOf(plat::ResolvePath(path)), true);  // the note's own, and its files'
  for (const EFR_File& f : j.files) {
    if (!f.staged.empty()) folders.emplace(FolderOf(plat::ResolvePath(f.staged)), true);
    folders.emplace(FolderOf(plat::ResolvePath(f.source)), true);
    folders.emplace(FolderOf(plat::ResolvePath(f.target)), true);
  }
  for (const auto& [folder, unused] : folders) ClearLeftovers(folder);
  std::string why;
  std::vector<int> left;
  const bool done = answer == IDYES
                        ? DoFiles(j, &why) && DoRecords(doc, j, true, &why)
                        : DoRecords(doc, j, false, &why, &left) && UndoFiles(j, &why);
  if (done && answer == IDNO) RemoveFolders(j);
  if (!done) {
    // What the answer changed before it stopped is said, as it stands now: the note still
    // finishes or puts back the rest.
    std::string now = DoneText(j, StandingOf(doc, j, catalogue), catalogue);
    if (!left.empty()) now += OtherHandText(left);
    plat::AfxMessageBox(plat::Format("%s could not be %s: %s\nAs it stands now:%s The note %s "
                                     "stays, and the run is offered again at the next opening.",
                                     j.command.c_str(), answer == IDYES ? "finished" : "put back",
                                     why.c_str(), now.c_str(), path.c_str()),
                        MB_OK | MB_ICONEXCLAMATION);
  } else {
    // Finished, the run ends as it would have: with its question about what it leaves
    // twice. The note goes once that is answered, so that a kill at the question asks it
    // again.
    if (answer == IDYES)
      if (const LeftToAsk twice = LeftByRun(doc, j, path); !twice.Empty())
        AskWhatIsLeft(doc, j, twice);
    plat::DeleteFile(plat::ResolvePath(path));
    for (const EFR_File& f : j.files)
      for (const std::string* p : {&f.kept, &f.staged})
        if (!p->empty()) plat::DeleteFile(plat::ResolvePath(*p));
  }
  if (!j.records.empty()) doc.ReadEventListAgain();
  if (!done) return true;
  plat::Ui().SetPaneText(0,
                         plat::Format("%s %s%s", j.command.c_str(),
                                      answer == IDYES ? "finished" : "put back: nothing of it stays",
                                      left.empty() ? ""
                                      : plat::Format("; record%s %s, written since by another "
                                                     "hand, kept what %s",
                                                     left.size() > 1 ? "s" : "",
                                                     RJ_Ranges(left).c_str(),
                                                     left.size() > 1 ? "they hold" : "it holds")
                                            .c_str()),
                         true);
  return true;
}

#include "aecore/document/RunJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

#include "aecore/waveform/AEWHeader.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/RecordFile.h"
#include "platform/Strings.h"

namespace {

constexpr const char* kMagic = "TREMVIA RUN JOURNAL 1";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

// Two paths naming one file (names are found without regard to case).
std::string FileKey(const std::string& path) { return plat::ToLower(plat::ResolvePath(path)); }

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                    : path.substr(0, slash);
}

// Whether a header holds the start `b` (its set too, where `b` names one).
bool SameStart(const RJ_Recording& a, const RJ_Recording& b) {
  return (b.set.empty() || a.set == b.set) && a.sec == b.sec && a.usec == b.usec &&
         std::equal(a.calendar, a.calendar + 6, b.calendar);
}

// What a file handed to the writer holds, as the file itself, or the writer's hidden files
// left beside it, say: the run's new contents, the old ones, or neither can tell.
// Gone: the file is not there, and the writer kept its old bytes aside.
enum class Holds { New, Old, Unknown, Gone };

// The writer's hidden files the run left, found once per folder.
class Leftovers {
 public:
  const std::vector<plat::WriterLeftover>& In(const std::string& folder) {
    auto it = byFolder_.find(folder);
    if (it == byFolder_.end()) it = byFolder_.emplace(folder, plat::WriterLeftovers(folder)).first;
    return it->second;
  }
  // Those written for the file `path` (a resolved path).
  std::vector<plat::WriterLeftover> Of(const std::string& path) {
    std::vector<plat::WriterLeftover> out;
    const std::size_t slash = path.find_last_of('/');
    const std::string name = plat::ToLower(slash == std::string::npos ? path : path.substr(slash + 1));
    for (const plat::WriterLeftover& l : In(FolderOfPath(path)))
      if (plat::ToLower(l.target) == name) out.push_back(l);
    return out;
  }

 private:
  std::map<std::string, std::vector<plat::WriterLeftover>> byFolder_;
};

// The header of `path` against what the run's entry held before and is to hold after, the
// run writing it as event `number`.
Holds ByHeader(const std::string& path, const RunJournal::Entry& e, int number) {
  RJ_Recording now;
  if (!e.after.read || !RJ_ReadRecording(path, &now)) return Holds::Unknown;
  if (e.rec.read && SameStart(e.rec, e.after)) {
    // A run that keeps the start (a renumbering, a time-mark correction whose file needed
    // no new time) is told by the number the header names, where the two numbers differ.
    if (!SameStart(now, e.after)) return Holds::Unknown;
    const int was = e.rec.event, to = number & 0xFFFF;
    if (was == to) return Holds::Unknown;
    return now.event == to ? Holds::New : now.event == was ? Holds::Old : Holds::Unknown;
  }
  if (SameStart(now, e.after)) return Holds::New;
  if (e.rec.read && SameStart(now, e.rec)) return Holds::Old;
  return Holds::Unknown;
}

// Entry `e`, handed to the writer as number `number`: is it in place?
Holds FileHolds(const RunJournal& j, const RunJournal::Entry& e, int number, Leftovers& left) {
  const std::string target = plat::ResolvePath(RJ_TargetPath(j, number));
  const bool exists = plat::FileExists(target);
  Holds h = exists ? ByHeader(target, e, number) : Holds::Unknown;
  // A run that rewrites its files where they are (its numbers being their own) may find
  // them under names of another pattern.
  if (h == Holds::Unknown && !exists) h = ByHeader(plat::ResolvePath(e.source), e, number);
  if (h != Holds::Unknown) return h;
  // The writer puts each file's new bytes in place by renaming its hidden file over it,
  // keeping the old bytes aside under a second hidden name until the batch is in place: a
  // new file still hidden was not put in place; old bytes kept aside belong to one that was.
  bool hidden = false, keptAside = false;
  for (const plat::WriterLeftover& l : left.Of(target)) (l.backup ? keptAside : hidden) = true;
  if (hidden) return Holds::Old;
  // Old bytes kept aside with no file in their place (removed since the kill): those bytes
  // are the recording's only copy, and an account that called the file in place would have
  // them removed with the note.
  if (keptAside) return exists ? Holds::New : Holds::Gone;
  // A file that is not there was never put there (a run writing new files).
  return exists ? Holds::Unknown : Holds::Old;
}


}  // namespace

std::string RJ_Recording::Key() const {
  return plat::Format("%s|%d-%d-%d %d:%d:%d|%d", set.c_str(), calendar[0], calendar[1],
                      calendar[2], calendar[3], calendar[4], calendar[5], usec);
}

bool RJ_ReadRecording(const std::string& path, RJ_Recording* out) {
  *out = RJ_Recording{};
  plat::File f;
  if (!f.Open(path, "rb")) return false;
  const long long len = f.GetLength();
  // A 7-byte magic (an odd length) puts the rest of the header one byte earlier.
  const std::size_t magic = (len & 1) ? 7 : 8;
  std::uint8_t image[AEW_HEADER_BYTES] = {};
  if (f.Read(image, magic) != magic || f.Read(image + 8, 56) != 56) return false;
  if (std::memcmp(image, "AEWAVE", 6) != 0 && std::memcmp(image, "AEW", 3) != 0) return false;
  AEWHeader h;
  AEW_DecodeHeader(image, &h);
  out->read = true;
  out->set.assign(h.szName, strnlen(h.szName, sizeof h.szName));
  out->event = h.nEvent16;
  out->sec = h.nSec;
  out->usec = h.nUsec;
  const int cal[6] = {h.nYear, h.nMonth, h.nDay, h.nHour, h.nMinute, h.nSecond};
  std::copy(cal, cal + 6, out->calendar);
  return true;
}

bool RJ_Number(const std::string& s, long long lo, long long hi, long long* v) {
  if (s.empty() || s.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  const long long x = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0' || x < lo || x > hi) return false;
  *v = x;
  return true;
}

std::string RJ_PathFor(const std::string& folder, const std::string& name) {
  return folder + "/" + name + ".RUN";
}

std::string RJ_TargetPath(const RunJournal& j, int n) {
  return plat::Format("%s/%s.%02d/%06d.WAV", j.folder.c_str(), j.name.c_str(), n / 1000, n);
}

bool RJ_Write(const std::string& path, const RunJournal& j, std::string* reason) {
  std::string text = std::string(kMagic) + "\n";
  text += "command\t" + j.command + "\n";
  if (!j.owner.empty()) text += "owner\t" + j.owner + "\n";
  text += plat::Format("set\t%s\t%s\t%d\n", j.folder.c_str(), j.name.c_str(), j.first);
  if (j.progress) text += "progress\t" + j.verb + "\n";
  for (const RunJournal::Entry& e : j.entries) {
    const RJ_Recording& r = e.rec;
    text += plat::Format("entry\t%d\t%d\t%s\t%d\t%d\t%d", e.target, r.read ? 1 : 0, r.set.c_str(),
                         r.event, r.sec, r.usec);
    for (const int c : r.calendar) text += plat::Format("\t%d", c);
    text += "\t" + e.source + "\n";
  }
  for (std::size_t k = 0; k < j.entries.size(); ++k) {
    const RJ_Recording& a = j.entries[k].after;
    if (!a.read) continue;
    text += plat::Format("after\t%d\t%s\t%d\t%d\t%d", static_cast<int>(k), a.set.c_str(), a.event,
                         a.sec, a.usec);
    for (const int c : a.calendar) text += plat::Format("\t%d", c);
    text += "\n";
  }
  for (const auto& [entry, number] : j.sent) text += plat::Format("sent\t%d\t%d\n", entry, number);
  for (const auto& [entry, number] : j.done) text += plat::Format("done\t%d\t%d\n", entry, number);
  return plat::WriteFileAtomically(path, text, reason);
}

bool RJ_AppendDone(const std::string& path, int entry, int number, bool placed,
                   std::string* reason) {
  // A line that grows the note as the run goes: appended whole, so that a kill leaves the
  // lines before it as they were.
  plat::RecordFile f;
  if (!f.Open(path, "a")) {  // rows of text, only ever added
    if (reason) *reason = std::strerror(errno ? errno : EIO);
    return false;
  }
  const bool ok =
      f.AppendWhole(plat::Format("%s\t%d\t%d\n", placed ? "done" : "sent", entry, number));
  const int err = f.Error();
  const bool closed = f.Close();
  if ((!ok || !closed) && reason) *reason = std::strerror(err ? err : EIO);
  return ok && closed;
}

bool RJ_Read(const std::string& path, RunJournal* j, std::string* damage) {
  *j = RunJournal{};
  const auto bad = [damage](const std::string& why) {
    if (damage) *damage = why;
    return false;
  };
  plat::File f;
  if (!f.Open(path, "rb")) return bad("it cannot be read");
  const long long length = f.GetLength();
  if (length <= 0) return bad("it is empty");
  if (length > (64LL << 20)) return bad("it is longer than any note the program writes");
  std::string all(static_cast<std::size_t>(length), '\0');
  if (f.Read(all.data(), all.size()) != all.size()) return bad("it cannot be read");
  // A line without its end is one a kill cut while it was added: it says nothing.
  all.erase(all.find_last_of('\n') == std::string::npos ? 0 : all.find_last_of('\n') + 1);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t nl = all.find('\n', at);
    std::string line = all.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = nl + 1;
  }
  if (lines.empty() || lines.front() != kMagic) return bad("its first line is not a run note's");
  // The numbers a run writes: event numbers as file names hold them, a header's 16-bit
  // number and calendar fields, int32 seconds, microseconds of one second.
  constexpr long long kNumbers = 99999999;
  // set, event, sec, usec and the six calendar fields from v[at].
  const auto recording = [](const std::vector<std::string>& v, std::size_t at, RJ_Recording* r) {
    static const long long lo[9] = {-1, INT32_MIN, 0, 0, 0, 0, 0, 0, 0};  // -1: not read
    static const long long hi[9] = {65535, INT32_MAX, 999999, 32767, 32767, 32767, 32767, 32767, 32767};
    long long n[9];
    for (std::size_t k = 0; k < 9; ++k)
      if (!RJ_Number(v[at + 1 + k], lo[k], hi[k], &n[k])) return false;
    r->set = v[at];
    r->event = static_cast<int>(n[0]);
    r->sec = static_cast<std::int32_t>(n[1]);
    r->usec = static_cast<std::int32_t>(n[2]);
    for (int k = 0; k < 6; ++k) r->calendar[k] = static_cast<int>(n[3 + k]);
    return true;
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> v = Fields(lines[i]);
    const std::string where = plat::Format("line %d", static_cast<int>(i + 1));
    long long x = 0, y = 0;
    if (v[0] == "progress" && v.size() == 2) {
      j->progress = true;
      j->verb = v[1];
    } else if (v[0] == "done" || v[0] == "sent") {
      if (v.size() != 3 || !RJ_Number(v[1], 0, static_cast<long long>(j->entries.size()) - 1, &x) ||
          !RJ_Number(v[2], -1, kNumbers, &y))
        return bad(where + " holds a number out of range");
      (v[0] == "done" ? j->done : j->sent).emplace_back(static_cast<int>(x), static_cast<int>(y));
    } else if (v[0] == "after") {
      if (v.size() != 12 || !RJ_Number(v[1], 0, static_cast<long long>(j->entries.size()) - 1, &x))
        return bad(where + " names no entry of the note");
      RJ_Recording& a = j->entries[static_cast<std::size_t>(x)].after;
      if (!recording(v, 2, &a)) return bad(where + " holds a number out of range");
      a.read = true;
    } else if (v[0] == "command" && v.size() == 2) {
      j->command = v[1];
    } else if (v[0] == "owner" && v.size() == 2) {
      j->owner = v[1];
    } else if (v[0] == "set") {
      if (v.size() != 4 || !RJ_Number(v[3], 0, kNumbers, &x))
        return bad(where + " holds a number out of range");
      j->folder = v[1];
      j->name = v[2];
      j->first = static_cast<int>(x);
    } else if (v[0] == "entry") {
      // target, read, set, event, sec, usec, the six calendar fields, source
      RunJournal::Entry e;
      if (v.size() != 14 || !RJ_Number(v[1], -1, kNumbers, &x) || !RJ_Number(v[2], 0, 1, &y) ||
          !recording(v, 3, &e.rec))
        return bad(where + " holds a number out of range");
      e.target = static_cast<int>(x);
      e.rec.read = y != 0;
      e.source = v[13];
      j->entries.push_back(std::move(e));
    } else {
      return bad(where + " is not one a run note holds");
    }
  }
  if (j->command.empty()) return bad("it names no run");
  return true;
}

std::vector<std::string> RJ_RecordingsTwice(const RunJournal& j) {
  // Every file the run read or may have written.
  std::vector<std::string> paths;
  for (const RunJournal::Entry& e : j.entries) {
    paths.push_back(e.source);
    if (e.target >= 0) paths.push_back(RJ_TargetPath(j, e.target));
  }
  for (int k = 0; k < static_cast<int>(j.entries.size()); ++k)
    paths.push_back(RJ_TargetPath(j, j.first + k));
  std::map<std::string, std::string> byFile;  // file key -> path as on disk
  for (const std::string& p : paths) {
    const std::string resolved = plat::ResolvePath(p);
    if (plat::FileExists(resolved)) byFile.emplace(FileKey(resolved), resolved);
  }
  std::map<std::string, std::vector<std::pair<std::string, RJ_Recording>>> byRecording;
  for (const auto& [key, path] : byFile) {
    RJ_Recording r;
    if (RJ_ReadRecording(path, &r)) byRecording[r.Key()].emplace_back(path, r);
  }
  std::vector<std::string> twice;
  for (auto& [key, files] : byRecording) {
    if (files.size() < 2) continue;
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string names;
    for (std::size_t i = 0; i < files.size(); ++i)
      names += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i].first;
    const RJ_Recording& r = files.front().second;
    twice.push_back(plat::Format("%s (one recording of the set %s, %04d-%02d-%02d %02d:%02d:%02d "
                                 "and %06d us)",
                                 names.c_str(), r.set.c_str(), r.calendar[0], r.calendar[1],
                                 r.calendar[2], r.calendar[3], r.calendar[4], r.calendar[5],
                                 r.usec));
  }
  return twice;
}

std::string RJ_Account(const RunJournal& j) { return RJ_Account(j, nullptr, nullptr); }

std::string RJ_Account(const RunJournal& j, bool* unresolved, std::vector<std::string>* leftovers) {
  if (unresolved) *unresolved = false;
  Leftovers hidden;
  std::string text = plat::Format("%s of the set %s (in %s) was cut short: the program ended "
                                  "before the run did. ",
                                  j.command.c_str(), j.name.c_str(), j.folder.c_str());
  // done: written as planned; already: held its number and was left as it was; left: not
  // written.
  std::vector<int> done, already, left;
  std::vector<int> lost;  // not written, and the file read from no longer holds the event
  bool planned = false;
  for (const RunJournal::Entry& e : j.entries) {
    if (e.target < 0) continue;
    planned = true;
    const std::string target = plat::ResolvePath(RJ_TargetPath(j, e.target));
    RJ_Recording now;
    const bool holds = RJ_ReadRecording(target, &now) && now.Key() == e.rec.Key() &&
                       now.event == (e.target & 0xFFFF);
    const bool own = holds && e.rec.read && e.rec.event == now.event &&
                     FileKey(e.source) == FileKey(target);
    if (!own && !holds) {
      // Not written: its event is where the run read it only while that file holds it.
      RJ_Recording there;
      const std::string source = plat::ResolvePath(e.source);
      if (!(plat::FileExists(source) && RJ_ReadRecording(source, &there) &&
            there.Key() == e.rec.Key()))
        lost.push_back(e.target);
    }
    (own ? already : holds ? done : left).push_back(e.target);
  }
  std::sort(lost.begin(), lost.end());
  std::sort(done.begin(), done.end());
  std::sort(already.begin(), already.end());
  std::sort(left.begin(), left.end());
  bool open = false;  // something the files cannot say
  if (j.progress) {
    // What the run itself noted, file by file, as each was in place.
    const int count = static_cast<int>(j.entries.size());
    std::vector<char> reached(j.entries.size(), 0);
    std::vector<int> wrote;
    int passed = 0;
    for (const auto& [entry, number] : j.done) {
      if (entry < 0 || entry >= count || reached[static_cast<std::size_t>(entry)]) continue;
      reached[static_cast<std::size_t>(entry)] = 1;
      if (number >= 0)
        wrote.push_back(number);
      else
        ++passed;
    }
    // Files handed to the writer whose placing the note could not say yet (the program
    // ended while the disk was putting them in place, or before): their own headers, or
    // the writer's hidden files beside them, say which are in place; what none of them
    // can say is said as such. A file that is not there, its old bytes kept aside, is
    // said below with where those bytes are.
    std::vector<int> maybe, kept, notMade;
    std::string maybeFirst;
    bool gone = false;
    for (const auto& [entry, number] : j.sent) {
      if (entry < 0 || entry >= count || reached[static_cast<std::size_t>(entry)] || number < 0)
        continue;
      reached[static_cast<std::size_t>(entry)] = 1;
      const RunJournal::Entry& e = j.entries[static_cast<std::size_t>(entry)];
      switch (FileHolds(j, e, number, hidden)) {
        case Holds::New: wrote.push_back(number); break;
        case Holds::Old:
          (plat::FileExists(RJ_TargetPath(j, number)) ? kept : notMade).push_back(number);
          break;
        case Holds::Gone: gone = true; break;
        case Holds::Unknown:
          if (maybe.empty()) maybeFirst = e.source;
          maybe.push_back(number);
          break;
      }
    }
    std::sort(wrote.begin(), wrote.end());
    std::sort(kept.begin(), kept.end());
    std::sort(notMade.begin(), notMade.end());
    std::sort(maybe.begin(), maybe.end());
    open = !maybe.empty();
    const auto firstLeft = std::find(reached.begin(), reached.end(), 0);
    const int notReached = static_cast<int>(std::count(reached.begin(), reached.end(), 0));
    const char* verb = j.verb.c_str();
    text += wrote.empty() ? plat::Format("None of its files was %s", verb)
                          : plat::Format("Event file%s %s %s %s", wrote.size() > 1 ? "s" : "",
                                         RJ_Ranges(wrote).c_str(), wrote.size() > 1 ? "were" : "was",
                                         verb);
    if (passed > 0)
      text += plat::Format(" (%d more it went through %s left as %s)", passed,
                           passed > 1 ? "were" : "was", passed > 1 ? "they were" : "it was");
    if (!kept.empty())
      text += plat::Format("; event file%s %s %s not %s: %s as %s", kept.size() > 1 ? "s" : "",
                           RJ_Ranges(kept).c_str(), kept.size() > 1 ? "were" : "was", verb,
                           kept.size() > 1 ? "they are" : "it is",
                           kept.size() > 1 ? "they were" : "it was");
    if (!notMade.empty())
      text += plat::Format("; event file%s %s %s not %s: no file is there under %s name%s",
                           notMade.size() > 1 ? "s" : "", RJ_Ranges(notMade).c_str(),
                           notMade.size() > 1 ? "were" : "was", verb,
                           notMade.size() > 1 ? "their" : "its", notMade.size() > 1 ? "s" : "");
    if (!maybe.empty())
      text += plat::Format("; event file%s %s (from %s) %s being %s as the run ended, and neither "
                           "%s nor the note can say whether %s: %s may hold %s old or %s new "
                           "contents",
                           maybe.size() > 1 ? "s" : "", RJ_Ranges(maybe).c_str(),
                           maybeFirst.c_str(), maybe.size() > 1 ? "were" : "was", verb,
                           maybe.size() > 1 ? "their headers" : "its header",
                           maybe.size() > 1 ? "they were" : "it was",
                           maybe.size() > 1 ? "each" : "it", "its", "its");
    // Every file handed to the writer is noted before the batch is put in place: only
    // files in place show that the run went through them.
    if (notReached > 0)
      text += plat::Format("; the %d file%s from %s on %s not %s: %s as %s. ", notReached,
                           notReached > 1 ? "s" : "",
                           j.entries[static_cast<std::size_t>(firstLeft - reached.begin())]
                               .source.c_str(),
                           notReached > 1 ? "were" : "was", verb,
                           notReached > 1 ? "they are" : "it is",
                           notReached > 1 ? "they were" : "it was");
    else if (kept.empty() && notMade.empty() && maybe.empty() && !gone)
      text += "; it went through every file it was to. ";
    else
      text += ". ";
  } else if (planned) {
    text += done.empty() ? std::string("None of its files was written yet")
                         : plat::Format("Event file%s %s %s written", done.size() > 1 ? "s" : "",
                                        RJ_Ranges(done).c_str(), done.size() > 1 ? "were" : "was");
    if (!already.empty())
      text += plat::Format("; event file%s %s already held %s number%s and %s left as %s",
                           already.size() > 1 ? "s" : "", RJ_Ranges(already).c_str(),
                           already.size() > 1 ? "their" : "its", already.size() > 1 ? "s" : "",
                           already.size() > 1 ? "were" : "was",
                           already.size() > 1 ? "they were" : "it was");
    std::vector<int> held;
    std::set_difference(left.begin(), left.end(), lost.begin(), lost.end(),
                        std::back_inserter(held));
    if (!held.empty())
      text += plat::Format("; %s %s not written: %s still in the file%s %s read from",
                           RJ_Ranges(held).c_str(), held.size() > 1 ? "were" : "was",
                           held.size() > 1 ? "their events are" : "its event is",
                           held.size() > 1 ? "s" : "", held.size() > 1 ? "they were" : "it was");
    if (!lost.empty())
      text += plat::Format("; %s %s not written, and the file%s %s read from no longer "
                           "hold%s %s event%s (removed or changed since)",
                           RJ_Ranges(lost).c_str(), lost.size() > 1 ? "were" : "was",
                           lost.size() > 1 ? "s" : "", lost.size() > 1 ? "they were" : "it was",
                           lost.size() > 1 ? "" : "s", lost.size() > 1 ? "their" : "its",
                           lost.size() > 1 ? "s" : "");
    text += !left.empty() ? std::string(". ")
            : done.empty() ? std::string(". ")
                           : std::string("; every file it was to write was written. ");
  } else if (!j.entries.empty()) {
    text += plat::Format("It was to go through %d event files, from %s to %s, writing them from "
                         "number %d. ",
                         static_cast<int>(j.entries.size()), j.entries.front().source.c_str(),
                         j.entries.back().source.c_str(), j.first);
  }
  // The writer's hidden files of every file the run read or may have written.
  std::vector<std::string> files;
  for (const RunJournal::Entry& e : j.entries) {
    files.push_back(e.source);
    if (e.target >= 0) files.push_back(RJ_TargetPath(j, e.target));
  }
  for (const auto* list : {&j.sent, &j.done})
    for (const auto& [entry, number] : *list)
      if (number >= 0) files.push_back(RJ_TargetPath(j, number));
  std::map<std::string, plat::WriterLeftover> found;  // by path
  for (const std::string& f : files)
    for (const plat::WriterLeftover& l : hidden.Of(plat::ResolvePath(f))) found.emplace(l.path, l);
  // Old bytes the writer kept aside of a file that is no longer there are the only copy of
  // what it held: named first, and kept, whatever the run was.
  std::map<std::string, std::vector<std::string>> keptAside;  // the file's name -> its backups
  for (const auto& [path, l] : found) {
    if (!l.backup) continue;
    const std::string file = FolderOfPath(path) + "/" + l.target;
    if (!plat::FileExists(file)) keptAside[file].push_back(path);
  }
  for (const auto& [file, backups] : keptAside) {
    std::string where;
    for (std::size_t i = 0; i < backups.size(); ++i)
      where += (i == 0 ? "" : " and in ") + backups[i];
    text += plat::Format("%s is not there; its old contents are kept in %s. ",
                         file.substr(file.find_last_of('/') + 1).c_str(), where.c_str());
  }
  open = open || !keptAside.empty();
  const std::vector<std::string> twice = RJ_RecordingsTwice(j);
  if (!twice.empty()) {
    text += plat::Format("%d recording%s in two files now: ", static_cast<int>(twice.size()),
                         twice.size() > 1 ? "s are" : " is");
    for (std::size_t i = 0; i < twice.size() && i < 4; ++i)
      text += (i == 0 ? "" : "; ") + twice[i];
    if (twice.size() > 4) text += plat::Format("; and %d more", static_cast<int>(twice.size() - 4));
    text += ". ";
  }
  text += "This opening changes no event file.";
  if (unresolved) *unresolved = open;
  if (leftovers) {
    leftovers->clear();
    for (const auto& [path, l] : found) leftovers->push_back(path);
  }
  return text;
}

std::string RJ_Ranges(const std::vector<int>& numbers) {
  std::string out;
  std::size_t i = 0;
  for (int shown = 0; i < numbers.size() && shown < 4; ++shown) {
    std::size_t j = i;
    while (j + 1 < numbers.size() &&
           static_cast<long long>(numbers[j + 1]) == static_cast<long long>(numbers[j]) + 1)
      ++j;
    out += (out.empty() ? "" : ", ") + (i == j ? std::to_string(numbers[i])
                                               : plat::Format("%d to %d", numbers[i], numbers[j]));
    i = j + 1;
  }
  if (i < numbers.size()) out += plat::Format(" and %d more", static_cast<int>(numbers.size() - i));
  return out;
}

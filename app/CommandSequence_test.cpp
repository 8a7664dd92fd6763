// A seeded random sequence of the document's, the Wave page's and the working sheet's
// commands on a copy of the sample, in orders nobody tried, with the files that are not
// what they seem among them (an event file of another experiment, a velocity shot, a file
// cut short, copies whose own header or notes name another recording: event 0's, another
// set's, a SEG-2 one). After every step: a record changed only where a command stored that
// event from a waveform of this set (or rewrote records by design); no two records describe
// one recording unless the user said Yes to a question naming both; no stored number is
// NaN or infinite; no record flagged located lies outside the specimen; the event and
// parameter files are as they were; the record count never falls, the catalogue holds
// whole records only, and a locked record changes only in a step that sets or clears locks;
// the event list is what a reading of the catalogue as it is on disk gives.
// Some steps answer Yes, and a second document opens the same experiment (it must only
// read).
//
// TV_SEQUENCE_SEED and TV_SEQUENCE_STEPS (environment variables) run another or a longer
// sequence; a failing one prints its seed and its steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWHeader.h"
#include "app/TremviaResources.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using wstest::Session;
using wstest::Use;

namespace {

// Answers as a cautious user: No to every question, OK to every box, Cancel in every
// dialog but those a step answers; nothing pressed during long commands.
class SequenceUi : public plat::UiServices {
 public:
  SequenceUi() { previous_ = plat::InstallUi(this); }
  ~SequenceUi() override { plat::InstallUi(previous_); }
  int MessageBox(const std::string& text, UINT type, const std::string&) override {
    shown.push_back(text);
    types.push_back(type);
    const bool sayYes =
        (yes && (yesTo.empty() || text.find(yesTo) != std::string::npos)) ||
        std::any_of(yesToAny.begin(), yesToAny.end(),
                    [&](const std::string& t) { return text.find(t) != std::string::npos; });
    if (sayYes && (type & MB_TYPEMASK) != MB_OK && (type & MB_TYPEMASK) != MB_OKCANCEL)
      saidYes.push_back(text);
    return (type & MB_TYPEMASK) == MB_OK         ? IDOK
           : (type & MB_TYPEMASK) == MB_OKCANCEL ? IDCANCEL
           : sayYes                              ? IDYES
                                                 : IDNO;
  }
  void MessageBeep(UINT) override {}
  // A step's answers are its own: what one step queued and no dialog took goes with the
  // step (a later "dialog cancelled" would otherwise take it). A save's answer passes the
  // check the window's dialog makes of a name typed over the experiment's own files.
  std::optional<std::string> FileDialog(const plat::FileDialogOptions& o) override {
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    if (a && !o.open && plat::IsKeptFile(*a) && !plat::AdmitSaveTarget(*a, o)) return std::nullopt;
    return a;
  }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void SetPaneText(int, const std::string& text, bool) override { panes.push_back(text); }
  bool GetInputState() override { return false; }

  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> shown;
  std::vector<UINT> types;  // the MB_* of each box shown
  std::vector<std::string> saidYes;  // the questions answered Yes
  std::vector<std::string> panes;  // status texts, for the account of a failing step
  bool yes = false;  // a step that answers Yes to its questions
  std::string yesTo;  // when set, Yes only to the questions holding this text
  std::vector<std::string> yesToAny;  // Yes to the questions holding any of these texts

 private:
  plat::UiServices* previous_ = nullptr;
};

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of the experiment but its catalogue.
std::map<std::string, std::string> DataFiles(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".aeh")
      out[e.path().string()] = Bytes(e.path());
  return out;
}

// ---- Files that hold another event than their name says ----

// After a renumbering gone wrong the file named event 8 holds event 9 (its header says 9);
// event 4's file copied as 000021.WAV lies beyond the catalogue's end, past a missing 20.
void AddFilesOfOtherEvents(const fs::path& d) {
  fs::copy_file(d / "CUBE.00/000009.WAV", d / "CUBE.00/000008.WAV",
                fs::copy_options::overwrite_existing);
  fs::copy_file(d / "CUBE.00/000004.WAV", d / "CUBE.00/000021.WAV");
}

// Writes a little-endian value of `size` bytes at `offset` of a file.
void Poke(const fs::path& path, long offset, long long value, int size) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open()) << path;
  f.seekp(offset);
  for (int k = 0; k < size; ++k) f.put(static_cast<char>((value >> (8 * k)) & 0xFF));
  ASSERT_TRUE(f.good()) << path;
}

// Files whose own header or notes name another recording than their name, with a gap
// before them (20 is missing): event 0's file copied as 000022.WAV (its header says event
// 0), an event of another set (ROCK, recorded 2024/05/01, its number 23 in its own set)
// as 000023.WAV, and a SEG-2 copy of event 5 (its notes say AE#=5) as 000024.sg2.
void AddCopiesOfOtherRecordings(const fs::path& d) {
  fs::copy_file(d / "CUBE.00/000000.WAV", d / "CUBE.00/000022.WAV");
  const fs::path rock = d / "CUBE.00/000023.WAV";
  fs::copy_file(d / "CUBE.00/000006.WAV", rock);
  Poke(rock, 8, 0x4B434F52, 4);  // "ROCK", then zeros
  Poke(rock, 12, 0, 4);
  Poke(rock, 48, 23, 2);
  Poke(rock, 50, 2024, 2);
  Poke(rock, 52, 5, 2);
  Poke(rock, 54, 1, 2);
  CAEWave w;
  ASSERT_TRUE(w.Load((d / "CUBE.00/000005.WAV").string()));
  AESensorTable sensors;
  sensors.m_pSensorSign.assign(sensors.m_pSensorSign.size(), 1.0f);
  ASSERT_EQ(w.SaveSeg2Event((d / "CUBE.00/000024.sg2").string(), AEHRecord{}, sensors), 1);
}

// The start time of each event of the set, from the header of the file that holds it (the
// header's own number, not the file's name). Where copies hold the event too (000021.WAV
// holds event 4), the event's own numbered file is the one its record goes with: a time
// correction moves that file with the record and leaves the copy, so the copy's start is
// taken only for an event whose own file says another number or is missing.
std::map<int, std::pair<int, int>> StartOfEachEvent(const fs::path& d) {
  std::map<int, std::pair<int, int>> out;
  std::set<int> fromOwnFile;
  for (const auto& e : fs::directory_iterator(d / "CUBE.00")) {
    CAEWave w;
    if (e.path().extension() != ".WAV" || !w.Load(e.path().string()) || w.m_bShort) continue;
    const int event = w.m_pHeader->nEvent16;
    const std::string stem = e.path().stem().string();
    const bool own = !stem.empty() &&
                     std::all_of(stem.begin(), stem.end(),
                                 [](unsigned char c) { return std::isdigit(c) != 0; }) &&
                     std::stoi(stem) == event;
    if (!own && (fromOwnFile.contains(event) || out.contains(event))) continue;
    if (own) fromOwnFile.insert(event);
    out[event] = {w.m_pHeader->nSec, w.m_pHeader->nUsec};
  }
  return out;
}

// A record whose event time a step wrote holds the event of its number: the time is the
// start of the file whose header says that number. `excused(i)`: the step may write record
// i otherwise (its Yes, a rework of every record by design).
std::string RecordsOfOtherEvents(const std::vector<std::string>& before,
                                 const std::vector<std::string>& after, int sensors,
                                 const std::map<int, std::pair<int, int>>& startOf,
                                 const std::function<bool(int)>& excused) {
  std::string out;
  for (std::size_t i = 0; i < after.size(); ++i) {
    AEHRecord now{}, was{};
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(after[i].data()), sensors, &now);
    if (i < before.size())
      AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(before[i].data()), sensors, &was);
    const bool timed = i >= before.size() ? !AEH_IsBlank(now)
                                          : now.nTimeSec != was.nTimeSec ||
                                                now.nTimeUs != was.nTimeUs;
    if (!timed || excused(static_cast<int>(i))) continue;
    const auto it = startOf.find(static_cast<int>(i));
    if (it == startOf.end() || it->second != std::make_pair(now.nTimeSec, now.nTimeUs))
      out += plat::Format("record %zu took the time %d.%06d of another event; ", i, now.nTimeSec,
                          now.nTimeUs);
  }
  return out;
}

// Which recording each record describes, by what the files say: set name, event number and
// start time from each event file's own header (not its name). A record describes the
// recording of the file whose header says its number, when the record holds that start;
// the key is the set and the start, which a run that renumbers the file keeps.
using RecordingKey = std::tuple<std::string, int, int>;
std::map<int, RecordingKey> RecordingOfEachRecord(const fs::path& d,
                                                 const std::vector<std::string>& records,
                                                 int sensors) {
  std::map<int, std::set<RecordingKey>> filesOf;  // header number -> recordings
  for (const auto& e : fs::directory_iterator(d / "CUBE.00")) {
    CAEWave w;
    if (e.path().extension() != ".WAV" || !w.Load(e.path().string()) || w.m_bShort ||
        !w.m_Identity.known || !w.m_Identity.timed)
      continue;
    const AEWIdentity& id = w.m_Identity;
    filesOf[id.event].insert({id.set, id.sec, id.usec});
  }
  std::map<int, RecordingKey> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    AEHRecord r{};
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(records[i].data()), sensors, &r);
    const auto files = filesOf.find(static_cast<int>(i));
    if (AEH_IsBlank(r) || files == filesOf.end()) continue;
    for (const RecordingKey& k : files->second)
      if (std::get<1>(k) == r.nTimeSec && std::get<2>(k) == r.nTimeUs) out[static_cast<int>(i)] = k;
  }
  return out;
}

fs::path Experiment() {
  static const fs::path dir = [] {
    const fs::path d = wstest::CopyExperiment("CommandSequence");
    // A velocity measurement of the set: shots numbered as events 2 and 3 are.
    fs::create_directories(d / "CUBE.VEL");
    fs::copy_file(d / "CUBE.00/000002.WAV", d / "CUBE.VEL/000002.WAV");
    fs::copy_file(d / "CUBE.00/000003.WAV", d / "CUBE.VEL/000003.WAV");
    // The last event file cut short, as an interrupted copy leaves it.
    const fs::path last = d / "CUBE.00/000019.WAV";
    fs::resize_file(last, fs::file_size(last) / 3);
    AddFilesOfOtherEvents(d);
    AddCopiesOfOtherRecordings(d);
    return d;
  }();
  return dir;
}

// Another experiment of the same layout and set name in another folder.
fs::path OtherExperiment() {
  static const fs::path dir = wstest::CopyExperiment("CommandSequenceOther");
  return dir;
}

struct Sequence {
  explicit Sequence(std::uint32_t seed) : rng(seed) {}

  Session& session() {
    static Session* s = new Session((Experiment() / "CUBE.00/000000.WAV").string(),
                                    (Experiment() / "Cube.pad").string());
    return *s;
  }

  CWaveView& Wave(CMainFrame& f) {
    CWCTabViewContainer& pane = f.m_tabBottomLeft;
    for (int i = 0; i < pane.GetPageCount(); ++i)
      if (auto* w = dynamic_cast<CWaveView*>(pane.GetPage(i))) return *w;
    ADD_FAILURE() << "no Wave page";
    std::abort();
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // The event in hand is of the open set (not another experiment's, not a shot).
  bool OwnEvent(const CTremviaDoc& doc) const {
    if (!doc.HasEvent() || doc.m_pWave->IsVelocityShot()) return false;
    const std::string own = fs::weakly_canonical(Experiment() / "CUBE.00").string();
    return fs::weakly_canonical(fs::path(doc.m_pWave->m_strPath).parent_path()).string() == own;
  }

  std::mt19937 rng;
  std::vector<std::string> log;
};

// Catalogue records as stored, each as its bytes.
std::vector<std::string> Records(const fs::path& aeh, int recordSize) {
  const std::string all = Bytes(aeh);
  std::vector<std::string> out;
  for (std::size_t at = 0; at + recordSize <= all.size(); at += recordSize)
    out.push_back(all.substr(at, recordSize));
  return out;
}

// The records that changed from `before` to `after` (a record added counts) that the texts a
// command showed (`said`) do not name, or "": a text names records as "record 5" or
// "records 3 to 7, 9 and 2 more", the last counting records it does not name.
std::string RecordsNotNamed(const std::vector<std::string>& before,
                            const std::vector<std::string>& after, const std::string& said) {
  std::set<int> named;
  int more = 0;
  for (std::size_t at = said.find("record"); at != std::string::npos;
       at = said.find("record", at + 1)) {
    std::size_t k = at + 6;
    if (k < said.size() && said[k] == 's') ++k;
    const auto number = [&](long* v) {
      if (k >= said.size() || !std::isdigit(static_cast<unsigned char>(said[k]))) return false;
      char* end = nullptr;
      *v = std::strtol(said.c_str() + k, &end, 10);
      k = static_cast<std::size_t>(end - said.c_str());
      return true;
    };
    const auto skip = [&](const char* word) {
      if (said.compare(k, std::strlen(word), word) != 0) return false;
      k += std::strlen(word);
      return true;
    };
    long first = 0, last = 0;
    if (!skip(" ")) continue;
    while (number(&first)) {
      last = first;
      if (skip(" to ") && !number(&last)) break;
      for (long n = first; n <= last; ++n) named.insert(static_cast<int>(n));
      if (skip(" and ")) {
        long extra = 0;
        if (number(&extra) && skip(" more")) more += static_cast<int>(extra);
        break;
      }
      if (!skip(", ")) break;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < after.size(); ++i)
    if ((i >= before.size() || after[i] != before[i]) && !named.contains(static_cast<int>(i)) &&
        more-- <= 0)
      out += plat::Format("record %d changed unnamed; ", static_cast<int>(i));
  return out;
}

// How the document's event list differs from a reading of its catalogue as the file holds
// it now, or "": the records of the list's reading (first..last, at least its minimum
// arrival count; blank records and noise marks hold no event) in record order, each with
// its time, flags (the mechanism bit where the record has a double-couple or full mechanism),
// arrival count, location and magnitudes.
std::string ListDrift(const CTremviaDoc& doc) {
  const CAEHypo& h = *doc.m_pHypo;
  if (!h.m_fpAEH || h.m_nRecSize <= 0) return std::string();
  const std::string all = Bytes(h.CataloguePath());
  std::vector<AEEventEntry> read;
  for (std::size_t i = 0; (i + 1) * h.m_nRecSize <= all.size(); ++i) {
    if (static_cast<long long>(i) < doc.m_nListFirst || static_cast<long long>(i) > doc.m_nListLast)
      continue;
    AEHRecord r{};
    AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(all.data()) + i * h.m_nRecSize, &r);
    if (AEH_IsBlank(r) || r.nArrivals < std::max(doc.m_nMinArrivals, 0)) continue;
    const std::uint8_t flags = static_cast<std::uint8_t>(
        r.nFlags | ((r.nMecType == 1 || r.nMecType == 5) ? AEH_FLAG_MECHANISM : 0));
    read.push_back({r.fX, r.fY, r.fZ, r.fMw, r.fIso, r.fClvd, r.fCC, r.nTimeSec + r.nTimeUs * 1e-6,
                    static_cast<std::int16_t>(r.nArrivals), static_cast<std::int32_t>(i), flags});
  }
  const auto& list = doc.m_EventList;
  for (std::size_t k = 0; k < std::max(read.size(), list.size()); ++k) {
    if (k >= list.size())
      return plat::Format("the list ends after %zu entries; a reading lists record %d next", k,
                          read[k].record);
    const AEEventEntry& e = *list[k];
    if (k >= read.size())
      return plat::Format("entry %zu (record %d) is more than a reading lists", k, e.record);
    const AEEventEntry& r = read[k];
    if (e.record != r.record)
      return plat::Format("entry %zu is record %d where a reading has record %d", k, e.record,
                          r.record);
    if (e.time != r.time || e.flags != r.flags || e.arrivals != r.arrivals || e.x != r.x ||
        e.y != r.y || e.z != r.z || e.Mw != r.Mw)
      return plat::Format("record %d is listed at %.6f s, flags 0x%02x, %d arrivals, (%g, %g, %g) "
                          "Mw %g where the record reads %.6f s, 0x%02x, %d, (%g, %g, %g) Mw %g",
                          e.record, e.time, e.flags, e.arrivals, e.x, e.y, e.z, e.Mw, r.time,
                          r.flags, r.arrivals, r.x, r.y, r.z, r.Mw);
  }
  return std::string();
}

// ---- What no step may do to the catalogue ----

// What a step did to the catalogue that it may not, or an empty text: the record count
// fell (a record vanished), the file ends in a piece of a record, a record changed that
// the step may not write (mayWrite), or a locked record changed in a step that does not
// set or clear locks. `before` and `after` are the whole records, `tail` the bytes after
// the last whole record.
std::string CatalogueDamage(const std::vector<std::string>& before,
                            const std::vector<std::string>& after, std::size_t tail,
                            const std::function<bool(int)>& mayWrite, bool lockStep) {
  std::string out;
  if (after.size() < before.size())
    out += plat::Format("the record count fell from %zu to %zu; ", before.size(), after.size());
  if (tail != 0) out += plat::Format("the catalogue ends in %zu stray bytes; ", tail);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool gone = i >= after.size();
    if (!gone && after[i] == before[i]) continue;
    const bool locked = (static_cast<std::uint8_t>(before[i][67]) & AEH_FLAG_LOCKED) != 0;
    if (!mayWrite(static_cast<int>(i)))
      out += plat::Format("record %zu %s; ", i, gone ? "vanished" : "changed");
    else if (locked && !lockStep && !gone)
      out += plat::Format("locked record %zu changed; ", i);
  }
  for (std::size_t i = before.size(); i < after.size(); ++i)
    if (!mayWrite(static_cast<int>(i))) out += plat::Format("record %zu appeared; ", i);
  return out;
}

// Records that describe one recording (the same calendar and start time to the
// microsecond), each group as "records 3 and 22 describe one recording; ", leaving out
// groups of which a record is excused (written after the user's Yes to a question naming
// both). Blank records describe none.
std::string RecordsOfOneRecording(const std::vector<std::string>& records, int sensors,
                                  const std::function<bool(int)>& excused) {
  std::map<std::tuple<std::string, int, int>, std::vector<int>> holders;
  for (std::size_t i = 0; i < records.size(); ++i) {
    AEHRecord r{};
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(records[i].data()), sensors, &r);
    if (AEH_IsBlank(r)) continue;
    holders[{records[i].substr(0, 6), r.nTimeSec, r.nTimeUs}].push_back(static_cast<int>(i));
  }
  std::string out;
  for (const auto& [key, list] : holders) {
    if (list.size() < 2) continue;
    bool anyExcused = false;
    for (int i : list) anyExcused = anyExcused || excused(i);
    if (anyExcused) continue;
    out += "records";
    for (int i : list) out += plat::Format(" %d", i);
    out += " describe one recording; ";
  }
  return out;
}

// Why record `r` does not describe one solution, or "": its arrival count is the slots it
// uses (0 to the sensor count), each used slot names a distinct sensor of the parameter file;
// flagged located, its hypocentre is finite and inside the specimen, its origin time finite,
// and every used arrival lies within `bound` microseconds of the time the origin and the
// travel time from the hypocentre at the record's own velocities give it. `worst` (when
// given) takes the largest residual of a located record.
std::string SolutionFault(const AEHRecord& r, const CAEHypo& h, float bound,
                          float* worst = nullptr) {
  if (AEH_IsBlank(r) || r.nArrivals < 0) return std::string();  // no event, or noise
  const int n = h.m_nSensors;
  if (r.nArrivals > n)
    return plat::Format("%d arrivals where the parameter file has %d sensors", r.nArrivals, n);
  std::set<int> seen;
  for (int k = 0; k < r.nArrivals; ++k) {
    const int s = r.nSensor[k];
    if (s < 0 || s >= n || s >= static_cast<int>(h.m_pSensorXYZ.size()))
      return plat::Format("used slot %d names sensor %d, which the parameter file lacks", k, s);
    if (!seen.insert(s).second)
      return plat::Format("used slot %d names sensor %d a second time", k, s);
  }
  if (!(r.nFlags & AEH_FLAG_LOCATED)) return std::string();
  if (!h.InsideSpecimen(r.fX, r.fY, r.fZ) || !std::isfinite(r.fT0))
    return plat::Format("flagged located at (%g, %g, %g), origin %g", r.fX, r.fY, r.fZ, r.fT0);
  if (r.nArrivals <= 0) return "flagged located with no arrival";
  if (!(r.fVx > 0) || !(r.fVy > 0) || !(r.fVz > 0))
    return plat::Format("flagged located with the velocities %g %g %g", r.fVx, r.fVy, r.fVz);
  for (int k = 0; k < r.nArrivals; ++k) {
    const KZ_Point3D& p = h.m_pSensorXYZ[static_cast<std::size_t>(r.nSensor[k])];
    const double dx = r.fX - p.x, dy = r.fY - p.y, dz = r.fZ - p.z;
    const double r2 = dx * dx + dy * dy + dz * dz;
    // The speed along the ray from the velocities of the three axes (an ellipsoid).
    const double q = std::sqrt(double(r.fVx) * r.fVx * dx * dx + double(r.fVy) * r.fVy * dy * dy +
                               double(r.fVz) * r.fVz * dz * dz);
    const double travel = q > 0 ? r2 / q : 0.0;
    const double residual = r.fTime[k] - r.fT0 - travel;
    if (worst) *worst = std::max(*worst, static_cast<float>(std::fabs(residual)));
    if (!std::isfinite(residual) || std::fabs(residual) > bound)
      return plat::Format("the arrival of slot %d (sensor %d, %g us) is %g us off the %g us "
                          "its origin %g and travel time %g give",
                          k, r.nSensor[k], r.fTime[k], residual, r.fT0 + travel, r.fT0, travel);
  }
  return std::string();
}

// The checker sees what the sequence's checks before it could not: a cut that took the
// last records away, a piece of a record left at the end.
TEST(CommandSequence, TheCatalogueCheckSeesACutARecordChangedAndALockBroken) {
  const auto rec = [](char fill, std::uint8_t flags) {
    std::string r(128 + 18 * 4, fill);
    r[67] = static_cast<char>(flags);
    return r;
  };
  const std::vector<std::string> before = {rec('a', 0), rec('b', AEH_FLAG_LOCKED), rec('c', 0)};
  const auto none = [](int) { return false; };
  const auto any = [](int) { return true; };
  EXPECT_EQ(CatalogueDamage(before, before, 0, none, false), "");
  const std::vector<std::string> cut(before.begin(), before.end() - 1);
  EXPECT_NE(CatalogueDamage(before, cut, 0, none, false).find("fell from 3 to 2"),
            std::string::npos);
  EXPECT_NE(CatalogueDamage(before, cut, 0, any, false).find("fell from 3 to 2"),
            std::string::npos);  // no step stores a record by cutting the file
  EXPECT_NE(CatalogueDamage(before, before, 288, any, false).find("288 stray bytes"),
            std::string::npos);
  std::vector<std::string> changed = before;
  changed[2][40] = 'x';
  EXPECT_EQ(CatalogueDamage(before, changed, 0, none, false), "record 2 changed; ");
  EXPECT_EQ(CatalogueDamage(before, changed, 0, [](int i) { return i == 2; }, false), "");
  changed = before;
  changed[1][40] = 'x';
  EXPECT_EQ(CatalogueDamage(before, changed, 0, any, false), "locked record 1 changed; ");
  EXPECT_EQ(CatalogueDamage(before, changed, 0, any, true), "");
  std::vector<std::string> grown = before;
  grown.push_back(rec(0, 0));
  EXPECT_EQ(CatalogueDamage(before, grown, 0, none, false), "record 3 appeared; ");
}

// The check of records a command wrote without naming them reads the names as the
// commands' texts give them.
TEST(CommandSequence, TheNamingCheckReadsTheRecordsATextNames) {
  const std::vector<std::string> before(12, "a");
  std::vector<std::string> after = before;
  for (const int i : {1, 3, 4, 5, 9}) after[static_cast<std::size_t>(i)] = "b";
  after.push_back("c");  // record 12 added
  EXPECT_EQ(RecordsNotNamed(before, after,
                            "the location of record 1; it wrote records 3 to 5, 9, 12 of X"),
            "");
  EXPECT_EQ(RecordsNotNamed(before, after, "records 1, 3 to 5 and 2 more"), "");
  EXPECT_EQ(RecordsNotNamed(before, after, "record 1 and records 3 to 5 of X; 12 records"),
            "record 9 changed unnamed; record 12 changed unnamed; ");
}

// The start the record check holds a stored time to is that of the event's own file,
// whichever order the folder lists a copy in: a copy of event 4 as 000021.WAV keeps its
// start when the time correction moves 000004.WAV and record 4.
TEST(CommandSequence, TheStartOfAnEventIsThatOfItsOwnFile) {
  const fs::path source = fs::path(TV_SOURCE_DIR) / "examples/SynthCube/CUBE.00/000004.WAV";
  const auto startOf = [](const fs::path& p) {
    CAEWave w;
    EXPECT_TRUE(w.Load(p.string())) << p;
    return std::make_pair(w.m_pHeader->nSec, w.m_pHeader->nUsec);
  };
  // Either file moved: the own file's start, not the copy's, in both.
  for (const char* moved : {"000004.WAV", "000021.WAV"}) {
    const fs::path d = wstest::ProcessScratch() / "StartOfOwnFile";
    fs::remove_all(d);
    fs::create_directories(d / "CUBE.00");
    fs::copy_file(source, d / "CUBE.00/000004.WAV");
    fs::copy_file(source, d / "CUBE.00/000021.WAV");
    const fs::path shifted = d / "CUBE.00" / moved;
    Poke(shifted, fs::file_size(shifted) % 2 ? 31 : 32, startOf(shifted).first + 1, 4);
    ASSERT_NE(startOf(d / "CUBE.00/000004.WAV"), startOf(d / "CUBE.00/000021.WAV"));
    EXPECT_EQ(StartOfEachEvent(d).at(4), startOf(d / "CUBE.00/000004.WAV")) << moved << " moved";
  }
}

TEST(CommandSequence, NoCommandStoresWhatDoesNotBelong) {
  const char* seedText = std::getenv("TV_SEQUENCE_SEED");
  const char* stepsText = std::getenv("TV_SEQUENCE_STEPS");
  const std::uint32_t seed = seedText ? static_cast<std::uint32_t>(std::atol(seedText)) : 20261212u;
  const int steps = stepsText ? std::atoi(stepsText) : 300;
  Sequence q(seed);
  Session& s = q.session();
  Use use(s);
  CTremviaDoc& doc = *s.host;
  CMainFrame& frame = *s.frame;
  CWaveView& wave = q.Wave(frame);
  CAEHypo& h = *doc.m_pHypo;
  SequenceUi ui;
  const fs::path dir = Experiment();
  const std::string pad = (dir / "Cube.pad").string();
  const fs::path aeh = dir / "Cube.aeh";
  const int n = h.m_nSensors;
  const int recordSize = AEH_HEADER_SIZE + 18 * n;
  auto files = DataFiles(dir);
  const auto run = [&](UINT id) { wave.OnCmdMsg(id, nullptr); };
  const auto eventFile = [&](const fs::path& root, const char* folder, int i) {
    return (root / folder / plat::Format("%06d.WAV", i)).string();
  };

  // Steps whose edit, left open on one tab, was stored in the tab switched to: counted
  // apart, so that the record and file checks go on over the whole sequence.
  std::vector<std::size_t> editsLanded;
  struct Step {
    const char* name;
    // Records the step may change: none, the event in hand (when it is of this set, from
    // its number before the step to its number after), or every record (a rewrite of the
    // catalogue by design).
    enum { None, Event, All } writes;
    std::function<void()> act;
  };
  std::vector<Step> table = {
      {"open an event of the set", Step::None,
       [&] {
         ui.answers.push_back(q.Pick(4) ? std::optional<std::string>(pad) : std::nullopt);
         doc.OnOpenDocument(eventFile(dir, "CUBE.00", q.Pick(20)));
       }},
      {"open an event of another experiment, Load parameters cancelled", Step::None,
       [&] {
         ui.answers.push_back(std::nullopt);
         doc.OnOpenDocument(eventFile(OtherExperiment(), "CUBE.00", q.Pick(20)));
       }},
      {"open a velocity shot", Step::None,
       [&] {
         ui.answers.push_back(pad);
         doc.OnOpenDocument(eventFile(dir, "CUBE.VEL", 2 + q.Pick(2)));
       }},
      {"open the parameter file", Step::None, [&] { doc.OnOpenDocument(pad); }},
      {"Load Next", Step::None, [&] { run(CWaveView::ID_FILE_LOADNEXT); }},
      {"Load previous", Step::None, [&] { run(CWaveView::ID_WAVE_LOADPREV); }},
      {"P", Step::Event, [&] { run(CWaveView::ID_WAVE_PICK); }},
      {"Loc", Step::Event, [&] { run(CWaveView::ID_WAVE_LOCATE); }},
      {"AEH", Step::Event, [&] { run(CWaveView::ID_WAVE_SAVELOC); }},
      {"St on/off", Step::None, [&] { run(CWaveView::ID_WAVE_STORE); }},
      {"AL on/off", Step::None, [&] { run(CWaveView::ID_WAVE_LOCATEONLOAD); }},
      {"Lck", Step::Event, [&] { run(CWaveView::ID_WAVE_LOCK); }},
      {"EM", Step::Event, [&] { run(CWaveView::ID_WAVE_EM); }},
      {"Mark as noise", Step::Event, [&] { run(CWaveView::ID_WAVE_NOISE); }},
      // A mark given moves on to the next event: back to it, and the mark taken off.
      {"Nz twice", Step::Event,
       [&] {
         const int marked = doc.m_pWave ? doc.m_pWave->m_nEvent : -1;
         run(CWaveView::ID_WAVE_NOISE);
         if (doc.m_pWave && doc.m_pWave->m_nEvent != marked) run(CWaveView::ID_WAVE_LOADPREV);
         run(CWaveView::ID_WAVE_NOISE);
       }},
      // A hand pick on the Trace page (a drag over the shown channel), stored with AEH.
      {"AEH after a drag on the Trace page", Step::Event,
       [&] {
         CTraceView* trace = nullptr;
         for (CWCTabViewContainer* c : {&frame.m_tabTopLeft, &frame.m_tabBottomLeft,
                                        &frame.m_tabTopRight, &frame.m_tabBottomRight})
           for (int i = 0; i < c->GetPageCount() && !trace; ++i)
             trace = dynamic_cast<CTraceView*>(c->GetPage(i));
         if (!trace || !(trace->m_fXScale > 0)) return;
         const int at = 200 + q.Pick(600) - trace->m_nWinStart;
         const auto x = [&](int sample) { return static_cast<LONG>(sample * trace->m_fXScale); };
         trace->PickByDrag({x(at), 0}, {x(at + 40), 400});
         run(CWaveView::ID_WAVE_SAVELOC);
       }},
      {"EM twice", Step::Event,
       [&] {
         run(CWaveView::ID_WAVE_EM);
         run(CWaveView::ID_WAVE_EM);
       }},
      {"auto-loading, a few ticks", Step::Event,
       [&] {
         run(CWaveView::ID_FILE_AUTOLOAD);
         for (int t = q.Pick(3); t >= 0 && wave.m_nTimer; --t)
           wave.OnTimer(CWaveView::TIMER_AUTOLOAD);
         if (wave.m_nTimer) run(CWaveView::ID_FILE_AUTOLOAD);
       }},
      {"Re-estimate Mw & Fc", Step::Event, [&] { use.Grid().ReestimateSourceParameters(); }},
      {"File tab: 6: Make data sheet", Step::None,
       [&] {
         use.Grid().SetCurrentSheet(CGridFun::kFile);
         use.Grid().SetCellText(1, 1, "6: Make data sheet");
         use.Press(0, 1);
       }},
      {"File tab: 3: Reset Flag(0)", Step::All,
       [&] {
         use.Grid().SetCurrentSheet(CGridFun::kFile);
         use.Grid().SetCellText(1, 1, "3: Reset Flag(0)");
         use.Press(0, 1);
       }},
      {"Export waveform data, dialog cancelled", Step::None,
       [&] { run(CWaveView::ID_FILE_EXPORTWAVE); }},
      {"Open .PAR file, dialog cancelled", Step::None, [&] { run(CWaveView::ID_FILE_OPENPAR); }},
      {"Draw Opt. cell edited, then the Mec tab", Step::None,
       [&] {
         CGridFun& g = use.Grid();
         g.SetCurrentSheet(CGridFun::kMec);
         const std::string mec = use.Text(1, 2);
         g.SetCurrentSheet(CGridFun::kDrawOpt);
         if (g.StartEdit(1, 2, 0) != 0) return;
         QApplication::processEvents();
         QTest::keyClicks(SGWidgetOf(*g.m_editCtrl), "F=99");
         g.SetCurrentSheet(CGridFun::kMec);
         for (int i = 0; i < 5; ++i) QApplication::processEvents();
         if (use.Text(1, 2) != mec) editsLanded.push_back(q.log.size() - 1);
         // An edit still open is left with Escape, as a user would.
         if (g.m_editInProgress) QTest::keyClick(SGWidgetOf(*g.m_editCtrl), Qt::Key_Escape);
         for (int i = 0; i < 5; ++i) QApplication::processEvents();
       }},
  };

  bool stepOpened = false;  // the step opened an event of the set before its commands
  // The Wave page's own road to a location: the event in hand picked, located and stored
  // with AEH, one command after another. The single commands above seldom meet in that
  // order on one event, and the sequence often holds an event no record of the set takes
  // (another experiment's, a shot, a copy past the catalogue's end): a user would open one
  // of the set's events first, and so does the step then. Entered several times, it comes
  // early and often on every seed.
  const Step pickLocateStore = {"P, Loc, AEH", Step::Event, [&] {
                                  if (!q.OwnEvent(doc) || doc.m_pWave->m_nEvent >= 20) {
                                    const int e = q.Pick(20);
                                    q.log.back() += plat::Format(" on event %d opened", e);
                                    stepOpened = true;
                                    ui.answers.push_back(pad);
                                    doc.OnOpenDocument(eventFile(dir, "CUBE.00", e));
                                    ui.answers.clear();  // the opening's answer, if unasked
                                  }
                                  run(CWaveView::ID_WAVE_PICK);
                                  run(CWaveView::ID_WAVE_LOCATE);
                                  run(CWaveView::ID_WAVE_SAVELOC);
                                }};
  for (int k = 0; k < 3; ++k) table.push_back(pickLocateStore);
  // The time-mark correction after a location stored by hand, its dialog's defaults taken:
  // every record it writes is named in its question or its account. The questions about
  // files are answered so that the run goes on and writes (Yes to closing the gap before the
  // copy of event 4, Yes to leaving the copies of other files' recordings out), the one
  // about stored results No, its default. The checks follow recordings, not numbers (the
  // run renumbers the events after the gap): each record is tied by the set, number and
  // start its file's header gives, before and after, and a record that held a result stored
  // by hand or a noise mark holds it still wherever its recording's record is now. One of
  // the four entries of the road above.
  int correctionSteps = 0, correctionsWritten = 0;
  bool stepRewritesFiles = false;  // the step's run rewrote the set's event files
  table.push_back({"P, Loc, AEH by hand, then the time-mark correction", Step::All, [&] {
                     pickLocateStore.act();
                     const std::vector<std::string> held = Records(aeh, recordSize);
                     const auto wasOf = RecordingOfEachRecord(dir, held, n);
                     const std::size_t shown = ui.shown.size(), panes = ui.panes.size();
                     QTimer::singleShot(0, [] {
                       if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                         dlg->accept();
                     });
                     stepRewritesFiles = true;
                     ui.yesToAny = {"they close the gap", "out of the run?"};
                     run(CWaveView::ID_WAVE_TIMEMARK);
                     ui.yesToAny.clear();
                     std::string said;
                     for (std::size_t k = shown; k < ui.shown.size(); ++k) said += ui.shown[k] + "\n";
                     for (std::size_t k = panes; k < ui.panes.size(); ++k) said += ui.panes[k] + "\n";
                     const std::vector<std::string> now = Records(aeh, recordSize);
                     EXPECT_EQ(RecordsNotNamed(held, now, said), "") << said;
                     // The record of each recording, before and after.
                     std::map<RecordingKey, int> before;
                     for (const auto& [i, key] : wasOf) before[key] = i;
                     ++correctionSteps;
                     bool wrote = false;
                     for (const auto& [m, key] : RecordingOfEachRecord(dir, now, n)) {
                       const auto was = before.find(key);
                       if (was == before.end()) continue;
                       const int i = was->second;
                       const std::string& a = held[static_cast<std::size_t>(i)];
                       const std::string& b = now[static_cast<std::size_t>(m)];
                       before.erase(was);
                       if (a == b) continue;
                       wrote = true;
                       AEHRecord w{}, is{};
                       AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(a.data()), n, &w);
                       AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(b.data()), n, &is);
                       EXPECT_EQ(CTremviaDoc::HandWorkReplaced(w, is, n), 0u)
                           << "record " << i << " (record " << m << " now) stored by hand changed "
                           << "where the question naming it was answered No: " << said;
                       EXPECT_TRUE(w.nArrivals >= 0 || is.nArrivals < 0)
                           << "record " << i << " (record " << m << " now) lost its noise mark: "
                           << said;
                     }
                     // A recording whose record held a result stored by hand has a record still.
                     for (const auto& [key, i] : before) {
                       AEHRecord w{};
                       AEH_DecodeRecord(
                           reinterpret_cast<const std::uint8_t*>(held[static_cast<std::size_t>(i)].data()),
                           n, &w);
                       EXPECT_TRUE(CTremviaDoc::HandParts(w) == 0 || w.nArrivals < 0)
                           << "record " << i << " stored by hand describes no recording now: " << said;
                     }
                     if (wrote) ++correctionsWritten;
                   }});
  // The researcher's noise mark against the program's own processing: the event in hand
  // marked as noise (when it is not yet), then auto-loading from it, locating and storing,
  // for a few ticks. The marked record keeps its bytes; the check after every step holds
  // every step to the mark.
  const Step noiseThenAutoLoad = {
      "Nz, then auto-loading over the marked event", Step::Event, [&] {
        if (!q.OwnEvent(doc) || !h.m_fpAEH || h.m_bReadOnly) return;
        const int e = doc.m_pWave->m_nEvent;
        const auto recordAt = [&](int i) {
          const std::vector<std::string> all = Records(aeh, recordSize);
          return i < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(i)]
                                                  : std::string();
        };
        const auto markedAt = [&](int i) {
          const std::string r = recordAt(i);
          return !r.empty() && static_cast<std::int8_t>(r[6]) < 0;
        };
        if (!markedAt(e)) {
          run(CWaveView::ID_WAVE_NOISE);
          if (doc.m_pWave && doc.m_pWave->m_nEvent != e) run(CWaveView::ID_WAVE_LOADPREV);
        }
        if (!doc.m_pWave || doc.m_pWave->m_nEvent != e || !markedAt(e)) return;
        const std::string marked = recordAt(e);
        const int locate = wave.m_bLocateOnLoad, store = wave.m_bStore;
        wave.m_bLocateOnLoad = wave.m_bStore = 1;
        run(CWaveView::ID_FILE_AUTOLOAD);
        for (int t = q.Pick(3); t >= 0 && wave.m_nTimer; --t)
          wave.OnTimer(CWaveView::TIMER_AUTOLOAD);
        if (wave.m_nTimer) run(CWaveView::ID_FILE_AUTOLOAD);
        wave.m_bLocateOnLoad = locate;
        wave.m_bStore = store;
        EXPECT_TRUE(recordAt(e) == marked) << "record " << e << " marked as noise changed";
      }};
  for (int k = 0; k < 3; ++k) table.push_back(noiseThenAutoLoad);
  // The researcher's result stored by hand against the program's own processing: the road
  // to a location by hand (P, Loc, AEH), then auto-loading from that event, locating and
  // storing, for a few ticks. Its one question names the record (its default No, which the
  // cautious user gives): the record keeps its bytes, and the run's account names it.
  const Step handThenAutoLoad = {
      "P, Loc, AEH by hand, then auto-loading over it", Step::All, [&] {
        pickLocateStore.act();
        if (!q.OwnEvent(doc) || !h.m_fpAEH || h.m_bReadOnly) return;
        const int e = doc.m_pWave->m_nEvent;
        const std::vector<std::string> before = Records(aeh, recordSize);
        if (e >= static_cast<int>(before.size())) return;
        AEHRecord hand{};
        AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(before[static_cast<std::size_t>(e)].data()),
                         n, &hand);
        // The AEH was refused (a locked record, a noise mark): nothing stored by hand.
        if (CTremviaDoc::HandParts(hand) == 0 || hand.nArrivals < 0 ||
            (hand.nFlags & AEH_FLAG_LOCKED))
          return;
        const int locate = wave.m_bLocateOnLoad, store = wave.m_bStore;
        wave.m_bLocateOnLoad = wave.m_bStore = 1;
        const std::size_t shown = ui.shown.size(), panes = ui.panes.size();
        run(CWaveView::ID_FILE_AUTOLOAD);
        for (int t = q.Pick(3); t >= 0 && wave.m_nTimer; --t)
          wave.OnTimer(CWaveView::TIMER_AUTOLOAD);
        if (wave.m_nTimer) run(CWaveView::ID_FILE_AUTOLOAD);
        wave.m_bLocateOnLoad = locate;
        wave.m_bStore = store;
        std::string said;
        bool asked = false;
        for (std::size_t k = shown; k < ui.shown.size(); ++k) {
          said += ui.shown[k] + "\n";
          if (ui.shown[k].find("hold results stored by hand") == std::string::npos &&
              ui.shown[k].find("holds results stored by hand") == std::string::npos)
            continue;
          asked = true;
          EXPECT_EQ(ui.types[k] & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2))
              << "a question over results stored by hand defaults to Yes: " << ui.shown[k];
        }
        for (std::size_t k = panes; k < ui.panes.size(); ++k) said += ui.panes[k] + "\n";
        // A run that went (no standing note refused it) named the record first.
        if (said.find("Auto-loading ended") != std::string::npos) {
          EXPECT_TRUE(asked) << "auto-loading over record " << e << " asked nothing: " << said;
        }
        const std::vector<std::string> after = Records(aeh, recordSize);
        // No part stored by hand changes: the one question was answered No.
        for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
          AEHRecord was{}, is{};
          AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(before[i].data()), n, &was);
          AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(after[i].data()), n, &is);
          EXPECT_EQ(CTremviaDoc::HandWorkReplaced(was, is, n), 0u)
              << "record " << i << " stored by hand changed: " << said;
        }
      }};
  for (int k = 0; k < 2; ++k) table.push_back(handThenAutoLoad);

  // ---- Catalogue steps: Yes answers, locks, a second document on the experiment ----
  bool stepSaidYes = false;    // the step answered its questions Yes
  bool stepSetsLocks = false;  // the step may set or clear a record's lock
  const std::pair<const char*, UINT> yesCommands[] = {
      {"P", CWaveView::ID_WAVE_PICK},    {"Loc", CWaveView::ID_WAVE_LOCATE},
      {"AEH", CWaveView::ID_WAVE_SAVELOC}, {"Lck", CWaveView::ID_WAVE_LOCK},
      {"EM", CWaveView::ID_WAVE_EM},     {"Mark as noise", CWaveView::ID_WAVE_NOISE}};
  table.push_back({"a command answered Yes", Step::Event, [&] {
                     const auto& [name, id] = yesCommands[q.Pick(6)];
                     q.log.back() += plat::Format(": %s", name);
                     stepSaidYes = true;
                     stepSetsLocks = id == CWaveView::ID_WAVE_LOCK;
                     ui.yes = true;
                     run(id);
                     ui.yes = false;
                   }});
  table.push_back({"Lck twice", Step::Event, [&] {
                     stepSetsLocks = true;
                     run(CWaveView::ID_WAVE_LOCK);
                     run(CWaveView::ID_WAVE_PICK);
                     run(CWaveView::ID_WAVE_LOCK);
                   }});
  // Another document (as another copy of the program) opens the experiment while this one
  // has its catalogue open for writing: it must read only, and its stores, answered Yes or
  // No, change no record.
  table.push_back({"a second document on the experiment stores and locks", Step::None, [&] {
                     plat::testing::FakeDocumentHost otherHost;
                     CTremviaDoc other(otherHost);
                     ui.answers.push_back(pad);
                     other.OnOpenDocument(eventFile(dir, "CUBE.00", q.Pick(20)));
                     CAEHypo& oh = *other.m_pHypo;
                     const bool firstWrites =
                         h.m_fpAEH && !h.m_bReadOnly && fs::equivalent(h.CataloguePath(), aeh);
                     if (!firstWrites || !oh.m_fpAEH) return;
                     EXPECT_EQ(oh.m_bReadOnly, 1) << "a second document writes the catalogue";
                     ui.yes = q.Pick(2) != 0;
                     other.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
                     AEHRecord lock = oh.m_Rec;
                     lock.nFlags ^= AEH_FLAG_LOCKED;
                     other.StoreEventRecord(lock, AEH_PART_LOCK);
                     ui.yes = false;
                   }});

  // ---- Catalogue-wide commands: they rework stored records, whatever file is in hand ----
  table.push_back({"File tab: 4: AE time correction", Step::All,
                   [&] { use.Grid().ShiftRecordTimes(q.Pick(2) ? 0.5 : -0.5); }});
  table.push_back(
      {"Relocation", Step::All, [&] { frame.SendCommand(ID_RELOCATION_VP); }});
  table.push_back({"Match LOC-PEAK", Step::All, [&] { doc.ReplaceFromPeaks(); }});
  // Copies of other recordings opened (SEG-2 by its own suffix).
  table.push_back({"open a copy: event 0's, another set's, a SEG-2 one", Step::None, [&] {
                     const int k = q.Pick(3);
                     ui.answers.push_back(pad);
                     doc.OnOpenDocument(k == 2 ? (dir / "CUBE.00/000024.sg2").string()
                                               : eventFile(dir, "CUBE.00", 22 + k));
                   }});
  // Which recording each event number holds (its start, from the header of the file that
  // holds it), kept up to date at every step: a command that re-times events moves them.
  std::map<int, std::pair<int, int>> startOf = StartOfEachEvent(dir);

  std::vector<std::string> before = Records(aeh, recordSize);
  // How far a located record's arrival may lie from the time its solution gives it: the
  // location drops every arrival whose residual passes its bound (the parameter file's),
  // and the record keeps its times in single precision.
  const float residualBound = std::max(h.m_fMaxRes, 0.0f) + 0.05f;
  float worstResidual = 0.0f;
  // Records a step wrote after the user's Yes: one may describe a recording another holds.
  std::set<int> writtenAfterYes;
  EXPECT_EQ(RecordsOfOneRecording(before, n, [](int) { return false; }), "");
  for (int step = 0; step < steps; ++step) {
    const Step& st = table[q.Pick(static_cast<int>(table.size()))];
    q.log.push_back(st.name);
    ui.answers.clear();
    const bool own = q.OwnEvent(doc);
    const int from = doc.m_pWave ? doc.m_pWave->m_nEvent : -1;
    stepSaidYes = stepSetsLocks = stepOpened = stepRewritesFiles = false;
    st.act();
    const int to = doc.m_pWave ? doc.m_pWave->m_nEvent : -1;
    const bool ownOpened = stepOpened && q.OwnEvent(doc);
    const std::vector<std::string> after = Records(aeh, recordSize);
    // The event in hand, the events stepped over, and with a Yes (to another set's event,
    // to the blank records before one past the end) the records up to it.
    const auto mayWrite = [&](int e) {
      if (st.writes == Step::All) return true;
      if (st.writes != Step::Event) return false;
      // An event opened by the step: its record alone, when the opening took.
      if (stepOpened) return ownOpened && e == to;
      const bool stepped = e >= std::min(from, to) && e <= std::max(from, to);
      return (stepped && (own || stepSaidYes)) ||
             (stepSaidYes && e >= static_cast<int>(before.size()) && e <= std::max(from, to));
    };
    const std::string damage =
        CatalogueDamage(before, after, Bytes(aeh).size() % recordSize, mayWrite,
                        stepSetsLocks || st.writes == Step::All ||
                            std::string(st.name) == "Lck");
    EXPECT_EQ(damage, "") << "the catalogue";
    EXPECT_EQ(RecordsOfOtherEvents(before, after, n, startOf,
                                   [&](int) { return stepSaidYes || st.writes == Step::All; }),
              "");
    if (stepSaidYes)
      for (std::size_t i = 0; i < after.size(); ++i)
        if (i >= before.size() || after[i] != before[i]) writtenAfterYes.insert(static_cast<int>(i));
    EXPECT_EQ(RecordsOfOneRecording(after, n, [&](int i) { return writtenAfterYes.count(i) > 0; }),
              "");
    // A record marked as noise stays marked, but where the mark itself was toggled or the
    // user said Yes to a question that named it.
    const std::string stepName = st.name;
    const bool togglesNoise = stepName == "Mark as noise" || stepName == "Nz twice" ||
                              (stepName == "a command answered Yes" &&
                               q.log.back().ends_with(": Mark as noise"));
    for (std::size_t i = 0; i < std::min(before.size(), after.size()) && !togglesNoise; ++i) {
      AEHRecord was{}, now{};
      AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(before[i].data()), &was);
      AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(after[i].data()), &now);
      if (was.nArrivals >= 0 || now.nArrivals < 0) continue;
      const std::string named = plat::Format("(record %zu holds the mark)", i);
      const bool yes = std::any_of(ui.saidYes.begin(), ui.saidYes.end(), [&](const auto& t) {
        return t.find(named) != std::string::npos;
      });
      EXPECT_TRUE(yes) << "record " << i << " lost its noise mark unasked";
    }
    ui.saidYes.clear();
    for (std::size_t i = 0; i < after.size(); ++i) {
      AEHRecord r{};
      AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(after[i].data()), n, &r);
      const bool changed = i >= before.size() || after[i] != before[i];
      const int e = static_cast<int>(i);
      const bool allowed = mayWrite(e);
      EXPECT_TRUE(!changed || allowed) << "record " << i << " changed";
      const float header[] = {r.fFc,     r.fMw,  r.fIso,  r.fClvd, r.fX,  r.fY,   r.fZ,   r.fT0,
                              r.fDX,     r.fDY,  r.fDZ,   r.fDT,   r.fCC, r.fSN1, r.fSN2, r.fMw2,
                              r.fStrike, r.fDip, r.fRake, r.fVx,   r.fVy, r.fVz};
      bool finite = true;
      for (float v : header) finite = finite && std::isfinite(v);
      for (int k = 0; k < n; ++k)
        finite = finite && std::isfinite(r.fTime[k]) && std::isfinite(r.fSN[k]) &&
                 std::isfinite(r.fAmp[k]) && std::isfinite(r.fRise[k]);
      EXPECT_TRUE(finite) << "record " << i << " holds a number that is not finite";
      EXPECT_TRUE(!(r.nFlags & AEH_FLAG_LOCATED) || h.InsideSpecimen(r.fX, r.fY, r.fZ))
          << "record " << i << " is flagged located at " << r.fX << " " << r.fY << " " << r.fZ;
      EXPECT_EQ(SolutionFault(r, h, residualBound, &worstResidual), "") << "record " << i;
      // A location is stored with its flag: a step that writes a hypocentre or an origin
      // time (not one that only clears flags) leaves the record flagged located.
      if (changed && i < before.size() && std::string(st.name) != "File tab: 3: Reset Flag(0)") {
        AEHRecord was{};
        AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(before[i].data()), n, &was);
        const bool moved = r.fX != was.fX || r.fY != was.fY || r.fZ != was.fZ || r.fT0 != was.fT0;
        const bool some = r.fX != 0 || r.fY != 0 || r.fZ != 0 || r.fT0 != 0;
        EXPECT_TRUE(!moved || !some || (r.nFlags & AEH_FLAG_LOCATED) || r.nArrivals < 0)
            << "record " << i << " was given the location (" << r.fX << ", " << r.fY << ", "
            << r.fZ << ") at " << r.fT0 << " us and " << int(r.nArrivals)
            << " arrivals without the located flag";
      }
    }
    // The AE time correction moves each event's file with its record: the start time in
    // its header (seconds, microseconds and the calendar fields) is all it may change there.
    if (std::string(st.name) == "File tab: 4: AE time correction") {
      const auto now = DataFiles(dir);
      for (const auto& [path, bytes] : now) {
        const auto was = files.find(path);
        ASSERT_TRUE(was != files.end()) << path;
        if (bytes == was->second) continue;
        EXPECT_EQ(bytes.size(), was->second.size()) << path;
        const std::size_t at = bytes.size() % 2 ? 31 : 32;
        const std::size_t calendar = at + 18;  // the calendar fields move with the start
        for (std::size_t k = 0; k < std::min(bytes.size(), was->second.size()); ++k)
          if ((k < at || k >= at + 8) && (k < calendar || k >= calendar + 12)) {
            ASSERT_EQ(bytes[k], was->second[k]) << path << " byte " << k;
          }
      }
      files = now;
    }
    // The time-mark correction rewrites the set's event files by design; nothing else.
    if (stepRewritesFiles) {
      const auto now = DataFiles(dir);
      const std::string set = (dir / "CUBE.00").string() + "/";
      const auto outsideSet = [&](const std::map<std::string, std::string>& all) {
        std::map<std::string, std::string> out;
        for (const auto& [path, bytes] : all)
          if (path.rfind(set, 0) != 0 || !path.ends_with(".WAV")) out[path] = bytes;
        return out;
      };
      EXPECT_TRUE(outsideSet(now) == outsideSet(files)) << "a file outside the set's events changed";
      files = now;
    }
    EXPECT_TRUE(DataFiles(dir) == files) << "an event or parameter file changed";
    EXPECT_EQ(ListDrift(doc), "") << "the event list";
    before = after;
    startOf = StartOfEachEvent(dir);
    if (testing::Test::HasFailure()) {
      std::string text;
      for (std::size_t k = 0; k < q.log.size(); ++k)
        text += plat::Format("  %3zu %s\n", k, q.log[k].c_str());
      ADD_FAILURE() << "TV_SEQUENCE_SEED=" << seed << " fails at step " << step << ":\n" << text;
      break;
    }
  }
  if (std::getenv("TV_SEQUENCE_RESIDUALS"))
    std::printf("the largest residual of a located record: %g us (bound %g)\n", worstResidual,
                residualBound);
  // The correction's checks met records it wrote: a step that wrote none in three checked
  // nothing.
  EXPECT_TRUE(correctionSteps < 3 || correctionsWritten > 0)
      << "TV_SEQUENCE_SEED=" << seed << ": the time-mark correction wrote no record in "
      << correctionSteps << " steps";
  if (wave.m_nTimer) run(CWaveView::ID_FILE_AUTOLOAD);
  use.Dialog()->hide();
  QApplication::processEvents();
  EXPECT_TRUE(editsLanded.empty()) << "TV_SEQUENCE_SEED=" << seed << ": " << editsLanded.size()
                                   << " edits left open landed in the tab switched to, the "
                                      "first at step "
                                   << (editsLanded.empty() ? 0 : editsLanded[0]);
}

// =======================================================================================
// Event-file writers and failing writes. A sequence of its own, on its own copy of the
// sample and its own window: the commands that write event files (Save waveform,
// renumbering, time-mark and polarity correction with their dialogs' defaults, which
// rewrite the open set in place, the time shift), and the same commands with a write
// failing on a full disk or the program stopped at a write. After every step no event
// file is shorter than it was; after a step whose first write failed every event and
// parameter file is byte-identical to before it.

namespace writes {

// The event and parameter files of the experiment (not the catalogue, which is written
// record by record, nor the writer's hidden temporary files), by path.
std::map<std::string, std::string> EventAndParameterFiles(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name[0] != '.' && e.path().extension() != ".aeh")
      out[e.path().string()] = Bytes(e.path());
  }
  return out;
}

// Why an event file does not hold the recording it held at the start, or "": its samples,
// channel by channel, are the original's, or the original's with the sign turned (the
// polarity correction). Headers, picks and flags may change; the recording may not.
std::string NotItsRecording(const std::string& now, const std::string& original) {
  auto i16 = [](const std::string& b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) |
                                     (static_cast<std::uint8_t>(b[at + 1]) << 8));
  };
  const std::size_t head = AEW_FILE_HEADER_BYTES;
  if (now.size() < head || original.size() < head) return "no header";
  const int channels = i16(original, 40), samples = i16(original, 44);
  if (i16(now, 40) != channels || i16(now, 44) != samples) return "another channel or sample count";
  const std::size_t block = 2 * static_cast<std::size_t>(samples);
  if (channels < 0 || samples < 0 || now.size() < head + channels * block) return "cut";
  for (int c = 0; c < channels; ++c) {
    const std::size_t at = head + c * block;
    bool same = true, turned = true;
    for (std::size_t k = 0; k < block && (same || turned); k += 2) {
      const int a = i16(now, at + k), b = i16(original, at + k);
      same = same && a == b;
      turned = turned && a == -b;
    }
    if (!same && !turned) return plat::Format("channel %d holds another recording", c);
  }
  return std::string();
}

// Which recording a numbered event file's header names: its set, number, calendar and start
// time, as text ("" for a file too short for a header).
std::string HeaderIdentity(const std::string& b) {
  if (b.size() < AEW_FILE_HEADER_BYTES) return std::string();
  std::uint8_t image[AEW_HEADER_BYTES] = {};
  std::memcpy(image, b.data(), AEW_FILE_HEADER_BYTES);
  AEWHeader h;
  AEW_DecodeHeader(image, &h);
  return plat::Format("set %.8s event %u recorded %04d/%02d/%02d %02d:%02d:%02d at %d.%06d s",
                      h.szName, static_cast<unsigned>(h.nEvent16), h.nYear, h.nMonth, h.nDay,
                      h.nHour, h.nMinute, h.nSecond, h.nSec, h.nUsec);
}

// The record describes the recording the header of `file` names: the same calendar and
// start time to the microsecond.
bool RecordDescribes(const std::string& record, const std::string& file) {
  auto i16 = [&](std::size_t at) {
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint8_t>(file[at]) |
                                                      (static_cast<std::uint8_t>(file[at + 1]) << 8)));
  };
  AEHRecord r{};
  AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(record.data()), &r);
  std::int32_t sec = 0, usec = 0;
  std::memcpy(&sec, file.data() + 32, 4);
  std::memcpy(&usec, file.data() + 36, 4);
  return r.nYear == (i16(50) & 0xFF) && r.nMonth == i16(52) && r.nDay == i16(54) &&
         r.nHour == i16(56) && r.nMinute == i16(58) && r.nSecond == i16(60) &&
         r.nTimeSec == sec && r.nTimeUs == usec;
}

// The header's number and start time (seconds, microseconds) of a numbered event file.
std::tuple<int, std::int32_t, std::int32_t> HeaderNumberAndStart(const std::string& file) {
  std::int32_t sec = 0, usec = 0;
  std::memcpy(&sec, file.data() + 32, 4);
  std::memcpy(&usec, file.data() + 36, 4);
  const int number = static_cast<std::uint8_t>(file[48]) | (static_cast<std::uint8_t>(file[49]) << 8);
  return {number, sec, usec};
}

// Why an event file whose header names another recording after a step (`was` its bytes
// before, `now` after) does not hold the recording its record moved with, or "". An
// identity changes only in a run that moves the recording's record with it: the record that
// described the file before (in `recordsBefore`) describes it at the header's new number
// afterwards, and the recording's start is the one that record had; a run that re-times
// events (`retimes`) shifts it by its own correction, but never onto the identity another
// file of the set held at the start (`originals`: path and bytes; `path` is this file's).
std::string IdentityChangeFault(const std::string& path, const std::string& was,
                                const std::string& now,
                                const std::vector<std::string>& recordsBefore,
                                const std::vector<std::string>& recordsAfter, bool retimes,
                                const std::map<std::string, std::string>& originals) {
  if (HeaderIdentity(was) == HeaderIdentity(now)) return std::string();
  const auto [number, sec, usec] = HeaderNumberAndStart(now);
  for (const auto& [other, bytes] : originals)
    if (other != path && bytes.size() >= AEW_FILE_HEADER_BYTES &&
        fs::path(other).parent_path() == fs::path(path).parent_path() &&
        HeaderNumberAndStart(bytes) == std::make_tuple(number, sec, usec))
      return "it took the identity of the recording in " + other;
  int held = -1;
  for (std::size_t i = 0; i < recordsBefore.size() && held < 0; ++i)
    if (RecordDescribes(recordsBefore[i], was)) held = static_cast<int>(i);
  if (held < 0) return std::string();  // no record described it: none to move
  if (number >= static_cast<int>(recordsAfter.size()) ||
      !RecordDescribes(recordsAfter[number], now))
    return plat::Format("record %d does not describe it (record %d described it before)", number,
                        held);
  AEHRecord moved{};
  AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(recordsBefore[held].data()), &moved);
  if (!retimes && (moved.nTimeSec != sec || moved.nTimeUs != usec))
    return plat::Format("its start %d.%06d is not the %d.%06d its record %d held", sec, usec,
                        moved.nTimeSec, moved.nTimeUs, held);
  return std::string();
}

// Which recording every event file of the set and every catalogue record holds, kept up to
// date at every step. A file is known by its path (each file keeps its own recording's
// samples, which NotItsRecording holds it to) and holds the set, number and start its header
// names; a record holds the recording whose start it names. A step may change a file's
// identity only as its command does (a renumbering its number, a re-timing its start), never
// into one that another file of the set holds; a record that described a recording describes
// it afterwards too, at the recording's number; no record describes a recording under
// another number. Each fault names the step's files, so a step that writes one event's
// identity into another's file fails at that step, not at a later run.
class RecordingModel {
 public:
  // What the step broke (""), then the model takes the files and records as they are now.
  std::string Step(const std::map<std::string, std::string>& files,
                   const std::vector<std::string>& records, bool renumbers, bool retimes) {
    std::string out;
    std::map<std::string, Identity> now;
    for (const auto& [path, bytes] : files)
      if (fs::path(path).extension() == ".WAV" && fs::path(path).parent_path().filename() == "CUBE.00" &&
          bytes.size() >= AEW_FILE_HEADER_BYTES)
        now[path] = IdentityOf(bytes);
    for (const auto& [path, id] : now) {
      const auto was = files_.find(path);
      if (was == files_.end()) continue;
      const Identity& w = was->second;
      if (id.set != w.set) out += path + ": its set " + w.set + " became " + id.set + "; ";
      if (id.number != w.number && !renumbers)
        out += plat::Format("%s: its number %d became %d in a step that renumbers nothing; ",
                            path.c_str(), w.number, id.number);
      if ((id.sec != w.sec || id.usec != w.usec) && !retimes)
        out += plat::Format("%s: its start %d.%06d became %d.%06d in a step that re-times "
                            "nothing; ",
                            path.c_str(), w.sec, w.usec, id.sec, id.usec);
    }
    // No two files of the set hold one recording's number or start.
    std::map<int, std::string> byNumber;
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> byStart;
    for (const auto& [path, id] : now) {
      const auto [n, newNumber] = byNumber.emplace(id.number, path);
      if (!newNumber)
        out += plat::Format("%s holds event %d, as %s does; ", path.c_str(), id.number, n->second.c_str());
      const auto [t, newStart] = byStart.emplace(std::make_pair(id.sec, id.usec), path);
      if (!newStart)
        out += plat::Format("%s holds the start %d.%06d of the recording in %s; ", path.c_str(),
                            id.sec, id.usec, t->second.c_str());
    }
    // Records: each describes the recording at its number, and keeps describing it.
    for (const auto& [path, id] : now) {
      const auto held = recordOf_.find(path);
      if (held != recordOf_.end() && held->second >= 0 && !Describes(records, id.number, now.at(path)))
        out += plat::Format("record %d does not describe the recording in %s (event %d), which "
                            "record %d described before the step; ",
                            id.number, path.c_str(), id.number, held->second);
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      AEHRecord r{};
      AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(records[i].data()), &r);
      if (r.nTimeSec == 0 && r.nTimeUs == 0) continue;
      const auto it = byStart.find({r.nTimeSec, r.nTimeUs});
      if (it != byStart.end() && now.at(it->second).number != static_cast<int>(i) &&
          Describes(records, static_cast<int>(i), now.at(it->second)))
        out += plat::Format("record %zu describes the recording in %s (event %d); ", i,
                            it->second.c_str(), now.at(it->second).number);
    }
    files_ = now;
    recordOf_.clear();
    for (const auto& [path, id] : now)
      recordOf_[path] = Describes(records, id.number, id) ? id.number : -1;
    return out;
  }

 private:
  struct Identity {
    std::string set;
    int number = -1;
    std::int32_t sec = 0, usec = 0;
    std::string header;  // the identity's bytes as the header holds them
  };
  static Identity IdentityOf(const std::string& bytes) {
    std::uint8_t image[AEW_HEADER_BYTES] = {};
    std::memcpy(image, bytes.data(), AEW_FILE_HEADER_BYTES);
    AEWHeader h;
    AEW_DecodeHeader(image, &h);
    Identity id;
    id.set = std::string(h.szName, strnlen(h.szName, sizeof h.szName));
    id.number = static_cast<int>(h.nEvent16);
    id.sec = h.nSec;
    id.usec = h.nUsec;
    id.header = bytes.substr(0, AEW_FILE_HEADER_BYTES);
    return id;
  }
  // Whether record `i` describes the recording whose header is `id`'s.
  static bool Describes(const std::vector<std::string>& records, int i, const Identity& id) {
    return i >= 0 && static_cast<std::size_t>(i) < records.size() &&
           RecordDescribes(records[static_cast<std::size_t>(i)], id.header);
  }

  std::map<std::string, Identity> files_;
  std::map<std::string, int> recordOf_;  // the record that describes each file's recording
};

// The journals of whole runs standing in the experiment (its folder and its sets' folders).
std::vector<std::string> StandingJournals(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".RUN" && EFR_IsJournal(e.path().string()))
      out.push_back(e.path().string());
  return out;
}

// Files the test compares across a run cut short: every event and parameter file but a
// run's own notes and what it keeps beside them.
std::map<std::string, std::string> WithoutNotes(std::map<std::string, std::string> files) {
  for (auto it = files.begin(); it != files.end();)
    it = it->first.find(".RUN") != std::string::npos ? files.erase(it) : std::next(it);
  return files;
}

// The bytes of a numbered event file `bytes` (holding `from`) with its header's identity
// made `to`: the set (where it changes), the start's seconds and microseconds, the number's
// 16 bits and the calendar; every other byte as it was. A file with a 7-byte magic (an odd
// length) has each field one byte earlier.
std::string WithIdentity(std::string bytes, const RJ_Recording& from, const RJ_Recording& to) {
  if (bytes.size() < AEW_FILE_HEADER_BYTES) return bytes;
  const std::size_t o = bytes.size() % 2;
  const auto put = [&](std::size_t at, long long v, int size) {
    for (int k = 0; k < size; ++k) bytes[at - o + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  if (to.set != from.set)
    for (std::size_t k = 0; k < 8; ++k) bytes[8 - o + k] = k < to.set.size() ? to.set[k] : '\0';
  put(32, to.sec, 4);
  put(36, to.usec, 4);
  put(48, to.event, 2);
  for (int k = 0; k < 6; ++k) put(50 + 2 * k, to.calendar[k], 2);
  return bytes;
}

// How far a run cut short had got, from what its files and records hold now: the file
// steps and the record steps done that change what they write (a step that writes what was
// there already shows nothing). `staged`: the new contents the run made, by where it keeps
// them; `recordsPre` the records as before the run.
std::pair<int, int> StepsDoneAtTheCut(const EFR_Journal& j,
                                      const std::map<std::string, std::string>& staged,
                                      const std::vector<std::string>& recordsPre,
                                      const std::vector<std::string>& recordsNow) {
  int files = 0, records = 0;
  for (const EFR_File& f : j.files) {
    const std::string now = Bytes(f.target);
    if (!f.staged.empty()) {
      const auto made = staged.find(f.staged);
      files += made != staged.end() && made->second == now && f.toSum != f.wasSum;
      continue;
    }
    RJ_Recording is;
    const bool moves = f.after.set != f.before.set || f.after.event != f.before.event ||
                       f.after.sec != f.before.sec || f.after.usec != f.before.usec ||
                       f.source != f.target;
    files += moves && RJ_ReadRecording(f.target, &is) && is.set == f.after.set &&
             is.event == f.after.event && is.sec == f.after.sec && is.usec == f.after.usec;
  }
  for (const EFR_Record& r : j.records) {
    if (r.number < 0 || static_cast<std::size_t>(r.number) >= recordsNow.size()) continue;
    const std::string& now = recordsNow[static_cast<std::size_t>(r.number)];
    std::string want(now.size(), '\0');
    AEH_EncodeRecord(r.after, j.sensors, reinterpret_cast<std::uint8_t*>(want.data()));
    for (std::size_t b = 112; b < 116; ++b) want[b] = now[b];  // the reader's index
    const bool was = static_cast<std::size_t>(r.number) < recordsPre.size() &&
                     recordsPre[static_cast<std::size_t>(r.number)] == want;
    records += want == now && !was;
  }
  return {files, records};
}

// Why the experiment after a run cut short and its note answered at the next opening is
// not what the run's plan `j` makes of `files` and `records` (finished) or not those as
// they were (put back), or "". Finished: each planned file holds its source's recording
// under the planned identity (or the new contents the run had made, `staged`), each planned
// record what the plan says, and nothing else changed; a step done before the cut and done
// again at the finish (a time moved twice) shows here.
std::string CutRunFault(const EFR_Journal& j, bool finished,
                        const std::map<std::string, std::string>& files,
                        const std::vector<std::string>& records,
                        const std::map<std::string, std::string>& staged,
                        const std::map<std::string, std::string>& filesNow,
                        const std::vector<std::string>& recordsNow, int sensors) {
  std::string out;
  if (!finished) {
    for (const auto& [path, bytes] : files) {
      const auto now = filesNow.find(path);
      if (now == filesNow.end() || now->second != bytes) out += path + " was not put back; ";
    }
    for (const auto& [path, bytes] : filesNow)
      if (!files.count(path)) out += path + " was left by a run put back; ";
    if (recordsNow.size() != records.size())
      out += plat::Format("the catalogue holds %zu records where it held %zu; ", recordsNow.size(),
                          records.size());
    for (std::size_t i = 0; i < std::min(records.size(), recordsNow.size()); ++i)
      if (records[i] != recordsNow[i]) out += plat::Format("record %zu was not put back; ", i);
    return out;
  }
  const auto key = [](const std::string& p) { return fs::weakly_canonical(p).string(); };
  std::map<std::string, const EFR_File*> targets;
  std::set<std::string> sources;
  for (const EFR_File& f : j.files) {
    targets[key(f.target)] = &f;
    sources.insert(key(f.source));
  }
  for (const auto& [path, bytes] : files) {
    const auto now = filesNow.find(path);
    const auto t = targets.find(key(path));
    if (t == targets.end()) {
      // A source the run moved away may stay or go; any other file is as it was.
      if (sources.count(key(path))) continue;
      if (now == filesNow.end() || now->second != bytes) out += path + " changed outside the plan; ";
    }
  }
  for (const auto& target : targets) {
    const std::string& k = target.first;
    const auto& f = target.second;
    const auto now = std::find_if(filesNow.begin(), filesNow.end(),
                                  [&](const auto& e) { return key(e.first) == k; });
    if (now == filesNow.end()) {
      out += f->target + " is missing; ";
      continue;
    }
    if (!f->staged.empty()) {
      const auto made = staged.find(f->staged);
      if (made == staged.end() || made->second != now->second)
        out += f->target + " does not hold the contents the run made; ";
      continue;
    }
    RJ_Recording is;
    if (!RJ_ReadRecording(now->first, &is) || is.set != f->after.set ||
        is.event != f->after.event || is.sec != f->after.sec || is.usec != f->after.usec ||
        !std::equal(std::begin(is.calendar), std::end(is.calendar), std::begin(f->after.calendar)))
      out += plat::Format("%s holds event %d at %d.%06d where the plan says event %d at "
                          "%d.%06d; ",
                          f->target.c_str(), is.event, is.sec, is.usec, f->after.event,
                          f->after.sec, f->after.usec);
    const auto src = std::find_if(files.begin(), files.end(),
                                  [&](const auto& e) { return key(e.first) == key(f->source); });
    if (src != files.end() && (src->second.size() != now->second.size() ||
                               src->second.compare(AEW_FILE_HEADER_BYTES, std::string::npos,
                                                   now->second, AEW_FILE_HEADER_BYTES,
                                                   std::string::npos) != 0))
      out += f->target + " does not hold the samples of " + f->source + "; ";
    else if (src != files.end() && now->second != WithIdentity(src->second, f->before, f->after))
      out += f->target + " holds other header bytes than " + f->source +
             " with the planned identity; ";
  }
  std::map<int, const EFR_Record*> planned;
  for (const EFR_Record& r : j.records) planned[r.number] = &r;
  for (std::size_t i = 0; i < recordsNow.size(); ++i) {
    const auto p = planned.find(static_cast<int>(i));
    if (p == planned.end()) {
      if (i >= records.size() ? !AEH_IsBlank([&] {
            AEHRecord r{};
            AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(recordsNow[i].data()), &r);
            return r;
          }())
                              : records[i] != recordsNow[i])
        out += plat::Format("record %zu changed outside the plan; ", i);
      continue;
    }
    std::string want(recordsNow[i].size(), '\0');
    AEH_EncodeRecord(p->second->after, sensors, reinterpret_cast<std::uint8_t*>(want.data()));
    // The record index is the reader's, not the record's.
    for (std::size_t b = 112; b < 116; ++b) want[b] = recordsNow[i][b];
    if (want != recordsNow[i]) {
      AEHRecord is{};
      AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(recordsNow[i].data()), &is);
      out += plat::Format("record %zu holds %d.%06d s, flags 0x%02x where the plan says %d.%06d s, "
                          "0x%02x; ",
                          i, is.nTimeSec, is.nTimeUs, is.nFlags, p->second->after.nTimeSec,
                          p->second->after.nTimeUs, p->second->after.nFlags);
    }
  }
  for (const auto& [n, r] : planned)
    if (n >= static_cast<int>(recordsNow.size())) out += plat::Format("record %d is missing; ", n);
  return out;
}

// Why the AE time correction by `shift` microseconds did not move each record and event
// file exactly once, or "": either nothing moved, or every record that is neither blank nor
// locked holds its old bytes with its time moved by the shift (its calendar with it), the
// others as they were, and every event file of the set whose start changed starts exactly
// the shift later.
std::string TimeCorrectionFault(const std::vector<std::string>& recordsBefore,
                                const std::vector<std::string>& recordsAfter,
                                const std::map<std::string, std::string>& filesBefore,
                                const std::map<std::string, std::string>& filesAfter,
                                int sensors, long long shift) {
  if (recordsAfter == recordsBefore && filesAfter == filesBefore) return std::string();
  std::string out;
  if (recordsAfter.size() != recordsBefore.size())
    out += plat::Format("the catalogue went from %zu to %zu records; ", recordsBefore.size(),
                        recordsAfter.size());
  for (std::size_t i = 0; i < std::min(recordsBefore.size(), recordsAfter.size()); ++i) {
    AEHRecord was{}, want{};
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(recordsBefore[i].data()), sensors, &was);
    std::string expected = recordsBefore[i];
    if (!AEH_IsBlank(was) && !(was.nFlags & AEH_FLAG_LOCKED)) {
      if (!EFR_ShiftRecordStart(was, shift, &want)) {
        out += plat::Format("record %zu cannot be shifted; ", i);
        continue;
      }
      AEH_EncodeRecord(want, sensors, reinterpret_cast<std::uint8_t*>(expected.data()));
    }
    for (std::size_t b = 112; b < 116; ++b) expected[b] = recordsAfter[i][b];
    if (expected != recordsAfter[i]) {
      AEHRecord is{};
      AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(recordsAfter[i].data()), &is);
      out += plat::Format("record %zu%s went from %d.%06d s to %d.%06d s; ", i,
                          (was.nFlags & AEH_FLAG_LOCKED) ? " (locked)" : "", was.nTimeSec,
                          was.nTimeUs, is.nTimeSec, is.nTimeUs);
    }
  }
  for (const auto& [path, bytes] : filesAfter) {
    const auto was = filesBefore.find(path);
    if (was == filesBefore.end() || fs::path(path).extension() != ".WAV" ||
        bytes.size() < AEW_FILE_HEADER_BYTES || was->second.size() < AEW_FILE_HEADER_BYTES)
      continue;
    const auto [n0, s0, u0] = HeaderNumberAndStart(was->second);
    const auto [n1, s1, u1] = HeaderNumberAndStart(bytes);
    const long long moved = (static_cast<long long>(s1) - s0) * 1000000 + (u1 - u0);
    if (moved != 0 && moved != shift)
      out += plat::Format("%s (event %d) moved by %lld us; ", path.c_str(), n1, moved);
  }
  return out;
}

// Accepts the next modal dialog with its defaults.
void AcceptNextDialog() {
  QTimer::singleShot(0, [] {
    if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->accept();
  });
}

}  // namespace writes

// The content check fires on a step that gives an event file another event's identity
// (its number, start and calendar; the samples untouched) as a run would, re-timing or
// not: the record that described the file before did not move with it. A renumbering that
// moves the record with the recording, and a re-timing that shifts it with its record,
// pass.
TEST(CommandSequence, TheIdentityCheckSeesAHeaderGivenAnotherEventsIdentity) {
  const fs::path d = wstest::CopyExperiment("IdentityCheck");
  const std::string five = Bytes(d / "CUBE.00/000005.WAV"), six = Bytes(d / "CUBE.00/000006.WAV");
  std::map<std::string, std::string> originals;
  for (int i = 0; i < 10; ++i) {
    const fs::path p = d / plat::Format("CUBE.00/%06d.WAV", i);
    originals[p.string()] = Bytes(p);
  }
  const std::string path = (d / "CUBE.00/000005.WAV").string();
  const int sensors = 16;
  const int recordSize = AEH_HEADER_SIZE + 18 * sensors;
  const std::vector<std::string> records = Records(d / "Cube.aeh", recordSize);
  ASSERT_GT(records.size(), 7u);
  ASSERT_TRUE(writes::RecordDescribes(records[5], five));
  ASSERT_TRUE(writes::RecordDescribes(records[6], six));
  // Event 6's number, seconds, microseconds and calendar written into file 5's header.
  std::string bad = five;
  for (std::size_t at : {32, 33, 34, 35, 36, 37, 38, 39, 48, 49})
    bad[at] = six[at];
  for (std::size_t at = 50; at < 62; ++at) bad[at] = six[at];
  // Record 6 describes the new header: asking only that would let the step pass.
  ASSERT_TRUE(writes::RecordDescribes(records[6], bad));
  for (const bool retimes : {false, true})
    EXPECT_NE(writes::IdentityChangeFault(path, five, bad, records, records, retimes, originals), "")
        << retimes;

  // File 5 re-timed by 3 s with its record: passes as a re-timing, not as a renumbering.
  auto shifted = [&](std::string bytes, int by) {
    std::int32_t sec = 0;
    std::memcpy(&sec, bytes.data() + 32, 4);
    sec += by;
    std::memcpy(bytes.data() + 32, &sec, 4);
    return bytes;
  };
  const std::string later = shifted(five, 3);
  std::vector<std::string> after = records;
  AEHRecord r{};
  AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(records[5].data()), sensors, &r);
  r.nTimeSec += 3;
  AEH_EncodeRecord(r, sensors, reinterpret_cast<std::uint8_t*>(after[5].data()));
  EXPECT_EQ(writes::IdentityChangeFault(path, five, later, records, after, true, originals), "");
  EXPECT_NE(writes::IdentityChangeFault(path, five, later, records, after, false, originals), "");
}

TEST(CommandSequence, EventFilesStayWholeWhenWritesFail) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  const char* seedText = std::getenv("TV_SEQUENCE_SEED");
  const char* stepsText = std::getenv("TV_SEQUENCE_STEPS");
  // Any seed holds (TV_SEQUENCE_SEED picks another); 1 when none is given.
  const std::uint32_t seed = seedText ? static_cast<std::uint32_t>(std::atol(seedText)) : 1u;
  const int steps = stepsText ? std::atoi(stepsText) / 4 + 1 : 60;
  static const fs::path dir = [] {
    const fs::path d = wstest::CopyExperiment("CommandSequenceWrites");
    // A velocity measurement beside the events: shots recorded in another experiment, so
    // that their samples are told apart from every AE event's.
    fs::create_directories(d / "CUBE.VEL");
    for (int i = 1; i <= 3; ++i)
      fs::copy_file(fs::path(TV_SOURCE_DIR) / plat::Format("examples/SynthFault/FAULT.00/%06d.WAV", i),
                    d / plat::Format("CUBE.VEL/%06d.WAV", i));
    return d;
  }();
  const std::string pad = (dir / "Cube.pad").string();
  static Session* session = new Session((dir / "CUBE.00/000000.WAV").string(), pad);
  // The shots' samples, which no AE event file may ever hold.
  std::vector<std::vector<std::int16_t>> shots;
  for (int i = 1; i <= 3; ++i) {
    CAEWave w;
    ASSERT_TRUE(w.Load((dir / plat::Format("CUBE.VEL/%06d.WAV", i)).string()));
    shots.push_back(w.m_pSamples);
  }
  const auto shotAmongEvents = [&]() -> std::string {
    for (const auto& e : fs::directory_iterator(dir / "CUBE.00")) {
      if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
      CAEWave w;
      if (!w.Load(e.path().string())) continue;
      for (const auto& shot : shots)
        if (w.m_pSamples == shot) return e.path().string();
    }
    return std::string();
  };
  Use use(*session);
  Sequence q(seed);
  CTremviaDoc& doc = *session->host;
  CWaveView& wave = q.Wave(*session->frame);
  SequenceUi ui;
  const auto run = [&](UINT id) { wave.OnCmdMsg(id, nullptr); };

  struct Command {
    const char* name;
    std::function<void()> act;
    // The event files the command is meant to write: none, the loaded event's, or those of
    // the open set (the batch corrections that rewrite it in place).
    enum { None, Loaded, Set } writes = Set;
    bool retimes = false;    // a run that corrects the events' start times
    bool renumbers = false;  // a run that gives events other numbers
  };
  long long shiftUs = 0;  // the AE time correction's shift, drawn for each of its steps
  const std::vector<Command> writers = {
      {"Save waveform",
       [&] {
         if (doc.m_pWave && !doc.m_pWave->m_pPickTime.empty()) doc.m_pWave->m_pPickTime[0] += 0.5f;
         run(CWaveView::ID_FILE_SAVE);
       },
       Command::Loaded},
      {"renumbering, dialog defaults",
       [&] {
         writes::AcceptNextDialog();
         run(CWaveView::ID_WAVE_RENUMBER);
       },
       Command::Set, false, true},
      {"time-mark correction, dialog defaults",
       [&] {
         writes::AcceptNextDialog();
         run(CWaveView::ID_WAVE_TIMEMARK);
       },
       Command::Set, true},
      {"polarity correction, dialog defaults",
       [&] {
         writes::AcceptNextDialog();
         run(CWaveView::ID_WAVE_POLARITY);
       }},
      {"time shift, its question answered Yes",
       [&] {
         ui.yes = true;
         run(CWaveView::ID_WAVE_TIMESHIFT);
         ui.yes = false;
       },
       Command::Set, true},
      // The working sheet's File tab utility 4, the value its dialog takes.
      {"File tab: 4: AE time correction",
       [&] { use.Grid().ShiftRecordTimes(static_cast<double>(shiftUs) * 1e-6); },
       Command::Set, true},
  };
  const Command* const timeCorrection = &writers.back();
  const Command* const saveWaveform = &writers.front();
  const std::vector<Command> others = {
      {"open an event",
       [&] {
         ui.answers.push_back(pad);
         doc.OnOpenDocument((dir / plat::Format("CUBE.00/%06d.WAV", q.Pick(20))).string());
       },
       Command::None},
      {"open a velocity shot",
       [&] {
         ui.answers.push_back(pad);
         doc.OnOpenDocument((dir / plat::Format("CUBE.VEL/%06d.WAV", 1 + q.Pick(3))).string());
       },
       Command::None},
      {"Load Next", [&] { run(CWaveView::ID_FILE_LOADNEXT); }, Command::None},
      {"Load previous", [&] { run(CWaveView::ID_WAVE_LOADPREV); }, Command::None},
  };

  auto before = writes::EventAndParameterFiles(dir);
  const auto original = before;
  const fs::path aeh = dir / "Cube.aeh";
  const int recordSize = AEH_HEADER_SIZE + 18 * doc.m_pHypo->m_nSensors;
  std::vector<std::string> recordsBefore = Records(aeh, recordSize);
  writes::RecordingModel model;
  EXPECT_EQ(model.Step(before, recordsBefore, false, false), "") << "the experiment as copied";
  int failedWrites = 0;   // steps whose injected failure was reached
  int failureSteps = 0;   // steps that injected one
  int cutSteps = 0;       // steps that ended the program between two writes of a run
  int cutsReached = 0;    // and whose run was ended there
  // The steps (files and records) of each command's run, as its last cut's note counted
  // them: a cut is drawn among them.
  std::map<const Command*, long> runStepsOf;
  // Where a placed cut lands: after a step drawn (`draw`) among the run's file steps or
  // among its record steps (which come after the files), as its note counts them; a run
  // with no step of the one kind is cut among the other.
  enum class Phase { Files, Records };
  const auto placedStep = [](Phase p, long draw, long files, long records) -> long {
    if (p == Phase::Records && records > 0) return files + 1 + draw % records;
    if (files > 0) return 1 + draw % files;
    return 1 + draw % std::max(1L, records);
  };
  // What became of a placed cut: whether the command made a run (its note stood), whether
  // the program ended inside it, after which step, the steps of its plan, and the file
  // and record steps it had done by then (each changing what it wrote).
  struct Placed {
    bool came = false, ended = false;
    long step = 0, files = 0, records = 0;
    std::pair<int, int> done{0, 0};
  };
  // A run ended between two of its writes, as a kill there would end it (in a child
  // process, its note naming a copy of the program no longer running), then the experiment
  // opened again and the note's one question answered Yes (finish) or No (put back): every
  // file and record is what the run's plan makes of them, or as they were. A placed cut
  // (`place`) lands among the steps of that kind and is finished or put back as
  // `finishPlaced` says; `placed` says how it went.
  const auto cutRun = [&](const Command& c, const std::vector<std::string>& recordsPre,
                          std::optional<Phase> place, bool finishPlaced, Placed* placed) {
    const long draw = place ? q.Pick(1 << 16) : 0;
    const long k = place ? 0 : 1 + q.Pick(static_cast<int>(std::max(4L, runStepsOf[&c])));
    const bool finish = place ? finishPlaced : q.Pick(2) != 0;
    if (!place)
      q.log.back() += plat::Format(", the program ended after step %ld of its run, then the "
                                   "experiment opened and the run %s",
                                   k, finish ? "finished" : "put back");
    const auto filesPre = writes::WithoutNotes(writes::EventAndParameterFiles(dir));
    const std::vector<std::string> notesPre = writes::StandingJournals(dir);
    std::fflush(nullptr);
    const auto forked = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(60);  // a child that hangs is ended, and its run taken as not cut
      std::FILE* devnull = std::fopen("/dev/null", "w");
      if (devnull) {
        ::dup2(::fileno(devnull), 1);
        ::dup2(::fileno(devnull), 2);
      }
      // The child has only this thread: the painting that hands parts of an image to
      // helper threads would wait for ever, so nothing is painted in it.
      for (QWidget* w : QApplication::topLevelWidgets()) w->setUpdatesEnabled(false);
      static bool came = false;  // the run's first step was done (exit 4 when it ends whole)
      if (place) {
        // The note stands before the run's first step: after it, the note's counts of
        // file and record steps place the cut.
        EFR_CallAfterStep(1, [&] {
          came = true;
          long files = 0, records = 0;
          for (const std::string& n : writes::StandingJournals(dir)) {
            EFR_Journal j;
            std::string damage;
            if (std::find(notesPre.begin(), notesPre.end(), n) == notesPre.end() &&
                EFR_ReadJournal(n, &j, &damage)) {
              files = static_cast<long>(j.files.size());
              records = static_cast<long>(j.records.size());
            }
          }
          EFR_ExitAfterStep(placedStep(*place, draw, files, records));
        });
      } else {
        EFR_ExitAfterStep(k);
      }
      c.act();
      std::_Exit(came ? 4 : 3);  // the run had fewer steps, or none
    }
    ASSERT_GT(child, 0) << "fork";
    int status = 0;
    const bool killed = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 9;
    plat::InvalidateFolderCache();
    if (place)
      q.log.back() += plat::Format(", the program ended in the %s steps of its run",
                                   *place == Phase::Files ? "file" : "record");
    q.log.back() += plat::Format(" [%.1f s]", std::chrono::duration<double>(
                                                  std::chrono::steady_clock::now() - forked)
                                                  .count());
    std::vector<std::string> notes = writes::StandingJournals(dir);
    for (const std::string& n : notesPre) notes.erase(std::remove(notes.begin(), notes.end(), n), notes.end());
    if (place) placed->came = killed || (WIFEXITED(status) && WEXITSTATUS(status) == 4);
    if (!killed) {
      const bool whole = WIFEXITED(status) && (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4);
      if (whole && !place) runStepsOf[&c] = std::max(1L, std::min(runStepsOf[&c], k - 1));
      q.log.back() += whole ? " (its run had fewer steps)"
                            : plat::Format(" (the program ended otherwise: status 0x%x)", status);
      // What the child wrote is read anew, as the next opening would.
      ui.answers.push_back(pad);
      doc.OnOpenDocument((dir / "CUBE.00/000000.WAV").string());
      ui.answers.clear();
      return;
    }
    if (!place) ++cutsReached;
    ASSERT_EQ(notes.size(), 1u) << "a run ended after its step " << k
                                << " left no note of its own to finish or put it back by";
    EFR_Journal j;
    std::string damage;
    ASSERT_TRUE(EFR_ReadJournal(notes[0], &j, &damage)) << notes[0] << ": " << damage;
    runStepsOf[&c] = static_cast<long>(j.files.size() + j.records.size());
    std::map<std::string, std::string> staged;
    for (const EFR_File& f : j.files)
      if (!f.staged.empty() && fs::exists(f.staged)) staged[f.staged] = Bytes(f.staged);
    if (place) {
      placed->ended = true;
      placed->files = static_cast<long>(j.files.size());
      placed->records = static_cast<long>(j.records.size());
      placed->step = placedStep(*place, draw, placed->files, placed->records);
      placed->done = writes::StepsDoneAtTheCut(j, staged, recordsPre, Records(aeh, recordSize));
      q.log.back() += plat::Format(" after step %ld of %ld file and %ld record steps (%d and %d "
                                   "in place), then the experiment opened and the run %s",
                                   placed->step, placed->files, placed->records,
                                   placed->done.first, placed->done.second,
                                   finish ? "finished" : "put back");
    }
    ui.yes = finish;
    ui.yesTo = "was cut short";
    ui.answers.push_back(pad);
    doc.OnOpenDocument((dir / "CUBE.00/000000.WAV").string());
    ui.yes = false;
    ui.yesTo.clear();
    ui.answers.clear();
    bool asked = false;
    for (const auto& t : ui.shown) asked = asked || t.find("was cut short") != std::string::npos;
    EXPECT_TRUE(asked) << "the opening did not ask about the run cut short";
    EXPECT_EQ(writes::StandingJournals(dir), notesPre) << "the note stands after its answer";
    for (const auto& e : fs::recursive_directory_iterator(dir))
      EXPECT_TRUE(e.path().filename().string()[0] == '.' ||  // the writer's, not the run's
                  e.path().filename().string().find(".RUN.") == std::string::npos)
          << e.path() << " was kept aside by the run and stays";
    EXPECT_EQ(writes::CutRunFault(j, finish, filesPre, recordsPre, staged,
                                  writes::WithoutNotes(writes::EventAndParameterFiles(dir)),
                                  Records(aeh, recordSize), j.sensors),
              "")
        << "the run " << (finish ? "finished" : "put back") << " after its step "
        << (place ? placed->step : k);
  };
  // The writes each command made the last time it ran without a failure: a failure is
  // injected at one of them, so that it is reached whenever the command writes as it did.
  std::map<const Command*, long> writesOf;
  // Cuts placed by construction, not left to draws: in every run of one whole (every writer
  // but Save waveform), one among its file steps and one among its record steps, each
  // finished at the next opening, and one more put back there. The writer puts a run's
  // files in place together once the last is committed, so a cut among the record steps
  // finds every file and some records done: a finish that did again a step done before the
  // cut (a start shifted twice, a record re-timed twice, a file rewritten twice), or a put
  // back that leaves a file or a record behind, then shows on every seed. The put back is
  // placed among the record steps, or among the file steps of a run that has none, and is
  // placed again until it finds something done to put back. Placed
  // cuts take the plain writes while any is left whose command may make a run: one whose
  // command made none (nothing to do this time) waits until the command writes again, one
  // that fell outside its steps is placed again, and a run with no step of the kind has
  // none to place.
  struct Placing {
    const Command* command;
    Phase phase;
    bool finish;  // the note's question answered Yes, else No
    // The steps of a run among which the cut is placed, as its note counts them.
    long Steps(const Placed& p) const {
      return !finish ? p.files + p.records : phase == Phase::Files ? p.files : p.records;
    }
  };
  std::vector<Placing> toPlace;
  for (const Command& w : writers)
    if (&w != saveWaveform)
      for (const Placing p : {Placing{&w, Phase::Files, true}, Placing{&w, Phase::Records, true},
                              Placing{&w, Phase::Records, false}})
        toPlace.push_back(p);
  std::set<const Command*> madeNoRun;  // at its last placed cut, and has not written since
  bool finishedAmongRecords = false;   // a placed cut among record steps, files done before
  for (int step = 0; step < steps; ++step) {
    // By construction, not by a draw: a third of the steps move about, a third write, a
    // third write with a failure, given to a command that wrote when it last ran.
    const int kind = step % 3;
    std::vector<const Command*> wrote;
    for (const Command& w : writers)
      if (writesOf[&w] > 0) wrote.push_back(&w);
    std::vector<std::size_t> placeable;
    for (std::size_t i = 0; i < toPlace.size(); ++i)
      if (!madeNoRun.count(toPlace[i].command)) placeable.push_back(i);
    // The placed cut this step makes, or -1.
    const long placing = kind == 1 && !placeable.empty()
                             ? static_cast<long>(placeable[q.Pick(static_cast<int>(placeable.size()))])
                             : -1;
    const Command& c = placing >= 0 ? *toPlace[static_cast<std::size_t>(placing)].command
                       : kind == 0 ? others[q.Pick(static_cast<int>(others.size()))]
                       : kind == 2 && !wrote.empty()
                           ? *wrote[q.Pick(static_cast<int>(wrote.size()))]
                           : writers[q.Pick(static_cast<int>(writers.size()))];
    // Half the failing steps of a run of one whole (every writer but Save waveform, and not
    // one whose command made no run at its last placed cut) end the program between two of
    // the run's writes instead: then the experiment is opened again and the run finished or
    // put back.
    const bool cut = placing >= 0 || (kind == 2 && &c != saveWaveform && !madeNoRun.count(&c) &&
                                      q.Pick(2) == 0);
    const WriteFault fault = kind < 2 || cut ? WriteFault::None
                             : q.Pick(2)     ? WriteFault::NoSpace
                                             : WriteFault::Kill;
    if (&c == timeCorrection) shiftUs = q.Pick(2) ? 500000 : -250000;
    const long at = q.Pick(2) ? 1 : 1 + q.Pick(static_cast<int>(std::max(1L, writesOf[&c])));
    bool hit = false;
    ui.shown.clear();
    ui.panes.clear();
    ui.answers.clear();
    // The event in hand is the set's own for a failing save, whose write it is to reach.
    std::string opened;
    if (fault != WriteFault::None && c.writes == Command::Loaded) {
      const int event = q.Pick(20);
      ui.answers.push_back(pad);
      doc.OnOpenDocument((dir / plat::Format("CUBE.00/%06d.WAV", event)).string());
      opened = plat::Format("event %d opened, then ", event);
    }
    q.log.push_back(cut ? std::string(c.name)
                    : fault == WriteFault::None
                        ? std::string(c.name)
                        : plat::Format("%s%s, %s at write %ld", opened.c_str(), c.name,
                                       fault == WriteFault::NoSpace ? "disk full" : "killed", at));
    const std::string loaded =
        doc.m_pWave ? fs::path(plat::ResolvePath(doc.m_pWave->m_strPath)).lexically_normal().string() : "";
    const std::vector<std::string> recordsAtStart = recordsBefore;
    if (placing >= 0) {
      const Placing p = toPlace[static_cast<std::size_t>(placing)];
      Placed placed;
      cutRun(c, recordsAtStart, p.phase, p.finish, &placed);
      if (!placed.came) madeNoRun.insert(&c);
      const bool none = placed.ended && p.Steps(placed) == 0;
      // A put back lands where the run had changed something to put back.
      const bool landed =
          placed.ended && (p.finish ? (p.phase == Phase::Files ? placed.step <= placed.files
                                                               : placed.step > placed.files)
                                    : placed.done.first + placed.done.second > 0);
      if (none || landed) toPlace.erase(toPlace.begin() + placing);
      if (none)
        q.log.back() += plat::Format(" (its run has no %s step)",
                                     p.phase == Phase::Files ? "file" : "record");
      // The command's other placed cuts go too where this run had no step of their kind.
      for (auto it = toPlace.begin(); placed.ended && it != toPlace.end();)
        it = it->command == &c && it->Steps(placed) == 0 ? toPlace.erase(it) : std::next(it);
      finishedAmongRecords = finishedAmongRecords || (landed && p.finish &&
                                                      p.phase == Phase::Records &&
                                                      placed.done.first > 0 &&
                                                      placed.done.second > 0);
    } else if (cut) {
      ++cutSteps;
      cutRun(c, recordsAtStart, std::nullopt, false, nullptr);
    } else if (fault == WriteFault::None) {
      // Armed past any write, to count them.
      ScopedWriteFault counting(std::numeric_limits<long>::max(), WriteFault::None);
      c.act();
      if (c.writes != Command::None) writesOf[&c] = plat::testing_seam::WritesSinceArmed();
      if (writesOf[&c] > 0) madeNoRun.erase(&c);
    } else {
      ++failureSteps;
      ScopedWriteFault armed(at, fault);
      c.act();
      hit = plat::testing_seam::WriteFaultHit();
      // A command that wrote less this time (a correction already made) is given a failure
      // within what it writes now.
      if (!hit) writesOf[&c] = plat::testing_seam::WritesSinceArmed();
    }
    if (q.Pick(8) == 0) QApplication::processEvents();
    const auto after = writes::EventAndParameterFiles(dir);
    const std::string shotWritten = shotAmongEvents();
    EXPECT_TRUE(shotWritten.empty()) << shotWritten << " holds a velocity shot";
    for (const auto& [path, bytes] : before) {
      const auto now = after.find(path);
      ASSERT_NE(now, after.end()) << path << " is gone";
      EXPECT_GE(now->second.size(), bytes.size()) << path << " is shorter than it was";
      // Content, not only length: a file the step was not meant to write is as it was, and
      // every event file holds its own recording (not another event's of the same size).
      const bool meant = c.writes == Command::Set ||
                         (c.writes == Command::Loaded &&
                          fs::path(path).lexically_normal().string() == loaded);
      if (!meant) {
        EXPECT_EQ(now->second, bytes) << path << " changed by a step not meant to write it";
      }
      if (fs::path(path).extension() == ".WAV" && original.count(path)) {
        EXPECT_EQ(writes::NotItsRecording(now->second, original.at(path)), "") << path;
      }
      // The recording a file holds is its samples and its identity: a header that names
      // another set, number or start time than before the step is a file renumbered or
      // re-timed, which only a run over the set does, moving the event's record with it.
      const std::string was = writes::HeaderIdentity(bytes), is = writes::HeaderIdentity(now->second);
      if (fs::path(path).extension() == ".WAV" && fs::path(path).parent_path().filename() == "CUBE.00" &&
          was != is) {
        EXPECT_EQ(c.writes, Command::Set) << path << ": " << was << " became " << is;
        EXPECT_EQ(writes::IdentityChangeFault(path, bytes, now->second, recordsBefore,
                                              Records(aeh, recordSize), c.retimes, original),
                  "")
            << path << ": " << was << " became " << is;
      }
    }
    recordsBefore = Records(aeh, recordSize);
    EXPECT_EQ(model.Step(after, recordsBefore, c.renumbers, c.retimes), "")
        << "which recording the files and records hold";
    // The AE time correction, once no note of it stands: nothing moved, or every record's
    // time moved by the shift exactly once (a locked one and a blank one left as they were),
    // and every event file whose start moved by the shift exactly once.
    if (&c == timeCorrection && writes::StandingJournals(dir).empty()) {
      EXPECT_EQ(writes::TimeCorrectionFault(recordsAtStart, recordsBefore, before, after,
                                            doc.m_pHypo->m_nSensors, shiftUs),
                "")
          << "the AE time correction by " << shiftUs << " us";
    }
    EXPECT_EQ(ListDrift(doc), "") << "the event list";
    if (hit) {
      ++failedWrites;
      bool said = false;
      for (const auto& t : ui.shown) said = said || t.find("Save file failed!!") != std::string::npos;
      std::string shown;
      for (const auto& t : ui.shown) shown += "\n  [" + t + "]";
      shown += "\nthe status texts:";
      for (const auto& t : ui.panes) shown += "\n  [" + t + "]";
      EXPECT_TRUE(said) << "the failed write was not said; the boxes shown:" << shown;
      if (at == 1) {
        EXPECT_TRUE(after == before) << "a file changed although the first write failed";
      }
    }
    before = after;
    if (testing::Test::HasFailure()) {
      std::string text;
      for (std::size_t k = 0; k < q.log.size(); ++k)
        text += plat::Format("  %3zu %s\n", k, q.log[k].c_str());
      ADD_FAILURE() << "TV_SEQUENCE_SEED=" << seed << " fails at step " << step << ":\n" << text;
      break;
    }
  }
  // The sequence reached the failures it injected: a third of its steps injected one, each
  // at a write its command made when it last ran, so many are reached (a command that
  // refuses this time, or has less to correct, does not reach its failure).
  if (std::getenv("TV_SEQUENCE_RESIDUALS"))
    for (std::size_t k = 0; k < q.log.size(); ++k) std::printf("  %3zu %s\n", k, q.log[k].c_str());
  if (testing::Test::HasFailure()) return;  // the sequence stopped at the step that failed
  EXPECT_EQ(failureSteps + cutSteps, steps / 3) << "TV_SEQUENCE_SEED=" << seed;
  // Cuts land inside their runs (drawn among the steps the last cut of their command
  // counted; a command with nothing to correct this time has no step to cut).
  EXPECT_TRUE(cutSteps < 3 || cutsReached > 0) << "TV_SEQUENCE_SEED=" << seed;
  EXPECT_GE(4 * failedWrites, failureSteps) << "TV_SEQUENCE_SEED=" << seed;
  // The placed cuts landed where a step done twice or a step not undone shows: among the
  // record steps of a run that had put its files in place, and among each kind of step of
  // the AE time correction, finished and put back, whose run always comes (its shift moves
  // every record neither blank nor locked). Cuts
  // placed in the other runs land when their command makes a run (a sequence shorter than
  // the default may end first).
  std::string unplaced;
  for (const Placing& p : toPlace)
    unplaced += plat::Format("%s%s (%s steps%s%s)", unplaced.empty() ? "" : ", ", p.command->name,
                             p.phase == Phase::Files ? "file" : "record",
                             p.finish ? "" : ", put back",
                             madeNoRun.count(p.command) ? ", made no run when last asked" : "");
  if (steps >= 60) {
    EXPECT_TRUE(finishedAmongRecords)
        << "TV_SEQUENCE_SEED=" << seed
        << ": no finished cut among the record steps of a run with files in place";
    for (const Placing& p : toPlace)
      EXPECT_NE(p.command, timeCorrection)
          << "TV_SEQUENCE_SEED=" << seed << ": no cut "
          << (p.finish ? "finished" : "put back") << " landed among the "
          << (p.phase == Phase::Files ? "file" : "record")
          << " steps of the AE time correction; placed cuts left: " << unplaced;
  }
}

}  // namespace

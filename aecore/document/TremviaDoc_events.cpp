// The event list: one entry per listed record, read from the catalogue's record headers
// (and kept so after every record written) or read from a list file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "platform/CrtRand.h"
#include "platform/File.h"
#include "platform/HugePages.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {
// The entry of `record`, or the list's end.
auto ListedEntry(std::vector<std::unique_ptr<AEEventEntry>>& list, std::uint32_t record) {
  return std::find_if(list.begin(), list.end(), [&](const auto& e) {
    return e->record == static_cast<std::int32_t>(record);
  });
}

bool SameEntry(const AEEventEntry& a, const AEEventEntry& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.Mw == b.Mw && a.iso == b.iso &&
         a.clvd == b.clvd && a.CC == b.CC && a.time == b.time && a.arrivals == b.arrivals &&
         a.record == b.record && a.flags == b.flags;
}

// What a file is when it is one of the program's own exports or tables rather than a
// location list (by its first line, or bytes no text holds); empty otherwise.
std::string ForeignListKind(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.find('\0') != std::string::npos) return "a binary file";
  if (lines.empty()) return std::string();
  const std::string& head = lines.front();
  auto starts = [&head](const char* text) { return head.rfind(text, 0) == 0; };
  if (starts("KVDATA01 AE data of"))
    return "a KV table of located events (as the Hypo page's \"Save as...\" writes it)";
  if (starts("KVDATA")) return "a KV data table";
  if (starts("!ACOUSTIC_EMISSION")) return "an AE list";
  if (starts("! time zone") || starts("! EQT")) return "an earthquake list (EQT)";
  if (starts("Graphics3D[")) return "a Graphics3D scene";
  return std::string();
}

}  // namespace

void CTremviaDoc::AddEventEntry(float x, float y, float z, float Mw, float iso, float clvd,
                                float CC, double time, std::uint16_t arrivals, std::uint32_t record,
                                std::uint8_t flags) {
  auto e = std::make_unique<AEEventEntry>();
  e->x = x;
  e->y = y;
  e->z = z;
  e->Mw = Mw;
  e->iso = iso;
  e->clvd = clvd;
  e->CC = CC;
  e->time = time;
  e->arrivals = static_cast<std::int16_t>(arrivals);
  e->record = static_cast<std::int32_t>(record);
  e->flags = flags;
  m_EventList.push_back(std::move(e));
  // Entries added one by one are no reading: nothing says they are in record order.
  m_bListIsReading = false;
  ++m_nEventListChanges;
}

bool CTremviaDoc::RemoveEventEntry(std::uint32_t record) {
  const auto listed = ListedEntry(m_EventList, record);
  if (listed == m_EventList.end()) return false;
  m_EventList.erase(listed);
  ++m_nEventListChanges;
  return true;
}

void CTremviaDoc::ClearEventList() {
  m_EventList.clear();
  m_bListFromFile = false;
  ++m_nEventListChanges;
}

bool CTremviaDoc::EntryAsRead(const AEHRecord& r, int record, AEEventEntry* entry) const {
  if (record < m_nListFirst || record > m_nListLast) return false;
  // A blank record (one left between a catalogue's old end and an event stored beyond
  // it) holds no event: listed, it would be one at time 0 in the specimen's centre. A
  // record marked as noise (-1 arrivals) holds none either, whatever the minimum.
  if (AEH_IsBlank(r) || r.nArrivals < std::max(m_nMinArrivals, 0)) return false;
  std::uint8_t flags = r.nFlags;
  if (r.nMecType == 1 || r.nMecType == 5) flags |= AEH_FLAG_MECHANISM;
  *entry = AEEventEntry{r.fX, r.fY, r.fZ, r.fMw, r.fIso, r.fClvd, r.fCC,
                        r.nTimeUs * 1e-6 + r.nTimeSec, static_cast<std::int16_t>(r.nArrivals),
                        static_cast<std::int32_t>(record), flags};
  return true;
}

int CTremviaDoc::BuildEventList(int first, int last, int minArrivals, int random) {
  ClearEventList();
  CAEHypo& h = *m_pHypo;
  m_nListFirst = std::max(first, 0);
  m_nListLast = last;
  m_nMinArrivals = minArrivals;
  m_bListIsReading = true;
  m_bListFromFile = false;
  int lastIndex = std::min(last, h.GetNumAE() - 1);
  // The headers are read into a record of the list's own: the current record (the event
  // the pages show, with edits not yet stored) stays as it was, so that a page or a store
  // after the list works on that event and not on the last one listed.
  AEHRecord r{};
  // Room for every record at once: a list of a million grown by doubling copies itself
  // twenty times, into fresh memory each time.
  if (lastIndex >= m_nListFirst) {
    m_EventList.reserve(static_cast<std::size_t>(lastIndex - m_nListFirst + 1));
    plat::AdviseHugePages(m_EventList.data(), m_EventList.capacity() * sizeof(m_EventList[0]));
  }
  AEEventEntry entry{};
  for (int i = m_nListFirst; i <= lastIndex; ++i) {
    if (!h.GetAEHHeader(i, &r)) continue;
    if (!EntryAsRead(r, i, &entry)) continue;
    if (random > 0) {
      entry.x = static_cast<float>((plat::CrtRand() % 10000 - 5000) * 0.005);
      entry.y = static_cast<float>((plat::CrtRand() % 10000 - 5000) * 0.005);
      entry.z = static_cast<float>((plat::CrtRand() % 20000 - 10000) * 0.005);
    }
    m_EventList.push_back(std::make_unique<AEEventEntry>(entry));
  }
  return 1;
}

int CTremviaDoc::ReadEventListAgain() {
  // The last reading was a location list, not the catalogue: the list stays the file's.
  if (m_bListFromFile) return 1;
  return BuildEventList(m_nListFirst, m_nListLast, std::max(m_nMinArrivals, 0), 0);
}

void CTremviaDoc::ListRecordsAsStored(const std::vector<int>& records) {
  for (const int record : records) ListAsStored(record);
}

void CTremviaDoc::ListAsStored(int record) {
  ++m_nRecordStores;
  // A list read from a location list shows that file, whatever the catalogue holds since:
  // patched with the catalogue's values it would mix two sources without a word. It stays
  // the file's until the list is read from the catalogue again.
  if (record < 0 || !m_pHypo || m_bListFromFile) return;
  AEHRecord r{};
  AEEventEntry entry{};
  const bool listed =
      m_pHypo->GetAEHHeader(record, &r) != 0 && EntryAsRead(r, record, &entry);
  // Where the entry of the record is, or where it goes: a reading is in record order; a
  // list that is no reading keeps its order, and a new entry goes before the first entry of
  // a later record, where a reading would have it.
  auto at = m_EventList.end();
  bool found = false;
  if (m_bListIsReading) {
    at = std::lower_bound(m_EventList.begin(), m_EventList.end(), record,
                          [](const auto& e, int n) { return e->record < n; });
    found = at != m_EventList.end() && (*at)->record == record;
  } else {
    at = ListedEntry(m_EventList, static_cast<std::uint32_t>(record));
    found = at != m_EventList.end();
    if (!found)
      at = std::find_if(m_EventList.begin(), m_EventList.end(),
                        [record](const auto& e) { return e->record > record; });
  }
  ListChange change;
  change.record = record;
  if (found) change.before = **at;
  if (!listed) {
    if (!found) return;
    m_EventList.erase(at);
  } else if (found) {
    AEEventEntry& e = **at;
    if (SameEntry(e, entry)) return;
    e = entry;
  } else {
    m_EventList.insert(at, std::make_unique<AEEventEntry>(entry));
  }
  if (listed) change.after = entry;
  change.count = ++m_nEventListChanges;
  // A few are kept: a page further behind than that draws the list whole anyway.
  m_ListChangeLog.push_back(change);
  if (m_ListChangeLog.size() > 64) m_ListChangeLog.pop_front();
}

bool CTremviaDoc::ListChangesSince(std::uint64_t drawn, std::vector<ListChange>* changes) const {
  changes->clear();
  if (drawn > m_nEventListChanges) return false;
  // Every count after `drawn` is one of the log's: a change of another kind in between
  // counted without a log entry of its own.
  std::uint64_t next = drawn + 1;
  for (const ListChange& c : m_ListChangeLog) {
    if (c.count < next) continue;
    if (c.count != next) return false;
    changes->push_back(c);
    ++next;
  }
  return next == m_nEventListChanges + 1;
}

void CTremviaDoc::TakeListRows(std::vector<std::unique_ptr<AEEventEntry>> rows) {
  m_EventList = std::move(rows);
  m_bListIsReading = false;
  m_bListFromFile = true;
  // A record stored later is listed, at its row or where a reading would put it.
  m_nListFirst = 0;
  m_nListLast = kToCatalogueEnd;
  ++m_nEventListChanges;
}

// The rows are read before the list is touched: a file whose rows cannot be events (a
// record below 0, a number that is not finite) is refused whole, naming the line; one whose
// rows end at a line that is not a row, with more text after it, is read up to there and
// says so.
int CTremviaDoc::LoadEventList(const std::string& path) {
  std::vector<std::unique_ptr<AEEventEntry>> read;
  if (!ReadEventList(path, m_pHypo->m_fpAEH ? m_pHypo->GetNumAE() : -1, &read)) return 0;
  TakeListRows(std::move(read));
  return 1;
}

int CTremviaDoc::ReadEventList(const std::string& path, int records,
                               std::vector<std::unique_ptr<AEEventEntry>>* out) const {
  plat::File f;
  if (!f.Open(path, "rt")) return 0;
  std::vector<std::string> lines;
  for (std::string line; f.ReadLine(line);) lines.push_back(line);
  f.Close();
  auto excerpt = [&](std::size_t i) { return plat::TrimRight(lines[i].substr(0, 60)); };
  auto blank = [](const std::string& t) { return t.find_first_not_of(" \t\r") == std::string::npos; };
  // The program's own tables and pictures are no location lists, though the rows of some
  // (a KV table of the located events) scan as ten numbers with other meanings in the
  // columns: a magnitude read as an arrival count, an error as a magnitude.
  if (const std::string kind = ForeignListKind(lines); !kind.empty()) {
    plat::AfxMessageBox(
        plat::Format("%s is %s, not a location list: the list is not loaded. A location list "
                     "(.loc) holds four head lines, then one line per event: record, time, x, "
                     "y, z, Mw, iso, clvd, one further number and the arrival count.",
                     path.c_str(), kind.c_str()),
        MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  std::vector<std::unique_ptr<AEEventEntry>> read;
  // Entries name catalogue records: a record the catalogue does not hold (`records`, or -1
  // when that is not known yet) would show as an event that no page can load or store.
  auto refuse = [&](std::size_t line, const std::string& why) {
    plat::AfxMessageBox(plat::Format("%s: line %zu %s: \"%s\"; the list is not loaded.",
                                     path.c_str(), line + 1, why.c_str(), excerpt(line).c_str()),
                        MB_OK | MB_ICONEXCLAMATION);
    return 0;
  };
  std::size_t i = 4;
  for (; i < lines.size(); ++i) {
    int record = 0, arrivals = 0;
    double time = 0;
    float x, y, z, Mw, iso, clvd, further;
    if (plat::ScanC(lines[i].c_str(), "%d %lf %f %f %f %f %f %f %f %d", &record, &time, &x, &y, &z,
                    &Mw, &iso, &clvd, &further, &arrivals) < 10)
      break;
    // The record is a whole number: "0.7" read as record 0 and time .7 shifted every
    // column after it.
    {
      const char* text = lines[i].c_str();
      while (*text == ' ' || *text == '\t') ++text;
      char* end = nullptr;
      std::strtol(text, &end, 10);
      if (end == text || !(*end == ' ' || *end == '\t'))
        return refuse(i, "gives the record as a number that is not a whole one, which shifts "
                         "every column after it");
    }
    if (records >= 0 && record >= records)
      return refuse(i, plat::Format("names record %d, beyond the catalogue's %d records", record,
                                    records));
    if (record < 0 || arrivals < 0 || arrivals > INT16_MAX ||
        !std::isfinite(time + x + y + z + Mw + iso + clvd)) {
      plat::AfxMessageBox(plat::Format("%s: line %zu holds no event the catalogue can have (record "
                                       "%d, %d arrivals): \"%s\"; the list is not loaded.",
                                       path.c_str(), i + 1, record, arrivals, excerpt(i).c_str()),
                          MB_OK | MB_ICONEXCLAMATION);
      return 0;
    }
    auto e = std::make_unique<AEEventEntry>();
    *e = AEEventEntry{x, y, z, Mw, iso, clvd, 0.0f, time, static_cast<std::int16_t>(arrivals),
                      record, 0};
    read.push_back(std::move(e));
  }
  std::size_t rest = i;
  while (rest < lines.size() && blank(lines[rest])) ++rest;
  if (read.empty()) {
    // Not one event: an empty list would take the place of the one shown.
    plat::AfxMessageBox(
        rest < lines.size()
            ? plat::Format("%s: line %zu should hold an event but reads \"%s\"; the list is not "
                           "loaded.",
                           path.c_str(), i + 1, excerpt(i).c_str())
            : path + " holds no event after its four head lines; the list is not loaded.",
        MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (rest < lines.size()) {
    plat::AfxMessageBox(plat::Format("%s: %zu events read; the reading stopped at line %zu, which "
                                     "reads \"%s\".",
                                     path.c_str(), read.size(), i + 1, excerpt(i).c_str()),
                        MB_OK | MB_ICONEXCLAMATION);
  }
  *out = std::move(read);
  return 1;
}

// m_nCurAE is a catalogue record index (every page sets it so), not a list position: a list
// that omits records (a minimum arrival count, a list read from a file) has fewer positions
// than records. The search starts after the cursor's own entry or, when the list omits the
// cursor's record, at the first entry of a later record.
int CTremviaDoc::NextFlaggedEvent(std::uint8_t bits) const {
  const std::size_t n = m_EventList.size();
  std::size_t from = n;
  bool listed = false;
  for (std::size_t i = 0; i < n && !listed; ++i)
    if (m_EventList[i]->record == m_nCurAE) {
      from = i + 1;
      listed = true;
    }
  if (!listed)
    for (std::size_t i = 0; i < n; ++i)
      if (m_EventList[i]->record > m_nCurAE) {
        from = i;
        break;
      }
  for (std::size_t i = from; i < n; ++i)
    if (m_EventList[i]->flags & bits) return m_EventList[i]->record;
  return -1;
}

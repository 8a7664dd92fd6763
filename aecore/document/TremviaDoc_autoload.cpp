// Auto-loading's planning, without a view.
#include "aecore/document/TremviaDoc_autoload.h"

#include <algorithm>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"

namespace autoload {

bool StoresNow(bool store, bool locateOnLoad, bool resave) {
  return store || (!locateOnLoad && !resave);
}

Window PickWindow(const CAEHypo& h) {
  Window w;
  w.from = h.m_nPickStart;
  w.to = h.m_nPickStart + h.m_nPickLength - 1;
  if (w.to < w.from) w.to = w.from + 640;
  return w;
}

bool Resaves(const CAEWave& wave) { return wave.m_pHeader->nStatus >= 0; }

AEHRecord Timed(const AEHRecord& current, const CAEWave& wave) {
  AEHRecord timed = current;
  wave.CopyDateTime(timed);
  return timed;
}

namespace {

std::string JournalOf(const CTremviaDoc& doc) {
  const CAEHypo& h = *doc.m_pHypo;
  return EFR_CatalogueJournal(h.m_strParFile.empty() ? doc.m_strParFile : h.m_strParFile);
}

}  // namespace

Part::Part(CTremviaDoc& doc)
    : doc_(doc), run_(doc, "Auto-loading", "stored", JournalOf(doc)),
      end_(doc.m_pHypo->GetNumAE()) {}

std::string Part::Check(bool storesNow) { return storesNow ? run_.Check() : std::string(); }

void Part::Reach(int records) { end_ = std::max(end_, records); }

bool Part::Plan(const AEHRecord& result, unsigned parts) {
  if (!doc_.m_pWave) return false;
  CAEHypo& h = *doc_.m_pHypo;
  const int n = doc_.m_pWave->m_nEvent;
  AEHRecord planned{};
  if (!doc_.AdmitPlannedRecord(n, result, parts, end_, &planned)) {
    // A record marked as noise is kept as marked: the pages show it so, not the processing
    // that the run did not store.
    AEHRecord stored{};
    const int current = h.m_nCurAE;
    const bool marked = h.GetAEH(n, &stored) && stored.nArrivals < 0;
    h.m_nCurAE = current;
    if (marked) doc_.ReadRecordOfEvent();
    return false;
  }
  run_.AddRecord(n, planned);
  end_ = std::max(end_, n + 1);
  h.m_Rec = doc_.MergedRecord(h.m_Rec, planned, parts);
  h.m_Rec.nIndex = n;
  return true;
}

bool Part::LastIsEventInHand() const {
  return doc_.m_pWave && !run_.Plan().records.empty() &&
         run_.Plan().records.back().number == doc_.m_pWave->m_nEvent;
}

Applied Part::Apply() {
  Applied a;
  if (run_.Plan().records.empty()) return a;
  // The list is brought in step with the part's records alone, as the catalogue holds them
  // once the part is done (written, put back, or written by another hand since): reading
  // the whole list again at every part made auto-loading's cost grow with the catalogue's
  // length times the events loaded.
  std::vector<int> records;
  records.reserve(run_.Plan().records.size());
  for (const EFR_Record& r : run_.Plan().records) records.push_back(r.number);
  const std::vector<int> dropped = run_.DropChangedRecords();
  a.unsaved = static_cast<int>(dropped.size());
  // The batch's account names only records written.
  doc_.RecordsNotWritten(dropped);
  if (!run_.Plan().records.empty()) {
    a.wrote = true;
    a.ok = run_.Apply(&a.said);
    if (!a.ok) {
      a.unsaved += static_cast<int>(run_.Plan().records.size());
      std::vector<int> planned;
      for (const EFR_Record& r : run_.Plan().records) planned.push_back(r.number);
      doc_.RecordsNotWritten(planned);
    }
  }
  doc_.ListRecordsAsStored(records);
  return a;
}

}  // namespace autoload

// A record of the open catalogue changed as the program's store changes it, for the
// benchmarks that time a page following its list.
#pragma once

#include <cstdlib>

#include "aecore/document/TremviaDoc.h"

namespace tv_bench {

// The EM mark of record `k` toggled as a store writes it: the record written (it becomes
// the current one), then its entry read back into the list. A record that will not read or
// write ends the run, since the timings would be of nothing.
inline void ToggleEmMark(CTremviaDoc& doc, int k) {
  CAEHypo& h = *doc.m_pHypo;
  AEHRecord r{};
  if (!h.GetAEH(k, &r)) std::abort();
  r.nFlags ^= AEH_FLAG_EM;
  r.nIndex = k;
  h.m_Rec = r;
  if (!h.PutAEH(k, false)) std::abort();
  doc.ListRecordsAsStored({k});
}

}  // namespace tv_bench

// Peak-list commands of the "TS" page: loading, saving, cleaning, marking and re-timing
// the first peak list, and loading the waveform of the event last pointed at.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "views/timeseries/TSDialogs.h"
#include "views/timeseries/TSView.h"

namespace {

// Moves entries from..count-1 to the front.
void DropLeading(CAEPeak& pk, int from) {
  if (from <= 0) return;
  if (from >= pk.m_nCount) {
    pk.m_nCount = 0;
    return;
  }
  const int n = pk.m_nCount - from;
  std::copy_n(pk.m_pSec.begin() + from, n, pk.m_pSec.begin());
  std::copy_n(pk.m_pUSec.begin() + from, n, pk.m_pUSec.begin());
  std::copy_n(pk.m_pLevel.begin() + from, n, pk.m_pLevel.begin());
  std::copy_n(pk.m_pFlag.begin() + from, n, pk.m_pFlag.begin());
  pk.m_nCount = n;
}

bool NameHasAE(const KZ_TSchannel& ch) {
  return std::string(ch.szName, strnlen(ch.szName, sizeof ch.szName)).find("AE") !=
         std::string::npos;
}

}  // namespace

void CTSView::OnLoadPeak() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  plat::FileDialogOptions o;
  o.open = true;
  o.title = "Open Peak file";
  o.filter = "Peak data file(pk*;kv0)|*.pk*;*.kv0||";
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  // A file that is not a peak list leaves the list and the window as they were.
  if (!pk->Load(*path, 0)) {
    const std::string& why = pk->m_strProblem;
    plat::AfxMessageBox("Can not read the peak file " + *path + (why.empty() ? "!" : ": " + why + "."),
                        MB_ICONEXCLAMATION);
    return;
  }
  doc->m_fTimeStart = 0;
  doc->m_fTimeSpan = 3600;
  if (pk->m_nCount > 0 && pk->GetTime(pk->m_nCount - 1) - pk->GetTime(0) < 1.0) OnPeakTime();
  pk->MovingWindowStatistics(m_nB, m_nB / 4);
  doc->m_Host.UpdateAllViews(nullptr, 120);
  plat::Ui().SetPaneText(0, plat::Format("Peak file loaded: %d peaks from %s", pk->m_nCount,
                                         path->c_str()),
                         true);
}

void CTSView::OnSavePeak() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  plat::FileDialogOptions o;
  o.open = false;
  o.defExt = "pkf";
  o.fileName = "*.pkf;*.kv0";
  o.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  o.filter = "(*.pkf;*.kv0)|*.pkf;*.kv0||";
  o.saveKind = "peak list";
  o.saveAmount = plat::Format("the %d peaks on show", pk->CountInWindow(doc->WindowBegin(), doc->WindowEnd()));
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  std::string reason;
  if (!pk->Save(*path, doc->WindowBegin(), doc->WindowEnd(), &reason))
    plat::AfxMessageBox("Save file failed!!\n" + plat::WriteFailureText(*path, reason), MB_ICONHAND);
  else
    plat::Ui().SetPaneText(0, "Peak data saved: " + o.saveAmount + " to " + *path, true);
}

void CTSView::OnPeakTime() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  if (pk->m_nCount < 1) {
    plat::AfxMessageBox("Corrects time of PEAK: the peak list is empty (\"Load Peak file\" "
                        "first): nothing was changed.",
                        MB_ICONEXCLAMATION);
    return;
  }
  if (!MainSeriesOrSay(doc->m_pTS.get())) return;
  const KZ_TSdata& ts = *doc->m_pTS;
  // The counter is looked for before anything is asked or changed: without one the list
  // stays whole (its leading peaks are not dropped for a timing that cannot follow).
  const int nCh = ts.m_nChannels;
  const bool usable = ts.m_pChannel && ts.m_ppData && ts.m_pTime && nCh >= 1;
  const bool a = usable && nCh >= 2 && NameHasAE(ts.m_pChannel[nCh - 2]);
  const bool b = usable && NameHasAE(ts.m_pChannel[nCh - 1]);
  if (!a && !b) {
    plat::AfxMessageBox("Corrects time of PEAK: neither of the stress record's last two "
                        "channels is an AE counter (a name with \"AE\"): the peak list is "
                        "unchanged.",
                        MB_ICONEXCLAMATION);
    return;
  }
  CDlgSetPeakTime dlg;
  dlg.m_nCounter = static_cast<unsigned>(m_nAECounter);
  if (dlg.DoModal(this) != IDOK) return;
  m_nAECounter = static_cast<int>(dlg.m_nCounter);
  if (dlg.m_nFirstPeak > 1) DropLeading(*pk, static_cast<int>(dlg.m_nFirstPeak) - 1);
  // Peaks count from the reference time: series time less the series' offset from it.
  const double base = doc->SeriesOffset(&ts);
  const int counter = b && (dlg.m_nCounter == 2 || !a) ? nCh - 1 : nCh - 2;
  // The counter in the series' own units, whole counts: a reader may store raw values in
  // finer steps (the KV text reader keeps ten-thousandths), and every count is one peak.
  const std::int32_t* raw = ts.m_ppData[counter];
  const double scale = ts.m_pChannel[counter].dScale;
  const bool scaled = std::fabs(scale) >= 1e-20;
  std::vector<long long> c(static_cast<std::size_t>(std::max(ts.m_nSamples, 0)));
  for (std::size_t j = 0; j < c.size(); ++j)
    c[j] = scaled ? std::llround(raw[j] * scale) : raw[j];
  const double* t = ts.m_pTime;
  int k = 0;
  const long long firstCounter = dlg.m_nFirstCounter;
  for (int j = 0; j <= ts.m_nSamples - 2 && k < pk->m_nCount;) {
    if (c[j] < firstCounter) {
      ++j;
      continue;
    }
    int m = j + 1;
    while (m < ts.m_nSamples && c[m] <= c[j]) ++m;
    if (m >= ts.m_nSamples) break;
    const long long d = c[m] - c[j];
    const double step = (t[m] - t[j]) / static_cast<double>(d + 1);
    for (long long r = 0; r < d && k < pk->m_nCount; ++r, ++k) {
      const double tau = (t[j] + static_cast<double>(r) * step) * 0.001 - base;
      const double sec = std::trunc(tau);
      pk->m_pSec[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(sec);
      pk->m_pUSec[static_cast<std::size_t>(k)] = static_cast<std::int32_t>((tau - sec) * 1e6);
    }
    j = m;
  }
  // Peaks past the counter's last step take the time of the peak before them; with no
  // peak timed at all there is no time to hand on, and the times stay as they were.
  if (k > 0)
    for (int i = k; i < pk->m_nCount; ++i) {
      pk->m_pSec[static_cast<std::size_t>(i)] = pk->m_pSec[static_cast<std::size_t>(i - 1)];
      pk->m_pUSec[static_cast<std::size_t>(i)] = pk->m_pUSec[static_cast<std::size_t>(i - 1)];
    }
  pk->MovingWindowStatistics(m_nB, m_nB / 4);
  doc->m_Host.UpdateAllViews(nullptr, HINT_TS);
  plat::Ui().SetPaneText(
      0,
      k > 0 ? plat::Format("Peak times set from the AE counter: %d of %d peaks timed, %d given "
                           "the last time",
                           k, pk->m_nCount, pk->m_nCount - k)
            : plat::Format("Peak times unchanged: the AE counter does not rise from %lld",
                           firstCounter),
      true);
}

void CTSView::OnRemoveM0() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  int kept = 0;
  for (int i = 0; i < pk->m_nCount; ++i) {
    const auto s = static_cast<std::size_t>(i);
    if (pk->m_pLevel[s] == 0) continue;
    const auto d = static_cast<std::size_t>(kept++);
    pk->m_pSec[d] = pk->m_pSec[s];
    pk->m_pUSec[d] = pk->m_pUSec[s];
    pk->m_pLevel[d] = pk->m_pLevel[s];
    pk->m_pFlag[d] = pk->m_pFlag[s];
  }
  const int removed = pk->m_nCount - kept;
  pk->m_nCount = kept;
  // The b-values, the rates and the panel's peak count follow the list at once, and the
  // status line says what went.
  if (removed > 0) {
    pk->MovingWindowStatistics(m_nB, m_nB / 4);
    doc->m_Host.UpdateAllViews(nullptr, HINT_TS);
  }
  plat::Ui().SetPaneText(
      0, plat::Format("%d peaks of magnitude 0 removed, %d peaks left", removed, kept), true);
}

void CTSView::OnMarkNoise() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  int i = 0;
  while (i < pk->m_nCount && pk->GetTime(i) < m_fSelStart) ++i;
  int inSelection = 0, marked = 0;
  for (; i < pk->m_nCount && !(pk->GetTime(i) > m_fSelEnd); ++i) {
    ++inSelection;
    const auto k = static_cast<std::size_t>(i);
    if (pk->m_pLevel[k] >= m_nPeakD && pk->m_pFlag[k] != 0) {
      pk->m_pFlag[k] = 0;
      ++marked;
    }
  }
  // Noise peaks leave the rates and b-values: they follow the marks at once.
  if (marked > 0) pk->MovingWindowStatistics(m_nB, m_nB / 4);
  doc->m_Host.UpdateAllViews(nullptr, HINT_TS);
  plat::Ui().SetPaneText(
      0,
      inSelection == 0
          ? std::string("No peak in the selection (drag over the peaks with the left button "
                        "first): none marked as noise")
          : plat::Format("%d of the selection's %d peaks marked as noise (magnitude byte %d "
                         "or more)",
                         marked, inSelection, m_nPeakD),
      true);
}

void CTSView::OnRemovePlotted() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  const double ws = doc->WindowBegin(), we = doc->WindowEnd();
  int i = 0;
  while (i < pk->m_nCount && pk->GetTime(i) < ws) ++i;
  int i1 = i;
  while (i1 < pk->m_nCount && !(pk->GetTime(i1) > we)) ++i1;
  int removed = 0;
  while (i < i1) {
    if (pk->m_pFlag[static_cast<std::size_t>(i)] == 0) {
      pk->RemoveRange(i, i);
      --i1;
      ++removed;
    } else {
      ++i;
    }
  }
  if (removed > 0) pk->MovingWindowStatistics(m_nB, m_nB / 4);
  doc->m_Host.UpdateAllViews(nullptr, HINT_TS);
  plat::Ui().SetPaneText(
      0, plat::Format("%d noise peaks of the window removed, %d peaks left", removed, pk->m_nCount),
      true);
}

void CTSView::OnRemoveHead() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  const int n = pk->RemoveLeadingUnordered();
  plat::AfxMessageBox(plat::Format("The first %d events were removed!!", n));
  if (n > 0) doc->m_Host.UpdateAllViews(nullptr, 120);
}

void CTSView::OnRemoveTail() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  const int n = pk->TruncateUnordered();
  plat::AfxMessageBox(plat::Format("The last %d events were removed!!", n));
  if (n > 0) doc->m_Host.UpdateAllViews(nullptr, 120);
}

void CTSView::OnCorrectPeak() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  int i = pk->FindUnordered(0);
  while (i >= 1) {
    plat::AfxMessageBox(plat::Format("The index of disordered event: %d", i));
    i = pk->FindUnordered(i + 1);
  }
  CDlgCorrectPK dlg;
  dlg.m_nIndex = static_cast<unsigned>(i);
  if (dlg.DoModal(this) != IDOK) return;
  const int T1 = (dlg.m_nHour1 * 60 + dlg.m_nMinute1) * 60 + dlg.m_nSecond1;
  const int T2 = (dlg.m_nHour2 * 60 + dlg.m_nMinute2) * 60 + dlg.m_nSecond2;
  const int index = static_cast<int>(std::min<unsigned>(dlg.m_nIndex, 0x7FFFFFFF));
  const bool before = dlg.m_nBase == 2;
  const int shift = before ? T1 - T2 : T2 - T1;
  // The peaks the shift reaches: 0 .. index - 1, or index to the last.
  const int first = before ? 0 : index, last = before ? std::min(index, pk->m_nCount) - 1
                                                      : pk->m_nCount - 1;
  // A shift that moves nothing says so: "Times of peaks 0 to -1 shifted by 0 s" named a
  // range of no peak and a shift of none.
  if (first > last || shift == 0) {
    plat::Ui().SetPaneText(
        0,
        shift == 0 ? std::string("No peak was shifted: Reset Time-1 and Reset Time-2 are equal")
        : before   ? plat::Format("No peak was shifted: no peak lies before index %d", index)
                   : plat::Format("No peak was shifted: no peak lies at index %d or after it "
                                  "(%d peaks)",
                                  index, pk->m_nCount),
        true);
    return;
  }
  if (before)
    pk->ShiftTime(index - 1, shift, 0, 1);
  else
    pk->ShiftTime(index, shift, 0, 0);
  // The rates, b-values and every page that draws the peaks follow the new times.
  pk->MovingWindowStatistics(m_nB, m_nB / 4);
  doc->m_Host.UpdateAllViews(nullptr, HINT_TS);
  plat::Ui().SetPaneText(
      0,
      before ? plat::Format("Times of peaks 0 to %d shifted by %d s", last, shift)
             : plat::Format("Times of peaks %d to the last shifted by %d s", first, shift),
      true);
}

void CTSView::OnLoadWaveform() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  // The peak's event replaces the event in hand: its work in memory is asked about.
  if (!doc->MayLeaveEvent()) return;
  if (!doc->m_pWave) doc->m_pWave = std::make_unique<CAEWave>();
  bool loaded = doc->m_pWave->OpenEvent(m_nCurAE) != 0;
  if (!loaded) {
    plat::FileDialogOptions o;
    o.open = true;
    o.defExt = "wav";
    o.fileName = "*.wav";
    o.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    o.filter = "(*.wav)|*.wav|";
    const auto path = plat::Ui().FileDialog(o);
    loaded = path && doc->m_pWave->Load(*path) != 0;
  }
  // The pages that draw the event would otherwise keep showing the one before (or that
  // none is loaded) until something else redraws them.
  if (!loaded) return;
  doc->m_Host.UpdateAllViews(nullptr, HINT_TRACE | HINT_WAVE);
  // Which event's waveform the pages now show, as it may be another than the one in hand.
  plat::Ui().SetPaneText(0,
                         plat::Format("Load Waveform: the waveform of event %d is shown (%s)",
                                      static_cast<int>(doc->m_pWave->m_nEvent),
                                      doc->m_pWave->m_strPath.c_str()),
                         true);
}

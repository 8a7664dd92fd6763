// Series commands and exports of the "TS" page: loading the main and additional series,
// and the text tables of the window for the sibling plotting program.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Runtime.h"
#include "platform/Shell.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "views/timeseries/TSView.h"

namespace {

// A save dialog of the page; the default extension is the filter's, so that a name typed
// without one gets the extension the load dialogs list.
std::optional<std::string> AskSave(const char* ext, const char* filter) {
  plat::FileDialogOptions o;
  o.open = false;
  o.defExt = ext;
  o.fileName = std::string("*.") + ext;
  o.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  o.filter = filter;
  return plat::Ui().FileDialog(o);
}

std::optional<std::string> AskKurvo() { return AskSave("kv0", "(*.kv0)|*.kv0||"); }

bool HasSamples(const KZ_TSdata* ts) { return ts && ts->m_nSamples > 0; }

// A table the user named but that could not be written.
void SayNotWritten(const std::string& path) {
  plat::AfxMessageBox(plat::Format("Cannot write %s", path.c_str()), MB_OK | MB_ICONEXCLAMATION);
}

// A table written where the user asked: said in the status bar, as no page shows it.
void SaySaved(const char* what, const std::string& path) {
  plat::Ui().SetPaneText(0, plat::Format("%s saved to %s", what, path.c_str()), true);
}

// The page's own tables go through the atomic writer: a failure says so with the reason
// and leaves the older table as it was.
bool OpenTable(plat::AtomicFile& f, const std::string& path) {
  if (f.Open(path, "wt")) return true;
  plat::AfxMessageBox(plat::Format("Cannot write %s", path.c_str()) + "\n" + f.Reason(),
                      MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// The table goes to a file no page shows: the status bar names it.
bool FinishTable(plat::AtomicFile& f) {
  if (f.Commit()) {
    plat::Ui().SetPaneText(0, "Table written: " + f.Target(), true);
    return true;
  }
  plat::AfxMessageBox(plat::Format("Cannot write %s", f.Target().c_str()) + "\n" + f.Reason(),
                      MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// The peaks of the list in the window that are not excluded; with none, one box says so and
// the table is not written (a table of zeros would read as a measured result).
bool PeaksInWindowOrSay(const CAEPeak& pk, double ws, double we, const char* table) {
  for (int i = 0; i < pk.m_nCount; ++i) {
    const double t = pk.GetTime(i);
    if (pk.m_pFlag[static_cast<std::size_t>(i)] != 0 && t >= ws && t <= we) return true;
  }
  plat::AfxMessageBox(plat::Format("No AE peak in the time window %.1f s to %.1f s (%d peaks "
                                   "loaded): no %s written.",
                                   ws, we, pk.m_nCount, table),
                      MB_OK | MB_ICONEXCLAMATION);
  return false;
}

std::tm LocalOf(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

std::string CalendarText(std::int64_t t) {
  const std::tm tm = LocalOf(t);
  return plat::Format("%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// "start-->end" of the document's window in local calendar time.
std::string WindowPeriodText(const CTremviaDoc& doc) {
  double fraction = 0.0;
  const std::int64_t start = doc.WindowCalendarStart(&fraction);
  return CalendarText(start) + "-->" +
         CalendarText(start + static_cast<std::int64_t>(std::floor(fraction + doc.m_fTimeSpan)));
}

// A stress record in text begins with its "[BASE TIME]" line (after a byte-order mark an
// editor may have left): the experiment reads it as its stress data when it opens.
bool IsTextStressRecord(const std::string& path) {
  plat::File f;
  std::string line;
  if (!f.Open(path, "rb") || !f.ReadLine(line)) return false;
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  return line.rfind("[BASE TIME]", 0) == 0;
}

bool NameHas(const KZ_TSchannel& ch, const char* part) {
  return std::string(ch.szName, strnlen(ch.szName, sizeof ch.szName)).find(part) !=
         std::string::npos;
}

}  // namespace

// The rate and event tables are counted over the main series' time, and the re-timing
// of the peaks reads its counter channel: without one the command says so instead of
// doing nothing.
bool CTSView::MainSeriesOrSay(const KZ_TSdata* ts) {
  if (HasSamples(ts)) return true;
  plat::AfxMessageBox("No main time series with samples: load it with \"Load SS data\" first.",
                      MB_OK | MB_ICONEXCLAMATION);
  return false;
}

void CTSView::OnLoadSS() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  plat::FileDialogOptions o;
  o.open = true;
  o.defExt = "dat";
  o.fileName = "*.dat;*.kv0;*.kvb";
  o.filter = "*.dat;*.kv0;*.kvb|*.dat;*.kv0;*.kvb||";
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  // Named as what it is, not as a series file of the wrong layout.
  if (IsTextStressRecord(*path)) {
    plat::AfxMessageBox(*path + " is a stress record in text (it begins with \"[BASE TIME]\"), "
                        "which the experiment reads as its stress data when it opens. Load SS "
                        "data reads a series of the acquisition program (.dat) or a Kurvo file "
                        "(.kv0, .kvb): nothing is loaded.",
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  plat::CWaitCursor wait;
  plat::Ui().SetPaneText(0, "Loading SS data....", true);
  const bool had = doc->m_pTS != nullptr;
  if (!doc->LoadTS(*path)) {
    // The series before stays; a series made only for this load is dropped again.
    if (!had) doc->m_pTS.reset();
    plat::Ui().SetPaneText(0, plat::Format("%s: not loaded", path->c_str()), true);
    return;
  }
  plat::Ui().SetPaneText(0, plat::Format("%d data loaded!", doc->m_pTS->m_nSamples), true);
  doc->m_Host.UpdateAllViews(nullptr, 120);
}

void CTSView::OnAddTS() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  plat::FileDialogOptions o;
  o.open = true;
  o.defExt = "kv0";
  o.fileName = "*.kv0";
  o.filter = "*.kv0|*.kv0||";
  const auto path = plat::Ui().FileDialog(o);
  if (!path) return;
  plat::Ui().SetPaneText(0, "Loading TS data....", true);
  int slot = 0;
  while (slot < 4 && doc->m_pAddTS[static_cast<std::size_t>(slot)]) ++slot;
  if (slot == 4) slot = 0;
  const bool had = doc->m_pAddTS[static_cast<std::size_t>(slot)] != nullptr;
  if (!doc->LoadAddTS(*path, slot)) {
    if (!had) doc->m_pAddTS[static_cast<std::size_t>(slot)].reset();
    plat::Ui().SetPaneText(0, plat::Format("%s: not loaded", path->c_str()), true);
  } else {
    plat::Ui().SetPaneText(0,
                           plat::Format("%d data added as additional series %d: %s",
                                        doc->m_pAddTS[static_cast<std::size_t>(slot)]->m_nSamples,
                                        slot + 1, path->c_str()),
                           true);
  }
  doc->m_Host.UpdateAllViews(nullptr, HINT_TS);
}

void CTSView::OnClearTS() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  doc->ClearAddTS();
  doc->m_Host.UpdateAllViews(nullptr, HINT_TS);
  plat::Ui().SetPaneText(0, "Additional TS data cleared", true);
}

void CTSView::OnSaveKurvo() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  if (!(doc->m_pStress || HasSamples(doc->m_pTS.get()))) {
    plat::AfxMessageBox("No stress-strain data loaded: nothing to save.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (const auto path = AskKurvo())
    if (doc->SaveSS(*path)) SaySaved("Stress-strain data", *path);
}

void CTSView::OnSaveRates(int perSecond) {
  CTremviaDoc* doc = GetData();
  if (!doc || !MainSeriesOrSay(doc->m_pTS.get())) return;
  if (const auto path = AskKurvo()) {
    if (!doc->SaveAERates(*path, perSecond))
      SayNotWritten(*path);
    else
      SaySaved(plat::Format("AE rates at 1/%gs", 1.0 / perSecond).c_str(), *path);
  }
}

void CTSView::OnSaveEQT() {
  CTremviaDoc* doc = GetData();
  if (!doc || !MainSeriesOrSay(doc->m_pTS.get())) return;
  if (const auto path = AskKurvo()) {
    if (!doc->SaveAEList(*path, 100.0f))
      SayNotWritten(*path);
    else
      SaySaved("AE list (EQT)", *path);
  }
}

void CTSView::OnSaveB() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  const auto path = AskKurvo();
  if (!path) return;
  plat::CWaitCursor wait;
  if (doc->SaveBValueTL(*path, m_nB, m_fMmax, m_fQ, m_bShear != 0, m_fFaultDip))
    SaySaved("b-value and release rates", *path);
}

void CTSView::OnSaveD() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  const auto path = AskKurvo();
  if (!path) return;
  plat::CWaitCursor wait;
  if (doc->SaveBValueD(*path, m_nD2, m_fMmax, m_fQ, m_fCLProb))
    SaySaved("D-value, SCL and release rates", *path);
}

void CTSView::OnSaveRatesAuto() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || !MainSeriesOrSay(doc->m_pTS.get())) return;
  const std::string par = doc->m_pHypo->m_strParFile;
  const std::string folder = KZ_GetFolder(par);
  std::string name = KZ_GetFileName(par, 0);
  // The name without its extension; a name too short to have one is kept whole.
  if (name.size() >= 4) name.resize(name.size() - 4);
  const std::string rates = folder + name + ".kv0";
  const std::string loc = folder + name + "_loc.kv0";
  const bool withLoc = !doc->m_EventList.empty();
  // No dialog named these files, so none has asked about replacing them: a table of the
  // same name (a series loaded from there, an earlier export) is replaced only when the
  // user says so.
  std::vector<std::string> existing;
  if (KZ_FileExistsStr(rates)) existing.push_back(rates);
  if (withLoc && KZ_FileExistsStr(loc)) existing.push_back(loc);
  if (!existing.empty()) {
    const std::string question =
        existing.size() == 1
            ? plat::Format("%s already exists.\nDo you want to replace it?", existing[0].c_str())
            : plat::Format("%s and %s already exist.\nDo you want to replace them?",
                           existing[0].c_str(), existing[1].c_str());
    if (plat::AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  }
  // The command says where the tables went, and which one could not be written.
  if (!doc->SaveAERates(rates, 1)) {
    SayNotWritten(rates);
    return;
  }
  std::string said = plat::Format("AE rates saved to %s", rates.c_str());
  if (withLoc) {
    const bool saved =
        doc->ExportCatalogue(loc, doc->m_pHypo->m_nMinArrivals,
                             static_cast<int>(std::floor(doc->m_pHypo->m_fHypoScale * 5e-5)),
                             0.0002f) != 0;
    said += plat::Format(saved ? "\nLocations saved to %s" : "\nLocations not saved to %s",
                         loc.c_str());
  }
  plat::AfxMessageBox(said, MB_OK | MB_ICONINFORMATION);
}

void CTSView::OnSaveAvgKurvo() {
  CTremviaDoc* doc = GetData();
  if (!doc || !MainSeriesOrSay(doc->m_pTS.get())) return;
  const KZ_TSdata& ts = *doc->m_pTS;
  if (!ts.m_pChannel || !ts.m_ppData || !ts.m_pTime) return;
  const int nCh = ts.m_nChannels;
  int s = 2;
  while (s < nCh && !NameHas(ts.m_pChannel[s], "Strain")) ++s;
  int e = s;
  while (e < nCh && NameHas(ts.m_pChannel[e], "Strain")) ++e;
  std::vector<int> pairs;
  for (int a = s; a < e; a += 2)
    if (ts.m_pChannel[a].nPlot) pairs.push_back(a);
  const int P = static_cast<int>(pairs.size());
  if (P == 0) {
    // The panel draws its strain curves whatever the channels are named; the table needs
    // the named pairs, so a menu item that did nothing would leave the user guessing.
    plat::AfxMessageBox(kNoStrainPair, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const auto path = AskSave("kv0", "(*.kv0)|*.kv0||");
  if (!path) return;
  plat::AtomicFile f;
  if (!OpenTable(f, *path)) return;
  const double ws = doc->WindowBegin(), len = doc->m_fTimeSpan;
  const double ta = SeriesStart(ts) + m_fTSOffset;
  auto tOf = [&](int j) { return static_cast<float>(ts.m_pTime[j] * 0.001); };
  int j0 = 0;
  while (j0 < ts.m_nSamples && tOf(j0) < ta) ++j0;
  int j1 = j0;
  while (j1 < ts.m_nSamples && tOf(j1) < ta + len) ++j1;
  auto raw = [&](int c, int j) {
    return c < nCh ? ts.m_ppData[c][j] * ts.m_pChannel[c].dScale : 0.0;
  };
  auto avg = [&](int j, int offset) {
    double sum = 0;
    for (int a : pairs) sum += raw(a + offset, j);
    return sum / P;
  };
  const double A0 = m_bZeroOffset && j0 < j1 ? avg(j0, 0) : 0.0;
  const double C0 = m_bZeroOffset && j0 < j1 ? avg(j0, 1) : 0.0;
  const std::string title = doc->m_pHypo ? doc->m_pHypo->m_strTitle : std::string();
  // START_TIME names the window's start to the whole second; each row is given from that
  // moment (the window's start in the series' time less the fraction of a second the line
  // leaves out), so that START_TIME plus a row's time is the moment of its sample.
  double fraction = 0.0;
  const std::tm tm = LocalOf(doc->WindowCalendarStart(&fraction));
  const double rowOrigin = ta - fraction;
  f.Printf("KVDATA02 Stress-Strain data for %s\n", title.c_str());
  f.Printf("START_TIME: %04d/%02d/%02d %02d:%02d:%2d\n", tm.tm_year + 1900, tm.tm_mon + 1,
               tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  f.Printf("SAMPLES %d\n", j1 - j0);
  f.Printf("Time,sec\tA.Stress,MPa\tA.Strain,u\tC.Strain,u\tV.Strain,u\tAEnum,#\n");
  f.Printf("1\t1\t1\t1\t1\t1\n");
  const CAEPeak* pk = doc->GetPeak(0);
  int p = 0, N = 0;
  for (int j = j0; j < j1; ++j) {
    const double A = avg(j, 0) - A0, C = avg(j, 1) - C0;
    const double tj = ts.m_pTime[j] * 0.001;  // to the millisecond the row shows
    while (pk && p < pk->m_nCount && pk->GetTime(p) - ws <= tj - ta) {
      if (pk->m_pFlag[static_cast<std::size_t>(p)] != 0) ++N;
      ++p;
    }
    f.Printf("%10.3lf %6.1f %6.0f %6.0f %6.0f %6d\n", tj - rowOrigin,
             static_cast<double>(ts.Value(0, j, true)), A, C, A + 2 * C, N);
  }
  if (FinishTable(f)) SaySaved("Averaged strains", *path);
}

void CTSView::OnMN() {
  CTremviaDoc* doc = GetData();
  const CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  const double ws = doc->WindowBegin(), we = doc->WindowEnd();
  if (!PeaksInWindowOrSay(*pk, ws, we, "m-N table")) return;
  int N[CAEPeak::kLevelSlots] = {};
  double logN = 0, bML = 0, relErr = 0;
  {
    plat::CWaitCursor wait;
    pk->WindowStatistics(ws, we, N, &logN, &bML, &relErr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, 0.0, nullptr, nullptr);
  }
  const auto path = AskSave("mfr", "(*.mfr)|*.mfr|");
  if (!path) return;
  plat::AtomicFile f;
  if (!OpenTable(f, *path)) return;
  const std::string period = WindowPeriodText(*doc);
  f.Printf("m, (Relative)@Log(N(m))@%s b(ML)=%3.1f\n", period.c_str(), bML);
  f.Printf("%d  %d  %d\n", 12, 1, 1);
  for (int k = 0; k < 12; ++k)
    f.Printf("%4.2f %4.2f\n", 0.25 * k, N[k] < 1 ? 0.0 : std::log10(N[k]));
  f.Printf("[OPTION]\n1\n0 3\n0 5\n0,2\n");
  FinishTable(f);
}

void CTSView::OnMNAuto() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  const auto path = AskSave("kvp", "(*.kvp)|*.kvp|");
  if (!path) return;
  plat::AtomicFile f;
  if (!OpenTable(f, *path)) return;
  f.Printf("KVDATA01 m-N relation of %s\n",
               doc->m_pHypo ? doc->m_pHypo->m_strTitle.c_str() : "");
  const long long at = f.Tell();
  f.Printf("SAMPLES 000000\n");
  f.Printf("Time(sec)    b-Value ");
  for (int k = 0; k < 12; ++k) f.Printf(" m=%4.2f", 0.25 * k);
  f.Printf("\n");
  f.Seek(at, SEEK_SET);
  f.Printf("SAMPLES %06d\n", 0);
  FinishTable(f);
}

void CTSView::OnFractalTime() {
  CTremviaDoc* doc = GetData();
  const CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  const double ws = doc->WindowBegin(), we = doc->WindowEnd();
  if (!PeaksInWindowOrSay(*pk, ws, we, "interval table")) return;
  double x[28] = {}, y[28] = {};
  int n = 28;
  {
    plat::CWaitCursor wait;
    pk->IntervalHistogram(ws, we, x, y, &n);
  }
  n = std::clamp(n, 0, 26);
  const auto path = AskSave("mfr", "(*.mfr)|*.mfr|");
  if (!path) return;
  plat::AtomicFile f;
  if (!OpenTable(f, *path)) return;
  const std::string period = WindowPeriodText(*doc);
  f.Printf("Time interval(msec), log@Log(CR)@%s\n", period.c_str());
  f.Printf("%d  %d  %d\n", n, 1, 1);
  for (int k = 0; k < n; ++k) f.Printf("%4.2f %4.2f\n", x[k], y[k]);
  f.Printf("[OPTION]\n1\n-1 3\n-3 0\n-1,1\n");
  FinishTable(f);
}

void CTSView::OnSelfExciting() {
  CTremviaDoc* doc = GetData();
  const CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk || !PeaksInWindowOrSay(*pk, doc->WindowBegin(), doc->WindowEnd(), "peak table"))
    return;
  const auto path = AskSave("kv0", "(*.kv0)|*.kv0|");
  if (!path) return;
  {
    plat::CWaitCursor wait;
    plat::AtomicFile f;
    if (!OpenTable(f, *path)) return;
    const double ws = doc->WindowBegin(), we = doc->WindowEnd();
    f.Printf("KVDATA01 PEAK data of %s %13.6f %13.6f\n",
                 doc->m_pHypo ? doc->m_pHypo->m_strTitle.c_str() : "", ws, we);
    // The SAMPLES line gives the rows that follow (the peaks of the window not marked as
    // noise), not the whole list: a reader takes it as the table's length.
    std::vector<int> rows;
    for (int i = 0; i < pk->m_nCount; ++i) {
      if (pk->m_pFlag[static_cast<std::size_t>(i)] == 0) continue;
      const double t = pk->GetTime(i);
      if (t < ws) continue;
      if (t > we) break;
      rows.push_back(i);
    }
    f.Printf("SAMPLES %d\n", static_cast<int>(rows.size()));
    f.Printf("Time(msec)    mag\n");
    for (const int i : rows)
      f.Printf("%013.6f %3.1f\n", pk->GetTime(i) * 1000,
               0.25 * pk->m_pLevel[static_cast<std::size_t>(i)]);
    if (!FinishTable(f)) return;
  }
  std::string folder = plat::ProgramFolder();
  if (!folder.empty()) folder += "/";
  const std::string program =
      plat::FindSiblingProgram("TKurvo.exe").value_or(folder + "TKurvo.exe");
  if (!plat::GetShell().ShellExecute("open", program, *path, plat::SW_SHOW))
    plat::Ui().SetPaneText(0, "Table written: " + *path + "; can not start " + program, true);
}

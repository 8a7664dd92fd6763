// The "Mec" tab of the working sheet: focal mechanisms of the current event or of the
// window's events, smoothing and thinning of the loading machine's series, and the
// tables of mean gauge strains.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_exportutil.h"
#include "app/GridFun.h"
#include "app/MainFrm.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/util/KZ_DateTime.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Document.h"
#include "platform/qt/View.h"

namespace {

// A gauge reading beyond this is an open or saturated gauge.
constexpr double kGaugeLimit = 60000.0;

bool NameHas(const KZ_TSdata& ts, int c, const char* word) {
  return c >= 0 && c < ts.m_nChannels && std::strstr(ts.m_pChannel[c].szName, word) != nullptr;
}

// The strain gauges of the main series: displacement channel, the run of "Strain"
// channels [s1, s2) in axial/circumferential pairs, and the pairs that can be read.
struct GaugeLayout {
  int d = -1, s1 = 0, s2 = 0;
  std::vector<int> pairs;
  bool Find(const KZ_TSdata& ts) {
    const int n = ts.m_nChannels;
    s1 = n;
    for (int c = 2; c < n; ++c)
      if (NameHas(ts, c, "Strain")) {
        s1 = c;
        break;
      }
    d = s1 - 1;
    s2 = s1 + 1;
    while (s2 < n && NameHas(ts, s2, "Strain")) ++s2;
    if (s2 > n) s2 = n;
    if (s1 >= s2) return false;
    for (int k = s1; k + 1 < s2 + 1 && k + 1 < n; k += 2)
      if (ts.m_pChannel[k].nEnabled && ts.m_pChannel[k].dScale != 0.0 &&
          ts.m_pChannel[k + 1].dScale != 0.0)
        pairs.push_back(k);
    return !pairs.empty();
  }
  // Mean axial and circumferential strain at a sample over the pairs whose readings are
  // within the gauge limit; the divisor is always the number of usable pairs. False when
  // no pair counts at the sample.
  bool Means(const KZ_TSdata& ts, int i, double* ea, double* ec) const {
    double sa = 0, sc = 0;
    int counted = 0;
    for (int k : pairs) {
      const double va = ts.Value(k, i, true), vc = ts.Value(k + 1, i, true);
      if (std::fabs(va) > kGaugeLimit || std::fabs(vc) > kGaugeLimit) continue;
      sa += va;
      sc += vc;
      ++counted;
    }
    if (!counted) return false;
    *ea = sa / static_cast<double>(pairs.size());
    *ec = sc / static_cast<double>(pairs.size());
    return true;
  }
};

void SetCol(KZ_MultiVarObj* t, int c, int n, double lo, double hi, const char* title,
            const char* unit, std::uint32_t axis) {
  t->m_Columns[c].SetAll(n, lo, hi, title, unit, axis);
}

// Columns 0-6 shared by both tables; `mean` gives the mean-strain table's axis roles.
void SetStrainColumns(KZ_MultiVarObj* t, int n, double T, bool mean) {
  SetCol(t, 0, n, 0, T, "Time", "s", 1);
  SetCol(t, 1, n, 0, 500, "A. Stress", "MPa", 2);
  SetCol(t, 2, n, 0, 100, "C. Press", "MPa", 2);
  SetCol(t, 3, n, 0, 2, "A. Displ.", "%", mean ? 2 : 0);
  SetCol(t, 4, n, -2, 2, "A. Strain", "%", mean ? 2 : 0);
  SetCol(t, 5, n, -2, 2, "C. Strain", "%", mean ? 2 : 0);
  SetCol(t, 6, n, -2, 2, "V. Strain", "%", mean ? 2 : 0);
}

std::string MeanStrainTitle(const CAEHypo& h) {
  char line[256];
  std::snprintf(line, sizeof line, "Mean strain. ID:%.80s, File:%.80s", h.m_strTitle.c_str(),
                KZ_GetFileName(h.m_strParFile, 0).c_str());
  return line;
}

// The samples of a series inside the document's time window, [*i0, *i1): the window taken
// on the series' own clock, as the time-series page draws it.
void WindowSamples(const CTremviaDoc& doc, const KZ_TSdata& ts, int* i0, int* i1) {
  const double ws = doc.SeriesOffset(&ts) + doc.WindowBegin();
  const double wl = doc.m_fTimeSpan;
  int a = 0;
  while (a < ts.m_nSamples && ts.m_pTime[a] / 1000.0 < ws) ++a;
  int b = a;
  while (b < ts.m_nSamples && ts.m_pTime[b] / 1000.0 - ws <= wl) ++b;
  *i0 = a;
  *i1 = b;
}

// A number typed into a cell as an integer; out of the integer's range it is held at the
// range's ends (NaN gives 0).
int CellInt(float v) {
  if (!(v == v)) return 0;
  if (v <= static_cast<float>(INT_MIN)) return INT_MIN;
  if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

void Say(const std::string& text) { plat::Ui().SetPaneText(0, text, true); }

// Why a table of the main series' strains gave no row; its rows are the samples of `rows`
// (the main or the additional series) inside the time window.
std::string NoStrainRows(const CTremviaDoc& doc, const KZ_TSdata& main, const KZ_TSdata& rows,
                         const char* which) {
  if (doc.m_pHypo->m_fSizeZ == 0.0f)
    return "the specimen's length is 0 (parameter file): no displacement strain";
  GaugeLayout g;
  if (!g.Find(main))
    return "the TS data have no strain-gauge pair (channels from the 3rd on named \"Strain\", "
           "axial and circumferential in turn, in use and scaled)";
  int i0 = 0, i1 = 0;
  WindowSamples(doc, rows, &i0, &i1);
  if (i0 == i1) return plat::Format("no sample of the %s lies in the time window", which);
  return "no sample in the time window has a gauge reading within 60000";
}

const char* const kNoMainSeries =
    "No TS data: load it with \"Load SS data\" on the TS page first";
const char* const kNoAddSeries =
    "No additional TS data: load it with \"Add TS data\" on the TS page first";

// A view of the document that is never shown: it hears of every series loaded, cleared,
// thinned or smoothed and of every experiment opened, and has the tab follow.
class SeriesWatch : public plat::CView {
 public:
  explicit SeriesWatch(CGridFun& grid) : m_grid(grid) {}
  void OnUpdate(plat::CView*, LONG hint, void*) override {
    if (hint == 0 || (hint & HINT_TS)) m_grid.FollowSeries(hint == 0);
  }

 private:
  CGridFun& m_grid;
};

const char* const kAmpDataList = "0: S/N ration\n1: Amplitude\n";
const char* const kPztSensList = "0: 1\n1: cos(A)\n2: cos(A)^2\n";

const std::string* Chosen(long msg, long param) {
  return msg == SGN_DROPLIST_SELECTED && param
             ? reinterpret_cast<const std::string*>(static_cast<std::intptr_t>(param))
             : nullptr;
}

}  // namespace

void CGridFun::SetupMecSheet() {
  BeginSheet(kMec, 0, 40, 3, 0);
  const int widths[4] = {100, 120, 120, 100};
  for (int c = 0; c < 4; ++c) SetColumnWidth(c, widths[c]);
  m_bMainSeriesRows = m_bAddSeriesRows = m_bSeriesRowsStale = false;
  WatchSeries();
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return;
  const CAEHypo& h = *doc->m_pHypo;
  SetRowHeading(0, "Mechanism solution", 1, 0);
  SetParamRow(1, "minSta", " ", " ", "Minimum number of first motions");
  SetParamRow(2, "shear", " ", " ", "Minimum number of Up(push) and Down(pull) for a shear event");
  SetOptionRow(3, "Ddata", kAmpDataList, h.m_nMecData, "Amplitude data", nullptr);
  SetOptionRow(4, "PZT sens.", kPztSensList, h.m_nMecSensCorr,
               "PZT sensitivity with incident angle", nullptr);
  SetOptionRow(5, "Do..", "0: Current event\n1: Selected events\n", 0,
               "Do mechanism solution for current or selected events", nullptr);
  ShowMecOptions();
  SetupSeriesRows();
}

// Rows 1-4 from the option block; the sheet is current.
void CGridFun::ShowMecOptions() {
  m_bMecOptionsStale = false;
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return;
  const CAEHypo& h = *doc->m_pHypo;
  char buf[64];
  std::snprintf(buf, sizeof buf, "nP=%d", h.m_nMecMinFM);
  SetParamText(1, 1, buf);
  std::snprintf(buf, sizeof buf, "Acri=%.2f", h.m_fMecAcri);
  SetParamText(2, 1, buf);
  std::snprintf(buf, sizeof buf, "nU=%d", h.m_nMecMinUp);
  SetParamText(1, 2, buf);
  std::snprintf(buf, sizeof buf, "nD=%d", h.m_nMecMinDown);
  SetParamText(2, 2, buf);
  SetOptionCellAt(1, 3, kAmpDataList, h.m_nMecData);
  SetOptionCellAt(1, 4, kPztSensList, h.m_nMecSensCorr);
}

void CGridFun::WatchSeries() {
  auto* document = dynamic_cast<plat::CDocument*>(Doc());
  if (!document) return;
  if (m_pSeriesWatch && m_pSeriesWatch->GetDocument() == document) return;
  m_pSeriesWatch = std::make_unique<SeriesWatch>(*this);
  document->AddView(m_pSeriesWatch.get());
}

// Rows 11-16 and 21-26 of the series the document holds; the sheet is current and those
// rows are fresh.
void CGridFun::SetupSeriesRows() {
  CTremviaDoc* doc = Doc();
  m_bMainSeriesRows = doc && aedoc::HasSeries(doc->m_pTS.get());
  m_bAddSeriesRows = doc && aedoc::HasSeries(doc->m_pAddTS[0].get());
  if (m_bMainSeriesRows) {
    SetRow(11, "TS data", " ", " ", "Total/viewed number of data");
    SetParamRow(12, "Smoothing..", "nW=10", "-", "Smoothing with given window width");
    SetParamRow(13, "Resampling..", "dT_min=1000", "Sens=50", "Resample the data with given minimum interval and sensitivity");
    SetOptionRow(16, "Do..", "0: Mean Strain[type=1]\n", 0, "Show mean strain data", nullptr);
  }
  if (m_bAddSeriesRows) {
    SetRow(21, "+TS data", " ", " ", "Total/viewed number of data");
    SetParamRow(22, "Smoothing..", "nW=10", "-", "Smoothing with given window width");
    SetParamRow(23, "Resampling..", "dT_min=1000", "Sens=50", "Resample the data with given minimum interval and sensitivity");
    SetOptionRow(26, "Do..", "0: Combined data[type=1]\n", 0, "Making combined data", nullptr);
  }
  ShowSeriesCounts();
}

// The sample counts of the series rows laid out: all samples, and those of the main
// series inside the time window (the samples the time-series page shows). The sheet is
// current.
void CGridFun::ShowSeriesCounts() {
  CTremviaDoc* doc = Doc();
  if (!doc) return;
  char buf[64];
  if (m_bMainSeriesRows && aedoc::HasSeries(doc->m_pTS.get())) {
    const KZ_TSdata& ts = *doc->m_pTS;
    int i0 = 0, i1 = 0;
    WindowSamples(*doc, ts, &i0, &i1);
    std::snprintf(buf, sizeof buf, "Ntot=%d", ts.m_nSamples);
    SetTextCell(1, 11, buf);
    std::snprintf(buf, sizeof buf, "Nsel=%d", i1 - i0);
    SetTextCell(2, 11, buf);
    RedrawRow(11);
  }
  if (m_bAddSeriesRows && aedoc::HasSeries(doc->m_pAddTS[0].get())) {
    std::snprintf(buf, sizeof buf, "Ntot=%d", doc->m_pAddTS[0]->m_nSamples);
    SetTextCell(1, 21, buf);
    RedrawRow(21);
  }
}

void CGridFun::FollowSeries(bool options) {
  if (options) m_bMecOptionsStale = true;
  if (m_editInProgress) {
    m_bSeriesRowsStale = true;
    return;
  }
  m_bSeriesRowsStale = false;
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return;
  const bool main = aedoc::HasSeries(doc->m_pTS.get());
  const bool add = aedoc::HasSeries(doc->m_pAddTS[0].get());
  const int current = GetCurrentSheet();
  if (current != kMec) SetCurrentSheet(kMec, 0);
  if (m_bMecOptionsStale) ShowMecOptions();
  if (main != m_bMainSeriesRows || add != m_bAddSeriesRows) {
    // What was typed into the rows of a series that stays is kept.
    struct Typed {
      int col;
      long row;
      bool keep;
      std::string text;
    } typed[] = {{1, 12, main && m_bMainSeriesRows, {}}, {1, 13, main && m_bMainSeriesRows, {}},
                 {2, 13, main && m_bMainSeriesRows, {}}, {1, 22, add && m_bAddSeriesRows, {}},
                 {1, 23, add && m_bAddSeriesRows, {}},   {2, 23, add && m_bAddSeriesRows, {}}};
    for (Typed& t : typed)
      if (const char* text = t.keep ? GetCellText(t.col, t.row) : nullptr) t.text = text;
    // The rows are made afresh: a row laid out again keeps the cells it no longer fills.
    for (long r = GetRowCount() - 1; r >= 11; --r) DeleteRow(r, 0);
    SetRowCount(40, 0);
    SetupSeriesRows();
    for (const Typed& t : typed)
      if (t.keep) SetParamText(t.col, t.row, t.text.c_str());
  } else {
    ShowSeriesCounts();
  }
  if (current != kMec)
    SetCurrentSheet(current, 1);
  else
    RedrawAll();
}

int CGridFun::DoMec(long, int, long row, long msg, long param) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return 1;
  CAEHypo& h = *doc->m_pHypo;
  if (const std::string* line = Chosen(msg, param)) {
    if (row == 3) h.m_nMecData = KZ_ParseLeadingInt(line->c_str());
    if (row == 4) h.m_nMecSensCorr = KZ_ParseLeadingInt(line->c_str());
    return 1;
  }
  if (msg != SGN_BUTTON_CLICK) return 1;
  KZ_TSdata* ts = aedoc::HasSeries(doc->m_pTS.get()) ? doc->m_pTS.get() : nullptr;
  KZ_TSdata* add = aedoc::HasSeries(doc->m_pAddTS[0].get()) ? doc->m_pAddTS[0].get() : nullptr;
  KZ_MultiVarObj* first = doc->m_pSheet[0].get();
  CMainFrame* frame = Frame();
  auto show = [&] {
    if (frame) frame->ShowDataSheet();
  };
  auto series = [&](long r) { return r >= 20 ? add : ts; };
  // A row of a series that is gone (the rows had not caught up) says so and is emptied.
  auto missing = [&](const char* text) {
    Say(text);
    FollowSeries();
    return 0;
  };
  const char* which = nullptr;
  switch (row) {
    case 5:
      SolveMechanisms(GetInt(1, 5) == 0 ? h.m_Rec.nIndex : -1);
      return 1;
    case 12:
    case 22: {
      KZ_TSdata* s = series(row);
      if (!s) return missing(row >= 20 ? kNoAddSeries : kNoMainSeries);
      which = row >= 20 ? "additional TS data" : "TS data";
      const int n = CellInt(GetFloat(1, row, "=", 1));
      const long long width = 2LL * n + 1;
      // The channels the smoothing takes: the AE counts shown.
      int channels = 0;
      std::string names;
      for (int c = 0; c < s->m_nChannels; ++c) {
        if (!s->m_pChannel[c].nPlot || !NameHas(*s, c, "AE#")) continue;
        if (++channels > 3) continue;
        if (!names.empty()) names += ", ";
        names += s->m_pChannel[c].szName;
      }
      if (channels > 3) names += ", ...";
      std::string said;
      if (n < 1)
        said = plat::Format("Smoothing: nW=%d is no half width (1 or more samples); nothing "
                            "changed",
                            n);
      else if (channels == 0)
        said = plat::Format("Smoothing: the %s have no AE# channel to smooth; nothing changed",
                            which);
      else if (width > s->m_nSamples)
        said = plat::Format("Smoothing: the %s hold %d samples, fewer than the %lld of the window "
                            "(nW=%d); nothing changed",
                            which, s->m_nSamples, width, n);
      else
        said = plat::Format("Smoothed %d channel(s) of the %s (%s), %d samples: moving mean over "
                            "%lld samples (nW=%d)",
                            channels, which, names.c_str(), s->m_nSamples, width, n);
      if (n >= 1 && width <= s->m_nSamples) s->SmoothAEChannels(n);
      doc->m_Host.UpdateAllViews(nullptr, HINT_NOW | HINT_TS, nullptr);
      Say(said);
      return 1;
    }
    case 13:
    case 23: {
      KZ_TSdata* s = series(row);
      if (!s) return missing(row >= 20 ? kNoAddSeries : kNoMainSeries);
      which = row >= 20 ? "additional TS data" : "TS data";
      const int step = CellInt(GetFloat(1, row, "=", 1));
      const auto sens = static_cast<std::int16_t>(
          static_cast<std::uint16_t>(CellInt(GetFloat(2, row, "=", 1))));
      const int before = s->m_nSamples;
      s->ThinSamples(step, sens);
      doc->m_Host.UpdateAllViews(nullptr, HINT_NOW | HINT_TS, nullptr);
      ShowSeriesCounts();
      Say(plat::Format("Resampled the %s: %d of %d samples kept (dT_min=%d ms, Sens=%d)", which,
                       s->m_nSamples, before, step, static_cast<int>(sens)));
      return 1;
    }
    case 16:
      if (!ts) return missing(kNoMainSeries);
      if (GetInt(1, 16) == 0) {
        doc->m_pCurSheet = first;
        const int rows = MeanStrainSheet(first);
        if (rows >= 1) {
          show();
          Say(plat::Format("Mean strain: %d rows of the time window in the data sheet", rows));
        } else {
          Say("Mean strain: no table, " + NoStrainRows(*doc, *ts, *ts, "TS data"));
        }
      } else {
        show();
      }
      return 1;
    case 26:
      if (!ts) return missing(kNoMainSeries);
      if (!add) return missing(kNoAddSeries);
      if (GetInt(1, 26) == 0) {
        doc->m_pCurSheet = first;
        const int rows = CombinedDataSheet(first);
        if (rows >= 1) {
          show();
          Say(plat::Format("Combined data: %d rows of the time window in the data sheet", rows));
        } else {
          Say("Combined data: no table, " + NoStrainRows(*doc, *ts, *add, "additional TS data"));
        }
      } else {
        show();
      }
      return 1;
    default:
      return 1;
  }
}

std::string CGridFun::MechanismStatus(int i, const AEHRecord& rec, int solved) {
  // The event solved and its mechanism, or that it had none; the mechanism follows the
  // event's parenthesis rather than nesting a second one inside it.
  char text[160];
  std::snprintf(text, sizeof text, "AE#%d (%4.1f, %4.1f, %4.1f M%02d)", i, rec.fX, rec.fY, rec.fZ,
                rec.nArrivals);
  std::string s = text;
  if (solved > 0) {
    std::snprintf(text, sizeof text, ", Mech(%.0f %.0f %.0f)", rec.fStrike, rec.fDip, rec.fRake);
    s += text;
  }
  return s;
}

int CGridFun::SolveMechanisms(int n) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return 0;
  CAEHypo& h = *doc->m_pHypo;
  plat::UiServices& ui = plat::Ui();
  // The event list holds the catalogue's located events; without one not even the
  // current event is solved.
  if (doc->m_EventList.empty()) {
    ui.SetPaneText(0, "No located event in the event list: no mechanism solved", true);
    return 0;
  }
  // Each solution reads its record into the current one, the event in hand's own among
  // them: the event's work held only in memory is asked about first.
  if (!doc->MayLeaveEvent()) return 0;
  ui.BeginWaitCursor();
  std::string text;
  auto describe = [&](int i, int solved) { text = MechanismStatus(i, h.m_Rec, solved); };
  if (n >= 0) {
    // The mechanism is solved from the arrivals the catalogue holds: an event without a
    // record (processed but not stored) has none to solve, and nothing is written.
    if (AEHRecord stored{}; !h.GetAEH(n, &stored)) {
      ui.EndWaitCursor();
      ui.SetPaneText(0, plat::Format("Event %d has no catalogue record: no mechanism solved", n),
                     true);
      return 0;
    }
    doc->BeginRecordWalk();
    describe(n, h.FocalMechanism(n));
    // The program's mechanism, not one stored by hand: a mechanism stored by hand in the
    // record is replaced only when the user says so, asked at the store.
    doc->AnswerHandResults(0, {});
    doc->StoreRecord(n, h.m_Rec, AEH_PART_MECHANISM);
    doc->EndRecordWalk();
    doc->m_Host.UpdateAllViews(nullptr, HINT_SOURCE, nullptr);
    ui.SetPaneText(0, text, true);  // after the views, whose updates write the status bar too
    ui.EndWaitCursor();
    return 1;
  }
  double t0 = 0, t1 = 0;
  CatalogueWindow(*doc, &t0, &t1);
  const int records = h.GetNumAE();
  int start = -1, end = records;
  for (const auto& e : doc->m_EventList) {
    if (start < 0) {
      if (e->time > t1) break;  // the window lies between two events
      if (e->time >= t0) start = e->record;
    } else if (e->time > t1) {
      end = e->record;
      break;
    }
  }
  // A window that holds no listed event solves nothing (not every record).
  if (start < 0) {
    ui.EndWaitCursor();
    ui.SetPaneText(0, "No event in the time window: no mechanism solved", true);
    return 0;
  }
  int done = 0, solved = 0;
  bool stopped = false;
  // The mechanisms are solved from the arrivals the records hold, not from the event in
  // hand: the gate takes each as a rework of its record, whatever file is loaded under
  // one's number.
  doc->BeginRecordWalk();
  for (int i = start; i < end; ++i) {
    // A blank record holds no event to solve.
    if (AEHRecord stored{}; !h.GetAEH(i, &stored) || AEH_IsBlank(stored)) continue;
    const int r = h.FocalMechanism(i);
    describe(i, r);
    ui.SetPaneText(0, text, true);
    doc->StoreRecord(i, h.m_Rec, AEH_PART_MECHANISM);
    ++done;
    if (r > 0) ++solved;
    if (ui.GetInputState() &&
        plat::AfxMessageBox("Are you sure? Press YES to cancel, NO to continue.", MB_YESNO) ==
            IDYES) {
      stopped = true;
      break;
    }
  }
  const std::string left = doc->BatchLeft() + doc->BatchHandKept();
  doc->EndRecordWalk();
  doc->BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 1, 0);
  // The pages that draw the list are drawn again from it.
  doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
  // The last event's line would read as the answer for them all.
  ui.SetPaneText(0,
                 plat::Format("Mechanisms of records %d to %d: %d of %d event(s) solved%s%s",
                              start, end - 1, solved, done,
                              stopped ? ", stopped by the user" : "", left.c_str()),
                 true);
  ui.EndWaitCursor();
  return 1;
}

int CGridFun::MeanStrainSheet(KZ_MultiVarObj* t) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pTS || !t) return 0;
  const CAEHypo& h = *doc->m_pHypo;
  const KZ_TSdata& ts = *doc->m_pTS;
  if (h.m_fSizeZ == 0.0f) return 0;
  const double f = 0.1 / h.m_fSizeZ;
  const double ws = doc->SeriesOffset(&ts) + doc->WindowBegin();
  const double wl = doc->m_fTimeSpan;
  int i0 = 0, i1 = 0;
  WindowSamples(*doc, ts, &i0, &i1);
  GaugeLayout g;
  if (!g.Find(ts)) return 0;
  const int nc = ts.m_nChannels;
  auto aeChannel = [&](int c) {
    return c >= 0 && c < nc && NameHas(ts, c, "AE") && ts.m_pChannel[c].nEnabled ? c : -1;
  };
  const int a1 = aeChannel(std::min(g.s2, nc - 2));
  int a2 = aeChannel(std::min(a1 >= 0 ? a1 + 1 : 1, nc - 1));
  if (a2 == a1) a2 = -1;
  const int cols = 7 + (a1 >= 0) + (a2 >= 0);
  t->SetSize(cols, std::max(1, i1 - i0));
  t->m_nColumns = cols;
  const double d0 = i0 < ts.m_nSamples ? aedoc::ChannelValue(ts, g.d, i0) * f : 0.0;
  double ea0 = 0, ec0 = 0, ev0 = 0;
  int r = 0;
  for (int i = i0; i < i1; ++i) {
    double ea = 0, ec = 0;
    if (!g.Means(ts, i, &ea, &ec)) continue;
    const double ev = ea + 2.0 * ec;
    if (r == 0) ea0 = ea, ec0 = ec, ev0 = ev;
    double v[9] = {ts.m_pTime[i] / 1000.0 - ws,
                   aedoc::ChannelValue(ts, 0, i),
                   aedoc::ChannelValue(ts, 1, i),
                   f * aedoc::ChannelValue(ts, g.d, i) - d0,
                   (ea - ea0) * 0.0001,
                   (ec - ec0) * 0.0001,
                   (ev - ev0) * 0.0001,
                   0,
                   0};
    int c = 7;
    if (a1 >= 0) v[c++] = aedoc::ChannelValue(ts, a1, i);
    if (a2 >= 0) v[c++] = aedoc::ChannelValue(ts, a2, i);
    for (int k = 0; k < cols; ++k) t->m_ppData[k][r] = v[k];
    ++r;
  }
  SetStrainColumns(t, r, wl, true);
  int c = 7;
  if (a1 >= 0) SetCol(t, c++, r, 0, 20000, "AE#1", " ", 2);
  if (a2 >= 0) SetCol(t, c++, r, 0, 20000, "AE#2", " ", 2);
  t->m_nRows = r;
  t->m_strHeader[0] = MeanStrainTitle(h);
  t->m_nHeaders = 1;
  return r;
}

int CGridFun::CombinedDataSheet(KZ_MultiVarObj* t) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pTS || !t) return 0;
  if (!doc->m_pAddTS[0]) return 1;
  const CAEHypo& h = *doc->m_pHypo;
  const KZ_TSdata& M = *doc->m_pTS;
  const KZ_TSdata& S = *doc->m_pAddTS[0];
  if (h.m_fSizeZ == 0.0f) return 0;
  const double f = 0.1 / h.m_fSizeZ;
  const double ws = doc->SeriesOffset(&M) + doc->WindowBegin();
  const double wl = doc->m_fTimeSpan;
  const double off = static_cast<double>(M.m_tStart - S.m_tStart);
  GaugeLayout g;
  if (!g.Find(M)) return 0;
  const int cols = S.m_nChannels + 7;
  t->SetSize(cols, std::max(1, S.m_nSamples));
  t->m_nColumns = cols;
  double ea0 = 0, ec0 = 0, ev0 = 0, d0 = 0;
  int r = 0;
  for (int j = 0; j < S.m_nSamples; ++j) {
    const double tm = S.m_pTime[j] / 1000.0 - off;
    if (tm - ws < 0.0 || tm - ws > wl) continue;
    int i = 0;
    M.ValueAtTime(tm * 1000.0, 0, &i);
    if (i >= M.m_nSamples) i = 0;
    double ea = 0, ec = 0;
    if (!g.Means(M, i, &ea, &ec)) continue;
    const double ev = ea + 2.0 * ec;
    const double disp = f * aedoc::ChannelValue(M, g.d, i);
    if (r == 0) ea0 = ea, ec0 = ec, ev0 = ev, d0 = disp;
    const double v[7] = {tm - ws,
                         aedoc::ChannelValue(M, 0, i),
                         aedoc::ChannelValue(M, 1, i),
                         disp - d0,
                         (ea - ea0) * 0.0001,
                         (ec - ec0) * 0.0001,
                         (ev - ev0) * 0.0001};
    for (int k = 0; k < 7; ++k) t->m_ppData[k][r] = v[k];
    for (int c = 0; c < S.m_nChannels; ++c) t->m_ppData[7 + c][r] = S.Value(c, j, false);
    ++r;
  }
  SetStrainColumns(t, r, wl, false);
  for (int c = 0; c < S.m_nChannels; ++c) {
    const KZ_TSchannel& ch = S.m_pChannel[c];
    SetCol(t, 7 + c, r, ch.fPlotMin, ch.fPlotMax, ch.szName, ch.szUnit, 2);
    if (S.m_nSamples < 100) t->m_Columns[7 + c].m_nPlotStyle = 3;
  }
  t->m_nRows = r;
  t->m_strHeader[0] = MeanStrainTitle(h);
  // The time the Time column counts from: the experiment's start plus the window start
  // (the catalogue's reference time may lie far from it).
  const std::tm& start = h.m_tmStart;
  const double jd =
      KZ_JulianDay(start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour,
                   start.tm_min, static_cast<float>(start.tm_sec), 0.0f) +
      doc->m_fTimeStart / 86400.0;
  std::string when;
  t->m_strHeader[1] = "START_TIME: " + KZ_JulianDayString(when, jd, 0.0f);
  t->m_nHeaders = 1;
  return r;
}

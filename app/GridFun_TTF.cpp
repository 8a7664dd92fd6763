// The "AE DP" tab of the working sheet: test curves of the critical-point models, fits of
// a synthetic curve, and fits and predictions of the time of failure from the peak
// energies of the document's time window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "app/GridFun.h"
#include "app/GridFunNumbers.h"
#include "app/MainFrm.h"
#include "base/numerics/KZ_ModelFunctions.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/series/KZ_PointProc_CPB.h"
#include "base/types/KZ_Range.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

constexpr int kMaxRangeValues = 10000;
// Below it KZ_Range takes the first value of a range stepped by a factor as 1e-5 of the last.
constexpr double kLeastFactorStart = 1e-15;

const char* const kTTFItems =
    "0: Test AMR\n1: Test Normalization-group solution\n2: Test Self-similar extrapolation\n"
    "3: Test Fitting\n4: Fitting\n5: Test Prediction\n6: Prediction\n7: Prediction_UC\n";

// The energy series of the window: times rising over the window and the cumulative peak
// energies up to each of them.
struct EnergySeries {
  std::vector<double> t, E;
  int n = 0;
};

// The range of normalised times to failure (tc - t)/tc that every item of the tab tabulates
// or fits, as the range cell's own reader took it when the cell was edited
// (ReadCellNumbers): its first and last value and a step, "*=k" or "+=d". The commands get a
// range text of exactly those numbers, which KZ_Range reads back as they are. Read again
// after the cell's first "=", a range typed without its label ("0.001,1,*=1.02") was its step
// alone, one value and no fit, with the reason that too few fits converged. A range of more
// values than the commands hold is refused naming the limit: cut at the limit without a
// word, "0.001,1,*=1.0005" fitted only the last 15 % of the window. Empty when the cell's
// text is such a range, else why not.
std::string WhyNoRange(const std::string& text, std::string* range) {
  const std::string t = Trimmed(text);
  const CellNumbers read = ReadCellNumbers(t);
  const std::string step = Trimmed(read.tail);
  const char* const end = step.c_str() + step.size();
  double k = 0.0;
  const bool stepped = step.size() > 2 && (step[0] == '*' || step[0] == '+') && step[1] == '=' &&
                       NumberAt(step.c_str() + 2, end, &k) == end && std::isfinite(k);
  if (!read.bad.empty() || read.values.size() != 2 || !stepped)
    return "the range of times to failure " + Quoted(t) +
           " is no range \"from,to,*=factor\" or \"from,to,+=step\"";
  const double from = read.values[0], to = read.values[1];
  const bool times = step[0] == '*';
  if (!(from < to) || !std::isfinite(from) || !std::isfinite(to) ||
      (times ? !(k > 1.0 && from > 0.0) : !(k > 0.0)))
    return "the range of times to failure " + Quoted(t) +
           " does not step from its first value up to its second";
  // The range reader moves a first value below 1e-15 of a range stepped by a factor to 1e-5
  // of the last: such a range was refused as one that "cannot be held as typed", which did
  // not say why.
  if (times && from < kLeastFactorStart)
    return "the range of times to failure " + Quoted(t) +
           plat::Format(" starts below %g, the least first value of a range stepped by a factor",
                        kLeastFactorStart);
  *range = plat::Format("%.17g,%.17g,%c=%.17g", from, to, step[0], k);
  const KZ_Range r(range->c_str(), kMaxRangeValues + 1);
  if (r.m_fMin != from || r.m_fMax != to || r.m_fStep != k || r.m_nLog != (times ? 1 : 0))
    return "the range of times to failure " + Quoted(t) + " cannot be held as typed";
  if (r.m_nCount > kMaxRangeValues)
    return "the range of times to failure " + Quoted(t) +
           plat::Format(" gives more than %d values, the most the tab's tables and fits hold; "
                        "a larger step covers it",
                        kMaxRangeValues);
  return {};
}

// The range of the range cell (row 2) for `command`, or false after saying why there is none
// on the status bar and in a message: the command then changes nothing.
bool CellRange(KZ_GridFit& g, const char* command, std::string* range) {
  const char* text = g.GetCellText(1, 2);
  const std::string why = WhyNoRange(text ? text : "", range);
  if (why.empty()) return true;
  plat::Ui().SetPaneText(0, std::string(command) + ": " + why, true);
  plat::AfxMessageBox(std::string(command) + ": " + why + ".", MB_OK | MB_ICONEXCLAMATION);
  return false;
}

EnergySeries WindowEnergies(CTremviaDoc& doc, const std::string& range) {
  EnergySeries s;
  KZ_Range r(range.c_str(), kMaxRangeValues);
  s.n = r.m_nCount;
  s.t.assign(static_cast<std::size_t>(s.n) + 8, 0.0);
  s.E.assign(static_cast<std::size_t>(s.n) + 8, 0.0);
  const double T = doc.m_fTimeSpan;
  for (int j = 0; j < s.n; ++j) s.t[j] = (1.0 - r.m_pValues[s.n - 1 - j]) * T;
  CAEHypo& h = *doc.m_pHypo;
  if (s.n > 0 && doc.m_pPeak[0])
    doc.PeakEnergyAtTimes(s.t.data(), s.E.data(), s.n, static_cast<int>(h.m_fAEOptA), h.m_fAEOptQ);
  return s;
}

// The fits fill their columns and say how long each is, not how many rows the table has
// in use: without that count the data sheet and the graph take the table for empty and
// show nothing of the result. A zero that a fit's arithmetic left with a minus sign is
// stored as 0: shown or saved as "-0" it would read as a value below zero.
void ShownRows(KZ_MultiVarObj* table) {
  int rows = 0;
  for (int c = 0; c < table->m_nColumns; ++c) {
    KZ_Var1D& v = table->m_Columns[c];
    rows = std::max(rows, v.m_nCount);
    const int n = v.m_nComponents == 0 ? std::min(v.m_nCount, table->m_nRowCapacity) : 0;
    for (int i = 0; v.m_pData && i < n; ++i)
      if (v.m_pData[i] == 0.0) v.m_pData[i] = 0.0;
  }
  table->m_nRows = std::min(rows, table->m_nRowCapacity);
}

// A fit's column that no fit filled says so in its unit, which the Output sheet shows over
// the empty column (a fit sets its columns' units afresh when it runs again).
void MarkEmptyFitColumns(KZ_MultiVarObj* table) {
  for (KZ_MultiVarObj* t : {table, table ? table->m_pSubTable.get() : nullptr}) {
    if (!t) continue;
    for (int c = 0; c < t->m_nColumns; ++c) {
      KZ_Var1D& v = t->m_Columns[c];
      if (v.m_nCount == 0 && !v.m_strTitle.empty()) v.m_strUnit = "no fit";
    }
  }
}

// The fits of the window's peaks take their energies with the exponent q of the parameter
// file's energy option (AE_OPT), not with any display setting: the rows of those items say
// which, so that the value a fit used can be seen where the fit is run.
std::string EnergyNote(const CAEHypo& h) {
  return plat::Format("Peak energies 10^(q*M), q=%.2f of AE_OPT", static_cast<double>(h.m_fAEOptQ));
}

// Local calendar time of the window's start.
std::tm WindowStart(const CTremviaDoc& doc) {
  const std::time_t t = static_cast<std::time_t>(doc.WindowCalendarStart(nullptr));
  std::tm out{};
  if (const std::tm* l = std::localtime(&t)) out = *l;
  return out;
}

// Status pane 0 after the curve fits of "3: Test Fitting" and "4: Fitting": what each law
// gave (its parameters, or that no fit was found), so that no earlier text stays under it.
void SayCurveFits(const char* what, const KZ_MultiVarObj& t) {
  std::string text = what;
  for (int line = 1; line <= 3; ++line) text += (line == 1 ? ": " : "; ") + t.m_strHeader[line];
  plat::Ui().SetPaneText(0, text, true);
}

// Why a fit stands for no prediction, after the count of its failed fits: its reason (an
// interval that reaches back into the data, noise larger than the rates), or that too few
// fits converged.
std::string NoPredictionText(const KZ_PointProc_CPB& fit) {
  return fit.m_strNoPrediction.empty() ? ", too few converged for a prediction"
                                       : ", no prediction: " + fit.m_strNoPrediction;
}

// Status pane 0 after a prediction, under the name of the item that ran: how many fits
// failed, and the failure time with its error and the clock time it stands for, or that
// there is none.
void SayPrediction(const char* command, const CTremviaDoc& doc, const KZ_PointProc_CPB& fit,
                   const std::string& more = std::string()) {
  std::string text =
      plat::Format("%s: %d of %d fits failed", command, fit.m_nFailedFits, fit.m_nFits);
  if (fit.EnoughFits() && std::isfinite(fit.m_fTc)) {
    double fraction = 0.0;
    const std::time_t at = static_cast<std::time_t>(
        doc.WindowCalendarStart(&fraction) +
        static_cast<std::int64_t>(std::floor(fraction + fit.m_fTc)));
    std::tm tm{};
    localtime_r(&at, &tm);
    text += plat::Format(", tc=%.2f(%.2f) s after the window's start (%04d/%02d/%02d "
                         "%02d:%02d:%02d)",
                         fit.m_fTc, fit.m_fTcError, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour, tm.tm_min, tm.tm_sec);
    // What the error is: the fit's half-width, or the simulations' spread and what they drew.
    if (!fit.m_strInterval.empty()) text += "; " + fit.m_strInterval;
  } else {
    text += NoPredictionText(fit);
  }
  if (fit.m_nAmbiguousFits > 0)
    text += plat::Format(" (%d with two failure times that fit equally well)",
                         fit.m_nAmbiguousFits);
  if (fit.m_nFitsAtEnd > 0)
    text += plat::Format(" (%d with the failure time within the last sampling step of the data)",
                         fit.m_nFitsAtEnd);
  plat::Ui().SetPaneText(0, text + more, true);
}

// A result made in a table of its own put into `to` in place of what it held; the second
// table, which belonged to the result before, is emptied with it.
void TakeResult(const KZ_MultiVarObj& from, KZ_MultiVarObj* to) {
  to->SetSize(from.m_nColumnCapacity, from.m_nRowCapacity);
  const int cols = std::min({from.m_nColumns, from.m_nColumnCapacity, to->m_nColumnCapacity});
  const int rows = std::min(from.m_nRowCapacity, to->m_nRowCapacity);
  for (int c = 0; c < cols; ++c) {
    std::copy(from.m_ppData[c], from.m_ppData[c] + rows, to->m_ppData[c]);
    KZ_Var1D& v = to->m_Columns[c];
    const KZ_Var1D& w = from.m_Columns[c];
    KZ_CopyColumnSettings(v, w);
    v.m_nCount = std::min(w.m_nCount, rows);
    v.m_nPlotStyle = w.m_nPlotStyle;
    v.m_nColour = w.m_nColour;
    v.m_nRangeFilter = w.m_nRangeFilter;
  }
  to->m_nColumns = cols;
  to->m_nRows = std::min(from.m_nRows, rows);
  for (int i = 0; i < KZ_MultiVarObj::kHeaderLines; ++i) to->m_strHeader[i] = from.m_strHeader[i];
  to->m_nHeaders = from.m_nHeaders;
  if (to->m_pSubTable) {
    to->m_pSubTable->m_nColumns = 0;
    to->m_pSubTable->m_nRows = 0;
  }
}

// The test table's samples reversed into a rising time series on a scale of 1000.
void TableSeries(const KZ_MultiVarObj* t, double fScale, std::vector<double>* T,
                 std::vector<double>* E) {
  const int n = t->m_nRows;
  T->assign(static_cast<std::size_t>(n) + 8, 0.0);
  E->assign(static_cast<std::size_t>(n) + 8, 0.0);
  for (int j = 0; j < n; ++j) {
    (*T)[j] = (1.0 - t->m_ppData[0][n - 1 - j]) * 1000.0;
    (*E)[j] = t->m_ppData[1][n - 1 - j] * fScale;
  }
}

// Rows 2-4 as the sheet is first laid out; choosing an item of row 1 starts from these.
void RowAsBuilt(KZ_GridFit& g, long row) {
  switch (row) {
    case 2:
      g.SetParamRow(2, "N.T.", "t=0.001,1,*=1.02", "", "", "Discretization of time to failure");
      g.JoinCells(1, 2, 3, 2);
      break;
    case 3:
      g.SetParamRow(3, "a,b,c", "a=0.02", "b=0.1", "c=-6.0", "a,b,c of the model");
      break;
    case 4:
      g.SetParamRow(4, "alf, omg", "alf=0.8", "omg=5.0", " ", "Alfa and Omg of the model");
      break;
    default:
      break;
  }
}

}  // namespace

void CGridFun::SetupTTFSheet() {
  BeginSheet(kTTF, 0, 40, 4, 0);
  const int widths[4] = {100, 140, 140, 100};
  for (int c = 0; c < 4; ++c) SetColumnWidth(c, widths[c]);
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pWave || !doc->m_pHypo) return;
  InitSheet(80, 5);
  SetLockedColumns(4);
  SetLockedRows(1);
  SetDefaultColumnWidth(48);
  SetDefaultRowHeight(24);
  SetSideHeadingWidth(20);
  for (int c = 0; c < 4; ++c) SetColumnWidth(c, 100);
  SetRowHeading(0, "Time to failure analysis, Critical point behavior)", 1, 0);
  SetOptionRow(1, "Do..", kTTFItems, 2, "", " ");
  m_nTTFItem = 2;
  for (long r = 2; r <= 4; ++r) RowAsBuilt(*this, r);
}

int CGridFun::DoTTF(long, int, long row, long msg, long param) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return 1;
  KZ_MultiVarObj* table = doc->m_pSheet[0].get();
  doc->m_pCurSheet = table;
  if (row != 1) return 1;

  if (msg == SGN_DROPLIST_SELECTED) {
    const auto* line =
        param ? reinterpret_cast<const std::string*>(static_cast<std::intptr_t>(param)) : nullptr;
    const int item = line ? KZ_ParseLeadingInt(line->c_str()) : -1;
    const char* blank = " ";
    // Every item lays out all three rows, so nothing of the item chosen before stays
    // behind (its labels, or its "-" cells that would read as zero parameters).
    if (item >= 0 && item <= 7) {
      for (long r = 2; r <= 4; ++r) RowAsBuilt(*this, r);
      m_nTTFItem = item;
    }
    switch (item) {
      case 0:
        // The notes name what the row holds: the power law's a, b and exponent m.
        SetParamRow(3, "a,b", "a=1.0", "b=-1.0", "-", "a,b of the model");
        SetParamRow(4, "m", "m=0.3", "-", "-", "m of the model");
        break;
      case 1:
        SetParamRow(3, "a1,a2,fai", "a1=-0.97", "a2=0.05", "c=2.36", "a1,a2,fai of the model");
        SetParamRow(4, "alf, omg", "alf=0.3", "omg=5.0", " ", "Alfa and Omg of the model");
        break;
      case 4:
        SetParamRow(3, blank, blank, blank, blank, EnergyNote(*doc->m_pHypo).c_str());
        SetParamRow(4, blank, blank, blank, blank, blank);
        break;
      case 5:
        SetParamText(0, 2, "Time");
        SetParamRow(4, "alf, omg", "alf=0.8", "omg=5.0", "x=0.2", "Alfa and Omg of the model");
        break;
      case 6:
      case 7:
        SetParamText(0, 2, "Time");
        SetParamRow(3, blank, blank, blank, blank, EnergyNote(*doc->m_pHypo).c_str());
        SetParamRow(4, " ", "nMC=50", "e=0.01", "x=0.2 ", "MC simulation");
        break;
      default:
        break;
    }
    for (long r = 2; r <= 4; ++r) RedrawRow(r);
    return 1;
  }
  if (msg != SGN_BUTTON_CLICK) return 1;

  const int item = GetInt(1, 1);
  std::string R;
  static const char* const kNames[8] = {"Test AMR",    "Test Normalization-group solution",
                                        "Test Self-similar extrapolation", "Test Fitting",
                                        "Fitting",     "Test prediction",
                                        "Prediction",  "Prediction_UC"};
  if (item >= 0 && item <= 7 && !CellRange(*this, kNames[item], &R)) return 1;
  auto cell = [&](int c, long r) { return static_cast<double>(GetFloat(c, r, "=", 1)); };
  double p[6] = {0, 0, 0, 0, 0, 0};
  const char* names[2] = {"(tc-t)/tc", " "};
  char line[256];
  // The function table; its rows are the values of the range.
  auto tabulate = [&](double (*model)(double*)) {
    table->SetFromFunction(model, p, names, R.c_str());
    table->m_nRows = table->m_Columns[0].m_nCount;
  };
  auto ranges = [&] {
    table->m_Columns[0].SetRange(1.0, 0.0);
    table->m_Columns[1].SetRange(0.0, 1.0);
  };
  switch (item) {
    case 0:
      p[1] = cell(1, 3), p[2] = cell(2, 3), p[3] = cell(1, 4);
      tabulate(KZ_PowerLawModel);
      ranges();
      std::snprintf(line, sizeof line, "AMR: A=%.2f, B=%.2f, m=%.2f\n", p[1], p[2], p[3]);
      table->m_strHeader[0] = line;
      table->m_nHeaders = 1;
      break;
    case 1:
      p[1] = cell(1, 3), p[2] = cell(2, 3), p[3] = cell(3, 3), p[4] = cell(1, 4), p[5] = cell(2, 4);
      tabulate(KZ_LogPeriodicModel);
      ranges();
      std::snprintf(line, sizeof line, "NGS: a1=%.2f, a2=%.2f, fai=%.2f, alfa=%.2f, omg=%.2f\n",
                    p[1], p[2], p[3], p[4], p[5]);
      table->m_strHeader[0] = line;
      table->m_nHeaders = 1;
      break;
    case 2:
    case 3: {
      p[1] = cell(1, 3), p[2] = cell(2, 3), p[3] = cell(3, 3), p[4] = cell(1, 4), p[5] = cell(2, 4);
      tabulate(KZ_LogPeriodicModelC);
      ranges();
      std::snprintf(line, sizeof line,
                    "Self-similar extrapolation of NGS: a=%.2f, b=%.2f, b=%.2f, alfa=%.2f, "
                    "omg=%.2f\n",
                    p[1], p[2], p[3], p[4], p[5]);
      table->m_strHeader[0] = line;
      std::snprintf(line, sizeof line, " Ro=%.2f, Fai=%.2f\n", std::hypot(p[1], p[2]),
                    std::atan(p[1] / p[2]));
      table->m_strHeader[1] = line;
      table->m_nHeaders = 2;
      if (item == 3 && table->m_nRows > 0) {
        std::vector<double> T, E;
        TableSeries(table, 10000.0, &T, &E);
        KZ_PointProc_CPB fit;
        fit.NormalizedCurves(T.data(), E.data(), table->m_nRows, 0, 1000, 0, 10000, R.c_str(),
                             table);
        SayCurveFits("Test Fitting", *table);
      } else if (item == 3) {
        plat::Ui().SetPaneText(0, "Test Fitting: no time in the range of times to failure", true);
      }
      break;
    }
    case 4:
      FitTTFData(table);
      break;
    case 5: {
      p[1] = cell(1, 3), p[2] = cell(2, 3), p[3] = cell(3, 3), p[4] = cell(1, 4), p[5] = cell(2, 4);
      const double x = cell(3, 4);
      tabulate(KZ_LogPeriodicModelC);
      std::string note = "Test prediction: the range gives no row, nothing fitted";
      if (table->m_nRows > 0) {
        std::vector<double> T, E;
        TableSeries(table, 1000.0, &T, &E);
        KZ_PointProc_CPB fit;
        fit.FitRGS(T.data(), E.data(), table->m_nRows, (1.0 - x) * 1000.0, table, 50, -1.0f);
        MarkEmptyFitColumns(table);
        // A failed fit leaves its "E.P." column empty: say how many did.
        note = plat::Format(
                   "Test prediction: %d of %d fits failed (their E.P. columns stay "
                   "empty)",
                   fit.m_nFailedFits, fit.m_nFits) +
               (fit.EnoughFits() ? std::string() : NoPredictionText(fit));
      }
      plat::Ui().SetPaneText(0, note, true);
      break;
    }
    case 6:
    case 7:
      PredictTTF(table, item - 6);
      break;
    default:
      break;
  }
  if (CMainFrame* frame = Frame()) {
    frame->GetGraphView(TRUE);
    frame->ShowDataSheet();
  }
  return 1;
}

void CGridFun::FitTTFData(KZ_MultiVarObj* table) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !table) return;
  std::string R;
  if (!CellRange(*this, "Fitting", &R)) return;
  EnergySeries s = WindowEnergies(*doc, R);
  // An empty range leaves nothing to fit.
  if (s.n <= 0) {
    plat::Ui().SetPaneText(0, "Fitting: no time in the range of times to failure", true);
    plat::AfxMessageBox("No time in the range of times to failure!");
    return;
  }
  const double T = doc->m_fTimeSpan;
  KZ_PointProc_CPB fit;
  fit.NormalizedCurves(s.t.data(), s.E.data(), s.n, 0, T, 0, s.E[s.n - 1], R.c_str(), table);
  ShownRows(table);
  SayCurveFits("Fitting", *table);
  const CAEHypo& h = *doc->m_pHypo;
  const std::tm W = WindowStart(*doc);
  char line[320];
  std::snprintf(line, sizeof line,
                "Data: E=10^(%.2f + %.2f), %.80s. %04d/%02d/%02d %02d:%02d:%02d, T=%.4f",
                h.m_fAEOptA, h.m_fAEOptQ, h.m_strTitle.c_str(), W.tm_year + 1900, W.tm_mon + 1,
                W.tm_mday, W.tm_hour, W.tm_min, W.tm_sec, T);
  table->m_strHeader[0] = line;
}

void CGridFun::PredictTTF(KZ_MultiVarObj* table, int uc) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !table) return;
  const double T = doc->m_fTimeSpan;
  const double x = GetFloat(3, 4, "=", 1);
  const double tk = (1.0 - x) * T;
  const char* command = uc ? "Prediction_UC" : "Prediction";
  // The count of simulations, read by the reader that checked the cell: a text that is no
  // whole count (set by another road than the sheet's edits) runs nothing.
  long long count = 0;
  if (!GetWhole(1, 4, &count)) {
    const char* shown = GetCellText(1, 4);
    plat::Ui().SetPaneText(0,
                           std::string(command) + ": the number of simulations " +
                               Quoted(shown ? shown : "") + " is no whole number from 0 to " +
                               std::to_string(kMostSimulations),
                           true);
    return;
  }
  const int nMC = static_cast<int>(count);
  const float e = GetFloat(2, 4, "=", 1);
  std::string R;
  if (!CellRange(*this, command, &R)) return;
  EnergySeries s = WindowEnergies(*doc, R);
  if (s.n <= 0) {
    plat::Ui().SetPaneText(
        0, std::string(command) + ": no time in the range of times to failure", true);
    plat::AfxMessageBox("No time in the range of times to failure!");
    return;
  }
  KZ_PointProc_CPB fit;
  fit.m_strTimeUnit = "sec";
  fit.m_strText2 = std::string("mm");  // moved in: g++ 12 -O3 warns on the literal assign
  if (nMC < 2) {
    fit.FitNGS(s.t.data(), s.E.data(), s.n, tk, table);
  } else if (uc == 0) {
    fit.FitRGS(s.t.data(), s.E.data(), s.n, tk, table, nMC, e);
  } else {
    // The simulations' table holds nothing but the fits' samples: when every fit failed
    // nothing new was computed, and the table keeps the result it held.
    KZ_MultiVarObj samples;
    fit.FitLogPeriodic(s.t.data(), s.E.data(), s.n, tk, &samples, nMC, e);
    if (fit.m_nFailedFits >= fit.m_nFits) {
      SayPrediction(command, *doc, fit, "; the table keeps what it held");
      return;
    }
    TakeResult(samples, table);
  }
  ShownRows(table);
  MarkEmptyFitColumns(table);
  // The failure time is shown in the window, not only in the saved table's header; the fits
  // that failed are left out of the result, and the status says how many.
  SayPrediction(command, *doc, fit);
  const CAEHypo& h = *doc->m_pHypo;
  const std::tm W = WindowStart(*doc);
  char line[320];
  std::snprintf(line, sizeof line,
                "Data: E=10^(%.2f + %.2f), %.80s. %04d/%02d/%02d %02d:%02d:%02d, T=%.4f, tk=%.4f",
                h.m_fAEOptA, h.m_fAEOptQ, h.m_strTitle.c_str(), W.tm_year + 1900, W.tm_mon + 1,
                W.tm_mday, W.tm_hour, W.tm_min, W.tm_sec, T, tk);
  // The data's line takes the place of the fit's first one, which said what the interval
  // is: a saved table must still say it.
  table->m_strHeader[0] = line;
  if (!fit.m_strInterval.empty()) table->m_strHeader[0] += "; " + fit.m_strInterval;
}

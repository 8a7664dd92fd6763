// The "VM, reLoc" tab of the working sheet: detonator shots and the transversely isotropic
// velocity fit, the location options, utilities on the hypocentre catalogue and the
// hypoDD relocation.
#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "app/GridFun.h"
#include "app/MainFrm.h"
#include "base/numerics/KZ_Powell.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/types/KZ_Vector3D.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/Runtime.h"
#include "platform/Shell.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

// Tabulates and fits velocity rays from detonator shots, tabulates shot locations, runs utilities
// on the hypocentre catalogue and writes or launches hypoDD relocation input. Button clicks, check
// changes and drop-list picks on the sheet built by SetupVMSheet all reach DoVMReloc. It routes
// them to VMDataSheet, VMLocationSheet, ReestimateSourceParameters or document calls. VMDataSheet
// fills rays into one of the document's two sheets, copies every row's elevation and velocity into
// the shared VMFitData, and fits it with Powell minimisation of TIMisfit3 and then TIMisfit4. The
// first sheet is rebuilt for one shot or the location table, while the second accumulates shots
// across clicks until "Clear..".
constexpr double kPi = 3.14159265358979323846;
// The points of the velocity fit: ray elevations (radians) and velocities (km/s). Every
// accumulated row of the table takes part.
struct VMFitPoints {
  // Count of points in use; VMDataSheet sets it together with both vectors, so the misfits may
  // index them up to n-1.
  int n = 0;
  std::vector<double> angle, v;
} VMFitData;

// Sign-free pieces of the model: every parameter but the angle enters squared.
double TIMisfit3(double* p, void*, double*) {
  double s = 0.0;
  for (int i = 0; i < VMFitData.n; ++i) {
    const double sn = std::sin(VMFitData.angle[i] - p[2]);
    const double r = VMFitData.v[i] - p[0] * p[0] * (1.0 + p[1] * p[1] * sn * sn);
    s += r * r;
  }
  return s;
}

// Four-parameter form: v = p0²(1 + p3²·sin²·cos² + p1²·sin⁴) of (θ − p2), summed over the same
// points. With p3 = 0 it keeps the angular shape of the three-parameter fit except that sin²
// becomes sin⁴.
double TIMisfit4(double* p, void*, double*) {
  double s = 0.0;
  for (int i = 0; i < VMFitData.n; ++i) {
    const double sn = std::sin(VMFitData.angle[i] - p[2]);
    const double cs = std::cos(VMFitData.angle[i] - p[2]);
    const double r =
        VMFitData.v[i] -
        p[0] * p[0] * (1.0 + p[3] * p[3] * sn * sn * cs * cs + p[1] * p[1] * sn * sn * sn * sn);
    s += r * r;
  }
  return s;
}

// Sets column c to n rows over the display range lo..hi with its title, unit and axis argument,
// and gives it plot style 1.
void SetColumn(KZ_MultiVarObj* t, int c, int n, double lo, double hi, const char* title,
               const char* unit, std::uint32_t axis) {
  KZ_Var1D& v = t->m_Columns[c];
  v.SetAll(n, lo, hi, title, unit, axis);
  v.m_nPlotStyle = 1;
}

// Lists each detonator's sensor as a two-digit number counted from 1, e.g. sensors 0 and 11 give
// "01, 12". The list stops at AEH_MAX_PULSERS entries whatever m_nPulsers says.
std::string DetonatorList(const CAEHypo& h) {
  if (h.m_nPulsers <= 0) return "No detonators!";
  std::string s;
  char buf[16];
  for (int i = 0; i < h.m_nPulsers && i < AEH_MAX_PULSERS; ++i) {
    std::snprintf(buf, sizeof buf, i ? ", %02d" : "%02d", h.m_PulserSensor[i] + 1);
    s += buf;
  }
  return s;
}

// Writes the text to status pane 0.
void Note(const std::string& text) { plat::Ui().SetPaneText(0, text, true); }

// The list line a "Do.." cell shows, without its number ("1: Pulse width[type=1]" gives
// "Pulse width").
std::string ItemName(const char* line) {
  // A null line gives an empty name; a line with no ": " or no '[' keeps that part.
  std::string s = line ? line : "";
  if (const std::size_t colon = s.find(": "); colon != std::string::npos) s.erase(0, colon + 2);
  if (const std::size_t bracket = s.find('['); bracket != std::string::npos) s.erase(bracket);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

// The columns of the velocity table: title and unit.
constexpr const char* kVMTitles[6] = {"#", "Az", "Ad", "D", "trt", "V"};
constexpr const char* kVMUnits[6] = {"", "deg", "deg", "mm", "us", "km/s"};

// Strips spaces and tabs at both ends; a string of only those gives "".
std::string Trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Quoted title with its unit in brackets, e.g. title " Az", unit "deg" gives "Az" (deg); an empty
// unit adds no brackets.
std::string ColumnName(const KZ_Var1D& c) {
  const std::string unit = Trimmed(c.m_strUnit);
  return "\"" + Trimmed(c.m_strTitle) + "\"" + (unit.empty() ? "" : " (" + unit + ")");
}

// Why the table does not hold rays of the velocity measurement, or "" when it does: its
// first six columns are the ray number, azimuth, elevation, distance, travel time and
// velocity in their units, and every row is a ray (elevation within +-90 degrees, a
// distance and a travel time above 0, and the velocity their quotient). A table with
// other columns, or other values under these names, is no velocity data however its
// columns are called.
std::string NotVelocityData(const KZ_MultiVarObj& t) {
  // The smaller of the declared column count and the columns actually held, so a count larger than
  // the vector is never indexed past its end.
  const int columns = std::min<int>(t.m_nColumns, static_cast<int>(t.m_Columns.size()));
  bool named = columns >= 6;
  for (int c = 0; named && c < 6; ++c)
    named = Trimmed(t.m_Columns[c].m_strTitle) == kVMTitles[c] &&
            Trimmed(t.m_Columns[c].m_strUnit) == kVMUnits[c];
  if (!named) {
    std::string have;
    // At most eight column names are listed in the message; more are shown as "...".
    for (int c = 0; c < columns && c < 8; ++c) have += (c ? ", " : "") + ColumnName(t.m_Columns[c]);
    if (columns > 8) have += ", ...";
    return plat::Format("its columns are %s; velocity data have the six columns \"#\", "
                        "\"Az\" (deg), \"Ad\" (deg), \"D\" (mm), \"trt\" (us), \"V\" (km/s)",
                        columns > 0 ? have.c_str() : "none");
  }
  // Rows beyond the allocated capacity are not read even when m_nRows claims them.
  const int rows = std::min(t.m_nRows, t.m_nRowCapacity);
  for (int i = 0; i < rows; ++i) {
    const double ad = t.m_ppData[2][i], d = t.m_ppData[3][i], tt = t.m_ppData[4][i],
                 v = t.m_ppData[5][i];
    const char* why = nullptr;
    if (!std::isfinite(ad) || ad < -90.0 || ad > 90.0)
      why = "the elevation Ad lies outside -90..90 deg";
    else if (!std::isfinite(d) || !(d > 0.0))
      why = "the distance D is not above 0 mm";
    else if (!std::isfinite(tt) || !(tt > 0.0))
      why = "the travel time trt is not above 0 us";
    else if (!std::isfinite(v) || !(v > 0.0))
      why = "the velocity V is not above 0 km/s";
    else if (std::fabs(v - d / tt) > 1e-3 * (d / tt) + 1e-4)
      why = "the velocity V is not D/trt";
    if (why)
      return plat::Format("in row %d %s (Ad=%g, D=%g, trt=%g, V=%g)", i, why, ad, d, tt, v);
  }
  return std::string();
}

// The shot of the current event is its event number modulo the detonator count, e.g. event 7 with
// 3 detonators is shot 1; without detonators it is -1.
int ShotIndex(const CTremviaDoc& doc) {
  const CAEHypo& h = *doc.m_pHypo;
  return h.m_nPulsers > 0 ? doc.m_pWave->m_nEvent % h.m_nPulsers : -1;
}

}  // namespace

// Copies the document's time window into t0 and t1, which bound the records the catalogue
// utilities and the location table use.
void CGridFun::CatalogueWindow(const CTremviaDoc& doc, double* t0, double* t1) {
  *t0 = doc.WindowBegin();
  *t1 = doc.WindowEnd();
}

void CGridFun::SetupVMSheet() {
  // Each cell written below is filled with placeholder text first and then overwritten with the
  // current value of the hypocentre settings.
  BeginSheet(kVMReloc, 0, 40, 4, 0);
  const int widths[4] = {100, 120, 120, 100};
  for (int c = 0; c < 4; ++c) SetColumnWidth(c, widths[c]);
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pWave || !doc->m_pHypo) return;
  CAEHypo& h = *doc->m_pHypo;
  char buf[64];

  SetRow(1, "Velocity measurement data", " ", " ", "Processing velocity measurement data");
  // The title runs on over the two empty cells beside it instead of being cut.
  JoinCells(0, 1, 2, 1);
  SetParamRow(2, "Detonators", " ", " ", " ", "# of detonators");
  JoinCells(1, 2, 3, 2);
  SetParamText(1, 2, DetonatorList(h).c_str());
  SetParamRow(3, "Next..", "P#=1", "preTrg=1600", " ", "currentf detonator");
  // The shot number shown is the one derived from the event in hand, not the "P#=1" placeholder.
  std::snprintf(buf, sizeof buf, "P#=%d", ShotIndex(*doc));
  SetParamText(1, 3, buf);
  SetOptionRow(4, "Do..",
               "0: 1-shoot VM data[type=1]\n1: All-shoot of one VM[type=1]\n"
               "2: Location data [type=1]\n",
               0, "-", "Show V-measurement data");
  SetRow(5, "Add..", "Load(KV0)..", "nP=0, nD=0", "Do..", "Collect All-shoot data of one VM");
  SetRow(6, "Clear..", "-", "-", "-", "Empty the data sheet");

  SetRowHeading(10, "Location options", 1, 0);
  // One entry per fixed coordinate, holding member pointers to the flag and the value, so the same
  // loop fills rows 11 to 13.
  const struct {
    long row;
    const char *text, *notes, *box, *fmt;
    int CAEHypo::*flag;
    float CAEHypo::*value;
  } fix[3] = {
      {11, "x=0", "fix x at given value", "fix X", "x=%.2f", &CAEHypo::m_bFixX, &CAEHypo::m_fFixX},
      {12, "y=0", "fix y at given value", "fix Y", "y=%.2f", &CAEHypo::m_bFixY, &CAEHypo::m_fFixY},
      {13, "z=0", "fix z at given value", "fix Z", "z=%.2f", &CAEHypo::m_bFixZ, &CAEHypo::m_fFixZ}};
  for (const auto& f : fix) {
    SetParamRow(f.row, " ", f.text, " ", " ", f.notes);
    SetCheckCell(0, f.row, f.box, h.*f.flag);
    std::snprintf(buf, sizeof buf, f.fmt, h.*f.value);
    SetParamText(1, f.row, buf);
  }
  // The fixed z is stored but read by no location method: its text is shown only.
  SetTextCell(1, 13, buf);
  SetParamRow(14, "S/N, Res", "sn>=2.01", "mxRes=1", " ", "Minimum S/N and max residual");
  // Minimum S/N and maximum residual are formatted with two decimals into columns 1 and 2 of row
  // 14.
  std::snprintf(buf, sizeof buf, "miSN=%.2f", h.m_fMinSN);
  SetParamText(1, 14, buf);
  std::snprintf(buf, sizeof buf, "mxRes=%.2f", h.m_fMaxRes);
  SetParamText(2, 14, buf);
  SetParamRow(15, "Search", "500", "3500", " ", "start point and length for P-detection");
  std::snprintf(buf, sizeof buf, "%d", h.m_nPickStart);
  SetParamText(1, 15, buf);
  std::snprintf(buf, sizeof buf, "%d", h.m_nPickLength);
  SetParamText(2, 15, buf);
  // The selected option is the current m_nMwFcSensCorr; a later selection is parsed back from the
  // chosen line in DoVMReloc.
  SetOptionRow(16, "PZT sens.", "0: 1\n1: cos(A)\n2: cos(A)^2\n", h.m_nMwFcSensCorr,
               "Amp. correction for incident angle", nullptr);
  SetParamRow(17, "Mw, Fc", " ", " ", " ", "Window length in us for estimating Mw and Fc");
  std::snprintf(buf, sizeof buf, "tW=%.1f", h.m_fMwFcWindow);
  SetParamText(1, 17, buf);

  SetRowHeading(20, "Hypocenter data", 1, 0);
  SetOptionRow(21, "Do..",
               "0: Up/Down[type=1]\n1: Pulse width[type=1]\n2: Location data [type=1]\n"
               "3: Clear location data\n4: Reload location data\n5: Re-estimate Mw & Fc\n",
               0, "-", "Utilities associated hypocenter data");
  SetRowHeading(23, "Hypocenter Relocation", 1, 0);
  SetOptionRow(24, "Do..",
               "0: Create phase and station file\n1: Create default ph2dt_MS_inp\n"
               "2: Create default HypoDD_inp\n",
               0, "-", "HypoDD hypocenter");
  SetRow(25, " ", "HypoDD_Quintar..", " ", " ", "Lunch HypoDD_Quintar program");
}

// Always returns 1, whatever the message. Every action reads the document's hypocentre and
// waveform objects, so without either nothing is done.
int CGridFun::DoVMReloc(long, int col, long row, long msg, long param) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return 1;
  CAEHypo& h = *doc->m_pHypo;
  CAEWave& w = *doc->m_pWave;
  CMainFrame* frame = Frame();
  auto show = [&] {
    if (frame) frame->ShowDataSheet();
  };
  double t0 = 0, t1 = 0;
  CatalogueWindow(*doc, &t0, &t1);
  // A missing or non-positive sample rate is taken as 1 so T0 never divides by zero.
  const int rate = w.m_pHeader && w.m_pHeader->nRate > 0 ? w.m_pHeader->nRate : 1;
  // T0 is the number read from the "preTrg=" cell (column 2, row 3) divided by the sample rate; it
  // is subtracted from every pick time to give the travel time.
  const float T0 = GetFloat(2, 3, "=", 1) / static_cast<float>(rate);
  // The first sheet takes single-shot rays and the location table and is rebuilt each time; the
  // second holds the accumulated velocity data that "Add..", "Load" and "Clear.." work on.
  KZ_MultiVarObj* first = doc->m_pSheet[0].get();
  KZ_MultiVarObj* second = doc->m_pSheet[1].get();
  char buf[64];

  // The shot index must name a used detonator entry.
  auto shot = [&](int* P) {
    *P = static_cast<int>(GetFloat(1, 3, "=", 1));
    if (h.m_nPulsers <= 0 || *P < 0 || *P >= h.m_nPulsers) {
      std::snprintf(buf, sizeof buf, "P#=%d is not a detonator (0..%d)!", *P, h.m_nPulsers - 1);
      plat::AfxMessageBox(h.m_nPulsers <= 0 ? "No detonators!" : buf);
      return false;
    }
    return true;
  };

  if (msg == SGN_BUTTON_CLICK) {
    switch (row) {
      case 3:
        // The step goes from the event in hand: without one there is nowhere to step from.
        if (!doc->HasEvent()) {
          plat::AfxMessageBox("No event file is loaded: \"Next..\" steps from the event in hand "
                              "to the next shot. Open an event file first; nothing was done.",
                              MB_OK | MB_ICONEXCLAMATION);
          break;
        }
        // The document's step: the record, the title and every page follow the new event.
        // A step that finds no file says so itself.
        if (!doc->StepEvent(1)) break;
        // After a successful step the shot cell is refreshed from the new event number, and its
        // text is reused in the status note.
        std::snprintf(buf, sizeof buf, "P#=%d", ShotIndex(*doc));
        SetParamText(1, 3, buf);
        RedrawCell(1, 3);
        Note(plat::Format("Event %d loaded (%s): %s", w.m_nEvent,
                          KZ_GetFileName(w.m_strPath, 0).c_str(),
                          h.m_nPulsers > 0 ? (std::string("shot ") + buf).c_str()
                                           : "the experiment has no detonators"));
        break;
      case 4: {
        const int item = GetInt(1, 4);
        doc->m_pCurSheet = first;
        if (item == 0) {
          int P = 0;
          if (!shot(&P)) break;
          // Append 0 makes VMDataSheet resize and refill the first sheet with this shot's rays
          // alone.
          const int n = VMDataSheet(first, P, T0, 0);
          if (n < 1) break;  // the table said why
          show();
          Note(plat::Format("Velocity data of shot P#=%d: %d ray(s) tabulated and fitted", P, n));
        } else if (item == 2) {
          if (h.m_nPulsers <= 0) {
            plat::AfxMessageBox("No detonators!");
          } else if (const int n = VMLocationSheet(first); n >= 1) {
            show();
            Note(plat::Format("Shot locations: %d record(s) tabulated", n));
          } else {
            plat::AfxMessageBox(
                plat::Format("No shot location to tabulate: no record of the time window has "
                             "%d arrivals or more. No table was made.",
                             h.m_nMinArrivals),
                MB_OK | MB_ICONEXCLAMATION);
          }
        } else {
          // Any other item, the all-shoot entry included, only shows the data sheet with its
          // current table.
          show();
          Note(plat::Format("Data sheet shown: %d row(s) of the current table",
                            doc->m_pCurSheet ? doc->m_pCurSheet->m_nRows : 0));
        }
        break;
      }
      case 5: {
        // Every column of row 5 works on the accumulated second sheet: column 1 loads a file,
        // column 0 adds the current shot, and any other column refits what is there.
        doc->m_pCurSheet = second;
        if (col == 1) {
          const std::string path = KZ_OpenFileDialog("Load", "Kurvo file(*.kv0)|*.kv0||");
          if (path.empty()) break;
          // The file is read and judged aside: a file that is not velocity data leaves the
          // accumulated shots as they are.
          const std::string name = KZ_GetFileName(path, 0);
          KZ_MultiVarObj loaded;
          const int rows = loaded.LoadFile(path);
          std::string why;
          if (rows <= 0)
            why = "it holds no rows that could be read";
          else
            why = NotVelocityData(loaded);
          if (!why.empty()) {
            plat::AfxMessageBox(
                plat::Format("%s is not velocity data: %s. The velocity table keeps its %d "
                             "row(s); nothing was fitted.",
                             name.c_str(), why.c_str(),
                             second->m_nColumns > 0 ? second->m_nRows : 0),
                MB_OK | MB_ICONEXCLAMATION);
            show();
            break;
          }
          // The table keeps room for at least 1000 rows so later "Add.." clicks can append shots
          // after the loaded rows.
          second->SetSize(6, std::max(rows, 1000));
          second->m_nColumns = 6;
          for (int c = 0; c < 6; ++c) {
            // Only the six velocity columns are copied with their settings; any further columns of
            // the file are dropped.
            std::copy_n(loaded.m_ppData[c], rows, second->m_ppData[c]);
            KZ_CopyColumnSettings(second->m_Columns[c], loaded.m_Columns[c]);
          }
          second->m_nRows = rows;
          // P = -1 adds no ray, so this only refits and relabels the rows just loaded.
          const int n = VMDataSheet(second, -1, T0, 1);
          if (n > 0) Note(plat::Format("%s loaded: %d ray(s) fitted", name.c_str(), n));
        } else {
          int P = -1;
          // Column 0 needs a valid shot; other columns pass P = -1 and just refit the existing
          // rows.
          if (col == 0 && !shot(&P)) break;
          // The row count before the call lets the note report how many rays this shot added (n -
          // before).
          const int before = second->m_nColumns > 0 ? second->m_nRows : 0;
          const int n = VMDataSheet(second, P, T0, 1);
          if (n > 0)
            Note(col == 0 ? plat::Format("Shot P#=%d added: %d ray(s); %d row(s) fitted", P,
                                         n - before, n)
                          : plat::Format("Velocity data refitted: %d row(s)", n));
        }
        show();
        break;
      }
      case 6:
        doc->m_pCurSheet = second;
        // Only column 0 of row 6 empties the table; its other columns just show the sheet.
        if (col == 0) {
          const int rows = second->m_nColumns > 0 ? second->m_nRows : 0;
          second->SetSize(0, 0);
          second->m_nColumns = second->m_nRows = 0;
          Note(rows > 0 ? plat::Format("Velocity data cleared: %d row(s) removed", rows)
                        : std::string("Velocity data: the table was empty already"));
        }
        show();
        break;
      case 21: {
        const int item = GetInt(1, 21);
        if (item == 0) {
          doc->m_pCurSheet = first;
          // A number read from column 3 of row 11 is passed to the Up/Down table as its last
          // argument.
          const int g = static_cast<int>(GetFloat(3, 11, "=", 1));
          const int listed = static_cast<int>(doc->m_EventList.size());
          const int n = h.FillUDRatioSheet(first, doc->m_EventList, t0, t1, g);
          if (n >= 1) {
            show();
            Note(plat::Format("Up/Down table: %d event(s) of the time window", n));
          } else {
            // The message guesses the cause from the list size: under 10 listed events it blames
            // the list, otherwise the arrival count.
            plat::AfxMessageBox(
                listed < 10
                    ? plat::Format("The Up/Down table needs 10 listed events or more; the event "
                                   "list holds %d. No table was made.",
                                   listed)
                    : plat::Format("No event of the time window has %d arrivals or more and "
                                   "first motions to count. No table was made.",
                                   h.m_nMinArrivals),
                MB_OK | MB_ICONEXCLAMATION);
          }
        } else if (item == 1 || item == 2) {
          plat::AfxMessageBox(
              "\"" + ItemName(GetCellText(1, 21)) +
                  "\" has no action in this program: no table was made and no file written.",
              MB_OK | MB_ICONINFORMATION);
        } else if (item == 3) {
          doc->ClearEventList();
          doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
          Note("Location data cleared: no event listed");
        } else if (item == 4) {
          // Rebuilds the event list over the whole catalogue, from its start to its end, then
          // redraws every view.
          doc->BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
          doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
          Note(plat::Format("Location data reloaded: %d event(s) listed",
                            static_cast<int>(doc->m_EventList.size())));
        } else if (item == 5) {
          // It reads the event's record again and steps through the set: the event's
          // work held only in memory is asked about first.
          if (!doc->MayLeaveEvent()) break;
          ReestimateSourceParameters();
          doc->m_Host.UpdateAllViews(nullptr, 0, nullptr);
        }
        break;
      }
      case 24: {
        const int item = GetInt(1, 24);
        if (item == 0) {
          // The writing says what it wrote and where, that the window holds no event, or
          // which file it could not write and why; a cancelled folder question says so here.
          if (doc->SaveHypoDD() == AEH_HYPODD_CANCELLED)
            Note("hypoDD files: cancelled, nothing written");
        } else {
          // Only the phase and station files are written here; the two control files are
          // the relocation program's own.
          plat::AfxMessageBox("\"" + ItemName(GetCellText(1, 24)) +
                                  "\" has no action in this program: no file was written. "
                                  "Prepare that control file for hypoDD yourself.",
                              MB_OK | MB_ICONINFORMATION);
        }
        show();
        break;
      }
      case 25: {
        // An empty path stands for "not found beside the program", and the user is then asked for
        // the file.
        std::string path = plat::FindSiblingProgram("HypoDD_Quintar.exe").value_or(std::string());
        if (path.empty() || !KZ_FileExistsStr(path))
          path = KZ_OpenFileDialog("Specify HypoDD_Quintar.exe file!",
                                   "(HypoDD_Quintar.exe)|HypoDD_Quintar.exe||");
        if (path.empty()) break;
        plat::Shell& shell = plat::GetShell();
        // The program is started detached; on failure the shell's own reason is shown, or a
        // general one if it gives none.
        if (shell.ShellExecute("open", path, "", plat::SW_SHOW)) {
          Note("HypoDD_Quintar started: " + path);
        } else {
          const std::string why = shell.LastFailure();
          plat::AfxMessageBox("HypoDD_Quintar could not be started: " + path + "\n" +
                                  (why.empty() ? "the system did not start it" : why) + ".",
                              MB_OK | MB_ICONEXCLAMATION);
        }
        break;
      }
      default:
        break;
    }
  } else if (msg == SGN_CHECK_CHANGED && row >= 11 && row <= 13) {
    // Rows 11, 12 and 13 map in order to the X, Y and Z fix flags, so row - 11 indexes this array.
    int CAEHypo::*flags[3] = {&CAEHypo::m_bFixX, &CAEHypo::m_bFixY, &CAEHypo::m_bFixZ};
    h.*flags[row - 11] = IsCellSet(0, row);
  } else if (msg == SGN_DROPLIST_SELECTED && row == 16 && param) {
    // The drop-list message carries a pointer to the chosen line's text in param; its leading
    // number is the option, e.g. "2: cos(A)^2" gives 2.
    const auto* line = reinterpret_cast<const std::string*>(static_cast<std::intptr_t>(param));
    h.m_nMwFcSensCorr = KZ_ParseLeadingInt(line->c_str());
  }
  return 1;
}

// Returns the number of rows now in the table, 0 on failure. With append set and a table that
// passes NotVelocityData, new rays go after the existing rows; otherwise the table is reset to six
// empty columns. The fit always runs over every row, old and new.
int CGridFun::VMDataSheet(KZ_MultiVarObj* t, int P, float T0, int append) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave || !t) return 0;
  CAEHypo& h = *doc->m_pHypo;
  CAEWave& w = *doc->m_pWave;
  const int channels = w.m_pHeader ? w.GetNumChannels() : 0;
  int r = 0;
  if (append && t->m_nColumns > 0 && t->m_nRows > 0) {
    // Rays are added to, and fitted with, rays only: a table of other data under these
    // columns would be renamed and fitted as velocities.
    if (const std::string why = NotVelocityData(*t); !why.empty()) {
      plat::AfxMessageBox(
          "The velocity table holds no velocity data: " + why +
              ". Nothing was added or fitted; empty the table with \"Clear..\" first.",
          MB_OK | MB_ICONEXCLAMATION);
      return 0;
    }
    // Ray numbers and new rows continue from the existing row count.
    r = t->m_nRows;
  } else {
    // A fresh table gets six columns with room for 1000 rays.
    t->SetSize(6, 1000);
    t->m_nColumns = 6;
  }
  // P = -1, or any index outside the detonators, adds no ray and only refits.
  if (P >= 0 && P < h.m_nPulsers && P < AEH_MAX_PULSERS) {
    const int s = h.m_PulserSensor[P];
    const int n = std::min<int>(channels, static_cast<int>(w.m_pPickTime.size()));
    // The ray origin is the detonator's sensor; an out-of-range sensor index adds no ray at all.
    for (int ch = 0; ch < n && s >= 0 && s < AEH_MAX_POINTS; ++ch) {
      // The detonating sensor is skipped, as are channels without a sensor position slot.
      if (ch == s || ch >= AEH_MAX_POINTS) continue;
      const double tt = w.m_pPickTime[ch] - T0;
      const KZ_Point3D& a = h.m_pSensorXYZ[ch];
      const KZ_Point3D& b = h.m_pSensorXYZ[s];
      KZ_Vector3D d(a.x - b.x, a.y - b.y, a.z - b.z);
      if (w.m_pPickSN[ch] < 2.5f || tt < 0.1) continue;
      // Sensors within 5 of the shot in both x and y are dropped, i.e. those about straight above
      // or below it.
      if (std::fabs(d.x) < 5.0 && std::fabs(d.y) < 5.0) continue;
      // Rays beyond the table's capacity are not added and the loop ends.
      if (r >= t->m_nRowCapacity) break;
      const double dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      KZ_Vector3D u = d;
      u.Normalize();
      // The velocity is distance over travel time, e.g. 30 mm over 7.5 gives 4; azimuth and
      // elevation come from the normalised direction.
      const double row[6] = {
          static_cast<double>(r), u.AzimuthDeg(), u.ElevationDeg(), dist, tt, dist / tt};
      for (int c = 0; c < 6; ++c) t->m_ppData[c][r] = row[c];
      ++r;
    }
  }
  const int n = r;
  t->m_nRows = n;

  double vmean = 0.0;
  for (int i = 0; i < n; ++i) vmean += t->m_ppData[5][i];
  vmean = n > 0 ? vmean / n : 0.0;
  // Elevations go to radians for the fit; velocities are taken unchanged.
  VMFitData.n = n;
  VMFitData.angle.resize(static_cast<std::size_t>(n));
  VMFitData.v.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    VMFitData.angle[i] = t->m_ppData[2][i] * kPi / 180.0;
    VMFitData.v[i] = t->m_ppData[5][i];
  }
  char line[256];
  if (n > 0) {
    // Starting at p0 = √Vmean makes the starting model the mean velocity with no anisotropy, e.g.
    // Vmean 4 gives p0 = 2.
    double p[4] = {std::sqrt(vmean), 0.0, 0.0, 0.0};
    KZ_PowellMinimize(TIMisfit3, p, nullptr, 3, 1e-15, 100);
    std::snprintf(line, sizeof line, "TI-FITTING: Vmean=%.4f, Vmin=%.4f, eps=%.4f, ang0=%.0f deg",
                  vmean, p[0] * p[0], p[1] * p[1], p[2] * 180.0 / kPi);
    t->m_strHeader[1] = line;
    // The four-parameter fit starts from the three-parameter result with the new term at zero.
    p[3] = 0.0;
    KZ_PowellMinimize(TIMisfit4, p, nullptr, 4, 1e-15, 100);
    std::snprintf(line, sizeof line,
                  "TI-FITTING: Vmean=%.4f, Vmin=%.4f, eps=%.4f, sig=%.4f, ang0=%.0f deg", vmean,
                  p[0] * p[0], p[1] * p[1], p[3] * p[3], p[2] * 180.0 / kPi);
    t->m_strHeader[2] = line;
  } else {
    // Nothing to fit: say so rather than print a fit of no points.
    t->m_strHeader[1] = "TI-FITTING: no velocity data";
    t->m_strHeader[2] = "TI-FITTING: no velocity data";
    plat::AfxMessageBox(
        P >= 0 ? plat::Format("No velocity data to fit: shot P#=%d gave no ray (S/N 2.5 or "
                              "more, a travel time of 0.1 or more, off the shot's vertical).",
                              P)
               : std::string("No velocity data to fit: the velocity table holds no ray."),
        MB_OK | MB_ICONEXCLAMATION);
  }
  // Column ranges are fixed display ranges, not taken from the data.
  SetColumn(t, 0, n, 0, n, "#", " ", 0);
  SetColumn(t, 1, n, -180, 180, "Az", "deg", 0);
  SetColumn(t, 2, n, -90, 90, "Ad", "deg", 1);
  SetColumn(t, 3, n, 0, 100, "D", "mm", 0);
  SetColumn(t, 4, n, 0, 50, "trt", "us", 0);
  SetColumn(t, 5, n, 1, 6, "V", "km/s", 2);
  // Title and file name are cut to 80 characters each so the line fits its 256-byte buffer.
  std::snprintf(line, sizeof line, "VM data. ID:%.80s, File:%.80s, t=%d sec", h.m_strTitle.c_str(),
                KZ_GetFileName(h.m_strParFile, 0).c_str(), w.m_pHeader ? w.m_pHeader->nSec : 0);
  t->m_strHeader[0] = line;
  t->m_nHeaders = 3;
  return n;
}

// Returns the number of rows written. Each record in the time window with at least m_nMinArrivals
// arrivals is matched to detonators in turn, 0, 1, … m_nPulsers-1 and then 0 again. Its row gives
// the detonator sensor position minus the located position, their distance and the sensor
// position.
int CGridFun::VMLocationSheet(KZ_MultiVarObj* t) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !t) return 0;
  CAEHypo& h = *doc->m_pHypo;
  if (h.m_nPulsers <= 0) return 0;
  double t0 = 0, t1 = 0;
  CatalogueWindow(*doc, &t0, &t1);
  const int records = h.GetNumAE();
  // Nine columns and a row capacity a little above the record count, so every record could fit.
  t->SetSize(9, records + 8);
  t->m_nColumns = 9;
  int k = 0, r = 0;
  for (int i = 0; i < records && r < t->m_nRowCapacity; ++i) {
    if (!h.GetAEH(i)) continue;
    const AEHRecord& rec = h.m_Rec;
    const double time = rec.nTimeSec + rec.nTimeUs * 1e-6;
    if (time < t0) continue;
    // The first record after the window ends the walk, so records are read as ordered by time.
    if (time > t1) break;
    if (rec.nArrivals < h.m_nMinArrivals) continue;
    // k counts only records that passed the filters, so a record missing from a shot series shifts
    // the matching of every later record.
    const int s = h.m_PulserSensor[k];
    // An invalid sensor index gives a zero position, so the differences become the negated
    // location.
    const KZ_Point3D p = s >= 0 && s < AEH_MAX_POINTS ? h.m_pSensorXYZ[s] : KZ_Point3D{};
    const double dx = p.x - rec.fX, dy = p.y - rec.fY, dz = p.z - rec.fZ;
    const double row[9] = {static_cast<double>(i),
                           static_cast<double>(k),
                           dx,
                           dy,
                           dz,
                           std::sqrt(dx * dx + dy * dy + dz * dz),
                           p.x,
                           p.y,
                           p.z};
    for (int c = 0; c < 9; ++c) t->m_ppData[c][r] = row[c];
    ++r;
    if (++k >= h.m_nPulsers || k >= AEH_MAX_PULSERS) k = 0;
  }
  SetColumn(t, 0, r, 0, records, "S#", " ", 1);
  SetColumn(t, 1, r, 0, h.m_nPulsers, "p#", " ", 0);
  SetColumn(t, 2, r, -10, 10, "dx", "mm", 2);
  SetColumn(t, 3, r, -10, 10, "dy", "mm", 2);
  SetColumn(t, 4, r, -10, 10, "dz", "mm", 2);
  SetColumn(t, 5, r, 0, 10, "dr", "mm", 2);
  SetColumn(t, 6, r, -30, 30, "x", "mm", 0);
  SetColumn(t, 7, r, -30, 30, "y", "mm", 0);
  SetColumn(t, 8, r, -60, 60, "z", "mm", 0);
  t->m_nRows = r;
  char line[256];
  std::snprintf(line, sizeof line, "VM data. ID:%.80s, File:%.80s, N=%d", h.m_strTitle.c_str(),
                KZ_GetFileName(h.m_strParFile, 0).c_str(), r);
  t->m_strHeader[0] = line;
  t->m_nHeaders = 1;
  return r;
}

// Walks the catalogue from the event in hand, stepping forward until a step fails, and
// re-estimates Mw and Fc of each record. Each record is counted as written, locked, with too few
// arrivals, without an estimate, left unknown, or not written. A summary goes to the status pane
// when all were written, otherwise a message lists the counts.
void CGridFun::ReestimateSourceParameters() {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return;
  CAEHypo& h = *doc->m_pHypo;
  CAEWave& w = *doc->m_pWave;
  // Without a waveform (as the program starts, or after opening a parameter file) there
  // is nothing to estimate from: the record of the empty record's index stays as it is.
  if (!w.m_pHeader || w.m_pSamples.empty() || !h.m_fpAEH) {
    plat::AfxMessageBox(std::string("Re-estimate Mw & Fc: ") +
                            (h.m_fpAEH ? "no waveform file is loaded" : "no catalogue is open") +
                            "; no record was changed.",
                        MB_ICONEXCLAMATION);
    return;
  }
  int written = 0, locked = 0, fewArrivals = 0, noEstimate = 0, unknown = 0, notWritten = 0;
  std::string unknownWhy;  // why the first of them was unknown
  int firstLeft = -1;
  // The catalogue's gate says once for the run why it refuses a record.
  doc->BeginRecordWalk();
  for (;;) {
    if (h.GetAEH(w.m_nEvent)) {
      // A copy taken before estimating, so a failed estimate can restore the record and the loss
      // of a held value can be detected.
      const AEHRecord before = h.m_Rec;
      bool left = true;
      if (before.nFlags & AEH_FLAG_LOCKED) {
        ++locked;  // a locked record is never rewritten
      } else {
        const int used = w.SourceParameters(&h);
        // A re-estimate has a magnitude and leaves no value unknown that the record holds;
        // arrivals used that give none (flat channels, a window too short to resolve the
        // corner, a specimen size in the wrong unit) are no success.
        const bool estimated = used > 0 && std::isfinite(h.m_Rec.fMw) &&
                               h.m_Rec.fMw > AEH_MAG_UNKNOWN &&
                               !CTremviaDoc::LosesSourceEstimate(before, h.m_Rec);
        if (estimated) {
          // StoreEventRecord reports success, so its negation marks the record as left unchanged.
          left = !doc->StoreEventRecord(h.m_Rec, AEH_PART_SOURCE);
          if (left)
            ++notWritten;
          else
            ++written;
        } else {
          // A failed estimate clears Fc and Mw of the current record: the record keeps the
          // values it has.
          h.m_Rec = before;
          // Fewer than 5 arrivals wins over the other causes; among the rest, no arrival used
          // counts as no estimate and anything else as unknown.
          ++(before.nArrivals < 5 ? fewArrivals : used == 0 ? noEstimate : unknown);
          // Only the first unknown estimate's note is kept for the message.
          if (before.nArrivals >= 5 && used > 0 && unknownWhy.empty())
            unknownWhy = plat::Format("event %d: %s", w.m_nEvent, w.m_strSourceNote.c_str());
        }
      }
      // The first event left unchanged, for whatever cause, is named in the summary.
      if (left && firstLeft < 0) firstLeft = w.m_nEvent;
    }
    if (!w.Step(1)) break;
  }
  doc->EndRecordWalk();
  // Left counts every read record that was not written, so left + written is the number of records
  // read.
  const int left = locked + fewArrivals + noEstimate + unknown + notWritten;
  std::string text = plat::Format("Records with Mw and Fc re-estimated and saved: %d", written);
  // When nothing was left, only the status pane is updated and no message box appears.
  if (left == 0) {
    plat::Ui().SetPaneText(0, text, true);
    return;
  }
  text += plat::Format(
      ".\n%d records were left as they were (the first: event %d): %d locked, %d with fewer "
      "than 5 arrivals, %d without an arrival that gave an estimate, %d whose estimate left "
      "Mw or Fc unknown, %d not written to the catalogue.",
      left, firstLeft, locked, fewArrivals, noEstimate, unknown, notWritten);
  if (!unknownWhy.empty()) text += "\nThe first left unknown, " + unknownWhy + ".";
  // Those not written because they hold results stored by hand are named.
  if (std::string hand = doc->BatchHandKept(); !hand.empty()) {
    // The first two characters of the hand-kept text are dropped and the next one is capitalised
    // so it starts a sentence.
    hand[2] = static_cast<char>(std::toupper(static_cast<unsigned char>(hand[2])));
    text += "\n" + hand.substr(2) + ".";
  }
  plat::AfxMessageBox(text, MB_ICONEXCLAMATION);
}

// The "T-M" tab of the working sheet: the template-matching parameter block in cells, its
// file, the all-pairs correlation, matching in this process or in slices run by the
// matching program, and reading matching results back into the catalogue.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_detections.h"
#include "aecore/templates/TMContext.h"
#include "app/GridFun.h"
#include "base/util/KZ_DateTime.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Runtime.h"
#include "platform/Shell.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Document.h"
#include "platform/qt/View.h"
#include "wincomp/grid/SGCell.h"

namespace {

const char* const kTMFilter = "*ML_CC_AE_pars.txt|*ML_CC_AE_pars.txt||";
// The pause after each start of the matching program, in 1/1024 s, so that the instances
// do not all read the parameter file and the folders at once.
constexpr int kStartPause = 10000;

// The events a matching run passed over, counted by reason from its log `log` (the run
// writes each reason there): empty when it passed over none.
std::string MatchingSkips(const std::string& log) {
  std::FILE* f = std::fopen(plat::ResolvePath(log).c_str(), "r");
  if (!f) return {};
  struct Reason {
    const char* mark;
    const char* text;
    int count;
  } reasons[] = {{"Skip template event", "template event(s)", 0},
                 {"failed or non-existent!", "missing or unreadable file(s)", 0},
                 {"Skip event detected by prev. run", "detected by an earlier run", 0},
                 {"Skip well located event", "well located", 0},
                 {": not scanned", "at a sampling rate the band-pass does not fit", 0}};
  char line[1024];
  while (std::fgets(line, sizeof line, f))
    for (Reason& r : reasons)
      if (std::strstr(line, r.mark)) ++r.count;
  std::fclose(f);
  std::string out;
  int total = 0;
  for (const Reason& r : reasons) {
    if (!r.count) continue;
    out += plat::Format("%s%d %s", out.empty() ? "" : ", ", r.count, r.text);
    total += r.count;
  }
  return total ? plat::Format("; %d event(s) passed over: ", total) + out : std::string();
}

// The cells that show and read the block.
struct FloatCell {
  int col;
  long row;
  float TMPars::*field;
};
struct IntCell {
  int col;
  long row;
  int TMPars::*field;
  const char* format;
};

const FloatCell kFloatCells[] = {
    {1, 1, &TMPars::m_fTimeShift},    {2, 1, &TMPars::m_fTimeBefore},
    {3, 1, &TMPars::m_fTimeAfter},    {2, 2, &TMPars::m_fTaperHead},
    {3, 2, &TMPars::m_fTaperTail},    {1, 3, &TMPars::m_fLowCorner},
    {2, 3, &TMPars::m_fHighCorner},   {1, 4, &TMPars::m_fThresholdCC},
    {2, 4, &TMPars::m_fThresholdSNR}, {1, 5, &TMPars::m_fSearchX},
    {2, 5, &TMPars::m_fSearchY},      {3, 5, &TMPars::m_fSearchZ},
};
const IntCell kIntCells[] = {
    {1, 6, &TMPars::m_nGridX, "%d"},           {2, 6, &TMPars::m_nGridY, "%d"},
    {3, 6, &TMPars::m_nGridZ, "%d"},           {1, 7, &TMPars::m_nTemplates, "nTem=%d"},
    {2, 7, &TMPars::m_nOutputFlag, "nOut=%d"}, {3, 7, &TMPars::m_nMaxMid, "nMmx=%d"},
    {1, 11, &TMPars::m_nFirstAE, "%d"},        {2, 11, &TMPars::m_nLastAE, "%d"},
};

std::string MatchingProgram() {
  return plat::FindSiblingProgram("Sylvor_AE.exe")
      .value_or(plat::ProgramFolder() + "/Sylvor_AE.exe");
}

// Starts the matching program; a start the shell refuses (the program is not installed
// beside this one) is said, not passed over in silence.
bool StartMatchingProgram(const std::string& parameters) {
  const std::string program = MatchingProgram();
  plat::Shell& shell = plat::GetShell();
  if (shell.ShellExecute("open", program, parameters, plat::SW_SHOW)) return true;
  const std::string why = shell.LastFailure();
  plat::AfxMessageBox("The matching program could not be started: " + program + "\n" +
                      (why.empty() ? "the system did not start it" : why) + ".");
  return false;
}

// Whether a file can be made in the folder (the run's log goes there): a probe file is
// made and removed.
bool CanWriteIn(const std::string& folder) {
  if (folder.empty() || !plat::FolderExists(folder)) return false;
  // The writer's own temporary file is the probe; it goes when abandoned.
  plat::AtomicFile probe;
  return probe.Open(plat::JoinPath(folder, "Log_probe.tmp"), "wb");
}

}  // namespace

namespace {

// The three folders of a run below its base folder (which ends with its separator).
void FoldersBelow(const std::string& base, std::string* templates, std::string* wave,
                  std::string* output) {
  const char sep = base.empty() ? '/' : base.back();
  *templates = base + "Templates" + sep;
  *wave = base;
  *output = base + "ML" + sep;
}

}  // namespace

// The folders of the matching run from the waveform's path: the parent of the waveform's
// folder is the base, unless the waveform's folder is a root folder of its own.
void TM_BaseFolders(const std::string& wavePath, std::string* templates, std::string* wave,
                    std::string* output) {
  const std::string F = KZ_GetFolder(wavePath);
  std::string base = F;
  if (F.size() >= 2) {
    const std::string P = F.substr(0, F.size() - 2);
    const std::size_t k = P.find_last_of("/\\");
    // A drive letter's root ("E:\") is no base folder either.
    const std::size_t least = P.size() > 1 && P[1] == ':' ? 2 : 0;
    if (k != std::string::npos && k > least) base = P.substr(0, k + 1);
  }
  FoldersBelow(base, templates, wave, output);
}

// The folders of the open experiment: those of its event file, or, opened on its parameter
// file (no event file), the folder of that file, where the event folders lie. Without
// either there is no base: the folders would be relative to wherever the program started.
bool TM_ExperimentFolders(const CTremviaDoc& doc, std::string* templates, std::string* wave,
                          std::string* output) {
  if (doc.m_pWave && !doc.m_pWave->m_strPath.empty()) {
    TM_BaseFolders(doc.m_pWave->m_strPath, templates, wave, output);
    return true;
  }
  const std::string par = doc.m_pHypo ? doc.m_pHypo->m_strParFile : std::string();
  const std::string base = par.empty() ? std::string() : KZ_GetFolder(par);
  if (base.empty()) return false;
  FoldersBelow(base, templates, wave, output);
  return true;
}

namespace {

// A view of the document that is never shown: the document tells its views of every
// change, the opening of another experiment included, and this one passes it on to the
// working sheet.
class ExperimentWatch : public plat::CView {
 public:
  explicit ExperimentWatch(CGridFun& grid) : m_grid(grid) {}
  void OnUpdate(plat::CView*, LONG, void*) override {
    m_grid.FollowTMExperiment(dynamic_cast<CTremviaDoc*>(GetDocument()));
  }
  // The document's views are first updated when a file has been opened.
  void OnInitialUpdate() override {
    OnUpdate(nullptr, 0, nullptr);
    m_grid.FollowExperiment();
  }

 private:
  CGridFun& m_grid;
};

}  // namespace

void CGridFun::WatchExperiment() {
  auto* document = dynamic_cast<plat::CDocument*>(Doc());
  if (!document) return;
  if (m_pExperimentWatch && m_pExperimentWatch->GetDocument() == document) return;
  m_pExperimentWatch = std::make_unique<ExperimentWatch>(*this);
  document->AddView(m_pExperimentWatch.get());
}

namespace {

// The scan range proposed for the open experiment: from the event in hand over the next 50
// of the experiment's events, never past its last one (the catalogue's last record, or the
// last event file that stepping on reaches, whichever lies further).
void ProposeScanRange(CTremviaDoc& doc, TMPars* p) {
  const int first = doc.m_pWave ? doc.m_pWave->m_nEvent : 0;
  int end = first;
  if (doc.m_pHypo) end = std::max(end, doc.m_pHypo->GetNumAE() - 1);
  if (doc.m_pWave) {
    const std::vector<std::pair<int, std::string>> files = doc.m_pWave->FollowingEventFiles();
    if (!files.empty()) end = std::max(end, files.back().first);
  }
  p->m_nFirstAE = first;
  p->m_nLastAE = std::min(first + 50, end);
}

// The band-pass proposed for the open experiment's records: the block's default band, or,
// where that does not fit their rate, the same band scaled down until its top lies at 80 %
// of Nyquist, as the band-pass design proposes: never a band the matching would refuse.
void ProposeBand(const CTremviaDoc& doc, TMPars* p) {
  TMPars defaults;
  InitTMParameters(defaults);
  p->m_fLowCorner = defaults.m_fLowCorner;
  p->m_fHighCorner = defaults.m_fHighCorner;
  const int rate = doc.m_pWave && doc.m_pWave->m_pHeader ? doc.m_pWave->m_pHeader->nRate : 0;
  if (rate <= 0) return;
  const double dt = 1.0 / rate;
  if (TMContext::BandFitsRate(*p, dt, nullptr)) return;
  const float k = static_cast<float>(0.8 * 0.5 * rate) / p->m_fHighCorner;
  p->m_fLowCorner *= k;
  p->m_fHighCorner *= k;
}

}  // namespace

void CGridFun::FollowTMExperiment(CTremviaDoc* doc) {
  if (!doc) doc = Doc();
  TMPars& p = m_TMPars;
  std::string templates, wave, output;
  // Folders chosen or typed by the user stay while the experiment does; another
  // experiment brings its own.
  if (doc && TM_ExperimentFolders(*doc, &templates, &wave, &output) && wave != m_strTMBase) {
    m_strTMBase = wave;
    p.m_strTemplatePath = templates;
    p.m_strWavePath = wave;
    p.m_strOutputPath = output;
    m_bTMCellsStale = true;
  }
  // The cells are those of the sheet in front; an edit in progress keeps its cell until it
  // ends (the tab's click, the sheet's focus or "Do.." shows them then).
  if (m_bTMCellsStale && GetCurrentSheet() == kTM && !m_editInProgress) ShowTMFolders();
}

void CGridFun::FollowExperiment() {
  if (m_editInProgress) {
    m_bSheetsStale = true;
    return;
  }
  RebuildExperimentSheets();
}

void CGridFun::RebuildExperimentSheets() {
  m_bSheetsStale = false;
  CTremviaDoc* doc = Doc();
  if (!doc) return;
  const int current = GetCurrentSheet();
  // The utility the user chose on the "File" tab stays chosen: the tab is laid out again
  // for the experiment's sensors, not for another command.
  SetCurrentSheet(kFile, 0);
  const char* chosenText = GetCellText(1, 1);
  const std::string chosen = chosenText ? chosenText : "";
  // An experiment without an event file (its parameter file alone) leaves the two tabs
  // empty, as when the sheet is first made so: never the former experiment's values.
  // The rows go first: a sheet laid out again keeps the cells of rows it no longer fills
  // (the sensors of a larger experiment).
  for (int sheet : {static_cast<int>(kDrawOpt), static_cast<int>(kFile)}) {
    SetCurrentSheet(sheet, 0);
    for (long r = GetRowCount() - 1; r >= 0; --r) DeleteRow(r, 0);
  }
  SetupDrawOptSheet();
  SetupFileSheet();
  if (!chosen.empty()) {
    SetCurrentSheet(kFile, 0);
    CSGCell cell;
    const char* list = GetCell(1, 1, &cell) == 0 ? cell.GetLabel() : nullptr;
    if (list && ("\n" + std::string(list)).find("\n" + chosen + "\n") != std::string::npos)
      SetCellText(1, 1, chosen.c_str());
  }
  if (!doc->m_pWave) {
    SetCurrentSheet(current, 1);
    RedrawAll();
    return;
  }
  SetCurrentSheet(kTM, 0);
  ProposeScanRange(*doc, &m_TMPars);
  // The band follows the experiment's rate: a band proposed for the former experiment, or
  // one its records cannot take, gives way to the band proposed for this one; a band typed
  // that fits stays.
  {
    TMPars shown = m_TMPars;
    shown.m_fLowCorner = GetFloat(1, 3, "=", 1);
    shown.m_fHighCorner = GetFloat(2, 3, "=", 1);
    const int rate = doc->m_pWave->m_pHeader ? doc->m_pWave->m_pHeader->nRate : 0;
    const bool proposed = shown.m_fLowCorner == m_fTMBandProposed[0] &&
                          shown.m_fHighCorner == m_fTMBandProposed[1];
    if (proposed || (rate > 0 && !TMContext::BandFitsRate(shown, 1.0 / rate, nullptr))) {
      ProposeBand(*doc, &m_TMPars);
      ShowTMBand();
    }
  }
  for (const IntCell& c : kIntCells) {
    if (c.field != &TMPars::m_nFirstAE && c.field != &TMPars::m_nLastAE) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, c.format, m_TMPars.*c.field);
    SetParamText(c.col, c.row, buf);
  }
  SetCurrentSheet(current, 1);
  RedrawAll();
}

void CGridFun::ShowTMFolders() {
  m_bTMCellsStale = false;
  SetParamText(1, 8, m_TMPars.m_strTemplatePath.c_str());
  SetParamText(1, 9, m_TMPars.m_strWavePath.c_str());
  SetParamText(1, 10, m_TMPars.m_strOutputPath.c_str());
  for (long row = 8; row <= 10; ++row) RedrawCell(1, row);
}

void CGridFun::SetupTMSheet() {
  BeginSheet(kTM, 0, 40, 4, 0);
  const int widths[4] = {100, 140, 140, 100};
  for (int c = 0; c < 4; ++c) SetColumnWidth(c, widths[c]);
  WatchExperiment();
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pWave || !doc->m_pHypo) return;
  for (long r = GetRowCount() - 1; r >= 2; --r) DeleteRow(r, 0);
  RedrawAll();
  InitSheet(80, 5);
  SetLockedColumns(4);
  SetLockedRows(1);
  SetDefaultColumnWidth(48);
  SetDefaultRowHeight(24);
  SetSideHeadingWidth(20);
  for (int c = 0; c < 4; ++c) SetColumnWidth(c, 100);

  SetRowHeading(0, "Waveform cross correlation and template-matching", 1, 0);
  SetParamRow(1, "Time:", "shift=0.3", "Tb=1.0", "Ta=3.0", "Time shift and window");
  SetParamRow(2, "Taper:", "-", "Pb=0.0", "Pa=0.3", "Taper fractions");
  SetParamRow(3, "Filter:", "fL=0.1", "fH=0.0", "-", "Corner freq. of BPF, off when fH<fL");
  SetParamRow(4, "Thresholds:", "CC=0.5", "SNR=2.0", "-", "SS, SNR thresholds for detectig vent");
  SetParamRow(5, "SR(X,Y,Z)", "5", "5", "5", "searching distance");
  SetParamRow(6, "GN(X,Y,Z)", "5", "5", "5", "number of grds");
  SetParamRow(7, "Option:", "nTemp=1000", "Out=1", " ", "Maximum number of templates, output flag");
  const char* pathRows[3][2] = {{"T. Path..", "Pathe template seg2 files"},
                                {"C. Path..", "Path of AE seg2 files"},
                                {"O. Path..", "Path M-L results"}};
  for (int i = 0; i < 3; ++i) {
    SetParamRow(8 + i, pathRows[i][0], " ", "", "", pathRows[i][1]);
    JoinCells(1, 8 + i, 3, 8 + i);
  }
  SetParamRow(11, "F.S. #:", "0", "500", "0", "Scan AEs in given range of AE sequential number");
  SetRow(12, "Do..", " ", "", "", "Waveform correlation-based utilities");
  JoinCells(1, 12, 3, 12);
  SetOptionCellAt(1, 12,
                  "0: Load ML_CC parameters\n1: Save ML_CC parameters\n2: Cross correlation\n"
                  "3: Clusterization\n4: Matching & Location\n5: Lunch Sylvor_AE\n",
                  0);

  InitTMParameters(m_TMPars);
  m_strTMBase.clear();
  FollowTMExperiment();
  ProposeScanRange(*doc, &m_TMPars);
  ProposeBand(*doc, &m_TMPars);
  m_TMPars.m_bMeanRemoval = 0;
  ShowTMParameters(m_TMPars);
  ShowTMBand();
}

void CGridFun::ShowTMBand() {
  char buf[32];
  for (const FloatCell& c : kFloatCells) {
    if (c.field != &TMPars::m_fLowCorner && c.field != &TMPars::m_fHighCorner) continue;
    std::snprintf(buf, sizeof buf, "%.2f", m_TMPars.*c.field);
    SetParamText(c.col, c.row, buf);
  }
  // As the cells read it back.
  m_fTMBandProposed[0] = GetFloat(1, 3, "=", 1);
  m_fTMBandProposed[1] = GetFloat(2, 3, "=", 1);
}

void CGridFun::ShowTMParameters(const TMPars& p) {
  char buf[64];
  // With the digits that read back as the value loaded: the next action reads the cells, and
  // "%.2f" ran a file's time shift of 0.004 as 0.
  for (const FloatCell& c : kFloatCells)
    SetParamText(c.col, c.row, TMValueText(p.*c.field, 2).c_str());
  for (const IntCell& c : kIntCells) {
    std::snprintf(buf, sizeof buf, c.format, p.*c.field);
    SetParamText(c.col, c.row, buf);
  }
  std::snprintf(buf, sizeof buf, "%d", p.m_bMeanRemoval);
  SetParamText(3, 11, buf);
  SetParamText(1, 8, p.m_strTemplatePath.c_str());
  SetParamText(1, 9, p.m_strWavePath.c_str());
  SetParamText(1, 10, p.m_strOutputPath.c_str());
}

void CGridFun::GetTMParameters(TMPars& p) {
  for (const FloatCell& c : kFloatCells) p.*c.field = GetFloat(c.col, c.row, "=", 1);
  for (const IntCell& c : kIntCells) p.*c.field = static_cast<int>(GetFloat(c.col, c.row, "=", 1));
  GetText(p.m_strTemplatePath, 1, 8, nullptr);
  GetText(p.m_strWavePath, 1, 9, nullptr);
  GetText(p.m_strOutputPath, 1, 10, nullptr);
  p.m_fCCSimilar = 0.9f;
  p.m_nMaxEvents = 1000;
}

int CGridFun::DoTM(long, int, long row, long msg, long) {
  CTremviaDoc* doc = Doc();
  if (!doc || msg != SGN_BUTTON_CLICK) return 1;
  TMPars& p = m_TMPars;
  if (row >= 8 && row <= 10) {
    const char* titles[3] = {"Path of template files", "Path of AE waveform files",
                             "Path for output"};
    std::string* paths[3] = {&p.m_strTemplatePath, &p.m_strWavePath, &p.m_strOutputPath};
    const std::string folder = KZ_BrowseSg2Folder(titles[row - 8], 0);
    if (folder.empty()) return 1;
    *paths[row - 8] = folder;
    SetParamText(1, row, folder.c_str());
    RedrawCell(1, row);
    return 1;
  }
  if (row != 12) return 1;
  const int item = GetInt(1, 12);
  // Another experiment opened since the folders were shown brings its own folders.
  FollowTMExperiment();
  GetTMParameters(p);
  p.m_fVx = p.m_fVy = p.m_fVz = -1.0f;
  // A run or a saved file with parameters no run can use is refused before anything is
  // written (the saved file is the matching program's input).
  auto usable = [&] {
    std::string why;
    // The open experiment's sensors bound the stations a detection can need.
    const int sensors = doc->m_pHypo ? doc->m_pHypo->m_nSensors : 0;
    if (CheckTMParameters(p, &why, sensors)) return true;
    plat::AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
    return false;
  };
  switch (item) {
    case 0: {
      const std::string path =
          KZ_OpenFileDialog("Open parameter file for Template-Matching", kTMFilter);
      if (path.empty()) break;
      std::string why;
      if (!ReadTMParameters(path, p, &why)) {
        plat::AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
        break;
      }
      // The cells show what was loaded: the next action reads its values from them.
      ShowTMParameters(p);
      RedrawAll();
      plat::Ui().SetPaneText(0, "Template-matching parameters loaded from " + path, true);
      break;
    }
    case 1: {
      if (!usable()) break;
      const std::string path =
          KZ_SaveFileDialog("Save parameter file for Template-Matching", kTMFilter);
      if (path.empty()) break;
      std::string reason;
      if (!WriteTMParameters(path, p, &reason))
        plat::AfxMessageBox("Save file failed!!\n" + plat::WriteFailureText(path, reason),
                            MB_OK | MB_ICONEXCLAMATION);
      else
        plat::Ui().SetPaneText(0, "Template-matching parameters saved to " + path, true);
      break;
    }
    case 2: {
      // The correlation writes nothing without templates: say what is missing, or where
      // the tables went.
      const std::string& folder = p.m_strTemplatePath;
      if (folder.empty() || !plat::FolderExists(folder)) {
        plat::AfxMessageBox("Template folder not found: " + folder, MB_OK | MB_ICONEXCLAMATION);
        break;
      }
      std::string refused;
      const int n = TMContext::CrossCorrelateTemplates(folder, p, &refused);
      if (n < 0)
        plat::AfxMessageBox(refused, MB_OK | MB_ICONEXCLAMATION);
      else if (n < 1)
        plat::AfxMessageBox("No template files (T_*.*) in " + folder, MB_OK | MB_ICONEXCLAMATION);
      else
        plat::AfxMessageBox(plat::Format("Cross correlation of %d templates written to %s", n,
                                         (folder + "../CC_templates.txt").c_str()),
                            MB_OK | MB_ICONINFORMATION);
      break;
    }
    case 3:
      plat::AfxMessageBox("Under construction!");
      break;
    case 4: {
      if (!usable()) break;
      // The scan takes each event's velocities from its record; where a record has none,
      // those of the experiment's parameter file (its first velocity entry) hold.
      if (const CAEHypo* h = doc->m_pHypo.get(); h && h->m_nVelEntries > 0) {
        p.m_fVx = h->m_fVel[0][0];
        p.m_fVy = h->m_fVel[0][1];
        p.m_fVz = h->m_fVel[0][2];
      }
      const int n = static_cast<int>(GetFloat(3, 11, "=", 1));
      if (n <= 1) {
        // The run writes only its log and the detected events: it says what it found, or
        // why it could not run.
        const std::string& templates = p.m_strTemplatePath;
        const std::string& output = p.m_strOutputPath;
        if (templates.empty() || !plat::FolderExists(templates)) {
          plat::AfxMessageBox("Template folder not found: " + templates,
                              MB_OK | MB_ICONEXCLAMATION);
          break;
        }
        // A folder that is not there is named as such: "can not write" would send the
        // user looking for a permission.
        if (output.empty() || !plat::FolderExists(output)) {
          plat::AfxMessageBox("Output folder not found: " + output +
                                  "\nThe matching log and the detected events are written "
                                  "there; make it or choose another (O. Path..). Nothing was "
                                  "run.",
                              MB_OK | MB_ICONEXCLAMATION);
          break;
        }
        if (!CanWriteIn(output)) {
          plat::AfxMessageBox("Can not write the matching log into the output folder: " + output,
                              MB_OK | MB_ICONEXCLAMATION);
          break;
        }
        TMContext ctx;
        const int detected = ctx.RunTemplateMatching(p.m_strWavePath, templates, p);
        // A refused run wrote nothing; it says why.
        if (!ctx.m_strRefused.empty())
          plat::AfxMessageBox(ctx.m_strRefused, MB_OK | MB_ICONEXCLAMATION);
        else {
          // Events whose only match lies on the bound of the search were not located; a log
          // of an earlier run of this range has been replaced by this run's.
          const std::string beyond =
              ctx.m_nBeyondSearch > 0
                  ? plat::Format("; %d event(s) correlated best with a template on the edge "
                                 "of the search box: not located, not detected",
                                 ctx.m_nBeyondSearch)
                  : std::string();
          const std::string replaced =
              ctx.m_strReplacedLog.empty()
                  ? std::string()
                  : "\nIt replaced the log of the earlier run of this range: " +
                        ctx.m_strReplacedLog;
          // Detections whose files or rows could not be written are not counted as detected.
          const std::string unwritten =
              ctx.m_nUnwritten > 0
                  ? plat::Format("; %d event(s) matched but could not be written (%s): not "
                                 "marked, scanned again by the next run",
                                 ctx.m_nUnwritten, ctx.m_strUnwritten.c_str())
                  : std::string();
          // What of those could not be taken back off the disk.
          std::string left;
          for (const std::string& l : ctx.m_leftOnDisk) left += (left.empty() ? "" : "; ") + l;
          if (!left.empty()) left = " (left on the disk all the same: " + left + ")";
          // The log named as the run left it, or why it does not hold the run.
          plat::AfxMessageBox(plat::Format("Template matching of AE %d to %d with %d templates: "
                                           "%d events detected%s%s%s%s. %s%s",
                                           p.m_nFirstAE, p.m_nLastAE, p.m_nTemplates, detected,
                                           unwritten.c_str(), left.c_str(), beyond.c_str(),
                                           MatchingSkips(ctx.m_szLogPath).c_str(),
                                           ctx.m_strLogSaid.c_str(), replaced.c_str()),
                              ctx.m_nUnwritten > 0 || ctx.m_strLogSaid.rfind("Log in ", 0) != 0
                                  ? MB_OK | MB_ICONEXCLAMATION
                                  : MB_OK | MB_ICONINFORMATION);
        }
        break;
      }
      const std::string N = KZ_SaveFileDialog("Parameter file for ML_CC_AE", kTMFilter);
      if (N.empty()) break;
      // The matching program reads its parameters from this file: without it, nothing runs.
      if (std::string reason; !WriteTMParameters(N, p, &reason)) {
        plat::AfxMessageBox("Save file failed!!\n" + plat::WriteFailureText(N, reason),
                            MB_OK | MB_ICONEXCLAMATION);
        break;
      }
      // The slices cover the last AE number too.
      char text[1200];
      for (int i = p.m_nFirstAE; i <= p.m_nLastAE; i += n) {
        std::snprintf(text, sizeof text, "%s;%05d;%05d;", N.c_str(), i, i + n - 1);
        if (!StartMatchingProgram(text)) break;
        (m_pfnWait ? m_pfnWait : KZ_WaitMs)(kStartPause);
      }
      break;
    }
    case 5:
      if (StartMatchingProgram(""))
        plat::Ui().SetPaneText(0, "Matching program started: " + MatchingProgram(), true);
      break;
    default:
      break;
  }
  return 1;
}

namespace {

// What reading the detections back changes, asked once before anything is written: the
// records it rewrites and the locked ones it leaves.
std::string DetectionsQuestion(const CAEHypo& h, const std::vector<int>& records,
                               const std::vector<int>& locked) {
  const bool many = records.size() > 1;
  std::string text = plat::Format(
      "Write the detection%s of %d event file%s into record%s %s of the catalogue %s (arrivals, "
      "location, origin time, correlation and the detected flag, as the matching run's notes "
      "give them)?",
      many ? "s" : "", static_cast<int>(records.size()), many ? "s" : "", many ? "s" : "",
      RJ_Ranges(records).c_str(), h.CataloguePath().c_str());
  if (!locked.empty())
    text += plat::Format(" Locked record%s %s stay%s as %s.", locked.size() > 1 ? "s" : "",
                         RJ_Ranges(locked).c_str(), locked.size() > 1 ? "" : "s",
                         locked.size() > 1 ? "they are" : "it is");
  return text + " Each is rewritten in place; this is not undone by itself.";
}

}  // namespace

int CGridFun::Seg2ToAEF() {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return 1;
  CAEHypo& h = *doc->m_pHypo;
  CAEWave& w = *doc->m_pWave;
  const int s = w.m_nEvent;
  const int records = h.GetNumAE();
  // One run: every detection's file read and its record planned (the gate decides each as
  // a store would, asking a question once for the run), checked, asked about once, kept in
  // the run's journal beside the experiment's parameter file, and only then written; a run
  // cut short is finished or put back at the next opening.
  CEventFileRun run(*doc, "Reading the detections into the catalogue", "read",
                    EFR_CatalogueJournal(h.m_strParFile.empty() ? doc->m_strParFile
                                                                : h.m_strParFile));
  doc->BeginSaveBatch();
  const detections::Plan plan = detections::PlanRun(*doc, run, s, records);
  int count = 0;
  std::string refusal;
  if (!plan.records.empty()) {
    refusal = run.Check();
    if (refusal.empty() &&
        plat::AfxMessageBox(DetectionsQuestion(h, plan.records, plan.locked),
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      count = -1;
    else if (refusal.empty() && run.Apply(&refusal))
      count = static_cast<int>(plan.records.size());
    else
      count = -1;
  }
  // Records holding results stored by hand were kept as they are, unasked: said.
  const std::string hand = doc->BatchHandKept();
  doc->EndSaveBatch();
  if (!refusal.empty()) plat::AfxMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
  if (!hand.empty())
    plat::Ui().SetPaneText(0, "Reading the detections into the catalogue: " + hand.substr(2),
                           true);
  // Back to the event the walk started from, with the record of the event its file holds.
  if (w.OpenEvent(s))
    doc->ReadRecordOfEvent();
  else
    h.GetAEH(s);
  return count;
}

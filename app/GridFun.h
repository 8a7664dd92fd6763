// The working sheet: six tabs of analysis options and batch utilities, each a sheet of
// one grid with a builder that lays it out once and an executor that acts on its buttons
// and lists. Edited option cells are written into the catalogue engine's option block at
// once; every other value is read from the cells when a tab's button is pressed.
//
// Each tab lives in a source file of its own (GridFun_<tab>.cpp) holding its builder and
// its executor; this file's class and GridFun.cpp hold what the tabs share.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "aecore/templates/TMPars.h"
#include "app/KZ_GridFit.h"

class CMainFrame;
class CTremviaDoc;
struct AEHRecord;
class KZ_MultiVarObj;
namespace plat {
class CView;
}

namespace timeshift {
struct Plan;
}

class CGridFun : public KZ_GridFit {
 public:
  // Sheets (the tab ids equal them).
  enum Sheet { kDrawOpt = 0, kFile = 1, kVMReloc = 2, kMec = 3, kTM = 4, kTTF = 5, kSheets = 6 };

  CGridFun();
  ~CGridFun() override;

  void OnSetup() override;
  int OnCellTypeNotify(long typeIndex, int col, long row, long msg, long param) override;
  int OnEditFinish(int col, long row, CSGWnd* editor, const char* text, int cancelled) override;
  void OnPopupCommand(int col, long row, int section, UINT item) override;
  // Ctrl+C and Ctrl+V on the cells (no editor open): the popup's Copy and Paste on the
  // selection or the current cell; a cell the user cannot change takes no paste, and the
  // status bar says so.
  void OnGridKeyDown(UINT* vcKey, int processed) override;
  void OnValueChanged(int col, long row, const char* text) override;
  // Why `text`, typed or pasted into a cell of the current sheet, is not taken; empty when
  // it is, with `taken` (may be null) set to the text the cell is to show. A number cell
  // (an option the edit writes at once, or an editable cell that holds numbers) takes only
  // as many finite numbers as it held, '.' their decimal point, whole numbers within the
  // reader's range where it reads one; it shows them without the blanks around them.
  std::string WhyNotTaken(int col, long row, const std::string& text,
                          std::string* taken = nullptr);
  // The whole number a count's cell of the current sheet holds, read by CellWholeNumber
  // within the bounds its check applies (WholeBounds): false where the cell holds none.
  bool GetWhole(int col, long row, long long* v);
  // The most simulations of a failure-time prediction: each fills a column of the table.
  static constexpr long long kMostSimulations = 10000;
  void OnSheetTabClicked(long id) override;
  void OnGridFocusGained(int section) override;
  void ShowHelp(int col, long row) override;

  // Lays out the six tabs (once, when the working sheet is first shown).
  virtual void BuildAllSheets();
  // Non-zero when the cell's number is greater than 0 (a ticked check box holds "1").
  int IsCellSet(int col, long row);
  // Pixels across that show the widest tab's columns whole and every sheet tab.
  int NeededWidth();
  // Width of the sheet-tab strip: 280, or what the six tab labels need.
  int m_nTabsWidth = 280;

  // Builders and executors of the tabs (executors get the cell-type notification of a
  // cell of their sheet and return 1).
  void SetupDrawOptSheet();
  int DoDrawOpt(long typeIndex, int col, long row, long msg, long param);
  void SetupFileSheet();
  int DoFileUtility(long typeIndex, int col, long row, long msg, long param);
  void SetupVMSheet();
  int DoVMReloc(long typeIndex, int col, long row, long msg, long param);
  void SetupMecSheet();
  int DoMec(long typeIndex, int col, long row, long msg, long param);
  void SetupTMSheet();
  int DoTM(long typeIndex, int col, long row, long msg, long param);
  void SetupTTFSheet();
  int DoTTF(long typeIndex, int col, long row, long msg, long param);

  // "File" tab: its batch utilities; each returns how many files or records it wrote
  // (the two collections -1 when the user cancelled, the time shift -1 when it refused).
  int CollectSeg2Events();
  int CollectTemplates();
  // `locked`, when given, receives the locked records the reset left as they were.
  int ResetRecordFlags(std::vector<int>* locked = nullptr);
  // `asked`: the plan the user was asked about, applied as it was asked (planned now when
  // none was).
  int ShiftRecordTimes(double dt, const timeshift::Plan* asked = nullptr);
  // How the last time correction stopped short, for the status bar (empty: it went through).
  std::string m_strShiftStopped;
  int MarkSeg2Files(const std::string& folder);
  int RenumberSeg2Files(const std::string& firstFile);
  int ConvertEventFiles(const std::string& folder, bool aew);
  // The time-correction dialog; false when not confirmed.
  virtual bool AskTimeCorrection(double* dt);

  // "VM, reLoc" tab: the velocity and the shot-location tables, the source re-estimation.
  int VMDataSheet(KZ_MultiVarObj* table, int P, float T0, int append);
  int VMLocationSheet(KZ_MultiVarObj* table);
  void ReestimateSourceParameters();

  // "Mec" tab.
  int SolveMechanisms(int n);
  // The status line of one solved (or unsolved) record of the batch solution.
  static std::string MechanismStatus(int i, const AEHRecord& rec, int solved);
  int MeanStrainSheet(KZ_MultiVarObj* table);
  int CombinedDataSheet(KZ_MultiVarObj* table);
  // The tab's rows of the main and the additional series follow the document: laid out
  // when a series comes, emptied when it goes, their counts renewed when it changes;
  // with `options` (another experiment opened) the option rows show its option block.
  // While a cell is being edited this waits until the edit ends.
  void FollowSeries(bool options = false);

  // "T-M" tab.
  void ShowTMParameters(const TMPars& p);
  void GetTMParameters(TMPars& p);
  int Seg2ToAEF();
  TMPars m_TMPars{};
  // Gives the block the folders of the experiment open in `doc` (null: the main frame's
  // document) when another experiment was opened since they were derived, and the cells
  // too when the tab is in front and no cell is being edited.
  void FollowTMExperiment(CTremviaDoc* doc = nullptr);
  // After another experiment was opened: the "Draw Opt." and "File" tabs are laid out
  // again from it and the "T-M" scan range starts at its event; while a cell is being
  // edited this waits until the edit ends (the tab's click or the sheet's focus).
  void FollowExperiment();
  // The wait after each start of a matching slice, in units of 1/1024 s.
  void (*m_pfnWait)(int) = nullptr;

  // "AE DP" tab.
  void FitTTFData(KZ_MultiVarObj* table);
  void PredictTTF(KZ_MultiVarObj* table, int uc);

  // The catalogue window [t0, t1] on the catalogue clock (seconds after its reference).
  static void CatalogueWindow(const CTremviaDoc& doc, double* t0, double* t1);

  // The address the last "?" help button formed ("page/word.htm#part_row").
  std::string m_strHelpAddress;

 protected:
  // The main frame and its document, reached through the application's main window.
  static CMainFrame* Frame();
  static CTremviaDoc* Doc();
  // The common start of every builder: the sheet made current and laid out with the
  // defaults, columns 0-3 `width` pixels wide (0 leaves them), `rows` rows, `lockCols`
  // leading columns and `lockRows` top rows locked (0 leaves the layout's one row).
  void BeginSheet(int sheet, int width, int rows, int lockCols, int lockRows);

 private:
  void ShowTMFolders();
  // The tabs that show the experiment's values, laid out again from the open one.
  void RebuildExperimentSheets();
  bool m_bSheetsStale = false;  // another experiment was opened during an edit
  // Hears every update of the document, so that the "T-M" tab follows an experiment
  // opened from the main window at once (a hidden view of the document, never shown).
  void WatchExperiment();
  std::unique_ptr<plat::CView> m_pExperimentWatch;
  std::string m_strTMBase;       // the base folder the "T-M" folders were derived from
  bool m_bTMCellsStale = false;  // the block's folders are newer than the cells
  // "Mec": the rows of the series that the document holds, and their counts.
  void SetupSeriesRows();
  void ShowSeriesCounts();
  void ShowMecOptions();
  void WatchSeries();
  std::unique_ptr<plat::CView> m_pSeriesWatch;
  bool m_bMainSeriesRows = false;  // rows 11-16 laid out
  bool m_bAddSeriesRows = false;   // rows 21-26 laid out
  bool m_bSeriesRowsStale = false;  // a series came or went during an edit
  bool m_bMecOptionsStale = false;  // the option block is newer than the cells
  // The status bar says why a text was not taken, until a later one is.
  bool m_bRefusalShown = false;
  // Whether each editable cell (by sheet, column, row) holds a number, as the sheet laid it
  // out: decided once, from the text it held before its first edit, so that a folder or
  // file cell an edit filled with digits does not turn into a number cell.
  struct NumberShape {
    int count = 0;     // how many numbers it held (0: no number cell)
    std::string unit;  // the unit after them (empty: none)
    std::vector<std::string> names;  // a list cell's names ("x,y,z=": x, y, z)
    bool step = false;  // its numbers end in a step ("t=0.001,1,*=1.02")
  };
  std::map<std::tuple<int, int, long>, NumberShape> m_numberCells;
  // Whether the cell of the current sheet holds a whole number (a count, an integer option),
  // and the values its reader can hold. Decided from the sheet's layout (its item), never
  // from the text the cell happens to show.
  bool WholeBounds(int col, long row, long long* low, long long* high);
  int m_nTTFItem = -1;  // the "AE DP" item whose rows 2-4 the tab shows
  // A paste checked whole before any cell changes: only editable cells, each taking its text.
  void PasteChecked();
  // The idle text in the status bar, in place of a refusal or an earlier note.
  void ShowIdle();
  // Shows the block's band-pass corners and notes them as the band proposed.
  void ShowTMBand();
  float m_fTMBandProposed[2] = {-1.0f, -1.0f};  // the band last proposed, as the cells read
};

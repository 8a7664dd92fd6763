#include "app/GridFun.h"

#include <QImage>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "app/GridFunNumbers.h"
#include "app/MainFrm.h"
#include "base/types/KZ_TextParse.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/Resources.h"
#include "platform/qt/View.h"
#include "platform/qt/WinApp.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGGrid.h"

namespace {

// An option cell whose edited value goes straight into the option block: an integer
// field (kept within [low, high], the values its readers can hold) or a float field.
struct WriteBack {
  int sheet;
  long row;
  int col;
  int CAEHypo::*intField;
  float CAEHypo::*floatField;
  int low;
  int high;
};

// The longest picking window the onset picker takes, in samples.
constexpr int kMaxPickLength = 16396;

const WriteBack kWriteBacks[] = {
    {CGridFun::kDrawOpt, 1, 1, &CAEHypo::m_nClassMask, nullptr, 0, INT_MAX},
    {CGridFun::kDrawOpt, 1, 2, &CAEHypo::m_nMinArrivals, nullptr, 0, INT_MAX},
    {CGridFun::kDrawOpt, 1, 3, nullptr, &CAEHypo::m_fMinCC, 0, 0},
    {CGridFun::kDrawOpt, 2, 1, nullptr, &CAEHypo::m_fAirMargin, 0, 0},
    {CGridFun::kDrawOpt, 5, 1, nullptr, &CAEHypo::m_fSampleScale, 0, 0},
    {CGridFun::kDrawOpt, 5, 2, nullptr, &CAEHypo::m_fHypoScale, 0, 0},
    {CGridFun::kVMReloc, 11, 1, nullptr, &CAEHypo::m_fFixX, 0, 0},
    {CGridFun::kVMReloc, 12, 1, nullptr, &CAEHypo::m_fFixY, 0, 0},
    {CGridFun::kVMReloc, 13, 1, nullptr, &CAEHypo::m_fFixZ, 0, 0},
    {CGridFun::kVMReloc, 14, 1, nullptr, &CAEHypo::m_fMinSN, 0, 0},
    {CGridFun::kVMReloc, 14, 2, nullptr, &CAEHypo::m_fMaxRes, 0, 0},
    {CGridFun::kVMReloc, 15, 1, &CAEHypo::m_nPickStart, nullptr, 0, INT_MAX},
    {CGridFun::kVMReloc, 15, 2, &CAEHypo::m_nPickLength, nullptr, 0, kMaxPickLength},
    {CGridFun::kVMReloc, 17, 1, nullptr, &CAEHypo::m_fMwFcWindow, 0, 0},
    {CGridFun::kMec, 1, 1, &CAEHypo::m_nMecMinFM, nullptr, 0, INT_MAX},
    {CGridFun::kMec, 1, 2, nullptr, &CAEHypo::m_fMecAcri, 0, 0},
    {CGridFun::kMec, 2, 1, &CAEHypo::m_nMecMinUp, nullptr, 0, INT_MAX},
    {CGridFun::kMec, 2, 2, &CAEHypo::m_nMecMinDown, nullptr, 0, INT_MAX},
};

void NoteOutOfRange(const char* text, double stored) {
  char note[160];
  std::snprintf(note, sizeof note, "\"%.60s\" is out of range: %g stored", text, stored);
  plat::Ui().SetPaneText(0, note, true);
}

// The largest whole number that every cell reader (they read through a float) holds
// exactly.
constexpr long long kExactInFloat = 1LL << 24;

// Cells that the tabs read as whole numbers (counts, event and channel numbers, sizes in
// samples), besides the integer options above, with the values their readers can hold; a
// cell of the "AE DP" tab that holds other values under other items names the items (bit n
// for item n) whose rows lay it out as a count. The label a cell shows does not decide it:
// typed as a bare "7", the count of simulations lost its label "nMC=" and then took 2.5, -3
// and 1e10.
struct IntegerCell {
  int sheet;
  long row;
  int col;
  long long low;
  long long high;
  unsigned items = 0;  // 0: under every item
};

const IntegerCell kIntegerCells[] = {
    {CGridFun::kVMReloc, 3, 1, 0, kExactInFloat},    // shot index
    {CGridFun::kVMReloc, 11, 3, 0, kExactInFloat},   // group of the up/down ratios
    {CGridFun::kMec, 12, 1, 0, kExactInFloat},       // smoothing half width
    {CGridFun::kMec, 22, 1, 0, kExactInFloat},
    {CGridFun::kMec, 13, 1, 0, kExactInFloat},       // thinning step
    {CGridFun::kMec, 23, 1, 0, kExactInFloat},
    {CGridFun::kMec, 13, 2, -32768, 32767},          // thinning threshold, 16 bits
    {CGridFun::kMec, 23, 2, -32768, 32767},
    {CGridFun::kTM, 6, 1, 0, kExactInFloat},         // grid nodes
    {CGridFun::kTM, 6, 2, 0, kExactInFloat},
    {CGridFun::kTM, 6, 3, 0, kExactInFloat},
    {CGridFun::kTM, 7, 1, 0, kExactInFloat},         // templates, output flag, maxima
    {CGridFun::kTM, 7, 2, 0, kExactInFloat},
    {CGridFun::kTM, 7, 3, 0, kExactInFloat},
    {CGridFun::kTM, 11, 1, 0, kExactInFloat},        // first and last event, instances
    {CGridFun::kTM, 11, 2, 0, kExactInFloat},
    {CGridFun::kTM, 11, 3, 0, kExactInFloat},
    // Simulations of a prediction, under "6: Prediction" and "7: Prediction_UC".
    {CGridFun::kTTF, 4, 1, 0, CGridFun::kMostSimulations, 1u << 6 | 1u << 7},
};

}  // namespace

CGridFun::CGridFun() = default;
CGridFun::~CGridFun() = default;

CMainFrame* CGridFun::Frame() { return dynamic_cast<CMainFrame*>(plat::AfxGetMainWnd()); }

CTremviaDoc* CGridFun::Doc() {
  CMainFrame* frame = Frame();
  return frame ? frame->GetDoc() : nullptr;
}

void CGridFun::OnSetup() {
  KZ_GridFit::OnSetup();
  static const char* const labels[kSheets] = {"Draw Opt.", "File", "VM, reLoc",
                                              "Mec",       "T-M",  "AE DP"};
  // The tab strip is 280 pixels wide unless its six tabs, measured in the strip's own
  // font, need more: every tab is to be seen without scrolling the strip.
  QImage probe(1, 1, QImage::Format_RGB32);
  plat::CImageDC dc(&probe);
  plat::CFont font;
  font.CreateFont(14, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  const plat::CFont old = dc.SelectObject(font);
  // Beside the labels: the strip's two scroll arrows, the last tab's slanted edge (9
  // pixels past its width) and the grip at the strip's right end (6 pixels).
  int need = 2 * sgw::SM_CXHSCROLL + 9 + 6 + 4;
  for (const char* label : labels) need += dc.GetTextExtent(label).cx + 10;
  dc.SelectObject(old);
  m_nTabsWidth = std::max(280, need);
  SetTabWidth(m_nTabsWidth);
  for (int s = 0; s < kSheets; ++s) AddTab(labels[s], s);
  SetSheetCount(kSheets);
}

int CGridFun::NeededWidth() {
  const int current = GetCurrentSheet();
  int widest = 0;
  for (int s = 0; s < GetSheetCount(); ++s) {
    SetCurrentSheet(s, 0);
    int w = GetSideHeadingWidth();
    for (int c = 0; c < GetColumnCount(); ++c) w += GetColumnWidth(c);
    widest = std::max(widest, w);
  }
  SetCurrentSheet(current, 1);
  // The vertical scroll bar and the window's border beside the columns; the tab strip
  // and a little of the horizontal scroll bar below them.
  return std::max(widest + sgw::SM_CXHSCROLL + 4, m_nTabsWidth + 40);
}

void CGridFun::BuildAllSheets() {
  SetCurrentSheet(kDrawOpt, 1);
  SetupDrawOptSheet();
  SetCurrentSheet(kFile, 1);
  SetupFileSheet();
  SetCurrentSheet(kVMReloc, 1);
  SetupVMSheet();
  SetCurrentSheet(kMec, 1);
  SetupMecSheet();
  SetCurrentSheet(kTM, 1);
  SetupTMSheet();
  SetCurrentSheet(kTTF, 1);
  SetupTTFSheet();
  SetCurrentSheet(kDrawOpt, 1);
}

void CGridFun::BeginSheet(int sheet, int width, int rows, int lockCols, int lockRows) {
  SetCurrentSheet(sheet, 1);
  InitSheet(20, 5);
  if (width > 0)
    for (int c = 0; c < 4; ++c) SetColumnWidth(c, width);
  SetRowCount(rows, 0);
  SetLockedColumns(lockCols);
  if (lockRows > 0) SetLockedRows(lockRows);
}

void CGridFun::OnSheetTabClicked(long id) {
  KZ_GridFit::OnSheetTabClicked(id);
  if (m_bSheetsStale && !m_editInProgress) RebuildExperimentSheets();
  if (m_bSeriesRowsStale && !m_editInProgress) FollowSeries();
  if (id == kTM) FollowTMExperiment();
}

// Coming back to the sheet after opening another experiment in the main window: the "T-M"
// tab in front shows that experiment's folders.
void CGridFun::OnGridFocusGained(int section) {
  KZ_GridFit::OnGridFocusGained(section);
  if (m_bSheetsStale && !m_editInProgress) RebuildExperimentSheets();
  if (m_bSeriesRowsStale && !m_editInProgress) FollowSeries();
  if (GetCurrentSheet() == kTM && !m_editInProgress) FollowTMExperiment();
}

int CGridFun::OnCellTypeNotify(long typeIndex, int col, long row, long msg, long param) {
  KZ_GridFit::OnCellTypeNotify(typeIndex, col, row, msg, param);
  if (col < 0) return 0;
  if (msg == SGN_BUTTON_CLICK) CMainFrame::BeginCommand();
  switch (GetCurrentSheet()) {
    case kDrawOpt:
      return DoDrawOpt(typeIndex, col, row, msg, param);
    case kFile:
      return DoFileUtility(typeIndex, col, row, msg, param);
    case kVMReloc:
      return DoVMReloc(typeIndex, col, row, msg, param);
    case kMec:
      return DoMec(typeIndex, col, row, msg, param);
    case kTM:
      return DoTM(typeIndex, col, row, msg, param);
    case kTTF:
      return DoTTF(typeIndex, col, row, msg, param);
    default:
      return 1;
  }
}

// Every edit of every tab comes through here (and every paste through OnPopupCommand), so
// that a number cell refuses a text alike on all of them: the editor stays open on the cell
// with the refused text (to be mended, or left with Escape), the cell and the option keep
// their value, and the status bar says why.
int CGridFun::OnEditFinish(int col, long row, CSGWnd*, const char* text, int cancelled) {
  if (cancelled) {
    // An editor closed on the text the cell holds (the old value typed again, or left
    // untouched) ends the matter a refusal spoke of.
    const char* now = GetCellText(col, row);
    if (m_bRefusalShown && std::string(text ? text : "") == (now ? now : "")) ShowIdle();
    return 1;
  }
  const std::string typed = text ? text : "";
  std::string taken;
  if (const std::string why = WhyNotTaken(col, row, typed, &taken); !why.empty()) {
    const char* now = GetCellText(col, row);
    plat::MessageBeep(MB_ICONEXCLAMATION);
    plat::Ui().SetPaneText(
        0, "Not taken: " + why + "; the cell keeps \"" + (now ? now : "") + "\".", true);
    m_bRefusalShown = true;
    return 0;
  }
  // Left standing, a refusal would speak of the value the cell now shows.
  if (m_bRefusalShown) ShowIdle();
  // The cell shows what the option takes.
  if (taken != typed) m_editTaken = taken;
  OnValueChanged(col, row, taken.c_str());
  return 1;
}

void CGridFun::OnPopupCommand(int col, long row, int section, UINT item) {
  if (item == kMenuPaste) {
    PasteChecked();
    return;
  }
  KZ_GridFit::OnPopupCommand(col, row, section, item);
}

void CGridFun::OnGridKeyDown(UINT* vcKey, int processed) {
  KZ_GridFit::OnGridKeyDown(vcKey, processed);
  if (processed || !vcKey || !m_CUGGrid || !m_CUGGrid->IsKeyDown(sgw::VK_CONTROL) ||
      m_CUGGrid->IsKeyDown(sgw::VK_SHIFT))
    return;
  const int col = GetCurrentColumn();
  const long row = GetCurrentRow();
  if (*vcKey == 'C') {
    CMainFrame::BeginCommand();
    OnPopupCommand(col, row, 1, kMenuCopy);
  } else if (*vcKey == 'V') {
    CMainFrame::BeginCommand();
    if (!IsCellEditable(col, row)) {
      // The popup offers no Paste on such a cell; the key says why nothing happened.
      const char* now = GetCellText(col, row);
      plat::MessageBeep(MB_ICONEXCLAMATION);
      plat::Ui().SetPaneText(0,
                             plat::Format("Paste: row %ld, column %d", row, col) + " (\"" +
                                 (now ? now : "") + "\") cannot be changed: nothing was pasted.",
                             true);
      return;
    }
    OnPopupCommand(col, row, 1, kMenuPaste);
  }
}

void CGridFun::ShowIdle() {
  plat::Ui().SetPaneText(0, CMainFrame::IdleMessage(), true);
  m_bRefusalShown = false;
}

void CGridFun::PasteChecked() {
  // A refused paste's box is the last word: no earlier note stays under it.
  ShowIdle();
  std::string text;
  if (GetClipboardText(&text) != 0 || text.empty()) {
    plat::AfxMessageBox("Paste: the clipboard holds no text: nothing was pasted.",
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The fields land as the grid lays out a pasted text: tabs step to the next column, line
  // ends to the next row from the first column. A field that would land on a cell the user
  // cannot edit (a label, a note, a greyed value, past the sheet's end) or that its cell
  // refuses stops the whole paste before any cell changes.
  struct Field {
    int col;
    long row;
    std::string text;
  };
  std::vector<Field> fields;
  const int c0 = GetCurrentColumn();
  int c = c0;
  long r = GetCurrentRow();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\t\r\n", at), text.size());
    fields.push_back(Field{c, r, text.substr(at, end - at)});
    if (end >= text.size()) break;
    if (text[end] == '\t') {
      ++c;
    } else {
      c = c0;
      ++r;
    }
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  for (Field& f : fields) {
    std::string why;
    if (f.col < 0 || f.row < 0 || f.col >= GetColumnCount() || f.row >= GetRowCount()) {
      why = plat::Format("the %zu fields reach past the sheet's last %s", fields.size(),
                         f.col >= GetColumnCount() ? "column" : "row");
    } else if (!IsCellEditable(f.col, f.row)) {
      const char* now = GetCellText(f.col, f.row);
      why = plat::Format("row %ld, column %d", f.row, f.col) + " (\"" + (now ? now : "") +
            "\") cannot be changed";
    } else {
      why = WhyNotTaken(f.col, f.row, f.text, &f.text);
    }
    if (!why.empty()) {
      plat::AfxMessageBox("Paste: " + why + ": nothing was pasted.", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  std::string taken;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) taken += fields[i].row == fields[i - 1].row ? '\t' : '\n';
    taken += fields[i].text;
  }
  PasteText(taken.c_str());
  for (const Field& f : fields) OnValueChanged(f.col, f.row, f.text.c_str());
  m_bRefusalShown = false;  // the paste's own note replaces a refusal
  const char* now = GetCellText(GetCurrentColumn(), GetCurrentRow());
  plat::Ui().SetPaneText(
      0,
      fields.size() == 1
          ? plat::Format("Pasted into row %ld: the cell now reads \"%s\"", GetCurrentRow(),
                         now ? now : "")
          : plat::Format("Pasted %zu cells from row %ld, column %d", fields.size(),
                         GetCurrentRow(), GetCurrentColumn()),
      true);
}

std::string CGridFun::WhyNotTaken(int col, long row, const std::string& text,
                                  std::string* taken) {
  if (taken) *taken = text;
  if (col < 0 || row < 0 || col >= GetColumnCount() || row >= GetRowCount()) return {};
  const int sheet = GetCurrentSheet();
  const WriteBack* option = nullptr;
  for (const WriteBack& w : kWriteBacks)
    if (w.sheet == sheet && w.row == row && w.col == col) option = &w;
  if (!option && !IsCellEditable(col, row)) return {};
  const auto key = std::make_tuple(sheet, col, row);
  auto it = m_numberCells.find(key);
  if (it == m_numberCells.end()) {
    const char* now = GetCellText(col, row);
    const CellNumbers shown = ReadCellNumbers(now ? now : "");
    NumberShape shape;
    shape.count = static_cast<int>(shown.values.size());
    shape.names = ListNames(now ? now : "");
    const std::string tail = Trimmed(shown.tail);
    shape.step = tail.size() > 1 && (tail[0] == '*' || tail[0] == '+') && tail[1] == '=';
    if (!shape.step) shape.unit = tail;
    // Several numbers under a one-name label ("t=a,b,*=s") are a list all the same: its
    // reader takes them comma-separated, as many as the cell held.
    if (shape.names.empty() && shape.count > 1)
      for (int k = 1; k <= shape.count; ++k) shape.names.push_back(plat::Format("#%d", k));
    it = m_numberCells.emplace(key, shape).first;
  }
  NumberShape shape = it->second;
  if (option && shape.count == 0) {
    shape = NumberShape{};
    shape.count = 1;
  }
  if (shape.count == 0) return {};

  // A number cell: it shows what it took, without the blanks typed around it.
  const std::string t = Trimmed(text);
  if (taken) *taken = t;
  std::string name = plat::Format("row %ld, column %d", row, col);
  const char* title = GetCellText(0, row);
  if (col != 0 && title && std::string(title).find_first_not_of(' ') != std::string::npos)
    name += std::string(" (") + title + ")";
  if (t.empty()) return name + " holds a number and cannot be left empty";
  if (!shape.names.empty()) {
    const std::string why = WhyListNotTaken(t, shape.names, shape.unit, taken, shape.step);
    if (!why.empty() || !shape.step || shape.names.size() != 2) return why.empty() ? why : name + why;
    // A range "from,to,*=k" or "from,to,+=d" is walked from the first number up to the
    // second: a step that cannot get there gave one row without a word.
    const CellNumbers read = ReadCellNumbers(t);
    const std::string stepText = Trimmed(read.tail);
    const double from = read.values[0], to = read.values[1];
    double step = 0.0;
    NumberAt(stepText.c_str() + 2, stepText.c_str() + stepText.size(), &step);
    const bool times = stepText[0] == '*';
    if (!(from < to))
      return name + " takes a range from a smaller number to a larger one, and " + Quoted(t) +
             " is not one";
    if (times ? !(step > 1.0 && from > 0.0) : !(step > 0.0))
      return name + " takes a step that walks from the first number to the second (" +
             (times ? std::string("\"*=\" above 1 from a first number above 0")
                    : std::string("\"+=\" above 0")) +
             "), and " + Quoted(t) + " has none";
    return why;
  }
  if (const std::string why = WhyNumbersNotTaken(t, shape.count, shape.unit, FLT_MAX);
      !why.empty())
    return name + why;
  // A whole-number cell takes only what its reader reads whole.
  long long low = 0, high = 0, v = 0;
  if (WholeBounds(col, row, &low, &high) && !CellWholeNumber(t, low, high, &v))
    return name + plat::Format(" takes a whole number from %lld to %lld", low, high) + ", and " +
           Quoted(t) + " is not one";
  return {};
}

bool CGridFun::WholeBounds(int col, long row, long long* low, long long* high) {
  const int sheet = GetCurrentSheet();
  bool whole = false;
  for (const WriteBack& w : kWriteBacks)
    if (w.sheet == sheet && w.row == row && w.col == col && w.intField) {
      whole = true;
      *low = w.low;
      *high = std::min<long long>(w.high, kExactInFloat);
    }
  for (const IntegerCell& c : kIntegerCells) {
    if (c.sheet != sheet || c.row != row || c.col != col) continue;
    const int item = m_nTTFItem;
    if (c.items != 0 && !(item >= 0 && item < 32 && (c.items >> item & 1u))) continue;
    whole = true;
    *low = c.low;
    *high = c.high;
  }
  return whole;
}

bool CGridFun::GetWhole(int col, long row, long long* v) {
  long long low = 0, high = 0;
  const char* text = GetCellText(col, row);
  return WholeBounds(col, row, &low, &high) && CellWholeNumber(text ? text : "", low, high, v);
}

void CGridFun::OnValueChanged(int col, long row, const char* text) {
  CTremviaDoc* doc = Doc();
  if (!doc || !doc->m_pHypo) return;
  CAEHypo& hypo = *doc->m_pHypo;
  if (!text) text = GetCellText(col, row);
  if (!text) text = "";
  const int sheet = GetCurrentSheet();
  for (const WriteBack& w : kWriteBacks) {
    if (w.sheet != sheet || w.row != row || w.col != col) continue;
    // Read as the edit's check read it.
    float v = static_cast<float>(CellValue(text, false));
    bool clamped = false;
    if (!std::isfinite(v)) {
      v = 0.0f;
      clamped = true;
    }
    if (w.intField) {
      double n = std::trunc(static_cast<double>(v));
      if (n < w.low || n > w.high) {
        n = n < w.low ? w.low : w.high;
        clamped = true;
      }
      hypo.*w.intField = static_cast<int>(n);
      if (clamped) NoteOutOfRange(text, n);
    } else {
      hypo.*w.floatField = v;
      if (clamped) NoteOutOfRange(text, v);
    }
    return;
  }
}

void CGridFun::ShowHelp(int col, long row) {
  const int sheet = GetCurrentSheet();
  const char* page = sheet <= kFile ? "Tremvia_Opt" : "Tremvia_Utl";
  const char* part = sheet == kDrawOpt ? "Opt" : "Utl";
  const std::string word = KZ_GetKeyString(GetCellText(col, row), "=", part);
  char address[512];
  std::snprintf(address, sizeof address, "%s/%.200s.htm#%s_%03d", page, word.c_str(), part,
                static_cast<int>(row));
  m_strHelpAddress = address;
}

int CGridFun::IsCellSet(int col, long row) { return GetCellNumber(col, row) > 0 ? 1 : 0; }

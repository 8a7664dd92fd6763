#include "app/GridFun.h"

#include <QImage>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "aecore/document/TremviaDoc.h"
#include "app/MainFrm.h"
#include "base/types/KZ_Range.h"
#include "base/types/KZ_TextParse.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/Resources.h"
#include "platform/qt/View.h"
#include "platform/qt/WinApp.h"
#include "wincomp/grid/SGDefs.h"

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
  if (cancelled) return 1;
  const std::string typed = text ? text : "";
  if (const std::string why = WhyNotTaken(col, row, typed); !why.empty()) {
    const char* now = GetCellText(col, row);
    plat::MessageBeep(MB_ICONEXCLAMATION);
    plat::Ui().SetPaneText(
        0, "Not taken: " + why + "; the cell keeps \"" + (now ? now : "") + "\".", true);
    m_bRefusalShown = true;
    return 0;
  }
  if (m_bRefusalShown) {
    // Left standing, the refusal would speak of the value the cell now shows.
    const std::string idle = plat::LoadResourceString(AFX_IDS_IDLEMESSAGE);
    plat::Ui().SetPaneText(0, idle.empty() ? std::string("Ready") : idle, true);
    m_bRefusalShown = false;
  }
  OnValueChanged(col, row, text);
  return 1;
}

void CGridFun::OnPopupCommand(int col, long row, int section, UINT item) {
  if (item == kMenuPaste) {
    // The fields land as the grid pastes them: tabs step to the next column, line ends to
    // the next row from the first column. One that a number cell refuses stops the whole
    // paste before any cell changes.
    std::string text;
    if (GetClipboardText(&text) == 0) {
      const int c0 = GetCurrentColumn();
      int c = c0;
      long r = GetCurrentRow();
      std::size_t at = 0;
      while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\t\r\n", at), text.size());
        if (const std::string why = WhyNotTaken(c, r, text.substr(at, end - at)); !why.empty()) {
          plat::AfxMessageBox("Paste: " + why + ": nothing was pasted.",
                              MB_OK | MB_ICONEXCLAMATION);
          return;
        }
        if (end >= text.size()) break;
        if (text[end] == '\t') {
          ++c;
        } else {
          c = c0;
          ++r;
        }
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
      }
    }
    m_bRefusalShown = false;  // the paste's own note replaces a refusal
  }
  KZ_GridFit::OnPopupCommand(col, row, section, item);
}

std::string CGridFun::WhyNotTaken(int col, long row, const std::string& text) {
  if (col < 0 || row < 0 || col >= GetColumnCount() || row >= GetRowCount()) return {};
  const int sheet = GetCurrentSheet();
  bool number = false;
  for (const WriteBack& w : kWriteBacks)
    number = number || (w.sheet == sheet && w.row == row && w.col == col);
  float v = 0.0f;
  if (!number && IsCellEditable(col, row)) {
    const auto key = std::make_tuple(sheet, col, row);
    auto it = m_numberCells.find(key);
    if (it == m_numberCells.end()) {
      const char* now = GetCellText(col, row);
      it = m_numberCells
               .emplace(key, KZ_ParseRangeF(now ? now : "", &v, nullptr, nullptr, nullptr,
                                            nullptr, nullptr) > 0)
               .first;
    }
    number = it->second;
  }
  if (!number) return {};
  const int read = KZ_ParseRangeF(text.c_str(), &v, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (read > 0 && std::isfinite(v)) return {};
  std::string name = plat::Format("row %ld, column %d", row, col);
  const char* title = GetCellText(0, row);
  if (col != 0 && title && std::string(title).find_first_not_of(' ') != std::string::npos)
    name += std::string(" (") + title + ")";
  if (text.empty()) return name + " holds a number and cannot be left empty";
  const std::string quoted = text.size() > 60 ? text.substr(0, 60) + "..." : text;
  return name + (read > 0 ? " takes a finite number, and \"" : " takes a number, and \"") +
         quoted + "\" is not one";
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
    float v = 0.0f;
    KZ_ParseRangeF(text, &v, nullptr, nullptr, nullptr, nullptr, nullptr);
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

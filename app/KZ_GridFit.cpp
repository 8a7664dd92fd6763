/*
 * Lays out and reads back parameter sheets on a grid control: rows of a title, values, drop-down
 * option lists, buttons and a notes cell joined out to the last column. A per-sheet FlagTable
 * holds one edit flag per cell and one enable flag per row, and OnEditStart lets an edit begin
 * only when both are 1. The row builders set these flags through SetCheck and SetEditFlag. OnSetup
 * must run before any builder, because it registers the cell types whose indices SetButtonCell and
 * SetHelpButton use. InitSheet sets m_nLastCol, which every join to the last column reads, and
 * each SetRowCount rebuilds the current sheet's flags from the grid's new size.
 */
#include "app/KZ_GridFit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/GridFunNumbers.h"
#include "base/types/KZ_Range.h"
#include "base/types/KZ_Var1D.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "wincomp/grid/SGGridInfo.h"
#include "wincomp/grid/SGSelectList.h"

namespace {

constexpr long kButtonStyle = 16;
constexpr long kHeadingStyle = 2;
constexpr long kCheckStyle = 0x1100;
constexpr int kDropListType = 1;
constexpr int kCheckBoxType = 2;

// False for a null text; part itself must not be null.
bool Has(const char* text, const char* part) { return text && std::strstr(text, part); }

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// Reads at most three leading digits, so "1234" gives 123 and "42 mm" gives 42.
int KZ_ParseLeadingInt(const char* text) {
  const char* t = OrEmpty(text);
  if (t[0] == '-') return -(t[1] - '0');
  if (!std::isdigit(static_cast<unsigned char>(t[0]))) return t[0] - '0';
  int v = 0;
  for (int i = 0; i < 3 && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
    v = v * 10 + (t[i] - '0');
  return v;
}

KZ_GridFit::KZ_GridFit() = default;
KZ_GridFit::~KZ_GridFit() = default;

// A text holding "..", "=." or ".=" is shown as a button; a null text never is.
bool KZ_GridFit::IsButtonText(const char* text) {
  return Has(text, "..") || Has(text, "=.") || Has(text, ".=");
}

// The leading number of the list is the number of its first line. For example, with the list "1
// low\n2 mid\n3 high", number 3 gives position 2, skips two newlines and returns "3 high". A
// number below the first one, or past the last line, gives an empty string.
std::string KZ_GridFit::OptionLine(const char* list, int number) {
  const std::string all = OrEmpty(list);
  int position = number - KZ_ParseLeadingInt(all.c_str());
  if (position < 0) return std::string();
  std::size_t start = 0;
  while (position > 0) {
    const std::size_t nl = all.find('\n', start);
    if (nl == std::string::npos) return std::string();
    start = nl + 1;
    --position;
  }
  if (start >= all.size()) return std::string();
  // On the last line find returns npos, and substr then clamps the length to the end of the text.
  return all.substr(start, all.find('\n', start) - start);
}

// ------------------------------------------------------------------ notifications

void KZ_GridFit::OnSetup() {
  m_fontNormal.CreateFont(14, 0, 0, 0, 400, 0, 0, 0, 128, 0, 0, 0, 0, "times");
  m_fontBold.CreateFont(14, 0, 0, 0, 600, 0, 0, 0, 128, 0, 0, 0, 0, "times");
  m_fontSmall.CreateFont(12, 0, 0, 0, 400, 0, 0, 0, 128, 0, 0, 0, 0, "Times");
  // The returned indices are kept for SetCellType calls made later by the row and cell builders.
  m_nButtonIndex = AddCellType(&m_buttonType);
  m_nEllipsisIndex = AddCellType(&m_ellipsisType);
  m_nRadioIndex = AddCellType(&m_radioType);
  m_nSpinIndex = AddCellType(&m_spinType);
  m_nSliderIndex = AddCellType(&m_sliderType);
  EnableMenu(1);
  SetMultiSelectMode(1);
}

// Only starts an edit; OnEditStart still decides from the flags whether it may go ahead.
void KZ_GridFit::OnCellDoubleClick(int, long, RECT*, POINT*, int) { EditCurrentCell(); }

// A key the grid already handled starts no edit.
void KZ_GridFit::OnGridChar(UINT* vcKey, int processed) {
  if (!processed && vcKey) EditCurrentCellWithKey(*vcKey);
}

bool KZ_GridFit::IsCellEditable(int col, long row) {
  FlagTable* t = CurrentFlags();
  if (!t || col < 0 || row < 0 || col >= GetColumnCount() || row >= GetRowCount()) return false;
  // The table may lag behind a column count changed without re-laying out the sheet.
  if (col >= t->columns || row >= t->rows) return false;
  // A cell is editable only when its row is enabled and its own flag is 1, so clearing either one
  // locks it.
  return t->RowEnable(static_cast<int>(row)) == 1 && t->At(col, static_cast<int>(row)) == 1;
}

int KZ_GridFit::OnEditStart(int col, long row, CSGWnd**) {
  return IsCellEditable(col, row) ? 1 : 0;
}

// Every finished edit is accepted as typed.
int KZ_GridFit::OnEditFinish(int, long, CSGWnd*, const char*, int) { return 1; }

// Only acts when updn is nonzero, on a data row whose clicked heading holds "?" (put there by
// SetHelpButton). ShowHelp gets 0 when column 0 of the row holds "?=", and -1 otherwise.
void KZ_GridFit::OnSideHeadingLeftClick(int col, long row, int updn, RECT*, POINT*, int) {
  if (!updn || row < 0) return;
  if (!Has(GetCellText(col, row), "?")) return;
  ShowHelp(Has(GetCellText(0, row), "?=") ? 0 : -1, row);
}

// Presses paint the button's cell and releases restore it; every other message is ignored. The
// return value is always 1.
int KZ_GridFit::OnCellTypeNotify(long, int col, long row, long msg, long) {
  if (msg == SGN_BUTTON_DOWN) {
    SetCellBackColor(col, row, kButtonPressed);
    RedrawCell(col, row);
  } else if (msg == SGN_BUTTON_UP || msg == SGN_BUTTON_CLICK) {
    // Back to its colour also when the press was taken off the button and let go elsewhere.
    SetCellBackColor(col, row, kButtonBack);
    RedrawCell(col, row);
  }
  return 1;
}

// The menu is rebuilt on each open, and a click outside the cells opens none. Paste is offered
// only on a cell whose edit flag is 1.
int KZ_GridFit::OnPopupOpen(int col, long row, int) {
  EmptyMenu();
  if (col < 0 || row < 0) return 0;
  AddMenuItem(kMenuCopy, "Copy");
  FlagTable* t = CurrentFlags();
  if (t && col < t->columns && row < t->rows && t->At(col, static_cast<int>(row)) == 1)
    AddMenuItem(kMenuPaste, "Paste");
  return 1;
}

void KZ_GridFit::OnPopupCommand(int col, long row, int, UINT item) {
  switch (item) {
    case kMenuCut:
    case kMenuCopy: {
      // What the clipboard now holds is said: a copy leaves no other trace.
      int n = 0, c = 0;
      long r = 0;
      CSGSelectList& sel = *GetGridInfo()->m_multiSelect;
      // Counts the selection by walking it until EnumNext returns nonzero.
      for (int rc = sel.EnumFirst(&c, &r); rc == 0; rc = sel.EnumNext(&c, &r)) ++n;
      if (n == 0) {
        plat::Ui().SetPaneText(0, "Copy: no cell is selected: the clipboard is left as it was",
                               true);
        break;
      }
      if (item == kMenuCut)
        CutSelection();
      else
        CopySelection();
      plat::Ui().SetPaneText(
          0, plat::Format("%s %d cell(s) to the clipboard", item == kMenuCut ? "Cut" : "Copied", n),
          true);
      break;
    }
    case kMenuPaste: {
      std::string text;
      // The clipboard is checked before pasting, so an empty clipboard leaves the cells and
      // OnValueChanged untouched.
      if (GetClipboardText(&text) != 0 || text.empty()) {
        plat::AfxMessageBox("Paste: the clipboard holds no text: nothing was pasted.",
                            MB_OK | MB_ICONEXCLAMATION);
        break;
      }
      PasteFromClipboard();
      OnValueChanged(col, row, nullptr);
      // The status line reports the current cell after the paste, which may differ from the
      // clicked col and row.
      const char* now = GetCellText(GetCurrentColumn(), GetCurrentRow());
      plat::Ui().SetPaneText(0,
                             plat::Format("Pasted into row %ld: the cell now reads \"%s\"",
                                          GetCurrentRow(), now ? now : ""),
                             true);
      break;
    }
    default:
      break;
  }
}

void KZ_GridFit::OnSheetTabClicked(long id) {
  // A nonzero result means the sheet did not switch, so nothing is redrawn.
  if (SetCurrentSheet(static_cast<int>(id), 1) != 0) return;  // an edit still open
  RedrawAll();
}

// ------------------------------------------------------------------ own operations

void KZ_GridFit::InitSheet(int rows, int columns) {
  // The defaults are 5 columns and 20 rows. m_nLastCol is set first, because joins to the last
  // column read it.
  if (columns < 1) columns = 5;
  m_nLastCol = columns - 1;
  EnableMenu(1);
  EmptyMenu();
  AddMenuItem(1000, "Copy");
  SetDefaultFont(&m_fontNormal);
  SetDefaultRowHeight(20);
  SetDefaultColumnWidth(64);
  // Columns are set before rows: the overridden SetRowCount rebuilds the flag table from
  // GetColumnCount, so the new column count must already be in place.
  SetColumnCount(columns, 0);
  if (rows < 1) rows = 20;
  SetRowCount(rows, 0);
  SetLockedColumns(4);
  SetLockedRows(1);
  SetSideHeadingWidth(24);
  SetColumnWidth(0, 96);
  // With a single column this overrides the width of 96 given to column 0.
  SetColumnWidth(columns - 1, 480);
  for (int c = 0; c < columns; ++c) {
    // One letter per column, as far as the alphabet goes.
    const char heading[2] = {static_cast<char>(c < 26 ? 'A' + c : '?'), 0};
    // Row -1 is the column heading row; columns from the 27th on are headed "?".
    SetCellText(c, -1, heading);
  }
  for (int r = 0; r < rows; ++r) SetCellText(-1, r, std::to_string(r).c_str());
}

// The value wraps rather than stops. With a maximum of 9, a spin up from 9 gives 10 and becomes 0,
// and a spin down from 0 gives -1 and becomes 9. The minimum is only compared with the maximum;
// when it exceeds it, the cell is left as it was.
int KZ_GridFit::StepValue(int col, long row, int code, int minimum, int maximum) {
  int v = static_cast<int>(GetCellNumber(col, row));
  if (minimum > maximum) return v;
  if (code == SGN_SPIN_UP) ++v;
  if (code == SGN_SPIN_DOWN) --v;
  if (v > maximum) v = 0;
  if (v < 0) v = maximum;
  SetCellInteger(col, row, v);
  RedrawCell(col, row);
  return v;
}

void KZ_GridFit::ShowHelp(int, long) {}

// Builds a fresh table sized from the grid's current counts and copies the overlap of the old one.
// For example, old flags of 20 rows by 5 columns, with the grid now at 25 rows and previousRows
// 20, copy rows 0 to 19; rows 20 to 24 get cell flags of 0. Every row ends up enabled. A
// previousRows below 1 drops all old flags.
void KZ_GridFit::ResizeRowFlags(long previousRows) {
  const int sheet = GetCurrentSheet();
  if (sheet < 0 || sheet >= kMaxSheets) return;
  auto next = std::make_unique<FlagTable>();
  next->columns = std::max(0, GetColumnCount());
  next->rows = static_cast<int>(std::max(0L, GetRowCount()));
  next->entries.assign(static_cast<std::size_t>(next->columns + 1) * next->rows, 0);
  FlagTable* old = m_pFlags[sheet].get();
  int kept = 0;
  if (previousRows >= 1 && old) {
    kept = static_cast<int>(std::min<long>({previousRows, next->rows, old->rows}));
    const int cols = std::min(old->columns, next->columns);
    for (int r = 0; r < kept; ++r) {
      for (int c = 0; c < cols; ++c) next->At(c, r) = old->At(c, r);
      next->RowEnable(r) = 1;
    }
  }
  for (int r = kept; r < next->rows; ++r) next->RowEnable(r) = 1;
  m_pFlags[sheet] = std::move(next);
}

void KZ_GridFit::OnValueChanged(int, long, const char*) {}

// ------------------------------------------------------------------ row operations

int KZ_GridFit::SetRowCount(long count, int redraw) {
  // The count is read before the base call so that ResizeRowFlags knows how many rows to keep and
  // only the new rows get numbered.
  const long previous = GetRowCount();
  const int rt = CSGCtrl::SetRowCount(count, redraw);
  ResizeRowFlags(previous);
  // When rows shrink, this loop does nothing.
  for (long r = std::max(0L, previous); r < GetRowCount(); ++r)
    SetCellText(-1, r, std::to_string(r).c_str());
  return rt;
}

void KZ_GridFit::JoinToLast(int col, long row) {
  // Nothing is joined when col is already the last column or beyond it.
  if (col < m_nLastCol) JoinCells(col, row, m_nLastCol, row);
}

void KZ_GridFit::SetHelpButton(long row) {
  // Puts the "?" in the side heading that OnSideHeadingLeftClick looks for.
  SetCellText(-1, row, "?");
  SetCellType(-1, row, m_nButtonIndex);
  SetCellTypeStyle(-1, row, kButtonStyle);
}

void KZ_GridFit::SetEditFlag(int col, long row, int flag) {
  FlagTable* t = CurrentFlags();
  // Positions outside the table are ignored. The flag is stored as given and the cell is not
  // recoloured, unlike SetCheck.
  if (!t || col < 0 || row < 0 || col >= t->columns || row >= t->rows) return;
  t->At(col, static_cast<int>(row)) = static_cast<std::uint16_t>(flag);
}

void KZ_GridFit::SetNotesCell(int col, long row, const char* text) {
  SetCellText(col, row, OrEmpty(text));
  JoinToLast(col, row);
  // SetCheck paints fixed colours, so the notes colour must be set after it.
  SetCheck(col, row, 0);
  SetCellBackColor(col, row, kNotesBack);
}

void KZ_GridFit::SetRowHeading(long row, const char* text, int heightFactor, int level) {
  // A heading spans the whole row. Row -1 gets the top heading colour, and only level 0 is bold.
  JoinCells(0, row, m_nLastCol, row);
  SetRowHeight(row, 20 * heightFactor);
  SetCellText(0, row, OrEmpty(text));
  SetCellAlignment(0, row, SG_ALIGN_LEFT);
  SetCellTypeStyle(0, row, kHeadingStyle);
  if (level == 0) SetCellFont(0, row, &m_fontBold);
  const COLORREF back = row == -1 ? kTopHeadingBack : level == 0 ? kHeading0Back : kHeading1Back;
  SetCellBackColor(0, row, back);
  if (Has(text, "?=")) SetHelpButton(row);
}

void KZ_GridFit::SetParamRow(long row, const char* title, const char* t1, const char* t2,
                             const char* t3, const char* t4, const char* t5, const char* t6,
                             const char* t7) {
  SetRowHeight(row, 20);
  SetCellText(0, row, OrEmpty(title));
  SetCellBackColor(0, row, kTitleBack);
  // A title starting with '-' is centred; any other title is right-aligned.
  SetCellAlignment(0, row, (title && title[0] == '-') ? SG_ALIGN_CENTER : SG_ALIGN_RIGHT);
  SetEditFlag(0, row, 0);
  if (Has(title, "=.") || Has(title, ".."))
    SetButtonCell(0, row, nullptr);
  else
    SetCellTypeStyle(0, row, SGCT_ELLIPSIS);

  const char* given[7] = {t1, t2, t3, t4, t5, t6, t7};
  int count = 0;
  while (count < 7 && given[count]) ++count;
  int joinStart = -1;  // start of the block an empty text joins
  for (int i = 0; i < count; ++i) {
    const int col = i + 1;
    const char* text = given[i];
    if (col == 4 && Has(text, "?=")) SetHelpButton(row);
    if (i == count - 1) {
      SetNotesCell(col, row, text);
      break;
    }
    // An empty value in column 2 or 3 joins into the cell before it. For example, "5", "", ""
    // makes column 1 span columns 1 to 3. Any non-empty value ends the run.
    if (!*text && (col == 2 || col == 3)) {
      if (joinStart < 0) joinStart = col - 1;
      JoinCells(joinStart, row, col, row);
      continue;
    }
    joinStart = -1;
    SetCellText(col, row, text);
    if (IsButtonText(text)) {
      SetButtonCell(col, row, nullptr);
    } else {
      // The value "-" is shown locked; any other value is made editable, which still needs the row
      // to be enabled.
      SetCheck(col, row, std::strcmp(text, "-") == 0 ? 0 : 1);
      // A value longer than its cell ends in "..." instead of being cut without a mark.
      SetCellTypeStyle(col, row, SGCT_ELLIPSIS);
    }
  }
}

void KZ_GridFit::SetParamRowRange(long row, const char* title, double low, double high,
                                  const char* text, const char* notes) {
  char lo[32], hi[32];
  // The bounds become texts t1 and t2. When notes is null, text becomes the notes cell instead.
  KZ_FormatNumber(low, lo);
  KZ_FormatNumber(high, hi);
  SetParamRow(row, title, lo, hi, text, notes);
}

void KZ_GridFit::SetOptionRow(long row, const char* title, const char* list, int selected,
                              const char* extra, const char* notes) {
  SetRowHeight(row, 30);
  const std::string current = OptionLine(list, selected);
  if (notes) {
    SetCellText(0, row, OrEmpty(title));
    SetCellAlignment(0, row, SG_ALIGN_VCENTER);
    SetEditFlag(0, row, 0);
    if (Has(title, "=.") || Has(title, "..")) SetButtonCell(0, row, nullptr);
    SetOptionCell(1, row, list, current.c_str());
    if (extra) {
      JoinCells(1, row, 2, row);
      SetCellText(3, row, extra);
      // extra is editable here, but only when notes is given.
      SetCheck(3, row, 1);
    } else {
      JoinCells(1, row, 3, row);
    }
    SetNotesCell(4, row, notes);
    return;
  }
  int optionCol = 1;
  if (title && *title) {
    SetCellText(0, row, title);
    SetEditFlag(0, row, 0);
    // A "Do.." title is the button that runs the chosen line, with notes or without.
    if (Has(title, "=.") || Has(title, "..")) SetButtonCell(0, row, nullptr);
    JoinCells(1, row, 2, row);
  } else {
    optionCol = 0;
    JoinCells(0, row, 2, row);
  }
  SetOptionCell(optionCol, row, list, current.c_str());
  SetCellBackColor(optionCol, row, kOptionBack);
  SetNotesCell(3, row, OrEmpty(extra));
}

void KZ_GridFit::SetTextRow(long row, const char* t1, const char* t2, const char* t3,
                            const char* t4, const char* t5) {
  // Every text is locked; only a button text in the first cell becomes a button.
  const char* given[5] = {t1, t2, t3, t4, t5};
  int count = 0;
  while (count < 5 && given[count]) ++count;
  for (int i = 0; i < count; ++i) {
    const char* text = given[i];
    SetCellText(i, row, text);
    SetEditFlag(i, row, 0);
    if (i == 0 && IsButtonText(text)) {
      SetButtonCell(0, row, nullptr);
    } else {
      SetCellBackColor(i, row, kTextRowBack);
      if (i > 0) SetCellAlignment(i, row, SG_ALIGN_RIGHT);
    }
    if (i == 0 && Has(text, "?=")) SetHelpButton(row);
  }
  if (count > 0) {
    JoinToLast(count - 1, row);
    SetCellBackColor(count - 1, row, kNotesBack);
  }
  // Column 4 is left-aligned even when fewer than five texts are given.
  SetCellAlignment(4, row, SG_ALIGN_LEFT);
}

void KZ_GridFit::SetRow(long row, const char* t1, const char* t2, const char* t3, const char* t4,
                        const char* t5, const char* t6, const char* t7, const char* t8) {
  SetRowHeight(row, 20);
  const char* given[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
  int count = 0;
  while (count < 8 && given[count]) ++count;
  // SetTextCell locks each cell or turns it into a button.
  for (int i = 0; i < count; ++i) SetTextCell(i, row, given[i]);
  if (count > 0) {
    JoinToLast(count - 1, row);
    SetEditFlag(count - 1, row, 0);
    SetCellBackColor(count - 1, row, kNotesBack);
  }
}

// ------------------------------------------------------------------ cell operations

void KZ_GridFit::SetCheck(int col, long row, int flag) {
  FlagTable* t = CurrentFlags();
  if (!t || col < 0 || row < 0 || col >= t->columns || row >= t->rows) return;
  // Any positive flag is stored as 1, and anything else as 0.
  t->At(col, static_cast<int>(row)) = static_cast<std::uint16_t>(flag > 0 ? 1 : 0);
  // The colours show real editability, so a disabled row shows fixed colours even where the cell's
  // flag is 1.
  const bool editable = flag > 0 && t->RowEnable(static_cast<int>(row)) == 1;
  SetCellBackColor(col, row, editable ? kEditBack : kFixedBack);
  SetCellTextColor(col, row, editable ? kEditText : kFixedText);
  RedrawCell(col, row);
}

void KZ_GridFit::SetParamText(int col, long row, const char* text) {
  SetCellText(col, row, OrEmpty(text));
  // A text holding "?=" becomes a help button; the edit flag is left untouched.
  if (Has(text, "?=")) {
    SetCellType(col, row, m_nButtonIndex);
    SetCellTypeStyle(col, row, kButtonStyle);
    SetCellAlignment(col, row, SG_ALIGN_LEFT | SG_ALIGN_VCENTER);
    SetCellBackColor(col, row, kHelpTextBack);
  }
  RedrawCell(col, row);
}

void KZ_GridFit::SetParamBool(int col, long row, int flag) {
  SetParamText(col, row, flag ? "1" : "0");
}

void KZ_GridFit::SetCheckCell(int col, long row, const char* label, int value) {
  // Uses the fixed type number rather than an index registered in OnSetup. The cell is locked
  // through the flags, so OnEditStart refuses text edits on it.
  SetCellType(col, row, kCheckBoxType);
  SetCellTypeStyle(col, row, kCheckStyle);
  SetCellAlignment(col, row, SG_ALIGN_VCENTER);
  SetCellBackColor(col, row, kButtonBack);
  SetCellTextColor(col, row, kFixedText);
  SetCellLabel(col, row, OrEmpty(label));
  SetCellText(col, row, value ? "1" : "0");
  SetEditFlag(col, row, 0);
}

void KZ_GridFit::SetButtonCell(int col, long row, const char* text) {
  SetCellType(col, row, m_nButtonIndex);
  SetCellTypeStyle(col, row, kButtonStyle);
  SetCellBackColor(col, row, kButtonBack);
  SetCellAlignment(col, row, SG_ALIGN_RIGHT | SG_ALIGN_VCENTER);
  // A null text keeps the text already set, as SetParamRow and SetTextRow rely on.
  if (text) SetCellText(col, row, text);
  SetEditFlag(col, row, 0);
}

void KZ_GridFit::SetTextCell(int col, long row, const char* text) {
  if (IsButtonText(text)) {
    SetButtonCell(col, row, text);
    return;
  }
  SetCellText(col, row, OrEmpty(text));
  SetCheck(col, row, 0);
  // A text longer than its cell ends in "..." instead of being cut without a mark.
  SetCellTypeStyle(col, row, SGCT_ELLIPSIS);
}

void KZ_GridFit::SetOptionCell(int col, long row, const char* list, const char* current) {
  SetCellType(col, row, kDropListType);
  SetCellTypeStyle(col, row, 0);
  // The whole list is kept as the label and the chosen line as the text, and the cell stays locked
  // to text edits.
  SetCellLabel(col, row, OrEmpty(list));
  SetCellText(col, row, OrEmpty(current));
  SetCellAlignment(col, row, SG_ALIGN_VCENTER);
  SetEditFlag(col, row, 0);
}

void KZ_GridFit::SetOptionCellAt(int col, long row, const char* list, int number) {
  SetOptionCell(col, row, list, OptionLine(list, number).c_str());
}

void KZ_GridFit::SetInt(int col, long row, const char* format, int value) {
  char text[128];
  // format must take exactly one int; the output is cut at 127 characters.
  std::snprintf(text, sizeof text, format, value);
  SetCellText(col, row, text);
  RedrawCell(col, row);
}

void KZ_GridFit::SetFloat(int col, long row, const char* format, float value) {
  // The float is promoted to double, so format must take a double, as it does in SetDouble.
  SetDouble(col, row, format, value);
}

void KZ_GridFit::SetDouble(int col, long row, const char* format, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  SetCellText(col, row, text);
  RedrawCell(col, row);
}

// ------------------------------------------------------------------ readers

int KZ_GridFit::GetInt(int col, long row) { return KZ_ParseLeadingInt(GetCellText(col, row)); }

// The number cells are read by the reader that decided whether an edit was taken
// (ReadCellNumbers), so that a command uses the number the cell shows: scanf read "0x10" as
// 16 and "+-5" as 0 where the check had seen 0 and -5.
float KZ_GridFit::GetFloat(int col, long row, const char* key, int unitFlag) {
  // With a key found, the number is read just after the key; with no key, an empty key or a key
  // that is absent, the whole text is read.
  const char* text = OrEmpty(GetCellText(col, row));
  const char* at = key && *key ? std::strstr(text, key) : nullptr;
  const char* p = at ? at + std::strlen(key) : text;
  return static_cast<float>(CellValue(p, unitFlag != 0));
}

int KZ_GridFit::GetRange(int col, long row, float* minimum, float* maximum, float* step,
                         float* unitFactor, int* logFlag) {
  const char* text = OrEmpty(GetCellText(col, row));
  const CellNumbers read = ReadCellNumbers(text);
  float v[3] = {0.0f, 0.0f, 0.0f};
  int n = 0;
  // Numbers are used only when the reader found nothing bad. Otherwise all three outputs are 0 and
  // the count is 0.
  if (read.bad.empty())
    for (; n < 3 && n < static_cast<int>(read.values.size()); ++n)
      v[n] = static_cast<float>(read.values[static_cast<std::size_t>(n)]);
  // A step written as one ("0,100,+=5") after fewer than three numbers.
  const std::string tail = Trimmed(read.tail);
  // Tracing "0,100,+=5": the tail trims to "+=5", NumberAt reads 5 from offset 2 and stops at the
  // end, so the step is 5 and n becomes 3. The step always goes into the third slot, even after a
  // single number.
  if (n < 3 && read.bad.empty() && tail.size() > 2 && (tail[0] == '*' || tail[0] == '+') &&
      tail[1] == '=') {
    double s = 0.0;
    const char* from = tail.c_str() + 2;
    const char* end = NumberAt(from, tail.c_str() + tail.size(), &s);
    if (end != from && (end == tail.c_str() + tail.size() || IsBlank(*end))) {
      v[2] = static_cast<float>(s);
      ++n;
    }
  }
  if (minimum) *minimum = v[0];
  if (maximum) *maximum = v[1];
  if (step) *step = v[2];
  // The unit factor is taken from the untrimmed tail.
  if (unitFactor) *unitFactor = static_cast<float>(KZ_UnitToSI(read.tail.c_str(), nullptr));
  if (logFlag)
    *logFlag = std::strstr(text, "log") || std::strstr(text, "Log") || std::strstr(text, "LOG") ||
                       std::strstr(text, "*=")
                   ? 1
                   : 0;
  return n;
}

void KZ_GridFit::GetText(std::string& out, int col, long row, const char* key) {
  const char* text = OrEmpty(GetCellText(col, row));
  // Only the first character of the key is looked for. For example, key "=" on "a=b" gives "b",
  // and when the character is absent the whole text is returned.
  const char* at = key && *key ? std::strchr(text, key[0]) : nullptr;
  out = at ? at + 1 : text;
}

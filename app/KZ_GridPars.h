// The parameter sheet: a grid that lays itself out from records an operation fills
// before it asks the user: number rows (title, value, optional range, printf format,
// note) and text rows (title, text, note), an optional output-folder row and a row of
// "Reset..", "Help.." and "Stop.." buttons. Every accepted edit goes into its record;
// "Stop.." stops the operation that asks, as Cancel does.
//
// Record conventions: a note beginning with "X" shows the row's numbers without letting
// them be edited; a note beginning with "*" shows title and value in red; a title
// beginning with "*" makes the title cell an unticked check box; a format holding "%d"
// shows the row's numbers as integers.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "app/KZ_GridFit.h"

struct KZ_ParsNumberRow {
  static constexpr float kNotSet = -1e31f;  // a minimum or maximum below -1e30 is not set
  // The value as typed, to the last digit a double holds: an operation may take it as a
  // time in seconds to the microsecond, which a float's 24 bits do not reach.
  double value = 0.0;
  float minimum = kNotSet;
  float maximum = kNotSet;
  std::string title;
  std::string format;
  std::string note;
  bool HasRange() const { return minimum >= -1e30f || maximum >= -1e30f; }
};

struct KZ_ParsTextRow {
  std::string title;
  std::string text;
  std::string note;
};

class KZ_GridPars : public KZ_GridFit {
 public:
  static constexpr int kMaxRecords = 32;
  static constexpr COLORREF kRed = RGB(255, 0, 0);

  KZ_GridPars();
  ~KZ_GridPars() override;

  // Record i's value, title, format and note, without a range; the number-row count
  // grows to i + 1. Indices outside 0-31 are refused (false).
  bool SetNumberRow(int i, double value, const char* title, const char* format, const char* note);

  void OnSetup() override;
  int OnEditFinish(int col, long row, CSGWnd* editor, const char* text, int cancelled) override;
  void OnValueChanged(int col, long row, const char* text) override;
  int OnCellTypeNotify(long typeIndex, int col, long row, long msg, long param) override;
  // "Stop.." pressed while a refused text sits in an editor: the text is dropped (and the
  // status bar says so), and the press stops the operation.
  int OnEditRefusedPress(int col, long row) override;
  void ShowHelp(int, long) override {}

  // Lays the sheet out from the records.
  void LayoutSheet();

  int m_nRows = 0;
  std::array<KZ_ParsNumberRow, kMaxRecords> m_Numbers;
  std::array<KZ_ParsTextRow, kMaxRecords> m_Texts;
  int m_nNumbers = 0;
  int m_nTexts = 0;
  int m_bOutputFolderRow = 1;
  std::string m_strHelpAddress;
  std::string m_strOutputFolder;
  std::array<std::string, 5> m_strColumnTitles = {"Title", "Value", "-", "-", "Notes"};
  // "Stop..": what stops the operation that asks (its dialog closes as cancelled).
  std::function<void()> m_onStop;

 private:
  // The number record that sheet row `row` shows, or -1.
  long NumberRowOf(long row) const;
  // The idle text in the status bar, in place of a refusal.
  void ShowIdle();
  bool m_bRefusalShown = false;  // the status bar shows why a text was not taken
  // Writes a number of row `row` into column `col` by the row's format.
  void SetNumber(int col, long row, const KZ_ParsNumberRow& rec, double value);
};

// The "Options and Utilities" window: a modeless dialog filled entirely by the working
// sheet. It is made once and lives as long as the main frame; closing it only hides it.
#pragma once
#include <QDialog>

#include "app/GridFun.h"

// Dialog units of the "Options and Utilities" template in pixels, for its 10-point font.
QSize DialogUnitsToPixels(const QFont& font, int cx, int cy);

class CDlgOper : public QDialog {
 public:
  static constexpr unsigned IDD = 192;
  static constexpr unsigned kGridId = 123;

  explicit CDlgOper(QWidget* parent = nullptr);
  ~CDlgOper() override;

  // Makes the dialog's window and the working sheet inside it; false when the sheet's
  // window could not be made.
  bool Create();

  // Widens the dialog (within the screen) to show every tab and the widest tab's columns,
  // once, when its tabs are laid out; showing it does so too.
  void FitToSheet();

  CGridFun m_Grid;

 protected:
  // The sheet is made as a child covering the whole client area.
  int OnCreate();
  void resizeEvent(QResizeEvent* e) override;
  // The first time it is shown with its tabs laid out, the dialog widens (within the
  // screen) to show every tab and the widest tab's columns.
  void showEvent(QShowEvent* e) override;
  // Escape (and Alt+F4, which no window manager may be there to take) closes the sheet as
  // its close button does, wherever in the sheet the focus is, unless a cell's editor or
  // drop list takes it (Escape there cancels the edit). An editor the sheet opened on the
  // next cell by itself after Enter (or Tab or an arrow), untouched since, is no edit of the
  // user's: Escape there closes the sheet too. An editor that stayed on its cell (its text
  // refused) is the user's edit still: Escape only takes the text back.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool m_bFitted = false;
  bool m_bEditMovedOn = false;  // the editor open was moved on by a key, not opened by the user
  // The cell the editor was on when that key was pressed.
  int m_nLeftSheet = -1;
  int m_nLeftCol = -1;
  long m_nLeftRow = -1;
};

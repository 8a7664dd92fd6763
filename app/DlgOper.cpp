#include "app/DlgOper.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/qt/SGQtWindows.h"

QSize DialogUnitsToPixels(const QFont& font, int cx, int cy) {
  // A dialog unit is a quarter of the font's average character width across and an
  // eighth of its height down.
  const QFontMetrics fm(font);
  const QString sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int avg = (fm.horizontalAdvance(sample) / 26 + 1) / 2;
  return QSize(cx * avg / 4, cy * fm.height() / 8);
}

CDlgOper::CDlgOper(QWidget* parent) : QDialog(parent) {
  // The grid makes its windows (the cell area, headings, editors) as it needs them: each
  // is watched once it takes the focus, whenever it was made.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && isAncestorOf(now)) now->installEventFilter(this);
  });
  setWindowTitle("Options and Utilities");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setModal(false);
  // The sheet covers the client area, so there is no background to erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  move(0, 0);
  resize(DialogUnitsToPixels(f, 319, 262));
}

CDlgOper::~CDlgOper() = default;

bool CDlgOper::Create() { return OnCreate() == 0; }

int CDlgOper::OnCreate() {
  if (m_Grid.IsWindow()) return 0;
  return SGCreateGrid(m_Grid, this, rect(), kGridId) ? 0 : -1;
}

bool CDlgOper::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) m_bEditMovedOn = false;
  if (e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    const bool escape = k->key() == Qt::Key_Escape && mods == Qt::NoModifier;
    const bool altF4 = k->key() == Qt::Key_F4 && mods == Qt::AltModifier;
    // A cell's editor and a drop list are the grid's own windows for an edit in progress.
    const bool editing = qobject_cast<QAbstractScrollArea*>(watched) != nullptr;
    if (altF4 || (escape && !editing)) {
      m_bEditMovedOn = false;
      close();
      return true;
    }
    // Only an editor open on another cell than the one the key left: a refused text keeps
    // the editor on its cell, and Escape there takes the text back, as in any edit.
    const bool movedOn = m_bEditMovedOn && m_Grid.m_editInProgress &&
                         (m_Grid.GetCurrentSheet() != m_nLeftSheet ||
                          m_Grid.m_editCol != m_nLeftCol || m_Grid.m_editRow != m_nLeftRow);
    if (escape && movedOn) {
      // The editor cancels its untouched edit first, then the sheet closes.
      m_bEditMovedOn = false;
      QTimer::singleShot(0, this, [this] { close(); });
      return QDialog::eventFilter(watched, e);
    }
    const int key = k->key();
    m_bEditMovedOn = editing && (key == Qt::Key_Return || key == Qt::Key_Enter ||
                                 key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                                 key == Qt::Key_Up || key == Qt::Key_Down);
    m_nLeftSheet = m_Grid.GetCurrentSheet();
    m_nLeftCol = m_Grid.m_editCol;
    m_nLeftRow = m_Grid.m_editRow;
  }
  return QDialog::eventFilter(watched, e);
}

void CDlgOper::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The grid makes its windows (the cell area, headings, editors) as it needs them.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  FitToSheet();
  // The sheet takes the keyboard when it opens: without a window manager nothing gives a
  // new window the focus, and its keys (Escape) went to the main window until a click.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) return;
    activateWindow();
    if (!focusWidget() && m_Grid.m_CUGGrid)
      if (QWidget* cells = SGWidgetOf(*m_Grid.m_CUGGrid)) cells->setFocus();
  });
}

void CDlgOper::FitToSheet() {
  if (m_bFitted || !m_Grid.IsWindow() || m_Grid.GetSheetCount() < CGridFun::kSheets) return;
  if (m_Grid.GetRowCount() < 1) return;  // not laid out yet
  m_bFitted = true;
  int w = m_Grid.NeededWidth();
  if (const QScreen* s = screen())
    w = std::min(w, s->availableGeometry().width() - (frameGeometry().width() - width()));
  if (w > width()) resize(w, height());
}

void CDlgOper::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (m_Grid.IsWindow()) {
    m_Grid.MoveWindow(RECT{0, 0, width(), height()});
    m_Grid.RedrawAll();
  }
}

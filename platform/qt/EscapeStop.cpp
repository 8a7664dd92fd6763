#include "platform/qt/EscapeStop.h"

#include <QApplication>
#include <QKeyEvent>
#include <utility>

namespace plat {

EscapeStop::EscapeStop(QWidget* window, std::function<void()> stop)
    : m_window(window ? window->window() : nullptr), m_stop(std::move(stop)) {
  if (qApp) qApp->installEventFilter(this);
}

EscapeStop::~EscapeStop() {
  if (qApp) qApp->removeEventFilter(this);
}

bool EscapeStop::Takes(QWidget* receiver) const {
  if (!m_window || !receiver) return false;
  // A dialog, a message box or an open menu answers its own Esc.
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
  // The watched window, or a bar floating over it.
  QWidget* top = receiver->window();
  while (top && top != m_window && top->windowType() == Qt::Tool && top->parentWidget())
    top = top->parentWidget()->window();
  if (top != m_window) return false;
  // Text being typed in place that claims Esc for itself (as a cell's editor does, to take
  // the typing back) keeps it: a second Esc, once the edit is left, stops the work.
  // (A grid's cell area claims Esc too, for the dialogs it sits in, but has no use for it
  // in a window.)
  if (receiver->inherits("QPlainTextEdit") || receiver->inherits("QTextEdit") ||
      receiver->inherits("QLineEdit")) {
    QKeyEvent claim(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    claim.ignore();
    QCoreApplication::sendEvent(receiver, &claim);
    if (claim.isAccepted()) return false;
  }
  return true;
}

bool EscapeStop::eventFilter(QObject* watched, QEvent* e) {
  if ((e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) || !watched->isWidgetType())
    return false;
  const auto* k = static_cast<QKeyEvent*>(e);
  if (k->key() != Qt::Key_Escape) return false;
  if (e->type() == QEvent::KeyRelease) {
    m_left = nullptr;
    return false;
  }
  if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  auto* receiver = static_cast<QWidget*>(watched);
  // Decided once, where the key is delivered first: a key the first widget left goes on to
  // its parents.
  if (e == m_left && m_leftAt && receiver->isAncestorOf(m_leftAt)) return false;
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus != receiver && receiver->isAncestorOf(focus)) return false;
  if (!Takes(receiver)) {
    m_left = e;
    m_leftAt = receiver;
    return false;
  }
  m_left = nullptr;
  // The work may end this watch as it stops: nothing of it is touched after the call.
  const std::function<void()> stop = m_stop;
  if (stop) stop();
  return true;
}

}  // namespace plat

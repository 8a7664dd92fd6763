// Esc for a long piece of work that goes on between the window's events (a count on a
// page's timer): while an EscapeStop lives, Esc pressed anywhere in the window it watches
// stops the work, whichever page, bar or button has the keyboard focus.
//
// Esc stays with whatever else is in front or in hand: a dialog or message box, an open
// menu or drop list, another window of the program, and a text being typed in place that
// takes Esc back itself (a cell being edited). Nothing is taken while no EscapeStop lives.
#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace plat {

class EscapeStop : public QObject {
 public:
  // Watches `window`'s top-level window (and the tool windows that float over it); `stop`
  // is called once per Esc taken.
  EscapeStop(QWidget* window, std::function<void()> stop);
  ~EscapeStop() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool Takes(QWidget* receiver) const;
  QPointer<QWidget> m_window;
  std::function<void()> m_stop;
  // The Esc last left to a widget, which goes on to the widget's parents if it ignores it
  // (compared as an address only; forgotten at the key's release).
  const QEvent* m_left = nullptr;
  QPointer<QWidget> m_leftAt;
};

}  // namespace plat

// Mouse events for GUI tests as the window system delivers them: through the window that
// holds the widget, so that Qt itself finds the widget under the pointer, popups and grabs
// see the events, and a right-button press becomes a context-menu request.
//
// QTest's widget overloads do this only in a file that defines QTEST_QPA_MOUSE_HANDLING
// before including <QTest>, and the inline QTest::mouseClick (mouseMove, ...) they expand
// to has the same name either way. Files of one test binary that differ in the macro give
// the linker two bodies of one function; where the compiler does not inline it (an
// unoptimised build) the linker keeps the first file's body for every file, and a right
// click sent straight to the widget opens no popup. The window overloads used here are the
// same in every file.
#pragma once
#include <gtest/gtest.h>

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

#ifdef QTEST_QPA_MOUSE_HANDLING
#error "use plat::testing::WindowClick/WindowMove instead of QTEST_QPA_MOUSE_HANDLING"
#endif

namespace plat::testing {

namespace detail {
// The window that shows `w`, and `pos` (in `w`'s pixels; its centre when null) in that
// window's pixels. Null when `w` has no window of its own yet (never shown).
inline QWindow* WindowAt(QWidget* w, QPoint& pos) {
  if (!w) return nullptr;
  QWindow* window = w->window()->windowHandle();
  if (!window) return nullptr;
  if (pos.isNull()) pos = w->rect().center();
  pos = window->mapFromGlobal(w->mapToGlobal(pos));
  return window;
}
}  // namespace detail

// A press and a release of `button` at `pos` of `w` (its centre when null).
inline void WindowClick(QWidget* w, Qt::MouseButton button, QPoint pos = QPoint(),
                        Qt::KeyboardModifiers modifiers = {}) {
  QWindow* window = detail::WindowAt(w, pos);
  if (!window) {
    ADD_FAILURE() << "a click on a widget that is not shown";
    return;
  }
  QTest::mouseClick(window, button, modifiers, pos);
}

// The pointer moved to `pos` of `w` (its centre when null) with no button held.
inline void WindowMove(QWidget* w, QPoint pos = QPoint()) {
  QWindow* window = detail::WindowAt(w, pos);
  if (!window) {
    ADD_FAILURE() << "a move over a widget that is not shown";
    return;
  }
  QTest::mouseMove(window, pos);
}

}  // namespace plat::testing

#include "platform/qt/EscapeStop.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "platform/qt/testing/QtTestApp.h"

namespace plat {
namespace {

// Counts the Esc presses a widget itself receives.
class EscCount : public QObject {
 public:
  int n = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++n;
    return false;
  }
};

// A text typed in place that takes Esc back itself, as a grid cell's editor does.
class CellEditor : public QPlainTextEdit {
 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
      e->accept();
      return true;
    }
    return QPlainTextEdit::event(e);
  }
};

TEST(EscapeStop, EscAnywhereInTheWindowStopsTheWorkAndNowhereElse) {
  testing::EnsureQtApp();
  QMainWindow main;
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  auto* page = new QWidget;  // the page whose work goes on
  auto* notes = new QPlainTextEdit;  // another page, where the user types notes
  auto* button = new QPushButton("Tool");
  auto* cell = new CellEditor;
  for (QWidget* w : {page, static_cast<QWidget*>(notes), static_cast<QWidget*>(button),
                     static_cast<QWidget*>(cell)})
    layout->addWidget(w);
  main.setCentralWidget(central);
  auto* floating = new QWidget(&main, Qt::Tool);  // a bar floated off the window
  auto* floatingButton = new QPushButton("Bar", floating);
  QWidget elsewhere;  // another window of the program
  main.show();
  floating->show();
  elsewhere.show();

  EscCount got;
  for (QObject* o : {static_cast<QObject*>(notes), static_cast<QObject*>(button),
                     static_cast<QObject*>(cell), static_cast<QObject*>(floatingButton),
                     static_cast<QObject*>(&elsewhere)})
    o->installEventFilter(&got);

  int stops = 0;
  auto stop = std::make_unique<EscapeStop>(page, [&] { ++stops; });
  struct {
    QWidget* where;
    Qt::KeyboardModifiers mods;
    bool taken;
  } cases[] = {
      {notes, Qt::NoModifier, true},           {button, Qt::NoModifier, true},
      {floatingButton, Qt::NoModifier, true},  {page, Qt::NoModifier, true},
      {cell, Qt::NoModifier, false},           {&elsewhere, Qt::NoModifier, false},
      {notes, Qt::ControlModifier, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const int stopsBefore = stops, gotBefore = got.n;
    QTest::keyClick(c.where, Qt::Key_Escape, c.mods);
    EXPECT_EQ(stops - stopsBefore, c.taken ? 1 : 0) << "case " << i;
    // What is taken reaches no widget; what is left reaches its own.
    if (c.where != page) {
      EXPECT_EQ(got.n - gotBefore, c.taken ? 0 : 1) << "case " << i;
    }
    ++i;
  }

  // A dialog in front answers its own Esc, and the window's keys are its to block.
  {
    QDialog box(&main);
    box.setModal(true);
    box.show();
    const int stopsBefore = stops;
    QTest::keyClick(notes, Qt::Key_Escape);
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_EQ(stops, stopsBefore);
    EXPECT_FALSE(box.isVisible());  // Esc closed it
  }

  // The work may end its watch as it stops; after that Esc is the widgets' own again.
  stops = 0;
  stop = std::make_unique<EscapeStop>(page, [&] {
    ++stops;
    stop.reset();
  });
  QTest::keyClick(button, Qt::Key_Escape);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(stop, nullptr);
  const int gotBefore = got.n;
  QTest::keyClick(notes, Qt::Key_Escape);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(got.n, gotBefore + 1);
}

}  // namespace
}  // namespace plat

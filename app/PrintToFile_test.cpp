// A page printed into a file, as the user does it: File > Print... clicked in the menu bar,
// the print dialog's file accepted. The file is a save target like any other (one of the
// experiment's own files is refused), and it is written through the writer: a full disk
// keeps the old file and says why, where the print library wrote a cut file and the frame
// said "Page printed".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/AppTestKit.h"
#include "app/TremviaResources.h"
#include "platform/AtomicFile.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers Qt's own "already exists, overwrite?" question with Yes when it comes soon.
void AnswerOverwrite(int triesLeft = 50) {
  QTimer::singleShot(10, [triesLeft] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (QAbstractButton* yes = box ? box->button(QMessageBox::Yes) : nullptr) {
      plat::testing::WindowClick(yes, Qt::LeftButton, yes->rect().center());
      return;
    }
    if (triesLeft > 0) AnswerOverwrite(triesLeft - 1);
  });
}

// Clicks `button` of the dialog in front once it shows.
void ClickWhenShown(std::function<QAbstractButton*(QWidget*)> button, bool* clicked,
                    int triesLeft = 300) {
  QTimer::singleShot(10, [=] {
    QWidget* w = QApplication::activeModalWidget();
    QAbstractButton* b = w ? button(w) : nullptr;
    if (!b) {
      if (triesLeft > 0) ClickWhenShown(button, clicked, triesLeft - 1);
      return;
    }
    AnswerOverwrite();
    plat::testing::WindowClick(b, Qt::LeftButton, b->rect().center());
    *clicked = true;
  });
}

QAbstractButton* PrintButton(QWidget* w) {
  auto* dlg = qobject_cast<QPrintDialog*>(w);
  auto* box = dlg ? dlg->findChild<QDialogButtonBox*>() : nullptr;
  return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

// File > Print... with the mouse, the print dialog's Print button clicked.
bool PrintWithTheMenu(CMainFrame& f) {
  QMenuBar* bar = f.menuBar();
  QAction* file = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "&File") file = a;
  if (!file) return false;
  bool chosen = false, printed = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (!a->menu() && a->isEnabled() && a->data().toUInt() == ID_FILE_PRINT) {
        ClickWhenShown(PrintButton, &printed);
        plat::testing::WindowClick(menu, Qt::LeftButton, menu->actionGeometry(a).center());
        chosen = true;
        return;
      }
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  plat::testing::WindowClick(bar, Qt::LeftButton, bar->actionGeometry(file).center());
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return chosen && printed;
}

TEST(PrintToFile, AFileTargetIsCheckedAndWrittenThroughTheWriter) {
  CMainFrame& f = apptest::Frame();
  f.show();
  QApplication::processEvents();
  QPrinter* printer = apptest::App().GetPrinter();
  ASSERT_NE(printer, nullptr);
  printer->setOutputFormat(QPrinter::PdfFormat);
  const std::string pad = apptest::SamplePad();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "print";
  fs::create_directories(dir);
  const fs::path pdf = dir / "page.pdf";

  // The experiment's parameter file typed as the print file: refused, naming it; not a
  // byte of it changes.
  {
    const std::string before = Bytes(pad);
    printer->setOutputFileName(QString::fromStdString(pad));
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(pad + " is the experiment's parameter file", IDOK);
    ASSERT_TRUE(PrintWithTheMenu(f));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(Bytes(pad), before);
  }
  // Elsewhere the page is printed, and said.
  {
    fs::remove(pdf);
    printer->setOutputFileName(QString::fromStdString(pdf.string()));
    plat::testing::ScriptedUi ui;
    ASSERT_TRUE(PrintWithTheMenu(f));
    EXPECT_EQ(Bytes(pdf).rfind("%PDF", 0), 0u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Page printed to " + pdf.string());
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  // A disk that fills while the page is written: the older file stays whole and the
  // reason is given; nothing says the page was printed.
  {
    const std::string before = Bytes(pdf);
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage("The page was not printed to " + pdf.string() + "\nNo space left on device",
                     IDOK);
    plat::testing_seam::ScopedWriteFault full(1, plat::testing_seam::WriteFault::NoSpace);
    ASSERT_TRUE(PrintWithTheMenu(f));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(Bytes(pdf), before);
    for (const auto& t : ui.PaneTexts()) EXPECT_EQ(t.text.find("Page printed"), std::string::npos);
  }
  printer->setOutputFileName(QString());
}

}  // namespace

// The program started once in-process on a copy of the sample experiment, shared by the
// application's tests.
#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "platform/qt/DialogFit.h"
#include "platform/qt/GLHost.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/ScriptedUi.h"

namespace apptest {

// A copy of the sample experiment, so that nothing the program writes reaches the repo.
inline std::string SamplePad() {
  namespace fs = std::filesystem;
  static const std::string pad = [] {
    const fs::path dst = fs::path(TV_TEST_TMPDIR) / "SynthCube";
    fs::remove_all(dst);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dst, fs::copy_options::recursive);
    return (dst / "Cube.pad").string();
  }();
  return pad;
}

// The application, started once with the sample's parameter file on the command line.
inline CTremviaApp& App() {
  static CTremviaApp* app = [] {
    plat::testing::EnsureQtApp();
    plat::InstallDialogFitter();  // as the program's start does
    plat::InstallFocusKeeper();
    auto* a = new CTremviaApp;
    a->SetProfileFile(std::string(TV_TEST_TMPDIR) + "/settings.ini");
    a->SetCommandLine({SamplePad()});
    plat::testing::ScriptedUi ui;
    EXPECT_TRUE(a->InitInstance());
    return a;
  }();
  return *app;
}

inline CMainFrame& Frame() {
  auto* f = dynamic_cast<CMainFrame*>(App().m_pMainWnd);
  EXPECT_NE(f, nullptr);
  return *f;
}

// Chooses File > Open with the mouse: the menu's title, then its item.
inline void ChooseFileOpen(CMainFrame& f) {
  QMenuBar* bar = f.menuBar();
  QAction* file = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "&File") file = a;
  ASSERT_NE(file, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
  QApplication::processEvents();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QAction* open = nullptr;
  for (QAction* a : menu->actions())
    if (a->data().toUInt() == ID_FILE_OPEN) open = a;
  ASSERT_NE(open, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Opens `file` (and answers the parameter-file question with `pad`, when given) through the
// main window's File > Open, chosen with the mouse, its file dialogs answered.
inline void OpenByFileMenu(CMainFrame& f, const std::string& file, const std::string& pad = {}) {
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File", file);
  if (!pad.empty()) ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "", pad);
  ChooseFileOpen(f);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
}

}  // namespace apptest

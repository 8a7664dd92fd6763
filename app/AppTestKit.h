// The program started once in-process on a copy of the sample experiment, shared by the
// application's tests.
#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "aecore/catalogue/AEEventEntry.h"
#include "aecore/catalogue/AEHRecord.h"
#include "aecore/catalogue/AEHypo.h"
#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/DialogFit.h"
#include "platform/qt/GLHost.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"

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

// Clicks the enabled item `id` of the popup menu that `open` brings up; false when no
// popup opened or it had no such item (the popup is then closed with Escape).
template <typename Open>
bool ClickInPopup(UINT id, Open open) {
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (!a->menu() && a->isEnabled() && a->data().toUInt() == id) {
        plat::testing::WindowMove(menu, menu->actionGeometry(a).center());
        plat::testing::WindowClick(menu, Qt::LeftButton, menu->actionGeometry(a).center());
        clicked = true;
        return;
      }
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  open();
  QApplication::processEvents();
  return clicked;
}

// Right-clicks the middle of `page` and clicks the popup's item `id`.
inline bool ChooseFromPopup(QWidget* page, UINT id) {
  return ClickInPopup(id, [&] {
    plat::testing::WindowClick(page, Qt::RightButton, page->rect().center());
  });
}

// Opens the menu bar's `title` menu with a click and clicks its item `id`.
inline bool ChooseFromMenuBar(CMainFrame& f, const char* title, UINT id) {
  QMenuBar* bar = f.menuBar();
  QAction* top = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == title) top = a;
  if (!top) return false;
  return ClickInPopup(id, [&] {
    plat::testing::WindowClick(bar, Qt::LeftButton, bar->actionGeometry(top).center());
  });
}

// Runs `act` on the next modal dialog once it shows: the pages' popups run their command
// after the menu has closed, so the dialog is waited for.
inline void OnNextDialog(std::function<void(QDialog*)> act, int triesLeft = 200) {
  QTimer::singleShot(10, [act, triesLeft] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg) {
      if (triesLeft > 0) OnNextDialog(act, triesLeft - 1);
      else ADD_FAILURE() << "no dialog was shown";
      return;
    }
    act(dlg);
    if (dlg->isVisible()) dlg->reject();
  });
}

// The page of type View brought to the front of its pane and made the one the menu bar's
// commands go to, as a click on its tab makes it.
template <class View>
QWidget* ShowPageOf(CMainFrame& f) {
  for (CWCTabViewContainer* c :
       {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
    for (int i = 0; i < c->GetPageCount(); ++i)
      if (auto* view = dynamic_cast<View*>(c->GetPage(i))) {
        c->SetActivePageIndex(i);
        f.SetActiveView(view);
        QApplication::processEvents();
        return c->GetPage(i);
      }
  return nullptr;
}

// A file's bytes, as they are on disk.
inline std::string Bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Record `n` as the catalogue file holds it.
inline AEHRecord RecordOnDisk(const CAEHypo& h, int n) {
  const std::string bytes = Bytes(h.CataloguePath());
  AEHRecord r{};
  EXPECT_GE(bytes.size(), static_cast<std::size_t>((n + 1) * h.m_nRecSize));
  if (bytes.size() >= static_cast<std::size_t>((n + 1) * h.m_nRecSize))
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + n * h.m_nRecSize,
                     h.m_nSensors, &r);
  return r;
}

// Clicks the main toolbar's button of command `id`.
inline void ClickToolbarButton(CMainFrame& f, UINT id) {
  App().OnIdle(0);  // the buttons' states, as the idle time between two clicks sets them
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  ASSERT_NE(buttons, nullptr);
  for (QToolButton* b : buttons->Buttons())
    if (b && b->defaultAction()->data().toUInt() == id) {
      ASSERT_TRUE(b->isEnabled()) << id;
      plat::testing::WindowClick(b, Qt::LeftButton);
      QApplication::processEvents();
      return;
    }
  FAIL() << "no toolbar button " << id;
}

// A pick set by hand on the Trace page: a drag from a tenth of the page's width, to the
// right and up (a positive first motion), with the mouse.
inline void DragPick(CTraceView* trace) {
  RECT rc;
  trace->GetClientRect(&rc);
  const QPoint from(rc.right / 10, rc.bottom / 2), to(rc.right / 10 + 60, rc.bottom / 2 - 40);
  QWidget* top = trace->window();
  QWindow* window = top->windowHandle();
  ASSERT_NE(window, nullptr);
  QTest::mousePress(window, Qt::LeftButton, {}, trace->mapTo(top, from));
  for (int k = 1; k <= 4; ++k)
    QTest::mouseMove(window, trace->mapTo(top, from + (to - from) * k / 4));
  QTest::mouseRelease(window, Qt::LeftButton, {}, trace->mapTo(top, to));
  QApplication::processEvents();
}

// A copy of the fault sample of its own (`name` under the tests' scratch folder), event
// `event` opened with File > Open and its parameter file, the Wave page the one the
// toolbar's commands go to. Its end opens the shared sample again, letting unstored work go,
// brings every pane's first page to the front and removes the copy.
struct FaultCopy {
  FaultCopy(const char* name, int event) {
    namespace fs = std::filesystem;
    f.show();
    QApplication::processEvents();
    viewBefore = f.GetActiveView();
    dir = fs::path(TV_TEST_TMPDIR) / name;
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
    plat::InvalidateFolderCache();
    {
      plat::testing::ScriptedUi ui;
      ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File",
                          (dir / plat::Format("FAULT.00/%06d.WAV", event)).string());
      ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "", (dir / "Fault.pad").string());
      App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    }
    EXPECT_EQ(doc.m_pWave->m_nEvent, event);
    wave = ShowPageOf<CWaveView>(f);
    EXPECT_NE(wave, nullptr);
    App().OnIdle(0);
  }
  ~FaultCopy() {
    {
      plat::testing::ScriptedUi ui;
      ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Open Tremvia File", SamplePad());
      if (doc.m_Host.IsModified()) ui.ExpectMessage("? No lets them go.", IDNO);
      App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    }
    for (CWCTabViewContainer* c :
         {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
      c->SetActivePageIndex(0);
    f.SetActiveView(viewBefore);
    std::filesystem::remove_all(dir);
  }
  FaultCopy(const FaultCopy&) = delete;
  FaultCopy& operator=(const FaultCopy&) = delete;
  // The event list's entry of `record`; null when the list has none.
  const AEEventEntry* Entry(int record) const {
    for (const auto& e : doc.m_EventList)
      if (e->record == record) return e.get();
    return nullptr;
  }

  CMainFrame& f = Frame();
  CTremviaDoc& doc = *f.GetDoc();
  plat::CView* viewBefore = nullptr;
  QWidget* wave = nullptr;
  std::filesystem::path dir;
};

}  // namespace apptest

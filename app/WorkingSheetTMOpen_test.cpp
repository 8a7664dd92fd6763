// The working sheet's "T-M" tab and File > Open chosen from the main window's menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>
#include <string>

#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/MainFrm.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/qt/Resources.h"
#include "platform/testing/ScriptedUi.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

std::string Slash(const fs::path& p) { return p.string() + "/"; }

std::string Cell(CGridFun& g, int col, long row) {
  const char* t = g.GetCellText(col, row);
  return t ? t : "";
}

// Chooses File > Open with the mouse: the menu's title, then its item.
void ChooseFileOpen(CMainFrame& f) {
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

}  // namespace

// With the "T-M" tab in front, another experiment opened from the main window's File menu
// left the tab showing the former experiment's folders (and a run started from them there)
// until the user clicked another tab and back. The tab shows the open experiment's
// folders at once.
TEST(WorkingSheetTMOpen, TheTabShowsTheFoldersOfAnExperimentOpenedFromTheFileMenu) {
  CMainFrame& f = apptest::Frame();
  auto* document = dynamic_cast<CTremviaDocument*>(f.GetDoc());
  ASSERT_NE(document, nullptr);
  const std::string previous = document->GetPathName();
  const std::string previousPar = document->m_pHypo->m_strParFile;
  const fs::path other = fs::path(TV_TEST_TMPDIR) / "TMOpen_other";
  fs::remove_all(other);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", other, fs::copy_options::recursive);

  f.show();
  ASSERT_TRUE(f.SendCommand(ID_WORKING_SHEET));
  CDlgOper* dlg = f.m_pDlgOper.get();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
  CGridFun& g = dlg->m_Grid;
  // The "T-M" tab clicked in the sheet's tab strip.
  QWidget* strip = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < strip->width() && g.m_CUGTab->HitTab(x) != CGridFun::kTM) ++x;
  ASSERT_LT(x, strip->width());
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x + 2, strip->height() / 2));
  QApplication::processEvents();
  ASSERT_EQ(g.GetCurrentSheet(), CGridFun::kTM);
  const fs::path first = fs::path(previousPar).parent_path();
  EXPECT_EQ(Cell(g, 1, 9), Slash(first));

  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", (other / "Cube.pad").string());
    ChooseFileOpen(f);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  ASSERT_EQ(f.GetDoc()->m_pHypo->m_strParFile, (other / "Cube.pad").string());
  // Nothing else touched: the sheet in front is still "T-M", and it shows the new folders.
  EXPECT_EQ(g.GetCurrentSheet(), CGridFun::kTM);
  EXPECT_EQ(Cell(g, 1, 8), Slash(other / "Templates"));
  EXPECT_EQ(Cell(g, 1, 9), Slash(other));
  EXPECT_EQ(Cell(g, 1, 10), Slash(other / "ML"));
  EXPECT_EQ(g.m_TMPars.m_strWavePath, Slash(other));
  dlg->grab().save(QString(TV_TEST_TMPDIR) + "/working-sheet-tm-after-open.png");

  // The experiment the other tests use, opened again.
  {
    ScriptedUi ui;
    if (fs::path(previous).extension() != ".pad")
      ui.ExpectFileDialog(Prompt::OpenFile, "", previousPar);
    ASSERT_NE(apptest::App().OpenDocumentFile(previous), nullptr);
  }
  EXPECT_EQ(Cell(g, 1, 9), Slash(first));
  dlg->hide();
}

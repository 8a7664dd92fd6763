// Editing, the clipboard and printing of the grid as Qt widgets (offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <string>
#include <vector>

#include "platform/qt/QtDc.h"
#include "platform/qt/testing/QtTestApp.h"
#include "wincomp/grid/SGCellTypes.h"
#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGDefs.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGScroll.h"
#include "wincomp/grid/SGSelectList.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace {

// A control whose edit finish can be refused and which records each cell-type notification code; a
// tab click shows the sheet whose index is the tab id.
class EditGrid : public CSGCtrl {
 public:
  bool vetoFinish = false;
  std::vector<long> codes;
  // Returning 0 refuses the finish.
  int OnEditFinish(int, long, CSGWnd*, const char*, int) override { return !vetoFinish; }
  int OnCellTypeNotify(long, int, long, long code, long) override {
    codes.push_back(code);
    return 1;
  }
  void OnSheetTabClicked(long id) override { SetCurrentSheet(static_cast<int>(id)); }
};

// A 6 x 20 grid with "c<col>r<row>" in every cell, in a shown 400 x 300 window beside
// a line edit that is not part of the grid.
struct Shown {
  // The host is 40 pixels taller than the grid, to hold the line edit below it at y = 305.
  Shown() {
    host.resize(400, 340);
    SGCreateGrid(grid, &host, QRect(0, 0, 400, 300));
    other = new QLineEdit(&host);
    other->setGeometry(0, 305, 200, 30);
    grid.SetColumnCount(6);
    grid.SetRowCount(20);
    for (int c = 0; c < 6; ++c)
      for (long r = 0; r < 20; ++r)
        grid.SetCellText(c, r, ("c" + std::to_string(c) + "r" + std::to_string(r)).c_str());
    host.show();
    // The window must be exposed and active before any widget in it can take the focus.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::setActiveWindow(&host);
    QApplication::processEvents();
  }
  QWidget* Editor() { return SGWidgetOf(grid.m_defEditCtrl); }
  // Repeated passes let handlers deferred with a zero-delay single shot, such as the editor's and
  // list's focus-loss checks, run before the test looks.
  void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  std::string Text(int c, long r) {
    const char* t = grid.GetCellText(c, r);
    return t ? t : "";
  }
  // Members start in declaration order, so the application exists before host and grid are built.
  bool app = plat::testing::EnsureQtApp() != nullptr;  // before any widget
  QWidget host;
  EditGrid grid;
  QLineEdit* other;
};

}  // namespace

TEST(SGQtEditing, KeysFinishAndContinue) {
  struct Case {
    const char* name;
    int col;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool stored;
    bool editing;
    int nextCol;
    long nextRow;
  };
  // Enter moves down a row; Shift+Tab moves left; Tab past the last column wraps to column 0 on
  // the same row; Escape drops the text and closes the editor.
  const Case cases[] = {
      {"enter", 2, Qt::Key_Return, Qt::NoModifier, true, true, 2, 3},
      {"shift+tab", 2, Qt::Key_Backtab, Qt::ShiftModifier, true, true, 1, 2},
      {"tab past the last column", 5, Qt::Key_Tab, Qt::NoModifier, true, true, 0, 2},
      {"escape", 2, Qt::Key_Escape, Qt::NoModifier, false, false, 2, 2},
  };
  for (const Case& k : cases) {
    // Each case gets a fresh window and starts on row 2.
    Shown s;
    ASSERT_EQ(s.grid.StartEdit(k.col, 2, 0), 0);
    s.Settle();
    ASSERT_TRUE(s.Editor()->isVisible()) << k.name;
    EXPECT_TRUE(s.Editor()->hasFocus()) << k.name;
    // The text is selected when editing starts, so typing replaces it.
    QTest::keyClicks(s.Editor(), "new");  // replaces the selected text
    QTest::keyClick(s.Editor(), k.key, k.mods);
    s.Settle();
    EXPECT_EQ(s.Text(k.col, 2), k.stored ? "new" : "c" + std::to_string(k.col) + "r2") << k.name;
    EXPECT_EQ(s.grid.m_editInProgress != 0, k.editing) << k.name;
    if (k.editing) {
      EXPECT_EQ(s.grid.m_editCol, k.nextCol) << k.name;
      EXPECT_EQ(s.grid.m_editRow, k.nextRow) << k.name;
      EXPECT_TRUE(s.Editor()->hasFocus()) << k.name;
    } else {
      EXPECT_FALSE(s.Editor()->isVisible()) << k.name;
    }
  }
}

TEST(SGQtEditing, RefusedFinishKeepsEditorTextAndCell) {
  Shown s;
  s.grid.vetoFinish = true;
  s.grid.StartEdit(1, 1, 0);
  s.Settle();
  QTest::keyClicks(s.Editor(), "bad");
  QTest::keyClick(s.Editor(), Qt::Key_Return);
  s.Settle();
  EXPECT_EQ(s.grid.m_editInProgress, 1);
  EXPECT_TRUE(s.Editor()->isVisible());
  EXPECT_TRUE(s.Editor()->hasFocus());
  EXPECT_EQ(s.grid.m_defEditCtrl.GetText(), "bad");
  EXPECT_EQ(s.Text(1, 1), "c1r1");
  EXPECT_EQ(s.grid.GetCurrentRow(), 1);
}

// After an entry ended with Enter the grid edits the cell below; one click on a button
// then both keeps that edit and presses the button.
TEST(SGQtEditing, OneClickOnAButtonAfterEnterReachesIt) {
  Shown s;
  CSGButtonType button;
  s.grid.SetCellType(4, 1, s.grid.AddCellType(&button));
  s.grid.StartEdit(1, 1, 0);
  s.Settle();
  QTest::keyClicks(s.Editor(), "2.5");
  QTest::keyClick(s.Editor(), Qt::Key_Return);
  s.Settle();
  // Enter keeps editing, now on the cell below.
  ASSERT_EQ(s.grid.m_editInProgress, 1);  // on the cell below
  ASSERT_EQ(s.grid.m_editRow, 2);
  QTest::keyClicks(s.Editor(), "7");
  RECT r;
  s.grid.GetCellRect(4, 1, &r);
  // The click finishes the pending "7" edit and also reaches the button, giving down, up and click
  // in that order.
  QTest::mouseClick(SGWidgetOf(*s.grid.m_CUGGrid), Qt::LeftButton, Qt::NoModifier,
                    QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  s.Settle();
  EXPECT_EQ(s.grid.m_editInProgress, 0);
  EXPECT_EQ(s.Text(1, 1), "2.5");
  EXPECT_EQ(s.Text(1, 2), "7");
  EXPECT_EQ(s.grid.codes, (std::vector<long>{SGN_BUTTON_DOWN, SGN_BUTTON_UP, SGN_BUTTON_CLICK}));
}

// A second sheet "Two" of the same size whose cells read "two"; its tab is clicked with
// the mouse. The window around the grid takes the focus on a click, as a page does.
void AddSecondSheet(Shown& s) {
  // Click focus on the host stands in for a page, which would take the focus were the grid not to
  // take it first.
  s.host.setFocusPolicy(Qt::ClickFocus);
  // The strip is made wide enough to show both tabs.
  s.grid.SetTabWidth(200);
  s.grid.SetSheetCount(2);
  s.grid.AddTab("One", 0);
  s.grid.AddTab("Two", 1);
  // The second sheet is filled, then sheet 0 is shown again.
  s.grid.SetCurrentSheet(1);
  s.grid.SetColumnCount(6);
  s.grid.SetRowCount(20);
  for (int c = 0; c < 6; ++c)
    for (long r = 0; r < 20; ++r) s.grid.SetCellText(c, r, "two");
  s.grid.SetCurrentSheet(0);
  s.Settle();
}

// Scans for the first x that HitTab gives to the tab, then clicks 3 pixels further in.
void ClickTab(Shown& s, int tab) {
  QWidget* strip = SGWidgetOf(*s.grid.m_CUGTab);
  ASSERT_TRUE(strip && strip->isVisible());
  int x = 0;
  while (x < strip->width() && s.grid.m_CUGTab->HitTab(x) != tab) ++x;
  ASSERT_LT(x, strip->width());
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, strip->height() / 2));
}

// An entry left without Enter ends in its own cell when another sheet is shown, by a
// click on its tab or by the program; an entry the owner refuses keeps the sheet.
TEST(SGQtEditing, AnEntryLeftForAnotherSheetStaysInItsOwnCell) {
  // Each pass checks one path: a tab click, then a direct SetCurrentSheet call.
  for (bool byTab : {true, false}) {
    Shown s;
    AddSecondSheet(s);
    ASSERT_EQ(s.grid.StartEdit(1, 2, 0), 0);
    s.Settle();
    QTest::keyClicks(s.Editor(), "new");
    if (byTab)
      ClickTab(s, 1);
    else
      s.grid.SetCurrentSheet(1);
    s.Settle();
    EXPECT_EQ(s.grid.GetCurrentSheet(), 1) << byTab;
    EXPECT_EQ(s.grid.m_editInProgress, 0) << byTab;
    // Sheet 1 is untouched, and the entry is found back in sheet 0.
    EXPECT_EQ(s.Text(1, 2), "two") << byTab;
    s.grid.SetCurrentSheet(0);
    EXPECT_EQ(s.Text(1, 2), "new") << byTab;
  }
  Shown s;
  AddSecondSheet(s);
  s.grid.vetoFinish = true;
  s.grid.StartEdit(1, 2, 0);
  s.Settle();
  QTest::keyClicks(s.Editor(), "bad");
  ClickTab(s, 1);
  s.Settle();
  // After the refusal the sheet, the strip's current tab, the editor's focus and its text all stay
  // as they were.
  EXPECT_EQ(s.grid.GetCurrentSheet(), 0);
  EXPECT_EQ(s.grid.m_CUGTab->m_currentTab, 0);
  EXPECT_EQ(s.grid.m_editInProgress, 1);
  EXPECT_TRUE(s.Editor()->hasFocus());
  EXPECT_EQ(s.grid.m_defEditCtrl.GetText(), "bad");
  // While the owner refuses, the direct call fails too, returning 2.
  EXPECT_EQ(s.grid.SetCurrentSheet(1), 2);
  s.grid.vetoFinish = false;
  // Once the finish is allowed, the same click goes through.
  ClickTab(s, 1);
  s.Settle();
  EXPECT_EQ(s.grid.GetCurrentSheet(), 1);
  EXPECT_EQ(s.Text(1, 2), "two");
  s.grid.SetCurrentSheet(0);
  EXPECT_EQ(s.Text(1, 2), "bad");
}

// A list closes itself just after it lost the focus; a list opened in the meantime (the
// owner's next list) stays open.
TEST(SGQtEditing, AChosenListsLateCloseLeavesTheNextListOpen) {
  Shown s;
  // Type 1 with newline-separated entries x and y; the cell starts on x.
  s.grid.SetCellType(1, 1, 1);
  s.grid.SetCellLabel(1, 1, "x\ny\n");
  s.grid.SetCellText(1, 1, "x");
  s.grid.GotoCell(1, 1);
  auto& type = s.grid.m_dropListType;
  type.ShowList();
  s.Settle();
  CSGLstBox& box = *type.m_listBox;
  QWidget* first = SGWidgetOf(box);
  ASSERT_TRUE(first && first->hasFocus());
  QTest::keyClick(first, Qt::Key_Down);
  QTest::keyClick(first, Qt::Key_Return);  // chosen: the focus goes back to the cells
  EXPECT_EQ(s.Text(1, 1), "y");
  // The second list opens while the first list's deferred focus loss is still queued; since the
  // first widget no longer belongs to its window, that late loss must not close the second.
  type.ShowList();  // before the first list's focus loss was handled
  QWidget* second = SGWidgetOf(box);
  ASSERT_NE(second, first);
  s.Settle();
  EXPECT_TRUE(box.IsWindow());
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(second->hasFocus());
}

TEST(SGQtEditing, OtherWindowCancelsOwnScrollBarDoesNot) {
  {
    Shown s;
    s.grid.StartEdit(1, 1, 0);
    s.Settle();
    QTest::keyClicks(s.Editor(), "x");
    // A click on a window outside the grid cancels the edit, leaving the cell unchanged.
    QTest::mouseClick(s.other, Qt::LeftButton);
    s.other->setFocus();
    s.Settle();
    EXPECT_EQ(s.grid.m_editInProgress, 0);
    EXPECT_EQ(s.Text(1, 1), "c1r1");
  }
  {
    Shown s;
    s.grid.StartEdit(1, 1, 0);
    s.Settle();
    QTest::keyClicks(s.Editor(), "x");
    QWidget* bar = SGWidgetOf(*s.grid.m_CUGVScroll);
    // Clicks the bar's track 30 pixels above its bottom end.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, bar->height() - 30));
    s.Settle();
    // Focus moving inside the grid finishes the edit without cancelling it.
    EXPECT_EQ(s.grid.m_editInProgress, 0);
    EXPECT_EQ(s.Text(1, 1), "x");
  }
}

TEST(SGQtEditing, EditorGrowsAndATwoLineEditorKeepsArrows) {
  Shown s;
  s.grid.StartEdit(2, 1, 0);
  s.Settle();
  const QRect start = s.Editor()->geometry();
  const int areaWidth = SGWidgetOf(*s.grid.m_CUGGrid)->width();
  std::vector<int> rights{start.right()};
  // Each time the editor's right edge changes it is recorded; the editor never extends past the
  // cell area.
  for (int i = 0; i < 80; ++i) {
    QTest::keyClick(s.Editor(), 'w');
    const QRect g = s.Editor()->geometry();
    if (g.right() != rights.back()) rights.push_back(g.right());
    EXPECT_LE(g.left() + g.width(), areaWidth);
  }
  s.Settle();
  ASSERT_GE(rights.size(), 2u);
  // Columns are 75 wide, so column 3 ends at 300; QRect::right is inclusive, so the edge lands at
  // 299, one pixel short.
  EXPECT_EQ(rights[1] + 1, 75 * 4 - 1);             // the end of the next cell, 1 pixel in
  EXPECT_GT(s.Editor()->height(), start.height());  // wrapped onto a second line
  // In a two-line editor, Up and Down stay in the text: the edit goes on in row 1.
  QTest::keyClick(s.Editor(), Qt::Key_Up);
  QTest::keyClick(s.Editor(), Qt::Key_Down);
  s.Settle();
  EXPECT_EQ(s.grid.m_editInProgress, 1);
  EXPECT_EQ(s.grid.m_editRow, 1);
}

TEST(SGQtClipboard, CopyPasteThroughTheSystemClipboard) {
  Shown s;
  QClipboard* cb = QGuiApplication::clipboard();
  s.grid.SetMultiSelectMode(1);
  s.grid.SetCellText(0, 0, "a");
  s.grid.SetCellText(1, 0, "b");
  s.grid.SetCellText(0, 1, "c");
  s.grid.SetCellText(1, 1, "d");
  s.grid.SelectRange(0, 0, 1, 1);
  s.grid.CopySelection();
  // Tabs separate columns and newlines separate rows, with no trailing newline.
  EXPECT_EQ(cb->text().toStdString(), "a\tb\nc\td");

  s.grid.GotoCell(3, 4);
  s.grid.GetGridInfo()->m_multiSelect->ClearAll();
  // With no selection, the current cell alone is copied.
  s.grid.CopySelection();
  EXPECT_EQ(cb->text().toStdString(), "c3r4");

  s.grid.GotoCell(1, 1);
  // Non-ASCII bytes and a CRLF row break are pasted; the bytes come back unchanged.
  cb->setText(QString::fromUtf8("\xc3\xa9\tb\r\nc"));
  EXPECT_EQ(s.grid.PasteFromClipboard(), 0);
  EXPECT_EQ(s.Text(1, 1), "\xc3\xa9");
  EXPECT_EQ(s.Text(2, 1), "b");
  EXPECT_EQ(s.Text(1, 2), "c");
  // The pasted block, columns 1 to 2 and rows 1 to 2, is left selected.
  EXPECT_EQ(s.grid.GetGridInfo()->m_multiSelect->IsSelected(2, 2, nullptr), 1);

  cb->clear();
  // An empty clipboard makes the paste fail, returning 1.
  EXPECT_EQ(s.grid.PasteFromClipboard(), 1);
}

TEST(SGQtPrint, SheetPrintsToAPdfThatAnotherToolRenders) {
  plat::testing::EnsureQtApp();
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  ASSERT_FALSE(pdftoppm.isEmpty()) << "pdftoppm (poppler-utils) is needed";
  QDir tmp(TV_TEST_TMPDIR);
  const QString pdf = tmp.filePath("grid.pdf");
  // Old outputs are removed first, so a stale page image cannot satisfy the checks.
  for (const char* f : {"grid.pdf", "gridpage-1.png", "gridpage-2.png", "gridpage-3.png"})
    QFile::remove(tmp.filePath(f));

  Shown s;
  s.grid.SetRowCount(60);  // 46 rows of 20 to a page: two pages
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  printer.setPageLayout(
      QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  {
    plat::CPrinterDC dc(&printer);
    // Columns 0 to 5 and rows 0 to 59 are printed.
    const int pages = s.grid.PrintInit(&dc, nullptr, 0, 0, 5, 59);
    ASSERT_EQ(pages, 2);
    for (int p = 1; p <= pages; ++p) {
      dc.StartPage();
      s.grid.PrintPage(&dc, p);
    }
    dc.EndDoc();
  }
  QProcess p;
  // Renders each page at 60 dpi to gridpage-N.png.
  p.start(pdftoppm, {"-r", "60", "-png", pdf, tmp.filePath("gridpage")});
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QImage one(tmp.filePath("gridpage-1.png")), two(tmp.filePath("gridpage-2.png"));
  ASSERT_FALSE(one.isNull());
  ASSERT_FALSE(two.isNull());
  EXPECT_FALSE(QFile::exists(tmp.filePath("gridpage-3.png")));
  // Ink inside the printable area (from 25 mm), none in the margin.
  auto inkIn = [](const QImage& img, double x0, double y0, double x1, double y1) {
    // A4 is 210 mm wide, so this gives pixels per millimetre.
    const double mm = img.width() / 210.0;
    int n = 0;
    for (int y = static_cast<int>(y0 * mm); y < static_cast<int>(y1 * mm); ++y)
      for (int x = static_cast<int>(x0 * mm); x < static_cast<int>(x1 * mm); ++x)
        n += qGray(img.pixel(x, y)) < 160;
    return n;
  };
  // Both pages carry ink in the first cells. Page one has none in its left 20 mm or its top 20 mm.
  EXPECT_GT(inkIn(one, 25, 25, 100, 60), 20);
  EXPECT_GT(inkIn(two, 25, 25, 100, 60), 20);
  EXPECT_EQ(inkIn(one, 0, 0, 20, 297), 0);
  EXPECT_EQ(inkIn(one, 0, 0, 210, 20), 0);
}

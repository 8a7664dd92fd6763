// The "Output: sheet" page: it ignores hints, hosts the data sheet over its whole client
// area, and prints the sheet to a PDF that independent tools read back.
#include "app/GridViewData.h"

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QtEndian>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <cstring>
#include <memory>

#include "platform/qt/WinApp.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/ScriptedUi.h"
#include "views/graph/GraphView.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGGridInfo.h"
#include "wincomp/grid/SGHeadings.h"
#include "wincomp/grid/SGSelectList.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace {

void Fill(KZ_MultiVarObj& t, int cols, int rows) {
  t.SetSize(cols, rows);
  t.m_nColumns = cols;
  t.m_nRows = rows;
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) t.m_ppData[c][r] = c * 1000 + r;
    t.m_Columns[c].SetAll(rows, 0, 0, "col" + std::to_string(c), "u", c == 0 ? 1 : 2);
  }
}

struct Page {
  Page() {
    plat::testing::EnsureQtApp();
    view = std::make_unique<CGridViewData>();
    view->resize(800, 600);
  }
  // The column heading's widget and the middle of column 1's heading in it.
  bool HeadingOfColumn1(QWidget** heading, QPoint* at) {
    KZ_GridData& g = view->Grid();
    *heading = SGWidgetOf(*g.m_CUGTopHdg);
    if (!*heading) return false;
    RECT cell{};
    g.GetCellRect(1, 0, &cell);
    *at = QPoint((cell.left + cell.right) / 2, (*heading)->height() / 2);
    return true;
  }
  std::unique_ptr<CGridViewData> view;
  CGraphView graph;
};

TEST(CGridViewData, HostsTheSheetAndIgnoresHints) {
  Page p;
  KZ_GridData& g = p.view->Grid();
  ASSERT_TRUE(g.IsWindow());
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells->window(), p.view->window());
  EXPECT_EQ(g.GetSheetCount(), 2);
  KZ_MultiVarObj t;
  Fill(t, 3, 5);
  p.view->LoadData(&t, &p.graph);
  EXPECT_EQ(p.view->GetData(), &t);
  EXPECT_EQ(g.GetCellText(0, 0), std::string("col0"));
  p.view->BackingImage();
  const int renders = p.view->RenderCount();
  p.view->OnUpdate(nullptr, 0, nullptr);
  p.view->OnUpdate(nullptr, 0xFFFF, nullptr);
  EXPECT_FALSE(p.view->IsStale());
  EXPECT_EQ(p.view->RenderCount(), renders);
}

TEST(CGridViewData, PrintsTheSheetToPdf) {
  const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  if (pdfinfo.isEmpty() || pdftoppm.isEmpty()) GTEST_SKIP() << "poppler tools missing";
  Page p;
  KZ_MultiVarObj t;
  Fill(t, 20, 300);
  p.view->LoadData(&t, &p.graph);
  // A folder of its own: runs of the tests side by side must not read each other's pages.
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString dir = scratch.path();
  const QString pdf = dir + "/sheet.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  ASSERT_TRUE(p.view->PrintTo(&printer));
  const int pages = p.view->PrintedPages();
  EXPECT_GT(pages, 1);

  QProcess info;
  info.start(pdfinfo, {pdf});
  ASSERT_TRUE(info.waitForFinished(30000));
  const QString out = QString::fromUtf8(info.readAllStandardOutput());
  const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(out);
  ASSERT_TRUE(m.hasMatch()) << out.toStdString();
  EXPECT_EQ(m.captured(1).toInt(), pages);

  QProcess ppm;
  ppm.start(pdftoppm, {"-png", "-r", "50", "-f", "1", "-l", "1", pdf, dir + "/page"});
  ASSERT_TRUE(ppm.waitForFinished(30000));
  QDir d(dir);
  const QStringList pngs = d.entryList({"page*.png"});
  ASSERT_EQ(pngs.size(), 1);
  QImage img(dir + "/" + pngs[0]);
  ASSERT_FALSE(img.isNull());
  int dark = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) dark += qGray(img.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50);  // grid lines and numbers
  QDir(dir).removeRecursively();
}

TEST(CGridViewData, PrintPreviewOpens) {
  Page p;
  // The application holds the printer; the program started by other tests of this binary
  // stays the application (a second one would take its place for good).
  std::optional<plat::CWinApp> own;
  if (!plat::AfxGetApp()) own.emplace("Tremvia");
  KZ_MultiVarObj t;
  Fill(t, 3, 10);
  p.view->LoadData(&t, &p.graph);
  // The preview's window is looked for until it shows, then closed.
  bool opened = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&opened, &poll] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dlg = qobject_cast<QPrintPreviewDialog*>(w);
      if (dlg && dlg->isVisible()) {
        opened = true;
        poll.stop();
        dlg->reject();
      }
    }
  });
  poll.start(20);
  QTimer::singleShot(20000, &poll, [&poll] { poll.stop(); });  // not after the test
  p.view->OnFilePrintPreview();
  EXPECT_TRUE(opened);
  EXPECT_GE(p.view->PrintedPages(), 1);
}

// "999" typed over Sheet-1's first value and left without Enter, then a click on the
// "Sheet-2" tab: the first table takes it, the second table's first density stays.
TEST(CGridViewData, AnEntryLeftForTheOtherSheetEndsInItsOwnTable) {
  Page p;
  p.view->show();
  p.view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(p.view.get()));
  KZ_MultiVarObj t;
  Fill(t, 2, 5);
  t.m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  Fill(*t.m_pSubTable, 2, 8);
  KZ_MultiVarObj& second = *t.m_pSubTable;
  p.view->LoadData(&t, &p.graph);
  KZ_GridData& g = p.view->Grid();
  ASSERT_EQ(g.GetCurrentSheet(), 0);
  QApplication::processEvents();
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  RECT r{};
  g.GetCellRect(1, KZ_GridData::kHeadRows, &r);
  QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier,
                    QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  QTest::keyClick(cells, '9');  // a key typed on the cell opens the editor with it
  QApplication::processEvents();
  ASSERT_TRUE(g.m_editInProgress);
  QTest::keyClicks(SGWidgetOf(g.m_defEditCtrl), "99");
  ASSERT_EQ(g.m_defEditCtrl.GetText(), "999");

  QWidget* tabs = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < tabs->width() && g.m_CUGTab->HitTab(x) != 1) ++x;
  ASSERT_LT(x, tabs->width());
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, tabs->height() / 2));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(g.GetCurrentSheet(), 1);
  EXPECT_EQ(g.m_editInProgress, 0);
  EXPECT_DOUBLE_EQ(t.m_ppData[1][0], 999);
  EXPECT_DOUBLE_EQ(second.m_ppData[1][0], 1000);
  EXPECT_DOUBLE_EQ(g.GetCellNumber(1, KZ_GridData::kHeadRows), 1000);
}

// With no table on the sheet in front, Print and Print Preview say so and open nothing:
// no empty preview, no page of another view.
TEST(CGridViewData, AnEmptySheetSaysThereIsNothingToPrint) {
  Page p;
  std::optional<plat::CWinApp> own;
  if (!plat::AfxGetApp()) own.emplace("Tremvia");
  int dialogs = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      ++dialogs;
      w->close();
    }
  });
  closer.start(50);
  plat::testing::ScriptedUi ui;
  for (UINT id : {UINT(ID_FILE_PRINT), UINT(ID_FILE_PRINT_PREVIEW)})
    EXPECT_TRUE(p.view->OnCmdMsg(id, nullptr)) << id;
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(ui.PaneTexts().size(), 2u);
  for (const auto& t : ui.PaneTexts())
    EXPECT_EQ(t.text, "Sheet-1 holds no table: nothing to print.");
  // A table on the sheet: the preview opens.
  KZ_MultiVarObj t;
  Fill(t, 3, 10);
  p.view->LoadData(&t, &p.graph);
  p.view->OnCmdMsg(ID_FILE_PRINT_PREVIEW, nullptr);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(ui.PaneTexts().size(), 2u);
}

// "Save to SAC file..." chosen with the mouse from the popup menu of a column heading:
// the file holds the column as one trace (read back by its header bytes here; the full
// field check against the independent reader is in the data sheet's own tests).
TEST(CGridViewData, SacFileFromTheHeadingPopupMenu) {
  Page p;
  p.view->show();
  KZ_MultiVarObj t;
  Fill(t, 3, 6);
  p.view->LoadData(&t, &p.graph);
  QWidget* heading = nullptr;
  QPoint at;
  ASSERT_TRUE(p.HeadingOfColumn1(&heading, &at));

  const std::string path = std::string(TV_TEST_TMPDIR) + "/heading.sac";
  QFile::remove(QString::fromStdString(path));
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::SaveFile, "Save to SAC file", path);
  QStringList items;
  QTimer::singleShot(0, [&items] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* save = nullptr;
    for (QAction* a : menu->actions()) {
      items << a->text();
      if (a->text() == "Save to SAC file...") save = a;
    }
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(save).center());
  });
  QTest::mouseClick(heading, Qt::RightButton, {}, at);
  EXPECT_TRUE(items.contains("Save to SAC file..."));
  EXPECT_EQ(ui.PendingExpectations(), 0u);

  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray b = f.readAll();
  ASSERT_EQ(b.size(), 632 + 6 * 4);
  auto i32 = [&b](int at) { return qFromLittleEndian<qint32>(b.constData() + at); };
  auto f32 = [&i32](int at) {
    const qint32 bits = i32(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  };
  EXPECT_EQ(i32(280 + 4 * 9), 6);          // NPTS
  EXPECT_FLOAT_EQ(f32(0), 1.0f);           // DELTA: column 0 counts 0, 1, 2, ...
  EXPECT_EQ(b.mid(440 + 8, 4), "col1");    // KEVNM
  EXPECT_FLOAT_EQ(f32(632), 1000.0f);      // column 1's first sample
  EXPECT_FLOAT_EQ(f32(632 + 20), 1005.0f);
}

// The empty sheet, before any command filled it: a right click on its cells opens a popup
// with "Load KV0 file", and the file chosen fills the sheet and the graph page.
TEST(CGridViewData, AnEmptySheetLoadsAKv0FileFromItsPopup) {
  Page p;
  p.view->show();
  KZ_GridData& g = p.view->Grid();
  g.SetGraph(&p.graph);
  ASSERT_EQ(g.CurrentTable(), nullptr);
  KZ_MultiVarObj written;
  Fill(written, 2, 5);
  const std::string path = std::string(TV_TEST_TMPDIR) + "/empty_sheet.kv0";
  ASSERT_EQ(written.SaveKVData(path), 1);

  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load KV0 file", path);
  QStringList items;
  QTimer::singleShot(0, [&items] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* load = nullptr;
    for (QAction* a : menu->actions()) {
      items << a->text();
      if (a->text() == "Load KV0 file") load = a;
    }
    ASSERT_NE(load, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(load).center());
  });
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  ASSERT_NE(cells, nullptr);
  QTest::mouseClick(cells, Qt::RightButton, {}, cells->rect().center());
  EXPECT_EQ(items, QStringList{"Load KV0 file"});
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  const KZ_MultiVarObj* t = g.CurrentTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_nColumns, 2);
  EXPECT_EQ(g.ShownRows(), 5);
  EXPECT_EQ(p.graph.GetData(), t);
  EXPECT_EQ(std::string(g.GetCellText(1, KZ_GridData::kHeadRows + 4)), "1004.");
}

// Right-clicks `at` on `w` and chooses `item` from the popup menu that opens.
void ChooseFromPopup(QWidget* w, QPoint at, const QString& item) {
  bool chosen = false;
  QTimer::singleShot(0, [&chosen, item] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      if (a->text() != item) continue;
      chosen = true;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      return;
    }
    menu->close();
  });
  QTest::mouseClick(w, Qt::RightButton, {}, at);
  EXPECT_TRUE(chosen) << item.toStdString();
}

// Values pasted through the cell popup are the table's: the graph draws them and "Save as
// KV0 file" from the corner popup writes them. A paste a cell cannot take is refused in one
// box that names the cell, and the table, the cells and the file stay as they were.
TEST(CGridViewData, PastedValuesAreWhatTheGraphAndTheSaveUse) {
  Page p;
  p.view->show();
  KZ_MultiVarObj t;
  Fill(t, 3, 6);
  p.view->LoadData(&t, &p.graph);
  KZ_GridData& g = p.view->Grid();
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  QWidget* corner = SGWidgetOf(*g.m_CUGCnrBtn);
  ASSERT_NE(cells, nullptr);
  ASSERT_NE(corner, nullptr);
  const auto centre = [&g](int col, long row) {
    RECT r{};
    g.GetCellRect(col, row, &r);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  const auto text = [&g](int col, long row) {
    const char* c = g.GetCellText(col, row);
    return std::string(c ? c : "");
  };

  QGuiApplication::clipboard()->setText("7.5\t-8.25");
  QTest::mouseClick(cells, Qt::LeftButton, {}, centre(1, 5));
  ASSERT_EQ(g.GetCurrentColumn(), 1);
  ASSERT_EQ(g.GetCurrentRow(), 5);
  {
    plat::testing::ScriptedUi ui;
    ChooseFromPopup(cells, centre(1, 5), "Paste");
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  EXPECT_EQ(text(1, 5), "7.5");
  EXPECT_EQ(text(2, 5), "-8.25");
  EXPECT_EQ(t.m_ppData[1][1], 7.5);
  EXPECT_EQ(t.m_ppData[2][1], -8.25);
  EXPECT_EQ(p.graph.GetData(), &t);

  // A refused paste: text into a number column.
  QGuiApplication::clipboard()->setText("abc");
  QTest::mouseClick(cells, Qt::LeftButton, {}, centre(2, 6));
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage("sample 2 of column 2 (col2) takes a number, and \"abc\" is not one", IDOK);
    ChooseFromPopup(cells, centre(2, 6), "Paste");
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
  }
  EXPECT_EQ(t.m_ppData[2][2], 2002);
  EXPECT_EQ(text(2, 6), "2002.");

  const std::string path = std::string(TV_TEST_TMPDIR) + "/pasted.kv0";
  QFile::remove(QString::fromStdString(path));
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::SaveFile, "Save as KV0 file", path);
    ChooseFromPopup(corner, corner->rect().center(), "Save as KV0 file");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
  // The file's second sample row: 1, then the two pasted values.
  const qsizetype first = lines.indexOf(QRegularExpression("^0\\.000000 1000\\.000000 .*"));
  ASSERT_GE(first, 0) << f.fileName().toStdString();
  ASSERT_GT(lines.size(), first + 2);
  EXPECT_EQ(lines[first + 1].simplified(), "1.000000 7.500000 -8.250000");
  EXPECT_EQ(lines[first + 2].simplified(), "2.000000 1002.000000 2002.000000");
}

// The sheet's cells take Ctrl+V and Ctrl+C themselves, where no window's shortcut takes the
// keys first (a page shown before the window has updated its commands): the pasted values
// reach the table, and the copy takes the cell's text.
TEST(CGridViewData, CtrlVAndCtrlCOnTheCellsPasteIntoTheTableAndCopy) {
  Page p;
  p.view->show();
  KZ_MultiVarObj t;
  Fill(t, 3, 6);
  p.view->LoadData(&t, &p.graph);
  KZ_GridData& g = p.view->Grid();
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  ASSERT_NE(cells, nullptr);
  RECT r{};
  g.GetCellRect(1, 5, &r);
  QTest::mouseClick(cells, Qt::LeftButton, {},
                    QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  cells->setFocus();
  ASSERT_EQ(g.GetCurrentRow(), 5);
  QGuiApplication::clipboard()->setText("7.5\t-8.25");
  {
    plat::testing::ScriptedUi ui;
    QTest::keyClick(cells, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text.rfind("Pasted 2 values into the table", 0), 0u)
        << ui.PaneTexts().back().text;
  }
  EXPECT_EQ(t.m_ppData[1][1], 7.5);
  EXPECT_EQ(t.m_ppData[2][1], -8.25);
  EXPECT_FALSE(g.m_editInProgress);
  // The paste left its two cells selected; one cell chosen again.
  g.GetCellRect(1, 6, &r);
  QTest::mouseClick(cells, Qt::LeftButton, {},
                    QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  {
    plat::testing::ScriptedUi ui;
    QTest::keyClick(cells, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), g.GetCellText(1, 6));
  }
  EXPECT_FALSE(g.m_editInProgress);
  // Ctrl let go with nothing held (a simulated release still reports Ctrl held, which later
  // tests' moves would read as a Ctrl+move).
  QTest::keyRelease(cells, Qt::Key_Control);
}

// Typed into a sample cell with the keys: a text that is not a number leaves the cell
// showing the value the table holds (which the graph draws and a save writes), and the
// status bar names the cell; a number typed next reaches the table and the cell.
// The corner popup's items on both sheets, chosen with the mouse: Sheet-2 holding a
// probability density (bars) took "Select all" and "+/- symbole size" and changed nothing
// while the status bar said "Ready". Each item does what it says and says so, or says in
// one box why it cannot.
TEST(CGridViewData, CornerItemsActOnTheSheetInFrontOrSayWhyNot) {
  Page p;
  p.view->show();
  p.view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(p.view.get()));
  KZ_MultiVarObj t;
  Fill(t, 2, 30);
  t.m_Columns[1].m_nPlotStyle = 1;  // circles
  t.m_pSubTable = std::make_unique<KZ_MultiVarObj>();
  t.m_pSubTable->SetSize(16, 500);
  int first = 0, last = -1;
  t.GetAxisIndexRange(&first, &last);
  ASSERT_TRUE(t.ProbabilityDensity(&t.m_Columns[1], first, last, t.m_pSubTable.get(), 1000,
                                   1029, 6, 1));
  KZ_MultiVarObj& density = *t.m_pSubTable;
  p.view->LoadData(&t, &p.graph);
  KZ_GridData& g = p.view->Grid();
  QApplication::processEvents();
  const auto showSheet = [&](int sheet) {
    QWidget* tabs = SGWidgetOf(*g.m_CUGTab);
    int x = 0;
    while (x < tabs->width() && g.m_CUGTab->HitTab(x) != sheet) ++x;
    ASSERT_LT(x, tabs->width());
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, tabs->height() / 2));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_EQ(g.GetCurrentSheet(), sheet);
  };
  const auto selected = [&g] {
    CSGSelectList& sel = *g.GetGridInfo()->m_multiSelect;
    int col = 0, n = 0;
    long row = 0;
    for (int rc = sel.EnumFirst(&col, &row); rc == 0; rc = sel.EnumNext(&col, &row)) ++n;
    return n;
  };
  QWidget* corner = SGWidgetOf(*g.m_CUGCnrBtn);
  ASSERT_NE(corner, nullptr);
  struct Case {
    int sheet;
    const char* item;
    const char* box;   // the box's words, when the item cannot act
    const char* said;  // the start of the status text, when it acts
    KZ_MultiVarObj* table;
    float scale;       // the table's symbol size afterwards, as a factor of before
    int cells;         // the cells selected afterwards (-1: not looked at)
  };
  const int densityRows = KZ_GridData::kHeadRows + density.m_Columns[0].m_nCount;
  const Case cases[] = {
      {0, "Select all", nullptr, "Sheet-1: all 34 row(s) of 2 column(s) selected", &t, 1, 68},
      {0, "+ symbole size", nullptr, "Symbols of the Sheet-1 graph made larger", &t, 1.5f, -1},
      {0, "- symbole size", nullptr, "Symbols of the Sheet-1 graph made smaller", &t, 1 / 1.5f, -1},
      {1, "Select all", nullptr, "Sheet-2: all ", &density, 1,
       densityRows * density.m_nColumns},
      {1, "+ symbole size", "Sheet-2 draws no symbols", nullptr, &density, 1, -1},
      {1, "- symbole size", "Sheet-2 draws no symbols", nullptr, &density, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Sheet-") + std::to_string(c.sheet + 1) + ": " + c.item);
    showSheet(c.sheet);
    const float before = c.table->m_fSizeScale;
    plat::testing::ScriptedUi ui;
    if (c.box) ui.ExpectMessage(c.box, IDOK);
    const QPoint at = corner->rect().center();
    ChooseFromPopup(corner, at, c.item);
    QApplication::processEvents();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.MessageTexts().size(), c.box ? 1u : 0u);
    EXPECT_FLOAT_EQ(c.table->m_fSizeScale, before * c.scale);
    if (c.said) {
      std::string pane;
      for (const auto& pt : ui.PaneTexts())
        if (pt.pane == 0) pane = pt.text;
      EXPECT_EQ(pane.rfind(c.said, 0), 0u) << pane;
    }
    if (c.cells >= 0) {
      EXPECT_EQ(selected(), c.cells);
    }
  }
}

TEST(CGridViewData, TextTypedIntoANumberCellIsNotShownOverTheTablesValue) {
  Page p;
  p.view->show();
  p.view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(p.view.get()));
  KZ_MultiVarObj t;
  Fill(t, 3, 6);
  p.view->LoadData(&t, &p.graph);
  KZ_GridData& g = p.view->Grid();
  QApplication::processEvents();
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  RECT r{};
  g.GetCellRect(1, KZ_GridData::kHeadRows + 2, &r);
  const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const auto type = [&](const char* text) {
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    QTest::keyClick(cells, text[0]);  // a key typed on the cell opens the editor with it
    QApplication::processEvents();
    ASSERT_TRUE(g.m_editInProgress);
    QTest::keyClicks(SGWidgetOf(g.m_defEditCtrl), text + 1);
    QTest::keyClick(SGWidgetOf(g.m_defEditCtrl), Qt::Key_Return);
    QApplication::processEvents();
    // Enter goes on editing the cell below; Escape leaves that one as it was.
    ASSERT_TRUE(g.m_editInProgress);
    ASSERT_EQ(g.m_editRow, KZ_GridData::kHeadRows + 3);
    QTest::keyClick(SGWidgetOf(g.m_defEditCtrl), Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_FALSE(g.m_editInProgress);
  };
  const auto shown = [&g] {
    const char* c = g.GetCellText(1, KZ_GridData::kHeadRows + 2);
    return std::string(c ? c : "");
  };
  // The refusal stays on the status bar until a text is taken: left standing it would say
  // that the value the cell then shows was not taken.
  plat::testing::ScriptedUi ui;
  const auto lastPane = [&ui] {
    for (auto it = ui.PaneTexts().rbegin(); it != ui.PaneTexts().rend(); ++it)
      if (it->pane == 0) return it->text;
    return std::string();
  };
  {
    type("abc");
    EXPECT_DOUBLE_EQ(t.m_ppData[1][2], 1002);
    EXPECT_EQ(shown(), KZ_GridData::NumberText(1002));
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find("sample 2 of column 1 (col1) takes a number, "
                                              "and \"abc\" is not one"),
              std::string::npos)
        << ui.PaneTexts().back().text;
  }
  type("7.25");
  EXPECT_DOUBLE_EQ(t.m_ppData[1][2], 7.25);
  EXPECT_EQ(shown(), "7.25");
  EXPECT_EQ(lastPane(), "Ready");
  EXPECT_DOUBLE_EQ(t.m_ppData[1][3], 1003);
}


// The heading popup's role, scale and style items change no value a cell shows, so each
// says in the status bar what it did: none leaves "Ready" behind. Sheet-1's heading of
// column 1 (a Y column) is right-clicked with the mouse.
TEST(CGridViewData, HeadingRoleAndStyleItemsSayWhatTheyDid) {
  Page p;
  p.view->show();
  KZ_MultiVarObj t;
  Fill(t, 3, 6);
  p.view->LoadData(&t, &p.graph);
  QWidget* heading = nullptr;
  QPoint at;
  ASSERT_TRUE(p.HeadingOfColumn1(&heading, &at));
  struct Case {
    const char* item;
    const char* said;
  };
  const Case cases[] = {
      {"Set as X-axis", "The column 1 (col1) set as the X axis"},
      {"Set as Y-axis", "The column 1 (col1) set as a Y axis"},
      {"Unselect All Y", "No column is a Y axis now"},
      {"Swap X<->Y...", "X and Y axes swapped on 1 column(s)"},
      {"Unselect All", "No column is an axis now"},
      {"XY <-> Polar plot", "The graph draws in polar coordinates"},
      {"Log scale...", "The column 1 (col1) drawn on a log scale"},
      {"on Circles", "The column 1 (col1) drawn with circles"},
      {"off Lines", "The column 1 (col1) drawn without lines"},
      {"on Bars", "The column 1 (col1) drawn with bars"},
      {"on Err bars", "The column 1 (col1) drawn with error bars"},
      {"on Sel flag", "The column 1 (col1) selected (*)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    plat::testing::ScriptedUi ui;
    ChooseFromPopup(heading, at, c.item);
    QApplication::processEvents();
    EXPECT_TRUE(ui.MessageTexts().empty());
    std::string pane;
    for (const auto& pt : ui.PaneTexts())
      if (pt.pane == 0) pane = pt.text;
    EXPECT_EQ(pane, c.said);
  }
}

}  // namespace

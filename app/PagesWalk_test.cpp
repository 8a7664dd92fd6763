// The pages as a new user meets them: the program started on the sample, a page's tab
// clicked, and what the page then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <utility>

#include "app/AppTestKit.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"

namespace {

// Share of the page's pixels that are not white (checked on every second pixel).
double Ink(QWidget* page) {
  const QImage img = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (img.isNull() || img.width() == 0 || img.height() == 0) return 0.0;
  int n = 0, all = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2, ++all) n += img.pixel(x, y) != qRgb(255, 255, 255);
  return static_cast<double>(n) / all;
}

// Clicks the tab of page `index` of `pane` as the user does and returns the page shown.
QWidget* ClickTab(CWCTabViewContainer& pane, int index) {
  const RECT tab = pane.TabScreenRect(index);
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  QApplication::processEvents();
  EXPECT_EQ(pane.GetActivePageIndex(), index);
  return pane.GetPage(index);
}

}  // namespace

// Before any event is loaded the "Trace" and "Wave" pages have nothing to draw; each says
// so instead of staying blank.
TEST(PagesWalk, TraceAndWavePagesSayThatNoEventIsLoaded) {
  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  CTremviaDoc& doc = *f.GetDoc();
  // No event in memory, whatever earlier tests opened; the document's own one comes back.
  std::unique_ptr<CAEWave> kept = std::exchange(doc.m_pWave, std::make_unique<CAEWave>());
  doc.m_Host.UpdateAllViews(nullptr, 0, nullptr);

  ASSERT_EQ(f.m_tabTopLeft.GetPageTitle(0), "Trace");
  QWidget* trace = ClickTab(f.m_tabTopLeft, 0);
  ASSERT_NE(dynamic_cast<CTraceView*>(trace), nullptr);
  EXPECT_GT(Ink(trace), 0.0005) << "the Trace page is blank";

  ASSERT_EQ(f.m_tabBottomLeft.GetPageTitle(1), "Wave");
  QWidget* wave = ClickTab(f.m_tabBottomLeft, 1);
  ASSERT_NE(dynamic_cast<CWaveView*>(wave), nullptr);
  EXPECT_GT(Ink(wave), 0.0005) << "the Wave page is blank";

  doc.m_pWave = std::move(kept);
  doc.m_Host.UpdateAllViews(nullptr, 0, nullptr);
  f.m_tabBottomLeft.SetActivePageIndex(0);
}

// The pages as a new user meets them: the program started on the sample, a page's tab
// clicked, what the page then shows, and what its popup's items do.
// Mouse events go through the windows, so that a right click becomes a context-menu
// request as the window system makes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/AppTestKit.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"
#include "views/timeseries/TSView.h"
#include "views/timeseries/TSView_testkit.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"

using apptest::ChooseFromPopup;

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
  plat::testing::WindowClick(&pane, Qt::LeftButton,
                             QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
  QApplication::processEvents();
  EXPECT_EQ(pane.GetActivePageIndex(), index);
  return pane.GetPage(index);
}


// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The program as started, shown, with no event, no main series and its own first peak
// list, whatever earlier tests left; the document's own objects come back afterwards.
class PagesWalk : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    keptWave = std::exchange(doc.m_pWave, std::make_unique<CAEWave>());
    keptSeries = std::move(doc.m_pTS);
    keptPeaks = std::exchange(doc.m_pPeak[0], std::make_unique<CAEPeak>());
    doc.m_Host.UpdateAllViews(nullptr, 0, nullptr);
  }
  void TearDown() override {
    doc.m_pWave = std::move(keptWave);
    doc.m_pTS = std::move(keptSeries);
    doc.m_pPeak[0] = std::move(keptPeaks);
    doc.m_Host.UpdateAllViews(nullptr, 0, nullptr);
    f.m_tabBottomLeft.SetActivePageIndex(0);
  }
  static CMainFrame& Shown() {
    CMainFrame& m = apptest::Frame();
    m.show();
    return m;
  }
  CMainFrame& f = Shown();
  CTremviaDoc& doc = *f.GetDoc();
  std::unique_ptr<CAEWave> keptWave;
  std::unique_ptr<KZ_TSdata> keptSeries;
  std::unique_ptr<CAEPeak> keptPeaks;
};

}  // namespace

// Before any event is loaded the "Trace" and "Wave" pages have nothing to draw; each says
// so instead of staying blank.
TEST_F(PagesWalk, TraceAndWavePagesSayThatNoEventIsLoaded) {
  ASSERT_EQ(f.m_tabTopLeft.GetPageTitle(0), "Trace");
  QWidget* trace = ClickTab(f.m_tabTopLeft, 0);
  ASSERT_NE(dynamic_cast<CTraceView*>(trace), nullptr);
  EXPECT_GT(Ink(trace), 0.0005) << "the Trace page is blank";

  ASSERT_EQ(f.m_tabBottomLeft.GetPageTitle(1), "Wave");
  QWidget* wave = ClickTab(f.m_tabBottomLeft, 1);
  ASSERT_NE(dynamic_cast<CWaveView*>(wave), nullptr);
  EXPECT_GT(Ink(wave), 0.0005) << "the Wave page is blank";
}

// "Save AVG as Kurvo..." writes a table only from a main series with a shown pair of
// channels named "Strain"; without either the item says what is missing instead of doing
// nothing.
TEST_F(PagesWalk, SaveAvgAsKurvoSaysWhatIsMissing) {
  ASSERT_EQ(f.m_tabBottomLeft.GetPageTitle(0), "TS");
  QWidget* ts = ClickTab(f.m_tabBottomLeft, 0);
  ASSERT_NE(dynamic_cast<CTSView*>(ts), nullptr);
  // No main series at all (the samples have none), then one without "Strain" channels.
  {
    plat::testing::ScriptedUi ui;
    ASSERT_TRUE(ChooseFromPopup(ts, CTSView::ID_TS_SAVEAVG));
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("No main time series"), std::string::npos);
  }
  doc.m_pTS = tstest::MakeSeries(0, {"Stress", "Pressure", "Load", "Displacement"}, {0, 1000, 2000},
                                 {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
  {
    plat::testing::ScriptedUi ui;
    ASSERT_TRUE(ChooseFromPopup(ts, CTSView::ID_TS_SAVEAVG));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{CTSView::kNoStrainPair});
  }
}

// "Corrects time of PEAK" times the peaks from the main series' AE counter; with a peak
// list but no main series (as in the sample) the item says so instead of doing nothing.
TEST_F(PagesWalk, CorrectsTimeOfPeakWithoutMainSeriesSaysSo) {
  QWidget* ts = ClickTab(f.m_tabBottomLeft, 0);
  ASSERT_NE(dynamic_cast<CTSView*>(ts), nullptr);
  tstest::SetPeaks(*doc.m_pPeak[0], {{0.5, 4}, {0.7, 8}});
  {
    plat::testing::ScriptedUi ui;
    ASSERT_TRUE(ChooseFromPopup(ts, CTSView::ID_TS_PEAKTIME));
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("No main time series"), std::string::npos);
  }
  EXPECT_DOUBLE_EQ(doc.m_pPeak[0]->GetTime(1), 0.7);  // the list is left as it was
}

// "Load Waveform" of the "TS" page loads an event; the "Trace" page, shown beside it, then
// draws it instead of keeping the picture from before the load.
TEST_F(PagesWalk, LoadWaveformFromTheTSPageRedrawsTheTracePage) {
  QWidget* trace = ClickTab(f.m_tabTopLeft, 0);
  auto* ts = dynamic_cast<CTSView*>(ClickTab(f.m_tabBottomLeft, 0));
  ASSERT_NE(ts, nullptr);
  QApplication::processEvents();
  PaintCounter counter;
  trace->installEventFilter(&counter);
  {
    // A waveform object that knows no event folder asks for the file.
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "",
                        (std::filesystem::path(apptest::SamplePad()).parent_path() /
                         "CUBE.00/000000.WAV")
                            .string());
    ASSERT_TRUE(ChooseFromPopup(ts, CTSView::ID_TS_LOADWAVE));
  }
  ASSERT_GT(doc.m_pWave->GetNumChannels(), 0) << "the sample's first event";
  QApplication::processEvents();
  EXPECT_GT(counter.paints, 0) << "the Trace page kept its picture from before the load";
  trace->removeEventFilter(&counter);
}

// Without an event the "Trace" page's picking and template items and the "Wave" page's
// locating and storing cannot do anything; the popups show them disabled rather than
// offering items that do nothing, and leave the page's own settings enabled.
TEST_F(PagesWalk, PopupsDisableEventCommandsWithoutAnEvent) {
  struct Case {
    CWCTabViewContainer* tabs;
    int page;
    std::vector<UINT> disabled, enabled;
  };
  const Case cases[] = {
      {&f.m_tabTopLeft, 0,
       {CTraceView::ID_TRACE_PICKUP, CTraceView::ID_TRACE_AR2, CTraceView::ID_TRACE_AR5,
        CTraceView::ID_TRACE_AR10, CTraceView::ID_TRACE_AR20, CTraceView::ID_TRACE_TEMPLATE},
       {CTraceView::ID_TRACE_ZOOM}},
      {&f.m_tabBottomLeft, 1,
       {CWaveView::ID_WAVE_LOCATE, CWaveView::ID_WAVE_SAVELOC, CWaveView::ID_WAVE_NOISE},
       {CWaveView::ID_WAVE_NORMALIZE, CWaveView::ID_WAVE_SORTART}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    QWidget* page = ClickTab(*c.tabs, c.page);
    std::map<UINT, bool> enabled;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      std::function<void(QMenu*)> list = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
          if (a->menu()) list(a->menu());
          else if (!a->isSeparator()) enabled[a->data().toUInt()] = a->isEnabled();
        }
      };
      list(menu);
      QTest::keyClick(menu, Qt::Key_Escape);
    });
    plat::testing::WindowClick(page, Qt::RightButton, page->rect().center());
    QApplication::processEvents();
    for (UINT id : c.disabled) {
      ASSERT_TRUE(enabled.count(id)) << id << " not in the popup";
      EXPECT_FALSE(enabled[id]) << id;
    }
    for (UINT id : c.enabled) EXPECT_TRUE(enabled[id]) << id;
  }
}

// The TS page's "Correct unOrdered PEAK", chosen from the page's popup in the running
// program, its dialog filled in with keys: the status bar says which peaks were shifted,
// and a shift that moves no peak says that none was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/AppTestKit.h"
#include "platform/testing/ScriptedUi.h"
#include "views/timeseries/TSView.h"
#include "views/timeseries/TSView_testkit.h"
#include "wincomp/maskededit/WChhmmssEdit.h"

namespace {

// Replaces the text of an edit of the dialog by typing.
void Type(QWidget* edit, const QString& keys) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, keys);
}

}  // namespace

// Four ordered peaks; the dialog's index, base and the two reset times typed, OK with Enter.
// A shift of no peak (the dialog's defaults, index 0 with base 2: "Times of peaks 0 to -1
// shifted by 0 s"; an index past the last peak with base 1) leaves every time and says
// that no peak was shifted; an index past the last peak with base 2 names the peaks that
// were shifted, not those up to the index.
TEST(TSPageCorrectPeak, TheStatusBarSaysWhichPeaksWereShiftedOrThatNoneWas) {
  CMainFrame& f = apptest::Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  CTremviaDoc& doc = *f.GetDoc();
  CAEPeak& pk = *doc.GetPeak(0);
  const CAEPeak kept = pk;  // the list the program had, put back at the end
  QWidget* page = apptest::ShowPageOf<CTSView>(f);
  ASSERT_NE(page, nullptr);
  struct Case {
    const char* index;
    const char* base;
    const char* reset2;  // hh of Reset Time-2 (Reset Time-1 stays 00:00:00)
    std::string said;
    std::vector<double> shifts;  // of each peak's time, s
  } cases[] = {
      {"0", "2", "00", "No peak was shifted: Reset Time-1 and Reset Time-2 are equal",
       {0, 0, 0, 0}},
      {"0", "2", "01", "No peak was shifted: no peak lies before index 0", {0, 0, 0, 0}},
      {"9", "1", "01", "No peak was shifted: no peak lies at index 9 or after it (4 peaks)",
       {0, 0, 0, 0}},
      {"2", "1", "01", "Times of peaks 2 to the last shifted by 3600 s", {0, 0, 3600, 3600}},
      {"9", "2", "01", "Times of peaks 0 to 3 shifted by -3600 s",
       {-3600, -3600, -3600, -3600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << ", base " << c.base
                                    << ", Reset Time-2 " << c.reset2 << ":00:00");
    tstest::SetPeaks(pk, {{10, 1}, {20, 1}, {30, 1}, {40, 1}});
    std::vector<double> before;
    for (int i = 0; i < 4; ++i) before.push_back(pk.GetTime(i));
    plat::testing::ScriptedUi ui;
    apptest::OnNextDialog([&](QDialog* dlg) {
      auto* index = dlg->findChild<QLineEdit*>("934");
      auto* base = dlg->findChild<QLineEdit*>("922");
      auto* reset2 = dlg->findChild<CWChhmmssEdit*>("918");
      ASSERT_TRUE(index && base && reset2);
      Type(index, c.index);
      Type(base, c.base);
      reset2->setFocus();
      QTest::keyClick(reset2, Qt::Key_Home);
      QTest::keyClicks(reset2, c.reset2);
      int h = -1, m = -1, s = -1;
      reset2->GetTime(h, m, s);
      ASSERT_EQ(h, std::stoi(c.reset2));
      QTest::keyClick(index, Qt::Key_Return);
    });
    ASSERT_TRUE(apptest::ChooseFromPopup(page, CTSView::ID_TS_CORRECTPEAK));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, c.said);
    ASSERT_EQ(pk.m_nCount, 4);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(pk.GetTime(static_cast<int>(i)) - before[i], c.shifts[i]) << i;
  }
  pk = kept;
}

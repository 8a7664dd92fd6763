// A re-pick stored over a located record, in the running program: Pickup P by its key on the
// Wave page with "St" on, and P with "St" off, then Yes on leaving the event. The picks are
// not the arrivals the stored location was made from: the program asks, and the record read
// back from the catalogue's bytes then says the event is not located (no Mw, no mechanism),
// or, answered No, is the one stored before. It never holds the new picks under the old
// location.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/AppTestKit.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

using apptest::Bytes;

class RepickOverLocation : public testing::Test {
 protected:
  void SetUp() override {
    activeView = f.GetActiveView();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    dir = fs::path(TV_TEST_TMPDIR) /
          (std::string("Repick_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dir, fs::copy_options::recursive);
    plat::InvalidateFolderCache();
    apptest::OpenByFileMenu(f, (dir / "CUBE.00/000005.WAV").string(), (dir / "Cube.pad").string());
    ASSERT_EQ(doc.m_pWave->m_nEvent, 5);
    page = ShowWavePage();
    ASSERT_NE(page, nullptr);
    page->m_bStore = 0;
  }
  void TearDown() override {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    if (doc.m_Host.IsModified()) ui.ExpectMessage("", IDNO);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    if (activeView) f.SetActiveView(activeView);
  }
  CWaveView* ShowWavePage() {
    for (CWCTabViewContainer* c :
         {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
      for (int i = 0; i < c->GetPageCount(); ++i)
        if (auto* view = dynamic_cast<CWaveView*>(c->GetPage(i))) {
          c->SetActivePageIndex(i);
          f.SetActiveView(view);
          QApplication::processEvents();
          return view;
        }
    return nullptr;
  }
  // Pickup P by its key on the Wave page.
  void WavePageFollowsTheStoreAfterTheYes();
  void PickByKey() {
    apptest::App().OnIdle(0);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
  }
  void ClickToolbarButton(UINT id) { apptest::ClickToolbarButton(f, id); }
  void DragPick(CTraceView* trace) { apptest::DragPick(trace); }
  // Record `n` as the catalogue's bytes hold it.
  AEHRecord OnDisk(int n) { return apptest::RecordOnDisk(*doc.m_pHypo, n); }

  // Event 5 stored located from the page's picks with one of them 0.5 us later (a pick
  // the user moved, within the residuals the location keeps), with a mechanism: a pick again
  // finds another time for an arrival its location used.
  void StoreLocatedFromOtherPicks() {
    ScriptedUi ui;
    doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
    // The clearest pick, which every location uses.
    const std::vector<float>& sn = doc.m_pWave->m_pPickSN;
    moved = static_cast<int>(std::max_element(sn.begin(), sn.begin() + doc.m_pHypo->m_nSensors) -
                             sn.begin());
    doc.m_pHypo->m_Rec.fTime[moved] += 0.5f;
    ASSERT_TRUE(doc.ProcessCurrentEvent(2, true, 0, 0, 0, 0));
    AEHRecord r = OnDisk(5);
    ASSERT_TRUE(doc.m_pHypo->IsLocated(r));
    ASSERT_NE(std::find(r.nSensor, r.nSensor + r.nArrivals, moved), r.nSensor + r.nArrivals)
        << "the moved arrival is not among those the location used";
    r.nMecType = 1;
    r.fStrike = 120.0f;
    r.nFlags |= AEH_FLAG_MECHANISM;
    r.nIndex = 5;
    doc.m_pHypo->m_Rec = r;
    ASSERT_TRUE(doc.m_pHypo->PutAEH(5, false));
    doc.ReadRecordOfEvent();
    located = OnDisk(5);
  }
  // What the record read back says is one solution: not located, or located from its own
  // first nArrivals slots (the location made again from them is the stored one).
  void ExpectOneSolution(const AEHRecord& r) {
    CAEHypo& h = *doc.m_pHypo;
    if (r.nArrivals <= 0) {
      EXPECT_FALSE(h.IsLocated(r));
      EXPECT_EQ(r.nFlags & (AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM), 0);
      EXPECT_EQ(r.nMecType, 0);
      EXPECT_LE(r.fMw, AEH_MAG_UNKNOWN);
      return;
    }
    const AEHRecord held = h.m_Rec;
    h.m_Rec = r;
    h.LocateCurrent();
    const AEHRecord again = h.m_Rec;
    h.m_Rec = held;
    EXPECT_EQ(again.nArrivals, r.nArrivals);
    EXPECT_NEAR(again.fX, r.fX, 1e-3);
    EXPECT_NEAR(again.fY, r.fY, 1e-3);
    EXPECT_NEAR(again.fZ, r.fZ, 1e-3);
  }

  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();
  fs::path dir;
  CWaveView* page = nullptr;
  plat::CView* activeView = nullptr;
  AEHRecord located{};
  int moved = 0;  // the sensor whose pick the stored location had 0.5 us later
};

}  // namespace

// P with "St" on: No keeps the stored record byte for byte; Yes stores the picks and the
// record says the event is not located, its list entry too (as a reading lists the record:
// no arrivals used, no located flag); L then locates it from them.
TEST_F(RepickOverLocation, PickupWithStoreOnAsksAndNeverLeavesTheOldLocationOverNewPicks) {
  StoreLocatedFromOtherPicks();
  ASSERT_FALSE(HasFailure());
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  page->m_bStore = 1;
  {
    ScriptedUi ui;
    ui.ExpectMessage("these picks are not the arrivals it was located from", IDNO);
    PickByKey();
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  EXPECT_TRUE(Bytes(dir / "Cube.aeh") == catalogue) << "the catalogue changed";
  {
    ScriptedUi ui;
    ui.ExpectMessage("these picks are not the arrivals it was located from", IDYES);
    PickByKey();
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  const AEHRecord r = OnDisk(5);
  EXPECT_EQ(r.nArrivals, 0);
  ExpectOneSolution(r);
  // The page's picks are what the record holds, the moved one too.
  for (int k = 0; k < doc.m_pHypo->m_nSensors; ++k) {
    if (r.nSensor[k] == moved) {
      EXPECT_EQ(r.fTime[k], doc.m_pWave->m_pPickTime[moved]);
    }
  }
  for (const auto& e : doc.m_EventList)
    if (e->record == 5) {
      EXPECT_EQ(e->arrivals, 0);
      EXPECT_EQ(e->flags & AEH_FLAG_LOCATED, 0);
    }
  EXPECT_FALSE(doc.m_Host.IsModified());
}

// P with "St" off, then Yes on leaving the event: the same question, the same record.
TEST_F(RepickOverLocation, PicksStoredOnLeavingTheEventAskLikewise) {
  StoreLocatedFromOtherPicks();
  ASSERT_FALSE(HasFailure());
  {
    ScriptedUi ui;
    PickByKey();
  }
  ASSERT_TRUE(doc.m_Host.IsModified());
  {
    ScriptedUi ui;
    ui.ExpectMessage("", IDYES);  // the question on leaving the event
    ui.ExpectMessage("these picks are not the arrivals it was located from", IDYES);
    EXPECT_TRUE(apptest::ChooseFromMenuBar(f, "&File", CWaveView::ID_FILE_LOADNEXT));
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  EXPECT_EQ(doc.m_pWave->m_nEvent, 6);
  ExpectOneSolution(OnDisk(5));
  EXPECT_EQ(OnDisk(5).nArrivals, 0);
}

// "AEH" (the toolbar button) after a pick dragged on the Trace page, or after P with "St"
// off, stored the new picks under the old location without a word: the record kept its
// count, location, Mw and mechanism while its first slots became sensors 0, 1, ... in turn.
// It asks as P with "St" on does: No keeps the catalogue's bytes, Yes leaves a record that
// says the event is not located, holding the page's picks on their sensors.
TEST_F(RepickOverLocation, AehAfterAHandPickOrAnUnstoredPickupAsksLikewise) {
  StoreLocatedFromOtherPicks();
  ASSERT_FALSE(HasFailure());
  const std::string catalogue = Bytes(dir / "Cube.aeh");
  const auto usedBy = [&](int sensor) {
    for (int k = 0; k < located.nArrivals; ++k)
      if (located.nSensor[k] == sensor) return true;
    return false;
  };
  const struct {
    const char* road;
    bool trace;
  } roads[] = {{"a drag on the Trace page", true}, {"P with St off", false}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    int changed = moved;  // a sensor whose pick differs from the location's arrival
    if (road.trace) {
      auto* trace = dynamic_cast<CTraceView*>(apptest::ShowPageOf<CTraceView>(f));
      ASSERT_NE(trace, nullptr);
      changed = trace->ShownChannel();
      ASSERT_TRUE(usedBy(changed));
      DragPick(trace);
    } else {
      page = ShowWavePage();
      page->m_bStore = 0;
      ScriptedUi ui;
      PickByKey();
    }
    ASSERT_TRUE(doc.m_Host.IsModified()) << "no pick set";
    for (int k = 0; k < located.nArrivals; ++k) {
      if (located.nSensor[k] == changed) {
        ASSERT_NE(doc.m_pWave->m_pPickTime[changed], located.fTime[k]);
      }
    }
    {
      ScriptedUi ui;
      ui.ExpectMessage("these picks are not the arrivals it was located from", IDNO);
      ClickToolbarButton(34010);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
    }
    EXPECT_TRUE(Bytes(dir / "Cube.aeh") == catalogue) << "the catalogue changed";
    EXPECT_TRUE(doc.m_Host.IsModified());
    {
      ScriptedUi ui;
      ui.ExpectMessage("these picks are not the arrivals it was located from", IDYES);
      ClickToolbarButton(34010);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
    }
    const AEHRecord r = OnDisk(5);
    EXPECT_EQ(r.nArrivals, 0);
    ExpectOneSolution(r);
    // Every slot holds its sensor's pick as the page shows it, the changed one too.
    for (int k = 0; k < doc.m_pHypo->m_nSensors; ++k)
      EXPECT_EQ(r.fTime[k], doc.m_pWave->m_pPickTime[r.nSensor[k]]) << "slot " << k;
    EXPECT_FALSE(doc.m_Host.IsModified());
    // The located record back for the next road.
    doc.m_pHypo->m_Rec = located;
    ASSERT_TRUE(doc.m_pHypo->PutAEH(5, false));
    doc.ReadRecordOfEvent();
    ASSERT_TRUE(Bytes(dir / "Cube.aeh") == catalogue);
  }
}

// AEH tells no page of its store; after the Yes the record holds the picks without the
// location, and the Wave page shows that at once (by the idle time after the command), not
// the location line of before until the event is read again.
// Whether or not the list holds the event: a store into a record the list leaves out moves
// no entry, and the page follows the record all the same.
void RepickOverLocation::WavePageFollowsTheStoreAfterTheYes() {
  StoreLocatedFromOtherPicks();
  ASSERT_FALSE(HasFailure());
  page = ShowWavePage();
  page->m_bStore = 0;
  {
    ScriptedUi ui;
    PickByKey();
  }
  const QImage before = page->BackingImage();
  {
    ScriptedUi ui;
    ui.ExpectMessage("these picks are not the arrivals it was located from", IDYES);
    ClickToolbarButton(34010);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "not asked";
  }
  ASSERT_EQ(OnDisk(5).nArrivals, 0);
  apptest::App().OnIdle(0);
  QApplication::processEvents();
  const QImage shown = page->BackingImage();
  // A fresh drawing has no location line.
  plat::RecordingDc dc;
  dc.SetMapMode(MM_HIMETRIC);
  page->DrawWithViewFont(&dc);
  for (const plat::DcOp* op : dc.OpsOf(plat::DcOpKind::Text))
    EXPECT_EQ(op->text.find("S:("), std::string::npos) << op->text;
  page->Invalidate();
  EXPECT_TRUE(shown == page->BackingImage()) << "the Wave page shows the location taken off";
  EXPECT_FALSE(shown == before);
}

TEST_F(RepickOverLocation, AfterTheYesTheWavePageShowsTheRecordAsStored) {
  WavePageFollowsTheStoreAfterTheYes();
}

TEST_F(RepickOverLocation, AfterTheYesTheWavePageShowsTheRecordAsStoredThoughTheListLeavesItOut) {
  doc.BuildEventList(0, 3, 0, 0);
  ASSERT_TRUE(std::none_of(doc.m_EventList.begin(), doc.m_EventList.end(),
                           [](const auto& e) { return e->record == 5; }));
  WavePageFollowsTheStoreAfterTheYes();
}

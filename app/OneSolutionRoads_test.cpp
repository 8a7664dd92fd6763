// Roads to a record's arrivals that reach past the one-solution rule, in the running program:
// a location made with "Loc" (St off), then a pick dragged on the Trace page, then "AEH";
// and a drag that gives a used arrival another first motion at the very sample it had.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "app/AppTestKit.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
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

constexpr UINT kLoc = 33404, kAeh = 34010;

class OneSolutionRoads : public testing::Test {
 protected:
  void SetUp() override {
    activeView = f.GetActiveView();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    dir = fs::path(TV_TEST_TMPDIR) /
          (std::string("OneSol_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dir, fs::copy_options::recursive);
    plat::InvalidateFolderCache();
    apptest::OpenByFileMenu(f, (dir / "CUBE.00/000005.WAV").string(), (dir / "Cube.pad").string());
    ASSERT_EQ(doc.m_pWave->m_nEvent, 5);
    page = dynamic_cast<CWaveView*>(apptest::ShowPageOf<CWaveView>(f));
    ASSERT_NE(page, nullptr);
    page->m_bStore = 0;
  }
  void TearDown() override {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    if (doc.m_Host.IsModified()) ui.ExpectMessage("", IDNO);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    for (CWCTabViewContainer* c :
         {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
      c->SetActivePageIndex(0);
    if (activeView) f.SetActiveView(activeView);
  }
  void PickByKey() {
    apptest::App().OnIdle(0);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
  }
  void ClickToolbarButton(UINT id) { apptest::ClickToolbarButton(f, id); }
  void DragPick(CTraceView* trace) { apptest::DragPick(trace); }
  AEHRecord OnDisk(int n) { return apptest::RecordOnDisk(*doc.m_pHypo, n); }
  std::string Said(const ScriptedUi& ui) {
    std::string all;
    for (const std::string& t : ui.MessageTexts()) all += "[" + t + "] ";
    return all;
  }

  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();
  fs::path dir;
  CWaveView* page = nullptr;
  plat::CView* activeView = nullptr;
};

}  // namespace

// P and Loc with St off locate the event in memory from fresh picks; a pick the location
// used is then moved by a drag on the Trace page and AEH stores. The record on disk holds no
// location, so only what the location in hand was made from can tell that it does not
// describe the picks: the program asks, Yes stores the picks without a location, No stores
// nothing.
TEST_F(OneSolutionRoads, LocThenADragThenAehStoresOneSolution) {
  // The stored record is unlocated picks (a raw event's first store), so that no location on
  // disk can stand for the one in hand.
  AEHRecord unlocated = OnDisk(5);
  unlocated.nArrivals = 0;
  unlocated.nFlags &= static_cast<std::uint8_t>(~(AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM));
  unlocated.nMecType = 0;
  unlocated.fMw = unlocated.fMw2 = AEH_MAG_UNKNOWN;
  unlocated.nIndex = 5;
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    doc.m_pHypo->m_Rec = unlocated;
    ASSERT_TRUE(doc.m_pHypo->PutAEH(5, false));
    doc.ReadRecordOfEvent();
    page = dynamic_cast<CWaveView*>(apptest::ShowPageOf<CWaveView>(f));
    page->m_bStore = 0;
    {
      ScriptedUi ui;
      PickByKey();
      ClickToolbarButton(kLoc);
      EXPECT_EQ(ui.MessageTexts().size(), 0u) << Said(ui);
    }
    const AEHRecord loc = doc.m_pHypo->m_Rec;
    ASSERT_TRUE(doc.m_pHypo->IsLocated(loc));
    const std::set<int> usedSensors(loc.nSensor, loc.nSensor + loc.nArrivals);
    auto* trace = dynamic_cast<CTraceView*>(apptest::ShowPageOf<CTraceView>(f));
    ASSERT_NE(trace, nullptr);
    for (int k = 0; k < 32 && !usedSensors.count(trace->ShownChannel()); ++k)
      trace->OnCmdMsg(CTraceView::ID_TRACE_NEXT, nullptr);
    const int dragged = trace->ShownChannel();
    ASSERT_TRUE(usedSensors.count(dragged));
    const float before = doc.m_pWave->m_pPickTime[dragged];
    DragPick(trace);
    ASSERT_NE(doc.m_pWave->m_pPickTime[dragged], before) << "no pick moved";
    const float picked = doc.m_pWave->m_pPickTime[dragged];
    apptest::ShowPageOf<CWaveView>(f);
    const std::string disk = apptest::Bytes(dir / "Cube.aeh");
    {
      ScriptedUi ui;
      ui.ExpectMessage("these picks are not the arrivals it was located from", answer);
      ClickToolbarButton(kAeh);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << Said(ui);
    }
    const AEHRecord r = OnDisk(5);
    if (answer == IDNO) {
      EXPECT_TRUE(apptest::Bytes(dir / "Cube.aeh") == disk) << "a No stored something";
      continue;
    }
    // One solution: the picks, with no location, Mw or mechanism claimed for them.
    EXPECT_EQ(r.nArrivals, 0);
    EXPECT_FALSE(r.nFlags & (AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM));
    EXPECT_EQ(r.nMecType, 0);
    int j = 0;
    while (j < AEH_MAX_SENSORS && r.nSensor[j] != dragged) ++j;
    ASSERT_LT(j, AEH_MAX_SENSORS);
    EXPECT_EQ(r.fTime[j], picked) << "the dragged pick was not stored";
  }
}

// A located record with a mechanism: a drag on the Trace page at the very sample of an
// arrival the location used, but with the other first motion, changes that arrival's
// polarity and amplitude (what the mechanism was made from). AEH must not keep the mechanism
// over them without a word.
TEST_F(OneSolutionRoads, AnotherFirstMotionOnAUsedArrivalDoesNotKeepTheMechanism) {
  {
    ScriptedUi ui;
    doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
    ASSERT_TRUE(doc.ProcessCurrentEvent(2, true, 0, 0, 0, 0));
  }
  AEHRecord r = OnDisk(5);
  ASSERT_TRUE(doc.m_pHypo->IsLocated(r));
  r.nMecType = 1;
  r.fStrike = 120.0f;
  r.nFlags |= AEH_FLAG_MECHANISM;
  r.nIndex = 5;
  doc.m_pHypo->m_Rec = r;
  ASSERT_TRUE(doc.m_pHypo->PutAEH(5, false));
  doc.ReadRecordOfEvent();
  const AEHRecord located = OnDisk(5);
  auto* trace = dynamic_cast<CTraceView*>(apptest::ShowPageOf<CTraceView>(f));
  ASSERT_NE(trace, nullptr);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const int c = trace->ShownChannel();
  int k = 0;
  while (k < located.nArrivals && located.nSensor[k] != c) ++k;
  ASSERT_LT(k, located.nArrivals) << "shown channel " << c << " not used";
  const int rate = doc.m_pWave->m_pHeader->nRate;
  const int p = static_cast<int>(std::lround(located.fTime[k] * rate));
  ASSERT_EQ(static_cast<float>(p) / rate, located.fTime[k]) << "pick not on a sample";
  ASSERT_GE(trace->m_fXScale, 1.0f) << "zoom in first";
  POINT press{static_cast<int>(std::ceil((p - trace->m_nWinStart) * trace->m_fXScale)), 200};
  ASSERT_EQ(static_cast<int>(press.x / trace->m_fXScale + trace->m_nWinStart), p);
  const int pol = located.nPolarity[k] > 0 ? -1 : 1;
  POINT release{press.x + 40, press.y + (pol > 0 ? 150 : -150)};
  trace->PickByDrag(press, release);
  ASSERT_EQ(doc.m_pWave->m_pPickTime[c], located.fTime[k]);
  ASSERT_EQ(doc.m_pWave->m_pPolarity[c], pol);
  apptest::ShowPageOf<CWaveView>(f);
  std::string said;
  {
    ScriptedUi ui;
    ClickToolbarButton(kAeh);
    said = Said(ui);
    for (const auto& p : ui.PaneTexts())
      if (p.pane == 0) said += "(" + p.text + ") ";
  }
  const AEHRecord after = OnDisk(5);
  int j = 0;
  while (j < after.nArrivals && after.nSensor[j] != c) ++j;
  ASSERT_LT(j, after.nArrivals) << "the arrival went out of the used slots; said: " << said;
  EXPECT_EQ(after.nPolarity[j], pol) << "the new first motion was not stored";
  EXPECT_FALSE(after.nMecType == 1 || (after.nFlags & AEH_FLAG_MECHANISM))
      << "sensor " << c << " stored with first motion " << pol << " (was "
      << int(located.nPolarity[k]) << ", amplitude " << located.fAmp[k] << " -> "
      << after.fAmp[j] << ") under the mechanism made from the old one; said: " << said;
  // Its time is what the location used: the location, and its magnitude, stay.
  EXPECT_EQ(after.nArrivals, located.nArrivals);
  EXPECT_EQ(after.fX, located.fX);
  EXPECT_EQ(after.fT0, located.fT0);
  EXPECT_EQ(after.fMw, located.fMw);
  EXPECT_TRUE(after.nFlags & AEH_FLAG_LOCATED);
  EXPECT_NE(said.find("mechanism is taken off"), std::string::npos) << said;
}

// As above, on an event whose location leaves arrivals unused: after the drag the record's
// first nArrivals slots must still be the sensors the location used.
TEST_F(OneSolutionRoads, LocThenADragKeepsTheUsedSensorsInTheUsedSlots) {
  // The fault sample's event 7 is located from 14 of its 16 arrivals.
  const fs::path fault = dir.string() + "_fault";
  fs::remove_all(fault);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", fault, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  apptest::OpenByFileMenu(f, (fault / "FAULT.00/000007.WAV").string(), (fault / "Fault.pad").string());
  ASSERT_EQ(doc.m_pWave->m_nEvent, 7);
  for (int tries = 0; tries < 15; ++tries) {
    const int event = doc.m_pWave->m_nEvent;
    {
      AEHRecord r = OnDisk(event);
      r.nArrivals = 0;
      r.nFlags &= static_cast<std::uint8_t>(~(AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM));
      r.nMecType = 0;
      r.nIndex = event;
      doc.m_pHypo->m_Rec = r;
      ASSERT_TRUE(doc.m_pHypo->PutAEH(event, false));
      doc.ReadRecordOfEvent();
    }
    page = dynamic_cast<CWaveView*>(apptest::ShowPageOf<CWaveView>(f));
    page->m_bStore = 0;
    {
      ScriptedUi ui;
      PickByKey();
      ClickToolbarButton(kLoc);
    }
    const AEHRecord loc = doc.m_pHypo->m_Rec;
    if (!doc.m_pHypo->IsLocated(loc) || loc.nArrivals >= doc.m_pHypo->m_nSensors) {
      ScriptedUi ui;
      ui.ExpectMessage("", IDNO);
      const bool stepped = doc.StepEvent(1);
      ASSERT_TRUE(stepped) << Said(ui) << " at " << event;
      continue;
    }
    const std::set<int> usedSensors(loc.nSensor, loc.nSensor + loc.nArrivals);
    auto* trace = dynamic_cast<CTraceView*>(apptest::ShowPageOf<CTraceView>(f));
    ASSERT_NE(trace, nullptr);
    // The drag on a channel the location did not use, as far as one can be shown.
    for (int k = 0; k < 32 && usedSensors.count(trace->ShownChannel()); ++k)
      trace->OnCmdMsg(CTraceView::ID_TRACE_NEXT, nullptr);
    const int dragged = trace->ShownChannel();
    DragPick(trace);
    apptest::ShowPageOf<CWaveView>(f);
    std::string said;
    {
      ScriptedUi ui;
      ClickToolbarButton(kAeh);
      said = Said(ui);
    }
    const AEHRecord r = OnDisk(event);
    // No arrival the location used was moved: the location is stored with the picks.
    EXPECT_EQ(r.nArrivals, loc.nArrivals) << said;
    EXPECT_EQ(r.fX, loc.fX);
    const std::set<int> stored(r.nSensor, r.nSensor + r.nArrivals);
    std::string a, b;
    for (int s : usedSensors) a += std::to_string(s) + " ";
    for (int s : stored) b += std::to_string(s) + " ";
    EXPECT_EQ(stored, usedSensors) << "event " << event << ": located from sensors " << a
                                   << "; the record says it used " << b << "(dragged "
                                   << dragged << "); said: " << said;
    return;
  }
  GTEST_SKIP() << "no event located with unused arrivals";
}

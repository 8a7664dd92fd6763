// The event list follows the marks given with the Wave page's buttons, clicked in the running
// program: a noise mark given and taken off leaves the event in the Hypo page's "Save as..."
// export of the window, and an EM mark reaches the TS page's ticks with the flags a reading
// of the catalogue gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppTestKit.h"
#include "app/MainFrm.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/RecordingDc.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthCube.h"
#include "views/hypo/LocView.h"
#include "views/timeseries/TSView.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

void ClickButton(CMainFrame& f, UINT id) { apptest::ClickToolbarButton(f, id); }

using FaultSample = apptest::FaultCopy;

// The rows a KV table of located events holds, by its SAMPLES line.
int KvRows(const fs::path& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SAMPLES ", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

}  // namespace

// "Nz" on event 7, "<" back to it, "Nz" again: the Hypo page's "Save as..." of the window
// 0-5400 s still holds all 296 located events, event 7 among them where it belongs.
TEST(EventListInTheWindow, ANoiseMarkGivenAndTakenOffKeepsTheEventInTheExport) {
  FaultSample s("ListNoiseExport", 7);
  s.doc.m_fTimeStart = 0;
  s.doc.m_fTimeSpan = 5400;
  const auto saveAs = [&](const fs::path& path) {
    QWidget* hypo = apptest::ShowPageOf<CLocView>(s.f);
    ASSERT_NE(hypo, nullptr);
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Save Location data", path.string());
    EXPECT_TRUE(apptest::ChooseFromPopup(hypo, CLocView::ID_LOC_SAVEAS));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    apptest::ShowPageOf<CWaveView>(s.f);
  };
  saveAs(s.dir / "before.kv0");
  ASSERT_EQ(KvRows(s.dir / "before.kv0"), 296);
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_NOISE);
    ASSERT_EQ(s.doc.m_pWave->m_nEvent, 8);
    EXPECT_EQ(s.Entry(7), nullptr);
    ClickButton(s.f, CWaveView::ID_WAVE_LOADPREV);
    ASSERT_EQ(s.doc.m_pWave->m_nEvent, 7);
    ClickButton(s.f, CWaveView::ID_WAVE_NOISE);
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  }
  ASSERT_NE(s.Entry(7), nullptr);
  EXPECT_EQ(s.doc.m_EventList[7]->record, 7);
  saveAs(s.dir / "after.kv0");
  EXPECT_EQ(KvRows(s.dir / "after.kv0"), 296);
}

// "EM" on event 5 (a record with a mechanism, flags 0x01) on the Wave page, then the TS page
// (the Wave page's neighbour in its pane) brought to the front: its tick for event 5 is drawn
// again as an EM tick, from an entry whose flags are the record's with the mechanism bit
// (0x81 marked EM is 0x83), and "EM" again takes it back.
TEST(EventListInTheWindow, AnEMMarkReachesTheTSPageTicks) {
  FaultSample s("ListEMTicks", 5);
  auto* ts = dynamic_cast<CTSView*>(apptest::ShowPageOf<CTSView>(s.f));
  ASSERT_NE(ts, nullptr);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const auto tick = [&]() -> const AEEventEntry* {
    for (const TSAEMarker& m : ts->m_pAEMarkers) {
      if (!m.used) break;
      if (m.entry.record == 5) return &m.entry;
    }
    return nullptr;
  };
  const AEEventEntry* listed = s.Entry(5);
  ASSERT_NE(listed, nullptr);
  ASSERT_EQ(listed->flags, 0x81);
  ASSERT_NE(tick(), nullptr);
  ASSERT_EQ(tick()->flags, 0x81);
  for (const std::uint8_t expected : {0x83, 0x81}) {
    SCOPED_TRACE(plat::Format("EM to 0x%02x", expected));
    ScriptedUi ui;
    apptest::ShowPageOf<CWaveView>(s.f);
    ClickButton(s.f, CWaveView::ID_WAVE_EM);
    const AEHRecord stored = apptest::RecordOnDisk(*s.doc.m_pHypo, 5);
    EXPECT_EQ(stored.nFlags & AEH_FLAG_EM, expected & AEH_FLAG_EM);
    ASSERT_NE(s.Entry(5), nullptr);
    EXPECT_EQ(s.Entry(5)->flags, expected);
    apptest::ShowPageOf<CTSView>(s.f);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_NE(tick(), nullptr);
    EXPECT_EQ(tick()->flags, expected);
  }
  apptest::ShowPageOf<CWaveView>(s.f);
}

namespace {

// The texts of a fresh drawing of the Hypo page.
std::string HypoTexts(CLocView& hypo) {
  plat::RecordingDc dc;
  dc.SetMapMode(MM_HIMETRIC);
  hypo.DrawWithViewFont(&dc);
  std::string texts;
  for (const plat::DcOp* op : dc.OpsOf(plat::DcOpKind::Text)) texts += op->text + "|";
  return texts;
}

}  // namespace

// The generator's catalogue lists its events with their times and no picks, so the Hypo page
// says none of them is located. Auto-loading with "AL" and "St" locates and stores every one,
// replacing their entries in the list without growing it: after it, and after a look at
// another tab, the Hypo page shows the list as it now stands, not the picture of before.
TEST(EventListInTheWindow, TheHypoPageShowsEventsAutoLoadingLocatedOverAListedSet) {
  constexpr int kEvents = 12;
  synthcube::Options o;
  o.folder = (fs::path(TV_TEST_TMPDIR) / "ListedSet").string();
  o.name = "Set";
  o.events = kEvents;
  o.seed = 5;
  fs::remove_all(o.folder);
  fs::create_directories(o.folder);
  std::string error;
  ASSERT_EQ(synthcube::Write(o, &error), kEvents) << error;
  plat::InvalidateFolderCache();
  CMainFrame& f = apptest::Frame();
  f.show();
  CTremviaDoc& doc = *f.GetDoc();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", o.EventPath(0));
    ui.ExpectFileDialog(Prompt::OpenFile, "", o.PadPath());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  ASSERT_EQ(doc.m_pWave->m_nEvent, 0);
  ASSERT_EQ(static_cast<int>(doc.m_EventList.size()), kEvents);
  auto* hypo = dynamic_cast<CLocView*>(apptest::ShowPageOf<CLocView>(f));
  ASSERT_NE(hypo, nullptr);
  ASSERT_NE(HypoTexts(*hypo).find("are not located"), std::string::npos) << HypoTexts(*hypo);
  auto* wave = dynamic_cast<CWaveView*>(apptest::ShowPageOf<CWaveView>(f));
  ASSERT_NE(wave, nullptr);
  hypo->BackingImage();
  const QImage before = hypo->PagePicture();  // the page as it stands before
  wave->m_nPlayInterval = 20;
  {
    ScriptedUi ui;
    if (!wave->m_bLocateOnLoad) ClickButton(f, CWaveView::ID_WAVE_LOCATEONLOAD);
    if (!wave->m_bStore) ClickButton(f, CWaveView::ID_WAVE_STORE);
    ClickButton(f, CWaveView::ID_FILE_AUTOLOAD);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wave->m_nTimer == 0; }, 120000));
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    ClickButton(f, CWaveView::ID_WAVE_LOCATEONLOAD);
    ClickButton(f, CWaveView::ID_WAVE_STORE);
  }
  // Every event located: the list is as long as before, its entries replaced.
  ASSERT_EQ(static_cast<int>(doc.m_EventList.size()), kEvents);
  for (const auto& e : doc.m_EventList)
    EXPECT_GE(e->arrivals, doc.m_pHypo->m_nMinArrivals) << "record " << e->record;
  const std::string texts = HypoTexts(*hypo);
  EXPECT_NE(texts.find(plat::Format("%05d/%05d|", kEvents, kEvents)), std::string::npos) << texts;
  // After a tab switch the page shows a picture drawn since (its markers' jitter makes
  // every drawing differ a little), not the one of before.
  apptest::ShowPageOf<plat::CEditView>(f);
  ASSERT_EQ(apptest::ShowPageOf<CLocView>(f), hypo);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  hypo->BackingImage();
  ASSERT_FALSE(before.isNull());
  EXPECT_FALSE(hypo->PagePicture() == before) << "the Hypo page shows the list as it was";
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    if (doc.m_Host.IsModified()) ui.ExpectMessage("", IDNO);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  for (CWCTabViewContainer* c :
       {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
    c->SetActivePageIndex(0);
  fs::remove_all(o.folder);
}

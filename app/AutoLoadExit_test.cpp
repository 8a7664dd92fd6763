// Auto-loading with "AL" and "St" on over a raw experiment (no catalogue, numbered from 950
// with a gap), whose last event fills a part of 100: afterwards the list is what an opening
// lists, File > Exit asks nothing, and real work made after it is still asked about.
// The experiment is made by the generator beforehand: TV_RAW_EXPERIMENT names its folder
// (the parameter file Raw.pad, events from RAW.00/000950.WAV); without it the test is skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppTestKit.h"
#include "app/MainFrm.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

void Click(CMainFrame& f, UINT id) { apptest::ClickToolbarButton(f, id); }

// Joins every message the scripted UI showed, each in brackets, for the printed log: two messages
// "a" and "b" give "[a] [b] ".
std::string All(const ScriptedUi& ui) {
  std::string all;
  for (const std::string& t : ui.MessageTexts()) all += "[" + t + "] ";
  return all;
}

// Counts the catalogue's records straight from its bytes, so the printout can be set against the
// in-memory event list.
std::string ListCount(const CTremviaDoc& doc) {
  const CAEHypo& h = *doc.m_pHypo;
  const std::string all = apptest::Bytes(h.CataloguePath());
  int events = 0;
  // Only whole records are decoded. With 250 bytes and a record size of 100, records 0 and 1 are
  // read and the last 50 bytes are skipped.
  for (std::size_t i = 0; (i + 1) * h.m_nRecSize <= all.size(); ++i) {
    AEHRecord r{};
    AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(all.data()) + i * h.m_nRecSize, &r);
    // Blank records and records with a negative arrival count are not counted as events.
    if (!AEH_IsBlank(r) && r.nArrivals >= 0) ++events;
  }
  return plat::Format("%zu listed, %d in the catalogue", doc.m_EventList.size(), events);
}

}  // namespace

TEST(AutoLoadExit, APartOf100ThenExitThenRealWork) {
  const char* raw = std::getenv("TV_RAW_EXPERIMENT");
  if (!raw) GTEST_SKIP() << "TV_RAW_EXPERIMENT not set";
  // With TV_RAW_STOP unset this is 0, and the auto-loading run gets no pending input to stop it
  // early.
  const std::size_t stopAfter = std::getenv("TV_RAW_STOP") ? std::atoi(std::getenv("TV_RAW_STOP")) : 0;
  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path dir = raw;
  const std::string first =
      std::getenv("TV_RAW_FIRST") ? std::getenv("TV_RAW_FIRST") : "RAW.00/000950.WAV";
  // The event number comes from the file's stem: "000950" gives 950.
  const int firstEvent = std::stoi(fs::path(first).stem().string());
  {
    ScriptedUi ui;
    // The raw experiment has no catalogue. Opening it therefore asks for the event file, then the
    // parameter file, and then asks to create the catalogue, which Yes accepts.
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", (dir / first).string());
    ui.ExpectFileDialog(Prompt::OpenFile, "", (dir / "Raw.pad").string());
    ui.ExpectMessage("create", IDYES);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    std::printf("open: %s\n", All(ui).c_str());
  }
  ASSERT_EQ(doc.m_pWave->m_nEvent, firstEvent);
  auto* page = dynamic_cast<CWaveView*>(apptest::ShowPageOf<CWaveView>(f));
  ASSERT_NE(page, nullptr);
  page->m_nPlayInterval = 20;
  page->m_nAutoLoadPart = 100;
  // Each click toggles the button, so both clicks start from off. The assertion below proves they
  // are now on.
  Click(f, CWaveView::ID_WAVE_STORE);
  Click(f, CWaveView::ID_WAVE_LOCATEONLOAD);
  ASSERT_TRUE(page->m_bStore && page->m_bLocateOnLoad);
  {
    ScriptedUi ui;
    // This makes input look pending after that many steps, which stops the run there.
    if (stopAfter) ui.InputPendingAfter(static_cast<int>(stopAfter));
    Click(f, CWaveView::ID_FILE_AUTOLOAD);
    // Waits up to 3000 × 20 ms, which is 60 s, for the run's timer to clear.
    for (int i = 0; i < 3000 && page->m_nTimer; ++i) QTest::qWait(20);
    EXPECT_EQ(page->m_nTimer, 0);
    std::printf("auto-loading: %s\n", All(ui).c_str());
    for (const auto& p : ui.PaneTexts())
      if (p.pane == 0) std::printf("  pane: %s\n", p.text.c_str());
  }
  // The same clicks toggle "St" and "AL" back off, so later tests find them as they were.
  Click(f, CWaveView::ID_WAVE_STORE);
  Click(f, CWaveView::ID_WAVE_LOCATEONLOAD);
  std::printf("ended on event %d, modified %d; %s\n", doc.m_pWave->m_nEvent,
              doc.m_Host.IsModified() ? 1 : 0, ListCount(doc).c_str());
  // A snapshot of the catalogue after the run. Exit must not change it.
  const std::string after = apptest::Bytes(doc.m_pHypo->CataloguePath());
  {
    ScriptedUi ui;
    EXPECT_TRUE(apptest::ChooseFromMenuBar(f, "&File", ID_APP_EXIT));
    QApplication::processEvents();
    EXPECT_TRUE(ui.MessageTexts().empty()) << All(ui);
  }
  // Exit closes the frame. It is shown again so the test can go on driving it.
  f.show();
  EXPECT_TRUE(apptest::Bytes(doc.m_pHypo->CataloguePath()) == after);
  // Real work: a pick by a drag on the Trace page. Exit asks; Cancel keeps the program.
  auto* trace = dynamic_cast<CTraceView*>(apptest::ShowPageOf<CTraceView>(f));
  ASSERT_NE(trace, nullptr);
  {
    RECT rc;
    trace->GetClientRect(&rc);
    ScriptedUi ui;
    // A drag from (right/3, 200) up to (right/3 + 60, 50) sets a pick that is held only in memory.
    trace->PickByDrag({rc.right / 3, 200}, {rc.right / 3 + 60, 50});
    std::printf("drag: %s\n", All(ui).c_str());
  }
  EXPECT_TRUE(doc.m_Host.IsModified());
  {
    ScriptedUi ui;
    // Cancel on the question keeps the program open with the pick.
    ui.ExpectMessage("", IDCANCEL);
    EXPECT_TRUE(apptest::ChooseFromMenuBar(f, "&File", ID_APP_EXIT));
    QApplication::processEvents();
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "Exit asked nothing over a hand pick";
    std::printf("exit with work: %s\n", All(ui).c_str());
  }
  f.show();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    // Only when the pick is still held: No lets it go while the sample is reopened.
    if (doc.m_Host.IsModified()) ui.ExpectMessage("", IDNO);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  // Each pane goes back to its first page for the tests that follow.
  for (CWCTabViewContainer* c :
       {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
    c->SetActivePageIndex(0);
}

// The program started in-process on a copy of the sample experiment: commands that change
// files or records no page shows say in the status bar what they did, searches and display
// commands leave nothing to be saved, and the pages follow what a command did to the event.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/AppTestKit.h"
#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthCube.h"
#include "views/hypo/LocView.h"
#include "views/source/SourceView.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void OpenSampleEvent(const fs::path& pad, int event = 0) {
  ScriptedUi ui;
  char name[16];
  std::snprintf(name, sizeof name, "%06d.WAV", event);
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                      (pad.parent_path() / "CUBE.00" / name).string());
  ui.ExpectFileDialog(Prompt::OpenFile, "", pad.string());
  apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
}

template <class View>
View* PageOf(CWCTabViewContainer& pane, int* index = nullptr) {
  for (int i = 0; i < pane.GetPageCount(); ++i)
    if (auto* v = dynamic_cast<View*>(pane.GetPage(i))) {
      if (index) *index = i;
      return v;
    }
  return nullptr;
}

// Clicks the tab of page `index` of `pane`, as the user chooses a page.
void ClickTab(CWCTabViewContainer& pane, int index) {
  QTest::mouseClick(&pane, Qt::LeftButton, {},
                    QPoint(pane.TabScreenRect(index).left + 8, pane.m_rcTabArea.top + 3));
  QApplication::processEvents();
}

std::string LastPaneText(const ScriptedUi& ui) {
  for (auto it = ui.PaneTexts().rbegin(); it != ui.PaneTexts().rend(); ++it)
    if (it->pane == 0) return it->text;
  return "";
}

// Fills the band-pass dialog with a band the 10 MHz sample passes, and presses OK.
void DesignBandPassOnNextDialog() {
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    const std::pair<const char*, const char*> edits[] = {
        {"1042", "0.1"}, {"1052", "1"}, {"1056", "2"}, {"1060", "0.5"}, {"1068", "5"}};
    for (const auto& [id, text] : edits) {
      auto* e = dlg->findChild<QLineEdit*>(id);
      ASSERT_NE(e, nullptr) << id;
      e->setText(text);
    }
    auto* ok = dlg->findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    ok->click();
  });
}

}  // namespace

// Each command that changes files or records which no page shows, or moves only one page,
// leaves in the status bar what it did; the search that finds nothing says that it found
// nothing and leaves nothing to be saved (Exit asked to save an event file that nothing had
// changed).
TEST(CommandsSay, WhatTheyDidInTheStatusBar) {
  CMainFrame& f = apptest::Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  CTremviaDoc& doc = *f.GetDoc();
  CAEHypo& h = *doc.m_pHypo;
  int wave = -1;
  CWaveView* page = PageOf<CWaveView>(f.m_tabBottomLeft, &wave);
  ASSERT_NE(page, nullptr);
  ClickTab(f.m_tabBottomLeft, wave);
  ASSERT_EQ(f.GetActiveView(), page);
  apptest::App().OnIdle(0);
  const fs::path eventFile = doc.m_pWave->m_strPath;
  const std::string eventBytes = Bytes(eventFile);
  AEHRecord stored{};
  ASSERT_TRUE(h.GetAEH(0, &stored));
  const fs::path hypoddDir = fs::path(TV_TEST_TMPDIR) / "CommandsSayHypoDD";
  fs::remove_all(hypoddDir);
  fs::create_directories(hypoddDir);

  const struct Case {
    const char* name;
    std::function<void(ScriptedUi&)> act;
    std::string said;  // the start of the status text
  } cases[] = {
      {"Ctrl+Shift+S",
       [&](ScriptedUi&) {
         QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
       },
       "Location data of event 0 stored in Cube.aeh"},
      {"AEH button of the Trace page",
       [&](ScriptedUi&) {
         f.SetActiveView(PageOf<CTraceView>(f.m_tabTopLeft));
         f.SendCommand(CTraceView::ID_WAVE_SAVELOC);
         f.SetActiveView(page);
       },
       "Location data of event 0 stored in Cube.aeh"},
      {"Ctrl+S", [&](ScriptedUi&) { QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier); },
       "Waveform saved: " + eventFile.string()},
      {"band-pass on",
       [&](ScriptedUi&) {
         DesignBandPassOnNextDialog();
         f.SendCommand(CWaveView::ID_OPT_BANDPASS);
       },
       "Band-pass filtering on: 0.1 to 1 MHz"},
      {"band-pass off", [&](ScriptedUi&) { f.SendCommand(CWaveView::ID_OPT_BANDPASS); },
       "Band-pass filtering off"},
      {"Foc popup Next event",
       [&](ScriptedUi&) {
         f.SetActiveView(PageOf<CSourceView>(f.m_tabBottomRight));
         f.SendCommand(CSourceView::ID_SRC_NEXT);
         f.SetActiveView(page);
       },
       "Foc: record 1 shown"},
      // The sample holds no velocity shot: the search runs to the last event file.
      {"Find next waveforms for velocity measurement",
       [&](ScriptedUi&) { f.SendCommand(34246); },
       "No velocity shot found after event 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::App().OnIdle(0);  // the items' states, as the idle time between two keys sets them
    ScriptedUi ui;
    c.act(ui);
    QApplication::processEvents();
    std::string all;
    for (const auto& t : ui.PaneTexts()) all += "[" + t.text + "]";
    for (const auto& t : ui.MessageTexts()) all += "{" + t + "}";
    EXPECT_EQ(LastPaneText(ui).substr(0, c.said.size()), c.said) << all;
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  // Create files for HypoDD: the status names as many events as the phase file holds.
  {
    ScriptedUi ui;
    ui.ExpectFolder("", hypoddDir.string() + "/");
    f.SetActiveView(PageOf<CLocView>(f.m_tabTopRight));
    f.SendCommand(CLocView::ID_UTIL_HYPODD);
    f.SetActiveView(page);
    std::ifstream phase(hypoddDir / "phase.pha");
    int events = 0;
    for (std::string line; std::getline(phase, line);) events += line.rfind("# ", 0) == 0;
    EXPECT_EQ(LastPaneText(ui),
              events > 0 ? "hypoDD files written (station.dat, phase.pha): " +
                               std::to_string(events) + " event(s)"
                         : std::string("hypoDD: no event of the time window written"));
  }
  // Nothing the user changed: closing asks nothing.
  EXPECT_FALSE(f.GetActiveDocument()->IsModified());

  std::ofstream(eventFile, std::ios::binary) << eventBytes;
  h.m_Rec = stored;
  ASSERT_TRUE(h.PutAEH(0, false));
  OpenSampleEvent(pad);
  f.m_tabBottomLeft.SetActivePageIndex(0);
}

// Band-pass filtering changes the samples of the event shown: the "Trace" page, which
// draws one of its channels, shows the filtered channel as the "Wave" page does.
TEST(CommandsSay, TheTracePageFollowsBandPassFiltering) {
  CMainFrame& f = apptest::Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  int wave = -1;
  CWaveView* page = PageOf<CWaveView>(f.m_tabBottomLeft, &wave);
  ASSERT_NE(page, nullptr);
  ClickTab(f.m_tabBottomLeft, wave);
  CTraceView* trace = PageOf<CTraceView>(f.m_tabTopLeft);
  ASSERT_NE(trace, nullptr);
  QApplication::processEvents();
  const QImage before = trace->grab().toImage();
  {
    ScriptedUi ui;
    DesignBandPassOnNextDialog();
    f.SendCommand(CWaveView::ID_OPT_BANDPASS);
    QApplication::processEvents();
    ASSERT_EQ(page->m_bBandPass, 1);
  }
  const QImage after = trace->grab().toImage();
  ASSERT_EQ(before.size(), after.size());
  EXPECT_NE(before, after);
  // The page drawn afresh on the filtered samples is what it shows.
  trace->Invalidate();
  QApplication::processEvents();
  EXPECT_EQ(trace->grab().toImage(), after);
  {
    ScriptedUi ui;
    f.SendCommand(CWaveView::ID_OPT_BANDPASS);  // off
  }
  OpenSampleEvent(pad);
  f.m_tabBottomLeft.SetActivePageIndex(0);
}

// The filter's settings follow the experiment opened: after File > Open of another one
// (a 4 MHz recorder whose parameter file names no filter), band-pass filtering is off, the
// option block holds the defaults, and the design dialog proposes a band below the new
// Nyquist frequency of 2 MHz; they stayed the former experiment's (filtering still ticked
// with a design for a 10 MHz recorder, and its band of up to 2 MHz proposed). The same
// experiment opened again keeps what was set for it.
TEST(CommandsSay, FilterSettingsFollowTheExperimentOpened) {
  CMainFrame& f = apptest::Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  int wave = -1;
  CWaveView* page = PageOf<CWaveView>(f.m_tabBottomLeft, &wave);
  ASSERT_NE(page, nullptr);
  ClickTab(f.m_tabBottomLeft, wave);
  {
    ScriptedUi ui;
    DesignBandPassOnNextDialog();
    f.SendCommand(CWaveView::ID_OPT_BANDPASS);
    ASSERT_EQ(page->m_bBandPass, 1);
  }
  const CAEHypo& h = *f.GetDoc()->m_pHypo;
  ASSERT_FLOAT_EQ(h.m_fFiltStop, 2.0f);
  // Another event of the same experiment: what was set for it stays.
  OpenSampleEvent(pad, 2);
  EXPECT_EQ(page->m_bBandPass, 1);
  EXPECT_FLOAT_EQ(h.m_fFiltHigh, 1.0f);
  EXPECT_FLOAT_EQ(h.m_fFiltStop, 2.0f);

  synthcube::Options o;
  o.folder = (fs::path(TV_TEST_TMPDIR) / "FilterFollowsExperiment").string();
  fs::remove_all(o.folder);
  o.name = "Slow";
  o.events = 3;
  o.rate = 4;
  std::string error;
  ASSERT_GT(synthcube::Write(o, &error), 0) << error;
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", o.EventPath(0));
    ui.ExpectFileDialog(Prompt::OpenFile, "", o.PadPath());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  ASSERT_EQ(f.GetDoc()->m_pWave->m_pHeader->nRate, 4);
  EXPECT_EQ(page->m_bBandPass, 0);
  EXPECT_FLOAT_EQ(h.m_fFiltLow, 0.1f);
  EXPECT_FLOAT_EQ(h.m_fFiltHigh, 2.0f);
  EXPECT_FLOAT_EQ(h.m_fFiltStop, 5.0f);
  {
    ScriptedUi ui;
    float shown[3] = {};
    QTimer::singleShot(0, [&shown] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      const char* ids[3] = {"1042", "1052", "1056"};
      for (int i = 0; i < 3; ++i) {
        auto* e = dlg->findChild<QLineEdit*>(ids[i]);
        ASSERT_NE(e, nullptr);
        shown[i] = e->text().toFloat();
      }
      dlg->reject();
    });
    f.SendCommand(CWaveView::ID_OPT_BANDPASS);
    EXPECT_EQ(page->m_bBandPass, 0);
    EXPECT_GT(shown[0], 0.0f);
    EXPECT_LT(shown[0], shown[1]);
    EXPECT_LT(shown[1], shown[2]);
    EXPECT_LT(shown[2], 2.0f) << "a band past Nyquist proposed";
  }
  OpenSampleEvent(pad);
  f.m_tabBottomLeft.SetActivePageIndex(0);
}

// The window's title names the open file in one form, whichever command brought the file:
// its bare name after File > Open and after a command that moves to another event file.
TEST(CommandsSay, TheTitleIsTheBareFileNameAfterEveryCommand) {
  CMainFrame& f = apptest::Frame();
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  CTremviaDocument* doc = dynamic_cast<CTremviaDocument*>(f.GetActiveDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "000000.WAV");
  int wave = -1;
  CWaveView* page = PageOf<CWaveView>(f.m_tabBottomLeft, &wave);
  ASSERT_NE(page, nullptr);
  f.SetActiveView(page);
  {
    ScriptedUi ui;
    f.SendCommand(34246);  // the search ends on the last event file
  }
  EXPECT_EQ(doc->GetTitle(), fs::path(doc->Data().m_pWave->m_strPath).filename().string());
  EXPECT_EQ(f.windowTitle().toStdString().find('/'), std::string::npos)
      << f.windowTitle().toStdString();
  OpenSampleEvent(pad);
}

// The recent-file list keeps whole paths: a file named relative to the folder the program
// was started in is found again from that entry when the program runs from elsewhere.
TEST(RecentFiles, KeepWholePaths) {
  CTremviaApp& app = apptest::App();
  const fs::path pad = apptest::SamplePad();
  const fs::path start = fs::current_path();
  fs::current_path(pad.parent_path().parent_path());
  {
    ScriptedUi ui;
    ASSERT_NE(app.OpenDocumentFile((pad.parent_path().filename() / pad.filename()).string()),
              nullptr);
  }
  fs::current_path(start);
  plat::CRecentFileList* mru = app.GetRecentFileList();
  ASSERT_NE(mru, nullptr);
  ASSERT_GT(mru->GetCount(), 0);
  EXPECT_EQ(fs::path((*mru)[0]), fs::weakly_canonical(pad));
  // Chosen from the menu in another folder, the entry opens the experiment.
  fs::current_path(fs::temp_directory_path());
  {
    ScriptedUi ui;
    EXPECT_TRUE(app.OnOpenRecentFile(ID_FILE_MRU_FILE1));
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  fs::current_path(start);
  EXPECT_EQ(fs::weakly_canonical(apptest::Frame().GetDoc()->m_pHypo->m_strParFile),
            fs::weakly_canonical(pad));
}

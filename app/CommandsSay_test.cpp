// The program started in-process on a copy of the sample experiment: commands that change
// files or records no page shows say in the status bar what they did, searches and display
// commands leave nothing to be saved, and the pages follow what a command did to the event.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "app/AppTestKit.h"
#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/Strings.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthCube.h"
#include "views/hypo/LocView.h"
#include "views/source/SourceView.h"
#include "views/timeseries/TSView.h"
#include "views/trace/TraceView.h"
#include "views/wave/DlgInverse.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"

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
void DesignBandPassOnNextDialog(int waits = 0) {
  QTimer::singleShot(0, [waits] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A menu's item runs its command once the menu has closed: the dialog comes later.
    if (!dlg && waits < 50) return DesignBandPassOnNextDialog(waits + 1);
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

// Presses OK on the next dialog as it is shown, after `fill` has changed its fields; a dialog
// that refuses OK is closed with Cancel, and the refusal fails the test.
void PressOkOnNextDialog(std::function<void(QDialog*)> fill = {}) {
  QTimer::singleShot(0, [fill] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    if (fill) fill(dlg);
    auto* ok = dlg->findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    plat::testing::WindowClick(ok, Qt::LeftButton);
    if (dlg->isVisible()) {
      ADD_FAILURE() << "OK refused on " << dlg->windowTitle().toStdString();
      dlg->reject();
    }
  });
}

void ClickButton(CMainFrame& f, UINT id) { apptest::ClickToolbarButton(f, id); }

// Clicks the item of command `id` in the menu that a popup shows (a click on a menu bar's
// title or a right-click on a page opens it).
void ClickItemOfNextPopup(UINT id, std::function<void()> beforeClick = {}) {
  QTimer::singleShot(0, [id, beforeClick] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      if (!a->menu() && !a->isSeparator() && a->data().toUInt() == id) {
        EXPECT_TRUE(a->isEnabled()) << id;
        if (beforeClick) beforeClick();  // the command runs within the click
        plat::testing::WindowMove(menu, menu->actionGeometry(a).center());
        plat::testing::WindowClick(menu, Qt::LeftButton, menu->actionGeometry(a).center());
        return;
      }
    ADD_FAILURE() << "no item " << id;
    QTest::keyClick(menu, Qt::Key_Escape);
  });
}

// Chooses the item of command `id` from the main menu `title` with the mouse.
void ChooseFromMenu(CMainFrame& f, const char* title, UINT id,
                    std::function<void()> beforeClick = {}) {
  QMenuBar* bar = f.menuBar();
  for (QAction* a : bar->actions())
    if (a->text() == title) {
      ClickItemOfNextPopup(id, beforeClick);
      plat::testing::WindowClick(bar, Qt::LeftButton, bar->actionGeometry(a).center());
      QApplication::processEvents();
      return;
    }
  FAIL() << "no menu " << title;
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

  CTSView* tsPage = PageOf<CTSView>(f.m_tabBottomLeft);
  ASSERT_NE(tsPage, nullptr);
  const double windowStart = doc.m_fTimeStart, windowSpan = doc.m_fTimeSpan;
  const std::string exported = (hypoddDir / "EXPORTED.WAV").string();
  const std::string locations = (hypoddDir / "locations.kv0").string();
  const std::string addedSeries = (hypoddDir / "added.kv0").string();
  std::ofstream(addedSeries) << "KVDATA01 added\nSTART_TIME: 2000/01/01 00:00:00\nSAMPLES 3\n"
                                "Time(sec) A.Stress\n0.0 1.0\n1.0 2.0\n2.0 3.0\n";
  const auto button = [&](UINT id) { return [&f, id](ScriptedUi&) { ClickButton(f, id); }; };
  const char* const kQuestion =
      "Store the picks, location, Mw and Fc of event 0 in record 0 of Cube.aeh? No lets them go.";
  const auto openByNumber = [&](int event) {
    return [&f, event](ScriptedUi&) {
      PressOkOnNextDialog([event](QDialog* dlg) {
        auto* number = dlg->findChild<QLineEdit*>("902");
        ASSERT_NE(number, nullptr);
        number->setText(QString::number(event));
      });
      ClickButton(f, CWaveView::ID_WAVE_OPENNO);
    };
  };
  const auto menu = [&](const char* title, UINT id) {
    return [&f, title, id](ScriptedUi&) { ChooseFromMenu(f, title, id); };
  };
  // The TS page's popup, then back to the Wave page by a click on its tab.
  const auto tsPopup = [&](UINT id) {
    return [&, id](ScriptedUi&) {
      f.SetActiveView(tsPage);
      f.SendCommand(id);
      f.SetActiveView(page);
    };
  };
  // An item of the main menu chosen while `view` is the active page.
  const auto menuOn = [&](plat::CView* view, const char* title, UINT id) {
    return [&, view, title, id](ScriptedUi&) {
      f.SetActiveView(view);
      ChooseFromMenu(f, title, id);
      f.SetActiveView(page);
    };
  };
  const auto tsMenu = [&](const char* title, UINT id) { return menuOn(tsPage, title, id); };
  auto* hypoPage = PageOf<CLocView>(f.m_tabTopRight);
  auto* focPage = PageOf<CSourceView>(f.m_tabBottomRight);
  ASSERT_NE(hypoPage, nullptr);
  ASSERT_NE(focPage, nullptr);
  const std::string testCatalogue = (hypoddDir / "test.aeh").string();
  // The experiment holds no AE peak list: the peak tables have nothing to tabulate.
  const std::string noPeak = plat::Format(
      "No AE peak in the time window %.1f s to %.1f s (0 peaks loaded): no m-N table written.",
      doc.WindowBegin(), doc.WindowEnd());
  // A click on a button of the open velocity calibration dialog.
  const auto velocityButton = [&](const char* id) {
    return [&, id](ScriptedUi&) {
      ASSERT_NE(page->m_pDlgInverse, nullptr);
      auto* b = page->m_pDlgInverse->findChild<QPushButton*>(id);
      ASSERT_NE(b, nullptr);
      plat::testing::WindowClick(b, Qt::LeftButton);
    };
  };
  const struct Case {
    const char* name;
    std::function<void(ScriptedUi&)> act;
    std::string said;  // the start of the status text
    std::string box{};  // or the one box that says why the command did nothing
  } cases[] = {
      {"Ctrl+Shift+S",
       [&](ScriptedUi&) {
         QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
       },
       // Nothing located: the store says the record holds no location.
       "Event 0 stored in Cube.aeh as not located (0 arrivals)"},
      {"AEH button of the Trace page",
       [&](ScriptedUi&) {
         f.SetActiveView(PageOf<CTraceView>(f.m_tabTopLeft));
         f.SendCommand(CTraceView::ID_WAVE_SAVELOC);
         f.SetActiveView(page);
       },
       "Event 0 stored in Cube.aeh as not located (0 arrivals)"},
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
      {"P", button(CWaveView::ID_WAVE_PICK), "Event 0 picked: 16 of 16 channels, "},
      {"Loc", button(CWaveView::ID_WAVE_LOCATE), "Event 0 located at ("},
      {"Incident angle correction", menu("&Utilities", CWaveView::ID_UTIL_INCIDENCE),
       "Incident angle correction: gains of 16 channels set from the location of event 0"},
      {"Lck", button(CWaveView::ID_WAVE_LOCK), "Event 0 locked"},
      {"Lck again", button(CWaveView::ID_WAVE_LOCK), "Event 0 unlocked"},
      {"EM", button(CWaveView::ID_WAVE_EM), "Event 0 marked as EM"},
      {"EM again", button(CWaveView::ID_WAVE_EM), "Event 0: EM mark taken off"},
      {"Chk", button(CWaveView::ID_UTIL_WAVECHECK), "Waveform check: on"},
      {"Chk again", button(CWaveView::ID_UTIL_WAVECHECK), "Waveform check: off"},
      {"ART", button(CWaveView::ID_WAVE_SORTART), "Sorting with ART: on"},
      {"ART again", button(CWaveView::ID_WAVE_SORTART), "Sorting with ART: off"},
      {"Rsv", button(CWaveView::ID_WAVE_RESAVE), "Re-save each event's record while auto-loading: on"},
      {"Rsv again", button(CWaveView::ID_WAVE_RESAVE),
       "Re-save each event's record while auto-loading: off"},
      {"AL", button(CWaveView::ID_WAVE_LOCATEONLOAD), "Locate each event while auto-loading: on"},
      {"AL again", button(CWaveView::ID_WAVE_LOCATEONLOAD),
       "Locate each event while auto-loading: off"},
      {"St", button(CWaveView::ID_WAVE_STORE), "Store located results to AEH: on"},
      {"St again", button(CWaveView::ID_WAVE_STORE), "Store located results to AEH: off"},
      // "#" opens the event whose number its dialog is given; ">M" the next one marked EM.
      // "P" and "Loc" left their results in memory ("St" off): "#" asks before it reads
      // event 2 over them, naming them and the record a Yes writes, and No lets them go (the
      // next line is said on event 2).
      {"# to event 2",
       [&](ScriptedUi& ui) {
         ui.ExpectMessage(kQuestion, IDNO);
         openByNumber(2)(ui);
       },
       "", kQuestion},
      {"EM on event 2", button(CWaveView::ID_WAVE_EM), "Event 2 marked as EM"},
      {"# back to event 0", openByNumber(0), "Event 0 loaded (000000.WAV)"},
      {">M", button(CWaveView::ID_WAVE_NEXTMASKED), "Event 2 loaded (000002.WAV)"},
      {"EM off event 2", button(CWaveView::ID_WAVE_EM), "Event 2: EM mark taken off"},
      {"# back to event 0 again", openByNumber(0), "Event 0 loaded (000000.WAV)"},
      {">", button(CWaveView::ID_FILE_LOADNEXT), "Event 1 loaded (000001.WAV)"},
      {"<", button(CWaveView::ID_WAVE_LOADPREV), "Event 0 loaded (000000.WAV)"},
      {"File > Load Next", menu("&File", CWaveView::ID_FILE_LOADNEXT),
       "Event 1 loaded (000001.WAV)"},
      {"< from event 1", button(CWaveView::ID_WAVE_LOADPREV), "Event 0 loaded (000000.WAV)"},
      {"Nz", button(CWaveView::ID_WAVE_NOISE),
       "Event 0 marked as noise; Event 1 loaded (000001.WAV)"},
      {"< to the noise", button(CWaveView::ID_WAVE_LOADPREV), "Event 0 loaded (000000.WAV)"},
      {"Nz again", button(CWaveView::ID_WAVE_NOISE), "Noise mark taken off event 0"},
      {"Marks as for SI", menu("&Utilities", CWaveView::ID_UTIL_MARKSI),
       "Record 0 marked for the velocity calibration (1 marked)"},
      {"Clear data for SI", menu("&Utilities", CWaveView::ID_UTIL_CLEARSI),
       "Velocity calibration: 1 marked record cleared"},
      // The calibration dialog takes the event in hand; velocities typed in and taken by ">"
      // are applied; then the list is cleared under the open dialog.
      {"(fX,fY,fZ)<==>(Vx,Vy,Vz)", menu("&Utilities", CWaveView::ID_UTIL_VELDIALOG), ""},
      {"the dialog's > after typing velocities",
       [&](ScriptedUi& ui) {
         ASSERT_NE(page->m_pDlgInverse, nullptr);
         for (const char* id : {"926", "936", "940"}) {
           auto* e = page->m_pDlgInverse->findChild<QLineEdit*>(id);
           ASSERT_NE(e, nullptr);
           e->setText("5.5");
         }
         velocityButton("973")(ui);
       },
       ""},
      {"the dialog's Application", velocityButton("957"),
       "Velocities Vx=5.5, Vy=5.5, Vz=5.5 adopted for the locations that follow"},
      {"Clear data for SI under the dialog", menu("&Utilities", CWaveView::ID_UTIL_CLEARSI),
       "Velocity calibration: 1 marked record cleared"},
      {"the dialog's >", velocityButton("973"), "",
       "No record is marked for the velocity calibration: mark events with Utilities > Marks "
       "as  for SI first."},
      {"the dialog's ==>", velocityButton("946"), "",
       "No record is marked for the velocity calibration: mark events with Utilities > Marks "
       "as  for SI first."},
      {"Copy as DIB", menu("&Edit", 34210), "Page copied to the clipboard as a bitmap (DIB)"},
      {"Copy as EMF", menu("&Edit", 34211),
       "Page copied to the clipboard as an enhanced metafile (EMF)"},
      {"Export waveform data",
       [&](ScriptedUi& ui) {
         ui.ExpectFileDialog(Prompt::SaveFile, "Save Waveform data", exported);
         ChooseFromMenu(f, "&File", CWaveView::ID_FILE_EXPORTWAVE);
       },
       "Waveform data exported: " + exported},
      {"Create filter",
       [&](ScriptedUi&) {
         ChooseFromMenu(f, "&Option", CWaveView::ID_OPT_CREATEFILTER,
                        [] { DesignBandPassOnNextDialog(); });
       },
       "Filter designed: 0.1 to 1 MHz; event 0 filtered"},
      {"TS popup Add TS data",
       [&](ScriptedUi& ui) {
         ui.ExpectFileDialog(Prompt::OpenFile, "", addedSeries);
         tsPopup(CTSView::ID_TS_ADDTS)(ui);
       },
       "3 data added as additional series 1: " + addedSeries},
      {"TS popup Add TS data from a file that is none",
       [&](ScriptedUi& ui) {
         ui.ExpectFileDialog(Prompt::OpenFile, "", exported);
         tsPopup(CTSView::ID_TS_ADDTS)(ui);
       },
       "", exported + " is not a DLV file: it does not begin with \"DLV\"."},
      {"TS popup Clear additional TS data", tsPopup(CTSView::ID_TS_CLEARTS),
       "Additional TS data cleared"},
      {"TS popup Next", tsPopup(CTSView::ID_TRACE_NEXT), "Next: time window "},
      {"TS popup Previous", tsPopup(CTSView::ID_TRACE_PREVIOUS), "Previous: time window "},
      // A span dragged on the TS page, then its toolbar button "Sel".
      {"Sel",
       [&](ScriptedUi&) {
         tsPage->m_fSelStart = doc.WindowBegin() + 0.25 * doc.m_fTimeSpan;
         tsPage->m_fSelEnd = doc.WindowBegin() + 0.5 * doc.m_fTimeSpan;
         f.SetActiveView(tsPage);
         apptest::App().OnIdle(0);
         ClickButton(f, CTSView::ID_TS_ZOOMSEL);
         f.SetActiveView(page);
         doc.m_fTimeStart = windowStart;  // the window the later cases expect
         doc.m_fTimeSpan = windowSpan;
       },
       "Zoom to the selection: time window "},
      // The zoom moves the experiment's window, which the Hypo page and the sheets follow.
      {"View > Zoom In on the TS page", tsMenu("&View", CTSView::ID_VIEW_ZOOMIN),
       "Zoom in: time window "},
      {"View > Zooms Out on the TS page", tsMenu("&View", CTSView::ID_VIEW_ZOOMOUT),
       "Zoom out: time window "},
      // Neither page draws differently: they say why.
      {"View > Zoom In on the Hypo page", menuOn(hypoPage, "&View", CLocView::ID_VIEW_ZOOMIN),
       "Hypo page: zoom factor 2; its plots keep the scale set on the working sheet's Draw "
       "Opt. tab"},
      {"View > Zooms Out on the Hypo page", menuOn(hypoPage, "&View", CLocView::ID_VIEW_ZOOMOUT),
       "Hypo page: zoom factor 1;"},
      {"View > Zoom In on the Foc page", menuOn(focPage, "&View", CSourceView::ID_VIEW_ZOOMIN),
       "Foc page: waveform gain x2, seen once \"Waveform (On/Off)\" shows the waveforms"},
      {"View > Zooms Out on the Foc page", menuOn(focPage, "&View", CSourceView::ID_VIEW_ZOOMOUT),
       "Foc page: waveform gain x1,"},
      {"Advance > m-N relation", menuOn(tsPage, "Advance", CTSView::ID_TS_MN), "", noPeak},
      {"Advance > Location Error Estimation",
       [&](ScriptedUi& ui) {
         ui.ExpectFileDialog(Prompt::SaveFile, "Location Error Estimation", testCatalogue);
         menuOn(hypoPage, "Advance", CLocView::ID_ADV_LOCERROR)(ui);
       },
       "Location test catalogue written: 125 sources inside the specimen, 16 arrivals each in "
       "416-byte records, " +
           testCatalogue},
      {"Hypo popup Save as...",
       [&](ScriptedUi& ui) {
         ui.ExpectFileDialog(Prompt::SaveFile, "Save Location data", locations);
         f.SetActiveView(PageOf<CLocView>(f.m_tabTopRight));
         f.SendCommand(34152);
         f.SetActiveView(page);
       },
       "Location data saved: " + locations},
      // Input waiting while the search runs stops it, which it says.
      {">V stopped",
       [&](ScriptedUi& ui) {
         ui.InputPendingAfter(2);
         ClickButton(f, CWaveView::ID_WAVE_NEXTVEL);
       },
       "Velocity shot search stopped at event 3: no shot after event 0 up to there"},
      // The sample holds no velocity shot: the search runs to the last event file.
      {">V", button(CWaveView::ID_WAVE_NEXTVEL),
       "No velocity shot found after event 3 (searched up to event 19)"},
      // The search dialog's fields as shown pass its own check.
      {"F? as shown",
       [&](ScriptedUi&) {
         PressOkOnNextDialog();
         ClickButton(f, CWaveView::ID_WAVE_FINDSETUP);
       },
       "Special-event search: at least 5 samples of channel 13 above 5000"},
      {"F? above any sample",
       [&](ScriptedUi&) {
         PressOkOnNextDialog([](QDialog* dlg) {
           auto* level = dlg->findChild<QLineEdit*>("1091");
           ASSERT_NE(level, nullptr);
           level->setText("65535");
         });
         ClickButton(f, CWaveView::ID_WAVE_FINDSETUP);
       },
       "Special-event search: at least 5 samples of channel 13 above 65535"},
      {"F> without a hit", button(CWaveView::ID_WAVE_FINDNEXT),
       "No special event found after event 19 (searched up to event 19)"},
      {">M without a marked event", button(CWaveView::ID_WAVE_NEXTMASKED), "", "Not found!"},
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
    if (c.box.empty()) {
      EXPECT_EQ(LastPaneText(ui).substr(0, c.said.size()), c.said) << all;
      EXPECT_TRUE(ui.MessageTexts().empty()) << all;
    } else {
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{c.box}) << all;
    }
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  doc.m_fTimeStart = windowStart;
  doc.m_fTimeSpan = windowSpan;
  // The test catalogue chosen from the Advance menu is made of records of the sample
  // catalogue's own size, its sources inside the cube.
  {
    const std::string bytes = Bytes(testCatalogue);
    ASSERT_EQ(bytes.size(), 125u * static_cast<std::size_t>(h.m_nRecSize));
    AEHRecord last{};
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 124 * h.m_nRecSize,
                     h.m_nSensors, &last);
    EXPECT_EQ(last.nIndex, 124);
    EXPECT_EQ(last.nSensor[15], 15);
    EXPECT_TRUE(h.InsideSpecimen(last.fX, last.fY, last.fZ));
  }
  // The velocities the calibration dialog applied stay out of the later tests' locations.
  if (page->m_pDlgInverse) page->m_pDlgInverse->hide();
  h.m_dVCalib[0] = h.m_dVCalib[1] = h.m_dVCalib[2] = 0.0;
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
    // No event of the window with enough arrivals: one box says so, and no file is written.
    if (events == 0) {
      ASSERT_EQ(ui.MessageTexts().size(), 1u);
      EXPECT_EQ(ui.MessageTexts()[0].rfind("No event lies in the time window", 0), 0u);
    } else {
      EXPECT_EQ(LastPaneText(ui), "hypoDD files written in " + hypoddDir.string() +
                                      "/: station.dat (" + std::to_string(h.m_nSensors) +
                                      " sensors) and phase.pha (" + std::to_string(events) +
                                      " event(s))");
    }
  }
  // Nothing the user changed: closing asks nothing.
  EXPECT_FALSE(f.GetActiveDocument()->IsModified());

  std::ofstream(eventFile, std::ios::binary) << eventBytes;
  h.m_Rec = stored;
  ASSERT_TRUE(h.PutAEH(0, false));
  OpenSampleEvent(pad);
  f.m_tabBottomLeft.SetActivePageIndex(0);
}

// P with St on stores the picks in the event's record through the document's gate: the
// status bar says so after the picks, or, when the gate does not store (here: the catalogue
// was replaced by another program while open, and the user does not let it be opened
// again), that nothing was stored and the gate's reason, which its one box gives in full.
// It said "picked" only, either way.
TEST(CommandsSay, PickWithStoreOnSaysWhetherTheRecordWasStored) {
  CMainFrame& f = apptest::Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  CTremviaDoc& doc = *f.GetDoc();
  CAEHypo& h = *doc.m_pHypo;
  int wave = -1;
  ASSERT_NE(PageOf<CWaveView>(f.m_tabBottomLeft, &wave), nullptr);
  ClickTab(f.m_tabBottomLeft, wave);
  apptest::App().OnIdle(0);
  const fs::path aeh = h.CataloguePath();
  const std::string aehBytes = Bytes(aeh);
  {
    ScriptedUi ui;
    ClickButton(f, CWaveView::ID_WAVE_STORE);
    ASSERT_EQ(LastPaneText(ui), "Store located results to AEH: on");
  }
  {
    ScriptedUi ui;
    apptest::App().OnIdle(0);
    ClickButton(f, CWaveView::ID_WAVE_PICK);
    const std::string said = LastPaneText(ui);
    EXPECT_EQ(said.rfind("Event 0 picked: 16 of 16 channels", 0), 0u) << said;
    EXPECT_NE(said.find("; stored in Cube.aeh"), std::string::npos) << said;
    EXPECT_TRUE(ui.MessageTexts().empty());
    // The record as the catalogue file holds it now: the picks of the event in hand.
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(0, &r));
    int onsets = 0;
    for (int k = 0; k < h.m_nSensors; ++k) onsets += r.fTime[k] > 0.0f;
    EXPECT_EQ(onsets, 16);
    EXPECT_NE(Bytes(aeh), aehBytes);
  }
  {
    // Another program puts a copy in the catalogue's place.
    const fs::path copy = aeh.string() + ".other";
    fs::copy_file(aeh, copy, fs::copy_options::overwrite_existing);
    fs::rename(copy, aeh);
    const std::string replaced = Bytes(aeh);
    ScriptedUi ui;
    ui.ExpectMessage("was replaced by another program", IDNO);
    apptest::App().OnIdle(0);
    ClickButton(f, CWaveView::ID_WAVE_PICK);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    const std::string said = LastPaneText(ui);
    EXPECT_EQ(said.rfind("Event 0 picked: 16 of 16 channels", 0), 0u) << said;
    ASSERT_EQ(ui.MessageTexts().size(), 1u) << said;
    const std::string box = ui.MessageTexts().front();
    EXPECT_NE(said.find("; not stored: " + box.substr(0, box.find('\n')) + " (No)"),
              std::string::npos)
        << said << " | " << box;
    EXPECT_EQ(Bytes(aeh), replaced);
  }
  {
    ScriptedUi ui;
    ClickButton(f, CWaveView::ID_WAVE_STORE);
  }
  std::ofstream(aeh, std::ios::binary) << aehBytes;
  {
    // The picks the catalogue did not take live in memory only: opening the sample again
    // asks about them first, and No leaves them.
    EXPECT_TRUE(doc.m_Host.IsModified());
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                        (pad.parent_path() / "CUBE.00" / "000000.WAV").string());
    ui.ExpectMessage("? No lets them go.", IDNO);
    ui.ExpectFileDialog(Prompt::OpenFile, "", pad.string());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
}

// The search for a velocity shot stops on input that waits while it runs, never on the
// click that started it: clicked on the toolbar with the program's own services, it runs
// to the last event file and says so in the status bar.
TEST(CommandsSay, TheClickThatStartsTheVelocityShotSearchDoesNotStopIt) {
  CMainFrame& f = apptest::Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  OpenSampleEvent(pad);
  int wave = -1;
  ASSERT_NE(PageOf<CWaveView>(f.m_tabBottomLeft, &wave), nullptr);
  ClickTab(f.m_tabBottomLeft, wave);
  apptest::App().OnIdle(0);
  {
    struct QtUi : plat::QtUiServices {
      plat::UiServices* before = plat::InstallUi(this);
      ~QtUi() override { plat::InstallUi(before); }
    } qtUi;
    ClickButton(f, CWaveView::ID_WAVE_NEXTVEL);
    QApplication::processEvents();
    const std::string said = "No velocity shot found after event 0 (searched up to event 19)";
    EXPECT_EQ(f.GetMessageBar()->GetPaneText(0).substr(0, said.size()), said);
  }
  OpenSampleEvent(pad);
}

// An event file copied under another number holds the event its header names, and one
// copied from another experiment under this set's number is another recording than the
// one its record was stored from: stepped onto by Load Next, the pages show no record
// rather than that of the number in its name, and the status bar says why.
TEST(CommandsSay, LoadNextOntoAFileOfAnotherEventShowsNoRecordAndSaysSo) {
  CMainFrame& f = apptest::Frame();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const fs::path pad = apptest::SamplePad();
  const fs::path set = pad.parent_path() / "CUBE.00";
  OpenSampleEvent(pad, 1);
  CTremviaDoc& doc = *f.GetDoc();
  CAEHypo& h = *doc.m_pHypo;
  // Record 2 holds arrivals and the calendar of its recording, which are not this file's.
  AEHRecord two{};
  ASSERT_TRUE(h.GetAEH(2, &two));
  ASSERT_TRUE(two.nMonth >= 1 && two.nMonth <= 12 && two.nDay >= 1 && two.nDay <= 31);
  h.m_Rec = two;
  h.m_Rec.nArrivals = 7;
  ASSERT_TRUE(h.PutAEH(2, false));
  const std::string kept = Bytes(set / "000002.WAV");
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    std::ofstream(set / "000002.WAV", std::ios::binary) << kept;
    h.m_Rec = two;
    h.PutAEH(2, false);
  }};
  // Event 2's own file, recorded on another day (the header's day at byte 54).
  std::string otherDay = kept;
  otherDay[54] = static_cast<char>(two.nDay % 28 + 1);
  otherDay[55] = 0;
  const struct {
    std::function<void()> make;
    std::string said;
  } cases[] = {
      {[&] {
         fs::copy_file(set / "000001.WAV", set / "000002.WAV",
                       fs::copy_options::overwrite_existing);
       },
       ": its header names event 1 (set CUBE), so no record is shown"},
      {[&] { std::ofstream(set / "000002.WAV", std::ios::binary) << otherDay; },
       ": it is another recording than the one record 2 was stored from, so no record is "
       "shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    c.make();
    OpenSampleEvent(pad, 1);
    int wave = -1;
    ASSERT_NE(PageOf<CWaveView>(f.m_tabBottomLeft, &wave), nullptr);
    ClickTab(f.m_tabBottomLeft, wave);
    apptest::App().OnIdle(0);
    {
      ScriptedUi ui;
      ClickButton(f, CWaveView::ID_FILE_LOADNEXT);
      QApplication::processEvents();
      EXPECT_EQ(LastPaneText(ui), "Event 2 loaded (000002.WAV)" + c.said);
    }
    ASSERT_EQ(doc.m_pWave->m_nEvent, 2);
    EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, 2);
    EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, 0);
    EXPECT_EQ(doc.m_pHypo->m_Rec.fX, 0.0f);
    for (float t : doc.m_pWave->m_pPickTime) EXPECT_EQ(t, 0.0f);
    // Opened by File > Open, it shows no record either.
    OpenSampleEvent(pad, 2);
    ASSERT_EQ(doc.m_pWave->m_nEvent, 2);
    EXPECT_EQ(doc.m_pHypo->m_Rec.nArrivals, 0);
    EXPECT_EQ(doc.m_pHypo->m_Rec.fX, 0.0f);
  }
  restore.undo();
  restore.undo = [] {};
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

// With a parameter file open alone there is no event: the current record is a blank one, and
// neither the mark nor the calibration dialog takes it; the incident angle correction says no
// event is loaded (it named event 0 of an experiment numbered from 950); the commands that
// work on the event shown are not offered.
TEST(CommandsSay, AParameterFileAloneOffersNothingThatNeedsAnEvent) {
  CMainFrame& f = apptest::Frame();
  f.show();
  synthcube::Options o;
  o.folder = (fs::path(TV_TEST_TMPDIR) / "CalibrationWithoutEvent").string();
  fs::remove_all(o.folder);
  o.events = 3;
  o.first = 950;
  std::string error;
  ASSERT_GT(synthcube::Write(o, &error), 0) << error;
  ASSERT_NE(apptest::App().OpenDocumentFile(o.PadPath()), nullptr);
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_FALSE(doc.HasEvent());
  doc.m_pHypo->ClearCalibEvents();
  int wave = -1;
  CWaveView* page = PageOf<CWaveView>(f.m_tabBottomLeft, &wave);
  ASSERT_NE(page, nullptr);
  ClickTab(f.m_tabBottomLeft, wave);
  apptest::App().OnIdle(0);
  const std::string noEvent = CTremviaDoc::kNoEventText;
  {
    ScriptedUi ui;
    ChooseFromMenu(f, "&Utilities", CWaveView::ID_UTIL_MARKSI);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"No record marked for the velocity calibration: " +
                                       noEvent});
  }
  {
    ScriptedUi ui;
    ChooseFromMenu(f, "&Utilities", CWaveView::ID_UTIL_VELDIALOG);
    ASSERT_NE(page->m_pDlgInverse, nullptr);
    auto* next = page->m_pDlgInverse->findChild<QPushButton*>("973");
    ASSERT_NE(next, nullptr);
    plat::testing::WindowClick(next, Qt::LeftButton);
    page->m_pDlgInverse->hide();
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"No record is marked for the velocity calibration: mark "
                                       "events with Utilities > Marks as  for SI first."});
  }
  {
    ScriptedUi ui;
    ChooseFromMenu(f, "&Utilities", CWaveView::ID_UTIL_INCIDENCE);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"No incident angle correction: " + noEvent});
  }
  EXPECT_TRUE(doc.m_pHypo->m_CalibList.empty());

  // Save, P and >V work on the event shown: without one they show disabled (Save said
  // "Save file failed!! No such file or directory", P and >V did nothing and said nothing).
  apptest::App().OnIdle(0);
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  ASSERT_NE(buttons, nullptr);
  int seen = 0;
  for (QToolButton* b : buttons->Buttons()) {
    const UINT id = b ? b->defaultAction()->data().toUInt() : 0;
    if (id == CWaveView::ID_FILE_SAVE || id == CWaveView::ID_WAVE_PICK ||
        id == CWaveView::ID_WAVE_NEXTVEL) {
      ++seen;
      EXPECT_FALSE(b->isEnabled()) << id;
    }
  }
  EXPECT_EQ(seen, 3);
  ScriptedUi ui;
  QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_TRUE(ui.MessageTexts().empty());

  // The Trace menu steps through the channels of the event on the Trace page: with none,
  // its items show disabled (they did nothing and said nothing).
  f.SetActiveView(PageOf<CTraceView>(f.m_tabTopLeft));
  std::map<UINT, bool> enabled;
  QTimer::singleShot(0, [&enabled] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) enabled[a->data().toUInt()] = a->isEnabled();
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  QMenuBar* bar = f.menuBar();
  for (QAction* a : bar->actions())
    if (a->text() == "&Trace")
      plat::testing::WindowClick(bar, Qt::LeftButton, bar->actionGeometry(a).center());
  QApplication::processEvents();
  ASSERT_EQ(enabled.count(CTraceView::ID_TRACE_NEXT), 1u);
  EXPECT_FALSE(enabled[CTraceView::ID_TRACE_NEXT]);
  EXPECT_FALSE(enabled[CTraceView::ID_TRACE_PREV]);
  f.SetActiveView(page);
}

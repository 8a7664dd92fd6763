// The open experiment's own files on the running program: a save of something else (an
// exported waveform, a location table) typed over one of them is refused naming what the
// file is; a peak list saved over the peak list asks, naming what would be lost; and the
// Wave page's shooting-run renaming asks before it renames and refuses channels the
// recording does not have. Commands are reached as the user reaches them, through the
// menu bar and the pages' popups, and every file of the experiment is compared byte for
// byte before and after.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/AppTestKit.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthLab.h"
#include "views/hypo/LocView.h"
#include "views/timeseries/TSView.h"
#include "views/timeseries/TSView_testkit.h"
#include "views/wave/WaveView.h"

using apptest::Frame;
using plat::testing::Prompt;
using tstest::Click;
using tstest::SetEdit;

using apptest::ChooseFromPopup;
using apptest::ChooseFromMenuBar;

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under `dir` by its path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) all[fs::relative(e.path(), dir).string()] = Bytes(e.path());
  return all;
}




// The sample experiment with a stress record and a peak list of its own, opened in the
// running program on its event 1; the program goes back to the sample afterwards.
class KeptFiles : public testing::Test {
 protected:
  void SetUp() override {
    activeView = f.GetActiveView();
    for (CWCTabViewContainer* c : Panes()) pages.push_back(c->GetActivePageIndex());
    f.show();
    QApplication::processEvents();
    dir = fs::path(TV_TEST_TMPDIR) /
          (std::string("Kept_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", dir, fs::copy_options::recursive);
    ASSERT_TRUE(synthcube::WriteLabSideFiles(dir.string(), "Cube", 1));
    plat::InvalidateFolderCache();
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", Path("CUBE.00/000001.WAV"));
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", Path("Cube.pad"));
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    ASSERT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_EQ(doc.m_pWave->m_strPath, Path("CUBE.00/000001.WAV"));
    ASSERT_GT(doc.GetPeak(0)->m_nCount, 100);
    ASSERT_NE(doc.m_pStress, nullptr);
  }
  void TearDown() override {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    for (std::size_t i = 0; i < Panes().size(); ++i) Panes()[i]->SetActivePageIndex(pages[i]);
    f.SetActiveView(activeView);
  }
  std::vector<CWCTabViewContainer*> Panes() {
    return {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight};
  }
  std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }

  CMainFrame& f = Frame();
  CTremviaDoc& doc = *f.GetDoc();
  fs::path dir;
  plat::CView* activeView = nullptr;
  std::vector<int> pages;
};

}  // namespace

// An exported waveform or a location table typed over the parameter file, the catalogue,
// the peak list, the stress record or an event file (named in another case too) is refused
// naming what the file is; nothing in the experiment changes.
TEST_F(KeptFiles, ASaveOfSomethingElseOverAnExperimentFileIsRefusedNamingIt) {
  const auto exportWave = [this] {
    apptest::ShowPageOf<CWaveView>(f);
    return ChooseFromMenuBar(f, "&File", CWaveView::ID_FILE_EXPORTWAVE);
  };
  const auto hypoSaveAs = [this] {
    QWidget* page = apptest::ShowPageOf<CLocView>(f);
    return page && ChooseFromPopup(page, CLocView::ID_LOC_SAVEAS);
  };
  struct Case {
    const char* name;
    std::function<bool()> run;
    const char* target;
    const char* what;
  };
  const Case cases[] = {
      {"waveform over event 2", exportWave, "CUBE.00/000002.WAV", "one of the experiment's event files"},
      {"waveform over event 3 named in small letters", exportWave, "CUBE.00/000003.wav",
       "one of the experiment's event files"},
      {"waveform over a new number of the set", exportWave, "CUBE.00/000900.WAV",
       "the name of one of the experiment's event files"},
      {"waveform over the event in hand", exportWave, "CUBE.00/000001.WAV", "the event file in hand"},
      {"waveform over an event of a three-digit thousand folder", exportWave,
       "CUBE.100/100000.WAV", "one of the experiment's event files"},
      {"waveform over a new number of a three-digit thousand folder", exportWave,
       "CUBE.100/100001.WAV", "the name of one of the experiment's event files"},
      {"waveform over the stress record", exportWave, "Cube.STS", "the experiment's stress record"},
      {"waveform through a link to the set's folder", exportWave, "LINK/000007.WAV",
       "one of the experiment's event files"},
      {"waveform over a link to an event file", exportWave, "x8.WAV",
       "one of the experiment's event files"},
      {"waveform over a link to a number not written yet", exportWave, "x900.WAV",
       "the name of one of the experiment's event files"},
      {"location table over the parameter file", hypoSaveAs, "Cube.pad",
       "the experiment's parameter file"},
      {"location table over the peak list", hypoSaveAs, "Cube.PK1", "the experiment's peak list"},
      {"location table over the catalogue", hypoSaveAs, "Cube.aeh", "the experiment's catalogue"},
  };
  // Events from 100000 on lie in folders of three digits and more (CUBE.100).
  fs::create_directories(Path("CUBE.100"));
  fs::copy_file(Path("CUBE.00/000000.WAV"), Path("CUBE.100/100000.WAV"));
  // Links whose own names say nothing of the set they reach.
  fs::create_directory_symlink(Path("CUBE.00"), Path("LINK"));
  fs::create_symlink(Path("CUBE.00/000008.WAV"), Path("x8.WAV"));
  fs::create_symlink("CUBE.00/000900.WAV", Path("x900.WAV"));
  plat::InvalidateFolderCache();
  {
    // Elsewhere the export writes as before.
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "", Path("event1.wav"));
    ASSERT_TRUE(exportWave());
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_GT(Bytes(Path("EVENT1.WAV")).size(), 64u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Tree(dir);
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "", Path(c.target));
    ui.ExpectMessage(Path(c.target) + " is " + c.what, IDOK);
    ASSERT_TRUE(c.run());
    QApplication::processEvents();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(Tree(dir), before);
  }
}

// The TS page's "Save PEAK data (showed)" over the experiment's peak list asks, naming the
// peaks the file holds and the ones on show that would replace them: No keeps every byte,
// Yes writes the peaks on show.
TEST_F(KeptFiles, PeaksOnShowSavedOverThePeakListAskNamingWhatIsLost) {
  CAEPeak& pk = *doc.GetPeak(0);
  const int all = pk.m_nCount;
  // The window shows the first half of the list's time.
  doc.SetWindowBegin(pk.GetTime(0));
  doc.m_fTimeSpan = (pk.GetTime(all - 1) - pk.GetTime(0)) / 2;
  const int shown = pk.CountInWindow(doc.WindowBegin(), doc.WindowEnd());
  ASSERT_GT(shown, 0);
  ASSERT_LT(shown, all);
  QWidget* page = apptest::ShowPageOf<CTSView>(f);
  ASSERT_NE(page, nullptr);
  const std::string list = Path("Cube.PK1");
  const std::string question =
      list + " is the experiment's peak list.\nReplace its " + std::to_string(all) +
      " peaks with the " + std::to_string(shown) + " peaks on show?";
  const auto before = Tree(dir);
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "", list);
    ui.ExpectMessage(question, IDNO);
    ASSERT_TRUE(ChooseFromPopup(page, CTSView::ID_TS_SAVEPEAK));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_EQ(Tree(dir), before);
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "", list);
    ui.ExpectMessage(question, IDYES);
    ASSERT_TRUE(ChooseFromPopup(page, CTSView::ID_TS_SAVEPEAK));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  CAEPeak reread;
  ASSERT_TRUE(reread.Load(list, 0));
  EXPECT_EQ(reread.m_nCount, shown);
}

// The Wave page's "Rename following N files as a shooting run": a list naming channels the
// event files do not have is refused naming them; the run asks first, naming the files and
// their new names, and No renames nothing; Yes renames them, the status bar says what was
// renamed, and the pages and the title go on with an event file that is there.
TEST_F(KeptFiles, ShootingRunAsksFirstAndRefusesChannelsTheRecordingLacks) {
  QWidget* page = apptest::ShowPageOf<CWaveView>(f);
  ASSERT_NE(page, nullptr);
  const auto before = Tree(dir);
  const int channels = doc.m_pWave->GetNumChannels();
  ASSERT_EQ(channels, 16);
  {
    // The list the dialog proposes at first.
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage("000001.WAV has 16 channels (0 to 15): the shooting PZTs name channels 16, "
                     "17, 18, 19, 20, 21, 22, 23, 24, 25 and 28, which it does not have.\n"
                     "Nothing was renamed.",
                     IDOK);
    apptest::OnNextDialog([](QDialog* dlg) { Click(dlg, "1"); });
    ASSERT_TRUE(ChooseFromPopup(page, CWaveView::ID_WAVE_SHOOTRUN));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_EQ(Tree(dir), before);
  const auto twoShots = [](QDialog* dlg) {
    SetEdit(dlg, "1070", "5,6");
    SetEdit(dlg, "1072", "3");
    Click(dlg, "1");
  };
  const std::string question =
      "Rename 2 files from 000001.WAV on as shooting run 3?\n"
      "\n000001.WAV -> 003_P05.WAV\n000002.WAV -> 003_P06.WAV";
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(question, IDNO);
    apptest::OnNextDialog(twoShots);
    ASSERT_TRUE(ChooseFromPopup(page, CWaveView::ID_WAVE_SHOOTRUN));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_EQ(Tree(dir), before);
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(question, IDYES);
    apptest::OnNextDialog(twoShots);
    ASSERT_TRUE(ChooseFromPopup(page, CWaveView::ID_WAVE_SHOOTRUN));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "2 files renamed as shooting run: 000001.WAV -> 003_P05.WAV ... 000002.WAV -> "
              "003_P06.WAV");
  }
  auto after = Tree(dir);
  EXPECT_EQ(after.at("CUBE.00/003_P05.WAV"), before.at("CUBE.00/000001.WAV"));
  EXPECT_EQ(after.at("CUBE.00/003_P06.WAV"), before.at("CUBE.00/000002.WAV"));
  after.erase("CUBE.00/003_P05.WAV");
  after.erase("CUBE.00/003_P06.WAV");
  auto rest = before;
  rest.erase("CUBE.00/000001.WAV");
  rest.erase("CUBE.00/000002.WAV");
  EXPECT_EQ(after, rest);
  // The event after the renamed ones is in hand, as its file holds it.
  const std::string next = Path("CUBE.00/000003.WAV");
  EXPECT_EQ(doc.m_pWave->m_strPath, next);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 3);
  EXPECT_EQ(doc.m_pWave->m_pHeader->nEvent, 3);
  EXPECT_EQ(doc.m_Host.GetTitle(), "000003.WAV");
  EXPECT_EQ(dynamic_cast<CWaveView*>(page)->m_nShootNo, 4);
}

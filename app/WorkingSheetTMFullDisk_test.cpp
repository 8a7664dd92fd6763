// Template matching run from the working sheet's "T-M" tab ("Do.." with "4: Matching &
// Location") while the output disk fills up: what the tab's box says, and what the next run
// finds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "aecore/templates/TMPars.h"
#include "aecore/templates/TMSynth_testkit.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/AtomicFile.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"
#include "wincomp/grid/SGCtrl.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::ScriptedUi;

namespace {

constexpr int kLen = 6000;  // samples per channel: 1.2 ms at 5 MHz

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `root` by its path, with its bytes (the writer's hidden files left out).
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.')
      out[fs::relative(e.path(), root).string()] = Bytes(e.path());
  return out;
}

// The rows of the detection table that event 10's detections give.
int TableRows(const fs::path& table) {
  std::ifstream in(table);
  int rows = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("10\t", 0) == 0) ++rows;
  return rows;
}

// The "Do.." of the "T-M" tab clicked with the mouse, "4: Matching & Location" chosen.
void RunMatching(wstest::Use& use) { use.ClickDo(CGridFun::kTM, 12, "4: Matching & Location"); }

}  // namespace

namespace {

// The run's log as the box names it: "Log in <file>" with the file holding the run from
// its first line to its last, ending under "_OK.txt" only when every detection was
// written (the one log in the output folder); or the box says that the log lacks lines.
// It said "Log in <folder>" beside a log of 0 bytes, and a run that wrote no row named its
// log "_OK.txt" like one that wrote everything.
void ExpectTheBoxNamesTheRunsLog(const std::string& said, const fs::path& out, bool allWritten,
                                 int* lacking) {
  std::vector<std::string> logs;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().rfind("Log_", 0) == 0)
      logs.push_back(e.path().filename().string());
  // A log that lacks lines keeps the plain name of a run that did not finish.
  const std::string plain = (out / "Log_000010_000010.txt").string();
  if (said.find("The log " + plain + " lacks lines of this run: they could not be written (") !=
      std::string::npos) {
    ++*lacking;
    return;
  }
  const std::string leaf = allWritten ? "Log_000010_000010_OK.txt" : "Log_000010_000010.txt";
  const std::string log = (out / leaf).string();
  ASSERT_NE(said.find(". Log in " + log), std::string::npos) << said;
  EXPECT_EQ(logs, std::vector<std::string>{leaf}) << said;
  const std::string text = Bytes(log);
  EXPECT_EQ(text.rfind("\n Load templates from ", 0), 0u) << text;
  EXPECT_NE(text.find("  Start to scan AE from 10 through 10\n"), std::string::npos) << text;
  EXPECT_NE(text.find(allWritten ? " Ended: 1 / 1 events scanned/detected."
                                 : " Ended: 1 / 0 events scanned/detected."),
            std::string::npos)
      << text;
}

}  // namespace

// One event holding two copies of a template (two detections: the event file with its mark
// and a further file, and two rows of the table), the disk full at each write of the run in
// turn. The tab's box counts as detected only an event whose detections are all on the
// disk, names one whose detections are not, and the next run finds it again; a run that
// wrote nothing of an event leaves the event folder as it was. The box names the run's log,
// which holds the run and whose name says how it ended, or says that it lacks lines.
TEST(WorkingSheetTMFullDisk, TheBoxCountsOnlyDetectionsOnTheDiskAndTheNextRunFindsTheRest) {
  const fs::path dir = wstest::CopyExperiment("TMFullDisk");
  static wstest::Session* s =
      new wstest::Session((dir / "CUBE.00/000000.WAV").string(), (dir / "Cube.pad").string());
  wstest::Use use(*s);
  if (!use.Dialog()->isActiveWindow()) {
    use.Dialog()->show();
    use.Dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(use.Dialog()));
  }
  const fs::path tm = dir / "tm";
  for (const char* sub : {"tpl", "wave", "out"}) fs::create_directories(tm / sub);
  const auto tpl = tmsynth::MakeTemplates(1, 5);
  {
    KZ_WaveDataSeg2 w;
    tmsynth::FillTemplate(w, tpl[0], kLen, 12, 8.0, 500);
    ASSERT_EQ(w.SaveSeg2((tm / plat::Format("tpl/%06d.sg2", tpl[0].number)).string(), 0, 0, 1), 1);
  }
  const fs::path event = tm / "wave/000010.sg2";
  const fs::path further = tm / "wave/000010_01.sg2";
  const fs::path table = tm / "out/ML_detect.kv0";
  const auto fresh = [&] {
    std::vector<tmsynth::Copy> planted(2);
    planted[0].t0 = 70.0;
    planted[1].t0 = 1070.0;
    KZ_WaveDataSeg2 w;
    tmsynth::FillRecord(w, tpl, planted, kLen, 8.0, 41);
    KZ_CopyText(w.m_header.szComments, "AE#=10");
    ASSERT_EQ(w.SaveSeg2(event.string(), 0, 0, 1), 1);
    fs::remove(further);
    for (const auto& e : fs::directory_iterator(tm / "out")) fs::remove(e.path());
  };
  const auto marked = [&] {
    KZ_WaveDataSeg2 w;
    return w.Load(event.string(), 1, 0, 0) == 1 &&
           std::strstr(w.m_header.szComments, "detected") != nullptr;
  };
  // The run's parameters, as the user types them into the tab.
  TMPars p;
  InitTMParameters(p);
  p.m_fTimeBefore = 2.0f;
  p.m_fTimeAfter = 6.0f;
  p.m_fTimeShift = 1.0f;
  p.m_fThresholdCC = 0.5f;
  p.m_fThresholdSNR = 2.0f;
  p.m_fLowCorner = 0.05f;
  p.m_fHighCorner = 1.5f;
  p.m_fSearchX = p.m_fSearchY = p.m_fSearchZ = 2.0f;
  p.m_nGridX = p.m_nGridY = p.m_nGridZ = 1;
  p.m_nTemplates = 1;
  p.m_nFirstAE = p.m_nLastAE = 10;
  p.m_strTemplatePath = (tm / "tpl").string() + "/";
  p.m_strWavePath = (tm / "wave").string() + "/";
  p.m_strOutputPath = (tm / "out").string() + "/";
  CGridFun& g = use.Grid();
  g.SetCurrentSheet(CGridFun::kTM);
  g.m_TMPars.m_strTemplatePath = p.m_strTemplatePath;
  g.m_TMPars.m_strWavePath = p.m_strWavePath;
  g.m_TMPars.m_strOutputPath = p.m_strOutputPath;
  g.ShowTMParameters(p);

  const auto boxes = [](const ScriptedUi& ui) {
    std::string said;
    for (const auto& t : ui.MessageTexts()) said += t + "|";
    return said;
  };
  // How many writes a whole run makes.
  fresh();
  long writes = 0;
  {
    ScriptedUi ui;
    plat::testing_seam::ScopedWriteFault never(1L << 40, plat::testing_seam::WriteFault::NoSpace);
    RunMatching(use);
    writes = plat::testing_seam::WritesSinceArmed();
    ASSERT_EQ(ui.MessageTexts().size(), 1u) << boxes(ui);
    ASSERT_NE(ui.MessageTexts()[0].find(": 1 events detected."), std::string::npos) << boxes(ui);
    int lacking = 0;
    ExpectTheBoxNamesTheRunsLog(ui.MessageTexts()[0], tm / "out", true, &lacking);
    EXPECT_EQ(lacking, 0);
  }
  ASSERT_TRUE(marked());
  ASSERT_EQ(TableRows(table), 2);
  ASSERT_TRUE(fs::exists(further));
  int unwritten = 0, lacking = 0;
  for (long nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE("full at write " + std::to_string(nth));
    fresh();
    const auto waveBefore = Files(tm / "wave");
    std::string said;
    {
      ScriptedUi ui;
      plat::testing_seam::ScopedWriteFault full(nth, plat::testing_seam::WriteFault::NoSpace);
      RunMatching(use);
      ASSERT_TRUE(plat::testing_seam::WriteFaultHit());
      // One box says how the run went.
      ASSERT_EQ(ui.MessageTexts().size(), 1u) << boxes(ui);
      said = ui.MessageTexts()[0];
    }
    const bool onDisk = marked();
    ExpectTheBoxNamesTheRunsLog(said, tm / "out", onDisk, &lacking);
    // The event's detections are all on the disk, or none of them.
    EXPECT_EQ(TableRows(table), onDisk ? 2 : 0) << said;
    EXPECT_EQ(fs::exists(further), onDisk) << said;
    if (onDisk) {
      EXPECT_NE(said.find(": 1 events detected"), std::string::npos) << said;
      EXPECT_EQ(said.find("matched but could not be written"), std::string::npos) << said;
      continue;
    }
    ++unwritten;
    EXPECT_EQ(Files(tm / "wave"), waveBefore) << said;
    EXPECT_NE(said.find(": 0 events detected; 1 event(s) matched but could not be written ("
                        + std::string(std::strerror(ENOSPC)) + "): not marked, scanned again "
                        "by the next run"),
              std::string::npos)
        << said;
    // The next run, with room on the disk, finds both detections of the event.
    ScriptedUi ui;
    RunMatching(use);
    ASSERT_EQ(ui.MessageTexts().size(), 1u) << boxes(ui);
    EXPECT_NE(ui.MessageTexts()[0].find(": 1 events detected."), std::string::npos) << boxes(ui);
    EXPECT_TRUE(marked());
    EXPECT_EQ(TableRows(table), 2);
    EXPECT_TRUE(fs::exists(further));
  }
  // The further file, the table's rows and the event file each failed once at least, and
  // a write of the log (its last: the others are tried again with the next lines).
  EXPECT_GE(unwritten, 3);
  EXPECT_GE(lacking, 1);
  use.Dialog()->hide();
}

// "Load ML_CC parameters" puts the file's values into the tab's cells, and the next action
// reads them back from there: values shown as "%.2f" ran a time shift of 0.004 as 0, a
// threshold of 0.555 as 0.56 and a searching distance of 1.234 as 1.23, without a word. The
// value loaded is the value the next action uses, and values two decimals hold still show so.
TEST(WorkingSheetTMFullDisk, ValuesLoadedFromAFileAreTheValuesTheNextActionUses) {
  const fs::path dir = wstest::CopyExperiment("TMLoad");
  static wstest::Session* s =
      new wstest::Session((dir / "CUBE.00/000000.WAV").string(), (dir / "Cube.pad").string());
  wstest::Use use(*s);
  TMPars file;
  InitTMParameters(file);
  file.m_fTimeShift = 0.004f;
  file.m_fThresholdCC = 0.555f;
  file.m_fSearchX = 1.234f;
  file.m_fTaperHead = 0.125f;
  file.m_fThresholdSNR = 1e-7f;
  file.m_fSearchY = 2.5f;
  const fs::path path = dir / "tm_load.txt";
  ASSERT_EQ(WriteTMParameters(path.string(), file), 1);
  use.Grid().SetCurrentSheet(CGridFun::kTM);
  use.Grid().SetCellText(1, 12, "0: Load ML_CC parameters");
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(plat::testing::Prompt::OpenFile,
                        "Open parameter file for Template-Matching", path.string());
    use.Press(0, 12);
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  TMPars used;
  InitTMParameters(used);
  use.Grid().GetTMParameters(used);
  const struct {
    float TMPars::*field;
    int col, row;
    const char* shown;
  } cells[] = {
      {&TMPars::m_fTimeShift, 1, 1, "0.004"},  {&TMPars::m_fThresholdCC, 1, 4, "0.555"},
      {&TMPars::m_fSearchX, 1, 5, "1.234"},    {&TMPars::m_fTaperHead, 2, 2, "0.125"},
      {&TMPars::m_fThresholdSNR, 2, 4, "1e-07"}, {&TMPars::m_fSearchY, 2, 5, "2.50"},
      {&TMPars::m_fTimeBefore, 2, 1, "5.00"},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(used.*c.field, file.*c.field);
    EXPECT_EQ(use.Text(c.col, c.row), c.shown);
  }
}

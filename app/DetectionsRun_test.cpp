// "1: Seg2 --> AEF" as one run: every detection's record planned before the first is
// written, refused or declined with nothing written, and a kill on the way finished or put
// back as a whole at the next opening.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/ChildProcess.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;
using wstest::Session;
using wstest::Use;

namespace {

Session& Open() {
  static const fs::path dir = wstest::CopyExperiment("DetectionsRunHome");
  static Session* s =
      new Session((dir / "CUBE.00/000000.WAV").string(), (dir / "Cube.pad").string());
  return *s;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh copy of the sample opened in the session's document, with the matching run's
// detections of events 1, 3 and 5 as SEG-2 files in a folder beside it (written by "11:
// WAV/aew -> Seg2", their notes as the matching run writes them), which the document's
// waveform then walks, from event 0 on.
struct Detections {
  fs::path dir, det;
  std::string catalogue;
};

Detections Prepare(Use& use, CTremviaDoc& doc, const std::string& name) {
  Detections d;
  d.dir = wstest::CopyExperiment(name);
  d.det = d.dir.string() + "_detections";
  fs::remove_all(d.det);
  fs::create_directories(d.det);
  d.catalogue = (d.dir / "Cube.aeh").string();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (d.dir / "Cube.pad").string());
    EXPECT_TRUE(doc.OnOpenDocument((d.dir / "CUBE.00/000000.WAV").string()));
  }
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for SG2 files", d.det.string() + "/");
    ui.ExpectMessage("Contineously jumped", IDYES);
    use.Grid().SetCurrentSheet(CGridFun::kFile);
    use.Grid().SetCellText(1, 1, "11: WAV/aew -> Seg2");
    use.Press(0, 1);
  }
  for (const int i : {1, 3, 5}) {
    KZ_WaveDataSeg2 r;
    const std::string path = (d.det / plat::Format("%06d.sg2", i)).string();
    EXPECT_EQ(r.Load(path, 1, 0, 0), 1);
    std::snprintf(r.m_header.szComments, sizeof r.m_header.szComments,
                  "detected: AE#=%d, Mw=-11.00, x=1.500, y=-2.000, z=3.000, t0=0.000, CC=0.85, "
                  "sn1=3.0, sn2=4.0, dX=0.10, dY=0.20, dZ=0.30, dMw=0.00, M=99, Tpl=-1",
                  i);
    EXPECT_EQ(r.SaveSeg2(path, 0, 0, 1), 1);
  }
  doc.m_pWave = std::make_unique<CAEWaveSeg2>((d.det / "000000.sg2").string());
  return d;
}

// "Do.." of the "File" tab clicked with the mouse, item 1 chosen.
void ClickSeg2ToAEF(Use& use) { use.ClickDo(CGridFun::kFile, 1, "1: Seg2 --> AEF"); }

std::string LastPane(const ScriptedUi& ui) {
  return ui.PaneTexts().empty() ? std::string() : ui.PaneTexts().back().text;
}

// The detections lie outside the experiment's folder: the gate asks once for the run.
constexpr const char* kOtherSet = "belongs to the set";
constexpr const char* kQuestion = "Write the detections of 3 event files into records 1, 3, 5";

}  // namespace

// The run is asked about once, after every record is planned, naming what it changes; No
// leaves the catalogue byte for byte as it was and says so; Yes writes each record as the
// notes give it.
TEST(DetectionsRun, AskedOnceNoChangesNothingYesWritesEveryRecord) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = *s.host;
  const Detections d = Prepare(use, doc, "DetectionsRunAsked");
  const std::string before = Bytes(d.catalogue);
  {
    ScriptedUi ui;
    ui.ExpectMessage(kOtherSet, IDYES);
    ui.ExpectMessage(kQuestion, IDNO);
    ClickSeg2ToAEF(use);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(LastPane(ui), "Seg2 --> AEF stopped: no record changed");
  }
  EXPECT_TRUE(Bytes(d.catalogue) == before);
  EXPECT_FALSE(fs::exists(d.dir / "Cube.RUN"));
  {
    ScriptedUi ui;
    ui.ExpectMessage(kOtherSet, IDYES);
    ui.ExpectMessage(kQuestion, IDYES);
    ClickSeg2ToAEF(use);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(LastPane(ui), "3 detected event(s) read into the catalogue");
  }
  EXPECT_FALSE(fs::exists(d.dir / "Cube.RUN"));
  CAEHypo& h = *doc.m_pHypo;
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(i, &r));
    const bool detected = i == 1 || i == 3 || i == 5;
    EXPECT_EQ(r.nFlags == AEH_FLAG_DETECTED, detected);
    if (detected) {
      EXPECT_FLOAT_EQ(r.fX, 1.5f);
      EXPECT_FLOAT_EQ(r.fCC, 0.85f);
      EXPECT_EQ(r.nArrivals, h.m_nSensors);
    }
  }
}

// A note of a run over the set standing (a run cut short, or another copy's) refuses the
// run before its first record, naming the note; the catalogue stays as it was.
TEST(DetectionsRun, AStandingNoteRefusesTheRunBeforeItsFirstRecord) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = *s.host;
  const Detections d = Prepare(use, doc, "DetectionsRunRefused");
  std::ofstream(d.dir / "Cube.RUN") << "TREMVIA RUN 2\n";
  const std::string before = Bytes(d.catalogue);
  ScriptedUi ui;
  ui.ExpectMessage(kOtherSet, IDYES);
  ClickSeg2ToAEF(use);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ASSERT_FALSE(ui.MessageTexts().empty());
  EXPECT_NE(ui.MessageTexts().back().find((d.dir / "Cube.RUN").string() + " of a run over this set stands"),
            std::string::npos)
      << ui.MessageTexts().back();
  EXPECT_EQ(LastPane(ui), "Seg2 --> AEF stopped: no record changed");
  EXPECT_TRUE(Bytes(d.catalogue) == before);
}

// Killed after each record it wrote, or at its note's rename (before any record), the next
// opening offers the run once: Yes finishes it (the catalogue as the whole run leaves it),
// No puts it back (as before the run); killed at the note's rename, nothing is offered and
// nothing was written. Each record was written in its turn before, one store at a time,
// and a kill left the rest unwritten with nothing to finish or put back.
TEST(DetectionsRun, AKilledRunIsFinishedOrPutBackAtTheNextOpening) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = *s.host;
  const auto run = [&use] {
    ScriptedUi ui;
    ui.ExpectMessage(kOtherSet, IDYES);
    ui.ExpectMessage(kQuestion, IDYES);
    return use.Grid().Seg2ToAEF();
  };
  const Detections whole = Prepare(use, doc, "DetectionsRunWhole");
  ASSERT_EQ(run(), 3);
  const std::string after = Bytes(whole.catalogue);
  const struct {
    long step, rename;
    bool offered;
  } kills[] = {{0, 1, false}, {1, 0, true}, {2, 0, true}, {3, 0, true}};
  int copies = 0;
  for (const auto& k : kills)
    for (const bool finish : {true, false}) {
      if (!k.offered && !finish) continue;
      SCOPED_TRACE(plat::Format("killed after step %ld / at rename %ld, then %s", k.step,
                                k.rename, finish ? "finished" : "put back"));
      const Detections d = Prepare(use, doc, plat::Format("DetectionsRunKilled%d", ++copies));
      const std::string before = Bytes(d.catalogue);
      ASSERT_NE(before, after);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (k.rename > 0) plat::testing_seam::ArmKillAtRename(k.rename);
        EFR_ExitAfterStep(k.step);
        run();
        std::_Exit(3);  // ran to its end
      }
      const int code = plat::testing::WaitForChild(child);
      ASSERT_EQ(code, k.rename > 0 ? 0 : 9);
      EXPECT_EQ(fs::exists(d.dir / "Cube.RUN"), k.offered);
      {
        ScriptedUi ui;
        ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (d.dir / "Cube.pad").string());
        if (k.offered)
          ui.ExpectMessage("Reading the detections into the catalogue was cut short",
                           finish ? IDYES : IDNO);
        ASSERT_TRUE(doc.OnOpenDocument((d.dir / "CUBE.00/000000.WAV").string()));
        EXPECT_EQ(ui.PendingExpectations(), 0u);
        if (k.offered && !ui.MessageTexts().empty()) {
          EXPECT_NE(ui.MessageTexts().front().find(k.step == 1 ? "Record 1 was written; records 3, 5 were not"
                                                               : "were written"),
                    std::string::npos)
              << ui.MessageTexts().front();
        }
      }
      EXPECT_FALSE(fs::exists(d.dir / "Cube.RUN"));
      EXPECT_TRUE(Bytes(d.catalogue) == (k.offered && finish ? after : before));
      // Nothing is offered again.
      ScriptedUi again;
      again.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (d.dir / "Cube.pad").string());
      ASSERT_TRUE(doc.OnOpenDocument((d.dir / "CUBE.00/000000.WAV").string()));
      EXPECT_EQ(again.MessageTexts().size(), 0u);
      if (HasFailure()) return;
    }
}

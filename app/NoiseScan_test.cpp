// Waveform > Scan noise level in the running window: on an experiment of 32 sensors written
// by the generator, each row holds the noise measure of channel 32 of one event (the sum of
// |x| - x over its samples, twice the summed magnitude of the negative ones), which for
// Gaussian noise of sigma counts is n sigma sqrt(2 / pi) over n samples; where the
// generator left channel 32 dead the row reads 0. The status bar names the file written
// and its rows at the end. The 16-channel sample is refused before anything is written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "app/AppTestKit.h"
#include "app/DlgOper.h"
#include "app/MainFrm.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthCube.h"
#include "views/wave/WaveView.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

// Every file below `root`, by path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = apptest::Bytes(e.path());
  return out;
}

std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class NoiseScan : public testing::Test {
 protected:
  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();

  void SetUp() override {
    // A working sheet another test left open (of another frame) keeps the activation, and
    // the main window would not become the active one: the scan is chosen from its menu bar.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<CDlgOper*>(w) && w->isVisible()) w->hide();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  }
  // Back on the sample, as the other tests of the program expect it.
  void TearDown() override {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
  }
  // Waveform > Scan noise level chosen from the menu bar on the "Wave" page.
  void Scan() {
    ASSERT_NE(apptest::ShowPageOf<CWaveView>(f), nullptr);
    ASSERT_TRUE(apptest::ChooseFromMenuBar(f, "&Waveform", CWaveView::ID_WAVE_NOISESCAN));
  }
  static std::string Said(const ScriptedUi& ui) {
    return ui.PaneTexts().empty() ? std::string() : ui.PaneTexts().back().text;
  }
};

constexpr int kNoise = 40;  // counts, one standard deviation

// Events 0-3: no signal, Gaussian noise on every live channel; channel 32 dead in events
// 1 and 3. `sensors` sensors in all.
synthcube::Options NoiseOnly(const fs::path& folder, int sensors, int first, int events) {
  synthcube::Options o;
  o.folder = folder.string();
  o.name = "Quiet";
  o.sensors = sensors;
  o.noise = kNoise;
  o.first = first;
  o.seed = 7;
  for (int i = 0; i < events; ++i) {
    synthcube::Source s;
    s.factor = 0;
    s.liveChannels = (first + i) % 2 ? 31 : 32;
    o.sources.push_back(s);
  }
  return o;
}

}  // namespace

TEST_F(NoiseScan, MeasuresChannel32OfEveryEventAndNamesTheFileAndItsRows) {
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "NoiseScan32";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const synthcube::Options o = NoiseOnly(dir, 32, 0, 4);
  std::string error;
  ASSERT_EQ(synthcube::Write(o, &error), 4) << error;
  plat::InvalidateFolderCache();
  apptest::OpenByFileMenu(f, o.EventPath(0), o.PadPath());
  ASSERT_EQ(doc.m_pWave->m_nEvent, 0);
  ASSERT_EQ(doc.m_pWave->GetNumChannels(), 32);
  const auto before = Tree(dir);

  const fs::path out = dir / "noise.kv0";
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Save to KV0 file", out.string());
    ui.ExpectMessage("Can not load: 4, Skip?", IDCANCEL);
    Scan();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    const std::string said = Said(ui);
    EXPECT_NE(said.find(out.string()), std::string::npos) << said;
    EXPECT_NE(said.find("4 rows"), std::string::npos) << said;
  }
  // The experiment's own files as they were; the scan's file beside them.
  auto after = Tree(dir);
  ASSERT_EQ(after.erase("noise.kv0"), 1u);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(doc.m_Host.IsModified());  // all it did is in its file: nothing to ask at Exit

  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u + 4u);
  EXPECT_EQ(lines[0].rfind("KVDATA01 Noise LEVEL of chn#32 ", 0), 0u);
  EXPECT_EQ(lines[1], "SAMPLES 0");
  // n sigma sqrt(2 / pi); one sample's share has a spread of sigma sqrt(2 - 2 / pi), so the
  // sum's is that times sqrt(n): 3.3 % here, and 5 of them are allowed.
  const int n = o.Samples();
  const double want = n * kNoise * std::sqrt(2 / M_PI);
  const double spread = kNoise * std::sqrt(2 - 2 / M_PI) * std::sqrt(static_cast<double>(n));
  for (int i = 0; i < 4; ++i) {
    std::istringstream row(lines[3 + i]);
    double t = 0, sum = -1;
    ASSERT_TRUE(row >> t >> sum) << lines[3 + i];
    // The generator's event times: 1 + 7 i seconds and a fraction.
    EXPECT_EQ(std::floor(t), 1 + 7 * i) << lines[3 + i];
    if (i % 2) {
      EXPECT_EQ(sum, 0.0) << "event " << i << ": channel 32 is dead";
    } else {
      EXPECT_NEAR(sum, want, 5 * spread) << "event " << i;
    }
  }
}

// An event of the set recorded with fewer channels ends the scan before its row: the rows
// before it are written, and the status bar says where and why it stopped.
TEST_F(NoiseScan, StopsAtAnEventWithoutChannel32) {
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "NoiseScanMixed";
  const fs::path other = fs::path(TV_TEST_TMPDIR) / "NoiseScanMixed16";
  for (const fs::path& d : {dir, other}) {
    fs::remove_all(d);
    fs::create_directories(d);
  }
  const synthcube::Options o = NoiseOnly(dir, 32, 0, 2);
  const synthcube::Options o16 = NoiseOnly(other, 16, 2, 1);
  std::string error;
  ASSERT_EQ(synthcube::Write(o, &error), 2) << error;
  ASSERT_EQ(synthcube::Write(o16, &error), 1) << error;
  fs::copy_file(o16.EventPath(0), dir / "QUIET.00/000002.WAV");
  plat::InvalidateFolderCache();
  apptest::OpenByFileMenu(f, o.EventPath(0), o.PadPath());
  ASSERT_EQ(doc.m_pWave->GetNumChannels(), 32);

  const fs::path out = dir / "noise.kv0";
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Save to KV0 file", out.string());
    Scan();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    const std::string said = Said(ui);
    EXPECT_NE(said.find("2 rows"), std::string::npos) << said;
    EXPECT_NE(said.find("event 2, which holds 16 channels"), std::string::npos) << said;
  }
  EXPECT_EQ(Lines(out).size(), 3u + 2u);
}

// The sample's 16 channels: refused, naming them, before the file dialog; nothing written.
TEST_F(NoiseScan, RefusesTheSixteenChannelSampleBeforeAnythingIsWritten) {
  const fs::path sample = fs::path(apptest::SamplePad()).parent_path();
  apptest::OpenByFileMenu(f, (sample / "CUBE.00/000003.WAV").string(), apptest::SamplePad());
  ASSERT_EQ(doc.m_pWave->GetNumChannels(), 16);
  const auto before = Tree(sample);
  {
    ScriptedUi ui;
    ui.ExpectMessage("holds 16 channels", IDOK);
    Scan();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    for (const auto& p : ui.Shown()) EXPECT_EQ(p.kind, Prompt::Message) << p.text;
  }
  EXPECT_EQ(Tree(sample), before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 3);
  EXPECT_FALSE(doc.m_Host.IsModified());
}

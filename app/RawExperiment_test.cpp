// A researcher's own experiment as it comes from the recorder: event files and a parameter
// file, no catalogue yet, numbered from 950 with a file missing, at 4 MHz with a DC offset
// on every channel. Processed in the running window as the README's own-experiment road
// says (File > Open, "... create??" Yes, then AL, St and Aut on the toolbar), every event
// ends up in the new catalogue, where the generator put it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "app/AppTestKit.h"
#include "app/MainFrm.h"
#include "app/TremviaApp.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthCube.h"
#include "views/trace/TraceView.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;

namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds a whole-count offset of its own (-40 to +40 counts) to every sample of each channel
// of a written event file, as a recorder's DC offset does: 64 header bytes, then the
// channels' 16-bit samples one channel after the other.
void AddChannelOffsets(const fs::path& file, int channels, int samples) {
  std::string bytes = ReadBytes(file);
  ASSERT_GE(bytes.size(), 64u + 2u * channels * samples) << file;
  for (int k = 0; k < channels; ++k) {
    const int offset = (k * 17) % 81 - 40;
    for (int s = 0; s < samples; ++s) {
      const std::size_t at = 64 + 2 * (static_cast<std::size_t>(k) * samples + s);
      const auto lo = static_cast<unsigned char>(bytes[at]);
      const auto hi = static_cast<unsigned char>(bytes[at + 1]);
      const int v = static_cast<std::int16_t>(lo | hi << 8) + offset;
      const auto w = static_cast<std::uint16_t>(std::clamp(v, -32767, 32767));
      bytes[at] = static_cast<char>(w & 0xFF);
      bytes[at + 1] = static_cast<char>(w >> 8);
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct Truth {
  double x, y, z;
};

std::map<int, Truth> ReadTruth(const std::string& folder) {
  std::map<int, Truth> out;
  std::ifstream in(folder + "/truth.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int number = 0;
    Truth t{};
    row >> number >> t.x >> t.y >> t.z;
    out[number] = t;
  }
  return out;
}

int WavePage(CWCTabViewContainer& pane) {
  for (int i = 0; i < pane.GetPageCount(); ++i)
    if (dynamic_cast<CWaveView*>(pane.GetPage(i))) return i;
  return -1;
}

QToolButton* ToolbarButton(CMainFrame& f, UINT id) {
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  if (!buttons) return nullptr;
  for (QToolButton* b : buttons->Buttons())
    if (b && b->defaultAction()->data().toUInt() == id) return b;
  return nullptr;
}

TEST(RawExperiment, AutoLoadingIntoANewCatalogueStoresEveryEventWhereItHappened) {
  constexpr int kFirst = 950, kEvents = 24, kMissing = 957;
  synthcube::Options o;
  o.folder = (fs::path(TV_TEST_TMPDIR) / "RawFrom950").string();
  o.name = "Raw";
  o.events = kEvents;
  o.first = kFirst;
  o.rate = 4;
  o.height = 90;  // a 50 x 90 mm cylinder
  o.seed = 11;
  fs::remove_all(o.folder);
  fs::create_directories(o.folder);
  std::string error;
  ASSERT_EQ(synthcube::Write(o, &error), kEvents) << error;
  // As the recorder leaves it: no catalogue, one number skipped, offsets on the channels.
  fs::remove(fs::path(o.folder) / "Raw.aeh");
  ASSERT_TRUE(fs::remove(o.EventPath(kMissing - kFirst)));
  for (int i = 0; i < kEvents; ++i)
    if (kFirst + i != kMissing) AddChannelOffsets(o.EventPath(i), o.sensors, o.Samples());
  plat::InvalidateFolderCache();
  const std::map<int, Truth> truth = ReadTruth(o.folder);

  CMainFrame& f = apptest::Frame();
  f.show();
  CTremviaDoc& doc = *f.GetDoc();
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", o.EventPath(0));
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", o.PadPath());
    ui.ExpectMessage("open failed!, create??", IDYES);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  ASSERT_TRUE(doc.HasEvent());
  ASSERT_EQ(doc.m_pWave->m_nEvent, kFirst);
  const fs::path aeh = fs::path(o.folder) / "Raw.aeh";
  ASSERT_EQ(fs::file_size(aeh), 0u);

  CWCTabViewContainer& pane = f.m_tabBottomLeft;
  const int page = WavePage(pane);
  ASSERT_GE(page, 0);
  pane.SetActivePageIndex(page);
  auto* wave = dynamic_cast<CWaveView*>(pane.GetPage(page));
  f.SetActiveView(wave, TRUE);
  QApplication::processEvents();
  apptest::App().OnIdle(0);
  plat::testing::ScriptedUi ui;  // no question is expected from here on
  // AL and St on (a click on a button that is on already would turn it off), then Aut.
  const auto click = [&](UINT id) {
    QToolButton* b = ToolbarButton(f, id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  };
  if (!wave->m_bLocateOnLoad) click(CWaveView::ID_WAVE_LOCATEONLOAD);
  if (!wave->m_bStore) click(CWaveView::ID_WAVE_STORE);
  ASSERT_TRUE(wave->m_bLocateOnLoad && wave->m_bStore);
  click(CWaveView::ID_FILE_AUTOLOAD);
  ASSERT_NE(wave->m_nTimer, 0);
  // The window's own timer steps through the set and stops after the last file.
  EXPECT_TRUE(QTest::qWaitFor([&] { return wave->m_nTimer == 0; }, 120000));
  EXPECT_EQ(doc.m_pWave->m_nEvent, kFirst + kEvents - 1);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text,
            plat::Format("Auto-loading ended at event %d", kFirst + kEvents - 1));
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();

  // Every event is stored under its number, at its file's time, located near its source;
  // the records before the first and that of the missing file hold nothing.
  CAEHypo& h = *doc.m_pHypo;
  const std::string bytes = ReadBytes(aeh);
  ASSERT_EQ(static_cast<int>(bytes.size()), (kFirst + kEvents) * h.m_nRecSize);
  std::vector<double> errors;
  for (int n = 0; n < kFirst + kEvents; ++n) {
    AEHRecord r{};
    AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + n * h.m_nRecSize,
                     h.m_nSensors, &r);
    if (n < kFirst || n == kMissing) {
      EXPECT_TRUE(AEH_IsBlank(r)) << "record " << n;
      continue;
    }
    CAEWave file;
    ASSERT_TRUE(file.Load(o.EventPath(n - kFirst)));
    EXPECT_EQ(r.nTimeSec, file.m_pHeader->nSec) << "record " << n;
    EXPECT_EQ(r.nTimeUs, file.m_pHeader->nUsec) << "record " << n;
    EXPECT_TRUE(h.IsLocated(r)) << "record " << n << ": " << static_cast<int>(r.nArrivals);
    const Truth& t = truth.at(n);
    errors.push_back(std::sqrt((r.fX - t.x) * (r.fX - t.x) + (r.fY - t.y) * (r.fY - t.y) +
                               (r.fZ - t.z) * (r.fZ - t.z)));
    // A sample at 4 MHz is 1.4 mm of P travel: the location is good to a few samples.
    EXPECT_LT(errors.back(), 4.0) << "record " << n;
  }
  EXPECT_EQ(static_cast<int>(errors.size()), kEvents - 1);
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 1.5);
  // The pages list the events, none of the blank records.
  doc.BuildEventList(0, 999999, 0, 0);
  ASSERT_EQ(static_cast<int>(doc.m_EventList.size()), kEvents - 1);
  for (const auto& e : doc.m_EventList) {
    EXPECT_GE(static_cast<int>(e->record), kFirst);
    EXPECT_NE(static_cast<int>(e->record), kMissing);
  }

  // Back to the sample the other tests of the program use.
  pane.SetActivePageIndex(0);
  plat::testing::ScriptedUi back;
  ASSERT_NE(apptest::App().OpenDocumentFile(apptest::SamplePad()), nullptr);
}

// The generator's catalogue holds event times and no picks. "Add to templates" on the
// Trace page of such an event made a template of 100 samples of silence before the
// record's start and noise after it, and wrote it to the file the picker matches new
// events against. It is refused in one box naming the channel, before any file is asked
// for, and nothing is added.
TEST(RawExperiment, AddToTemplatesOnAChannelWithoutAPickAddsNothing) {
  synthcube::Options o;
  o.folder = (fs::path(TV_TEST_TMPDIR) / "CylNoPicks").string();
  o.name = "Cyl";
  o.events = 3;
  o.first = 950;
  o.rate = 5;
  o.sensors = 24;
  o.height = 100;
  fs::remove_all(o.folder);
  fs::create_directories(o.folder);
  std::string error;
  ASSERT_EQ(synthcube::Write(o, &error), o.events) << error;
  plat::InvalidateFolderCache();
  const auto files = [&] {
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(o.folder)) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<fs::path> before = files();

  CMainFrame& f = apptest::Frame();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  apptest::OpenByFileMenu(f, o.EventPath(0), o.PadPath());
  CTremviaDoc& doc = *f.GetDoc();
  ASSERT_TRUE(doc.m_pWave && doc.m_pWave->m_pHeader);
  ASSERT_EQ(doc.m_pWave->m_nEvent, 950);
  ASSERT_EQ(doc.m_pWave->m_pPickTime.at(0), 0.0f);
  f.m_tabTopLeft.SetActivePageIndex(0);
  QApplication::processEvents();
  auto* trace = dynamic_cast<CTraceView*>(f.m_tabTopLeft.GetPage(0));
  ASSERT_NE(trace, nullptr);
  const int templates = doc.m_Templates.GetCount(), added = g_nTemplatesAdded;
  const std::string file = trace->m_strTemplatesFile;
  {
    plat::testing::ScriptedUi ui;  // a file dialog would find no answer
    ASSERT_TRUE(apptest::ChooseFromPopup(trace, CTraceView::ID_TRACE_TEMPLATE));
    ASSERT_EQ(ui.Shown().size(), 1u);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("Pzt:01 of event 950 has no pick"), std::string::npos)
        << ui.MessageTexts()[0];
  }
  EXPECT_EQ(doc.m_Templates.GetCount(), templates);
  EXPECT_EQ(g_nTemplatesAdded, added);
  EXPECT_EQ(trace->m_strTemplatesFile, file);
  EXPECT_EQ(files(), before);

  plat::testing::ScriptedUi back;
  ASSERT_NE(apptest::App().OpenDocumentFile(apptest::SamplePad()), nullptr);
}

}  // namespace

// The planning of the runs that rewrite the contents of a set's files, without a view: which
// file the polarity correction and the channel-group repair write as which number (a shot
// passed over, a short file left in its number's place, a file that holds the result
// already left unwritten), what a repaired file holds, and where the old-layout conversion
// stops.
#include "aecore/document/TremviaDoc_content.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aecore/document/SynthExperiment_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::ScriptedUi;
using Pairs = std::vector<std::pair<std::size_t, int>>;

std::string Scratch() {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/Content_" +
                          testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Cut to half its length: shorter than its header says.
void Shorten(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

// Events 16 .. 19 of the set SYN (channel 15 flat), listed with a pulse shot after the
// first and event 17 cut short, as a walk from event 16 finds them.
class ContentRuns : public testing::Test {
 protected:
  void SetUp() override {
    exp.dir = Scratch();
    synth::Source s{0, 0, 0};
    s.liveChannels = 15;
    for (int i = 16; i <= 19; ++i) exp.WriteEvent(i, s);
    const std::string shot = exp.dir + "/SYN.VEL/000001.WAV";
    fs::create_directories(exp.dir + "/SYN.VEL");
    fs::copy_file(exp.EventPath(16), shot);
    Shorten(exp.EventPath(17));
    plat::InvalidateFolderCache();
    events = {{16, exp.EventPath(16)}, {1, shot}, {17, exp.EventPath(17)},
              {18, exp.EventPath(18)}, {19, exp.EventPath(19)}};
    ASSERT_TRUE(wave.Load(exp.EventPath(16)));
    wave.SetFileSet("SYN", exp.dir, 16, 0);
  }
  void TearDown() override { fs::remove_all(exp.dir); }

  synth::Experiment exp;
  numbered::EventFiles events;
  CAEWave wave;
};

// Each case: the channels turned, the first number, and the plan. The shot takes no
// number; the short file 17 is left and keeps its number's place, so 18 and 19 keep theirs.
TEST_F(ContentRuns, ThePolarityPlanPassesShotsOverAndLeavesShortFilesInTheirPlace) {
  struct Case {
    const char* name;
    std::vector<int> turned;
    int first;
    Pairs writes, asTheyAre;
    std::optional<content::Plan::Over> over;
  };
  const Case cases[] = {
      {"a live channel turned", {2}, 16, {{0, 16}, {3, 18}, {4, 19}}, {}, {}},
      // Negated, a flat channel is what the file holds already: nothing is written.
      {"a flat channel turned", {15}, 16, {}, {{0, 16}, {3, 18}, {4, 19}}, {}},
      {"nothing turned", {}, 16, {}, {{0, 16}, {3, 18}, {4, 19}}, {}},
      // Into other numbers every file is written, turned or not.
      {"nothing turned, renumbered", {}, 20, {{0, 20}, {3, 22}, {4, 23}}, {}, {}},
      // Event 16 written as 17 would go over the short file 17 before the walk has read it.
      {"over a file not read yet", {2}, 17, {}, {}, content::Plan::Over{16, 17, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi ui;
    const content::Plan plan = content::PlanPolarityCorrection(wave, events, c.first, c.turned);
    EXPECT_EQ(plan.writes, c.writes);
    EXPECT_EQ(plan.asTheyAre, c.asTheyAre);
    ASSERT_EQ(plan.over.has_value(), c.over.has_value());
    if (c.over) {
      EXPECT_EQ(plan.over->event, c.over->event);
      EXPECT_EQ(plan.over->number, c.over->number);
      EXPECT_EQ(plan.over->other, c.over->other);
      EXPECT_EQ(plan.reached, 1u);
      continue;
    }
    EXPECT_EQ(plan.passed, 1);
    EXPECT_EQ(plan.shortLeft, std::vector<std::string>{exp.EventPath(17)});
    EXPECT_EQ(plan.reached, events.size());
    // The reader's word on the short file is left for the run's end, which names it.
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  }
}

// A file shorter than its header says is left as it is: a run that numbers the files below
// their own numbers (a gap closed before it, or a lower first number) must not write the
// next event into the short file's own name, where its damaged recording would be lost.
TEST_F(ContentRuns, AShortFileIsNeverWrittenOverByALaterEvent) {
  for (const int first : {15, 14}) {
    SCOPED_TRACE(first);
    ScriptedUi ui;
    for (const bool polarity : {true, false}) {
      const content::Plan plan = polarity
                                     ? content::PlanPolarityCorrection(wave, events, first, {2})
                                     : content::PlanPolarityCorrection(wave, events, first, {});
      ASSERT_EQ(plan.shortLeft, std::vector<std::string>{exp.EventPath(17)});
      for (const auto& [k, n] : plan.writes)
        EXPECT_NE(numbered::FileKey(numbered::NumberedPath(wave, n)),
                  numbered::FileKey(exp.EventPath(17)))
            << events[k].second << " is planned as event " << n << " over the short file";
      for (const auto& [k, n] : plan.asTheyAre)
        EXPECT_NE(numbered::FileKey(numbered::NumberedPath(wave, n)),
                  numbered::FileKey(exp.EventPath(17)));
    }
  }
}

TEST_F(ContentRuns, ACorrectedFileHoldsTheTurnedChannelOnly) {
  const std::string out = exp.dir + "/out.WAV";
  ASSERT_EQ(content::PolarityCorrection(wave, {2, 15}, "NEW")(0, 7)(exp.EventPath(18), out), "");
  CAEWave before, after;
  ASSERT_TRUE(before.Load(exp.EventPath(18)));
  ASSERT_TRUE(after.Load(out));
  EXPECT_EQ(std::string(after.m_pHeader->szName), "NEW");
  EXPECT_EQ(after.m_pHeader->nEvent, 7);
  const std::size_t ns = static_cast<std::size_t>(before.m_pHeader->nSamples);
  ASSERT_EQ(after.m_pSamples.size(), before.m_pSamples.size());
  for (std::size_t i = 0; i < before.m_pSamples.size(); ++i)
    ASSERT_EQ(after.m_pSamples[i], i / ns == 2 ? -before.m_pSamples[i] : before.m_pSamples[i])
        << i;
}

// `files` files of 32 channels in the set R32, whose every sample tells its file and channel.
std::string WriteSet32(const std::string& dir, int files) {
  fs::create_directories(dir + "/R32.00");
  for (int f = 0; f < files; ++f) {
    CAEWave w;
    EXPECT_TRUE(w.Allocate(32, 64, 10));
    for (int c = 0; c < 32; ++c)
      for (int s = 0; s < 64; ++s)
        w.m_pSamples[static_cast<std::size_t>(c * 64 + s)] = static_cast<std::int16_t>(f * 100 + c + s);
    EXPECT_TRUE(w.SaveAs(dir + plat::Format("/R32.00/%06d.WAV", f)));
  }
  plat::InvalidateFolderCache();
  return dir + "/R32.00/";
}

// Event k takes channels 8 .. 15 from the file two on and 16 .. 31 from the next: the plan
// reaches the events with two whole files after them, and names a short file it looked
// ahead to once.
TEST(ContentRepair, ThePlanReachesTheEventsWithTwoWholeFilesAfterThem) {
  const std::string dir = Scratch();
  const std::string set = WriteSet32(dir, 5);
  numbered::EventFiles events;
  for (int f = 0; f < 5; ++f) events.emplace_back(f, set + plat::Format("%06d.WAV", f));
  CAEWave wave;
  ASSERT_TRUE(wave.Load(events[0].second));
  wave.SetFileSet("R32", dir, 0, 0);

  EXPECT_EQ(content::PlanChannelGroupRepair(wave, events, 0).writes,
            (Pairs{{0, 0}, {1, 1}, {2, 2}}));

  // Repaired, every channel tells the file it came from.
  const std::string out = dir + "/out.WAV";
  ASSERT_EQ(content::ChannelGroupRepair(events, "R32")(1, 9)(events[1].second, out), "");
  CAEWave w;
  ASSERT_TRUE(w.Load(out));
  EXPECT_EQ(w.m_pHeader->nEvent, 9);
  for (int c = 0; c < 32; ++c) {
    const int from = c < 8 ? 1 : c < 16 ? 3 : 2;
    for (int s = 0; s < 64; s += 21)
      EXPECT_EQ(w.m_pSamples[static_cast<std::size_t>(c * 64 + s)], from * 100 + c + s) << c;
  }

  Shorten(events[3].second);
  ScriptedUi ui;
  const content::Plan plan = content::PlanChannelGroupRepair(wave, events, 0);
  EXPECT_EQ(plan.writes, (Pairs{{0, 0}}));
  EXPECT_EQ(plan.shortLeft, std::vector<std::string>{events[3].second});
  EXPECT_EQ(plan.reached, 1u);
  EXPECT_TRUE(ui.MessageTexts().empty());
  fs::remove_all(dir);
}

// Old-layout files ABCDEFGH.002/ABCDEFGH.20/2000.wav ... under `root`: a 56-byte header
// (counts at byte 34, the event at 42, the calendar at 44) and unsigned 12-bit samples;
// the file of event `damaged` says 40 ADC bits.
void WriteOldSet(const std::string& root, int count, int damaged) {
  const std::string old = root + "/ABCDEFGH.002/ABCDEFGH.20";
  fs::create_directories(old);
  for (int k = 2000; k < 2000 + count; ++k) {
    std::string bytes(56, '\0');
    auto put = [&](int at, int v) {
      bytes[static_cast<std::size_t>(at)] = static_cast<char>(v & 0xff);
      bytes[static_cast<std::size_t>(at + 1)] = static_cast<char>((v >> 8) & 0xff);
    };
    put(34, 2);
    put(36, k == damaged ? 40 : 12);
    put(38, 100);
    put(40, 10);
    put(42, k);
    const int calendar[6] = {2024, 5, 6, 7, 8, k % 60};
    for (int i = 0; i < 6; ++i) put(44 + 2 * i, calendar[i]);
    for (int i = 0; i < 200; ++i) {
      bytes += static_cast<char>((2048 + i + k) & 0xff);
      bytes += static_cast<char>(((2048 + i + k) >> 8) & 0xff);
    }
    std::ofstream(old + plat::Format("/%d.wav", k), std::ios::binary) << bytes;
  }
  plat::InvalidateFolderCache();
}

// The old set named by its first folder; the conversion reads every old file before it
// writes: a short one is left, the first it cannot read ends the set it converts (with the
// reader's words for the run's account), and a folder without old files plans nothing.
TEST(ContentOldLayout, ThePlanEndsAtTheFirstOldFileThatCannotBeRead) {
  const std::string dir = Scratch();
  const content::OldSet old = content::OldSetOf(dir + "/old/ABCDEFGH.002//");
  ASSERT_TRUE(old.Named());
  EXPECT_EQ(old.first, dir + "/old/ABCDEFGH.002");
  EXPECT_EQ(old.name, "ABCDEFGH");
  EXPECT_EQ(old.k0, 2000);
  EXPECT_EQ(old.OldFile(2001), dir + "/old/ABCDEFGH.002/ABCDEFGH.20/2001.wav");
  EXPECT_EQ(old.NewFile(2001), dir + "/old/ABCDEFGH.02/002001.WAV");
  EXPECT_FALSE(content::OldSetOf(dir + "/old/ABC.000").Named());

  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  {
    CEventFileRun run(doc, "The test run", "converted", RJ_PathFor(dir, "ABCDEFGH.OLD"));
    const content::OldLayoutPlan none = content::PlanOldLayout(run, old);
    EXPECT_TRUE(none.planned.empty());
    EXPECT_TRUE(none.stoppedAt.empty());
    EXPECT_TRUE(none.shortLeft.empty());
  }
  WriteOldSet(dir + "/old", 5, 2003);
  Shorten(old.OldFile(2001));
  CEventFileRun run(doc, "The test run", "converted", RJ_PathFor(dir, "ABCDEFGH.OLD"));
  const content::OldLayoutPlan plan = content::PlanOldLayout(run, old);
  EXPECT_EQ(plan.planned, (std::vector<int>{2000, 2002}));
  EXPECT_EQ(plan.targets, (std::vector<std::string>{old.NewFile(2000), old.NewFile(2002)}));
  EXPECT_EQ(plan.shortLeft, std::vector<std::string>{old.OldFile(2001)});
  EXPECT_EQ(plan.stoppedAt, old.OldFile(2003));
  EXPECT_EQ(plan.later, 1);
  EXPECT_NE(plan.said.find("40 ADC bits"), std::string::npos) << plan.said;
  EXPECT_TRUE(ui.MessageTexts().empty());
  EXPECT_FALSE(fs::exists(old.NewFile(2000)));  // planned, not written
  fs::remove_all(dir);
}

}  // namespace

// The planning of renaming event files as shooting runs, without a view: the names each
// file takes, and a plan that would replace a file or give two files one name stopping
// before it.
#include "aecore/document/TremviaDoc_shooting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aecore/document/SampleCopy_testkit.h"
#include "aecore/waveform/AEWHeader.h"
#include "aecore/waveform/AEWave.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace {

namespace fs = std::filesystem;

class Shooting : public testing::Test {
 protected:
  void SetUp() override {
    dir = testkit::EmptyTestFolder("Shooting_");
    for (int i = 1; i <= 5; ++i) {
      const std::string path = dir + "/" + std::to_string(i) + ".WAV";
      std::ofstream(path) << i;
      events.emplace_back(i, path);
    }
    plat::InvalidateFolderCache();
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> NewNames(const shooting::Plan& plan) const {
    std::vector<std::string> names;
    for (const shooting::Renaming& r : plan.renamings)
      names.push_back(r.to.substr(r.to.rfind('/') + 1));
    return names;
  }

  std::string dir;
  std::vector<std::pair<int, std::string>> events;
};

TEST_F(Shooting, EachFileTakesItsRunAndSensorAndANewRunFollowsEachFullList) {
  EXPECT_EQ(shooting::ShootingPZTs("3,5"), (std::vector<int>{3, 5}));
  EXPECT_TRUE(shooting::ShootingPZTs("").empty());
  const shooting::Plan all = shooting::PlanRenaming(events, {3, 5}, 7, true);
  EXPECT_FALSE(all.clash);
  EXPECT_EQ(NewNames(all), (std::vector<std::string>{"007_P03.WAV", "007_P05.WAV", "008_P03.WAV",
                                                     "008_P05.WAV", "009_P03.WAV"}));
  EXPECT_EQ(all.lastRun, 9);
  EXPECT_EQ(all.renamings[2].event, 3);
  // Not scanning the whole set: one list's worth.
  const shooting::Plan one = shooting::PlanRenaming(events, {3, 5}, 7, false);
  EXPECT_EQ(NewNames(one), (std::vector<std::string>{"007_P03.WAV", "007_P05.WAV"}));
  EXPECT_EQ(one.lastRun, 7);
  // The next renaming starts after the last run a renamed file took.
  EXPECT_EQ(shooting::NextRun(0, 2, 7), 7);
  EXPECT_EQ(shooting::NextRun(2, 2, 7), 8);
  EXPECT_EQ(shooting::NextRun(3, 2, 7), 9);
}

TEST_F(Shooting, APlanThatWouldReplaceAFileOrGiveTwoFilesOneNameStops) {
  std::ofstream(dir + "/008_P03.WAV") << "an earlier shot";
  plat::InvalidateFolderCache();
  const shooting::Plan exists = shooting::PlanRenaming(events, {3, 5}, 7, true);
  EXPECT_TRUE(exists.clash);
  EXPECT_FALSE(exists.clashTaken);
  EXPECT_EQ(exists.clashFrom, events[2].second);
  EXPECT_EQ(exists.renamings.size(), 2u);
  // The same sensor twice in one list names two files alike.
  const shooting::Plan twice = shooting::PlanRenaming(events, {4, 4}, 1, true);
  EXPECT_TRUE(twice.clash);
  EXPECT_TRUE(twice.clashTaken);
  EXPECT_EQ(twice.clashFrom, events[1].second);
  // Channels the recording lacks, each once, in the order named.
  EXPECT_EQ(shooting::AbsentChannels({3, 16, -1, 16, 15}, 16), (std::vector<int>{16, -1}));
}

// After the files from the event in hand on are renamed (all the plan's, or the first few
// before a rename failed), the waveform goes on with the event after them, else the one
// before them, else the last renamed file under its new name; with nothing renamed it keeps
// the event in hand. The sample experiment's events 0 to 19.
TEST(ShootingGoOn, TheEventAfterTheRenamedFilesElseTheOneBeforeElseTheLastRenamed) {
  struct Case {
    const char* name;
    int inHand;
    std::vector<int> removed;   // files taken away before the event in hand is read
    std::vector<int> gone;      // files taken away after the plan, before the renaming
    std::size_t renamed;        // how many of the plan's files are renamed
    int event;                  // the event the waveform goes on with
    const char* file;           // and its file
  };
  const Case cases[] = {
      {"the event after", 3, {}, {}, 2, 5, "000005.WAV"},
      {"a rename failed after the first", 3, {}, {}, 1, 4, "000004.WAV"},
      {"none after: the one before", 18, {}, {}, 2, 17, "000017.WAV"},
      {"the one after is gone: the one before", 3, {}, {5}, 2, 2, "000002.WAV"},
      {"neither: the last renamed", 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       {}, 2, 1, "001_P09.WAV"},
      {"nothing renamed: the event in hand", 3, {}, {}, 0, 3, "000003.WAV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testkit::CopySample("ShootingGoOn");
    const auto event = [&dir](int n) { return dir + plat::Format("/CUBE.00/%06d.WAV", n); };
    for (const int n : c.removed) fs::remove(event(n));
    plat::InvalidateFolderCache();
    CAEWave wave;
    wave.m_strPath = event(c.inHand);
    wave.m_nEvent = c.inHand;
    ASSERT_TRUE(wave.Load(wave.m_strPath));
    const std::vector<std::pair<int, std::string>> events = wave.FollowingEventFiles();
    const shooting::Plan plan = shooting::PlanRenaming(events, {8, 9}, 1, false);
    ASSERT_EQ(plan.renamings.size(), 2u);
    for (const int n : c.gone) fs::remove(event(n));
    const std::vector<shooting::Renaming> done(plan.renamings.begin(),
                                               plan.renamings.begin() + c.renamed);
    ASSERT_EQ(shooting::Rename(done), c.renamed);
    plat::InvalidateFolderCache();
    shooting::GoOnAfterRenaming(wave, events, plan.renamings, c.renamed);
    EXPECT_EQ(wave.m_nEvent, c.event);
    EXPECT_EQ(plat::ToUpper(KZ_GetFileName(wave.m_strPath, 0)), c.file);
    // What is in hand is that event's recording, as the committed sample holds it.
    EXPECT_TRUE(fs::exists(wave.m_strPath));
    CAEWave sample;
    ASSERT_TRUE(sample.Load(std::string(TV_SOURCE_DIR) +
                            plat::Format("/examples/SynthCube/CUBE.00/%06d.WAV", c.event)));
    ASSERT_TRUE(wave.m_pHeader);
    EXPECT_EQ(wave.m_pHeader->nSec, sample.m_pHeader->nSec);
    EXPECT_EQ(wave.m_pHeader->nUsec, sample.m_pHeader->nUsec);
    fs::remove_all(dir);
  }
}

}  // namespace

// The planning of renaming event files as shooting runs, without a view: the names each
// file takes, and a plan that would replace a file or give two files one name stopping
// before it.
#include "aecore/document/TremviaDoc_shooting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace {

namespace fs = std::filesystem;

class Shooting : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(TV_TEST_TMPDIR) + "/Shooting_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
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

}  // namespace

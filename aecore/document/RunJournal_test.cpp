// The note of a run that rewrites event files: what it keeps of the files the run went
// through, read back after a kill, and the account the next opening gives of it.
#include "aecore/document/RunJournal.h"

#include <gtest/gtest.h>

#include <string>

#include "aecore/aecore_test_support.h"
#include "platform/FileSystem.h"

namespace {

RunJournal FiveFiles(const std::string& dir) {
  RunJournal j;
  j.command = "The time shift";
  j.folder = dir;
  j.name = "CUBE";
  j.first = 10;
  j.progress = true;
  j.verb = "shifted";
  for (int n = 10; n < 15; ++n)
    j.entries.push_back({dir + "/CUBE.00/0000" + std::to_string(n) + ".WAV", -1, RJ_Recording{}});
  return j;
}

}  // namespace

// The files noted as in place, as handed to the writer only, and not reached: each is said
// for what it is; a line a kill cut while it was added says nothing.
TEST(RunJournal, ProgressNotedAsTheRunGoesIsReadBackAndSaid) {
  const std::string dir = tv_test::TmpDir("rj_progress");
  const std::string path = RJ_PathFor(dir, "CUBE");
  std::string why;
  ASSERT_TRUE(RJ_Write(path, FiveFiles(dir), &why)) << why;
  ASSERT_TRUE(RJ_AppendDone(path, 0, 10, false));
  ASSERT_TRUE(RJ_AppendDone(path, 0, 10));
  ASSERT_TRUE(RJ_AppendDone(path, 1, -1));
  ASSERT_TRUE(RJ_AppendDone(path, 2, 12, false));
  {
    // A kill in the middle of a line: the line is cut, without its end.
    std::string text = tv_test::ReadText(path) + "done\t3\t1";
    tv_test::WriteText(path, text);
  }
  RunJournal j;
  ASSERT_TRUE(RJ_Read(path, &j));
  EXPECT_EQ(j.verb, "shifted");
  EXPECT_EQ(j.done, (std::vector<std::pair<int, int>>{{0, 10}, {1, -1}}));
  const std::string said = RJ_Account(j);
  EXPECT_NE(said.find("The time shift of the set CUBE (in " + dir + ") was cut short"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Event file 10 was shifted (1 more it went through was left as it was)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("event file 12 (from " + dir + "/CUBE.00/000012.WAV) was being shifted as "
                      "the run ended: it may hold its old or its new contents"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the 2 files from " + dir + "/CUBE.00/000013.WAV on were not shifted"),
            std::string::npos)
      << said;

  // A run that noted nothing yet: none of its files, and every one of them not reached.
  ASSERT_TRUE(RJ_Write(path, FiveFiles(dir), &why)) << why;
  ASSERT_TRUE(RJ_Read(path, &j));
  EXPECT_NE(RJ_Account(j).find("None of its files was shifted; the 5 files from " + dir +
                               "/CUBE.00/000010.WAV on were not shifted"),
            std::string::npos)
      << RJ_Account(j);
}

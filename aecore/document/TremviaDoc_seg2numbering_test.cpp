// The planning of the runs over numbered SEG-2 files, without a view: which file a
// renumbering makes of each, read from the files (the scan ends at a file that is no SEG-2
// file, and asks at a long gap), which new name would replace a file outside the run, which
// numbers disagree with a file's header; and the writing of a set into a folder.
#include "aecore/document/TremviaDoc_seg2numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

const std::string kSample = std::string(TV_SOURCE_DIR) + "/examples/SynthCube";

std::string Scratch() {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/Seg2Numbering_" +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  plat::InvalidateFolderCache();
  return dir;
}

// The sample's event `event` written as a SEG-2 file `name` (its header says AE#=event).
void Seg2(const std::string& folder, const std::string& name, int event) {
  CAEWave w;
  ASSERT_TRUE(w.Load(kSample + plat::Format("/CUBE.00/%06d.WAV", event)));
  AEHRecord rec{};
  AESensorTable all;
  all.m_pSensorSign.assign(all.m_pSensorSign.size(), 1.0f);
  ASSERT_EQ(w.SaveSeg2Event(folder + name, rec, all), 1);
}

TEST(Seg2Numbering, NamesAndHeadersRead) {
  for (const char* name : {"000123.sg2", "999999.SG2", "000001.ab1"})
    EXPECT_TRUE(seg2numbering::Shaped(name)) << name;
  for (const char* name : {"00012.sg2", "0001234.sg2", "00012a.sg2", "000123_sg2", "000123.s-2", ""})
    EXPECT_FALSE(seg2numbering::Shaped(name)) << name;
  const struct {
    const char* comments;
    int event;
  } cases[] = {{"AE#=12, Mw=-7.25", 12},      {"detected: AE#=99999999, x=1", 99999999},
               {"AE#=100000000", -1},         {"AE#=x", -1},
               {"AE#=-3", -1},                {"no number here", -1}};
  for (const auto& c : cases) {
    KZ_WaveHeader h{};
    std::strncpy(h.szComments, c.comments, sizeof h.szComments - 1);
    EXPECT_EQ(seg2numbering::HeaderEventNumber(h), c.event) << c.comments;
  }
}

// Files 5, 6 and 8 (headers AE#=5, 6, 8) become 0, 1 and 2; the scan ends at a file that is
// no SEG-2 file; 1 stands outside the run and would be replaced; every file but none whose
// header agrees disagrees with its new number.
TEST(Seg2Numbering, ARenumberingIsReadAndCheckedFromTheFiles) {
  const std::string dir = Scratch();
  for (const int n : {5, 6, 8}) Seg2(dir, plat::Format("%06d.sg2", n), n);
  std::ofstream(dir + "000009.sg2") << "not a SEG-2 file";
  std::ofstream(dir + "000010.sg2") << "past the end of the scan";
  plat::InvalidateFolderCache();
  int asked = 0;
  const auto ask = [&asked] { return ++asked > 0; };
  seg2numbering::Scan scan = seg2numbering::ReadFiles(dir, "sg2", 5, ask);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(scan.foreign, "000009.sg2");
  ASSERT_EQ(scan.moves.size(), 3u);
  const int to[] = {0, 1, 2}, from[] = {5, 6, 8};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(scan.moves[k].from, from[k]);
    EXPECT_EQ(scan.moves[k].to, to[k]);
    EXPECT_EQ(scan.moves[k].held, from[k]);
    EXPECT_EQ(scan.moves[k].toPath, dir + plat::Format("%06d.sg2", to[k]));
  }
  EXPECT_EQ(seg2numbering::ReplacesOutsider(scan.moves), nullptr);
  const seg2numbering::Disagreement d = seg2numbering::Disagreeing(scan.moves);
  EXPECT_EQ(d.count, 3);
  ASSERT_NE(d.first, nullptr);
  EXPECT_EQ(d.first->from, 5);

  // A file outside the run under a new name; a file whose header agrees with its number.
  fs::remove(dir + "000009.sg2");
  Seg2(dir, "000001.sg2", 7);
  Seg2(dir, "000005.sg2", 0);
  plat::InvalidateFolderCache();
  scan = seg2numbering::ReadFiles(dir, "sg2", 5, ask);
  EXPECT_EQ(scan.foreign, "000010.sg2");
  const seg2numbering::Move* outsider = seg2numbering::ReplacesOutsider(scan.moves);
  ASSERT_NE(outsider, nullptr);
  EXPECT_EQ(outsider->from, 6);
  EXPECT_EQ(seg2numbering::Disagreeing(scan.moves).count, 2);
  EXPECT_EQ(seg2numbering::Disagreeing(scan.moves).first->from, 6);
}

// Past a gap of more than 500 numbers the scan asks whether the set ends: Yes ends it there,
// No reads on (to the next gap, answered Yes here).
TEST(Seg2Numbering, ALongGapAsksWhetherTheSetEnds) {
  const std::string dir = Scratch();
  Seg2(dir, "000000.sg2", 0);
  Seg2(dir, "000700.sg2", 1);
  plat::InvalidateFolderCache();
  for (const int noes : {0, 1}) {
    int asked = 0;
    const seg2numbering::Scan scan =
        seg2numbering::ReadFiles(dir, "sg2", 0, [&] { return ++asked > noes; });
    EXPECT_EQ(asked, noes + 1);
    ASSERT_EQ(scan.moves.size(), noes ? 2u : 1u);
    if (noes) {
      EXPECT_EQ(scan.moves[1].from, 700);
      EXPECT_EQ(scan.moves[1].to, 1);
      EXPECT_EQ(scan.moves[1].held, 1);
    }
  }
}

// The set from the event in hand on written as .aew files into a folder, up to the gap past
// its last event; the event in hand is taken up again.
TEST(Seg2Numbering, ASetIsWrittenFromTheEventInHandOn) {
  const std::string out = Scratch();
  const std::string dir = out + "exp";
  fs::copy(kSample, dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
  ASSERT_TRUE(doc.OnOpenDocument(dir + "/CUBE.00/000017.WAV"));
  int asked = 0;
  const seg2numbering::Converted c = seg2numbering::ConvertEvents(doc, out, true, [&] {
    ++asked;
    return true;
  });
  EXPECT_EQ(c.written, 3);
  EXPECT_EQ(c.failed, 0);
  EXPECT_EQ(asked, 1);
  for (const int n : {17, 18, 19}) EXPECT_TRUE(fs::exists(out + plat::Format("%06d.aew", n))) << n;
  EXPECT_FALSE(fs::exists(out + "000016.aew"));
  EXPECT_EQ(doc.m_pWave->m_nEvent, 17);
}

// With an onset ratio of 0 every trace shows an onset, so every SEG-2 file the scan reaches
// is marked ("S_" or "Q_"): files 0, 1 and 998; not the file that is no SEG-2 file, nor 2000,
// more than 1000 numbers after the last file that reads. Nothing is renamed by the plan.
TEST(Seg2Numbering, AMarkingReachesTheFilesUpTo1000NumbersPastTheLastOneThatReads) {
  const std::string dir = Scratch();
  for (const int n : {0, 1, 998, 2000}) Seg2(dir, plat::Format("%06d.sg2", n), n % 20);
  std::ofstream(dir + "000002.sg2") << "not a SEG-2 file";
  plat::InvalidateFolderCache();
  const auto names = [&dir] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = names();
  CAEHypo hypo;
  hypo.m_fNoiseSN = 0.0f;
  const std::vector<seg2numbering::Mark> marks = seg2numbering::PlanMarks(dir, hypo);
  ASSERT_EQ(marks.size(), 3u);
  const char* const marked[] = {"000000.sg2", "000001.sg2", "000998.sg2"};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(marked[i]);
    EXPECT_EQ(marks[i].from, dir + marked[i]);
    EXPECT_TRUE(marks[i].to == dir + "S_" + marked[i] || marks[i].to == dir + "Q_" + marked[i])
        << marks[i].to;
  }
  EXPECT_EQ(names(), before);
}

}  // namespace

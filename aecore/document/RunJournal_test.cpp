// The note of a run that rewrites event files: what it keeps of the files the run went
// through, read back after a kill, and the account the next opening gives of it.
#include "aecore/document/RunJournal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "aecore/aecore_test_support.h"
#include "aecore/document/TremviaDoc.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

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
    j.entries.push_back(
        {dir + "/CUBE.00/0000" + std::to_string(n) + ".WAV", -1, RJ_Recording{}, RJ_Recording{}});
  return j;
}

// The name the writer gives its files in a process that has ended ("<pid>@<host>").
std::string DeadMaker(const std::string& dir) {
  const pid_t child = ::fork();
  if (child == 0) {
    plat::OwnTempFileName(dir, "X");
    std::_Exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return std::string();
  std::string maker;
  for (const auto& f : std::filesystem::directory_iterator(dir))
    if (const std::string n = f.path().filename().string(); n[0] == 'X') {
      maker = n.substr(1, n.rfind('.', n.size() - 5) - 1);
      std::filesystem::remove(f.path());
    }
  return maker;
}

// An event file's 64-byte header naming the set CUBE, the number and the start.
std::string Header(int event, std::int32_t sec, std::int32_t usec = 0) {
  std::string b(64, '\0');
  b.replace(0, 8, "AEWAVE05");
  b.replace(8, 4, "CUBE");
  for (int k = 0; k < 4; ++k) {
    b[static_cast<std::size_t>(32 + k)] = static_cast<char>((sec >> (8 * k)) & 0xff);
    b[static_cast<std::size_t>(36 + k)] = static_cast<char>((usec >> (8 * k)) & 0xff);
  }
  b[48] = static_cast<char>(event & 0xff);
  b[49] = static_cast<char>(event >> 8);
  b[50] = static_cast<char>(2026 & 0xff);
  b[51] = static_cast<char>(2026 >> 8);
  return b;
}

// What the opening of the experiment in `dir` says of the notes beside it: its box.
std::string SaidAtOpening(const std::string& dir) {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  doc.m_strParFile = dir + "/Cube.pad";
  plat::testing::ScriptedUi ui;
  plat::InvalidateFolderCache();
  doc.SayCutShortRuns();
  std::string all;
  for (const std::string& t : ui.MessageTexts()) all += t + "\n";
  return all;
}

}  // namespace

// The files noted as in place, as handed to the writer only, and not reached: each is said
// for what it is; a line a kill cut while it was added says nothing.
TEST(RunJournal, ProgressNotedAsTheRunGoesIsReadBackAndSaid) {
  const std::string dir = tv_test::TmpDir("rj_progress");
  const std::string path = RJ_PathFor(dir, "CUBE");
  std::string why;
  std::filesystem::create_directories(dir + "/CUBE.00");
  // The files are there, but hold no header that says whether they were shifted.
  for (int n = 10; n < 15; ++n) tv_test::WriteText(dir + "/CUBE.00/0000" + std::to_string(n) + ".WAV", "x");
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
                      "the run ended, and neither its header nor the note can say whether it "
                      "was: it may hold its old or its new contents"),
            std::string::npos)
      << said;
  bool unresolved = false;
  std::vector<std::string> leftovers;
  RJ_Account(j, &unresolved, &leftovers);
  EXPECT_TRUE(unresolved);
  EXPECT_TRUE(leftovers.empty());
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

// A time shift's note says the start each file is to hold: a file handed to the writer is
// said shifted or not from its own header, and one that is not there was never written;
// only a file whose header shows neither start stays unresolved. The start read back
// from the note is the one written.
TEST(RunJournal, FilesHandedToTheWriterAreToldByTheirOwnHeaders) {
  const std::string dir = tv_test::TmpDir("rj_headers");
  const std::string path = RJ_PathFor(dir, "CUBE");
  RunJournal j = FiveFiles(dir);
  std::filesystem::create_directories(dir + "/CUBE.00");
  for (int k = 0; k < 5; ++k) {
    RunJournal::Entry& e = j.entries[static_cast<std::size_t>(k)];
    tv_test::WriteText(e.source, Header(0, 10 + k, 600000));
    ASSERT_TRUE(RJ_ReadRecording(e.source, &e.rec));
    ASSERT_EQ(e.rec.sec, 10 + k);
    e.after = e.rec;
    e.after.sec += 5425;
    e.after.usec = 100000;
  }
  // 10 and 11 shifted, 12 not, 13 neither (another start), 14 gone.
  tv_test::WriteText(j.entries[0].source, Header(0, 5435, 100000));
  tv_test::WriteText(j.entries[1].source, Header(0, 5436, 100000));
  tv_test::WriteText(j.entries[3].source, Header(0, 99, 5));
  std::filesystem::remove(j.entries[4].source);
  std::string why;
  ASSERT_TRUE(RJ_Write(path, j, &why)) << why;
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(RJ_AppendDone(path, k, 10 + k, false));
  RunJournal back;
  ASSERT_TRUE(RJ_Read(path, &back));
  ASSERT_TRUE(back.entries[2].after.read);
  EXPECT_EQ(back.entries[2].after.sec, 12 + 5425);
  EXPECT_EQ(back.entries[2].after.usec, 100000);
  EXPECT_EQ(back.entries[2].after.calendar[0], 2026);
  bool unresolved = false;
  std::vector<std::string> leftovers;
  const std::string said = RJ_Account(back, &unresolved, &leftovers);
  // 14, never written and gone, is not said to be as it was.
  EXPECT_NE(said.find("Event files 10 to 11 were shifted; event file 12 was not shifted: it is "
                      "as it was; event file 14 was not shifted: no file is there under its "
                      "name; event file 13 (from " + j.entries[3].source +
                      ") was being shifted"),
            std::string::npos)
      << said;
  EXPECT_TRUE(unresolved);
  // With 13 shifted as well, nothing is left that the files cannot say.
  tv_test::WriteText(j.entries[3].source, Header(0, 13 + 5425, 100000));
  const std::string all = RJ_Account(back, &unresolved, &leftovers);
  EXPECT_FALSE(unresolved) << all;
  EXPECT_NE(all.find("Event files 10 to 11, 13 were shifted; event file 12 was not shifted"),
            std::string::npos)
      << all;
  // Every file was handed to the writer, but not every one is in place: the run did not go
  // through them all.
  EXPECT_EQ(all.find("every file"), std::string::npos) << all;
}

// A file gone since the kill, whose old bytes the writer kept aside, is not taken for one in
// place: those bytes are the recording's only copy, and they stay, with the note. A run
// that keeps each file's start (a renumbering) is told by the number the header names.
TEST(RunJournal, OldBytesKeptAsideOfAFileGoneStayAndNumbersTellARenumbering) {
  const std::string dir = tv_test::TmpDir("rj_gone");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/CUBE.00");
  const std::string maker = DeadMaker(dir);
  ASSERT_NE(maker.find('@'), std::string::npos);
  const auto header = [](int event, std::int32_t sec) { return Header(event, sec); };
  RunJournal j = FiveFiles(dir);
  for (int k = 0; k < 5; ++k) {
    RunJournal::Entry& e = j.entries[static_cast<std::size_t>(k)];
    tv_test::WriteText(e.source, header(10 + k, 100 + k));
    ASSERT_TRUE(RJ_ReadRecording(e.source, &e.rec));
    e.after = e.rec;
    e.after.sec += 5425;
  }
  // 10 shifted; 11's file removed after the kill, its old bytes kept aside.
  tv_test::WriteText(j.entries[0].source, header(10, 100 + 5425));
  const std::string kept = dir + "/CUBE.00/.000011.WAV." + maker + ".0000ABCD.old";
  tv_test::WriteText(kept, header(11, 101));
  std::filesystem::remove(j.entries[1].source);
  const std::string path = RJ_PathFor(dir, "CUBE");
  std::string why;
  ASSERT_TRUE(RJ_Write(path, j, &why)) << why;
  ASSERT_TRUE(RJ_AppendDone(path, 0, 10, false));
  ASSERT_TRUE(RJ_AppendDone(path, 1, 11, false));
  RunJournal back;
  ASSERT_TRUE(RJ_Read(path, &back));
  bool unresolved = false;
  std::vector<std::string> leftovers;
  const std::string said = RJ_Account(back, &unresolved, &leftovers);
  EXPECT_TRUE(unresolved) << said;
  // Said plainly: the file is not there, and where its old bytes are.
  EXPECT_NE(said.find("000011.WAV is not there; its old contents are kept in " + kept + "."),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("may hold"), std::string::npos) << said;
  // Nor does a later write in the folder take them away.
  {
    plat::AtomicFile f;
    ASSERT_TRUE(f.Open(dir + "/CUBE.00/other.txt", "wb"));
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_TRUE(std::filesystem::exists(kept));

  // A renumbering: 12 written as 11 with its start kept. The header's number says which.
  RunJournal r = FiveFiles(dir + "/renumbered");
  std::filesystem::create_directories(dir + "/renumbered/CUBE.00");
  r.command = "Renumbering";
  r.verb = "renumbered";
  r.progress = false;
  r.entries.resize(1);
  r.entries[0].source = dir + "/renumbered/CUBE.00/000012.WAV";
  r.entries[0].target = 11;
  tv_test::WriteText(r.entries[0].source, header(12, 102));
  ASSERT_TRUE(RJ_ReadRecording(r.entries[0].source, &r.entries[0].rec));
  r.entries[0].after = r.entries[0].rec;
  for (const int holds : {12, 11}) {
    SCOPED_TRACE(holds);
    tv_test::WriteText(dir + "/renumbered/CUBE.00/000011.WAV", header(holds, 102));
    const std::string account = RJ_Account(r, &unresolved, &leftovers);
    EXPECT_EQ(account.find("may hold"), std::string::npos) << account;
  }
}

// A time shift killed as the batch was being put in place (10 to 13 shifted with their old
// bytes kept aside, 14 and 15 not yet), then 14's file removed: the opening names 14 and
// the one file that holds its bytes before the list of the writer's hidden files (of which
// it names only the first four), keeps that file and the note, and does not say that the
// run went through every file.
TEST(RunJournal, AFileGoneIsNamedFirstWithTheFileThatKeepsItsOldBytes) {
  const std::string dir = tv_test::TmpDir("rj_gone_named");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/CUBE.00");
  const std::string maker = DeadMaker(dir);
  ASSERT_NE(maker.find('@'), std::string::npos);
  RunJournal j = FiveFiles(dir);
  j.entries.push_back({dir + "/CUBE.00/000015.WAV", -1, RJ_Recording{}, RJ_Recording{}});
  const auto hidden = [&](int n, const char* kind) {
    return plat::Format("%s/CUBE.00/.%06d.WAV.%s.0000AB%02d.%s", dir.c_str(), n, maker.c_str(),
                        n, kind);
  };
  for (int k = 0; k < 6; ++k) {
    RunJournal::Entry& e = j.entries[static_cast<std::size_t>(k)];
    const int usec = 1000 * k;
    tv_test::WriteText(e.source, Header(10 + k, 100 + k, usec));
    ASSERT_TRUE(RJ_ReadRecording(e.source, &e.rec));
    e.after = e.rec;
    e.after.sec += 5425;
    if (k < 5) tv_test::WriteText(hidden(10 + k, "old"), Header(10 + k, 100 + k, usec));
    if (k < 4) tv_test::WriteText(e.source, Header(10 + k, 100 + k + 5425, usec));
  }
  tv_test::WriteText(hidden(15, "tmp"), Header(15, 115 + 5425, 5000));
  std::filesystem::remove(j.entries[4].source);
  const std::string note = RJ_PathFor(dir, "CUBE");
  std::string why;
  ASSERT_TRUE(RJ_Write(note, j, &why)) << why;
  for (int k = 0; k < 6; ++k) ASSERT_TRUE(RJ_AppendDone(note, k, 10 + k, false));

  const std::string said = SaidAtOpening(dir);
  const std::string gone =
      "000014.WAV is not there; its old contents are kept in " + hidden(14, "old") + ".";
  const std::size_t named = said.find(gone);
  ASSERT_NE(named, std::string::npos) << said;
  EXPECT_LT(named, said.find("The hidden files")) << said;
  EXPECT_NE(said.find("Event files 10 to 13 were shifted; event file 15 was not shifted: it is "
                      "as it was."),
            std::string::npos)
      << said;
  for (const char* wrong : {"may hold", "every file it was to", "nothing was removed"})
    EXPECT_EQ(said.find(wrong), std::string::npos) << wrong << "\n" << said;
  EXPECT_NE(said.find("The note " + note + " stays"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::exists(note));
  for (int n = 10; n < 15; ++n) EXPECT_TRUE(std::filesystem::exists(hidden(n, "old"))) << n;
}

// A renumbering killed as its batch was being put in place: 10 and 11 held their numbers
// and were left alone, 13 was written as 12 (a gap), and 14 was on its way to 13, whose old
// bytes the writer had kept aside. With every file there, the account is settled: it says
// what each file is, and the hidden files and the note go. With 13's file removed, the bytes
// kept aside are the only copy of what it held: named, and kept with the note.
TEST(RunJournal, ARenumberingsAccountKeepsAndNamesTheOldBytesOfAFileGone) {
  const std::string dir = tv_test::TmpDir("rj_renumbered_gone");
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "13 removed" : "every file there");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/CUBE.00");
    const std::string maker = DeadMaker(dir);
    ASSERT_NE(maker.find('@'), std::string::npos);
    const auto file = [&](int n) { return plat::Format("%s/CUBE.00/%06d.WAV", dir.c_str(), n); };
    RunJournal j;
    j.command = "Renumbering";
    j.folder = dir;
    j.name = "CUBE";
    j.first = 10;
    for (const auto& [source, target] :
         std::vector<std::pair<int, int>>{{10, 10}, {11, 11}, {13, 12}, {14, 13}}) {
      tv_test::WriteText(file(source), Header(source, 100 + source, 1000 * source));
      RunJournal::Entry e{file(source), target, RJ_Recording{}, RJ_Recording{}};
      ASSERT_TRUE(RJ_ReadRecording(e.source, &e.rec));
      e.after = e.rec;
      j.entries.push_back(e);
    }
    const std::string note = RJ_PathFor(dir, "CUBE");
    std::string why;
    ASSERT_TRUE(RJ_Write(note, j, &why)) << why;
    // 12 written from 13; 13 old, its bytes linked aside, 14's new bytes still hidden.
    tv_test::WriteText(file(12), Header(12, 113, 13000));
    const std::string kept = dir + "/CUBE.00/.000013.WAV." + maker + ".0000AB13.old";
    const std::string tmp = dir + "/CUBE.00/.000013.WAV." + maker + ".0000CD13.tmp";
    std::filesystem::create_hard_link(file(13), kept);
    tv_test::WriteText(tmp, Header(13, 114, 14000));
    if (removed) std::filesystem::remove(file(13));

    const std::string said = SaidAtOpening(dir);
    EXPECT_NE(said.find("Event file 12 was written; event files 10 to 11 already held their "
                        "numbers and were left as they were; 13 was not written: its event is "
                        "still in the file it was read from."),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("nothing was removed"), std::string::npos) << said;
    if (removed) {
      EXPECT_NE(said.find("000013.WAV is not there; its old contents are kept in " + kept + "."),
                std::string::npos)
          << said;
      EXPECT_TRUE(std::filesystem::exists(kept));
      EXPECT_EQ(tv_test::ReadText(kept), Header(13, 113, 13000));
      EXPECT_TRUE(std::filesystem::exists(note));
    } else {
      EXPECT_EQ(said.find("is not there"), std::string::npos) << said;
      EXPECT_NE(said.find("are removed."), std::string::npos) << said;
      EXPECT_FALSE(std::filesystem::exists(kept));
      EXPECT_FALSE(std::filesystem::exists(tmp));
      EXPECT_FALSE(std::filesystem::exists(note));
      EXPECT_EQ(tv_test::ReadText(file(13)), Header(13, 113, 13000));
    }
  }
}

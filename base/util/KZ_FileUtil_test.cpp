/*
 * Checks the file helpers: splitting paths into folder, name and extension, suffix and existence
 * tests, and the open, save and folder dialogs through a scripted UI. It also checks KZ_InetFile
 * reading a local file and addresses through a fake fetcher. Each dialog test queues the answers
 * first, the code under test consumes them in order, and the UI records what it showed.
 */
#include "base/util/KZ_FileUtil.h"

#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_InetFile.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/testing/FakeUrlFetcher.h"
#include "platform/testing/ScriptedUi.h"

using plat::testing::Prompt;
using plat::testing::ScriptedUi;
using tv_test::TmpPath;

namespace {

// Writes through an atomic file and asserts on open and commit, so a failed write stops the test
// before later checks run on a missing file.
void WriteFile(const std::string& path, const std::string& text) {
  plat::AtomicFile f;
  ASSERT_TRUE(f.Open(path, "wt"));
  f.Puts(text);
  ASSERT_TRUE(f.Commit());
}

}  // namespace

TEST(Paths, SplitFolderNameAndExtension) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* bare;
    const char* ext;
  };
  const Case cases[] = {
      {"D:\\data/run1\\x.kv0", "D:\\data/run1\\", "x.kv0", "x", "kv0"},
      {"a.b.c", "", "a.b.c", "a.b", "c"},
      {".profile", "", ".profile", "", ""},
      {"/home/u/name.kv0", "/home/u/", "name.kv0", "name", "kv0"},
      {"D:\\exp\\N.02\\002000", "D:\\exp\\N.02\\", "002000", "002000",
       ""},  // dots of folders do not count
      {"noext", "", "noext", "noext", ""},
      {"dir/", "dir/", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KZ_GetFolder(c.path), c.folder);
    EXPECT_EQ(KZ_GetFileName(c.path, 0), c.name);
    EXPECT_EQ(KZ_GetFileName(c.path, 1), c.bare);
    EXPECT_EQ(KZ_GetFileExt(c.path), c.ext);
  }
  // Suffix tests ignore case, and a suffix without its dot matches too. A suffix longer than the
  // name, or a null one, does not match.
  EXPECT_EQ(KZ_HasSuffix("DATA.HIS", ".his"), 1);
  EXPECT_EQ(KZ_HasSuffix("x.kv0", "KV0"), 1);
  EXPECT_EQ(KZ_HasSuffix("x.kv0", ".aew"), 0);
  EXPECT_EQ(KZ_HasSuffix("v0", ".kv0"), 0);
  EXPECT_EQ(KZ_HasSuffix("x", nullptr), 0);
}

TEST(Paths, FileExists) {
  const std::string path = TmpPath("Exists.TXT");
  WriteFile(path, "x");
  EXPECT_EQ(KZ_FileExists(path.c_str()), 1);
  // The test expects a lower-case spelling to find the mixed-case file.
  EXPECT_EQ(KZ_FileExistsStr(TmpPath("exists.txt")), 1);  // found whatever the case
  EXPECT_EQ(KZ_FileExists(TmpPath("missing.txt").c_str()), 0);
  EXPECT_EQ(KZ_FileExists(TV_TEST_TMPDIR), 0);  // a folder is not a file
  EXPECT_EQ(KZ_FileExists(nullptr), 0);
}

TEST(Dialogs, OpenAndSaveGoThroughTheUiServices) {
  ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", std::string("/x/a.pad"));
  // nullopt answers the dialog as cancelled, which returns an empty path.
  ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", std::nullopt);
  ui.ExpectFileDialog(Prompt::SaveFile, "Parameter file", std::string("/x/b.txt"));
  const char* filter = "Parameter file(*.pad;*.par)|*.pad;*.par||";
  EXPECT_EQ(KZ_OpenFileDialog("Load parameters", filter), "/x/a.pad");
  EXPECT_EQ(KZ_OpenFileDialog("Load parameters", filter), "");
  // The expected title is only the start of the one passed.
  EXPECT_EQ(KZ_SaveFileDialog("Parameter file for ML_CC_AE", "Text|*.txt||"), "/x/b.txt");
  ASSERT_EQ(ui.Shown().size(), 3u);
  EXPECT_EQ(ui.Shown()[0].filter, filter);
  // The open dialog must carry OFN_FILEMUSTEXIST; the save dialog must carry exactly the
  // overwrite-prompt and hide-read-only flags.
  EXPECT_TRUE(ui.Shown()[0].type & OFN_FILEMUSTEXIST);
  EXPECT_EQ(ui.Shown()[2].type, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
}

TEST(Dialogs, FolderAndSg2Confirmation) {
  const std::string folder = TmpPath("sg2folder");
  // Of the four files, the expected message counts 2: a.sg2 and B.SG2, without the hidden file or
  // the .txt file.
  plat::CreateFolder(folder);
  WriteFile(folder + "/a.sg2", "1");
  WriteFile(folder + "/B.SG2", "2");
  WriteFile(folder + "/.hidden.sg2", "3");
  WriteFile(folder + "/c.txt", "4");
  // The current folder is saved here and restored at the end, since a confirmed sg2 choice changes
  // it.
  const std::string before = plat::GetCurrentFolder();
  {
    ScriptedUi ui;
    std::string chosen;
    ui.ExpectFolder("Pick", folder);
    EXPECT_GE(KZ_BrowseFolder("Pick", chosen), 0);
    EXPECT_EQ(chosen, folder);
    ui.ExpectFolder("Pick", std::nullopt);
    EXPECT_EQ(KZ_BrowseFolder("Pick", chosen), 0);
    EXPECT_EQ(chosen, "");

    ui.ExpectFolder("Working folder of hypoDD", folder);
    // With confirmation off, no message is expected, the path comes back with a trailing '/', and
    // the current folder is unchanged.
    EXPECT_EQ(KZ_BrowseSg2Folder("Working folder of hypoDD", 0), folder + "/");
    EXPECT_EQ(plat::GetCurrentFolder(), before);  // without confirmation nothing else happens

    ui.ExpectFolder("SG2", folder);
    ui.ExpectMessage("2 sg2 file found in " + folder + "/, are you sure?", IDNO);
    EXPECT_EQ(KZ_BrowseSg2Folder("SG2", 1), "");
    ui.ExpectFolder("SG2", folder);
    ui.ExpectMessage("2 sg2 file found in", IDYES);
    EXPECT_EQ(KZ_BrowseSg2Folder("SG2", 1), folder + "/");
    // Resolving both sides makes different spellings of the same folder compare equal.
    EXPECT_EQ(plat::ResolvePath(plat::GetCurrentFolder()), plat::ResolvePath(folder));
    ui.ExpectFolder("SG2", std::nullopt);
    EXPECT_EQ(KZ_BrowseSg2Folder("SG2", 1), "");
  }
  plat::SetCurrentFolder(before);
}

TEST(InetFile, LocalFilesAndAddresses) {
  const std::string path = TmpPath("inet.txt");
  WriteFile(path, "# c\nlocal line\n");
  plat::testing::FakeUrlFetcher web;
  web.Serve("http://example.org/pars.txt", "! head\r\nremote line\r\n");
  KZ_InetFile inet;
  char buf[64];
  plat::File* f = inet.Open(path, "rt");
  ASSERT_NE(f, nullptr);
  // The "# c" comment line is skipped, and the data line comes back without its newline.
  EXPECT_EQ(KZ_ReadDataLine(buf, f, sizeof buf), 1);
  EXPECT_STREQ(buf, "local line");
  f = inet.Open("http://example.org/pars.txt", "rt");
  ASSERT_NE(f, nullptr);
  // The "! head" line is skipped too, and the CRLF ending is removed.
  EXPECT_EQ(KZ_ReadDataLine(buf, f, sizeof buf), 1);
  EXPECT_STREQ(buf, "remote line");
  EXPECT_EQ(inet.Open("http://unreachable.invalid/x", "rt"), nullptr);
  EXPECT_EQ(inet.Open("ftp://unreachable.invalid/x", "rb"), nullptr);
  // Three requests were made: the served address and both unreachable ones, the ftp one included.
  EXPECT_EQ(web.requested.size(), 3u);
  EXPECT_EQ(inet.Open(TmpPath("nothing.txt"), "rt"), nullptr);
  inet.Close();
  inet.Close();
}

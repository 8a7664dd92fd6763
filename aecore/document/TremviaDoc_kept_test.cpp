// Which paths name a file the open experiment keeps: spelled any way that reaches it (another
// case, "..", a link), and the event files of its set including numbers not written yet;
// and what the save dialogs' check then decides.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "aecore/document/SynthExperiment_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "platform/FileSystem.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::Prompt;

TEST(TremviaDocKept, PathsThatReachTheExperimentsFilesAreKept) {
  synth::Experiment e;
  e.dir = std::string(TV_TEST_TMPDIR) + "/KeptPaths";
  // Earlier runs leave the folder behind, so it is cleared first; links and files made below would
  // otherwise already exist.
  fs::remove_all(e.dir);
  fs::create_directories(e.dir + "/sub");
  // Called after each batch of file-system changes and before the document looks at the folder.
  plat::InvalidateFolderCache();
  e.WritePad();
  // Events 0 to 2 are written, so numbers such as 777, 888 and 999 below are names of event files
  // not written yet.
  for (int i = 0; i < 3; ++i) e.WriteEvent(i, {1.0 * i, 0.0, 0.0});
  // Kept matches this file by the parameter file's name with the PK1 extension; no peak list is
  // read from it, so its text does not matter.
  std::ofstream(e.dir + "/SYN.PK1") << "not read here";
  fs::create_directories(e.dir + "/SYN.VEL");
  fs::copy_file(e.EventPath(2), e.dir + "/SYN.VEL/000001.WAV");
  // A link to the whole experiment folder, so the "/sub/link/..." cases reach the same files by
  // another path.
  fs::create_symlink(e.dir, e.dir + "/sub/link");
  // Links whose own names say nothing of the set: to its folder, to one of its files, and
  // (relative) to a number not written yet.
  fs::create_symlink(e.dir + "/SYN.00", e.dir + "/LINK");
  fs::create_symlink(e.EventPath(2), e.dir + "/x2.WAV");
  // The relative target is resolved from the link's own folder, SYN.00/000999.WAV, which is not
  // there; an all-digit stem still makes it an event file's name.
  fs::create_symlink("SYN.00/000999.WAV", e.dir + "/x9.WAV");
  // The name says nothing of the experiment; only following the link reaches SYN.pad.
  fs::create_symlink(e.dir + "/SYN.pad", e.dir + "/sub/settings.txt");
  plat::InvalidateFolderCache();
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  {
    plat::testing::ScriptedUi ui;
    // The scripted answers must match the prompts the opening shows, in the order shown.
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", e.PadPath());
    ui.ExpectMessage("create", IDYES);
    ASSERT_TRUE(doc.OnOpenDocument(e.EventPath(1)));
  }
  struct Case {
    const char* path;  // under the experiment's folder
    const char* what;  // empty: not kept
  };
  // "/SYN.00/notes.txt" is not there and its stem is not all digits. "/sub/SYN.00.WAV" lies in a
  // folder without a dot. "/OTHER.00" belongs to no set, so all three are not kept.
  const Case cases[] = {
      {"/SYN.pad", "the experiment's parameter file"},
      {"/syn.PAD", "the experiment's parameter file"},
      {"/sub/../SYN.pad", "the experiment's parameter file"},
      {"/sub/link/SYN.pad", "the experiment's parameter file"},
      {"/SYN.aeh", "the experiment's catalogue"},
      {"/syn.pk1", "the experiment's peak list"},
      {"/SYN.PK2", "the experiment's second peak list"},
      {"/SYN.STS", "the experiment's stress record"},
      {"/SYN.00/000001.WAV", "the event file in hand"},
      {"/SYN.00/000002.wav", "one of the experiment's event files"},
      {"/sub/link/SYN.00/000000.WAV", "one of the experiment's event files"},
      {"/SYN.00/000777.WAV", "the name of one of the experiment's event files"},
      {"/SYN.VEL/000001.WAV", "a velocity shot of the experiment"},
      {"/LINK/000002.WAV", "one of the experiment's event files"},
      {"/LINK/000001.WAV", "the event file in hand"},
      {"/LINK/000888.WAV", "the name of one of the experiment's event files"},
      {"/x2.WAV", "one of the experiment's event files"},
      {"/x9.WAV", "the name of one of the experiment's event files"},
      {"/sub/settings.txt", "the experiment's parameter file"},
      {"/SYN.00/notes.txt", ""},
      {"/SYN.pad.txt", ""},
      {"/OTHER.00/000001.WAV", ""},
      {"/sub/SYN.00.WAV", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto kept = doc.Kept(e.dir + c.path);
    EXPECT_EQ(kept ? kept->what : std::string(), c.what);
  }
}

// A kept file is refused unless the save is of its own kind, which asks; files nobody keeps
// pass without a word.
TEST(TremviaDocKept, TheSaveCheckRefusesOrAsksAsTheKindSays) {
  // Only these two exact strings are kept, so every other path is admitted without a message.
  struct Keeper : plat::KeptFiles {
    std::optional<plat::KeptFile> Kept(const std::string& path) const override {
      if (path == "list.pk1") return plat::KeptFile{"the experiment's peak list", "peak list", "6000 peaks"};
      if (path == "exp.pad") return plat::KeptFile{"the experiment's parameter file", "", ""};
      return std::nullopt;
    }
  } keeper;
  plat::RegisterKeptFiles(&keeper);
  plat::FileDialogOptions peaks;
  peaks.open = false;
  peaks.saveKind = "peak list";
  peaks.saveAmount = "the 509 peaks on show";
  plat::FileDialogOptions table;
  table.open = false;
  {
    plat::testing::ScriptedUi ui;
    // A path nobody keeps passes for either kind of save, and nothing is shown.
    EXPECT_TRUE(plat::AdmitSaveTarget("other.pk1", peaks));
    EXPECT_TRUE(plat::AdmitSaveTarget("other.pk1", table));
    EXPECT_TRUE(ui.Shown().empty());
    ui.ExpectMessage("exp.pad is the experiment's parameter file: it is not replaced by a peak list.",
                     IDOK);
    // A kept file with no kind of its own refuses every save, even a peak list.
    EXPECT_FALSE(plat::AdmitSaveTarget("exp.pad", peaks));
    ui.ExpectMessage("list.pk1 is the experiment's peak list: it is not replaced by what this "
                     "command saves.",
                     IDOK);
    // A save without a kind never replaces a kept peak list.
    EXPECT_FALSE(plat::AdmitSaveTarget("list.pk1", table));
    // Holds the kept file's amount, 6000 peaks, and the save's amount, the 509 peaks on show.
    const char* question =
        "list.pk1 is the experiment's peak list.\nReplace its 6000 peaks with the 509 peaks on show?";
    ui.ExpectMessage(question, IDNO);
    EXPECT_FALSE(plat::AdmitSaveTarget("list.pk1", peaks));
    ui.ExpectMessage(question, IDYES);
    EXPECT_TRUE(plat::AdmitSaveTarget("list.pk1", peaks));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  plat::UnregisterKeptFiles(&keeper);
  plat::testing::ScriptedUi ui;
  // Once unregistered, the same file passes and no prompt is expected.
  EXPECT_TRUE(plat::AdmitSaveTarget("exp.pad", table));
}

}  // namespace

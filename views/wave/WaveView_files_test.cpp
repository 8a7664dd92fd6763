// The numbering runs of the "Wave" page over sets that hold a copy, a gap or a velocity
// shot, stopped by a full disk or killed between renames: which files and records they
// leave, and what they say.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/SampleCopy_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/Seg2TestFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/wave/WaveView.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `root` (the writer's hidden temporary files left out), by path.
std::map<std::string, std::string> AllFileBytes(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.')
      out[fs::relative(e.path(), root).string()] = ReadBytes(e.path().string());
  return out;
}

// Fills the next "Options for Waveform files" dialog with a set, its folder and a starting
// number, and presses its button.
void AnswerFileSet(const std::string& id, const std::string& folder, int startAE) {
  QTimer::singleShot(0, [=] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QLineEdit*>("770")->setText(QString::fromStdString(id));
    dlg->findChild<QLineEdit*>("771")->setText(QString::fromStdString(folder));
    dlg->findChild<QLineEdit*>("773")->setText(QString::number(startAE));
    dlg->findChild<QPushButton*>("1")->click();
  });
}

std::string AllSaid(const plat::testing::ScriptedUi& ui) {
  std::string said;
  for (const auto& t : ui.MessageTexts()) said += t + "|";
  return said;
}

std::string AllPanes(const plat::testing::ScriptedUi& ui) {
  std::string said;
  for (const auto& p : ui.PaneTexts()) said += p.text + "|";
  return said;
}

// The recording an event file holds whatever number it was given: set, calendar time and
// microseconds, read straight from its header bytes.
std::string RecordingOfFile(const std::string& path) {
  const std::string b = ReadBytes(path);
  if (b.size() < 64) return std::string();
  const auto i16 = [&b](std::size_t at) {
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) |
                                                      static_cast<std::uint8_t>(b[at + 1]) << 8));
  };
  const auto i32 = [&b](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(k)]);
    return static_cast<std::int32_t>(v);
  };
  return b.substr(8, 8) + plat::Format("|%d-%d-%d %d:%d:%d|%d", i16(50), i16(52), i16(54), i16(56),
                                       i16(58), i16(60), i32(36));
}

// The recordings that two or more event files of `folder` hold, each with its files.
std::map<std::string, std::vector<std::string>> FilesOfOneRecording(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> by;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".WAV")
      by[RecordingOfFile(e.path().string())].push_back(e.path().string());
  std::erase_if(by, [](const auto& kv) { return kv.second.size() < 2; });
  return by;
}

class NumberingRuns : public testing::Test {
 protected:
  static void SetUpTestSuite() { plat::testing::EnsureQtApp(); }
  void SetUp() override {
    // The dialog's path holds at most 64 characters: a short folder of this test's own.
    std::string t = (fs::temp_directory_path() / "tvruns_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
    dir = root + "/x";
    Fresh();
  }
  void TearDown() override { fs::remove_all(root); }
  // The sample experiment copied anew.
  void Fresh() {
    fs::remove_all(dir);
    fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir, fs::copy_options::recursive);
    plat::InvalidateFolderCache();
  }
  std::string File(int n) const { return dir + plat::Format("/CUBE.00/%06d.WAV", n); }
  // A long recording rec.lng of `channels` channels (samples `raw`, channel after channel)
  // with its description rec.sg2 (sampling every 0.1 us, started 10:00:22 and `usec`
  // microseconds), opened with the parameter file.
  void OpenLongRecording(const std::vector<std::uint8_t>& raw, int channels, int usec = 0) {
    std::ofstream(dir + "/rec.lng", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<long>(raw.size()));
    std::vector<tv_test::Seg2Trace> traces(static_cast<std::size_t>(channels));
    for (auto& t : traces) t.strings = {"SAMPLE_INTERVAL 0.1"};
    const std::vector<std::uint8_t> desc = tv_test::BuildSeg2(
        {"ACQUISITION_DATE 2026/12/10", "ACQUISITION_TIME 10:00:22",
         plat::Format("TIME_SEC_USEC 22 %d", usec)},
        traces);
    std::ofstream(dir + "/rec.sg2", std::ios::binary)
        .write(reinterpret_cast<const char*>(desc.data()), static_cast<long>(desc.size()));
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/rec.lng")) << AllSaid(ui);
    view.SetData(&doc);
    view.resize(800, 600);
    view.OnInitialUpdate();
  }
  // Opens event `event` with the parameter file; what the opening says goes to `said`
  // when given.
  void Open(int event, plat::testing::ScriptedUi* said = nullptr) {
    std::optional<plat::testing::ScriptedUi> own;
    plat::testing::ScriptedUi& ui = said ? *said : own.emplace();
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(doc.OnOpenDocument(File(event)));
    view.SetData(&doc);
    view.resize(800, 600);
    view.OnInitialUpdate();
  }
  void Run(UINT id) { view.OnCmdMsg(id, nullptr); }
  // Opens event `event` as Open does, with `pattern` (the first question of the opening)
  // answered `answer`, and `then`, where given, the question after it, answered `thenAnswer`.
  void OpenAnswering(int event, plat::testing::ScriptedUi& ui, const char* pattern, int answer,
                     const char* then = nullptr, int thenAnswer = IDNO) {
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ui.ExpectMessage(pattern, answer);
    if (then) ui.ExpectMessage(then, thenAnswer);
    ASSERT_TRUE(doc.OnOpenDocument(File(event)));
    view.SetData(&doc);
    view.resize(800, 600);
    view.OnInitialUpdate();
  }
  // While a run's note stands (the opening's question about it, `cutShort`, answered
  // Cancel), `command` over the set is refused, saying `said`, and writes nothing.
  // A command without a dialog of its own (`dialog` false) is run as it is.
  void RefusedWhileNoteStands(UINT command, const char* cutShort, const std::string& said,
                              bool dialog = true) {
    plat::testing::ScriptedUi ui;
    OpenAnswering(0, ui, cutShort, IDCANCEL);
    const auto held = AllFileBytes(dir);
    if (dialog) AnswerFileSet("CUBE", dir, 0);
    Run(command);
    EXPECT_NE(AllSaid(ui).find(said), std::string::npos) << AllSaid(ui);
    EXPECT_EQ(AllFileBytes(dir), held);
  }
  // `run` (which gives how many of its questions were left unasked) in a copy of this
  // process ended as by a kill: after the run's step `at` (`renames` false) or at the
  // writer's rename `at`. True when the run went to its end, every question asked.
  bool RunsToItsEnd(bool renames, long at, const std::function<std::size_t()>& run) {
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      return false;
    }
    if (child == 0) {
      if (renames)
        plat::testing_seam::ArmKillAtRename(at);
      else
        EFR_ExitAfterStep(at);
      std::_Exit(run() == 0 ? 3 : 4);  // ran to its end
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 4);
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
  }
  // Every file of the set names the event of its number in its header, and the record of
  // that number describes it (calendar, seconds count and microseconds), read from the disk.
  void ExpectFilesAndRecordsInStep() {
    CAEHypo h;
    plat::testing::ScriptedUi quiet;
    EXPECT_EQ(h.LoadPad(dir + "/Cube.pad", false), 1);
    for (int n = 0; n < 20; ++n) {
      if (!fs::exists(File(n))) continue;
      SCOPED_TRACE(plat::Format("event file %d", n));
      RJ_Recording f;
      ASSERT_TRUE(RJ_ReadRecording(File(n), &f));
      EXPECT_EQ(f.event, n);
      EXPECT_EQ(f.set, "CUBE");
      AEHRecord r{};
      ASSERT_TRUE(h.GetAEH(n, &r));
      EXPECT_EQ(r.nTimeSec, f.sec);
      EXPECT_EQ(r.nTimeUs, f.usec);
      EXPECT_EQ(r.nMinute, f.calendar[4]);
      EXPECT_EQ(r.nSecond, f.calendar[5]);
    }
  }
  AEHRecord Record(int n) {
    AEHRecord r{};
    const int cur = doc.m_pHypo->m_nCurAE;
    doc.m_pHypo->GetAEH(n, &r);
    doc.m_pHypo->m_nCurAE = cur;
    return r;
  }
  // Pairs of records that describe one recording (calendar and microseconds).
  std::vector<std::pair<int, int>> RecordsOfOneRecording() {
    std::map<std::string, int> seen;
    std::vector<std::pair<int, int>> twice;
    for (int n = 0; n < doc.m_pHypo->GetNumAE(); ++n) {
      const AEHRecord r = Record(n);
      if (AEH_IsBlank(r)) continue;
      const std::string key = plat::Format("%d-%d-%d %d:%d:%d|%d", r.nYear, r.nMonth, r.nDay,
                                           r.nHour, r.nMinute, r.nSecond, r.nTimeUs);
      const auto [it, fresh] = seen.emplace(key, n);
      if (!fresh) twice.emplace_back(it->second, n);
    }
    return twice;
  }

  // Files 16 to 19 with seconds counts 100, 160, 5 (the recorder's time mark was reset) and
  // 65, one minute apart, and their records the same, as a recorder's files and the records
  // stored from them agree (before the experiment is opened): the time-mark correction
  // changes files 18 and 19 only.
  void ResetClockAt18() {
    constexpr std::size_t kRecordBytes = 416;  // 128-byte header and 16 arrivals of 18 bytes
    std::string catalogue = ReadBytes(dir + "/Cube.aeh");
    const int secs[] = {100, 160, 5, 65};
    for (int i = 0; i < 4; ++i) {
      CAEWave w;
      ASSERT_TRUE(w.Load(File(16 + i)));
      AEWHeader& h = *w.m_pHeader;
      h.nSec = secs[i];
      h.nYear = 2026;
      h.nMonth = 3;
      h.nDay = 4;
      h.nHour = 10;
      h.nMinute = static_cast<std::int16_t>(20 + i);
      h.nSecond = 0;
      ASSERT_TRUE(w.SaveAs(File(16 + i)));
      ASSERT_GE(catalogue.size(), (16 + i + 1) * kRecordBytes);
      auto* bytes = reinterpret_cast<std::uint8_t*>(catalogue.data()) + (16 + i) * kRecordBytes;
      AEHRecord r{};
      AEH_DecodeHeader(bytes, &r);
      r.nYear = static_cast<std::uint8_t>(2026 & 0xFF);
      r.nMonth = 3;
      r.nDay = 4;
      r.nHour = 10;
      r.nMinute = static_cast<std::uint8_t>(20 + i);
      r.nSecond = 0;
      r.nTimeSec = secs[i];
      r.nTimeUs = h.nUsec;
      AEH_EncodeHeader(r, bytes);
    }
    std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::trunc) << catalogue;
  }

  // Files 16 to 19 as a recorder writes them: the header's range the ADC's (-2048 to 2047),
  // not the samples', and files 17 and 19 in the older AEWAVE04 layout (no gain block).
  void AsARecorderWrites() {
    for (int n = 16; n < 20; ++n) {
      std::string b = ReadBytes(File(n));
      ASSERT_EQ(b.substr(0, 8), "AEWAVE05");
      const std::string range("\x00\xF8\xFF\x07", 4);
      b.replace(24, 4, range);
      if (n % 2) {
        const int channels = static_cast<std::uint8_t>(b[40]) | static_cast<std::uint8_t>(b[41]) << 8;
        b[7] = '4';
        b.resize(b.size() - 4 * static_cast<std::size_t>(channels));
      }
      std::ofstream(File(n), std::ios::binary | std::ios::trunc) << b;
    }
    plat::InvalidateFolderCache();
  }

  std::string root, dir;
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  CWaveView view;
};

}  // namespace

// A numbered write names its number in the file it writes, read back as that event of the
// set; one that fails leaves the header's number as the file has it.
TEST_F(NumberingRuns, ANumberedWriteNamesItsNumberAndAFailedOneNone) {
  CAEWave w;
  ASSERT_TRUE(w.Load(File(5)));
  w.SetFileSet("CUBE", dir, 5, 0);
  ASSERT_TRUE(w.SaveNumbered(6, 0));  // the copy case: event 5 written as 6
  ASSERT_TRUE(w.Load(File(6)));
  EXPECT_EQ(w.m_nEvent, 6);
  EXPECT_EQ(w.m_pHeader->nEvent16, 6);
  EXPECT_EQ(w.m_Identity.event, 6);
  ASSERT_TRUE(w.Load(File(4)));
  {
    plat::testing::ScriptedUi ui;
    plat::testing_seam::ScopedWriteFault fault(1, plat::testing_seam::WriteFault::NoSpace);
    EXPECT_FALSE(w.SaveNumbered(9, 0));
  }
  EXPECT_EQ(w.m_pHeader->nEvent16, 4);
  EXPECT_EQ(w.m_pHeader->nEvent, 4);
}

// A copy of event 5 in the set (saved as 000006.WAV before the time-mark correction, as
// 000019.WAV before a renumbering): the run names both files before it writes. Yes leaves
// the copy out, unwritten, its record as it was; No writes nothing at all. Either way no
// two records describe one recording and the copy's header still says event 5.
// The copy is found by the recording its header names (set, calendar and microseconds),
// whatever number a run cut short has written into it, and also where its original lies
// outside the run (event 0's copy in a run from event 10).
TEST_F(NumberingRuns, ACopyOfAnEventIsNamedBeforeTheRunWritesIt) {
  struct Case {
    const char* name;
    UINT command;
    int copyOf, copyAs, from;
    bool renumbered;  // the copy's header says the number of its name
  };
  for (const Case c : {Case{"time-mark correction", CWaveView::ID_WAVE_TIMEMARK, 5, 6, 0, false},
                       Case{"renumbering", CWaveView::ID_WAVE_RENUMBER, 5, 19, 0, false},
                       Case{"time-mark correction, renumbered copy", CWaveView::ID_WAVE_TIMEMARK,
                            5, 6, 0, true},
                       Case{"renumbering, renumbered copy", CWaveView::ID_WAVE_RENUMBER, 5, 6,
                            0, true},
                       Case{"time-mark correction, original outside the run",
                            CWaveView::ID_WAVE_TIMEMARK, 0, 19, 10, false},
                       Case{"renumbering, original outside the run", CWaveView::ID_WAVE_RENUMBER,
                            0, 19, 10, false}}) {
    for (const int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(std::string(c.name) + (answer == IDYES ? ", Yes" : ", No"));
      Fresh();
      fs::copy_file(File(c.copyOf), File(c.copyAs), fs::copy_options::overwrite_existing);
      if (c.renumbered) {
        std::fstream f(File(c.copyAs), std::ios::in | std::ios::out | std::ios::binary);
        const char number[2] = {static_cast<char>(c.copyAs & 0xFF), static_cast<char>(c.copyAs >> 8)};
        f.seekp(48);
        f.write(number, 2);
      }
      const auto before = AllFileBytes(dir);
      Open(c.from);
      const std::string recordBefore = ReadBytes(dir + "/Cube.aeh").substr(c.copyAs * 416, 128);
      plat::testing::ScriptedUi ui;
      AnswerFileSet("CUBE", dir, c.from);
      ui.ExpectMessage(File(c.copyOf) + " and " + File(c.copyAs) + " hold one recording (of the set CUBE",
                       answer);
      Run(c.command);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
      if (answer == IDNO) {
        EXPECT_EQ(AllFileBytes(dir), before);
        // The No is said as the user's answer, naming what was not done.
        ASSERT_FALSE(ui.PaneTexts().empty());
        EXPECT_EQ(ui.PaneTexts().back().text,
                  std::string(c.command == CWaveView::ID_WAVE_TIMEMARK ? "The time-mark correction"
                                                                        : "Renumbering") +
                      " wrote nothing: No to leaving out " + File(c.copyAs) + ", which holds " +
                      File(c.copyOf) + "'s recording");
        for (const auto& asked : ui.Shown())
          if (asked.text.find("hold one recording") != std::string::npos) {
            EXPECT_EQ(asked.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
          }
        continue;
      }
      EXPECT_EQ(ReadBytes(File(c.copyAs)), before.at(fs::relative(File(c.copyAs), dir).string()));
      EXPECT_EQ(ReadBytes(dir + "/Cube.aeh").substr(c.copyAs * 416, 128), recordBefore);
      EXPECT_TRUE(RecordsOfOneRecording().empty());
      EXPECT_EQ(FilesOfOneRecording(dir + "/CUBE.00").size(), 1u);  // the copy, named
      EXPECT_NE(AllSaid(ui).find(File(c.copyAs) + ", which holds a copy of another file's "
                                                   "recording, left out as asked"),
                std::string::npos)
          << AllSaid(ui);
      // The event in hand is what its file holds.
      CAEWave read;
      ASSERT_TRUE(read.Load(doc.m_pWave->m_strPath));
      EXPECT_EQ(doc.m_pWave->m_Identity.Text(), read.m_Identity.Text());
      EXPECT_EQ(doc.m_pWave->m_nEvent, read.m_nEvent);
    }
  }
}

// A file in the set whose header names another set is asked about before the time-mark
// correction writes it: No leaves it as it is, its record too, and no later event takes its
// name, in a run that closes a gap before it (event 3 missing) as in one that does not.
TEST_F(NumberingRuns, AFileOfAnotherSetIsAskedAboutBeforeTheRunWritesIt) {
  for (const bool gap : {false, true}) {
    SCOPED_TRACE(gap ? "a gap before it" : "no gap");
    Fresh();
    if (gap) fs::remove(File(3));
    {
      std::fstream f(File(5), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(8);
      f.write("ROCK\0\0\0\0", 8);
    }
    const auto before = AllFileBytes(dir);
    Open(0);
    const std::string recordBefore = ReadBytes(dir + "/Cube.aeh").substr(5 * 416, 416);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    if (gap) {
      ui.ExpectMessage("miss 1 number (3).", IDYES);
      ui.ExpectMessage("Record 4 moves to number 3 with its event, over record 3", IDYES);
    }
    ui.ExpectMessage("holds event 5 of set ROCK", IDNO);
    if (gap) ui.ExpectMessage("Blank record", IDNO);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    EXPECT_EQ(ReadBytes(File(5)), before.at(fs::relative(File(5), dir).string()));
    EXPECT_EQ(ReadBytes(dir + "/Cube.aeh").substr(5 * 416, 416), recordBefore);
    EXPECT_NE(AllSaid(ui).find("left as it was, unwritten, as asked (the first: " + File(5)),
              std::string::npos)
        << AllSaid(ui);
    EXPECT_EQ(AllSaid(ui).find("would be written as number 5"), std::string::npos) << AllSaid(ui);
  }
}

// After the time-mark correction closes a gap (event 7 missing), event 19's file keeps
// its old number and record 19 still describes it while record 18 now does too: the end
// box names both and offers to blank record 19. Yes leaves one record per recording; No
// keeps record 19 as it was.
// No to the time-mark correction's gap question writes nothing and says so, naming the gap.
TEST_F(NumberingRuns, NoToTheGapQuestionSaysTheRunWroteNothing) {
  Fresh();
  fs::remove(File(7));
  const auto before = AllFileBytes(dir);
  Open(0);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("The 19 event files from 0 to 19 miss 1 number (7).", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  EXPECT_EQ(AllFileBytes(dir), before);
  for (const auto& asked : ui.Shown())
    if (asked.kind == Prompt::Message) {
      EXPECT_EQ(asked.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    }
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text,
            "The time-mark correction wrote nothing: No to closing the gap (The 19 event files "
            "from 0 to 19 miss 1 number (7))");
}

TEST_F(NumberingRuns, AClosedGapOffersToBlankTheRecordThatCountsAnEventTwice) {
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    Fresh();
    fs::remove(File(7));
    Open(0);
    const std::string record19 = ReadBytes(dir + "/Cube.aeh").substr(19 * 416, 416);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    ui.ExpectMessage("The 19 event files from 0 to 19 miss 1 number (7).", IDYES);
    // Record 7 describes the event whose file is missing: event 8's record moves over it
    // only after a question.
    ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7", IDYES);
    ui.ExpectMessage("Record 19 describes the same recording as record 18: each event is "
                     "counted twice. Blank record 19? (No keeps it.)",
                     answer);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    const auto twice = RecordsOfOneRecording();
    if (answer == IDNO) {
      EXPECT_EQ(twice, (std::vector<std::pair<int, int>>{{18, 19}}));
      EXPECT_EQ(ReadBytes(dir + "/Cube.aeh").substr(19 * 416, 416), record19);
    } else {
      EXPECT_TRUE(twice.empty());
      EXPECT_TRUE(AEH_IsBlank(Record(19)));
      for (const auto& e : doc.m_EventList) EXPECT_NE(e->record, 19u);
      // The account names every record the command wrote, the one blanked too.
      ASSERT_FALSE(ui.PaneTexts().empty());
      const std::string said = ui.PaneTexts().back().text;
      EXPECT_NE(said.find("record 19 blanked as answered"), std::string::npos) << said;
    }
  }
}

// The same gap, with No to moving record 8 over record 7 (which describes the recording
// whose file is missing). Files 7 to 18 moved without their records would leave every record
// from 7 on describing the recording of the next number, and record 19 one that files 18
// and 19 then both hold: No writes nothing, and no end box offers to blank anything.
TEST_F(NumberingRuns, ANoToMovingARecordOverAnotherRecordingWritesNothing) {
  Fresh();
  fs::remove(File(7));
  Open(0);
  const auto before = testkit::FilesWithBytes(dir);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("The 19 event files from 0 to 19 miss 1 number (7).", IDYES);
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7, which describes "
                   "another recording",
                   IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  EXPECT_EQ(ui.MessageTexts().size(), 2u) << AllSaid(ui);
  EXPECT_EQ(testkit::FilesWithBytes(dir), before);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text, "The time-mark correction wrote nothing, as answered.");
}

// The same No where the run starts, on the event in hand: the correction from event 8 on,
// numbered from 7, asks about moving record 8 over record 7 before it has left event 8. The
// run writes nothing, and the event in hand is as it was: no picks of the run's own
// processing are left on it for the pages to draw or a location to use.
TEST_F(NumberingRuns, ANoToMovingTheFirstEventsRecordLeavesTheEventInHandAsItWas) {
  Fresh();
  fs::remove(File(7));
  Open(8);
  const auto before = testkit::FilesWithBytes(dir);
  const std::vector<float> picks = doc.m_pWave->m_pPickTime;
  const AEHRecord record = doc.m_pHypo->m_Rec;
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 7);
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  EXPECT_EQ(testkit::FilesWithBytes(dir), before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 8);
  EXPECT_EQ(std::memcmp(&doc.m_pHypo->m_Rec, &record, sizeof record), 0);
  EXPECT_EQ(doc.m_pWave->m_pPickTime, picks);
}

// Cancel at "Can not load: 12, Skip?" in a time-mark correction that closes a gap (7
// missing), after events 8 to 11 were taken up. Renumbering's Cancel at the same question
// writes nothing; here the part walked was applied: files 8 to 11 written as 7 to 10, file
// 11 left holding event 11 beside its copy as 10, and the catalogue offering to blank a
// record counted twice. Cancel ends the command with every file and record as they were.
TEST_F(NumberingRuns, CancelAtAFileThatCannotBeLoadedWritesNothing) {
  Fresh();
  fs::remove(File(7));
  std::ofstream(File(12), std::ios::binary | std::ios::trunc) << "not an event file";
  plat::InvalidateFolderCache();
  Open(0);
  const auto before = AllFileBytes(dir);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("miss 1 number (7)", IDYES);
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7", IDYES);
  ui.ExpectMessage("Can not load: 12, Skip?", IDCANCEL);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_TRUE(AllFileBytes(dir) == before) << AllSaid(ui);
  EXPECT_EQ(AllSaid(ui).find("Blank record"), std::string::npos) << AllSaid(ui);
}

// The questions as scripted, with `onBox` run as each box comes up: another program at work
// while the user reads it.
struct ActingScriptedUi : plat::testing::ScriptedUi {
  std::function<void(const std::string&)> onBox;
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    if (onBox) onBox(text);
    return ScriptedUi::MessageBox(text, type, caption);
  }
};

// The time-mark correction from event 0 has walked to event 8 when it asks about moving
// record 8 over record 7; meanwhile another program empties file 0 (the event in hand when
// the run began). The No writes nothing, and the event in hand cannot be read again from
// its file. It must not be event 8's recording under file 0's name, which a Save then
// writes into file 0 (a second copy of event 8, named 0), nor under number 0, where the
// pages name it 0, a step goes on to 1 and the record in hand is not the number's: the
// walk's last event, read again from its own file 8, stays in hand under its own name and
// number, with its own record.
TEST_F(NumberingRuns, ANoAfterTheStartFileWasEmptiedLeavesTheWalksEventUnderItsOwnName) {
  Fresh();
  fs::remove(File(7));
  Open(0);
  ActingScriptedUi ui;
  ui.onBox = [&](const std::string& text) {
    if (text.find("Record 8 moves") != std::string::npos) fs::resize_file(File(0), 0);
  };
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("miss 1 number (7)", IDYES);
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  const CAEWave& wave = *doc.m_pWave;
  EXPECT_EQ(wave.m_pHeader->nEvent16, 8);
  ASSERT_EQ(wave.m_strPath, File(8)) << AllSaid(ui);
  EXPECT_EQ(wave.m_nEvent, 8);
  EXPECT_EQ(doc.m_pHypo->m_Rec.nIndex, wave.m_nEvent);
  EXPECT_TRUE(doc.HoldsRecordOfEvent());
}

// A long recording's segments have no file of their own. A No to the time-mark
// correction's first question, from the recording's second segment, writes nothing; the
// event in hand is then that segment as it was. Read again as if the recording were an
// event file of its own, it was said to be damaged.
TEST_F(NumberingRuns, ATimeMarkCorrectionFromALongRecordingThatWritesNothingKeepsItsSegment) {
  const int channels = 16;
  const std::int64_t length = 3800 * 3 + 4096;
  std::vector<std::uint8_t> raw(2u * channels * length);
  for (int c = 0; c < channels; ++c)
    for (std::int64_t j = 0; j < length; ++j)
      le::PutI16(raw.data() + 2 * (c * length + j),
                 static_cast<std::int16_t>((c * 37 + j * 11) % 400 - 200));
  OpenLongRecording(raw, channels);
  ASSERT_FALSE(HasFatalFailure());
  CAEWave& wave = *doc.m_pWave;
  ASSERT_TRUE(wave.OpenEvent(1));
  const std::vector<std::int16_t> samples = wave.m_pSamples;
  const auto before = AllFileBytes(dir);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("which is no event of this correction", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  EXPECT_TRUE(AllFileBytes(dir) == before) << AllSaid(ui);
  EXPECT_EQ(AllSaid(ui).find("damaged"), std::string::npos) << AllSaid(ui);
  EXPECT_EQ(doc.m_pWave.get(), &wave);
  EXPECT_EQ(wave.m_nEvent, 1);
  EXPECT_TRUE(wave.m_pSamples == samples) << AllSaid(ui);
}

// A long recording of 10 segments made from the sample's events 0 to 9 (each segment's
// first 2000 samples are that event's), started 998 ms into its second, so that its
// segments from the sixth on start in the next second. The catalogue's records 0 to 9 hold
// the sample's own events (other recordings). The time-mark correction asks once, at the
// first segment; No keeps the records, and a recording is written whole or not at all: no
// file is written for any segment (a segment's file beside a record of another recording
// would name two recordings under one number), and the pane says it as the answer, not as
// a failure. With Yes it walks the segments to the recording's end and writes each as a
// numbered event file of a new set, read from the recording by the segment's number and
// start: its samples are the event's, its header names the set, the segment's number, its
// own start and the calendar second it starts in, as the run's note names the segment it
// reads; each record is stored from its segment. A third run over its own output finds
// nothing to change, asks nothing and says so.
TEST_F(NumberingRuns, ATimeMarkCorrectionWritesTheSegmentsOfALongRecording) {
  constexpr int kChannels = 16, kSegments = 10, kStep = 3800, kEventSamples = 2000;
  const std::int64_t length = static_cast<std::int64_t>(kStep) * kSegments + 296;
  std::vector<std::vector<std::int16_t>> events;
  std::vector<std::uint8_t> raw(2u * kChannels * static_cast<std::size_t>(length));
  for (int j = 0; j < kSegments; ++j) {
    CAEWave w;
    ASSERT_TRUE(w.Load(File(j)));
    ASSERT_EQ(w.GetNumChannels(), kChannels);
    ASSERT_EQ(w.m_pHeader->nSamples, kEventSamples);
    events.push_back(w.m_pSamples);
    for (int c = 0; c < kChannels; ++c)
      for (int i = 0; i < kEventSamples; ++i)
        le::PutI16(raw.data() + 2 * (c * length + kStep * j + i),
                   w.m_pSamples[static_cast<std::size_t>(c * kEventSamples + i)]);
  }
  constexpr int kStartUs = 998000;
  OpenLongRecording(raw, kChannels, kStartUs);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(doc.m_pWave->m_nEvent, 0);
  const auto before = AllFileBytes(dir);
  {
    plat::testing::ScriptedUi ui;
    AnswerFileSet("LREC", dir, 0);
    ui.ExpectMessage("but catalogue record 0 was stored from a recording of", IDNO);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    EXPECT_EQ(ui.Shown().size(), 1u) << AllSaid(ui);
    EXPECT_TRUE(AllFileBytes(dir) == before) << AllSaid(ui);
    EXPECT_FALSE(fs::exists(dir + "/LREC.00")) << AllSaid(ui);
    EXPECT_NE(AllPanes(ui).find("wrote nothing: No to storing segment 0"), std::string::npos)
        << AllPanes(ui);
    EXPECT_EQ(AllSaid(ui).find("could not be written"), std::string::npos) << AllSaid(ui);
  }

  // Yes: the run's note, as it stands once the first file is in place, names each segment
  // by the recording, its number and its start.
  const auto reopen = [&] {
    plat::testing::ScriptedUi opening;
    opening.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/rec.lng")) << AllSaid(opening);
    view.OnInitialUpdate();
  };
  reopen();
  std::optional<EFR_Journal> noted;
  std::string damage;
  {
    plat::testing::ScriptedUi yes;
    AnswerFileSet("LREC", dir, 0);
    yes.ExpectMessage("but catalogue record 0 was stored from a recording of", IDYES);
    EFR_CallAfterStep(1, [&] {
      EFR_Journal j;
      if (EFR_ReadJournal(dir + "/LREC.RUN", &j, &damage)) noted = j;
    });
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EFR_CallAfterStep(0, nullptr);
    EXPECT_EQ(yes.PendingExpectations(), 0u) << AllSaid(yes);
    ASSERT_EQ(yes.Shown().size(), 1u) << AllSaid(yes);
    EXPECT_EQ(yes.Shown().front().type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    EXPECT_EQ(AllSaid(yes).find("could not be read"), std::string::npos) << AllSaid(yes);
  }
  ASSERT_TRUE(noted) << damage;
  ASSERT_EQ(noted->files.size(), static_cast<std::size_t>(kSegments));
  for (int j = 0; j < kSegments; ++j) {
    const EFR_File& f = noted->files[static_cast<std::size_t>(j)];
    EXPECT_EQ(fs::path(f.source).filename(), "rec.lng");
    EXPECT_EQ(f.segment, j);
    const int us = kStartUs + kStep / 10 * j;
    EXPECT_EQ(f.before.sec, 22 + us / 1000000);
    EXPECT_EQ(f.before.usec, us % 1000000);
    EXPECT_EQ(f.number, j);
  }
  const auto after = AllFileBytes(dir);
  for (const auto& [path, bytes] : before) {
    const auto now = after.find(path);
    ASSERT_NE(now, after.end()) << path;
    if (path.find(".aeh") != std::string::npos) continue;  // the records, checked below
    EXPECT_TRUE(now->second == bytes) << path << " changed";
  }
  for (int j = 0; j < kSegments; ++j) {
    SCOPED_TRACE(plat::Format("segment %d", j));
    const std::string out = dir + plat::Format("/LREC.00/%06d.WAV", j);
    RJ_Recording r;
    ASSERT_TRUE(RJ_ReadRecording(out, &r));
    EXPECT_EQ(r.set, "LREC");
    EXPECT_EQ(r.event, j);
    const int us = kStartUs + kStep / 10 * j;  // the recording's start, 380 us a segment on
    EXPECT_EQ(r.sec, 22 + us / 1000000);
    EXPECT_EQ(r.usec, us % 1000000);
    EXPECT_EQ(std::vector<int>(r.calendar, r.calendar + 6),
              (std::vector<int>{2026, 12, 10, 10, 0, 22 + us / 1000000}));
    CAEWave w;
    ASSERT_TRUE(w.Load(out));
    ASSERT_EQ(w.GetNumChannels(), kChannels);
    for (int c = 0; c < kChannels; ++c)
      ASSERT_TRUE(std::equal(events[j].begin() + c * kEventSamples,
                             events[j].begin() + (c + 1) * kEventSamples,
                             w.m_pSamples.begin() + c * w.m_pHeader->nSamples))
          << "channel " << c;
  }
  EXPECT_FALSE(fs::exists(dir + "/LREC.RUN"));
  for (int j = 0; j < kSegments; ++j) {
    AEHRecord r{};
    ASSERT_TRUE(doc.m_pHypo->GetAEH(j, &r)) << j;
    const int us = kStartUs + kStep / 10 * j;
    EXPECT_EQ(r.nSecond, 22 + us / 1000000) << j;
    EXPECT_EQ(r.nTimeUs, us % 1000000) << j;
    EXPECT_EQ(r.nMinute, 0) << j;
  }
  // Once more over its own output: nothing to change, nothing asked, no file written.
  reopen();
  const auto settled = AllFileBytes(dir);
  plat::testing::ScriptedUi again;
  AnswerFileSet("LREC", dir, 0);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_TRUE(again.MessageTexts().empty()) << AllSaid(again);
  EXPECT_TRUE(AllFileBytes(dir) == settled) << AllSaid(again);
  EXPECT_NE(AllPanes(again).find("wrote nothing"), std::string::npos) << AllPanes(again);
}

// Record 5 was stored from another recording than file 5 holds (its start a microsecond
// off). The time-mark correction asks about it (No its default); No leaves event 5 out
// whole: its file and its record byte for byte as they were, and the pane says so as the
// user's answer, not as a failure.
TEST_F(NumberingRuns, ANoToTheRecordQuestionLeavesTheEventsFileAndRecordAsTheyStood) {
  Fresh();
  {
    CAEHypo hypo;
    plat::testing::ScriptedUi quiet;
    ASSERT_EQ(hypo.LoadPad(dir + "/Cube.pad", false), 1);
    AEHRecord r{};
    ASSERT_TRUE(hypo.GetAEH(5, &r));
    ++r.nTimeUs;
    hypo.m_Rec = r;
    ASSERT_EQ(hypo.PutAEH(5, false), 1);
  }
  Open(0);
  const std::string file5 = ReadBytes(File(5));
  const std::string record5 = ReadBytes(dir + "/Cube.aeh").substr(5 * 416, 416);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("but catalogue record 5 was stored from a recording of", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  for (const auto& shown : ui.Shown())
    if (shown.text.find("record 5 was stored") != std::string::npos) {
      EXPECT_EQ(shown.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    }
  EXPECT_EQ(ReadBytes(File(5)), file5);
  EXPECT_EQ(ReadBytes(dir + "/Cube.aeh").substr(5 * 416, 416), record5);
  EXPECT_NE(AllPanes(ui).find("000005.WAV and record 5 left as they stood, as answered"),
            std::string::npos)
      << AllPanes(ui);
  EXPECT_EQ(AllSaid(ui).find("could not be written"), std::string::npos) << AllSaid(ui);
  // Left out where it stands, the file is no leftover of the written set.
  EXPECT_NE(AllSaid(ui).find(File(5) + ", which holds an event the run left out. Its record 5 in "
                             "the catalogue is left as it was too. The file stands under its "
                             "own number, as it was."),
            std::string::npos)
      << AllSaid(ui);
  EXPECT_EQ(AllSaid(ui).find("no longer part of the written set"), std::string::npos)
      << AllSaid(ui);
}

// Another program puts a copy of event 3's file in place of file 0 (the event in hand when
// the run began) while the No is asked. Read again from that name, the event in hand is
// event 3's recording: record 0 must not be put back over it, where the pages draw event 0's
// picks and location on event 3's waveform and a store writes them into record 0.
TEST_F(NumberingRuns, ANoAfterTheStartFileWasReplacedPutsNoRecordOverAnotherRecording) {
  Fresh();
  fs::remove(File(7));
  Open(0);
  const AEHRecord record0 = doc.m_pHypo->m_Rec;
  ASSERT_EQ(record0.nIndex, 0);
  ActingScriptedUi ui;
  ui.onBox = [&](const std::string& text) {
    if (text.find("Record 8 moves") == std::string::npos) return;
    fs::copy_file(File(3), dir + "/CUBE.00/.sync");
    fs::rename(dir + "/CUBE.00/.sync", File(0));
    plat::InvalidateFolderCache();
  };
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("miss 1 number (7)", IDYES);
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  const CAEWave& wave = *doc.m_pWave;
  const bool event3InHand = wave.m_pHeader->nEvent16 == 3;
  EXPECT_FALSE(event3InHand &&
               std::memcmp(&doc.m_pHypo->m_Rec, &record0, sizeof record0) == 0)
      << wave.m_strPath << " holds event " << wave.m_pHeader->nEvent16
      << " under record " << doc.m_pHypo->m_Rec.nIndex << "; " << AllSaid(ui);
}

// The No where the run starts, on the event in hand (from event 8, numbered from 7), with
// file 8 emptied by another program while it is asked: the walk has not left event 8, and
// nothing is written. The event in hand cannot be read again from its file; it must still
// be as it was, not carry the run's own picks for the pages to draw and a Save to write.
TEST_F(NumberingRuns, ANoBeforeTheWalkMovedWithItsFileEmptiedLeavesTheEventInHandAsItWas) {
  Fresh();
  fs::remove(File(7));
  Open(8);
  const std::vector<float> picks = doc.m_pWave->m_pPickTime;
  const std::vector<std::int16_t> samples = doc.m_pWave->m_pSamples;
  const AEHRecord record = doc.m_pHypo->m_Rec;
  const AEWIdentity identity = doc.m_pWave->m_Identity;
  ActingScriptedUi ui;
  ui.onBox = [&](const std::string& text) {
    if (text.find("Record 8 moves") != std::string::npos) fs::resize_file(File(8), 0);
  };
  AnswerFileSet("CUBE", dir, 7);
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7", IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  const CAEWave& wave = *doc.m_pWave;
  EXPECT_EQ(wave.m_nEvent, 8);
  EXPECT_EQ(std::memcmp(&doc.m_pHypo->m_Rec, &record, sizeof record), 0);
  EXPECT_EQ(wave.m_pPickTime, picks) << AllSaid(ui);
  EXPECT_TRUE(wave.m_pSamples == samples);
  EXPECT_EQ(wave.m_Identity.known, identity.known);
  EXPECT_EQ(wave.m_Identity.event, identity.event);
  EXPECT_EQ(wave.m_Identity.sec, identity.sec);
  EXPECT_EQ(wave.m_Identity.usec, identity.usec);
}

// The time-mark correction reads the set's recordings before its first question. While the
// gap question is up another program copies event 3's file over event 10's. Taken up as
// the file now holds it, event 3's recording would be written again as number 9, beside its
// own file 3, and record 9 would describe it: the gate, admitting the event as number 9,
// names record 3 as holding that recording (No, its default, keeps record 9). The run
// refuses before its first write: every file and record stays as the other program left
// them.
TEST_F(NumberingRuns, AFileReplacedWhileTheGapQuestionIsUpIsNotWrittenUnderAnotherNumber) {
  struct ReplacingAtGap : plat::testing::ScriptedUi {
    std::function<void()> replace;
    int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
      if (replace && text.find("miss 1 number (7)") != std::string::npos) {
        replace();
        replace = nullptr;
      }
      return ScriptedUi::MessageBox(text, type, caption);
    }
  };
  Fresh();
  fs::remove(File(7));
  Open(0);
  std::map<std::string, std::string> replaced;
  ReplacingAtGap ui;
  ui.replace = [&] {
    fs::copy_file(File(3), File(10), fs::copy_options::overwrite_existing);
    plat::InvalidateFolderCache();
    replaced = AllFileBytes(dir);
  };
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("The 19 event files from 0 to 19 miss 1 number (7).", IDYES);
  ui.ExpectMessage("Record 8 moves to number 7 with its event, over record 7", IDYES);
  ui.ExpectMessage("which catalogue record 3 holds already. Store its result as record 9 too",
                   IDNO);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  for (const auto& shown : ui.Shown()) {
    if (shown.text.find("record 3 holds already") != std::string::npos) {
      EXPECT_EQ(shown.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    }
  }
  ASSERT_FALSE(replaced.empty());
  EXPECT_NE(RecordingOfFile(File(9)), RecordingOfFile(File(3))) << AllSaid(ui);
  EXPECT_TRUE(AllFileBytes(dir) == replaced) << AllSaid(ui);
}

// Both numbering runs close a gap (event 3 missing) over a set holding a copy of event 5
// under number 12, which the user lets them leave out: the copy keeps its file, byte for
// byte, and no later event is written under its number, so that no recording is lost with
// the event 12 would otherwise take over it.
TEST_F(NumberingRuns, AClosedGapLeavesTheFileOfACopyLeftOutAsItIs) {
  for (const UINT command : {CWaveView::ID_WAVE_RENUMBER, CWaveView::ID_WAVE_TIMEMARK}) {
    SCOPED_TRACE(command == CWaveView::ID_WAVE_RENUMBER ? "renumbering" : "time-mark correction");
    Fresh();
    fs::remove(File(3));
    fs::copy_file(File(5), File(12), fs::copy_options::overwrite_existing);
    const std::string copy = ReadBytes(File(12));
    const std::string event13 = RecordingOfFile(File(13));
    Open(0);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    if (command == CWaveView::ID_WAVE_TIMEMARK) ui.ExpectMessage("miss 1 number (3).", IDYES);
    ui.ExpectMessage(File(5) + " and " + File(12) + " hold one recording", IDYES);
    // Record 3 describes the event whose file is missing: the record of event 4 moves over
    // it only after a question.
    ui.ExpectMessage(command == CWaveView::ID_WAVE_RENUMBER ? "Record 3 describes another recording"
                                                            : "over record 3",
                     IDYES);
    ui.ExpectMessage("Blank record", IDNO);
    Run(command);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    EXPECT_EQ(ReadBytes(File(12)), copy);
    // Event 13 took the first number after the copy's own, and its recording is in a file.
    EXPECT_EQ(RecordingOfFile(File(11)), event13);
    EXPECT_EQ(AllSaid(ui).find("as number 12"), std::string::npos) << AllSaid(ui);
  }
}

// An event the correction takes for a pulse shot is written into the velocity folder; an
// earlier shot there is replaced only after a question naming it, and the end box names
// the velocity files written and replaced.
TEST_F(NumberingRuns, APulseShotReplacesAnEarlierShotOnlyWhenAsked) {
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    Fresh();
    {  // event 3 made a pulse: quiet, one peak at sample 515 of the next-to-last channel
      CAEWave w;
      ASSERT_TRUE(w.Load(File(3)));
      const int ns = w.m_pHeader->nSamples;
      std::int16_t* x = w.m_pSamples.data() + static_cast<std::size_t>(w.GetNumChannels() - 2) * ns;
      std::fill(x, x + ns, 0);
      x[515] = 30000;
      plat::testing::ScriptedUi quiet;
      ASSERT_TRUE(w.SaveAs(File(3)));
    }
    fs::create_directories(dir + "/CUBE.VEL");
    const std::string shot = dir + "/CUBE.VEL/000001.WAV";
    fs::copy_file(File(0), shot);
    const std::string earlier = ReadBytes(shot), event3 = ReadBytes(File(3));
    Open(0);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    ui.ExpectMessage("Event 3 (" + File(3) +
                         ") is taken for a pulse shot of a velocity measurement and would be "
                         "written as " + shot + ", which holds an earlier shot. Replace it?",
                     answer);
    // A shot takes no AE number: event 4 goes over event 3's file. Asked only where the
    // shot was not written (its recording would then be in no file); No ends the run.
    if (answer == IDNO) {
      ui.ExpectMessage("Event 4 would be written as number 3 over " + File(3), IDNO);
    } else {
      // The shot's record is asked about as any record of another recording, and the run,
      // gone to its end, offers to blank event 19's record left under its old number.
      ui.ExpectMessage("Record 4 moves to number 3 with its event, over record 3", IDYES);
      ui.ExpectMessage("Record 19 describes the same recording as record 18", IDNO);
    }
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    const std::string said = AllSaid(ui);
    if (answer == IDNO) {
      EXPECT_EQ(ReadBytes(shot), earlier);
      EXPECT_NE(said.find("1 shot was not written, as asked: " + shot + " kept its earlier shot."),
                std::string::npos)
          << said;
    } else {
      EXPECT_NE(ReadBytes(shot), earlier);
      EXPECT_NE(said.find("1 event taken for pulse shots was written into the velocity folder, "
                          "not as AE events: " + shot + ". It replaced the earlier shot " + shot +
                          " held."),
                std::string::npos)
          << said;
    }
  }
}

// A run stopped by a full disk says in one box where it stopped, what remains, and the
// writer's reason; no box of the writer's own comes before it and none repeats it after.
TEST_F(NumberingRuns, ARunStoppedByAFullDiskSaysWhereAndWhyInOneBox) {
  using plat::testing_seam::ScopedWriteFault;
  using plat::testing_seam::WriteFault;
  struct Case {
    const char* name;
    UINT command;
    const char* stopped;
    const char* later;
  };
  for (const Case c :
       {// The time-mark correction and the renumbering are each one run: what they wrote
        // before the failure is put back.
        Case{"time-mark", CWaveView::ID_WAVE_TIMEMARK, "The time-mark correction stopped.",
             "Every file and record it had changed was put back as it was: nothing was "
             "changed."},
        Case{"renumbering", CWaveView::ID_WAVE_RENUMBER, "Renumbering stopped.",
             "Every file and record it had changed was put back as it was: nothing was "
             "changed."},
        // So is the polarity correction.
        Case{"polarity", CWaveView::ID_WAVE_POLARITY, "The polarity correction stopped.",
             "Every file and record it had changed was put back as it was: nothing was "
             "changed."},
        // And the time shift.
        Case{"time shift", CWaveView::ID_WAVE_TIMESHIFT, "The time shift stopped.",
             "Every file and record it had changed was put back as it was: nothing was "
             "changed."}}) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Files that need no change are not written: the time-mark correction has a reset of
    // the recorder's clock at event 18 to correct (16 and 17 need nothing), the polarity
    // correction a sensor named "-" (every file).
    const bool timeMark = c.command == CWaveView::ID_WAVE_TIMEMARK;
    if (timeMark) ResetClockAt18();
    Open(16);
    if (c.command == CWaveView::ID_WAVE_POLARITY) doc.m_pHypo->m_pSensorName[2] = "-";
    long perFile = 0;  // writes per event file, counted on a new file of its own
    fs::remove(root + "/count.wav");
    {
      ScopedWriteFault count(1L << 40, WriteFault::NoSpace);
      ASSERT_TRUE(doc.m_pWave->SaveAs(root + "/count.wav"));
      perFile = plat::testing_seam::WritesSinceArmed();
    }
    const auto before = ReadBytes(File(18));
    plat::testing::ScriptedUi ui;
    if (c.command == CWaveView::ID_WAVE_TIMESHIFT) {
      ui.ExpectMessage("will be shifted 5424.5 s later and each file rewritten", IDYES);
    } else if (c.command == CWaveView::ID_WAVE_RENUMBER) {
      // Renumbered under their own numbers into their own set, the files would need no
      // write: the renumbering writes another set (its folder made by the run).
      AnswerFileSet("RN", dir, 16);
    } else {
      AnswerFileSet("CUBE", dir, 16);
      if (c.command == CWaveView::ID_WAVE_POLARITY)
        ui.ExpectMessage("The polarity correction rewrites 4 event files", IDYES);
    }
    {
      // The run's note is written first: one write. The renumbering and the time shift then
      // write each file whole in one write; the polarity correction first makes each file's
      // new contents and keeps its old bytes aside; the time-mark correction writes its
      // note, then file 18 (16 and 17 need no change).
      const long at = c.command == CWaveView::ID_WAVE_POLARITY ? 4 * (perFile + 1) + 1 + 2 + 1
                      : timeMark                               ? 1 + 1
                                                               : 1 + 2 + 1;
      ScopedWriteFault fault(at, WriteFault::NoSpace);
      Run(c.command);
      EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
    }
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    std::vector<std::string> boxes;
    for (const std::string& t : ui.MessageTexts())
      if (t.find("Shift them?") == std::string::npos && t.find("Write them so?") == std::string::npos)
        boxes.push_back(t);
    ASSERT_EQ(boxes.size(), 1u) << AllSaid(ui);
    const std::string& box = boxes.front();
    EXPECT_NE(box.find(c.stopped), std::string::npos) << box;
    EXPECT_NE(box.find(c.later), std::string::npos) << box;
    EXPECT_NE(box.find("Save file failed!!"), std::string::npos) << box;
    EXPECT_EQ(box.find("left out"), std::string::npos) << box;
    EXPECT_EQ(ReadBytes(File(18)), before);
    EXPECT_FALSE(fs::exists(dir + "/CUBE.RUN"));
    if (c.command == CWaveView::ID_WAVE_RENUMBER) {
      EXPECT_FALSE(fs::exists(dir + "/RN.00/000016.WAV"));
      EXPECT_FALSE(fs::exists(dir + "/RN.RUN"));
    }
  }
}

// A renumbering that closes a gap (event 5 missing) killed before each rename in turn,
// then the experiment opened again: one question offers to finish the run or to put
// everything back, and the answer (Yes and No in turn) leaves every event file and the
// catalogue byte for byte as the whole run leaves them or as they were: files and records
// in step, nothing applied twice; a run finished so ends with the whole run's question
// about record 19. While the run's note stands, the renumbering is refused.
TEST_F(NumberingRuns, ARenumberingKilledAtEveryRenameIsFinishedOrPutBackWhole) {
  // The renumbering as a whole, from the same start: the truth either answer must reach.
  const auto runWhole = [this] {
    Open(0);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 0);
    ui.ExpectMessage("Record 5 describes another recording than the event that takes its "
                     "number",
                     IDYES);
    ui.ExpectMessage("Record 19 describes the same recording as record 18", IDNO);
    Run(CWaveView::ID_WAVE_RENUMBER);
    return ui.PendingExpectations();
  };
  Fresh();
  fs::remove(File(5));
  plat::InvalidateFolderCache();
  const auto before = AllFileBytes(dir);
  ASSERT_EQ(runWhole(), 0u);
  const auto whole = AllFileBytes(dir);
  ASSERT_NE(whole, before);
  EXPECT_TRUE(FilesOfOneRecording(dir + "/CUBE.00").size() == 1u);  // 19, left as asked
  // The note, then the 14 event files 6 to 19 written as 5 to 18 (0 to 4 keep their numbers
  // and need no write).
  constexpr int kRenames = 1 + 14;
  for (int at = 1; at <= kRenames + 1; ++at) {
    const bool finish = at % 2 == 1;
    SCOPED_TRACE(plat::Format("killed at rename %d, then %s", at, finish ? "finished" : "put back"));
    Fresh();
    fs::remove(File(5));
    plat::InvalidateFolderCache();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      plat::testing_seam::ArmKillAtRename(at);
      std::_Exit(runWhole() == 0 ? 3 : 4);  // ran to its end
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const bool finished = WEXITSTATUS(status) == 3;
    ASSERT_NE(WEXITSTATUS(status), 4);
    EXPECT_EQ(finished, at > kRenames);
    plat::InvalidateFolderCache();
    const bool noted = fs::exists(dir + "/CUBE.RUN");
    EXPECT_EQ(noted, at > 1 && !finished);
    if (at == 5)
      RefusedWhileNoteStands(CWaveView::ID_WAVE_RENUMBER, "was cut short",
                             dir + "/CUBE.RUN of a run over this set stands");
    {
      plat::testing::ScriptedUi ui;
      if (noted)
        OpenAnswering(0, ui, "Renumbering was cut short", finish ? IDYES : IDNO,
                      finish ? "Record 19 describes the same recording as record 18" : nullptr);
      else
        Open(0, &ui);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
      if (!noted) {
        EXPECT_EQ(AllSaid(ui).find("cut short"), std::string::npos);
      }
    }
    EXPECT_FALSE(fs::exists(dir + "/CUBE.RUN"));
    const auto now = AllFileBytes(dir);
    if (finished || (noted && finish))
      EXPECT_TRUE(now == whole);
    else
      EXPECT_TRUE(now == before);
    plat::testing::ScriptedUi again;
    Open(0, &again);
    EXPECT_EQ(AllSaid(again).find("cut short"), std::string::npos);
  }
}

// A renumbering from "Starting AE Number" 1000000 moves the records past the catalogue's
// end: the question about the blank records before them comes before anything is written,
// and No leaves every file and record as it was.
TEST_F(NumberingRuns, ANoToTheBlankRecordsBeforeARenumberingWritesNothing) {
  const auto before = AllFileBytes(dir);
  Open(0);
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 1000000);
  ui.ExpectMessage("Store every event of this run, with the blank records before them?", IDNO);
  Run(CWaveView::ID_WAVE_RENUMBER);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  EXPECT_TRUE(AllFileBytes(dir) == before);
  EXPECT_FALSE(fs::exists(dir + "/CUBE.1000"));
  EXPECT_FALSE(fs::exists(dir + "/CUBE.RUN"));
}

// A run ended as by a kill after each step of it in turn (each file handed to the writer,
// each record), and by a kill at each rename of a file into its place (the journal's
// included), then the experiment opened again: one question offers to finish the run or to
// put everything back, and the answer (Yes and No in turn) leaves every event file and the
// catalogue byte for byte as the whole run leaves them or as they were, each file's header
// naming the event of its number and each record describing the file of its number:
// nothing applied twice. While the run's journal stands, the command is refused. The runs: a
// time-mark correction that closes a gap (event 7 missing; the recorder's clock reset at
// event 18, so that starts change as well as numbers), and a time shift from event 16 (files
// 16 to 19 and the records that describe them), whose account at the opening says which
// files it had shifted, as their bytes show.
TEST_F(NumberingRuns, ARunKilledAtEveryStepIsFinishedOrPutBackWhole) {
  struct Case {
    const char* name;
    UINT command;
    bool dialog;  // the command has a dialog of its own
    int from;     // the event opened
    std::function<void()> prepare;
    // The whole run's questions with their answers; the question a run finished at the
    // opening ends with (nullptr for none), answered No as the whole run's was.
    std::vector<std::pair<std::string, int>> questions;
    const char* finishedAsks;
    std::string named;    // the command as the boxes name it
    const char* verb;     // what its account says of a file in place, where checked
    int steps;            // its files and records: as many ends at least
  };
  const std::vector<Case> cases = {
      {"time-mark correction", CWaveView::ID_WAVE_TIMEMARK, true, 0,
       [this] {
         ResetClockAt18();
         fs::remove(File(7));
       },
       {{"miss 1 number (7).", IDYES},
        {"Record 8 moves to number 7 with its event, over record 7", IDYES},
        {"Record 19 describes the same recording as record 18", IDNO}},
       "Record 19 describes the same recording as record 18", "The time-mark correction",
       nullptr, 12},
      {"time shift", CWaveView::ID_WAVE_TIMESHIFT, false, 16, [] {},
       {{"will be shifted 5424.5 s later and each file rewritten", IDYES}}, nullptr,
       "The time shift", "shifted", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prepare = [&] {
      Fresh();
      c.prepare();
      plat::InvalidateFolderCache();
    };
    // The run as a whole, from the same start: the truth either answer must reach.
    const auto runWhole = [&]() -> std::size_t {
      Open(c.from);
      plat::testing::ScriptedUi ui;
      if (c.dialog) AnswerFileSet("CUBE", dir, c.from);
      for (const auto& [question, answer] : c.questions) ui.ExpectMessage(question, answer);
      Run(c.command);
      return ui.PendingExpectations();
    };
    prepare();
    const auto before = AllFileBytes(dir);
    ExpectFilesAndRecordsInStep();
    ASSERT_EQ(runWhole(), 0u);
    const auto whole = AllFileBytes(dir);
    ASSERT_NE(whole, before);
    ExpectFilesAndRecordsInStep();
    const std::string cutShort = c.named + " was cut short";
    for (const bool renames : {false, true}) {
      bool finished = false;
      int killed = 0;
      for (int at = 1; !finished && at < 200; ++at) {
        const bool finish = at % 2 == 1;
        SCOPED_TRACE(plat::Format("ended at %s %d, then %s", renames ? "rename" : "step", at,
                                  finish ? "finished" : "put back"));
        prepare();
        finished = RunsToItsEnd(renames, at, runWhole);
        if (HasFailure()) return;
        killed += finished ? 0 : 1;
        plat::InvalidateFolderCache();
        const bool noted = fs::exists(dir + "/CUBE.RUN");
        EXPECT_TRUE(noted || finished || renames);  // a kill at the journal's own rename
        // The truth, from the files' bytes: which of 16 to 19 the run had changed.
        std::vector<int> changed, kept;
        for (int n = 16; n < 20; ++n)
          (ReadBytes(File(n)) != before.at(fs::relative(File(n), dir).string()) ? changed : kept)
              .push_back(n);
        if (at == 2 && noted)
          RefusedWhileNoteStands(c.command, cutShort.c_str(),
                                 c.named + " wrote nothing: the note " + dir +
                                     "/CUBE.RUN of a run over this set stands",
                                 c.dialog);
        {
          plat::testing::ScriptedUi ui;
          // Finished, the run ends as the whole run did: with its question about what it
          // left, answered as the whole run's was.
          if (noted)
            OpenAnswering(0, ui, cutShort.c_str(), finish ? IDYES : IDNO,
                          finish ? c.finishedAsks : nullptr, IDNO);
          else
            Open(0, &ui);
          EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
          if (noted && c.verb) {
            const std::string said = AllSaid(ui);
            const auto files = [](const char* head, const std::vector<int>& v) {
              return head + std::string(v.size() > 1 ? "s " : " ") + RJ_Ranges(v) +
                     (v.size() > 1 ? " were" : " was");
            };
            EXPECT_NE(said.find(changed.empty()
                                    ? "No event file was " + std::string(c.verb) + " yet"
                                    : files("Event file", changed) + " " + c.verb),
                      std::string::npos)
                << said;
            if (!kept.empty()) {
              EXPECT_NE(said.find("; " + files("event file", kept) + " not."), std::string::npos)
                  << said;
            }
          }
        }
        EXPECT_FALSE(fs::exists(dir + "/CUBE.RUN"));
        const auto now = AllFileBytes(dir);
        if (finished || (noted && finish))
          EXPECT_TRUE(now == whole);
        else
          EXPECT_TRUE(now == before);
        ExpectFilesAndRecordsInStep();
        plat::testing::ScriptedUi again;
        Open(0, &again);
        EXPECT_EQ(AllSaid(again).find("cut short"), std::string::npos);
        if (HasFailure()) return;
      }
      EXPECT_TRUE(finished);
      EXPECT_GE(killed, renames ? 4 : c.steps);
    }
  }
}

// A time shift from event 16 moves files 16 to 19 and their records, and nothing else.
TEST_F(NumberingRuns, ATimeShiftMovesItsFilesAndTheirRecordsAndNothingElse) {
  const auto before = AllFileBytes(dir);
  Open(16);
  plat::testing::ScriptedUi ui;
  ui.ExpectMessage("will be shifted 5424.5 s later and each file rewritten", IDYES);
  Run(CWaveView::ID_WAVE_TIMESHIFT);
  ASSERT_EQ(ui.PendingExpectations(), 0u);
  const auto whole = AllFileBytes(dir);
  ASSERT_EQ(whole.size(), before.size());
  for (const auto& [name, bytes] : before) {
    const bool moved =
        name == "Cube.aeh" || (name >= "CUBE.00/000016.WAV" && name <= "CUBE.00/000019.WAV");
    EXPECT_EQ(whole.at(name) != bytes, moved) << name;
  }
  ExpectFilesAndRecordsInStep();
}

// A catalogue of 12 sensors would have the correction write each header as 12 channels:
// a file of 16 channels would lose four channels' samples. The run changes no file's
// channels: it refuses, naming the file, and writes nothing.
TEST_F(NumberingRuns, ATimeMarkCorrectionCutsNoFileToTwelveChannels) {
  const auto before = AllFileBytes(dir);
  Open(16);
  doc.m_pHypo->m_nSensors = 12;
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 16);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_NE(AllSaid(ui).find("The time-mark correction wrote nothing: " + File(16) +
                             " holds 16 channels, and the catalogue's 12 sensors"),
            std::string::npos)
      << AllSaid(ui);
  EXPECT_TRUE(AllFileBytes(dir) == before);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 16);
}

// A note whose files cannot say what the run did to them (a polarity correction, whose
// files keep their headers, with no hidden files beside them) stays, and is said again at
// the next opening, until it is removed.
TEST_F(NumberingRuns, ANoteTheFilesCannotSettleStaysUntilRemoved) {
  RunJournal j;
  j.command = "The polarity correction";
  j.folder = dir;
  j.name = "CUBE";
  j.first = 16;
  j.progress = true;
  j.verb = "corrected";
  for (int n = 16; n < 20; ++n) {
    RJ_Recording rec;
    ASSERT_TRUE(RJ_ReadRecording(File(n), &rec));
    j.entries.push_back({File(n), -1, rec, RJ_Recording{}});
  }
  const std::string note = dir + "/CUBE.RUN";
  std::string why;
  ASSERT_TRUE(RJ_Write(note, j, &why)) << why;
  ASSERT_TRUE(RJ_AppendDone(note, 0, 16));
  ASSERT_TRUE(RJ_AppendDone(note, 1, 17, false));
  for (int round = 0; round < 2; ++round) {
    plat::testing::ScriptedUi ui;
    Open(0, &ui);
    const std::string said = AllSaid(ui);
    EXPECT_NE(said.find("Event file 16 was corrected; event file 17 (from " + File(17) +
                        ") was being corrected as the run ended"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("The note " + note + " stays"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(note));
  }
  fs::remove(note);
  plat::testing::ScriptedUi ui;
  Open(0, &ui);
  EXPECT_EQ(AllSaid(ui).find("cut short"), std::string::npos);
}

namespace {

// Old-layout files ABCDEFGH.002/ABCDEFGH.20/2000.wav ... under `root`: a 56-byte header
// (counts at byte 34, the event at 42, the calendar at 44) and unsigned 12-bit samples;
// the file of event `damaged` says 40 ADC bits.
void WriteOldSet(const std::string& root, int count, int damaged = -1) {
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

}  // namespace

// An old file that cannot be read stops the conversion: one box names it with the reader's
// reason, what was converted and what remains; the files after it are not written.
TEST_F(NumberingRuns, AnOldLayoutConversionStoppedByAnUnreadableFileSaysSo) {
  WriteOldSet(root + "/old", 4, 2002);
  Open(0);
  plat::testing::ScriptedUi ui;
  ui.ExpectFolder("Select the ist folder", root + "/old/ABCDEFGH.002");
  ui.ExpectMessage("The old-layout conversion writes 2 event files, events 2000 to 2001", IDYES);
  Run(CWaveView::ID_WAVE_OLDTONEW);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ASSERT_EQ(ui.MessageTexts().size(), 2u) << AllSaid(ui);  // the question, then the stop
  const std::string box = ui.MessageTexts().back();
  EXPECT_NE(box.find("The old-layout conversion stopped at " + root +
                     "/old/ABCDEFGH.002/ABCDEFGH.20/2002.wav: it could not be read"),
            std::string::npos)
      << box;
  EXPECT_NE(box.find("40 ADC bits"), std::string::npos) << box;
  EXPECT_NE(box.find("It and 1 later old file was not converted; events 2000 to 2001 were "
                     "converted into " + root + "/old/ABCDEFGH.02"),
            std::string::npos)
      << box;
  for (int k = 2000; k < 2004; ++k)
    EXPECT_EQ(fs::exists(root + plat::Format("/old/ABCDEFGH.02/%06d.WAV", k)), k < 2002) << k;
  EXPECT_FALSE(fs::exists(dir + "/ABCDEFGH.OLD.RUN"));
}

namespace {

// Six events of 32 channels in the set R32 of `dir`, whose every sample tells its file and
// channel: the channel-group repair from event 0 writes 0 to 3.
void WriteSet32(const std::string& dir) {
  fs::create_directories(dir + "/R32.00");
  for (int f = 0; f < 6; ++f) {
    CAEWave w;
    ASSERT_TRUE(w.Allocate(32, 64, 10));
    for (int c = 0; c < 32; ++c)
      for (int s = 0; s < 64; ++s) w.m_pSamples[static_cast<std::size_t>(c * 64 + s)] =
          static_cast<std::int16_t>(f * 100 + c + s);
    ASSERT_TRUE(w.SaveAs(dir + plat::Format("/R32.00/%06d.WAV", f)));
  }
  plat::InvalidateFolderCache();
}

// The runs that rewrite file contents, as the tests below start them: the files they need,
// the event opened, the answers to their dialog and their one question.
struct ContentRun {
  const char* name;
  UINT command;
  const char* question;
  std::string journal;  // below the experiment's folder
  int steps;            // the files the run writes
  int first;            // the number of the first
  const char* verb;     // what the run does to a file, as its account says
};

const ContentRun kContentRuns[] = {
    {"polarity", CWaveView::ID_WAVE_POLARITY, "The polarity correction rewrites", "/CUBE.RUN", 4,
     16, "corrected"},
    {"repair", CWaveView::ID_WAVE_REPAIR, "The channel-group repair rewrites", "/R32.RUN", 4, 0,
     "repaired"},
    {"old layout", CWaveView::ID_WAVE_OLDTONEW, "The old-layout conversion writes",
     "/ABCDEFGH.OLD.RUN", 3, 2000, "converted"},
};

}  // namespace

// Polarity correction, channel-group repair and old-layout conversion, each killed before
// each rename of its files in turn (its notes, the new contents and old bytes it keeps
// aside, the files it puts in place), then the experiment opened again. While the run's
// journal stands the command is refused, naming it, with nothing written. A run cut short
// while it made its new contents had changed no file: the opening says so and removes what
// it kept aside. A run cut short among its files is finished (Yes) or put back (No) by the
// one question, which says which files were in place; every file below the experiment and
// the old set is then byte for byte as the whole run leaves it, or as it was: never half
// corrected, never corrected twice.
TEST_F(NumberingRuns, ARunThatRewritesContentsKilledIsFinishedOrPutBackWhole) {
  for (const ContentRun& c : kContentRuns) {
    const auto setUp = [&] {
      Fresh();
      fs::remove_all(root + "/old");
      if (c.command == CWaveView::ID_WAVE_REPAIR) WriteSet32(dir);
      if (c.command == CWaveView::ID_WAVE_OLDTONEW) WriteOldSet(root + "/old", 3);
    };
    // The experiment opened at the event the command starts from, and the command as a
    // user starts it, its question answered Yes (for a refused run, none).
    const auto open = [&](plat::testing::ScriptedUi& ui) {
      ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
      ASSERT_TRUE(doc.OnOpenDocument(c.command == CWaveView::ID_WAVE_REPAIR
                                         ? dir + "/R32.00/000000.WAV"
                                         : File(c.command == CWaveView::ID_WAVE_POLARITY ? 16 : 0)));
      view.SetData(&doc);
      view.resize(800, 600);
      view.OnInitialUpdate();
    };
    const auto command = [&](plat::testing::ScriptedUi& ui, bool asked) {
      if (c.command == CWaveView::ID_WAVE_REPAIR) {
        AnswerFileSet("R32", dir, 0);
      } else if (c.command == CWaveView::ID_WAVE_POLARITY) {
        doc.m_pHypo->m_pSensorName[2] = "-";
        AnswerFileSet("CUBE", dir, 16);
      } else {
        ui.ExpectFolder("Select the ist folder", root + "/old/ABCDEFGH.002");
      }
      if (asked) ui.ExpectMessage(c.question, IDYES);
      Run(c.command);
    };
    const auto start = [&](plat::testing::ScriptedUi& ui, bool asked) {
      open(ui);
      command(ui, asked);
    };
    setUp();
    const auto before = AllFileBytes(root);
    {
      plat::testing::ScriptedUi ui;
      start(ui, true);
      ASSERT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    }
    const auto whole = AllFileBytes(root);
    ASSERT_NE(whole, before) << c.name;
    const std::string journal = dir + c.journal;
    // The first note, each new contents and each old file kept aside, the second note,
    // then the files.
    const int kept = c.command == CWaveView::ID_WAVE_OLDTONEW ? 0 : c.steps;
    const int making = 1 + c.steps + kept + 1;
    for (int at = 1; at <= making + c.steps + 1; ++at) {
      const bool finish = at % 2 == 1;
      SCOPED_TRACE(plat::Format("%s killed at rename %d, then %s", c.name, at,
                                finish ? "finished" : "put back"));
      setUp();
      // A copy of the program that has the experiment open while the run is cut short.
      const bool refusedHere = at == 3 || at == making + 2;
      plat::testing::ScriptedUi here;
      if (refusedHere) open(here);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        plat::testing::ScriptedUi ui;
        plat::testing_seam::ArmKillAtRename(at);
        start(ui, true);
        std::_Exit(ui.PendingExpectations() == 0 ? 3 : 4);  // ran to its end
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 4);
      const bool finished = WEXITSTATUS(status) == 3;
      EXPECT_EQ(finished, at > making + c.steps);
      plat::InvalidateFolderCache();
      const bool noted = at > 1 && !finished;
      ASSERT_EQ(fs::exists(journal), noted);
      const auto cut = AllFileBytes(root);
      if (refusedHere) {
        // While the journal stands the same command is refused, naming it.
        ASSERT_TRUE(noted);
        command(here, false);
        EXPECT_NE(AllSaid(here).find(journal + " of a run over this set stands"),
                  std::string::npos)
            << AllSaid(here);
        EXPECT_TRUE(AllFileBytes(root) == cut);
      }
      {
        plat::testing::ScriptedUi ui;
        if (noted && at <= making)
          OpenAnswering(0, ui, "was cut short before it changed any file", IDOK);
        else if (noted)
          OpenAnswering(0, ui, "was cut short", finish ? IDYES : IDNO);
        else
          Open(0, &ui);
        EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
        if (noted && at > making) {
          // The account says which files the run had put in place, as the disk holds them.
          std::vector<int> done, notDone;
          for (int n = c.first; n < c.first + c.steps; ++n) {
            const std::string file = c.command == CWaveView::ID_WAVE_POLARITY
                                         ? File(n).substr(root.size() + 1)
                                     : c.command == CWaveView::ID_WAVE_REPAIR
                                         ? plat::Format("x/R32.00/%06d.WAV", n)
                                         : plat::Format("old/ABCDEFGH.02/%06d.WAV", n);
            (cut.count(file) && cut.at(file) == whole.at(file) ? done : notDone).push_back(n);
          }
          EXPECT_EQ(static_cast<int>(done.size()), at - making - 1);
          const auto many = [](const std::vector<int>& v) { return v.size() > 1; };
          const std::string account =
              (done.empty() ? plat::Format("No event file was %s yet", c.verb)
                            : plat::Format("Event file%s %s %s %s", many(done) ? "s" : "",
                                           RJ_Ranges(done).c_str(), many(done) ? "were" : "was",
                                           c.verb)) +
              plat::Format("; event file%s %s %s not.", many(notDone) ? "s" : "",
                           RJ_Ranges(notDone).c_str(), many(notDone) ? "were" : "was");
          EXPECT_NE(AllSaid(ui).find(account), std::string::npos) << AllSaid(ui);
        }
      }
      EXPECT_FALSE(fs::exists(journal));
      EXPECT_TRUE(AllFileBytes(root) == (finished || (noted && at > making && finish) ? whole : before));
      plat::testing::ScriptedUi again;
      Open(0, &again);
      EXPECT_EQ(AllSaid(again).find("cut short"), std::string::npos);
      if (HasFailure()) return;
    }
  }
}

// Picks made on the page and not stored (and samples filtered for display) stay with the
// event in hand: a run that rewrites the set's files for one field (its number, its time
// mark, its polarity) writes each file as the file holds it, and a file that needs no change
// is not written at all. In place from event 16, none of these files needs one, nor do they
// as a recorder writes them (a range unlike their samples', the older layout).
TEST_F(NumberingRuns, ARunLeavesTheFilesItNeedNotChangeAndTheEventInHandsPicksAlone) {
  for (const bool recorder : {false, true})
  for (const UINT command : {CWaveView::ID_WAVE_TIMEMARK, CWaveView::ID_WAVE_POLARITY,
                             CWaveView::ID_WAVE_RENUMBER}) {
    SCOPED_TRACE(plat::Format("%s, command %u", recorder ? "recorder's files" : "own files", command));
    Fresh();
    if (recorder) AsARecorderWrites();
    Open(16);
    CAEWave& w = *doc.m_pWave;
    for (int c = 0; c < w.GetNumChannels(); ++c) {
      w.m_pPickTime[c] = 0.125f * static_cast<float>(c + 1);
      w.m_pPickSN[c] = 9.0f;
      w.m_pPolarity[c] = 1;
    }
    const auto before = AllFileBytes(dir + "/CUBE.00");
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 16);
    Run(command);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_TRUE(ui.MessageTexts().empty()) << AllSaid(ui);
    EXPECT_EQ(AllFileBytes(dir + "/CUBE.00"), before);
  }
}

// A file that does need the change gets that change and nothing else: the time-mark
// correction over a reset of the recorder's clock changes the seconds of the files after it
// (the processing's picks go to the records, not into the files); the polarity correction
// of a sensor named "-" turns that channel's samples over and leaves every other byte.
TEST_F(NumberingRuns, ARunChangesTheOneFieldItCorrectsAndNothingElse) {
  const auto i32 = [](const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
      v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(k)]);
    return static_cast<std::int32_t>(v);
  };
  // The sample's own files, and files as a recorder writes them: their range and layout
  // are no field a run corrects.
  for (const bool recorder : {false, true}) {
  SCOPED_TRACE(recorder ? "recorder's files" : "own files");
  {
    SCOPED_TRACE("time-mark correction");
    Fresh();
    ResetClockAt18();
    if (recorder) AsARecorderWrites();
    Open(16);
    doc.m_pWave->m_pPickTime[0] = 0.5f;  // a pick made on the page, not stored
    const auto before = AllFileBytes(dir + "/CUBE.00");
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 16);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    const auto after = AllFileBytes(dir + "/CUBE.00");
    ASSERT_EQ(after.size(), before.size());
    const int corrected[] = {100, 160, 220, 280};
    for (int i = 0; i < 4; ++i) {
      const std::string name = plat::Format("%06d.WAV", 16 + i);
      const std::string& was = before.at(name);
      std::string now = after.at(name);
      ASSERT_EQ(now.size(), was.size()) << name;
      EXPECT_EQ(i32(now, 32), corrected[i]) << name;
      // Put back the seconds: the rest is the file as it was, byte for byte.
      for (std::size_t k = 32; k < 36; ++k) now[k] = was[k];
      EXPECT_TRUE(now == was) << name;
    }
    for (const auto& [name, bytes] : before) {
      if (name >= "000016.WAV") continue;
      EXPECT_TRUE(after.at(name) == bytes) << name;
    }
  }
  {
    SCOPED_TRACE("polarity correction");
    Fresh();
    if (recorder) AsARecorderWrites();
    Open(16);
    constexpr int kTurned = 2;
    doc.m_pHypo->m_pSensorName[kTurned] = "-";
    doc.m_pWave->m_pPickTime[0] = 0.5f;  // a pick made on the page, not stored
    const auto before = AllFileBytes(dir + "/CUBE.00");
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 16);
    ui.ExpectMessage("The polarity correction rewrites 4 event files (16 to 19)", IDYES);
    Run(CWaveView::ID_WAVE_POLARITY);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    const auto after = AllFileBytes(dir + "/CUBE.00");
    for (int i = 16; i < 20; ++i) {
      const std::string name = plat::Format("%06d.WAV", i);
      CAEWave w;
      ASSERT_TRUE(w.Load(File(i)));
      const std::size_t ns = static_cast<std::size_t>(w.m_pHeader->nSamples);
      const std::size_t from = 64 + 2 * ns * kTurned, to = from + 2 * ns;
      const std::string& was = before.at(name);
      const std::string& now = after.at(name);
      ASSERT_EQ(now.size(), was.size()) << name;
      EXPECT_EQ(now.substr(0, from), was.substr(0, from)) << name;
      EXPECT_EQ(now.substr(to), was.substr(to)) << name;
      bool turned = true, moved = false;
      for (std::size_t k = from; k < to; k += 2) {
        const auto s = [&k](const std::string& b) {
          return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[k]) |
                                           static_cast<std::uint8_t>(b[k + 1]) << 8);
        };
        turned = turned && s(now) == static_cast<std::int16_t>(-s(was));
        moved = moved || s(was) != 0;
      }
      EXPECT_TRUE(turned && moved) << name;
    }
  }
  }
}

// A time shift that ends well says how many files it shifted, and by how much, in the
// status bar; the files' own headers hold the shift, and each record that describes one
// of them moved with it.
TEST_F(NumberingRuns, ATimeShiftThatEndsWellSaysWhatItShifted) {
  std::map<int, RJ_Recording> was;
  for (int n = 16; n < 20; ++n) ASSERT_TRUE(RJ_ReadRecording(File(n), &was[n]));
  const std::string catalogue = ReadBytes(dir + "/Cube.aeh");
  Open(16);
  plat::testing::ScriptedUi ui;
  // The records move with their files: the question and the account name them too.
  ui.ExpectMessage("will be shifted 5424.5 s later and each file rewritten, with the event "
                   "time of the 4 catalogue records that describe them (16 to 19). Shift them?",
                   IDYES);
  Run(CWaveView::ID_WAVE_TIMESHIFT);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  ASSERT_EQ(ui.MessageTexts().size(), 1u) << AllSaid(ui);  // the question alone
  // Its default (Enter) is No, which keeps the files, as every question that rewrites them.
  EXPECT_EQ(plat::DefaultButton(ui.Shown().front().type), IDNO);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text,
            "4 event files were shifted 5424.5 s later (16 to 19), with the event time of the 4 "
            "catalogue records that describe them (16 to 19)");
  for (int n = 16; n < 20; ++n) {
    RJ_Recording now;
    ASSERT_TRUE(RJ_ReadRecording(File(n), &now));
    const long long us = (now.sec - was[n].sec) * 1000000LL + now.usec - was[n].usec;
    EXPECT_EQ(us, 5424500000LL) << n;
  }
  // Each record moved with its file; the records before the first file stayed.
  ExpectFilesAndRecordsInStep();
  EXPECT_TRUE(ReadBytes(dir + "/Cube.aeh").substr(0, 16 * 416) == catalogue.substr(0, 16 * 416));
  // The walk through the set ended on its last file, read as the run left it.
  EXPECT_EQ(doc.m_pWave->m_strPath, File(19));
  EXPECT_EQ(doc.m_pWave->m_pHeader->nSec, Record(19).nTimeSec);
  EXPECT_EQ(doc.m_pWave->m_pHeader->nUsec, Record(19).nTimeUs);
}

// A renumbering or a time shift whose files cannot be put in place (a rename the disk
// refuses: the writer gives every file of the batch its old bytes back) says so in one box,
// which names what was done and what remains, and counts as done only what is in place;
// the records that waited for those files are in that box, not in boxes of their own.
// Every file and the catalogue are as before.
TEST_F(NumberingRuns, ARunWhoseFilesCannotBePutInPlaceSaysSoInOneBox) {
  struct Case {
    const char* name;
    UINT command;
    const char* question;
    const char* said;
  };
  for (const Case c :
       {Case{"renumbering", CWaveView::ID_WAVE_RENUMBER,
             "Record 5 describes another recording than the event that takes its number",
             // One run: the files put in place before the failure are put back.
             "Renumbering stopped.\nSave file failed!!"},
        Case{"time shift", CWaveView::ID_WAVE_TIMESHIFT,
             "will be shifted 5424.5 s later and each file rewritten",
             "The time shift stopped.\nSave file failed!!"}}) {
    SCOPED_TRACE(c.name);
    Fresh();
    const bool renumbering = c.command == CWaveView::ID_WAVE_RENUMBER;
    // Renumbered, events 6 to 19 close the gap of event 5; shifted, 16 to 19 move on.
    if (renumbering) fs::remove(File(5));
    plat::InvalidateFolderCache();
    Open(renumbering ? 0 : 16);
    const auto before = AllFileBytes(dir);
    plat::testing::ScriptedUi ui;
    if (renumbering) AnswerFileSet("CUBE", dir, 0);
    ui.ExpectMessage(c.question, IDYES);
    plat::testing_seam::ArmRenameFault(2, EIO);
    Run(c.command);
    plat::testing_seam::ArmRenameFault(0, 0);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    std::vector<std::string> boxes;
    for (const std::string& t : ui.MessageTexts())
      if (t.find(c.question) == std::string::npos) boxes.push_back(t);
    ASSERT_EQ(boxes.size(), 1u) << AllSaid(ui);
    const std::string& box = boxes.front();
    EXPECT_EQ(box.find(c.said), 0u) << box;
    EXPECT_NE(box.find("Every file and record it had changed was put back as it was: nothing "
                       "was changed."),
              std::string::npos)
        << box;
    EXPECT_EQ(AllFileBytes(dir), before);
  }
}

// A renumbering that closes a gap (event 5 missing) over a file that is no event file (7),
// which the user skips when asked: 7 keeps its bytes and its name, no event is written as 7,
// record 7 stays as it was, and every other file moves with its record (6 as 5, 8 as 6, 9
// as 8, each later one one lower). Asked about 7 once, before anything else of the run.
TEST_F(NumberingRuns, ARenumberingLeavesASkippedFileWithItsNumberAndRecord) {
  fs::remove(File(5));
  std::ofstream(File(7), std::ios::binary | std::ios::trunc) << "not an event file";
  plat::InvalidateFolderCache();
  Open(0);
  const auto before = AllFileBytes(dir);
  const AEHRecord record7 = Record(7);
  std::map<int, std::string> recording;
  for (int e = 0; e < 20; ++e)
    if (e != 5 && e != 7) recording[e] = RecordingOfFile(File(e));
  plat::testing::ScriptedUi ui;
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("Can not load: 7, Skip?", IDYES);
  ui.ExpectMessage("Record 5 describes another recording than the event that takes its number",
                   IDYES);
  ui.ExpectMessage("Record 19 describes the same recording as record 18", IDNO);
  Run(CWaveView::ID_WAVE_RENUMBER);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  EXPECT_NE(AllSaid(ui).find("an event the run left out"), std::string::npos) << AllSaid(ui);
  const auto after = AllFileBytes(dir);
  EXPECT_TRUE(after.at("CUBE.00/000007.WAV") == before.at("CUBE.00/000007.WAV"));
  AEHRecord r7 = Record(7);
  EXPECT_EQ(std::memcmp(&r7, &record7, sizeof r7), 0);
  CAEHypo h;
  plat::testing::ScriptedUi quiet;
  ASSERT_EQ(h.LoadPad(dir + "/Cube.pad", false), 1);
  for (int e = 6, n = 5; e < 20; ++e) {
    if (e == 7) continue;
    if (n == 7) ++n;
    SCOPED_TRACE(plat::Format("event %d as %d", e, n));
    EXPECT_EQ(RecordingOfFile(File(n)), recording[e]);
    RJ_Recording f;
    ASSERT_TRUE(RJ_ReadRecording(File(n), &f));
    EXPECT_EQ(f.event, n);
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(n, &r));
    EXPECT_EQ(r.nTimeSec, f.sec);
    EXPECT_EQ(r.nTimeUs, f.usec);
    EXPECT_EQ(r.nSecond, f.calendar[5]);
    ++n;
  }
}

// A renumbering into a new set whose first number is no round thousand: the run makes each
// thousand's folder it writes into before its first file (NAME.00 for 950, NAME.01 where the
// numbers cross 999 to 1000), and every file holds its recording under its new number. A
// folder that cannot be made (a file of that name in the way) stops the run before it writes
// anything, says why, and leaves no folder it made behind.
TEST_F(NumberingRuns, ARenumberingIntoANewSetMakesEachThousandFolderItWritesInto) {
  struct Case {
    int first;
    std::vector<int> folders;  // the thousands the run writes into
  };
  for (const Case& c : {Case{950, {0}}, Case{998, {0, 1}}, Case{1500, {1}}}) {
    SCOPED_TRACE(c.first);
    Fresh();
    Open(16);
    std::map<int, RJ_Recording> was;
    for (int n = 16; n < 20; ++n) ASSERT_TRUE(RJ_ReadRecording(File(n), &was[n]));
    plat::testing::ScriptedUi ui;
    AnswerFileSet("RN", dir, c.first);
    Run(CWaveView::ID_WAVE_RENUMBER);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_TRUE(ui.MessageTexts().empty()) << AllSaid(ui);
    for (int t = 0; t < 3; ++t) {
      const bool wanted = std::find(c.folders.begin(), c.folders.end(), t) != c.folders.end();
      EXPECT_EQ(fs::is_directory(dir + plat::Format("/RN.%02d", t)), wanted) << t;
    }
    for (int i = 0; i < 4; ++i) {
      const int n = c.first + i;
      const std::string path = dir + plat::Format("/RN.%02d/%06d.WAV", n / 1000, n);
      RJ_Recording now;
      ASSERT_TRUE(RJ_ReadRecording(path, &now)) << path;
      EXPECT_EQ(now.sec, was[16 + i].sec) << path;
      EXPECT_EQ(now.usec, was[16 + i].usec) << path;
      CAEWave w;
      ASSERT_TRUE(w.Load(path));
      EXPECT_EQ(w.m_pHeader->nEvent, n) << path;
    }
  }
  {
    SCOPED_TRACE("a file where RN.01 would go");
    Fresh();
    Open(16);
    std::ofstream(dir + "/RN.01") << "not a folder";
    const auto before = AllFileBytes(dir);
    const std::string name = doc.m_pWave->m_strName, folder = doc.m_pWave->m_strFolder;
    plat::testing::ScriptedUi ui;
    AnswerFileSet("RN", dir, 998);
    Run(CWaveView::ID_WAVE_RENUMBER);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_EQ(ui.MessageTexts().size(), 1u) << AllSaid(ui);
    EXPECT_EQ(ui.MessageTexts()[0], dir + "/RN.01/001000.WAV can not be written now (" + dir +
                                        "/RN.01 is a file, where a folder is to be made). "
                                        "Nothing was changed.");
    EXPECT_FALSE(fs::exists(dir + "/RN.00"));
    EXPECT_EQ(AllFileBytes(dir), before);
    // The event in hand is still event 16 of its own set: it steps through CUBE as before.
    EXPECT_EQ(doc.m_pWave->m_strName, name);
    EXPECT_EQ(doc.m_pWave->m_strFolder, folder);
    ASSERT_TRUE(doc.m_pWave->Step(1));
    EXPECT_EQ(doc.m_pWave->m_strPath, File(17));
  }
}

// Work held only in memory (picks entered on the page, not stored) on the event in hand: a
// run that steps through the set asks first, as Exit does. No ends the run with every file,
// the catalogue, the picks and the event in hand as they were; Yes stores the work through
// the gate, and the run goes on.
TEST_F(NumberingRuns, ARunThatWouldDropWorkHeldOnlyInMemoryAsksFirst) {
  for (const UINT command : {CWaveView::ID_WAVE_TIMEMARK, CWaveView::ID_WAVE_POLARITY,
                             CWaveView::ID_WAVE_RENUMBER, CWaveView::ID_WAVE_TIMESHIFT}) {
    for (const int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(plat::Format("command %u, answer %d", command, answer));
      Fresh();
      Open(16);
      CAEWave& w = *doc.m_pWave;
      const float stored = Record(16).fTime[0];
      // Picks entered into the record on the page, as the trace page enters them.
      for (int c = 0; c < w.GetNumChannels(); ++c) w.m_pPickTime[c] += 1.0f;
      const std::vector<float> picks = w.m_pPickTime;
      std::vector<std::uint16_t> flags(w.m_pPolarity.begin(), w.m_pPolarity.end());
      doc.m_pHypo->SetArrivals(w.m_pPickTime.data(), w.m_pPickAmp.data(), w.m_pPickRise.data(),
                               w.m_pPickSN.data(), flags.data());
      doc.NoteUnstoredWork(AEH_PART_PICKS);
      ASSERT_NE(doc.UnstoredWork(), 0u);
      const float entered = doc.m_pHypo->m_Rec.fTime[0];
      ASSERT_NE(entered, stored);
      const auto before = AllFileBytes(dir);
      const std::string name = w.m_strName, folder = w.m_strFolder;
      plat::testing::ScriptedUi ui;
      const bool timeShift = command == CWaveView::ID_WAVE_TIMESHIFT;
      if (!timeShift) AnswerFileSet("CUBE", dir, 16);
      ui.ExpectMessage("steps through the set and leaves event 16: its picks, held only in "
                       "memory, would be lost.",
                       answer);
      // The time shift's own question, answered No: the store alone is left.
      if (timeShift && answer == IDYES) ui.ExpectMessage("Shift them?", IDNO);
      // The time-mark correction's own question names the picks it would replace: No keeps
      // them.
      if (command == CWaveView::ID_WAVE_TIMEMARK && answer == IDYES)
        ui.ExpectMessage("record 16. Replace this result?", IDNO);
      Run(command);
      EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
      if (answer == IDNO) {
        EXPECT_EQ(ui.MessageTexts().size(), 1u) << AllSaid(ui);
        EXPECT_EQ(AllFileBytes(dir), before);
        EXPECT_EQ(w.m_pPickTime, picks);
        EXPECT_EQ(doc.UnstoredWork(), static_cast<unsigned>(AEH_PART_PICKS));
        EXPECT_EQ(w.m_strPath, File(16));
        EXPECT_EQ(w.m_strName, name);
        EXPECT_EQ(w.m_strFolder, folder);
      } else {
        EXPECT_EQ(doc.UnstoredWork(), 0u);
        EXPECT_EQ(Record(16).fTime[0], entered);
      }
    }
  }
}

// A run that meets a file shorter than its header says (a copy cut short) leaves that file
// as it is, byte for byte, and names it: rewritten or converted, its missing samples were
// filled with zeros and the sign of its damage was gone. The files around it are written as
// ever (the repair stops before the events that would take channels from it).
TEST_F(NumberingRuns, ARunLeavesAFileShorterThanItsHeaderAsItIs) {
  struct Case {
    UINT command;
    std::string cut;      // the damaged file
    std::string written;  // a file the run writes all the same
    const char* question;
  };
  const Case cases[] = {
      {CWaveView::ID_WAVE_POLARITY, File(17), File(16),
       "The polarity correction rewrites 3 event files (16, 18 to 19)"},
      {CWaveView::ID_WAVE_REPAIR, dir + "/R32.00/000003.WAV", dir + "/R32.00/000000.WAV",
       "The channel-group repair rewrites 1 event file (0)"},
      {CWaveView::ID_WAVE_OLDTONEW, root + "/old/ABCDEFGH.002/ABCDEFGH.20/2001.wav",
       root + "/old/ABCDEFGH.02/002002.WAV",
       "The old-layout conversion writes 2 event files, events 2000, 2002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    Fresh();
    fs::remove_all(root + "/old");
    if (c.command == CWaveView::ID_WAVE_REPAIR) WriteSet32(dir);
    if (c.command == CWaveView::ID_WAVE_OLDTONEW) WriteOldSet(root + "/old", 3);
    {
      std::string b = ReadBytes(c.cut);
      b.resize(b.size() - 100);
      std::ofstream(c.cut, std::ios::binary | std::ios::trunc) << b;
    }
    const std::string cut = ReadBytes(c.cut), written = ReadBytes(c.written);
    plat::testing::ScriptedUi ui;
    if (c.command == CWaveView::ID_WAVE_REPAIR) {
      ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
      ASSERT_TRUE(doc.OnOpenDocument(dir + "/R32.00/000000.WAV"));
      view.SetData(&doc);
      view.OnInitialUpdate();
      AnswerFileSet("R32", dir, 0);
    } else if (c.command == CWaveView::ID_WAVE_POLARITY) {
      Open(16, &ui);
      doc.m_pHypo->m_pSensorName[2] = "-";
      AnswerFileSet("CUBE", dir, 16);
    } else {
      Open(0, &ui);
      ui.ExpectFolder("Select the ist folder", root + "/old/ABCDEFGH.002");
    }
    ui.ExpectMessage(c.question, IDYES);
    Run(c.command);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    EXPECT_EQ(ReadBytes(c.cut), cut);
    EXPECT_NE(ReadBytes(c.written), written);
    EXPECT_NE(AllSaid(ui).find("1 event file shorter than its header says was left as it is, "
                               "unwritten (the first: " + c.cut),
              std::string::npos)
        << AllSaid(ui);
    EXPECT_EQ(AllSaid(ui).find("set to 0"), std::string::npos) << AllSaid(ui);
  }
}

// A set whose own run's note stands (here one a live copy owns) is read into no other set:
// its files may be half changed, and the run would change them twice. Refused before any
// question, naming the note; nothing is written, not even the other set's folder.
TEST_F(NumberingRuns, ARunReadingASetWhoseNoteStandsIsRefusedBeforeAnyQuestion) {
  Fresh();
  EFR_Journal j;
  j.command = "The test run";
  j.verb = "written";
  j.owner = plat::WriterOwner();
  std::string why;
  ASSERT_TRUE(EFR_WriteJournal(RJ_PathFor(dir, "CUBE"), j, &why)) << why;
  Open(16);
  const auto before = AllFileBytes(dir);
  for (const UINT command : {CWaveView::ID_WAVE_RENUMBER, CWaveView::ID_WAVE_POLARITY}) {
    SCOPED_TRACE(command);
    plat::testing::ScriptedUi ui;
    AnswerFileSet("RN", dir, 16);
    ui.ExpectMessage("of a run over the set it reads stands", IDOK);
    Run(command);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    plat::InvalidateFolderCache();
    EXPECT_FALSE(fs::exists(dir + "/RN.00"));
    EXPECT_TRUE(AllFileBytes(dir) == before);
  }
}

namespace {

// The exit status of a child process that runs `body` and ends as a kill or its end
// (status 3) ends it; -1 when it did not exit.
int ExitOfChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    std::_Exit(3);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The hidden files below `root` (the writer's temporaries and backups).
std::vector<std::string> HiddenFiles(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename().string()[0] == '.') out.push_back(e.path().string());
  return out;
}

}  // namespace

// A renumbering from "Starting AE Number" 1000000 moves every record past the catalogue's
// end, into a thousand's folder it makes. Ended as by a kill once some of those records are
// written, then put back at the next opening: the catalogue is byte for byte as long and as
// it was, and the folder the run made is gone with the files it wrote there.
TEST_F(NumberingRuns, ARenumberingPastTheCatalogueEndPutBackLeavesTheCatalogueAsItWas) {
  const auto before = AllFileBytes(dir);
  const auto length = fs::file_size(dir + "/Cube.aeh");
  ASSERT_EQ(ExitOfChild([this] {
              plat::testing::ScriptedUi ui;
              Open(0, &ui);
              AnswerFileSet("CUBE", dir, 1000000);
              ui.ExpectMessage("Store every event of this run, with the blank records before them?",
                               IDYES);
              EFR_ExitAfterStep(20 + 5);  // every file, then five of the records
              Run(CWaveView::ID_WAVE_RENUMBER);
            }),
            9);
  plat::InvalidateFolderCache();
  ASSERT_TRUE(fs::exists(dir + "/CUBE.RUN"));
  ASSERT_GT(fs::file_size(dir + "/Cube.aeh"), length);
  ASSERT_TRUE(fs::exists(dir + "/CUBE.1000/1000019.WAV"));
  {
    plat::testing::ScriptedUi ui;
    OpenAnswering(0, ui, "Renumbering was cut short", IDNO);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  }
  plat::InvalidateFolderCache();
  EXPECT_EQ(fs::file_size(dir + "/Cube.aeh"), length);
  EXPECT_EQ(doc.m_pHypo->GetNumAE(), static_cast<int>(length / doc.m_pHypo->m_nRecSize));
  EXPECT_FALSE(fs::exists(dir + "/CUBE.1000"));
  EXPECT_FALSE(fs::exists(dir + "/CUBE.RUN"));
  if (fs::file_size(dir + "/Cube.aeh") == length) {
    EXPECT_TRUE(AllFileBytes(dir) == before);
  }
  // The catalogue takes records again as before the run.
  EXPECT_TRUE(doc.m_pHypo->CatalogueChange().empty());
}

// A polarity correction ended as by a kill before its note is first put in place leaves the
// writer's temporary file of the note beside the set; the next opening, which finds no note,
// clears it as it clears the other leftovers of a copy that is gone.
TEST_F(NumberingRuns, TheNextOpeningClearsTheTemporaryOfANoteNeverPutInPlace) {
  const int exit = ExitOfChild([this] {
    plat::testing::ScriptedUi ui;
    Open(16, &ui);
    doc.m_pHypo->m_pSensorName[2] = "-";
    AnswerFileSet("CUBE", dir, 16);
    ui.ExpectMessage("The polarity correction rewrites 4 event files (16 to 19)", IDYES);
    plat::testing_seam::ArmKillAtRename(1);
    Run(CWaveView::ID_WAVE_POLARITY);
  });
  ASSERT_GE(exit, 0);
  ASSERT_NE(exit, 3);  // ended by the kill, not at the run's end
  plat::InvalidateFolderCache();
  ASSERT_FALSE(fs::exists(dir + "/CUBE.RUN"));
  ASSERT_FALSE(HiddenFiles(dir).empty());
  plat::testing::ScriptedUi ui;
  Open(0, &ui);
  EXPECT_EQ(AllSaid(ui).find("cut short"), std::string::npos) << AllSaid(ui);
  EXPECT_TRUE(HiddenFiles(dir).empty()) << HiddenFiles(dir).front();
}

// A file the time-mark correction leaves out on the user's No (its record describes another
// recording: "Store its result over record 5?"), replaced by another program while that
// question is up: the run rests on what it read from that file, and writes nothing.
TEST_F(NumberingRuns, AFileLeftOutOnAnAnswerAndReplacedMeanwhileStopsTheRun) {
  {
    Open(0);
    plat::testing::ScriptedUi first;
    AnswerFileSet("CUBE", dir, 0);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    ASSERT_EQ(first.PendingExpectations(), 0u);
  }
  // Record 5 describes another recording than its file holds.
  AEHRecord other = Record(5);
  other.nTimeUs += 500;
  doc.m_pHypo->m_Rec = other;
  ASSERT_EQ(doc.m_pHypo->PutAEH(5, false), 1);
  // Record 12 blank: the run has a record to write.
  doc.m_pHypo->m_Rec = AEHRecord{};
  ASSERT_EQ(doc.m_pHypo->PutAEH(12, false), 1);
  Open(0);
  struct ReplacingUi : plat::testing::ScriptedUi {
    std::function<void(const std::string&)> on;
    int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
      if (on) on(text);
      return ScriptedUi::MessageBox(text, type, caption);
    }
  } ui;
  const std::string six = ReadBytes(File(6));
  ui.on = [&](const std::string& text) {
    if (text.find("Store its result over record 5?") == std::string::npos) return;
    std::ofstream(File(5), std::ios::binary | std::ios::trunc) << six;
    ui.on = nullptr;
  };
  AnswerFileSet("CUBE", dir, 0);
  ui.ExpectMessage("Store its result over record 5?", IDNO);
  // What the disk holds once the other program has replaced file 5.
  const auto before = AllFileBytes(dir);
  Run(CWaveView::ID_WAVE_TIMEMARK);
  EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
  auto now = AllFileBytes(dir);
  auto was = before;
  now.erase(fs::relative(File(5), dir).string());
  was.erase(fs::relative(File(5), dir).string());
  EXPECT_TRUE(now == was) << AllSaid(ui);
  EXPECT_EQ(ReadBytes(File(5)), six);
  EXPECT_NE(AllSaid(ui).find("another program replaced it since"), std::string::npos)
      << AllSaid(ui);
}

// A location stored by hand (P, Loc, the location moved, AEH on event 5) in a set whose
// files and records already hold what the time-mark correction gives, but for it: the run's question names
// record 5, with No (keep it) as its default. No writes nothing and says so, every file and
// record as it was; Yes writes record 5 alone and the account names it.
TEST_F(NumberingRuns, ATimeMarkCorrectionReplacesAHandLocationOnlyWhenItsQuestionSaysSo) {
  {
    // A first run gives the sample's records, which hold their events' times alone, what
    // the correction's processing makes.
    Open(0);
    plat::testing::ScriptedUi first;
    AnswerFileSet("CUBE", dir, 0);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    ASSERT_EQ(first.PendingExpectations(), 0u);
  }
  const AEHRecord made = Record(5);
  const auto sameLocation = [](const AEHRecord& a, const AEHRecord& b) {
    return a.nArrivals == b.nArrivals && a.fX == b.fX && a.fY == b.fY && a.fZ == b.fZ &&
           a.fT0 == b.fT0;
  };
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    Open(5);
    {
      plat::testing::ScriptedUi hand;
      Run(CWaveView::ID_WAVE_PICK);
      Run(CWaveView::ID_WAVE_LOCATE);
      // The location moved 2 mm, as the researcher judges it, before AEH stores it.
      doc.m_pHypo->m_Rec.fX += 2.0f;
      Run(CWaveView::ID_WAVE_SAVELOC);
      ASSERT_EQ(hand.PendingExpectations(), 0u);
    }
    const std::string catalogue = dir + "/Cube.aeh";
    auto before = AllFileBytes(dir);
    const AEHRecord byHand = Record(5);
    ASSERT_GT(byHand.nArrivals, 0);
    ASSERT_FALSE(sameLocation(byHand, made)) << "the hand location is the correction's own";
    plat::testing::ScriptedUi ui;
    AnswerFileSet("CUBE", dir, 5);
    ui.ExpectMessage("gives 1 record of Cube.aeh a new processing", answer);
    Run(CWaveView::ID_WAVE_TIMEMARK);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    ASSERT_FALSE(ui.Shown().empty());
    const plat::testing::ShownPrompt& asked = ui.Shown().front();
    EXPECT_NE(asked.text.find("the location of record 5"), std::string::npos) << asked.text;
    EXPECT_EQ(asked.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2)) << "No keeps it";
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string said = ui.PaneTexts().back().text;
    if (answer == IDNO) {
      EXPECT_TRUE(AllFileBytes(dir) == before) << said;
      EXPECT_NE(said.find("wrote nothing"), std::string::npos) << said;
      EXPECT_NE(said.find("record 5 kept its stored result"), std::string::npos) << said;
      EXPECT_EQ(doc.m_pWave->m_nEvent, 5);
      continue;
    }
    EXPECT_NE(said.find("wrote 0 event files and record 5 of Cube.aeh"), std::string::npos)
        << said;
    EXPECT_TRUE(sameLocation(Record(5), made));
    auto after = AllFileBytes(dir);
    after.erase("Cube.aeh");
    before.erase("Cube.aeh");
    EXPECT_TRUE(after == before);
  }
}

// A run over the set that finds nothing to write ends on a sentence that says so and why,
// not on its progress line or on "Ready", and leaves the page on the event it showed: the
// time-mark correction of a set whose files and records already hold what it gives, the
// polarity correction with no sensor named "-" over files that hold their numbers, and the
// old-layout conversion of a folder without an old file. No file or record changes.
TEST_F(NumberingRuns, ARunThatWritesNothingSaysWhyAndStaysOnItsEvent) {
  const struct {
    const char* name;
    UINT command;
    int event;
    std::string said;
  } cases[] = {
      {"time-mark", CWaveView::ID_WAVE_TIMEMARK, 0,
       "The time-mark correction wrote nothing: the 20 event files it went through (from event "
       "0 on) already hold their numbers and corrected starts"},
      {"polarity", CWaveView::ID_WAVE_POLARITY, 16,
       "The polarity correction wrote nothing: no sensor is named \"-\", and the 4 event files "
       "from event 16 on already hold their numbers"},
      {"old layout", CWaveView::ID_WAVE_OLDTONEW, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.command == CWaveView::ID_WAVE_TIMEMARK) {
      // A first run writes each record as the correction makes it; the second finds the
      // files and records as it would write them.
      Open(c.event);
      plat::testing::ScriptedUi first;
      AnswerFileSet("CUBE", dir, c.event);
      Run(c.command);
    }
    Open(c.event);
    const auto before = AllFileBytes(dir);
    plat::testing::ScriptedUi ui;
    std::string said = c.said;
    if (c.command == CWaveView::ID_WAVE_OLDTONEW) {
      fs::create_directories(root + "/old/ABCDEFGH.000");
      ui.ExpectFolder("Select the ist folder", root + "/old/ABCDEFGH.000");
      said = "The old-layout conversion wrote nothing: there is no old file " + root +
             "/old/ABCDEFGH.000/ABCDEFGH.0/0.wav";
    } else {
      AnswerFileSet("CUBE", dir, c.event);
    }
    Run(c.command);
    EXPECT_EQ(ui.PendingExpectations(), 0u) << AllSaid(ui);
    EXPECT_TRUE(ui.MessageTexts().empty()) << AllSaid(ui);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, said);
    EXPECT_EQ(doc.m_pWave->m_nEvent, c.event);
    EXPECT_EQ(doc.m_pWave->m_strPath, File(c.event));
    EXPECT_TRUE(AllFileBytes(dir) == before);
  }
}

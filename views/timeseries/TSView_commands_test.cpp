#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>

#include "platform/testing/FakeShell.h"
#include "views/timeseries/TSView.h"
#include "views/timeseries/TSView_testkit.h"
#include "wincomp/maskededit/WChhmmssEdit.h"

using plat::testing::Prompt;
using tstest::Click;
using tstest::MakeSeries;
using tstest::OnNextDialog;
using tstest::ReadText;
using tstest::SetEdit;
using tstest::SetPeaks;

namespace {

class TSCommands : public tstest::TSPage {
 protected:
  std::string Tmp(const std::string& name) {
    return std::string(TV_TEST_TMPDIR) + "/" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  }
  std::vector<double> Times() {
    std::vector<double> t;
    for (int i = 0; i < Peaks().m_nCount; ++i) t.push_back(Peaks().GetTime(i));
    return t;
  }
  void ExpectTimes(const std::vector<double>& expected) {
    const auto t = Times();
    ASSERT_EQ(t.size(), expected.size());
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], expected[i], 1e-6) << i;
  }
};

// Counter values 5, 5, 8 at 0, 100 and 400 ms: three peaks are spread over the step, the
// rest take the last time; the series started 10 s before the experiment.
TEST_F(TSCommands, PeakTimesFromTheAECounter) {
  struct Case {
    unsigned firstCounter;
    std::vector<double> times;
    std::string said;
  };
  for (const Case& c : std::vector<Case>{
           {1,
            {-10.0, -9.9, -9.8, -9.8, -9.8},
            "Peak times set from the AE counter: 3 of 5 peaks timed, 2 given the last time"},
           {9, {1, 2, 3, 4, 5}, "Peak times unchanged: the AE counter does not rise from 9"}}) {
    SCOPED_TRACE(c.firstCounter);
    SetPeaks(Peaks(), {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}});
    doc.m_pTS = MakeSeries(Start() - 10, {"Stress", "CP", "AE count"}, {0, 100, 400},
                           {{0, 0, 0}, {0, 0, 0}, {5, 5, 8}});
    host.updates.clear();
    OnNextDialog([&](QDialog* dlg) {
      EXPECT_EQ(dlg->windowTitle(), "Asigne time to PEAK data ");
      // Every button says what it does in the fonts the program brings.
      QPushButton* cancel = dlg->findChild<QPushButton*>("2");
      ASSERT_NE(cancel, nullptr);
      EXPECT_EQ(cancel->text(), "Cancel");
      SetEdit(dlg, "1040", QString::number(c.firstCounter));
      Click(dlg, "1");
    });
    plat::testing::ScriptedUi ui;
    view.OnCmdMsg(CTSView::ID_TS_PEAKTIME, nullptr);
    ExpectTimes(c.times);
    EXPECT_EQ(host.Hints(), std::vector<LONG>{HINT_TS});
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, c.said);
  }
  // The counter choice is checked: 3 keeps the dialog open.
  OnNextDialog([](QDialog* dlg) {
    plat::testing::ScriptedUi ui;
    SetEdit(dlg, "1024", "3");
    Click(dlg, "1");
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0], "Please enter an integer between 1 and 2.");
    Click(dlg, "2");
  });
  host.updates.clear();
  view.OnCmdMsg(CTSView::ID_TS_PEAKTIME, nullptr);
  EXPECT_TRUE(host.updates.empty());
}

// A stress record without an AE counter: one box says so before anything is asked, and
// the list is whole. Before, the dialog was asked first and its first peak number cut the
// list, and the box then said the peak times were unchanged.
TEST_F(TSCommands, PeakTimesWithoutACounterAskNothingAndKeepTheList) {
  SetPeaks(Peaks(), {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}});
  doc.m_pTS = MakeSeries(Start() - 10, {"Stress", "CP", "Load"}, {0, 100, 400},
                         {{0, 0, 0}, {0, 0, 0}, {5, 5, 8}});
  host.updates.clear();
  bool asked = false;
  QTimer::singleShot(0, [&asked] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    asked = true;
    SetEdit(dlg, "1038", "3");
    Click(dlg, "1");
    if (dlg->isVisible()) dlg->reject();
  });
  plat::testing::ScriptedUi ui;
  view.OnCmdMsg(CTSView::ID_TS_PEAKTIME, nullptr);
  QApplication::processEvents();
  EXPECT_FALSE(asked);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_NE(ui.MessageTexts()[0].find("the peak list is unchanged"), std::string::npos)
      << ui.MessageTexts()[0];
  ExpectTimes({1, 2, 3, 4, 5});
  EXPECT_TRUE(host.updates.empty());
}

// The same counter read from a KV text file, whose reader keeps values in ten-thousandths
// of the file's units: the steps are counted in the series' own units, three peaks for the
// step from 5 to 8, not thirty thousand.
TEST_F(TSCommands, PeakTimesFromAKVTextCounter) {
  SetPeaks(Peaks(), {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}});
  const std::string path = Tmp("counter.kv0");
  const std::time_t start = static_cast<std::time_t>(Start() - 10);
  std::tm tm{};
  localtime_r(&start, &tm);
  {
    std::ofstream out(path);
    out << "KVDATA01 loading machine\n";
    out << std::put_time(&tm, "START_TIME: %Y/%m/%d %H:%M:%S") << "\n";
    out << "SAMPLES 3\nTime,sec\tStress,MPa\tCP,MPa\tAE,#\n";
    out << "0.0 0 0 5\n0.1 0 0 5\n0.4 0 0 8\n";
  }
  ASSERT_TRUE(doc.LoadTS(path));
  ASSERT_EQ(doc.m_pTS->m_nSamples, 3);
  OnNextDialog([&](QDialog* dlg) {
    SetEdit(dlg, "1040", "1");
    Click(dlg, "1");
  });
  view.OnCmdMsg(CTSView::ID_TS_PEAKTIME, nullptr);
  ExpectTimes({-10.0, -9.9, -9.8, -9.8, -9.8});
}

TEST_F(TSCommands, LoadingPeakFiles) {
  plat::testing::ScriptedUi ui;
  SetPeaks(Peaks(), {{0.1, 3}, {0.2, 4}, {0.5, 5}});
  const std::string close = Tmp("close.kv0");
  ASSERT_TRUE(Peaks().Save(close, 0, 1));
  const std::string bad = Tmp("bad.pk1");
  std::ofstream(bad, std::ios::binary) << std::string("PKF1\x40\x42\x0f\x00", 8)
                                       << std::string(18, '\x01');  // 1000000 peaks promised
  SetPeaks(Peaks(), {{7, 1}});
  doc.m_fTimeStart = 50;
  // A file that is no peak list: a message, the list and the window stay.
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Peak file", bad);
  view.OnCmdMsg(CTSView::ID_TS_LOADPEAK, nullptr);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_NE(ui.MessageTexts()[0].find("bad.pk1"), std::string::npos);
  ExpectTimes({7});
  EXPECT_EQ(doc.m_fTimeStart, 50);
  // Times all within one second: the counter dialog opens at once.
  doc.m_pTS = MakeSeries(Start(), {"Stress", "AE"}, {0, 1000}, {});
  bool asked = false;
  OnNextDialog([&](QDialog* dlg) {
    asked = dlg->windowTitle() == "Asigne time to PEAK data ";
    Click(dlg, "2");
  });
  ui.ExpectFileDialog(Prompt::OpenFile, "Open Peak file", close);
  host.updates.clear();
  view.OnCmdMsg(CTSView::ID_TS_LOADPEAK, nullptr);
  EXPECT_TRUE(asked);
  EXPECT_EQ(Peaks().m_nCount, 3);
  EXPECT_EQ(doc.m_fTimeStart, 0);
  EXPECT_EQ(doc.m_fTimeSpan, 3600);
  EXPECT_EQ(host.Hints(), std::vector<LONG>{120});
}

TEST_F(TSCommands, CleaningThePeakList) {
  plat::testing::ScriptedUi ui;
  // Marking: levels from D = 2 on in the selection become noise.
  SetPeaks(Peaks(), {{10, 0}, {11, 1}, {12, 2}, {13, 3}, {30, 5}});
  // A selection beside every peak marks none and says why.
  view.m_fSelStart = 40;
  view.m_fSelEnd = 50;
  view.OnCmdMsg(CTSView::ID_TS_MARKNOISE, nullptr);
  EXPECT_EQ(Peaks().m_pFlag, (std::vector<std::uint8_t>(5, 1)));
  EXPECT_EQ(ui.PaneTexts().back().text.rfind("No peak in the selection", 0), 0u)
      << ui.PaneTexts().back().text;
  view.m_nB = 2;
  view.m_fSelStart = 10;
  view.m_fSelEnd = 20;
  view.OnCmdMsg(CTSView::ID_TS_MARKNOISE, nullptr);
  EXPECT_EQ(Peaks().m_pFlag, (std::vector<std::uint8_t>{1, 1, 0, 0, 1}));
  EXPECT_EQ(ui.PaneTexts().back().text,
            "2 of the selection's 4 peaks marked as noise (magnitude byte 2 or more)");
  // The window table (none was built for the list set here) is built at once over the
  // peaks left valid.
  ASSERT_GE(Peaks().m_nRows, 1);
  EXPECT_EQ(Peaks().m_pRows[0].tStart, 10);
  // Removing the plotted noise; the second time there is none left, and the count the
  // status bar gives is the list's, not the earlier one.
  view.OnCmdMsg(CTSView::ID_TS_REMOVEPLOTTED, nullptr);
  ExpectTimes({10, 11, 30});
  EXPECT_EQ(ui.PaneTexts().back().text, "2 noise peaks of the window removed, 3 peaks left");
  view.OnCmdMsg(CTSView::ID_TS_REMOVEPLOTTED, nullptr);
  ExpectTimes({10, 11, 30});
  EXPECT_EQ(ui.PaneTexts().back().text, "0 noise peaks of the window removed, 3 peaks left");
  EXPECT_EQ(host.Hints(), std::vector<LONG>(4, HINT_TS));
  // Removing the peaks of magnitude 0 redraws the page over a window table built anew
  // (its first window now starts at the first peak left) and says what went.
  host.updates.clear();
  view.OnCmdMsg(CTSView::ID_TS_REMOVEM0, nullptr);
  ExpectTimes({11, 30});
  EXPECT_EQ(host.Hints(), std::vector<LONG>{HINT_TS});
  ASSERT_GE(Peaks().m_nRows, 1);
  EXPECT_EQ(Peaks().m_pRows[0].tStart, 11);
  EXPECT_EQ(ui.PaneTexts().back().text, "1 peaks of magnitude 0 removed, 2 peaks left");
  // Nothing more to remove: nothing to redraw either.
  host.updates.clear();
  view.OnCmdMsg(CTSView::ID_TS_REMOVEM0, nullptr);
  EXPECT_TRUE(host.updates.empty());
  EXPECT_EQ(ui.PaneTexts().back().text, "0 peaks of magnitude 0 removed, 2 peaks left");
  // Unordered lists: an ordered one loses nothing and sends no hint.
  host.updates.clear();
  view.OnCmdMsg(CTSView::ID_TS_REMOVEHEAD, nullptr);
  EXPECT_EQ(ui.MessageTexts().back(), "The first 0 events were removed!!");
  EXPECT_TRUE(host.updates.empty());
  SetPeaks(Peaks(), {{1, 1}, {2, 1}, {3, 1}, {1.5, 1}, {2.5, 1}});
  view.OnCmdMsg(CTSView::ID_TS_REMOVETAIL, nullptr);
  EXPECT_EQ(ui.MessageTexts().back(), "The last 2 events were removed!!");
  ExpectTimes({1, 2, 3});
  EXPECT_EQ(host.Hints(), std::vector<LONG>{120});
}

// The clock was reset to 00:00:00 at 01:00:00: the times from the first disordered entry
// on move one hour later; the rates and pages follow, which they did not.
TEST_F(TSCommands, CorrectingAClockReset) {
  plat::testing::ScriptedUi ui;
  SetPeaks(Peaks(), {{3500, 1}, {3550, 1}, {5, 1}, {6, 1}});
  OnNextDialog([](QDialog* dlg) {
    EXPECT_EQ(dlg->findChild<QLineEdit*>("934")->text(), "0");
    SetEdit(dlg, "934", "2");
    SetEdit(dlg, "922", "1");
    dlg->findChild<CWChhmmssEdit*>("906")->SetTime(0, 0, 0);
    dlg->findChild<CWChhmmssEdit*>("918")->SetTime(1, 0, 0);
    Click(dlg, "1");
  });
  view.OnCmdMsg(CTSView::ID_TS_CORRECTPEAK, nullptr);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"The index of disordered event: 2"});
  ExpectTimes({3500, 3550, 3605, 3606});
  // The pages that draw the peaks follow the new times, and the status bar says the shift.
  EXPECT_EQ(host.Hints(), std::vector<LONG>{HINT_TS});
  EXPECT_EQ(ui.PaneTexts().back().text, "Times of peaks 2 to the last shifted by 3600 s");
}

TEST_F(TSCommands, MagnitudeFrequencyTable) {
  plat::testing::ScriptedUi ui;
  SetPeaks(Peaks(), {{10, 0}, {20, 4}, {30, 4}, {40, 8}, {50, 12, 0}, {200, 12}});
  const std::string path = Tmp("mn.mfr");
  ui.ExpectFileDialog(Prompt::SaveFile, "", path);
  view.OnCmdMsg(CTSView::ID_TS_MN, nullptr);
  // Four peaks, three of magnitude 1 or more, one of 2 or more; b = 4 / (ln 10 x 4.5).
  EXPECT_EQ(ReadText(path),
            "m, (Relative)@Log(N(m))@2020/01/01 00:00:00-->2020/01/01 00:01:40 b(ML)=0.4\n"
            "12  1  1\n"
            "0.00 0.60\n0.25 0.48\n0.50 0.48\n0.75 0.48\n1.00 0.48\n1.25 0.00\n1.50 0.00\n"
            "1.75 0.00\n2.00 0.00\n2.25 0.00\n2.50 0.00\n2.75 0.00\n"
            "[OPTION]\n1\n0 3\n0 5\n0,2\n");
  const std::string header = Tmp("auto.kvp");
  ui.ExpectFileDialog(Prompt::SaveFile, "", header);
  view.OnCmdMsg(CTSView::ID_TS_MNAUTO, nullptr);
  EXPECT_EQ(ReadText(header),
            "KVDATA01 m-N relation of Test run\nSAMPLES 000000\n"
            "Time(sec)    b-Value  m=0.00 m=0.25 m=0.50 m=0.75 m=1.00 m=1.25 m=1.50 m=1.75 m=2.00 "
            "m=2.25 m=2.50 m=2.75\n");
  plat::CCmdUI state(CTSView::ID_TS_MNAUTO);
  view.OnCmdMsg(CTSView::ID_TS_MNAUTO, &state);
  EXPECT_FALSE(state.m_bEnabled);
}

TEST_F(TSCommands, PeakTableStartsThePlottingProgram) {
  plat::testing::ScriptedUi ui;
  plat::testing::FakeShell shell;
  SetPeaks(Peaks(), {{10, 4}, {20, 8, 0}, {30, 2}, {200, 4}});
  const std::string path = Tmp("peaks.kv0");
  ui.ExpectFileDialog(Prompt::SaveFile, "", path);
  view.OnCmdMsg(CTSView::ID_TS_SELFEXCITING, nullptr);
  EXPECT_EQ(ReadText(path),
            "KVDATA01 PEAK data of Test run      0.000000    100.000000\n"
            "SAMPLES 2\n"
            "Time(msec)    mag\n"
            "010000.000000 1.0\n"
            "030000.000000 0.5\n");
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].verb, "open");
  EXPECT_EQ(std::filesystem::path(shell.calls[0].file).filename(), "TKurvo.exe");
  EXPECT_EQ(shell.calls[0].parameters, path);
  EXPECT_EQ(shell.calls[0].showCmd, 5);
  // The table lies in a file no page shows: the status bar names it.
  ASSERT_EQ(ui.PaneTexts().size(), 1u);
  EXPECT_EQ(ui.PaneTexts()[0].text, "Table written: " + path);
  shell.succeed = false;  // a program that does not start is reported
  ui.ExpectFileDialog(Prompt::SaveFile, "", path);
  view.OnCmdMsg(CTSView::ID_TS_SELFEXCITING, nullptr);
  EXPECT_EQ(ui.PaneTexts().back().pane, 0);
  EXPECT_EQ(ui.PaneTexts().back().text.rfind("Table written: " + path + "; can not start ", 0),
            0u);
  EXPECT_NE(ui.PaneTexts().back().text.find("TKurvo.exe"), std::string::npos);
  // A window that holds no peak: one box says so, and neither a table nor the program.
  SetPeaks(Peaks(), {{200, 4}});
  const std::size_t started = shell.calls.size();
  view.OnCmdMsg(CTSView::ID_TS_SELFEXCITING, nullptr);
  EXPECT_EQ(ui.MessageTexts().back(),
            "No AE peak in the time window 0.0 s to 100.0 s (1 peaks loaded): no peak table "
            "written.");
  EXPECT_EQ(shell.calls.size(), started);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
}

TEST_F(TSCommands, AveragedStressStrainTable) {
  plat::testing::ScriptedUi ui;
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "Strain1a", "Strain1c"}, {0, 1000, 2000},
                         {{10, 20, 30}, {0, 0, 0}, {100, 150, 200}, {-10, -20, -30}});
  SetPeaks(Peaks(), {{0.5, 4}, {1.5, 4, 0}, {1.7, 4}});
  const std::string path = Tmp("avg.kv0");
  ui.ExpectFileDialog(Prompt::SaveFile, "", path);
  view.OnCmdMsg(CTSView::ID_TS_SAVEAVG, nullptr);
  EXPECT_EQ(ReadText(path),
            "KVDATA02 Stress-Strain data for Test run\n"
            "START_TIME: 2020/01/01 00:00: 0\n"
            "SAMPLES 3\n"
            "Time,sec\tA.Stress,MPa\tA.Strain,u\tC.Strain,u\tV.Strain,u\tAEnum,#\n"
            "1\t1\t1\t1\t1\t1\n"
            "     0.000   10.0      0      0      0      0\n"
            "     1.000   20.0     50    -10     30      1\n"
            "     2.000   30.0    100    -20     60      2\n");
  // Without a shown strain pair nothing is asked or written.
  doc.m_pTS->m_pChannel[2].nPlot = 0;
  view.OnCmdMsg(CTSView::ID_TS_SAVEAVG, nullptr);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
}

// A Kurvo table as a reader that knows only the file's layout takes it: the START_TIME
// line as local calendar time, and each row's values after the header lines.
struct KurvoTable {
  std::int64_t start = -1;
  std::vector<std::vector<double>> rows;
};
KurvoTable ReadKurvo(const std::string& path, int headerLines) {
  KurvoTable t;
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < headerLines && std::getline(in, line); ++i) {
    std::tm tm{};
    if (std::sscanf(line.c_str(), "START_TIME: %d/%d/%d %d:%d:%d", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) == 6) {
      tm.tm_year -= 1900;
      tm.tm_mon -= 1;
      tm.tm_isdst = -1;
      t.start = static_cast<std::int64_t>(std::mktime(&tm));
    }
  }
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<double> v;
    for (double x; row >> x;) v.push_back(x);
    if (!v.empty()) t.rows.push_back(v);
  }
  return t;
}

// The case and its kin: a window that starts 30 min into the series (and at a
// fraction of a second), a series that starts before the experiment. START_TIME plus a
// row's time is the moment of the sample the row shows (its stress names it here), and the
// row's AE count holds the peaks up to that moment. The rows counted from the series'
// start under the window's START_TIME, every row 30 min late.
TEST_F(TSCommands, AveragedTableRowsCountFromTheirStartTime) {
  plat::testing::ScriptedUi ui;
  // Samples every 0.5 s from 1790 s to 1830 s of the series; stress = the sample's index.
  std::vector<double> ms;
  std::vector<std::vector<int>> v(4);
  for (int j = 0; j <= 80; ++j) {
    ms.push_back(1790000.0 + 500.0 * j);
    v[0].push_back(j);
    v[2].push_back(2 * j);
    v[3].push_back(-j);
  }
  const double peaks[] = {1795.3, 1802.1, 1806.6, 1811.0, 1823.7};  // after the reference time
  std::vector<tstest::Peak> list;
  for (double t : peaks) list.push_back({t, 4});
  SetPeaks(Peaks(), list);
  const struct {
    int seriesBefore;  // s the series starts before the experiment
    double windowStart;
  } cases[] = {{0, 1800}, {0, 1800.25}, {10, 1795.5}, {10, 1799.75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seriesBefore << " " << c.windowStart);
    const std::int64_t seriesStart = Start() - c.seriesBefore;
    doc.m_pTS = MakeSeries(seriesStart, {"Stress", "CP", "Strain1a", "Strain1c"}, ms, v);
    doc.m_fTimeStart = c.windowStart;
    doc.m_fTimeSpan = 20;
    const std::string path = Tmp("avg_start.kv0");
    ui.ExpectFileDialog(Prompt::SaveFile, "", path);
    view.OnCmdMsg(CTSView::ID_TS_SAVEAVG, nullptr);
    const KurvoTable t = ReadKurvo(path, 5);
    ASSERT_EQ(t.start, Start() + static_cast<std::int64_t>(std::floor(c.windowStart)));
    ASSERT_GE(t.rows.size(), 39u);
    for (const auto& r : t.rows) {
      const int j = static_cast<int>(r[1]);
      const double moment =
          static_cast<double>(seriesStart) + ms[static_cast<std::size_t>(j)] / 1000;
      EXPECT_NEAR(static_cast<double>(t.start) + r[0], moment, 1e-3) << "sample " << j;
      int before = 0;
      for (double p : peaks) before += static_cast<double>(Start()) + p <= moment + 1e-9;
      EXPECT_EQ(r[5], before) << "sample " << j;
    }
  }
}

// AE rates at 1/1 s: the counter counts events at known moments. Each row's time from
// START_TIME is the middle of its second, and its Rate(#1) the events of the second before
// that moment, the first row as well: it gave the whole count before the window.
TEST_F(TSCommands, RateRowsAreTheirSecondsRise) {
  plat::testing::ScriptedUi ui;
  std::vector<double> events;
  for (int k = 0; k < 900; ++k) events.push_back(1700.013 + 0.137 * k);  // 1700 .. 1823 s
  std::vector<double> ms;
  std::vector<std::vector<int>> v(3);
  for (int j = 0; j <= 1400; ++j) {
    ms.push_back(1690000.0 + 100.0 * j);  // exact milliseconds: 1690 s .. 1830 s
    const double t = ms.back() / 1000.0;
    v[0].push_back(1);
    v[1].push_back(0);
    v[2].push_back(static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](double e) { return e <= t + 1e-9; })));
  }
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "AE count"}, ms, v);
  for (double windowStart : {1800.0, 1800.25}) {
    SCOPED_TRACE(windowStart);
    doc.m_fTimeStart = windowStart;
    doc.m_fTimeSpan = 20;
    const std::string path = Tmp("rates.kv0");
    ui.ExpectFileDialog(Prompt::SaveFile, "", path);
    view.OnCmdMsg(CTSView::ID_TS_RATES1, nullptr);
    const KurvoTable t = ReadKurvo(path, 4);
    ASSERT_EQ(t.start, Start() + 1800);
    ASSERT_EQ(t.rows.size(), 20u);
    for (std::size_t k = 0; k < t.rows.size(); ++k) {
      const double moment = static_cast<double>(t.start) + t.rows[k][0];
      EXPECT_NEAR(moment, static_cast<double>(Start()) + windowStart + k + 0.5, 1e-6) << k;
      // The counter is read at the first sample at or after a moment: 0.1 s steps.
      auto counted = [&](double at) {
        const double s = std::ceil((at - static_cast<double>(Start())) * 10.0 - 1e-6) / 10.0;
        return std::count_if(events.begin(), events.end(), [&](double e) { return e <= s + 1e-9; });
      };
      EXPECT_EQ(t.rows[k][6], counted(moment) - counted(moment - 1.0)) << "row " << k;
    }
  }
}

TEST_F(TSCommands, SeriesLoadsKeepTheLoadedStateOnBadFiles) {
  plat::testing::ScriptedUi ui;
  const std::string good = Tmp("good.kv0");
  auto series = MakeSeries(Start(), {"Load", "Disp"}, {0, 1000, 2000}, {{1, 2, 3}, {4, 5, 6}});
  ASSERT_TRUE(series->WriteKVText(good, 0, 1e9));
  const std::string bad = Tmp("bad.kv0");
  std::ofstream(bad) << "KVDATA01 broken\nSAMPLES x\n";
  ui.ExpectFileDialog(Prompt::OpenFile, "", bad);
  view.OnCmdMsg(CTSView::ID_TS_LOADSS, nullptr);
  EXPECT_EQ(doc.m_pTS, nullptr);
  ui.ExpectFileDialog(Prompt::OpenFile, "", good);
  view.OnCmdMsg(CTSView::ID_TS_LOADSS, nullptr);
  ASSERT_NE(doc.m_pTS, nullptr);
  EXPECT_EQ(ui.PaneTexts().back().text, "3 data loaded!");
  ui.ExpectFileDialog(Prompt::OpenFile, "", bad);
  view.OnCmdMsg(CTSView::ID_TS_LOADSS, nullptr);
  EXPECT_EQ(doc.m_pTS->m_nSamples, 3);
  // Additional series: a bad file leaves no empty slot behind; with all four slots
  // filled the first is replaced.
  ui.ExpectFileDialog(Prompt::OpenFile, "", bad);
  view.OnCmdMsg(CTSView::ID_TS_ADDTS, nullptr);
  EXPECT_EQ(doc.m_pAddTS[0], nullptr);
  for (auto& slot : doc.m_pAddTS) slot = MakeSeries(Start(), {"x"}, {0}, {{0}});
  plat::CCmdUI add(CTSView::ID_TS_ADDTS);
  view.OnCmdMsg(CTSView::ID_TS_ADDTS, &add);
  EXPECT_FALSE(add.m_bEnabled);
  ui.ExpectFileDialog(Prompt::OpenFile, "", good);
  view.OnCmdMsg(CTSView::ID_TS_ADDTS, nullptr);
  EXPECT_EQ(doc.m_pAddTS[0]->m_nSamples, 3);
  EXPECT_EQ(doc.m_pAddTS[1]->m_nSamples, 1);
  view.OnCmdMsg(CTSView::ID_TS_CLEARTS, nullptr);
  plat::CCmdUI clear(CTSView::ID_TS_CLEARTS);
  view.OnCmdMsg(CTSView::ID_TS_CLEARTS, &clear);
  EXPECT_FALSE(clear.m_bEnabled);
}

// Save dialogs offer the extension of their filter as the default one, so that a name
// typed without extension gets one the load dialogs list.
TEST_F(TSCommands, SaveDialogsDefaultToTheFiltersExtension) {
  struct Recording : plat::testing::ScriptedUi {
    std::optional<std::string> FileDialog(const plat::FileDialogOptions& o) override {
      options.push_back(o);
      return ScriptedUi::FileDialog(o);
    }
    std::vector<plat::FileDialogOptions> options;
  } ui;
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "Strain1a", "Strain1c"}, {0, 1000}, {});
  SetPeaks(Peaks(), {{10, 4}});  // the peak tables have a peak to tabulate
  const std::vector<std::pair<UINT, std::string>> cases = {
      {CTSView::ID_TS_SAVEKURVO, "kv0"}, {CTSView::ID_TS_SAVEAVG, "kv0"},
      {CTSView::ID_TS_RATES10, "kv0"},   {CTSView::ID_TS_SAVEB, "kv0"},
      {CTSView::ID_TS_MN, "mfr"},        {CTSView::ID_TS_FRACTALTIME, "mfr"},
      {CTSView::ID_TS_MNAUTO, "kvp"},    {CTSView::ID_TS_SELFEXCITING, "kv0"},
      {CTSView::ID_TS_SAVEPEAK, "pkf"}};
  for (const auto& [id, ext] : cases) {
    SCOPED_TRACE(id);
    ui.ExpectFileDialog(Prompt::SaveFile, "", std::nullopt);
    ui.options.clear();
    view.OnCmdMsg(id, nullptr);
    ASSERT_EQ(ui.options.size(), 1u);
    EXPECT_EQ(ui.options[0].defExt, ext);
    EXPECT_FALSE(ui.options[0].open);
  }
}

// The automatic rate table goes beside the parameter file under its name without the
// extension; a name too short to have one is used whole.
TEST_F(TSCommands, AutomaticRateTableBesideTheParameterFile) {
  plat::testing::ScriptedUi ui;
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "AE1"}, {0, 1000, 2000}, {});
  for (const auto& [par, table] : std::vector<std::pair<std::string, std::string>>{
           {"Cube.pad", "Cube.kv0"}, {"ab", "ab.kv0"}}) {
    SCOPED_TRACE(par);
    const std::string dir = Tmp("experiment");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    doc.m_pHypo->m_strParFile = dir + "/" + par;
    view.OnCmdMsg(CTSView::ID_TS_RATESAUTO, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + table));
    // No dialog named the file: the command says where it went.
    ASSERT_FALSE(ui.MessageTexts().empty());
    EXPECT_EQ(ui.MessageTexts().back().rfind("AE rates saved to " + dir + "/" + table, 0), 0u);
  }
}

// Tables of those names already there (here the series the page was loaded from, and an
// earlier event table) are replaced only when the user says so; a location table that
// cannot be written is reported as such, not as saved.
TEST_F(TSCommands, AutomaticTablesAskBeforeReplacingAndReportWhatWasWritten) {
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "AE1"}, {0, 1000, 2000}, {});
  doc.AddEventEntry(1, 2, 3, 0, 0, 0, 0, 10, 8, 0, 0);
  const std::string dir = Tmp("experiment");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  doc.m_pHypo->m_strParFile = dir + "/Cube.pad";
  const std::string rates = dir + "/Cube.kv0", loc = dir + "/Cube_loc.kv0";
  std::ofstream(rates) << "KVDATA01 the loading record\n";
  std::ofstream(loc) << "KVDATA01 located events\n";
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(rates + " and " + loc + " already exist.", IDNO);
    view.OnCmdMsg(CTSView::ID_TS_RATESAUTO, nullptr);
    EXPECT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ReadText(rates), "KVDATA01 the loading record\n");
    EXPECT_EQ(ReadText(loc), "KVDATA01 located events\n");
  }
  {
    plat::testing::ScriptedUi ui;
    ui.ExpectMessage(rates + " and " + loc + " already exist.", IDYES);
    view.OnCmdMsg(CTSView::ID_TS_RATESAUTO, nullptr);
    EXPECT_EQ(ReadText(rates).rfind("KVDATA01 AE rates of", 0), 0u);
    EXPECT_EQ(ReadText(loc).rfind("KVDATA01 AE data of", 0), 0u);
    EXPECT_EQ(ui.MessageTexts().back(),
              "AE rates saved to " + rates + "\nLocations saved to " + loc);
  }
  // A folder where the location table should go: the rates are written, the locations
  // are not, and the report says so.
  std::filesystem::remove(rates);
  std::filesystem::remove(loc);
  std::filesystem::create_directories(loc);
  {
    plat::testing::ScriptedUi ui;
    view.OnCmdMsg(CTSView::ID_TS_RATESAUTO, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(rates));
    EXPECT_EQ(ui.MessageTexts().back(),
              "AE rates saved to " + rates + "\nLocations not saved to " + loc);
  }
}

// The rate and event-table exports need the main series: without one each says so and
// asks for no file.
TEST_F(TSCommands, RateExportsWithoutAMainSeriesSaySo) {
  doc.m_pTS.reset();
  for (UINT id : {CTSView::ID_TS_SAVEEQT, CTSView::ID_TS_RATES1, CTSView::ID_TS_RATES10,
                  CTSView::ID_TS_RATES100, CTSView::ID_TS_RATESAUTO}) {
    SCOPED_TRACE(id);
    plat::testing::ScriptedUi ui;
    view.OnCmdMsg(id, nullptr);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].kind, Prompt::Message);
    EXPECT_NE(ui.Shown()[0].text.find("No main time series"), std::string::npos);
  }
}

// The property sheet: a month of 13 is refused and keeps the sheet open, Cancel then
// writes nothing.
TEST_F(TSCommands, PropertySheetRefusesAMonthOf13) {
  plat::testing::ScriptedUi ui;
  doc.m_fTimeStart = 30;
  OnNextDialog([&](QDialog* dlg) {
    SetEdit(dlg, "1000", "13");
    SetEdit(dlg, "1110", "5");
    Click(dlg, "1");
    EXPECT_TRUE(dlg->isVisible());
    Click(dlg, "2");
  });
  view.OnCmdMsg(CTSView::ID_TS_PROPERTY, nullptr);
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<std::string>{"Please enter an integer between 1 and 12."});
  EXPECT_EQ(doc.m_fTimeStart, 30);
  EXPECT_EQ(doc.m_fTimeSpan, 100);
  EXPECT_TRUE(host.updates.empty());
}

// With two additional series the sheet has six pages; a channel deselected on "SS" is
// hidden after OK; the window and the graph page's whole millimetres come back.
TEST_F(TSCommands, PropertySheetPagesAndOK) {
  plat::testing::ScriptedUi ui;
  doc.m_pAddTS[0] = MakeSeries(Start(), {"a"}, {0}, {{0}});
  doc.m_pAddTS[1] = MakeSeries(Start(), {"b"}, {0}, {{0}});
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "PoreP"}, {0, 50000, 100000}, {});
  doc.m_fTimeStart = 30.25;
  QStringList tabs;
  OnNextDialog([&](QDialog* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Tremvia");
    auto* tw = dlg->findChild<QTabWidget*>("tabs");
    for (int i = 0; i < tw->count(); ++i) tabs << tw->tabText(i);
    auto* ss = tw->widget(2);
    EXPECT_EQ(ss->findChild<QLineEdit*>("1630")->text(), "0");
    auto* list = ss->findChild<QListWidget*>("1640");
    ASSERT_EQ(list->count(), 3);
    list->item(0)->setSelected(false);
    auto* sel = tw->widget(0);
    EXPECT_EQ(sel->findChild<QLineEdit*>("1102")->text(), "30.25");
    SetEdit(sel, "1058", "2");   // minute 2: 120 s later
    SetEdit(sel, "1110", "50");  // length
    auto* graph = tw->widget(5);
    EXPECT_EQ(graph->findChild<QLineEdit*>("1099")->text(), "2");  // -250 shown as 2 mm
    Click(dlg, "1");
  });
  view.OnCmdMsg(CTSView::ID_TS_PROPERTY, nullptr);
  EXPECT_EQ(tabs, (QStringList{"TS", "Omori law", "SS", "TS data", "TS data", "Graph"}));
  EXPECT_NEAR(doc.m_fTimeStart, 150.25, 1e-9);
  EXPECT_EQ(doc.m_fTimeSpan, 50);
  EXPECT_EQ(view.m_nPlotTop, -200);
  EXPECT_EQ(doc.m_pTS->m_pChannel[0].nPlot, 0);
  EXPECT_EQ(doc.m_pTS->m_pChannel[1].nPlot, 1);
  EXPECT_EQ(doc.m_pHypo->m_fReleaseQ, 0.75f);
  EXPECT_EQ(host.Hints(), std::vector<LONG>{120});
  // The hidden stress channel is no longer drawn.
  const auto dc = Record();
  EXPECT_TRUE(With(*dc, plat::DcOpKind::Polyline, 40, RGB(255, 0, 0)).empty());
}

// The page's exponent q and displacement correction are display settings: OK on the sheet
// keeps them in members of their own and leaves the parameter file's energy option (a, q)
// that the failure-time fits read as it was; the correction comes back on the next opening.
// OK had stored the page's q (0.75) as the fits' q, moving a prediction from about 5 s
// to 25 s.
TEST_F(TSCommands, PropertySheetLeavesTheFitsEnergyOption) {
  plat::testing::ScriptedUi ui;
  doc.m_pHypo->m_fAEOptA = 1.0f;
  doc.m_pHypo->m_fAEOptQ = 0.5f;
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "Disp"}, {0, 50000, 100000}, {});
  OnNextDialog([&](QDialog* dlg) {
    auto* tw = dlg->findChild<QTabWidget*>("tabs");
    SetEdit(tw->widget(0), "1235", "0.9");
    auto* ss = tw->widget(2);
    EXPECT_EQ(ss->findChild<QLineEdit*>("1631")->text(), "0");
    SetEdit(ss, "1631", "0.25");
    Click(dlg, "1");
  });
  view.OnCmdMsg(CTSView::ID_TS_PROPERTY, nullptr);
  EXPECT_EQ(doc.m_pHypo->m_fAEOptA, 1.0f);
  EXPECT_EQ(doc.m_pHypo->m_fAEOptQ, 0.5f);
  EXPECT_EQ(doc.m_pHypo->m_fReleaseQ, 0.9f);
  EXPECT_EQ(doc.m_pHypo->m_fDispCorrection, 0.25f);
  QString shown;
  OnNextDialog([&](QDialog* dlg) {
    shown = dlg->findChild<QTabWidget*>("tabs")->widget(2)->findChild<QLineEdit*>("1631")->text();
    Click(dlg, "2");
  });
  view.OnCmdMsg(CTSView::ID_TS_PROPERTY, nullptr);
  EXPECT_EQ(shown, "0.25");
  EXPECT_EQ(doc.m_pHypo->m_fAEOptQ, 0.5f);
}

// The window set by calendar time on an experiment whose "PEAK=" time (10:48) lies far
// from the reference time (08:00) that peaks and events count from: 10:00 for 3000 s holds
// the peaks and events from 10:00 to 10:50 by the clock, and the page draws exactly those,
// a peak's stick and its event's tick at one x.
TEST_F(TSCommands, CalendarWindowHoldsTheSameTimesForPeaksAndEvents) {
  plat::testing::ScriptedUi ui;
  std::tm peak = tstest::Jan2020(), ref = tstest::Jan2020();
  peak.tm_hour = 10;
  peak.tm_min = 48;
  ref.tm_hour = 8;
  doc.m_pHypo->m_tmStart = peak;
  doc.m_pHypo->m_tmRef = ref;
  doc.m_pHypo->m_nMinArrivals = 4;
  // Seconds after 08:00: 09:56:40, 10:01:40, 10:13:20, 10:43:20, 10:55:00.
  const double t[] = {7000, 7300, 8000, 9800, 10500};
  std::vector<tstest::Peak> peaks;
  for (double s : t) {
    peaks.push_back({s, 8});
    doc.AddEventEntry(1, 2, 3, 0, 0, 0, 0, s, 10, static_cast<std::uint32_t>(s), 0);
  }
  SetPeaks(Peaks(), peaks);
  OnNextDialog([&](QDialog* dlg) {
    auto* sel = dlg->findChild<QTabWidget*>("tabs")->widget(0);
    SetEdit(sel, "1046", "10");
    SetEdit(sel, "1058", "0");
    SetEdit(sel, "1102", "0");
    SetEdit(sel, "1110", "3000");
    Click(dlg, "1");
  });
  view.OnCmdMsg(CTSView::ID_TS_PROPERTY, nullptr);
  EXPECT_DOUBLE_EQ(doc.m_fTimeStart, -2880.0);
  EXPECT_DOUBLE_EQ(doc.WindowBegin(), 7200.0);
  const auto dc = Record();
  // The graph page rounds the top margin to whole millimetres.
  const int slot = view.m_nPlotTop - 3000;
  std::vector<int> sticks, ticks;
  for (const plat::DcOp* op : With(*dc, plat::DcOpKind::LineTo, 20, RGB(0, 0, 0)))
    if (op->points[0].y == slot && op->points[0].x > 2000 && op->points[0].x == op->points[1].x &&
        op->points[1].y > slot)
      sticks.push_back(static_cast<int>(op->points[0].x));
  for (const plat::DcOp* op : With(*dc, plat::DcOpKind::LineTo, 0, RGB(255, 0, 0)))
    ticks.push_back(static_cast<int>(op->points[0].x));
  // x = 2000 + (t - 7200) x 12000 / 3000.
  const std::vector<int> want = {2400, 5200, 12400};
  EXPECT_EQ(sticks, want);
  EXPECT_EQ(ticks, want);
}

}  // namespace

// The working sheet's "File", "VM, reLoc", "Mec", "T-M" and "AE DP" tabs in-process on a
// copy of the synthetic sample experiment, with scripted answers, a fake shell and no
// wait between started programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/templates/TMPars.h"
#include "aecore/templates/TMSynth_testkit.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "aecore/waveform/Seg2TestFile.h"
#include "app/DlgPars.h"
#include "app/WorkingSheet_testkit.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/FakeShell.h"
#include "wincomp/grid/SGGrid.h"
#include "wincomp/grid/SGTab.h"
#include "wincomp/grid/qt/SGQtWindows.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;
using plat::testing::ShownPrompt;
using wstest::Session;
using wstest::Use;

void TM_BaseFolders(const std::string& wavePath, std::string* templates, std::string* wave,
                    std::string* output);

namespace {

fs::path Experiment() {
  static const fs::path dir = wstest::CopyExperiment("WorkingSheetTabs");
  return dir;
}

Session& Open() {
  static Session* s = new Session((Experiment() / "CUBE.00/000000.WAV").string(),
                                  (Experiment() / "Cube.pad").string());
  return *s;
}

fs::path Scratch(const std::string& name) {
  const fs::path d = fs::path(TV_TEST_TMPDIR) / "WorkingSheetTabs_out" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string Slash(const fs::path& p) { return p.string() + "/"; }

CTremviaDoc& Doc(Session& s) { return *s.host; }

// Rewrites catalogue record i with the given arrival count, flag byte and hypocentre.
void PutRecord(CAEHypo& h, int i, int arrivals, int flags, float x = 0, float y = 0, float z = 0) {
  ASSERT_TRUE(h.GetAEH(i));
  h.m_Rec.nArrivals = static_cast<std::int8_t>(arrivals);
  h.m_Rec.nFlags = static_cast<std::uint8_t>(flags);
  h.m_Rec.fX = x, h.m_Rec.fY = y, h.m_Rec.fZ = z;
  ASSERT_TRUE(h.PutAEH(i, false));
}

// Every record plain: no arrivals, no flags, at the centre.
void ClearRecords(CAEHypo& h) {
  for (int i = 0; i < h.GetNumAE(); ++i) PutRecord(h, i, 0, 0);
}

// Runs utility `item` of the "File" tab as its "Do.." button does.
void RunUtility(Use& use, const char* item) {
  use.Grid().SetCurrentSheet(CGridFun::kFile);
  use.Grid().SetCellText(1, 1, item);
  use.Press(0, 1);
}

// Shows the working sheet as the active window and clicks cell (col, row) of `sheet` with
// the mouse.
void ClickCell(Use& use, int sheet, int col, long row) {
  CGridFun& g = use.Grid();
  if (!use.Dialog()->isActiveWindow()) {
    use.Dialog()->show();
    use.Dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(use.Dialog()));
  }
  g.SetCurrentSheet(sheet);
  g.GotoCell(1, row);
  QApplication::processEvents();
  RECT r{};
  g.GetCellRect(col, row, &r);
  QTest::mouseClick(SGWidgetOf(*g.m_CUGGrid), Qt::LeftButton, Qt::NoModifier,
                    QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void ClickColumn0(Use& use, int sheet, long row) { ClickCell(use, sheet, 0, row); }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------- VM, reLoc

// The rays of app/testdata/ti_fit_reference.txt (elevation in degrees, velocity) and the
// reference fits of scipy's least_squares on the same misfit.
struct TIReference {
  std::vector<double> angle, v;
  double fit3[4] = {}, fit4[5] = {};
};

TIReference ReadTIReference() {
  TIReference r;
  std::ifstream in(fs::path(TV_SOURCE_DIR) / "app/testdata/ti_fit_reference.txt");
  EXPECT_TRUE(in);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("fit3", 0) == 0)
      std::sscanf(line.c_str(), "fit3 %lf %lf %lf %lf", &r.fit3[0], &r.fit3[1], &r.fit3[2],
                  &r.fit3[3]);
    else if (line.rfind("fit4", 0) == 0)
      std::sscanf(line.c_str(), "fit4 %lf %lf %lf %lf %lf", &r.fit4[0], &r.fit4[1], &r.fit4[2],
                  &r.fit4[3], &r.fit4[4]);
    else {
      double a = 0, b = 0;
      std::sscanf(line.c_str(), "%lf %lf", &a, &b);
      r.angle.push_back(a);
      r.v.push_back(b);
    }
  }
  return r;
}

// A velocity table of these rays as the tab writes one: rays of 50 mm, their travel times
// from the velocities.
void FillRays(KZ_MultiVarObj& t, const TIReference& ref) {
  const int n = static_cast<int>(ref.angle.size());
  t.SetSize(6, 1000);
  t.m_nColumns = 6;
  t.m_nRows = n;
  for (int i = 0; i < n; ++i) {
    const double row[6] = {double(i), 30.0, ref.angle[i], 50.0, 50.0 / ref.v[i], ref.v[i]};
    for (int c = 0; c < 6; ++c) t.m_ppData[c][i] = row[c];
  }
  const char* titles[6] = {"#", "Az", "Ad", "D", "trt", "V"};
  const char* units[6] = {" ", "deg", "deg", "mm", "us", "km/s"};
  for (int c = 0; c < 6; ++c) t.m_Columns[c].SetAll(n, 0, 100, titles[c], units[c], 0);
}

// The transversely isotropic fit against scipy's least_squares on the same misfit.
TEST(WorkingSheetVM, TheTIFitMatchesAnIndependentLeastSquaresFit) {
  Session& s = Open();
  Use use(s);
  const TIReference r = ReadTIReference();
  const std::vector<double>& angle = r.angle;
  const double* ref3 = r.fit3;
  const double* ref4 = r.fit4;
  ASSERT_EQ(angle.size(), 41u);
  // The accumulated table as "Add.." or a loaded file leaves it; "Do.." refits it.
  KZ_MultiVarObj& t = *Doc(s).m_pSheet[1];
  FillRays(t, r);
  use.Grid().SetCurrentSheet(CGridFun::kVMReloc);
  use.Press(3, 5);
  double vmean = 0, vmin = 0, eps = 0, ang0 = 0, sig = 0;
  ASSERT_EQ(std::sscanf(t.m_strHeader[1].c_str(),
                        "TI-FITTING: Vmean=%lf, Vmin=%lf, eps=%lf, ang0=%lf deg", &vmean, &vmin,
                        &eps, &ang0),
            4)
      << t.m_strHeader[1];
  EXPECT_NEAR(vmin, ref3[0], 2e-4);
  EXPECT_NEAR(eps, ref3[1], 2e-4);
  EXPECT_NEAR(std::remainder(ang0 - ref3[2], 180.0), 0.0, 0.51);
  // The generating model: Vmin 4.5 km/s, eps 0.12, axis at 10 degrees.
  EXPECT_NEAR(vmin, 4.5, 0.05);
  EXPECT_NEAR(eps, 0.12, 0.01);
  ASSERT_EQ(std::sscanf(t.m_strHeader[2].c_str(),
                        "TI-FITTING: Vmean=%lf, Vmin=%lf, eps=%lf, sig=%lf, ang0=%lf deg", &vmean,
                        &vmin, &eps, &sig, &ang0),
            5)
      << t.m_strHeader[2];
  EXPECT_NEAR(vmin, ref4[0], 1e-3);
  EXPECT_NEAR(eps, ref4[1], 2e-3);
  EXPECT_NEAR(sig, ref4[2], 1e-2);
  EXPECT_EQ(t.m_nRows, 41);
  EXPECT_EQ(t.m_nHeaders, 3);

  // An empty table is refused with a message rather than fitted.
  {
    ScriptedUi ui;
    t.m_nRows = 0;
    use.Press(3, 5);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("No velocity data"), std::string::npos);
    EXPECT_EQ(t.m_strHeader[1].find("nan"), std::string::npos);
  }
}

// "Load(KV0).." takes a KV file of rays and refits it; a KV file of other data (a table
// of the Output sheet saved as KV0, a ray table with a velocity of 0) is refused with the
// reason and leaves the accumulated rays as they were. "Make data sheet" on the File tab
// then writes the event table into the first table, not into the rays, and "Do.." and
// "Add.." refuse a rays table that holds other data instead of renaming its columns.
TEST(WorkingSheetVM, OnlyVelocityDataIsLoadedAndFitted) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  const fs::path dir = Scratch("vmload");
  const TIReference ref = ReadTIReference();
  KZ_MultiVarObj rays;
  FillRays(rays, ref);
  ASSERT_EQ(rays.SaveKVData((dir / "rays.kv0").string()), 1);
  rays.m_ppData[5][3] = 0.0;
  ASSERT_EQ(rays.SaveKVData((dir / "stopped.kv0").string()), 1);
  {
    // The mean-strain table as the Output sheet saves it.
    KZ_MultiVarObj strain;
    strain.SetSize(8, 10);
    strain.m_nColumns = 8;
    strain.m_nRows = 4;
    const char* titles[8] = {"Time", "A.Stress", "C.Press", "Disp", "eA", "eC", "eV", "AE"};
    const char* units[8] = {"s", "MPa", "MPa", "mm", "1e-4", "1e-4", "1e-4", " "};
    for (int c = 0; c < 8; ++c) {
      for (int i = 0; i < 4; ++i) strain.m_ppData[c][i] = c == 0 ? 10.0 * i : 0.0;
      strain.m_Columns[c].SetAll(4, 0, 50, titles[c], units[c], c == 0 ? 1 : 2);
    }
    ASSERT_EQ(strain.SaveKVData((dir / "strain.kv0").string()), 1);
  }
  KZ_MultiVarObj& first = *doc.m_pSheet[0];
  KZ_MultiVarObj& second = *doc.m_pSheet[1];
  second.SetSize(0, 0);
  second.m_nColumns = second.m_nRows = 0;
  auto load = [&](const fs::path& file, ScriptedUi& ui) {
    ui.ExpectFileDialog(Prompt::OpenFile, "Load", file.string());
    ClickCell(use, CGridFun::kVMReloc, 1, 5);
  };
  {
    ScriptedUi ui;
    load(dir / "rays.kv0", ui);
    for (const std::string& m : ui.MessageTexts()) ADD_FAILURE() << m;
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "rays.kv0 loaded: 41 ray(s) fitted");
  }
  ASSERT_EQ(second.m_nRows, 41);
  double vmin = 0, eps = 0;
  ASSERT_EQ(std::sscanf(second.m_strHeader[1].c_str(), "TI-FITTING: Vmean=%*f, Vmin=%lf, eps=%lf",
                        &vmin, &eps),
            2)
      << second.m_strHeader[1];
  EXPECT_NEAR(vmin, ref.fit3[0], 2e-4);
  EXPECT_NEAR(eps, ref.fit3[1], 2e-4);
  const std::string fit = second.m_strHeader[1];

  const struct {
    const char* file;
    const char* why;
  } refused[] = {
      {"strain.kv0", "strain.kv0 is not velocity data: its columns are \"Time\" (s), "
                     "\"A.Stress\" (MPa), \"C.Press\" (MPa)"},
      {"stopped.kv0", "stopped.kv0 is not velocity data: in row 3 the velocity V is not above 0"},
      {"missing.kv0", "missing.kv0 is not velocity data: it holds no rows"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    ScriptedUi ui;
    load(dir / c.file, ui);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0].rfind(c.why, 0), 0u) << ui.MessageTexts()[0];
    EXPECT_NE(ui.MessageTexts()[0].find("keeps its 41 row(s)"), std::string::npos);
    EXPECT_EQ(second.m_nRows, 41);
    EXPECT_EQ(second.m_Columns[5].m_strTitle, "V");
    EXPECT_DOUBLE_EQ(second.m_ppData[5][3], ref.v[3]);
    EXPECT_EQ(second.m_strHeader[1], fit);
  }

  // The event table goes to the first table although the rays were left current; without
  // a listed event no table is made, and none is said to be.
  ASSERT_EQ(doc.m_pCurSheet, &second);
  auto makeDataSheet = [&](ScriptedUi& ui) {
    use.Grid().SetCurrentSheet(CGridFun::kFile);
    use.Grid().SetCellText(1, 1, "6: Make data sheet");
    ClickColumn0(use, CGridFun::kFile, 1);
    return ui.MessageTexts();
  };
  doc.ClearEventList();
  first.m_strHeader[0] = "kept";
  {
    ScriptedUi ui;
    const std::vector<std::string> boxes = makeDataSheet(ui);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("No event is listed: the data sheet was not made", 0), 0u);
    EXPECT_EQ(first.m_strHeader[0], "kept");
    EXPECT_EQ(second.m_strHeader[1], fit);
  }
  const double start = doc.m_fTimeStart, span = doc.m_fTimeSpan;
  doc.m_fTimeStart = -1e8;
  doc.m_fTimeSpan = 2e8;
  doc.BuildEventList(0, h.GetNumAE() - 1, 0, 0);
  ASSERT_FALSE(doc.m_EventList.empty());
  {
    ScriptedUi ui;
    EXPECT_TRUE(makeDataSheet(ui).empty());
  }
  EXPECT_EQ(doc.m_pCurSheet, &first);
  EXPECT_EQ(first.m_Columns[0].m_strTitle, "AEno");
  EXPECT_EQ(second.m_nRows, 41);
  EXPECT_EQ(second.m_Columns[0].m_strTitle, "#");
  EXPECT_EQ(second.m_strHeader[1], fit);
  {
    ScriptedUi ui;
    ClickCell(use, CGridFun::kVMReloc, 3, 5);  // "Do.." refits the rays kept
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    EXPECT_EQ(second.m_strHeader[1], fit);
  }

  // An event table in the rays' place (as the Output sheet's "Load KV0 file" puts one
  // there) is neither fitted nor added to.
  doc.FillEventSheet(&second, 0);
  ASSERT_GT(second.m_nRows, 0);
  const int events = second.m_nRows;
  h.m_nPulsers = 1;
  h.m_PulserSensor[0] = 0;
  use.Grid().SetCurrentSheet(CGridFun::kVMReloc);
  use.Grid().SetCellText(1, 3, "P#=0");
  for (int col : {3, 0}) {
    SCOPED_TRACE(col);
    second.m_strHeader[1] = "kept";
    ScriptedUi ui;
    ClickCell(use, CGridFun::kVMReloc, col, 5);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("holds no velocity data: its columns are \"AEno\", "
                                        "\"Time\" (s), \"X\" (mm)"),
              std::string::npos)
        << ui.MessageTexts()[0];
    EXPECT_EQ(second.m_Columns[0].m_strTitle, "AEno");
    EXPECT_EQ(second.m_nRows, events);
    EXPECT_EQ(second.m_strHeader[1], "kept");
  }
  h.m_nPulsers = 0;
  second.SetSize(0, 0);
  second.m_nColumns = second.m_nRows = 0;
  doc.m_fTimeStart = start;
  doc.m_fTimeSpan = span;
}

// hypoDD's "0: Create phase and station file" says what it wrote and where; a cancelled
// folder question, a window without events and a file that cannot be written are told
// apart, and the last two leave the files in the folder as they were.
TEST(WorkingSheetVM, HypoDDFilesSayWhatWasWrittenOrWhyNot) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  const fs::path dir = Scratch("hypodd");
  ClearRecords(h);
  PutRecord(h, 2, 8, AEH_FLAG_LOCATED, 1, 2, 3);
  const int minArrivals = h.m_nMinArrivals;
  const double start = doc.m_fTimeStart, span = doc.m_fTimeSpan;
  h.m_nMinArrivals = 4;
  doc.m_fTimeStart = -1e8;
  doc.m_fTimeSpan = 2e8;
  auto run = [&](ScriptedUi& ui, std::optional<std::string> folder) {
    ui.ExpectFolder("Working folder of hypoDD", std::move(folder));
    use.Grid().SetCurrentSheet(CGridFun::kVMReloc);
    use.Grid().SetCellText(1, 24, "0: Create phase and station file");
    ClickColumn0(use, CGridFun::kVMReloc, 24);
  };
  auto pane = [](const ScriptedUi& ui) {
    return ui.PaneTexts().empty() ? std::string() : ui.PaneTexts().back().text;
  };
  {
    ScriptedUi ui;
    run(ui, std::nullopt);
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_EQ(pane(ui), "hypoDD files: cancelled, nothing written");
    EXPECT_TRUE(fs::is_empty(dir));
  }
  {
    ScriptedUi ui;
    run(ui, dir.string());
    for (const std::string& m : ui.MessageTexts()) ADD_FAILURE() << m;
    EXPECT_EQ(pane(ui), "hypoDD files written in " + Slash(dir) + ": station.dat (" +
                            std::to_string(h.m_nSensors) + " sensors) and phase.pha (1 event(s))");
  }
  const std::string station = ReadAll(dir / "station.dat"), phase = ReadAll(dir / "phase.pha");
  EXPECT_NE(phase.find("\n# "), std::string::npos);
  EXPECT_NE(phase.find(" 0 0 0 2\n"), std::string::npos) << phase;

  doc.m_fTimeStart = 1e8;
  doc.m_fTimeSpan = 10;
  {
    ScriptedUi ui;
    run(ui, dir.string());
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0].rfind("No event lies in the time window (1e+08 to ", 0), 0u)
        << ui.MessageTexts()[0];
    EXPECT_EQ(pane(ui).find("written in"), std::string::npos);
  }
  EXPECT_EQ(ReadAll(dir / "station.dat"), station);
  EXPECT_EQ(ReadAll(dir / "phase.pha"), phase);

  doc.m_fTimeStart = -1e8;
  doc.m_fTimeSpan = 2e8;
  {
    ScriptedUi ui;
    run(ui, (dir / "missing").string());
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("missing/station.dat "), std::string::npos)
        << ui.MessageTexts()[0];
    EXPECT_EQ(pane(ui).find("written in"), std::string::npos);
  }
  h.m_nMinArrivals = minArrivals;
  doc.m_fTimeStart = start;
  doc.m_fTimeSpan = span;
}

TEST(WorkingSheetVM, TheVelocityTableKeepsStrongArrivalsOffTheShotsVertical) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CAEWave& w = *Doc(s).m_pWave;
  const std::vector<KZ_Point3D> saved = h.m_pSensorXYZ;
  h.m_nPulsers = 1;
  h.m_PulserSensor[0] = 0;
  const int n = w.GetNumChannels();
  ASSERT_GE(n, 6);
  for (int c = 0; c < n; ++c) w.m_pPickSN[c] = 0.0f;
  struct Case {
    double x, y, z;
    float sn, t;
    bool used;
  } cases[] = {
      {10, 0, 0, 2.5f, 2.0f, true},    // S/N at the limit
      {0, 10, 0, 2.49f, 2.0f, false},  // just below it
      {0, -10, 0, 5.0f, 0.1f, true},   // travel time at the limit
      {3, 4, 20, 5.0f, 4.0f, false},   // above the shot: 3 and 4 mm aside
      {5, 0, 0, 5.0f, 1.0f, true},     // 5 mm aside
  };
  h.m_pSensorXYZ[0] = {0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    h.m_pSensorXYZ[1 + i] = {cases[i].x, cases[i].y, cases[i].z};
    w.m_pPickSN[1 + i] = cases[i].sn;
    w.m_pPickTime[1 + i] = cases[i].t;
  }
  KZ_MultiVarObj& t = *Doc(s).m_pSheet[0];
  const int rows = use.Grid().VMDataSheet(&t, 0, 0.0f, 0);
  // A second shot appended numbers its rows on.
  const int appended = use.Grid().VMDataSheet(&t, 0, 0.0f, 1);
  h.m_pSensorXYZ = saved;
  ASSERT_EQ(rows, 3);
  ASSERT_EQ(appended, 6);
  const double dist[3] = {10, 10, 5}, tt[3] = {2.0, 0.1, 1.0};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(t.m_ppData[0][r], r);
    EXPECT_NEAR(t.m_ppData[3][r], dist[r], 1e-9);
    EXPECT_NEAR(t.m_ppData[4][r], tt[r], 1e-6);
    EXPECT_NEAR(t.m_ppData[5][r], dist[r] / tt[r], 1e-4);
    EXPECT_NEAR(t.m_ppData[2][r], 0.0, 1e-9);  // every used ray is horizontal
  }
  EXPECT_EQ(t.m_ppData[0][5], 5);
}

TEST(WorkingSheetVM, ShotsTakeTheDetonatorsInTurnAndNextShowsTheShot) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CTremviaDoc& doc = Doc(s);
  ClearRecords(h);
  h.m_nMinArrivals = 0;
  doc.m_fTimeStart = -1e8;
  doc.m_fTimeSpan = 2e8;
  h.m_nPulsers = 3;
  h.m_PulserSensor[0] = 0, h.m_PulserSensor[1] = 1, h.m_PulserSensor[2] = 2;
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  ASSERT_EQ(use.Grid().VMLocationSheet(&t), h.GetNumAE());
  const double want[4] = {0, 1, 2, 0};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(t.m_ppData[0][r], r);
    EXPECT_EQ(t.m_ppData[1][r], want[r]);
    EXPECT_NEAR(t.m_ppData[2][r], h.m_pSensorXYZ[static_cast<int>(want[r])].x, 1e-6);
  }

  h.m_nPulsers = 2;
  ASSERT_TRUE(doc.m_pWave->OpenEvent(7));
  doc.ReadRecordOfEvent();
  use.Grid().SetCurrentSheet(CGridFun::kVMReloc);
  {
    ScriptedUi ui;
    use.Press(0, 3);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Event 8 loaded (000008.WAV): shot P#=0");
  }
  EXPECT_EQ(doc.m_pWave->m_nEvent, 8);
  EXPECT_EQ(use.Text(1, 3), "P#=0");
  // The record in hand follows the event the pages show.
  EXPECT_EQ(h.m_Rec.nIndex, 8);

  // A shot index outside the detonators, and no detonators at all, are refused.
  for (int pulsers : {2, 0}) {
    ScriptedUi ui;
    h.m_nPulsers = pulsers;
    use.Grid().SetCellText(1, 3, "P#=5");
    use.Grid().SetCellText(1, 4, "0: 1-shoot VM data[type=1]");
    t.m_nRows = 7;
    use.Press(0, 4);
    ASSERT_EQ(ui.MessageTexts().size(), 1u) << pulsers;
    EXPECT_EQ(t.m_nRows, 7);
  }
  h.m_nPulsers = 0;
  ASSERT_TRUE(doc.m_pWave->OpenEvent(0));
}

// "5: Re-estimate Mw & Fc" writes only estimates: without a waveform nothing is written
// and the user is told; a locked record, and one whose estimate fails, keep their values.
TEST(WorkingSheetVM, ReestimatingMwAndFcWritesOnlyWhatItEstimated) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CTremviaDoc& doc = Doc(s);
  auto run = [&] {
    use.Grid().SetCurrentSheet(CGridFun::kVMReloc);
    use.Grid().SetCellText(1, 21, "5: Re-estimate Mw & Fc");
    use.Press(0, 21);
  };
  auto mark = [&](int i, int arrivals, int flags) {
    ASSERT_TRUE(h.GetAEH(i));
    if (arrivals >= 0) h.m_Rec.nArrivals = static_cast<std::int8_t>(arrivals);
    h.m_Rec.nFlags = static_cast<std::uint8_t>(flags);
    h.m_Rec.fFc = 0.111f;
    h.m_Rec.fMw = -7.5f;
    ASSERT_TRUE(h.PutAEH(i, false));
  };
  auto fcMw = [&](int i) {
    EXPECT_TRUE(h.GetAEH(i));
    return std::make_pair(h.m_Rec.fFc, h.m_Rec.fMw);
  };
  const std::pair<float, float> kept{0.111f, -7.5f};

  // As the program starts: no waveform loaded.
  mark(0, 8, 0);
  {
    ScriptedUi ui;
    std::unique_ptr<CAEWave> loaded = std::move(doc.m_pWave);
    doc.m_pWave = std::make_unique<CAEWave>();
    run();
    doc.m_pWave = std::move(loaded);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("no waveform file is loaded"), std::string::npos);
  }
  EXPECT_EQ(fcMw(0), kept);

  // Events 17 to 19, located: 17 then keeps only 3 arrivals, 18 is locked, 19 is estimated.
  for (int i = 17; i <= 19; ++i) {
    ASSERT_TRUE(doc.m_pWave->OpenEvent(i));
    ASSERT_TRUE(h.GetAEH(i));
    h.m_Rec.nFlags = 0;
    doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
    ASSERT_TRUE(doc.ProcessCurrentEvent(2, true, 0, 0, 0, 0));
    ASSERT_GT(h.m_Rec.nArrivals, 4) << i;
  }
  mark(17, 3, AEH_FLAG_LOCATED);
  mark(18, -1, AEH_FLAG_LOCATED | AEH_FLAG_LOCKED);
  mark(19, -1, AEH_FLAG_LOCATED);
  ASSERT_TRUE(doc.m_pWave->OpenEvent(17));
  // Event 17 in hand with its own record, as opening it gives: the picks made above and
  // left in memory are not what the run is asked about.
  doc.ReadRecordOfEvent();
  {
    ScriptedUi ui;
    run();
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string text = ui.MessageTexts()[0];
    EXPECT_NE(text.find("re-estimated and saved: 1."), std::string::npos) << text;
    EXPECT_NE(text.find("2 records were left as they were (the first: event 17): 1 locked, 1 "
                        "with fewer than 5 arrivals"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(fcMw(17), kept);
  EXPECT_EQ(fcMw(18), kept);
  EXPECT_TRUE(h.m_Rec.nFlags & AEH_FLAG_LOCKED);
  const auto [fc, mw] = fcMw(19);
  EXPECT_NEAR(fc, 0.325, 0.05);  // the sample's source frequency (MHz)
  EXPECT_NE(mw, -7.5f);
  EXPECT_EQ(doc.m_pWave->m_nEvent, 19);  // the last file stays loaded

  // Event 19's samples all 0, as in a full-length file of zeros: its arrivals give no
  // amplitude and no spectrum. It is no re-estimate: the known values stay, counted.
  std::fill(doc.m_pWave->m_pSamples.begin(), doc.m_pWave->m_pSamples.end(), std::int16_t{0});
  {
    ScriptedUi ui;
    run();
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string text = ui.MessageTexts()[0];
    EXPECT_NE(text.find("re-estimated and saved: 0."), std::string::npos) << text;
    EXPECT_NE(text.find("1 whose estimate left Mw or Fc unknown"), std::string::npos) << text;
    EXPECT_NE(text.find("event 19: Mw unknown"), std::string::npos) << text;
  }
  EXPECT_EQ(fcMw(19), std::make_pair(fc, mw));

  // A specimen size in micrometres: whatever the arrivals give, the known values are
  // never erased.
  ASSERT_TRUE(doc.m_pWave->OpenEvent(19));
  const float size[4] = {h.m_fSizeX, h.m_fSizeY, h.m_fSizeZ, h.m_fDiameter};
  h.m_fSizeX *= 1000, h.m_fSizeY *= 1000, h.m_fSizeZ *= 1000, h.m_fDiameter *= 1000;
  {
    ScriptedUi ui;
    run();
  }
  h.m_fSizeX = size[0], h.m_fSizeY = size[1], h.m_fSizeZ = size[2], h.m_fDiameter = size[3];
  const auto [fcMicro, mwMicro] = fcMw(19);
  EXPECT_GT(fcMicro, 0.0f);
  EXPECT_GT(mwMicro, AEH_MAG_UNKNOWN);
  ClearRecords(h);
  ASSERT_TRUE(doc.m_pWave->OpenEvent(0));
}

TEST(WorkingSheetVM, CheckBoxesAndListsReachTheOptionBlock) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  const struct {
    int sheet;
    long row;
    int* field;
  } checks[] = {{CGridFun::kVMReloc, 11, &h.m_bFixX},
                {CGridFun::kVMReloc, 12, &h.m_bFixY},
                {CGridFun::kVMReloc, 13, &h.m_bFixZ}};
  for (const auto& c : checks)
    for (int v : {1, 0}) {
      use.Grid().SetCurrentSheet(c.sheet);
      use.Grid().SetCellText(0, c.row, v ? "1" : "0");
      use.Notify(0, c.row, SGN_CHECK_CHANGED);
      EXPECT_EQ(*c.field, v) << c.row;
    }
  const struct {
    int sheet;
    long row;
    const char* line;
    int* field;
    int want;
  } lists[] = {{CGridFun::kVMReloc, 16, "2: cos(A)^2", &h.m_nMwFcSensCorr, 2},
               {CGridFun::kMec, 3, "1: Amplitude", &h.m_nMecData, 1},
               {CGridFun::kMec, 4, "0: 1", &h.m_nMecSensCorr, 0},
               {CGridFun::kMec, 4, "2: cos(A)^2", &h.m_nMecSensCorr, 2}};
  for (const auto& l : lists) {
    use.Choose(1, l.row, l.line, l.sheet);
    EXPECT_EQ(*l.field, l.want) << l.line;
  }
}

// "HypoDD_Quintar.." starts the program picked in its file dialog, wherever it lies, with
// the system's own shell; one that cannot run is named in one box with the reason.
TEST(WorkingSheetVM, TheHypoDDProgramPickedIsStartedOrABoxSaysWhyNot) {
  Session& s = Open();
  Use use(s);
  plat::QtShell qtShell;
  plat::Shell* previous = plat::InstallShell(&qtShell);
  const fs::path dir = Scratch("hypodd");
  const fs::path ran = dir / "ran.txt";
  const fs::path program = dir / "HypoDD_Quintar.exe";
  std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << ran.string() << ".tmp'\nmv '"
                         << ran.string() << ".tmp' '" << ran.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  const fs::path copied = dir / "copied" / "HypoDD_Quintar.exe";
  fs::create_directories(copied.parent_path());
  std::ofstream(copied) << "MZ";
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Specify HypoDD_Quintar.exe file!", program.string());
    ClickCell(use, CGridFun::kVMReloc, 1, 25);
    for (int i = 0; i < 500 && !fs::exists(ran); ++i) QTest::qWait(10);
    EXPECT_EQ(ReadAll(ran), "0\n");  // started, with no arguments
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "HypoDD_Quintar started: " + program.string());
  }
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Specify HypoDD_Quintar.exe file!", copied.string());
    ClickCell(use, CGridFun::kVMReloc, 1, 25);
    const std::vector<std::string> said = ui.MessageTexts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("HypoDD_Quintar could not be started: " + copied.string() + "\n", 0),
              0u)
        << said[0];
    EXPECT_NE(said[0].find("not marked as a program"), std::string::npos) << said[0];
  }
  plat::InstallShell(previous);
}

// Every command of the tab that did something says it in the status bar; one that did
// nothing, or has no action here, says why in one box.
TEST(WorkingSheetVM, EveryCommandSaysWhatItDidOrWhyNot) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CGridFun& g = use.Grid();
  KZ_MultiVarObj& second = *doc.m_pSheet[1];
  second.SetSize(0, 0);
  second.m_nColumns = second.m_nRows = 0;
  doc.ClearEventList();
  const struct {
    long row;
    const char* item;  // the "Do.." line, or nullptr for a button of its own
    std::string pane;  // the status bar's text begins so, or
    std::string box;   // the one box holds this
  } cases[] = {
      {6, nullptr, "Velocity data: the table was empty already", ""},
      {21, "0: Up/Down[type=1]", "", "needs 10 listed events or more; the event list holds 0"},
      {21, "1: Pulse width[type=1]", "", "\"Pulse width\" has no action in this program"},
      {21, "2: Location data [type=1]", "", "\"Location data\" has no action in this program"},
      {21, "3: Clear location data", "Location data cleared", ""},
      {21, "4: Reload location data", "Location data reloaded: ", ""},
      {24, "1: Create default ph2dt_MS_inp", "", "no file was written"},
      {24, "2: Create default HypoDD_inp", "", "no file was written"},
      {4, "1: All-shoot of one VM[type=1]", "Data sheet shown: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item ? c.item : "Clear..");
    g.SetCurrentSheet(CGridFun::kVMReloc);
    if (c.item) g.SetCellText(1, c.row, c.item);
    ScriptedUi ui;
    ClickColumn0(use, CGridFun::kVMReloc, c.row);
    const std::vector<std::string> boxes = ui.MessageTexts();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
      ASSERT_FALSE(ui.PaneTexts().empty());
      EXPECT_EQ(ui.PaneTexts().back().text.rfind(c.pane, 0), 0u) << ui.PaneTexts().back().text;
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
      EXPECT_EQ(ui.Shown().size(), 1u);  // no folder or file asked for
    }
  }
  // A table with rows is cleared and says how many.
  second.SetSize(6, 10);
  second.m_nColumns = 6;
  second.m_nRows = 3;
  {
    ScriptedUi ui;
    ClickColumn0(use, CGridFun::kVMReloc, 6);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Velocity data cleared: 3 row(s) removed");
    EXPECT_EQ(second.m_nRows, 0);
  }
  g.SetCellText(1, 21, "0: Up/Down[type=1]");
  g.SetCellText(1, 24, "0: Create phase and station file");
  g.SetCellText(1, 4, "0: 1-shoot VM data[type=1]");
  doc.BuildEventList(0, use.Hypo().GetNumAE() - 1, 0, 0);
}

// ---------------------------------------------------------------- Mec

// A main series of three samples with two gauge pairs in micro-strain.
std::unique_ptr<KZ_TSdata> GaugeSeries(const CAEHypo& h, const std::vector<std::vector<int>>& v) {
  auto ts = std::make_unique<KZ_TSdata>();
  const char* names[7] = {"Stress",    "Confining", "Displacement", "Strain A1",
                          "Strain C1", "Strain A2", "Strain C2"};
  EXPECT_TRUE(ts->Alloc(7, static_cast<int>(v.size()) + 2, false, nullptr));
  for (int c = 0; c < 7; ++c) {
    std::snprintf(ts->m_pChannel[c].szName, sizeof ts->m_pChannel[c].szName, "%s", names[c]);
    ts->m_pChannel[c].dScale = 1.0;
    ts->m_pChannel[c].fBase = 0.0f;
    ts->m_pChannel[c].fOffset = 0.0f;
    ts->m_pChannel[c].nEnabled = 1;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    ts->m_pTime[i] = 1000.0 * static_cast<double>(i);
    for (int c = 0; c < 7; ++c) ts->m_ppData[c][i] = v[i][c];
  }
  ts->m_nSamples = static_cast<int>(v.size());
  ts->m_tStart = plat::MakeLocalTime(h.m_tmStart).value_or(0);
  return ts;
}

// Every value cell of the tab's parameter rows can be edited and every row keeps its
// notes, with and without the series rows.
TEST(WorkingSheetMec, ParameterRowsAreEditableAndKeepTheirNotes) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  doc.m_pTS = GaugeSeries(h, {{10, 1, 0, 100, -50, 300, -150}});
  doc.m_pAddTS[0] = GaugeSeries(h, {{10, 1, 0, 100, -50, 300, -150}});
  CGridFun& g = use.Grid();
  g.SetupMecSheet();
  const struct {
    long row;
    bool col2;  // column 2 holds a value too
    const char* notes;
  } rows[] = {
      {1, true, "Minimum number of first motions"},
      {2, true, "Minimum number of Up(push) and Down(pull) for a shear event"},
      {12, false, "Smoothing with given window width"},
      {13, true, "Resample the data with given minimum interval and sensitivity"},
      {22, false, "Smoothing with given window width"},
      {23, true, "Resample the data with given minimum interval and sensitivity"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_TRUE(g.IsCellEditable(1, r.row));
    EXPECT_EQ(g.IsCellEditable(2, r.row), r.col2);
    EXPECT_FALSE(g.IsCellEditable(3, r.row));
    EXPECT_EQ(use.Text(3, r.row), r.notes);
  }
  EXPECT_EQ(use.Text(2, 1).rfind("Acri=", 0), 0u);
  EXPECT_EQ(use.Text(2, 2).rfind("nD=", 0), 0u);
  EXPECT_EQ(use.Text(2, 13), "Sens=50");
  // The amplitude criterion and the down count typed into their cells reach the options.
  use.Dialog()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(use.Dialog()));
  QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
  QWidget* editor = SGWidgetOf(g.m_defEditCtrl);
  for (const auto& [row, typed] : {std::pair{1L, "Acri=0.45"}, std::pair{2L, "nD=3"}}) {
    RECT r{};
    g.GetCellRect(2, row, &r);
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_TRUE(g.m_editInProgress) << row;
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  EXPECT_NEAR(h.m_fMecAcri, 0.45, 1e-6);
  EXPECT_EQ(h.m_nMecMinDown, 3);
  doc.m_pTS.reset();
  doc.m_pAddTS[0].reset();
  g.SetupMecSheet();
}

// Every "Do.." cell of every tab is a push button; on "Mec" a mouse click on each of the
// three runs its line: the mechanism of the current event, the mean-strain table and the
// combined table.
TEST(WorkingSheetMec, EveryDoCellIsAButtonAndAClickRunsItsLine) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = 100.0;
  doc.m_pTS = GaugeSeries(h, {{10, 1, 0, 100, -50, 300, -150}, {20, 2, 0, 200, -60, 400, -160}});
  doc.m_pAddTS[0] = GaugeSeries(h, {{10, 1, 0, 100, -50, 300, -150}, {20, 2, 0, 200, -60, 400, -160}});
  CGridFun& g = use.Grid();
  g.BuildAllSheets();
  int found = 0;
  for (int sheet = 0; sheet < CGridFun::kSheets; ++sheet) {
    g.SetCurrentSheet(sheet);
    for (long row = 0; row < g.GetRowCount(); ++row)
      for (int col = 0; col < g.GetColumnCount(); ++col) {
        const char* t = g.GetCellText(col, row);
        if (!t || std::string(t) != "Do..") continue;
        ++found;
        EXPECT_EQ(g.GetCellTypeOfCell(col, row), g.GetCellTypeByIndex(g.m_nButtonIndex))
            << "sheet " << sheet << " cell " << col << "," << row;
      }
  }
  EXPECT_GE(found, 10);
  // A plain text longer than its cell ends in a mark instead of being cut.
  g.SetCurrentSheet(CGridFun::kVMReloc);
  ASSERT_EQ(use.Text(0, 1), "Velocity measurement data");
  CSGCell text;
  g.GetCell(0, 1, &text);
  EXPECT_EQ(text.GetCellTypeStyle() & SGCT_ELLIPSIS, SGCT_ELLIPSIS);
  // ... and the title of the velocity measurement has the room to show whole.
  {
    RECT r{};
    g.GetCellRect(0, 1, &r);
    const QFontMetrics fm(SGWidgetOf(*g.m_CUGGrid)->font());
    EXPECT_GT(r.right - r.left, fm.horizontalAdvance("Velocity measurement data") + 8);
  }

  auto click = [&](long row) { ClickColumn0(use, CGridFun::kMec, row); };
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  t.m_strHeader[0].clear();
  click(16);
  EXPECT_EQ(t.m_strHeader[0].rfind("Mean strain. ID:", 0), 0u);
  t.m_nColumns = 0;
  click(26);
  EXPECT_EQ(t.m_nColumns, 14);  // the seven columns of each series
  use.recorder.hints.clear();
  click(5);
  EXPECT_NE(std::find(use.recorder.hints.begin(), use.recorder.hints.end(), HINT_SOURCE),
            use.recorder.hints.end());
  doc.m_pTS.reset();
  doc.m_pAddTS[0].reset();
  g.BuildAllSheets();
}

TEST(WorkingSheetMec, GaugeReadingsBeyondTheLimitAreLeftOutOfTheMeans) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = 100.0;
  doc.m_pTS = GaugeSeries(h, {{10, 1, 0, 100, -50, 300, -150},
                              {20, 2, 50, 60000, 0, 60001, 0},
                              {30, 3, 90, 70000, 0, 70000, 0}});
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  ASSERT_EQ(use.Grid().MeanStrainSheet(&t), 2);  // no pair counts at the last sample
  EXPECT_DOUBLE_EQ(t.m_ppData[0][1], 1.0);
  EXPECT_DOUBLE_EQ(t.m_ppData[1][1], 20.0);
  // 60000 counts, 60001 does not, and the one pair left is halved.
  EXPECT_NEAR(t.m_ppData[4][1], (60000.0 / 2 - 200.0) * 1e-4, 1e-9);
  EXPECT_NEAR(t.m_ppData[5][1], (0.0 - -100.0) * 1e-4, 1e-9);
  EXPECT_NEAR(t.m_ppData[6][1], ((30000.0 + 0) - (200.0 - 200.0)) * 1e-4, 1e-9);
  EXPECT_NEAR(t.m_ppData[3][1], 0.1 / h.m_fSizeZ * 50.0, 1e-6);
  EXPECT_EQ(t.m_strHeader[0].rfind("Mean strain. ID:", 0), 0u);

  // No "Strain" channel from index 2 on: no table.
  for (int c = 2; c < 7; ++c) std::snprintf(doc.m_pTS->m_pChannel[c].szName, 8, "Gauge");
  EXPECT_EQ(use.Grid().MeanStrainSheet(&t), 0);
  doc.m_pTS.reset();
}

TEST(WorkingSheetMec, TheCombinedTableJoinsTheAdditionalSeriesAtTheMainSeriesTimes) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = 1000.0;
  std::vector<std::vector<int>> main;
  for (int i = 0; i < 200; ++i) main.push_back({i, 1, 0, 10 * i, -5 * i, 10 * i, -5 * i});
  doc.m_pTS = GaugeSeries(h, main);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  for (int samples : {50, 100}) {
    auto add = std::make_unique<KZ_TSdata>();
    ASSERT_TRUE(add->Alloc(2, samples + 2, false, nullptr));
    for (int c = 0; c < 2; ++c) add->m_pChannel[c].dScale = 1.0;
    for (int j = 0; j < samples; ++j) {
      add->m_pTime[j] = 1000.0 * j;
      add->m_ppData[0][j] = 3 * j;
      add->m_ppData[1][j] = -j;
    }
    add->m_nSamples = samples;
    add->m_tStart = doc.m_pTS->m_tStart;
    doc.m_pAddTS[0] = std::move(add);
    ASSERT_EQ(use.Grid().CombinedDataSheet(&t), samples) << samples;
    EXPECT_EQ(t.m_nColumns, 9);
    // Sample 7 of the additional series meets the main series' sample 7.
    EXPECT_DOUBLE_EQ(t.m_ppData[0][7], 7.0);
    EXPECT_DOUBLE_EQ(t.m_ppData[1][7], 7.0);
    EXPECT_NEAR(t.m_ppData[4][7], 70 * 1e-4, 1e-12);
    EXPECT_DOUBLE_EQ(t.m_ppData[7][7], 21.0);
    EXPECT_DOUBLE_EQ(t.m_ppData[8][7], -7.0);
    EXPECT_EQ(t.m_Columns[7].m_nPlotStyle, samples < 100 ? 3 : 2) << samples;
    EXPECT_EQ(t.m_strHeader[1].rfind("START_TIME: ", 0), 0u);
  }
  // The START_TIME line names the time the Time column counts from (the experiment's start
  // plus the window start), also when the catalogue's reference time lies 96 minutes later.
  const std::tm savedRef = h.m_tmRef;
  h.m_tmRef = h.m_tmStart;
  h.m_tmRef.tm_hour += 1;
  h.m_tmRef.tm_min += 36;
  doc.m_fTimeStart = 30.0;
  ASSERT_GT(use.Grid().CombinedDataSheet(&t), 0);
  EXPECT_DOUBLE_EQ(t.m_ppData[0][0], 0.0);  // the additional series' sample at 30 s
  EXPECT_DOUBLE_EQ(t.m_ppData[7][0], 90.0);
  const std::tm zero = *plat::LocalTime(*plat::MakeLocalTime(h.m_tmStart) + 30);
  const std::string want =
      plat::Format("START_TIME: %04d/%02d/%02d %02d:%02d:%02d", zero.tm_year + 1900,
                   zero.tm_mon + 1, zero.tm_mday, zero.tm_hour, zero.tm_min, zero.tm_sec);
  EXPECT_EQ(t.m_strHeader[1].substr(0, want.size()), want);
  h.m_tmRef = savedRef;
  doc.m_fTimeStart = 0.0;
  doc.m_pAddTS[0].reset();
  doc.m_pTS.reset();
}

// The status of a solved record closes the event's parenthesis before its mechanism.
TEST(WorkingSheetMec, TheStatusOfASolvedRecordHasNoStrayParenthesis) {
  AEHRecord rec{};
  rec.fX = 1.0f;
  rec.fY = 12.25f;
  rec.fZ = -3.0f;
  rec.nArrivals = 8;
  rec.fStrike = 51.0f;
  rec.fDip = 75.0f;
  rec.fRake = 34.0f;
  EXPECT_EQ(CGridFun::MechanismStatus(3, rec, 1), "AE#3 ( 1.0, 12.2, -3.0 M08), Mech(51 75 34)");
  EXPECT_EQ(CGridFun::MechanismStatus(3, rec, 0), "AE#3 ( 1.0, 12.2, -3.0 M08)");
}

// A time window that holds no listed event (after every one, or between two) solves
// nothing, and says so; the catalogue is left as it was.
TEST(WorkingSheetMec, SelectedEventsOfAnEmptyWindowSolveNothing) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  ClearRecords(h);
  doc.BuildEventList(0, h.GetNumAE() - 1, 0, 0);
  ASSERT_FALSE(doc.m_EventList.empty());
  const std::string before = ReadAll(Experiment() / "Cube.aeh");
  const double start = doc.m_fTimeStart, span = doc.m_fTimeSpan;
  // After every listed event; then between the first two.
  const double t0 = doc.m_EventList[0]->time, t1 = doc.m_EventList[1]->time;
  ASSERT_LT(t0, t1);
  const double windows[][2] = {{1e8, 10}, {t0 + (t1 - t0) / 4 - doc.WindowOrigin(), (t1 - t0) / 2}};
  for (const auto& w : windows) {
    doc.m_fTimeStart = w[0];
    doc.m_fTimeSpan = w[1];
    ScriptedUi ui;
    EXPECT_EQ(use.Grid().SolveMechanisms(-1), 0);
    EXPECT_EQ(ui.PaneTexts().back().text, "No event in the time window: no mechanism solved");
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
    EXPECT_EQ(ReadAll(Experiment() / "Cube.aeh"), before);
  }
  doc.m_fTimeStart = start;
  doc.m_fTimeSpan = span;
  {
    // The user's input stops the batch at the answer Yes.
    doc.m_fTimeStart = -1e8;
    doc.m_fTimeSpan = 2e8;
    ScriptedUi ui;
    ui.InputPendingAfter(2);
    ui.ExpectMessage("Press YES to cancel", IDYES);
    use.Grid().SolveMechanisms(-1);
    ASSERT_EQ(ui.PaneTexts().size(), 4u);
    EXPECT_NE(ui.PaneTexts().back().text.find("0 of 3 event(s) solved, stopped by the user"),
              std::string::npos)
        << ui.PaneTexts().back().text;
    doc.m_fTimeStart = start;
    doc.m_fTimeSpan = span;
  }
  {
    // With an empty event list not even the current event is solved, and the status bar
    // says so instead of keeping an earlier event's mechanism.
    ScriptedUi ui;
    ui.SetPaneText(0, "AE#2 ( 1.0, 2.0, 3.0 M08), Mech(51 75 34)", false);
    doc.ClearEventList();
    EXPECT_EQ(use.Grid().SolveMechanisms(3), 0);
    EXPECT_EQ(ui.PaneTexts().back().text,
              "No located event in the event list: no mechanism solved");
  }
}

// Mechanisms over the time window are solved from the arrivals the records hold: the
// file loaded under one record's number (here another recording than record 0's, as a
// copy from another experiment would be) is not what they store, so the run asks nothing
// about it and solves that record as any other.
TEST(WorkingSheetMec, AWindowRunAsksNothingAboutTheFileInHand) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  ASSERT_TRUE(doc.m_pWave && doc.m_pWave->m_nEvent == 0);
  doc.BuildEventList(0, h.GetNumAE() - 1, 0, 0);
  ASSERT_FALSE(doc.m_EventList.empty());
  AEWHeader& hd = *doc.m_pWave->m_pHeader;
  const AEWHeader kept = hd;
  hd.nDay = static_cast<std::int16_t>(hd.nDay % 28 + 1);
  const double start = doc.m_fTimeStart, span = doc.m_fTimeSpan;
  doc.m_fTimeStart = -1e8;
  doc.m_fTimeSpan = 2e8;
  ScriptedUi ui;
  use.Grid().SolveMechanisms(-1);
  hd = kept;
  doc.m_fTimeStart = start;
  doc.m_fTimeSpan = span;
  EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
  const std::string said = ui.PaneTexts().back().text;
  EXPECT_EQ(said.find("left"), std::string::npos) << said;
  EXPECT_EQ(said.rfind("Mechanisms of records 0 to ", 0), 0u) << said;
}

// "0: Current event" solves the record the catalogue holds: for an event without one (a
// result processed and not stored, numbered past the catalogue's end) it says so and
// writes nothing.
TEST(WorkingSheetMec, TheCurrentEventWithoutARecordIsSaidAndNothingIsWritten) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  doc.BuildEventList(0, h.GetNumAE() - 1, 0, 0);
  ASSERT_FALSE(doc.m_EventList.empty());
  const int n = h.GetNumAE();
  // The result in hand: a located record, under a number the catalogue does not hold.
  ASSERT_TRUE(h.GetAEH(1));
  h.m_Rec.nArrivals = 8;
  h.m_Rec.nIndex = n;
  const std::string before = ReadAll(Experiment() / "Cube.aeh");
  ScriptedUi ui;
  use.Grid().SetCurrentSheet(CGridFun::kMec);
  use.Grid().SetCellText(1, 5, "0: Current event");
  ClickColumn0(use, CGridFun::kMec, 5);
  EXPECT_EQ(ui.PaneTexts().back().text,
            plat::Format("Event %d has no catalogue record: no mechanism solved", n));
  EXPECT_EQ(h.GetNumAE(), n);
  EXPECT_EQ(ReadAll(Experiment() / "Cube.aeh"), before);
  ASSERT_TRUE(h.GetAEH(1));
}

// ---------------------------------------------------------------- T-M

int g_waits = 0;
void CountWait(int units) {
  EXPECT_EQ(units, 10000);
  ++g_waits;
}

void ChooseTM(Use& use, const char* item) {
  use.Grid().SetCurrentSheet(CGridFun::kTM);
  use.Grid().SetCellText(1, 12, item);
}

TEST(WorkingSheetTM, SlicesStartOneMatchingProgramEachAndWaitAfterEvery) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("slices");
  const std::string N = (dir / "N_ML_CC_AE_pars.txt").string();
  plat::testing::FakeShell shell;
  use.Grid().m_pfnWait = CountWait;
  g_waits = 0;
  ChooseTM(use, "4: Matching & Location");
  use.Grid().SetCellText(1, 11, "0");
  use.Grid().SetCellText(2, 11, "500");
  use.Grid().SetCellText(3, 11, "200");
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Parameter file for ML_CC_AE", N);
    use.Press(0, 12);
  }
  ASSERT_EQ(shell.calls.size(), 3u);
  const char* want[3] = {";00000;00199;", ";00200;00399;", ";00400;00599;"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shell.calls[i].parameters, N + want[i]);
    EXPECT_EQ(shell.calls[i].verb, "open");
    EXPECT_NE(shell.calls[i].file.find("Sylvor_AE"), std::string::npos);
  }
  EXPECT_EQ(g_waits, 3);
  EXPECT_TRUE(fs::exists(N));
  // The slices' scans get the experiment's P velocities for events whose records have none.
  TMPars written;
  InitTMParameters(written);
  ASSERT_TRUE(ReadTMParameters(N, written));
  const CAEHypo& h = use.Hypo();
  ASSERT_GT(h.m_nVelEntries, 0);
  ASSERT_GT(h.m_fVel[0][0], 0.0f);
  EXPECT_NEAR(written.m_fVx, h.m_fVel[0][0], 0.005);
  EXPECT_NEAR(written.m_fVy, h.m_fVel[0][1], 0.005);
  EXPECT_NEAR(written.m_fVz, h.m_fVel[0][2], 0.005);

  // A slice of one runs the scan here and asks for no file.
  shell.calls.clear();
  use.Grid().SetCellText(2, 11, "1");
  use.Grid().SetCellText(3, 11, "1");
  {
    ScriptedUi ui;
    use.Press(0, 12);
    for (const auto& p : ui.Shown()) EXPECT_EQ(p.kind, Prompt::Message) << p.text;
  }
  EXPECT_TRUE(shell.calls.empty());
  use.Grid().m_pfnWait = nullptr;
}

// "5: Lunch Sylvor_AE" clicked says that the program started, or that it could not be
// started; the slices of "4: Matching & Location" stop at the first refused start.
TEST(WorkingSheetTM, AMatchingProgramThatCannotStartIsSaid) {
  Session& s = Open();
  Use use(s);
  plat::testing::FakeShell shell;
  use.Grid().m_pfnWait = CountWait;
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts);
    shell.succeed = starts;
    shell.calls.clear();
    ScriptedUi ui;
    ChooseTM(use, "5: Lunch Sylvor_AE");
    ClickColumn0(use, CGridFun::kTM, 12);
    ASSERT_EQ(shell.calls.size(), 1u);
    if (starts) {
      EXPECT_TRUE(ui.MessageTexts().empty());
      ASSERT_FALSE(ui.PaneTexts().empty());
      EXPECT_EQ(ui.PaneTexts().back().text, "Matching program started: " + shell.calls[0].file);
    } else {
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{
                                       "The matching program could not be started: " +
                                       shell.calls[0].file + "\n" + shell.failure + "."});
    }
  }
  shell.calls.clear();
  ChooseTM(use, "4: Matching & Location");
  use.Grid().SetCellText(1, 11, "0");
  use.Grid().SetCellText(2, 11, "500");
  use.Grid().SetCellText(3, 11, "200");
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Parameter file for ML_CC_AE",
                        (Scratch("refused") / "N.txt").string());
    ClickColumn0(use, CGridFun::kTM, 12);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
  }
  EXPECT_EQ(shell.calls.size(), 1u);
  use.Grid().SetCellText(2, 11, "1");
  use.Grid().SetCellText(3, 11, "1");
  use.Grid().m_pfnWait = nullptr;
}

// "2: Cross correlation" says which template folder is missing or holds no templates
// instead of ending silently.
TEST(WorkingSheetTM, CrossCorrelationSaysWhatIsMissing) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("cc");
  const std::string missing = Slash(dir / "NoTemplates");
  const std::string empty = Slash(dir / "Templates");
  fs::create_directories(empty);
  const std::string keep = use.Text(1, 8);
  ChooseTM(use, "2: Cross correlation");
  for (const auto& [folder, said] : {std::pair{missing, "Template folder not found: "},
                                     std::pair{empty, "No template files (T_*.*) in "}}) {
    SCOPED_TRACE(folder);
    use.Grid().SetCellText(1, 8, folder.c_str());
    ScriptedUi ui;
    use.Press(0, 12);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{said + folder});
  }
  use.Grid().SetCellText(1, 8, keep.c_str());
}

// "4: Matching & Location" in this process says what it found, or why it could not run.
TEST(WorkingSheetTM, MatchingSaysWhatIsMissing) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("match");
  const std::string missing = Slash(dir / "NoTemplates");
  const std::string empty = Slash(dir / "Templates");
  const std::string output = Slash(dir / "ML");
  const std::string noOutput = Slash(dir / "NoML");
  fs::create_directories(empty);
  fs::create_directories(output);
  const std::string keep[6] = {use.Text(1, 8), use.Text(1, 10), use.Text(3, 11),
                               use.Text(1, 9), use.Text(1, 11), use.Text(2, 11)};
  ChooseTM(use, "4: Matching & Location");
  use.Grid().SetCellText(3, 11, "0");  // in this process
  const struct {
    std::string templates, output, said;
  } cases[] = {
      {missing, output, "Template folder not found: " + missing},
      {empty, noOutput,
       "Output folder not found: " + noOutput +
           "\nThe matching log and the detected events are written there; make it or choose "
           "another (O. Path..). Nothing was run."},
      {empty, output, "No template files (*.sg2) in " + empty + ". Nothing was written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    use.Grid().SetCellText(1, 8, c.templates.c_str());
    use.Grid().SetCellText(1, 10, c.output.c_str());
    ScriptedUi ui;
    use.Press(0, 12);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{c.said});
  }
  // With a template and an event holding a copy of it: what was scanned and found.
  {
    const std::string waves = Slash(dir / "wave");
    fs::create_directories(waves);
    const auto tpl = tmsynth::MakeTemplates(1, 31);
    KZ_WaveDataSeg2 t, e;
    tmsynth::FillTemplate(t, tpl[0], 6000, 12, 8.0, 500);
    ASSERT_EQ(t.SaveSeg2(empty + "000001.sg2", 0, 0, 1), 1);
    tmsynth::Copy copy;
    copy.t0 = 80.0;
    tmsynth::FillRecord(e, tpl, {copy}, 6000, 8.0, 900);
    ASSERT_EQ(e.SaveSeg2(waves + "000003.sg2", 0, 0, 1), 1);
    use.Grid().SetCellText(1, 8, empty.c_str());
    use.Grid().SetCellText(1, 9, waves.c_str());
    use.Grid().SetCellText(1, 10, output.c_str());
    use.Grid().SetCellText(1, 11, "3");
    use.Grid().SetCellText(2, 11, "3");
    ScriptedUi ui;
    // The tab's default band, 0.1 to 3.0 MHz, passes the Nyquist frequency of these 5 MHz
    // records: refused before the log is made (the run turned every sample into NaN).
    const std::string keepHigh = use.Text(2, 3);
    EXPECT_EQ(keepHigh, "3.00");
    use.Press(0, 12);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0],
              "The band-pass of the template matching, 0.1 to 3 MHz, does not fit records "
              "sampled at 5 MHz: both corners must lie above 0 and below the Nyquist frequency, "
              "2.5 MHz. Nothing was written.");
    EXPECT_FALSE(fs::exists(output + "Log_000003_000003.txt"));
    EXPECT_FALSE(fs::exists(output + "Log_000003_000003_OK.txt"));
    use.Grid().SetCellText(2, 3, "1.50");
    use.Press(0, 12);
    ASSERT_EQ(ui.MessageTexts().size(), 2u);
    const std::string said = ui.MessageTexts()[1];
    EXPECT_EQ(said.rfind("Template matching of AE 3 to 3 with 1 templates: ", 0), 0u) << said;
    EXPECT_NE(said.find(" events detected. Log in " + output), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(output + "Log_000003_000003_OK.txt") ||
                fs::exists(output + "Log_000003_000003.txt"));
    // A range of which the run could read one event, detected by the run above: it scans
    // nothing, so it writes no log named as a finished run; it says what it passed over.
    use.Grid().SetCellText(1, 11, "2");
    use.Grid().SetCellText(2, 11, "5");
    use.Press(0, 12);
    ASSERT_EQ(ui.MessageTexts().size(), 3u);
    EXPECT_EQ(ui.MessageTexts()[2],
              "No event from 2 through 5 was scanned: 3 missing or unreadable file(s), 1 "
              "detected by an earlier run. Nothing was written.");
    EXPECT_FALSE(fs::exists(output + "Log_000002_000005_OK.txt"));
    EXPECT_FALSE(fs::exists(output + "Log_000002_000005.txt"));
    use.Grid().SetCellText(2, 3, keepHigh.c_str());
  }
  use.Grid().SetCellText(1, 8, keep[0].c_str());
  use.Grid().SetCellText(1, 10, keep[1].c_str());
  use.Grid().SetCellText(3, 11, keep[2].c_str());
  use.Grid().SetCellText(1, 9, keep[3].c_str());
  use.Grid().SetCellText(1, 11, keep[4].c_str());
  use.Grid().SetCellText(2, 11, keep[5].c_str());
}

TEST(WorkingSheetTM, FoldersComeFromTheWaveformsParentFolder) {
  const struct {
    const char *wave, *base, *templates, *output;
  } cases[] = {
      {"D:\\exp\\wav\\000001.sg2", "D:\\exp\\", "D:\\exp\\Templates\\", "D:\\exp\\ML\\"},
      {"E:\\wav\\000001.sg2", "E:\\wav\\", "E:\\wav\\Templates\\", "E:\\wav\\ML\\"},
      {"/data/exp/wav/000001.WAV", "/data/exp/", "/data/exp/Templates/", "/data/exp/ML/"},
      {"/wav/000001.WAV", "/wav/", "/wav/Templates/", "/wav/ML/"},
  };
  for (const auto& c : cases) {
    std::string t, w, o;
    TM_BaseFolders(c.wave, &t, &w, &o);
    EXPECT_EQ(w, c.base) << c.wave;
    EXPECT_EQ(t, c.templates) << c.wave;
    EXPECT_EQ(o, c.output) << c.wave;
  }
}

// Clicks the tab of `sheet` in the working sheet's tab strip with the mouse.
void ClickSheetTab(Use& use, int sheet) {
  CGridFun& g = use.Grid();
  if (!use.Dialog()->isVisible()) use.Dialog()->show();
  QApplication::processEvents();
  QWidget* strip = SGWidgetOf(*g.m_CUGTab);
  int x = 0;
  while (x < strip->width() && g.m_CUGTab->HitTab(x) != sheet) ++x;
  ASSERT_LT(x, strip->width());
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(x + 2, strip->height() / 2));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_EQ(g.GetCurrentSheet(), sheet);
}

// Opened on its parameter file (the README's road) the tab's folders were "Templates/",
// "" and "ML/", relative to the folder the program was started from, where the run's log
// then went. They are the open experiment's, and follow it when another is opened: at
// the click on the tab, and at the click on "Do.." when the tab was in front.
TEST(WorkingSheetTM, FoldersAreTheOpenExperimentsAndFollowIt) {
  const fs::path a = wstest::CopyExperiment("TM_folders_A");
  const fs::path b = wstest::CopyExperiment("TM_folders_B");
  static Session* s = new Session((a / "Cube.pad").string(), "");
  ASSERT_NE(s->frame, nullptr);
  Use use(*s);
  ClickSheetTab(use, CGridFun::kTM);
  EXPECT_EQ(use.Text(1, 8), Slash(a / "Templates"));
  EXPECT_EQ(use.Text(1, 9), Slash(a));
  EXPECT_EQ(use.Text(1, 10), Slash(a / "ML"));

  // Another experiment opened while another tab is in front: its folders at the tab's click.
  ClickSheetTab(use, CGridFun::kMec);
  {
    ScriptedUi ui;
    ASSERT_NE(s->tmpl->OpenDocumentFile((b / "Cube.pad").string(), FALSE), nullptr);
  }
  ClickSheetTab(use, CGridFun::kTM);
  EXPECT_EQ(use.Text(1, 8), Slash(b / "Templates"));
  EXPECT_EQ(use.Text(1, 9), Slash(b));
  EXPECT_EQ(use.Text(1, 10), Slash(b / "ML"));

  // With the tab in front, a folder typed by hand stays while the experiment does; the
  // first experiment opened again brings its folders to the run ("Do.." clicked).
  use.Grid().SetCellText(1, 10, Slash(b / "MyOutput").c_str());
  ClickSheetTab(use, CGridFun::kTM);
  EXPECT_EQ(use.Text(1, 10), Slash(b / "MyOutput"));
  {
    ScriptedUi ui;
    ASSERT_NE(s->tmpl->OpenDocumentFile((a / "Cube.pad").string(), FALSE), nullptr);
  }
  ChooseTM(use, "4: Matching & Location");
  use.Grid().SetCellText(3, 11, "0");
  {
    ScriptedUi ui;
    ClickColumn0(use, CGridFun::kTM, 12);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Template folder not found: " + Slash(a / "Templates")});
  }
  EXPECT_EQ(use.Text(1, 8), Slash(a / "Templates"));
  EXPECT_EQ(use.Text(1, 10), Slash(a / "ML"));
  use.Dialog()->grab().save(QString(TV_TEST_TMPDIR) + "/working-sheet-tm-folders.png");
  use.Dialog()->hide();
}

// "Load ML_CC parameters" given a file of another kind (the experiment's parameter file)
// set every cell to the reader's defaults and emptied the folders without a word: it is
// refused with one message and the tab stays as it was.
TEST(WorkingSheetTM, LoadRefusesAFileOfAnotherKindAndKeepsTheTab) {
  Session& s = Open();
  Use use(s);
  ChooseTM(use, "0: Load ML_CC parameters");
  std::vector<std::string> before;
  for (long r = 1; r <= 11; ++r)
    for (int c = 1; c <= 3; ++c) before.push_back(use.Text(c, r));
  const TMPars block = use.Grid().m_TMPars;
  const std::string other = (Experiment() / "Cube.pad").string();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open parameter file for Template-Matching", other);
    ClickColumn0(use, CGridFun::kTM, 12);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find(other + " is not a template-matching parameter file"),
              std::string::npos)
        << ui.MessageTexts()[0];
  }
  std::vector<std::string> after;
  for (long r = 1; r <= 11; ++r)
    for (int c = 1; c <= 3; ++c) after.push_back(use.Text(c, r));
  EXPECT_EQ(after, before);
  // The block holds what the cells show, and the loaded value without a cell stays.
  EXPECT_FLOAT_EQ(use.Grid().m_TMPars.m_fInterevent, block.m_fInterevent);
  EXPECT_EQ(use.Grid().m_TMPars.m_strOutputPath, use.Text(1, 10));
  EXPECT_FLOAT_EQ(use.Grid().m_TMPars.m_fTimeShift, use.Grid().GetFloat(1, 1, "=", 1));
}

// Parameters no run can use, from a loaded file (the interevent time has no cell) or typed
// (a searching distance of 0: a grid spacing of 0), are refused with a message before any file is written: neither the
// run's log nor the slices' parameter file.
TEST(WorkingSheetTM, ParametersNoRunCanUseAreRefusedBeforeAnythingIsWritten) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("tm_refused");
  const std::string output = Slash(dir / "ML"), templates = Slash(dir / "Templates");
  fs::create_directories(output);
  fs::create_directories(templates);
  const std::string keep[4] = {use.Text(1, 8), use.Text(1, 10), use.Text(3, 11), use.Text(1, 5)};
  TMPars zero;
  InitTMParameters(zero);
  zero.m_fInterevent = 0.0f;
  const std::string file = (dir / "Z_ML_CC_AE_pars.txt").string();
  ASSERT_TRUE(WriteTMParameters(file, zero));
  ChooseTM(use, "0: Load ML_CC parameters");
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open parameter file for Template-Matching", file);
    ClickColumn0(use, CGridFun::kTM, 12);
    EXPECT_TRUE(ui.MessageTexts().empty());
  }
  use.Grid().SetCellText(1, 8, templates.c_str());
  use.Grid().SetCellText(1, 10, output.c_str());
  for (const char* slices : {"0", "3"}) {
    SCOPED_TRACE(slices);
    ChooseTM(use, "4: Matching & Location");
    use.Grid().SetCellText(3, 11, slices);
    ScriptedUi ui;  // no file dialog for the slices' parameter file either
    ClickColumn0(use, CGridFun::kTM, 12);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"The template-matching parameters cannot be used: the "
                                       "interevent time is 0 us; it must be above 0."});
    EXPECT_FALSE(fs::exists(output + "Log_000003_000003.txt"));
    EXPECT_FALSE(fs::exists(output + "Log_000003_000003_OK.txt"));
  }
  // A searching distance of 0 typed into its cell, the interevent time mended by a file.
  zero.m_fInterevent = 250.0f;
  ASSERT_TRUE(WriteTMParameters(file, zero));
  ChooseTM(use, "0: Load ML_CC parameters");
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open parameter file for Template-Matching", file);
    ClickColumn0(use, CGridFun::kTM, 12);
  }
  use.Grid().SetCellText(1, 8, templates.c_str());
  use.Grid().SetCellText(1, 10, output.c_str());
  use.Grid().SetCellText(1, 5, "0");
  ChooseTM(use, "1: Save ML_CC parameters");
  {
    ScriptedUi ui;
    ClickColumn0(use, CGridFun::kTM, 12);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0].rfind("The template-matching parameters cannot be used: the "
                                         "searching distance X is 0 mm, which gives a grid "
                                         "spacing of 0",
                                         0),
              0u)
        << ui.MessageTexts()[0];
  }
  EXPECT_TRUE(fs::is_empty(output));
  use.Grid().SetCellText(1, 8, keep[0].c_str());
  use.Grid().SetCellText(1, 10, keep[1].c_str());
  use.Grid().SetCellText(3, 11, keep[2].c_str());
  use.Grid().SetCellText(1, 5, keep[3].c_str());
}

TEST(WorkingSheetTM, LoadShowsTheFileInTheCellsAndSaveWritesThemWithoutVelocities) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("tmpars");
  TMPars other;
  InitTMParameters(other);
  other.m_fTimeShift = 7.5f;
  other.m_fVx = other.m_fVy = other.m_fVz = 5.5f;
  other.m_fInterevent = 123.0f;
  const std::string loaded = (dir / "A_ML_CC_AE_pars.txt").string();
  ASSERT_TRUE(WriteTMParameters(loaded, other));
  const std::string saved = (dir / "B_ML_CC_AE_pars.txt").string();
  ChooseTM(use, "0: Load ML_CC parameters");
  const std::string shift = use.Text(1, 1);
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open parameter file for Template-Matching", loaded);
    use.Press(0, 12);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Template-matching parameters loaded from " + loaded);
  }
  EXPECT_NE(use.Text(1, 1), shift);
  EXPECT_FLOAT_EQ(use.Grid().GetFloat(1, 1, "=", 1), 7.5f);
  ChooseTM(use, "1: Save ML_CC parameters");
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Save parameter file for Template-Matching", saved);
    use.Press(0, 12);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Template-matching parameters saved to " + saved);
  }
  TMPars back;
  InitTMParameters(back);
  ASSERT_TRUE(ReadTMParameters(saved, back));
  EXPECT_FLOAT_EQ(back.m_fTimeShift, 7.5f);     // the cell's value
  EXPECT_FLOAT_EQ(back.m_fInterevent, 123.0f);  // no cell: the loaded value
  EXPECT_FLOAT_EQ(back.m_fVx, -1.0f);
  EXPECT_NE(ReadAll(saved).find("P velocity Vx = -1.00"), std::string::npos);
}

// Detections written by the matching run come back into the catalogue; locked records,
// events whose template record cannot be read and events that were not detected stay.
TEST(WorkingSheetTM, DetectionsAreReadBackIntoTheCatalogue) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CAEWave& w = *Doc(s).m_pWave;
  ClearRecords(h);
  const fs::path det = Scratch("detected");
  ASSERT_TRUE(w.OpenEvent(0));
  // Event 0 in hand with its own record, as opening it gives: no work of an earlier test
  // left in memory for the utility to ask about.
  Doc(s).ReadRecordOfEvent();
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for SG2 files", Slash(det));
    ui.ExpectMessage("Contineously jumped", IDYES);
    RunUtility(use, "11: WAV/aew -> Seg2");
  }
  auto comment = [&](int i, const char* tpl) {
    KZ_WaveDataSeg2 r;
    const std::string path = (det / plat::Format("%06d.sg2", i)).string();
    ASSERT_EQ(r.Load(path, 1, 0, 0), 1);
    std::snprintf(r.m_header.szComments, sizeof r.m_header.szComments,
                  "detected: AE#=%d, Mw=-11.00, x=1.500, y=-2.000, z=3.000, t0=0.000, CC=0.85, "
                  "sn1=3.0, sn2=4.0, dX=0.10, dY=0.20, dZ=0.30, dMw=0.00, M=99, Tpl=%s",
                  i, tpl);
    ASSERT_EQ(r.SaveSeg2(path, 0, 0, 1), 1);
  };
  comment(1, "-1");
  comment(2, "-1");    // its record is locked
  comment(3, "5000");  // a template of another test: no record of it here
  comment(5, "1(Mw-11.00)");
  PutRecord(h, 2, 0, AEH_FLAG_LOCKED);
  // The document's wave becomes the folder of detected events for the run.
  auto seg2 = std::make_unique<CAEWaveSeg2>((det / "000000.sg2").string());
  ASSERT_EQ(seg2->GetNumChannels(), w.GetNumChannels());
  std::unique_ptr<CAEWave> original = std::move(Doc(s).m_pWave);
  Doc(s).m_pWave = std::move(seg2);
  CAEWave& d = *Doc(s).m_pWave;

  {
    // The detections lie outside the experiment's folder: asked once for the run.
    ScriptedUi ui;
    ui.ExpectMessage("belongs to the set", IDYES);
    ui.ExpectMessage("Write the detections of 3 event files into records 1, 3, 5", IDYES);
    EXPECT_EQ(use.Grid().Seg2ToAEF(), 3);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  ASSERT_TRUE(h.GetAEH(1));
  const AEHRecord r = h.m_Rec;
  EXPECT_EQ(r.nFlags, AEH_FLAG_DETECTED);
  EXPECT_FLOAT_EQ(r.fX, 1.5f);
  EXPECT_FLOAT_EQ(r.fY, -2.0f);
  EXPECT_FLOAT_EQ(r.fCC, 0.85f);
  EXPECT_FLOAT_EQ(r.fSN2, 4.0f);
  EXPECT_FLOAT_EQ(r.fDZ, 0.3f);
  EXPECT_EQ(r.nArrivals, h.m_nSensors);  // "M=99" held to the sensors there are
  EXPECT_TRUE(std::isfinite(r.fT0));
  // The detection of another test's template is read with the file's own channel table
  // (here each channel its own sensor).
  ASSERT_TRUE(h.GetAEH(3));
  EXPECT_EQ(h.m_Rec.nFlags, AEH_FLAG_DETECTED);
  EXPECT_FLOAT_EQ(h.m_Rec.fX, 1.5f);
  for (int k = 0; k < h.m_Rec.nArrivals; ++k) EXPECT_EQ(h.m_Rec.nSensor[k], k) << k;
  const struct { int record, flags; } kept[] = {{2, AEH_FLAG_LOCKED}, {4, 0}};
  for (const auto& k : kept) {
    ASSERT_TRUE(h.GetAEH(k.record));
    EXPECT_EQ(h.m_Rec.nFlags, k.flags) << k.record;
    EXPECT_EQ(h.m_Rec.fX, 0.0f) << k.record;
  }
  ASSERT_TRUE(h.GetAEH(5));
  EXPECT_EQ(h.m_Rec.nFlags, AEH_FLAG_DETECTED);
  EXPECT_EQ(d.m_nEvent, 0);
  Doc(s).m_pWave = std::move(original);
  ClearRecords(h);
}

// "1: Seg2 --> AEF" reads a detection over a record located from its own arrivals only
// when asked: the run keeps the located record and says how many it kept.
TEST(WorkingSheetTM, ADetectionDoesNotReplaceALocatedRecordUnasked) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CAEWave& w = *Doc(s).m_pWave;
  ClearRecords(h);
  const fs::path det = Scratch("detected_located");
  ASSERT_TRUE(w.OpenEvent(0));
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for SG2 files", Slash(det));
    ui.ExpectMessage("Contineously jumped", IDYES);
    RunUtility(use, "11: WAV/aew -> Seg2");
  }
  for (int i : {1, 3}) {
    KZ_WaveDataSeg2 r;
    const std::string path = (det / plat::Format("%06d.sg2", i)).string();
    ASSERT_EQ(r.Load(path, 1, 0, 0), 1);
    std::snprintf(r.m_header.szComments, sizeof r.m_header.szComments,
                  "detected: AE#=%d, Mw=-11.00, x=1.500, y=-2.000, z=3.000, t0=0.000, CC=0.85, "
                  "sn1=3.0, sn2=4.0, dX=0.10, dY=0.20, dZ=0.30, dMw=0.00, M=99, Tpl=-1",
                  i);
    ASSERT_EQ(r.SaveSeg2(path, 0, 0, 1), 1);
  }
  // Record 1 located 9 mm from where the detection puts it; record 3 holds no location.
  PutRecord(h, 1, 12, AEH_FLAG_LOCATED, -7.5f, -2.0f, 3.0f);
  const std::string before = ReadAll(Experiment() / "Cube.aeh");
  AEHRecord located{};
  ASSERT_TRUE(h.GetAEH(1, &located));
  ASSERT_TRUE(h.IsLocated(located));
  std::unique_ptr<CAEWave> original = std::move(Doc(s).m_pWave);
  Doc(s).m_pWave = std::make_unique<CAEWaveSeg2>((det / "000000.sg2").string());
  {
    ScriptedUi ui;
    ui.ExpectMessage("belongs to the set", IDYES);
    ui.ExpectMessage("Write the detection of 1 event file into record 3", IDYES);
    Doc(s).m_pWave->OpenEvent(0);
    RunUtility(use, "1: Seg2 --> AEF");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.PaneTexts().back().text,
              "1 detected event(s) read into the catalogue; 1 located record(s) kept");
  }
  AEHRecord r{};
  ASSERT_TRUE(h.GetAEH(1, &r));
  EXPECT_EQ(r.fX, -7.5f);
  EXPECT_EQ(r.nFlags, AEH_FLAG_LOCATED);
  ASSERT_TRUE(h.GetAEH(3, &r));
  EXPECT_EQ(r.nFlags, AEH_FLAG_DETECTED);
  Doc(s).m_pWave = std::move(original);
  ClearRecords(h);
}

// ---------------------------------------------------------------- AE DP

void ChooseTTF(Use& use, const char* line) {
  use.Choose(1, 1, line, CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, line);
}

TEST(WorkingSheetTTF, TheAMRTestCurveIsRunByAClickOnly) {
  Session& s = Open();
  Use use(s);
  KZ_MultiVarObj& t = *Doc(s).m_pSheet[0];
  ChooseTTF(use, "0: Test AMR");
  t.m_strHeader[0] = "untouched";
  use.Notify(0, 1, SGN_BUTTON_UP);  // released here after a press elsewhere
  EXPECT_EQ(t.m_strHeader[0], "untouched");
  use.Notify(0, 1, SGN_BUTTON_CLICK);
  EXPECT_EQ(t.m_strHeader[0], "AMR: A=1.00, B=-1.00, m=0.30\n");
  ASSERT_GT(t.m_nRows, 100);
  for (int r = 0; r < t.m_nRows; r += 37)
    EXPECT_NEAR(t.m_ppData[1][r], 1.0 - std::pow(t.m_ppData[0][r], 0.3), 1e-6);  // m read as float
  EXPECT_DOUBLE_EQ(t.m_ppData[0][0], 0.001);
  EXPECT_EQ(t.m_Columns[0].m_dMin, 1.0);  // drawn falling
  EXPECT_EQ(t.m_Columns[0].m_dMax, 0.0);
  EXPECT_EQ(Doc(s).m_pCurSheet, &t);
}

// Each line of row 1 lays out all of rows 2-4: nothing of the line chosen before is left
// to be read as a model parameter.
TEST(WorkingSheetTTF, EveryLineLaysOutRowsTwoToFour) {
  Session& s = Open();
  Use use(s);
  KZ_MultiVarObj& t = *Doc(s).m_pSheet[0];
  auto row = [&](long r) {
    std::vector<std::string> texts;
    for (int c = 0; c < 4; ++c) texts.push_back(use.Text(c, r));
    return texts;
  };
  using Texts = std::vector<std::string>;
  const Texts row2{"N.T.", "t=0.001,1,*=1.02"}, row3{"a,b,c", "a=0.02", "b=0.1", "c=-6.0"},
      row4{"alf, omg", "alf=0.8", "omg=5.0", " "};
  ChooseTTF(use, "0: Test AMR");
  ChooseTTF(use, "2: Test Self-similar extrapolation");
  EXPECT_EQ(row(3), row3);
  EXPECT_EQ(row(4), row4);
  EXPECT_TRUE(use.Grid().IsCellEditable(3, 3));
  EXPECT_TRUE(use.Grid().IsCellEditable(2, 4));
  use.Notify(0, 1, SGN_BUTTON_CLICK);
  EXPECT_EQ(t.m_strHeader[0],
            "Self-similar extrapolation of NGS: a=0.02, b=0.10, b=-6.00, alfa=0.80, omg=5.00\n");

  for (const char* before : {"5: Test Prediction", "6: Prediction", "7: Prediction_UC"}) {
    SCOPED_TRACE(before);
    ChooseTTF(use, before);
    EXPECT_EQ(use.Text(0, 2), "Time");
    ChooseTTF(use, "3: Test Fitting");
    const Texts r2 = row(2);
    EXPECT_EQ(Texts(r2.begin(), r2.begin() + 2), row2);
    EXPECT_EQ(row(3), row3);
    EXPECT_EQ(row(4), row4);
  }
  ChooseTTF(use, "4: Fitting");
  ChooseTTF(use, "1: Test Normalization-group solution");
  EXPECT_EQ(row(4), (Texts{"alf, omg", "alf=0.3", "omg=5.0", " "}));
  ChooseTTF(use, "5: Test Prediction");
  EXPECT_EQ(row(3), row3);
  EXPECT_EQ(row(4), (Texts{"alf, omg", "alf=0.8", "omg=5.0", "x=0.2"}));
}

TEST(WorkingSheetTTF, PredictionsTakeTheirPaths) {
  Session& s = Open();
  Use use(s);
  KZ_MultiVarObj& t = *Doc(s).m_pSheet[0];
  ChooseTTF(use, "5: Test Prediction");
  use.Notify(0, 1, SGN_BUTTON_CLICK);
  EXPECT_EQ(t.m_strHeader[0].rfind("Tk=800.00", 0), 0u) << t.m_strHeader[0];

  // nMC 1: the fit without simulations; 50: the simulation fit with its 50 curves.
  ChooseTTF(use, "6: Prediction");
  for (const char* nmc : {"nMC=1", "nMC=50"}) {
    use.Grid().SetCellText(1, 4, nmc);
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    EXPECT_EQ(t.m_nColumns, std::strcmp(nmc, "nMC=1") == 0 ? 6 : 55) << nmc;
    EXPECT_EQ(t.m_strHeader[0].rfind("Data: E=10^(", 0), 0u) << nmc;
  }
}

// The fits that fail are counted in status pane 0 and in the table's header; a result
// that too few fits make is called no prediction in both.
TEST(WorkingSheetTTF, PredictionsReportTheirFailedFits) {
  Session& s = Open();
  Use use(s);
  KZ_MultiVarObj& t = *Doc(s).m_pSheet[0];
  const struct {
    const char* item;
    const char* nmc;
    const char* x;
    int fits;
  } cases[] = {
      {"6: Prediction", "nMC=1", "x=0.2", 1},
      {"6: Prediction", "nMC=6", "x=0.2", 6},
      {"7: Prediction_UC", "nMC=6", "x=0.2", 6},
      // Tk at the window's start: no rate points, so every fit fails.
      {"6: Prediction", "nMC=6", "x=1", 6},
      {"7: Prediction_UC", "nMC=6", "x=1", 6},
      {"6: Prediction", "nMC=1", "x=1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.nmc + " " + c.x);
    ChooseTTF(use, c.item);
    use.Grid().SetCellText(1, 4, c.nmc);
    use.Grid().SetCellText(3, 4, c.x);
    const auto headerLines = [&t] {
      std::string text;
      for (int i = 0; i < t.m_nHeaders; ++i) text += t.m_strHeader[i] + "\n";
      return text;
    };
    const std::string before = headerLines();
    ScriptedUi ui;
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string pane = ui.PaneTexts().back().text;
    EXPECT_EQ(ui.PaneTexts().back().pane, 0);
    // The status names the item that ran.
    const std::string format = std::string(c.item + 3) + ": %d of %d fits failed";
    int failed = -1, fits = -1;
    ASSERT_EQ(std::sscanf(pane.c_str(), format.c_str(), &failed, &fits), 2) << pane;
    EXPECT_EQ(fits, c.fits);
    // No prediction: too few simulations converged, or the reason the one fit gives.
    const bool none = pane.find(", too few converged for a prediction") != std::string::npos ||
                      pane.find(", no prediction: ") != std::string::npos;
    if (std::strcmp(c.x, "x=1") == 0) {
      EXPECT_EQ(failed, c.fits);
      EXPECT_TRUE(none);
    }
    const std::string headers = headerLines();
    if (c.item[0] == '7' && failed == fits) {
      // Simulations that all failed computed nothing: the table keeps what it held.
      EXPECT_EQ(headers, before);
      EXPECT_NE(pane.find("the table keeps what it held"), std::string::npos) << pane;
      continue;
    }
    EXPECT_EQ(headers.find("no prediction") != std::string::npos, none && c.item[0] == '6')
        << headers;
    // The one fit's refusal says its reason in the window, as the table's header does.
    if (none && c.fits == 1) {
      const std::size_t at = t.m_strHeader[1].find("no prediction, ");
      ASSERT_NE(at, std::string::npos) << t.m_strHeader[1];
      EXPECT_NE(pane.find(", no prediction: " + t.m_strHeader[1].substr(at + 15)),
                std::string::npos)
          << pane;
    }
    if (failed > 0 && c.fits > 1) {
      char line[64];
      std::snprintf(line, sizeof line, "Failed fits: %d of %d, left out", failed, fits);
      EXPECT_NE(headers.find(line), std::string::npos) << headers;
    }
  }
}

// "5: Test Prediction" says how many of its 50 fits failed: as many "E.P." columns as it
// says stay empty.
TEST(WorkingSheetTTF, TheTestPredictionSaysHowManyFitsFailed) {
  Session& s = Open();
  Use use(s);
  KZ_MultiVarObj& t = *Doc(s).m_pSheet[0];
  ChooseTTF(use, "5: Test Prediction");
  ScriptedUi ui;
  use.Notify(0, 1, SGN_BUTTON_CLICK);
  ASSERT_FALSE(ui.PaneTexts().empty());
  const std::string pane = ui.PaneTexts().back().text;
  int failed = -1, fits = -1;
  ASSERT_EQ(std::sscanf(pane.c_str(), "Test prediction: %d of %d fits failed", &failed, &fits), 2)
      << pane;
  EXPECT_EQ(fits, 50);
  ASSERT_EQ(t.m_nColumns, 55);
  int empty = 0;
  for (int c = 5; c < 55; ++c) empty += t.m_Columns[c].m_nCount == 0;
  EXPECT_EQ(empty, failed);
}

// ---------------------------------------------------------------- File

TEST(WorkingSheetFile, ResetFlagsFollowsTheArrivalsAndSkipsLockedRecords) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  ClearRecords(h);
  h.m_nMinArrivals = 6;
  const struct {
    int arrivals, flags, want;
  } cases[] = {
      {3, 1, 0},        // too few arrivals
      {5, 0, 1},        // located
      {7, 0, 8},        // enough for a template
      {5, 16, 16},      // detected, below the minimum
      {7, 16, 16},      // detected stays detected
      {7, 0x21, 0x21},  // locked: untouched
  };
  for (int i = 0; i < 6; ++i) PutRecord(h, i, cases[i].arrivals, cases[i].flags);
  PutRecord(h, 7, 7, 0x21);  // a second locked record, apart from the first
  {
    ScriptedUi ui;
    RunUtility(use, "3: Reset Flag(0)");
    // The account names the locked records it left, as "4: AE time correction" does.
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string said = ui.PaneTexts().back().text;
    EXPECT_EQ(said.rfind("Flags reset in ", 0), 0u) << said;
    EXPECT_NE(said.find("; locked records 5, 7 left as they were"), std::string::npos) << said;
  }
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(h.GetAEH(i));
    EXPECT_EQ(h.m_Rec.nFlags, cases[i].want) << i;
  }
  ASSERT_TRUE(h.GetAEH(7));
  EXPECT_EQ(h.m_Rec.nFlags, 0x21);
  PutRecord(h, 7, 0, 0);
  h.m_nMinArrivals = 8;
}

TEST(WorkingSheetFile, TimeCorrectionKeepsEveryMicrosecond) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  const struct {
    int sec, us;
    double dt;
    int wantSec, wantUs;
  } cases[] = {
      {12, 750000, 0.5, 13, 250000}, {0, 200000, -0.5, -1, 700000}, {5, 999999, 0.000001, 6, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(h.GetAEH(0));
    h.m_Rec.nTimeSec = c.sec;
    h.m_Rec.nTimeUs = c.us;
    h.m_Rec.nFlags = 0;
    ASSERT_TRUE(h.PutAEH(0, false));
    ASSERT_TRUE(h.GetAEH(1));
    const int sec1 = h.m_Rec.nTimeSec, us1 = h.m_Rec.nTimeUs;
    use.Grid().ShiftRecordTimes(c.dt);
    use.Grid().ShiftRecordTimes(0.0);
    ASSERT_TRUE(h.GetAEH(0));
    EXPECT_EQ(h.m_Rec.nTimeSec, c.wantSec) << c.dt;
    EXPECT_EQ(h.m_Rec.nTimeUs, c.wantUs) << c.dt;
    use.Grid().ShiftRecordTimes(-c.dt);
    ASSERT_TRUE(h.GetAEH(1));
    EXPECT_EQ(h.m_Rec.nTimeSec, sec1);
    EXPECT_EQ(h.m_Rec.nTimeUs, us1);
  }
}

// A fractional "4: AE time correction" moves each event's file with its record, so that
// both still name one recording: a later store of the event in hand, or of another event,
// asks nothing. A locked record and its file stay as they were; shifted back, every file
// and record is as before.
TEST(WorkingSheetFile, AFractionalTimeCorrectionMovesEachEventFileWithItsRecord) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CTremviaDoc& doc = Doc(s);
  const fs::path dir = Experiment();
  const auto file = [&](int i) { return dir / plat::Format("CUBE.00/%06d.WAV", i); };
  ASSERT_TRUE(h.GetAEH(6));
  const AEHRecord unlocked6 = h.m_Rec;
  h.m_Rec.nFlags |= AEH_FLAG_LOCKED;
  ASSERT_TRUE(h.PutAEH(6, false));
  std::map<int, std::string> before;
  for (const int i : {3, 4, 6}) before[i] = ReadAll(file(i));
  ASSERT_TRUE(h.GetAEH(4));
  const AEHRecord record4 = h.m_Rec;
  ASSERT_TRUE(doc.m_pWave->OpenEvent(3));
  doc.ReadRecordOfEvent();
  {
    ScriptedUi ui;  // any question fails the test
    use.Grid().ShiftRecordTimes(0.25);
    EXPECT_EQ(ReadAll(file(6)), before[6]);
    CAEWave w;
    ASSERT_TRUE(w.Load(file(4).string()));
    ASSERT_TRUE(h.GetAEH(4));
    const long long was = static_cast<long long>(record4.nTimeSec) * 1000000 + record4.nTimeUs;
    EXPECT_EQ(static_cast<long long>(h.m_Rec.nTimeSec) * 1000000 + h.m_Rec.nTimeUs, was + 250000);
    EXPECT_EQ(w.m_pHeader->nUsec, h.m_Rec.nTimeUs);
    for (const int i : {3, 4}) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(doc.m_pWave->OpenEvent(i));
      doc.ReadRecordOfEvent();
      EXPECT_TRUE(doc.StoreEventRecord(h.m_Rec, AEH_PARTS_PROCESS));
    }
    // Only the locked record is said.
    for (const std::string& t : ui.MessageTexts()) EXPECT_EQ(t, "Locked event!");
    use.Grid().ShiftRecordTimes(-0.25);
  }
  for (const int i : {3, 4, 6}) EXPECT_EQ(ReadAll(file(i)), before[i]) << i;
  ASSERT_TRUE(h.GetAEH(4));
  EXPECT_EQ(h.m_Rec.nTimeSec, record4.nTimeSec);
  EXPECT_EQ(h.m_Rec.nTimeUs, record4.nTimeUs);
  h.m_Rec = unlocked6;
  ASSERT_TRUE(h.PutAEH(6, false));
}

// "4: AE time correction" reworks the catalogue's records whatever file is in hand (a
// velocity shot numbered as an AE event, another experiment's event of a record's number):
// it shifts the start (seconds, microseconds and calendar) of every record that holds an
// event and changes and judges nothing else (an old record's unknown Mw is no reason to
// leave it, a location stored just outside the specimen stays flagged located); a locked
// record is left.
TEST(WorkingSheetFile, TimeCorrectionShiftsEveryRecordsTimeAndNothingElse) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CTremviaDoc& doc = Doc(s);
  const fs::path dir = Experiment();
  const std::string pad = (dir / "Cube.pad").string();
  const fs::path other = wstest::CopyExperiment("WorkingSheetTabsOther");
  fs::create_directories(dir / "CUBE.VEL");
  fs::copy_file(dir / "CUBE.00/000002.WAV", dir / "CUBE.VEL/000002.WAV",
                fs::copy_options::overwrite_existing);
  const auto bytes = [&] {
    std::ifstream in(dir / "Cube.aeh", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string original = bytes();
  const int records = h.GetNumAE(), size = h.m_nRecSize;
  const struct {
    const char* hand;
    std::string file;
    std::optional<std::string> parameters;  // the answer to "Load parameters"
  } cases[] = {{"a velocity shot numbered 2", (dir / "CUBE.VEL/000002.WAV").string(), pad},
               {"another experiment's event 5", (other / "CUBE.00/000005.WAV").string(),
                std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hand);
    ASSERT_TRUE(h.GetAEH(3));
    h.m_Rec.fMw = -INFINITY;  // as an old version stored an unknown magnitude
    ASSERT_TRUE(h.PutAEH(3, false));
    ASSERT_TRUE(h.GetAEH(4));
    h.m_Rec.fX = 25.5f;  // half a millimetre outside the 50 mm cube
    h.m_Rec.nFlags = AEH_FLAG_LOCATED;
    ASSERT_TRUE(h.PutAEH(4, false));
    ASSERT_TRUE(h.GetAEH(6));
    h.m_Rec.nFlags |= AEH_FLAG_LOCKED;
    ASSERT_TRUE(h.PutAEH(6, false));
    {
      ScriptedUi ui;
      ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", c.parameters);
      ASSERT_TRUE(doc.OnOpenDocument(c.file));
    }
    const std::string before = bytes();
    // Record 6 and any record an earlier test of the session locked.
    std::vector<int> locked;
    for (int i = 0; i < records; ++i)
      if (static_cast<std::uint8_t>(before[static_cast<std::size_t>(i) * size + 67]) &
          AEH_FLAG_LOCKED)
        locked.push_back(i);
    ASSERT_TRUE(std::count(locked.begin(), locked.end(), 6) == 1 && locked.size() < 4);
    std::string left = locked.size() == 1 ? "; record " : "; records ";
    for (std::size_t k = 0; k < locked.size(); ++k)
      left += (k == 0 ? "" : k + 1 == locked.size() ? " and " : ", ") + std::to_string(locked[k]);
    // The event files move with their records: put back as they were below.
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::directory_iterator(dir / "CUBE.00"))
      if (e.is_regular_file()) files[e.path()] = ReadAll(e.path());
    ScriptedUi ui;  // no question: a rework of stored records is no store of the event in hand
    EXPECT_EQ(use.Grid().ShiftRecordTimes(100.0), records - static_cast<int>(locked.size()));
    (void)left;  // locked records are named in the question, which this call does not ask
    const std::string after = bytes();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < records; ++i) {
      std::string was = before.substr(static_cast<std::size_t>(i) * size, size);
      const std::string now = after.substr(static_cast<std::size_t>(i) * size, size);
      if (std::count(locked.begin(), locked.end(), i) == 0) {
        AEHRecord r{};
        AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(was.data()), h.m_nSensors, &r);
        r.nTimeSec += 100;
        // The whole start moves: its calendar 100 s on too.
        std::tm tm{};
        tm.tm_year = 1792 + r.nYear + (r.nYear < 80 ? 256 : 0) - 1900;
        tm.tm_mon = r.nMonth - 1;
        tm.tm_mday = r.nDay;
        tm.tm_hour = r.nHour;
        tm.tm_min = r.nMinute;
        tm.tm_sec = r.nSecond;
        const std::time_t t = timegm(&tm) + 100;
        std::tm want{};
        gmtime_r(&t, &want);
        r.nDay = static_cast<std::uint8_t>(want.tm_mday);
        r.nHour = static_cast<std::uint8_t>(want.tm_hour);
        r.nMinute = static_cast<std::uint8_t>(want.tm_min);
        r.nSecond = static_cast<std::uint8_t>(want.tm_sec);
        AEH_EncodeHeader(r, reinterpret_cast<std::uint8_t*>(was.data()));
      }
      EXPECT_EQ(now, was) << "record " << i;
    }
    // As the sample was, and its first event in hand.
    for (int i = 0; i < records; ++i) {
      AEH_DecodeRecord(reinterpret_cast<const std::uint8_t*>(original.data()) +
                           static_cast<std::size_t>(i) * size,
                       h.m_nSensors, &h.m_Rec);
      ASSERT_TRUE(h.PutAEH(i, false));
    }
    ASSERT_EQ(bytes(), original);
    for (const auto& [path, content] : files)
      std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ScriptedUi back;
    back.ExpectFileDialog(Prompt::OpenFile, "Load parameters", pad);
    ASSERT_TRUE(doc.OnOpenDocument((dir / "CUBE.00/000000.WAV").string()));
  }
  fs::remove_all(dir / "CUBE.VEL");
}

// Every file of the experiment with its bytes.
std::map<std::string, std::string> AllFiles(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = ReadAll(e.path());
  return out;
}

// Runs "4: AE time correction" through the window: `typed` goes into the dialog's T_C cell
// with real keys and Enter; a text the cell refuses is left with Escape, and the dialog
// then closed with Escape as well.
void RunTimeCorrection(Use& use, const QString& typed, bool refusedInDialog = false,
                       const char* item = "4: AE time correction") {
  QTimer::singleShot(0, [typed, refusedInDialog] {
    auto* d = dynamic_cast<CDlgPars*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    KZ_GridPars& g = d->m_Grid;
    QWidget* cells = SGWidgetOf(*g.m_CUGGrid);
    RECT r{};
    g.GetCellRect(1, 1, &r);
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_TRUE(g.m_editInProgress);
    QWidget* editor = SGWidgetOf(g.m_defEditCtrl);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(g.m_editInProgress, refusedInDialog);
    if (refusedInDialog) {
      QTest::keyClick(editor, Qt::Key_Escape);
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      QTest::keyClick(cells, Qt::Key_Escape);
    } else {
      QTest::keyClick(cells, Qt::Key_Return);
    }
  });
  RunUtility(use, item);
}

// A shift that no record's or file's int32 seconds hold (3e9 s wrapped into a negative
// start in every record and file), "nan" (read as 0, and every file and record rewritten),
// and a shift of 0: nothing changes, and the end says why. An out-of-range shift names the
// first record it would take outside.
TEST(WorkingSheetFile, ATimeShiftThatIsNoNumberOrOutOfRangeOrZeroChangesNothing) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  ASSERT_TRUE(Doc(s).m_pWave->OpenEvent(0));
  const fs::path dir = Experiment();
  int first = -1;
  for (int i = 0; i < h.GetNumAE() && first < 0; ++i) {
    AEHRecord r{};
    if (h.GetAEH(i, &r) && !AEH_IsBlank(r)) first = i;
  }
  ASSERT_GE(first, 0);
  const std::string stopped = "Event time correction stopped: no record changed";
  const struct {
    const char* typed;
    bool refusedInDialog;
    std::string box;  // the one box shown, or none
    std::string pane;
  } cases[] = {
      {"3e9", false, plat::Format("Record %d's time", first), stopped},
      {"-3e9", false, plat::Format("Record %d's time", first), stopped},
      {"nan", true, "", stopped},
      {"0", false, "", "A shift of 0 s moves no event time: no record or file changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto before = AllFiles(dir);
    ScriptedUi ui;
    if (!c.box.empty()) ui.ExpectMessage(c.box, IDOK);
    RunTimeCorrection(use, c.typed, c.refusedInDialog);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.MessageTexts().size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty() && !ui.MessageTexts().empty()) {
      EXPECT_NE(ui.MessageTexts()[0].find("outside what its seconds field holds"),
                std::string::npos)
          << ui.MessageTexts()[0];
    }
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, c.pane);
    EXPECT_TRUE(AllFiles(dir) == before);
  }
}

// The shift typed is the shift made, to the microsecond: 1234.567891 s moved records and
// files by 1234.567871 s (the value passed through a float), while the dialog showed the
// digits typed. The question and the end name it to the microsecond; typed back with a
// minus, every file and record is as it was.
TEST(WorkingSheetFile, ATimeShiftMovesRecordsAndFilesByTheValueTypedToTheMicrosecond) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  ASSERT_TRUE(Doc(s).m_pWave->OpenEvent(0));
  const fs::path dir = Experiment();
  // The first record whose event file holds its recording, and so moves with it.
  int first = -1;
  std::string file;
  for (int i = 0; i < h.GetNumAE() && first < 0; ++i) {
    AEHRecord r{};
    if (h.GetAEH(i, &r) && !AEH_IsBlank(r) && !(r.nFlags & AEH_FLAG_LOCKED) &&
        !(file = Doc(s).EventFileMovingWith(i, r)).empty())
      first = i;
  }
  ASSERT_GE(first, 0);
  const auto recordUs = [&] {
    AEHRecord r{};
    EXPECT_TRUE(h.GetAEH(first, &r));
    return static_cast<long long>(r.nTimeSec) * 1000000 + r.nTimeUs;
  };
  const auto fileUs = [&] {
    CAEWave w;
    EXPECT_TRUE(w.Load(file));
    return static_cast<long long>(w.m_pHeader->nSec) * 1000000 + w.m_pHeader->nUsec;
  };
  const auto before = AllFiles(dir);
  const long long record0 = recordUs(), file0 = fileUs();
  {
    ScriptedUi ui;
    ui.ExpectMessage("by 1234.567891 s", IDYES);
    RunTimeCorrection(use, "1234.567891");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_NE(ui.PaneTexts().back().text.find("shifted by 1234.567891 s"), std::string::npos)
        << ui.PaneTexts().back().text;
  }
  EXPECT_EQ(recordUs() - record0, 1234567891LL);
  EXPECT_EQ(fileUs() - file0, 1234567891LL);
  {
    ScriptedUi ui;
    ui.ExpectMessage("by -1234.567891 s", IDYES);
    RunTimeCorrection(use, "-1234.567891");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_TRUE(AllFiles(dir) == before);
}

// "4: AE time correction" names what its own run left. After a template collection whose
// stores the gate refused for records 13, 16 and 19 (each held a value that is no number),
// the correction that then shifted those records as well ended "records 13, 16 and 19
// left". It names its locked record, and no other.
TEST(WorkingSheetFile, ATimeCorrectionsAccountNamesOnlyWhatItsOwnRunLeft) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  ClearRecords(h);
  ASSERT_TRUE(Doc(s).m_pWave->OpenEvent(0));
  Doc(s).ReadRecordOfEvent();
  ASSERT_GE(h.GetNumAE(), 20);
  const auto setCC = [&](float cc) {
    for (const int i : {13, 16, 19}) {
      ASSERT_TRUE(h.GetAEH(i));
      h.m_Rec.nArrivals = static_cast<std::int8_t>(h.m_nMinArrivals);
      h.m_Rec.fCC = cc;
      ASSERT_TRUE(h.PutAEH(i, false));
    }
  };
  setCC(std::nanf(""));
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for templates", Slash(Scratch("templates_refused")));
    RunUtility(use, "2: Mark and collect templates");
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "0 template(s) marked and collected");
  }
  setCC(0.0f);
  PutRecord(h, 2, 0, 0x21);  // locked
  const auto before = AllFiles(Experiment());
  AEHRecord was{};
  ASSERT_TRUE(h.GetAEH(13, &was));
  {
    ScriptedUi ui;
    ui.ExpectMessage("by 0.5 s", IDYES);
    RunTimeCorrection(use, "0.5");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string said = ui.PaneTexts().back().text;
    EXPECT_EQ(said.find("13"), std::string::npos) << said;
    EXPECT_NE(said.find(" shifted by 0.5 s; locked record 2 left as it was"), std::string::npos)
        << said;
  }
  AEHRecord now{};
  ASSERT_TRUE(h.GetAEH(13, &now));
  EXPECT_EQ((now.nTimeSec - was.nTimeSec) * 1000000LL + now.nTimeUs - was.nTimeUs, 500000LL);
  {
    ScriptedUi ui;
    ui.ExpectMessage("by -0.5 s", IDYES);
    RunTimeCorrection(use, "-0.5");
  }
  EXPECT_TRUE(AllFiles(Experiment()) == before);
  PutRecord(h, 2, 0, 0);
}

// A catalogue that cannot be written (here another copy of the program holds it) takes no
// record: "4: AE time correction" says so in one box before any event file is touched. It
// shifted every file and no record, so that each file and its record named different
// recordings.
TEST(WorkingSheetFile, ATimeCorrectionOnACatalogueThatCannotBeWrittenChangesNothing) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  const fs::path dir = Experiment();
  const std::string pad = (dir / "Cube.pad").string();
  const std::string wav = (dir / "CUBE.00/000000.WAV").string();
  const fs::path other = wstest::CopyExperiment("WorkingSheetTabsHeld");
  {
    // The session lets go of the catalogue, which another copy then holds for writing.
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (other / "Cube.pad").string());
    ASSERT_TRUE(doc.OnOpenDocument((other / "CUBE.00/000000.WAV").string()));
  }
  auto holder = std::make_unique<CAEHypo>();
  {
    ScriptedUi ui;
    ASSERT_EQ(holder->LoadPad(pad, false), 1);
    ASSERT_EQ(holder->m_bReadOnly, 0);
  }
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", pad);
    ui.ExpectMessage("open for writing in another copy", IDOK);
    ASSERT_TRUE(doc.OnOpenDocument(wav));
    ASSERT_EQ(use.Hypo().m_bReadOnly, 1);
  }
  const auto before = AllFiles(dir);
  {
    ScriptedUi ui;
    ui.ExpectMessage("The catalogue is open for reading only", IDOK);
    RunTimeCorrection(use, "100");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Event time correction stopped: no record changed");
  }
  EXPECT_TRUE(AllFiles(dir) == before);
  holder.reset();
  ScriptedUi back;
  back.ExpectFileDialog(Prompt::OpenFile, "Load parameters", pad);
  ASSERT_TRUE(doc.OnOpenDocument(wav));
  ASSERT_EQ(use.Hypo().m_bReadOnly, 0);
}

// Opens a fresh copy of the sample in the session's document, for a test that leaves
// records or files changed part-way; Home() opens the session's own experiment again.
fs::path OpenCopy(CTremviaDoc& doc, const std::string& name) {
  const fs::path dir = wstest::CopyExperiment(name);
  ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (dir / "Cube.pad").string());
  EXPECT_TRUE(doc.OnOpenDocument((dir / "CUBE.00/000000.WAV").string()));
  return dir;
}

void Home(CTremviaDoc& doc) {
  ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (Experiment() / "Cube.pad").string());
  EXPECT_TRUE(doc.OnOpenDocument((Experiment() / "CUBE.00/000000.WAV").string()));
}

// The catalogue file, or the experiment's folder where the run keeps its note, made
// read-only while the experiment is open: the correction asks the file system before it
// writes anything, says why in one box, and every file stays as it was. It wrote the
// first event file before the catalogue refused its record.
TEST(WorkingSheetFile, ACatalogueOrFolderMadeReadOnlyAfterOpeningIsRefusedBeforeAnyFile) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Experiment();
  const struct {
    fs::path made;
    const char* box;
  } cases[] = {{dir / "Cube.aeh", "The catalogue "},
               {dir, "where the run keeps its note of where it is, can not be written now"},
               // The folder of the event files, not the file, is what takes no writes.
               {dir / "CUBE.00", "which moves with it, can not be rewritten now: its folder "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made.string());
    const auto before = AllFiles(dir);
    const fs::perms was = fs::status(c.made).permissions();
    fs::permissions(c.made, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
      ScriptedUi ui;  // no question: the refusal comes first
      ui.ExpectMessage(c.box, IDOK);
      RunTimeCorrection(use, "0.25");
      EXPECT_EQ(ui.PendingExpectations(), 0u);
      ASSERT_EQ(ui.MessageTexts().size(), 1u);
      EXPECT_NE(ui.MessageTexts()[0].find("(no write permission). Nothing was changed."),
                std::string::npos)
          << ui.MessageTexts()[0];
      ASSERT_FALSE(ui.PaneTexts().empty());
      EXPECT_EQ(ui.PaneTexts().back().text, "Event time correction stopped: no record changed");
    }
    fs::permissions(c.made, was);
    EXPECT_TRUE(AllFiles(dir) == before);
  }
}

// The dialog comes up holding -20464.5: after it, one question names the shift and what it
// changes, No by default. No changes nothing; Yes shifts every record and event file.
TEST(WorkingSheetFile, TheTimeCorrectionAsksOnceNamingTheShiftAndWhatItChanges) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  const fs::path dir = OpenCopy(Doc(s), "WorkingSheetTabsAsk");
  int records = 0, files = 0;
  for (int i = 0; i < h.GetNumAE(); ++i) {
    AEHRecord r{};
    if (!h.GetAEH(i, &r) || AEH_IsBlank(r) || (r.nFlags & AEH_FLAG_LOCKED)) continue;
    ++records;
    if (fs::exists(dir / plat::Format("CUBE.00/%06d.WAV", i))) ++files;
  }
  ASSERT_GT(files, 1);
  const std::string question =
      plat::Format("Shift the event time of %d records by 0.25 s, and the start time of the %d "
                   "event files that hold their recordings with them?",
                   records, files);
  const auto before = AllFiles(dir);
  long long start0 = 0;
  {
    CAEWave w;
    ASSERT_TRUE(w.Load((dir / "CUBE.00/000000.WAV").string()));
    start0 = static_cast<long long>(w.m_pHeader->nSec) * 1000000 + w.m_pHeader->nUsec;
  }
  {
    ScriptedUi ui;
    ui.ExpectMessage(question, IDNO);
    RunTimeCorrection(use, "0.25");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Event time correction stopped: no record changed");
    EXPECT_TRUE(AllFiles(dir) == before);
  }
  {
    ScriptedUi ui;
    ui.ExpectMessage(question, IDYES);
    RunTimeCorrection(use, "0.25");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text.rfind(
                  plat::Format("Event times of %d record(s) shifted by 0.25 s", records), 0),
              0u)
        << ui.PaneTexts().back().text;
    EXPECT_FALSE(fs::exists(dir / "Cube.RUN"));  // the run's note goes when it ends
  }
  // Event file 0's start moved by a quarter of a second.
  CAEWave w;
  ASSERT_TRUE(w.Load((dir / "CUBE.00/000000.WAV").string()));
  EXPECT_EQ(static_cast<long long>(w.m_pHeader->nSec) * 1000000 + w.m_pHeader->nUsec - start0,
            250000);
  {
    ScriptedUi back;
    use.Grid().ShiftRecordTimes(-0.25);
  }
  EXPECT_TRUE(AllFiles(dir) == before);
  Home(Doc(s));
}

// A locked record stays while every other record moves: a shift that brings record 7 onto
// locked record 4's start (record 7 stored from an old copy of event 4, a quarter of a
// second earlier) would leave two records of one recording. The one question names both,
// No by default, and No changes nothing, through the sheet's row and through a call that
// asks nothing of its own; Yes is the user's.
TEST(WorkingSheetFile, AShiftOntoALockedRecordsStartAsksNamingBoth) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  const fs::path dir = OpenCopy(Doc(s), "WorkingSheetTabsOntoLocked");
  AEHRecord four{}, seven{}, early{};
  ASSERT_TRUE(h.GetAEH(4, &four));
  ASSERT_TRUE(h.GetAEH(7, &seven));
  four.nFlags |= AEH_FLAG_LOCKED;
  ASSERT_TRUE(EFR_ShiftRecordStart(four, -250000, &early));
  std::memcpy(&seven, &early, 6);  // its calendar
  seven.nTimeSec = early.nTimeSec;
  seven.nTimeUs = early.nTimeUs;
  for (const auto& [i, r] : {std::pair{4, four}, std::pair{7, seven}}) {
    h.m_Rec = r;
    ASSERT_TRUE(h.PutAEH(i, false)) << i;
  }
  const char* named = "Record 7 would then start when locked record 4 does: two records of one "
                      "recording.";
  const auto before = AllFiles(dir);
  // Both roads, the sheet's row and a direct shift, ask once, naming the pair, with No as
  // the default, and No leaves every file as it was.
  const std::function<void()> roads[] = {
      [&] { RunTimeCorrection(use, "0.25"); },
      [&] { EXPECT_EQ(use.Grid().ShiftRecordTimes(0.25), -1); }};
  for (const auto& road : roads) {
    ScriptedUi ui;
    ui.ExpectMessage(named, IDNO);
    road();
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_NE(ui.Shown()[0].text.find(named), std::string::npos) << ui.Shown()[0].text;
    EXPECT_EQ(ui.Shown()[0].type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2));
    EXPECT_TRUE(AllFiles(dir) == before);
  }
  {
    ScriptedUi ui;
    ui.ExpectMessage(named, IDYES);
    EXPECT_GT(use.Grid().ShiftRecordTimes(0.25), 0);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    AEHRecord now{};
    ASSERT_TRUE(h.GetAEH(7, &now));
    EXPECT_EQ(std::make_pair(now.nTimeSec, now.nTimeUs), std::make_pair(four.nTimeSec, four.nTimeUs));
  }
  Home(Doc(s));
}

// A UI double that acts as a box comes up.
class ActingUi : public ScriptedUi {
 public:
  std::function<void(const std::string& text, UINT type)> onBox;
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    if (onBox) onBox(text, type);
    return ScriptedUi::MessageBox(text, type, caption);
  }
};

// The catalogue changed by another program while the question is up (here grown): the
// run, planned and checked once more after the answer, changes nothing and says why. It
// used to shift the files and records before the change and stop in the middle.
TEST(WorkingSheetFile, ACatalogueChangedWhileTheQuestionIsUpLeavesEverythingAsItWas) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  const fs::path dir = OpenCopy(doc, "WorkingSheetTabsMidRun");
  const fs::path aeh = dir / "Cube.aeh";
  ASSERT_TRUE(h.GetAEH(1));
  h.m_Rec.nFlags |= AEH_FLAG_LOCKED;
  ASSERT_TRUE(h.PutAEH(1, false));
  std::string grown;
  {
    ActingUi ui;
    ui.ExpectMessage("Shift the event time of", IDYES);
    ui.onBox = [&](const std::string& text, UINT type) {
      if ((type & MB_YESNO) != MB_YESNO || !grown.empty()) return;
      std::ofstream(aeh, std::ios::binary | std::ios::app) << std::string(16, '\0');
      grown = ReadAll(aeh);
      (void)text;
    };
    const auto before = AllFiles(dir);
    RunTimeCorrection(use, "0.25");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    std::string said;
    for (const auto& t : ui.MessageTexts()) said += t + "|";
    EXPECT_NE(said.find("was grown by another program"), std::string::npos) << said;
    auto now = AllFiles(dir);
    EXPECT_EQ(now.at(aeh.string()), grown);
    now[aeh.string()] = before.at(aeh.string());
    EXPECT_TRUE(now == before);
  }
  EXPECT_FALSE(fs::exists(dir / "Cube.RUN"));
  Home(doc);
}

// An event file replaced by another program while the question is up (a copy of event 3,
// copied then renamed as sync tools do): over event 10, or over event 0, the event in hand.
// The Yes was given to moving each record with its file; planned again after the answer, the
// run shifted record 10 alone, left the copy unshifted and said nothing of it. The files
// and records the question named no longer stand as it read them: nothing is changed, that
// is said, and the event in hand keeps the start it was read with (a refused run moved
// nothing, though it gave the event in hand the copy's start and identity).
TEST(WorkingSheetFile, AnEventFileReplacedWhileTheQuestionIsUpLeavesEverythingAsItWas) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  for (const int over : {10, 0}) {
    SCOPED_TRACE(over);
    const fs::path dir = OpenCopy(doc, plat::Format("WorkingSheetTabsFileReplaced%d", over));
    const CAEWave& wave = *doc.m_pWave;
    const AEWHeader header = *wave.m_pHeader;
    const AEWIdentity identity = wave.m_Identity;
    std::map<std::string, std::string> replaced;
    {
      ActingUi ui;
      ui.ExpectMessage("Shift the event time of", IDYES);
      ui.onBox = [&](const std::string&, UINT type) {
        if ((type & MB_YESNO) != MB_YESNO || !replaced.empty()) return;
        fs::copy_file(dir / "CUBE.00/000003.WAV", dir / "CUBE.00/.sync");
        fs::rename(dir / "CUBE.00/.sync", dir / plat::Format("CUBE.00/%06d.WAV", over));
        plat::InvalidateFolderCache();
        replaced = AllFiles(dir);
      };
      RunTimeCorrection(use, "0.25");
      EXPECT_EQ(ui.PendingExpectations(), 0u);
      std::string said;
      for (const auto& t : ui.MessageTexts()) said += t + "|";
      ASSERT_FALSE(replaced.empty());
      EXPECT_TRUE(AllFiles(dir) == replaced) << said;
    }
    EXPECT_FALSE(fs::exists(dir / "Cube.RUN"));
    ASSERT_EQ(doc.m_pWave.get(), &wave);
    EXPECT_EQ(wave.m_pHeader->nSec, header.nSec);
    EXPECT_EQ(wave.m_pHeader->nUsec, header.nUsec);
    EXPECT_EQ(wave.m_Identity.sec, identity.sec);
    EXPECT_EQ(wave.m_Identity.usec, identity.usec);
  }
  Home(doc);
}

// "4: AE time correction" moves each start as one value: the seconds, the microseconds and
// the header's calendar fields together, carried across the second and the minute
// (checked against the C library's calendar), and the record's calendar with its file's,
// so that a store of the event afterwards finds its record. It moved the seconds and
// microseconds only: after 1234.567891 s a header named a calendar 20 minutes behind.
TEST(WorkingSheetFile, ATimeCorrectionMovesEveryFieldOfEachStartTogether) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  const fs::path dir = OpenCopy(doc, "WorkingSheetTabsWholeStart");
  const auto header = [&](int i) {
    CAEWave w;
    EXPECT_TRUE(w.Load((dir / plat::Format("CUBE.00/%06d.WAV", i)).string()));
    return *w.m_pHeader;
  };
  std::vector<AEWHeader> before;
  for (int i = 0; i < 20; ++i) before.push_back(header(i));
  {
    ScriptedUi ui;
    ui.ExpectMessage("by 1234.567891 s", IDYES);
    RunTimeCorrection(use, "1234.567891");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  constexpr long long kShift = 1234567891LL;
  int moved = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const AEWHeader& b = before[static_cast<std::size_t>(i)];
    const AEWHeader a = header(i);
    if (a.nSec == b.nSec && a.nUsec == b.nUsec) continue;  // a locked record's file stays
    ++moved;
    const long long us = static_cast<long long>(b.nSec) * 1000000 + b.nUsec + kShift;
    EXPECT_EQ(static_cast<long long>(a.nSec) * 1000000 + a.nUsec, us);
    std::tm tm{};
    tm.tm_year = b.nYear - 1900;
    tm.tm_mon = b.nMonth - 1;
    tm.tm_mday = b.nDay;
    tm.tm_hour = b.nHour;
    tm.tm_min = b.nMinute;
    tm.tm_sec = b.nSecond;
    const std::time_t t = timegm(&tm) + (us / 1000000 - b.nSec);
    std::tm want{};
    gmtime_r(&t, &want);
    EXPECT_EQ(a.nYear, want.tm_year + 1900);
    EXPECT_EQ(a.nMonth, want.tm_mon + 1);
    EXPECT_EQ(a.nDay, want.tm_mday);
    EXPECT_EQ(a.nHour, want.tm_hour);
    EXPECT_EQ(a.nMinute, want.tm_min);
    EXPECT_EQ(a.nSecond, want.tm_sec);
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(i, &r));
    EXPECT_EQ(r.nHour, a.nHour);
    EXPECT_EQ(r.nMinute, a.nMinute);
    EXPECT_EQ(r.nSecond, a.nSecond);
    EXPECT_EQ(r.nTimeUs, a.nUsec);
  }
  EXPECT_GE(moved, 15);
  // The event in hand, its file shifted, is still the recording its record holds.
  EXPECT_FALSE(doc.HoldsOtherRecording());
  Home(doc);
}

// "4: AE time correction" is one run: killed as it put its second event file in place
// (the note, event file 0, then file 1), the next opening asks once, and Yes finishes it
// (every record and file moved by the shift once, as the whole run moves them) while No
// puts everything back. While its note stands, "4" is refused, naming the note: it used to
// shift the files and records the killed run had shifted a second time.
TEST(WorkingSheetFile, AKilledTimeCorrectionIsFinishedOrPutBackAtTheNextOpening) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  // The truth: the whole run on a copy of its own.
  const fs::path ref = OpenCopy(doc, "WorkingSheetTabsWholeShift");
  const auto original = AllFiles(ref);
  ASSERT_GT(use.Grid().ShiftRecordTimes(0.25), 0);
  std::map<std::string, std::string> whole;
  for (const auto& [path, bytes] : AllFiles(ref)) whole[fs::relative(path, ref).string()] = bytes;
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "put back");
    const fs::path dir = OpenCopy(doc, "WorkingSheetTabsKilledShift");
    const auto file = [&](int i) { return dir / plat::Format("CUBE.00/%06d.WAV", i); };
    const auto before = AllFiles(dir);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScriptedUi ui;
      plat::testing_seam::ArmKillAtRename(3);
      use.Grid().ShiftRecordTimes(0.25);
      std::_Exit(3);
    }
    // 0: killed at the rename; -1: it did not end in the child process, or a signal ended it.
    ASSERT_EQ(plat::testing::WaitForChild(child), 0);
    ASSERT_FALSE(ReadAll(file(0)) == before.at(file(0).string()));
    ASSERT_TRUE(ReadAll(file(1)) == before.at(file(1).string()));
    ASSERT_TRUE(fs::exists(dir / "Cube.RUN"));
    {
      // Left as it is at this opening: "4" is refused while the note stands.
      ScriptedUi ui;
      ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (dir / "Cube.pad").string());
      ui.ExpectMessage("The AE time correction was cut short", IDCANCEL);
      ASSERT_TRUE(doc.OnOpenDocument(file(0).string()));
      const auto held = AllFiles(dir);
      EXPECT_EQ(use.Grid().ShiftRecordTimes(0.25), -1);
      ASSERT_FALSE(ui.MessageTexts().empty());
      EXPECT_NE(ui.MessageTexts().back().find((dir / "Cube.RUN").string() + " of a run over this set stands"),
                std::string::npos)
          << ui.MessageTexts().back();
      EXPECT_TRUE(AllFiles(dir) == held);
    }
    {
      ScriptedUi ui;
      ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (dir / "Cube.pad").string());
      ui.ExpectMessage("The AE time correction was cut short", finish ? IDYES : IDNO);
      ASSERT_TRUE(doc.OnOpenDocument(file(0).string()));
      EXPECT_EQ(ui.PendingExpectations(), 0u);
      const std::string said = ui.MessageTexts().front();
      for (const char* part : {"Event file 0 was shifted", "event files 1 to "})
        EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    }
    EXPECT_FALSE(fs::exists(dir / "Cube.RUN"));
    std::map<std::string, std::string> now;
    for (const auto& [path, bytes] : AllFiles(dir)) now[fs::relative(path, dir).string()] = bytes;
    if (finish) {
      EXPECT_TRUE(now == whole);
    } else {
      EXPECT_TRUE(AllFiles(dir) == before);
    }
  }
  (void)original;
  Home(doc);
}

// A SEG-2 file of one short trace laid out by the standard, its file note naming `tag`
// and, when `event` >= 0, its comments giving the event number as our writers do.
void WriteSeg2(const fs::path& path, int tag, int event = -1) {
  tv_test::Seg2Trace t;
  t.samples = 2;
  t.data = {1, 0, 2, 0};
  t.strings = {"SAMPLE_INTERVAL 0.25"};
  std::vector<std::string> strings = {"NOTE tag=" + std::to_string(tag)};
  if (event >= 0) strings.push_back("COMMENTS AE#=" + std::to_string(event) + ", Mw=-1.00");
  const std::vector<std::uint8_t> bytes = tv_test::BuildSeg2(strings, {t});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every file of a folder, by name, with its bytes.
std::map<std::string, std::string> FolderFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = ReadAll(e.path());
  return files;
}

// Renumbering: utility 10 from the file chosen in its dialog, the jump question (unless
// `jump` is false) answered Yes, and then `answers` to the questions that follow.
void Renumber(Use& use, ScriptedUi& ui, const fs::path& first,
              std::vector<std::pair<std::string, int>> answers = {}, bool jump = true) {
  ui.ExpectFileDialog(Prompt::OpenFile, "Specify the 1st file to be renumbered", first.string());
  if (jump) ui.ExpectMessage("Contineously jumped 500 events", IDYES);
  for (const auto& [pattern, answer] : answers) ui.ExpectMessage(pattern, answer);
  RunUtility(use, "10: Renumber Seg2 files");
  EXPECT_EQ(ui.PendingExpectations(), 0u);
}

TEST(WorkingSheetFile, RenumberingClosesGapsInTheOrderOfTheNumbers) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("renumber");
  for (int n : {5, 7, 8}) WriteSeg2(dir / plat::Format("%06d.sg2", n), n);
  const std::map<std::string, std::string> before = FolderFiles(dir);
  {
    ScriptedUi ui;
    Renumber(use, ui, dir / "000005.sg2");
    EXPECT_EQ(ui.MessageTexts().size(), 1u);  // the jump question only
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "3 file(s) renumbered");
  }
  const std::map<std::string, std::string> after = FolderFiles(dir);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("000000.sg2"), before.at("000005.sg2"));
  EXPECT_EQ(after.at("000001.sg2"), before.at("000007.sg2"));
  EXPECT_EQ(after.at("000002.sg2"), before.at("000008.sg2"));
  {
    // A first file not named as six digits and an extension is refused.
    std::ofstream(dir / "abc.sg2") << "x";
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Specify the 1st file", (dir / "abc.sg2").string());
    RunUtility(use, "10: Renumber Seg2 files");
    EXPECT_EQ(ui.MessageTexts().size(), 1u);
  }
}

// A run that would rename a file that is no SEG-2 file, or replace a file outside the run,
// is refused in one box that names the file, before any file is renamed; one that would
// give files names their own headers contradict asks first, No by default.
TEST(WorkingSheetFile, RenumberingRefusesOrAsksBeforeItRenamesAnything) {
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("renumber_refused");
  fs::copy_file(Experiment() / "CUBE.00/000005.WAV", dir / "000005.WAV");
  fs::copy_file(Experiment() / "CUBE.00/000007.WAV", dir / "000007.WAV");
  WriteSeg2(dir / "000005.sg2", 5);
  std::ofstream(dir / "000006.sg2") << "a text under a SEG-2 name";
  WriteSeg2(dir / "000008.sg2", 8);
  const struct {
    fs::path first;
    const char* named;  // in the box
  } refused[] = {
      {dir / "000005.WAV", "000005.WAV"},
      {dir / "000005.sg2", "000006.sg2"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.first.filename().string());
    const std::map<std::string, std::string> before = FolderFiles(dir);
    ScriptedUi ui;
    Renumber(use, ui, r.first, {}, false);
    // The refusal alone, before any question about the set's end.
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find(r.named), std::string::npos) << ui.MessageTexts()[0];
    EXPECT_NE(ui.MessageTexts()[0].find("not a SEG-2 file"), std::string::npos);
    EXPECT_EQ(FolderFiles(dir), before);
  }

  // A file below the first one takes a new name's place.
  fs::remove(dir / "000006.sg2");
  WriteSeg2(dir / "000001.sg2", 1);
  {
    const std::map<std::string, std::string> before = FolderFiles(dir);
    ScriptedUi ui;
    Renumber(use, ui, dir / "000005.sg2");
    ASSERT_EQ(ui.MessageTexts().size(), 2u);
    EXPECT_NE(ui.MessageTexts()[1].find("000001.sg2, which exists"), std::string::npos)
        << ui.MessageTexts()[1];
    EXPECT_EQ(FolderFiles(dir), before);
  }

  // Headers that give the event numbers: renaming would make them disagree.
  fs::remove(dir / "000001.sg2");
  WriteSeg2(dir / "000005.sg2", 5, 5);
  WriteSeg2(dir / "000008.sg2", 8, 8);
  const std::map<std::string, std::string> before = FolderFiles(dir);
  {
    ScriptedUi ui;
    Renumber(use, ui, dir / "000005.sg2", {{"whose header says AE#=5, would become 000000.sg2", IDNO}});
    const ShownPrompt& q = ui.Shown()[2];
    EXPECT_EQ(q.type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(q.type & MB_DEFMASK, MB_DEFBUTTON2);
    EXPECT_NE(q.text.find("2 file(s)"), std::string::npos) << q.text;
    EXPECT_EQ(ui.PaneTexts().back().text, "Renumbering stopped: no file renamed");
    EXPECT_EQ(FolderFiles(dir), before);
  }
  {
    ScriptedUi ui;
    Renumber(use, ui, dir / "000005.sg2", {{"AE#=5", IDYES}});
    EXPECT_EQ(ui.PaneTexts().back().text, "2 file(s) renumbered");
  }
  const std::map<std::string, std::string> after = FolderFiles(dir);
  EXPECT_EQ(after.at("000000.sg2"), before.at("000005.sg2"));
  EXPECT_EQ(after.at("000001.sg2"), before.at("000008.sg2"));
  EXPECT_EQ(after.at("000005.WAV"), before.at("000005.WAV"));
  EXPECT_EQ(after.size(), before.size());
}

TEST(WorkingSheetFile, ConvertedEventsAreReadBackByTheReaders) {
  Session& s = Open();
  Use use(s);
  CAEWave& w = *Doc(s).m_pWave;
  ASSERT_TRUE(w.OpenEvent(0));
  const int channels = w.GetNumChannels();
  const fs::path sg2 = Scratch("to_sg2"), aew = Scratch("to_aew"), all = Scratch("aef_sg2");
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for SG2 files", Slash(sg2));
    ui.ExpectMessage("Contineously jumped", IDYES);
    RunUtility(use, "11: WAV/aew -> Seg2");
    ui.ExpectFolder("Select folder for AEW files", Slash(aew));
    ui.ExpectMessage("Contineously jumped", IDYES);
    RunUtility(use, "12: Seg2 -> AEW");
    ASSERT_TRUE(w.OpenEvent(2));
    Doc(s).ReadRecordOfEvent();
    ui.ExpectFolder("Select folder for saving SG2 files", Slash(all));
    ui.ExpectMessage("Information of TM will be replaced", IDYES);
    RunUtility(use, "0: AEF --> Seg2");
  }
  // Utility 0 walks from the current event to the last and comes back: the waveform and
  // the current record are those of the event it started from, as the pages show.
  EXPECT_EQ(w.m_nEvent, 2);
  EXPECT_EQ(use.Hypo().m_Rec.nIndex, 2);
  EXPECT_EQ(Doc(s).m_nCurAE, 2);
  EXPECT_TRUE(fs::exists(all / "000002.sg2"));
  EXPECT_FALSE(fs::exists(all / "000001.sg2"));
  ASSERT_TRUE(w.OpenEvent(0));
  for (const fs::path& f :
       {sg2 / "000000.sg2", sg2 / "000019.sg2", all / "000002.sg2", all / "000019.sg2"}) {
    KZ_WaveDataSeg2 r;
    EXPECT_GT(r.Load(f.string(), 1, 0, 0), 0) << f;
    EXPECT_EQ(static_cast<int>(r.m_traces.size()), channels) << f;
  }
  KZ_WaveDataAE r;
  EXPECT_GT(r.Load((aew / "000003.aew").string(), 1, 0, 0), 0);
  EXPECT_EQ(static_cast<int>(r.m_traces.size()), channels);

  // Marking renames within the folder and loses no file.
  use.Grid().MarkSeg2Files(Slash(sg2));
  int files = 0;
  for (const auto& e : fs::directory_iterator(sg2)) {
    const std::string name = e.path().filename().string();
    ++files;
    EXPECT_TRUE(name.size() == 10 || name.rfind("X_", 0) == 0 || name.rfind("S_", 0) == 0 ||
                name.rfind("Q_", 0) == 0)
        << name;
  }
  EXPECT_EQ(files, 20);
}

// The SEG-2 folder utilities read the event's own folder: one of WAV files holds no SEG-2
// file, which they say, and they write nothing into the folder chosen.
TEST(WorkingSheetFile, Seg2FolderUtilitiesSayWhenTheEventsFolderHoldsNoSeg2File) {
  Session& s = Open();
  Use use(s);
  ASSERT_TRUE(Doc(s).m_pWave->OpenEvent(0));
  const std::string waveFolder = Slash(Experiment() / "CUBE.00");
  const fs::path out = Scratch("seg2_from_wav");
  const struct {
    const char* item;
    const char* folderTitle;
  } cases[] = {{"8: Seg2 time correction", "Select folder of SEG2 files to be corrected"},
               {"7: Remove Seg2 bad(unselected) traces", "Folder for new SG2 files"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ScriptedUi ui;
    ui.ExpectFolder(c.folderTitle, Slash(out));
    // The time correction's own dialog, taken as shown.
    QTimer::singleShot(0, [] {
      if (QWidget* d = QApplication::activeModalWidget()) QTest::keyClick(d, Qt::Key_Return);
    });
    RunUtility(use, c.item);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "No SEG-2 file in " + waveFolder + ": nothing written");
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// The experiment's events written as a SEG-2 set into `dir` by "11: WAV/aew -> Seg2", and
// that set in hand, event 0, in place of the numbered files while the guard lives.
class Seg2SetInHand {
 public:
  Seg2SetInHand(Session& s, Use& use, const fs::path& dir) : s_(s) {
    CAEWave& w = *Doc(s).m_pWave;
    EXPECT_TRUE(w.OpenEvent(0));
    Doc(s).ReadRecordOfEvent();
    {
      ScriptedUi ui;
      ui.ExpectFolder("Select folder for SG2 files", Slash(dir));
      ui.ExpectMessage("Contineously jumped", IDYES);
      RunUtility(use, "11: WAV/aew -> Seg2");
    }
    original_ = std::move(Doc(s).m_pWave);
    Doc(s).m_pWave = std::make_unique<CAEWaveSeg2>((dir / "000000.sg2").string());
    Doc(s).ReadRecordOfEvent();
    use.Grid().FollowExperiment();
  }
  ~Seg2SetInHand() {
    Doc(s_).m_pWave = std::move(original_);
    Doc(s_).ReadRecordOfEvent();
  }

 private:
  Session& s_;
  std::unique_ptr<CAEWave> original_;
};

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> FilesByName(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = ReadAll(e.path());
  return out;
}

const char* const kDropTraces = "7: Remove Seg2 bad(unselected) traces";

// A click with the mouse in the check box of the "File" tab's sensor row `row`.
void ClickBox(Use& use, long row) {
  CGridFun& g = use.Grid();
  if (!use.Dialog()->isActiveWindow()) {
    use.Dialog()->show();
    use.Dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(use.Dialog()));
  }
  g.SetCurrentSheet(CGridFun::kFile);
  g.GotoCell(1, row);
  QApplication::processEvents();
  RECT r{};
  g.GetCellRect(0, row, &r);
  QTest::mouseClick(SGWidgetOf(*g.m_CUGGrid), Qt::LeftButton, Qt::NoModifier,
                    QPoint(r.left + 9, (r.top + r.bottom) / 2));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// "7: Remove Seg2 bad(unselected) traces" on a raw experiment (no record located, so no
// record holds a weight): the boxes come up ticked, as without an event. Every box unticked
// with the mouse is refused before any question; the set's own folder is written over only
// after a question that names the files being read (No: every byte as it was); a new folder
// takes the files without a question; Yes rewrites the set in one run, as the new folder's
// files were written.
TEST(WorkingSheetFile, RemovingBadSeg2TracesNeverEmptiesOrOverwritesTheSetUnasked) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  ClearRecords(h);
  // Event 0's record holds no S/N, so no weight: none of its picks was taken yet.
  AEHRecord record0{};
  ASSERT_TRUE(h.GetAEH(0, &record0));
  h.m_Rec = record0;
  for (float& q : h.m_Rec.fSN) q = 0.0f;
  ASSERT_TRUE(h.PutAEH(0, false));
  const fs::path dir = Scratch("seg2_drop/AE");
  const fs::path out = Scratch("seg2_drop/kept");
  Seg2SetInHand set(s, use, dir);
  CGridFun& g = use.Grid();
  g.SetCurrentSheet(CGridFun::kFile);
  const int sensors = h.m_nSensors;
  ASSERT_GT(sensors, 4);
  for (int i = 0; i < sensors; ++i) EXPECT_EQ(g.IsCellSet(0, 3 + i), 1) << i;
  const auto before = FilesByName(dir);
  ASSERT_GT(before.size(), 2u);

  for (int i = 0; i < sensors; ++i) ClickBox(use, 3 + i);
  for (int i = 0; i < sensors; ++i) ASSERT_EQ(g.IsCellSet(0, 3 + i), 0) << i;
  {
    ScriptedUi ui;
    ui.ExpectMessage("Every sensor's box is unticked", IDOK);
    use.ClickDo(CGridFun::kFile, 1, kDropTraces);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              "Remove Seg2 bad traces: nothing written, because every trace would be dropped");
  }
  EXPECT_TRUE(FilesByName(dir) == before);

  // Sensors 03 and 05 unticked, the others ticked again.
  for (int i = 0; i < sensors; ++i)
    if (i != 2 && i != 4) ClickBox(use, 3 + i);
  {
    ScriptedUi ui;
    ui.ExpectFolder("Folder for new SG2 files", dir.string());
    ui.ExpectMessage("drop traces 03, 05 from the " + std::to_string(before.size()) +
                         " SEG-2 files of " + Slash(dir),
                     IDNO);
    use.ClickDo(CGridFun::kFile, 1, kDropTraces);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_NE(ui.MessageTexts()[0].find("written over the files being read (000000.sg2, "
                                        "000001.sg2"),
              std::string::npos)
        << ui.MessageTexts()[0];
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text, "Remove Seg2 bad traces stopped: no file written");
  }
  EXPECT_TRUE(FilesByName(dir) == before);

  {
    ScriptedUi ui;
    ui.ExpectFolder("Folder for new SG2 files", out.string());
    use.ClickDo(CGridFun::kFile, 1, kDropTraces);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_TRUE(ui.MessageTexts().empty());
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              plat::Format("Trace(s) 03, 05 dropped from %d SEG-2 file(s); written to %s",
                           static_cast<int>(before.size()), Slash(out).c_str()));
  }
  EXPECT_TRUE(FilesByName(dir) == before);
  const auto kept = FilesByName(out);
  ASSERT_EQ(kept.size(), before.size());
  for (const auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    KZ_WaveDataSeg2 was, now;
    ASSERT_EQ(was.Load((dir / name).string(), 1, 0, 0), 1);
    ASSERT_EQ(now.Load((out / name).string(), 1, 0, 0), 1);
    ASSERT_EQ(now.Count(), was.Count() - 2);
    // Trace 04 (position 3) is the third trace left.
    const KZ_WaveTrace& a = *was.GetTrace(3);
    const KZ_WaveTrace& b = *now.GetTrace(2);
    ASSERT_EQ(a.m_n, b.m_n);
    EXPECT_TRUE(std::equal(a.m_pData.begin(), a.m_pData.begin() + a.m_n, b.m_pData.begin()));
  }

  {
    ScriptedUi ui;
    ui.ExpectFolder("Folder for new SG2 files", dir.string());
    ui.ExpectMessage("written over the files being read", IDYES);
    use.ClickDo(CGridFun::kFile, 1, kDropTraces);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_TRUE(FilesByName(dir) == kept);
  EXPECT_EQ(Doc(s).m_pWave->GetNumChannels(), sensors - 2);
  for (const auto& e : fs::directory_iterator(Experiment()))
    EXPECT_NE(e.path().extension(), ".RUN") << e.path();
  h.m_Rec = record0;
  ASSERT_TRUE(h.PutAEH(0, false));
  g.FollowExperiment();
}

// What the independent SEG-2 reader finds in a file: its file strings and each trace's.
std::vector<std::string> PythonSeg2(const fs::path& file) {
  std::vector<std::string> lines;
  const std::string cmd =
      "/usr/bin/python3 " TV_SOURCE_DIR "/tools/seg2/seg2_read.py '" + file.string() + "' 2>&1";
  std::string text;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A SEG-2 file's start as each of its fields says it, in microseconds: TIME_SEC_USEC; the
// acquisition date and time (from the civil calendar of the standard library); every trace's
// TIME_BEGIN (a Julian day).
struct Seg2Starts {
  long long secUsec = 0, calendar = 0;
  std::vector<double> begins;
};

Seg2Starts StartsOf(const fs::path& file) {
  Seg2Starts s;
  int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
  long us = 0, sec = 0, usec = 0;
  char fraction[16] = "";
  for (const std::string& l : PythonSeg2(file)) {
    if (std::sscanf(l.c_str(), "file TIME_SEC_USEC %ld %ld", &sec, &usec) == 2)
      s.secUsec = sec * 1000000LL + usec;
    std::sscanf(l.c_str(), "file ACQUISITION_DATE %d/%d/%d", &y, &mo, &d);
    if (std::sscanf(l.c_str(), "file ACQUISITION_TIME %d:%d:%d.%15s", &hh, &mi, &ss, fraction) >= 3)
      us = std::atol((std::string(fraction) + "000000").substr(0, 6).c_str());
    double jd = 0;
    if (std::sscanf(l.c_str(), "string TIME_BEGIN %lf", &jd) == 1) s.begins.push_back(jd);
  }
  const std::chrono::sys_days day{std::chrono::year{y} / std::chrono::month(mo) /
                                  std::chrono::day(d)};
  s.calendar = (day.time_since_epoch().count() * 86400LL + hh * 3600LL + mi * 60LL + ss) *
                   1000000LL +
               us;
  return s;
}

// The Julian day of a start in microseconds since 1970-01-01 (Julian day 2440587.5), in
// millionths of a day correctly rounded, as a file's TIME_BEGIN writes it.
long long JulianMillionths(long long us) {
  const long long n = us + 210866760000000000LL + 43200;
  return n / 86400 - (n % 86400 < 0);
}

// "8: Seg2 time correction" moves every field that says a file's start by the shift typed
// into its dialog with real keys, as an independent SEG-2 reader reads them: each file then
// says one start, not two half a second apart. Into the set's own folder it asks first.
TEST(WorkingSheetFile, Seg2TimeCorrectionMovesEveryFieldOfTheStartTogether) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("seg2_shift/AE");
  Seg2SetInHand set(s, use, dir);
  std::map<std::string, Seg2Starts> was;
  for (const auto& [name, bytes] : FilesByName(dir)) was[name] = StartsOf(dir / name);
  ASSERT_GT(was.size(), 2u);
  ASSERT_FALSE(was.begin()->second.begins.empty());
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder of SEG2 files to be corrected", dir.string());
    ui.ExpectMessage("written over the files being read", IDYES);
    RunTimeCorrection(use, "0.5", false, "8: Seg2 time correction");
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().text,
              plat::Format("Starts of %d SEG-2 file(s) shifted by 0.5 s; written to %s",
                           static_cast<int>(was.size()), Slash(dir).c_str()));
  }
  for (const auto& [name, then] : was) {
    SCOPED_TRACE(name);
    const Seg2Starts now = StartsOf(dir / name);
    EXPECT_EQ(now.secUsec - then.secUsec, 500000);
    EXPECT_EQ(now.calendar - then.calendar, 500000);
    ASSERT_EQ(now.begins.size(), then.begins.size());
    // Each trace's TIME_BEGIN is the new start's Julian day, correctly rounded (the shift
    // added to the old rounded value was a step off in 7 of 20 files).
    for (std::size_t k = 0; k < now.begins.size(); ++k)
      EXPECT_EQ(std::llround(now.begins[k] * 1e6), JulianMillionths(now.calendar)) << k;
  }
  // The event in hand is read again as its file now holds it.
  const AEWHeader& hd = *Doc(s).m_pWave->m_pHeader;
  const Seg2Starts first = StartsOf(dir / "000000.sg2");
  EXPECT_EQ(hd.nSec * 1000000LL + hd.nUsec, first.secUsec);
}

// "8: Seg2 time correction" backwards across midnight and forwards across a month's and a
// year's end, into a new folder: every field of each file's start moves by the shift typed,
// as the independent SEG-2 reader reads them.
TEST(WorkingSheetFile, Seg2TimeCorrectionAcrossMidnightAndTheYearsEndMovesEveryField) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  Session& s = Open();
  Use use(s);
  const fs::path dir = Scratch("seg2_far/AE");
  Seg2SetInHand set(s, use, dir);
  std::map<std::string, Seg2Starts> was;
  for (const auto& [name, bytes] : FilesByName(dir)) was[name] = StartsOf(dir / name);
  ASSERT_GT(was.size(), 2u);
  const auto before = FilesByName(dir);
  for (const auto& [typed, shift] : std::vector<std::pair<QString, long long>>{
           {"-36002.25", -36002250000LL}, {"1900800", 1900800000000LL}}) {
    SCOPED_TRACE(typed.toStdString());
    const fs::path out = Scratch("seg2_far/out");
    {
      ScriptedUi ui;
      ui.ExpectFolder("Select folder of SEG2 files to be corrected", out.string());
      RunTimeCorrection(use, typed, false, "8: Seg2 time correction");
      EXPECT_EQ(ui.PendingExpectations(), 0u);
      ASSERT_FALSE(ui.PaneTexts().empty());
      EXPECT_EQ(ui.PaneTexts().back().text.rfind("Starts of ", 0), 0u) << ui.PaneTexts().back().text;
    }
    for (const auto& [name, then] : was) {
      SCOPED_TRACE(name);
      const Seg2Starts now = StartsOf(out / name);
      EXPECT_EQ(now.secUsec - then.secUsec, shift);
      EXPECT_EQ(now.calendar - then.calendar, shift);
      ASSERT_EQ(now.begins.size(), then.begins.size());
      for (std::size_t k = 0; k < now.begins.size(); ++k)
        EXPECT_EQ(std::llround(now.begins[k] * 1e6), JulianMillionths(now.calendar)) << k;
    }
  }
  EXPECT_TRUE(FilesByName(dir) == before);
}

// "7: Remove Seg2 bad(unselected) traces" (as "8", which writes through the same run) with
// no parameter file open (a SEG-2 file opened alone, the parameter dialog cancelled) keeps
// its note in the set's own folder. Killed at its third file, the next opening of a file of
// that set must offer to finish or put back the run: the note stands there, and until it is
// resolved every later run over the set is refused with a text that sends the user to
// exactly this opening.
TEST(WorkingSheetFile, ASeg2RunCutShortWithoutAParameterFileIsOfferedAtTheNextOpening) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  CAEHypo& h = use.Hypo();
  const fs::path dir = Scratch("seg2_killed_nopar/AE");
  Seg2SetInHand set(s, use, dir);
  const auto before = FilesByName(dir);
  ASSERT_GT(before.size(), 4u);
  const std::string docPar = doc.m_strParFile, hypoPar = h.m_strParFile;
  use.Grid().SetCurrentSheet(CGridFun::kFile);
  ClickBox(use, 3 + 2);  // sensor 03's trace is the bad one
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    doc.m_strParFile.clear();
    h.m_strParFile.clear();
    ScriptedUi ui;
    ui.ExpectFolder("Folder for new SG2 files", dir.string());
    ui.ExpectMessage("written over the files being read", IDYES);
    // Nothing painted in the forked process (the painter's threads stay in the parent).
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    // Past the new contents and the old ones kept aside (two files each) and the note: a few
    // files put in place.
    plat::testing_seam::ArmKillAtRename(2 * static_cast<long>(before.size()) + 5);
    RunUtility(use, kDropTraces);
    std::_Exit(3);
  }
  ClickBox(use, 3 + 2);
  ASSERT_EQ(plat::testing::WaitForChild(child), 0);
  plat::InvalidateFolderCache();
  const fs::path note = dir / "SEG2.RUN";
  ASSERT_TRUE(fs::exists(note));
  int changed = 0;
  for (const auto& [name, bytes] : FilesByName(dir))
    if (before.contains(name) && before.at(name) != bytes) ++changed;
  EXPECT_GT(changed, 0);  // the set is half shifted
  // Reopened as it was opened: the SEG-2 file, the parameter dialog cancelled.
  doc.m_strParFile.clear();
  h.m_strParFile.clear();
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", std::nullopt);
    ui.ExpectMessage("was cut short", IDYES);
    ASSERT_TRUE(doc.OnOpenDocument((dir / "000001.sg2").string()));
    EXPECT_EQ(ui.PendingExpectations(), 0u) << "the note " << note << " was not offered; "
                                            << changed << " of " << before.size()
                                            << " files of the set already rewritten";
  }
  EXPECT_FALSE(fs::exists(note));
  if (fs::exists(note)) {
    // Left standing unseen, the note refuses every later run over the set, and its text
    // sends the user to the opening that did not find it.
    ScriptedUi ui;
    ui.ExpectFolder("Folder for new SG2 files", dir.string());
    ui.ExpectMessage("Open the experiment again, or an event file of the set the note is beside",
                     IDOK);
    RunUtility(use, kDropTraces);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  doc.m_strParFile = docPar;
  h.m_strParFile = hypoPar;
}

// The same run with the experiment's parameter file open keeps its note beside that file:
// killed part way, the next opening offers it, and Yes finishes it as the whole run would
// have ended (every file one trace short, the note and what it kept aside gone).
TEST(WorkingSheetFile, ASeg2RunCutShortBesideTheParameterFileIsFinishedAtTheNextOpening) {
  Session& s = Open();
  Use use(s);
  CTremviaDoc& doc = Doc(s);
  const fs::path dir = Scratch("seg2_killed_par/AE");
  Seg2SetInHand set(s, use, dir);
  const auto before = FilesByName(dir);
  ASSERT_GT(before.size(), 4u);
  std::map<std::string, int> traces;
  for (const auto& [name, bytes] : before) {
    KZ_WaveDataSeg2 w;
    ASSERT_EQ(w.Load((dir / name).string(), 1, 0, 0), 1);
    traces[name] = w.Count();
  }
  use.Grid().SetCurrentSheet(CGridFun::kFile);
  ClickBox(use, 3 + 2);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScriptedUi ui;
    ui.ExpectFolder("Folder for new SG2 files", dir.string());
    ui.ExpectMessage("written over the files being read", IDYES);
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    plat::testing_seam::ArmKillAtRename(2 * static_cast<long>(before.size()) + 5);
    RunUtility(use, kDropTraces);
    std::_Exit(3);
  }
  ClickBox(use, 3 + 2);
  ASSERT_EQ(plat::testing::WaitForChild(child), 0);
  plat::InvalidateFolderCache();
  int changed = 0;
  for (const auto& [name, bytes] : FilesByName(dir))
    if (before.contains(name) && before.at(name) != bytes) ++changed;
  EXPECT_GT(changed, 0);
  EXPECT_LT(changed, static_cast<int>(before.size()));
  {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", (Experiment() / "Cube.pad").string());
    ui.ExpectMessage("was cut short", IDYES);
    ASSERT_TRUE(doc.OnOpenDocument((dir / "000001.sg2").string()));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    for (const std::string& m : ui.MessageTexts()) std::printf("box: %s\n", m.c_str());
  }
  for (const auto& [name, n] : traces) {
    SCOPED_TRACE(name);
    KZ_WaveDataSeg2 w;
    ASSERT_EQ(w.Load((dir / name).string(), 1, 0, 0), 1);
    EXPECT_EQ(w.Count(), n - 1);
  }
  for (const auto& e : fs::directory_iterator(Experiment()))
    EXPECT_EQ(e.path().filename().string().find(".RUN"), std::string::npos) << e.path();
}

// A folder that does not exist and a SEG-2 file that does not read: messages or skips,
// and every file stays as it was.
TEST(WorkingSheetFile, BadFoldersAndFilesAreReportedAndLeftIntact) {
  Session& s = Open();
  Use use(s);
  ASSERT_TRUE(Doc(s).m_pWave->OpenEvent(0));
  const std::string catalogue = ReadAll(Experiment() / "Cube.aeh");
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for SG2 files", "/no/such/folder/");
    ui.ExpectMessage("Contineously jumped", IDYES);
    RunUtility(use, "11: WAV/aew -> Seg2");
    const std::vector<std::string> texts = ui.MessageTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("20 file(s) could not be written to /no/such/folder/"),
              std::string::npos)
        << texts.back();
  }
  EXPECT_EQ(ReadAll(Experiment() / "Cube.aeh"), catalogue);
  EXPECT_FALSE(fs::exists("/no/such/folder"));

  const fs::path dir = Scratch("unreadable");
  std::ofstream(dir / "000000.sg2") << "not a SEG-2 file";
  EXPECT_EQ(use.Grid().MarkSeg2Files(Slash(dir)), 0);
  EXPECT_EQ(ReadAll(dir / "000000.sg2"), "not a SEG-2 file");
}

TEST(WorkingSheetFile, TemplatesAreCollectedInsideTheCylinderOnly) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  ClearRecords(h);
  const int shape = h.m_nShape;
  h.m_nShape = 0;
  h.m_fDiameter = 50.0f;
  h.m_nMinArrivals = 5;
  PutRecord(h, 2, 8, 0, 20.0f, 20.0f, 0.0f);  // inside the edges, outside the radius
  PutRecord(h, 3, 8, 0, 10.0f, 10.0f, 5.0f);
  PutRecord(h, 4, 8, 0x21, 0.0f, 0.0f, 0.0f);  // locked
  ASSERT_TRUE(Doc(s).m_pWave->OpenEvent(0));
  const fs::path dir = Scratch("templates");
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for templates", Slash(dir));
    RunUtility(use, "2: Mark and collect templates");
  }
  h.m_nShape = shape;
  h.m_nMinArrivals = 8;
  const int want[3] = {0, AEH_FLAG_TEMPLATE, 0x21};
  for (int i = 2; i <= 4; ++i) {
    ASSERT_TRUE(h.GetAEH(i));
    EXPECT_EQ(h.m_Rec.nFlags, want[i - 2]) << i;
  }
  EXPECT_FALSE(fs::exists(dir / "000002.sg2"));
  EXPECT_TRUE(fs::exists(dir / "000003.sg2"));
  EXPECT_FALSE(fs::exists(dir / "000004.sg2"));
  EXPECT_EQ(Doc(s).m_pWave->m_nEvent, 0);
}

Session& ParameterFileOnly() {
  static const fs::path dir = wstest::CopyExperiment("WorkingSheetTabsPad");
  static Session* s = new Session((dir / "Cube.pad").string(), "");
  return *s;
}

// A parameter file opened alone leaves no event in hand: the "File" tab lists the sensors
// without record weights, none marked as a bad trace, and "Next.." on "VM, reLoc" says
// that there is no event to step from.
TEST(WorkingSheetFile, WithoutAnEventTheSensorsShowNoRecordWeights) {
  Session& s = ParameterFileOnly();
  Use use(s);
  const CAEHypo& h = use.Hypo();
  ASSERT_FALSE(s.host->HasEvent());
  ASSERT_GT(h.m_nSensors, 0);
  CGridFun& g = use.Grid();
  g.SetCurrentSheet(CGridFun::kFile);
  for (int i = 0; i < h.m_nSensors; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(use.Text(1, 3 + i), plat::Format("%.2f", h.m_pSensorXYZ[i].x));
    EXPECT_EQ(use.Text(4, 3 + i), "no event loaded");
    EXPECT_EQ(g.IsCellSet(0, 3 + i), 1);
  }
  const int event = s.host->m_pWave->m_nEvent;
  ScriptedUi ui;
  g.SetCurrentSheet(CGridFun::kVMReloc);
  use.Press(0, 3);
  const std::vector<std::string> said = ui.MessageTexts();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("No event file is loaded"), std::string::npos) << said[0];
  EXPECT_EQ(s.host->m_pWave->m_nEvent, event);
  use.Dialog()->hide();  // the other session's sheet is the one the next tests click
}

// A "Do.." clicked with the mouse says in the status bar what its utility did, and says
// nothing when the user cancelled its folder question; so does "Do.." on "Mec" for the
// current event.
TEST(WorkingSheetFile, EveryUtilitySaysWhatItDid) {
  Session& s = Open();
  Use use(s);
  CAEHypo& h = use.Hypo();
  CGridFun& g = use.Grid();
  auto click = [&](int sheet, long row) { ClickColumn0(use, sheet, row); };
  auto said = [](const ScriptedUi& ui) {
    return ui.PaneTexts().empty() ? std::string() : ui.PaneTexts().back().text;
  };
  ClearRecords(h);
  PutRecord(h, 0, 3, 1);
  PutRecord(h, 1, 5, 0);
  const int records = h.GetNumAE();
  const struct {
    const char* item;
    std::string want;
  } cases[] = {
      {"1: Seg2 --> AEF", "No detected event read into the catalogue: from event "},
      {"3: Reset Flag(0)", "Flags reset in " + std::to_string(records) + " record(s)"},
      {"5: Reload Location data", "Location data reloaded: "},
      {"6: Make data sheet", "Data sheet made: "},
  };
  ASSERT_TRUE(Doc(s).m_pWave->OpenEvent(1));
  Doc(s).ReadRecordOfEvent();
  for (const auto& c : cases) {
    ScriptedUi ui;
    g.SetCurrentSheet(CGridFun::kFile);
    g.SetCellText(1, 1, c.item);
    click(CGridFun::kFile, 1);
    EXPECT_EQ(said(ui).rfind(c.want, 0), 0u) << c.item << ": " << said(ui);
    // The list is read again from the catalogue; the current record stays the shown
    // event's.
    EXPECT_EQ(h.m_Rec.nIndex, 1) << c.item;
    EXPECT_EQ(h.m_Rec.nArrivals, 5) << c.item;
  }
  {
    ScriptedUi ui;
    ui.ExpectFolder("Select folder for templates", "");
    g.SetCellText(1, 1, "2: Mark and collect templates");
    click(CGridFun::kFile, 1);
    EXPECT_EQ(said(ui), "Ready");  // cancelled: no earlier text stays as its answer
  }
  {
    ScriptedUi ui;
    const fs::path dir = Scratch("said");
    ui.ExpectFolder("Select folder for templates", Slash(dir));
    g.SetCellText(1, 1, "2: Mark and collect templates");
    click(CGridFun::kFile, 1);
    EXPECT_EQ(said(ui), "0 template(s) marked and collected");
  }
  {
    ScriptedUi ui;
    ASSERT_TRUE(h.GetAEH(1));
    g.SetCurrentSheet(CGridFun::kMec);
    g.SetCellText(1, 5, "0: Current event");
    click(CGridFun::kMec, 5);
    EXPECT_EQ(said(ui).rfind("AE#1 (", 0), 0u) << said(ui);
  }
  h.m_nMinArrivals = 8;
}

}  // namespace

// Exports of the document read back by independent readers: numpy.loadtxt for the KV
// tables, a parser of the Graphics3D expression, struct readers of the binary files,
// xmllint for the viewer file and a reader of hypoDD's phase format
// (tools/catalogue_stats/read_exports.py).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "aecore/document/TremviaDoc.h"
#include "base/series/KZ_MultiVarObj.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::ScriptedUi;

std::string FreshDir(const std::string& name) {
  std::string dir = std::string(TV_TEST_TMPDIR) + "/" + name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  plat::InvalidateFolderCache();
  return dir;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun Shell(const std::string& cmd) {
  ToolRun r;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return r;
}

// The independent reader; skips the test when Debian's Python (or numpy) is missing.
#define READ_BACK(var, args)                                                                   \
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";                  \
  ToolRun var =                                                                                \
      Shell("/usr/bin/python3 " TV_SOURCE_DIR "/tools/catalogue_stats/read_exports.py " args); \
  if (var.status == 2) GTEST_SKIP() << var.out;                                                \
  ASSERT_EQ(var.status, 0) << var.out

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An experiment of n sensors whose catalogue holds the given records; the document has
// opened its parameter file and built its event list from them.
struct Exp {
  std::string dir;
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  CAEHypo& h() { return *doc.m_pHypo; }

  static constexpr const char* kTimes =
      "PEAK=2020/01/01 10:00:00\nREF=2020/01/01 10:00:00\nEND=2020/01/01 12:30:00\n";
  Exp(const std::string& name, int sensors, const std::vector<AEHRecord>& recs,
      const std::string& title = "Test run", const std::string& times = kTimes) {
    dir = FreshDir(name);
    std::ofstream f(dir + "/RUN.pad");
    f << title << "\nline 2\nline 3\n0\n2048\n0\n" << sensors << " 0 0\n50 50 100 0 CYL\n0 0 0\n";
    for (int k = 0; k < sensors; ++k)
      f << k + 1 << " " << 10 + 20 * k << " " << -5 - k << " 25 1.0 +S" << k << " gain=1\n";
    f << "1\n1 0 5 5 5\nX=1 Y=1 Z=1\n";
    f << times << "skipped\n";
    f << "END\n";
    f.close();
    ScriptedUi ui;
    ui.ExpectMessage("open failed!, create??", IDYES);
    EXPECT_TRUE(doc.OnOpenDocument(dir + "/RUN.pad"));
    for (std::size_t i = 0; i < recs.size(); ++i) {
      h().m_Rec = recs[i];
      EXPECT_EQ(h().PutAEH(static_cast<int>(i), false), 1);
    }
    h().m_nAE = static_cast<int>(recs.size());
    doc.BuildEventList(0, 999999, 0, 0);
  }
};

AEHRecord Rec(double t, float x, float y, float z, int arrivals, float Mw = 1.0f) {
  AEHRecord r{};
  r.nTimeSec = static_cast<std::int32_t>(std::floor(t));
  r.nTimeUs = static_cast<std::int32_t>(std::lround((t - std::floor(t)) * 1e6));
  r.fX = x;
  r.fY = y;
  r.fZ = z;
  r.fMw = Mw;
  r.nArrivals = static_cast<std::int8_t>(arrivals);
  r.nFlags = 1;
  return r;
}

TEST(CatalogueExport, KindComesFromTheExtension) {
  std::vector<AEHRecord> recs;
  for (int i = 0; i < 4; ++i) recs.push_back(Rec(10.0 + i, i, -i, 2 * i, 12));
  Exp e("kinds", 3, recs);
  const std::string sub = e.dir + "/old.g3d";
  fs::create_directories(sub);
  struct Case {
    std::string path;
    std::string starts;
  } cases[] = {
      {e.dir + "/A.AEB", std::string(96, '\0')},
      {e.dir + "/B.G3D", "Graphics3D[{{\n"},
      {sub + "/C.eqt", "! time zone: 0.0\n"},  // a folder name never decides the kind
      {e.dir + "/D.kv0", "KVDATA01 AE data of Test run\n"},
      {e.dir + "/E.w3d", std::string("\x14\0\x04\0", 4)},
  };
  for (const Case& c : cases) {
    e.doc.ExportCatalogue(c.path, 8, 0, 1.0f);
    EXPECT_EQ(Slurp(c.path).substr(0, c.starts.size()), c.starts) << c.path;
  }
  READ_BACK(g3d, "g3d " + e.dir + "/B.G3D");
  EXPECT_TRUE(Has(g3d.out, "Line 14\n") && Has(g3d.out, "Point 4\n") && Has(g3d.out, "Text 3\n") &&
              Has(g3d.out, "options 7\n"))
      << g3d.out;
  EXPECT_TRUE(Has(g3d.out, "point 2.0 -2.0 4.0\n")) << g3d.out;
  READ_BACK(w3d, "w3d " + e.dir + "/E.w3d");
  EXPECT_TRUE(Has(w3d.out, "points 4\n") && Has(w3d.out, "point 1.0 -1.0 2.0 0.0 1.0\n"))
      << w3d.out;
}

TEST(CatalogueExport, PointFileStopsAtItsInt16Count) {
  Exp e("w3dcap", 3, {});
  for (int i = 0; i < 32770; ++i) e.doc.AddEventEntry(1, 2, 3, 0, 0, 0, 0, 1.0 + i * 0.1, 12, i, 1);
  ScriptedUi ui;
  const std::string path = e.dir + "/many.w3d";
  e.doc.ExportCatalogue(path, 8, 0, 1.0f);
  READ_BACK(r, "w3d " + path);
  EXPECT_TRUE(Has(r.out, "points 32767\n")) << r.out.substr(0, 200);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_TRUE(Has(ui.MessageTexts()[0], "first 32767 of 32770 events"));
}

TEST(CatalogueExport, EmptyListIsRefusedWithoutAFile) {
  Exp e("emptylist", 3, {});
  ScriptedUi ui;
  e.doc.ExportCatalogue(e.dir + "/none.kv0", 8, 0, 1.0f);
  EXPECT_FALSE(fs::exists(e.dir + "/none.kv0"));
  ASSERT_FALSE(ui.MessageTexts().empty());
  EXPECT_TRUE(Has(ui.MessageTexts()[0], "empty"));
}

TEST(CatalogueExport, UnwritableFileIsReportedAndNothingIsLeft) {
  Exp e("unwritable", 3, {Rec(10, 0, 0, 0, 12)});
  ScriptedUi ui;
  e.doc.ExportCatalogue(e.dir + "/no/such/folder/x.kv0", 8, 0, 1.0f);
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_TRUE(Has(ui.MessageTexts()[0], "cannot be created"));
  // A full device accepts the open but not the bytes: reported, no file left half-written.
  if (fs::is_character_file("/dev/full")) {
    EXPECT_EQ(e.doc.SaveRV("/dev/full", 0, 100.0f), 0);
    EXPECT_TRUE(Has(ui.MessageTexts().back(), "could not be written"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));  // the device itself is never removed
  }
}

TEST(CatalogueExport, AEBRecordsWithSaturatedFields) {
  std::vector<AEHRecord> recs;
  for (int i = 0; i < 5; ++i) {
    AEHRecord r = Rec(100.0 + i, 1.5f * i, -2.0f, 3.0f, 3);
    r.nPeakLevel = static_cast<std::int8_t>(i - 2);
    r.fVx = 5.5f;
    for (int k = 0; k < 3; ++k) {
      r.nSensor[k] = static_cast<std::int8_t>(2 - k);
      r.nPolarity[k] = static_cast<std::int8_t>(k - 1);
      r.fTime[k] = 12.345f * (k + 1);
      r.fSN[k] = 4.56f;
    }
    recs.push_back(r);
  }
  recs[4].fTime[0] = 400.0f;   // x 100 = 40000: beyond int16
  recs[4].fTime[1] = -400.0f;  // -40000
  recs[4].fSN[2] = 1e6f;       // x 10 beyond int16
  Exp e("aeb", 3, recs);
  const std::string path = e.dir + "/run.aeb";
  e.doc.WriteAEB(path);
  READ_BACK(r, "aeb " + path + " 3");
  EXPECT_TRUE(Has(r.out, "size 1536\nrecords 5\n")) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "record 1 num 1 arrivals 3 level -1 sec 101 xyz 1.500 -2.000 3.000 "
                  "v 5.500 0.000 0.000 sensors 3,2,1 pol -1,0,1 t 1234,2469,3703 "
                  "sn 45,45,45\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "t 32767,-32768,3703 sn 45,45,32767\n")) << r.out;
}

TEST(CatalogueExport, EqtRowsCarryEachEventsOwnDateAndTime) {
  Exp e("eqt", 3, {Rec(5.25, 0, 0, 0, 12, 1.5f), Rec(90005.5, 25, -25, 50, 12, 2.25f)});
  e.doc.m_fTimeSpan = 100000;
  e.doc.ExportCatalogue(e.dir + "/run.eqt", 8, 0, 1.0f);
  const std::string t = Slurp(e.dir + "/run.eqt");
  EXPECT_TRUE(Has(t, "! Original data set: Test run\n! \nyyyy\tmm\tdd\thh\tMM\tss.ss\t"));
  EXPECT_TRUE(Has(t, "\n2020 01 01 10 00 5.2500 38.0000 138.0000 5.0000 1.50\n")) << t;
  EXPECT_TRUE(Has(t, "\n2020 01 02 11 00 5.5000 37.0000 139.0000 10.0000 2.25\n")) << t;
}

TEST(CatalogueExport, KvTableSelectsByRecordAndReadsBack) {
  std::vector<AEHRecord> recs;
  recs.push_back(Rec(1.0, 1, 2, 3, 12));
  recs.back().fFc = 0.01f;  // not above 0.01: Mae(Fc) = -19
  recs.push_back(Rec(2.0, 1, 2, 3, 12));
  recs.back().fFc = 0.1f;
  recs.push_back(Rec(3.0, 30, 0, 0, 12));  // outside the cylinder
  recs.push_back(Rec(4.0, 1, 2, 3, 5));    // too few arrivals
  Exp e("kvtable", 3, recs);
  e.h().m_fMagFcSlope = -2.0f;
  e.h().m_fMagFcConst = 1.0f;
  const std::string path = e.dir + "/run.kv0";
  e.doc.ExportCatalogue(path, 8, 0, 1.0f);
  EXPECT_TRUE(Has(Slurp(path), "\nSAMPLES 000002\n"));
  READ_BACK(r, "kv " + path);
  EXPECT_TRUE(Has(r.out, "samples 2\nrows 2\ncolumns 16\nnames 16\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "row 0.0 1.0 1.0 2.0 3.0 0.0 0.0 0.0 1.0 0.0 -19.0 0.01 0.0 0.0 12.0 1.0"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "row 1.0 2.0 1.0 2.0 3.0 0.0 0.0 0.0 1.0 0.0 3.0 0.1 0.0 0.0 12.0 1.0"))
      << r.out;
}

TEST(CatalogueExport, AEListMatchesRecordsAndWritesWellFormedXml) {
  Exp e("aelist", 3, {Rec(10.0, 1, 2, 3, 12), Rec(20.0, 4, 5, 6, 12)}, "Granite <B> & co");
  CAEPeak& pk = *e.doc.m_pPeak[0];
  pk.Alloc(3);
  pk.m_nCount = 3;
  pk.m_pSec = {10, 20, 30};
  pk.m_pUSec = {500, 2000, 0};  // 0.5 ms and 2 ms from the records
  pk.m_pLevel = {4, 8, 2};
  pk.m_pFlag = {1, 1, 1};
  const std::string path = e.dir + "/run.kv0";
  EXPECT_EQ(e.doc.SaveAEList(path, 100.0f), 1);
  const std::string t = Slurp(path);
  EXPECT_TRUE(Has(t, "\n000010.000500\t   1.00\t   2.00\t   3.00\t 1.00\t   36\t")) << t;
  EXPECT_TRUE(Has(t, "\n000020.002000\t   0.00\t   0.00\t   0.00\t 2.00\t   72\t")) << t;
  const std::string xml = Slurp(e.dir + "/run.xml");
  EXPECT_TRUE(Has(xml, "<title>AE: Granite &lt;B&gt; &amp; co</title>")) << xml;
  if (!fs::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is missing";
  ToolRun lint = Shell("/usr/bin/xmllint --noout " + e.dir + "/run.xml");
  EXPECT_EQ(lint.status, 0) << lint.out;
  EXPECT_EQ(lint.out, "");
}

// Peaks at 1 s intervals from t0, levels cycling 0..7, all flagged.
void FillPeaks(CAEPeak& pk, int n, double t0) {
  pk.Alloc(n);
  pk.m_nCount = n;
  for (int i = 0; i < n; ++i) {
    const double t = t0 + i;
    pk.m_pSec[i] = static_cast<std::int32_t>(t);
    pk.m_pUSec[i] = 0;
    pk.m_pLevel[i] = static_cast<std::uint8_t>(i % 8);
    pk.m_pFlag[i] = 1;
  }
}

TEST(SeriesExport, BValueSeriesWindowsAndRefusal) {
  Exp e("bseries", 3, {});
  FillPeaks(*e.doc.m_pPeak[0], 2000, 0.0);
  e.doc.m_fTimeStart = 0;
  e.doc.m_fTimeSpan = 3600;
  {
    ScriptedUi ui;
    EXPECT_EQ(e.doc.SaveBValueTL(e.dir + "/short.kv0", 3, 2.0f, 1.5f, false, 30.0f), 0);
    EXPECT_FALSE(fs::exists(e.dir + "/short.kv0"));
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_TRUE(Has(ui.MessageTexts()[0], "at least 4 peaks"));
  }
  ScriptedUi ui;
  const std::string path = e.dir + "/b.kv0";
  ASSERT_EQ(e.doc.SaveBValueTL(path, 400, 2.0f, 1.5f, true, 30.0f), 1);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"No SS data loadede"});
  const std::string t = Slurp(path);
  EXPECT_TRUE(Has(t, "KVDATA01 Test run, b:nB=400 TL:Mmax=2.0 V:q=1.5\n"));
  // Windows start at peaks 0, 100, ..., 1500 (i < 2000 - 400).
  EXPECT_TRUE(Has(t, "\nSAMPLES 00016\n")) << t.substr(0, 200);
  READ_BACK(r, "kv " + path);
  EXPECT_TRUE(Has(r.out, "samples 16\nrows 16\ncolumns 9\n")) << r.out;
  // The first window: peaks 0..400 at 1 s; the middle peak at 200 s; A.Stress 1.0.
  EXPECT_TRUE(Has(r.out, "row 200.0 1.0 1.0 ")) << r.out;

  // A document window after the peaks: every window ends before it, no row, no nan.
  e.doc.m_fTimeStart = 5000;
  ASSERT_EQ(e.doc.SaveBValueTL(path, 400, 2.0f, 1.5f, false, 30.0f), 1);
  EXPECT_TRUE(Has(Slurp(path), "\nSAMPLES 00000\n"));
}

// The stress file keeps the axial stress in 0.1 MPa; the tables write it in the MPa their
// column names.
TEST(SeriesExport, StressColumnsAreInMPa) {
  std::vector<AEHRecord> recs;
  for (int i = 0; i < 400; ++i) recs.push_back(Rec(10.0 + i, i % 7, i % 5, i % 3, 12));
  Exp e("stress", 3, recs);
  FillPeaks(*e.doc.m_pPeak[0], 2000, 0.0);
  e.doc.m_fTimeStart = 0;
  e.doc.m_fTimeSpan = 3600;
  e.doc.m_pStress = std::make_unique<CAEStress>();
  CAEStress& st = *e.doc.m_pStress;
  st.m_nSamples = 361;
  std::fill(st.m_pAxialStress.begin(), st.m_pAxialStress.begin() + 361, std::int16_t{450});
  ScriptedUi ui;
  const std::string b = e.dir + "/b.kv0";
  ASSERT_EQ(e.doc.SaveBValueTL(b, 400, 2.0f, 1.5f, false, 30.0f), 1);
  EXPECT_TRUE(Has(Slurp(b), "\n000200.000000\t045.00\t")) << Slurp(b).substr(0, 400);
  const std::string d = e.dir + "/d.kv0";
  ASSERT_EQ(e.doc.SaveBValueD(d, 100, 2.0f, 1.5f, 0.5f), 1);
  READ_BACK(r, "kv " + d);
  EXPECT_TRUE(Has(r.out, "\nrow ")) << r.out;
  EXPECT_FALSE(Has(r.out, " 450.0 ")) << r.out;
  EXPECT_TRUE(Has(r.out, " 45.0 ")) << r.out;
}

TEST(SeriesExport, BValueAndFractalDimensionSeries) {
  std::vector<AEHRecord> recs;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-20.0f, 20.0f);
  for (int i = 0; i < 400; ++i) recs.push_back(Rec(10.0 + i, u(rng), u(rng), u(rng) * 2, 12));
  Exp e("dseries", 3, recs);
  FillPeaks(*e.doc.m_pPeak[0], 500, 5.0);
  e.doc.m_fTimeStart = 0;
  e.doc.m_fTimeSpan = 1000;
  ScriptedUi ui;
  const std::string path = e.dir + "/d.kv0";
  ASSERT_EQ(e.doc.SaveBValueD(path, 100, 2.0f, 1.5f, 0.5f), 1);
  READ_BACK(r, "kv " + path);
  // Windows of 100 events moving on by a quarter: starts at events 0, 25, ..., 350, the
  // last holding 50 events (half of nD); the next, with 25, ends the series.
  EXPECT_TRUE(Has(r.out, "samples 15\nrows 15\ncolumns 12\n")) << r.out;
}

TEST(SeriesExport, AERatesWithoutTimeSeriesAndRVData) {
  std::vector<AEHRecord> recs = {Rec(0.05, 1, 0, 0, 12), Rec(0.06, 0, 1, 0, 3),
                                 Rec(59.99, 0, 0, 1, 12), Rec(70.0, 0, 0, 0, 12)};
  Exp e("rates", 3, recs);
  e.doc.m_fTimeStart = 0;
  e.doc.m_fTimeSpan = 60.5;
  const std::string path = e.dir + "/rates.kv0";
  ASSERT_EQ(e.doc.SaveAERates(path, 10), 1);
  READ_BACK(r, "kv " + path);
  // 60 whole seconds at 10 rows a second; the loading columns are 0.
  EXPECT_TRUE(Has(r.out, "samples 600\nrows 600\ncolumns 10\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "row 0.05 0.0 0.0 0.0 0.0 0.0 0.0 0.0 2.0 1.0\n")) << r.out;

  // With a time series ending after 30 s, rows stop where its samples end.
  e.doc.m_pTS = std::make_unique<KZ_TSdata>();
  KZ_TSdata& ts = *e.doc.m_pTS;
  ASSERT_TRUE(ts.Alloc(3, 31, false, nullptr));
  ts.m_nSamples = 31;
  ts.m_tStart = plat::MakeLocalTime(e.h().m_tmStart).value();
  for (int i = 0; i < 31; ++i) ts.m_pTime[i] = 1000.0 * i;
  ASSERT_EQ(e.doc.SaveAERates(path, 10), 1);
  READ_BACK(s, "kv " + path);
  EXPECT_TRUE(Has(s.out, "samples 300\nrows 300\n")) << s.out;
  e.doc.m_pTS.reset();

  // RV data: the fault plane through the origin, normal along z (dip 0).
  e.h().m_fFaultDip = 0.0f;
  e.h().m_fFaultAzimuth = 0.0f;
  const std::string rv = e.dir + "/rv.kv0";
  ASSERT_EQ(e.doc.SaveRV(rv, 8, 0.5f), 1);
  READ_BACK(v, "kv " + rv);
  // a = (-1, 0, 0): the event at x = 1 lies 1 mm off the plane's a axis and is left out.
  EXPECT_TRUE(Has(v.out, "samples 1\nrows 1\ncolumns 6\n")) << v.out;
  EXPECT_TRUE(Has(v.out, "row 59.99 2.0 1.0 0.0 0.0 1.0\n")) << v.out;
}

TEST(SeriesExport, StressStrainMeansLeaveMissingGaugesOut) {
  Exp e("ss", 3, {});
  auto s = std::make_unique<CAEStress>();
  s->m_nSamples = 2;
  for (auto* a : {&s->m_pAxialStress, &s->m_pVolStrain, &s->m_pPressure}) a->assign(3600, 0);
  for (auto& g : s->m_pStrain) g.assign(3600, 0);
  s->m_pAxialStress = {100, 120};
  for (int k = 0; k < 12; ++k) {
    s->m_pStrain[k][0] = static_cast<std::int16_t>(k % 2 ? -10 : 30);
    s->m_pStrain[k][1] = static_cast<std::int16_t>(k % 2 ? -7 : 40);
  }
  s->m_pStrain[2][1] = CAEStress::kMissing;
  s->m_pStrain[3][1] = CAEStress::kMissing;
  s->m_pVolStrain = {10, 26};
  e.doc.m_pStress = std::move(s);
  FillPeaks(*e.doc.m_pPeak[0], 30, 0.0);
  const std::string path = e.dir + "/ss.kv0";
  ASSERT_EQ(e.doc.SaveSS(path), 1);
  READ_BACK(r, "kv " + path);
  EXPECT_TRUE(Has(r.out, "samples 2\nrows 2\ncolumns 6\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "row 0.0 10.0 30.0 -10.0 10.0 1.0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "row 20.0 12.0 40.0 -7.0 26.0 21.0\n")) << r.out;
}

// The stress record is held in 0.1 MPa: the table wrote those numbers without a unit, so
// that "Load SS data" took a 45 MPa test for 450 MPa, and every table made from it after.
// Read back by the program, the table gives the stress in MPa, and every row.
TEST(SeriesExport, StressStrainTableReadsBackInMegapascals) {
  Exp e("ssback", 3, {});
  auto s = std::make_unique<CAEStress>();
  s->m_nSamples = 3;
  s->m_pAxialStress = {0, 225, 450};  // 0, 22.5 and 45 MPa
  s->m_pVolStrain = {0, 5, 9};
  for (auto& g : s->m_pStrain) g = {0, 12, 30};
  e.doc.m_pStress = std::move(s);
  const std::string path = e.dir + "/ss.kv0";
  ASSERT_EQ(e.doc.SaveSS(path), 1);
  ScriptedUi ui;
  ASSERT_EQ(e.doc.LoadTS(path), 1);
  EXPECT_TRUE(ui.MessageTexts().empty());
  const KZ_TSdata& ts = *e.doc.m_pTS;
  ASSERT_EQ(ts.m_nSamples, 3);
  ASSERT_EQ(ts.m_nChannels, 5);
  EXPECT_STREQ(ts.m_pChannel[0].szName, "A.Stress");
  EXPECT_STREQ(ts.m_pChannel[0].szUnit, "MPa");
  const float stress[] = {0.0f, 22.5f, 45.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(ts.Value(0, i, false), stress[i]) << i;
    EXPECT_FLOAT_EQ(ts.Value(1, i, false), static_cast<float>(e.doc.m_pStress->m_pStrain[0][i]));
    EXPECT_DOUBLE_EQ(ts.m_pTime[i], 20000.0 * i);
  }
}

// The table of "6: Make data sheet", saved as a KV0 file, was refused by "Load KV0 file"
// ("holds no column titles"): its head lines carried their own line ends and the writer
// added one more. Saved and loaded, it comes back whole: titles, units and every value.
TEST(DocumentSheets, EventSheetSavedAsKVLoadsBackWhole) {
  std::vector<AEHRecord> recs;
  for (int i = 0; i < 4; ++i) {
    recs.push_back(Rec(10.5 + 3 * i, 1.25f * i, -2.0f + i, 3.5f - i, 12, -11.5f + 0.25f * i));
    recs.back().fFc = 0.1f + 0.05f * i;
  }
  Exp e("sheetback", 3, recs);
  KZ_MultiVarObj sheet;
  ASSERT_EQ(e.doc.FillEventSheet(&sheet, 8), 4);
  const std::string path = e.dir + "/sheet.kv0";
  ASSERT_EQ(sheet.SaveKVData(path), 1);
  ScriptedUi ui;
  KZ_MultiVarObj back;
  ASSERT_EQ(back.LoadFile(path), 4);
  EXPECT_TRUE(ui.MessageTexts().empty());
  ASSERT_EQ(back.m_nColumns, sheet.m_nColumns);
  ASSERT_EQ(back.m_nRows, 4);
  for (int c = 0; c < sheet.m_nColumns; ++c) {
    SCOPED_TRACE(sheet.m_Columns[c].m_strTitle);
    EXPECT_EQ(back.m_Columns[c].m_strTitle, sheet.m_Columns[c].m_strTitle);
    EXPECT_EQ(back.m_Columns[c].m_strUnit, plat::TrimRight(sheet.m_Columns[c].m_strUnit));
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(back.m_ppData[c][r], sheet.m_ppData[c][r], 5e-7);
  }
  EXPECT_EQ(Slurp(path).find("\n\n"), std::string::npos);
  // A file written before, with the empty line after its START_TIME line, loads as well.
  std::string old = Slurp(path);
  old.insert(old.find("SAMPLES"), "\n");
  std::ofstream(e.dir + "/old.kv0", std::ios::binary) << old;
  KZ_MultiVarObj older;
  EXPECT_EQ(older.LoadFile(e.dir + "/old.kv0"), 4);
}

TEST(DocumentSheets, EventSheetColumns) {
  std::vector<AEHRecord> recs;
  for (int i = 0; i < 3; ++i) {
    recs.push_back(Rec(10.0 + i, 1, 2, 3, 12));
    recs.back().fFc = 0.1f;
  }
  Exp e("sheet", 3, recs);
  e.h().m_fMagFcSlope = -2.0f;
  e.h().m_fMagFcConst = 1.0f;
  e.h().m_nPulsers = 2;
  e.h().m_PulserSensor[0] = 0;
  e.h().m_PulserSensor[1] = 2;
  KZ_MultiVarObj sheet;
  struct Case {
    std::string par;
    bool series;
    int columns;
  } cases[] = {{"x/run.pad", false, 12},
               {"x/run_VM.pad", false, 16},
               {"x/run_vm.pad", false, 12},
               {"x/run.pad", true, 15},
               {"x/run_VM.pad", true, 19}};
  for (const Case& c : cases) {
    e.doc.m_strParFile = c.par;
    if (c.series) {
      e.doc.m_pTS = std::make_unique<KZ_TSdata>();
      ASSERT_TRUE(e.doc.m_pTS->Alloc(3, 10, false, nullptr));
      e.doc.m_pTS->m_nSamples = 10;
      for (int i = 0; i < 10; ++i) e.doc.m_pTS->m_pTime[i] = 1000.0 * i;
    } else {
      e.doc.m_pTS.reset();
    }
    ASSERT_EQ(e.doc.FillEventSheet(&sheet, 8), 3) << c.par;
    EXPECT_EQ(sheet.m_nColumns, c.columns) << c.par << " " << c.series;
    EXPECT_EQ(sheet.m_nRows, 3);
    const int mfc = c.columns >= 16 ? 10 : 6;
    EXPECT_EQ(sheet.m_Columns[mfc].m_strTitle, "M(Fc)");
    EXPECT_NEAR(sheet.m_ppData[mfc][0], 3.0, 1e-6);  // -2 log10(0.1) + 1
    if (c.columns >= 16) {
      EXPECT_EQ(sheet.m_ppData[5][0], 0);  // pulser cursor: sensors 0, 2, 0
      EXPECT_EQ(sheet.m_ppData[5][1], 2);
      EXPECT_NEAR(sheet.m_ppData[6][1], 1 - e.h().m_pSensorXYZ[2].x, 1e-6);  // x minus sensor 3's x
    }
  }
  EXPECT_EQ(sheet.m_strHeader[0], "Experiment: Test run");
  EXPECT_EQ(sheet.m_strHeader[1], "START_TIME: 2020/01/01 10:00:00");
  // Magnitudes inside 0..4 keep the usual axis; those of laboratory events, far below 0,
  // get a range that holds them, so that the graph draws them inside their axes.
  e.doc.m_strParFile = "x/run.pad";
  e.doc.m_pTS.reset();
  ASSERT_EQ(e.doc.FillEventSheet(&sheet, 8), 3);
  EXPECT_EQ(sheet.m_Columns[5].m_dMin, 0);
  EXPECT_EQ(sheet.m_Columns[5].m_dMax, 4);
  const float mw[] = {-11.5f, -12.2f, -11.0f};
  for (int i = 0; i < 3; ++i) e.doc.m_EventList[i]->Mw = mw[i];
  e.h().m_fMagFcConst = -14.0f;  // M(Fc) = -2 log10(0.1) - 14 = -12
  ASSERT_EQ(e.doc.FillEventSheet(&sheet, 8), 3);
  for (const int c : {5, 6}) {
    EXPECT_EQ(sheet.m_Columns[c].m_nAxisFlags, 2u);
    EXPECT_LT(sheet.m_Columns[c].m_dMin, sheet.m_Columns[c].m_dMax);
    for (int r = 0; r < 3; ++r) {
      EXPECT_GE(sheet.m_ppData[c][r], sheet.m_Columns[c].m_dMin) << c;
      EXPECT_LE(sheet.m_ppData[c][r], sheet.m_Columns[c].m_dMax) << c;
    }
  }
  EXPECT_EQ(sheet.m_Columns[5].m_dMin, -20);
  EXPECT_EQ(sheet.m_Columns[5].m_dMax, -10);
  // A magnitude that was not estimated is no value of its column's range.
  const float some[] = {1.5f, AEH_MAG_UNKNOWN, 2.5f};
  for (int i = 0; i < 3; ++i) e.doc.m_EventList[i]->Mw = some[i];
  ASSERT_EQ(e.doc.FillEventSheet(&sheet, 8), 3);
  EXPECT_EQ(sheet.m_ppData[5][1], AEH_MAG_UNKNOWN);
  EXPECT_EQ(sheet.m_Columns[5].m_dMin, 0);
  EXPECT_EQ(sheet.m_Columns[5].m_dMax, 4);
  KZ_MultiVarObj empty;
  Exp none("sheetnone", 3, {});
  EXPECT_EQ(none.doc.FillEventSheet(&empty, 8), 0);
}

TEST(DocumentSheets, DensityMapCountsPerCellAreaAndTime) {
  // Normal along y (azimuth 90, dip 90): a = (0, 0, 1), b = n x a = (1, 0, 0).
  std::vector<AEHRecord> recs = {Rec(2.0, 0, 0, 0, 12), Rec(5.0, 30, 1, 0, 12),
                                 Rec(15.0, 0, 0, 0, 12), Rec(25.0, 0, 0, 40, 12)};
  Exp e("density", 3, recs);
  e.h().m_fFaultAzimuth = 90.0f;
  e.h().m_fFaultDip = 90.0f;
  e.h().m_fFaultLen = 50.0f;
  e.h().m_fFaultWidth = 50.0f;
  e.doc.m_fTimeStart = 0;
  e.doc.m_fTimeSpan = 20;
  const std::string path = e.dir + "/run.lem";
  ASSERT_EQ(e.doc.AEDensityMap(path, 10, 10, 2, 8, 5.0f), 1);
  READ_BACK(r, "lem " + path);
  EXPECT_TRUE(Has(r.out, "type 8 nx 10 ny 10 slices 2 code 2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "extent -50.0 50.0 -50.0 50.0\nrange 0.0 0.10000000149011612\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "title AE density, 1/(cm*cm*s)\nlabel Test run\n")) << r.out;
  // Slice 0 (0-10 s): the event at the fault point in cell (5, 5), the one at x = 30
  // in cell (8, 5); slice 1: one event at (5, 5); the one 40 mm off the plane is left out.
  EXPECT_TRUE(Has(r.out, "slice 0 time 5.0 cells 5,5=0.1 8,5=0.1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "slice 1 time 15.0 cells 5,5=0.1\n")) << r.out;
}

TEST(DocumentSheets, ReplaceFromPeaksCountsOnlyWrittenRecords) {
  std::vector<AEHRecord> recs = {Rec(11.0, 0, 0, 0, 12), Rec(11.5, 0, 0, 0, 12),
                                 Rec(13.5, 0, 0, 0, 12), Rec(11.9, 0, 0, 0, 12)};
  recs[1].nFlags |= AEH_FLAG_LOCKED;
  for (auto& r : recs) r.nPeakLevel = 1;
  Exp e("replace", 3, recs);
  CAEPeak& pk = *e.doc.m_pPeak[0];
  pk.Alloc(2);
  pk.m_nCount = 2;
  pk.m_pSec = {10, 12};
  pk.m_pUSec = {0, 0};
  pk.m_pLevel = {4, 8};
  pk.m_pFlag = {1, 1};
  ScriptedUi ui;
  e.doc.ReplaceFromPeaks();
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Replace 1 of 4"});
  const int expected[4] = {4, 1, 1, 1};  // tie to the earlier peak; locked; 1.5 s away; scan ended
  for (int i = 0; i < 4; ++i) {
    AEHRecord r{};
    ASSERT_EQ(e.h().GetAEH(i, &r), 1);
    EXPECT_EQ(r.nPeakLevel, expected[i]) << i;
  }
}

// Peak levels are bytes of 0..254 (quarter magnitudes up to 63.5): a record takes its
// peak's level, and the magnitude read from the record is the peak's, not a negative one
// (level 200 gave -14 where 50 is meant).
TEST(DocumentSheets, PeakLevelsAbove127KeepTheirMagnitude) {
  Exp e("peak_levels", 3,
        {Rec(11.0, 0, 0, 0, 12), Rec(20.0, 0, 0, 0, 12), Rec(30.0, 0, 0, 0, 12)});
  CAEPeak& pk = *e.doc.m_pPeak[0];
  pk.Alloc(3);
  pk.m_nCount = 3;
  pk.m_pSec = {11, 20, 30};
  pk.m_pUSec = {0, 0, 0};
  pk.m_pLevel = {8, 200, 254};
  pk.m_pFlag = {1, 1, 1};
  ScriptedUi ui;
  e.doc.ReplaceFromPeaks();
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Replace 3 of 3"});
  e.h().m_fFaultDip = 0.0f;
  e.h().m_fFaultAzimuth = 0.0f;
  const std::string rv = e.dir + "/rv.kv0";
  ASSERT_EQ(e.doc.SaveRV(rv, 0, 1e6f), 1);
  std::istringstream in(Slurp(rv));
  std::vector<double> magnitudes;
  for (std::string line; std::getline(in, line);) {
    double t, r, v, m;
    int record;
    if (std::sscanf(line.c_str(), "%lf %d %lf %lf %lf", &t, &record, &r, &v, &m) == 5)
      magnitudes.push_back(m);
  }
  EXPECT_EQ(magnitudes, (std::vector<double>{2.0, 50.0, 63.5}));
}

AEHRecord Picked(double t, int arrivals, float sn) {
  AEHRecord r = Rec(t, 1, 2, 3, arrivals, 1.25f);
  r.fT0 = 10.0f;
  for (int k = 0; k < arrivals; ++k) {
    r.nSensor[k] = static_cast<std::int8_t>(arrivals - 1 - k);
    r.fTime[k] = 12.5f + k;
    r.fSN[k] = sn;
    r.nPolarity[k] = static_cast<std::int8_t>(k < 9 ? 1 : -1);
  }
  return r;
}

TEST(HypoDD, StationAndPhaseFilesInTheChosenFolder) {
  Exp e("hypodd", 12,
        {Picked(0.0, 12, 3.0f), Picked(5.0, 12, 10.0f), Picked(6.0, 4, 10.0f),
         Picked(50.0, 12, 3.0f)});
  e.doc.m_fTimeStart = 0;
  e.doc.m_fTimeSpan = 10;
  const std::string out = e.dir + "/dd";
  fs::create_directories(out);
  const std::string cwd = plat::GetCurrentFolder();
  {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", out);
    EXPECT_EQ(e.doc.SaveHypoDD(), 2);
  }
  EXPECT_EQ(plat::GetCurrentFolder(), cwd);
  const std::string pha = Slurp(out + "/phase.pha");
  EXPECT_TRUE(Has(pha,
                  "Phase data (AE). START_TIME: 2020/01/01 10:00:00.00\n# 0.0000 1.0000 "
                  "2.0000 3.0000 1.25 0 0 0 0\nAE012 2.50 0.60 P\n"))
      << pha;
  EXPECT_TRUE(Has(pha, "# 5.0000 1.0000 2.0000 3.0000 1.25 0 0 0 1\nAE012 2.50 1.00 P\n"));
  READ_BACK(r, "hypodd " + out);
  EXPECT_TRUE(Has(r.out, "stations 12\nevents 2\nobservations 24\n")) << r.out;

  // Cancelled, and a folder that cannot take the files: told apart, nothing written.
  {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", std::nullopt);
    EXPECT_EQ(e.doc.SaveHypoDD(), AEH_HYPODD_CANCELLED);
  }
  {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", e.dir + "/missing");
    EXPECT_EQ(e.doc.SaveHypoDD(), AEH_HYPODD_NOT_WRITTEN);
    ASSERT_FALSE(ui.MessageTexts().empty());
    EXPECT_TRUE(Has(ui.MessageTexts()[0], "station.dat cannot be created"));
  }
  // A disk that fills at the second file of the pair: the earlier pair stays whole, never a
  // new station.dat beside an old phase.pha.
  plat::WriteFileAtomically(out + "/station.dat", std::string("old stations\n"));
  plat::WriteFileAtomically(out + "/phase.pha", std::string("old phases\n"));
  {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", out);
    ui.ExpectMessage("phase.pha could not be written.\nNo space left on device", IDOK);
    plat::testing_seam::ScopedWriteFault full(2, plat::testing_seam::WriteFault::NoSpace);
    EXPECT_EQ(e.doc.SaveHypoDD(), AEH_HYPODD_NOT_WRITTEN);
    EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
  }
  EXPECT_EQ(Slurp(out + "/station.dat"), "old stations\n");
  EXPECT_EQ(Slurp(out + "/phase.pha"), "old phases\n");
  // The second file's rename refused: the first gets its old bytes back, and the box says
  // the earlier pair is as it was.
  {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", out);
    ui.ExpectMessage("Neither file was replaced: an earlier pair in the folder is as it was.",
                     IDOK);
    plat::testing_seam::ArmRenameFault(2, EIO);
    EXPECT_EQ(e.doc.SaveHypoDD(), AEH_HYPODD_NOT_WRITTEN);
    plat::testing_seam::ArmRenameFault(0, 0);
    ASSERT_FALSE(ui.MessageTexts().empty());
    EXPECT_TRUE(Has(ui.MessageTexts()[0], "phase.pha: Input/output error"))
        << ui.MessageTexts()[0];
  }
  EXPECT_EQ(Slurp(out + "/station.dat"), "old stations\n");
  EXPECT_EQ(Slurp(out + "/phase.pha"), "old phases\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
  // A folder the disk does not flush: the pair's journal cannot be made lasting before the
  // renames, so neither file is replaced, and the box says so.
  {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", out);
    ui.ExpectMessage("Neither file was replaced: an earlier pair in the folder is as it was.",
                     IDOK);
    plat::testing_seam::ScopedFolderFlushFault flush(EIO);
    EXPECT_EQ(e.doc.SaveHypoDD(), AEH_HYPODD_NOT_WRITTEN);
  }
  EXPECT_EQ(Slurp(out + "/phase.pha"), "old phases\n");
  {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", out);
    EXPECT_EQ(e.doc.SaveHypoDD(), 2);
  }
  EXPECT_EQ(Slurp(out + "/phase.pha"), pha);

  // The program killed between the two renames, over an earlier pair: once the next write
  // in the folder (here the user's control file, by another process) has looked, the folder
  // holds the new pair, both files, and nothing of the writer's; never a new station.dat
  // beside the old phase.pha.
  const std::string station = Slurp(out + "/station.dat");
  const std::string killed = e.dir + "/dd-killed";
  fs::create_directories(killed);
  // (Written past the writer: a process looks at a folder's leftovers at its first write
  // there, and the next write below is to be the first of a process that looks.)
  std::ofstream(killed + "/station.dat") << "old stations\n";
  std::ofstream(killed + "/phase.pha") << "old phases\n";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScriptedUi ui;
    ui.ExpectFolder("Working folder of hypoDD", killed);
    // The writer's steps: the pair's journal, station.dat, phase.pha.
    plat::testing_seam::ArmKillAtRename(3);
    e.doc.SaveHypoDD();
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // stopped at the rename
  ASSERT_EQ(Slurp(killed + "/station.dat"), station);
  ASSERT_EQ(Slurp(killed + "/phase.pha"), "old phases\n");  // until the next write looks
  const pid_t next = ::fork();
  ASSERT_GE(next, 0);
  if (next == 0)
    ::_exit(plat::WriteFileAtomically(killed + "/ph2dt.inp", std::string("control\n")) ? 0 : 3);
  ASSERT_EQ(::waitpid(next, &status, 0), next);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Slurp(killed + "/station.dat"), station);
  EXPECT_EQ(Slurp(killed + "/phase.pha"), pha);
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(killed)) names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ph2dt.inp", "phase.pha", "station.dat"}));
}

// START_TIME plus a row's time is the event's moment, read back by a reader of its own
// (the calendar line and the rows' seconds, nothing of the program's), for windows that
// start within a second: after the "PEAK=" time with a fraction, and before it from a
// reference time with one. The window holds what lies from its start on, as every page
// takes it. START_TIME dropped the window's fraction (every row 0.3 s early, the other
// window's 0.45 s late) and the window began at the whole second.
TEST(HypoDD, StartTimePlusARowsTimeIsTheEventsMomentInAWindowWithinASecond) {
  const struct Case {
    const char* times;
    float peakFraction, refFraction;  // of a second, beyond the times' whole seconds
    double ref;  // the reference time, seconds after 10:00:00
    double t1;   // the window's start after the "PEAK=" time
    std::vector<double> in, out;  // catalogue times of the events in and out of the window
  } cases[] = {
      {"PEAK=2020/01/01 10:00:00\nREF=2020/01/01 10:00:00\nEND=2020/01/01 12:30:00\n", 0.25f,
       0.0f, 0.0, 7.3, {7.6, 9.123456, 15.0}, {7.4, 15.9}},
      {"PEAK=2020/01/01 10:00:30\nREF=2020/01/01 10:00:00\nEND=2020/01/01 12:30:00\n", 0.5f,
       0.25f, 0.25, -12.7, {18.0, 20.25}, {17.5, 30.0}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t1);
    std::vector<double> all = c.in;
    all.insert(all.end(), c.out.begin(), c.out.end());
    std::sort(all.begin(), all.end());
    std::vector<AEHRecord> recs;
    for (double t : all) recs.push_back(Picked(t, 12, 3.0f));
    Exp e("hypodd_fraction" + std::to_string(k++), 12, recs, "Test run", c.times);
    e.h().m_fStartFrac = c.peakFraction;  // 10:00:00.25, and 10:00:30.5 after 10:00:00.25
    e.h().m_fRefFrac = c.refFraction;
    e.doc.m_fTimeStart = c.t1;
    e.doc.m_fTimeSpan = 8;
    const std::string out = e.dir + "/dd";
    fs::create_directories(out);
    {
      ScriptedUi ui;
      ui.ExpectFolder("Working folder of hypoDD", out);
      EXPECT_EQ(e.doc.SaveHypoDD(), static_cast<int>(c.in.size()));
    }
    std::istringstream pha(Slurp(out + "/phase.pha"));
    std::string line;
    ASSERT_TRUE(std::getline(pha, line));
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "Phase data (AE). START_TIME: %d/%d/%d %d:%d:%lf", &y, &mo,
                          &d, &h, &mi, &sec),
              6)
        << line;
    ASSERT_EQ(y * 10000 + mo * 100 + d, 20200101) << line;
    const double start = (h - 10) * 3600.0 + mi * 60.0 + sec;  // seconds after 10:00:00
    std::vector<double> moments;
    while (std::getline(pha, line)) {
      double t = 0;
      if (std::sscanf(line.c_str(), "# %lf", &t) == 1) moments.push_back(start + t);
    }
    ASSERT_EQ(moments.size(), c.in.size());
    for (std::size_t i = 0; i < moments.size(); ++i)
      EXPECT_NEAR(moments[i], c.ref + c.in[i], 1e-4) << i;  // the rows' four decimals
  }
}

TEST(HypoDD, UpDownSheetBlocks) {
  std::vector<AEHRecord> recs;
  // Ratios by polarity counts out of 10: tensile (9 up), shear (5), compressive (1).
  for (int i = 0; i < 45; ++i) {
    AEHRecord r = Rec(1.0 + i, 0, 0, 0, 10);
    const int ups = i % 3 == 0 ? 9 : (i % 3 == 1 ? 5 : 1);
    for (int k = 0; k < 10; ++k) r.nPolarity[k] = static_cast<std::int8_t>(k < ups ? 1 : -1);
    for (int k = 0; k < 10; ++k) r.nSensor[k] = static_cast<std::int8_t>(k);
    recs.push_back(r);
  }
  Exp e("udratio", 12, recs);
  KZ_MultiVarObj sheet;
  // Block size n: 20 gives blocks 0-19 and 20-39, rows 40-44 repeat row 39; a size
  // below 1 or above the row count makes one block of all 45 rows.
  struct Case {
    int n, w, lastBlockEnd;
  } cases[] = {{20, 20, 40}, {0, 45, 45}, {100, 45, 45}};
  for (const Case& c : cases) {
    ASSERT_EQ(e.h().FillUDRatioSheet(&sheet, e.doc.m_EventList, 0.0, 100.0, c.n), 45) << c.n;
    EXPECT_EQ(sheet.m_nColumns, 10);
    for (int i = 0; i < 45; ++i) {
      const int from = i < c.lastBlockEnd ? i / c.w * c.w : c.lastBlockEnd - c.w;
      int T = 0, S = 0;
      for (int j = from; j < from + c.w; ++j) {
        T += j % 3 == 0;
        S += j % 3 == 1;
      }
      EXPECT_NEAR(sheet.m_ppData[4][i], static_cast<double>(T) / c.w, 1e-12) << c.n << " " << i;
      EXPECT_NEAR(sheet.m_ppData[5][i], static_cast<double>(T + S) / c.w, 1e-12);
      EXPECT_NEAR(sheet.m_ppData[6][i], 1.0, 1e-12);
    }
  }
  EXPECT_EQ(sheet.m_strHeader[0], "Up down ratio. Test run, RUN.pad");
  EXPECT_EQ(sheet.m_strHeader[1].rfind("START_TIME: 2020/01/01 10:00:00", 0), 0u)
      << sheet.m_strHeader[1];
  Exp few("udfew", 12, {recs.begin(), recs.begin() + 9});
  EXPECT_EQ(few.h().FillUDRatioSheet(&sheet, few.doc.m_EventList, 0.0, 100.0, 5), 0);
}

}  // namespace

// One window for every reader: an experiment whose "PEAK=" time (10:48) lies far from the
// reference time (08:00) that the catalogue counts from, its window set to 10:00-10:50 by
// calendar time, as the "TS" property page sets it. The sheet, the statistics and the
// exports hold the same three events (those from 10:00 to 10:50 by the clock), and their
// START_TIME lines name the origin their rows' times count from.
TEST(DocumentWindow, EveryReaderHoldsTheEventsOfTheCalendarWindow) {
  // Seconds after 08:00: 09:56:40, 10:01:40, 10:13:20, 10:43:20, 10:55:00, 11:20:00.
  const double t[] = {7000, 7300, 8000, 9800, 10500, 12000};
  std::vector<AEHRecord> recs;
  for (double s : t) recs.push_back(Rec(s, 1, 2, 3, 12));
  Exp e("window", 3, recs, "Window run",
        "PEAK=2020/01/01 10:48:00\nREF=2020/01/01 08:00:00\nEND=2020/01/01 12:30:00\n");
  CTremviaDoc& d = e.doc;
  EXPECT_DOUBLE_EQ(d.WindowOrigin(), 10080.0);
  // The window opens at the "PEAK=" time and reaches the end time.
  EXPECT_EQ(d.m_fTimeStart, 0.0);
  EXPECT_GE(d.WindowEnd(), 16200.0);
  std::tm ten{};
  ten.tm_year = 120;
  ten.tm_mday = 1;
  ten.tm_hour = 10;
  ten.tm_isdst = -1;
  const std::int64_t tenOClock = plat::MakeLocalTime(ten).value();
  d.SetWindowCalendarStart(tenOClock, 0.0);
  d.m_fTimeSpan = 3000.0;
  EXPECT_DOUBLE_EQ(d.m_fTimeStart, -2880.0);  // 48 minutes before the "PEAK=" time
  EXPECT_DOUBLE_EQ(d.WindowBegin(), 7200.0);
  double fraction = -1.0;
  EXPECT_EQ(d.WindowCalendarStart(&fraction), tenOClock);
  EXPECT_EQ(fraction, 0.0);

  KZ_MultiVarObj sheet;
  sheet.SetSize(19, 10);
  d.FillEventSheet(&sheet, 0);
  ASSERT_EQ(sheet.m_nRows, 3);
  EXPECT_EQ(sheet.m_ppData[1][0], 7300.0);
  EXPECT_EQ(sheet.m_ppData[1][2], 9800.0);
  // The sheet's Time column counts from the reference time, which its START_TIME names:
  // 08:00 + 7300 s is 10:01:40. It named the window's start, every event 2 h late.
  EXPECT_EQ(sheet.m_strHeader[1], "START_TIME: 2020/01/01 08:00:00");

  double t1 = 1, t2 = 0;
  EXPECT_EQ(d.CountEventsFrom(0, &t1, &t2, 3), 3);
  EXPECT_EQ(t1, 7200.0);

  const std::string rv = e.dir + "/w.rv", rates = e.dir + "/w.kv0";
  ASSERT_EQ(d.SaveRV(rv, 0, 1e6f), 1);
  EXPECT_TRUE(Has(Slurp(rv), "SAMPLES 3\n")) << Slurp(rv);
  ASSERT_EQ(d.SaveAERates(rates, 1), 1);
  const std::string r = Slurp(rates);
  EXPECT_TRUE(Has(r, "START_TIME: 2020/01/01 10:00:00\n")) << r.substr(0, 200);
  // One event in each of the rows 100 (10:01:40), 800 (10:13:20) and 2600 (10:43:20).
  std::istringstream rows(r);
  std::string line;
  int located = 0;
  std::vector<int> at;
  while (std::getline(rows, line)) {
    double time;
    int c[8];
    float v[3];
    if (std::sscanf(line.c_str(), "%lf %f %f %f %d %d %d %d %d %d", &time, &v[0], &v[1], &v[2],
                    &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]) == 10 &&
        c[5] > 0) {
      located += c[5];
      at.push_back(static_cast<int>(time));
    }
  }
  EXPECT_EQ(located, 3);
  EXPECT_EQ(at, (std::vector<int>{100, 800, 2600}));

  // Peaks count from the reference time as the records do: each record takes the level of
  // the peak at its own time.
  CAEPeak& pk = *d.m_pPeak[0];
  pk.Alloc(2);
  pk.m_pSec[0] = 7300;
  pk.m_pSec[1] = 8000;
  pk.m_pUSec[0] = pk.m_pUSec[1] = 0;
  pk.m_pLevel[0] = 6;
  pk.m_pLevel[1] = 9;
  pk.m_pFlag[0] = pk.m_pFlag[1] = 1;
  pk.m_nCount = 2;
  ScriptedUi ui;
  d.ReplaceFromPeaks();
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Replace 2 of 6"});
  AEHRecord got{};
  ASSERT_TRUE(e.h().GetAEH(1, &got));
  EXPECT_EQ(got.nPeakLevel, 6);
  ASSERT_TRUE(e.h().GetAEH(2, &got));
  EXPECT_EQ(got.nPeakLevel, 9);
}

// The stress-strain table names the window's start in its START_TIME line and gives each
// row's time from it: read back by the program's own KV reader, which adds the two, every
// row lands on the moment it was recorded (base time + 20 s x row), whatever the window's
// start and wherever the record's base time lies. The rows counted from the record's base
// time under the window's START_TIME shifted a zoomed export by the window's start.
TEST(SeriesExport, StressStrainRowsCountFromTheStartTimeTheyName) {
  Exp e("ssstart", 3, {});
  const std::int64_t peak = *plat::MakeLocalTime(e.h().m_tmStart);
  const struct {
    int baseAfterPeak;  // seconds
    double windowStart;
  } cases[] = {{0, 0}, {0, 100}, {-60, 0}, {-60, 250.5}, {40, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baseAfterPeak << " " << c.windowStart);
    auto s = std::make_unique<CAEStress>();
    s->m_nSamples = 12;
    s->m_pAxialStress.assign(12, 100);
    s->m_pVolStrain.assign(12, 5);
    for (auto& g : s->m_pStrain) g.assign(12, 10);
    const std::int64_t base = peak + c.baseAfterPeak;
    s->m_tmBase = *plat::LocalTime(base);
    e.doc.m_pStress = std::move(s);
    e.doc.m_pTS.reset();
    e.doc.m_fTimeStart = c.windowStart;
    const std::string path = e.dir + "/ss_start.kv0";
    ASSERT_EQ(e.doc.SaveSS(path), 1);
    ScriptedUi ui;
    ASSERT_EQ(e.doc.LoadTS(path), 1);
    EXPECT_TRUE(ui.MessageTexts().empty());
    const KZ_TSdata& ts = *e.doc.m_pTS;
    ASSERT_EQ(ts.m_nSamples, 12);
    EXPECT_EQ(ts.m_tStart, peak + static_cast<std::int64_t>(std::floor(c.windowStart)));
    for (int r = 0; r < 12; ++r)
      EXPECT_NEAR(static_cast<double>(ts.m_tStart - base) + ts.m_pTime[r] / 1000.0, 20.0 * r,
                  1e-6)
          << "row " << r;
  }
  e.doc.m_pTS.reset();
  e.doc.m_fTimeStart = 0;
}

namespace {

// A table's rows as moments, by the independent reader: START_TIME read as local calendar
// time plus the row's time (column `col`), then the row's other columns.
std::vector<std::vector<double>> Moments(const std::string& path, int col, std::string* out) {
  const ToolRun r =
      Shell("/usr/bin/python3 " TV_SOURCE_DIR "/tools/catalogue_stats/read_exports.py moments " +
            path + " " + std::to_string(col));
  *out = r.out;
  std::vector<std::vector<double>> rows;
  if (r.status != 0) return rows;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("moment ", 0) != 0) continue;
    std::istringstream v(line.substr(7));
    rows.emplace_back();
    for (double x; v >> x;) rows.back().push_back(x);
  }
  return rows;
}

}  // namespace

// Every table of the window that writes a START_TIME gives its rows' times from it: the
// moment a reader gets (START_TIME + the row's time) is that of the peak, event or bin the
// row stands for, with the window 30 min after the "PEAK=" time, at a fraction of a second,
// and the reference time ("REF=", which peaks and events count from) an hour before "PEAK=".
// The b-value and D-value series wrote the rows' catalogue times, every row 1 h 30 min
// late; the others dropped the window's fraction of a second.
TEST(SeriesExport, WindowTablesGiveRowsFromTheStartTimeTheyName) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  // Events and peaks on the catalogue axis (seconds after REF = 09:00), each time marked by
  // its thousandths so that a row that lands on another peak's time is told apart.
  auto peakTime = [](int k) { return 5000.5 + k + 0.001 * (k % 7); };
  std::vector<AEHRecord> recs;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-15.0f, 15.0f);
  for (int i = 0; i < 800; ++i)
    recs.push_back(Rec(peakTime(2 * i), u(rng), u(rng), 2 * u(rng), 12));
  Exp e("window_rows", 3, recs, "Test run",
        "PEAK=2020/01/01 10:00:00\nREF=2020/01/01 09:00:00\nEND=2020/01/01 12:30:00\n");
  CAEPeak& pk = *e.doc.m_pPeak[0];
  pk.Alloc(2000);
  pk.m_nCount = 2000;
  for (int k = 0; k < 2000; ++k) {
    const double t = peakTime(k);
    pk.m_pSec[k] = static_cast<std::int32_t>(std::floor(t));
    pk.m_pUSec[k] = static_cast<std::int32_t>(std::lround((t - std::floor(t)) * 1e6));
    pk.m_pLevel[k] = static_cast<std::uint8_t>(k % 8);
    pk.m_pFlag[k] = 1;
  }
  const double ref = static_cast<double>(plat::MakeLocalTime(e.h().m_tmRef).value());
  auto isPeak = [&](double moment) {
    const double t = moment - ref;
    const int k = static_cast<int>(std::lround(t - 5000.5));
    return k >= 0 && k < 2000 && std::fabs(peakTime(k) - t) < 2e-6;
  };
  ScriptedUi ui;
  for (double windowStart : {1800.0, 1800.25, 1999.75}) {
    SCOPED_TRACE(windowStart);
    e.doc.m_fTimeStart = windowStart;
    e.doc.m_fTimeSpan = 600;
    const double begin = 3600.0 + windowStart;  // the window on the catalogue axis
    std::string out;
    // b-value series and D-value series: each row at its window's middle peak.
    const std::string b = e.dir + "/b.kv0";
    ASSERT_EQ(e.doc.SaveBValueTL(b, 100, 2.0f, 1.5f, false, 30.0f), 1);
    const auto bRows = Moments(b, 0, &out);
    ASSERT_GE(bRows.size(), 20u) << out;
    for (const auto& r : bRows) {
      EXPECT_TRUE(isPeak(r[0])) << std::fixed << r[0] - ref;
      EXPECT_GT(r[0] - ref, begin - 100) << out;
      EXPECT_LT(r[0] - ref, begin + 700) << out;
    }
    const std::string d = e.dir + "/d.kv0";
    ASSERT_EQ(e.doc.SaveBValueD(d, 100, 2.0f, 1.5f, 0.5f), 1);
    const auto dRows = Moments(d, 0, &out);
    ASSERT_GE(dRows.size(), 3u) << out;
    for (const auto& r : dRows) {
      EXPECT_TRUE(isPeak(r[0])) << std::fixed << r[0] - ref;
      EXPECT_GT(r[0] - ref, begin - 1) << out;
      EXPECT_LT(r[0] - ref, begin + 700) << out;
    }
    // AE rates at 1/1 s: each row at the middle of its second, counting the events in it.
    const std::string rates = e.dir + "/rates.kv0";
    ASSERT_EQ(e.doc.SaveAERates(rates, 1), 1);
    const auto rRows = Moments(rates, 0, &out);
    ASSERT_EQ(rRows.size(), 600u) << out;
    for (std::size_t k = 0; k < rRows.size(); ++k) {
      EXPECT_NEAR(rRows[k][0] - ref, begin + k + 0.5, 1e-5) << k;
      int events = 0;
      for (const AEHRecord& r : recs) {
        const double t = r.nTimeSec + r.nTimeUs * 1e-6;
        events += t >= begin + k && t < begin + k + 1;
      }
      EXPECT_EQ(rRows[k][8], events) << k;  // Rate(Wave)
    }
    // The peak list and the event table: each row at its peak's or event's own time.
    const std::string list = e.dir + "/list.kv0";
    ASSERT_EQ(e.doc.SaveAEList(list, 100.0f), 1);
    const auto lRows = Moments(list, 0, &out);
    ASSERT_EQ(lRows.size(), 600u) << out;
    for (const auto& r : lRows) EXPECT_TRUE(isPeak(r[0])) << std::fixed << r[0] - ref;
    EXPECT_NEAR(lRows.front()[0] - ref, peakTime(static_cast<int>(std::ceil(begin - 5000.5))),
                2e-6);
    const std::string table = e.dir + "/events.kv0";
    ASSERT_EQ(e.doc.ExportCatalogue(table, 8, 0, 1.0f), 1);
    const auto eRows = Moments(table, 1, &out);
    ASSERT_EQ(eRows.size(), 300u) << out;
    for (const auto& r : eRows) {
      EXPECT_TRUE(isPeak(r[0])) << std::fixed << r[0] - ref;  // the events' own times
      EXPECT_EQ(std::lround(r[0] - ref - 5000.5) % 2, 0) << std::fixed << r[0] - ref;
    }
  }
}

#include "aecore/templates/TMContext.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "aecore/aecore_test_support.h"
#include "aecore/templates/TMSynth_testkit.h"
#include "base/series/KZ_MultiVarObj.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"

using tv_test::ReadBytes;
using tv_test::ReadText;
using tv_test::TmpDir;
using tv_test::WriteText;

namespace {

constexpr int kLen = 6000;  // samples per channel: 1.2 ms
constexpr int kLocated = 12;

TMPars RunPars(const std::string& dir) {
  TMPars p;
  InitTMParameters(p);
  p.m_fTimeBefore = 2.0f;
  p.m_fTimeAfter = 6.0f;
  p.m_fTimeShift = 1.0f;
  p.m_fThresholdCC = 0.5f;
  p.m_fThresholdSNR = 2.0f;
  p.m_fInterevent = 250.0f;
  p.m_fLowCorner = 0.05f;
  p.m_fHighCorner = 1.5f;
  p.m_fSearchX = p.m_fSearchY = p.m_fSearchZ = 2.0f;
  p.m_nGridX = p.m_nGridY = p.m_nGridZ = 1;
  // The velocities of records whose NOTE gives none (the event files' NOTE gives them too).
  p.m_fVx = p.m_fVy = p.m_fVz = static_cast<float>(tmsynth::kV);
  p.m_strTemplatePath = dir + "/tpl/";
  p.m_strWavePath = dir + "/wave/";
  p.m_strOutputPath = dir + "/out/";
  return p;
}

// A search of two grid steps of `step` mm on each side: a source up to one step from its
// template's lies inside it (a best grid point on the bound of the search is no location).
void SearchTwoStepsOf(TMPars& p, float step) {
  p.m_fSearchX = p.m_fSearchY = p.m_fSearchZ = 2.0f * step;
  p.m_nGridX = p.m_nGridY = p.m_nGridZ = 2;
}

void MakeFolders(const std::string& dir) {
  for (const char* sub : {"/tpl", "/wave", "/out"}) plat::CreateFolder(dir + sub);
}

void WriteTemplates(const std::string& dir, const std::vector<tmsynth::Template>& tpl,
                    const char* pattern = "%06d.sg2", int samples = kLen) {
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    KZ_WaveDataSeg2 w;
    tmsynth::FillTemplate(w, tpl[i], samples, kLocated, 8.0, 500 + static_cast<unsigned>(i));
    char name[64];
    std::snprintf(name, sizeof name, pattern, tpl[i].number);
    ASSERT_EQ(w.SaveSeg2(dir + "/tpl/" + name, 0, 0, 1), 1);
  }
}

void WriteEvent(const std::string& dir, int number, const std::vector<tmsynth::Template>& tpl,
                const std::vector<tmsynth::Copy>& copies, const char* comments, unsigned seed) {
  KZ_WaveDataSeg2 w;
  tmsynth::FillRecord(w, tpl, copies, kLen, 8.0, seed);
  KZ_CopyText(w.m_header.szComments, comments);
  char name[32];
  std::snprintf(name, sizeof name, "/wave/%06d.sg2", number);
  ASSERT_EQ(w.SaveSeg2(dir + name, 0, 0, 1), 1);
}

// Where the detector reports a copy: the stack index is the window start of the
// template's earliest used station, moved by the copy's origin time.
double ExpectedTime(const tmsynth::Template& t, const tmsynth::Copy& c) {
  int minPick = 1 << 30;
  tmsynth::Copy own;
  own.t0 = t.t0;
  for (int k = 0; k < kLocated; ++k)
    minPick = std::min(minPick, tmsynth::PickOf(tmsynth::Onset(t, own, k)));
  return (c.t0 - t.t0) + (minPick - 10) * tmsynth::kDt;
}

struct Row {
  int ae;
  double t0, x, y, z, mw, cc, snr1, snr2, dx, dy, dz, dmw;
  int tpl;
  double mwT;
};

// The detection table through the program's KV reader.
std::vector<Row> ReadTable(const std::string& path) {
  KZ_MultiVarObj t;
  std::vector<Row> rows;
  const int n = t.LoadFile(path);
  if (n < 1 || t.m_nColumns != 15) return rows;
  for (int r = 0; r < n; ++r) {
    auto v = [&](int c) { return t.m_ppData[static_cast<std::size_t>(c)][r]; };
    rows.push_back({static_cast<int>(v(0)), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9),
                    v(10), v(11), v(12), static_cast<int>(v(13)), v(14)});
  }
  return rows;
}

}  // namespace

// ---------------------------------------------------------------- pairwise comparison

TEST(TMPairCorrelation, StationWindowsCases) {
  const auto tpl = tmsynth::MakeTemplates(2, 11);
  KZ_WaveDataSeg2 a, b, other, few;
  tmsynth::FillTemplate(a, tpl[0], 2000, 16, 5.0, 1);
  tmsynth::FillTemplate(b, tpl[0], 2000, 16, 5.0, 1);  // identical
  tmsynth::FillTemplate(other, tpl[1], 2000, 16, 5.0, 2);
  tmsynth::FillTemplate(few, tpl[0], 2000, 16, 5.0, 1);
  while (few.Count() > 4) few.RemoveTrace(few.Count() - 1);
  TMPars p;
  InitTMParameters(p);
  p.m_fTimeBefore = 2.0f;
  p.m_fTimeAfter = 6.0f;
  const std::string dir = TmpDir("tm_pairs");
  struct Case {
    const char* name;
    const KZ_WaveData* x;
    const KZ_WaveData* y;
    float shift;
    const char* line;  // the report line, or null to check the value only
  };
  const Case cases[] = {
      {"identical records", &a, &b, 2.0f,
       "CC_mean=1.0000, CC_max=1.0000, CC_min=1.0000, numSta=6, Tshift=0.0000\n"},
      {"shift below one sample", &a, &b, 0.1f,
       "CC_mean=0.0000, CC_max=0.0000, CC_min=0.0000, numSta=6, Tshift=0.0000\n"},
      {"four channels", &a, &few, 2.0f,
       "CC_mean=1.0000, CC_max=1.0000, CC_min=1.0000, numSta=4, Tshift=0.0000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.m_fTimeShift = c.shift;
    plat::AtomicFile f;
    ASSERT_TRUE(f.Open(dir + "/r.txt", "wt"));
    TMContext::CorrelateStationWindows(*c.x, *c.y, p, &f);
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadText(dir + "/r.txt"), c.line);
  }
  p.m_fTimeShift = 2.0f;
  EXPECT_LT(TMContext::CorrelateStationWindows(a, other, p, nullptr), 0.8f);
  // A pick so close to the start that the windows leave the trace: the station is left out.
  a.GetTrace(0)->m_nPick = 3;
  plat::AtomicFile f;
  ASSERT_TRUE(f.Open(dir + "/r.txt", "wt"));
  EXPECT_FLOAT_EQ(TMContext::CorrelateStationWindows(a, b, p, &f), 1.0f);
  ASSERT_TRUE(f.Commit());
  EXPECT_NE(ReadText(dir + "/r.txt").find("numSta=5"), std::string::npos);
}

// The matrix file read back field by field as another program would.
TEST(TMPairCorrelation, ReportToMatrixFile) {
  const std::string dir = TmpDir("tm_matrix");
  WriteText(dir + "/CC_templates.txt",
            "Cross-Correlation of events waveforms in /x/\n"
            "Number of events=3, Tshift=2.00, Tb=5.00, Ta=10.00, Pb=0.00, Pa=0.30, fL=0.10, "
            "fH=3.00\n"
            "Waveform file path=\"/x/\"\n"
            "T_000001.sg2\nT_000002.sg2\nT_000003.sg2\n"
            "Events[0, 1]\nCC_mean=0.5000, CC_max=0.9, CC_min=0.1, numSta=6, Tshift=0.0\n\n"
            "Events[0, 2]\nCC_mean=-0.5000, CC_max=0.9, CC_min=0.1, numSta=6, Tshift=0.0\n\n"
            "Events[1, 2]\nCC_mean=0.9000, CC_max=0.9, CC_min=0.1, numSta=6, Tshift=0.0\n\n"
            "Events[7, 1]\nCC_mean=0.7000, CC_max=0.9, CC_min=0.1, numSta=6, Tshift=0.0\n\n");
  ASSERT_EQ(TMContext::ReadCCTemplates(dir + "/CC_templates.txt", dir + "/CC_templates.lm3"), 3);
  const std::vector<std::uint8_t> b = ReadBytes(dir + "/CC_templates.lm3");
  ASSERT_EQ(b.size(), 28u + 18u);
  auto u16 = [&](std::size_t o) { return static_cast<int>(b[o] | (b[o + 1] << 8)); };
  auto i16 = [&](std::size_t o) { return static_cast<int>(static_cast<std::int16_t>(u16(o))); };
  auto f32 = [&](std::size_t o) {
    std::uint32_t u =
        b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<std::uint32_t>(b[o + 3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  EXPECT_EQ(u16(0), 20);
  EXPECT_EQ(u16(2), 37);
  EXPECT_EQ(u16(4), 3);
  EXPECT_EQ(u16(8), 3);
  EXPECT_EQ(u16(10), 3);
  EXPECT_EQ(u16(12), 1);
  EXPECT_EQ(f32(16), 1000.0f);
  EXPECT_EQ(f32(24), 1000.0f);
  const int want[9] = {0, 5000, -5000, 0, 0, 8999, 0, 0, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(i16(28 + 2 * static_cast<std::size_t>(k)), want[k]) << k;

  // A report announcing no events, or none at all, leaves the matrix alone.
  WriteText(dir + "/empty.txt", "head\nNumber of events=0, Tshift=2.00\n");
  EXPECT_EQ(TMContext::ReadCCTemplates(dir + "/empty.txt", dir + "/e.lm3"), 0);
  EXPECT_EQ(TMContext::ReadCCTemplates(dir + "/missing.txt", dir + "/e.lm3"), 0);
  EXPECT_FALSE(plat::FileExists(dir + "/e.lm3"));
}

TEST(TMPairCorrelation, AllPairsOfATemplateFolder) {
  const std::string dir = TmpDir("tm_allpairs");
  plat::CreateFolder(dir + "/T");
  auto tpl = tmsynth::MakeTemplates(3, 5);
  tpl[2] = tpl[0];  // a near duplicate of the first, with other noise
  tpl[2].number = 3;
  for (int i = 0; i < 3; ++i) {
    KZ_WaveDataSeg2 w;
    tmsynth::FillTemplate(w, tpl[static_cast<std::size_t>(i)], 2000, 16, 5.0,
                          40 + static_cast<unsigned>(i));
    char name[32];
    std::snprintf(name, sizeof name, "/T/T_%06d.sg2", i + 1);
    ASSERT_EQ(w.SaveSeg2(dir + name, 0, 0, 1), 1);
  }
  WriteText(dir + "/T/notes.txt", "not a template\n");
  TMPars p;
  InitTMParameters(p);
  // An earlier report stays when the run cannot correlate: the default band passes the
  // Nyquist frequency of the templates' 5 MHz, and an empty folder holds nothing to pair.
  WriteText(dir + "/CC_templates.txt", "earlier report\n");
  std::string refused;
  EXPECT_EQ(TMContext::CrossCorrelateTemplates(dir + "/T/", p, &refused), -1);
  EXPECT_NE(refused.find("does not fit records sampled at 5 MHz"), std::string::npos) << refused;
  plat::CreateFolder(dir + "/none");
  EXPECT_EQ(TMContext::CrossCorrelateTemplates(dir + "/none/", p), 0);
  EXPECT_EQ(ReadText(dir + "/CC_templates.txt"), "earlier report\n");
  EXPECT_FALSE(plat::FileExists(dir + "/CC_templates.lm3"));
  p.m_fHighCorner = 1.5f;  // below the Nyquist frequency of 5 MHz sampling
  EXPECT_EQ(TMContext::CrossCorrelateTemplates(dir + "/T/", p), 3);
  const std::string report = ReadText(dir + "/CC_templates.txt");
  const std::size_t p01 = report.find("Events[0, 1]\n"), p02 = report.find("Events[0, 2]\n"),
                    p12 = report.find("Events[1, 2]\n");
  ASSERT_NE(p01, std::string::npos);
  EXPECT_LT(p01, p02);
  EXPECT_LT(p02, p12);
  EXPECT_NE(report.find("Number of events=3, Tshift=2.00, Tb=5.00, Ta=10.00, Pb=0.00, Pa=0.30, "
                        "fL=0.10, fH=1.50\n"),
            std::string::npos);
  EXPECT_NE(report.find("T_000001.sg2\nT_000002.sg2\nT_000003.sg2\n"), std::string::npos);
  const std::vector<std::uint8_t> b = ReadBytes(dir + "/CC_templates.lm3");
  ASSERT_EQ(b.size(), 28u + 18u);
  auto v = [&](int i, int j) {
    const std::size_t o = 28 + 2 * static_cast<std::size_t>(i * 3 + j);
    return static_cast<int>(static_cast<std::int16_t>(b[o] | (b[o + 1] << 8)));
  };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_EQ(v(i, j), 0);
  EXPECT_GT(v(0, 2), 9000);  // the duplicate
  EXPECT_LT(v(0, 1), 8000);
}

// ---------------------------------------------------------------- the run on synthetic truth

TEST(TMRun, FindsEveryPlantedCopyOnce) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_run");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(5, 77);
  WriteTemplates(dir, tpl);

  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::map<int, std::vector<tmsynth::Copy>> planted;
  const int first = 100, count = 60;
  for (int i = 0; i < count; ++i) {
    std::vector<tmsynth::Copy> copies;
    if (i % 10 != 9) {  // every tenth record holds noise only
      tmsynth::Copy c;
      c.tpl = i % 5;
      c.dx = 2.0 * (static_cast<int>(u(rng) * 3) - 1);
      c.dy = 2.0 * (static_cast<int>(u(rng) * 3) - 1);
      c.dz = 2.0 * (static_cast<int>(u(rng) * 3) - 1);
      c.scale = 0.7 + 1.8 * u(rng);
      // Origin times on the sample grid (onsets still fall between samples): a pick is a
      // whole sample, and a copy moved by a fraction of one could not be picked within
      // one sample of its truth.
      c.t0 = std::round((40.0 + 100.0 * u(rng)) / tmsynth::kDt) * tmsynth::kDt;
      copies.push_back(c);
      if (i % 6 == 0) {  // a second copy 1 ms later
        c.t0 += 1000.0;
        c.scale *= 0.8;
        copies.push_back(c);
      }
    }
    planted[first + i] = copies;
    WriteEvent(dir, first + i, tpl, copies, "AE#=0", 900 + static_cast<unsigned>(i));
  }

  TMPars p = RunPars(dir);
  SearchTwoStepsOf(p, 2.0f);
  p.m_nFirstAE = first;
  p.m_nLastAE = first + count - 1;
  TMContext ctx;
  const int detected = ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
  EXPECT_EQ(detected, 54);
  EXPECT_TRUE(plat::FileExists(dir + "/out/Log_000100_000159_OK.txt"));
  EXPECT_FALSE(plat::FileExists(dir + "/out/Log_000100_000159.txt"));

  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  int copiesTotal = 0;
  for (const auto& [ev, copies] : planted) {
    SCOPED_TRACE("event " + std::to_string(ev));
    std::vector<const Row*> mine;
    for (const Row& r : rows)
      if (r.ae == ev) mine.push_back(&r);
    ASSERT_EQ(mine.size(), copies.size());
    copiesTotal += static_cast<int>(copies.size());
    for (std::size_t n = 0; n < mine.size(); ++n) {
      const Row& r = *mine[n];
      // Rows are in time order here; each matches one copy.
      const tmsynth::Copy* c = nullptr;
      for (const auto& cc : copies)
        if (std::fabs(r.t0 - ExpectedTime(tpl[static_cast<std::size_t>(cc.tpl)], cc)) < 1.5)
          c = &cc;
      ASSERT_NE(c, nullptr) << "t0 " << r.t0;
      const tmsynth::Template& t = tpl[static_cast<std::size_t>(c->tpl)];
      EXPECT_GT(r.cc, 0.9);
      EXPECT_EQ(r.tpl, t.number);
      EXPECT_NEAR(r.x, t.x + c->dx, 2.0);
      EXPECT_NEAR(r.y, t.y + c->dy, 2.0);
      EXPECT_NEAR(r.z, t.z + c->dz, 2.0);
      EXPECT_NEAR(r.mw, t.mw + std::log10(c->scale), 0.05);
      EXPECT_NEAR(r.mwT, t.mw, 0.005);

      // The event file written for this detection: picks, polarities and its note.
      char name[64];
      if (n == 0)
        std::snprintf(name, sizeof name, "/wave/%06d.sg2", ev);
      else
        std::snprintf(name, sizeof name, "/wave/%06d_%02d.sg2", ev, static_cast<int>(n));
      KZ_WaveDataSeg2 w;
      ASSERT_EQ(w.Load(dir + name, 1, 0, 0), 1) << name;
      EXPECT_EQ(std::strncmp(w.m_header.szComments, "detected: AE#=", 14), 0);
      for (int k = 0; k < kLocated; ++k) {
        const int truth = tmsynth::PickOf(tmsynth::Onset(t, *c, k));
        EXPECT_NEAR(w.GetTrace(k)->m_nPick, truth, 1) << "station " << k;
      }
      EXPECT_EQ(w.GetTrace(kLocated)->m_nPick, 0);  // unused stations keep no pick
    }
  }
  EXPECT_EQ(static_cast<int>(rows.size()), copiesTotal);

  // The table's head once, the samples of the written files raw (not band-passed).
  const std::string table = ReadText(dir + "/out/ML_detect.kv0");
  EXPECT_EQ(table.rfind("KVDATA02\n", 0), 0u);
  EXPECT_EQ(table.find("KVDATA02", 1), std::string::npos);
  KZ_WaveDataSeg2 raw, written;
  tmsynth::FillRecord(raw, tpl, planted[first], kLen, 8.0, 900);
  ASSERT_EQ(written.Load(dir + "/wave/000100.sg2", 1, 0, 0), 1);
  for (int i = 0; i < kLen; i += 37)
    ASSERT_EQ(written.GetTrace(3)->m_pData[static_cast<std::size_t>(i)],
              raw.GetTrace(3)->m_pData[static_cast<std::size_t>(i)]);
}

// ---------------------------------------------------------------- skip rules

TEST(TMRun, SkipRulesRedoAndLogName) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_skip");
  MakeFolders(dir);
  auto tpl = tmsynth::MakeTemplates(2, 31);
  tpl[1].number = 6;  // a template that is also event 6 of the range
  WriteTemplates(dir, tpl);
  tmsynth::Copy c;
  c.t0 = 80.0;
  struct Case {
    int number;
    const char* comments;
    bool copy;
    const char* log;  // what the log says about the event
    bool rewritten;   // the file is written by the run
  };
  const Case cases[] = {
      {3, "AE#=3, M=12", true, "  Skip well located event (Mid=12)\n", false},
      {4, "AE#=4, M=11", true, "000004.sg2... !\n", true},
      {5, "AE#=5", true, "000005.sg2... !\n", true},
      {6, "AE#=6", true, "  Skip template event (AE#=6)\n", false},
      {7, "detected: AE#=7, CC=0.95", true, "  Skip event detected by prev. run(s)\n", false},
  };
  for (const Case& k : cases)
    WriteEvent(dir, k.number, tpl,
               k.copy ? std::vector<tmsynth::Copy>{c} : std::vector<tmsynth::Copy>{}, k.comments,
               70 + static_cast<unsigned>(k.number));
  std::map<int, std::string> before;
  for (const Case& k : cases)
    before[k.number] =
        ReadText(dir + "/wave/" + std::string(6 - 1, '0') + std::to_string(k.number) + ".sg2");

  TMPars p = RunPars(dir);
  p.m_nFirstAE = 3;
  p.m_nLastAE = 8;  // 8 does not exist
  const std::string cwd = plat::GetCurrentFolder();
  TMContext ctx;
  EXPECT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 2);
  EXPECT_EQ(plat::GetCurrentFolder(), cwd);  // paths are built from the folders
  const std::string log = ReadText(dir + "/out/Log_000003_000008_OK.txt");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.number);
    EXPECT_NE(log.find(k.log), std::string::npos);
    const std::string now = ReadText(dir + "/wave/00000" + std::to_string(k.number) + ".sg2");
    EXPECT_EQ(now != before[k.number], k.rewritten);
  }
  EXPECT_NE(log.find("000008.sg2... failed or non-existent!\n"), std::string::npos);
  EXPECT_NE(log.find(" Ended: 2 / 2 events scanned/detected."), std::string::npos);
  // The templates in memory were not changed by the detections.
  EXPECT_EQ(ReadTable(dir + "/out/ML_detect.kv0").size(), 2u);
  EXPECT_EQ(ctx.m_strReplacedLog, "");

  // A second run of the range (the marked events scanned again, only 7 beating its earlier
  // correlation) replaces the finished log of the first and says which.
  p.m_bRedo = 1;
  TMContext second;
  EXPECT_EQ(second.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
  EXPECT_EQ(second.m_strReplacedLog, dir + "/out/Log_000003_000008_OK.txt");
  EXPECT_NE(ReadText(dir + "/out/Log_000003_000008_OK.txt").find(" Ended: 3 / 1 events"),
            std::string::npos);

  // Redo: a marked event without a copy loses its mark; its samples stay raw.
  WriteEvent(dir, 9, tpl, {}, "detected: AE#=9, CC=0.95", 99);
  KZ_WaveDataSeg2 raw;
  ASSERT_EQ(raw.Load(dir + "/wave/000009.sg2", 1, 0, 0), 1);
  p.m_nFirstAE = p.m_nLastAE = 9;
  p.m_bRedo = 1;
  TMContext again;
  EXPECT_EQ(again.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 0);
  EXPECT_EQ(again.m_strReplacedLog, "");  // the log of another range
  KZ_WaveDataSeg2 now;
  ASSERT_EQ(now.Load(dir + "/wave/000009.sg2", 1, 0, 0), 1);
  EXPECT_STREQ(now.m_header.szComments, " ");
  for (int i = 0; i < kLen; i += 101)
    ASSERT_EQ(now.GetTrace(2)->m_pData[static_cast<std::size_t>(i)],
              raw.GetTrace(2)->m_pData[static_cast<std::size_t>(i)]);
}

TEST(TMRun, TemplateLoadingRangesAndFailures) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_load");
  MakeFolders(dir);
  WriteTemplates(dir, tmsynth::MakeTemplates(4, 8));
  WriteText(dir + "/tpl/000009.sg2", "not a SEG-2 file");
  struct Case {
    const char* name;
    int nTemplates, iTS, iTE;
    int taken;
    std::vector<int> loaded;  // indices holding channels after loading
  };
  const Case cases[] = {
      {"all", 1000, -1, -1, 4, {0, 1, 2, 3}},
      {"at most two", 2, -1, -1, 2, {0, 1}},
      // Files outside the range are taken unread: the damaged one as well.
      {"explicit range", 1000, 1, 2, 5, {1, 2}},
      {"lazy", 0, -1, -1, 0, {}},
      {"lazy three", -3, -1, -1, 3, {0}},
      // The lazy mode loads the first template of its range: the run's reference.
      {"lazy from the second", -3, 1, -1, 3, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMPars p = RunPars(dir);
    p.m_nTemplates = c.nTemplates;
    p.m_iTS = c.iTS;
    p.m_iTE = c.iTE;
    TMContext ctx;
    TMTemplateArray set = ctx.LoadTemplates(p.m_strTemplatePath, p);
    EXPECT_EQ(p.m_nTemplates, c.taken);
    ASSERT_EQ(static_cast<int>(set.size()), c.taken);
    std::vector<int> loaded;
    for (int i = 0; i < c.taken; ++i) {
      if (set[static_cast<std::size_t>(i)]->Count() > 0) loaded.push_back(i);
      EXPECT_EQ(set[static_cast<std::size_t>(i)]->m_nEvent, i < 4 ? i + 1 : 9);
    }
    EXPECT_EQ(loaded, c.loaded);
  }
}

namespace {

// Every file below `dir` with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const std::string& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = ReadBytes(e.path().string());
  return files;
}

}  // namespace

// A run that cannot go on (no template, none that loads, a template or a window that
// cannot carry the correlation, a long recording or an event folder that is not there, an
// event folder with no event file of the range) replaced the log of an earlier run of the
// range with a few lines before it found out, and one that scanned no record at all still
// took the "_OK" name of a finished run. It is refused before any file is written: every
// file of the experiment stays as it was, no file is made, and the refusal says why.
TEST(TMRun, ARefusedRunWritesNothing) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_refused_run");
  MakeFolders(dir);
  for (const char* sub : {"/none", "/broken", "/short", "/wav", "/left"})
    plat::CreateFolder(dir + sub);
  const auto tpl = tmsynth::MakeTemplates(1, 57);
  WriteTemplates(dir, tpl);
  tmsynth::Copy c;
  c.t0 = 120.0;
  WriteEvent(dir, 10, tpl, {c}, "AE#=10", 61);
  WriteText(dir + "/wave/run.lng", std::string(4096, '\1'));
  // What earlier runs of the range left.
  WriteText(dir + "/out/Log_000010_000010.txt", "an earlier run that stopped\n");
  WriteText(dir + "/out/Log_000010_000010_OK.txt", "an earlier finished run\n");
  WriteText(dir + "/out/Log_000009_000012_OK.txt", "an earlier finished run\n");
  WriteText(dir + "/out/Log_000000_000030_OK.txt", "an earlier finished run\n");
  WriteText(dir + "/out/ML_detect.kv0", "KVDATA02\n");
  // Recordings of another kind under the event folder's name.
  WriteText(dir + "/wav/000010.WAV", "RIFF");
  WriteText(dir + "/wav/000011.sg2x", "not an event file");
  // Events none of which can be scanned: 9 missing, 10 at 2.5 MHz (the band's 1.5 MHz
  // corner passes its Nyquist frequency), 11 detected before, 12 well located.
  {
    KZ_WaveDataSeg2 slow;
    tmsynth::FillRecord(slow, tpl, {c}, kLen, 8.0, 62);
    for (int k = 0; k < slow.Count(); ++k) slow.GetTrace(k)->m_fInterval = 0.4;
    ASSERT_EQ(slow.SaveSeg2(dir + "/left/000010.sg2", 0, 0, 1), 1);
    const char* notes[2] = {"detected: AE#=11, CC=0.95", "AE#=12, M=12"};
    for (int e = 0; e < 2; ++e) {
      KZ_WaveDataSeg2 w;
      tmsynth::FillRecord(w, tpl, {c}, kLen, 8.0, 63 + static_cast<unsigned>(e));
      KZ_CopyText(w.m_header.szComments, notes[e]);
      ASSERT_EQ(w.SaveSeg2(dir + plat::Format("/left/%06d.sg2", 11 + e), 0, 0, 1), 1);
    }
  }
  WriteText(dir + "/none/notes.txt", "no templates here\n");
  WriteText(dir + "/broken/000001.sg2", "not a SEG-2 file");
  {
    // 30 samples (6 us) against a window of 8 us (40 samples).
    KZ_WaveDataSeg2 w;
    tmsynth::FillTemplate(w, tpl[0], 30, kLocated, 8.0, 500);
    ASSERT_EQ(w.SaveSeg2(dir + "/short/000001.sg2", 0, 0, 1), 1);
  }
  const auto before = Snapshot(dir);
  const struct {
    const char* folder;
    void (*change)(TMPars&);
    const char* source;  // null: the event folder of the block
    std::string said;
  } cases[] = {
      {"/none/", nullptr, nullptr, "No template files (*.sg2) in " + dir + "/none/."},
      {"/none/", nullptr, "/wave/run.lng", "No template files (*.sg2) in " + dir + "/none/."},
      {"/broken/", nullptr, nullptr, "No template file (*.sg2) in " + dir + "/broken/ could be read."},
      {"/broken/", nullptr, "/wave/run.lng",
       "No template file (*.sg2) in " + dir + "/broken/ could be read."},
      {"/short/", nullptr, nullptr,
       "The template " + dir + "/short/000001.sg2 (30 samples) is not longer than the "
       "correlation window (40 samples)."},
      {"/short/", nullptr, "/wave/run.lng",
       "The template " + dir + "/short/000001.sg2 (30 samples) is not longer than the "
       "correlation window (40 samples)."},
      {"/tpl/", [](TMPars& p) { p.m_fTimeBefore = 0.05f, p.m_fTimeAfter = 0.1f; }, nullptr,
       "The correlation window, 0.05 us before and 0.1 us after the pick, is shorter than one "
       "sample (0.2 us) of the template " + dir + "/tpl/000001.sg2."},
      {"/tpl/", [](TMPars& p) { p.m_nTemplates = 0; }, nullptr,
       "The number of templates to use is 0."},
      // The lazy mode loads the first template of its range; this range holds none.
      {"/tpl/", [](TMPars& p) { p.m_nTemplates = -3, p.m_iTS = 5; }, nullptr,
       "None of the templates of " + dir + "/tpl/ to be used was loaded."},
      {"/tpl/", nullptr, "/wave/missing.lng",
       "The long recording " + dir + "/wave/missing.lng was not found."},
      // Nothing to scan, known before any event is read.
      {"/tpl/", nullptr, "/nowhere/", "The event folder " + dir + "/nowhere/ was not found."},
      {"/tpl/", [](TMPars& p) { p.m_nFirstAE = 0, p.m_nLastAE = 30; }, "/wav/",
       "No event file from 000000.sg2 through 000030.sg2 in " + dir + "/wav/."},
      {"/tpl/", [](TMPars& p) { p.m_nFirstAE = 11, p.m_nLastAE = 30; }, nullptr,
       "No event file from 000011.sg2 through 000030.sg2 in " + dir + "/wave/."},
      {"/tpl/", [](TMPars& p) { p.m_nFirstAE = 0, p.m_nLastAE = 30; }, "/tpl/",
       "No event file from 000000.sg2 through 000030.sg2 in " + dir +
           "/tpl/ but the templates' own."},
      // Nothing scanned, known once every event of the range was read.
      {"/tpl/", [](TMPars& p) { p.m_nFirstAE = 9, p.m_nLastAE = 12; }, "/left/",
       "No event from 9 through 12 was scanned: 1 missing or unreadable file(s), 1 detected by "
       "an earlier run, 1 well located, 1 at a sampling rate the band-pass does not fit."},
      {"/tpl/", [](TMPars& p) { p.m_nFirstAE = 0, p.m_nLastAE = 30; }, "/wave/run.lng",
       "No chunk of " + dir + "/wave/run.lng from 0 through 30 was scanned: the recording "
       "ends before chunk 0."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.said);
    TMPars p = RunPars(dir);
    p.m_nFirstAE = p.m_nLastAE = 10;
    if (k.change) k.change(p);
    TMContext ctx;
    const std::string source = k.source ? dir + k.source : p.m_strWavePath;
    EXPECT_EQ(ctx.RunTemplateMatching(source, dir + k.folder, p), 0);
    EXPECT_EQ(ctx.m_strRefused, k.said + " Nothing was written.");
    EXPECT_EQ(ctx.m_fpLog, nullptr);
    EXPECT_TRUE(Snapshot(dir) == before);
  }
  EXPECT_TRUE(ui.MessageTexts().empty());
  // With a template that fits, the same run goes ahead and logs its loading as before.
  TMPars p = RunPars(dir);
  p.m_nFirstAE = p.m_nLastAE = 10;
  TMContext ctx;
  EXPECT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
  EXPECT_TRUE(ctx.m_strRefused.empty());
  const std::string log = ReadText(dir + "/out/Log_000010_000010_OK.txt");
  EXPECT_EQ(log.rfind("\n Load templates from " + p.m_strTemplatePath + "\n  loading 000001.sg2 (0)... !\n"
                      "number of template: 1\n\n  Start IIR filtering  ",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find(" Ended: 1 / 1 events scanned/detected."), std::string::npos) << log;
  EXPECT_FALSE(plat::FileExists(dir + "/out/Log_000010_000010.txt"));
  // A run whose log cannot be made (a folder holds its name) keeps the earlier finished
  // run's log: it used to be deleted before a rename that could not happen.
  ASSERT_TRUE(plat::CreateFolder(dir + "/out/Log_000010_000010.txt"));
  p.m_bRedo = 1;
  TMContext again;
  again.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
  EXPECT_EQ(again.m_strRefused, "");
  EXPECT_EQ(ReadText(dir + "/out/Log_000010_000010_OK.txt"), log);
  // Nor does a run whose log a full disk cut: a finished run's log is replaced only by a
  // whole one. A write of the log that fails is tried again with the next lines; only the
  // last one leaves the log without lines, and the run says so.
  ASSERT_TRUE(plat::RemoveFolder(dir + "/out/Log_000010_000010.txt"));
  const std::string ok = dir + "/out/Log_000010_000010_OK.txt";
  int lacking = 0, replacedSaid = 0;
  for (long nth = 1;; ++nth) {
    SCOPED_TRACE("full at write " + std::to_string(nth));
    WriteText(ok, log);
    // The log an earlier run of the range left unfinished under the plain name is replaced
    // by this run's, and the run says so.
    const std::string plainLog = dir + "/out/Log_000010_000010.txt";
    const bool earlier = plat::FileExists(plainLog);
    TMContext cut;
    {
      plat::testing_seam::ScopedWriteFault full(nth, plat::testing_seam::WriteFault::NoSpace);
      cut.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
      if (!plat::testing_seam::WriteFaultHit()) break;
    }
    const std::string replaced =
        "; it replaces the log " + plainLog + " that an earlier run of this range left unfinished";
    const std::size_t at = cut.m_strLogSaid.find(replaced);
    EXPECT_EQ(at != std::string::npos, earlier) << cut.m_strLogSaid;
    replacedSaid += earlier ? 1 : 0;
    if (at != std::string::npos) cut.m_strLogSaid.erase(at, replaced.size());
    if (cut.m_strLogSaid == "Log in " + ok) {
      const std::string whole = ReadText(ok);
      EXPECT_EQ(whole.rfind("\n Load templates from ", 0), 0u) << whole;
      EXPECT_NE(whole.find(" Ended: 1 / "), std::string::npos) << whole;
      EXPECT_EQ(whole.find(" could not be written"), std::string::npos) << whole;
      continue;
    }
    // A file of the run that could not be written (the event file whose mark the run takes
    // back): the run did not finish its work, its whole log keeps its plain name beside the
    // earlier finished one.
    EXPECT_EQ(ReadText(ok), log);
    const std::string plain = dir + "/out/Log_000010_000010.txt";
    if (cut.m_strLogSaid == "Log in " + plain) {
      const std::string whole = ReadText(plain);
      EXPECT_NE(whole.find(" could not be written"), std::string::npos) << whole;
      EXPECT_NE(whole.find(" Ended: 1 / "), std::string::npos) << whole;
      continue;
    }
    ++lacking;
    EXPECT_EQ(cut.m_strLogSaid, "The log " + plain + " lacks lines of this run: they could not "
                                "be written (" + std::strerror(ENOSPC) + ")");
  }
  EXPECT_EQ(lacking, 1);
  EXPECT_GT(replacedSaid, 0);
}

// Four processes append to one table at once: one head, every row whole.
TEST(TMRun, ParallelRunsShareOneTable) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_parallel");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(1, 3);
  WriteTemplates(dir, tpl);
  tmsynth::Copy c;
  for (int e = 10; e < 22; ++e) {
    c.t0 = 50.0 + 4.0 * e;
    c.scale = 1.0 + 0.05 * e;
    WriteEvent(dir, e, tpl, {c}, "AE#=0", 300 + static_cast<unsigned>(e));
  }
  std::vector<pid_t> kids;
  for (int k = 0; k < 4; ++k) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TMPars p = RunPars(dir);
      p.m_nFirstAE = 10 + 3 * k;
      p.m_nLastAE = 12 + 3 * k;
      TMContext ctx;
      const int n = ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
      _exit(n == 3 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string table = ReadText(dir + "/out/ML_detect.kv0");
  EXPECT_EQ(table.rfind("KVDATA02\nDetecte event\nSAMPLES 777\n", 0), 0u);
  EXPECT_EQ(table.find("KVDATA02", 1), std::string::npos);
  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  ASSERT_EQ(rows.size(), 12u);
  std::vector<int> seen;
  for (const Row& r : rows) seen.push_back(r.ae);
  std::sort(seen.begin(), seen.end());
  for (int e = 10; e < 22; ++e) EXPECT_EQ(seen[static_cast<std::size_t>(e - 10)], e);
  // Every line after the head holds fifteen fields.
  std::size_t at = 0;
  int lines = 0;
  for (std::size_t nl; (nl = table.find('\n', at)) != std::string::npos; at = nl + 1, ++lines)
    if (lines >= 7) {
      EXPECT_EQ(std::count(table.begin() + static_cast<long>(at),
                           table.begin() + static_cast<long>(nl), '\t'),
                14);
    }
  EXPECT_EQ(lines, 19);
}

// A disk that fills at any write of a run, over an event with one detection and one with
// two (the second in a file of its own, "000010_01.sg2"): the event file says "detected"
// exactly when the table holds the rows of all its detections and their files are there,
// and the run counts as detected only what it wrote. A mark left with a detection missing
// made the next run refuse the event as detected by an earlier run; a further detection's
// file was left with no row.
TEST(TMRun, AMarkIsMadeOnlyWithEveryDetectionItStandsFor) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_full");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(1, 5);
  WriteTemplates(dir, tpl);
  const std::string file = dir + "/wave/000010.sg2";
  const std::string further = dir + "/wave/000010_01.sg2";
  const std::string table = dir + "/out/ML_detect.kv0";
  TMPars p = RunPars(dir);
  p.m_nFirstAE = p.m_nLastAE = 10;
  auto marked = [&] {
    KZ_WaveDataSeg2 w;
    return w.Load(file, 1, 0, 0) == 1 && std::strstr(w.m_header.szComments, "detected") != nullptr;
  };
  for (const std::size_t copies : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(copies) + " detection(s)");
    std::vector<tmsynth::Copy> planted(1);
    planted[0].t0 = 70.0;
    if (copies == 2) {
      planted.push_back(planted[0]);
      planted[1].t0 += 1000.0;
    }
    auto fresh = [&] {
      WriteEvent(dir, 10, tpl, planted, "AE#=10", 41);
      std::filesystem::remove(table);
      std::filesystem::remove(further);
    };
    // How many writes a whole run makes.
    fresh();
    long writes = 0;
    {
      plat::testing_seam::ScopedWriteFault never(1000000, plat::testing_seam::WriteFault::NoSpace);
      TMContext ctx;
      ASSERT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
      writes = plat::testing_seam::WritesSinceArmed();
    }
    ASSERT_TRUE(marked());
    ASSERT_EQ(ReadTable(table).size(), copies);
    ASSERT_EQ(plat::FileExists(further), copies == 2);
    int failedDetections = 0;
    for (long nth = 1; nth <= writes; ++nth) {
      SCOPED_TRACE("full at write " + std::to_string(nth));
      fresh();
      TMContext ctx;
      int detected = 0;
      {
        plat::testing_seam::ScopedWriteFault full(nth, plat::testing_seam::WriteFault::NoSpace);
        detected = ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
        ASSERT_TRUE(plat::testing_seam::WriteFaultHit());
      }
      const std::size_t rows = plat::FileExists(table) ? ReadTable(table).size() : 0;
      // All of the event's detections are on the disk, or none of them.
      EXPECT_EQ(rows, detected == 1 ? copies : 0u);
      EXPECT_EQ(marked(), detected == 1);
      EXPECT_EQ(plat::FileExists(further), copies == 2 && detected == 1);
      EXPECT_EQ(ctx.m_nUnwritten, 1 - detected);
      EXPECT_TRUE(ctx.m_leftOnDisk.empty());
      if (detected == 0) {
        ++failedDetections;
        EXPECT_EQ(ctx.m_strUnwritten, std::strerror(ENOSPC));
        // The next run, with space, scans the event again and finds every detection.
        TMContext next;
        EXPECT_EQ(next.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
        EXPECT_TRUE(marked());
        EXPECT_EQ(ReadTable(table).size(), copies);
        EXPECT_EQ(plat::FileExists(further), copies == 2);
      }
    }
    // The table's rows and the event file's bytes (and the further file's) each failed
    // once at least.
    EXPECT_GE(failedDetections, copies == 2 ? 3 : 2);
  }
}

// ---------------------------------------------------------------- long recordings

// A recording of 3.5 chunks with events on both sides of chunk boundaries and between
// them: each is found once, and the scan ends at the end of the file.
TEST(TMLongRecord, EventsAtAndBetweenChunkBoundaries) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_long");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(2, 61);
  WriteTemplates(dir, tpl, "%06d.sg2", 3000);  // chunks of 3300 samples
  const int chunk = 3300, total = chunk * 7 / 2;
  // Stack positions (samples) of the planted events.
  const int at[] = {1400, 3298, 4800, 6601, 8100, 9899, 11200};
  std::vector<tmsynth::Copy> copies;
  std::vector<double> expected;
  std::mt19937 rng(5);
  for (int k = 0; k < 7; ++k) {
    tmsynth::Copy c;
    c.tpl = k % 2;
    const tmsynth::Template& t = tpl[static_cast<std::size_t>(c.tpl)];
    c.dx = 2.0 * (static_cast<int>(rng() % 3) - 1);
    c.dy = 2.0 * (static_cast<int>(rng() % 3) - 1);
    c.scale = 0.8 + 0.2 * k;
    c.t0 = 0.0;
    c.t0 = at[k] * tmsynth::kDt - ExpectedTime(t, c);
    copies.push_back(c);
    expected.push_back(at[k] * tmsynth::kDt);
  }
  KZ_WaveDataSeg2 whole;
  tmsynth::FillRecord(whole, tpl, copies, total, 8.0, 17);
  // The recording: 16-bit samples channel after channel, described by a SEG-2 file.
  std::vector<std::uint8_t> bytes;
  for (int ch = 0; ch < whole.Count(); ++ch)
    for (int i = 0; i < total; ++i) {
      const auto v =
          static_cast<std::int16_t>(whole.GetTrace(ch)->m_pData[static_cast<std::size_t>(i)]);
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  tv_test::WriteBytes(dir + "/wave/rec.lng", bytes);
  KZ_WaveDataSeg2 desc;
  tmsynth::FillRecord(desc, tpl, {}, 16, 1.0, 1);
  ASSERT_EQ(desc.SaveSeg2(dir + "/wave/rec.sg2", 0, 0, 1), 1);

  TMPars p = RunPars(dir);
  SearchTwoStepsOf(p, 2.0f);
  p.m_nFirstAE = 0;
  p.m_nLastAE = 20;
  TMContext ctx;
  const int files = ctx.RunTemplateMatching(dir + "/wave/rec.lng", p.m_strTemplatePath, p);
  const std::string log = ReadText(dir + "/out/Log_000000_000020_OK.txt");
  EXPECT_NE(log.find(": 4... EOF reached !\n"), std::string::npos);
  EXPECT_NE(log.find(" Ended: 4 / "), std::string::npos);

  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  std::map<int, int> perFile;
  std::vector<int> found(7, 0);
  for (const Row& r : rows) {
    // The chunk a detection was written with is found in the recording by its samples.
    const int n = perFile[r.ae]++;
    char name[64];
    if (n == 0)
      std::snprintf(name, sizeof name, "/out/%06d.sg2", r.ae);
    else
      std::snprintf(name, sizeof name, "/out/%06d_%02d.sg2", r.ae, n);
    KZ_WaveDataSeg2 w;
    ASSERT_EQ(w.Load(dir + name, 1, 0, 0), 1) << name;
    const std::vector<float>& a = whole.GetTrace(0)->m_pData;
    const std::vector<float>& b = w.GetTrace(0)->m_pData;
    int offset = -1;
    for (int o = 0; o + 16 <= total && offset < 0; ++o)
      if (std::equal(b.begin(), b.begin() + 16, a.begin() + o)) offset = o;
    ASSERT_GE(offset, 0);
    const double t = offset * tmsynth::kDt + r.t0;
    int k = -1;
    for (int j = 0; j < 7; ++j)
      if (std::fabs(t - expected[static_cast<std::size_t>(j)]) < 1.5) k = j;
    ASSERT_GE(k, 0) << "detection at " << t << " us";
    ++found[static_cast<std::size_t>(k)];
    EXPECT_GT(r.cc, 0.9);
    EXPECT_EQ(r.tpl, tpl[static_cast<std::size_t>(copies[static_cast<std::size_t>(k)].tpl)].number);
    EXPECT_NEAR(r.mw,
                tpl[static_cast<std::size_t>(copies[static_cast<std::size_t>(k)].tpl)].mw +
                    std::log10(copies[static_cast<std::size_t>(k)].scale),
                0.05);
  }
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(found[static_cast<std::size_t>(k)], 1) << "event at " << at[k];
  EXPECT_EQ(files, static_cast<int>(perFile.size()));
}

// ---------------------------------------------------------------- detector cases

namespace {

struct Outcome {
  std::vector<Row> rows;
  std::string log;
  std::vector<std::string> outputs;  // names in the output folder
};

// One event file (number 10) scanned with the given templates.
Outcome RunOne(const std::string& name, const std::vector<tmsynth::Template>& tpl,
               const std::vector<tmsynth::Copy>& copies, int samples,
               const std::function<void(TMPars&)>& tweak, int recordSamples = 0,
               int recordChannels = tmsynth::kSensors) {
  const std::string dir = TmpDir(name);
  MakeFolders(dir);
  WriteTemplates(dir, tpl, "%06d.sg2", samples);
  KZ_WaveDataSeg2 w;
  tmsynth::FillRecord(w, tpl, copies, recordSamples > 0 ? recordSamples : samples, 8.0, 123);
  while (w.Count() > recordChannels) w.RemoveTrace(w.Count() - 1);
  KZ_CopyText(w.m_header.szComments, "AE#=10");
  EXPECT_EQ(w.SaveSeg2(dir + "/wave/000010.sg2", 0, 0, 1), 1);
  TMPars p = RunPars(dir);
  p.m_nFirstAE = p.m_nLastAE = 10;
  tweak(p);
  TMContext ctx;
  ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
  Outcome o;
  o.rows = ReadTable(dir + "/out/ML_detect.kv0");
  o.log = ReadText(dir + "/out/Log_000010_000010_OK.txt");
  for (const auto& f : plat::FindFiles(dir + "/out/*.*")) o.outputs.push_back(f.name);
  return o;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// A copy whose source lies 1 mm from its template's, in an event file of single-precision
// samples (fractions, values past 16 bits) whose NOTE carries the event's velocities, while
// the parameter block has none (the T-M tab gives -1): the stack peaks at the true shift,
// the picks follow the true onsets, and the file is rewritten as it was, only its picks and
// COMMENTS new, without a message box.
// Folders with one template and a copy of it whose source lies 1 mm along x from the
// template's, at 120 us.
struct OneMillimetreShift {
  explicit OneMillimetreShift(const char* name) : dir(TmpDir(name)) {
    MakeFolders(dir);
    WriteTemplates(dir, tpl);
    c.dx = 1.0;
    c.t0 = 120.0;
  }
  std::string dir;
  std::vector<tmsynth::Template> tpl = tmsynth::MakeTemplates(1, 57);
  tmsynth::Copy c;
};

TEST(TMDetect, KnownShiftFromTheRecordsVelocitiesAndTheFileKeptAsItWas) {
  plat::testing::ScriptedUi ui;
  OneMillimetreShift x("tm_shift");
  const std::string& dir = x.dir;
  const auto& tpl = x.tpl;
  tmsynth::Copy& c = x.c;
  c.scale = 40.0;  // up to 56000 counts
  KZ_WaveDataSeg2 w;
  tmsynth::FillRecord(w, tpl, {c}, kLen, 8.0, 61);
  float largest = 0.0f;
  for (int k = 0; k < w.Count(); ++k)
    for (float& v : w.GetTrace(k)->m_pData) {
      v += 0.25f;
      largest = std::max(largest, std::fabs(v));
    }
  ASSERT_GT(largest, 40000.0f);
  const std::string note = "Vx=5.50 Vy=5.50 Vz=5.50 Mec=shear strike=30";
  KZ_CopyText(w.m_header.szNote, note.c_str());
  KZ_CopyText(w.m_header.szComments, "AE#=10");
  const std::string file = dir + "/wave/000010.sg2";
  ASSERT_EQ(w.SaveSeg2(file, 0, 0, 4), 1);
  KZ_WaveDataSeg2 before;
  ASSERT_EQ(before.Load(file, 1, 0, 0), 1);
  ASSERT_TRUE(before.m_strFileNote.has_value());
  EXPECT_EQ(*before.m_strFileNote, note);

  TMPars p = RunPars(dir);
  p.m_fVx = p.m_fVy = p.m_fVz = -1.0f;
  SearchTwoStepsOf(p, 1.0f);  // steps of 1 mm
  p.m_nFirstAE = p.m_nLastAE = 10;
  TMContext ctx;
  ASSERT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].cc, 0.99);
  EXPECT_NEAR(rows[0].dx, 1.0, 1e-3);
  EXPECT_NEAR(rows[0].dy, 0.0, 1e-3);
  EXPECT_NEAR(rows[0].dz, 0.0, 1e-3);
  EXPECT_FLOAT_EQ(p.m_fVx, 5.5f);

  KZ_WaveDataSeg2 after;
  ASSERT_EQ(after.Load(file, 1, 0, 0), 1);
  for (int k = 0; k < kLocated; ++k)
    EXPECT_NEAR(after.GetTrace(k)->m_nPick, tmsynth::PickOf(tmsynth::Onset(tpl[0], c, k)), 1)
        << "station " << k;
  ASSERT_TRUE(after.m_strFileNote.has_value());
  EXPECT_EQ(*after.m_strFileNote, note);
  EXPECT_EQ(std::strncmp(after.m_header.szComments, "detected: AE#=10", 16), 0);
  ASSERT_EQ(after.Count(), before.Count());
  for (int k = 0; k < after.Count(); ++k) {
    EXPECT_EQ(after.GetTrace(k)->m_nFormat, 4);
    EXPECT_EQ(after.GetTrace(k)->m_pData, before.GetTrace(k)->m_pData) << "trace " << k;
  }
  EXPECT_TRUE(ui.MessageTexts().empty());
}

// The location of a detection is its template's source plus a displacement found inside
// the searched box. A copy whose source lies within the search is located there (against
// the sources the records were made from); one far from every template, whose stack grows
// up to the bound of the search, was put at template + an offset pinned on that bound,
// marked as detected and counted: it is now said in the log and left as it was.
TEST(TMDetect, ASourceBeyondTheSearchIsNotLocatedOnItsBound) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_bound");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(2, 57);
  WriteTemplates(dir, tpl);
  struct Case {
    int number;
    double dx, dy, dz;  // source displacement from template 0's, mm
  } cases[] = {{10, 1.3, -0.9, 0.7}, {11, 5.5, 4.5, -4.0}};
  std::map<int, std::string> before;
  for (const Case& k : cases) {
    tmsynth::Copy c;
    c.dx = k.dx;
    c.dy = k.dy;
    c.dz = k.dz;
    c.t0 = 120.0;
    WriteEvent(dir, k.number, tpl, {c}, plat::Format("AE#=%d", k.number).c_str(),
               300 + static_cast<unsigned>(k.number));
    before[k.number] = ReadText(dir + plat::Format("/wave/%06d.sg2", k.number));
  }
  // The far source lies more than the box's half-diagonal from both templates' sources.
  for (const tmsynth::Template& t : tpl)
    ASSERT_GT(std::hypot(tpl[0].x + 5.5 - t.x, tpl[0].y + 4.5 - t.y, tpl[0].z - 4.0 - t.z), 6.0);

  TMPars p = RunPars(dir);
  p.m_fThresholdCC = 0.4f;  // the tab's defaults: 3 mm in 6 steps of 0.5 mm
  p.m_fSearchX = p.m_fSearchY = p.m_fSearchZ = 3.0f;
  p.m_nGridX = p.m_nGridY = p.m_nGridZ = 6;
  p.m_nFirstAE = 10;
  p.m_nLastAE = 11;
  TMContext ctx;
  EXPECT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
  EXPECT_EQ(ctx.m_nBeyondSearch, 1);
  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  ASSERT_EQ(rows.size(), 1u);
  const Row& r = rows[0];
  EXPECT_EQ(r.ae, 10);
  EXPECT_EQ(r.tpl, tpl[0].number);
  // Grid steps of 0.5 mm, spread within the cell.
  EXPECT_NEAR(r.x, tpl[0].x + 1.3, 0.8);
  EXPECT_NEAR(r.y, tpl[0].y - 0.9, 0.8);
  EXPECT_NEAR(r.z, tpl[0].z + 0.7, 0.8);
  for (const double d : {r.dx, r.dy, r.dz}) EXPECT_LT(std::fabs(d), 3.0);

  // The far event's file is as it was, without a detection note.
  EXPECT_EQ(ReadText(dir + "/wave/000011.sg2"), before[11]);
  const std::string log = ReadText(dir + "/out/Log_000010_000011_OK.txt");
  const std::size_t at = log.find("000011.sg2... !");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string far = log.substr(at);
  // The log says what was seen, not a cause it does not know.
  EXPECT_NE(far.find("(AE#=1): the best correlation lies on the edge of the search box, dX="),
            std::string::npos)
      << far;
  EXPECT_NE(far.find("(searching distance 3.00, 3.00, 3.00 mm): not located, not a detection\n"),
            std::string::npos)
      << far;
  EXPECT_EQ(far.find("source"), std::string::npos) << far;
  EXPECT_EQ(far.find("Final event detected"), std::string::npos) << far;
  EXPECT_NE(log.find(" Ended: 2 / 1 events scanned/detected."), std::string::npos) << log;
}

// Velocities in a record's NOTE count only above 0, record by record: the program's own
// SEG-2 files of events not yet located carry zeros (they overrode the parameters' and
// every shift vanished), and a record without them took the record before's.
TEST(TMDetect, RecordVelocitiesCountOnlyAboveZeroAndRecordByRecord) {
  plat::testing::ScriptedUi ui;
  OneMillimetreShift x("tm_notevel");
  const std::string& dir = x.dir;
  const char* notes[] = {"Vx=0.00, Vy=0.00, Vz=0.00, fm=0()", "Vx=9.00, Vy=9.00, Vz=9.00", ""};
  for (int i = 0; i < 3; ++i) {
    KZ_WaveDataSeg2 w;
    tmsynth::FillRecord(w, x.tpl, {x.c}, kLen, 8.0, 61 + static_cast<unsigned>(i));
    KZ_CopyText(w.m_header.szNote, notes[i]);
    KZ_CopyText(w.m_header.szComments, "AE#=0");
    ASSERT_EQ(w.SaveSeg2(dir + plat::Format("/wave/%06d.sg2", 10 + i), 0, 0, 1), 1);
  }
  TMPars p = RunPars(dir);  // the experiment's velocity, 5.5 mm/us
  SearchTwoStepsOf(p, 1.0f);  // steps of 1 mm
  p.m_nFirstAE = 10;
  p.m_nLastAE = 12;
  TMContext ctx;
  EXPECT_GE(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 2);
  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  for (const int ae : {10, 12}) {  // 11 is scanned with its own (wrong) 9 mm/us
    SCOPED_TRACE(ae);
    const auto r = std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.ae == ae; });
    ASSERT_NE(r, rows.end());
    EXPECT_GT(r->cc, 0.99);
    EXPECT_NEAR(r->dx, 1.0, 1e-3);
    EXPECT_NEAR(r->dy, 0.0, 1e-3);
  }
  // The last record, without NOTE velocities, was scanned with the experiment's.
  EXPECT_FLOAT_EQ(p.m_fVx, static_cast<float>(tmsynth::kV));
  EXPECT_FLOAT_EQ(p.m_fVz, static_cast<float>(tmsynth::kV));
  const std::string log = ReadText(dir + "/out/Log_000010_000012_OK.txt");
  EXPECT_EQ(log.find("No P velocities"), std::string::npos);
}

// Parameters no run can use are refused before anything is written: an interevent time of
// 0 made one detection 27 rows and 26 extra event files, the original file got the worst
// grid point's picks, and the log ended "_OK".
TEST(TMRun, ParametersNoRunCanUseWriteNothing) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_refused");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(1, 57);
  WriteTemplates(dir, tpl);
  tmsynth::Copy c;
  c.t0 = 120.0;
  WriteEvent(dir, 10, tpl, {c}, "AE#=10", 61);
  const std::string before = ReadText(dir + "/wave/000010.sg2");
  const struct {
    const char* what;
    void (*change)(TMPars&);
  } cases[] = {
      {"interevent 0", [](TMPars& p) { p.m_fInterevent = 0.0f; }},
      {"time before P below 0", [](TMPars& p) { p.m_fTimeBefore = -1.0f; }},
      {"time after P 0", [](TMPars& p) { p.m_fTimeAfter = 0.0f; }},
      {"grid number below 0", [](TMPars& p) { p.m_nGridX = -1; }},
      {"searching distance 0", [](TMPars& p) { p.m_fSearchY = 0.0f; }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    for (const bool chunks : {false, true}) {
      TMPars p = RunPars(dir);
      p.m_nFirstAE = p.m_nLastAE = 10;
      k.change(p);
      TMContext ctx;
      const std::string source = chunks ? dir + "/wave/run.lng" : p.m_strWavePath;
      EXPECT_EQ(ctx.RunTemplateMatching(source, p.m_strTemplatePath, p), 0);
      EXPECT_TRUE(plat::FindFiles(dir + "/out/*.*").empty());
      EXPECT_EQ(ReadText(dir + "/wave/000010.sg2"), before);
    }
  }
  EXPECT_TRUE(ui.MessageTexts().empty());
}

// The default band, 0.1 to 3.0 MHz, passes the Nyquist frequency of records sampled at
// 5 MHz (2.5 MHz): the band-pass made every sample NaN, no copy was found and the log still
// ended "_OK". Such a run is refused before the log or any file is written, on event
// files and on a long recording alike; a band that fits runs and finds the copy.
TEST(TMRun, DefaultBandPastNyquistIsRefusedBeforeAnythingIsWritten) {
  plat::testing::ScriptedUi ui;
  struct Band {
    float fl, fh;
    double dt;
    bool fits;
  } bands[] = {
      {0.1f, 3.0f, 0.2, false}, {0.1f, 2.5f, 0.2, false}, {0.1f, 3.0f, 0.1, true},
      {0.05f, 1.5f, 0.2, true}, {0.0f, 1.5f, 0.2, false}, {-0.1f, 1.5f, 0.2, false},
      {0.1f, 0.0f, 0.2, true},  // off: no band-pass at all
  };
  for (const Band& b : bands) {
    TMPars p;
    InitTMParameters(p);
    p.m_fLowCorner = b.fl;
    p.m_fHighCorner = b.fh;
    std::string why;
    EXPECT_EQ(TMContext::BandFitsRate(p, b.dt, &why), b.fits) << b.fl << "-" << b.fh << " " << b.dt;
    EXPECT_EQ(why.empty(), b.fits);
  }

  const std::string dir = TmpDir("tm_band");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(1, 57);
  WriteTemplates(dir, tpl);
  tmsynth::Copy c;
  c.t0 = 120.0;
  WriteEvent(dir, 10, tpl, {c}, "AE#=10", 61);
  const std::string before = ReadText(dir + "/wave/000010.sg2");
  for (const bool chunks : {false, true}) {
    TMPars p;
    InitTMParameters(p);  // the defaults: 0.1 to 3.0 MHz
    EXPECT_FLOAT_EQ(p.m_fHighCorner, 3.0f);
    const TMPars run = RunPars(dir);
    p.m_strTemplatePath = run.m_strTemplatePath;
    p.m_strWavePath = run.m_strWavePath;
    p.m_strOutputPath = run.m_strOutputPath;
    p.m_nFirstAE = p.m_nLastAE = 10;
    TMContext ctx;
    const std::string source = chunks ? dir + "/wave/run.lng" : p.m_strWavePath;
    EXPECT_EQ(ctx.RunTemplateMatching(source, p.m_strTemplatePath, p), 0);
    EXPECT_EQ(ctx.m_strRefused,
              "The band-pass of the template matching, 0.1 to 3 MHz, does not fit records "
              "sampled at 5 MHz: both corners must lie above 0 and below the Nyquist frequency, "
              "2.5 MHz. Nothing was written.");
    EXPECT_TRUE(plat::FindFiles(dir + "/out/*.*").empty());
    EXPECT_EQ(ReadText(dir + "/wave/000010.sg2"), before);
  }

  // A record of the range at another rate (2.5 MHz: Nyquist 1.25 below the 1.5 corner) is
  // passed over with a line in the log, not scanned as NaN.
  KZ_WaveDataSeg2 slow;
  tmsynth::FillRecord(slow, tpl, {c}, kLen, 8.0, 62);
  for (int k = 0; k < slow.Count(); ++k) slow.GetTrace(k)->m_fInterval = 0.4;
  ASSERT_EQ(slow.SaveSeg2(dir + "/wave/000011.sg2", 0, 0, 1), 1);
  TMPars p = RunPars(dir);
  p.m_nFirstAE = 10;
  p.m_nLastAE = 11;
  TMContext ctx;
  EXPECT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
  EXPECT_TRUE(ctx.m_strRefused.empty());
  const std::string log = ReadText(dir + "/out/Log_000010_000011_OK.txt");
  EXPECT_NE(log.find("!The band-pass does not fit the sampling rate of " + dir +
                     "/wave/000011.sg2: not scanned"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" Ended: 1 / 1 events scanned/detected."), std::string::npos) << log;
  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ae, 10);
  EXPECT_GT(rows[0].cc, 0.9);
}

TEST(TMDetect, PeaksMergeWithinTheIntereventTime) {
  plat::testing::ScriptedUi ui;
  const auto tpl = tmsynth::MakeTemplates(1, 21);
  tmsynth::Copy strong, weak;
  strong.t0 = 100.0;
  weak.t0 = 200.0;  // 100 us later, off the grid: a lower stacked correlation
  weak.dx = 0.5;  // between the grid points of a search in steps of 1 mm
  weak.dy = -0.5;
  weak.scale = 0.8;
  for (bool mean : {false, true}) {
    SCOPED_TRACE(mean ? "mean removed" : "plain");
    const Outcome o = RunOne("tm_merge", tpl, {strong, weak}, 3000, [&](TMPars& p) {
      p.m_bMeanRemoval = mean ? 1 : 0;
      p.m_nOutputFlag = 2;
      SearchTwoStepsOf(p, 1.0f);
    });
    ASSERT_EQ(o.rows.size(), 1u);
    EXPECT_NEAR(o.rows[0].t0, ExpectedTime(tpl[0], strong), 1.0);
    EXPECT_GT(o.rows[0].cc, 0.9);
    EXPECT_GT(Count(o.log, " Potential event detected at "), 1);
    // The time beside the stack index is the index's time in microseconds.
    for (std::size_t at = o.log.find(" Potential event detected at "); at != std::string::npos;
         at = o.log.find(" Potential event detected at ", at + 1)) {
      int index = -1;
      double us = -1.0;
      char unit[3] = {};
      ASSERT_EQ(std::sscanf(o.log.c_str() + at, " Potential event detected at %d(%lf%2[a-z])",
                            &index, &us, unit),
                3)
          << o.log.substr(at, 80);
      EXPECT_STREQ(unit, "us");
      EXPECT_NEAR(us, index * tmsynth::kDt, 1e-4);
    }
  }
}

// Entries of different templates closer than the inter-event time leave one detection, the
// stronger, wherever the two stand in the table (the first entry included).
TEST(TMDetect, OneDetectionPerIntereventWindow) {
  struct Case {
    double t[3];
    float cc[3];
    int kept;  // entry whose detection survives, as its correlation
  } cases[] = {
      {{100, 200, 900}, {0.9f, 0.6f, 0.7f}, 0},  // stronger first
      {{100, 200, 900}, {0.6f, 0.9f, 0.7f}, 1},  // stronger second
      {{900, 100, 300}, {0.7f, 0.8f, 0.6f}, 1},  // the pair behind another window
  };
  for (const Case& c : cases) {
    TMContext ctx;
    for (int i = 0; i < 3; ++i) {
      ctx.m_Cand[i].m_nTemplate = i;
      ctx.m_Cand[i].m_dTime = c.t[i];
      ctx.m_Cand[i].m_fCC = c.cc[i];
    }
    EXPECT_EQ(ctx.MergeCandidates(3, 250.0f), 1);
    std::vector<float> left;
    for (int i = 0; i < 3; ++i)
      if (ctx.m_Cand[i].m_nTemplate >= 0) left.push_back(ctx.m_Cand[i].m_fCC);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NE(std::find(left.begin(), left.end(), c.cc[c.kept]), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), 0.7f), left.end());
  }
}

// A table filled by more peaks than it holds keeps the strongest: the real copy, placed
// after a hundred noise peaks, survives.
TEST(TMDetect, FullCandidateTableKeepsTheStrongest) {
  plat::testing::ScriptedUi ui;
  const auto tpl = tmsynth::MakeTemplates(1, 22);
  tmsynth::Copy late;
  late.t0 = 380.0;
  const Outcome o = RunOne("tm_full", tpl, {late}, 2200, [](TMPars& p) {
    p.m_fThresholdCC = 0.0f;
    p.m_fThresholdSNR = 0.0f;
    p.m_fInterevent = 0.5f;
    p.m_nGridX = p.m_nGridY = p.m_nGridZ = 0;
    p.m_nOutputFlag = 2;
  });
  ASSERT_EQ(o.rows.size(), 100u);
  // The table was full before the copy was reached.
  const std::size_t full = o.log.find("n=100, Templ=0"), copy = o.log.find("CC=0.99");
  ASSERT_NE(copy, std::string::npos);
  EXPECT_LT(full, copy);
  int real = 0;
  for (const Row& r : o.rows)
    if (r.cc > 0.9 && std::fabs(r.t0 - ExpectedTime(tpl[0], late)) < 1.0) ++real;
  EXPECT_EQ(real, 1);
}

// A best correlation above 0.99 ends the template loop for the record.
TEST(TMDetect, NearPerfectMatchStopsTheTemplateLoop) {
  plat::testing::ScriptedUi ui;
  auto tpl = tmsynth::MakeTemplates(2, 23);
  tpl[1] = tpl[0];
  tpl[1].number = 2;
  tmsynth::Copy c;
  c.t0 = 90.0;
  const Outcome o = RunOne("tm_stop", tpl, {c}, 3000, [](TMPars& p) {
    p.m_fLowCorner = p.m_fHighCorner = 0.0f;  // no band-pass: the copy is exact
  });
  ASSERT_EQ(o.rows.size(), 1u);
  EXPECT_GT(o.rows[0].cc, 0.99);
  EXPECT_EQ(o.rows[0].tpl, 1);
  EXPECT_EQ(Count(o.log, " Final event detected: "), 1);
  EXPECT_EQ(Count(o.log, "Templ=1"), 0);
}

// Verbose output: correlation traces of every candidate and the unshifted mean stack, as
// multi-trace SAC files of the station rows and the stack.
namespace {

// A ".sacs" stack read by the published SAC layout (little-endian; 632-byte header of 70
// floats, 40 integers and texts; DELTA float 0, B 5, E 6, NZYEAR..NZMSEC integers 0-5,
// NPTS integer 9), independently of the writer.
struct StackTrace {
  float delta = 0, b = 0, e = 0;
  int npts = 0;
  int nz[6] = {};
  std::vector<float> samples;
};
struct StackFile {
  std::vector<StackTrace> traces;
};

StackFile ParseStack(const std::vector<std::uint8_t>& b) {
  auto i32 = [&](std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  auto f32 = [&](std::size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  StackFile f;
  if (b.size() < 4) return f;
  const int count = i32(0);
  std::size_t at = 4;
  for (int k = 0; k < count && at + 632 <= b.size(); ++k) {
    StackTrace t;
    t.delta = f32(at);
    t.b = f32(at + 5 * 4);
    t.e = f32(at + 6 * 4);
    for (int j = 0; j < 6; ++j) t.nz[j] = i32(at + 280 + 4 * static_cast<std::size_t>(j));
    t.npts = i32(at + 280 + 9 * 4);
    at += 632;
    for (int j = 0; j < t.npts && at + 4 <= b.size(); ++j, at += 4) t.samples.push_back(f32(at));
    f.traces.push_back(std::move(t));
  }
  EXPECT_EQ(at, b.size()) << "bytes past the traces the count announces";
  return f;
}

}  // namespace

TEST(TMDetect, CorrelationTraceFiles) {
  plat::testing::ScriptedUi ui;
  const auto tpl = tmsynth::MakeTemplates(1, 24);
  tmsynth::Copy c;
  c.t0 = 90.0;
  const Outcome o = RunOne("tm_sacs", tpl, {c}, 3000, [](TMPars& p) {
    p.m_nOutputFlag = 6;
    p.m_nGridX = p.m_nGridY = p.m_nGridZ = 0;
  });
  ASSERT_EQ(o.rows.size(), 1u);
  int mean = 0, candidates = 0;
  for (const std::string& n : o.outputs) {
    if (n.size() == 22 && n.substr(14) == "_CC.sacs") {
      ++mean;
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> b =
          ReadBytes(std::string(TV_TEST_TMPDIR) + "/tm_sacs/out/" + n);
      const StackFile f = ParseStack(b);
      ASSERT_EQ(f.traces.size(), static_cast<std::size_t>(kLocated + 1));
      for (const StackTrace& t : f.traces) {
        // SAC's unit is the second: 0.2 us a sample is 2e-7 s.
        EXPECT_FLOAT_EQ(t.delta, static_cast<float>(tmsynth::kDt * 1e-6));
        EXPECT_EQ(t.b, 0.0f);
        EXPECT_FLOAT_EQ(t.e, static_cast<float>(t.npts - 1) * t.delta);
        EXPECT_EQ(t.npts, static_cast<int>(t.samples.size()));
        // The record's start, 2026/12/10 03:20:05 (day 344).
        EXPECT_EQ(t.nz[0], 2026);
        EXPECT_EQ(t.nz[1], 344);
        EXPECT_EQ(t.nz[2], 3);
        EXPECT_EQ(t.nz[3], 20);
        EXPECT_EQ(t.nz[4], 5);
        EXPECT_EQ(t.nz[5], 0);
      }
      // The stack's peak, read as a SAC reader reads it (index times DELTA, in seconds
      // after the record start), is the detection's time in the table (us).
      const StackTrace& stack = f.traces.back();
      const auto peak = std::max_element(stack.samples.begin(), stack.samples.end());
      const double seconds =
          static_cast<double>(peak - stack.samples.begin()) * static_cast<double>(stack.delta);
      EXPECT_NEAR(seconds * 1e6, o.rows[0].t0, 2.0 * tmsynth::kDt);
      EXPECT_NEAR(*peak * 1e-6, o.rows[0].cc, 0.01);
    }
    if (n.find("_CC0.") != std::string::npos || n.find("_CC1.") != std::string::npos) {
      ++candidates;
      const std::vector<std::uint8_t> b =
          ReadBytes(std::string(TV_TEST_TMPDIR) + "/tm_sacs/out/" + n);
      ASSERT_GE(b.size(), 4u);
      EXPECT_EQ(b[0], kLocated + 1);  // twelve stations and the stack
    }
  }
  EXPECT_GE(mean, 1);
  EXPECT_GE(candidates, 1);
}

// Stacks are named to the second: those written in one second each keep a file of their
// own (18 scanned events left 3 files), the first under the plain name, then "_01", "_02".
TEST(TMDetect, StacksOfOneSecondAreAllKept) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_stacks");
  const float first[2] = {1.0f, 2.0f}, second[2] = {3.0f, 4.0f}, third[2] = {5.0f, 6.0f};
  const std::vector<std::string> labels = {"_Sta000_"};
  const std::string base = dir + "/20261213163400_CC";
  EXPECT_EQ(TMWriteNewStack(base, {first}, labels, 0, 2, 0.2f, 2461387.5), base + ".sacs");
  EXPECT_EQ(TMWriteNewStack(base, {second}, labels, 0, 2, 0.2f, 2461387.5), base + "_01.sacs");
  EXPECT_EQ(TMWriteNewStack(base, {third}, labels, 0, 2, 0.2f, 2461387.5), base + "_02.sacs");
  const struct {
    const char* suffix;
    float value;
  } kept[] = {{".sacs", 1.0f}, {"_01.sacs", 3.0f}, {"_02.sacs", 5.0f}};
  for (const auto& k : kept) {
    const StackFile f = ParseStack(ReadBytes(base + k.suffix));
    ASSERT_EQ(f.traces.size(), 1u) << k.suffix;
    ASSERT_EQ(f.traces[0].samples.size(), 2u);
    EXPECT_FLOAT_EQ(f.traces[0].samples[0] * 1e-6f, k.value) << k.suffix;
  }
  EXPECT_EQ(plat::FindFiles(dir + "/*.*").size(), 3u);  // no file of the writer's own left

  // A run over eight events, each with a copy: one mean stack per scanned record.
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(1, 25);
  WriteTemplates(dir, tpl, "%06d.sg2", 3000);
  tmsynth::Copy c;
  for (int e = 10; e < 18; ++e) {
    c.t0 = 60.0 + 5.0 * (e - 10);
    KZ_WaveDataSeg2 w;
    tmsynth::FillRecord(w, tpl, {c}, 3000, 8.0, 700 + static_cast<unsigned>(e));
    ASSERT_EQ(w.SaveSeg2(dir + plat::Format("/wave/%06d.sg2", e), 0, 0, 1), 1);
  }
  TMPars p = RunPars(dir);
  p.m_nFirstAE = 10;
  p.m_nLastAE = 17;
  p.m_nOutputFlag = 6;
  p.m_nGridX = p.m_nGridY = p.m_nGridZ = 0;
  TMContext ctx;
  EXPECT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 8);
  std::vector<double> peaks;
  for (const auto& f : plat::FindFiles(dir + "/out/*_CC*.sacs")) {
    const std::string& n = f.name;
    const bool mean = n.size() >= 22 && n.find_first_not_of("0123456789") == 14 &&
                      (n.substr(14) == "_CC.sacs" ||
                       (n.size() == 25 && n.compare(14, 4, "_CC_") == 0 &&
                        n.compare(20, 5, ".sacs") == 0));
    if (!mean) continue;
    const StackFile s = ParseStack(ReadBytes(dir + "/out/" + n));
    ASSERT_EQ(s.traces.size(), static_cast<std::size_t>(kLocated + 1)) << n;
    const std::vector<float>& stack = s.traces.back().samples;
    peaks.push_back(
        static_cast<double>(std::max_element(stack.begin(), stack.end()) - stack.begin()));
  }
  // Each record's own stack, told apart by where its copy lies.
  ASSERT_EQ(peaks.size(), 8u);
  std::sort(peaks.begin(), peaks.end());
  for (std::size_t e = 1; e < peaks.size(); ++e)
    EXPECT_NEAR(peaks[e] - peaks[e - 1], 5.0 / tmsynth::kDt, 2.0) << e;
}

// Records that do not fit the templates: what lies outside is left out, never read.
TEST(TMDetect, RecordsShorterOrNarrowerThanTheTemplates) {
  plat::testing::ScriptedUi ui;
  const auto tpl = tmsynth::MakeTemplates(1, 25);
  tmsynth::Copy c;
  c.t0 = 60.0;
  struct Case {
    const char* name;
    int samples, channels;
    std::size_t rows;
  };
  const Case cases[] = {
      {"shorter record", 1500, 16, 1},  // the template has 3000 samples
      {"ten channels", 3000, 10, 1},    // the template has 16, twelve of them located
      {"three channels", 3000, 3, 0},   // fewer stations than a template needs
      {"too short for a window", 30, 16, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Outcome o = RunOne(
        "tm_fit", tpl, {c}, 3000, [](TMPars&) {}, k.samples, k.channels);
    ASSERT_EQ(o.rows.size(), k.rows);
    if (k.rows) {
      EXPECT_GT(o.rows[0].cc, 0.9);
      EXPECT_NEAR(o.rows[0].t0, ExpectedTime(tpl[0], c), 1.0);
    }
  }
}

// A template matched against its own event, band-passed as the run does. The template
// rings at one frequency on every station (0.15 MHz, decaying over 50 us, like the
// sample's events), so the stack's side lobes hold the exact match's SNR near 2.1 while
// displaced grid points, whose lobes do not add up, reach 2.3: with a threshold of 2.2 the
// exact match fails the SNR test and weaker peaks of the same event pass it. The exact
// match is the detection either way, and the file keeps the first motions of its raw
// samples (the polarity is read back from the amplitude's sign).
TEST(TMDetect, SelfMatchKeepsItsPlaceAndItsRawFirstMotions) {
  plat::testing::ScriptedUi ui;
  auto tpl = tmsynth::MakeTemplates(1, 33);
  tpl[0].decay = 50.0;
  for (int k = 0; k < tmsynth::kSensors; ++k) tpl[0].f1[k] = tpl[0].f2[k] = 0.15;
  for (float snr : {2.0f, 2.2f}) {
    SCOPED_TRACE(testing::Message() << "threshold SNR " << snr);
    const std::string dir = TmpDir(snr < 2.1f ? "tm_self" : "tm_self_lobes");
    MakeFolders(dir);
    WriteTemplates(dir, tpl);
    KZ_WaveDataSeg2 own;
    tmsynth::FillTemplate(own, tpl[0], kLen, kLocated, 8.0, 500);
    KZ_CopyText(own.m_header.szComments, "AE#=10");
    const std::string file = dir + "/wave/000010.sg2";
    ASSERT_EQ(own.SaveSeg2(file, 0, 0, 1), 1);
    TMPars p = RunPars(dir);
    p.m_fThresholdSNR = snr;
    p.m_nFirstAE = p.m_nLastAE = 10;
    TMContext ctx;
    ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
    const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].cc, 0.99);
    EXPECT_EQ(rows[0].dx, 0.0);
    EXPECT_EQ(rows[0].dy, 0.0);
    EXPECT_EQ(rows[0].dz, 0.0);
    KZ_WaveDataSeg2 after;
    ASSERT_EQ(after.Load(file, 1, 0, 0), 1);
    for (int k = 0; k < kLocated; ++k) {
      const KZ_WaveTrace& a = *after.GetTrace(k);
      KZ_WaveTrace& raw = *own.GetTrace(k);
      EXPECT_EQ(a.m_nPick, raw.m_nPick) << "station " << k;
      const float first = raw.WindowValue(0, a.m_nPick, nullptr);
      EXPECT_FLOAT_EQ(static_cast<float>(a.m_fPickAmp), first) << "station " << k;
      EXPECT_EQ(a.m_nPolarity, first > 0 ? 1 : -1) << "station " << k;
    }
  }
}

// The correlation traces start at the record's start, its microseconds counted once: the
// program's SEG-2 files carry them both in the time text and in TIME_SEC_USEC. A reader
// that adds B to the reference time gets the record's start to a fraction of a sample
// (0.2 us): the reference time holds it to the millisecond, B the rest. Rounded to the
// millisecond with B = 0 it was up to 0.5 ms (2500 samples) off.
TEST(TMDetect, StacksStartAtTheRecordsStart) {
  plat::testing::ScriptedUi ui;
  const auto tpl = tmsynth::MakeTemplates(1, 24);
  tmsynth::Copy c;
  c.t0 = 90.0;
  const struct {
    const char* time;
    int usec;
    double minuteUs;  // the record's start in microseconds of minute 20
  } cases[] = {{"03:20:05.250417", 250417, 5250417},
               {"03:20:05", 250417, 5250417},
               {"03:20:05.750000", 0, 5750000},
               {"03:20:59.999700", 999700, 59999700}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.time);
    const std::string dir = TmpDir("tm_stack_start");
    MakeFolders(dir);
    WriteTemplates(dir, tpl, "%06d.sg2", 3000);
    KZ_WaveDataSeg2 w;
    tmsynth::FillRecord(w, tpl, {c}, 3000, 8.0, 123);
    KZ_CopyText(w.m_header.szTime, k.time);
    w.m_header.nStartUsec = k.usec;
    ASSERT_EQ(w.SaveSeg2(dir + "/wave/000010.sg2", 0, 0, 1), 1);
    TMPars p = RunPars(dir);
    p.m_nFirstAE = p.m_nLastAE = 10;
    p.m_nOutputFlag = 6;
    p.m_nGridX = p.m_nGridY = p.m_nGridZ = 0;
    TMContext ctx;
    ASSERT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
    int stacks = 0;
    for (const auto& f : plat::FindFiles(dir + "/out/*_CC*.sacs")) {
      const StackFile s = ParseStack(ReadBytes(dir + "/out/" + f.name));
      ASSERT_FALSE(s.traces.empty()) << f.name;
      ++stacks;
      for (const StackTrace& t : s.traces) {
        EXPECT_EQ(t.nz[2], 3) << f.name;
        EXPECT_EQ(t.nz[3], 20) << f.name;
        const double first = t.nz[4] * 1e6 + t.nz[5] * 1e3 + static_cast<double>(t.b) * 1e6;
        EXPECT_NEAR(first, k.minuteUs, 0.5 * tmsynth::kDt) << f.name;
        EXPECT_GE(t.b, 0.0f);
        EXPECT_FLOAT_EQ(t.e, t.b + static_cast<float>(t.npts - 1) * t.delta);
      }
    }
    EXPECT_GE(stacks, 1);
  }
}

// With the candidates' traces asked for (output flag 5), every detection the table reports
// has its traces, named with its correlation and peaking at its time: also the exact match
// that failed the signal-to-noise test on its side lobes and entered as a detection
// afterwards (the ringing template of SelfMatchKeepsItsPlaceAndItsRawFirstMotions).
TEST(TMDetect, EveryReportedDetectionHasItsStack) {
  plat::testing::ScriptedUi ui;
  auto tpl = tmsynth::MakeTemplates(1, 33);
  tpl[0].decay = 50.0;
  for (int k = 0; k < tmsynth::kSensors; ++k) tpl[0].f1[k] = tpl[0].f2[k] = 0.15;
  for (float snr : {2.0f, 2.2f}) {
    SCOPED_TRACE(testing::Message() << "threshold SNR " << snr);
    const std::string dir = TmpDir(snr < 2.1f ? "tm_self_stack" : "tm_self_lobes_stack");
    MakeFolders(dir);
    WriteTemplates(dir, tpl);
    KZ_WaveDataSeg2 own;
    tmsynth::FillTemplate(own, tpl[0], kLen, kLocated, 8.0, 500);
    KZ_CopyText(own.m_header.szComments, "AE#=10");
    ASSERT_EQ(own.SaveSeg2(dir + "/wave/000010.sg2", 0, 0, 1), 1);
    TMPars p = RunPars(dir);
    p.m_fThresholdSNR = snr;
    p.m_nFirstAE = p.m_nLastAE = 10;
    p.m_nOutputFlag = 5;
    TMContext ctx;
    ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
    const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
    ASSERT_EQ(rows.size(), 1u);
    bool found = false;
    for (const auto& f : plat::FindFiles(dir + "/out/*_CC*.sacs")) {
      if (f.name.find(plat::Format("_CC%.2f", rows[0].cc)) == std::string::npos) continue;
      const StackFile s = ParseStack(ReadBytes(dir + "/out/" + f.name));
      ASSERT_EQ(s.traces.size(), static_cast<std::size_t>(kLocated + 1)) << f.name;
      const std::vector<float>& stack = s.traces.back().samples;
      const auto peak = std::max_element(stack.begin(), stack.end());
      const double at = static_cast<double>(peak - stack.begin()) * tmsynth::kDt;
      if (std::fabs(at - rows[0].t0) < 0.5 * tmsynth::kDt &&
          std::fabs(*peak * 1e-6 - rows[0].cc) < 1e-3)
        found = true;
    }
    EXPECT_TRUE(found) << "no stack peaks at " << rows[0].t0 << " us with CC " << rows[0].cc;
  }
}

// Records at another sampling rate than the templates are passed over and said to be: a
// 10 MHz copy of an event, and a file whose header says 10 MHz over samples taken at 5 MHz
// (it was matched at CC 1.0 at half its time). The record at the templates' rate beside
// them is scanned as before.
TEST(TMRun, RecordsAtAnotherRateArePassedOver) {
  plat::testing::ScriptedUi ui;
  const std::string dir = TmpDir("tm_other_rate");
  MakeFolders(dir);
  const auto tpl = tmsynth::MakeTemplates(1, 24);
  WriteTemplates(dir, tpl, "%06d.sg2", 3000);
  tmsynth::Copy c;
  c.t0 = 90.0;
  // 11: at 5 MHz; 12: the same samples labelled 10 MHz; 13: a 10 MHz copy (every sample
  // of the 5 MHz record followed by the mean of it and the next).
  KZ_WaveDataSeg2 w;
  tmsynth::FillRecord(w, tpl, {c}, 3000, 8.0, 123);
  ASSERT_EQ(w.SaveSeg2(dir + "/wave/000011.sg2", 0, 0, 1), 1);
  for (int k = 0; k < w.Count(); ++k) w.GetTrace(k)->m_fInterval = 0.1;
  ASSERT_EQ(w.SaveSeg2(dir + "/wave/000012.sg2", 0, 0, 1), 1);
  KZ_WaveDataSeg2 fine;
  fine.m_header = w.m_header;
  for (int k = 0; k < w.Count(); ++k) {
    const KZ_WaveTrace& src = *w.GetTrace(k);
    auto t = std::make_unique<KZ_WaveTrace>(2 * src.m_n);
    std::copy_n(src.m_fReceiver, 3, t->m_fReceiver);
    t->m_nChannel = src.m_nChannel;
    t->m_fDescale = 1.0;
    t->m_fInterval = 0.1;
    for (int i = 0; i < src.m_n; ++i) {
      const float a = src.m_pData[static_cast<std::size_t>(i)];
      const float b = i + 1 < src.m_n ? src.m_pData[static_cast<std::size_t>(i) + 1] : a;
      t->m_pData[2 * static_cast<std::size_t>(i)] = a;
      t->m_pData[2 * static_cast<std::size_t>(i) + 1] = std::round(0.5f * (a + b));
    }
    fine.AddTrace(std::move(t));
  }
  ASSERT_EQ(fine.SaveSeg2(dir + "/wave/000013.sg2", 0, 0, 1), 1);

  TMPars p = RunPars(dir);
  p.m_nFirstAE = 11;
  p.m_nLastAE = 13;
  TMContext ctx;
  EXPECT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 1);
  const std::vector<Row> rows = ReadTable(dir + "/out/ML_detect.kv0");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ae, 11);
  EXPECT_NEAR(rows[0].t0, ExpectedTime(tpl[0], c), 1.0);
  const std::string log = ReadText(dir + "/out/Log_000011_000013_OK.txt");
  for (int e : {12, 13})
    EXPECT_NE(log.find(plat::Format("!%s/wave/%06d.sg2 is sampled at 10 MHz, the templates at 5 "
                                    "MHz: not scanned",
                                    dir.c_str(), e)),
              std::string::npos)
        << log;
  EXPECT_NE(log.find("Ended: 1 / 1 events scanned/detected"), std::string::npos) << log;

  // A run of only such records scans nothing and says why.
  p.m_nFirstAE = 12;
  TMContext again;
  EXPECT_EQ(again.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 0);
  EXPECT_NE(again.m_strRefused.find("2 at another sampling rate than the templates"),
            std::string::npos)
      << again.m_strRefused;
}

// Template matching on whole experiments: the events are processed through the document,
// written as SEG-2 templates with their catalogue description (as the working sheet's
// export writes them), and exact copies of them, renumbered, are scanned with the tab's
// default parameters. Each copy must be found by its own template, at its own place;
// a default that the records' sampling rate cannot carry is refused before anything is
// written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/templates/TMContext.h"
#include "aecore/waveform/AEWave.h"
#include "base/series/KZ_MultiVarObj.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"
#include "tools/synth/SynthCube.h"

namespace {

constexpr int kCopyOffset = 100;  // a copy of event i is scanned as event i + 100

struct Row {
  int ae = 0, tpl = 0;
  double x = 0, y = 0, z = 0, cc = 0, dx = 0, dy = 0, dz = 0;
};

std::vector<Row> ReadTable(const std::string& path) {
  KZ_MultiVarObj t;
  std::vector<Row> rows;
  const int n = t.LoadFile(path);
  if (n < 1 || t.m_nColumns != 15) return rows;
  for (int r = 0; r < n; ++r) {
    auto v = [&](int c) { return t.m_ppData[static_cast<std::size_t>(c)][r]; };
    rows.push_back({static_cast<int>(v(0)), static_cast<int>(v(13)), v(2), v(3), v(4), v(6), v(9),
                    v(10), v(11)});
  }
  return rows;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Matching {
  std::string tpl, wave, out;
  std::map<int, AEHRecord> records;  // by template event number
  float v[3] = {5.5f, 5.5f, 5.5f};
};

// Processes the experiment's first `count` events and writes them as templates and their
// renumbered copies as the events to scan.
Matching Prepare(const synthcube::Options& o, int count) {
  Matching m;
  m.tpl = o.folder + "/tpl/";
  m.wave = o.folder + "/wave/";
  m.out = o.folder + "/out/";
  for (const std::string& f : {m.tpl, m.wave, m.out}) std::filesystem::create_directories(f);
  plat::InvalidateFolderCache();
  std::string error;
  EXPECT_GE(synthcube::Process(o, -1, &error), 0) << error;
  CAEHypo hypo;
  EXPECT_EQ(hypo.LoadPad(o.PadPath(), false), 1);
  if (hypo.m_nVelEntries > 0)
    for (int a = 0; a < 3; ++a) m.v[a] = hypo.m_fVel[0][a];
  for (int i = 0; i < count; ++i) {
    const int number = o.first + i;
    CAEWave w;
    if (!w.Load(o.EventPath(i)) || hypo.GetAEH(number) != 1) {
      ADD_FAILURE() << "event " << number;
      continue;
    }
    // Only events located from enough stations make templates.
    if (hypo.m_Rec.nArrivals < 6) continue;
    w.SetPicksFromRecord(hypo.m_Rec);
    const std::string tplPath = m.tpl + plat::Format("%06d.sg2", number);
    EXPECT_EQ(w.SaveSeg2Event(tplPath, hypo.m_Rec, hypo), 1) << number;
    KZ_WaveDataSeg2 copy;
    EXPECT_EQ(copy.Load(tplPath, 1, 0, 0), 1) << number;
    KZ_CopyText(copy.m_header.szComments,
                plat::Format("AE#=%d", number + kCopyOffset).c_str());
    EXPECT_EQ(copy.SaveSeg2Own(m.wave + plat::Format("%06d.sg2", number + kCopyOffset), nullptr),
              1);
    m.records[number] = hypo.m_Rec;
  }
  plat::InvalidateFolderCache();
  return m;
}

// The tab's defaults, with a grid of the default spacing (0.5 mm) but one step each way.
TMPars Defaults(const Matching& m, int first, int last) {
  TMPars p;
  InitTMParameters(p);
  p.m_fSearchX = p.m_fSearchY = p.m_fSearchZ = 0.5f;
  p.m_nGridX = p.m_nGridY = p.m_nGridZ = 1;
  p.m_fVx = m.v[0];
  p.m_fVy = m.v[1];
  p.m_fVz = m.v[2];
  p.m_strTemplatePath = m.tpl;
  p.m_strWavePath = m.wave;
  p.m_strOutputPath = m.out;
  p.m_nFirstAE = first + kCopyOffset;
  p.m_nLastAE = last + kCopyOffset;
  return p;
}

// Every copy is reported once, by its own template, as an exact match at the template's
// own place.
void ExpectEveryCopyFoundByItsTemplate(const Matching& m, const std::vector<Row>& rows) {
  for (const auto& [number, rec] : m.records) {
    SCOPED_TRACE("event " + std::to_string(number));
    std::vector<Row> mine;
    for (const Row& r : rows)
      if (r.ae == number + kCopyOffset) mine.push_back(r);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].tpl, number);
    EXPECT_TRUE(std::isfinite(mine[0].cc));
    EXPECT_GT(mine[0].cc, 0.99);
    EXPECT_EQ(mine[0].dx, 0.0);
    EXPECT_EQ(mine[0].dy, 0.0);
    EXPECT_EQ(mine[0].dz, 0.0);
    EXPECT_NEAR(mine[0].x, rec.fX, 0.01);
    EXPECT_NEAR(mine[0].y, rec.fY, 0.01);
    EXPECT_NEAR(mine[0].z, rec.fZ, 0.01);
  }
  EXPECT_EQ(rows.size(), m.records.size());
}

}  // namespace

// The sample experiment's 20 events as templates, each scanned in an exact copy at the
// default threshold SNR of 2.0. The side lobes of a template's match with itself hold the
// match's SNR below 2.0: four copies got no line at all, and one was reported only by
// another template at CC 0.50, 9.6 mm away.
TEST(TemplateMatchingExperiments, SampleTemplatesFindTheirOwnCopies) {
  plat::testing::ScriptedUi ui;
  synthcube::Options o;
  o.folder = std::string(TV_TEST_TMPDIR) + "/tm_sample";
  o.events = 20;
  std::error_code ec;
  std::filesystem::remove_all(o.folder, ec);
  std::filesystem::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", o.folder,
                        std::filesystem::copy_options::recursive);
  plat::InvalidateFolderCache();
  const Matching m = Prepare(o, 20);
  ASSERT_GE(m.records.size(), 18u);
  TMPars p = Defaults(m, 0, 19);
  ASSERT_FLOAT_EQ(p.m_fThresholdSNR, 2.0f);
  TMContext ctx;
  const int detected = ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p);
  EXPECT_TRUE(ctx.m_strRefused.empty()) << ctx.m_strRefused;
  EXPECT_EQ(detected, static_cast<int>(m.records.size()));
  ExpectEveryCopyFoundByItsTemplate(m, ReadTable(m.out + "ML_detect.kv0"));
}

// An experiment sampled at 5 MHz: the default band, 0.1 to 3.0 MHz, passes its Nyquist
// frequency. Every sample became NaN, none of the copies was found, the log ended "_OK"
// with CC 0.00 on every record. The run is refused before any file is written; with the
// upper corner below 2.5 MHz every copy is found.
TEST(TemplateMatchingExperiments, FiveMegahertzDefaultBandRefusedNeverNaN) {
  synthcube::Options o;
  o.folder = std::string(TV_TEST_TMPDIR) + "/tm_5mhz";
  o.name = "Five";
  o.events = 12;
  o.rate = 5;
  o.noise = 25;
  o.seed = 11;
  std::error_code ec;
  std::filesystem::remove_all(o.folder, ec);
  plat::InvalidateFolderCache();
  std::string error;
  ASSERT_EQ(synthcube::Write(o, &error), o.events) << error;
  const Matching m = Prepare(o, o.events);
  ASSERT_GE(m.records.size(), 10u);
  // Templates of a 10 MHz experiment, for the last run below.
  synthcube::Options ten;
  ten.folder = std::string(TV_TEST_TMPDIR) + "/tm_10mhz";
  ten.name = "Ten";
  ten.events = 4;
  ten.rate = 10;
  ten.seed = 12;
  std::filesystem::remove_all(ten.folder, ec);
  plat::InvalidateFolderCache();
  ASSERT_EQ(synthcube::Write(ten, &error), ten.events) << error;
  const Matching fast = Prepare(ten, ten.events);
  ASSERT_GE(fast.records.size(), 1u);
  plat::testing::ScriptedUi ui;  // the runs ask nothing

  std::map<std::string, std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(m.wave))
    before[e.path().string()] = Bytes(e.path().string());
  TMPars p = Defaults(m, 0, o.events - 1);
  TMContext ctx;
  EXPECT_EQ(ctx.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 0);
  EXPECT_NE(ctx.m_strRefused.find("does not fit records sampled at 5 MHz"), std::string::npos)
      << ctx.m_strRefused;
  EXPECT_TRUE(std::filesystem::is_empty(m.out));
  for (const auto& [path, bytes] : before) EXPECT_EQ(Bytes(path), bytes) << path;

  p = Defaults(m, 0, o.events - 1);
  p.m_fHighCorner = 1.5f;
  TMContext fits;
  EXPECT_EQ(fits.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p),
            static_cast<int>(m.records.size()));
  EXPECT_TRUE(fits.m_strRefused.empty());
  ExpectEveryCopyFoundByItsTemplate(m, ReadTable(m.out + "ML_detect.kv0"));

  // The templates of the 10 MHz experiment, which the default band fits, on these 5 MHz
  // records, which it does not, scanned again (redo): every record is left out. Such a run
  // scanned nothing and still replaced the finished log above with one of 0 events named
  // "_OK"; it writes nothing.
  before.clear();
  for (const std::string& folder : {m.wave, m.out})
    for (const auto& e : std::filesystem::directory_iterator(folder))
      before[e.path().string()] = Bytes(e.path().string());
  ASSERT_TRUE(before.count(m.out + plat::Format("Log_%06d_%06d_OK.txt", kCopyOffset,
                                                o.events - 1 + kCopyOffset)));
  p = Defaults(m, 0, o.events - 1);
  p.m_strTemplatePath = fast.tpl;
  p.m_bRedo = 1;
  TMContext mixed;
  EXPECT_EQ(mixed.RunTemplateMatching(p.m_strWavePath, p.m_strTemplatePath, p), 0);
  const int copies = static_cast<int>(m.records.size());
  const std::string missing =
      copies < o.events ? plat::Format("%d missing or unreadable file(s), ", o.events - copies)
                        : std::string();
  EXPECT_EQ(mixed.m_strRefused,
            plat::Format("No event from %d through %d was scanned: %s%d at a sampling rate the "
                         "band-pass does not fit. Nothing was written.",
                         kCopyOffset, o.events - 1 + kCopyOffset, missing.c_str(), copies));
  std::size_t files = 0;
  for (const std::string& folder : {m.wave, m.out})
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      ++files;
      EXPECT_EQ(Bytes(e.path().string()), before[e.path().string()]) << e.path();
    }
  EXPECT_EQ(files, before.size());
}

// The planning of reading a matching run's detections back, without a view: on SEG-2 files
// of the sample experiment whose notes are a detector's, which records are planned, which
// locked ones are left, and what each planned record holds; nothing is written before the
// run is applied.
#include "aecore/document/TremviaDoc_detections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::ScriptedUi;

std::string Bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string DetectorNotes(int n, int tpl, int arrivals) {
  return plat::Format(
      "detected: AE#=%d, Mw=-11.00, x=1.500, y=-2.000, z=3.000, t0=0.000, CC=0.85, sn1=3.0, "
      "sn2=4.0, dX=0.10, dY=0.20, dZ=0.30, dMw=0.00, M=%d, Tpl=%d",
      n, arrivals, tpl);
}

// A copy of the sample opened by its parameter file, with events 0 to 6 as SEG-2 files in a
// folder of their own; the document's waveform walks them.
class Detections : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(TV_TEST_TMPDIR) + "/Detections_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir, fs::copy_options::recursive);
    seg = dir + "/SEG";
    fs::create_directories(seg);
    for (int n = 0; n <= 6; ++n) {
      CAEWave w;
      ASSERT_TRUE(w.Load(dir + plat::Format("/CUBE.00/%06d.WAV", n)));
      AEHRecord rec{};
      AESensorTable all;
      all.m_pSensorSign.assign(all.m_pSensorSign.size(), 1.0f);
      ASSERT_EQ(w.SaveSeg2Event(Seg2(n), rec, all), 1);
    }
    plat::InvalidateFolderCache();
    ASSERT_TRUE(doc.OnOpenDocument(dir + "/Cube.pad"));
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Seg2(int n) const { return seg + plat::Format("/%06d.sg2", n); }
  // The file's notes made a detector's.
  void Detected(int n, const std::string& notes) const {
    KZ_WaveDataSeg2 r;
    ASSERT_EQ(r.Load(Seg2(n), 1, 0, 0), 1);
    std::snprintf(r.m_header.szComments, sizeof r.m_header.szComments, "%s", notes.c_str());
    ASSERT_EQ(r.SaveSeg2(Seg2(n), 0, 0, 1), 1);
  }
  void Store(int n, const AEHRecord& r) {
    CAEHypo& h = *doc.m_pHypo;
    h.m_Rec = r;
    h.m_Rec.nIndex = n;
    ASSERT_EQ(h.PutAEH(n, false), 1);
  }

  std::string dir, seg;
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
};

TEST_F(Detections, NotesTellADetection) {
  EXPECT_TRUE(detections::IsDetection(DetectorNotes(1, -1, 5)));
  EXPECT_TRUE(detections::IsDetection("Detected by hand"));
  EXPECT_FALSE(detections::IsDetection("AE#=7, Mw=-7.25, M=03, type=16, CC=0.88, Tpl=17"));
  EXPECT_FALSE(detections::IsDetection(""));
}

// Every detection from the first event on is planned with what its notes say, placed by its
// template's channel table where the template has a record; a locked record is left and
// named; files without a detector's notes take no record; the catalogue is not written.
TEST_F(Detections, EachDetectionIsPlannedAndALockedRecordLeft) {
  CAEHypo& h = *doc.m_pHypo;
  AEHRecord tpl{};
  ASSERT_TRUE(h.GetAEH(2, &tpl));
  for (int k = 0; k < AEH_MAX_SENSORS; ++k) tpl.nSensor[k] = static_cast<std::int8_t>(15 - k);
  Store(2, tpl);
  AEHRecord locked{};
  ASSERT_TRUE(h.GetAEH(3, &locked));
  locked.nFlags |= AEH_FLAG_LOCKED;
  Store(3, locked);
  Detected(1, DetectorNotes(1, 999, 99));  // a template of another test: the file's own table
  Detected(3, DetectorNotes(3, -1, 5));
  Detected(5, DetectorNotes(5, 2, -4));
  plat::InvalidateFolderCache();
  const std::string catalogue = Bytes(h.CataloguePath());
  doc.m_pWave = std::make_unique<CAEWaveSeg2>(Seg2(0));

  CEventFileRun run(doc, "Reading the detections into the catalogue", "read",
                    RJ_PathFor(dir, "CUBE"));
  doc.BeginSaveBatch();
  const detections::Plan plan = detections::PlanRun(doc, run, 0, h.GetNumAE());
  doc.EndSaveBatch();

  EXPECT_EQ(plan.records, (std::vector<int>{1, 5}));
  EXPECT_EQ(plan.locked, (std::vector<int>{3}));
  ASSERT_EQ(run.Plan().records.size(), 2u);
  EXPECT_TRUE(Bytes(h.CataloguePath()) == catalogue);
  const AEHRecord& one = run.Plan().records[0].after;
  const AEHRecord& five = run.Plan().records[1].after;
  EXPECT_EQ(run.Plan().records[0].number, 1);
  EXPECT_EQ(run.Plan().records[1].number, 5);
  for (const AEHRecord* r : {&one, &five}) {
    EXPECT_EQ(r->nFlags, AEH_FLAG_DETECTED);
    EXPECT_FLOAT_EQ(r->fX, 1.5f);
    EXPECT_FLOAT_EQ(r->fY, -2.0f);
    EXPECT_FLOAT_EQ(r->fCC, 0.85f);
    EXPECT_FLOAT_EQ(r->fSN2, 4.0f);
    EXPECT_FLOAT_EQ(r->fDZ, 0.3f);
    // Never located, it was given velocities: every travel time, and the origin time, finite.
    EXPECT_GT(r->fVx, 0.0f);
    EXPECT_TRUE(std::isfinite(r->fT0));
  }
  // The arrival count is held to the experiment's sensors.
  EXPECT_EQ(one.nArrivals, h.m_nSensors);
  EXPECT_EQ(five.nArrivals, 0);
  for (int k = 0; k < h.m_nSensors; ++k) {
    EXPECT_EQ(one.nSensor[k], k) << k;
    EXPECT_EQ(five.nSensor[k], 15 - k) << k;
  }
}

}  // namespace

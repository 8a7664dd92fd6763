// The catalogue's gate: what may replace a stored record, on copies of the small sample.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "aecore/document/TremviaDoc.h"
#include "platform/FileSystem.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

std::string CopySample(const std::string& name) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/" + name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  return dir;
}

// Every file of an experiment with its bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

bool Said(const ScriptedUi& ui, const std::string& part) {
  for (const auto& t : ui.MessageTexts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

struct Doc {
  FakeDocumentHost host;
  CTremviaDoc doc{host};
  ScriptedUi ui;
  CAEHypo& h = *doc.m_pHypo;

  void Open(const std::string& file, const std::optional<std::string>& pad) {
    ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", pad);
    ASSERT_TRUE(doc.OnOpenDocument(file));
  }
  AEHRecord Stored(int i) {
    AEHRecord r{};
    EXPECT_TRUE(h.GetAEH(i, &r));
    return r;
  }
};

// A shot of the velocity measurements carries its shot number where an event has its
// event number: processing it and saving would write it over the AE record of that number.
TEST(TremviaDocStore, AVelocityShotIsNeverStoredAsAnAERecord) {
  const std::string dir = CopySample("store_vel");
  fs::create_directories(dir + "/CUBE.VEL");
  fs::copy_file(dir + "/CUBE.00/000002.WAV", dir + "/CUBE.VEL/000002.WAV");
  Doc d;
  d.Open(dir + "/CUBE.VEL/000002.WAV", dir + "/Cube.pad");
  ASSERT_EQ(d.doc.m_pWave->m_nEvent, 2);
  const auto before = Files(dir);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  ASSERT_TRUE(d.h.IsLocated(d.h.m_Rec));  // a good result, of the wrong kind of file
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  AEHRecord mark = d.h.m_Rec;
  mark.nFlags ^= AEH_FLAG_LOCKED;
  EXPECT_FALSE(d.doc.StoreEventRecord(mark, AEH_PART_LOCK));
  EXPECT_EQ(Files(dir), before);
  EXPECT_TRUE(Said(d.ui, "CUBE.VEL/000002.WAV is shot 2 of a velocity measurement"));
}

// File > Open of another experiment's event file with "Load parameters" cancelled keeps the
// open experiment: its record of that number is replaced only when the user says so, asked
// with both sets named; a batch asks once.
TEST(TremviaDocStore, AWaveformOfAnotherSetIsStoredOnlyWhenTheUserSaysSo) {
  const std::string a = CopySample("store_setA"), b = CopySample("store_setB");
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(a + "/Cube.pad"));
  d.Open(b + "/CUBE.00/000005.WAV", std::nullopt);
  const auto before = Files(a);
  d.ui.ExpectMessage("belongs to the set", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(Files(a), before);
  const std::string q = d.ui.MessageTexts().back();
  EXPECT_NE(q.find(b + "/CUBE.00/000005.WAV"), std::string::npos) << q;
  EXPECT_NE(q.find(a + "/Cube.pad"), std::string::npos) << q;

  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("belongs to the set", IDYES);
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));  // not asked again
  d.doc.EndSaveBatch();
  EXPECT_NE(Files(a), before);
  EXPECT_EQ(d.Stored(5).fX, d.h.m_Rec.fX);

  // The experiment's own files are stored without a question.
  d.Open(a + "/CUBE.00/000006.WAV", std::nullopt);
  EXPECT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  EXPECT_EQ(d.Stored(6).fX, d.h.m_Rec.fX);
}

// An event file outside a numbered set belongs to the experiment whose folder holds it; a
// folder whose name merely begins with the experiment folder's name is another one.
TEST(TremviaDocStore, AFolderNamedLikeTheExperimentsIsAnotherSet) {
  const std::string a = CopySample("store_prefix");
  const std::string other = a + "2";
  std::error_code ec;
  fs::remove_all(other, ec);
  fs::create_directories(other);
  fs::copy_file(a + "/CUBE.00/000005.WAV", other + "/000005.WAV");
  plat::InvalidateFolderCache();
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(a + "/Cube.pad"));
  d.Open(other + "/000005.WAV", std::nullopt);
  const auto before = Files(a);
  d.ui.ExpectMessage("belongs to the set", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(Files(a), before);
}

// A file cut short loads with its missing samples as zeros: what is processed from it
// replaces the stored record only when the user lets it, and no magnitude of its flat
// channels is -inf.
TEST(TremviaDocStore, AResultFromAShortFileDoesNotReplaceTheStoredRecordWithoutAsking) {
  const std::string dir = CopySample("store_short");
  const std::string file = dir + "/CUBE.00/000003.WAV";
  Doc d;
  d.Open(file, dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  const AEHRecord whole = d.Stored(3);
  ASSERT_TRUE(d.h.IsLocated(whole));
  fs::resize_file(file, fs::file_size(file) / 3);
  plat::InvalidateFolderCache();
  d.Open(file, dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.m_pWave->m_bShort);
  ASSERT_TRUE(Said(d.ui, "shorter than its header says; the missing values are set to 0"));
  const auto before = Files(dir);
  d.ui.ExpectMessage("000003.WAV is shorter than its header says", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(Files(dir), before);
  // A batch keeps the stored record and says so.
  d.doc.BeginSaveBatch();
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  d.doc.EndSaveBatch();
  EXPECT_EQ(Files(dir), before);
  EXPECT_TRUE(Said(d.ui, "Event 3: its file is short; the stored record is kept."));

  // Every channel flat: no amplitude, so the unknown magnitude, never -inf.
  CAEWave& w = *d.doc.m_pWave;
  std::fill(w.m_pSamples.begin(), w.m_pSamples.end(), std::int16_t{0});
  d.h.m_Rec = whole;
  w.SourceParameters(&d.h);
  EXPECT_EQ(d.h.m_Rec.fMw, AEH_MAG_UNKNOWN);
  EXPECT_EQ(d.h.m_Rec.fMw2, AEH_MAG_UNKNOWN);
  EXPECT_TRUE(std::isfinite(d.h.m_Rec.fFc));
}

// A source estimate that failed (every channel flat: no amplitude, no spectrum) leaves Mw
// and Fc unknown; it replaces the known ones of the stored record only when the user says
// so, and a batch keeps them and says so.
TEST(TremviaDocStore, AnUnknownSourceEstimateDoesNotReplaceAKnownOneWithoutAsking) {
  const std::string dir = CopySample("store_source");
  Doc d;
  d.Open(dir + "/CUBE.00/000003.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  const AEHRecord known = d.Stored(3);
  ASSERT_GT(known.fMw, AEH_MAG_UNKNOWN);
  ASSERT_GT(known.fFc, 0.0f);
  CAEWave& w = *d.doc.m_pWave;
  std::fill(w.m_pSamples.begin(), w.m_pSamples.end(), std::int16_t{0});
  const auto before = Files(dir);
  d.ui.ExpectMessage("Event 3 is stored with Mw", IDNO);
  d.doc.ProcessCurrentEvent(2, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.h.m_Rec.fMw, AEH_MAG_UNKNOWN);
  EXPECT_EQ(d.h.m_Rec.fFc, 0.0f);  // not half the sampling rate
  EXPECT_EQ(Files(dir), before);
  d.doc.BeginSaveBatch();
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  d.doc.EndSaveBatch();
  EXPECT_EQ(Files(dir), before);
  EXPECT_TRUE(Said(d.ui, "Event 3: its Mw or Fc could not be estimated; the stored values are kept."));
  // Asked, the user may let it replace them.
  d.ui.ExpectMessage("Event 3 is stored with Mw", IDYES);
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.Stored(3).fMw, AEH_MAG_UNKNOWN);
}

// A record never holds a number that is not finite: the store is refused, naming it.
TEST(TremviaDocStore, ANonFiniteNumberIsNeverStored) {
  const std::string dir = CopySample("store_nan");
  Doc d;
  d.Open(dir + "/CUBE.00/000004.WAV", dir + "/Cube.pad");
  const auto before = Files(dir);
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    AEHRecord r = d.h.m_Rec;
    r.fMw2 = bad;
    EXPECT_FALSE(d.doc.StoreEventRecord(r, AEH_PARTS_PROCESS));
    EXPECT_EQ(d.ui.MessageTexts().back(),
              "Record 4: its second Mw is not a finite number; nothing is stored.");
    r = d.h.m_Rec;
    r.fTime[7] = bad;
    EXPECT_FALSE(d.doc.StoreRecord(4, r, AEH_PART_RECORD, false));
    EXPECT_EQ(d.ui.MessageTexts().back(),
              "Record 4: its arrival time of arrival 7 is not a finite number; nothing is stored.");
  }
  EXPECT_EQ(Files(dir), before);
}

// What its flags claim: a location that the method refused (fewer arrivals than it needs)
// or that lies outside the specimen is stored as not located, and a stored location is
// not replaced by it without a question.
TEST(TremviaDocStore, ARefusedOrOutsideLocationIsStoredAsNotLocated) {
  const std::string dir = CopySample("store_outside");
  Doc d;
  d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
  ASSERT_EQ(d.h.ArrivalsNeeded(), 4);
  struct Case {
    int arrivals;
    float x, y, z;
    bool located;
  } cases[] = {{8, 10, -5, 20, true}, {8, 26, 0, 0, false}, {8, 0, -25.5f, 0, false},
               {8, 0, 0, 31, false},  {3, 0, 0, 0, false},  {8, NAN, 0, 0, false}};
  for (const Case& c : cases) {
    AEHRecord r = d.h.m_Rec;
    r.nArrivals = static_cast<std::int8_t>(c.arrivals);
    r.fX = c.x, r.fY = c.y, r.fZ = c.z;
    r.nFlags = AEH_FLAG_LOCATED;
    // NaN is refused outright; the rest are stored, saying what they are.
    const bool stored = d.doc.StoreEventRecord(r, AEH_PARTS_LOCATE);
    EXPECT_EQ(stored, std::isfinite(c.x)) << c.x;
    if (!stored) continue;
    const AEHRecord s = d.Stored(7);
    EXPECT_EQ((s.nFlags & AEH_FLAG_LOCATED) != 0, c.located) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(s.nArrivals, c.located ? c.arrivals : 0);
    if (c.located) {
      // A location held: the next result that is none asks first.
      r.fX = 40;
      d.ui.ExpectMessage("Event 7 is stored located from 8 arrivals", IDNO);
      EXPECT_FALSE(d.doc.StoreEventRecord(r, AEH_PARTS_LOCATE));
      EXPECT_EQ(d.Stored(7).fX, 10.0f);
      d.ui.ExpectMessage("Event 7 is stored located from 8 arrivals", IDYES);
      EXPECT_TRUE(d.doc.StoreEventRecord(r, AEH_PARTS_LOCATE));
    }
  }
  // A cylinder needs five arrivals: four, as its method leaves them when it gives up, are
  // no location, whatever the flag says.
  d.h.m_nShape = 0;
  d.h.m_fDiameter = 50.0f;
  ASSERT_EQ(d.h.ArrivalsNeeded(), 5);
  AEHRecord r = d.h.m_Rec;
  r.nArrivals = 4;
  r.fX = r.fY = r.fZ = 1;
  r.nFlags = AEH_FLAG_LOCATED;
  d.doc.SaveCurrentHypo(0, 0, 0, false);
  d.h.m_Rec = r;
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  EXPECT_EQ(d.Stored(7).nFlags & AEH_FLAG_LOCATED, 0);
  EXPECT_EQ(d.Stored(7).nArrivals, 0);
}

// Opened on its parameter file the document holds an empty waveform numbered 0: nothing
// is stored from it, and record 0 keeps its event time.
TEST(TremviaDocStore, NothingIsStoredWithoutALoadedEvent) {
  const std::string dir = CopySample("store_noevent");
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
  ASSERT_FALSE(d.doc.HasEvent());
  const auto before = Files(dir);
  ASSERT_NE(d.Stored(0).nTimeSec, 0);
  d.h.m_Rec = AEHRecord{};
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  AEHRecord lock{};
  lock.nFlags = AEH_FLAG_LOCKED;
  EXPECT_FALSE(d.doc.StoreEventRecord(lock, AEH_PART_LOCK));
  EXPECT_EQ(Files(dir), before);
  EXPECT_EQ(d.ui.MessageTexts().back(),
            "No AE event is loaded: nothing is stored in the catalogue.");
}

// Lck and EM judge a stored record: on an event the catalogue holds no record of yet they
// write nothing (a blank record, without time or location, would read as an event).
TEST(TremviaDocStore, ALockOrEmMarkNeedsAStoredRecord) {
  const std::string dir = CopySample("store_markless");
  const fs::path aeh = fs::path(dir) / "Cube.aeh";
  fs::resize_file(aeh, fs::file_size(aeh) / 20 * 5);  // records 0 to 4 only
  Doc d;
  d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.HasEvent());
  ASSERT_EQ(d.h.GetNumAE(), 5);
  const auto before = Files(dir);
  AEHRecord mark{};
  mark.nFlags = AEH_FLAG_LOCKED | AEH_FLAG_EM;
  EXPECT_FALSE(d.doc.StoreEventRecord(mark, AEH_PART_LOCK));
  EXPECT_FALSE(d.doc.StoreEventRecord(mark, AEH_PART_EM));
  EXPECT_EQ(Files(dir), before);
  EXPECT_TRUE(Said(d.ui, "Event 7 has no catalogue record yet")) << d.ui.MessageTexts().back();
}

// A store replaces what processing computed and keeps the rest of the record: the peak
// level another command wrote (byte 7), the EM mark, the template values.
TEST(TremviaDocStore, AStoreKeepsWhatProcessingDoesNotCompute) {
  const std::string dir = CopySample("store_keep");
  Doc d;
  d.Open(dir + "/CUBE.00/000001.WAV", dir + "/Cube.pad");
  AEHRecord other = d.h.m_Rec;
  other.nPeakLevel = -46;
  other.nFlags = AEH_FLAG_EM;
  other.fCC = 0.93f;
  ASSERT_TRUE(d.doc.StoreRecord(1, other, AEH_PART_RECORD, false));
  for (int mode : {1, 2, 3}) {
    d.doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
    d.doc.ProcessCurrentEvent(mode, true, 0, 0, 0, 0);
    const AEHRecord s = d.Stored(1);
    EXPECT_EQ(s.nPeakLevel, -46) << mode;
    EXPECT_EQ(s.nFlags & AEH_FLAG_EM, AEH_FLAG_EM) << mode;
    EXPECT_EQ(s.fCC, 0.93f) << mode;
    EXPECT_EQ(s.fX, d.h.m_Rec.fX) << mode;
    EXPECT_EQ((s.nFlags & AEH_FLAG_LOCATED) != 0, mode > 1) << mode;
  }
}

}  // namespace

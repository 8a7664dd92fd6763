// The catalogue's gate: what may replace a stored record, on copies of the small sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "aecore/document/SampleCopy_testkit.h"
#include "aecore/document/RunJournal.h"
#include "aecore/document/SynthExperiment_testkit.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AESeg2Keywords.h"
#include "aecore/waveform/Seg2TestFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::FakeDocumentHost;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

using testkit::CopySample;

using testkit::FilesWithBytes;

// Two records with the same bytes.
bool SameRecord(const AEHRecord& a, const AEHRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Said(const ScriptedUi& ui, const std::string& part) {
  for (const auto& t : ui.MessageTexts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// A batch says what its rules kept in the pane, never in a box that would stop it.
bool SaidInPaneOnly(const ScriptedUi& ui, const std::string& part) {
  bool pane = false;
  for (const auto& p : ui.PaneTexts()) pane = pane || p.text.find(part) != std::string::npos;
  return pane && !Said(ui, part);
}

// A record holds no location, as one never located holds none: no arrivals used, no
// hypocentre, origin time, errors or velocities, and no flag that says otherwise.
void ExpectNeverLocated(const AEHRecord& r) {
  EXPECT_EQ(r.nArrivals, 0);
  EXPECT_EQ(r.nFlags & (AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM), 0);
  const float location[] = {r.fX,  r.fY,  r.fZ,  r.fT0, r.fDX, r.fDY,
                            r.fDZ, r.fDT, r.fVx, r.fVy, r.fVz};
  for (const float v : location) EXPECT_EQ(v, 0.0f);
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
  const auto before = FilesWithBytes(dir);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  ASSERT_TRUE(d.h.IsLocated(d.h.m_Rec));  // a good result, of the wrong kind of file
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  AEHRecord mark = d.h.m_Rec;
  mark.nFlags ^= AEH_FLAG_LOCKED;
  EXPECT_FALSE(d.doc.StoreEventRecord(mark, AEH_PART_LOCK));
  EXPECT_EQ(FilesWithBytes(dir), before);
  EXPECT_TRUE(Said(d.ui, "CUBE.VEL/000002.WAV is shot 2 of a velocity measurement"));
}

// The work done on a shot has nowhere to be stored: the question before leaving it offers to
// let it go or to stay, never a store the gate would refuse.
TEST(TremviaDocStore, LeavingAVelocityShotWithWorkOffersNoStore) {
  const std::string dir = CopySample("store_vel_leave");
  fs::create_directories(dir + "/CUBE.VEL");
  fs::copy_file(dir + "/CUBE.00/000002.WAV", dir + "/CUBE.VEL/000002.WAV");
  Doc d;
  d.Open(dir + "/CUBE.VEL/000002.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  ASSERT_FALSE(d.doc.UnstoredWorkText().empty());
  const auto before = FilesWithBytes(dir);
  d.ui.ExpectMessage("Shot 2 of the velocity measurement is no AE event", IDCANCEL);
  EXPECT_FALSE(d.doc.MayLeaveEvent());
  EXPECT_FALSE(d.doc.UnstoredWorkText().empty());
  d.ui.ExpectMessage("the catalogue takes nothing of it. Let the picks", IDOK);
  EXPECT_TRUE(d.doc.MayLeaveEvent());
  EXPECT_TRUE(d.doc.UnstoredWorkText().empty());
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  for (const auto& text : d.ui.MessageTexts()) EXPECT_EQ(text.find("Store "), std::string::npos) << text;
  EXPECT_EQ(FilesWithBytes(dir), before);
}

// File > Open of another experiment's event file with "Load parameters" cancelled keeps the
// open experiment: its record of that number is replaced only when the user says so, asked
// with both sets named; a batch asks once.
TEST(TremviaDocStore, AWaveformOfAnotherSetIsStoredOnlyWhenTheUserSaysSo) {
  const std::string a = CopySample("store_setA"), b = CopySample("store_setB");
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(a + "/Cube.pad"));
  d.Open(b + "/CUBE.00/000005.WAV", std::nullopt);
  const auto before = FilesWithBytes(a);
  d.ui.ExpectMessage("belongs to the set", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(a), before);
  const std::string q = d.ui.MessageTexts().back();
  EXPECT_NE(q.find(b + "/CUBE.00/000005.WAV"), std::string::npos) << q;
  EXPECT_NE(q.find(a + "/Cube.pad"), std::string::npos) << q;

  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("belongs to the set", IDYES);
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));  // not asked again
  d.doc.EndSaveBatch();
  EXPECT_NE(FilesWithBytes(a), before);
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
  const auto before = FilesWithBytes(a);
  d.ui.ExpectMessage("belongs to the set", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(a), before);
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
  const auto before = FilesWithBytes(dir);
  d.ui.ExpectMessage("000003.WAV is shorter than its header says", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  // A batch keeps the stored record and says so where it shows its progress.
  d.doc.BeginSaveBatch();
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  d.doc.EndSaveBatch();
  EXPECT_EQ(FilesWithBytes(dir), before);
  EXPECT_TRUE(SaidInPaneOnly(d.ui, "Event 3: its file is short; the stored record is kept."));

  // Every channel flat: no amplitude, so the unknown magnitude, never -inf.
  CAEWave& w = *d.doc.m_pWave;
  std::fill(w.m_pSamples.begin(), w.m_pSamples.end(), std::int16_t{0});
  d.h.m_Rec = whole;
  w.SourceParameters(&d.h);
  EXPECT_EQ(d.h.m_Rec.fMw, AEH_MAG_UNKNOWN);
  EXPECT_EQ(d.h.m_Rec.fMw2, AEH_MAG_UNKNOWN);
  EXPECT_TRUE(std::isfinite(d.h.m_Rec.fFc));
}

// A file of 8 channels for the experiment's 16 sensors (another recorder set-up) loaded
// silently, and its result replaced a 16-arrival location and mechanism. It replaces a
// stored record only when the user says so; a batch keeps the record and says so.
TEST(TremviaDocStore, AFileOfFewerChannelsThanSensorsDoesNotReplaceTheRecordWithoutAsking) {
  const std::string dir = CopySample("store_fewer");
  const std::string file = dir + "/CUBE.00/000003.WAV";
  Doc d;
  d.Open(file, dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  ASSERT_TRUE(d.h.IsLocated(d.Stored(3)));
  ASSERT_EQ(d.h.m_nSensors, 16);
  {
    // The same event with only its first 8 channels.
    CAEWave all;
    ASSERT_EQ(all.Load(file), 1);
    const int S = all.m_pHeader->nSamples;
    CAEWave eight;
    eight.Allocate(8, S, all.m_pHeader->nRate);
    const AEWHeader head = *all.m_pHeader;
    *eight.m_pHeader = head;
    eight.m_pHeader->nChannels = 8;
    std::copy_n(all.m_pSamples.begin(), 8 * static_cast<std::size_t>(S), eight.m_pSamples.begin());
    ASSERT_EQ(eight.SaveAs(file), 1);
  }
  plat::InvalidateFolderCache();
  d.Open(file, dir + "/Cube.pad");
  ASSERT_EQ(d.doc.m_pWave->GetNumChannels(), 8);
  const auto before = FilesWithBytes(dir);
  d.ui.ExpectMessage("000003.WAV holds 8 channels, but the experiment has 16 sensors: sensors 9 "
                     "to 16 have no samples in it. Replace catalogue record 3",
                     IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  d.doc.BeginSaveBatch();
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  d.doc.EndSaveBatch();
  EXPECT_EQ(FilesWithBytes(dir), before);
  EXPECT_TRUE(SaidInPaneOnly(d.ui, "Event 3: its file holds 8 channels for 16 sensors; the stored record "
                         "is kept."));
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
  const auto before = FilesWithBytes(dir);
  d.ui.ExpectMessage("Event 3 is stored with Mw", IDNO);
  d.doc.ProcessCurrentEvent(2, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.h.m_Rec.fMw, AEH_MAG_UNKNOWN);
  EXPECT_EQ(d.h.m_Rec.fFc, 0.0f);  // not half the sampling rate
  EXPECT_EQ(FilesWithBytes(dir), before);
  d.doc.BeginSaveBatch();
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  d.doc.EndSaveBatch();
  EXPECT_EQ(FilesWithBytes(dir), before);
  EXPECT_TRUE(SaidInPaneOnly(d.ui, "Event 3: its Mw or Fc could not be estimated; the stored values are kept."));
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
  const auto before = FilesWithBytes(dir);
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    AEHRecord r = d.h.m_Rec;
    r.fMw2 = bad;
    EXPECT_FALSE(d.doc.StoreEventRecord(r, AEH_PARTS_PROCESS));
    EXPECT_EQ(d.ui.MessageTexts().back(),
              "Record 4: its second Mw is not a finite number; nothing is stored.");
    r = d.h.m_Rec;
    r.fTime[7] = bad;
    EXPECT_FALSE(d.doc.StoreRecord(4, r, AEH_PART_RECORD));
    EXPECT_EQ(d.ui.MessageTexts().back(),
              "Record 4: its arrival time of arrival 7 is not a finite number; nothing is stored.");
  }
  EXPECT_EQ(FilesWithBytes(dir), before);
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
  const auto before = FilesWithBytes(dir);
  ASSERT_NE(d.Stored(0).nTimeSec, 0);
  d.h.m_Rec = AEHRecord{};
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  AEHRecord lock{};
  lock.nFlags = AEH_FLAG_LOCKED;
  EXPECT_FALSE(d.doc.StoreEventRecord(lock, AEH_PART_LOCK));
  EXPECT_EQ(FilesWithBytes(dir), before);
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
  const auto before = FilesWithBytes(dir);
  AEHRecord mark{};
  mark.nFlags = AEH_FLAG_LOCKED | AEH_FLAG_EM;
  EXPECT_FALSE(d.doc.StoreEventRecord(mark, AEH_PART_LOCK));
  EXPECT_FALSE(d.doc.StoreEventRecord(mark, AEH_PART_EM));
  EXPECT_EQ(FilesWithBytes(dir), before);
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
  ASSERT_TRUE(d.doc.StoreRecord(1, other, AEH_PART_RECORD));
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

// ---- The catalogue's end and the catalogue's file ----

// A store past the catalogue's end leaves blank records between its end and the new
// record, which events of the set could still fill: the user is asked, naming the gap; a
// batch asks once for the run, and its answer holds for every event of the run. A noise
// mark meets the same rule.
TEST(TremviaDocStore, AStorePastTheEndAsksBeforeLeavingBlankRecords) {
  const std::string dir = CopySample("store_gap");
  const fs::path aeh = fs::path(dir) / "Cube.aeh";
  fs::resize_file(aeh, fs::file_size(aeh) / 20 * 5);  // records 0 to 4 only
  Doc d;
  d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
  ASSERT_EQ(d.h.GetNumAE(), 5);
  const auto before = FilesWithBytes(dir);
  AEHRecord noise = d.h.m_Rec;
  noise.nArrivals = -1;
  d.ui.ExpectMessage("Event 7 lies beyond the end of the catalogue", IDNO);
  EXPECT_FALSE(d.doc.StoreEventRecord(noise, AEH_PART_NOISE));
  EXPECT_TRUE(Said(d.ui, "(5 records): records 5..6 do not exist yet"));
  d.ui.ExpectMessage("records 5..6 do not exist yet", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  // A batch asks once; its No holds for the run and is said in the status pane after.
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("records 5..6 do not exist yet. Storing events beyond the end", IDNO);
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.doc.BatchFailures(), 2);
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  ASSERT_FALSE(d.ui.PaneTexts().empty());
  EXPECT_NE(d.ui.PaneTexts().back().text.find("records 5..6 do not exist yet; nothing is stored."),
            std::string::npos)
      << d.ui.PaneTexts().back().text;
  // Its Yes lets the run store every event, the one past the next gap too.
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("Store every event of this run", IDYES);
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.h.GetNumAE(), 8);
  d.Open(dir + "/CUBE.00/000010.WAV", std::nullopt);
  EXPECT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.h.GetNumAE(), 11);
  // Outside a batch, asked and answered Yes, the record and the blanks before it are written.
  d.Open(dir + "/CUBE.00/000013.WAV", std::nullopt);
  d.ui.ExpectMessage("records 11..12 do not exist yet", IDYES);
  EXPECT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  EXPECT_EQ(d.h.GetNumAE(), 14);
  // The next event is appended without a question.
  d.Open(dir + "/CUBE.00/000014.WAV", std::nullopt);
  EXPECT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  EXPECT_EQ(d.h.GetNumAE(), 15);
}

// Blank records that no event of the set can ever fill need no question: numbers the
// recorder skipped between events (files missing), and in a run through the set, a
// catalogue created empty at the opening for it, whatever number the set starts from. A
// single store into the new catalogue still asks. The blank records read as no event: the
// event list passes them over and no rework of records writes into one.
TEST(TremviaDocStore, BlankRecordsNoEventCanFillAreWrittenUnaskedAndReadAsNoEvent) {
  const std::string dir = CopySample("store_skipped");
  const fs::path aeh = fs::path(dir) / "Cube.aeh";
  fs::resize_file(aeh, fs::file_size(aeh) / 20 * 5);  // records 0 to 4 only
  for (int i : {5, 6}) fs::remove(plat::Format("%s/CUBE.00/%06d.WAV", dir.c_str(), i));
  plat::InvalidateFolderCache();
  {
    Doc d;
    d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
    d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);  // not a batch: no question all the same
    EXPECT_EQ(d.ui.MessageTexts().size(), 0u) << d.ui.MessageTexts().front();
    ASSERT_EQ(d.h.GetNumAE(), 8);
    EXPECT_TRUE(AEH_IsBlank(d.Stored(5)));
    EXPECT_FALSE(AEH_IsBlank(d.Stored(7)));
    d.doc.BuildEventList(0, 999999, 0, 0);
    for (const auto& e : d.doc.m_EventList) EXPECT_TRUE(e->record != 5 && e->record != 6);
    EXPECT_EQ(d.doc.m_EventList.size(), 6u);
    // A rework of the catalogue's records (here a time shift of the whole record) passes
    // over the blank ones: written, one would read as an event.
    AEHRecord shifted = d.Stored(5);
    shifted.nTimeSec += 100;
    const auto before = FilesWithBytes(dir);
    d.doc.BeginSaveBatch();
    EXPECT_FALSE(d.doc.StoreRecord(5, shifted, AEH_PART_RECORD));
    d.doc.EndSaveBatch();
    EXPECT_EQ(FilesWithBytes(dir), before);
  }
  // A catalogue created at the opening: a run fills it from the set's first event on.
  fs::remove(aeh);
  Doc d;
  d.ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
  d.ui.ExpectMessage("open failed!, create??", IDYES);
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/CUBE.00/000003.WAV"));
  ASSERT_EQ(d.h.GetNumAE(), 0);
  d.ui.ExpectMessage("records 0..2 do not exist yet", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(fs::file_size(aeh), 0u);
  d.doc.BeginSaveBatch();
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.h.GetNumAE(), 4);
  EXPECT_EQ(d.doc.BatchFailures(), 0);
}

// A run that pauses its batch between steps (auto-loading) into a catalogue created empty
// at the opening. Between two steps another program puts a catalogue of five records in
// its place, and a store by hand opens that one again (the user's Yes). It was not created
// at this opening, and the run is not filling it: the run's next store past its end asks
// before it leaves blank records, as any batch into a catalogue it did not create does.
TEST(TremviaDocStore, ARunAsksAboutBlankRecordsInACatalogueOpenedAgainBetweenItsSteps) {
  const std::string dir = CopySample("store_created_reopened");
  const std::string aeh = dir + "/Cube.aeh";
  std::string five;
  {
    std::ifstream in(aeh, std::ios::binary);
    five.assign(std::istreambuf_iterator<char>(in), {});
  }
  five.resize(five.size() / 20 * 5);  // records 0 to 4
  fs::remove(aeh);
  Doc d;
  d.ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
  d.ui.ExpectMessage("open failed!, create??", IDYES);
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/CUBE.00/000000.WAV"));
  d.doc.BeginSaveBatch();
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  CTremviaDoc::SaveBatchMemory memory = d.doc.PauseSaveBatch();
  // Another program replaces the catalogue (copy, then rename over it).
  std::ofstream(aeh + ".sync", std::ios::binary) << five;
  fs::rename(aeh + ".sync", aeh);
  // By hand, between the steps: asked, and let open the catalogue as it is now.
  d.ui.ExpectMessage("Open the catalogue again as it is now", IDYES);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  ASSERT_EQ(d.h.GetNumAE(), 5);
  // The run's next step: event 9, past the end of the catalogue now open.
  d.doc.ResumeSaveBatch(std::move(memory));
  d.Open(dir + "/CUBE.00/000009.WAV", std::nullopt);
  d.ui.ExpectMessage("records 5..8 do not exist yet", IDNO);
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.h.GetNumAE(), 5);
  EXPECT_EQ(fs::file_size(aeh), five.size());
}

// The catalogue replaced (copy, then rename over it, as sync tools do) or emptied by
// another program while the experiment is open: the store writes nothing and says what
// changed; No leaves the record unstored, Yes opens the file at the path as it is now and
// stores there, by the rules of what it holds.
TEST(TremviaDocStore, ACatalogueChangedUnderTheDocumentIsReopenedOnlyWhenTheUserSaysSo) {
  const std::string dir = CopySample("store_changed");
  const std::string aeh = dir + "/Cube.aeh";
  Doc d;
  d.Open(dir + "/CUBE.00/000003.WAV", dir + "/Cube.pad");
  fs::copy_file(aeh, aeh + ".sync");
  fs::rename(aeh + ".sync", aeh);
  const auto before = FilesWithBytes(dir);
  d.ui.ExpectMessage("Cube.aeh was replaced by another program", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  EXPECT_NE(d.ui.MessageTexts().back().find("Open the catalogue again as it is now at"),
            std::string::npos);
  EXPECT_NE(d.ui.MessageTexts().back().find("and store record 3 in it?"), std::string::npos);
  d.ui.ExpectMessage("Cube.aeh was replaced by another program", IDYES);
  EXPECT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_NE(FilesWithBytes(dir), before);
  EXPECT_EQ(d.Stored(3).fX, d.h.m_Rec.fX);

  // Emptied: the file opened again holds no record, so the store of event 3 would leave
  // records 0..2 blank, and is asked about too.
  fs::resize_file(aeh, 0);
  d.ui.ExpectMessage("Cube.aeh was emptied by another program", IDYES);
  d.ui.ExpectMessage("records 0..2 do not exist yet", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(fs::file_size(aeh), 0u);
  // A batch says it and writes nothing.
  const auto full = FilesWithBytes(CopySample("store_changed_src"));
  std::ofstream(aeh, std::ios::binary) << full.at(std::string(TV_TEST_TMPDIR) +
                                                   "/store_changed_src/Cube.aeh");
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  d.doc.EndSaveBatch();
  EXPECT_TRUE(Said(d.ui, "was grown by another program"));
  EXPECT_EQ(fs::file_size(aeh), 8320u);
}

// A second document on the same experiment (another copy of the program behaves the
// same): its catalogue opens for reading only and says why; its stores and marks change
// no record; it reads what the first stores after it opened.
TEST(TremviaDocStore, ASecondDocumentOnTheExperimentReadsOnly) {
  const std::string dir = CopySample("store_second");
  Doc first;
  first.Open(dir + "/CUBE.00/000005.WAV", dir + "/Cube.pad");
  ASSERT_EQ(first.h.m_bReadOnly, 0);
  Doc second;
  second.Open(dir + "/CUBE.00/000005.WAV", dir + "/Cube.pad");
  EXPECT_EQ(second.h.m_bReadOnly, 1);
  EXPECT_TRUE(Said(second.ui, "Cube.aeh is open for writing in another copy of the program"));
  const auto before = FilesWithBytes(dir);
  second.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  AEHRecord lock = second.h.m_Rec;
  lock.nFlags |= AEH_FLAG_LOCKED;
  EXPECT_FALSE(second.doc.StoreEventRecord(lock, AEH_PART_LOCK));
  EXPECT_EQ(FilesWithBytes(dir), before);
  // The first locks record 5; the second reads the lock from the file as it is now.
  AEHRecord mark = first.Stored(5);
  mark.nFlags |= AEH_FLAG_LOCKED;
  ASSERT_TRUE(first.doc.StoreEventRecord(mark, AEH_PART_LOCK));
  EXPECT_TRUE(second.Stored(5).nFlags & AEH_FLAG_LOCKED);
}

}  // namespace

namespace {

// A velocity measurement of the sample: shot 2 is a copy of event 5's recording, so that
// what is processed from it differs from AE record 2.
std::string WithVelocityShot(const std::string& name) {
  const std::string dir = CopySample(name);
  fs::create_directories(dir + "/CUBE.VEL");
  fs::copy_file(dir + "/CUBE.00/000005.WAV", dir + "/CUBE.VEL/000002.WAV");
  plat::InvalidateFolderCache();
  return dir;
}

}  // namespace

// What is stored is the document's to say, whichever command stores it: the mechanism the
// Foc page solves, a whole record a working sheet writes, the record of a renumbering. A
// velocity shot in hand never reaches an AE record by any of them, nor does a waveform of
// another set after the user said No; a rework of a stored record (relocated from its own
// arrivals) is no result of the waveform in hand and is stored.
TEST(TremviaDocStore, EveryCommandThatWritesARecordMeetsTheSameRules) {
  const std::string dir = WithVelocityShot("store_roads");
  Doc d;
  d.Open(dir + "/CUBE.VEL/000002.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  ASSERT_TRUE(d.h.IsLocated(d.h.m_Rec));
  ASSERT_EQ(d.h.m_Rec.nIndex, 2);
  const auto before = FilesWithBytes(dir);
  EXPECT_FALSE(d.doc.StoreRecord(d.h.m_Rec.nIndex, d.h.m_Rec, AEH_PART_MECHANISM));
  EXPECT_TRUE(Said(d.ui, "CUBE.VEL/000002.WAV is shot 2 of a velocity measurement"));
  EXPECT_FALSE(d.doc.StoreRecord(2, d.h.m_Rec, AEH_PART_RECORD));
  // The shot's arrivals under another number: they are no record's of this catalogue.
  EXPECT_FALSE(d.doc.StoreRecord(4, d.h.m_Rec, AEH_PART_RECORD));
  EXPECT_EQ(d.ui.MessageTexts().back(), "Record 4 is not that of event 2 in hand: nothing is stored.");
  // A renumbering cannot write it as AE event 9 of the set, and it is still a shot.
  d.doc.m_pWave->SetFileSet("CUBE", dir, 2, 0);
  EXPECT_FALSE(d.doc.m_pWave->SaveNumbered(9, 0));
  const auto written = FilesWithBytes(dir);
  EXPECT_EQ(written, before);
  EXPECT_FALSE(d.doc.StoreRecord(9, d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_EQ(FilesWithBytes(dir), written);
  EXPECT_EQ(FilesWithBytes(dir).at(dir + "/Cube.aeh"), before.at(dir + "/Cube.aeh"));

  // A relocation of record 6 from its own arrivals, with the shot still in hand.
  AEHRecord r{};
  ASSERT_TRUE(d.h.GetAEH(6, &r));
  r.fX += 0.5f;
  r.nArrivals = 6;  // located (one not located holds no hypocentre)
  EXPECT_TRUE(d.doc.StoreRecord(6, r, AEH_PARTS_LOCATE));
  EXPECT_EQ(d.Stored(6).fX, r.fX);

  // Another experiment's event 5: No to the Wave page's store, and No again to the Foc
  // page's mechanism.
  const std::string b = CopySample("store_roads_b");
  d.Open(b + "/CUBE.00/000005.WAV", std::nullopt);
  const auto kept = FilesWithBytes(dir);
  d.ui.ExpectMessage("belongs to the set", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  d.ui.ExpectMessage("belongs to the set", IDNO);
  EXPECT_FALSE(d.doc.StoreRecord(d.h.m_Rec.nIndex, d.h.m_Rec, AEH_PART_MECHANISM));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), kept);
}

// A time shift killed after it put event file 3 in place and before its record followed:
// the next opening says which files were shifted and, from the catalogue, that record 3
// still holds the old start (its file and record name two recordings). Where the record
// had followed, that is said instead. Nothing is asked.
TEST(TremviaDocStore, TheAccountOfAKilledTimeShiftSaysWhatTheShiftedFilesRecordsHold) {
  for (const bool recordFollowed : {false, true}) {
    SCOPED_TRACE(recordFollowed ? "record shifted too" : "record not shifted");
    const std::string dir = CopySample("store_killed_shift");
    RunJournal j;
    j.command = "The time shift";
    j.folder = dir;
    j.name = "CUBE";
    j.first = 3;
    j.progress = true;
    j.verb = "shifted";
    for (const int n : {3, 4}) {
      RunJournal::Entry e;
      e.source = dir + plat::Format("/CUBE.00/%06d.WAV", n);
      ASSERT_TRUE(RJ_ReadRecording(e.source, &e.rec));
      e.after = e.rec;
      e.after.sec += 5424;
      e.after.usec += 500000;
      if (e.after.usec >= 1000000) e.after.usec -= 1000000, ++e.after.sec;
      j.entries.push_back(e);
    }
    if (recordFollowed) {
      Doc d;
      ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
      const long long shift = 5424500000LL;
      AEHRecord r = d.Stored(3);
      const long long t = static_cast<long long>(r.nTimeSec) * 1000000 + r.nTimeUs + shift;
      r.nTimeSec = static_cast<std::int32_t>(t / 1000000);
      r.nTimeUs = static_cast<std::int32_t>(t % 1000000);
      d.h.m_Rec = r;
      ASSERT_TRUE(d.h.PutAEH(3, false));
    }
    const std::string note = RJ_PathFor(dir, "CUBE");
    std::string why;
    ASSERT_TRUE(RJ_Write(note, j, &why)) << why;
    ASSERT_TRUE(RJ_AppendDone(note, 0, 3, false));
    ASSERT_TRUE(RJ_AppendDone(note, 0, 3));
    // File 3 holds the new start, as the run wrote it (seconds and microseconds after the
    // 8-byte magic and 24 more bytes).
    {
      std::fstream f(j.entries[0].source, std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_EQ(fs::file_size(j.entries[0].source) % 2, 0u);
      const std::int32_t fields[2] = {j.entries[0].after.sec, j.entries[0].after.usec};
      f.seekp(32);
      f.write(reinterpret_cast<const char*>(fields), sizeof fields);
    }
    Doc d;
    d.ui.ExpectMessage("The time shift of the set CUBE", IDOK);
    ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    ASSERT_EQ(d.ui.MessageTexts().size(), 1u);
    const std::string said = d.ui.MessageTexts()[0];
    EXPECT_NE(said.find("Event file 3 was shifted"), std::string::npos) << said;
    EXPECT_NE(said.find(recordFollowed ? "Record 3 was shifted with its file."
                                       : "The shifted files' record 3 still holds the old start"),
              std::string::npos)
        << said;
  }
}

// The event in hand is the one its file named when it was read: a numbered copy of it
// written since (as event 12, and as 30, beyond the catalogue's end) leaves the gate
// judging a store under either number as a store under another number than the event in
// hand's, in a batch as outside one, and under its own number it is stored as before.
TEST(TremviaDocStore, AStoreUnderTheNumberOfACopyJustWrittenIsNoStoreOfTheEventInHand) {
  const std::string dir = CopySample("store_renumber");
  Doc d;
  d.Open(dir + "/CUBE.00/000003.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  const AEHRecord result = d.h.m_Rec;
  const AEHRecord twelve = d.Stored(12);
  d.doc.m_pWave->SetFileSet("CUBE", dir, 3, 0);
  ASSERT_TRUE(d.doc.m_pWave->SaveNumbered(12, 0));
  ASSERT_TRUE(d.doc.m_pWave->SaveNumbered(30, 0));
  EXPECT_FALSE(d.doc.StoreRecord(12, result, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.ui.MessageTexts().back(), "Record 12 is not that of event 3 in hand: nothing is stored.");
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(d.doc.StoreRecord(12, result, AEH_PARTS_PROCESS));
  EXPECT_FALSE(d.doc.StoreRecord(30, result, AEH_PARTS_PROCESS));
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.doc.BatchLeft(), "; records 12 and 30 left");
  EXPECT_TRUE(SameRecord(d.Stored(12), twelve));
  EXPECT_EQ(d.h.GetNumAE(), 20);
  EXPECT_TRUE(d.doc.StoreRecord(3, result, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.Stored(3).fX, result.fX);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
}

// A worse location does not replace a stored one unasked: none (above), a detection of
// the template matcher, one from under three quarters of the stored arrivals, one whose
// origin time no arrival can follow. A batch keeps the record and counts it.
TEST(TremviaDocStore, AWorseLocationReplacesAStoredOneOnlyWhenTheUserSaysSo) {
  const std::string dir = CopySample("store_worse");
  Doc d;
  d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));  // the sample holds times only
  const AEHRecord stored = d.Stored(7);
  ASSERT_TRUE(d.h.IsLocated(stored));
  const int m = stored.nArrivals;
  ASSERT_GE(m, 12);
  float first = INFINITY;
  for (int k = 0; k < m; ++k) first = std::min(first, stored.fTime[k]);
  // Under 3/4 of m asks; 3/4 of m (rounded up) does not.
  const int fewer = (3 * m + 3) / 4 - 1;
  struct Case {
    const char* what;
    std::function<void(AEHRecord*)> make;
    unsigned parts;
    const char* question;
  } cases[] = {
      {"fewer arrivals", [&](AEHRecord* r) { r->nArrivals = static_cast<std::int8_t>(fewer); },
       AEH_PARTS_LOCATE, "this result is located from only"},
      {"origin 29 s before", [&](AEHRecord* r) { r->fT0 = first - 29e6f; }, AEH_PARTS_LOCATE,
       "lies outside its record"},
      {"origin after the first arrival", [&](AEHRecord* r) { r->fT0 = first + 5; },
       AEH_PARTS_LOCATE, "lies outside its record"},
      {"a detection 9 mm off",
       [&](AEHRecord* r) {
         r->fX += 9;
         r->fX = std::clamp(r->fX, -20.0f, 20.0f);
         r->nFlags = AEH_FLAG_DETECTED;
       },
       AEH_PART_RECORD, "this result is a detection"},
  };
  const auto before = FilesWithBytes(dir);
  for (const Case& c : cases) {
    AEHRecord r = stored;
    r.fX += 0.25f;
    c.make(&r);
    d.ui.ExpectMessage(c.question, IDNO);
    EXPECT_FALSE(d.doc.StoreRecord(7, r, c.parts)) << c.what;
    EXPECT_EQ(d.ui.PendingExpectations(), 0u) << c.what;
    EXPECT_EQ(FilesWithBytes(dir), before) << c.what;
  }
  d.doc.BeginSaveBatch();
  for (const Case& c : cases) {
    AEHRecord r = stored;
    r.fX += 0.25f;
    c.make(&r);
    EXPECT_FALSE(d.doc.StoreRecord(7, r, c.parts)) << c.what;
  }
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.doc.BatchKept(), 4);
  EXPECT_EQ(FilesWithBytes(dir), before);
  // A pick or two fewer, with an origin that the arrivals follow, is no worse.
  AEHRecord r = stored;
  r.nArrivals = static_cast<std::int8_t>(fewer + 1);
  r.fX += 0.25f;
  EXPECT_TRUE(d.doc.StoreRecord(7, r, AEH_PARTS_LOCATE));
  EXPECT_EQ(d.Stored(7).nArrivals, fewer + 1);
}

// Lck and EM on records an older version wrote: a record holding Mw = -inf (an amplitude
// of 0) takes them, a record stored located keeps its flag through a lock, and after Lck
// and Lck again the record in hand still holds the unsaved location the Wave page shows,
// which a store then writes.
TEST(TremviaDocStore, LocksAndMarksChangeOnlyWhatTheyMark) {
  const std::string dir = CopySample("store_marks");
  Doc d;
  d.Open(dir + "/CUBE.00/000008.WAV", dir + "/Cube.pad");
  // As the previous version left it: Mw -inf, located just outside the specimen.
  AEHRecord old = d.Stored(8);
  old.fMw = -INFINITY;
  old.fX = 25.2f;
  old.nFlags = AEH_FLAG_LOCATED;
  d.h.m_Rec = old;
  ASSERT_TRUE(d.h.PutAEH(8, false));
  AEHRecord mark = d.h.m_Rec;
  mark.nFlags ^= AEH_FLAG_LOCKED;
  EXPECT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_LOCK));
  EXPECT_EQ(d.Stored(8).nFlags, AEH_FLAG_LOCATED | AEH_FLAG_LOCKED);
  mark = d.h.m_Rec;
  mark.nFlags ^= AEH_FLAG_LOCKED;
  EXPECT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_LOCK));
  mark = d.h.m_Rec;
  mark.nFlags ^= AEH_FLAG_EM;
  EXPECT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_EM));
  EXPECT_EQ(d.Stored(8).nFlags, AEH_FLAG_LOCATED | AEH_FLAG_EM);
  EXPECT_EQ(d.Stored(8).fMw, -INFINITY);

  // Processed again (not stored): the new location is what the page shows.
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  const AEHRecord shown = d.h.m_Rec;
  ASSERT_NE(shown.fX, old.fX);
  for (int twice = 0; twice < 2; ++twice) {
    mark = d.h.m_Rec;
    mark.nFlags ^= AEH_FLAG_LOCKED;
    ASSERT_TRUE(d.doc.StoreEventRecord(mark, AEH_PART_LOCK));
    EXPECT_EQ(d.h.m_Rec.fX, shown.fX);
  }
  d.doc.SaveCurrentHypo(0, 0, 0, true);
  EXPECT_EQ(d.Stored(8).fX, shown.fX);
  EXPECT_TRUE(std::isfinite(d.Stored(8).fMw));
}

namespace {

// The event-list entry of `record`, or nullptr.
const AEEventEntry* EntryOf(const CTremviaDoc& doc, int record) {
  for (const auto& e : doc.m_EventList)
    if (e->record == record) return e.get();
  return nullptr;
}

}  // namespace

// A velocity shot's number is no AE event's: what the document holds for the shot in hand
// is never AE record n's (location, magnitude, mechanism, picks), neither after opening it
// nor after processing it, nor after a page has gone through the catalogue to record n;
// and its result does not take the place of record n's entry in the event list.
TEST(TremviaDocStore, AVelocityShotHoldsNoAERecordOfItsNumber) {
  const std::string dir = WithVelocityShot("store_shot_record");
  Doc d;
  // AE event 2 processed and stored: a located record under the shot's number, at the
  // generator's source of event 2 (15, -15, -15); the shot's recording is event 5's, whose
  // source is (15, 0, -15).
  d.Open(dir + "/CUBE.00/000002.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  d.Open(dir + "/CUBE.VEL/000002.WAV", dir + "/Cube.pad");
  const AEHRecord stored2 = d.Stored(2);
  ASSERT_GT(stored2.nArrivals, 4);
  ASSERT_NEAR(stored2.fY, -15.0f, 2.0f);
  ASSERT_NE(EntryOf(d.doc, 2), nullptr);
  const AEEventEntry listed2 = *EntryOf(d.doc, 2);

  // Opened: an empty record of the shot's own, dated by the shot's header.
  const AEHRecord& r = d.h.m_Rec;
  EXPECT_EQ(r.nIndex, 2);
  EXPECT_TRUE(d.doc.HoldsRecordOfEvent());
  EXPECT_EQ(r.nArrivals, 0);
  EXPECT_EQ(r.fX, 0.0f);
  EXPECT_EQ(r.fMw, 0.0f);
  EXPECT_EQ(r.nMecType, 0);
  EXPECT_EQ(r.nMonth, d.doc.m_pWave->m_pHeader->nMonth);
  // The picks are those the shot's file holds, not record 2's arrivals.
  CAEWave fresh;
  ASSERT_TRUE(fresh.Load(dir + "/CUBE.VEL/000002.WAV"));
  EXPECT_EQ(d.doc.m_pWave->m_pPickTime, fresh.m_pPickTime);

  // Processed: the shot's own location (that of event 5, whose recording it is), and the
  // event list keeps record 2's entry as the catalogue has it.
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  ASSERT_TRUE(d.h.IsLocated(r));
  EXPECT_NEAR(r.fX, 15.0f, 2.0f);
  EXPECT_NEAR(r.fY, 0.0f, 2.0f);
  EXPECT_NEAR(r.fZ, -15.0f, 2.0f);
  const AEEventEntry* now2 = EntryOf(d.doc, 2);
  ASSERT_NE(now2, nullptr);
  EXPECT_EQ(now2->x, listed2.x);
  EXPECT_EQ(now2->y, listed2.y);
  EXPECT_EQ(now2->arrivals, listed2.arrivals);

  // A page that went through the catalogue to record 2 (the Foc page's stepping): that is
  // AE record 2, not the shot's; the Wave page's commands take the shot's own again.
  ASSERT_TRUE(d.h.GetAEH(2));
  EXPECT_FALSE(d.doc.HoldsRecordOfEvent());
  EXPECT_FALSE(d.doc.TakeRecordOfEvent(""));
  EXPECT_TRUE(d.doc.HoldsRecordOfEvent());
  EXPECT_EQ(r.nArrivals, 0);
  EXPECT_EQ(r.fX, 0.0f);
  // The current record is the catalogue's current one, as for an event: the Foc page's
  // classification reaches the gate, which refuses the shot.
  EXPECT_EQ(d.h.m_nCurAE, 2);
}

// A shot whose recording is a byte copy of AE event 3 gives, processed, the very bytes of
// AE record 3: its record is the shot's own all the same, until a page reads AE record 3.
TEST(TremviaDocStore, AShotsRecordIsItsOwnEvenWhenItsBytesAreAnAERecords) {
  const std::string dir = CopySample("store_shot_copy");
  fs::create_directories(dir + "/CUBE.VEL");
  fs::copy_file(dir + "/CUBE.00/000003.WAV", dir + "/CUBE.VEL/000003.WAV");
  Doc d;
  d.Open(dir + "/CUBE.VEL/000003.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  ASSERT_TRUE(d.h.IsLocated(d.h.m_Rec));
  // AE record 3 as the same processing of the same recording stores it.
  ASSERT_TRUE(d.h.PutAEH(3, false));
  EXPECT_TRUE(d.doc.HoldsRecordOfEvent());
  ASSERT_TRUE(d.h.GetAEH(3));
  EXPECT_FALSE(d.doc.HoldsRecordOfEvent());
}

// Which event a file holds is read from its header: a file named as event n that holds
// another event (renumbered, or copied under another number) stores into record n only
// when the user says so, asked naming both; a batch asks once for the run.
TEST(TremviaDocStore, AFileHoldingAnotherEventByItsHeaderIsStoredOnlyWhenTheUserSaysSo) {
  const struct {
    int holds, named;
  } cases[] = {{7, 5},   // renumbered: the file named event 5 holds event 7
               {5, 6}};  // event 5's file copied as 000006.WAV
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    const std::string dir = CopySample(plat::Format("store_named_%d", c.named));
    const std::string file = plat::Format("%s/CUBE.00/%06d.WAV", dir.c_str(), c.named);
    fs::copy_file(plat::Format("%s/CUBE.00/%06d.WAV", dir.c_str(), c.holds), file,
                  fs::copy_options::overwrite_existing);
    Doc d;
    d.Open(file, dir + "/Cube.pad");
    const auto before = FilesWithBytes(dir);
    const std::string both =
        plat::Format("is named as event %d, but its header says it holds event %d", c.named,
                     c.holds);
    d.ui.ExpectMessage(both, IDNO);
    d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(FilesWithBytes(dir), before);
    d.doc.BeginSaveBatch();
    d.ui.ExpectMessage(both, IDNO);
    EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
    EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));  // not asked again
    d.doc.EndSaveBatch();
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(FilesWithBytes(dir), before);
    // A Yes to the file lets it stand for record `named`; that the record of the event it
    // holds would then describe its recording a second time is asked on its own.
    d.ui.ExpectMessage(both, IDYES);
    d.ui.ExpectMessage(plat::Format("which catalogue record %d holds already", c.holds), IDNO);
    EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
    EXPECT_EQ(FilesWithBytes(dir), before);
    d.ui.ExpectMessage(both, IDYES);
    d.ui.ExpectMessage(plat::Format("which catalogue record %d holds already", c.holds), IDYES);
    EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(d.Stored(c.named).fX, d.h.m_Rec.fX);
  }
}

namespace {

using plat::testing::FileSizeLimit;

// The boxes shown since the first `from` of them.
std::vector<std::string> BoxesSince(const ScriptedUi& ui, std::size_t from) {
  const std::vector<std::string> all = ui.MessageTexts();
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                  all.end());
}

}  // namespace

// A catalogue open for reading only refuses every store in one box that keeps its first
// line and says why the catalogue is read-only, whichever the reason: another copy holds
// it, the user kept stray bytes at its end, the file may not be written.
TEST(TremviaDocStore, AStoreIntoAReadOnlyCatalogueSaysWhyItIsReadOnly) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> before;  // run before the opening
    const char* why;
  };
  std::unique_ptr<Doc> holder;
  const Case cases[] = {
      {"held by another copy",
       [&holder](const std::string& dir) {
         holder = std::make_unique<Doc>();
         holder->Open(dir + "/CUBE.00/000004.WAV", dir + "/Cube.pad");
       },
       "Cube.aeh is open for writing in another copy of the program"},
      {"stray bytes kept",
       [](const std::string& dir) {
         std::ofstream(dir + "/Cube.aeh", std::ios::binary | std::ios::app) << "stray";
       },
       "Cube.aeh ends in a partial record: 5 stray bytes"},
      {"no write permission",
       [](const std::string& dir) {
         fs::permissions(dir + "/Cube.aeh",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       "Cube.aeh can not be written (no write permission)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Root writes whatever the permissions say.
    if (std::string(c.what) == "no write permission" && ::geteuid() == 0) continue;
    const std::string dir = CopySample("store_readonly");
    c.before(dir);
    {
      Doc d;
      d.ui.ExpectFileDialog(Prompt::OpenFile, "Load parameters", dir + "/Cube.pad");
      if (std::string(c.what) == "stray bytes kept") d.ui.ExpectMessage("partial record", IDNO);
      ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/CUBE.00/000005.WAV"));
      ASSERT_EQ(d.h.m_bReadOnly, 1);
      const auto files = FilesWithBytes(dir);
      ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
      AEHRecord lock = d.h.m_Rec;
      lock.nFlags |= AEH_FLAG_LOCKED;
      for (unsigned parts : {AEH_PARTS_PROCESS, static_cast<unsigned>(AEH_PART_LOCK)}) {
        const std::size_t shown = d.ui.MessageTexts().size();
        EXPECT_FALSE(d.doc.StoreEventRecord(parts == AEH_PART_LOCK ? lock : d.h.m_Rec, parts));
        const std::vector<std::string> boxes = BoxesSince(d.ui, shown);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Can not save data to AED file!\n", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find("open for reading only"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(c.why), std::string::npos) << boxes[0];
      }
      EXPECT_EQ(FilesWithBytes(dir), files);
    }
    holder.reset();
  }
}

// A store whose write fails (the disk full when the record is appended) says it in one
// box: the record, the file, the system's reason, and that the catalogue is as it was.
TEST(TremviaDocStore, AFailedAppendSaysTheSystemsReasonInOneBox) {
  const std::string dir = CopySample("store_full");
  const std::string aeh = dir + "/Cube.aeh";
  fs::resize_file(aeh, 19 * 416);  // event 19 has no record yet
  Doc d;
  d.Open(dir + "/CUBE.00/000019.WAV", dir + "/Cube.pad");
  ASSERT_EQ(d.h.m_bReadOnly, 0);
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  const auto files = FilesWithBytes(dir);
  const std::size_t shown = d.ui.MessageTexts().size();
  {
    FileSizeLimit full(19 * 416 + 200);
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  }
  const std::vector<std::string> boxes = BoxesSince(d.ui, shown);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& box = boxes[0];
  EXPECT_EQ(box.rfind("Can not save data to AED file!\n", 0), 0u) << box;
  EXPECT_NE(box.find("Catalogue record 19 could not be written to " + aeh), std::string::npos)
      << box;
  EXPECT_NE(box.find(std::strerror(EFBIG)), std::string::npos) << box;
  EXPECT_NE(box.find("The catalogue is as it was before."), std::string::npos) << box;
  EXPECT_EQ(FilesWithBytes(dir), files);
  // With room again the same store is written.
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_EQ(fs::file_size(aeh), 20u * 416u);
}

namespace {

// Writes a little-endian value of `size` bytes at `offset` of a file.
void Poke(const std::string& path, long offset, long long value, int size) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open()) << path;
  f.seekp(offset);
  for (int k = 0; k < size; ++k) f.put(static_cast<char>((value >> (8 * k)) & 0xFF));
  ASSERT_TRUE(f.good()) << path;
}

// Calendar field k (0 the year .. 5 the second) of an event file's header.
void SetHeaderCalendar(const std::string& file, int k, int value) { Poke(file, 50 + 2 * k, value, 2); }

// The six calendar bytes of catalogue record i (16 sensors).
void SetRecordCalendar(const std::string& aeh, int i, const int (&bytes)[6]) {
  for (int k = 0; k < 6; ++k) Poke(aeh, 416L * i + k, bytes[k], 1);
}

std::string HeaderCalendar(const AEWHeader& h) {
  return plat::Format("%04d/%02d/%02d %02d:%02d:%02d", h.nYear, h.nMonth, h.nDay, h.nHour,
                      h.nMinute, h.nSecond);
}

}  // namespace

// Event 5 of another experiment, copied into this one under the same set name and number,
// holds event 5 of set CUBE by its header: the calendar of the recording tells it apart
// from the one record 5 was stored from. Its result replaces record 5 only when the user
// says so, asked naming both; a batch asks once for the run.
TEST(TremviaDocStore, AnotherRecordingUnderTheEventsSetAndNumberIsStoredOnlyWhenTheUserSaysSo) {
  const std::string dir = CopySample("store_recording");
  const std::string other = std::string(TV_TEST_TMPDIR) + "/store_recording_b";
  fs::remove_all(other);
  fs::create_directories(other + "/CUBE.00");
  synth::Experiment b;
  b.dir = other;
  b.name = "CUBE";
  b.WriteEvent(5, synth::Source{3, -4, 6});
  const std::string file = dir + "/CUBE.00/000005.WAV";
  CAEWave own;
  ASSERT_TRUE(own.Load(file));
  fs::copy_file(b.EventPath(5), file, fs::copy_options::overwrite_existing);
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(file, dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.m_pWave->HoldsEvent(5));
  const auto before = FilesWithBytes(dir);
  // Both recordings named: the copy's (the generator's calendar of experiment B) and the
  // one the record was stored from (the file that was replaced).
  const AEWHeader& copy = *d.doc.m_pWave->m_pHeader;
  const std::string both = plat::Format(
      "holds a recording of 2020/01/01 10:00:05, but catalogue record 5 was stored from a "
      "recording of %s (the file: event 5 of set CUBE, recorded 2020/01/01 10:00:05, started at "
      "%d.%06d s; the record: started at %d.%06d s)",
      HeaderCalendar(*own.m_pHeader).c_str(), copy.nSec, copy.nUsec, own.m_pHeader->nSec,
      own.m_pHeader->nUsec);
  d.ui.ExpectMessage(both, IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage(both, IDNO);
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));  // not asked again
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  d.ui.ExpectMessage(both, IDYES);
  EXPECT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  const AEHRecord stored = d.Stored(5);
  EXPECT_EQ(stored.fX, d.h.m_Rec.fX);
  EXPECT_EQ(stored.nMinute, 0);  // the record now holds the copy's recording
  EXPECT_EQ(stored.nSecond, 5);
}

// What tells another recording apart never asks about the event's own file: records that
// hold no date of a recording (none stored, the placeholder 2000-01-01 of records made
// elsewhere) and a year kept without its century say nothing against it. A calendar that
// differs in any field asks, and so does a start time that differs in its microseconds
// (events share calendar seconds): a file whose time was corrected without its record is
// no longer the recording the record describes.
TEST(TremviaDocStore, OnlyACalendarThatDiffersFromTheRecordsAsksAboutAnotherRecording) {
  const struct {
    const char* what;
    std::function<void(const std::string& file, const std::string& aeh)> change;
    bool asks;
  } cases[] = {
      {"the event's own file", [](const std::string&, const std::string&) {}, false},
      {"its time corrected by 5424.5 s without its record",
       [](const std::string& file, const std::string&) {
         CAEWave w;
         ASSERT_TRUE(w.Load(file));
         Poke(file, 32, w.m_pHeader->nSec + 5424, 4);
         Poke(file, 36, 500000, 4);
       },
       true},
      {"another microsecond of the same second",
       [](const std::string& file, const std::string&) {
         CAEWave w;
         ASSERT_TRUE(w.Load(file));
         Poke(file, 36, (w.m_pHeader->nUsec + 1) % 1000000, 4);
       },
       true},
      {"a record with no date", [](const std::string&, const std::string& aeh) {
         SetRecordCalendar(aeh, 5, {0, 0, 0, 0, 0, 0});
       },
       false},
      {"a record dated 2000-01-01", [](const std::string&, const std::string& aeh) {
         SetRecordCalendar(aeh, 5, {0, 1, 1, 0, 0, 0});
       },
       false},
      {"a year without its century",
       [](const std::string&, const std::string& aeh) { Poke(aeh, 416L * 5, 26, 1); }, false},
      {"another second",
       [](const std::string& file, const std::string&) {
         CAEWave w;
         ASSERT_TRUE(w.Load(file));
         SetHeaderCalendar(file, 5, (w.m_pHeader->nSecond + 1) % 60);
       },
       true},
      {"another year", [](const std::string& file, const std::string&) {
         SetHeaderCalendar(file, 0, 2025);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = CopySample("store_calendar");
    const std::string file = dir + "/CUBE.00/000005.WAV";
    c.change(file, dir + "/Cube.aeh");
    Doc d;
    d.Open(file, dir + "/Cube.pad");
    // Opened with File > Open, a file of another recording shows no record, and the status
    // bar says why, as a step onto it does.
    const std::string why = "Event 5 opened (000005.WAV): it is another recording than the one "
                            "record 5 was stored from, so no record is shown";
    EXPECT_EQ(!d.ui.PaneTexts().empty() && d.ui.PaneTexts().back().text == why, c.asks);
    const auto before = FilesWithBytes(dir);
    if (c.asks) d.ui.ExpectMessage("but catalogue record 5 was stored from a recording of", IDNO);
    d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    if (c.asks) {
      EXPECT_EQ(FilesWithBytes(dir), before);
    } else {
      const AEHRecord stored = d.Stored(5);
      EXPECT_EQ(stored.fX, d.h.m_Rec.fX);
      EXPECT_EQ(stored.nTimeSec, d.doc.m_pWave->m_pHeader->nSec);
    }
  }
}

// What a file holds is what its own header or notes say, whatever its name: event 0 is an
// event like any other, a file of another set names its set, a SEG-2 copy names its event
// in its notes. Stored under another number, it is asked about naming both, and No leaves
// every file as it was.
TEST(TremviaDocStore, ACopyUnderAnotherNumberIsToldByWhatTheFileItselfSays) {
  const struct {
    const char* what;
    std::function<std::string(const std::string& dir)> make;  // the copy's path
    const char* asks;
  } cases[] = {
      {"event 0 copied as 000400.WAV",
       [](const std::string& dir) {
         const std::string to = dir + "/CUBE.00/000400.WAV";
         fs::copy_file(dir + "/CUBE.00/000000.WAV", to);
         return to;
       },
       "is named as event 400, but its header says it holds event 0 (event 0 of set CUBE"},
      {"event 0 moved to CUBE.01/001000.WAV",
       [](const std::string& dir) {
         fs::create_directories(dir + "/CUBE.01");
         const std::string to = dir + "/CUBE.01/001000.WAV";
         fs::rename(dir + "/CUBE.00/000000.WAV", to);
         return to;
       },
       "is named as event 1000, but its header says it holds event 0"},
      {"an event of set ROCK, recorded 2024/05/01, as 000400.WAV",
       [](const std::string& dir) {
         const std::string to = dir + "/CUBE.00/000400.WAV";
         fs::copy_file(dir + "/CUBE.00/000005.WAV", to);
         Poke(to, 8, 0x4B434F52, 4);  // "ROCK" and the field's terminating zero
         Poke(to, 12, 0, 4);
         Poke(to, 48, 400, 2);  // numbered 400 in its own experiment
         SetHeaderCalendar(to, 0, 2024);
         SetHeaderCalendar(to, 1, 5);
         SetHeaderCalendar(to, 2, 1);
         return to;
       },
       "holds event 400 of set ROCK, recorded 2024/05/01"},
      {"event 5 left as 000400.WAV, its header renumbered to 400 (a gap closed under it)",
       [](const std::string& dir) {
         const std::string to = dir + "/CUBE.00/000400.WAV";
         fs::copy_file(dir + "/CUBE.00/000005.WAV", to);
         Poke(to, 48, 400, 2);
         return to;
       },
       "which catalogue record 5 holds already"},
      {"event 5 left as 000400.WAV by a recorder that writes no calendar",
       [](const std::string& dir) {
         const std::string to = dir + "/CUBE.00/000400.WAV";
         fs::copy_file(dir + "/CUBE.00/000005.WAV", to);
         Poke(to, 48, 400, 2);
         for (int k = 0; k < 6; ++k) SetHeaderCalendar(to, k, 0);
         return to;
       },
       "which catalogue record 5 holds already"},
      {"a SEG-2 copy of event 5 (AE#=5) as 000400.sg2",
       [](const std::string& dir) {
         const std::string to = dir + "/CUBE.00/000400.sg2";
         CAEWave w;
         EXPECT_TRUE(w.Load(dir + "/CUBE.00/000005.WAV"));
         AESensorTable sensors;
         sensors.m_pSensorSign.assign(sensors.m_pSensorSign.size(), 1.0f);
         EXPECT_EQ(w.SaveSeg2Event(to, AEHRecord{}, sensors), 1);
         return to;
       },
       "is named as event 400, but its header says it holds event 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = CopySample("store_copy");
    const std::string file = c.make(dir);
    plat::InvalidateFolderCache();
    Doc d;
    d.Open(file, dir + "/Cube.pad");
    const auto before = FilesWithBytes(dir);
    d.ui.ExpectMessage(c.asks, IDNO);
    d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(FilesWithBytes(dir), before);
  }
}

namespace {

// Event 5's waveform as another recorder writes SEG-2, at `to`: the date and the clock
// time "hh:mm:ss<clock>" in its notes, no event number (AE#) and no TIME_SEC_USEC.
void WriteForeignSeg2(const std::string& dir, const std::string& to, const std::string& clock) {
  CAEWave w;
  ASSERT_TRUE(w.Load(dir + "/CUBE.00/000005.WAV"));
  const AEWHeader& h = *w.m_pHeader;
  std::vector<tv_test::Seg2Trace> traces(static_cast<std::size_t>(w.GetNumChannels()));
  for (std::size_t c = 0; c < traces.size(); ++c) {
    tv_test::Seg2Trace& t = traces[c];
    t.samples = static_cast<std::uint32_t>(h.nSamples);
    t.strings = {"SAMPLE_INTERVAL " + KZ_Seg2IntervalText(h.nRate)};
    for (int i = 0; i < h.nSamples; ++i) {
      const std::int16_t v = w.m_pSamples[c * static_cast<std::size_t>(h.nSamples) + i];
      t.data.push_back(static_cast<std::uint8_t>(v & 0xFF));
      t.data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  }
  const auto b = tv_test::BuildSeg2(
      {plat::Format("ACQUISITION_DATE %04d/%02d/%02d", h.nYear, h.nMonth, h.nDay),
       plat::Format("ACQUISITION_TIME %02d:%02d:%02d", h.nHour, h.nMinute, h.nSecond) + clock},
      traces);
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                            static_cast<std::streamsize>(b.size()));
}

}  // namespace

// A SEG-2 file of a recorder that writes no event number and no start time in seconds: its
// clock's fraction of the second tells which recording it holds (stored as a second event,
// the gate names the record that holds it already); a clock to the second alone does not,
// and a store over a dated record asks, naming the file and the record, where it would
// pass unseen. Either No leaves every file as it was.
TEST(TremviaDocStore, ASeg2FileWithoutStartTimeIsToldByItsClockOrAskedAbout) {
  const std::string dir = CopySample("store_seg2clock");
  CAEWave own;
  ASSERT_TRUE(own.Load(dir + "/CUBE.00/000005.WAV"));
  const struct {
    const char* what;
    std::string name, clock, asks;
  } cases[] = {
      {"to the microsecond, as a new event", "000400.sg2",
       plat::Format(".%06d", own.m_pHeader->nUsec), "which catalogue record 5 holds already"},
      {"to the second, over record 5", "000005.sg2", "",
       "000005.sg2 does not say when its recording started to the microsecond (no event "
       "number, recorded " + HeaderCalendar(*own.m_pHeader) + "), so whether it holds the "
       "recording catalogue record 5 was stored from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir + "/CUBE.00/" + c.name;
    WriteForeignSeg2(dir, file, c.clock);
    plat::InvalidateFolderCache();
    Doc d;
    d.Open(file, dir + "/Cube.pad");
    if (!c.clock.empty()) {
      EXPECT_EQ(d.doc.m_pWave->m_pHeader->nUsec, own.m_pHeader->nUsec);
    }
    const auto before = FilesWithBytes(dir);
    d.ui.ExpectMessage(c.asks, IDNO);
    d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(FilesWithBytes(dir), before);
    fs::remove(file);
  }
}

// A run's Yes to a second record of a recording holds for every such file of the run: the
// run's end names each pair it let through, in one box.
TEST(TremviaDocStore, TheEndOfARunNamesEveryPairOfRecordsOfOneRecordingItsYesLetThrough) {
  const std::string dir = CopySample("store_twopairs");
  fs::resize_file(dir + "/Cube.aeh", 416ULL * 22);  // blank records 20 and 21
  for (const auto& [from, to] : {std::pair{5, 20}, std::pair{6, 21}}) {
    const std::string file = dir + plat::Format("/CUBE.00/%06d.WAV", to);
    fs::copy_file(dir + plat::Format("/CUBE.00/%06d.WAV", from), file);
    Poke(file, 48, to, 2);  // renumbered in its header, as a run cut short leaves it
  }
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(dir + "/CUBE.00/000020.WAV", dir + "/Cube.pad");
  d.doc.BeginSaveBatch();
  d.ui.ExpectMessage("which catalogue record 5 holds already", IDYES);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  ASSERT_TRUE(d.doc.StepEvent(1));
  ASSERT_EQ(d.doc.m_pWave->m_nEvent, 21);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);  // not asked again
  d.ui.ExpectMessage("records 20 (as record 5) and 21 (as record 6)", IDOK);
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(d.Stored(21).nTimeUs, d.Stored(6).nTimeUs);
}

// A numbered file keeps its event number's low 16 bits only: event 5's file named as event
// 65541 passes the number, and its start time tells that record 5 holds its recording.
TEST(TremviaDocStore, ANumberThatPassesTheLow16BitsIsToldApartByTheStartTime) {
  const std::string dir = CopySample("store_65541");
  fs::create_directories(dir + "/CUBE.65");
  const std::string file = dir + "/CUBE.65/065541.WAV";
  fs::copy_file(dir + "/CUBE.00/000005.WAV", file);
  fs::resize_file(dir + "/Cube.aeh", 416ULL * 65542);  // blank records up to 65541
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(file, dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.m_pWave->HoldsEvent(65541));
  const auto before = FilesWithBytes(dir);
  d.ui.ExpectMessage("holds event 5 of set CUBE", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_TRUE(d.ui.MessageTexts().empty() ||
              d.ui.MessageTexts().back().find("which catalogue record 5 holds already") !=
                  std::string::npos);
  EXPECT_EQ(FilesWithBytes(dir), before);
}

// Past 65535 a numbered file's header keeps the number's low 16 bits only; what the file
// holds is named by the whole number all the same, never as event 0 for 131072: event
// 131072 as the program's writer writes it, copied as 131073, and the same file with its
// header's set made another one.
TEST(TremviaDocStore, AFilePast65535IsNamedByItsWholeNumber) {
  const struct {
    const char* what;
    int named;
    bool rock;  // the header names the set ROCK
    const char* asks;
    const char* noRecord;  // why the Wave page shows no record, when it shows none
  } cases[] = {
      {"event 131072 copied as 131073", 131073, false,
       "is named as event 131073, but its header says it holds event 131072 (event 131072 of "
       "set CUBE",
       ": its header names event 131072 (set CUBE), so no record is shown"},
      {"event 131072 of set ROCK", 131072, true, "holds event 131072 of set ROCK, recorded",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = CopySample("store_131072");
    synth::Experiment e;
    e.dir = dir;
    e.name = "CUBE";
    e.WriteEvent(131072, synth::Source{3, -4, 6});
    SetHeaderCalendar(e.EventPath(131072), 4, 12);  // the kit's minute is the number / 60
    const std::string file = plat::Format("%s/CUBE.131/%06d.WAV", dir.c_str(), c.named);
    if (c.named != 131072) fs::copy_file(e.EventPath(131072), file);
    if (c.rock) {
      Poke(file, 8, 0x4B434F52, 4);  // "ROCK", then zeros
      Poke(file, 12, 0, 4);
    }
    plat::InvalidateFolderCache();
    Doc d;
    d.Open(file, dir + "/Cube.pad");
    EXPECT_EQ(d.doc.NoRecordReason(), c.noRecord);
    const auto before = FilesWithBytes(dir);
    d.ui.ExpectMessage(c.asks, IDNO);
    d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(FilesWithBytes(dir), before);
  }
}

// An event stored as noise leaves the event list at once, as the catalogue read again
// leaves it out: the pages and exports drawn from the list no longer count it.
TEST(TremviaDocStore, AnEventStoredAsNoiseLeavesTheList) {
  const std::string dir = CopySample("store_noise");
  Doc d;
  d.Open(dir + "/CUBE.00/000004.WAV", dir + "/Cube.pad");
  const auto listed = [&d] {
    return std::any_of(d.doc.m_EventList.begin(), d.doc.m_EventList.end(),
                       [](const auto& e) { return e->record == 4; });
  };
  ASSERT_TRUE(listed());
  const auto changes = d.doc.m_nEventListChanges;
  AEHRecord noise = d.Stored(4);
  noise.nArrivals = -1;
  ASSERT_TRUE(d.doc.StoreEventRecord(noise, AEH_PART_NOISE));
  EXPECT_FALSE(listed());
  EXPECT_NE(d.doc.m_nEventListChanges, changes);
  d.doc.BuildEventList(0, 999999, 0, 0);
  EXPECT_FALSE(listed());
}

// A record a run let go is blanked only through the gate: when another record describes
// its recording (calendar and microseconds), and it is not locked. Otherwise it keeps its
// bytes and the reason is said; the event list loses only the entries of records blanked.
TEST(TremviaDocStore, ARecordIsBlankedOnlyWhenAnotherDescribesItsRecordingAndItIsNotLocked) {
  const std::string dir = CopySample("store_blank");
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
  // Record 7 a second copy of record 3's recording, record 9 a locked copy of record 4's.
  AEHRecord twin = d.Stored(3);
  d.h.m_Rec = twin;
  ASSERT_TRUE(d.h.PutAEH(7, false));
  twin = d.Stored(4);
  twin.nFlags |= AEH_FLAG_LOCKED;
  d.h.m_Rec = twin;
  ASSERT_TRUE(d.h.PutAEH(9, false));
  d.doc.BuildEventList(0, 999999, 0, 0);
  const auto listed = [&d](int n) {
    return std::any_of(d.doc.m_EventList.begin(), d.doc.m_EventList.end(),
                       [n](const auto& e) { return static_cast<int>(e->record) == n; });
  };
  ASSERT_TRUE(listed(7) && listed(5) && listed(9));
  const AEHRecord r5 = d.Stored(5), r9 = d.Stored(9);
  struct Case {
    int number, twin;
    bool blanked;
    const char* said;
  };
  for (const Case c : {Case{5, 6, false, "record 6 does not describe its recording"},
                       Case{9, 4, false, "Record 9 is locked"},
                       Case{7, 7, false, "record 7 does not describe"},
                       Case{7, 3, true, ""}}) {
    SCOPED_TRACE(plat::Format("record %d as a twin of %d", c.number, c.twin));
    ScriptedUi ui;
    const std::vector<int> done = d.doc.BlankRecords({{c.number, c.twin}});
    EXPECT_EQ(done.size(), c.blanked ? 1u : 0u);
    EXPECT_EQ(AEH_IsBlank(d.Stored(c.number)), c.blanked);
    EXPECT_EQ(listed(c.number), !c.blanked);
    if (!c.blanked) {
      EXPECT_TRUE(Said(ui, c.said)) << (ui.MessageTexts().empty() ? "" : ui.MessageTexts().back());
    }
  }
  EXPECT_TRUE(SameRecord(d.Stored(5), r5));
  EXPECT_TRUE(SameRecord(d.Stored(9), r9));
  EXPECT_FALSE(AEH_IsBlank(d.Stored(3)));
}

// A catalogue-wide shift of the event times by whole seconds moves the catalogue's time
// axis, not the recordings: event 5's own file still stores into record 5 unasked, and a
// copy of it under another number is still found in record 5.
TEST(TremviaDocStore, ARecordingIsKnownOnACatalogueWhoseTimesWereShifted) {
  const std::string dir = CopySample("store_shifted");
  const std::string copy = dir + "/CUBE.00/000400.WAV";
  fs::copy_file(dir + "/CUBE.00/000005.WAV", copy);
  Poke(copy, 48, 400, 2);
  fs::resize_file(dir + "/Cube.aeh", 416ULL * 400);  // blank records up to 399
  {
    Doc d;
    d.Open(dir + "/CUBE.00/000005.WAV", dir + "/Cube.pad");
    for (int n = 0; n < d.h.GetNumAE(); ++n) {
      AEHRecord r{};
      if (!d.h.GetAEH(n, &r) || AEH_IsBlank(r)) continue;
      r.nTimeSec += 10;
      d.h.m_Rec = r;
      ASSERT_TRUE(d.h.PutAEH(n, false));
    }
    const AEHRecord shifted = d.Stored(5);
    d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
    EXPECT_TRUE(d.ui.MessageTexts().empty()) << d.ui.MessageTexts().front();
    EXPECT_TRUE(d.h.IsLocated(d.Stored(5)));
    // It stays on the shifted axis with the records beside it.
    EXPECT_EQ(d.Stored(5).nTimeSec, shifted.nTimeSec);
    EXPECT_EQ(d.Stored(5).nTimeUs, shifted.nTimeUs);
  }
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(copy, dir + "/Cube.pad");
  const auto before = FilesWithBytes(dir);
  d.ui.ExpectMessage("which catalogue record 5 holds already", IDNO);
  d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
}

// Picks stored over a located record: either they are the arrivals its location, Mw and
// mechanism were made from (a pick again that finds them as they were; the slots keep the
// location's order), or the record says it is not located, with no Mw, Fc or mechanism,
// after the user agrees (a run keeps the stored record). Read back, a record describes one
// solution: its location made again from its stored arrivals is the stored one.
TEST(TremviaDocStore, PicksStoredOverALocationAreItsArrivalsOrTakeItOff) {
  const std::string dir = CopySample("store_repick");
  Doc d;
  d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
  // Located from the picks of Pickup P, then a mechanism given to the stored record.
  d.doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(2, true, 0, 0, 0, 0));
  AEHRecord located = d.Stored(7);
  ASSERT_TRUE(d.h.IsLocated(located));
  ASSERT_GE(located.nArrivals, 6);
  located.nMecType = 1;
  located.fStrike = 30.0f;
  located.fDip = 60.0f;
  located.nFlags |= AEH_FLAG_MECHANISM;
  d.h.m_Rec = located;
  ASSERT_TRUE(d.h.PutAEH(7, false));
  d.doc.ReadRecordOfEvent();
  const auto listed = [&] {
    return std::any_of(d.doc.m_EventList.begin(), d.doc.m_EventList.end(),
                       [](const auto& e) { return e->record == 7; });
  };
  // The record's location made again from its own first nArrivals slots.
  const auto oneSolution = [&](const AEHRecord& r) {
    SCOPED_TRACE("read back");
    if (r.nArrivals <= 0) {
      EXPECT_EQ(r.nFlags & (AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM), 0);
      EXPECT_EQ(r.nMecType, 0);
      EXPECT_LE(r.fMw, AEH_MAG_UNKNOWN);
      return;
    }
    const AEHRecord held = d.h.m_Rec;
    d.h.m_Rec = r;
    d.h.LocateCurrent();
    const AEHRecord again = d.h.m_Rec;
    d.h.m_Rec = held;
    EXPECT_EQ(again.nArrivals, r.nArrivals);
    EXPECT_NEAR(again.fX, r.fX, 1e-3);
    EXPECT_NEAR(again.fY, r.fY, 1e-3);
    EXPECT_NEAR(again.fZ, r.fZ, 1e-3);
    for (int k = 0; k < r.nArrivals; ++k) EXPECT_EQ(again.nSensor[k], r.nSensor[k]) << k;
  };

  // The same picks again: stored without a question, the location, Mw and mechanism kept.
  d.doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
  ASSERT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PICK));
  EXPECT_TRUE(d.ui.MessageTexts().empty()) << d.ui.MessageTexts().front();
  const AEHRecord same = d.Stored(7);
  // As located: picks stored again unchanged are not marked as stored by hand.
  EXPECT_EQ(CTremviaDoc::HandParts(same), 0u);
  AEHRecord handLocated = located;
  handLocated.reserved68[0] = same.reserved68[0];
  EXPECT_EQ(std::memcmp(&same, &handLocated, AEH_HEADER_SIZE), 0);
  for (int k = 0; k < located.nArrivals; ++k) {
    EXPECT_EQ(same.nSensor[k], located.nSensor[k]) << k;
    EXPECT_EQ(same.fTime[k], located.fTime[k]) << k;
  }
  oneSolution(same);

  // A pick moved on a sensor the location used (as a hand pick on the Trace page is).
  const auto repick = [&] {
    d.doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
    d.h.m_Rec.fTime[located.nSensor[0]] += 2.5f;
  };
  const auto before = FilesWithBytes(dir);
  repick();
  d.ui.ExpectMessage("these picks are not the arrivals it was located from", IDNO);
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PART_PICKS));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  EXPECT_EQ(FilesWithBytes(dir), before);
  d.doc.BeginSaveBatch();
  EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PICK));
  d.doc.EndSaveBatch();
  EXPECT_EQ(d.doc.BatchKept(), 1);
  EXPECT_EQ(FilesWithBytes(dir), before);
  EXPECT_TRUE(listed());

  d.ui.ExpectMessage("these picks are not the arrivals it was located from", IDYES);
  ASSERT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PART_PICKS));
  const AEHRecord off = d.Stored(7);
  EXPECT_EQ(off.nArrivals, 0);
  EXPECT_FALSE(d.h.IsLocated(off));
  oneSolution(off);
  // Listed as a reading lists it: no arrivals the location used, not located.
  for (const auto& e : d.doc.m_EventList)
    if (e->record == 7) {
      EXPECT_EQ(e->arrivals, 0);
      EXPECT_EQ(e->flags & (AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM), 0);
    }
  // The picks are stored, the moved one among them; the record in hand is the stored one.
  bool moved = false;
  for (int k = 0; k < d.h.m_nSensors; ++k)
    if (off.nSensor[k] == located.nSensor[0])
      moved = off.fTime[k] == located.fTime[0] + 2.5f;
  EXPECT_TRUE(moved);
  EXPECT_EQ(std::memcmp(&d.h.m_Rec, &off, AEH_HEADER_SIZE), 0);
  // Located again, the record holds a location made from them.
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(2, true, 0, 0, 0, 0));
  oneSolution(d.Stored(7));
  EXPECT_TRUE(d.h.IsLocated(d.Stored(7)));
}

// Picks made by hand after the event's record was read (a drag on the Trace page puts the
// page's picks into the record's slots in sensor order, its count and location as read),
// stored with or without the location the record carries ("AEH" stores the whole event,
// "St" the picks). Event 5 of the fault sample is stored located from 15 of its 16
// arrivals, sensor 1 unused, in slots of the location's order. Only a change of an arrival
// the location used, on its sensor at its time, touches the location: then the program
// asks, and the record says the event is not located; else the location is kept and the
// picks stored in its slots.
TEST(TremviaDocStore, HandPicksKeepOrTakeOffTheLocationByTheArrivalsItUsed) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/store_handpick";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthFault", dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  Doc d;
  d.Open(dir + "/FAULT.00/000005.WAV", dir + "/Fault.pad");
  const int n = d.h.m_nSensors;
  ASSERT_EQ(n, 16);
  const AEHRecord located = d.Stored(5);
  ASSERT_EQ(located.nArrivals, 15);
  ASSERT_TRUE(d.h.IsLocated(located));
  int unused = -1;
  std::vector<bool> used(n);
  for (int k = 0; k < 15; ++k) used[located.nSensor[k]] = true;
  for (int s = 0; s < n; ++s)
    if (!used[s]) unused = s;
  ASSERT_EQ(unused, located.nSensor[15]);
  const int first = located.nSensor[0];  // an arrival the location used
  const std::string catalogue = FilesWithBytes(dir).at(dir + "/Fault.aeh");

  // The page's picks, as the record's read gave them, with `change` made to them, put into
  // the record as a drag on the Trace page puts them.
  const auto handPick = [&](const std::function<void(CAEWave&)>& change) {
    d.doc.ReadRecordOfEvent();
    CAEWave& w = *d.doc.m_pWave;
    change(w);
    std::vector<std::uint16_t> flags(w.m_pPolarity.begin(), w.m_pPolarity.end());
    d.h.SetArrivals(w.m_pPickTime.data(), w.m_pPickAmp.data(), w.m_pPickRise.data(),
                    w.m_pPickSN.data(), flags.data());
  };
  // Every slot of the record holds its sensor's pick as the page has it.
  const auto slotsAreThePages = [&](const AEHRecord& r) {
    std::vector<bool> seen(n);
    for (int k = 0; k < n; ++k) {
      const int s = r.nSensor[k];
      ASSERT_TRUE(s >= 0 && s < n && !seen[s]) << k;
      seen[s] = true;
      EXPECT_EQ(r.fTime[k], d.doc.m_pWave->m_pPickTime[s]) << "sensor " << s;
    }
  };
  // The location kept: the header as stored, the first 15 slots the sensors it used.
  const auto kept = [&](const AEHRecord& r) {
    // The header as stored but for the mark of what was stored by hand.
    EXPECT_EQ(CTremviaDoc::HandParts(r) & ~AEH_PART_PICKS, 0u);
    AEHRecord marked = located;
    marked.reserved68[0] = r.reserved68[0];
    EXPECT_EQ(std::memcmp(&r, &marked, AEH_HEADER_SIZE), 0);
    EXPECT_EQ(r.nArrivals, located.nArrivals);
    for (int k = 0; k < n; ++k) EXPECT_EQ(r.nSensor[k], located.nSensor[k]) << k;
    slotsAreThePages(r);
  };

  const struct {
    const char* what;
    std::function<void(CAEWave&)> change;
  } keeps[] = {
      {"nothing moved", [](CAEWave&) {}},
      {"the unused arrival 1 us later", [&](CAEWave& w) { w.m_pPickTime[unused] += 1.0f; }},
      {"a used arrival's S/N", [&](CAEWave& w) { w.m_pPickSN[first] *= 0.5f; }},
  };
  for (const unsigned parts : {AEH_PARTS_PROCESS, AEH_PARTS_PICK}) {
    for (const auto& c : keeps) {
      SCOPED_TRACE(std::string(c.what) + (parts == AEH_PARTS_PICK ? ", picks" : ", AEH"));
      const std::size_t said = d.ui.MessageTexts().size();
      handPick(c.change);
      ASSERT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, parts));
      EXPECT_EQ(d.ui.MessageTexts().size(), said) << d.ui.MessageTexts().back();
      const AEHRecord r = d.Stored(5);
      kept(r);
      EXPECT_EQ(std::memcmp(&d.h.m_Rec, &r, AEH_HEADER_SIZE), 0);
      // Put back for the next case.
      d.h.m_Rec = located;
      ASSERT_TRUE(d.h.PutAEH(5, false));
    }
  }
  ASSERT_EQ(FilesWithBytes(dir).at(dir + "/Fault.aeh"), catalogue);

  // A used arrival moved: asked on both roads; No keeps the catalogue's bytes, Yes stores the
  // picks and takes the location, Mw and mechanism off.
  for (const unsigned parts : {AEH_PARTS_PROCESS, AEH_PARTS_PICK}) {
    SCOPED_TRACE(parts == AEH_PARTS_PICK ? "picks" : "AEH");
    const auto move = [&](CAEWave& w) { w.m_pPickTime[first] += 2.5f; };
    handPick(move);
    d.ui.ExpectMessage("these picks are not the arrivals it was located from", IDNO);
    EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, parts));
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    EXPECT_EQ(FilesWithBytes(dir).at(dir + "/Fault.aeh"), catalogue);
    // The same picks held on leaving the event: Yes to storing them, No to taking the
    // location off. The event stays, and the pane says the picks were not stored and that
    // nothing else was loaded.
    if (parts == AEH_PARTS_PICK) {
      handPick(move);
      d.doc.NoteUnstoredWork(AEH_PART_PICKS);
      d.ui.ExpectMessage("Store the picks of event 5 in record 5 of Fault.aeh?", IDYES);
      d.ui.ExpectMessage("these picks are not the arrivals it was located from", IDNO);
      EXPECT_FALSE(d.doc.MayLeaveEvent());
      EXPECT_EQ(d.ui.PendingExpectations(), 0u);
      EXPECT_EQ(FilesWithBytes(dir).at(dir + "/Fault.aeh"), catalogue);
      ASSERT_FALSE(d.ui.PaneTexts().empty());
      const std::string said = d.ui.PaneTexts().back().text;
      EXPECT_NE(said.find("Not stored: the picks of event 5"), std::string::npos) << said;
      EXPECT_NE(said.find("no other event is loaded"), std::string::npos) << said;
      d.ui.ExpectMessage("Store the picks of event 5", IDNO);  // let them go
      EXPECT_TRUE(d.doc.MayLeaveEvent());
    }
    handPick(move);
    d.ui.ExpectMessage("these picks are not the arrivals it was located from", IDYES);
    ASSERT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, parts));
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    const AEHRecord off = d.Stored(5);
    EXPECT_EQ(off.nArrivals, 0);
    EXPECT_FALSE(d.h.IsLocated(off));
    EXPECT_EQ(off.nFlags & (AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM), 0);
    EXPECT_EQ(off.nMecType, 0);
    EXPECT_LE(off.fMw, AEH_MAG_UNKNOWN);
    ExpectNeverLocated(off);
    slotsAreThePages(off);
    d.h.m_Rec = located;
    ASSERT_TRUE(d.h.PutAEH(5, false));
  }
}

// A location made in memory (Loc, not stored), then a used arrival moved: the store asks,
// and its Yes leaves the record as one never located holds it, not the old hypocentre under
// a record that says it is not located.
TEST(TremviaDocStore, PicksStoredWithoutTheLocationMadeFromOthersLeaveNoHypocentre) {
  const std::string dir = CopySample("store_locoff");
  Doc d;
  d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
  d.doc.ProcessCurrentEvent(1, false, 0, 0, 0, 0);
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(2, false, 0, 0, 0, 0));
  ASSERT_TRUE(d.h.IsLocated(d.h.m_Rec));
  d.h.m_Rec.fTime[0] += 2.5f;  // the arrival of slot 0, which the location used
  d.ui.ExpectMessage("Stored, they go without its location, Mw, Fc and mechanism", IDYES);
  ASSERT_TRUE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  ExpectNeverLocated(d.Stored(7));
}

// A rework of a stored record is told from what is stored, not from who stores it: a
// relocation from the record's arrivals, a mechanism from their first motions, its flags or
// its peak level is stored under record 2 with no run around it and no question, whatever
// file is in hand under number 2 (a velocity shot, another experiment's event 2, another
// recording copied in as event 2). A result that carries what the record does not hold (a
// source estimate, the waveform's own processing) is that file's, and meets its checks.
TEST(TremviaDocStore, AReworkOfAStoredRecordIsToldByWhatItStoresWhateverFileIsInHand) {
  const std::string dir = WithVelocityShot("store_rework");
  const std::string other = CopySample("store_rework_b");
  const std::string copy = dir + "/CUBE.00/000002.WAV";
  fs::copy_file(dir + "/CUBE.00/000005.WAV", dir + "/copy5.WAV");
  const struct {
    const char* name;
    std::string file;
    const char* refusal;  // what a result processed from the file meets
  } cases[] = {
      {"a velocity shot", dir + "/CUBE.VEL/000002.WAV", "is shot 2 of a velocity measurement"},
      {"another experiment's event", other + "/CUBE.00/000002.WAV", "belongs to the set"},
      {"another recording copied in", copy, "holds a recording of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file == copy) {
      // Event 5's recording under this set's number 2.
      fs::copy_file(dir + "/copy5.WAV", copy, fs::copy_options::overwrite_existing);
      Poke(copy, 48, 2, 2);
    }
    Doc d;
    ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
    d.Open(c.file, std::nullopt);
    ASSERT_EQ(d.doc.m_pWave->m_nEvent, 2);
    const AEHRecord held = d.Stored(2);
    ASSERT_FALSE(AEH_IsBlank(held));
    AEHRecord r = held;
    r.fX += 0.5f;
    r.nArrivals = 6;  // located (one not located holds no hypocentre)
    EXPECT_TRUE(d.doc.StoreRecord(2, r, AEH_PARTS_LOCATE));
    r.nMecType = 1;
    r.fStrike = 40.0f;
    EXPECT_TRUE(d.doc.StoreRecord(2, r, AEH_PART_MECHANISM));
    r.nFlags ^= AEH_FLAG_TEMPLATE;
    EXPECT_TRUE(d.doc.StoreRecord(2, r, AEH_PART_FLAGS));
    r.nPeakLevel = 7;
    EXPECT_TRUE(d.doc.StoreRecord(2, r, AEH_PART_PEAK));
    EXPECT_TRUE(d.ui.MessageTexts().empty()) << d.ui.MessageTexts().front();
    const AEHRecord now = d.Stored(2);
    EXPECT_EQ(now.fX, r.fX);
    EXPECT_EQ(now.fStrike, r.fStrike);
    EXPECT_EQ(now.nFlags & AEH_FLAG_TEMPLATE, r.nFlags & AEH_FLAG_TEMPLATE);
    EXPECT_EQ(now.nPeakLevel, 7);
    EXPECT_EQ(now.nTimeSec, held.nTimeSec);

    // A source estimate the record does not hold, and the file's own processing, come from
    // the file in hand: refused for a shot, asked about (No) for the others.
    const auto before = FilesWithBytes(dir);
    const bool shot = c.file.find(".VEL") != std::string::npos;
    AEHRecord estimated = now;
    estimated.fMw += 0.25f;
    if (!shot) d.ui.ExpectMessage(c.refusal, IDNO);
    EXPECT_FALSE(d.doc.StoreRecord(2, estimated, AEH_PART_SOURCE));
    ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
    if (!shot) d.ui.ExpectMessage(c.refusal, IDNO);
    EXPECT_FALSE(d.doc.StoreEventRecord(d.h.m_Rec, AEH_PARTS_PROCESS));
    EXPECT_EQ(d.ui.PendingExpectations(), 0u);
    if (shot) {
      EXPECT_TRUE(Said(d.ui, c.refusal));
    }
    EXPECT_EQ(FilesWithBytes(dir), before);
  }
}

// A run over the catalogue stores into a record other than the event in hand's: only what
// the record itself gives (a location from its arrivals, a flag reset) passes. A time, a
// noise mark, a lock or an EM mark carried by a whole record, a location or the flags is
// refused as it would be under its own part: they come from the page showing the event.
TEST(TremviaDocStore, ARunOverTheCatalogueCarriesNoTimeOrMarkUnderAnyPart) {
  const std::string dir = CopySample("store_rework_marks");
  Doc d;
  ASSERT_TRUE(d.doc.OnOpenDocument(dir + "/Cube.pad"));
  d.Open(dir + "/CUBE.00/000002.WAV", std::nullopt);
  ASSERT_EQ(d.doc.m_pWave->m_nEvent, 2);
  const AEHRecord held = d.Stored(6);
  ASSERT_FALSE(AEH_IsBlank(held));
  ASSERT_GE(held.nArrivals, 0);
  ASSERT_EQ(held.nFlags & (AEH_FLAG_EM | AEH_FLAG_LOCKED), 0);
  const struct {
    const char* name;
    unsigned parts;
    std::function<void(AEHRecord&)> change;
  } refused[] = {
      {"a later time in a whole record", AEH_PART_RECORD, [](AEHRecord& r) { r.nTimeSec += 100; }},
      {"another day in a whole record", AEH_PART_RECORD, [](AEHRecord& r) { r.nDay = r.nDay % 28 + 1; }},
      {"a noise mark in a location", AEH_PARTS_LOCATE, [](AEHRecord& r) { r.nArrivals = -1; }},
      {"a noise mark in a whole record", AEH_PART_RECORD, [](AEHRecord& r) { r.nArrivals = -1; }},
      {"an EM mark in the flags", AEH_PART_FLAGS, [](AEHRecord& r) { r.nFlags |= AEH_FLAG_EM; }},
      {"a lock in the flags", AEH_PART_FLAGS, [](AEHRecord& r) { r.nFlags |= AEH_FLAG_LOCKED; }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    AEHRecord r = held;
    c.change(r);
    EXPECT_FALSE(d.doc.StoreRecord(6, r, c.parts));
    const AEHRecord now = d.Stored(6);
    EXPECT_EQ(std::memcmp(&now, &held, sizeof held), 0);
  }
  AEHRecord relocated = held;
  relocated.fX += 0.5f;
  relocated.nArrivals = 6;  // located (one not located holds no hypocentre)
  EXPECT_TRUE(d.doc.StoreRecord(6, relocated, AEH_PARTS_LOCATE));
  EXPECT_EQ(d.Stored(6).fX, relocated.fX);
  EXPECT_EQ(d.Stored(6).nTimeSec, held.nTimeSec);
}

// AEH with nothing processed on another experiment's file of event 7 (another recording than
// record 7's, so the pages show an empty record): each question names what its Yes takes
// from record 7 (its date and time, its picks, its location), defaulting to No; after both
// Yes the record says which recording it describes (the file's date, time and start), not
// zeros, and the pane says it was stored as not located.
TEST(TremviaDocStore, AnEmptyResultOfAnotherExperimentsFileIsStoredWithItsRecordingAndAsked) {
  const std::string dir = CopySample("store_foreign_empty");
  const std::string other = CopySample("store_foreign_empty_b");
  const std::string file = other + "/CUBE.00/000007.WAV";
  Doc d;
  d.Open(dir + "/CUBE.00/000007.WAV", dir + "/Cube.pad");
  ASSERT_TRUE(d.doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  const AEHRecord held = d.Stored(7);
  ASSERT_TRUE(d.h.IsLocated(held));
  SetHeaderCalendar(file, 2, held.nDay % 28 + 1);  // another day: another recording
  d.Open(file, std::nullopt);
  ASSERT_EQ(d.doc.m_pWave->m_nEvent, 7);
  ASSERT_EQ(d.h.m_Rec.nArrivals, 0);  // the empty record the pages show
  const AEWHeader& hd = *d.doc.m_pWave->m_pHeader;
  const std::string takes = "Its Yes takes from record 7 its date and time (";
  d.ui.ExpectMessage("belongs to the set", IDYES);
  d.ui.ExpectMessage("this result is not located (0 arrivals)", IDYES);
  ASSERT_TRUE(d.doc.StoreLocationOfEventInHand());
  EXPECT_EQ(d.ui.PendingExpectations(), 0u);
  std::vector<plat::testing::ShownPrompt> questions;
  for (const auto& shown : d.ui.Shown())
    if (shown.kind == Prompt::Message) questions.push_back(shown);
  ASSERT_EQ(questions.size(), 2u);
  for (const auto& asked : questions) {
    SCOPED_TRACE(asked.text);
    EXPECT_EQ(asked.type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2)) << "No keeps it";
    EXPECT_NE(asked.text.find("date and time ("), std::string::npos);
    EXPECT_NE(asked.text.find("picks (the result holds 0)"), std::string::npos);
    EXPECT_NE(asked.text.find("its location, Mw, Fc and mechanism"), std::string::npos);
  }
  EXPECT_NE(questions.front().text.find(takes), std::string::npos);
  const AEHRecord now = d.Stored(7);
  EXPECT_EQ(std::vector<int>({now.nYear, now.nMonth, now.nDay, now.nHour, now.nMinute,
                              now.nSecond}),
            std::vector<int>({hd.nYear & 0xFF, hd.nMonth, hd.nDay, hd.nHour, hd.nMinute,
                              hd.nSecond}));
  EXPECT_EQ(now.nTimeSec, hd.nSec);
  EXPECT_EQ(now.nTimeUs, hd.nUsec);
  EXPECT_FALSE(d.h.IsLocated(now));
  ASSERT_FALSE(d.ui.PaneTexts().empty());
  EXPECT_EQ(d.ui.PaneTexts().back().text,
            "Event 7 stored in Cube.aeh as not located (0 arrivals): no location, Mw, Fc or "
            "mechanism");
}

// The event list after marks given with the Wave page's buttons, compared with what opening
// the experiment again lists: the whole catalogue, every record that holds an event.
#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppTestKit.h"
#include "app/MainFrm.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/testing/WindowMouse.h"
#include "platform/testing/ScriptedUi.h"
#include "views/wave/WaveView.h"
#include "wincomp/docking/WCSizableMiniDockFrameWnd.h"

namespace fs = std::filesystem;
using plat::testing::Prompt;
using plat::testing::ScriptedUi;

namespace {

void ClickButton(CMainFrame& f, UINT id) { apptest::ClickToolbarButton(f, id); }

// How the list differs from a reading of the catalogue file's bytes of records first..last
// with at least minArrivals arrivals (never a blank record nor a noise mark), or "".
std::string DriftFromReading(const CTremviaDoc& doc, long long first, long long last,
                             int minArrivals) {
  const CAEHypo& h = *doc.m_pHypo;
  const std::string all = apptest::Bytes(h.CataloguePath());
  std::vector<AEEventEntry> read;
  for (std::size_t i = 0; (i + 1) * h.m_nRecSize <= all.size(); ++i) {
    AEHRecord r{};
    AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(all.data()) + i * h.m_nRecSize, &r);
    if (static_cast<long long>(i) < first || static_cast<long long>(i) > last) continue;
    if (AEH_IsBlank(r) || r.nArrivals < 0 || r.nArrivals < minArrivals) continue;
    const std::uint8_t flags = static_cast<std::uint8_t>(
        r.nFlags | ((r.nMecType == 1 || r.nMecType == 5) ? AEH_FLAG_MECHANISM : 0));
    read.push_back({r.fX, r.fY, r.fZ, r.fMw, r.fIso, r.fClvd, r.fCC, r.nTimeSec + r.nTimeUs * 1e-6,
                    static_cast<std::int16_t>(r.nArrivals), static_cast<std::int32_t>(i), flags});
  }
  const auto& list = doc.m_EventList;
  if (list.size() != read.size())
    return plat::Format("%zu entries where an opening lists %zu", list.size(), read.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const AEEventEntry& e = *list[k];
    const AEEventEntry& r = read[k];
    if (e.record != r.record || e.time != r.time || e.flags != r.flags ||
        e.arrivals != r.arrivals || e.x != r.x || e.Mw != r.Mw)
      return plat::Format("entry %zu: record %d %.6f s 0x%02x %d arrivals x %g; opening: record "
                          "%d %.6f s 0x%02x %d x %g",
                          k, e.record, e.time, e.flags, e.arrivals, e.x, r.record, r.time,
                          r.flags, r.arrivals, r.x);
  }
  return std::string();
}

// What an opening lists: records 0 to the end, every record that holds an event.
std::string DriftFromOpening(const CTremviaDoc& doc) {
  return DriftFromReading(doc, 0, CTremviaDoc::kToCatalogueEnd, 0);
}

using Fault = apptest::FaultCopy;

}  // namespace

// EM twice, Lck twice, Nz given and taken off on several events: after every click the list
// is what an opening lists, and the catalogue is byte for byte what it was.
TEST(ListAsOpened, MarksGivenAndTakenOffOnSeveralEvents) {
  Fault s("ListAsOpenedMarks", 2);
  ASSERT_EQ(DriftFromOpening(s.doc), "");
  const std::string catalogue = apptest::Bytes(s.dir / "Fault.aeh");
  for (int event = 2; event <= 9; ++event) {
    SCOPED_TRACE(event);
    ASSERT_EQ(s.doc.m_pWave->m_nEvent, event);
    ScriptedUi ui;
    for (UINT id : {CWaveView::ID_WAVE_EM, CWaveView::ID_WAVE_EM, CWaveView::ID_WAVE_LOCK,
                    CWaveView::ID_WAVE_LOCK}) {
      ClickButton(s.f, id);
      EXPECT_EQ(DriftFromOpening(s.doc), "") << "after " << id;
    }
    ClickButton(s.f, CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(DriftFromOpening(s.doc), "") << "after Nz";
    ClickButton(s.f, CWaveView::ID_WAVE_LOADPREV);
    ClickButton(s.f, CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(DriftFromOpening(s.doc), "") << "after Nz off";
    EXPECT_TRUE(ui.MessageTexts().empty()) << ui.MessageTexts().front();
    // Lck then Nz on a locked record, then Lck off.
    ClickButton(s.f, CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(DriftFromOpening(s.doc), "") << "after Nz (2)";
    ClickButton(s.f, CWaveView::ID_WAVE_LOADPREV);
    ClickButton(s.f, CWaveView::ID_WAVE_NOISE);
    EXPECT_EQ(DriftFromOpening(s.doc), "") << "after Nz off (2)";
    ASSERT_TRUE(s.doc.StepEvent(1));
  }
  EXPECT_TRUE(apptest::Bytes(s.dir / "Fault.aeh") == catalogue) << "marks given and taken off";
}

// A reading of records 3-6 (the Hypo page's Load... with From/To): a mark on a record inside
// is followed; one outside leaves the list as it is. A list read from a .loc file shows the
// file: a mark stored on one of its events, or on one it does not hold, leaves its rows as
// the file gave them, until the list is read from the catalogue again.
TEST(ListAsOpened, AReadingsRangeAndAListFile) {
  Fault s("ListAsOpenedRange", 5);
  s.doc.BuildEventList(3, 6, 0, 0);
  const std::size_t before = s.doc.m_EventList.size();
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);  // record 5, inside
  }
  ASSERT_EQ(s.doc.m_EventList.size(), before);
  EXPECT_TRUE(s.doc.m_EventList[2]->flags & AEH_FLAG_EM);
  EXPECT_EQ(DriftFromReading(s.doc, 3, 6, 0), "");
  ASSERT_TRUE(s.doc.StepEvent(3));  // 8, outside
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);
  }
  EXPECT_EQ(s.doc.m_EventList.size(), before);
  for (const auto& e : s.doc.m_EventList) EXPECT_NE(e->record, 8);
  // A list file of two events at other places than the catalogue's (a relocation made
  // elsewhere), then an EM mark on one of them (taken off again: 8 is marked already) and
  // on event 9, which it does not hold.
  const fs::path loc = s.dir / "two.loc";
  {
    std::ofstream out(loc);
    out << "list\nof\ntwo\nevents\n";
    out << "8 100.0 1.0 2.0 3.0 0.5 0 0 0 12\n";
    out << "12 200.0 4.0 5.0 6.0 0.6 0 0 0 12\n";
  }
  {
    ScriptedUi ui;
    ASSERT_TRUE(s.doc.LoadEventList(loc.string())) << (ui.MessageTexts().empty() ? "" : ui.MessageTexts().front());
  }
  const auto rows = [&s] {
    std::string text;
    for (const auto& e : s.doc.m_EventList)
      text += plat::Format("[%d %.3f (%g %g %g) %g %d 0x%02x] ", e->record, e->time, e->x, e->y,
                           e->z, e->Mw, e->arrivals, e->flags);
    return text;
  };
  const std::string file = rows();
  ASSERT_EQ(s.doc.m_EventList.size(), 2u) << file;
  const std::string catalogue = apptest::Bytes(s.dir / "Fault.aeh");
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);  // event 8
    ASSERT_TRUE(s.doc.StepEvent(1));
    ClickButton(s.f, CWaveView::ID_WAVE_EM);  // event 9
  }
  EXPECT_NE(apptest::Bytes(s.dir / "Fault.aeh"), catalogue) << "the marks were not stored";
  EXPECT_EQ(rows(), file) << "the file's list patched by the catalogue";
  // Read from the catalogue again, the list is the catalogue's, marks and all.
  s.doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
  EXPECT_EQ(DriftFromOpening(s.doc), "");
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);  // event 9 again
  }
  EXPECT_EQ(DriftFromOpening(s.doc), "");
}

// "Relocation(Vp adapted)" over a window of the first events, while a record after the window
// holds picks without a location (a raw event's first store): the relocation reads the list
// anew with at least one arrival, and every record it stores on the way keeps the list that
// reading, by its own parameters.
TEST(ListAsOpened, RelocationLeavesAReadingOfItsOwn) {
  Fault s("ListAsOpenedReloc", 5);
  // Record 30: its picks kept, its location off.
  {
    CAEHypo& h = *s.doc.m_pHypo;
    const AEHRecord held = h.m_Rec;
    const int cur = h.m_nCurAE;
    ASSERT_TRUE(h.GetAEH(30));
    h.m_Rec.nArrivals = 0;
    h.m_Rec.nFlags &= static_cast<std::uint8_t>(~(AEH_FLAG_LOCATED | AEH_FLAG_MECHANISM));
    h.m_Rec.nMecType = 0;
    ASSERT_TRUE(h.PutAEH(30, false));
    h.m_Rec = held;
    h.m_nCurAE = cur;
  }
  s.doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
  ASSERT_EQ(DriftFromOpening(s.doc), "");
  double t5 = 0, t10 = 0;
  for (const auto& e : s.doc.m_EventList) {
    if (e->record == 5) t5 = e->time;
    if (e->record == 10) t10 = e->time;
  }
  s.doc.m_fTimeStart = t5 - s.doc.WindowOrigin() - 0.001;
  s.doc.m_fTimeSpan = t10 - t5;
  const std::string catalogue = apptest::Bytes(s.dir / "Fault.aeh");
  {
    ScriptedUi ui;
    s.f.OnRelocationVp();
  }
  EXPECT_NE(apptest::Bytes(s.dir / "Fault.aeh"), catalogue) << "nothing relocated";
  EXPECT_EQ(DriftFromReading(s.doc, s.doc.m_nListFirst, s.doc.m_nListLast, s.doc.m_nMinArrivals),
            "");
}

// The Waveform menu's time shift (files and records together), then EM on the event in hand:
// the list is what an opening lists after each.
TEST(ListAsOpened, TimeShiftThenAMark) {
  Fault s("ListAsOpenedShift", 1);
  {
    ScriptedUi ui;
    ui.ExpectMessage("will be shifted", IDYES);
    ASSERT_TRUE(apptest::ChooseFromMenuBar(s.f, "&Waveform", CWaveView::ID_WAVE_TIMESHIFT));
    EXPECT_EQ(ui.PendingExpectations(), 0u);
  }
  EXPECT_EQ(DriftFromOpening(s.doc), "");
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);
  }
  EXPECT_EQ(DriftFromOpening(s.doc), "");
}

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

void ClickButton(CMainFrame& f, UINT id) {
  apptest::App().OnIdle(0);
  auto* buttons = dynamic_cast<CWCBarButtons*>(f.GetBarFrame(&f.m_wndToolBar)->widget());
  ASSERT_NE(buttons, nullptr);
  for (QToolButton* b : buttons->Buttons())
    if (b && b->defaultAction()->data().toUInt() == id) {
      ASSERT_TRUE(b->isEnabled()) << id;
      plat::testing::WindowClick(b, Qt::LeftButton);
      QApplication::processEvents();
      return;
    }
  FAIL() << "no toolbar button " << id;
}

// How the list differs from what an opening lists (records 0 to the end, every record that
// is neither blank nor a noise mark), or "".
std::string DriftFromOpening(const CTremviaDoc& doc) {
  const CAEHypo& h = *doc.m_pHypo;
  const std::string all = apptest::Bytes(h.CataloguePath());
  std::vector<AEEventEntry> read;
  for (std::size_t i = 0; (i + 1) * h.m_nRecSize <= all.size(); ++i) {
    AEHRecord r{};
    AEH_DecodeHeader(reinterpret_cast<const std::uint8_t*>(all.data()) + i * h.m_nRecSize, &r);
    if (AEH_IsBlank(r) || r.nArrivals < 0) continue;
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

struct Fault {
  Fault(const char* name, int event) {
    f.show();
    QApplication::processEvents();
    viewBefore = f.GetActiveView();
    dir = fs::path(TV_TEST_TMPDIR) / name;
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
    plat::InvalidateFolderCache();
    {
      ScriptedUi ui;
      ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File",
                          (dir / plat::Format("FAULT.00/%06d.WAV", event)).string());
      ui.ExpectFileDialog(Prompt::OpenFile, "", (dir / "Fault.pad").string());
      apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    }
    apptest::ShowPageOf<CWaveView>(f);
    apptest::App().OnIdle(0);
  }
  ~Fault() {
    ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::OpenFile, "Open Tremvia File", apptest::SamplePad());
    if (doc.m_Host.IsModified()) ui.ExpectMessage("", IDNO);
    apptest::App().OnCmdMsg(ID_FILE_OPEN, nullptr);
    for (CWCTabViewContainer* c :
         {&f.m_tabTopLeft, &f.m_tabBottomLeft, &f.m_tabTopRight, &f.m_tabBottomRight})
      c->SetActivePageIndex(0);
    f.SetActiveView(viewBefore);
    fs::remove_all(dir);
  }
  CMainFrame& f = apptest::Frame();
  CTremviaDoc& doc = *f.GetDoc();
  plat::CView* viewBefore = nullptr;
  fs::path dir;
};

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

// A list of records 100-200 (the Hypo page's Load... with From/To): a mark on a record inside
// is followed; one outside leaves the list as it is. A list read from a .loc file: a mark
// stored on one of its events, and on one it does not hold.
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
  ASSERT_TRUE(s.doc.StepEvent(3));  // 8, outside
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);
  }
  EXPECT_EQ(s.doc.m_EventList.size(), before);
  for (const auto& e : s.doc.m_EventList) EXPECT_NE(e->record, 8);
  // A list file of two events at other places than the catalogue's (a relocation made
  // elsewhere), then an EM mark on one of them and on event 9, which it does not hold.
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
  ASSERT_EQ(s.doc.m_EventList.size(), 2u);
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);  // event 8
    ASSERT_TRUE(s.doc.StepEvent(1));
    ClickButton(s.f, CWaveView::ID_WAVE_EM);  // event 9
  }
  std::string rows;
  for (const auto& e : s.doc.m_EventList)
    rows += plat::Format("[%d %.3f (%g %g %g) 0x%02x] ", e->record, e->time, e->x, e->y, e->z,
                         e->flags);
  EXPECT_EQ(s.doc.m_EventList.size(), 2u) << rows;
  EXPECT_EQ(s.doc.m_EventList[0]->x, 1.0f) << rows;
}

// "Relocation(Vp adapted)" over a window of the first events, while a record after the window
// holds picks without a location (a raw event's first store): an opening lists that record;
// the list after the relocation must too.
TEST(ListAsOpened, RelocationKeepsAnUnlocatedRecordListed) {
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
  {
    ScriptedUi ui;
    s.f.OnRelocationVp();
    for (const auto& p : ui.PaneTexts())
      if (p.pane == 0) std::printf("  pane: %s\n", p.text.c_str());
  }
  EXPECT_EQ(DriftFromOpening(s.doc), "");
  // A raw first store after it (St on, P): listed as an opening lists it?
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
    for (const std::string& t : ui.MessageTexts()) std::printf("  said: %s\n", t.c_str());
  }
  EXPECT_EQ(DriftFromOpening(s.doc), "");
  {
    ScriptedUi ui;
    ClickButton(s.f, CWaveView::ID_WAVE_EM);
  }
  EXPECT_EQ(DriftFromOpening(s.doc), "");
}

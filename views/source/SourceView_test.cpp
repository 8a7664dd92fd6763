#include "views/source/SourceView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWave.h"
#include "base/numerics/KZ_EQMT.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "base/plot/view/KZ_View_testkit.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"

namespace fs = std::filesystem;
using plat::DcOpKind;

namespace {

// Runs nothing on a command: records which one a click chose.
class ClickView : public CSourceView {
 public:
  bool OnCmdMsg(UINT id, plat::CCmdUI* ui) override {
    if (ui) return CSourceView::OnCmdMsg(id, ui);
    ran.push_back(id);
    return true;
  }
  void RenderPageToDIB() override {
    ++renders;
    CSourceView::RenderPageToDIB();
  }
  std::vector<UINT> ran;
  int renders = 0;
};

// Four sensors around a hypocentre at the origin: due east on the horizon, north 45
// degrees up, west on the horizon, and one straight above on the axis. A catalogue of
// `kRecords` records, all with four arrivals.
constexpr int kRecords = 5;

class SourcePage : public testing::Test {
 protected:
  static void SetUpTestSuite() { plat::testing::EnsureQtApp(); }
  void SetUp() override {
    doc.m_pHypo = std::make_unique<CAEHypo>();
    doc.m_pWave = std::make_unique<CAEWave>();
    CAEHypo& h = *doc.m_pHypo;
    h.m_nSensors = 4;
    h.m_pSensorXYZ[0] = {10, 0, 0};
    h.m_pSensorXYZ[1] = {0, 10, 10};
    h.m_pSensorXYZ[2] = {-10, 0, 0};
    h.m_pSensorXYZ[3] = {0, 0, 10};
    for (int s = 0; s < 4; ++s) h.m_pSensorSign[s] = 1.0f;
    h.m_strTitle = "Test run";
    ASSERT_TRUE(doc.m_pWave->Allocate(4, 1024, 10));
    path = std::string(TV_TEST_TMPDIR) + "/source_page.aeh";
    { std::ofstream(path, std::ios::binary); }
    { std::ofstream(std::string(TV_TEST_TMPDIR) + "/source_page.pad"); }  // its experiment
    h.m_fpAEH = std::make_unique<plat::RecordFile>();
    ASSERT_TRUE(h.m_fpAEH->Open(*plat::CataloguePath::Of(path), "r+b"));
    h.m_nRecSize = 128 + 18 * 4;
    h.m_nHeaderSize = 128;
    for (int i = 0; i < kRecords; ++i) {
      h.m_Rec = Record(i, 0);
      ASSERT_TRUE(h.PutAEH(i, false));
    }
    ASSERT_TRUE(h.GetAEH(0));
    view.SetData(&doc);
    view.resize(800, 800);
    view.OnInitialUpdate();
  }
  void TearDown() override {
    doc.m_pHypo->m_fpAEH.reset();
    fs::remove(path);
  }
  static AEHRecord Record(int index, int type) {
    AEHRecord r{};
    r.nIndex = index;
    r.nArrivals = 4;
    r.nMecType = static_cast<std::int8_t>(type);
    for (int s = 0; s < 4; ++s) {
      r.nSensor[s] = static_cast<std::int8_t>(s);
      r.nPolarity[s] = static_cast<std::int8_t>(s % 2 ? -1 : 1);
      r.fAmp[s] = 10.0f;
      r.fSN[s] = 5.0f;
    }
    r.fStrike = 30;
    r.fDip = 60;
    r.fRake = 90;
    return r;
  }
  std::unique_ptr<plat::RecordingDc> Record() {
    auto dc = std::make_unique<plat::RecordingDc>();
    view.DrawPlot(dc.get());
    return dc;
  }
  // The last text op saying `text` (sensor numbers come after the mechanism drawings,
  // whose colour bar has numbers of its own).
  static const plat::DcOp* Text(const plat::RecordingDc& dc, const std::string& text) {
    const plat::DcOp* found = nullptr;
    for (const plat::DcOp* op : dc.OpsOf(DcOpKind::Text))
      if (op->text == text) found = op;
    return found;
  }
  std::vector<std::uint8_t> CatalogueBytes() const {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};
  ClickView view;
  std::string path;
};

}  // namespace

// Sensor marks sit at R = 4000 tan(theta/2) from the sphere's centre; a shear record (types
// 1 and 5) moves them onto the beach ball's sphere and gets the radiation pattern.
TEST_F(SourcePage, MarksHeadingAndSpheresByType) {
  struct Case {
    int type;
    const char* heading;
    int xCentre;
  };
  const Case cases[] = {{0, "S(0 0 0) AE#(0)", 5000},
                        {1, "S(0 0 0) AE#(0), Type-S", 15000},
                        {2, "S(0 0 0) AE#(0), Type-T", 5000},
                        {5, "S(0 0 0) AE#(0), Type-S", 15000},
                        {7, "S(0 0 0) AE#(0)", 5000}};
  const double r45 = 4000 * std::tan(std::numbers::pi / 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    doc.m_pHypo->m_Rec.nMecType = static_cast<std::int8_t>(c.type);
    auto dc = Record();
    ASSERT_NE(Text(*dc, c.heading), nullptr);
    ASSERT_NE(Text(*dc, "Test run"), nullptr);
    // Sensor numbers are written at (X + 200, Y + 10), the marks projected into the lower
    // hemisphere as the ball is: the upward ray to the north at its antipode in the south,
    // the horizontal ones at their own azimuth, the vertical one in the centre.
    struct Mark {
      const char* n;
      double x, y;
    };
    for (const Mark m :
         {Mark{"1", c.xCentre + 4000.0, -4500}, Mark{"2", c.xCentre + 0.0, -4500 - r45},
          Mark{"3", c.xCentre - 4000.0, -4500}, Mark{"4", c.xCentre + 0.0, -4500}}) {
      const plat::DcOp* t = Text(*dc, m.n);
      ASSERT_NE(t, nullptr) << m.n;
      EXPECT_NEAR(t->points[0].x - 200, m.x, 1.0) << m.n;
      EXPECT_NEAR(t->points[0].y - 10, m.y, 1.0) << m.n;
    }
    // The beach ball's sphere comes with the shear types only: any op right of x = 11000.
    bool right = false;
    for (const plat::DcOp& op : dc->Ops())
      for (const POINT& p : op.points) right = right || p.x > 11000;
    EXPECT_EQ(right, c.xCentre == 15000);
  }
}

// Arrival slots get a V mark and a circle scaled by amplitude; the other slots a 100-unit
// circle when they have a polarity and always a 200-unit dash. Slots naming no sensor of
// the table are left out; the on-axis sensor is drawn without a division by zero.
TEST_F(SourcePage, ArrivalsDashesAndBadSensorIndices) {
  CAEHypo& h = *doc.m_pHypo;
  h.m_Rec.nArrivals = 2;
  h.m_Rec.nPolarity[3] = 0;
  h.m_nMecSensCorr = 2;
  auto dc = Record();
  const auto ellipses = dc->OpsOf(DcOpKind::Ellipse);
  // The sphere, two arrival circles (amplitudes give 100..500), slot 2's 100-unit circle.
  ASSERT_EQ(ellipses.size(), 4u);
  EXPECT_EQ(ellipses[3]->rect.right - ellipses[3]->rect.left, 200);
  int dashes = 0, vs = 0;
  for (const plat::DcOp* op : dc->OpsOf(DcOpKind::Polyline)) vs += op->points.size() == 3;
  for (const plat::DcOp* op : dc->OpsOf(DcOpKind::LineTo))
    dashes += op->points.size() == 2 && op->points[0].y == op->points[1].y &&
              std::abs(op->points[1].x - op->points[0].x) == 200;
  EXPECT_EQ(vs, 2);
  EXPECT_EQ(dashes, 2);

  h.m_Rec.nSensor[1] = 40;
  h.m_Rec.nSensor[2] = -3;
  h.m_Rec.nArrivals = 4;
  view.m_bShowWave = 1;
  doc.m_pWave->m_pPickTime[0] = 100.0f;  // sample 1000: the snippet runs past the record
  auto bad = Record();
  EXPECT_EQ(Text(*bad, "41"), nullptr);
  EXPECT_NE(Text(*bad, "1"), nullptr);
  int snippets = 0;
  for (const plat::DcOp* op : bad->OpsOf(DcOpKind::Polyline))
    if (op->points.size() > 3) {
      ++snippets;
      EXPECT_EQ(op->points.size(), 1024u - (1000 - 19));
      EXPECT_EQ(op->points[0].x, 9000 - 380);  // sensor 1 east on the horizon: X = 9000
    }
  EXPECT_EQ(snippets, 1);
}

// An event never processed: its record has no arrivals and every slot names sensor 1.
// Each sensor's number stands at its own mark, not all of them at sensor 1's place.
TEST_F(SourcePage, AnUnprocessedRecordShowsEachSensorAtItsOwnPlace) {
  doc.m_pHypo->m_Rec = AEHRecord{};
  auto dc = Record();
  std::set<std::pair<int, int>> places;
  for (int s = 0; s < 4; ++s) {
    const plat::DcOp* t = Text(*dc, std::to_string(s + 1));
    ASSERT_NE(t, nullptr) << s;
    places.insert({t->points[0].x, t->points[0].y});
  }
  EXPECT_EQ(places.size(), 4u);
  int ones = 0;
  for (const plat::DcOp* op : dc->OpsOf(DcOpKind::Text)) ones += op->text == "1";
  EXPECT_EQ(ones, 1);
  // Sensor 1 due east on the horizon: its mark at the right edge of the sphere.
  EXPECT_EQ(Text(*dc, "1")->points[0].x, 9000 + 200);
  // Sensor 4 straight above: drawn at the centre.
  EXPECT_EQ(Text(*dc, "4")->points[0].x, 5000 + 200);
}

// Location reorders the arrival slots: polarity and S/N are read from the slot, the
// amplitude from the sensor the slot names. Each sensor's circle, fill and tick must be its
// own, whatever slot it sits in.
TEST_F(SourcePage, SlotsOutOfSensorOrder) {
  CAEHypo& h = *doc.m_pHypo;
  AEHRecord& r = h.m_Rec;
  r.nMecType = 0;
  h.m_nMecSensCorr = 0;
  const int slotSensor[4] = {2, 0, 3, 1};
  const int slotPol[4] = {-1, 1, -1, 1};
  const float slotSN[4] = {2.0f, 4.0f, 6.0f, 8.0f};
  const float sensorAmp[4] = {40.0f, 10.0f, 30.0f, 20.0f};
  for (int i = 0; i < 4; ++i) {
    r.nSensor[i] = static_cast<std::int8_t>(slotSensor[i]);
    r.nPolarity[i] = static_cast<std::int8_t>(slotPol[i]);
    r.fSN[i] = slotSN[i];
    r.fAmp[i] = sensorAmp[i];
  }
  view.m_bShowWave = 1;
  for (float& t : doc.m_pWave->m_pPickTime) t = 20.0f;  // sample 200
  auto dc = Record();
  const double k = 150.0 / (40.0 + 0.1);
  for (int i = 0; i < 4; ++i) {
    const int s = slotSensor[i];
    SCOPED_TRACE(s);
    const plat::DcOp* t = Text(*dc, std::to_string(s + 1));
    ASSERT_NE(t, nullptr);
    const int X = t->points[0].x - 200, Y = t->points[0].y - 10;
    const plat::DcOp* circle = nullptr;
    for (const plat::DcOp* op : dc->OpsOf(DcOpKind::Ellipse))
      if ((op->rect.left + op->rect.right) / 2 == X && (op->rect.top + op->rect.bottom) / 2 == Y)
        circle = op;
    ASSERT_NE(circle, nullptr);
    const int radius = std::clamp(static_cast<int>(sensorAmp[s] * k), 100, 500);
    EXPECT_EQ((circle->rect.right - circle->rect.left) / 2, radius);
    EXPECT_EQ(circle->state.brush.Color(), slotPol[i] < 0 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    // The tick runs from the mark up for an up motion, down for a down motion.
    const int L = static_cast<int>(slotSN[i] * 50.0f);
    bool tick = false;
    for (const plat::DcOp* op : dc->OpsOf(DcOpKind::LineTo))
      tick = tick || (op->points[0].x == X && op->points[0].y == Y && op->points[1].x == X &&
                      op->points[1].y == Y + slotPol[i] * L);
    EXPECT_TRUE(tick);
  }
}

TEST_F(SourcePage, ClickZonesAndDrags) {
  const POINT origin = view.PageFromClient({0, 0});
  const POINT far = view.PageFromClient({800, 800});
  const int w = far.x - origin.x;
  struct Case {
    int x;
    UINT id;
  };
  for (const Case c :
       {Case{w / 10, CSourceView::ID_SRC_PREVSHEAR}, Case{w / 2, CSourceView::ID_SRC_SHEAR},
        Case{w * 9 / 10, CSourceView::ID_SRC_NEXTSHEAR}})
    EXPECT_EQ(view.ZoneCommand({c.x, -100}), c.id) << c.x;

  view.OnLButtonDown(0, {80, 100});
  view.OnLButtonUp(0, {82, 100});
  view.OnLButtonDown(0, {400, 100});
  view.OnLButtonUp(0, {404, 100});  // four pixels at 96 dpi are 105 units: a drag
  view.OnLButtonDown(0, {720, 100});
  view.OnLButtonUp(0, {720, 103});
  EXPECT_EQ(view.ran,
            (std::vector<UINT>{CSourceView::ID_SRC_PREVSHEAR, CSourceView::ID_SRC_NEXTSHEAR}));
}

// A locked record and a record the catalogue has moved away from are refused with the
// catalogue left byte for byte; an open record is written at its own index.
TEST_F(SourcePage, ClassificationWritesOnlyTheCurrentRecord) {
  CAEHypo& h = *doc.m_pHypo;
  ASSERT_TRUE(h.GetAEH(2));
  const auto before = CatalogueBytes();
  {
    plat::testing::ScriptedUi ui;
    h.m_Rec.nFlags |= AEH_FLAG_LOCKED;
    for (UINT id :
         {CSourceView::ID_SRC_SHEAR, CSourceView::ID_SRC_TENSILE, CSourceView::ID_SRC_CLOSURE})
      view.CSourceView::OnCmdMsg(id, nullptr);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>(3, "Locked event!"));
    EXPECT_EQ(CatalogueBytes(), before);
    EXPECT_TRUE(host.Hints().empty());
  }
  h.m_Rec.nFlags = 0;
  {
    plat::testing::ScriptedUi ui;
    // "Next event" past the end: the read fails, the record stays, the index moves on.
    ASSERT_TRUE(h.GetAEH(kRecords - 1));
    view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_NEXT, nullptr);
    EXPECT_EQ(h.m_nCurAE, kRecords);
    EXPECT_EQ(h.m_Rec.nIndex, kRecords - 1);
    view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_TENSILE, nullptr);
    EXPECT_EQ(CatalogueBytes(), before);
    EXPECT_EQ(ui.Beeps().size(), 1u);
    // The step past the end is said, and so is the refused store.
    ASSERT_EQ(ui.PaneTexts().size(), 2u);
    EXPECT_EQ(ui.PaneTexts()[0].text,
              "No event after event " + std::to_string(kRecords - 1) +
                  ": the catalogue ends there.");
    EXPECT_EQ(ui.PaneTexts()[1].pane, 0);
    EXPECT_EQ(h.GetNumAE(), kRecords);
  }
  ASSERT_TRUE(h.GetAEH(2));
  view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_CLOSURE, nullptr);
  EXPECT_EQ(host.Hints(), std::vector<LONG>{16});
  AEHRecord back{};
  ASSERT_TRUE(h.GetAEH(2, &back));
  EXPECT_EQ(back.nMecType, 3);
  ASSERT_TRUE(h.GetAEH(3, &back));
  EXPECT_EQ(back.nMecType, 0);
}

// "Next event" passes blank records (a catalogue numbered from 950 holds 950 of them before
// its first event) and says so; with only blank records after it the page stays.
TEST_F(SourcePage, NextEventPassesBlankRecords) {
  CAEHypo& h = *doc.m_pHypo;
  for (int i : {1, 2, 4}) {
    h.m_Rec = AEHRecord{};
    h.m_Rec.nIndex = i;
    ASSERT_TRUE(h.PutAEH(i, false));
  }
  ASSERT_TRUE(h.GetAEH(0));
  h.m_nCurAE = 0;
  plat::testing::ScriptedUi ui;
  view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_NEXT, nullptr);
  EXPECT_EQ(h.m_Rec.nIndex, 3);
  EXPECT_EQ(h.m_nCurAE, 3);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text, "Foc: record 3 shown, 2 blank record(s) passed");
  view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_NEXT, nullptr);
  EXPECT_EQ(h.m_Rec.nIndex, 3);
  EXPECT_EQ(h.m_nCurAE, 3);
  EXPECT_EQ(ui.PaneTexts().back().text, "No event after record 3: only blank records follow.");
}

// The searches start beside the current record, so they step from one shear record to
// the next; when none is found the current record stays. Only a changed event loads its
// waveform and sends hint 31.
TEST_F(SourcePage, ShearSearches) {
  CAEHypo& h = *doc.m_pHypo;
  for (int i : {1, 3}) {
    h.m_Rec = Record(i, i == 1 ? 1 : 5);
    ASSERT_TRUE(h.PutAEH(i, false));
  }
  struct Case {
    int start, step;
    int endRecord;
    bool hint;
  };
  const Case cases[] = {
      {0, 1, 1, true},    // up to the type-1 record
      {1, 1, 3, true},    // from a shear record on to the next one
      {3, -1, 1, true},   // and back
      {3, 1, 3, false},   // nothing above: the record stays
      {1, -1, 1, false},  // record 0 is no shear event: the record stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start * 10 + c.step);
    host.updates.clear();
    ASSERT_TRUE(h.GetAEH(c.start));
    plat::testing::ScriptedUi ui;
    view.OnShearSearch(c.step);
    EXPECT_EQ(h.m_Rec.nIndex, c.endRecord);
    EXPECT_EQ(h.m_nCurAE, c.endRecord);
    EXPECT_EQ(host.Hints(), c.hint ? std::vector<LONG>{31} : std::vector<LONG>{});
    // A search that finds nothing says so; one that finds an event without a waveform
    // file says that the Wave page (and the window's title) stay with the event shown.
    if (c.hint) {
      ASSERT_EQ(ui.PaneTexts().size(), 1u);
      EXPECT_EQ(ui.PaneTexts()[0].text.rfind(plat::Format("Shear event %d has no waveform file",
                                                           c.endRecord),
                                             0),
                0u)
          << ui.PaneTexts()[0].text;
    } else {
      ASSERT_EQ(ui.PaneTexts().size(), 1u);
      EXPECT_EQ(ui.PaneTexts()[0].text, std::string("No shear event ") +
                                            (c.step > 0 ? "after" : "before") + " event " +
                                            std::to_string(c.start) + ".");
    }
  }
  // Record 0 is an event like the others: a shear record there is found going down.
  h.m_Rec = Record(0, 1);
  ASSERT_TRUE(h.PutAEH(0, false));
  ASSERT_TRUE(h.GetAEH(1));
  host.updates.clear();
  plat::testing::ScriptedUi ui;
  view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_PREVSHEAR, nullptr);
  EXPECT_EQ(h.m_Rec.nIndex, 0);
  EXPECT_EQ(host.Hints(), std::vector<LONG>{31});
  EXPECT_EQ(ui.PaneTexts().size(), 1u);
}

// "Shear crack ..." without a shear solution says why and stores nothing: the record keeps
// the mechanism it had. First motions all of one sign classify the event all the same.
TEST_F(SourcePage, ShearCrackWithoutSolutionSaysWhy) {
  CAEHypo& h = *doc.m_pHypo;
  h.m_Rec = Record(2, 1);  // a stored shear solution
  ASSERT_TRUE(h.PutAEH(2, false));
  const auto before = CatalogueBytes();
  struct Case {
    int minFM;
    const char* text;
  };
  const Case cases[] = {
      {14, "No shear solution for event 2: 4 first motions, fewer than nP = 14; nothing stored."},
      {4,
       "No shear solution for event 2: 2 up and 2 down first motions, nU = 5 and nD = 8 "
       "needed; nothing stored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minFM);
    h.m_nMecMinFM = c.minFM;
    ASSERT_TRUE(h.GetAEH(2));
    host.updates.clear();
    plat::testing::ScriptedUi ui;
    view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_SHEAR, nullptr);
    ASSERT_EQ(ui.PaneTexts().size(), 1u);
    EXPECT_EQ(ui.PaneTexts()[0].text, c.text);
    EXPECT_EQ(ui.Beeps().size(), 1u);
    EXPECT_EQ(h.m_Rec.nMecType, 1);
    EXPECT_EQ(CatalogueBytes(), before);
    EXPECT_TRUE(host.Hints().empty());
  }
  // All four first motions up (as stored: with no event in hand the mechanism is solved
  // from the record's own arrivals): a tensile source, stored and announced.
  for (int s = 0; s < 4; ++s) h.m_Rec.nPolarity[s] = 1;
  ASSERT_TRUE(h.PutAEH(2, false));
  ASSERT_TRUE(h.GetAEH(2));
  host.updates.clear();
  plat::testing::ScriptedUi ui;
  view.CSourceView::OnCmdMsg(CSourceView::ID_SRC_SHEAR, nullptr);
  ASSERT_EQ(ui.PaneTexts().size(), 1u);
  const std::string& said = ui.PaneTexts()[0].text;
  EXPECT_EQ(said.rfind("Event 2 stored as a tensile source in ", 0), 0u) << said;
  EXPECT_TRUE(said.ends_with(" (all first motions up)")) << said;
  EXPECT_EQ(host.Hints(), std::vector<LONG>{16});
  AEHRecord back{};
  ASSERT_TRUE(h.GetAEH(2, &back));
  EXPECT_EQ(back.nMecType, 2);
}

// The page drawn at 96 dpi: the radiation pattern is red (compressional first motions)
// around the mechanism's T axis and blue (dilatational) around its P axis.
TEST_F(SourcePage, BeachBallQuadrantsAgreeWithTheAxes) {
  CAEHypo& h = *doc.m_pHypo;
  h.m_nSensors = 0;  // no sensor marks over the sphere
  h.m_Rec.nMecType = 1;
  // Both axes plunge about 43 degrees: each lies well inside the ball, in the middle of
  // its quadrant.
  h.m_Rec.fStrike = 20;
  h.m_Rec.fDip = 15;
  h.m_Rec.fRake = 0;
  KZ_EQMT mt;
  const double deg = std::numbers::pi / 180;
  mt.SetMechanism(20 * deg, 15 * deg, 0);

  const double px = 96.0 / 2540;
  QImage image(static_cast<int>(20000 * px) + 1, static_cast<int>(20000 * px) + 1,
               QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    plat::CImageDC dc(&image, 96, 96);
    dc.SetMapMode(MM_HIMETRIC);
    view.DrawWithViewFont(&dc);
  }
  // An axis (pointing down) in the stereographic lower-hemisphere projection on the
  // radiation sphere at (5000, -4500), moved 250 units sideways off the axis' own mark.
  auto probe = [&](const KZ_Vector3D& axis) {
    const double theta = std::acos(-axis.z), hr = std::hypot(axis.x, axis.y);
    EXPECT_GT(theta, 15 * deg);
    EXPECT_LT(theta, 75 * deg);
    const double r = 4000 * std::tan(theta / 2);
    const double ux = axis.x / hr, uy = axis.y / hr;
    const double x = 5000 + r * ux - 250 * uy, y = -4500 + r * uy + 250 * ux;
    return image.pixelColor(static_cast<int>(x * px), static_cast<int>(-y * px));
  };
  const QColor t = probe(mt.T), p = probe(mt.P);
  EXPECT_GT(t.red(), 200);
  EXPECT_LT(t.blue(), 80);
  EXPECT_GT(p.blue(), 200);
  EXPECT_LT(p.red(), 80);
}

// The page picture the view renders (radiation cells and fills written straight into the
// bitmap, sensor discs from sprites) is the picture of the same page drawn through the
// painter alone, for shear events of several mechanisms.
TEST_F(SourcePage, PagePictureIsThePainterOnes) {
  CAEHypo& h = *doc.m_pHypo;
  h.m_Rec.nMecType = 1;
  for (const float strike : {0.0f, 30.0f, 137.0f}) {
    SCOPED_TRACE(strike);
    h.m_Rec.fStrike = strike;
    h.m_Rec.fRake = strike - 90;
    view.OnUpdate(nullptr, HINT_SOURCE, nullptr);
    const QImage drawn = plat::PackedDibToImage(view.m_hDIB.data(), view.m_hDIB.Size());
    ASSERT_FALSE(drawn.isNull());
    const auto [inked, differ] = kz_test::CompareWithPlainDrawing(view, drawn);
    EXPECT_GT(inked, 50000);
    EXPECT_LE(differ, 20);  // the odd edge pixel of a stamped disc
  }
}

// The page follows the record writes by what it shows: a write that leaves the record in
// hand's drawn fields as they were (a mark, a lock) keeps the picture; one that changes a
// polarity, the mechanism or, with the waveforms on, a pick draws it again, as a drawing
// afresh draws it.
TEST_F(SourcePage, RecordWritesRedrawOnlyWhatThePageShows) {
  CAEHypo& h = *doc.m_pHypo;
  view.show();
  QApplication::processEvents();
  view.OnUpdate(nullptr, HINT_SOURCE, nullptr);
  ASSERT_FALSE(view.m_hDIB.empty());
  auto store = [&](auto change) {
    change(h.m_Rec);
    ASSERT_TRUE(h.PutAEH(h.m_Rec.nIndex, false));
    doc.ListRecordsAsStored({h.m_Rec.nIndex});
    EXPECT_TRUE(view.FollowList()) << "every record write moves the count the page follows";
  };
  auto picture = [&] { return plat::PackedDibToImage(view.m_hDIB.data(), view.m_hDIB.Size()); };
  const struct {
    const char* what;
    void (*change)(AEHRecord&);
    bool drawn;
  } cases[] = {
      {"EM mark", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }, false},
      {"lock", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_LOCKED; }, false},
      {"corner frequency", [](AEHRecord& r) { r.fFc += 1000; }, false},
      {"polarity", [](AEHRecord& r) { r.nPolarity[1] = static_cast<std::int8_t>(-r.nPolarity[1]); },
       true},
      {"mechanism", [](AEHRecord& r) { r.nMecType = 1; }, true},
      {"amplitude", [](AEHRecord& r) { r.fAmp[2] *= 3; }, true},
      {"hypocentre", [](AEHRecord& r) { r.fZ += 2; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = view.renders;
    const QImage kept = picture();
    store(c.change);
    EXPECT_EQ(view.renders - before, c.drawn ? 1 : 0);
    const QImage shown = picture();
    view.Refresh();
    EXPECT_EQ(shown, picture()) << "the picture shown is the page drawn afresh";
    if (c.drawn) {
      EXPECT_NE(shown, kept);
    }
  }
  // Another record's write leaves the page as it is; with the waveforms on, a pick moved
  // on the event in hand draws it again at the next write.
  const int before = view.renders;
  {
    AEHRecord r = Record(3, 2);
    std::swap(r, h.m_Rec);
    ASSERT_TRUE(h.PutAEH(3, false));
    std::swap(r, h.m_Rec);
    doc.ListRecordsAsStored({3});
    view.FollowList();
  }
  EXPECT_EQ(view.renders, before);
  view.m_bShowWave = 1;
  view.Refresh();
  const int shown = view.renders;
  doc.m_pWave->m_pPickTime[0] += 5.0f;
  store([](AEHRecord&) {});
  EXPECT_EQ(view.renders, shown + 1);
}

// "Export Picture..." in the desktop's save dialog: a name typed without an extension is
// written in the format of the filter shown (the first, a Windows metafile), not refused as
// a format the picture cannot be written in.
TEST_F(SourcePage, ExportPictureGivesATypedNameTheFiltersExtension) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/source_export";
  fs::remove_all(dir);
  fs::create_directories(dir);
  plat::QtUiServices qt;
  plat::UiServices* before = plat::InstallUi(&qt);
  QStringList boxes;
  bool typed = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes << box->text();
      QTest::keyClick(box, Qt::Key_Return);
    } else if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
      auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
      if (typed || !edit) {
        dlg->reject();
        return;
      }
      typed = true;
      edit->setText(QString::fromStdString(dir + "/foc"));
      QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
    }
  });
  driver.start(50);
  view.CSourceView::OnCmdMsg(KZ_View::ID_FILE_EXPORT_PICTURE, nullptr);
  driver.stop();
  plat::InstallUi(before);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
  ASSERT_TRUE(fs::exists(dir + "/foc.wmf"));
  std::ifstream in(dir + "/foc.wmf", std::ios::binary);
  unsigned char magic[4] = {};
  in.read(reinterpret_cast<char*>(magic), 4);
  // A metafile's header: type 1, nine words long.
  EXPECT_EQ(std::vector<int>(magic, magic + 4), (std::vector<int>{1, 0, 9, 0}));
  EXPECT_FALSE(fs::exists(dir + "/foc"));
}

// On the sample experiment, "Next Shear event" loads the event it finds with the record's
// picks, so "Waveform (On/Off)" draws a snippet at every picked sensor.
TEST(SourceOnSample, NextShearEventBringsTheEventsPicks) {
  plat::testing::EnsureQtApp();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "source_sample_picks";
  fs::remove_all(dir);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
  plat::InvalidateFolderCache();
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters",
                      (dir / "Fault.pad").string());
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(doc.OnOpenDocument((dir / "FAULT.00/000000.WAV").string()));
  ASSERT_TRUE(doc.m_pWave && doc.m_pHypo);
  CSourceView view;
  view.SetData(&doc);
  view.resize(800, 800);
  view.OnInitialUpdate();
  view.OnCmdMsg(CSourceView::ID_SRC_WAVEFORM, nullptr);
  ASSERT_EQ(view.m_bShowWave, 1);

  CAEHypo& h = *doc.m_pHypo;
  ASSERT_TRUE(h.GetAEH(0));
  view.OnCmdMsg(CSourceView::ID_SRC_NEXTSHEAR, nullptr);
  const AEHRecord& rec = h.m_Rec;
  ASSERT_GT(rec.nIndex, 0);
  ASSERT_LT(rec.nIndex, 20);  // the sample's event files
  ASSERT_EQ(host.Hints(), std::vector<LONG>{31});
  const CAEWave& wave = *doc.m_pWave;
  EXPECT_EQ(wave.m_nEvent, rec.nIndex);
  // The window's title names the event file now shown, not the one opened first.
  EXPECT_EQ(host.title, wave.m_strPath);
  EXPECT_NE(host.title.find(plat::Format("%06d", rec.nIndex)), std::string::npos) << host.title;
  EXPECT_EQ(doc.m_nCurAE, rec.nIndex);
  ASSERT_GT(rec.nArrivals, 4);
  for (int k = 0; k < rec.nArrivals; ++k) {
    const int s = rec.nSensor[k];
    EXPECT_EQ(wave.m_pPickTime[s], rec.fTime[k]) << "sensor " << s;
    EXPECT_EQ(wave.m_pPolarity[s], rec.nPolarity[k]) << "sensor " << s;
  }
  // A snippet for every sensor slot whose channel is picked (beyond sample 10).
  int picked = 0;
  for (int i = 0; i < h.m_nSensors; ++i) picked += wave.GetPickSample(rec.nSensor[i]) > 10;
  EXPECT_GE(picked, rec.nArrivals);
  plat::RecordingDc dc;
  view.DrawPlot(&dc);
  // Snippets are the polylines whose points step 20 units to the right.
  int snippets = 0;
  for (const plat::DcOp* op : dc.OpsOf(DcOpKind::Polyline)) {
    bool snippet = op->points.size() > 3;
    for (std::size_t k = 1; snippet && k < op->points.size(); ++k)
      snippet = op->points[k].x - op->points[k - 1].x == 20;
    snippets += snippet;
  }
  EXPECT_EQ(snippets, picked);
}

// On the sample experiment, every first-motion mark lies on the beach ball where the
// source's own radiation has its sign: compressions (open marks) in the quadrants of the
// T axis, dilatations (filled marks) in those of the P axis. The mark's position is
// turned back into a ray by the lower-hemisphere stereographic projection of the ball
// (north up, east right), and the sign is the true mechanism's from truth.txt.
TEST(SourceOnSample, FirstMotionsFallInTheirQuadrants) {
  plat::testing::EnsureQtApp();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "source_sample";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"Fault.pad", "Fault.aeh"})
    fs::copy_file(fs::path(TV_SOURCE_DIR) / "examples/SynthFault" / f, dir / f);
  plat::InvalidateFolderCache();
  plat::testing::ScriptedUi ui;
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(doc.OnOpenDocument((dir / "Fault.pad").string()));
  if (!doc.m_pWave) doc.m_pWave = std::make_unique<CAEWave>();
  CSourceView view;
  view.SetData(&doc);
  view.resize(800, 800);
  view.OnInitialUpdate();

  std::ifstream in(fs::path(TV_SOURCE_DIR) / "examples/SynthFault/truth.txt");
  std::string line;
  const double deg = std::numbers::pi / 180;
  int events = 0, agree = 0, marks = 0;
  // The first 40 of them: each page draws a radiation pattern cell by cell.
  for (int i = 0; events < 40 && std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int index;
    double x, y, z, t0, factor, strike, dip, rake;
    row >> index >> x >> y >> z >> t0 >> factor >> strike >> dip >> rake;
    const int record = i++;
    // The on-fault normal events.
    if (std::fabs(strike - 30) > 15 || std::fabs(dip - 60) > 15 || std::fabs(rake + 90) > 30)
      continue;
    CAEHypo& h = *doc.m_pHypo;
    if (!h.GetAEH(record)) continue;
    if (h.m_Rec.nMecType != 1 && h.m_Rec.nMecType != 5) continue;
    ++events;
    // Normal and slip vectors of the true double couple in the specimen frame (north y,
    // east x, up z).
    const double f = strike * deg, d = dip * deg, l = rake * deg;
    const double n[3] = {std::sin(d) * std::cos(f), -std::sin(d) * std::sin(f), std::cos(d)};
    const double s[3] = {std::cos(l) * std::sin(f) - std::cos(d) * std::sin(l) * std::cos(f),
                         std::cos(l) * std::cos(f) + std::cos(d) * std::sin(l) * std::sin(f),
                         std::sin(l) * std::sin(d)};
    plat::RecordingDc dc;
    view.DrawPlot(&dc);
    for (const plat::DcOp* op : dc.OpsOf(DcOpKind::Ellipse)) {
      const RECT r = plat::OpBounds(*op);
      const double cx = (r.left + r.right) / 2.0 - 15000, cy = (r.top + r.bottom) / 2.0 + 4500;
      if (r.right - r.left > 1100 || std::hypot(cx, cy) > 4000) continue;  // not a mark
      const bool up = op->state.brush.Color() == RGB(255, 255, 255);
      const double q = std::hypot(cx, cy) / 4000, inc = 2 * std::atan(q);
      const double e = q > 0 ? cx / std::hypot(cx, cy) : 0, no = q > 0 ? cy / std::hypot(cx, cy) : 0;
      const double g[3] = {std::sin(inc) * e, std::sin(inc) * no, -std::cos(inc)};
      const double R = 2 * (g[0] * n[0] + g[1] * n[1] + g[2] * n[2]) *
                       (g[0] * s[0] + g[1] * s[1] + g[2] * s[2]);
      if (std::fabs(R) < 0.2) continue;  // near a nodal plane the pick may go either way
      ++marks;
      agree += (R > 0) == up;
    }
  }
  ASSERT_EQ(events, 40);
  EXPECT_GE(agree, marks * 95 / 100) << agree << " of " << marks;
}

namespace {

std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of an experiment with its bytes.
std::map<std::string, std::string> AllFiles(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = FileBytes(e.path());
  return out;
}

std::string Heading(CSourceView& view) {
  plat::RecordingDc dc;
  view.DrawPlot(&dc);
  for (const plat::DcOp* op : dc.OpsOf(DcOpKind::Text))
    if (op->text.rfind("S(", 0) == 0) return op->text;
  return std::string();
}

}  // namespace

// "Shear crack ..." and "Tensile source" store the mechanism of the event in hand through
// the catalogue's gate: a velocity shot (named as one in the heading) writes into no AE
// record, and another experiment's event, once the user has said No to storing it, is
// asked about again and not stored on No.
TEST(SourceOnSample, ClassifyingAShotOrAForeignEventWritesNoRecord) {
  plat::testing::EnsureQtApp();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "source_shot";
  const fs::path other = fs::path(TV_TEST_TMPDIR) / "source_shot_other";
  for (const fs::path& d : {dir, other}) {
    fs::remove_all(d);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", d, fs::copy_options::recursive);
  }
  // Shot 2 of the velocity measurement records what event 5 recorded.
  fs::create_directories(dir / "CUBE.VEL");
  fs::copy_file(dir / "CUBE.00/000005.WAV", dir / "CUBE.VEL/000002.WAV");
  plat::InvalidateFolderCache();
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters",
                      (dir / "Cube.pad").string());
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  // AE event 2 processed and stored first: a located record under the shot's number.
  ASSERT_TRUE(doc.OnOpenDocument((dir / "CUBE.00/000002.WAV").string()));
  ASSERT_TRUE(doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0));
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters",
                      (dir / "Cube.pad").string());
  ASSERT_TRUE(doc.OnOpenDocument((dir / "CUBE.VEL/000002.WAV").string()));
  CSourceView view;
  view.SetData(&doc);
  view.resize(800, 800);
  view.OnInitialUpdate();
  // Opened, the shot shows no AE record 2's location or mechanism: an empty record of its
  // own. Read by a page going through the catalogue, record 2 is shown as the AE record it
  // is.
  AEHRecord record2{};
  ASSERT_TRUE(doc.m_pHypo->GetAEH(2, &record2));
  ASSERT_GT(record2.nArrivals, 4);
  EXPECT_EQ(Heading(view), "S(0 0 0) VEL#(2)");
  ASSERT_TRUE(doc.m_pHypo->GetAEH(2));
  EXPECT_EQ(
      Heading(view).rfind(plat::Format("S(%d %d %d) AE#(2)", static_cast<int>(record2.fX),
                                       static_cast<int>(record2.fY), static_cast<int>(record2.fZ)),
                          0),
      0u)
      << Heading(view);
  EXPECT_FALSE(doc.TakeRecordOfEvent(""));  // the Wave page's commands take the shot's own
  EXPECT_EQ(Heading(view), "S(0 0 0) VEL#(2)");
  ASSERT_TRUE(doc.ProcessCurrentEvent(3, false, 0, 0, 0, 0));
  EXPECT_NE(Heading(view).find("VEL#(2)"), std::string::npos) << Heading(view);
  EXPECT_EQ(Heading(view).find("AE#"), std::string::npos) << Heading(view);
  const auto before = AllFiles(dir);
  for (UINT id : {CSourceView::ID_SRC_SHEAR, CSourceView::ID_SRC_TENSILE})
    view.OnCmdMsg(id, nullptr);
  EXPECT_EQ(AllFiles(dir), before);
  ASSERT_FALSE(ui.MessageTexts().empty());
  EXPECT_NE(ui.MessageTexts().back().find("is shot 2 of a velocity measurement"),
            std::string::npos);

  // Another experiment's event 5, its parameter question cancelled.
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters", std::nullopt);
  ASSERT_TRUE(doc.OnOpenDocument((other / "CUBE.00/000005.WAV").string()));
  EXPECT_NE(Heading(view).find("AE#(5)"), std::string::npos) << Heading(view);
  ui.ExpectMessage("belongs to the set", IDNO);
  doc.ProcessCurrentEvent(3, true, 0, 0, 0, 0);
  for (UINT id : {CSourceView::ID_SRC_SHEAR, CSourceView::ID_SRC_TENSILE}) {
    ui.ExpectMessage("belongs to the set", IDNO);
    view.OnCmdMsg(id, nullptr);
  }
  EXPECT_EQ(ui.PendingExpectations(), 0u);
  EXPECT_EQ(AllFiles(dir), before);
}

// A velocity shot has no place in the AE catalogue that the Foc page steps through: from
// the shot opened and from the next one (File > Load Next), "Next event" and a click on
// either side of the page leave the shot, its record, the catalogue and every file as they
// were, and say why; a click in the middle ("Shear crack ...") is refused as a shot. An AE
// event of the same experiment steps on, its waveform with it.
TEST(SourceOnSample, StepsFromAVelocityShotAreRefusedAndSaid) {
  plat::testing::EnsureQtApp();
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "source_shotstep";
  fs::remove_all(dir);
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
  fs::create_directories(dir / "FAULT.VEL");
  for (const char* f : {"000003.WAV", "000004.WAV"})
    fs::copy_file(dir / "FAULT.00" / f, dir / "FAULT.VEL" / f);
  plat::InvalidateFolderCache();
  plat::testing::ScriptedUi ui;
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters",
                      (dir / "Fault.pad").string());
  ASSERT_TRUE(doc.OnOpenDocument((dir / "FAULT.VEL/000003.WAV").string()));
  CSourceView view;
  view.SetData(&doc);
  view.resize(800, 800);
  view.OnInitialUpdate();
  view.show();
  QApplication::processEvents();
  const auto files = AllFiles(dir);
  auto click = [&view](int x) {
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, 100));
    QApplication::processEvents();
  };
  auto shotSaid = [&ui](int shot) {
    const std::string tail = plat::Format(
        "FAULT.VEL/%06d.WAV is shot %d of a velocity measurement, not an AE event: the Foc "
        "page steps only from an AE event; nothing changed.",
        shot, shot);
    return !ui.PaneTexts().empty() && ui.PaneTexts().back().pane == 0 &&
           ui.PaneTexts().back().text.size() >= tail.size() &&
           ui.PaneTexts().back().text.compare(ui.PaneTexts().back().text.size() - tail.size(),
                                              tail.size(), tail) == 0;
  };
  for (int shot : {3, 4}) {
    SCOPED_TRACE(shot);
    if (shot == 4) {
      ASSERT_EQ(doc.StepEvent(1), 1);  // File > Load Next
    }
    const std::string path = doc.m_pWave->m_strPath;
    ASSERT_NE(path.find("FAULT.VEL"), std::string::npos);
    ASSERT_EQ(Heading(view), plat::Format("S(0 0 0) VEL#(%d)", shot));
    const int curAE = doc.m_pHypo->m_nCurAE;
    host.updates.clear();
    std::size_t panes = ui.PaneTexts().size();
    view.OnCmdMsg(CSourceView::ID_SRC_NEXT, nullptr);  // SOURCEVW > Next event
    EXPECT_EQ(ui.PaneTexts().size(), ++panes);
    EXPECT_TRUE(shotSaid(shot));
    for (int x : {720, 80}) {  // Next and Previous Shear event
      click(x);
      EXPECT_EQ(ui.PaneTexts().size(), ++panes) << x;
      EXPECT_TRUE(shotSaid(shot)) << x;
    }
    EXPECT_EQ(doc.m_pWave->m_strPath, path);
    EXPECT_EQ(doc.m_pWave->m_nEvent, shot);
    EXPECT_EQ(doc.m_pHypo->m_nCurAE, curAE);
    EXPECT_TRUE(doc.HoldsRecordOfEvent());
    EXPECT_EQ(Heading(view), plat::Format("S(0 0 0) VEL#(%d)", shot));
    EXPECT_TRUE(host.Hints().empty());

    // "Shear crack ...": the shot is named as the catalogue's gate names it, no fit is put
    // into its record, and no "event" is said to lack a solution.
    const std::size_t boxes = ui.MessageTexts().size();
    click(400);
    ASSERT_EQ(ui.MessageTexts().size(), boxes + 1);
    EXPECT_NE(ui.MessageTexts().back().find(
                  plat::Format("is shot %d of a velocity measurement, not an AE event", shot)),
              std::string::npos)
        << ui.MessageTexts().back();
    for (const auto& p : ui.PaneTexts())
      EXPECT_EQ(p.text.find("No shear solution"), std::string::npos) << p.text;
    EXPECT_EQ(Heading(view), plat::Format("S(0 0 0) VEL#(%d)", shot));
    EXPECT_EQ(AllFiles(dir), files);
  }

  // From AE event 4 of the same experiment a click on the right steps to the next shear
  // event, whose waveform the page and the document then hold.
  ui.ExpectFileDialog(plat::testing::Prompt::OpenFile, "Load parameters",
                      (dir / "Fault.pad").string());
  ASSERT_TRUE(doc.OnOpenDocument((dir / "FAULT.00/000004.WAV").string()));
  click(720);
  const int found = doc.m_pHypo->m_Rec.nIndex;
  ASSERT_GT(found, 4);
  EXPECT_EQ(doc.m_pWave->m_nEvent, found);
  EXPECT_NE(doc.m_pWave->m_strPath.find(plat::Format("FAULT.00/%06d.WAV", found)),
            std::string::npos)
      << doc.m_pWave->m_strPath;
  EXPECT_TRUE(doc.HoldsRecordOfEvent());
  EXPECT_NE(Heading(view).find(plat::Format("AE#(%d)", found)), std::string::npos);
}

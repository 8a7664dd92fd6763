#include "views/timeseries/TSView.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "base/plot/KZ_DIB.h"
#include "base/plot/view/KZ_View_testkit.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/qt/QtDc.h"
#include "views/timeseries/TSView_testkit.h"

using plat::DcOp;
using plat::DcOpKind;
using tstest::Peak;
using tstest::SetPeaks;

namespace {

class TSCore : public tstest::TSPage {};

std::vector<Peak> Evenly(int n, double dt, int level = 4) {
  std::vector<Peak> p;
  for (int i = 0; i < n; ++i) p.push_back({i * dt, level});
  return p;
}

TEST_F(TSCore, PageHeightFollowsThePanelSlots) {
  view.m_bBMLH = 0;
  view.OnInitialUpdate();
  EXPECT_EQ(view.m_nScrollH, 3500 * 5 + 250 + 3000);  // 20750
  EXPECT_EQ(view.m_nScrollW, 12000 + 6000);
  doc.m_pAddTS[0] = tstest::MakeSeries(Start(), {"a"}, {0}, {{0}});
  doc.m_pAddTS[1] = tstest::MakeSeries(Start(), {"b"}, {0}, {{0}});
  view.OnUpdate(nullptr, HINT_WAVE, nullptr);  // not for this page
  EXPECT_EQ(view.m_nScrollH, 20750);
  view.OnUpdate(nullptr, HINT_TS, nullptr);
  // Each series' slot with room for its time axis below the panel.
  EXPECT_EQ(view.m_nScrollH, 20750 + 2 * (3500 + 1000));
  view.m_bBMLH = 1;  // the b-value and the fractal panel each add a slot
  view.m_bCL = 1;
  view.OnUpdate(nullptr, 0, nullptr);
  EXPECT_EQ(view.m_nScrollH, 20750 + 9000 + 7000);
}

TEST_F(TSCore, ZoomInThenOutRestoresTheWindow) {
  doc.m_fTimeStart = 1234.5;
  doc.m_fTimeSpan = 3600;
  view.OnCmdMsg(CTSView::ID_VIEW_ZOOMIN, nullptr);
  EXPECT_EQ(doc.m_fTimeSpan, 1800);
  EXPECT_DOUBLE_EQ(doc.m_fTimeStart, 1234.5 + 900);
  view.OnCmdMsg(CTSView::ID_VIEW_ZOOMOUT, nullptr);
  EXPECT_EQ(doc.m_fTimeSpan, 3600);
  EXPECT_NEAR(doc.m_fTimeStart, 1234.5, 1e-9);
  view.OnCmdMsg(CTSView::ID_TRACE_NEXT, nullptr);
  EXPECT_NEAR(doc.m_fTimeStart, 1234.5 + 1800, 1e-9);
  view.OnCmdMsg(CTSView::ID_TRACE_PREVIOUS, nullptr);
  view.OnCmdMsg(CTSView::ID_TRACE_PREVIOUS, nullptr);
  EXPECT_NEAR(doc.m_fTimeStart, 1234.5 - 1800, 1e-9);
  EXPECT_EQ(host.Hints(), std::vector<LONG>(5, 120));
  // The toolbar's zoom to the selection waits for a selection.
  plat::CCmdUI ui(CTSView::ID_TS_ZOOMSEL);
  view.OnCmdMsg(CTSView::ID_TS_ZOOMSEL, &ui);
  EXPECT_FALSE(ui.m_bEnabled);
  view.m_fSelStart = 10;
  view.m_fSelEnd = 30;
  view.OnCmdMsg(CTSView::ID_TS_ZOOMSEL, nullptr);
  EXPECT_EQ(doc.m_fTimeStart, 10);
  EXPECT_EQ(doc.m_fTimeSpan, 20);
}

TEST_F(TSCore, ThousandPeakPagesStepAndBeepAtTheEnds) {
  plat::testing::ScriptedUi ui;
  SetPeaks(Peaks(), Evenly(2500, 0.1));
  plat::CCmdUI state(CTSView::ID_TS_LOAD1000);
  view.OnCmdMsg(CTSView::ID_TS_LOAD1000, &state);
  EXPECT_TRUE(state.m_bEnabled);
  EXPECT_EQ(state.m_nCheck, 0);
  view.OnCmdMsg(CTSView::ID_TS_LOAD1000, nullptr);
  EXPECT_EQ(Peaks().m_nPageSize, 1000);
  EXPECT_EQ(doc.m_fTimeStart, 0);
  EXPECT_NEAR(doc.m_fTimeSpan, 100, 1e-6);
  Record();  // the drawing sets the current (last drawn) peak
  EXPECT_EQ(Peaks().m_nCurrent, 1000);
  view.OnCmdMsg(CTSView::ID_TRACE_NEXT, nullptr);
  EXPECT_NEAR(doc.m_fTimeStart, 100, 1e-6);
  Record();
  view.OnCmdMsg(CTSView::ID_TRACE_NEXT, nullptr);
  Record();
  EXPECT_EQ(Peaks().m_nCurrent, 2499);
  const double start = doc.m_fTimeStart, len = doc.m_fTimeSpan;
  host.updates.clear();
  view.OnCmdMsg(CTSView::ID_TRACE_NEXT, nullptr);
  EXPECT_EQ(ui.Beeps(), std::vector<UINT>{0});
  EXPECT_EQ(doc.m_fTimeStart, start);
  EXPECT_EQ(doc.m_fTimeSpan, len);
  EXPECT_TRUE(host.updates.empty());
  view.OnCmdMsg(CTSView::ID_TRACE_PREVIOUS, nullptr);
  EXPECT_NEAR(doc.m_fTimeStart, Peaks().GetTime(499), 1e-6);
  // Off again: Next pages by half a window.
  view.OnCmdMsg(CTSView::ID_TS_LOAD1000, nullptr);
  EXPECT_EQ(Peaks().m_nPageSize, 0);
}

// The peak panel: sticks of valid peaks from the slot's bottom, noise sticks, and AE
// ticks hanging by the arrival count.
TEST_F(TSCore, PeakPanelSticksAndAETicks) {
  SetPeaks(Peaks(), {{20, 1}, {30, 5, 0}, {50, 8}, {100.0, 4}, {100.000001, 12}});
  doc.m_pHypo->m_nMinArrivals = 4;
  struct Ev {
    double t;
    int arrivals;
    int flags;
  };
  for (const Ev& e : std::vector<Ev>{{-5, 10, 0},
                                     {10, 4, 0},
                                     {20, 10, 0},
                                     {30, 10, 0x02},
                                     {40, 3, 0},
                                     {45, 3, 0x02},
                                     {101, 10, 0}})
    doc.AddEventEntry(1, 2, 3, 0, 0, 0, 0, e.t, static_cast<std::uint16_t>(e.arrivals),
                      static_cast<std::uint32_t>(std::max(e.t, 0.0) * 10),  // -5 s: record 0
                      static_cast<std::uint8_t>(e.flags));
  const auto dc = Record();
  const int slot = -250 - 3000;
  using Seg = std::vector<std::array<int, 4>>;
  Seg sticks, noise, ticks;
  auto of = [](const DcOp* op) {
    return std::array<int, 4>{static_cast<int>(op->points[0].x), static_cast<int>(op->points[0].y),
                              static_cast<int>(op->points[1].x), static_cast<int>(op->points[1].y)};
  };
  for (const DcOp* op : With(*dc, DcOpKind::LineTo, 20, RGB(0, 0, 0)))
    if (op->points[0].y == slot && op->points[0].x > 2000 && op->points[0].x == op->points[1].x)
      sticks.push_back(of(op));
  for (const DcOp* op : With(*dc, DcOpKind::LineTo, 20, RGB(214, 214, 255)))
    noise.push_back(of(op));
  for (const DcOp* op : With(*dc, DcOpKind::LineTo, 0, RGB(255, 0, 0))) ticks.push_back(of(op));
  // x = 2000 + t x 120; a level-l stick reaches l x 250 above the slot's bottom. The peak
  // at the window's end is drawn, the one a microsecond later is not, level 1 is below D.
  auto seg = [](int x, int y0, int y1) { return std::array<int, 4>{x, y0, x, y1}; };
  EXPECT_EQ(sticks, (Seg{seg(8000, slot, slot + 2000), seg(14000, slot, slot + 1000)}));
  EXPECT_EQ(noise, (Seg{seg(5600, slot, slot + 1250)}));
  EXPECT_EQ(ticks, (Seg{seg(3200, slot, slot), seg(4400, slot, slot - 60),
                        seg(5600, slot, slot - 560), seg(7400, slot, slot + 10 - 500)}));
  EXPECT_TRUE(HasText(*dc, "(1st=0:last=3)"));
  EXPECT_EQ(Peaks().m_nPageFirst, 0);
  EXPECT_EQ(Peaks().m_nCurrent, 3);
  ASSERT_TRUE(view.m_pAEMarkers[3].used);
  EXPECT_EQ(view.m_pAEMarkers[1].x, 4400);
  EXPECT_FALSE(view.m_pAEMarkers[4].used);

  // Hovering over a tick names its event and keeps its record for "Load Waveform"; a
  // click far below the first slot selects without changing the current record.
  plat::testing::ScriptedUi ui;
  view.OnInitialUpdate();
  const double px = 96.0 / 2540;
  auto client = [&](int x, int y) {
    return POINT{static_cast<LONG>(std::lround(x * px)), static_cast<LONG>(std::lround(-y * px))};
  };
  view.OnMouseMove(0, client(4400, slot - 200));
  ASSERT_FALSE(ui.PaneTexts().empty());
  // No catalogue holds record 200: no first motions to count.
  EXPECT_EQ(ui.PaneTexts().back().text, "AE:00200 (   1,    2,    3 M=10) nU: - nD: -");
  EXPECT_EQ(view.m_nCurAE, 200);
  host.updates.clear();
  view.OnLButtonDown(MK_LBUTTON, client(8000, slot - 700));
  EXPECT_TRUE(host.updates.empty());
  EXPECT_NEAR(view.m_fSelStart, 50, 0.5);
  view.OnLButtonDown(MK_LBUTTON, client(8000, slot - 300));
  ASSERT_EQ(host.Hints(), std::vector<LONG>{HINT_SOURCE});
  EXPECT_EQ(host.updates[0].sender, static_cast<void*>(&view));
  EXPECT_EQ(doc.m_pHypo->m_nCurAE, 200);
}

// Peaks above the magnitude axis' top (M = 3, a byte of 12), valid or noise, end at the
// panel's top instead of running over the page above it.
// The peak panel's place in the list and the window start below the axis speak of a peak
// list or a series: a page with neither (an experiment without peaks, as a cylinder
// recorded without a peak file) showed "(1st=0:last=-1)" and a bare "0.000000".
TEST_F(TSCore, APageWithoutPeaksOrSeriesShowsNoListPlaceAndNoBareNumber) {
  const struct {
    const char* name;
    std::vector<Peak> peaks;
    const char* place;  // the panel's text; null: none
    bool start;         // the window start printed below the axis
  } cases[] = {
      {"no peak", {}, nullptr, false},
      {"peaks in the window", {{20, 4}, {30, 4}}, "(1st=0:last=1)", true},
      {"peaks after the window", {{200, 4}, {300, 4}}, "(no peak in the window)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetPeaks(Peaks(), c.peaks);
    const auto dc = Record();
    bool place = false, bare = false;
    for (const std::string& t : dc->Texts()) {
      place = place || t.rfind("(1st=", 0) == 0 || t.rfind("(no peak", 0) == 0;
      bare = bare || t.find("0.000000") != std::string::npos;
    }
    EXPECT_EQ(place, c.place != nullptr);
    if (c.place) {
      EXPECT_TRUE(HasText(*dc, c.place));
    }
    EXPECT_EQ(bare, c.start);
  }
}

TEST_F(TSCore, PeakSticksAboveTheAxisEndAtThePanelTop) {
  SetPeaks(Peaks(), {{20, 12}, {30, 13, 0}, {50, 20}, {60, 255}});
  const auto dc = Record();
  const int slot = -250 - 3000, top = slot + 3000;
  int sticks = 0;
  for (const COLORREF colour : {RGB(0, 0, 0), RGB(214, 214, 255)})
    for (const DcOp* op : With(*dc, DcOpKind::LineTo, 20, colour)) {
      if (op->points[0].y != slot || op->points[0].x <= 2000 ||
          op->points[0].x != op->points[1].x)
        continue;
      ++sticks;
      EXPECT_EQ(op->points[1].y, top) << op->points[0].x;
    }
  EXPECT_EQ(sticks, 4);
}

TEST_F(TSCore, HighNoiseThresholdHidesThePeakPanel) {
  SetPeaks(Peaks(), Evenly(20, 1));
  doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, 10, 10, 1, 0);
  view.m_nPeakD = 12;
  const auto dc = Record();
  EXPECT_TRUE(With(*dc, DcOpKind::LineTo, 0, RGB(255, 0, 0)).empty());
  const auto frames = dc->OpsOf(DcOpKind::Rectangle);
  ASSERT_FALSE(frames.empty());  // the rate panel takes the first slot
  EXPECT_EQ(std::max(frames[0]->rect.top, frames[0]->rect.bottom), -250);
  EXPECT_EQ(std::min(frames[0]->rect.top, frames[0]->rect.bottom), -3250);
  EXPECT_TRUE(HasText(*dc, "R(PK), 1/1.000000"));
  EXPECT_FALSE(HasText(*dc, "(1st=0:last=19)"));
}

// Ten peaks of level 4 in the first ten seconds release 10^0.75 each (q = 0.75): with
// log scales the rate stands at 0.75 on the -3 .. 3 axis, empty bins on the bottom edge.
TEST_F(TSCore, RatePanelOnLogScales) {
  std::vector<Peak> p;
  for (int i = 0; i < 10; ++i) p.push_back({i + 0.5, 4});
  SetPeaks(Peaks(), p);
  const auto dc = Record();
  const int slot = -250 - 3000 - 3500;
  const auto rate = With(*dc, DcOpKind::Polyline, 20, RGB(0, 0, 0));
  ASSERT_EQ(rate.size(), 1u);
  ASSERT_EQ(rate[0]->points.size(), 100u);
  EXPECT_EQ(rate[0]->points[0].x, 2000 + 60);
  EXPECT_NEAR(rate[0]->points[0].y, slot + (0.75 + 3) * 500, 1);
  EXPECT_EQ(rate[0]->points[10].y, slot);
  EXPECT_EQ(rate[0]->points[99].y, slot);
  const auto cumulative = With(*dc, DcOpKind::Polyline, 20, RGB(255, 0, 0));
  ASSERT_EQ(cumulative.size(), 1u);
  const double S = 1 + 10 * std::pow(10.0, 0.75);
  EXPECT_NEAR(cumulative[0]->points[99].y, slot + std::log10(S) * 600, 1);  // 0 .. 5 decades
}

// Peaks whose times step back into bins already passed are still added to them, noise
// peaks are left out and the first peak beyond the window ends the count: the drawn rate
// of each one-second bin against the releases summed directly (log scales off).
TEST_F(TSCore, RateBinsSumPeaksThatStepBack) {
  const std::vector<Peak> p = {{0.5, 12},     {1.5, 8},  {0.7, 10}, {2.5, 4}, {1.2, 12},
                               {0.9, 12, 0},  {3.5, 6},  {2.1, 11}, {0.1, 9}, {150.0, 12},
                               {4.5, 12}};
  SetPeaks(Peaks(), p);
  view.m_bLog = 0;
  view.m_fRMin = 0;
  view.m_fRMax = 1000;
  const auto dc = Record();
  const int slot = -250 - 3000 - 3500;
  const auto rate = With(*dc, DcOpKind::Polyline, 20, RGB(0, 0, 0));
  ASSERT_EQ(rate.size(), 1u);
  ASSERT_EQ(rate[0]->points.size(), 100u);
  float bins[5] = {};
  for (const Peak& q : p) {
    if (!q.flag) continue;
    if (q.t >= 100) break;
    bins[static_cast<int>(q.t)] += std::pow(10.0f, 0.75f * 0.25f * q.level);
  }
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rate[0]->points[k].y, static_cast<int>(slot + bins[k] * 3000.0 / 1000));
  }
  EXPECT_GT(bins[0], 300);  // three peaks, two of them after later bins
  EXPECT_EQ(bins[4], 0.0f);  // the peak at 4.5 s comes after the one beyond the window
}

// The fits of the rate panel: one point when T0 = Tc, none when Tc lies before T0, a range
// beyond the bins clamped; no Omori curve while both Tm are 0.
TEST_F(TSCore, RateFitsAndTheirDegenerateRanges) {
  SetPeaks(Peaks(), Evenly(50, 1));
  view.m_bLog = 0;
  view.m_bAMR = 1;
  view.m_bOmori = 1;
  struct Case {
    double T0, Tc, Tma;
    std::size_t fitPoints;  // 0: no fit; 1: a single point (no line); else at least that many
    std::size_t omoriCurves;
  };
  for (const Case& c :
       std::vector<Case>{{5, 5, 0, 1, 0}, {30, 5, 0, 0, 0}, {20, 1e6, 10, 300, 1}}) {
    SCOPED_TRACE(c.Tc);
    view.m_fT0 = c.T0;
    view.m_fTc = c.Tc;
    view.m_fTma = c.Tma;
    const auto dc = Record();
    const auto fit = With(*dc, DcOpKind::Polyline, 20, RGB(255, 0, 255));
    bool fitted = false;
    for (const std::string& t : dc->Texts()) fitted = fitted || t.rfind("S= ", 0) == 0;
    EXPECT_EQ(fitted, c.fitPoints > 0);
    if (c.fitPoints > 1) {
      ASSERT_EQ(fit.size(), 1u);
      EXPECT_GE(fit[0]->points.size(), c.fitPoints);
    } else {
      EXPECT_TRUE(fit.empty());
    }
    EXPECT_EQ(With(*dc, DcOpKind::Polyline, 20, RGB(255, 0, 0)).size(), 1 + c.omoriCurves);
  }
}

// Axis ranges of zero width leave their curves out instead of sending unbounded
// coordinates to the device.
TEST_F(TSCore, ZeroWidthRangesDrawNothingUnbounded) {
  SetPeaks(Peaks(), Evenly(200, 0.5));
  Peaks().MovingWindowStatistics(50, 10);
  for (int i = 0; i < 30; ++i)
    doc.AddEventEntry(static_cast<float>(i % 5), static_cast<float>(i % 7),
                      static_cast<float>(i % 3), 0, 0, 0, 0, i * 3.0, 10,
                      static_cast<std::uint32_t>(i), 1);
  view.m_bLog = 0;
  view.m_fVMin = view.m_fVMax = 5;
  view.m_fRMin = view.m_fRMax = 1;
  view.m_fBMin = view.m_fBMax = 1;
  view.m_fTlMin = view.m_fTlMax = 0;
  view.m_fD2Min = view.m_fD2Max = 2;
  view.m_fCLMin = view.m_fCLMax = 0.2f;
  view.m_bLogTl = view.m_bBLSQ = view.m_bD2 = view.m_bCL = view.m_bBMLHFractal = 1;
  view.m_bAMR = view.m_bOmori = 1;
  view.m_fTma = 10;
  view.m_nStressMin = view.m_nStressMax = 100;
  doc.m_pTS = tstest::MakeSeries(Start(), {"Stress", "CP"}, {0, 50000}, {{1, 2}, {3, 4}});
  view.m_bShear = 1;
  const auto dc = Record();
  for (const DcOp& op : dc->Ops())
    for (const POINT& p : op.points) {
      ASSERT_LT(std::abs(p.x), 1000000);
      ASSERT_LT(std::abs(p.y), 1000000);
    }
}

// Dragging with the left button inverts the selection band in the view's picture; the
// next press inverts it back before a new band starts.
TEST_F(TSCore, SelectionBandIsInvertedInTheViewsPicture) {
  view.OnInitialUpdate();
  const double px = 96.0 / 2540;
  auto client = [&](int x, int y) {
    return POINT{static_cast<LONG>(std::lround(x * px)), static_cast<LONG>(std::lround(-y * px))};
  };
  auto lightness = [&](int x, int y) {
    const POINT p = client(x, y);
    return view.ClientImage().pixelColor(static_cast<int>(p.x), static_cast<int>(p.y)).lightness();
  };
  view.BackingImage();  // the page painted
  EXPECT_GT(lightness(8600, -2000), 200);
  view.OnLButtonDown(MK_LBUTTON, client(8000, -2000));
  view.OnLButtonUp(0, client(9200, -2000));
  EXPECT_NEAR(view.m_fSelStart, 50, 0.5);
  EXPECT_NEAR(view.m_fSelEnd, 60, 0.5);
  EXPECT_LT(lightness(8600, -2000), 50);
  EXPECT_LT(lightness(8600, -6500), 50);   // down to 2 H + 500 below the top margin
  EXPECT_GT(lightness(8600, -7200), 200);  // not below
  view.OnLButtonDown(MK_LBUTTON, client(3000, -2000));
  EXPECT_GT(lightness(8600, -2000), 200);
}

// The page drawn into an image at 96 dpi: the stick of a level-12 peak reaches the top of
// the first panel and the page's time axis stands below the series.
TEST_F(TSCore, PageInAnImage) {
  // Peaks of rising size up to 40 s, one of level 12 at 50 s, a loading record with one
  // strain pair, and located events: every group of the page has something to show.
  std::vector<Peak> peaks;
  for (int i = 0; i < 200; ++i) peaks.push_back({i * 0.2, i % 9});
  peaks.push_back({50, 12});
  SetPeaks(Peaks(), peaks);
  for (int i = 0; i < 40; ++i)
    doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, 2.0 * i, 12, static_cast<std::uint32_t>(i), 1);
  std::vector<double> ms;
  std::vector<std::vector<int>> values(5);
  for (int i = 0; i <= 100; ++i) {
    ms.push_back(i * 1000.0);
    values[0].push_back(4 * i);
    values[1].push_back(50);
    values[2].push_back(60 * i);
    values[3].push_back(-20 * i);
    values[4].push_back(i * 10);
  }
  doc.m_pTS =
      tstest::MakeSeries(Start(), {"Stress", "CP", "Strain1a", "Strain1c", "AE"}, ms, values);
  view.OnInitialUpdate();
  const double px = 96.0 / 2540;
  const int w = static_cast<int>(view.m_nScrollW * px) + 1,
            h = static_cast<int>(view.m_nScrollH * px) + 1;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    plat::CImageDC dc(&image, 96, 96);
    dc.SetMapMode(MM_HIMETRIC);
    view.DrawWithViewFont(&dc);
  }
  ASSERT_TRUE(image.save(QString::fromStdString(std::string(TV_TEST_TMPDIR) + "/ts_page.png")));
  // The darkest pixel around a page point.
  auto at = [&](int x, int y) {
    QColor best = Qt::white;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        const QColor c =
            image.pixelColor(static_cast<int>(x * px) + dx, static_cast<int>(-y * px) + dy);
        if (c.lightness() < best.lightness()) best = c;
      }
    return best;
  };
  EXPECT_LT(at(8000, -1750).lightness(), 100);  // the stick, half way up the panel
  EXPECT_GT(at(9000, -1750).lightness(), 200);  // beside it: white
  EXPECT_LT(at(2000, -1750).lightness(), 100);  // the frame's left edge
  // Measured with the real fonts, on screen and on a printer: no text of the page runs
  // into another or off the page (axis titles beside their labels, panel notes).
  std::string faults;
  for (const std::string& f : kz_test::PageTextFaults(view)) faults += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults;
}

// The read-out over an AE tick counts the first motions of the event's catalogue record:
// the sample's catalogue read byte by byte (the arrival count in header byte 6, the
// polarities after the four float arrays of each record) against the text shown. Reading
// the record leaves the engine's current record where it was.
TEST_F(TSCore, HoverCountsTheRecordsFirstMotions) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "ts_sample";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"Fault.pad", "Fault.aeh"})
    fs::copy_file(fs::path(TV_SOURCE_DIR) / "examples/SynthFault" / f, dir / f);
  plat::InvalidateFolderCache();
  plat::testing::ScriptedUi ui;
  ASSERT_TRUE(doc.OnOpenDocument((dir / "Fault.pad").string()));
  CAEHypo& h = *doc.m_pHypo;
  doc.m_fTimeStart = 0;
  doc.m_fTimeSpan = 1800;  // the first half hour: ticks far enough apart to point at
  view.OnInitialUpdate();
  Record();  // lays out the ticks
  const std::string aeh = tstest::ReadText((dir / "Fault.aeh").string());
  const int n = h.m_nSensors;
  const std::size_t R = 128 + 18 * static_cast<std::size_t>(n);
  h.m_nCurAE = 7;
  const int slot = -250 - 3000;
  const double px = 96.0 / 2540;
  std::vector<int> xs;
  int checked = 0, mixed = 0;
  for (const TSAEMarker& m : view.m_pAEMarkers) {
    if (!m.used || checked == 40) break;
    // A tick within 1 mm of an earlier one is found as that one (and a pixel is 0.26 mm).
    const bool alone =
        std::none_of(xs.begin(), xs.end(), [&](int x) { return std::abs(x - m.x) < 150; });
    xs.push_back(m.x);
    if (!alone) continue;
    view.OnMouseMove(0, POINT{static_cast<LONG>(std::lround(m.x * px)),
                              static_cast<LONG>(std::lround(-(slot - 200) * px))});
    ASSERT_FALSE(ui.PaneTexts().empty());
    const std::string text = ui.PaneTexts().back().text;
    ASSERT_EQ(text.rfind(plat::Format("AE:%05d ", m.entry.record), 0), 0u) << text;
    const std::size_t at = static_cast<std::size_t>(m.entry.record) * R;
    ASSERT_LE(at + R, aeh.size());
    const int arrivals = static_cast<std::int8_t>(aeh[at + 6]);
    int up = 0, down = 0;
    for (int k = 0; k < arrivals && k < n; ++k) {
      const auto polarity = static_cast<std::int8_t>(aeh[at + 128 + 16 * n + k]);
      up += polarity > 0;
      down += polarity < 0;
    }
    EXPECT_EQ(text.substr(text.find(" nU:")), plat::Format(" nU:%2d nD:%2d", up, down));
    ++checked;
    mixed += up > 0 && down > 0;
  }
  EXPECT_GE(checked, 10);
  EXPECT_GT(mixed, 0);
  EXPECT_EQ(h.m_nCurAE, 7);
}

// Zoomed into a window shorter than a b-value window, the b-value lines stop at the
// panel's edges instead of running on to the window's last peak.
TEST_F(TSCore, BValueLinesStayInsideAZoomedPanel) {
  std::vector<Peak> p;
  for (int i = 0; i < 2000; ++i) p.push_back({i * 0.05, 2 + i % 9});
  SetPeaks(Peaks(), p);
  view.m_bBLSQ = 1;
  view.m_fBMin = 0;
  view.m_fBMax = 3;
  view.OnInitialUpdate();  // windows of 500 peaks (25 s) every 125
  doc.m_fTimeStart = 40;
  doc.m_fTimeSpan = 10;
  const auto dc = Record();
  const int slot = -250 - 3 * 3000 - 2 * 500;
  int lines = 0;
  for (const DcOp* op : With(*dc, DcOpKind::LineTo, 0, RGB(0, 0, 0))) {
    const POINT a = op->points[0], b = op->points[1];
    if (a.y != b.y || a.y < slot || a.y > slot + 3000 || std::abs(b.x - a.x) < 500) continue;
    ++lines;
    EXPECT_GE(std::min(a.x, b.x), 2000);
    EXPECT_LE(std::max(a.x, b.x), 2000 + 12000);
  }
  EXPECT_GT(lines, 0);
}

// Two additional series: the time axis below the first one keeps its labels and unit
// line (with the window's start) out of the second one's panel, measured with the real
// fonts; the page below grows by that room.
TEST_F(TSCore, AdditionalSeriesTimeAxisClearsTheNextPanel) {
  for (int k = 0; k < 2; ++k)
    doc.m_pAddTS[k] = tstest::MakeSeries(Start(), {"Load"}, {0, 50000, 100000}, {{0, 50, 100}});
  view.OnUpdate(nullptr, HINT_TS, nullptr);
  const auto dc = kz_test::RecordPageWithRealFonts(view);
  std::vector<RECT> frames;  // normalised: top is the lower edge on the page
  for (const DcOp* op : dc->OpsOf(DcOpKind::Rectangle))
    if (op->state.pen.Width() == 20 && op->state.brush.Style() == BS_NULL)
      frames.push_back(OpBounds(*op));
  ASSERT_EQ(frames.size(), 3u);  // the peak panel and the two series
  const RECT next = frames[2];
  int below = 0;
  for (const DcOp* op : dc->OpsOf(DcOpKind::Text)) {
    const RECT box = OpBounds(*op);
    below += box.bottom <= frames[1].top && box.top > next.top;  // under the first panel
    const bool inside = box.left < next.right && box.right > next.left && box.top < next.bottom &&
                        box.bottom > next.top;
    EXPECT_FALSE(inside) << op->text;
  }
  EXPECT_GT(below, 3);  // the first axis' labels lie between the panels
}

// A crowded window: thousands of peaks and events over the plot's few hundred pixel
// columns. Each column gets one stick, as tall as the tallest peak in it, and one tick
// line, as long as the longest tick in it: the same pixels as a line per peak and event.
TEST_F(TSCore, CrowdedPeaksAndEventsDrawOneLinePerPixelColumn) {
  std::vector<Peak> p;
  for (int i = 0; i < 3000; ++i) p.push_back({i / 30.0, (i * 7) % 13});
  SetPeaks(Peaks(), p);
  for (int i = 0; i < 3000; ++i)
    doc.AddEventEntry(0, 0, 0, 0, 0, 0, 0, i / 30.0, static_cast<std::uint16_t>(4 + i % 9),
                      static_cast<std::uint32_t>(i), 0);
  const auto dc = Record();
  const int slot = -250 - 3000;
  std::map<int, int> tallest, longest;  // device column: top of its stick, end of its tick
  plat::DcState state;
  for (const DcOp* op : dc->OpsOf(DcOpKind::LineTo)) state = op->state;
  auto column = [&](int x) { return static_cast<int>(state.LPtoDP(POINT{x, slot}).x); };
  for (int i = 0; i < Peaks().m_nCount; ++i) {
    const double t = Peaks().GetTime(i);  // as stored, to the microsecond
    if (p[static_cast<std::size_t>(i)].level < 2 || t > 100) continue;
    int& top = tallest.try_emplace(column(static_cast<int>(2000 + t * 120)), slot).first->second;
    top = std::max(top, slot + p[static_cast<std::size_t>(i)].level * 250);
  }
  for (int i = 0; i < 3000; ++i) {
    int& end =
        longest.try_emplace(column(static_cast<int>(2000 + i / 30.0 * 120)), slot).first->second;
    end = std::min(end, slot - 10 * (i % 9));
  }
  std::map<int, int> sticks, ticks;
  for (const DcOp* op : With(*dc, DcOpKind::LineTo, 20, RGB(0, 0, 0))) {
    if (op->points[0].y != slot || op->points[0].x <= 2000 || op->points[0].x != op->points[1].x)
      continue;
    EXPECT_TRUE(sticks.emplace(column(op->points[0].x), op->points[1].y).second);
  }
  for (const DcOp* op : With(*dc, DcOpKind::LineTo, 0, RGB(255, 0, 0))) {
    EXPECT_TRUE(ticks.emplace(column(op->points[0].x), op->points[1].y).second);
  }
  EXPECT_EQ(sticks, tallest);
  EXPECT_EQ(ticks, longest);
  EXPECT_LT(sticks.size(), 500u);
}

}  // namespace

// Marks and arrivals stored for one event reach the shown page's ticks as a drawing of
// their pixel columns over its picture (a pixel far from them keeps what was put there),
// and the picture is the one a single drawing of the whole page, the ticks among the
// rest, gives; the pointer's markers hold the entry as stored.
TEST_F(TSCore, AStoredEventsTickIsDrawnOverThePictureAsTheWholePageDrawsIt) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TV_TEST_TMPDIR) / "ts_ticks_over";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"Fault.pad", "Fault.aeh"})
    fs::copy_file(fs::path(TV_SOURCE_DIR) / "examples/SynthFault" / f, dir / f);
  plat::InvalidateFolderCache();
  plat::testing::ScriptedUi ui;
  ASSERT_TRUE(doc.OnOpenDocument((dir / "Fault.pad").string()));
  CAEHypo& h = *doc.m_pHypo;
  doc.m_fTimeStart = 0;
  doc.m_fTimeSpan = 1800;
  view.show();
  view.OnInitialUpdate();
  ASSERT_TRUE(view.m_pAEMarkers[5].used);
  const int k = view.m_pAEMarkers[5].entry.record;
  const std::pair<const char*, std::function<void(AEHRecord&)>> cases[] = {
      {"an EM mark", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }},
      {"two arrivals", [](AEHRecord& r) { r.nArrivals = 2; }},
      {"the EM mark taken off", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }},
  };
  for (const auto& [what, change] : cases) {
    view.OnUpdate(nullptr, HINT_TS, nullptr);
    BYTE* corner = KZ_FindDIBBits(view.m_hDIB.data());
    const std::array<BYTE, 3> was{corner[0], corner[1], corner[2]};
    corner[0] = 1, corner[1] = 2, corner[2] = 3;
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(k, &r));
    change(r);
    r.nIndex = k;
    h.m_Rec = r;
    ASSERT_TRUE(h.PutAEH(k, false));
    doc.ListRecordsAsStored({k});
    view.FollowList();
    corner = KZ_FindDIBBits(view.m_hDIB.data());
    EXPECT_TRUE(corner[0] == 1 && corner[1] == 2 && corner[2] == 3) << what << ": drawn over";
    std::copy(was.begin(), was.end(), corner);
    const std::vector<BYTE> over = view.m_hDIB.Bytes();
    auto markers = [&] {
      std::vector<std::array<int, 4>> out;
      for (const TSAEMarker& m : view.m_pAEMarkers) {
        if (!m.used) break;
        out.push_back({m.entry.record, m.entry.flags, m.entry.arrivals, m.x});
      }
      return out;
    };
    const auto pointed = markers();
    view.KZ_View::RenderPageToDIB();
    EXPECT_TRUE(over == view.m_hDIB.Bytes()) << what;
    EXPECT_EQ(pointed, markers()) << what;
  }
}

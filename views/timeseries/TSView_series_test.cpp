#include <omp.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/plot/KZ_Pal1C.h"
#include "base/plot/KZ_PolyPlot.h"
#include "platform/qt/QtDc.h"
#include "views/timeseries/TSView.h"
#include "views/timeseries/TSView_testkit.h"

using plat::DcOp;
using plat::DcOpKind;
using tstest::MakeSeries;
using tstest::SetPeaks;

namespace {

class TSSeries : public tstest::TSPage {
 protected:
  // With fewer than ten peaks the peak panel ends the first group, whose end the next
  // group starts from: the first series slot's bottom lies at -3750 - 3500.
  static constexpr int kFirstSlot = -3750 - 3500;
};

std::vector<double> Seconds(int n, double step = 1) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) ms.push_back(i * step * 1000);
  return ms;
}

// An additional series with few samples in the window is drawn point by point.
TEST_F(TSSeries, FewSamplesAreDrawnAsPoints) {
  for (int n : {49, 50}) {
    SCOPED_TRACE(n);
    doc.m_pAddTS[0] = MakeSeries(Start(), {"Load"}, Seconds(n), {std::vector<int>(n, 50)});
    doc.m_pAddTS[0]->m_pChannel[0].crColour = RGB(1, 2, 3);
    const auto dc = Record();
    std::size_t circles = 0;
    for (const DcOp* op : dc->OpsOf(DcOpKind::Ellipse))
      if (op->state.pen.Color() == RGB(1, 2, 3)) ++circles;
    EXPECT_EQ(circles, n < 50 ? 49u : 0u);
    const auto curve = With(*dc, DcOpKind::Polyline, 25, RGB(1, 2, 3));
    ASSERT_EQ(curve.size(), 1u);
    EXPECT_EQ(curve[0]->points[0].y, kFirstSlot + 1500);  // 50 on a 0 .. 100 range
  }
}

// The stress series: a missing strain reading (32222) breaks its line in two.
TEST_F(TSSeries, MissingStrainReadingLeavesAGap) {
  doc.m_pStress = std::make_unique<CAEStress>();
  CAEStress& st = *doc.m_pStress;
  st.m_tmBase = tstest::Jan2020();
  st.m_nInterval = 20;
  st.m_nSamples = 5;
  const std::int16_t axial[] = {0, 100, CAEStress::kMissing, 200, 300};
  std::copy(axial, axial + 5, st.m_pStrain[0].begin());
  const auto dc = Record();
  const auto lines = With(*dc, DcOpKind::Polyline, 25, RGB(0, 0, 255));
  ASSERT_EQ(lines.size(), 2u + 5u);  // array 0 in two pieces, the other axial arrays whole
  const double kS = 3000.0 / 20000;
  ASSERT_EQ(lines[0]->points.size(), 2u);
  EXPECT_EQ(lines[0]->points[1].x, 2000 + 20 * 120);
  EXPECT_EQ(lines[0]->points[1].y, static_cast<int>(kFirstSlot + (100 + 10000) * kS));
  ASSERT_EQ(lines[1]->points.size(), 2u);
  EXPECT_EQ(lines[1]->points[0].x, 2000 + 60 * 120);
}

// The stress file keeps the axial stress in 0.1 MPa: a 45 MPa reading stands at 45 on the
// "Pressure, MPa" axis, which runs 0 .. 50 MPa over the slot's 3000 units unless set
// otherwise.
TEST_F(TSSeries, StressFileIsDrawnInMPa) {
  doc.m_pStress = std::make_unique<CAEStress>();
  CAEStress& st = *doc.m_pStress;
  st.m_tmBase = tstest::Jan2020();
  st.m_nInterval = 20;
  st.m_nSamples = 5;
  std::fill(st.m_pAxialStress.begin(), st.m_pAxialStress.begin() + 5, std::int16_t{450});
  const auto dc = Record();
  const auto stress = With(*dc, DcOpKind::Polyline, 40, RGB(255, 0, 0));
  // The volumetric strain shares the pen; the stress is the line at one height.
  const int at = kFirstSlot - 3500 + 45 * 3000 / 50;
  const bool found = std::any_of(stress.begin(), stress.end(), [&](const DcOp* op) {
    return op->points.size() > 1 && std::all_of(op->points.begin(), op->points.end(),
                                                [&](const POINT& p) { return p.y == at; });
  });
  EXPECT_TRUE(found);
}

// Mean strains of the main series over the usable pairs: a reading beyond 60000 leaves
// its pair out of that sample, the sum still divided by all usable pairs; one pair alone
// draws no mean.
TEST_F(TSSeries, MeanStrainsSkipReadingsBeyondRange) {
  struct Case {
    int pairs;
    std::vector<int> expectedOffsets;  // y above the slot bottom, per sample; empty: none
  };
  // kS = 3000 / 20000; zero offset on: the means start at 0 (1500 above the bottom).
  // Sample 1 of the three-pair case: (100 + 300) / 3 - 200 = -66.7 -> 1490.
  for (const Case& c : std::vector<Case>{{1, {}}, {3, {1500, 1490, 1500}}}) {
    SCOPED_TRACE(c.pairs);
    std::vector<std::string> names{"Stress", "CP"};
    std::vector<std::vector<int>> values{{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (int q = 0; q < c.pairs; ++q) {
      names.push_back("Strain" + std::to_string(q) + "a");
      names.push_back("Strain" + std::to_string(q) + "c");
      const int a = 100 * (q + 1);
      values.push_back({a, q == 1 ? 70000 : a, a, a});
      values.push_back({a / 10, a / 10, a / 10, a / 10});
    }
    doc.m_pTS = MakeSeries(Start(), names, {0, 50000, 100000, 150000}, values);
    const auto dc = Record();
    const auto mean = With(*dc, DcOpKind::Polyline, 50, RGB(0, 64, 0));
    if (c.expectedOffsets.empty()) {
      EXPECT_TRUE(mean.empty());
      continue;
    }
    ASSERT_EQ(mean.size(), 1u);
    ASSERT_EQ(mean[0]->points.size(), c.expectedOffsets.size());
    for (std::size_t i = 0; i < c.expectedOffsets.size(); ++i) {
      EXPECT_EQ(mean[0]->points[i].x, 2000 + static_cast<int>(i) * 6000);
      EXPECT_NEAR(mean[0]->points[i].y, kFirstSlot + c.expectedOffsets[i], 1);
    }
  }
}

// Over a long noisy window the mean strains are the ones the rule gives sample by sample:
// scaled readings, pairs beyond +-60000 left out of a sample's sums but not of the
// divisor, means relative to the first sample, and each line thinned to points more than
// 50 units from the last one taken. Two pairs (a divisor that is a power of two) and
// three, with and without the zero offset, over a sample count that is odd.
TEST_F(TSSeries, MeanStrainsFollowTheRuleSampleBySample) {
  const int n = 30001;
  std::uint32_t r = 321;
  auto noise = [&r](int size) {
    r = r * 1664525u + 1013904223u;
    return static_cast<int>(r >> 16) % (2 * size + 1) - size;
  };
  for (const int pairs : {2, 3})
    for (const bool zero : {true, false}) {
      SCOPED_TRACE(testing::Message() << pairs << " pairs, zero offset " << zero);
      std::vector<std::string> names{"Stress", "CP"};
      std::vector<std::vector<int>> values(2, std::vector<int>(n, 0));
      for (int q = 0; q < pairs; ++q) {
        names.push_back("Strain" + std::to_string(q) + "a");
        names.push_back("Strain" + std::to_string(q) + "c");
        std::vector<int> axial(n), circ(n);
        for (int i = 0; i < n; ++i) {
          axial[i] = 4000 * (q + 1) * i / n + noise(300) + (noise(100) == 0 ? 90000 : 0);
          circ[i] = -1500 * i / n + noise(200) - (noise(150) == 0 ? 80000 : 0);
        }
        values.push_back(axial);
        values.push_back(circ);
      }
      doc.m_pTS = MakeSeries(Start(), names, Seconds(n, 100.0 / (n - 1)), values);
      for (int q = 0; q < pairs; ++q) {
        doc.m_pTS->m_pChannel[2 + 2 * q].dScale = 0.75 + 0.25 * q;
        doc.m_pTS->m_pChannel[3 + 2 * q].dScale = 1.25;
      }
      view.m_bZeroOffset = zero;
      const auto dc = Record();
      const KZ_TSdata& ts = *doc.m_pTS;
      const double kS = 3000.0 / (view.m_nStrainMax - view.m_nStrainMin);
      double m0[2] = {0, 0};
      for (int q = 0; q < pairs; ++q)
        for (int k = 0; k < 2; ++k) m0[k] += ts.Value(2 + 2 * q + k, 0, true);
      m0[0] /= pairs;
      m0[1] /= pairs;
      const double mv0 = m0[0] + 2 * m0[1];
      std::vector<POINT> want[3];
      POINT last[3] = {{0, 90000}, {0, 90000}, {0, 90000}};
      for (int i = 0; i < n - 1; ++i) {
        double sum[2] = {0, 0};
        int summed = 0;
        for (int q = 0; q < pairs; ++q) {
          const double a = ts.m_ppData[2 + 2 * q][i] * ts.m_pChannel[2 + 2 * q].dScale;
          const double c = ts.m_ppData[3 + 2 * q][i] * ts.m_pChannel[3 + 2 * q].dScale;
          if (std::abs(a) > 60000 || std::abs(c) > 60000) continue;
          sum[0] += a;
          sum[1] += c;
          ++summed;
        }
        if (!summed) continue;
        const double ma = sum[0] / pairs, mc = sum[1] / pairs;
        const double mean[3] = {ma - (zero ? m0[0] : 0), mc - (zero ? m0[1] : 0),
                                ma + 2 * mc - (zero ? mv0 : 0)};
        const int x = static_cast<int>(2000 + ts.m_pTime[i] * 0.001 * view.m_fTimeScale);
        for (int m = 0; m < 3; ++m) {
          const int y = static_cast<int>(kFirstSlot + (mean[m] - view.m_nStrainMin) * kS);
          if (x - last[m].x > 50 || std::abs(y - last[m].y) > 50) {
            want[m].push_back({x, y});
            last[m] = {x, y};
          }
        }
      }
      const COLORREF colours[3] = {RGB(0, 64, 0), RGB(0, 128, 0), RGB(0, 255, 0)};
      for (int m = 0; m < 3; ++m) {
        const auto line = With(*dc, DcOpKind::Polyline, 50, colours[m]);
        ASSERT_EQ(line.size(), 1u) << m;
        ASSERT_GT(want[m].size(), 500u);
        EXPECT_TRUE(std::equal(line[0]->points.begin(), line[0]->points.end(), want[m].begin(),
                               want[m].end(),
                               [](POINT p, POINT q) { return p.x == q.x && p.y == q.y; }))
            << m << ": " << line[0]->points.size() << " points drawn, " << want[m].size()
            << " by the rule";
      }
    }
}

// Pore pressures are looked for before the strain run only.
TEST_F(TSSeries, PorePressureChannelsBeforeTheStrainRun) {
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP", "PoreP1", "Strain1a", "Strain1c", "P_pore2"},
                         Seconds(100), {});
  const auto dc = Record();
  EXPECT_EQ(With(*dc, DcOpKind::Polyline, 25, RGB(0, 0, 255)).size(), 1u);
  EXPECT_TRUE(With(*dc, DcOpKind::Polyline, 25, RGB(0, 255, 0)).empty());
  EXPECT_TRUE(HasText(*dc, "P.P., MPa"));
}

TEST_F(TSSeries, AECountAxisInThousandsFrom10000) {
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP"}, Seconds(10), {});
  for (int max : {9999, 10000}) {
    view.m_nAEMax = max;
    const auto dc = Record();
    EXPECT_EQ(HasText(*dc, "N_AE x1000"), max >= 10000);
    EXPECT_EQ(HasText(*dc, "N_AE"), max < 10000);
  }
}

// The cumulative peak count joins a point only 50 units on from the last one joined.
TEST_F(TSSeries, PeakCountJoinsEvery50Units) {
  doc.m_pTS = MakeSeries(Start(), {"Stress", "CP"}, Seconds(10), {});
  std::vector<tstest::Peak> p;
  for (int i = 0; i < 100; ++i) p.push_back({i * 0.1, 3});
  SetPeaks(Peaks(), p);
  view.m_nAEMax = 100;  // one peak is 30 units up
  const auto dc = Record();
  std::vector<const DcOp*> count;
  for (const DcOp* op : dc->OpsOf(DcOpKind::Polyline))
    if (op->state.pen.Color() == RGB(255, 0, 0) && op->state.pen.Width() == 40 &&
        op->state.pen.Style() == PS_DOT)
      count.push_back(op);
  ASSERT_EQ(count.size(), 1u);
  const auto& pts = count[0]->points;
  ASSERT_GT(pts.size(), 10u);
  for (std::size_t i = 1; i < pts.size(); ++i)
    EXPECT_TRUE(pts[i].x - pts[i - 1].x > 50 || pts[i].y - pts[i - 1].y > 50) << i;
  // Every second peak lifts the count by 60 units: peaks 2, 4, .., 98 are joined.
  EXPECT_EQ(pts.size(), 1u + 49u);
}

// A long series has its curves worked out side by side: the page drawn so is the page
// drawn curve after curve on one thread, line for line and point for point, in the same
// order and with the same pens.
TEST_F(TSSeries, CurvesWorkedOutSideBySideDrawTheSamePage) {
  const int n = 80000;  // far above the window that is worked out side by side
  std::vector<double> ms;
  std::vector<std::vector<int>> values(7);
  for (int i = 0; i < n; ++i) {
    ms.push_back(i * 5.0);
    const double t = i / static_cast<double>(n);
    values[0].push_back(static_cast<int>(40 * t + 3 * std::sin(i * 0.37)));
    values[1].push_back(10);
    for (int c = 2; c < 6; ++c)
      values[c].push_back(static_cast<int>((c % 2 ? -300 : 1000) * t + 40 * std::sin(i * 1.3 * c)));
    values[6].push_back(i / 10);
  }
  doc.m_pTS = MakeSeries(
      Start(), {"Stress", "CP", "Strain1a", "Strain1c", "Strain2a", "Strain2c", "AE"}, ms, values);
  std::vector<tstest::Peak> peaks;
  for (int i = 0; i < 5000; ++i) peaks.push_back({i * 0.08, 3});
  SetPeaks(Peaks(), peaks);
  view.m_nStrainFlags = 15;  // both strains, their sum and the means
  auto draw = [&](int threads) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    auto dc = Record();
    omp_set_num_threads(before);
    return dc;
  };
  const auto one = draw(1), several = draw(4);
  const auto a = one->OpsOf(DcOpKind::Polyline), b = several->OpsOf(DcOpKind::Polyline);
  ASSERT_EQ(a.size(), b.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(a[i]->state.pen == b[i]->state.pen);
    ASSERT_EQ(a[i]->points.size(), b[i]->points.size());
    for (std::size_t k = 0; k < a[i]->points.size(); ++k)
      ASSERT_TRUE(a[i]->points[k].x == b[i]->points[k].x && a[i]->points[k].y == b[i]->points[k].y)
          << k;
    points += a[i]->points.size();
  }
  // Every kind of curve is there: strains, their sums, the three means, stress, the
  // peak count and the AE channel.
  for (const auto& [width, colour] :
       std::vector<std::pair<int, COLORREF>>{{10, KZ_HSVToColor(0, 1, 0.25f)},
                                             {40, KZ_HSVToColor(60, 1, 1.0f)},
                                             {50, RGB(0, 64, 0)},
                                             {50, RGB(0, 255, 0)},
                                             {40, RGB(255, 0, 0)},
                                             {50, RGB(167, 87, 168)}})
    EXPECT_FALSE(With(*one, DcOpKind::Polyline, width, colour).empty()) << width << " " << colour;
  EXPECT_GT(points, 2000u);
}

// A curve of thousands of samples to a pixel column is drawn through a few points per
// column; on a pixel raster its one-pixel line inks exactly the pixels of the line through
// every sample, for noisy and for smooth data, rising and falling, in either direction of
// the value axis.
TEST(TSCurvePixels, CrowdedCurveInksThePixelsOfTheFullLine) {
  const int n = 400000;
  std::vector<double> ms(n);
  std::vector<int> noisy(n), smooth(n);
  std::uint32_t r = 5;
  for (int i = 0; i < n; ++i) {
    ms[i] = i * 0.25;  // 100 s
    r = r * 1664525u + 1013904223u;
    noisy[i] = static_cast<int>(r >> 22) - 512 + i / 2000;
    smooth[i] = static_cast<int>(std::lround(600 * std::sin(i * 4e-5)));
  }
  auto ts = MakeSeries(0, {"Noisy", "Smooth"}, ms, {noisy, smooth});
  const int x0 = 1000, y0 = -9000, w = 14000, h = 8000;
  const double t0 = 2.5, T = 95.0;
  const int first = 10000;  // the first sample at t0
  for (const bool turned : {false, true})
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(testing::Message() << "channel " << c << (turned ? ", turned range" : ""));
      KZ_TSchannel& ch = ts->m_pChannel[c];
      ch.fPlotMin = turned ? 700.0f : -700.0f;
      ch.fPlotMax = -ch.fPlotMin;
      auto paint = [&](auto draw) {
        QImage image(600, 420, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
          plat::CImageDC dc(&image, 96, 96);
          dc.SetMapMode(MM_HIMETRIC);
          draw(&dc);
        }
        return image;
      };
      const QImage thinned = paint([&](plat::CDC* dc) {
        ts->DrawChannel(dc, x0, y0, w, h, T, c, t0, first, false, 10, RGB(0, 0, 0));
      });
      const QImage full = paint([&](plat::CDC* dc) {
        const double lo = ch.fPlotMin, hi = ch.fPlotMax;
        KZ_PolyPlot every;
        for (int i = first; i < n; ++i) {
          const double t = ms[i] * 0.001 - t0;
          if (t > T) break;
          const double v =
              std::clamp<double>(ts->Value(c, i, false), std::min(lo, hi), std::max(lo, hi));
          every.AddPoint(static_cast<int>(t * w / T + x0),
                         static_cast<int>((v - lo) * h / (hi - lo) + y0));
        }
        every.Draw(dc, PS_SOLID, 10, RGB(0, 0, 0), true, false);
      });
      int inked = 0, differ = 0;
      for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
          inked += full.pixel(x, y) != qRgb(255, 255, 255);
          differ += full.pixel(x, y) != thinned.pixel(x, y);
        }
      EXPECT_GT(inked, 1000);
      EXPECT_EQ(differ, 0);
    }
}

}  // namespace

// The page's correlation integrals against the document's own statistics.
#include "views/hypo/LocView_correlation.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <random>

#include "aecore/document/TremviaDoc.h"
#include "platform/testing/FakeDocumentHost.h"

namespace {

// Over a window that holds every event, the curves are the document's own, to the bit.
TEST(CorrelationCounts, CurvesAreTheDocumentStatistics) {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  CAEHypo& h = *doc.m_pHypo;
  h.m_nShape = 0;
  h.m_fDiameter = h.m_fSizeX = h.m_fSizeY = 50;
  h.m_fSizeZ = 100;
  h.m_nClassMask = 25;
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 2500; ++i) {
    // Most events near a plane, as a fault gathers them, the rest anywhere.
    const float x = 15 * u(rng), y = 15 * u(rng), z = 45 * u(rng);
    const float w = i % 4 ? 0.5f * u(rng) : 20 * u(rng);
    doc.AddEventEntry(x, y, 0.5f * z + w, 1, 0, 0, 0, i, static_cast<std::uint16_t>(5 + i % 10),
                      static_cast<std::uint32_t>(i), 1);
  }
  doc.m_fTimeStart = 0;
  doc.m_fTimeSpan = 3000;
  omp_set_num_threads(4);
  float Ld = 0, Lv = 0;
  double xd[kLocRadii], xv[kLocRadii], Gd[24][kLocRadii] = {}, Gv[24][kLocRadii] = {};
  int Kd = 0, Kv = 0;
  double t1 = 0, t2 = 3000;
  const int nd = doc.FractalDimension(&Ld, xd, Gd, &Kd, 2, 22, &t1, &t2, -1, 8, 0.5f);
  const int nv = LocCorrelationIntegrals(doc, 0, 3000, 8, 0.5f, &Lv, xv, Gv, &Kv, 2, 22);
  omp_set_num_threads(1);
  EXPECT_EQ(nv, 1750);  // seven in ten have 8 arrivals or more
  EXPECT_EQ(nd, nv);
  EXPECT_EQ(Kd, Kv);
  EXPECT_EQ(Ld, Lv);
  for (int k = 0; k < kLocRadii; ++k) {
    EXPECT_EQ(xd[k], xv[k]);
    for (int q = 2; q <= 23; q += q == 22 ? 1 : 4) EXPECT_EQ(Gd[q][k], Gv[q][k]) << q << " " << k;
  }
  // Fewer than ten events in the window: nothing.
  EXPECT_EQ(LocCorrelationIntegrals(doc, 100, 112, 8, 0.5f, &Lv, xv, Gv, &Kv, 2, 22), 0);
}

}  // namespace

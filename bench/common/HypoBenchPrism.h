// The experiment the Hypo page benchmarks draw: a 50 x 50 x 100 mm prism with
// 16 sensors, started on 2026-01-01, every event selected whatever its arrivals.
#pragma once

#include "aecore/catalogue/AEHypo.h"

namespace tv_bench {

inline void SetUpBenchPrism(CAEHypo& h) {
  h.m_nShape = 0;
  h.m_fDiameter = h.m_fSizeX = h.m_fSizeY = 50;
  h.m_fSizeZ = 100;
  h.m_nSensors = 16;
  h.m_strTitle = "Benchmark";
  h.m_tmStart.tm_year = 126;
  h.m_tmStart.tm_mday = 1;
  h.m_tmRef = h.m_tmStart;
  h.m_nMinArrivals = 0;
  h.m_fHypoScale = 20;
}

}  // namespace tv_bench

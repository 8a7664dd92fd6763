// The planning of reading detections back, without a view.
#include "aecore/document/TremviaDoc_detections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/document/EventFileRun.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/waveform/AEWave.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "base/types/KZ_TextParse.h"

namespace detections {

std::string Notes(const CAEWave& w) {
  return std::string(w.m_szComment, strnlen(w.m_szComment, sizeof w.m_szComment));
}

bool IsDetection(const std::string& notes) { return std::strstr(notes.c_str(), "tected"); }

void FillRecord(CAEHypo& h, CAEWave& w, const std::string& text) {
  const char* notes = text.c_str();
  const int channels = std::min(w.GetNumChannels(), static_cast<int>(w.m_pPickTime.size()));
  // The record holds no more arrivals than the experiment has sensors.
  const int n = std::min({channels, h.m_nSensors, AEH_MAX_SENSORS});
  std::vector<int> sensor(static_cast<std::size_t>(std::max(n, 0)));
  for (int ch = 0; ch < n; ++ch)
    sensor[ch] = ch < static_cast<int>(w.m_pSensor.size()) ? w.m_pSensor[ch] : ch;
  const int tpl = static_cast<int>(KZ_GetKeyFloat(notes, "Tpl=", -1.0f));
  // A template from another test has no record here: the file's own channel table
  // places the arrivals then, as it does for a detection without a template number.
  if (AEHRecord scratch{}; tpl > -1 && h.GetAEH(tpl, &scratch)) {
    for (int ch = 0; ch < n; ++ch) {
      sensor[ch] = scratch.nSensor[ch];
      if (ch < static_cast<int>(w.m_pSensor.size())) w.m_pSensor[ch] = scratch.nSensor[ch];
    }
  }
  AEHRecord& rec = h.m_Rec;
  rec.fCC = KZ_GetKeyFloat(notes, "CC=", 0.0f);
  rec.fSN1 = KZ_GetKeyFloat(notes, "sn1=", 0.0f);
  rec.fSN2 = KZ_GetKeyFloat(notes, "sn2=", 0.0f);
  rec.fT0 = KZ_GetKeyFloat(notes, "t0=", 0.0f);
  rec.fX = KZ_GetKeyFloat(notes, "x=", 0.0f);
  rec.fY = KZ_GetKeyFloat(notes, "y=", 0.0f);
  rec.fZ = KZ_GetKeyFloat(notes, "z=", 0.0f);
  rec.fDX = KZ_GetKeyFloat(notes, "dX=", 0.0f);
  rec.fDY = KZ_GetKeyFloat(notes, "dY=", 0.0f);
  rec.fDZ = KZ_GetKeyFloat(notes, "dZ=", 0.0f);
  const int m = static_cast<int>(KZ_GetKeyFloat(notes, "M=", 0.0f));
  rec.nArrivals = static_cast<std::int8_t>(std::clamp(m, 0, h.m_nSensors));
  rec.nFlags = AEH_FLAG_DETECTED;
  // A record never located has no velocities: take those of its time, or every travel
  // time, and with them the origin time, would be infinite.
  if (!(rec.fVx > 0.0f && rec.fVy > 0.0f && rec.fVz > 0.0f)) h.SetVelocityForTime();
  std::vector<float> residual;
  for (int ch = 0; ch < n; ++ch) {
    rec.fTime[ch] = w.m_pPickTime[ch];
    rec.fAmp[ch] = w.m_pPickAmp[ch];
    rec.fSN[ch] = w.m_pPickSN[ch];
    rec.nPolarity[ch] = static_cast<std::int8_t>(w.m_pPolarity[ch] & 0xFF);
    rec.nSensor[ch] = static_cast<std::int8_t>(sensor[ch]);
    const float r = w.m_pPickTime[ch] - h.TravelTime(ch);
    if (std::isfinite(r)) residual.push_back(r);
  }
  if (!residual.empty()) rec.fT0 = KZ_MedianF(residual.data(), static_cast<int>(residual.size()));
}

Plan PlanRun(CTremviaDoc& doc, CEventFileRun& run, int first, int end) {
  CAEHypo& h = *doc.m_pHypo;
  CAEWave& w = *doc.m_pWave;
  Plan plan;
  for (int i = first; i < end; ++i) {
    if (!h.GetAEH(i) || !w.OpenEvent(i)) continue;
    const std::string notes = Notes(w);
    if (!IsDetection(notes)) continue;
    // A locked record keeps its contents: the new flag byte would pass the lock check.
    if (h.m_Rec.nFlags & AEH_FLAG_LOCKED) {
      plan.locked.push_back(i);
      continue;
    }
    FillRecord(h, w, notes);
    AEHRecord admitted{};
    if (doc.AdmitPlannedRecord(i, h.m_Rec, AEH_PART_RECORD, end, &admitted)) {
      run.AddRecord(i, admitted);
      plan.records.push_back(i);
    }
  }
  return plan;
}

}  // namespace detections

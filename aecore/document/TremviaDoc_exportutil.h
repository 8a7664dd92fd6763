// Shared pieces of the document's exports: the START_TIME line and the time offsets.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "aecore/catalogue/AEHypo.h"
#include "base/series/KZ_TSdata.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"

namespace aedoc {

// The START_TIME line of a table of the window that starts wStart seconds after the
// "PEAK=" time (the document's m_fTimeStart): the local calendar time of that start, in
// whole seconds (as CTremviaDoc::WindowCalendarStart gives it).
inline std::string StartTimeLine(const CAEHypo& h, double wStart) {
  const double s = std::floor(static_cast<double>(h.m_fStartFrac) + wStart);
  const std::int64_t at = plat::MakeLocalTime(h.m_tmStart).value_or(0) + static_cast<std::int64_t>(s);
  std::tm t = plat::LocalTime(at).value_or(std::tm{});
  return plat::Format("START_TIME: %04d/%02d/%02d %02d:%02d:%02d\n", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// The START_TIME line of a table whose times count from the reference time ("REF=", the
// catalogue's time axis), its fraction of a second written only when it has one.
inline std::string ReferenceTimeLine(const CAEHypo& h) {
  const std::tm& t = h.m_tmRef;
  const std::string head = plat::Format("START_TIME: %04d/%02d/%02d %02d:%02d:", t.tm_year + 1900,
                                        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
  if (h.m_fRefFrac == 0.0f) return head + plat::Format("%02d\n", t.tm_sec);
  return head + plat::Format("%09.6f\n", t.tm_sec + static_cast<double>(h.m_fRefFrac));
}

// Seconds from the moment StartTimeLine names to the window's start: the fraction of a
// second its whole seconds leave out. A row at catalogue time t is written as
// t - (window begin - this), so that START_TIME plus the row's time is the row's moment.
inline double StartTimeFraction(const CAEHypo& h, double wStart) {
  const double s = static_cast<double>(h.m_fStartFrac) + wStart;
  return s - std::floor(s);
}

inline bool HasSeries(const KZ_TSdata* ts) { return ts && ts->m_nSamples > 0; }

// Relative value of a channel at a sample, 0 for a channel or sample the series lacks.
inline float ChannelValue(const KZ_TSdata& ts, int channel, int sample) {
  if (channel < 0 || channel >= ts.m_nChannels || sample < 0 || sample >= ts.m_nSamples)
    return 0.0f;
  return ts.Value(channel, sample, true);
}

// Fault-plane frame: normal n, in-plane a and b = n x a (single precision as stored).
struct FaultFrame {
  float n[3], a[3], b[3];
  FaultFrame(float azimuthDeg, float dipDeg) {
    const float phi = azimuthDeg * 0.0174533f, del = dipDeg * 0.0174533f;
    n[0] = std::sin(del) * std::cos(phi);
    n[1] = std::sin(del) * std::sin(phi);
    n[2] = std::cos(del);
    const float h = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    if (h > 0.001f) {
      const float k = std::fabs(std::cos(del)) / h;
      a[0] = -n[0] * k;
      a[1] = -n[1] * k;
      a[2] = std::sin(del);
    } else {
      a[0] = -std::cos(phi);
      a[1] = -std::sin(phi);
      a[2] = 0.0f;
    }
    b[0] = n[1] * a[2] - n[2] * a[1];
    b[1] = n[2] * a[0] - n[0] * a[2];
    b[2] = n[0] * a[1] - n[1] * a[0];
  }
  static float Dot(const float u[3], const float d[3]) {
    return u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
  }
};

}  // namespace aedoc

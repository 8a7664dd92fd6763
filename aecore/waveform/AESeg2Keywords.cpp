/*
 * Holds the SEG-2 keyword tables and converts between whole sampling rates in samples per
 * microsecond and SAMPLE_INTERVAL text or values. KZ_Seg2IntervalText writes the text.
 * KZ_Seg2RateFromInterval reads it back, accepting both the cut twelve-decimal form and the older
 * two-decimal form. KZ_Seg2SnapInterval cleans an interval already parsed as a number, using the
 * same seven-digit tolerance as the reader.
 */
#include "aecore/waveform/AESeg2Keywords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Entries follow the order of AESeg2FileKey, since the enum value is the index, so a key added to
// one must go in at the same place in the other.
const char* const g_seg2FileKeys[kSeg2FileKeyCount] = {"ACQUISITION_DATE",
                                                       "ACQUISITION_TIME",
                                                       "INSTRUMENT",
                                                       "TRACE_SORT",
                                                       "UNITS",
                                                       "NOTE",
                                                       "TIMEUNITS",
                                                       "WAVEUNITS",
                                                       "COMMENTS",
                                                       "RCV_NOTE",
                                                       "NUMBER_SOURCES",
                                                       "NUMBER_RECEIVERS",
                                                       "ROTATION",
                                                       "TIME_SEC_USEC"};

// Same rule as the file table, against AESeg2TraceKey; NOTE also appears in the file table, so the
// table searched decides which key it becomes.
const char* const g_seg2TraceKeys[kSeg2TraceKeyCount] = {"CHANNEL_NUMBER",
                                                         "DELAY",
                                                         "DESCALING_FACTOR",
                                                         "LINE_ID",
                                                         "RECEIVER_LOCATION",
                                                         "SAMPLE_INTERVAL",
                                                         "SKEW",
                                                         "SOURCE_LOCATION",
                                                         "STACK",
                                                         "PICKUP",
                                                         "AMPPICKUP",
                                                         "NSRATIO",
                                                         "NOTE",
                                                         "DRAW_SIZE_FACTOR",
                                                         "UNIT",
                                                         "TIME_BEGIN"};


namespace {

// Relative rounding of a seven-significant-digit number, with room to spare.
constexpr double kSevenDigits = 1e-6;

}  // namespace

std::string KZ_Seg2IntervalText(int rate) {
  // KZ_Seg2RateFromInterval reads "0.00" back as 0, meaning no rate.
  if (rate <= 0) return "0.00";
  char buf[64];
  const double interval = 1.0 / rate;
  std::snprintf(buf, sizeof buf, "%.2f", interval);
  // The two-decimal form is kept only when it reads back as the exact interval: rate 5 gives
  // "0.20" and passes, while rate 6 gives "0.17" and fails.
  if (std::fabs(std::strtod(buf, nullptr) - interval) <= 1e-12 * interval) return buf;
  // 1/6 becomes 0.166666666666, whose reciprocal 6.000000000024 truncates to 6.
  std::snprintf(buf, sizeof buf, "%.12f", std::floor(interval * 1e12) / 1e12);
  return buf;
}

int KZ_Seg2RateFromInterval(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Unparsable, zero, negative, infinite and NaN values all give 0.
  if (end == text || !(v > 0.0) || !std::isfinite(v)) return 0;
  const double inv = 1.0 / v;
  if (inv >= 32768.0) return 0;
  const double nearest = std::round(inv);
  // The twelve-decimal text of KZ_Seg2IntervalText lands here.
  if (nearest >= 1.0 && std::fabs(inv - nearest) <= kSevenDigits * nearest)
    return static_cast<int>(nearest);
  const int truncated = static_cast<int>(inv + 1e-9);
  // Two decimals exactly: the form older versions wrote for every rate.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* dot = std::strchr(p, '.');
  const char* q = dot ? dot + 1 : nullptr;
  int decimals = 0;
  while (q && q[decimals] >= '0' && q[decimals] <= '9') ++decimals;
  // Any other form, or trailing digits, keeps the integer part of the reciprocal.
  if (!dot || decimals != 2 || q + 2 != end) return truncated;
  const double lo = v + 0.005, hi = v - 0.005;
  // Candidate rates are those whose interval could round to v: for "0.17", 1/0.175 and 1/0.165
  // give rates 5 through 7, and only 6 prints as "0.17".
  const int first = std::max(1, static_cast<int>(std::floor(1.0 / lo)));
  const int last = hi > 0.0 ? std::min(32767, static_cast<int>(std::ceil(1.0 / hi))) : 32767;
  char want[32], got[32];
  std::snprintf(want, sizeof want, "%.2f", v);
  int best = 0;
  for (int r = first; r <= last; ++r) {
    std::snprintf(got, sizeof got, "%.2f", 1.0 / r);
    if (std::strcmp(got, want) != 0) continue;
    // The truncated rate wins whenever it matches: "0.03" fits both 33 and 34, and 33 is kept.
    if (r == truncated) return r;
    if (best == 0 || std::fabs(r - inv) < std::fabs(best - inv)) best = r;
  }
  return best > 0 ? best : truncated;
}

double KZ_Seg2SnapInterval(double interval) {
  if (!(interval > 0.0) || !std::isfinite(interval)) return interval;
  const double inv = 1.0 / interval;
  const double nearest = std::round(inv);
  // 0.1666667 gives 5.99999988, within 6e-6 of 6, so it becomes exactly 1/6.
  if (nearest >= 1.0 && std::fabs(inv - nearest) <= kSevenDigits * nearest) return 1.0 / nearest;
  return interval;
}

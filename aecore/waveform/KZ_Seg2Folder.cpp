#include "aecore/waveform/KZ_Seg2Folder.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aecore/waveform/KZ_WaveData.h"
#include "aecore/waveform/KZ_WaveDate.h"
#include "base/util/KZ_DateTime.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace {

long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Microseconds from the Julian day's origin to 1970-01-01 00:00 (Julian day 2440587.5).
constexpr long long kUnixEpochUs = 210866760000000000LL;

// The Julian day of a time in microseconds since 1970-01-01 (zone 0).
double JulianDayOf(long long us) {
  const long long whole = FloorDiv(us + kUnixEpochUs, 86400000000LL);
  return static_cast<double>(whole) +
         static_cast<double>(us + kUnixEpochUs - whole * 86400000000LL) / 86400e6;
}

// The same rounded to the millionth of a day, as "%lf" writes it, in whole numbers: a
// millionth of a day is 86400 microseconds.
double JulianDayToTheMillionth(long long us) {
  const long long millionths = FloorDiv(us + kUnixEpochUs + 43200, 86400);
  return static_cast<double>(millionths) / 1e6;
}

// The clock "hh:mm:ss" with its fraction of a second, as ACQUISITION_TIME holds it.
bool ParseClock(const char* text, int* hh, int* mm, int* ss, int* us, bool* fraction) {
  int h = 0, m = 0, s = 0, n = 0;
  if (std::sscanf(text, " %d:%d:%d%n", &h, &m, &s, &n) != 3) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 60) return false;
  *fraction = false;
  *us = 0;
  const char* p = text + n;
  if (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1]))) {
    int v = 0, digits = 0;
    for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p)
      if (digits < 6) v = 10 * v + (*p - '0'), ++digits;
    for (; digits < 6; ++digits) v *= 10;
    *us = v;
    *fraction = true;
  }
  *hh = h, *mm = m, *ss = s;
  return true;
}

// The date as the file wrote it, in its own form: "YYYY/MM/DD" (with the file's separator)
// or "DD/MMM/YYYY" with the month's name in the file's case.
std::string DateLike(const char* was, long long y, long long m, long long d) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int yy = 0, mm = 0, dd = 0;
  const char* p = was;
  while (*p == ' ' || *p == '\t') ++p;
  const char* sep = p;
  while (std::isalnum(static_cast<unsigned char>(*sep))) ++sep;
  const char s = *sep ? *sep : '/';
  if (KZ_ParseNamedMonthDate(was, &yy, &mm, &dd)) {
    std::string name = kMonths[m - 1];
    const char* letters = sep + 1;
    // "Jan" or "jan" as the file had it.
    if (std::islower(static_cast<unsigned char>(letters[1])))
      for (std::size_t k = 1; k < name.size(); ++k)
        name[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[k])));
    if (std::islower(static_cast<unsigned char>(letters[0])))
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return plat::Format("%02lld%c%s%c%04lld", d, s, name.c_str(), s, y);
  }
  return plat::Format("%04lld%c%02lld%c%02lld", y, s, m, s, d);
}

int ForEachSeg2(const std::string& source, const std::string& destination,
                const std::function<bool(KZ_WaveDataSeg2&)>& change) {
  KZ_WaveDataSeg2 w;
  int failed = 0;
  // The listing is taken once: files written into the same folder are not read again.
  for (const plat::FindData& e : plat::FindFiles(source + "*.sg2")) {
    if (e.isFolder || e.name.empty() || e.name[0] == '.') continue;
    if (!w.Load(source + e.name, 1, 0, 0)) continue;
    const std::string target = destination + e.name;
    if (!change(w)) {
      std::fprintf(stderr, "Not written: %s\n", target.c_str());
      ++failed;
      continue;
    }
    // The reader put the start time in place of the file's NOTE: the file gets its own back,
    // and none when it had none (the start time written there would be stale after a
    // shift). The samples are written as read, so that nothing is clamped.
    if (w.m_strFileNote) KZ_CopyText(w.m_header.szNote, w.m_strFileNote->c_str());
    int clamped = 0;
    if (!w.SaveSeg2Own(target, &clamped)) {
      std::fprintf(stderr, "Error in writing %s\n", target.c_str());
      ++failed;
    }
  }
  return failed;
}

}  // namespace

int KZ_Seg2DropTracesInFolder(const std::string& source, const int positions[], int count,
                              const std::string& destination) {
  return ForEachSeg2(source, destination, [&](KZ_WaveDataSeg2& w) {
    for (int i = count - 1; i >= 0; --i) w.RemoveTrace(positions[i]);
    return true;
  });
}

bool KZ_Seg2ShiftStart(KZ_WaveDataSeg2& w, long long delta, std::string* why) {
  KZ_WaveHeader& h = w.m_header;
  const long long t = static_cast<long long>(h.nStartSec) * 1000000 + h.nStartUsec + delta;
  const long long sec = FloorDiv(t, 1000000);
  // A start the file's seconds field cannot hold would wrap: such a file is not written.
  if (sec < INT32_MIN || sec > INT32_MAX) {
    if (why) *why = "its start would lie outside what its seconds field holds";
    return false;
  }
  // The clock of the acquisition time moves by the same microseconds: its own fraction of
  // the second when it has one, else the start's, carried into the seconds, the day and
  // the date.
  char date[sizeof h.szDate], clock[sizeof h.szTime];
  KZ_CopyText(date, h.szDate);
  KZ_CopyText(clock, h.szTime);
  int hh = 0, mi = 0, ss = 0, us = 0;
  bool fraction = false;
  // The start as the calendar says it, in microseconds since 1970-01-01 (zone 0), before and
  // after the shift; known only where the date and the clock both read.
  bool calendar = false;
  long long oldStart = 0, newStart = 0;
  if (clock[0] && ParseClock(clock, &hh, &mi, &ss, &us, &fraction)) {
    const long long from = fraction ? us : h.nStartUsec;
    const long long moved = from + delta;
    long long secondOfDay = hh * 3600LL + mi * 60LL + ss + FloorDiv(moved, 1000000);
    const long long newUs = moved - FloorDiv(moved, 1000000) * 1000000;
    const long long days = FloorDiv(secondOfDay, 86400);
    secondOfDay -= days * 86400;
    int y = 0, m = 0, d = 0;
    if (KZ_ParseSeg2Date(date, &y, &m, &d)) {
      calendar = true;
      const long long day = KZ_DaysFromCivil(y, m, d);
      oldStart = ((day * 86400 + hh * 3600LL + mi * 60LL + ss) * 1000000) + from;
      newStart = ((day + days) * 86400 + secondOfDay) * 1000000 + newUs;
    }
    if (days != 0) {
      if (!calendar) {
        if (why) *why = "its acquisition date can not be read, and the shift moves its day";
        return false;
      }
      long long ny = 0, nm = 0, nd = 0;
      KZ_CivilFromDays(KZ_DaysFromCivil(y, m, d) + days, &ny, &nm, &nd);
      if (ny < 0 || ny > 9999) {
        if (why) *why = "its acquisition date would leave the years a date holds";
        return false;
      }
      KZ_CopyText(date, DateLike(h.szDate, ny, nm, nd).c_str());
    }
    const std::string text =
        fraction ? plat::Format("%02lld:%02lld:%02lld.%06lld", secondOfDay / 3600,
                                secondOfDay / 60 % 60, secondOfDay % 60, newUs)
                 : plat::Format("%02lld:%02lld:%02lld", secondOfDay / 3600, secondOfDay / 60 % 60,
                                secondOfDay % 60);
    KZ_CopyText(clock, text.c_str());
  }
  h.nStartSec = static_cast<std::int32_t>(sec);
  h.nStartUsec = static_cast<std::int32_t>(t - sec * 1000000);
  KZ_CopyText(h.szDate, date);
  KZ_CopyText(h.szTime, clock);
  // Each trace's first sample, a Julian day, by the same time. A trace that begins at the
  // start (to the millionth of a day the file holds) takes the new start's Julian day,
  // rounded to that millionth: the shift added to the old value carried the old rounding
  // with it, a step off in 7 of 20 files. Any other trace keeps its distance from the start.
  for (const auto& tr : w.m_traces) {
    if (!tr || tr->m_fTimeBegin == 0.0) continue;
    if (calendar && std::fabs(tr->m_fTimeBegin - JulianDayOf(oldStart)) <= 0.5e-6 + 1e-9)
      tr->m_fTimeBegin = JulianDayToTheMillionth(newStart);
    else
      tr->m_fTimeBegin += static_cast<double>(delta) / 86400e6;
  }
  return true;
}

int KZ_Seg2ShiftTimesInFolder(const std::string& source, double shift,
                              const std::string& destination) {
  // In whole microseconds: the sum of a second count and a fraction in floating point
  // can land a microsecond short of the time meant.
  if (!std::isfinite(shift) || std::fabs(shift) > 1e12) shift = 1e12;  // beyond every start
  const long long delta = std::llround(shift * 1e6);
  return ForEachSeg2(source, destination,
                     [&](KZ_WaveDataSeg2& w) { return KZ_Seg2ShiftStart(w, delta, nullptr); });
}

std::string KZ_Seg2RewriteFile(const std::string& source, const std::string& into,
                               const std::function<std::string(KZ_WaveDataSeg2&)>& change) {
  KZ_WaveDataSeg2 w;
  if (!w.Load(source, 1, 0, 0)) return source + " could not be read as a SEG-2 file.";
  if (std::string why = change(w); !why.empty()) return source + ": " + why + ".";
  if (w.m_strFileNote) KZ_CopyText(w.m_header.szNote, w.m_strFileNote->c_str());
  // Encoded as a file of the source's name (the layout follows the name), written to `into`.
  std::vector<std::uint8_t> bytes;
  int clamped = 0;
  if (!w.EncodeSeg2Own(source, &bytes, &clamped) || bytes.empty())
    return source + " could not be written anew as a SEG-2 file.";
  std::string reason;
  if (!plat::WriteFileAtomically(into, bytes, &reason))
    return into + " could not be written" + (reason.empty() ? "." : " (" + reason + ").");
  return std::string();
}

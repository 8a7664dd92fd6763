/*
 * Reads the acquisition date of a SEG-2 header in either the named-month or the numeric form and
 * turns it, with the time of day, into a Julian day. It also works out how many seconds one unit
 * of the header's time axis is. KZ_ParseSeg2Date tries KZ_ParseNamedMonthDate first and falls back
 * to three numeric fields, checking both forms with RealDate. KZ_WaveHeaderSecondsPerUnit lowers
 * the units text into words and returns the factor of the first word it knows.
 */
#include "aecore/waveform/KZ_WaveDate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aecore/waveform/KZ_WaveData.h"
#include "base/util/KZ_DateTime.h"
#include "platform/Strings.h"

namespace {

// Skips any run of the separators, so "2013//01" reads like "2013/01".
const char* SkipSeparators(const char* p) {
  while (*p == '/' || *p == '-' || *p == ' ' || *p == '\t') ++p;
  return p;
}

// Checks ranges only: 31 February passes.
bool RealDate(long year, long month, long day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

bool KZ_ParseNamedMonthDate(const char* text, int* year, int* month, int* day) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (!text) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  // strtol accepts a sign here, unlike the numeric form, which needs a digit first.
  const long d = std::strtol(p, &end, 10);
  if (end == p) return false;
  p = SkipSeparators(end);
  const char* name = p;
  while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
  // Only the first three letters are compared, so "December" matches, but so would any word
  // starting with a month's three letters.
  if (p - name < 3) return false;
  int m = 0;
  for (int i = 0; i < 12 && m == 0; ++i)
    if (plat::EqualsNoCase(std::string(name, 3), kMonths[i])) m = i + 1;
  if (m == 0) return false;
  p = SkipSeparators(p);
  // The outputs are written only once all three fields have been read.
  const long y = std::strtol(p, &end, 10);
  if (end == p) return false;
  *year = static_cast<int>(y);
  *month = m;
  *day = static_cast<int>(d);
  return true;
}

bool KZ_ParseSeg2Date(const char* text, int* year, int* month, int* day) {
  if (!text) return false;
  int y = 0, m = 0, d = 0;
  // "07/01/2013" has no month name and fails here. It then fails the numeric form too, because it
  // reads as year 7, month 1, day 2013.
  if (KZ_ParseNamedMonthDate(text, &y, &m, &d)) {
    if (!RealDate(y, m, d)) return false;
    *year = y;
    *month = m;
    *day = d;
    return true;
  }
  long v[3] = {0, 0, 0};
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) p = SkipSeparators(p);
    // Each field must start with a digit, so a sign or a missing field such as "2013/01" fails,
    // leaving the outputs untouched.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    v[k] = std::strtol(p, &end, 10);
    p = end;
  }
  if (!RealDate(v[0], v[1], v[2])) return false;
  *year = static_cast<int>(v[0]);
  *month = static_cast<int>(v[1]);
  *day = static_cast<int>(v[2]);
  return true;
}

double KZ_WaveHeaderJulianDay(const KZ_WaveHeader& h, bool addUsec) {
  int y = 0, mo = 0, d = 0;
  if (!KZ_ParseSeg2Date(h.szDate, &y, &mo, &d)) return 0.0;
  int hh = 0, mi = 0, s = 0;
  // Fields sscanf cannot read stay 0, so a missing time gives midnight.
  std::sscanf(h.szTime, "%d:%d:%d", &hh, &mi, &s);
  const double usec = addUsec && h.nStartUsec > 0 ? h.nStartUsec : 0;
  // The microseconds are added as a fraction of a day, so for example 500000 adds 0.5 / 86400.
  return KZ_JulianDay(y, mo, d, hh, mi, static_cast<float>(s), 0.0f) + usec * 1e-6 / 86400.0;
}

double KZ_WaveHeaderSecondsPerUnit(const KZ_WaveHeader& h) {
  // The unit is the first word that names one: "Time(usec)", "us", "µs", "microseconds",
  // "ms", "Time(sec)", "s". The program's own SEG-2 files say "us"; a word was taken as
  // seconds when it was no longer than that, so exports of them counted in microseconds
  // as if they were seconds.
  std::string words;
  // Stops at the end of the array even when the text has no terminator.
  for (const char* c = h.szTimeUnits; c < h.szTimeUnits + sizeof h.szTimeUnits && *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    // The micro sign (U+00B5 in UTF-8 or Latin-1, U+03BC in UTF-8) reads as 'u'.
    if (u == 0xC2 && static_cast<unsigned char>(c[1]) == 0xB5) continue;
    // Both bytes of this sequence are consumed for a single 'u'.
    if (u == 0xCE && static_cast<unsigned char>(c[1]) == 0xBC) {
      ++c;
      words += 'u';
    } else if (u == 0xB5) {
      words += 'u';
    } else {
      // Non-letters become blanks, so "Time(usec)" becomes the words "time" and "usec".
      words += std::isalpha(u) ? static_cast<char>(std::tolower(u)) : ' ';
    }
  }
  struct Unit {
    const char* word;
    double seconds;
  };
  static const Unit kUnits[] = {
      {"ns", 1e-9},           {"nsec", 1e-9},        {"nanosec", 1e-9},
      {"nanosecond", 1e-9},   {"nanoseconds", 1e-9}, {"us", 1e-6},
      {"usec", 1e-6},         {"microsec", 1e-6},    {"microsecond", 1e-6},
      {"microseconds", 1e-6}, {"ms", 1e-3},          {"msec", 1e-3},
      {"millisec", 1e-3},     {"millisecond", 1e-3}, {"milliseconds", 1e-3},
      {"s", 1.0},             {"sec", 1.0},          {"secs", 1.0},
      {"second", 1.0},        {"seconds", 1.0},
  };
  std::size_t at = 0;
  // Words that name no unit, such as "time", are passed over, and the first known word decides.
  while (at < words.size()) {
    const std::size_t from = words.find_first_not_of(' ', at);
    if (from == std::string::npos) break;
    const std::size_t to = std::min(words.find(' ', from), words.size());
    const std::string word = words.substr(from, to - from);
    for (const Unit& u : kUnits)
      if (word == u.word) return u.seconds;
    at = to;
  }
  // No known word, as in "" or "NONE", counts as seconds.
  return 1.0;
}

/*
 * Turns range texts into numbers and lists of values. KZ_ParseRangeF and KZ_ParseRangeD read min,
 * max and step starting where NumbersStart points. When fewer than three numbers come out, they
 * try once more for the step after a later '=' through StepAfter. Both get the unit factor from
 * KZ_UnitToSI, which takes the first entry of a fixed table that KZ_FindUnit finds in the text.
 * The KZ_Range constructor parses the text, reads the scale and fills a calloc'd array that its
 * destructor frees.
 */
#include "base/types/KZ_Range.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Strings.h"

namespace {

// Where the three numbers of a range text start: after the first '=', unless it follows
// '+' or '*' (then the text starts with the numbers).
const char* NumbersStart(const char* text) {
  // For "x=0,1,0.5" the scan starts at "0,1,0.5". For "0,100,+=25" the '=' follows '+', so the
  // scan starts at "0" and stops before "+=", which leaves the step to StepAfter.
  const char* eq = std::strchr(text, '=');
  if (!eq) return text;
  if (eq > text && (eq[-1] == '+' || eq[-1] == '*')) return text;
  return eq + 1;
}

// A missing step stands after the next '=' at least two characters past `pos`.
const char* StepAfter(const char* text, const char* pos) {
  const std::size_t len = std::strlen(text);
  // The search begins two characters past pos. For "0,100,+=25", pos is the text, so the search
  // starts at "100,+=25" and finds "25". A text shorter than that, such as "7", gives nullptr.
  const std::size_t from = static_cast<std::size_t>(pos - text) + 2;
  if (from > len) return nullptr;
  const char* eq = std::strchr(text + from, '=');
  return eq ? eq + 1 : nullptr;
}

}  // namespace

int KZ_ParseRangeF(const char* text, float* min, float* max, float* step, float* unitFactor,
                   int* logFlag, char* unit) {
  float lo = 0, hi = 0, st = 0;
  int n = 0;
  if (text) {
    // This float version also accepts "Log" and "LOG". The double version below does not, and the
    // tests keep that difference.
    if (logFlag)
      *logFlag = (std::strstr(text, "log") || std::strstr(text, "Log") ||
                  std::strstr(text, "LOG") || std::strstr(text, "*="))
                     ? 1
                     : 0;
    const char* pos = NumbersStart(text);
    n = plat::ScanC(pos, "%f,%f,%f", &lo, &hi, &st);
    // A negative scan result, as for an empty text, counts as no numbers read.
    if (n < 0) n = 0;
    if (n < 3) {
      const char* s = StepAfter(text, pos);
      if (s && plat::ScanC(s, "%f", &st) == 1) ++n;
    }
  } else if (logFlag) {
    *logFlag = 0;
  }
  if (min) *min = lo;
  if (max) *max = hi;
  if (step) *step = st;
  if (unitFactor) *unitFactor = static_cast<float>(KZ_UnitToSI(text, unit));
  return n;
}

int KZ_ParseRangeD(const char* text, double* min, double* max, double* step, double* unitFactor,
                   int* logFlag, char* unit) {
  double lo = 0, hi = 0, st = 0;
  int n = 0;
  if (text) {
    if (logFlag) *logFlag = (std::strstr(text, "log") || std::strstr(text, "*=")) ? 1 : 0;
    const char* pos = NumbersStart(text);
    n = plat::ScanC(pos, "%lf,%lf,%lf", &lo, &hi, &st);
    if (n < 0) n = 0;
    if (n < 3) {
      const char* s = StepAfter(text, pos);
      if (s && plat::ScanC(s, "%lf", &st) == 1) ++n;
    }
  } else if (logFlag) {
    *logFlag = 0;
  }
  if (min) *min = lo;
  if (max) *max = hi;
  if (step) *step = st;
  if (unitFactor) *unitFactor = KZ_UnitToSI(text, unit);
  return n;
}

KZ_UnitFound KZ_FindUnit(const char* text) {
  struct Unit {
    const char* find1;
    const char* find2;
    double factor;
    const char* name;
    const char* si;
  };
  // Table order decides, because the first entry found anywhere in the text wins. Each "/x" entry
  // therefore stands before its "x", and "v mm/yr" gives "/yr", not "mm".
  static const Unit kUnits[] = {
      {"/yr", "/year", 3.168808781402895e-8, "/yr", "/s"},
      {"/day", nullptr, 1.1574074074074073e-5, "/day", "/s"},
      {"/hou", nullptr, 1.0 / 3600.0, "/hou", "/s"},
      {"/min", nullptr, 1.0 / 60.0, "/min", "/s"},
      {"/ms", nullptr, 1000.0, "/ms", "/s"},
      {"/us", nullptr, 1e6, "/us", "/s"},
      {"yr", "year", 3.15576e7, "yr", "s"},
      {"day", nullptr, 86400.0, "day", "s"},
      {"hou", nullptr, 3600.0, "hou", "s"},
      {"min", nullptr, 60.0, "min", "s"},
      {"ms", nullptr, 0.001, "ms", "s"},
      {"us", nullptr, 1e-6, "us", "s"},
      {"/km", nullptr, 0.001, "/km", "/m"},
      {"/cm", nullptr, 100.0, "/cm", "/m"},
      {"/mm", nullptr, 1000.0, "/mm", "/m"},
      {"km", nullptr, 1000.0, "km", "m"},
      {"cm", nullptr, 0.01, "cm", "m"},
      {"mm", nullptr, 0.001, "mm", "m"},
      {"/MPa", nullptr, 1e-6, "/MPa", "/Pa"},
      {"MPa", nullptr, 1e6, "MPa", "Pa"},
  };
  KZ_UnitFound found;
  if (!text) return found;
  for (const Unit& u : kUnits) {
    const char* at = std::strstr(text, u.find1);
    std::size_t length = std::strlen(u.find1);
    // The second spelling is tried only when the first is absent, and its length sets where a
    // power would follow: "3 years" ends after "year".
    if (!at && u.find2) {
      at = std::strstr(text, u.find2);
      length = std::strlen(u.find2);
    }
    if (!at) continue;
    found.at = static_cast<std::size_t>(at - text);
    found.factor = u.factor;
    found.name = u.name;
    found.si = u.si;
    // A power after the unit ("mm^2", "cm^-3", a superscript 2 or 3) scales by the factor
    // that many times: 0.1 mm^2/s is 1e-7 m^2/s, not 1e-4.
    const char* p = at + length;
    int power = 0;
    std::size_t taken = 0;
    if (p[0] == '^') {
      const bool minus = p[1] == '-';
      const char d = p[minus ? 2 : 1];
      // A single digit from 1 to 9 counts only when no further digit follows. "mm^12" keeps the
      // plain unit with length 2, while "cm^-3" takes power -3 over three characters.
      if (d >= '1' && d <= '9' && !(p[minus ? 3 : 2] >= '0' && p[minus ? 3 : 2] <= '9')) {
        power = (d - '0') * (minus ? -1 : 1);
        taken = minus ? 3 : 2;
      }
    } else if (static_cast<unsigned char>(p[0]) == 0xC2 &&
               (static_cast<unsigned char>(p[1]) == 0xB2 ||
                static_cast<unsigned char>(p[1]) == 0xB3)) {
      power = static_cast<unsigned char>(p[1]) == 0xB2 ? 2 : 3;
      taken = 2;
    }
    if (power != 0 && power != 1) {
      found.factor = std::pow(u.factor, power);
      found.name += "^" + std::to_string(power);
      found.si += "^" + std::to_string(power);
    }
    found.length = length + taken;
    return found;
  }
  return found;
}

double KZ_UnitToSI(const char* text, char* unit) {
  const KZ_UnitFound found = KZ_FindUnit(text);
  if (unit) std::strcpy(unit, found.at == std::string::npos ? "SI" : found.name.c_str());
  return found.factor;
}

KZ_Range::KZ_Range(const char* text, int maxCount) {
  char unit[16] = {0};
  KZ_ParseRangeD(text, &m_fMin, &m_fMax, &m_fStep, &m_fUnit, &m_nLog, unit);
  if (text) {
    const char* s = std::strstr(text, "S=");
    double scale = 1.0;
    if (s && plat::ScanC(s + 2, "%lf", &scale) == 1) m_fScale = scale;
  }
  // Log mode cannot start at zero, so min becomes max times 1e-5. "0,10,1 log" starts at 1e-4.
  if (m_nLog && std::fabs(m_fMin) < 1e-15) m_fMin = m_fMax * 1e-5;
  if (m_fScale < 1e-15) m_fScale = 1.0;
  if (maxCount <= 0) maxCount = 10000;
  m_strUnit = unit;

  auto advance = [this](double v) { return m_nLog ? v * m_fStep : v + m_fStep; };
  const bool ascending = m_fMax > m_fMin;
  // One value when the first step does not move towards max: a step pointing away, a
  // range of one value, and also a step that does not move at all (0, or 1 in log mode),
  // which would otherwise fill the list up to its maximum count with the same value.
  const double first = advance(m_fMin);
  // A descending list needs a range that goes down and a step that lowers the value. "10,0,1"
  // fails here and yields only 10.
  const bool towards = ascending ? first > m_fMin : (m_fMax < m_fMin && first < m_fMin);
  int count = 1;
  if (towards) {
    double v = m_fMin;
    int steps = 0;
    // The loop bound caps the count at maxCount. "0,100,1" with 5 gives 0 to 4, and the clip below
    // leaves the 4 because it lies under the end.
    while (steps + 1 < maxCount) {
      v = advance(v);
      ++steps;
      const float fv = static_cast<float>(v);
      const float fmax = static_cast<float>(m_fMax);
      // Comparing in float lets a value that misses max only by double rounding count as reaching
      // it. For example, 0.1 added ten times to 0 is 0.9999999999999999, which is 1 as a float, so
      // no eleventh step follows.
      if (ascending ? fv >= fmax : fv <= fmax) break;
    }
    count = steps + 1;
  }
  m_nCount = count;
  // One value past the last is filled too, giving count + 1 doubles. If the allocation fails, the
  // count is 0 and no values exist.
  m_pValues =
      static_cast<double*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(double)));
  if (!m_pValues) {
    m_nCount = 0;
    return;
  }
  double v = m_fMin;
  // Values are multiplied by the S= scale only. The unit factor stays in m_fUnit and is not
  // applied, so "ms" values remain in the text's numbers.
  for (int i = 0; i <= count; ++i) {
    m_pValues[i] = m_fScale * v;
    v = advance(v);
  }
  // The last value is clipped to the end of the range (scaled like every value).
  const double end = m_fScale * m_fMax;
  if (count > 1) {
    // For "0,10,3" the list is 0, 3, 6, 9, 12, and the 12 becomes 10.
    if (ascending && m_pValues[count - 1] > end) m_pValues[count - 1] = end;
    if (!ascending && m_pValues[count - 1] < end) m_pValues[count - 1] = end;
  }
}

KZ_Range::~KZ_Range() { std::free(m_pValues); }

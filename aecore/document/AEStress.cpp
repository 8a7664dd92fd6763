#include "aecore/document/AEStress.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/numerics/KZ_NumHelpers.h"
#include "platform/File.h"
#include "platform/Strings.h"

namespace {

// The load in kN over the area of a 50 mm core, in 0.1 MPa, in single precision.
constexpr float kStressFactor = 5.0929460525512695f;
constexpr float kMissingAbove = 99990.0f;

// Truncation toward zero kept in 16 bits (values beyond the 32-bit range saturate first,
// NaN gives 0).
std::int16_t To16(double v) { return static_cast<std::int16_t>(KZ_SaturateCast<std::int32_t>(v)); }

// The start of a line for a message, without its line end.
std::string Excerpt(const char* line) { return plat::TrimRight(std::string(line).substr(0, 60)); }

// Whether the file holds nothing but blank lines from the line just read on.
bool RestIsBlank(plat::File& f, const char* line) {
  auto blank = [](const char* t) {
    for (; *t; ++t)
      if (!std::isspace(static_cast<unsigned char>(*t))) return false;
    return true;
  };
  if (!blank(line)) return false;
  char next[1024];
  while (f.Gets(next, sizeof next))
    if (!blank(next)) return false;
  return true;
}

int DaysInMonth(int yearSince1900Or2000, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = yearSince1900Or2000 < 69 ? 2000 + yearSince1900Or2000 : 1900 + yearSince1900Or2000;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

CAEStress::CAEStress() {
  for (auto* a : {&m_pPressure, &m_pAxialStress, &m_pValue3, &m_pValue4, &m_pVolStrain})
    a->assign(m_nCapacity, 0);
  for (auto& s : m_pStrain) s.assign(m_nCapacity, 0);
}

int CAEStress::Read(const std::string& path) {
  // Read into a fresh record, so that a file refused leaves the rows loaded before intact.
  CAEStress fresh;
  const int ok = fresh.ReadRows(path);
  m_strProblem = fresh.m_strProblem;
  if (!ok) return 0;
  *this = std::move(fresh);
  return 1;
}

int CAEStress::ReadRows(const std::string& path) {
  m_strProblem.clear();
  plat::File f;
  if (!f.Open(path, "rt")) return 0;
  auto refuse = [&](const std::string& why) {
    m_strProblem = why;
    m_nSamples = 0;
    return 0;
  };
  m_nInterval = 20;
  char line[1024];
  int baseOfDay = 0, previousOfDay = 0;
  {
    int yy, mo, dd, hh, mi, ss;
    // A text editor's UTF-8 byte-order mark before the first line is no part of it.
    const bool got = f.Gets(line, sizeof line) != nullptr;
    if (got && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0)
      std::memmove(line, line + 3, std::strlen(line + 3) + 1);
    if (!got ||
        plat::ScanC(line, "[BASE TIME]%2d/%2d/%d %2d:%2d:%2d", &yy, &mo, &dd, &hh, &mi, &ss) != 6)
      return refuse("its first line is no \"[BASE TIME]\" line: it is not a stress record");
    // A date or time no calendar has would place every row elsewhere.
    const char* field = mo < 1 || mo > 12                         ? "month"
                        : dd < 1 || dd > DaysInMonth(yy, mo)      ? "day"
                        : hh < 0 || hh > 23                       ? "hour"
                        : mi < 0 || mi > 59                       ? "minute"
                        : ss < 0 || ss > 60                       ? "second"
                        : yy < 0                                  ? "year"
                                                                  : nullptr;
    if (field)
      return refuse(plat::Format("line 1 gives the base time \"%s\", whose %s is no calendar's",
                                 Excerpt(line).c_str(), field));
    baseOfDay = hh * 3600 + mi * 60 + ss;
    m_tmBase = std::tm{};
    // Two digits of the year: 69-99 are the 1900s, 00-68 this century (as strptime's %y),
    // so that a record of 2026 lies where its events lie.
    m_tmBase.tm_year = yy < 69 ? yy + 100 : yy;
    m_tmBase.tm_mon = mo - 1;
    m_tmBase.tm_mday = dd;
    m_tmBase.tm_hour = hh;
    m_tmBase.tm_min = mi;
    m_tmBase.tm_sec = ss;
  }
  m_nMaxStress = 0;
  float baseline[12] = {};
  int r = 0;
  // A row's values in the units stored, each of which must fit the store.
  auto fits = [](double v) { return v >= -32768.0 && v <= 32767.0; };
  for (; r < m_nCapacity; ++r) {
    if (!f.Gets(line, sizeof line)) break;
    int h, m, s;
    float v[16] = {};
    int got = plat::ScanC(line, "%2d:%2d:%2d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &h,
                          &m, &s, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                          &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]);
    if (got < 17) {
      // The end of the rows, unless rows follow: then say where the reading stopped.
      if (RestIsBlank(f, line)) break;
      if (r == 0) return refuse(plat::Format("line 2 is no row of the record: \"%s\"",
                                             Excerpt(line).c_str()));
      m_strProblem = plat::Format("%d rows read; the reading stopped at line %d, which reads \"%s\"",
                                  r, r + 2, Excerpt(line).c_str());
      break;
    }
    const float* gauge = v + 2;
    const int values = got - 3;
    bool plausible = h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s <= 60;
    for (int k = 0; k < values; ++k) plausible = plausible && std::isfinite(v[k]);
    if (got == 19) {
      plausible = plausible && fits(v[2]) && fits(v[3]);
      gauge = v + 4;
    }
    if (r == 0)
      for (int k = 0; k < 12; ++k) baseline[k] = gauge[k] > kMissingAbove ? kMissing : gauge[k];
    plausible = plausible && fits(v[0] * static_cast<double>(kStressFactor)) &&
                fits(v[1] * 0.1);
    for (int k = 0; k < 12; ++k)
      plausible = plausible && (gauge[k] > kMissingAbove || fits(gauge[k] - baseline[k]));
    // A row that reads but holds what no loading record holds: the file is not one.
    if (!plausible)
      return refuse(plat::Format("line %d holds a time of day or values no loading record holds: "
                                 "\"%s\"",
                                 r + 2, Excerpt(line).c_str()));
    // The row's time of day places it: the first row at the base time, every other one the
    // same interval after the row before (over midnight too). Rows doubled, going back or
    // spaced unevenly would give each later row the stress of another time.
    const int ofDay = h * 3600 + m * 60 + s;
    const int step = ((ofDay - (r == 0 ? baseOfDay : previousOfDay)) % 86400 + 86400) % 86400;
    if (r == 0 && step != 0)
      return refuse(plat::Format("line 2 gives the time %02d:%02d:%02d, %d s after the base time; "
                                 "the rows must start at the base time",
                                 h, m, s, step));
    if (r == 1) {
      if (step == 0)
        return refuse(plat::Format("line 3 gives the time of the row before it (%02d:%02d:%02d)",
                                   h, m, s));
      m_nInterval = step;
    } else if (r > 1 && step != m_nInterval) {
      return refuse(plat::Format("line %d gives the time %02d:%02d:%02d, %d s after the row "
                                 "before it where the rows before are %d s apart",
                                 r + 2, h, m, s, step, m_nInterval));
    }
    previousOfDay = ofDay;
    if (got == 19) {
      m_pValue3[r] = To16(v[2]);
      m_pValue4[r] = To16(v[3]);
    } else {
      m_pValue3[r] = 0;
      m_pValue4[r] = 0;
    }
    m_pAxialStress[r] = To16(v[0] * kStressFactor);
    m_nMaxStress = std::max(m_nMaxStress, m_pAxialStress[r]);
    m_pPressure[r] = To16(v[1] * 0.1f);
    for (int k = 0; k < 12; ++k)
      m_pStrain[k][r] = gauge[k] > kMissingAbove ? kMissing : To16(gauge[k] - baseline[k]);
    int pairs = 0;
    double sum = 0.0;
    for (int p = 0; p < 6; ++p) {
      std::int16_t a = m_pStrain[2 * p][r], c = m_pStrain[2 * p + 1][r];
      if (a <= 32220 && c <= 32220) {
        sum += a + 2.0 * c;
        ++pairs;
      }
    }
    m_pVolStrain[r] = pairs > 0 ? To16(sum / pairs) : 0;
  }
  if (r == 0) return refuse("it holds no row after its base time");
  if (r == m_nCapacity && !RestIsBlank(f, line))
    m_strProblem = plat::Format("only the first %d rows are read; line %d and those after it are not",
                                r, r + 2);
  m_nSamples = r;
  m_strFile = path;
  return 1;
}

double CAEStress::GetStress(int seconds) const {
  int row = seconds / m_nInterval;
  if (row < 0 || row >= m_nSamples) return 0.0;
  return m_pAxialStress[row];
}

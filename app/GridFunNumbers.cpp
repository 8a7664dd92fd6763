#include "app/GridFunNumbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/types/KZ_Range.h"
#include "platform/Strings.h"

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* NumberAt(const char* text, const char* end, double* v, bool* tiny) {
  if (tiny) *tiny = false;
  // scanf's "%f" reads "+-5" as nothing; a '+' stands only before a digit or a point.
  const char* q = text + (text < end && *text == '+' ? 1 : 0);
  if (q > text && q < end && (*q == '+' || *q == '-')) return text;
  const auto [next, ec] = std::from_chars(q, end, *v);
  if (next == q || (ec != std::errc() && ec != std::errc::result_out_of_range)) return text;
  if (ec == std::errc::result_out_of_range) {
    // Out of a double's range: too large, or too small to be anything but 0 (a negative
    // exponent).
    const char* e = q;
    while (e < next && *e != 'e' && *e != 'E') ++e;
    const bool small = e + 1 < next && e[1] == '-';
    const bool negative = *q == '-';
    *v = small ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    if (small && tiny) *tiny = true;
  }
  return next;
}

namespace {

// Whether a number read up to `next` ends there: at the text's end, a blank or a comma.
bool EndsApart(const char* next, const char* end) {
  return next >= end || *next == ',' || IsBlank(*next);
}

}  // namespace

CellNumbers ReadCellNumbers(const std::string& text) {
  CellNumbers out;
  const char* const start = text.c_str();
  const char* const end = start + text.size();
  const char* eq = std::strchr(start, '=');
  const char* p = eq && !(eq > start && (eq[-1] == '+' || eq[-1] == '*')) ? eq + 1 : start;
  auto skipBlanks = [&] {
    while (p < end && IsBlank(*p)) ++p;
  };
  auto field = [&](const char* from) {
    const char* q = from;
    while (q < end && *q != ',' && !IsBlank(*q)) ++q;
    return std::string(from, q);
  };
  skipBlanks();
  while (p < end) {
    double v = 0.0;
    bool tiny = false;
    const char* next = NumberAt(p, end, &v, &tiny);
    if (next == p) {
      if (out.values.empty()) out.bad = field(p);
      else out.tail.assign(p, end);
      return out;
    }
    // "0x10" is no 0 followed by a tail, nor the 16 that scanf made of it.
    if (!EndsApart(next, end)) {
      out.bad = field(p);
      return out;
    }
    if (tiny && out.tiny.empty()) out.tiny = field(p);
    out.values.push_back(v);
    p = next;
    skipBlanks();
    if (p < end && *p == ',') {
      ++p;
      skipBlanks();
      // A step after the numbers ("0.001,1,*=1.02") is part of the tail.
      if (p + 1 < end && (*p == '*' || *p == '+') && p[1] == '=') {
        out.tail.assign(p, end);
        return out;
      }
      double w = 0.0;
      if (p >= end || NumberAt(p, end, &w) == p) {
        out.bad = p < end ? field(p) : std::string(",");
        return out;
      }
    }
  }
  return out;
}

double CellValue(const std::string& text, bool unit) {
  const CellNumbers read = ReadCellNumbers(text);
  if (read.values.empty() || !read.bad.empty()) return 0.0;
  return read.values.front() * (unit ? KZ_UnitToSI(read.tail.c_str(), nullptr) : 1.0);
}

namespace {

// Whether a plain decimal literal names a whole number exactly: its digits after the point,
// moved by its exponent, all zeros. Read as a double first, 9.999999999999999999 would be 10.
// Text that is no plain literal is left to the value read from it.
bool WritesWhole(const std::string& s) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string digits;
  while (i < s.size() && digit(s[i])) digits += s[i++];
  long long point = static_cast<long long>(digits.size());
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && digit(s[i]);) digits += s[i++];
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    long long e = 0;
    for (; i < s.size() && digit(s[i]); ++i) e = std::min(e * 10 + (s[i] - '0'), 1000000LL);
    point += negative ? -e : e;
  }
  if (i != s.size()) return true;
  for (std::size_t k = static_cast<std::size_t>(std::max(point, 0LL)); k < digits.size(); ++k)
    if (digits[k] != '0') return false;
  return true;
}

}  // namespace

bool CellWholeNumber(const std::string& text, long long low, long long high, long long* v) {
  const CellNumbers read = ReadCellNumbers(text);
  if (read.values.size() != 1 || !read.bad.empty() || !Trimmed(read.tail).empty()) return false;
  const std::size_t eq = text.rfind('=');
  if (!WritesWhole(Trimmed(eq == std::string::npos ? text : text.substr(eq + 1)))) return false;
  const double x = read.values.front();
  if (!(x == std::trunc(x)) || x < static_cast<double>(low) || x > static_cast<double>(high))
    return false;
  *v = static_cast<long long>(x);
  return true;
}

std::string Quoted(const std::string& text) {
  return "\"" + (text.size() > 60 ? text.substr(0, 60) + "..." : text) + "\"";
}

// The text without the blanks around it.
std::string Trimmed(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && IsBlank(text[a])) ++a;
  while (b > a && IsBlank(text[b - 1])) --b;
  return text.substr(a, b - a);
}


std::vector<std::string> ListNames(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || (eq > 0 && (text[eq - 1] == '+' || text[eq - 1] == '*')))
    return {};
  const std::string label = text.substr(0, eq);
  if (label.find(',') == std::string::npos) return {};
  std::vector<std::string> names;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = label.find(',', at);
    names.push_back(Trimmed(label.substr(at, comma == std::string::npos ? comma : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return names;
}

namespace {

// The first word of `text`: up to a blank or a comma.
std::string FirstWord(const std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] != ',' && !IsBlank(text[n])) ++n;
  return text.substr(0, n);
}

// A unit text with the unit the program converts put as the SI unit it converts it to
// ("mm^2/s": "m^2/s"): two texts alike this way are read as the same unit.
std::string InSI(const std::string& unit) {
  const KZ_UnitFound found = KZ_FindUnit(unit.c_str());
  if (found.at == std::string::npos) return unit;
  return unit.substr(0, found.at) + found.si + unit.substr(found.at + found.length);
}

// Why the unit `typed` after a cell's numbers is not taken by a cell laid out with `unit`
// (empty: none); empty when it is.
std::string WhyUnitNotTaken(const std::string& typed, const std::string& unit,
                            const std::string& t, bool one) {
  if (typed.empty()) return {};
  if (unit.empty())
    return std::string(one ? " takes a number" : " takes numbers only") + ", and " +
           Quoted(FirstWord(typed)) + " in " + Quoted(t) + " is not one";
  if (InSI(typed) == InSI(unit)) return {};
  return " takes " + std::string(one ? "a number" : "its numbers") + " and then its unit, " +
         Quoted(unit) + " or one that the program turns into it, and " + Quoted(typed) +
         " in " + Quoted(t) + " is not one";
}

// Why a number `v` (the field `field` of the text `t`) is not held by a cell of numbers
// within +-`limit`; empty when it is. A float cell holds no number too small to be anything
// but 0 either: it was taken as 0 without a word.
std::string WhyOutOfRange(double v, bool tiny, double limit, const std::string& field,
                          const std::string& t) {
  const std::string what = field == t ? Quoted(t) : Quoted(field) + " in " + Quoted(t);
  const bool asFloat = limit <= FLT_MAX;
  if (!std::isfinite(v) || std::fabs(v) > limit)
    return plat::Format(" takes numbers from %g to %g", -limit, limit) + ", and " + what +
           " is not one";
  const double smallest = asFloat ? FLT_TRUE_MIN : DBL_TRUE_MIN;
  if (tiny || (asFloat && v != 0.0 && static_cast<float>(v) == 0.0f))
    return plat::Format(" takes 0 or numbers of at least %g in size", smallest) + ", and " +
           what + " would be held as 0";
  return {};
}

}  // namespace

std::string WhyListNotTaken(const std::string& text, const std::vector<std::string>& names,
                            const std::string& unit, std::string* taken, bool step) {
  const std::string t = Trimmed(text);
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
  const std::string takes = plat::Format(" takes %zu numbers (", names.size()) + joined +
                            ") separated by ','" + (step ? " and then a step (\"*=\" or \"+=\" and a number)" : "");
  // The label as typed stays; the numbers follow it.
  std::size_t eq = t.find('=');
  if (eq != std::string::npos && eq > 0 && (t[eq - 1] == '+' || t[eq - 1] == '*'))
    eq = std::string::npos;
  const std::size_t from = eq == std::string::npos ? 0 : eq + 1;
  std::vector<std::string> fields;
  for (std::size_t at = from;;) {
    const std::size_t comma = t.find(',', at);
    fields.push_back(Trimmed(t.substr(at, comma == std::string::npos ? comma : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::string shown = t.substr(0, from), after;
  for (std::size_t i = 0; i < fields.size() && i < names.size(); ++i) {
    const std::string& f = fields[i];
    if (f.empty())
      return takes + plat::Format(", and field %zu (", i + 1) + names[i] + ") of " + Quoted(t) +
             " is empty";
    double v = 0.0;
    bool tiny = false;
    const char* const start = f.c_str();
    const char* const end = start + f.size();
    const char* next = NumberAt(start, end, &v, &tiny);
    if (next == start || !EndsApart(next, end))
      return " takes numbers only, and " + Quoted(FirstWord(f)) + " in " + Quoted(t) +
             " is not one";
    if (next < end) {
      const std::string rest = Trimmed(std::string(next, end));
      double w = 0.0;
      if (NumberAt(rest.c_str(), rest.c_str() + rest.size(), &w) != rest.c_str())
        return takes + ", and " + Quoted(f) + " in " + Quoted(t) +
               " is not one number (a blank does not separate them)";
      if (i + 1 < names.size())
        return " takes numbers only, and " + Quoted(FirstWord(rest)) + " in " + Quoted(t) +
               " is not one";
      if (const std::string why = WhyUnitNotTaken(rest, unit, t, false); !why.empty()) return why;
      after = " " + rest;
    }
    if (const std::string why = WhyOutOfRange(v, tiny, FLT_MAX, std::string(start, next), t);
        !why.empty())
      return why;
    shown += (i > 0 ? "," : "") + std::string(start, next);
  }
  if (step) {
    // The step is the field after the numbers: "*=" or "+=" and one finite number.
    const std::string s = fields.size() == names.size() + 1 ? fields.back() : std::string();
    double v = 0.0;
    bool tiny = false;
    const char* const from = s.size() > 2 ? s.c_str() + 2 : nullptr;
    const char* const end = s.c_str() + s.size();
    if (fields.size() != names.size() + 1)
      return takes + ", and " + Quoted(t) + plat::Format(" holds %zu fields", fields.size());
    if (s.size() < 3 || (s[0] != '*' && s[0] != '+') || s[1] != '=' ||
        NumberAt(from, end, &v, &tiny) != end || !std::isfinite(v))
      return takes + ", and " + Quoted(s) + " in " + Quoted(t) + " is no step";
    // The step is held as a float, as the numbers before it.
    if (const std::string why = WhyOutOfRange(v, tiny, FLT_MAX, s, t); !why.empty()) return why;
    fields.pop_back();
    after = "," + s;
  }
  if (fields.size() != names.size())
    return takes + ", and " + Quoted(t) + plat::Format(" holds %zu", fields.size());
  if (taken) *taken = shown + after;
  return {};
}

std::string WhyNumbersNotTaken(const std::string& text, int count, const std::string& unit,
                               double limit) {
  const std::string t = Trimmed(text);
  const CellNumbers read = ReadCellNumbers(t);
  if (read.values.empty()) return " takes a number, and " + Quoted(t) + " is not one";
  if (!read.bad.empty())
    return " takes numbers only, and " + Quoted(read.bad) + " in " + Quoted(t) + " is not one";
  if (const std::string why = WhyUnitNotTaken(Trimmed(read.tail), unit, t, count == 1);
      !why.empty())
    return why;
  for (const double v : read.values)
    if (const std::string why = WhyOutOfRange(v, !read.tiny.empty(), limit, t, t); !why.empty())
      return why;
  // The value a command uses is the number in the cell's own unit: in range as typed, it
  // may still leave the range, or become 0, once the typed unit is converted.
  if (!unit.empty() && !Trimmed(read.tail).empty()) {
    const double factor = KZ_UnitToSI(read.tail.c_str(), nullptr);
    for (const double v : read.values)
      if (const std::string why = WhyOutOfRange(v * factor, false, limit, t, t); !why.empty())
        return why + plat::Format(" (%g once its unit is converted)", v * factor);
  }
  // A decimal comma would be read as two numbers, the first kept.
  if (count == 1 && read.values.size() > 1)
    return " takes one number, and " + Quoted(t) + " is not one" +
           (t.find(',') != std::string::npos ? " (the decimal point is '.')" : "");
  return {};
}

#include "app/GridFunNumbers.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Strings.h"

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
    const char* q = p + (*p == '+' ? 1 : 0);
    double v = 0.0;
    const auto [next, ec] = std::from_chars(q, end, v);
    if (next == q || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      if (out.values.empty()) out.bad = field(p);
      else out.tail.assign(p, end);
      return out;
    }
    if (ec == std::errc::result_out_of_range) v = HUGE_VAL;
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
      if (p >= end || std::from_chars(p + (*p == '+' ? 1 : 0), end, v).ptr == p + (*p == '+' ? 1 : 0)) {
        out.bad = p < end ? field(p) : std::string(",");
        return out;
      }
    }
  }
  return out;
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

// The number at the start of `text` (a '+' allowed before it): where it ends, or `text`
// when none starts there.
const char* NumberEnd(const char* text, const char* end, double* v) {
  const char* q = text + (text < end && *text == '+' ? 1 : 0);
  const auto [next, ec] = std::from_chars(q, end, *v);
  if (next == q || (ec != std::errc() && ec != std::errc::result_out_of_range)) return text;
  if (ec == std::errc::result_out_of_range) *v = HUGE_VAL;
  return next;
}

// The first word of `text`: up to a blank or a comma.
std::string FirstWord(const std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] != ',' && !IsBlank(text[n])) ++n;
  return text.substr(0, n);
}

}  // namespace

std::string WhyListNotTaken(const std::string& text, const std::vector<std::string>& names,
                            bool unit, std::string* taken, bool step) {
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
    const char* const start = f.c_str();
    const char* const end = start + f.size();
    const char* next = NumberEnd(start, end, &v);
    if (next == start)
      return " takes numbers only, and " + Quoted(FirstWord(f)) + " in " + Quoted(t) +
             " is not one";
    if (next < end) {
      const std::string rest = Trimmed(std::string(next, end));
      double w = 0.0;
      if (IsBlank(*next) && NumberEnd(rest.c_str(), rest.c_str() + rest.size(), &w) != rest.c_str())
        return takes + ", and " + Quoted(f) + " in " + Quoted(t) +
               " is not one number (a blank does not separate them)";
      if (!IsBlank(*next) || i + 1 < names.size() || !unit)
        return " takes numbers only, and " + Quoted(FirstWord(IsBlank(*next) ? rest : f)) +
               " in " + Quoted(t) + " is not one";
      after = " " + rest;
    }
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
      return " takes a finite number, and " + Quoted(t) + " is not one";
    shown += (i > 0 ? "," : "") + std::string(start, next);
  }
  if (step) {
    // The step is the field after the numbers: "*=" or "+=" and one finite number.
    const std::string s = fields.size() == names.size() + 1 ? fields.back() : std::string();
    double v = 0.0;
    const char* const from = s.size() > 2 ? s.c_str() + 2 : nullptr;
    const char* const end = s.c_str() + s.size();
    if (fields.size() != names.size() + 1)
      return takes + ", and " + Quoted(t) + plat::Format(" holds %zu fields", fields.size());
    if (s.size() < 3 || (s[0] != '*' && s[0] != '+') || s[1] != '=' ||
        NumberEnd(from, end, &v) != end || !std::isfinite(v))
      return takes + ", and " + Quoted(s) + " in " + Quoted(t) + " is no step";
    fields.pop_back();
    after = "," + s;
  }
  if (fields.size() != names.size())
    return takes + ", and " + Quoted(t) + plat::Format(" holds %zu", fields.size());
  if (taken) *taken = shown + after;
  return {};
}

std::string WhyNumbersNotTaken(const std::string& text, int count, bool tail, double limit) {
  const std::string t = Trimmed(text);
  const CellNumbers read = ReadCellNumbers(t);
  if (read.values.empty()) return " takes a number, and " + Quoted(t) + " is not one";
  if (!read.bad.empty())
    return " takes numbers only, and " + Quoted(read.bad) + " in " + Quoted(t) + " is not one";
  const std::string rest = Trimmed(read.tail);
  if (!rest.empty() && !tail)
    return std::string(count == 1 ? " takes a number" : " takes numbers only") + ", and " +
           Quoted(rest.substr(0, rest.find_first_of(" \t,"))) + " in " + Quoted(t) +
           " is not one";
  for (const double v : read.values)
    if (!std::isfinite(v) || std::fabs(v) > limit)
      return " takes a finite number, and " + Quoted(t) + " is not one";
  // A decimal comma would be read as two numbers, the first kept.
  if (count == 1 && read.values.size() > 1)
    return " takes one number, and " + Quoted(t) + " is not one" +
           (t.find(',') != std::string::npos ? " (the decimal point is '.')" : "");
  return {};
}

#include "aecore/templates/TMPars.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_InetFile.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Strings.h"

void InitTMParameters(TMPars& p) {
  p.m_fTimeShift = 2.0f;
  p.m_fTimeBefore = 5.0f;
  p.m_fTimeAfter = 10.0f;
  p.m_fInterevent = 250.0f;
  p.m_fCCSimilar = 0.9f;
  p.m_fThresholdCC = 0.4f;
  p.m_fThresholdSNR = 2.0f;
  p.m_fLowCorner = 0.1f;
  p.m_fHighCorner = 3.0f;
  p.m_fTaperHead = 0.0f;
  p.m_fTaperTail = 0.3f;
  p.m_nMaxEvents = 1000;
  p.m_nTemplates = 1000;
  p.m_iTS = -1;
  p.m_iTE = -1;
  p.m_nMinStations = 4;
  p.m_nMaxMid = 12;
  p.m_bRedo = 0;
  p.m_fVx = p.m_fVy = p.m_fVz = -1.0f;
  p.m_fSearchX = p.m_fSearchY = p.m_fSearchZ = 3.0f;
  p.m_nGridX = p.m_nGridY = p.m_nGridZ = 6;
  p.m_nOutputFlag = 2;
  p.m_nFirstAE = 0;
  p.m_nLastAE = 499;
  p.m_bMeanRemoval = 0;
  p.m_strTemplatePath.clear();
  p.m_strWavePath.clear();
  p.m_strOutputPath.clear();
}

std::string TMValueText(float v, int decimals) {
  const auto readsBack = [v](const std::string& t) {
    return static_cast<float>(std::strtod(t.c_str(), nullptr)) == v;
  };
  std::string t = plat::Format("%.*f", decimals, static_cast<double>(v));
  if (readsBack(t) || !std::isfinite(v)) return t;
  for (int digits = 1; digits <= 9; ++digits) {
    t = plat::Format("%.*g", digits, static_cast<double>(v));
    if (readsBack(t)) break;
  }
  return t;
}

int WriteTMParameters(const std::string& path, const TMPars& p, std::string* reason) {
  plat::AtomicFile f;
  if (!f.Open(path, "wt")) {
    if (reason) *reason = f.Reason();
    return 0;
  }
  f.Printf("!Parameters for template-matching of Halvic AEs\n");
  f.Printf("       P velocity Vx = %s\n", TMValueText(p.m_fVx, 2).c_str());
  f.Printf("       P velocity Vy = %s\n", TMValueText(p.m_fVy, 2).c_str());
  f.Printf("       P velocity Vz = %s\n", TMValueText(p.m_fVz, 2).c_str());
  f.Printf("          Time shift = %s\n", TMValueText(p.m_fTimeShift, 2).c_str());
  f.Printf("       Time before P = %s\n", TMValueText(p.m_fTimeBefore, 2).c_str());
  f.Printf("        Time after P = %s\n", TMValueText(p.m_fTimeAfter, 2).c_str());
  f.Printf("     Interevent time = %s\n", TMValueText(p.m_fInterevent, 0).c_str());
  f.Printf("         Tenper head = %s\n", TMValueText(p.m_fTaperHead, 2).c_str());
  f.Printf("         Tenper tail = %s\n", TMValueText(p.m_fTaperTail, 2).c_str());
  f.Printf("    Lower corn freq. = %s\n", TMValueText(p.m_fLowCorner, 2).c_str());
  f.Printf("    Upper corn. freq = %s\n", TMValueText(p.m_fHighCorner, 2).c_str());
  f.Printf(" CC def. similar evt = %s\n", TMValueText(p.m_fCCSimilar, 2).c_str());
  f.Printf("       Threshold CC  = %s\n", TMValueText(p.m_fThresholdCC, 2).c_str());
  f.Printf("       Threshold SNR = %s\n", TMValueText(p.m_fThresholdSNR, 2).c_str());
  f.Printf("Searching distance X = %s\n", TMValueText(p.m_fSearchX, 2).c_str());
  f.Printf("Searching distance Y = %s\n", TMValueText(p.m_fSearchY, 2).c_str());
  f.Printf("Searching distance Z = %s\n", TMValueText(p.m_fSearchZ, 2).c_str());
  f.Printf("       Grid number X = %d\n", p.m_nGridX);
  f.Printf("       Grid number Y = %d\n", p.m_nGridY);
  f.Printf("       Grid number Z = %d\n", p.m_nGridZ);
  f.Printf("       Template path = \"%s\"\n", p.m_strTemplatePath.c_str());
  f.Printf("    AE waveform path = \"%s\"\n", p.m_strWavePath.c_str());
  f.Printf("         Output path = \"%s\"\n", p.m_strOutputPath.c_str());
  if (p.m_iTS < p.m_iTE)
    f.Printf(" Number of templates = %d iTS=%d iTE=%d\n", p.m_nTemplates, p.m_iTS, p.m_iTE);
  else
    f.Printf(" Number of templates = %d\n", p.m_nTemplates);
  f.Printf(" Max. number of evts = %d\n", p.m_nMaxEvents);
  f.Printf("         Output flag = %d\n", p.m_nOutputFlag);
  f.Printf("         Maximum Mid = %d\n", p.m_nMaxMid);
  f.Printf("Redo pre-detected ev = %d\n", p.m_bRedo);
  if (f.Commit()) return 1;
  if (reason) *reason = f.Reason();
  return 0;
}

namespace {

enum Kind { kFloat, kInt, kText, kTemplates };

struct Row {
  const char* label;  // as the writer puts it before the "="
  Kind kind;
  float TMPars::*f;
  int TMPars::*i;
  std::string TMPars::*s;
  float fDef;
  int iDef;
};

constexpr Row F(const char* label, float TMPars::*m, float def) {
  return {label, kFloat, m, nullptr, nullptr, def, 0};
}
constexpr Row I(const char* label, int TMPars::*m, int def) {
  return {label, kInt, nullptr, m, nullptr, 0.0f, def};
}
Row T(const char* label, std::string TMPars::*m) {
  return {label, kText, nullptr, nullptr, m, 0.0f, 0};
}

// Rows 2 to 28 of the file in their order, with the defaults a missing value takes.
const Row kRows[] = {
    F("P velocity Vx", &TMPars::m_fVx, 7.0f),
    F("P velocity Vy", &TMPars::m_fVy, 7.0f),
    F("P velocity Vz", &TMPars::m_fVz, 7.0f),
    F("Time shift", &TMPars::m_fTimeShift, 0.3f),
    F("Time before P", &TMPars::m_fTimeBefore, 1.0f),
    F("Time after P", &TMPars::m_fTimeAfter, 3.0f),
    F("Interevent time", &TMPars::m_fInterevent, 250.0f),
    F("Tenper head", &TMPars::m_fTaperHead, 0.0f),
    F("Tenper tail", &TMPars::m_fTaperTail, 0.3f),
    F("Lower corn freq.", &TMPars::m_fLowCorner, 0.1f),
    F("Upper corn. freq", &TMPars::m_fHighCorner, 3.0f),
    F("CC def. similar evt", &TMPars::m_fCCSimilar, 0.9f),
    F("Threshold CC", &TMPars::m_fThresholdCC, 0.5f),
    F("Threshold SNR", &TMPars::m_fThresholdSNR, 2.0f),
    F("Searching distance X", &TMPars::m_fSearchX, 0.5f),
    F("Searching distance Y", &TMPars::m_fSearchY, 0.5f),
    F("Searching distance Z", &TMPars::m_fSearchZ, 0.5f),
    I("Grid number X", &TMPars::m_nGridX, 5),
    I("Grid number Y", &TMPars::m_nGridY, 5),
    I("Grid number Z", &TMPars::m_nGridZ, 5),
    T("Template path", &TMPars::m_strTemplatePath),
    T("AE waveform path", &TMPars::m_strWavePath),
    T("Output path", &TMPars::m_strOutputPath),
    {"Number of templates", kTemplates, nullptr, &TMPars::m_nTemplates, nullptr, 0.0f, 1000},
    I("Max. number of evts", &TMPars::m_nMaxEvents, 1000),
    I("Output flag", &TMPars::m_nOutputFlag, 2),
    I("Maximum Mid", &TMPars::m_nMaxMid, 12),
};

// The row whose label the text before the line's first "=" holds, or null. The lines are
// read by position, but a file in which no line carries any of the labels is some other
// file (a catalogue, an event list), not parameters relabelled by hand; and a line that
// carries the label of another row than its place stands where a line is missing or was
// moved, so that every value after it would go to the wrong field.
// Labels are matched without regard to case: hand-edited files write "Mean removal" as the
// writer writes its own labels, or "REDO ALL".
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

const Row* LabelledRow(const std::string& line) {
  // The row the writer puts after the fixed ones: not read by position, but its label
  // in a fixed row's place says that row is missing.
  static const Row kRedo = I("Redo pre-detected ev", &TMPars::m_bRedo, 0);
  const std::string head = Lower(line.substr(0, line.find('=')));
  if (head.size() == line.size()) return nullptr;
  for (const Row& r : kRows)
    if (head.find(Lower(r.label)) != std::string::npos) return &r;
  if (head.find(Lower(kRedo.label)) != std::string::npos) return &kRedo;
  return nullptr;
}

bool IsRedoRow(const Row* r) { return r && r->i == &TMPars::m_bRedo; }

// What the value after a line's first "=" holds, read once: the number that decides whether
// the line is taken is the number the block receives. A check by one reader and a load by
// another took "+-0.8" as -0.8 and then loaded the row's default 0.5.
struct Value {
  double number = 0.0;   // a float row's value, or a count's
  int ts = -1, te = -1;  // the templates row's keys (-1 where absent)
};

// Blanks, and a trailing comment as if it were blanks.
const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return p;
}
const char* Rest(const char* p) {
  p = SkipBlanks(p);
  if (*p == '!' || *p == '#' || *p == '%' || (p[0] == '/' && p[1] == '/')) return "";
  return p;
}

// One number at text (after blanks): one sign at most, then digits (and for a float a point
// and an exponent); where it ends into *end. "+-5", "0x10", "inf" and "nan" are no numbers,
// nor a float beyond single precision or a count beyond an int.
bool NumberAt(const char* text, bool whole, double* v, const char** end) {
  const char* p = SkipBlanks(text);
  const bool minus = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  *end = p;
  if (!((*p >= '0' && *p <= '9') || (!whole && *p == '.'))) return false;
  const char* last = p + std::strlen(p);
  if (whole) {
    unsigned long long n = 0;
    const auto r = std::from_chars(p, last, n);
    *end = r.ptr;
    if (r.ec != std::errc() || n > static_cast<unsigned long long>(INT_MAX) + (minus ? 1 : 0))
      return false;
    *v = minus ? -static_cast<double>(n) : static_cast<double>(n);
    return true;
  }
  double x = 0;
  const auto r = std::from_chars(p, last, x);
  *end = r.ptr;
  // Beyond single precision either way: a value the float cannot hold as a normal number
  // (1e-50 would run as 0, 1e-45 as a denormal) is not the value written.
  const float held = static_cast<float>(x);
  if (r.ec != std::errc() || !std::isfinite(held) ||
      (x != 0 && std::fabs(held) < std::numeric_limits<float>::min()))
    return false;
  *v = minus ? -x : x;
  return true;
}

// Whether the value after a line's first "=" reads as what its row holds, into *out: one
// number and blanks; for the templates row a whole number followed by its "iTS=" and "iTE="
// keys (a path row may be empty). A comment after the value ("0.40 ! default", "# ...",
// "% ...", "// ...") is passed over, as the reader always has. Nothing at all, a word, a
// number with letters after it or a number beyond single precision does not read: taken as
// the default it set a threshold nobody chose. The caller refuses a line without "=".
bool ValueReads(const std::string& line, Kind kind, Value* out) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos || kind == kText) return true;
  const char* end = nullptr;
  if (!NumberAt(line.c_str() + eq + 1, kind != kFloat, &out->number, &end)) return false;
  if (kind != kTemplates) return *Rest(end) == '\0';
  // The templates row: its keys, each with a whole number, and blanks.
  for (const char* p = Rest(end); *p != '\0'; p = Rest(end)) {
    // A key glued to the number before it ("30iTS=2") is no key of its own.
    if (p == end) return false;
    const bool ts = std::strncmp(p, "iTS=", 4) == 0;
    if (!ts && std::strncmp(p, "iTE=", 4) != 0) return false;
    double k = 0.0;
    if (!NumberAt(p + 4, true, &k, &end)) return false;
    (ts ? out->ts : out->te) = static_cast<int>(k);
  }
  return true;
}

// Whether nothing but blanks (and a comment) follows the line's first "=".
bool IsEmptyValue(const std::string& line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::size_t at = line.find_first_not_of(" \t\r\n", eq + 1);
  return at == std::string::npos || std::strchr("!#%", line[at]) ||
         line.compare(at, 2, "//") == 0;
}

}  // namespace

int ReadTMParameters(const std::string& path, TMPars& block, std::string* why) {
  KZ_InetFile holder;
  plat::File* f = holder.Open(path, "rt");
  if (!f) {
    if (why) *why = path + " cannot be opened.";
    return 0;
  }
  // Read into a copy: a file that turns out not to be a parameter file leaves the block.
  TMPars p = block;
  int labelled = 0;
  // The first line that does not read, said once the file is known to be a parameter file
  // at all (a file of another kind is named as such, not by its first line).
  std::string refusal;
  // Lines of any length: a long folder path must not spill into the fields after it.
  std::string line;
  bool more = true;
  int position = 0;
  // A text editor's UTF-8 byte-order mark hides the comment of the first line from the
  // line reader: without it the line is the comment it is.
  bool first = true;
  auto next = [&]() {
    while (KZ_ReadDataLine(line, f) == 1) {
      if (!std::exchange(first, false) || line.compare(0, 3, "\xEF\xBB\xBF") != 0) return true;
      line.erase(0, 3);
      const std::size_t at = line.find_first_not_of(" \t");
      if (at != std::string::npos && !std::strchr("/!#%*", line[at])) return true;
    }
    return false;
  };
  for (const Row& r : kRows) {
    // Past the last data line every remaining field takes its default rather than
    // whatever the line buffer last held.
    if (more) more = next();
    ++position;
    if (const Row* found = more ? LabelledRow(line) : nullptr) {
      ++labelled;
      if (found != &r) {
        holder.Close();
        if (why)
          *why = plat::Format("%s: value line %d, \"%s\", carries the label \"%s\" where the "
                              "line \"%s\" belongs: a line is missing or out of order, and every "
                              "later value would go to another field. The parameters are not "
                              "loaded.",
                              path.c_str(), position, plat::TrimRight(line.substr(0, 60)).c_str(),
                              found->label, r.label);
        return 0;
      }
    }
    // The value as read, or the row's default past the file's last data line.
    Value value;
    value.number = r.kind == kFloat ? static_cast<double>(r.fDef) : r.iDef;
    const bool equals = line.find('=') != std::string::npos;
    if (more && refusal.empty() && !equals)
      refusal = plat::Format("%s: value line %d, \"%s\", has no \"=\" before the value of \"%s\". "
                             "The parameters are not loaded.",
                             path.c_str(), position, plat::TrimRight(line.substr(0, 60)).c_str(),
                             r.label);
    if (more && equals && !ValueReads(line, r.kind, &value) && refusal.empty())
      refusal = plat::Format("%s: value line %d, \"%s\": the value of \"%s\" %s %s. The "
                             "parameters are not loaded.",
                             path.c_str(), position, plat::TrimRight(line.substr(0, 60)).c_str(),
                             r.label, IsEmptyValue(line) ? "is empty; it takes" : "does not read as",
                             r.kind == kFloat ? "a number" : "a whole number");
    switch (r.kind) {
      case kFloat:
        p.*r.f = static_cast<float>(value.number);
        break;
      case kInt:
        p.*r.i = static_cast<int>(value.number);
        break;
      case kText:
        p.*r.s = KZ_GetKeyString(more ? line.c_str() : "", "=", "");
        break;
      case kTemplates:
        p.m_nTemplates = static_cast<int>(value.number);
        p.m_iTS = value.ts;
        p.m_iTE = value.te;
        break;
    }
  }
  p.m_nMinStations = 4;
  // Optional switches after the fixed rows, recognised by a word of their label, whatever
  // its case: "all" or the writer's own "Redo pre-detected ev" set the redo flag, "mean"
  // mean removal. A fixed row's label there is refused: a line was added above it (the row
  // took the added line's value and its own was dropped). Other lines (notes, settings this
  // file does not hold) are passed over as they always were; a switch whose value does not
  // read is refused.
  while (more && next()) {
    ++position;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string label = Lower(line.substr(0, eq));
    const Row* found = LabelledRow(line);
    const bool redo = IsRedoRow(found) || label.find("all") != std::string::npos;
    const bool mean = label.find("mean") != std::string::npos;
    std::string wrong;
    Value value;
    if (found && !redo && !mean)
      wrong = plat::Format("carries the label \"%s\" of a line above it: a line too many stands "
                           "before it, whose value was taken for \"%s\", or the line is there "
                           "twice",
                           found->label, found->label);
    else if ((redo || mean) && !ValueReads(line, kInt, &value))
      wrong = "holds a value that does not read as a whole number";
    if (!wrong.empty() && refusal.empty())
      refusal = plat::Format("%s: value line %d, \"%s\", %s. The parameters are not loaded.",
                             path.c_str(), position, plat::TrimRight(line.substr(0, 60)).c_str(),
                             wrong.c_str());
    if (redo) p.m_bRedo = static_cast<int>(value.number);
    if (mean) p.m_bMeanRemoval = static_cast<int>(value.number);
  }
  holder.Close();
  if (labelled == 0) {
    if (why)
      *why = path +
             " is not a template-matching parameter file: none of its lines carries a label such "
             "as \"Time shift =\"; the parameters are not loaded.";
    return 0;
  }
  if (!refusal.empty()) {
    if (why) *why = refusal;
    return 0;
  }
  block = p;
  return 1;
}

bool CheckTMParameters(const TMPars& p, std::string* why, int stations) {
  std::string wrong;
  // Every number of the block is finite, whether a run reads it or not: the writer would
  // put "inf" or "nan" into the file, which no reader takes back (a searching distance
  // along an axis of grid number 0 is written all the same).
  const struct {
    const char* what;
    float value;
  } numbers[] = {
      {"P velocity Vx", p.m_fVx},
      {"P velocity Vy", p.m_fVy},
      {"P velocity Vz", p.m_fVz},
      {"time shift", p.m_fTimeShift},
      {"time before P", p.m_fTimeBefore},
      {"time after P", p.m_fTimeAfter},
      {"interevent time", p.m_fInterevent},
      {"taper head", p.m_fTaperHead},
      {"taper tail", p.m_fTaperTail},
      {"low filter corner", p.m_fLowCorner},
      {"high filter corner", p.m_fHighCorner},
      {"CC of similar events", p.m_fCCSimilar},
      {"CC threshold", p.m_fThresholdCC},
      {"SNR threshold", p.m_fThresholdSNR},
      {"searching distance X", p.m_fSearchX},
      {"searching distance Y", p.m_fSearchY},
      {"searching distance Z", p.m_fSearchZ},
  };
  for (const auto& n : numbers)
    if (!std::isfinite(n.value) && wrong.empty())
      wrong = plat::Format("the %s is %g; it must be a finite number", n.what,
                           static_cast<double>(n.value));
  auto need = [&](bool fits, const char* what, float value, const char* rule) {
    if (fits || !wrong.empty()) return;
    wrong = plat::Format("the %s is %g us; it must %s", what, static_cast<double>(value), rule);
  };
  // Windows of the correlation: a tenth of a second is far beyond any P window of an event.
  constexpr float kLongestWindow = 1e5f;
  // Detections closer than the interevent time are one event: at 0 or below each grid
  // point's peak becomes an event of its own, written into files of their own.
  need(p.m_fInterevent > 0.0f, "interevent time", p.m_fInterevent, "be above 0");
  need(p.m_fTimeBefore >= 0.0f, "time before P", p.m_fTimeBefore, "not be below 0");
  need(p.m_fTimeBefore <= kLongestWindow, "time before P", p.m_fTimeBefore,
       "not be above 100000 us");
  need(p.m_fTimeAfter > 0.0f, "time after P", p.m_fTimeAfter, "be above 0");
  need(p.m_fTimeAfter <= kLongestWindow, "time after P", p.m_fTimeAfter, "not be above 100000 us");
  need(p.m_fTimeShift >= 0.0f && p.m_fTimeShift <= kLongestWindow, "time shift", p.m_fTimeShift,
       "lie in 0..100000 us");
  auto needValue = [&](bool fits, const char* text) {
    if (!fits && wrong.empty()) wrong = text;
  };
  // The stack's peaks are compared with the threshold as correlations of 0..1: above 1
  // nothing is ever found, below 0 nothing is ever refused.
  if (!(p.m_fThresholdCC >= 0.0f && p.m_fThresholdCC <= 1.0f))
    needValue(false, plat::Format("the CC threshold is %g; it must lie in 0..1",
                                  static_cast<double>(p.m_fThresholdCC)).c_str());
  if (!(p.m_fThresholdSNR >= 0.0f && std::isfinite(p.m_fThresholdSNR)))
    needValue(false, plat::Format("the SNR threshold is %g; it must not be below 0",
                                  static_cast<double>(p.m_fThresholdSNR)).c_str());
  // Both corners 0 switch the band-pass off; otherwise they must make a band.
  const float lo = p.m_fLowCorner, hi = p.m_fHighCorner;
  if (!(lo == 0.0f && hi == 0.0f)) {
    if (!(lo > 0.0f && hi > 0.0f && std::isfinite(lo) && std::isfinite(hi)))
      needValue(false, plat::Format("the filter corners are %g and %g MHz; each must be above 0 "
                                    "(both 0 switch the filter off)",
                                    static_cast<double>(lo), static_cast<double>(hi)).c_str());
    else if (!(lo < hi))
      needValue(false, plat::Format("the low filter corner %g MHz is not below the high corner "
                                    "%g MHz",
                                    static_cast<double>(lo), static_cast<double>(hi)).c_str());
  }
  if (p.m_nMinStations < 1 || (stations > 0 && p.m_nMinStations > stations))
    needValue(false, stations > 0
                         ? plat::Format("the minimum number of stations is %d; it must lie in "
                                        "1..%d, the stations there are",
                                        p.m_nMinStations, stations).c_str()
                         : plat::Format("the minimum number of stations is %d; it must be at "
                                        "least 1",
                                        p.m_nMinStations).c_str());
  if (p.m_nFirstAE > p.m_nLastAE)
    needValue(false, plat::Format("the first event %d comes after the last event %d",
                                  p.m_nFirstAE, p.m_nLastAE).c_str());
  // -1 stands for "each record's own velocity"; any other value is a P velocity.
  const float vel[3] = {p.m_fVx, p.m_fVy, p.m_fVz};
  for (int a = 0; a < 3; ++a)
    if (!(vel[a] == -1.0f || (vel[a] > 0.0f && std::isfinite(vel[a]))))
      needValue(false, plat::Format("the P velocity V%c is %g mm/us; it must be above 0 (or -1 to "
                                    "take each record's)",
                                    "xyz"[a], static_cast<double>(vel[a])).c_str());
  // The grid holds (2n + 1)^3 trial sources, each correlated with every station: 50 steps
  // a side are a million of them.
  constexpr int kMostGridSteps = 50;
  // A shift larger than any specimen moves the source out of it.
  constexpr float kFarthestShift = 1000.0f;
  const char* axes = "XYZ";
  const int grid[3] = {p.m_nGridX, p.m_nGridY, p.m_nGridZ};
  const float search[3] = {p.m_fSearchX, p.m_fSearchY, p.m_fSearchZ};
  for (int a = 0; a < 3 && wrong.empty(); ++a) {
    // The grid spacing is the searching distance over the grid number; a grid number of 0
    // searches no shift along its axis.
    if (grid[a] < 0 || grid[a] > kMostGridSteps)
      wrong = plat::Format("the grid number %c is %d; it must lie in 0..%d", axes[a], grid[a],
                           kMostGridSteps);
    else if (grid[a] > 0 && !(search[a] > 0.0f && std::isfinite(search[a])))
      wrong = plat::Format("the searching distance %c is %g mm, which gives a grid spacing of %g; "
                           "it must be above 0",
                           axes[a], static_cast<double>(search[a]),
                           static_cast<double>(search[a]) / grid[a]);
    else if (grid[a] > 0 && search[a] > kFarthestShift)
      wrong = plat::Format("the searching distance %c is %g mm; it must not be above %g mm",
                           axes[a], static_cast<double>(search[a]),
                           static_cast<double>(kFarthestShift));
  }
  if (wrong.empty()) return true;
  if (why) *why = "The template-matching parameters cannot be used: " + wrong + ".";
  return false;
}

#include "aecore/templates/AETemplateSet.h"

#include <algorithm>
#include <cmath>

#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

float Correlation(double ea, double eb, double d) {
  const float n = std::sqrt(static_cast<float>(ea * eb));
  return n <= 1e-5f ? 0.0f : static_cast<float>(d / n);
}

// A template's W-sample window from its pick on (pick - W/2 ...), or null when the
// template does not cover it.
const float* CentredWindow(const AETemplateRec& t, int w) {
  const int first = t.m_nPick - w / 2;
  if (first < 0 || first + w > static_cast<int>(t.m_pData.size())) return nullptr;
  return t.m_pData.data() + first;
}

}  // namespace

float AE_NormalizedCorrelation(const float* a, const float* b, int w) {
  double ea = 0, eb = 0, d = 0;
  for (int i = 0; i < w; ++i) {
    ea += static_cast<double>(a[i]) * a[i];
    eb += static_cast<double>(b[i]) * b[i];
    d += static_cast<double>(a[i]) * b[i];
  }
  return Correlation(ea, eb, d);
}

int CAETemplateSet::Add(std::unique_ptr<AETemplateRec> rec) {
  m_list.push_back(std::move(rec));
  return GetCount();
}

int CAETemplateSet::Match(const float* trace, int centre, int* shift, int* polarity,
                          float* amplitude, float* rise, float* score) const {
  *shift = 0;
  *polarity = 0;
  *amplitude = 0.0f;
  *rise = 0.0f;
  *score = 0.0f;
  if (m_list.empty()) return -1;
  const int W = m_nWindow, L = m_nLag;
  if (W <= 0 || L < 0 || centre - W / 2 - L < 0) return -1;
  // Energy of the trace's first window; every template slides it along from there.
  const float* first = trace + centre - W / 2 - L;
  double firstEnergy = 0;
  for (int i = 0; i < W; ++i) firstEnergy += static_cast<double>(first[i]) * first[i];
  float best = m_fThreshold;
  int result = -1;
  for (int j = 0; j < GetCount(); ++j) {
    const AETemplateRec& t = *m_list[j];
    const float* tw = CentredWindow(t, W);
    if (!tw) continue;  // too short to give a whole window around its pick
    double et = 0;
    for (int i = 0; i < W; ++i) et += static_cast<double>(tw[i]) * tw[i];
    double ex = firstEnergy;
    for (int lag = -L; lag <= L; ++lag) {
      const float* s = trace + centre - W / 2 + lag;
      if (lag > -L)
        ex += static_cast<double>(s[W - 1]) * s[W - 1] - static_cast<double>(s[-1]) * s[-1];
      double d = 0;
      for (int i = 0; i < W; ++i) d += static_cast<double>(s[i]) * tw[i];
      const float cc = Correlation(std::max(ex, 0.0), et, d);
      if (std::fabs(cc) > std::fabs(best)) {
        best = cc;
        *score = 10.0f;
        *shift = lag;
        *polarity = cc * t.m_fAmp < 0 ? -1 : 1;
        *amplitude = *polarity * t.m_fAmp;
        *rise = t.m_fRise;
        result = j;
      }
    }
  }
  return result;
}

int CAETemplateSet::BestMatch(const float* window, int* index, float* cc) const {
  *index = -1;
  *cc = 0.0f;
  for (int j = 0; j < GetCount(); ++j) {
    const AETemplateRec& t = *m_list[j];
    if (static_cast<int>(t.m_pData.size()) < m_nWindow) continue;
    const float c = AE_NormalizedCorrelation(window, t.m_pData.data(), m_nWindow);
    if (std::fabs(c) > std::fabs(*cc)) {
      *cc = c;
      *index = j;
    }
  }
  return GetCount();
}

int CAETemplateSet::CrossCorrelateAll(int remove, float threshold) {
  const int count = GetCount();
  std::vector<float> c(static_cast<std::size_t>(std::max(count, 1)), 0.0f);
  for (int j = 1; j < count; ++j) {
    const AETemplateRec& a = *m_list[j - 1];
    const AETemplateRec& b = *m_list[j];
    // Only whole windows are compared: a few samples of two templates correlate highly
    // whatever the waves are, and would take an intact template for a duplicate.
    const int w = m_nWindow;
    if (w < 1 || static_cast<int>(a.m_pData.size()) < w || static_cast<int>(b.m_pData.size()) < w)
      continue;
    c[j] = AE_NormalizedCorrelation(a.m_pData.data(), b.m_pData.data(), w);
  }
  int removed = 0;
  if (remove >= 1 && count >= 2) {
    for (int j = count - 1; j >= 1; --j) {
      if (c[j] > threshold) {
        m_list.erase(m_list.begin() + j);
        ++removed;
      }
    }
  }
  return removed;
}

int CAETemplateSet::Write(const std::string& path, bool append) const {
  const bool existed = KZ_FileExists(path.c_str()) != 0;
  // An append is a new version holding the old bytes and then the new templates, so a
  // failure part way leaves the file as it was.
  std::vector<char> old;
  if (existed && append) {
    plat::File in;
    if (!in.Open(path, "rb")) {
      plat::AfxMessageBox(path + ": the templates could not be written.", MB_ICONHAND);
      return 0;
    }
    const long long len = in.GetLength();
    old.resize(static_cast<std::size_t>(std::max(0LL, len)));
    if (in.Read(old.data(), old.size()) != old.size()) {
      plat::AfxMessageBox(path + ": the templates could not be written.", MB_ICONHAND);
      return 0;
    }
  }
  plat::AtomicFile f;
  if (!f.Open(path, "wt")) {
    plat::AfxMessageBox(path + ": the templates could not be written.\n" + f.Reason(), MB_ICONHAND);
    return 0;
  }
  bool ok = old.empty() || f.Write(old.data(), old.size()) == old.size();
  if (!existed || !append) {
    ok = ok && f.Puts("!Template AE wveform with manually determined P-1st motion data\n") &&
         f.Puts("!numSamples, Samp. rate(MHz), indPick, S/N, Amp., Tr\n");
  }
  for (const auto& t : m_list) {
    ok = ok && f.Printf("%4d %d %d %.4f %.4f %.4f\n", t->m_nSamples, t->m_nRate, t->m_nPick,
                        t->m_fSN, t->m_fAmp, t->m_fRise) >= 0;
    for (float v : t->m_pData) ok = ok && f.Printf("%f \n", v) >= 0;
  }
  (void)ok;  // every short write is kept by the file and refused by Commit
  if (!f.Commit()) {
    plat::AfxMessageBox(path + ": the templates could not be written.\n" + f.Reason(), MB_ICONHAND);
    return 0;
  }
  return GetCount();
}

namespace {

// The largest sample magnitude a template may hold (a record's counts times its
// sensitivity in micrometres per second lie far below it).
constexpr double kLargestSample = 1e9;

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

// The file is read whole or not at all: a line that is neither a template line nor
// samples would otherwise be taken for samples (the next template's line among them) or
// end the reading early, and a set written back from it would lose templates.
int CAETemplateSet::Read(const std::string& path, int traceRate) {
  plat::File f;
  if (!f.Open(path, "rt")) return 0;
  std::vector<std::string> lines;
  std::string line;
  while (f.ReadLine(line)) lines.push_back(line);
  std::vector<std::unique_ptr<AETemplateRec>> read;
  std::size_t i = 2;
  auto damaged = [&](std::size_t index, const std::string& why) {
    plat::AfxMessageBox(
        plat::Format("%s: line %zu (template %d) %s; the templates are not loaded.", path.c_str(),
                     index + 1, static_cast<int>(read.size()) + 1, why.c_str()),
        MB_ICONHAND);
    return 0;
  };
  auto quoted = [](const std::string& text) {
    return "\"" + plat::TrimRight(text.substr(0, 60)) + "\"";
  };
  while (i < lines.size()) {
    if (IsBlank(lines[i])) {
      ++i;
      continue;
    }
    auto t = std::make_unique<AETemplateRec>();
    int fields = plat::ScanC(lines[i].c_str(), "%d %d %d %f %f %f", &t->m_nSamples, &t->m_nRate,
                             &t->m_nPick, &t->m_fSN, &t->m_fAmp, &t->m_fRise);
    if (fields < 5)
      return damaged(i, "should hold a template's samples, rate, pick, S/N and amplitude but reads " +
                            quoted(lines[i]));
    if (fields == 5) t->m_fRise = 0.0f;
    const std::size_t head = i++;
    if (t->m_nSamples < 0 || t->m_nSamples > 1000000)
      return damaged(head, "has an impossible sample count");
    // A template is matched by its window around the pick: one that cannot give it, or
    // whose rate is no rate, would match nothing or, compared over a few samples, anything.
    if (t->m_nRate <= 0)
      return damaged(head, plat::Format("gives a sampling rate of %d MHz, which must be above 0",
                                        t->m_nRate));
    // Templates are compared sample by sample with the traces: at another rate a window
    // holds another stretch of time, and the correlation compares unlike waves.
    const int setRate = read.empty() ? traceRate : read.front()->m_nRate;
    if (setRate > 0 && t->m_nRate != setRate)
      return damaged(head, plat::Format("gives a sampling rate of %d MHz, unlike the %d MHz of %s",
                                        t->m_nRate, setRate,
                                        read.empty() ? "the traces" : "the first template"));
    // The amplitude's sign is the template's first motion: 0 gives every match polarity +1.
    if (!(t->m_fAmp != 0.0f && std::isfinite(t->m_fAmp)))
      return damaged(head, plat::Format("gives the first-motion amplitude %g, whose sign (the "
                                        "polarity) must be + or -",
                                        static_cast<double>(t->m_fAmp)));
    if (m_nWindow > 0 && t->m_nSamples < m_nWindow)
      return damaged(head, plat::Format("holds %d samples, fewer than the correlation window of %d",
                                        t->m_nSamples, m_nWindow));
    if (t->m_nPick < 0 || t->m_nPick >= t->m_nSamples)
      return damaged(head, plat::Format("puts its pick at sample %d, outside its %d samples",
                                        t->m_nPick, t->m_nSamples));
    t->m_pData.reserve(static_cast<std::size_t>(t->m_nSamples));
    while (static_cast<int>(t->m_pData.size()) < t->m_nSamples) {
      if (i >= lines.size()) return damaged(head, "is cut short");
      const std::size_t at = i++;
      const char* p = lines[at].c_str();
      for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (!*p) break;
        char* end = nullptr;
        const double v = plat::StrToD(p, &end);
        if (end == p || static_cast<int>(t->m_pData.size()) >= t->m_nSamples)
          return damaged(at, "should hold a sample of the template but reads " + quoted(lines[at]));
        // Not a recorded value; beyond this the correlation's energies overflow.
        if (!(std::fabs(v) <= kLargestSample))
          return damaged(at, "holds the sample " + quoted(lines[at]) +
                                 ", which is not a recorded value");
        t->m_pData.push_back(static_cast<float>(v));
        p = end;
      }
    }
    // A template without a wave (all zero, or one value throughout) correlates with
    // nothing, or with every offset alike.
    const auto [lo, hi] = std::minmax_element(t->m_pData.begin(), t->m_pData.end());
    if (lo != t->m_pData.end() && *lo == *hi)
      return damaged(head, plat::Format("holds the value %g in every sample: no wave to match",
                                        static_cast<double>(*lo)));
    read.push_back(std::move(t));
  }
  // A file without a single template (empty, comments only) is refused: replacing the set
  // by nothing would lose it, and a later save the file.
  if (read.empty()) {
    plat::AfxMessageBox(path + " holds no template; the templates are not loaded.", MB_ICONHAND);
    return 0;
  }
  m_list = std::move(read);
  return GetCount();
}

#include "aecore/templates/TMContext.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/numerics/KZ_IIRDesign.h"
#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_DateTime.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  va_end(ap);
  return s;
}

std::string Now() {
  std::string s;
  return KZ_NowString(s, false);
}

// The event number in the first six characters of a file name (0 when none).
int NumberOfName(const std::string& name) {
  char head[7] = {};
  std::strncpy(head, name.c_str(), 6);
  int v = 0;
  std::sscanf(head, "%d", &v);
  return v;
}

void ClearPicks(KZ_WaveData& w) {
  for (int c = 0; c < w.Count(); ++c) {
    KZ_WaveTrace* t = w.GetTrace(c);
    t->SetPick(-1, 0.0f);
    t->SetPickAmplitude(0.0);
    t->m_nPolarity = 0;
  }
}

}  // namespace

TMContext::~TMContext() = default;

int TMContext::SaveScannedRecord(KZ_WaveDataSeg2& rec, const std::string& path) {
  int clamped = 0;
  const int ok = rec.SaveSeg2Own(path, &clamped);
  if (!ok) {
    Log("  !%s could not be written\n", path.c_str());
    m_bFileUnwritten = true;
  } else if (clamped > 0) {
    Log("  !%d samples of %s outside the range of SEG-2 data format code %d were clamped\n",
        clamped, path.c_str(), rec.OwnFormatCode());
  }
  return ok;
}

// Lines the log holds in memory while its file cannot take them: beyond this they are lost,
// and the log is said to lack lines.
constexpr std::size_t kMaxPendingLog = std::size_t{4} << 20;

void TMContext::Log(const char* fmt, ...) {
  if (!m_bLogMade && !m_bLogHeld) return;
  va_list ap;
  va_start(ap, fmt);
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  std::string text;
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    text = small;
  } else if (n > 0) {
    text.assign(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
  }
  va_end(ap);
  if (m_bLogHeld)
    m_strHeldLog += text;
  else if (m_strLogPending.size() + text.size() <= kMaxPendingLog)
    m_strLogPending += text;
  else
    m_bLogCut = true;
}

bool TMContext::FlushLog() {
  if (m_strLogPending.empty()) return true;
  if (!m_fpLog) return false;
  if (m_fpLog->AppendWhole(m_strLogPending)) {
    m_strLogPending.clear();
    return true;
  }
  if (m_strLogFailure.empty()) m_strLogFailure = std::strerror(m_fpLog->Error());
  return false;
}

int TMContext::OpenLog(const std::string& path) {
  m_fpLog.reset();
  m_bLogCut = false;
  m_bLogMade = false;
  m_strLogPending.clear();
  m_strLogFailure.clear();
  // The log of this range that a stopped run left is started again; a finished run's
  // log has another name and stays until this run finishes. The one replaced is said.
  m_strStoppedLog = plat::FileExists(path) ? path : std::string();
  plat::DeleteFile(path);
  m_szLogPath = path;
  plat::RecordFile made;
  if (made.Open(path, "wx") && made.Close()) {
    m_bLogMade = true;
    ReopenLog();
  } else {
    m_strLogFailure = std::strerror(made.Error() != 0 ? made.Error() : errno);
  }
  return 1;
}

plat::File* TMContext::ReopenLog() {
  if (m_bLogHeld || !m_bLogMade) return nullptr;  // no log file yet: its text is held
  CloseLog();
  auto f = std::make_unique<plat::RecordFile>();
  if (f->Open(m_szLogPath, "a+t"))
    m_fpLog = std::move(f);
  else if (m_strLogFailure.empty())
    m_strLogFailure = std::strerror(f->Error() != 0 ? f->Error() : errno);
  return m_fpLog.get();
}

TMTemplateArray TMContext::LoadTemplates(const std::string& folder, TMPars& p) {
  const bool lazy = p.m_nTemplates <= 0;
  p.m_nTemplates = std::abs(p.m_nTemplates);
  TMTemplateArray set;
  for (int i = 0; i < p.m_nTemplates; ++i) set.push_back(std::make_unique<KZ_WaveDataSeg2>());
  const int lo = p.m_iTS < 0 ? 0 : p.m_iTS;
  const int hi = p.m_iTE > -1 ? p.m_iTE : p.m_nTemplates - 1;
  Log("\n Load templates from %s\n", folder.c_str());
  int i = 0;
  if (p.m_nTemplates > 0) {
    for (const plat::FindData& fd : plat::FindFiles(folder + "*.sg2")) {
      if (fd.isFolder || fd.name.empty() || fd.name[0] == '.') continue;
      // The lazy mode keeps the first template of the range in memory: it is the one the
      // run takes its window lengths from.
      const bool load = (!lazy || i == lo) && lo <= i && i <= hi;
      const std::string path = folder + fd.name;
      KZ_WaveDataSeg2& rec = *set[static_cast<std::size_t>(i)];
      if (load) {
        Log("  loading %s (%d)...", fd.name.c_str(), i);
        if (!rec.Load(path, 1, 0, 0)) {
          rec.Clear(false);
          Log(" failed !\n");
          ReopenLog();
          continue;
        }
      } else {
        Log("  template %s (%d)...", fd.name.c_str(), i);
      }
      rec.m_nEvent = NumberOfName(fd.name);
      rec.m_strPath = path;
      Log(" !\n");
      ReopenLog();
      if (++i >= p.m_nTemplates) break;
    }
  }
  set.resize(static_cast<std::size_t>(i));
  p.m_nTemplates = i;
  Log("number of template: %d\n\n", i);
  return set;
}

bool TMContext::SetupFromReference(const KZ_WaveData& ref, const TMPars& p, std::string* why) {
  const KZ_WaveTrace* t = ref.GetTrace(0);
  const float dt = t ? static_cast<float>(t->m_fInterval) : 0.0f;
  if (!(dt > 0.0f)) {
    *why = Format("The template %s has no sampling interval.", ref.m_strPath.c_str());
    return false;
  }
  m_fDt = dt;
  m_nSta = ref.Count();
  m_nWin = static_cast<int>((p.m_fTimeBefore + p.m_fTimeAfter) / dt);
  m_nBefore = static_cast<int>(std::floor(p.m_fTimeBefore / dt + 0.5f));
  m_nNoiseLen = static_cast<int>(5.0f / dt);
  m_nGap = static_cast<int>(2.0f / dt);
  m_nLen = t->m_n - m_nWin - 1;
  if (m_nWin < 1) {
    *why = Format("The correlation window, %g us before and %g us after the pick, is shorter "
                  "than one sample (%g us) of the template %s.",
                  static_cast<double>(p.m_fTimeBefore), static_cast<double>(p.m_fTimeAfter),
                  static_cast<double>(dt), ref.m_strPath.c_str());
    return false;
  }
  if (m_nLen < 1) {
    *why = Format("The template %s (%d samples) is not longer than the correlation window "
                  "(%d samples).",
                  ref.m_strPath.c_str(), t->m_n, m_nWin);
    return false;
  }
  m_pUsedSta.assign(static_cast<std::size_t>(m_nSta), 0);
  m_pSlowness.assign(static_cast<std::size_t>(m_nSta), KZ_Vector3D());
  m_pAmpRatio.assign(static_cast<std::size_t>(m_nSta), 0.0f);
  m_ppLabel.assign(static_cast<std::size_t>(m_nSta) + 1, std::string());
  m_ppCC.assign(static_cast<std::size_t>(m_nSta) + 1, std::vector<float>());
  m_spec.clear();
  m_specBlock.clear();
  m_written.clear();
  return true;
}

void TMContext::ReleaseArrays() {
  m_pUsedSta.clear();
  m_pSlowness.clear();
  m_ppCC.clear();
  m_pAmpRatio.clear();
  m_ppLabel.clear();
  m_spec.clear();
  m_specBlock.clear();
  m_written.clear();
}

void TMContext::GoAhead(const TMPars& p) {
  if (!m_bLogHeld) return;
  m_bLogHeld = false;
  const std::string held = std::move(m_strHeldLog);
  m_strHeldLog.clear();
  OpenLog(p.m_strOutputPath + Format("Log_%06d_%06d.txt", p.m_nFirstAE, p.m_nLastAE));
  if (m_bLogMade) m_strLogPending.insert(0, held);
  ReopenLog();
}

void TMContext::EndRun(int scanned, int detected, const std::string& nothingScanned) {
  ReleaseArrays();
  if (m_bLogHeld) {
    // Nothing was scanned: a log of such a run, named as a finished one, replaced the log
    // of an earlier run of the range that had scanned its events.
    m_bLogHeld = false;
    m_strHeldLog.clear();
    m_strRefused = nothingScanned + " Nothing was written.";
    return;
  }
  Log(" Ended: %d / %d events scanned/detected. %s\n", scanned, detected, Now().c_str());
  CloseLog();
  // The log holds its run when every line reached the file. Only a run that finished, with
  // every detection written, replaces the earlier mark, with its own whole log, in one
  // step: a run whose log could not be made or lacks lines (a full disk), or whose
  // detections or record files could not all be written, keeps its plain name and leaves
  // the earlier one, and there is no moment without a finished log.
  const bool whole = m_bLogMade && m_strLogPending.empty() && !m_bLogCut &&
                     plat::FileExists(m_szLogPath);
  if (whole && m_nUnwritten == 0 && !m_bFileUnwritten && m_szLogPath.size() >= 4) {
    const std::string ok = m_szLogPath.substr(0, m_szLogPath.size() - 4) + "_OK.txt";
    const bool earlier = plat::FileExists(ok);
    if (plat::ReplaceFileWith(ok, m_szLogPath)) {
      if (earlier) m_strReplacedLog = ok;
      m_szLogPath = ok;
    }
  }
  const std::string why = m_strLogFailure.empty() ? std::string("no reason given") : m_strLogFailure;
  if (whole)
    m_strLogSaid = "Log in " + m_szLogPath;
  else if (!m_bLogMade)
    m_strLogSaid = "The log " + m_szLogPath + " could not be created (" + why + ")";
  else
    m_strLogSaid = "The log " + m_szLogPath + " lacks lines of this run: they could not be " +
                   "written (" + why + ")";
  if (!m_strStoppedLog.empty())
    m_strLogSaid += "; it replaces the log " + m_strStoppedLog +
                    " that an earlier run of this range left unfinished";
  m_strLogPending.clear();
}

void TMContext::CloseLog() {
  if (!m_fpLog) return;
  FlushLog();
  if (!m_fpLog->Close()) {
    m_bLogCut = true;
    if (m_strLogFailure.empty()) m_strLogFailure = std::strerror(m_fpLog->Error());
  }
  m_fpLog.reset();
}

bool TMContext::BandFitsRate(const TMPars& p, double dt, std::string* why) {
  if (!(p.m_fLowCorner < p.m_fHighCorner)) return true;  // no band-pass
  // The records' own filter decides: the same design with the same (float) interval.
  double sn[3 * KZ_IIR_MAX_SECTIONS], sd[3 * KZ_IIR_MAX_SECTIONS];
  int nsects = 0;
  const float fdt = static_cast<float>(dt);
  if (KZ_IIRDesign(4, "BP", "BU", 1.0, 1.0, p.m_fLowCorner, p.m_fHighCorner, fdt, sn, sd, &nsects))
    return true;
  if (why)
    *why = Format("The band-pass of the template matching, %g to %g MHz, does not fit records "
                  "sampled at %g MHz: both corners must lie above 0 and below the Nyquist "
                  "frequency, %g MHz. Nothing was written.",
                  static_cast<double>(p.m_fLowCorner), static_cast<double>(p.m_fHighCorner),
                  1.0 / fdt, 0.5 / fdt);
  return false;
}

namespace {

// The sample interval (us) of the first template of the folder that loads, in the order
// the run takes them; 0 when none loads.
double FirstTemplateInterval(const std::string& folder) {
  for (const plat::FindData& fd : plat::FindFiles(folder + "*.sg2")) {
    if (fd.isFolder || fd.name.empty() || fd.name[0] == '.') continue;
    KZ_WaveDataSeg2 w;
    if (!w.Load(folder + fd.name, 1, 0, 0) || w.Count() < 1) continue;
    return w.GetTrace(0)->m_fInterval;
  }
  return 0.0;
}

// Why the event folder gives the run nothing to scan: it is missing, or it holds no event
// file ("%06d.sg2") of the range other than the templates' own; empty when it holds one.
// One listing of the folder, whatever the range's length.
std::string EventFilesMissing(const std::string& folder, const TMPars& p,
                              const TMTemplateArray& templates) {
  if (folder.empty() || !plat::FolderExists(folder))
    return Format("The event folder %s was not found.", folder.c_str());
  bool templateOnly = false;
  for (const plat::FindData& fd : plat::FindFiles(folder + "*.sg2")) {
    if (fd.isFolder || fd.name.size() < 5) continue;
    const std::string stem = fd.name.substr(0, fd.name.size() - 4);
    int n = 0;
    char tail = 0;
    if (std::sscanf(stem.c_str(), "%d%c", &n, &tail) != 1 || Format("%06d", n) != stem) continue;
    if (n < p.m_nFirstAE || n > p.m_nLastAE) continue;
    bool isTemplate = false;
    for (const auto& t : templates) isTemplate |= t->m_nEvent == n;
    if (!isTemplate) return std::string();
    templateOnly = true;
  }
  return Format("No event file from %06d.sg2 through %06d.sg2 in %s%s.", p.m_nFirstAE, p.m_nLastAE,
                folder.c_str(), templateOnly ? " but the templates' own" : "");
}

}  // namespace

bool TMSameInterval(double a, double b) {
  return a > 0.0 && b > 0.0 && std::fabs(a - b) <= 1e-5 * std::max(a, b);
}

const KZ_WaveDataSeg2* TMContext::StartScan(const std::string& templateFolder, TMPars& p,
                                            TMTemplateArray* templates, int preferred,
                                            const std::string& source, bool longRecording) {
  m_strRefused.clear();
  m_nBeyondSearch = 0;
  m_nUnwritten = 0;
  m_strUnwritten.clear();
  m_leftOnDisk.clear();
  m_strReplacedLog.clear();
  m_strLogSaid.clear();
  m_bFileUnwritten = false;
  // Parameters no run can use are refused before the log or any event file is written
  // (the tab says why).
  if (std::string why; !CheckTMParameters(p, &why)) {
    m_strRefused = why;
    return nullptr;
  }
  // A band that does not fit the records' sampling rate (the default 0.1-3 MHz at 6 MHz
  // or less) turned every sample into NaN: nothing matched, and the run still ended as a
  // finished one. It is refused before the log is created.
  if (p.m_fLowCorner < p.m_fHighCorner) {
    const double dt = FirstTemplateInterval(templateFolder);
    if (dt > 0.0 && !BandFitsRate(p, dt, &m_strRefused)) return nullptr;
  }
  m_bParVelocities = false;
  // The templates are loaded and the window set up before the log exists: a run that
  // cannot go on replaced the log of an earlier run of the range with one of a few lines.
  m_fpLog.reset();
  m_bLogHeld = true;
  m_strHeldLog.clear();
  auto refuse = [&](const std::string& why) -> const KZ_WaveDataSeg2* {
    m_bLogHeld = false;
    m_strHeldLog.clear();
    templates->clear();
    m_strRefused = why + " Nothing was written.";
    return nullptr;
  };
  bool listed = false;
  for (const plat::FindData& fd : plat::FindFiles(templateFolder + "*.sg2"))
    listed |= !fd.isFolder && !fd.name.empty() && fd.name[0] != '.';
  const int requested = p.m_nTemplates;
  *templates = LoadTemplates(templateFolder, p);
  if (p.m_nTemplates < 1)
    return refuse(!listed        ? Format("No template files (*.sg2) in %s.", templateFolder.c_str())
                  : requested == 0 ? std::string("The number of templates to use is 0.")
                                   : Format("No template file (*.sg2) in %s could be read.",
                                            templateFolder.c_str()));
  bool leftOut = false;
  if (p.m_fLowCorner < p.m_fHighCorner) {
    Log("  Start IIR filtering  %s...\n", Now().c_str());
    for (auto& t : *templates)
      if (t->Count() > 0 && !t->Filter(p.m_fLowCorner, p.m_fHighCorner)) {
        leftOut = true;
        // Another sampling rate than the first template's: left out (not matched raw).
        Log("  !The band-pass does not fit the sampling rate of %s: template left out\n",
            t->m_strPath.c_str());
        t->Clear(false);
      }
    Log("  End of IIR filtering %s.", Now().c_str());
  }
  // The reference sets the window lengths: the preferred template, or the first one
  // loaded when that one is empty.
  const KZ_WaveDataSeg2* ref =
      (*templates)[static_cast<std::size_t>(std::clamp(preferred, 0, p.m_nTemplates - 1))].get();
  if (ref->Count() == 0)
    for (auto& t : *templates)
      if (t->Count() > 0) {
        ref = t.get();
        break;
      }
  if (ref->Count() == 0)
    return refuse(leftOut ? Format("No template in %s fits the band-pass of the template "
                                   "matching.",
                                   templateFolder.c_str())
                          : Format("None of the templates of %s to be used was loaded.",
                                   templateFolder.c_str()));
  if (std::string why; !SetupFromReference(*ref, p, &why)) return refuse(why);
  // A recording that is not there would end the scan at its first chunk as a finished run.
  if (longRecording) {
    if (!plat::FileExists(source))
      return refuse("The long recording " + source + " was not found.");
  } else if (std::string why = EventFilesMissing(source, p, *templates); !why.empty()) {
    // Nothing to scan: the run would load no event and still end as a finished one.
    return refuse(why);
  }
  // The run goes ahead; its log is made when its first record is scanned.
  return ref;
}

int TMContext::RunTemplateMatching(const std::string& wavePath, const std::string& templateFolder,
                                   TMPars& p) {
  if (wavePath.find(".lng") != std::string::npos)
    return ScanLongRecord(wavePath, templateFolder, p);
  TMTemplateArray templates;
  // The first template of the range is the reference.
  if (!StartScan(templateFolder, p, &templates, p.m_iTS, wavePath, false)) return 0;
  const bool filter = p.m_fLowCorner < p.m_fHighCorner;
  Log("  Start to scan AE from %d through %d\n", p.m_nFirstAE, p.m_nLastAE);
  KZ_WaveDataSeg2 rec;
  int scanned = 0, detected = 0;
  // The events passed over, by reason, for a run that scans none of them.
  int templateEvents = 0, missing = 0, marks = 0, located = 0, rate = 0, otherRate = 0;
  for (int i = p.m_nFirstAE; i <= p.m_nLastAE; ++i) {
    bool isTemplate = false;
    for (auto& t : templates) isTemplate |= t->m_nEvent == i;
    if (isTemplate) {
      Log("  Skip template event (AE#=%d)\n", i);
      ++templateEvents;
      continue;
    }
    const std::string file = wavePath + Format("%06d.sg2", i);
    Log("  Loading %s...", file.c_str());
    if (!rec.Load(file, 1, 0, 0)) {
      Log(" failed or non-existent!\n");
      ReopenLog();
      ++missing;
      continue;
    }
    const bool marked = std::strstr(rec.m_header.szComments, "tected") != nullptr;
    if (marked && p.m_bRedo == 0) {
      Log("  Skip event detected by prev. run(s)\n");
      ++marks;
      continue;
    }
    int mid = 0;
    KZ_GetKeyInt(rec.m_header.szComments, "M=", &mid);
    if (!marked && mid > 0 && mid >= p.m_nMaxMid) {
      Log("  Skip well located event (Mid=%d)\n", mid);
      ++located;
      continue;
    }
    rec.m_strPath = file;
    rec.m_nEvent = i;
    Log(" !\n");
    ReopenLog();
    if (filter) {
      rec.BackupSamples();
      if (!rec.Filter(p.m_fLowCorner, p.m_fHighCorner)) {
        Log("  !The band-pass does not fit the sampling rate of %s: not scanned\n", file.c_str());
        ++rate;
        continue;
      }
    }
    // A record at another sampling rate than the templates would be correlated sample for
    // sample on another time scale: missed, or matched at a time it does not have.
    if (const double dt = rec.Count() > 0 ? rec.GetTrace(0)->m_fInterval : 0.0;
        !TMSameInterval(dt, m_fDt)) {
      Log("  !%s is sampled at %g MHz, the templates at %g MHz: not scanned\n", file.c_str(),
          dt > 0.0 ? 1.0 / dt : 0.0, 1.0 / static_cast<double>(m_fDt));
      ++otherRate;
      continue;
    }
    GoAhead(p);
    ClearPicks(rec);
    if (DetectEvents(rec, templates, p.m_nTemplates, p) > 0) {
      ++detected;
    } else if (p.m_bRedo != 0 && marked) {
      // The earlier detection was not confirmed: its mark goes, the samples stay raw.
      if (filter) rec.RestoreSamples();
      KZ_CopyText(rec.m_header.szComments, " ");
      SaveScannedRecord(rec, file);
    }
    ++scanned;
  }
  templates.clear();
  std::string why;
  const struct {
    int count;
    const char* text;
  } reasons[] = {{templateEvents, "template event(s)"},
                 {missing, "missing or unreadable file(s)"},
                 {marks, "detected by an earlier run"},
                 {located, "well located"},
                 {rate, "at a sampling rate the band-pass does not fit"},
                 {otherRate, "at another sampling rate than the templates"}};
  for (const auto& r : reasons)
    if (r.count > 0) why += Format("%s%d %s", why.empty() ? "" : ", ", r.count, r.text);
  EndRun(scanned, detected,
         Format("No event from %d through %d was scanned: %s.", p.m_nFirstAE, p.m_nLastAE,
                why.c_str()));
  return detected;
}

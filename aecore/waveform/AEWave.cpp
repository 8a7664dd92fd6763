#include "aecore/waveform/AEWave.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "aecore/waveform/AEWaveReaders.h"
#include "base/util/KZ_DateTime.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/ByteOrder.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"

namespace {

std::string LastComponent(const std::string& folderWithoutSep) {
  std::size_t s = folderWithoutSep.find_last_of("/\\");
  return s == std::string::npos ? folderWithoutSep : folderWithoutSep.substr(s + 1);
}

void ReadI16Block(plat::File& f, std::int16_t* dst, std::size_t count, bool* complete) {
  std::vector<std::uint8_t> raw(count * 2);
  if (!AEW_ReadOrZero(f, raw.data(), raw.size())) *complete = false;
  for (std::size_t i = 0; i < count; ++i) dst[i] = le::GetI16(raw.data() + 2 * i);
}

void ReadF32Block(plat::File& f, float* dst, std::size_t count, bool* complete) {
  std::vector<std::uint8_t> raw(count * 4);
  if (!AEW_ReadOrZero(f, raw.data(), raw.size())) *complete = false;
  for (std::size_t i = 0; i < count; ++i) dst[i] = le::GetF32(raw.data() + 4 * i);
}

std::vector<std::uint8_t> I16Block(const std::int16_t* src, std::size_t count) {
  std::vector<std::uint8_t> raw(count * 2);
  for (std::size_t i = 0; i < count; ++i) le::PutI16(raw.data() + 2 * i, src[i]);
  return raw;
}

std::vector<std::uint8_t> F32Block(const float* src, std::size_t count) {
  std::vector<std::uint8_t> raw(count * 4);
  for (std::size_t i = 0; i < count; ++i) le::PutF32(raw.data() + 4 * i, src[i]);
  return raw;
}

// Whether the file at `path` holds exactly `blocks`, one after another, and would hold them
// on the disk after a write of them (no run of the writer holds a new version of it, which
// the comparison with the disk would not see).
bool FileHolds(const std::string& path, const std::vector<std::vector<std::uint8_t>>& blocks) {
  const std::string resolved = plat::ResolvePath(path);
  if (const plat::WriteRun* run = plat::WriteRun::Current(); run && run->HoldsFiles()) {
    // A run's pending files are known by the name the writer gives them (links followed):
    // a link is not compared at all.
    std::error_code ec;
    if (run->Holds(resolved) || std::filesystem::is_symlink(resolved, ec) || ec) return false;
  }
  plat::File f;
  if (!f.Open(resolved, "rb")) return false;
  std::size_t total = 0;
  for (const auto& b : blocks) total += b.size();
  if (f.GetLength() != static_cast<long long>(total)) return false;
  std::vector<std::uint8_t> have;
  for (const auto& b : blocks) {
    have.resize(b.size());
    if (f.Read(have.data(), have.size()) != have.size() || have != b) return false;
  }
  return true;
}

// Every pick field of the first `channels` cleared, the gains set to `gain`.
void ClearPicks(CAEWave& w, int channels, float gain) {
  for (int c = 0; c < channels; ++c) {
    w.m_pPickTime[c] = w.m_pPickAmp[c] = w.m_pPickSN[c] = 0.0f;
    w.m_pPolarity[c] = 0;
    w.m_pSpareA[c] = w.m_pSpareB[c] = 0.0f;
    w.m_pSpareFlag[c] = 0;
    w.m_pSensor[c] = c;
    w.m_pGain[c] = gain;
  }
}

}  // namespace

bool AEW_ReadOrZero(plat::File& f, void* dst, std::size_t bytes) {
  std::size_t got = f.Read(dst, bytes);
  if (got < bytes) std::memset(static_cast<char*>(dst) + got, 0, bytes - got);
  return got == bytes;
}

bool AEW_CountsAreSane(const std::string& path, int channels, int samples) {
  if (channels >= 1 && channels <= AEW_MAX_CHANNELS && samples >= 1) return true;
  plat::AfxMessageBox(
      plat::Format("%s: %d channels of %d samples; the file is damaged and is not loaded.",
                   path.c_str(), channels, samples),
      MB_ICONHAND);
  return false;
}

bool AEW_RateIsSane(const std::string& path, int rate) {
  if (rate > 0) return true;
  plat::AfxMessageBox(
      plat::Format("%s: a sampling rate of %d samples per microsecond; the file is damaged and is "
                   "not loaded.",
                   path.c_str(), rate),
      MB_ICONHAND);
  return false;
}

bool AEW_DateIsSane(const std::string& path, const AEWHeader& h) {
  // The start second is the event's time on the experiment's axis, which the catalogue
  // record takes: a time before the experiment's start is no time an event has.
  if (h.nSec < 0) {
    plat::AfxMessageBox(
        plat::Format("%s: its header (bytes 32-35) gives the start second %d, before the start of "
                     "the experiment; the file is damaged and is not loaded.",
                     path.c_str(), static_cast<int>(h.nSec)),
        MB_ICONHAND);
    return false;
  }
  if (h.nYear == 0 && h.nMonth == 0 && h.nDay == 0) return true;
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (h.nYear % 4 == 0 && h.nYear % 100 != 0) || h.nYear % 400 == 0;
  const int monthDays =
      h.nMonth >= 1 && h.nMonth <= 12 ? (h.nMonth == 2 && !leap ? 28 : days[h.nMonth - 1]) : 31;
  struct Field {
    const char* name;
    int value;
    bool fits;
  };
  const Field fields[] = {
      {"year", h.nYear, h.nYear >= 1900 && h.nYear <= 9999},
      {"month", h.nMonth, h.nMonth >= 1 && h.nMonth <= 12},
      {"day", h.nDay, h.nDay >= 1 && h.nDay <= monthDays},
      {"hour", h.nHour, h.nHour >= 0 && h.nHour <= 23},
      {"minute", h.nMinute, h.nMinute >= 0 && h.nMinute <= 59},
      {"second", h.nSecond, h.nSecond >= 0 && h.nSecond <= 60},
      {"microsecond", h.nUsec, h.nUsec >= 0 && h.nUsec <= 999999},
  };
  for (const Field& f : fields) {
    if (f.fits) continue;
    // The record takes its date from here: a date no calendar has would be stored with it.
    plat::AfxMessageBox(
        plat::Format("%s: its header gives the %s %d (%d/%d/%d %d:%d:%d); the file is damaged "
                     "and is not loaded.",
                     path.c_str(), f.name, f.value, h.nYear, h.nMonth, h.nDay, h.nHour, h.nMinute,
                     h.nSecond),
        MB_ICONHAND);
    return false;
  }
  return true;
}

void AEW_ReportShort(const std::string& path) {
  plat::AfxMessageBox(path + " is shorter than its header says; the missing values are set to 0.",
                      MB_ICONEXCLAMATION);
}

void AEW_SetCalendar(AEWHeader& h, double julianDay) {
  int y, mo, d, hh, mi;
  float sec;
  KZ_CalendarFromJulianDay(julianDay, &y, &mo, &d, &hh, &mi, &sec, 0.0f);
  h.nYear = static_cast<std::int16_t>(y);
  h.nMonth = static_cast<std::int16_t>(mo);
  h.nDay = static_cast<std::int16_t>(d);
  h.nHour = static_cast<std::int16_t>(hh);
  h.nMinute = static_cast<std::int16_t>(mi);
  h.nSecond = static_cast<std::int16_t>(sec);
}

int AEW_EventNumberOfPath(const std::string& path, int suffixLength) {
  if (suffixLength < 0 || static_cast<int>(path.size()) < suffixLength + 6) return -1;
  const std::size_t end = path.size() - static_cast<std::size_t>(suffixLength);
  // The six characters before the suffix; a name that is digits only may be longer
  // ("%06d": event 1000000 is 1000000.WAV), up to what an int holds.
  std::size_t begin = end - 6;
  const std::size_t slash = path.find_last_of("/\\", end - 1);
  const std::size_t stem = slash == std::string::npos ? 0 : slash + 1;
  if (end - stem > 6 && end - stem <= 9 &&
      std::all_of(path.begin() + static_cast<std::ptrdiff_t>(stem),
                  path.begin() + static_cast<std::ptrdiff_t>(end),
                  [](char c) { return c >= '0' && c <= '9'; }))
    begin = stem;
  int v = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = path[i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

CAEWave::CAEWave()
    : m_pHeader(std::make_unique<AEWHeader>()),
      m_pAic(AEW_WORK_SIZE, 0.0),
      m_pSpectrum(AEW_WORK_SIZE, 0.0),
      m_pSeries(std::make_unique<KZ_Ary_>(AEW_WORK_SIZE)),
      m_pCoef(std::make_unique<KZ_Ary_>(50)),
      m_pErrNoise(std::make_unique<KZ_Ary_>(AEW_WORK_SIZE)),
      m_pErrSignal(std::make_unique<KZ_Ary_>(AEW_WORK_SIZE)),
      m_pDither(AEW_WORK_SIZE, 0.0f) {
  std::memset(m_pHeader.get(), 0, sizeof(AEWHeader));
  FillDither(0, 0, AEW_WORK_SIZE);
}

CAEWave::~CAEWave() = default;

int CAEWave::Save() { return SaveAs(m_strPath); }

bool CAEWave::Allocate(int channels, int samples, std::int16_t rate) {
  AEWHeader& h = *m_pHeader;
  std::memcpy(h.szMagic, "AEWAVE04", 8);
  m_FileLayout = AEWFileLayout{};  // the record is no longer what a file held
  std::memset(h.szName, 0, 8);
  std::memcpy(h.szName, m_strName.c_str(), std::min<std::size_t>(m_strName.size() + 1, 8));
  h.nMin = -30000;
  h.nMax = 30000;
  h.nBits = 12;
  h.nChannels = static_cast<std::int16_t>(channels);
  h.nSamples = static_cast<std::int16_t>(samples);
  h.nRate = rate;
  const std::size_t c = static_cast<std::size_t>(std::max(channels, 0));
  m_pSamples.assign(c * static_cast<std::size_t>(std::max(samples, 0)), 0);
  m_pPickTime.assign(c, 0.0f);
  m_pPickAmp.assign(c, 0.0f);
  m_pPickSN.assign(c, 0.0f);
  m_pSpareA.assign(c, 0.0f);
  m_pSpareB.assign(c, 0.0f);
  m_pPickRise.assign(c, 0.0f);
  m_pPolarity.assign(c, 0);
  m_pSpareFlag.assign(c, 0);
  m_pGain.assign(c, 1.0f);
  m_pSensor.resize(c);
  m_pArrival.resize(c);
  for (std::size_t i = 0; i < c; ++i) m_pSensor[i] = m_pArrival[i] = static_cast<std::int32_t>(i);
  return true;
}

void CAEWave::UpdateRange() {
  if (m_pSamples.empty()) return;
  auto [lo, hi] = std::minmax_element(m_pSamples.begin(), m_pSamples.end());
  m_pHeader->nMin = *lo;
  m_pHeader->nMax = *hi;
}

void CAEWave::SetFileSet(const std::string& name, const std::string& folder, int event,
                         int fileNo) {
  m_strName = name;
  m_strFolder = folder;
  m_nEvent = event;
  m_nFileNo = fileNo;
  // The field holds 8 bytes: a longer name is cut, one of 8 fills it without terminator.
  std::memset(m_pHeader->szName, 0, 8);
  std::memcpy(m_pHeader->szName, name.c_str(), std::min<std::size_t>(name.size() + 1, 8));
}

// Every field after the year in two digits with a leading zero: a clock padded with blanks
// ("10: 3:26") reads as two numbers.
std::string CAEWave::GetStartTimeText() const {
  const AEWHeader& h = *m_pHeader;
  return plat::Format("%04d/%02d/%02d %02d:%02d:%02d", h.nYear, h.nMonth, h.nDay, h.nHour,
                      h.nMinute, h.nSecond);
}

bool CAEWave::CanWrite() const {
  const std::size_t c = static_cast<std::size_t>(std::max(GetNumChannels(), 0));
  const std::size_t n = static_cast<std::size_t>(std::max<int>(m_pHeader->nSamples, 0));
  const bool ok = m_pSamples.size() >= c * n && m_pPickTime.size() >= c && m_pPickAmp.size() >= c &&
                  m_pPickSN.size() >= c && m_pSpareA.size() >= c && m_pSpareB.size() >= c &&
                  m_pPolarity.size() >= c && m_pSpareFlag.size() >= c && m_pGain.size() >= c &&
                  m_pArrival.size() >= c;
  if (!ok) plat::AfxMessageBox("Save file failed!!", MB_ICONHAND);
  return ok;
}

int CAEWave::SaveAs(const std::string& path) {
  // A velocity shot is never written as an AE event file: under a six-digit .WAV name
  // outside a velocity folder it would be read as the AE event of that number, replacing
  // its recording. Written into a velocity folder (its own, a time shift) it stays a shot.
  if (IsVelocityShot()) {
    const std::string target = plat::NormalizeSeparators(path);
    const std::string folder = KZ_GetFolder(target);
    const bool intoVelocity =
        folder.size() > 1 &&
        plat::EndsWithNoCase(LastComponent(folder.substr(0, folder.size() - 1)), ".VEL");
    if (!intoVelocity && KZ_HasSuffix(target, "WAV") && AEW_EventNumberOfPath(target, 4) >= 0) {
      plat::AfxMessageBox(plat::Format("%s is shot %d of a velocity measurement: it is not "
                                       "written as the AE event file %s.",
                                       m_strPath.c_str(), m_nEvent, path.c_str()),
                          MB_ICONHAND);
      return 0;
    }
  }
  if (!CanWrite()) return 0;
  // Filtered samples are drawn at half scale and lose what lies outside the band: written
  // over a file they would replace its recording for good.
  if (m_bFiltered && plat::FileExists(plat::ResolvePath(path)) &&
      plat::AfxMessageBox(plat::Format("The samples of %s are band-pass filtered, not as "
                                       "recorded. Write the filtered samples over %s? Its "
                                       "recording is then lost.",
                                       m_strPath.c_str(), path.c_str()),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    plat::Ui().SetPaneText(0, plat::Format("Not saved: %s keeps its recording", path.c_str()),
                           true);
    return 0;
  }
  m_strWriteFailure.clear();
  AEWHeader& h = *m_pHeader;
  const int n = h.nSamples;
  const int channels = std::max<int>(h.nChannels, 0);
  const std::size_t cc = static_cast<std::size_t>(channels);
  // Rewritten as the file it was read from held it, where that layout carries the record.
  const bool keep = m_bKeepFileLayout && m_FileLayout.known;
  const AEWFileLayout& held = m_FileLayout;
  const bool asHeld = keep && LayoutCarriesRecord();
  const bool picks = !asHeld || held.version >= '3';
  const bool gains = !asHeld || held.version >= '5';
  if (!asHeld) std::memcpy(h.szMagic, "AEWAVE05", 8);
  // Blocks of a multiple of 1024 samples end in 24 samples the recorder never filled. A
  // file that held them is another matter: what it held is kept.
  const int stored = keep || n <= 0 || n % 1024 != 0 ? std::max(n, 0) : n - 24;
  h.nSamples = static_cast<std::int16_t>(stored);
  std::uint8_t image[AEW_HEADER_BYTES];
  AEW_EncodeHeader(h, image);
  h.nSamples = static_cast<std::int16_t>(n);
  if (keep) HeaderAsHeld(image, asHeld);
  std::vector<std::vector<std::uint8_t>> blocks;
  if (asHeld && held.odd) {
    // A 7-byte magic: every later field one byte earlier.
    blocks.emplace_back(image, image + 7);
    blocks.emplace_back(image + 8, image + AEW_FILE_HEADER_BYTES);
  } else {
    blocks.emplace_back(image, image + AEW_FILE_HEADER_BYTES);
  }
  for (int c = 0; c < channels; ++c)
    blocks.push_back(I16Block(m_pSamples.data() + static_cast<std::size_t>(c) * n, stored));
  if (picks) {
    blocks.push_back(F32Block(m_pPickTime.data(), cc));
    blocks.push_back(F32Block(m_pPickSN.data(), cc));
    blocks.push_back(I16Block(m_pPolarity.data(), cc));
    blocks.push_back(F32Block(m_pSpareA.data(), cc));
    blocks.push_back(F32Block(m_pSpareB.data(), cc));
    blocks.push_back(I16Block(m_pSpareFlag.data(), cc));
  }
  if (gains) blocks.push_back(F32Block(m_pGain.data(), cc));
  if (keep && !held.tail.empty()) blocks.push_back(held.tail);
  // A file that holds these bytes already is left as it is: a run over a set rewrites only
  // the files it changes, and one that needs no change meets no full disk.
  if (FileHolds(path, blocks)) return 1;
  // The event file is written beside the old one and renamed over it only when whole:
  // a full disk or a stopped program leaves the recording as it was.
  plat::AtomicFile f;
  if (!f.Open(path, "wb")) {
    SayWriteFailure("Save file failed!!\n" + f.FailureText());
    return 0;
  }
  // A short write is kept by the file, so Commit refuses it after the first that failed.
  for (const auto& b : blocks)
    if (f.Write(b.data(), b.size()) != b.size()) break;
  if (!f.Commit()) {
    SayWriteFailure("Save file failed!!\n" + f.FailureText());
    return 0;
  }
  return 1;
}

void CAEWave::KeepLayout(plat::File& f, long long length, bool odd, char version,
                         const std::uint8_t* image, bool complete) {
  AEWFileLayout& l = m_FileLayout;
  l = AEWFileLayout{};
  l.odd = odd;
  l.version = version;
  std::memcpy(l.header, image, AEW_FILE_HEADER_BYTES);
  l.loaded = *m_pHeader;
  const long long cc = std::max<int>(m_pHeader->nChannels, 0);
  const long long end = (odd ? 63 : 64) + 2 * static_cast<long long>(m_pSamples.size()) +
                        (version >= '3' ? 20 * cc : 0) + (version >= '5' ? 4 * cc : 0);
  // Bytes beyond the blocks are no part of the record; a file that holds a great many is
  // no event file as written, and is rewritten in the current layout.
  constexpr long long kMaxTail = 1 << 20;
  if (complete && length > end) {
    if (length - end > kMaxTail) return;
    l.tail.resize(static_cast<std::size_t>(length - end));
    f.Seek(end, SEEK_SET);
    if (f.Read(l.tail.data(), l.tail.size()) != l.tail.size()) return;
  }
  l.known = true;
}

bool CAEWave::LayoutCarriesRecord() const {
  const std::size_t cc = static_cast<std::size_t>(std::max<int>(m_pHeader->nChannels, 0));
  const auto zero = [](float v) { return v == 0.0f && !std::signbit(v); };
  if (m_FileLayout.version < '3')
    for (std::size_t c = 0; c < cc; ++c)
      if (!zero(m_pPickTime[c]) || !zero(m_pPickSN[c]) || m_pPolarity[c] != 0 ||
          !zero(m_pSpareA[c]) || !zero(m_pSpareB[c]) || m_pSpareFlag[c] != 0)
        return false;
  if (m_FileLayout.version < '5')
    for (std::size_t c = 0; c < cc; ++c)
      if (m_pGain[c] != 1.0f) return false;
  return true;
}

void CAEWave::HeaderAsHeld(std::uint8_t* image, bool asHeld) const {
  const AEWFileLayout& l = m_FileLayout;
  std::uint8_t loaded[AEW_HEADER_BYTES];
  AEW_EncodeHeader(l.loaded, loaded);
  // The fields after the magic and the name, by offset and size.
  static constexpr std::pair<int, int> kFields[] = {
      {16, 4}, {20, 4}, {24, 2}, {26, 2}, {28, 4}, {32, 4}, {36, 4}, {40, 2}, {42, 2},
      {44, 2}, {46, 2}, {48, 2}, {50, 2}, {52, 2}, {54, 2}, {56, 2}, {58, 2}, {60, 2}, {62, 2}};
  for (const auto& [at, size] : kFields)
    if (std::memcmp(image + at, loaded + at, static_cast<std::size_t>(size)) == 0)
      std::memcpy(image + at, l.header + at, static_cast<std::size_t>(size));
  // The name is a text: the same text set again (padded anew) is no change.
  const auto text = [](const std::uint8_t* b) {
    const char* c = reinterpret_cast<const char*>(b);
    return std::string(c, strnlen(c, 8));
  };
  if (text(image + 8) == text(loaded + 8)) std::memcpy(image + 8, l.header + 8, 8);
  if (asHeld) std::memcpy(image, l.header, 8);
}

void CAEWave::SayWriteFailure(const std::string& text) {
  m_strWriteFailure = text;
  if (!m_bRunSaysWriteFailure) plat::AfxMessageBox(text, MB_ICONHAND);
}

int CAEWave::ReadSamples(const std::string& path, std::int16_t* buffer) {
  plat::File f;
  if (!f.Open(path, "rb")) return 0;
  const long long len = f.GetLength();
  f.Seek((len & 1) ? 63 : 64, SEEK_SET);
  bool complete = true;
  ReadI16Block(f, buffer,
               static_cast<std::size_t>(std::max(0, GetNumChannels() * m_pHeader->nSamples)),
               &complete);
  if (!complete) AEW_ReportShort(path);
  return 1;
}

int CAEWave::Load(const std::string& path) {
  m_Identity = AEWIdentity{};
  m_FileLayout = AEWFileLayout{};
  int r;
  if (KZ_HasSuffix(path, "AEW")) {
    r = LoadAew01(path);
  } else {
    if (m_strFolder.empty()) {
      long keep = static_cast<long>(path.size()) - 13;
      m_strFolder = m_strPath.substr(
          0, static_cast<std::size_t>(std::clamp<long>(keep, 0, m_strPath.size())));
      if (m_strFolder.empty() || m_strFolder.back() != '.') m_strFolder += ".";
    }
    r = ReadNumbered(path);
  }
  // The last automatic pick (and its AIC curve) was made on the samples just replaced,
  // whichever way the event was loaded.
  if (r) m_nLastChannel = -1;
  return r;
}

int CAEWave::ReadNumbered(const std::string& path) {
  plat::File f;
  if (!f.Open(path, "rb")) return 0;
  const long long len = f.GetLength();
  const bool odd = (len & 1) != 0;
  const int magic = odd ? 7 : 8;
  std::uint8_t image[AEW_HEADER_BYTES] = {};
  if (f.Read(image, magic) != static_cast<std::size_t>(magic) || f.Read(image + 8, 56) != 56) {
    plat::AfxMessageBox(path + " is too short for an event file and is not loaded.", MB_ICONHAND);
    return 0;
  }
  AEWHeader h;
  AEW_DecodeHeader(image, &h);
  h.nEvent = h.nEvent16;
  if (!AEW_CountsAreSane(path, h.nChannels, h.nSamples) || !AEW_RateIsSane(path, h.nRate) ||
      !AEW_DateIsSane(path, h))
    return 0;
  if (h.nChannels != m_pHeader->nChannels || h.nSamples != m_pHeader->nSamples ||
      m_pSamples.empty())
    Allocate(h.nChannels, h.nSamples, h.nRate);
  *m_pHeader = h;
  bool complete = true;
  const int channels = h.nChannels;
  ReadI16Block(f, m_pSamples.data(), m_pSamples.size(), &complete);
  UpdateRange();
  m_strPath = path;
  int number = AEW_EventNumberOfPath(path, 4);
  if (number >= 0) m_nEvent = number;
  // The header holds the number's low 16 bits: the name that agrees with them gives the
  // rest, so that what is written from this event (SEG-2, .aew) names it whole.
  m_pHeader->nEvent = AEW_WholeEventNumber(h.nEvent16, number);
  m_Identity = AEWIdentity::OfHeader(h);
  m_Identity.shot = IsVelocityShot();
  m_nSaveState = 2;
  ClearPicks(*this, channels, 1.0f);
  // A 7-byte magic carries no version: such files come from recorders without picks.
  const char version = odd ? '0' : static_cast<char>(image[7]);
  const std::size_t cc = static_cast<std::size_t>(channels);
  if (complete && version >= '3') {
    ReadF32Block(f, m_pPickTime.data(), cc, &complete);
    ReadF32Block(f, m_pPickSN.data(), cc, &complete);
    ReadI16Block(f, m_pPolarity.data(), cc, &complete);
    ReadF32Block(f, m_pSpareA.data(), cc, &complete);
    ReadF32Block(f, m_pSpareB.data(), cc, &complete);
    ReadI16Block(f, m_pSpareFlag.data(), cc, &complete);
  }
  if (complete && version >= '5') {
    std::vector<float> gain(cc);
    ReadF32Block(f, gain.data(), cc, &complete);
    if (complete) m_pGain = gain;
  }
  KeepLayout(f, len, odd, version, image, complete);
  m_bShort = !complete;
  m_bFiltered = false;
  if (!complete) AEW_ReportShort(path);
  return 1;
}

int CAEWave::LoadAew01(const std::string& path) {
  plat::File f;
  if (!f.Open(path, "rb")) return 0;
  std::uint8_t head[108];
  if (f.Read(head, sizeof head) != sizeof head) {
    plat::AfxMessageBox(path + " is too short for an .aew file and is not loaded.", MB_ICONHAND);
    return 0;
  }
  const int event = le::GetI32(head);
  const int channels = le::GetI16(head + 4);
  const int samples = le::GetI16(head + 6);
  const std::int16_t rate = le::GetI16(head + 8);
  if (!AEW_CountsAreSane(path, channels, samples)) return 0;
  if (channels != m_pHeader->nChannels || samples != m_pHeader->nSamples || m_pSamples.empty())
    Allocate(channels, samples, rate);
  AEWHeader& h = *m_pHeader;
  std::memcpy(h.szMagic, "AEW01\0\0\0", 8);
  std::memcpy(h.szName, "-----\0\0\0", 8);
  h.nReserved16 = 0;
  h.fScale = 1.0f;
  // The full 16-bit range, both ends representable.
  h.nMin = -32767;
  h.nMax = 32767;
  h.nReserved28 = 0;
  h.nSec = le::GetI32(head + 18);
  h.nUsec = le::GetI32(head + 22);
  h.nBits = 16;
  h.nSamples = static_cast<std::int16_t>(samples);
  h.nRate = 20;
  h.nStatus = le::GetI16(head + 26);
  h.nEvent = event;
  h.nEvent16 = static_cast<std::uint16_t>(event);
  h.nChannels = static_cast<std::int16_t>(channels);
  AEW_SetCalendar(h, le::GetF64(head + 10));
  // The file's own number is whole (32 bits), unlike a numbered file's; it names no set.
  m_Identity = AEWIdentity::OfHeader(h);
  m_Identity.set.clear();
  m_Identity.event = event;
  m_Identity.event16 = false;
  bool complete = true;
  for (int c = 0; c < channels; ++c) {
    std::uint8_t block[36];
    if (!AEW_ReadOrZero(f, block, sizeof block)) complete = false;
    m_pPickTime[c] = le::GetF32(block + 18);
    m_pPickSN[c] = le::GetF32(block + 26);
    m_pPolarity[c] = le::GetI16(block + 30);
    m_pGain[c] = le::GetF32(block + 32);
    m_pSpareA[c] = m_pSpareB[c] = 0.0f;
    m_pSpareFlag[c] = 0;
    ReadI16Block(f, m_pSamples.data() + static_cast<std::size_t>(c) * samples, samples, &complete);
  }
  m_bShort = !complete;
  m_bFiltered = false;
  if (!complete) AEW_ReportShort(path);
  m_strPath = path;
  return 1;
}

int CAEWave::LoadOld(const std::string& path) {
  plat::File f;
  if (!f.Open(path, "rb")) return 0;
  const bool odd = (f.GetLength() & 1) != 0;
  std::uint8_t head[56] = {};
  const std::size_t headBytes = odd ? 55 : 56;
  if (f.Read(head + (odd ? 1 : 0), headBytes) != headBytes) {
    plat::AfxMessageBox(path + " is too short for an event file and is not loaded.", MB_ICONHAND);
    return 0;
  }
  const int channels = le::GetI16(head + 34);
  const int bits = le::GetI16(head + 36);
  const int samples = le::GetI16(head + 38);
  if (!AEW_CountsAreSane(path, channels, samples) || !AEW_RateIsSane(path, le::GetI16(head + 40)))
    return 0;
  if (bits < 1 || bits > 16) {
    plat::AfxMessageBox(
        plat::Format("%s: %d ADC bits; the file is damaged and is not loaded.", path.c_str(), bits),
        MB_ICONHAND);
    return 0;
  }
  std::memset(m_pHeader.get(), 0, sizeof(AEWHeader));
  AEWHeader& h = *m_pHeader;
  std::memcpy(h.szName, head + 8, 8);
  std::int16_t* words[] = {&h.nChannels, &h.nBits, &h.nSamples, &h.nRate,   nullptr,   &h.nYear,
                           &h.nMonth,    &h.nDay,  &h.nHour,    &h.nMinute, &h.nSecond};
  for (int i = 0; i < 11; ++i)
    if (words[i]) *words[i] = le::GetI16(head + 34 + 2 * i);
  h.nEvent16 = le::GetU16(head + 42);
  h.nEvent = AEW_WholeEventNumber(h.nEvent16, AEW_EventNumberOfPath(path, 4));
  const int half = (1 << bits) / 2;
  Allocate(h.nChannels, h.nSamples, h.nRate);
  h.nBits = static_cast<std::int16_t>(bits);
  h.nMin = static_cast<std::int16_t>(std::max(-half, -32768));
  h.nMax = static_cast<std::int16_t>(std::min(half, 32767));
  h.fScale = 1.0f / half;
  std::vector<std::uint8_t> raw(m_pSamples.size() * 2);
  const std::size_t have = f.Read(raw.data(), raw.size()) / 2;
  // Samples the file lacks are silence, not the unsigned zero (which would read as -half).
  for (std::size_t i = 0; i < m_pSamples.size(); ++i)
    m_pSamples[i] =
        i < have
            ? static_cast<std::int16_t>(static_cast<int>(le::GetU16(raw.data() + 2 * i)) - half)
            : 0;
  m_bShort = have < m_pSamples.size();
  m_bFiltered = false;
  if (m_bShort) AEW_ReportShort(path);
  ClearPicks(*this, channels, 1.0f / half);
  return 1;
}

std::string CAEWave::EventPath(int i) const { return AEW_EventPathOfSet(m_strPath, i); }

// The name of event i of the set of `file`, built from its path with "/" and without
// changing the case of what it keeps; the suffix and ".VEL" tests ignore case.
std::string AEW_EventPathOfSet(const std::string& file, int i) {
  const std::string path = plat::NormalizeSeparators(file);
  const std::string folder = KZ_GetFolder(path);  // with its trailing separator
  const std::string parent = folder.empty() ? std::string() : folder.substr(0, folder.size() - 1);
  const std::string parentName = LastComponent(parent);
  // A velocity set's files are named as the set writes them ("%06d.WAV"); a set of
  // ".vel" files keeps its own suffix. The suffix of the file in hand tells which.
  if (plat::EndsWithNoCase(parentName, ".VEL"))
    return folder + plat::Format("%06d.", i) +
           (KZ_HasSuffix(path, "WAV") ? std::string("WAV") : std::string("vel"));
  if (KZ_HasSuffix(path, "AEW")) return folder + plat::Format("%06d.aew", i);
  if (KZ_HasSuffix(path, "SG2")) return folder + plat::Format("%06d.sg2", i);
  // Numbered set: <folder>/<name>.<kk>/<iiiiii>.wav with kk = i / 1000.
  std::size_t dot = parentName.rfind('.');
  if (dot != std::string::npos) {
    std::string base = parent.substr(0, parent.size() - parentName.size() + dot + 1);
    return base + plat::Format("%02d/%06d.wav", i / 1000, i);
  }
  return parent + "." + plat::Format("%d/%06d.wav", i / 1000, i);
}

bool CAEWave::IsVelocityShot() const {
  const std::string folder = KZ_GetFolder(plat::NormalizeSeparators(m_strPath));
  return folder.size() > 1 &&
         plat::EndsWithNoCase(LastComponent(folder.substr(0, folder.size() - 1)), ".VEL");
}

void CAEWave::EventSet(std::string* name, std::string* folder) const {
  *name = m_strName;
  *folder = m_strFolder;
  const std::string fileFolder = KZ_GetFolder(plat::NormalizeSeparators(m_strPath));
  if (fileFolder.size() < 2) return;  // a path without a folder, or a file in the root
  const std::string parent = fileFolder.substr(0, fileFolder.size() - 1);
  const std::string own = LastComponent(parent);
  const std::size_t dot = own.rfind('.');
  *name = dot == std::string::npos || dot == 0 ? own : own.substr(0, dot);
  const std::string above = KZ_GetFolder(parent);
  *folder = above.empty()  ? std::string(".")
            : above == "/" ? above
                           : above.substr(0, above.size() - 1);
}

// The file of event i is found whatever the case of its name on disk, and is then known
// (path member, titles, headers) by the name it has there.
int CAEWave::OpenEvent(int event) {
  const std::string path = plat::ResolvePath(EventPath(event));
  if (!plat::FileExists(path)) return 0;
  std::string previous = m_strPath;
  m_strPath = path;
  int r = Load(path);
  if (!r) m_strPath = previous;
  return r;
}

namespace {
// A step gives up after this many numbers in a row without an event file.
constexpr int kMaxEventGap = 9999;

// The file names of the folders a step looks in, each folder listed once per step: a
// step past the last event tries thousands of names, and asking the file system for each
// (with its case-insensitive lookup) cost far more than reading the few folders they
// lie in. Only names found here are opened, through the usual case-resolving lookup.
class EventFolderIndex {
 public:
  // The file as it is named on disk (its folder resolved too), or empty when its folder
  // holds no file of that name in any case.
  std::string OnDisk(const std::string& file) {
    const std::string path = plat::NormalizeSeparators(file);
    const std::string folder = KZ_GetFolder(path);
    auto it = m_folders.find(folder);
    if (it == m_folders.end()) {
      Listing listing;
      if (!folder.empty())
        listing.resolved = plat::ResolvePath(folder.substr(0, folder.size() - 1)) + "/";
      for (const plat::FindData& f : plat::FindFiles(folder + "*"))
        if (!f.isFolder) listing.names.emplace(plat::ToLower(f.name), f.name);
      it = m_folders.emplace(folder, std::move(listing)).first;
    }
    const Listing& listing = it->second;
    const auto found = listing.names.find(plat::ToLower(KZ_GetFileName(path, 0)));
    return found == listing.names.end() ? std::string() : listing.resolved + found->second;
  }
  bool MayExist(const std::string& file) {
    return file.empty() || !OnDisk(file).empty();  // empty: events that are no files
  }

 private:
  struct Listing {
    std::string resolved;                                // the folder as on disk
    std::unordered_map<std::string, std::string> names;  // lower case -> as on disk
  };
  std::unordered_map<std::string, Listing> m_folders;
};
}  // namespace

int CAEWave::Step(int step) {
  const int e = m_nEvent;
  if (e == 0 && step < 0) return 0;
  m_nEvent = e + step;
  EventFolderIndex present;
  for (int tries = 1; tries <= kMaxEventGap; ++tries) {
    if (m_nEvent >= 0 && present.MayExist(EventFile(m_nEvent)) && OpenEvent(m_nEvent)) return 1;
    m_nEvent += step;
    if (tries % 1000 == 0) plat::MessageBeep(MB_ICONHAND);
  }
  m_nEvent = e;
  return 0;
}

std::vector<std::pair<int, std::string>> CAEWave::FollowingEventFiles() const {
  std::vector<std::pair<int, std::string>> files{{m_nEvent, m_strPath}};
  if (EventFile(m_nEvent).empty()) return files;  // no files of their own
  EventFolderIndex present;
  for (int i = m_nEvent + 1, missing = 0; missing < kMaxEventGap; ++i) {
    std::string path = present.OnDisk(EventFile(i));
    if (path.empty()) {
      ++missing;
      continue;
    }
    files.emplace_back(i, std::move(path));
    missing = 0;
  }
  return files;
}

bool CAEWave::HoldsEvent(int n) const {
  if (!m_Identity.known) return m_nEvent == n;
  return m_Identity.Names(n);
}

bool AEWIdentity::Names(int n) const {
  if (event < 0) return true;
  if (n < 0) return false;
  return event16 ? event == (n & 0xFFFF) : event == n;
}

bool AEWIdentity::HasCalendar() const {
  return year > 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
         hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

std::string AEWIdentity::Text() const {
  std::string out = event >= 0 ? plat::Format("event %d", event) : std::string("no event number");
  if (!set.empty()) out += " of set " + set;
  if (HasCalendar())
    out += plat::Format(", recorded %04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute,
                        second);
  if (timed) out += ", started at " + AEW_SecondsText(sec, usec) + " s";
  else if (clockUs) out += plat::Format(", started %06d us into its second", usec);
  return out;
}

AEWIdentity AEWIdentity::OfHeader(const AEWHeader& h) {
  AEWIdentity id;
  id.known = true;
  id.set.assign(h.szName, strnlen(h.szName, sizeof h.szName));
  id.event = h.nEvent16;
  id.event16 = true;
  id.timed = true;
  id.sec = h.nSec;
  id.usec = h.nUsec;
  id.year = h.nYear;
  id.month = h.nMonth;
  id.day = h.nDay;
  id.hour = h.nHour;
  id.minute = h.nMinute;
  id.second = h.nSecond;
  return id;
}

int CAEWave::EventFileIn(int from, int to) const {
  EventFolderIndex present;
  const int step = to < from ? -1 : 1;
  for (int i = from; i != to + step; i += step)
    if (i >= 0 && present.MayExist(EventFile(i))) return i;
  return -1;
}

int CAEWave::NextFile(int event, std::int16_t* buffer) {
  const std::string path = plat::ResolvePath(EventPath(event));
  if (!plat::FileExists(path)) {
    plat::MessageBeep(MB_ICONHAND);
    return 0;
  }
  return ReadSamples(path, buffer);
}

std::string AEW_MakeFolder(const std::string& folder) {
  if (plat::FolderExists(plat::ResolvePath(folder))) return std::string();
  // A file of that name is refused before the system is asked: it says so in its own words.
  const bool fileThere = plat::FileExists(plat::ResolvePath(folder));
  errno = 0;
  if (!fileThere && plat::CreateFolder(folder)) return std::string();
  const int error = fileThere ? EEXIST : errno;
  // Made meanwhile by another program: there all the same.
  if (plat::FolderExists(plat::ResolvePath(folder))) return std::string();
  return plat::Format("The folder %s could not be made: %s.", folder.c_str(),
                      error ? std::strerror(error) : "the system refused it");
}

std::string CAEWave::NumberedFolder(int event) const {
  return plat::Format("%s/%s.%02d", m_strFolder.c_str(), m_strName.c_str(), event / 1000);
}

int CAEWave::SaveNumbered(int event, int velocityNumber) {
  // Numbered as AE event `event` a shot would stand in the set as that event; the callers
  // pass over shots and count them, so this is said only where one did not.
  if (velocityNumber == 0 && IsVelocityShot()) {
    plat::AfxMessageBox(plat::Format("%s is shot %d of a velocity measurement: it is not "
                                     "written as AE event %d.",
                                     m_strPath.c_str(), m_nEvent, event),
                        MB_ICONHAND);
    return 0;
  }
  std::string folder, file;
  if (velocityNumber != 0) {
    folder = plat::Format("%s/%s.VEL", m_strFolder.c_str(), m_strName.c_str());
    file = plat::Format("%s/%06d.WAV", folder.c_str(), velocityNumber);
  } else {
    folder = NumberedFolder(event);
    file = plat::Format("%s/%06d.WAV", folder.c_str(), event);
  }
  // The folder is made wherever the numbering enters it, not only at a round thousand: a set
  // started at 950 writes its first file into NAME.00, which a new set does not have yet.
  // (A waveform that names no set folder makes none: its folder would be one at the root.)
  if (const std::string why = m_strFolder.empty() ? std::string() : AEW_MakeFolder(folder);
      !why.empty()) {
    SayWriteFailure("Save file failed!!\n" + why);
    return 0;
  }
  // The header takes the new number only for the write: a write that fails leaves the
  // waveform in hand the event its file holds.
  const std::uint16_t own16 = m_pHeader->nEvent16;
  const std::int32_t own = m_pHeader->nEvent;
  if (velocityNumber == 0) {
    m_pHeader->nEvent16 = static_cast<std::uint16_t>(event);
    m_pHeader->nEvent = event;
  }
  const int written = SaveAs(file);
  if (!written) {
    m_pHeader->nEvent16 = own16;
    m_pHeader->nEvent = own;
  }
  return written;
}

/*
 * Writes waveform traces as a GSE2.1 text message. WriteGSE2 opens a new file named after the
 * segment's start minute, then writes WID2, STA2 and DAT2 lines and a CHK2 checksum for each
 * trace. Samples are written as 8-digit integers, twenty to a line. When the data type names CM6,
 * they go instead through WriteCM6Samples, which truncates them to integers and has PackCM6 encode
 * their second differences as characters of kCM6 in 80-column lines.
 */
#include "aecore/waveform/AEWaveGse2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aecore/waveform/KZ_WaveData.h"
#include "aecore/waveform/KZ_WaveDate.h"
#include "base/types/KZ_TextParse.h"
#include "base/util/KZ_DateTime.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace {

constexpr char kCM6[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The largest magnitude PackCM6 encodes: four bits in the leading character and five in each of up
// to five following ones.
constexpr std::int64_t kMaxCM6 = (1LL << 29) - 1;  // 4 + 5 x 5 data bits
constexpr int kLineWidth = 80;
constexpr std::int64_t kModulo = 100000000;

}  // namespace

// Differences `values` `passes` times, then appends one code per difference to `out`. A magnitude
// below 16 takes one character; a larger one takes a leading character with 0x20 set and its top
// bits, then five-bit groups, all but the last with 0x20 set. 0x10 in the leading character marks
// a negative: -20 gives index 48, then index 20. Returns false, with `out` untouched, when a
// difference exceeds kMaxCM6.
bool PackCM6(const std::int32_t* values, int n, std::string& out, int passes) {
  std::vector<std::int64_t> d(values, values + (n > 0 ? n : 0));
  for (int p = 0; p < passes; ++p)
    for (int i = static_cast<int>(d.size()) - 1; i > 0; --i) d[i] -= d[i - 1];
  std::string text;
  text.reserve(d.size() * 2);
  char groups[6];
  for (std::int64_t v : d) {
    std::int64_t a = std::llabs(v);
    if (a > kMaxCM6) return false;
    const int sign = v < 0 ? 0x10 : 0;
    if (a < 16) {
      text += kCM6[a | sign];
      continue;
    }
    // Five-bit groups from the least significant end; the first character keeps four.
    int k = 0;
    // Groups are collected least significant first and emitted reversed, so the group without 0x20
    // comes last and ends the value.
    groups[k++] = static_cast<char>(a & 0x1F);
    a >>= 5;
    while (a >= 16) {
      groups[k++] = static_cast<char>((a & 0x1F) | 0x20);
      a >>= 5;
    }
    text += kCM6[a | sign | 0x20];
    while (k > 0) text += kCM6[static_cast<int>(groups[--k])];
  }
  out += text;
  return true;
}

// Sums the values modulo 100,000,000 and returns the magnitude. Each value and the running sum are
// reduced by truncating division, so they keep their sign: 150,000,000 counts as 50,000,000, and
// -3 with 1 gives 2.
int GSE2_Checksum(const std::int32_t* values, int n) {
  std::int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    std::int64_t x = values[i];
    if (std::llabs(x) >= kModulo) x -= x / kModulo * kModulo;
    sum += x;
    if (std::llabs(sum) >= kModulo) sum -= sum / kModulo * kModulo;
  }
  return static_cast<int>(std::llabs(sum));
}

// Returns the characters written; 0 when a second difference is too large to pack (message on
// stderr, nothing written); -1 when a line cannot be written.
int WriteCM6Samples(plat::File& f, const float* samples, int n) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Truncates toward zero; a value outside the int32 range, or not finite, becomes ±2147483647
    // by the sign test.
    const double x = std::trunc(static_cast<double>(samples[i]));
    v[i] = std::isfinite(x) && std::fabs(x) < 2147483647.0 ? static_cast<std::int32_t>(x)
           : x > 0                                         ? 2147483647
                                                           : -2147483647;
  }
  std::string text;
  if (!PackCM6(v.data(), n, text, 2)) {
    std::fputs("Error packing integer to CM6 compressed string\n", stderr);
    return 0;
  }
  // The code string is cut into 80-character lines, so one value's characters may span two lines.
  for (std::size_t at = 0; at < text.size(); at += kLineWidth)
    if (!f.Puts(text.substr(at, kLineWidth) + "\n")) return -1;
  return static_cast<int>(text.size());
}

// False when there are no traces, `first` is negative, the interval is not positive, the file
// cannot be opened, or a write or the commit fails. Only the folder of `path` is used.
bool WriteGSE2(const std::string& path, const KZ_WaveHeader& header,
               const std::vector<std::unique_ptr<KZ_WaveTrace>>& traces, int first, int count,
               const char* dataType) {
  if (traces.empty() || first < 0) return false;
  // GSE2.1 counts in seconds and hertz; the container in its own unit (microseconds for
  // AE records, whose 10 MHz are 0.1 us a sample).
  const double dt = traces[0]->m_fInterval * KZ_WaveHeaderSecondsPerUnit(header);
  if (!(dt > 0.0)) return false;
  // The segment starts at the requested sample: the record's date and time with its
  // microseconds, to the millisecond that WID2 carries (rounded before the calendar, so
  // that a time just below a whole second carries into the second, minute and date).
  const double jd = KZ_WaveHeaderJulianDay(header, true) + first * dt / 86400.0;
  const double ms = std::floor(jd * 86400000.0 + 0.5);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  float sec = 0.0f;
  KZ_CalendarFromJulianDay(ms / 86400000.0, &y, &mo, &d, &h, &mi, &sec, 0.0f);
  int msec = static_cast<int>(std::floor(static_cast<double>(sec) * 1000.0 + 0.5));
  // The float seconds can still round to 60.000; the calendar is then taken one millisecond later
  // and truncated, keeping the seconds below 60.
  if (msec >= 60000) {
    KZ_CalendarFromJulianDay((ms + 1.0) / 86400000.0, &y, &mo, &d, &h, &mi, &sec, 0.0f);
    msec = static_cast<int>(std::floor(static_cast<double>(sec) * 1000.0));
  }
  const double seconds = msec / 1000.0;
  // The rate fills WID2's 11 columns with as many decimals as fit (10 MHz: two).
  const double rate = 1.0 / dt;
  const int digits = rate >= 1.0 ? static_cast<int>(std::floor(std::log10(rate))) + 1 : 1;
  // One column holds the point, so 10 minus the integer digits: 1 kHz has 4 digits and 6 decimals,
  // "1000.000000". Below 1 Hz the decimals are capped at 6.
  const int decimals = std::clamp(11 - 1 - digits, 0, 6);
  const std::string stem =
      KZ_GetFolder(path) + plat::Format("%04d%02d%02d%02d%02d", y, mo, d, h, mi);
  std::string name = stem + ".GSE";
  // An existing file is never overwritten; the first free name of stem.GSE, stem_1.GSE, stem_2.GSE
  // and so on is taken.
  for (int k = 1; plat::FileExists(name); ++k) name = stem + plat::Format("_%d.GSE", k);
  plat::AtomicFile f;
  if (!f.Open(name, "wt")) return false;
  bool ok = f.Printf("BEGIN GSE2.1\nMSG_TYPE data\nMSG_ID %04d/%02d/%02d_%02d:%02d QRB_NDC\n", y,
                     mo, d, h, mi) >= 0;
  ok &= f.Printf("DATA_TYPE WAVEFORM GSE2.1:%s\n", dataType) >= 0;
  const bool cm6 = std::strstr(dataType, "CM6") != nullptr;
  for (const auto& tp : traces) {
    KZ_WaveTrace& t = *tp;
    CStationObj fallback("Unkown", "UKW");
    const CStationObj* st = t.m_pStation;
    std::string code, chan = t.m_szGseChannel;
    if (!st) {
      // The LINE_ID names station and channel as "STATION:CHN".
      const std::string id = t.m_szLineId;
      const std::size_t colon = id.find(':');
      code = id.substr(0, colon);
      // Without a colon, the whole LINE_ID is the station code and the trace's own channel stays.
      // Either way, the channel is written back into the trace.
      if (colon != std::string::npos) chan = id.substr(colon + 1, 3);
      KZ_CopyText(t.m_szGseChannel, chan.c_str());
      fallback.m_fLon = t.m_fReceiver[0];
      fallback.m_fLat = t.m_fReceiver[1];
      fallback.m_fElev = t.m_fReceiver[2];
      st = &fallback;
    } else {
      // A trace whose station is marked unused is left out of the message.
      if (!st->m_bUse) continue;
      code = st->m_strChannel;
    }
    char coord[13], net[10], sta[6], cha[4];
    KZ_CopyPadded(coord, st->m_strCoordSys.c_str(), 12);
    KZ_CopyPadded(net, st->m_strStation.c_str(), 9);
    KZ_CopyPadded(sta, code.c_str(), 5);
    KZ_CopyPadded(cha, chan.c_str(), 3);
    // `count` is cut to the samples left from `first`, and is 0 when `first` is past the trace's
    // end.
    const int n = std::max(0, std::min(count, t.m_n - first));
    t.m_fCalPer = 1.0;
    // These overwrite the trace's calibration fields: period 1, calib from its descale factor.
    t.m_fCalib = t.m_fDescale * 500000.0 / M_PI;
    // Fixed columns as GSE2.1 readers cut them: calib fills its 10 columns (70-79).
    ok &= f.Printf(
              "\nWID2 %04d/%02d/%02d %02d:%02d:%06.3f %s %s      %s %08d %011.*f %10.2e "
              "%7.3f        %5.1f %4.1f\n",
              y, mo, d, h, mi, seconds, sta, cha, dataType, n, decimals, rate, t.m_fCalib,
              t.m_fCalPer, t.m_fHang, t.m_fVang) >= 0;
    ok &= f.Printf("STA2 %s %9.5f %10.5f %s %5.3f %5.3f\n", net, st->m_fLat, st->m_fLon, coord,
                   st->m_fElev, 0.0) >= 0;
    ok &= f.Puts("DAT2\n");
    const float* x = n > 0 ? t.m_pData.data() + first : nullptr;
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      v[i] = static_cast<std::int32_t>(
          std::clamp<double>(std::trunc(x[i]), -2147483647.0, 2147483647.0));
    if (cm6) {
      ok &= WriteCM6Samples(f, x, n) >= 0;
    } else {
      for (int i = 0; i < n; ++i) {
        ok &= f.Printf("%08d ", v[i]) >= 0;
        // Line breaks follow the index in the whole trace, so with `first` 5 the first line holds
        // 15 values.
        if ((first + i) % 20 == 19) ok &= f.Puts("\n");
      }
      if (n > 0 && (first + n) % 20 != 0) ok &= f.Puts("\n");
    }
    // The checksum covers the truncated, clamped integers, also when CM6 carries them.
    ok &= f.Printf("CHK2 %d\n", GSE2_Checksum(v.data(), n)) >= 0;
  }
  // A short write is kept by the file: Commit refuses it.
  return ok && f.Commit();
}

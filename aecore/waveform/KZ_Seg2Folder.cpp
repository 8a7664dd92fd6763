#include "aecore/waveform/KZ_Seg2Folder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "aecore/waveform/KZ_WaveData.h"
#include "platform/FileSystem.h"

namespace {

int ForEachSeg2(const std::string& source, const std::string& destination,
                const std::function<bool(KZ_WaveDataSeg2&)>& change) {
  KZ_WaveDataSeg2 w;
  int failed = 0;
  // The listing is taken once: files written into the same folder are not read again.
  for (const plat::FindData& e : plat::FindFiles(source + "*.sg2")) {
    if (e.isFolder || e.name.empty() || e.name[0] == '.') continue;
    if (!w.Load(source + e.name, 1, 0, 0)) continue;
    const std::string target = destination + e.name;
    if (!change(w)) {
      std::fprintf(stderr, "Not written: %s\n", target.c_str());
      ++failed;
      continue;
    }
    // The reader put the start time in place of the file's NOTE: the file gets its own back,
    // and none when it had none (the start time written there would be stale after a
    // shift). The samples are written as read, so that nothing is clamped.
    if (w.m_strFileNote) KZ_CopyText(w.m_header.szNote, w.m_strFileNote->c_str());
    int clamped = 0;
    if (!w.SaveSeg2Own(target, &clamped)) {
      std::fprintf(stderr, "Error in writing %s\n", target.c_str());
      ++failed;
    }
  }
  return failed;
}

}  // namespace

int KZ_Seg2DropTracesInFolder(const std::string& source, const int positions[], int count,
                              const std::string& destination) {
  return ForEachSeg2(source, destination, [&](KZ_WaveDataSeg2& w) {
    for (int i = count - 1; i >= 0; --i) w.RemoveTrace(positions[i]);
    return true;
  });
}

int KZ_Seg2ShiftTimesInFolder(const std::string& source, double shift,
                              const std::string& destination) {
  // In whole microseconds: the sum of a second count and a fraction in floating point
  // can land a microsecond short of the time meant.
  if (!std::isfinite(shift) || std::fabs(shift) > 1e12) shift = 1e12;  // beyond every start
  const long long delta = std::llround(shift * 1e6);
  return ForEachSeg2(source, destination, [&](KZ_WaveDataSeg2& w) {
    long long t =
        static_cast<long long>(w.m_header.nStartSec) * 1000000 + w.m_header.nStartUsec + delta;
    long long sec = t >= 0 ? t / 1000000 : -((-t + 999999) / 1000000);
    // A start the file's seconds field cannot hold would wrap: such a file is not written.
    if (sec < INT32_MIN || sec > INT32_MAX) return false;
    w.m_header.nStartSec = static_cast<std::int32_t>(sec);
    w.m_header.nStartUsec = static_cast<std::int32_t>(t - sec * 1000000);
    return true;
  });
}

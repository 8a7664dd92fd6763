// A large experiment written in the program's own files, for the benchmarks that time a
// page at 100,000 and 1,000,000 events: a parameter file of a cylinder 50 mm across and
// 100 mm long with 16 sensors, its catalogue (one record of 16 arrivals per event, in time
// order) and its first peak list, as a long loading test leaves them. The events have the
// distributions of a real experiment rather than a uniform scatter:
//   - in space, along a laboratory fault (strike 30, dip 60, ScatterInFault) with a tenth
//     anywhere in the specimen; each aftershock near its mainshock (1 mm spread);
//   - in time, a background whose rate grows towards failure as 1 / (tf - t)^0.7, and
//     bursts of aftershocks after a third of its events, their delays by Omori's law
//     (c = 0.5 s, p = 1.3, at most 600 s), so that the catalogue holds crowded minutes;
//   - magnitudes by the Gutenberg-Richter power law (b = 1 above Mw -13: one event in ten
//     a unit larger), the corner frequency falling with the magnitude;
//   - first motions of a double couple per burst (a share of up motions that follows the
//     burst), so that the up/down ratios vary across the specimen.
// The same seed writes the same files. The truth it returns (counts, time span) serves the
// benchmarks' checks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "common/HypoBenchPrism.h"

namespace tv_bench {

struct BenchCatalogue {
  std::string pad;     // the parameter file; the catalogue and peak list lie beside it
  int events = 0;      // records written, every one an event
  double span = 0;     // seconds from the first event to the last
  int peaks = 0;       // peaks in the peak list
  int hours = 0;       // the experiment's length (END - REF)
  bool written = false;
};

// The parameter file of the benchmarks' cylinder: 16 sensors in four rings of four.
inline std::string BenchPadText(int hours) {
  std::string t =
      "Benchmark: 50 x 100 mm cylinder, 16 sensors\n"
      "Written by the benchmarks\n"
      "Sensors: number, azimuth (deg), z (mm), radius (mm), sign, name\n"
      "0\n2000\n0\n16 0 0\n50.0 100.0\n5.5 0.0 0.0\n";
  for (int k = 0; k < 16; ++k) {
    char line[96];
    std::snprintf(line, sizeof line, "%d %.1f %.1f 25.0 1.0 +S%02d\n", k + 1,
                  22.5 * k + (k / 4) * 11.25, -37.5 + 25.0 * (k / 4), k + 1);
    t += line;
  }
  char end[64];
  std::snprintf(end, sizeof end, "END=2026/01/%02d %02d:00:00\n", 1 + hours / 24, hours % 24);
  t += "1\n1 0 5.50 5.50 5.50\nX=1.0 Y=1.0 Z=1.0\n"
       "PEAK=2026/01/01 00:00:00.0\nREF=2026/01/01 00:00:00.0\n";
  t += end;
  t += "(end of times)\nFILTER_OPT\nFp=0.0 Fl=0.1 Fh=1.0 Fs=2.0 Ap=0.5 As=5.0\n<LOC_OPT\n"
       "RORDER=5\nCC_WIN=200\nCC_SHI=10\nCC_MIN=0.8\nMAG_MIN=-13.00\nMAG_MAX=-10.00\n"
       "N_M_FC=-2.0\nM_FC_1M=-13.36\n</LOC_OPT>\nEND\n";
  return t;
}

// Writes Bench.pad, Bench.aeh and Bench.PK1 with `events` events into `dir` (made when
// missing). Rates scale with the count: 1,000,000 events fill the same ten hours as
// 100,000, ten times as densely.
inline BenchCatalogue WriteBenchCatalogue(const std::string& dir, int events,
                                          unsigned seed = 7) {
  BenchCatalogue out;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const int hours = 10;
  const double tf = hours * 3600.0 - 60.0;  // failure a minute before the end
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);

  struct Event {
    double t;
    BenchPoint p;
    float mw, up;  // magnitude, share of up first motions
  };
  std::vector<Event> ev;
  ev.reserve(static_cast<std::size_t>(events));
  auto magnitude = [&] { return static_cast<float>(-13.0 - std::log10(1.0 - u01(rng))); };
  // Background: the time to failure tau has density ~ tau^-0.7 on (1, tf]; inverted.
  auto backgroundTime = [&] {
    const double a = 0.3, hi = std::pow(tf, a), lo = 1.0;
    return tf - std::pow(lo + u01(rng) * (hi - lo), 1.0 / a);
  };
  while (static_cast<int>(ev.size()) < events) {
    Event m{backgroundTime(), ScatterInFault(rng), magnitude(), static_cast<float>(u01(rng))};
    ev.push_back(m);
    if (u01(rng) >= 1.0 / 3) continue;
    // A burst: on average 4 aftershocks (geometric), more after a larger mainshock.
    const int n = std::min(200, static_cast<int>(std::floor(std::log(1.0 - u01(rng)) /
                                                           std::log(0.8))) +
                                    static_cast<int>(2 * (m.mw + 13)));
    for (int k = 0; k < n && static_cast<int>(ev.size()) < events; ++k) {
      const double delay = std::min(600.0, 0.5 * (std::pow(1.0 - u01(rng), -1.0 / 0.3) - 1.0));
      BenchPoint p{static_cast<float>(m.p.x + gauss(rng)), static_cast<float>(m.p.y + gauss(rng)),
                   static_cast<float>(m.p.z + gauss(rng))};
      if (p.x * p.x + p.y * p.y > 625 || std::fabs(p.z) > 50) p = m.p;
      ev.push_back({std::min(m.t + delay, hours * 3600.0 - 1), p, magnitude(), m.up});
    }
  }
  std::sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.t < b.t; });

  const int n = 16, size = AEH_HEADER_SIZE + 18 * n;
  {
    std::ofstream pad(dir + "/Bench.pad", std::ios::binary);
    pad << BenchPadText(hours);
    if (!pad) return out;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) * 4096);
  std::ofstream aeh(dir + "/Bench.aeh", std::ios::binary);
  std::vector<std::uint8_t> pk(8 + 9 * static_cast<std::size_t>(events));
  auto put32 = [](std::uint8_t* p, std::int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  };
  std::copy_n("PKF1", 4, pk.begin());
  put32(&pk[4], events);
  std::size_t fill = 0;
  for (int i = 0; i < events; ++i) {
    const Event& e = ev[static_cast<std::size_t>(i)];
    AEHRecord r{};
    const auto sec = static_cast<std::int32_t>(std::floor(e.t));
    r.nYear = 26;
    r.nMonth = 1;
    r.nDay = static_cast<std::uint8_t>(1 + sec / 86400);
    r.nHour = static_cast<std::uint8_t>(sec / 3600 % 24);
    r.nMinute = static_cast<std::uint8_t>(sec / 60 % 60);
    r.nSecond = static_cast<std::uint8_t>(sec % 60);
    r.nArrivals = static_cast<std::int8_t>(10 + i % 7);
    r.nTimeSec = sec;
    r.nTimeUs = static_cast<std::int32_t>((e.t - sec) * 1e6);
    r.fMw = e.mw;
    r.fFc = static_cast<float>(0.6 * std::pow(10.0, -0.3 * (e.mw + 13)));
    r.fX = e.p.x;
    r.fY = e.p.y;
    r.fZ = e.p.z;
    r.nFlags = AEH_FLAG_LOCATED;
    r.nIndex = i;
    for (int k = 0; k < n; ++k) {
      r.nSensor[k] = static_cast<std::int8_t>(k);
      r.fTime[k] = static_cast<float>(200 + 10 * k);
      r.fSN[k] = 10;
      r.fAmp[k] = 1;
      r.nPolarity[k] = static_cast<std::int8_t>(u01(rng) < e.up ? 1 : -1);
    }
    AEH_EncodeRecord(r, n, bytes.data() + fill * size);
    if (++fill == 4096 || i + 1 == events) {
      aeh.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(fill * size));
      fill = 0;
    }
    // A peak with each event, its level the magnitude above -13 in quarter units.
    std::uint8_t* p = &pk[8 + 9 * static_cast<std::size_t>(i)];
    p[0] = static_cast<std::uint8_t>(std::clamp(std::floor((e.mw + 13.0) / 0.25), 0.0, 11.0));
    put32(p + 1, sec);
    put32(p + 5, r.nTimeUs);
  }
  aeh.close();
  std::ofstream pkf(dir + "/Bench.PK1", std::ios::binary);
  pkf.write(reinterpret_cast<const char*>(pk.data()), static_cast<std::streamsize>(pk.size()));
  pkf.close();
  out.pad = dir + "/Bench.pad";
  out.events = events;
  out.span = events > 0 ? ev.back().t - ev.front().t : 0;
  out.peaks = events;
  out.hours = hours;
  out.written = static_cast<bool>(aeh) && static_cast<bool>(pkf);
  return out;
}

// A copy of the experiment's files in `dir`, for a reader that must not meet the lock of
// the copy of the program that has the first open.
inline BenchCatalogue CopyBenchCatalogue(const BenchCatalogue& c, const std::string& dir) {
  BenchCatalogue out = c;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path from = std::filesystem::path(c.pad).parent_path();
  for (const char* name : {"Bench.pad", "Bench.aeh", "Bench.PK1"})
    if (!ec)
      std::filesystem::copy_file(from / name, std::filesystem::path(dir) / name,
                                 std::filesystem::copy_options::overwrite_existing, ec);
  out.pad = dir + "/Bench.pad";
  out.written = c.written && !ec;
  return out;
}

// "100,000" for 100000.
inline std::string Thousands(long n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

}  // namespace tv_bench

#include "tools/synth/SynthCube.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWave.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "tools/synth/SynthLab.h"

namespace synthcube {

// Staggered over the faces x = +-25, y = +-25 (three each) and z = +-25 (two each).
const double kSensorXYZ[kSensors][3] = {
    {25, -10, -12}, {25, 8, 3},  {25, -3, 15},  {-25, 11, -9}, {-25, -7, 5}, {-25, 2, 17},
    {-12, 25, -14}, {6, 25, -2}, {-4, 25, 13},  {13, -25, -6}, {-9, -25, 8}, {3, -25, -17},
    {-8, -11, 25},  {10, 9, 25}, {7, -12, -25}, {-11, 6, -25}};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDecay = 50.0;              // us: the coda rings on to the end of the record
constexpr double kReferenceDistance = 30.0;  // mm: about 8000 counts across the cube

// P radiation pattern 2 (g.n)(g.s) of a double couple for the unit ray g, all in the
// specimen frame (z up); n and s from strike, dip and rake in the north-east-down frame
// that the mechanism fit reports in: north along the specimen's y, east along its x, down
// along -z. That frame is right-handed, so the angles written mean what the fit reports.
double Radiation(const Source& e, const double g[3]) {
  const double f = e.strike * kPi / 180, d = e.dip * kPi / 180, l = e.rake * kPi / 180;
  const double nNed[3] = {-std::sin(d) * std::sin(f), std::sin(d) * std::cos(f), -std::cos(d)};
  const double sNed[3] = {std::cos(l) * std::cos(f) + std::cos(d) * std::sin(l) * std::sin(f),
                          std::cos(l) * std::sin(f) - std::cos(d) * std::sin(l) * std::cos(f),
                          -std::sin(l) * std::sin(d)};
  const double n[3] = {nNed[1], nNed[0], -nNed[2]};
  const double s[3] = {sNed[1], sNed[0], -sNed[2]};
  return 2 * (g[0] * n[0] + g[1] * n[1] + g[2] * n[2]) * (g[0] * s[0] + g[1] * s[1] + g[2] * s[2]);
}

int Failed(std::string* error, const std::string& what) {
  if (error) *error = what;
  return 0;
}

}  // namespace

void Velocities(bool aniso, double& vx, double& vy, double& vz) {
  vx = aniso ? 5.0 : 5.5;
  vy = 5.5;
  vz = aniso ? 6.0 : 5.5;
}

double TravelTime(bool aniso, double x, double y, double z, const std::array<double, 3>& sensor) {
  double vx, vy, vz;
  Velocities(aniso, vx, vy, vz);
  const double dx = sensor[0] - x, dy = sensor[1] - y, dz = sensor[2] - z;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double g[3] = {dx / d, dy / d, dz / d};
  return d / std::sqrt(vx * vx * g[0] * g[0] + vy * vy * g[1] * g[1] + vz * vz * g[2] * g[2]);
}

double TravelTime(bool aniso, double x, double y, double z, int k) {
  return TravelTime(aniso, x, y, z, {kSensorXYZ[k][0], kSensorXYZ[k][1], kSensorXYZ[k][2]});
}

std::string Options::PadPath() const { return folder + "/" + name + (upperCase ? ".PAD" : ".pad"); }

std::string Options::EventPath(int i) const {
  const int number = first + i;
  return plat::Format("%s/%s.%02d/%06d.WAV", folder.c_str(), plat::ToUpper(name).c_str(),
                      number / 1000, number);
}

namespace {

// The angle factor of the parameter file's reader (degrees to radians, not pi / 180
// exactly): cylinder sensors are placed where the program will read them.
constexpr double kPadDegree = 0.0174533;

// Cylinder sensor k in the parameter file's terms: azimuth (degrees), height, radius (mm).
// Two sit on the end faces, the others on the mantle at heights spread evenly over it and
// azimuths a golden angle apart, so that every count covers the specimen.
// The numbers are those the file holds (two decimals).
std::array<double, 3> CylinderSensor(const Options& o, int k) {
  const double h = o.height;
  if (k < 2) return {k == 0 ? 45.0 : 225.0, k == 0 ? h / 2 : -h / 2, 12.0};
  const int mantle = o.sensors - 2;
  const double z = -h / 2 + 8.0 + (h - 16.0) * ((k - 2) + 0.5) / mantle;
  return {std::fmod(137.5 * (k - 2), 360.0), std::round(z * 100) / 100, kCylinderDiameter / 2};
}

// Radical inverse of i in the base: a sequence that fills the unit interval evenly.
double RadicalInverse(int i, int base) {
  double f = 1.0, v = 0.0;
  for (; i > 0; i /= base) {
    f /= base;
    v += f * (i % base);
  }
  return v;
}

}  // namespace

std::vector<std::array<double, 3>> SensorPositions(const Options& o) {
  std::vector<std::array<double, 3>> out;
  for (int k = 0; k < o.sensors; ++k) {
    if (o.Cylinder()) {
      const std::array<double, 3> c = CylinderSensor(o, k);
      out.push_back({c[2] * std::cos(c[0] * kPadDegree), c[2] * std::sin(c[0] * kPadDegree), c[1]});
    } else if (o.sensors == kSensors) {
      out.push_back({kSensorXYZ[k][0], kSensorXYZ[k][1], kSensorXYZ[k][2]});
    } else {
      // Faces +x, -x, +y, -y, +z, -z in turn; on its face each sensor takes the next point
      // of a two-dimensional low-discrepancy sequence, at least 7 mm from the edges.
      const int face = k % 6, j = k / 6 + 1 + face;
      const double u = 36.0 * (RadicalInverse(j, 2) - 0.5), v = 36.0 * (RadicalInverse(j, 3) - 0.5);
      const double side = face % 2 == 0 ? 25.0 : -25.0;
      if (face < 2)
        out.push_back({side, u, v});
      else if (face < 4)
        out.push_back({u, side, v});
      else
        out.push_back({u, v, side});
    }
  }
  return out;
}

bool CheckOptions(const Options& o, std::string* error) {
  const int events = o.sources.empty() ? o.events : static_cast<int>(o.sources.size());
  auto fail = [error](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (events < 1 || events > 1000) return fail("between 1 and 1000 events");
  if (o.rate < 1 || o.rate > 100) return fail("a sampling rate of 1 to 100 MHz");
  if (o.noise > 5000) return fail("noise of at most 5000 counts");
  if (std::abs(o.offset) > 5000) return fail("an offset of at most 5000 counts either way");
  if (o.pretrigger > 3000) return fail("a pre-trigger of at most 3000 us");
  if (o.Samples() > 65536) return fail("at most 65536 samples per channel");
  if (o.sensors < 4 || o.sensors > kMaxSensors) return fail("4 to 32 sensors");
  if (o.height != 0 && (o.height < 30 || o.height > 500))
    return fail("a cylinder of 30 to 500 mm height");
  if (o.first < 0 || o.first + events > 99999) return fail("event numbers up to 99999");
  if (o.lab && (o.Cylinder() || o.sensors != kSensors))
    return fail("the laboratory test on the cube with its 16 sensors");
  return true;
}

int Write(const Options& o, std::string* error) {
  const std::string& folder = o.folder;
  const std::string& name = o.name;
  const int events = o.sources.empty() ? o.events : static_cast<int>(o.sources.size());
  const int copy = o.copy;
  const std::uint64_t seed = o.seed;
  const bool aniso = o.aniso;
  if (!CheckOptions(o, error)) return 0;
  const int written = copy >= 1 && copy < events ? copy : events;
  const int nSensors = o.sensors, nSamples = o.Samples(), rate = o.rate;
  const std::vector<std::array<double, 3>> sensors = SensorPositions(o);
  double vx, vy, vz;
  Velocities(aniso, vx, vy, vz);
  if (!plat::FolderExists(folder) && !plat::CreateFolder(folder))
    return Failed(error, "cannot create " + folder);

  // Parameter file, its lines ended as asked.
  const std::string pad = o.PadPath();
  {
    std::string text;
    auto add = [&text](const std::string& line) { text += line; };
    const std::string shape =
        o.Cylinder()
            ? plat::Format("cylinder %d x %d mm", static_cast<int>(kCylinderDiameter), o.height)
            : std::string("cube 50 mm");
    if (o.lab)
      add(plat::Format(
          "Synthetic loading test: 50 mm cube, 16 sensors, failure at 11:30, seed %llu\n",
          static_cast<unsigned long long>(seed)));
    else
      add(plat::Format("Synthetic %s, %d sensors, %s P velocity, seed %llu\n", shape.c_str(),
                       nSensors, aniso ? "Vx 5.0 Vy 5.5 Vz 6.0 mm/us" : "5.5 mm/us",
                       static_cast<unsigned long long>(seed)));
    add("Written by tv_synth; truth.txt holds the sources\n");
    add(o.Cylinder()
            ? "Sensors: number, azimuth (deg), height, radius (mm), sign, name, sensitivity\n"
            : "Sensors: number, x, y, z (mm), sign, name, sensitivity\n");
    add(plat::Format("0\n%d\n0\n%d 0 0\n", nSamples, nSensors));
    if (o.Cylinder())
      add(plat::Format("%.1f %.1f\n", kCylinderDiameter, static_cast<double>(o.height)));
    else
      add("50.0 50.0 50.0 4 CUBE\n");
    add(plat::Format("%.1f 0.0 0.0\n", vz));
    for (int k = 0; k < nSensors; ++k) {
      const std::array<double, 3> p =
          o.Cylinder() ? CylinderSensor(o, k) : sensors[static_cast<std::size_t>(k)];
      add(plat::Format("%d %.2f %.2f %.2f 1.0 +S%02d gain=1.83e-6\n", k + 1, p[0], p[1], p[2],
                       k + 1));
    }
    add(plat::Format("1\n1 0 %.2f %.2f %.2f\n", vz, vx, vy));
    add("X=1.0 Y=1.0 Z=1.0\n");
    add(plat::Format("PEAK=2026/12/10 %02d:%02d:%02d.0\n", 10 + o.peak / 3600, o.peak / 60 % 60,
                     o.peak % 60));
    add("REF=2026/12/10 10:00:00.0\n");
    add("END=2026/12/10 12:00:00\n");
    add("(end of times)\n");
    // A band the lab recordings' 10 MHz rate can carry: the program's default stop edge
    // lies at that rate's Nyquist frequency, where no filter can be designed.
    if (o.lab) add("FILTER_OPT\nFp=0.0 Fl=0.1 Fh=1.0 Fs=2.0 Ap=0.5 As=5.0\n");
    add("<LOC_OPT\nRORDER=5\nCC_WIN=200\nCC_SHI=10\nCC_MIN=0.8\n");
    if (o.lab)
      add(plat::Format("MAG_MIN=%.2f\nMAG_MAX=%.2f\nN_M_FC=%.1f\nM_FC_1M=%.2f\n", kLabMagMin,
                       kLabMagMax, kLabMagFcSlope, kLabMagFcConst));
    add("</LOC_OPT>\n");
    add("END\n");
    if (o.crlf) {
      std::string ended;
      for (char c : text) {
        if (c == '\n') ended += '\r';
        ended += c;
      }
      text.swap(ended);
    }
    plat::AtomicFile f;
    if (!f.Open(pad, "wb") || f.Write(text.data(), text.size()) != text.size() || !f.Commit())
      return Failed(error, "cannot write " + pad);
  }

  // Sources.
  Random rnd(seed);
  std::vector<Source> list = o.sources;
  if (o.sources.empty() && o.lab) list = LabSources(events, rnd);
  const double zScale = o.Cylinder() ? o.height / 50.0 : 1.0;
  for (int i = 0; o.sources.empty() && !o.lab && i < events; ++i) {
    Source e{};
    if (i < 27) {
      e.x = -15.0 + 15.0 * (i % 3);
      e.y = -15.0 + 15.0 * (i / 3 % 3);
      e.z = (-15.0 + 15.0 * (i / 9)) * zScale;
    } else if (o.Cylinder()) {
      // Within 20 mm of the axis and 5 mm of the end faces.
      do {
        e.x = rnd.Uniform(-20, 20);
        e.y = rnd.Uniform(-20, 20);
      } while (e.x * e.x + e.y * e.y > 400);
      e.z = rnd.Uniform(-o.height / 2.0 + 5, o.height / 2.0 - 5);
    } else {
      ScatterInSphere(e, rnd);
    }
    // Between samples.
    e.t0 = std::floor(rnd.Uniform(o.pretrigger, o.pretrigger + 10)) + rnd.Uniform(0.01, 0.09);
    e.factor = std::exp(rnd.Uniform(std::log(0.5), std::log(2.0)));
    e.strike = rnd.Uniform(0, 360);
    e.dip = rnd.Uniform(20, 90);
    e.rake = rnd.Uniform(-180, 180);
    list.push_back(e);
  }

  // Catalogue with each event's time (created through the engine, as the program does).
  CAEHypo hypo;
  if (!hypo.LoadPad(pad, false)) return Failed(error, "cannot open the catalogue of " + pad);

  plat::AtomicFile truth, onsets;
  if (!truth.Open(folder + "/truth.txt", "wt") || !onsets.Open(folder + "/onsets.txt", "wt"))
    return Failed(error, "cannot write the truth files");
  truth.Printf(
      "# index x y z (mm) t0 (us) amplitude_factor strike dip rake (deg; north = y, east = x, "
      "down = -z)%s\n",
      o.lab ? " time (s after 10:00:00) magnitude_above_smallest corner_frequency (MHz)" : "");
  onsets.Printf("# index channel onset (us) polarity amplitude (counts)\n");

  CAEWave wave;
  std::string setName = plat::ToUpper(name);
  wave.SetFileSet(setName, folder, 0, 0);
  wave.Allocate(nSensors, nSamples, static_cast<std::int16_t>(rate));
  for (int i = 0; i < written; ++i) {
    const Source& e = list[i];
    const int number = o.first + i;
    const std::string setFolder =
        plat::Format("%s/%s.%02d", folder.c_str(), setName.c_str(), number / 1000);
    if (!plat::FolderExists(setFolder)) plat::CreateFolder(setFolder);
    truth.Printf("%d %.4f %.4f %.4f %.5f %.4f %.2f %.2f %.2f", number, e.x, e.y, e.z, e.t0,
                 e.factor, e.strike, e.dip, e.rake);
    if (o.lab) truth.Printf(" %.6f %.3f %.4f", e.time, e.dM, e.fc);
    truth.Printf("\n");
    AEWHeader& h = *wave.m_pHeader;
    h.nBits = 16;
    h.fScale = 1.0f;
    const int seconds = e.time >= 0 ? static_cast<int>(e.time) : 1 + 7 * i;
    h.nSec = seconds;
    h.nUsec = e.time >= 0 ? static_cast<std::int32_t>((e.time - seconds) * 1e6)
                          : static_cast<std::int32_t>(rnd.Uniform(0, 999999));
    // The calendar of 2026/12/10 10:00:00 plus the event's seconds (within December).
    const int ofDay = 10 * 3600 + seconds;
    h.nYear = 2026;
    h.nMonth = 12;
    h.nDay = static_cast<std::int16_t>(10 + ofDay / 86400);
    h.nHour = static_cast<std::int16_t>(ofDay / 3600 % 24);
    h.nMinute = static_cast<std::int16_t>(seconds / 60 % 60);
    h.nSecond = static_cast<std::int16_t>(seconds % 60);
    h.nStatus = 0;
    for (int k = 0; k < nSensors; ++k) {
      const std::array<double, 3>& p = sensors[static_cast<std::size_t>(k)];
      const double dx = p[0] - e.x, dy = p[1] - e.y, dz = p[2] - e.z;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double g[3] = {dx / d, dy / d, dz / d};
      const double v =
          std::sqrt(vx * vx * g[0] * g[0] + vy * vy * g[1] * g[1] + vz * vz * g[2] * g[2]);
      const double onset = e.t0 + d / v;
      const bool live = k < e.liveChannels;
      const double wc = 2 * kPi * (e.fc > 0 ? e.fc : kFrequency);
      const double amplitude = live ? 8000.0 * e.factor * (e.fc > 0 ? e.fc / kLabCornerTop : 1.0) *
                                          (kReferenceDistance / d) * Radiation(e, g)
                                    : 0.0;
      onsets.Printf("%d %d %.5f %d %.1f\n", number, k, onset, live ? (amplitude > 0 ? 1 : -1) : 0,
                    amplitude);
      std::int16_t* x = wave.m_pSamples.data() + static_cast<std::size_t>(k) * nSamples;
      for (int s = 0; s < nSamples && !live; ++s) x[s] = 0;
      for (int s = 0; s < nSamples && live; ++s) {
        const double t = static_cast<double>(s) / rate - onset;
        double value = o.offset + o.noise * rnd.Gauss();
        if (t >= 0) value += amplitude * std::sin(wc * t) * std::exp(-t / kDecay);
        value = std::clamp(std::round(value), -32767.0, 32767.0);
        x[s] = static_cast<std::int16_t>(value);
      }
      wave.m_pPickTime[k] = wave.m_pPickSN[k] = 0.0f;
      wave.m_pPolarity[k] = 0;
      wave.m_pGain[k] = 1.0f;
    }
    wave.UpdateRange();
    if (!wave.SaveNumbered(number, 0))
      return Failed(error, "cannot write event " + std::to_string(number));

    AEHRecord& r = hypo.m_Rec;
    r = AEHRecord{};
    r.nYear = static_cast<std::uint8_t>(h.nYear & 0xFF);
    r.nMonth = static_cast<std::uint8_t>(h.nMonth);
    r.nDay = static_cast<std::uint8_t>(h.nDay);
    r.nHour = static_cast<std::uint8_t>(h.nHour);
    r.nMinute = static_cast<std::uint8_t>(h.nMinute);
    r.nSecond = static_cast<std::uint8_t>(h.nSecond);
    r.nTimeSec = h.nSec;
    r.nTimeUs = h.nUsec;
    r.nIndex = number;
    for (int k = 0; k < nSensors; ++k) r.nSensor[k] = static_cast<std::int8_t>(k);
    if (!hypo.PutAEH(number, false))
      return Failed(error, "cannot write catalogue record " + std::to_string(number));
  }
  if (!truth.Commit() || !onsets.Commit()) return Failed(error, "cannot write the truth files");
  if (o.lab && !WriteLabSideFiles(folder, name, seed))
    return Failed(error, "cannot write the side files of " + pad);
  return written;
}

}  // namespace synthcube

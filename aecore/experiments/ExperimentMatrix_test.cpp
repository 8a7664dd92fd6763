// Experiments unlike the sample, end to end: the generator writes an experiment with known
// sources (another sampling rate, more noise, a long pre-trigger, 8 to 32 sensors, a tall
// cylinder, anisotropic velocities, event numbers crossing into NAME.01, CR LF and an
// upper-case parameter file, PEAK= far from REF=), the document processes every event as
// auto-loading with location and store does, and the stored catalogue is measured against
// the generator's truth.
//
// Every threshold is set from what ideal picks reach on the same experiment: each event is
// located again from its true onsets (times and first motions as the generator made them)
// and its magnitudes measured at those picks, through the same engine. The processed
// catalogue may fall short of that by the margins named at each check, no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWave.h"
#include "platform/FileSystem.h"
#include "tools/synth/SynthCube.h"

namespace {

struct Event {
  int number = 0;
  double x = 0, y = 0, z = 0, t0 = 0, factor = 1;
  double fc = 0;  // MHz: the laboratory test's corner frequency, else 0 (the 0.3 MHz wavelet)
  std::vector<double> onset, amplitude;  // per channel: us, signed counts
};

std::vector<Event> ReadTruth(const synthcube::Options& o) {
  std::vector<Event> events;
  std::map<int, std::size_t> at;
  std::ifstream in(o.folder + "/truth.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    Event e;
    row >> e.number >> e.x >> e.y >> e.z >> e.t0 >> e.factor;
    double strike, dip, rake, time, dM;
    if (o.lab) row >> strike >> dip >> rake >> time >> dM >> e.fc;
    e.onset.assign(static_cast<std::size_t>(o.sensors), 0.0);
    e.amplitude.assign(static_cast<std::size_t>(o.sensors), 0.0);
    at[e.number] = events.size();
    events.push_back(e);
  }
  std::ifstream on(o.folder + "/onsets.txt");
  while (std::getline(on, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int number = 0, channel = 0, polarity = 0;
    double onset = 0, amplitude = 0;
    row >> number >> channel >> onset >> polarity >> amplitude;
    Event& e = events[at.at(number)];
    e.onset[static_cast<std::size_t>(channel)] = onset;
    e.amplitude[static_cast<std::size_t>(channel)] = amplitude;
  }
  return events;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i] / n, mb += b[i] / n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

struct Measures {
  int events = 0, located = 0;
  double errorMedian = NAN;
  // Mw of the located events against the true size (log10 of the amplitude factor) and
  // against the magnitude the true first motions give (log10 of the median over the
  // event's arrivals of amplitude times distance, over the corner frequency of a
  // laboratory source: the displacement the magnitude measures); the
  // latter's own correlation with the size is the most any measurement can reach, the
  // radiation pattern scattering the rest.
  double mwR = NAN, mwTrueR = NAN, ceilingR = NAN;
  int motions = 0, motionsAgreeing = 0;  // first motions of clear onsets among the arrivals
  // Picks among the arrivals on channels whose first motion passes 1000 counts: how many,
  // how many 3 or more samples before the last sample ahead of the onset, how many 3 or
  // more after it.
  int strong = 0, early = 0, late = 0;
  std::vector<std::string> locatedButFailed;
};

bool Inside(const synthcube::Options& o, const AEHRecord& r) {
  const double margin = 1.0;  // mm
  if (!std::isfinite(r.fX) || !std::isfinite(r.fY) || !std::isfinite(r.fZ) || !std::isfinite(r.fT0))
    return false;
  if (o.Cylinder())
    return std::hypot(r.fX, r.fY) <= synthcube::kCylinderDiameter / 2 + margin &&
           std::fabs(r.fZ) <= o.height / 2.0 + margin;
  return std::fabs(r.fX) <= 25 + margin && std::fabs(r.fY) <= 25 + margin &&
         std::fabs(r.fZ) <= 25 + margin;
}

// The ray's component along the outward normal of the face its sensor sits on. The
// program's magnitudes divide each amplitude by the squared cosine of the incidence and
// leave out rays more oblique than a cosine of 0.25.
double Incidence(const synthcube::Options& o, const std::array<double, 3>& p, const double ray[3]) {
  const double half = o.Cylinder() ? o.height / 2.0 : 25.0;
  if (std::fabs(p[2]) > 0.49 * 2 * half) return p[2] > 0 ? ray[2] : -ray[2];
  if (o.Cylinder()) return (p[0] * ray[0] + p[1] * ray[1]) / std::hypot(p[0], p[1]);
  if (std::fabs(p[0]) > 0.49 * 50) return p[0] > 0 ? ray[0] : -ray[0];
  return p[1] > 0 ? ray[1] : -ray[1];
}

// First motions count where the onset stands clear of the noise (ten deviations): below
// that not even a pick at the true onset tells the sign.
bool Clear(const synthcube::Options& o, double amplitude) {
  return std::fabs(amplitude) >= 10.0 * o.noise;
}

void Score(const synthcube::Options& o, const std::vector<Event>& truth,
           const std::vector<AEHRecord>& records, Measures* m) {
  const std::vector<std::array<double, 3>> sensors = synthcube::SensorPositions(o);
  std::vector<double> errors, mw, size, trueMw;
  m->events = static_cast<int>(truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Event& e = truth[i];
    const AEHRecord& r = records[i];
    const bool located = r.nArrivals > 4;
    if ((r.nFlags & AEH_FLAG_LOCATED) && (r.nArrivals < 4 || !Inside(o, r)))
      m->locatedButFailed.push_back(std::to_string(e.number));
    if (!located) continue;
    ++m->located;
    errors.push_back(std::sqrt((r.fX - e.x) * (r.fX - e.x) + (r.fY - e.y) * (r.fY - e.y) +
                               (r.fZ - e.z) * (r.fZ - e.z)));
    std::vector<double> moved;
    for (int j = 0; j < r.nArrivals && j < AEH_MAX_SENSORS; ++j) {
      const int s = r.nSensor[j];
      if (s < 0 || s >= o.sensors) continue;
      const std::array<double, 3>& p = sensors[static_cast<std::size_t>(s)];
      const double ray[3] = {p[0] - e.x, p[1] - e.y, p[2] - e.z};
      const double d = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
      const double cosine = Incidence(o, p, ray) / d;
      if (cosine >= 0.25)
        moved.push_back(std::fabs(e.amplitude[static_cast<std::size_t>(s)]) * d /
                        (cosine * cosine));
    }
    if (std::isfinite(r.fMw) && r.fMw > AEH_MAG_UNKNOWN && !moved.empty()) {
      mw.push_back(r.fMw);
      size.push_back(std::log10(e.factor));
      // The magnitude measures the displacement, the integral of the first motion: a
      // source ringing at fc has its velocity amplitude over fc (up to 2 pi).
      trueMw.push_back(std::log10(Median(moved)) - (e.fc > 0 ? std::log10(e.fc) : 0.0));
    }
    for (int j = 0; j < r.nArrivals && j < AEH_MAX_SENSORS; ++j) {
      const int s = r.nSensor[j];
      if (s < 0 || s >= o.sensors || !Clear(o, e.amplitude[static_cast<std::size_t>(s)])) continue;
      ++m->motions;
      m->motionsAgreeing += r.nPolarity[j] * e.amplitude[static_cast<std::size_t>(s)] > 0;
      if (std::fabs(e.amplitude[static_cast<std::size_t>(s)]) < 1000) continue;
      const double off = std::round(r.fTime[j] * o.rate) -
                         std::floor(e.onset[static_cast<std::size_t>(s)] * o.rate);
      ++m->strong;
      m->early += off <= -3;
      m->late += off >= 3;
    }
  }
  m->errorMedian = Median(errors);
  if (mw.size() > 2) {
    m->mwR = Correlation(mw, size);
    m->mwTrueR = Correlation(mw, trueMw);
    m->ceilingR = Correlation(trueMw, size);
  }
}

// Processes the experiment through the document and reads back what it stored.
std::vector<AEHRecord> ProcessedRecords(const synthcube::Options& o,
                                        const std::vector<Event>& truth) {
  std::string error;
  EXPECT_GE(synthcube::Process(o, -1, &error), 0) << error;
  CAEHypo hypo;
  EXPECT_EQ(hypo.LoadPad(o.PadPath(), false), 1);
  std::vector<AEHRecord> records;
  for (const Event& e : truth) {
    hypo.m_Rec = AEHRecord{};
    EXPECT_EQ(hypo.GetAEH(e.number), 1) << e.number;
    records.push_back(hypo.m_Rec);
  }
  return records;
}

Measures Processed(const synthcube::Options& o, const std::vector<Event>& truth) {
  Measures m;
  Score(o, truth, ProcessedRecords(o, truth), &m);
  return m;
}

// Writes the experiment afresh and reads its truth.
std::vector<Event> Written(const synthcube::Options& o) {
  std::error_code ec;
  std::filesystem::remove_all(o.folder, ec);
  plat::InvalidateFolderCache();
  std::string error;
  EXPECT_EQ(synthcube::Write(o, &error), o.events) << error;
  plat::InvalidateFolderCache();
  return ReadTruth(o);
}

// The same engine from ideal picks: the true onsets and first motions of every channel
// whose onset stands above the noise, then the location.
Measures Ideal(const synthcube::Options& o, const std::vector<Event>& truth) {
  CAEHypo hypo;
  EXPECT_EQ(hypo.LoadPad(o.PadPath(), true), 1);
  std::vector<AEHRecord> records;
  for (const Event& e : truth) {
    hypo.m_Rec = AEHRecord{};
    for (int k = 0; k < o.sensors; ++k) {
      const double a = e.amplitude[static_cast<std::size_t>(k)];
      const bool seen = std::fabs(a) >= 3.0 * o.noise;
      hypo.SetArrival(static_cast<float>(e.onset[static_cast<std::size_t>(k)]),
                      static_cast<float>(a), 0.0f, seen ? 20.0f : 0.0f,
                      static_cast<std::uint8_t>(a > 0 ? 1 : -1), k);
    }
    hypo.LocateCurrent();
    hypo.m_Rec.nFlags = hypo.m_Rec.nArrivals > 3 ? AEH_FLAG_LOCATED : 0;
    records.push_back(hypo.m_Rec);
  }
  Measures m;
  Score(o, truth, records, &m);
  return m;
}

struct Case {
  const char* name;
  synthcube::Options options;
  double leastMwR = 0.0;  // a floor of the magnitudes' correlation with the true size
};

synthcube::Options Make(const char* name, int events, int rate, int noise, int pretrigger,
                        int sensors, int height, bool aniso) {
  synthcube::Options o;
  o.folder = std::string(TV_TEST_TMPDIR) + "/" + name;
  o.name = name;
  o.events = events;
  o.rate = rate;
  o.noise = noise;
  o.pretrigger = pretrigger;
  o.sensors = sensors;
  o.height = height;
  o.aniso = aniso;
  o.seed = 7;
  return o;
}

std::vector<Case> Matrix() {
  std::vector<Case> cases;
  // The experiment the issue was found on: a 24-sensor cylinder of 50 x 125 mm at 5 MHz,
  // 25 counts of noise, onsets near 230 us, events 950 to 1069 crossing into NAME.01, a
  // CR LF parameter file named .PAD, PEAK= 48 minutes after REF=. Its magnitudes must
  // follow the true size with r of at least 0.7 (what the true first motions reach, 0.78,
  // less 0.05).
  synthcube::Options tall = Make("Tall", 120, 5, 25, 210, 24, 125, false);
  tall.first = 950;
  tall.crlf = tall.upperCase = true;
  tall.peak = 2880;
  cases.push_back({"Tall", tall, 0.7});
  // Few sensors, a fast rate and little noise on an anisotropic cube.
  cases.push_back({"Eight", Make("Eight", 80, 20, 5, 20, 8, 0, true)});
  // Many sensors, much noise and a longer pre-trigger on the cube.
  cases.push_back({"ThirtyTwo", Make("ThirtyTwo", 80, 10, 40, 100, 32, 0, false)});
  // A short anisotropic cylinder at 20 MHz.
  cases.push_back({"Squat", Make("Squat", 80, 20, 15, 60, 16, 60, true)});
  // The laboratory test recorded at 2 MHz with its 20 us of noise before the origin: the
  // first onsets lie 45 to 80 samples into the record, within the 64 samples the picker's
  // noise model took at 5 MHz and above (it picked in the coda, 100 us late, and located
  // 10 of 40 events).
  synthcube::Options lab = Make("LabTwo", 40, 2, 10, 20, 16, 0, false);
  lab.lab = true;
  cases.push_back({"LabTwo", lab});
  return cases;
}

TEST(ExperimentMatrix, ProcessedCataloguesAgainstTheGeneratorsTruth) {
  for (const Case& c : Matrix()) {
    SCOPED_TRACE(c.name);
    const synthcube::Options& o = c.options;
    std::error_code ec;
    std::filesystem::remove_all(o.folder, ec);
    plat::InvalidateFolderCache();
    std::string error;
    ASSERT_EQ(synthcube::Write(o, &error), o.events) << error;
    plat::InvalidateFolderCache();
    const std::vector<Event> truth = ReadTruth(o);
    ASSERT_EQ(static_cast<int>(truth.size()), o.events);
    const Measures ideal = Ideal(o, truth);
    const Measures got = Processed(o, truth);
    std::printf(
        "%-10s located %d/%d (ideal %d), error median %.3f mm (ideal %.3f), Mw r %.3f "
        "(at most %.3f), against the true first motions' %.3f, first motions %d/%d "
        "(ideal %d/%d), strong picks early %d late %d of %d\n",
        c.name, got.located, got.events, ideal.located, got.errorMedian, ideal.errorMedian, got.mwR,
        got.ceilingR, got.mwTrueR, got.motionsAgreeing, got.motions, ideal.motionsAgreeing,
        ideal.motions, got.early, got.late, got.strong);
    // Ideal picks locate every event here; two in a hundred may be lost to the picks.
    EXPECT_GE(got.located, ideal.located - o.events / 50);
    // Picks are good to a sample or so: the median error may exceed that of ideal picks by
    // the travel of one and a half samples.
    EXPECT_LE(got.errorMedian, ideal.errorMedian + 1.5 / o.rate * 5.5);
    // The magnitudes follow the event, not the noise or the pre-trigger: against the
    // magnitude of the true first motions (r = 1 for an ideal measurement) and against the
    // true size, within 0.05 of what the true first motions reach (the radiation pattern
    // limits both).
    EXPECT_GE(got.mwTrueR, 0.95);
    EXPECT_GE(got.mwR, got.ceilingR - 0.05);
    EXPECT_GE(got.mwR, c.leastMwR);
    // Picks on channels of 1000 counts and more lie at their onset (ideal picks: all of
    // them); one in a hundred may lie 3 samples or more early, none as late.
    EXPECT_LE(got.early, got.strong / 100);
    EXPECT_EQ(got.late, 0);
    // Ideal picks get every clear first motion right; two in a hundred may be missed.
    EXPECT_GE(got.motionsAgreeing, 0.98 * got.motions);
    EXPECT_EQ(ideal.motionsAgreeing, ideal.motions);
    // A record flagged located holds a location inside the specimen from four or more
    // arrivals.
    EXPECT_TRUE(got.locatedButFailed.empty())
        << "flagged located, not located: " << ::testing::PrintToString(got.locatedButFailed);
  }
}

// A recorder's DC offset of +-30 counts on the 5 MHz, 25-count cylinder. At the same picks
// every event keeps its magnitude to 0.01; processed afresh (the picks may move by the
// offset) the magnitudes as a whole stay where they were and follow the true size.
TEST(ExperimentMatrix, MagnitudesIgnoreADcOffset) {
  synthcube::Options o = Make("Offset", 60, 5, 25, 210, 24, 125, false);
  const std::vector<Event> truth = Written(o);
  ASSERT_EQ(static_cast<int>(truth.size()), o.events);
  const std::vector<AEHRecord> plain = ProcessedRecords(o, truth);
  for (int offset : {30, -30}) {
    SCOPED_TRACE(offset);
    o.offset = offset;
    ASSERT_EQ(static_cast<int>(Written(o).size()), o.events);
    CAEHypo hypo;
    ASSERT_EQ(hypo.LoadPad(o.PadPath(), true), 1);
    int compared = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      if (plain[i].fMw <= AEH_MAG_UNKNOWN) continue;
      CAEWave wave;
      ASSERT_TRUE(wave.Load(o.EventPath(static_cast<int>(i))));
      hypo.m_Rec = plain[i];
      ASSERT_GT(wave.SourceParameters(&hypo), 2);
      EXPECT_NEAR(hypo.m_Rec.fMw, plain[i].fMw, 0.01) << "event " << truth[i].number;
      EXPECT_NEAR(hypo.m_Rec.fMw2, plain[i].fMw2, 0.01) << "event " << truth[i].number;
      ++compared;
    }
    EXPECT_GE(compared, o.events - 1);
    const std::vector<AEHRecord> shifted = ProcessedRecords(o, truth);
    std::vector<double> change;
    for (std::size_t i = 0; i < truth.size(); ++i)
      if (plain[i].fMw > AEH_MAG_UNKNOWN && shifted[i].fMw > AEH_MAG_UNKNOWN)
        change.push_back(shifted[i].fMw - plain[i].fMw);
    EXPECT_GE(static_cast<int>(change.size()), o.events - 1);
    EXPECT_LT(std::fabs(Median(change)), 0.01);
    Measures m;
    Score(o, truth, shifted, &m);
    std::printf("offset %+d: Mw at the same picks of %d events within 0.01; processed afresh, "
                "median change %.4f, Mw r %.3f\n",
                offset, compared, Median(change), m.mwR);
    EXPECT_GE(m.mwR, 0.7);
  }
}

// A 32-sensor cube at 2 MHz: the 10 us window of the source parameters holds 20 samples.
// Each located event's corner frequency is the sources' 0.3 MHz (within a spectral bin
// either side) or unknown (0), never a number below the 0.05 MHz the window resolves.
TEST(ExperimentMatrix, CornerFrequencyAtTwoMegahertzIsRightOrUnknown) {
  const synthcube::Options o = Make("TwoMHz", 40, 2, 10, 300, 32, 0, false);
  const std::vector<Event> truth = Written(o);
  ASSERT_EQ(static_cast<int>(truth.size()), o.events);
  const std::vector<AEHRecord> records = ProcessedRecords(o, truth);
  int located = 0, known = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const AEHRecord& r = records[i];
    if (r.nArrivals < 5) continue;
    ++located;
    EXPECT_GT(r.fMw, AEH_MAG_UNKNOWN) << "event " << truth[i].number;
    if (r.fFc == 0.0f) continue;
    ++known;
    EXPECT_NEAR(r.fFc, synthcube::kFrequency, 0.05) << "event " << truth[i].number;
  }
  std::printf("2 MHz: %d of %d events located, Fc known for %d\n", located, o.events, known);
  EXPECT_GE(located, o.events - 1);
  EXPECT_GT(known, 0);

  // The picks the waveform keeps (those the Wave page draws) are the stored location's:
  // here later picking passes pick in the coda of several events and lose.
  CAEHypo hypo;
  ASSERT_EQ(hypo.LoadPad(o.PadPath(), true), 1);
  int compared = 0;
  for (int i = 0; i < o.events; ++i) {
    CAEWave wave;
    ASSERT_TRUE(wave.Load(o.EventPath(i)));
    if (wave.ProcessEvent(&hypo, 0, -1, 0) < 5) continue;
    const AEHRecord& r = hypo.m_Rec;
    for (int j = 0; j < r.nArrivals; ++j) {
      const int s = r.nSensor[j];
      if (wave.m_pPolarity[s] == 0) continue;  // a template's pick, not the waveform's
      ++compared;
      EXPECT_NEAR(wave.m_pPickTime[s], r.fTime[j], 0.5 / o.rate)
          << "event " << truth[static_cast<std::size_t>(i)].number << ", sensor " << s;
    }
  }
  EXPECT_GT(compared, 0);
}

// The experiments of researchers' recorders, each with a DC offset of its own on every
// channel, a whole number of counts: a 4 MHz cylinder of 50 x 90 mm, 16 sensors, 5 counts
// of noise, offsets from -40 to 40; and a 5 MHz cube, 16 sensors, 10 counts of noise,
// offsets of -7 to 8 with one channel left at 0 (what is shared between channels, such as
// the onset region, the location and the later passes' windows, shows there as a change
// on a channel the offset never touched). Events from 950. Processed through the document,
// each stores what the copy without offsets stores, bit for bit (every pick, S/N,
// amplitude and first motion, the arrivals, location, Mw and Fc): the offset moved the
// picker's dither, the first-motion amplitudes and the onset region. And its picks locate
// as well as the true onsets allow.
TEST(ExperimentMatrix, OffsetsPerChannelChangeNoStoredNumber) {
  struct OffsetCase {
    synthcube::Options o;
    int (*offset)(int channel);
  };
  const OffsetCase cases[] = {
      {Make("Recorder", 60, 4, 5, 20, 16, 90, false), [](int c) { return (c * 29) % 81 - 40; }},
      {Make("RecorderCube", 55, 5, 10, 20, 16, 0, false), [](int c) { return c - 7; }},
  };
  for (const OffsetCase& kase : cases) {
    SCOPED_TRACE(kase.o.name);
    synthcube::Options o = kase.o;
    o.first = 950;
    const std::vector<Event> truth = Written(o);
    ASSERT_EQ(static_cast<int>(truth.size()), o.events);
    const std::vector<AEHRecord> plain = ProcessedRecords(o, truth);

    synthcube::Options shifted = o;
    shifted.folder = o.folder + "Offsets";
    ASSERT_EQ(static_cast<int>(Written(shifted).size()), o.events);
    for (int i = 0; i < o.events; ++i) {
      CAEWave wave;
      ASSERT_TRUE(wave.Load(shifted.EventPath(i)));
      const int N = wave.m_pHeader->nSamples;
      for (int c = 0; c < o.sensors; ++c) {
        std::int16_t* x = wave.m_pSamples.data() + static_cast<std::size_t>(c) * N;
        const auto [lo, hi] = std::minmax_element(x, x + N);
        // The same waveform at another level: a channel that the largest events clip at
        // one 16-bit bound is moved away from it, one clipped at both as far as they allow.
        int d = kase.offset(c);
        if (*hi + d > 32767 || *lo + d < -32768) d = -d;
        d = std::clamp(d, -32768 - *lo, 32767 - *hi);
        for (int k = 0; k < N; ++k) x[k] = static_cast<std::int16_t>(x[k] + d);
      }
      wave.UpdateRange();
      ASSERT_TRUE(wave.Save());
    }
    plat::InvalidateFolderCache();
    const std::vector<AEHRecord> offset = ProcessedRecords(shifted, truth);
    int located = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      located += plain[i].nArrivals > 4;
      EXPECT_EQ(std::memcmp(&plain[i], &offset[i], sizeof(AEHRecord)), 0)
          << "event " << truth[i].number << ": arrivals " << int{offset[i].nArrivals} << " ("
          << int{plain[i].nArrivals} << "), x " << offset[i].fX << " (" << plain[i].fX << "), Mw "
          << offset[i].fMw << " (" << plain[i].fMw << "), Fc " << offset[i].fFc << " ("
          << plain[i].fFc << "), first pick " << offset[i].fTime[0] << " (" << plain[i].fTime[0]
          << "), first differing byte " << [&] {
               const auto* a = reinterpret_cast<const unsigned char*>(&plain[i]);
               const auto* b = reinterpret_cast<const unsigned char*>(&offset[i]);
               std::size_t k = 0;
               while (k < sizeof(AEHRecord) && a[k] == b[k]) ++k;
               return k;
             }();
    }
    const Measures ideal = Ideal(o, truth), got = Processed(shifted, truth);
    std::printf("%d MHz with offsets: located %d/%d, error median %.3f mm (ideal %.3f)\n", o.rate,
                got.located, o.events, got.errorMedian, ideal.errorMedian);
    EXPECT_GE(located, o.events - 1);
    EXPECT_GE(got.located, ideal.located - o.events / 50);
    EXPECT_LE(got.errorMedian, ideal.errorMedian + 1.5 / o.rate * 5.5);
  }
}

// The corner frequency against the generator's truth (0.3 MHz, or the laboratory test's
// corner of each event, 0.1 to 0.5 MHz) at 2, 4 and 10 MHz, the 10 us window holding 20,
// 40 and 100 samples: within 20 % on at least 90 % of the located events, the largest
// (loudest) included. At a high S/N (1 to 2 counts of noise, first motions of thousands)
// the window's AR fit put the spectrum's top at the zero frequency, and Fc was unknown on
// most events at 2 MHz and on a quarter of them at 4 MHz.
TEST(ExperimentMatrix, CornerFrequencyAgainstTheTruthAtTwoToTenMegahertz) {
  struct FcCase {
    const char* name;
    int rate, noise, height;
    bool lab;
  };
  const FcCase cases[] = {{"FcTwo", 2, 1, 0, false},    {"FcTwoLab", 2, 10, 0, true},
                          {"FcFour", 4, 1, 90, false},  {"FcFourLab", 4, 2, 0, true},
                          {"FcTenLab", 10, 2, 0, true}};
  for (const FcCase& c : cases) {
    SCOPED_TRACE(c.name);
    synthcube::Options o = Make(c.name, 40, c.rate, c.noise, 20, 16, c.height, false);
    o.lab = c.lab;
    const std::vector<Event> truth = Written(o);
    ASSERT_EQ(static_cast<int>(truth.size()), o.events);
    const std::vector<AEHRecord> records = ProcessedRecords(o, truth);
    int located = 0, right = 0, largest = 0, largestRight = 0;
    std::vector<double> sizes;
    for (const Event& e : truth) sizes.push_back(e.factor);
    const double large = Median(sizes);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].nArrivals < 5) continue;
      const double fc = truth[i].fc > 0 ? truth[i].fc : synthcube::kFrequency;
      const bool ok = std::fabs(records[i].fFc - fc) <= 0.2 * fc;
      ++located;
      right += ok;
      if (truth[i].factor >= large) {
        ++largest;
        largestRight += ok;
      }
    }
    std::printf("%-9s Fc within 20 %% of the truth on %d of %d located events (%d of the %d "
                "larger)\n",
                c.name, right, located, largestRight, largest);
    EXPECT_GE(located, o.events - 1);
    EXPECT_GE(right, 0.9 * located);
    EXPECT_GE(largestRight, 0.9 * largest);
  }
}

// A catalogue numbered from 9950: 10,070 records for 120 events. The hypocentre symbols
// take the size of a catalogue of 120 events (they shrank below a pixel, sized by the
// record count).
TEST(ExperimentMatrix, SymbolsOfACatalogueNumberedFrom9950) {
  synthcube::Options o = Make("From9950", 120, 10, 10, 20, 16, 0, false);
  o.first = 9950;
  ASSERT_EQ(static_cast<int>(Written(o).size()), o.events);
  CAEHypo hypo;
  ASSERT_EQ(hypo.LoadPad(o.PadPath(), false), 1);
  EXPECT_EQ(hypo.GetNumAE(), 10070);
  EXPECT_FLOAT_EQ(hypo.m_fHypoScale, 40.0f);
}

}  // namespace


// Filtering one record of 16 channels x 8192 float samples, forward only, against scipy's
// sosfilt running the very same sections on the same record (sosfilt_bench.py beside this
// file, run with Debian's /usr/bin/python3):
//   KZ_IIRApply: the fourth-order Butterworth band-pass of template matching (100-300 kHz
//   at 1 MHz sampling), as designed by KZ_IIRDesign;
//   KZ_IIRFilter::Filter: a band-pass designed from edge frequencies and deviations.
// Ours keep float samples between sections; sosfilt runs in float64, its default. Each
// repetition times a batch of passes of ours, then starts the peer, which times the same
// batch of passes of its own; the ratio is of the medians.
// Both outputs are checked against the peer run section by section with ours' rounding
// (equal within 1e-9 of the peak), and against the peer's own float64 output (within the
// float rounding, 1e-6 of the peak).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/numerics/KZ_IIRDesign.h"
#include "base/numerics/KZ_IIRFilter.h"
#include "common/PeerProcess.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"

namespace {

constexpr int kChannels = 16;
constexpr int kSamples = 8192;

std::vector<float> Record() {
  std::vector<float> v(static_cast<std::size_t>(kChannels) * kSamples);
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < kSamples; ++i)
      v[static_cast<std::size_t>(c) * kSamples + i] =
          static_cast<float>(std::sin(0.2 * i + c) + 0.3 * std::sin(0.05 * i * (c + 1)));
  return v;
}

struct Designs {
  double sn[3 * KZ_IIR_MAX_SECTIONS] = {}, sd[3 * KZ_IIR_MAX_SECTIONS] = {};
  int ns = 0;
  KZ_IIRFilter filter;
  Designs() {
    KZ_IIRDesign(4, "BP", "BU", 1.0, 1.0, 100e3, 300e3, 1e-6, sn, sd, &ns);
    filter.Design(2, 0, 0.1f, 0.3f, 0.45f, 0.5f, 5.0f);
  }
};

const Designs& TheDesigns() {
  static const Designs d;
  return d;
}

std::vector<float> ApplyRecord(const std::vector<float>& in) {
  const Designs& d = TheDesigns();
  std::vector<float> data = in;
  for (int c = 0; c < kChannels; ++c)
    KZ_IIRApply(data.data() + static_cast<std::size_t>(c) * kSamples, kSamples, 0, d.sn, d.sd,
                d.ns);
  return data;
}

void FilterRecord(const std::vector<float>& in, std::vector<float>& out) {
  const KZ_IIRFilter& f = TheDesigns().filter;
  for (int c = 0; c < kChannels; ++c)
    f.Filter(in.data() + static_cast<std::size_t>(c) * kSamples,
             out.data() + static_cast<std::size_t>(c) * kSamples, kSamples);
}

constexpr int kBatch = 20;  // passes per repetition and side
const std::string kPython = "/usr/bin/python3";

// Writes the record and both filters' sections for the peer.
void WritePeerInput(const std::string& dir) {
  const Designs& d = TheDesigns();
  const auto in = Record();
  std::ofstream(dir + "/record.txt") << kChannels << " " << kSamples << "\n";
  std::ofstream(dir + "/record.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(in.data()),
             static_cast<std::streamsize>(in.size() * sizeof(float)));
  {
    std::ofstream s(dir + "/apply.sos"), chain(dir + "/apply.chain");
    s.precision(17);
    chain.precision(17);
    chain << "gain 1\n";
    for (int k = 0; k < d.ns; ++k) {  // KZ_IIRApply takes a0 as 1
      s << d.sn[3 * k] << " " << d.sn[3 * k + 1] << " " << d.sn[3 * k + 2] << " 1 "
        << d.sd[3 * k + 1] << " " << d.sd[3 * k + 2] << "\n";
      chain << d.sn[3 * k] << " " << d.sn[3 * k + 1] << " " << d.sn[3 * k + 2] << " 1 "
            << d.sd[3 * k + 1] << " " << d.sd[3 * k + 2] << "\n";
    }
  }
  {
    std::ofstream s(dir + "/filter.sos"), chain(dir + "/filter.chain");
    s.precision(17);
    chain.precision(17);
    const KZ_IIRFilter& f = d.filter;
    chain << "gain " << f.m_fGain << "\n";
    for (int k = 0; k < f.m_nSections; ++k) {
      const double* c = f.m_pSections + 4 * k;
      const double g = k == 0 ? f.m_fGain : 1.0;  // the overall gain, on the first section
      s << g << " " << g * c[0] << " " << g * c[1] << " 1 " << c[2] << " " << c[3] << "\n";
      chain << "1 " << c[0] << " " << c[1] << " 1 " << c[2] << " " << c[3] << "\n";
    }
  }
}

// Runs the peer in `mode` ("check" or "time"); false when it cannot run.
bool RunPeer(const std::string& dir, const std::string& mode, std::string* out) {
  std::vector<std::string> argv = {kPython, TV_SOSFILT_SCRIPT, mode, dir};
  if (mode == "time") argv.push_back(std::to_string(kBatch));
  return tv_bench::RunChild(argv, {}, out);
}

// Largest |ours - peer| over the peer's peak, from the peer's float64 output file; -1 when
// it is missing.
double Mismatch(const std::string& path, const std::vector<float>& ours, double* peak) {
  std::vector<double> peer(ours.size());
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(peer.data()),
         static_cast<std::streamsize>(peer.size() * sizeof(double)));
  if (!f) return -1.0;
  double diff = 0.0;
  *peak = 0.0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    diff = std::max(diff, std::fabs(ours[i] - peer[i]));
    *peak = std::max(*peak, std::fabs(peer[i]));
  }
  return diff / *peak;
}

void CheckAgainstPeer(const std::string& dir, const std::string& name,
                      const std::vector<float>& ours) {
  double peak = 0.0;
  const double chain = Mismatch(dir + "/" + name + ".chain.out", ours, &peak);
  char detail[128];
  std::snprintf(detail, sizeof detail, "largest difference %.2g of the peak %.3g, limit 1e-9",
                chain, peak);
  tv_bench::Check(chain >= 0.0 && chain <= 1e-9,
                  name + " output equals sosfilt's with float samples between sections", detail);
  const double plain = Mismatch(dir + "/" + name + ".out", ours, &peak);
  std::snprintf(detail, sizeof detail, "largest difference %.2g of the peak %.3g, limit 1e-6",
                plain, peak);
  tv_bench::Check(plain >= 0.0 && plain <= 1e-6, name + " output equals sosfilt's in double",
                  detail);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = tv_bench::Repetitions(argc, argv, 9);
  const Designs& d = TheDesigns();
  const std::string dir = tv_bench::WorkDir();
  std::printf("One record of %d channels x %d samples, forward; ours in float samples, scipy's "
              "sosfilt in float64 (its default) on the same record and sections; %d passes a "
              "side per repetition\n",
              kChannels, kSamples, kBatch);
  WritePeerInput(dir);
  std::string out;
  if (!RunPeer(dir, "check", &out)) {
    std::printf("peer missing: %s with numpy and scipy could not run sosfilt_bench.py on this "
                "machine; no comparison made\n",
                kPython.c_str());
    return 1;
  }
  const auto in = Record();
  std::vector<float> filtered(in.size());
  FilterRecord(in, filtered);
  CheckAgainstPeer(dir, "apply", ApplyRecord(in));
  CheckAgainstPeer(dir, "filter", filtered);

  tv_bench::InterleavedTimes times;
  std::vector<float> applied, outBuf(in.size());
  for (int r = 0; r < reps; ++r) {
    times.Add("ours apply", tv_bench::TimeBatch(kBatch, [&] {
                applied = ApplyRecord(in);
                benchmark::DoNotOptimize(applied.data());
              }));
    times.Add("ours filter", tv_bench::TimeBatch(kBatch, [&] {
                FilterRecord(in, outBuf);
                benchmark::DoNotOptimize(outBuf.data());
              }));
    if (!RunPeer(dir, "time", &out)) {
      std::printf("repetition %d: the peer failed\n", r + 1);
      continue;
    }
    for (const auto& [name, s] : tv_bench::ParseTimes(out)) times.Add("sosfilt " + name, s);
  }
  std::printf("\nAgainst scipy's sosfilt:\n");
  times.PrintRatio("KZ_IIRApply (" + std::to_string(d.ns) + " sections)", "ours apply",
                   "sosfilt apply");
  times.PrintRatio("KZ_IIRFilter::Filter (" + std::to_string(d.filter.m_nSections) + " sections)",
                   "ours filter", "sosfilt filter");
  return tv_bench::ExitCode();
}

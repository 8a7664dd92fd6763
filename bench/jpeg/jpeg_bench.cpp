// Decodes a large baseline and a large progressive JPEG with our codec and with Debian's
// libjpeg-turbo, both from the same two files (written into the program's temporary folder).
// Settings: ours has one way (integer IDCT, chroma repeated over its 2 x 2 pixels);
// libjpeg-turbo runs with its users' default settings (integer IDCT JDCT_ISLOW, fancy
// upsampling on), once scalar (JSIMD_FORCENONE=1) and once with its SIMD code, each in a
// child process of its own (the library reads JSIMD_FORCENONE once per process). Each
// repetition times a batch of decodes of ours, then starts each peer, which times the same
// batch of its own; the ratios are of the medians.
// Checks: our pixels against libjpeg-turbo with the same arithmetic (fancy upsampling
// off): green equal, red and blue 0 or +1 (the chroma rounding); and against its default
// decode (fancy upsampling interpolates chroma where ours repeats it): PSNR at least
// 40 dB and no byte more than 32 apart. Targets: baseline within 2x of libjpeg-turbo
// scalar and within 1.7x of libjpeg-turbo with SIMD.
// Encoding: the same picture saved as a baseline file at quality 85 (4:2:0, the standard
// tables) by ours and by libjpeg-turbo with the same settings (its defaults with that
// quality: integer forward DCT JDCT_ISLOW), each encoder timed in a child process of its own
// (ours too: a long-running parent and a fresh child are not served alike by a busy
// machine's scheduler). Checks: libjpeg-turbo decodes our file, and our file is byte for
// byte the file it writes. Target: within 2x of libjpeg-turbo with SIMD.
#include <cstddef>
#include <cstdio>  // jpeglib.h needs size_t and FILE first
//
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/PeerProcess.h"
#include "common/RatioReporter.h"
#include "common/TempFolder.h"
#include "imagefiles/ImageDescriptor.h"
#include "imagefiles/img_memory.h"
#include "imagefiles/jpeg_codec.h"

namespace {

constexpr int kWidth = 3072;
constexpr int kHeight = 2048;

// A picture with the statistics of a photograph as far as the coder is concerned:
// smooth shading, edges, fine texture and sensor-like noise.
void MakeImage(ImageDescriptor& d) {
  img_alloc(&d, kWidth, kHeight, 24);
  std::uint32_t seed = 12345;
  auto noise = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 24) & 15) - 8;
  };
  for (int y = 0; y < kHeight; ++y) {
    BYTE* row = img_row(&d, y);
    for (int x = 0; x < kWidth; ++x) {
      const double fx = x / static_cast<double>(kWidth), fy = y / static_cast<double>(kHeight);
      const double shade = 128 + 90 * std::sin(6.0 * fx + 3.0 * fy) * std::cos(4.0 * fy);
      const double texture = 25 * std::sin(x * 0.37) * std::sin(y * 0.23);
      const bool edge = ((x / 97) + (y / 61)) % 5 == 0;
      int r = static_cast<int>(shade + texture) + noise() + (edge ? 60 : 0);
      int g = static_cast<int>(shade * 0.8 + 40 * fy * 255 / 255) + noise();
      int b = static_cast<int>(255 - shade + texture * 0.5) + noise();
      row[3 * x] = static_cast<BYTE>(std::clamp(b, 0, 255));
      row[3 * x + 1] = static_cast<BYTE>(std::clamp(g, 0, 255));
      row[3 * x + 2] = static_cast<BYTE>(std::clamp(r, 0, 255));
    }
  }
}

constexpr int kQuality = 85;

// Our file of the picture: 0 baseline, 1 progressive; empty when the save failed.
std::vector<std::uint8_t> EncodeOurs(ImageDescriptor& d, int mode) {
  ImgMem out = nullptr;
  if (jpeg_save_stream(nullptr, &out, kQuality, mode, &d) != 0) return {};
  std::vector<std::uint8_t> bytes(ImgMemLock(out), ImgMemLock(out) + ImgMemSize(out));
  ImgMemFree(out);
  return bytes;
}

std::vector<std::uint8_t> MakeEncodedImage(int mode) {
  ImageDescriptor d{};
  MakeImage(d);
  std::vector<std::uint8_t> bytes = EncodeOurs(d, mode);
  img_free(&d);
  if (bytes.empty()) std::abort();
  return bytes;
}

// The picture as RGB rows, top-down, as libjpeg-turbo takes it.
std::vector<std::uint8_t> RgbOf(ImageDescriptor& d) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    const BYTE* row = img_row(&d, static_cast<DWORD>(y));
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) out[3 * x + c] = row[3 * x + 2 - c];
  }
  return rgb;
}

// libjpeg-turbo's baseline file of the RGB picture with our settings.
std::vector<std::uint8_t> LibjpegEncode(const std::vector<std::uint8_t>& rgb) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * kWidth * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> bytes(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return bytes;
}

constexpr int kBatch = 3;         // decodes per repetition and side
constexpr int kRepetitions = 9;
constexpr double kMinPsnr = 40.0;  // against libjpeg-turbo's default (fancy) decode
constexpr int kMaxByteDiff = 32;
constexpr double kSimdLimit = 1.7;  // baseline, ours against libjpeg-turbo with SIMD

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// libjpeg-turbo's decode into RGB rows, top-down: with its default settings, or with
// fancy upsampling off (the arithmetic ours has).
void LibjpegDecode(const std::vector<std::uint8_t>& file, bool defaults,
                   std::vector<std::uint8_t>& pixels) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!defaults) {
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
  pixels.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// The child's two jobs. "--peer-time <batch> <file>...": prints "<file> <seconds>" per
// file, seconds of one default decode over a batch after one untimed. "--peer-decode
// <defaults 0|1> <file> <out>": writes the decoded RGB bytes to <out>.
int PeerMain(int argc, char** argv) {
  const std::string job = argv[1];
  std::vector<std::uint8_t> pixels;
  if (job == "--peer-time" && argc >= 4) {
    const int batch = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
      const std::vector<std::uint8_t> file = ReadFile(argv[i]);
      if (file.empty()) return 1;
      const double s = tv_bench::TimeBatch(batch, [&] { LibjpegDecode(file, true, pixels); });
      std::printf("%s %.9f\n", argv[i], s);
    }
    return 0;
  }
  // "--peer-encode-time <batch> <rgb file>": prints "encode <seconds>"; "--peer-encode
  // <rgb file> <out>": writes its file.
  if (job == "--peer-encode-time" && argc == 4) {
    const std::vector<std::uint8_t> rgb = ReadFile(argv[3]);
    if (rgb.size() != static_cast<std::size_t>(kWidth) * kHeight * 3) return 1;
    const double s = tv_bench::TimeBatch(std::atoi(argv[2]), [&] { (void)LibjpegEncode(rgb); });
    std::printf("encode %.9f\n", s);
    return 0;
  }
  // "--ours-encode-time <batch> <rgb file>": the same for ours, so that both encoders are
  // timed alike, each in a fresh process of its own.
  if (job == "--ours-encode-time" && argc == 4) {
    const std::vector<std::uint8_t> rgb = ReadFile(argv[3]);
    if (rgb.size() != static_cast<std::size_t>(kWidth) * kHeight * 3) return 1;
    ImageDescriptor d{};
    img_alloc(&d, kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y) {
      BYTE* row = img_row(&d, static_cast<DWORD>(y));
      const std::uint8_t* in = rgb.data() + static_cast<std::size_t>(y) * kWidth * 3;
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + 2 - c] = in[3 * x + c];
    }
    bool encoded = true;
    const double s = tv_bench::TimeBatch(std::atoi(argv[2]), [&] {
      encoded = !EncodeOurs(d, 0).empty() && encoded;
    });
    img_free(&d);
    if (!encoded) return 1;
    std::printf("encode %.9f\n", s);
    return 0;
  }
  if (job == "--peer-encode" && argc == 4) {
    const std::vector<std::uint8_t> rgb = ReadFile(argv[2]);
    if (rgb.size() != static_cast<std::size_t>(kWidth) * kHeight * 3) return 1;
    return WriteFile(argv[3], LibjpegEncode(rgb)) ? 0 : 1;
  }
  if (job == "--peer-decode" && argc == 5) {
    const std::vector<std::uint8_t> file = ReadFile(argv[3]);
    if (file.empty()) return 1;
    LibjpegDecode(file, std::atoi(argv[2]) != 0, pixels);
    return WriteFile(argv[4], pixels) ? 0 : 1;
  }
  return 2;
}

struct Peer {
  const char* label;  // in the output
  std::vector<std::string> env;
};
const Peer kPeers[] = {{"libjpeg-turbo scalar", {"JSIMD_FORCENONE=1"}},
                       {"libjpeg-turbo with SIMD (as users run it)", {}}};

std::string Self() { return "/proc/self/exe"; }

// Our decode into a 24-bit image (BGR rows, bottom-up); false when it fails.
bool DecodeOurs(const std::vector<std::uint8_t>& file, ImageDescriptor* d) {
  return jpeg_load_stream(nullptr, file.data(), file.size(), d) == 0;
}

// Compares our picture with the peer's RGB bytes. With `sameArithmetic` green must be
// equal and red and blue ours - theirs 0 or +1 (ours rounds the chroma terms toward zero,
// libjpeg down); otherwise the PSNR and the largest difference are held to their limits.
void CheckPixels(const std::string& kind, const std::string& what, const ImageDescriptor& d,
                 const std::vector<std::uint8_t>& peer, bool sameArithmetic) {
  const std::string name = kind + " pixels against " + what;
  if (peer.size() != static_cast<std::size_t>(kWidth) * kHeight * 3) {
    tv_bench::Check(false, name, "the peer gave " + std::to_string(peer.size()) + " bytes");
    return;
  }
  long bad = 0, ones = 0, largest = 0;
  double squares = 0.0;
  for (int y = 0; y < kHeight; ++y) {
    const BYTE* ours = img_row(const_cast<ImageDescriptor*>(&d), static_cast<DWORD>(y));
    const std::uint8_t* theirs = peer.data() + static_cast<std::size_t>(y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const int diff = ours[3 * x + 2 - c] - theirs[3 * x + c];
        squares += static_cast<double>(diff) * diff;
        largest = std::max<long>(largest, std::abs(diff));
        if (diff == 1 && c != 1)
          ++ones;
        else if (diff != 0)
          ++bad;
      }
  }
  if (sameArithmetic) {
    tv_bench::Check(bad == 0, name,
                    std::to_string(bad) + " bytes differ beyond the chroma rounding, " +
                        std::to_string(ones) + " red or blue bytes one above");
    return;
  }
  const double mse = squares / (3.0 * kWidth * kHeight);
  const double psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
  char detail[200];
  std::snprintf(detail, sizeof detail,
                "PSNR %.1f dB (limit %.0f), largest difference %ld (limit %d), %ld bytes differ",
                psnr, kMinPsnr, largest, kMaxByteDiff, bad + ones);
  tv_bench::Check(psnr >= kMinPsnr && largest <= kMaxByteDiff, name, detail);
}

constexpr double kEncodeSimdLimit = 2.0;

// Checks our baseline file against libjpeg-turbo's (its decode of ours, and the bytes), then
// times both encoders, interleaved, into `times` ("ours encode", "<peer> encode"). False
// when the peer could not run.
bool MeasureEncoding(const std::string& dir, int reps, tv_bench::InterleavedTimes& times) {
  ImageDescriptor picture{};
  MakeImage(picture);
  const std::string rgbPath = dir + "/picture.rgb", theirsPath = dir + "/theirs.jpg";
  const std::string oursPath = dir + "/ours.jpg", decodedPath = dir + "/ours.rgb";
  const std::vector<std::uint8_t> rgb = RgbOf(picture);
  const std::vector<std::uint8_t> ours = EncodeOurs(picture, 0);
  std::string ignored;
  if (!WriteFile(rgbPath, rgb) || !WriteFile(oursPath, ours) ||
      !tv_bench::RunChild({Self(), "--peer-encode", rgbPath, theirsPath}, {}, &ignored)) {
    img_free(&picture);
    return false;
  }
  // Decoded by libjpeg-turbo, our file is the picture, within what quality 85 keeps.
  const bool decodes =
      !ours.empty() &&
      tv_bench::RunChild({Self(), "--peer-decode", "1", oursPath, decodedPath}, {}, &ignored);
  const std::vector<std::uint8_t> back = decodes ? ReadFile(decodedPath) : std::vector<std::uint8_t>{};
  double squares = 0.0;
  for (std::size_t i = 0; i < back.size() && back.size() == rgb.size(); ++i)
    squares += (back[i] - rgb[i]) * static_cast<double>(back[i] - rgb[i]);
  const double psnr = back.size() == rgb.size() && squares > 0
                          ? 10.0 * std::log10(255.0 * 255.0 * rgb.size() / squares)
                          : 0.0;
  tv_bench::Check(decodes && psnr >= 30.0, "our baseline file decoded by libjpeg-turbo",
                  tv_bench::Figure("PSNR against the picture %.1f dB (limit 30)", psnr));
  const std::vector<std::uint8_t> theirs = ReadFile(theirsPath);
  std::size_t firstDifference = 0;
  while (firstDifference < std::min(ours.size(), theirs.size()) &&
         ours[firstDifference] == theirs[firstDifference])
    ++firstDifference;
  tv_bench::Check(ours == theirs, "our baseline file is libjpeg-turbo's, byte for byte",
                  ours == theirs ? std::to_string(ours.size()) + " bytes"
                                 : tv_bench::Figure("%zu against %zu bytes, first difference at %zu",
                                                    ours.size(), theirs.size(), firstDifference));
  bool encoded = true;
  for (int r = 0; r < reps; ++r) {
    std::string out;
    encoded = tv_bench::RunChild({Self(), "--ours-encode-time", std::to_string(kBatch), rgbPath},
                                 {}, &out) &&
              encoded;
    if (auto t = tv_bench::ParseTimes(out); t.count("encode")) times.Add("ours encode", t["encode"]);
    for (const Peer& p : kPeers) {
      std::string out;
      if (!tv_bench::RunChild({Self(), "--peer-encode-time", std::to_string(kBatch), rgbPath},
                              p.env, &out))
        continue;
      const auto t = tv_bench::ParseTimes(out);
      if (auto it = t.find("encode"); it != t.end())
        times.Add(std::string(p.label) + " encode", it->second);
    }
  }
  img_free(&picture);
  tv_bench::Check(encoded, "every timed encode of ours succeeded", "");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The child jobs: the peer's, and ours timed in a process of its own.
  if (argc > 1 && (std::string(argv[1]).rfind("--peer-", 0) == 0 ||
                   std::string(argv[1]).rfind("--ours-", 0) == 0))
    return PeerMain(argc, argv);
  const int reps = tv_bench::Repetitions(argc, argv, kRepetitions);
  const std::string dir = tv_bench::WorkDir();
  const char* kinds[] = {"Baseline", "Progressive"};
  std::vector<std::uint8_t> files[2] = {MakeEncodedImage(0), MakeEncodedImage(1)};
  std::string paths[2] = {dir + "/baseline.jpg", dir + "/progressive.jpg"};
  // Without a comparison the goals are printed as not measured.
  auto noComparison = [] {
    tv_bench::RatioGoal("baseline within 2x of libjpeg-turbo scalar", 0.0, 2.0);
    tv_bench::RatioGoal("baseline within 1.7x of libjpeg-turbo with SIMD", 0.0, kSimdLimit);
    return tv_bench::ExitCode();
  };
  for (int k = 0; k < 2; ++k)
    if (!WriteFile(paths[k], files[k])) {
      std::printf("cannot write %s\n", paths[k].c_str());
      return noComparison();
    }
  std::printf("image %d x %d, 4:2:0: baseline %zu bytes, progressive %zu bytes; both sides decode "
              "these two files\n",
              kWidth, kHeight, files[0].size(), files[1].size());
  std::printf("ours: integer IDCT, chroma repeated; libjpeg-turbo: its default settings "
              "(JDCT_ISLOW, fancy upsampling on), scalar and with SIMD, each in a child "
              "process; %d decodes a side per repetition\n",
              kBatch);

  ImageDescriptor d{};
  img_alloc(&d, kWidth, kHeight, 24);
  bool peerRuns = true;
  for (int k = 0; k < 2 && peerRuns; ++k) {
    if (!DecodeOurs(files[k], &d)) {
      tv_bench::Check(false, std::string(kinds[k]) + " decoded by ours", "decode failed");
      continue;
    }
    const std::string out = dir + "/peer.rgb";
    std::string ignored;
    // The same arithmetic, scalar; then the default decode of each peer.
    peerRuns = tv_bench::RunChild({Self(), "--peer-decode", "0", paths[k], out},
                                  {"JSIMD_FORCENONE=1"}, &ignored);
    if (peerRuns)
      CheckPixels(kinds[k], "libjpeg-turbo scalar with the same arithmetic (fancy upsampling off)",
                  d, ReadFile(out), true);
    for (const Peer& p : kPeers) {
      if (!peerRuns) break;
      peerRuns = tv_bench::RunChild({Self(), "--peer-decode", "1", paths[k], out}, p.env, &ignored);
      if (peerRuns)
        CheckPixels(kinds[k], std::string(p.label) + ", default settings", d, ReadFile(out), false);
    }
  }
  if (!peerRuns) {
    std::printf("peer missing: the libjpeg-turbo decode in a child process did not run\n");
    img_free(&d);
    return noComparison();
  }

  tv_bench::InterleavedTimes times;
  bool decoded = true;  // every timed decode of ours succeeded
  for (int r = 0; r < reps; ++r) {
    for (int k = 0; k < 2; ++k)
      times.Add(std::string("ours ") + kinds[k], tv_bench::TimeBatch(kBatch, [&] {
                  decoded = DecodeOurs(files[k], &d) && decoded;
                }));
    for (const Peer& p : kPeers) {
      std::string out;
      if (!tv_bench::RunChild({Self(), "--peer-time", std::to_string(kBatch), paths[0], paths[1]},
                              p.env, &out)) {
        std::printf("repetition %d: %s failed\n", r + 1, p.label);
        continue;
      }
      const auto t = tv_bench::ParseTimes(out);
      for (int k = 0; k < 2; ++k)
        if (auto it = t.find(paths[k]); it != t.end())
          times.Add(std::string(p.label) + " " + kinds[k], it->second);
    }
  }
  img_free(&d);
  tv_bench::Check(decoded, "every timed decode of ours succeeded",
                  std::to_string(reps) + " repetitions of " + std::to_string(kBatch) +
                      " decodes a file");
  // Encoding's checks come before any goal is printed.
  const bool encodingMeasured = MeasureEncoding(dir, reps, times);
  std::printf("\nDecoding %d x %d pixels:\n", kWidth, kHeight);
  for (const char* kind : kinds) {
    double ratio[2] = {};
    for (int i = 0; i < 2; ++i)
      ratio[i] = times.PrintRatio(std::string(kind) + ", " + kPeers[i].label,
                                  std::string("ours ") + kind,
                                  std::string(kPeers[i].label) + " " + kind);
    if (kind[0] == 'B') {
      tv_bench::RatioGoal("baseline within 2x of libjpeg-turbo scalar", ratio[0], 2.0);
      tv_bench::RatioGoal("baseline within 1.7x of libjpeg-turbo with SIMD", ratio[1], kSimdLimit);
    }
  }
  if (encodingMeasured) {
    std::printf("\nEncoding %d x %d pixels (baseline, quality %d, 4:2:0):\n", kWidth, kHeight,
                kQuality);
    times.PrintRatio("Encoding, libjpeg-turbo scalar", "ours encode",
                     std::string(kPeers[0].label) + " encode");
    const double ratio = times.PrintRatio("Encoding, libjpeg-turbo with SIMD", "ours encode",
                                          std::string(kPeers[1].label) + " encode");
    tv_bench::RatioGoal("baseline encoding within 2x of libjpeg-turbo with SIMD", ratio,
                        kEncodeSimdLimit);
  } else {
    tv_bench::RatioGoal("baseline encoding within 2x of libjpeg-turbo with SIMD", 0.0,
                        kEncodeSimdLimit);
  }
  return tv_bench::ExitCode();
}

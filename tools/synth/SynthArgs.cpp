#include "tools/synth/SynthArgs.h"

#include <cerrno>
#include <cstdlib>

namespace synthcube {

const char kUsage[] =
    "usage: tv_synth <folder> [--events N] [--seed S] [--aniso] [--name NAME] [--copy M]\n"
    "                [--lab] [--process] [--files M]\n"
    "       tv_synth --help\n"
    "Writes a synthetic acoustic-emission experiment with known sources into <folder>.\n"
    "  --events N   number of events (default 100)\n"
    "  --seed S     seed of the random numbers (default 1): the same options give the same "
    "bytes\n"
    "  --aniso      anisotropic velocity model\n"
    "  --name NAME  base name of the parameter file and the catalogue (default Cube)\n"
    "  --copy M     write only the first M events, as the whole experiment has them\n"
    "  --lab        the laboratory loading test with its stress and peak side files\n"
    "  --process    run every event through the program's processing into the catalogue\n"
    "  --files M    with --process, keep only the event files of the first M events\n";

namespace {

bool IsOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// A whole decimal number, nothing after it.
template <class Int>
bool Number(const char* text, Int* v) {
  errno = 0;
  char* end = nullptr;
  const long long x = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || x < 0) return false;
  *v = static_cast<Int>(x);
  return static_cast<long long>(*v) == x;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error) {
  *out = CommandLine{};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      out->help = true;
      return true;
    }
  }
  if (argc < 2) {
    *error = "no output folder given";
    return false;
  }
  if (IsOption(argv[1])) {
    *error = std::string("the output folder comes first, not the option ") + argv[1];
    return false;
  }
  Options& o = out->options;
  o.folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](auto* v) {
      if (i + 1 < argc && Number(argv[i + 1], v)) {
        ++i;
        return true;
      }
      *error = a + " needs a whole number after it";
      return false;
    };
    if (a == "--events") {
      if (!value(&o.events)) return false;
    } else if (a == "--seed") {
      if (!value(&o.seed)) return false;
    } else if (a == "--copy") {
      if (!value(&o.copy)) return false;
    } else if (a == "--files") {
      if (!value(&out->files)) return false;
    } else if (a == "--name") {
      if (i + 1 >= argc || IsOption(argv[i + 1])) {
        *error = "--name needs a name after it";
        return false;
      }
      o.name = argv[++i];
    } else if (a == "--aniso") {
      o.aniso = true;
    } else if (a == "--lab") {
      o.lab = true;
    } else if (a == "--process") {
      out->process = true;
    } else {
      *error = "unknown argument " + a;
      return false;
    }
  }
  return true;
}

}  // namespace synthcube

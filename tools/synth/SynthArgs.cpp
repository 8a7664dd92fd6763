/*
 * Reads tv_synth's command line into a CommandLine. A help flag anywhere wins before any other
 * check. The first argument must be the output folder. Each later argument is looked up in a table
 * of numeric options and a table of switches, with --seed and --name handled on their own. The
 * parsed options are finally passed to CheckOptions for their ranges, so a line that parses can
 * still be refused.
 */
#include "tools/synth/SynthArgs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace synthcube {

const char kUsage[] =
    "usage: tv_synth <folder> [--events N] [--seed S] [--aniso] [--name NAME] [--copy M]\n"
    "                [--lab] [--process] [--files M] [--rate R] [--noise N]\n"
    "                [--pretrigger US] [--sensors N] [--height H] [--first N] [--peak S]\n"
    "                [--crlf] [--upper]\n"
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
    "  --files M    with --process, keep only the event files of the first M events\n"
    "  --rate R     sampling rate in MHz (default 10)\n"
    "  --noise N    noise in counts, one standard deviation (default 10)\n"
    "  --pretrigger US  origin times from US to US + 10 microseconds after the record's\n"
    "               start (default 20); the record runs on 180 us after that\n"
    "  --sensors N  number of sensors, 4 to 32 (default 16)\n"
    "  --height H   a cylinder of 50 mm diameter and H mm height in place of the cube\n"
    "  --first N    number of the first event (default 0); events from 1000 on lie in\n"
    "               NAME.01 and so on\n"
    "  --peak S     the parameter file's PEAK= time S seconds after REF= (default 0)\n"
    "  --crlf       the parameter file with CR LF line ends\n"
    "  --upper      the parameter file as NAME.PAD\n";

namespace {

// A lone "-" is not an option, so it can stand as the folder or as a name. "-3" does count as an
// option.
bool IsOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// A whole decimal number, nothing after it.
template <class Int>
bool Number(const char* text, Int* v) {
  // errno is cleared first because strtoll sets it only on overflow.
  errno = 0;
  char* end = nullptr;
  const long long x = std::strtoll(text, &end, 10);
  // This refuses empty text, trailing characters ("12x"), values out of range for long long, and
  // negatives.
  if (end == text || *end != '\0' || errno != 0 || x < 0) return false;
  *v = static_cast<Int>(x);
  // The round trip catches narrowing. For example, 3000000000 read into an int does not compare
  // equal to x afterwards, so it is refused.
  return static_cast<long long>(*v) == x;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error) {
  *out = CommandLine{};
  // Help is scanned first, so "out --lab --help" and even an otherwise invalid line return help
  // without any further checks.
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
  // An option in the folder's place is refused rather than read as a folder name.
  if (IsOption(argv[1])) {
    *error = std::string("the output folder comes first, not the option ") + argv[1];
    return false;
  }
  Options& o = out->options;
  o.folder = argv[1];
  // Options that take a whole number, and those that take nothing.
  const std::pair<const char*, int*> numbers[] = {
      {"--events", &o.events},   {"--copy", &o.copy},     {"--files", &out->files},
      {"--rate", &o.rate},       {"--noise", &o.noise},   {"--pretrigger", &o.pretrigger},
      {"--sensors", &o.sensors}, {"--height", &o.height}, {"--first", &o.first},
      {"--peak", &o.peak}};
  // Switches only set their flag, so repeating one has no further effect. A repeated numeric
  // option or name keeps its last value.
  const std::pair<const char*, bool*> switches[] = {{"--crlf", &o.crlf},
                                                    {"--upper", &o.upperCase},
                                                    {"--aniso", &o.aniso},
                                                    {"--lab", &o.lab},
                                                    {"--process", &out->process}};
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument only when it parses as a number, stepping i past it. The generic
    // pointer lets --seed share this lambda with the int options in the table.
    auto value = [&](auto* v) {
      if (i + 1 < argc && Number(argv[i + 1], v)) {
        ++i;
        return true;
      }
      *error = a + " needs a whole number after it";
      return false;
    };
    auto number = std::find_if(std::begin(numbers), std::end(numbers),
                               [&a](const auto& n) { return a == n.first; });
    auto flag = std::find_if(std::begin(switches), std::end(switches),
                             [&a](const auto& n) { return a == n.first; });
    if (number != std::end(numbers)) {
      if (!value(number->second)) return false;
    } else if (flag != std::end(switches)) {
      *flag->second = true;
    } else if (a == "--seed") {
      // --seed is kept out of the numbers table because that table holds only int pointers.
      if (!value(&o.seed)) return false;
    } else if (a == "--name") {
      // A following option is refused as a name, so "--name --lab" fails instead of naming the set
      // "--lab".
      if (i + 1 >= argc || IsOption(argv[i + 1])) {
        *error = "--name needs a name after it";
        return false;
      }
      o.name = argv[++i];
    } else {
      *error = "unknown argument " + a;
      return false;
    }
  }
  // Ranges are checked only here. For example, "--sensors 33" parses cleanly and is refused by
  // CheckOptions.
  return CheckOptions(o, error);
}

}  // namespace synthcube

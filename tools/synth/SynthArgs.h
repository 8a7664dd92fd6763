// The command line of tv_synth: the output folder first, then options.
#pragma once
#include <string>

#include "tools/synth/SynthCube.h"

namespace synthcube {

extern const char kUsage[];

struct CommandLine {
  Options options;
  bool process = false;
  int files = -1;
  bool help = false;  // --help or -h: print the usage and write nothing
};

// Reads argv[1..argc-1]. False with *error set when the line cannot be run: no folder, a
// folder that looks like an option, an unknown option, or an option without its number.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error);

}  // namespace synthcube

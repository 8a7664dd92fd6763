// Writes the synthetic acoustic-emission experiment with known sources (see SynthCube.h):
//
//   tv_synth <folder> [--events N] [--seed S] [--aniso] [--name NAME] [--copy M]
//            [--lab] [--process] [--files M] [--rate R] [--noise N] [--pretrigger US]
//            [--sensors N] [--height H] [--first N] [--peak S] [--crlf] [--upper]
//   tv_synth --help
//
// With --copy M only the first M events are written, byte for byte as the whole
// experiment has them. --lab writes the laboratory loading test with its side files;
// --process then runs every event through the program's processing into the catalogue,
// and --files M keeps only the event files of the first M events (the sample experiment
// shipped with the program is made so: --lab --events 400 --process --files 20). The
// folder comes first; an option in its place, an unknown option or a missing number is
// refused with the usage, and nothing is written.
#include <cstdio>
#include <string>

#include "tools/synth/SynthArgs.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "tv_synth: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  synthcube::CommandLine cl;
  std::string error;
  if (!synthcube::ParseCommandLine(argc, argv, &cl, &error)) {
    std::fprintf(stderr, "tv_synth: %s\n%s", error.c_str(), synthcube::kUsage);
    return 1;
  }
  if (cl.help) {
    std::fputs(synthcube::kUsage, stdout);
    return 0;
  }
  const synthcube::Options& o = cl.options;
  const int written = synthcube::Write(o, &error);
  if (written == 0) return Fail(error);
  std::printf("%d events in %s\n", written, o.folder.c_str());
  if (!cl.process) return 0;
  const int located = synthcube::Process(o, cl.files, &error);
  if (located < 0) return Fail(error);
  std::printf("%d events located\n", located);
  return 0;
}

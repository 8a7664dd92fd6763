// The generator's command line: --help writes nothing, an option is never taken for the
// output folder, and what the line cannot mean is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/synth/SynthArgs.h"

namespace {

// One parse's result: the return value, the filled command line and the error text.
struct Parsed {
  bool ok;
  synthcube::CommandLine cl;
  std::string error;
};

Parsed Parse(std::vector<const char*> args) {
  // The program name is prepended as argv[0] because ParseCommandLine starts reading at index 1.
  args.insert(args.begin(), "tv_synth");
  Parsed p;
  p.ok = synthcube::ParseCommandLine(static_cast<int>(args.size()), args.data(), &p.cl, &p.error);
  return p;
}

TEST(SynthArgs, HelpAnywhereAsksForTheUsageOnly) {
  // Help is found both alone and after the folder and other options.
  for (auto args : {std::vector<const char*>{"--help"}, {"-h"}, {"out", "--lab", "--help"}}) {
    const Parsed p = Parse(args);
    EXPECT_TRUE(p.ok && p.cl.help) << args.back();
  }
  EXPECT_NE(std::string(synthcube::kUsage).find("usage: tv_synth <folder>"), std::string::npos);
}

TEST(SynthArgs, TheWholeLineIsRead) {
  const Parsed p = Parse({"exp", "--lab", "--events", "400", "--name", "Fault", "--seed", "7",
                          "--process", "--files", "20", "--copy", "5", "--aniso"});
  ASSERT_TRUE(p.ok) << p.error;
  const synthcube::Options& o = p.cl.options;
  EXPECT_EQ(o.folder, "exp");
  EXPECT_TRUE(o.lab && o.aniso && p.cl.process && !p.cl.help);
  EXPECT_EQ(o.events, 400);
  EXPECT_EQ(o.name, "Fault");
  EXPECT_EQ(o.seed, 7u);
  EXPECT_EQ(p.cl.files, 20);
  EXPECT_EQ(o.copy, 5);

  const Parsed q =
      Parse({"exp", "--rate", "5", "--noise", "25", "--pretrigger", "200", "--sensors", "24",
             "--height", "125", "--first", "950", "--peak", "2880", "--crlf", "--upper"});
  ASSERT_TRUE(q.ok) << q.error;
  const synthcube::Options& v = q.cl.options;
  EXPECT_EQ(v.rate, 5);
  EXPECT_EQ(v.noise, 25);
  EXPECT_EQ(v.pretrigger, 200);
  // The test expects 5 samples per microsecond over a 200 us pre-trigger plus the 180 us that
  // follow it: 5 × 380 = 1900.
  EXPECT_EQ(v.Samples(), 5 * 380);
  EXPECT_EQ(v.sensors, 24);
  EXPECT_TRUE(v.Cylinder() && v.height == 125);
  EXPECT_EQ(v.first, 950);
  EXPECT_EQ(v.peak, 2880);
  EXPECT_TRUE(v.crlf && v.upperCase);
  // --upper gives the ".PAD" extension while the base name stays the default "Cube".
  EXPECT_EQ(v.PadPath(), "exp/Cube.PAD");
  // With --first 950, event 50 is number 1000. Since 1000 / 1000 = 1, it lies in CUBE.01 as
  // 001000.WAV.
  EXPECT_EQ(v.EventPath(50), "exp/CUBE.01/001000.WAV");
}

TEST(SynthArgs, RefusesWhatItCannotRun) {
  // The last two lines are refused only by the range check: the laboratory test needs the cube
  // with 16 sensors, and 99990 + 20 events exceeds 99999.
  const std::vector<std::vector<const char*>> refused = {
      {},                          // no folder
      {"--lab"},                   // an option where the folder belongs
      {"--events", "10"},          //
      {"out", "--verbose"},        // unknown options
      {"out", "-x"},               //
      {"out", "--events"},         // a number missing
      {"out", "--events", "ten"},  // or not a number
      {"out", "--events", "-3"},   //
      {"out", "--seed", "12x"},    //
      {"out", "--name"},           // a name missing
      {"out", "--name", "--lab"},  //
      {"out", "--rate", "0"},      // an experiment the program cannot have
      {"out", "--sensors", "33"},  //
      {"out", "--sensors", "3"},   //
      {"out", "--height", "10"},   //
      {"out", "--lab", "--sensors", "24"},
      {"out", "--first", "99990", "--events", "20"},
  };
  for (const auto& args : refused) {
    const Parsed p = Parse(args);
    std::string line;
    // Joins the arguments so that a failure names the line that was wrongly accepted.
    for (const char* a : args) line += std::string(a) + " ";
    EXPECT_FALSE(p.ok) << line;
    // A refusal must always explain itself with a non-empty error.
    EXPECT_FALSE(p.error.empty()) << line;
  }
}

}  // namespace

#include "aecore/templates/TMPars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "aecore/aecore_test_support.h"
#include "platform/Strings.h"

using tv_test::ReadText;
using tv_test::TmpDir;
using tv_test::WriteText;

namespace {

// The file a freshly initialised block writes, line by line as the sibling program reads it.
const char* const kInitFile =
    "!Parameters for template-matching of Halvic AEs\n"
    "       P velocity Vx = -1.00\n"
    "       P velocity Vy = -1.00\n"
    "       P velocity Vz = -1.00\n"
    "          Time shift = 2.00\n"
    "       Time before P = 5.00\n"
    "        Time after P = 10.00\n"
    "     Interevent time = 250\n"
    "         Tenper head = 0.00\n"
    "         Tenper tail = 0.30\n"
    "    Lower corn freq. = 0.10\n"
    "    Upper corn. freq = 3.00\n"
    " CC def. similar evt = 0.90\n"
    "       Threshold CC  = 0.40\n"
    "       Threshold SNR = 2.00\n"
    "Searching distance X = 3.00\n"
    "Searching distance Y = 3.00\n"
    "Searching distance Z = 3.00\n"
    "       Grid number X = 6\n"
    "       Grid number Y = 6\n"
    "       Grid number Z = 6\n"
    "       Template path = \"\"\n"
    "    AE waveform path = \"\"\n"
    "         Output path = \"\"\n"
    " Number of templates = 1000\n"
    " Max. number of evts = 1000\n"
    "         Output flag = 2\n"
    "         Maximum Mid = 12\n"
    "Redo pre-detected ev = 0\n";

TMPars Fresh() {
  TMPars p;
  InitTMParameters(p);
  return p;
}

}  // namespace

TEST(TMParameterFile, InitialBlockWritesTheFixedLines) {
  const std::string dir = TmpDir("tmpars_init");
  const TMPars p = Fresh();
  ASSERT_EQ(WriteTMParameters(dir + "/ML_CC_AE_pars.txt", p), 1);
  EXPECT_EQ(ReadText(dir + "/ML_CC_AE_pars.txt"), kInitFile);
}

TEST(TMParameterFile, RoundTripKeepsEveryWrittenField) {
  const std::string dir = TmpDir("tmpars_round");
  TMPars p = Fresh();
  p.m_fVx = 5.25f;
  p.m_fVy = 5.5f;
  p.m_fVz = 6.0f;
  p.m_fTimeShift = 1.5f;
  p.m_fInterevent = 120.0f;
  p.m_fThresholdCC = 0.65f;
  p.m_nGridX = 2;
  p.m_nGridY = 3;
  p.m_nGridZ = 4;
  p.m_iTS = 10;
  p.m_iTE = 20;
  p.m_nTemplates = 30;
  p.m_nMaxMid = 9;
  p.m_nOutputFlag = 5;
  p.m_strTemplatePath = "/data/My Templates/";
  p.m_strWavePath = "/data/wave files/";
  p.m_strOutputPath = "/out/";
  const std::string path = dir + "/ML_CC_AE_pars.txt";
  ASSERT_EQ(WriteTMParameters(path, p), 1);
  EXPECT_NE(ReadText(path).find(" Number of templates = 30 iTS=10 iTE=20\n"), std::string::npos);
  EXPECT_NE(ReadText(path).find("       Template path = \"/data/My Templates/\"\n"),
            std::string::npos);

  TMPars q = Fresh();
  q.m_nMinStations = 7;
  q.m_nFirstAE = 33;  // the event range travels outside the file
  ASSERT_EQ(ReadTMParameters(path, q), 1);
  EXPECT_FLOAT_EQ(q.m_fVx, 5.25f);
  EXPECT_FLOAT_EQ(q.m_fVz, 6.0f);
  EXPECT_FLOAT_EQ(q.m_fTimeShift, 1.5f);
  EXPECT_FLOAT_EQ(q.m_fInterevent, 120.0f);
  EXPECT_FLOAT_EQ(q.m_fThresholdCC, 0.65f);
  EXPECT_EQ(q.m_nGridX, 2);
  EXPECT_EQ(q.m_nGridY, 3);
  EXPECT_EQ(q.m_nGridZ, 4);
  EXPECT_EQ(q.m_nTemplates, 30);
  EXPECT_EQ(q.m_iTS, 10);
  EXPECT_EQ(q.m_iTE, 20);
  EXPECT_EQ(q.m_nMaxMid, 9);
  EXPECT_EQ(q.m_nOutputFlag, 5);
  EXPECT_EQ(q.m_strTemplatePath, "/data/My Templates/");
  EXPECT_EQ(q.m_strWavePath, "/data/wave files/");
  EXPECT_EQ(q.m_strOutputPath, "/out/");
  EXPECT_EQ(q.m_nMinStations, 4);
  EXPECT_EQ(q.m_nFirstAE, 33);

  // Written back, the block gives the same bytes.
  ASSERT_EQ(WriteTMParameters(dir + "/again.txt", q), 1);
  EXPECT_EQ(ReadText(dir + "/again.txt"), ReadText(path));
}

// Whatever the writer writes of a block the check lets pass reads back as written: every
// field equal to its value, and the block written again gives the same bytes.
// The writer's own redo row read back as 0 (only a label with "all" set the flag).
TEST(TMParameterFile, EveryUsableBlockReadsBackAsWritten) {
  const std::string dir = TmpDir("tmpars_sets");
  const struct {
    const char* what;
    void (*change)(TMPars&);
  } cases[] = {
      {"defaults", [](TMPars&) {}},
      {"template range", [](TMPars& p) { p.m_iTS = 3; p.m_iTE = 9; }},
      {"negative template range", [](TMPars& p) { p.m_iTS = -5; p.m_iTE = -2; }},
      {"redo", [](TMPars& p) { p.m_bRedo = 1; }},
      {"paths with words and labels",
       [](TMPars& p) {
         p.m_strTemplatePath = "/data/mean all/Threshold CC = 3/T";
         p.m_strWavePath = "C:\\AE data\\x";
         p.m_strOutputPath = "/out path/";
       }},
      {"grid number 0 with its distance",
       [](TMPars& p) { p.m_nGridY = 0; p.m_fSearchY = 1000.0f; }},
      {"values finer than two decimals",
       [](TMPars& p) {
         p.m_fTimeShift = 1e-7f;
         p.m_fThresholdCC = 0.005f;
         p.m_fInterevent = 0.75f;
         p.m_fTaperHead = 0.125f;
         p.m_fSearchX = 1.234f;
         p.m_fThresholdSNR = 0.1f + 0.2f;
       }},
      {"large values",
       [](TMPars& p) {
         p.m_fCCSimilar = 3e38f;
         p.m_fTaperTail = -1e30f;
         p.m_fThresholdSNR = 1e20f;
         p.m_nMaxEvents = INT32_MAX;
         p.m_nOutputFlag = INT32_MIN;
       }},
      {"given velocities and no filter",
       [](TMPars& p) {
         p.m_fVx = 4.25f;
         p.m_fVy = 5.5f;
         p.m_fVz = 6.75f;
         p.m_fLowCorner = p.m_fHighCorner = 0.0f;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMPars p = Fresh();
    c.change(p);
    std::string why;
    ASSERT_TRUE(CheckTMParameters(p, &why)) << why;
    const std::string path = dir + "/pars.txt";
    ASSERT_EQ(WriteTMParameters(path, p), 1);
    TMPars q = Fresh();
    q.m_bRedo = 1 - p.m_bRedo;  // the file, not the block read into, gives the flag
    ASSERT_EQ(ReadTMParameters(path, q, &why), 1) << why;
    const float TMPars::*floats[] = {
        &TMPars::m_fVx,         &TMPars::m_fVy,         &TMPars::m_fVz,
        &TMPars::m_fTimeShift,  &TMPars::m_fTimeBefore, &TMPars::m_fTimeAfter,
        &TMPars::m_fTaperHead,  &TMPars::m_fTaperTail,  &TMPars::m_fLowCorner,
        &TMPars::m_fHighCorner, &TMPars::m_fCCSimilar,  &TMPars::m_fThresholdCC,
        &TMPars::m_fThresholdSNR, &TMPars::m_fSearchX, &TMPars::m_fSearchY,
        &TMPars::m_fSearchZ};
    // Every value as held, also where two decimals would not hold it (0.005 was read back
    // as 0.01, 1e-7 as 0).
    for (auto f : floats) EXPECT_EQ(q.*f, p.*f);
    EXPECT_EQ(q.m_fInterevent, p.m_fInterevent);
    const int TMPars::*ints[] = {&TMPars::m_nGridX,     &TMPars::m_nGridY,  &TMPars::m_nGridZ,
                                 &TMPars::m_nTemplates, &TMPars::m_iTS,     &TMPars::m_iTE,
                                 &TMPars::m_nMaxEvents, &TMPars::m_nOutputFlag,
                                 &TMPars::m_nMaxMid,    &TMPars::m_bRedo};
    for (auto i : ints) EXPECT_EQ(q.*i, p.*i);
    EXPECT_EQ(q.m_strTemplatePath, p.m_strTemplatePath);
    EXPECT_EQ(q.m_strWavePath, p.m_strWavePath);
    EXPECT_EQ(q.m_strOutputPath, p.m_strOutputPath);
    ASSERT_EQ(WriteTMParameters(dir + "/again.txt", q), 1);
    EXPECT_EQ(ReadText(dir + "/again.txt"), ReadText(path));
  }
}

// Folder paths longer than any fixed line buffer (here 300 and 600 characters) come back
// whole, and the fields after them stay in their places.
TEST(TMParameterFile, LongPathsKeepTheLaterFields) {
  const std::string dir = TmpDir("tmpars_long");
  TMPars p = Fresh();
  p.m_strTemplatePath = "/data/" + std::string(300, 't') + "/";
  p.m_strWavePath = "/data/" + std::string(600, 'w') + "/";
  p.m_strOutputPath = "/out/";
  p.m_nTemplates = 30;
  p.m_nMaxEvents = 77;
  p.m_nOutputFlag = 5;
  p.m_nMaxMid = 9;
  const std::string path = dir + "/ML_CC_AE_pars.txt";
  ASSERT_EQ(WriteTMParameters(path, p), 1);
  TMPars q = Fresh();
  ASSERT_EQ(ReadTMParameters(path, q), 1);
  EXPECT_EQ(q.m_strTemplatePath, p.m_strTemplatePath);
  EXPECT_EQ(q.m_strWavePath, p.m_strWavePath);
  EXPECT_EQ(q.m_strOutputPath, "/out/");
  EXPECT_EQ(q.m_nTemplates, 30);
  EXPECT_EQ(q.m_nMaxEvents, 77);
  EXPECT_EQ(q.m_nOutputFlag, 5);
  EXPECT_EQ(q.m_nMaxMid, 9);
}

// Hand-edited files: the reader goes by position and takes defaults for what it cannot read.
TEST(TMParameterFile, EditedFilesReadByPosition) {
  const std::string dir = TmpDir("tmpars_edit");
  struct Case {
    const char* name;
    std::string from, to;  // replaced text of the initial file
    float thresholdCC, timeShift, vx;
    int gridZ, redo, mean;
  };
  const Case cases[] = {
      // A comment after a value is passed over, as it always was.
      {"comments after values", "Threshold CC  = 0.40\n",
       "Threshold CC  = 0.35 ! from the last run\n", 0.35f, 2.0f, -1.0f, 6, 0, 0},
      {"hash comment", "Grid number Z = 6", "Grid number Z = 4 # coarse", 0.4f, 2.0f, -1.0f, 4, 0,
       0},
      // Comments and blank lines in between do not shift the fields.
      {"comment and blank", "          Time shift = 2.00\n",
       "          Time shift = 2.00\n\n# a note\n   ! another\n", 0.4f, 2.0f, -1.0f, 6, 0, 0},
      // A text editor's byte-order mark before the comment line shifts nothing.
      {"byte-order mark", "!Parameters", "\xEF\xBB\xBF!Parameters", 0.4f, 2.0f, -1.0f, 6, 0, 0},
      // A line relabelled by hand is read by its place.
      {"relabelled", "Time shift = 2.00", "Largest lag (us) = 1.25", 0.4f, 1.25f, -1.0f, 6, 0, 0},
      // Switch lines after the fixed rows: "all" sets the redo flag, "mean" mean removal.
      {"switches", "Redo pre-detected ev = 0\n",
       "Redo pre-detected ev = 0\nRedo all = 1\nmean removal = 1\n", 0.4f, 2.0f, -1.0f, 6, 1, 1},
      // Whatever their case, and the writer's own redo row; a comment after the value.
      {"capitalised switches", "Redo pre-detected ev = 0\n",
       "Redo pre-detected ev = 0\nREDO ALL = 1\nMean removal = 1 ! remove the mean\n", 0.4f,
       2.0f, -1.0f, 6, 1, 1},
      {"the writer's redo row", "Redo pre-detected ev = 0\n", "Redo pre-detected ev = 1\n", 0.4f,
       2.0f, -1.0f, 6, 1, 0},
      {"the writer's redo row in lower case", "Redo pre-detected ev = 0\n",
       "redo pre-detected ev = 1\n", 0.4f, 2.0f, -1.0f, 6, 1, 0},
      // Notes and settings this file does not hold, after the rows, are passed over.
      {"notes after the rows", "Redo pre-detected ev = 0\n",
       "Redo pre-detected ev = 0\nsome note without equals\nNote: recalculated = yes\n"
       "Minimum stations = 6\n",
       0.4f, 2.0f, -1.0f, 6, 0, 0},
      // A file cut short: the missing rows take the reader defaults.
      {"truncated", "Searching distance X", "[END] Searching distance X", 0.4f, 2.0f, -1.0f, 5, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kInitFile;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    const std::string path = dir + "/pars.txt";
    WriteText(path, text);
    TMPars p = Fresh();
    ASSERT_EQ(ReadTMParameters(path, p), 1);
    EXPECT_FLOAT_EQ(p.m_fThresholdCC, c.thresholdCC);
    EXPECT_FLOAT_EQ(p.m_fTimeShift, c.timeShift);
    EXPECT_FLOAT_EQ(p.m_fVx, c.vx);
    EXPECT_EQ(p.m_nGridZ, c.gridZ);
    EXPECT_EQ(p.m_bRedo, c.redo);
    EXPECT_EQ(p.m_bMeanRemoval, c.mean);
  }
}

// A line missing, added or moved would move every later value into another field (a
// file without its time-shift line gave the time before P as the shift and the CC
// threshold as the SNR one, and passed the check): the first line that carries another
// row's label is named, and the block keeps its values.
TEST(TMParameterFile, LinesOutOfPlaceAreRefused) {
  const std::string dir = TmpDir("tmpars_place");
  const struct {
    const char* name;
    std::string from, to;
    const char* said;
  } cases[] = {
      {"missing line", "          Time shift = 2.00\n", "",
       "value line 4, \"       Time before P = 5.00\", carries the label \"Time before P\" where "
       "the line \"Time shift\" belongs"},
      {"extra line", "          Time shift = 2.00\n", "          Time shift = 2.00\nExtra = 9.00\n",
       "value line 6, \"       Time before P = 5.00\", carries the label \"Time before P\" where "
       "the line \"Time after P\" belongs"},
      {"two lines swapped", "       Grid number X = 6\n       Grid number Y = 6\n",
       "       Grid number Y = 6\n       Grid number X = 6\n",
       "value line 18, \"       Grid number Y = 6\", carries the label \"Grid number Y\" where "
       "the line \"Grid number X\" belongs"},
      {"last fixed line missing", "         Maximum Mid = 12\n", "",
       "value line 27, \"Redo pre-detected ev = 0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kInitFile;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    const std::string path = dir + "/pars.txt";
    WriteText(path, text);
    TMPars p = Fresh();
    p.m_fTimeShift = 7.5f;
    std::string why;
    EXPECT_EQ(ReadTMParameters(path, p, &why), 0);
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_FLOAT_EQ(p.m_fTimeShift, 7.5f);
  }
}

// A value that does not read is refused naming its line, not taken as the row's default (a
// CC threshold of "abc" was read as 0.5 without a word); so is a labelled line after the
// fixed rows that carries a fixed row's label: a line too many stood above it (its value
// went to that row and its own line was passed over). A line without "=" in a fixed row's
// place was taken as the row's default without a word.
TEST(TMParameterFile, ValuesThatDoNotReadAreRefusedNamingTheLine) {
  const std::string dir = TmpDir("tmpars_values");
  const struct {
    const char* name;
    std::string from, to;
    const char* said;
  } cases[] = {
      {"word", "Threshold CC  = 0.40", "Threshold CC  = abc",
       "value line 13, \"       Threshold CC  = abc\": the value of \"Threshold CC\" does not "
       "read as a number"},
      // An empty value was taken as the row's default (0.5) without a word.
      {"empty value", "Threshold CC  = 0.40", "Threshold CC  =",
       "value line 13, \"       Threshold CC  =\": the value of \"Threshold CC\" is empty; it "
       "takes a number"},
      {"empty value before a comment", "Grid number X = 6", "Grid number X =   ! coarse",
       "the value of \"Grid number X\" is empty; it takes a whole number"},
      {"empty templates row", "Number of templates = 1000", "Number of templates = ",
       "value line 24"},
      {"number with a word after it", "Time shift = 2.00", "Time shift = 2.00 us",
       "value line 4, \"          Time shift = 2.00 us\": the value of \"Time shift\""},
      {"beyond single precision", "Threshold SNR = 2.00", "Threshold SNR = 1e39",
       "value line 14, \"       Threshold SNR = 1e39\""},
      // Below the smallest normal float: "1e-50" was taken as 0 and "1e-45" as a denormal.
      {"below single precision", "Threshold CC  = 0.40", "Threshold CC  = 1e-50",
       "value line 13, \"       Threshold CC  = 1e-50\""},
      {"a denormal", "Threshold CC  = 0.40", "Threshold CC  = 1e-45", "value line 13"},
      // "30iTS=2" was taken as 30 templates with the key glued to the number.
      {"template key glued to the number", "Number of templates = 1000",
       "Number of templates = 30iTS=2", "value line 24"},
      {"template keys glued together", "Number of templates = 1000",
       "Number of templates = 30 iTS=2iTE=9", "value line 24"},
      {"fraction for a count", "Grid number X = 6", "Grid number X = 6.5",
       "the value of \"Grid number X\" does not read as a whole number"},
      {"template key without a number", "Number of templates = 1000",
       "Number of templates = 1000 iTS=ten", "value line 24"},
      {"line too many before the last row", "         Maximum Mid = 12\n",
       "Extra = 9\n         Maximum Mid = 12\n",
       "value line 28, \"         Maximum Mid = 12\", carries the label \"Maximum Mid\" of a line "
       "above it"},
      // A line whose "=" is missing was taken as the row's default (0.5), not its 0.70.
      {"no equals", "Threshold CC  = 0.40", "Threshold CC    0.70",
       "value line 13, \"       Threshold CC    0.70\", has no \"=\" before the value of "
       "\"Threshold CC\""},
      {"a bare number", "       Threshold CC  = 0.40", "0.70",
       "value line 13, \"0.70\", has no \"=\""},
      {"a path without its label", "    AE waveform path = \"\"", "data/waves/",
       "value line 22, \"data/waves/\", has no \"=\""},
      {"a word after a comment sign that is no comment", "Time shift = 2.00",
       "Time shift = 2.00 / 2", "value line 4"},
      {"switch with a word after its number", "Redo pre-detected ev = 0\n",
       "Redo pre-detected ev = 0\nMean removal = 1x\n",
       "value line 29, \"Mean removal = 1x\", holds a value that does not read"},
      // "+-0.8" passed the check as -0.8 and was then loaded as the row's default 0.5 (a
      // grid number of "+-6" as 5, "+-10" templates as 1000), without a word.
      {"two signs", "Threshold CC  = 0.40", "Threshold CC  = +-0.8",
       "value line 13, \"       Threshold CC  = +-0.8\": the value of \"Threshold CC\" does not "
       "read as a number"},
      {"two signs in a count", "Grid number X = 6", "Grid number X = +-6",
       "value line 18, \"       Grid number X = +-6\": the value of \"Grid number X\" does not "
       "read as a whole number"},
      {"two signs in the templates row", "Number of templates = 1000",
       "Number of templates = +-10", "value line 24"},
      {"two signs in a template key", "Number of templates = 1000",
       "Number of templates = 30 iTS=+-2 iTE=9", "value line 24"},
      {"two signs in a switch", "Redo pre-detected ev = 0\n",
       "Redo pre-detected ev = 0\nRedo all = +-1\n",
       "value line 29, \"Redo all = +-1\", holds a value that does not read as a whole number"},
      {"switch without a number", "Redo pre-detected ev = 0\n",
       "Redo pre-detected ev = 0\nRedo all = yes\n",
       "value line 29, \"Redo all = yes\", holds a value that does not read as a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kInitFile;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    const std::string path = dir + "/pars.txt";
    WriteText(path, text);
    TMPars p = Fresh();
    p.m_fThresholdCC = 0.77f;
    std::string why;
    EXPECT_EQ(ReadTMParameters(path, p, &why), 0);
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_NE(why.find("not loaded"), std::string::npos) << why;
    EXPECT_FLOAT_EQ(p.m_fThresholdCC, 0.77f);
  }
  // What does read: blanks around the number, a sign, the long templates row.
  std::string text = kInitFile;
  text.replace(text.find("Threshold CC  = 0.40"), 20, "Threshold CC  =   +0.25  ");
  text.replace(text.find("Number of templates = 1000"), 26,
               "Number of templates = 30 iTS=2  iTE=9");
  text.replace(text.find("Grid number X = 6"), 17, "Grid number X = +3");
  text.replace(text.find("Grid number Y = 6"), 17, "Grid number Y = -2");
  text.replace(text.find("Time shift = 2.00"), 17, "Time shift = +.5");
  text.replace(text.find("Threshold SNR = 2.00"), 20, "Threshold SNR = -2.5e0");
  text += "Mean removal = +1\n";
  WriteText(dir + "/good.txt", text);
  TMPars p = Fresh();
  ASSERT_EQ(ReadTMParameters(dir + "/good.txt", p), 1);
  EXPECT_FLOAT_EQ(p.m_fThresholdCC, 0.25f);
  EXPECT_EQ(p.m_nTemplates, 30);
  EXPECT_EQ(p.m_iTS, 2);
  EXPECT_EQ(p.m_iTE, 9);
  // The numbers as written, whatever the check then says of them (a negative grid number is
  // the run's check's to refuse, naming it).
  EXPECT_EQ(p.m_nGridX, 3);
  EXPECT_EQ(p.m_nGridY, -2);
  EXPECT_FLOAT_EQ(p.m_fTimeShift, 0.5f);
  EXPECT_FLOAT_EQ(p.m_fThresholdSNR, -2.5f);
  EXPECT_EQ(p.m_bMeanRemoval, 1);
}

TEST(TMParameterFile, FailuresLeaveBlockAndDiskAlone) {
  const std::string dir = TmpDir("tmpars_fail");
  TMPars p = Fresh();
  p.m_fVx = 3.0f;
  EXPECT_EQ(ReadTMParameters(dir + "/missing.txt", p), 0);
  EXPECT_FLOAT_EQ(p.m_fVx, 3.0f);
  EXPECT_EQ(WriteTMParameters(dir + "/no/such/folder/pars.txt", p), 0);
}

// A file of another kind (a parameter file of the experiment, an event list, binary
// bytes) holds none of the labels: it is refused and the block keeps every value, where
// the reader took each of its lines for a value and gave the block its defaults.
TEST(TMParameterFile, FilesOfAnotherKindAreRefused) {
  const std::string dir = TmpDir("tmpars_other");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"parameter file", "Cube\n\n\n0\n2000\n0\n2 0 0\n50 50 50 4 CUBE\n5.5 0 0\n"
                         "1 25 0 0 1.0 +S01 gain=1.83e-6\n2 -25 0 0 1.0 +S02 gain=1.83e-6\n"
                         "1\n1 0 5.50 5.50 5.50\nX=1.0 Y=1.0 Z=1.0\nPEAK=2026/12/10 10:00:00.0\n"},
      {"event list", "h\nh\nh\nh\n3 12.5 1 2 3 -1.5 0 0 0 12\n4 13.5 1 2 3 -1.5 0 0 0 12\n"},
      {"binary", std::string("AEH\0\x01\x02=\x7f\xff\n=\n", 12)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/other.txt";
    WriteText(path, c.text);
    TMPars p = Fresh();
    p.m_fTimeShift = 4.25f;
    p.m_strTemplatePath = "/kept/Templates/";
    std::string why;
    EXPECT_EQ(ReadTMParameters(path, p, &why), 0);
    EXPECT_NE(why.find("is not a template-matching parameter file"), std::string::npos) << why;
    EXPECT_FLOAT_EQ(p.m_fTimeShift, 4.25f);
    EXPECT_FLOAT_EQ(p.m_fThresholdCC, 0.4f);
    EXPECT_EQ(p.m_strTemplatePath, "/kept/Templates/");
  }
  // One label is enough: the lines of a hand-edited file may be relabelled.
  std::string edited = kInitFile;
  for (const char* label : {"P velocity Vx", "P velocity Vy", "P velocity Vz", "Time before P",
                            "Time after P", "Interevent time"})
    edited.replace(edited.find(label), std::strlen(label), "renamed");
  WriteText(dir + "/edited.txt", edited);
  TMPars p = Fresh();
  EXPECT_EQ(ReadTMParameters(dir + "/edited.txt", p), 1);
}

TEST(TMParameterFile, ParametersNoRunCanUseAreNamed) {
  const struct {
    const char* what;
    void (*change)(TMPars&);
    const char* why;  // null: usable
  } cases[] = {
      {"defaults", [](TMPars&) {}, nullptr},
      {"interevent 0", [](TMPars& p) { p.m_fInterevent = 0.0f; },
       "the interevent time is 0 us; it must be above 0"},
      {"interevent below 0", [](TMPars& p) { p.m_fInterevent = -5.0f; }, "interevent time is -5"},
      {"interevent NaN", [](TMPars& p) { p.m_fInterevent = std::nanf(""); }, "interevent time"},
      {"time before P below 0", [](TMPars& p) { p.m_fTimeBefore = -1.0f; },
       "the time before P is -1 us; it must not be below 0"},
      {"time before P 0", [](TMPars& p) { p.m_fTimeBefore = 0.0f; }, nullptr},
      {"time after P 0", [](TMPars& p) { p.m_fTimeAfter = 0.0f; },
       "the time after P is 0 us; it must be above 0"},
      {"grid number 0: no shifts along y", [](TMPars& p) { p.m_nGridY = 0; }, nullptr},
      {"grid number below 0", [](TMPars& p) { p.m_nGridY = -2; },
       "the grid number Y is -2; it must lie in 0..50"},
      {"searching distance 0", [](TMPars& p) { p.m_fSearchZ = 0.0f; },
       "the searching distance Z is 0 mm, which gives a grid spacing of 0"},
      {"CC threshold 1.5", [](TMPars& p) { p.m_fThresholdCC = 1.5f; },
       "the CC threshold is 1.5; it must lie in 0..1"},
      {"CC threshold -1", [](TMPars& p) { p.m_fThresholdCC = -1.0f; }, "the CC threshold is -1"},
      {"CC threshold 1", [](TMPars& p) { p.m_fThresholdCC = 1.0f; }, nullptr},
      {"SNR -5", [](TMPars& p) { p.m_fThresholdSNR = -5.0f; },
       "the SNR threshold is -5; it must not be below 0"},
      {"low corner above the high one", [](TMPars& p) { p.m_fLowCorner = 2.0f; p.m_fHighCorner = 1.0f; },
       "the low filter corner 2 MHz is not below the high corner 1 MHz"},
      {"negative corner", [](TMPars& p) { p.m_fLowCorner = -0.1f; },
       "the filter corners are -0.1 and 3 MHz; each must be above 0"},
      {"zero high corner", [](TMPars& p) { p.m_fHighCorner = 0.0f; }, "the filter corners are 0.1 and 0"},
      {"both corners 0: no filter", [](TMPars& p) { p.m_fLowCorner = p.m_fHighCorner = 0.0f; }, nullptr},
      {"time before 1e9 us", [](TMPars& p) { p.m_fTimeBefore = 1e9f; },
       "the time before P is 1e+09 us; it must not be above 100000 us"},
      {"time after 1e9 us", [](TMPars& p) { p.m_fTimeAfter = 1e9f; }, "the time after P is 1e+09"},
      {"1000 grid points", [](TMPars& p) { p.m_nGridX = 1000; },
       "the grid number X is 1000; it must lie in 0..50"},
      {"search distance 1e6 mm", [](TMPars& p) { p.m_fSearchY = 1e6f; },
       "the searching distance Y is 1e+06 mm; it must not be above 1000 mm"},
      {"minimum stations 0", [](TMPars& p) { p.m_nMinStations = 0; },
       "the minimum number of stations is 0; it must be at least 1"},
      {"first event after the last", [](TMPars& p) { p.m_nFirstAE = 500; p.m_nLastAE = 499; },
       "the first event 500 comes after the last event 499"},
      {"negative velocity", [](TMPars& p) { p.m_fVy = -4.5f; },
       "the P velocity Vy is -4.5 mm/us; it must be above 0 (or -1 to take each record's)"},
      {"each record's velocity", [](TMPars& p) { p.m_fVx = p.m_fVy = p.m_fVz = -1.0f; }, nullptr},
      {"given velocity", [](TMPars& p) { p.m_fVx = p.m_fVy = p.m_fVz = 4.5f; }, nullptr},
      // Numbers that are not finite, also where no run reads them: the writer put "inf" and
      // "nan" into files its own reader refused.
      {"interevent inf", [](TMPars& p) { p.m_fInterevent = INFINITY; },
       "the interevent time is inf; it must be a finite number"},
      {"taper head NaN", [](TMPars& p) { p.m_fTaperHead = NAN; }, "the taper head is nan"},
      {"taper tail -inf", [](TMPars& p) { p.m_fTaperTail = -INFINITY; }, "the taper tail is -inf"},
      {"CC of similar events inf", [](TMPars& p) { p.m_fCCSimilar = INFINITY; },
       "the CC of similar events is inf"},
      {"searching distance inf on an axis of grid number 0",
       [](TMPars& p) { p.m_nGridX = 0; p.m_fSearchX = INFINITY; },
       "the searching distance X is inf; it must be a finite number"},
      {"searching distance 0 on an axis of grid number 0",
       [](TMPars& p) { p.m_nGridX = 0; p.m_fSearchX = 0.0f; }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMPars p = Fresh();
    c.change(p);
    std::string why;
    EXPECT_EQ(CheckTMParameters(p, &why), c.why == nullptr);
    if (c.why) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
  // More stations asked for than the experiment has sensors.
  TMPars p = Fresh();
  p.m_nMinStations = 9;
  std::string why;
  EXPECT_TRUE(CheckTMParameters(p, &why));  // the sensor count unknown
  EXPECT_FALSE(CheckTMParameters(p, &why, 8));
  EXPECT_NE(why.find("the minimum number of stations is 9; it must lie in 1..8"), std::string::npos)
      << why;
  EXPECT_TRUE(CheckTMParameters(p, &why, 16));
}

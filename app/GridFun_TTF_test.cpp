// The "AE DP" tab's prediction on the sample experiment's own peak record. With the
// document's time window ending at the failure, as a researcher sets it on the "TS" page
// (Property...: begin 10:00:00, length 5400 s), the fit of the window's peak energies puts
// the failure within 1 % of the window of the generator's 11:30 (5400 s after 10:00), and
// the data sheet and the graph show the result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "aecore/document/AEPeak.h"
#include "aecore/document/TremviaDoc.h"
#include "app/GridViewData.h"
#include "app/WorkingSheet_testkit.h"
#include "base/series/KZ_MultiVarObj.h"
#include "tools/synth/SynthCube.h"
#include "views/graph/GraphView.h"

namespace fs = std::filesystem;
using wstest::Session;
using wstest::Use;

namespace {

Session& OpenSample() {
  static Session* s = [] {
    const fs::path dir = fs::path(TV_TEST_TMPDIR) / "GridFunTTF";
    fs::remove_all(dir);
    fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthFault", dir, fs::copy_options::recursive);
    return new Session((dir / "FAULT.00/000000.WAV").string(), (dir / "Fault.pad").string());
  }();
  return *s;
}

// The failure time of header line 1 ("... tc=%.2f(%.2f)"), or NaN when it has none.
double PredictedTc(const KZ_MultiVarObj& t) {
  const std::string& line = t.m_strHeader[1];
  const std::size_t at = line.rfind("tc=");
  return at == std::string::npos ? std::nan("") : std::atof(line.c_str() + at + 3);
}

TEST(WorkingSheetTTF, PredictsTheSamplesFailureFromAWindowEndingAtIt) {
  Session& s = OpenSample();
  ASSERT_NE(s.host, nullptr);
  CTremviaDoc& doc = *s.host;
  ASSERT_TRUE(doc.m_pPeak[0] && doc.m_pPeak[0]->m_nCount > 1000);
  doc.m_fTimeStart = 0.0;
  doc.m_fTimeSpan = synthcube::kLabFailure;
  Use use(s);
  KZ_MultiVarObj& t = *doc.m_pSheet[0];
  use.Choose(1, 1, "6: Prediction", CGridFun::kTTF);
  use.Grid().SetCellText(1, 1, "6: Prediction");
  ASSERT_EQ(use.Text(1, 2), "t=0.001,1,*=1.02");  // the sheet's own time grid
  // One fit of the whole window, then the simulations with noise of 5 % of the median rate.
  const struct {
    const char* nmc;
    const char* e;
  } cases[] = {{"nMC=1", "e=0.01"}, {"nMC=20", "e=-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.nmc) + " " + c.e);
    use.Grid().SetCellText(1, 4, c.nmc);
    use.Grid().SetCellText(2, 4, c.e);
    use.Grid().SetCellText(3, 4, "x=0");
    use.Notify(0, 1, SGN_BUTTON_CLICK);
    EXPECT_NEAR(PredictedTc(t), synthcube::kLabFailure, 0.01 * doc.m_fTimeSpan)
        << t.m_strHeader[1];
    // The result is shown: the data sheet and the graph hold the table with its rows.
    EXPECT_GE(t.m_nRows, t.m_Columns[0].m_nCount);
    EXPECT_GT(t.m_nRows, 0);
    EXPECT_EQ(s.frame->GetGraphView(FALSE)->GetData(), &t);
    EXPECT_EQ(s.frame->GetGridDataView(FALSE)->GetData(), &t);
  }
}

}  // namespace

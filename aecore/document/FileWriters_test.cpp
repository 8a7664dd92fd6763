// Every writer of the program's files, run through the atomic writer's seam: the n-th
// write fails as on a full disk, or the program "is killed" there. After each failure the
// file that was there keeps its bytes, and the user (or the caller) is told why.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "aecore/catalogue/AEExportFile.h"
#include "aecore/document/AEPeak.h"
#include "aecore/templates/AETemplateSet.h"
#include "aecore/templates/TMPars.h"
#include "aecore/waveform/AEWave.h"
#include "aecore/waveform/AEWaveSac.h"
#include "aecore/waveform/AEWaveSeg2.h"
#include "base/plot/KZ_DIB.h"
#include "base/series/KZ_MultiVarObj.h"
#include "base/types/KZ_Var2D.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "imagefiles/ImageFormatTable.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Strings.h"
#include "platform/testing/ScriptedUi.h"

namespace fs = std::filesystem;
using plat::testing_seam::WriteFault;

namespace {

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

fs::path Folder(const std::string& name) {
  const fs::path d = fs::path(TV_TEST_TMPDIR) / "writers" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A writer of the table: writes `path`; false on failure, with the reason in *reason when
// the writer returns one (writers that tell the user show a box instead).
using Writer = std::function<bool(const std::string& path, std::string* reason)>;

struct Row {
  const char* name;
  const char* file;  // the file's name in the row's folder
  Writer write;
  const char* box;   // what the box says on failure ("" when the reason is returned)
  bool reasonGiven;  // the failure names its reason (in the box or returned)
};

// A 2 x 2 24-bit packed DIB.
plat::MemBlock SmallDib() {
  plat::MemBlock dib(40 + 16);
  BYTE* p = dib.data();
  le::PutU32(p, 40);
  le::PutU32(p + 4, 2);
  le::PutU32(p + 8, 2);
  le::PutU16(p + 12, 1);
  le::PutU16(p + 14, 24);
  le::PutU32(p + 20, 16);
  for (int i = 0; i < 16; ++i) p[40 + i] = static_cast<BYTE>(i * 13);
  return dib;
}

CAEPeak Peaks() {
  CAEPeak p;
  const int n = 50;
  p.Alloc(n);
  for (int i = 0; i < n; ++i) {
    p.m_pSec[i] = 100 + i;
    p.m_pUSec[i] = 1000 * i;
    p.m_pLevel[i] = static_cast<std::uint8_t>(i % 12);
    p.m_pFlag[i] = 1;
  }
  p.m_nCount = n;
  return p;
}

std::vector<Row> Rows(const fs::path& sample) {
  auto wave = std::make_shared<CAEWave>();
  EXPECT_TRUE(wave->Load((sample / "CUBE.00/000003.WAV").string()));
  wave->m_pPickTime[0] += 1.0f;  // an edit to save
  auto peaks = std::make_shared<CAEPeak>(Peaks());
  auto templates = std::make_shared<CAETemplateSet>();
  for (int t = 0; t < 3; ++t) {
    auto rec = std::make_unique<AETemplateRec>();
    rec->m_nRate = 10;
    rec->m_nSamples = 40;
    rec->m_nPick = 20;
    for (int i = 0; i < 40; ++i) rec->m_pData.push_back(std::sin(0.1f * (t + 1) * i));
    templates->Add(std::move(rec));
  }
  auto sheet = std::make_shared<KZ_MultiVarObj>();
  {
    const fs::path kv = fs::path(TV_TEST_TMPDIR) / "writers-sheet.kv0";
    EXPECT_TRUE(peaks->Save(kv.string(), 0, 1e9));
    EXPECT_GT(sheet->LoadFile(kv.string()), 0);
  }
  auto grid = std::make_shared<KZ_Var2D>();
  // The grid refers to the samples without owning them.
  std::shared_ptr<double*> cells(KZ_AllocMatrix64(6, 5), [](double** m) { KZ_FreeMatrix(m); });
  {
    double** m = cells.get();
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 5; ++j) m[i][j] = i * 0.5 + j;
    grid->SetData("grid", "u", m, nullptr, 6, 5, 0, 0, 0, 1, 0, 0);
  }
  auto dib = std::make_shared<plat::MemBlock>(SmallDib());

  return {
      {"Save waveform", "000003.WAV",
       [wave](const std::string& p, std::string*) { return wave->SaveAs(p) == 1; },
       "Save file failed!!", true},
      {"SEG-2 event file", "000003.sg2",
       [](const std::string& p, std::string*) {
         return AEW_ReplaceFile(p, std::vector<std::uint8_t>(3000, 0x55));
       },
       "Save file failed!!", true},
      {"peak list (PKF1)", "peaks.pkf",
       [peaks](const std::string& p, std::string* why) { return peaks->Save(p, 0, 1e9, why) == 1; },
       "", true},
      {"peak list (KV text)", "peaks.kv0",
       [peaks](const std::string& p, std::string* why) { return peaks->Save(p, 0, 1e9, why) == 1; },
       "", true},
      {"template-matching parameters", "ML_CC_AE_pars.txt",
       [](const std::string& p, std::string* why) {
         TMPars t;
         InitTMParameters(t);
         return WriteTMParameters(p, t, why) == 1;
       },
       "", true},
      {"templates file", "templates.txt",
       [templates](const std::string& p, std::string*) { return templates->Write(p, false) > 0; },
       "the templates could not be written", true},
      {"templates file, added to", "templates_add.txt",
       [templates](const std::string& p, std::string*) { return templates->Write(p, true) > 0; },
       "the templates could not be written", true},
      {"sheet saved as KV0", "sheet.kv0",
       [sheet](const std::string& p, std::string* why) { return sheet->SaveKVData(p, why) == 1; },
       "", true},
      {"Kurvo and rate exports", "rates.kv0",
       [](const std::string& p, std::string*) {
         AEExportFile out(p);
         out.Printf("KVDATA01 AE rate\nSAMPLES %d\n", 400);
         for (int i = 0; i < 400; ++i) out.Printf("%d %d\n", i, i * i);
         return out.Commit();
       },
       "could not be written", true},
      {"2-D grid", "grid.dat",
       [grid, cells](const std::string& p, std::string*) { return grid->SaveFile(p, 'b', 8) == 1; },
       "",
       false},
      {"picture (BMP)", "page.bmp",
       [dib](const std::string& p, std::string* why) { return KZ_SaveDIBFile(*dib, p, why) == 1; },
       "", true},
      {"picture (image library)", "page.pcx",
       [dib](const std::string& p, std::string*) { return SaveDIBToImage(p.c_str(), *dib, 75) == 1; },
       "", false},
      {"SAC export", "trace.sac",
       [](const std::string& p, std::string*) {
         KZ_SacHeader h;
         InitSACHeader(h, 0.1f, 300, 0.0f);
         std::vector<float> x(300, 1.5f);
         return WriteSAC(p, h, x.data(), 1.0f) == 0;
       },
       "", false},
  };
}

// The writes a clean run makes, then a failure at a few of them: the first, the second,
// one in the middle and the last.
std::vector<long> FaultPoints(long writes) {
  std::set<long> at = {1, 2, writes / 2, writes};
  std::vector<long> out;
  for (long n : at)
    if (n >= 1 && n <= writes) out.push_back(n);
  return out;
}

TEST(FileWriters, AFailedOrStoppedWriteKeepsTheOldFileAndSaysWhy) {
  const fs::path sample = Folder("sample");
  fs::copy(fs::path(TV_SOURCE_DIR) / "examples/SynthCube", sample, fs::copy_options::recursive);
  for (const Row& row : Rows(sample)) {
    SCOPED_TRACE(row.name);
    const fs::path dir = Folder("row");
    const fs::path path = dir / row.file;
    // The old file: the sample's own event file for the waveform, other bytes elsewhere.
    const std::string old = std::string(row.name) == "Save waveform"
                                ? Bytes(sample / "CUBE.00/000003.WAV")
                                : "old contents of " + std::string(row.file) + "\n";
    Put(path, old);
    long writes = 0;
    {
      plat::testing::ScriptedUi ui;
      plat::testing_seam::ScopedWriteFault count(1L << 40, WriteFault::NoSpace);
      std::string reason;
      ASSERT_TRUE(row.write(path.string(), &reason)) << reason;
      writes = plat::testing_seam::WritesSinceArmed();
      EXPECT_TRUE(ui.MessageTexts().empty());
    }
    ASSERT_GE(writes, 1);
    EXPECT_NE(Bytes(path), old) << "a clean run writes the file";
    for (WriteFault kind : {WriteFault::NoSpace, WriteFault::Kill}) {
      for (long n : FaultPoints(writes)) {
        SCOPED_TRACE(plat::Format("%s at write %ld of %ld",
                                  kind == WriteFault::NoSpace ? "full disk" : "killed", n, writes));
        Put(path, old);
        for (const auto& e : fs::directory_iterator(dir))
          if (e.path() != path) fs::remove(e.path());
        plat::testing::ScriptedUi ui;
        std::string reason;
        bool ok = true;
        {
          plat::testing_seam::ScopedWriteFault fault(n, kind);
          ok = row.write(path.string(), &reason);
          EXPECT_TRUE(plat::testing_seam::WriteFaultHit());
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(Bytes(path), old) << "the old file was changed";
        std::string said = reason;
        for (const auto& t : ui.MessageTexts()) said += "|" + t;
        if (*row.box) {
          ASSERT_EQ(ui.MessageTexts().size(), 1u) << said;
          EXPECT_NE(said.find(row.box), std::string::npos) << said;
          EXPECT_NE(said.find(row.file), std::string::npos) << "the box names the file: " << said;
        }
        if (row.reasonGiven) {
          const char* why = kind == WriteFault::NoSpace ? "No space left on device" : "stopped";
          EXPECT_NE(said.find(why), std::string::npos) << said;
        }
        // A full disk leaves no temporary file; a kill leaves one hidden one at most.
        std::size_t others = 0;
        for (const auto& e : fs::directory_iterator(dir))
          if (e.path() != path) {
            ++others;
            EXPECT_EQ(e.path().filename().string()[0], '.') << e.path();
          }
        EXPECT_LE(others, kind == WriteFault::Kill ? 1u : 0u);
      }
    }
  }
}

}  // namespace

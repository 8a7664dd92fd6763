// The statistics of the whole list that follow its changes (the mean mechanism's grid
// counts, type 20; the correlation integral's pair counts, type 15): after a sequence of
// record writes of every kind they hold what counting the list anew gives, to the bit, and
// the page's picture is that of a page drawing the list for the first time.
#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "platform/RecordFile.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/testing/QtTestApp.h"
#include "platform/testing/FakeDocumentHost.h"
#include "platform/testing/ScriptedUi.h"
#include "views/hypo/LocView.h"
#include "views/hypo/LocView_correlation.h"
#include "views/hypo/LocView_meanmech.h"
#include "views/hypo/LocView_testkit.h"

namespace {

// A cylinder 50 mm across and 100 mm long with 16 sensors, and a catalogue of `n` records
// (one a second) read into the list as File > Open reads it: most events on a plane, the
// rest anywhere; 16 first motions each; one in eight marked EM alone, which the class mask
// leaves out (EM taken off again, it has no flags and is in).
struct Experiment {
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc{host};

  explicit Experiment(int n, unsigned seed) {
    CAEHypo& h = *doc.m_pHypo;
    SetUpTestCylinder(h);
    for (int k = 0; k < 16; ++k) {
      h.m_pSensorXYZ[k] = KZ_Point3D{25 * std::cos(k * 0.3927), 25 * std::sin(k * 0.3927),
                                     (k % 4 - 1.5) * 25};
      h.m_pSensorSign[k] = k == 5 ? -1.0f : 1.0f;
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    const int size = AEH_HEADER_SIZE + 18 * 16;
    std::vector<BYTE> catalogue(static_cast<std::size_t>(size) * n);
    for (int i = 0; i < n; ++i) {
      AEHRecord r{};
      const float a = 20 * u(rng), b = 40 * u(rng);
      r.fX = i % 5 ? 0.6f * a : 17 * u(rng);
      r.fY = i % 5 ? 0.6f * a + 0.3f * u(rng) : 17 * u(rng);
      r.fZ = i % 5 ? 0.5f * b : 45 * u(rng);
      r.nArrivals = 16;
      r.nTimeSec = i;
      r.nFlags = i % 8 == 3 ? AEH_FLAG_EM : AEH_FLAG_LOCATED;
      r.nIndex = i;
      for (int k = 0; k < 16; ++k) {
        r.nSensor[k] = static_cast<std::int8_t>(k);
        r.nPolarity[k] = static_cast<std::int8_t>(u(rng) > -0.2f ? 1 : (k == 9 ? 0 : -1));
        r.fSN[k] = 10;
      }
      AEH_EncodeRecord(r, 16, catalogue.data() + static_cast<std::size_t>(i) * size);
    }
    // Written as a catalogue beside its parameter file, so that records can be stored.
    const std::string dir =
        std::string(TV_TEST_TMPDIR) + "/hypo_follow_" + std::to_string(n) + "_" + std::to_string(seed);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/Follow.pad") << "made by the test\n";
    std::ofstream(dir + "/Follow.aeh", std::ios::binary)
        .write(reinterpret_cast<const char*>(catalogue.data()), static_cast<std::streamsize>(catalogue.size()));
    h.m_fpAEH = std::make_unique<plat::RecordFile>();
    const auto path = plat::CataloguePath::Of(dir + "/Follow.aeh");
    EXPECT_TRUE(path && h.m_fpAEH->Open(*path, "r+b"));
    h.m_nRecSize = size;
    h.m_nAE = n;
    doc.m_fTimeStart = 0;
    doc.m_fTimeSpan = n + 10;
    doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0);
    // The mean mechanism's threshold: a quarter of the current record's arrivals.
    h.m_Rec.nArrivals = 12;
  }

  // Record k as `change` leaves it, written and listed as a store is.
  void Store(int k, const std::function<void(AEHRecord&)>& change) {
    CAEHypo& h = *doc.m_pHypo;
    AEHRecord r{};
    ASSERT_TRUE(h.GetAEH(k, &r));
    change(r);
    r.nIndex = k;
    h.m_Rec = r;  // the current record: the mean mechanism's threshold moves with it
    std::string why;
    ASSERT_TRUE(h.PutAEH(k, false, &why)) << why;
    doc.ListRecordsAsStored({k});
  }

  // Writes of every kind a record sees: an EM mark set and taken off (on an event in the
  // list and on one the class mask leaves out), an event moved, one moved out of the
  // specimen, one with too few arrivals, first motions picked again (the entry unchanged),
  // a record written as it was, and one after the window (the list's end).
  std::vector<std::function<void()>> Changes(int n) {
    return {
        [=, this] { Store(n / 2, [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }); },
        [=, this] { Store(11, [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }); },  // 11 % 8 == 3
        [=, this] { Store(n / 3, [](AEHRecord& r) { r.fX += 3.5f; r.fZ -= 1.25f; }); },
        [=, this] { Store(n / 2, [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }); },
        [=, this] { Store(7, [](AEHRecord& r) { r.fX = 80; }); },
        [=, this] { Store(n - 2, [](AEHRecord& r) { r.nArrivals = 5; }); },
        [=, this] { Store(20, [](AEHRecord& r) { for (int k = 0; k < 16; ++k) r.nPolarity[k] = k % 3 ? -1 : 1; }); },
        [=, this] { Store(n / 4, [](AEHRecord&) {}); },
        [=, this] { Store(n / 5, [](AEHRecord& r) { r.fY = -r.fY; r.nFlags ^= AEH_FLAG_EM; }); },
        [=, this] { Store(1, [](AEHRecord& r) { r.fZ += 0.001f; }); },
    };
  }
};

TEST(FollowedStatistics, MeanMechanismCountsAfterChangesAreTheCountsAnew) {
  // 64 records are enough: each change meets an event of the kind it meets in a longer
  // catalogue (n / 2, n / 3, n / 4, n / 5 and n - 2 taken by the class mask, 11 left out),
  // and the grid search below weighs every first motion in every cell, which costs in
  // proportion to the events.
  constexpr int n = 64;
  Experiment ex(n, 3);
  CTremviaDoc& doc = ex.doc;
  const double t0 = doc.WindowBegin(), t1 = doc.WindowEnd();
  LocMeanMechanism followed;
  followed.Follow(doc, t0, t1);
  ASSERT_GT(followed.Events().size(), 48u);
  int step = 0;
  for (const auto& change : ex.Changes(n)) {
    change();
    followed.Follow(doc, t0, t1);
    LocMeanMechanism anew;
    anew.Follow(doc, t0, t1);
    ++step;
    ASSERT_EQ(followed.Events().size(), anew.Events().size()) << step;
    for (std::size_t i = 0; i < anew.Events().size(); ++i)
      ASSERT_EQ(followed.Events()[i].record, anew.Events()[i].record) << step;
    for (int nMin : {0, 3, 5})
      EXPECT_TRUE(followed.Counts(nMin) == anew.Counts(nMin)) << "after change " << step << ", " << nMin;
  }
  // Only the writes that left the entry as it was (first motions picked again, a record
  // written unchanged) had it read the records anew: the list does not say which.
  EXPECT_EQ(followed.Builds(), 3);
  // The counts are those of the grid search over every first motion taken.
  std::vector<KZ_MecaStation> st;
  for (const LocMeanMechanism::Event& e : followed.Events()) {
    if (e.layer < 3) continue;
    KZ_MecaStation s[AEH_MAX_SENSORS];
    const int n = LocMeanMechanism::Stations(*doc.m_pHypo, e, followed.Arrivals().data() + e.first, s);
    st.insert(st.end(), s, s + n);
  }
  std::vector<double> direct(kMecaCells), kept(kMecaCells);
  KZ_MecaMisfitGrid(st.data(), static_cast<int>(st.size()), 0.1f, direct.data(), true);
  KZ_MecaGridFromCounts(followed.Counts(3).data(), kept.data());
  EXPECT_TRUE(direct == kept);
}

TEST(FollowedStatistics, PairCountsAfterChangesAreTheCountsAnew) {
  // Past 2,000 events the pairs are first counted in cells, the changes pair by pair.
  Experiment ex(2600, 5);
  CTremviaDoc& doc = ex.doc;
  const double t0 = doc.WindowBegin(), t1 = doc.WindowEnd();
  LocPairCounts followed;
  followed.Follow(doc, t0, t1, 8);
  int step = 0;
  auto integrals = [](LocPairCounts& p, std::vector<double>* G, float* L) {
    double logR[kLocRadii];
    double rows[24][kLocRadii] = {};
    int K = 0;
    const int n = p.Integrals(0.5f, L, logR, rows, &K, 2, 22);
    G->assign(&rows[0][0], &rows[0][0] + 24 * kLocRadii);
    return n;
  };
  for (const auto& change : ex.Changes(2600)) {
    change();
    followed.Follow(doc, t0, t1, 8);
    LocPairCounts anew;
    anew.Follow(doc, t0, t1, 8);
    ++step;
    std::vector<double> Gf, Ga;
    float Lf = 0, La = 0;
    const int nf = integrals(followed, &Gf, &Lf), na = integrals(anew, &Ga, &La);
    EXPECT_EQ(nf, na) << step;
    EXPECT_EQ(Lf, La) << step;
    EXPECT_TRUE(Gf == Ga) << "after change " << step;
  }
  EXPECT_EQ(followed.Builds(), 1);
  // Against the document's statistics: q = 2 to the bit, the higher orders to their last
  // bits.
  float L = 0;
  double logR[kLocRadii], G[24][kLocRadii] = {};
  int K = 0;
  const int n = LocCorrelationIntegrals(doc, t0, t1, 8, 0.5f, &L, logR, G, &K, 2, 22);
  std::vector<double> Gf;
  float Lf = 0;
  ASSERT_EQ(integrals(followed, &Gf, &Lf), n);
  EXPECT_EQ(Lf, L);
  for (int q = 2; q <= 23; q += q == 22 ? 1 : 4)
    for (int k = 0; k < kLocRadii; ++k) {
      if (q == 2 || q == 23)
        EXPECT_EQ(Gf[q * kLocRadii + k], G[q][k]) << q << " " << k;
      else
        EXPECT_NEAR(Gf[q * kLocRadii + k], G[q][k], 1e-13) << q << " " << k;
    }
}

// The page with either plot in front follows the same writes; its picture is then that of
// a page that draws the list for the first time.
TEST(FollowedStatistics, PicturesAfterChangesAreTheWholeDrawings) {
  plat::testing::EnsureQtApp();
  Experiment ex(2100, 9);
  CTremviaDoc& doc = ex.doc;
  for (const int type : {20, 15}) {
    doc.m_pHypo->m_nPlotType = type;
    CLocView page;
    page.SetData(&doc);
    page.resize(800, 600);
    page.OnInitialUpdate();
    page.BackingImage();
    int step = 0;
    for (const auto& change : ex.Changes(2100)) {
      change();
      // As after every update of the document: the page follows the list.
      page.OnUpdate(nullptr, HINT_WAVE, nullptr);
      page.FollowList();
      const QImage followed = page.BackingImage().copy();
      CLocView fresh;
      fresh.SetData(&doc);
      fresh.resize(800, 600);
      fresh.OnInitialUpdate();
      ++step;
      EXPECT_TRUE(followed == fresh.BackingImage()) << "type " << type << ", change " << step;
    }
    // The page's own picture draws each mark of the focal sphere once where several fall
    // on the same pixels: it is the picture of every mark drawn, pixel for pixel.
    QImage every(page.PagePicture().size(), QImage::Format_RGB32);
    every.fill(Qt::white);
    {
      plat::CImageDC dc(&every, page.LogPixelsX(), page.LogPixelsY());
      dc.SetMapMode(MM_HIMETRIC);
      page.DrawWithViewFont(&dc);
    }
    EXPECT_TRUE(every == page.PagePicture()) << "type " << type;
  }
}

// A count made in slices (as the page carries a long one on between the window's
// events), with records written between the slices, holds what a count at once gives (the
// test above ties that to the grid search's own count).
TEST(FollowedStatistics, MeanMechanismCountedInSlicesIsTheCountAtOnce) {
  Experiment ex(700, 13);
  CTremviaDoc& doc = ex.doc;
  const double t0 = doc.WindowBegin(), t1 = doc.WindowEnd();
  LocMeanMechanism sliced;
  sliced.Follow(doc, t0, t1, false);
  EXPECT_TRUE(sliced.Counting());
  EXPECT_FALSE(sliced.Ready());
  const auto changes = ex.Changes(700);
  int slices = 0;
  while (!sliced.Step(doc, 0)) {
    EXPECT_FALSE(sliced.Ready());
    EXPECT_LE(sliced.Progress(), 1.0);
    // Records written while the count goes on, before and after where it has read: it
    // follows them (an event moved, marked EM, moved out of the specimen), or, for first
    // motions picked again, which the list does not show, begins again from the list as
    // it is.
    ++slices;
    if (slices == 1) changes[6]();
    if (slices == 2) {
      changes[2]();
      changes[0]();
    }
    if (slices == 3) {
      changes[4]();
      changes[8]();
    }
  }
  EXPECT_GE(slices, 6);
  EXPECT_EQ(sliced.Builds(), 2);
  ASSERT_TRUE(sliced.Ready());
  LocMeanMechanism anew;
  anew.Follow(doc, t0, t1);
  ASSERT_EQ(sliced.Events().size(), anew.Events().size());
  for (std::size_t i = 0; i < anew.Events().size(); ++i)
    ASSERT_EQ(sliced.Events()[i].record, anew.Events()[i].record);
  for (int nMin : {0, 3, 5}) EXPECT_TRUE(sliced.Counts(nMin) == anew.Counts(nMin)) << nMin;
}

// The page counts a long list in slices at its timer: until the count is whole it draws
// none of it; Esc, pressed anywhere in the page's window, stops the count and nothing of
// it stays (later ticks count nothing); a page asked to draw again counts anew, and its
// picture is then that of a count at once.
TEST(FollowedStatistics, PageCountsInSlicesAndEscStopsIt) {
  plat::testing::EnsureQtApp();
  Experiment ex(2300, 17);
  CTremviaDoc& doc = ex.doc;
  for (const int type : {20, 15}) {
    doc.m_pHypo->m_nPlotType = type;
    CLocView atOnce;
    atOnce.SetData(&doc);
    atOnce.resize(800, 600);
    atOnce.OnInitialUpdate();
    const QImage whole = atOnce.BackingImage().copy();

    // The page in a window with another page, which has the keyboard focus.
    QWidget window;
    CLocView page(&window);
    QPlainTextEdit other(&window);
    page.m_nCountInSlicesFrom = 1000;
    page.SetData(&doc);
    page.resize(800, 600);
    page.OnInitialUpdate();
    const QImage counting = page.BackingImage().copy();
    auto counts = [&] {
      return type == 20 ? page.MeanMechanism()->Counting() : page.PairCounts()->Counting();
    };
    auto ready = [&] { return type == 20 ? page.MeanMechanism()->Ready() : page.PairCounts()->Ready(); };
    ASSERT_TRUE(counts()) << type;
    EXPECT_FALSE(counting == whole) << type;

    // Esc wherever the focus is in the window, as the status bar says.
    QTest::keyClick(&other, Qt::Key_Escape);
    for (int k = 0; k < 5; ++k) page.OnTimer(CLocView::kCountTimer);
    const QImage stopped = page.BackingImage().copy();
    EXPECT_FALSE(ready()) << type;
    EXPECT_FALSE(counts()) << type;
    if (type == 20) {
      const LocMeanMechanism& mean = *page.MeanMechanism();
      EXPECT_TRUE(mean.Stopped());
      EXPECT_TRUE(mean.Events().empty() && mean.Arrivals().empty());
      EXPECT_TRUE(mean.Counts(0) == std::vector<std::int32_t>(4 * kMecaCells, 0));
    } else {
      EXPECT_TRUE(page.PairCounts()->Stopped());
      EXPECT_EQ(page.PairCounts()->Events(), 0);
    }
    EXPECT_FALSE(stopped == whole) << type;
    EXPECT_FALSE(stopped == counting) << type;  // it says so

    page.OnUpdate(nullptr, HINT_LOC, nullptr);
    EXPECT_FALSE(page.BackingImage() == whole) << type;
    EXPECT_TRUE(counts()) << type;
    int ticks = 0;
    for (; ticks < 1000 && counts(); ++ticks) page.OnTimer(CLocView::kCountTimer);
    EXPECT_TRUE(ready()) << type;
    EXPECT_TRUE(page.BackingImage() == whole) << type;
  }
}

// The pair counts begun, then a record written before they are whole: they begin again
// from the list as it is and hold what a count at once gives.
TEST(FollowedStatistics, PairCountsInPartsAreTheCountAtOnce) {
  Experiment ex(2600, 19);
  CTremviaDoc& doc = ex.doc;
  const double t0 = doc.WindowBegin(), t1 = doc.WindowEnd();
  LocPairCounts parts;
  parts.Follow(doc, t0, t1, 8, false);
  EXPECT_TRUE(parts.Counting());
  ex.Changes(2600)[2]();
  while (!parts.Step(doc, 0)) {
  }
  LocPairCounts anew;
  anew.Follow(doc, t0, t1, 8);
  auto integrals = [](LocPairCounts& p) {
    double logR[kLocRadii];
    double rows[24][kLocRadii] = {};
    float L = 0;
    int K = 0;
    const int n = p.Integrals(0.5f, &L, logR, rows, &K, 2, 22);
    std::vector<double> G(&rows[0][0], &rows[0][0] + 24 * kLocRadii);
    G.push_back(n);
    G.push_back(L);
    return G;
  };
  EXPECT_TRUE(integrals(parts) == integrals(anew));
}

// File > Export Picture while the page counts: the count is made whole first, in slices
// (progress in the second pane, never over the first pane's account), and the file holds
// the picture of a page that counted at once; a key pressed during the count stops it and
// nothing is written, and the page shows what came of the count either way.
TEST(FollowedStatistics, ExportWhileCountingGivesTheWholeCountOrNothing) {
  plat::testing::EnsureQtApp();
  using plat::testing::Prompt;
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/hypo_count_export";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const int type : {20, 15}) {
    // The pair count's least part is 512 events a thread: twice as many and more, so that
    // it takes parts.
    const int n = type == 20 ? 2300 : 1024 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 1000;
    Experiment ex(n, 23);
    CTremviaDoc& doc = ex.doc;
    doc.m_pHypo->m_nPlotType = type;
    CLocView atOnce;
    atOnce.m_nCountInSlicesFrom = SIZE_MAX;
    atOnce.SetData(&doc);
    atOnce.resize(800, 600);
    atOnce.OnInitialUpdate();
    const QImage whole = atOnce.BackingImage().copy();
    const std::vector<BYTE> wholeEmf = atOnce.MakeEMF();
    ASSERT_FALSE(wholeEmf.empty());

    plat::testing::ScriptedUi ui;
    CLocView page;
    page.m_nCountInSlicesFrom = 1000;
    page.m_fCountSliceSeconds = 0;
    page.SetData(&doc);
    page.resize(800, 600);
    page.OnInitialUpdate();
    const QImage counting = page.BackingImage().copy();
    auto counts = [&] {
      return type == 20 ? page.MeanMechanism()->Counting() : page.PairCounts()->Counting();
    };
    auto ready = [&] { return type == 20 ? page.MeanMechanism()->Ready() : page.PairCounts()->Ready(); };
    ASSERT_TRUE(counts()) << type;
    ui.SetPaneText(0, "Event 5 marked as EM", false);  // a command's account

    // Stopped after its first slice: no file dialog, no file, the page says so.
    const std::string path = dir + "/page" + std::to_string(type) + ".emf";
    ui.InputPendingAfter(0);
    page.OnCmdMsg(CLocView::ID_FILE_EXPORT_PICTURE, nullptr);
    EXPECT_EQ(ui.InputPolls(), 1) << type;
    EXPECT_TRUE(ui.Shown().empty()) << type;
    EXPECT_FALSE(std::filesystem::exists(path)) << type;
    EXPECT_FALSE(counts() || ready()) << type;
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().pane, 0);
    EXPECT_EQ(ui.PaneTexts().back().text, "Page not exported: counting stopped by a key");
    const QImage stopped = page.BackingImage().copy();
    EXPECT_FALSE(stopped == counting || stopped == whole) << type;

    // Counted whole: the file is the whole count's picture, and so is the page.
    const std::size_t before = ui.PaneTexts().size();
    ui.ExpectFileDialog(Prompt::SaveFile, "", path);
    page.OnCmdMsg(CLocView::ID_FILE_EXPORT_PICTURE, nullptr);
    EXPECT_TRUE(ready()) << type;
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == wholeEmf) << type;
    EXPECT_TRUE(page.BackingImage() == whole) << type;
    bool progress = false;
    for (std::size_t k = before; k < ui.PaneTexts().size(); ++k) {
      const plat::testing::PaneText& t = ui.PaneTexts()[k];
      if (t.pane == 0) {
        EXPECT_EQ(t.text.find("Counting"), std::string::npos) << t.text;
      }
      progress |= t.pane == 1 && t.text.rfind("Counting", 0) == 0;
    }
    EXPECT_TRUE(progress) << type;
    EXPECT_EQ(ui.PaneTexts().back().text, "Page saved to " + path);
  }
}

// A count made whole by a picture that waited for it (a copy or an export by another road)
// leaves a page that still said "counting": the count's timer finds nothing left to count
// and the page is drawn again. Meanwhile the count's progress never took the place of a
// command's account, and its pane is cleared when it ends.
TEST(FollowedStatistics, CountWholeByAnotherRoadRedrawsThePage) {
  plat::testing::EnsureQtApp();
  for (const int type : {20, 15}) {
    const int n = type == 20 ? 2300 : 1024 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 1000;
    Experiment ex(n, 29);
    CTremviaDoc& doc = ex.doc;
    doc.m_pHypo->m_nPlotType = type;
    CLocView atOnce;
    atOnce.m_nCountInSlicesFrom = SIZE_MAX;
    atOnce.SetData(&doc);
    atOnce.resize(800, 600);
    atOnce.OnInitialUpdate();
    const QImage whole = atOnce.BackingImage().copy();

    plat::testing::ScriptedUi ui;
    CLocView page;
    page.m_nCountInSlicesFrom = 1000;
    page.m_fCountSliceSeconds = 0;
    page.SetData(&doc);
    page.resize(800, 600);
    page.OnInitialUpdate();
    ASSERT_FALSE(page.BackingImage() == whole) << type;
    ui.SetPaneText(0, "Event 5 marked as EM", false);
    page.OnTimer(CLocView::kCountTimer);
    EXPECT_FALSE(page.MakeEMF().empty());  // waits for the count
    page.OnTimer(CLocView::kCountTimer);
    EXPECT_TRUE(page.BackingImage() == whole) << type;
    std::size_t accounts = 0;
    for (const plat::testing::PaneText& t : ui.PaneTexts()) accounts += t.pane == 0;
    EXPECT_EQ(accounts, 1u) << type;
    ASSERT_FALSE(ui.PaneTexts().empty());
    EXPECT_EQ(ui.PaneTexts().back().pane, 1) << type;
    EXPECT_EQ(ui.PaneTexts().back().text, "") << type;
  }
}

}  // namespace

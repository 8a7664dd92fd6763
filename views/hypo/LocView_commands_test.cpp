#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <functional>
#include <tuple>
#include <set>

#include "platform/CrtRand.h"
#include "platform/Strings.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/QtUi.h"
#include "platform/testing/FakeShell.h"
#include "platform/testing/FakeSound.h"
#include "platform/testing/ScriptedUi.h"
#include "views/hypo/LocView.h"
#include "views/hypo/LocView_plots_testkit.h"

namespace fs = std::filesystem;
using plat::DcOp;
using plat::DcOpKind;
using plat::testing::Prompt;

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string TempDir(const std::string& name) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/hypo_" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A summary of a drawing that does not depend on where the markers' jitter put them.
std::string Summary(const plat::RecordingDc& dc) {
  std::ostringstream s;
  for (const DcOp& op : dc.Ops()) {
    s << static_cast<int>(op.kind) << ":" << op.state.brush.Color() << ":" << op.state.pen.Color();
    if (op.kind == DcOpKind::Text) s << ":" << op.text;
    s << "\n";
  }
  return s.str();
}

// Answers the next modal property sheet: fills the named fields and presses OK, or
// presses Cancel; `offered` receives the fields' texts as the sheet showed them.
void AnswerSheet(std::map<std::string, std::string> fields, bool ok,
                 std::map<std::string, std::string>* offered) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* sheet = QApplication::activeModalWidget();
    if (!sheet) return;
    timer->stop();
    timer->deleteLater();
    for (QLineEdit* e : sheet->findChildren<QLineEdit*>()) {
      const std::string id = e->objectName().toStdString();
      (*offered)[id] = e->text().toStdString();
      if (fields.count(id)) e->setText(QString::fromStdString(fields.at(id)));
    }
    sheet->findChild<QPushButton*>(ok ? "1" : "2")->click();
  });
  timer->start(10);
}

// The page over `doc` as its window first shows it.
void ShowPage(TestLocView& view, CTremviaDoc& doc) {
  view.SetData(&doc);
  view.resize(800, 600);
  view.OnInitialUpdate();
}

}  // namespace

// Play-back.
TEST_F(HypoPage, PlayBackLeavesEachEventInTheColourOfItsAge) {
  // 150 events 1 s apart on a grid of the map panel, apart enough to be probed alone.
  for (int i = 0; i < 150; ++i) Add(-18.2f + 2.6f * (i % 15), -11.7f + 2.6f * (i / 15), 0, 1.0 + i);
  view.BackingImage();  // the plot as painted sets the drawing state
  view.m_nPlayPos = 0;
  plat::testing::ScriptedUi ui;
  plat::testing::FakeSound sound;
  view.PlayBack();
  EXPECT_EQ(view.m_nPlayPos, -1);
  EXPECT_EQ(ui.InputPolls(), 150);
  ASSERT_EQ(view.waits.size(), 149u);
  EXPECT_EQ(view.waits.front(), 10);  // 1 s at speed 10
  const QImage& img = view.ClientImage();
  for (int i = 0; i < 150; ++i) {
    const AEEventEntry& e = *doc.m_EventList[i];
    const POINT p = Device({view.m_ptPanel[0].x + static_cast<int>(100 * e.x),
                            view.m_ptPanel[0].y + static_cast<int>(100 * e.y)});
    const QRgb expected = i == 149              ? qRgb(255, 0, 0)
                          : (i >= 1 && i <= 49) ? qRgb(92, 64, 64)
                                                : qRgb(0, 0, 255);
    EXPECT_EQ(img.pixel(p.x, p.y), expected) << "step " << i;
  }
}

TEST_F(HypoPage, PlayBackSoundsByMagnitudeWaitsByTimeAndStopsOnInput) {
  for (int k = 0; k < 5; ++k)
    doc.m_pSideBuf[k] = std::make_unique<std::vector<BYTE>>(1, static_cast<BYTE>(k));
  struct Ev {
    double t;
    float Mw;
  } events[] = {{5, 0.5f}, {205, 2.0f}, {205.0625, 3.99f}, {215.0625, 4.0f}, {216, 7.0f}};
  for (const Ev& e : events) Add(0, 0, 0, e.t, 10, 1, e.Mw);
  Add(0, 0, 0, 1500);  // after the window: never played
  view.BackingImage();
  plat::testing::FakeSound sound;
  {
    plat::testing::ScriptedUi ui;
    view.m_nPlayPos = 0;
    view.PlayBack();
  }
  std::vector<int> heard;
  for (const auto& p : sound.played) heard.push_back(p.wav.at(0) + (p.async ? 10 : 0));
  EXPECT_EQ(heard, (std::vector<int>{1, 2, 3, 4, 4, 10}));     // slot 0 at the end, not waited for
  EXPECT_EQ(view.waits, (std::vector<int>{1000, 0, 100, 9}));  // 200 s capped at 1000 units
  // Speed 5 halves the waits; a click after the second step ends the play-back there.
  view.waits.clear();
  sound.played.clear();
  view.m_nPlaySpeed = 5;
  view.m_nPlayPos = 0;
  plat::testing::ScriptedUi ui;
  ui.InputPendingAfter(2);
  view.PlayBack();
  EXPECT_EQ(view.waits, (std::vector<int>{1000, 0}));
  EXPECT_EQ(sound.played.size(), 3u);
  EXPECT_EQ(view.m_nPlayPos, -1);
}

// Each wait of a play-back runs the window's timers, whose stores take entries out of the
// list (and free them) or read it anew: the play-back goes on through the list as it now
// stands, from the event in hand, and ends when that event has left the list. Events
// taken out are neither drawn nor sounded.
TEST_F(HypoPage, PlayBackFollowsAListThatShrinksWhileItWaits) {
  for (int k = 0; k < 5; ++k)
    doc.m_pSideBuf[k] = std::make_unique<std::vector<BYTE>>(1, static_cast<BYTE>(k));
  const struct {
    const char* what;
    std::vector<std::uint32_t> leave;  // the records taken out at the first wait
    int atWait;
    std::vector<int> heard;  // sound slots, slot 0 last and not waited for (+10)
  } cases[] = {
      {"the next two leave", {1, 2}, 1, {1, 3, 4, 10}},
      {"all after the next leave", {2, 3, 4}, 1, {1, 2, 10}},
      {"the event in hand leaves", {1}, 2, {1, 2, 10}},
      {"the list is emptied", {0, 1, 2, 3, 4}, 1, {1, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    doc.ClearEventList();
    const float mw[] = {1, 2, 2.5f, 3, 4};  // sound slots 1, 2, 2, 3, 4
    for (int i = 0; i < 5; ++i) Add(-12.0f + 6 * i, 0, 0, 10.0 + i, 10, 1, mw[i]);
    view.BackingImage();
    view.waits.clear();
    view.onWait = [&](int waits) {
      if (waits == c.atWait)
        for (std::uint32_t r : c.leave) doc.RemoveEventEntry(r);
    };
    plat::testing::FakeSound sound;
    plat::testing::ScriptedUi ui;
    view.m_nPlayPos = 0;
    view.PlayBack();
    std::vector<int> heard;
    for (const auto& p : sound.played) heard.push_back(p.wav.at(0) + (p.async ? 10 : 0));
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(view.m_nPlayPos, -1);
  }
  view.onWait = nullptr;
}

TEST_F(HypoPage, PlayBackRequestWaitsForEventsAndRunsAfterTheDrawing) {
  plat::testing::ScriptedUi ui;
  plat::testing::FakeSound sound;
  view.OnCmdMsg(CLocView::ID_LOC_PLAYBACK200, nullptr);
  EXPECT_EQ(view.m_nPlaySpeed, 5);
  EXPECT_EQ(host.Hints(), std::vector<LONG>{HINT_LOC});
  for (int round = 0; round < 2; ++round) {  // an empty list keeps the request pending
    view.OnUpdate(nullptr, HINT_LOC, nullptr);
    view.BackingImage();
    QApplication::processEvents();
    EXPECT_EQ(view.m_nPlayPos, 0);
  }
  Add(0, 0, 0, 10);
  Add(0, 0, 0, 30);
  view.OnUpdate(nullptr, HINT_LOC, nullptr);
  view.BackingImage();
  EXPECT_TRUE(view.waits.empty());  // not inside the drawing
  QApplication::processEvents();
  EXPECT_EQ(view.waits, std::vector<int>{100});
  EXPECT_EQ(view.m_nPlayPos, -1);
  // Stop clears a request before it starts.
  view.OnCmdMsg(CLocView::ID_LOC_PLAYBACK100, nullptr);
  view.OnCmdMsg(CLocView::ID_LOC_STOPPLAYBACK, nullptr);
  EXPECT_EQ(view.m_nPlayPos, -1);
}

// After a play-back, whether a click stopped it or it ran to its end, every repaint shows
// the plot again; after a click the window repaints by itself.
TEST_F(HypoPage, PageIsDrawnAgainAfterPlayBack) {
  plat::QtServicesInstaller qtServices;  // the real input probe
  doc.m_pHypo->m_nColorMode = 2;          // filled markers in one grey
  doc.m_pHypo->m_fHypoScale = 150;
  for (int i = 0; i < 6; ++i) Add(-15.0f + 6 * i, 0, 0, 10.0 + i);
  for (const bool click : {true, false}) {
    SCOPED_TRACE(click ? "stopped by a click" : "run to its end");
    view.waits.clear();
    view.onWait = [&](int waits) {
      if (!click || waits != 2) return;
      const QPointF at(20, 20);
      QCoreApplication::postEvent(&view, new QMouseEvent(QEvent::MouseButtonPress, at, at, at,
                                                         Qt::LeftButton, Qt::LeftButton,
                                                         Qt::NoModifier));
      QCoreApplication::postEvent(&view, new QMouseEvent(QEvent::MouseButtonRelease, at, at, at,
                                                         Qt::LeftButton, Qt::NoButton,
                                                         Qt::NoModifier));
    };
    view.OnCmdMsg(CLocView::ID_LOC_PLAYBACK100, nullptr);
    view.OnUpdate(nullptr, HINT_LOC, nullptr);
    view.BackingImage();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(view.m_nPlayPos, -1);
    EXPECT_EQ(view.waits.size(), click ? 2u : 5u);
    const POINT event1 = Device({view.m_ptPanel[0].x - 900, view.m_ptPanel[0].y});
    if (click) {
      // Stopped by the user: the window gives the plot back without waiting for an
      // exposure.
      const QImage& img = view.BackingImage();
      EXPECT_EQ(img.pixel(event1.x, event1.y), qRgb(136, 136, 136));
    }
    for (int paint = 0; paint < 2; ++paint) {  // an exposure repaints the page
      view.Invalidate(TRUE);
      const QImage& img = view.BackingImage();
      EXPECT_EQ(img.pixel(event1.x, event1.y), qRgb(136, 136, 136)) << "paint " << paint;
    }
  }
}

// Commands.
TEST_F(HypoPage, LoadSelectionOffersTheCatalogueAndRebuildsTheListOnOkOnly) {
  Add(0, 0, 0, 10);
  std::map<std::string, std::string> offered;
  AnswerSheet({}, false, &offered);
  view.OnCmdMsg(CLocView::ID_LOC_LOADSELECTION, nullptr);
  EXPECT_EQ(offered,
            (std::map<std::string, std::string>{{"1145", "0"}, {"1465", "5"}, {"1434", "0"}}));
  EXPECT_EQ(doc.m_EventList.size(), 1u);
  EXPECT_TRUE(host.updates.empty());
  plat::testing::ScriptedUi ui;
  AnswerSheet({{"1465", "3"}}, true, &offered);
  view.OnCmdMsg(CLocView::ID_LOC_LOADSELECTION, nullptr);
  EXPECT_TRUE(doc.m_EventList.empty());  // no catalogue: nothing to list
  EXPECT_EQ(host.Hints(), std::vector<LONG>{HINT_LOC});
  // The status bar says what the list now holds, not "Ready" over an emptied plot.
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text,
            "No event of records 0 to 0 has location index 3 or more: the list is empty");
}

TEST_F(HypoPage, BadInputLeavesThePageAsItWas) {
  Add(0, 0, 0, 10);
  Add(5, 5, 5, 20);
  plat::CrtSrand(7);
  const std::string before = Summary(*Record());
  plat::testing::ScriptedUi ui;
  const std::string dir = TempDir("bad");
  // An unreadable list file.
  ui.ExpectFileDialog(Prompt::OpenFile, "Load Location data", dir + "/missing.loc");
  view.OnCmdMsg(CLocView::ID_LOC_LOADFROMFILE, nullptr);
  EXPECT_EQ(doc.m_EventList.size(), 2u);
  // A folder without ".wav" files.
  doc.m_pSideBuf[0] = std::make_unique<std::vector<BYTE>>(1, 9);
  WriteBytes(dir + "/notes.txt", "x");
  ui.ExpectFileDialog(Prompt::OpenFile, "Selects any file", dir + "/notes.txt");
  view.OnCmdMsg(CLocView::ID_LOC_LOADSOUNDS, nullptr);
  EXPECT_EQ(*doc.m_pSideBuf[0], std::vector<BYTE>{9});
  for (int k = 1; k < 5; ++k) EXPECT_FALSE(doc.m_pSideBuf[k]);
  // A missing picture behind the section panel; View > Zoom In.
  ui.ExpectFileDialog(Prompt::OpenFile, "Load Background Bitmap", dir + "/missing.bmp");
  view.OnCmdMsg(CLocView::ID_LOC_BITMAPSECT, nullptr);
  EXPECT_EQ(doc.m_pHypo->m_strDisplayText1, dir + "/missing.bmp");
  view.OnCmdMsg(CLocView::ID_VIEW_ZOOMIN, nullptr);
  EXPECT_EQ(view.m_fZoom, 2.0f);
  plat::CrtSrand(7);
  EXPECT_EQ(Summary(*Record()), before);
  EXPECT_EQ(ui.PendingExpectations(), 0u);
}

// A background picture that cannot be read is named in the first status pane, on the
// map (surface picture) and on the sections (section picture) alike.
TEST_F(HypoPage, UnreadablePictureIsNamedInTheStatusBar) {
  const std::string dir = TempDir("pictures");
  const std::string broken = dir + "/broken.bmp";
  WriteBytes(broken, "BM but no picture follows");
  Add(1, 2, -3, 10);  // the sections are drawn only with events
  for (int type : {0, 6}) {
    doc.m_pHypo->m_nPlotType = type;
    doc.m_pHypo->m_strDisplayText1 = doc.m_pHypo->m_strDisplayText2 = broken;
    plat::testing::ScriptedUi ui;
    view.Refresh();
    view.BackingImage();
    bool named = false;
    for (const auto& p : ui.PaneTexts()) named |= p.pane == 0 && p.text.find(broken) != std::string::npos;
    EXPECT_TRUE(named) << "plot type " << type;
  }
}

TEST_F(HypoPage, SoundFilesFillTheFiveSlotsInNameOrder) {
  const std::string dir = TempDir("sounds");
  for (const char* name : {"g.wav", "a.wav", "C.wav", "b.wav", "e.wav", "D.wav", "f.wav", ".x.wav"})
    WriteBytes(dir + "/" + name, name);
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Selects any file", dir + "/g.wav");
  view.OnCmdMsg(CLocView::ID_LOC_LOADSOUNDS, nullptr);
  const char* expected[] = {"a.wav", "b.wav", "C.wav", "D.wav", "e.wav"};
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(doc.m_pSideBuf[k]) << k;
    EXPECT_EQ(std::string(doc.m_pSideBuf[k]->begin(), doc.m_pSideBuf[k]->end()), expected[k]);
  }
  EXPECT_EQ(ui.Shown().at(0).filter, "Wave File(*.waw)|*.wav||");
}

TEST_F(HypoPage, ListCommandsNeedEventsAndPicturesRedrawThePage) {
  plat::testing::ScriptedUi ui;  // any file dialog shown would be unexpected
  // "Save as..." says in one box why it saves nothing, and asks for no file.
  view.OnCmdMsg(CLocView::ID_LOC_SAVEAS, nullptr);
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<std::string>{"The event list is empty: no location data to save."});
  view.OnCmdMsg(CLocView::ID_LOC_SAVERV, nullptr);
  view.OnCmdMsg(CLocView::ID_LOC_SAVEDENSITY, nullptr);
  EXPECT_EQ(ui.Shown().size(), 1u);
  view.BackingImage();
  ui.ExpectFileDialog(Prompt::OpenFile, "Load Background Bitmap", "/pictures/surface.jpg");
  view.OnCmdMsg(CLocView::ID_LOC_BITMAPSURFACE, nullptr);
  EXPECT_EQ(doc.m_pHypo->m_strDisplayText2, "/pictures/surface.jpg");
  // The page is drawn again: its kept picture would go on showing the old background.
  EXPECT_TRUE(view.IsStale());
  EXPECT_EQ(ui.PaneTexts().back().text.rfind("Surface background picture: /pictures/surface.jpg", 0),
            0u);
  ui.ExpectFileDialog(Prompt::SaveFile, "File (KV0 format)", "/x/curves.kv0");
  view.OnCmdMsg(CLocView::ID_LOC_CURVEFILE, nullptr);
  EXPECT_EQ(view.m_strCurveFile, "/x/curves.kv0");
  ui.ExpectFileDialog(Prompt::OpenFile, "Load Background Bitmap", std::nullopt);
  view.OnCmdMsg(CLocView::ID_LOC_BITMAPSECT, nullptr);
  EXPECT_TRUE(doc.m_pHypo->m_strDisplayText1.empty());
  for (UINT id : {CLocView::ID_LOC_DRAGROTATE, CLocView::ID_LOC_SPARETOGGLE}) {
    plat::CCmdUI before(id);
    view.OnCmdMsg(id, &before);
    view.OnCmdMsg(id, nullptr);
    plat::CCmdUI after(id);
    view.OnCmdMsg(id, &after);
    EXPECT_NE(before.m_nCheck, after.m_nCheck) << id;
  }
  EXPECT_EQ(view.m_bDragRotate, FALSE);
  EXPECT_TRUE(host.updates.empty());
}

// Location test catalogue.
namespace {

// A parameter file of 16 sensors on the specimen's surface: a 50 mm cube (sizes "50 50 50
// 4 CUBE") or a 50 x 100 mm cylinder ("50 100", sensors on its mantle), with the velocity entries given
// ("number seconds Vz Vx Vy"), started on 2026/12/10 at 10:00:00.
std::string TestPad(bool cylinder, const std::string& velocities) {
  std::ostringstream s;
  s << (cylinder ? "Test cylinder\n" : "Test cube\n") << "made by the test\nSensors\n0\n2000\n0\n"
    << "16 0 0\n"
    << (cylinder ? "50.0 100.0\n" : "50.0 50.0 50.0 4 CUBE\n") << "0.0 0.0 0.0\n";
  for (int k = 0; k < 16; ++k) {
    double x, y, z;
    if (cylinder) {  // "number azimuth z radius" on the mantle
      x = k * 45.0 + (k >= 8 ? 22.5 : 0);
      y = k < 8 ? -30.0 + 7 * (k % 3) : 30.0 - 8 * (k % 3);
      z = 25;
    } else {
      const int face = k % 6, side = face % 2 ? 1 : -1;
      const double u = -12 + 1.6 * k, v = ((k * 7) % 11 - 5) * 2.2;
      x = face / 2 == 0 ? 25 * side : u;
      y = face / 2 == 1 ? 25 * side : (face / 2 == 0 ? u : v);
      z = face / 2 == 2 ? 25 * side : v;
    }
    s << plat::Format("%d %.2f %.2f %.2f 1.0 +S%02d\n", k + 1, x, y, z, k + 1);
  }
  s << velocities << "X=1.0 Y=1.0 Z=1.0\nPEAK=2026/12/10 10:00:00.0\nREF=2026/12/10 "
    << "10:00:00.0\nEND=2026/12/10 12:00:00\n(end of times)\nEND\n";
  return s.str();
}

}  // namespace

// The catalogue written for the open experiment is read back by the catalogue reader with
// the experiment's parameter file: records of its own size, sources on a 5-point grid
// inside the specimen, dated a second apart from the experiment's start, and arrivals that
// the location places back on the grid point (anisotropic velocities in the cube, a
// velocity history that changes while the records pass in the cylinder).
TEST_F(HypoPage, LocationErrorEstimationWritesATestCatalogueTheLocationPlacesBack) {
  const struct {
    const char* name;
    bool cylinder;
    std::string velocities;
    int sources;  // 125 in the cube; 21 of each layer's 25 inside the cylinder's circle
  } cases[] = {
      {"cube", false, "1\n1 0 4.20 5.50 5.00\n", 125},
      {"cylinder", true, "2\n1 0 4.60 5.20 5.20\n2 100 5.60 6.20 6.20\n", 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TempDir(std::string("locerror_") + c.name);
    WriteBytes(dir + "/Exp.pad", TestPad(c.cylinder, c.velocities));
    const std::string target = dir + "/Test.aeh";
    {
      plat::testing::ScriptedUi ui;
      ASSERT_EQ(doc.m_pHypo->LoadPad(dir + "/Exp.pad", true), 1)
          << (ui.MessageTexts().empty() ? "" : ui.MessageTexts()[0]);
      ui.ExpectFileDialog(Prompt::SaveFile, "Location Error Estimation", target);
      view.OnCmdMsg(CLocView::ID_ADV_LOCERROR, nullptr);
      EXPECT_TRUE(ui.MessageTexts().empty());
      ASSERT_FALSE(ui.PaneTexts().empty());
      EXPECT_EQ(ui.PaneTexts().back().text,
                plat::Format("Location test catalogue written: %d sources inside the specimen, "
                             "16 arrivals each in 416-byte records, %s",
                             c.sources, target.c_str()));
    }
    EXPECT_TRUE(host.updates.empty());
    EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(c.sources) * (128 + 18 * 16));

    // The experiment's parameter file beside it opens it as its catalogue.
    fs::copy_file(dir + "/Exp.pad", dir + "/Test.pad");
    plat::testing::ScriptedUi ui;
    CAEHypo reader;
    ASSERT_EQ(reader.LoadPad(dir + "/Test.pad", false), 1);
    ASSERT_EQ(reader.GetNumAE(), c.sources);
    EXPECT_TRUE(ui.MessageTexts().empty());
    const float extent[3] = {50, 50, c.cylinder ? 100.0f : 50.0f};
    const auto grid = [&](float v, int axis) {  // v on one of the 5 grid points of its axis
      const double j = (v / extent[axis] + 0.5) * 5 - 0.5;
      return std::fabs(j - std::round(j)) < 1e-4 && j > -0.5 && j < 4.5;
    };
    std::set<std::tuple<float, float, float>> places;
    for (int i = 0; i < c.sources; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(reader.GetAEH(i), 1);
      const AEHRecord rec = reader.m_Rec;
      EXPECT_TRUE(grid(rec.fX, 0) && grid(rec.fY, 1) && grid(rec.fZ, 2))
          << rec.fX << " " << rec.fY << " " << rec.fZ;
      EXPECT_TRUE(reader.InsideSpecimen(rec.fX, rec.fY, rec.fZ));
      places.insert({rec.fX, rec.fY, rec.fZ});
      EXPECT_EQ(rec.nFlags, AEH_FLAG_LOCATED);
      EXPECT_EQ(rec.nArrivals, 16);
      EXPECT_EQ(rec.nTimeSec, i);
      EXPECT_EQ(std::vector<int>({rec.nYear, rec.nMonth, rec.nDay, rec.nHour, rec.nMinute,
                                  rec.nSecond}),
                std::vector<int>({2026 & 0xFF, 12, 10, 10, i / 60, i % 60}));
      // Relocated from nothing but its arrivals.
      reader.m_Rec.fX = reader.m_Rec.fY = reader.m_Rec.fZ = reader.m_Rec.fT0 = 0.0f;
      reader.m_Rec.fVx = reader.m_Rec.fVy = reader.m_Rec.fVz = 0.0f;
      ASSERT_EQ(reader.LocateCurrent(), 1);
      EXPECT_NEAR(reader.m_Rec.fX, rec.fX, 0.02);
      EXPECT_NEAR(reader.m_Rec.fY, rec.fY, 0.02);
      EXPECT_NEAR(reader.m_Rec.fZ, rec.fZ, 0.02);
      EXPECT_NEAR(reader.m_Rec.fT0, 0.0, 0.01);
      EXPECT_TRUE(reader.IsLocated(reader.m_Rec));
    }
    EXPECT_EQ(places.size(), static_cast<std::size_t>(c.sources));
  }
}

// Without an experiment, or with one that has no sensors, one box says why; no file is
// asked for or written.
TEST_F(HypoPage, LocationErrorEstimationRefusesWithoutExperimentOrSensors) {
  const std::string dir = TempDir("locerror_refused");
  const struct {
    const char* name;
    std::function<void(CAEHypo&)> set;
    const char* said;
  } cases[] = {
      {"no parameter file", [](CAEHypo&) {}, "no experiment is open"},
      {"no sensors",
       [&](CAEHypo& h) {
         WriteBytes(dir + "/Exp.pad", TestPad(false, "1\n1 0 5.5\n"));
         ASSERT_EQ(h.LoadPad(dir + "/Exp.pad", true), 1);
         h.m_nSensors = 0;
       },
       "has no sensors"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::testing::ScriptedUi ui;
    c.set(*doc.m_pHypo);
    view.OnCmdMsg(CLocView::ID_ADV_LOCERROR, nullptr);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0].rfind("No location test catalogue can be made: ", 0), 0u);
    EXPECT_NE(ui.MessageTexts()[0].find(c.said), std::string::npos) << ui.MessageTexts()[0];
    EXPECT_EQ(ui.Shown().size(), 1u);  // no file dialog
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_TRUE(host.updates.empty());
}

// VRML page.
namespace {

std::string WorldHead(const char* cylinder) {
  return std::string(
             "#VRML V2.0 Tremvia\nBackground {\n  groundColor 0.5 0.5 0.5\n  skyColor    0.6 0.6 "
             "0.8\n"
             "}\n\nDEF VP Viewpoint {\n  position 0 0 150\n}\n\nShape {\n  appearance Appearance "
             "{\n"
             "    material Material {\n      transparency 0.4\n      diffuseColor  0.2 0.2 1\n"
             "      specularColor 1 1 1\n      shininess     1\n    }\n  }\n") +
         cylinder +
         "}\n\nShape {\n  appearance Appearance {\n    material Material {\n"
         "      diffuseColor  0 0 0\n      shininess     1\n    }\n  }\n"
         "  geometry Box { size   60 1 1}\n}\n\nTransform {\n  translation 30 0 0\n  children [\n"
         "    Shape {\n      appearance Appearance {\n        material Material {}\n      }\n"
         "      geometry Text { \n        string \"X\" \n        fontStyle FontStyle { size 5}\n"
         "      }\n    }\n  ]\n}\n\n";
}

std::string Hypocentre(const char* translation) {
  return std::string("Transform {\n") + translation +
         "  children [\n    Shape {\n      appearance Appearance {\n        material Material {\n"
         "          diffuseColor  1 1 0\n        }\n      }\n      geometry Box { size 2 4 2}\n"
         "    }\n  ]\n}\n\n";
}

std::string Sensor(const std::string& placement, const char* colour, const char* geometry) {
  return "Transform {\n" + placement +
         "  children [\n    Shape {\n      appearance Appearance {\n        material Material {\n" +
         colour + "        }\n      }\n" + geometry + "    }\n  ]\n}\n\n";
}

}  // namespace

TEST_F(HypoPage, VrmlWorldOfTheCurrentRecord) {
  CAEHypo& h = *doc.m_pHypo;
  AEHRecord& rec = h.m_Rec;
  rec.fX = 1.5f;
  rec.fY = -2.25f;
  rec.fZ = 10;
  h.m_nSensors = 0;
  const std::string head = WorldHead("  geometry Cylinder { radius   25 height  100}\n");
  const std::string box = Hypocentre("  translation  1.50 10.00  2.25\n");
  EXPECT_EQ(LocView_VrmlWorld(h, nullptr), head + box);
  // A rectangular specimen is a box of its sides (the world's y axis along its length).
  for (int shape : {1, 4}) {
    h.m_nShape = shape;
    h.m_fSizeX = 50;
    h.m_fSizeY = 40;
    EXPECT_EQ(LocView_VrmlWorld(h, nullptr),
              WorldHead("  geometry Box { size   50  100   40}\n") + box)
        << shape;
  }
  h.m_nShape = 0;

  // Two sensors with arrivals (the first on the upper end face), one without.
  h.m_nSensors = 3;
  h.m_pSensorXYZ[0] = {0, 0, 50};
  h.m_pSensorXYZ[1] = {25, 0, 10};
  h.m_pSensorXYZ[2] = {0, -25, -20};
  rec.nArrivals = 2;
  rec.nSensor[0] = 1;
  rec.nSensor[1] = 0;
  rec.nSensor[2] = 2;
  CAEWave wave;
  wave.Allocate(3, 16, 1);
  wave.m_pPickSN = {50, 2, 7};
  wave.m_pPolarity = {-1, 1, 1};
  const std::string expected =
      head + box +
      Sensor("  rotation -0.00 0 -25.00 1.57\n  translation 25.00 10.00 -0.00\n",
             "          diffuseColor  1 0 0\n",
             "      geometry Cylinder { radius 0.5 height 0.5}\n") +
      Sensor("  translation  0.00 50.00 -0.00\n", "          diffuseColor  0 0 1\n",
             "      geometry Cylinder { radius 2.5 height 0.5}\n") +
      Sensor("  rotation 25.00 0 -0.00 1.57\n  translation  0.00 -20.00 25.00\n",
             "          diffuseColor  0.5 0.5 0.5\n",
             "      geometry Cylinder { radius 1 height 0.5}\n");
  EXPECT_EQ(LocView_VrmlWorld(h, &wave), expected);
  // With no event loaded (or another one) the record's own arrivals give the first
  // motions and S/N, slot by slot, as the "Foc" page draws them.
  rec.nPolarity[0] = -1;
  rec.fSN[0] = 8;
  rec.nPolarity[1] = 1;
  rec.fSN[1] = 40;
  const std::string fromRecord =
      head + box +
      Sensor("  rotation -0.00 0 -25.00 1.57\n  translation 25.00 10.00 -0.00\n",
             "          diffuseColor  0 0 1\n",
             "      geometry Cylinder { radius 2.0 height 0.5}\n") +
      Sensor("  translation  0.00 50.00 -0.00\n", "          diffuseColor  1 0 0\n",
             "      geometry Cylinder { radius 2.5 height 0.5}\n") +
      Sensor("  rotation 25.00 0 -0.00 1.57\n  translation  0.00 -20.00 25.00\n",
             "          diffuseColor  0.5 0.5 0.5\n",
             "      geometry Cylinder { radius 1 height 0.5}\n");
  EXPECT_EQ(LocView_VrmlWorld(h, nullptr), fromRecord);
  CAEWave none;
  EXPECT_EQ(LocView_VrmlWorld(h, &none), fromRecord);
  wave.m_nEvent = rec.nIndex + 1;
  EXPECT_EQ(LocView_VrmlWorld(h, &wave), fromRecord);
  wave.m_nEvent = rec.nIndex;
  // An arrival slot whose sensor index lies beyond the arrival count is still an
  // arrival; a sensor index outside the sensor table is placed at the origin, not read
  // from beyond the table.
  rec.nSensor[0] = 2;
  rec.nSensor[2] = 1;
  EXPECT_EQ(LocView_VrmlWorld(h, nullptr).find("diffuseColor  0.5 0.5 0.5\n"),
            LocView_VrmlWorld(h, nullptr).rfind("diffuseColor  0.5 0.5 0.5\n"));
  EXPECT_EQ(LocView_VrmlWorld(h, nullptr).find("diffuseColor  0.5 0.5 0.5\n"),
            LocView_VrmlWorld(h, nullptr).rfind("diffuseColor"));
  rec.nSensor[2] = 100;
  EXPECT_NE(LocView_VrmlWorld(h, &wave).find("  translation  0.00  0.00 -0.00\n"),
            std::string::npos);
}

// A current record that holds no located event (an experiment numbered from 950, before
// an event is opened) is refused with a box before any dialog: its world would show every
// sensor at the first one's place and a hypocentre that no event has.
TEST_F(HypoPage, VrmlOfARecordWithoutALocatedEventIsRefused) {
  const std::string dir = TempDir("vrml_blank");
  doc.m_pHypo->m_Rec = AEHRecord{};
  plat::testing::ScriptedUi ui;
  plat::testing::FakeShell shell;
  view.OnCmdMsg(CLocView::ID_LOC_VRML, nullptr);
  const std::vector<std::string> boxes = ui.MessageTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("holds no located event"), std::string::npos) << boxes[0];
  for (const auto& p : ui.Shown()) EXPECT_NE(p.kind, Prompt::SaveFile);
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(HypoPage, VrmlPageEmbedsTheWorldWrittenBesideItAndIsOpened) {
  doc.m_pHypo->m_Rec.nFlags |= AEH_FLAG_LOCATED;
  doc.m_pHypo->m_nSensors = 0;
  doc.m_pHypo->m_strTitle = "Granite 3";
  const std::string dir = TempDir("vrml");
  plat::testing::ScriptedUi ui;
  plat::testing::FakeShell shell;
  ui.ExpectFileDialog(Prompt::SaveFile, "Create VRML file", dir + "/ev.htm");
  view.OnCmdMsg(CLocView::ID_LOC_VRML, nullptr);
  EXPECT_EQ(ReadBytes(dir + "/ev.htm"),
            "<HTML>\n<HEAD>\n<TITLE>Create by Tremvia, Arno Tam</TITLE>\n</HEAD>\n"
            "<BODY BGCOLOR=ffffff TEXT=000000>\n<CENTER>\n<H1>Granite 3</H1>\n"
            "<EMBED src=ev.wrl width=500 height=500>\n</EMBED>\n</TD>\n</TR>\n");
  EXPECT_EQ(ReadBytes(dir + "/ev.wrl"), LocView_VrmlWorld(*doc.m_pHypo, nullptr));
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].verb, "open");
  EXPECT_EQ(shell.calls[0].file, dir + "/ev.htm");
  EXPECT_EQ(shell.calls[0].showCmd, plat::SW_SHOWMAXIMIZED);
  ASSERT_FALSE(ui.PaneTexts().empty());
  EXPECT_EQ(ui.PaneTexts().back().text,
            "VRML page written and opened: " + dir + "/ev.htm with ev.wrl");
  // A page that no program shows was still written, and the status bar says both.
  shell.succeed = false;
  ui.ExpectFileDialog(Prompt::SaveFile, "Create VRML file", dir + "/ev2.htm");
  view.OnCmdMsg(CLocView::ID_LOC_VRML, nullptr);
  EXPECT_EQ(ui.PaneTexts().back().pane, 0);
  EXPECT_EQ(ui.PaneTexts().back().text,
            "VRML page written: " + dir + "/ev2.htm with ev2.wrl; no program was found to show it");
  EXPECT_TRUE(fs::exists(dir + "/ev2.wrl"));
  ui.ExpectFileDialog(Prompt::SaveFile, "Create VRML file", std::nullopt);
  view.OnCmdMsg(CLocView::ID_LOC_VRML, nullptr);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 4);
  EXPECT_TRUE(host.updates.empty());
}

// The page on a QImage at 96 dpi, kept as a PNG for inspection.
TEST_F(HypoPage, ThreeProjectionPageOnAnImage) {
  doc.m_pHypo->m_fHypoScale = 150;
  doc.m_pHypo->m_nColorMode = 2;  // filled markers in one grey
  Add(10, 10, 0, 10);
  view.RenderPageToDIB();
  const QImage page = plat::PackedDibToImage(view.m_hDIB.data(), view.m_hDIB.Size());
  ASSERT_FALSE(page.isNull());
  page.save(QString::fromStdString(std::string(TV_TEST_TMPDIR) + "/hypo_projections.png"));
  auto px = [&](double xPage, double yPage) {  // page units to the picture's pixels
    return page.pixel(static_cast<int>(xPage * 96 / 2540), static_cast<int>(-yPage * 96 / 2540));
  };
  const POINT P1 = view.m_ptPanel[0];
  EXPECT_EQ(P1.x, 3000 + 7500 + 500);
  EXPECT_EQ(P1.y, -7000);
  EXPECT_EQ(px(P1.x + 1000, P1.y + 1000), qRgb(136, 136, 136));  // the marker in the map
  EXPECT_EQ(px(P1.x - 1500, P1.y - 1000), qRgb(255, 255, 255));  // inside the circle
  bool outline = false;  // the circle's left edge, within a pixel
  for (int dx = -26; dx <= 26; dx += 26) outline |= px(P1.x - 2500 + dx, P1.y) == qRgb(32, 32, 32);
  EXPECT_TRUE(outline);
  EXPECT_EQ(px(P1.x + 2750, P1.y + 800), qRgb(255, 255, 255));  // between the panels
}

// Drawing must not touch the catalogue or the engine's current record.
TEST(HypoPageCatalogue, DrawingLeavesTheCatalogueAndTheCurrentRecordAlone) {
  plat::testing::EnsureQtApp();
  const std::string dir = TempDir("cube");
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(OpenSynthCube(doc, dir));
  CAEHypo& h = *doc.m_pHypo;
  ASSERT_GT(h.GetNumAE(), 2);
  ASSERT_TRUE(doc.BuildEventList(0, h.GetNumAE(), 0, 0));
  ASSERT_FALSE(doc.m_EventList.empty());
  h.m_nLocReserved = 1;  // read the selected events' headers while drawing
  h.m_nMinArrivals = 0;
  ASSERT_TRUE(h.GetAEH(0));
  const AEHRecord current = h.m_Rec;
  const std::string catalogue = ReadBytes(dir + "/Cube.aeh");
  TestLocView view;
  ShowPage(view, doc);
  for (int type : {6, 1}) {
    h.m_nPlotType = type;
    view.OnUpdate(nullptr, HINT_LOC, nullptr);
    view.BackingImage();
    plat::RecordingDc dc;
    dc.SetMapMode(MM_HIMETRIC);
    view.DrawWithViewFont(&dc);
    EXPECT_FALSE(dc.Ops().empty()) << type;
    EXPECT_EQ(std::memcmp(&h.m_Rec, &current, sizeof current), 0) << type;
  }
  doc.m_pHypo.reset();  // closes the catalogue
  EXPECT_EQ(ReadBytes(dir + "/Cube.aeh"), catalogue);

  // A double click on an event whose waveform file is there loads it and tells the pages.
  const AEEventEntry& e = *doc.m_EventList.at(1);
  view.AddHit(&e, 6000, -6000);
  plat::RecordingDc probe;
  view.OnPrepareDC(&probe);
  POINT client{6000, -6000};
  probe.LPtoDP(&client);
  host.updates.clear();
  view.OnLButtonDblClk(0, client);
  EXPECT_EQ(host.Hints(), std::vector<LONG>{15});
  EXPECT_EQ(doc.m_nCurAE, e.record);
  EXPECT_EQ(doc.m_pWave->m_nEvent, e.record);
}

namespace {

// Record k of the open catalogue as `change` leaves it, written and listed as a store is.
void StoreChanged(CTremviaDoc& doc, int k, const std::function<void(AEHRecord&)>& change) {
  CAEHypo& h = *doc.m_pHypo;
  AEHRecord r{};
  ASSERT_TRUE(h.GetAEH(k, &r));
  change(r);
  r.nIndex = k;
  h.m_Rec = r;
  ASSERT_TRUE(h.PutAEH(k, false));
  doc.ListRecordsAsStored({k});
}

// Every record of the open catalogue up to `records` rewritten by `place` (given the
// record's number), each as a store writes it.
void PlaceEach(CTremviaDoc& doc, int records, const std::function<void(int, AEHRecord&)>& place) {
  for (int k = 0; k < records; ++k) StoreChanged(doc, k, [&](AEHRecord& r) { place(k, r); });
}

// The page drawn, then `stores` made as an update for the other pages reaches it: whether it
// drew over its picture (a pixel of the page's corner, far from every change, keeps what
// was put there) and whether that picture is the one a drawing of the whole page gives.
struct DrawnChange {
  bool over;
  bool whole;
  bool hits = true;  // the hit records are those of the whole drawing
};

// The page's hit records, up to the first not drawn.
std::vector<std::tuple<int, int, int>> HitsOf(const TestLocView& view) {
  std::vector<std::tuple<int, int, int>> out;
  for (const LocHitRecord& r : view.m_pHits) {
    if (!r.drawn) break;
    out.emplace_back(r.record, r.x, r.y);
  }
  return out;
}
DrawnChange DrawChange(TestLocView& view, const std::function<void()>& stores) {
  view.Refresh();
  view.BackingImage();
  QImage& picture = const_cast<QImage&>(view.PagePicture());
  const QRgb corner = picture.pixel(1, 1);
  picture.setPixel(1, 1, qRgb(1, 2, 3));
  stores();
  // As after every update of the document: the page follows the list.
  view.OnUpdate(nullptr, HINT_WAVE, nullptr);
  view.FollowList();
  view.BackingImage();
  DrawnChange d{view.PagePicture().pixel(1, 1) == qRgb(1, 2, 3), false};
  picture.setPixel(1, 1, corner);
  const QImage drawn = view.PagePicture().copy();
  const auto hits = HitsOf(view);
  view.Refresh();
  view.BackingImage();
  d.whole = drawn == view.PagePicture();
  d.hits = hits == HitsOf(view);
  return d;
}

}  // namespace

// Records written after the page was drawn (a mark, a move to the specimen's edge, a noise
// mark that takes the event out of the list and changes the counts, two at once) reach the
// three projections as an update for the other pages: the page draws only the places they
// reach over its picture (a pixel far from them keeps what was put there), and the picture
// is the one a drawing of the whole page gives. A change of the colour bar's range draws
// the whole page.
TEST(HypoPageCatalogue, ChangedEntriesDrawnOverThePictureGiveTheWholeDrawing) {
  plat::testing::EnsureQtApp();
  const std::string dir = TempDir("cube_changes");
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(OpenSynthCube(doc, dir));
  CAEHypo& h = *doc.m_pHypo;
  const int records = h.GetNumAE();
  ASSERT_GE(records, 12);
  PlaceEach(doc, records, [](int k, AEHRecord& r) {
    r.fX = -19.0f + 2 * k;
    r.fY = 9.0f - k;
    r.fZ = -20.0f + 2 * k;
    r.nArrivals = 8;
    r.nFlags |= AEH_FLAG_LOCATED;
  });
  ASSERT_TRUE(doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0));
  h.m_nPlotType = 6;
  h.m_nMinArrivals = 0;
  h.m_fHypoScale = 150;  // discs a few pixels across, so that they overlap their neighbours
  TestLocView view;
  ShowPage(view, doc);
  view.BackingImage();
  const struct {
    const char* what;
    std::vector<std::pair<int, std::function<void(AEHRecord&)>>> changes;
    bool over;  // drawn over the picture
  } cases[] = {
      {"an EM mark", {{3, [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }}}, true},
      {"a move to the specimen's edge",
       {{5, [](AEHRecord& r) { r.fX = 24.9f, r.fY = -24.9f, r.fZ = 24.9f; }}}, true},
      {"a noise mark", {{7, [](AEHRecord& r) { r.nArrivals = -1; }}}, true},
      {"two at once",
       {{2, [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_LOCKED; }},
        {9, [](AEHRecord& r) { r.fZ = -r.fZ; }}},
       true},
      {"the last event taken out, coloured by number",
       {{records - 1, [](AEHRecord& r) { r.nArrivals = -1; }}},
       false},
  };
  for (const auto& c : cases) {
    if (!c.over) h.m_nColorMode = 1;
    const DrawnChange d = DrawChange(view, [&] {
      for (const auto& [record, change] : c.changes) StoreChanged(doc, record, change);
    });
    EXPECT_EQ(d.over, c.over) << c.what;
    EXPECT_TRUE(d.whole) << c.what;
  }
  // A setting edited without a redraw (a cell of the working sheet's "Draw Opt." tab), then
  // one change: the page is drawn whole with the present settings, never in part over a
  // picture of the others.
  const std::pair<const char*, std::function<void()>> edits[] = {
      {"the marker scale", [&] { h.m_fHypoScale *= 2; }},
      {"the minimum arrivals", [&] { h.m_nMinArrivals = 9; }},
      {"the size mode", [&] { h.m_nSizeMode = h.m_nSizeMode ? 0 : 1; }},
      {"unselected events shown", [&] { h.m_bUnselected = !h.m_bUnselected; }},
  };
  for (const auto& [what, edit] : edits) {
    const DrawnChange d = DrawChange(view, [&] {
      edit();
      StoreChanged(doc, 3, [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; });
    });
    EXPECT_FALSE(d.over) << what;
    EXPECT_TRUE(d.whole) << what;
  }
}

// The scatter, time and statistics plots after a sequence of changes, each as an update for
// the other pages brings it: a change that the plot in front draws alike (a mark it does not
// show, the lock) keeps its picture and its hit records, an EM mark on the slices (type 7,
// which draws it green) is drawn over the picture, any other change draws the page whole,
// and the picture after each is the whole drawing's, pixel for pixel.
TEST(HypoPageCatalogue, PlotsKeepTheirPictureOnlyForChangesTheyDrawAlike) {
  plat::testing::EnsureQtApp();
  const std::string dir = TempDir("cube_follow");
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(OpenSynthCube(doc, dir));
  CAEHypo& h = *doc.m_pHypo;
  const int records = h.GetNumAE();
  ASSERT_GE(records, 12);
  // Located events along the fault plane of the options below, with 8 of 12 first motions
  // up, so that the plane's slab and the up/down ratios take them all in.
  PlaceEach(doc, records, [](int k, AEHRecord& r) {
    r.fX = -9.0f + 1.5f * k;
    r.fY = 6.0f - k;
    r.fZ = -18.0f + 3 * k;
    r.fMw = -1.0f + 0.1f * k;
    r.nArrivals = 12;
    for (int s = 0; s < 12; ++s) {
      r.nSensor[s] = static_cast<std::int8_t>(s);
      r.nPolarity[s] = static_cast<std::int8_t>(s < 8 ? 1 : -1);
    }
    r.nFlags = AEH_FLAG_LOCATED;
  });
  ASSERT_TRUE(doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0));
  h.m_nMinArrivals = 0;
  h.m_bTTypeOpen = 1;
  h.m_fFaultAzimuth = 30;
  h.m_fFaultDip = 60;
  h.m_fFaultLen = 50;
  h.m_fFaultWidth = 25;
  h.m_fHypoScale = 20;
  TestLocView view;
  ShowPage(view, doc);
  const int k = records / 2;
  // The types that read the up/down ratios with these options draw a change of them whole.
  const std::vector<int> usesRatios = {5, 8, 9, 10, 13, 16};
  enum Kept { kNone, kAll, kThoseWithoutRatios };
  const struct {
    const char* what;
    std::function<void(AEHRecord&)> change;
    Kept kept;
  } cases[] = {
      {"an EM mark", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }, kAll},
      {"the lock", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_LOCKED; }, kAll},
      {"a move", [](AEHRecord& r) { r.fZ += 2; }, kNone},
      {"the lock taken off with the first motions turned",
       [](AEHRecord& r) {
         r.nFlags ^= AEH_FLAG_LOCKED;
         for (int s = 0; s < 12; ++s) r.nPolarity[s] = static_cast<std::int8_t>(-r.nPolarity[s]);
       },
       kThoseWithoutRatios},
      {"the EM mark taken off", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }, kAll},
  };
  for (int type : {0, 1, 4, 5, 7, 8, 9, 10, 11, 13, 16}) {
    h.m_nPlotType = type;
    view.OnUpdate(nullptr, HINT_LOC, nullptr);
    const bool ratios =
        std::find(usesRatios.begin(), usesRatios.end(), type) != usesRatios.end();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(type) + ": " + c.what);
      const DrawnChange d = DrawChange(view, [&] { StoreChanged(doc, k, c.change); });
      EXPECT_TRUE(d.whole);
      EXPECT_TRUE(d.hits);
      // A type without ratios may still draw whole where the ratios it never read moved:
      // only that it keeps what it must is told there.
      if (c.kept == kAll) {
        EXPECT_TRUE(d.over);
      } else if (c.kept == kNone || ratios) {
        EXPECT_FALSE(d.over);
      }
    }
  }
}

// A crowd of markers over one spot, each covering most of the others: a change of one in
// its middle (a mark, a move out of the crowd, a move back in) is drawn over the picture
// from the markers still seen there, and the picture is the whole drawing's, where every
// later marker hides part of an earlier one.
TEST(HypoPageCatalogue, AChangeInACrowdOfMarkersGivesTheWholeDrawing) {
  plat::testing::EnsureQtApp();
  const std::string dir = TempDir("cube_crowd");
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(OpenSynthCube(doc, dir));
  CAEHypo& h = *doc.m_pHypo;
  const int records = h.GetNumAE();
  ASSERT_GE(records, 12);
  PlaceEach(doc, records, [](int k, AEHRecord& r) {
    r.fX = 3.0f + 0.4f * (k % 4);
    r.fY = -2.0f + 0.4f * (k / 4);
    r.fZ = 1.0f + 0.3f * k;
    r.nArrivals = static_cast<std::int16_t>(6 + k % 5);  // discs of several sizes
    r.nFlags |= AEH_FLAG_LOCATED;
    r.nFlags &= ~AEH_FLAG_EM;
  });
  ASSERT_TRUE(doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 0, 0));
  h.m_nPlotType = 6;
  h.m_nMinArrivals = 0;
  h.m_bSolidCircles = 1;
  h.m_fHypoScale = 150;
  TestLocView view;
  ShowPage(view, doc);
  const int middle = records / 2;
  const std::pair<const char*, std::function<void(AEHRecord&)>> cases[] = {
      {"an EM mark", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }},
      {"a move out of the crowd", [](AEHRecord& r) { r.fX = -15, r.fY = 12, r.fZ = -18; }},
      {"a move back into it", [](AEHRecord& r) { r.fX = 3.5f, r.fY = -1.5f, r.fZ = 2.0f; }},
      {"the EM mark taken off", [](AEHRecord& r) { r.nFlags ^= AEH_FLAG_EM; }},
  };
  for (const auto& [what, change] : cases) {
    const DrawnChange d = DrawChange(view, [&] { StoreChanged(doc, middle, change); });
    EXPECT_TRUE(d.over) << what << ": drawn over";
    EXPECT_TRUE(d.whole) << what;
  }
}

// Load... rebuilds the list from the catalogue's headers and leaves the engine's current
// record, which the Wave and Foc pages show, as it was.
TEST(HypoPageCatalogue, LoadKeepsTheCurrentRecord) {
  plat::testing::EnsureQtApp();
  const std::string dir = TempDir("cube_load");
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(OpenSynthCube(doc, dir));
  CAEHypo& h = *doc.m_pHypo;
  ASSERT_GT(h.GetNumAE(), 2);
  ASSERT_TRUE(h.GetAEH(1));
  const AEHRecord current = h.m_Rec;
  doc.ClearEventList();
  TestLocView view;
  ShowPage(view, doc);
  std::map<std::string, std::string> offered;
  AnswerSheet({{"1465", "0"}}, true, &offered);  // every record, whatever its arrivals
  view.OnCmdMsg(CLocView::ID_LOC_LOADSELECTION, nullptr);
  EXPECT_EQ(doc.m_EventList.size(), static_cast<std::size_t>(h.GetNumAE()));
  EXPECT_EQ(std::memcmp(&h.m_Rec, &current, sizeof current), 0);
  EXPECT_EQ(h.m_nCurAE, 1);
}

// With its list of located events cleared (the working sheet's "3: Clear location data")
// over a catalogue that holds records, every plot of the page says so in its top margin
// instead of staying blank, and names the way back.
TEST(HypoPageCatalogue, AClearedListIsNamedOnEveryPlot) {
  plat::testing::EnsureQtApp();
  const std::string dir = TempDir("cube_cleared");
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(OpenSynthCube(doc, dir));
  const int records = doc.m_pHypo->GetNumAE();
  ASSERT_GT(records, 2);
  // Three blank records after the events, as a store beyond the catalogue's end leaves
  // them: they hold no event, and the note counts events.
  {
    std::ofstream out(dir + "/Cube.aeh", std::ios::binary | std::ios::app);
    const std::string blank(static_cast<std::size_t>(doc.m_pHypo->m_nRecSize) * 3, '\0');
    out.write(blank.data(), static_cast<std::streamsize>(blank.size()));
  }
  ASSERT_EQ(doc.m_pHypo->GetNumAE(), records + 3);
  doc.ClearEventList();
  TestLocView view;
  ShowPage(view, doc);
  const std::string opening = plat::Format("The catalogue's %d event(s) are not located", records);
  for (int type : {0, 1, 2, 5, 6, 7, 8, 10, 12, 14, 16, 17, 20, 21}) {
    SCOPED_TRACE(type);
    doc.m_pHypo->m_nPlotType = type;
    plat::RecordingDc dc;
    dc.SetMapMode(MM_HIMETRIC);
    view.DrawWithViewFont(&dc);
    std::string note;
    int y = 0;
    for (const DcOp* op : dc.OpsOf(DcOpKind::Text))
      if (!note.empty() || op->text.rfind(opening, 0) == 0) {
        note += (note.empty() ? "" : " ") + op->text;
        if (note.size() == op->text.size()) y = op->points[0].y;
      }
    EXPECT_NE(note.find("VM/reLoc tab, \"4: Reload location data\""), std::string::npos) << note;
    EXPECT_GT(y, view.m_ptOrigin.y);  // in the top margin, where the page opens
  }
  // Reloaded, the list is drawn and the note is gone.
  doc.BuildEventList(0, records - 1, 0, 0);
  doc.m_pHypo->m_nPlotType = 6;
  plat::RecordingDc dc;
  dc.SetMapMode(MM_HIMETRIC);
  view.DrawWithViewFont(&dc);
  for (const DcOp* op : dc.OpsOf(DcOpKind::Text))
    EXPECT_EQ(op->text.find("The catalogue's"), std::string::npos) << op->text;
}

// "Load from file ..." reads location lists (.loc). The page's own "Save as..." tables are
// other layouts, some of whose rows scan as ten numbers with other meanings (a KV table's
// magnitude read as an arrival count): each is refused in one box that names what the file
// is, and the list shown stays. A location list still loads.
TEST(HypoPageCatalogue, LoadFromFileRefusesThePagesOwnExportsByName) {
  plat::testing::EnsureQtApp();
  const std::string dir = TempDir("cube_loadfile");
  plat::testing::FakeDocumentHost host;
  CTremviaDoc doc(host);
  ASSERT_TRUE(OpenSynthCube(doc, dir));
  CAEHypo& h = *doc.m_pHypo;
  doc.BuildEventList(0, h.GetNumAE() - 1, 0, 0);
  const std::size_t listed = doc.m_EventList.size();
  ASSERT_GT(listed, 2u);
  h.m_nMinArrivals = 0;
  TestLocView view;
  ShowPage(view, doc);
  const struct {
    const char* name;
    const char* is;
  } cases[] = {
      {"located.kv0", "is a KV table of located events (as the Hypo page's \"Save as...\" writes it), "
                      "not a location list"},
      {"located.eqt", "is an earthquake list (EQT), not a location list"},
      {"located.g3d", "is a Graphics3D scene, not a location list"},
      {"located.w3d", "is a binary file, not a location list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    plat::testing::ScriptedUi ui;
    ui.ExpectFileDialog(Prompt::SaveFile, "Save Location data", path);
    view.OnCmdMsg(CLocView::ID_LOC_SAVEAS, nullptr);
    ASSERT_TRUE(fs::exists(path));
    ui.ExpectFileDialog(Prompt::OpenFile, "Load Location data", path);
    view.OnCmdMsg(CLocView::ID_LOC_LOADFROMFILE, nullptr);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    EXPECT_EQ(ui.MessageTexts()[0].rfind(path + " " + c.is, 0), 0u) << ui.MessageTexts()[0];
    EXPECT_EQ(doc.m_EventList.size(), listed);
  }
  // A location list: four head lines, then record, time, x, y, z, Mw, iso, clvd, one further
  // number and the arrival count.
  const std::string loc = dir + "/two.loc";
  WriteBytes(loc, "list\nof\ntwo\nevents\n1 12.5 1 2 3 0.5 0 0 0 9\n2 13.5 -1 -2 -3 0.7 0 0 0 11\n");
  plat::testing::ScriptedUi ui;
  ui.ExpectFileDialog(Prompt::OpenFile, "Load Location data", loc);
  view.OnCmdMsg(CLocView::ID_LOC_LOADFROMFILE, nullptr);
  EXPECT_TRUE(ui.MessageTexts().empty());
  ASSERT_EQ(doc.m_EventList.size(), 2u);
  EXPECT_EQ(doc.m_EventList[1]->record, 2);
  EXPECT_EQ(doc.m_EventList[1]->arrivals, 11);
}

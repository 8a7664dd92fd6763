// The "Hypo" page's commands: which events the list holds, play-back requests, list
// exports and imports, background pictures, sound files, the curve file, the
// catalogue utilities the page passes on to the document and the location test catalogue.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/catalogue/AEHypo_location.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "views/hypo/LocView.h"
#include "views/proppages/PropPgSelAE.h"

namespace {

std::optional<std::string> AskFile(bool open, const char* title, const char* filter) {
  plat::FileDialogOptions d;
  d.open = open;
  d.title = title;
  d.filter = filter;
  if (open) d.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  return plat::Ui().FileDialog(d);
}

}  // namespace

void CLocView::MapCommands() {
  MapCommand(ID_LOC_LOADSELECTION, [this] { OnLoadSelection(); });
  MapCommand(ID_LOC_LOADFROMFILE, [this] { OnLoadFromFile(); });
  MapCommand(ID_LOC_SAVEAS, [this] { OnSaveAs(); });
  MapCommand(ID_LOC_PLAYBACK100, [this] { OnPlayBack100(); });
  MapCommand(ID_LOC_PLAYBACK200, [this] { OnPlayBack200(); });
  MapCommand(ID_LOC_STOPPLAYBACK, [this] { OnStopPlayBack(); });
  MapCommand(ID_LOC_LOADSOUNDS, [this] { OnLoadSoundFiles(); });
  MapCommand(ID_LOC_BITMAPSECT, [this] { OnLoadBitmapSect(); });
  MapCommand(ID_LOC_BITMAPSURFACE, [this] { OnLoadBitmapSurface(); });
  MapCommand(ID_LOC_CURVEFILE, [this] { OnCurveFile(); });
  MapCommand(ID_LOC_VRML, [this] { OnCreateVRML(); });
  MapCommand(ID_LOC_MATCHLOCPEAK, [this] { OnMatchLocPeak(); });
  MapCommand(ID_VIEW_FONT, [this] { ChooseViewFont(); });
  MapCommand(ID_VIEW_ZOOMIN, [this] { OnZoomIn(); });
  MapCommand(ID_VIEW_ZOOMOUT, [this] { OnZoomOut(); });
  MapCommand(ID_UTIL_HYPODD, [this] { OnCreateHypoDD(); });
  MapCommand(ID_ADV_LOCERROR, [this] { OnLocationErrorEstimation(); });
  MapCommand(ID_LOC_DRAGROTATE, [this] { OnToggleDragRotate(); });
  MapUpdate(ID_LOC_DRAGROTATE, [this](plat::CCmdUI* ui) { ui->SetCheck(m_bDragRotate != 0); });
  MapCommand(ID_LOC_SPARETOGGLE, [this] { OnToggleSpare(); });
  MapUpdate(ID_LOC_SPARETOGGLE, [this](plat::CCmdUI* ui) { ui->SetCheck(m_bSpareToggle != 0); });
  MapCommand(ID_LOC_SAVERV, [this] { OnSaveRV(); });
  MapCommand(ID_LOC_SAVEDENSITY, [this] { OnSaveDensity(); });
  // A picture that leaves the screen waits for a long count to be whole, with its progress
  // shown and a key to stop it; a stopped count gives no picture.
  const auto whole = [this](UINT id, const char* refused, void (CLocView::*command)()) {
    MapCommand(id, [this, refused, command] {
      if (CountWholeForPicture(refused)) (this->*command)();
    });
  };
  MapCommand(ID_FILE_EXPORT_PICTURE, [this] {
    if (CountWholeForPicture("Page not exported")) SaveToGraphicFile(std::string());
  });
  whole(ID_EDIT_COPY_DIB, "Page not copied", &CLocView::CopyDIBToClipboard);
  whole(ID_EDIT_COPY, "Page not copied", &CLocView::CopyDIBToClipboard);
  whole(ID_EDIT_COPY_EMF, "Page not copied", &CLocView::CopyEMFToClipboard);
  whole(ID_FILE_PRINT, "Page not printed", &CLocView::OnFilePrint);
  whole(ID_FILE_PRINT_DIRECT, "Page not printed", &CLocView::OnFilePrintDirect);
  whole(ID_FILE_PRINT_PREVIEW, "Page not previewed", &CLocView::OnFilePrintPreview);
}

void CLocView::OnLoadSelection() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  CPropPgSelAE page;
  page.m_nFrom = 0;
  page.m_nTo = static_cast<unsigned>(std::max(doc->m_pHypo->GetNumAE(), 0));
  page.m_nLocIndex = 5;
  if (PropSheet_DoModal("Tremvia", {&page}, this) != IDOK) return;
  {
    plat::CWaitCursor wait;
    // The list is read through the engine's current record; the record the other pages
    // show (the Wave page's location line, the Foc page's event) stays the current one.
    CAEHypo& h = *doc->m_pHypo;
    const AEHRecord current = h.m_Rec;
    const int currentIndex = h.m_nCurAE;
    doc->BuildEventList(static_cast<int>(page.m_nFrom), static_cast<int>(page.m_nTo),
                        static_cast<int>(page.m_nLocIndex), 0);
    h.m_Rec = current;
    h.m_nCurAE = currentIndex;
  }
  doc->m_Host.UpdateAllViews(nullptr, HINT_LOC, nullptr);
  const std::size_t n = doc->m_EventList.size();
  plat::Ui().SetPaneText(
      0,
      n ? plat::Format("%zu event(s) of records %u to %u with location index %u or more listed", n,
                       page.m_nFrom, page.m_nTo, page.m_nLocIndex)
        : plat::Format("No event of records %u to %u has location index %u or more: the list "
                       "is empty",
                       page.m_nFrom, page.m_nTo, page.m_nLocIndex),
      true);
}

void CLocView::OnLoadFromFile() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  const auto path = AskFile(true, "Load Location data", "LOC File(*.loc)|*.loc||");
  if (!path) return;
  doc->LoadEventList(*path);
  doc->m_Host.UpdateAllViews(nullptr, HINT_LOC, nullptr);
}

void CLocView::OnSaveAs() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  if (doc->m_EventList.empty()) {
    plat::AfxMessageBox("The event list is empty: no location data to save.", MB_ICONEXCLAMATION);
    return;
  }
  const auto path =
      AskFile(false, "Save Location data",
              "Data File(*.kv0;*.eqt;*.aeb;*.g3d;*.w3d)|*.kv0;*.eqt;*.aeb;*.g3d;*w3d||");
  if (!path) return;
  const CAEHypo& h = *doc->m_pHypo;
  // A file that could not be written has said why.
  if (doc->ExportCatalogue(*path, h.m_nMinArrivals, h.m_nClassMask, h.m_fHypoScale * 0.00005f))
    plat::Ui().SetPaneText(0, "Location data saved: " + *path, true);
}

void CLocView::OnPlayBack100() {
  m_nPlayPos = 0;
  m_nPlaySpeed = 10;
  if (CTremviaDoc* doc = GetData()) doc->m_Host.UpdateAllViews(nullptr, HINT_LOC, nullptr);
}

void CLocView::OnPlayBack200() {
  m_nPlayPos = 0;
  m_nPlaySpeed = 5;
  if (CTremviaDoc* doc = GetData()) doc->m_Host.UpdateAllViews(nullptr, HINT_LOC, nullptr);
}

void CLocView::OnStopPlayBack() { m_nPlayPos = -1; }

void CLocView::OnLoadSoundFiles() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  const auto path = AskFile(true, "Selects any file", "Wave File(*.waw)|*.wav||");
  if (!path) return;
  const std::string::size_type cut = path->find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : path->substr(0, cut + 1);
  int slot = 0, loaded = 0;
  for (const plat::FindData& f : plat::FindFiles(folder + "*.wav")) {
    if (slot >= CTremviaDoc::kSideBuffers) break;
    if (f.isFolder || f.name.empty() || f.name[0] == '.') continue;
    loaded += doc->LoadSideFile(folder + f.name, slot) != 0;
    ++slot;
  }
  // The sounds are only kept for the play-back: the status bar says how many it has.
  plat::Ui().SetPaneText(
      0,
      plat::Format("%d sound file(s) loaded from %s for the play-back%s", loaded,
                   folder.empty() ? "." : folder.c_str(),
                   loaded < slot ? plat::Format("; %d could not be read", slot - loaded).c_str()
                                 : ""),
      true);
}

void CLocView::OnLoadBitmapSect() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  const auto path =
      AskFile(true, "Load Background Bitmap", "Image File(*.bmp;*.jpg)|*.bmp;*.jpg||");
  if (!path) return;
  doc->m_pHypo->m_strDisplayText1 = *path;
  // The kept page picture would show the old background until some other change.
  Refresh();
  plat::Ui().SetPaneText(
      0, "Section background picture: " + *path + " (behind the three-projection plot's section)",
      true);
}

void CLocView::OnLoadBitmapSurface() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  const auto path =
      AskFile(true, "Load Background Bitmap", "Image File(*.bmp;*.jpg)|*.bmp;*.jpg||");
  if (!path) return;
  doc->m_pHypo->m_strDisplayText2 = *path;
  Refresh();
  plat::Ui().SetPaneText(
      0, "Surface background picture: " + *path + " (behind the unrolled cylinder surface)", true);
}

void CLocView::OnCurveFile() {
  const auto path = AskFile(false, "File (KV0 format) for saving C(r)-r or C(t)-t data",
                            "KV0 File(*.kv0)|*.kv0||");
  if (!path) return;
  m_strCurveFile = *path;
  plat::Ui().SetPaneText(
      0, "C(r)-r and C(t)-t plots will write their data to " + *path, true);
}

void CLocView::OnMatchLocPeak() {
  if (CTremviaDoc* doc = GetData()) doc->ReplaceFromPeaks();
}

// No plot of the page reads the zoom factor: the command says so rather than seeming to fail.
void CLocView::OnZoomIn() {
  m_fZoom *= 2;
  SayZoom();
}

void CLocView::OnZoomOut() {
  m_fZoom /= 2;
  SayZoom();
}

void CLocView::SayZoom() const {
  plat::Ui().SetPaneText(0,
                         plat::Format("Hypo page: zoom factor %g; its plots keep the scale set on "
                                      "the working sheet's Draw Opt. tab",
                                      static_cast<double>(m_fZoom)),
                         true);
}

void CLocView::OnCreateHypoDD() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  // The writing says what it wrote and where, that the window holds no event, or which
  // file it could not write and why; a cancelled folder question says so here.
  if (doc->SaveHypoDD() == AEH_HYPODD_CANCELLED)
    plat::Ui().SetPaneText(0, "hypoDD files: cancelled, nothing written", true);
}

void CLocView::OnToggleDragRotate() { m_bDragRotate = !m_bDragRotate; }

void CLocView::OnToggleSpare() { m_bSpareToggle = !m_bSpareToggle; }

void CLocView::OnSaveRV() {
  CTremviaDoc* doc = GetData();
  if (!doc || doc->m_EventList.empty()) return;
  const auto path = AskFile(false, "Save RV hypocenter data", "KV0 File(*.kv0)|*.kv0||");
  if (path) doc->SaveRV(*path, 5, 20.0f);
}

void CLocView::OnSaveDensity() {
  CTremviaDoc* doc = GetData();
  if (!doc || doc->m_EventList.empty()) return;
  const auto path = AskFile(false, "Save density data", "LEM File(*.lem)|*.lem||");
  if (path) doc->AEDensityMap(*path, 10, 20, 40, 5, 20.0f);
}

namespace {

// Sources per axis of the test catalogue's grid; the cylinder keeps those of its square
// that lie inside the circle.
constexpr int kTestGrid = 5;

// The test catalogue of the open experiment: sources on a regular grid inside the
// specimen, each with one arrival on every sensor at the travel time the location method
// of the present options fits, so that relocating a record gives back its source but for
// the method's own error. Empty, with *why said, when the experiment cannot have one.
std::vector<AEHRecord> LocationTestRecords(const CAEHypo& h, std::string* why) {
  const int n = h.m_nSensors;
  const bool cylinder = h.m_nShape == 0;
  const float extent[3] = {cylinder ? h.m_fDiameter : h.m_fSizeX,
                           cylinder ? h.m_fDiameter : h.m_fSizeY, h.m_fSizeZ};
  for (float e : extent) {
    if (!(e > 0.0f) || !std::isfinite(e)) {
      *why = "the parameter file gives the specimen no size";
      return {};
    }
  }
  // Record i is dated i seconds after the experiment's start ("PEAK="), on the catalogue's
  // axis (seconds from "REF="), so that the velocity history gives it the velocities
  // the location reads for that time.
  const std::optional<std::int64_t> ref = plat::MakeLocalTime(h.m_tmRef);
  const auto peak = static_cast<std::int32_t>(h.PeakOffset());
  const AELocSetup setup = AEHypo_LocSetup(h);
  const float sn = std::max(20.0f, 2 * h.m_fMinSN);  // kept, at full weight
  std::vector<AEHRecord> out;
  for (int iz = 0; iz < kTestGrid; ++iz) {
    for (int iy = 0; iy < kTestGrid; ++iy) {
      for (int ix = 0; ix < kTestGrid; ++ix) {
        const auto at = [&](int i, int axis) {
          return ((static_cast<float>(i) + 0.5f) / kTestGrid - 0.5f) * extent[axis];
        };
        const float x = at(ix, 0), y = at(iy, 1), z = at(iz, 2);
        if (!h.InsideSpecimen(x, y, z)) continue;
        AEHRecord rec{};
        rec.nIndex = static_cast<std::int32_t>(out.size());
        rec.nTimeSec = peak + rec.nIndex;
        if (ref) {
          if (const std::optional<std::tm> t = plat::LocalTime(*ref + rec.nTimeSec)) {
            rec.nYear = static_cast<std::uint8_t>((t->tm_year + 1900) & 0xFF);
            rec.nMonth = static_cast<std::uint8_t>(t->tm_mon + 1);
            rec.nDay = static_cast<std::uint8_t>(t->tm_mday);
            rec.nHour = static_cast<std::uint8_t>(t->tm_hour);
            rec.nMinute = static_cast<std::uint8_t>(t->tm_min);
            rec.nSecond = static_cast<std::uint8_t>(t->tm_sec);
          }
        }
        AELocEvent e;
        e.sec = rec.nTimeSec;
        e.x = x;
        e.y = y;
        e.z = z;
        for (int k = 0; k < n; ++k) e.sensor[k] = static_cast<std::int8_t>(k);
        AELocator model(setup, e);
        model.SetLocateVelocities();
        for (int k = 0; k < n; ++k) {
          const float t = model.LocateTravelTime(k);
          if (!std::isfinite(t) || !(t > 0.0f)) {
            *why = plat::Format(
                "the travel time from (%.1f, %.1f, %.1f) mm to sensor %d is %g us: the "
                "experiment's velocities (%g, %g, %g mm/us) give no travel times",
                static_cast<double>(x), static_cast<double>(y), static_cast<double>(z), k + 1,
                static_cast<double>(t), static_cast<double>(e.vx), static_cast<double>(e.vy),
                static_cast<double>(e.vz));
            return {};
          }
          rec.fTime[k] = t;  // the origin time is 0
          rec.fSN[k] = sn;
          rec.nSensor[k] = static_cast<std::int8_t>(k);
        }
        rec.nArrivals = static_cast<std::int8_t>(n);
        rec.fX = x;
        rec.fY = y;
        rec.fZ = z;
        rec.fVx = e.vx;
        rec.fVy = e.vy;
        rec.fVz = e.vz;
        rec.fMw = rec.fMw2 = AEH_MAG_UNKNOWN;
        // The flags have no mark for a made-up source: the record says what it holds, a
        // source with its place and arrivals.
        rec.nFlags = AEH_FLAG_LOCATED;
        out.push_back(rec);
      }
    }
  }
  return out;
}

}  // namespace

void CLocView::OnLocationErrorEstimation() {
  CTremviaDoc* doc = GetData();
  const CAEHypo* h = doc ? doc->m_pHypo.get() : nullptr;
  const auto refuse = [](const std::string& why) {
    plat::AfxMessageBox("No location test catalogue can be made: " + why + ".",
                        MB_OK | MB_ICONEXCLAMATION);
  };
  if (!h || h->m_strParFile.empty())
    return refuse("no experiment is open (its parameter file gives the specimen, the sensors "
                  "and the velocities)");
  const int n = h->m_nSensors;
  if (n <= 0 || n > AEH_MAX_SENSORS)
    return refuse(plat::Format("the experiment %s has no sensors", h->m_strParFile.c_str()));
  if (n < h->ArrivalsNeeded())
    return refuse(plat::Format("the location method needs %d arrivals and the experiment has "
                               "%d sensors",
                               h->ArrivalsNeeded(), n));
  std::string why;
  const std::vector<AEHRecord> records = LocationTestRecords(*h, &why);
  if (records.empty()) return refuse(why.empty() ? "no grid point lies inside the specimen" : why);

  const auto path = AskFile(false, "Location Error Estimation", "AEH File(*.aeh)|*.aeh||");
  if (!path) return;
  const int size = AEH_HEADER_SIZE + 18 * n;  // the experiment's own catalogue's record
  plat::AtomicFile out;
  if (!out.Open(*path, "wb")) {
    plat::AfxMessageBox("Can not write " + *path + "\n" + out.Reason(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  for (const AEHRecord& rec : records) {
    AEH_EncodeRecord(rec, n, bytes.data());
    out.Write(bytes.data(), bytes.size());
  }
  if (!out.Commit()) {
    plat::AfxMessageBox("Can not write " + *path + "\n" + out.Reason(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  plat::Ui().SetPaneText(
      0,
      plat::Format("Location test catalogue written: %zu sources inside the specimen, %d "
                   "arrivals each in %d-byte records, %s",
                   records.size(), n, size, path->c_str()),
      true);
}

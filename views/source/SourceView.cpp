#include "views/source/SourceView.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHypo.h"
#include "aecore/waveform/AEWave.h"
#include "base/numerics/KZ_EQMT.h"
#include "base/plot/KZ_Axis.h"
#include "base/types/KZ_Vector3D.h"
#include "platform/Gdi.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Document.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/Resources.h"
#include "platform/qt/WinApp.h"

namespace {

constexpr int kCentreY = -4500;
constexpr int kRadius = 4000;

const char* TypeLabel(int type) {
  switch (type) {
    case 1:
    case 5:  // the moment-tensor solution is a shear solution too
      return "Type-S";
    case 2:
      return "Type-T";
    case 3:
      return "Type-C";
    case 4:
      return "Type-TS";
    default:
      return nullptr;
  }
}

bool IsShearType(int type) { return type == 1 || type == 5; }

// The unit ray from the hypocentre to sensor s.
KZ_Vector3D Ray(const CAEHypo& h, int s) {
  const KZ_Point3D& p = h.m_pSensorXYZ[static_cast<std::size_t>(s)];
  KZ_Vector3D v(p.x - h.m_Rec.fX, p.y - h.m_Rec.fY, p.z - h.m_Rec.fZ);
  v.Normalize();
  return v;
}

bool ValidSensor(const CAEHypo& h, int s) {
  return s >= 0 && s < h.m_nSensors && s < static_cast<int>(h.m_pSensorXYZ.size());
}

float SensorFactor(const CAEHypo& h, int s) {
  return s < static_cast<int>(h.m_pSensorSign.size()) ? h.m_pSensorSign[static_cast<std::size_t>(s)]
                                                      : 1.0f;
}

// The Foc page steps through the AE catalogue from the AE event the pages show. A velocity
// shot has no place there (its number is no event's), and an AE event loaded over it would
// drop the shot's picks unasked: while a shot is in hand the steps are refused, and said so.
bool RefuseStepFromShot(const CTremviaDoc& doc) {
  if (!doc.HasEvent() || !doc.m_pWave->IsVelocityShot()) return false;
  plat::MessageBeep(MB_ICONEXCLAMATION);
  plat::Ui().SetPaneText(
      0,
      plat::Format("%s is shot %d of a velocity measurement, not an AE event: the Foc page "
                   "steps only from an AE event; nothing changed.",
                   doc.m_pWave->m_strPath.c_str(), doc.m_pWave->m_nEvent),
      true);
  return true;
}

}  // namespace

CSourceView::CSourceView(QWidget* parent) : KZ_View(parent) {
  MapCommand(ID_SRC_NEXT, [this] { OnNextEvent(); });
  MapCommand(ID_SRC_NEXTSHEAR, [this] { OnShearSearch(1); });
  MapCommand(ID_SRC_PREVSHEAR, [this] { OnShearSearch(-1); });
  MapCommand(ID_SRC_SHEAR, [this] { OnShearCrack(); });
  MapCommand(ID_SRC_TENSILE, [this] { OnTensile(); });
  MapCommand(ID_SRC_CLOSURE, [this] { OnClosure(); });
  MapCommand(ID_SRC_WAVEFORM, [this] {
    m_bShowWave = 1 - m_bShowWave;
    Refresh();  // the kept page picture is drawn again with or without the snippets
  });
  MapUpdate(ID_SRC_WAVEFORM, [this](plat::CCmdUI* ui) { ui->SetCheck(m_bShowWave ? 1 : 0); });
  MapCommand(ID_VIEW_ZOOMIN, [this] {
    m_fZoom *= 2.0f;
    Refresh();
    SayZoom();
  });
  MapCommand(ID_VIEW_ZOOMOUT, [this] {
    m_fZoom /= 2.0f;
    Refresh();
    SayZoom();
  });
}

// The zoom is the gain of the waveform snippets: with them off, nothing on the page changes.
void CSourceView::SayZoom() const {
  plat::Ui().SetPaneText(
      0,
      plat::Format(m_bShowWave ? "Foc page: waveform gain x%g"
                               : "Foc page: waveform gain x%g, seen once \"Waveform (On/Off)\" "
                                 "shows the waveforms",
                   static_cast<double>(m_fZoom)),
      true);
}

void CSourceView::OnInitialUpdate() {
  plat::CScrollView::OnInitialUpdate();
  m_nScrollW = 20000;
  m_nScrollH = 20000;
  SetPageScrollSizes();
  m_nPlotLeft = 1000;
  m_nPlotTop = -1000;
}

void CSourceView::OnUpdate(plat::CView*, LONG lHint, void*) {
  if (lHint != 0 && !(lHint & HINT_SOURCE)) return;
  NoteListShown();  // drawn anew as the list stands
  RenderPageToDIB();
  Invalidate(TRUE);
}

std::uint64_t CSourceView::ListChanges() const {
  const CTremviaDoc* doc = GetData();
  return doc ? doc->RecordChanges() : 0;
}

void CSourceView::OnListMoved() {
  // A kept picture drawn from what the page would draw now stays: most record writes (a
  // mark, another event's store) change nothing the page shows.
  const bool kept = !m_hDIB.empty() || m_bDIBDue;
  if (kept && !m_DrawnFrom.empty() && DrawnFrom() == m_DrawnFrom) return;
  RenderPageToDIBWhenShown();
  Invalidate(TRUE);
}

void CSourceView::RenderPageToDIB() {
  m_DrawnFrom = DrawnFrom();
  KZ_View::RenderPageToDIB();
}

namespace {
template <class T>
void Append(std::vector<unsigned char>& out, const T& v) {
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  out.insert(out.end(), b, b + sizeof v);
}
template <class T>
void AppendAll(std::vector<unsigned char>& out, const std::vector<T>& v) {
  Append(out, v.size());
  const auto* b = reinterpret_cast<const unsigned char*>(v.data());
  out.insert(out.end(), b, b + v.size() * sizeof(T));
}
}  // namespace

std::vector<unsigned char> CSourceView::DrawnFrom() const {
  std::vector<unsigned char> key;
  const CTremviaDoc* doc = GetData();
  Append(key, doc != nullptr);
  if (!doc) return key;
  Append(key, doc->m_pHypo != nullptr);
  Append(key, doc->m_pWave != nullptr);
  if (!doc->m_pHypo || !doc->m_pWave) return key;
  const CAEHypo& h = *doc->m_pHypo;
  const CAEWave& wave = *doc->m_pWave;
  const AEHRecord& r = h.m_Rec;
  for (float v : {r.fX, r.fY, r.fZ, r.fStrike, r.fDip, r.fRake}) Append(key, v);
  Append(key, r.nIndex);
  Append(key, r.nMecType);
  Append(key, r.nArrivals);
  Append(key, r.nSensor);
  Append(key, r.nPolarity);
  Append(key, r.fAmp);
  Append(key, r.fSN);
  Append(key, wave.IsVelocityShot() && doc->HoldsRecordOfEvent());
  AppendAll(key, std::vector<char>(h.m_strTitle.begin(), h.m_strTitle.end()));
  Append(key, h.m_nSensors);
  Append(key, h.m_nMecSensCorr);
  AppendAll(key, h.m_pSensorXYZ);
  AppendAll(key, h.m_pSensorSign);
  Append(key, m_bShowWave);
  Append(key, m_fZoom);
  if (m_bShowWave) {
    Append(key, wave.m_nEvent);
    Append(key, wave.m_pHeader != nullptr);
    if (wave.m_pHeader) {
      Append(key, wave.m_pHeader->nChannels);
      Append(key, wave.m_pHeader->nSamples);
      Append(key, wave.m_pHeader->nRate);
    }
    AppendAll(key, wave.m_pPickTime);
    AppendAll(key, wave.m_pGain);
    AppendAll(key, wave.m_pSamples);
  }
  return key;
}

void CSourceView::OnContextMenu(POINT screenPoint) {
  TrackContextMenu(IDR_MENU, kMenuPopup, screenPoint);
}

CTremviaDoc* CSourceView::GetData() const {
  if (m_pData) return m_pData;
  return dynamic_cast<CTremviaDoc*>(GetDocument());
}

// ---- Commands ----

void CSourceView::OnNextEvent() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || RefuseStepFromShot(*doc)) return;
  // The next record is read into the current one, in place of the record that holds the
  // work on the event in hand: that work is asked about first.
  if (!doc->MayLeaveEvent()) return;
  CAEHypo& h = *doc->m_pHypo;
  // A failed read past the end keeps the record and moves the index on regardless.
  ++h.m_nCurAE;
  bool read = h.GetAEH(h.m_nCurAE);
  // Blank records hold no event: a catalogue numbered from 950 would otherwise take 950
  // steps through empty pages to its first event.
  const int from = h.m_nCurAE - 1;
  int skipped = 0;
  while (read && AEH_IsBlank(h.m_Rec) && h.m_nCurAE + 1 < h.GetNumAE()) {
    ++skipped;
    read = h.GetAEH(++h.m_nCurAE);
  }
  if (read && AEH_IsBlank(h.m_Rec)) {
    // Only blank records follow: the page stays on the record it showed.
    h.m_nCurAE = from;
    h.GetAEH(from);
    plat::Ui().SetPaneText(
        0, plat::Format("No event after record %d: only blank records follow.", from), true);
  } else if (!read) {
    plat::Ui().SetPaneText(
        0, plat::Format("No event after event %d: the catalogue ends there.", h.m_Rec.nIndex),
        true);
  } else if (skipped > 0) {
    plat::Ui().SetPaneText(0,
                           plat::Format("Foc: record %d shown, %d blank record(s) passed",
                                        h.m_Rec.nIndex, skipped),
                           true);
  } else {
    // Only this page moves to the record: the other pages keep the event they show.
    plat::Ui().SetPaneText(0, plat::Format("Foc: record %d shown", h.m_Rec.nIndex), true);
  }
  Refresh();
}

void CSourceView::OnShearSearch(int step) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || RefuseStepFromShot(*doc)) return;
  if (!doc->MayLeaveEvent()) return;  // the search reads record after record (OnNextEvent)
  CAEHypo& h = *doc->m_pHypo;
  auto qualifies = [&h] {
    if (IsShearType(h.m_Rec.nMecType)) return true;
    int up = 0, down = 0;
    h.GetUDRatio(&up, &down);
    return up >= h.m_nMecMinUp && down >= h.m_nMecMinDown;
  };
  // The search starts beside the current record: from a qualifying record it would
  // otherwise find that record again and never move.
  const int start = h.m_Rec.nIndex;
  int i = start + step;
  if (step > 0) {
    while (i < h.GetNumAE()) {
      if (!h.GetAEH(i)) break;
      if (qualifies()) break;
      ++i;
    }
  } else {
    // Record 0 is an event like any other.
    while (i >= 0) {
      if (!h.GetAEH(i)) break;
      if (qualifies()) break;
      --i;
    }
  }
  if (i >= 0 && i < h.GetNumAE() && i != start && h.m_Rec.nIndex == i) {
    // The event's waveform comes with the record's picks, as when stepping to an event:
    // the waveform snippets are drawn from the picks, and the window's title names the
    // event file now shown.
    const bool opened = doc->m_pWave && doc->m_pWave->OpenEvent(h.m_Rec.nIndex);
    if (opened) {
      doc->ReadRecordOfEvent();
      doc->m_Host.SetTitle(doc->m_pWave->m_strPath);
    } else if (doc->m_pWave && doc->m_pWave->m_pHeader) {
      plat::Ui().SetPaneText(0,
                             plat::Format("Shear event %d has no waveform file; the Wave page "
                                          "still shows event %d.",
                                          h.m_Rec.nIndex, doc->m_pWave->m_nEvent),
                             true);
    }
    doc->m_Host.UpdateAllViews(nullptr, 31, nullptr);
    if (opened)
      plat::Ui().SetPaneText(0, plat::Format("Shear event %d shown", h.m_Rec.nIndex), true);
  } else {
    // Nothing found: the record shown stays the catalogue's current one.
    if (h.m_Rec.nIndex != start) h.GetAEH(start);
    plat::Ui().SetPaneText(0,
                           plat::Format("No shear event %s event %d.",
                                        step > 0 ? "after" : "before", start),
                           true);
  }
}

void CSourceView::Classify(bool (*set)(CAEHypo&, std::string* why)) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  CAEHypo& h = *doc->m_pHypo;
  if (doc->HasEvent() && doc->m_pWave->IsVelocityShot() && doc->HoldsRecordOfEvent()) {
    // The shot's own record is no AE record: the catalogue's gate refuses it and says why.
    // No fit or type is put into it first, so the page goes on showing what the shot holds.
    doc->StoreRecord(h.m_Rec.nIndex, h.m_Rec, AEH_PART_MECHANISM);
    return;
  }
  if (h.m_Rec.nFlags & AEH_FLAG_LOCKED) {
    plat::AfxMessageBox("Locked event!", MB_OK);
    return;
  }
  // The record in memory belongs at its own index; once the catalogue has moved on (a read
  // past the end, another page stepping) writing it at the catalogue's position would
  // overwrite another event.
  if (h.m_Rec.nIndex != h.m_nCurAE) {
    plat::MessageBeep(MB_ICONEXCLAMATION);
    plat::Ui().SetPaneText(
        0,
        plat::Format("Record %d is not the catalogue's current one; nothing stored.",
                     h.m_Rec.nIndex),
        true);
    return;
  }
  std::string why;
  if (!set(h, &why)) return;
  if (!doc->StoreRecord(h.m_Rec.nIndex, h.m_Rec, AEH_PART_MECHANISM)) return;
  doc->m_Host.UpdateAllViews(nullptr, 16, nullptr);
  // The catalogue changed where no other page looks: the status bar says what was stored.
  const int type = h.m_Rec.nMecType;
  const std::string& aeh = h.CataloguePath();
  plat::Ui().SetPaneText(
      0,
      plat::Format("Event %d stored as a %s source in %s%s", h.m_Rec.nIndex,
                   type == 2 ? "tensile" : type == 3 ? "closure" : "shear",
                   aeh.substr(aeh.find_last_of("/\\") + 1).c_str(),
                   why.empty() ? "" : (" (" + why + ")").c_str()),
      true);
}

void CSourceView::OnShearCrack() {
  Classify([](CAEHypo& h, std::string* why) {
    const AEHRecord before = h.m_Rec;
    if (h.FocalMechanism(-1) != 0) return true;  // a shear solution
    const int type = h.m_Rec.nMecType;
    if (type == 2 || type == 3) {
      // Every first motion has the same sign: the event is classified all the same.
      *why = type == 2 ? "all first motions up" : "all first motions down";
      return true;
    }
    // No solution: the record keeps the mechanism it had (the fit would have reset a
    // stored one to none), and the page says why nothing changed.
    h.m_Rec = before;
    int up = 0, down = 0;
    h.GetUDRatio(&up, &down);
    std::string reason;
    if (up + down < h.m_nMecMinFM)
      reason = plat::Format("%d first motions, fewer than nP = %d", up + down, h.m_nMecMinFM);
    else if (up < h.m_nMecMinUp || down < h.m_nMecMinDown)
      reason = plat::Format("%d up and %d down first motions, nU = %d and nD = %d needed", up,
                            down, h.m_nMecMinUp, h.m_nMecMinDown);
    else
      reason = "the fit found no fault plane";
    plat::MessageBeep(MB_ICONEXCLAMATION);
    plat::Ui().SetPaneText(
        0,
        plat::Format("No shear solution for event %d: %s; nothing stored.", h.m_Rec.nIndex,
                     reason.c_str()),
        true);
    return false;
  });
}

void CSourceView::OnTensile() {
  Classify([](CAEHypo& h, std::string*) {
    h.m_Rec.nMecType = 2;
    return true;
  });
}

void CSourceView::OnClosure() {
  Classify([](CAEHypo& h, std::string*) {
    h.m_Rec.nMecType = 3;
    return true;
  });
}

// ---- Mouse ----

POINT CSourceView::PageFromClient(POINT client) const {
  plat::RecordingOptions o;
  o.dpiX = LogPixelsX();
  o.dpiY = LogPixelsY();
  plat::RecordingDc dc(o);
  const_cast<CSourceView*>(this)->OnPrepareDC(&dc);
  dc.DPtoLP(&client);
  return client;
}

UINT CSourceView::ZoneCommand(POINT pt) const {
  RECT rc{};
  GetClientRect(&rc);
  POINT corner{rc.right, rc.bottom};
  POINT origin{rc.left, rc.top};
  corner = PageFromClient(corner);
  origin = PageFromClient(origin);
  const double w = corner.x - origin.x;
  if (pt.x < 0.4 * w) return ID_SRC_PREVSHEAR;
  if (pt.x > 0.6 * w) return ID_SRC_NEXTSHEAR;
  return ID_SRC_SHEAR;
}

void CSourceView::OnLButtonDown(UINT, POINT point) { m_ptDown = PageFromClient(point); }

void CSourceView::OnLButtonUp(UINT, POINT point) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  const POINT pt = PageFromClient(point);
  if (std::abs(pt.x - m_ptDown.x) >= 100 || std::abs(pt.y - m_ptDown.y) >= 100) return;
  OnCmdMsg(ZoneCommand(pt), nullptr);
}

void CSourceView::OnMouseMove(UINT flags, POINT point) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  const POINT pt = PageFromClient(point);
  if (pt.x < 0 || pt.y > 0)
    m_hCursor = IDC_OFFPAGE;
  else if (flags != 0)
    m_hCursor = IDC_CENTRE;
  else {
    const UINT cmd = ZoneCommand(pt);
    m_hCursor = cmd == ID_SRC_PREVSHEAR   ? IDC_PREV
                : cmd == ID_SRC_NEXTSHEAR ? IDC_NEXT
                                          : IDC_CENTRE;
  }
  SetCursor(plat::LoadCursorResource(m_hCursor));
}

// ---- Drawing ----

void CSourceView::DrawPlot(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo || !doc->m_pWave) return;
  CAEHypo& h = *doc->m_pHypo;
  const CAEWave& wave = *doc->m_pWave;
  const AEHRecord& rec = h.m_Rec;

  dc->SetTextAlign(TA_CENTER | TA_TOP);
  // A velocity shot in hand is named as its set names it: its number is no AE event's. The
  // AE record of that number, read by stepping through the catalogue, is named as an AE
  // record.
  const bool shot = wave.IsVelocityShot() && doc->HoldsRecordOfEvent();
  std::string heading = plat::Format("S(%d %d %d) %s#(%d)", static_cast<int>(rec.fX),
                                     static_cast<int>(rec.fY), static_cast<int>(rec.fZ),
                                     shot ? "VEL" : "AE", rec.nIndex);
  if (const char* label = TypeLabel(rec.nMecType)) heading += plat::Format(", %s", label);
  // Centred under the sphere, or further right when a line is wider than the room left of
  // the centre, so that it is never cut at the page's left edge; the second line follows
  // the first by the font's height.
  auto centreX = [&](const std::string& text) {
    return std::max(5000, static_cast<int>(dc->GetTextExtent(text).cx) / 2 + 200);
  };
  dc->TextOut(centreX(heading), -9000, heading);
  dc->TextOut(centreX(h.m_strTitle), KZ_NextLineY(dc, -9700, -9000), h.m_strTitle);

  {
    plat::CPen pen(PS_SOLID, 25, RGB(0, 0, 0));
    plat::CPen old = dc->SelectObject(pen);
    dc->Ellipse(1000, -8500, 9000, -500);
    dc->MoveTo(1000, kCentreY);
    dc->LineTo(9000, kCentreY);
    dc->MoveTo(5000, -8500);
    dc->LineTo(5000, -500);
    dc->SelectObject(old);
  }
  dc->SetTextAlign(TA_BASELINE | TA_LEFT);

  // Amplitudes corrected for the sensor's inclination to the ray. Slots naming no sensor of
  // the table are left out.
  const int nSlots = std::clamp(h.m_nSensors, 0, AEH_MAX_SENSORS);
  const int arrivals = std::clamp(static_cast<int>(rec.nArrivals), 0, nSlots);
  std::vector<double> amp(static_cast<std::size_t>(AEH_MAX_SENSORS), 0.0);
  double aMax = 0.0;
  for (int i = 0; i < arrivals; ++i) {
    const int s = rec.nSensor[i];
    if (!ValidSensor(h, s)) continue;
    const KZ_Vector3D ray = Ray(h, s);
    const KZ_Point3D& p = h.m_pSensorXYZ[static_cast<std::size_t>(s)];
    KZ_Vector3D hor(p.x, p.y, 0.0);
    const double len = hor.Length();
    double a = static_cast<double>(rec.fAmp[s]) * SensorFactor(h, s);
    // A sensor on the axis has no horizontal direction: it gets no correction.
    if (len > 0.0) {
      const double c = (ray.x * p.x + ray.y * p.y) / len;
      if (c != 0.0) {
        if (h.m_nMecSensCorr == 1) a /= c;
        if (h.m_nMecSensCorr == 2) a /= c * c;
      }
    }
    amp[static_cast<std::size_t>(i)] = a;
    aMax = std::max(aMax, std::fabs(a));
  }
  const double k = 150.0 / (aMax + 0.1);

  int xCentre = 5000;
  if (IsShearType(rec.nMecType)) {
    KZ_EQMT mt;
    constexpr double kDeg = std::numbers::pi / 180.0;
    mt.SetMechanism(rec.fStrike * kDeg, rec.fDip * kDeg, rec.fRake * kDeg);
    mt.DrawRadiation(dc, 5000, kCentreY, kRadius, 1, 1);
    mt.DrawBeachBall(dc, 15000, kCentreY, kRadius, 0);
    xCentre = 15000;
  }

  TEXTMETRIC tm;
  if (!dc->GetTextMetrics(&tm)) tm = TEXTMETRIC{};
  const int ascent = std::abs(static_cast<int>(tm.tmAscent));
  const int descent = std::abs(static_cast<int>(tm.tmDescent));
  std::vector<RECT> numberBoxes;
  const AEWHeader* header = wave.m_pHeader.get();
  const int channels = header ? std::max<int>(header->nChannels, 0) : 0;
  const int samples = header ? std::max<int>(header->nSamples, 0) : 0;
  // The sensor of each slot. A record never processed has no slot order (its slots all
  // name sensor 1): each sensor then has the slot of its own number, or every number would
  // be drawn at one place. A sensor that an earlier slot named is drawn once.
  std::vector<int> slotSensor(static_cast<std::size_t>(nSlots));
  std::vector<bool> named(static_cast<std::size_t>(AEH_MAX_SENSORS), false);
  bool distinct = true;
  for (int i = 0; i < nSlots; ++i) {
    const int s = rec.nSensor[i];
    slotSensor[static_cast<std::size_t>(i)] = s;
    if (!ValidSensor(h, s) || named[static_cast<std::size_t>(s)]) {
      distinct = false;
      continue;
    }
    named[static_cast<std::size_t>(s)] = true;
  }
  if (!distinct && rec.nArrivals <= 0)
    for (int i = 0; i < nSlots; ++i) slotSensor[static_cast<std::size_t>(i)] = i;
  std::fill(named.begin(), named.end(), false);
  for (int i = 0; i < nSlots; ++i) {
    const int s = slotSensor[static_cast<std::size_t>(i)];
    if (!ValidSensor(h, s) || named[static_cast<std::size_t>(s)]) continue;
    named[static_cast<std::size_t>(s)] = true;
    const KZ_Vector3D ray = Ray(h, s);
    // The marks share the lower-hemisphere projection of the beach ball and the radiation
    // pattern (north up, east right), or compressions would fall into dilatational
    // quadrants wherever the mechanism dips. The reversed ray's axis in the upper
    // hemisphere, turned by 180 degrees, is the ray's own point in the lower one; an
    // upward ray is drawn at its antipode, and a horizontal one stays at its azimuth.
    const KZ_Vector3D back(-ray.x, -ray.y, -ray.z);
    double phi = 0.0, theta = 0.0;
    back.GetAxisAngles(&phi, &theta);
    const double R = kRadius * std::tan(theta / 2.0);
    const int X = static_cast<int>(xCentre - R * std::cos(phi));
    const int Y = static_cast<int>(kCentreY - R * std::sin(phi));
    // Polarity and S/N belong to the arrival slot; only the amplitude array is kept by
    // sensor index. Location reorders the slots, so the two differ.
    const int pol = rec.nPolarity[i];
    plat::CPen pen(PS_SOLID, 0, RGB(128, 0, 0));
    plat::CBrush brush(pol < 0 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    plat::CPen oldPen = dc->SelectObject(pen);
    plat::CBrush oldBrush = dc->SelectObject(brush);
    // Transparent: the number stands on the page, not on a box of whatever background
    // colour the drawing before left. Where two sensors project close together, the
    // number moves round its mark (left, below right, below left) to stay readable.
    const int oldBk = dc->SetBkMode(TRANSPARENT);
    const std::string number = plat::Format("%d", s + 1);
    const int w = dc->GetTextExtent(number).cx;
    const POINT places[] = {{X + 200, Y + 10},
                            {X - 200 - w, Y + 10},
                            {X + 200, Y - 10 - ascent - descent},
                            {X - 200 - w, Y - 10 - ascent - descent}};
    auto boxAt = [&](POINT p) { return RECT{p.x, p.y + ascent, p.x + w, p.y - descent}; };
    POINT at = places[0];
    for (const POINT& p : places) {
      const RECT b = boxAt(p);
      const bool free = std::none_of(numberBoxes.begin(), numberBoxes.end(), [&](const RECT& o) {
        return b.left < o.right && o.left < b.right && b.bottom < o.top && o.bottom < b.top;
      });
      if (free) {
        at = p;
        break;
      }
    }
    numberBoxes.push_back(boxAt(at));
    dc->TextOut(at.x, at.y, number);
    dc->SetBkMode(oldBk);

    if (m_bShowWave && header && s < channels && s < static_cast<int>(wave.m_pPickTime.size())) {
      const int n = static_cast<int>(wave.m_pPickTime[static_cast<std::size_t>(s)] * header->nRate);
      if (n > 10) {
        const int L = static_cast<int>(rec.fSN[i] * 50.0f);
        if (pol > 0) {
          dc->MoveTo(X, Y);
          dc->LineTo(X, Y + L);
        } else if (pol < 0) {
          dc->MoveTo(X, Y);
          dc->LineTo(X, Y - L);
        } else {
          dc->MoveTo(X, Y - L / 2);
          dc->LineTo(X, Y + L / 2);
        }
        double g =
            (s < static_cast<int>(wave.m_pGain.size()) ? wave.m_pGain[static_cast<std::size_t>(s)]
                                                       : 1.0f) *
            m_fZoom / 100.0 * SensorFactor(h, s);
        float cosA = 0.0f, dist = 0.0f;
        if (h.GetSensorIncidence(s, &cosA, &dist)) {
          const double u = cosA;
          const double P =
              4.9607 * u * u * u * u - 6.8309 * u * u * u + 3.1707 * u * u - 0.3975 * u + 0.0792;
          if (P != 0.0) g /= P;
        }
        // Only the part of the snippet that lies inside the record is drawn.
        std::vector<POINT> pts;
        const std::int16_t* data = wave.m_pSamples.data() + static_cast<std::size_t>(s) * samples;
        for (int j = 0; j < 70; ++j) {
          const int idx = n - 19 + j;
          if (idx < 0 || idx >= samples) continue;
          if (static_cast<std::size_t>(s) * samples + idx >= wave.m_pSamples.size()) continue;
          pts.push_back(POINT{X - 380 + 20 * j, static_cast<int>(data[idx] * g + Y)});
        }
        if (pts.size() > 1) dc->Polyline(pts.data(), static_cast<int>(pts.size()));
      }
    }

    const bool arrival = i < arrivals;
    int r = 100;
    if (arrival)
      r = std::clamp(static_cast<int>(std::fabs(amp[static_cast<std::size_t>(i)]) * k), 100, 500);
    if (pol != 0) dc->Ellipse(X - r, Y - r, X + r, Y + r);
    if (arrival) {
      const POINT v[3] = {{X - 120, Y + 150}, {X, Y}, {X + 120, Y + 150}};
      dc->Polyline(v, 3);
    } else {
      dc->MoveTo(X - r, Y);
      dc->LineTo(X + r, Y);
    }
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
  }
}

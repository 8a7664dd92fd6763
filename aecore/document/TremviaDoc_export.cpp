// Catalogue exports of the document: Graphics3D scene, binary point file, EQT list, KV
// table, the acquisition side's AEB file and the AE list with its viewer XML file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aecore/catalogue/AEExportFile.h"
#include "aecore/document/TremviaDoc.h"
#include "aecore/document/TremviaDoc_exportutil.h"
#include "base/plot/KZ_Pal1C.h"
#include "base/util/KZ_DateTime.h"
#include "base/util/KZ_FileUtil.h"
#include "platform/ByteOrder.h"
#include "platform/UiServices.h"

namespace {

// Geographic origin and responsible person of the viewer file: settings of this
// installation (the EQT list places the specimen at the same origin).
constexpr double kOriginLatitude = 38.0;
constexpr double kOriginLongitude = 138.0;

// NaN is the only value for which v == v fails, so it writes 0. Other values are truncated toward
// zero and then clamped to the int16 range: 400.0 becomes 32767 and -1.9 becomes -1.
std::int16_t Saturate16(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

// Writes the low 16 bits of v with the low byte first. For example, 20 gives the bytes 0x14 0x00.
void PutLE16(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void AppendF32(AEExportFile& out, float v) {
  std::uint8_t b[4];
  le::PutF32(b, v);
  out.Append(b, 4);
}

// Writes a text scene in several parts: a fixed frame of axis lines, three circles of radius 25 at
// z = -50, 0 and 50, the fault polylines, and then one coloured point per event. The event's time
// picks its hue across the window [wS, wE].
void WriteScene(AEExportFile& out, const CAEHypo& h, const std::vector<const AEEventEntry*>& ev,
                double wS, double wE, float pointScale) {
  out.Printf("Graphics3D[{{\n");
  static const char* frame[] = {
      "Line[{{-25.,0.,0.},{25.,0.,0.}}],\n",    "Line[{{0.,-25.,0.},{0.,25.,0.}}],\n",
      "Line[{{0.,0.,-50.},{0.,0.,50.}}],\n",    "Line[{{-25.,0.,50.},{25.,0.,50.}}],\n",
      "Line[{{0.,-25.,50.},{0.,25.,50.}}],\n",  "Line[{{-25.,0.,-50.},{25.,0.,-50.}}],\n",
      "Line[{{0.,-25.,-50.},{0.,25.,-50.}}],\n"};
  for (const char* l : frame) out.Text() += l;
  for (int z : {-50, 0, 50}) {
    out.Printf("Line[{");
    // The steps 0, 15, …, 360 give 25 points, so the last point repeats the first and closes each
    // circle.
    for (int deg = 0; deg <= 360; deg += 15) {
      const float a = static_cast<float>(deg) * 0.0174533f;
      out.Printf(deg == 0 ? "{%6.2f,%6.2f,%4.0f}" : ",{%6.2f,%6.2f,%4.0f}", 25.0 * std::cos(a),
                 25.0 * std::sin(a), static_cast<double>(z));
    }
    out.Printf("}],\n");
  }
  out.Text() +=
      "Line[{{25.,0.,-50.},{25.,0.,50.}}],\n"
      "Line[{{-25.,0.,-50.},{-25.,0.,50.}}],\n"
      "Line[{{0.,25.,-50.},{0.,25.,50.}}],\n"
      "Line[{{0.,-25.,-50.},{0.,-25.,50.}}],\n"
      "Text[X, {26.,0.,0.}],\n"
      "Text[Y, {0.,26.,0.}],\n"
      "Text[Z, {0.,0.,52.}],\n";
  int point = 0;
  // The fault points lie one after another in the single array m_pFaultXYZ. `point` runs across
  // all faults, so fault k takes the next m_nFaultPoints[k] entries. The colour cycles with k % 6,
  // for example fault 7 gives m = 1 and RGB 0.8, 0, 0.2.
  for (int k = 0; k < h.m_nFaults && k < AEH_MAX_FAULTS; ++k) {
    const int m = k % 6;
    out.Printf("RGBColor[%4.2f, %4.2f, %4.2f],\n", 1.0 - 0.2 * m, 0.0, 0.2 * m);
    out.Printf("Line[{");
    for (int i = 0; i < h.m_nFaultPoints[k] && point < AEH_MAX_FAULT_POINTS; ++i, ++point) {
      const KZ_Point3D& p = h.m_pFaultXYZ[point];
      out.Printf(i == 0 ? "{%6.2f, %6.2f, %6.2f}" : ",{%6.2f, %6.2f, %6.2f}", p.x, p.y, p.z);
    }
    out.Printf("}],\n");
  }
  bool first = true;
  for (const AEEventEntry* e : ev) {
    // The comma goes before every point except the first, so the list has no trailing separator.
    if (!first) out.Printf(",");
    first = false;
    // The hue runs from 0 at the window's start to 330 at its end. For example, an event halfway
    // through the window gets hue 165.
    const double hsv[3] = {(e->time - wS) * 330.0 / (wE - wS), 1.0, 1.0};
    double r, g, b;
    KZ_HSVToRGB(hsv, &r, &g, &b);
    out.Printf("\nRGBColor[%4.2f, %4.2f, %4.2f], PointSize[%6.4f], Point[{%6.2f,%6.2f,%6.2f}]", r,
               g, b, e->arrivals * pointScale * 0.2, e->x, e->y, e->z);
  }
  out.Text() +=
      "}},\n"
      "Lighting -> True,\n"
      "AmbientLight -> GrayLevel[0.75],\n"
      "LightSources -> {{{20., 12., 10.}, RGBColor[1, 0, 0]}, {{20., -10., -10.}, RGBColor[0, 1, "
      "0]}},\n"
      "SphericalRegion -> True,\n"
      "PlotRange -> {{-30., 30.}, {-30., 30.}, {-55., 55.}},\n"
      "Boxed -> False, Background -> GrayLevel[0]]\n";
}

}  // namespace

int CTremviaDoc::ExportCatalogue(const std::string& path, int minArrivals, int /*unused*/,
                                 float pointScale) {
  if (m_EventList.empty()) {
    plat::AfxMessageBox("The event list is empty: no location data to save.", MB_ICONEXCLAMATION);
    return 0;
  }
  // The kind comes from the file's own extension, never from a folder name.
  const std::string ext = AE_LowerExt(path);
  if (ext == "aeb") return WriteAEB(path);
  CAEHypo& h = *m_pHypo;
  AERecordKeeper keep(h);
  const double wS = WindowBegin(), wE = WindowEnd();
  const bool scene = ext == "g3d", points = ext == "w3d", eqt = ext == "eqt";
  // Scenes and point files take only events with at least 10 arrivals, whatever minArrivals asks
  // for.
  const int need = (scene || points) ? 10 : minArrivals;
  std::vector<const AEEventEntry*> ev;
  for (const auto& e : m_EventList) {
    if (e->time < wS) continue;
    // The scan stops at the first entry past the window's end, so it relies on the list being in
    // time order.
    if (e->time > wE) break;
    if (e->arrivals < need) continue;
    ev.push_back(e.get());
  }
  AEExportFile out(path);
  if (scene) {
    WriteScene(out, h, ev, wS, wE, pointScale);
    return out.Commit() ? 1 : 0;
  }
  if (points) {
    // The point count is an int16: a larger selection is cut at 32767 points.
    constexpr std::size_t kMaxPoints = 32767;
    const std::size_t n = std::min(ev.size(), kMaxPoints);
    std::uint8_t head[4];
    PutLE16(head, 20);
    // The count written here is the possibly cut n, so the header always matches the points that
    // follow.
    PutLE16(head + 2, static_cast<int>(n));
    out.Append(head, 4);
    for (std::size_t i = 0; i < n; ++i) {
      const AEEventEntry* e = ev[i];
      // Loads the record into h.m_Rec, because the peak level below is read from there and not
      // from the list entry.
      h.GetAEH(e->record);
      AppendF32(out, e->x);
      AppendF32(out, e->y);
      AppendF32(out, e->z);
      // The peak list's level, 0..254, in the record's byte: levels above 127 are no
      // negative ones.
      AppendF32(out, 3.0f * (0.25f * static_cast<std::uint8_t>(h.m_Rec.nPeakLevel)));
      AppendF32(out, static_cast<float>(e->record));
    }
    if (!out.Commit()) return 0;
    if (ev.size() > kMaxPoints)
      plat::AfxMessageBox(plat::Format("%s holds the first %zu of %zu events: the point file "
                                       "counts at most 32767 points.",
                                       path.c_str(), n, ev.size()),
                          MB_ICONEXCLAMATION);
    return 1;
  }
  const std::string start = aedoc::StartTimeLine(h, m_fTimeStart);
  // The rows' times count from the moment the START_TIME line names.
  const double rowOrigin = wS - aedoc::StartTimeFraction(h, m_fTimeStart);
  if (eqt) {
    out.Printf("! time zone: 0.0\n");
    out.Printf("! EQT file save by Quintar\n");
    out.Printf("! Original data set: %s\n", h.m_strTitle.c_str());
    out.Printf("! \n");
    out.Printf("yyyy\tmm\tdd\thh\tMM\tss.ss\t+nn.nnnn\t+eee.eeee\tddd.dd\tm.mm\n");
    // Each event's own date and time: the reference time plus its seconds.
    const std::tm& r = h.m_tmRef;
    // This is the Julian day of the catalogue's reference time. Adding an event's seconds divided
    // by 86400 turns it into that event's own date.
    const double base = KZ_JulianDay(r.tm_year + 1900, r.tm_mon + 1, r.tm_mday, r.tm_hour, r.tm_min,
                                     static_cast<float>(r.tm_sec + h.m_fRefFrac), 0.0f);
    for (const AEEventEntry* e : ev) {
      KZ_DateTimeFields f;
      SplitJulianDay(base + e->time / 86400.0, &f, 0.0f);
      h.GetAEH(e->record);
      // The latitude and longitude columns offset the fixed origin by 0.04 per unit of y and x.
      // The depth column shifts z by half the specimen height before scaling, so z = -m_fSizeZ/2
      // gives depth 0.
      out.Printf("%04d %02d %02d %02d %02d %.4f %.4f %.4f %.4f %.2f\n", f.year, f.month, f.day,
                 f.hour, f.minute, static_cast<double>(f.seconds), 38.0 + 0.04 * e->y,
                 138.0 + 0.04 * e->x, (e->z + h.m_fSizeZ * 0.5) * 0.1, e->Mw);
    }
    return out.Commit() ? 1 : 0;
  }
  out.Printf("KVDATA01 AE data of %s\n", h.m_strTitle.c_str());
  out.Text() += start;
  // This is the offset of the 15-character placeholder "SAMPLES 000000\n". It is overwritten once
  // the rows are counted, because the count is not known until the filters below have run.
  const std::size_t samplesAt = out.Size();
  out.Printf("SAMPLES 000000\n");
  out.Printf(
      "AEno Time(sec) x(mm) y(mm) z(mm) dx(mm) dy(mm) dz(mm) Mw(Amp_med) Mw(<Amp>) Mae(Fc) Fc Up "
      "Down N flag\n");
  // This is the acceptance half-size factor. With m_fAirMargin 0 an event must lie within half the
  // specimen size on each axis, and with 0.2 it must lie within 0.6 times the size.
  const double k = 0.5 + 0.5 * h.m_fAirMargin;
  int rows = 0;
  for (const AEEventEntry* e : ev) {
    h.GetAEH(e->record);
    const AEHRecord& r = h.m_Rec;
    // A record with no flags always passes. A flagged one needs at least one bit in m_nClassMask.
    if (r.nFlags != 0 && (r.nFlags & h.m_nClassMask) == 0) continue;
    if ((r.nFlags & AEH_FLAG_DETECTED) && r.fCC < h.m_fMinCC) continue;
    if (std::fabs(r.fX) > k * h.m_fSizeX || std::fabs(r.fY) > k * h.m_fSizeY ||
        std::fabs(r.fZ) > k * h.m_fSizeZ)
      continue;
    // Shape 0 also needs the point inside the circle whose radius is k times the diameter. The
    // squares are taken in double so that large coordinates keep their precision.
    if (h.m_nShape == 0 && static_cast<double>(r.fX) * r.fX + static_cast<double>(r.fY) * r.fY >
                               (k * h.m_fDiameter) * (k * h.m_fDiameter))
      continue;
    int up = 0, down = 0;
    h.GetUDRatio(&up, &down);
    const double mae = h.MagnitudeFromFc(r.fFc);
    out.Printf("%d %12.6lf %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %d %d %d %d\n",
               r.nIndex, e->time - rowOrigin, r.fX, r.fY, r.fZ, r.fDX, r.fDY, r.fDZ, r.fMw, r.fMw2,
               mae, r.fFc, up, down, r.nArrivals, r.nFlags);
    ++rows;
  }
  // The replacement "SAMPLES %06d\n" is also 15 characters for any count below a million, so the
  // header keeps its length.
  out.Text().replace(samplesAt, 15, plat::Format("SAMPLES %06d\n", rows));
  return out.Commit() ? 1 : 0;
}

// Writes one fixed-size binary record per catalogue slot. Record i sits at slot 11 + i, and the
// first 11 slots stay zero.
int CTremviaDoc::WriteAEB(const std::string& path) {
  CAEHypo& h = *m_pHypo;
  AERecordKeeper keep(h);
  const int n = h.m_nSensors;
  // The record size is 78 head bytes plus, per sensor, one sensor byte, one polarity byte, an
  // int16 time and an int16 S/N: 78 + n + n + 2n + 2n. With 16 sensors that gives 174 bytes.
  const std::size_t R = static_cast<std::size_t>(6 * n + 78);
  const int count = h.GetNumAE();
  std::string bytes(R * static_cast<std::size_t>(11 + count), '\0');
  for (int i = 0; i < count; ++i) {
    // A record that cannot be read leaves its slot all zero.
    if (!h.GetAEH(i)) continue;
    const AEHRecord& r = h.m_Rec;
    std::uint8_t head[AEH_HEADER_SIZE];
    AEH_EncodeHeader(r, head);
    // Head bytes 0..15, 32..63 and 116..127 are copied to record offsets 2, 18 and 50. The bytes
    // from offset 64 up to 77 stay zero.
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data()) + R * static_cast<std::size_t>(11 + i);
    PutLE16(p, i & 0xFFFF);
    std::memcpy(p + 2, head, 16);
    std::memcpy(p + 18, head + 32, 32);
    std::memcpy(p + 50, head + 116, 12);
    p[62] = '?';
    p[63] = ' ';
    for (int k = 0; k < n; ++k) {
      // Sensor numbers are stored one higher than in the record.
      p[78 + k] = static_cast<std::uint8_t>(r.nSensor[k] + 1);
      p[78 + n + k] = static_cast<std::uint8_t>(r.nPolarity[k]);
      // int16 fields keep their sign and saturate instead of wrapping.
      PutLE16(p + 78 + 2 * n + 2 * k, Saturate16(static_cast<double>(r.fTime[k]) * 100.0));
      PutLE16(p + 78 + 4 * n + 2 * k, Saturate16(static_cast<double>(r.fSN[k]) * 10.0));
    }
  }
  AEExportFile out(path);
  out.Text().swap(bytes);
  return out.Commit() ? 1 : 0;
}

// Writes one row per flagged peak of the first peak list inside the window, with the event
// location when a catalogue record falls within 1 ms of the peak. It then writes a viewer XML file
// next to it.
int CTremviaDoc::SaveAEList(const std::string& path, float period) {
  plat::CWaitCursor wait;
  CAEHypo& h = *m_pHypo;
  AERecordKeeper keep(h);
  const CAEPeak& pk = *m_pPeak[0];
  // Peaks count from the reference time: the window on that axis; the rows' times count
  // from the moment the START_TIME line names (the window's start to the whole second).
  const double wStart = WindowBegin(), wEnd = WindowEnd();
  const double rowOrigin = wStart - aedoc::StartTimeFraction(h, m_fTimeStart);
  const KZ_TSdata* ts = aedoc::HasSeries(m_pTS.get()) ? m_pTS.get() : nullptr;
  const double offTS = SeriesOffset(ts);
  AEExportFile out(path);
  out.Printf("!ACOUSTIC_EMISSION, %s\n", h.m_strTitle.c_str());
  out.Text() += aedoc::StartTimeLine(h, m_fTimeStart);
  out.Printf("SAMPLES 00000\n");
  out.Printf("Time(sec)\tX\tY\tZ\tMag\tPhase\tA.Stress\tC.P.\tPin\tPou\n");
  const int records = h.GetNumAE();
  int cursor = -1;
  double recTime = -1e10, prevTime = -1e10;
  AEHRecord rec{}, prev{};
  float phase = 0.0f;
  for (int k = 0; k < pk.m_nCount; ++k) {
    if (pk.m_pFlag[k] == 0) continue;
    const double t = pk.GetTime(k);
    if (t < wStart) continue;
    if (t > wEnd) break;
    // Phase is the position within the period in degrees. For example, a period of 10 and a peak
    // 25 after the window start give 0.5 × 360 = 180. With no period it stays 0.
    if (period > 0.0f) {
      const float x = static_cast<float>((t - wStart) / period);
      phase = (x - std::floor(x)) * 360.0f;
    }
    double A = 0, P = 0, pin = 0, pou = 0;
    if (ts) {
      int i = 0;
      // The lookup takes milliseconds and returns the sample index i, which the other three
      // channels reuse so that all four values come from the same sample.
      A = ts->ValueAtTime((t + offTS) * 1000.0, 0, &i);
      P = aedoc::ChannelValue(*ts, 1, i);
      pin = aedoc::ChannelValue(*ts, 2, i);
      pou = aedoc::ChannelValue(*ts, 3, i);
    }
    // This walks the records forward along with the peaks, so peaks and records are both taken to
    // be in time order. Each record is read at most once over the whole loop.
    while (recTime < t && cursor + 1 < records) {
      ++cursor;
      prev = rec;
      prevTime = recTime;
      if (h.GetAEH(cursor, &rec)) recTime = rec.nTimeSec + rec.nTimeUs * 1e-6;
    }
    // The cursor stops at the first record at or after the peak; the record passed last
    // (just before the peak) matches as well.
    const AEHRecord* hit = nullptr;
    if (cursor >= 0 && std::fabs(t - recTime) < 0.001)
      hit = &rec;
    else if (cursor >= 1 && std::fabs(t - prevTime) < 0.001)
      hit = &prev;
    out.Printf("%013.6f\t%7.2f\t%7.2f\t%7.2f\t%5.2f\t%5.0f\t%9.2f\t%9.2f\t%9.2f\t%9.2f\n",
               t - rowOrigin, hit ? hit->fX : 0.0, hit ? hit->fY : 0.0, hit ? hit->fZ : 0.0,
               0.25 * pk.m_pLevel[k], phase, A, P, pin, pou);
  }
  if (!out.Commit()) return 0;

  // This drops the last four characters, normally the extension, before adding ".xml": "run.lst"
  // becomes "run.xml". A path shorter than four characters gets ".xml" appended whole.
  const std::string xmlPath = (path.size() >= 4 ? path.substr(0, path.size() - 4) : path) + ".xml";
  // When USER is not set, the person field reads "unknown".
  const std::string who = plat::GetEnv("USER").value_or("unknown");
  AEExportFile xml(xmlPath);
  xml.Printf("<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n");
  xml.Printf("<Vorrex>\n");
  xml.Printf("  <case no=\"1\">\n");
  xml.Printf("\n");
  xml.Printf("    <memo>\n");
  // Title, user and file name pass through AE_XmlEscape, so characters in them that are special in
  // XML do not break the markup.
  xml.Printf("      <title>AE: %s</title>\n", AE_XmlEscape(h.m_strTitle).c_str());
  xml.Printf("      <note>AE experiment</note>\n");
  xml.Printf("      <vorrexer>%s</vorrexer>\n", AE_XmlEscape(who).c_str());
  xml.Printf("    </memo>\n");
  xml.Printf("\n");
  xml.Printf("    <scalling>\n");
  xml.Printf("      <unit>l=\"km\", t=\"sec\"</unit>\n");
  xml.Printf("    </scalling>\n");
  xml.Printf("\n");
  xml.Printf("    <mapping>\n");
  xml.Printf("      <x-range>min=-25, max=25</x-range>\n");
  xml.Printf("      <y-range>min=-25, max=25</y-range>\n");
  xml.Printf("      <z-range>min=-62.5, max=62.5</z-range>\n");
  xml.Printf("      <size>w=100, h=250, d=100, size of plots in mm</size>\n");
  xml.Printf("      <center>lo=%.6f, la=%.6f</center>\n", kOriginLongitude, kOriginLatitude);
  xml.Printf(
      "      <gmap type=\"M.SEIS\">file=\"%s\", XYZ_org(%.6f, la=%.6f, X=0, Y=0, Z=0)</gmap>\n",
      AE_XmlEscape(KZ_GetFileName(path, 0)).c_str(), kOriginLongitude, kOriginLatitude);
  xml.Printf("     </mapping>\n");
  xml.Printf("\n");
  xml.Printf("    <mesh>type=\"XYZ\", order=\"XYZ\"\n");
  xml.Printf("      <x-axis>n=50,  delta=5,  ns=1, ne=50</x-axis>\n");
  xml.Printf("      <y-axis>n=50,  delta=5,  ns=1, ne=50, rot=90</y-axis>\n");
  xml.Printf("      <z-axis>n=125, delta=5,  ns=1, ne=125</z-axis>\n");
  xml.Printf("    </mesh>\n");
  xml.Printf("\n");
  xml.Printf("  </case>\n");
  xml.Printf("</Vorrex>\n");
  xml.Commit();
  return 1;
}

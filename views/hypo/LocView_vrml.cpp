// "VRML": an HTML page embedding a VRML 2.0 world of the specimen, the current event's
// hypocentre and the sensors with the current event's arrivals, shown with the shell.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/Shell.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "views/hypo/LocView.h"

namespace {

// A text file written through the atomic writer; Finish() makes it the file's contents.
class TextOut {
 public:
  explicit TextOut(const std::string& path) { f_.Open(path, "w"); }
  explicit operator bool() const { return f_.IsOpen(); }
  void operator()(const std::string& text) { f_.Puts(text); }
  bool Finish() { return f_.Commit(); }
  std::string Reason() const { return f_.Reason(); }

 private:
  plat::AtomicFile f_;
};

}  // namespace

// The world's text for the engine's current record and the waveform's picks.
std::string LocView_VrmlWorld(const CAEHypo& h, const CAEWave* wave) {
  std::string w;
  auto put = [&w](const std::string& s) { w += s; };
  put("#VRML V2.0 Tremvia\n");
  put("Background {\n");
  put("  groundColor 0.5 0.5 0.5\n");
  put("  skyColor    0.6 0.6 0.8\n");
  put("}\n\n");
  put("DEF VP Viewpoint {\n");
  put("  position 0 0 150\n");
  put("}\n\n");
  // The specimen in its own shape: a cylinder of its diameter, or a box of its sides.
  put("Shape {\n");
  put("  appearance Appearance {\n");
  put("    material Material {\n");
  put("      transparency 0.4\n");
  put("      diffuseColor  0.2 0.2 1\n");
  put("      specularColor 1 1 1\n");
  put("      shininess     1\n");
  put("    }\n");
  put("  }\n");
  if (h.m_nShape > 0)
    put(plat::Format("  geometry Box { size %4.0f %4.0f %4.0f}\n", static_cast<double>(h.m_fSizeX),
                     static_cast<double>(h.m_fSizeZ), static_cast<double>(h.m_fSizeY)));
  else
    put(plat::Format("  geometry Cylinder { radius %4.0f height %4.0f}\n",
                     static_cast<double>(h.m_fDiameter / 2), static_cast<double>(h.m_fSizeZ)));
  put("}\n\n");
  put("Shape {\n");
  put("  appearance Appearance {\n");
  put("    material Material {\n");
  put("      diffuseColor  0 0 0\n");
  put("      shininess     1\n");
  put("    }\n");
  put("  }\n");
  put("  geometry Box { size   60 1 1}\n");
  put("}\n\n");
  put("Transform {\n");
  put("  translation 30 0 0\n");
  put("  children [\n");
  put("    Shape {\n");
  put("      appearance Appearance {\n");
  put("        material Material {}\n");
  put("      }\n");
  put("      geometry Text { \n");
  put("        string \"X\" \n");
  put("        fontStyle FontStyle { size 5}\n");
  put("      }\n");
  put("    }\n");
  put("  ]\n");
  put("}\n\n");
  // The world's y axis is up: a specimen point (x, y, z) is (x, z, -y).
  const AEHRecord& rec = h.m_Rec;
  put("Transform {\n");
  put(plat::Format("  translation %5.2f %5.2f %5.2f\n", static_cast<double>(rec.fX),
                   static_cast<double>(rec.fZ), static_cast<double>(-rec.fY)));
  put("  children [\n");
  put("    Shape {\n");
  put("      appearance Appearance {\n");
  put("        material Material {\n");
  put("          diffuseColor  1 1 0\n");
  put("        }\n");
  put("      }\n");
  put("      geometry Box { size 2 4 2}\n");
  put("    }\n");
  put("  ]\n");
  put("}\n\n");
  const int n = std::clamp(h.m_nSensors, 0, AEH_MAX_SENSORS);
  // The picks of the waveform when it holds the record's event; otherwise (no event
  // loaded, or another one) the record's own arrivals, whose polarity and S/N belong to
  // their slot, as the "Foc" page draws them.
  const int channels =
      wave && wave->m_nEvent == rec.nIndex ? std::max(wave->GetNumChannels(), 0) : 0;
  if (channels == 0) wave = nullptr;
  for (int i = 0; i < n; ++i) {
    const int k = rec.nSensor[i];
    // A sensor index outside the table is drawn at the origin rather than read from
    // beyond it.
    const bool known = k >= 0 && k < static_cast<int>(h.m_pSensorXYZ.size());
    const double xs = known ? h.m_pSensorXYZ[k].x : 0, ys = known ? h.m_pSensorXYZ[k].y : 0,
                 zs = known ? h.m_pSensorXYZ[k].z : 0;
    put("Transform {\n");
    if (std::fabs(zs) < h.m_fSizeZ / 2.0)
      put(plat::Format("  rotation %5.2f 0 %5.2f 1.57\n", -ys, -xs));
    put(plat::Format("  translation %5.2f %5.2f %5.2f\n", xs, zs, -ys));
    put("  children [\n");
    put("    Shape {\n");
    put("      appearance Appearance {\n");
    put("        material Material {\n");
    // Slot i is an arrival when it lies within the arrival count (its sensor index says
    // nothing about that).
    if (i < rec.nArrivals) {
      bool down = rec.nPolarity[i] < 0;
      double sn = rec.fSN[i];
      if (wave) {
        // A channel without a pick shows as up with S/N 0.
        const bool hasSN = k >= 0 && k < channels && k < static_cast<int>(wave->m_pPickSN.size());
        const bool hasPol =
            k >= 0 && k < channels && k < static_cast<int>(wave->m_pPolarity.size());
        down = hasPol && wave->m_pPolarity[k] < 0;
        sn = hasSN ? wave->m_pPickSN[k] : 0.0;
      }
      if (!std::isfinite(sn) || sn < 0) sn = 0.0;
      put(down ? "          diffuseColor  0 0 1\n" : "          diffuseColor  1 0 0\n");
      put("        }\n");
      put("      }\n");
      put(plat::Format("      geometry Cylinder { radius %3.1f height 0.5}\n",
                       0.25 * std::min(sn, 10.0)));
    } else {
      put("          diffuseColor  0.5 0.5 0.5\n");
      put("        }\n");
      put("      }\n");
      put("      geometry Cylinder { radius 1 height 0.5}\n");
    }
    put("    }\n");
    put("  ]\n");
    put("}\n\n");
  }
  return w;
}

void CLocView::OnCreateVRML() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return;
  // The world is drawn from the current record: a record that holds no located event (an
  // experiment not numbered from 0, before any event is opened) would put every sensor at
  // the first one's place and a hypocentre at the centre that no event has.
  if (const AEHRecord& rec = doc->m_pHypo->m_Rec; !(rec.nFlags & AEH_FLAG_LOCATED)) {
    plat::AfxMessageBox(plat::Format("The current record (event %d) holds no located event: no "
                                     "VRML world written. Open a located event first.",
                                     rec.nIndex),
                        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  plat::FileDialogOptions d;
  d.open = false;
  d.defExt = "htm";
  d.filter = "HTML File(*.htm)|*.htm||";
  d.title = "Create VRML file";
  const auto page = plat::Ui().FileDialog(d);
  if (!page) return;
  // The world goes beside the page, which refers to it by its bare name.
  const std::string::size_type cut = page->find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : page->substr(0, cut + 1);
  std::string title = page->substr(folder.size());
  if (const auto dot = title.find_last_of('.'); dot != std::string::npos) title.resize(dot);
  const std::string worldName = title + ".wrl";
  auto say = [](const std::string& text) { plat::Ui().SetPaneText(0, text, true); };
  {
    TextOut html(*page);
    if (!html) {
      say("VRML page not written: can not open " + *page);
      plat::AfxMessageBox("VRML page not written: can not open " + *page + "\n" + html.Reason(),
                          MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    html("<HTML>\n");
    html("<HEAD>\n");
    html("<TITLE>Create by Tremvia, Arno Tam");
    html("</TITLE>\n");
    html("</HEAD>\n");
    html("<BODY BGCOLOR=ffffff TEXT=000000>\n");
    html("<CENTER>\n");
    html(plat::Format("<H1>%s</H1>\n", doc->m_pHypo->m_strTitle.c_str()));
    html(plat::Format("<EMBED src=%s width=500 height=500>\n", worldName.c_str()));
    html("</EMBED>\n");
    html("</TD>\n");
    html("</TR>\n");
    if (!html.Finish()) {
      say("VRML page not written: can not write " + *page);
      plat::AfxMessageBox("VRML page not written: can not write " + *page + "\n" + html.Reason(),
                          MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  {
    TextOut world(folder + worldName);
    world(LocView_VrmlWorld(*doc->m_pHypo, doc->m_pWave.get()));
    if (!world || !world.Finish()) {
      say("VRML world not written: can not open " + folder + worldName + " (the page " + *page +
          " was written)");
      plat::AfxMessageBox("VRML world not written: can not write " + folder + worldName + "\n" +
                              world.Reason(),
                          MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  // The files are there whether or not a program shows them.
  if (plat::GetShell().ShellExecute("open", *page, std::string(), plat::SW_SHOWMAXIMIZED))
    say("VRML page written and opened: " + *page + " with " + worldName);
  else
    say("VRML page written: " + *page + " with " + worldName + "; no program was found to show it");
}

// The 3-D page's scene as plain data, in scene units (specimen millimetres times the
// view's scale): line strips, line pairs and texts with their colours for the specimen
// and the sensors, and for the events two flat arrays (the crosses' line vertices and the
// spheres) that the page draws with one call each, however many events there are.
// Building it needs no OpenGL, so what the page shows can be checked without a display.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"

struct GLPrim {
  enum Kind { LineStrip, Lines, Text };
  Kind kind = Lines;
  std::array<float, 3> colour{0, 0, 0};
  std::vector<std::array<float, 3>> points;  // a text's position is points[0]
  std::string text;                          // texts
  bool operator==(const GLPrim&) const = default;
};

// A vertex of the events' crosses: position and colour side by side, so that the array
// is handed to OpenGL as it is.
struct GLVertex {
  std::array<float, 3> p;
  std::array<float, 3> colour;
  bool operator==(const GLVertex&) const = default;
};

struct GLSphere {
  std::array<float, 3> centre;
  std::array<float, 3> colour;
  float radius;
  bool operator==(const GLSphere&) const = default;
};

struct GLScene {
  std::vector<GLPrim> prims;
  std::vector<GLVertex> crosses;   // three line pairs per event, in the events' order
  std::vector<GLSphere> spheres;   // one per event
  int nEvents = 0;        // events counted in the window
  int nSpheres = 0;       // spheres drawn
  int nSensorMarks = 0;   // sensors given a mark (cross or lines)
  int nSensorLabels = 0;  // sensor numbers written

  // What the events' part was built from, so that a change of a few entries can be drawn
  // into it (UpdateGLScene): the scale, the window, the size factor and the selection, the
  // record of each event in the arrays' order, and whether the list ran in time and record
  // order (then the crosses and the spheres are of the same events, in the same order).
  struct Basis {
    float scale = 0, sizeFactor = 0;
    double t0 = 0, t1 = 0;
    int minArrivals = 0, classMask = 0;
    bool listEmpty = true;
    bool ordered = false;
    bool operator==(const Basis&) const = default;
  } basis;
  std::vector<std::int32_t> records;
  // Which layout of the events' crosses and spheres (their places and sizes, not their
  // colours) the arrays hold: a number no other layout had in this process, so that what
  // a drawing worked out from the layout (which spheres and crosses are hidden) is kept
  // while it stays the same.
  std::uint64_t layout = 0;
  // Which picture the scene gives: a number no other picture had in this process, kept by
  // an update that changed nothing drawn (a mark on an event the scene shows as before).
  std::uint64_t picture = 0;
};

// The specimen, holes, fault traces, foliation marks, the window's events and the sensors
// of the document's catalogue engine at `scale` scene units per millimetre. Empty without
// a catalogue engine. The events' arrays are built in the memory of `reuse` (the scene it
// replaces) while it is large enough and not more than twice the size: memory a process
// takes anew costs a page fault per page on its first touch, which at a million events
// cost more than building the scene.
GLScene BuildGLScene(const CTremviaDoc& doc, float scale, GLScene reuse = {});
// The scene of `scene`'s document after the list changes `changes` (oldest first, as
// CTremviaDoc::ListChangesSince gives them), drawn into `scene` in place: the changed
// entries' crosses and spheres are put, moved or taken out, the colours made again when
// the number of events changed, and the specimen, sensors and numbers made again. The
// result is the scene a whole build gives. False, with `scene` left as a whole build must
// replace, when it cannot be done so: the settings the events were built with changed,
// the list was not in time and record order, or a change puts it out of that order.
bool UpdateGLScene(const CTremviaDoc& doc, float scale, GLScene& scene,
                   const std::vector<CTremviaDoc::ListChange>& changes);
// Scene units per millimetre: 15 over the larger of the diameter and the length.
float GLSceneScale(float diameter, float length);

// Enhanced (EMF) and Windows (WMF) metafiles of a recorded page (RecordingDc): the
// page's primitives with the state changes between them, as the Windows metafile DCs
// would have written them.
// EMF: the header's frame is (0, 0, width, height) in 0.01 mm, its description
// "Tam\0Tam\0\0" in UTF-16LE, its device sizes those of the recording device; text is
// written as UTF-16 (DecodeForDisplay). FillSolidRect becomes an opaque empty
// ExtTextOut, FillRect/PatBlt/InvertRect become BitBlt records without a source.
// WMF: a standard metafile without the placeable header, coordinates 16-bit. A page
// whose coordinates or extents do not fit is scaled uniformly (coordinates, window and
// viewport together, pen widths and font heights alike) until they do; never wrapped.
// Focus rectangles are not written (a screen-only XOR frame).
// Every box (rectangles, ellipses, text and block-transfer rectangles) is written with its
// corners in the order that puts left before right and top before bottom on the device:
// GDI orders a box's corners itself, other players take them as they stand and draw
// nothing, or circles of negative radius, for a box whose corners come the other way
// round (the y-up page code draws boxes both ways).
#pragma once
#include <vector>

#include "platform/DcDevice.h"
#include "platform/WinTypes.h"

namespace plat {

class RecordingDc;

// `r` with its corners ordered as the device sees them under `s`'s mapping.
inline RECT DeviceOrderedRect(const RECT& r, const DcState& s) {
  const LONG x0 = r.left < r.right ? r.left : r.right, x1 = r.left < r.right ? r.right : r.left;
  const LONG y0 = r.top < r.bottom ? r.top : r.bottom, y1 = r.top < r.bottom ? r.bottom : r.top;
  const bool flipX = s.ScaleX() < 0, flipY = s.ScaleY() < 0;
  return RECT{flipX ? x1 : x0, flipY ? y1 : y0, flipX ? x0 : x1, flipY ? y0 : y1};
}

struct EmfHeaderInfo {
  LONG frameWidth = 0;   // 0.01 mm
  LONG frameHeight = 0;
  SIZE devicePixels{};   // reference device
  SIZE deviceMillimeters{};
  int dpiX = 96;         // for the text records' scale
  int dpiY = 96;
};
// Header information for a page of the given size recorded on `dc`.
EmfHeaderInfo EmfHeaderFor(const RecordingDc& dc, LONG frameWidth, LONG frameHeight);

std::vector<BYTE> WriteEmf(const std::vector<DcOp>& ops, const EmfHeaderInfo& header);

// The factor WriteWmf applies to every coordinate (1 when the page fits in 16 bits).
double WmfScale(const std::vector<DcOp>& ops);
std::vector<BYTE> WriteWmf(const std::vector<DcOp>& ops);

}  // namespace plat

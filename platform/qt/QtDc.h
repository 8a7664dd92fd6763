// The device context's back end on QPainter: drawing into a QImage (a view's backing
// image, memory bitmaps, pictures at a given resolution) or onto a printer page.
// It paints in device space with the painter's transform at identity: every logical
// point goes through the DC's own mapping, so y-up pages come out upright, text stands
// upright along its (escaped) baseline, and pen widths scale with the mapping.
// GDI's rules kept: round caps and joins; width 0 is one pixel; styled pens wider than
// one pixel draw solid; Rectangle and Ellipse leave out the right and bottom edge (one
// more with a null pen); opaque text fills its box; inversions XOR the pixels.
// Windows face names map to the Liberation families (SubstituteFontFace).
#pragma once
#include <QBrush>
#include <QImage>
#include <QPen>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "platform/CDC.h"
#include "platform/DcDevice.h"
#include "platform/MemBlock.h"

class QFont;
class QPainter;
class QPaintDevice;
class QPrinter;
class QRect;

namespace plat {

class CView;

// The device points of `count` logical points under the DC state's mapping, in one pass:
// with `round` each exactly as DcState::LPtoDP maps and rounds it (a raster's pixel
// grid), without it the unrounded device position (a printer's finer grid).
void LPtoDPArray(const DcState& s, const POINT* in, std::size_t count, QPointF* out, bool round);

class QtPainterDevice : public DcDevice {
 public:
  // Draws into `image` (not owned; must outlive the device) at dpiX x dpiY.
  QtPainterDevice(QImage* image, int dpiX, int dpiY);
  // Draws on `printer` (not owned); the painter is opened on the first page.
  explicit QtPainterDevice(QPrinter* printer);
  ~QtPainterDevice() override;

  int GetDeviceCaps(int index) const override;
  bool IsPrinting() const override { return printer_ != nullptr; }
  TEXTMETRIC GetTextMetrics(const DcState& state) const override;
  int GetTextWidth(const DcState& state, const std::string& text) const override;
  void Draw(const DcOp& op) override;
  std::unique_ptr<DcDevice> CreateCompatibleDevice() const override;
  void SelectBitmap(const CBitmap& bitmap) override;

  // Ends the painter (flushes a printer page); drawing again reopens it.
  void End();
  // Printer only: starts the next page.
  bool NewPage();
  // Opened on demand; null without a target. What is drawn through it directly is not
  // seen by TakeDrawn, which knows nothing from then on.
  QPainter* Painter();

  // On an image, the pixels that the primitives drawn so far can have written, as
  // rectangles of device pixels within the image (generous by a pen's width; a text by
  // its glyphs; a crowded curve a few columns at a time), so that a caller knows the
  // rest of the image as it was. Moves them to `rects`; false, with nothing known, once
  // the painter was handed out.
  bool TakeDrawn(std::vector<QRect>* rects);
  // Stops noting what is drawn, for an owner that never asks (it repaints what it drew
  // on its own terms): the noting costs a measure of every text. TakeDrawn knows nothing
  // from then on.
  void NoteNothing();

  // The Qt font for a DC state's font (face substituted, height in device pixels).
  QFont MakeFont(const DcState& state) const;

  // On a raster, some primitives are written straight into the pixels (solid fills,
  // one-pixel lines along a row or column, small ellipses copied from a sprite's opaque
  // runs) instead of through the painter, with the same pixels as a result. On by
  // default; tests and benchmarks turn it off to draw the reference picture.
  void SetRasterShortcuts(bool on) { shortcuts_ = on; }

 private:
  QtPainterDevice() = default;  // memory device: target set by SelectBitmap
  QPainter* OpenPainter();
  // Add to drawn_ what `op` can write on the image, a box of device pixels (inclusive).
  void NoteDrawn(const DcOp& op);
  void NoteBox(double x0, double y0, double x1, double y1);
  // NoteDrawn for a box op whose corners are already on the device.
  void NoteDeviceBox(const DcOp& op, double x0, double y0, double x1, double y1);
  void NoteRect(int left, int top, int right, int bottom);
  QPaintDevice* Target();
  // Memory device: the image over the selected bitmap's pixels, made on first use.
  QImage* BitmapImage();
  // A PatBlt of one colour over the whole of a selected bitmap whose memory is not yet
  // taken sets its uniform colour instead of painting; false when it does not apply.
  bool FillUntouchedBitmap(const DcOp& op);
  bool Raster() const { return printer_ == nullptr; }

  QImage* image_ = nullptr;
  QPrinter* printer_ = nullptr;
  bool memory_ = false;
  CBitmap bitmap_;                       // memory device: the selected bitmap
  std::unique_ptr<QImage> bitmapImage_;  // wraps bitmap_'s pixels
  std::unique_ptr<QPainter> painter_;
  int dpiX_ = 96, dpiY_ = 96;
  // The font of the last text, with its metrics and the widths measured in it: most
  // primitives reuse it.
  struct FontEntry;
  FontEntry& Font(const DcState& state) const;
  mutable std::shared_ptr<FontEntry> font_;
  struct Sprites;
  struct Pixels;
  // `pixels`: the raster's own pixels when the shortcuts may write them, else null.
  void StampEllipse(QPainter* p, const DcOp& op, const QRect& deviceBox, const Pixels* pixels);
  std::unique_ptr<Sprites> sprites_;
  // A crowded one-pixel line on a raster (`pixels` as for StampEllipse) drawn as one span
  // of pixels per column; false, with nothing drawn, for a line that is not one.
  bool DrawCrowdedLine(QPainter* p, const DcOp& op, const Pixels* pixels);
  struct CrowdedLine;
  std::unique_ptr<CrowdedLine> crowded_;
  bool shortcuts_ = true;
  // The pen and brush of the last primitive, made again only when they change.
  void UsePen(QPainter* p, const DcOp& op);
  void UseBrush(QPainter* p, const CBrush& brush);
  QPen pen_;
  COLORREF penColour_ = 0;
  int penPixels_ = 0;
  UINT penStyle_ = 0;
  bool penMade_ = false;
  QPen textPen_;  // the last text's, made again when its colour changes
  COLORREF textPenColour_ = 0;
  bool textPenMade_ = false;
  QBrush brush_;
  UINT brushStyle_ = 0;
  COLORREF brushColour_ = 0;
  bool brushMade_ = false;
  std::vector<QRect> drawn_;
  bool lent_ = false;   // Painter() was handed out
  bool noting_ = true;  // NoteNothing() was not called
};

// A DC drawing into a QImage (Format_RGB32 or ARGB32) at the given resolution.
class CImageDC : public CDC {
 public:
  CImageDC(QImage* image, int dpiX = 96, int dpiY = 96);
  QtPainterDevice* Qt() const { return static_cast<QtPainterDevice*>(Device()); }
};

// A DC on a printer: pages are started with StartPage (the first one is implicit).
class CPrinterDC : public CDC {
 public:
  explicit CPrinterDC(QPrinter* printer);
  ~CPrinterDC() override;
  int StartPage();  // moves to a new page unless nothing has been printed yet
  int EndPage() { return 1; }
  int EndDoc();  // ends the painter: the file is complete
  QtPainterDevice* Qt() const { return static_cast<QtPainterDevice*>(Device()); }

 private:
  bool pagePrinted_ = false;
};

// A DC on a view's client area outside painting: it draws into the view's backing
// image as it stands and shows the result when destroyed (a view waiting to be
// repainted draws itself afresh then, as an invalidated window would). Making one
// never runs the view's OnDraw, so it also serves as the reference DC for sizes and
// memory DCs. It starts in the default state: call the view's OnPrepareDC to draw "as
// when painting".
class CClientDC : public CImageDC {
 public:
  explicit CClientDC(CView* view);
  ~CClientDC() override;

 private:
  CView* view_;
};

// Text bytes as shown on screen: UTF-8 when valid, else Windows-1252.
QString DisplayText(const std::string& bytes);

// Packed DIB (header, colour table, rows) <-> image. An unreadable DIB gives a null image.
QImage PackedDibToImage(const BYTE* dib, std::size_t size);
MemBlock ImageToPackedDib(const QImage& image, int bitCount = 24);

}  // namespace plat

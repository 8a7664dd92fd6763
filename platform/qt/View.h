// Views of the document/view framework: CView (a page that draws through the device
// context), CScrollView (a page in a mapping mode with scroll sizes) and CEditView
// (plain text editing).
//
// Painting: each view keeps a backing image of its client area. Invalidate() marks it
// stale; a shown view renders it afresh (erased white, a DC on the image, OnPrepareDC,
// OnDraw) once control returns to the event loop, and repaints then only the part of
// the window that the rendering can have changed. A paint renders a stale image first,
// and otherwise just shows it. UpdateWindow() renders and paints a stale view before it
// returns, so an OnUpdate that calls Invalidate() and UpdateWindow() has painted before
// UpdateAllViews returns. A client DC (CClientDC in QtDc.h) draws straight into the image
// and shows the result when it goes out of scope.
//
// After each rendering the view knows where the image holds anything but white (the
// device notes what each primitive can have written): the next rendering erases only
// each row's span of that, and repaints only the rectangle around the ink of both,
// outside which nothing can differ. A page of a few traces on a large white page so leaves its
// white alone.
//
// A view that draws a whole page about as fast as its picture is copied (one a batch
// command repaints at every event) can be set to paint onto the window: a paint of its
// whole area renders a stale page straight into the window's pixels, and the backing
// image is brought up to date only when something needs it (a paint of part of the view,
// a client DC, BackingImage()). While nothing else can have written its place in the
// window (no other paint of the view, no other widget painting over it, no hiding,
// resizing or moving), that rendering erases only the last one's ink there, and a
// repaint of a current page leaves the window as it is; otherwise it whites the whole
// view. Where the window's pixels are not a plain 32-bit image the paint goes through the
// backing image as for any view.
#pragma once
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CDC.h"
#include "platform/qt/Wnd.h"

class QPainter;
class QPrinter;
class QScrollBar;
class QPlainTextEdit;

namespace plat {

class CDocument;
class CFrameWnd;
class OverPaintWatch;

// Page range and state of a print job, as the printing hooks see it.
struct CPrintInfo {
  bool m_bPreview = false;
  bool m_bDirect = false;  // no print dialog
  bool m_bContinuePrinting = true;
  UINT m_nCurPage = 1;
  UINT m_nNumPreviewPages = 1;
  RECT m_rectDraw{};  // printable area in device pixels
  QPrinter* m_pPrinter = nullptr;
  void SetMinPage(UINT n) { m_nMinPage = n; }
  void SetMaxPage(UINT n) { m_nMaxPage = n; }
  UINT GetMinPage() const { return m_nMinPage; }
  UINT GetMaxPage() const { return m_nMaxPage; }
  UINT GetFromPage() const { return m_nFromPage; }
  UINT GetToPage() const { return m_nToPage; }
  UINT m_nMinPage = 1;
  UINT m_nMaxPage = 1;
  // The range the user chose in the print dialog; 0 for all pages.
  UINT m_nFromPage = 0;
  UINT m_nToPage = 0;
};

class CView : public QWidget, public CWnd {
 public:
  explicit CView(QWidget* parent = nullptr);
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  // Called by the document when the view is added to it.
  void SetDocument(CDocument* doc) { m_pDocument = doc; }

  // The first update after the document has data: calls OnUpdate(nullptr, 0, nullptr).
  virtual void OnInitialUpdate();
  // The base invalidates the whole view.
  virtual void OnUpdate(CView* sender, LONG hint, void* object);
  // Draws the view on screen, into a bitmap or on a printer page.
  virtual void OnDraw(CDC* /*dc*/) {}
  // Sets the DC up for OnDraw (the base does nothing).
  virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
  virtual void OnActivateView(BOOL /*activate*/, CView* /*activated*/, CView* /*deactivated*/) {}

  // Printing hooks, in the order a print job calls them.
  virtual BOOL OnPreparePrinting(CPrintInfo* info);  // base: DoPreparePrinting
  virtual void OnBeginPrinting(CDC* /*dc*/, CPrintInfo* /*info*/) {}
  virtual void OnPrint(CDC* dc, CPrintInfo* info);  // base: OnPrepareDC done, calls OnDraw
  virtual void OnEndPrinting(CDC* /*dc*/, CPrintInfo* /*info*/) {}
  // Shows the print dialog unless the job is direct or a preview; false when cancelled.
  BOOL DoPreparePrinting(CPrintInfo* info);

  // Print commands a view class maps to (File Print, direct print, Print Preview).
  void OnFilePrint();
  void OnFilePrintDirect();
  void OnFilePrintPreview();
  // Runs a whole print job on `printer` without any dialog (OnPreparePrinting is not
  // called; `info` null uses a default one). Used by the commands above and by tests
  // that print to a PDF file.
  bool PrintTo(QPrinter* printer, CPrintInfo* info = nullptr);
  // Runs the print job of a prepared `info` and says where the page went: to a printer,
  // or into a file, which is checked as every save target and written through the writer.
  void PrintAndSay(CPrintInfo* info);

  // Commands: the view's table, then its document's.
  bool OnCmdMsg(UINT id, CCmdUI* ui) override;

  // Following the document's event list. A page that draws from the list (or from the
  // records whose stores change it) gives the document's count of list changes; the
  // default, 0, is a page that draws none of it. FollowList calls OnListMoved when the
  // count has moved since the page last drew or was told, whichever command moved it: the
  // document calls it for every page after every update, and so do the idle time and
  // showing the page. OnListMoved draws the page again.
  virtual std::uint64_t ListChanges() const { return 0; }
  virtual void OnListMoved() {}
  bool FollowList();
  // A drawing for the screen notes the count it drew the list at.
  void NoteListShown() { m_nListShown = ListChanges(); }

  // Painting (see the header comment).
  void Invalidate(BOOL erase = TRUE) override;
  void UpdateWindow() override;
  void GetClientRect(RECT* rect) const override;
  // The backing image (client size), for reading; rendered when stale.
  const QImage& BackingImage();
  // The backing image as it stands, for drawing outside painting: never rendered here
  // (a stale view repaints it at its next paint), only made to the client size.
  QImage& ClientImage();
  bool IsStale() const { return m_bStale; }
  // Number of times the backing image was rendered (OnDraw on screen).
  int RenderCount() const { return m_nRenders; }
  // Screen resolution the view draws at.
  int LogPixelsX() const;
  int LogPixelsY() const;

  // Mouse hooks with the class library's arguments: key-state flags (MK_*) and the
  // point in client pixels; OnContextMenu gets the point in screen pixels.
  virtual void OnLButtonDown(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnLButtonUp(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnLButtonDblClk(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnRButtonDown(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnRButtonUp(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnMouseMove(UINT /*flags*/, POINT /*point*/) {}
  // The pointer has left the page.
  virtual void OnMouseLeave() {}
  virtual void OnContextMenu(POINT /*screenPoint*/) {}
  // A page's context menu: popup `subMenu` of menu resource `menuId`, tracked at the
  // screen point with the main window as owner, this view being the active one, so that
  // the items enable and check and the chosen command runs as from the main menu. The
  // chosen id, or 0.
  UINT TrackContextMenu(UINT menuId, int subMenu, POINT screenPoint);
  virtual BOOL OnMouseWheel(UINT /*flags*/, short /*delta*/, POINT /*point*/) { return FALSE; }
  // key: the Qt key code (Qt::Key_*); repeat 1 for an auto-repeated press; flags: the
  // Qt keyboard modifiers.
  virtual void OnKeyDown(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) {}
  virtual void OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) {}

 protected:
  // The widget area the backing image covers (the scroll view leaves its bars out).
  virtual QRect ContentRect() const { return rect(); }
  // Renders the backing image afresh; returns the rectangle of it (image coordinates)
  // that holds all that can differ from what the window showed of it before.
  QRect RenderBacking();
  // Paints of the whole view render straight onto the window (see the header comment).
  void SetPaintsOntoWindow(bool on) { m_bOntoWindow = on; }

  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

  CDocument* m_pDocument = nullptr;
  bool m_bStale = true;

 private:
  friend class CClientDC;
  friend class OverPaintWatch;
  // Renders a stale image and repaints what changed.
  void ShowRendered();
  bool NeedsRendering() const;
  // Paints the view straight into the window's pixels under `p`, a paint of `region`:
  // renders a stale page there, and leaves a current one that the window still shows.
  // False, touching nothing, where that cannot be done.
  bool PaintOntoWindow(QPainter& p, const QRegion& region);
  // Renders the backing image when the window, not the image, holds the latest picture.
  void CatchUpBacking();
  // A client DC has drawn into the image: its ink is no longer known.
  void ClientDrawn() { m_bInkKnown = false; }

  QImage m_backing;
  std::uint64_t m_nListShown = 0;  // the list's count of changes the page drew or was told
  int m_nRenders = 0;
  bool m_bRenderQueued = false;
  // Rectangles holding every pixel of the image that is not white. Valid while
  // m_bInkKnown.
  std::vector<QRect> m_ink;
  bool m_bInkKnown = false;
  bool m_bOntoWindow = false;
  // The last rendering went onto the window only (of this size): the backing image
  // holds an older picture.
  bool m_bBackingBehind = false;
  QSize m_shownSize;
  // Where the last paint rendered onto the window's pixels, and the ink it left there.
  // Valid (inkKnown) while nothing else can have written those pixels: any other paint
  // of the view, hiding or resizing it, the window's pixels moving, a paint of another
  // widget over it (OverPaintWatch) or a resize of its window lets it go.
  struct WindowInk {
    const uchar* bits = nullptr;
    QSize windowSize;
    qsizetype bytesPerLine = 0;
    QRect at;
    std::vector<QRect> ink;
    bool inkKnown = false;
  } m_window;
};

// Scroll bars of a scroll view (GetScrollInfo/SetScrollPos).
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;

struct SCROLLINFO {
  int nMin = 0;
  int nMax = 0;  // inclusive, as Windows counts: the range is nMax - nMin + 1 pixels
  UINT nPage = 0;
  int nPos = 0;
};

class CScrollView : public CView {
 public:
  explicit CScrollView(QWidget* parent = nullptr);
  ~CScrollView() override;

  // Default page and line sizes: a tenth of the total and a tenth of the page.
  static constexpr SIZE sizeDefault{0, 0};
  // Mapping mode (MM_TEXT or MM_HIMETRIC) and sizes in its logical units (magnitudes).
  void SetScrollSizes(int mapMode, SIZE total, SIZE page = sizeDefault, SIZE line = sizeDefault);
  int GetMapMode() const { return m_nMapMode; }  // 0 until SetScrollSizes
  SIZE GetTotalSize() const { return m_totalLog; }
  // The scroll position in logical units (y negative in MM_HIMETRIC) and in pixels.
  POINT GetScrollPosition() const;
  POINT GetDeviceScrollPosition() const { return m_pos; }
  void ScrollToPosition(POINT logical);
  void ScrollToDevicePosition(POINT device);
  SIZE GetDeviceTotalSize() const { return m_totalDev; }

  // The mapping mode and, on screen, the viewport origin at minus the scroll position.
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void GetClientRect(RECT* rect) const override;

  // Scroll bars, for a container that shows them in its own bars: whether the view
  // needs the bar, its state, and scrolling to a position (pixels).
  bool HasScrollBar(int bar) const;
  bool GetScrollInfo(int bar, SCROLLINFO* info) const;
  void SetScrollPos(int bar, int pos);
  // Hides (false) or shows again the view's own scroll bars.
  void ShowOwnScrollBars(bool show);
  // Called whenever the range, page or position of a bar changes.
  void SetScrollListener(std::function<void()> listener) { m_listener = std::move(listener); }

 protected:
  QRect ContentRect() const override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void UpdateBars();
  void ClampPosition();

  int m_nMapMode = 0;
  SIZE m_totalLog{};
  SIZE m_totalDev{};
  SIZE m_pageDev{};
  SIZE m_lineDev{};
  POINT m_pos{};
  bool m_bOwnBars = true;
  QScrollBar* m_pHBar = nullptr;
  QScrollBar* m_pVBar = nullptr;
  bool m_bUpdatingBars = false;
  std::function<void()> m_listener;
};

// The class library's plain text editing view: a text editor filling the view.
class CEditView : public CView {
 public:
  explicit CEditView(QWidget* parent = nullptr);
  QPlainTextEdit* GetEditCtrl() const { return m_pEdit; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPlainTextEdit* m_pEdit;
};

}  // namespace plat

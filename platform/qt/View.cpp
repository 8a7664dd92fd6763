#include "platform/qt/View.h"

#include <QApplication>
#include <QBackingStore>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/UiServices.h"
#include "platform/ZeroedArray.h"
#include "platform/qt/Document.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/GLHost.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/Resources.h"
#include "platform/qt/WinApp.h"

namespace plat {
namespace {

UINT KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  UINT f = 0;
  if (buttons & Qt::LeftButton) f |= MK_LBUTTON;
  if (buttons & Qt::RightButton) f |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) f |= MK_MBUTTON;
  if (buttons & Qt::XButton1) f |= MK_XBUTTON1;
  if (buttons & Qt::XButton2) f |= MK_XBUTTON2;
  if (mods & Qt::ShiftModifier) f |= MK_SHIFT;
  if (mods & Qt::ControlModifier) f |= MK_CONTROL;
  return f;
}

POINT ToPoint(const QPointF& p) {
  return POINT{static_cast<LONG>(std::floor(p.x())), static_cast<LONG>(std::floor(p.y()))};
}

// A view's page image. A large one lies in huge pages (MapHugeBlock): it is written whole
// at every paint, and a batch command paints it once per event between long stretches
// of processing.
QImage NewPageImage(QSize size) {
  size = size.expandedTo(QSize(1, 1));
  const qsizetype bytesPerLine = qsizetype{size.width()} * 4;
  const HugeBlock block = MapHugeBlock(static_cast<std::size_t>(bytesPerLine) * size.height());
  if (!block.data) return QImage(size, QImage::Format_RGB32);
  return QImage(
      static_cast<uchar*>(block.data), size.width(), size.height(), bytesPerLine,
      QImage::Format_RGB32, [](void* info) {
        auto* owned = static_cast<HugeBlock*>(info);
        UnmapHugeBlock(*owned);
        delete owned;
      },
      new HugeBlock(block));
}

// Whites the rectangles (within the image) that hold all its ink: each row from its
// first inked pixel to its last. What lies between is white already, and a curve's
// thousands of narrow rectangles cost more as calls than as pixels.
void EraseInk(QImage& image, const std::vector<QRect>& ink) {
  std::vector<std::pair<int, int>> rows(static_cast<std::size_t>(image.height()),
                                        {INT_MAX, INT_MIN});
  for (const QRect& r : ink)
    for (int y = r.top(); y <= r.bottom(); ++y) {
      auto& [first, last] = rows[static_cast<std::size_t>(y)];
      first = std::min(first, r.left());
      last = std::max(last, r.right());
    }
  uchar* bits = image.bits();
  const qsizetype bytesPerLine = image.bytesPerLine();
  for (int y = 0; y < image.height(); ++y) {
    const auto [first, last] = rows[static_cast<std::size_t>(y)];
    if (first <= last)
      std::memset(bits + y * bytesPerLine + first * 4, 0xFF,
                  static_cast<std::size_t>(last - first + 1) * 4);
  }
}

// The window systems whose window pixels stay as the last paint left them (one image in
// the program's memory): elsewhere a paint may get back an older buffer.
bool WindowKeepsPixels() {
  static const bool keeps = QGuiApplication::platformName() == QLatin1String("xcb") ||
                            QGuiApplication::platformName() == QLatin1String("offscreen");
  return keeps;
}

// Whether the widget's window is composed with OpenGL: a 3-D page was shown in it, or its
// native window is not a plain raster one.
bool ComposedWithOpenGL(const QWidget* widget) {
  const QWidget* top = widget->window();
  if (top->property(kComposedWindowProperty).toBool()) return true;
  const QWindow* handle = top->windowHandle();
  return handle && handle->surfaceType() != QSurface::RasterSurface;
}

// Whether `p` paints the window's own pixels: render() and grab() paint a widget into
// an image of the caller's, which the window never shows.
bool PaintsWindow(QWidget* widget, QPainter& p) {
  const QPaintEngine* engine = p.paintEngine();
  QBackingStore* store = widget->backingStore();
  return engine && store && engine->paintDevice() == store->paintDevice();
}

// The rectangle that holds two inks: what changed is repainted as one rectangle, as Qt
// copies an image row by row under a clip of one rectangle, pixel by pixel under several.
QRect InkBounds(const std::vector<QRect>& a, const std::vector<QRect>& b) {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const auto* ink : {&a, &b})
    for (const QRect& r : *ink) {
      left = std::min(left, r.left());
      top = std::min(top, r.top());
      right = std::max(right, r.right());
      bottom = std::max(bottom, r.bottom());
    }
  return left <= right && top <= bottom ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
}

}  // namespace

// Watches the paints of every widget for the views that know their ink on the window: a
// paint of another widget over a view's place in the same window (a child, a widget
// stacked above it, a sibling uncovering it), or a resize of that window (which may
// give it new pixels), leaves the view's last picture there unknown.
class OverPaintWatch : public QObject {
 public:
  static void Watch(CView* view) {
    if (!s_watch) {
      s_watch = new OverPaintWatch(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(s_watch);
    }
    auto& views = s_watch->m_views;
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
  }
  static void Forget(CView* view) {
    if (!s_watch) return;
    auto& views = s_watch->m_views;
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
  }

 protected:
  bool eventFilter(QObject* object, QEvent* e) override {
    if ((e->type() != QEvent::Paint && e->type() != QEvent::Resize) || !object->isWidgetType())
      return false;
    auto* widget = static_cast<QWidget*>(object);
    for (CView* v : m_views) {
      if (v == widget || !v->m_window.inkKnown || v->window() != widget->window()) continue;
      if (e->type() == QEvent::Resize) {
        if (widget->isWindow()) v->m_window.inkKnown = false;
        continue;
      }
      const QRegion painted = static_cast<QPaintEvent*>(e)->region().translated(
          widget->mapTo(widget->window(), QPoint(0, 0)));
      if (painted.intersects(v->ContentRect().translated(v->mapTo(v->window(), QPoint(0, 0)))))
        v->m_window.inkKnown = false;
    }
    return false;
  }

 private:
  using QObject::QObject;
  static inline QPointer<OverPaintWatch> s_watch;  // gone with the application
  std::vector<CView*> m_views;
};

// ---- CView ---------------------------------------------------------------------------

CView::CView(QWidget* parent) : QWidget(parent), CWnd(this) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
}

CView::~CView() {
  OverPaintWatch::Forget(this);
  if (m_pDocument) m_pDocument->RemoveView(this);
  if (CFrameWnd* f = GetParentFrame())
    if (f->GetActiveView() == this) f->SetActiveView(nullptr, FALSE);
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LONG, void*) {
  NoteListShown();  // drawn anew as the list stands
  Invalidate(TRUE);
}

void CView::OnPrepareDC(CDC*, CPrintInfo*) {}

bool CView::OnCmdMsg(UINT id, CCmdUI* ui) {
  if (DispatchOwn(id, ui)) return true;
  return m_pDocument && m_pDocument->OnCmdMsg(id, ui);
}

void CView::Invalidate(BOOL) {
  m_bStale = true;
  // A hidden view renders when it is shown again, with the whole of its window; one
  // whose updates are held, when they are let go (Qt repaints it then).
  if (m_bRenderQueued || !isVisible() || !updatesEnabled()) return;
  m_bRenderQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_bRenderQueued = false;
        ShowRendered();
      },
      Qt::QueuedConnection);
}

void CView::UpdateWindow() { ShowRendered(); }

bool CView::NeedsRendering() const {
  return m_bStale || (m_bBackingBehind ? m_shownSize : m_backing.size()) != ContentRect().size();
}

void CView::ShowRendered() {
  if (!isVisible() || !updatesEnabled() || !NeedsRendering()) return;
  // Painted at once, as a paint that rendered would have: a later paint could come
  // after the next rendering, and this picture never be seen.
  if (m_bOntoWindow)
    repaint(ContentRect());  // rendered by the paint, onto the window where it can be
  else
    repaint(RenderBacking().translated(ContentRect().topLeft()));
}

void CView::GetClientRect(RECT* r) const {
  if (!r) return;
  QRect c = ContentRect();
  *r = RECT{0, 0, c.width(), c.height()};
}

int CView::LogPixelsX() const { return std::max(1, logicalDpiX()); }
int CView::LogPixelsY() const { return std::max(1, logicalDpiY()); }

const QImage& CView::BackingImage() {
  CatchUpBacking();
  if (NeedsRendering()) update(RenderBacking().translated(ContentRect().topLeft()));
  return m_backing;
}

QImage& CView::ClientImage() {
  CatchUpBacking();  // a client DC draws over the picture the window shows
  QSize size = ContentRect().size().expandedTo(QSize(1, 1));
  if (m_backing.size() != size) {
    m_backing = NewPageImage(size);
    m_backing.fill(Qt::white);
    m_bStale = true;
    m_bInkKnown = false;
  }
  return m_backing;
}

QRect CView::RenderBacking() {
  const QSize size = ContentRect().size();
  bool whole = !m_bInkKnown;
  if (m_backing.size() != size) {
    m_backing = NewPageImage(size);
    whole = true;
  }
  if (whole)
    m_backing.fill(Qt::white);
  else
    EraseInk(m_backing, m_ink);
  m_bStale = false;
  ++m_nRenders;
  // The image is white now; a client DC drawing into it during OnDraw unsettles that.
  const bool wasKnown = !whole;
  m_bInkKnown = true;
  std::vector<QRect> ink;
  {
    CImageDC dc(&m_backing, LogPixelsX(), LogPixelsY());
    OnPrepareDC(&dc, nullptr);
    OnDraw(&dc);
    m_bInkKnown = dc.Qt()->TakeDrawn(&ink) && m_bInkKnown;
  }
  const QRect changed = wasKnown && m_bInkKnown ? InkBounds(m_ink, ink) : m_backing.rect();
  m_ink = std::move(ink);
  return changed;
}

void CView::paintEvent(QPaintEvent* e) {
  const QRect content = ContentRect();
  QPainter p(this);
  // The corner between a scroll view's own bars is nobody's: give it the window colour.
  for (const QRect& r : e->region() - content) p.fillRect(r, palette().window());
  const bool onWindow = PaintsWindow(this, p);
  if (onWindow && PaintOntoWindow(p, e->region())) return;
  m_window.inkKnown = false;  // the window's pixels come from the backing image now
  if (NeedsRendering()) {
    // What the rendering changed beyond this paint is painted next: with the backing
    // image behind the window, all of it, as the window shows an older picture; and all
    // it changed where this paint goes elsewhere (the rendering leaves nothing queued).
    const bool behind = std::exchange(m_bBackingBehind, false);
    QRect changed = RenderBacking();
    if (behind) changed = QRect(QPoint(0, 0), content.size());
    const QRegion rest =
        QRegion(changed.translated(content.topLeft())) - (onWindow ? e->region() : QRegion());
    if (!rest.isEmpty()) update(rest);
  } else {
    CatchUpBacking();  // the window already shows this picture beyond the paint
  }
  p.drawImage(content.topLeft(), m_backing);
}

bool CView::PaintOntoWindow(QPainter& p, const QRegion& region) {
  const QRect content = ContentRect();
  // A translucent window's paints begin on cleared pixels. A window composed with OpenGL
  // (a 3-D page shown in it) got a new native window and image, whose pixels are not what
  // was painted before, though the image may sit at the same address: its pages paint
  // from their backing images.
  if (!m_bOntoWindow || content.isEmpty() ||
      window()->testAttribute(Qt::WA_TranslucentBackground) || ComposedWithOpenGL(this) ||
      !(QRegion(content) - region).isEmpty() || !(QRegion(content) - visibleRegion()).isEmpty())
    return false;
  // The window's own pixels: a 32-bit image, opaque or premultiplied (an X window's; the
  // page is opaque, so its pixels are the same in either), that the paint reaches by a
  // whole-pixel shift, as the backing image would be copied.
  QPaintEngine* engine = p.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
      engine->paintDevice()->devType() != QInternal::Image)
    return false;
  const auto* window = static_cast<const QImage*>(engine->paintDevice());
  const QTransform shift = p.deviceTransform();
  if ((window->format() != QImage::Format_RGB32 &&
       window->format() != QImage::Format_ARGB32_Premultiplied) ||
      window->devicePixelRatio() != 1.0 ||
      (shift.type() != QTransform::TxTranslate && shift.type() != QTransform::TxNone) ||
      shift.dx() != std::round(shift.dx()) || shift.dy() != std::round(shift.dy()))
    return false;
  const QRect at = content.translated(static_cast<int>(shift.dx()), static_cast<int>(shift.dy()));
  if (!window->rect().contains(at)) return false;
  // Its constant bits: the image the painter began on is already its own, and a write
  // access could copy it.
  const qsizetype bytesPerLine = window->bytesPerLine();
  const uchar* bits = window->constBits();
  // Whether the window keeps its pixels between paints and holds this view's last
  // picture at the same place.
  const bool holds = WindowKeepsPixels() && m_window.inkKnown && m_window.bits == bits &&
                     m_window.windowSize == window->size() &&
                     m_window.bytesPerLine == bytesPerLine && m_window.at == at;
  // A paint of a view that is not stale (the window changing its look on activation) has
  // nothing to do where the window still shows the latest picture.
  if (!NeedsRendering()) return m_bBackingBehind && holds;
  // Only the last picture's ink is erased where the window holds it; else the whole view
  // is whited, row by row (QImage::fill writes pixel by pixel).
  QImage onto(const_cast<uchar*>(bits) + at.top() * bytesPerLine + at.left() * 4, at.width(),
              at.height(), bytesPerLine, window->format());
  if (holds) {
    EraseInk(onto, m_window.ink);
  } else {
    for (int y = 0; y < at.height(); ++y)
      std::memset(onto.scanLine(y), 0xFF, static_cast<std::size_t>(at.width()) * 4);
  }
  m_bStale = false;
  ++m_nRenders;
  {
    CImageDC dc(&onto, LogPixelsX(), LogPixelsY());
    OnPrepareDC(&dc, nullptr);
    OnDraw(&dc);
    m_window.inkKnown = dc.Qt()->TakeDrawn(&m_window.ink);
  }
  if (m_window.inkKnown) OverPaintWatch::Watch(this);
  m_window.bits = bits;
  m_window.windowSize = window->size();
  m_window.bytesPerLine = bytesPerLine;
  m_window.at = at;
  m_bBackingBehind = true;
  m_shownSize = content.size();
  return true;
}

void CView::CatchUpBacking() {
  if (!m_bBackingBehind) return;
  m_bBackingBehind = false;
  RenderBacking();
  // The image holds the document as it is now, the window the last rendering: the whole
  // view shows the image, so that no part of the window mixes the two.
  if (isVisible()) update(ContentRect());
}

void CView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  m_bStale = true;
  m_window.inkKnown = false;
  OnSize(0, ContentRect().width(), ContentRect().height());
}

bool CView::FollowList() {
  const std::uint64_t now = ListChanges();
  if (now == m_nListShown) return false;
  m_nListShown = now;
  OnListMoved();
  return true;
}

void CView::showEvent(QShowEvent* e) {
  // Brought to the front: a page behind another of its pane drew nothing of the changes
  // made meanwhile.
  FollowList();
  QWidget::showEvent(e);
}

void CView::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  m_window.inkKnown = false;  // what is painted where the view was is not its picture
}

namespace {
// After a click or a key on a page: the pages in sight show what it changed at once (a
// click may store a record, which tells no page), unless a command is under way, which
// has them follow as it ends.
void FollowAfterInput(const QPointer<CView>& view) {
  if (!view || CommandsRunning() > 0) return;
  if (CDocument* doc = view->GetDocument()) doc->FollowListInSight();
}
}  // namespace

void CView::mousePressEvent(QMouseEvent* e) {
  UINT f = KeyFlags(e->buttons(), e->modifiers());
  POINT p = ToPoint(e->position());
  const QPointer<CView> self(this);
  if (e->button() == Qt::LeftButton)
    OnLButtonDown(f, p);
  else if (e->button() == Qt::RightButton)
    OnRButtonDown(f, p);
  else
    QWidget::mousePressEvent(e);
  FollowAfterInput(self);
}

void CView::mouseReleaseEvent(QMouseEvent* e) {
  UINT f = KeyFlags(e->buttons(), e->modifiers());
  POINT p = ToPoint(e->position());
  const QPointer<CView> self(this);
  if (e->button() == Qt::LeftButton)
    OnLButtonUp(f, p);
  else if (e->button() == Qt::RightButton)
    OnRButtonUp(f, p);
  else
    QWidget::mouseReleaseEvent(e);
  FollowAfterInput(self);
}

void CView::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPointer<CView> self(this);
  if (e->button() == Qt::LeftButton)
    OnLButtonDblClk(KeyFlags(e->buttons(), e->modifiers()), ToPoint(e->position()));
  else
    mousePressEvent(e);
  FollowAfterInput(self);
}

void CView::mouseMoveEvent(QMouseEvent* e) {
  OnMouseMove(KeyFlags(e->buttons(), e->modifiers()), ToPoint(e->position()));
}

void CView::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  OnMouseLeave();
}

void CView::contextMenuEvent(QContextMenuEvent* e) {
  OnContextMenu(POINT{e->globalPos().x(), e->globalPos().y()});
}

UINT CView::TrackContextMenu(UINT menuId, int subMenu, POINT screenPoint) {
  // The click that opened the menu makes this page the one the commands reach first.
  if (CFrameWnd* parent = GetParentFrame()) {
    parent->SetActiveView(this);
    if (!parent->isActiveWindow()) parent->activateWindow();
  }
  CFrameWnd* owner = AfxGetMainWnd();
  const MenuResource* menu = Resources::Get().Menu(menuId);
  if (!owner || !menu || subMenu < 0 || subMenu >= static_cast<int>(menu->size())) return 0;
  return owner->TrackPopupMenu((*menu)[static_cast<std::size_t>(subMenu)].items, screenPoint);
}

void CView::wheelEvent(QWheelEvent* e) {
  if (!OnMouseWheel(KeyFlags(e->buttons(), e->modifiers()), static_cast<short>(e->angleDelta().y()),
                    ToPoint(e->globalPosition())))
    QWidget::wheelEvent(e);
}

void CView::keyPressEvent(QKeyEvent* e) {
  const QPointer<CView> self(this);
  OnKeyDown(static_cast<UINT>(e->key()), e->isAutoRepeat() ? 1u : 0u,
            static_cast<UINT>(e->modifiers()));
  if (!self) return;
  QWidget::keyPressEvent(e);
  FollowAfterInput(self);
}

void CView::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (CFrameWnd* f = GetParentFrame()) f->SetActiveView(this);
}

// ---- printing ------------------------------------------------------------------------

BOOL CView::OnPreparePrinting(CPrintInfo* info) { return DoPreparePrinting(info); }

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
  if (!info) return FALSE;
  CWinApp* app = AfxGetApp();
  QPrinter* printer = info->m_pPrinter ? info->m_pPrinter : (app ? app->GetPrinter() : nullptr);
  if (!printer) return FALSE;
  info->m_pPrinter = printer;
  if (info->m_bPreview || info->m_bDirect) return TRUE;
  QPrintDialog dlg(printer, window());
  dlg.setMinMax(static_cast<int>(info->GetMinPage()), static_cast<int>(info->GetMaxPage()));
  if (dlg.exec() != QDialog::Accepted) return FALSE;
  if (printer->printRange() == QPrinter::PageRange) {
    info->m_nFromPage = static_cast<UINT>(std::max(1, printer->fromPage()));
    info->m_nToPage = static_cast<UINT>(std::max(1, printer->toPage()));
  }
  return TRUE;
}

void CView::OnPrint(CDC* dc, CPrintInfo*) { OnDraw(dc); }

bool CView::PrintTo(QPrinter* printer, CPrintInfo* given) {
  if (!printer) return false;
  CPrintInfo local;
  CPrintInfo* info = given ? given : &local;
  info->m_pPrinter = printer;
  CPrinterDC dc(printer);
  OnBeginPrinting(&dc, info);
  const UINT from =
      info->m_nFromPage ? std::max(info->m_nFromPage, info->GetMinPage()) : info->GetMinPage();
  const UINT to =
      info->m_nToPage ? std::min(info->m_nToPage, info->GetMaxPage()) : info->GetMaxPage();
  bool ok = true;
  for (UINT page = from; page <= to && info->m_bContinuePrinting; ++page) {
    if (!dc.StartPage()) {
      ok = false;
      break;
    }
    info->m_nCurPage = page;
    QRect r = printer->pageLayout().paintRectPixels(printer->resolution());
    info->m_rectDraw = RECT{0, 0, r.width(), r.height()};
    OnPrepareDC(&dc, info);
    OnPrint(&dc, info);
    dc.EndPage();
  }
  OnEndPrinting(&dc, info);
  dc.EndDoc();
  return ok;
}

namespace {

// A page sent to a printer leaves nothing to look at on this machine: where it went is said,
// or why it did not go. A page printed into a file is said by PrintAndSay.
void SayPrinted(const QPrinter& printer, bool ok) {
  if (!printer.outputFileName().isEmpty()) return;
  const std::string name = printer.printerName().toStdString();
  const QPrinter::PrinterState state = printer.printerState();
  if (ok && !name.empty() && state != QPrinter::Error && state != QPrinter::Aborted) {
    Ui().SetPaneText(0, "Page sent to printer " + name, true);
    return;
  }
  AfxMessageBox(name.empty() ? std::string("The page was not printed: no printer is set up, and "
                                           "no file was chosen to print into.")
                             : "The page was not printed: printer " + name +
                                   (state == QPrinter::Aborted ? " stopped the print."
                                                               : " did not take it."),
                MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

void CView::PrintAndSay(CPrintInfo* info) {
  QPrinter* printer = info->m_pPrinter;
  const QString file = printer->outputFileName();
  if (file.isEmpty()) {
    SayPrinted(*printer, PrintTo(printer, info));
    return;
  }
  // Printed into a file: the file is a save target like any other. One the experiment
  // keeps is refused (the check says so), and the page goes through the writer: the print
  // library writes into memory, and the writer replaces the file whole or not at all, with
  // the system's reason when it cannot (the library itself says nothing of a full disk).
  const std::string target = file.toStdString();
  FileDialogOptions save;
  save.open = false;
  if (!AdmitSaveTarget(target, save)) return;
  ForeignFile held;
  std::string reason;
  if (held.Open()) {
    printer->setOutputFileName(QString::fromStdString(held.Path()));
    const bool ok = PrintTo(printer, info);
    const QPrinter::PrinterState state = printer->printerState();
    printer->setOutputFileName(file);
    const std::vector<std::uint8_t> bytes = held.Bytes();
    if (!ok || state == QPrinter::Error || state == QPrinter::Aborted || bytes.empty())
      reason = "the print library made no page";
    else if (!held.Commit(target, bytes))
      reason = held.Reason();
  } else {
    reason = held.Reason();
  }
  if (reason.empty()) {
    Ui().SetPaneText(0, "Page printed to " + target, true);
    return;
  }
  Ui().SetPaneText(0, "Page not printed to " + target, true);
  AfxMessageBox("The page was not printed to " + WriteFailureText(target, reason) +
                    "\nThe file keeps what it held.",
                MB_OK | MB_ICONEXCLAMATION);
}

void CView::OnFilePrint() {
  CPrintInfo info;
  if (!OnPreparePrinting(&info)) return;
  PrintAndSay(&info);
}

void CView::OnFilePrintDirect() {
  CPrintInfo info;
  info.m_bDirect = true;
  if (!OnPreparePrinting(&info)) return;
  PrintAndSay(&info);
}

void CView::OnFilePrintPreview() {
  CPrintInfo info;
  info.m_bPreview = true;
  if (!OnPreparePrinting(&info)) return;
  CWinApp* app = AfxGetApp();
  QPrintPreviewDialog dlg(info.m_pPrinter, window());
  auto* preview = dlg.findChild<QPrintPreviewWidget*>();
  if (preview && app && app->GetPreviewPages() == 2)
    preview->setViewMode(QPrintPreviewWidget::FacingPagesView);
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, [this, &info](QPrinter* p) {
    CPrintInfo pageInfo = info;
    PrintTo(p, &pageInfo);
  });
  dlg.exec();
  if (preview && app)
    app->SetPreviewPages(preview->viewMode() == QPrintPreviewWidget::SinglePageView ? 1 : 2);
}

// ---- CScrollView ---------------------------------------------------------------------

CScrollView::CScrollView(QWidget* parent) : CView(parent) {
  m_pHBar = new QScrollBar(Qt::Horizontal, this);
  m_pVBar = new QScrollBar(Qt::Vertical, this);
  m_pHBar->hide();
  m_pVBar->hide();
  QObject::connect(m_pHBar, &QScrollBar::valueChanged, this, [this](int v) {
    if (!m_bUpdatingBars) SetScrollPos(SB_HORZ, v);
  });
  QObject::connect(m_pVBar, &QScrollBar::valueChanged, this, [this](int v) {
    if (!m_bUpdatingBars) SetScrollPos(SB_VERT, v);
  });
}

CScrollView::~CScrollView() = default;

void CScrollView::SetScrollSizes(int mapMode, SIZE total, SIZE page, SIZE line) {
  m_nMapMode = mapMode;
  m_totalLog = SIZE{std::abs(total.cx), std::abs(total.cy)};
  auto toDev = [&](SIZE s) {
    if (mapMode != MM_HIMETRIC) return SIZE{std::abs(s.cx), std::abs(s.cy)};
    return SIZE{static_cast<LONG>(std::lround(std::abs(s.cx) * LogPixelsX() / 2540.0)),
                static_cast<LONG>(std::lround(std::abs(s.cy) * LogPixelsY() / 2540.0))};
  };
  m_totalDev = toDev(m_totalLog);
  m_pageDev = toDev(page);
  m_lineDev = toDev(line);
  if (page.cx == 0) m_pageDev.cx = m_totalDev.cx / 10;
  if (page.cy == 0) m_pageDev.cy = m_totalDev.cy / 10;
  if (line.cx == 0) m_lineDev.cx = m_pageDev.cx / 10;
  if (line.cy == 0) m_lineDev.cy = m_pageDev.cy / 10;
  UpdateBars();
  Invalidate(TRUE);
}

POINT CScrollView::GetScrollPosition() const {
  if (m_nMapMode != MM_HIMETRIC) return m_pos;
  return POINT{static_cast<LONG>(std::lround(m_pos.x * 2540.0 / LogPixelsX())),
               -static_cast<LONG>(std::lround(m_pos.y * 2540.0 / LogPixelsY()))};
}

void CScrollView::ScrollToPosition(POINT logical) {
  POINT d = logical;
  if (m_nMapMode == MM_HIMETRIC)
    d = POINT{static_cast<LONG>(std::lround(logical.x * LogPixelsX() / 2540.0)),
              static_cast<LONG>(std::lround(-logical.y * LogPixelsY() / 2540.0))};
  ScrollToDevicePosition(d);
}

void CScrollView::ScrollToDevicePosition(POINT device) {
  POINT old = m_pos;
  m_pos = device;
  ClampPosition();
  if (old.x == m_pos.x && old.y == m_pos.y) return;
  UpdateBars();
  Invalidate(TRUE);
}

void CScrollView::ClampPosition() {
  QRect c = ContentRect();
  m_pos.x = std::clamp<LONG>(m_pos.x, 0, std::max<LONG>(0, m_totalDev.cx - c.width()));
  m_pos.y = std::clamp<LONG>(m_pos.y, 0, std::max<LONG>(0, m_totalDev.cy - c.height()));
}

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  if (!dc) return;
  if (m_nMapMode != 0) dc->SetMapMode(m_nMapMode);
  if (!dc->IsPrinting()) dc->SetViewportOrg(-m_pos.x, -m_pos.y);
  CView::OnPrepareDC(dc, info);
}

void CScrollView::GetClientRect(RECT* r) const { CView::GetClientRect(r); }

bool CScrollView::HasScrollBar(int bar) const {
  if (m_nMapMode == 0) return false;
  // Measured against the whole widget: a container showing the bars elsewhere gives
  // the view all of its area.
  return bar == SB_HORZ ? m_totalDev.cx > width() : m_totalDev.cy > height();
}

bool CScrollView::GetScrollInfo(int bar, SCROLLINFO* info) const {
  if (!info) return false;
  QRect c = ContentRect();
  if (bar == SB_HORZ) {
    info->nMin = 0;
    info->nMax = std::max<LONG>(0, m_totalDev.cx - 1);
    info->nPage = static_cast<UINT>(std::max(0, c.width()));
    info->nPos = m_pos.x;
  } else {
    info->nMin = 0;
    info->nMax = std::max<LONG>(0, m_totalDev.cy - 1);
    info->nPage = static_cast<UINT>(std::max(0, c.height()));
    info->nPos = m_pos.y;
  }
  return true;
}

void CScrollView::SetScrollPos(int bar, int pos) {
  POINT p = m_pos;
  if (bar == SB_HORZ)
    p.x = pos;
  else
    p.y = pos;
  ScrollToDevicePosition(p);
}

void CScrollView::ShowOwnScrollBars(bool show) {
  m_bOwnBars = show;
  UpdateBars();
  m_bStale = true;
  update();
}

QRect CScrollView::ContentRect() const {
  QRect r = rect();
  if (m_pVBar->isVisibleTo(this)) r.setRight(r.right() - m_pVBar->sizeHint().width());
  if (m_pHBar->isVisibleTo(this)) r.setBottom(r.bottom() - m_pHBar->sizeHint().height());
  return r;
}

void CScrollView::UpdateBars() {
  m_bUpdatingBars = true;
  bool needH = m_bOwnBars && m_nMapMode != 0 && m_totalDev.cx > width();
  bool needV = m_bOwnBars && m_nMapMode != 0 && m_totalDev.cy > height();
  int bw = m_pVBar->sizeHint().width(), bh = m_pHBar->sizeHint().height();
  // A bar takes room from the other direction.
  if (m_bOwnBars && m_nMapMode != 0) {
    if (needH && !needV) needV = m_totalDev.cy > height() - bh;
    if (needV && !needH) needH = m_totalDev.cx > width() - bw;
  }
  m_pHBar->setVisible(needH);
  m_pVBar->setVisible(needV);
  ClampPosition();
  QRect c = ContentRect();
  if (needH) {
    m_pHBar->setGeometry(0, height() - bh, c.width(), bh);
    m_pHBar->setRange(0, std::max<int>(0, m_totalDev.cx - c.width()));
    m_pHBar->setPageStep(std::max(1, c.width()));
    m_pHBar->setSingleStep(std::max<int>(1, m_lineDev.cx));
    m_pHBar->setValue(m_pos.x);
  }
  if (needV) {
    m_pVBar->setGeometry(width() - bw, 0, bw, c.height());
    m_pVBar->setRange(0, std::max<int>(0, m_totalDev.cy - c.height()));
    m_pVBar->setPageStep(std::max(1, c.height()));
    m_pVBar->setSingleStep(std::max<int>(1, m_lineDev.cy));
    m_pVBar->setValue(m_pos.y);
  }
  m_bUpdatingBars = false;
  if (m_listener) m_listener();
}

void CScrollView::resizeEvent(QResizeEvent* e) {
  UpdateBars();
  CView::resizeEvent(e);
}

void CScrollView::wheelEvent(QWheelEvent* e) {
  if (OnMouseWheel(0, static_cast<short>(e->angleDelta().y()), POINT{})) return;
  if (m_nMapMode == 0) return;
  int steps = e->angleDelta().y() / 120;
  if (steps == 0) return;
  SetScrollPos(SB_VERT, m_pos.y - steps * std::max<int>(1, m_lineDev.cy) * 3);
}

// ---- CEditView -----------------------------------------------------------------------

CEditView::CEditView(QWidget* parent) : CView(parent), m_pEdit(new QPlainTextEdit(this)) {
  m_pEdit->setGeometry(rect());
  setFocusProxy(m_pEdit);
  m_pEdit->installEventFilter(this);
}

bool CEditView::eventFilter(QObject* watched, QEvent* e) {
  // Typing into the editor makes this the frame's active view.
  if (watched == m_pEdit && e->type() == QEvent::FocusIn)
    if (CFrameWnd* f = GetParentFrame()) f->SetActiveView(this);
  return CView::eventFilter(watched, e);
}

void CEditView::resizeEvent(QResizeEvent* e) {
  CView::resizeEvent(e);
  m_pEdit->setGeometry(rect());
}

}  // namespace plat

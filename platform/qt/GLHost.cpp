#include "platform/qt/GLHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>
#ifdef TV_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "platform/qt/FrameWnd.h"
#include "platform/qt/View.h"
#include "platform/qt/WinApp.h"

namespace plat {

bool TakeDisplayFocus(QWidget* top) {
#ifdef TV_HAVE_XCB
  if (!top || !top->isVisible() || QGuiApplication::platformName() != "xcb") return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  if (!focus) return false;
  const xcb_window_t held = focus->focus;
  std::free(focus);
  // Only a focus that no window holds (none, the pointer's root, or the root window) is
  // taken: a window manager's choice or another program's window is left as it is.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const bool loose = held == XCB_NONE || held == XCB_INPUT_FOCUS_POINTER_ROOT ||
                     (screen && held == screen->root);
  if (!loose) return false;
  const auto window = static_cast<xcb_window_t>(top->winId());
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  if (!viewable) return false;
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  xcb_flush(c);
  return true;
#else
  (void)top;
  return false;
#endif
}

namespace {
// The focus leaves this program's windows when a dialog, box or menu closes; a window
// manager then gives it to the window below, a display without one to the root window
// (while Qt takes the main window for the active one). Shortly after a window of ours
// goes, the main window takes a focus that no window holds.
class FocusKeeper : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow() || w == AfxGetMainWnd()) return false;
    if (e->type() == QEvent::Show) {
      // The window that held the keyboard when this one came (the working sheet a box
      // came from) gets it back; a box is parented to the main window whatever opened it.
      QWidget* active = QApplication::activeWindow();
      from_[w] = active && active != w ? active : w->parentWidget() ? w->parentWidget()->window()
                                                                     : nullptr;
    } else if (e->type() == QEvent::Hide) {
      QPointer<QWidget> to = from_.take(w);
      QTimer::singleShot(100, this, [to] { Keep(to); });
    } else if (e->type() == QEvent::Destroy) {
      from_.remove(w);
    }
    return false;
  }

 private:
  static void Keep(QWidget* to) {
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    if (!to || !to->isVisible()) to = AfxGetMainWnd();
    if (to && to->isVisible() && TakeDisplayFocus(to)) to->activateWindow();
  }
  QHash<QWidget*, QPointer<QWidget>> from_;
};
}  // namespace

void InstallFocusKeeper() {
  static FocusKeeper* keeper = nullptr;
  if (keeper || !qApp || QGuiApplication::platformName() != "xcb") return;
  keeper = new FocusKeeper(qApp);
  qApp->installEventFilter(keeper);
}

CGLHost::CGLHost(QWidget* parent) : QOpenGLWidget(parent) {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setAlphaBufferSize(0);
  f.setDepthBufferSize(24);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  setFormat(f);
  // The framebuffer keeps its frame after it has been shown, so a frame drawn outside a
  // paint can be shown as it is.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
  // The surface covers its view completely: a repaint of it needs no repaint of the view
  // beneath (whose drawing would ask for another frame).
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool CGLHost::MakeCurrent() {
  if (!isValid()) return false;
  makeCurrent();
  return true;
}

void CGLHost::Present() {
  if (m_bInPaint) return;  // the running paint shows it
  m_bFresh = true;
  update();
}

void CGLHost::Redraw() {
  m_bFresh = false;
  update();
}

void CGLHost::showEvent(QShowEvent* e) {
  QWidget* top = window();
  // The first surface shown in a window makes Qt recreate the window's native window,
  // which loses the input focus: keys then reach no window of the program (Ctrl+O does
  // nothing) until the user clicks into it. The window takes the focus back once its new
  // native window is there.
  const bool first = !top->property(kComposedWindowProperty).toBool();
  top->setProperty(kComposedWindowProperty, true);
  QOpenGLWidget::showEvent(e);
  if (first) FocusAfterRecreation();
}

void CGLHost::FocusAfterRecreation() {
  // Without a window manager Qt's own request is ignored: the display's focus went back to
  // the root window when the old native window went, later than the time Qt's request
  // carries. The focus is then set through the display connection itself, once the new
  // window is mapped; the page of this surface, which the user just chose, is the one keys
  // and commands go to.
  auto* poll = new QTimer(this);
  poll->setInterval(50);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, this, [this, poll, tries] {
    QWidget* top = window();
    const bool took = TakeDisplayFocus(top);
    if (!took && ++*tries <= 60 && isVisible()) return;
    poll->deleteLater();
    // Nothing to give back where the window kept the focus (a window manager's doing).
    if (!isVisible() || (!took && top->isActiveWindow())) return;
    if (!top->isActiveWindow()) top->activateWindow();
    if (auto* view = dynamic_cast<CView*>(parentWidget())) {
      if (CFrameWnd* frame = view->GetParentFrame()) frame->SetActiveView(view);
      view->setFocus(Qt::OtherFocusReason);
    }
  });
  poll->start();
}

void CGLHost::initializeGL() {
  m_bFresh = false;
  if (onInitialize) onInitialize();
}

void CGLHost::resizeGL(int, int) {
  m_bFresh = false;  // a new framebuffer: nothing drawn in it yet
}

void CGLHost::paintGL() {
  if (m_bFresh) {
    m_bFresh = false;
    return;
  }
  m_bInPaint = true;
  if (onPaint) onPaint();
  m_bInPaint = false;
}

}  // namespace plat

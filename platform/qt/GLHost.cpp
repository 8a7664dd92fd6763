#include "platform/qt/GLHost.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>

#include "platform/qt/FrameWnd.h"
#include "platform/qt/View.h"

namespace plat {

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
  const bool active = top->isActiveWindow();
  const bool first = !top->property(kComposedWindowProperty).toBool();
  top->setProperty(kComposedWindowProperty, true);
  QOpenGLWidget::showEvent(e);
  if (!active || !first) return;
  // The first surface shown in a window makes Qt recreate the window's native window,
  // which loses the input focus to the root window: keys then reach no window of the
  // program (Ctrl+O does nothing) until the user clicks into it. Qt may go on taking the
  // window for the active one meanwhile, and the new native window can take the focus
  // only once it is mapped, which the window system does later: the window asks for the
  // focus again at a few moments while it settles. The page of this surface, which the
  // user just chose, is the one keys and commands go to, unless the user has moved on.
  for (int delay : {0, 50, 150, 400, 1000}) {
    QTimer::singleShot(delay, this, [this] {
      QWidget* frameWindow = window();
      if (!isVisible()) return;
      QWidget* active = QApplication::activeWindow();
      if (active && active != frameWindow) return;  // another window of ours in front
      QWindow* handle = frameWindow->windowHandle();
      if (!handle || !handle->isExposed()) return;
      frameWindow->activateWindow();
      QWidget* focus = QApplication::focusWidget();
      if (focus && frameWindow->isAncestorOf(focus)) return;
      if (auto* view = dynamic_cast<CView*>(parentWidget())) {
        if (CFrameWnd* frame = view->GetParentFrame()) frame->SetActiveView(view);
        view->setFocus(Qt::OtherFocusReason);
      }
    });
  }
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

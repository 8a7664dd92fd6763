/*
 * Shows a plot page measured in 0.01 mm units (MM_HIMETRIC) and turns it into pictures. Every
 * drawing, whether on screen, printed, cached or exported, goes through DrawWithViewFont, which
 * selects the scaled view font and calls DrawPlot. On screen the page may be painted from a cached
 * DIB (m_hDIB). That cache is rebuilt when the page is updated, when a render was deferred while
 * the view was hidden, or when the view font changed after it was drawn. The same page is copied
 * to the clipboard as a DIB or EMF and saved as WMF, EMF, BMP or another image format.
 */
#include "base/plot/view/KZ_View.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/plot/KZ_DIB.h"
#include "base/plot/KZ_ViewFont.h"
#include "imagefiles/ImageFormatTable.h"
#include "imagefiles/img_stream.h"
#include "platform/AtomicFile.h"
#include "platform/Metafile.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Clipboard.h"
#include "platform/qt/Document.h"
#include "platform/qt/QtDc.h"

namespace {

// Nanoseconds from the steady clock; only differences between two readings mean anything, as
// WaitMs uses them.
std::int64_t CounterNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Counts the view fonts chosen in the font dialog: a cached page picture drawn with an
// earlier choice is drawn again before it is shown, copied or exported.
unsigned g_nViewFontChoice = 0;

// Writes through an atomic file replacement, so a failed write leaves the old file; *reason gets
// the cause.
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes,
                std::string* reason = nullptr) {
  return plat::WriteFileAtomically(path, bytes, reason);
}

}  // namespace

KZ_View::KZ_View(QWidget* parent)
    : plat::CScrollView(parent),
      m_nTicksPerUnit(1000000000LL >> 10) {  // the nanosecond counter's frequency / 1024
  KZ_ResetViewFont();
  MapCommand(ID_FILE_PRINT, [this] { OnFilePrint(); });
  MapCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrintDirect(); });
  MapCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
  MapCommand(ID_EDIT_COPY_DIB, [this] { CopyDIBToClipboard(); });
  // Ctrl+C (and Ctrl+Ins) copies the page as the menu's "Copy as DIB", the item that shows
  // the key.
  MapCommand(ID_EDIT_COPY, [this] { CopyDIBToClipboard(); });
  MapCommand(ID_EDIT_COPY_EMF, [this] { CopyEMFToClipboard(); });
  MapCommand(ID_FILE_EXPORT_PICTURE, [this] { SaveToGraphicFile(std::string()); });
}

KZ_View::~KZ_View() = default;

// The scroll extent is the whole page in 0.01 mm, not the plot area alone.
void KZ_View::SetPageScrollSizes() { SetScrollSizes(MM_HIMETRIC, SIZE{m_nScrollW, m_nScrollH}); }

void KZ_View::OnInitialUpdate() { SetPageScrollSizes(); }

void KZ_View::OnUpdate(plat::CView* /*sender*/, LONG hint, void* /*object*/) {
  // Hint 0 always redraws; any other hint must share a bit with m_nHintMask. For example, with
  // mask 0x4, hint 0x6 redraws and hint 0x2 is ignored.
  if (hint != 0 && (static_cast<std::uint32_t>(hint) & m_nHintMask) == 0) return;
  // The cached picture is redrawn before the invalidation, so the paint that follows shows the new
  // data.
  if (Cached()) RenderPageToDIB();
  Invalidate(TRUE);
}

void KZ_View::Refresh() {
  if (Cached()) RenderPageToDIB();
  Invalidate(TRUE);
}

void KZ_View::FreeCachedDIB() {
  m_hDIB.Free();
  m_bDIBDue = false;
}

void KZ_View::RenewCachedDIB() {
  // An empty cache that is not marked due stays empty; only an existing picture is redrawn for a
  // newer font choice.
  if (m_bDIBDue || (!m_hDIB.empty() && m_nDIBFont != g_nViewFontChoice)) RenderPageToDIB();
}

void KZ_View::RenderPageToDIBWhenShown() {
  // A hidden view only marks its picture due, and OnDraw or a copy draws it later. A view with map
  // mode 0 is not marked, because RenderPageToDIB draws nothing for it.
  if (isVisible())
    RenderPageToDIB();
  else if (GetMapMode() != 0)
    m_bDIBDue = true;
}

void KZ_View::OnDraw(plat::CDC* dc) {
  if (!dc->IsPrinting()) RenewCachedDIB();
  // On screen the cached picture is painted 1:1 from the top left; printing always draws the page
  // anew.
  if (!dc->IsPrinting() && !m_hDIB.empty()) {
    const RECT r{0, 0, KZ_DIBWidth(m_hDIB.data()), KZ_DIBHeight(m_hDIB.data())};
    KZ_PaintDIB(dc, &r, m_hDIB, &r);
    return;
  }
  DrawWithViewFont(dc);
}

BOOL KZ_View::OnPreparePrinting(plat::CPrintInfo* info) { return DoPreparePrinting(info); }

void KZ_View::OnPrepareDC(plat::CDC* dc, plat::CPrintInfo* info) {
  plat::CScrollView::OnPrepareDC(dc, info);
  // Only printing of a MM_HIMETRIC page is adjusted, and only to shrink a page larger than the
  // paper.
  if (!dc || !info || !dc->IsPrinting() || GetMapMode() != MM_HIMETRIC) return;
  const int dpiX = dc->GetDeviceCaps(LOGPIXELSX), dpiY = dc->GetDeviceCaps(LOGPIXELSY);
  const RECT& r = info->m_rectDraw;
  const SIZE page = PrintExtent();
  if (dpiX <= 0 || dpiY <= 0 || page.cx <= 0 || page.cy <= 0) return;
  // The printable area in page units (0.01 mm).
  const double paperW = (r.right - r.left) * 2540.0 / dpiX;
  const double paperH = (r.bottom - r.top) * 2540.0 / dpiY;
  if (paperW <= 0 || paperH <= 0) return;
  // Example: a page 30000 units wide on 2400 printable pixels at 300 dpi gives paperW =
  // 2400*2540/300 = 20320, so f = 0.677.
  const double f = std::min({1.0, paperW / page.cx, paperH / page.cy});
  if (f >= 1.0) return;
  // Page units to printer pixels as MM_HIMETRIC maps them (y up), times f.
  dc->SetMapMode(MM_ANISOTROPIC);
  dc->SetWindowOrg(0, 0);
  dc->SetViewportOrg(0, 0);
  // 254000 units are 100 inches, which at dpi pixels per inch is dpi*100 pixels scaled by f; the
  // negative y extent keeps y pointing up.
  dc->SetWindowExt(254000, 254000);
  dc->SetViewportExt(static_cast<int>(std::lround(dpiX * 100 * f)),
                     -static_cast<int>(std::lround(dpiY * 100 * f)));
}

void KZ_View::DrawWithViewFont(plat::CDC* dc) {
  const LOGFONT& lf = KZ_ScaleViewFont(*dc);
  plat::CFont font;
  // When the font cannot be made, the plot is drawn with the font the device context already
  // holds.
  const bool made = font.CreateFontIndirect(lf);
  plat::CFont old;
  if (made) old = dc->SelectObject(font);
  DrawPlot(dc);
  if (made) dc->SelectObject(old);
}

SIZE KZ_View::PagePixels() const {
  plat::RecordingOptions o;
  o.dpiX = LogPixelsX();
  o.dpiY = LogPixelsY();
  plat::RecordingDc probe(o);
  probe.SetMapMode(MM_HIMETRIC);
  SIZE size{m_nScrollW, m_nScrollH};
  // A recording device context at the view's resolution converts the page size. The y result is
  // negative under MM_HIMETRIC, hence the absolute values. For example, 20000 units at 96 dpi are
  // about 756 pixels.
  probe.LPtoDP(&size);
  const LONG w = std::abs(size.cx), h = std::abs(size.cy);
  return w > 0 && h > 0 ? SIZE{w, h} : SIZE{0, 0};
}

plat::MemBlock KZ_View::RenderPage() const {
  // The const_cast lets the const render path use the drawing method, which is not const.
  return RenderPageWith([this](plat::CDC* dc) { const_cast<KZ_View*>(this)->DrawWithViewFont(dc); });
}

plat::MemBlock KZ_View::RenderPageWith(const std::function<void(plat::CDC*)>& draw) const {
  const SIZE size = PagePixels();
  const int w = static_cast<int>(size.cx), h = static_cast<int>(size.cy);
  // A page with no width or height gives an empty block, and so does a failure to make the device
  // context or the bitmap.
  if (w <= 0 || h <= 0) return {};
  QImage screen(1, 1, QImage::Format_RGB32);
  // The 1x1 image serves only as the reference device that carries the view's resolution.
  plat::CImageDC ref(&screen, LogPixelsX(), LogPixelsY());
  plat::CDC mem;
  plat::CBitmap bitmap;
  if (!mem.CreateCompatibleDC(&ref) || !bitmap.CreateCompatibleBitmap(&ref, w, h)) return {};
  const plat::CBitmap old = mem.SelectObject(bitmap);
  mem.PatBlt(0, 0, w, h, WHITENESS);
  mem.SetMapMode(MM_HIMETRIC);
  draw(&mem);
  // The bitmap is deselected before it is converted, so the memory device context no longer holds
  // it.
  mem.SelectObject(old);
  return KZ_BitmapToDIB(bitmap);
}

void KZ_View::RenderPageToDIB() {
  // With no map mode set, the existing cache is kept as it is.
  if (GetMapMode() == 0) return;
  plat::CWaitCursor wait;
  FreeCachedDIB();
  m_hDIB = RenderPage();
  // The font choice is recorded so that RenewCachedDIB can see when this picture is out of date.
  m_nDIBFont = g_nViewFontChoice;
}

void KZ_View::RenderToDIB(double scale) {
  plat::CWaitCursor wait;
  FreeCachedDIB();
  // Example: a page 20000 units wide at scale 1 gives 20000*1*2.4/1000 = 48 pixels. The cache is
  // freed first, so a scale that rounds to zero leaves no picture.
  const int w = static_cast<int>(std::trunc(m_nScrollW * scale * 2.4 / 1000));
  const int h = static_cast<int>(std::trunc(m_nScrollH * scale * 2.4 / 1000));
  if (w <= 0 || h <= 0) return;
  QImage screen(1, 1, QImage::Format_RGB32);
  plat::CImageDC ref(&screen, LogPixelsX(), LogPixelsY());
  plat::CDC mem;
  plat::CBitmap bitmap;
  if (!mem.CreateCompatibleDC(&ref) || !bitmap.CreateCompatibleBitmap(&ref, w, h)) return;
  const plat::CBitmap old = mem.SelectObject(bitmap);
  mem.PatBlt(0, 0, w, h, WHITENESS);
  mem.SetMapMode(MM_ANISOTROPIC);
  mem.SetWindowExt(m_nScrollW, m_nScrollH);
  // The whole page is stretched onto w x h pixels, with y turned up.
  mem.SetViewportExt(w, -h);
  DrawWithViewFont(&mem);
  mem.SelectObject(old);
  m_hDIB = KZ_BitmapToDIB(bitmap);
  m_nDIBFont = g_nViewFontChoice;
}

void KZ_View::SetPageSize(int width, int height) {
  m_nPlotW = std::clamp(width, 4000, 80000);
  m_nPlotH = std::clamp(height, 4000, 120000);
  // Example: width 20000 with m_nPlotLeft 1000 gives 20000 + 2000 + 5000 = 27000 for the scroll
  // width; the scroll height is capped at 45000.
  m_nScrollW = std::min(m_nPlotW + 2 * m_nPlotLeft + 5000, 32000);
  // From the plot width, as the page has always been laid out.
  m_nScrollH = std::min(m_nPlotW + 2 * (2500 - m_nPlotTop), 45000);
  SetPageScrollSizes();
}

void KZ_View::ChooseViewFont() {
  LOGFONT lf = g_ViewFont;
  if (!plat::Ui().ChooseFont(&lf)) return;
  g_ViewFont = lf;
  // The raised counter makes every cached page picture stale, including those of other documents.
  // RenewCachedDIB redraws each one when it is next painted, copied or exported.
  ++g_nViewFontChoice;
  // The font is every plot page's: each draws its page (and its cached picture) anew.
  plat::CDocument* doc = GetDocument();
  if (!doc) {
    Invalidate(TRUE);
    return;
  }
  for (plat::CView* v : doc->GetViews())
    if (auto* page = dynamic_cast<KZ_View*>(v)) page->Invalidate(TRUE);
}

void KZ_View::CopyDIBToClipboard() {
  RenewCachedDIB();
  // With no cache, a picture is made just for this copy and freed afterwards, so the view does not
  // keep one it did not have before.
  bool temporary = false;
  if (m_hDIB.empty()) {
    RenderPageToDIB();
    temporary = true;
  }
  if (m_hDIB.empty()) {
    plat::AfxMessageBox("Con not create DIB!");
    return;
  }
  // The clipboard gets its own copy of the DIB, so freeing the cache does not affect it.
  plat::SetClipboardDib(KZ_CopyHandle(m_hDIB));
  if (temporary) FreeCachedDIB();
}

void KZ_View::CopyEMFToClipboard() {
  RenewCachedDIB();
  const std::vector<BYTE> emf = MakeEMF();
  // The DIB goes along with the EMF and may be empty.
  if (!emf.empty()) plat::SetClipboardEnhMetafile(emf, m_hDIB);
}

std::vector<BYTE> KZ_View::RecordMetafile(bool windowsMetafile, const std::string& path) {
  plat::CWaitCursor wait;
  // The view's screen is the reference device: its resolution and its fonts' metrics.
  QImage screen(1, 1, QImage::Format_RGB32);
  // Text is measured by a Qt painter device at the view's resolution, so recorded text is laid out
  // with the same metrics as on screen.
  auto qt = std::make_shared<plat::QtPainterDevice>(&screen, LogPixelsX(), LogPixelsY());
  plat::RecordingOptions o;
  o.dpiX = LogPixelsX();
  o.dpiY = LogPixelsY();
  o.metrics = [qt](const plat::DcState& s) { return qt->GetTextMetrics(s); };
  o.textWidth = [qt](const plat::DcState& s, const std::string& t) {
    return qt->GetTextWidth(s, t);
  };
  plat::RecordingDc dc(o);
  if (windowsMetafile) {
    // Window and viewport both the page, the viewport's y turned so that the y-up page
    // stands upright in the picture.
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowOrg(0, 0);
    dc.SetViewportOrg(0, 0);
    dc.SetWindowExt(m_nScrollW, m_nScrollH);
    dc.SetViewportExt(m_nScrollW, -m_nScrollH);
  } else {
    dc.SetMapMode(MM_HIMETRIC);
  }
  DrawWithViewFont(&dc);
  std::vector<BYTE> bytes =
      windowsMetafile ? plat::WriteWmf(dc.Ops())
                      : plat::WriteEmf(dc.Ops(), plat::EmfHeaderFor(dc, m_nScrollW, m_nScrollH));
  // When the write fails the bytes are dropped, and callers see no picture.
  if (!path.empty() && !WriteBytes(path, bytes)) return {};
  return bytes;
}

std::vector<BYTE> KZ_View::MakeEMF(const std::string& path) { return RecordMetafile(false, path); }

std::vector<BYTE> KZ_View::MakeWMF(const std::string& path) { return RecordMetafile(true, path); }

void KZ_View::SaveToGraphicFile(std::string path) {
  if (path.empty()) {
    plat::FileDialogOptions d;
    d.open = false;
    d.title = "Save to graphic file";
    d.filter = "Picture(*.wmf;*.emf;*.bmp)|*.wmf;*.emf;*.bmp||";
    const auto chosen = plat::Ui().FileDialog(d);
    if (!chosen) return;
    path = *chosen;
  }
  // The type is taken from the last three characters in upper case: "plot.emf" gives "EMF", and
  // "x.jpeg" gives "PEG", which goes to SaveDIBToImage.
  const std::string type = plat::ToUpper(path.size() >= 3 ? path.substr(path.size() - 3) : path);
  plat::CWaitCursor wait;
  RenewCachedDIB();
  // The picture goes to a file no page shows: the status bar says whether it went, and a
  // box says why it did not.
  std::string reason;
  auto report = [&path, &reason](bool written) {
    plat::Ui().SetPaneText(
        0, (written ? "Page saved to " : "Page not saved: can not write ") + path, true);
    if (!written)
      plat::AfxMessageBox("Page not saved: can not write " + path + "\n" + reason,
                          MB_OK | MB_ICONEXCLAMATION);
  };
  if (type == "EMF" || type == "WMF") {
    const std::vector<BYTE> bytes = type == "EMF" ? MakeEMF() : MakeWMF(std::string());
    if (bytes.empty()) reason = "the page gave no picture";
    report(!bytes.empty() && WriteBytes(path, bytes, &reason));
    return;
  }
  bool temporary = false;
  if (m_hDIB.empty()) {
    RenderPageToDIB();
    temporary = true;
  }
  if (type == "BMP") {
    if (m_hDIB.empty()) reason = "the page gave no picture";
    report(!m_hDIB.empty() && KZ_SaveDIBFile(m_hDIB, path, &reason) == 1);
  } else if (m_hDIB.empty()) {
    plat::AfxMessageBox("Failed on creating file!");
  } else {
    // Formats other than BMP are written by the image library at quality 75; its own failure text,
    // when it has one, becomes the reason.
    const int result = SaveDIBToImage(path.c_str(), m_hDIB, 75);
    if (result != 1)
      reason = !file_write_failure().empty() ? file_write_failure()
                                             : "the picture could not be written in this format";
    report(result == 1);
  }
  if (temporary) FreeCachedDIB();
}

void KZ_View::WaitMs(int n) const {
  // The wait spins on the clock, holding the thread busy; n = 1024 waits about one second.
  const std::int64_t target = m_nTicksPerUnit * static_cast<std::int64_t>(n);
  const std::int64_t start = CounterNow();
  while (CounterNow() - start <= target) {
  }
}

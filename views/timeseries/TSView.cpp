/*
 * Draws the experiment's time window as a page of peak panels, additional series, stress-strain
 * panels and a calendar time axis, and handles hover, selection, navigation and the property
 * sheet. Navigation and the sheet change the document's m_fTimeStart and m_fTimeSpan, then call
 * UpdateAllViews, which returns through OnUpdate to resize the page and render it again. The
 * located-event ticks are rendered as a layer of their own over a tick-free copy of the picture
 * kept in m_Ticks. This lets DrawListChangesOverPage redraw only a few pixel columns when a
 * handful of list entries change. Any change of layout, scroll size, window or scale makes it fall
 * back to a full render.
 */
#include "views/timeseries/TSView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/plot/KZ_Axis.h"
#include "base/plot/KZ_DIB.h"
#include "base/plot/KZ_PolyPlot.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Document.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/Resources.h"
#include "platform/qt/WinApp.h"
#include "views/proppages/PPgTS.h"
#include "views/proppages/PPomori.h"
#include "views/proppages/PropPgGraph.h"
#include "views/proppages/PropPgSS.h"
#include "views/proppages/PropPgSel.h"

namespace {

// Takes the tm by value because mktime normalises its argument. A tm_isdst of -1 lets mktime
// decide daylight saving for that date, so a flag stored in another season does not shift the
// result by an hour.
std::int64_t ToTime(std::tm tm) {
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace

// The plot origin is in logical units, with the top negative so that panels stack towards more
// negative y. The hint mask limits this view to HINT_TS updates.
CTSView::CTSView(QWidget* parent) : KZ_View(parent), m_pAEMarkers(kMarkers) {
  m_nPlotLeft = 2000;
  m_nPlotTop = -250;
  m_nHintMask = static_cast<std::uint32_t>(HINT_TS);
  MapCommands();
}

CTSView::~CTSView() = default;

// An explicitly set m_pData wins over the attached document. The result is null when neither is a
// CTremviaDoc, and every caller checks for that.
CTremviaDoc* CTSView::GetData() const {
  if (m_pData) return m_pData;
  return dynamic_cast<CTremviaDoc*>(GetDocument());
}

void CTSView::MapCommands() {
  MapCommand(ID_TS_PROPERTY, [this] { OnProperty(); });
  MapCommand(ID_TRACE_NEXT, [this] { OnNext(); });
  MapCommand(ID_TRACE_PREVIOUS, [this] { OnPrevious(); });
  MapCommand(ID_TS_LOAD1000, [this] { OnLoad1000(); });
  // Enabled only when the first peak list holds peaks, and checked while paging is on (m_nPageSize
  // >= 1), matching OnLoad1000's toggle.
  MapUpdate(ID_TS_LOAD1000, [this](plat::CCmdUI* ui) {
    CTremviaDoc* doc = GetData();
    const CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
    ui->Enable(pk && pk->m_nCount > 0);
    ui->SetCheck(pk && pk->m_nPageSize >= 1);
  });
  MapCommand(ID_VIEW_ZOOMIN, [this] { OnZoomIn(); });
  MapCommand(ID_VIEW_ZOOMOUT, [this] { OnZoomOut(); });
  MapCommand(ID_TS_ZOOMSEL, [this] { OnZoomSelection(); });
  MapUpdate(ID_TS_ZOOMSEL, [this](plat::CCmdUI* ui) { ui->Enable(m_fSelStart < m_fSelEnd); });
  MapCommand(ID_TS_LOADPEAK, [this] { OnLoadPeak(); });
  MapCommand(ID_TS_SAVEPEAK, [this] { OnSavePeak(); });
  MapCommand(ID_TS_PEAKTIME, [this] { OnPeakTime(); });
  MapCommand(ID_TS_REMOVEM0, [this] { OnRemoveM0(); });
  MapCommand(ID_TS_MARKNOISE, [this] { OnMarkNoise(); });
  MapCommand(ID_TS_REMOVEPLOTTED, [this] { OnRemovePlotted(); });
  MapCommand(ID_TS_REMOVEHEAD, [this] { OnRemoveHead(); });
  MapCommand(ID_TS_REMOVETAIL, [this] { OnRemoveTail(); });
  MapCommand(ID_TS_CORRECTPEAK, [this] { OnCorrectPeak(); });
  MapCommand(ID_TS_LOADWAVE, [this] { OnLoadWaveform(); });
  MapUpdate(ID_TS_LOADWAVE, [](plat::CCmdUI* ui) { ui->Enable(TRUE); });
  MapCommand(ID_TS_LOADSS, [this] { OnLoadSS(); });
  MapCommand(ID_TS_ADDTS, [this] { OnAddTS(); });
  // Counts filled slots from the front and stops at the first empty one. For example, slots a, b,
  // null give 2, so the item is enabled; a, b, c give 3, so it is disabled.
  MapUpdate(ID_TS_ADDTS, [this](plat::CCmdUI* ui) {
    CTremviaDoc* doc = GetData();
    int filled = 0;
    while (doc && filled < 4 && doc->m_pAddTS[filled]) ++filled;
    ui->Enable(filled < 3);
  });
  MapCommand(ID_TS_CLEARTS, [this] { OnClearTS(); });
  // Unlike the add item, this looks at all four slots, so a set slot after an empty one still
  // enables it.
  MapUpdate(ID_TS_CLEARTS, [this](plat::CCmdUI* ui) {
    CTremviaDoc* doc = GetData();
    bool any = false;
    for (int i = 0; doc && i < 4; ++i) any = any || doc->m_pAddTS[i] != nullptr;
    ui->Enable(any);
  });
  MapCommand(ID_TS_SAVEKURVO, [this] { OnSaveKurvo(); });
  MapCommand(ID_TS_SAVEAVG, [this] { OnSaveAvgKurvo(); });
  MapCommand(ID_TS_RATES1, [this] { OnSaveRates(1); });
  MapCommand(ID_TS_RATES10, [this] { OnSaveRates(10); });
  MapCommand(ID_TS_RATES100, [this] { OnSaveRates(100); });
  MapCommand(ID_TS_RATESAUTO, [this] { OnSaveRatesAuto(); });
  MapCommand(ID_TS_SAVEEQT, [this] { OnSaveEQT(); });
  MapCommand(ID_TS_SAVEB, [this] { OnSaveB(); });
  MapCommand(ID_TS_SAVED, [this] { OnSaveD(); });
  MapCommand(ID_TS_MN, [this] { OnMN(); });
  MapCommand(ID_TS_MNAUTO, [this] { OnMNAuto(); });
  // The automatic m-N table has nothing to fill its rows from, so it is not offered.
  MapUpdate(ID_TS_MNAUTO, [](plat::CCmdUI* ui) { ui->Enable(FALSE); });
  MapCommand(ID_TS_FRACTALTIME, [this] { OnFractalTime(); });
  MapCommand(ID_TS_SELFEXCITING, [this] { OnSelfExciting(); });
  // The buffer-size items size nothing: the page allocates no event buffer. They show
  // disabled, as an item that does nothing would leave the user guessing.
  for (UINT id : {ID_TS_BUF5000, ID_TS_BUF10000, ID_TS_BUF20000}) {
    MapCommand(id, [] {});
    MapUpdate(id, [](plat::CCmdUI* ui) { ui->Enable(FALSE); });
  }
  MapCommand(ID_VIEW_FONT, [this] { ChooseViewFont(); });
}

double CTSView::WindowStart() const {
  const CTremviaDoc* doc = GetData();
  return doc ? doc->WindowBegin() : 0.0;
}
// The series' offset within the document plus the window start gives the series' start on the
// document's time base.
double CTSView::SeriesStart(const KZ_TSdata& ts) const {
  const CTremviaDoc* doc = GetData();
  return (doc ? doc->SeriesOffset(&ts) : 0.0) + WindowStart();
}
double CTSView::WindowLength() const {
  const CTremviaDoc* doc = GetData();
  return doc ? doc->m_fTimeSpan : 0.0;
}
// The width lives in the document (OnProperty writes it as the graph page's size times 100); 12000
// is used when there is no document.
int CTSView::PlotWidth() const {
  const CTremviaDoc* doc = GetData();
  return doc ? doc->m_nDocParam : 12000;
}
// m_fTimeScale is set in DrawPlot as PlotWidth / WindowLength. For width 12000 over 60 s it is 200
// units/s, so 15 s into the window with m_nPlotLeft 2000 maps to 2000 + 3000 = 5000.
int CTSView::X(double t) const {
  return TS_Trunc(m_nPlotLeft + (t - WindowStart()) * m_fTimeScale);
}

std::int64_t CTSView::ExperimentStart() const {
  const CTremviaDoc* doc = GetData();
  // Without hypocentre data there is no experiment start, and 0 is returned.
  return doc && doc->m_pHypo ? ToTime(doc->m_pHypo->m_tmStart) : 0;
}
std::int64_t CTSView::ReferenceTime() const {
  const CTremviaDoc* doc = GetData();
  return doc && doc->m_pHypo ? ToTime(doc->m_pHypo->m_tmRef) : 0;
}
float CTSView::ReferenceFraction() const {
  const CTremviaDoc* doc = GetData();
  return doc && doc->m_pHypo ? doc->m_pHypo->m_fRefFrac : 0.0f;
}

// Counts the panels: 5 always, one more if any of BMLH, BLSQ or LogTl is on, one more if D2 or CL
// is on, plus one per additional series when withAddTS. The scroll size must be current before
// rendering, since DrawListChangesOverPage compares it with the size the picture was drawn at.
void CTSView::ComputePageSize(bool withAddTS) {
  int n = 5;
  if (m_bBMLH || m_bBLSQ || m_bLogTl) ++n;
  if (m_bD2 || m_bCL) ++n;
  const CTremviaDoc* doc = GetData();
  int axes = 0;  // additional series, each with a time axis below its panel
  if (withAddTS && doc)
    for (const auto& ts : doc->m_pAddTS)
      if (ts) ++axes;
  n += axes;
  m_nScrollW = PlotWidth() + 6000;
  // Each panel takes m_nPanelH plus a 500 gap, and each additional series adds kTimeAxisRoom - 500
  // for its own axis. Subtracting the negative top adds the top margin, and 3000 leaves room for
  // the bottom axis. For example, panel 2000, no flags, no series and top -250 give 2500 * 5 + 250
  // + 3000 = 15750.
  m_nScrollH = (m_nPanelH + 500) * n + (kTimeAxisRoom - 500) * axes - m_nPlotTop + 3000;
  SetPageScrollSizes();
}

void CTSView::OnInitialUpdate() {
  KZ_View::OnInitialUpdate();
  // The first layout leaves out the additional series; later updates include them.
  ComputePageSize(false);
  if (CTremviaDoc* doc = GetData())
    if (CAEPeak* pk = doc->GetPeak(0)) pk->MovingWindowStatistics(m_nB, m_nB / 4);
  RenderPageToDIB();
}

void CTSView::OnUpdate(plat::CView* /*sender*/, LONG hint, void* /*object*/) {
  // A hint of 0 concerns every view; any other hint without the HINT_TS bit is ignored.
  if (hint != 0 && !(hint & HINT_TS)) return;
  NoteListShown();  // drawn anew as the list stands
  ComputePageSize(true);
  RenderPageToDIBWhenShown();
  Invalidate(TRUE);
  // HINT_NOW paints at once instead of waiting for the queued repaint.
  if (hint & HINT_NOW) UpdateWindow();
}

std::uint64_t CTSView::ListChanges() const {
  const CTremviaDoc* doc = GetData();
  return doc ? doc->m_nEventListChanges : 0;
}

void CTSView::OnListMoved() {
  // The located events' marks are drawn again: the changed ones over the picture where
  // the page is shown and the changes are few.
  ComputePageSize(true);
  if (isVisible() && DrawListChangesOverPage()) {
    Invalidate(TRUE);
    return;
  }
  RenderPageToDIBWhenShown();
  Invalidate(TRUE);
}

namespace {

// The pixels of a packed DIB of 24 or 32 bits.
struct DibPixels {
  BYTE* bits = nullptr;
  int width = 0, height = 0, bytes = 0;
  // Stride in bytes, rounded up to 4. For example, width 101 at 24 bits gives (2424 + 31) / 32 * 4
  // = 304, one byte more than 303.
  std::size_t row = 0;
  bool Read(BYTE* dib, std::size_t size) {
    if (!dib || size < BITMAPINFOHEADER::kSize) return false;
    width = KZ_DIBWidth(dib);
    // The absolute value accepts top-down DIBs, which store a negative height.
    height = std::abs(KZ_DIBHeight(dib));
    // The bit count sits at offset 14 of the BITMAPINFOHEADER, little-endian.
    const int count = dib[14] | (dib[15] << 8);
    if (count != 24 && count != 32) return false;
    bytes = count / 8;
    row = (static_cast<std::size_t>(width) * count + 31) / 32 * 4;
    bits = KZ_FindDIBBits(dib);
    // Succeeds only when the pixel rows lie wholly inside the block.
    return width > 0 && bits >= dib && bits + row * height <= dib + size;
  }
};

// The page with the ticks drawn over the picture under them: in the columns `only`
// (every column where it is null), each pixel of the ticks' picture that is not white,
// else the picture's.
bool MergeTicks(plat::MemBlock& page, plat::MemBlock& base, plat::MemBlock& ticks,
                const std::vector<int>* only) {
  DibPixels p, b, t;
  // All three pictures must agree in width, height and pixel size, or the page is left untouched
  // and false tells the caller to render whole.
  if (!p.Read(page.data(), page.Size()) || !b.Read(base.data(), base.Size()) ||
      !t.Read(ticks.data(), ticks.Size()) || p.width != b.width || p.width != t.width ||
      p.height != b.height || p.height != t.height || p.bytes != b.bytes || p.bytes != t.bytes)
    return false;
  const int n = p.bytes;
  // In a listed column a white tick pixel restores the base pixel, so a tick that moved away is
  // erased rather than left behind. Columns outside the picture are skipped. Only the first three
  // bytes are tested for white; a fourth byte is copied with the rest.
  auto column = [&](int x) {
    if (x < 0 || x >= p.width) return;
    const std::size_t at = static_cast<std::size_t>(x) * n;
    for (int y = 0; y < p.height; ++y) {
      const std::size_t i = y * p.row + at;
      const BYTE* tick = t.bits + i;
      const bool white = tick[0] == 0xFF && tick[1] == 0xFF && tick[2] == 0xFF;
      std::memcpy(p.bits + i, white ? b.bits + i : tick, static_cast<std::size_t>(n));
    }
  };
  if (only) {
    for (int x : *only) column(x);
    return true;
  }
  // With no columns given the page already holds the base picture, so only non-white tick pixels
  // need writing.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = y * p.row + static_cast<std::size_t>(x) * n;
      const BYTE* tick = t.bits + i;
      const bool white = tick[0] == 0xFF && tick[1] == 0xFF && tick[2] == 0xFF;
      if (!white) std::memcpy(p.bits + i, tick, static_cast<std::size_t>(n));
    }
  return true;
}

}  // namespace


void CTSView::RenderPageToDIB() {
  // The kept state is dropped first, so every early return leaves nothing for
  // DrawListChangesOverPage to patch.
  m_Ticks.kept = false;
  m_Ticks.base.Free();
  // The page but for the ticks, then the ticks over it.
  m_bTicksApart = true;
  KZ_View::RenderPageToDIB();
  m_bTicksApart = false;
  // The ticks layer is rendered only when m_Ticks.drawn reports that ticks were drawn.
  if (m_hDIB.empty() || !m_Ticks.drawn) return;
  plat::MemBlock ticks = RenderPageWith([&](plat::CDC* dc) { DrawEventTicks(dc, nullptr); });
  // The tick-free copy is the base from which later patches restore pixels where ticks no longer
  // are.
  m_Ticks.base = m_hDIB.Copy();
  if (!MergeTicks(m_hDIB, m_Ticks.base, ticks, nullptr)) {
    // A picture whose pixels are not of the kinds read here is drawn whole.
    m_Ticks.base.Free();
    // This second full render runs with m_bTicksApart cleared, so DrawPlot draws the ticks inline.
    KZ_View::RenderPageToDIB();
    return;
  }
  const CTremviaDoc* doc = GetData();
  // The buffer, size, scroll sizes and list counter are recorded so that a later patch can confirm
  // it still holds this same picture.
  m_Ticks.page = m_hDIB.data();
  m_Ticks.pageSize = m_hDIB.Size();
  m_Ticks.scrollW = m_nScrollW;
  m_Ticks.scrollH = m_nScrollH;
  m_Ticks.listAt = doc ? doc->m_nEventListChanges : 0;
  m_Ticks.kept = true;
}

void CTSView::RenderToDIB(double scale) {
  // A picture at another scale does not match the kept base, so patching is disabled until the
  // next page render.
  m_Ticks.kept = false;
  m_Ticks.base.Free();
  KZ_View::RenderToDIB(scale);
}

bool CTSView::DrawListChangesOverPage() {
  CTremviaDoc* doc = GetData();
  // The picture is the one drawn with its ticks apart, for the page as it is laid out.
  if (!doc || !m_Ticks.kept || !m_Ticks.drawn || m_Ticks.statistics || m_bDIBDue ||
      GetMapMode() == 0 || m_hDIB.data() != m_Ticks.page || m_hDIB.Size() != m_Ticks.pageSize ||
      m_nScrollW != m_Ticks.scrollW || m_nScrollH != m_Ticks.scrollH)
    return false;
  const double len = WindowLength();
  const int minArrivals = doc->m_pHypo ? doc->m_pHypo->m_nMinArrivals : 0;
  // Window offset, length, scale and minimum arrivals must equal those the picture was drawn with.
  // The values come from the same computation, so an exact comparison holds when nothing changed.
  if (WindowStart() - m_fTSOffset != m_Ticks.delta || len != m_Ticks.len ||
      (len != 0 ? PlotWidth() / len : 0.0) != m_Ticks.scale || minArrivals != m_Ticks.minArrivals)
    return false;
  std::vector<CTremviaDoc::ListChange> changes;
  // A history that cannot be produced since m_Ticks.listAt, or more than 16 changes, gets a full
  // render.
  if (!doc->ListChangesSince(m_Ticks.listAt, &changes) || changes.size() > 16) return false;
  // The count curves follow every entry's time, record and arrivals.
  if (m_Ticks.counts)
    for (const CTremviaDoc::ListChange& c : changes)
      if (!c.before || !c.after || c.before->time != c.after->time ||
          c.before->record != c.after->record || c.before->arrivals != c.after->arrivals)
        return false;
  // The columns of the changed entries' ticks as drawn and as they are to be drawn, and
  // one either side; the ticks that may reach them (those of one more column either side)
  // are drawn again.
  std::vector<int> copied, drawn;
  plat::MemBlock ticks = RenderPageWith([&](plat::CDC* dc) {
    KZ_DeviceColumns columns(dc);
    for (const CTremviaDoc::ListChange& c : changes)
      for (const std::optional<AEEventEntry>* e : {&c.before, &c.after}) {
        int x = 0;
        // An entry that is removed (no after) or hidden contributes only its other state's
        // columns, which the base then restores.
        if (!*e || !TickShown(**e, &x)) continue;
        const int column = columns.Column(x);
        // A tick in device column 400 redraws ticks from 398 to 402 and copies 399 to 401. Ticks
        // at 398 and 402 can spread one pixel into 399 and 401, so redrawing them keeps the copied
        // columns complete.
        for (int k = -2; k <= 2; ++k) {
          drawn.push_back(column + k);
          if (k >= -1 && k <= 1) copied.push_back(column + k);
        }
      }
    for (std::vector<int>* v : {&copied, &drawn}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    DrawEventTicks(dc, &drawn);
  });
  // Only the copied columns are merged, and the rest of the page keeps its pixels.
  if (!MergeTicks(m_hDIB, m_Ticks.base, ticks, &copied)) return false;
  NoteAEMarkers();
  // Advancing the counter means the next call sees only changes made after this one.
  m_Ticks.listAt = doc->m_nEventListChanges;
  return true;
}

void CTSView::DrawPlot(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  // A printout does not count as the list being shown on screen.
  if (!dc->IsPrinting()) NoteListShown();
  const double len = WindowLength();
  // A zero-length window gives scale 0, which makes the mouse handlers and InvertSelection do
  // nothing.
  m_fTimeScale = len != 0 ? PlotWidth() / len : 0.0;
  // Each drawing empties the selection and drops the cached first-motion record, so counts are
  // read anew.
  m_fSelStart = m_fSelEnd = WindowStart();
  m_nMotionRecord = -1;
  m_Ticks.drawn = m_Ticks.statistics = m_Ticks.counts = false;
  // Each panel group draws at y and returns where the next one starts, so the order here is the
  // vertical order on the page.
  int y = DrawPeakPanels(dc);
  y = DrawAddTS(dc, y);
  y = DrawSSPanels(dc, y);
  double fraction = 0.0;
  const std::int64_t start = doc->WindowCalendarStart(&fraction);
  const std::string title = doc->m_pHypo ? doc->m_pHypo->m_strTitle : std::string();
  KZ_DrawTimeAxis(dc, m_nPlotLeft, y, PlotWidth(), 0, -1, fraction, len, &start, title.c_str());
  double shown = doc->m_fTimeStart;
  // With a main series the number is that series' start plus the user offset; otherwise it is the
  // window's m_fTimeStart.
  if (doc->m_pTS) shown = SeriesStart(*doc->m_pTS) + m_fTSOffset;
  // Below the axis' title line, lower than designed when the font needs it.
  dc->SetTextAlign(TA_LEFT | TA_TOP);
  // An empty title or one starting with a space keeps the designed position; otherwise the text
  // goes to the next line below the title.
  const int below = title.empty() || title[0] == ' '
                        ? y - 1700
                        : KZ_NextLineY(dc, y - 1700, y - KZ_TimeAxisTitleOffset(dc));
  // The number places a page of peaks or series on their own time base; a page without
  // either has only the axis, whose labels say the same, and a bare 0.000000 under it.
  const CAEPeak* peaks = doc->GetPeak(0);
  if (doc->m_pTS || (peaks && peaks->m_nCount > 0))
    dc->TextOut(m_nPlotLeft + 500, below, plat::Format("%13.6f", shown));
  // The located events' ticks over everything else: their layer alone follows a change of
  // an entry.
  if (!m_bTicksApart) DrawEventTicks(dc, nullptr);
}

POINT CTSView::PageFromClient(POINT client) const {
  plat::RecordingOptions o;
  o.dpiX = LogPixelsX();
  o.dpiY = LogPixelsY();
  // A recording DC at the screen's DPI lets OnPrepareDC set the same mapping as painting, so the
  // device-to-logical conversion matches what was drawn.
  plat::RecordingDc dc(o);
  const_cast<CTSView*>(this)->OnPrepareDC(&dc);
  dc.DPtoLP(&client);
  return client;
}

void CTSView::OnMouseMove(UINT /*flags*/, POINT point) {
  // Markers are kept in order with the used ones first; an unused first marker means there is
  // nothing to hover.
  if (m_pAEMarkers.empty() || !m_pAEMarkers[0].used) return;
  const POINT p = PageFromClient(point);
  if (p.x < m_nPlotLeft || p.x > m_nPlotLeft + PlotWidth()) return;
  // Only points from the top panel down to 500 below it count. With top -250 and panel 2000 that
  // is y >= -2750.
  if (p.y - (m_nPlotTop - m_nPanelH) < -500) return;
  for (const TSAEMarker& m : m_pAEMarkers) {
    if (!m.used) break;
    // A marker is hit within 100 logical units horizontally, and the first match in list order
    // wins.
    if (std::abs(m.x - static_cast<int>(p.x)) >= 100) continue;
    m_hCursor = IDC_AE;
    SetCursor(plat::LoadCursorResource(IDC_AE));
    const AEEventEntry& e = m.entry;
    std::string text = plat::Format("AE:%05d (%4.0f, %4.0f, %4.0f M=%02d)", e.record,
                                    static_cast<double>(e.x), static_cast<double>(e.y),
                                    static_cast<double>(e.z), static_cast<int>(e.arrivals));
    int up = 0, down = 0;
    // A record that cannot be read has no counts to show: dashes, not zeros.
    text += FirstMotionCounts(e.record, &up, &down) ? plat::Format(" nU:%2d nD:%2d", up, down)
                                                    : std::string(" nU: - nD: -");
    plat::Ui().SetPaneText(0, text, false);
    // Remembered so that a click in the same band makes this record the current one.
    m_nCurAE = e.record;
    return;
  }
}

bool CTSView::FirstMotionCounts(int record, int* up, int* down) {
  // A one-record cache, so moving across the same marker does not read the record again. DrawPlot
  // empties it by setting -1.
  if (record == m_nMotionRecord) {
    *up = m_nMotionUp;
    *down = m_nMotionDown;
    return true;
  }
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pHypo) return false;
  CAEHypo& h = *doc->m_pHypo;
  AEHRecord rec{};
  const int current = h.m_nCurAE;  // reading a record makes it the current one
  const bool read = h.GetAEH(record, &rec) != 0;
  h.m_nCurAE = current;
  if (!read) return false;
  *up = *down = 0;
  // Clamping keeps a negative or oversized arrival count from indexing past the polarity array.
  const int n = std::clamp(static_cast<int>(rec.nArrivals), 0, AEH_MAX_SENSORS);
  for (int k = 0; k < n; ++k) {
    // A zero polarity counts as neither up nor down.
    if (rec.nPolarity[k] > 0) ++*up;
    if (rec.nPolarity[k] < 0) ++*down;
  }
  m_nMotionRecord = record;
  m_nMotionUp = *up;
  m_nMotionDown = *down;
  return true;
}

void CTSView::OnLButtonDown(UINT /*flags*/, POINT point) {
  // Inverting the old rectangle again restores it, erasing the previous selection before a new one
  // starts.
  InvertSelection();
  const POINT p = PageFromClient(point);
  if (p.x < m_nPlotLeft || p.x > m_nPlotLeft + PlotWidth()) return;
  CTremviaDoc* doc = GetData();
  if (!doc || !(m_fTimeScale > 0)) return;
  // The same band test as OnMouseMove. The record passed on is the last one hovered, which other
  // views receive with HINT_SOURCE.
  if (p.y + m_nPanelH - m_nPlotTop > -500 && doc->m_pHypo) {
    doc->m_pHypo->m_nCurAE = m_nCurAE;
    doc->m_Host.UpdateAllViews(this, HINT_SOURCE);
  }
  m_fSelStart = (p.x - m_nPlotLeft) / m_fTimeScale + WindowStart();
  if (const KZ_TSdata* ts = doc->m_pTS.get(); ts && ts->m_nChannels > 0 && ts->m_pChannel) {
    const double t = SeriesStart(*ts) + m_fTSOffset + (p.x - m_nPlotLeft) / m_fTimeScale;
    std::vector<double> v(static_cast<std::size_t>(ts->m_nChannels), 0.0);
    int index = 0;
    // ValuesAtTime is given milliseconds, hence t * 1000; at most the first four channels are
    // shown.
    ts->ValuesAtTime(t * 1000.0, v.data(), &index);
    std::string text;
    for (int c = 0; c < 4 && c < ts->m_nChannels; ++c) {
      if (c) text += ", ";
      text += plat::Format("%s=%f", ts->m_pChannel[c].szName, v[static_cast<std::size_t>(c)]);
    }
    plat::Ui().SetPaneText(0, text, false);
  }
}

void CTSView::OnLButtonUp(UINT /*flags*/, POINT point) {
  if (!(m_fTimeScale > 0)) return;
  const POINT p = PageFromClient(point);
  // The end may lie before the start; the zoom-to-selection item then stays disabled, since it
  // needs start < end.
  m_fSelEnd = (p.x - m_nPlotLeft) / m_fTimeScale + WindowStart();
  InvertSelection();
}

void CTSView::InvertSelection() {
  if (!(m_fTimeScale > 0) || GetMapMode() == 0) return;
  plat::CClientDC dc(this);
  OnPrepareDC(&dc);
  // The rectangle spans from the plot top down through two panels and their 500 gap.
  const RECT r{X(m_fSelStart), m_nPlotTop, X(m_fSelEnd), m_nPlotTop - (2 * m_nPanelH + 500)};
  dc.InvertRect(r);
}

void CTSView::OnContextMenu(POINT screenPoint) {
  // Popup "TSVIEW" of the pages' context menus.
  TrackContextMenu(130, 3, screenPoint);
}

// Navigation.

void CTSView::OnZoomIn() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  // Halving the span and moving the start by half the new span keeps the centre. For example,
  // start 100 and span 40 become 110 and 20, with the centre still at 120.
  doc->m_fTimeSpan *= 0.5;
  doc->m_fTimeStart += 0.5 * doc->m_fTimeSpan;
  doc->m_Host.UpdateAllViews(nullptr, 120);
  // The window is the experiment's: the Hypo page and the sheets follow it too.
  SayWindow("Zoom in");
}

void CTSView::OnZoomOut() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  doc->m_fTimeSpan *= 2;
  // Doubling the span and moving the start back by a quarter of the new span keeps the centre. For
  // example, start 100 and span 40 become 80 and 80, with the centre at 120.
  doc->m_fTimeStart -= 0.25 * doc->m_fTimeSpan;
  doc->m_Host.UpdateAllViews(nullptr, 120);
  SayWindow("Zoom out");
}

void CTSView::OnZoomSelection() {
  CTremviaDoc* doc = GetData();
  if (!doc || !(m_fSelStart < m_fSelEnd)) return;
  doc->m_fTimeSpan = m_fSelEnd - m_fSelStart;
  // The begin goes through SetWindowBegin, the document's own setter, rather than m_fTimeStart
  // directly.
  doc->SetWindowBegin(m_fSelStart);
  doc->m_Host.UpdateAllViews(nullptr, 120);
  SayWindow("Zoom to the selection");
}

void CTSView::OnNext() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  CAEPeak* pk = doc->GetPeak(0);
  if (!pk || pk->m_nPageSize < 1) {
    // Without paging the window moves by half its length, so consecutive windows overlap by half.
    doc->m_fTimeStart += 0.5 * doc->m_fTimeSpan;
  } else {
    if (pk->m_nCurrent >= pk->m_nCount - 1) {
      plat::MessageBeep(0);
      plat::AfxMessageBox(plat::Format("The page shows the last of the %d peaks: no next page.",
                                       pk->m_nCount));
      return;
    }
    const double t = pk->GetTime(pk->m_nCurrent);
    // The next page runs from the current peak over m_nPageSize more. For example, current 2000
    // with page 1000 gives peaks 2000 to 3000.
    doc->SetWindowBegin(t);
    doc->m_fTimeSpan = pk->GetTime(pk->m_nCurrent + pk->m_nPageSize) - t;
  }
  doc->m_Host.UpdateAllViews(nullptr, 120);
  SayWindow("Next");
}

void CTSView::OnPrevious() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  CAEPeak* pk = doc->GetPeak(0);
  if (!pk || pk->m_nPageSize < 1) {
    doc->m_fTimeStart -= 0.5 * doc->m_fTimeSpan;
  } else {
    // Here the page before the one ending at the current peak is shown. For example, current 3000
    // with page 1000 gives peaks 1000 to 2000; at current 1000 or below nothing is done.
    if (pk->m_nCurrent <= pk->m_nPageSize) {
      plat::MessageBeep(0);
      plat::AfxMessageBox("The page shows the first peaks: no previous page.");
      return;
    }
    const double t = pk->GetTime(pk->m_nCurrent - 2 * pk->m_nPageSize);
    doc->SetWindowBegin(t);
    doc->m_fTimeSpan = pk->GetTime(pk->m_nCurrent - pk->m_nPageSize) - t;
  }
  doc->m_Host.UpdateAllViews(nullptr, 120);
  SayWindow("Previous");
}

void CTSView::OnLoad1000() {
  CTremviaDoc* doc = GetData();
  CAEPeak* pk = doc ? doc->GetPeak(0) : nullptr;
  if (!pk) return;
  // The command toggles: when paging is on, it switches paging off and keeps the present window.
  if (pk->m_nPageSize >= 1) {
    pk->m_nPageSize = 0;
    doc->m_Host.UpdateAllViews(nullptr, 120);
    SayWindow("Pages of 1000 AEs off");
    return;
  }
  // The page runs from the window's first peak over the next 1000, or to the list's end
  // when fewer follow; a page that would last no time at all (one peak left, or all at one
  // time) is no window to show.
  const int first = std::clamp(pk->m_nPageFirst, 0, std::max(pk->m_nCount - 1, 0));
  // For example, 1500 peaks with m_nPageFirst 800 give first 800 and last 1499, so the message
  // reports only 700 peaks.
  const int last = std::min(first + 1000, pk->m_nCount - 1);
  const double t = pk->GetTime(first);
  const double span = pk->GetTime(last) - t;
  // Fewer than two peaks, or a zero or negative span, leaves paging off.
  if (pk->m_nCount < 2 || !(span > 0)) {
    plat::AfxMessageBox(plat::Format("Load 1000AEs: the peak list holds %d peak(s) from the "
                                     "window's first on, all at one time: no page to show.",
                                     std::max(pk->m_nCount - first, 0)),
                        MB_ICONEXCLAMATION);
    return;
  }
  pk->m_nPageSize = 1000;
  doc->SetWindowBegin(t);
  doc->m_fTimeSpan = span;
  doc->m_Host.UpdateAllViews(nullptr, 120);
  if (last - first < 1000)
    SayWindow(plat::Format("Pages of 1000 AEs on (only %d peaks to the list's end)",
                           last - first + 1)
                  .c_str());
  else
    SayWindow("Pages of 1000 AEs on");
}

void CTSView::SayWindow(const char* what) const {
  const CTremviaDoc* doc = GetData();
  if (!doc) return;
  plat::Ui().SetPaneText(0,
                         plat::Format("%s: time window %.1f s to %.1f s", what, doc->m_fTimeStart,
                                      doc->m_fTimeStart + doc->m_fTimeSpan),
                         true);
}

// The property sheet.

void CTSView::OnProperty() {
  CTremviaDoc* doc = GetData();
  if (!doc) return;
  CPropPgSel sel;
  sel.m_tStart = ExperimentStart();
  {
    // The window's start as the calendar time it stands for, whatever the origins.
    double fraction = 0.0;
    // WindowCalendarStart returns whole seconds and reports the fraction separately. For example,
    // tm_sec 12 and fraction 0.25 show as 12.25 seconds.
    const std::time_t t = static_cast<std::time_t>(doc->WindowCalendarStart(&fraction));
    std::tm tm{};
    localtime_r(&t, &tm);
    sel.m_nYear = static_cast<unsigned>(tm.tm_year + 1900);
    sel.m_nMonth = static_cast<unsigned>(tm.tm_mon + 1);
    sel.m_nDay = static_cast<unsigned>(tm.tm_mday);
    sel.m_nHour = static_cast<unsigned>(tm.tm_hour);
    sel.m_nMinute = static_cast<unsigned>(tm.tm_min);
    sel.m_fSeconds = tm.tm_sec + fraction;
  }
  sel.m_fLength = doc->m_fTimeSpan;
  sel.m_nL = m_nPeakL;
  sel.m_nD = m_nPeakD;
  sel.m_nR = m_nPeakR;
  sel.m_nB = static_cast<unsigned>(m_nB);
  sel.m_bBLSQ = m_bBLSQ;
  sel.m_bLogTl = m_bLogTl;
  sel.m_fMmax = m_fMmax;
  sel.m_fTlMax = m_fTlMax;
  sel.m_fTlMin = m_fTlMin;
  sel.m_fBMax = m_fBMax;
  sel.m_fBMin = m_fBMin;
  sel.m_fVMin = m_fVMin;
  sel.m_fVMax = m_fVMax;
  sel.m_fQ = m_fQ;
  sel.m_bD2 = m_bD2;
  sel.m_fD2Min = m_fD2Min;
  sel.m_fD2Max = m_fD2Max;
  sel.m_fCLMin = m_fCLMin;
  sel.m_fCLMax = m_fCLMax;
  sel.m_nD2 = m_nD2;
  sel.m_bCL = m_bCL;
  sel.m_bSymb = m_bSymb;
  sel.m_fCLProb = m_fCLProb;
  sel.m_nRateBins = static_cast<unsigned>(m_nRateBins);
  sel.m_bLog = m_bLog;
  sel.m_bBMLHFractal = m_bBMLHFractal;
  sel.m_bBMLH = m_bBMLH;
  sel.m_fRMin = m_fRMin;
  sel.m_fRMax = m_fRMax;

  CPPomori omori;
  // The Omori page holds floats, so these values lose precision when they pass through the sheet,
  // even if the user changes nothing.
  omori.m_fAa = static_cast<float>(m_fAa);
  omori.m_fPa = static_cast<float>(m_fPa);
  omori.m_fTma = static_cast<float>(m_fTma);
  omori.m_fAf = static_cast<float>(m_fAf);
  omori.m_fPf = static_cast<float>(m_fPf);
  omori.m_fTmf = static_cast<float>(m_fTmf);
  omori.m_bOmori = m_bOmori;
  omori.m_fT0 = static_cast<float>(m_fT0);
  omori.m_fTc = static_cast<float>(m_fTc);
  omori.m_fM = static_cast<float>(m_fM);
  omori.m_fV0 = static_cast<float>(m_fV0);
  omori.m_fV1 = static_cast<float>(m_fV1);
  omori.m_bAMR = m_bAMR;

  CPropPgSS ss(doc->m_pTS.get());
  ss.m_nStrainMax = m_nStrainMax;
  ss.m_nStrainMin = m_nStrainMin;
  ss.m_nStressMax = m_nStressMax;
  ss.m_nStressMin = m_nStressMin;
  ss.m_nAEMax = static_cast<unsigned>(m_nAEMax);
  ss.m_fOffset = m_fTSOffset;
  ss.m_fFaultDip = m_fFaultDip;
  ss.m_nStrainFlags = static_cast<unsigned>(m_nStrainFlags);
  ss.m_bAECurve = m_bAECurve;
  ss.m_bShear = m_bShear;
  ss.m_fPPMax = m_fPPMax;
  ss.m_fPPMin = m_fPPMin;
  ss.m_bZeroOffset = m_bZeroOffset;
  ss.m_fCPMin = m_fCPMin;
  ss.m_fCPMax = m_fCPMax;
  ss.m_fDispMin = m_fDispMin;
  ss.m_fDispMax = m_fDispMax;
  if (doc->m_pHypo) ss.m_fDispCorrection = doc->m_pHypo->m_fDispCorrection;

  std::vector<std::unique_ptr<CPPgTS>> tsPages;
  // One page per filled slot up to the first empty one, so page i always belongs to slot i when
  // the pages are written back.
  for (const auto& ts : doc->m_pAddTS) {
    if (!ts) break;
    tsPages.push_back(std::make_unique<CPPgTS>());
    tsPages.back()->FillFrom(*ts);
  }

  CPropPgGraph graph;
  // The graph page works in hundreds of logical units, and integer division truncates. A top of
  // -250 shows as 2 and returns as -200 after OK.
  graph.m_nXSize = static_cast<unsigned>(PlotWidth() / 100);
  graph.m_nYSize = static_cast<unsigned>(m_nPanelH / 100);
  graph.m_nXOffset = static_cast<unsigned>(m_nPlotLeft / 100);
  graph.m_nYOffset = static_cast<unsigned>(-m_nPlotTop / 100);

  std::vector<CPropPage*> pages{&sel, &omori, &ss};
  for (auto& p : tsPages) pages.push_back(p.get());
  pages.push_back(&graph);
  // Nothing is written back unless the sheet ends with OK.
  if (PropSheet_DoModal("Tremvia", pages, this) != IDOK) return;

  for (std::size_t i = 0; i < tsPages.size(); ++i) tsPages[i]->WriteTo(*doc->m_pAddTS[i]);
  // Whole seconds go to PP_LocalTime and the remainder is passed as the fraction. For example,
  // 12.25 gives 12 and 0.25.
  const int whole = static_cast<int>(std::floor(sel.m_fSeconds));
  const std::int64_t t = PP_LocalTime(static_cast<int>(sel.m_nYear), static_cast<int>(sel.m_nMonth),
                                      static_cast<int>(sel.m_nDay), static_cast<int>(sel.m_nHour),
                                      static_cast<int>(sel.m_nMinute), whole);
  doc->SetWindowCalendarStart(t, sel.m_fSeconds - whole);
  doc->m_fTimeSpan = sel.m_fLength;
  m_nPeakL = sel.m_nL;
  m_nPeakD = sel.m_nD;
  m_nPeakR = sel.m_nR;
  m_nB = static_cast<int>(sel.m_nB);
  m_bBLSQ = sel.m_bBLSQ;
  m_bLogTl = sel.m_bLogTl;
  m_fMmax = sel.m_fMmax;
  m_fTlMax = sel.m_fTlMax;
  m_fTlMin = sel.m_fTlMin;
  m_fBMax = sel.m_fBMax;
  m_fBMin = sel.m_fBMin;
  m_fVMin = sel.m_fVMin;
  m_fVMax = sel.m_fVMax;
  m_fQ = sel.m_fQ;
  m_bD2 = sel.m_bD2;
  m_fD2Min = sel.m_fD2Min;
  m_fD2Max = sel.m_fD2Max;
  m_fCLMin = sel.m_fCLMin;
  m_fCLMax = sel.m_fCLMax;
  m_nD2 = sel.m_nD2;
  m_bCL = sel.m_bCL;
  m_bSymb = sel.m_bSymb;
  m_fCLProb = sel.m_fCLProb;
  m_nRateBins = static_cast<int>(sel.m_nRateBins);
  m_bLog = sel.m_bLog;
  m_bBMLHFractal = sel.m_bBMLHFractal;
  m_bBMLH = sel.m_bBMLH;
  m_fRMin = sel.m_fRMin;
  m_fRMax = sel.m_fRMax;

  m_fAa = omori.m_fAa;
  m_fPa = omori.m_fPa;
  m_fTma = omori.m_fTma;
  m_fAf = omori.m_fAf;
  m_fPf = omori.m_fPf;
  m_fTmf = omori.m_fTmf;
  m_bOmori = omori.m_bOmori;
  m_fT0 = omori.m_fT0;
  m_fTc = omori.m_fTc;
  m_fM = omori.m_fM;
  m_fV0 = omori.m_fV0;
  m_fV1 = omori.m_fV1;
  m_bAMR = omori.m_bAMR;

  m_nStrainMax = ss.m_nStrainMax;
  m_nStrainMin = ss.m_nStrainMin;
  m_nStressMax = ss.m_nStressMax;
  m_nStressMin = ss.m_nStressMin;
  m_nAEMax = static_cast<int>(ss.m_nAEMax);
  m_fTSOffset = ss.m_fOffset;
  m_fFaultDip = ss.m_fFaultDip;
  m_nStrainFlags = static_cast<int>(ss.m_nStrainFlags);
  m_bAECurve = ss.m_bAECurve;
  m_bShear = ss.m_bShear;
  m_fPPMax = ss.m_fPPMax;
  m_fPPMin = ss.m_fPPMin;
  m_bZeroOffset = ss.m_bZeroOffset;
  m_fCPMin = ss.m_fCPMin;
  m_fCPMax = ss.m_fCPMax;
  m_fDispMin = ss.m_fDispMin;
  m_fDispMax = ss.m_fDispMax;
  // The page's exponent and correction are display settings: they go into members of
  // their own, never into the energy option that the failure-time fits read.
  if (doc->m_pHypo) {
    doc->m_pHypo->m_fReleaseQ = m_fQ;
    doc->m_pHypo->m_fDispCorrection = ss.m_fDispCorrection;
  }
  // The statistics are recomputed with the possibly new m_nB, as in OnInitialUpdate.
  if (CAEPeak* pk = doc->GetPeak(0)) pk->MovingWindowStatistics(m_nB, m_nB / 4);
  doc->m_nDocParam = static_cast<int>(graph.m_nXSize) * 100;
  m_nPlotLeft = static_cast<int>(graph.m_nXOffset) * 100;
  m_nPanelH = static_cast<int>(graph.m_nYSize) * 100;
  m_nPlotTop = -(static_cast<int>(graph.m_nYOffset) * 100);
  // The new panel size and series must be in the scroll size before the views are told to redraw.
  ComputePageSize(true);
  doc->m_Host.UpdateAllViews(nullptr, 120);
}

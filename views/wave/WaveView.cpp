#include "views/wave/WaveView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aecore/catalogue/AEHypo_location.h"
#include "aecore/document/ForwardingUi.h"
#include "aecore/document/TremviaDoc.h"
#include "base/numerics/KZ_NumHelpers.h"
#include "base/numerics/KZ_TSana.h"
#include "base/plot/KZ_Axis.h"
#include "base/plot/KZ_PolyPlot.h"
#include "platform/RecordingDc.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Document.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/Resources.h"
#include "platform/qt/WinApp.h"
#include "views/proppages/PropPgGraph.h"
#include "views/wave/DlgInverse.h"

namespace {

int Trunc(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Travel times and incidences of the record the page shows, computed on a copy of it so
// that drawing never changes the engine's current record.
class RecordGeometry {
 public:
  RecordGeometry(const CAEHypo& hypo, const AEHRecord& rec)
      : setup_(AEHypo_LocSetup(hypo)), event_(AEHypo_ToLocEvent(rec)), loc_(setup_, event_) {}
  float TravelTime(int slot) const {
    float t = 0, dx, dy, dz;
    loc_.TravelTimeDeriv(slot, &t, &dx, &dy, &dz);
    return t;
  }
  bool Incidence(int sensor, float* cosIncidence, float* distance) const {
    return loc_.GetSensorIncidence(sensor, cosIncidence, distance) != 0;
  }

 private:
  AELocSetup setup_;
  AELocEvent event_;
  AELocator loc_;
};

// The head of `text` that fits `room` with "..." after it.
std::string CutWithMark(const plat::CDC* dc, std::string text, int room) {
  while (!text.empty() && dc->GetTextExtent(text + "...").cx > room) text.pop_back();
  return text + "...";
}

// `text`, or its head with "..." when it is wider than `room`.
std::string Shortened(const plat::CDC* dc, const std::string& text, int room) {
  return dc->GetTextExtent(text).cx <= room ? text : CutWithMark(dc, text, room);
}

// `text` broken into lines of at most `room` at blanks and path separators; a piece
// between two break points that is wider than a line on its own ends in "...".
std::vector<std::string> HeaderLines(const plat::CDC* dc, const std::string& text, int room) {
  if (text.empty()) return {};
  if (room <= 0 || dc->GetTextExtent(text).cx <= room) return {text};
  std::string fitted;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" /\\", start);
    end = end == std::string::npos ? text.size() : end + 1;
    fitted += Shortened(dc, text.substr(start, end - start), room);
    start = end;
  }
  return KZ_WrapText(dc, fitted, room);
}

// The lines drawn top-left aligned from (x, y), none starting below `lowest`: the last line
// that may be written ends in "..." when lines are left over. Returns the last line's y.
int DrawHeaderLines(plat::CDC* dc, int x, int y, const std::vector<std::string>& lines, int room,
                    int lowest) {
  const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) y = KZ_NextLineY(dc, y, y);
    const bool more = i + 1 < lines.size() && KZ_NextLineY(dc, y, y) < lowest;
    dc->TextOut(x, y, more ? CutWithMark(dc, lines[i] + " ", room) : lines[i]);
    if (more) break;
  }
  dc->SetTextAlign(oldAlign);
  return y;
}

// How many lines KZ_NextLineY steps fit from y down to `lowest`, the first one included.
int LinesDownTo(const plat::CDC* dc, int y, int lowest) {
  const int step = std::max(1, y - KZ_NextLineY(dc, y, y));
  return y < lowest ? 0 : 1 + (y - lowest) / step;
}

// A file path shortened from its start ("..." for the leading folders) until `text`
// with it fits `room`; the record's own folder and name are always kept.
std::string TitleWithPath(const plat::CDC* dc, const std::string& path, const std::string& rest,
                          int room) {
  std::string shown = path;
  for (;;) {
    if (dc->GetTextExtent(shown + rest).cx <= room) break;
    const std::size_t from = shown.rfind("...") == 0 ? 4 : 1;
    const std::size_t next = shown.find_first_of("/\\", from);
    if (next == std::string::npos) break;
    // Keep the last folder: stop when only "folder/name" is left after the cut.
    const std::size_t tail = shown.find_first_of("/\\", next + 1);
    if (tail == std::string::npos) break;
    shown = ".../" + shown.substr(next + 1);
  }
  return shown + rest;
}

}  // namespace

std::string WaveStartSecondsText(std::int32_t sec, std::int32_t usec) {
  // The one value the header's seconds and microseconds make, its whole seconds six places
  // wide, the sign among them, as "%06ld" gives them.
  std::string text = AEW_SecondsText(sec, usec);
  const std::size_t sign = text[0] == '-' ? 1 : 0, point = text.find('.');
  if (point < 6) text.insert(sign, 6 - point, '0');
  return text;
}

double AE_IncidenceResponse(double c) {
  return 4.9607 * c * c * c * c - 6.8309 * c * c * c + 3.1707 * c * c - 0.3975 * c + 0.0792;
}

CWaveView::CWaveView(QWidget* parent) : KZ_View(parent), m_pWork(65680 / sizeof(float)) {
  // A batch command repaints this page at every event, and drawing it costs about what
  // copying its picture does.
  SetPaintsOntoWindow(true);
  MapCommand(ID_VIEW_ZOOMIN, [this] { OnZoomIn(); });
  MapCommand(ID_VIEW_ZOOMOUT, [this] { OnZoomOut(); });
  MapCommand(ID_WAVE_NORMALIZE, [this] { OnNormalize(); });
  MapUpdate(ID_WAVE_NORMALIZE, [this](plat::CCmdUI* ui) { ui->SetCheck(m_bNormalize > 0); });
  MapCommand(ID_WAVE_NOCLIP, [this] { OnClip(0); });
  MapCommand(ID_WAVE_CLIP5, [this] { OnClip(500); });
  MapCommand(ID_WAVE_CLIP10, [this] { OnClip(1000); });
  MapUpdate(ID_WAVE_NOCLIP, [this](plat::CCmdUI* ui) { ui->SetCheck(m_nClip == 0); });
  MapUpdate(ID_WAVE_CLIP5, [this](plat::CCmdUI* ui) { ui->SetCheck(m_nClip == 500); });
  MapUpdate(ID_WAVE_CLIP10, [this](plat::CCmdUI* ui) { ui->SetCheck(m_nClip == 1000); });
  MapCommand(ID_WAVE_SORTART, [this] { OnSortART(); });
  MapUpdate(ID_WAVE_SORTART, [this](plat::CCmdUI* ui) { ui->SetCheck(m_bSortART != 0); });
  MapCommand(ID_UTIL_INCIDENCE, [this] { OnIncidentAngleCorrection(); });
  MapCommand(ID_UTIL_WAVECHECK, [this] { OnWaveformCheck(); });
  MapUpdate(ID_UTIL_WAVECHECK, [this](plat::CCmdUI* ui) { ui->SetCheck(m_bCheckWave != 0); });
  MapCommand(ID_VIEW_FONT, [this] { ChooseViewFont(); });
  MapCommand(ID_VIEW_PROPERTY, [this] { OnPageLayout(); });
  MapEventCommands();
  MapBatchCommands();
  MapFileCommands();
}

CWaveView::~CWaveView() {
  if (m_nTimer) KillTimer(static_cast<UINT>(m_nTimer));
}

CTremviaDoc* CWaveView::GetData() const {
  if (m_pData) return m_pData;
  return dynamic_cast<CTremviaDoc*>(GetDocument());
}

void CWaveView::OnInitialUpdate() {
  KZ_View::OnInitialUpdate();
  // Another experiment opened: filtering goes off with the experiment it was designed for.
  const CTremviaDoc* doc = GetData();
  if (m_bBandPass && (!doc || !doc->m_pHypo || doc->m_pHypo->m_strParFile != m_strBandPassPar))
    m_bBandPass = 0;
  m_nScrollW = m_nPlotLeft + 26000;
  m_nScrollH = 22000 - m_nPlotTop;
  SetPageScrollSizes();
  // No special-event search is set up until the dialog has been through OK once.
  m_dlgFind.m_nLevel1 = m_dlgFind.m_nLevel2 = 5000;
  m_dlgFind.m_nCount1 = m_dlgFind.m_nCount2 = 5;
  m_dlgFind.m_nTrace1 = 9999;
  m_dlgFind.m_nTrace2 = 13;
  m_dlgFind.m_strCombine = "OR";
}

void CWaveView::OnUpdate(plat::CView* /*sender*/, LONG hint, void* /*object*/) {
  if (hint != 0 && !(hint & HINT_WAVE)) return;
  NoteListShown();  // drawn anew as the list stands
  Invalidate(TRUE);
  if (hint & HINT_NOW) UpdateWindow();
}

std::uint64_t CWaveView::ListChanges() const {
  const CTremviaDoc* doc = GetData();
  return doc ? doc->RecordChanges() : 0;
}

SIZE CWaveView::PrintExtent() const {
  CTremviaDoc* doc = GetData();
  const AEWHeader* header = doc && doc->m_pWave ? doc->m_pWave->m_pHeader.get() : nullptr;
  const int n = header && header->nChannels > 0 ? header->nChannels : 1;
  const int H = Trunc(m_nTraceHeight / n * 1.4);
  // Rows from y0 - 2000 down to the time axis at row n + 3, its labels and title below.
  const int depth = -(m_nPlotTop - 2000) + (n + 3) * H + 2500;
  return SIZE{m_nScrollW + 2000, std::max(m_nScrollH, depth)};
}

void CWaveView::OnPrepareDC(plat::CDC* dc, plat::CPrintInfo* info) {
  KZ_View::OnPrepareDC(dc, info);
  m_pScreenDc = dc && !info && !dc->IsPrinting() ? dc : nullptr;
}

int CWaveView::HeaderRight(const plat::CDC* dc) const {
  int right = m_nScrollW - 500;
  // On the screen the lines also end 2 mm inside the window's right edge, wherever the
  // page is scrolled to; a printed or exported page is the whole page.
  if (dc == m_pScreenDc) {
    RECT client;
    GetClientRect(&client);
    POINT edge{client.right, 0};
    dc->DPtoLP(&edge);
    right = std::min<int>(right, edge.x - 200);
  }
  return right;
}

bool CWaveView::HoldsRecord(const CTremviaDoc* doc) {
  return doc && doc->m_pWave && doc->m_pWave->m_pHeader &&
         doc->m_pWave->m_pHeader->nChannels > 0 && doc->m_pHypo;
}

void CWaveView::DrawPlot(plat::CDC* dc) {
  CTremviaDoc* doc = GetData();
  const AEWHeader* header = doc && doc->m_pWave ? doc->m_pWave->m_pHeader.get() : nullptr;
  if (!header || header->nChannels < 1) {
    // A blank page would not tell a waiting page from a broken one.
    dc->TextOut(1000, -1000, CTremviaDoc::kNoEventText);
    return;
  }
  const CAEWave& wave = *doc->m_pWave;
  const CAEHypo* hypo = doc->m_pHypo.get();

  // The record of this event: the engine's current one when it is the event's (for a
  // velocity shot: not the AE record of the shot's number), otherwise an empty one (the
  // engine's own record is left as it is).
  AEHRecord rec;
  std::memset(&rec, 0, sizeof rec);
  if (hypo && doc->HoldsRecordOfEvent()) rec = hypo->m_Rec;
  const int sensors = hypo ? std::clamp(hypo->m_nSensors, 0, AEH_MAX_SENSORS) : 0;
  std::unique_ptr<RecordGeometry> geometry;
  if (hypo) geometry = std::make_unique<RecordGeometry>(*hypo, rec);

  const int n = header->nChannels;
  const int S = header->nSamples;
  const int rate = header->nRate;
  int x0 = m_nPlotLeft, y0 = m_nPlotTop;
  int H = m_nTraceHeight / n;
  m_fXScale = S > 0 ? static_cast<float>(m_nTraceWidth) / S : 0.0f;
  // The header's ADC range, or the samples' own range where they reach beyond it (a
  // header that gives 12 bits over samples of 16): every trace then stays within its
  // share of the page at zoom 1.
  int adcSpan = header->nMax - header->nMin;
  if (!wave.m_pSamples.empty()) {
    // By value, which the compiler runs many samples a step (an index search runs one).
    std::int16_t lo = wave.m_pSamples.front(), hi = lo;
    for (const std::int16_t s : wave.m_pSamples) {
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    adcSpan = std::max(adcSpan, static_cast<int>(hi) - static_cast<int>(lo));
  }
  double A = m_fZoom * H / (adcSpan != 0 ? adcSpan : 1);
  if (dc->IsPrinting()) {
    x0 += 2000;
    y0 -= 2000;
    H = Trunc(H * 1.4);
    A *= 1.4;
  }

  // Rows: the channel of each row, never past the record's channels.
  const auto channelOfRow = [&](int i) {
    const int c = i < static_cast<int>(wave.m_pSensor.size()) ? wave.m_pSensor[i] : i;
    return c >= 0 && c < n ? c : -1;
  };
  // Page units per sample count of channel c.
  const auto gainOf = [&](int c) {
    double g = (c < static_cast<int>(wave.m_pGain.size()) ? wave.m_pGain[c] : 1.0) * A;
    float cosI, dist;
    if (m_bNormalize && sensors > 4 && geometry && c < sensors &&
        geometry->Incidence(c, &cosI, &dist))
      g /= AE_IncidenceResponse(cosI);
    return g;
  };

  // Title and the event's line.
  const std::string start = wave.GetStartTimeText();
  const std::string seconds = WaveStartSecondsText(header->nSec, header->nUsec);
  const std::string titleRest =
      wave.m_strPath.find(".lng") != std::string::npos
          ? plat::Format(" %s S#%d (%s sec)", start.c_str(), wave.m_nEvent, seconds.c_str())
          : plat::Format(" %s (%s sec)", start.c_str(), seconds.c_str());
  // The event's line: the detection comment of a detected event, else its location and
  // magnitudes once it has arrivals enough.
  std::string eventText;
  if (std::strstr(wave.m_szComment, "tected")) {
    eventText = std::string(wave.m_szComment, strnlen(wave.m_szComment, sizeof wave.m_szComment));
  } else if (rec.nArrivals > 2) {
    const std::string mwFc =
        rec.fFc > 0.01f && hypo
            ? plat::Format("%.2f", hypo->m_fMagFcSlope * std::log10(rec.fFc) + hypo->m_fMagFcConst)
            : std::string("---");
    // A magnitude that could not be estimated is shown as unknown, as that of the corner
    // frequency is, not as the number that marks it.
    const auto magnitude = [](float m) {
      return m == AEH_MAG_UNKNOWN ? std::string("---") : plat::Format("%.2f", m);
    };
    // An unknown corner frequency (stored as 0) reads as unknown, not as a tiny one.
    const std::string fc = rec.fFc > 0.0f && std::isfinite(rec.fFc)
                               ? plat::Format("%.4f MHz", static_cast<double>(rec.fFc))
                               : std::string("---");
    eventText = plat::Format("S:(%.2f %.2f %.2f)(%.1f) V:(%.1f %.1f %.1f) Mid=%d "
                             "Mw(A_med)=%s Mw(<A>)=%s Mw(Fc)=%s Fc=%s ",
                             rec.fX, rec.fY, rec.fZ, rec.fT0, rec.fVx, rec.fVy, rec.fVz,
                             rec.nArrivals, magnitude(rec.fMw).c_str(), magnitude(rec.fMw2).c_str(),
                             mwFc.c_str(), fc.c_str());
  }
  // The header lines are broken where they would run off the page or, on the screen,
  // out of the window's visible width. They keep to the band above the first trace's
  // half of its row: the title shortens its path from the front to fit one line and
  // leaves at least one line to the event's line; the event's line follows right after
  // the title when it needs more lines than its own designed place leaves. Where the band
  // holds fewer lines than the title and the event's line need (a narrow window, large
  // text), the traces move down by the lines missing: the event's location and magnitudes
  // are never cut away (a line that is wider than the window on its own ends in "...").
  const int right = HeaderRight(dc);
  const bool onScreen = dc == m_pScreenDc;
  m_pScreenDc = nullptr;
  const int step = -500 - KZ_NextLineY(dc, -500, -500);
  const std::vector<std::string> titleLines =
      HeaderLines(dc, TitleWithPath(dc, wave.m_strPath, titleRest, right - 1000), right - 1000);
  const std::vector<std::string> eventLines =
      eventText.empty() ? std::vector<std::string>() : HeaderLines(dc, eventText, right - 2000);
  int lowest = y0 - 2 * H + H / 2 + KZ_TextLineHeight(dc);
  {
    const int needed = std::max<int>(1, static_cast<int>(titleLines.size())) +
                       std::max<int>(1, static_cast<int>(eventLines.size()));
    const int missing = needed - LinesDownTo(dc, -500, lowest);
    const int drop = missing > 0 && step > 0 ? missing * step : 0;
    y0 -= drop;
    lowest -= drop;
    if (onScreen) m_nHeaderDrop = drop;
  }
  const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
  const int titleEnd = DrawHeaderLines(dc, 1000, -500, titleLines, right - 1000, lowest + step);
  int headerEnd = titleEnd;  // the last header line's y
  if (!eventLines.empty()) {
    int y = KZ_NextLineY(dc, -1000, titleEnd);
    const int early = KZ_NextLineY(dc, titleEnd, titleEnd);
    if (LinesDownTo(dc, y, lowest) < static_cast<int>(eventLines.size()) && early > y) y = early;
    headerEnd = DrawHeaderLines(dc, 2000, y, eventLines, right - 2000, lowest);
  }
  // The traces end below the header's last line: a trace larger than its half of the row
  // (zoomed, or its samples off centre) would run over the text.
  const int ceiling = KZ_NextLineY(dc, headerEnd, headerEnd);
  m_nTraceCeiling = ceiling;
  dc->SetTextAlign(oldAlign);
  // Channel and distance labels hang above their trace's baseline: from 250 above it, or
  // higher when the font is taller than that.
  const int labelLift = std::max(250, KZ_TextLineHeight(dc) + 40);
  if (!dc->IsPrinting() && height() < 100) return;
  if (S < 1) return;

  const auto shiftOf = [&](float T) { return Trunc(x0 - Trunc(rate * T) * m_fXScale); };
  const bool haveSamples = wave.m_pSamples.size() >= static_cast<std::size_t>(n) * S;
  int xs = x0;
  KZ_PolyPlot trace;
  std::vector<int> columns;
  int columnsOf = 0;
  for (int i = 0; i < n; ++i) {
    const int yi = y0 - (i + 2) * H;
    const int c = channelOfRow(i);
    xs = x0;
    if (c < 0) continue;
    if (m_bSortART && sensors > 1 && rec.nArrivals > 4 && geometry) {
      for (int k = 0; k < sensors; ++k) {
        if (rec.nSensor[k] == c) {
          xs = shiftOf(geometry->TravelTime(k));
          break;
        }
      }
    }
    dc->TextOut(xs, yi + labelLift, plat::Format("%02d", c + 1));

    const double g = gainOf(c);

    if (haveSamples) {
      const std::int16_t* x = wave.m_pSamples.data() + static_cast<std::size_t>(c) * S;
      if (columnsOf != xs || static_cast<int>(columns.size()) != S) {
        // The x of every sample, shared by all rows that start at the same place.
        columns.resize(S);
        for (int j = 0; j < S; ++j) columns[j] = Trunc(j * m_fXScale + xs);
        columnsOf = xs;
      }
      trace.m_Points.resize(S);
      POINT* out = trace.m_Points.data();
      // A 16-bit sample times a finite gain stays far inside int: a plain conversion then
      // truncates as Trunc does, without its checks per sample.
      if (std::isfinite(g) && 32768.0 * std::abs(g) + std::abs(yi) < 1e9) {
        // The clip level in a local: the stores into the points would otherwise make the
        // compiler read the member again for every sample.
        const int clip = m_nClip;
        const int* col = columns.data();
        if (clip) {
          for (int j = 0; j < S; ++j)
            out[j] = POINT{col[j], yi + std::clamp(static_cast<int>(x[j] * g), -clip, clip)};
        } else {
          for (int j = 0; j < S; ++j) out[j] = POINT{col[j], static_cast<int>(x[j] * g + yi)};
        }
      } else {
        for (int j = 0; j < S; ++j) {
          const int y = m_nClip ? yi + std::clamp(Trunc(x[j] * g), -m_nClip, m_nClip)
                                : Trunc(x[j] * g + yi);
          out[j] = POINT{columns[j], y};
        }
      }
      if (static_cast<double>(yi) + 32768.0 * std::abs(g) > ceiling)
        for (int j = 0; j < S; ++j) out[j].y = std::min(out[j].y, ceiling);
      trace.Draw(dc, PS_SOLID, 10, RGB(0, 0, 0), true, false);
    }

    const int p =
        c < static_cast<int>(wave.m_pPickTime.size()) ? Trunc(wave.m_pPickTime[c] * rate) : 0;
    if (p > 0) {
      const float sn = c < static_cast<int>(wave.m_pPickSN.size()) ? wave.m_pPickSN[c] : 0.0f;
      const int L = std::clamp(Trunc(100 * sn), 250, 750);
      const int px = Trunc(p * m_fXScale + xs);
      const int pol = c < static_cast<int>(wave.m_pPolarity.size()) ? wave.m_pPolarity[c] : 0;
      const COLORREF colour = pol > 0   ? RGB(0, 255, 0)
                              : pol < 0 ? RGB(0, 0, 255)
                                        : RGB(128, 128, 128);
      const plat::CPen old = dc->SelectObject(plat::CPen(PS_SOLID, 40, colour));
      // Marks end below the header, as the traces do.
      dc->MoveTo(px, std::min(pol > 0 ? yi : pol < 0 ? yi : yi - L / 2, ceiling));
      dc->LineTo(px, std::min(pol > 0 ? yi + L : pol < 0 ? yi - L : yi + L / 2, ceiling));
      dc->SelectObject(old);
    }
  }

  if (m_bCheckWave && !wave.CheckWaveform(1)) {
    dc->MoveTo(xs, y0 - H);
    dc->LineTo(xs + 5000, y0 - H - 5000);
    dc->MoveTo(xs, y0 - H - 5000);
    dc->LineTo(xs + 5000, y0 - H);
  }

  const float Sn = KZ_NiceFloorF(static_cast<float>(S));
  if (rate > 0)
    KZ_DrawAxisInclined(dc, xs, y0 - (n + 3) * H, Trunc(Sn * m_fXScale), 0, -1, 0,
                        static_cast<float>(static_cast<int>(Sn) / rate), 10, "Time(usec)");

  if (sensors >= 1 && rec.nArrivals >= 2 && geometry) {
    const plat::CPen old = dc->SelectObject(plat::CPen(PS_SOLID, 0, RGB(255, 0, 0)));
    const int rows = std::min(sensors, n);
    for (int k = 0; k < sensors; ++k) {
      const int s = rec.nSensor[k];
      int j = sensors;
      for (int r = 0; r < rows; ++r) {
        if (channelOfRow(r) == s) {
          j = r;
          break;
        }
      }
      const int yj = y0 - (j + 2) * H;
      const float T = geometry->TravelTime(k);
      if (m_bSortART) xs = shiftOf(T);
      const int m = Trunc((T + rec.fT0) * rate);
      if (m > 0 && m < S) {
        const int h = k < rec.nArrivals ? 250 : 125;
        const int x = Trunc(m * m_fXScale + xs);
        dc->MoveTo(x, std::min(yj + h, ceiling));
        dc->LineTo(x, std::min(yj - h, ceiling));
      }
      float cosI, dist;
      if (s >= 0 && s < sensors && geometry->Incidence(s, &cosI, &dist)) {
        dc->TextOut(xs + 1000, yj + labelLift, plat::Format("%03d", Trunc(dist)));
        dc->MoveTo(xs + 2000, yj);
        dc->LineTo(Trunc(xs + 2000 + 500 * cosI),
                   Trunc(yj + 500 * std::sqrt(std::max(0.0, 1.0 - double(cosI) * cosI))));
      }
    }
    // The origin time's line starts below the header, as the traces do.
    const int x = Trunc(Trunc(rate * rec.fT0) * m_fXScale + x0);
    dc->MoveTo(x, std::min(y0 - H, ceiling));
    dc->LineTo(x, y0 - H - sensors * H);
    dc->SelectObject(old);
  }
}

void CWaveView::OnZoomIn() {
  m_fZoom *= 2;
  Invalidate(TRUE);
}

void CWaveView::OnZoomOut() {
  m_fZoom /= 2;
  Invalidate(TRUE);
}

void CWaveView::OnNormalize() {
  m_bNormalize = m_bNormalize <= 0 ? 1 : 0;
  Invalidate(TRUE);
}

void CWaveView::OnClip(int level) {
  if (m_nClip == level) return;
  m_nClip = level;
  Invalidate(TRUE);
}

void CWaveView::OnWaveformCheck() {
  m_bCheckWave = !m_bCheckWave;
  plat::Ui().SetPaneText(0, m_bCheckWave ? "Waveform check: on" : "Waveform check: off", true);
}

void CWaveView::OnPageLayout() {
  const auto mm = [](int v) { return static_cast<unsigned>(std::max(v, 0) / 100); };
  CPropPgGraph page;
  page.m_nYSize = mm(m_nTraceHeight);
  page.m_nXSize = mm(m_nTraceWidth);
  page.m_nXOffset = mm(m_nPlotLeft);
  page.m_nYOffset = mm(-m_nPlotTop);
  if (PropSheet_DoModal(plat::Resources::Get().String(AFX_IDS_APP_TITLE), {&page}, this) != IDOK)
    return;
  m_nTraceHeight = static_cast<int>(page.m_nYSize) * 100;
  m_nTraceWidth = static_cast<int>(page.m_nXSize) * 100;
  m_nPlotLeft = static_cast<int>(page.m_nXOffset) * 100;
  m_nPlotTop = -100 * static_cast<int>(page.m_nYOffset);
  m_nScrollW = m_nPlotLeft + m_nTraceWidth + 2000;
  m_nScrollH = m_nTraceHeight - m_nPlotTop + 2000;
  SetPageScrollSizes();
  Invalidate(TRUE);
}

void CWaveView::OnSortART() {
  m_bSortART = !m_bSortART;
  CTremviaDoc* doc = GetData();
  if (doc && doc->m_pWave && doc->m_pWave->m_pHeader) {
    CAEWave& wave = *doc->m_pWave;
    const int n = wave.GetNumChannels();
    const int sensors = doc->m_pHypo ? doc->m_pHypo->m_nSensors : 0;
    const int m = std::min(sensors > 0 ? sensors : n, n);
    for (int c = static_cast<int>(wave.m_pSensor.size()); c < n; ++c) wave.m_pSensor.push_back(c);
    if (m_bSortART) {
      std::vector<float> keys(std::max(m, 0));
      std::vector<int> order(std::max(m, 0));
      for (int c = 0; c < m; ++c) {
        const float t = c < static_cast<int>(wave.m_pPickTime.size()) ? wave.m_pPickTime[c] : 0;
        keys[c] = t > 0 ? t : 9999;
        order[c] = c;
      }
      if (m > 0) KZ_TSana::SortIndexed(keys.data(), m, order.data());
      for (int c = 0; c < m; ++c) wave.m_pSensor[c] = order[c];
    } else {
      for (int c = 0; c < m; ++c) wave.m_pSensor[c] = c;
    }
  }
  plat::Ui().SetPaneText(0, m_bSortART ? "Sorting with ART: on" : "Sorting with ART: off", true);
  Invalidate(TRUE);
}

void CWaveView::OnIncidentAngleCorrection() {
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->HasEvent() || !doc->m_pHypo) {
    plat::AfxMessageBox(std::string("No incident angle correction: ") + CTremviaDoc::kNoEventText);
    return;
  }
  // The angles come from the event's location: without one nothing is corrected.
  if (doc->m_pHypo->m_Rec.nArrivals < 5) {
    plat::AfxMessageBox(plat::Format(
        "Event %d is not corrected for incident angles: its record holds %d arrivals, the "
        "correction needs a location from at least 5.",
        doc->m_pWave->m_nEvent, std::max<int>(doc->m_pHypo->m_Rec.nArrivals, 0)));
    return;
  }
  int corrected = 0;
  {
    CAEWave& wave = *doc->m_pWave;
    const CAEHypo& hypo = *doc->m_pHypo;
    const RecordGeometry geometry(hypo, hypo.m_Rec);
    const int sensors = std::clamp(hypo.m_nSensors, 0, AEH_MAX_SENSORS);
    const int n = wave.GetNumChannels();
    if (static_cast<int>(wave.m_pGain.size()) < n) wave.m_pGain.resize(n, 1.0f);
    for (int k = 0; k < sensors; ++k) {
      const int s = hypo.m_Rec.nSensor[k];
      float cosI, dist;
      if (s >= 0 && s < n && geometry.Incidence(s, &cosI, &dist)) {
        wave.m_pGain[s] = static_cast<float>(1.0 / AE_IncidenceResponse(cosI));
        ++corrected;
      }
    }
  }
  plat::Ui().SetPaneText(0,
                         plat::Format("Incident angle correction: gains of %d channels set from "
                                      "the location of event %d",
                                      corrected, doc->m_pWave->m_nEvent),
                         true);
  Invalidate(TRUE);
}

POINT CWaveView::PageFromClient(POINT client) const {
  plat::RecordingOptions o;
  o.dpiX = LogPixelsX();
  o.dpiY = LogPixelsY();
  plat::RecordingDc dc(o);
  const_cast<CWaveView*>(this)->OnPrepareDC(&dc);
  m_pScreenDc = nullptr;
  dc.DPtoLP(&client);
  // The traces as the window last drew them (lower where the header needed more lines).
  return {client.x - m_nPlotLeft, client.y - (m_nPlotTop - m_nHeaderDrop)};
}

void CWaveView::OnMouseMove(UINT flags, POINT point) {
  const POINT p = PageFromClient(point);
  RECT client;
  GetClientRect(&client);
  const int w = PageFromClient({client.right, 0}).x - PageFromClient({0, 0}).x;
  const int a = Trunc(0.45 * w), b = Trunc(0.55 * w);
  std::string status;
  if (p.x < 0) {
    m_hCursor = IDC_NOISE;
    status = "Click to mark noise";
  } else if (flags == 0 && p.y > -500 && p.x < a) {
    m_hCursor = IDC_PREV;
  } else if (flags == 0 && p.y > -500 && p.x > b) {
    m_hCursor = IDC_NEXT;
  } else {
    m_hCursor = IDC_TIME;
    status = "L-Click to next, L-Down & move to relocate.";
  }
  SetCursor(plat::LoadCursorResource(m_hCursor));
  if (!status.empty()) plat::Ui().SetPaneText(0, status, false);
}

void CWaveView::OnLButtonDown(UINT /*flags*/, POINT point) {
  const POINT p = PageFromClient(point);
  m_ptPress = {std::max<LONG>(p.x, 0), std::min<LONG>(p.y, 0)};
  CTremviaDoc* doc = GetData();
  if (!doc || !doc->m_pWave || !doc->m_pWave->m_pHeader) return;
  const int n = doc->m_pWave->GetNumChannels();
  const int H = m_nTraceHeight / std::max(n, 1);
  if (H <= 0) return;
  // Row 0 answers from H to 3H below the origin, row r >= 1 from (r + 2) H to (r + 3) H.
  const int depth = std::abs(static_cast<int>(p.y));
  const int r = Trunc((depth - H) / H - 0.5);
  if (depth >= H && r >= 0 && r < n) {
    doc->m_pWave->m_nCurChannel = r;
    doc->m_Host.UpdateAllViews(nullptr, HINT_TRACE);
  }
}

void CWaveView::OnLButtonUp(UINT flags, POINT point) {
  if (flags & MK_CONTROL) {
    OnCmdMsg(ID_WAVE_SAVELOC, nullptr);
    return;
  }
  if (flags & MK_XBUTTON1) {
    OnCmdMsg(ID_WAVE_NOISE, nullptr);
    return;
  }
  const POINT p = PageFromClient(point);
  CTremviaDoc* doc = GetData();
  const bool haveEvent = doc && doc->m_pWave && doc->m_pWave->m_pHeader && doc->m_pHypo;
  if (p.x < 0) {
    if (haveEvent) ToggleNoiseMark(*doc);
    return;
  }
  if (m_nTimer) {  // a click stops auto-loading
    StopAutoLoad();
    return;
  }
  RECT client;
  GetClientRect(&client);
  const int w = PageFromClient({client.right, 0}).x - PageFromClient({0, 0}).x;
  if ((flags & ~MK_LBUTTON) == 0 && p.y > -500) {
    if (p.x < Trunc(0.45 * w)) {
      OnCmdMsg(ID_WAVE_LOADPREV, nullptr);
      return;
    }
    if (p.x > Trunc(0.55 * w)) {
      OnCmdMsg(ID_FILE_LOADNEXT, nullptr);
      return;
    }
  }
  if (haveEvent && std::abs(std::min<LONG>(p.y, 0) - m_ptPress.y) > 2000)
    Relocate(*doc, std::max<LONG>(p.x, 0));
}

void CWaveView::ToggleNoiseMark(CTremviaDoc& doc) {
  CAEHypo& hypo = *doc.m_pHypo;
  CAEWave& wave = *doc.m_pWave;
  TakeEventRecord(doc, "");
  if (hypo.m_Rec.nFlags & 0x20) {
    plat::AfxMessageBox("Locked event!");
    return;
  }
  // The record holds the mark that is kept (the waveform header's is never saved and is
  // 0 again when the event is loaded again), so the toggle goes by the record. Not stored
  // (the gate says why): the event keeps the mark it has on disk, and the page stays on it.
  const int shown = wave.m_nEvent;
  bool marked = false;
  // What the gate said of the store (a location that went with the mark) is said on with
  // it; a question it asked and was answered No is said as what was not done.
  std::string gate;
  {
    LastBox box;
    PaneNotes notes;
    if (!doc.ToggleEventNoiseMark(&marked)) {
      if (!box.Said().empty())
        plat::Ui().SetPaneText(0,
                               plat::Format("Noise mark of event %d not %s: %s", shown,
                                            marked ? "given" : "taken off", box.Said().c_str()),
                               true);
      return;
    }
    gate = notes.Said();
  }
  const std::string said =
      plat::Format(marked ? "Event %d marked as noise" : "Noise mark taken off event %d", shown) +
      gate;
  wave.m_pHeader->nStatus = marked ? -1 : 0;
  if (marked) OnCmdMsg(ID_FILE_LOADNEXT, nullptr);
  // Moved on, the next event's loading is said after the mark; at the last event the step's
  // own words say that no event file follows.
  if (wave.m_nEvent != shown)
    SayEventLoaded(doc, said + "; ");
  else
    plat::Ui().SetPaneText(0, marked ? said + plat::Format("; no event file after it") : said, true);
  // Where no other event loaded (a mark cleared, or given at the last event) the pages
  // that draw the record's arrivals are told of its new count.
  if (wave.m_nEvent == shown)
    doc.m_Host.UpdateAllViews(nullptr, HINT_SOURCE | HINT_WAVE | HINT_TRACE);
}

void CWaveView::Relocate(CTremviaDoc& doc, int releaseX) {
  CAEHypo& hypo = *doc.m_pHypo;
  CAEWave& wave = *doc.m_pWave;
  TakeEventRecord(doc, "");
  if (hypo.m_Rec.nFlags & 0x20) {
    plat::AfxMessageBox("Locked event!");
    return;
  }
  if (!(m_fXScale > 0)) return;
  plat::CWaitCursor wait;
  wave.ProcessEvent(&hypo, Trunc(m_ptPress.x / m_fXScale), Trunc(releaseX / m_fXScale), 0);
  doc.NoteLocationMade();
  if (m_bStore) doc.StoreEventRecord(hypo.m_Rec, AEH_PARTS_PROCESS);
  doc.m_Host.UpdateAllViews(nullptr, HINT_SOURCE | HINT_WAVE | HINT_TRACE);
}

void CWaveView::OnContextMenu(POINT screenPoint) {
  // Popup "WAVEVIEW" of the pages' context menus.
  TrackContextMenu(130, 2, screenPoint);
}

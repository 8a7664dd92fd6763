// The "TS" page: against one time axis, the first peak list (a stick per peak), the
// located events of the event list, peak rates and cumulative release with Omori-law and
// accelerating-release fits, moving-window b-values, the fractal dimension and
// correlation length of the hypocentres, up to four additional series and the loading
// machine's stress, strain, pressure and AE-count series. The window shown is the
// document's analysis window; the page's commands move, zoom and select in it, edit the
// peak list, load series and write text tables for the sibling plotting program.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "aecore/document/TremviaDoc.h"
#include "base/plot/view/KZ_View.h"
#include "platform/MemBlock.h"

// One located event drawn on the peak panel: a copy of its event-list entry (so that a
// rebuilt list leaves nothing dangling) and its page x.
struct TSAEMarker {
  bool used = false;
  AEEventEntry entry;
  int x = 0;
};

class CTSView : public KZ_View {
 public:
  static constexpr const char* kRuntimeClassName = "CTSView";

  // Commands.
  static constexpr UINT ID_TS_PROPERTY = 34141;
  static constexpr UINT ID_TRACE_NEXT = 32775;
  static constexpr UINT ID_TRACE_PREVIOUS = 32776;
  static constexpr UINT ID_TS_LOAD1000 = 34178;
  static constexpr UINT ID_VIEW_ZOOMIN = 34991;
  static constexpr UINT ID_VIEW_ZOOMOUT = 34992;
  static constexpr UINT ID_TS_ZOOMSEL = 34218;
  static constexpr UINT ID_TS_LOADPEAK = 34140;
  static constexpr UINT ID_TS_SAVEPEAK = 34190;
  static constexpr UINT ID_TS_PEAKTIME = 32786;
  static constexpr UINT ID_TS_REMOVEM0 = 32788;
  static constexpr UINT ID_TS_MARKNOISE = 34147;
  static constexpr UINT ID_TS_REMOVEPLOTTED = 34982;
  static constexpr UINT ID_TS_REMOVEHEAD = 34364;
  static constexpr UINT ID_TS_REMOVETAIL = 32782;
  static constexpr UINT ID_TS_CORRECTPEAK = 34980;
  static constexpr UINT ID_TS_LOADWAVE = 34193;
  static constexpr UINT ID_TS_LOADSS = 32779;
  static constexpr UINT ID_TS_ADDTS = 32783;
  static constexpr UINT ID_TS_CLEARTS = 32802;
  static constexpr UINT ID_TS_SAVEKURVO = 32780;
  static constexpr UINT ID_TS_SAVEAVG = 32781;
  // Why "Save AVG as Kurvo..." writes nothing.
  static constexpr const char* kNoStrainPair =
      "No strain pair to average: the main series has no shown pair of channels named "
      "\"Strain\" (axial, then circumferential, from the third channel on).";
  static constexpr UINT ID_TS_RATES1 = 32774;
  static constexpr UINT ID_TS_RATES10 = 32777;
  static constexpr UINT ID_TS_RATES100 = 32778;
  static constexpr UINT ID_TS_RATESAUTO = 32818;
  static constexpr UINT ID_TS_SAVEEQT = 32785;
  static constexpr UINT ID_TS_SAVEB = 34465;
  static constexpr UINT ID_TS_SAVED = 34566;
  static constexpr UINT ID_TS_MN = 34174;
  static constexpr UINT ID_TS_MNAUTO = 34176;
  static constexpr UINT ID_TS_FRACTALTIME = 34187;
  static constexpr UINT ID_TS_SELFEXCITING = 34177;
  static constexpr UINT ID_TS_BUF5000 = 34143;
  static constexpr UINT ID_TS_BUF10000 = 34144;
  static constexpr UINT ID_TS_BUF20000 = 34145;
  static constexpr UINT ID_VIEW_FONT = 34156;
  static constexpr UINT IDC_AE = 137;  // the application's first cursor
  // Room below an additional series' panel for its time axis: the labels and the unit
  // line (with the window's start) as the axis places them with the designed font; the
  // next panel starts below it.
  static constexpr int kTimeAxisRoom = 1500;
  static constexpr int kMarkers = 1000;
  static constexpr int kMarkersUsed = 998;

  explicit CTSView(QWidget* parent = nullptr);
  ~CTSView() override;

  // The document's data: set directly, or found as the framework document itself.
  void SetData(CTremviaDoc* doc) { m_pData = doc; }
  CTremviaDoc* GetData() const;

  void OnInitialUpdate() override;
  void OnUpdate(plat::CView* sender, LONG hint, void* object) override;
  // The located events' marks follow the event list: drawn again whenever it has changed.
  std::uint64_t ListChanges() const override;
  void OnListMoved() override;
  void DrawPlot(plat::CDC* dc) override;
  // The page's picture: all but the located events' ticks, kept, and the ticks drawn over
  // it, so that a few entries' changes of the list are drawn again in their pixel columns
  // alone (DrawListChangesOverPage).
  void RenderPageToDIB() override;
  void RenderToDIB(double scale) override;
  void OnMouseMove(UINT flags, POINT point) override;
  void OnLButtonDown(UINT flags, POINT point) override;
  void OnLButtonUp(UINT flags, POINT point) override;
  void OnContextMenu(POINT screenPoint) override;

  // Scroll width and height from the panel slots (the additional series counted only
  // when `withAddTS`), set with MM_HIMETRIC.
  void ComputePageSize(bool withAddTS);
  // The page position of a client point.
  POINT PageFromClient(POINT client) const;
  // The selection band inverted in the view's picture.
  void InvertSelection();

  // Navigation.
  void OnNext();
  void OnPrevious();
  void OnLoad1000();
  // Status pane 0: what moved the window, and the window it shows now.
  void SayWindow(const char* what) const;
  void OnZoomIn();
  void OnZoomOut();
  void OnZoomSelection();
  void OnProperty();
  // Peak-list commands.
  void OnLoadPeak();
  void OnSavePeak();
  void OnPeakTime();
  void OnRemoveM0();
  void OnMarkNoise();
  void OnRemovePlotted();
  void OnRemoveHead();
  void OnRemoveTail();
  void OnCorrectPeak();
  void OnLoadWaveform();
  // Series commands and exports.
  void OnLoadSS();
  void OnAddTS();
  void OnClearTS();
  void OnSaveKurvo();
  void OnSaveAvgKurvo();
  void OnSaveRates(int perSecond);
  void OnSaveRatesAuto();
  void OnSaveEQT();
  void OnSaveB();
  void OnSaveD();
  void OnMN();
  void OnMNAuto();
  void OnFractalTime();
  void OnSelfExciting();

  // Drawing steps; each takes the y where the previous group ended and returns its own.
  int DrawPeakPanels(plat::CDC* dc);
  int DrawAddTS(plat::CDC* dc, int y);
  int DrawSSPanels(plat::CDC* dc, int y);

  // Seconds since 1970 of the experiment start and of the reference time (whole
  // seconds), and their fractions; 0 without a catalogue engine.
  std::int64_t ExperimentStart() const;
  std::int64_t ReferenceTime() const;
  float ReferenceFraction() const;

  // Settings (see the property sheet).
  int m_nPanelH = 3000;
  std::uint8_t m_nPeakL = 0;
  std::uint8_t m_nPeakD = 2;
  std::uint8_t m_nPeakR = 8;
  int m_nRateBins = 100;
  int m_nB = 500;
  int m_nD2 = 100;
  std::vector<TSAEMarker> m_pAEMarkers;
  int m_bLog = 1;
  int m_bBMLH = 1;
  int m_bBLSQ = 0;
  int m_bLogTl = 0;
  int m_bOmori = 0;
  int m_bAMR = 0;
  int m_bBMLHFractal = 0;
  int m_bD2 = 0;
  int m_bCL = 0;
  int m_bSymb = 0;
  float m_fMmax = 2.75f;
  float m_fTlMin = -5.0f;
  float m_fTlMax = 5.0f;
  float m_fRMin = 0.001f;
  float m_fRMax = 1000.0f;
  float m_fVMin = 0.0f;
  float m_fVMax = 100000.0f;
  float m_fQ = 0.75f;
  float m_fBMin = 0.5f;
  float m_fBMax = 1.5f;
  float m_fD2Max = 3.0f;
  float m_fD2Min = 1.0f;
  float m_fCLMax = 0.5f;
  float m_fCLMin = 0.0f;
  float m_fCLProb = 0.5f;
  double m_fTimeScale = 0.0;
  double m_fSelStart = 0.0;
  double m_fSelEnd = 0.0;
  double m_fPa = 1.0, m_fAa = 500.0, m_fTma = 0.0;  // after-shocks
  double m_fPf = 1.0, m_fAf = 500.0, m_fTmf = 0.0;  // fore-shocks
  int m_nCurAE = 0;
  double m_fT0 = 0.0, m_fTc = 50.0, m_fM = 0.5, m_fV0 = 0.0, m_fV1 = 100000.0;
  int m_nStrainMax = 10000;
  int m_nStrainMin = -10000;
  int m_nStressMin = 0;
  int m_nStressMax = 50;  // MPa: room for the loads of a laboratory test
  int m_nAEMax = 10000;
  float m_fFaultDip = 65.0f;
  float m_fCPMin = 0.0f;
  float m_fCPMax = 100.0f;
  float m_fPPMin = 0.0f;
  float m_fPPMax = 20.0f;
  float m_fDispMin = 0.0f;
  float m_fDispMax = 1.0f;
  double m_fTSOffset = 0.0;
  int m_bZeroOffset = 1;
  int m_bAECurve = 1;
  int m_bShear = 0;
  int m_nStrainFlags = 15;
  int m_nAECounter = 1;  // counter choice of "Corrects time of PEAK" (1 or 2)
  UINT m_hCursor = 0;    // cursor shown by the last movement
  bool m_bBandShown = false;

  // The first-motion counts (up, down) of a catalogue record, read into a record of
  // their own so that the engine's current record stays as the user left it; false when
  // the record cannot be read.
  bool FirstMotionCounts(int record, int* up, int* down);

 private:
  void MapCommands();
  // True with a main series that has samples; otherwise tells the user to load one.
  static bool MainSeriesOrSay(const KZ_TSdata* ts);
  // The window's start on the catalogue's time axis (that of the peaks and events), which
  // the page's x positions count from.
  double WindowStart() const;
  // The window's start in ts's own time (seconds after its start).
  double SeriesStart(const KZ_TSdata& ts) const;
  double WindowLength() const;
  int PlotWidth() const;
  int X(double t) const;
  // Steps of the statistics panels.
  int DrawRatePanel(plat::CDC* dc, CTremviaDoc& doc, int slot);
  void DrawBPanel(plat::CDC* dc, CTremviaDoc& doc, int slot);
  void DrawFractalPanel(plat::CDC* dc, CTremviaDoc& doc, int slot);
  int DrawStressGroup(plat::CDC* dc, CTremviaDoc& doc, int y);
  int DrawMainSeriesGroup(plat::CDC* dc, CTremviaDoc& doc, int y);
  // The cumulative count of valid peaks in a slot, joined under the 50-unit rule.
  void DrawPeakCount(plat::CDC* dc, CTremviaDoc& doc, int slotBottom, double kN,
                     const plat::CPen& pen);
  // Its line, without drawing it.
  KZ_PolyPlot PeakCountCurve(const CTremviaDoc& doc, int slotBottom, double kN) const;
  // The axial, circumferential and volumetric mean strains of the pairs starting at the
  // channels `pairs` (at least two), over samples i0 to i1, in the strain slot at
  // slotBottom; `ta` is the series time at the window start, `kS` page units per strain
  // unit, and with `zero` each mean is taken relative to its value at i0.
  std::vector<KZ_PolyPlot> MeanStrainCurves(const KZ_TSdata& ts, const std::vector<int>& pairs,
                                            int i0, int i1, bool zero, double ta, int left,
                                            int slotBottom, double kS) const;
  // Event and record counts in a slot; `ref` is the event-list time of the window start.
  void DrawEventCounts(plat::CDC* dc, CTremviaDoc& doc, int slotBottom, double kN, double ref,
                       int minArrivals);

  // The located events' ticks: drawn over the page, when its peak panel is drawn, by the
  // numbers that panel laid them out with; only those in the device columns `only` (in
  // increasing order) when it is given, else all of them, the pointer's markers noted.
  void DrawEventTicks(plat::CDC* dc, const std::vector<int>* only);
  // Whether the entry has a tick, and its page x.
  bool TickShown(const AEEventEntry& e, int* x) const;
  // The pointer's markers: the first ticks of the window.
  void NoteAEMarkers();
  // The list's changes since the picture drawn in the ticks' columns over the picture
  // kept without them; false where the page must be drawn whole.
  bool DrawListChangesOverPage();
  struct TickLayer {
    // Set as the page is drawn: what the ticks are drawn with, and what else of the page
    // follows the list (a statistic of its hypocentres, or the count curves).
    bool drawn = false, statistics = false, counts = false;
    int slot = 0, left = 0, minArrivals = 0;
    double delta = 0, len = 0, scale = 0;
    // The picture without the ticks, and the cached picture it is under: its bytes, the
    // view's page size and the list's count of changes they were drawn at.
    plat::MemBlock base;
    const BYTE* page = nullptr;
    std::size_t pageSize = 0;
    int scrollW = 0, scrollH = 0;
    std::uint64_t listAt = 0;
    bool kept = false;
  } m_Ticks;
  bool m_bTicksApart = false;  // DrawPlot leaves the ticks to the caller

  CTremviaDoc* m_pData = nullptr;
  // The counts of the record read last: the pointer rests on one tick for many
  // movements, and a drawing (after any change of the records) forgets them.
  int m_nMotionRecord = -1;
  int m_nMotionUp = 0, m_nMotionDown = 0;
};

// Page coordinates from floating point: truncated toward zero, saturated far outside any
// page (where devices can still transform them), 0 for NaN.
inline int TS_Trunc(double v) {
  constexpr double kLimit = 1 << 28;
  if (!(v == v)) return 0;
  if (v > kLimit) v = kLimit;
  if (v < -kLimit) v = -kLimit;
  return static_cast<int>(v);  // the conversion truncates toward zero
}

#if defined(__SSE2__)
// TS_Trunc of two values at once, stored at `out`.
inline void TS_Trunc2(__m128d v, int* out) {
  const __m128d limit = _mm_set1_pd(1 << 28), minusLimit = _mm_set1_pd(-(1 << 28));
  v = _mm_and_pd(_mm_min_pd(_mm_max_pd(v, minusLimit), limit), _mm_cmpord_pd(v, v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(v));
}
#endif

// The times of n peaks (whole seconds + microseconds x 1e-6) and their page x's,
// TS_Trunc(left + (time - start) x scale), two at a time where the processor allows it.
inline void TS_PeakPlaces(const std::int32_t* sec, const std::int32_t* usec, int n, double start,
                          double scale, int left, double* time, int* x) {
  int k = 0;
#if defined(__SSE2__)
  const __m128d micro = _mm_set1_pd(1e-6), s = _mm_set1_pd(start), f = _mm_set1_pd(scale);
  const __m128d l = _mm_set1_pd(left);
  for (; k + 2 <= n; k += 2) {
    const __m128d whole =
        _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sec + k)));
    const __m128d part =
        _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(usec + k)));
    const __m128d t = _mm_add_pd(whole, _mm_mul_pd(part, micro));
    _mm_storeu_pd(time + k, t);
    TS_Trunc2(_mm_add_pd(l, _mm_mul_pd(_mm_sub_pd(t, s), f)), x + k);
  }
#endif
  for (; k < n; ++k) {
    time[k] = sec[k] + usec[k] * 1e-6;
    x[k] = TS_Trunc(left + (time[k] - start) * scale);
  }
}

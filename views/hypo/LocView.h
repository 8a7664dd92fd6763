// The "Hypo" page: the document's located events inside the rock specimen, in 22 kinds
// of plots chosen by the catalogue engine's plot type.
//
// How a plot type is added: DrawPlot prepares the drawing state below (scale, specimen
// sizes in mm and page units, viewing angles with their sines and cosines, time window,
// colour axis, an emptied hit table, the page origin m_ptOrigin) and hands the device
// context to the renderer of the plot type (see DrawPlot's table in LocView.cpp). A
// renderer draws only through the DC it is given and the shared drawing operations
// (MarkerRadius, StereoProject/StereoPoint/StereoLine, DrawMarkerXYZ, DrawTitleLine,
// FlashCurrentEvent); it returns at once when the event list is empty. A renderer whose
// markers can be picked with the mouse appends them with AddHit.
//
// Page units are 0.01 mm with y upward (the origin at the page's top-left corner, so the
// plots lie at negative y); page coordinates computed in floating point are truncated
// toward zero.
//
// On screen every plot type is rendered into the cached page picture, which an update,
// a resize and a refresh render anew and a paint only copies; the current-event flash
// and the play-back draw straight into the view's window image.
#pragma once
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEEventEntry.h"
#include "aecore/catalogue/AEHRecord.h"
#include "aecore/document/TremviaDoc.h"
#include "base/plot/KZ_Pal1C.h"
#include "base/plot/view/KZ_View.h"

class CAEHypo;
namespace plat {
class EscapeStop;
}
class CAEWave;
class LocMeanMechanism;
class LocPairCounts;
namespace plat {
class CImageDC;
}

// One picked-able marker of the last drawing: the event as drawn (its record and place,
// copied: the list's entries may be replaced or freed before the next drawing) and its
// page point.
struct LocHitRecord {
  bool drawn = false;  // false ends the records
  std::int32_t record = 0;
  float ex = 0, ey = 0, ez = 0;  // mm
  std::int16_t x = 0;
  std::int16_t y = 0;
};

class CLocView : public KZ_View {
 public:
  static constexpr const char* kRuntimeClassName = "CLocView";

  // Context menu ("LOCVIEW"), View, Utilities and Advance menu items, toolbar toggles.
  static constexpr UINT ID_LOC_LOADSELECTION = 34153;
  static constexpr UINT ID_LOC_LOADFROMFILE = 34162;
  static constexpr UINT ID_LOC_SAVEAS = 34152;
  static constexpr UINT ID_LOC_PLAYBACK100 = 34154;
  static constexpr UINT ID_LOC_PLAYBACK200 = 34155;
  static constexpr UINT ID_LOC_STOPPLAYBACK = 34158;
  static constexpr UINT ID_LOC_LOADSOUNDS = 34159;
  static constexpr UINT ID_LOC_BITMAPSECT = 34169;
  static constexpr UINT ID_LOC_BITMAPSURFACE = 34105;
  static constexpr UINT ID_LOC_CURVEFILE = 34230;
  static constexpr UINT ID_LOC_VRML = 34189;
  static constexpr UINT ID_LOC_MATCHLOCPEAK = 34191;
  static constexpr UINT ID_VIEW_FONT = 34156;
  static constexpr UINT ID_VIEW_ZOOMIN = 34991;
  static constexpr UINT ID_VIEW_ZOOMOUT = 34992;
  static constexpr UINT ID_UTIL_HYPODD = 32804;
  static constexpr UINT ID_ADV_LOCERROR = 34228;
  static constexpr UINT ID_LOC_DRAGROTATE = 34183;
  static constexpr UINT ID_LOC_SPARETOGGLE = 34198;
  static constexpr UINT ID_LOC_SAVERV = 34216;
  static constexpr UINT ID_LOC_SAVEDENSITY = 34219;
  static constexpr int kHits = 1000;

  explicit CLocView(QWidget* parent = nullptr);
  ~CLocView() override;

  // The document's data: set directly, or found as the framework document itself.
  void SetData(CTremviaDoc* doc) { m_pData = doc; }
  CTremviaDoc* GetData() const;

  // Page origin and size, then the drawing scale and the stereo distances from the
  // specimen's sizes.
  void OnInitialUpdate() override;
  // A non-zero hint without HINT_LOC is ignored. With HINT_NOW the current record
  // flashes (a page drawn again for a changed list flashes from its drawing); otherwise
  // the page picture is rendered anew before the next paint.
  void OnUpdate(plat::CView* sender, LONG hint, void* object) override;
  // The page follows the event list: drawn again whenever the list has changed since.
  std::uint64_t ListChanges() const override;
  void OnListMoved() override;
  // On screen: copies the page picture, rendering it first when an update, resize or
  // refresh has made it stale; printing draws the page.
  void OnDraw(plat::CDC* dc) override;
  void Refresh() override;
  // Prepares the drawing state and calls the renderer of the plot type (or schedules a
  // pending play-back in its place).
  void DrawPlot(plat::CDC* dc) override;

  // Shared drawing operations (see the header comment).
  // Marker radius in page units, not truncated.
  float MarkerRadius(const AEEventEntry& e) const;
  // Stereo projection of a model point (mm): the two eyes' horizontal and the common
  // vertical coordinate, in mm.
  void StereoProject(float x, float y, float z, float* o1, float* o2, float* o3) const;
  // The left and right image points of a model point, as page offsets from the image
  // centre.
  void StereoPoint(float x, float y, float z, POINT* left, POINT* right) const;
  // A model segment in both stereo images around the page point (cx, cy), with the DC's
  // current pen.
  void StereoLine(plat::CDC* dc, int cx, int cy, float x1, float y1, float z1, float x2, float y2,
                  float z2) const;
  // The event's marker, jittered by up to 20 page units, in each panel of the
  // three-projection layout whose slab holds it, with the DC's pen and brush; label -1
  // for none. The jitter is the event's own (from its record number), the same at every
  // drawing, so that a picture is a function of the list it shows.
  void DrawMarkerXYZ(plat::CDC* dc, const AEEventEntry& e, int label);
  // The title line (experiment, window start and length, peak count) at (x, y).
  void DrawTitleLine(plat::CDC* dc, int x, int y, int nSelected);
  // Its text; empty when there is none.
  std::string TitleLineText(int nSelected);
  // Marks m_pFlashEntry (the last listed event when none) in the window, alternately
  // yellow and red; only where the last drawing laid out the three panels, as the marks
  // would mean nothing elsewhere.
  void FlashCurrentEvent();
  // Flashes a copy of a catalogue record.
  void FlashRecord(const AEHRecord& rec);
  // Appends a hit record while fewer than kHits - 1 are stored; the page point
  // saturates at the 16-bit range.
  void AddHit(const AEEventEntry* e, int x, int y);

  // U/(U+D) first-motion ratio of the entry's catalogue record (-1 without one), from a
  // cache that every update drops and the next use refills in one pass over the catalogue.
  float UDRatioOf(const AEEventEntry& e);

  // Renderers of the plot types, called by DrawPlot with the drawing state set.
  void DrawPZTMapCylinder(plat::CDC* dc);
  void DrawPZTMapBox(plat::CDC* dc);
  void DrawCylinderMap(plat::CDC* dc);
  void DrawMagFreq(plat::CDC* dc, int kind);
  void DrawStereoSpecimen(plat::CDC* dc);
  void DrawProjections(plat::CDC* dc);
  void DrawProjectionFrames(plat::CDC* dc, int flag);
  void DrawProjectionFramesBox(plat::CDC* dc, int flag);
  void DrawSlices(plat::CDC* dc);
  void DrawDistanceTime(plat::CDC* dc, int kind);
  void DrawSectionPlot(plat::CDC* dc);
  void DrawSectionByB(plat::CDC* dc);
  void DrawSectionDensity(plat::CDC* dc);
  void DrawSectionTime3D(plat::CDC* dc);
  void DrawCorrelationTime(plat::CDC* dc);
  void DrawCorrelationRadius(plat::CDC* dc);
  void DrawUpDownRatio(plat::CDC* dc);
  void DrawFMDistribution(plat::CDC* dc, int kind);
  void DrawFMMeanSolution(plat::CDC* dc);
  void DrawTernaryDiagram(plat::CDC* dc);
  // Replays the events of the time window one by one in the three-projection layout.
  void PlayBack();

  // Where a stereo pair lies: its image centre (cx, cy) and the page extent of both
  // images around it (left and right edge, top and bottom).
  struct StereoLayout {
    int cx = 0, cy = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
    int textY = 0;  // baseline of the first text line under the pair
  };
  // The stereo specimen pair (type 5) and the section-time box (type 13): centred as
  // designed unless a part of the pair, an event included, would then lie above or left of
  // the page, in which case it moves down or right just enough.
  StereoLayout StereoSpecimenLayout();
  StereoLayout SectionTimeLayout();

  // Mouse: hover read-out, drag rotation, double click, context menu.
  void OnMouseMove(UINT flags, POINT point) override;
  void OnLButtonDown(UINT flags, POINT point) override;
  void OnLButtonDblClk(UINT flags, POINT point) override;
  void OnContextMenu(POINT screenPoint) override;
  void OnSize(UINT type, int cx, int cy) override;

  // Commands.
  void OnLoadSelection();
  void OnLoadFromFile();
  void OnSaveAs();
  void OnPlayBack100();
  void OnPlayBack200();
  void OnStopPlayBack();
  void OnLoadSoundFiles();
  void OnLoadBitmapSect();
  void OnLoadBitmapSurface();
  void OnCurveFile();
  void OnCreateVRML();
  void OnMatchLocPeak();
  void OnZoomIn();
  void OnZoomOut();
  void SayZoom() const;
  void OnCreateHypoDD();
  void OnLocationErrorEstimation();
  void OnToggleDragRotate();
  void OnToggleSpare();
  void OnSaveRV();
  void OnSaveDensity();

  // The page point of a client point.
  POINT PageFromClient(POINT client) const;
  // The first hit record within 99 page units of the page point in both directions;
  // null when none.
  const LocHitRecord* FindHit(POINT page) const;

  // Drawing state, in declaration order.
  int m_nPlayPos = -1;           // -1 no play-back requested; 0 one runs at the next drawing
  int m_nPlaySpeed = 10;         // play-back wait in 1/1024 s per second of event time
  float m_fZoom = 1.0f;          // doubled and halved by the View menu
  float m_fViewAz = 45.0f;       // A: viewing azimuth, degrees
  float m_fViewAd = 30.0f;       // E: viewing elevation, degrees
  float m_fZ0 = 0.0f;            // centre height of the map panel's slab, mm
  float m_fHalfWidth = 25.0f;    // H: half width of the slab around each plane, mm
  float m_fStereoShift = 70.0f;  // Dlr: shift of the right stereo image, mm
  float m_fEyeDist = 50.0f;      // Deyes: eye separation, mm
  float m_fViewDist = 400.0f;    // Dto: viewing distance, mm
  const AEEventEntry* m_pFlashEntry = nullptr;  // the event the flash marks (not owned)
  AEEventEntry m_FlashCopy;                     // a record's copy made for a flash
  BOOL m_bDragRotate = TRUE;
  BOOL m_bSpareToggle = FALSE;
  std::vector<LocHitRecord> m_pHits;  // kHits records, ended by one not drawn
  int m_nHitEnd = 0;                  // where AddHit last found the end of the records
  int m_nHoverAE = -1;                // catalogue index of the event last under the mouse
  std::vector<double> m_pCurveBufA;   // 48 work values of the correlation-integral plots
  std::vector<double> m_pCurveBufB;   // 1600 more
  std::string m_strCurveFile;         // where those plots save their curves
  POINT m_ptLastMouse{0, 0};          // device point of the last press or drag step
  float m_fHalfDia = 0, m_fHalfLen = 0, m_fHalfX = 0, m_fHalfY = 0;  // mm
  float m_fRadiusPage = 0;  // S: half the horizontal extent, page units
  float m_fLengthPage = 0;  // the specimen length, page units
  float m_fScale = 0;       // s: page units per mm
  float m_fCosAz, m_fSinAz, m_fCosAd, m_fSinAd;
  std::array<POINT, 3> m_ptPanel{};  // centres of the three panels: map, along A, across A
  KZ_Pal1C m_Palette;                // the colour axis; its title is the axis title
  double m_tStart = 0, m_tEnd = 0;   // t0, t1 on the event list's time scale
  POINT m_ptOrigin{3000, -2000};     // page origin of every plot

  // The flash colour toggle, one for the whole program: clear shows yellow, set red.
  static bool s_bFlashToggle;

  // The page picture the screen shows (null until a paint has rendered it).
  const QImage& PagePicture() const { return m_PageImage; }

 protected:
  // Busy wait of the play-back, n units of 1/1024 s.
  virtual void PlayWait(int n) { WaitMs(n); }

 private:
  void MapCommands();
  // Scale, specimen sizes in mm and page units, and the viewing angles' sines and
  // cosines from the engine's options.
  void SetDrawingScale();
  // The page extent of the model points' two stereo images around the centre (0, 0),
  // widened on every side by `margin` page units (the largest marker's radius).
  StereoLayout StereoExtent(const std::vector<KZ_Point3D>& pts, double margin) const;
  // Panel centres of the three-projection layout from the drawing state.
  void SetPanelCentres();
  // Half widths of the three panels in page units: the section along A, the map and the
  // section across A.
  void PanelHalfWidths(double* along, double* map, double* across) const;
  // The page x of the panels' right edge.
  double PanelsRight() const;
  // Above the three panels, when the time window holds no selected event: the window's
  // times, those of the selected events and how to move the window, in as many lines as
  // keep it inside the page (and the pane, on the screen).
  void DrawEmptyWindowNote(plat::CDC* dc, int x, int y);
  // Date and time of a time on the event list's scale.
  std::string ListTimeText(double t) const;
  // True when the view's client area is at least 10 pixels wide.
  bool WideEnough() const;
  // Runs a pending play-back outside the drawing that found it.
  void RunScheduledPlayBack();
  // Widens or heightens the page (never below 32000 x 32000) so that the current plot
  // type, its colour bar and its texts lie on it: on screen it scrolls, the picture
  // export and the print take it whole.
  void FitPageToPlot();
  // Fits the page to the plot and has the whole page drawn anew, hit records and cached
  // picture included.
  void Rebuild();

  // Renders the whole page at the screen's resolution into m_PageImage.
  void RenderPagePicture();
  // The list has changed since the page picture was rendered, and nothing else of the page
  // (a list change the document counts, under an update for other pages).
  void ListChanged();
  // Renders over the page picture only the places that the list's changes since it was
  // drawn reach (the changed entries' markers, as they were and as they are, and the
  // counts): each drawn again as a whole drawing draws it, all the plot's markers that
  // touch it included. False, with the picture untouched, where the changes reach beyond
  // such places (the colour bar's range, the note of an empty window, a plot other than
  // the three projections, numbered markers) or are no longer known.
  bool RenderListChanges();
  // What of the list the three projections draw besides the markers themselves.
  struct ProjectionSummary {
    bool valid = false;
    int shown = 0, events = 0, firstNumber = 0, lastNumber = 0;
    bool anySelected = false;
    int inWindow = 0;                    // the selected events in the window, marked or not
    double firstTime = 0, lastTime = 0;  // of the first and last shown
  };
  // What the list gives the three projections; with `near`, also the entries whose
  // markers may touch m_pOnlyWithin's places, in the list's order.
  ProjectionSummary SummariseProjections(std::vector<const AEEventEntry*>* near = nullptr) const;
  // The summary of m_DrawnSummary's list after `changes`, where they alone tell it (false
  // where a change may have moved the first or last shown event).
  bool SummaryAfterChanges(const std::vector<CTremviaDoc::ListChange>& changes,
                           ProjectionSummary* out) const;
  // The entries whose markers may touch m_pOnlyWithin's places, in the list's order.
  void FindNearEntries(std::vector<const AEEventEntry*>* near) const;
  // Whether a marker of the entry may touch one of m_pOnlyWithin's places (always, when
  // there are none).
  bool MarkerWanted(const AEEventEntry& e) const;
  ProjectionSummary m_DrawnSummary;  // as the last picture drew it
  // The settings the three projections are drawn with (the display options the working
  // sheet edits, the specimen, its sensors, holes and faults), as bytes: a picture drawn
  // with other settings than the present ones is drawn again whole, never in part.
  std::string ProjectionSettings() const;
  std::string m_DrawnSettings;  // as the last picture drew them
  // While set, DrawMarkerXYZ draws only the markers that touch these rectangles of the
  // page (in page units, y up: a rectangle's top is its lower edge).
  const std::vector<RECT>* m_pOnlyWithin = nullptr;
  std::vector<const AEEventEntry*> m_Near;  // while m_pOnlyWithin is set: what is drawn
  ProjectionSummary m_NearSummary;           // and what the list gives the plot then
  float m_fNearScale = 0;                    // the markers' size options then
  int m_nNearSizeMode = 0;
  // While set (drawing solid markers over the picture), DrawMarkerXYZ notes its discs
  // here, in their order, instead of drawing them.
  struct PlannedDisc {
    RECT box;
    const AEEventEntry* entry;
    int pass;  // which of DrawProjections' passes over the events draws it
  };
  std::vector<PlannedDisc>* m_pDiscPlan = nullptr;
  int m_nPlanPass = 0;
  // The pixels of the picture that the places' copy takes (device units), while set.
  const std::vector<QRect>* m_pCopyAreas = nullptr;
  // Of the planned discs, those that ink a copied pixel that no later disc inks: the
  // others leave the copied pixels as drawing them all gives.
  std::vector<char> DiscsSeen(const plat::CDC* dc, const std::vector<PlannedDisc>& discs);
  // The pixels a solid disc without a pen inks in a device box of w x h, as runs (row,
  // first column, column past the last) from the box's top left corner, learnt from the
  // device itself; none where the device draws such a disc otherwise than in whole pixels
  // of its brush.
  struct DiscRun {
    int y, x0, x1;
  };
  const std::vector<DiscRun>* DiscPixels(int w, int h);
  std::map<std::pair<int, int>, std::optional<std::vector<DiscRun>>> m_DiscPixels;
  // m_pOnlyWithin's places with their edges in order (page units).
  struct NearBox {
    double low, high, left, right;
  };
  std::vector<NearBox> m_NearBoxes;
  // How far beyond its disc a marker may ink pixels that the places' copy takes: the pen's
  // width, and the rounding of its corners and of the places' own to pixels.
  double m_fNearSlack = 0;
  bool m_bListStale = false;  // the list's changes wait to be drawn over the picture
  std::uint64_t m_nListChangesDrawn = 0;  // the document's count of list changes the picture drew
  QImage m_ScratchImage;      // where those places are drawn
  // A place's pixels on the picture, one more around it (empty where off the picture).
  QRect PixelsOfPlace(plat::CImageDC& dc, const RECT& place) const;
  // The scratch drawing's pixels within the areas copied over the page picture.
  void CopyScratchAreas(const std::vector<QRect>& areas);

  CTremviaDoc* m_pData = nullptr;
  QImage m_PageImage;             // the page picture the screen paints copy
  bool m_bCacheStale = true;      // the page picture must be rendered before the next paint
  bool m_bDrawingForScreen = false;  // the drawing under way is the page picture of the pane
  bool m_bPlayScheduled = false;  // a play-back is queued to run after the current drawing
  bool m_bPlaying = false;
  bool m_bFlashScheduled = false;  // the plot's flash is queued to run after the drawing
  bool m_bPanelsShown = false;     // the last drawing laid out the three panels
  std::vector<float> m_UDCache;    // first-motion ratios by catalogue index
  bool m_bUDCacheValid = false;
  // What the ratios were read at: the catalogue (its file, records and their size) and the
  // document's counts of list changes and record writes, which the cache follows by the
  // records written since where the list's short log names every one of them.
  const void* m_pUDFile = nullptr;
  int m_nUDRecSize = 0, m_nUDSensors = 0;
  std::uint64_t m_nUDListAt = 0, m_nUDStoresAt = 0;
  std::uint64_t m_nUDStamp = 0;  // moved whenever a ratio of the cache may have changed

  // The scatter, time and statistics plots following the list (LocView_follow.cpp).
  // Keeps the page picture for the list's changes since it was drawn where none of them
  // changes what the plot type in front draws (the entries as that type reads them, their
  // records' up/down ratios where the picture used them, the settings it was drawn with);
  // false, with the picture untouched, otherwise.
  bool KeepPictureForChanges();
  // Draws the slices' (type 7) changed discs over the page picture, where only their
  // noise marks changed: the page drawn into the scratch picture with only the discs that
  // reach the changed ones, and their places copied over.
  bool DrawSliceMarksOver(const std::vector<CTremviaDoc::ListChange>& changes);
  // Notes what the page picture just rendered was drawn with.
  void NotePictureFollowed();
  // The settings those plots are drawn with, as bytes.
  std::string FollowedSettings() const;
  std::string m_FollowedSettings;  // as the page picture was drawn
  // StereoExtent of the fixed points and of the points that `point` gives the events of the
  // list before `end` (false for an event not drawn), its margin the largest radius it gives.
  StereoLayout StereoExtentOfEvents(
      const std::vector<KZ_Point3D>& fixed, std::size_t end,
      const std::function<bool(const AEEventEntry&, KZ_Point3D*, double*)>& point) const;
  bool m_bPictureHits = false;     // the page picture left hit records
  bool m_bPictureUsedUD = false;   // the ratio cache was filled when it was drawn
  std::uint64_t m_nPictureUDStamp = 0;
  // The statistics of the whole list that follow its changes: the mean mechanism's first
  // motions and grid counts (type 20), the pair distances of the correlation integral
  // (type 15).
  std::unique_ptr<LocMeanMechanism> m_pMeanMechanism;
  std::unique_ptr<LocPairCounts> m_pPairCounts;
  void StartCounting();
  void StopCounting();
  // Esc, from the page or anywhere else in its window while a count goes on: the count
  // stops and the page says so.
  void StopCountByKey();
  std::unique_ptr<plat::EscapeStop> m_pEscapeStop;  // while a count goes on
  // The count's progress goes to the status bar's second pane, so that the first keeps the
  // account of the command just run; the pane is cleared when the count ends.
  void ShowCountProgress(bool firstMotions, double share);
  bool m_bCountProgressShown = false;

 public:
  // A count of the whole list that takes longer than a drawing may (a list of at least
  // m_nCountInSlicesFrom entries) is carried on in slices between the window's events by
  // the count timer, with its progress in the status bar; Esc stops it. The page shows
  // "counting" (or "stopped") until it is whole: never a part of it. Used by the mean
  // mechanism (type 20) and the correlation integral (type 15).
  static constexpr UINT kCountTimer = 0x4C43;
  std::size_t m_nCountInSlicesFrom = 5000;
  double m_fCountSliceSeconds = 0.1;  // a slice's length (0: one slice of the count's own)
  void OnTimer(UINT id) override;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  // A picture that leaves the screen (an export, a copy, a print) of a plot whose count is
  // not whole: the count is made whole first, in slices, with its progress in the status
  // bar, and any key or click stops it (as other long runs). True when the picture may be
  // made; false, with `refused` said in the status bar, when the count was stopped, so
  // that no picture of a part of it is made. Either way the page is drawn again.
  bool CountWholeForPicture(const std::string& refused);
  // The mean mechanism's count as the page holds it (none before type 20 was drawn).
  const LocMeanMechanism* MeanMechanism() const { return m_pMeanMechanism.get(); }
  const LocPairCounts* PairCounts() const { return m_pPairCounts.get(); }

 private:
  // The mean mechanism's page pictures (w x h pixels) drawn lately, by all they were drawn
  // from: its counts' version and threshold, the window, the page and the settings.
  // KeptPictureKey is empty for the other plots. TakeKeptPicture makes a kept picture the
  // page's, as a drawing of it for the screen leaves the page; false where none is kept.
  std::string KeptPictureKey(int w, int h);
  bool TakeKeptPicture(const std::string& key);
  void KeepPicture(const std::string& key);
  std::vector<std::pair<std::string, QImage>> m_KeptPictures;
};

// The VRML world written by the page's "VRML" command, for the engine's current record
// and the picks of `wave` (may be null).
std::string LocView_VrmlWorld(const CAEHypo& hypo, const CAEWave* wave);

// The "Foc" page: the first motions of the catalogue's current record on a focal sphere,
// every sensor projected stereographically from the hypocentre with its polarity and
// corrected amplitude, and for a shear event the P radiation pattern and the beach ball.
// Its commands step through the catalogue, classify the current event and store that in
// the catalogue, and zoom the waveform snippets drawn beside the sensors. The page reads
// the catalogue engine and the current waveform through the document; it owns no data.
// It redraws on hint 0 and on any hint with HINT_SOURCE.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "base/plot/view/KZ_View.h"

class CSourceView : public KZ_View {
 public:
  static constexpr const char* kRuntimeClassName = "CSourceView";

  static constexpr UINT ID_SRC_NEXT = 33402;
  static constexpr UINT ID_SRC_NEXTSHEAR = 33423;
  static constexpr UINT ID_SRC_PREVSHEAR = 33504;
  static constexpr UINT ID_SRC_SHEAR = 33610;
  static constexpr UINT ID_SRC_TENSILE = 32841;
  static constexpr UINT ID_SRC_CLOSURE = 32843;
  static constexpr UINT ID_SRC_WAVEFORM = 32844;
  static constexpr UINT ID_VIEW_ZOOMIN = 34991;
  static constexpr UINT ID_VIEW_ZOOMOUT = 34992;
  static constexpr UINT IDR_MENU = 130;
  static constexpr int kMenuPopup = 5;
  static constexpr UINT IDC_OFFPAGE = 139;
  static constexpr UINT IDC_CENTRE = 143;
  static constexpr UINT IDC_NEXT = 144;
  static constexpr UINT IDC_PREV = 145;

  explicit CSourceView(QWidget* parent = nullptr);

  void SetData(CTremviaDoc* doc) { m_pData = doc; }
  CTremviaDoc* GetData() const;

  void OnInitialUpdate() override;
  void OnUpdate(plat::CView* pSender, LONG lHint, void* pHint) override;
  // The page shows the record in hand, which a store may change with the event list: a
  // change of the list or a record write is looked at, and the page is drawn again only
  // when what it draws from differs from what its kept picture was drawn from (a mark
  // stored on the event, which the page does not show, leaves the picture as it is).
  std::uint64_t ListChanges() const override;
  void OnListMoved() override;
  // The page's picture drawn anew notes what it was drawn from.
  void RenderPageToDIB() override;
  // What the page's picture is drawn from: the fields of the record in hand it shows, the
  // sensors, the options it reads and, with the waveforms on, the waveform's picks, gains
  // and samples.
  std::vector<unsigned char> DrawnFrom() const;
  void DrawPlot(plat::CDC* dc) override;
  void OnLButtonDown(UINT flags, POINT point) override;
  void OnLButtonUp(UINT flags, POINT point) override;
  void OnMouseMove(UINT flags, POINT point) override;
  void OnContextMenu(POINT screenPoint) override;

  // The steps go through the AE catalogue; while a velocity shot is in hand they are
  // refused (the page says so) and nothing changes.
  void OnNextEvent();
  void SayZoom() const;
  // Searches up (step 1) or down (step -1) for the next shear event.
  void OnShearSearch(int step);
  void OnShearCrack();
  void OnTensile();
  void OnClosure();

  // The page position of a client point.
  POINT PageFromClient(POINT client) const;
  // The command a click at page position `pt` runs, by its third of the page width.
  UINT ZoneCommand(POINT pt) const;

  POINT m_ptDown{0, 0};
  std::int32_t m_bShowWave = 0;
  float m_fZoom = 1.0f;
  UINT m_hCursor = 0;  // the cursor resource last chosen by the mouse

 private:
  // Classification: refuses a locked record, and a record that is not the one the
  // catalogue was last positioned on; a velocity shot's own record goes unchanged to the
  // catalogue's gate, which refuses it; otherwise lets `set` change the record, writes it
  // at its own index and announces it.
  // Sets the record's mechanism through `set` (false: nothing to store), stores it and
  // says what was stored; `set` may give a reason that the status text adds.
  void Classify(bool (*set)(CAEHypo&, std::string* why));
  CTremviaDoc* m_pData = nullptr;
  // What the kept picture was drawn from (empty before the first).
  std::vector<unsigned char> m_DrawnFrom;
};

#include "app/MainFrm.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "app/DlgOper.h"
#include "app/GridViewData.h"
#include "app/TremviaApp.h"
#include "app/TremviaDocument.h"
#include "app/TremviaResources.h"
#include "base/plot/view/KZ_View.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/Resources.h"
#include "platform/qt/View.h"
#include "platform/qt/WinApp.h"
#include "views/gl/GLview.h"
#include "views/graph/GraphView.h"
#include "views/hypo/LocView.h"
#include "views/source/SourceView.h"
#include "views/timeseries/TSView.h"
#include "views/trace/TraceView.h"

namespace {
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD kContainerStyle = 0x50008243;

// What the "Event" page is for: the page itself shows nothing until one writes there.
constexpr const char* kEventPageNote =
    "A page for your own notes on the events while you work: type here. Nothing of the "
    "experiment is shown on this page, and what you type is not saved.";
}  // namespace

MainFrameGeometry MainFrameGeometry::ForScreen(int screenWidth, int screenHeight) {
  MainFrameGeometry g{};
  g.cy = static_cast<int>(screenHeight * 0.95);
  g.cx = static_cast<int>(screenWidth * 0.95);
  g.y = static_cast<int>(g.cy * 0.025);
  g.x = static_cast<int>(g.cx * 0.025);
  const int H = static_cast<int>(screenHeight * 0.45);
  g.leftColumn = static_cast<int>(screenWidth * 0.45);
  g.leftTopRow = static_cast<int>(H * 0.3);
  g.rightTopRow = H;
  return g;
}

CMainFrame::CMainFrame() {
  MapCommand(ID_WORKING_SHEET, &CMainFrame::OnWorkingSheet);
  MapUpdate(ID_WORKING_SHEET, &CMainFrame::OnUpdateWorkingSheet);
  MapCommand(ID_RELOCATION_VP, &CMainFrame::OnRelocationVp);
}

CMainFrame::~CMainFrame() = default;

QSize CMainFrame::ScreenSize() const {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->size() : QSize(1024, 768);
}

BOOL CMainFrame::PreCreateWindow(plat::CREATESTRUCT& cs) {
  cs.style = WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | FWS_ADDTOTITLE;
  const QSize screen = ScreenSize();
  const MainFrameGeometry g = MainFrameGeometry::ForScreen(screen.width(), screen.height());
  cs.cy = g.cy;
  cs.cx = g.cx;
  cs.y = g.y;
  cs.x = g.x;
  return CWCFrameWndSizeDock::PreCreateWindow(cs);
}

int CMainFrame::OnCreate() {
  if (CWCFrameWndSizeDock::OnCreate() == -1) return -1;
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                             WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS |
                                 CBRS_FLYBY | CBRS_SIZE_DYNAMIC) ||
      !m_wndToolBar.LoadToolBar(IDR_TOOLBAR))
    return -1;
  static const UINT indicators[] = {ID_SEPARATOR, ID_SEPARATOR};
  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) ||
      !m_wndStatusBar.SetIndicators(indicators, 2))
    return -1;
  m_wndStatusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_NOBORDERS | SBPS_STRETCH, 0);
  m_wndStatusBar.SetPaneInfo(1, ID_SEPARATOR, SBPS_NORMAL, ScreenSize().width() / 4);
  SetMessageBar(&m_wndStatusBar);
  EnableSizeDocking(CBRS_ALIGN_ANY);
  m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndToolBar, AFX_IDW_DOCKBAR_TOP);
  // The toolbar returns where the user left it in the last run.
  LoadBarState("BarState");
  return 0;
}

BOOL CMainFrame::OnCreateClient(plat::CCreateContext* pContext) {
  const QSize screen = ScreenSize();
  const MainFrameGeometry g = MainFrameGeometry::ForScreen(screen.width(), screen.height());
  if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
    return FALSE;
  setCentralWidget(&m_wndSplitter);
  m_wndSplitter.SetColumnInfo(0, g.leftColumn, 0);
  if (!m_wndSplitLeft.CreateStatic(&m_wndSplitter, 0, 0, 2, 1)) return FALSE;
  m_wndSplitLeft.SetRowInfo(0, g.leftTopRow, MainFrameGeometry::kMinRow);
  if (!m_wndSplitRight.CreateStatic(&m_wndSplitter, 0, 1, 2, 1)) return FALSE;
  m_wndSplitRight.SetRowInfo(0, g.rightTopRow, MainFrameGeometry::kMinRow);

  struct Pane {
    CWCTabViewContainer* tab;
    plat::CSplitterWnd* splitter;
    int row;
  } panes[] = {{&m_tabTopLeft, &m_wndSplitLeft, 0},
               {&m_tabBottomLeft, &m_wndSplitLeft, 1},
               {&m_tabTopRight, &m_wndSplitRight, 0},
               {&m_tabBottomRight, &m_wndSplitRight, 1}};
  for (const Pane& p : panes) {
    // Made inside the frame first: a splitter would take a new child as a further pane.
    if (!p.tab->Create(this, RECT{}, kContainerStyle, AFX_IDW_PANE_FIRST + 16 * p.row))
      return FALSE;
    p.splitter->SetPane(p.row, 0, p.tab);
    p.tab->installEventFilter(this);
  }

  auto* app = dynamic_cast<CTremviaApp*>(plat::AfxGetApp());
  const int openMode = app ? app->m_nOpenMode : 0;
  const plat::CRuntimeClass* waveClass = pContext && pContext->m_pNewViewClass
                                             ? pContext->m_pNewViewClass
                                             : CTremviaApp::WaveViewClass();
  if (!m_tabTopLeft.AddPage(RUNTIME_CLASS(CTraceView), pContext, "Trace") ||
      !m_tabBottomLeft.AddPage(RUNTIME_CLASS(CTSView), pContext, "TS") ||
      !m_tabBottomLeft.AddPage(waveClass, pContext, "Wave") ||
      !m_tabTopRight.AddPage(RUNTIME_CLASS(CLocView), pContext, "Hypo") ||
      !m_tabTopRight.AddPage(RUNTIME_CLASS(plat::CEditView), pContext, "Event") ||
      !m_tabTopRight.AddPage(RUNTIME_CLASS(CGridViewData), pContext, "Output: sheet") ||
      !m_tabBottomRight.AddPage(RUNTIME_CLASS(CSourceView), pContext, "Foc") ||
      !m_tabBottomRight.AddPage(RUNTIME_CLASS(CGraphView), pContext, "X-Ys graph") ||
      // Whatever kind of file came first: the frame and its pages stay for the whole run,
      // so a page left out now would be missing for every experiment opened later.
      !m_tabBottomRight.AddPage(RUNTIME_CLASS(CGLview), pContext, "OpenGL"))
    return FALSE;

  if (auto* notes = dynamic_cast<plat::CEditView*>(m_tabTopRight.GetPage(1)))
    notes->GetEditCtrl()->setPlaceholderText(kEventPageNote);
  // A table loaded into the still empty sheet is drawn on the graph page as any other.
  if (CGridViewData* sheet = GetGridDataView(FALSE)) sheet->Grid().SetGraph(GetGraphView(FALSE));

  m_tabTopLeft.SetActivePageIndex(0);
  m_tabTopRight.SetActivePageIndex(0);
  m_tabBottomRight.SetActivePageIndex(0);
  m_tabBottomLeft.SetActivePageIndex(openMode == 3 ? 1 : 0);
  // Commands go first to the page the open mode chose to show, until the user clicks
  // another page.
  if (auto* view = dynamic_cast<plat::CView*>(m_tabBottomLeft.GetActivePage()))
    SetActiveView(view, FALSE);
  return TRUE;
}

void CMainFrame::changeEvent(QEvent* e) {
  CWCFrameWndSizeDock::changeEvent(e);
  // An activated frame hands the keyboard focus to its active view, as the class library's
  // frame does: at the first activation the page the open mode showed stays the command
  // target, not a page that took the focus while the pages were being built.
  if (e->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  plat::CView* view = GetActiveView();
  if (!view || !view->isVisible()) return;
  QWidget* focus = focusWidget();
  const bool clicked = m_bTabClickedInactive;
  m_bTabClickedInactive = false;
  if (focus && (focus == view || view->isAncestorOf(focus))) return;
  // A page whose tab was clicked while another window was in front took the focus before
  // this window was active: that page is the one the user chose, not the one the focus
  // goes back to.
  if (clicked)
    for (QWidget* w = focus; w && w != this; w = w->parentWidget())
      if (auto* page = dynamic_cast<plat::CView*>(w); page && page->isVisible()) {
        SetActiveView(page);
        return;
      }
  view->setFocus(Qt::ActiveWindowFocusReason);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress && !isActiveWindow()) m_bTabClickedInactive = true;
  return CWCFrameWndSizeDock::eventFilter(watched, e);
}

std::string CMainFrame::IdleMessage() {
  const std::string idle = plat::LoadResourceString(AFX_IDS_IDLEMESSAGE);
  return idle.empty() ? std::string("Ready") : idle;
}

void CMainFrame::BeginCommand() {
  plat::Ui().SetPaneText(0, IdleMessage(), false);
  auto* frame = dynamic_cast<CMainFrame*>(plat::AfxGetMainWnd());
  const CTremviaDoc* doc = frame ? frame->GetDoc() : nullptr;
  const std::string par = doc && doc->m_pHypo ? doc->m_pHypo->m_strParFile : std::string();
  const std::string folder = std::filesystem::path(par).parent_path().string();
  if (!folder.empty()) plat::Ui().SetDialogFolder(folder);
}

bool CMainFrame::OnCmdMsg(UINT id, plat::CCmdUI* ui) {
  // Without an update record the command is to run (update handlers only look).
  if (ui) return CWCFrameWndSizeDock::OnCmdMsg(id, ui);
  BeginCommand();
  // A page's copy does its work and says nothing of it: what it left (the clipboard
  // changed) is said here. A print says where the page went itself.
  // The 3-D page answers only Ctrl+C (and Ctrl+Ins), with a bitmap of its drawing area.
  const bool copy3d = id == ID_EDIT_COPY && dynamic_cast<CGLview*>(GetActiveView());
  const bool copy = ((id == KZ_View::ID_EDIT_COPY_DIB || id == KZ_View::ID_EDIT_COPY_EMF ||
                      id == ID_EDIT_COPY) &&
                     dynamic_cast<KZ_View*>(GetActiveView())) ||
                    copy3d;
  int copies = 0;
  QMetaObject::Connection watch;
  if (copy)
    watch = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                             [&copies] { ++copies; });
  const bool handled = CWCFrameWndSizeDock::OnCmdMsg(id, ui);
  if (copy) {
    QObject::disconnect(watch);
    if (copy3d)
      plat::Ui().SetPaneText(0,
                             copies > 0 ? "3-D view copied to the clipboard as a bitmap (DIB)"
                                        : "Nothing copied: the 3-D view has no picture (no "
                                          "OpenGL drawing on this display)",
                             true);
    else if (copies > 0)
      plat::Ui().SetPaneText(0,
                             id == KZ_View::ID_EDIT_COPY_EMF
                                 ? "Page copied to the clipboard as an enhanced metafile (EMF)"
                                 : "Page copied to the clipboard as a bitmap (DIB)",
                             true);
  }
  return handled;
}

CGridViewData* CMainFrame::GetGridDataView(BOOL bActivate) {
  if (m_tabTopRight.GetPageCount() < 3) return nullptr;
  if (bActivate) m_tabTopRight.SetActivePageIndex(2);
  return dynamic_cast<CGridViewData*>(m_tabTopRight.GetPage(2));
}

CLocView* CMainFrame::GetLocView(BOOL bActivate) {
  if (m_tabTopRight.GetPageCount() < 1) return nullptr;
  if (bActivate) m_tabTopRight.SetActivePageIndex(0);
  return dynamic_cast<CLocView*>(m_tabTopRight.GetPage(0));
}

CGraphView* CMainFrame::GetGraphView(BOOL bActivate) {
  if (m_tabBottomRight.GetPageCount() < 2) return nullptr;
  if (bActivate) m_tabBottomRight.SetActivePageIndex(1);
  return dynamic_cast<CGraphView*>(m_tabBottomRight.GetPage(1));
}

CTremviaDoc* CMainFrame::GetDoc() {
  CGraphView* view = GetGraphView(FALSE);
  auto* doc = view ? dynamic_cast<CTremviaDocument*>(view->GetDocument()) : nullptr;
  return doc ? &doc->Data() : nullptr;
}

void CMainFrame::ShowDataSheet() {
  CTremviaDoc* doc = GetDoc();
  KZ_MultiVarObj* sheet = doc ? doc->m_pCurSheet : nullptr;
  if (!sheet) return;
  if (sheet->m_nRows <= 0) {
    // Nothing to bring forward; but the pages that showed this table before the command
    // emptied it drop those cells and curves, which would pass for its result.
    if (CGridViewData* grid = GetGridDataView(FALSE); grid && grid->Grid().Table(0) == sheet)
      grid->Grid().ForgetTable(sheet, true);
    return;
  }
  CGridViewData* grid = GetGridDataView(TRUE);
  CGraphView* graph = GetGraphView(TRUE);
  if (grid) grid->LoadData(sheet, graph);
  if (graph) graph->SetData(sheet);
}

void CMainFrame::OnWorkingSheet() {
  if (!m_pDlgOper) {
    // Owned by the frame's window, as a dialog made without a parent is by the main
    // window: it stays above it and does not keep the program running once it closes.
    auto dlg = std::make_unique<CDlgOper>(this);
    if (!dlg->Create()) return;
    m_pDlgOper = std::move(dlg);
    // The window's shortcuts work wherever the keyboard is, as its menu does: in the sheet
    // too (Ctrl+O opened nothing there, and the path typed next landed in a cell). The edit
    // keys stay the sheet's own, for the text of the cell being edited.
    for (QAction* a : actions()) {
      const UINT id = a->data().toUInt();
      if (a->property("tvAccelerator").toBool() && id != ID_EDIT_UNDO &&
          id != ID_EDIT_CUT && id != ID_EDIT_COPY && id != ID_EDIT_PASTE)
        m_pDlgOper->addAction(a);
    }
    // The tabs are laid out once; later uses show the same cells again.
    m_pDlgOper->m_Grid.BuildAllSheets();
    // Sized and placed before it is shown: a window resized as it is first mapped could
    // stay unpainted (black) on a display without a window manager.
    m_pDlgOper->FitToSheet();
    PlaceWorkingSheet();
    m_pDlgOper->update();
    m_pDlgOper->showNormal();
    m_pDlgOper->raise();
    return;
  }
  m_pDlgOper->update();
  m_pDlgOper->showNormal();
  m_pDlgOper->raise();
}

void CMainFrame::PlaceWorkingSheet() {
  // First shown where it covers no tab bar of the pages, nor the menu and the toolbar
  // (without a window manager the sheet could not be moved away from them, and the pages
  // could no longer be chosen): over the bottom pages, standing on the tab bars along the
  // window's bottom and below the tab bars of the top pages it reaches across. It is made
  // shorter where the room is less (its rows scroll); where the room across both columns
  // is too low to work in, it keeps to the left column.
  QWidget* client = centralWidget();
  if (!client || !m_pDlgOper) return;
  const QRect area(client->mapToGlobal(QPoint(0, 0)), client->size());
  // The top of a pane's tab bar, and its bottom, on the screen.
  const auto barTop = [](const CWCTabViewContainer& pane) {
    return pane.mapToGlobal(QPoint(0, pane.m_rcTabArea.top)).y();
  };
  const auto barBottom = [](const CWCTabViewContainer& pane) {
    return pane.mapToGlobal(QPoint(0, pane.m_rcTabArea.bottom)).y();
  };
  const bool split = m_tabBottomLeft.isVisible() && m_tabBottomRight.isVisible() &&
                     m_tabTopLeft.isVisible() && m_tabTopRight.isVisible();
  const QSize frame = m_pDlgOper->frameGeometry().size() - m_pDlgOper->size();
  QRect screenRoom = area;
  if (const QScreen* s = screen()) screenRoom = s->availableGeometry();
  const QRect leftColumn(m_tabBottomLeft.mapToGlobal(QPoint(0, 0)), m_tabBottomLeft.size());
  QRect room = area;
  if (split) {
    const int bottom = std::min(barTop(m_tabBottomLeft), barTop(m_tabBottomRight)) - 1;
    const QRect across(QPoint(area.left(), std::max(barBottom(m_tabTopLeft),
                                                    barBottom(m_tabTopRight)) + 1),
                       QPoint(area.right(), bottom));
    const QRect left(QPoint(area.left(), barBottom(m_tabTopLeft) + 1),
                     QPoint(leftColumn.right(), barTop(m_tabBottomLeft) - 1));
    constexpr int kLowest = 200;  // a heading, the tab strip and a few rows
    const bool fitsLeft = m_pDlgOper->frameGeometry().width() <= left.width();
    room = !fitsLeft && across.height() >= kLowest ? across : left;
    if (room.height() < kLowest) room = area;  // a window too small for either
  }
  room = room.intersected(screenRoom);
  QSize sheet = m_pDlgOper->size();
  sheet.setWidth(std::max(100, std::min(sheet.width(), room.width() - frame.width())));
  sheet.setHeight(std::max(100, std::min(sheet.height(), room.height() - frame.height())));
  if (sheet != m_pDlgOper->size()) m_pDlgOper->resize(sheet);
  const QSize outer = m_pDlgOper->frameGeometry().size();
  QPoint at(room.left(), room.bottom() + 1 - outer.height());
  at.setX(std::clamp(at.x(), screenRoom.left(),
                     std::max(screenRoom.left(), screenRoom.right() + 1 - outer.width())));
  at.setY(std::clamp(at.y(), screenRoom.top(),
                     std::max(screenRoom.top(), screenRoom.bottom() + 1 - outer.height())));
  m_pDlgOper->move(at);
}

void CMainFrame::OnUpdateWorkingSheet(plat::CCmdUI* pCmdUI) { pCmdUI->Enable(GetDoc() != nullptr); }

void CMainFrame::OnRelocationVp() {
  CGraphView* view = GetGraphView(FALSE);
  auto* host = view ? dynamic_cast<CTremviaDocument*>(view->GetDocument()) : nullptr;
  if (!host) return;
  CTremviaDoc& doc = host->Data();
  if (!doc.m_pHypo) return;
  if (doc.m_EventList.empty()) {
    plat::Ui().SetPaneText(0, "No located event in the event list: nothing relocated", true);
    return;
  }
  // Every record of the window is read into the current one, the event in hand's among
  // them: its work held in memory is asked about first.
  if (!doc.MayLeaveEvent()) return;
  CAEHypo& hypo = *doc.m_pHypo;
  plat::CWaitCursor wait;
  const int n = hypo.GetNumAE();
  // The window as every page and statistic takes it, PEAK= with its fraction of a second.
  const double A = doc.WindowBegin();
  const double B = doc.WindowEnd();
  int first = -1, end = n;
  for (size_t i = 0; i < doc.m_EventList.size(); ++i) {
    if (doc.m_EventList[i]->time < A) continue;
    if (doc.m_EventList[i]->time > B) break;  // the window lies between two events
    first = doc.m_EventList[i]->record;
    for (size_t j = i + 1; j < doc.m_EventList.size(); ++j) {
      if (doc.m_EventList[j]->time > B) {
        end = doc.m_EventList[j]->record;
        break;
      }
    }
    break;
  }
  // A window that holds no listed event relocates nothing (not every record).
  if (first < 0) {
    plat::Ui().SetPaneText(0, "No event in the time window: nothing relocated", true);
    return;
  }
  // What became of each record, for the account: written with the relocation's result,
  // unchanged (the relocation gives what is stored), or kept by the gate and why.
  int tried = 0;
  std::vector<int> written, writtenNotLocated, unchanged, keptWorse, keptByHand, keptLocked, left;
  bool stopped = false;
  const int sensors = std::clamp(hypo.m_nSensors, 0, AEH_MAX_SENSORS);
  const auto bytesOf = [&](AEHRecord r, int i) {
    r.nIndex = i;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(AEH_HEADER_SIZE + 18 * sensors));
    AEH_EncodeRecord(r, sensors, b.data());
    return b;
  };
  doc.BeginRecordWalk();
  for (int i = first; i < end; ++i) {
    if (!hypo.GetAEH(i)) continue;
    AEHRecord& r = hypo.m_Rec;
    if (r.nArrivals < 0 || r.nArrivals > hypo.m_nSensors || AEH_IsBlank(r)) continue;
    ++tried;
    const AEHRecord was = r;
    char text[160];
    int len = std::snprintf(text, sizeof text, "%05d:(%4.1f, %4.1f, %4.1f M%02d)->", i, r.fX, r.fY,
                            r.fZ, r.nArrivals);
    hypo.LocateCurrent();
    std::snprintf(text + len, sizeof text - len, "(%4.1f, %4.1f, %4.1f M%02d)", hypo.m_Rec.fX,
                  hypo.m_Rec.fY, hypo.m_Rec.fZ, hypo.m_Rec.nArrivals);
    plat::Ui().SetPaneText(0, text, true);
    // A relocation that gives the record as it is stored writes nothing.
    if (bytesOf(doc.MergedRecord(was, hypo.m_Rec, AEH_PARTS_LOCATE), i) == bytesOf(was, i)) {
      unchanged.push_back(i);
    } else {
      // What locating computes, through the gate: a result worse than the stored location
      // (not located, from clearly fewer arrivals, ...) and a result stored by hand are kept.
      const int keptBefore = doc.BatchKept();
      if (doc.StoreRecord(i, hypo.m_Rec, AEH_PARTS_LOCATE))
        (hypo.IsLocated(hypo.m_Rec) ? written : writtenNotLocated).push_back(i);
      else if (was.nFlags & AEH_FLAG_LOCKED)
        keptLocked.push_back(i);
      else if (doc.BatchKept() > keptBefore)
        keptWorse.push_back(i);
      else if (CTremviaDoc::HandWorkReplaced(
                   was, doc.MergedRecord(was, hypo.m_Rec, AEH_PARTS_LOCATE), hypo.m_nSensors) != 0)
        keptByHand.push_back(i);
      else
        left.push_back(i);
    }
    repaint();
    if (plat::Ui().GetInputState()) {
      stopped = true;
      break;
    }
  }
  doc.EndRecordWalk();
  doc.BuildEventList(0, CTremviaDoc::kToCatalogueEnd, 1, 0);
  // The pages that draw the list are drawn again from it.
  doc.m_Host.UpdateAllViews(nullptr, 0, nullptr);
  // The last record's line would read as the answer for them all: the account says what
  // was written and what was kept, and why.
  const auto named = [](const std::vector<int>& records) {
    constexpr std::size_t kNamed = 8;  // a status line holds this many numbers well
    std::string list;
    for (std::size_t k = 0; k < records.size() && k < kNamed; ++k)
      list += (k == 0 ? "" : k + 1 == records.size() ? " and " : ", ") +
              std::to_string(records[k]);
    if (records.size() > kNamed) list += ", ...";
    return plat::Format("record%s %s", records.size() > 1 ? "s" : "", list.c_str());
  };
  std::string summary = plat::Format("Relocation of records %d to %d: %d record(s) relocated",
                                     first, end - 1, tried);
  const auto add = [&](const std::vector<int>& records, const char* what) {
    if (!records.empty())
      summary += plat::Format("; %zu %s (%s)", records.size(), what, named(records).c_str());
  };
  add(written, "written with the new location");
  add(writtenNotLocated, "written, not located");
  if (!unchanged.empty())
    summary += plat::Format("; %zu unchanged (the relocation gives the stored location)",
                            unchanged.size());
  add(keptWorse, "kept: the relocation's result is worse than the stored location");
  add(keptByHand, "kept: stored by hand");
  add(keptLocked, "kept: locked");
  add(left, "left as stored: not written");
  if (written.empty() && writtenNotLocated.empty()) summary += "; nothing written";
  if (stopped) summary += ", stopped by input";
  plat::Ui().SetPaneText(0, summary, true);
}

#include "app/GridViewData.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>

#include "app/TremviaDocument.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/Resources.h"
#include "wincomp/grid/qt/SGQtWindows.h"

CGridViewData::CGridViewData() : m_pGrid(std::make_unique<KZ_GridData>()) {
  SGCreateGrid(*m_pGrid, this, rect(), kGridId);
  // A click anywhere on the sheet (its cells, headings, sheet tabs or scroll bars, some
  // of which take no focus) makes this page the one that File > Print and the other
  // view commands reach, as does the focus entering any of its windows.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  m_focusWatch =
      QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isAncestorOf(now)) BecomeActiveView();
      });
  // The window's Copy and Paste (Ctrl+C, Ctrl+Ins; Ctrl+V, Shift+Ins) act on the sheet's
  // selected cells while this page is the one they reach, as the cells' popup does.
  MapCommand(ID_EDIT_COPY, [this] { m_pGrid->CopyOrPasteCells(false); });
  MapCommand(ID_EDIT_PASTE, [this] { m_pGrid->CopyOrPasteCells(true); });
  MapCommand(ID_FILE_PRINT, [this] {
    if (HoldsSomethingToPrint()) OnFilePrint();
  });
  MapCommand(ID_FILE_PRINT_DIRECT, [this] {
    if (HoldsSomethingToPrint()) OnFilePrintDirect();
  });
  MapCommand(ID_FILE_PRINT_PREVIEW, [this] {
    if (HoldsSomethingToPrint()) OnFilePrintPreview();
  });
}

void CGridViewData::BecomeActiveView() {
  plat::CFrameWnd* frame = GetParentFrame();
  if (frame && frame->GetActiveView() != this) frame->SetActiveView(this);
}

bool CGridViewData::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) BecomeActiveView();
  return plat::CView::eventFilter(watched, e);
}

bool CGridViewData::HoldsSomethingToPrint() {
  const KZ_MultiVarObj* t = m_pGrid->CurrentTable();
  if (t && t->m_nColumns > 0 && m_pGrid->GetColumnCount() > 0 && m_pGrid->GetRowCount() > 0)
    return true;
  // An empty page and a preview of none would look like a printer fault.
  plat::MessageBeep(MB_ICONEXCLAMATION);
  plat::Ui().SetPaneText(0,
                         plat::Format("Sheet-%d holds no table: nothing to print.",
                                      m_pGrid->GetCurrentSheet() + 1),
                         true);
  return false;
}

CGridViewData::~CGridViewData() {
  // The sheet's windows go before the page does: the focus moving among them then must
  // not make a page that is being destroyed the frame's active view.
  QObject::disconnect(m_focusWatch);
  for (QWidget* w : findChildren<QWidget*>()) w->removeEventFilter(this);
}

void CGridViewData::OnSize(UINT, int cx, int cy) {
  if (m_pGrid->IsWindow()) m_pGrid->MoveWindow(RECT{0, 0, cx, cy});
}

void CGridViewData::LoadData(KZ_MultiVarObj* pData, CGraphView* pGraph) {
  m_pGrid->SetData(pData, pGraph);
  if (const auto* doc = dynamic_cast<const CTremviaDocument*>(GetDocument()))
    m_strTableExperiment = doc->m_strParFile;
}

void CGridViewData::OnInitialUpdate() {
  plat::CView::OnInitialUpdate();
  const auto* doc = dynamic_cast<const CTremviaDocument*>(GetDocument());
  KZ_MultiVarObj* shown = m_pGrid->Table(0);
  if (!doc || !shown) return;
  const std::string& now = doc->m_strParFile;
  if (!now.empty() && plat::ResolvePath(now) == plat::ResolvePath(m_strTableExperiment)) return;
  m_pGrid->ForgetTable(shown, true);
  m_strTableExperiment.clear();
}

void CGridViewData::OnDraw(plat::CDC* dc) {
  if (!dc) return;
  if (m_bPrinting) {
    m_pGrid->PrintPage(dc, static_cast<int>(m_nCurPage));
    return;
  }
  RECT r{};
  GetClientRect(&r);
  dc->FillSolidRect(r, RGB(255, 255, 255));
}

void CGridViewData::OnBeginPrinting(plat::CDC* dc, plat::CPrintInfo* info) {
  const int cols = m_pGrid->GetColumnCount();
  const long rows = m_pGrid->GetRowCount();
  m_nPages = cols > 0 && rows > 0 ? m_pGrid->PrintInit(dc, nullptr, 0, 0, cols - 1, rows - 1) : 0;
  if (info) info->SetMaxPage(static_cast<UINT>(std::max(m_nPages, 1)));
  if (info && m_nPages < 1) info->m_bContinuePrinting = false;
  m_bPrinting = 1;
}

void CGridViewData::OnPrint(plat::CDC* dc, plat::CPrintInfo* info) {
  if (info) {
    m_nCurPage = info->m_nCurPage;
    m_rectPrint = info->m_rectDraw;
  }
  plat::CView::OnPrint(dc, info);
}

void CGridViewData::OnEndPrinting(plat::CDC*, plat::CPrintInfo*) { m_bPrinting = 0; }

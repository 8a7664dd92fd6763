/*
 * Base document that keeps a list of its views without owning them. Broadcasts walk a copy of the
 * list and check each view against the live list before calling it, so a view removed during the
 * walk is skipped. Setting the path also sets the title, the dialog folder and the recent-file
 * entry. The life-cycle hooks clear the modified flag, which SaveModified consults before asking
 * to save.
 */
#include "platform/qt/Document.h"

#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/UiServices.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/View.h"
#include "platform/qt/WinApp.h"

namespace plat {

CDocument::~CDocument() {
  // No view keeps a pointer to this document once it is destroyed.
  for (CView* v : m_views) v->SetDocument(nullptr);
}

void CDocument::UpdateAllViews(void* sender, LONG hint, void* object) {
  CView* senderView = nullptr;
  // The sender can match as the view's CView address or, through dynamic_cast<void*>, as the whole
  // object's address; if several views match, the last one wins.
  for (CView* v : m_views)
    if (sender && (static_cast<void*>(v) == sender || dynamic_cast<void*>(v) == sender))
      senderView = v;
  // A copy: a view's update may add or remove views.
  const std::vector<CView*> views = m_views;
  for (CView* v : views) {
    if (v == senderView) continue;
    // A view removed by an earlier view's update is skipped.
    if (std::find(m_views.begin(), m_views.end(), v) == m_views.end()) continue;
    v->OnUpdate(senderView, hint, object);
  }
  // Which pages draw a change of the event list is the pages' own affair, whichever
  // command changed it and whatever the hint names.
  FollowList();
}

void CDocument::FollowList() {
  const std::vector<CView*> views = m_views;
  for (CView* v : views)
    if (std::find(m_views.begin(), m_views.end(), v) != m_views.end()) v->FollowList();
}

void CDocument::FollowListInSight() {
  const std::vector<CView*> views = m_views;
  for (CView* v : views)
    if (std::find(m_views.begin(), m_views.end(), v) != m_views.end() && v->isVisible())
      v->FollowList();
}

void CDocument::SetTitle(const std::string& title) {
  m_strTitle = title;
  // Only the first view that has a parent frame updates a frame title.
  for (CView* v : m_views)
    if (CFrameWnd* f = v->GetParentFrame()) {
      f->SetTitleFromDocument();
      break;
    }
}

void CDocument::SetPathName(const std::string& path, bool addToMru) {
  m_strPathName = path;
  // Both separators count: "C:\data/run.txt" gives the folder "C:\data" and the title "run.txt". A
  // path with no separator becomes the whole title and leaves the dialog folder alone.
  std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) Ui().SetDialogFolder(path.substr(0, slash));
  SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
  if (addToMru && AfxGetApp()) AfxGetApp()->AddToRecentFileList(path);
}

void CDocument::AddView(CView* view) {
  // A null view or one already listed is ignored, so each view appears once.
  if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
  m_views.push_back(view);
  view->SetDocument(this);
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->SetDocument(nullptr);
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(false);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(const std::string& path) {
  // Opened through the platform's file, which opens for reading only.
  File f;
  // On failure the message shows errno's text, and the contents and modified flag stay as they
  // were.
  if (!f.Open(path, "rb")) {
    AfxMessageBox("Failed to open document.\n\n" + path + "\n" + std::strerror(errno),
                  MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  // The base only checks that the file opens; it reads nothing.
  f.Close();
  DeleteContents();
  SetModifiedFlag(false);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(const std::string&) {
  SetModifiedFlag(false);
  return TRUE;
}

void CDocument::OnCloseDocument() { DeleteContents(); }

BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  // An empty title shows as "Untitled".
  std::string name = m_strTitle.empty() ? std::string("Untitled") : m_strTitle;
  switch (AfxMessageBox("Save changes to " + name + "?", MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return FALSE;
    case IDYES:
      // Yes returns the save's own result. No, or any other answer, returns TRUE.
      return OnSaveDocument(m_strPathName);
    default:
      return TRUE;
  }
}

}  // namespace plat

/*
 * Runs the program and holds its application object. AfxWinMain builds the Qt application and then
 * calls InitInstance, the event loop, ExitInstance and CloseAllDocuments in that order; it needs
 * an application object already built, since that object's constructor sets the global pointer it
 * reads. The single-document template keeps one document and one frame across opens, and on a
 * failed step undoes only what that call created. Profile values and the recent-file list go to an
 * INI file when SetProfileFile accepted one, and otherwise to the platform settings store named by
 * the registry key (or the application name) and the application name.
 */
#include "platform/qt/WinApp.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <algorithm>

#include "platform/File.h"
#include "platform/UiServices.h"
#include "platform/qt/DialogFit.h"
#include "platform/qt/GLHost.h"
#include "platform/qt/Document.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/QtUi.h"
#include "platform/qt/View.h"

namespace plat {
namespace {

// Set by the CWinApp constructor; its destructor clears it only while it still points at that
// object.
CWinApp* g_app = nullptr;

QString ToQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CWinApp* AfxGetApp() { return g_app; }
CFrameWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

// ---- templates -----------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass,
                           const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId),
      m_pDocClass(docClass),
      m_pFrameClass(frameClass),
      m_pViewClass(viewClass) {}

CDocTemplate::~CDocTemplate() = default;

// The resource string holds newline-separated fields and `index` picks one: for "A\nB\nC", index 1
// strips "A\n" once and returns "B". An index past the last field gives an empty string, and index
// 0 or below gives the first field.
std::string CDocTemplate::GetDocString(int index) const {
  std::string s = LoadResourceString(m_nIDResource);
  for (int i = 0; i < index; ++i) {
    std::size_t nl = s.find('\n');
    if (nl == std::string::npos) return std::string();
    s = s.substr(nl + 1);
  }
  return s.substr(0, s.find('\n'));
}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The frame goes before the document it shows.
  delete m_pFrame;  // deletes its views, which leave the document
  delete m_pOnlyDoc;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string& path, BOOL makeVisible) {
  bool created = false;
  // An existing document is kept and reused; when SaveModified refuses, the open stops here and
  // the document stays as it was.
  if (m_pOnlyDoc) {
    if (!m_pOnlyDoc->SaveModified()) return nullptr;
  } else {
    CObject* obj = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    m_pOnlyDoc = dynamic_cast<CDocument*>(obj);
    // An object of the class that is not a CDocument is deleted and the open fails.
    if (!m_pOnlyDoc) {
      delete obj;
      return nullptr;
    }
    m_pOnlyDoc->SetDocTemplate(this);
    created = true;
  }
  bool frameCreated = false;
  if (!m_pFrame) {
    CObject* obj = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    auto* frame = dynamic_cast<CFrameWnd*>(obj);
    if (!frame) {
      delete obj;
      if (created) {
        delete m_pOnlyDoc;
        m_pOnlyDoc = nullptr;
      }
      return nullptr;
    }
    CCreateContext ctx;
    ctx.m_pNewViewClass = m_pViewClass;
    ctx.m_pCurrentDoc = m_pOnlyDoc;
    ctx.m_pNewDocTemplate = this;
    m_pFrame = frame;
    // The new frame becomes the main window before LoadFrame runs, and that is undone if loading
    // fails.
    if (CWinApp* app = AfxGetApp(); app && !app->m_pMainWnd) app->m_pMainWnd = frame;
    if (!frame->LoadFrame(m_nIDResource, &ctx)) {
      m_pFrame = nullptr;
      if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == frame) app->m_pMainWnd = nullptr;
      delete frame;
      if (created) {
        delete m_pOnlyDoc;
        m_pOnlyDoc = nullptr;
      }
      return nullptr;
    }
    frameCreated = true;
  }
  // Undoes only what this call made: a frame or document that existed before the call is left in
  // place.
  auto fail = [&]() -> CDocument* {
    if (frameCreated) {
      if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == m_pFrame) app->m_pMainWnd = nullptr;
      delete m_pFrame;
      m_pFrame = nullptr;
    }
    if (created) {
      delete m_pOnlyDoc;
      m_pOnlyDoc = nullptr;
    }
    return nullptr;
  };
  if (path.empty()) {
    if (!m_pOnlyDoc->OnNewDocument()) return fail();
    // The title is field 1 of the template's string, or "Untitled" when that field is empty.
    m_pOnlyDoc->SetTitle(GetDocString(1).empty() ? "Untitled" : GetDocString(1));
  } else {
    if (!m_pOnlyDoc->OnOpenDocument(path)) return fail();
    m_pOnlyDoc->SetPathName(path, true);
  }
  m_pFrame->InitialUpdateFrame(m_pOnlyDoc, makeVisible);
  return m_pOnlyDoc;
}

// ---- recent files --------------------------------------------------------------------

void CRecentFileList::Add(const std::string& path) {
  // Adding an existing name moves it to the front, and the list is cut to m_nSize. With size 4 and
  // [a,b,c,d], adding c gives [c,a,b,d]; adding e then gives [e,c,a,b].
  if (path.empty() || m_nSize <= 0) return;
  auto it = std::find(m_arrNames.begin(), m_arrNames.end(), path);
  if (it != m_arrNames.end()) m_arrNames.erase(it);
  m_arrNames.insert(m_arrNames.begin(), path);
  if (static_cast<int>(m_arrNames.size()) > m_nSize) m_arrNames.resize(m_nSize);
}

void CRecentFileList::Remove(int index) {
  if (index >= 0 && index < GetCount()) m_arrNames.erase(m_arrNames.begin() + index);
}

void CRecentFileList::ReadList(QSettings& s) {
  m_arrNames.clear();
  s.beginGroup("Recent File List");
  // Keys are File1 to FileN; empty or absent entries are skipped, so names after a gap move up.
  for (int i = 1; i <= m_nSize; ++i) {
    QString v = s.value(QString("File%1").arg(i)).toString();
    if (!v.isEmpty()) m_arrNames.push_back(v.toStdString());
  }
  s.endGroup();
}

void CRecentFileList::WriteList(QSettings& s) const {
  s.beginGroup("Recent File List");
  // Clears every key of the group first, so entries past the current count from a longer list do
  // not remain.
  s.remove("");
  for (int i = 0; i < GetCount(); ++i) s.setValue(QString("File%1").arg(i + 1), ToQ(m_arrNames[i]));
  s.endGroup();
}

// ---- CWinApp -------------------------------------------------------------------------

CWinApp::CWinApp(const char* appName) {
  g_app = this;
  m_pszAppName = appName ? appName : "";
  MapCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  MapCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
  MapCommand(ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
  MapCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](UINT id) { OnOpenRecentFile(id); });
  MapUpdateRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](CCmdUI* ui) {
    // Item i is enabled only while the list exists and holds more than i names.
    int i = static_cast<int>(ui->m_nID - ID_FILE_MRU_FILE1);
    ui->Enable(m_pRecentFileList && i < m_pRecentFileList->GetCount());
  });
  MapCommand(ID_APP_EXIT, [this] { OnAppExit(); });
}

CWinApp::~CWinApp() {
  m_templates.clear();
  if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() {
  // Settings are opened and written only when there is a recent-file list or a nonzero preview
  // page count.
  if (m_pRecentFileList || m_nNumPreviewPages != 0) {
    auto s = OpenSettings();
    if (m_pRecentFileList) m_pRecentFileList->WriteList(*s);
    if (m_nNumPreviewPages != 0) s->setValue("Settings/PreviewPages", m_nNumPreviewPages);
    s->sync();
  }
  return 0;
}

BOOL CWinApp::OnIdle(long) {
  if (m_pMainWnd) m_pMainWnd->UpdateAllCommandUI();
  // A command that told no page of its change of the event list (a store, a timer's step)
  // is followed here.
  if (m_pMainWnd)
    if (CDocument* doc = m_pMainWnd->GetActiveDocument()) doc->FollowList();
  // FALSE, in the class library's convention, asks for no further idle calls.
  return FALSE;
}

void CWinApp::SetRegistryKey(const std::string& key) { m_pszRegistryKey = key; }

namespace {
// Whether the file reads as a settings file: text lines that are blank, comments,
// "[section]" or "key=value", and nothing else.
bool LooksLikeSettings(const std::string& path) {
  plat::File f;
  if (!f.Open(path, "rt")) return false;
  std::string line;
  while (f.ReadLine(line)) {
    if (line.find('\0') != std::string::npos) return false;
    const auto a = line.find_first_not_of(" \t\r");
    // Blank lines and lines whose first non-blank character is ';' or '#' are allowed.
    if (a == std::string::npos || line[a] == ';' || line[a] == '#') continue;
    // A section line needs a ']' after its '['; any other line needs an '=' that is not its first
    // non-blank character, so "k=v" passes and "=v" fails.
    if (line[a] == '[' ? line.find(']', a) == std::string::npos
                       : line.find('=') == std::string::npos || line.find('=') == a)
      return false;
  }
  // A read error makes the file fail the check.
  return f.Error() == 0;
}
}  // namespace

BOOL CWinApp::SetProfileFile(const std::string& path) {
  const QFileInfo info(ToQ(path));
  // Only paths ending in ".ini" in any case are taken. A path that does not exist is accepted; one
  // that exists must be a regular file, not a symbolic link (even a dangling one), and must read
  // as settings.
  if (path.empty() || info.suffix().compare("ini", Qt::CaseInsensitive) != 0) return FALSE;
  if (info.exists() || info.isSymLink()) {
    if (!info.isFile() || info.isSymLink() || !LooksLikeSettings(path)) return FALSE;
  }
  m_profileFile = path;
  return TRUE;
}

std::unique_ptr<QSettings> CWinApp::OpenSettings() const {
  if (!m_profileFile.empty())
    return std::make_unique<QSettings>(ToQ(m_profileFile), QSettings::IniFormat);
  // Without a registry key the application name serves as the organization too.
  std::string org = m_pszRegistryKey.empty() ? m_pszAppName : m_pszRegistryKey;
  return std::make_unique<QSettings>(ToQ(org), ToQ(m_pszAppName));
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
  m_pRecentFileList = std::make_unique<CRecentFileList>(static_cast<int>(nMaxMRU));
  auto s = OpenSettings();
  m_pRecentFileList->ReadList(*s);
  m_nNumPreviewPages = s->value("Settings/PreviewPages", 0).toInt();
}

int CWinApp::GetProfileInt(const std::string& section, const std::string& entry, int def) const {
  bool ok = false;
  // An absent key or a value that does not convert to an int gives `def`.
  int v = OpenSettings()->value(ToQ(section + "/" + entry)).toInt(&ok);
  return ok ? v : def;
}

BOOL CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  auto s = OpenSettings();
  s->setValue(ToQ(section + "/" + entry), value);
  s->sync();
  // Succeeds only when the sync reports no error.
  return s->status() == QSettings::NoError;
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& def) const {
  QVariant v = OpenSettings()->value(ToQ(section + "/" + entry));
  // `def` is returned only when the key is absent; an empty stored value comes back as empty.
  return v.isValid() ? v.toString().toStdString() : def;
}

BOOL CWinApp::WriteProfileString(const std::string& section, const std::string& entry,
                                 const std::string& value) {
  auto s = OpenSettings();
  s->setValue(ToQ(section + "/" + entry), ToQ(value));
  s->sync();
  return s->status() == QSettings::NoError;
}

void CWinApp::CloseAllDocuments() {
  // Destroying the templates deletes the single-document template's frame and document; the main
  // window pointer is cleared first.
  m_pMainWnd = nullptr;
  m_templates.clear();
}

void CWinApp::AddDocTemplate(CDocTemplate* tmpl) {
  if (tmpl) m_templates.emplace_back(tmpl);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
  CDocTemplate* t = GetDocTemplate();
  return t ? t->OpenDocumentFile(path, TRUE) : nullptr;
}

void CWinApp::AddToRecentFileList(const std::string& path) {
  if (m_pRecentFileList) m_pRecentFileList->Add(path);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
  // Resets `info`; the first argument not starting with '-' becomes the file to open and later
  // ones are ignored. With no such argument the default shell command stays.
  info = CCommandLineInfo{};
  for (const std::string& a : m_args) {
    // Flags are not used; a leading '/' begins an absolute path here, not a flag.
    if (a.empty() || a[0] == '-') continue;
    if (info.m_strFileName.empty()) {
      info.m_strFileName = a;
      info.m_nShellCommand = CCommandLineInfo::FileOpen;
    }
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      // Runs File New through the command map; it counts as success only when a main window exists
      // afterwards.
      OnCmdMsg(ID_FILE_NEW, nullptr);
      return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(info.m_strFileName) != nullptr;
    default:
      return TRUE;
  }
}

void CWinApp::OnFileNew() {
  if (CDocTemplate* t = GetDocTemplate()) t->OpenDocumentFile(std::string(), TRUE);
}

void CWinApp::OnFileOpen() {
  FileDialogOptions o;
  o.open = true;
  o.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  o.filter = "All Files (*.*)|*.*||";
  if (auto path = Ui().FileDialog(o)) OpenDocumentFile(*path);
}

void CWinApp::OnFilePrintSetup() {
  QPageSetupDialog dlg(GetPrinter(), m_pMainWnd);
  dlg.exec();
}

BOOL CWinApp::OnOpenRecentFile(UINT id) {
  if (!m_pRecentFileList) return FALSE;
  int i = static_cast<int>(id - ID_FILE_MRU_FILE1);
  if (i < 0 || i >= m_pRecentFileList->GetCount()) return FALSE;
  std::string path = (*m_pRecentFileList)[i];
  // A recent file that fails to open is dropped from the list; the command still counts as
  // handled.
  if (!OpenDocumentFile(path)) m_pRecentFileList->Remove(i);
  return TRUE;
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd)
    m_pMainWnd->close();
  else
    QApplication::quit();
}

QPrinter* CWinApp::GetPrinter() {
  // Created on first use at high resolution and then reused, so print setup changes apply to later
  // jobs.
  if (!m_printer) m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return m_printer.get();
}

// ---- entry ---------------------------------------------------------------------------

int AfxWinMain(int argc, char** argv) {
  QApplication qapp(argc, argv);
  ForceCNumericLocale();
  // No dialog of the program reaches past the screen. Installed here, with the Qt
  // application: the application object is built before Qt exists.
  InstallDialogFitter();
  InstallFocusKeeper();
  QtServicesInstaller services;
  CWinApp* app = AfxGetApp();
  // Without an application object nothing else runs.
  if (!app) return 1;
  if (app->m_pszAppName.empty()) {
    std::string title = LoadResourceString(AFX_IDS_APP_TITLE);
    // The name falls back from the given name to the title resource, then argv[0], then "program".
    app->m_pszAppName = title.empty() ? std::string(argc > 0 ? argv[0] : "program") : title;
  }
  QApplication::setApplicationName(ToQ(app->m_pszAppName));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  app->SetCommandLine(std::move(args));
  int status = 0;
  if (app->InitInstance()) {
    QApplication::setQuitOnLastWindowClosed(true);
    status = QApplication::exec();
  }
  // ExitInstance runs even when InitInstance failed and the event loop never started.
  int exitStatus = app->ExitInstance();
  // Windows go before the Qt application does.
  app->CloseAllDocuments();
  // A nonzero event-loop status wins over ExitInstance's value.
  return status != 0 ? status : exitStatus;
}

}  // namespace plat

#include "platform/qt/QtUi.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimerEvent>
#include <QUrl>
#include <clocale>
#include <deque>
#include <memory>

#include "platform/FileSystem.h"
#include "platform/Runtime.h"
#include "platform/Strings.h"
#include "platform/qt/FrameWnd.h"
#include "platform/qt/QtDc.h"
#include "platform/qt/WinApp.h"

#ifdef TV_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>
#endif

namespace plat {
namespace {

QString ToQ(const std::string& s) { return QString::fromStdString(s); }

QWidget* DialogParent() {
  if (CFrameWnd* f = AfxGetMainWnd(); f && f->isVisible()) return f;
  return QApplication::activeWindow();
}

std::string AppTitle() {
  if (CWinApp* app = AfxGetApp(); app && !app->m_pszAppName.empty()) return app->m_pszAppName;
  return QApplication::applicationName().toStdString();
}

// Holds back input and timer events while the input probe looks at the queue.
class InputProbe : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        pressed = true;
        [[fallthrough]];
      case QEvent::KeyRelease:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
      case QEvent::ShortcutOverride:
        held.push_back({QPointer<QObject>(watched), std::unique_ptr<QEvent>(e->clone())});
        return true;
      case QEvent::Timer: {
        // One tick per timer is enough: ticks never pile up, however long the loop.
        const int id = static_cast<QTimerEvent*>(e)->timerId();
        for (const Held& h : held)
          if (h.target == watched && h.event->type() == QEvent::Timer &&
              static_cast<QTimerEvent*>(h.event.get())->timerId() == id)
            return true;
        held.push_back({QPointer<QObject>(watched), std::unique_ptr<QEvent>(e->clone())});
        return true;
      }
      case QEvent::MouseMove:
        return true;  // movement is no input that stops a loop
      default:
        return false;
    }
  }
  struct Held {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
  };
  bool pressed = false;
  std::deque<Held> held;
};

}  // namespace

// ---- locale --------------------------------------------------------------------------

void ForceCNumericLocale() {
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
}

// ---- UI services ---------------------------------------------------------------------

QtUiServices::QtUiServices() = default;
QtUiServices::~QtUiServices() {
  while (waitDepth_ > 0) EndWaitCursor();
}

int QtUiServices::MessageBox(const std::string& text, UINT type, const std::string& caption) {
  if (!qApp) return DefaultButton(type);
  QMessageBox box(DialogParent());
  box.setWindowTitle(ToQ(caption.empty() ? AppTitle() : caption));
  box.setText(DisplayText(text));
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  struct B {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<B> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_YESNOCANCEL:
      buttons = {
          {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      buttons = {{QMessageBox::Ok, IDOK}};
      break;
  }
  for (const B& b : buttons) box.addButton(b.button);
  const int def = DefaultButton(type);
  for (const B& b : buttons)
    if (b.id == def) box.setDefaultButton(b.button);
  // Escape (or closing the box) answers Cancel where there is one, else the only or
  // the "No" button, as Windows boxes do.
  for (const B& b : buttons)
    if (b.id == IDCANCEL) box.setEscapeButton(b.button);
  if (buttons.size() == 1) box.setEscapeButton(buttons[0].button);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const B& b : buttons)
    if (clicked == box.button(b.button)) return b.id;
  return buttons.size() == 1 ? IDOK : IDCANCEL;
}

void QtUiServices::MessageBeep(UINT) { QApplication::beep(); }

QString ConvertFileFilter(const std::string& filter) {
  QStringList parts;
  for (const FileFilter& f : ParseFileFilter(filter)) {
    QStringList pats;
    for (const std::string& p : f.patterns) pats << ToQ(p);
    QString desc = ToQ(f.description).trimmed();
    // The description often lists the patterns already ("Picture(*.wmf;*.emf)"); Qt
    // reads the patterns from the last parentheses, so they are given once, in its form.
    for (const QString& listed : {pats.join(';'), pats.join(' ')})
      if (desc.endsWith("(" + listed + ")")) {
        desc = desc.left(desc.size() - listed.size() - 2).trimmed();
        break;
      }
    parts << (desc.isEmpty() ? QString("(%1)").arg(pats.join(' '))
                             : QString("%1 (%2)").arg(desc, pats.join(' ')));
  }
  return parts.join(";;");
}

namespace {
// `path` with "." and `ext` appended when its name has no extension.
std::string WithExtension(const std::string& path, const std::string& ext) {
  if (ext.empty() || path.empty()) return path;
  std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.find('.') != std::string::npos) return path;
  return path + "." + ext;
}
}  // namespace

std::string ApplyDefaultExtension(const std::string& path, const std::string& defExt) {
  std::string ext = defExt;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return WithExtension(path, ext.substr(0, 3));
}

std::string FilterExtension(const QString& chosenFilter) {
  // The patterns stand in the last parentheses, or make up the whole filter.
  QString patterns = chosenFilter;
  const qsizetype open = chosenFilter.lastIndexOf('('), close = chosenFilter.lastIndexOf(')');
  if (open >= 0 && close > open) patterns = chosenFilter.mid(open + 1, close - open - 1);
  for (const QString& p : patterns.split(QRegularExpression("[\\s;]+"), Qt::SkipEmptyParts)) {
    if (!p.startsWith("*.")) continue;
    const QString ext = p.mid(2);
    if (ext.isEmpty() || ext.contains('*') || ext.contains('?') || ext.contains('.')) continue;
    return ext.toStdString();
  }
  return std::string();
}

namespace {

// A save dialog that asks one question before it closes on a file that is there (or is
// one the open experiment keeps): the program's own about a kept file (refused, or "replace
// what it holds?"), a plain "replace?" about any other. Qt's own question is off: it came
// before the program's and spoke of every file alike, and it looked at the name before the
// default extension was added. A refusal or a "No" leaves the dialog open for another name,
// as Qt's own question did.
class SaveFileDialog : public QFileDialog {
 public:
  SaveFileDialog(QWidget* parent, const QString& title, const FileDialogOptions& options,
                 UiServices& services)
      : QFileDialog(parent, title), options_(options), services_(services) {}

  // The path admitted, its default extension added; empty until the dialog is accepted.
  const std::string& Admitted() const { return admitted_; }

  void accept() override {
    const QStringList files = selectedFiles();
    const QString typed = files.isEmpty() ? QString() : files.front();
    // A folder is entered and a pattern filters the list, as the dialog does itself.
    if (acceptMode() != AcceptSave || typed.isEmpty() || QFileInfo(typed).isDir() || typed.contains('*') || typed.contains('?')) {
      QFileDialog::accept();
      return;
    }
    // A name typed without an extension takes the command's default one, or where it names
    // none, that of the filter chosen: a picture named "fault" is written as "fault.wmf",
    // in the format the user chose, not refused for its missing extension.
    const std::string path =
        options_.defExt.empty()
            ? WithExtension(typed.toStdString(), FilterExtension(selectedNameFilter()))
            : ApplyDefaultExtension(typed.toStdString(), options_.defExt);
    if (IsKeptFile(path)) {
      if (!AdmitSaveTarget(path, options_)) return;
    } else if (QFileInfo::exists(QString::fromStdString(path))) {
      if (services_.MessageBox(path + " already exists.\nDo you want to replace it?",
                          MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, std::string()) != IDYES)
        return;
    }
    admitted_ = path;
    QFileDialog::accept();
  }

 private:
  const FileDialogOptions& options_;
  UiServices& services_;
  std::string admitted_;
};

}  // namespace

std::optional<std::string> QtUiServices::FileDialog(const FileDialogOptions& o) {
  if (!qApp) return std::nullopt;
  SaveFileDialog dlg(DialogParent(), ToQ(o.title), o, *this);
  dlg.setAcceptMode(o.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(o.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  QString filter = ConvertFileFilter(o.filter);
  // An initial name such as "*.kv0" is a pattern, not a name: it filters the list
  // (where no filter does) and leaves the name field empty for the user's name.
  const bool pattern = o.fileName.find_first_of("*?") != std::string::npos;
  if (filter.isEmpty() && pattern) filter = ToQ(o.fileName);
  if (!filter.isEmpty()) dlg.setNameFilter(filter);
  // A name given for saving that names an existing file is confirmed whatever the caller
  // asked (an export typed over an event file would replace a recording that nothing else
  // keeps), once, by the dialog's own check above; a desktop's dialog would ask its own.
  if (!o.open) {
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  }
  if (!DialogFolder().empty() && o.fileName.find_first_of("/\\") == std::string::npos)
    dlg.setDirectory(ToQ(DialogFolder()));
  if (!o.fileName.empty() && !pattern) dlg.selectFile(ToQ(o.fileName));
  if (o.title.empty()) dlg.setWindowTitle(o.open ? "Open" : "Save As");
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  QStringList files = dlg.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  std::string path = o.open ? files.front().toStdString() : dlg.Admitted();
  if (path.empty()) return std::nullopt;
  if (std::size_t slash = path.find_last_of('/'); slash != std::string::npos)
    SetDialogFolder(path.substr(0, slash));
  return path;
}

std::optional<std::string> QtUiServices::BrowseFolder(const std::string& title) {
  if (!qApp) return std::nullopt;
  QString dir = QFileDialog::getExistingDirectory(DialogParent(), ToQ(title));
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

void QtUiServices::BeginWaitCursor() {
  if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
  ++waitDepth_;
}

void QtUiServices::EndWaitCursor() {
  if (waitDepth_ <= 0) return;
  --waitDepth_;
  if (qApp) QApplication::restoreOverrideCursor();
}

void QtUiServices::SetPaneText(int pane, const std::string& text, bool update) {
  CFrameWnd* f = AfxGetMainWnd();
  if (!f || !f->GetMessageBar()) return;
  f->GetMessageBar()->SetPaneText(pane, text, update);
}

bool QtUiServices::ProbeInput(bool handBack) {
  if (!qApp) return false;
  InputProbe probe;
  qApp->installEventFilter(&probe);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  qApp->removeEventFilter(&probe);
  // Hand back what was held, in order: it is handled once the caller's loop returns
  // to the event loop. Input used up to stop the loop is dropped; timer ticks go back.
  for (auto& h : probe.held)
    if (h.target && (handBack || h.event->type() == QEvent::Timer))
      QCoreApplication::postEvent(h.target, h.event.release());
  return probe.pressed;
}

bool QtUiServices::ChooseFont(LOGFONT* lf) {
  if (!lf || !qApp) return false;
  QFont initial(ToQ(SubstituteFontFace(lf->lfFaceName)));
  initial.setPixelSize(std::max(1, static_cast<int>(std::abs(lf->lfHeight))));
  initial.setWeight(
      static_cast<QFont::Weight>(std::clamp<int>(lf->lfWeight ? lf->lfWeight : 400, 100, 900)));
  initial.setItalic(lf->lfItalic != 0);
  bool ok = false;
  QFont f = QFontDialog::getFont(&ok, initial, DialogParent());
  if (!ok) return false;
  std::string face = f.family().toStdString();
  if (face == "Liberation Serif")
    face = "Times New Roman";
  else if (face == "Liberation Sans")
    face = "Arial";
  else if (face == "Liberation Mono")
    face = "Courier New";
  int px = f.pixelSize() > 0 ? f.pixelSize()
                             : static_cast<int>(std::lround(f.pointSizeF() * 96.0 / 72.0));
  lf->lfHeight = -px;
  lf->lfWeight = f.weight();
  lf->lfItalic = f.italic() ? 1 : 0;
  lf->lfUnderline = f.underline() ? 1 : 0;
  lf->lfStrikeOut = f.strikeOut() ? 1 : 0;
  std::snprintf(lf->lfFaceName, LF_FACESIZE, "%s", face.c_str());
  return true;
}

// ---- shell ---------------------------------------------------------------------------

bool QtShell::ShellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, int) {
  failure_.clear();
  auto fail = [this](std::string why) {
    failure_ = std::move(why);
    return false;
  };
  if (!verb.empty() && !EqualsNoCase(verb, "open"))
    return fail("the shell does not know the verb \"" + verb + "\"");
  if (file.empty()) return fail("no file was named");
  // A bare Windows program name is a program installed beside this one; a path (one the
  // user picked in a file dialog) names the program itself.
  const bool windowsName = EndsWithNoCase(file, ".exe");
  const bool bare = file.find_first_of("/\\") == std::string::npos;
  const QFileInfo named(ToQ(file));
  if (windowsName || (named.isExecutable() && !named.isDir())) {
    std::string program = file;
    if (windowsName && bare) {
      auto found = FindSiblingProgram(file);
      if (!found) return fail("it is not installed in this program's folder " + ProgramFolder());
      program = *found;
    } else if (windowsName) {
      const std::string path = ResolvePath(file);
      if (!FileExists(path)) {
        // "X.exe" of a Windows installation is "X" here.
        const QFileInfo at(ToQ(path));
        auto found =
            FindSiblingProgram(at.fileName().toStdString(), at.path().toStdString());
        if (!found) return fail("there is no such file");
        program = *found;
      } else {
        program = path;
      }
    }
    const QFileInfo info(ToQ(program));
    if (!info.isFile()) return fail("it is not a file");
    if (!info.isExecutable()) return fail("the file is not marked as a program that may be run");
    QProcess process;
    process.setProgram(ToQ(program));
    if (!parameters.empty()) process.setArguments({ToQ(parameters)});
    if (!process.startDetached()) return fail(process.errorString().toStdString());
    return true;
  }
  QUrl url =
      file.find("://") != std::string::npos ? QUrl(ToQ(file)) : QUrl::fromLocalFile(ToQ(file));
  if (QDesktopServices::openUrl(url)) return true;
  return fail("no program on this system opens it");
}

// ---- sound ---------------------------------------------------------------------------

struct QtSoundPlayer::Impl {
#ifdef TV_HAVE_QT_MULTIMEDIA
  struct Playing {
    std::unique_ptr<QByteArray> data;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QAudioSink> sink;
  };
  std::vector<std::unique_ptr<Playing>> async;
#endif
};

QtSoundPlayer::QtSoundPlayer() : impl_(std::make_unique<Impl>()) {}
QtSoundPlayer::~QtSoundPlayer() = default;

#ifdef TV_HAVE_QT_MULTIMEDIA
namespace {

// The PCM part of a RIFF WAVE file: format and sample bytes; false when unreadable.
bool ParseWav(const std::vector<BYTE>& wav, QAudioFormat* fmt, std::size_t* offset,
              std::size_t* size) {
  auto u32 = [&](std::size_t i) {
    return static_cast<std::uint32_t>(wav[i] | (wav[i + 1] << 8) | (wav[i + 2] << 16) |
                                      (static_cast<std::uint32_t>(wav[i + 3]) << 24));
  };
  auto u16 = [&](std::size_t i) { return static_cast<std::uint16_t>(wav[i] | (wav[i + 1] << 8)); };
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
      std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
    return false;
  bool haveFmt = false;
  std::size_t pos = 12;
  while (pos + 8 <= wav.size()) {
    std::uint32_t len = u32(pos + 4);
    std::size_t body = pos + 8;
    if (body + len > wav.size()) len = static_cast<std::uint32_t>(wav.size() - body);
    if (std::memcmp(wav.data() + pos, "fmt ", 4) == 0 && len >= 16) {
      if (u16(body) != 1) return false;  // PCM only
      fmt->setChannelCount(u16(body + 2));
      fmt->setSampleRate(static_cast<int>(u32(body + 4)));
      int bits = u16(body + 14);
      if (bits == 8)
        fmt->setSampleFormat(QAudioFormat::UInt8);
      else if (bits == 16)
        fmt->setSampleFormat(QAudioFormat::Int16);
      else if (bits == 32)
        fmt->setSampleFormat(QAudioFormat::Int32);
      else
        return false;
      haveFmt = true;
    } else if (std::memcmp(wav.data() + pos, "data", 4) == 0 && haveFmt) {
      *offset = body;
      *size = len;
      return true;
    }
    pos = body + len + (len & 1);
  }
  return false;
}

}  // namespace
#endif

void QtSoundPlayer::Play(const std::vector<BYTE>& wav, bool async) {
#ifdef TV_HAVE_QT_MULTIMEDIA
  if (wav.empty() || !qApp) return;
  QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;
  QAudioFormat fmt;
  std::size_t offset = 0, size = 0;
  if (!ParseWav(wav, &fmt, &offset, &size) || !device.isFormatSupported(fmt)) return;
  // Finished asynchronous sounds are let go.
  std::erase_if(impl_->async, [](const std::unique_ptr<Impl::Playing>& p) {
    return p->sink->state() == QAudio::IdleState || p->sink->state() == QAudio::StoppedState;
  });
  auto p = std::make_unique<Impl::Playing>();
  p->data = std::make_unique<QByteArray>(reinterpret_cast<const char*>(wav.data() + offset),
                                         static_cast<qsizetype>(size));
  p->buffer = std::make_unique<QBuffer>(p->data.get());
  p->buffer->open(QIODevice::ReadOnly);
  p->sink = std::make_unique<QAudioSink>(device, fmt);
  p->sink->start(p->buffer.get());
  if (p->sink->error() != QAudio::NoError) return;
  if (async) {
    impl_->async.push_back(std::move(p));
    return;
  }
  // Synchronous: wait until the sound has ended, handling no user input meanwhile.
  const double seconds =
      static_cast<double>(size) / std::max(1, fmt.bytesPerFrame() * fmt.sampleRate());
  QEventLoop loop;
  QObject::connect(p->sink.get(), &QAudioSink::stateChanged, &loop, [&loop](QAudio::State s) {
    if (s == QAudio::IdleState || s == QAudio::StoppedState) loop.quit();
  });
  QTimer::singleShot(static_cast<int>(seconds * 1000) + 1000, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  p->sink->stop();
#else
  (void)wav;
  (void)async;
#endif
}

// ---- installer -----------------------------------------------------------------------

QtServicesInstaller::QtServicesInstaller() {
  InstallUi(&ui_);
  InstallShell(&shell_);
  InstallSoundPlayer(&sound_);
}

QtServicesInstaller::~QtServicesInstaller() {
  InstallUi(nullptr);
  InstallShell(nullptr);
  InstallSoundPlayer(nullptr);
}

}  // namespace plat

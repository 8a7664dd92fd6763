#include "platform/qt/QtUi.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/qt/Framework.h"
#include "platform/qt/testing/QtTestApp.h"

namespace plat {
namespace {

class QtUiTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApp(); }
};

TEST_F(QtUiTest, FileFiltersAndDefaultExtensions) {
  struct {
    const char* mfc;
    const char* qt;
  } filters[] = {
      // Patterns the description lists already are shown once.
      {"Tremvia File(*.pad;*.wav;*.aew)|*.pad;*.wav;*.aew|", "Tremvia File (*.pad *.wav *.aew)"},
      {"Picture(*.wmf;*.emf;*.bmp)|*.wmf;*.emf;*.bmp||", "Picture (*.wmf *.emf *.bmp)"},
      {"(*.mfr)|*.mfr|", "(*.mfr)"},
      {"Seg2 File(*.sg2)|*.sg2|Text(*.txt)|*.txt|", "Seg2 File (*.sg2);;Text (*.txt)"},
      {"Data (*.dat)|*.dat;*.txt|", "Data (*.dat) (*.dat *.txt)"},
      {"Text|*.txt|All|*.*||", "Text (*.txt);;All (*.*)"},
      {"", ""},
  };
  for (const auto& f : filters) EXPECT_EQ(ConvertFileFilter(f.mfc).toStdString(), f.qt) << f.mfc;
  struct {
    const char* path;
    const char* defExt;
    const char* out;
  } exts[] = {
      {"/d/out", "txt", "/d/out.txt"},
      {"/d/out", "dat file", "/d/out.dat"},  // the first three characters only
      {"/d/out.csv", "txt", "/d/out.csv"},
      {"/d.x/out", "txt", "/d.x/out.txt"},
      {"/d/out", "", "/d/out"},
  };
  for (const auto& e : exts) EXPECT_EQ(ApplyDefaultExtension(e.path, e.defExt), e.out) << e.path;
}

// A save dialog's initial name that is a pattern ("*.kv0") leaves the name field empty;
// a real name is offered as it is.
TEST_F(QtUiTest, SaveDialogsOfferNamesNotPatterns) {
  QtUiServices ui;
  for (const auto& [initial, shown] :
       {std::pair{"*.kv0", ""}, std::pair{"*.kvp;*.kv0", ""}, std::pair{"rates.kv0", "rates.kv0"}}) {
    SCOPED_TRACE(initial);
    FileDialogOptions o;
    o.open = false;
    o.fileName = initial;
    o.defExt = "kv0";
    o.filter = "(*.kv0)|*.kv0||";
    QString name = "not shown";
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dlg) return;
      if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit")) name = edit->text();
      dlg->reject();
    });
    EXPECT_FALSE(ui.FileDialog(o).has_value());
    EXPECT_EQ(name.toStdString(), shown);
  }
}

// A name typed for saving that names an existing file is confirmed, even where the command
// asked for no confirmation: an export over an event file replaced the recording unasked.
TEST_F(QtUiTest, SavingOverAnExistingFileIsConfirmed) {
  const std::string path = std::string(TV_TEST_TMPDIR) + "/existing.WAV";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("recording", f);
    std::fclose(f);
  }
  QtUiServices ui;
  FileDialogOptions o;
  o.open = false;
  o.flags = 0;  // no overwrite prompt asked for
  o.fileName = path;
  QString asked;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    QTimer::singleShot(100, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
      }
      QTimer::singleShot(100, [] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
      });
    });
    if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit"))
      QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_FALSE(ui.FileDialog(o).has_value());
  EXPECT_TRUE(asked.contains("existing.WAV")) << asked.toStdString();
}

// A name typed over a file in the save dialog meets one question before anything is
// written: the program's own about a file the open experiment keeps (a refusal, or what
// would be lost), a plain "replace?" about any other existing file, the default
// extension added first. Qt's own "already exists" came before the program's question (two
// questions, the first as if any file could be replaced) and missed the name with its
// extension. A refusal or a "No" leaves the dialog open for another name.
TEST_F(QtUiTest, SavingOverAFileAsksOneQuestion) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/save-one-question";
  QDir().mkpath(QString::fromStdString(dir));
  for (const char* name : {"plain.dat", "000002.WAV", "list.pk1", "rates.kv0"}) {
    QFile f(QString::fromStdString(dir + "/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept bytes");
  }
  struct Keeper : KeptFiles {
    std::string dir;
    std::optional<KeptFile> Kept(const std::string& path) const override {
      if (path == dir + "/000002.WAV") return KeptFile{"one of the experiment's event files", "", ""};
      if (path == dir + "/list.pk1") return KeptFile{"the experiment's peak list", "peak list", "6000 peaks"};
      return std::nullopt;
    }
  } keeper;
  keeper.dir = dir;
  RegisterKeptFiles(&keeper);
  struct {
    const char* typed;
    const char* kind;
    bool yes;               // the answer to the question
    const char* asked;      // what the one question says (empty: none asked)
    const char* saved;      // the path returned (empty: none)
    bool open = false;      // an Open dialog: a file chosen to read is no question
  } cases[] = {
      {"plain.dat", "", true, "plain.dat already exists", "plain.dat"},
      {"plain.dat", "", false, "plain.dat already exists", ""},
      {"rates", "", true, "rates.kv0 already exists", "rates.kv0"},
      {"new.dat", "", true, "", "new.dat"},
      {"000002.WAV", "", true, "is one of the experiment's event files: it is not replaced", ""},
      {"list.pk1", "peak list", true, "Replace its 6000 peaks", "list.pk1"},
      {"list.pk1", "peak list", false, "Replace its 6000 peaks", ""},
      {"000002.WAV", "", true, "", "000002.WAV", true},
  };
  QtUiServices ui;
  UiServices* before = InstallUi(&ui);  // the program's own questions, in real boxes
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.yes ? " yes" : " no") + (c.open ? " open" : ""));
    FileDialogOptions o;
    o.open = c.open;
    o.fileName = dir + "/any.dat";
    o.defExt = std::string(c.typed) == "rates" ? "kv0" : "";
    o.saveKind = c.kind;
    QStringList asked;
    bool typed = false, openAfterAnswer = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        asked << box->text();
        if (QAbstractButton* b = box->button(c.yes ? QMessageBox::Yes : QMessageBox::No))
          b->click();
        else
          QTest::keyClick(box, Qt::Key_Return);
      } else if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        if (!typed && edit) {
          typed = true;
          edit->setText(c.typed);
          // From its own timer: the question runs its loop inside this key's handling, and
          // a timer is not fired again while it is being handled.
          QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
        } else {
          openAfterAnswer = true;
          dlg->reject();
        }
      }
    });
    driver.start(50);
    const std::optional<std::string> saved = ui.FileDialog(o);
    driver.stop();
    ASSERT_LE(asked.size(), 1) << asked.join(" | ").toStdString();
    if (*c.asked) {
      ASSERT_EQ(asked.size(), 1);
      EXPECT_TRUE(asked.front().contains(c.asked)) << asked.front().toStdString();
    } else {
      EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
    }
    EXPECT_EQ(saved.value_or(""), *c.saved ? dir + "/" + c.saved : std::string());
    EXPECT_EQ(openAfterAnswer, !*c.saved) << "a refusal or No leaves the dialog for another name";
  }
  InstallUi(before);
  UnregisterKeptFiles(&keeper);
  QFile f(QString::fromStdString(dir + "/000002.WAV"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("kept bytes"));
}

// A name typed without an extension in a save dialog whose command names no default one
// takes the extension of the filter chosen, as save dialogs do: "Export Picture..." refused
// a picture named "fault" as a format it could not write.
TEST_F(QtUiTest, ANameWithoutExtensionTakesTheChosenFiltersOne) {
  struct {
    const char* qt;
    const char* ext;
  } filters[] = {{"Picture (*.wmf *.emf *.bmp)", "wmf"},
                 {"Text (*.txt)", "txt"},
                 {"(*.mfr)", "mfr"},
                 {"Image (*.jpeg;*.png)", "jpeg"},
                 {"All (*.*)", ""},
                 {"*", ""},
                 {"", ""}};
  for (const auto& f : filters) EXPECT_EQ(FilterExtension(f.qt), f.ext) << f.qt;

  const std::string dir = std::string(TV_TEST_TMPDIR) + "/save-filter-extension";
  QDir().mkpath(QString::fromStdString(dir));
  struct {
    const char* filter;
    int chosen;  // the filter chosen in the dialog
    const char* defExt;
    const char* typed;
    const char* saved;
  } cases[] = {
      {"Picture(*.wmf;*.emf;*.bmp)|*.wmf;*.emf;*.bmp||", 0, "", "fault", "fault.wmf"},
      {"Picture(*.wmf;*.emf;*.bmp)|*.wmf;*.emf;*.bmp||", 0, "", "fault.emf", "fault.emf"},
      {"Seg2 File(*.sg2)|*.sg2|Text(*.txt)|*.txt|", 1, "", "fault", "fault.txt"},
      {"Text|*.txt|All|*.*||", 1, "", "fault", "fault"},
      {"(*.kv0)|*.kv0||", 0, "dat", "fault", "fault.dat"},  // the command's own wins
  };
  QtUiServices ui;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.typed);
    FileDialogOptions o;
    o.open = false;
    o.filter = c.filter;
    o.defExt = c.defExt;
    o.fileName = dir + "/any";
    bool typed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dlg) return;
      auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
      if (typed || !edit) {
        dlg->reject();
        return;
      }
      typed = true;
      dlg->selectNameFilter(dlg->nameFilters().value(c.chosen));
      edit->setText(c.typed);
      QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
    });
    driver.start(50);
    const std::optional<std::string> saved = ui.FileDialog(o);
    driver.stop();
    EXPECT_EQ(saved.value_or(""), dir + "/" + c.saved);
  }
}

// Answers the next modal box with a key press (Return = its default button).
void PressInNextBox(int key, QMessageBox::Icon* icon = nullptr, QString* title = nullptr) {
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (icon) *icon = box->icon();
    if (title) *title = box->windowTitle();
    QTest::keyClick(box, static_cast<Qt::Key>(key));
  });
}

TEST_F(QtUiTest, MessageBoxesAnswerWithTheClassLibraryIds) {
  QtUiServices ui;
  QApplication::setApplicationName("Tremvia");
  struct {
    UINT type;
    int key;
    int answer;
  } cases[] = {
      {MB_OK, Qt::Key_Return, IDOK},
      {MB_OK, Qt::Key_Escape, IDOK},
      {MB_OKCANCEL, Qt::Key_Return, IDOK},
      {MB_OKCANCEL, Qt::Key_Escape, IDCANCEL},
      {MB_YESNO, Qt::Key_Return, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, Qt::Key_Return, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, Qt::Key_Return, IDCANCEL},
      {MB_YESNOCANCEL, Qt::Key_Escape, IDCANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " key " << c.key);
    PressInNextBox(c.key);
    EXPECT_EQ(ui.MessageBox("Are you sure?", c.type, ""), c.answer);
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  PressInNextBox(Qt::Key_Return, &icon, &title);
  ui.MessageBox("Failed on creating file!", MB_OK | MB_ICONEXCLAMATION, "");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(title.toStdString(), "Tremvia");
}

class KeySink : public QWidget {
 public:
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
  std::vector<int> keys;
};

class TickView : public CView {
 public:
  void OnTimer(UINT) override { ++ticks; }
  int ticks = 0;
};

// The probe reports a key or mouse press without handling it (nor a timer tick that
// comes due meanwhile); both are handled once the busy loop gives control back.
TEST_F(QtUiTest, InputProbeNotesPressesAndDefersThem) {
  QtUiServices ui;
  KeySink sink;
  sink.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink));
  EXPECT_FALSE(ui.GetInputState());

  QCoreApplication::postEvent(
      &sink, new QMouseEvent(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier));
  EXPECT_FALSE(ui.GetInputState());  // movement is no input that stops a loop

  TickView ticker;
  ticker.SetTimer(7, 1);
  QTest::qWait(5);
  const int ticks = ticker.ticks;
  QTest::qSleep(10);
  QCoreApplication::postEvent(&sink, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
  EXPECT_TRUE(ui.GetInputState());
  EXPECT_TRUE(sink.keys.empty());
  EXPECT_EQ(ticker.ticks, ticks);
  // A loop that polls on: the press stays pending, ticks do not pile up.
  for (int i = 0; i < 5; ++i) {
    QTest::qSleep(3);
    EXPECT_TRUE(ui.GetInputState());
  }
  EXPECT_EQ(ticker.ticks, ticks);
  ticker.KillTimer(7);
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.keys, std::vector<int>{Qt::Key_A});
  EXPECT_LE(ticker.ticks, ticks + 1);
}

// Taken input stops the loop and is used up: the key typed ahead reaches no widget.
TEST_F(QtUiTest, TakenInputIsUsedUp) {
  QtUiServices ui;
  KeySink sink;
  sink.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink));
  TickView ticker;
  ticker.SetTimer(7, 1);
  QTest::qWait(5);
  const int ticks = ticker.ticks;
  QTest::qSleep(10);
  QCoreApplication::postEvent(&sink, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
  QCoreApplication::postEvent(&sink, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier));
  EXPECT_TRUE(ui.TakeInput());
  EXPECT_FALSE(ui.TakeInput());
  ticker.KillTimer(7);
  QCoreApplication::processEvents();
  EXPECT_TRUE(sink.keys.empty());
  EXPECT_LE(ticker.ticks, ticks + 1);
}

TEST_F(QtUiTest, StatusPaneTextAndWaitCursor) {
  CWinApp app("Tremvia");
  QtServicesInstaller installed;
  auto* frame = new CFrameWnd;
  app.m_pMainWnd = frame;
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(frame));
  const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR};
  ASSERT_TRUE(bar.SetIndicators(panes, 2));
  bar.SetPaneInfo(1, ID_SEPARATOR, SBPS_NORMAL, 200);
  frame->show();
  Ui().SetPaneText(0, "Loading 12/100", true);
  Ui().SetPaneText(1, "x = 3.5", false);
  EXPECT_EQ(bar.GetPaneText(0), "Loading 12/100");
  EXPECT_EQ(bar.GetPaneText(1), "x = 3.5");
  // Bytes that are no UTF-8 are shown as Windows-1252 ("\xB0" is a degree sign).
  Ui().SetPaneText(1, "Az 45\xB0", false);
  EXPECT_EQ(bar.Pane(1)->text(), QString::fromUtf8("Az 45\u00B0"));
  EXPECT_EQ(bar.Pane(1)->width(), 200);

  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    CWaitCursor outer;
    { CWaitCursor inner; }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  app.m_pMainWnd = nullptr;
  delete frame;
}

// Programs start detached and report only whether they could be started; a Windows
// program name is looked for beside the program.
TEST_F(QtUiTest, ShellStartsProgramsAndRefusesOtherVerbs) {
  QtShell shell;
  EXPECT_TRUE(shell.ShellExecute("open", "/bin/true", "a;00001;00002;", SW_SHOW));
  EXPECT_EQ(shell.LastFailure(), "");
  EXPECT_FALSE(shell.ShellExecute("open", "NoSuchHelper_Quintar.exe", "", SW_SHOW));
  EXPECT_NE(shell.LastFailure().find("not installed in this program's folder"), std::string::npos)
      << shell.LastFailure();
  EXPECT_FALSE(shell.ShellExecute("print", "/bin/true", "", SW_SHOW));
  EXPECT_NE(shell.LastFailure(), "");
  EXPECT_FALSE(shell.ShellExecute("open", "", "", SW_SHOW));
  EXPECT_NE(shell.LastFailure(), "");
}

// A Windows program picked by its path in a file dialog is that program, wherever it lies:
// started with its parameters when it can run, else refused with the reason.
TEST_F(QtUiTest, ShellStartsTheProgramAPathNamesOrSaysWhyNot) {
  const QString dir = QDir(TV_TEST_TMPDIR).filePath("picked_program");
  QDir(dir).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(dir));
  const std::string folder = dir.toStdString();
  const std::string out = folder + "/args.txt";
  auto write = [&](const std::string& name, const std::string& text, bool runnable) {
    QFile f(QString::fromStdString(folder + "/" + name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.c_str());
    f.close();
    if (runnable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  };
  const std::string script =
      "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n";
  write("HypoDD_Quintar.exe", script, true);
  write("Copied.exe", "MZ not runnable here", false);
  write("Sylvor_AE", script, true);  // "X.exe" of a Windows installation is "X" here

  QtShell shell;
  auto started = [&](const std::string& path, const std::string& parameters) {
    QFile::remove(QString::fromStdString(out));
    if (!shell.ShellExecute("open", path, parameters, SW_SHOW)) return std::string("refused");
    for (int i = 0; i < 500 && !QFile::exists(QString::fromStdString(out)); ++i) QTest::qWait(10);
    QFile f(QString::fromStdString(out));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("no output");
  };
  EXPECT_EQ(started(folder + "/HypoDD_Quintar.exe", ""), "0|");
  EXPECT_EQ(started(folder + "/Sylvor_AE.exe", "p.txt;00001;00099;"), "1|p.txt;00001;00099;|");

  const struct {
    std::string path, why;
  } refused[] = {
      {folder + "/Copied.exe", "not marked as a program"},
      {folder + "/Missing.exe", "no such file"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(shell.ShellExecute("open", r.path, "", SW_SHOW)) << r.path;
    EXPECT_NE(shell.LastFailure().find(r.why), std::string::npos) << shell.LastFailure();
  }
  QDir(dir).removeRecursively();
}

// Without an audio device (or with bytes that are no WAV file) playing does nothing
// and returns; a real sound returns once played.
TEST_F(QtUiTest, SoundPlaysQuietlyOrNotAtAll) {
  QtSoundPlayer player;
  std::vector<BYTE> wav = {'R',  'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                           't',  ' ',  16,  0,   0, 0, 1,  0, 1,   0,   0x40, 0x1F, 0,   0,
                           0x80, 0x3E, 0,   0,   2, 0, 16, 0, 'd', 'a', 't',  'a'};
  const std::uint32_t samples = 400;  // 50 ms at 8000 Hz
  for (int i = 0; i < 4; ++i) wav.push_back(static_cast<BYTE>(((samples * 2) >> (8 * i)) & 0xFF));
  wav.resize(wav.size() + samples * 2, 0);
  QElapsedTimer clock;
  clock.start();
  player.Play({}, false);
  player.Play({1, 2, 3, 4, 5}, false);
  player.Play(wav, false);
  player.Play(wav, true);
  EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(QtUiTest, ClipboardRoundTrips) {
  // A 3 x 2 picture with distinct pixels.
  QImage img(3, 2, QImage::Format_RGB32);
  const QRgb px[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0xFFFFFF, 0x000000}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img.setPixel(x, y, px[y][x] | 0xFF000000u);
  MemBlock dib = ImageToPackedDib(img);
  ASSERT_TRUE(SetClipboardDib(dib));
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->hasFormat("image/png"));
  ASSERT_TRUE(m->hasFormat("image/bmp"));
  QImage bmp;
  ASSERT_TRUE(bmp.loadFromData(m->data("image/bmp"), "BMP"));
  EXPECT_EQ(bmp.convertToFormat(QImage::Format_RGB32), img);
  MemBlock back = GetClipboardDib();
  EXPECT_EQ(PackedDibToImage(back.data(), back.Size()), img);

  const std::vector<BYTE> emf = {1, 0, 0, 0, 'E', 'M', 'F'};
  ASSERT_TRUE(SetClipboardEnhMetafile(emf, dib));
  EXPECT_EQ(GetClipboardEnhMetafile(), emf);
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));

  ASSERT_TRUE(SetClipboardText("1\t2.5\n3\t4"));
  EXPECT_EQ(GetClipboardText(), std::optional<std::string>("1\t2.5\n3\t4"));
  EXPECT_TRUE(GetClipboardEnhMetafile().empty());
}

}  // namespace
}  // namespace plat

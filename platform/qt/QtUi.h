// The Qt implementations of the platform's user-interface services, shell and sound
// player, installed by the program at start (AfxWinMain does it).
#pragma once
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "platform/Shell.h"
#include "platform/SoundPlayer.h"
#include "platform/UiServices.h"

class QEvent;

namespace plat {

class QtUiServices : public UiServices {
 public:
  QtUiServices();
  ~QtUiServices() override;

  // Boxes with the class library's buttons, icon and default button; the caption is
  // the application's title when empty.
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override;
  void MessageBeep(UINT type) override;
  std::optional<std::string> FileDialog(const FileDialogOptions& options) override;
  std::optional<std::string> BrowseFolder(const std::string& title) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // Into the main frame's status bar; with `update` only that pane is repainted.
  void SetPaneText(int pane, const std::string& text, bool update) override;
  // Looks at the pending events without running the program's handlers: key and
  // mouse-button presses are noted and held back (with the timer ticks that arrive
  // meanwhile) and posted again, so they are handled once the busy loop returns.
  bool GetInputState() override { return ProbeInput(true); }
  bool TakeInput() override { return ProbeInput(false); }
  bool ChooseFont(LOGFONT* lf) override;

  int WaitCursorDepth() const { return waitDepth_; }

 private:
  // Runs the events waiting, holding input; the input is handed back when `handBack`.
  bool ProbeInput(bool handBack);
  int waitDepth_ = 0;
};

// Converts "desc|pat;pat|desc|pat||" into Qt's "desc (pat pat);;desc (pat)".
QString ConvertFileFilter(const std::string& filter);
// The path a save dialog returns after the default-extension rule: a name without an
// extension gets "." and the first three characters of `defExt`.
std::string ApplyDefaultExtension(const std::string& path, const std::string& defExt);
// The extension a save dialog gives a name typed without one when the command names no
// default extension: the first plain extension of the filter chosen in the dialog (Qt's
// "Picture (*.wmf *.emf *.bmp)" gives "wmf"); empty for a filter of any file ("*.*", "*").
std::string FilterExtension(const QString& chosenFilter);

// Programs are started detached (a bare "X.exe" found as a sibling program, a path as the
// program it names), documents and addresses opened with the desktop's viewer.
class QtShell : public Shell {
 public:
  bool ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                    int showCmd) override;
  std::string LastFailure() const override { return failure_; }

 private:
  std::string failure_;
};

// Plays WAV bytes through Qt Multimedia; quietly nothing without an audio device.
class QtSoundPlayer : public SoundPlayer {
 public:
  QtSoundPlayer();
  ~QtSoundPlayer() override;
  void Play(const std::vector<BYTE>& wav, bool async) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Installs the three services above (kept alive until program end) and restores the
// defaults on destruction.
class QtServicesInstaller {
 public:
  QtServicesInstaller();
  ~QtServicesInstaller();

 private:
  QtUiServices ui_;
  QtShell shell_;
  QtSoundPlayer sound_;
};

// Numbers in the C locale whatever the user's locale, for the C library and for Qt.
void ForceCNumericLocale();

}  // namespace plat

// UI services that take the place of the installed ones while they live and pass every
// call on to them: a command installs one (a derived class that overrides what it needs
// to note, such as the message boxes shown) around callees that speak through the UI
// services, and reads afterwards what they said.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/UiServices.h"

class CForwardingUi : public plat::UiServices {
 public:
  CForwardingUi() : inner_(plat::Ui()), previous_(plat::InstallUi(this)) {}
  ~CForwardingUi() override { plat::InstallUi(previous_); }
  CForwardingUi(const CForwardingUi&) = delete;
  CForwardingUi& operator=(const CForwardingUi&) = delete;

  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    return inner_.MessageBox(text, type, caption);
  }
  void MessageBeep(UINT type) override { inner_.MessageBeep(type); }
  std::optional<std::string> FileDialog(const plat::FileDialogOptions& options) override {
    return inner_.FileDialog(options);
  }
  std::optional<std::string> BrowseFolder(const std::string& title) override {
    return inner_.BrowseFolder(title);
  }
  void BeginWaitCursor() override { inner_.BeginWaitCursor(); }
  void EndWaitCursor() override { inner_.EndWaitCursor(); }
  void SetPaneText(int pane, const std::string& text, bool update) override {
    inner_.SetPaneText(pane, text, update);
  }
  bool GetInputState() override { return inner_.GetInputState(); }
  bool TakeInput() override { return inner_.TakeInput(); }
  bool ChooseFont(LOGFONT* lf) override { return inner_.ChooseFont(lf); }

 private:
  plat::UiServices& inner_;
  plat::UiServices* previous_;
};

// Forwarding UI services that count the message boxes shown while they live: tell a caller
// whether a callee (a reader refusing a file, naming the file, the field and the value it
// cannot use) has said in its own box why, so that no second box repeats only that.
class CBoxCounter : public CForwardingUi {
 public:
  int Boxes() const { return boxes_; }
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    ++boxes_;
    return CForwardingUi::MessageBox(text, type, caption);
  }

 private:
  int boxes_ = 0;
};

// Holds the boxes of OK alone that a callee shows while it lives: what they said, for a
// box or account of the caller's own, or shown after all on Release.
class BoxesHeld : public CForwardingUi {
 public:
  ~BoxesHeld() override { Release(); }
  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    if ((type & 0x0F) != MB_OK) return CForwardingUi::MessageBox(text, type, caption);
    held_.push_back({text, type, caption});
    return IDOK;
  }
  std::string Said() const {
    std::string out;
    for (const Box& b : held_) out += (out.empty() ? "" : "\n") + b.text;
    return out;
  }
  void Release() {
    std::vector<Box> boxes;
    boxes.swap(held_);
    for (const Box& b : boxes) CForwardingUi::MessageBox(b.text, b.type, b.caption);
  }
  // Said in the caller's own box or account: not shown again.
  void Drop() { held_.clear(); }

 private:
  struct Box {
    std::string text;
    UINT type;
    std::string caption;
  };
  std::vector<Box> held_;
};

// The installed UI services while it lives, noting the last message box shown: the store's
// gate says in a box why it refused (or asks first), and the command that stored says the
// outcome again in one line where the user looks after each event.
class LastBox : public CForwardingUi {
 public:
  // The first line of the last box's text, and of a question what it was answered; empty
  // when none was shown.
  std::string Said() const {
    if (text_.empty()) return text_;
    return text_.substr(0, text_.find('\n')) + (question_ ? answeredYes_ ? " (Yes)" : " (No)" : "");
  }

  int MessageBox(const std::string& text, UINT type, const std::string& caption) override {
    const int answer = CForwardingUi::MessageBox(text, type, caption);
    text_ = text;
    question_ = (type & MB_TYPEMASK) != MB_OK;
    answeredYes_ = answer == IDYES || answer == IDOK;
    return answer;
  }

 private:
  std::string text_;
  bool question_ = false;
  bool answeredYes_ = false;
};

// The installed UI services while it lives, noting what a callee said in the status pane
// (the store's gate says there what it took off a record it stored), so that the command's
// own words after it carry it on instead of replacing it.
class PaneNotes : public CForwardingUi {
 public:
  // What was said, "; " before each note; empty when nothing was.
  std::string Said() const {
    std::string out;
    for (const std::string& t : texts_) out += "; " + t;
    return out;
  }
  void SetPaneText(int pane, const std::string& text, bool update) override {
    if (pane == 0) texts_.push_back(text);
    CForwardingUi::SetPaneText(pane, text, update);
  }

 private:
  std::vector<std::string> texts_;
};

/*
 * Test double of the program's dialog and status services: it installs itself when built and puts
 * the previous service back when destroyed. A test queues expectations in order, and each message
 * box, file dialog or folder dialog consumes the expectation at the head of that queue only when
 * its kind matches and its text contains the pattern. Every prompt shown is recorded with the
 * answer it got. Wait-cursor calls are counted as a depth, and GetInputState counts polls so that
 * it can report input at one chosen poll. The destructor reports any expectations left over and an
 * unbalanced wait cursor.
 */
#include "platform/testing/ScriptedUi.h"

#include <gtest/gtest.h>

namespace plat::testing {
namespace {

// Names a prompt kind for failure messages; "?" covers a value outside the four cases.
const char* KindName(Prompt k) {
  switch (k) {
    case Prompt::Message: return "message box";
    case Prompt::OpenFile: return "open dialog";
    case Prompt::SaveFile: return "save dialog";
    case Prompt::Folder: return "folder dialog";
  }
  return "?";
}

}  // namespace

ScriptedUi::ScriptedUi() { previous_ = InstallUi(this); }

ScriptedUi::~ScriptedUi() {
  // The previous service is restored before the leftover expectations are reported.
  InstallUi(previous_);
  for (const auto& e : expected_)
    ADD_FAILURE() << "expected " << KindName(e.kind) << " \"" << e.pattern << "\" was never shown";
  if (waitDepth_ != 0) ADD_FAILURE() << "wait cursor left unbalanced (depth " << waitDepth_ << ")";
}

ScriptedUi& ScriptedUi::ExpectMessage(const std::string& pattern, int answer) {
  expected_.push_back({Prompt::Message, pattern, answer, std::nullopt});
  return *this;
}

ScriptedUi& ScriptedUi::ExpectFileDialog(Prompt kind, const std::string& titlePattern,
                                         std::optional<std::string> path) {
  // A given path is answered IDOK, and a missing one means the dialog was cancelled (IDCANCEL).
  expected_.push_back({kind, titlePattern, path ? IDOK : IDCANCEL, std::move(path)});
  return *this;
}

ScriptedUi& ScriptedUi::ExpectFolder(const std::string& titlePattern, std::optional<std::string> path) {
  return ExpectFileDialog(Prompt::Folder, titlePattern, std::move(path));
}

// GetInputState answers true on exactly the (n+1)-th poll from now and on no other, because it
// compares with ==. For example, with polls_ at 4 and n = 2, inputAt_ becomes 7: polls 5 and 6
// answer false and poll 7 answers true.
void ScriptedUi::InputPendingAfter(int n) { inputAt_ = polls_ + n + 1; }

std::vector<std::string> ScriptedUi::MessageTexts() const {
  std::vector<std::string> out;
  for (const auto& s : shown_)
    if (s.kind == Prompt::Message) out.push_back(s.text);
  return out;
}

// Only the head expectation is ever compared. A mismatch leaves it in the queue, so the prompts
// that follow keep failing against it until a prompt matches it.
std::optional<ScriptedUi::Expectation> ScriptedUi::Take(Prompt kind, const std::string& text,
                                                        bool mustMatch) {
  // The pattern is matched as a plain substring of the shown text or title.
  bool matches = !expected_.empty() && expected_.front().kind == kind &&
                 text.find(expected_.front().pattern) != std::string::npos;
  if (matches) {
    Expectation e = expected_.front();
    expected_.pop_front();
    return e;
  }
  if (mustMatch) {
    if (expected_.empty())
      ADD_FAILURE() << "unexpected " << KindName(kind) << ": \"" << text << "\"";
    else
      ADD_FAILURE() << "unexpected " << KindName(kind) << ": \"" << text << "\" while expecting "
                    << KindName(expected_.front().kind) << " \"" << expected_.front().pattern << "\"";
  }
  return std::nullopt;
}

int ScriptedUi::MessageBox(const std::string& text, UINT type, const std::string& caption) {
  // Any box other than a plain OK box is a question, and a question must match the head
  // expectation.
  bool question = (type & MB_TYPEMASK) != MB_OK;
  // An OK box only takes an expectation meant for an OK box (answered IDOK).
  bool headIsOk = !expected_.empty() && expected_.front().answer == IDOK;
  // An unscripted OK box passes silently with its default button. This works because Take is not
  // called at all unless the head expectation answers IDOK.
  auto e = (question || headIsOk) ? Take(Prompt::Message, text, question) : std::nullopt;
  int answer = e ? e->answer : DefaultButton(type);
  shown_.push_back({Prompt::Message, text, caption, type, std::string(), answer, std::nullopt});
  return answer;
}

void ScriptedUi::MessageBeep(UINT type) { beeps_.push_back(type); }

std::optional<std::string> ScriptedUi::FileDialog(const FileDialogOptions& o) {
  Prompt kind = o.open ? Prompt::OpenFile : Prompt::SaveFile;
  // File dialogs must always be scripted; an unscripted one fails the test and is answered as
  // cancelled.
  auto e = Take(kind, o.title, true);
  std::optional<std::string> path = e ? e->path : std::nullopt;
  shown_.push_back({kind, o.title, std::string(), o.flags, o.filter, path ? IDOK : IDCANCEL, path});
  // The program's own check of a chosen save path, as the real dialog service makes it.
  if (path && !o.open && !AdmitSaveTarget(*path, o)) return std::nullopt;
  return path;
}

std::optional<std::string> ScriptedUi::BrowseFolder(const std::string& title) {
  auto e = Take(Prompt::Folder, title, true);
  std::optional<std::string> path = e ? e->path : std::nullopt;
  shown_.push_back({Prompt::Folder, title, std::string(), 0, std::string(), path ? IDOK : IDCANCEL, path});
  return path;
}

void ScriptedUi::BeginWaitCursor() {
  ++waitDepth_;
  ++waitBegins_;
}

void ScriptedUi::EndWaitCursor() {
  // An unmatched end is reported and the depth stays at zero rather than going negative.
  if (waitDepth_ == 0) ADD_FAILURE() << "EndWaitCursor without BeginWaitCursor";
  else --waitDepth_;
}

void ScriptedUi::SetPaneText(int pane, const std::string& text, bool update) {
  panes_.push_back({pane, text, update});
}

bool ScriptedUi::GetInputState() {
  ++polls_;
  return polls_ == inputAt_;
}

}  // namespace plat::testing

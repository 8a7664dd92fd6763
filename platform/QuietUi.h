// User-interface services for a run with nobody at the screen (batch tools, benchmarks,
// fuzzers): no beeps, no wait cursor, no status text, no input pending, no folder chosen.
// What such a run answers to boxes and file dialogs is its own: it overrides those two.
#pragma once
#include <optional>
#include <string>

#include "platform/UiServices.h"

namespace plat {

class QuietUi : public UiServices {
 public:
  void MessageBeep(UINT) override {}
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void SetPaneText(int, const std::string&, bool) override {}
  bool GetInputState() override { return false; }
};

}  // namespace plat

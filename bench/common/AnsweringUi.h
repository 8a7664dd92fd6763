// Answers the two file dialogs of File > Open (the event file, then "Load parameters")
// with the given files and every question with its default button, for the benchmarks
// that open an experiment as a researcher does.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "platform/QuietUi.h"

namespace tv_bench {

class AnsweringUi : public plat::QuietUi {
 public:
  AnsweringUi(std::string event, std::string pad)
      : event_(std::move(event)), pad_(std::move(pad)) {}
  int MessageBox(const std::string&, UINT type, const std::string&) override {
    return plat::DefaultButton(type);
  }
  std::optional<std::string> FileDialog(const plat::FileDialogOptions& o) override {
    if (o.title == "Open Tremvia File") return event_;
    if (o.title == "Load parameters") return pad_;
    return std::nullopt;
  }

 private:
  std::string event_, pad_;
};

}  // namespace tv_bench

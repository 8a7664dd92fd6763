// Processes a written experiment on the program's own road: the document opens the first
// event file with the experiment's parameter file, then processes, saves and steps event
// after event, as auto-loading with location and store does.
#include <cstdio>
#include <optional>
#include <string>

#include "aecore/document/TremviaDoc.h"
#include "platform/FileSystem.h"
#include "platform/QuietUi.h"
#include "platform/Strings.h"
#include "platform/UiServices.h"
#include "tools/synth/SynthCube.h"

namespace synthcube {
namespace {

// Answers "Load parameters" with the experiment's parameter file and every question
// with its default button; messages go to the standard error stream.
class BatchUi final : public plat::QuietUi {
 public:
  explicit BatchUi(std::string pad) : pad_(std::move(pad)) {}
  int MessageBox(const std::string& text, UINT type, const std::string&) override {
    std::fprintf(stderr, "tv_synth: %s\n", text.c_str());
    return plat::DefaultButton(type);
  }
  std::optional<std::string> FileDialog(const plat::FileDialogOptions&) override { return pad_; }

 private:
  std::string pad_;
};

class NoViews final : public plat::DocumentHost {
 public:
  void UpdateAllViews(void*, LONG, void*) override {}
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string GetTitle() const override { return title_; }
  void SetModifiedFlag(bool modified) override { modified_ = modified; }
  bool IsModified() const override { return modified_; }

 private:
  std::string title_;
  bool modified_ = false;
};

}  // namespace

int Process(const Options& o, int keepFiles, std::string* error) {
  const std::string pad = o.PadPath();
  BatchUi ui(pad);
  plat::UiServices* previous = plat::InstallUi(&ui);
  int located = 0, events = 0;
  {
    NoViews host;
    CTremviaDoc doc(host);
    if (!doc.OnOpenDocument(o.EventPath(0)) || !doc.m_pHypo->m_fpAEH) {
      plat::InstallUi(previous);
      if (error) *error = "cannot open the experiment " + pad;
      return -1;
    }
    do {
      ++events;
      doc.ProcessCurrentEvent(3, true, 0, -1, 0, 0);
      located += doc.m_pHypo->m_Rec.nArrivals > 4;
    } while (doc.StepEvent(1));
  }
  plat::InstallUi(previous);
  for (int i = std::max(keepFiles, 0); keepFiles >= 0 && i < events; ++i)
    std::remove(o.EventPath(i).c_str());
  plat::InvalidateFolderCache();
  return located;
}

}  // namespace synthcube

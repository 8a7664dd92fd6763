/*
 * Gives the process one user-interface service to call through an atomically swapped pointer, or a
 * headless service when none is installed. The headless service answers each message box with its
 * default button and returns nothing from every dialog. A registry of file keepers is checked
 * before a save replaces a file that one of them claims. DefaultButton and ParseFileFilter are
 * shared helpers for the box types and the filter strings that implementations receive.
 */
#include "platform/UiServices.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace plat {
namespace {

class HeadlessUi final : public UiServices {
 public:
  int MessageBox(const std::string&, UINT type, const std::string&) override {
    return DefaultButton(type);
  }
  void MessageBeep(UINT) override {}
  std::optional<std::string> FileDialog(const FileDialogOptions&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void SetPaneText(int, const std::string&, bool) override {}
  bool GetInputState() override { return false; }
};

HeadlessUi g_headless;
std::atomic<UiServices*> g_ui{nullptr};
// The keepers of files, in the user-interface thread only, as the dialogs that ask them.
std::vector<const KeptFiles*> g_keepers;

}  // namespace

UiServices& Ui() {
  // The pointer is loaded on every call, so an InstallUi takes effect from the next call.
  UiServices* ui = g_ui.load();
  return ui ? *ui : g_headless;
}

// Passing null goes back to the headless service, and the service installed before is returned.
UiServices* InstallUi(UiServices* ui) { return g_ui.exchange(ui); }

void RegisterKeptFiles(const KeptFiles* keeper) {
  // Null and an already registered keeper are ignored, so one Unregister call removes a keeper for
  // good.
  if (keeper && std::find(g_keepers.begin(), g_keepers.end(), keeper) == g_keepers.end())
    g_keepers.push_back(keeper);
}

void UnregisterKeptFiles(const KeptFiles* keeper) {
  g_keepers.erase(std::remove(g_keepers.begin(), g_keepers.end(), keeper), g_keepers.end());
}

// The target is admitted only if every keeper that claims the path lets it through. A keeper whose
// kind is empty or differs from the kind being saved refuses with a single OK box. A matching kind
// asks yes or no with No as the default, so the headless service always refuses.
bool AdmitSaveTarget(const std::string& path, const FileDialogOptions& options) {
  for (const KeptFiles* keeper : g_keepers) {
    const std::optional<KeptFile> kept = keeper->Kept(path);
    if (!kept) continue;
    if (kept->kind.empty() || kept->kind != options.saveKind) {
      Ui().MessageBox(path + " is " + kept->what + ": it is not replaced by " +
                          (options.saveKind.empty() ? std::string("what this command saves")
                                                    : "a " + options.saveKind) +
                          ".\nNothing was saved; choose another name.",
                      MB_OK | MB_ICONEXCLAMATION, std::string());
      return false;
    }
    const std::string lost = kept->holds.empty() ? std::string("what it holds") : "its " + kept->holds;
    const std::string by = options.saveAmount.empty() ? "this " + options.saveKind : options.saveAmount;
    if (Ui().MessageBox(path + " is " + kept->what + ".\nReplace " + lost + " with " + by + "?",
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, std::string()) != IDYES)
      return false;
  }
  return true;
}

bool IsKeptFile(const std::string& path) {
  return std::any_of(g_keepers.begin(), g_keepers.end(),
                     [&](const KeptFiles* keeper) { return keeper->Kept(path).has_value(); });
}

int DefaultButton(UINT type) {
  int buttons[3] = {IDOK, IDOK, IDOK};
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons[1] = buttons[2] = IDCANCEL; break;
    // With MB_DEFBUTTON3, a yes/no box falls back to No, because buttons[2] is set to IDNO.
    case MB_YESNO: buttons[0] = IDYES; buttons[1] = buttons[2] = IDNO; break;
    case MB_YESNOCANCEL: buttons[0] = IDYES; buttons[1] = IDNO; buttons[2] = IDCANCEL; break;
    default: break;
  }
  // MB_YESNOCANCEL with MB_DEFBUTTON3 gives IDCANCEL. MB_OK and box types not listed always give
  // IDOK.
  switch (type & MB_DEFMASK) {
    case MB_DEFBUTTON2: return buttons[1];
    case MB_DEFBUTTON3: return buttons[2];
    default: return buttons[0];
  }
}

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < filter.size()) {
    std::size_t bar = filter.find('|', start);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<FileFilter> out;
  // Parts are read as description and pattern pairs, so a description left without patterns is
  // dropped. "Text|*.txt;*.log||" gives one filter.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;  // "||" ends the list
    FileFilter f;
    f.description = parts[i];
    const std::string& pats = parts[i + 1];
    std::size_t s = 0;
    // Using <= lets the last piece after the final ';' be read. Empty pieces, as in ";;", are
    // skipped.
    while (s <= pats.size()) {
      std::size_t semi = pats.find(';', s);
      if (semi == std::string::npos) semi = pats.size();
      std::string p = pats.substr(s, semi - s);
      if (!p.empty()) f.patterns.push_back(p);
      s = semi + 1;
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace plat

// The files the open experiment keeps, which the save dialogs do not let another command's
// output replace.
#include <cctype>
#include <filesystem>
#include <system_error>

#include "aecore/document/TremviaDoc.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace {

namespace fs = std::filesystem;

bool SameNameNoCase(const std::string& a, const std::string& b) {
  return plat::ToUpper(a) == plat::ToUpper(b);
}

// The same folder: both there and one folder (links and ".." seen through), or spelled the
// same but for case.
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path x = a.empty() ? fs::path(".") : a;
  const fs::path y = b.empty() ? fs::path(".") : b;
  if (fs::is_directory(x, ec) && fs::is_directory(y, ec)) return fs::equivalent(x, y, ec) && !ec;
  return SameNameNoCase(fs::absolute(x, ec).lexically_normal().string(),
                        fs::absolute(y, ec).lexically_normal().string());
}

// `a` and `b` name one file. The experiment's files are found without regard to case, so a
// name that differs from a kept file's only in case is that file, there or not.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const fs::path pa(plat::ResolvePath(a)), pb(plat::ResolvePath(b));
  std::error_code ec;
  if (fs::is_regular_file(pa, ec) && fs::is_regular_file(pb, ec) && fs::equivalent(pa, pb, ec) &&
      !ec)
    return true;
  return SameNameNoCase(pa.filename().string(), pb.filename().string()) &&
         SameFolder(pa.parent_path(), pb.parent_path());
}

std::string WithExtension(const std::string& path, const char* ext) {
  return path.size() >= 3 ? path.substr(0, path.size() - 3) + ext : std::string();
}

// The file `path` reaches, as the file system knows it: every link on the way seen
// through, the last one too (a link to an event file, or one whose target is not there
// yet), so that a name of another spelling is judged by the file a write would replace.
fs::path Reached(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(plat::ResolvePath(path)), ec);
  // A chain of links on the last name, followed a bounded number of times (a loop ends).
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = (to.is_absolute() ? to : p.parent_path() / to).lexically_normal();
  }
  const fs::path real = fs::weakly_canonical(p, ec);
  return ec ? p : real;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::optional<plat::KeptFile> CTremviaDoc::Kept(const std::string& given) const {
  using plat::KeptFile;
  if (given.empty()) return std::nullopt;
  // Judged by the file the path reaches, not by its spelling.
  const std::string path = Reached(given).string();
  const std::string par = m_pHypo ? m_pHypo->m_strParFile : std::string();
  if (SameFile(path, par) || SameFile(path, m_strParFile))
    return KeptFile{"the experiment's parameter file", "", ""};
  if (m_pHypo && SameFile(path, m_pHypo->CataloguePath()))
    return KeptFile{"the experiment's catalogue", "", ""};
  const char* peakExt[2] = {"PK1", "PK2"};
  for (int k = 0; k < 2; ++k) {
    const CAEPeak* pk = m_pPeak[k].get();
    const bool fromIt = pk && SameFile(path, pk->m_strSource);
    if (!fromIt && !SameFile(path, WithExtension(par, peakExt[k]))) continue;
    // What the file holds is known when the list shown was read from it.
    return KeptFile{k == 0 ? "the experiment's peak list" : "the experiment's second peak list",
                    "peak list", fromIt ? plat::Format("%d peaks", pk->m_nCount) : std::string()};
  }
  if ((m_pStress && SameFile(path, m_pStress->m_strFile)) || SameFile(path, WithExtension(par, "STS")))
    return KeptFile{"the experiment's stress record", "", ""};
  if ((m_pTS && SameFile(path, m_pTS->m_strTitle)) || SameFile(path, WithExtension(par, "dat")))
    return KeptFile{"the experiment's series", "", ""};
  for (const auto& ts : m_pAddTS)
    if (ts && SameFile(path, ts->m_strTitle)) return KeptFile{"a series the pages show", "", ""};

  if (m_pWave && SameFile(path, m_pWave->m_strPath))
    return KeptFile{m_pWave->IsVelocityShot() ? "the velocity shot in hand"
                                              : "the event file in hand",
                    "", ""};
  // The sets of event files: F/NAME.kk/ (and F/NAME.VEL/ for the velocity shots), NAME and F
  // as the event in hand's path gives them, or the parameter file's name and folder.
  std::vector<std::pair<std::string, std::string>> sets;  // name, folder
  if (m_pWave && !m_pWave->m_strPath.empty() && !m_pWave->EventFile(m_pWave->m_nEvent).empty()) {
    std::string name, folder;
    m_pWave->EventSet(&name, &folder);
    if (!name.empty()) sets.emplace_back(name, folder);
  }
  if (!par.empty()) {
    const fs::path p(plat::ResolvePath(par));
    sets.emplace_back(p.stem().string(), p.parent_path().string());
  }
  const fs::path target(path);
  const fs::path dir = target.parent_path();
  const std::string dirName = dir.filename().string();
  const std::size_t dot = dirName.find_last_of('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string suffix = plat::ToUpper(dirName.substr(dot + 1));
  const bool shots = suffix == "VEL";
  // The writer names event n's folder NAME.kk with kk = n / 1000 in at least two digits:
  // NAME.00 to NAME.99, then NAME.100 and on for events from 100000.
  if (!shots && (suffix.size() < 2 || !AllDigits(suffix))) return std::nullopt;
  std::error_code ec;
  const bool there = fs::exists(target, ec);
  if (!there && !AllDigits(target.stem().string())) return std::nullopt;
  for (const auto& [name, folder] : sets) {
    if (!SameNameNoCase(dirName.substr(0, dot), name) || !SameFolder(dir.parent_path(), folder))
      continue;
    if (shots) return KeptFile{"a velocity shot of the experiment", "", ""};
    return KeptFile{there ? "one of the experiment's event files"
                          : "the name of one of the experiment's event files",
                    "", ""};
  }
  return std::nullopt;
}

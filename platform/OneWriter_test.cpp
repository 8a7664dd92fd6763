// Every file the program replaces or creates goes through plat::AtomicFile. This test
// reads the program's sources and fails when a file is opened for writing any other
// way, outside the platform layer (which holds the writer itself), the tests, tools,
// benchmarks and fuzzers, and the few places listed below with their reasons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files allowed to open files for writing themselves, and why.
const std::map<std::string, std::string> kAllowed = {
    {"aecore/catalogue/AEHypo.cpp",
     "the catalogue is written record by record in place, locked and checked before each "
     "write; a whole-file rewrite per stored record is what it must not do"},
    {"aecore/templates/TMDetect.cpp",
     "the detection table is shared by parallel runs: rows are appended under a file lock, "
     "whole rows only"},
    {"aecore/templates/TMContext.cpp",
     "the matching run's log is written as the run goes, so that it shows how far a run that "
     "was stopped got; a new run starts a new log"},
    {"numerics/messages/make_nmlerr.cpp",
     "a build step that makes the message file, not part of the program"},
};

bool Skipped(const std::string& rel) {
  static const char* const kFolders[] = {"platform/", "tests/", "tools/", "bench/", "fuzz/",
                                         "build", "examples/", "scripts/", "cmake/", "."};
  for (const char* f : kFolders)
    if (rel.rfind(f, 0) == 0) return true;
  const std::string name = fs::path(rel).filename().string();
  return name.find("_test") != std::string::npos || name.find("testkit") != std::string::npos ||
         name.find("test_support") != std::string::npos || name.find("TestTables") != std::string::npos;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The places in `text` that open a file for writing without the atomic writer.
std::vector<std::string> RawWriters(const std::string& text) {
  static const std::regex fopenW(R"re(\bfopen\s*\([^;]*"[^"]*[wa+][^"]*")re");
  static const std::regex streams(R"re(\b(std::)?(ofstream|fstream|QSaveFile|QFile)\b)re");
  static const std::regex posix(R"re((::open\s*\(|\bcreat\s*\(|\bopenat\s*\())re");
  static const std::regex openW(R"re(\b(\w+)\s*(\.|->)\s*Open\s*\([^;]*"(w|a|r\+)[^"]*")re");
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const auto code = line.substr(0, line.find("//"));
    if (code.find("#include") != std::string::npos) continue;
    std::smatch m;
    bool raw = std::regex_search(code, fopenW) || std::regex_search(code, streams) ||
               std::regex_search(code, posix);
    if (!raw && std::regex_search(code, m, openW)) {
      // An Open with a write mode is the writer's own when the object is an AtomicFile.
      const std::regex declared("AtomicFile\\s*[&*]?\\s*" + m[1].str() + "\\b");
      raw = !std::regex_search(text, declared);
    }
    if (raw) found.push_back(std::to_string(number) + ": " + line);
  }
  return found;
}

TEST(OneWriter, RecognisesRawWritesAndTheWritersOwn) {
  EXPECT_EQ(RawWriters("std::FILE* f = std::fopen(p.c_str(), \"wt\");").size(), 1u);
  EXPECT_EQ(RawWriters("FILE* f = fopen(p, \"a+\");").size(), 1u);
  EXPECT_EQ(RawWriters("std::ofstream out(path, std::ios::binary);").size(), 1u);
  EXPECT_EQ(RawWriters("plat::File f;\nif (!f.Open(path, \"r+b\")) return;").size(), 1u);
  EXPECT_EQ(RawWriters("plat::File f;\nf.Open(path, mode == 'b' ? \"wb\" : \"wt\");").size(), 1u);
  EXPECT_TRUE(RawWriters("plat::AtomicFile f;\nif (!f.Open(path, \"wt\")) return;").empty());
  EXPECT_TRUE(RawWriters("plat::File f;\nif (!f.Open(path, \"rb\")) return;").empty());
  EXPECT_TRUE(RawWriters("std::FILE* f = std::fopen(p, \"r\");").empty());
  EXPECT_TRUE(RawWriters("#include <fstream>\nstd::ifstream in(path);").empty());
}

TEST(OneWriter, EveryFileTheProgramWritesGoesThroughTheAtomicWriter) {
  const fs::path root(TV_SOURCE_DIR);
  ASSERT_TRUE(fs::exists(root / "platform" / "AtomicFile.h")) << root;
  std::vector<std::string> offenders;
  std::set<std::string> allowedSeen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      if (Skipped(rel + "/")) it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if ((ext != ".cpp" && ext != ".h") || Skipped(rel)) continue;
    const auto found = RawWriters(ReadAll(it->path()));
    if (found.empty()) continue;
    if (kAllowed.count(rel)) {
      allowedSeen.insert(rel);
      continue;
    }
    for (const auto& f : found) offenders.push_back(rel + ":" + f);
  }
  std::string list;
  for (const auto& o : offenders) list += "\n  " + o;
  EXPECT_TRUE(offenders.empty()) << "files opened for writing outside plat::AtomicFile:" << list;
  // An exception whose file no longer writes by itself is dropped from the list.
  for (const auto& [file, why] : kAllowed)
    EXPECT_TRUE(allowedSeen.count(file)) << file << " is listed as an exception (" << why
                                         << ") but writes no file itself any more";
}

}  // namespace

// A copy of the sample experiment of a test's own, so that nothing a test writes reaches the
// committed sample or another test's folder.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"

namespace testkit {

// examples/SynthCube copied whole into the tests' scratch folder as `name` (any earlier copy
// of that name removed first); the folder's path.
inline std::string CopySample(const std::string& name) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/" + name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::copy(std::string(TV_SOURCE_DIR) + "/examples/SynthCube", dir,
                        std::filesystem::copy_options::recursive);
  plat::InvalidateFolderCache();
  return dir;
}

// An empty folder of the running test's own in the tests' scratch folder, named `prefix`
// and the test's name (any earlier one of that name removed first); its path.
inline std::string EmptyTestFolder(const std::string& prefix) {
  const std::string dir = std::string(TV_TEST_TMPDIR) + "/" + prefix +
                          testing::UnitTest::GetInstance()->current_test_info()->name();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

// Every file under `dir` with its bytes, by path.
inline std::map<std::string, std::string> FilesWithBytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

}  // namespace testkit

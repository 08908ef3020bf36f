#pragma once
// The fixture of the file layer's tests: a scratch directory with a target file, "data.json",
// written as the state store writes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"

namespace zerin::platform::testing {

namespace fs = std::filesystem;

inline Status writeState(FileSystem& fsys, const std::string& target, std::string_view data) {
  return atomicWrite(fsys, target, data, 0600, "state");
}
inline Status writeState(const std::string& target, std::string_view data) {
  return writeState(realFileSystem(), target, data);
}

class FileLayerTest : public ::testing::Test {
 protected:
  void put(const std::string& text) { zerin::testing::writeFile(target_, text); }
  // Names in the directory other than the target.
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != "data.json") out.push_back(e.path().filename().string());
    }
    return out;
  }

  zerin::testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  std::string target_ = scratch_ / "data.json";
};

}  // namespace zerin::platform::testing

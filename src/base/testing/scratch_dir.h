#pragma once
// Test support: a scratch directory of its own for each test, removed with everything in it at the
// end, also where the test took permissions away; and whole files written and read back.

#include <string>
#include <string_view>

namespace zerin::testing {

class ScratchDir {
 public:
  // A new, empty directory under the system's temporary directory ("zerin-test-<random>").
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // A path inside the directory.
  std::string operator/(std::string_view rel) const;

 private:
  std::string path_;
};

// Writes `text` to `path` (creating missing directories, replacing an existing file).
void writeFile(const std::string& path, std::string_view text);
// The whole content of `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace zerin::testing

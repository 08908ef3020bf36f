/*
 * Test scratch space: the constructor makes a randomly named directory under the temporary
 * directory, the destructor gives owner permissions back throughout and removes the tree, and
 * writeFile and readFile move whole files in and out, ignoring errors.
 */
#include "base/testing/scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zerin::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  // create_directory returns false when the name exists, so a clash tries another random name;
  // after 100 tries it throws.
  for (int i = 0; i < 100; ++i) {
    fs::path candidate = base / ("zerin-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch directory under " + base.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // A test may have taken away the right to list or change a directory; give it back first.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // Each directory gets its permissions back before the iterator descends into it, so it can be
  // listed; every step reports through ec, since a throw out of a destructor ends the program.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

std::string ScratchDir::operator/(std::string_view rel) const {
  return path_ + "/" + std::string(rel);
}

void writeFile(const std::string& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zerin::testing

/*
 * Checks two steps of serving static files: turning a request path into a relative path under
 * either path style, and opening a path under a web root. The opening tests build a small tree in
 * a scratch directory, with symlinks and a FIFO, and check that only regular files whose real
 * location stays inside the root are returned.
 */
#include "http/static_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/scratch_dir.h"

namespace zerin::http {
namespace {

namespace fs = std::filesystem;

// Each case gives the expected result for both styles. A ".." never climbs above the root:
// "/assets/../../x" pops "assets", drops the second ".." and leaves "x". Under the POSIX style a
// backslash is an ordinary character, so "..\\..\\secret" stays one name.
TEST(StaticFiles, CleanRequestPath) {
  struct Case {
    std::string path;
    std::string posix, windows;
  } cases[] = {
      {"/", "", ""},
      {"/index.html", "index.html", "index.html"},
      {"/assets/", "assets", "assets"},
      {"/assets/img/a.png", "assets/img/a.png", "assets\\img\\a.png"},
      {"/a//b/./c/", "a/b/c", "a\\b\\c"},
      {"/../../etc/passwd", "etc/passwd", "etc\\passwd"},
      {"/assets/../../x", "x", "x"},
      // A backslash separates only where the system says so.
      {"/..\\..\\secret", "..\\..\\secret", "secret"},
      {"/assets/..\\..\\secret", "assets/..\\..\\secret", "secret"},
      {"/a\\..\\..\\b", "a\\..\\..\\b", "b"},
      {"/.", "", ""},
      {"/..", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cleanRequestPath(c.path, platform::kPosixPathStyle), c.posix);
    EXPECT_EQ(cleanRequestPath(c.path, platform::kWindowsPathStyle), c.windows);
  }
}

// The fixture lays out top/root/sub/in.txt and top/outside.txt, so a path can escape the served
// root by just one level.
class OpenServedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() + "/sub");
    write(root() + "/sub/in.txt", "inside");
    write(top_.string() + "/outside.txt", "outside");
  }
  std::string root() const { return top_.string() + "/root"; }
  static void write(const std::string& path, const std::string& text) {
    zerin::testing::writeFile(path, text);
  }

  // Declared before `top_` so that the scratch directory exists when `top_` is initialised from
  // it.
  zerin::testing::ScratchDir scratch_;
  fs::path top_ = scratch_.path();
};

// Links that resolve inside the root are served, while links that lead out of it are refused even
// though their targets exist. A directory, a FIFO and a missing name are refused too, each as "not
// found".
TEST_F(OpenServedFileTest, ServesRegularFilesInsideAndRefusesTheRest) {
  fs::create_symlink("sub/in.txt", root() + "/link-in");
  fs::create_symlink("../outside.txt", root() + "/link-out");
  fs::create_symlink(top_, root() + "/dir-out");
  fs::create_symlink("sub", root() + "/dir-in");
  ASSERT_EQ(::mkfifo((root() + "/pipe").c_str(), 0600), 0);
  struct Case {
    std::string rel;
    std::optional<std::string> text;
  } cases[] = {
      {"sub/in.txt", "inside"},
      {"link-in", "inside"},
      {"dir-in/in.txt", "inside"},
      {"link-out", std::nullopt},
      {"dir-out/outside.txt", std::nullopt},
      {"sub", std::nullopt},
      {"pipe", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto file = openServedFile(root(), root() + "/" + c.rel);
    ASSERT_EQ(file.has_value(), c.text.has_value());
    if (!file) {
      EXPECT_TRUE(file.error().notFound());
      continue;
    }
    EXPECT_EQ(readAll(*file->content).value_or(""), *c.text);
    EXPECT_GT(file->info.modTime.time_since_epoch().count(), 0);
  }
}

// The byte pattern `i * 7` puts different bytes at nearby offsets, so a read from the wrong offset
// would not match. Reading at exactly `size()` returns 0 bytes, the end.
TEST_F(OpenServedFileTest, AnOpenFileIsReadAtAnyOffset) {
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write(root() + "/big.bin", big);
  auto file = openServedFile(root(), root() + "/big.bin");
  ASSERT_TRUE(file.has_value());
  // Removing the name does not disturb a file that is being sent.
  fs::remove(root() + "/big.bin");
  EXPECT_EQ(file->content->size(), big.size());
  char buf[5];
  ASSERT_EQ(file->content->readAt(123456, buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), big.substr(123456, 5));
  EXPECT_EQ(file->content->readAt(big.size(), buf, 5), 0u);
}

}  // namespace
}  // namespace zerin::http

/*
 * Checks that absolutePath resolves relative paths against the current directory, turns an empty
 * path into that directory, and folds repeated slashes, dots and dot-dots.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"

namespace zerin::platform {
namespace {

TEST(Path, AbsoluteAgainstTheCurrentDirectory) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(absolutePath("data").value_or("?"), cwd + "/data");
  EXPECT_EQ(absolutePath("").value_or("?"), cwd);
  EXPECT_EQ(absolutePath("//srv//zerin/./d/..").value_or("?"), "/srv/zerin");
}

}  // namespace
}  // namespace zerin::platform

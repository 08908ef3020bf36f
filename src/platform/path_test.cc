/*
 * Checks the path functions against fixed cases, passing each style explicitly so the results do
 * not depend on the host system.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zerin::platform {
namespace {

TEST(Path, CleanJoinAndSplit) {
  struct Case {
    // Each case gives an input, its expected cleanPath result and its expected dirName result;
    // dirName does not clean, so '/../x' gives '/..'.
    std::string path, clean, dir;
  } cases[] = {
      {"", ".", "."},
      {"a", "a", "."},
      {"/a", "/a", "/"},
      {"a//b/./c/", "a/b/c", "a//b/./c"},
      {"a/../..", "..", "a/.."},
      {"/../x", "/x", "/.."},
      {"x/./y/../data.json", "x/data.json", "x/./y/.."},
      {"a\\..\\b", "a\\..\\b", "."},  // a backslash is a name character here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cleanPath(c.path, kPosixPathStyle), c.clean);
    EXPECT_EQ(dirName(c.path, kPosixPathStyle), c.dir);
  }
  EXPECT_EQ(cleanPath("\\\\server\\share\\..\\x", kWindowsPathStyle), "\\\\server\\x");
  // Both slash kinds separate in the Windows style and come out as backslashes.
  EXPECT_EQ(cleanPath("C:/a\\b/../c", kWindowsPathStyle), "C:\\a\\c");
  EXPECT_EQ(joinPath("/r/profiles", "p1", kPosixPathStyle), "/r/profiles/p1");
  // The trailing slash of dir plus the added separator give '//', which cleaning collapses; '..'
  // then removes 'r'.
  EXPECT_EQ(joinPath("/r/", "../x/", kPosixPathStyle), "/x");
  EXPECT_EQ(joinPath("", "a/./b", kPosixPathStyle), "a/b");
  EXPECT_EQ(joinPath("C:\\app", "web/ZERIN.html", kWindowsPathStyle), "C:\\app\\web\\ZERIN.html");
  EXPECT_EQ(baseName("/srv/web/a.js", kPosixPathStyle), "a.js");
  EXPECT_EQ(baseName("a.js", kPosixPathStyle), "a.js");
  EXPECT_EQ(baseName("C:\\app/web\\a.js", kWindowsPathStyle), "a.js");
}

TEST(Path, IsWithin) {
  struct Case {
    std::string dir, target;
    // within is the expected result without orEqual, orEqual the result with it.
    bool within, orEqual;
  } cases[] = {
      {"/srv/web", "/srv/web/a.js", true, true},
      {"/srv/web", "/srv/web/d/a.js", true, true},
      {"/srv/web", "/srv/web", false, true},
      {"/srv/web", "/srv/webx/a.js", false, false},
      {"/srv/web", "/srv/a.js", false, false},
      {"/srv/web", "/srv/Web/a.js", false, false},  // letter case counts
      {"/srv/web", "/srv/web\\a.js", false, false},
      {"/", "/a.js", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir + " " + c.target);
    EXPECT_EQ(isWithin(c.dir, c.target, kPosixPathStyle), c.within);
    EXPECT_EQ(isWithin(c.dir, c.target, kPosixPathStyle, true), c.orEqual);
  }
  EXPECT_TRUE(isWithin("C:\\app\\assets", "C:\\app\\assets\\a.png", kWindowsPathStyle));
  EXPECT_FALSE(isWithin("C:\\app\\assets", "C:\\app\\assetsx\\a.png", kWindowsPathStyle));
}

TEST(Path, RecognisesAbsoluteWindowsPaths) {
  EXPECT_TRUE(isAbsolute("C:\\x", kWindowsPathStyle));
  EXPECT_TRUE(isAbsolute("\\\\srv\\x", kWindowsPathStyle));
  EXPECT_FALSE(isAbsolute("x\\y", kWindowsPathStyle));
  // A drive letter must be followed by a separator to count as absolute.
  EXPECT_FALSE(isAbsolute("C:x", kWindowsPathStyle));
}

}  // namespace
}  // namespace zerin::platform

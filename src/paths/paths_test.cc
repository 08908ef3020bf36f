/*
 * Tests root resolution and the profile-identifier rule, with ScopedEnv setting ZERIN_DATA_ROOT,
 * XDG_CONFIG_HOME and HOME for each case and restoring them afterwards. The ResolveRoot table
 * walks each fallback level, a relative root joined to the working directory, normalised roots,
 * and the failure when nothing is set; further tests check precedence, that nothing is created on
 * disk, and a profile's fixed names.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/testing/scratch_dir.h"

namespace zerin::paths {
namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string now, because the later setenv may invalidate the
    // pointer getenv returned; an absent variable leaves old_ empty, so the destructor unsets it.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Held as a pointer, so the name passed in must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Paths, ResolveRoot) {
  std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    std::optional<std::string> dataRoot, xdg, home;
    std::string wantRoot;  // empty: expect failure
  } cases[] = {
      {"config dir", std::nullopt, "/home/u/.cfg", "/home/u", "/home/u/.cfg/Vantorel"},
      {"home fallback", std::nullopt, std::nullopt, "/home/u", "/home/u/.config/Vantorel"},
      {"empty root is unset", "", std::nullopt, "/home/u", "/home/u/.config/Vantorel"},
      {"relative root", "data", std::nullopt, "/home/u", cwd + "/data"},
      {"dot-dot folded", "/x/../y/", std::nullopt, std::nullopt, "/y"},
      {"doubled slashes", "//srv//zerin/./d", std::nullopt, std::nullopt, "/srv/zerin/d"},
      {"nothing to go on", std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop body, so the three guards restore the environment at the end of
    // each case, before the next case sets it.
    ScopedEnv a("ZERIN_DATA_ROOT", c.dataRoot), b("XDG_CONFIG_HOME", c.xdg), d("HOME", c.home);
    auto layout = resolve();
    if (c.wantRoot.empty()) {
      // With no HOME or XDG_CONFIG_HOME the configuration-directory lookup fails, and resolve
      // prefixes that step to its cause.
      ASSERT_FALSE(layout);
      EXPECT_EQ(layout.error().text().rfind("resolve user config directory: ", 0), 0u)
          << layout.error().text();
      continue;
    }
    ASSERT_TRUE(layout) << layout.error().text();
    EXPECT_EQ(layout->root, c.wantRoot);
    EXPECT_EQ(layout->profiles, c.wantRoot + "/profiles");
  }
}

TEST(Paths, AGivenRootComesBeforeTheEnvironment) {
  ScopedEnv a("ZERIN_DATA_ROOT", "/from/env");
  // value_or yields an empty root on failure, so a failing resolve shows as a mismatch rather than
  // a crash.
  EXPECT_EQ(resolve("/given/./root").value_or(Layout{}).root, "/given/root");
  EXPECT_EQ(resolve("").value_or(Layout{}).root, "/from/env");
}

TEST(Paths, ResolveCreatesNothing) {
  zerin::testing::ScratchDir scratch;
  std::string root = scratch / "root";
  // Two levels below a directory that does not exist: resolve still succeeds, and the missing root
  // shows that no parent was made.
  ScopedEnv a("ZERIN_DATA_ROOT", root + "/not/yet");
  auto layout = resolve();
  ASSERT_TRUE(layout);
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(Paths, ProfileLayout) {
  Layout l{"/r", "/r/profiles"};
  ProfileLayout p = l.profile("p1");
  EXPECT_EQ(p.dir, "/r/profiles/p1");
  EXPECT_EQ(p.dataFile, "/r/profiles/p1/data.json");
  EXPECT_EQ(p.backups, "/r/profiles/p1/backups");
  EXPECT_EQ(p.safetyBackups, "/r/profiles/p1/safety_backups");
}

TEST(Paths, ProfileIdentifierRule) {
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"a", true},
      {std::string(60, 'x') + "-_9Z", true},
      {" padded ", true},
      {"", false},
      {std::string(65, 'a'), false},
      {"a.b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"한글", false},
      {"..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(validProfileId(c.id), c.ok);
  }
}

}  // namespace
}  // namespace zerin::paths

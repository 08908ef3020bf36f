/*
 * Tests StaticCache through put, find and held, using small in-memory entries and file
 * descriptions that differ from one fixed description in a single field. The first test checks
 * that any such change makes find miss and also drops the entry. The second checks eviction by
 * recency, and that a file over the limit is returned but not kept.
 */
#include "http/static_cache.h"

#include <gtest/gtest.h>

#include <functional>

namespace zerin::http {
namespace {

using namespace std::chrono_literals;

StaticCache::Entry entry(std::string text) { return {memoryContent(std::move(text)), {}}; }

// Every field except size is fixed, so two calls with the same size describe the same file under
// the cache's comparison.
platform::FileInfo fileOf(uint64_t size) {
  platform::FileInfo f;
  f.regular = true;
  f.size = size;
  f.modTime = SystemTime(100s);
  f.device = 1;
  f.node = 7;
  return f;
}

TEST(StaticCache, AnEntryServesOnlyWhileItsFileIsUnchanged) {
  struct Case {
    const char* what;
    std::function<void(platform::FileInfo&)> change;
    bool found;
  } cases[] = {
      {"unchanged", [](platform::FileInfo&) {}, true},
      {"grown", [](platform::FileInfo& f) { f.size = 4; }, false},
      {"touched", [](platform::FileInfo& f) { f.modTime += 1ns; }, false},
      {"replaced by another file", [](platform::FileInfo& f) { f.node = 8; }, false},
      {"now a directory", [](platform::FileInfo& f) { f.regular = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StaticCache cache;
    cache.put("/a", fileOf(3), entry("abc"));
    platform::FileInfo now = fileOf(3);
    c.change(now);
    EXPECT_EQ(cache.find("/a", now) != nullptr, c.found);
    // A stale entry is dropped, not kept beside the file's new state.
    EXPECT_EQ(cache.held(), c.found ? 3u : 0u);
  }
}

TEST(StaticCache, HoldsAtMostItsCapacityDroppingTheLeastRecentlyUsed) {
  // A capacity of 10 holds two 4-byte entries, and a third forces one eviction (4+4+4=12 > 10). A
  // 5-byte file exceeds the file limit of 4.
  StaticCache cache(/*capacity=*/10, /*fileLimit=*/4);
  cache.put("/a", fileOf(4), entry("aaaa"));
  cache.put("/b", fileOf(4), entry("bbbb"));
  ASSERT_NE(cache.find("/a", fileOf(4)), nullptr);  // "/b" is now the least recently used
  cache.put("/c", fileOf(4), entry("cccc"));
  EXPECT_NE(cache.find("/a", fileOf(4)), nullptr);
  EXPECT_EQ(cache.find("/b", fileOf(4)), nullptr);
  EXPECT_NE(cache.find("/c", fileOf(4)), nullptr);
  EXPECT_EQ(cache.held(), 8u);

  auto tooLarge = cache.put("/d", fileOf(5), entry("ddddd"));
  EXPECT_EQ(tooLarge->content->size(), 5u);  // still returned to be served once
  EXPECT_EQ(cache.find("/d", fileOf(5)), nullptr);
  EXPECT_EQ(cache.held(), 8u);
}

}  // namespace
}  // namespace zerin::http

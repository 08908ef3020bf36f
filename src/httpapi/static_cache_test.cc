/*
 * Tests StaticCache on its own, then through Server::handler() on real files in a scratch
 * directory. A cached entry may be served only while the file's size, modification time, node and
 * kind match what was stored. The cache stays within its byte capacity by dropping the least
 * recently used entry. A changed file is read afresh, and a removed one is answered 404 and
 * dropped.
 */
#include "httpapi/static_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/testing/scratch_dir.h"
#include "httpapi/server.h"

namespace zerin::httpapi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A cache entry holding `text` in memory, with its second member default-constructed.
StaticCache::Entry entry(std::string text) { return {memoryContent(std::move(text)), {}}; }

// One fixed file identity; each case below alters a single field of a copy to stand for a change
// on disk.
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
    // The entry is stored against a size of 3, matching the three bytes held.
    cache.put("/a", fileOf(3), entry("abc"));
    platform::FileInfo now = fileOf(3);
    c.change(now);
    EXPECT_EQ(cache.find("/a", now) != nullptr, c.found);
    // A stale entry is dropped, not kept beside the file's new state.
    EXPECT_EQ(cache.held(), c.found ? 3u : 0u);
  }
}

TEST(StaticCache, HoldsAtMostItsCapacityDroppingTheLeastRecentlyUsed) {
  // Room for ten bytes in all, and no single entry over four.
  StaticCache cache(/*capacity=*/10, /*fileLimit=*/4);
  cache.put("/a", fileOf(4), entry("aaaa"));
  cache.put("/b", fileOf(4), entry("bbbb"));
  // Finding "/a" marks it as used, so adding "/c" (4 + 4 + 4 = 12 bytes, over 10) evicts "/b" and
  // leaves 8.
  ASSERT_NE(cache.find("/a", fileOf(4)), nullptr);  // "/b" is now the least recently used
  cache.put("/c", fileOf(4), entry("cccc"));
  EXPECT_NE(cache.find("/a", fileOf(4)), nullptr);
  EXPECT_EQ(cache.find("/b", fileOf(4)), nullptr);
  EXPECT_NE(cache.find("/c", fileOf(4)), nullptr);
  EXPECT_EQ(cache.held(), 8u);

  // Five bytes exceed the per-file limit of four, so the entry is handed back but not stored, and
  // nothing is evicted: held() stays 8.
  auto tooLarge = cache.put("/d", fileOf(5), entry("ddddd"));
  EXPECT_EQ(tooLarge->content->size(), 5u);  // still returned to be served once
  EXPECT_EQ(cache.find("/d", fileOf(5)), nullptr);
  EXPECT_EQ(cache.held(), 8u);
}

// Assets through the server's handler, as the cache sees them change on disk.
class CachedAssetTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kPort = 8080;

  // The handler resolves /assets/ under baseDir and pages under webRoot, so both directories must
  // exist before handler() is taken.
  void SetUp() override {
    fs::create_directories(scratch_ / "install/assets");
    fs::create_directories(scratch_ / "install/web");
    server_.baseDir = scratch_ / "install";
    server_.webRoot = scratch_ / "install/web";
    handler_ = server_.handler();
  }

  struct Answer {
    int status;
    std::string body;
  };
  Answer get(const std::string& path, std::string range = "") {
    // An HTTP/1.1 request whose Host names the loopback address on ctx.localPort, so the
    // local-origin guard lets it through.
    Request req{http::verb::get, path, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(kPort));
    if (!range.empty()) req.set(http::field::range, range);
    RequestContext ctx;
    ctx.localPort = kPort;
    ctx.path = path;
    Response res;
    handler_(req, res, ctx);
    Answer a{static_cast<int>(res.status), res.body};
    // A streamed answer is read out whole, so callers compare the full body whatever way it was
    // sent.
    if (res.source) {
      a.body.assign(res.source->size(), '\0');
      auto got = res.source->read(a.body.data(), a.body.size());
      EXPECT_EQ(got.value_or(0), a.body.size());
    }
    return a;
  }

  void write(const std::string& text, SystemTime modTime) {
    std::string path = scratch_ / "install/assets/a.txt";
    zerin::testing::writeFile(path, text);
    // The modification time is set explicitly so each step controls exactly what the cache
    // compares.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(modTime));
  }

  zerin::testing::ScratchDir scratch_;
  Server server_;
  HandlerFunc handler_;
};

TEST_F(CachedAssetTest, AChangedFileIsServedFreshAndAVanishedOneIsGone) {
  const SystemTime t0 = SystemTime(1700000000s);
  write("first", t0);
  EXPECT_EQ(get("/assets/a.txt").body, "first");
  // "first" is five bytes, now held by the cache.
  EXPECT_EQ(server_.servedFiles->held(), 5u);

  struct Step {
    const char* what;
    std::string text;
    SystemTime modTime;
  } steps[] = {
      {"same size, later time", "again", t0 + 1s},
      {"another size, same time", "longer text", t0 + 1s},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    write(s.text, s.modTime);
    Answer a = get("/assets/a.txt");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, s.text);
  }

  // "longer text" is 11 bytes; bytes 7 through 10 are "text", answered 206 from the copy just
  // cached.
  Answer part = get("/assets/a.txt", "bytes=7-10");  // a range of the cached copy
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "text");

  fs::remove(scratch_ / "install/assets/a.txt");
  // A vanished file is answered 404 and its entry is dropped, so nothing stays held.
  EXPECT_EQ(get("/assets/a.txt").status, 404);
  EXPECT_EQ(server_.servedFiles->held(), 0u);
}

}  // namespace
}  // namespace zerin::httpapi

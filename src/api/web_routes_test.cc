// The page's assets through the server's handler, as the cache of served files sees them change on
// disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/server.h"
#include "base/testing/scratch_dir.h"

namespace zerin::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets up a scratch install with empty assets and web directories, plus the handler of a Server
// whose other fields keep their defaults.
class CachedAssetTest : public ::testing::Test {
 protected:
  // Used both in the Host header and as the context's local port, so the two agree for the
  // local-origin guard.
  static constexpr uint16_t kPort = 8080;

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
  // Builds a GET the way the handler receives it and returns status and body. A response sent from
  // a content source is read whole into the body, and a short read fails the test.
  Answer get(const std::string& path, std::string range = "") {
    Request req{http::verb::get, path, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(kPort));
    if (!range.empty()) req.set(http::field::range, range);
    RequestContext ctx;
    ctx.localPort = kPort;
    ctx.path = path;
    Response res;
    handler_(req, res, ctx);
    Answer a{static_cast<int>(res.status), res.body};
    if (res.source) {
      a.body.assign(res.source->size(), '\0');
      auto got = res.source->read(a.body.data(), a.body.size());
      EXPECT_EQ(got.value_or(0), a.body.size());
    }
    return a;
  }

  // Rewrites a.txt and sets its modification time explicitly, so size and time can be varied
  // independently of the real clock.
  void write(const std::string& text, SystemTime modTime) {
    std::string path = scratch_ / "install/assets/a.txt";
    zerin::testing::writeFile(path, text);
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
  // The first GET leaves the file's five bytes in the cache.
  EXPECT_EQ(server_.servedFiles->held(), 5u);

  // Each step changes only one of size or modification time, and either change alone must make the
  // handler serve the new text.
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

  // Bytes 7 to 10 inclusive of "longer text" are "text", so the answer is 206 with those four
  // bytes.
  Answer part = get("/assets/a.txt", "bytes=7-10");  // a range of the cached copy
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "text");

  // Once the file is gone its info() fails, which also forgets the cache entry, so held() drops to
  // 0.
  fs::remove(scratch_ / "install/assets/a.txt");
  EXPECT_EQ(get("/assets/a.txt").status, 404);
  EXPECT_EQ(server_.servedFiles->held(), 0u);
}

}  // namespace
}  // namespace zerin::api

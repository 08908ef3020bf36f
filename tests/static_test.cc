// The page and its assets served by `zerin -serve-only` over real HTTP: the page and its marker,
// confinement of every request to its directory, directories and links, modification times,
// conditional requests, byte ranges and HEAD.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "test_support.h"

namespace zerin::testing {
namespace {

namespace fs = std::filesystem;

// The pages must have this text removed before they are served. The tests send it in different
// places to see which copies get removed.
constexpr char kMarker[] = "__ZERIN_INTEGRATED_ENDPOINT__";
// Every refused request gets exactly this body, so a refusal can never be told apart by what it
// returns.
constexpr char k404[] = "404 page not found\n";
// 2024-02-29 12:34:56 UTC, the assets' modification time.
constexpr time_t kAssetTime = 1709210096;
constexpr char kAssetTimeText[] = "Thu, 29 Feb 2024 12:34:56 GMT";

// Byte i is (i * 131 + i / 251) & 0xFF, so byte 1 is 131 and byte 2 is 262 & 0xFF = 6. The bytes
// change with their position, so a range cut at the wrong offset will generally not match the
// expected slice.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Sets both the access time and the modification time to t. Flags 0 follows symlinks. The ASSERT
// only ends this helper, so a caller still runs on after a failure.
void setModTime(const std::string& path, time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Peak resident memory of a process in KiB.
long peakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The line reads like "VmHWM:   5120 kB". After the six-character prefix, stol skips the
    // leading spaces and stops at " kB", which gives 5120. The function returns -1 if the file or
    // the line is missing.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// One installation for the whole suite: the page with markers, a second page, a script, binary
// assets, directories, links that stay inside and links that lead out, and secrets beside both
// directories that no request may reach.
class StaticTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test shares these files. Any test that adds a file
  // must remove it again.
  static void SetUpTestSuite() {
    dir = new ScratchDir();
    const ScratchDir& d = *dir;
    installWebFiles(d.path());
    writeFile(d / "web/ZERIN.html", std::string("<!doctype html><title>t</title><!--") + kMarker +
                                        "-->x" + kMarker + "y\n");
    writeFile(d / "web/other.html", std::string("<p>") + kMarker + "</p>\n");
    writeFile(d / "web/app.js", "document.title = 'ok';\n");
    writeFile(d / "web/sub/inner.css", "body{}\n");
    writeFile(d / "web/sub/ZERIN.html", std::string(kMarker) + "\n");
    writeFile(d / "web/noext", "<html><body>sniffed</body></html>\n");
    writeFile(d / "assets/big.bin", pattern(100000));
    writeFile(d / "assets/img/pic.png", "\x89PNG\r\n\x1A\n....");
    writeFile(d / "assets/dir/keep.txt", "x");
    writeFile(d / "secret.txt", "SECRET\n");
    writeFile(d / "web-secret.txt", "SECRET\n");
    // Relative link targets resolve from the link's own directory, so both link-out files point at
    // secret.txt in the scratch root, outside both served directories.
    fs::create_symlink("../secret.txt", d / "assets/link-out");
    fs::create_symlink("../secret.txt", d / "web/link-out");
    // "up" points at the scratch root. Paths through it must be refused even though every part of
    // the path is a plain name.
    fs::create_symlink("..", d / "web/up");
    fs::create_symlink("other.html", d / "web/link-in.html");
    // Only these three assets get a fixed time. assets/initial_state.json must already exist after
    // installWebFiles, or setModTime fails.
    for (const char* f : {"assets/big.bin", "assets/img/pic.png", "assets/initial_state.json"}) {
      setModTime(d / f, kAssetTime);
    }
    // The server starts only after every file and link above is in place.
    host = new ServeOnlyHost(d.path(), d / "data");
  }
  // The host is deleted before the directory it serves from.
  static void TearDownTestSuite() {
    delete host;
    delete dir;
  }

  // Sends a GET request, with optional headers, to the one shared server.
  static Reply get(const std::string& target, std::map<std::string, std::string> headers = {}) {
    return httpRequest(host->port(), {"GET", target, "", std::move(headers)});
  }

  static ScratchDir* dir;
  static ServeOnlyHost* host;
};

ScratchDir* StaticTest::dir = nullptr;
ServeOnlyHost* StaticTest::host = nullptr;

// A refusal carries no last-modified header, so it never reveals a file's time.
void expectNotFound(const Reply& r) {
  EXPECT_EQ(r.status, 404) << r.error;
  EXPECT_EQ(r.body, k404);
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(r.header("referrer-policy"), "no-referrer");
  EXPECT_NE(r.header("content-security-policy"), "");
  EXPECT_EQ(r.header("last-modified"), "");
}

// Both names of the top page have both of their markers removed. other.html, its link and
// sub/ZERIN.html keep theirs, so only that one page is rewritten.
TEST_F(StaticTest, ThePageLosesItsMarkerAndNothingElseDoes) {
  const std::string page = "<!doctype html><title>t</title><!---->xy\n";
  struct Case {
    std::string target, body, type;
  } cases[] = {
      {"/", page, "text/html; charset=utf-8"},
      {"/ZERIN.html", page, "text/html; charset=utf-8"},
      {"/other.html", std::string("<p>") + kMarker + "</p>\n", "text/html; charset=utf-8"},
      {"/link-in.html", std::string("<p>") + kMarker + "</p>\n", "text/html; charset=utf-8"},
      {"/app.js", "document.title = 'ok';\n", "text/javascript; charset=utf-8"},
      {"/sub/inner.css", "body{}\n", "text/css; charset=utf-8"},
      {"/sub/ZERIN.html", std::string(kMarker) + "\n", "text/html; charset=utf-8"},
      {"/noext", "<html><body>sniffed</body></html>\n", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = get(c.target);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("content-type"), c.type);
    // The length is checked against the rewritten body, so the header must be computed after the
    // markers are removed.
    EXPECT_EQ(r.header("content-length"), std::to_string(c.body.size()));
    EXPECT_EQ(r.header("accept-ranges"), "bytes");
    EXPECT_EQ(r.header("last-modified"), "");
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.header("cache-control"), "no-store");
  }
}

TEST_F(StaticTest, NoRequestLeavesItsDirectory) {
  // Each is refused outright or redirected (to a path that is then refused); none reaches the
  // secrets beside the two directories, whatever escapes and separators it tries.
  const std::string targets[] = {
      "/%2e%2e/secret.txt",
      "/..%2fsecret.txt",
      "/%2e%2e%5csecret.txt",
      "/..%5c..%5csecret.txt",
      "/sub%5c..%5c..%5csecret.txt",
      "/%5c..%5csecret.txt",
      "/..%5cweb-secret.txt",
      "/assets/..%5csecret.txt",
      "/assets/..%5c..%5csecret.txt",
      "/assets/%2e%2e/%2e%2e/secret.txt",
      "/assets/%2e%2e%2fsecret.txt",
      "/assets/img%5c..%5c..%5csecret.txt",
      "/assets/%2fsecret.txt",
      "/%2fsecret.txt",
      "/link-out",
      "/up/secret.txt",
      "/up/assets/big.bin",
      "/assets/link-out",
      "/secret.txt",
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    Reply r = get(target);
    // Follows at most three redirects and then requires the final answer to be the plain 404.
    for (int hops = 0; r.status == 301 && hops < 3; ++hops) r = get(r.header("location"));
    expectNotFound(r);
  }
}

TEST_F(StaticTest, DirectoriesAndMissingFilesAreRefused) {
  // "/assets/" is refused here only because no file named assets exists yet. The check below
  // depends on running after this loop.
  for (const std::string target :
       {"/sub", "/sub/", "/assets/dir", "/assets/dir/", "/assets/img/", "/missing.js",
        "/assets/missing.png", "/assets/", "/ZERIN.html%00", "/ZERIN.html%00.png",
        "/assets/big.bin%00.png"}) {
    SCOPED_TRACE(target);
    expectNotFound(get(target));
  }
  // "/assets/" names a file called assets inside the asset directory.
  writeFile(*dir / "assets/assets", "named assets\n");
  Reply r = get("/assets/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "named assets\n");
  // The file is removed so that later tests in the shared directory do not see it.
  fs::remove(*dir / "assets/assets");
}

TEST_F(StaticTest, AssetsCarryTheirModificationTime) {
  struct Case {
    std::string target, type;
    size_t size;
  } cases[] = {
      {"/assets/big.bin", "application/octet-stream", 100000},
      {"/assets/img/pic.png", "image/png", 12},
      {"/assets/initial_state.json", "application/json",
       fs::file_size(*dir / "assets/initial_state.json")},
  };
  // The PNG body is 8 bytes of signature plus 4 dots, which gives the expected size of 12.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = get(c.target);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.header("last-modified"), kAssetTimeText);
    EXPECT_EQ(r.header("content-type"), c.type);
    EXPECT_EQ(r.header("content-length"), std::to_string(c.size));
    EXPECT_EQ(r.header("accept-ranges"), "bytes");
    EXPECT_EQ(r.body.size(), c.size);
    // Dropping the leading slash maps the request path directly onto the scratch directory.
    EXPECT_EQ(r.body, readFile(*dir / c.target.substr(1)));
  }
}

TEST_F(StaticTest, ConditionalRequestsCompareWithTheModificationTime) {
  // One second before kAssetTime. It tests the comparison on each side of the exact time.
  const std::string earlier = "Thu, 29 Feb 2024 12:34:55 GMT";
  struct Case {
    std::string target;
    std::map<std::string, std::string> headers;
    int status;
    bool body;
  } cases[] = {
      {"/assets/big.bin", {{"If-Modified-Since", kAssetTimeText}}, 304, false},
      {"/assets/big.bin", {{"If-Modified-Since", earlier}}, 200, true},
      {"/assets/big.bin", {{"If-Unmodified-Since", earlier}}, 412, false},
      {"/assets/big.bin", {{"If-Unmodified-Since", kAssetTimeText}}, 200, true},
      // Dates far outside the years a file time can hold still compare as dates.
      {"/assets/big.bin", {{"If-Modified-Since", "Mon, 01 Jan 2300 00:00:00 GMT"}}, 304, false},
      {"/assets/big.bin", {{"If-Unmodified-Since", "Sat, 01 Jan 1600 00:00:00 GMT"}}, 412, false},
      {"/assets/big.bin", {{"If-Modified-Since", "Sat, 01 Jan 1600 00:00:00 GMT"}}, 200, true},
      // The page has no modification time, so the dates are not compared.
      {"/other.html", {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}, 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.headers.begin()->first + ": " + c.headers.begin()->second);
    Reply r = get(c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << r.error;
    // Only a 200 reply may carry a body. A 304 or a 412 reply must come back empty.
    EXPECT_EQ(!r.body.empty() && r.status == 200, c.body);
    if (c.status == 304) {
      EXPECT_EQ(r.body, "");
      EXPECT_EQ(r.header("content-length"), "");
      EXPECT_EQ(r.header("last-modified"), kAssetTimeText);
    }
  }
}

TEST_F(StaticTest, ByteRanges) {
  const std::string big = pattern(100000);
  // Ranges include both ends, so 1000-1999 is exactly 1000 bytes.
  Reply one = get("/assets/big.bin", {{"Range", "bytes=1000-1999"}});
  EXPECT_EQ(one.status, 206) << one.error;
  EXPECT_EQ(one.header("content-range"), "bytes 1000-1999/100000");
  EXPECT_EQ(one.header("content-length"), "1000");
  EXPECT_EQ(one.body, big.substr(1000, 1000));

  // A suffix range of the last 10 bytes covers offsets 99990 to 99999.
  Reply tail = get("/assets/big.bin", {{"Range", "bytes=-10"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, big.substr(99990));

  // "<p>" takes bytes 0 to 2, and the 29-character marker takes bytes 3 to 31. This shows that
  // other.html keeps its marker even within a range.
  Reply page = get("/other.html", {{"Range", "bytes=3-31"}});
  EXPECT_EQ(page.status, 206);
  EXPECT_EQ(page.body, kMarker);

  Reply two = get("/assets/big.bin", {{"Range", "bytes=0-9,99990-"}});
  EXPECT_EQ(two.status, 206);
  std::smatch m;
  std::string type = two.header("content-type");
  // The boundary is taken from the header because the server chooses it. The body is then rebuilt
  // exactly, part by part, including the closing delimiter.
  ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/byteranges; boundary=(\\S+)")));
  const std::string b = m[1];
  const std::string partType = "\r\nContent-Type: application/octet-stream\r\n\r\n";
  EXPECT_EQ(two.body, "--" + b + "\r\nContent-Range: bytes 0-9/100000" + partType +
                          big.substr(0, 10) + "\r\n--" + b +
                          "\r\nContent-Range: bytes 99990-99999/100000" + partType +
                          big.substr(99990) + "\r\n--" + b + "--\r\n");
  EXPECT_EQ(two.header("content-length"), std::to_string(two.body.size()));

  // Both ranges start at or past the size of 100000, so nothing can be satisfied. The reply gives
  // the full size instead of a range.
  for (const std::string range : {"bytes=100000-", "bytes=200000-300000"}) {
    SCOPED_TRACE(range);
    Reply none = get("/assets/big.bin", {{"Range", range}});
    EXPECT_EQ(none.status, 416);
    EXPECT_EQ(none.header("content-range"), "bytes */100000");
  }

  // An If-Range date that differs from the file's time causes the range to be ignored, and the
  // whole file is sent.
  Reply stale = get("/assets/big.bin", {{"Range", "bytes=0-9"},
                                        {"If-Range",
                                         "Thu, 01 Jan 2004 "
                                         "00:00:00 GMT"}});
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(stale.body.size(), 100000u);
  Reply fresh = get("/assets/big.bin", {{"Range", "bytes=0-9"}, {"If-Range", kAssetTimeText}});
  EXPECT_EQ(fresh.status, 206);
  EXPECT_EQ(fresh.body, big.substr(0, 10));
}

TEST_F(StaticTest, HeadSendsTheHeadersAlone) {
  // The list includes a missing path, so the 404 reply must also be matched header for header.
  for (const std::string target : {"/", "/assets/big.bin", "/missing"}) {
    SCOPED_TRACE(target);
    Reply get = StaticTest::get(target);
    Reply head = httpRequest(host->port(), {"HEAD", target, "", {}});
    EXPECT_EQ(head.status, get.status) << head.error;
    EXPECT_EQ(head.body, "");
    // HEAD reports the length a GET would send, even though it sends no body.
    EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.header("content-type"), get.header("content-type"));
    EXPECT_EQ(head.header("last-modified"), get.header("last-modified"));
  }
}

// A 256 MiB body that passed through memory would exceed the 64 MiB limit below.
TEST_F(StaticTest, LargeAssetsAreStreamedNotHeld) {
  // A sparse 256 MiB file: cheap on disk, and far larger than the server's memory may grow.
  const std::string path = *dir / "assets/huge.bin";
  {
    std::ofstream out(path, std::ios::binary);
    // Seeking to one byte before 256 MiB and writing 'z' makes the file exactly 268435456 bytes,
    // all zeros except the last byte.
    out.seekp((256 << 20) - 1);
    out.put('z');
  }
  // VmHWM only ever rises, so the difference measures how far this single request raised the peak.
  long before = peakKiB(host->pid());
  Reply r = get("/assets/huge.bin");
  long after = peakKiB(host->pid());
  // The file is removed before the assertions so that a failure does not leave it behind for later
  // tests.
  fs::remove(path);
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body.size(), 256u << 20);
  EXPECT_EQ(r.body.back(), 'z');
  EXPECT_GT(before, 0);
  // 64 * 1024 KiB is 64 MiB, a quarter of the file.
  EXPECT_LT(after - before, 64 * 1024)
      << "peak resident KiB grew from " << before << " to " << after;
}

}  // namespace
}  // namespace zerin::testing

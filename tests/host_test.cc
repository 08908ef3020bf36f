// The host program from the outside: command line, serve-only start, the API frame's answers
// over real HTTP, exit, and the start-up failure path.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <future>
#include <regex>

#include "base/testing/test_clock.h"
#include "test_support.h"

namespace zerin::testing {
namespace {

// Both display variables map to std::nullopt. The runs that must fail at the window pass this as
// the child's environment, so neither variable is set for the child.
const std::map<std::string, std::optional<std::string>> kNoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

// Each test gets a fresh scratch directory. That directory serves as the base directory of every
// host the test starts, and data roots are created inside it.
class HostTest : public ::testing::Test {
 protected:
  // The web files must be in place before any host starts, because a host whose base directory
  // lacks web/ZERIN.html exits at start-up (see MissingPageIsFatal).
  void SetUp() override { installWebFiles(dir_.path()); }
  // A host whose lookup worker is missing, so GET /health answers 503 the same way every time.
  std::unique_ptr<ServeOnlyHost> start(const std::string& root = "root") {
    // The data root is a child of the scratch directory named by root. Two calls with the default
    // "root" in one test would therefore share a data root.
    return std::make_unique<ServeOnlyHost>(
        dir_.path(), dir_ / root,
        std::map<std::string, std::optional<std::string>>{{"ZERIN_KESTRAL", dir_ / "no-worker"}});
  }
  ScratchDir dir_;
};

// Two serve-only hosts run side by side on separate data roots. Each must pick its own port and
// print nothing but its loopback URL.
TEST_F(HostTest, ServeOnlyPrintsOnlyItsURL) {
  ServeOnlyHost a(dir_.path(), dir_ / "root-a");
  ServeOnlyHost b(dir_.path(), dir_ / "root-b");
  std::regex url(R"(http://127\.0\.0\.1:[0-9]+/)");
  EXPECT_TRUE(std::regex_match(a.url(), url)) << a.url();
  EXPECT_NE(a.port(), b.port());
  // The standard output file is named after the data root and must hold the URL and one newline,
  // nothing else.
  EXPECT_EQ(readFile(dir_ / "root-a.out"), a.url() + "\n");
}

TEST_F(HostTest, EveryAnswerCarriesTheSecurityHeaders) {
  auto started = start();
  ServeOnlyHost& host = *started;
  // The cases cover every kind of answer the router gives: page, missing file, two kinds of 405,
  // path-cleaning redirect, worker-less health (503) and a refused foreign Host (403). The four
  // headers must appear on all of them.
  struct Case {
    RequestSpec req;
    int status;
  } cases[] = {
      {{"GET", "/", "", {}}, 200},
      {{"GET", "/no-such-file.js", "", {}}, 404},
      {{"PUT", "/api/state", "", {}}, 405},
      {{"POST", "/unrouted", "{}", {}}, 405},
      {{"GET", "/a/../health", "", {}}, 301},
      {{"GET", "/health", "", {}}, 503},
      {{"GET", "/health", "", {{"Host", "evil.example"}}}, 403},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE labels every failure inside this iteration with the method and target of the
    // case.
    SCOPED_TRACE(c.req.method + " " + c.req.target);
    Reply r = httpRequest(host.port(), c.req);
    // r.error is printed so that a status of 0 (no reply at all) shows why the request failed.
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(r.header("cache-control"), "no-store");
    // The policy string is compared whole, so any change in directive order or spacing fails here.
    EXPECT_EQ(r.header("content-security-policy"),
              "default-src 'self' data: blob:; img-src 'self' data: blob:; style-src 'self' "
              "'unsafe-inline'; script-src 'self' 'unsafe-inline'; connect-src 'self';");
  }
}

TEST_F(HostTest, RoutingAnswers) {
  auto started = start();
  ServeOnlyHost& host = *started;
  // An empty allow or location means the header must be absent or empty. An empty body means the
  // body is not checked.
  struct Case {
    RequestSpec req;
    int status;
    std::string allow, location, body;
  } cases[] = {
      {{"PUT", "/api/state", "", {}}, 405, "GET, HEAD, POST", "", "Method Not Allowed\n"},
      {{"POST", "/unrouted", "{}", {}}, 405, "GET, HEAD", "", "Method Not Allowed\n"},
      {{"GET", "/./health", "", {}}, 301, "", "/health", ""},
      {{"GET", "/x/../health?a=1", "", {}}, 301, "", "/health?a=1", ""},
      {{"GET", "//api//state", "", {}}, 301, "", "/api/state", ""},
      {{"GET", "/assets", "", {}}, 301, "", "/assets/", ""},
      {{"GET", "/missing.txt", "", {}}, 404, "", "", "404 page not found\n"},
  };
  // Path cleaning: "/./health" and "/x/../health?a=1" redirect to the cleaned path, and the query
  // survives. "//api//state" collapses doubled slashes, and "/assets" gains a trailing slash. PUT
  // on /api/state is offered GET, HEAD, POST, while an unrouted path is offered only GET, HEAD.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.req.method + " " + c.req.target);
    Reply r = httpRequest(host.port(), c.req);
    EXPECT_EQ(r.status, c.status) << r.error;
    // Allow and Location are compared even when the case expects none, so a stray header on a 404
    // or redirect fails.
    EXPECT_EQ(r.header("allow"), c.allow);
    EXPECT_EQ(r.header("location"), c.location);
    // The redirect cases carry an empty body in the table, so their bodies are left unchecked.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

TEST_F(HostTest, ForeignHostsAndOriginsAreRefused) {
  auto started = start();
  ServeOnlyHost& host = *started;
  // self is this host's exact origin. It is used as the same-origin POST that must pass.
  std::string self = "http://127.0.0.1:" + std::to_string(host.port());
  std::string local = "localhost:" + std::to_string(host.port());
  struct Case {
    std::string name;
    RequestSpec req;
    // refused means a 403 is expected. The other cases only need a status other than 403, since
    // the worker-less host answers them with 503, 200 or 400. Origin is enforced on POST only: a
    // foreign Origin on GET passes, while a POST with no Origin at all also passes.
    bool refused;
  } cases[] = {
      {"rebound host", {"GET", "/health", "", {{"Host", "evil.example"}}}, true},
      {"other port", {"GET", "/health", "", {{"Host", "127.0.0.1:1"}}}, true},
      {"localhost by name", {"GET", "/health", "", {{"Host", local}}}, false},
      {"cross-site post", {"POST", "/api/exit", "", {{"Origin", "http://evil.example"}}}, true},
      {"opaque origin post", {"POST", "/api/exit", "", {{"Origin", "null"}}}, true},
      {"same-origin post", {"POST", "/api/character/batch", "{}", {{"Origin", self}}}, false},
      {"post without origin", {"POST", "/api/character/batch", "{}", {}}, false},
      {"cross-site get", {"GET", "/health", "", {{"Origin", "http://evil.example"}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = httpRequest(host.port(), c.req);
    // A failed connection gives status 0, which would count as "not refused" and hide a dead
    // server. So the test stops here instead.
    ASSERT_NE(r.status, 0) << r.error;
    EXPECT_EQ(r.status == 403, c.refused) << r.status << " " << r.body;
    if (c.refused) {
      // Refusals are JSON, and their error text starts with "request refused: ".
      EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
      EXPECT_NE(r.body.find("\"error\":\"request refused: "), std::string::npos) << r.body;
    }
  }
  // The server is still there: nothing refused reached the exit route.
  EXPECT_EQ(httpGet(host.port(), "/health").status, 503);
}

TEST_F(HostTest, JSONBodiesAndErrors) {
  auto started = start();
  ServeOnlyHost& host = *started;
  // errorPrefix must match the start of the error text. The search cases cover: an empty body, two
  // values, trailing data, and a wrong type for keyword. A body that decodes but names no server
  // fails later, at the name-and-server check, with 503, and blanks after the one value are
  // accepted. The batch cases show 0 and 10 entries are outside the allowed 1..9.
  struct Case {
    std::string target, body;
    int status;
    std::string errorPrefix;
  } cases[] = {
      {"/api/character/search", "", 400, "invalid JSON: "},
      {"/api/character/search", "{} {}", 400, "invalid JSON: multiple values"},
      {"/api/character/search", "{}}", 400, "invalid JSON trailing data: "},
      {"/api/character/search", "{\"keyword\":1}", 400, "invalid JSON"},
      {"/api/character/search", "{\"Keyword\":\"a\"} \n \n", 503, "캐릭터명과 서버가 필요합니다"},
      {"/api/character/batch", "{}", 400, "characters must contain between 1 and 9 entries"},
      {"/api/character/batch", "{\"characters\":[{},{},{},{},{},{},{},{},{},{}]}", 400,
       "characters must contain between 1 and 9 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body);
    Reply r = httpPost(host.port(), c.target, c.body);
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    std::smatch m;
    // Every error body is exactly {"error":…,"message":…} followed by a newline, with no other
    // members.
    std::regex shape(R"re(\{"error":"(.*)","message":"(.*)"\}\n)re");
    ASSERT_TRUE(std::regex_match(r.body, m, shape)) << r.body;
    // error and message must carry the same text.
    EXPECT_EQ(m[1].str(), m[2].str());
    // rfind(prefix, 0) == 0 is a starts-with test: it only looks for the prefix at position 0.
    EXPECT_EQ(m[1].str().rfind(c.errorPrefix, 0), 0u) << m[1].str();
  }
  // Nine entries reach the provider, which answers for each of them.
  Reply nine = httpPost(host.port(), "/api/character/batch",
                        "{\"characters\":[{},{},{},{},{},{},{},{},{}]}");
  // Nine entries is inside the bound, so the request is answered 200 even though every entry fails
  // without a worker. ok and atomicReady are then false.
  EXPECT_EQ(nine.status, 200);
  EXPECT_EQ(nine.body.rfind("{\"ok\":false,\"atomicReady\":false,\"results\":[", 0), 0u)
      << nine.body;
}

TEST_F(HostTest, AnswersEscapeMarkupAndHeadHasNoBody) {
  auto started = start();
  ServeOnlyHost& host = *started;
  Reply r = httpRequest(host.port(), {"POST", "/api/exit", "", {{"Origin", "<b>"}}});
  EXPECT_NE(r.body.find("\\\"\\u003cb\\u003e\\\""), std::string::npos) << r.body;
  // HEAD gets the same status as GET and no body. Its Content-Length must equal the size of the
  // body GET returns for the same path.
  Reply head = httpRequest(host.port(), {"HEAD", "/health", "", {}});
  EXPECT_EQ(head.status, 503);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-length"),
            std::to_string(httpGet(host.port(), "/health").body.size()));
}

TEST_F(HostTest, ExitStopsTheServerButNotAServeOnlyProcess) {
  auto started = start();
  ServeOnlyHost& host = *started;
  auto post = [&] { return httpPost(host.port(), "/api/exit", ""); };
  // std::launch::async runs each exit request on its own thread, so the two race against each
  // other.
  auto first = std::async(std::launch::async, post);
  auto second = std::async(std::launch::async, post);
  Reply a = first.get(), b = second.get();
  // Whichever arrives first is answered; the other gets the same answer or finds the server
  // already gone.
  if (a.status != 200) std::swap(a, b);
  EXPECT_EQ(a.status, 200) << a.error;
  EXPECT_EQ(a.body, "{\"ok\":true}\n");
  // The second exit either gets the same answer or finds no listener, which shows as status 0.
  EXPECT_TRUE(b.status == 200 || b.status == 0) << b.status;
  if (b.status == 200) {
    EXPECT_EQ(b.body, a.body);
  }
  // waitUntil polls until /health can no longer connect, meaning the listener is closed.
  EXPECT_TRUE(waitUntil([&] { return httpGet(host.port(), "/health").status == 0; }))
      << "the server still answers";
  // kill with signal 0 sends nothing and only reports whether the process exists. In serve-only
  // mode the process must outlive its server.
  EXPECT_EQ(::kill(host.pid(), 0), 0) << "the serve-only process ended";
}

TEST_F(HostTest, CommandLineEnds) {
  std::string zerin = programPath("zerin");
  // -h exits 0 with nothing on standard output. The usage text goes to standard error.
  ProcessResult help = runProgram(zerin, {"-h"}, kNoDisplay);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, "");
  EXPECT_NE(help.err.find("Usage of zerin:"), std::string::npos);
  // This is the exact help entry for -serve-only: name line, then a tab-indented description line.
  EXPECT_NE(help.err.find("  -serve-only\n    \tstart API/UI server without native window\n"),
            std::string::npos);

  // An unknown option exits 2. Standard error starts with the error line, followed directly by the
  // usage text.
  ProcessResult bad = runProgram(zerin, {"-no-such-option"}, kNoDisplay);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err.rfind("flag provided but not defined: -no-such-option\nUsage of zerin:", 0), 0u)
      << bad.err;

  // A boolean switch given a value that is not a boolean is also a usage error, with exit code 2.
  ProcessResult badSwitch = runProgram(zerin, {"-serve-only=maybe"}, kNoDisplay);
  EXPECT_EQ(badSwitch.exitCode, 2);
}

TEST_F(HostTest, MissingPageIsFatal) {
  // A fresh scratch directory with no web files serves as the base directory.
  ScratchDir empty;
  ProcessResult r = runProgram(
      programPath("zerin"),
      {"-serve-only", "-base-dir", empty.path(), "-data-root", empty / "root"}, kNoDisplay);
  // The start-up check fails before any listener opens, so nothing is printed on standard output.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "") << "no URL: no listener was opened";
  // Standard error holds exactly one log line: a date and time prefix, then the stat failure for
  // web/ZERIN.html under the given base directory.
  std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ZERIN: web files missing: stat .*/web/ZERIN\.html: No such file or directory\n)");
  EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
}

TEST_F(HostTest, NoDisplayForTheWindowIsFatalOnStandardErrorOnly) {
  auto env = kNoDisplay;
  // Both window paths point into the scratch directory for this windowed run.
  env["ZERIN_WINDOW_STATE_PATH"] = dir_ / "window_state.json";
  env["ZERIN_MAIN_WEBVIEW2_PATH"] = dir_ / "webview";
  ProcessResult r = runProgram(programPath("zerin"),
                               {"-base-dir", dir_.path(), "-data-root", dir_ / "root"}, env);
  // Without a display, only window initialisation fails: exit 1, empty standard output, one
  // timestamped line on standard error.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ZERIN: WebView2 initialization returned nil\n)");
  EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
}

// The window toolkit and the web engine come with the window module, which a host that only serves
// never loads; without the module only the window fails, with a line that names the cause.
TEST_F(HostTest, WindowModuleIsLoadedOnlyForTheWindow) {
  {
    // The host lives only inside this block, and is destroyed at the closing brace before the
    // windowed run below.
    auto host = start();
    // /proc/<pid>/maps lists every file mapped into the process. None of the window module,
    // toolkit or web engine libraries may appear there.
    std::string maps = readFile("/proc/" + std::to_string(host->pid()) + "/maps");
    for (const char* library : {"zerin-window", "libgtk-3", "libwebkit2gtk", "libjavascriptcore"})
      EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
  }

  // The program is copied alone into an empty directory, so no window module lies beside it.
  ScratchDir bare;
  std::filesystem::copy_file(programPath("zerin"), bare / "zerin");
  auto env = kNoDisplay;
  env["ZERIN_WINDOW_STATE_PATH"] = dir_ / "window_state.json";
  ProcessResult r =
      runProgram(bare / "zerin", {"-base-dir", dir_.path(), "-data-root", dir_ / "root"}, env);
  EXPECT_EQ(r.exitCode, 1);
  // The load error names zerin-window.so next to the copied program. This shows the module is
  // looked up beside the executable's own file.
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ZERIN: window module: load )" + bare.path() +
                  R"(/zerin-window\.so: .*No such file or directory\n)");
  EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
}

// A relative -base-dir that does not exist makes the serve-only start fail.
TEST_F(HostTest, RelativeBaseDirIsUsedAsGiven) {
  ProcessResult r = runProgram(programPath("zerin"),
                               {"-serve-only", "-base-dir", "relative/nowhere"}, kNoDisplay);
  EXPECT_EQ(r.exitCode, 1);
  // The path in the stat message is the relative one as given, not resolved against the working
  // directory.
  EXPECT_NE(r.err.find("stat relative/nowhere/web/ZERIN.html"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zerin::testing

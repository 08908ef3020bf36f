// The lookup endpoints of the real host over loopback HTTP, with the stand-in worker in place of
// KESTRAL.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "base/testing/test_clock.h"
#include "lookup/client/native.h"
#include "lookup/client/testing/stand_in_test_support.h"
#include "test_support.h"

namespace zerin::lookup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lookup::testing::goodReport;
using lookup::testing::reportText;
using lookup::testing::running;
using zerin::testing::httpGet;
using zerin::testing::httpPost;
using zerin::testing::Reply;
using zerin::testing::sendAndHold;
using zerin::testing::ServeOnlyHost;

// The exact failure text for a search without both name and server.
constexpr char kNeedNameAndServer[] = "캐릭터명과 서버가 필요합니다";
// The exact refusal text for a batch with a count outside 1..9.
constexpr char kBatchSize[] = "characters must contain between 1 and 9 entries";

// Builds the exact error answer: the same text in error and message, then a newline. The text is
// inserted unescaped, so it must contain no character JSON would escape.
std::string errorBody(const std::string& text) {
  return R"({"error":")" + text + R"(","message":")" + text + "\"}\n";
}

class LookupHostTest : public lookup::testing::StandInTest {
 protected:
  // The base fixture's setup runs first. The web files then go under base, and a private temporary
  // directory is made for TMPDIR before the first host starts.
  void SetUp() override {
    StandInTest::SetUp();
    zerin::testing::installWebFiles(dir_ + "/base");
    fs::create_directory(dir_ + "/tmp");
    start({});
  }

  // emplace does not overwrite, so a caller's entry wins over each default below. That lets Health
  // pass ZERIN_KESTRAL as std::nullopt.
  void start(std::map<std::string, std::optional<std::string>> env) {
    // Each host gets its own data root: its standard output file is named after it.
    std::string data = dir_ + "/data" + std::to_string(++hosts_);
    env.emplace("ZERIN_KESTRAL", ZERIN_STAND_IN_WORKER);
    env.emplace("ZERIN_STAND_IN_DIR", control_);
    env.emplace("TMPDIR", dir_ + "/tmp");
    env.emplace("ZERIN_CI_FORCE_FAIL_NAME", "강제");
    // The previous host is destroyed before the next one starts, so two hosts never run at once
    // within one test.
    host_.reset();
    host_ = std::make_unique<ServeOnlyHost>(dir_ + "/base", data, env);
  }

  Reply post(const std::string& target, const std::string& body) {
    return httpPost(host_->port(), target, body);
  }

  // A search request as sent on the wire.
  std::string searchRequest(const std::string& body) const {
    // Content-Length counts bytes, so the UTF-8 Korean text is measured with size(), not in
    // characters. The raw text is sent through sendAndHold, which leaves the connection open.
    return "POST /api/character/search HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(host_->port()) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  // host_ is replaced by each start() call.
  std::unique_ptr<ServeOnlyHost> host_;
  // Counts the hosts started, giving the data roots data1, data2, and so on.
  int hosts_ = 0;
};

TEST_F(LookupHostTest, Health) {
  Reply reply = httpGet(host_->port(), "/health");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"ok\":true}\n");

  // Without ZERIN_KESTRAL the worker is looked for beside the host, where the build puts it.
  start({{"ZERIN_KESTRAL", std::nullopt}});
  reply = httpGet(host_->port(), "/health");
  EXPECT_EQ(reply.status, 200) << reply.body;

  std::string missing =
      (fs::path(zerin::testing::programPath("zerin")).parent_path() / "no-such-worker").string();
  // The path lies beside the host binary but names no file, so health reports the stat failure.
  start({{"ZERIN_KESTRAL", missing}});
  reply = httpGet(host_->port(), "/health");
  EXPECT_EQ(reply.status, 503);
  // The 503 body embeds the stat error and has ok false. Its members come in the order error, then
  // ok.
  EXPECT_EQ(reply.body, R"({"error":"KESTRAL unavailable at )" + missing + ": stat " + missing +
                            R"(: No such file or directory","ok":false})" + "\n");
}

TEST_F(LookupHostTest, SearchAnswersWithOneVerifiedDetail) {
  plan("아이온", "", reportText(goodReport("아이온")));
  // The keyword has blanks around it and the expected job has a space inside. The answer and the
  // worker's arguments show both are normalised: name "아이온", job "검성".
  Reply reply = post("/api/character/search",
                     R"({"keyword":" 아이온 ","server":"트리니엘","expectedJob":"검 성"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"provider":"PLAYNC 공식 정보실","providerErrors":[],"results":[{"name":"아이온",)"
            R"("server":"트리니엘","serverId":"2003","race":"2","raceName":"마족","job":"검성",)"
            R"("level":45,"itemLevel":1320,"combatPower":123.4,"combatPowerRaw":123400,)"
            R"("profileUrl":"https://aion2.plaync.com/ko-kr/characters/2003/abc123",)"
            R"("officialId":"abc123","source":"ZERIN 내장 WebView2 공식 렌더링 엔진",)"
            R"("provider":"PLAYNC 공식 정보실","validation":"native-webview2-identity-first-v4",)"
            R"("verified":true,"verifiedFields":["profileUrl","name","server","job","race",)"
            R"("level","itemLevel","combatPower"]}]})"
            "\n");

  // What the worker saw: its arguments, environment and attempt directory under the host's
  // lookup working root in the temporary directory.
  auto seen = runs();
  // One search with a matching report takes exactly one worker run.
  ASSERT_EQ(seen.size(), 1u);
  // The attempt directory is the parent of the --output file.
  std::string attempt = fs::path(seen[0].arg("output")).parent_path();
  // The layout under TMPDIR is: a session directory named with the host's pid and a number, then
  // server, then name, then the first attempt.
  std::regex layout(dir_ + "/tmp/ZERIN-PLAYNC-WEBVIEW/session-" + std::to_string(host_->pid()) +
                    "-[0-9]+/트리니엘/아이온/attempt-1-[0-9]+");
  EXPECT_TRUE(std::regex_match(attempt, layout)) << attempt;
  // The argument list is compared in order. The data path and output both sit inside the attempt
  // directory, and the timeout is 120.
  EXPECT_EQ(seen[0].args,
            (std::vector<std::string>{"--name=아이온", "--job=검성", "--server=트리니엘",
                                      "--server-id=2003", "--race=2", "--race-name=마족",
                                      "--data-path=" + attempt + "/webview2",
                                      "--output=" + attempt + "/result.json", "--timeout=120"}));
  EXPECT_EQ(seen[0].childEnv, "ZERIN_KESTRAL_CHILD=1");
  // The worker sees ZERIN_KESTRAL_CHILD=1 and a standard input already at end of file.
  EXPECT_EQ(seen[0].stdinState, "EOF");
  EXPECT_TRUE(fs::exists(attempt + "/result.json"));
}

TEST_F(LookupHostTest, SearchFailures) {
  auto wrongServer = goodReport("아이온");
  // The report's profile URL names server id 2004, while 트리니엘 maps to 2003. The mismatch fails
  // every attempt.
  wrongServer.profileUrl = "https://aion2.plaync.com/ko-kr/characters/2004/abc";
  plan("아이온", "", reportText(wrongServer));
  struct Case {
    const char* body;
    int status;
    std::string error;
    size_t runs;
  } cases[] = {
      {R"({})", 503, kNeedNameAndServer, 0},
      {R"({"keyword":"아이온","server":"트리니엘서버"})", 503,
       "지원 서버 계약이 없습니다: 트리니엘서버", 0},
      {R"({"keyword":"강제","server":"트리니엘"})", 503, "CI forced lookup failure for 강제", 0},
      {R"({"keyword":"아이온","server":"트리니엘"})", 503,
       "PLAYNC 트리니엘/아이온 3회 검증 실패: 공식 상세주소 검증 불일치", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The runs directory is cleared so runs() counts only this case.
    fs::remove_all(control_ + "/runs");
    Reply reply = post("/api/character/search", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, errorBody(c.error));
    EXPECT_EQ(runs().size(), c.runs);
  }
  // Truncated JSON is a decoding error, 400, unlike the lookup failures' 503.
  Reply reply = post("/api/character/search", "{\"keyword\":");
  EXPECT_EQ(reply.status, 400);
}

// A client that goes away cancels the lookup: the worker and its child are killed, and the next
// lookup runs at once.
TEST_F(LookupHostTest, DisconnectKillsTheWorker) {
  plan("아이온", "child=1\nsleep_ms=60000", reportText(goodReport("아이온")));
  std::string body = R"({"keyword":"아이온","server":"트리니엘"})";
  // A negative descriptor means the connection or send failed.
  int fd = sendAndHold(host_->port(), searchRequest(body));
  ASSERT_GE(fd, 0);
  // The wait ends once the worker and its child are both recorded, so the cancellation hits a
  // running lookup.
  ASSERT_TRUE(
      zerin::testing::waitUntil([&] { return !runs().empty() && !runs()[0].children.empty(); }));
  // The run record is copied before closing, for the pids checked afterwards.
  auto seen = runs();
  ::close(fd);
  // The worker would sleep a minute: ended before that, it was killed (no end of its own).
  EXPECT_TRUE(zerin::testing::waitUntil(
      [&] { return !running(seen[0].pid) && !running(seen[0].children[0]); }));
  // An end of 0 means the worker never recorded finishing on its own.
  EXPECT_EQ(runs()[0].end, 0);

  // The next lookup starts at once and succeeds. The records now hold two runs.
  plan("아이온", "", reportText(goodReport("아이온")));
  Reply reply = post("/api/character/search", body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(runs().size(), 2u);
}

// Sixteen lookups that wait (one on its worker, the others for it) leave the quick requests
// answered; when their clients go away, they end.
TEST_F(LookupHostTest, HealthIsAnsweredWhileLookupsWait) {
  plan("아이온", "sleep_ms=60000", reportText(goodReport("아이온")));
  const std::string request = searchRequest(R"({"keyword":"아이온","server":"트리니엘"})");
  std::vector<int> waiting;
  for (int i = 0; i < 16; ++i) {
    waiting.push_back(sendAndHold(host_->port(), request));
    ASSERT_GE(waiting.back(), 0);
  }
  // Polls for up to about ten seconds until the first worker run appears.
  for (int i = 0; i < 1000 && runs().empty(); ++i) std::this_thread::sleep_for(10ms);
  // Sixteen held requests start only one worker. The rest wait for it.
  ASSERT_EQ(runs().size(), 1u);

  // The page, health and rescue status still answer 200 while every lookup waits.
  for (const char* target : {"/health", "/api/data-rescue/status", "/"}) {
    Reply reply = httpGet(host_->port(), target);
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.error;
  }
  for (int fd : waiting) ::close(fd);
  auto seen = runs();
  // After the clients close, the worker gets up to about five seconds to be gone.
  for (int i = 0; i < 500 && running(seen[0].pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running(seen[0].pid));
}

TEST_F(LookupHostTest, ConcurrentSearchesRunOneAfterAnother) {
  for (std::string name : {"가", "나", "다"})
    plan(name, "sleep_ms=300", reportText(goodReport(name)));
  std::vector<std::thread> clients;
  for (std::string name : {"가", "나", "다"}) {
    clients.emplace_back([this, name] {
      Reply reply =
          post("/api/character/search", R"({"keyword":")" + name + R"(","server":"트리니엘"})");
      EXPECT_EQ(reply.status, 200) << name << reply.body;
    });
  }
  for (auto& c : clients) c.join();
  auto seen = runs();
  ASSERT_EQ(seen.size(), 3u);
  // Runs are sorted by start. Each must start after the previous one ended, so no two workers
  // overlap.
  std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.start < b.start; });
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].start, seen[i - 1].end);
}

TEST_F(LookupHostTest, Batch) {
  plan("", "", reportText(goodReport("Aion")));
  // entries(n) builds n entries, k0 to k(n-1). Each overrides the default server with "없음", which
  // has no contract.
  auto entries = [](int n) {
    std::string list;
    for (int i = 0; i < n; ++i) {
      list += std::string(i ? "," : "") + R"({"keyword":"k)" + std::to_string(i) +
              R"(","server":"없음"})";
    }
    return R"({"server":"트리니엘","characters":[)" + list + "]}";
  };
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;
    size_t runs;
  } cases[] = {
      {"no entries", R"({"server":"트리니엘","characters":[]})", 400, errorBody(kBatchSize), 0},
      {"no member", R"({"server":"트리니엘"})", 400, errorBody(kBatchSize), 0},
      {"ten entries", entries(10), 400, errorBody(kBatchSize), 0},
      {"duplicate across the default server and letter case",
       R"({"server":"트리니엘","characters":[{"keyword":"Aion","server":"트리니엘"},)"
       R"({"keyword":" aion "},{"keyword":"","server":"트리니엘"},{"keyword":"강제"}]})",
       200, "", 1},
      {"all succeed", R"({"server":"트리니엘","characters":[{"keyword":"Aion"}]})", 200, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(control_ + "/runs");
    Reply reply = post("/api/character/batch", c.body);
    EXPECT_EQ(reply.status, c.status);
    // The answer is compared only where the table gives one. The 200 cases are checked in full
    // below.
    if (!c.answer.empty()) {
      EXPECT_EQ(reply.body, c.answer);
    }
    EXPECT_EQ(runs().size(), c.runs);
  }

  Reply reply = post("/api/character/batch",
                     R"({"server":"트리니엘","characters":[{"keyword":"Aion","server":"트리니엘"},)"
                     R"({"keyword":" aion "},{"keyword":"","server":"트리니엘"},)"
                     R"({"keyword":"강제"}]})");
  // The compact detail record for the good report is reused in both expected bodies.
  std::string detail = json::writeRecord(detailFromReport(goodReport("Aion"), goodReport("Aion")),
                                         json::Style::kCompact);
  // One failing entry makes ok and atomicReady false. attempts is 1 for the success, 0 for entries
  // refused before lookup, and 3 for the forced failure.
  EXPECT_EQ(
      reply.body,
      R"({"ok":false,"atomicReady":false,"results":[{"keyword":"Aion","ok":true,"result":)" +
          detail +
          R"(,"attempts":1},{"keyword":"aion","ok":false,"error":"같은 서버의 중복 캐릭터입니다",)"
          R"("attempts":0},{"keyword":"","ok":false,"error":"캐릭터명과 서버가 필요합니다",)"
          R"("attempts":0},{"keyword":"강제","ok":false,)"
          R"("error":"CI forced lookup failure for 강제","attempts":3}],)"
          R"("provider":"PLAYNC 공식 정보실","validation":"per-character-server-atomic-v3"})"
          "\n");

  reply =
      post("/api/character/batch", R"({"server":"트리니엘","characters":[{"keyword":"Aion"}]})");
  // A single good entry makes both ok and atomicReady true.
  EXPECT_EQ(reply.body, R"({"ok":true,"atomicReady":true,"results":[{"keyword":"Aion","ok":true,)"
                        R"("result":)" +
                            detail +
                            R"(,"attempts":1}],"provider":"PLAYNC 공식 정보실",)"
                            R"("validation":"per-character-server-atomic-v3"})"
                            "\n");

  // Nine entries reach the provider.
  reply = post("/api/character/batch", entries(9));
  // Nine entries are in range, so the answer is 200. The last entry fails after three attempts for
  // its unsupported server.
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(
      reply.body.find(
          R"({"keyword":"k8","ok":false,"error":"지원 서버 계약이 없습니다: 없음","attempts":3})"),
      std::string::npos);
}

}  // namespace
}  // namespace zerin::lookup

/*
 * Tests detail construction and validation directly through case tables, then the provider end to
 * end: each fixture test scripts the worker with plan, runs a search or batch, and reads back the
 * recorded worker runs and the pauses the test clock was asked for. A clock in pass-at-once mode
 * lets retries run without waiting, while a default clock holds a pause until a stop ends it.
 * Cases that share one fixture clear the recorded runs before they start.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "base/testing/test_clock.h"
#include "json/record.h"
#include "lookup/client/native.h"
#include "lookup/client/testing/stand_in_test_support.h"

namespace zerin::lookup {
namespace {

using namespace std::chrono_literals;
using testing::goodReport;
using testing::reportText;
using zerin::testing::StopWhen;
using zerin::testing::TestClock;
using Pauses = std::vector<std::chrono::milliseconds>;

// What a search for `name` on 트리니엘 asks the worker for, the server's identifiers filled in.
Identity asked(const std::string& name, const std::string& job = "") {
  // Fields in aggregate order name, server, serverId, race, raceName, job: the 트리니엘 row of the
  // server table, as searchLocked would fill it in.
  return {name, "트리니엘", "2003", "2", "마족", job};
}

// Each case builds a fresh detail from the good report, applies one change and validates it
// against asked with the case's expected class; an empty error text means the detail passed.
TEST(ValidateDetailTest, ChecksInOrder) {
  const std::string kAddress = "공식 상세주소 검증 불일치";
  const std::string kNumbers = "공식 상세 수치 형식 검증 실패";
  const std::string kIdentity = "공식 상세 이름·서버 검증 불일치";
  // A change that only replaces the address.
  auto url = [](std::string u) { return [u](Detail& d) { d.profileUrl = u; }; };
  struct Case {
    const char* what;
    std::function<void(Detail&)> change;
    std::string expectedJob;
    std::string error;
  } cases[] = {
      {"as read", [](Detail&) {}, "", ""},
      {"not verified", [](Detail& d) { d.verified = false; }, "", kIdentity},
      {"other name", [](Detail& d) { d.name = "아이온2"; }, "", kIdentity},
      {"name differs in case", [](Detail& d) { d.name = "AION"; }, "", kIdentity},
      {"other server", [](Detail& d) { d.server = "지켈"; }, "", kIdentity},
      {"expected class with blanks", [](Detail& d) { d.job = "마도성"; }, "마 도 성", ""},
      {"class differs", [](Detail&) {}, "마도성",
       "공식 상세 직업 검증 불일치: expected 마도성, got 검성"},
      {"second route", url("https://aion2.plaync.com/ko-kr/profile/character/2003/x"), "", ""},
      {"exactly the route", url("https://aion2.plaync.com/ko-kr/characters/2003/"), "", ""},
      {"scheme in capitals", url("HTTPS://aion2.plaync.com/ko-kr/characters/2003/x"), "", ""},
      {"raw Hangul, space and bar in path",
       url("https://aion2.plaync.com/ko-kr/characters/2003/아이 온|x?q=1#f"), "", ""},
      {"http", url("http://aion2.plaync.com/ko-kr/characters/2003/x"), "", kAddress},
      {"port", url("https://aion2.plaync.com:443/ko-kr/characters/2003/x"), "", kAddress},
      {"empty port", url("https://aion2.plaync.com:/ko-kr/characters/2003/x"), "", kAddress},
      {"bad port", url("https://aion2.plaync.com:12a/ko-kr/characters/2003/x"), "", kAddress},
      {"user info", url("https://me@aion2.plaync.com/ko-kr/characters/2003/x"), "", kAddress},
      {"host in capitals", url("https://AION2.plaync.com/ko-kr/characters/2003/x"), "", kAddress},
      {"other host", url("https://aion2.plaync.com.evil/ko-kr/characters/2003/x"), "", kAddress},
      {"other server's route", url("https://aion2.plaync.com/ko-kr/characters/2004/x"), "",
       kAddress},
      {"route without slash", url("https://aion2.plaync.com/ko-kr/characters/2003"), "", kAddress},
      {"bad escape", url("https://aion2.plaync.com/ko-kr/characters/2003/%zz"), "", kAddress},
      {"empty", url(""), "", kAddress},
      {"no class", [](Detail& d) { d.job = ""; }, "", "공식 상세 직업 검증 실패"},
      {"level 0", [](Detail& d) { d.level = 0; }, "", ""},
      {"level 50", [](Detail& d) { d.level = 50; }, "", ""},
      {"level 51", [](Detail& d) { d.level = 51; }, "", kNumbers},
      {"level -1", [](Detail& d) { d.level = -1; }, "", kNumbers},
      {"item level -1", [](Detail& d) { d.itemLevel = -1; }, "", kNumbers},
      {"combat power -1", [](Detail& d) { d.combatPowerRaw = -1; }, "", kNumbers},
      {"first failing check wins",
       [](Detail& d) {
         // Both the class and the level are wrong; the class check runs first, so its message is
         // the one expected.
         d.job = "";
         d.level = 99;
       },
       "", "공식 상세 직업 검증 실패"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilt per case, so no change carries into the next.
    Detail d = detailFromReport(goodReport("아이온"), asked("아이온"));
    c.change(d);
    auto st = validateDetail(asked("아이온", c.expectedJob), d);
    // A passing status is compared as the empty text.
    EXPECT_EQ(st ? "" : st.error().text(), c.error);
  }
}

TEST(DetailFromReportTest, FieldsAndJSON) {
  Detail d = detailFromReport(goodReport("아이온"), asked("아이온"));
  // The last segment of the good report's address.
  EXPECT_EQ(d.officialId, "abc123");
  EXPECT_EQ(d.source, "ZERIN 내장 WebView2 공식 렌더링 엔진");
  EXPECT_EQ(d.provider, "PLAYNC 공식 정보실");
  EXPECT_EQ(d.validation, "native-webview2-identity-first-v4");
  EXPECT_TRUE(d.verified);
  // The good report's raw power 123400 appears as 123.4, and all eight fields are verified because
  // level, item level and power are all above zero.
  EXPECT_EQ(
      json::writeRecord(d, json::Style::kCompact),
      R"({"name":"아이온","server":"트리니엘","serverId":"2003","race":"2","raceName":"마족",)"
      R"("job":"검성","level":45,"itemLevel":1320,"combatPower":123.4,"combatPowerRaw":123400,)"
      R"("profileUrl":"https://aion2.plaync.com/ko-kr/characters/2003/abc123",)"
      R"("officialId":"abc123","source":"ZERIN 내장 WebView2 공식 렌더링 엔진",)"
      R"("provider":"PLAYNC 공식 정보실","validation":"native-webview2-identity-first-v4",)"
      R"("verified":true,"verifiedFields":["profileUrl","name","server","job","race",)"
      R"("level","itemLevel","combatPower"]})");

  // Each row sets the address and numbers; officialID is what the address yields, tail the fields
  // added after the five identity ones, and combatPower the formatted raw value divided by 1000.
  struct Case {
    const char* url;
    int64_t level, itemLevel, power;
    const char* officialID;
    std::vector<std::string> tail;
    const char* combatPower;
  } cases[] = {
      {"https://aion2.plaync.com/ko-kr/profile/character/2003/xyz/more",
       1,
       0,
       5000,
       "xyz",
       {"level", "combatPower"},
       "5"},
      {"https://aion2.plaync.com/ko-kr/characters/2003/", 0, 7, 0, "2003", {"itemLevel"}, "0"},
      {"https://aion2.plaync.com/other/path//", 0, 0, 1, "path", {"combatPower"}, "0.001"},
      {"https://aion2.plaync.com:12a/ko-kr/characters/2003/x",
       0,
       0,
       123456789,
       "",
       {"combatPower"},
       "123456.789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = goodReport("아이온");
    r.profileUrl = c.url;
    r.level = c.level;
    r.itemLevel = c.itemLevel;
    r.combatPowerRaw = c.power;
    // Power 5000 gives "5", 1 gives "0.001" and 123456789 gives "123456.789"; a zero level, item
    // level or power leaves its field out of the tail.
    Detail d = detailFromReport(r, asked("아이온"));
    // detailFromReport does not validate, so even the address with port "12a" yields a detail,
    // with an empty identifier.
    EXPECT_EQ(d.officialId, c.officialID);
    std::vector<std::string> fields{"profileUrl", "name", "server", "job", "race"};
    fields.insert(fields.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(d.verifiedFields, fields);
    EXPECT_EQ(json::formatDouble(d.combatPower), c.combatPower);
  }
}

// Fixture whose provider pauses through clock_ and whose worker runs are scripted and recorded by
// the base test.
class SearchTest : public testing::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    provider_ = newNativeProvider(dir_ + "/lookup", clock_.pause());
  }
  // A default stop token never stops, so the search runs to its end.
  Result<std::vector<Detail>> search(const std::string& name,
                                     const std::string& server = "트리니엘",
                                     const std::string& job = "", std::stop_token stop = {}) {
    return provider_->search(stop, Query{name, server, job});
  }
  // Pauses pass at once; the test reads which were taken.
  TestClock clock_{TestClock::Mode::kPassAtOnce};
  std::unique_ptr<NativeProvider> provider_;
};

// Blanks around the name and server are trimmed, and a spaced "미입력" means no expected class, so
// the worker gets an empty job and one run suffices without a pause.
TEST_F(SearchTest, SuccessInTheFirstAttempt) {
  plan("아이온", "", reportText(goodReport("아이온")));
  auto found = search("  아이온 ", " 트리니엘\t", " 미 입 력 ");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().name, "아이온");
  EXPECT_EQ(found->front().combatPower, 123.4);
  auto seen = runs();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].arg("name"), "아이온");
  EXPECT_EQ(seen[0].arg("job"), "");
  // The server's identifier comes from the table, not from the request.
  EXPECT_EQ(seen[0].arg("server-id"), "2003");
  EXPECT_EQ(clock_.pauses(), Pauses{});
}

// Every refusal happens before a worker is started or a pause is taken.
TEST_F(SearchTest, RefusedBeforeAnyWorkerRuns) {
  ::setenv("ZERIN_CI_FORCE_FAIL_NAME", " 강제 ", 1);
  // The forced-failure value " 강제 " is trimmed before it is compared with the name 강제.
  struct Case {
    const char* name;
    const char* server;
    const char* error;
  } cases[] = {
      {"  ", "트리니엘", "캐릭터명과 서버가 필요합니다"},
      {"아이온", " ", "캐릭터명과 서버가 필요합니다"},
      {"아이온", "트리니엘서버", "지원 서버 계약이 없습니다: 트리니엘서버"},
      {"강제", "트리니엘", "CI forced lookup failure for 강제"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = search(c.name, c.server);
    EXPECT_EQ(found ? "" : found.error().text(), c.error);
  }
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(clock_.pauses(), Pauses{});
}

// Each kind of failed first attempt is followed by a pause of one second and a second attempt.
TEST_F(SearchTest, FailedAttemptsAreRetried) {
  // Report text from the good report with one change applied.
  auto changed = [](std::function<void(Report&)> f) {
    auto r = goodReport("아이온");
    f(r);
    return reportText(r);
  };
  struct Case {
    const char* what;
    std::string settings;
    std::string report;
  } cases[] = {
      {"other name", "", changed([](auto& r) { r.name = "아이온2"; })},
      {"other class", "", changed([](auto& r) { r.job = "수호성"; })},
      {"unofficial address", "", changed([](auto& r) { r.profileUrl = "https://example.com/x"; })},
      {"no class", "", changed([](auto& r) { r.job = ""; })},
      {"level 51", "", changed([](auto& r) { r.level = 51; })},
      {"failed lookup", "exit=1", changed([](auto& r) {
         // A report with a non-success state from a worker exiting with 1; the crash case below
         // exits with 4 and has empty report text.
         r.ok = false;
         r.state = "failed";
       })},
      {"worker crash", "exit=4", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(control_ + "/runs");
    // The -1 and -2 plans script the first and second attempts, so only the first attempt fails.
    plan("아이온-1", c.settings, c.report);
    plan("아이온-2", "", reportText(goodReport("아이온")));
    // Each case gets its own clock and provider, so the single pause it records belongs to that
    // case alone.
    TestClock clock(TestClock::Mode::kPassAtOnce);
    auto provider = newNativeProvider(dir_ + "/lookup", clock.pause());
    // The expected "검 성" normalises to the good report's 검성, so the other-class case fails only on
    // its changed first report.
    auto found = provider->search({}, Query{"아이온", "트리니엘", "검 성"});
    ASSERT_TRUE(found.has_value()) << found.error().text();
    auto seen = runs();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(clock.pauses(), Pauses{1s});
    // Each attempt writes to its own output, named after its attempt number.
    EXPECT_NE(seen[0].arg("output"), seen[1].arg("output"));
    EXPECT_NE(seen[1].arg("output").find("/attempt-2-"), std::string::npos);
  }
}

// The class differs from the expectation on every attempt, so all three fail and the final message
// wraps the third attempt's class error.
TEST_F(SearchTest, ThreeFailedAttemptsWithGrowingPauses) {
  auto wrongClass = goodReport("아이온");
  wrongClass.job = "검성";
  plan("아이온", "", reportText(wrongClass));
  auto found = search("아이온", "트리니엘", "마 도 성");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(),
            "PLAYNC 트리니엘/아이온 3회 검증 실패: 공식 상세 직업 검증 불일치: expected 마도성, "
            "got 검성");
  auto seen = runs();
  ASSERT_EQ(seen.size(), 3u);
  // A second after the first attempt, two after the second, and none after the last.
  EXPECT_EQ(clock_.pauses(), (Pauses{1s, 2s}));
  for (int n = 0; n < 3; ++n) {
    EXPECT_NE(seen[n].arg("output").find("/attempt-" + std::to_string(n + 1) + "-"),
              std::string::npos);
  }
}

// In one case the first attempt fails and the stop comes during the 1 s pause, after that worker
// ended; in the other the stop comes while the worker sleeps, which kills it before it records an
// end and before any pause is taken.
TEST_F(SearchTest, CancellationCutsPausesAndRunsShort) {
  struct Case {
    const char* what;
    std::string settings;
    std::function<bool(const TestClock&)> ready;  // when the stop comes
    bool workerEnded;
    Pauses pauses;
  } cases[] = {
      {"during the pause",
       "exit=1",
       [](const TestClock& clock) { return !clock.pauses().empty(); },
       true,
       {1s}},
      {"during the run",
       "sleep_ms=60000",
       [this](const TestClock&) { return started(); },
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(control_ + "/runs");
    plan("아이온", c.settings);
    // The pause lasts until the clock moves, which it never does: only the stop can end it.
    TestClock clock;
    auto provider = newNativeProvider(dir_ + "/lookup", clock.pause());
    // Requests the stop once the case's condition holds.
    StopWhen stopper([&] { return c.ready(clock); });
    auto found = provider->search(stopper.token(), Query{"아이온", "트리니엘", ""});
    // The stop must have come for the checks below to mean anything.
    ASSERT_TRUE(stopper.join());
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().cancelled()) << found.error().text();
    auto seen = runs();
    ASSERT_EQ(seen.size(), 1u);
    // An end of 0 means the worker never recorded its end.
    EXPECT_EQ(seen[0].end != 0, c.workerEnded) << "a worker that was still running was killed";
    EXPECT_EQ(clock.pauses(), c.pauses);
  }
}

// Three threads search at once while each worker sleeps 300 ms; sorted by start, every run must
// begin after the previous one ended, which shows the provider's lock serialises them.
TEST_F(SearchTest, ConcurrentSearchesNeverOverlap) {
  plan("", "sleep_ms=300", reportText(goodReport("가")));
  plan("나", "sleep_ms=300", reportText(goodReport("나")));
  plan("다", "sleep_ms=300", reportText(goodReport("다")));
  std::vector<std::thread> threads;
  for (std::string name : {"가", "나", "다"}) {
    threads.emplace_back([this, name] { EXPECT_TRUE(search(name).has_value()) << name; });
  }
  for (auto& t : threads) t.join();
  auto seen = runs();
  ASSERT_EQ(seen.size(), 3u);
  std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.start < b.start; });
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].start, seen[i - 1].end);
}

// A lookup waiting for the provider's lock gives up as soon as its caller does, while the lookup
// that holds the lock runs on undisturbed.
TEST_F(SearchTest, AWaitingLookupEndsWithItsCallerNotWithTheRunningOne) {
  // The holder's worker sleeps a minute, so the holder keeps the lock for the whole test.
  plan("", "sleep_ms=60000");
  std::stop_source holderStop;
  auto holder = std::async(std::launch::async,
                           [&] { return search("가", "트리니엘", "", holderStop.get_token()); });
  // Waiting for its worker to start makes sure the holder owns the lock before any waiter comes.
  ASSERT_TRUE(zerin::testing::waitUntil([&] { return started(); }));

  struct Case {
    const char* what;
    std::function<Status(std::stop_token)> call;
  } cases[] = {
      {"search",
       [&](std::stop_token stop) -> Status {
         auto found = search("나", "트리니엘", "", stop);
         if (!found) return fail(found.error());
         return {};
       }},
      {"batch",
       [&](std::stop_token stop) -> Status {
         // One entry with a blank server, which takes the request's default.
         auto response = provider_->batch(stop, {"트리니엘", {{"나", "", ""}}});
         if (!response) return fail(response.error());
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::stop_source waiterStop;
    auto waiter = std::async(std::launch::async, [&] { return c.call(waiterStop.get_token()); });
    EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);  // waits its turn
    waiterStop.request_stop();
    // For batch too the cancellation is the call's own error, not an item error, since the lock
    // was never taken.
    Status s = waiter.get();
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().cancelled()) << s.error().text();
    // The running lookup takes a minute: a waiter that had waited for it would find it ended.
    EXPECT_EQ(holder.wait_for(0s), std::future_status::timeout);
  }
  // Neither waiter started a worker.
  EXPECT_EQ(runs().size(), 1u);
  // Stopping the holder kills its worker, and its search ends as cancelled too.
  holderStop.request_stop();
  auto held = holder.get();
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(held.error().cancelled());
}

// The forced-failure name 실패 and two planned reports, one per server, cover every way an entry
// ends here: empty entries, duplicates, unknown servers, forced failures and success.
TEST_F(SearchTest, BatchRules) {
  ::setenv("ZERIN_CI_FORCE_FAIL_NAME", "실패", 1);
  plan("", "", reportText(goodReport("Aion")));
  // 지켈 is server 2002: the address must be on its route.
  {
    auto r = goodReport("지켈캐릭", "지켈");
    r.serverId = "2002";
    r.profileUrl = "https://aion2.plaync.com/ko-kr/characters/2002/z";
    plan("지켈캐릭", "", reportText(r));
  }
  // `attempts` is the record's field, 3 for any failed lookup however many workers it started;
  // the workers that really ran are counted in `runs`.
  struct Item {
    std::string keyword;
    bool ok;
    std::string error;
    int64_t attempts;
  };
  // request gives the default server and then the entries as name, server and expected class.
  struct Case {
    const char* what;
    BatchRequest request;
    bool ok;
    std::vector<Item> items;
    size_t runs;
  } cases[] = {
      {"empty", {"트리니엘", {}}, false, {}, 0},
      {"all succeed",
       {" 트리니엘 ", {{" Aion ", "", ""}, {"지켈캐릭", "지켈", "검성"}}},
       true,
       {{"Aion", true, "", 1}, {"지켈캐릭", true, "", 1}},
       2},
      {"duplicate across the default server and letter case",
       {"트리니엘", {{"Aion", "트리니엘", ""}, {"aion", "", ""}}},
       false,
       {{"Aion", true, "", 1}, {"aion", false, "같은 서버의 중복 캐릭터입니다", 0}},
       1},
      {"same name on another server is no duplicate",
       {"", {{"지켈캐릭", "지켈", ""}, {"지켈캐릭", "시엘섭", ""}}},
       false,
       {{"지켈캐릭", true, "", 1}, {"지켈캐릭", false, "지원 서버 계약이 없습니다: 시엘섭", 3}},
       1},
      {"missing name or server, failed lookup",
       {"",
        {{" ", "트리니엘", ""},
         {"Aion", "", ""},
         {"실패", "트리니엘", ""},
         {"Aion", "트리니엘", ""}}},
       false,
       {{"", false, "캐릭터명과 서버가 필요합니다", 0},
        {"Aion", false, "캐릭터명과 서버가 필요합니다", 0},
        {"실패", false, "CI forced lookup failure for 실패", 3},
        {"Aion", true, "", 1}},
       1},
  };
  // Runs are cleared per case, so runs counts only this case's workers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(control_ + "/runs");
    // A batch with failing entries still returns a response; only the items and ok carry the
    // failures.
    auto response = provider_->batch({}, c.request);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->ok, c.ok);
    EXPECT_EQ(response->atomicReady, c.ok);
    EXPECT_EQ(response->provider, "PLAYNC 공식 정보실");
    EXPECT_EQ(response->validation, "per-character-server-atomic-v3");
    ASSERT_EQ(response->results.size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& got = response->results[i];
      EXPECT_EQ(got.keyword, c.items[i].keyword);
      EXPECT_EQ(got.ok, c.items[i].ok);
      EXPECT_EQ(got.error, c.items[i].error);
      EXPECT_EQ(got.attempts, c.items[i].attempts);
      // A result is present exactly for the entries that succeeded.
      EXPECT_EQ(got.result.has_value(), c.items[i].ok);
    }
    EXPECT_EQ(runs().size(), c.runs);
  }
}

// The stop comes while the first entry's worker sleeps; that worker is killed, and the second and
// third entries fail at once because searchLocked checks the stop before starting a worker.
TEST_F(SearchTest, CancelledBatchFailsTheRemainingEntriesAtOnce) {
  plan("", "sleep_ms=60000");
  StopWhen stopper([&] { return started(); });
  auto response = provider_->batch(stopper.token(),
                                   {"트리니엘", {{"가", "", ""}, {"나", "", ""}, {"다", "", ""}}});
  ASSERT_TRUE(stopper.join());
  ASSERT_TRUE(response.has_value());
  EXPECT_FALSE(response->ok);
  ASSERT_EQ(response->results.size(), 3u);
  // All three carry the cancellation error's text.
  for (const auto& item : response->results) EXPECT_EQ(item.error, "context canceled");
  // The first entry's worker was killed; the others never started one, and nothing paused.
  auto seen = runs();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].arg("name"), "가");
  EXPECT_EQ(seen[0].end, 0);
  EXPECT_EQ(clock_.pauses(), Pauses{});
}

}  // namespace
}  // namespace zerin::lookup

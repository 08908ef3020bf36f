// The safety-copy endpoints: only the store's own copies are counted and removed, the newest 20
// always stay, a failing disk is reported with its cause, and the routes keep the Host/Origin
// guard.
#include "api/safety_routes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "base/testing/scratch_dir.h"
#include "api/server.h"
#include "http/router.h"
#include "json/json.h"
#include "platform/testing/faulty_file_system.h"

namespace zerin::api {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileSystem;
using platform::testing::FsOp;
using zerin::testing::writeFile;

// Used both for the default Host header and for ctx.localPort, so the two agree when the guard
// compares them.
constexpr uint16_t kPort = 4321;

// A copy's name as the store gives it, numbered so that names sort as their ages do.
std::string copyName(int i) {
  std::string seconds = std::to_string(i);
  seconds.insert(0, 6 - seconds.size(), '0');
  // The number fills the six-digit time field with leading zeros and sets the random part to 1000
  // + i: copyName(7) is "20250101-000007.000000000_1007_pre-save.json".
  return "20250101-" + seconds + ".000000000_" + std::to_string(1000 + i) + "_pre-save.json";
}

TEST(SafetyCopyName, OnlyTheStoresOwnNames) {
  // The accepted names include a reason ending in '_' and a reason other than pre-save; each
  // refused name breaks one part, or is a temporary file, a path or empty.
  struct Case {
    const char* name;
    bool copy;
  } cases[] = {
      {"20250314-093005.123456789_2950183471_pre-save.json", true},
      {"20250314-093005.000000120_7_ab_.json", true},
      {"20250314-093005.123456789_2950183471_backup.json", true},
      {"20250314-093005.123456789__pre-save.json", false},     // no random part
      {"20250314-093005.123456789_29x_pre-save.json", false},  // random part not digits
      {"20250314-093005.123456789_2950183471_.json", false},   // no reason
      {"20250314-093005.123456789_2950183471_pre save.json", false},
      {"20250314-093005.12345678_2950183471_pre-save.json", false},  // eight fraction digits
      {"20250314-093005.123456789_2950183471_pre-save.json.bak", false},
      {".zerin-safety-123.tmp", false},
      {"data.json", false},
      {"../20250314-093005.123456789_1_pre-save.json", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSafetyCopyName(c.name), c.copy);
  }
}

class SafetyCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile id p1 decides dir_ through the layout, the same lookup the routes make from
    // activeProfile.
    server_.activeProfile = {"p1", "label", "owner", "2025-01-01T00:00:00Z"};
    server_.layout = paths::resolve(scratch_ / "data").value();
    dir_ = server_.layout.profile("p1").safetyBackups;
  }

  // Writes copy `i` of `bytes` bytes, last modified `days` days ago.
  void addCopy(int i, int days, size_t bytes = 10) {
    std::string path = dir_ + "/" + copyName(i);
    writeFile(path, std::string(bytes, 'x'));
    // The i extra minutes make copies of the same age in days distinct, with higher i older: among
    // the forty-day copies 5-29, copy 29 is the oldest and the first a prune tries.
    auto at = std::chrono::system_clock::now() - std::chrono::days(days) - std::chrono::minutes(i);
    fs::last_write_time(path, std::chrono::file_clock::from_sys(at));
  }

  // What is left of copies 0 .. n-1.
  std::vector<int> left(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      if (fs::exists(dir_ + "/" + copyName(i))) out.push_back(i);
    }
    return out;
  }

  struct Answer {
    int status = 0;
    json::Value body;
  };

  Answer call(const HandlerFunc& handler, http::verb method, const std::string& target,
              const std::string& body = "", const std::string& origin = "",
              const std::string& host = "127.0.0.1:" + std::to_string(kPort)) {
    // 11 is HTTP/1.1; prepare_payload sets the length headers for the body.
    Request req{method, target, 11};
    req.set(http::field::host, host);
    if (!origin.empty()) req.set(http::field::origin, origin);
    req.body() = body;
    req.prepare_payload();
    RequestContext ctx;
    ctx.localPort = kPort;
    ctx.path = target;
    Response res;
    handler(req, res, ctx);
    // A body that is not JSON gives a null Value, for which member reads -1 and error reads empty.
    auto parsed = json::read(res.body);
    return {static_cast<int>(res.status), parsed ? *parsed : json::Value()};
  }

  // The routes alone, working through `fs`.
  HandlerFunc routesOn(platform::FileSystem& fs) {
    // The shared router lives as long as the returned handler; it has these routes only, without
    // the guard that server_.handler() puts in front.
    auto router = std::make_shared<http::Router>();
    addSafetyRoutes(*router, server_, fs);
    return [router](const Request& req, Response& res, const RequestContext& ctx) {
      router->serve(req, res, ctx);
    };
  }

  static int64_t member(const json::Value& v, const char* key) {
    const json::Value* m = v.isObject() ? v.find(key) : nullptr;
    // -1 marks a member that is missing or not a number, which no expected count equals.
    return m != nullptr && m->isNumber() ? std::stoll(std::string(m->numberText())) : -1;
  }
  static std::string error(const json::Value& v) {
    const json::Value* m = v.isObject() ? v.find("error") : nullptr;
    return m != nullptr && m->isString() ? std::string(m->stringValue()) : "";
  }

  zerin::testing::ScratchDir scratch_;
  Server server_;
  std::string dir_;
};

TEST_F(SafetyCopiesTest, ListsOnlyTheStoresRegularCopiesNewestFirst) {
  // Before any copy is added the folder does not exist, and listing still succeeds.
  EXPECT_TRUE(listSafetyCopies(platform::realFileSystem(), dir_)->empty()) << "no folder yet";
  addCopy(0, 40, 100);
  addCopy(1, 2, 7);
  addCopy(2, 10, 5);
  writeFile(dir_ + "/notes.txt", "the player's own file");
  writeFile(dir_ + "/.zerin-safety-99.tmp", "a copy being written");
  writeFile(scratch_ / "elsewhere.json", "outside the folder");
  // Copy 3 is a link to a regular file outside the folder and copy 4 is a folder; both carry valid
  // names, yet neither is listed.
  fs::create_symlink(scratch_ / "elsewhere.json", dir_ + "/" + copyName(3));
  fs::create_directory(dir_ + "/" + copyName(4));

  auto copies = listSafetyCopies(platform::realFileSystem(), dir_);
  ASSERT_TRUE(copies) << copies.error().message();
  std::vector<std::string> names;
  for (const SafetyCopy& c : *copies) names.push_back(c.name);
  // Ages of 2, 10 and 40 days give the order 1, 2, 0, so copy 0's 100 bytes come last.
  EXPECT_EQ(names, (std::vector<std::string>{copyName(1), copyName(2), copyName(0)}));
  EXPECT_EQ((*copies)[2].size, 100u);

  auto answer = call(server_.handler(), http::verb::get, "/api/safety-backups");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(member(answer.body, "count"), 3);
  // 100 + 7 + 5 bytes; the link, the folder and the other files add nothing.
  EXPECT_EQ(member(answer.body, "totalBytes"), 112);
  EXPECT_EQ(member(answer.body, "kept"), 20);
}

TEST_F(SafetyCopiesTest, PruneRemovesOlderCopiesAndAlwaysKeepsTheNewestTwenty) {
  // Copies 0-4 are a day old, 5-29 forty days old.
  for (int i = 0; i < 30; ++i) addCopy(i, i < 5 ? 1 : 40);
  writeFile(scratch_ / "elsewhere.json", "outside the folder");
  fs::last_write_time(scratch_ / "elsewhere.json",
                      fs::file_time_type::clock::now() - std::chrono::days(400));
  // The link's target and notes.txt are 400 days old, older than any cutoff used here, yet neither
  // is removed.
  fs::create_symlink(scratch_ / "elsewhere.json", dir_ + "/" + copyName(40));
  writeFile(dir_ + "/notes.txt", "the player's own file");
  fs::last_write_time(dir_ + "/notes.txt",
                      fs::file_time_type::clock::now() - std::chrono::days(400));

  auto handler = server_.handler();
  struct Step {
    const char* body;
    int status;
    int64_t removed, count;
    std::vector<int> left;
  } steps[] = {
      {R"({"olderThanDays":60})", 200, 0, 30, left(30)},
      {R"({"olderThanDays":30})", 200, 10, 20, left(20)},  // 20-29, the oldest
      {R"({"olderThanDays":0})", 200, 0, 20, left(20)},    // never below the newest 20
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.body);
    // Each step runs on whatever the step before it left.
    auto answer = call(handler, http::verb::post, "/api/safety-backups/prune", s.body);
    EXPECT_EQ(answer.status, s.status);
    EXPECT_EQ(member(answer.body, "removed"), s.removed);
    EXPECT_EQ(member(answer.body, "count"), s.count);
    EXPECT_EQ(left(30), s.left);
  }
  EXPECT_TRUE(fs::exists(scratch_ / "elsewhere.json"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/" + copyName(40)));
  EXPECT_TRUE(fs::exists(dir_ + "/notes.txt"));
}

TEST_F(SafetyCopiesTest, RefusalsAndFailuresAreAnsweredWithTheirCause) {
  for (int i = 0; i < 22; ++i) addCopy(i, 40);
  FaultyFileSystem faulty;
  // Copy 21 has the most minutes subtracted, so it is the oldest of the 22 and the first removal
  // the prune attempts; that removal fails with EROFS and the prune stops there.
  faulty.failOn(FsOp::kRemove, EROFS, copyName(21), 1);
  auto handler = routesOn(faulty);
  auto failed =
      call(handler, http::verb::post, "/api/safety-backups/prune", R"({"olderThanDays":7})");
  EXPECT_EQ(failed.status, 500);
  // The cause passes through unchanged: the prune's prefix, then the file system's own text for
  // the failed remove.
  EXPECT_EQ(error(failed.body), "remove safety backup: remove " + dir_ + "/" + copyName(21) +
                                    ": Read-only file system");
  EXPECT_EQ(left(22).size(), 22u) << "the oldest failed first, so nothing was removed";

  // The listing now fails with EACCES, so GET answers 500 with the listing prefix.
  faulty.failOn(FsOp::kListDir, EACCES, dir_);
  auto unlisted = call(handler, http::verb::get, "/api/safety-backups");
  EXPECT_EQ(unlisted.status, 500);
  EXPECT_EQ(error(unlisted.body), "list safety backups: open " + dir_ + ": Permission denied");

  // The refusals and the guard checks use the full handler on the real file system, so the
  // Host/Origin guard applies.
  auto real = server_.handler();
  struct Refusal {
    const char* body;
    const char* error;  // the start of the text
  } refusals[] = {
      {"{", "invalid JSON"},
      {"{}", "olderThanDays must be a whole number"},
      {R"({"olderThanDays":-1})", "olderThanDays must be a whole number"},
      {R"({"olderThanDays":1.5})", "invalid JSON"},
      {R"({"olderThanDays":"30"})", "invalid JSON"},
      {R"({"olderThanDays":100000})", "olderThanDays must be a whole number"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.body);
    auto answer = call(real, http::verb::post, "/api/safety-backups/prune", r.body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(error(answer.body).rfind(r.error, 0), 0u) << error(answer.body);
  }
  EXPECT_EQ(left(22).size(), 22u);

  // The guard every route has.
  EXPECT_EQ(call(real, http::verb::get, "/api/safety-backups", "", "", "evil.example:80").status,
            403);
  // A foreign Origin is refused too, even with a valid Host and a body that would otherwise prune,
  // and no copy is removed.
  EXPECT_EQ(call(real, http::verb::post, "/api/safety-backups/prune", R"({"olderThanDays":0})",
                 "http://evil.example")
                .status,
            403);
  EXPECT_EQ(left(22).size(), 22u);
}

}  // namespace
}  // namespace zerin::api

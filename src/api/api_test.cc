// The API's answers in process: the server's own handler, a scratch installation and data root,
// and a lookup provider that answers as told. Each failure must reach the page with its status:
// 400 for what the page sent wrong, 500 for storage that failed, 503 for a lookup that failed,
// 499 when the request's client went away.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "api/server.h"
#include "base/testing/scratch_dir.h"
#include "json/json.h"

namespace zerin::api {
namespace {

using zerin::testing::writeFile;

// Every request carries this port in its Host header and in its context's localPort; if the two
// differ, the guard in front of the routes answers 403 before any route runs.
constexpr uint16_t kPort = 4321;
// The installation's starting document; it uses the same schemaVersion that document() uses by
// default.
constexpr char kInitial[] = "{\n  \"characters\": [],\n  \"schemaVersion\": 33\n}\n";

// Answers every lookup with `failure` when it is set, else with one empty detail; a request whose
// stop token has fired is cancelled, as the real provider's is.
class FakeProvider final : public lookup::Provider {
 public:
  // Set by a case's setup step and cleared again before each case, so a failure never reaches a
  // later case.
  std::optional<Error> failure;

  Result<lookup::BatchResponse> batch(std::stop_token stop, const lookup::BatchRequest&) override {
    ZERIN_TRY(outcome(stop));
    return lookup::BatchResponse{};
  }
  Status health(std::stop_token stop) override { return outcome(stop); }
  Result<std::vector<lookup::Detail>> search(std::stop_token stop, const lookup::Query&) override {
    ZERIN_TRY(outcome(stop));
    return std::vector<lookup::Detail>(1);
  }

 private:
  // The stop token is checked before `failure`, so a request whose client has gone away gets the
  // cancelled error (499, "context canceled") whatever failure is set.
  Status outcome(std::stop_token stop) {
    if (stop.stop_requested()) return fail(cancelledError());
    if (failure) return fail(*failure);
    return {};
  }
};

// Builds a JSON array of n characters with distinct ids and names, e.g. n=2 gives
// [{"id":"c0","name":"n0"},{"id":"c1","name":"n1"}]; the cases use 65 to go one past the limit of
// 64 that the error text names.
std::string characters(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"c)" + std::to_string(i) + R"(","name":"n)" + std::to_string(i) + R"("})";
  }
  return out + "]";
}

// Compact document text with schemaVersion first, e.g. document("[]") gives
// {"schemaVersion":33,"characters":[]}; a larger version yields a document the store refuses as
// from the future.
std::string document(const std::string& characterList, int schemaVersion = 33) {
  return R"({"schemaVersion":)" + std::to_string(schemaVersion) + R"(,"characters":)" +
         characterList + "}";
}

// Public, so that the cases' set-up steps may reach the record and the provider.
class ApiTest : public ::testing::Test {
 public:
  // The handler is taken last, once the layout, profile and provider are in place. Its routes
  // capture the server by reference, so later changes to `server.layout` are still seen through
  // it.
  void SetUp() override {
    writeFile(server.initialState, kInitial);
    writeFile(server.referenceFile, R"({"servers":[]})");
    server.activeProfile = {"p1", "label", "owner", "2025-01-01T00:00:00Z"};
    server.layout = paths::resolve(scratch / "data").value();
    server.lookupProvider = &provider;
    handler = server.handler();
  }

  struct Answer {
    int status = 0;
    std::string error;  // the `error` member of an error answer
  };

  // Sends an HTTP/1.1 request with a local Host that passes the foreign-site guard;
  // prepare_payload sets the body's length headers. The default stop token never fires.
  Answer call(http::verb method, const std::string& target, const std::string& body,
              std::stop_token stop = {}) {
    Request req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(kPort));
    req.body() = body;
    req.prepare_payload();
    RequestContext ctx;
    ctx.stop = stop;
    ctx.localPort = kPort;
    ctx.path = target;
    Response res;
    handler(req, res, ctx);
    Answer out{static_cast<int>(res.status), ""};
    auto parsed = json::read(res.body);
    // `error` stays empty unless the answer is a JSON object with a string "error" member, so a
    // successful answer compares equal to an expected "".
    const json::Value* error = parsed && parsed->isObject() ? parsed->find("error") : nullptr;
    if (error != nullptr && error->isString()) out.error = error->stringValue();
    return out;
  }

  zerin::testing::ScratchDir scratch;
  // Declared after `scratch`, so the scratch directory already exists when these installation
  // paths are built from it.
  Server server = [this] {
    Server s;
    s.initialState = scratch / "install/assets/initial_state.json";
    s.referenceFile = scratch / "install/assets/owner_reference_data.json";
    s.webRoot = scratch / "install/web";
    s.baseDir = scratch / "install";
    return s;
  }();
  FakeProvider provider;
  HandlerFunc handler;
};

TEST_F(ApiTest, FailuresReachThePageWithTheirStatus) {
  using V = http::verb;
  // Fired before any call, so each case given this token starts with its client already gone.
  std::stop_source gone;
  gone.request_stop();
  struct Case {
    const char* what;
    std::function<void(ApiTest&)> setup;
    V method;
    std::string target, body;
    int status;
    std::string error;  // the whole text, or its start when it ends in "*"
    std::stop_token stop = {};
  } cases[] = {
      {"a document is saved", {}, V::post, "/api/state", document("[]"), 200, ""},
      {"body is not JSON", {}, V::post, "/api/state", "{", 400, "decode state: *"},
      {"characters not a list",
       {},
       V::post,
       "/api/state",
       R"({"schemaVersion":33})",
       400,
       "characters must be an array"},
      {"65 characters",
       {},
       V::post,
       "/api/state",
       document(characters(65)),
       400,
       "캐릭터는 최대 64명까지 저장할 수 있습니다"},
      {"a rule the store checks",
       {},
       V::post,
       "/api/state",
       document("[]", 34),
       400,
       "unsupported future schemaVersion 34"},
      {"storage fails",
       [](ApiTest& t) { writeFile(t.server.layout.profiles, "a file where a directory goes"); },
       V::post, "/api/state", document("[]"), 500, "create profile directory: mkdir *"},
      {"nothing to load", [](ApiTest& t) { std::remove(t.server.initialState.c_str()); }, V::get,
       "/api/state", "", 500, "read state: open *"},
      {"reference missing", [](ApiTest& t) { std::remove(t.server.referenceFile.c_str()); }, V::get,
       "/api/reference", "", 500, "open *"},
      {"restore of a bad name",
       {},
       V::post,
       "/api/restore",
       R"({"name":"../data.json"})",
       400,
       "invalid backup name"},
      {"restore of a backup that breaks a rule",
       [](ApiTest& t) {
         // Writes a backup under profile "p1", the active profile SetUp chose, so the restore
         // route finds it by name alone.
         writeFile(t.server.layout.profile("p1").backups + "/old.json", document("[]", 34));
       },
       V::post, "/api/restore", R"({"name":"old.json"})", 400,
       "unsupported future schemaVersion 34"},
      {"manual backup when storage fails",
       [](ApiTest& t) { writeFile(t.server.layout.profiles, "a file where a directory goes"); },
       V::post, "/api/backup/manual", "", 500, "create profile directory: mkdir *"},
      {"search with a bad body", {}, V::post, "/api/character/search", "[", 400, "invalid JSON: *"},
      {"search the provider fails", [](ApiTest& t) { t.provider.failure = Error("lookup broke"); },
       V::post, "/api/character/search", R"({"keyword":"a","server":"b"})", 503, "lookup broke"},
      {"search whose client went away",
       {},
       V::post,
       "/api/character/search",
       R"({"keyword":"a","server":"b"})",
       499,
       "context canceled",
       gone.get_token()},
      {"batch of ten",
       {},
       V::post,
       "/api/character/batch",
       R"({"characters":[{},{},{},{},{},{},{},{},{},{}]})",
       400,
       "characters must contain between 1 and 9 entries"},
      {"batch the provider fails", [](ApiTest& t) { t.provider.failure = Error("lookup broke"); },
       V::post, "/api/character/batch", R"({"characters":[{}]})", 503, "lookup broke"},
      {"batch whose client went away",
       {},
       V::post,
       "/api/character/batch",
       R"({"characters":[{}]})",
       499,
       "context canceled",
       gone.get_token()},
      {"health of a failing provider", [](ApiTest& t) { t.provider.failure = Error("no worker"); },
       V::get, "/health", "", 503, "no worker"},
      {"a lookup that succeeds",
       {},
       V::post,
       "/api/character/search",
       R"({"keyword":"a","server":"b"})",
       200,
       ""},
  };
  // Each case starts from the same state. The data root is removed so that saves or blocking files
  // left by an earlier case are gone, and both installation files are rewritten because some cases
  // delete them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    provider.failure.reset();
    std::error_code ec;
    std::filesystem::remove_all(server.layout.root, ec);
    writeFile(server.initialState, kInitial);
    writeFile(server.referenceFile, R"({"servers":[]})");
    // Runs after the reset, so whatever it breaks lasts only for this case.
    if (c.setup) c.setup(*this);

    Answer got = call(c.method, c.target, c.body, c.stop);
    EXPECT_EQ(got.status, c.status) << got.error;
    // A trailing "*" makes the check a prefix match: rfind(prefix, 0) is 0 only when got.error
    // starts with the prefix, so "open *" accepts any text that starts with "open ", whatever file
    // path follows.
    if (!c.error.empty() && c.error.back() == '*') {
      EXPECT_EQ(got.error.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << got.error;
    } else {
      EXPECT_EQ(got.error, c.error);
    }
  }
}

}  // namespace
}  // namespace zerin::api

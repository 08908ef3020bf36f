// The state, reference and status endpoints over real HTTP, against `zerin -serve-only` on a
// temporary data root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "json/json.h"
#include "state/document.h"
#include "test_support.h"

namespace zerin {
namespace {

namespace fs = std::filesystem;
using testing::errorText;
using testing::httpGet;
using testing::httpPost;
using testing::parseJSON;
using testing::readFile;
using testing::writeFile;

// The exact refusal text when a document holds more than 64 characters.
const char kLimitMessage[] = "캐릭터는 최대 64명까지 저장할 수 있습니다";

// Builds n characters with ids c0, c1 and so on. tag is appended to each id and name so documents
// from different calls differ. power is written 1234.50 to check that the number's text survives.
std::string characters(int n, const std::string& tag = "") {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"c)" + std::to_string(i) + tag + R"(","name":"이름)" + std::to_string(i) + tag +
           R"(","server":"시엘","power":1234.50})";
  }
  return out + "]";
}

// Builds a schemaVersion 33 document. The 30-digit integer does not fit in 64 bits, and the
// top-level tag lets a stored copy be identified.
std::string document(int n, const std::string& tag = "") {
  return R"({"schemaVersion":33,"characters":)" + characters(n, tag) +
         R"(,"settings":{"theme":"dark","ratio":1.0,"big":123456789012345678901234567890},"tag":")" +
         tag + "\"}";
}

class StateApiTest : public ::testing::Test {
 protected:
  // TZ makes the host's local offset +09:00. A heartbeat is sent first to learn the profile id,
  // from which the data file path is derived.
  void SetUp() override {
    base_ = scratch_ / "install";
    root_ = scratch_ / "data";
    testing::installWebFiles(base_);
    host_ = std::make_unique<testing::ServeOnlyHost>(
        base_, root_, std::map<std::string, std::optional<std::string>>{{"TZ", "Asia/Seoul"}});
    port_ = host_->port();
    json::Value beat = parseJSON(httpPost(port_, "/api/heartbeat", "").body);
    profileId_ = std::string(beat.find("profileId")->stringValue());
    profileDir_ = root_ + "/profiles/" + profileId_;
    dataFile_ = profileDir_ + "/data.json";
  }

  // Returns the files in safety_backups, or an empty list while that directory does not exist.
  // Their order is whatever directory_iterator gives.
  std::vector<std::string> safetyCopies() const {
    std::vector<std::string> out;
    if (!fs::exists(profileDir_ + "/safety_backups")) return out;
    for (auto& e : fs::directory_iterator(profileDir_ + "/safety_backups")) {
      out.push_back(e.path().string());
    }
    return out;
  }

  testing::ScratchDir scratch_;
  std::string base_, root_, profileId_, profileDir_, dataFile_;
  std::unique_ptr<testing::ServeOnlyHost> host_;
  unsigned short port_ = 0;
};

TEST_F(StateApiTest, GetWithoutDataFileReturnsInitialDocumentUnchanged) {
  auto r = httpGet(port_, "/api/state");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  json::Value initial = parseJSON(readFile(base_ + "/assets/initial_state.json"));
  // The answer is the compact rewrite of the initial document plus a newline. It carries no
  // profile stamp, and reading does not create the data file.
  EXPECT_EQ(r.body, json::write(initial, json::Style::kCompact) + "\n");
  EXPECT_EQ(parseJSON(r.body).find("profile"), nullptr);
  EXPECT_FALSE(fs::exists(dataFile_));

  // Without the data file or the initial document, GET fails with 500 "read state: …".
  fs::remove(base_ + "/assets/initial_state.json");
  r = httpGet(port_, "/api/state");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(errorText(r).rfind("read state: ", 0), 0u) << r.body;
}

TEST_F(StateApiTest, PostStampsProfileAndGetReturnsTheSavedDocument) {
  std::string doc = document(3);
  // The profile is inserted before the final brace, with another profile id and an extra member.
  // The server replaces it.
  doc.insert(doc.size() - 1, R"(,"profile":{"profileId":"someone-else","extra":true})");
  auto r = httpPost(port_, "/api/state", doc);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"ok\":true}\n");

  auto got = httpGet(port_, "/api/state");
  ASSERT_EQ(got.status, 200);
  json::Value saved = parseJSON(got.body);
  const json::Value* profile = saved.find("profile");
  ASSERT_NE(profile, nullptr);
  // The stamped profile has exactly four members. The extra one is dropped and the id is this
  // host's.
  ASSERT_EQ(profile->size(), 4u);
  EXPECT_EQ(profile->find("profileId")->stringValue(), profileId_);
  json::Value diag = parseJSON(httpGet(port_, "/api/diagnostics").body);
  // The role matches the profileRole diagnostics reports.
  EXPECT_EQ(profile->find("role")->stringValue(), diag.find("profileRole")->stringValue());
  for (const char* k : {"label", "createdAt"}) EXPECT_TRUE(profile->find(k)->isString()) << k;

  // Everything else as sent, numbers with their text.
  json::Value sent = parseJSON(doc);
  // The expected document is the one sent, with only the profile swapped for the stamped one.
  sent.set("profile", *profile);
  EXPECT_EQ(got.body, json::write(sent, json::Style::kCompact) + "\n");
  EXPECT_NE(got.body.find("1234.50"), std::string::npos);
  EXPECT_NE(got.body.find("123456789012345678901234567890"), std::string::npos);
  // On disk in the stored form.
  EXPECT_EQ(readFile(dataFile_), *state::encode(sent));
}

TEST_F(StateApiTest, PostRefusalsLeaveTheDataFileUnchanged) {
  ASSERT_EQ(httpPost(port_, "/api/state", document(2)).status, 200);
  const std::string before = readFile(dataFile_);
  struct Case {
    std::string body;
    // A case's want string is either the exact error text, or a prefix when it ends in "*".
    std::string want;  // a trailing "*" matches as a prefix
  };
  const Case cases[] = {
      {"", "decode state: EOF"},
      {"{\"schemaVersion\":33,", "decode state: *"},
      {"null", "state must be a JSON object"},
      {"{} {}", "state contains trailing JSON"},
      {R"({"schemaVersion":33})", "characters must be an array"},
      {R"({"schemaVersion":33,"characters":{}})", "characters must be an array"},
      {document(65), kLimitMessage},
      // The limit speaks before the schema rule does.
      {R"({"schemaVersion":99,"characters":)" + characters(65) + "}", kLimitMessage},
      {R"({"schemaVersion":34,"characters":[]})", "unsupported future schemaVersion 34"},
      {R"({"schemaVersion":33,"characters":[{"id":"a","name":"x"},{"id":"a","name":"y"}]})",
       "duplicate character id \"a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    auto r = httpPost(port_, "/api/state", c.body);
    EXPECT_EQ(r.status, 400) << r.body;
    std::string text = errorText(r);
    if (c.want.back() == '*') {
      EXPECT_EQ(text.rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
    // Every refusal leaves the data file's bytes as they were.
    EXPECT_EQ(readFile(dataFile_), before);
  }
  // Refused posts make no safety copy.
  EXPECT_TRUE(safetyCopies().empty());
  // Exactly 64 is saved.
  EXPECT_EQ(httpPost(port_, "/api/state", document(64)).status, 200);
  // Replacing the earlier document made exactly one copy, so 64 characters is the last count
  // accepted.
  EXPECT_EQ(safetyCopies().size(), 1u);
}

TEST_F(StateApiTest, SaveFailureIsAServerError) {
  // A directory where "data.json" should be: the safety copy refuses to open it.
  fs::create_directories(dataFile_);
  auto r = httpPost(port_, "/api/state", document(1));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(errorText(r),
            "open state for safety backup: open " + dataFile_ + ": not a regular file")
      << r.body;
  // The failed save leaves the directory in place.
  EXPECT_TRUE(fs::is_directory(dataFile_));
}

TEST_F(StateApiTest, BodyPastTheCapIsCutAndRefusedAndNothingIsWritten) {
  ASSERT_EQ(httpPost(port_, "/api/state", document(1)).status, 200);
  const std::string before = readFile(dataFile_);
  // 33554432 bytes is 32 MiB, the most of a body that is read.
  const size_t cap = 33554432;
  const std::string small = R"({"schemaVersion":33,"characters":[]})";
  struct Case {
    std::string name, body;
  } cases[] = {
      // Only the first 32 MiB are read: the document ends inside the padding.
      {"text past the cut",
       R"({"schemaVersion":33,"characters":[],"pad":")" + std::string(cap, 'x') + "\"}"},
      // The first 32 MiB hold a whole document; what followed the cut is never known, so it is
      // refused all the same.
      {"document, then blanks past the cut", small + std::string(cap, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = httpPost(port_, "/api/state", c.body);
    EXPECT_EQ(r.status, 400) << r.error;
    // Both cases fail with the same decoding error, since the read stops at the cap.
    EXPECT_EQ(errorText(r), "decode state: unexpected EOF") << r.body;
    EXPECT_EQ(readFile(dataFile_), before);
  }
  // A GET still answers 200 after the refusals.
  EXPECT_EQ(httpGet(port_, "/api/state").status, 200);  // the server carries on
}

// Two uploads of the largest size that stall fill the budget of bodies held at once: a save that
// comes meanwhile is refused with 503 and saves nothing; once they are gone it goes through.
TEST_F(StateApiTest, SavePastTheBodyBudgetIsRefusedUntilItFreesUp) {
  ASSERT_EQ(httpPost(port_, "/api/state", document(1)).status, 200);
  const std::string before = readFile(dataFile_);
  // The request head declares a 32 MiB body but sends only its start. Two such uploads reserve 2 ×
  // 33554432 = 67108864 bytes, the budget named in the refusal.
  const std::string head = "POST /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 33554432\r\n\r\n"
                           "{\"schemaVersion\":33,";
  std::vector<int> stalled;
  for (int i = 0; i < 2; ++i) {
    stalled.push_back(testing::sendAndHold(port_, head));
    ASSERT_GE(stalled.back(), 0);
  }
  // The pause gives the host time to read both heads before the next save.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // their heads are read

  auto refused = httpPost(port_, "/api/state", document(2));
  EXPECT_EQ(refused.status, 503) << refused.error;
  EXPECT_EQ(errorText(refused),
            "request refused: the bodies of requests in progress fill the server's budget of "
            "67108864 bytes; try again when they are done")
      << refused.body;
  // The budget refusal also carries the security headers.
  EXPECT_EQ(refused.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(readFile(dataFile_), before);
  // A GET needs no body budget and still answers.
  EXPECT_EQ(httpGet(port_, "/api/state").status, 200);

  for (int fd : stalled) ::close(fd);
  int status = 0;
  // Retries up to 100 times, 50 ms apart, until the closed uploads release their share.
  for (int i = 0; i < 100 && status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = httpPost(port_, "/api/state", document(2)).status;
  }
  EXPECT_EQ(status, 200);
}

TEST_F(StateApiTest, ReferenceIsServedByteForByte) {
  const std::string ref = base_ + "/assets/owner_reference_data.json";
  auto r = httpGet(port_, "/api/reference");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, readFile(ref));
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  // The file is served as bytes without parsing, so text that is not JSON comes back unchanged.
  writeFile(ref, "not json <&>");
  r = httpGet(port_, "/api/reference");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "not json <&>");
  fs::remove(ref);
  r = httpGet(port_, "/api/reference");
  // Without the file the answer is 500, and the error text names the file.
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(errorText(r).find("owner_reference_data.json"), std::string::npos) << r.body;
}

TEST_F(StateApiTest, HeartbeatDiagnosticsAndRescueStatus) {
  auto beat = httpPost(port_, "/api/heartbeat", "ignored");
  ASSERT_EQ(beat.status, 200);
  json::Value b = parseJSON(beat.body);
  EXPECT_TRUE(b.find("ok")->boolValue());
  // The heartbeat has exactly three members: ok, serverTime and the profileId used in SetUp.
  EXPECT_EQ(b.size(), 3u);
  std::string serverTime(b.find("serverTime")->stringValue());
  // The TZ set in SetUp gives server time a +09:00 offset.
  EXPECT_EQ(serverTime.substr(serverTime.size() - 6), "+09:00") << serverTime;

  auto diag = httpGet(port_, "/api/diagnostics");
  ASSERT_EQ(diag.status, 200);
  json::Value d = parseJSON(diag.body);
  std::vector<std::string> keys;
  for (const json::Member& m : d.members()) keys.emplace_back(m.name());
  // The keys are compared in order, so the members must come out sorted by name. The raw body must
  // also start with baseDir.
  EXPECT_EQ(keys, (std::vector<std::string>{"baseDir", "buildRole", "checkedAt", "dataRoot",
                                            "goarch", "goos", "playncHealth", "processId",
                                            "profileId", "profileRole", "updaterPath", "version"}));
  EXPECT_EQ(diag.body.rfind("{\"baseDir\":", 0), 0u);
  EXPECT_EQ(d.find("goos")->stringValue(), "linux");
  EXPECT_EQ(d.find("goarch")->stringValue(), "amd64");
  EXPECT_EQ(d.find("dataRoot")->stringValue(), root_);
  EXPECT_EQ(d.find("profileId")->stringValue(), profileId_);
  // The pid is compared as number text, not as a parsed value.
  EXPECT_EQ(d.find("processId")->numberText(), std::to_string(host_->pid()));
  EXPECT_FALSE(d.find("playncHealth")->stringValue().empty());
  EXPECT_FALSE(d.find("version")->stringValue().empty());
  std::string checked(d.find("checkedAt")->stringValue());
  EXPECT_EQ(checked.back(), 'Z') << checked;

  auto rescue = httpGet(port_, "/api/data-rescue/status");
  ASSERT_EQ(rescue.status, 200);
  json::Value s = parseJSON(rescue.body);
  std::string at(s.find("checkedAt")->stringValue());
  EXPECT_EQ(at.back(), 'Z');
  // checkedAt changes on every call, so it is removed. The rest is fixed for a fresh data root.
  s.erase("checkedAt");
  EXPECT_EQ(json::write(s, json::Style::kCompact),
            R"({"activeCandidates":0,"backupCandidates":0,"recovered":false,)"
            R"("recoveredBusRecords":0,"recoveredCharacters":0,"sourcePath":""})");
}

// Sixteen clients post different documents to the same profile at once.
TEST_F(StateApiTest, ConcurrentPostsAreAppliedOneAfterAnother) {
  // The seed is saved first, so even the first of the sixteen posts replaces a document.
  ASSERT_EQ(httpPost(port_, "/api/state", document(1, "-seed")).status, 200);
  constexpr int kClients = 16;
  std::vector<std::string> docs;
  for (int i = 0; i < kClients; ++i)
    docs.push_back(document(1 + i % 4, "-client" + std::to_string(i)));
  std::vector<int> statuses(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { statuses[i] = httpPost(port_, "/api/state", docs[i]).status; });
  }
  for (auto& t : clients) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(statuses[i], 200) << i;

  // The data file is one of the sixteen, whole.
  auto final = state::decode(readFile(dataFile_));
  ASSERT_TRUE(final);
  // The tag identifies which of the sixteen documents ended up in place.
  std::string finalTag(final->find("tag")->stringValue());
  // One safety copy per replaced document: the seed and fifteen of the sixteen, each complete
  // and each a different document; the one left in place has no copy.
  auto copies = safetyCopies();
  // Sixteen replacements make sixteen copies: the seed and fifteen clients' documents.
  ASSERT_EQ(copies.size(), static_cast<size_t>(kClients));
  std::set<std::string> tags;
  for (const auto& p : copies) {
    auto d = state::decode(readFile(p));
    ASSERT_TRUE(d) << p;
    ASSERT_TRUE(state::validate(*d)) << p;
    tags.insert(std::string(d->find("tag")->stringValue()));
  }
  // All tags are distinct and the seed is among them. The document still in place was never
  // replaced, so it has no copy.
  EXPECT_EQ(tags.size(), static_cast<size_t>(kClients));
  EXPECT_TRUE(tags.count("-seed"));
  EXPECT_FALSE(tags.count(finalTag));
}

// The answer follows the file: what a save stored, a file another program rewrote, and during saves
// one whole document, the one before or the one after, never a mix.
TEST_F(StateApiTest, GetAnswersTheFileAsItIsWhileSavesAndOtherProgramsChangeIt) {
  // Saves a document and returns the GET answer that follows it.
  auto savedAnswer = [&](const std::string& doc) {
    EXPECT_EQ(httpPost(port_, "/api/state", doc).status, 200);
    auto r = httpGet(port_, "/api/state");
    EXPECT_EQ(r.status, 200);
    return r.body;
  };
  const std::string docs[] = {document(2, "-a"), document(3, "-b")};
  const std::string answers[] = {savedAnswer(docs[0]), savedAnswer(docs[1])};
  EXPECT_EQ(httpGet(port_, "/api/state").body, answers[1]);

  // Rewritten in place by another program, within the same second as the save.
  const std::string bStored = readFile(dataFile_);
  ASSERT_EQ(httpPost(port_, "/api/state", docs[0]).status, 200);
  // Right after the save, the file's bytes are rewritten with b's stored form. GET must then
  // answer b, following what is on disk, not what this host last saved.
  writeFile(dataFile_, bStored);
  EXPECT_EQ(httpGet(port_, "/api/state").body, answers[1]);

  std::atomic<bool> saving = true;
  // The saver alternates the two documents twelve times, then clears saving.
  std::thread saver([&] {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(httpPost(port_, "/api/state", docs[i % 2]).status, 200);
    saving = false;
  });
  std::vector<std::thread> readers;
  std::atomic<int> other = 0;
  // Three readers poll while saves run. Any failed GET, or any body that is neither answer, counts
  // in other.
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (saving) {
        auto got = httpGet(port_, "/api/state");
        if (got.status != 200 || (got.body != answers[0] && got.body != answers[1])) ++other;
      }
    });
  }
  saver.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace zerin

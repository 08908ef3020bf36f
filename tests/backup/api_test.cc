// The backup and restore endpoints over real HTTP, against `zerin -serve-only` on a temporary
// data root.
#include <gtest/gtest.h>

#include <filesystem>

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

// Builds a state document with `n` characters and a `tag`. For n = 2 the characters are
// `{"id":"c0","name":"n0"}` and `{"id":"c1","name":"n1"}`. The profile holds a `profileId` of
// "from-backup", so a restore that stamps the active profile can be told apart from one that keeps
// it.
std::string document(int n, const std::string& tag) {
  std::string chars = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) chars += ",";
    chars += R"({"id":"c)" + std::to_string(i) + R"(","name":"n)" + std::to_string(i) + "\"}";
  }
  return R"({"schemaVersion":33,"characters":)" + chars + R"(],"tag":")" + tag +
         R"(","profile":{"profileId":"from-backup"}})";
}

class BackupApiTest : public ::testing::Test {
 protected:
  // Starts a serve-only host on an empty data root inside the scratch directory, then derives the
  // profile's paths from the id the server reports.
  void SetUp() override {
    base_ = scratch_ / "install";
    root_ = scratch_ / "data";
    testing::installWebFiles(base_);
    host_ = std::make_unique<testing::ServeOnlyHost>(base_, root_);
    port_ = host_->port();
    // The heartbeat response's `profileId` names the directory under `profiles/` that the server
    // uses for this run.
    json::Value beat = parseJSON(httpPost(port_, "/api/heartbeat", "").body);
    profileDir_ = root_ + "/profiles/" + std::string(beat.find("profileId")->stringValue());
    dataFile_ = profileDir_ + "/data.json";
    backups_ = profileDir_ + "/backups";
  }
  // A missing directory counts as 0, so a count can be taken before the server has created the
  // directory.
  size_t count(const std::string& dir) const {
    if (!fs::exists(dir)) return 0;
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  testing::ScratchDir scratch_;
  std::string base_, root_, profileDir_, dataFile_, backups_;
  std::unique_ptr<testing::ServeOnlyHost> host_;
  unsigned short port_ = 0;
};

TEST_F(BackupApiTest, ListIsAnEmptyArrayWithoutBackups) {
  auto r = httpGet(port_, "/api/backups");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "[]\n");
  // The directory is created only after the first check, so both cases are covered: no directory
  // at all, and a directory holding only a non-.json file and a `.meta.json` file. Neither file is
  // listed.
  fs::create_directories(backups_);
  writeFile(backups_ + "/notes.txt", "{}");
  writeFile(backups_ + "/x.json.meta.json", "{}");
  EXPECT_EQ(httpGet(port_, "/api/backups").body, "[]\n");
}

TEST_F(BackupApiTest, ManualBackupOfANeverSavedProfileWritesTheInitialDocumentFirst) {
  ASSERT_FALSE(fs::exists(dataFile_));
  // The request body is not read by this endpoint.
  auto r = httpPost(port_, "/api/backup/manual", "ignored");
  ASSERT_EQ(r.status, 200) << r.body;
  json::Value item = parseJSON(r.body);
  json::Value diag = parseJSON(httpGet(port_, "/api/diagnostics").body);
  EXPECT_EQ(item.find("backupType")->stringValue(), "수동");
  EXPECT_EQ(item.find("programVersion")->stringValue(), diag.find("version")->stringValue());
  // The data file now holds the initial document, unstamped, and the backup is its copy.
  const std::string data = readFile(dataFile_);
  EXPECT_EQ(parseJSON(data), parseJSON(readFile(base_ + "/assets/initial_state.json")));
  std::string name(item.find("name")->stringValue());
  EXPECT_EQ(readFile(backups_ + "/" + name), data);
  // The reported size is the byte length of the data file, which the backup copies exactly.
  EXPECT_EQ(item.find("size")->numberText(), std::to_string(data.size()));
  EXPECT_EQ(r.body.rfind("{\"name\":", 0), 0u);  // declared member order on the wire

  // Listed as an automatic entry, with the backup's own creation time.
  auto list = httpGet(port_, "/api/backups");
  json::Value items = parseJSON(list.body);
  ASSERT_EQ(items.size(), 1u);
  const json::Value& listed = items.elements()[0];
  EXPECT_EQ(listed.find("name")->stringValue(), name);
  EXPECT_EQ(listed.find("backupType")->stringValue(), "자동");
  // List entries carry no `programVersion`, unlike the manual backup's own response.
  EXPECT_EQ(listed.find("programVersion"), nullptr);
  EXPECT_EQ(listed.find("createdAt")->stringValue(), item.find("createdAt")->stringValue());
}

// Every case must get a 400, and the data file must keep the exact bytes it had before the case
// ran.
TEST_F(BackupApiTest, RestoreRefusalsLeaveTheDataFileUntouched) {
  ASSERT_EQ(httpPost(port_, "/api/state", document(2, "current")).status, 200);
  const std::string before = readFile(dataFile_);
  fs::create_directories(backups_);
  // 65 characters, one more than the 64-character limit named in the expected message.
  writeFile(backups_ + "/too-many.json", document(65, "many"));
  writeFile(backups_ + "/future.json", R"({"schemaVersion":40,"characters":[]})");
  writeFile(backups_ + "/broken.json", R"({"schemaVersion":)");
  struct Case {
    std::string body;
    std::string want;  // a trailing "*" matches as a prefix
  };
  const Case cases[] = {
      {R"({"name":"../data.json"})", "invalid backup name"},
      {R"({"name":"..\\data.json"})", "invalid backup name"},
      {R"({"name":"a/b.json"})", "invalid backup name"},
      {R"({"name":"C:x.json"})", "invalid backup name"},
      {R"({"name":""})", "invalid backup name"},
      {R"({"name":"notes.txt"})", "invalid backup name"},
      {R"({})", "invalid backup name"},
      {R"({"name":"missing.json"})", "open *"},
      {R"({"name":"broken.json"})", "decode state: *"},
      {R"({"name":"too-many.json"})", "캐릭터는 최대 64명까지 저장할 수 있습니다"},
      {R"({"name":"future.json"})", "unsupported future schemaVersion 40"},
      {"", "invalid JSON: *"},
      {R"({"name":"a.json"} {})", "invalid JSON: multiple values"},
      // A request past the 32 MiB limit is never acted on, even when its first bytes are whole.
      {R"({"name":"future.json"})" + std::string(33554432, ' '), "invalid JSON: unexpected EOF"},
  };
  for (const Case& c : cases) {
    // Only the first 80 characters are traced, so the 32 MiB case does not flood the log.
    SCOPED_TRACE(c.body.substr(0, 80));
    auto r = httpPost(port_, "/api/restore", c.body);
    EXPECT_EQ(r.status, 400) << r.body;
    std::string text = errorText(r);
    // With "open *", for example, the check passes when the text starts with "open ";
    // `rfind(prefix, 0) == 0` tests for a prefix.
    if (c.want.back() == '*') {
      EXPECT_EQ(text.rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
    EXPECT_EQ(readFile(dataFile_), before);
  }
  // No refusal reaches the step that writes a safety copy, so the directory is never created.
  EXPECT_FALSE(fs::exists(profileDir_ + "/safety_backups"));
}

TEST_F(BackupApiTest, RestoreBringsTheBackupBackStampedWithTheActiveProfile) {
  ASSERT_EQ(httpPost(port_, "/api/state", document(3, "old")).status, 200);
  auto made = httpPost(port_, "/api/backup/manual", "");
  ASSERT_EQ(made.status, 200);
  std::string name(parseJSON(made.body).find("name")->stringValue());
  ASSERT_EQ(httpPost(port_, "/api/state", document(1, "new")).status, 200);
  const std::string replaced = readFile(dataFile_);
  // Counted after both saves, so only what the restore itself adds is compared.
  const size_t copiesBefore = count(profileDir_ + "/safety_backups");
  const size_t backupsBefore = count(backups_);

  // The unknown `extra` member is ignored.
  auto r = httpPost(port_, "/api/restore", R"({"name":")" + name + R"(","extra":[1,2]})");
  ASSERT_EQ(r.status, 200) << r.body;
  json::Value restored = parseJSON(r.body);
  EXPECT_EQ(restored.find("tag")->stringValue(), "old");
  EXPECT_EQ(restored.find("characters")->size(), 3u);
  json::Value diag = parseJSON(httpGet(port_, "/api/diagnostics").body);
  EXPECT_EQ(restored.find("profile")->find("profileId")->stringValue(),
            diag.find("profileId")->stringValue());
  // After stamping, the profile holds exactly four members, where the backup's profile held one.
  EXPECT_EQ(restored.find("profile")->size(), 4u);

  // What the restore answered is what the state now reads.
  EXPECT_EQ(httpGet(port_, "/api/state").body, r.body);
  // The store's safety copy of the replaced document is the only other copy made.
  ASSERT_EQ(count(profileDir_ + "/safety_backups"), copiesBefore + 1);
  bool found = false;
  for (auto& e : fs::directory_iterator(profileDir_ + "/safety_backups")) {
    // At least one safety copy must hold the exact bytes of the replaced document.
    found = found || readFile(e.path().string()) == replaced;
  }
  EXPECT_TRUE(found);
  // A restore adds nothing to the backups directory.
  EXPECT_EQ(count(backups_), backupsBefore);
}

}  // namespace
}  // namespace zerin

// The state, reference and status endpoints of the active profile.
#include <chrono>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "httpapi/json_io.h"
#include "httpapi/profile_store.h"
#include "httpapi/server.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace zerin::httpapi {
namespace {

json::Value text(std::string_view s) { return json::Value::string(s); }

json::Value okBody() {
  json::Value ok = json::Value::object();
  ok.set("ok", json::Value::boolean(true));
  return ok;
}

}  // namespace

std::pair<paths::ProfileLayout, state::Store> profileStore(const Server& server) {
  paths::ProfileLayout layout = server.Layout.Profile(server.ActiveProfile.ProfileID);
  state::Store store = state::NewStore(layout.DataFile, server.InitialState, layout.SafetyBackups);
  return {std::move(layout), std::move(store)};
}

Status enforceProfile(state::Document& doc, const paths::Profile& profile) {
  const json::Value* characters = doc.find("characters");
  if (characters == nullptr || !characters->isArray()) {
    return fail("characters must be an array", ErrorKind::kInvalid);
  }
  if (characters->size() > state::kMaxCharacters) {
    return fail("캐릭터는 최대 64명까지 저장할 수 있습니다", ErrorKind::kInvalid);
  }
  json::Value stamp = json::Value::object();
  stamp.set("profileId", text(profile.ProfileID));
  stamp.set("label", text(profile.Label));
  stamp.set("role", text(profile.Role));
  stamp.set("createdAt", text(profile.CreatedAt));
  doc.set("profile", std::move(stamp));
  return {};
}

void Server::apiStateGet(const Request&, Response& res, const RequestContext&) const {
  auto [layout, store] = profileStore(*this);
  auto doc = store.Load();
  if (!doc) return writeError(res, http::status::internal_server_error, doc.error());
  writeJSON(res, http::status::ok, *doc);
}

bool enforceValidateSave(state::Document& doc, const paths::Profile& profile, state::Store& store,
                         Response& res) {
  if (auto s = enforceProfile(doc, profile); !s) {
    writeError(res, http::status::bad_request, s.error());
    return false;
  }
  if (auto s = state::Validate(doc); !s) {
    writeError(res, http::status::bad_request, s.error());
    return false;
  }
  if (auto s = store.Save(doc); !s) {
    writeError(res, http::status::internal_server_error, s.error());
    return false;
  }
  return true;
}

void Server::apiStatePost(const Request& req, Response& res, const RequestContext&) const {
  auto [layout, store] = profileStore(*this);
  // The server has already bounded the body at 32 MiB; the bytes go to Decode unchanged.
  auto doc = state::Decode(req.body());
  if (!doc) return writeError(res, http::status::bad_request, doc.error());
  if (!enforceValidateSave(*doc, ActiveProfile, store, res)) return;
  writeJSON(res, http::status::ok, okBody());
}

void Server::apiReference(const Request&, Response& res, const RequestContext&) const {
  auto bytes = platform::realFileSystem().readFile(ReferenceFile);
  if (!bytes) return writeError(res, http::status::internal_server_error, bytes.error());
  res.send(http::status::ok, kJSONContentType, std::move(*bytes));
}

void Server::apiHeartbeat(const Request&, Response& res, const RequestContext&) const {
  json::Value body = json::Value::object();
  body.set("ok", json::Value::boolean(true));
  body.set("serverTime", text(rfc3339Local(std::chrono::system_clock::now())));
  body.set("profileId", text(ActiveProfile.ProfileID));
  writeJSON(res, http::status::ok, body);
}

void Server::apiDiagnostics(const Request&, Response& res, const RequestContext&) const {
  // Not tied to the request: a client that goes away does not cut the check short.
  std::string health = "ok";
  if (PlayNC == nullptr) {
    health = "lookup provider missing";
  } else if (auto s = PlayNC->Health(std::stop_token()); !s) {
    health = s.error().text();
  }
  json::Value body = json::Value::object();
  body.set("version", text(Version));
  body.set("buildRole", text(BuildRole));
  body.set("goos", text(platform::targetOS()));
  body.set("goarch", text(platform::targetArch()));
  body.set("profileId", text(ActiveProfile.ProfileID));
  body.set("profileRole", text(ActiveProfile.Role));
  body.set("dataRoot", text(Layout.Root));
  body.set("baseDir", text(BaseDir));
  body.set("updaterPath", text(UpdaterPath));
  body.set("processId", json::Value::integer(ProcessID));
  body.set("playncHealth", text(health));
  body.set("checkedAt", text(rfc3339Utc(std::chrono::system_clock::now())));
  writeJSON(res, http::status::ok, body);
}

void Server::apiDataRescueStatus(const Request&, Response& res, const RequestContext&) const {
  json::Value body = json::Value::object();
  body.set("checkedAt", text(rfc3339Utc(std::chrono::system_clock::now())));
  body.set("recovered", json::Value::boolean(false));
  body.set("sourcePath", text(""));
  body.set("recoveredCharacters", json::Value::integer(0));
  body.set("recoveredBusRecords", json::Value::integer(0));
  body.set("activeCandidates", json::Value::integer(0));
  body.set("backupCandidates", json::Value::integer(0));
  writeJSON(res, http::status::ok, body);
}

}  // namespace zerin::httpapi

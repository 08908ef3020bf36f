// The state, reference and status endpoints of the active profile.
#include <chrono>

#include "base/clock.h"
#include "httpapi/json_io.h"
#include "httpapi/profile_store.h"
#include "httpapi/server.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "state/profile_stamp.h"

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
  paths::ProfileLayout layout = server.layout.profile(server.activeProfile.profileId);
  state::Store store = state::newStore(layout.dataFile, server.initialState, layout.safetyBackups);
  return {std::move(layout), std::move(store)};
}

// A document at least this large is followed by handing the allocator's free memory back soon:
// its tree takes a few times its text, and a host that served it once should not keep that. The
// release runs once two seconds after the last such document, so a quick series pays for it once.
constexpr size_t kLargeDocument = size_t{256} << 10;

void Server::apiStateGet(const Request&, Response& res, const RequestContext&) const {
  std::string body;
  {
    auto [layout, store] = profileStore(*this);
    auto doc = store.load();
    if (!doc) return writeError(res, http::status::internal_server_error, doc.error());
    json::write(*doc, json::Style::kCompact, body, state::kTextBufferAdvice);
  }  // the tree is freed before the answer goes out
  if (body.size() >= kLargeDocument) platform::releaseFreeMemorySoon();
  writeJSONText(res, http::status::ok, std::move(body));
}

Status stampAndSave(state::Document& doc, const paths::Profile& profile, state::Store& store) {
  ZERIN_TRY(state::enforceProfile(doc, profile));
  return store.save(doc);
}

Status stampAndSave(state::Document&& doc, const paths::Profile& profile, state::Store& store) {
  ZERIN_TRY(state::enforceProfile(doc, profile));
  return store.save(std::move(doc));
}

http::status saveFailureStatus(const Error& error) {
  return error.kind() == ErrorKind::kInvalid ? http::status::bad_request
                                             : http::status::internal_server_error;
}

void Server::apiStatePost(const Request& req, Response& res, const RequestContext& ctx) const {
  auto [layout, store] = profileStore(*this);
  // The server has already bounded the body at 32 MiB; the bytes go to decode() unchanged. A body
  // past the limit never decodes, so only a document sent whole is ever saved.
  auto doc = state::decode(req.body(), bodyEnding(ctx));
  if (!doc) return writeError(res, http::status::bad_request, doc.error());
  // The store frees the tree once its text is made, before the file work; a refused tree goes
  // here, before the answer does.
  Status saved = stampAndSave(std::move(*doc), activeProfile, store);
  const bool large = req.body().size() >= kLargeDocument;
  *doc = state::Document();
  if (large) platform::releaseFreeMemorySoon();
  if (!saved) return writeError(res, saveFailureStatus(saved.error()), saved.error());
  writeJSON(res, http::status::ok, okBody());
}

void Server::apiReference(const Request&, Response& res, const RequestContext&) const {
  auto bytes = platform::realFileSystem().readFile(referenceFile);
  if (!bytes) return writeError(res, http::status::internal_server_error, bytes.error());
  res.send(http::status::ok, kJSONContentType, std::move(*bytes));
}

void Server::apiHeartbeat(const Request&, Response& res, const RequestContext&) const {
  json::Value body = json::Value::object();
  body.set("ok", json::Value::boolean(true));
  body.set("serverTime", text(rfc3339Local(std::chrono::system_clock::now())));
  body.set("profileId", text(activeProfile.profileId));
  writeJSON(res, http::status::ok, body);
}

void Server::apiDiagnostics(const Request&, Response& res, const RequestContext&) const {
  // Not tied to the request: a client that goes away does not cut the check short.
  std::string health = "ok";
  if (lookupProvider == nullptr) {
    health = "lookup provider missing";
  } else if (auto s = lookupProvider->health(std::stop_token()); !s) {
    health = s.error().text();
  }
  json::Value body = json::Value::object();
  body.set("version", text(version));
  body.set("buildRole", text(buildRole));
  body.set("goos", text(platform::targetOS()));
  body.set("goarch", text(platform::targetArch()));
  body.set("profileId", text(activeProfile.profileId));
  body.set("profileRole", text(activeProfile.role));
  body.set("dataRoot", text(layout.root));
  body.set("baseDir", text(baseDir));
  body.set("updaterPath", text(updaterPath));
  body.set("processId", json::Value::integer(processId));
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

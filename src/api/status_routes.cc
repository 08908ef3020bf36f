// What the host reports of itself: diagnostics, the data rescue's status and the heartbeat.
#include <chrono>

#include "api/json_io.h"
#include "api/routes.h"
#include "base/clock.h"
#include "platform/process.h"

namespace zerin::api {
namespace {

// Wraps a string view as a JSON string value, so each field below stays on one line.
json::Value text(std::string_view s) { return json::Value::string(s); }

// Answers with the host's local time and the active profile's id. The request itself is not read.
void postHeartbeat(const Server& server, const Request&, Response& res, const RequestContext&) {
  json::Value body = json::Value::object();
  body.set("ok", json::Value::boolean(true));
  body.set("serverTime", text(rfc3339Local(std::chrono::system_clock::now())));
  body.set("profileId", text(server.activeProfile.profileId));
  writeJSON(res, http::status::ok, body);
}

// Any health problem still answers 200. The reason goes in playncHealth in place of "ok", whether
// the provider is absent or its health call fails.
void getDiagnostics(const Server& server, const Request&, Response& res, const RequestContext&) {
  // Not tied to the request: a client that goes away does not cut the check short.
  std::string health = "ok";
  if (server.lookupProvider == nullptr) {
    health = "lookup provider missing";
  } else if (auto s = server.lookupProvider->health(std::stop_token()); !s) {
    health = s.error().text();
  }
  json::Value body = json::Value::object();
  body.set("version", text(server.version));
  body.set("buildRole", text(server.buildRole));
  body.set("goos", text(platform::targetOS()));
  body.set("goarch", text(platform::targetArch()));
  body.set("profileId", text(server.activeProfile.profileId));
  body.set("profileRole", text(server.activeProfile.role));
  body.set("dataRoot", text(server.layout.root));
  body.set("baseDir", text(server.baseDir));
  body.set("updaterPath", text(server.updaterPath));
  body.set("processId", json::Value::integer(server.processId));
  body.set("playncHealth", text(health));
  // checkedAt is UTC, while the heartbeat's serverTime is local time.
  body.set("checkedAt", text(rfc3339Utc(std::chrono::system_clock::now())));
  writeJSON(res, http::status::ok, body);
}

// Answers a fixed record: nothing recovered, an empty source path and every count zero, stamped
// with the current UTC time. The server record is not consulted.
void getDataRescueStatus(const Server&, const Request&, Response& res, const RequestContext&) {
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

}  // namespace

// None of these routes gets a may-block test, unlike POST /api/state, which passes
// http::alwaysBlocks.
void addStatusRoutes(http::Router& router, const Server& server) {
  addRoute(router, server, "GET /api/diagnostics", getDiagnostics);
  addRoute(router, server, "GET /api/data-rescue/status", getDataRescueStatus);
  addRoute(router, server, "POST /api/heartbeat", postHeartbeat);
}

}  // namespace zerin::api

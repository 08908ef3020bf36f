#include "httpapi/json_io.h"
#include "httpapi/server.h"

// The state, reference and status endpoints are not connected to storage yet.

namespace zerin::httpapi {
namespace {

void notYet(Response& res) {
  writeError(res, http::status::service_unavailable, "endpoint not available yet");
}

}  // namespace

void Server::apiStateGet(const Request&, Response& res, const RequestContext&) const { notYet(res); }
void Server::apiStatePost(const Request&, Response& res, const RequestContext&) const { notYet(res); }
void Server::apiReference(const Request&, Response& res, const RequestContext&) const { notYet(res); }
void Server::apiDiagnostics(const Request&, Response& res, const RequestContext&) const {
  notYet(res);
}
void Server::apiDataRescueStatus(const Request&, Response& res, const RequestContext&) const {
  notYet(res);
}
void Server::apiHeartbeat(const Request&, Response& res, const RequestContext&) const { notYet(res); }

}  // namespace zerin::httpapi

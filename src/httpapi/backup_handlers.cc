#include "httpapi/json_io.h"
#include "httpapi/server.h"

// The backup endpoints are not connected to the catalogue yet.

namespace zerin::httpapi {
namespace {

void notYet(Response& res) {
  writeError(res, http::status::service_unavailable, "endpoint not available yet");
}

}  // namespace

void Server::apiBackups(const Request&, Response& res, const RequestContext&) const { notYet(res); }
void Server::apiManualBackup(const Request&, Response& res, const RequestContext&) const {
  notYet(res);
}
void Server::apiRestore(const Request&, Response& res, const RequestContext&) const { notYet(res); }

}  // namespace zerin::httpapi

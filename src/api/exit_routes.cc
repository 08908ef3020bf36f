// Closing the host from the page.
#include <thread>

#include "api/json_io.h"
#include "api/routes.h"

namespace zerin::api {
namespace {

void postExit(const Server& server, const Request&, Response& res, const RequestContext&) {
  writeOk(res);
  if (server.onExit) std::thread(server.onExit).detach();
}

}  // namespace

void addExitRoutes(http::Router& router, const Server& server) {
  addRoute(router, server, "POST /api/exit", postExit);
}

}  // namespace zerin::api

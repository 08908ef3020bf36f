#include <thread>

#include "base/text.h"
#include "httpapi/json_io.h"
#include "httpapi/profile_store.h"
#include "httpapi/router.h"
#include "httpapi/safety_handlers.h"
#include "httpapi/server.h"

namespace zerin::httpapi {
namespace {

constexpr char kContentSecurityPolicy[] =
    "default-src 'self' data: blob:; img-src 'self' data: blob:; style-src 'self' "
    "'unsafe-inline'; script-src 'self' 'unsafe-inline'; connect-src 'self';";

bool isLocalHost(std::string_view host, uint16_t port) {
  std::string suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) {
    return false;
  }
  std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || equalFoldAscii(name, "localhost");
}

bool isLocalOrigin(std::string_view origin, uint16_t port) {
  constexpr std::string_view kScheme = "http://";
  if (origin.substr(0, kScheme.size()) != kScheme) return false;
  return isLocalHost(origin.substr(kScheme.size()), port);
}

// Other web sites may make the user's browser send requests here: DNS rebinding arrives with a
// foreign Host, cross-site form and fetch posts with a foreign Origin. Both are refused.
bool refuseForeign(const Request& req, Response& res, const RequestContext& ctx) {
  std::string_view host = req[http::field::host];
  if (!isLocalHost(host, ctx.localPort)) {
    writeError(res, http::status::forbidden,
               "request refused: host " + quote(host) + " is not this server");
    return true;
  }
  bool safeMethod = req.method() == http::verb::get || req.method() == http::verb::head;
  auto origin = req.find(http::field::origin);
  if (!safeMethod && origin != req.end() && !isLocalOrigin(origin->value(), ctx.localPort)) {
    writeError(res, http::status::forbidden,
               "request refused: cross-site origin " + quote(origin->value()));
    return true;
  }
  return false;
}

}  // namespace

void securityHeaders(Response& res) {
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.headers.set("Referrer-Policy", "no-referrer");
  res.headers.set(http::field::cache_control, "no-store");
  res.headers.set("Content-Security-Policy", kContentSecurityPolicy);
}

HandlerFunc Server::handler() const { return serving().handler; }

Service Server::serving() const {
  auto router = std::make_shared<Router>();
  auto bind = [this](void (Server::*h)(const Request&, Response&, const RequestContext&) const) {
    return [this, h](const Request& req, Response& res, const RequestContext& ctx) {
      (this->*h)(req, res, ctx);
    };
  };
  // Saves, backups, restores and lookups write to the disk or wait on a worker: they run on tasks
  // of their own. Reading a small document the store remembers unchanged, the status endpoints and
  // static files do not wait on anything but a look at a local file, so they are answered where
  // the request arrived. Any other read of the document (a large one, one just saved, the first)
  // may take long or wait on a save's lock: it runs on a task too.
  router->handle("GET /api/state", bind(&Server::apiStateGet),
                 [this](const Request&, const RequestContext&) { return stateLoadMayBlock(); });
  router->handle("POST /api/state", bind(&Server::apiStatePost), alwaysBlocks);
  router->handle("GET /api/backups", bind(&Server::apiBackups), alwaysBlocks);
  router->handle("POST /api/backup/manual", bind(&Server::apiManualBackup), alwaysBlocks);
  router->handle("POST /api/restore", bind(&Server::apiRestore), alwaysBlocks);
  addSafetyRoutes(*this, *router);
  router->handle("GET /api/reference", bind(&Server::apiReference));
  router->handle("GET /api/diagnostics", bind(&Server::apiDiagnostics));
  router->handle("GET /api/data-rescue/status", bind(&Server::apiDataRescueStatus));
  router->handle("POST /api/heartbeat", bind(&Server::apiHeartbeat));
  router->handle("POST /api/exit", bind(&Server::apiExit));
  router->handle("GET /health", bind(&Server::apiPlayNCHealth));
  router->handle("POST /api/character/search", bind(&Server::apiCharacterSearch), alwaysBlocks);
  router->handle("POST /api/character/batch", bind(&Server::apiCharacterBatch), alwaysBlocks);
  router->handle("GET /assets/", bind(&Server::serveAsset));
  router->handle("GET /", bind(&Server::serveWeb));

  Service service;
  service.handler = [router](const Request& req, Response& res, const RequestContext& ctx) {
    securityHeaders(res);
    if (refuseForeign(req, res, ctx)) return;
    router->serve(req, res, ctx);
  };
  service.mayBlock = [router](const Request& req, const RequestContext& ctx) {
    return router->mayBlock(req, ctx);
  };
  return service;
}

bool Server::stateLoadMayBlock() const { return !profileStore(*this).second.loadIsRemembered(); }

void Server::apiExit(const Request&, Response& res, const RequestContext&) const {
  json::Value ok = json::Value::object();
  ok.set("ok", json::Value::boolean(true));
  writeJSON(res, http::status::ok, ok);
  if (onExit) std::thread(onExit).detach();
}

}  // namespace zerin::httpapi

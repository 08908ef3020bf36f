// The service every route runs behind: the security headers and the guard against other web
// sites, then the routes the groups add.
#include "api/json_io.h"
#include "api/routes.h"
#include "api/server.h"
#include "base/text.h"
#include "http/router.h"

namespace zerin::api {
namespace {

// The longest request body read; a longer one reaches its handler cut.
constexpr uint64_t kBodyLimit = 32ull << 20;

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

http::ServerSettings serverSettings() {
  using namespace std::chrono_literals;
  http::ServerSettings settings;
  settings.headerTimeout = 5s;
  settings.readTimeout = 2100s;
  settings.progressTimeout = 30s;
  settings.writeTimeout = 2100s;
  settings.idleTimeout = 90s;
  settings.bodyLimit = kBodyLimit;
  // Two documents of the largest size may arrive at once (a save and a restore, say).
  settings.bodyBudget = 2 * kBodyLimit;
  return settings;
}

HandlerFunc Server::handler() const { return serving().handler; }

void addRoute(http::Router& router, const Server& server, std::string_view pattern,
              Endpoint endpoint, http::BlockingTest mayBlock) {
  router.handle(
      pattern,
      [&server, endpoint](const Request& req, Response& res, const RequestContext& ctx) {
        endpoint(server, req, res, ctx);
      },
      std::move(mayBlock));
}

// Each group marks the requests that may block: saves, backups, restores and lookups write to the
// disk or wait on a worker, so they run on tasks of their own. The status endpoints and static
// files wait on nothing but a look at a local file, so they are answered where the request
// arrived.
Service Server::serving() const {
  auto router = std::make_shared<http::Router>();
  for (RouteGroup addGroup : kRouteGroups) addGroup(*router, *this);

  Service service;
  service.handler = [router](const Request& req, Response& res, const RequestContext& ctx) {
    securityHeaders(res);
    if (refuseForeign(req, res, ctx)) return;
    router->serve(req, res, ctx);
  };
  service.mayBlock = [router](const Request& req, const RequestContext& ctx) {
    return router->mayBlock(req, ctx);
  };
  service.refusal = [](Response& res, http::status status, std::string_view message) {
    securityHeaders(res);
    writeError(res, status, message);
  };
  return service;
}

}  // namespace zerin::api

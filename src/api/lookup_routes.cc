// The lookup of characters on the official pages, through the server's lookup provider.
#include "api/json_io.h"
#include "api/routes.h"

namespace zerin::api {
namespace {

// The search answer; members in key order as a map would write them.
struct SearchAnswer {
  std::string provider;
  // Always empty in the answer postCharacterSearch builds, but still written, so the member is
  // present in every search answer.
  std::vector<std::string> providerErrors;
  std::vector<lookup::Detail> results;
};
inline constexpr auto describe(const SearchAnswer*) {
  using namespace zerin::json;
  return fields(field("provider", &SearchAnswer::provider),
                field("providerErrors", &SearchAnswer::providerErrors),
                field("results", &SearchAnswer::results));
}

void getLookupHealth(const Server& server, const Request&, Response& res,
                     const RequestContext& ctx) {
  json::Value body = json::Value::object();
  // A failing health check answers 503 with ok false and the error text, built here rather than
  // through writeError, so it has no "message" member and a cancellation does not become 499.
  if (auto health = server.lookupProvider->health(ctx.stop); !health) {
    body.set("ok", json::Value::boolean(false));
    body.set("error", json::Value::string(health.error().text()));
    writeJSON(res, http::status::service_unavailable, body);
    return;
  }
  body.set("ok", json::Value::boolean(true));
  writeJSON(res, http::status::ok, body);
}

void postCharacterSearch(const Server& server, const Request& req, Response& res,
                         const RequestContext& ctx) {
  lookup::Query query;
  // A body that is not JSON, or that does not fit lookup::Query, answers 400 before the provider
  // is called.
  if (auto decoded = decodeJSON(req, ctx, query); !decoded) {
    writeError(res, http::status::bad_request, decoded.error());
    return;
  }
  // ctx.stop is passed on to the provider; any provider failure answers 503 with its text, or 499
  // if the error is a cancellation.
  auto results = server.lookupProvider->search(ctx.stop, query);
  if (!results) {
    writeError(res, http::status::service_unavailable, results.error());
    return;
  }
  writeJSON(res, http::status::ok, SearchAnswer{lookup::kProviderLabel, {}, std::move(*results)});
}

void postCharacterBatch(const Server& server, const Request& req, Response& res,
                        const RequestContext& ctx) {
  lookup::BatchRequest batch;
  if (auto decoded = decodeJSON(req, ctx, batch); !decoded) {
    writeError(res, http::status::bad_request, decoded.error());
    return;
  }
  // The entry count is checked after decoding and before the provider: 0 or 10 entries answer 400,
  // while 1 through 9 go on.
  if (batch.characters.empty() || batch.characters.size() > 9) {
    writeError(res, http::status::bad_request, "characters must contain between 1 and 9 entries");
    return;
  }
  auto response = server.lookupProvider->batch(ctx.stop, batch);
  if (!response) {
    writeError(res, http::status::service_unavailable, response.error());
    return;
  }
  writeJSON(res, http::status::ok, *response);
}

}  // namespace

void addLookupRoutes(http::Router& router, const Server& server) {
  addRoute(router, server, "GET /health", getLookupHealth);
  // Search and batch are marked as always blocking; the health route is added without a blocking
  // test.
  addRoute(router, server, "POST /api/character/search", postCharacterSearch, http::alwaysBlocks);
  addRoute(router, server, "POST /api/character/batch", postCharacterBatch, http::alwaysBlocks);
}

}  // namespace zerin::api

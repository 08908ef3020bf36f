#pragma once
// The groups of routes. Each group adds its routes to the router from its own file
// (<group>_routes.cc); serving() adds every group in kRouteGroups, behind the guard and the
// security headers that apply to every route. A new endpoint goes into its group's file; a new
// group is a new file, declared and listed here.

#include <string_view>

#include "api/server.h"
#include "http/router.h"

namespace zerin::api {

// An endpoint's handler: the server record (read-only) and the request.
using Endpoint = void (*)(const Server& server, const Request& req, Response& res,
                          const RequestContext& ctx);

// Adds `endpoint` under `pattern` (http::Router::handle), bound to `server`, which outlives the
// router. `mayBlock` tells which of its requests may block; empty: none does.
void addRoute(http::Router& router, const Server& server, std::string_view pattern,
              Endpoint endpoint, http::BlockingTest mayBlock = {});

// Adds one group's routes to `router`, bound to `server`.
using RouteGroup = void (*)(http::Router& router, const Server& server);

void addStateRoutes(http::Router& router, const Server& server);   // the document, the reference
void addBackupRoutes(http::Router& router, const Server& server);  // list, make, restore
void addSafetyRoutes(http::Router& router, const Server& server);  // safety copies: list, prune
void addLookupRoutes(http::Router& router, const Server& server);  // search, batch, health
void addStatusRoutes(http::Router& router, const Server& server);  // diagnostics, heartbeat
void addExitRoutes(http::Router& router, const Server& server);    // closing the host
void addWebRoutes(http::Router& router, const Server& server);     // the page and its assets

inline constexpr RouteGroup kRouteGroups[] = {addStateRoutes,  addBackupRoutes, addSafetyRoutes,
                                              addLookupRoutes, addStatusRoutes, addExitRoutes,
                                              addWebRoutes};

}  // namespace zerin::api

#pragma once
// The API server's record: everything the handlers need, filled in once by the host before
// handler() is called and read-only afterwards, so handlers share it without a lock.

#include <functional>
#include <memory>
#include <string>

#include "api/installation.h"
#include "http/message.h"
#include "http/server_settings.h"
#include "http/static_cache.h"
#include "lookup/contract/provider.h"
#include "paths/paths.h"

namespace zerin::api {

// The HTTP types the endpoints work with.
using http::HandlerFunc;
using http::Request;
using http::RequestContext;
using http::Response;
using http::Service;

struct Server : Installation {
  paths::Profile activeProfile;
  paths::Layout layout;
  lookup::Provider* lookupProvider = nullptr;  // never null once the host has filled the record
  std::function<void()> onExit;  // may be empty; started on a task of its own by POST /api/exit
  // Small pages and assets as last read; it has a lock of its own.
  std::shared_ptr<http::StaticCache> servedFiles = std::make_shared<http::StaticCache>();

  // The request handler: security headers, the local-origin guard, then the routes that each
  // group adds (routes.h), with the requests that may block marked (Service::mayBlock). Call once,
  // after every field is set; the record must outlive the service.
  Service serving() const;
  // serving()'s handler alone.
  HandlerFunc handler() const;
};

// Sets the four security headers every response carries.
void securityHeaders(Response& res);

// The limits the API is served under: requests' and answers' time limits, the body limit of a
// document and the bytes of bodies all requests may hold at once.
http::ServerSettings serverSettings();

}  // namespace zerin::api

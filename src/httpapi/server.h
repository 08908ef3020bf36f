#pragma once
// The API server's record: everything the handlers need, filled in once by the host before
// handler() is called and read-only afterwards, so handlers share it without a lock.

#include <functional>
#include <memory>
#include <string>

#include "httpapi/http.h"
#include "httpapi/installation.h"
#include "httpapi/static_cache.h"
#include "lookup/contract/provider.h"
#include "paths/paths.h"

namespace zerin::httpapi {

struct Server : Installation {
  paths::Profile activeProfile;
  paths::Layout layout;
  lookup::Provider* lookupProvider = nullptr;  // never null once the host has filled the record
  std::function<void()> onExit;  // may be empty; started on a task of its own by POST /api/exit
  // Small pages and assets as last read; it has a lock of its own.
  std::shared_ptr<StaticCache> servedFiles = std::make_shared<StaticCache>();

  // The request handler: security headers, the local-origin guard, then the route table, with
  // the requests that may block marked (Service::mayBlock). Call once, after every field is set;
  // the record must outlive the service.
  Service serving() const;
  // serving()'s handler alone.
  HandlerFunc handler() const;

  // Route handlers. Each group lives in its own source file.
  void apiStateGet(const Request&, Response&, const RequestContext&) const;
  void apiStatePost(const Request&, Response&, const RequestContext&) const;
  void apiBackups(const Request&, Response&, const RequestContext&) const;
  void apiManualBackup(const Request&, Response&, const RequestContext&) const;
  void apiRestore(const Request&, Response&, const RequestContext&) const;
  void apiReference(const Request&, Response&, const RequestContext&) const;
  void apiDiagnostics(const Request&, Response&, const RequestContext&) const;
  void apiDataRescueStatus(const Request&, Response&, const RequestContext&) const;
  void apiHeartbeat(const Request&, Response&, const RequestContext&) const;
  void apiExit(const Request&, Response&, const RequestContext&) const;
  void apiPlayNCHealth(const Request&, Response&, const RequestContext&) const;
  void apiCharacterSearch(const Request&, Response&, const RequestContext&) const;
  void apiCharacterBatch(const Request&, Response&, const RequestContext&) const;
  void serveAsset(const Request&, Response&, const RequestContext&) const;
  void serveWeb(const Request&, Response&, const RequestContext&) const;

 private:
  // Whether GET /api/state could take long: anything but a load the store remembers.
  bool stateLoadMayBlock() const;
};

// Sets the four security headers every response carries.
void securityHeaders(Response& res);

}  // namespace zerin::httpapi

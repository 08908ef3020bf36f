#pragma once
// Starting the API server: resolve the data root, establish the active profile, open the loopback
// listener, fill the server record and serve it in the background.

#include <chrono>
#include <memory>
#include <string>

#include "api/installation.h"
#include "base/error.h"
#include "base/signal.h"
#include "lookup/contract/provider.h"
#include "paths/paths.h"

namespace zerin::api {
struct Server;
}  // namespace zerin::api
namespace zerin::http {
class HttpServer;
}  // namespace zerin::http

namespace zerin::app {

// The installation's facts go to the server record as they are.
struct StartOptions : api::Installation {
  // The data root; empty: ZERIN_DATA_ROOT, else the user's configuration directory
  // (paths::resolve).
  std::string dataRoot;
  std::unique_ptr<lookup::Provider>
      lookupProvider;  // may be null: the unavailable provider stands in
};

// What Start leaves running. Owns the provider, the server record and the HTTP server.
struct Running {
  Running();
  ~Running();

  // Stops accepting, closes idle connections and waits up to `deadline` for requests in progress.
  void shutdown(std::chrono::milliseconds deadline);

  std::string url;  // "http://127.0.0.1:PORT/"
  std::unique_ptr<lookup::Provider> provider;
  std::unique_ptr<api::Server> record;
  std::shared_ptr<http::HttpServer> server;  // also the listener
  // Closed once, when the exit callback first runs.
  std::shared_ptr<Signal> exitRequested;
};

// After a successful return the server already accepts connections. Fails with the layout's
// error or "listen loopback: <cause>".
Result<std::unique_ptr<Running>> start(StartOptions options);

// The active local profile this host works on.
paths::Profile activeProfile();

}  // namespace zerin::app

#include "app/app.h"

#include "api/server.h"
#include "http/http_server.h"
#include "lookup/client/unavailable_provider.h"
#include "platform/memory.h"

namespace zerin::app {

using namespace std::chrono_literals;

Running::Running() = default;
Running::~Running() = default;

void Running::shutdown(std::chrono::milliseconds deadline) { server->shutdown(deadline); }

paths::Profile activeProfile() {
  return paths::Profile{"local-default", "기본 프로필", "owner", "2025-01-01T00:00:00Z"};
}

Result<std::unique_ptr<Running>> start(StartOptions options) {
  // The server reads, decodes and writes documents of tens of megabytes now and then: their
  // buffers go back to the system when freed instead of staying with the allocator.
  platform::giveLargeBlocksBack();
  auto layout = paths::resolve(options.dataRoot);
  if (!layout) return std::unexpected(layout.error());

  auto listener = http::HttpServer::listen("127.0.0.1", 0, api::serverSettings());
  if (!listener) return std::unexpected(listener.error().wrap("listen loopback"));

  auto running = std::make_unique<Running>();
  running->provider = std::move(options.lookupProvider);
  if (!running->provider) running->provider = std::make_unique<lookup::UnavailableProvider>();
  running->server = std::move(*listener);
  running->exitRequested = std::make_shared<Signal>();

  auto record = std::make_unique<api::Server>();
  static_cast<api::Installation&>(*record) = std::move(options);
  record->activeProfile = activeProfile();
  record->layout = *layout;
  record->lookupProvider = running->provider.get();
  // Safe to run many times and at once: the signal closes once, every call shuts down.
  record->onExit = [exit = running->exitRequested, server = running->server] {
    exit->close();
    server->shutdown(3s);
  };
  running->record = std::move(record);

  running->server->serve(running->record->serving());
  running->url = "http://" + running->server->address() + "/";
  return running;
}

}  // namespace zerin::app

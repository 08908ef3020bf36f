#include "app/app.h"

#include "httpapi/http_server.h"
#include "httpapi/server.h"
#include "platform/memory.h"

namespace zerin::app {

using namespace std::chrono_literals;

Running::Running() = default;
Running::~Running() = default;

void Running::Shutdown(std::chrono::milliseconds deadline) { Server->Shutdown(deadline); }

paths::Profile ActiveProfile() {
  return paths::Profile{"local-default", "기본 프로필", "owner", "2025-01-01T00:00:00Z"};
}

Result<std::unique_ptr<Running>> Start(StartOptions options) {
  // The server reads, decodes and writes documents of tens of megabytes now and then: their
  // buffers go back to the system when freed instead of staying with the allocator.
  platform::giveLargeBlocksBack();
  auto layout = paths::Resolve(options.DataRoot);
  if (!layout) return std::unexpected(layout.error());

  auto listener = httpapi::HttpServer::Listen("127.0.0.1", 0);
  if (!listener) return std::unexpected(listener.error().wrap("listen loopback"));

  auto running = std::make_unique<Running>();
  running->Provider = std::move(options.PlayNC);
  if (!running->Provider) running->Provider = std::make_unique<plaync::UnavailableProvider>();
  running->Server = std::move(*listener);
  running->ExitRequested = std::make_shared<Signal>();

  auto record = std::make_unique<httpapi::Server>();
  static_cast<httpapi::Installation&>(*record) = std::move(options);
  record->ActiveProfile = ActiveProfile();
  record->Layout = *layout;
  record->PlayNC = running->Provider.get();
  // Safe to run many times and at once: the signal closes once, every call shuts down.
  record->OnExit = [exit = running->ExitRequested, server = running->Server] {
    exit->close();
    server->Shutdown(3s);
  };
  running->Record = std::move(record);

  running->Server->Serve(running->Record->Serving());
  running->URL = "http://" + running->Server->Address() + "/";
  return running;
}

}  // namespace zerin::app

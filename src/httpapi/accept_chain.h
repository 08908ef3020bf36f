#pragma once
// Accepting connections: one accept at a time on the first loop, each new connection given to the
// loops in turn as a session. Accepting pauses at the server's connection cap (further connections
// wait in the system's backlog; the next session to end resumes it) and, while the system refuses
// new connections (out of descriptors, say), retries with a growing wait. Internal to the server.

#include <memory>

#include "httpapi/server_core.h"

namespace zerin::httpapi {

// Starts the next accept; on the core's accept executor only (or before the loops run).
void acceptNext(std::shared_ptr<HttpServer::Core> core);

}  // namespace zerin::httpapi

#pragma once
// The limits and the threads of an HTTP server (http_server.h).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zerin::http {

struct ServerSettings {
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(5);
  std::chrono::milliseconds readTimeout = std::chrono::seconds(2100);
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(2100);
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(90);
  // Longer bodies reach the handler cut (RequestContext::truncated).
  uint64_t bodyLimit = 32ull << 20;
  uint32_t headerLimit = 1u << 20;
  size_t maxConnections = 16;
  // Each I/O thread runs a loop of its own, and each connection stays on one loop: a new one goes
  // to the loop with the fewest open. A loop's thread starts when its first connection comes, so
  // a server with few clients runs few threads. With a loop each, connections are answered by a
  // thread of their own, which the system schedules next to their client's; several loops also
  // keep quick answers flowing while one loop's thread reads a file.
  int ioThreads = 8;
};

}  // namespace zerin::http

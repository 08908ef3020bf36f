#pragma once
// The limits and the threads of an HTTP server (http_server.h).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zerin::http {

struct ServerSettings {
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(5);
  // The whole body of a request, from the end of its header.
  std::chrono::milliseconds readTimeout = std::chrono::seconds(2100);
  // The longest a body may go without a byte arriving; the read limit stays the bound of the whole.
  std::chrono::milliseconds progressTimeout = std::chrono::seconds(30);
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(2100);
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(90);
  // Longer bodies reach the handler cut (RequestContext::truncated).
  uint64_t bodyLimit = 32ull << 20;
  // The bytes of request bodies all connections together may hold at once. A body that would take
  // the total past it is refused with 503 before its handler runs, and its connection ends.
  uint64_t bodyBudget = 64ull << 20;
  uint32_t headerLimit = 1u << 20;
  // Connections open at once: what holds memory is bounded by the body budget and the header limit,
  // so this is a generous cap, lowered further to what the process's descriptors allow (less a
  // reserve for its files and pipes).
  size_t maxConnections = 4096;
  // Each I/O thread runs a loop of its own, and each connection stays on one loop: a new one goes
  // to the loop with the fewest open. A loop's thread starts when its first connection comes, so
  // a server with few clients runs few threads. With a loop each, connections are answered by a
  // thread of their own, which the system schedules next to their client's; several loops also
  // keep quick answers flowing while one loop's thread reads a file.
  int ioThreads = 8;
};

}  // namespace zerin::http

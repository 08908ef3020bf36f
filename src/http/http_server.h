#pragma once
// The HTTP/1.1 server: a listener on a local address and one self-owning session per connection.
// Requests are read with a deadline for their headers and one for the whole request. A request
// whose handler cannot block is handled on the I/O thread that read it; one whose handler may
// block (Service::mayBlock) runs on a task of its own while the session watches the connection,
// so a client that goes away fires the request's stop token. Idle keep-alive connections are
// closed after a while.
//
// What connections hold is bounded by memory rather than by their number: many may be open (up
// to maxConnections, and no more than the process's descriptors allow; further ones wait in the
// system's backlog until one ends). Each holds a small read buffer, at most its header
// (headerLimit) and its answer; the bodies being read, together, hold no more than bodyBudget, and
// a body that would pass it is refused with 503 before its handler runs. A body that stops
// arriving ends its connection after progressTimeout, and every body after readTimeout. So a
// quick request is answered however many connections stall or wait on long handlers. A
// connection whose request cannot be parsed, or whose handling throws outside the handler, is
// closed. Accepting pauses and retries with a growing wait while the system refuses new
// connections (out of descriptors, say).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "http/message.h"
#include "http/server_settings.h"

namespace zerin::http {

class Listener;

class HttpServer {
 public:
  // Opens a listener on `host`:`port` (0 lets the system choose). Fails with the system's message.
  static Result<std::unique_ptr<HttpServer>> listen(const std::string& host, uint16_t port,
                                                    ServerSettings settings = {});
  ~HttpServer();  // shuts down at once, fires every running request's stop token, joins I/O threads

  // "127.0.0.1:PORT".
  std::string address() const;
  uint16_t port() const;
  // The bytes of request bodies being read now, taken from the body budget.
  uint64_t bodyBytesHeld() const;

  // Starts accepting on background threads; every request goes to the service's handler. Call
  // once.
  void serve(Service service);
  // Serves with every request's handler on a task of its own.
  void serve(HandlerFunc handler) { serve(Service{std::move(handler), {}}); }

  // Stops accepting, closes idle connections and waits up to `deadline` for the requests in
  // progress to be answered. Returns false when the deadline passed first. Safe to call from any
  // thread, concurrently and repeatedly.
  bool shutdown(std::chrono::milliseconds deadline);

 private:
  explicit HttpServer(std::shared_ptr<Listener> listener);
  std::shared_ptr<Listener> listener_;
};

}  // namespace zerin::http

#pragma once
// What the HTTP server's parts share (http_server.cc, accept_chain.cc and the session): the
// settings, the event loops, the listener, and the books of open connections and running
// requests. Internal to the server.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/task_pool.h"
#include "httpapi/http_server.h"
#include "httpapi/io_loop.h"

namespace zerin::httpapi {

class Session;

struct HttpServer::Core {
  explicit Core(ServerSettings s);

  const ServerSettings settings;
  std::vector<std::unique_ptr<IoLoop>> loops;
  // The accept chain runs on the first loop: the acceptor, its retry timer and the back-off are
  // touched only there.
  IoLoop::Executor acceptExecutor;
  boost::asio::ip::tcp::acceptor acceptor{acceptExecutor};
  boost::asio::steady_timer acceptRetry{acceptExecutor};
  std::chrono::milliseconds acceptBackoff{0};
  Service service;
  TaskPool tasks;
  uint16_t port = 0;

  // Requests read and not yet answered. shutdown() waits on idleCv for it to reach 0; only then,
  // with shuttingDown set, is it worth a notification.
  std::atomic<int> activeRequests{0};
  std::atomic<bool> shuttingDown{false};

  std::mutex mu;  // guards the members below, and idleCv's waits
  std::condition_variable idleCv;
  std::set<std::shared_ptr<Session>> sessions;
  bool acceptPaused = false;  // at maxConnections: the next session to end resumes accepting

  // Starts the next accept (the accept chain's); on acceptExecutor only.
  void (*acceptNext)(std::shared_ptr<Core> core) = nullptr;

  // Counts a request in and out of activeRequests.
  void requestBegan() { ++activeRequests; }
  void requestEnded();

  // Ends the sessions on `loop` whose deadline has passed; returns the earliest one still
  // pending. On that loop's thread.
  IoLoop::Clock::time_point sweep(const IoLoop& loop, IoLoop::Clock::time_point now);
};

}  // namespace zerin::httpapi

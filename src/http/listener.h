#pragma once
// The server's listener: it accepts connections, one accept at a time on the first loop, and gives
// each new one to a loop as a session; it keeps the book of open sessions and ends those whose
// deadline has passed. Accepting pauses at the connection cap (the settings' maxConnections, or
// fewer where the process may open fewer descriptors; further connections wait in the system's
// backlog and the next session to end resumes it) and, while the system refuses new
// connections (out of descriptors, say), retries with a growing wait. Internal to the server.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "http/io_loop.h"
#include "http/server_settings.h"
#include "http/session.h"

namespace zerin::http {

// The wait before the next accept after one failed, given the wait before that one (zero after an
// accept that succeeded): 10 ms, then twice the last, at most a second.
std::chrono::milliseconds nextAcceptBackoff(std::chrono::milliseconds last);

class Listener final : public SessionHost, public std::enable_shared_from_this<Listener> {
 public:
  explicit Listener(ServerSettings s);

  // Connections open at once.
  const size_t connectionCap;

  std::vector<std::unique_ptr<IoLoop>> loops;
  // The accept chain runs on the first loop: the acceptor, its retry timer and the back-off are
  // touched only there.
  IoLoop::Executor acceptExecutor;
  boost::asio::ip::tcp::acceptor acceptor{acceptExecutor};
  boost::asio::steady_timer acceptRetry{acceptExecutor};
  std::chrono::milliseconds acceptBackoff{0};

  // Guarded by mu.
  std::set<std::shared_ptr<Session>> sessions;
  bool acceptPaused = false;  // at maxConnections: the next session to end resumes accepting

  // Starts the next accept; on acceptExecutor only (or before the loops run).
  void acceptNext();
  void sessionEnded(const std::shared_ptr<Session>& session) override;

  // Ends the sessions on `loop` whose deadline has passed; returns the earliest one still
  // pending. On that loop's thread.
  IoLoop::Clock::time_point sweep(const IoLoop& loop, IoLoop::Clock::time_point now);

 private:
  void retryAccept();
  void onAccept(IoLoop& loop, boost::system::error_code ec, Session::Socket socket);
};

}  // namespace zerin::http

#include "http/listener.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "platform/descriptors.h"

namespace zerin::http {

namespace net = boost::asio;

namespace {

constexpr std::chrono::milliseconds kFirstAcceptBackoff{10}, kMaxAcceptBackoff{1000};

// Descriptors left for what else the process opens: files, pipes, the loops' own.
constexpr size_t kReservedDescriptors = 128;

size_t capConnections(size_t wanted) {
  const size_t limit = platform::openDescriptorLimit();
  const size_t room = limit > 2 * kReservedDescriptors ? limit - kReservedDescriptors
                                                       : std::max<size_t>(limit / 2, 1);
  return std::clamp<size_t>(wanted, 1, room);
}

// How late a deadline may be noticed: an eighth of the shortest limit, so that a short limit
// stays short, and never more than a quarter of a second.
IoLoop::Clock::duration sweepSlack(const ServerSettings& s) {
  auto shortest = std::min({s.headerTimeout, s.readTimeout, s.progressTimeout, s.writeTimeout,
                            s.idleTimeout, std::chrono::milliseconds(Session::kLinger)});
  return std::clamp<IoLoop::Clock::duration>(shortest / 8, std::chrono::milliseconds(1),
                                             std::chrono::milliseconds(250));
}

std::vector<std::unique_ptr<IoLoop>> makeLoops(Listener& listener) {
  std::vector<std::unique_ptr<IoLoop>> loops;
  const auto slack = sweepSlack(listener.settings);
  auto sweep = [&listener](const IoLoop& loop, IoLoop::Clock::time_point now) {
    return listener.sweep(loop, now);
  };
  for (int i = 0; i < std::max(listener.settings.ioThreads, 1); ++i) {
    loops.push_back(std::make_unique<IoLoop>(slack, sweep));
  }
  return loops;
}

}  // namespace

std::chrono::milliseconds nextAcceptBackoff(std::chrono::milliseconds last) {
  return last.count() == 0 ? kFirstAcceptBackoff : std::min(last * 2, kMaxAcceptBackoff);
}

Listener::Listener(ServerSettings s)
    : SessionHost(s),
      connectionCap(capConnections(s.maxConnections)),
      loops(makeLoops(*this)),
      acceptExecutor(loops.front()->executor()) {}

// A connection goes to the loop with the fewest open, the first of them on a tie, so that few
// clients keep few loops busy. A loop sets up its event queue when its first connection comes,
// which can fail while descriptors run out: that waits like a failed accept.
void Listener::acceptNext() {
  IoLoop* chosen;
  {
    std::lock_guard lock(mu);
    chosen = std::min_element(loops.begin(), loops.end(), [](const auto& a, const auto& b) {
               return a->sessions < b->sessions;
             })->get();
  }
  IoLoop& loop = *chosen;
  try {
    acceptor.async_accept(
        loop.executor(),
        [self = shared_from_this(), &loop](boost::system::error_code ec, Session::Socket socket) {
          self->onAccept(loop, ec, std::move(socket));
        });
  } catch (const std::exception&) {
    retryAccept();
  }
}

// A failed accept waits before the next: when descriptors run out, the connection stays in the
// backlog and an immediate retry would fail again at once, round after round. The wait doubles
// while accepts keep failing; the first success resets it.
void Listener::retryAccept() {
  acceptBackoff = nextAcceptBackoff(acceptBackoff);
  acceptRetry.expires_after(acceptBackoff);
  acceptRetry.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || !self->acceptor.is_open()) return;
    self->acceptNext();
  });
}

void Listener::onAccept(IoLoop& loop, boost::system::error_code ec, Session::Socket socket) {
  if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
  if (ec) return retryAccept();
  acceptBackoff = {};
  auto session = std::make_shared<Session>(std::move(socket), loop, shared_from_this());
  bool paused;
  {
    std::lock_guard lock(mu);
    if (shuttingDown) return;
    sessions.insert(session);
    ++loop.sessions;
    loop.start();
    // At the cap, further connections wait in the system's backlog until one of these ends.
    paused = acceptPaused = sessions.size() >= connectionCap;
  }
  net::dispatch(session->executor(), [session] { session->start(); });
  if (!paused) acceptNext();
}

void Listener::sessionEnded(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(mu);
  if (sessions.erase(session) > 0) --session->loop().sessions;
  if (acceptPaused && !shuttingDown) {
    acceptPaused = false;
    net::post(acceptExecutor, [self = shared_from_this()] { self->acceptNext(); });
  }
}

IoLoop::Clock::time_point Listener::sweep(const IoLoop& loop, IoLoop::Clock::time_point now) {
  std::vector<std::shared_ptr<Session>> overdue;
  IoLoop::Clock::time_point next = IoLoop::kNever;
  {
    std::lock_guard lock(mu);
    for (const auto& session : sessions) {
      if (&session->loop() != &loop) continue;
      const auto deadline = session->deadline();
      if (deadline <= now) {
        overdue.push_back(session);
      } else {
        next = std::min(next, deadline);
      }
    }
  }
  for (const auto& session : overdue) session->expire();
  return next;
}

}  // namespace zerin::http

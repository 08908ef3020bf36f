#include "httpapi/accept_chain.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>

#include "httpapi/session.h"

namespace zerin::httpapi {

namespace net = boost::asio;
using Tcp = net::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kFirstAcceptBackoff{10}, kMaxAcceptBackoff{1000};

// A failed accept waits before the next: when descriptors run out, the connection stays in the
// backlog and an immediate retry would fail again at once, round after round. The wait doubles
// while accepts keep failing; the first success resets it.
void retryAccept(std::shared_ptr<HttpServer::Core> core) {
  core->acceptBackoff = core->acceptBackoff.count() == 0
                            ? kFirstAcceptBackoff
                            : std::min(core->acceptBackoff * 2, kMaxAcceptBackoff);
  core->acceptRetry.expires_after(core->acceptBackoff);
  core->acceptRetry.async_wait([core](boost::system::error_code ec) {
    if (ec || !core->acceptor.is_open()) return;
    acceptNext(core);
  });
}

void onAccept(std::shared_ptr<HttpServer::Core> core, IoLoop& loop, boost::system::error_code ec,
              Session::Socket socket) {
  if (ec == net::error::operation_aborted || !core->acceptor.is_open()) return;
  if (ec) return retryAccept(std::move(core));
  core->acceptBackoff = {};
  auto session = std::make_shared<Session>(std::move(socket), loop, core);
  bool paused;
  {
    std::lock_guard lock(core->mu);
    if (core->shuttingDown) return;
    core->sessions.insert(session);
    ++loop.sessions;
    loop.start();
    // At the cap, further connections wait in the system's backlog until one of these ends.
    paused = core->acceptPaused = core->sessions.size() >= core->settings.maxConnections;
  }
  net::dispatch(session->executor(), [session] { session->start(); });
  if (!paused) acceptNext(std::move(core));
}

}  // namespace

// A connection goes to the loop with the fewest open, the first of them on a tie, so that few
// clients keep few loops busy. A loop sets up its event queue when its first connection comes,
// which can fail while descriptors run out: that waits like a failed accept.
void acceptNext(std::shared_ptr<HttpServer::Core> core) {
  IoLoop* chosen;
  {
    std::lock_guard lock(core->mu);
    chosen =
        std::min_element(core->loops.begin(), core->loops.end(), [](const auto& a, const auto& b) {
          return a->sessions < b->sessions;
        })->get();
  }
  IoLoop& loop = *chosen;
  try {
    core->acceptor.async_accept(
        loop.executor(), [core, &loop](boost::system::error_code ec, Session::Socket socket) {
          onAccept(core, loop, ec, std::move(socket));
        });
  } catch (const std::exception&) {
    retryAccept(std::move(core));
  }
}

}  // namespace zerin::httpapi

#include "httpapi/http_server.h"

#include <boost/asio/post.hpp>

#include "httpapi/accept_chain.h"
#include "httpapi/server_core.h"
#include "httpapi/session.h"

namespace zerin::httpapi {

namespace net = boost::asio;

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string& host, uint16_t port,
                                                       ServerSettings settings) {
  auto core = std::make_shared<Core>(settings);
  boost::system::error_code ec;
  auto address = net::ip::make_address(host, ec);
  if (ec) return fail("parse address " + host + ": " + ec.message());
  net::ip::tcp::endpoint endpoint(address, port);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) core->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message(),
                ErrorKind::kIO);
  }
  core->port = core->acceptor.local_endpoint().port();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

std::string HttpServer::address() const {
  return core_->acceptor.local_endpoint().address().to_string() + ":" + std::to_string(port());
}

uint16_t HttpServer::port() const { return core_->port; }

void HttpServer::serve(Service service) {
  core_->service = std::move(service);
  core_->acceptNext = &acceptNext;
  core_->loops.front()->start();  // the accept chain's
  acceptNext(core_);
}

bool HttpServer::shutdown(std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  std::set<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(core_->mu);
    core_->shuttingDown = true;
    sessions = core_->sessions;
  }
  net::post(core_->acceptExecutor, [core = core_] {
    boost::system::error_code ec;
    core->acceptor.close(ec);
    core->acceptRetry.cancel();
  });
  for (const auto& s : sessions) net::post(s->executor(), [s] { s->closeIfIdle(); });
  std::unique_lock lock(core_->mu);
  return core_->idleCv.wait_until(lock, until, [&] { return core_->activeRequests == 0; });
}

HttpServer::~HttpServer() {
  shutdown(std::chrono::milliseconds(0));
  std::set<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(core_->mu);
    sessions = core_->sessions;
  }
  for (const auto& s : sessions) s->stopRequest();
  // No loop starts after this: accepting has stopped taking new sessions.
  for (auto& loop : core_->loops) loop->stop();
  // A pending completion holds its session, and the session the core that holds the completion:
  // with no I/O thread left, close every connection and run the completions once, so that they
  // end their sessions and nothing keeps the core alive.
  for (const auto& s : sessions) s->close();
  sessions.clear();
  for (auto& loop : core_->loops) loop->drain();
}

}  // namespace zerin::httpapi

#include "http/http_server.h"

#include <boost/asio/post.hpp>

#include "http/listener.h"
#include "http/session.h"

namespace zerin::http {

namespace net = boost::asio;

HttpServer::HttpServer(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string& host, uint16_t port,
                                                       ServerSettings settings) {
  auto listener = std::make_shared<Listener>(settings);
  boost::system::error_code ec;
  auto address = net::ip::make_address(host, ec);
  if (ec) return fail("parse address " + host + ": " + ec.message());
  net::ip::tcp::endpoint endpoint(address, port);
  listener->acceptor.open(endpoint.protocol(), ec);
  if (!ec) listener->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) listener->acceptor.bind(endpoint, ec);
  if (!ec) listener->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message(),
                ErrorKind::kIO);
  }
  listener->port = listener->acceptor.local_endpoint().port();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(listener)));
}

std::string HttpServer::address() const {
  return listener_->acceptor.local_endpoint().address().to_string() + ":" + std::to_string(port());
}

uint16_t HttpServer::port() const { return listener_->port; }

uint64_t HttpServer::bodyBytesHeld() const { return listener_->bodyBytesHeld(); }

void HttpServer::serve(Service service) {
  listener_->service = std::move(service);
  listener_->loops.front()->start();  // the accept chain's
  listener_->acceptNext();
}

bool HttpServer::shutdown(std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  std::set<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(listener_->mu);
    listener_->shuttingDown = true;
    sessions = listener_->sessions;
  }
  net::post(listener_->acceptExecutor, [listener = listener_] {
    boost::system::error_code ec;
    listener->acceptor.close(ec);
    listener->acceptRetry.cancel();
  });
  for (const auto& s : sessions) net::post(s->executor(), [s] { s->closeIfIdle(); });
  std::unique_lock lock(listener_->mu);
  return listener_->idleCv.wait_until(lock, until, [&] { return listener_->activeRequests == 0; });
}

HttpServer::~HttpServer() {
  shutdown(std::chrono::milliseconds(0));
  std::set<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(listener_->mu);
    sessions = listener_->sessions;
  }
  for (const auto& s : sessions) s->stopRequest();
  // No loop starts after this: accepting has stopped taking new sessions.
  for (auto& loop : listener_->loops) loop->stop();
  // A pending completion holds its session, and the session the listener that holds the completion:
  // with no I/O thread left, close every connection and run the completions once, so that they
  // end their sessions and nothing keeps the listener alive.
  for (const auto& s : sessions) s->close();
  sessions.clear();
  {
    std::lock_guard lock(listener_->mu);
    listener_->loopsGone = true;
  }
  for (auto& loop : listener_->loops) loop->drain();
  // Sessions whose handlers still run end with their tasks, not in the listener's books.
  std::lock_guard lock(listener_->mu);
  listener_->sessions.clear();
}

}  // namespace zerin::http

/*
 * Runs a server on a loopback port and talks raw HTTP to it over blocking Asio sockets. The tests
 * cover header and idle timeouts, the stop token, pipelining, the body limit and shutdown.
 */
#include "httpapi/http_server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace zerin::httpapi {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Port 0 lets the system pick a free port, and `Port()` reports the one actually bound. The check
// is `EXPECT` rather than `ASSERT` because the helper returns a value.
std::unique_ptr<HttpServer> serve(ServerSettings settings, HandlerFunc handler) {
  auto server = HttpServer::Listen("127.0.0.1", 0, settings);
  EXPECT_TRUE(server) << server.error().text();
  (*server)->Serve(std::move(handler));
  return std::move(*server);
}

HandlerFunc answerOK() {
  return [](const Request&, Response& res, const RequestContext&) {
    res.send(http::status::ok, "text/plain", "ok");
  };
}

// Reads until the peer closes the connection or `limit` passes; true when it closed.
bool closedWithin(tcp::socket& s, std::chrono::milliseconds limit) {
  // Polls a non-blocking read every 5 ms and discards any data. End of stream, a reset or any
  // error other than `would_block` counts as closed, while `would_block` means the connection is
  // still open.
  s.non_blocking(true);
  auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    boost::system::error_code ec;
    s.read_some(net::buffer(buf), ec);
    if (ec == net::error::eof || ec == net::error::connection_reset) return true;
    if (ec && ec != net::error::would_block) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

tcp::socket connect(net::io_context& ioc, uint16_t port) {
  tcp::socket s(ioc);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  return s;
}

// The 55 bytes go out at 50 ms each, about 2.7 s in all, far past the 300 ms header deadline. The
// blank line that would end the headers is never sent. A failing write means the server has
// already cut the connection.
TEST(HttpServer, SlowHeadersAreCutOff) {
  ServerSettings settings;
  settings.headerTimeout = 300ms;
  auto server = serve(settings, answerOK());
  net::io_context ioc;
  tcp::socket s = connect(ioc, server->Port());
  // One header byte at a time, well inside any per-read limit but past the overall deadline.
  std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: aaaaaaaaaaaaaaaaaaaa";
  bool cut = false;
  for (char c : request) {
    boost::system::error_code ec;
    net::write(s, net::buffer(&c, 1), ec);
    if (ec) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(cut || closedWithin(s, 2s));
}

// One read is expected to hold the status line. Afterwards the connection stays unused until the
// 200 ms idle limit closes it.
TEST(HttpServer, IdleConnectionsAreClosed) {
  ServerSettings settings;
  settings.idleTimeout = 200ms;
  auto server = serve(settings, answerOK());
  net::io_context ioc;
  tcp::socket s = connect(ioc, server->Port());
  net::write(s, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  char buf[512];
  size_t n = s.read_some(net::buffer(buf));
  EXPECT_NE(std::string(buf, n).find("200 OK"), std::string::npos);
  EXPECT_TRUE(closedWithin(s, 3s));
}

// `stop_callback` runs at once if stop was already requested, so the flag cannot be missed. The
// wait is capped at 10 s, so the handler still returns and the test then fails on `fired` being
// false.
TEST(HttpServer, ClientGoingAwayFiresTheStopToken) {
  std::promise<bool> stopped;
  auto server = serve({}, [&](const Request&, Response& res, const RequestContext& ctx) {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    std::stop_callback onStop(ctx.stop, [&] {
      std::lock_guard lock(mu);
      fired = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait_for(lock, 10s, [&] { return fired; });
    stopped.set_value(fired);
    res.send(http::status::ok, "text/plain", "late");
  });
  auto result = stopped.get_future();
  {
    net::io_context ioc;
    tcp::socket s = connect(ioc, server->Port());
    net::write(s, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
    std::this_thread::sleep_for(100ms);
  }  // the client closes its socket while the handler waits
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// Each handler sleeps and then checks its token: a second request arriving on the same connection
// must not count as the client going away.
TEST(HttpServer, PipelinedRequestDoesNotCancel) {
  std::atomic<int> cancelled{0};
  auto server = serve({}, [&](const Request&, Response& res, const RequestContext& ctx) {
    std::this_thread::sleep_for(100ms);
    if (ctx.stop.stop_requested()) ++cancelled;
    res.send(http::status::ok, "text/plain", "ok");
  });
  net::io_context ioc;
  tcp::socket s = connect(ioc, server->Port());
  std::string two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n";
  net::write(s, net::buffer(two));
  std::string got;
  char buf[1024];
  // The loop reads until a second "200 OK" appears. While none is present, `npos + 1` wraps to 0
  // and the outer search finds nothing. Once one is found at p, the search starts at p + 1.
  while (got.find("200 OK", got.find("200 OK") + 1) == std::string::npos) {
    got.append(buf, s.read_some(net::buffer(buf)));
  }
  EXPECT_EQ(cancelled.load(), 0);
}

// A 4096-byte body against a 1024-byte limit reaches the handler unread, with `tooLarge` set. The
// server answers 413 and then closes the connection.
TEST(HttpServer, OversizedBodyReachesTheHandlerAsTooLarge) {
  ServerSettings settings;
  settings.bodyLimit = 1024;
  std::atomic<bool> tooLarge{false};
  auto server = serve(settings, [&](const Request& req, Response& res, const RequestContext& ctx) {
    tooLarge = ctx.tooLarge && req.body().empty();
    res.send(http::status::payload_too_large, "text/plain", "too large");
  });
  net::io_context ioc;
  tcp::socket s = connect(ioc, server->Port());
  std::string body(4096, 'x');
  net::write(s, net::buffer("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4096\r\n\r\n" + body));
  char buf[1024];
  size_t n = s.read_some(net::buffer(buf));
  EXPECT_NE(std::string(buf, n).find("413"), std::string::npos);
  EXPECT_TRUE(tooLarge.load());
  EXPECT_TRUE(closedWithin(s, 2s));
}

// Two concurrent `Shutdown` calls both wait for the one running request and both report success.
// The answer still reaches the client, and a later connection is either refused or closed at once.
TEST(HttpServer, ShutdownWaitsForRunningRequestsAndMayRepeat) {
  std::promise<void> entered;
  auto server = serve({}, [&](const Request&, Response& res, const RequestContext&) {
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    res.send(http::status::ok, "text/plain", "done");
  });
  net::io_context ioc;
  tcp::socket s = connect(ioc, server->Port());
  net::write(s, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  entered.get_future().wait();
  auto other = std::async(std::launch::async, [&] { return server->Shutdown(5s); });
  EXPECT_TRUE(server->Shutdown(5s));
  EXPECT_TRUE(other.get());
  char buf[512];
  boost::system::error_code ec;
  size_t n = s.read_some(net::buffer(buf), ec);
  EXPECT_NE(std::string(buf, n).find("done"), std::string::npos);
  // No new connections after shutdown.
  tcp::socket late(ioc);
  late.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server->Port()), ec);
  EXPECT_TRUE(ec || closedWithin(late, 1s));
}

// The short sleep lets the second request be read before shutdown closes the listener, leaving the
// slow handler's answer as the only I/O still to be done.
TEST(HttpServer, AnswerIsWrittenAfterShutdownWithNoIOPending) {
  std::promise<void> entered;
  auto server = serve({}, [&](const Request& req, Response& res, const RequestContext&) {
    if (req.target() == "/slow") {
      entered.set_value();
      std::this_thread::sleep_for(300ms);
    }
    res.send(http::status::ok, "text/plain", "done");
  });
  net::io_context ioc;
  tcp::socket s = connect(ioc, server->Port());
  // The pipelined second request ends the disconnect watch, so while the slow handler runs the
  // server has nothing to wait on but the listener, which shutdown closes.
  net::write(s, net::buffer(std::string("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"
                                        "GET /next HTTP/1.1\r\nHost: x\r\n\r\n")));
  entered.get_future().wait();
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server->Shutdown(5s));
  char buf[512];
  boost::system::error_code ec;
  size_t n = s.read_some(net::buffer(buf), ec);
  EXPECT_NE(std::string(buf, n).find("done"), std::string::npos);
}

}  // namespace
}  // namespace zerin::httpapi

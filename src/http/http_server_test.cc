#include "http/http_server.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/testing/scratch_dir.h"
#include "base/testing/test_clock.h"
#include "http/listener.h"
#include "http/static_content.h"
#include "http/static_files.h"

// The system's receive calls, seen through the test: while swallowPeek is set, the next peek
// first takes what waits on the socket, then finds nothing, as a wake-up does whose bytes went
// before it looked.
namespace {
std::atomic<bool> swallowPeek{false};

bool swallowedPeek(int fd, int flags) {
  if ((flags & MSG_PEEK) == 0 || !swallowPeek.exchange(false)) return false;
  char sink[256];
  while (::read(fd, sink, sizeof sink) > 0) {
  }
  errno = EAGAIN;
  return true;
}
}  // namespace

extern "C" ssize_t recv(int fd, void* buf, size_t n, int flags) {
  static auto real =
      reinterpret_cast<ssize_t (*)(int, void*, size_t, int)>(dlsym(RTLD_NEXT, "recv"));
  return swallowedPeek(fd, flags) ? -1 : real(fd, buf, n, flags);
}

extern "C" ssize_t recvmsg(int fd, msghdr* msg, int flags) {
  static auto real = reinterpret_cast<ssize_t (*)(int, msghdr*, int)>(dlsym(RTLD_NEXT, "recvmsg"));
  return swallowedPeek(fd, flags) ? -1 : real(fd, msg, flags);
}

namespace zerin::http {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
using Tcp = net::ip::tcp;
using zerin::testing::kHangGuard;
namespace beast_http = boost::beast::http;

std::unique_ptr<HttpServer> serve(ServerSettings settings, HandlerFunc handler) {
  auto server = HttpServer::listen("127.0.0.1", 0, settings);
  EXPECT_TRUE(server) << server.error().text();
  (*server)->serve(std::move(handler));
  return std::move(*server);
}

HandlerFunc answerOK() {
  return [](const Request&, Response& res, const RequestContext&) {
    res.send(http::status::ok, "text/plain", "ok");
  };
}

// Reads until the peer closes the connection or `limit` passes; true when it closed.
bool closedWithin(Tcp::socket& s, std::chrono::milliseconds limit) {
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

Tcp::socket connect(net::io_context& ioc, uint16_t port) {
  Tcp::socket s(ioc);
  s.connect(Tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  return s;
}

// What arrives on `s` within `limit`, up to the peer closing the connection.
std::string readFor(Tcp::socket& s, std::chrono::milliseconds limit) {
  s.non_blocking(true);
  auto until = std::chrono::steady_clock::now() + limit;
  std::string got;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    boost::system::error_code ec;
    size_t n = s.read_some(net::buffer(buf), ec);
    got.append(buf, n);
    if (ec && ec != net::error::would_block) break;
    if (got.find("\r\n\r\n") != std::string::npos && ec == net::error::would_block) break;
    std::this_thread::sleep_for(5ms);
  }
  return got;
}

size_t residentBytes() {
  std::ifstream in("/proc/self/statm");
  size_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(HttpServer, SlowHeadersAreCutOff) {
  ServerSettings settings;
  settings.headerTimeout = 300ms;
  auto server = serve(settings, answerOK());
  net::io_context ioc;
  Tcp::socket s = connect(ioc, server->port());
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
  EXPECT_TRUE(cut || closedWithin(s, kHangGuard));
}

TEST(HttpServer, IdleConnectionsAreClosed) {
  ServerSettings settings;
  settings.idleTimeout = 200ms;
  auto server = serve(settings, answerOK());
  net::io_context ioc;
  Tcp::socket s = connect(ioc, server->port());
  net::write(s, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  char buf[512];
  size_t n = s.read_some(net::buffer(buf));
  EXPECT_NE(std::string(buf, n).find("200 OK"), std::string::npos);
  EXPECT_TRUE(closedWithin(s, kHangGuard));
}

// A body that stops arriving is cut off by the progress limit, long before the read limit; one
// that keeps trickling in is cut off by the read limit. The handler never sees the request.
TEST(HttpServer, StalledBodiesAreCutOff) {
  struct Case {
    const char* what;
    std::chrono::milliseconds read, progress, trickle;  // trickle 0: nothing after the first bytes
  } cases[] = {
      {"stalled", 1h, 300ms, 0ms},
      {"trickling", 500ms, 1h, 50ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerSettings settings;
    settings.readTimeout = c.read;
    settings.progressTimeout = c.progress;
    std::atomic<int> handled{0};
    auto server = serve(settings, [&](const Request&, Response& res, const RequestContext&) {
      ++handled;
      res.send(http::status::ok, "text/plain", "ok");
    });
    net::io_context ioc;
    Tcp::socket s = connect(ioc, server->port());
    net::write(s, net::buffer(std::string(
                      "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{\"a\":")));
    bool cut = false;
    for (int i = 0; c.trickle.count() > 0 && i < 900 && !cut; ++i) {
      std::this_thread::sleep_for(c.trickle);
      boost::system::error_code ec;
      net::write(s, net::buffer(" ", 1), ec);
      cut = ec.failed();
    }
    EXPECT_TRUE(cut || closedWithin(s, kHangGuard));
    EXPECT_EQ(handled.load(), 0);
  }
}

// The bodies being read share one budget: a body that would pass it is refused with 503 before
// its handler runs, whether its length is declared or grows in chunks, and the budget is free
// again once the body that held it has been handled.
TEST(HttpServer, BodiesPastTheBudgetAreRefused) {
  ServerSettings settings;
  settings.bodyBudget = 1000;
  std::atomic<int> handled{0};
  auto server = serve(settings, [&](const Request& req, Response& res, const RequestContext&) {
    ++handled;
    res.send(http::status::ok, "text/plain", std::to_string(req.body().size()));
  });
  auto post = [](size_t length) {
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  net::io_context ioc;
  Tcp::socket holder = connect(ioc, server->port());
  net::write(holder, net::buffer(post(800) + std::string(100, 'a')));
  // Its header is read and its share taken.
  ASSERT_TRUE(zerin::testing::waitUntil([&] { return server->bodyBytesHeld() == 800; }));
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"declared", post(300) + std::string(300, 'b')},
      {"chunked", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n100\r\n" +
                      std::string(256, 'c') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tcp::socket s = connect(ioc, server->port());
    net::write(s, net::buffer(c.request));
    std::string answer = readFor(s, kHangGuard);
    EXPECT_NE(answer.find("503 Service Unavailable"), std::string::npos) << answer;
    EXPECT_NE(answer.find("request refused: the bodies of requests in progress fill the server's "
                          "budget of 1000 bytes"),
              std::string::npos)
        << answer;
    EXPECT_TRUE(closedWithin(s, kHangGuard));
  }
  EXPECT_EQ(handled.load(), 0);

  net::write(holder, net::buffer(std::string(700, 'a')));
  EXPECT_NE(readFor(holder, kHangGuard).find("\r\n\r\n800"), std::string::npos);
  Tcp::socket after = connect(ioc, server->port());
  net::write(after, net::buffer(cases[0].request));
  EXPECT_NE(readFor(after, kHangGuard).find("\r\n\r\n300"), std::string::npos);
}

// An answer the client stops reading is cut off by the write limit, whether it is sent from
// memory or from a file.
TEST(HttpServer, AnswersTheClientDoesNotReadAreCutOff) {
  zerin::testing::ScratchDir dir;
  const std::string bytes(16u << 20, 'x');
  zerin::testing::writeFile(dir / "big.bin", bytes);
  ServerSettings settings;
  settings.writeTimeout = 300ms;
  auto server = serve(settings, [&](const Request& req, Response& res, const RequestContext& ctx) {
    if (ctx.path == "/memory") return res.send(http::status::ok, "text/plain", bytes);
    auto file = openServedFile(dir.path(), dir / "big.bin");
    ASSERT_TRUE(file) << file.error().text();
    serveContent(req, res, "big.bin", file->info.modTime, std::move(file->content));
  });
  for (const char* path : {"/memory", "/file"}) {
    SCOPED_TRACE(path);
    net::io_context ioc;
    Tcp::socket s = connect(ioc, server->port());
    net::write(s, net::buffer("GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::this_thread::sleep_for(1500ms);  // reads nothing while the limit passes
    s.non_blocking(true);
    size_t got = 0;
    char buf[64 * 1024];
    boost::system::error_code ec;
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until;) {
      got += s.read_some(net::buffer(buf), ec);
      if (ec == net::error::would_block)
        std::this_thread::sleep_for(5ms);
      else if (ec)
        break;
    }
    EXPECT_NE(ec, net::error::would_block) << "the connection is still open";
    EXPECT_LT(got, bytes.size());
  }
}

// Blocks until the request's stop token fires (or the hang guard passes); true when it fired.
bool waitForStop(const RequestContext& ctx) {
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;
  std::stop_callback onStop(ctx.stop, [&] {
    std::lock_guard lock(mu);
    fired = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait_for(lock, kHangGuard, [&] { return fired; });
  return fired;
}

TEST(HttpServer, ClientGoingAwayFiresTheStopToken) {
  std::promise<bool> stopped;
  auto server = serve({}, [&](const Request&, Response& res, const RequestContext& ctx) {
    stopped.set_value(waitForStop(ctx));
    res.send(http::status::ok, "text/plain", "late");
  });
  auto result = stopped.get_future();
  {
    net::io_context ioc;
    Tcp::socket s = connect(ioc, server->port());
    net::write(s, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
    std::this_thread::sleep_for(100ms);
  }  // the client closes its socket while the handler waits
  ASSERT_EQ(result.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// A wake-up of the disconnect watch that finds nothing to read leaves it watching: the client
// leaving afterwards still fires the stop token.
TEST(HttpServer, ClientLeavingAfterAnEmptyWakeUpFiresTheStopToken) {
  std::promise<void> entered;
  std::promise<bool> stopped;
  auto server = serve({}, [&](const Request&, Response& res, const RequestContext& ctx) {
    entered.set_value();
    stopped.set_value(waitForStop(ctx));
    res.send(http::status::ok, "text/plain", "late");
  });
  auto result = stopped.get_future();
  {
    net::io_context ioc;
    Tcp::socket s = connect(ioc, server->port());
    net::write(s, net::buffer(kGet));
    entered.get_future().wait();
    swallowPeek = true;
    net::write(s, net::buffer(std::string("G")));
    for (int i = 0; i < 500 && swallowPeek; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(swallowPeek) << "the watch did not wake";
  }  // the client closes its socket while the handler waits
  ASSERT_EQ(result.wait_for(15s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST(HttpServer, PipelinedRequestDoesNotCancel) {
  std::atomic<int> cancelled{0};
  auto server = serve({}, [&](const Request&, Response& res, const RequestContext& ctx) {
    std::this_thread::sleep_for(100ms);
    if (ctx.stop.stop_requested()) ++cancelled;
    res.send(http::status::ok, "text/plain", "ok");
  });
  net::io_context ioc;
  Tcp::socket s = connect(ioc, server->port());
  std::string two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n";
  net::write(s, net::buffer(two));
  std::string got;
  char buf[1024];
  while (got.find("200 OK", got.find("200 OK") + 1) == std::string::npos) {
    got.append(buf, s.read_some(net::buffer(buf)));
  }
  EXPECT_EQ(cancelled.load(), 0);
}

TEST(HttpServer, LongBodiesReachTheHandlerCutAtTheLimit) {
  ServerSettings settings;
  settings.bodyLimit = 1024;
  std::string body;
  for (int i = 0; body.size() < 64 * 1024; ++i) body += std::to_string(i) + ",";
  std::string chunked;
  for (size_t i = 0; i < body.size(); i += 1000) {
    std::string piece = body.substr(i, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    chunked += std::string(size) + "\r\n" + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  struct Case {
    std::string name, request;
    size_t minKept;  // a chunked body keeps what arrived before the chunk that crossed the limit
  } cases[] = {
      {"declared length",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body,
       1024},
      {"chunked", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
       1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::pair<bool, std::string>> seen;
    auto server =
        serve(settings, [&](const Request& req, Response& res, const RequestContext& ctx) {
          seen.set_value({ctx.truncated, req.body()});
          res.send(http::status::bad_request, "text/plain", "cut");
        });
    net::io_context ioc;
    Tcp::socket s = connect(ioc, server->port());
    net::write(s, net::buffer(c.request));
    auto [truncated, got] = seen.get_future().get();
    EXPECT_TRUE(truncated);
    EXPECT_LE(got.size(), 1024u);
    EXPECT_GE(got.size(), c.minKept);
    EXPECT_EQ(got, body.substr(0, got.size()));
    std::string answer;
    char buf[1024];
    boost::system::error_code ec;
    while (!ec) answer.append(buf, s.read_some(net::buffer(buf), ec));
    EXPECT_NE(answer.find("400 Bad Request"), std::string::npos);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  }
}

TEST(HttpServer, ShutdownWaitsForRunningRequestsAndMayRepeat) {
  std::promise<void> entered;
  auto server = serve({}, [&](const Request&, Response& res, const RequestContext&) {
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    res.send(http::status::ok, "text/plain", "done");
  });
  net::io_context ioc;
  Tcp::socket s = connect(ioc, server->port());
  net::write(s, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  entered.get_future().wait();
  auto other = std::async(std::launch::async, [&] { return server->shutdown(5s); });
  EXPECT_TRUE(server->shutdown(5s));
  EXPECT_TRUE(other.get());
  char buf[512];
  boost::system::error_code ec;
  size_t n = s.read_some(net::buffer(buf), ec);
  EXPECT_NE(std::string(buf, n).find("done"), std::string::npos);
  // No new connections after shutdown.
  Tcp::socket late(ioc);
  late.connect(Tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()), ec);
  EXPECT_TRUE(ec || closedWithin(late, kHangGuard));
}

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
  Tcp::socket s = connect(ioc, server->port());
  // The pipelined second request ends the disconnect watch, so while the slow handler runs the
  // server has nothing to wait on but the listener, which shutdown closes.
  net::write(s, net::buffer(std::string("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"
                                        "GET /next HTTP/1.1\r\nHost: x\r\n\r\n")));
  entered.get_future().wait();
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server->shutdown(5s));
  char buf[512];
  boost::system::error_code ec;
  size_t n = s.read_some(net::buffer(buf), ec);
  EXPECT_NE(std::string(buf, n).find("done"), std::string::npos);
}

// The parser cannot hold a field value of 64 KiB or more and throws; that must end the connection,
// not leave it open with nothing pending.
TEST(HttpServer, HeaderFieldTooLongToParseEndsItsConnection) {
  auto server = serve({}, answerOK());
  net::io_context ioc;
  for (int i = 0; i < 3; ++i) {
    Tcp::socket s = connect(ioc, server->port());
    net::write(s, net::buffer("GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(70000, 'a') +
                              "\r\n\r\n"));
    EXPECT_TRUE(closedWithin(s, kHangGuard));
  }
  Tcp::socket s = connect(ioc, server->port());
  net::write(s, net::buffer(kGet));
  EXPECT_NE(readFor(s, kHangGuard).find("200 OK"), std::string::npos);
}

// A failed accept is never retried at once, and the wait grows to a limit.
TEST(HttpServer, AcceptBackOff) {
  struct Case {
    std::chrono::milliseconds last, next;
  } cases[] = {{0ms, 10ms}, {10ms, 20ms}, {20ms, 40ms}, {640ms, 1000ms}, {1000ms, 1000ms}};
  for (const auto& c : cases) EXPECT_EQ(nextAcceptBackoff(c.last), c.next) << c.last.count();
}

// Out of descriptors, accepting must neither spin nor stop: the waiting connection is served once
// descriptors free up.
TEST(HttpServer, AcceptWaitsOutARunOfMissingDescriptors) {
  auto server = serve({}, answerOK());
  net::io_context ioc;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Tcp::socket s(ioc);
  s.open(Tcp::v4());  // the client's descriptor comes first; the server's accept finds none
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  boost::system::error_code ec;
  s.connect(Tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()), ec);
  if (!ec) net::write(s, net::buffer(kGet), ec);
  std::this_thread::sleep_for(300ms);  // some rounds of failed accepts
  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_NE(readFor(s, kHangGuard).find("200 OK"), std::string::npos);
}

// A declared length over the limit costs only the bytes that arrive.
TEST(HttpServer, DeclaredLengthOverTheLimitHoldsOnlyWhatArrived) {
  auto server = serve({}, answerOK());  // 32 MiB body limit
  net::io_context ioc;
  const size_t start = residentBytes();
  std::vector<Tcp::socket> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(connect(ioc, server->port()));
    net::write(clients.back(),
               net::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: "
                                       "1073741824\r\n\r\n{\"a\":")));
  }
  size_t most = 0;
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(50ms);
    most = std::max(most, residentBytes());
  }
  EXPECT_LT(most - std::min(most, start), size_t{64} << 20) << "bytes held by 16 idle requests";
}

// Many stalled uploads and many idle keep-alive connections hold the memory of their buffers and
// the body budget, no more, and a new connection's quick request is still answered.
TEST(HttpServer, QuickRequestsPassStalledUploadsAndIdleConnections) {
  ServerSettings settings;
  settings.bodyBudget = 4u << 20;
  auto server = serve(settings, answerOK());
  net::io_context ioc;
  const size_t start = residentBytes();
  std::vector<Tcp::socket> idle, uploads;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(connect(ioc, server->port()));
    net::write(idle.back(), net::buffer(kGet));
    ASSERT_NE(readFor(idle.back(), 30s).find("200 OK"), std::string::npos) << "connection " << i;
  }
  // Each declares 1 MiB and sends a sixteenth of it: four fit the budget, the others are refused.
  const std::string upload = "POST /save HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" +
                             std::string(64 * 1024, 'x');
  for (int i = 0; i < 64; ++i) {
    uploads.push_back(connect(ioc, server->port()));
    net::write(uploads.back(), net::buffer(upload));
  }
  Tcp::socket quick = connect(ioc, server->port());
  net::write(quick, net::buffer(std::string("GET /health HTTP/1.1\r\nHost: x\r\n\r\n")));
  EXPECT_NE(readFor(quick, 60s).find("200 OK"), std::string::npos);
  const size_t held = residentBytes() - std::min(residentBytes(), start);
  EXPECT_LT(held, settings.bodyBudget + (size_t{16} << 20)) << "bytes held by 264 connections";
  // The refusals, as they come; the four uploads that fit wait for the rest of their bodies.
  std::vector<std::string> answers(uploads.size());
  int refused = 0;
  for (int round = 0; round < 3000 && refused < 60; ++round) {
    refused = 0;
    for (size_t i = 0; i < uploads.size(); ++i) {
      char buf[4096];
      boost::system::error_code ec;
      uploads[i].non_blocking(true);
      answers[i].append(buf, uploads[i].read_some(net::buffer(buf), ec));
      refused += answers[i].find("503 Service Unavailable") != std::string::npos;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(refused, 60);
}

// Beyond maxConnections a connection waits, unserved, until one of the open ones ends.
TEST(HttpServer, ConnectionsBeyondTheCapWaitForOneToEnd) {
  ServerSettings settings;
  settings.maxConnections = 2;
  settings.headerTimeout = 20s;
  auto server = serve(settings, answerOK());
  net::io_context ioc;
  std::optional<Tcp::socket> first = connect(ioc, server->port());
  Tcp::socket second = connect(ioc, server->port());
  std::this_thread::sleep_for(100ms);
  Tcp::socket third = connect(ioc, server->port());  // the system's backlog takes it
  net::write(third, net::buffer(kGet));
  EXPECT_EQ(readFor(third, 300ms), "");
  first.reset();
  EXPECT_NE(readFor(third, kHangGuard).find("200 OK"), std::string::npos);
}

// One request on `s` and its whole answer.
beast_http::response<beast_http::string_body> fetch(Tcp::socket& s, http::verb method,
                                                    const std::string& target,
                                                    const std::string& range = "") {
  Request req{method, target, 11};
  req.set(http::field::host, "x");
  if (!range.empty()) req.set(http::field::range, range);
  beast_http::write(s, req);
  boost::beast::flat_buffer buffer;
  beast_http::response_parser<beast_http::string_body> parser;
  parser.body_limit(64u << 20);
  parser.skip(method == http::verb::head);
  beast_http::read(s, buffer, parser);
  return parser.release();
}

// Quick requests are answered where they arrive while a handler that may block waits on its
// task, and that handler still learns that its client went away.
TEST(HttpServer, QuickRequestsPassAWaitingHandlerThatStillSeesItsClientLeave) {
  std::promise<void> entered;
  std::promise<bool> stopped;
  Service service{[&](const Request&, Response& res, const RequestContext& ctx) {
                    if (ctx.path == "/slow") {
                      entered.set_value();
                      stopped.set_value(waitForStop(ctx));
                    }
                    res.send(http::status::ok, "text/plain", ctx.path);
                  },
                  [](const Request&, const RequestContext& ctx) { return ctx.path == "/slow"; }};
  ServerSettings settings;
  settings.ioThreads = 1;  // the quick requests share the slow one's loop
  auto server = HttpServer::listen("127.0.0.1", 0, settings);
  ASSERT_TRUE(server) << server.error().text();
  (*server)->serve(std::move(service));
  net::io_context ioc;
  std::optional<Tcp::socket> slow = connect(ioc, (*server)->port());
  net::write(*slow, net::buffer(std::string("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n")));
  entered.get_future().wait();

  Tcp::socket quick = connect(ioc, (*server)->port());
  for (const char* path : {"/a", "/b"}) EXPECT_EQ(fetch(quick, http::verb::get, path).body(), path);

  auto result = stopped.get_future();
  slow.reset();
  ASSERT_EQ(result.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// A large file leaves from the file itself: whole, as a range, and for HEAD only its header; the
// connection carries on afterwards.
TEST(HttpServer, LargeFilesArriveWholeAndInRanges) {
  zerin::testing::ScratchDir dir;
  std::string bytes;
  for (int i = 0; bytes.size() < (3u << 20); ++i) bytes += std::to_string(i) + "\n";
  zerin::testing::writeFile(dir / "big.bin", bytes);
  auto server = serve({}, [&](const Request& req, Response& res, const RequestContext& ctx) {
    if (ctx.path != "/big.bin") return res.send(http::status::ok, "text/plain", "small");
    auto file = openServedFile(dir.path(), dir / "big.bin");
    ASSERT_TRUE(file) << file.error().text();
    serveContent(req, res, "big.bin", file->info.modTime, std::move(file->content));
  });
  net::io_context ioc;
  Tcp::socket s = connect(ioc, server->port());
  struct Case {
    const char* what;
    http::verb method;
    std::string range;
    int status;
    std::string body;
    std::string length;
  } cases[] = {
      {"whole", http::verb::get, "", 200, bytes, std::to_string(bytes.size())},
      {"range", http::verb::get, "bytes=1000-2000999", 206, bytes.substr(1000, 2000000), "2000000"},
      {"head", http::verb::head, "", 200, "", std::to_string(bytes.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = fetch(s, c.method, "/big.bin", c.range);
    EXPECT_EQ(static_cast<int>(answer.result_int()), c.status);
    EXPECT_EQ(answer[http::field::content_length], c.length);
    EXPECT_TRUE(answer.body() == c.body);
    EXPECT_EQ(fetch(s, http::verb::get, "/next").body(), "small");
  }
}

}  // namespace
}  // namespace zerin::http

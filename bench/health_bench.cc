// Throughput and latency of GET /health and GET /api/state of a small document over keep-alive
// loopback connections: the real host beside a minimal Boost.Beast server built with the same
// toolchain that answers each target with the same status and body. A third line shows the host's
// connection code alone (the same answers, fixed, from its HTTP server in this process), which
// tells the cost of the connection apart from the handlers' own work. How to run it: above main.

#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "goal.h"
#include "http/http_server.h"
#include "load.h"
#include "test_support.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = net::ip::tcp;

namespace {

struct Answer {
  http::status status;
  std::string body;
};
using Answers = std::map<std::string, Answer, std::less<>>;

// The smallest reasonable Beast server: one thread per connection, keep-alive, a fixed answer per
// target.
class MinimalServer {
 public:
  explicit MinimalServer(Answers answers)
      : answers_(std::move(answers)), acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { acceptLoop(); });
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  void detach() { thread_.detach(); }

 private:
  void acceptLoop() {
    for (;;) {
      Tcp::socket socket(ioc_);
      acceptor_.accept(socket);
      std::thread([this, s = std::move(socket)]() mutable { serve(std::move(s)); }).detach();
    }
  }
  void serve(Tcp::socket socket) const {
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) return;
      auto it = answers_.find(std::string_view(req.target()));
      http::response<http::string_body> res(
          it == answers_.end() ? http::status::not_found : it->second.status, req.version());
      res.set(http::field::content_type, "application/json; charset=utf-8");
      if (it != answers_.end()) res.body() = it->second.body;
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      http::write(socket, res, ec);
      if (ec || !req.keep_alive()) return;
    }
  }
  const Answers answers_;
  net::io_context ioc_;
  Tcp::acceptor acceptor_;
  std::thread thread_;
};

void print(const char* name, const zerin::bench::LoadResult& r) {
  std::printf("%-14s %10.0f req/s   p50 %7.1f us   p99 %7.1f us   (%llu requests, %llu failed)\n",
              name, r.perSecond(), r.p50Micros, r.p99Micros,
              static_cast<unsigned long long>(r.requests),
              static_cast<unsigned long long>(r.failures));
}

// The host's HTTP server answering the fixed answers on its I/O threads: its connection code alone.
std::unique_ptr<zerin::http::HttpServer> serveConnectionOnly(
    const Answers& answers, zerin::http::ServerSettings settings = {}) {
  auto server = zerin::http::HttpServer::listen("127.0.0.1", 0, settings);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().text().c_str());
    std::_Exit(1);
  }
  (*server)->serve(zerin::http::Service{
      [&answers](const zerin::http::Request& req, zerin::http::Response& res,
                 const zerin::http::RequestContext&) {
        auto it = answers.find(std::string_view(req.target()));
        if (it == answers.end()) return res.send(http::status::not_found, "text/plain", "");
        res.send(it->second.status, "application/json; charset=utf-8", it->second.body);
      },
      [](const zerin::http::Request&, const zerin::http::RequestContext&) { return false; }});
  return std::move(*server);
}

// The host's answers to the two targets, with the host still running.
Answers askHost(zerin::testing::ServeOnlyHost& host) {
  Answers answers;
  for (const char* target : {"/health", "/api/state"}) {
    auto reply = zerin::testing::httpGet(host.port(), target);
    answers[target] = Answer{static_cast<http::status>(reply.status), reply.body};
  }
  return answers;
}

// -serve: one server alone in this process for `seconds`, its port printed, so that a profiler
// or a system call count attached to this process sees the server and not the client.
int serveAlone(const std::string& which, const Answers& answers, int seconds, int ioThreads) {
  std::unique_ptr<zerin::http::HttpServer> connectionOnly;
  unsigned short port;
  if (which == "minimal") {
    MinimalServer& minimal = *new MinimalServer(answers);
    minimal.detach();
    port = minimal.port();
  } else {
    zerin::http::ServerSettings settings;
    if (ioThreads > 0) settings.ioThreads = ioThreads;
    connectionOnly = serveConnectionOnly(answers, settings);
    port = connectionOnly->port();
  }
  std::printf("%s server on port %u, pid %d, for %d s\n", which.c_str(), port,
              static_cast<int>(::getpid()), seconds);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::_Exit(0);
}

}  // namespace

// health_bench [connections=8] [seconds=5]
//   the host, the minimal server and the connection code alone, loaded by turns of a second
// health_bench -serve minimal|connection [seconds=60] [ioThreads]
//   one of the two servers alone, for `strace -c -f -p PID` or `perf record -p PID`
// health_bench -load PORT [target=/health] [connections=8] [seconds=5]
//   the load alone, against a server started with -serve
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "-load" && argc > 2) {
    auto port = static_cast<unsigned short>(std::atoi(argv[2]));
    std::string target = argc > 3 ? argv[3] : "/health";
    int connections = argc > 4 ? std::atoi(argv[4]) : 8;
    int seconds = argc > 5 ? std::atoi(argv[5]) : 5;
    print(target.c_str(),
          zerin::bench::runLoad(port, target, connections, std::chrono::seconds(seconds)));
    return 0;
  }
  const bool serve = mode == "-serve";
  int connections = !serve && argc > 1 ? std::atoi(argv[1]) : 8;
  int seconds = serve ? (argc > 3 ? std::atoi(argv[3]) : 60) : (argc > 2 ? std::atoi(argv[2]) : 5);

  zerin::testing::ScratchDir dir;
  zerin::testing::installWebFiles(dir.path());
  // The host looks for a worker it will not find, so /health answers with a short JSON error; a
  // fresh profile answers /api/state with the small initial document.
  std::optional<zerin::testing::ServeOnlyHost> host;
  host.emplace(
      dir.path(), dir / "root",
      std::map<std::string, std::optional<std::string>>{{"ZERIN_KESTRAL", dir / "no-worker"}});
  const Answers answers = askHost(*host);
  if (serve) {
    host.reset();
    return serveAlone(argc > 2 ? argv[2] : "connection", answers, seconds,
                      argc > 4 ? std::atoi(argv[4]) : 0);
  }
  // Its connection threads are detached and block for good: it is never destroyed, and the
  // process ends with _Exit below.
  MinimalServer& minimal = *new MinimalServer(answers);
  minimal.detach();
  auto connectionOnly = serveConnectionOnly(answers);

  for (const auto& [target, answer] : answers) {
    std::printf("GET %s (%d, %zu body bytes), %d keep-alive connections, %d s each\n",
                target.c_str(), static_cast<int>(answer.status), answer.body.size(), connections,
                seconds);
    zerin::bench::runLoad(host->port(), target, connections, std::chrono::milliseconds(300));
    // The three take turns, a second each and in a changing order, so that what else the machine
    // runs meanwhile weighs on all three alike.
    const unsigned short ports[] = {host->port(), minimal.port(), connectionOnly->port()};
    zerin::bench::LoadResult results[3];
    for (int round = 0; round < seconds; ++round) {
      for (int turn = 0; turn < 3; ++turn) {
        const int which = (round + turn) % 3;
        results[which].add(
            zerin::bench::runLoad(ports[which], target, connections, std::chrono::seconds(1)));
      }
    }
    const auto& [z, m, c] = results;
    print("zerin", z);
    print("minimal beast", m);
    print("connection only", c);
    if (m.perSecond() > 0) {
      std::printf("ratio zerin/minimal: throughput %.2f, p50 latency %.2f, p99 latency %.2f\n",
                  z.perSecond() / m.perSecond(), z.p50Micros / m.p50Micros,
                  z.p99Micros / m.p99Micros);
      std::printf("ratio connection only/minimal: throughput %.2f, p50 latency %.2f\n",
                  c.perSecond() / m.perSecond(), c.p50Micros / m.p50Micros);
      zerin::bench::goalLine("GET " + target + " req/s (baseline minimal Beast)",
                             zerin::bench::figure(z.perSecond(), "req/s", 0),
                             zerin::bench::figure(m.perSecond(), "req/s", 0),
                             z.perSecond() / m.perSecond(), true, 0.9);
    }
  }
  std::fflush(stdout);
  host.reset();  // stops the host; _Exit would leave it running
  std::_Exit(0);
}

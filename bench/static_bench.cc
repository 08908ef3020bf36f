// Prints requests per second for a 10 KiB and a 1 MiB asset served by `zerin -serve-only` over
// keep-alive connections on loopback, beside nginx serving the same files in the same run, and
// the ratio. The load comes from wrk when it is installed, else from a small keep-alive client of
// this program's own.
//
//   static_bench [seconds per run] [connections]

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "goal.h"
#include "nginx.h"
#include "test_support.h"

namespace {

using namespace zerin::testing;
using zerin::bench::findProgram;
using zerin::bench::Nginx;
namespace net = boost::asio;
namespace http = boost::beast::http;

// Requests per second from wrk's report.
double runWrk(const std::string& wrk, unsigned short port, const std::string& path, int seconds,
              int connections) {
  // wrk runs with two threads and the given connections for the given time. The process gets 30 s
  // beyond the run to finish and print its report.
  ProcessResult r =
      runProgram(wrk,
                 {"-t2", "-c" + std::to_string(connections), "-d" + std::to_string(seconds) + "s",
                  "http://127.0.0.1:" + std::to_string(port) + path},
                 {}, std::chrono::seconds(seconds + 30));
  std::smatch m;
  // A report without a "Requests/sec:" line gives 0, which the caller prints as a measured zero or
  // a missing figure.
  if (!std::regex_search(r.out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) return 0;
  // A report counting non-2xx responses includes failures in its rate, so the run gives 0.
  if (r.out.find("Non-2xx") != std::string::npos) return 0;
  return std::stod(m[1]);
}

// The fallback load: `connections` keep-alive connections on two threads, for `seconds`.
double runOwnClient(unsigned short port, const std::string& path, int seconds, int connections) {
  // done counts completed responses across all threads; any thread may set failed.
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  // Each connection gets its own thread, io_context and socket.
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&] {
      try {
        net::io_context ioc;
        net::ip::tcp::socket s(ioc);
        s.connect({net::ip::make_address("127.0.0.1"), port});
        boost::beast::flat_buffer buf;
        http::request<http::empty_body> req(http::verb::get, path, 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        // The deadline is checked only between requests, so a request in flight still completes
        // after it.
        while (std::chrono::steady_clock::now() < until) {
          http::write(s, req);
          // A fresh parser is made for every response. Its body limit is set to 1 GiB so the size
          // of the 1 MiB asset cannot stop a read.
          http::response_parser<http::string_body> p;
          p.body_limit(1ull << 30);
          http::read(s, buf, p);
          // A non-200 answer marks the run failed but the loop goes on counting.
          if (p.get().result_int() != 200) failed = true;
          ++done;
        }
      } catch (...) {
        // An exception, such as a refused connection or a broken read, marks the run failed and
        // ends that connection's thread.
        failed = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Any failure makes the whole run 0. Otherwise the rate is completed responses over seconds; for
  // example, 80000 in 5 s gives 16000 req/s.
  return failed ? 0 : static_cast<double>(done) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults are 5 s and 16 connections; std::atoi gives 0 for text that is not a number.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int connections = argc > 2 ? std::atoi(argv[2]) : 16;
  ScratchDir dir;
  // The host checks that web/ZERIN.html exists before it starts, so a minimal page is written
  // here.
  writeFile(dir / "web/ZERIN.html", "<!doctype html><title>bench</title>\n");
  struct File {
    std::string name;
    size_t size;
  } files[] = {{"asset-10k.bin", 10 << 10}, {"asset-1m.bin", 1 << 20}};
  for (const File& f : files) {
    std::string bytes(f.size, '\0');
    // The assets are filled with a byte pattern computed from each index rather than left as
    // zeros.
    for (size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<char>(i * 131);
    writeFile(dir / ("assets/" + f.name), bytes);
  }

  // An empty answer means the program was not found, which selects the built-in client or skips
  // nginx.
  std::string wrk = findProgram("wrk");
  std::string nginxProgram = findProgram("nginx");
  std::printf("static_bench: %d s per run, %d keep-alive connections, load from %s\n", seconds,
              connections, wrk.empty() ? "this program (wrk not installed)" : "wrk");
  if (nginxProgram.empty()) {
    std::printf("nginx is not installed (Debian package nginx): no comparison this run\n");
  }

  // The host uses the scratch directory as its base and keeps its data under "data".
  ServeOnlyHost zerin(dir.path(), dir / "data");
  std::optional<Nginx> nginx;
  if (!nginxProgram.empty()) {
    nginx.emplace(nginxProgram, dir.path(), dir.path());
    // If nginx fails to start, its error log is printed and the run goes on without the
    // comparison.
    if (!nginx->running()) {
      std::printf("nginx did not start: %s\n", nginx->errorLog().c_str());
      nginx.reset();
    }
  }
  auto load = [&](unsigned short port, const std::string& path) {
    // One GET checks the path first; a non-200 answer gives 0 without spending a timed run.
    Reply check = httpGet(port, path);
    if (check.status != 200) return 0.0;
    return wrk.empty() ? runOwnClient(port, path, seconds, connections)
                       : runWrk(wrk, port, path, seconds, connections);
  };

  std::printf("%-14s %14s %14s %8s\n", "asset", "zerin req/s", "nginx req/s", "ratio");
  for (const File& f : files) {
    const std::string path = "/assets/" + f.name;
    double ours = load(zerin.port(), path);
    // Without nginx, theirs stays 0 and the row prints dashes.
    double theirs = nginx ? load(nginx->port(), path) : 0;
    // A ratio and a goal line come only from a positive nginx figure.
    if (theirs > 0) {
      std::printf("%-14s %14.0f %14.0f %8.2f\n", f.name.c_str(), ours, theirs, ours / theirs);
      zerin::bench::goalLine("static " + f.name + " req/s (baseline nginx)",
                             zerin::bench::figure(ours, "req/s", 0),
                             zerin::bench::figure(theirs, "req/s", 0), ours / theirs, true, 1.0);
    } else {
      std::printf("%-14s %14.0f %14s %8s\n", f.name.c_str(), ours, "-", "-");
    }
    // Flushed so each row appears as soon as it is measured, even when standard output is a pipe.
    std::fflush(stdout);
  }
  return 0;
}

/*
 * Generates HTTP load. runLoad starts one thread per connection, each with its own io_context and
 * keep-alive socket, and each sends the same GET until a shared deadline and times every exchange.
 * The threads merge their latencies, failures and byte counts under one mutex. After all threads
 * are joined, the latencies are sorted and folded in through LoadResult::add, which counts the
 * requests and sets the percentiles. add also merges separate runs into one result.
 */
#include "load.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace zerin::bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

LoadResult runLoad(unsigned short port, const std::string& target, int connections,
                   std::chrono::milliseconds duration) {
  std::mutex mu;
  std::vector<uint32_t> latencies;
  LoadResult total;
  auto start = std::chrono::steady_clock::now();
  auto until = start + duration;
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    // The threads capture these locals by reference, and all of them are joined below before the
    // locals end.
    threads.emplace_back([&] {
      std::vector<uint32_t> mine;
      uint64_t failures = 0, bytes = 0;
      net::io_context ioc;
      beast::tcp_stream stream(ioc);
      beast::error_code ec;
      // A failed connect leaves `ec` set, so the loop never runs and the thread reports one
      // failure and no latencies.
      stream.socket().connect({net::ip::make_address("127.0.0.1"), port}, ec);
      http::request<http::empty_body> req(http::verb::get, target, 11);
      req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
      beast::flat_buffer buffer;
      // The deadline is checked only before each request, so a request already sent finishes after
      // `until`.
      while (!ec && std::chrono::steady_clock::now() < until) {
        auto t0 = std::chrono::steady_clock::now();
        http::write(stream, req, ec);
        if (ec) break;
        http::response_parser<http::string_body> parser;
        parser.body_limit(1ull << 30);
        http::read(stream, buffer, parser, ec);
        if (ec) break;
        auto t1 = std::chrono::steady_clock::now();
        bytes += parser.get().body().size();
        // A status of 500 or above counts as a failure, except 503, but its latency is still
        // recorded, so it still counts as a request.
        if (parser.get().result_int() >= 500 && parser.get().result_int() != 503) ++failures;
        mine.push_back(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()));
      }
      // Whatever error ended the loop, including the server closing the connection, adds one
      // failure.
      if (ec) ++failures;
      std::lock_guard lock(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      total.failures += failures;
      total.bytes += bytes;
    });
  }
  for (auto& t : threads) t.join();
  total.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  // `total` has no latencies yet and its seconds are already set, so adding a run with zero
  // seconds sets the request count and percentiles without doubling the time.
  total.add(LoadResult{.seconds = 0, .latencies = std::move(latencies)});
  return total;
}

void LoadResult::add(const LoadResult& other) {
  requests += other.latencies.size();
  failures += other.failures;
  bytes += other.bytes;
  seconds += other.seconds;
  std::vector<uint32_t> both;
  // Both inputs are sorted, so the merged vector stays sorted.
  both.reserve(latencies.size() + other.latencies.size());
  std::merge(latencies.begin(), latencies.end(), other.latencies.begin(), other.latencies.end(),
             std::back_inserter(both));
  latencies = std::move(both);
  if (!latencies.empty()) {
    // For 4 latencies, p50 is index 2 (the upper middle). For 1000, p99 is index 990. For 1, both
    // are index 0. With no latencies, the old percentiles stay.
    p50Micros = latencies[latencies.size() / 2];
    p99Micros = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
}

}  // namespace zerin::bench

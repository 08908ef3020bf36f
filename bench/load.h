#pragma once
// A small keep-alive HTTP load generator for the benchmarks: a number of connections, each on its
// own thread, sending the same GET one after another for a fixed time.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zerin::bench {

struct LoadResult {
  uint64_t requests = 0;
  uint64_t failures = 0;
  uint64_t bytes = 0;  // body bytes received
  double seconds = 0;
  double p50Micros = 0, p99Micros = 0;
  std::vector<uint32_t> latencies;  // each request's, in microseconds, sorted
  double perSecond() const { return seconds > 0 ? requests / seconds : 0; }
  // Adds another run's requests, time and latencies to these, as if the two were one run.
  void add(const LoadResult& other);
};

LoadResult runLoad(unsigned short port, const std::string& target, int connections,
                   std::chrono::milliseconds duration);

}  // namespace zerin::bench

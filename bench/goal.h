#pragma once
// The one line each benchmark prints per goal, so that scripts/bench can gather them into one
// table: the figure, ours, the baseline measured in the same run, their ratio, the goal and
// whether this run met it.
//
//   goal | GET /health req/s | 12000 | 13000 | 0.92 | >= 0.90 | met

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace zerin::bench {

// "12.3 ms", "4512 req/s": a figure with its unit.
inline std::string figure(double value, const char* unit, int decimals = 1) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, value, unit);
  return buf;
}

// The median of `v` (not empty): its middle value, or the mean of the two middle ones.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// `atLeast`: the goal is ratio >= target, else ratio <= target.
inline void goalLine(const std::string& what, const std::string& ours, const std::string& baseline,
                     double ratio, bool atLeast, double target) {
  bool met = atLeast ? ratio >= target : ratio <= target;
  std::printf("goal | %s | %s | %s | %.2f | %s %.2f | %s\n", what.c_str(), ours.c_str(),
              baseline.c_str(), ratio, atLeast ? ">=" : "<=", target, met ? "met" : "NOT MET");
  std::fflush(stdout);
}

}  // namespace zerin::bench

/*
 * Stamps a report with the current local time, keeping any stamp already set.
 */
#include "lookup/contract/report.h"

#include <chrono>

#include "base/clock.h"

namespace zerin::lookup {

void Report::stamp() {
  if (generatedAt.empty()) generatedAt = rfc3339Local(std::chrono::system_clock::now());
}

}  // namespace zerin::lookup

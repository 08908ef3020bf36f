#include "lookup/contract/report.h"

#include <chrono>

#include "base/clock.h"

namespace zerin::liveprobe {

void Result::stamp() {
  if (generatedAt.empty()) generatedAt = rfc3339Local(std::chrono::system_clock::now());
}

}  // namespace zerin::liveprobe

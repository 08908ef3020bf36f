/*
 * Fills in the report's generation time once, keeping any time that is already set.
 */
#include "liveprobe/result.h"

#include <chrono>

#include "base/clock.h"

namespace zerin::liveprobe {

void Result::Stamp() {
  if (GeneratedAt.empty()) GeneratedAt = rfc3339Local(std::chrono::system_clock::now());
}

}  // namespace zerin::liveprobe

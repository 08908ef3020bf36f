#pragma once
// Waiting that a stop token cuts short.

#include <chrono>
#include <stop_token>

namespace zerin {

// Waits `d` unless `stop` fires first; false when it did.
bool sleepFor(std::stop_token stop, std::chrono::milliseconds d);

}  // namespace zerin

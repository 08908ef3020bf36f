#pragma once
// How many descriptors (files, sockets, pipes) the process may hold open at once. Any thread.

#include <cstddef>
#include <limits>

namespace zerin::platform {

// The process's current limit on open descriptors, or the largest size_t where the system sets
// none that a program can read (sockets on Windows are bounded by memory alone).
size_t openDescriptorLimit();

}  // namespace zerin::platform

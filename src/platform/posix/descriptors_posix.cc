/*
 * Reports the soft limit on open descriptors, or the largest size_t when it is unlimited or
 * unreadable.
 */
#include <sys/resource.h>

#include "platform/descriptors.h"

namespace zerin::platform {

size_t openDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace zerin::platform

/*
 * Reports the open-descriptor limit as the largest size_t value on Windows.
 */
#include "platform/descriptors.h"

namespace zerin::platform {

size_t openDescriptorLimit() { return std::numeric_limits<size_t>::max(); }

}  // namespace zerin::platform

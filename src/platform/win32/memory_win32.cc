#include "platform/memory.h"

namespace zerin::platform {

// The Windows heap has no hint of either kind that applies to memory already reserved.
void preferLargePages(void*, size_t) {}
void releaseFreeMemorySoon() {}

}  // namespace zerin::platform

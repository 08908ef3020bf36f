#include "platform/memory.h"

namespace zerin::platform {

// The Windows heap already takes blocks past its own threshold (under 1 MiB) straight from the
// system and returns them when freed.
void giveLargeBlocksBack() {}

// The Windows heap has no hint of either kind that applies to memory already reserved.
void preferLargePages(void*, size_t) {}
void releaseFreeMemorySoon() {}

}  // namespace zerin::platform

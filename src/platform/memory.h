#pragma once
// Hints to the system about the process's memory. None of them changes what a program computes;
// each may do nothing where the system has no such hint. Any thread.

#include <cstddef>

namespace zerin::platform {

// Asks that the whole 2 MiB pages inside [p, p + n) be backed by large pages when first touched, so
// that filling a buffer of tens of megabytes costs a few hundred page faults instead of thousands.
// Meant for large buffers that are about to be written in full.
void preferLargePages(void* p, size_t n);

// Gives memory the allocator holds but no longer uses back to the system, once no call has come
// for two seconds: after a large document has been served or saved and freed, without making the
// next request in a quick series pay for the pages again. Returns at once.
void releaseFreeMemorySoon();

}  // namespace zerin::platform

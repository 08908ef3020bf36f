#pragma once
// Hints to the system about the process's memory. None of them changes what a program computes;
// each may do nothing where the system has no such hint. Any thread.

#include <cstddef>

namespace zerin::platform {

// Blocks of at least this many bytes are large: once `giveLargeBlocksBack` has run, the allocator
// maps each on its own and returns it to the system as soon as it is freed.
inline constexpr size_t kLargeBlock = size_t{4} << 20;

// Makes the allocator treat blocks of kLargeBlock or more as above, and shrink its heaps as soon as
// more than twice that lies free at their end. Without it the allocator learns from each large
// block freed to keep the next ones of that size in its heaps, where they stay resident after a
// large document has come and gone. Blocks below kLargeBlock, and so every small request, are
// served as before. Call once at start, before other threads allocate.
void giveLargeBlocksBack();

// Asks that the whole 2 MiB pages inside [p, p + n) be backed by large pages when first touched, so
// that filling a buffer of tens of megabytes costs a few hundred page faults instead of thousands.
// Meant for large buffers that are about to be written in full, of kLargeBlock or more: those go
// back to the system with their advice, which on memory the allocator keeps would outlive them.
void preferLargePages(void* p, size_t n);

// Gives memory the allocator holds but no longer uses back to the system, once no call has come
// for two seconds: after a large document has been served or saved and freed, without making the
// next request in a quick series pay for the pages again. Returns at once.
void releaseFreeMemorySoon();

}  // namespace zerin::platform

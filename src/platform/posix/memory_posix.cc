#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace zerin::platform {

void preferLargePages(void* p, size_t n) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kLarge - 1);
  if (end <= begin) return;
  // Only a hint: a system without transparent large pages refuses it and nothing changes.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void releaseFreeMemory() { (void)::malloc_trim(0); }

}  // namespace zerin::platform

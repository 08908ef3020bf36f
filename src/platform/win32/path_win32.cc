/*
 * Host paths on Windows builds follow the Windows path style.
 */
#include "platform/path.h"

namespace zerin::platform {

const PathStyle& hostPathStyle() { return kWindowsPathStyle; }

}  // namespace zerin::platform

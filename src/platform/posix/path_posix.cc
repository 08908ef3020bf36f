/*
 * Makes the POSIX path style the host's style on this platform.
 */
#include "platform/path.h"

namespace zerin::platform {

const PathStyle& hostPathStyle() { return kPosixPathStyle; }

}  // namespace zerin::platform

// The build's target names, which the build system passes in (it alone knows which backend and
// processor it builds for).
#include "platform/process.h"

namespace zerin::platform {

const char* targetOS() { return ZERIN_TARGET_OS; }
const char* targetArch() { return ZERIN_TARGET_ARCH; }

}  // namespace zerin::platform

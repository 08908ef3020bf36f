#pragma once
// What the program says about itself: its version and the role of this build, reported by the
// diagnostics endpoint and written into validation reports.

namespace zerin::host {

// The project's version, given by the build (-DZERIN_VERSION="...", cmd/zerin/CMakeLists.txt).
#ifndef ZERIN_VERSION
#error "ZERIN_VERSION is given by the build"
#endif
inline constexpr char kVersion[] = ZERIN_VERSION;

// Fixed when the program is built (-DZERIN_BUILD_ROLE="..."); "desktop" unless given.
#ifndef ZERIN_BUILD_ROLE
#define ZERIN_BUILD_ROLE "desktop"
#endif
inline constexpr char kBuildRole[] = ZERIN_BUILD_ROLE;

}  // namespace zerin::host

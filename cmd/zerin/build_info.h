#pragma once
// What the program says about itself: its version and the role of this build, reported by the
// diagnostics endpoint and written into validation reports.

namespace zerin::host {

inline constexpr char kVersion[] = "1.0.42";

// Fixed when the program is built (-DZERIN_BUILD_ROLE="..."); "desktop" unless given.
#ifndef ZERIN_BUILD_ROLE
#define ZERIN_BUILD_ROLE "desktop"
#endif
inline constexpr char kBuildRole[] = ZERIN_BUILD_ROLE;

}  // namespace zerin::host

#pragma once
// The official AION2 character site of PlayNC: the one host name that the lookup worker navigates
// to and that profile addresses must carry, with the site's fixed routes.

#include <string_view>

namespace zerin::liveprobe {

inline constexpr std::string_view kOfficialHost = "aion2.plaync.com";

// The character search page.
inline constexpr std::string_view kSearchPath = "/ko-kr/characters/index";

// The two detail routes of a server are these roots followed by its official identifier and "/".
inline constexpr std::string_view kCharacterRoute = "/ko-kr/characters/";
inline constexpr std::string_view kProfileRoute = "/ko-kr/profile/character/";

}  // namespace zerin::liveprobe

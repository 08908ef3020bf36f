#pragma once
// The official AION2 character site of PlayNC: the one host name that the lookup worker navigates
// to and that profile addresses must carry, the site's fixed routes, and the one rule that decides
// whether an address is an official profile address of a server. The worker checks the address it
// is asked to open with it, and the host the address a report names.

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::lookup {

inline constexpr std::string_view kOfficialHost = "aion2.plaync.com";

// The character search page.
inline constexpr std::string_view kSearchPath = "/ko-kr/characters/index";

// The two detail routes of a server are these roots followed by its official identifier and "/".
inline constexpr std::string_view kCharacterRoute = "/ko-kr/characters/";
inline constexpr std::string_view kProfileRoute = "/ko-kr/profile/character/";

// The detail routes of server `serverID`, in the order they are tried.
std::array<std::string, 2> officialRoutes(std::string_view serverID);

// Addresses are read as a browser's address bar reads them: surrounding white space is dropped,
// and raw non-ASCII text, blanks and the like are taken as if escaped; control characters, bad
// "%" escapes and malformed hosts or ports are refused.
//
// The address to open for profile address `url` of server `serverID`: an https address (scheme
// in any letter case) on exactly the official host (no port, no user information) whose path
// starts with one of the server's detail routes, returned without its fragment. Errors:
// "PLAYNC profile URL must be an official HTTPS URL", "PLAYNC profile URL server route does not
// match" (both kInvalid).
Result<std::string> validateOfficialProfileURL(std::string_view url, std::string_view serverID);

// The character's identifier segment of a profile address: what follows the first of the server's
// routes that the path starts with, up to the next "/"; else the last element of the path,
// ignoring trailing slashes. Empty for an address that does not parse.
std::string officialID(std::string_view url, std::string_view serverID);

}  // namespace zerin::lookup

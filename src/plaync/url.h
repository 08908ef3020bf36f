#pragma once
// Reading addresses the way a browser's address parser and the common URL libraries do, for the
// checks the lookup makes on official profile addresses. Lenient where those parsers are (raw
// non-ASCII text, spaces or "|" in a path), strict where they are (a port must be digits, host
// characters are limited, every "%" must start a valid escape).

#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::plaync {

struct parsedURL {
  std::string scheme;    // lower case; empty when the address has none
  bool hasUser = false;  // an "@" in the authority, even with nothing before it
  std::string host;      // unescaped, with ":port" when the address has one (also an empty ":")
  std::string path;      // unescaped
};

// Fails on control characters, a malformed scheme, an invalid port or host character, invalid
// user information, and an invalid "%" escape in the host, user information, path or fragment.
Result<parsedURL> parseURL(std::string_view raw);

}  // namespace zerin::plaync

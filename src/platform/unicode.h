#pragma once
// Character rules that come from the system's Unicode tables.

namespace zerin::platform {

// The simple lower-case mapping of one code point (one code point to one, as the system's tables
// have it); code points without one, and invalid ones, are returned unchanged. Any thread.
char32_t simpleLowerCase(char32_t r);

}  // namespace zerin::platform

#pragma once
// Small text helpers shared by every subsystem.

#include <cstdint>
#include <string>
#include <string_view>

namespace zerin {

// Double-quoted text with backslash escapes for quotes, backslashes, control characters and invalid
// UTF-8; printable non-ASCII text (Hangul and the like) stays as it is. Messages quote the texts
// they name this way.
std::string quote(std::string_view s);

// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// Decodes one UTF-8 sequence at s[i]; returns the code point (U+FFFD for an invalid byte) and sets
// `len` to the bytes consumed (1 for an invalid byte).
char32_t decodeRune(std::string_view s, size_t i, size_t& len);
void appendRune(std::string& out, char32_t r);
bool isUnicodeSpace(char32_t r);

// Copies `s`, replacing every invalid UTF-8 byte with U+FFFD.
std::string toValidUtf8(std::string_view s);

std::string asciiLower(std::string_view s);
bool equalFoldAscii(std::string_view a, std::string_view b);

}  // namespace zerin

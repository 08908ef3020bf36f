/*
 * Lower-cases one code point through the invariant locale, passing anything outside the basic
 * range as a UTF-16 surrogate pair, and leaves ASCII to plain arithmetic.
 */
#include <windows.h>

#include "platform/unicode.h"

namespace zerin::platform {

char32_t simpleLowerCase(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return r;
  wchar_t in[2], out[2];
  int n = 1;
  if (r >= 0x10000) {
    in[0] = static_cast<wchar_t>(0xD800 + ((r - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((r - 0x10000) & 0x3FF));
    n = 2;
  } else {
    in[0] = static_cast<wchar_t>(r);
  }
  // If the mapping cannot give back exactly as many units as it got, the code point stays as it
  // was rather than being rebuilt from partial output.
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, n, out, n, nullptr, nullptr, 0) !=
      n) {
    return r;
  }
  if (n == 1) return out[0];
  return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
         (static_cast<char32_t>(out[1]) - 0xDC00);
}

}  // namespace zerin::platform

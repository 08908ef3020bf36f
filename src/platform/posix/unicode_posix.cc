#include <locale.h>
#include <wctype.h>

#include "platform/unicode.h"

namespace zerin::platform {

char32_t simpleLowerCase(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  // The C.UTF-8 locale's tables, whatever locale the process runs in.
  static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (kUtf8 == static_cast<locale_t>(0)) return r;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), kUtf8));
}

}  // namespace zerin::platform

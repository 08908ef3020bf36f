// What the web-view backends share.

#include "platform/web_view.h"

namespace zerin::platform {

// Accepts ASCII letters, '_' and '$' anywhere and digits after the first character, so "a1" passes
// while "1a", "" and non-ASCII bytes fail.
bool isScriptIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace zerin::platform

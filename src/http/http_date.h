#pragma once
// HTTP dates: IMF-fixdate out ("Sun, 06 Nov 1994 08:49:37 GMT"); IMF-fixdate, the obsolete RFC 850
// form and the asctime form in. Whole seconds: HTTP dates carry no fraction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace zerin::http {

std::string formatHttpDate(SystemTime t);
// Nothing when the text is none of the three forms or names no real moment.
std::optional<SystemTime> parseHttpDate(std::string_view text);

// A moment in whole Unix seconds, the resolution at which HTTP dates compare.
int64_t unixSeconds(SystemTime t);

}  // namespace zerin::http

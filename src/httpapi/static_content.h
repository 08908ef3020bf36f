#pragma once
// The static-content routine shared by the page and asset handlers: type from the name's extension
// or by sniffing (content_type.h), Last-Modified and the date-based conditional requests when a
// modification time is given (http_date.h, conditional.h), single and multiple byte ranges
// (byte_ranges.h), and no body for HEAD. The bytes are read from a Content at the offsets the
// answer needs, so a file is streamed while it is sent.

#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "httpapi/content.h"
#include "httpapi/http.h"

namespace zerin::httpapi {

// Answers a GET or HEAD for `content` under the file name `name` (its extension chooses the type).
// `modTime` is given for files whose modification time is sent (Last-Modified, If-Modified-Since,
// If-Unmodified-Since, If-Range compare against it); without it those headers are neither sent
// nor honoured. Keeps the headers already set on `res` (the security headers).
void ServeContent(const Request& req, Response& res, std::string_view name,
                  std::optional<SystemTime> modTime, std::shared_ptr<const Content> content);

}  // namespace zerin::httpapi

#pragma once
// The static-content routine shared by the page and asset handlers: type from the name's extension
// or by sniffing (content_type.h), Last-Modified and the date-based conditional requests when a
// modification time is given (http_date.h, conditional.h), single and multiple byte ranges
// (byte_ranges.h), and no body for HEAD. The bytes are read from a Content at the offsets the
// answer needs, so a file is streamed while it is sent.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "http/content.h"
#include "http/message.h"

namespace zerin::http {

// What the answers for one content say about it, worked out once for the content.
struct ContentHead {
  std::string type;          // Content-Type
  int64_t modSecs = 0;       // the modification time in whole seconds; 0 for none
  std::string lastModified;  // its Last-Modified text; empty for none
};

// The head of `content` under the file name `name` (its extension chooses the type, else its
// first bytes do). `modTime` is given for files whose modification time is sent (Last-Modified,
// If-Modified-Since, If-Unmodified-Since, If-Range compare against it); without it those headers
// are neither sent nor honoured.
ContentHead describeContent(std::string_view name, std::optional<SystemTime> modTime,
                            const Content& content);

// Answers a GET or HEAD for `content` described by `head`. Keeps the headers already set on
// `res` (the security headers).
void serveContent(const Request& req, Response& res, const ContentHead& head,
                  std::shared_ptr<const Content> content);
// The same, describing the content first.
void serveContent(const Request& req, Response& res, std::string_view name,
                  std::optional<SystemTime> modTime, std::shared_ptr<const Content> content);

}  // namespace zerin::http

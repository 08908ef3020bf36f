#pragma once
// The head of an answer as it goes on the wire: status line, the handler's header fields, the
// body's length and whether the connection stays open.

#include <cstdint>
#include <string>

#include "http/message.h"

namespace zerin::http {

// Replaces `out` with the head of an answer with `status` in HTTP `version` (11 for 1.1) and
// `fields`, ending with the empty line. The head states the framing itself,
// whatever `fields` say: Content-Length is `bodySize` except on a 304, which has no body and whose
// length would misstate the file's, and Connection says whether the connection stays open after
// the answer (`keepAlive`).
void formatHead(std::string& out, http::status status, unsigned version, const http::fields& fields,
                uint64_t bodySize, bool keepAlive);

}  // namespace zerin::http

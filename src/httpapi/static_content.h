#pragma once
// The static-content routine shared by the page and asset handlers: type from the name's extension
// or by sniffing, Last-Modified and the date-based conditional requests when a modification time
// is given, single and multiple byte ranges, and no body for HEAD. The bytes are read from a
// Content at the offsets the answer needs, so a file is streamed while it is sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "httpapi/http.h"

namespace zerin::httpapi {

// Bytes to serve, readable at any offset. The response's body source keeps a reference, so the
// content outlives the handler; reads happen on an I/O thread after the handler has returned.
class Content {
 public:
  virtual ~Content() = default;
  virtual uint64_t size() const = 0;
  // Reads up to `n` bytes at `offset` into `buf`; fewer only at the end of the content.
  virtual Result<size_t> readAt(uint64_t offset, char* buf, size_t n) const = 0;
  // The whole content when it is held in memory, so that a whole answer leaves in one write.
  virtual const std::string* held() const { return nullptr; }
};

// Content held in memory.
std::shared_ptr<const Content> MemoryContent(std::string bytes);

// Answers a GET or HEAD for `content` under the file name `name` (its extension chooses the type).
// `modTime` is given for files whose modification time is sent (Last-Modified, If-Modified-Since,
// If-Unmodified-Since, If-Range compare against it); without it those headers are neither sent
// nor honoured. Keeps the headers already set on `res` (the security headers).
void ServeContent(const Request& req, Response& res, std::string_view name,
                  std::optional<SystemTime> modTime, std::shared_ptr<const Content> content);

// The type for a file name's extension from the fixed table (letter case ignored), or nothing.
std::optional<std::string> typeByExtension(std::string_view name);

// Types the first bytes of a content as the WHATWG MIME Sniffing standard's rules for an unknown
// type do (scriptable types included). Text types carry the charset that the bytes show.
std::string sniffContentType(std::string_view head);

// HTTP dates: IMF-fixdate out ("Sun, 06 Nov 1994 08:49:37 GMT"); IMF-fixdate, the obsolete
// RFC 850 form and the asctime form in. Nothing when the text is none of them.
std::string formatHttpDate(SystemTime t);
std::optional<SystemTime> parseHttpDate(std::string_view text);

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// A Range header read against a content of `size` bytes.
struct RangeRequest {
  enum class Kind {
    kWhole,          // no Range, or one to ignore (another unit, bad syntax, too many or too large)
    kRanges,         // serve `ranges` (in the order asked)
    kUnsatisfiable,  // every range starts at or after the end: 416
  };
  Kind kind = Kind::kWhole;
  std::vector<ByteRange> ranges;
};
RangeRequest parseRange(std::string_view header, uint64_t size);

}  // namespace zerin::httpapi

#pragma once
// Byte ranges of served content: the Range header read against a content's size, and the body that
// sends the ranges asked for (several as one multipart/byteranges body).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/content.h"
#include "http/message.h"

namespace zerin::http {

// More ranges than this in one request are ignored and the whole content is sent: many small
// ranges cost far more in part headers than they save.
inline constexpr size_t kMaxRanges = 100;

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

// The Content-Range value of `r` in a content of `size` bytes: "bytes 0-9/100".
std::string contentRange(const ByteRange& r, uint64_t size);

// A fresh multipart boundary: 30 random hexadecimal digits.
std::string newBoundary();

// The body that sends `ranges` of `content`, in order: one range as its bytes; several as the parts
// of a multipart/byteranges body with `boundary`, each headed by its Content-Range and `type`.
// The content is read while the body is sent.
std::unique_ptr<BodySource> rangesBody(std::shared_ptr<const Content> content,
                                       const std::vector<ByteRange>& ranges, std::string_view type,
                                       std::string_view boundary);

}  // namespace zerin::http

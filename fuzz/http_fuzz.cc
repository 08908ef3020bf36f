// The request-facing text functions of static serving on arbitrary input. The first byte picks the
// function, the rest is its input:
//   0  HTTP dates: a date that parses formats to a date that parses to the same second.
//   1  Range headers against a size taken from the input: every range lies inside the content.
//   2  Request paths (as the server takes them, beginning with "/"): the decoded path cleans to a
//      name that, joined to a served directory, stays inside it, in either path style.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "http/byte_ranges.h"
#include "http/http_date.h"
#include "http/message.h"
#include "http/static_files.h"
#include "platform/path.h"

namespace {

using namespace zerin;

void date(std::string_view text) {
  auto t = http::parseHttpDate(text);
  if (!t) return;
  const std::string out = http::formatHttpDate(*t);
  auto back = http::parseHttpDate(out);
  if (!back || http::unixSeconds(*back) != http::unixSeconds(*t)) std::abort();
}

void range(std::string_view input) {
  uint64_t size = 0;
  if (input.size() >= 8) {
    std::memcpy(&size, input.data(), 8);
    input.remove_prefix(8);
  }
  size %= uint64_t{1} << 48;
  auto r = http::parseRange(input, size);
  if (r.kind != http::RangeRequest::Kind::kRanges) return;
  if (r.ranges.empty() || r.ranges.size() > http::kMaxRanges) std::abort();
  for (const auto& b : r.ranges) {
    if (b.length == 0 || b.start >= size || b.length > size - b.start) std::abort();
  }
}

void path(std::string_view escaped) {
  if (escaped.empty() || escaped.front() != '/') return;
  auto decoded = http::unescapePath(escaped);
  if (!decoded) return;
  const struct {
    const platform::PathStyle* style;
    const char* root;
  } dirs[] = {{&platform::kPosixPathStyle, "/srv/www"},
              {&platform::kWindowsPathStyle, "C:\\srv\\www"}};
  for (const auto& d : dirs) {
    const std::string name = http::cleanRequestPath(*decoded, *d.style);
    const std::string target = platform::joinPath(d.root, name, *d.style);
    if (!platform::isWithin(d.root, target, *d.style, true)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      date(input);
      break;
    case 1:
      range(input);
      break;
    default:
      path(input);
      break;
  }
  return 0;
}

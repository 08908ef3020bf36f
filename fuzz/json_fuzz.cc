// The JSON reader on arbitrary text. What it accepts must write and read back to the same value,
// and writing that value again must give the same text, in both styles. Read as the start of a
// longer, cut input, no text is a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"

using zerin::json::Style;

namespace {

void check(const zerin::json::Value& v, Style style) {
  const std::string text = zerin::json::write(v, style);
  auto again = zerin::json::read(text);
  if (!again || !(*again == v)) std::abort();
  if (zerin::json::write(*again, style) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (zerin::json::read(text, zerin::json::Ending::kCut)) std::abort();
  auto v = zerin::json::read(text);
  if (!v) return 0;
  check(*v, Style::kCompact);
  check(*v, Style::kIndented);
  return 0;
}

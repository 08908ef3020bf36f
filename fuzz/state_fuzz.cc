// The state document on arbitrary bytes: a document that decodes and passes the rules encodes to a
// stored form that decodes to the same document and encodes to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = zerin::state::decode(bytes);
  if (!doc) return 0;
  auto stored = zerin::state::encode(*doc);
  if (!stored) return 0;
  auto again = zerin::state::decode(*stored);
  if (!again || !(*again == *doc)) std::abort();
  auto restored = zerin::state::encode(*again);
  if (!restored || *restored != *stored) std::abort();
  return 0;
}

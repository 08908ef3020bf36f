#pragma once
// Internals shared by the value, reader and writer sources; not for use outside src/json.

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.h"

namespace zerin::json {

namespace detail {

// A text too long to sit inline in a Value: its length followed by its bytes.
struct HeapText {
  size_t size;
  char* data() { return reinterpret_cast<char*>(this + 1); }
  std::string_view view() const { return {reinterpret_cast<const char*>(this + 1), size}; }
};

HeapText* newText(std::string_view text);

// write() for a value that starts `depth` levels deep in indented output.
void writeAt(const Value& v, Style style, size_t depth, std::string& out,
             LargeBufferAdvice advice = {});

}  // namespace detail

// The reader's way to build values without going through the public one-at-a-time setters.
class ValueBuilder {
 public:
  static Value text(Kind kind, std::string_view text);
  // Moves n values from `first` into a new array.
  static Value arrayOf(Value* first, size_t n);
  // Moves n members from `first` into a new object, ordered by name, the last of equal names kept.
  static Value objectOf(Member* first, size_t n);
};

}  // namespace zerin::json

#pragma once
// The type of served content: from the file name's extension, else by looking at its first bytes.

#include <optional>
#include <string>
#include <string_view>

namespace zerin::http {

// Sniffing looks at no more than this many leading bytes.
inline constexpr size_t kSniffLength = 512;

// The type for a file name's extension from the fixed table (letter case ignored), or nothing.
std::optional<std::string> typeByExtension(std::string_view name);

// Types the first bytes of a content as the WHATWG MIME Sniffing standard's rules for an unknown
// type do (scriptable types included). Text types carry the charset that the bytes show.
std::string sniffContentType(std::string_view head);

}  // namespace zerin::http

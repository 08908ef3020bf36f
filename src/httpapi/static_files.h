#pragma once
// The file side of page and asset serving: request paths cleaned the way the host system spells
// paths, the containment test that keeps a request inside its directory, and opening a file for
// serving. Cleaning is purely textual; the containment tests are what confine a request.

#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "httpapi/static_content.h"

namespace zerin::httpapi {

// How a system spells file paths.
struct PathStyle {
  char separator;               // written between elements
  std::string_view separators;  // every character that separates elements
  bool keepsSharePrefix;        // a leading pair of separators starts a network-share name
};
inline constexpr PathStyle kPosixPathStyle{'/', "/", false};
inline constexpr PathStyle kWindowsPathStyle{'\\', "\\/", true};
// The style of the system this build runs on. A backslash is an ordinary file-name character
// here, so it never separates (or climbs out of) anything.
inline constexpr PathStyle kHostPathStyle = kPosixPathStyle;

// Lexical clean-up: runs of separators become one, "." elements go, ".." removes itself and the
// element before it (at the root it is simply removed), trailing separators go, "" becomes ".".
std::string cleanPath(std::string_view path, const PathStyle& style);

// A percent-decoded request path as a name relative to a served directory: every "/" becomes the
// style's separator, the result is cleaned, and one leading separator is removed. "/" gives "".
std::string cleanRequestPath(std::string_view decodedPath, const PathStyle& style);

// `dir` and `name` joined with one separator and cleaned.
std::string joinPath(std::string_view dir, std::string_view name, const PathStyle& style);

// True when `target` lies below `dir`: it starts with `dir` and a separator, byte for byte. With
// `orEqual`, `dir` itself also counts. Both must be absolute and cleaned.
bool isWithin(std::string_view dir, std::string_view target, const PathStyle& style,
              bool orEqual = false);

// A regular file opened for serving.
struct ServedFile {
  std::shared_ptr<const Content> content;  // read from the open file while it is sent
  SystemTime modTime;
};

// Opens `target` for serving. Fails (kNotFound for every refusal) when it is missing or
// unreadable, is not a regular file (directories, devices, pipes), or when its real location
// with every symbolic link resolved does not lie inside the real location of `root`: a link in a
// served directory may point elsewhere inside it, never outside.
Result<ServedFile> OpenServedFile(const std::string& root, const std::string& target);

// Reads a whole content into memory.
Result<std::string> readAll(const Content& content);

}  // namespace zerin::httpapi

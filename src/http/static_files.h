#pragma once
// The file side of page and asset serving: request paths as names below a served directory, and
// opening a file for serving. Cleaning is purely textual; the containment tests of the callers
// (platform::isWithin) and of openServedFile are what confine a request.

#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "http/content.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace zerin::http {

// A percent-decoded request path as a name relative to a served directory: every "/" becomes the
// style's separator, the result is cleaned, and one leading separator is removed. "/" gives "".
std::string cleanRequestPath(std::string_view decodedPath,
                             const platform::PathStyle& style = platform::hostPathStyle());

// A regular file opened for serving.
struct ServedFile {
  std::shared_ptr<const Content> content;  // read from the open file while it is sent
  platform::FileInfo info;                 // as seen once it was open
};

// Opens `target` for serving. Fails (kNotFound for every refusal) when it is missing or
// unreadable, is not a regular file (directories, devices, pipes), or when its real location
// with every symbolic link resolved does not lie inside the real location of `root`: a link in a
// served directory may point elsewhere inside it, never outside.
Result<ServedFile> openServedFile(const std::string& root, const std::string& target);

// Reads a whole content into memory.
Result<std::string> readAll(const Content& content);

}  // namespace zerin::http

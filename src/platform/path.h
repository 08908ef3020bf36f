#pragma once
// File paths as text: cleaning, joining and splitting the way a system spells them. Purely
// lexical: nothing here looks at the disk, except absolutePath, which reads the current directory.
//
// Every function takes the spelling to use; hostPathStyle() is the one of the system this build
// runs on, chosen by the backend. Thread safety: all pure, callable from any thread.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::platform {

// How a system spells file paths.
struct PathStyle {
  char separator;               // written between elements
  std::string_view separators;  // every character that separates elements
  bool keepsSharePrefix;        // a leading pair of separators starts a network-share name
};
inline constexpr PathStyle kPosixPathStyle{'/', "/", false};
inline constexpr PathStyle kWindowsPathStyle{'\\', "\\/", true};

// The style of the system this build runs on. On POSIX systems a backslash is an ordinary
// file-name character, so it never separates (or climbs out of) anything.
const PathStyle& hostPathStyle();

// Runs of separators become one, "." elements go, ".." removes itself and the element before it
// (at the root it is simply removed; in a relative path with nothing left to remove it stays),
// trailing separators go, and "" becomes ".".
std::string cleanPath(std::string_view path, const PathStyle& style = hostPathStyle());

// `dir` and `name` joined with one separator and cleaned; an empty `dir` gives `name` cleaned.
std::string joinPath(std::string_view dir, std::string_view name,
                     const PathStyle& style = hostPathStyle());

// The path without its last element: "." when there is no separator, the root for an element
// right below it ("/x" gives "/").
std::string dirName(std::string_view path, const PathStyle& style = hostPathStyle());

// The last element: what follows the last separator (the whole path when there is none).
std::string_view baseName(std::string_view path, const PathStyle& style = hostPathStyle());

// True when `target` lies below `dir`: it starts with `dir` and a separator, byte for byte. With
// `orEqual`, `dir` itself also counts. Both must be absolute and cleaned.
bool isWithin(std::string_view dir, std::string_view target,
              const PathStyle& style = hostPathStyle(), bool orEqual = false);

// True for a path that names its place without the current directory ("/x"; "C:\x" or "\\srv\x"
// in the Windows style).
bool isAbsolute(std::string_view path, const PathStyle& style = hostPathStyle());

// `path` made absolute against the current directory and cleaned. Fails with "getwd: <reason>"
// when the current directory cannot be read.
Result<std::string> absolutePath(std::string_view path);

}  // namespace zerin::platform

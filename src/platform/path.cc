/*
 * Lexical path handling for a given PathStyle: cleanPath splits on any of the style's separators
 * and rebuilds with its one written separator, and joinPath and absolutePath both end in it.
 * dirName and baseName split at the last separator without cleaning, and isWithin compares bytes,
 * so its inputs must already be cleaned.
 */
#include "platform/path.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace zerin::platform {
namespace {

bool isSeparator(char c, const PathStyle& style) {
  return style.separators.find(c) != std::string_view::npos;
}

size_t lastSeparator(std::string_view path, const PathStyle& style) {
  return path.find_last_of(style.separators);
}

}  // namespace

std::string cleanPath(std::string_view path, const PathStyle& style) {
  std::string prefix;
  size_t i = 0;
  // With keepsSharePrefix, two leading separators survive as a share prefix; any further leading
  // separators become empty parts that the loop drops.
  if (style.keepsSharePrefix && path.size() >= 2 && isSeparator(path[0], style) &&
      isSeparator(path[1], style)) {
    prefix.assign(2, style.separator);
    i = 2;
  } else if (!path.empty() && isSeparator(path[0], style)) {
    prefix.assign(1, style.separator);
    i = 1;
  }
  const bool rooted = !prefix.empty();
  std::vector<std::string_view> parts;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !isSeparator(path[j], style)) ++j;
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // '..' pops the previous part unless that is a '..' kept earlier; in a rooted path nothing
      // climbs above the root, so '/../x' gives '/x', while 'a/../..' gives '..'.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = prefix;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += style.separator;
    out.append(parts[k]);
  }
  // A relative path whose parts all cancelled gives empty output, which becomes '.'; a rooted one
  // keeps its prefix.
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name, const PathStyle& style) {
  if (dir.empty()) return cleanPath(name, style);
  std::string joined(dir);
  joined += style.separator;
  joined.append(name);
  return cleanPath(joined, style);
}

std::string dirName(std::string_view path, const PathStyle& style) {
  size_t sep = lastSeparator(path, style);
  if (sep == std::string_view::npos) return ".";
  // Separator at index 0: the parent is the root, written with the style's separator.
  if (sep == 0) return std::string(1, style.separator);
  return std::string(path.substr(0, sep));
}

std::string_view baseName(std::string_view path, const PathStyle& style) {
  size_t sep = lastSeparator(path, style);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool isWithin(std::string_view dir, std::string_view target, const PathStyle& style, bool orEqual) {
  if (orEqual && target == dir) return true;
  std::string prefix(dir);
  // The root of the file system already ends in its separator.
  if (prefix.empty() || prefix.back() != style.separator) prefix += style.separator;
  // Strictly longer, so dir itself matches only through orEqual; for '/srv/web' the prefix is
  // '/srv/web/', which '/srv/webx/a.js' fails.
  return target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix;
}

bool isAbsolute(std::string_view path, const PathStyle& style) {
  if (!style.keepsSharePrefix) return !path.empty() && isSeparator(path[0], style);
  bool drive = path.size() >= 3 && path[1] == ':' && isSeparator(path[2], style) &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  bool share = path.size() >= 2 && isSeparator(path[0], style) && isSeparator(path[1], style);
  return drive || share;
}

Result<std::string> absolutePath(std::string_view path) {
  if (isAbsolute(path)) return cleanPath(path);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return fail("getwd: " + ec.message());
  // As UTF-8 on every system (string() would use the ANSI code page on Windows).
  std::u8string dir = cwd.u8string();
  return joinPath(std::string(dir.begin(), dir.end()), path);
}

}  // namespace zerin::platform

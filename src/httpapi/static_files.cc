/*
 * Lexical path handling for serving files and a whole-content reader. cleanPath does the textual
 * normalisation, and cleanRequestPath and joinPath both end in it. isWithin is a byte-prefix test
 * on paths that are already cleaned. readAll fills a string by calling readAt until the content
 * runs out.
 */
#include "httpapi/static_files.h"

#include <vector>

namespace zerin::httpapi {

std::string cleanPath(std::string_view path, const PathStyle& style) {
  auto isSep = [&](char c) { return style.separators.find(c) != std::string_view::npos; };
  std::string prefix;
  size_t i = 0;
  // Only with keepsSharePrefix does a leading pair of separators survive as two: with the Windows
  // style, "//srv/x" gives "\\srv\x", while the POSIX style gives "/srv/x".
  if (style.keepsSharePrefix && path.size() >= 2 && isSep(path[0]) && isSep(path[1])) {
    prefix.assign(2, style.separator);
    i = 2;
  } else if (!path.empty() && isSep(path[0])) {
    prefix.assign(1, style.separator);
    i = 1;
  }
  const bool rooted = !prefix.empty();
  std::vector<std::string_view> parts;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !isSep(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    // A ".." drops the element before it unless that element is itself "..". At the root it
    // vanishes, and in a relative path it is kept: "a/../../b" gives "../b", while "/../b" gives
    // "/b".
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // Steps past the separator; after the last element j equals the size, so i passes it and the
    // loop ends.
    i = j + 1;
  }
  std::string out = prefix;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += style.separator;
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

std::string cleanRequestPath(std::string_view decodedPath, const PathStyle& style) {
  std::string path(decodedPath);
  for (char& c : path) {
    if (c == '/') c = style.separator;
  }
  std::string out = cleanPath(path, style);
  // A request path is always rooted, so a ".." that would climb above it has already been dropped:
  // "/../etc/x" gives "etc/x".
  if (!out.empty() && out[0] == style.separator) out.erase(0, 1);
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name, const PathStyle& style) {
  std::string joined(dir);
  joined += style.separator;
  joined.append(name);
  // Cleaning lets a ".." in name climb out of dir, so "/srv/a" with "../b" gives "/srv/b"; the
  // result still has to go through isWithin.
  return cleanPath(joined, style);
}

bool isWithin(std::string_view dir, std::string_view target, const PathStyle& style, bool orEqual) {
  if (orEqual && target == dir) return true;
  std::string prefix(dir);
  // The root of the file system already ends in its separator.
  if (prefix.empty() || prefix.back() != style.separator) prefix += style.separator;
  // The added separator stops "/srv/ab" from counting as inside "/srv/a". The strict length test
  // leaves dir itself out unless orEqual is set.
  return target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix;
}

Result<std::string> readAll(const Content& content) {
  std::string out(content.size(), '\0');
  size_t filled = 0;
  while (filled < out.size()) {
    size_t got = ZERIN_TRY(content.readAt(filled, out.data() + filled, out.size() - filled));
    // A read of zero bytes means the content ended before its stated size; the resize then keeps
    // only what was read.
    if (got == 0) break;
    filled += got;
  }
  out.resize(filled);
  return out;
}

}  // namespace zerin::httpapi

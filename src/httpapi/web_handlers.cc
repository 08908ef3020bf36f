// The page and its assets. Each request is confined to its directory twice: textually, by
// cleaning the path and testing the joined target against the directory, and on disk, by
// refusing a file whose real location lies outside the directory's. Every refusal is the same
// plain 404.

#include "httpapi/server.h"
#include "httpapi/static_content.h"
#include "httpapi/static_files.h"
#include "platform/path.h"

namespace zerin::httpapi {
namespace {

using platform::isWithin;
using platform::joinPath;

// The name served for an empty or "." request path, and the only file whose marker is stripped.
constexpr std::string_view kPageName = "ZERIN.html";
constexpr std::string_view kPageMarker = "__ZERIN_INTEGRATED_ENDPOINT__";

// Strips the two headers that a file answer may carry, while other headers already on res, such as
// the security headers, stay on the 404.
void notFound(Response& res) {
  res.headers.erase(http::field::last_modified);
  res.headers.erase(http::field::accept_ranges);
  res.send(http::status::not_found, "text/plain; charset=utf-8", "404 page not found\n");
}

// An empty result stands for failure, and every caller turns it into a 404.
std::string absoluteDir(std::string_view dir) {
  auto abs = platform::absolutePath(dir);
  return abs ? *abs : std::string();
}

void removeAll(std::string& text, std::string_view what) {
  std::string out;
  size_t from = 0;
  // Copies the text between matches. For example, with text "a__M__b" and what "__M__", out
  // becomes "a" and then "ab".
  for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from);
  }
  // from stays 0 only when nothing matched, so the text is left untouched without a copy.
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

void Server::serveAsset(const Request& req, Response& res, const RequestContext& ctx) const {
  // "/assets/x.png" cleans to "assets" plus the separator plus "x.png", and the prefix is cut to
  // leave "x.png". A path without the prefix is used as it is.
  const std::string dirPrefix = std::string("assets") + platform::hostPathStyle().separator;
  std::string rel = cleanRequestPath(ctx.path);
  if (rel.size() >= dirPrefix.size() && rel.compare(0, dirPrefix.size(), dirPrefix) == 0) {
    rel.erase(0, dirPrefix.size());
  }
  // An empty or "." name is the directory itself, not a file.
  if (rel.empty() || rel == ".") return notFound(res);

  std::string dir = absoluteDir(joinPath(BaseDir, "assets"));
  if (dir.empty()) return notFound(res);
  std::string target = joinPath(dir, rel);
  // This is the textual confinement, done before anything is opened; OpenServedFile then checks
  // the real locations.
  if (!isWithin(dir, target)) return notFound(res);

  auto file = OpenServedFile(dir, target);
  if (!file) return notFound(res);
  ServeContent(req, res, platform::baseName(target), file->modTime, std::move(file->content));
}

void Server::serveWeb(const Request& req, Response& res, const RequestContext& ctx) const {
  std::string name = cleanRequestPath(ctx.path);
  if (name.empty() || name == ".") name = kPageName;

  std::string root = absoluteDir(WebRoot);
  if (root.empty()) return notFound(res);
  std::string target = joinPath(root, name);
  // orEqual lets the root itself pass here, and OpenServedFile then refuses it because it is not a
  // regular file.
  if (!isWithin(root, target, platform::hostPathStyle(), /*orEqual=*/true)) return notFound(res);

  auto file = OpenServedFile(root, target);
  if (!file) return notFound(res);
  // The page is read whole so the marker can be removed. With no modTime, it is served without
  // Last-Modified or date-based conditionals.
  auto text = readAll(*file->content);
  if (!text) return notFound(res);
  // An explicit "/ZERIN.html" also matches, so the marker is stripped however the page is
  // requested.
  if (name == kPageName) removeAll(*text, kPageMarker);
  ServeContent(req, res, name, std::nullopt, MemoryContent(std::move(*text)));
}

}  // namespace zerin::httpapi

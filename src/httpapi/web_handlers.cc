#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "httpapi/server.h"
#include "paths/paths.h"

// Plain file serving for the page and its assets: the file under the root, whole, or 404.

namespace zerin::httpapi {
namespace {

std::string contentTypeFor(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot);
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

void notFound(Response& res) {
  res.send(http::status::not_found, "text/plain; charset=utf-8", "404 page not found\n");
}

void serveFile(const std::string& root, std::string_view rel, Response& res) {
  if (rel.find("..") != std::string_view::npos || rel.find('\\') != std::string_view::npos) {
    return notFound(res);
  }
  std::string path = paths::Join(root, rel);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return notFound(res);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return notFound(res);
  res.send(http::status::ok, contentTypeFor(path), text.str());
}

}  // namespace

void Server::serveWeb(const Request&, Response& res, const RequestContext& ctx) const {
  std::string_view rel = std::string_view(ctx.path).substr(1);
  serveFile(WebRoot, rel.empty() ? "ZERIN.html" : rel, res);
}

void Server::serveAsset(const Request&, Response& res, const RequestContext& ctx) const {
  serveFile(paths::Join(BaseDir, "assets"), std::string_view(ctx.path).substr(8), res);
}

}  // namespace zerin::httpapi

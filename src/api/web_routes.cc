// The page and its assets. Each request is confined to its directory twice: textually, by
// cleaning the path and testing the joined target against the directory, and on disk, by
// refusing a file whose real location lies outside the directory's. Every refusal is the same
// plain 404. Small files are answered from the server's cache while they are unchanged on disk:
// an entry is only made from a file that passed both tests, and only used while the path still
// leads to that same file.

#include "api/routes.h"
#include "http/static_content.h"
#include "http/static_files.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace zerin::api {
namespace {

using http::cleanRequestPath;
using http::ContentHead;
using http::describeContent;
using http::memoryContent;
using http::openServedFile;
using http::readAll;
using http::serveContent;
using http::ServedFile;
using http::StaticCache;

using platform::isWithin;
using platform::joinPath;

constexpr std::string_view kPageName = "ZERIN.html";
constexpr std::string_view kPageMarker = "__ZERIN_INTEGRATED_ENDPOINT__";

void notFound(Response& res) {
  res.headers.erase(http::field::last_modified);
  res.headers.erase(http::field::accept_ranges);
  res.send(http::status::not_found, "text/plain; charset=utf-8", "404 page not found\n");
}

using Entry = StaticCache::Entry;

// The cache's entry for `target` under `root`: the one kept while the file is unchanged, else one
// made by `read` from the file opened afresh. Null when the file is refused, cannot be read, or
// is too large to keep; the caller then serves it without the cache.
template <class Read>
std::shared_ptr<const Entry> cachedFile(StaticCache& cache, const std::string& root,
                                        const std::string& target, Read&& read) {
  auto now = platform::realFileSystem().info(target);
  if (!now) cache.forget(target);
  if (!now || !now->regular || !cache.keeps(now->size)) return nullptr;
  if (auto hit = cache.find(target, *now)) return hit;
  auto file = openServedFile(root, target);
  if (!file || !cache.keeps(file->info.size)) return nullptr;
  auto entry = read(*file);
  if (!entry) return nullptr;
  return cache.put(target, file->info, std::move(*entry));
}

std::string absoluteDir(std::string_view dir) {
  auto abs = platform::absolutePath(dir);
  return abs ? *abs : std::string();
}

void removeAll(std::string& text, std::string_view what) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from);
  }
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

void getAsset(const Server& server, const Request& req, Response& res, const RequestContext& ctx) {
  const std::string dirPrefix = std::string("assets") + platform::hostPathStyle().separator;
  std::string rel = cleanRequestPath(ctx.path);
  if (rel.size() >= dirPrefix.size() && rel.compare(0, dirPrefix.size(), dirPrefix) == 0) {
    rel.erase(0, dirPrefix.size());
  }
  if (rel.empty() || rel == ".") return notFound(res);

  std::string dir = absoluteDir(joinPath(server.baseDir, "assets"));
  if (dir.empty()) return notFound(res);
  std::string target = joinPath(dir, rel);
  if (!isWithin(dir, target)) return notFound(res);

  const std::string name(platform::baseName(target));
  auto cached =
      cachedFile(*server.servedFiles, dir, target, [&](ServedFile& file) -> Result<Entry> {
        ZERIN_TRY_ASSIGN(std::string bytes, readAll(*file.content));
        auto content = memoryContent(std::move(bytes));
        ContentHead head = describeContent(name, file.info.modTime, *content);
        return Entry{std::move(content), std::move(head)};
      });
  if (cached == nullptr) {
    // Too large to keep, or refused: a large file is sent from the open file.
    auto file = openServedFile(dir, target);
    if (!file) return notFound(res);
    return serveContent(req, res, name, file->info.modTime, std::move(file->content));
  }
  serveContent(req, res, cached->head, cached->content);
}

void getWeb(const Server& server, const Request& req, Response& res, const RequestContext& ctx) {
  std::string name = cleanRequestPath(ctx.path);
  if (name.empty() || name == ".") name = kPageName;

  std::string root = absoluteDir(server.webRoot);
  if (root.empty()) return notFound(res);
  std::string target = joinPath(root, name);
  if (!isWithin(root, target, platform::hostPathStyle(), /*orEqual=*/true)) return notFound(res);

  // The page's neighbours are served whole from memory, without a modification time.
  auto read = [&](ServedFile& file) -> Result<Entry> {
    ZERIN_TRY_ASSIGN(std::string text, readAll(*file.content));
    if (name == kPageName) removeAll(text, kPageMarker);
    auto content = memoryContent(std::move(text));
    ContentHead head = describeContent(name, std::nullopt, *content);
    return Entry{std::move(content), std::move(head)};
  };
  auto cached = cachedFile(*server.servedFiles, root, target, read);
  if (cached == nullptr) {
    auto file = openServedFile(root, target);
    auto entry = file ? read(*file) : fail(file.error());
    if (!entry) return notFound(res);
    return serveContent(req, res, entry->head, std::move(entry->content));
  }
  serveContent(req, res, cached->head, cached->content);
}

}  // namespace

void addWebRoutes(http::Router& router, const Server& server) {
  addRoute(router, server, "GET /assets/", getAsset);
  addRoute(router, server, "GET /", getWeb);
}

}  // namespace zerin::api

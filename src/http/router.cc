/*
 * Routes requests to registered handlers. serve works in a fixed order: it redirects a
 * non-canonical path, then redirects a subtree root named without its slash, then calls the
 * matching handler, and otherwise answers 405 with an Allow list or 404. match, allowed and
 * mayBlock each scan every route in registration order, so ties are settled by that order.
 */
#include "http/router.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace zerin::http {
namespace {

bool pathMatches(std::string_view routePath, bool subtree, std::string_view path) {
  // A subtree route "/assets/" matches "/assets/" and "/assets/x" but not "/assets"; serve handles
  // that case with a redirect.
  if (subtree) return path.substr(0, routePath.size()) == routePath;
  return path == routePath;
}

bool methodMatches(std::string_view routeMethod, std::string_view method) {
  // GET is the only method that stands in for another.
  return routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

// 301 to `path`, keeping the request's query.
void redirect(const Request& req, Response& res, std::string_view path) {
  std::string location = escapePath(path);
  std::string_view target = req.target();
  // The query is copied from the raw target as it came, without re-escaping.
  if (size_t q = target.find('?'); q != std::string_view::npos) location.append(target.substr(q));
  res.headers.set(http::field::location, location);
  res.send(http::status::moved_permanently, "text/html; charset=utf-8",
           "<a href=\"" + location + "\">Moved Permanently</a>.\n\n");
}

}  // namespace

// Starts at index 1 because the first character is taken as the leading slash. Trace:
// "/a/./b/../c//" keeps "a", skips ".", pushes "b", drops it at "..", keeps "c" and skips the
// empty parts, giving "/a/c", and then "/a/c/" because the path ends in a slash.
std::string canonicalPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> parts;
  size_t i = 1;
  // The `<=` reads the segment after the last slash, which may be empty.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // ".." at the root is ignored, so "/../x" becomes "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = "/";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  // A trailing slash, or a final "." or ".." element, names a directory: keep the slash.
  std::string_view last = path.substr(path.rfind('/') + 1);
  bool dirLike = path.back() == '/' || last == "." || last == "..";
  // Without parts, out is already "/" and no second slash is added: "/.." gives "/".
  if (dirLike && out.back() != '/') out += '/';
  return out;
}

bool alwaysBlocks(const Request&, const RequestContext&) { return true; }

void Router::handle(std::string_view pattern, HandlerFunc handler, BlockingTest mayBlock) {
  size_t space = pattern.find(' ');
  // Needs a space followed by a path starting with '/', so the path is non-empty and back() below
  // is safe.
  if (space == std::string_view::npos || space + 1 >= pattern.size() || pattern[space + 1] != '/') {
    throw std::invalid_argument("bad route pattern: " + std::string(pattern));
  }
  Route r{std::string(pattern.substr(0, space)), std::string(pattern.substr(space + 1)), false,
          std::move(handler), std::move(mayBlock)};
  // "GET /" is therefore a subtree matching every path.
  r.subtree = r.path.back() == '/';
  for (const Route& other : routes_) {
    // Only method and path together must differ; "GET /x" and "HEAD /x" may both be registered.
    if (other.method == r.method && other.path == r.path) {
      throw std::invalid_argument("duplicate route pattern: " + std::string(pattern));
    }
  }
  routes_.push_back(std::move(r));
}

const Router::Route* Router::match(std::string_view method, std::string_view path) const {
  const Route* best = nullptr;
  for (const Route& r : routes_) {
    if (!methodMatches(r.method, method) || !pathMatches(r.path, r.subtree, path)) continue;
    // Longest path wins; for the same path an exact method beats GET standing in for HEAD.
    if (best == nullptr || r.path.size() > best->path.size() ||
        (r.path.size() == best->path.size() && r.method == method)) {
      best = &r;
    }
  }
  return best;
}

std::string Router::allowed(std::string_view path) const {
  std::set<std::string> methods;
  for (const Route& r : routes_) {
    if (!pathMatches(r.path, r.subtree, path)) continue;
    methods.insert(r.method);
    // The set sorts the names and drops repeats, e.g. "GET, HEAD, POST".
    if (r.method == "GET") methods.insert("HEAD");
  }
  std::string out;
  for (const std::string& m : methods) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

bool Router::mayBlock(const Request& req, const RequestContext& ctx) const {
  const Route* r = match(req.method_string(), ctx.path);
  // False for a non-canonical path, because serve then answers with a redirect itself, and false
  // for a route without a test.
  return r != nullptr && r->mayBlock && canonicalPath(ctx.path) == ctx.path &&
         r->mayBlock(req, ctx);
}

void Router::serve(const Request& req, Response& res, const RequestContext& ctx) const {
  const std::string& path = ctx.path;
  std::string method(req.method_string());

  std::string canonical = canonicalPath(path);
  if (canonical != path) {
    redirect(req, res, canonical);
    return;
  }

  // A subtree root named without its slash ("/assets") is redirected to the subtree.
  const Route* r = match(method, path);
  // When the match is only an enclosing subtree such as "/", a subtree "/assets/" for this method
  // still takes "/assets" by redirect; an exact "/assets" route would win instead.
  if (r == nullptr || r->subtree) {
    std::string withSlash = path + "/";
    bool subtreeRoot = std::any_of(routes_.begin(), routes_.end(), [&](const Route& x) {
      return x.subtree && x.path == withSlash && methodMatches(x.method, method);
    });
    if (subtreeRoot) {
      redirect(req, res, withSlash);
      return;
    }
  }
  if (r != nullptr) {
    r->handler(req, res, ctx);
    return;
  }

  // Routes match the path but none for this method; an empty list means no route matches the path
  // at all.
  std::string allow = allowed(path);
  if (!allow.empty()) {
    res.headers.set(http::field::allow, allow);
    res.send(http::status::method_not_allowed, "text/plain; charset=utf-8", "Method Not Allowed\n");
    return;
  }
  res.send(http::status::not_found, "text/plain; charset=utf-8", "404 page not found\n");
}

}  // namespace zerin::http

#pragma once
// Method-and-path routing. Patterns are "METHOD /path"; a path ending in "/" matches every path
// below it, others match exactly; the longest matching path wins; a GET pattern also answers HEAD.
// A path that matches some pattern but none for the request's method gets 405 with Allow; a path
// that is not canonical ("." or ".." segments, doubled slashes) gets 301 to its cleaned form, and
// a subtree root without its slash ("/assets") gets 301 to "/assets/".
//
// Each route says whether its handler may block (see BlockingTest); redirects and refusals the
// router answers itself never do.

#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace zerin::http {

class Router {
 public:
  // Registers `handler` under `pattern`. A malformed or duplicate pattern is a programming error.
  // `mayBlock` tells which of its requests may block; empty: none does.
  void handle(std::string_view pattern, HandlerFunc handler, BlockingTest mayBlock = {});

  // Whether the handler `serve` would call for this request may block.
  bool mayBlock(const Request& req, const RequestContext& ctx) const;

  // Routes one request. Pure apart from the handler it calls: testable without sockets.
  void serve(const Request& req, Response& res, const RequestContext& ctx) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    bool subtree;
    HandlerFunc handler;
    BlockingTest mayBlock;
  };
  const Route* match(std::string_view method, std::string_view path) const;
  std::string allowed(std::string_view path) const;

  std::vector<Route> routes_;
};

// A BlockingTest for handlers that always may block.
bool alwaysBlocks(const Request&, const RequestContext&);

// The canonical form of a request path: cleaned, with a trailing slash kept.
std::string canonicalPath(std::string_view path);

}  // namespace zerin::http

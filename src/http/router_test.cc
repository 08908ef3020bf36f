/*
 * Tests how the router picks a handler for a method and path, and how it resolves the path. A HEAD
 * request is answered by the GET handler. A pattern ending in a slash matches every path under it.
 * When the path matches but the method does not, the answer is 405 with an Allow header. A path
 * that is not in canonical form gets a 301 to its canonical form, and the query is kept. The
 * canonical-path cases, and the escape and unescape helpers, are tested on their own.
 */
#include "http/router.h"

#include <gtest/gtest.h>

namespace zerin::http {
namespace {

// A router with an API's shape; each handler answers with its own name.
Router apiShapedRouter() {
  Router r;
  // Each handler captures its own copy of `name`, so the handlers outlive this lambda's argument.
  auto named = [](std::string name) {
    return [name](const Request&, Response& res, const RequestContext&) {
      res.send(http::status::ok, "text/plain", name);
    };
  };
  r.handle("GET /api/items", named("itemsGet"));
  r.handle("POST /api/items", named("itemsPost"));
  r.handle("POST /api/stop", named("stop"));
  r.handle("GET /health", named("health"));
  // With its trailing slash this route matches `/assets/img/a.png`, while `/assets` without the
  // slash is redirected to `/assets/`.
  r.handle("GET /assets/", named("asset"));
  // This route catches every path no other route takes. So GET /api/stop answers "web", and even
  // an unknown path like /nowhere is answered 405 with GET and HEAD allowed.
  r.handle("GET /", named("web"));
  return r;
}

TEST(Router, Routes) {
  Router r = apiShapedRouter();
  struct Case {
    http::verb method;
    std::string target;
    int status;
    std::string body, location, allow;
  } cases[] = {
      {http::verb::get, "/api/items", 200, "itemsGet", "", ""},
      {http::verb::post, "/api/items", 200, "itemsPost", "", ""},
      {http::verb::head, "/api/items", 200, "itemsGet", "", ""},
      {http::verb::get, "/", 200, "web", "", ""},
      {http::verb::get, "/app.js?v=1", 200, "web", "", ""},
      {http::verb::get, "/api/stop", 200, "web", "", ""},
      {http::verb::get, "/assets/", 200, "asset", "", ""},
      {http::verb::get, "/assets/img/a.png", 200, "asset", "", ""},
      {http::verb::head, "/assets/a.png", 200, "asset", "", ""},
      {http::verb::put, "/api/items", 405, "Method Not Allowed\n", "", "GET, HEAD, POST"},
      {http::verb::post, "/nowhere", 405, "Method Not Allowed\n", "", "GET, HEAD"},
      {http::verb::delete_, "/api/stop", 405, "Method Not Allowed\n", "", "GET, HEAD, POST"},
      {http::verb::get, "/assets", 301, "", "/assets/", ""},
      {http::verb::get, "/a/../api/items", 301, "", "/api/items", ""},
      {http::verb::get, "/./x", 301, "", "/x", ""},
      {http::verb::get, "//api//items", 301, "", "/api/items", ""},
      {http::verb::get, "/assets/x/..", 301, "", "/assets/", ""},
      {http::verb::get, "/a/./b/?q=1", 301, "", "/a/b/?q=1", ""},
      {http::verb::post, "/x/../api/items", 301, "", "/api/items", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(boost::beast::http::to_string(c.method)) + " " + c.target);
    Request req(c.method, c.target, 11);
    Response res;
    RequestContext ctx;
    std::string_view target = c.target;
    // The context gets the raw path without its query, as the server would supply it. The 301
    // Location still carries the query, so `/a/./b/?q=1` goes to `/a/b/?q=1`.
    ctx.path = std::string(target.substr(0, target.find('?')));
    r.serve(req, res, ctx);
    EXPECT_EQ(static_cast<int>(res.status), c.status);
    if (c.status == 301) {
      EXPECT_EQ(res.headers[http::field::location], c.location);
    } else {
      EXPECT_EQ(res.body, c.body);
    }
    // A missing field reads as empty, so every case that is not a 405 checks that no Allow header
    // was set.
    EXPECT_EQ(res.headers[http::field::allow], c.allow);
  }
}

TEST(Router, CanonicalPath) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/", "/"},        {"", "/"},           {"/a/b", "/a/b"},  {"/a/b/", "/a/b/"},
      {"/a//b", "/a/b"}, {"/a/./b", "/a/b"},  {"/a/../b", "/b"}, {"/../a", "/a"},
      {"/a/..", "/"},    {"/a/b/.", "/a/b/"}, {"/..", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(canonicalPath(c.in), c.want);
  }
}

TEST(Http, UnescapePath) {
  EXPECT_EQ(unescapePath("/a%20b/%ED%95%9C").value(), "/a b/한");
  // Escaped dots decode to `..` but are not resolved here; resolving them is canonicalPath's job.
  EXPECT_EQ(unescapePath("/%2e%2e/x").value(), "/../x");
  // A non-hex escape and a cut-short escape both yield no value.
  EXPECT_FALSE(unescapePath("/%zz"));
  EXPECT_FALSE(unescapePath("/%4"));
  EXPECT_EQ(escapePath("/a b/한"), "/a%20b/%ED%95%9C");
}

}  // namespace
}  // namespace zerin::http

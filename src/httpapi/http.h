#pragma once
// The HTTP vocabulary the API's handlers work with: the request as read, the response they fill,
// and what a handler knows about its request beyond the message.

#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::httpapi {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;

// A response body streamed from a source (a file, a set of byte ranges) instead of held in memory.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Total bytes the source yields; sent as Content-Length.
  virtual uint64_t size() const = 0;
  // Reads up to `n` bytes into `buf`; 0 means the end. Called on an I/O thread, in order.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

struct Response {
  http::status status = http::status::ok;
  http::fields headers;
  std::string body;                     // sent when `source` is empty
  std::unique_ptr<BodySource> source;  // streamed when set
  bool closeConnection = false;         // end the connection after this response

  void send(http::status s, std::string_view contentType, std::string text);
};

struct RequestContext {
  // Fires when the client goes away while the handler runs, or the server is forced down.
  std::stop_token stop;
  // The port the request arrived on (the listener's own).
  uint16_t localPort = 0;
  // The request path with percent-escapes decoded; the query is not part of it.
  std::string path;
  // The body was larger than the server's limit and was not read; `Request::body()` is empty and
  // the connection ends after the answer.
  bool tooLarge = false;
};

using HandlerFunc = std::function<void(const Request&, Response&, const RequestContext&)>;

// Decodes percent-escapes of a path; fails on a malformed escape.
Result<std::string> unescapePath(std::string_view escaped);
// Escapes a decoded path for a Location header.
std::string escapePath(std::string_view path);

}  // namespace zerin::httpapi

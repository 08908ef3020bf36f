#pragma once
// The HTTP vocabulary handlers work with: the request as read, the response they fill, and what a
// handler knows about its request beyond the message.

#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_system.h"

namespace zerin::http {

// Beast's status codes, header fields and methods, under this library's name: the code that uses
// the library names them as http::status, http::field and http::verb.
using boost::beast::http::field;
using boost::beast::http::fields;
using boost::beast::http::status;
using boost::beast::http::verb;
using Request = boost::beast::http::request<boost::beast::http::string_body>;

// A response body streamed from a source (a file, a set of byte ranges) instead of held in memory.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Total bytes the source yields; sent as Content-Length.
  virtual uint64_t size() const = 0;
  // Reads up to `n` bytes into `buf`; 0 means the end. Called on an I/O thread, in order.
  virtual Result<size_t> read(char* buf, size_t n) = 0;

  // Set when the source yields exactly size() bytes of one open file from `offset`, so that they
  // can be sent from the file without passing through read().
  struct FilePart {
    const platform::OpenFile* file = nullptr;
    uint64_t offset = 0;
  };
  virtual std::optional<FilePart> filePart() const { return std::nullopt; }

  // Set when the source's bytes are all held in memory, where they stay until the source is
  // destroyed, so that they leave with the head in one write without being copied (an answer
  // shared by every request that sends it).
  virtual std::optional<std::string_view> held() const { return std::nullopt; }
};

struct Response {
  http::status status = http::status::ok;
  http::fields headers;
  std::string body;                    // sent when `source` is empty
  std::unique_ptr<BodySource> source;  // streamed when set
  bool closeConnection = false;        // end the connection after this response

  void send(http::status s, std::string_view contentType, std::string text);
};

struct RequestContext {
  // Fires when the client goes away while the handler runs, or the server is forced down; only
  // for handlers that may block (Service::mayBlock), the others run to the end at once.
  std::stop_token stop;
  // The port the request arrived on (the listener's own).
  uint16_t localPort = 0;
  // The request path with percent-escapes decoded; the query is not part of it.
  std::string path;
  // The body was longer than the server's limit: `Request::body()` holds only its first bytes, up
  // to the limit (to a JSON reader the body simply ends there), and the connection ends after the
  // answer without the rest being read.
  bool truncated = false;
};

using HandlerFunc = std::function<void(const Request&, Response&, const RequestContext&)>;

// Tells, before a request's handler runs, whether that handler may block: wait on the disk's
// writes, on a lock a save holds, on another process. Called on the I/O thread that read the
// request (with `RequestContext::path` set), so it must not block itself.
using BlockingTest = std::function<bool(const Request&, const RequestContext&)>;

// Fills the answer to a request the server turns away before its handler runs (a body the
// server has no room for), with the status and a message that says why. Called on an I/O thread.
using RefusalFunc = std::function<void(Response&, http::status, std::string_view message)>;

// What a server runs: the handler, which of its requests leave the I/O thread, and how the server's
// own refusals look.
struct Service {
  HandlerFunc handler;
  // Requests it accepts run on a task of their own while the connection is watched, so that a
  // client going away fires their stop token; the others are handled at once on the I/O thread
  // and never see their stop token fire. Empty: every request runs on a task.
  BlockingTest mayBlock;
  // Empty: the message as plain text.
  RefusalFunc refusal;
};

// Decodes percent-escapes of a path; fails on a malformed escape.
Result<std::string> unescapePath(std::string_view escaped);
// Escapes a decoded path for a Location header.
std::string escapePath(std::string_view path);

}  // namespace zerin::http

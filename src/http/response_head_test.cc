/*
 * Runs five formatHead cases through one reused output string, each checked against its exact
 * expected head. The cases cover a kept-alive HTTP/1.1 answer, a closed one, an HTTP/1.0 answer
 * that must say keep-alive and carries a length above 32 bits, a 304 without Content-Length, and
 * handler fields that name Content-Length, Connection and Transfer-Encoding, all three of which
 * must be dropped.
 */
#include "http/response_head.h"

#include <gtest/gtest.h>

namespace zerin::http {
namespace {

TEST(ResponseHead, StatesTheFramingWhateverTheFieldsSay) {
  http::fields typed;
  typed.set(http::field::content_type, "text/plain");
  http::fields misleading;
  misleading.set(http::field::content_length, "999");
  misleading.set(http::field::connection, "close");
  misleading.set(http::field::transfer_encoding, "chunked");
  struct Case {
    const char* what;
    http::status status;
    unsigned version;
    // Held by reference: both field sets are locals that outlive the case array.
    const http::fields& fields;
    uint64_t size;
    bool keepAlive;
    std::string head;
  } cases[] = {
      {"kept alive", http::status::ok, 11, typed, 2, true,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n"},
      {"closed", http::status::bad_request, 11, typed, 0, false,
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n"},
      {"HTTP/1.0 kept alive", http::status::ok, 10, typed, 12345678901, true,
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12345678901\r\n"
       "Connection: keep-alive\r\n\r\n"},
      {"304 has no length", http::status::not_modified, 11, typed, 4096, true,
       "HTTP/1.1 304 Not Modified\r\nContent-Type: text/plain\r\n\r\n"},
      {"the handler's framing is replaced", http::status::ok, 11, misleading, 5, true,
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
  };
  // Starts non-empty, so each case also shows that formatHead replaces the string instead of
  // appending to it.
  std::string head = "left from the previous answer";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    formatHead(head, c.status, c.version, c.fields, c.size, c.keepAlive);
    EXPECT_EQ(head, c.head);
  }
}

}  // namespace
}  // namespace zerin::http

/*
 * Decodes and encodes percent-escapes in request paths, and fills a response with a body held in
 * memory. unescapePath turns each valid "%XX" into one byte and fails on the first malformed
 * escape; escapePath keeps letters, digits and the listed path characters and writes every other
 * byte as "%XX" in uppercase hex.
 */
#include "http/message.h"

#include "base/text.h"

namespace zerin::http {
namespace {

// Returns -1 for a character that is not a hex digit, which the escape check below treats as
// malformed.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreservedInPath(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

}  // namespace

void Response::send(http::status s, std::string_view contentType, std::string text) {
  status = s;
  headers.set(http::field::content_type, contentType);
  body = std::move(text);
  // The body is sent only while `source` is empty, so a source set earlier would otherwise win
  // over this text.
  source.reset();
}

Result<std::string> unescapePath(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      out += escaped[i];
      continue;
    }
    // Fewer than two characters after the '%' also fails: for "%4", i + 2 equals the size. substr
    // clamps, so the message quotes what is there.
    if (i + 2 >= escaped.size() || hexValue(escaped[i + 1]) < 0 || hexValue(escaped[i + 2]) < 0) {
      return fail("invalid URL escape " + quote(escaped.substr(i, 3)), ErrorKind::kInvalid);
    }
    int hi = hexValue(escaped[i + 1]), lo = hexValue(escaped[i + 2]);
    // For example, "%2F" gives 2 * 16 + 15 = 47, a '/' that the output no longer tells apart from
    // a literal one.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string escapePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (unreservedInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low nibble: a space (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace zerin::http

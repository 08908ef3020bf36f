/*
 * Writes an HTTP/1.x status line and header block into `out`, replacing its contents. Beast sets
 * Content-Length and the connection header.
 */
#include "httpapi/response_head.h"

namespace zerin::httpapi {

void formatHead(std::string& out, http::status status, unsigned version, http::fields&& fields,
                uint64_t bodySize, bool keepAlive) {
  http::response<http::empty_body> head(status, version);
  static_cast<http::fields&>(head) = std::move(fields);
  // A 304 carries no Content-Length. Version 11 prints "1.1", and code 404 prints its three
  // digits.
  if (status != http::status::not_modified) head.content_length(bodySize);
  head.keep_alive(keepAlive);

  const unsigned code = head.result_int();
  out.clear();
  out += "HTTP/";
  out += static_cast<char>('0' + version / 10 % 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  out += static_cast<char>('0' + code / 100 % 10);
  out += static_cast<char>('0' + code / 10 % 10);
  out += static_cast<char>('0' + code % 10);
  out += ' ';
  out += head.reason();
  out += "\r\n";
  for (const auto& field : head) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
}

}  // namespace zerin::httpapi

#include "http/response_head.h"

#include <charconv>

namespace zerin::http {

namespace {

void appendNumber(std::string& out, uint64_t n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The fields the head states itself from the answer, whatever the handler set.
bool statedByTheHead(http::field name) {
  return name == http::field::content_length || name == http::field::transfer_encoding ||
         name == http::field::connection;
}

}  // namespace

void formatHead(std::string& out, http::status status, unsigned version, const http::fields& fields,
                uint64_t bodySize, bool keepAlive) {
  out.clear();
  out += "HTTP/";
  out += static_cast<char>('0' + version / 10 % 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  appendNumber(out, static_cast<unsigned>(status));
  out += ' ';
  out += boost::beast::http::obsolete_reason(status);
  out += "\r\n";
  for (const auto& field : fields) {
    if (statedByTheHead(field.name())) continue;
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  if (status != http::status::not_modified) {
    out += "Content-Length: ";
    appendNumber(out, bodySize);
    out += "\r\n";
  }
  // HTTP/1.1 keeps a connection open unless told; HTTP/1.0 closes it unless told.
  if (!keepAlive) {
    out += "Connection: close\r\n";
  } else if (version < 11) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
}

}  // namespace zerin::http

#pragma once
// Reading request bodies as JSON and writing JSON answers, the same way for every endpoint.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"
#include "json/record.h"

namespace zerin::api {

inline constexpr char kJSONContentType[] = "application/json; charset=utf-8";

// How the body the handler holds ends: cut off when the request was longer than the server's
// limit, so that a body past the limit never decodes, whatever its first bytes hold.
inline json::Ending bodyEnding(const http::RequestContext& ctx) {
  return ctx.truncated ? json::Ending::kCut : json::Ending::kWhole;
}

// Reads the body as exactly one JSON value: "invalid JSON: <cause>" when it is not one (for a cut
// body that would be one, "invalid JSON: unexpected EOF"), "invalid JSON trailing data: <cause>"
// when something that is not JSON follows, "invalid JSON: multiple values" when a second value
// follows.
Result<json::Value> decodeJSONValue(std::string_view body, json::Ending ending);

// Reads the request's body into a described record (unknown members ignored, names matched without
// regard to letter case, exact match first).
template <typename T>
Status decodeJSON(const http::Request& req, const http::RequestContext& ctx, T& target) {
  auto value = decodeJSONValue(req.body(), bodyEnding(ctx));
  if (!value) return std::unexpected(value.error());
  auto record = json::fromValue<T>(*value);
  if (!record) return std::unexpected(record.error().wrap("invalid JSON"));
  target = std::move(*record);
  return {};
}

// Sends `compactJSON` (already written) with one trailing line feed.
void writeJSONText(http::Response& res, http::status status, std::string compactJSON);
// Sends `text` (compact JSON with its trailing line feed) from where it is held, without a copy:
// the response shares it while it is sent.
void writeSharedJSONText(http::Response& res, http::status status,
                         std::shared_ptr<const std::string> text);
void writeJSON(http::Response& res, http::status status, const json::Value& value);
template <typename T>
void writeJSON(http::Response& res, http::status status, const T& record) {
  writeJSONText(res, status, json::writeRecord(record, json::Style::kCompact));
}

// Sends {"ok":true}.
void writeOk(http::Response& res);

// Sends {"error": text, "message": text}; the status becomes 499 when `error` is, or wraps,
// cancellation.
void writeError(http::Response& res, http::status status, const Error& error);
void writeError(http::Response& res, http::status status, std::string_view message);

}  // namespace zerin::api

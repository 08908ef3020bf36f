#pragma once
// Reading request bodies as JSON and writing JSON answers, the same way for every endpoint.

#include <string>
#include <string_view>

#include "base/error.h"
#include "httpapi/http.h"
#include "json/record.h"

namespace zerin::httpapi {

inline constexpr char kJSONContentType[] = "application/json; charset=utf-8";

// Reads the body as exactly one JSON value: "invalid JSON: <cause>" when it is not one,
// "invalid JSON trailing data: <cause>" when something that is not JSON follows, "invalid JSON:
// multiple values" when a second value follows.
Result<json::Value> decodeJSONValue(std::string_view body);

// Reads the body into a described record (unknown members ignored, names matched without regard
// to letter case, exact match first).
template <typename T>
Status decodeJSON(const Request& req, T& target) {
  auto value = decodeJSONValue(req.body());
  if (!value) return std::unexpected(value.error());
  auto record = json::fromValue<T>(*value);
  if (!record) return std::unexpected(record.error().wrap("invalid JSON"));
  target = std::move(*record);
  return {};
}

// Sends `compactJSON` (already written) with one trailing line feed.
void writeJSONText(Response& res, http::status status, std::string compactJSON);
void writeJSON(Response& res, http::status status, const json::Value& value);
template <typename T>
void writeJSON(Response& res, http::status status, const T& record) {
  writeJSONText(res, status, json::writeRecord(record, json::Style::kCompact));
}

// Sends {"error": text, "message": text}; the status becomes 499 when `error` is, or wraps,
// cancellation.
void writeError(Response& res, http::status status, const Error& error);
void writeError(Response& res, http::status status, std::string_view message);

}  // namespace zerin::httpapi

/*
 * Turns request bodies into exactly one JSON value, with a distinct error text for each way
 * reading fails, and sends every JSON answer with the JSON content type. The writers funnel into
 * writeJSONText, which adds the trailing line feed; writeError builds its object and goes through
 * writeJSON the same way. writeSharedJSONText instead gives the response a SharedText source, so a
 * text already held with its line feed is sent without being copied into the body.
 */
#include "api/json_io.h"

#include <algorithm>
#include <cstring>

namespace zerin::api {
namespace {

// A body held in memory and shared: the session writes it from there in one piece (held()).
class SharedText : public http::BodySource {
 public:
  explicit SharedText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  uint64_t size() const override { return text_->size(); }
  // Serves the bytes from sent_ onward; once all are sent, k is 0, which a reader takes as the
  // end. A 10-byte text read with n of 4 gives 4, 4, 2, then 0.
  Result<size_t> read(char* buf, size_t n) override {
    const size_t k = std::min(n, text_->size() - sent_);
    std::memcpy(buf, text_->data() + sent_, k);
    sent_ += k;
    return k;
  }
  // Gives the whole text, however much read() has already consumed.
  std::optional<std::string_view> held() const override { return *text_; }

 private:
  std::shared_ptr<const std::string> text_;
  size_t sent_ = 0;
};

}  // namespace

Result<json::Value> decodeJSONValue(std::string_view body, json::Ending ending) {
  auto value = json::read(body, ending);
  if (value) return std::move(*value);
  const json::ReadError& e = value.error();
  switch (e.fault) {
    case json::ReadFault::kValue:
      return std::unexpected(e.reason.wrap("invalid JSON", ErrorKind::kInvalid));
    case json::ReadFault::kTrailingData:
      return std::unexpected(e.reason.wrap("invalid JSON trailing data", ErrorKind::kInvalid));
    case json::ReadFault::kMultipleValues:
      // Only a second value falls through to the fixed message; the other two faults keep their
      // cause wrapped under their own prefix.
      break;
  }
  return fail("invalid JSON: multiple values", ErrorKind::kInvalid);
}

void writeJSONText(http::Response& res, http::status status, std::string compactJSON) {
  compactJSON += '\n';
  res.send(status, kJSONContentType, std::move(compactJSON));
}

void writeSharedJSONText(http::Response& res, http::status status,
                         std::shared_ptr<const std::string> text) {
  res.status = status;
  res.headers.set(http::field::content_type, kJSONContentType);
  // The body is cleared so that only the source is written; the source holds a share of the text,
  // so the text stays alive as long as the response holds the source.
  res.body.clear();
  res.source = std::make_unique<SharedText>(std::move(text));
}

void writeJSON(http::Response& res, http::status status, const json::Value& value) {
  writeJSONText(res, status, json::write(value, json::Style::kCompact));
}

void writeOk(http::Response& res) {
  json::Value ok = json::Value::object();
  ok.set("ok", json::Value::boolean(true));
  writeJSON(res, http::status::ok, ok);
}

void writeError(http::Response& res, http::status status, const Error& error) {
  // A cancelled request answers 499 whatever status the caller chose; the text is still the
  // error's own.
  if (error.cancelled()) status = static_cast<http::status>(499);
  writeError(res, status, error.text());
}

void writeError(http::Response& res, http::status status, std::string_view message) {
  json::Value body = json::Value::object();
  body.set("error", json::Value::string(message));
  body.set("message", json::Value::string(message));
  writeJSON(res, status, body);
}

}  // namespace zerin::api

/*
 * Every Provider operation fails at once with one shared Error; the stop token and the request go
 * unread.
 */
#include "lookup/client/unavailable_provider.h"

namespace zerin::lookup {

const Error& unavailableError() {
  // Built once, on the first call, and every caller gets the same object.
  static const Error kError("PLAYNC native WebView2 provider is not connected");
  return kError;
}

Result<BatchResponse> UnavailableProvider::batch(std::stop_token, const BatchRequest&) {
  return std::unexpected(unavailableError());
}

Status UnavailableProvider::health(std::stop_token) { return std::unexpected(unavailableError()); }

Result<std::vector<Detail>> UnavailableProvider::search(std::stop_token, const Query&) {
  return std::unexpected(unavailableError());
}

}  // namespace zerin::lookup

/*
 * Implements the placeholder provider: every operation fails with one function-local static Error,
 * built on first use and shared by all calls, ignoring the stop token and the request.
 */
#include "plaync/provider.h"

namespace zerin::plaync {

const Error& unavailableError() {
  static const Error kError("PLAYNC native WebView2 provider is not connected");
  return kError;
}

Result<BatchResponse> UnavailableProvider::Batch(std::stop_token, const BatchRequest&) {
  return std::unexpected(unavailableError());
}

Status UnavailableProvider::Health(std::stop_token) { return std::unexpected(unavailableError()); }

Result<std::vector<Detail>> UnavailableProvider::Search(std::stop_token, const Query&) {
  return std::unexpected(unavailableError());
}

}  // namespace zerin::plaync

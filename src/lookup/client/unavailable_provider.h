#pragma once
// UnavailableProvider, which stands in when no real lookup provider is configured.

#include "lookup/contract/provider.h"

namespace zerin::lookup {

// Answers every operation with "PLAYNC native WebView2 provider is not connected".
class UnavailableProvider final : public Provider {
 public:
  Result<BatchResponse> batch(std::stop_token stop, const BatchRequest& request) override;
  Status health(std::stop_token stop) override;
  Result<std::vector<Detail>> search(std::stop_token stop, const Query& query) override;
};

// The one shared error value of UnavailableProvider.
const Error& unavailableError();

}  // namespace zerin::lookup

#pragma once
// The lookup contract: records that cross the local API for lookups, and the Provider interface the
// API calls.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "json/record.h"
#include "lookup/contract/identity.h"

namespace zerin::lookup {

inline constexpr char kProviderLabel[] = "PLAYNC 공식 정보실";
inline constexpr char kBatchValidation[] = "per-character-server-atomic-v3";

struct Query {
  std::string keyword;
  std::string server;
  std::string expectedJob;
};
inline constexpr auto describe(const Query*) {
  using namespace zerin::json;
  return fields(field("keyword", &Query::keyword), field("server", &Query::server),
                field("expectedJob", &Query::expectedJob, kOmitEmpty));
}

// A verified character. Its identity is the one asked for (the official server identifier,
// race and race name from the server contract) with the class the official page showed.
struct Detail : Identity {
  int64_t level = 0;
  int64_t itemLevel = 0;
  double combatPower = 0;
  int64_t combatPowerRaw = 0;
  std::string profileUrl;
  std::string officialId;
  std::string source;
  std::string provider;
  std::string validation;
  bool verified = false;
  std::vector<std::string> verifiedFields;
};
inline constexpr auto describe(const Detail*) {
  using namespace zerin::json;
  return std::tuple_cat(
      identityFields(true),
      fields(field("level", &Detail::level), field("itemLevel", &Detail::itemLevel),
             field("combatPower", &Detail::combatPower),
             field("combatPowerRaw", &Detail::combatPowerRaw),
             field("profileUrl", &Detail::profileUrl),
             field("officialId", &Detail::officialId, kOmitEmpty), field("source", &Detail::source),
             field("provider", &Detail::provider, kOmitEmpty),
             field("validation", &Detail::validation, kOmitEmpty),
             field("verified", &Detail::verified),
             field("verifiedFields", &Detail::verifiedFields, kOmitEmpty)));
}

struct BatchRequest {
  std::string server;
  std::vector<Query> characters;
};
inline constexpr auto describe(const BatchRequest*) {
  using namespace zerin::json;
  return fields(field("server", &BatchRequest::server, kOmitEmpty),
                field("characters", &BatchRequest::characters));
}

struct BatchItem {
  std::string keyword;
  bool ok = false;
  std::optional<Detail> result;
  std::string error;
  int64_t attempts = 0;
};
inline constexpr auto describe(const BatchItem*) {
  using namespace zerin::json;
  return fields(field("keyword", &BatchItem::keyword), field("ok", &BatchItem::ok),
                field("result", &BatchItem::result, kOmitEmpty),
                field("error", &BatchItem::error, kOmitEmpty),
                field("attempts", &BatchItem::attempts));
}

struct BatchResponse {
  bool ok = false;
  bool atomicReady = false;
  std::vector<BatchItem> results;
  std::string provider;
  std::string validation;
};
inline constexpr auto describe(const BatchResponse*) {
  using namespace zerin::json;
  return fields(field("ok", &BatchResponse::ok), field("atomicReady", &BatchResponse::atomicReady),
                field("results", &BatchResponse::results),
                field("provider", &BatchResponse::provider),
                field("validation", &BatchResponse::validation));
}

// The lookup contract. Operations may block for minutes; the stop token is the caller's (for the
// API, the HTTP request's): when it fires, a running worker is killed and the operation returns an
// error that is, or wraps, cancellation. Implementations are safe to call from any thread.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Result<BatchResponse> batch(std::stop_token stop, const BatchRequest& request) = 0;
  // Absent error when lookups can run.
  virtual Status health(std::stop_token stop) = 0;
  // On success exactly one verified detail.
  virtual Result<std::vector<Detail>> search(std::stop_token stop, const Query& query) = 0;
};

}  // namespace zerin::lookup

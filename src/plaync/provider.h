#pragma once
// The lookup contract: records that cross the local API for lookups, the Provider interface the API
// calls, and UnavailableProvider, which stands in when no real provider is configured.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "json/record.h"
#include "liveprobe/identity.h"

namespace zerin::plaync {

inline constexpr char kProviderLabel[] = "PLAYNC 공식 정보실";
inline constexpr char kBatchValidation[] = "per-character-server-atomic-v3";

struct Query {
  std::string Keyword;
  std::string Server;
  std::string ExpectedJob;
};
inline constexpr auto describe(const Query*) {
  using namespace zerin::json;
  return fields(field("keyword", &Query::Keyword), field("server", &Query::Server),
                field("expectedJob", &Query::ExpectedJob, kOmitEmpty));
}

// A verified character. Its identity is the one asked for (the official server identifier,
// race and race name from the server contract) with the class the official page showed.
struct Detail : liveprobe::Identity {
  int64_t Level = 0;
  int64_t ItemLevel = 0;
  double CombatPower = 0;
  int64_t CombatPowerRaw = 0;
  std::string ProfileURL;
  std::string OfficialID;
  std::string Source;
  std::string Provider;
  std::string Validation;
  bool Verified = false;
  std::vector<std::string> VerifiedFields;
};
inline constexpr auto describe(const Detail*) {
  using namespace zerin::json;
  return std::tuple_cat(
      liveprobe::identityFields(true),
      fields(field("level", &Detail::Level), field("itemLevel", &Detail::ItemLevel),
             field("combatPower", &Detail::CombatPower),
             field("combatPowerRaw", &Detail::CombatPowerRaw),
             field("profileUrl", &Detail::ProfileURL),
             field("officialId", &Detail::OfficialID, kOmitEmpty), field("source", &Detail::Source),
             field("provider", &Detail::Provider, kOmitEmpty),
             field("validation", &Detail::Validation, kOmitEmpty),
             field("verified", &Detail::Verified),
             field("verifiedFields", &Detail::VerifiedFields, kOmitEmpty)));
}

struct BatchRequest {
  std::string Server;
  std::vector<Query> Characters;
};
inline constexpr auto describe(const BatchRequest*) {
  using namespace zerin::json;
  return fields(field("server", &BatchRequest::Server, kOmitEmpty),
                field("characters", &BatchRequest::Characters));
}

struct BatchItem {
  std::string Keyword;
  bool OK = false;
  std::optional<Detail> Result;
  std::string Error;
  int64_t Attempts = 0;
};
inline constexpr auto describe(const BatchItem*) {
  using namespace zerin::json;
  return fields(field("keyword", &BatchItem::Keyword), field("ok", &BatchItem::OK),
                field("result", &BatchItem::Result, kOmitEmpty),
                field("error", &BatchItem::Error, kOmitEmpty),
                field("attempts", &BatchItem::Attempts));
}

struct BatchResponse {
  bool OK = false;
  bool AtomicReady = false;
  std::vector<BatchItem> Results;
  std::string Provider;
  std::string Validation;
};
inline constexpr auto describe(const BatchResponse*) {
  using namespace zerin::json;
  return fields(field("ok", &BatchResponse::OK), field("atomicReady", &BatchResponse::AtomicReady),
                field("results", &BatchResponse::Results),
                field("provider", &BatchResponse::Provider),
                field("validation", &BatchResponse::Validation));
}

// The lookup contract. Operations may block for minutes; the stop token is the caller's (for the
// API, the HTTP request's): when it fires, a running worker is killed and the operation returns an
// error that is, or wraps, cancellation. Implementations are safe to call from any thread.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Result<BatchResponse> Batch(std::stop_token stop, const BatchRequest& request) = 0;
  // Absent error when lookups can run.
  virtual Status Health(std::stop_token stop) = 0;
  // On success exactly one verified detail.
  virtual Result<std::vector<Detail>> Search(std::stop_token stop, const Query& query) = 0;
};

// Answers every operation with "PLAYNC native WebView2 provider is not connected".
class UnavailableProvider final : public Provider {
 public:
  Result<BatchResponse> Batch(std::stop_token stop, const BatchRequest& request) override;
  Status Health(std::stop_token stop) override;
  Result<std::vector<Detail>> Search(std::stop_token stop, const Query& query) override;
};

// The one shared error value of UnavailableProvider.
const Error& unavailableError();

}  // namespace zerin::plaync

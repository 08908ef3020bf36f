#pragma once
// The worker's report record: written by KESTRAL once per run, read back by the host.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "lookup/contract/identity.h"

namespace zerin::liveprobe {

// The identity echoes the worker's options; on success `Job` is the class read from the official
// page, otherwise the expected class of the command line.
struct Result : Identity {
  bool ok = false;
  std::string state;
  std::string error;
  std::string jobSource;
  int64_t level = 0;
  int64_t itemLevel = 0;
  int64_t combatPowerRaw = 0;
  std::string profileUrl;
  std::string userAgent;
  std::string documentState;
  std::string visibility;
  int64_t stableCount = 0;
  int64_t elapsedMs = 0;
  std::string bodyExcerpt;
  int64_t networkCount = 0;
  std::vector<std::string> networkUrls;
  std::vector<std::string> clientErrors;
  std::string generatedAt;

  // Sets generatedAt to the current local time (RFC 3339 with offset) unless it is already set.
  void stamp();
};

inline constexpr auto describe(const Result*) {
  using namespace zerin::json;
  return std::tuple_cat(
      fields(field("ok", &Result::ok), field("state", &Result::state),
             field("error", &Result::error, kOmitEmpty)),
      identityFields(false),
      fields(field("jobSource", &Result::jobSource), field("level", &Result::level),
             field("itemLevel", &Result::itemLevel),
             field("combatPowerRaw", &Result::combatPowerRaw),
             field("profileUrl", &Result::profileUrl),
             field("userAgent", &Result::userAgent, kOmitEmpty),
             field("documentState", &Result::documentState, kOmitEmpty),
             field("visibility", &Result::visibility, kOmitEmpty),
             field("stableCount", &Result::stableCount, kOmitEmpty),
             field("elapsedMs", &Result::elapsedMs, kOmitEmpty),
             field("bodyExcerpt", &Result::bodyExcerpt, kOmitEmpty),
             field("networkCount", &Result::networkCount, kOmitEmpty),
             field("networkUrls", &Result::networkUrls, kOmitEmpty),
             field("clientErrors", &Result::clientErrors, kOmitEmpty),
             field("generatedAt", &Result::generatedAt)));
}

}  // namespace zerin::liveprobe

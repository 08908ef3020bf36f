#pragma once
// The worker's report record: written by KESTRAL once per run, read back by the host.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "lookup/contract/identity.h"

namespace zerin::lookup {

// The identity echoes the worker's options; on success `Job` is the class read from the official
// page, otherwise the expected class of the command line.
struct Report : Identity {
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

inline constexpr auto describe(const Report*) {
  using namespace zerin::json;
  return std::tuple_cat(
      fields(field("ok", &Report::ok), field("state", &Report::state),
             field("error", &Report::error, kOmitEmpty)),
      identityFields(false),
      fields(field("jobSource", &Report::jobSource), field("level", &Report::level),
             field("itemLevel", &Report::itemLevel),
             field("combatPowerRaw", &Report::combatPowerRaw),
             field("profileUrl", &Report::profileUrl),
             field("userAgent", &Report::userAgent, kOmitEmpty),
             field("documentState", &Report::documentState, kOmitEmpty),
             field("visibility", &Report::visibility, kOmitEmpty),
             field("stableCount", &Report::stableCount, kOmitEmpty),
             field("elapsedMs", &Report::elapsedMs, kOmitEmpty),
             field("bodyExcerpt", &Report::bodyExcerpt, kOmitEmpty),
             field("networkCount", &Report::networkCount, kOmitEmpty),
             field("networkUrls", &Report::networkUrls, kOmitEmpty),
             field("clientErrors", &Report::clientErrors, kOmitEmpty),
             field("generatedAt", &Report::generatedAt)));
}

}  // namespace zerin::lookup

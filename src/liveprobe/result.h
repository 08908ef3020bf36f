#pragma once
// The worker's report record: written by KESTRAL once per run, read back by the host.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "liveprobe/identity.h"

namespace zerin::liveprobe {

// The identity echoes the worker's options; on success `Job` is the class read from the official
// page, otherwise the expected class of the command line.
struct Result : Identity {
  bool OK = false;
  std::string State;
  std::string Error;
  std::string JobSource;
  int64_t Level = 0;
  int64_t ItemLevel = 0;
  int64_t CombatPowerRaw = 0;
  std::string ProfileURL;
  std::string UserAgent;
  std::string DocumentState;
  std::string Visibility;
  int64_t StableCount = 0;
  int64_t ElapsedMS = 0;
  std::string BodyExcerpt;
  int64_t NetworkCount = 0;
  std::vector<std::string> NetworkURLs;
  std::vector<std::string> ClientErrors;
  std::string GeneratedAt;

  // Sets GeneratedAt to the current local time (RFC 3339 with offset) unless it is already set.
  void Stamp();
};

inline constexpr auto describe(const Result*) {
  using namespace zerin::json;
  return std::tuple_cat(
      fields(field("ok", &Result::OK), field("state", &Result::State),
             field("error", &Result::Error, kOmitEmpty)),
      identityFields(false),
      fields(field("jobSource", &Result::JobSource), field("level", &Result::Level),
             field("itemLevel", &Result::ItemLevel),
             field("combatPowerRaw", &Result::CombatPowerRaw),
             field("profileUrl", &Result::ProfileURL),
             field("userAgent", &Result::UserAgent, kOmitEmpty),
             field("documentState", &Result::DocumentState, kOmitEmpty),
             field("visibility", &Result::Visibility, kOmitEmpty),
             field("stableCount", &Result::StableCount, kOmitEmpty),
             field("elapsedMs", &Result::ElapsedMS, kOmitEmpty),
             field("bodyExcerpt", &Result::BodyExcerpt, kOmitEmpty),
             field("networkCount", &Result::NetworkCount, kOmitEmpty),
             field("networkUrls", &Result::NetworkURLs, kOmitEmpty),
             field("clientErrors", &Result::ClientErrors, kOmitEmpty),
             field("generatedAt", &Result::GeneratedAt)));
}

}  // namespace zerin::liveprobe

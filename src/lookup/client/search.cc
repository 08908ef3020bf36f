// Verified search and batch: three attempts with growing pauses, a Detail built from the first
// good report, and the identity-first verification that decides whether it is good.

#include <mutex>
#include <set>

#include "base/stop.h"
#include "base/text.h"
#include "lookup/client/native.h"
#include "lookup/client/servers.h"
#include "lookup/contract/official_site.h"
#include "platform/process.h"

namespace zerin::lookup {
namespace {

// Shared by search and batch when the trimmed name or server is empty.
constexpr char kNeedNameAndServer[] = "캐릭터명과 서버가 필요합니다";

// What one lookup entry asks for, before its server's identifiers are looked up: the name and the
// server trimmed, the expected class normalised.
Identity requested(std::string_view keyword, std::string_view server,
                   std::string_view expectedJob) {
  Identity asked;
  asked.name = trimSpace(keyword);
  asked.server = trimSpace(server);
  asked.job = normalizeExpectedJob(expectedJob);
  return asked;
}

}  // namespace

// Builds the detail from the report alone; asked only supplies the server identifier that
// officialID checks the address against. Level, item level and combat power join verifiedFields
// only when above zero.
Detail detailFromReport(const Report& report, const Identity& asked) {
  Detail d;
  // Copies the report's Identity part, so name, server, race and job are what was read, not what
  // was asked.
  static_cast<Identity&>(d) = report;
  d.level = report.level;
  d.itemLevel = report.itemLevel;
  d.combatPowerRaw = report.combatPowerRaw;
  // Raw power is in thousandths: 123400 gives 123.4.
  d.combatPower = static_cast<double>(report.combatPowerRaw) / 1000.0;
  d.profileUrl = report.profileUrl;
  d.officialId = officialID(report.profileUrl, asked.serverId);
  d.source = kDetailSource;
  d.provider = kProviderLabel;
  d.validation = kDetailValidation;
  // Set before any check; validateDetail decides, and it rejects a detail with this flag cleared.
  d.verified = true;
  d.verifiedFields = {"profileUrl", "name", "server", "job", "race"};
  if (d.level > 0) d.verifiedFields.push_back("level");
  if (d.itemLevel > 0) d.verifiedFields.push_back("itemLevel");
  if (d.combatPowerRaw > 0) d.verifiedFields.push_back("combatPower");
  return d;
}

// Returns the first failing check in this order, so a detail with no class and level 99 reports
// the class error.
Status validateDetail(const Identity& asked, const Detail& detail) {
  if (!detail.verified || detail.name != asked.name || detail.server != asked.server)
    return fail("공식 상세 이름·서버 검증 불일치", ErrorKind::kInvalid);
  // Both sides pass through normalizeJob, so an expected "마 도 성" accepts "마도성"; an empty
  // expectation skips the check.
  if (!asked.job.empty() && normalizeJob(detail.job) != normalizeJob(asked.job)) {
    return fail("공식 상세 직업 검증 불일치: expected " + asked.job + ", got " + detail.job,
                ErrorKind::kInvalid);
  }
  if (!validateOfficialProfileURL(detail.profileUrl, asked.serverId))
    return fail("공식 상세주소 검증 불일치", ErrorKind::kInvalid);
  // Reached with an empty class only when none was expected, since a set expectation has already
  // failed above.
  if (detail.job.empty()) return fail("공식 상세 직업 검증 실패", ErrorKind::kInvalid);
  // Level must lie in 0 to 50 inclusive; item level and raw power only need to be non-negative.
  if (detail.level < 0 || detail.level > 50 || detail.itemLevel < 0 || detail.combatPowerRaw < 0)
    return fail("공식 상세 수치 형식 검증 실패", ErrorKind::kInvalid);
  return {};
}

Result<std::vector<Detail>> NativeProvider::search(std::stop_token stop, const Query& query) {
  // The wait ends as cancelled when this caller's stop fires, whatever the lock's holder is doing.
  if (!mu_.lock(stop)) return fail(cancelledError());
  std::lock_guard lock(mu_, std::adopt_lock);
  Identity asked = requested(query.keyword, query.server, query.expectedJob);
  if (asked.name.empty() || asked.server.empty()) {
    return fail(kNeedNameAndServer, ErrorKind::kInvalid);
  }
  ZERIN_TRY_ASSIGN(Detail found, searchLocked(stop, std::move(asked)));
  return std::vector<Detail>{std::move(found)};
}

// Requires mu_ held. Makes up to three attempts, pausing 1 s after the first and 2 s after the
// second, and returns the first detail that passes validateDetail.
Result<Detail> NativeProvider::searchLocked(std::stop_token stop, Identity asked) {
  // Read on each call; a value that is empty after trimming disables the forced failure.
  const std::string forced = platform::environmentValue("ZERIN_CI_FORCE_FAIL_NAME");
  if (!trimSpace(forced).empty() && trimSpace(forced) == asked.name)
    return fail("CI forced lookup failure for " + asked.name);
  // Unknown servers fail here, before any worker starts.
  ZERIN_TRY_ASSIGN(ServerInfo info, serverContract(asked.server));
  asked.serverId = info.id;
  asked.race = info.race;
  asked.raceName = info.raceName;

  // Only the latest attempt's failure reaches the final message.
  Error last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (stop.stop_requested()) return fail(cancelledError());
    WorkerRun run = runWorker(stop, asked, attempt);
    // A worker killed by the stop is the caller's cancellation, not a failed attempt.
    if (stop.stop_requested()) return fail(cancelledError());
    if (!run.status) {
      last = run.status.error();
    } else if (!run.report.ok) {
      last = Error("lookup returned non-success state " + run.report.state);
    } else {
      Detail detail = detailFromReport(run.report, asked);
      auto verified = validateDetail(asked, detail);
      if (verified) return detail;
      last = verified.error();
    }
    // pause_ returns false when the stop comes during the pause, which ends the search as
    // cancelled rather than as a failed attempt.
    if (attempt < 3 && !pause_(stop, std::chrono::seconds(attempt)))
      return fail(cancelledError());
  }
  return fail(last.wrap("PLAYNC " + asked.server + "/" + asked.name + " 3회 검증 실패"));
}

// Holds the lock for the whole batch, so entries run one after another. Entry failures go into the
// items; the call itself fails only when the lock wait is cancelled.
Result<BatchResponse> NativeProvider::batch(std::stop_token stop, const BatchRequest& request) {
  if (!mu_.lock(stop)) return fail(cancelledError());
  std::lock_guard lock(mu_, std::adopt_lock);
  BatchResponse response;
  response.provider = kProviderLabel;
  response.validation = kBatchValidation;
  // An empty list is never ok.
  bool ok = !request.characters.empty();
  std::set<std::string> seen;
  for (const Query& entry : request.characters) {
    Identity asked = requested(entry.keyword, entry.server, entry.expectedJob);
    if (asked.server.empty()) asked.server = trimSpace(request.server);
    BatchItem item;
    item.keyword = asked.name;
    // The NUL keeps pairs such as ("ab","c") and ("a","bc") apart; ASCII lowering makes "Aion" and
    // "aion" the same character.
    std::string key = asciiLower(asked.server) + std::string(1, '\0') + asciiLower(asked.name);
    if (asked.name.empty() || asked.server.empty()) {
      item.error = kNeedNameAndServer;
    } else if (!seen.insert(key).second) {
      item.error = "같은 서버의 중복 캐릭터입니다";
    } else if (auto found = searchLocked(stop, std::move(asked)); !found) {
      item.error = found.error().text();
      // 3 for any failed lookup however many workers ran, 1 on success, 0 when the entry is
      // rejected before lookup.
      item.attempts = 3;
    } else {
      item.ok = true;
      item.result = std::move(*found);
      item.attempts = 1;
    }
    ok = ok && item.ok;
    response.results.push_back(std::move(item));
  }
  response.ok = ok;
  response.atomicReady = ok;
  return response;
}

}  // namespace zerin::lookup

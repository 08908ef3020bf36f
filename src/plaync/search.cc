// Verified search and batch: three attempts with growing pauses, a Detail built from the first
// good report, and the identity-first verification that decides whether it is good.

#include <mutex>
#include <set>

#include "base/stop.h"
#include "base/text.h"
#include "liveprobe/official_site.h"
#include "platform/process.h"
#include "plaync/native.h"
#include "plaync/servers.h"

namespace zerin::plaync {
namespace {

using liveprobe::Identity;

constexpr char kNeedNameAndServer[] = "캐릭터명과 서버가 필요합니다";

// What one lookup entry asks for, before its server's identifiers are looked up: the name and the
// server trimmed, the expected class normalised.
Identity requested(std::string_view keyword, std::string_view server,
                   std::string_view expectedJob) {
  Identity asked;
  asked.Name = trimSpace(keyword);
  asked.Server = trimSpace(server);
  asked.Job = normalizeExpectedJob(expectedJob);
  return asked;
}

}  // namespace

// Copies the identity part of the report, then its numbers; CombatPowerRaw is in thousandths, so
// 123456 becomes 123.456. OfficialID comes from the profile address and the requested server ID.
Detail detailFromReport(const liveprobe::Result& report, const Identity& asked) {
  Detail d;
  static_cast<Identity&>(d) = report;
  d.Level = report.Level;
  d.ItemLevel = report.ItemLevel;
  d.CombatPowerRaw = report.CombatPowerRaw;
  d.CombatPower = static_cast<double>(report.CombatPowerRaw) / 1000.0;
  d.ProfileURL = report.ProfileURL;
  d.OfficialID = liveprobe::officialID(report.ProfileURL, asked.ServerID);
  d.Source = kDetailSource;
  d.Provider = kProviderLabel;
  d.Validation = kDetailValidation;
  d.Verified = true;
  // These five are always listed; level, item level and combat power are added only when positive,
  // so a Level of 0 is not claimed as verified.
  d.VerifiedFields = {"profileUrl", "name", "server", "job", "race"};
  if (d.Level > 0) d.VerifiedFields.push_back("level");
  if (d.ItemLevel > 0) d.VerifiedFields.push_back("itemLevel");
  if (d.CombatPowerRaw > 0) d.VerifiedFields.push_back("combatPower");
  return d;
}

Status validateDetail(const Identity& asked, const Detail& detail) {
  // Name and server must match the request byte for byte; only the class is compared after
  // normalizeJob.
  if (!detail.Verified || detail.Name != asked.Name || detail.Server != asked.Server)
    return fail("공식 상세 이름·서버 검증 불일치", ErrorKind::kInvalid);
  // The class is compared only when one was asked for; an empty class in the detail is still
  // rejected below, after the address check.
  if (!asked.Job.empty() && normalizeJob(detail.Job) != normalizeJob(asked.Job)) {
    return fail("공식 상세 직업 검증 불일치: expected " + asked.Job + ", got " + detail.Job,
                ErrorKind::kInvalid);
  }
  if (!liveprobe::validateOfficialProfileURL(detail.ProfileURL, asked.ServerID))
    return fail("공식 상세주소 검증 불일치", ErrorKind::kInvalid);
  if (detail.Job.empty()) return fail("공식 상세 직업 검증 실패", ErrorKind::kInvalid);
  // Level must lie in 0..50; the other numbers need only be non-negative.
  if (detail.Level < 0 || detail.Level > 50 || detail.ItemLevel < 0 || detail.CombatPowerRaw < 0)
    return fail("공식 상세 수치 형식 검증 실패", ErrorKind::kInvalid);
  return {};
}

Result<std::vector<Detail>> NativeProvider::Search(std::stop_token stop, const Query& query) {
  // Waiting for the lock can be abandoned by a stop; adopt_lock hands the already held mutex to
  // lock_guard so it is released on return.
  if (!mu_.lock(stop)) return fail(cancelledError());
  std::lock_guard lock(mu_, std::adopt_lock);
  Identity asked = requested(query.Keyword, query.Server, query.ExpectedJob);
  // A blank name or server fails before any worker runs.
  if (asked.Name.empty() || asked.Server.empty()) {
    return fail(kNeedNameAndServer, ErrorKind::kInvalid);
  }
  ZERIN_TRY_ASSIGN(Detail found, searchLocked(stop, std::move(asked)));
  return std::vector<Detail>{std::move(found)};
}

Result<Detail> NativeProvider::searchLocked(std::stop_token stop, Identity asked) {
  // Test hook: a trimmed ZERIN_CI_FORCE_FAIL_NAME equal to the name fails at once, with no
  // attempts.
  const std::string forced = platform::environmentValue("ZERIN_CI_FORCE_FAIL_NAME");
  if (!trimSpace(forced).empty() && trimSpace(forced) == asked.Name)
    return fail("CI forced lookup failure for " + asked.Name);
  // An unknown server also fails without attempts; its ID, race and race name go into `asked` for
  // the worker and the address check.
  ZERIN_TRY_ASSIGN(serverInfo info, serverContract(asked.Server));
  asked.ServerID = info.ID;
  asked.Race = info.Race;
  asked.RaceName = info.RaceName;

  // Holds only the latest attempt's error; earlier ones are dropped.
  Error last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (stop.stop_requested()) return fail(cancelledError());
    workerRun run = runWorker(stop, asked, attempt);
    // A worker killed by the stop is the caller's cancellation, not a failed attempt.
    if (stop.stop_requested()) return fail(cancelledError());
    if (!run.status) {
      last = run.status.error();
    } else if (!run.report.OK) {
      last = Error("lookup returned non-success state " + run.report.State);
    } else {
      Detail detail = detailFromReport(run.report, asked);
      auto verified = validateDetail(asked, detail);
      if (verified) return detail;
      last = verified.error();
    }
    // Pauses 1 s after attempt 1 and 2 s after attempt 2, none after the third; a stop during a
    // pause returns cancellation.
    if (attempt < 3 && !sleepFor(stop, std::chrono::seconds(attempt)))
      return fail(cancelledError());
  }
  return fail(last.wrap("PLAYNC " + asked.Server + "/" + asked.Name + " 3회 검증 실패"));
}

Result<BatchResponse> NativeProvider::Batch(std::stop_token stop, const BatchRequest& request) {
  if (!mu_.lock(stop)) return fail(cancelledError());
  std::lock_guard lock(mu_, std::adopt_lock);
  BatchResponse response;
  response.Provider = kProviderLabel;
  response.Validation = kBatchValidation;
  // An empty list is never OK.
  bool ok = !request.Characters.empty();
  std::set<std::string> seen;
  for (const Query& entry : request.Characters) {
    Identity asked = requested(entry.Keyword, entry.Server, entry.ExpectedJob);
    // An entry without its own server uses the request's.
    if (asked.Server.empty()) asked.Server = trimSpace(request.Server);
    BatchItem item;
    item.Keyword = asked.Name;
    // Lowercased server, a NUL, then lowercased name: "Kim" and "kim" on one server collide, while
    // the separator keeps "ab"+"c" apart from "a"+"bc".
    std::string key = asciiLower(asked.Server) + std::string(1, '\0') + asciiLower(asked.Name);
    if (asked.Name.empty() || asked.Server.empty()) {
      item.Error = kNeedNameAndServer;
    } else if (!seen.insert(key).second) {
      item.Error = "같은 서버의 중복 캐릭터입니다";
    } else if (auto found = searchLocked(stop, std::move(asked)); !found) {
      item.Error = found.error().text();
      item.Attempts = 3;
    } else {
      item.OK = true;
      item.Result = std::move(*found);
      item.Attempts = 1;
    }
    // One failed entry makes the whole response not OK, and AtomicReady mirrors OK.
    ok = ok && item.OK;
    response.Results.push_back(std::move(item));
  }
  response.OK = ok;
  response.AtomicReady = ok;
  return response;
}

}  // namespace zerin::plaync

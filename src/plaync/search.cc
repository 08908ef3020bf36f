// Verified search and batch: three attempts with growing pauses, a Detail built from the first
// good report, and the identity-first verification that decides whether it is good.

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/stop.h"
#include "base/text.h"
#include "liveprobe/official_site.h"
#include "plaync/native.h"
#include "plaync/servers.h"
#include "plaync/url.h"

namespace zerin::plaync {
namespace {

using namespace std::chrono_literals;

constexpr char kNeedNameAndServer[] = "캐릭터명과 서버가 필요합니다";

// The two official profile routes of a server, in the order they are tried.
std::array<std::string, 2> officialRoutes(std::string_view serverID) {
  return {std::string(liveprobe::kCharacterRoute) + std::string(serverID) + "/",
          std::string(liveprobe::kProfileRoute) + std::string(serverID) + "/"};
}

// The character's identifier segment of a profile address: what follows the first matching
// route up to the next "/", else the last element of the path.
std::string officialID(std::string_view profileURL, std::string_view serverID) {
  auto url = parseURL(profileURL);
  if (!url) return "";
  std::string_view path = url->path;
  for (const auto& route : officialRoutes(serverID)) {
    if (!path.starts_with(route)) continue;
    std::string_view rest = path.substr(route.size());
    rest = rest.substr(0, rest.find('/'));
    if (!rest.empty()) return std::string(rest);
    break;
  }
  while (path.ends_with('/')) path.remove_suffix(1);
  return std::string(path.substr(path.rfind('/') + 1));
}

}  // namespace

Detail detailFromReport(const liveprobe::Result& report) {
  Detail d;
  d.Name = report.Name;
  d.Server = report.Server;
  d.ServerID = report.ServerID;
  d.Race = report.Race;
  d.RaceName = report.RaceName;
  d.Job = report.Job;
  d.Level = report.Level;
  d.ItemLevel = report.ItemLevel;
  d.CombatPowerRaw = report.CombatPowerRaw;
  d.CombatPower = static_cast<double>(report.CombatPowerRaw) / 1000.0;
  d.ProfileURL = report.ProfileURL;
  auto contract = serverContract(report.Server);
  d.OfficialID = officialID(report.ProfileURL, contract ? contract->ID : report.ServerID);
  d.Source = kDetailSource;
  d.Provider = kProviderLabel;
  d.Validation = kDetailValidation;
  d.Verified = true;
  d.VerifiedFields = {"profileUrl", "name", "server", "job", "race"};
  if (d.Level > 0) d.VerifiedFields.push_back("level");
  if (d.ItemLevel > 0) d.VerifiedFields.push_back("itemLevel");
  if (d.CombatPowerRaw > 0) d.VerifiedFields.push_back("combatPower");
  return d;
}

Status validateDetail(std::string_view name, std::string_view server, std::string_view expectedJob,
                      const Detail& detail) {
  if (!detail.Verified || detail.Name != name || detail.Server != server)
    return fail("공식 상세 이름·서버 검증 불일치", ErrorKind::kInvalid);
  if (!expectedJob.empty() && normalizeJob(detail.Job) != normalizeJob(expectedJob)) {
    return fail(
        "공식 상세 직업 검증 불일치: expected " + std::string(expectedJob) + ", got " + detail.Job,
        ErrorKind::kInvalid);
  }
  serverInfo info = ZERIN_TRY(serverContract(server));
  auto url = parseURL(detail.ProfileURL);
  bool official =
      url && url->scheme == "https" && url->host == liveprobe::kOfficialHost && !url->hasUser;
  bool onRoute = false;
  for (const auto& route : officialRoutes(info.ID))
    onRoute = onRoute || (url && url->path.starts_with(route));
  if (!official || !onRoute) return fail("공식 상세주소 검증 불일치", ErrorKind::kInvalid);
  if (detail.Job.empty()) return fail("공식 상세 직업 검증 실패", ErrorKind::kInvalid);
  if (detail.Level < 0 || detail.Level > 50 || detail.ItemLevel < 0 || detail.CombatPowerRaw < 0)
    return fail("공식 상세 수치 형식 검증 실패", ErrorKind::kInvalid);
  return {};
}

Result<std::vector<Detail>> NativeProvider::Search(std::stop_token stop, const Query& query) {
  std::lock_guard lock(mu_);
  std::string name(trimSpace(query.Keyword));
  std::string server(trimSpace(query.Server));
  std::string job = normalizeExpectedJob(query.ExpectedJob);
  if (name.empty() || server.empty()) return fail(kNeedNameAndServer, ErrorKind::kInvalid);
  return searchLocked(stop, name, server, job);
}

Result<std::vector<Detail>> NativeProvider::searchLocked(std::stop_token stop,
                                                         std::string_view name,
                                                         std::string_view server,
                                                         std::string_view expectedJob) {
  const char* forced = std::getenv("ZERIN_CI_FORCE_FAIL_NAME");
  if (forced && !trimSpace(forced).empty() && trimSpace(forced) == name)
    return fail("CI forced lookup failure for " + std::string(name));
  serverInfo info = ZERIN_TRY(serverContract(server));

  Error last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (stop.stop_requested()) return fail(cancelledError());
    workerRun run =
        runWorker(stop, name, server, expectedJob, info.ID, info.Race, info.RaceName, attempt);
    // A worker killed by the stop is the caller's cancellation, not a failed attempt.
    if (stop.stop_requested()) return fail(cancelledError());
    if (!run.status) {
      last = run.status.error();
    } else if (!run.report.OK) {
      last = Error("lookup returned non-success state " + run.report.State);
    } else {
      Detail detail = detailFromReport(run.report);
      auto verified = validateDetail(name, server, expectedJob, detail);
      if (verified) return std::vector<Detail>{std::move(detail)};
      last = verified.error();
    }
    if (attempt < 3 && !sleepFor(stop, std::chrono::seconds(attempt)))
      return fail(cancelledError());
  }
  return fail(
      last.wrap("PLAYNC " + std::string(server) + "/" + std::string(name) + " 3회 검증 실패"));
}

Result<BatchResponse> NativeProvider::Batch(std::stop_token stop, const BatchRequest& request) {
  std::lock_guard lock(mu_);
  BatchResponse response;
  response.Provider = kProviderLabel;
  response.Validation = kBatchValidation;
  bool ok = !request.Characters.empty();
  std::set<std::string> seen;
  std::string defaultServer(trimSpace(request.Server));
  for (const Query& entry : request.Characters) {
    BatchItem item;
    item.Keyword = std::string(trimSpace(entry.Keyword));
    std::string server(trimSpace(entry.Server));
    if (server.empty()) server = defaultServer;
    std::string job = normalizeExpectedJob(entry.ExpectedJob);
    std::string key = asciiLower(server) + std::string(1, '\0') + asciiLower(item.Keyword);
    if (item.Keyword.empty() || server.empty()) {
      item.Error = kNeedNameAndServer;
    } else if (!seen.insert(key).second) {
      item.Error = "같은 서버의 중복 캐릭터입니다";
    } else {
      item.Attempts = 3;
      auto found = searchLocked(stop, item.Keyword, server, job);
      if (!found) {
        item.Error = found.error().text();
      } else if (found->size() != 1) {
        item.Error = "exact result unavailable";
      } else if (auto verified = validateDetail(item.Keyword, server, job, found->front());
                 !verified) {
        item.Error = verified.error().text();
      } else {
        item.OK = true;
        item.Result = std::move(found->front());
        item.Attempts = 1;
      }
    }
    ok = ok && item.OK;
    response.Results.push_back(std::move(item));
  }
  response.OK = ok;
  response.AtomicReady = ok;
  return response;
}

}  // namespace zerin::plaync

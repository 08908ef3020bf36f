// The safety-copy endpoints of the active profile: listing and pruning by age.
#include "api/safety_routes.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "api/json_io.h"
#include "api/routes.h"
#include "api/server.h"
#include "http/router.h"

namespace zerin::api {
namespace {

struct WireCopy {
  std::string name;
  // Signed for the JSON answer; copied from SafetyCopy's unsigned size.
  int64_t size = 0;
  std::string modifiedAt;
};
inline constexpr auto describe(const WireCopy*) {
  using namespace zerin::json;
  return fields(field("name", &WireCopy::name), field("size", &WireCopy::size),
                field("modifiedAt", &WireCopy::modifiedAt));
}

struct Listing {
  int64_t count = 0;
  int64_t totalBytes = 0;
  // serveList never sets it, so every listing reports kSafetyCopiesKept, which is 20.
  int64_t kept = kSafetyCopiesKept;
  std::vector<WireCopy> items;
};
inline constexpr auto describe(const Listing*) {
  using namespace zerin::json;
  return fields(field("count", &Listing::count), field("totalBytes", &Listing::totalBytes),
                field("kept", &Listing::kept), field("items", &Listing::items));
}

struct PruneRequest {
  // Optional so that a body without the member still decodes and is then refused with the range
  // message rather than as invalid JSON.
  std::optional<int64_t> olderThanDays;
};
inline constexpr auto describe(const PruneRequest*) {
  using namespace zerin::json;
  return fields(field("olderThanDays", &PruneRequest::olderThanDays));
}

struct PruneAnswer {
  int64_t removed = 0;
  int64_t removedBytes = 0;
  int64_t count = 0;
  int64_t totalBytes = 0;
};
inline constexpr auto describe(const PruneAnswer*) {
  using namespace zerin::json;
  return fields(field("removed", &PruneAnswer::removed),
                field("removedBytes", &PruneAnswer::removedBytes),
                field("count", &PruneAnswer::count), field("totalBytes", &PruneAnswer::totalBytes));
}

// Ten years: any longer age removes nothing a player could have, and the cutoff stays far from the
// clock's range.
constexpr int64_t kMaxDays = 3650;

// True only when s has exactly n characters, all ASCII digits; for n of 0 an empty s passes, which
// is why isSafetyCopyName checks cut == 0 on its own.
bool digits(std::string_view s, size_t n) {
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool reasonChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Sums as uint64_t, then casts once to the signed wire type.
int64_t totalBytes(const std::vector<SafetyCopy>& copies) {
  uint64_t sum = 0;
  for (const SafetyCopy& c : copies) sum += c.size;
  return static_cast<int64_t>(sum);
}

// Looked up on each request from activeProfile, so the folder follows whichever profile the server
// record names at that moment.
std::string safetyDirOf(const Server& server) {
  return server.layout.profile(server.activeProfile.profileId).safetyBackups;
}

void serveList(const Server& server, platform::FileSystem& fs, Response& res) {
  auto copies = listSafetyCopies(fs, safetyDirOf(server));
  if (!copies) return writeError(res, http::status::internal_server_error, copies.error());
  Listing out;
  out.count = static_cast<int64_t>(copies->size());
  out.totalBytes = totalBytes(*copies);
  out.items.reserve(copies->size());
  for (const SafetyCopy& c : *copies) {
    out.items.push_back({c.name, static_cast<int64_t>(c.size), rfc3339Local(c.modified)});
  }
  writeJSON(res, http::status::ok, out);
}

void servePrune(const Server& server, platform::FileSystem& fs, const Request& req, Response& res,
                const RequestContext& ctx) {
  PruneRequest request;
  if (auto s = decodeJSON(req, ctx, request); !s) {
    return writeError(res, http::status::bad_request, s.error());
  }
  // The range is checked after decoding: a missing member, -1 or 100000 all answer 400 with this
  // one message, while a value that is not a whole number fails earlier in decodeJSON as invalid
  // JSON.
  if (!request.olderThanDays || *request.olderThanDays < 0 || *request.olderThanDays > kMaxDays) {
    return writeError(res, http::status::bad_request,
                      "olderThanDays must be a whole number from 0 to " + std::to_string(kMaxDays));
  }
  const std::string dir = safetyDirOf(server);
  // The cutoff is now minus whole days. With 0, every copy modified before now qualifies, and the
  // newest kSafetyCopiesKept still stay through pruneSafetyCopies's default keep.
  auto cutoff = std::chrono::system_clock::now() - std::chrono::days(*request.olderThanDays);
  auto pruned = pruneSafetyCopies(fs, dir, cutoff);
  if (!pruned) return writeError(res, http::status::internal_server_error, pruned.error());
  // Listed again after pruning, so count and totalBytes describe what is on disk after the
  // removals.
  auto left = listSafetyCopies(fs, dir);
  if (!left) return writeError(res, http::status::internal_server_error, left.error());
  writeJSON(
      res, http::status::ok,
      PruneAnswer{static_cast<int64_t>(pruned->removed), static_cast<int64_t>(pruned->removedBytes),
                  static_cast<int64_t>(left->size()), totalBytes(*left)});
}

}  // namespace

bool isSafetyCopyName(std::string_view name) {
  // <8 digits>-<6 digits>.<9 digits>_<random>_<reason>.json
  constexpr std::string_view kSuffix = ".json";
  // The suffix must be present with something before it, so ".json" alone fails.
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  // Fixed positions once the suffix is cut: 0-7 are digits, 8 is '-', 9-14 are digits, 15 is '.',
  // 16-24 are digits and 25 is '_'. The size checks come before each index, so name[8] and
  // name[25] stay in range.
  if (name.size() < 25 || !digits(name.substr(0, 8), 8) || name[8] != '-' ||
      !digits(name.substr(9, 6), 6) || name[15] != '.' || !digits(name.substr(16, 9), 9) ||
      name.size() < 26 || name[25] != '_') {
    return false;
  }
  std::string_view rest = name.substr(26);
  size_t cut = rest.find('_');
  // The random part runs to the next '_' and must be one or more digits: "2950183471_pre-save"
  // gives cut 10 and the reason "pre-save".
  if (cut == 0 || cut == std::string_view::npos || !digits(rest.substr(0, cut), cut)) return false;
  std::string_view reason = rest.substr(cut + 1);
  // The reason takes all the rest, so it may itself hold '_': in "7_ab_" the reason is "ab_".
  return !reason.empty() && std::all_of(reason.begin(), reason.end(), reasonChar);
}

Result<std::vector<SafetyCopy>> listSafetyCopies(platform::FileSystem& fs, const std::string& dir) {
  std::vector<SafetyCopy> copies;
  auto names = fs.listDir(dir);
  if (!names) {
    // A folder not made yet lists as empty rather than failing.
    if (names.error().is(ErrorKind::kNotFound)) return copies;
    return fail(names.error().wrap("list safety backups"));
  }
  for (const std::string& name : *names) {
    if (!isSafetyCopyName(name)) continue;
    auto info = fs.linkInfo(dir + "/" + name);
    // A copy removed meanwhile is simply gone; any other failure to look is the listing's.
    if (!info && info.error().is(ErrorKind::kNotFound)) continue;
    if (!info) return fail(info.error().wrap("list safety backups"));
    // Entries that are not regular files, such as a link or a folder carrying a copy's name, are
    // skipped.
    if (!info->regular) continue;
    copies.push_back({name, info->size, info->modTime});
  }
  // Newest first; equal times fall back to the larger name, so the order, and with it which copies
  // are the kept newest, does not depend on the order the folder lists them in.
  std::sort(copies.begin(), copies.end(), [](const SafetyCopy& a, const SafetyCopy& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
  });
  return copies;
}

Result<PruneOutcome> pruneSafetyCopies(platform::FileSystem& fs, const std::string& dir,
                                       SystemTime cutoff, size_t keep) {
  ZERIN_TRY_ASSIGN(std::vector<SafetyCopy> copies, listSafetyCopies(fs, dir));
  PruneOutcome out;
  // Oldest first, so that a removal that fails part-way leaves the newer copies.
  for (size_t i = copies.size(); i > keep; --i) {
    const SafetyCopy& c = copies[i - 1];
    // Copies are sorted newest first, so once one is not older than cutoff, no copy left in the
    // walk is older either.
    if (c.modified >= cutoff) break;
    if (auto s = fs.remove(dir + "/" + c.name); !s) {
      // A copy already gone is skipped and counted neither in removed nor in removedBytes.
      if (s.error().is(ErrorKind::kNotFound)) continue;
      return fail(s.error().wrap("remove safety backup"));
    }
    ++out.removed;
    out.removedBytes += c.size;
  }
  return out;
}

void addSafetyRoutes(http::Router& router, const Server& server, platform::FileSystem& fs) {
  // Both routes do file work, so both are marked as always blocking; the lambdas hold server and
  // fs by reference, which is why both must outlive the router.
  router.handle(
      "GET /api/safety-backups",
      [&server, &fs](const Request&, Response& res, const RequestContext&) {
        serveList(server, fs, res);
      },
      http::alwaysBlocks);
  router.handle(
      "POST /api/safety-backups/prune",
      [&server, &fs](const Request& req, Response& res, const RequestContext& ctx) {
        servePrune(server, fs, req, res, ctx);
      },
      http::alwaysBlocks);
}

void addSafetyRoutes(http::Router& router, const Server& server) {
  // The form kRouteGroups calls, with the real file system.
  addSafetyRoutes(router, server, platform::realFileSystem());
}

}  // namespace zerin::api

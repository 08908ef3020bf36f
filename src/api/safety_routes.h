#pragma once
// The active profile's safety copies, as the player sees and trims them: how many there are and
// how much they take, and removing those older than an age the player chose. The store adds one
// copy before every save and never removes any; only the player's request does, and the newest
// kSafetyCopiesKept always stay, whatever their age.
//
//   GET  /api/safety-backups         {"count", "totalBytes", "kept", "items": [{"name", "size",
//                                    "modifiedAt"}, ...]}  newest first
//   POST /api/safety-backups/prune   body {"olderThanDays": N} (a whole number, 0 or more)
//                                    -> {"removed", "removedBytes", "count", "totalBytes"}
//
// Only entries of the profile's safety-copy folder that carry a name the store gives a finished
// copy (state/store.h) and are regular files themselves (not links, folders or pipes) are listed
// or removed; anything else there is left alone and not counted. Both routes sit behind the same
// Host/Origin guard as every other route (Server::serving).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "platform/file_system.h"

namespace zerin::http {
class Router;
}  // namespace zerin::http

namespace zerin::api {

struct Server;

inline constexpr size_t kSafetyCopiesKept = 20;

struct SafetyCopy {
  std::string name;
  uint64_t size = 0;
  SystemTime modified;
};

// Whether `name` is one the store gives a finished safety copy: "<yyyymmdd>-<hhmmss>.<nine
// digits>_<digits>_<reason>.json", the reason made of ASCII letters, digits, "-" and "_".
bool isSafetyCopyName(std::string_view name);

// The safety copies in `dir`, newest first (by modification time, then by name). A missing folder
// holds none. Fails with "list safety backups: <cause>".
Result<std::vector<SafetyCopy>> listSafetyCopies(platform::FileSystem& fs, const std::string& dir);

struct PruneOutcome {
  size_t removed = 0;
  uint64_t removedBytes = 0;
};

// Removes the safety copies in `dir` modified before `cutoff`, oldest first, except the newest
// `keep`. Stops at the first removal that fails, with "remove safety backup: <cause>" (what was
// removed before it stays removed); a failed listing fails as listSafetyCopies does.
Result<PruneOutcome> pruneSafetyCopies(platform::FileSystem& fs, const std::string& dir,
                                       SystemTime cutoff, size_t keep = kSafetyCopiesKept);

// Adds the two routes above to `router`, for the active profile of `server`, doing their file work
// through `fs`. `server` and `fs` must outlive the router. The route group (routes.h) is this with
// the real file system.
void addSafetyRoutes(http::Router& router, const Server& server, platform::FileSystem& fs);

}  // namespace zerin::api

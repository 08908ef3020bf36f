/*
 * Computes paths only as strings: resolve picks the data root from the argument, then
 * ZERIN_DATA_ROOT, then the user's configuration directory, makes it absolute and adds the
 * profiles directory. Layout::profile joins fixed names under that directory for one identifier,
 * which callers first check with validProfileId.
 */
#include "paths/paths.h"

#include "base/text.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/user_dirs.h"

namespace zerin::paths {

using platform::joinPath;

ProfileLayout Layout::profile(std::string_view id) const {
  ProfileLayout p;
  p.dir = joinPath(profiles, id);
  p.dataFile = joinPath(p.dir, "data.json");
  p.backups = joinPath(p.dir, "backups");
  p.safetyBackups = joinPath(p.dir, "safety_backups");
  return p;
}

Result<Layout> resolve(std::string_view dataRoot) {
  std::string candidate(dataRoot);
  // Empty at either level counts as unset.
  if (candidate.empty()) candidate = platform::environmentValue("ZERIN_DATA_ROOT");
  if (candidate.empty()) {
    auto dir = platform::userConfigDir();
    if (!dir) return std::unexpected(dir.error().wrap("resolve user config directory"));
    candidate = joinPath(*dir, "Vantorel");
  }
  auto abs = platform::absolutePath(candidate);
  if (!abs) return std::unexpected(abs.error().wrap("resolve absolute data root"));
  Layout layout;
  layout.root = *abs;
  layout.profiles = joinPath(layout.root, "profiles");
  return layout;
}

bool validProfileId(std::string_view id) {
  id = trimSpace(id);
  // The size counts bytes after trimming: 64 ASCII characters pass, 65 fail.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zerin::paths

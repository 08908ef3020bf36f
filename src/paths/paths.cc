#include "paths/paths.h"

#include "base/text.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/user_dirs.h"

namespace zerin::paths {

using platform::joinPath;

ProfileLayout Layout::Profile(std::string_view id) const {
  ProfileLayout p;
  p.Dir = joinPath(Profiles, id);
  p.DataFile = joinPath(p.Dir, "data.json");
  p.Backups = joinPath(p.Dir, "backups");
  p.SafetyBackups = joinPath(p.Dir, "safety_backups");
  return p;
}

Result<Layout> Resolve(std::string_view dataRoot) {
  std::string candidate(dataRoot);
  if (candidate.empty()) candidate = platform::environmentValue("ZERIN_DATA_ROOT");
  if (candidate.empty()) {
    auto dir = platform::userConfigDir();
    if (!dir) return std::unexpected(dir.error().wrap("resolve user config directory"));
    candidate = joinPath(*dir, "Vantorel");
  }
  auto abs = platform::absolutePath(candidate);
  if (!abs) return std::unexpected(abs.error().wrap("resolve absolute data root"));
  Layout layout;
  layout.Root = *abs;
  layout.Profiles = joinPath(layout.Root, "profiles");
  return layout;
}

bool ValidProfileID(std::string_view id) {
  id = trimSpace(id);
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zerin::paths

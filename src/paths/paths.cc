#include "paths/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/user_dirs.h"

namespace zerin::paths {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  joined += '/';
  joined.append(b);
  return Clean(joined);
}

Result<std::string> Absolute(std::string_view path) {
  if (!path.empty() && path.front() == '/') return Clean(path);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return fail("getwd: " + ec.message());
  return Join(cwd.string(), path);
}

ProfileLayout Layout::Profile(std::string_view id) const {
  ProfileLayout p;
  p.Dir = Join(Profiles, id);
  p.DataFile = Join(p.Dir, "data.json");
  p.Backups = Join(p.Dir, "backups");
  p.Rescue = Join(p.Dir, "rescue");
  p.SafetyBackups = Join(p.Dir, "safety_backups");
  return p;
}

Result<Layout> Resolve() {
  const char* env = std::getenv("ZERIN_DATA_ROOT");
  std::string candidate = env ? env : "";
  if (candidate.empty()) {
    auto dir = platform::userConfigDir();
    if (!dir) return std::unexpected(dir.error().wrap("resolve user config directory"));
    candidate = Join(*dir, "Vantorel");
  }
  auto abs = Absolute(candidate);
  if (!abs) return std::unexpected(abs.error().wrap("resolve absolute data root"));
  Layout layout;
  layout.Root = *abs;
  layout.Profiles = Join(layout.Root, "profiles");
  layout.Logs = Join(layout.Root, "logs");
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

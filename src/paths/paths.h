#pragma once
// Where the user's data lives: the data root and the paths of one profile below it. Pure path
// computation: nothing here creates or tests anything on disk.

#include <string>
#include <string_view>

#include "base/error.h"
#include "json/record.h"

namespace zerin::paths {

// The active local profile. Its identifier names the profile directory.
struct Profile {
  std::string profileId;
  std::string label;
  std::string role;
  std::string createdAt;
};
inline constexpr auto describe(const Profile*) {
  using namespace zerin::json;
  return fields(field("profileId", &Profile::profileId), field("label", &Profile::label),
                field("role", &Profile::role), field("createdAt", &Profile::createdAt));
}

struct ProfileLayout {
  std::string dir;            // <Profiles>/<id>
  std::string dataFile;       // <Dir>/data.json
  std::string backups;        // <Dir>/backups
  std::string safetyBackups;  // <Dir>/safety_backups
};

struct Layout {
  std::string root;
  std::string profiles;  // <Root>/profiles

  // The paths of profile `id`. The caller passes only identifiers that satisfy validProfileId.
  ProfileLayout profile(std::string_view id) const;
};

// Resolves the data root: `dataRoot` when not empty, else ZERIN_DATA_ROOT when not empty (either
// untrimmed, relative to the current directory), else the user's configuration directory joined
// with "Vantorel". Fails with "resolve user config directory: <cause>" or "resolve absolute data
// root: <cause>".
Result<Layout> resolve(std::string_view dataRoot = {});

// The profile-identifier rule: after trimming white space, 1 to 64 characters, each an ASCII
// letter, digit, "-" or "_".
bool validProfileId(std::string_view id);

}  // namespace zerin::paths

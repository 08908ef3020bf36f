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
  std::string ProfileID;
  std::string Label;
  std::string Role;
  std::string CreatedAt;
};
inline constexpr auto describe(const Profile*) {
  using namespace zerin::json;
  return fields(field("profileId", &Profile::ProfileID), field("label", &Profile::Label),
                field("role", &Profile::Role), field("createdAt", &Profile::CreatedAt));
}

struct ProfileLayout {
  std::string Dir;            // <Profiles>/<id>
  std::string DataFile;       // <Dir>/data.json
  std::string Backups;        // <Dir>/backups
  std::string SafetyBackups;  // <Dir>/safety_backups
};

struct Layout {
  std::string Root;
  std::string Profiles;  // <Root>/profiles

  // The paths of profile `id`. The caller passes only identifiers that satisfy ValidProfileID.
  ProfileLayout Profile(std::string_view id) const;
};

// Resolves the data root: `dataRoot` when not empty, else ZERIN_DATA_ROOT when not empty (either
// untrimmed, relative to the current directory), else the user's configuration directory joined
// with "Vantorel". Fails with "resolve user config directory: <cause>" or "resolve absolute data
// root: <cause>".
Result<Layout> Resolve(std::string_view dataRoot = {});

// The profile-identifier rule: after trimming white space, 1 to 64 characters, each an ASCII
// letter, digit, "-" or "_".
bool ValidProfileID(std::string_view id);

}  // namespace zerin::paths

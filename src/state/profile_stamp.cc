/*
 * Checks a document's character list, then stamps the active profile's four texts into its profile
 * member before a save.
 */
#include "state/profile_stamp.h"

namespace zerin::state {

Status enforceProfile(Document& doc, const paths::Profile& profile) {
  // A failed check returns here, before any member is set.
  ZERIN_TRY(characterList(doc, "캐릭터는 최대 64명까지 저장할 수 있습니다"));
  json::Value stamp = json::Value::object();
  stamp.set("profileId", json::Value::string(profile.profileId));
  stamp.set("label", json::Value::string(profile.label));
  stamp.set("role", json::Value::string(profile.role));
  stamp.set("createdAt", json::Value::string(profile.createdAt));
  doc.set("profile", std::move(stamp));
  return {};
}

}  // namespace zerin::state

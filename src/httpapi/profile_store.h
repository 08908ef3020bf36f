#pragma once
// The two steps that every endpoint touching the active profile's document shares.

#include <utility>

#include "base/error.h"
#include "httpapi/server.h"
#include "paths/paths.h"
#include "state/document.h"
#include "state/store.h"

namespace zerin::httpapi {

// The active profile's paths and a store of its data file (sharing that file's lock with every
// other store of it). Touches no disk.
std::pair<paths::ProfileLayout, state::Store> profileStore(const Server& server);

// Checks that `characters` is an array of at most 64 entries ("characters must be an array",
// "캐릭터는 최대 64명까지 저장할 수 있습니다") and replaces the document's `profile` member with
// the stamp of `profile` (profileId, label, role, createdAt).
Status enforceProfile(state::Document& doc, const paths::Profile& profile);

// The common end of a save and a restore: enforceProfile, Validate, then Save. A refusal answers
// 400 and a storage failure 500, both before anything is written for a refusal; returns true
// when the document was saved and no answer has been written yet.
bool enforceValidateSave(state::Document& doc, const paths::Profile& profile, state::Store& store,
                         Response& res);

}  // namespace zerin::httpapi

#pragma once
// The two steps that every endpoint touching the active profile's document shares.

#include <utility>

#include "api/server.h"
#include "base/error.h"
#include "paths/paths.h"
#include "state/document.h"
#include "state/store.h"

namespace zerin::api {

// The active profile's paths and a store of its data file (sharing that file's lock with every
// other store of it). Touches no disk.
std::pair<paths::ProfileLayout, state::Store> profileStore(const Server& server);

// The common end of a save and a restore: stamps `profile` into `doc` (state::enforceProfile) and
// saves it through `store`, which validates it. A document the rules refuse fails with the kind
// kInvalid before anything is written; any other failure is the storage's.
Status stampAndSave(state::Document& doc, const paths::Profile& profile, state::Store& store);
// The same for a document the caller no longer needs: the store frees its tree once the text is
// made (state::Store::save(Document&&)).
Status stampAndSave(state::Document&& doc, const paths::Profile& profile, state::Store& store);

// The answer to a failed stampAndSave: 400 for a refused document, 500 for a storage failure
// (writeError makes a cancellation 499).
http::status saveFailureStatus(const Error& error);

}  // namespace zerin::api

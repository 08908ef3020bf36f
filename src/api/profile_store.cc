/*
 * Gives endpoints the active profile's paths and a store for its data file, stamps the profile
 * into a document before saving it, and maps a failed save to an HTTP status. ZERIN_TRY returns
 * enforceProfile's failure at once, so store.save is reached only for a stamped document.
 * saveFailureStatus turns kInvalid into 400 and every other kind into 500.
 */
#include "api/profile_store.h"

#include "state/profile_stamp.h"

namespace zerin::api {

std::pair<paths::ProfileLayout, state::Store> profileStore(const Server& server) {
  paths::ProfileLayout layout = server.layout.profile(server.activeProfile.profileId);
  state::Store store = state::newStore(layout.dataFile, server.initialState, layout.safetyBackups);
  return {std::move(layout), std::move(store)};
}

Status stampAndSave(state::Document& doc, const paths::Profile& profile, state::Store& store) {
  ZERIN_TRY(state::enforceProfile(doc, profile));
  return store.save(doc);
}

Status stampAndSave(state::Document&& doc, const paths::Profile& profile, state::Store& store) {
  ZERIN_TRY(state::enforceProfile(doc, profile));
  return store.save(std::move(doc));
}

http::status saveFailureStatus(const Error& error) {
  return error.kind() == ErrorKind::kInvalid ? http::status::bad_request
                                             : http::status::internal_server_error;
}

}  // namespace zerin::api

// The backup and restore endpoints of the active profile.
#include "backup/backup.h"
#include "httpapi/json_io.h"
#include "httpapi/profile_store.h"
#include "httpapi/server.h"
#include "platform/file_system.h"

namespace zerin::httpapi {
namespace {

// The label of a backup the user asks for.
constexpr char kManualLabel[] = "수동";

struct RestoreRequest {
  std::string name;
};
inline constexpr auto describe(const RestoreRequest*) {
  using namespace zerin::json;
  return fields(field("name", &RestoreRequest::name));
}

backup::Manager managerOf(const paths::ProfileLayout& layout) {
  return backup::Manager{layout.dataFile, layout.backups};
}

}  // namespace

void Server::apiBackups(const Request&, Response& res, const RequestContext&) const {
  auto [layout, store] = profileStore(*this);
  auto items = managerOf(layout).list();
  if (!items) return writeError(res, http::status::internal_server_error, items.error());
  // Always an array, also when there is nothing to list.
  std::string out = "[";
  for (size_t i = 0; i < items->size(); ++i) {
    if (i > 0) out += ',';
    json::writeRecord((*items)[i], json::Style::kCompact, out);
  }
  out += ']';
  writeJSONText(res, http::status::ok, std::move(out));
}

void Server::apiManualBackup(const Request&, Response& res, const RequestContext&) const {
  auto [layout, store] = profileStore(*this);
  // A profile that has never saved gets its initial document written first, so that the backup
  // has something to copy. Any answer but "does not exist" goes straight on to the backup.
  auto exists = platform::realFileSystem().exists(layout.dataFile);
  if (exists && !*exists) {
    auto initial = store.load();
    if (!initial) return writeError(res, http::status::internal_server_error, initial.error());
    if (auto s = store.save(*initial); !s) {
      return writeError(res, http::status::internal_server_error, s.error());
    }
  }
  auto item = managerOf(layout).create(kManualLabel, version);
  if (!item) return writeError(res, http::status::internal_server_error, item.error());
  writeJSON(res, http::status::ok, *item);
}

void Server::apiRestore(const Request& req, Response& res, const RequestContext& ctx) const {
  auto [layout, store] = profileStore(*this);
  RestoreRequest request;
  if (auto s = decodeJSON(req, ctx, request); !s) {
    return writeError(res, http::status::bad_request, s.error());
  }
  // Every refusal comes before save(), so a refused restore leaves "data.json" untouched.
  auto doc = managerOf(layout).load(request.name);
  if (!doc) return writeError(res, http::status::bad_request, doc.error());
  if (auto saved = stampAndSave(*doc, activeProfile, store); !saved) {
    return writeError(res, saveFailureStatus(saved.error()), saved.error());
  }
  writeJSON(res, http::status::ok, *doc);
}

}  // namespace zerin::httpapi

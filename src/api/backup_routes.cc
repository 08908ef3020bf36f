// The backup and restore endpoints of the active profile.
#include "api/json_io.h"
#include "api/profile_store.h"
#include "api/routes.h"
#include "backup/backup.h"
#include "platform/file_system.h"

namespace zerin::api {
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

void getBackups(const Server& server, const Request&, Response& res, const RequestContext&) {
  auto [layout, store] = profileStore(server);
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

void postManualBackup(const Server& server, const Request&, Response& res, const RequestContext&) {
  auto [layout, store] = profileStore(server);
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
  auto item = managerOf(layout).create(kManualLabel, server.version);
  if (!item) return writeError(res, http::status::internal_server_error, item.error());
  writeJSON(res, http::status::ok, *item);
}

void postRestore(const Server& server, const Request& req, Response& res,
                 const RequestContext& ctx) {
  auto [layout, store] = profileStore(server);
  RestoreRequest request;
  if (auto s = decodeJSON(req, ctx, request); !s) {
    return writeError(res, http::status::bad_request, s.error());
  }
  // Every refusal comes before save(), so a refused restore leaves "data.json" untouched.
  auto doc = managerOf(layout).load(request.name);
  if (!doc) return writeError(res, http::status::bad_request, doc.error());
  if (auto saved = stampAndSave(*doc, server.activeProfile, store); !saved) {
    return writeError(res, saveFailureStatus(saved.error()), saved.error());
  }
  writeJSON(res, http::status::ok, *doc);
}

}  // namespace

void addBackupRoutes(http::Router& router, const Server& server) {
  addRoute(router, server, "GET /api/backups", getBackups, http::alwaysBlocks);
  addRoute(router, server, "POST /api/backup/manual", postManualBackup, http::alwaysBlocks);
  addRoute(router, server, "POST /api/restore", postRestore, http::alwaysBlocks);
}

}  // namespace zerin::api

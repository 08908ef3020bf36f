// The state document of the active profile, and the reference data the page reads beside it.
#include "api/json_io.h"
#include "api/profile_store.h"
#include "api/routes.h"
#include "platform/file_system.h"
#include "platform/memory.h"

namespace zerin::api {
namespace {

// A document at least this large is followed by handing the allocator's free memory back soon:
// its tree takes a few times its text, and a host that served it once should not keep that. The
// release runs once two seconds after the last such document, so a quick series pays for it once.
constexpr size_t kLargeDocument = size_t{256} << 10;

void getState(const Server& server, const Request&, Response& res, const RequestContext&) {
  auto answer = profileStore(server).second.answer();
  if (!answer) return writeError(res, http::status::internal_server_error, answer.error());
  // A text made now followed a tree, freed before the answer goes out.
  if (answer->decoded && answer->text->size() >= kLargeDocument) platform::releaseFreeMemorySoon();
  writeSharedJSONText(res, http::status::ok, std::move(answer->text));
}

// A kept answer of the unchanged file waits on nothing and is sent from the I/O thread that read
// the request, as a static file is. Any other read (a file changed, saved less than the settle
// time ago, or too large to keep) reads the file or waits on a save's lock: it runs on a task.
// Should the file change between this test and the handler, the handler reads it where it runs.
bool stateLoadMayBlock(const Server& server) { return !profileStore(server).second.answerIsKept(); }

void postState(const Server& server, const Request& req, Response& res, const RequestContext& ctx) {
  auto [layout, store] = profileStore(server);
  // The server has already bounded the body at 32 MiB; the bytes go to decode() unchanged. A body
  // past the limit never decodes, so only a document sent whole is ever saved.
  auto doc = state::decode(req.body(), bodyEnding(ctx));
  if (!doc) return writeError(res, http::status::bad_request, doc.error());
  // The store frees the tree once its text is made, before the file work; a refused tree goes
  // here, before the answer does.
  Status saved = stampAndSave(std::move(*doc), server.activeProfile, store);
  const bool large = req.body().size() >= kLargeDocument;
  *doc = state::Document();
  if (large) platform::releaseFreeMemorySoon();
  if (!saved) return writeError(res, saveFailureStatus(saved.error()), saved.error());
  writeOk(res);
}

void getReference(const Server& server, const Request&, Response& res, const RequestContext&) {
  auto bytes = platform::realFileSystem().readFile(server.referenceFile);
  if (!bytes) return writeError(res, http::status::internal_server_error, bytes.error());
  res.send(http::status::ok, kJSONContentType, std::move(*bytes));
}

}  // namespace

void addStateRoutes(http::Router& router, const Server& server) {
  addRoute(router, server, "GET /api/state", getState,
           [&server](const Request&, const RequestContext&) { return stateLoadMayBlock(server); });
  addRoute(router, server, "POST /api/state", postState, http::alwaysBlocks);
  addRoute(router, server, "GET /api/reference", getReference);
}

}  // namespace zerin::api

/*
 * Replaces a file's whole content through a temporary sibling that takes the target's name only
 * after its bytes are flushed; the short form runs the same steps on the real file system.
 */
#include "state/atomic_write.h"

#include "state/file_system.h"
#include "state/replace.h"

namespace zerin::state {

Status atomicWrite(const std::string& target, std::string_view data, unsigned perm) {
  return atomicWrite(realFileSystem(), target, data, perm);
}

Status atomicWrite(FileSystem& fs, const std::string& target, std::string_view data,
                   unsigned perm) {
  const std::string dir = dirName(target);
  auto created = fs.createUnique(dir, ".zerin-state-", ".tmp", 0600);
  if (!created) return fail(created.error().wrap("create temporary state"));
  const OpenFile tmp = *created;
  bool open = true;
  // Closes the temporary file only while it is still open, then deletes it and wraps the cause
  // with the failing step's words.
  auto discard = [&](const Error& e, std::string_view context) -> Status {
    if (open) (void)fs.close(tmp);
    (void)fs.remove(tmp.path);
    return fail(e.wrap(context));
  };

  if (auto s = fs.chmod(tmp, perm); !s) return discard(s.error(), "chmod temporary state");
  if (auto s = fs.write(tmp, data); !s) return discard(s.error(), "write temporary state");
  if (auto s = fs.sync(tmp); !s) return discard(s.error(), "sync temporary state");
  // Cleared before close, so a failed close is not followed by a second close inside discard.
  open = false;  // the descriptor is released even when close reports an error
  if (auto s = fs.close(tmp); !s) return discard(s.error(), "close temporary state");
  if (auto s = replaceFile(fs, tmp.path, target); !s) return discard(s.error(), "replace state");

  (void)fs.syncDir(dir);
  return {};
}

}  // namespace zerin::state

#include "platform/atomic_write.h"

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/replace.h"
#include "platform/temp_file.h"

namespace zerin::platform {

Status atomicWrite(FileSystem& fs, const std::string& target, std::string_view data, unsigned perm,
                   std::string_view subject) {
  const std::string dir = dirName(target);
  const std::string what(subject);
  auto created = createTemp(fs, dir, subject, 0600);
  if (!created) return fail(created.error().wrap("create temporary " + what));
  const OpenFile& tmp = created->file();
  bool open = true;
  auto discard = [&](const Error& e, std::string_view step) -> Status {
    if (open) (void)fs.close(tmp);
    (void)fs.remove(tmp.path);
    return fail(e.wrap(std::string(step) + what));
  };

  if (auto s = fs.chmod(tmp, perm); !s) return discard(s.error(), "chmod temporary ");
  if (auto s = fs.write(tmp, data); !s) return discard(s.error(), "write temporary ");
  if (auto s = fs.sync(tmp); !s) return discard(s.error(), "sync temporary ");
  open = false;  // the handle is released even when close reports an error
  if (auto s = fs.close(tmp); !s) return discard(s.error(), "close temporary ");
  if (auto s = replaceFile(fs, tmp.path, target); !s) return discard(s.error(), "replace ");

  (void)fs.syncDir(dir);
  return {};
}

}  // namespace zerin::platform

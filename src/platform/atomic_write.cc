/*
 * Implements the write as a chain: atomicWrite creates a uniquely named temporary file, finishTemp
 * fills, flushes and closes it, and moveIntoPlace puts it over the target. Each stage removes the
 * temporary file when its own step fails.
 */
#include "platform/atomic_write.h"

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/replace.h"
#include "platform/temp_file.h"

namespace zerin::platform {
namespace {

// `e` as the step of `subject` ("write temporary state: <e>"); `e` alone without a subject.
Error stepError(const Error& e, std::string_view step, std::string_view subject) {
  // Without a subject the cause is returned unwrapped, so callers of finishTemp and moveIntoPlace
  // that pass none get the bare error.
  if (subject.empty()) return e;
  return e.wrap(std::string(step) + std::string(subject));
}

Status moveOnceRemovingTarget(FileSystem& fs, const std::string& tmp, const std::string& target) {
  if (fs.moveOnce(tmp, target) == 0) return {};
  (void)fs.remove(target);
  // The removal's own result is ignored: the second move's error code decides the outcome and the
  // message.
  int err = fs.moveOnce(tmp, target);
  if (err == 0) return {};
  return fail(moveError(err, tmp, target));
}

}  // namespace

Status atomicWrite(FileSystem& fs, const std::string& target, std::string_view data, unsigned perm,
                   std::string_view subject) {
  auto created = createTemp(fs, dirName(target), subject, 0600);
  if (!created) return fail(created.error().wrap("create temporary " + std::string(subject)));
  return finishTemp(fs, created->file(), perm, data, target, MoveRule::kReplace, subject);
}

Status finishTemp(FileSystem& fs, const OpenFile& tmp, unsigned perm, std::string_view data,
                  const std::string& target, MoveRule rule, std::string_view subject) {
  bool open = true;
  // open tells discard whether the handle still needs closing; it is cleared before close, so a
  // failed close is not followed by a second close.
  auto discard = [&](const Error& e, std::string_view step) -> Status {
    if (open) (void)fs.close(tmp);
    (void)fs.remove(tmp.path);
    return fail(stepError(e, step, subject));
  };
  if (auto s = fs.chmod(tmp, perm); !s) return discard(s.error(), "chmod temporary ");
  if (auto s = fs.write(tmp, data); !s) return discard(s.error(), "write temporary ");
  if (auto s = fs.sync(tmp); !s) return discard(s.error(), "sync temporary ");
  open = false;  // the handle is released even when close reports an error
  if (auto s = fs.close(tmp); !s) return discard(s.error(), "close temporary ");
  return moveIntoPlace(fs, tmp.path, target, rule, subject);
}

Status moveIntoPlace(FileSystem& fs, const std::string& tmp, const std::string& target,
                     MoveRule rule, std::string_view subject) {
  // kReplace leaves the retries to replaceFile; the other rule makes at most two moveOnce
  // attempts.
  Status moved = rule == MoveRule::kReplace ? replaceFile(fs, tmp, target)
                                            : moveOnceRemovingTarget(fs, tmp, target);
  if (!moved) {
    (void)fs.remove(tmp);
    return fail(stepError(moved.error(), "replace ", subject));
  }
  (void)fs.syncDir(dirName(target));
  return {};
}

}  // namespace zerin::platform

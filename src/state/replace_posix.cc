/*
 * Moves a file over another path by rename, retrying codes judged transient with pauses in
 * between.
 */
#include <cerrno>

#include "state/file_system.h"
#include "state/replace.h"

namespace zerin::state {

bool transientReplaceError(int code) {
  return code == EBUSY || code == ETXTBSY || code == EAGAIN || code == EINTR;
}

// Uses the process's real file system.
Status replaceFile(const std::string& source, const std::string& target) {
  return replaceFile(realFileSystem(), source, target);
}

// Up to kReplaceAttempts tries, pausing only between tries; a non-transient code ends the loop at
// once, and the last code is reported.
Status replaceFile(FileSystem& fs, const std::string& source, const std::string& target) {
  int code = 0;
  for (int k = 0; k < kReplaceAttempts; ++k) {
    code = fs.moveOnce(source, target);
    if (code == 0) return {};
    if (!transientReplaceError(code)) break;
    if (k + 1 < kReplaceAttempts) fs.pause(replacePause(k));
  }
  return fail(fromErrno("rename " + source + " " + target, code));
}

}  // namespace zerin::state

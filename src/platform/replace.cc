/*
 * Runs the replace loop on top of a FileSystem's moveOnce, retrying transient codes with pauses
 * that grow.
 */
#include "platform/replace.h"

#include "platform/file_system.h"

namespace zerin::platform {

Status replaceFile(FileSystem& fs, const std::string& source, const std::string& target) {
  int code = 0;
  for (int k = 0; k < kReplaceAttempts; ++k) {
    code = fs.moveOnce(source, target);
    if (code == 0) return {};
    if (!transientMoveError(code)) break;
    // There is no pause after the last attempt, so 20 EBUSY failures give 19 pauses before the
    // last code is returned.
    if (k + 1 < kReplaceAttempts) fs.pause(replacePause(k));
  }
  return fail(moveError(code, source, target));
}

}  // namespace zerin::platform

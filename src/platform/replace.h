#pragma once
// Moving a finished file over its target in one step, retrying while another program briefly
// holds the target.
//
// Up to kReplaceAttempts attempts are made. An attempt that fails with a transient error (one that
// another program's open handle, lock or scan causes and that clears by itself) is followed by a
// pause of 50 + 25*k ms, k counting failed attempts from 0 (at most 5225 ms in all); any other
// error ends the loop at once with that error; after the last attempt its error is returned.
//
// The loop is the same everywhere; each backend supplies the single move (FileSystem::moveOnce),
// which of its errors are transient, and their text. On Windows the transient ones are the
// access-denied, sharing-violation and lock-violation errors of MoveFileExW; on POSIX systems
// EBUSY, ETXTBSY, EAGAIN and EINTR (what network file systems report for a file another client
// holds). EACCES and EPERM are not retried there: rename(2) reports them for missing permission,
// which waiting does not change.

#include <chrono>
#include <string>

#include "base/error.h"

namespace zerin::platform {

class FileSystem;

inline constexpr int kReplaceAttempts = 20;

// The pause after failed attempt k (counted from 0).
inline std::chrono::milliseconds replacePause(int k) {
  return std::chrono::milliseconds(50 + 25 * k);
}

// Moves `source` over `target` with the attempts and pauses of `fs`. Fails with
// "rename <source> <target>: <the system's message>".
Status replaceFile(FileSystem& fs, const std::string& source, const std::string& target);

// True for the codes of FileSystem::moveOnce that the loop retries (per backend).
bool transientMoveError(int code);

// The error for a failed move with the system's `code` (per backend).
Error moveError(int code, const std::string& source, const std::string& target);

}  // namespace zerin::platform

#pragma once
// Crash-safe replacement of one file's whole content.
//
// atomicWrite creates a new temporary file ".zerin-state-<random>.tmp" beside `target`
// (exclusively, so a file left behind by an earlier crash is never reused), sets `perm` on it,
// writes `data`, flushes it to stable storage, closes it, moves it over `target` (replaceFile, with
// its retries) and flushes the directory so that the new name survives a power loss.
//
// Failures: "create temporary state: %w", "chmod temporary state: %w", "write temporary state: %w",
// "sync temporary state: %w", "close temporary state: %w", "replace state: %w". After a failure in
// any step but the first the temporary file is closed and deleted and `target` is unchanged. A
// failure to flush the directory is ignored: the file is in place by then.
// A process killed part-way leaves `target` either old or new, never partial; at most an orphaned
// temporary file remains, which later writes step around.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::state {

class FileSystem;

Status atomicWrite(const std::string& target, std::string_view data, unsigned perm);
Status atomicWrite(FileSystem& fs, const std::string& target, std::string_view data, unsigned perm);

}  // namespace zerin::state

#pragma once
// Crash-safe replacement of one file's whole content.
//
// atomicWrite creates a new temporary file ".zerin-<subject>-<random>.tmp" beside `target` (blanks
// of the subject as "-"; exclusively, so a file left behind by an earlier crash is never reused),
// sets `perm` on it, writes `data`, flushes it to stable storage, closes it, moves it over
// `target` (replaceFile, with its retries) and then flushes the directory, so that the new name
// survives a power loss. The order matters: the data is on disk before the name points at it,
// and the name is on disk before the call reports success.
//
// Failures, with the subject in the message ("state" gives "create temporary state: <cause>"):
// "create temporary <subject>: <cause>", "chmod temporary <subject>: <cause>", "write temporary
// <subject>: <cause>", "sync temporary <subject>: <cause>", "close temporary <subject>: <cause>",
// "replace <subject>: <cause>". After a failure in any step but the first the temporary file is
// closed and deleted and `target` is unchanged. A failure to flush the directory is ignored: the
// file is in place by then. A process killed part-way leaves `target` either old or new, never
// partial; at most an orphaned temporary file remains, which later writes step around and
// sweepTemps (temp_file.h) removes. While the call runs, its temporary file is marked in use.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::platform {

class FileSystem;

Status atomicWrite(FileSystem& fs, const std::string& target, std::string_view data, unsigned perm,
                   std::string_view subject);

}  // namespace zerin::platform

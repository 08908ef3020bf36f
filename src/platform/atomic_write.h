#pragma once
// Crash-safe replacement of one file's whole content: write a temporary file beside the target,
// then move it into place.
//
// atomicWrite creates a new temporary file ".zerin-<subject>-<random>.tmp" beside `target` (blanks
// of the subject as "-"; exclusively, so a file left behind by an earlier crash is never reused)
// and hands it to finishTemp with the rule kReplace. finishTemp sets `perm` on the temporary file,
// writes `data`, flushes it to stable storage, closes it, and hands it to moveIntoPlace, which
// moves it over `target` and then flushes the directory, so that the new name survives a power
// loss. The order matters: the data is on disk before the name points at it, and the name is on
// disk before the call reports success.
//
// A writer that makes its temporary file its own way (a fixed name, a file another component
// fills) starts at finishTemp or at moveIntoPlace and keeps the rest.
//
// Failures, with the subject in the message ("state" gives "create temporary state: <cause>"):
// "create temporary <subject>: <cause>", "chmod temporary <subject>: <cause>", "write temporary
// <subject>: <cause>", "sync temporary <subject>: <cause>", "close temporary <subject>: <cause>",
// "replace <subject>: <cause>". With an empty subject (finishTemp, moveIntoPlace) the cause stands
// alone. After a failure in any step but the first the temporary file is closed and deleted and
// `target` is unchanged (kReplace). A failure to flush the directory is ignored: the file is in
// place by then. A process killed part-way leaves `target` either old or new, never partial; at
// most an orphaned temporary file remains, which later writes step around and sweepTemps
// (temp_file.h) removes. While atomicWrite runs, its temporary file is marked in use.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::platform {

class FileSystem;
struct OpenFile;

Status atomicWrite(FileSystem& fs, const std::string& target, std::string_view data, unsigned perm,
                   std::string_view subject);

// How a finished temporary file takes its target's place.
enum class MoveRule {
  // replaceFile (replace.h): retried while another program briefly holds the target.
  kReplace,
  // One move; when it fails, the target is removed and the move made once more, for systems that
  // refuse to move over an existing file. The target may then be gone when the second move fails.
  kRemoveTargetAndRetry,
};

// The last steps for a temporary file that is open for writing at `tmp.path`: sets `perm` on it
// (a file under a fixed name keeps its earlier permissions through truncation), writes `data`,
// flushes and closes it, then moveIntoPlace. On failure the file is closed and removed.
Status finishTemp(FileSystem& fs, const OpenFile& tmp, unsigned perm, std::string_view data,
                  const std::string& target, MoveRule rule, std::string_view subject = {});

// The last step for a temporary file that is complete and closed at `tmp`: moves it over `target`
// by `rule`, then flushes the target's directory. On failure `tmp` is removed; the error is the
// move's ("rename <tmp> <target>: <the system's message>").
Status moveIntoPlace(FileSystem& fs, const std::string& tmp, const std::string& target,
                     MoveRule rule, std::string_view subject = {});

}  // namespace zerin::platform

#pragma once
// Temporary files: written under a name of their own beside the file they become, then renamed
// into place or deleted. A process killed in between leaves one behind; sweepTemps removes such
// leftovers later.
//
// Names: ".zerin-<subject, blanks as ->-<random unsigned 32-bit number>.tmp" ("state" gives
// ".zerin-state-2950183471.tmp").
//
// While a TempFile lives, its file is in a process-wide table of files being written and is marked
// in use on disk (FileSystem::markInUse), so that a sweep never takes a file that a writer is still
// working on, whatever thread, store or process that writer belongs to. A writer that dies lets
// its mark go with it, and its leftover is swept.
//
// Thread safety: all functions may run on any thread at once; one TempFile is used by one thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_system.h"

namespace zerin::platform {

// A temporary file being written: open, and known to sweeps as in use until destroyed. It does not
// close or delete the file itself; its owner closes it, and renames or removes it before letting
// the TempFile go, which then lets the mark go.
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  const OpenFile& file() const { return file_; }
  const std::string& path() const { return file_.path; }

 private:
  friend Result<TempFile> createTemp(FileSystem&, const std::string&, std::string_view, unsigned);
  explicit TempFile(OpenFile file) : file_(std::move(file)) {}
  OpenFile file_;
  FileInfo id_;  // device and node, as recorded in the table
  bool recorded_ = false;
  FileSystem* fs_ = nullptr;
  std::optional<OpenFile> mark_;  // the handle that marks the file in use
};

// Creates a new temporary file for `subject` in `dir` (FileSystem::createUnique: exclusive,
// write-only, `mode`) and marks it in use. Fails with createUnique's error, or markInUse's.
Result<TempFile> createTemp(FileSystem& fs, const std::string& dir, std::string_view subject,
                            unsigned mode);

// Removes the temporary files of `subject` in `dir` that no writer holds: names of exactly the
// pattern above, nothing else. Best effort: a directory that cannot be read, or a file
// that cannot be removed, is left as it is.
void sweepTemps(FileSystem& fs, const std::string& dir, std::string_view subject);

}  // namespace zerin::platform

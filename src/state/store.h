#pragma once
// One profile's state document on disk.
//
// load() reads "data.json", or the initial document while the profile has never been saved. save()
// never leaves a half-written "data.json": it copies the previous file aside as a safety copy,
// writes the new text to a temporary file, flushes it, moves it over "data.json" (retrying while
// another program holds the file), flushes the directory, then reads the file back and checks it
// byte for byte. Safety
// copies are written the same way, under a temporary name first, so each one is whole or absent.
// A save first removes the temporary files a killed process left behind: those of the store's own
// names (".zerin-state-<n>.tmp" beside "data.json", ".zerin-safety-<n>.tmp" among the safety
// copies) that no save of this process is writing.
//
// "data.json" and the safety copies are opened only as regular files named directly (a symbolic
// link or a pipe in their place is refused, platform::Accept::kRegular); the initial document,
// which belongs to the installation, is read wherever its path leads.
//
// Every Store of one data file shares one lock from a process-wide table (sharedStoreLock), so
// loads and saves of that file run one after another in full; stores of different files run in
// parallel. A Store is a small value, cheap to build per request; it owns no open files. What the
// last load() of a data file decoded is kept beside that file's lock (load_memo.h): loading a small
// document that has not changed since costs a look at the file instead of a read and a decode.
// The compact text answer() last made is kept process-wide, until a save (kept_answer.h):
// answering an unchanged file again costs a look and no copy.
//
// save() validates the document once, on its way to the disk. Its failures, and what they leave:
//   a broken rule (kind kInvalid)  the rule's message                    nothing changed
//   create profile directory       "create profile directory: <cause>"   directories made so far
//   query data file                "stat current state: <cause>"         nothing changed
//   a document too large to store  "state too large: ..." (kInvalid)     nothing changed
//   safety copy                    copySafetyLocked's messages         see there
//   temporary file, replace        atomicWrite's messages                the safety copy
//   read back                      "verify saved state: <cause>"         new data file, safety copy
//   content differs                "verify saved state: read-back content mismatch"  (the same)
// The read-back is compared with the text written a piece at a time; once equal, that text is
// decoded ("verify saved state JSON: <cause>"), so a writer that produced undecodable text is
// caught without a second copy of the file in memory.
// Only a broken rule has the kind kInvalid: every other failure is the storage's, so a caller can
// tell a document to refuse from a disk that failed by the kind alone.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_system.h"
#include "state/document.h"
#include "state/kept_answer.h"
#include "state/load_memo.h"

namespace zerin::state {

class Store {
 public:
  // Reads the data file, or the initial file when the data file (or a directory on its path) is
  // missing, and decodes it; the document is not validated. Never writes. A small file that has
  // not changed since the last load() of this data file read it is not read again: that load()'s
  // document is returned (load_memo.h). Failures: "read state: <cause>" (naming the file), or the
  // decode message unchanged.
  Result<Document> load();
  // The document as GET /api/state sends it: its compact text (json::write, Style::kCompact) with
  // one trailing line feed, read and made as load() would, or the text kept for the file while it
  // is unchanged (kept_answer.h): an answer it had to make is kept, and a save drops what was
  // kept. Same failures as load().
  struct Answer {
    std::shared_ptr<const std::string> text;
    bool decoded = false;  // made from the file now, not kept
  };
  Result<Answer> answer();
  // Whether answer() would now send a kept text after one look at the file, reading nothing: the
  // file is unchanged since the text was made from it and had settled. Takes no lock but the kept
  // answer's own; a save in progress does not hold it up.
  bool answerIsKept();
  // Whether the last load() of this data file kept its document for the next (a small file, and no
  // save since), so that the next load() of the unchanged file is a look and a copy. A hint for
  // scheduling: the file may have been changed from outside since.
  bool loadIsRemembered();
  // Validates and encodes `doc` and stores it as described above.
  Status save(const Document& doc);
  // The same, and frees the tree as soon as its text is made, so that a large document is not held
  // twice (tree and text) while it is written and read back. `doc` is left null once encoded; a
  // document the rules refuse stays as it was.
  Status save(Document&& doc);
  // Takes a safety copy of the current data file with `reason` under the lock and returns its path.
  Result<std::string> safetyBackup(std::string_view reason);

 private:
  friend Store newStore(std::string, std::string, std::string, platform::FileSystem&);
  Store(std::mutex* mu, LoadMemo* memo, std::string dataFile, std::string initialFile,
        std::string safetyDir, platform::FileSystem* fs);

  // Which file a load() would read now, and what its directory entry shows (nothing when the look
  // failed for another reason than a missing file). Takes no lock.
  std::pair<LoadMemo::Source, std::optional<platform::FileInfo>> look();
  // Reads the data file, or the initial file when the data file is missing, as load() does; the
  // caller holds mu_.
  Result<std::pair<LoadMemo::Source, std::string>> readLocked();
  // Reads `source` again a piece at a time to check a kept answer that has not settled: its
  // bytes' hash, without a copy of the file in memory.
  Result<KeptAnswer::Hash> hashFile(LoadMemo::Source source);

  // Copies the data file into the safety directory as "<stamp>_<random>_<reason>.json" and returns
  // the copy's path; the caller holds mu_. Failures: "create safety backup directory: <cause>"
  // (nothing else changed), "open state for safety backup: <cause>" (the safety directory stays),
  // "create safety backup: <cause>", "copy safety backup: <cause>", "sync safety backup: <cause>",
  // "close safety backup: <cause>", "rename safety backup: <cause>" (the incomplete copy is
  // deleted).
  Result<std::string> copySafetyLocked(std::string_view reason);
  // The steps of save() after encoding: safety copy, atomic write, read-back and its decode; the
  // caller holds mu_.
  Status storeLocked(std::string_view encoded);
  // Those steps up to the comparison of the read-back with `encoded`; the caller holds mu_.
  Status writeAndCompareLocked(std::string_view encoded);
  // Removes the temporary files of earlier, killed saves; the caller holds mu_.
  void sweepLocked();

  std::mutex* mu_;
  LoadMemo* memo_;  // guarded by *mu_
  KeptAnswer* answers_;
  std::string dataFile_;
  std::string initialFile_;
  std::string safetyDir_;
  platform::FileSystem* fs_;
};

// A store of `dataFile` whose lock is sharedStoreLock(dataFile), working through `fs` (tests pass
// one that fails on command).
Store newStore(std::string dataFile, std::string initialFile, std::string safetyDir,
               platform::FileSystem& fs = platform::realFileSystem());

// The process-wide lock of a data file. The key is the path with "." and ".." folded and repeated
// separators collapsed, then made absolute (the folded path when that fails). Entries are never
// removed; concurrent first calls for one key all get the same lock.
std::mutex& sharedStoreLock(const std::string& path);
// The key sharedStoreLock uses for `path`.
std::string storeLockKey(const std::string& path);

// The reason made safe for a file name: ASCII letters, digits, "-" and "_" stay, every other code
// point (each invalid UTF-8 byte counting as one) becomes "_"; empty gives "backup".
std::string sanitize(std::string_view reason);

}  // namespace zerin::state

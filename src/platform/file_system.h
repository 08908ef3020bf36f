#pragma once
// The file system, behind one interface: everything the programs do with files goes through a
// FileSystem, so that tests can make any single call fail (create, write, flush, close, replace
// ...) and check what a failure leaves on disk, and so that no other directory calls the system.
// Code uses realFileSystem() unless it is handed another one.
//
// Errors read like the system's own, naming the operation and the path ("open /x/data.json: No
// such file or directory"); a missing file, or a missing directory on its path, has the not-found
// kind. Open files are plain values: whoever opens one closes it (close() releases it whatever
// it reports).
//
// Thread safety: the real file system keeps no state and may be used from any thread; one open
// file is used by one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace zerin::platform {

// An open file: the system's handle and the path used in messages.
struct OpenFile {
  std::intptr_t handle = -1;
  std::string path;
};

// What the system says about a file. `device` and `node` together tell one file from another
// (two paths with the same pair name the same file).
struct FileInfo {
  bool directory = false;
  bool regular = false;  // a plain file: not a directory, device, pipe or socket
  uint64_t size = 0;
  SystemTime modTime;
  // When the file's content or attributes last changed: unlike modTime, no ordinary program can
  // set it to an earlier value. The epoch where the file system keeps no such time.
  SystemTime changeTime;
  uint64_t device = 0;
  uint64_t node = 0;
};

// readFile without a limit.
inline constexpr size_t kWholeFile = std::numeric_limits<size_t>::max();

// What an open for reading takes at a path. Opening never waits in either case: a named pipe
// without a writer, or a device, answers at once instead of holding the caller.
enum class Accept {
  // Whatever the path leads to, through symbolic links; callers that serve or follow links on
  // purpose check what they got (FileInfo::regular, the real path).
  kAny,
  // Only a regular file that the path names itself. A symbolic link (or any other redirection the
  // system knows, such as a reparse point) as the path's last element is not followed, and a
  // directory, named pipe, device or socket is not taken: both fail with "open <path>: not a
  // regular file" (kind kIO). Links among the directories above the last element are followed.
  // For the files a program keeps in its own data directory, where a link or a pipe is not what
  // it wrote.
  kRegular,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates `dir` and every missing parent, each with `mode`; an existing directory is success,
  // an existing file in the way fails with "mkdir <path>: Not a directory".
  virtual Status makeDirs(const std::string& dir, unsigned mode) = 0;
  // What `path` is, following symbolic links ("stat <path>: ...").
  virtual Result<FileInfo> info(const std::string& path) = 0;
  // What the directory entry `path` is itself: a symbolic link (or another redirection the system
  // knows) as the last element is not followed and reports as neither directory nor regular file,
  // as does a pipe, device or socket ("stat <path>: ..."). For a look at a file that is only ever
  // opened with Accept::kRegular, without opening it.
  virtual Result<FileInfo> linkInfo(const std::string& path) = 0;
  // The names in `dir`, without "." and "..", in no particular order ("open <dir>: ...").
  virtual Result<std::vector<std::string>> listDir(const std::string& dir) = 0;
  // The first `limit` bytes of `path` (all of it for kWholeFile), opened as openRead does.
  virtual Result<std::string> readFile(const std::string& path, size_t limit, Accept accept) = 0;
  // The real location of `path`, absolute, with every symbolic link resolved.
  virtual Result<std::string> realPath(const std::string& path) = 0;

  // Opens an existing file for reading, taking what `accept` allows.
  virtual Result<OpenFile> openRead(const std::string& path, Accept accept) = 0;
  // What the open file is (the file itself, wherever its path leads now).
  virtual Result<FileInfo> info(const OpenFile& f) = 0;
  // Reads up to `n` bytes at `offset` into `buf`; fewer only at the end of the file. Does not
  // move any shared position, so several threads may read one file at once.
  virtual Result<size_t> readAt(const OpenFile& f, uint64_t offset, char* buf, size_t n) = 0;
  // Creates a new file in `dir` named prefix, a random unsigned 32-bit number in decimal, suffix,
  // exclusively and write-only with `mode`; a clash draws a new number.
  virtual Result<OpenFile> createUnique(const std::string& dir, std::string_view prefix,
                                        std::string_view suffix, unsigned mode) = 0;
  // Opens `path` write-only, creating it with `mode` or emptying the file that is there ("open
  // <path>: ..."). The mode applies only to a file it creates.
  virtual Result<OpenFile> createFile(const std::string& path, unsigned mode) = 0;
  virtual Status chmod(const OpenFile& f, unsigned mode) = 0;
  virtual Status write(const OpenFile& f, std::string_view data) = 0;
  // Copies everything readable from `from` to the end of `to`.
  virtual Status copy(const OpenFile& from, const OpenFile& to) = 0;
  // Flushes the file's data to stable storage.
  virtual Status sync(const OpenFile& f) = 0;
  // Releases the handle whatever the outcome.
  virtual Status close(const OpenFile& f) = 0;
  virtual Status remove(const std::string& path) = 0;
  // Opens `path` to mark the file in use, for every process, until the handle is closed (close):
  // removeUnlessInUse leaves it alone meanwhile. Fails with "open <path>: ..."; where a removal has
  // taken the file already, with "lock <path>: ...".
  virtual Result<OpenFile> markInUse(const std::string& path) = 0;
  // Removes `path` unless a process holds it open as marked in use (on Windows: holds it open at
  // all); true when removed. Fails with "open <path>: ..." or "remove <path>: ...".
  virtual Result<bool> removeUnlessInUse(const std::string& path) = 0;
  // One attempt to move `source` over `target`, replacing it: 0 or the system's error code
  // (replaceFile makes the attempts).
  virtual int moveOnce(const std::string& source, const std::string& target) = 0;
  // Gives the finished file `source` a new name in `dir`, in one step: prefix, a random unsigned
  // 32-bit number in decimal, suffix. Never replaces a file: a name that exists draws a new
  // number, as createUnique does. Returns the new path. Fails with "rename <source>
  // <dir>/<prefix>*<suffix>: <the system's message>", `source` left as it was.
  virtual Result<std::string> renameUnique(const std::string& source, const std::string& dir,
                                           std::string_view prefix, std::string_view suffix) = 0;
  // Waits between attempts of the replace loop.
  virtual void pause(std::chrono::milliseconds d) = 0;
  // Flushes the list of names in `dir` to stable storage, so that a rename in it survives a
  // power loss.
  virtual Status syncDir(const std::string& dir) = 0;

  // The whole content of whatever `path` leads to.
  Result<std::string> readFile(const std::string& path) {
    return readFile(path, kWholeFile, Accept::kAny);
  }
  // Whether `path` exists: a missing file, or a missing directory on its path, is false; any
  // other failure of the query is an error.
  Result<bool> exists(const std::string& path);

  // Whether the file at `path` (opened as openRead does) holds exactly `expected`: the same length
  // and the same bytes. Reads a piece at a time, so it never holds a second copy of a large file.
  // Fails with the open or read error ("read <path>: ..."). The same on every backend; virtual
  // only so that tests can fail it or make it see other bytes.
  virtual Result<bool> sameContent(const std::string& path, std::string_view expected,
                                   Accept accept);
};

// The process's real file system.
FileSystem& realFileSystem();

// The system's file system, implemented once per backend (posix/file_system_posix.cc and
// posix/replace_posix.cc here); tests derive from it to fail chosen calls.
class OsFileSystem : public FileSystem {
 public:
  using FileSystem::info;
  using FileSystem::readFile;

  Status makeDirs(const std::string& dir, unsigned mode) override;
  Result<FileInfo> info(const std::string& path) override;
  Result<FileInfo> linkInfo(const std::string& path) override;
  Result<std::vector<std::string>> listDir(const std::string& dir) override;
  Result<std::string> readFile(const std::string& path, size_t limit, Accept accept) override;
  Result<std::string> realPath(const std::string& path) override;
  Result<OpenFile> openRead(const std::string& path, Accept accept) override;
  Result<FileInfo> info(const OpenFile& f) override;
  Result<size_t> readAt(const OpenFile& f, uint64_t offset, char* buf, size_t n) override;
  Result<OpenFile> createUnique(const std::string& dir, std::string_view prefix,
                                std::string_view suffix, unsigned mode) override;
  Result<OpenFile> createFile(const std::string& path, unsigned mode) override;
  Status chmod(const OpenFile& f, unsigned mode) override;
  Status write(const OpenFile& f, std::string_view data) override;
  Status copy(const OpenFile& from, const OpenFile& to) override;
  Status sync(const OpenFile& f) override;
  Status close(const OpenFile& f) override;
  Status remove(const std::string& path) override;
  Result<OpenFile> markInUse(const std::string& path) override;
  Result<bool> removeUnlessInUse(const std::string& path) override;
  int moveOnce(const std::string& source, const std::string& target) override;
  Result<std::string> renameUnique(const std::string& source, const std::string& dir,
                                   std::string_view prefix, std::string_view suffix) override;
  void pause(std::chrono::milliseconds d) override;
  Status syncDir(const std::string& dir) override;
};

}  // namespace zerin::platform

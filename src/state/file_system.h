#pragma once
// The file-system calls the store makes, behind one small interface so that tests can make any
// single call fail (create, write, flush, close, replace ...) and check what a failure leaves on
// disk. The store uses `realFileSystem()` unless it is handed another one.
//
// Errors read like the operating system's own, naming the operation and the path
// ("open /x/data.json: No such file or directory"); a missing file or directory on the path has
// the not-found kind.
//
// Thread safety: the real file system keeps no state and may be used from any thread.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::state {

// An open file: its descriptor and the path used in messages.
struct OpenFile {
  int fd = -1;
  std::string path;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates `dir` and every missing parent, each with `mode`; an existing directory is success.
  virtual Status makeDirs(const std::string& dir, unsigned mode) = 0;
  // Whether `path` exists. A missing file, or a missing directory on its path, is false; any other
  // failure of the query is an error.
  virtual Result<bool> exists(const std::string& path) = 0;
  // The whole content of `path`.
  virtual Result<std::string> readFile(const std::string& path) = 0;
  virtual Result<OpenFile> openRead(const std::string& path) = 0;
  // Creates a new file in `dir` named prefix, a random unsigned 32-bit number in decimal, suffix,
  // exclusively and write-only with `mode`; a clash draws a new number.
  virtual Result<OpenFile> createUnique(const std::string& dir, std::string_view prefix,
                                        std::string_view suffix, unsigned mode) = 0;
  virtual Status chmod(const OpenFile& f, unsigned mode) = 0;
  virtual Status write(const OpenFile& f, std::string_view data) = 0;
  // Copies everything readable from `from` to the end of `to`.
  virtual Status copy(const OpenFile& from, const OpenFile& to) = 0;
  virtual Status sync(const OpenFile& f) = 0;
  // Releases the descriptor whatever the outcome.
  virtual Status close(const OpenFile& f) = 0;
  virtual Status remove(const std::string& path) = 0;
  // One attempt to move `source` over `target`, replacing it: 0 or the platform's error code.
  virtual int moveOnce(const std::string& source, const std::string& target) = 0;
  // Waits between attempts of the replace loop.
  virtual void pause(std::chrono::milliseconds d) = 0;
  // Flushes the directory entry list of `dir` to stable storage.
  virtual Status syncDir(const std::string& dir) = 0;
};

// The process's real file system.
FileSystem& realFileSystem();

// The operating system's file system, implemented once per platform (file_system_posix.cc here);
// tests derive from it to fail chosen calls.
class OsFileSystem : public FileSystem {
 public:
  Status makeDirs(const std::string& dir, unsigned mode) override;
  Result<bool> exists(const std::string& path) override;
  Result<std::string> readFile(const std::string& path) override;
  Result<OpenFile> openRead(const std::string& path) override;
  Result<OpenFile> createUnique(const std::string& dir, std::string_view prefix,
                                std::string_view suffix, unsigned mode) override;
  Status chmod(const OpenFile& f, unsigned mode) override;
  Status write(const OpenFile& f, std::string_view data) override;
  Status copy(const OpenFile& from, const OpenFile& to) override;
  Status sync(const OpenFile& f) override;
  Status close(const OpenFile& f) override;
  Status remove(const std::string& path) override;
  int moveOnce(const std::string& source, const std::string& target) override;
  void pause(std::chrono::milliseconds d) override;
  Status syncDir(const std::string& dir) override;
};

// Joins a directory and a name with one separator.
std::string joinPath(std::string_view dir, std::string_view name);
// The directory part of `path` ("." when it has none).
std::string dirName(std::string_view path);

}  // namespace zerin::state

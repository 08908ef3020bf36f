#pragma once
// Sending a file's bytes to a connected socket without copying them through the program, where
// the system can. Any thread; one file and one socket are used by one thread at a time.

#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "platform/file_system.h"

namespace zerin::platform {

// Whether sendFile works on this system. Where it does not, callers read the file and write what
// they read.
bool canSendFile();

struct FileSent {
  size_t bytes = 0;  // 0 without socketFull: the file ended before `offset` + the count asked
  bool socketFull = false;  // nothing could be sent now; wait until the socket is writable
};

// Sends up to `n` bytes of `file` from `offset` to `socket`, a connected socket in non-blocking
// mode (its native handle). Fails with the system's message ("sendfile <path>: Broken pipe");
// where canSendFile() is false, always fails.
Result<FileSent> sendFile(std::intptr_t socket, const OpenFile& file, uint64_t offset, size_t n);

}  // namespace zerin::platform

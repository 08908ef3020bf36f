#include "platform/send_file.h"

namespace zerin::platform {

// TransmitFile blocks or needs overlapped sockets; the few large files served here are read and
// written instead.
bool canSendFile() { return false; }

Result<FileSent> sendFile(std::intptr_t, const OpenFile& file, uint64_t, size_t) {
  return fail("sendfile " + file.path + ": not supported on this system", ErrorKind::kIO);
}

}  // namespace zerin::platform

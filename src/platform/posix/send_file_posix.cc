/*
 * Sends a file's bytes to a socket with sendfile(2). The call advances only a local copy of the
 * offset, so the open file's own position stays put. It retries on EINTR and reports a full socket
 * instead of failing.
 */
#include <errno.h>
#include <sys/sendfile.h>

#include "platform/send_file.h"

namespace zerin::platform {

bool canSendFile() { return true; }

Result<FileSent> sendFile(std::intptr_t socket, const OpenFile& file, uint64_t offset, size_t n) {
  off_t at = static_cast<off_t>(offset);
  for (;;) {
    ssize_t sent = ::sendfile(static_cast<int>(socket), static_cast<int>(file.handle), &at, n);
    // A return of 0 means the file ended at or before `offset`; it comes back as zero bytes with
    // socketFull false.
    if (sent >= 0) return FileSent{static_cast<size_t>(sent), false};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return FileSent{0, true};
    return fail(fromErrno("sendfile " + file.path, errno));
  }
}

}  // namespace zerin::platform

#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zerin::platform {

Result<bool> FileSystem::exists(const std::string& path) {
  auto got = info(path);
  if (got) return true;
  if (got.error().notFound()) return false;
  return fail(got.error());
}

Result<bool> FileSystem::sameContent(const std::string& path, std::string_view expected,
                                     Accept accept) {
  constexpr size_t kPiece = size_t{1} << 20;
  ZERIN_TRY_ASSIGN(OpenFile f, openRead(path, accept));
  auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
  uint64_t at = 0;
  bool same = true;
  for (;;) {
    // One byte more than is still expected, so that a longer file shows without another call.
    size_t want = std::min(kPiece, expected.size() - at + 1);
    auto got = readAt(f, at, piece.get(), want);
    if (!got) {
      (void)close(f);
      return fail(got.error());
    }
    if (*got == 0) break;
    if (*got > expected.size() - at || std::memcmp(piece.get(), expected.data() + at, *got) != 0) {
      same = false;
      break;
    }
    at += *got;
    if (*got < want) break;  // the end of the file
  }
  (void)close(f);
  return same && at == expected.size();
}

}  // namespace zerin::platform

#include "platform/file_system.h"

namespace zerin::platform {

Result<bool> FileSystem::exists(const std::string& path) {
  auto got = info(path);
  if (got) return true;
  if (got.error().notFound()) return false;
  return fail(got.error());
}

}  // namespace zerin::platform

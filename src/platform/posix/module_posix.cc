#include <dlfcn.h>

#include <mutex>

#include "platform/module.h"

namespace zerin::platform {

Result<void*> moduleSymbol(const std::string& path, const std::string& symbol) {
  // dlerror() is per thread, but a lock keeps the open-then-ask pairs of two threads apart.
  static std::mutex mu;
  std::lock_guard lock(mu);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail("load " + path + ": " + (why ? why : "unknown error"), ErrorKind::kIO);
  }
  (void)::dlerror();
  void* address = ::dlsym(handle, symbol.c_str());
  if (address == nullptr) {
    const char* why = ::dlerror();
    return fail("find " + symbol + " in " + path + ": " + (why ? why : "no such symbol"),
                ErrorKind::kIO);
  }
  return address;
}

std::string moduleFileName(const std::string& stem) { return stem + ".so"; }

}  // namespace zerin::platform

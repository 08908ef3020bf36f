#include <dlfcn.h>

#include <mutex>
#include <string_view>

#include "platform/module.h"

namespace zerin::platform {
namespace {

// dlerror()'s text, less the path it often starts with (the caller's message names it already).
std::string reason(const std::string& path, const char* why) {
  if (why == nullptr) return "unknown error";
  std::string_view text(why);
  if (text.starts_with(path + ": ")) text.remove_prefix(path.size() + 2);
  return std::string(text);
}

}  // namespace

Result<void*> moduleSymbol(const std::string& path, const std::string& symbol) {
  // dlerror() reports the last failure of the calling thread; the lock keeps each open-then-ask
  // pair together.
  static std::mutex mu;
  std::lock_guard lock(mu);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return fail("load " + path + ": " + reason(path, ::dlerror()), ErrorKind::kIO);
  }
  (void)::dlerror();
  void* address = ::dlsym(handle, symbol.c_str());
  if (address == nullptr) {
    return fail("find " + symbol + " in " + path + ": " + reason(path, ::dlerror()),
                ErrorKind::kIO);
  }
  return address;
}

std::string moduleFileName(const std::string& stem) { return stem + ".so"; }

}  // namespace zerin::platform

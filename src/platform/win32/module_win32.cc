/*
 * Loads a dynamic library from a UTF-8 path and looks up one exported symbol, returning its
 * address, or an I/O error that carries the system's message. moduleFileName gives a stem its
 * library file name.
 */
#include <windows.h>

#include <mutex>

#include "platform/module.h"
#include "platform/win32/system_win32.h"

namespace zerin::platform {

Result<void*> moduleSymbol(const std::string& path, const std::string& symbol) {
  // GetLastError() is per thread; the lock keeps each load-then-ask pair together.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::optional<std::wstring> wide = win32::toWide(path);
  if (!wide) return fail("load " + path + ": not a valid file name", ErrorKind::kIO);
  HMODULE handle = ::LoadLibraryW(wide->c_str());
  if (handle == nullptr) {
    return fail("load " + path + ": " + win32::systemMessage(::GetLastError()), ErrorKind::kIO);
  }
  // GetProcAddress takes the symbol's name as narrow text, so it needs no wide conversion.
  FARPROC address = ::GetProcAddress(handle, symbol.c_str());
  if (address == nullptr) {
    return fail("find " + symbol + " in " + path + ": " + win32::systemMessage(::GetLastError()),
                ErrorKind::kIO);
  }
  return reinterpret_cast<void*>(address);
}

// The stem "x" gives "x.dll".
std::string moduleFileName(const std::string& stem) { return stem + ".dll"; }

}  // namespace zerin::platform

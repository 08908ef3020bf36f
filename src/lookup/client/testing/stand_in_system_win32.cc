#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "stand_in_system.h"

long long ownPid() { return GetCurrentProcessId(); }

bool claimFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// A child process inherits its parent's job, so the host's kill of the job reaches it.
long long startSleepingChild(const char* self) {
  std::string commandLine = std::string("\"") + self + "\" " + kSleepArgument;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(self, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    return -1;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// argv holds the ANSI code page's version; the system keeps the command line in UTF-16.
std::vector<std::string> arguments(int, char**) {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 1; argv && i < n; ++i) {
    int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(len > 0 ? len - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), len, nullptr, nullptr);
    out.push_back(a);
  }
  if (argv) LocalFree(argv);
  return out;
}

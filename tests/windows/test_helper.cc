// A helper of the Windows tests, run under Wine beside the programs:
//
//   test_helper hold SHARE PATH MS
//                              opens PATH for reading and writing, sharing only reading (SHARE
//                              "read", as scanners and sync clients do) or nothing ("none"),
//                              prints "held" and a line break, keeps it open for MS milliseconds
//   test_helper alive PID      exit status 0 while process PID runs, 1 when it has ended
//
// The path arrives as the system's UTF-16 command line.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int hold(const std::wstring& share, const wchar_t* path, const wchar_t* ms) {
  if (share != L"read" && share != L"none") return 2;
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, share == L"read" ? FILE_SHARE_READ : 0,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "open: error %lu\n", GetLastError());
    return 2;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(ms, nullptr, 10)));
  CloseHandle(h);
  return 0;
}

int alive(const wchar_t* pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(pid, nullptr, 10)));
  if (h == nullptr) return 1;
  bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running ? 0 : 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc == 5 && std::wstring(argv[1]) == L"hold") return hold(argv[2], argv[3], argv[4]);
  if (argv && argc == 3 && std::wstring(argv[1]) == L"alive") return alive(argv[2]);
  std::fprintf(stderr, "usage: test_helper hold read|none PATH MS | alive PID\n");
  return 2;
}

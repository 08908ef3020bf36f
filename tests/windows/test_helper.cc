// A helper of the Windows tests, run under Wine beside the programs:
//
//   test_helper hold SHARE PATH MS
//                              opens PATH for reading and writing, sharing only reading (SHARE
//                              "read", as scanners and sync clients do) or nothing ("none"),
//                              prints "held" and a line break, keeps it open for MS milliseconds
//   test_helper alive PID      exit status 0 while process PID runs, 1 when it has ended
//   test_helper window PREFIX  the visible top-level window whose title starts with PREFIX, as one
//                              JSON line: title, outer and client rectangle, normal placement,
//                              maximised and minimised, its monitor's work area; exit status 1
//                              when there is none
//   test_helper place PREFIX X Y W H    moves and sizes that window (SetWindowPos)
//   test_helper show PREFIX maximise|restore|minimise    ShowWindow on that window
//   test_helper close PREFIX   asks that window to close (WM_CLOSE), as its close box does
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

struct Found {
  const wchar_t* prefix;
  HWND window;
};

BOOL CALLBACK matchTitle(HWND w, LPARAM lp) {
  auto* found = reinterpret_cast<Found*>(lp);
  wchar_t title[512];
  int n = GetWindowTextW(w, title, 512);
  size_t want = std::wcslen(found->prefix);
  if (IsWindowVisible(w) && n >= static_cast<int>(want) &&
      std::wcsncmp(title, found->prefix, want) == 0) {
    found->window = w;
    return FALSE;
  }
  return TRUE;
}

HWND findWindow(const wchar_t* prefix) {
  Found found{prefix, nullptr};
  EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string rectJson(const RECT& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
  return buf;
}

int describe(HWND w) {
  wchar_t title[512];
  GetWindowTextW(w, title, 512);
  RECT outer{}, client{};
  GetWindowRect(w, &outer);
  GetClientRect(w, &client);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(w, &wp);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
  std::string t = utf8(title), escaped;
  for (char c : t) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  std::string line = "{\"title\":\"" + escaped + "\",\"outer\":" + rectJson(outer) +
                     ",\"client\":" + rectJson(client) +
                     ",\"normal\":" + rectJson(wp.rcNormalPosition) +
                     ",\"maximised\":" + (IsZoomed(w) ? "true" : "false") +
                     ",\"minimised\":" + (IsIconic(w) ? "true" : "false") +
                     ",\"work\":" + rectJson(mi.rcWork) + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

int windowCommand(int argc, wchar_t** argv) {
  HWND w = findWindow(argv[2]);
  if (w == nullptr) {
    std::fprintf(stderr, "no such window\n");
    return 1;
  }
  std::wstring verb = argv[1];
  if (verb == L"window" && argc == 3) return describe(w);
  if (verb == L"close" && argc == 3) return PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
  if (verb == L"place" && argc == 7) {
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = static_cast<int>(std::wcstol(argv[3 + i], nullptr, 10));
    return SetWindowPos(w, nullptr, v[0], v[1], v[2], v[3], SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  }
  if (verb == L"show" && argc == 4) {
    std::wstring how = argv[3];
    int cmd = how == L"maximise" ? SW_MAXIMIZE : how == L"minimise" ? SW_MINIMIZE : SW_RESTORE;
    ShowWindow(w, cmd);
    return 0;
  }
  return 2;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc == 5 && std::wstring(argv[1]) == L"hold") return hold(argv[2], argv[3], argv[4]);
  if (argv && argc == 3 && std::wstring(argv[1]) == L"alive") return alive(argv[2]);
  if (argv && argc >= 3) {
    std::wstring verb = argv[1];
    if (verb == L"window" || verb == L"close" || verb == L"place" || verb == L"show") {
      return windowCommand(argc, argv);
    }
  }
  std::fprintf(stderr,
               "usage: test_helper hold read|none PATH MS | alive PID | window|close PREFIX |\n"
               "       place PREFIX X Y W H | show PREFIX maximise|restore|minimise\n");
  return 2;
}

// Finding the installed WebView2 runtime and starting an environment on it, without the SDK's
// loader library: the loader is used when it ships beside the program, otherwise the runtime is
// located through the registration the runtime's installer writes.

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/process.h"
#include "platform/win32/system_win32.h"
#include "platform/win32/webview2_win32.h"

#ifndef RRF_SUBKEY_WOW6432KEY
#define RRF_SUBKEY_WOW6432KEY 0x00020000
#endif

namespace zerin::platform::webview2 {
namespace {

using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// The loader library's documented entry point.
using CreateWithOptions = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browserExecutableFolder,
                                                      PCWSTR userDataFolder, IUnknown* options,
                                                      EnvironmentHandler* handler);
// The runtime's own entry point, which the loader library calls: (check for a running instance,
// runtime kind 0 = installed, user data folder, options, handler).
using CreateInternal = HRESULT(STDMETHODCALLTYPE*)(bool checkRunningInstance, int runtimeKind,
                                                   PCWSTR userDataFolder, IUnknown* options,
                                                   EnvironmentHandler* handler);

// The Evergreen runtime's client identifier in the updater's registration.
constexpr wchar_t kClientState[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClients[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD bytes = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  if (RegGetValueW(root, key, value, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, value, flags, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

std::wstring environmentText(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// The installed runtime's version directories, machine-wide first: the path the installer
// records, else the version it records under its default install folder.
std::vector<std::wstring> runtimeDirectories() {
  std::vector<std::wstring> dirs;
  struct Install {
    HKEY root;
    const wchar_t* folderVariable;
  };
  for (Install in : {Install{HKEY_LOCAL_MACHINE, L"ProgramFiles(x86)"},
                     Install{HKEY_CURRENT_USER, L"LOCALAPPDATA"}}) {
    std::wstring dir = registryText(in.root, kClientState, L"EBWebView");
    if (!dir.empty()) dirs.push_back(dir);
    std::wstring version = registryText(in.root, kClients, L"pv");
    std::wstring base = environmentText(in.folderVariable);
    if (!version.empty() && version != L"0.0.0.0" && !base.empty()) {
      dirs.push_back(base + L"\\Microsoft\\EdgeWebView\\Application\\" + version);
    }
  }
  return dirs;
}

const wchar_t* orNull(const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); }

bool fileExists(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// WebView2Loader.dll beside the program. Nothing when it is not there.
std::optional<Status> createThroughLoader(const std::wstring& folder, EnvironmentHandler* handler) {
  auto exe = executablePath();
  if (!exe) return std::nullopt;
  auto path = win32::toWide(joinPath(dirName(*exe), "WebView2Loader.dll"));
  if (!path || !fileExists(*path)) return std::nullopt;
  HMODULE loader = LoadLibraryW(path->c_str());
  if (loader == nullptr) return std::nullopt;
  auto create = reinterpret_cast<CreateWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) return std::nullopt;
  HRESULT hr = create(nullptr, orNull(folder), nullptr, handler);
  if (FAILED(hr)) return fail(comError("CreateCoreWebView2EnvironmentWithOptions", hr));
  return Status{};
}

}  // namespace

Error comError(std::string_view what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(hr));
  return Error(std::string(what) + " failed: " + code, ErrorKind::kIO);
}

Status createEnvironment(const std::wstring& userDataFolder, EnvironmentHandler* handler) {
  if (auto viaLoader = createThroughLoader(userDataFolder, handler)) return *viaLoader;
  for (const std::wstring& dir : runtimeDirectories()) {
    std::wstring dll = dir + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    if (!fileExists(dll)) continue;
    // The module stays loaded for the life of the process: the environment lives in it.
    HMODULE runtime = LoadLibraryW(dll.c_str());
    if (runtime == nullptr) continue;
    auto create = reinterpret_cast<CreateInternal>(reinterpret_cast<void*>(
        GetProcAddress(runtime, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (create == nullptr) continue;
    HRESULT hr = create(true, 0, orNull(userDataFolder), nullptr, handler);
    if (FAILED(hr)) return fail(comError("CreateWebViewEnvironmentWithOptionsInternal", hr));
    return {};
  }
  return fail("no WebView2 runtime is installed", ErrorKind::kNotFound);
}

}  // namespace zerin::platform::webview2

// Window placement on Windows: each operation is the user32 call the interface is modelled on. The
// queries are safe from any thread; the changes are made on the window's own thread.

#include <windows.h>

#include <thread>

#include "platform/window_placement.h"

namespace zerin::platform {
namespace {

// The WINDOWPLACEMENT length and the MONITORINFO size the calls expect on 64-bit Windows.
static_assert(sizeof(WINDOWPLACEMENT) == 44);
static_assert(sizeof(MONITORINFO) == 40);

ScreenRect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class Win32WindowPlacement final : public WindowPlacement {
 public:
  explicit Win32WindowPlacement(HWND window) : window_(window) {}

  bool minimised() const override { return IsIconic(window_) != FALSE; }
  bool maximised() const override { return IsZoomed(window_) != FALSE; }

  std::optional<NormalPlacement> placement() const override {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(window_, &wp)) return std::nullopt;
    return NormalPlacement{wp.showCmd == SW_SHOWMAXIMIZED, rectOf(wp.rcNormalPosition)};
  }

  std::optional<ScreenRect> windowRect() const override {
    RECT r;
    if (!GetWindowRect(window_, &r)) return std::nullopt;
    return rectOf(r);
  }

  void show(ShowCommand command) override {
    int cmd = command == ShowCommand::kRestore    ? SW_RESTORE
              : command == ShowCommand::kMaximise ? SW_MAXIMIZE
                                                  : SW_MINIMIZE;
    ShowWindow(window_, cmd);
  }

  void setWindowRect(const ScreenRect& r) override {
    // SWP_NOZORDER | SWP_NOACTIVATE (0x14).
    SetWindowPos(window_, nullptr, r.left, r.top, r.width(), r.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The calls above act before they return; nothing is pending.
  void settle(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }

 private:
  HWND window_;
};

}  // namespace

std::unique_ptr<WindowPlacement> WindowPlacement::attach(NativeWindow window) {
  if (window == nullptr) return nullptr;
  return std::make_unique<Win32WindowPlacement>(static_cast<HWND>(window));
}

std::optional<ScreenRect> monitorWorkArea(const ScreenRect& rect) {
  RECT r{rect.left, rect.top, rect.right, rect.bottom};
  // MONITOR_DEFAULTTONEAREST (2): the monitor that overlaps most, else the nearest one.
  HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  if (monitor == nullptr) return std::nullopt;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return rectOf(info.rcWork);
}

}  // namespace zerin::platform

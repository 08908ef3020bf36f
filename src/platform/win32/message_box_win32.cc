#include <windows.h>

#include "platform/message_box.h"
#include "platform/win32/system_win32.h"

namespace zerin::platform {

bool showErrorDialog(std::string_view text) {
  // A text holding a NUL character has no form the system takes and shows as an empty message.
  std::wstring message;
  if (text.find('\0') == std::string_view::npos) message = win32::toWideReplacing(text);
  // No owner window, caption "ZERIN", MB_OK | MB_ICONERROR (16).
  int answer = MessageBoxW(nullptr, message.c_str(), L"ZERIN", MB_OK | MB_ICONERROR);
  return answer != 0;
}

}  // namespace zerin::platform

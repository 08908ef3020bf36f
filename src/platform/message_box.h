#pragma once
// A modal error message for the user (Windows: MessageBoxW with MB_ICONERROR | MB_OK).

#include <string_view>

namespace zerin::platform {

// Shows `text` in a modal dialog captioned "ZERIN" with an error icon and one OK button, and
// returns when the user dismisses it. A text holding a NUL character shows as an empty message.
// Returns false, showing nothing, where no display is available. Call it from the program's
// initial thread.
bool showErrorDialog(std::string_view text);

}  // namespace zerin::platform

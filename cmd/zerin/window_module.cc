// The window module's entry point.
#include "window_module.h"

#include "platform/message_box.h"
#include "window.h"

extern "C" const zerin::host::WindowModule* zerinWindowModule() {
  // A function-local static: every call returns the address of one table, built on the first call.
  static const zerin::host::WindowModule kModule{&zerin::host::showWindow,
                                                 &zerin::platform::showErrorDialog};
  return &kModule;
}

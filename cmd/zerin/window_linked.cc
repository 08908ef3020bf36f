// The window module linked into the program.
#include "window_module.h"

namespace zerin::host {

Result<const WindowModule*> windowModule() { return zerinWindowModule(); }

}  // namespace zerin::host

/*
 * Registers the host's base-dir, data-root and serve-only flags on Options fields, then the
 * validation flags.
 */
#include "options.h"

namespace zerin::host {

void defineOptions(FlagSet& flags, Options& o) {
  flags.text("base-dir", &o.baseDir, "application directory");
  flags.text("data-root", &o.dataRoot, "data root");
  flags.boolean("serve-only", &o.serveOnly, "start API/UI server without native window");
  defineCiOptions(flags, o.ci);
}

}  // namespace zerin::host

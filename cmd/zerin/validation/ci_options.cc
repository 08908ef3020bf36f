/*
 * Registers the eleven -ci-... validation flags, eight text and three boolean, each bound to its
 * NativeCiOptions field. Text fields start empty and booleans false, so anyCiOption counts a given
 * flag only when its value differs from those defaults.
 */
#include "ci_options.h"

namespace zerin::host {

void defineCiOptions(FlagSet& flags, NativeCiOptions& o) {
  flags.text("ci-ui-report", &o.reportPath, "native WebView2 validation report path");
  flags.text("ci-capture-dir", &o.captureDir, "native WebView2 capture directory");
  // validationResize reads this as WIDTHxHEIGHT later; a malformed value places nothing.
  flags.text("ci-resize", &o.resize, "resize window during native validation, WIDTHxHEIGHT");
  flags.text("ci-persist-write", &o.persistWrite,
             "write persistence marker during native validation");
  flags.text("ci-persist-expect", &o.persistExpect,
             "expect persistence marker during native validation");
  flags.text("ci-live-name", &o.liveName, "official PLAYNC character name for native validation");
  flags.text("ci-live-server", &o.liveServer, "official PLAYNC server for native validation");
  flags.text("ci-live-job", &o.liveJob, "expected class for native validation");
  flags.boolean("ci-add-to-profile", &o.addToProfile,
                "add the verified live lookup result to the profile during native validation");
  flags.boolean("ci-exit-button", &o.exitButtonTest,
                "click the visible program exit button during native validation");
  flags.boolean("ci-window-cycle", &o.windowCycle,
                "maximize and restore the native window during validation");
}

}  // namespace zerin::host

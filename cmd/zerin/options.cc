#include "options.h"

namespace zerin::host {

void defineOptions(FlagSet& flags, Options& o) {
  flags.text("base-dir", &o.baseDir, "application directory");
  flags.text("data-root", &o.dataRoot, "data root");
  flags.boolean("serve-only", &o.serveOnly, "start API/UI server without native window");
  flags.text("ci-ui-report", &o.ci.reportPath, "native WebView2 validation report path");
  flags.text("ci-capture-dir", &o.ci.captureDir, "native WebView2 capture directory");
  flags.text("ci-resize", &o.ci.resize, "resize window during native validation, WIDTHxHEIGHT");
  flags.text("ci-persist-write", &o.ci.persistWrite,
             "write persistence marker during native validation");
  flags.text("ci-persist-expect", &o.ci.persistExpect,
             "expect persistence marker during native validation");
  flags.text("ci-live-name", &o.ci.liveName,
             "official PLAYNC character name for native validation");
  flags.text("ci-live-server", &o.ci.liveServer, "official PLAYNC server for native validation");
  flags.text("ci-live-job", &o.ci.liveJob, "expected class for native validation");
  flags.boolean("ci-add-to-profile", &o.ci.addToProfile,
                "add the verified live lookup result to the profile during native validation");
  flags.boolean("ci-exit-button", &o.ci.exitButtonTest,
                "click the visible program exit button during native validation");
  flags.boolean("ci-window-cycle", &o.ci.windowCycle,
                "maximize and restore the native window during validation");
}

}  // namespace zerin::host

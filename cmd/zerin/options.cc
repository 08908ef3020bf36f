#include "options.h"

namespace zerin::host {

void defineOptions(FlagSet& flags, Options& o) {
  flags.text("base-dir", &o.BaseDir, "application directory");
  flags.text("data-root", &o.DataRoot, "data root");
  flags.boolean("serve-only", &o.ServeOnly, "start API/UI server without native window");
  flags.text("ci-ui-report", &o.CI.ReportPath, "native WebView2 validation report path");
  flags.text("ci-capture-dir", &o.CI.CaptureDir, "native WebView2 capture directory");
  flags.text("ci-resize", &o.CI.Resize, "resize window during native validation, WIDTHxHEIGHT");
  flags.text("ci-persist-write", &o.CI.PersistWrite,
             "write persistence marker during native validation");
  flags.text("ci-persist-expect", &o.CI.PersistExpect,
             "expect persistence marker during native validation");
  flags.text("ci-live-name", &o.CI.LiveName,
             "official PLAYNC character name for native validation");
  flags.text("ci-live-server", &o.CI.LiveServer, "official PLAYNC server for native validation");
  flags.text("ci-live-job", &o.CI.LiveJob, "expected class for native validation");
  flags.boolean("ci-add-to-profile", &o.CI.AddToProfile,
                "add the verified live lookup result to the profile during native validation");
  flags.boolean("ci-exit-button", &o.CI.ExitButtonTest,
                "click the visible program exit button during native validation");
  flags.boolean("ci-window-cycle", &o.CI.WindowCycle,
                "maximize and restore the native window during validation");
}

}  // namespace zerin::host

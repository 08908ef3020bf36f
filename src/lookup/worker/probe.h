#pragma once
// The probe run of the lookup worker: one off-screen browser window on the official character
// site, the page probe injected into every document, and the report it delivers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/record.h"
#include "lookup/contract/command_line.h"
#include "lookup/contract/report.h"
#include "platform/web_view.h"

namespace zerin::lookup {

// The configuration handed to the page as window.__ZERIN_CONFIG: whom to find, and how long and
// how steadily.
struct JsConfig : Identity {
  int64_t timeoutMs = 0;
  int64_t stableRequired = 3;
};

inline constexpr auto describe(const JsConfig*) {
  using namespace zerin::json;
  return std::tuple_cat(identityFields(false),
                        fields(field("timeoutMs", &JsConfig::timeoutMs),
                               field("stableRequired", &JsConfig::stableRequired)));
}

// Runs one probe. Must be called on the thread that runs the window loop (the main thread); blocks
// until the run is over. Returns the last report (possibly empty) and, for every outcome that is
// not a success, an error: "name, serverId and race are required", the data directory's creation
// error, "WebView2 initialization returned nil", the binding error, the profile address errors of
// validateOfficialProfileURL (official_site.h), "decode JS report: ..." or "PLAYNC lookup <name>
// failed: <error>".
struct RunOutcome {
  Report report;
  std::optional<Error> error;
};
RunOutcome run(Options options);

// The filtered search page of the official site for a character.
std::string searchAddress(std::string_view name, std::string_view race, std::string_view serverID);

// A query component: letters, digits and "-", "_", ".", "~" kept, a blank as "+", every other byte
// as "%XX" with upper-case digits.
std::string queryEscape(std::string_view s);

// The script run at every document creation: the configuration assignment, then the page probe.
std::string documentScript(const JsConfig& config);

// Moves the probe window off every screen; it never takes the focus.
void positionProbeWindow(platform::NativeWindow window);

// The page probe script (probe.js), embedded at build time.
std::string_view probeScript();

}  // namespace zerin::lookup

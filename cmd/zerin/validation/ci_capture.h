#pragma once
// zerinNativeCapture: a picture of the main window's browser view for validation runs.

#include <string>
#include <string_view>

namespace zerin::platform {
class WebView;
}

namespace zerin::host {

// The only capture name the page may ask for.
inline constexpr char kMainUiCapture[] = "owner-main-ui";

// Captures the view as "<captureDir>/<name>.png" when `name` is "owner-main-ui"; answers whether
// the capture is under way. Any other name answers false and writes nothing. A capture that cannot
// start is logged as "native WebView2 capture failed: <reason>" and answers false. A capture that
// fails after it started leaves "<captureDir>/<name>.png.error" holding the reason and a line break
// (owner-only); one that succeeds removes such a file left by an earlier run. UI thread.
bool captureNativeView(platform::WebView& view, const std::string& captureDir,
                       std::string_view name);

}  // namespace zerin::host

/*
 * Starts a PNG capture of the web view for the one allowed name and records how an asynchronous
 * capture ended. captureNativeView starts the capture; recordOutcome runs from the view's
 * completion callback. A failure writes its reason atomically beside the picture as ".error", and
 * a success removes any such file.
 */
#include "ci_capture.h"

#include "base/clock.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/web_view.h"

namespace zerin::host {
namespace {

void recordOutcome(const std::string& errorPath, const Status& done) {
  platform::FileSystem& fs = platform::realFileSystem();
  if (done) {
    (void)fs.remove(errorPath);
    return;
  }
  Status s =
      platform::atomicWrite(fs, errorPath, done.error().text() + "\n", 0600, "capture error");
  if (!s) logLine("capture error not written: " + s.error().text());
}

}  // namespace

bool captureNativeView(platform::WebView& view, const std::string& captureDir,
                       std::string_view name) {
  if (name != kMainUiCapture) return false;
  const std::string path = platform::joinPath(captureDir, std::string(name) + ".png");
  // The error path is captured by value, because the callback runs after this function has
  // returned.
  Status started = view.capturePng(
      path, [errorPath = path + ".error"](Status done) { recordOutcome(errorPath, done); });
  if (!started) {
    logLine("native WebView2 capture failed: " + started.error().text());
    return false;
  }
  return true;
}

}  // namespace zerin::host

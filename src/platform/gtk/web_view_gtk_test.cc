/*
 * Drives a real WebKitGTK window through the WebView interface: bound functions and their
 * promises, init-script order, dispatch from another thread, an off-screen fixed-size window and
 * PNG capture. Each test loads a page written into a scratch directory and runs the loop until a
 * function bound by the test and called by the page ends it, with runBounded's timeout as a
 * backstop. A missing display is reported by make as a failure, not a skip.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "platform/web_view.h"

namespace zerin::platform {
namespace {

namespace fs = std::filesystem;

class WebViewTest : public ::testing::Test {
 protected:
  // Writes a minimal UTF-8 page into the scratch directory and returns its file URL.
  std::string page(const std::string& name, const std::string& body) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "<!doctype html><meta charset=utf-8><body>" << body << "</body>";
    return "file://" + p.string();
  }

  std::unique_ptr<WebView> make(WebViewOptions o = {}) {
    auto view = WebView::create(o);
    // Still returns the null view so the caller can stop with ASSERT_TRUE.
    EXPECT_NE(view, nullptr) << "no window (is a display available?)";
    return view;
  }

  // Runs the loop, ending it with a failure should the page never finish.
  void runBounded(WebView& view, int seconds = 30) {
    bool expired = false;
    // The guard lives on this stack frame for the whole run; the timeout is removed below if it
    // has not fired, so it never sees a dead frame.
    struct Guard {
      WebView* view;
      bool* expired;
    } guard{&view, &expired};
    guint id = g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
          auto* g = static_cast<Guard*>(data);
          *g->expired = true;
          g->view->terminate();
          return G_SOURCE_REMOVE;
        },
        &guard);
    view.run();
    if (!expired) g_source_remove(id);
    EXPECT_FALSE(expired) << "the page never finished";
  }

  zerin::testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(WebViewTest, BoundFunctionsSettlePromisesAndInitScriptsRunFirst) {
  auto view = make();
  ASSERT_TRUE(view);
  std::string got;
  ASSERT_TRUE(view->bind(
      "hostEcho", [](std::string_view args) -> Result<std::string> { return std::string(args); }));
  ASSERT_TRUE(view->bind(
      "hostFail", [](std::string_view) -> Result<std::string> { return fail("refused by host"); }));
  ASSERT_TRUE(view->bind("done", [&](std::string_view args) -> Result<std::string> {
    got = args;
    view->terminate();
    return std::string("true");
  }));
  // Binding a name twice fails.
  EXPECT_FALSE(view->bind("done", [](std::string_view) -> Result<std::string> { return "1"; }));
  // A name that is not a script identifier fails.
  EXPECT_FALSE(
      view->bind("not a name", [](std::string_view) -> Result<std::string> { return "1"; }));
  // typeof window.hostEcho is 'function' here because the bound functions' scripts were added
  // first, and init scripts run in the order added; expected "first:function,second".
  view->addInitScript("window.__order = ['first:' + typeof window.hostEcho];");
  view->addInitScript("window.__order.push('second');");
  // done gets four arguments, so got is a JSON array: the order seen, the echoed arguments, the
  // host's error text as the rejection's message, and the cyclic call's rejection.
  view->navigate(page("bridge.html", R"(<script>
    var seen = window.__order.join(',');
    var cyclic = {}; cyclic.self = cyclic;
    Promise.all([
      hostEcho(1, '가', {x: true}),
      hostFail().then(function () { return 'resolved'; },
                      function (e) { return 'rejected:' + (e && e.message || e); }),
      hostEcho(cyclic).then(function () { return 'resolved'; }, function () { return 'rejected'; })
    ]).then(function (r) { done(seen, r[0], r[1], r[2]); });
  </script>)"));
  runBounded(*view);
  EXPECT_EQ(
      got,
      R"(["first:function,second",[1,"가",{"x":true}],"rejected:refused by host","rejected"])");
}

TEST_F(WebViewTest, DispatchRunsInOrderFromAnyThreadAndClosingEndsTheLoop) {
  auto view = make();
  ASSERT_TRUE(view);
  std::vector<int> order;
  Dispatcher dispatch = view->dispatcher();
  std::thread producer([&] {
    // 200 numbered items from another thread must run on the UI thread in the order posted.
    for (int i = 0; i < 200; ++i) dispatch([&order, i] { order.push_back(i); });
    // Closing the window as a user would must end the loop as well.
    dispatch([&] { gtk_window_close(GTK_WINDOW(view->nativeHandle())); });
  });
  runBounded(*view);
  producer.join();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
  // The window's destroy handler cleared the handle.
  EXPECT_EQ(view->nativeHandle(), nullptr);
  // Work queued after the window is gone is dropped, not run and not crashing.
  bool ran = false;
  // The queue was closed when the window went, so this item is dropped.
  dispatch([&] { ran = true; });
  view->destroy();
  // Drains every pending source, so a queued item would have run by now.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

TEST_F(WebViewTest, OffScreenWindowKeepsFixedSizeDataFolderAndFullRateTimers) {
  WebViewOptions o;
  o.dataDirectory = (dir_ / "engine").string();
  o.title = "off screen";
  auto view = make(o);
  ASSERT_TRUE(view);
  // Made before setSize, so the window is already unmanaged when its size is fixed.
  positionOffScreen(view->nativeHandle());
  view->setSize(640, 480, SizeHint::kFixed);
  std::string got;
  ASSERT_TRUE(view->bind("report", [&](std::string_view args) -> Result<std::string> {
    got = args;
    view->terminate();
    return std::string("true");
  }));
  // Hidden or minimised pages get their timers slowed to about one a second.
  view->navigate(page("timers.html", R"(<script>
    localStorage.setItem('k', 'v');
    var stamps = [];
    var id = setInterval(function () {
      stamps.push(performance.now());
      if (stamps.length < 6) return;
      clearInterval(id);
      var mean = (stamps[5] - stamps[0]) / 5;
      report(Math.round(mean), document.visibilityState, innerWidth, innerHeight);
    }, 700);
  </script>)"));
  runBounded(*view);
  int mean = 0, width = 0, height = 0;
  char state[32] = {};
  // Parses the JSON array report sends, e.g. [701,"visible",640,480].
  ASSERT_EQ(std::sscanf(got.c_str(), "[%d,\"%31[a-z]\",%d,%d]", &mean, state, &width, &height), 4)
      << got;
  EXPECT_LT(mean, 900) << got;
  EXPECT_STREQ(state, "visible");
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  GtkWindow* w = GTK_WINDOW(view->nativeHandle());
  EXPECT_FALSE(gtk_window_get_resizable(w));
  EXPECT_FALSE(gtk_window_get_accept_focus(w));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &x, &y);
  EXPECT_EQ(x, -32000);
  EXPECT_EQ(y, -32000);
  view->destroy();
  // localStorage was written, so the engine has put files in the data directory.
  EXPECT_TRUE(fs::exists(o.dataDirectory));
  EXPECT_FALSE(fs::is_empty(o.dataDirectory));
}

// The picture of the view: a complete PNG of the visible area at its path, owner-only, nothing left
// under a temporary name; a directory that cannot take it fails the call; a failure after the start
// reaches the completion and leaves the target alone.
TEST_F(WebViewTest, CaptureWritesTheVisibleViewAsPng) {
  auto view = make();
  ASSERT_TRUE(view);
  view->setSize(320, 240, SizeHint::kFixed);
  const std::string shot = (dir_ / "shots/view.png").string();
  const std::string blocked = (dir_ / "shots/taken").string();
  fs::create_directories(blocked);
  std::vector<std::string> outcomes;
  Status missingDir = fail("not tried");
  // Two, because the capture into a missing directory fails at once and never reaches record.
  int pending = 0;
  auto record = [&](Status s) {
    outcomes.push_back(s ? "ok" : s.error().text());
    // The loop ends only when both started captures have reported.
    if (--pending == 0) view->terminate();
  };
  ASSERT_TRUE(view->bind("shoot", [&](std::string_view) -> Result<std::string> {
    missingDir = view->capturePng((dir_ / "absent/view.png").string(), record);
    pending = 2;
    // The blocked path is a directory, so the rename over it fails and reaches the completion.
    if (!view->capturePng(shot, record)) return std::string("false");
    if (!view->capturePng(blocked, record)) return std::string("false");
    return std::string("true");
  }));
  // Made before the page loads, so the good capture has somewhere to go.
  fs::create_directories(dir_ / "shots");
  view->navigate(
      page("shot.html", R"html(<div style="height:100vh;background:linear-gradient(#c33,#33c)">
    <h1 style="color:#fff">picture</h1></div>
    <script>requestAnimationFrame(() => setTimeout(shoot, 300));</script>)html"));
  runBounded(*view);

  ASSERT_FALSE(missingDir);
  EXPECT_EQ(missingDir.error().text().rfind("create capture file: ", 0), 0u)
      << missingDir.error().text();
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
  ASSERT_EQ(outcomes.size(), 2u);
  // The good capture reports first, the blocked one second, with the rename error.
  EXPECT_EQ(outcomes[0], "ok");
  EXPECT_NE(outcomes[1].find("rename "), std::string::npos) << outcomes[1];
  EXPECT_TRUE(fs::is_directory(blocked)) << "the failed target is left as it was";

  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), &error);
  ASSERT_NE(image, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(image), 320);
  EXPECT_EQ(gdk_pixbuf_get_height(image), 240);
  g_object_unref(image);
  EXPECT_EQ(fs::status(shot).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Only the PNG and the blocked directory, which has no extension, may remain: no temporary file.
  for (const auto& entry : fs::directory_iterator(dir_ / "shots")) {
    EXPECT_EQ(entry.path().extension(), entry.path() == shot ? ".png" : "") << entry.path();
  }
}

}  // namespace
}  // namespace zerin::platform

// The page as a browser engine sees it: WebKitGTK loads the served page with its script and style
// sheet behind the server's nosniff header. A script and a style sheet served as plain text are
// loaded beside them as a control: the engine must refuse those, which shows that the types the
// server sends are what lets the page's own files run.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/testing/test_clock.h"
#include "test_support.h"

namespace zerin::testing {
namespace {

// One page load in a fresh window with an ephemeral browser context.
class Browser {
 public:
  Browser() {
    context_ = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 700);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    loop_ = g_main_loop_new(nullptr, false);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       if (e == WEBKIT_LOAD_FINISHED) static_cast<Browser*>(self)->quit();
                     }),
                     this);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* err,
                                    gpointer self) -> gboolean {
                       auto* b = static_cast<Browser*>(self);
                       b->error_ = std::string(uri) + ": " + err->message;
                       return false;
                     }),
                     this);
  }
  ~Browser() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
    g_main_loop_unref(loop_);
  }

  // Loads `url` and waits for the load to finish; false on failure or after 60 seconds.
  bool load(const std::string& url) {
    webkit_web_view_load_uri(view_, url.c_str());
    return run() && error_.empty();
  }

  // Evaluates `script` in the page; its value as text.
  std::string evaluate(const std::string& script) {
    result_.clear();
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer self) {
          auto* b = static_cast<Browser*>(self);
          GError* err = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
          if (value) {
            char* text = jsc_value_to_string(value);
            b->result_ = text;
            g_free(text);
            g_object_unref(value);
          } else {
            b->error_ = err->message;
            g_error_free(err);
          }
          b->quit();
        },
        this);
    run();
    return result_;
  }

  // Writes what the window shows as a PNG file.
  bool snapshot(const std::string& path) {
    bool ok = false;
    struct Ctx {
      Browser* b;
      std::string path;
      bool* ok;
    } ctx{this, path, &ok};
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
          auto* c = static_cast<Ctx*>(data);
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
          if (surface) {
            *c->ok = cairo_surface_write_to_png(surface, c->path.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
          }
          c->b->quit();
        },
        &ctx);
    run();
    return ok;
  }

  const std::string& error() const { return error_; }

 private:
  bool run() {
    timedOut_ = false;
    guint timer = g_timeout_add_seconds(
        60,
        +[](gpointer self) -> gboolean {
          auto* b = static_cast<Browser*>(self);
          b->timedOut_ = true;
          b->quit();
          return G_SOURCE_REMOVE;
        },
        this);
    g_main_loop_run(loop_);
    if (!timedOut_) g_source_remove(timer);
    return !timedOut_;
  }
  void quit() { g_main_loop_quit(loop_); }

  WebKitWebContext* context_;
  WebKitWebView* view_;
  GtkWidget* window_;
  GMainLoop* loop_;
  std::string result_, error_;
  bool timedOut_ = false;
};

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    installWebFiles(dir_.path());
    writeFile(dir_ / "web/control.html",
              "<!doctype html><html><head><meta charset=\"utf-8\">"
              "<link rel=\"stylesheet\" href=\"app.css\"><script src=\"app.js\"></script>"
              "<link rel=\"stylesheet\" href=\"style.txt\"><script src=\"script.txt\"></script>"
              "</head><body>control</body></html>\n");
    writeFile(dir_ / "web/script.txt", "document.documentElement.dataset.plainScript = 'ran';\n");
    writeFile(dir_ / "web/style.txt", ":root { --plain-style: applied; }\n");
  }
  ScratchDir dir_;
};

constexpr char kProbe[] =
    "JSON.stringify({"
    "script: document.documentElement.dataset.script || '',"
    "style: getComputedStyle(document.documentElement).getPropertyValue('--zerin-style').trim(),"
    "plainScript: document.documentElement.dataset.plainScript || '',"
    "plainStyle: getComputedStyle(document.documentElement)"
    "    .getPropertyValue('--plain-style').trim(),"
    "title: document.title})";

TEST_F(BrowserTest, ThePageRunsItsScriptAndStyleBehindNosniff) {
  ServeOnlyHost host(dir_.path(), dir_ / "data");
  Browser browser;
  ASSERT_TRUE(browser.load(host.url())) << browser.error();
  EXPECT_EQ(browser.evaluate(kProbe),
            "{\"script\":\"loaded\",\"style\":\"loaded\",\"plainScript\":\"\",\"plainStyle\":\"\","
            "\"title\":\"ZERIN | 아이온2 캐릭터 주간 통합 관리\"}")
      << browser.error();
  // Where the caller asks for it, keep a picture of the page to look at.
  if (const char* shot = std::getenv("ZERIN_BROWSER_SNAPSHOT")) {
    EXPECT_TRUE(browser.snapshot(shot));
  }
}

TEST_F(BrowserTest, PlainTextIsNeitherRunNorAppliedBehindNosniff) {
  ServeOnlyHost host(dir_.path(), dir_ / "data");
  Browser browser;
  ASSERT_TRUE(browser.load(host.url() + "control.html")) << browser.error();
  EXPECT_EQ(browser.evaluate(kProbe),
            "{\"script\":\"loaded\",\"style\":\"loaded\",\"plainScript\":\"\",\"plainStyle\":\"\","
            "\"title\":\"\"}")
      << browser.error();
}

// The window shows the interface in this engine: its modules load, it becomes ready on a first
// start, and the page contract holds here too, checked by the validation run's own script.
TEST_F(BrowserTest, TheInterfaceBecomesReadyAndKeepsItsContract) {
  ServeOnlyHost host(dir_.path(), dir_ / "data");
  Browser browser;
  ASSERT_TRUE(browser.load(host.url())) << browser.error();
  std::string ready;
  waitUntil([&] {
    ready = browser.evaluate(
        "window.__ZERIN_UI_READY === true ? 'true' : "
        "document.getElementById('fatalText').textContent");
    return !ready.empty();
  });
  ASSERT_EQ(ready, "true") << browser.error();

  browser.evaluate(readFile(sourceDir() + "/cmd/zerin/validation/validation.js"));
  browser.evaluate(
      "window.__ZERIN_CONTRACT.checks().then("
      "    (r) => { window.__contractResult = JSON.stringify(r); },"
      "    (e) => { window.__contractResult = 'failed: ' + e; }); 0");
  std::string checks;
  waitUntil([&] { return !(checks = browser.evaluate("window.__contractResult || ''")).empty(); });
  EXPECT_EQ(checks,
            "{\"manualButton\":true,\"corridor\":true,\"bus\":true,\"exitButton\":true,"
            "\"refreshNotice\":true,\"bus10\":true,\"devaDynamic\":true,\"manualSafe\":true,"
            "\"busTwoColumn\":true,\"devaDrag\":true,\"character64\":true}")
      << browser.error();
  if (const char* shot = std::getenv("ZERIN_BROWSER_SNAPSHOT")) {
    EXPECT_TRUE(browser.snapshot(std::string(shot) + ".ready.png"));
  }
}

}  // namespace
}  // namespace zerin::testing

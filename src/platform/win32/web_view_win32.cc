// The web-view window on Windows with WebView2.
//
// Page functions: one script at document creation defines window.__zerinBridge; each bound name
// becomes a global that posts {id, name, args} through the web view's message channel and returns
// a promise kept under its sequence number. The host runs the function on the UI thread and
// settles that promise by evaluating __zerinBridge.settle(id, ok, value) in the page.
//
// Dispatch: work from any thread goes into a locked queue, and a private window message tells the
// UI thread to drain it. Posting to the window (not to the thread) keeps the work running while a
// modal loop (a move, a message box) has the thread.
//
// Set-up is synchronous, as the interface promises: creation waits, handling the thread's messages,
// until the runtime has made the environment and the controller, and each init script waits until
// the runtime has registered it, so that a navigation right after finds every script in place.

#include <windows.h>

#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "json/json.h"
#include "platform/web_view.h"
#include "platform/win32/system_win32.h"
#include "platform/win32/webview2_win32.h"

namespace zerin::platform {

struct Dispatcher::Queue {
  std::mutex mu;
  std::deque<std::function<void()>> items;
  HWND window = nullptr;  // null once the window is gone

  void close() {
    std::lock_guard lock(mu);
    window = nullptr;
    items.clear();
  }
};

namespace {

using namespace webview2;

constexpr UINT kDrainQueue = WM_APP + 0x2A;
constexpr wchar_t kWindowClass[] = L"ZerinWebViewWindow";

constexpr char kBridgeScript[] = R"JS((function(){
if (window.__zerinBridge) return;
var pending = {}, next = 0;
window.__zerinBridge = {
  call: function(name, args) {
    return new Promise(function(resolve, reject) {
      var text;
      try { text = JSON.stringify(Array.prototype.slice.call(args)); } catch (e) { reject(e); return; }
      var id = ++next;
      pending[id] = {resolve: resolve, reject: reject};
      window.chrome.webview.postMessage({id: id, name: name, args: text});
    });
  },
  settle: function(id, ok, value) {
    var p = pending[id];
    if (!p) return;
    delete pending[id];
    if (ok) p.resolve(value); else p.reject(new Error(value));
  }
};
})();)JS";

void ensureCom() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  // Single-threaded apartment on the UI thread, as WebView2 requires; a thread already in an
  // apartment keeps it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

bool registerClass(WNDPROC firstProc) {
  static const bool kOk = [firstProc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = firstProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return kOk;
}

// The outer size of a window whose client area is `width` x `height`.
SIZE outerSize(int width, int height, DWORD style) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  return {r.right - r.left, r.bottom - r.top};
}

// Handles the thread's messages until `done` holds. False when the loop was told to quit
// meanwhile; the quit is then posted again for the loop that asked for it.
template <typename Done>
bool pumpUntil(Done done) {
  MSG msg;
  while (!done()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got < 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

std::string takeText(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = win32::fromWide(text);
  CoTaskMemFree(text);
  return out;
}

class Win32WebView final : public WebView {
 public:
  Win32WebView() : queue_(std::make_shared<Dispatcher::Queue>()) {}
  ~Win32WebView() override { destroy(); }

  Status init(const WebViewOptions& o) {
    autofocus_ = o.autofocus;
    ZERIN_TRY(createWindow(o));
    ZERIN_TRY(createController(o));
    addInitScript(kBridgeScript);
    // Shown only now, with its view in place: no empty window appears while the runtime starts,
    // and a window that is to be moved off the screen next never paints on it.
    ShowWindow(window_, o.autofocus ? SW_SHOW : SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    return {};
  }

  NativeWindow nativeHandle() override { return window_; }

  Status bind(std::string_view name, BoundFunction fn) override {
    if (!isScriptIdentifier(name)) return fail("bind: invalid function name " + std::string(name));
    std::string key(name);
    if (bindings_.contains(key)) return fail("bind: function " + key + " already bound");
    bindings_.emplace(key, std::move(fn));
    // The name is an identifier, so it can stand in a string literal as it is.
    std::string js = "window['" + key + "']=function(){return window.__zerinBridge.call('" + key +
                     "',arguments);};";
    addInitScript(js);
    evaluate(js);
    return {};
  }

  void addInitScript(std::string_view script) override {
    if (!webview_) return;
    std::wstring text = win32::toWideReplacing(script);
    auto done = std::make_shared<bool>(false);
    auto* handler = new Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                HRESULT, LPCWSTR>(kIIDAddScriptCompleted, [done](HRESULT, LPCWSTR) {
      *done = true;
      return S_OK;
    });
    HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(text.c_str(), handler);
    handler->Release();
    if (SUCCEEDED(hr)) pumpUntil([&] { return *done || !window_; });
  }

  void navigate(std::string_view url) override {
    if (!webview_) return;
    std::wstring wide = win32::toWideReplacing(url);
    webview_->Navigate(wide.c_str());
  }

  void setSize(int width, int height, SizeHint hint) override {
    if (!window_) return;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    if (hint == SizeHint::kFixed) {
      style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    } else {
      style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    }
    SetWindowLongPtrW(window_, GWL_STYLE, style);
    SIZE outer = outerSize(width, height, style);
    if (hint == SizeHint::kMin || hint == SizeHint::kMax) {
      (hint == SizeHint::kMin ? minTrack_ : maxTrack_) = outer;
      SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      return;
    }
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }

  Status capturePng(const std::string& path, CaptureDone done) override {
    auto queue = queue_;
    return capturePreview(controller_, path, std::move(done), [queue] {
      std::lock_guard lock(queue->mu);
      return queue->window != nullptr;
    });
  }

  void dispatch(std::function<void()> work) override { dispatcher()(std::move(work)); }
  Dispatcher dispatcher() override { return Dispatcher(queue_); }

  void run() override {
    MSG msg;
    while (window_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void terminate() override { PostQuitMessage(0); }

  void destroy() override {
    queue_->close();
    if (webview_) {
      webview_->remove_WebMessageReceived(messageToken_);
      webview_->Release();
      webview_ = nullptr;
    }
    if (controller_) {
      controller_->Close();
      controller_->Release();
      controller_ = nullptr;
    }
    if (window_) {
      destroying_ = true;
      DestroyWindow(window_);  // WM_DESTROY clears window_
    }
  }

 private:
  Status createWindow(const WebViewOptions& o) {
    if (!registerClass(&firstProc)) return fail(win32::lastError("register window class"));
    const DWORD style = WS_OVERLAPPEDWINDOW;
    SIZE outer = outerSize(o.width, o.height, style);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (o.centred) {
      MONITORINFO mi{};
      mi.cbSize = sizeof mi;
      POINT origin{0, 0};
      if (GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &mi)) {
        x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - outer.cx) / 2;
        y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - outer.cy) / 2;
      }
    }
    std::wstring title = win32::toWideReplacing(o.title);
    window_ = CreateWindowExW(0, kWindowClass, title.c_str(), style, x, y, outer.cx, outer.cy,
                              nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) return fail(win32::lastError("create window"));
    {
      std::lock_guard lock(queue_->mu);
      queue_->window = window_;
    }
    if (o.iconId != 0) setIcon(o.iconId);
    return {};
  }

  void setIcon(int id) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (auto [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
      int size = GetSystemMetrics(metric);
      HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED);
      if (icon) SendMessageW(window_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
  }

  Status createController(const WebViewOptions& o) {
    std::wstring folder = win32::toWideReplacing(o.dataDirectory);
    struct Pending {
      bool done = false;
      HRESULT hr = E_FAIL;
      ICoreWebView2Environment* environment = nullptr;
      ICoreWebView2Controller* controller = nullptr;
    };
    auto env = std::make_shared<Pending>();
    auto* envHandler = new Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>(
        kIIDEnvironmentCompleted, [env](HRESULT hr, ICoreWebView2Environment* created) {
          env->done = true;
          env->hr = hr;
          if (created) created->AddRef();
          env->environment = created;
          return S_OK;
        });
    Status started = createEnvironment(folder, envHandler);
    envHandler->Release();
    ZERIN_TRY(started);
    if (!pumpUntil([&] { return env->done || !window_; }) || !window_) {
      return fail("WebView2 environment: window closed");
    }
    if (FAILED(env->hr) || !env->environment) return fail(comError("create environment", env->hr));

    auto ctl = std::make_shared<Pending>();
    auto* ctlHandler = new Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>(
        kIIDControllerCompleted, [ctl](HRESULT hr, ICoreWebView2Controller* created) {
          ctl->done = true;
          ctl->hr = hr;
          if (created) created->AddRef();
          ctl->controller = created;
          return S_OK;
        });
    HRESULT hr = env->environment->CreateCoreWebView2Controller(window_, ctlHandler);
    ctlHandler->Release();
    env->environment->Release();
    if (FAILED(hr)) return fail(comError("CreateCoreWebView2Controller", hr));
    if (!pumpUntil([&] { return ctl->done || !window_; }) || !window_) {
      if (ctl->controller) ctl->controller->Release();
      return fail("WebView2 controller: window closed");
    }
    if (FAILED(ctl->hr) || !ctl->controller) return fail(comError("create controller", ctl->hr));
    controller_ = ctl->controller;

    hr = controller_->get_CoreWebView2(&webview_);
    if (FAILED(hr) || !webview_) return fail(comError("GetCoreWebView2", hr));
    configure(o);
    return {};
  }

  void configure(const WebViewOptions& o) {
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(webview_->get_Settings(&settings)) && settings) {
      settings->put_AreDevToolsEnabled(o.debug ? TRUE : FALSE);
      settings->put_AreDefaultContextMenusEnabled(o.debug ? TRUE : FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      settings->Release();
    }
    auto* received = new Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>(
        kIIDWebMessageReceived,
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR json = nullptr;
          if (args && SUCCEEDED(args->get_WebMessageAsJson(&json))) onMessage(takeText(json));
          return S_OK;
        });
    webview_->add_WebMessageReceived(received, &messageToken_);
    received->Release();
    fitToWindow();
    controller_->put_IsVisible(TRUE);
    if (autofocus_) controller_->MoveFocus(kMoveFocusProgrammatic);
  }

  void fitToWindow() {
    if (!controller_ || !window_) return;
    RECT client;
    if (GetClientRect(window_, &client)) controller_->put_Bounds(client);
  }

  void evaluate(const std::string& js) {
    if (!webview_) return;
    std::wstring text = win32::toWideReplacing(js);
    auto* done = new Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        kIIDExecuteScriptCompleted, [](HRESULT, LPCWSTR) { return S_OK; });
    webview_->ExecuteScript(text.c_str(), done);
    done->Release();
  }

  // One call from the page: {"id": n, "name": "...", "args": "[...]"}.
  void onMessage(const std::string& text) {
    auto message = json::read(text);
    if (!message || !message->isObject()) return;
    const json::Value* id = message->find("id");
    const json::Value* name = message->find("name");
    const json::Value* args = message->find("args");
    if (!id || !id->isNumber() || !name || !name->isString() || !args || !args->isString()) return;
    std::string seq(id->numberText());
    auto it = bindings_.find(std::string(name->stringValue()));
    Result<std::string> result = fail("no such host function");
    if (it != bindings_.end()) result = call(it->second, args->stringValue());
    std::string settle = "window.__zerinBridge&&window.__zerinBridge.settle(" + seq + ",";
    if (result) {
      settle += "true," + *result + ");";
    } else {
      settle += "false,";
      json::writeString(result.error().text(), settle);
      settle += ");";
    }
    evaluate(settle);
  }

  static Result<std::string> call(const BoundFunction& fn, std::string_view args) {
    try {
      Result<std::string> r = fn(args);
      // The result goes into a script as it is; only JSON may.
      if (r && !json::read(*r)) return fail("host function result is not JSON");
      return r;
    } catch (const std::exception& e) {
      return fail(std::string("host function failed: ") + e.what());
    } catch (...) {
      return fail("host function failed");
    }
  }

  void drainQueue() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queue_->mu);
      batch.swap(queue_->items);
    }
    for (auto& work : batch) {
      {
        std::lock_guard lock(queue_->mu);
        if (!queue_->window) break;  // the window went away inside an earlier item
      }
      try {
        work();
      } catch (const std::exception& e) {
        logLine(std::string("dispatched work failed: ") + e.what());
      } catch (...) {
        logLine("dispatched work failed");
      }
    }
  }

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case kDrainQueue:
        drainQueue();
        return 0;
      case WM_SIZE:
        if (wp != SIZE_MINIMIZED) fitToWindow();
        break;
      case WM_MOVE:
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        break;
      case WM_ACTIVATE:
        if (autofocus_ && LOWORD(wp) != WA_INACTIVE && controller_) {
          controller_->MoveFocus(kMoveFocusProgrammatic);
        }
        break;
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        if (minTrack_.cx > 0) info->ptMinTrackSize = {minTrack_.cx, minTrack_.cy};
        if (maxTrack_.cx > 0) info->ptMaxTrackSize = {maxTrack_.cx, maxTrack_.cy};
        return 0;
      }
      case WM_DESTROY:
        queue_->close();
        window_ = nullptr;
        // Closed by the user: the loop ends with the window. destroy() ends nothing.
        if (!destroying_) PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window_, msg, wp, lp);
  }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Win32WebView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && self->window_ == hwnd) return self->handle(msg, wp, lp);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

 public:
  // The first message a window gets: attach the window to its object.
  static LRESULT CALLBACK firstProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      auto* self = static_cast<Win32WebView*>(cs->lpCreateParams);
      self->window_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

 private:
  HWND window_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* webview_ = nullptr;
  EventToken messageToken_{};
  bool autofocus_ = false;
  bool destroying_ = false;
  SIZE minTrack_{};
  SIZE maxTrack_{};
  std::map<std::string, BoundFunction> bindings_;
  std::shared_ptr<Dispatcher::Queue> queue_;
};

}  // namespace

void Dispatcher::operator()(std::function<void()> work) const {
  std::lock_guard lock(queue_->mu);
  if (!queue_->window) return;
  queue_->items.push_back(std::move(work));
  PostMessageW(queue_->window, kDrainQueue, 0, 0);
}

std::unique_ptr<WebView> WebView::create(const WebViewOptions& options) {
  ensureCom();
  auto view = std::make_unique<Win32WebView>();
  if (Status s = view->init(options); !s) {
    logLine("WebView2: " + s.error().text());
    return nullptr;
  }
  return view;
}

void positionOffScreen(NativeWindow native) {
  HWND window = static_cast<HWND>(native);
  if (!window) return;
  LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  SetWindowLongPtrW(window, GWL_EXSTYLE, ex | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
  // SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW (0x55).
  SetWindowPos(window, HWND_TOP, -32000, -32000, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ShowWindow(window, SW_SHOWNOACTIVATE);
}

}  // namespace zerin::platform

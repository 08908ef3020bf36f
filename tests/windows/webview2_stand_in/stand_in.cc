// A stand-in WebView2 runtime for the Windows tests: WebView2Loader.dll, placed beside a program
// under test, exporting the loader's entry point. It draws nothing. It implements the environment,
// controller, web view, settings and message interfaces as far as ZERIN and KESTRAL call them,
// keeps to COM's rules (reference counts, HRESULTs, completion handlers called later from the
// message loop of the window's thread) and answers calls from any other thread with
// RPC_E_WRONG_THREAD, as the runtime does.
//
// Every call is logged as one JSON line, with the program's name and process id, to the file
// ZERIN_STAND_IN_WEBVIEW2_LOG names. After the first navigation it plays the page the file
// ZERIN_STAND_IN_WEBVIEW2_PAGE names, one step a line, each after the one before has run:
//
//   program NAME             the steps below are for the program NAME (ZERIN.exe) alone
//   call FN ARGS [=> WANT]   the page calls the bound function FN with the JSON array ARGS, as
//                            the bridge script posts it: {"id": n, "name": FN, "args": ARGS as
//                            text}; the reply the host evaluates is logged and, with WANT (the
//                            JSON of the value, or ! for a rejection), checked
//   wait MS                  nothing happens for MS milliseconds
//   await PATH               nothing happens until the file PATH (no blanks) exists
//   resize W H               the window's outer size becomes W x H (SetWindowPos)
//   close                    the window is asked to close (WM_CLOSE), as its close box does
//
// A call to a function whose binding script was not registered before the navigation finds no
// function in the page: it is logged as "unbound" and not posted. CapturePreview writes a small
// PNG into the stream it is given. Nothing here is shipped or installed.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces.h"

namespace stand_in {
namespace {

// ---- Text and the log ----

std::string utf8(const wchar_t* w) {
  if (w == nullptr) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string envText(const wchar_t* name) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  return n > 0 && n < 1024 ? utf8(buf) : std::string();
}

std::string programName() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string full = utf8(std::wstring(path, n).c_str());
  size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::mutex logMutex;

// One line: {"program": ..., "pid": ..., "call": "Interface.Method", <fields>}. `fields` is
// JSON members without braces, or empty.
void logCall(const std::string& call, const std::string& fields = {}) {
  static const std::wstring kPath = wide(envText(L"ZERIN_STAND_IN_WEBVIEW2_LOG"));
  static const std::string kProgram = programName();
  if (kPath.empty()) return;
  std::string line = "{\"program\":" + quote(kProgram) +
                     ",\"pid\":" + std::to_string(GetCurrentProcessId()) +
                     ",\"call\":" + quote(call) + (fields.empty() ? "" : "," + fields) + "}\n";
  std::lock_guard lock(logMutex);
  HANDLE f = CreateFileW(kPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

std::string field(const char* name, const std::string& text) {
  return quote(name) + ":" + quote(text);
}
std::string field(const char* name, long long n) { return quote(name) + ":" + std::to_string(n); }
std::string rectFields(const RECT& r) {
  return field("left", r.left) + "," + field("top", r.top) + "," + field("right", r.right) + "," +
         field("bottom", r.bottom);
}

// ---- The window's thread: completions run from its message loop ----

constexpr UINT kRun = WM_APP + 0x57;
DWORD uiThread = 0;
HWND messageWindow = nullptr;
std::map<UINT_PTR, std::function<void()>> timers;

LRESULT CALLBACK messageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRun) {
    auto* work = reinterpret_cast<std::function<void()>*>(lp);
    (*work)();
    delete work;
    return 0;
  }
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wp);
    auto node = timers.extract(wp);
    if (!node.empty()) node.mapped()();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Called on the thread that creates the environment, which becomes the window's thread.
void adoptThread() {
  if (messageWindow != nullptr) return;
  uiThread = GetCurrentThreadId();
  WNDCLASSW wc{};
  wc.lpfnWndProc = messageProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"StandInWebView2Messages";
  RegisterClassW(&wc);
  messageWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
}

// Runs `work` later from the window thread's message loop.
void later(std::function<void()> work) {
  PostMessageW(messageWindow, kRun, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

void after(UINT ms, std::function<void()> work) {
  static UINT_PTR next = 1;
  UINT_PTR id = next++;
  timers.emplace(id, std::move(work));
  SetTimer(messageWindow, id, ms, nullptr);
}

// RPC_E_WRONG_THREAD, logged, for a call from another thread than the window's.
bool wrongThread(const char* call) {
  if (GetCurrentThreadId() == uiThread) return false;
  logCall(call, field("error", "wrong thread"));
  return true;
}

// ---- COM objects ----

template <typename Interface>
class Object : public Interface {
 public:
  explicit Object(const char* name) : name_(name) {}
  virtual ~Object() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
      logCall(std::string(name_) + ".destroyed");
      delete this;
    }
    return n;
  }

 protected:
  const char* name_;

 private:
  LONG refs_ = 1;
};

// Holds one reference to a COM object for as long as it lives.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* q) : p(q) {
    if (p) p->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p) {}
  Ref& operator=(const Ref& o) {
    if (o.p) o.p->AddRef();
    if (p) p->Release();
    p = o.p;
    return *this;
  }
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

wchar_t* taskText(const std::string& s) {
  std::wstring w = wide(s);
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (out) std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
  return out;
}

class Args final : public Object<MessageArgs> {
 public:
  Args(std::string source, std::string json)
      : Object("MessageArgs"), source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give(source_, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    logCall("MessageArgs.get_WebMessageAsJson");
    return give(json_, out);
  }
  // The page posts objects, never strings.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (out) *out = nullptr;
    return E_INVALIDARG;
  }

 private:
  static HRESULT give(const std::string& s, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = taskText(s);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  std::string source_;
  std::string json_;
};

class SettingsObject final : public Object<Settings> {
 public:
  SettingsObject() : Object("Settings") {}
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override {
    return set("Settings.put_IsWebMessageEnabled", on);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
    return set("Settings.put_AreDevToolsEnabled", on);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return set("Settings.put_AreDefaultContextMenusEnabled", on);
  }

 private:
  static HRESULT set(const char* call, BOOL on) {
    if (wrongThread(call)) return RPC_E_WRONG_THREAD;
    logCall(call, field("value", on ? 1 : 0));
    return S_OK;
  }
};

// The page script's steps.
struct Step {
  std::string verb;
  std::vector<std::string> words;
  std::string rest;  // the text after the verb's first word (a call's arguments and wish)
};

std::vector<Step> pageSteps() {
  std::vector<Step> steps;
  std::wstring path = wide(envText(L"ZERIN_STAND_IN_WEBVIEW2_PAGE"));
  if (path.empty()) return steps;
  std::ifstream in(path.c_str());
  std::string line, program;
  const std::string self = programName();
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    Step s;
    if (!(words >> s.verb) || s.verb[0] == '#') continue;
    if (s.verb == "program") {
      words >> program;
      continue;
    }
    if (!program.empty() && _stricmp(program.c_str(), self.c_str()) != 0) continue;
    std::string w;
    while (words >> w) s.words.push_back(w);
    if (s.verb == "call" && !s.words.empty()) {
      size_t at = line.find(s.words[0], line.find("call") + 4) + s.words[0].size();
      s.rest = line.substr(at);
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

class View;

class ControllerObject final : public Object<Controller> {
 public:
  ControllerObject(Environment* environment, HWND parent);
  ~ControllerObject() override;

  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (wrongThread("Controller.put_IsVisible")) return RPC_E_WRONG_THREAD;
    logCall("Controller.put_IsVisible", field("value", visible ? 1 : 0));
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (wrongThread("Controller.put_Bounds")) return RPC_E_WRONG_THREAD;
    RECT client{};
    GetClientRect(parent_, &client);
    logCall("Controller.put_Bounds",
            rectFields(bounds) + ",\"client\":{" + rectFields(client) + "}");
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    if (wrongThread("Controller.MoveFocus")) return RPC_E_WRONG_THREAD;
    logCall("Controller.MoveFocus", field("reason", reason));
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (wrongThread("Controller.NotifyParentWindowPositionChanged")) return RPC_E_WRONG_THREAD;
    logCall("Controller.NotifyParentWindowPositionChanged");
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView** out) override;

  HWND parent() const { return parent_; }

 private:
  Environment* environment_;
  HWND parent_;
  View* view_;
  bool closed_ = false;
};

class View final : public Object<WebView> {
 public:
  explicit View(HWND parent) : Object("WebView"), parent_(parent) {}
  ~View() override { dropHandler(); }

  void close() { closed_ = true; }

  HRESULT STDMETHODCALLTYPE get_Settings(Settings** out) override {
    if (wrongThread("WebView.get_Settings")) return RPC_E_WRONG_THREAD;
    logCall("WebView.get_Settings");
    if (out == nullptr) return E_POINTER;
    *out = new SettingsObject();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (wrongThread("WebView.Navigate")) return RPC_E_WRONG_THREAD;
    logCall("WebView.Navigate", field("uri", utf8(uri)));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (uri == nullptr) return E_INVALIDARG;
    if (!navigated_) {
      navigated_ = true;
      pageScripts_ = scripts_;
      steps_ = pageSteps();
      Ref<View> self(this);
      later([self] { self->play(0); });
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                ScriptAdded* handler) override {
    if (wrongThread("WebView.AddScriptToExecuteOnDocumentCreated")) return RPC_E_WRONG_THREAD;
    std::string text = utf8(script);
    int id = static_cast<int>(scripts_.size()) + 1;
    logCall("WebView.AddScriptToExecuteOnDocumentCreated",
            field("id", id) + "," + field("script", text));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (script == nullptr) return E_INVALIDARG;
    scripts_.push_back(text);
    Ref<ScriptAdded> done(handler);
    later([done, id] {
      if (done.p) done->Invoke(S_OK, std::to_wstring(id).c_str());
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ScriptExecuted* handler) override {
    if (wrongThread("WebView.ExecuteScript")) return RPC_E_WRONG_THREAD;
    std::string text = utf8(script);
    logCall("WebView.ExecuteScript", field("script", text));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (script == nullptr) return E_INVALIDARG;
    checkReply(text);
    Ref<ScriptExecuted> done(handler);
    later([done] {
      if (done.p) done->Invoke(S_OK, L"null");
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream,
                                           CaptureCompleted* handler) override {
    if (wrongThread("WebView.CapturePreview")) return RPC_E_WRONG_THREAD;
    logCall("WebView.CapturePreview", field("format", format));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (stream == nullptr || handler == nullptr) return E_INVALIDARG;
    // A 2 x 2 RGB picture.
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
        0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xd0,
        0xca, 0xbf, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x24, 0xf2, 0x05, 0xa5, 0x7e, 0xa6, 0xa9,
        0x12, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The picture is written later, as the runtime does, and the stream let go of before the
    // handler hears of it.
    Ref<IStream> target(stream);
    Ref<CaptureCompleted> done(handler);
    later([target, done]() mutable {
      ULONG written = 0;
      HRESULT hr = target->Write(kPng, sizeof kPng, &written);
      if (SUCCEEDED(hr) && written != sizeof kPng) hr = E_FAIL;
      target = Ref<IStream>();
      logCall("CaptureCompleted.Invoke", field("result", hr));
      done->Invoke(hr);
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(MessageReceived* handler,
                                                   Token* token) override {
    if (wrongThread("WebView.add_WebMessageReceived")) return RPC_E_WRONG_THREAD;
    logCall("WebView.add_WebMessageReceived");
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    dropHandler();
    handler->AddRef();
    handler_ = handler;
    token->value = ++lastToken_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token token) override {
    if (wrongThread("WebView.remove_WebMessageReceived")) return RPC_E_WRONG_THREAD;
    logCall("WebView.remove_WebMessageReceived", field("token", token.value));
    if (token.value == lastToken_) dropHandler();
    return S_OK;
  }

 private:
  void dropHandler() {
    if (handler_) handler_->Release();
    handler_ = nullptr;
  }

  // Runs step `i` of the page and, once it is done, the next.
  void play(size_t i) {
    if (closed_ || i >= steps_.size()) return;
    const Step& s = steps_[i];
    Ref<View> self(this);
    auto next = [self, i] { self->play(i + 1); };
    if (s.verb == "wait" && !s.words.empty()) {
      after(static_cast<UINT>(std::stoul(s.words[0])), next);
      return;
    }
    if (s.verb == "await" && !s.words.empty()) {
      if (GetFileAttributesW(wide(s.words[0]).c_str()) == INVALID_FILE_ATTRIBUTES) {
        after(100, [self, i] { self->play(i); });
        return;
      }
      logCall("page.await", field("path", s.words[0]));
    } else if (s.verb == "call" && !s.words.empty()) {
      callPage(s.words[0], s.rest);
    } else if (s.verb == "resize" && s.words.size() == 2) {
      logCall("page.resize",
              field("width", std::stol(s.words[0])) + "," + field("height", std::stol(s.words[1])));
      SetWindowPos(parent_, nullptr, 0, 0, std::stoi(s.words[0]), std::stoi(s.words[1]),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (s.verb == "close") {
      logCall("page.close");
      PostMessageW(parent_, WM_CLOSE, 0, 0);
    } else {
      logCall("page.unknown-step", field("step", s.verb));
    }
    later(next);
  }

  // The page calls `name` with `rest` = "ARGS [=> WANT]".
  void callPage(const std::string& name, const std::string& rest) {
    size_t arrow = rest.find("=>");
    std::string args = trim(rest.substr(0, arrow));
    std::string want = arrow == std::string::npos ? std::string() : trim(rest.substr(arrow + 2));
    bool bound = false;
    for (const std::string& s : pageScripts_) {
      if (s.find("window['" + name + "']=") != std::string::npos) bound = true;
    }
    if (!bound || handler_ == nullptr) {
      logCall("page.unbound", field("name", name));
      return;
    }
    int id = ++lastCall_;
    wanted_[id] = {name, want};
    std::string json = "{\"id\":" + std::to_string(id) + ",\"name\":" + quote(name) +
                       ",\"args\":" + quote(args) + "}";
    logCall("page.call", field("id", id) + "," + field("name", name) + "," + field("args", args));
    Ref<Args> message(new Args(pageSource(), json));
    message->Release();  // the Ref holds the one reference
    Ref<MessageReceived> h(handler_);
    h->Invoke(this, message.p);
  }

  std::string pageSource() const { return "page"; }

  // A reply from the host: window.__zerinBridge&&window.__zerinBridge.settle(ID,OK,VALUE);
  void checkReply(const std::string& script) {
    size_t at = script.find("__zerinBridge.settle(");
    if (at == std::string::npos) return;
    std::string rest = script.substr(at + std::strlen("__zerinBridge.settle("));
    size_t comma = rest.find(',');
    if (comma == std::string::npos) return;
    int id = std::atoi(rest.substr(0, comma).c_str());
    rest = rest.substr(comma + 1);
    bool ok = rest.rfind("true,", 0) == 0;
    rest = rest.substr(rest.find(',') + 1);
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, ");") == 0) {
      rest.resize(rest.size() - 2);
    }
    auto it = wanted_.find(id);
    std::string name = it == wanted_.end() ? std::string() : it->second.first;
    std::string want = it == wanted_.end() ? std::string() : it->second.second;
    bool match = want.empty() || (want == "!" ? !ok : ok && rest == want);
    logCall("page.reply", field("id", id) + "," + field("name", name) + ",\"ok\":" +
                              (ok ? "true" : "false") + "," + field("value", rest) + "," +
                              field("want", want) + ",\"match\":" + (match ? "true" : "false"));
    if (it != wanted_.end()) wanted_.erase(it);
  }

  HWND parent_;
  bool closed_ = false;
  bool navigated_ = false;
  std::vector<std::string> scripts_;
  std::vector<std::string> pageScripts_;
  std::vector<Step> steps_;
  MessageReceived* handler_ = nullptr;
  int64_t lastToken_ = 0;
  int lastCall_ = 0;
  std::map<int, std::pair<std::string, std::string>> wanted_;
};

ControllerObject::ControllerObject(Environment* environment, HWND parent)
    : Object("Controller"), environment_(environment), parent_(parent), view_(new View(parent)) {
  environment_->AddRef();
}

ControllerObject::~ControllerObject() {
  view_->Release();
  environment_->Release();
}

HRESULT STDMETHODCALLTYPE ControllerObject::Close() {
  if (wrongThread("Controller.Close")) return RPC_E_WRONG_THREAD;
  logCall("Controller.Close");
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  closed_ = true;
  view_->close();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ControllerObject::get_CoreWebView2(WebView** out) {
  if (wrongThread("Controller.get_CoreWebView2")) return RPC_E_WRONG_THREAD;
  logCall("Controller.get_CoreWebView2");
  if (out == nullptr) return E_POINTER;
  if (closed_) {
    *out = nullptr;
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  view_->AddRef();
  *out = view_;
  return S_OK;
}

std::string windowText(HWND w) {
  wchar_t title[256];
  int n = GetWindowTextW(w, title, 256);
  return utf8(std::wstring(title, n > 0 ? n : 0).c_str());
}

class EnvironmentObject final : public Object<Environment> {
 public:
  EnvironmentObject() : Object("Environment") {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                         ControllerCompleted* handler) override {
    if (wrongThread("Environment.CreateCoreWebView2Controller")) return RPC_E_WRONG_THREAD;
    RECT client{};
    GetClientRect(parent, &client);
    logCall("Environment.CreateCoreWebView2Controller",
            field("title", windowText(parent)) + "," +
                field("visible", IsWindowVisible(parent) ? 1 : 0) + "," +
                field("icons", (SendMessageW(parent, WM_GETICON, ICON_BIG, 0) != 0 ? 1 : 0) +
                                   (SendMessageW(parent, WM_GETICON, ICON_SMALL, 0) != 0 ? 1 : 0)) +
                ",\"client\":{" + rectFields(client) + "}");
    if (handler == nullptr) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    Ref<ControllerCompleted> done(handler);
    Ref<Environment> self(this);
    later([done, self, parent] {
      auto* controller = new ControllerObject(self.p, parent);
      logCall("ControllerCompleted.Invoke");
      done->Invoke(S_OK, controller);
      controller->Release();  // the handler took its own reference if it keeps it
    });
    return S_OK;
  }
};

void logUnusedSlot(const char* iface, int slot) {
  logCall(std::string(iface) + ".unused-slot", field("slot", slot));
}

}  // namespace
}  // namespace stand_in

using namespace stand_in;

// The loader's entry point: starts creating an environment; `handler` hears of it from this
// thread's message loop.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserFolder, PCWSTR userDataFolder,
                                             IUnknown* options, EnvironmentCompleted* handler) {
  unusedSlotCalled = logUnusedSlot;
  adoptThread();
  // The thread's apartment: S_FALSE when it already is single-threaded, as it must be.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(com)) CoUninitialize();
  const char* apartment = com == S_FALSE              ? "single-threaded"
                          : com == RPC_E_CHANGED_MODE ? "multi-threaded"
                                                      : "none";
  logCall("CreateCoreWebView2EnvironmentWithOptions",
          field("browserFolder", utf8(browserFolder)) + "," +
              field("userDataFolder", utf8(userDataFolder)) + "," +
              field("options", options != nullptr ? 1 : 0) + "," + field("apartment", apartment));
  if (handler == nullptr) return E_POINTER;
  Ref<EnvironmentCompleted> done(handler);
  later([done] {
    auto* environment = new EnvironmentObject();
    logCall("EnvironmentCompleted.Invoke");
    done->Invoke(S_OK, environment);
    environment->Release();
  });
  return S_OK;
}

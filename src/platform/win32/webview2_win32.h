#pragma once
// The few WebView2 COM interfaces the web-view backend uses, declared here from their published
// interface definitions (the WebView2 SDK's IDL), and the routine that finds the installed runtime.
//
// Every declaration follows the base interface as first released in WebView2 SDK 1.0.622 (the
// interfaces later versions extend through derived interfaces such as ICoreWebView2_2, never by
// changing these). COM calls go through the vtable, so each interface lists every method in the
// definition's order; methods the backend never calls are kept by name with opaque parameters so
// that the slots after them stay where the runtime has them. Sizes: ICoreWebView2Environment 5
// methods of its own, ICoreWebView2Controller 23, ICoreWebView2 58, ICoreWebView2Settings 18.

#include <objidl.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace zerin::platform::webview2 {

struct EventToken {
  int64_t value;
};

// Interface identifiers, from the same definitions.
inline constexpr GUID kIIDEnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kIIDControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID kIIDWebMessageReceived = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID kIIDAddScriptCompleted = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID kIIDExecuteScriptCompleted = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID kIIDCapturePreviewCompleted = {
    0x697e05e9, 0x3d8f, 0x45fa, {0x96, 0xf4, 0x8f, 0xfe, 0x1e, 0xde, 0xda, 0xf5}};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebMessageReceivedEventArgs;

// Completion and event handlers: IUnknown and one Invoke.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Environment* environment) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};
struct ICoreWebView2CapturePreviewCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};

struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(void*, int, LPCWSTR, LPCWSTR,
                                                              void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventToken) = 0;
};

enum MoveFocusReason { kMoveFocusProgrammatic = 0 };

struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) = 0;
};

enum CapturePreviewImageFormat { kCapturePng = 0, kCaptureJpeg = 1 };

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CapturePreview(CapturePreviewImageFormat imageFormat, IStream* imageStream,
                 ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, int) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, int) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventToken) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// A COM object of ours implementing one handler interface: QueryInterface answers for IUnknown
// and `iid`, the reference count frees it, Invoke calls `fn`. Created with a count of one.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  Handler(const GUID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  GUID iid_;
  std::function<HRESULT(Args...)> fn_;
  LONG refs_ = 1;
};

// Starts creating a WebView2 environment whose browser data lives in `userDataFolder`; `handler`
// receives it on this thread's message loop. The runtime is found as WebView2's own loader finds
// it: WebView2Loader.dll beside the program when it is there, else the installed Evergreen
// runtime named by its registration (HKLM, then HKCU) through the entry point of its
// EmbeddedBrowserWebView.dll. Fails when no runtime is installed.
Status createEnvironment(const std::wstring& userDataFolder,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Starts a PNG capture of the view of `controller` into `path`, written first under a temporary
// name in the same directory (".zerin-capture-<n>.tmp") and moved to `path` once complete. Fails
// at once, leaving nothing behind, with "invalid WebView2 instance" (no controller),
// "GetCoreWebView2 failed: %08x", "create capture file: <reason>", "create capture stream failed:
// %08x" or "CapturePreview request failed: %08x". Otherwise `done` is called later on the UI
// thread, once, with success or the failure ("CapturePreview HRESULT %08x", or the move's error),
// unless `windowOpen` then answers false. UI thread.
Status capturePreview(ICoreWebView2Controller* controller, const std::string& path,
                      std::function<void(Status)> done, std::function<bool()> windowOpen);

// "<what> failed: 8007xxxx" for a failed COM call.
Error comError(std::string_view what, HRESULT hr);

}  // namespace zerin::platform::webview2

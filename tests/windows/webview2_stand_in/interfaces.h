#pragma once
// The WebView2 interfaces as the stand-in runtime sees them, declared here on their own (not
// through the host's declarations, which they check). Each interface lists its methods in vtable
// order: the ones the host or KESTRAL call by name, every other slot as a filler that reports the
// call and answers E_NOTIMPL, so a caller that reaches a wrong slot is seen at once.

#include <objidl.h>
#include <windows.h>

#include <cstdint>

namespace stand_in {

// Set by the runtime: told of every call that reaches a filler slot.
inline void (*unusedSlotCalled)(const char* name, int slot) = nullptr;

// Each filler's slot comes from where it stands among the virtual methods, not from n. The n only
// names the method and the slot it reports, so the slots test can take the address of filler7,
// filler20 or filler60 and check it lands in that slot.
#define STAND_IN_FILLER(iface, n)                                \
  virtual HRESULT STDMETHODCALLTYPE filler##n() {                \
    if (unusedSlotCalled != nullptr) unusedSlotCalled(iface, n); \
    return E_NOTIMPL;                                            \
  }

// An event token: add_WebMessageReceived writes it through a pointer, and
// remove_WebMessageReceived takes it back by value.
struct Token {
  int64_t value;
};

// Declared ahead of the handlers because their Invoke signatures take pointers to these interfaces
// before they are defined.
struct Environment;
struct Controller;
struct WebView;
struct Settings;
struct MessageArgs;

// The handlers the host hands over: IUnknown, then Invoke in slot 3.
struct EnvironmentCompleted : IUnknown {
  // IUnknown fills slots 0-2, so this first declared virtual takes slot 3; the same holds for each
  // handler below.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Environment* environment) = 0;
};
struct ControllerCompleted : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Controller* controller) = 0;
};
struct MessageReceived : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, MessageArgs* args) = 0;
};
struct ScriptAdded : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
struct ScriptExecuted : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR resultJson) = 0;
};
struct CaptureCompleted : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result) = 0;
};

// Slots 3-7.
struct Environment : IUnknown {
  // The first method after IUnknown, so slot 3, as the slots test expects. filler4 to filler7 then
  // take slots 4-7, the published end of this interface.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                                 ControllerCompleted* handler) = 0;
  STAND_IN_FILLER("Environment", 4)
  STAND_IN_FILLER("Environment", 5)
  STAND_IN_FILLER("Environment", 6)
  STAND_IN_FILLER("Environment", 7)
};

// Slots 3-25.
struct Controller : IUnknown {
  // Dropping or adding one filler here moves every later method by one slot. A call through the
  // old slot would then reach its neighbour.
  STAND_IN_FILLER("Controller", 3)
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;  // 4
  STAND_IN_FILLER("Controller", 5)
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;  // 6
  STAND_IN_FILLER("Controller", 7)
  STAND_IN_FILLER("Controller", 8)
  STAND_IN_FILLER("Controller", 9)
  STAND_IN_FILLER("Controller", 10)
  STAND_IN_FILLER("Controller", 11)
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // 12
  STAND_IN_FILLER("Controller", 13)
  STAND_IN_FILLER("Controller", 14)
  STAND_IN_FILLER("Controller", 15)
  STAND_IN_FILLER("Controller", 16)
  STAND_IN_FILLER("Controller", 17)
  STAND_IN_FILLER("Controller", 18)
  STAND_IN_FILLER("Controller", 19)
  STAND_IN_FILLER("Controller", 20)
  STAND_IN_FILLER("Controller", 21)
  STAND_IN_FILLER("Controller", 22)
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
  // Close and get_CoreWebView2 come straight after slot 23 with no filler between them, so they
  // take slots 24 and 25.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                              // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView** view) = 0;     // 25
};

// Slots 3-20.
struct Settings : IUnknown {
  // Slots 3-5 come before put_IsWebMessageEnabled, so it lands in slot 6.
  STAND_IN_FILLER("Settings", 3)
  STAND_IN_FILLER("Settings", 4)
  STAND_IN_FILLER("Settings", 5)
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;  // 6
  STAND_IN_FILLER("Settings", 7)
  STAND_IN_FILLER("Settings", 8)
  STAND_IN_FILLER("Settings", 9)
  STAND_IN_FILLER("Settings", 10)
  STAND_IN_FILLER("Settings", 11)
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;  // 12
  STAND_IN_FILLER("Settings", 13)
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;  // 14
  STAND_IN_FILLER("Settings", 15)
  STAND_IN_FILLER("Settings", 16)
  STAND_IN_FILLER("Settings", 17)
  STAND_IN_FILLER("Settings", 18)
  STAND_IN_FILLER("Settings", 19)
  STAND_IN_FILLER("Settings", 20)
};

// Slots 3-60.
struct WebView : IUnknown {
  // get_Settings is the first virtual after IUnknown, so it takes slot 3; filler4 keeps Navigate
  // at slot 5.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings** settings) = 0;  // 3
  STAND_IN_FILLER("WebView", 4)
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;  // 5
  STAND_IN_FILLER("WebView", 6)
  STAND_IN_FILLER("WebView", 7)
  STAND_IN_FILLER("WebView", 8)
  STAND_IN_FILLER("WebView", 9)
  STAND_IN_FILLER("WebView", 10)
  STAND_IN_FILLER("WebView", 11)
  STAND_IN_FILLER("WebView", 12)
  STAND_IN_FILLER("WebView", 13)
  STAND_IN_FILLER("WebView", 14)
  STAND_IN_FILLER("WebView", 15)
  STAND_IN_FILLER("WebView", 16)
  STAND_IN_FILLER("WebView", 17)
  STAND_IN_FILLER("WebView", 18)
  STAND_IN_FILLER("WebView", 19)
  STAND_IN_FILLER("WebView", 20)
  STAND_IN_FILLER("WebView", 21)
  STAND_IN_FILLER("WebView", 22)
  STAND_IN_FILLER("WebView", 23)
  STAND_IN_FILLER("WebView", 24)
  STAND_IN_FILLER("WebView", 25)
  STAND_IN_FILLER("WebView", 26)
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                        ScriptAdded* handler) = 0;
  // This single filler separates AddScriptToExecuteOnDocumentCreated (slot 27) from ExecuteScript
  // (slot 29).
  STAND_IN_FILLER("WebView", 28)
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ScriptExecuted* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream,
                                                   CaptureCompleted* handler) = 0;  // 30
  STAND_IN_FILLER("WebView", 31)
  STAND_IN_FILLER("WebView", 32)
  STAND_IN_FILLER("WebView", 33)
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(MessageReceived* handler,
                                                           Token* token) = 0;    // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token token) = 0;  // 35
  // The run ends at filler60, the slot the slots test checks as WebView's last, so the vtable is
  // as long as the published one.
  STAND_IN_FILLER("WebView", 36)
  STAND_IN_FILLER("WebView", 37)
  STAND_IN_FILLER("WebView", 38)
  STAND_IN_FILLER("WebView", 39)
  STAND_IN_FILLER("WebView", 40)
  STAND_IN_FILLER("WebView", 41)
  STAND_IN_FILLER("WebView", 42)
  STAND_IN_FILLER("WebView", 43)
  STAND_IN_FILLER("WebView", 44)
  STAND_IN_FILLER("WebView", 45)
  STAND_IN_FILLER("WebView", 46)
  STAND_IN_FILLER("WebView", 47)
  STAND_IN_FILLER("WebView", 48)
  STAND_IN_FILLER("WebView", 49)
  STAND_IN_FILLER("WebView", 50)
  STAND_IN_FILLER("WebView", 51)
  STAND_IN_FILLER("WebView", 52)
  STAND_IN_FILLER("WebView", 53)
  STAND_IN_FILLER("WebView", 54)
  STAND_IN_FILLER("WebView", 55)
  STAND_IN_FILLER("WebView", 56)
  STAND_IN_FILLER("WebView", 57)
  STAND_IN_FILLER("WebView", 58)
  STAND_IN_FILLER("WebView", 59)
  STAND_IN_FILLER("WebView", 60)
};

// Slots 3-5.
struct MessageArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

#undef STAND_IN_FILLER

}  // namespace stand_in

// The vtable slot of every WebView2 method that either side calls, in the host's declarations
// (platform/win32/webview2_win32.h) and in the stand-in runtime's own (webview2_stand_in/), against
// the slots of Microsoft's published declaration: WebView2.h of the WebView2 SDK, the MIDL output
// of its webview2.idl, where each interface's C vtable lists QueryInterface, AddRef and Release in
// slots 0-2 and then its methods in order. A COM call goes through the slot alone, so a method
// declared one place off calls its neighbour, and only this table sees it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/win32/webview2_win32.h"
#include "webview2_stand_in/interfaces.h"

namespace {

namespace host = zerin::platform::webview2;

// The slot a pointer to a virtual member function names. In the Itanium C++ ABI, which mingw-w64
// follows, such a pointer holds one plus the method's byte offset in the vtable, then an
// adjustment of `this`.
template <typename Method>
size_t slotOf(Method method) {
  struct Representation {
    uintptr_t ptr;
    ptrdiff_t adjust;
  } r;
  static_assert(sizeof(Method) == sizeof(Representation));
  std::memcpy(&r, &method, sizeof r);
  EXPECT_EQ(r.ptr % 2, 1u) << "not a virtual method";
  EXPECT_EQ(r.adjust, 0) << "the interface is not the object's first base";
  return (r.ptr - 1) / sizeof(void*);
}

struct Slot {
  std::string method;
  size_t published;
  size_t host;
  size_t standIn;
};

// HOST and STAND_IN name the same interface on each side.
#define SLOT(HOST, STAND_IN, METHOD, N) \
  Slot { #HOST "::" #METHOD, N, slotOf(&host::HOST::METHOD), slotOf(&stand_in::STAND_IN::METHOD) }

TEST(WebView2Slots, EveryCalledMethodSitsInItsPublishedSlot) {
  const Slot slots[] = {
      // The environment: the host calls it.
      SLOT(ICoreWebView2Environment, Environment, CreateCoreWebView2Controller, 3),
      // The controller: the host calls it.
      SLOT(ICoreWebView2Controller, Controller, put_IsVisible, 4),
      SLOT(ICoreWebView2Controller, Controller, put_Bounds, 6),
      SLOT(ICoreWebView2Controller, Controller, MoveFocus, 12),
      SLOT(ICoreWebView2Controller, Controller, NotifyParentWindowPositionChanged, 23),
      SLOT(ICoreWebView2Controller, Controller, Close, 24),
      SLOT(ICoreWebView2Controller, Controller, get_CoreWebView2, 25),
      // The web view: the host and the capture call it.
      SLOT(ICoreWebView2, WebView, get_Settings, 3),
      SLOT(ICoreWebView2, WebView, Navigate, 5),
      SLOT(ICoreWebView2, WebView, AddScriptToExecuteOnDocumentCreated, 27),
      SLOT(ICoreWebView2, WebView, ExecuteScript, 29),
      SLOT(ICoreWebView2, WebView, CapturePreview, 30),
      SLOT(ICoreWebView2, WebView, add_WebMessageReceived, 34),
      SLOT(ICoreWebView2, WebView, remove_WebMessageReceived, 35),
      // The settings: the host calls them.
      SLOT(ICoreWebView2Settings, Settings, put_IsWebMessageEnabled, 6),
      SLOT(ICoreWebView2Settings, Settings, put_AreDevToolsEnabled, 12),
      SLOT(ICoreWebView2Settings, Settings, put_AreDefaultContextMenusEnabled, 14),
      // The message's arguments: the host calls them.
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, MessageArgs, get_Source, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, MessageArgs, get_WebMessageAsJson, 4),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, MessageArgs, TryGetWebMessageAsString, 5),
      // The handlers: the runtime calls them.
      SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, EnvironmentCompleted, Invoke,
           3),
      SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ControllerCompleted, Invoke,
           3),
      SLOT(ICoreWebView2WebMessageReceivedEventHandler, MessageReceived, Invoke, 3),
      SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, ScriptAdded, Invoke,
           3),
      SLOT(ICoreWebView2ExecuteScriptCompletedHandler, ScriptExecuted, Invoke, 3),
      SLOT(ICoreWebView2CapturePreviewCompletedHandler, CaptureCompleted, Invoke, 3),
  };
  for (const Slot& s : slots) {
    EXPECT_EQ(s.host, s.published) << "the host declares " << s.method << " in the wrong slot";
    EXPECT_EQ(s.standIn, s.published)
        << "the stand-in declares " << s.method << " in the wrong slot";
  }
}

// The interfaces end where the published ones do: each side's last slot, and so the size of the
// vtables the runtime hands over.
TEST(WebView2Slots, LastSlotsMatchThePublishedInterfaces) {
  EXPECT_EQ(slotOf(&host::ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7u);
  EXPECT_EQ(slotOf(&host::ICoreWebView2::remove_WindowCloseRequested), 60u);
  EXPECT_EQ(slotOf(&host::ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20u);
  EXPECT_EQ(slotOf(&stand_in::Environment::filler7), 7u);
  EXPECT_EQ(slotOf(&stand_in::WebView::filler60), 60u);
  EXPECT_EQ(slotOf(&stand_in::Settings::filler20), 20u);
}

}  // namespace

// A PNG picture of a WebView2 view: ICoreWebView2::CapturePreview writes into a stream on a
// temporary file beside the target (SHCreateStreamOnFileEx, looked up in shlwapi.dll at its first
// use), and the completion handler releases the stream, which completes the file, and moves the
// file into place.
//
// Each capture under way is one handler object holding its request (paths, stream, completion).
// A process-wide table holds one reference to each until its completion arrives, so that neither
// the handler nor the stream goes away while the runtime still writes; the runtime's own
// references are counted as well, so the object is freed only when both have let go.

#include <windows.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32/system_win32.h"
#include "platform/win32/webview2_win32.h"

namespace zerin::platform::webview2 {
namespace {

using CreateStreamOnFile = HRESULT(WINAPI*)(LPCWSTR file, DWORD mode, DWORD attributes, BOOL create,
                                            IStream* streamTemplate, IStream** out);

// STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE: a new (or emptied) file, written by us alone.
constexpr DWORD kStreamMode = 0x1011;

// SHCreateStreamOnFileEx, or null when shlwapi.dll does not have it.
CreateStreamOnFile streamFactory() {
  static const CreateStreamOnFile kFactory = [] {
    HMODULE shlwapi = LoadLibraryW(L"shlwapi.dll");
    if (shlwapi == nullptr) return CreateStreamOnFile{nullptr};
    return reinterpret_cast<CreateStreamOnFile>(
        reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHCreateStreamOnFileEx")));
  }();
  return kFactory;
}

// "<what>: 80070005": the result code as eight lower-case hexadecimal digits.
std::string hresultText(std::string_view what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(hr));
  return std::string(what) + code;
}

struct CaptureRequest {
  std::string path;  // where the image goes
  std::string temp;  // where it is written first
  IStream* stream = nullptr;
  std::function<void(Status)> done;
  std::function<bool()> windowOpen;
};

class CaptureHandler;

struct CaptureTable {
  std::mutex mu;
  std::map<CaptureHandler*, CaptureHandler*> items;  // each holding one reference
};

CaptureTable& captures() {
  static CaptureTable table;
  return table;
}

// Removes `h` from the table; true when it was there (its reference is then the caller's).
bool unregister(CaptureHandler* h) {
  std::lock_guard lock(captures().mu);
  return captures().items.erase(h) == 1;
}

// Moves the finished image into place, or says why there is none; the temporary file is gone
// either way.
Status store(const CaptureRequest& r, HRESULT result) {
  FileSystem& fs = realFileSystem();
  if (result < 0) {
    (void)fs.remove(r.temp);
    return fail(hresultText("CapturePreview HRESULT ", result));
  }
  return moveIntoPlace(fs, r.temp, r.path, MoveRule::kReplace);
}

class CaptureHandler final : public ICoreWebView2CapturePreviewCompletedHandler {
 public:
  explicit CaptureHandler(CaptureRequest request) : request_(std::move(request)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, kIIDCapturePreviewCompleted)) {
      *out = static_cast<ICoreWebView2CapturePreviewCompletedHandler*>(this);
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

  // On the UI thread, once. Ends the capture and lets the table's reference go.
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result) override {
    releaseStream();
    Status stored = store(request_, result);
    if (request_.windowOpen() && request_.done) request_.done(stored);
    if (unregister(this)) Release();
    return S_OK;
  }

  void releaseStream() {
    if (request_.stream != nullptr) request_.stream->Release();
    request_.stream = nullptr;
  }

 private:
  ~CaptureHandler() { releaseStream(); }

  CaptureRequest request_;
  LONG refs_ = 1;
};

}  // namespace

Status capturePreview(ICoreWebView2Controller* controller, const std::string& path,
                      std::function<void(Status)> done, std::function<bool()> windowOpen) {
  if (controller == nullptr) return fail("invalid WebView2 instance");
  ICoreWebView2* view = nullptr;
  HRESULT hr = controller->get_CoreWebView2(&view);
  if (FAILED(hr) || view == nullptr) return fail(hresultText("GetCoreWebView2 failed: ", hr));
  struct ViewRef {
    ICoreWebView2* p;
    ~ViewRef() { p->Release(); }
  } viewRef{view};

  FileSystem& fs = realFileSystem();
  auto file = fs.createUnique(dirName(path), ".zerin-capture-", ".tmp", 0600);
  if (!file) return fail(file.error().wrap("create capture file"));
  (void)fs.close(*file);
  CaptureRequest request{path, file->path, nullptr, std::move(done), std::move(windowOpen)};

  auto wide = win32::toWide(request.temp);
  CreateStreamOnFile create = streamFactory();
  hr = !wide     ? HRESULT_FROM_WIN32(ERROR_INVALID_NAME)
       : !create ? HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)
                 : create(wide->c_str(), kStreamMode, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr,
                          &request.stream);
  if (FAILED(hr) || request.stream == nullptr) {
    (void)fs.remove(request.temp);
    return fail(hresultText("create capture stream failed: ", hr));
  }

  const std::string temp = request.temp;
  IStream* stream = request.stream;
  auto* handler = new CaptureHandler(std::move(request));
  {
    std::lock_guard lock(captures().mu);
    captures().items.emplace(handler, handler);
  }
  hr = view->CapturePreview(kCapturePng, stream, handler);
  if (FAILED(hr)) {
    if (unregister(handler)) handler->Release();
    (void)fs.remove(temp);
    return fail(hresultText("CapturePreview request failed: ", hr));
  }
  return {};
}

}  // namespace zerin::platform::webview2

#pragma once
// NativeProvider: the real lookup provider. Each lookup attempt runs the worker program KESTRAL
// once, in a directory of its own under the provider's session directory, and reads its report;
// searches verify the report against the request and the official address rules and retry up to
// three times.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/stop.h"
#include "lookup/contract/identity.h"
#include "lookup/contract/provider.h"
#include "lookup/contract/report.h"

namespace zerin::platform {
struct ProcessSpec;
}

namespace zerin::lookup {

inline constexpr char kDetailSource[] = "ZERIN 내장 WebView2 공식 렌더링 엔진";
inline constexpr char kDetailValidation[] = "native-webview2-identity-first-v4";
// Smallest worker file health() accepts.
inline constexpr int64_t kMinWorkerSize = 262144;

// What one worker run gave: the report as far as it was read, and the attempt's error. A report may
// be present together with an error (a failed lookup's report, a partly decoded one).
struct WorkerRun {
  Report report;
  Status status;
};

// Thread safety: search() and batch() of one provider run one after another (the lock `mu_` is held
// for the whole call, attempts and pauses included), so at most one worker runs at a time; health()
// takes no lock and may run alongside. A call waiting for the lock gives up as soon as its stop
// token fires and returns the cancellation error; it never waits out the running lookup.
class NativeProvider final : public Provider {
 public:
  Result<BatchResponse> batch(std::stop_token stop, const BatchRequest& request) override;
  // Fails with "KESTRAL unavailable at <path>: <cause>" when the worker file cannot be examined,
  // "KESTRAL is invalid: <path>" when it is a directory or smaller than kMinWorkerSize.
  Status health(std::stop_token stop) override;
  // Exactly one verified detail, or the first failure of the request, or after three failed
  // attempts "PLAYNC <server>/<name> 3회 검증 실패: <third attempt's error>". A stop returns the
  // cancellation error at once and kills a running worker.
  Result<std::vector<Detail>> search(std::stop_token stop, const Query& query) override;

  // The session directory; created lazily, with the first attempt directory.
  const std::string& root() const { return root_; }

  // ZERIN_KESTRAL (trimmed) when set, else the worker file beside the running host program.
  Result<std::string> workerPath() const;

  // One worker run for one attempt (1 to 3) for the complete identity `asked` (its server's
  // identifiers filled in). Call with mu_ held.
  WorkerRun runWorker(std::stop_token stop, const Identity& asked, int attempt);

  // The search for `asked`, whose name and server are trimmed and whose class is normalised; it
  // looks the server's identifiers up itself. Returns the first detail that passes validateDetail.
  // Call with mu_ held; never takes it.
  Result<Detail> searchLocked(std::stop_token stop, Identity asked);

 private:
  friend std::unique_ptr<NativeProvider> newNativeProvider(std::string_view dir, PauseFunc pause);
  NativeProvider(std::string root, PauseFunc pause)
      : root_(std::move(root)), pause_(std::move(pause)) {}

  const std::string root_;
  const PauseFunc pause_;  // waits out the pauses between attempts
  StopMutex mu_;
};

// A provider whose session directory is `dir`/session-<pid>-<unix nanoseconds>, pausing between
// attempts with `pause`. Creates nothing.
std::unique_ptr<NativeProvider> newNativeProvider(std::string_view dir, PauseFunc pause = sleepFor);

// Keeps the worker from showing a console or window.
void configureWorkerCommand(platform::ProcessSpec& spec);

// The Detail a successful report stands for, before verification; its official identifier is read
// from the profile address on the routes of the server asked for.
Detail detailFromReport(const Report& report, const Identity& asked);

// The identity-first verification of a detail against what was asked for (`asked`, complete with
// its server's identifiers), in this order: verified flag, name and server ("공식 상세 이름·서버
// 검증 불일치"); the expected class when one was asked for ("공식 상세 직업 검증 불일치: expected
// <class asked>, got <class read>"); the official profile address on the server's routes ("공식
// 상세주소 검증 불일치"); a class at all ("공식 상세 직업 검증 실패"); level 0 to 50 and no
// negative item level or combat power ("공식 상세 수치 형식 검증 실패"). All kInvalid.
Status validateDetail(const Identity& asked, const Detail& detail);

}  // namespace zerin::lookup

#pragma once
// NativeProvider: the real lookup provider. Each lookup attempt runs the worker program KESTRAL
// once, in a directory of its own under the provider's session directory, and reads its report;
// searches verify the report against the request and the official address rules and retry up to
// three times.

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "liveprobe/result.h"
#include "plaync/provider.h"

namespace zerin::platform {
struct ProcessSpec;
}

namespace zerin::plaync {

inline constexpr char kDetailSource[] = "ZERIN 내장 WebView2 공식 렌더링 엔진";
inline constexpr char kDetailValidation[] = "native-webview2-identity-first-v4";
// Smallest worker file Health accepts.
inline constexpr int64_t kMinWorkerSize = 262144;

// What one worker run gave: the report as far as it was read, and the attempt's error. A report may
// be present together with an error (a failed lookup's report, a partly decoded one).
struct workerRun {
  liveprobe::Result report;
  Status status;
};

// Thread safety: Search and Batch of one provider run one after another (the lock `mu_` is held
// for the whole call, attempts and pauses included), so at most one worker runs at a time; Health
// takes no lock and may run alongside.
class NativeProvider final : public Provider {
 public:
  Result<BatchResponse> Batch(std::stop_token stop, const BatchRequest& request) override;
  // Fails with "KESTRAL unavailable at <path>: <cause>" when the worker file cannot be examined,
  // "KESTRAL is invalid: <path>" when it is a directory or smaller than kMinWorkerSize.
  Status Health(std::stop_token stop) override;
  // Exactly one verified detail, or the first failure of the request, or after three failed
  // attempts "PLAYNC <server>/<name> 3회 검증 실패: <third attempt's error>". A stop returns the
  // cancellation error at once and kills a running worker.
  Result<std::vector<Detail>> Search(std::stop_token stop, const Query& query) override;

  // The session directory; created lazily, with the first attempt directory.
  const std::string& root() const { return root_; }

  // ZERIN_KESTRAL (trimmed) when set, else the worker file beside the running host program.
  Result<std::string> workerPath() const;

  // One worker run for one attempt (1 to 3). Call with mu_ held.
  workerRun runWorker(std::stop_token stop, std::string_view name, std::string_view server,
                      std::string_view expectedJob, std::string_view serverID,
                      std::string_view race, std::string_view raceName, int attempt);

  // The search for already trimmed and normalised inputs. Call with mu_ held; never takes it.
  Result<std::vector<Detail>> searchLocked(std::stop_token stop, std::string_view name,
                                           std::string_view server, std::string_view expectedJob);

 private:
  friend std::unique_ptr<NativeProvider> NewNativeProvider(std::string_view dir);
  explicit NativeProvider(std::string root) : root_(std::move(root)) {}

  const std::string root_;
  std::mutex mu_;
};

// A provider whose session directory is `dir`/session-<pid>-<unix nanoseconds>. Creates nothing.
std::unique_ptr<NativeProvider> NewNativeProvider(std::string_view dir);

// Keeps the worker from showing a console or window.
void configureWorkerCommand(platform::ProcessSpec& spec);

// The Detail a successful report stands for, before verification.
Detail detailFromReport(const liveprobe::Result& report);

// The identity-first verification of a detail against what was asked for.
Status validateDetail(std::string_view name, std::string_view server, std::string_view expectedJob,
                      const Detail& detail);

}  // namespace zerin::plaync

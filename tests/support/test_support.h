#pragma once
// Shared pieces of the end-to-end tests: a scratch directory, a running `zerin -serve-only`, and a
// small blocking HTTP client that speaks to it over loopback.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "json/json.h"

namespace zerin::testing {

// Path of a built program of this tree ("zerin", "kestral").
std::string programPath(const std::string& name);
// The repository's top directory (holds web/ and assets/).
std::string sourceDir();

// Copies the repository's web/ and assets/ into `dir` (an installation to start zerin on).
void installWebFiles(const std::string& dir);

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out, err;
};

// Starts a program in a process group of its own, with standard input from the null device and
// its output and errors written to the two files; extra environment entries as for runProgram.
pid_t spawnProgram(const std::string& program, std::vector<std::string> args,
                   const std::map<std::string, std::optional<std::string>>& extraEnv,
                   const std::string& outPath, const std::string& errPath);

// Runs a program to its end, with extra environment entries (a null value removes a variable).
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env = {},
                         std::chrono::seconds timeout = std::chrono::seconds(60));

// `zerin -serve-only` on an installation directory and a data root, killed when destroyed.
class ServeOnlyHost {
 public:
  ServeOnlyHost(const std::string& baseDir, const std::string& dataRoot,
                const std::map<std::string, std::optional<std::string>>& env = {},
                const std::vector<std::string>& extraArgs = {});
  ~ServeOnlyHost();
  const std::string& url() const { return url_; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Standard error so far.
  std::string stderrText() const;

 private:
  pid_t pid_ = -1;
  std::string url_;
  unsigned short port_ = 0;
  std::string errPath_;
};

struct Reply {
  int status = 0;                              // 0 when the exchange failed
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string error;
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

struct RequestSpec {
  std::string method = "GET";
  std::string target = "/";
  std::string body;
  std::map<std::string, std::string> headers;  // "Host" defaults to 127.0.0.1:PORT
};

// One request on its own connection.
Reply httpRequest(unsigned short port, const RequestSpec& spec);
// A connection to 127.0.0.1:`port` that has sent `bytes` and is left open, for requests that the
// test leaves unfinished or abandons; close it with ::close. Fails the test and returns -1 when it
// cannot connect or send.
int sendAndHold(unsigned short port, const std::string& bytes);
inline Reply httpGet(unsigned short port, const std::string& target) {
  return httpRequest(port, {"GET", target, "", {}});
}
inline Reply httpPost(unsigned short port, const std::string& target, const std::string& body) {
  return httpRequest(port, {"POST", target, body, {}});
}

// Reads a JSON answer; a failure is reported to the running test and gives null.
json::Value parseJSON(const std::string& text);
// The `error` member of a JSON error answer, "" when there is none.
std::string errorText(const Reply& r);

}  // namespace zerin::testing

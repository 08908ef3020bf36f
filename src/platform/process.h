#pragma once
// Child processes: start a program hidden, collect its standard error, wait for it, and kill it
// together with everything it started when the caller's stop token fires.
//
// POSIX: posix_spawn into a process group of its own; a kill signals the whole group.
// Windows: CreateProcessW with CREATE_NO_WINDOW and a hidden show state, inside a job object that
// is terminated on a kill.

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"

namespace zerin::platform {

struct ProcessSpec {
  std::string program;                // path of the program file, absolute or relative to the cwd
  std::vector<std::string> args;      // arguments after the program name, each passed unchanged
  std::vector<std::string> extraEnv;  // "KEY=value" entries added to (or replacing in) the host's
                                      // environment
  // Keep the child off the screen: no console, no window shown (only meaningful on Windows).
  bool hidden = false;
};

// How a finished child ended.
struct ProcessOutcome {
  bool killed = false;     // ended by a signal (or, on Windows, by terminating its job)
  int exitCode = 0;        // valid when !killed
  int signal = 0;          // POSIX signal number when killed
  bool cancelled = false;  // the kill came from the caller's stop token
  std::string stderrText;  // everything the child wrote on standard error, up to kMaxStderr

  bool success() const { return !killed && exitCode == 0; }
  // "exit status 3", "signal: killed"; empty for success.
  std::string describe() const;
};

inline constexpr size_t kMaxStderr = 8 << 20;

// Runs `spec` to its end with standard input from the null device, standard output discarded and
// standard error collected, in the host's working directory. Blocks the calling thread.
//
// When `stop` fires while the child runs, the child and every process of its group are killed at
// once; the wait and the reading of standard error end without waiting for stragglers, and the
// outcome says killed and cancelled. When the child ends by itself, what is left of its group is
// killed too, so nothing it started outlives the call. A stop requested before the start starts
// nothing and returns the cancellation error. Errors: only the failure to start ("start <program>:
// <reason>").
Result<ProcessOutcome> runProcess(std::stop_token stop, const ProcessSpec& spec);

// The running program's process identifier.
int processID();

// The full path of the running program.
Result<std::string> executablePath();

// The file name of the lookup worker program beside the host: "kestral" on POSIX systems,
// "KESTRAL.exe" on Windows.
const char* workerProgramFileName();

// The program's arguments after its name, in UTF-8. POSIX: `argv` as given. Windows: the command
// line the system keeps in UTF-16, split by the C runtime's rules (argv there is in the ANSI code
// page, which cannot hold every name).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The value of the environment variable `name` in UTF-8; empty when it is unset.
std::string environmentValue(const std::string& name);

// Sets `name` to `value` in the running program's environment, so that the programs it starts from
// then on inherit it. Call it before other threads start: the environment has no lock. Fails with
// "setenv <name>: <reason>".
Status setEnvironment(const std::string& name, const std::string& value);

// The operating system and processor the program was built for, as short lower-case names
// ("linux", "windows"; "amd64", "arm64").
const char* targetOS();
const char* targetArch();

}  // namespace zerin::platform

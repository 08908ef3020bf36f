// A stand-in for the lookup worker: takes the worker's command line, records what it saw, and
// behaves as its control directory says.
//
// ZERIN_STAND_IN_DIR names the control directory. Each run claims the next free number n and
// writes runs/<n> with lines "pid P", "start NANOS", "cwd DIR", "env ZERIN_KESTRAL_CHILD=V",
// "stdin EOF|DATA", one "arg A" per argument, "child P" for a started child, and "end NANOS".
//
// The behaviour comes from the first file found of plan-<name>-<attempt>, plan-<name>, plan
// (attempt from the output path's "attempt-<n>-" directory). A plan holds "key=value" lines up to
// a line "report:" after which everything is written, unchanged, as the report:
//   exit=N       exit code (default 0)
//   sleep_ms=N   wait before writing the report
//   stderr=TEXT  written to standard error (one line)
//   child=1      start a child process (in the same group, or job on Windows) that sleeps for a
//                minute
//   stdout=TEXT  written to standard output
// Without "report:" no report is written. Without a control directory: exit 0, no report.
//
// The few system calls it needs are in stand_in_system_posix.cc and stand_in_system_win32.cc.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stand_in_system.h"

namespace {

// Keeps the program file above the size the host demands of a worker.
__attribute__((used)) const volatile unsigned char kPadding[300000] = {1};

long long nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
  std::string prefix = "--" + name + "=";
  for (const auto& a : args) {
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return "";
}

// A path from UTF-8 text, whatever the system's narrow encoding.
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int claimRun(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directory(dir + "/runs", ec);
  for (int n = 1;; ++n) {
    if (claimFile(dir + "/runs/" + std::to_string(n))) return n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  (void)kPadding[0];
  const std::vector<std::string> args = arguments(argc, argv);
  if (args.size() == 1 && args[0] == kSleepArgument) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  const char* dirEnv = std::getenv("ZERIN_STAND_IN_DIR");
  if (!dirEnv) return 0;
  std::string dir = dirEnv;
  std::string runPath = dir + "/runs/" + std::to_string(claimRun(dir));
  std::ofstream run(fsPath(runPath), std::ios::app);
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  const char* child = std::getenv("ZERIN_KESTRAL_CHILD");
  char probe;
  size_t got = std::fread(&probe, 1, 1, stdin);
  run << "pid " << ownPid() << "\nstart " << nowNanos() << "\ncwd " << cwd
      << "\nenv ZERIN_KESTRAL_CHILD=" << (child ? child : "<unset>") << "\nstdin "
      << (got == 0 ? "EOF" : "DATA") << "\n";
  for (const auto& a : args) run << "arg " << a << "\n";
  run.flush();

  std::string name = option(args, "name");
  std::string output = option(args, "output");
  std::string attempt;
  for (const char* marker : {"/attempt-", "\\attempt-"}) {
    if (auto at = output.find(marker); at != std::string::npos && attempt.empty()) {
      attempt = output.substr(at + 9, output.find('-', at + 9) - (at + 9));
    }
  }
  std::string plan;
  if (!readFile(dir + "/plan-" + name + "-" + attempt, plan) &&
      !readFile(dir + "/plan-" + name, plan)) {
    readFile(dir + "/plan", plan);
  }

  int exitCode = 0;
  std::istringstream lines(plan);
  std::string line, report;
  bool haveReport = false;
  while (std::getline(lines, line)) {
    if (line == "report:") {
      haveReport = true;
      std::ostringstream rest;
      rest << lines.rdbuf();
      report = rest.str();
      break;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "exit") exitCode = std::atoi(value.c_str());
    if (key == "sleep_ms")
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str())));
    if (key == "stderr") std::fprintf(stderr, "%s\n", value.c_str());
    if (key == "stdout") std::printf("%s\n", value.c_str());
    if (key == "child") {
      run << "child " << startSleepingChild(argv[0]) << "\n";
      run.flush();
    }
  }
  if (haveReport) {
    std::ofstream out(fsPath(output), std::ios::binary | std::ios::trunc);
    out << report;
  }
  run << "end " << nowNanos() << "\n";
  run.flush();
  std::fflush(stdout);
  return exitCode;
}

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
//   child=1      start a child process in the same group that sleeps for a minute
//   stdout=TEXT  written to standard output
// Without "report:" no report is written. Without a control directory: exit 0, no report.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Keeps the program file above the size the host demands of a worker.
__attribute__((used)) const volatile unsigned char kPadding[300000] = {1};

long long nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string option(int argc, char** argv, const std::string& name) {
  std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return "";
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int claimRun(const std::string& dir) {
  ::mkdir((dir + "/runs").c_str(), 0700);
  for (int n = 1;; ++n) {
    int fd =
        ::open((dir + "/runs/" + std::to_string(n)).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
      ::close(fd);
      return n;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  (void)kPadding[0];
  const char* dirEnv = std::getenv("ZERIN_STAND_IN_DIR");
  if (!dirEnv) return 0;
  std::string dir = dirEnv;
  std::string runPath = dir + "/runs/" + std::to_string(claimRun(dir));
  std::ofstream run(runPath, std::ios::app);
  char cwd[4096] = "";
  (void)!::getcwd(cwd, sizeof cwd);
  const char* child = std::getenv("ZERIN_KESTRAL_CHILD");
  char probe;
  ssize_t got = ::read(0, &probe, 1);
  run << "pid " << ::getpid() << "\nstart " << nowNanos() << "\ncwd " << cwd
      << "\nenv ZERIN_KESTRAL_CHILD=" << (child ? child : "<unset>") << "\nstdin "
      << (got == 0 ? "EOF" : "DATA") << "\n";
  for (int i = 1; i < argc; ++i) run << "arg " << argv[i] << "\n";
  run.flush();

  std::string name = option(argc, argv, "name");
  std::string output = option(argc, argv, "output");
  std::string attempt;
  if (auto at = output.find("/attempt-"); at != std::string::npos) {
    attempt = output.substr(at + 9, output.find('-', at + 9) - (at + 9));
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
      pid_t pid = ::fork();
      if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      run << "child " << pid << "\n";
      run.flush();
    }
  }
  if (haveReport) {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << report;
  }
  run << "end " << nowNanos() << "\n";
  run.flush();
  std::fflush(stdout);
  return exitCode;
}

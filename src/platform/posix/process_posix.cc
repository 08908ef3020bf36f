#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/process.h"

extern char** environ;

namespace zerin::platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string_view envKey(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The host's environment with `extra` added; an extra entry replaces a host entry of the same key,
// so the child sees each key once.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || envKey(x) == envKey(entry);
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// True once the child has ended; it stays unreaped (a zombie), so its id, which is also its group's
// id, cannot be reused while the group is signalled.
bool childEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

void appendBounded(std::string& out, const char* data, size_t n) {
  if (out.size() < kMaxStderr) out.append(data, std::min(n, kMaxStderr - out.size()));
}

// Reads what is available on the non-blocking `fd`; returns false at end of file.
bool drain(int fd, std::string& out) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      appendBounded(out, buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

ProcessOutcome reap(pid_t pid, ProcessOutcome outcome) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.killed = true;
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.exitCode = WEXITSTATUS(status);
  }
  return outcome;
}

Result<pid_t> spawn(const ProcessSpec& spec, int stderrWrite) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stderrWrite, 2);
  // A group of its own, so a kill reaches everything the child starts; default signal handling
  // and an empty mask whatever the host has set up.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env = childEnvironment(spec.extraEnv);
  auto argvp = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(fromErrno("start " + spec.program, rc));
  return pid;
}

}  // namespace

std::string ProcessOutcome::describe() const {
  if (!killed) return exitCode == 0 ? std::string() : "exit status " + std::to_string(exitCode);
  std::string name = ::strsignal(signal);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] + 32);
  return "signal: " + name;
}

Result<ProcessOutcome> runProcess(std::stop_token stop, const ProcessSpec& spec) {
  if (stop.stop_requested()) return fail(cancelledError());
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(fromErrno("start " + spec.program, errno));
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  Fd cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (cancelFd.get() < 0) return fail(fromErrno("start " + spec.program, errno));

  ZERIN_TRY_ASSIGN(pid_t pid, spawn(spec, writeEnd.get()));
  writeEnd.reset();
  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  Fd pidFd(openPidfd(pid));

  std::stop_callback onStop(stop, [&cancelFd] {
    uint64_t one = 1;
    (void)!::write(cancelFd.get(), &one, sizeof one);
  });

  ProcessOutcome outcome;
  bool pipeOpen = true;
  bool ended = false;
  while (!ended) {
    pollfd fds[3] = {{cancelFd.get(), POLLIN, 0},
                     {pipeOpen ? readEnd.get() : -1, POLLIN, 0},
                     {pidFd.get(), POLLIN, 0}};
    // Without a process descriptor the end of the child is noticed by looking every 50 ms.
    int timeout = pidFd.get() >= 0 ? -1 : 50;
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      ::kill(-pid, SIGKILL);
      drain(readEnd.get(), outcome.stderrText);
      outcome.cancelled = true;
      return reap(pid, std::move(outcome));
    }
    if (pipeOpen && fds[1].revents) pipeOpen = drain(readEnd.get(), outcome.stderrText);
    ended = childEnded(pid);
  }

  // The child has ended but is not reaped yet, so its group id is still its own: end whatever it
  // left behind, then collect the rest of standard error. A process that left the group and kept
  // the pipe open is not waited for beyond a short grace.
  ::kill(-pid, SIGKILL);
  auto graceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (pipeOpen) {
    pipeOpen = drain(readEnd.get(), outcome.stderrText);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    graceEnd - std::chrono::steady_clock::now())
                    .count();
    if (!pipeOpen || left <= 0 || stop.stop_requested()) break;
    pollfd fd{readEnd.get(), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
  return reap(pid, std::move(outcome));
}

int processID() { return static_cast<int>(::getpid()); }

Result<std::string> executablePath() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return fail(fromErrno("readlink /proc/self/exe", errno));
  if (static_cast<size_t>(n) >= buf.size()) return fail("readlink /proc/self/exe: path too long");
  buf.resize(static_cast<size_t>(n));
  return buf;
}

const char* workerProgramFileName() { return "kestral"; }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string environmentValue(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

Status setEnvironment(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    return fail(fromErrno("setenv " + name, errno));
  return {};
}

}  // namespace zerin::platform
